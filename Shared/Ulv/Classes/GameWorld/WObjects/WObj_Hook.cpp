// The hook base with its attach points and hook matrices, the nesting guard every
// hook class evaluates under, and the three hooks that only follow what they hang on
// or turn about an axis: the rotating engine, the wheel and the hook without rotation.
#include "WObj_Hook.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"

#include "Misc/MRegistry.h"

#include <bit>
#include <cmath>

// Computes where a hook is at a given time, for server objects and client copies alike. Keys store
// attach points as world positions and names; Attach_UpdateAttachPoints turns them into object
// indices and offsets in the data words. A position query enters through Attach_GetMatrix on the
// server or Hook_ClientMessage on a client; both run the class's static Hook_Matrix inside
// Hook_Evaluate. That function asks Hook_GetHookMatrix, which queries the hooked object in turn,
// so one query can walk a chain of hooks, bounded by the shared depth counter.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Hook, CWObject_Attach);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Engine_Rotate, CWObject_Hook);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Engine_Wheel, CWObject_Hook);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Hook_NoRotate, CWObject_Hook);

namespace
{
enum
{
	HOOK_MAXOFFSET = 1024, // maximum length of the packed attach-point offsets
};

// Evaluations of hook classes in progress, through the objects they hang on.
int32 g_HookDepth = 0;

// The attach client data an object of the family has, or null (for an index that now
// names some other kind of object); never made here.
CWObject_Attach::CAttachClientData* ExistingClientData(CWObject_CoreData* _pObj)
{
	return dynamic_cast<CWObject_Attach::CAttachClientData*>(_pObj->m_lspClientObj[0].Get());
}

// Translations sit in row 3, so the leftmost matrix is applied first; swapping arguments changes
// the result.
CMat4Dfp32 Product3(const CMat4Dfp32& _a, const CMat4Dfp32& _b, const CMat4Dfp32& _c)
{
	CMat4Dfp32 ab, abc;
	_a.Multiply(_b, ab);
	ab.Multiply(_c, abc);
	return abc;
}

// The orthogonal inverse holds only for rotation plus translation; a scaled matrix would come back
// wrong.
CMat4Dfp32 Inverse(const CMat4Dfp32& _m)
{
	CMat4Dfp32 Inv;
	_m.InverseOrthogonal(Inv);
	return Inv;
}
} // namespace

// ---------------------------------------------------------------------------------
// Replicated attach points
// ---------------------------------------------------------------------------------
fp32 CWObject_Hook::Hook_WordFloat(int32 _Word) { return std::bit_cast<fp32>(_Word); }
int32 CWObject_Hook::Hook_FloatWord(fp32 _Value) { return std::bit_cast<int32>(_Value); }

int CWObject_Hook::Hook_GetPointObject(const CWObject_CoreData* _pObj, int _k)
{
	if (_k < 0 || _k >= NUMATTACHPOINTS)
		return 0;
	// Two points share a word, the even one in the low half. With m_Data[1] = 0x00050000, point 3
	// names object 5 and point 2 names nothing.
	const uint32 Word = uint32(_pObj->m_Data[_k / 2]);
	return int((_k & 1) ? (Word >> 16) : (Word & 0xFFFF));
}

CVec3Dfp32 CWObject_Hook::Hook_GetOffset(const CWObject_CoreData* _pObj, int _k)
{
	CVec3Dfp32 Offset(0.0f, 0.0f, 0.0f);
	if (_k >= 0 && _k < NUMATTACHPOINTS)
		Offset.Unpack32(uint32(_pObj->m_Data[2 + _k]), fp32(HOOK_MAXOFFSET));
	return Offset;
}

CMat4Dfp32 CWObject_Hook::Hook_GetOwnAttachMatrix(CWObject_CoreData* _pObj, int _k)
{
	CMat4Dfp32 Mat = GetAttachClientData(_pObj)->m_Pos.Get();
	// Only the translation moves. The offset is added in world axes, not turned by the object's
	// rotation, which matches how Attach_UpdateAttachPoints computes it.
	Mat.SetRow(3, Mat.GetRow(3) + Hook_GetOffset(_pObj, _k));
	return Mat;
}

CVec3Dfp32 CWObject_Hook::Hook_GetOwnAttachPos(CWObject_CoreData* _pObj, int _k)
{
	return Hook_GetOwnAttachMatrix(_pObj, _k).GetRow(3);
}

