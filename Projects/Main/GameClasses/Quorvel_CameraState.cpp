// The camera states' shared steps (the per-tick preparation, the camera step that
// pushes the eye out of walls and turns the view, the field of view) and the chase and
// point states.
#include "Quorvel_Camera.h"

#include "WAGI.h"
#include "WAGI_Context.h"
#include "WObjCore.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// Angles in these states are held in turns, so 0.25 is ninety degrees, and TWOPI converts them to
// and from radians. The field of view is in degrees and takes RAD2DEG.
const fp64 TWOPI = 2.0 * M_PI;
const fp64 RAD2DEG = 180.0 / M_PI;

CVec3Dfp32 Zero() { return CVec3Dfp32(0.0f, 0.0f, 0.0f); }

// Rounded to the nearest whole number (halves away from zero); a value outside the
// 64-bit range or not a number gives 0, so a broken goal cannot wrap the spring.
int64 RoundFixed(fp64 _x)
{
	// The test is a negated less-than because comparing with a not-a-number gives false; written
	// as >= it would let one through to llround.
	if (!(std::fabs(_x) < 4.0e18))
		return 0;
	return int64(std::llround(_x));
}
} // namespace

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
void CQuorvel_CameraState::SpringStep(fp32& _Value, fp32 _Goal, fp32& _Velocity, fp32 _k)
{
	// One step of a critically damped spring in whole numbers, the value held in 1/256000 and the
	// speed in 1/256. From rest at 0 with goal 1 and k 80, V becomes 6400 * 256000 / 1024 =
	// 1600000, P moves by 6250 and the value ends near 0.0244.
	int64 P = RoundFixed(fp64(_Value) * 256000.0);
	const int64 G = RoundFixed(fp64(_Goal) * 256000.0);
	int64 V = RoundFixed(fp64(_Velocity) * 256.0);
	// The fraction of k is dropped. A k of 0 leaves the speed as it is, so the value coasts on.
	const int64 k = int64(_k);
	// (-kV - k^2 (P - G) / 4) / 256 = (-4kV - k^2 (P - G)) / 1024, truncated toward zero.
	V += (-4 * k * V - k * k * (P - G)) / 1024;
	P += V >> 8;
	_Value = fp32(fp64(P) / 256000.0);
	_Velocity = fp32(fp64(V) / 256.0);
}

// Uses the horizontal part alone, so the length of _Dir does not matter: +X gives 0, +Y 0.25, -Y
// -0.25 and -X -0.5. The clamp keeps rounding in the division from handing acos a value just
// outside -1 to 1.
fp32 CQuorvel_CameraState::GetYawOf(const CVec3Dfp32& _Dir, fp32 _Fallback)
{
	const fp32 h = std::sqrt(_Dir.k[0] * _Dir.k[0] + _Dir.k[1] * _Dir.k[1]);
	// Straight up or down has no heading: the view keeps the one it has.
	if (!(h > 0.0f))
		return _Fallback;
	fp32 Yaw = fp32(std::acos(std::clamp(_Dir.k[0] / h, -1.0f, 1.0f)) / TWOPI);
	if (!(_Dir.k[1] > 0.0f))
		Yaw = -Yaw;
	return Yaw;
}

// _Dir must have unit length, as its z is taken directly as a sine. Up is negative: z = 1 gives
// -0.25.
fp32 CQuorvel_CameraState::GetPitchOf(const CVec3Dfp32& _Dir)
{
	return fp32(-std::asin(std::clamp(_Dir.k[2], -1.0f, 1.0f)) / TWOPI);
}

// ---------------------------------------------------------------------------------
// Base state
// ---------------------------------------------------------------------------------
CQuorvel_CameraState::CQuorvel_CameraState(const char* _pName) : m_Name(_pName), m_Direction(1), m_StartTime(0.0f) {}

