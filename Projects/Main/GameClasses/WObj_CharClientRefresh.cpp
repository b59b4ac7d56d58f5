// The character's client data refreshed: once per server tick (camera, mood, pickup
// flag, press lock, physics width and type), once per client frame of a copy (the
// server's camera, the press lock), and whenever the anim graph asks for its global
// values (stick angles, direction bits, velocity). Also the character's own clock:
// the time-scale ramp that every slow motion and speed-up runs through.
#include "WObj_Char.h"

#include "Client/WClient.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WObj_CharClientData.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGCore.h"

#include <cmath>
#include <cstring>

namespace
{
const fp32 TWOPI = 6.28318530717958647692f;

// The move angles' debug lines: their colours and their lifetime in seconds (a bit
// more than a frame at low rates, so they follow the character).
const uint32 DEBUGWIRE_STICK = 0xFF00FF00;   // the stick's direction, green
const uint32 DEBUGWIRE_MOVEDIR = 0xFFFF8000; // the world move direction, orange
const uint32 DEBUGWIRE_CAMSIDE = 0xFFFF0000; // the camera's side axis, red
const uint32 DEBUGWIRE_CAMUP = 0xFF00C000;   // its up axis, dark green
const uint32 DEBUGWIRE_CAMFWD = 0xFF0000FF;  // its forward axis, blue
const fp32 DEBUGWIRE_DURATION = 0.08f;

// The value wrapped into 0 (inclusive) to 1 (exclusive).
fp32 Wrap01(fp32 _v)
{
	_v -= std::floor(_v);
	return (_v >= 1.0f) ? 0.0f : _v;
}

// The value wrapped into -0.5 to 0.5.
fp32 WrapSigned(fp32 _v)
{
	_v = Wrap01(_v);
	return (_v > 0.5f) ? _v - 1.0f : _v;
}

void PutU32(uint8* _p, uint32 _v)
{
	for (int i = 0; i < 4; i++)
		_p[i] = uint8(_v >> (8 * i));
}

uint32 GetU32(const uint8* _p)
{
	return uint32(_p[0]) | (uint32(_p[1]) << 8) | (uint32(_p[2]) << 16) | (uint32(_p[3]) << 24);
}

void PutF32(uint8*& _p, fp32 _v)
{
	uint32 u;
	memcpy(&u, &_v, 4);
	PutU32(_p, u);
	_p += 4;
}

void PutTime(uint8*& _p, const CFixedTime& _t)
{
	PutU32(_p, uint32(uint64(_t.m_Time)));
	PutU32(_p + 4, uint32(uint64(_t.m_Time) >> 32));
	_p += 8;
}

fp32 GetF32(const uint8*& _p)
{
	const uint32 u = GetU32(_p);
	fp32 v;
	memcpy(&v, &u, 4);
	_p += 4;
	return v;
}

CFixedTime GetTime(const uint8*& _p)
{
	const uint64 Lo = GetU32(_p), Hi = GetU32(_p + 4);
	_p += 8;
	return CFixedTime::FromRaw(int64(Lo | (Hi << 32)));
}

// Seconds as a fixed time, from a double (the ramp's sums keep their precision).
CFixedTime FixedFromSeconds(fp64 _s)
{
	const fp64 Raw = _s * 4294967296.0;
	if (!(Raw == Raw))
		return CFixedTime();
	if (Raw >= 9223372036854775807.0)
		return CFixedTime::FromRaw(INT64_MAX);
	if (Raw <= -9223372036854775808.0)
		return CFixedTime::FromRaw(INT64_MIN);
	return CFixedTime::FromRaw(int64(Raw));
}

fp64 Seconds(const CFixedTime& _t)
{
	return fp64(_t.m_Time) / 4294967296.0;
}
} // namespace

// ---------------------------------------------------------------------------------
// Time scale
// ---------------------------------------------------------------------------------
void CWO_Character_TimeScale::Pack(uint8* _pOut) const
{
	uint8* p = _pOut;
	PutF32(p, m_TargetScale);
	PutTime(p, m_RampStart);
	PutF32(p, m_RampDuration);
	PutF32(p, m_RampInvDuration);
	PutF32(p, m_StartScale);
	PutTime(p, m_StartScaledTime);
	PutF32(p, m_StartTickLength);
	PutTime(p, m_BaseTime);
	PutF32(p, m_Scale);
	PutTime(p, m_BaseScaledTime);
	PutF32(p, m_TickLength);
}

