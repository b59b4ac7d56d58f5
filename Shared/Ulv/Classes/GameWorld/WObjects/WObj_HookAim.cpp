// The hooks that turn towards moving points: at a target point, with their far end on
// a line (a connecting rod on a rail), or with their far end on a circle (a rod on a
// crank). Each keeps its origin on its hook point and turns about a help axis: the
// hook vector of HELPAXIS, or the normal of the plane the points span.
#include "WObj_Hook.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"

#include "Misc/MRegistry.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Hook_To_Target, CWObject_Attach);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Hook_To_Line, CWObject_Attach);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Hook_To_Circle, CWObject_Attach);

namespace
{
// Lengths below this make the circle's geometry meaningless.
const fp32 HOOK_MINLENGTH = 0.0001f;

// The colours of the line hook's debug matrices (x, y, z axes).
const uint32 HOOK_DEBUGCOLOR_X = 0xff7f0000;
const uint32 HOOK_DEBUGCOLOR_Y = 0xff007f00;
const uint32 HOOK_DEBUGCOLOR_Z = 0xff00007f;

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 c;
	_a.CrossProduct(_b, c);
	return c;
}

CVec3Dfp32 Unit(CVec3Dfp32 _v)
{
	_v.Normalize();
	return _v;
}

// A rotation with row 0 along _Row0 and row 2 as near _Row2 as an orthonormal frame
// allows.
CMat4Dfp32 Frame(const CVec3Dfp32& _Row0, const CVec3Dfp32& _Row2)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(0, _Row0);
	Mat.SetRow(2, _Row2);
	Mat.RecreateMatrix(0, 2);
	return Mat;
}

// A^-1 x B x P with the translation _Pos: the placed direction of A turned onto B.
CMat4Dfp32 TurnPlaced(const CMat4Dfp32& _A, const CMat4Dfp32& _B, const CMat4Dfp32& _P, const CVec3Dfp32& _Pos)
{
	CMat4Dfp32 AInv, AB, Result;
	_A.InverseOrthogonal(AInv);
	AInv.Multiply(_B, AB);
	AB.Multiply(_P, Result);
	Result.SetRow(3, _Pos);
	return Result;
}

void DebugMatrix(CWorld_PhysState* _pWorld, const CMat4Dfp32& _Mat)
{
	if (_pWorld)
		_pWorld->Debug_RenderMatrix(_Mat, 0.05f, false, CPixel32(HOOK_DEBUGCOLOR_X), CPixel32(HOOK_DEBUGCOLOR_Y),
			CPixel32(HOOK_DEBUGCOLOR_Z));
}

// The normal of the plane two directions span. Directions along one line span none:
// the hook vector, or (0, 0, 1), then stands in, so that the frames built on it keep
// three rows of unit length.
CVec3Dfp32 PlaneAxis(CWObject_CoreData* _pObj, const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const CVec3Dfp32 n = Unit(Cross(_a, _b));
	if (n.LengthSqr() > 0.0f)
		return n;
	return CWObject_Hook::Hook_GetAxis(_pObj);
}

// The help axis of HELPAXIS: with client flag 0x40000 the hook vector, else none.
bool GivenHelpAxis(CWObject_CoreData* _pObj, CVec3Dfp32& _Axis)
{
	if (!(_pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_HOOKVALID))
		return false;
	_Axis = CWObject_Hook::Hook_GetAxis(_pObj);
	return true;
}
} // namespace

// ---------------------------------------------------------------------------------
// Keys shared by the three
// ---------------------------------------------------------------------------------
namespace
{
void SetHelpAxis(CWObject_Hook* _pHook, const CStr& _Value)
{
	CVec3Dfp32 v;
	v.ParseString(_Value);
	v.Normalize();
	CWObject_Attach::GetAttachClientData(_pHook)->m_HookVector = v;
	_pHook->m_DirtyMask |= 0x1;
	_pHook->m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_HOOKVALID;
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_Hook_To_Target
// ---------------------------------------------------------------------------------
void CWObject_Hook_To_Target::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "ATTACH_TARGET")
		Hook_SetAttachPoint(1, _pKey->GetThisValue());
	else if (Name == "HELPAXIS")
		SetHelpAxis(this, _pKey->GetThisValue());
	else
		CWObject_Hook::OnEvalKey(_pKey);
}