// Keeps copies of the camera's points as they are on entry. The IsValid tests of the derived
// states compare the camera's later point with the copy, which is how a change of point is
// noticed.
void CQuorvel_CameraState::OnEnter(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	m_PointA = _pCam->m_CurPoint;
	m_PointB = _pCam->m_PrevPoint;
	m_Direction = 1;
	m_StartTime = _Context.m_GameTime;
}

// First half of a tick. Derived states call it before they move m_Pos and finish with
// UpdateCamera; called later, the previous values would already hold this tick's eye.
void CQuorvel_CameraState::Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_Camera& C = *_pCam;
	// The screen fades back in once a fade snap's time is up.
	if (_Context.m_pWorld && _Context.m_pWorld->IsServer() && _Context.m_GameTime >= C.m_EventTimer)
	{
		// Parking the timer at FLT_MAX disarms it, so the message is not sent again on the
		// following ticks.
		C.m_EventTimer = FLT_MAX;
		CQuorvel_Camera::SendFadeMessage(_Context, -300);
	}
	C.m_PrevPos = C.m_Pos;
	C.m_PrevAngles.k[0] = C.m_Angles.k[0];
	C.m_PrevAngles.k[1] = C.m_Angles.k[1];
	C.m_PrevFreeLook = C.m_FreeLook;
	C.m_PrevPushAmount = C.m_PushAmount;
	C.m_PrevPushAngle = C.m_PushAngle;
	// A fight drops the free-look input, so the goal below becomes zero and the offset springs
	// back to the centre.
	if (CQuorvel_Camera::GetCombatTarget(_Context))
		C.m_FreeLookInput = Zero();

	// Point A's limits are in degrees and become turns: a limit of 90 with an input of 0.5 gives
	// 0.125.
	CVec3Dfp32 Goal = Zero();
	if (m_PointA.IsValid())
		Goal = CVec3Dfp32(0.0f, fp32(m_PointA.m_FreeLookLR) * C.m_FreeLookInput.k[1] / 360.0f,
			fp32(m_PointA.m_FreeLookUD) * C.m_FreeLookInput.k[2] / 360.0f);
	if (C.IsFirstPerson())
	{
		// Clearing the speed too keeps an old swing from resuming once the spring runs again.
		C.m_FreeLook = C.m_PrevFreeLook = C.m_FreeLookVel = Zero();
		return;
	}
	// The spring works at a thousandfold scale. m_FreeLookVel stays at that scale between ticks;
	// only the offset is scaled back.
	CVec3Dfp32 Scaled = C.m_FreeLook * 1000.0f;
	CWObject_Character::Char_SpringStep(Scaled, C.m_FreeLookVel, Goal * 1000.0f, 100.0f);
	C.m_FreeLook = Scaled * (1.0f / 1000.0f);
}

void CQuorvel_CameraState::OnLeave(CQuorvel_Camera*, const CQuorvel_CameraContext&) {}

bool CQuorvel_CameraState::IsValid(CQuorvel_Camera*, const CQuorvel_CameraContext&) { return false; }

void CQuorvel_CameraState::GetPosition(CVec3Dfp32& _Pos, CQuorvel_Camera*, const CQuorvel_CameraContext& _Context)
{
	_Pos = _Context.m_pWorld ? _Context.m_pWorld->Object_GetPositionMatrix(m_PointA.m_iCameraObj).GetRow(3) : Zero();
}

fp32 CQuorvel_CameraState::GetSensitivity(const CQuorvel_CameraContext&) { return fp32(m_PointA.m_Sensitivity); }

