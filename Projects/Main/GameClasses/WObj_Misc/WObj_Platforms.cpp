// Moving and pushing map objects: the platform that rises and sinks, the one that
// spins about an axis, the pad that throws what touches it, and the floating test raft
// with its grid of body points.
#include "WObj_Misc.h"

#include "Server/WServer.h"

#include "MFile.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cmath>

// Drives four map objects from the server. Map keys set the two platforms and the pad up, and
// refreshes run them: one platform computes its own position, while the other hands the server a
// rotation once its keys are read and then asks to be moved. The pad acts on trigger messages and
// uses its refresh to count down a pause. The raft only supplies a density and body points. Saved
// records hold the base class's data first and then 32-bit words in a fixed order, so each OnSave
// and its OnLoad must change together.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Func_Plat, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Func_RotatePlat, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_AccPad, CWObject_Trigger);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestRaft, CWObject_Physical);

namespace
{
// A decimal number of a key; not-a-number and infinities give 0.
fp32 KeyNumber(const CStr& _Value)
{
	const fp64 v = _Value.Val_fp8();
	return std::isfinite(v) ? fp32(v) : 0.0f;
}

// Three numbers separated by spaces (or commas); missing ones are 0.
CVec3Dfp32 KeyVector(CStr _Value)
{
	// Works on its own copy of the text because each number is cut off the front as it is read:
	// "5, 6" gives (5, 6, 0).
	CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
	for (int i = 0; i < 3; i++)
	{
		_Value.Trim();
		if (!_Value.Len())
			break;
		v[i] = KeyNumber(_Value.GetStrMSep(" ,\t"));
	}
	return v;
}

// Reads _n 32-bit words; a stream that ends inside them throws naming the object.
template <class T>
void ReadWords(CCFile* _pFile, T* _pOut, int _n, const char* _pWhat)
{
	// T has to be four bytes wide to match the length test. The test comes before each word, so a
	// word is never read in part. The callers read into locals and assign their members only once
	// the reads have succeeded.
	for (int i = 0; i < _n; i++)
	{
		if (_pFile->Length() - _pFile->Pos() < 4)
			ThrowError_static(_pWhat, "Invalid saved record: the stream ends inside it.");
		_pFile->ReadLE(_pOut[i]);
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_Func_Plat
// ---------------------------------------------------------------------------------
CWObject_Func_Plat::CWObject_Func_Plat()
	: m_BottomPos(0.0f, 0.0f, -256.0f), m_Height(256.0f), m_Speed(2.0f), m_Direction(0)
{
}

void CWObject_Func_Plat::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "HEIGHT")
	{
		m_Height = KeyNumber(_pKey->GetThisValue());
		// The map places the platform at the top of its travel: placed at z 100 with height 256,
		// it moves between -156 and 100. The position must already be set when this key is read.
		m_BottomPos = m_Pos.GetRow(3) - CVec3Dfp32(0.0f, 0.0f, m_Height);
	}
	else if (Name == "SPEED")
		m_Speed = KeyNumber(_pKey->GetThisValue()) / 256.0f;
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// Direction 0 rises and 1 sinks, by m_Speed per refresh. Overshoot is cut off at either end, so
// the platform does not drift. One placed at z 100, with its bottom at -156 and speed 2, first
// tries 102, is held at 100 and turns, and is at 98 on the next refresh. Only z is changed; x and
// y stay as they are.
void CWObject_Func_Plat::OnRefresh()
{
	CVec3Dfp32 Pos = m_Pos.GetRow(3);
	fp32 z = Pos.z;
	if (m_Direction == 0)
	{
		z += m_Speed;
		if (z - m_BottomPos.z >= m_Height)
		{
			z = m_BottomPos.z + m_Height;
			m_Direction = 1;
		}
	}
	else
	{
		z -= m_Speed;
		if (z - m_BottomPos.z < 0.0f)
		{
			z = m_BottomPos.z;
			m_Direction = 0;
		}
	}
	Pos.z = z;
	if (m_pWServer)
		m_pWServer->Object_SetPosition(m_iObject, Pos);
}

void CWObject_Func_Plat::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(m_BottomPos[i]);
	_pFile->WriteLE(m_Height);
	_pFile->WriteLE(m_Speed);
	_pFile->WriteLE(m_Direction);
}

void CWObject_Func_Plat::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	fp32 l[5];
	int32 Direction;
	// The words are the bottom position, the height and the speed, in the order OnSave wrote them,
	// followed by the direction as an integer.
	ReadWords(_pFile, l, 5, "CWObject_Func_Plat::OnLoad");
	ReadWords(_pFile, &Direction, 1, "CWObject_Func_Plat::OnLoad");
	m_BottomPos = CVec3Dfp32(l[0], l[1], l[2]);
	m_Height = l[3];
	m_Speed = l[4];
	// Reduced to the two values OnRefresh knows; a number other than 0 means sinking.
	m_Direction = (Direction != 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// CWObject_Func_RotatePlat
// ---------------------------------------------------------------------------------
CWObject_Func_RotatePlat::CWObject_Func_RotatePlat()
	: m_AngularSpeed(1.0f / 180.0f), m_Axis(0.0f, 0.0f, 1.0f), m_bAxisGiven(false)
{
}

void CWObject_Func_RotatePlat::OnCreate()
{
	m_Axis = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	// Angular speed is in turns per tick, so this is 2 degrees. VELOCITY and SPEED convert from
	// degrees by dividing by 360.
	m_AngularSpeed = 1.0f / 180.0f;
	m_bAxisGiven = false;
	m_ClientFlags |= CWO_CLIENTFLAGS_HIGHPRECISION | CWO_CLIENTFLAGS_SENDROTVELOCITY;
}

void CWObject_Func_RotatePlat::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "SPEED")
	{
		// Degrees per tick about x, then y, then z, as one rotation.
		const CVec3Dfp32 Deg = KeyVector(_pKey->GetThisValue());
		// Multiplies the three single-axis rotations together, then takes one axis and angle back
		// out of the product, since the server is given a single axis rotation.
		CMat4Dfp32 M;
		M.Unit();
		for (int i = 0; i < 3; i++)
		{
			CVec3Dfp32 Axis(0.0f, 0.0f, 0.0f);
			Axis[i] = 1.0f;
			CMat4Dfp32 R;
			R.Unit();
			CAxisRotfp32(Axis, Deg[i] / 360.0f).CreateMatrix(R);
			CMat4Dfp32 Out;
			M.Multiply3x3(R, Out);
			M = Out;
		}
		// The inverse of the axis rotation's matrix layout.
		const fp64 Cos = std::max(-1.0, std::min(1.0, (fp64(M.k[0][0]) + M.k[1][1] + M.k[2][2] - 1.0) * 0.5));
		// The diagonal of a rotation matrix sums to 1 + 2 cos(angle). Rounding can carry the
		// cosine just past 1 or -1, where acos gives not-a-number, hence the clamp. "0 0 90" has
		// sum 1, cosine 0 and so a quarter turn, 0.25. The angle is never negative; the axis
		// carries the sense of turning.
		const fp64 Angle = std::acos(Cos);
		// The differences across the diagonal point along the axis with length 2 sin(angle). They
		// vanish at 0 and 180 degrees, where the test below keeps the axis already set.
		CVec3Dfp32 Axis(M.k[2][1] - M.k[1][2], M.k[0][2] - M.k[2][0], M.k[1][0] - M.k[0][1]);
		m_AngularSpeed = fp32(Angle / MMATH_2PI);
		if (!m_bAxisGiven && Axis.LengthSqr() > 1e-12f)
			m_Axis = Axis.Normalize();
	}
	else if (Name == "AXIS")
	{
		CVec3Dfp32 Axis = KeyVector(_pKey->GetThisValue());
		// A zero vector has no direction to turn about: the axis stays.
		if (Axis.LengthSqr() > 0.0f)
		{
			m_Axis = Axis.Normalize();
			// Lets AXIS win over the axis derived from SPEED, in whichever order the two keys
			// come.
			m_bAxisGiven = true;
		}
		else
			ConsoleWriteL("\xA7"
						  "cf80WARNING: (CWObject_Func_RotatePlat) AXIS is a zero vector, the axis is kept.");
	}
	else if (Name == "VELOCITY")
		m_AngularSpeed = KeyNumber(_pKey->GetThisValue()) / 360.0f;
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// Waits for the last key because SPEED, AXIS and VELOCITY may come in any order and together make
// one rotation. The linear velocity is passed on as it is.
void CWObject_Func_RotatePlat::OnFinishEvalKeys()
{
	if (m_pWServer)
		m_pWServer->Object_SetRotVelocity(m_iObject, CAxisRotfp32(m_Axis, m_AngularSpeed), m_PhysVelocity);
}

void CWObject_Func_RotatePlat::OnRefresh()
{
	if (m_pWServer)
		m_pWServer->Object_MovePhysical(m_iObject, 1.0f);
}

// m_bAxisGiven is left out because it matters only while keys are being read.
void CWObject_Func_RotatePlat::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(m_Axis[i]);
	_pFile->WriteLE(m_AngularSpeed);
}