CMat4Dfp32 CWObject_Hook::Hook_GetHookMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _k, fp32 _Time,
	bool _bTimeAsIs)
{
	const int iHooked = Hook_GetPointObject(_pObj, _k);
	const CMat4Dfp32 L = Hook_GetOwnAttachMatrix(_pObj, _k);
	// A point that names its own object has nothing to follow, and asking for its motion would
	// lead straight back here.
	if (iHooked == _pObj->m_iObject)
		return L;
	CWObject_CoreData* pHooked = (iHooked > 0 && _pWorld) ? _pWorld->Object_GetCD(iHooked) : nullptr;
	CAttachClientData* pHookedCD = pHooked ? ExistingClientData(pHooked) : nullptr;
	if (!pHookedCD)
	{
		// Without an attach object that has client data, the point stays at its own place, and the
		// rotation is dropped as well.
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, L.GetRow(3));
		return Mat;
	}
	// Each hooked object normally runs on its own clock, so _Time is ignored here unless the
	// caller sets _bTimeAsIs.
	const fp32 t = _bTimeAsIs ? _Time : GetTime(pHooked, 0.0f);
	const CMat4Dfp32 M = Attach_QueryMatrix(pHooked, _pWorld, t);
	// Multiplying by the inverse of P leaves only the movement since publication. Without
	// rotation, L at x = 10, P at x = 100 and M at x = 130 give 10 - 100 + 130 = 40: the target
	// moved by 30, and so does the point.
	const CMat4Dfp32 P = pHookedCD->m_Pos.Get();
	// The point keeps the placement it had relative to the hooked object when both
	// were published, and follows its motion.
	return Product3(L, Inverse(P), M);
}

CMat4Dfp32 CWObject_Hook::Hook_GetPlainMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	bool _bTimeAsIs)
{
	// A point 0 that names the object itself also counts as hooked and yields the own attach
	// matrix, offset included; the linked position is for a point that names nothing.
	if (Hook_IsHooked(_pObj))
		return Hook_GetHookMatrix(_pObj, _pWorld, 0, _Time, _bTimeAsIs);
	return _pObj->m_LinkedPos;
}

void CWObject_Hook::Hook_Evaluate(PFN_HOOKMATRIX _pfnMatrix, CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld,
	fp32 _Time, CMat4Dfp32& _Mat)
{
	// Hooks that hang on each other would ask each other for ever.
	if (g_HookDepth >= MAXHOOKDEPTH)
	{
		// Evaluations start at depths 0 to 7. When two hooks name each other, the ninth nested one
		// ends the recursion with this answer, and the outer ones build their result on it.
		_Mat = _pObj->m_LinkedPos;
		return;
	}
	// The destructor lowers the count however the scope is left. A count that stayed raised would
	// use up the depth for all later queries and finally pin every hook to its linked position.
	struct CDepth
	{
		CDepth() { g_HookDepth++; }
		~CDepth() { g_HookDepth--; }
	} Depth;
	_pfnMatrix(_pObj, _pWorld, _Time, _Mat);
}

CVec3Dfp32 CWObject_Hook::Hook_GetAxis(CWObject_CoreData* _pObj)
{
	const CVec3Dfp32 v = GetAttachClientData(_pObj)->m_HookVector.Get();
	if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
		return CVec3Dfp32(0.0f, 0.0f, 1.0f);
	return v;
}

// ---------------------------------------------------------------------------------
// CWObject_Hook
// ---------------------------------------------------------------------------------
void CWObject_Hook::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time, CMat4Dfp32& _Mat)
{
	_Mat = Hook_GetPlainMatrix(_pObj, _pWorld, _Time);
}

void CWObject_Hook::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	Hook_Evaluate(&CWObject_Hook::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

void CWObject_Hook::Hook_SetAttachPoint(int _k, const CStr& _Value)
{
	if (_k < 0 || _k >= NUMATTACHPOINTS)
		return;
	// GetStrSep cuts each part off the front of this copy, so what remains after three numbers is
	// the name: "64,0,32,door" leaves the offset (64, 0, 32) and "door". The numbers are still a
	// world position at this stage, and the name is looked up later, in Attach_UpdateAttachPoints.
	CStr Text = _Value;
	CVec3Dfp32 Offset;
	Offset.x = fp32(Text.GetStrSep(",").Val_fp8());
	Offset.y = fp32(Text.GetStrSep(",").Val_fp8());
	Offset.z = fp32(Text.GetStrSep(",").Val_fp8());
	Text.Trim();
	m_lAttachPoints[_k] = Offset;
	m_lAttachNames[_k] = m_pWServer ? m_pWServer->TranslateTargetName(Text) : Text.UpperCase();
	m_lbAttachPoint[_k] = 1;
}

void CWObject_Hook::Hook_SetVectorKey(const CStr& _Value)
{
	CVec3Dfp32 v;
	v.ParseString(_Value);
	v.Normalize();
	GetAttachClientData(this)->m_HookVector = v;
}

void CWObject_Hook::Hook_SetWord(int _iWord, int32 _Value)
{
	// The index is not checked. Setting the dirty bit together with the value is what gets the
	// word to the clients, so data words should be written through here.
	m_Data[_iWord] = _Value;
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
}

void CWObject_Hook::Hook_Publish()
{
	// Must come first: it gathers the client data's changes into the mask that the next line
	// passes to the world.
	TakeClientDataDirty();
	SetWorldDirty(int(m_DirtyMask));
}

void CWObject_Hook::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "ATTACH")
		Hook_SetAttachPoint(0, _pKey->GetThisValue());
	else
		CWObject_Attach::OnEvalKey(_pKey);
}