// Second half of a tick; m_Pos must already hold this tick's eye. The push comes before the view,
// because the direction to the focus is taken from the pushed eye.
void CQuorvel_CameraState::UpdateCamera(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_Camera& C = *_pCam;
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	const bool bCombat = CQuorvel_Camera::GetCombatTarget(_Context) != 0;

	// 1. Safe-radius push of the eye away from the character.
	if (m_PointA.IsValid())
	{
		// In a fight the larger of the two radii counts, so the combat radius can widen the zone
		// but not shrink it.
		fp32 Radius = fp32(m_PointA.m_SafeRadius);
		if (bCombat && m_PointA.m_SafeRadius < m_PointA.m_CombatSafeRadius)
			Radius = fp32(m_PointA.m_CombatSafeRadius);
		const CVec3Dfp32 Target = C.GetTargetPos(_Context);
		const fp32 dx = C.m_Pos.k[0] - Target.k[0], dy = C.m_Pos.k[1] - Target.k[1];
		const fp32 L = std::sqrt(dx * dx + dy * dy);
		fp32 PushGoal = 0.0f, AngleGoal = 0.0f;
		if (L < Radius)
		{
			// With a radius of 100 and the eye 60 away on the level, the goal is 40, just enough
			// to reach the edge.
			PushGoal = Radius - L;
			// An eye right above the target has no direction of its own: it keeps the
			// push direction it has.
			if (L > 0.0f)
			{
				// The sign is the reverse of GetYawOf's, and the offset below negates the sine to
				// match. An eye on the +Y side gets -0.25, and the negated sine then points toward
				// +Y, away from the target.
				AngleGoal = fp32(std::acos(std::clamp(dx / L, -1.0f, 1.0f)) / TWOPI);
				if (dy > 0.0f)
					AngleGoal = -AngleGoal;
			}
			else
				AngleGoal = C.m_PushAngle;
			// Stops the push from swinging the long way round: from 0.45 to a goal of -0.45 is 0.9
			// of a turn, but after the shift to -0.55 only 0.1. The previous angle moves too, so
			// the difference between the two is kept.
			if (C.m_PrevPushAngle - AngleGoal > 0.5f)
			{
				C.m_PushAngle -= 1.0f;
				C.m_PrevPushAngle -= 1.0f;
			}
			else if (C.m_PrevPushAngle - AngleGoal < -0.5f)
			{
				C.m_PushAngle += 1.0f;
				C.m_PrevPushAngle += 1.0f;
			}
		}
		// With a push of at most a twentieth of the radius, a new direction hardly moves the eye,
		// so it is taken at once. A larger push turns by the spring.
		if (Radius * 0.05f >= C.m_PrevPushAmount)
		{
			C.m_PushAngle = AngleGoal;
			C.m_PushAngleVel = 0.0f;
		}
		else
			SpringStep(C.m_PushAngle, AngleGoal, C.m_PushAngleVel, 50.0f);
		SpringStep(C.m_PushAmount, PushGoal, C.m_PushAmountVel, 80.0f);
		if (C.m_PushAmount > 0.0f || C.m_PrevPushAmount > 0.0f)
		{
			const fp64 a = fp64(C.m_PushAngle) * TWOPI;
			const CVec3Dfp32 Offset(C.m_PushAmount * fp32(std::cos(a)), -C.m_PushAmount * fp32(std::sin(a)), 0.0f);
			CVec3Dfp32 Applied;
			C.AddPosSafeOffset(Applied, _Context, Offset);
			// The stored push is cut to the length AddPosSafeOffset hands back, so it cannot build
			// up beyond that while something blocks the eye.
			const fp32 Len = Applied.Length();
			C.m_PushAmount = std::min(C.m_PushAmount, Len);
			C.m_PrevPushAmount = std::min(C.m_PrevPushAmount, Len);
			C.m_PushAmountVel = std::min(C.m_PushAmountVel, 0.0f);
		}
	}

	// 2. Chase and focus.
	C.UpdateChasePos(_Context);
	C.UpdateFocusPos(_Context);

	// 3. The view toward the focus.
	CVec3Dfp32 d = C.m_FocusPos - C.m_Pos;
	// A focus at the eye itself, or a length that is not finite, gives no direction, and the view
	// keeps its angles. Dividing by the length also gives GetPitchOf its unit vector.
	const fp32 dLen = d.Length();
	fp32 ViewYaw = C.m_Angles.k[0], ViewPitch = C.m_Angles.k[1];
	if (dLen > 0.0f && std::isfinite(dLen))
	{
		d *= 1.0f / dLen;
		ViewYaw = GetYawOf(d, C.m_Angles.k[0]);
		ViewPitch = GetPitchOf(d);
	}

	// 4-6. Locked angles of the points (not in a fight), blended by the transition.
	const fp32 t = (C.m_pState == &C.m_StateTransition) ? C.m_StateTransition.GetProgress(_Context) : 1.0f;
	// Point B supplies the start of the blend and point A the end, each falling back to the view
	// toward the focus. Outside a transition t is 1, so only point A's locks count.
	fp32 YawFrom = ViewYaw, YawTo = ViewYaw, PitchFrom = ViewPitch, PitchTo = ViewPitch;
	if (!bCombat && pWorld)
	{
		auto Row = [&](const CQuorvel_CameraPoint& _P) { return pWorld->Object_GetPositionMatrix(_P.m_iCameraObj).GetRow(0); };
		if (m_PointB.IsValid() && (m_PointB.m_Flags & CQuorvel_CameraPoint::FLAGS_LOCKED_YAW))
			YawFrom = GetYawOf(Row(m_PointB), YawFrom);
		if (m_PointA.IsValid() && (m_PointA.m_Flags & CQuorvel_CameraPoint::FLAGS_LOCKED_YAW))
			YawTo = GetYawOf(Row(m_PointA), YawTo);
		if (m_PointB.IsValid() && (m_PointB.m_Flags & CQuorvel_CameraPoint::FLAGS_LOCKED_PITCH))
			PitchFrom = GetPitchOf(Row(m_PointB));
		if (m_PointA.IsValid() && (m_PointA.m_Flags & CQuorvel_CameraPoint::FLAGS_LOCKED_PITCH))
			PitchTo = GetPitchOf(Row(m_PointA));
	}
	const fp32 YawGoal = YawFrom + (YawTo - YawFrom) * t;
	const fp32 PitchGoal = PitchFrom + (PitchTo - PitchFrom) * t;
	// Shifts an angle by a turn so that the spring takes the short way: from 0.4 to -0.4 it first
	// becomes -0.6, leaving 0.2 to turn instead of 0.8.
	for (int i = 0; i < 2; i++)
	{
		const fp32 Goal = i ? PitchGoal : YawGoal;
		if (C.m_Angles.k[i] - Goal > 0.5f)
		{
			C.m_Angles.k[i] -= 1.0f;
			C.m_PrevAngles.k[i] -= 1.0f;
		}
		else if (C.m_Angles.k[i] - Goal < -0.5f)
		{
			C.m_Angles.k[i] += 1.0f;
			C.m_PrevAngles.k[i] += 1.0f;
		}
	}

	// 7-8. A reset jumps to the goals; otherwise two springs, of the previous and the
	// current point's sensitivity, blended by the transition's progress.
	if ((C.m_Flags & CQuorvel_Camera::FLAGS_RESET) || !m_PointA.IsValid())
	{
		// While point A is invalid, as in the chase state, each tick comes through here, so the
		// view follows the focus without a spring and UpdateFOV is not run.
		C.m_FOV = C.m_PrevFOV = C.m_TargetFOV;
		C.m_Angles.k[0] = C.m_PrevAngles.k[0] = YawGoal;
		C.m_Angles.k[1] = C.m_PrevAngles.k[1] = PitchGoal;
		C.m_FreeLook = C.m_PrevFreeLook = Zero();
		C.m_AngleVel[0] = C.m_AngleVel[1] = 0.0f;
		C.m_PrevPushAmount = 0.0f;
		C.m_PushAmountVel = 0.0f;
		C.m_FOVVel = 0.0f;
		C.m_Flags &= uint8(~CQuorvel_Camera::FLAGS_RESET);
		C.m_Flags |= CQuorvel_Camera::FLAGS_SNAPVIEW;
	}
	else
	{
		fp32 Yaw[2], YawVel[2], Pitch[2], PitchVel[2];
		const CQuorvel_CameraPoint* lpPoints[2] = {&C.m_PrevPoint, &C.m_CurPoint};
		for (int p = 0; p < 2; p++)
		{
			// Both springs start from the same angles and speeds and share the goals; only the
			// stiffness differs. With t at 1 the result is the current point's alone.
			Yaw[p] = C.m_Angles.k[0];
			YawVel[p] = C.m_AngleVel[0];
			Pitch[p] = C.m_Angles.k[1];
			PitchVel[p] = C.m_AngleVel[1];
			int e = lpPoints[p]->m_Sensitivity;
			if (C.m_PrevPushAmount > 0.0f)
				e += m_PointA.m_SafeRadSensAdd;
			// A sensitivity of 100 gives a k of 200. From 200 upward the angle is put straight on
			// its goal.
			if (e < 200)
			{
				SpringStep(Yaw[p], YawGoal, YawVel[p], fp32(2 * e));
				SpringStep(Pitch[p], PitchGoal, PitchVel[p], fp32(2 * e));
			}
			else
			{
				YawVel[p] = (YawGoal - Yaw[p]) * 1000.0f;
				Yaw[p] = YawGoal;
				PitchVel[p] = (PitchGoal - Pitch[p]) * 1000.0f;
				Pitch[p] = PitchGoal;
			}
		}
		C.m_Angles.k[0] = Yaw[0] + (Yaw[1] - Yaw[0]) * t;
		C.m_AngleVel[0] = YawVel[0] + (YawVel[1] - YawVel[0]) * t;
		C.m_Angles.k[1] = Pitch[0] + (Pitch[1] - Pitch[0]) * t;
		C.m_AngleVel[1] = PitchVel[0] + (PitchVel[1] - PitchVel[0]) * t;
		if (!(C.m_Flags & CQuorvel_Camera::FLAGS_FIXEDFOV))
			UpdateFOV(_pCam, _Context);
	}

	// 9. Whole turns off.
	for (int i = 0; i < 2; i++)
		if (std::fabs(C.m_Angles.k[i]) >= 1.0f)
		{
			C.m_Angles.k[i] -= std::trunc(C.m_Angles.k[i]);
			C.m_PrevAngles.k[i] -= std::trunc(C.m_PrevAngles.k[i]);
		}

	C.m_PosDelta = C.m_Pos - C.m_PrevPos;
	// The rail state's entry scan reads FRESH, so the flag has to last until the first camera step
	// is through.
	C.m_Flags &= uint8(~CQuorvel_Camera::FLAGS_FRESH);
}