void CWObject_Hook_To_Target::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	CMat4Dfp32& _Mat)
{
	if (!Hook_GetPointObject(_pObj, 1))
	{
		CWObject_Hook::Hook_Matrix(_pObj, _pWorld, _Time, _Mat);
		return;
	}
	const CMat4Dfp32 P = GetAttachClientData(_pObj)->m_Pos.Get();
	const CVec3Dfp32 h0 = Hook_GetPlainMatrix(_pObj, _pWorld, _Time).GetRow(3);
	const CVec3Dfp32 p1 = Hook_GetOwnAttachPos(_pObj, 1);
	const CVec3Dfp32 h1 = Hook_GetHookMatrix(_pObj, _pWorld, 1, _Time).GetRow(3);

	CVec3Dfp32 Help;
	if (!GivenHelpAxis(_pObj, Help))
	{
		// The plane through the hook, the placed target point (or, when that is where
		// the target is now, the published position) and the target now.
		const CVec3Dfp32 Placed = (p1.DistanceSqr(h1) <= 0.01f) ? P.GetRow(3) : p1;
		Help = PlaneAxis(_pObj, Placed - h0, h1 - h0);
	}
	const CMat4Dfp32 A = Frame(p1 - P.GetRow(3), Help);
	const CMat4Dfp32 B = Frame(h1 - h0, Help);
	_Mat = TurnPlaced(A, B, P, h0);
}

void CWObject_Hook_To_Target::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	Hook_Evaluate(&CWObject_Hook_To_Target::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

mint CWObject_Hook_To_Target::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Hook_To_Target::Hook_Matrix);
}

// ---------------------------------------------------------------------------------
// CWObject_Hook_To_Line
// ---------------------------------------------------------------------------------
void CWObject_Hook_To_Line::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "ATTACH_LINE0")
		Hook_SetAttachPoint(1, _pKey->GetThisValue());
	else if (Name == "ATTACH_LINE1")
		Hook_SetAttachPoint(2, _pKey->GetThisValue());
	else if (Name == "HELPAXIS")
		SetHelpAxis(this, _pKey->GetThisValue());
	else
		CWObject_Hook::OnEvalKey(_pKey);
}

void CWObject_Hook_To_Line::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	CMat4Dfp32& _Mat)
{
	if (!Hook_GetPointObject(_pObj, 1) || !Hook_GetPointObject(_pObj, 2))
	{
		CWObject_Hook::Hook_Matrix(_pObj, _pWorld, _Time, _Mat);
		return;
	}
	const CMat4Dfp32 P = GetAttachClientData(_pObj)->m_Pos.Get();
	const CVec3Dfp32 h0 = Hook_GetPlainMatrix(_pObj, _pWorld, _Time).GetRow(3);
	const CVec3Dfp32 h1 = Hook_GetHookMatrix(_pObj, _pWorld, 1, _Time).GetRow(3);
	const CVec3Dfp32 h2 = Hook_GetHookMatrix(_pObj, _pWorld, 2, _Time).GetRow(3);

	// The foot of the hook point on the line, and the two points of the line at the
	// rod's length from the hook point.
	const CVec3Dfp32 D = Unit(h2 - h1);
	const CVec3Dfp32 F = h1 - D * (h1 - h0).Dot(D);
	const fp32 hSqr = h0.DistanceSqr(F);
	const CVec3Dfp32 Rod = Hook_GetOwnAttachPos(_pObj, 1) - P.GetRow(3);
	const fp32 RodSqr = Rod.LengthSqr();
	const fp32 e = (RodSqr >= hSqr) ? M_Sqrt(RodSqr - hSqr) : 0.0001f;
	const CVec3Dfp32 Plus = F + D * e;
	const CVec3Dfp32 Minus = F - D * e;
	const CVec3Dfp32 C = (Plus.DistanceSqr(h2) < Minus.DistanceSqr(h2)) ? Plus : Minus;

	CMat4Dfp32 Shown;
	Shown.Unit();
	Shown.SetRow(3, C);
	DebugMatrix(_pWorld, Shown);

	CVec3Dfp32 Help;
	if (!GivenHelpAxis(_pObj, Help))
	{
		const CVec3Dfp32 First = (Plus.DistanceSqr(Minus) <= 0.01f) ? P.GetRow(3) : Plus;
		Help = PlaneAxis(_pObj, First - h0, Minus - h0);
	}
	const CMat4Dfp32 A = Frame(Rod, Help);
	const CMat4Dfp32 B = Frame(C - h0, Help);
	_Mat = TurnPlaced(A, B, P, h0);
	DebugMatrix(_pWorld, _Mat);
}

