// The transition camera state: a timed move of the eye from where it was to where the
// next state puts it, along a spline both camera positions name, along a line for
// interpolating positions, or at once (a snap, covered by a short fade where the
// positions ask for one).
#include "Quorvel_Camera.h"

#include "Misc/MConsole_Write.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "XRCollisionInfo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
CVec3Dfp32 Zero() { return CVec3Dfp32(0.0f, 0.0f, 0.0f); }

bool Contains(const TList_Vector<int32>& _l, int32 _iObj)
{
	for (int i = 0; i < _l.Len(); i++)
		if (_l[i] == _iObj)
			return true;
	return false;
}

CVec3Dfp32 PathPos(const CQuorvel_CameraPoint& _Point, CWorld_PhysState* _pWorld, fp32 _Time)
{
	CMat4Dfp32 Mat;
	_Point.GetRenderMatrix(Mat, _pWorld, _Time, _pWorld ? _pWorld->GetGameTick() : 0);
	return Mat.GetRow(3);
}

// The merged interpolation time: B's when it is not the default 2.0, else A's; the
// larger when neither is the default.
fp32 MergeInterpolTime(fp32 _A, fp32 _B)
{
	// A value of 2.0 counts as not set, so 0.5 against 2.0 gives 0.5 although it is the smaller,
	// while 0.5 against 1.5 gives 1.5.
	if (_B != 2.0f && _A != 2.0f)
		return std::max(_A, _B);
	return (_B != 2.0f) ? _B : _A;
}

// The merged blend sensitivity: the larger of the values that are set (not 100).
uint8 MergeBlendSensitivity(uint8 _A, uint8 _B)
{
	if (_A != 100 && _B != 100)
		return std::max(_A, _B);
	if (_A != 100)
		return _A;
	return _B;
}
} // namespace

CQuorvel_CameraState_Transition::CQuorvel_CameraState_Transition()
	: CQuorvel_CameraState("TRANSITION"), m_FadeTime(0.0f), m_NextState(CQuorvel_Camera::STATE_CHASE), m_iSpline(-1),
	  m_Cursor(0.0f), m_Length(0.0f), m_LinearCursor(0.0f), m_Total(0.0f), m_bOneWay(false), m_bSmooth(false),
	  m_TargetPos(Zero()), m_EntryEye(Zero()), m_LeadIn(0.0f), m_LeadOut(0.0f), m_StartTangent(Zero()),
	  m_EndTangent(Zero()), m_FOVEntry(90.0f), m_FOVA(90.0f), m_Speed(1.0f), m_EntryMove(Zero())
{
}

// Leads and length are in path time and m_Speed is path time per unit of game time, so the
// quotient is the game time the whole move takes. A plain cut has all three at 0.
fp32 CQuorvel_CameraState_Transition::GetDuration() const
{
	if (m_Speed == 0.0f)
		return 0.0f;
	return (m_LeadIn + m_LeadOut + m_Length) / m_Speed;
}

fp32 CQuorvel_CameraState_Transition::GetProgress(const CQuorvel_CameraContext& _Context) const
{
	// A duration of 0 counts as complete. The result can pass 1; Update clamps its own value.
	const fp32 Duration = GetDuration();
	if (!(Duration > 0.0f))
		return 1.0f;
	return (_Context.m_GameTime - m_StartTime) / Duration;
}

fp32 CQuorvel_CameraState_Transition::GetSensitivity(const CQuorvel_CameraContext& _Context)
{
	// m_PointA is where the move goes and m_PointB where it comes from, so progress 0 gives B's
	// value and 1 gives A's: 100 at B and 50 at A give 75 halfway.
	return fp32(m_PointB.m_Sensitivity) + (fp32(m_PointA.m_Sensitivity) - fp32(m_PointB.m_Sensitivity)) * GetProgress(_Context);
}