void CWO_Character_TimeScale::Unpack(const uint8* _pIn)
{
	const uint8* p = _pIn;
	CWO_Character_TimeScale N;
	N.m_TargetScale = GetF32(p);
	N.m_RampStart = GetTime(p);
	N.m_RampDuration = GetF32(p);
	N.m_RampInvDuration = GetF32(p);
	N.m_StartScale = GetF32(p);
	N.m_StartScaledTime = GetTime(p);
	N.m_StartTickLength = GetF32(p);
	N.m_BaseTime = GetTime(p);
	N.m_Scale = GetF32(p);
	N.m_BaseScaledTime = GetTime(p);
	N.m_TickLength = GetF32(p);
	// A peer's floats drive every clock of the copy: nothing that is not a number is
	// taken.
	const fp32 lFloats[] = {N.m_TargetScale, N.m_RampDuration, N.m_RampInvDuration, N.m_StartScale,
		N.m_StartTickLength, N.m_Scale, N.m_TickLength};
	for (fp32 f : lFloats)
		if (!std::isfinite(f))
			ThrowError_static("CWO_Character_TimeScale::Unpack", "Unable to unpack client update.");
	if (N.m_RampDuration < 0.0f)
		ThrowError_static("CWO_Character_TimeScale::Unpack", "Unable to unpack client update.");
	*this = N;
}

void CWO_Character_TimeScale::Evaluate(const CFixedTime& _Time, fp32 _Step, fp32& _Scale, CFixedTime& _Scaled,
	fp32& _TickLength) const
{
	auto At = [this](fp64 _dt, fp32& _rScale) -> fp64 {
		// Without a ramp the target holds at once (its inverse length is 0).
		fp64 u = (m_RampDuration > 0.0f) ? _dt * fp64(m_RampInvDuration) : 1.0;
		u = (u < 0.0) ? 0.0 : (u > 1.0 ? 1.0 : u);
		_rScale = fp32(fp64(m_StartScale) + u * (fp64(m_TargetScale) - fp64(m_StartScale)));
		if (m_RampDuration > 0.0f && _dt < fp64(m_RampDuration))
			return _dt * (fp64(_rScale) + fp64(m_StartScale)) * 0.5;
		return fp64(m_RampDuration) * (fp64(m_TargetScale) + fp64(m_StartScale)) * 0.5 +
			   (_dt - fp64(m_RampDuration)) * fp64(m_TargetScale);
	};
	const fp64 dt = Seconds(_Time - m_RampStart);
	fp32 ScaleNext;
	const fp64 s0 = At(dt, _Scale);
	const fp64 s1 = At(dt + fp64(_Step), ScaleNext);
	_Scaled = m_StartScaledTime + FixedFromSeconds(s0);
	_TickLength = fp32(s1 - s0);
}

fp32 CWO_Character_TimeScale::GetRampScale(const CFixedTime& _Time) const
{
	const fp64 dt = Seconds(_Time - m_RampStart);
	if (m_RampDuration == 0.0f || !(dt < fp64(m_RampDuration)))
		return m_TargetScale;
	fp64 u = dt * fp64(m_RampInvDuration);
	u = (u < 0.0) ? 0.0 : (u > 1.0 ? 1.0 : u);
	return fp32(fp64(m_StartScale) + u * (fp64(m_TargetScale) - fp64(m_StartScale)));
}

void CWO_Character_ClientData::SetTimeScale(fp32 _Target, fp32 _Seconds, const CFixedTime& _Time)
{
	CWO_Character_TimeScale& T = m_TimeScale;
	T.Evaluate(_Time, 0.05f, T.m_StartScale, T.m_StartScaledTime, T.m_StartTickLength);
	if (T.m_StartScaledTime < T.m_BaseScaledTime)
		ConsoleWrite("ERROR");
	T.m_TargetScale = _Target;
	T.m_RampDuration = (_Seconds > 0.0f) ? _Seconds : 0.0f;
	T.m_RampStart = _Time;
	T.m_RampInvDuration = (_Seconds > 0.0f) ? 1.0f / _Seconds : 0.0f;
}