void CQuorvel_CameraState::UpdateFOV(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_Camera& C = *_pCam;
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	CWO_Character_ClientData* pCD = CQuorvel_Camera::GetClientData(_Context);
	// The zoom goes before combat framing, and that before the point's own field of view. Only the
	// zoom stiffens the spring, from 30 to 300.
	fp32 k = 30.0f;
	fp32 Goal = fp32(m_PointA.m_FOV);
	const int iTarget = CQuorvel_Camera::GetCombatTarget(_Context);
	CWO_Character_ClientData* pTargetCD = iTarget ? CWObject_Character::GetClientData(pWorld->Object_GetCD(iTarget)) : nullptr;
	bool bZoom = false;
	if (pCD && pWorld)
	{
		const CWAGI_Context AGIContext(_Context.m_pChar, pWorld, CFixedTime(pWorld->GetGameTime()), 0.05f, 1);
		bZoom = pCD->m_AnimGraph.GetTokenStateConstantValueDef(AGIContext, 0, 9, int32(0)) == 1 && pCD->GetExtraState() == 4;
	}
	if (bZoom)
	{
		Goal = 20.0f;
		k = 300.0f;
	}
	else if (pTargetCD && (C.m_Flags & CQuorvel_Camera::FLAGS_COMBATFRAMING))
	{
		// Both fighters framed: the angle between them seen from the eye, half of each
		// fighter's size on either side, and the point's margin around the pair.
		const CVec3Dfp32 E = C.m_Pos;
		const CVec3Dfp32 CE = CQuorvel_Camera::GetCharPos(_Context) - E;
		const CVec3Dfp32 TE = pWorld->Object_GetPositionMatrix(iTarget).GetRow(3) - E;
		const fp64 dC = CE.Length(), dT = TE.Length();
		// For two fighters 200 from the eye, 60 degrees apart and 72 in size, each adds about 19.8
		// degrees; a combat offset of 20 adds 2 * 5.7, about 111 in all.
		const fp64 SizeC = std::max(pCD->m_PhysWidth.Get(), pCD->m_PhysHeight.Get());
		const fp64 SizeT = std::max(pTargetCD->m_PhysWidth.Get(), pTargetCD->m_PhysHeight.Get());
		fp64 Angle = 0.0;
		if (dC > 0.0 && dT > 0.0)
			Angle = std::acos(std::clamp(fp64(CE.Dot(TE)) / (dC * dT), -1.0, 1.0));
		fp64 Sum = Angle;
		// At zero distance the limit of atan, a quarter turn, is used instead of dividing by zero.
		Sum += (dC > 0.0) ? std::atan(SizeC / dC) : M_PI / 2.0;
		Sum += (dT > 0.0) ? std::atan(SizeT / dT) : M_PI / 2.0;
		const fp64 Mid = (dC + dT) / 2.0;
		Sum += 2.0 * ((Mid > 0.0) ? std::atan(fp64(m_PointA.m_CombatOffset) / Mid) : M_PI / 2.0);
		Goal = fp32(Sum * RAD2DEG);
	}
	C.m_TargetFOV = Goal;
	if (C.IsFirstPerson())
	{
		C.m_FOV = C.m_PrevFOV = Goal;
		C.m_FOVVel = 0.0f;
	}
	else
	{
		C.m_PrevFOV = C.m_FOV;
		SpringStep(C.m_FOV, Goal, C.m_FOVVel, k);
	}
	// Only m_FOV is limited here; m_TargetFOV keeps the goal as computed, even above 110.
	C.m_FOV = std::clamp(C.m_FOV, 20.0f, 110.0f);
}