bool CQuorvel_CameraState_Transition::IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext&)
{
	if (m_PointA.IsSame(_pCam->m_CurPoint))
		return true;
	// Here the camera has just gone back to B. A spline move stays valid then, because Update can
	// run it backward; a move without a valid transition point does not.
	return _pCam->m_CurPoint.IsSame(m_PointB) && m_PointA.IsSame(_pCam->m_PrevPoint) && m_TransitionPoint.IsValid();
}

bool CQuorvel_CameraState_Transition::IsDone(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	if (!IsValid(_pCam, _Context))
		return false;
	if (GetProgress(_Context) >= 1.0f)
		return true;
	// The cursor counts path time with 0 at the start of the path. With a lead-in of 2, a lead-out
	// of 1 and a length of 10 it runs from -2 up to 11 going forward, and from 12 down to -1 going
	// backward.
	if (m_Direction == 1 && m_Cursor >= m_LeadOut + m_Length)
		return true;
	if (m_Direction == -1 && m_Cursor <= -m_LeadOut)
		return true;
	return false;
}

void CQuorvel_CameraState_Transition::Finish(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_Camera& C = *_pCam;
	if (m_PointA.IsValid() && m_PointA.m_Type == CQuorvel_CameraPoint::TYPE_RAIL)
	{
		// The rail percentage jumps to its goal before GetCameraPos is called, so the target is
		// taken with the rail at its goal and not on the way there.
		C.m_RailPercent = C.m_RailGoal;
		C.m_RailPercentVel = 0.0f;
		m_PointA.GetCameraPos(m_TargetPos, _pCam, _Context);
	}
	C.m_Flags |= CQuorvel_Camera::FLAGS_RESET;
	C.m_Pos = C.m_PrevPos = m_TargetPos;
}

void CQuorvel_CameraState_Transition::OnLeave(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	// A cut has both values at 0 and a faded snap has both at 0.3, so these are finished here. A
	// real move has a fade time of 0 and a length above it, and keeps its eye position.
	if (!(m_Length > m_FadeTime))
		Finish(_pCam, _Context);
}

void CQuorvel_CameraState_Transition::ChooseNextState(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	if (m_PointA.IsValid() && m_PointA.m_Type == CQuorvel_CameraPoint::TYPE_RAIL)
	{
		m_NextState = CQuorvel_Camera::STATE_RAIL;
		// The rail state is entered while the transition still runs, because Update already drives
		// its percentage and position. Both callers have reset the rail percentage to -1 by then.
		_pCam->m_StateRail.OnEnter(_pCam, _Context);
	}
	else if (m_PointA.IsValid() && m_PointA.m_Type == CQuorvel_CameraPoint::TYPE_POINT)
		m_NextState = CQuorvel_Camera::STATE_POINT;
	else
		m_NextState = CQuorvel_Camera::STATE_CHASE;
}