void CWO_Character_ClientData::UpdateTimeScale(const CFixedTime& _Time, fp32 _Step)
{
	CWO_Character_TimeScale& T = m_TimeScale;
	T.m_BaseTime = _Time;
	T.Evaluate(_Time, _Step, T.m_Scale, T.m_BaseScaledTime, T.m_TickLength);
}

// ---------------------------------------------------------------------------------
// Small rules
// ---------------------------------------------------------------------------------
void CWO_Character_ClientData::RefreshMood()
{
	uint8 Mood = 0;
	if (m_Tension.Get())
		Mood = 1;
	if (fp32(m_Health.Get()) / 255.0f <= 0.2f)
		Mood = m_Tension.Get() ? 3 : 2;
	if (m_Health.Get() == 0)
		Mood = 4;
	m_Mood = Mood;
}

int CWO_Character_ClientData::ChoosePhysType(uint32 _ClientFlags, int32 _StateConstant10)
{
	if (_ClientFlags & CWObject_Character::CLIENTFLAGS_DEAD)
		return CWObject_Character::CHAR_PHYS_DEAD;
	if (_ClientFlags & CWObject_Character::CLIENTFLAGS_NOCLIP)
		return -1;
	if (_StateConstant10 == 0x182000)
		return CWObject_Character::CHAR_PHYS_ANIM_SMALL;
	if (_StateConstant10 == 0x181000)
		return CWObject_Character::CHAR_PHYS_ANIM_FULL;
	return CWObject_Character::CHAR_PHYS_NORMAL;
}

fp32 CWO_Character_ClientData::AngleOf(fp32 _x, fp32 _y)
{
	if (_x == 0.0f)
		return (_y < 0.0f) ? 0.75f : (_y > 0.0f ? 0.25f : 0.0f);
	const fp32 a = fp32(std::atan(_y / _x)) / TWOPI;
	if (_x < 0.0f)
		return a + 0.5f;
	if (_y < 0.0f)
		return a + 1.0f;
	return a;
}

uint8 CWO_Character_ClientData::DirBits(fp32 _Degrees, uint8 _Current)
{
	struct CSector
	{
		fp32 m_Centre;
		uint8 m_Bit, m_Lower, m_Upper;
	};
	static const CSector lSectors[4] = {{0.0f, 1, 4, 8}, {90.0f, 8, 1, 2}, {180.0f, 2, 8, 4}, {270.0f, 4, 2, 1}};
	const fp32 Hysteresis = 20.0f;
	for (const CSector& S : lSectors)
	{
		// The sector at 0 takes the signed angle.
		const fp32 a = (S.m_Centre == 0.0f && _Degrees > 180.0f) ? _Degrees - 360.0f : _Degrees;
		const fp32 Lo = S.m_Centre - 45.0f, Hi = S.m_Centre + 45.0f;
		if (a < Lo || a >= Hi)
			continue;
		if (a < Lo + Hysteresis && _Current == S.m_Lower)
			continue;
		if (a > Hi - Hysteresis && _Current == S.m_Upper)
			continue;
		return S.m_Bit;
	}
	return _Current;
}