void CWObject_Hook_To_Line::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	Hook_Evaluate(&CWObject_Hook_To_Line::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

mint CWObject_Hook_To_Line::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Hook_To_Line::Hook_Matrix);
}

// ---------------------------------------------------------------------------------
// CWObject_Hook_To_Circle
// ---------------------------------------------------------------------------------
void CWObject_Hook_To_Circle::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "ATTACH_CIRCLE_ORIGIN")
		Hook_SetAttachPoint(1, _pKey->GetThisValue());
	else if (Name == "ATTACH_CIRCLE0")
		Hook_SetAttachPoint(2, _pKey->GetThisValue());
	else if (Name == "HELPAXIS")
		SetHelpAxis(this, _pKey->GetThisValue());
	else
		CWObject_Hook::OnEvalKey(_pKey);
}

void CWObject_Hook_To_Circle::Hook_Matrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time,
	CMat4Dfp32& _Mat)
{
	if (!Hook_GetPointObject(_pObj, 1) || !Hook_GetPointObject(_pObj, 2))
	{
		CWObject_Hook::Hook_Matrix(_pObj, _pWorld, _Time, _Mat);
		return;
	}
	const CMat4Dfp32 P = GetAttachClientData(_pObj)->m_Pos.Get();
	const CMat4Dfp32 H0 = Hook_GetPlainMatrix(_pObj, _pWorld, _Time);
	const CVec3Dfp32 h0 = H0.GetRow(3);
	const CVec3Dfp32 h1 = Hook_GetHookMatrix(_pObj, _pWorld, 1, _Time).GetRow(3);
	const CVec3Dfp32 h2 = Hook_GetHookMatrix(_pObj, _pWorld, 2, _Time).GetRow(3);

	const fp32 RadiusSqr = h1.DistanceSqr(h2);
	const fp32 a = h1.Distance(h0);
	// A hook point on the circle's centre has no side to turn towards.
	if (!(a >= HOOK_MINLENGTH))
	{
		_Mat = H0;
		return;
	}
	const CVec3Dfp32 Rod = Hook_GetOwnAttachPos(_pObj, 2) - P.GetRow(3);
	const CVec3Dfp32 u = Unit(h0 - h1);
	CVec3Dfp32 n = Unit(Cross(u, h2 - h1));
	if (Hook_GetAxis(_pObj).Dot(n) > 0.0f)
		n = -n;
	const CVec3Dfp32 w = Cross(n, u);

	const fp32 x = (RadiusSqr + a * a - Rod.LengthSqr()) / (2.0f * a);
	const fp32 ySqr = RadiusSqr - x * x;
	const fp32 y = (ySqr > 0.0f) ? M_Sqrt(ySqr) : 0.0f;
	const CVec3Dfp32 C = h1 + u * x + w * y;

	const CVec3Dfp32 Up(0.0f, 0.0f, 1.0f);
	_Mat = TurnPlaced(Frame(Rod, Up), Frame(C - h0, Up), P, h0);
}

void CWObject_Hook_To_Circle::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	Hook_Evaluate(&CWObject_Hook_To_Circle::Hook_Matrix, this, m_pWServer, _Time, _Mat);
}

mint CWObject_Hook_To_Circle::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return Hook_ClientMessage(_pObj, _pWClient, _Msg, &CWObject_Hook_To_Circle::Hook_Matrix);
}