int CQuorvel_CameraState_Transition::SearchSpline(CQuorvel_Camera*, const CQuorvel_CameraContext& _Context,
	CQuorvel_CameraPosInterface* _pA, CQuorvel_CameraPosInterface* _pB)
{
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	const TList_Vector<int32>& lB = _pB->CameraPos_GetSplines();
	const TList_Vector<int32>& lA = _pA->CameraPos_GetSplines();
	fp32 BestDist = FLT_MAX;
	int iSpline = -1;
	for (int i = 0; i < lB.Len(); i++)
		for (int j = 0; j < lA.Len(); j++)
		{
			const int32 iS = lB[i];
			if (iS == -1 || lA[j] != iS)
				continue;
			CQuorvel_CameraPosInterface* pS = CQuorvel_CameraPosInterface::Get(pWorld, iS);
			if (!pS)
				continue;
			const CQuorvel_CameraPoint& S = pS->CameraPos_GetPoint();
			const CVec3Dfp32 P0 = PathPos(S, pWorld, 0.0f);
			const CVec3Dfp32 P1 = PathPos(S, pWorld, S.m_PathLength);
			const fp32 d0 = (m_EntryEye - P0).Length(), d1 = (m_EntryEye - P1).Length();
			const bool bEntryP1 = d1 < d0;
			const CVec3Dfp32& EntryEnd = bEntryP1 ? P1 : P0;
			const CVec3Dfp32& ExitEnd = bEntryP1 ? P0 : P1;
			// Both straight leads, from the eye to the entry end and from the target to the exit
			// end, must be free of obstacles, or the spline is passed over.
			if (CQuorvel_Camera::IntersectLine(pWorld, m_EntryEye, EntryEnd, nullptr) ||
				CQuorvel_Camera::IntersectLine(pWorld, m_TargetPos, ExitEnd, nullptr))
				continue;
			const bool bActivated = S.m_ActivationCountdown != 0;
			// A spline whose activation countdown is not 0 skips the distance test. Once accepted
			// it sets BestDist to 0, a value that a plain distance cannot undercut.
			if (!bActivated && !(std::min(d0, d1) < BestDist))
				continue;
			if (bEntryP1)
			{
				m_bOneWay = (S.m_Flags & CQuorvel_CameraPoint::FLAGS_ONE_WAY) != 0;
				BestDist = d1;
				if (m_bOneWay)
					continue;
				m_Direction = -1;
			}
			else
			{
				m_Direction = 1;
				BestDist = d0;
			}
			if (bActivated)
				BestDist = 0.0f;
			iSpline = iS;
		}
	return iSpline;
}

void CQuorvel_CameraState_Transition::SetupSpline(CQuorvel_Camera*, const CQuorvel_CameraContext& _Context)
{
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	const CQuorvel_CameraPoint& T = m_TransitionPoint;
	m_Length = T.m_PathLength;
	m_bSmooth = (T.m_Flags & CQuorvel_CameraPoint::FLAGS_TRANS_SMOOTH) != 0;
	const CVec3Dfp32 P0 = PathPos(T, pWorld, 0.0f);
	const CVec3Dfp32 P1 = PathPos(T, pWorld, m_Length);
	m_Direction = ((m_EntryEye - P0).Length() > (m_EntryEye - P1).Length()) ? -1 : 1;
	if (m_Length > 0.0f)
	{
		// The speed at each end is measured over a tenth of the path. The test above keeps this
		// step above 0, as it is a divisor below.
		const fp32 k = 0.1f * m_Length;
		const bool bForward = m_Direction == 1;
		// The entry end and the path a step further in; the exit end and a step back.
		const CVec3Dfp32 EntryEnd = bForward ? P0 : P1;
		const CVec3Dfp32 EntryIn = PathPos(T, pWorld, bForward ? k : m_Length - k);
		const CVec3Dfp32 ExitEnd = bForward ? P1 : P0;
		const CVec3Dfp32 ExitIn = PathPos(T, pWorld, bForward ? m_Length - k : k);
		// Both vectors point from a path end into the path, so m_EndTangent points against the
		// direction of travel.
		const CVec3Dfp32 vIn = EntryIn - EntryEnd, vOut = ExitIn - ExitEnd;
		const fp32 lIn = vIn.Length(), lOut = vOut.Length();
		// A path that stands still at an end has no direction or speed there: no lead.
		m_StartTangent = (lIn > 0.0f) ? vIn * (1.0f / lIn) : Zero();
		m_EndTangent = (lOut > 0.0f) ? vOut * (1.0f / lOut) : Zero();
		const fp32 SpeedIn = lIn / k, SpeedOut = lOut / k;
		// A lead is a distance turned into path time at the speed of its path end, so lead and
		// path meet at about the same pace. If the step is 1 and covers 50 units, an eye 100 units
		// away gets a lead-in of 2.
		m_LeadIn = (SpeedIn > 0.0f) ? (EntryEnd - m_EntryEye).Length() / SpeedIn : 0.0f;
		m_LeadOut = (SpeedOut > 0.0f) ? (ExitEnd - m_TargetPos).Length() / SpeedOut : 0.0f;
	}
	const fp32 Time = (T.m_TransTime != 0.0f) ? T.m_TransTime : m_PointB.m_TransTime;
	// A time of 0 means none is set, and m_Speed keeps the 1 from OnEnter. Leads of 2 and 1 with a
	// length of 10 over a time of 6.5 give speed 2, and GetDuration returns 6.5 again.
	if (Time != 0.0f)
		m_Speed = (m_LeadIn + m_LeadOut + m_Length) / Time;
	m_Cursor = (m_Direction == -1) ? m_LeadIn + m_Length : -m_LeadIn;
}