// ---------------------------------------------------------------------------------
// Move angles
// ---------------------------------------------------------------------------------
void CWO_Character_ClientData::ProjectScreenToWorld(const CVec3Dfp32& _Stick, CVec3Dfp32& _Dir,
	const CVec3Dfp32& _Origin, const CMat4Dfp32& _View, CWorld_PhysState* _pWorld)
{
	const CVec3Dfp32 Side = _View.GetRow(0), Up = _View.GetRow(1), Fwd = _View.GetRow(2), Cam = _View.GetRow(3);
	if (_pWorld && _pWorld->World_GetWireContainer())
	{
		// The camera's axes the stick is projected with.
		_pWorld->Debug_RenderWire(Cam, Cam + Side * 10.0f, CPixel32(DEBUGWIRE_CAMSIDE), DEBUGWIRE_DURATION, false);
		_pWorld->Debug_RenderWire(Cam, Cam + Up * 10.0f, CPixel32(DEBUGWIRE_CAMUP), DEBUGWIRE_DURATION, false);
		_pWorld->Debug_RenderWire(Cam, Cam + Fwd * 10.0f, CPixel32(DEBUGWIRE_CAMFWD), DEBUGWIRE_DURATION, false);
	}
	const CVec3Dfp32 Point = Cam + Fwd * 10.0f + (Side * _Stick.k[0] + Up * _Stick.k[1]) * (10.0f * 0.3f);
	CVec3Dfp32 Ray = Point - Cam;
	if (Ray.k[2] > -0.1f)
		Ray.k[2] = -0.1f;
	// The ray always falls, so it cuts the plane z = origin.z once.
	const fp32 t = (_Origin.k[2] - Cam.k[2]) / Ray.k[2];
	const CVec3Dfp32 Cut = Cam + Ray * t;
	CVec3Dfp32 d = Cut - _Origin;
	d.k[2] = 0.0f;
	const fp32 Len = d.Length();
	_Dir = (Len > 0.0f) ? d * (1.0f / Len) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CWO_Character_ClientData::RefreshMoveAngles(const CWAGI_Context* _pContext)
{
	CWObject_CoreData* pObj = (_pContext && _pContext->m_pObj) ? _pContext->m_pObj : m_pObj;
	if (!pObj)
		return;
	CWorld_PhysState* pWorld = _pContext ? _pContext->m_pWPhysState : nullptr;

	// 1. The stick.
	const bool bBlocked = (pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_INPUTFROZEN) != 0;
	m_MoveInputX = bBlocked ? 0.0f : m_ControlMove.k[0];
	m_MoveInputY = bBlocked ? 0.0f : m_ControlMove.k[1];
	m_MoveInputLength = fp32(std::sqrt(m_MoveInputX * m_MoveInputX + m_MoveInputY * m_MoveInputY));
	const fp32 Angle = AngleOf(m_MoveInputX, m_MoveInputY);
	m_MoveInputAngleDelta = WrapSigned(Angle - m_MoveInputAngle);
	m_MoveInputAngle = Angle;
	m_MoveInputAngleSigned = WrapSigned(Angle);
	m_MoveInputStrength = StickStrength(m_MoveInputLength);

	// 2. Facing and side axis.
	const CVec3Dfp32 Fwd = pObj->m_Pos.GetRow(0);
	const CVec3Dfp32 Vertical(0.0f, 0.0f, 1.0f);
	CVec3Dfp32 SideAxis, Forward;
	Vertical.CrossProduct(Fwd, SideAxis);
	SideAxis.CrossProduct(Vertical, Forward);
	if (SideAxis.Length() > 0.0f)
		SideAxis.Normalize();
	if (Forward.Length() > 0.0f)
		Forward.Normalize();
	const fp32 Facing = AngleOf(Fwd.k[0], Fwd.k[1]);

	const bool bStrength = m_MoveInputStrength != 0;
	const CWAGI_Context Context = _pContext ? *_pContext : CWAGI_Context();
	// The stick's direction in the world: projected through the camera when there is
	// one, else the stick itself.
	CVec3Dfp32 StickDir(m_MoveInputX, m_MoveInputY, 0.0f);
	if ((pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER) && !IsInFirstPersonMode(_pContext) && pWorld)
	{
		// 3. The camera's view a few ticks back, and how much it turned.
		CMat4Dfp32 View;
		View.Unit();
		fp32 Frac = 0.0f;
		if (pWorld->IsClient())
			Frac = static_cast<CWorld_Client*>(pWorld)->GetRenderTime() * 20.0f;
		m_Camera.GetViewMatrix(pWorld, View, pObj, Frac, pWorld->GetGameTick() - 3, false);
		CVec3Dfp32 Dir;
		ProjectScreenToWorld(CVec3Dfp32(m_MoveInputX, m_MoveInputY, 0.0f), Dir, pObj->m_Pos.GetRow(3), View, pWorld);
		StickDir = Dir;
		fp32 d = View.GetRow(0).Dot(m_CameraMatrix.GetRow(0));
		d = (d < 0.0f) ? 0.0f : (d > 1.0f ? 1.0f : d);
		m_CameraMatrix = View;
		fp32 f = 3.333f * (1.0f - d);
		f = (f < 0.0f) ? 0.0f : (f > 1.0f ? 1.0f : f);
		if (m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 12, int32(0)) != 0)
			f = 0.0f;
		if (f < m_HeadingFollow)
		{
			m_HeadingFollow = f;
			m_HeadingFollowTime = m_GameTime.GetTime();
		}
		m_HeadingFollow = std::min(1.0f, m_HeadingFollow + 0.003f);
		if (M_Fabs(m_MoveInputAngleDelta) > 0.1f || !bStrength)
			m_HeadingFollow = 1.0f;

		// 4. The heading toward the projected stick.
		if (bStrength)
		{
			fp32 Target = AngleOf(Dir.k[0], Dir.k[1]);
			while (Target - m_MoveHeading > 0.5f)
				Target -= 1.0f;
			while (Target - m_MoveHeading < -0.5f)
				Target += 1.0f;
			if (m_HeadingFollow < 0.98f)
			{
				const fp32 MaxStep = 0.1f * m_HeadingFollow;
				const fp32 Delta = Target - m_MoveHeading;
				m_MoveHeading += (Delta > MaxStep) ? MaxStep : (Delta < -MaxStep ? -MaxStep : Delta);
			}
			else
				m_MoveHeading = Target;
			if (M_Fabs(Target - m_MoveHeading) < 0.01f)
				m_HeadingFollow = 1.0f;
			if (m_MoveHeading < 0.0f)
				m_MoveHeading += 1.0f;
		}
	}
	else
		// 5. No player camera: the stick turns the facing.
		m_MoveHeading = Wrap01(Facing + m_MoveInputAngleSigned);

	// 6.
	if (m_MoveHeading >= 1.0f)
		m_MoveHeading = Wrap01(m_MoveHeading);

	// 7, 8. Relative angle, direction bits and world direction.
	if (bStrength)
	{
		m_MoveRelAngle = Wrap01(Facing - m_MoveHeading);
		m_MoveRelAngleSigned = WrapSigned(m_MoveRelAngle);
		m_MoveDirBits = DirBits(m_MoveRelAngle * 360.0f, m_MoveDirBits);
		m_MoveWorldDir = Forward * fp32(M_Cos(m_MoveRelAngle * TWOPI)) + SideAxis * fp32(M_Sin(m_MoveRelAngle * TWOPI));
	}
	else
		m_MoveDirBits = 0;

	// 9. Debug lines: the stick's direction and the world direction, 50 units from the
	// character (a zero direction draws nothing).
	if (pWorld && pWorld->World_GetWireContainer())
	{
		const CVec3Dfp32 Pos = pObj->m_Pos.GetRow(3);
		auto Line = [&](CVec3Dfp32 _Dir, uint32 _Color) {
			const fp32 Len = _Dir.Length();
			if (Len > 0.0f)
				pWorld->Debug_RenderWire(Pos, Pos + _Dir * (50.0f / Len), CPixel32(_Color), DEBUGWIRE_DURATION, false);
		};
		Line(StickDir, DEBUGWIRE_STICK);
		Line(m_MoveWorldDir, DEBUGWIRE_MOVEDIR);
	}
}