void CWObject_Func_RotatePlat::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	fp32 l[4];
	ReadWords(_pFile, l, 4, "CWObject_Func_RotatePlat::OnLoad");
	m_Axis = CVec3Dfp32(l[0], l[1], l[2]);
	m_AngularSpeed = l[3];
}

// ---------------------------------------------------------------------------------
// CWObject_Trigger_AccPad
// ---------------------------------------------------------------------------------
CWObject_Trigger_AccPad::CWObject_Trigger_AccPad() : m_Velocity(0.0f, 0.0f, 32.0f), m_Cooldown(0)
{
	m_TriggerObjects = OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER;
}

void CWObject_Trigger_AccPad::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "VELOCITY")
		m_Velocity = KeyVector(_pKey->GetThisValue());
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

// Throws the object whose index the message carries, then ignores further touches until the pause
// has run out. The pause belongs to the pad, not to the object, so a second object arriving during
// it is not thrown either.
mint CWObject_Trigger_AccPad::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_TRIGGER_FIRE && _Msg.m_Msg != OBJMSG_TRIGGER_INSIDE)
		return CWObject_Trigger::OnMessage(_Msg);
	if (m_Cooldown == 0)
	{
		if (m_pWServer)
			m_pWServer->Object_SetVelocity(_Msg.m_Param0, m_Velocity);
		m_Cooldown = COOLDOWN_TICKS;
		// The pad needs its refreshes now, because OnRefresh is what counts the pause down.
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOREFRESH);
	}
	return 0;
}