void CQuorvel_CameraState_Transition::Snap(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	m_TransitionPoint.m_PathLength = 0.0f;
	// With all three at 0 the duration is 0 and the progress 1. OnEnter can still add a fade
	// afterwards, since that step looks for a length of 0.
	m_LeadIn = m_Length = m_LeadOut = 0.0f;
	if (_Context.m_pWorld && _Context.m_pWorld->IsServer())
		ConsoleWrite(CStr("WARNING: Invalid transition between %s and %s: Collision with world or char! Making snap instead...",
			CQuorvel_Camera::GetObjectName(_Context.m_pWorld, m_PointB.m_iCameraObj).Str(),
			CQuorvel_Camera::GetObjectName(_Context.m_pWorld, m_PointA.m_iCameraObj).Str()));
	Finish(_pCam, _Context);
}

void CQuorvel_CameraState_Transition::OnEnter(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_Camera& C = *_pCam;
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	const bool bServer = pWorld && pWorld->IsServer();

	// 1. Start from scratch.
	CQuorvel_CameraState::OnEnter(_pCam, _Context);
	// Starting 0.05 in the past gives the move some progress from the outset: one that lasts 0.5
	// is already a tenth done.
	m_StartTime = _Context.m_GameTime - 0.05f;
	m_FadeTime = 0.0f;
	// Only the server clears this point, because only the server fills it again below. Elsewhere
	// it must keep its value, as the transition is read from it in step 5.
	if (bServer)
		C.m_TransPoint.SetDefaults();
	C.m_PushAmount = C.m_PushAngle = C.m_PrevPushAmount = C.m_PrevPushAngle = 0.0f;
	C.m_PushAmountVel = C.m_PushAngleVel = 0.0f;
	m_TransitionPoint.SetDefaults();
	m_Cursor = m_LinearCursor = m_Total = m_Length = m_LeadIn = m_LeadOut = 0.0f;
	m_bOneWay = m_bSmooth = false;
	m_StartTangent = m_EndTangent = Zero();
	m_iSpline = -1;
	m_FOVEntry = C.m_FOV;
	m_FOVA = fp32(m_PointA.m_FOV);
	m_Speed = 1.0f;
	C.m_RailPercent = C.m_RailGoal = -1.0f;
	C.m_RailPercentVel = 0.0f;
	m_EntryMove = C.m_PosDelta;
	// Cleared before the steps below, since Snap can set it again through Finish.
	C.m_Flags &= uint8(~CQuorvel_Camera::FLAGS_RESET);

	// 2-3. The successor, the entry eye and where the eye ends.
	ChooseNextState(_pCam, _Context);
	// Taken before Snap can overwrite C.m_Pos and before the spline search, which measures from
	// it.
	m_EntryEye = C.m_Pos;
	if (m_PointA.IsValid())
		m_PointA.GetCameraPos(m_TargetPos, _pCam, _Context);
	else
		m_TargetPos = C.m_ChasePos;

	// 4. The spline both positions name, or a line between interpolating positions.
	CQuorvel_CameraPosInterface* pB = bServer ? CQuorvel_CameraPosInterface::Get(pWorld, m_PointB.m_iCameraObj) : nullptr;
	CQuorvel_CameraPosInterface* pA = bServer ? CQuorvel_CameraPosInterface::Get(pWorld, m_PointA.m_iCameraObj) : nullptr;
	if (pA && pB)
	{
		const bool bSkip = Contains(pB->CameraPos_GetSplineExclusions(), m_PointA.m_iCameraObj);
		m_iSpline = bSkip ? -1 : SearchSpline(_pCam, _Context, pA, pB);
		CQuorvel_CameraPosInterface* pS = (m_iSpline != -1) ? CQuorvel_CameraPosInterface::Get(pWorld, m_iSpline) : nullptr;
		if (pS)
			C.m_TransPoint = pS->CameraPos_GetPoint();
		else
		{
			m_iSpline = -1;
			const bool bBothAll = (m_PointA.m_Flags & CQuorvel_CameraPoint::FLAGS_INTERPOLATE_ALL) &&
								  (m_PointB.m_Flags & CQuorvel_CameraPoint::FLAGS_INTERPOLATE_ALL);
			const bool bListed = Contains(pB->CameraPos_GetInterpolation(), m_PointA.m_iCameraObj);
			// B's list turns the general rule round: when both points interpolate with all, a
			// listed A is the exception and gets no line; otherwise a listed A is the one that
			// gets it.
			if (bBothAll != bListed)
			{
				// A line has no path, so the path length of the point carries its duration, with
				// m_Speed left at 1.
				C.m_TransPoint.m_PathLength = MergeInterpolTime(m_PointA.m_InterpolTime, m_PointB.m_InterpolTime);
				C.m_TransPoint.m_Sensitivity = MergeBlendSensitivity(m_PointA.m_BlendSensitivity, m_PointB.m_BlendSensitivity);
			}
		}
	}

	// 5-8. Spline leads, the line's length, or a snap.
	m_TransitionPoint = C.m_TransPoint;
	if (m_TransitionPoint.IsValid())
		SetupSpline(_pCam, _Context);
	else if (m_PointA.IsValid() && m_PointB.IsValid())
	{
		m_Length = m_TransitionPoint.m_PathLength;
		if (bServer && m_Length > 0.0f && CQuorvel_Camera::IntersectLine(pWorld, m_EntryEye, m_TargetPos, nullptr))
			Snap(_pCam, _Context);
	}
	else if (m_PointA.IsValid())
		m_Length = 0.0f;

	// 9. A cut that the positions ask to cover with a fade.
	if (m_Length == 0.0f && C.m_PrevPoint.IsValid())
	{
		if (bServer)
		{
			if (pB && Contains(pB->CameraPos_GetFadeSnap(), m_PointA.m_iCameraObj))
			{
				C.m_EventTimer = _Context.m_GameTime + 0.3f;
				CQuorvel_Camera::SendFadeMessage(_Context, 300);
				C.m_TransPoint.m_Flags |= CQuorvel_CameraPoint::FLAGS_FADE;
				// Equal values give a duration of 0.3 but still fail the test m_Length >
				// m_FadeTime, so Update moves no eye along a line and OnLeave finishes the cut.
				m_FadeTime = m_Length = 0.3f;
			}
		}
		else if (!m_TransitionPoint.IsValid() && (C.m_TransPoint.m_Flags & CQuorvel_CameraPoint::FLAGS_FADE))
			m_FadeTime = m_Length = 0.3f;
	}
	m_Total = m_LeadOut + m_LeadIn + m_Length;
}