void CWO_Character_ClientData::AG_RefreshGlobalProperties(const CWAGI_Context* _pContext)
{
	if (!_pContext)
		return;
	Refresh_Target(_pContext);
	if (_pContext->m_pObj)
		RefreshMoveAngles(_pContext);
	RefreshInputQueue(_pContext);
	if (!_pContext->m_pObj)
		return;
	const CVec3Dfp32& v = _pContext->m_pObj->m_PhysVelocity;
	m_MoveVelX = v.k[0];
	m_MoveVelY = v.k[1];
	m_MoveSpeed = v.Length();
	m_MoveVelAngle = AngleOf(m_MoveVelX, -m_MoveVelY);
	m_MoveVelAngleSigned = WrapSigned(m_MoveVelAngle);
}

// ---------------------------------------------------------------------------------
// Refreshes
// ---------------------------------------------------------------------------------
namespace
{
// A bow with arrows held: what a press lock waits for.
bool HasBowAndArrows(CRPG_Object* _pRPG)
{
	CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(_pRPG);
	return pRPGChar && pRPGChar->HasBow() && pRPGChar->HasArrows();
}

void ReleasePressLock(CWO_Character_ClientData* _pCD)
{
	if (!_pCD->m_PressLock || HasBowAndArrows(_pCD->GetRPGObject()))
		return;
	_pCD->m_LastWeapon = _pCD->m_RestoreWeapon;
	_pCD->m_PressLock = 0;
	_pCD->m_PressedButton = 0;
	_pCD->AddGuiEvent(0x20000 | (_pCD->m_RestoreWeapon | 0x600));
}
} // namespace