void CWObject_Hook::Attach_UpdateAttachPoints()
{
	// Cleared first, because the loop skips unused points: their halves then read 0, which means
	// hanging on nothing.
	Hook_SetWord(0, 0);
	Hook_SetWord(1, 0);
	const CVec3Dfp32 Origin = m_LinkedPos.GetRow(3);
	for (int k = 0; k < NUMATTACHPOINTS; k++)
	{
		if (!m_lbAttachPoint[k])
			continue;
		// A used point starts with the object's own index. An empty name, an unknown one or one of
		// an object outside the attach family therefore leaves the point hooked to itself instead
		// of unhooked.
		int iObj = m_iObject;
		if (m_pWServer && m_lAttachNames[k].Len())
		{
			const int iNamed = m_pWServer->Object_SelectByName(m_lAttachNames[k].Str());
			if (iNamed > 0 && dynamic_cast<CWObject_Attach*>(m_pWServer->Object_Get(iNamed)))
				iObj = iNamed;
		}
		const uint32 Half = uint32(iObj) & 0xFFFF;
		uint32 Word = uint32(m_Data[k / 2]);
		// Replaces one half and keeps the neighbour's: point 1 with object 7 turns 0x00000005 into
		// 0x00070005.
		Word = (k & 1) ? ((Word & 0xFFFF) | (Half << 16)) : ((Word & 0xFFFF0000u) | Half);
		Hook_SetWord(k / 2, int32(Word));
		// The key's world position becomes relative to the object: a point at x = 110 on an object
		// at x = 100 is stored as 10. Packing limits the length to HOOK_MAXOFFSET.
		Hook_SetWord(2 + k, int32((m_lAttachPoints[k] - Origin).Pack32(fp32(HOOK_MAXOFFSET))));
	}
}

mint CWObject_Hook::Hook_ClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg,
	PFN_HOOKMATRIX _pfnMatrix)
{
	// Position queries take the class's own motion; the rest is the family's.
	if (_Msg.m_Msg == OBJMSG_ATTACH_GETMATRIX)
	{
		// Parameter 0 points to the time and parameter 1 to the matrix to fill; without both there
		// is nowhere to answer, and 0 tells the sender so.
		if (!_Msg.m_pParam0 || !_Msg.m_pParam1)
			return 0;
		Hook_Evaluate(_pfnMatrix, _pObj, _pWClient, *(const fp32*)_Msg.m_pParam0, *(CMat4Dfp32*)_Msg.m_pParam1);
		return 1;
	}
	return ClientMessage_Attach(_pObj, _pWClient, _Msg, &CWObject_Attach::GetClientMatrix);
}

mint CWObject_Hook::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	// Client handlers are static, so nothing is dispatched to a derived class. Each hook class
	// needs its own handler that passes its own Hook_Matrix, or its copies would move like the
	// plain hook.
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Hook::Hook_Matrix);
}

// ---------------------------------------------------------------------------------
// CWObject_Engine_Rotate
// ---------------------------------------------------------------------------------
namespace
{
enum
{
	// Words 4 and 5 are also the offset words of attach points 2 and 3. An engine must leave those
	// points unused, or Attach_UpdateAttachPoints would overwrite its acceleration and pause.
	ENGINE_WORD_ACCELERATION = 4,
	ENGINE_WORD_PAUSE = 5,
	ENGINE_WORD_MOVINGTIME = 6,
	ENGINE_WORD_SPEED = 7,
};
} // namespace