CVec3Dfp32 CQuorvel_CameraState_Transition::GetSplinePos(CQuorvel_Camera*, const CQuorvel_CameraContext& _Context)
{
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	const fp32 u = m_Cursor;
	CVec3Dfp32 Pos;
	// The lead piece the eye is on: 1 lead-in, 2 lead-out, 0 the spline itself.
	int Piece = 0;
	fp32 f = 0.0f;
	CVec3Dfp32 SplineEnd, Far;
	if (m_Direction == 1 && u < 0.0f && m_LeadIn > 0.0f)
	{
		Piece = 1;
		// f is 0 at the path end and 1 at the far end of the lead. With a lead-in of 2, a cursor
		// of -0.5 gives 0.25, a quarter of the way back to the entry eye.
		f = -u / m_LeadIn;
		SplineEnd = PathPos(m_TransitionPoint, pWorld, 0.0f);
		Far = m_EntryEye;
	}
	else if (m_Direction == 1 && u > m_Length && m_LeadOut > 0.0f)
	{
		Piece = 2;
		f = (u - m_Length) / m_LeadOut;
		SplineEnd = PathPos(m_TransitionPoint, pWorld, m_Length);
		Far = m_TargetPos;
	}
	else if (m_Direction == -1 && u > m_Length && m_LeadIn > 0.0f)
	{
		Piece = 1;
		f = (u - m_Length) / m_LeadIn;
		SplineEnd = PathPos(m_TransitionPoint, pWorld, m_Length);
		Far = m_EntryEye;
	}
	else if (m_Direction == -1 && u < 0.0f && m_LeadOut > 0.0f)
	{
		Piece = 2;
		f = -u / m_LeadOut;
		SplineEnd = PathPos(m_TransitionPoint, pWorld, 0.0f);
		Far = m_TargetPos;
	}
	if (!Piece)
		return PathPos(m_TransitionPoint, pWorld, std::clamp(u, 0.0f, m_Length));
	Pos = SplineEnd + (Far - SplineEnd) * f;

	// A smooth transition bends the lead toward the spline's own direction.
	if (m_bSmooth)
	{
		const CVec3Dfp32 Seg = SplineEnd - Far;
		const fp32 SegLen = Seg.Length();
		const CVec3Dfp32& T = (Piece == 1) ? m_StartTangent : m_EndTangent;
		if (SegLen > 0.0f)
		{
			const fp32 Along = std::fabs(T.Dot(Seg) / SegLen);
			// The sine is 0 at both ends of the lead, so the bend begins and ends without a jump,
			// and 1 - Along removes it where the lead already runs parallel to the path. A lead of
			// 100 at a right angle is pushed 50 away from the path at f = 0.5.
			const CVec3Dfp32 Bend = T * (-SegLen / 2.0f * (1.0f - Along) * fp32(std::sin(M_PI * f)));
			const fp32 BendLen = Bend.Length();
			if (BendLen > 0.0f)
			{
				CCollisionInfo Info;
				// The probe reaches 32 units past the bend. On a hit the bend, not the longer
				// probe, is scaled by m_Time: a bend of 50 with time 0.5 moves the eye 25.
				const CVec3Dfp32 p1 = Pos + Bend * ((BendLen + 32.0f) / BendLen);
				if (CQuorvel_Camera::IntersectLine(pWorld, Pos, p1, &Info) && Info.m_bIsValid)
					Pos += Bend * Info.m_Time;
				else
					Pos += Bend;
			}
		}
	}
	return Pos;
}