void CWO_Character_ClientData::OnRefresh(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, const CFixedTime& _Time,
	fp32 _Step)
{
	if (!_pChar)
		return;
	// The clock's base follows the character's own tick.
	UpdateTimeScale(m_GameTime, 0.05f);
	// 1. Camera and mood of a player.
	if (m_iPlayer.Get() != -1)
	{
		const bool bSync = (_pChar->m_ClientFlags & 0x4080000) != 0;
		m_Camera.Update(CQuorvel_CameraContext(_pChar, _pWorld, _Time.GetTime()), bSync, 0);
		RefreshMood();
	}
	// 2. The pickup flag lasts its countdown.
	if (m_PickupPending.Get() && m_PickupCountdown == 0)
		m_PickupPending = uint8(0);
	if (m_PickupCountdown > 0)
		m_PickupCountdown--;
	// 3. Targeting: the opponents, the target's drop rules and measures, published.
	{
		const CWAGI_Context Context(_pChar, _pWorld, _Time, 1.0f);
		ServerRefresh_Target(&Context);
		Refresh_Target(&Context);
		m_iTarget = m_iCurTarget;
		m_iTargetIndicator = m_iIndicated;
	}
	// 4. The divine powers forget effects that are gone.
	{
		const CWAGI_Context Context(_pChar, _pWorld, _Time, _Step);
		m_DivinePowers.RefreshObjects(&Context);
	}
	ReleasePressLock(this);
	// 5. The width stays the one the keys gave: the per-mode widths are chosen by the
	// anim graph's mode layer.
	if (_pWorld && _pWorld->IsServer())
	{
		// 6. The physics type the anim graph asks for.
		const CWAGI_Context Context(_pChar, _pWorld, _Time, _Step);
		const int32 Const10 = m_AnimGraph.m_pInterface ? m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 10, int32(0)) : 0;
		const int Type = ChoosePhysType(_pChar->m_ClientFlags, Const10);
		CWorld_Server* pWServer = static_cast<CWorld_Server*>(_pWorld);
		const int iSelf = _pChar->m_iObject;
		if (Type >= 0)
			CWObject_Character::Char_SetPhysics(_pChar, _pWorld, pWServer, Type);
		if (pWServer->Object_Get(iSelf) != _pChar)
			return;
		const int Current = (_pChar->m_Data[CWObject_Character::DATA_CONTROL] >> 12) & 0xF;
		CWObject_Character::Char_SetPhysics(_pChar, _pWorld, pWServer, Current);
	}
}

void CWO_Character_ClientData::OnClientRefresh(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld,
	const CFixedTime& _Time)
{
	if (!_pChar)
		return;
	if (m_iPlayer.Get() != -1)
		if (CQuorvel_Camera* pServerCam = GetCameraRef(); pServerCam && pServerCam != &m_Camera)
		{
			try
			{
				m_Camera = *pServerCam;
			}
			catch (CCException&)
			{
				// The copy is a convenience for a local client; the refresh goes on.
			}
		}
	// The replicated target and indicator are the copy's working ones.
	const CWAGI_Context Context(_pChar, _pWorld, _Time, 0.05f);
	m_iCurTarget = m_iTarget;
	m_iIndicated = m_iTargetIndicator;
	Refresh_Target(&Context);
	ReleasePressLock(this);
	ClientRefresh_TargetIndicator(&Context);
	m_DivinePowers.RefreshObjects(&Context);
}