void CWObject_Engine_Rotate::OnCreate()
{
	CWObject_Hook::OnCreate();
	// An engine without keys turns steadily at a quarter turn per second, one full turn in 4
	// seconds.
	Hook_SetWord(ENGINE_WORD_ACCELERATION, Hook_FloatWord(0.0f));
	Hook_SetWord(ENGINE_WORD_PAUSE, Hook_FloatWord(0.0f));
	Hook_SetWord(ENGINE_WORD_MOVINGTIME, Hook_FloatWord(1.0f));
	Hook_SetWord(ENGINE_WORD_SPEED, Hook_FloatWord(0.25f));
	m_DirtyMask |= 0x1;
	m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_LOOP;
}

void CWObject_Engine_Rotate::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "AXIS")
		Hook_SetVectorKey(Value);
	else if (Name == "INTERVAL")
	{
		CStr Text = Value;
		// "3,1" means 3 seconds of turning and 1 of pause. Giving an interval also takes back the
		// loop flag set in OnCreate.
		Hook_SetWord(ENGINE_WORD_MOVINGTIME, Hook_FloatWord(fp32(Text.GetStrSep(",").Val_fp8())));
		Hook_SetWord(ENGINE_WORD_PAUSE, Hook_FloatWord(fp32(Text.Val_fp8())));
		m_DirtyMask |= 0x1;
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_LOOP);
	}
	else if (Name == "SPEED")
		Hook_SetWord(ENGINE_WORD_SPEED, Hook_FloatWord(fp32(Value.Val_fp8())));
	else if (Name == "ACCELERATION")
		Hook_SetWord(ENGINE_WORD_ACCELERATION, Hook_FloatWord(fp32(Value.Val_fp8())));
	else
		CWObject_Hook::OnEvalKey(_pKey);
}

void CWObject_Engine_Rotate::OnTransform(const CMat4Dfp32& _Mat)
{
	CWObject_Hook::OnTransform(_Mat);
	CAttachClientData* pCD = GetAttachClientData(this);
	CVec3Dfp32 Axis = pCD->m_HookVector.Get();
	// Only the 3x3 part applies, since an axis is a direction that must not shift with the
	// translation. Publishing comes last so that the turned axis goes out with the new placement.
	Axis.MultiplyMatrix3x3(_Mat);
	pCD->m_HookVector = Axis;
	Hook_Publish();
}

fp32 CWObject_Engine_Rotate::Engine_GetAngle(const CWObject_CoreData* _pObj, fp32 _Time)
{
	// T is the time spent turning, with pauses taken out. Moving 3, pause 1 and t = 7.5 give n = 1
	// and d = 3.5, so T = min(6.5, 6) = 6; at speed 0.25 without acceleration that is 1.5 turns.
	// The acceleration multiplies T squared in full, without a factor of one half. Doubles keep
	// the small remainder d accurate at large times.
	const fp64 Moving = Hook_WordFloat(_pObj->m_Data[ENGINE_WORD_MOVINGTIME]);
	const fp64 Pause = Hook_WordFloat(_pObj->m_Data[ENGINE_WORD_PAUSE]);
	const fp64 Accel = Hook_WordFloat(_pObj->m_Data[ENGINE_WORD_ACCELERATION]);
	const fp64 Speed = Hook_WordFloat(_pObj->m_Data[ENGINE_WORD_SPEED]);
	const fp64 t = _Time;
	const fp64 Period = Moving + Pause;
	fp64 T = t;
	// A schedule without a positive period (an INTERVAL of "0,0") turns all the time.
	if (Period > 0.0 && std::isfinite(Period))
	{
		const fp64 n = std::trunc(t / Period);
		const fp64 d = t - n * Period;
		// The pause holds the angle.
		T = std::min(n * Moving + d, (n + 1.0) * Moving);
	}
	return fp32(T * (T * Accel + Speed));
}

void CWObject_Engine_Rotate::Engine_Turn(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	fp32 _Angle, CMat4Dfp32& _Mat)
{
	CMat4Dfp32 R;
	Hook_GetAxis(_pObj).CreateAxisRotateMatrix(_Angle, R);
	const CMat4Dfp32 P = GetAttachClientData(_pObj)->m_Pos.Get();
	if (!Hook_IsHooked(_pObj))
	{
		R.Multiply(P, _Mat);
		return;
	}
	const CMat4Dfp32 H = Hook_GetHookMatrix(_pObj, _pWorld, 0, _Time);
	CMat4Dfp32 Q;
	P.Multiply(R, Q);
	// Multiplying by R also swung the translation around the world origin. Putting it back makes
	// the engine spin in place before the hook's movement is applied.
	Q.SetRow(3, P.GetRow(3));
	_Mat = Product3(Q, Inverse(P), H);
}