// ---------------------------------------------------------------------------------
// Chase and point
// ---------------------------------------------------------------------------------
void CQuorvel_CameraState_Chase::OnEnter(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_CameraState::OnEnter(_pCam, _Context);
	// The chase starts at rest from where the eye already is, so taking over from another state
	// causes no jump.
	_pCam->m_ChasePos = _pCam->m_PrevChasePos = _pCam->m_Pos;
	_pCam->m_ChaseVel = Zero();
}

void CQuorvel_CameraState_Chase::Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_CameraState::Update(_pCam, _Context);
	// UpdateChasePos runs later, inside UpdateCamera, so the eye takes the chase position as it
	// stood before this tick's call.
	_pCam->m_Pos = _pCam->m_ChasePos;
	// Without a valid point A the push step is skipped, so a push left by an earlier state would
	// not run down by itself.
	_pCam->m_PushAmount = _pCam->m_PrevPushAmount = 0.0f;
	UpdateCamera(_pCam, _Context);
}

bool CQuorvel_CameraState_Chase::IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext&)
{
	return !m_PointA.IsValid() && !_pCam->m_CurPoint.IsValid();
}

void CQuorvel_CameraState_Point::Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	// Has to come first: it saves m_Pos as the previous position before GetCameraPos writes the
	// new one.
	CQuorvel_CameraState::Update(_pCam, _Context);
	m_PointA.GetCameraPos(_pCam->m_Pos, _pCam, _Context);
	UpdateCamera(_pCam, _Context);
}

bool CQuorvel_CameraState_Point::IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext&)
{
	const CQuorvel_CameraPoint& Cur = _pCam->m_CurPoint;
	return Cur.IsValid() && Cur.IsSame(m_PointA) && Cur.m_Type == CQuorvel_CameraPoint::TYPE_POINT &&
		   m_PointA.m_Type == CQuorvel_CameraPoint::TYPE_POINT;
}