void CQuorvel_CameraState_Transition::Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_Camera& C = *_pCam;
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	CQuorvel_CameraState::Update(_pCam, _Context);

	// 2. The player went back: the transition runs backward from where the eye is.
	if (m_PointA.IsSame(C.m_PrevPoint) && m_PointB.IsSame(C.m_CurPoint))
	{
		m_PointA = C.m_CurPoint;
		m_PointB = C.m_PrevPoint;
		if (m_PointA.IsValid() && m_PointA.m_Type == CQuorvel_CameraPoint::TYPE_RAIL)
		{
			C.m_RailPercent = C.m_RailGoal = -1.0f;
			C.m_RailPercentVel = 0.0f;
		}
		ChooseNextState(_pCam, _Context);
		if (m_TransitionPoint.IsValid())
		{
			const fp32 Duration = GetDuration();
			const fp32 Elapsed = _Context.m_GameTime - m_StartTime;
			std::swap(m_EntryEye, m_TargetPos);
			m_Direction = int8(-m_Direction);
			// The time already spent becomes the time left: 1 of 4 gone puts the start 3 back. The
			// easing is symmetric, so with the leads swapped the cursor comes out where it was and
			// the eye does not jump.
			m_StartTime = _Context.m_GameTime - (Duration - Elapsed);
			std::swap(m_LeadIn, m_LeadOut);
			std::swap(m_StartTangent, m_EndTangent);
			std::swap(m_FOVEntry, m_FOVA);
		}
		else
			OnEnter(_pCam, _Context);
	}

	// 3-4. Where the eye ends.
	if (m_PointA.IsValid() && m_PointA.m_Type == CQuorvel_CameraPoint::TYPE_RAIL)
	{
		C.m_StateRail.UpdatePercent(_pCam, _Context, false);
		C.m_StateRail.UpdateRailPos(_pCam, _Context);
	}
	if (m_PointA.IsValid())
		m_PointA.GetCameraPos(m_TargetPos, _pCam, _Context);
	else
		m_TargetPos = C.m_ChasePos;

	// 5. The cursors, eased and linear.
	const fp32 Duration = GetDuration();
	const fp32 b = (Duration > 0.0f) ? std::clamp((_Context.m_GameTime - m_StartTime) / Duration, 0.0f, 1.0f) : 1.0f;
	// Half a cosine wave makes the move slow at both ends: b of 0.25 gives about 0.15, and 0.5
	// gives 0.5.
	const fp32 s = fp32((1.0 - std::cos(M_PI * fp64(b))) / 2.0);
	if (m_Direction == -1)
	{
		m_Cursor = m_LeadIn + m_Length - Duration * s * m_Speed;
		m_LinearCursor = m_LeadIn + m_Length - Duration * b * m_Speed;
	}
	else
	{
		// Duration times m_Speed is the whole run in path time. With leads of 2 and 1 and a length
		// of 10, halfway is 6.5 - 2 = 4.5.
		m_Cursor = Duration * s * m_Speed - m_LeadIn;
		m_LinearCursor = Duration * b * m_Speed - m_LeadIn;
	}

	// 6-7. The eye on the spline, or along the line.
	if (m_TransitionPoint.IsValid())
		C.m_Pos = GetSplinePos(_pCam, _Context);
	else if (m_Length > m_FadeTime)
	{
		// The trace starts at the eye's present position, not at m_EntryEye, and goes 32 units
		// past the target, so a distance of 100 is traced as 132.
		const CVec3Dfp32 v = m_TargetPos - C.m_Pos;
		const fp32 l = v.Length();
		const CVec3Dfp32 p1 = (l > 0.0f) ? m_TargetPos + v * (32.0f / l) : m_TargetPos;
		if (CQuorvel_Camera::IntersectLine(pWorld, C.m_Pos, p1, nullptr))
		{
			if (pWorld && pWorld->IsServer())
				ConsoleWrite(CStr("WARNING: Linear interpolation between %s and %s: Collision with world or char! Making snap instead...",
					CQuorvel_Camera::GetObjectName(pWorld, m_PointB.m_iCameraObj).Str(),
					CQuorvel_Camera::GetObjectName(pWorld, m_PointA.m_iCameraObj).Str()));
			Finish(_pCam, _Context);
		}
		else
			C.m_Pos = m_EntryEye + (m_TargetPos - m_EntryEye) * (m_Cursor / m_Length);
	}

	// 8. The old motion carries on and dies out over the first half.
	if (m_Total > 0.0f && m_Speed != 0.0f)
	{
		// Going forward, Run starts at 0. With a total of 2 and speed 1, Run 0.5 gives weight 0.5
		// and an offset of 5 times m_EntryMove; from Run 1 on the weight is 0.
		const fp32 Run = m_LeadIn + m_LinearCursor;
		const fp32 w = std::clamp(1.0f - Run * m_Speed / (m_Total / 2.0f), 0.0f, 1.0f);
		CVec3Dfp32 Applied;
		C.AddPosSafeOffset(Applied, _Context, m_EntryMove * (20.0f * w * Run / m_Speed));
	}

	// 9-10.
	if (IsDone(_pCam, _Context))
		C.m_Pos = m_TargetPos;
	if (m_Length > m_FadeTime)
		UpdateCamera(_pCam, _Context);
}