void CWObject_Engine_Rotate::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	CMat4Dfp32& _Mat)
{
	Engine_Turn(_pObj, _pWorld, _Time, Engine_GetAngle(_pObj, _Time), _Mat);
}

void CWObject_Engine_Rotate::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	Hook_Evaluate(&CWObject_Engine_Rotate::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

fp32 CWObject_Engine_Rotate::Attach_GetDuration()
{
	const fp32 Accel = Hook_WordFloat(m_Data[ENGINE_WORD_ACCELERATION]);
	const fp32 Speed = Hook_WordFloat(m_Data[ENGINE_WORD_SPEED]);
	// The time of one full turn: speed 0.25 gives 4 seconds. Pauses are not counted, and with
	// acceleration no turn takes the same time as the next, hence -1.
	if (Accel == 0.0f && Speed != 0.0f)
		return 1.0f / Speed;
	return -1.0f;
}

mint CWObject_Engine_Rotate::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Engine_Rotate::Hook_Matrix);
}

// ---------------------------------------------------------------------------------
// CWObject_Engine_Wheel
// ---------------------------------------------------------------------------------
void CWObject_Engine_Wheel::OnEvalKey(const CRegistry* _pKey)
{
	// ATTACH_RADIUS fills point 1, whose distance from point 0 is the wheel's radius; ATTACH still
	// reaches point 0 through the base.
	const CStr Name = _pKey->GetThisName();
	if (Name == "AXIS")
		Hook_SetVectorKey(_pKey->GetThisValue());
	else if (Name == "ATTACH_RADIUS")
		Hook_SetAttachPoint(1, _pKey->GetThisValue());
	else
		CWObject_Hook::OnEvalKey(_pKey);
}

void CWObject_Engine_Wheel::OnTransform(const CMat4Dfp32& _Mat)
{
	CWObject_Hook::OnTransform(_Mat);
	CAttachClientData* pCD = GetAttachClientData(this);
	CVec3Dfp32 Axis = pCD->m_HookVector.Get();
	Axis.MultiplyMatrix3x3(_Mat);
	pCD->m_HookVector = Axis;
	Hook_Publish();
}

void CWObject_Engine_Wheel::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	CMat4Dfp32& _Mat)
{
	const CVec3Dfp32 Axis = Hook_GetAxis(_pObj);
	const CVec3Dfp32 p0 = Hook_GetOwnAttachPos(_pObj, 0);
	fp32 RadiusSqr = Hook_GetOwnAttachPos(_pObj, 1).DistanceSqr(p0);
	// Coinciding points give no radius and would make the division below blow up; 4096 is the
	// square of a default radius of 64.
	if (RadiusSqr < 0.001f)
		RadiusSqr = 4096.0f;
	// When point 0 hangs on nothing or on the wheel itself, H has the translation of p0, so D and
	// the angle are 0 and no separate test is needed.
	const CMat4Dfp32 H = Hook_GetHookMatrix(_pObj, _pWorld, 0, _Time);
	const CVec3Dfp32 D = p0 - H.GetRow(3);
	// The distance travelled over the circumference 2 pi r.
	fp32 Angle = fp32(std::sqrt(fp64(D.LengthSqr()) / (fp64(RadiusSqr) * 39.47841760435743)));
	if (D.Dot(Axis) < 0.0f)
		Angle = -Angle;
	// Engine_Turn reads the axis and point 0 but none of the engine's schedule words, so a wheel
	// can share it.
	CWObject_Engine_Rotate::Engine_Turn(_pObj, _pWorld, _Time, Angle, _Mat);
}

void CWObject_Engine_Wheel::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	Hook_Evaluate(&CWObject_Engine_Wheel::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

mint CWObject_Engine_Wheel::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Engine_Wheel::Hook_Matrix);
}

// ---------------------------------------------------------------------------------
// CWObject_Hook_NoRotate
// ---------------------------------------------------------------------------------
void CWObject_Hook_NoRotate::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	CMat4Dfp32& _Mat)
{
	// The rotation comes from the published placement, and only row 3 follows the hook. Unhooked,
	// that row is the linked position's.
	_Mat = GetAttachClientData(_pObj)->m_Pos.Get();
	_Mat.SetRow(3, Hook_GetPlainMatrix(_pObj, _pWorld, _Time).GetRow(3));
}

void CWObject_Hook_NoRotate::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	Hook_Evaluate(&CWObject_Hook_NoRotate::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

mint CWObject_Hook_NoRotate::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Hook_NoRotate::Hook_Matrix);
}