void CWObject_Trigger_AccPad::OnRefresh()
{
	if (m_Cooldown > 0)
		m_Cooldown--;
	// The base class runs before the flag is cleared, so whatever it does to the flag cannot stop
	// a countdown in progress. Once the count is 0, its choice stands.
	CWObject_Trigger::OnRefresh();
	if (m_Cooldown > 0)
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOREFRESH);
}

void CWObject_Trigger_AccPad::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Trigger::OnSave(_pFile, _pMapData, _Flags);
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(m_Velocity[i]);
	_pFile->WriteLE(m_Cooldown);
}

void CWObject_Trigger_AccPad::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Trigger::OnLoad(_pFile, _pMapData, _Flags);
	fp32 l[3];
	int32 Cooldown;
	ReadWords(_pFile, l, 3, "CWObject_Trigger_AccPad::OnLoad");
	ReadWords(_pFile, &Cooldown, 1, "CWObject_Trigger_AccPad::OnLoad");
	m_Velocity = CVec3Dfp32(l[0], l[1], l[2]);
	// A negative count would neither equal 0 nor be counted down, so the pad would stay dead; a
	// huge one would block it for too long.
	m_Cooldown = std::max<int32>(0, std::min<int32>(Cooldown, COOLDOWN_TICKS));
}

// ---------------------------------------------------------------------------------
// CWObject_TestRaft
// ---------------------------------------------------------------------------------
void CWObject_TestRaft::OnFinishEvalKeys() { m_PhysDensity = 0.6f; }

// Fills two layers of 4 by 4 points, 32 in all, and places them in the world with the raft's
// matrix. In local space x and y run from -48 to 48 in steps of 32, and z is -4 or 4. Point 27 is
// i = 1, k = 2, j = 3, at (48, 16, 4). The capacity is checked before the first write, so
// MINCAPACITY must cover the whole grid.
int CWObject_TestRaft::Phys_GetPoints(CVec3Dfp32* _pPoints, int _Capacity)
{
	if (!_pPoints || _Capacity < MINCAPACITY)
		ThrowError("TestRaft", "Too few vertices supported.");
	for (int i = 0; i < 2; i++)
		for (int k = 0; k < 4; k++)
			for (int j = 0; j < 4; j++)
			{
				const CVec3Dfp32 Local((fp32(j) - 1.5f) * 32.0f, (fp32(k) - 1.5f) * 32.0f, (fp32(i) - 0.5f) * 8.0f);
				Local.MultiplyMatrix(m_Pos, _pPoints[16 * i + 4 * k + j]);
			}
	return NUMPOINTS;
}
