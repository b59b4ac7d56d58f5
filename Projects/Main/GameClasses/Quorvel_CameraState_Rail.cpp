// The rail camera state: the eye rides the current point's keyframed path at a place
// chosen from where the character stands, smoothed toward that goal.
#include "Quorvel_Camera.h"

#include "MRTC_Misc.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void CQuorvel_CameraState_Rail::OnEnter(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	// Sets m_PointA, which UpdatePercent reads below.
	CQuorvel_CameraState::OnEnter(_pCam, _Context);
	// -1 marks a place not chosen yet. When both values are set the eye keeps its place on the
	// path; otherwise the server measures one, and a client starts from the replicated percentage.
	if (_pCam->m_RailPercent != -1.0f && _pCam->m_RailGoal != -1.0f)
		return;
	if (_Context.m_pWorld && _Context.m_pWorld->IsServer())
		UpdatePercent(_pCam, _Context, true);
	else if (CWO_Character_ClientData* pCD = CQuorvel_Camera::GetClientData(_Context))
	{
		// A peer's value that is no number stays unplaced: the scan places the goal.
		const fp32 Replicated = pCD->m_RailCameraPercent.Get();
		_pCam->m_RailPercent = _pCam->m_RailGoal = std::isfinite(Replicated) ? Replicated : -1.0f;
	}
}

void CQuorvel_CameraState_Rail::Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context)
{
	// The order matters: the goal is chosen, the percentage springs toward it, the eye is placed
	// from the percentage, and then UpdateCamera pushes and turns. GetPosition replaces m_Pos
	// entirely, so last tick's push does not add up.
	CQuorvel_CameraState::Update(_pCam, _Context);
	UpdatePercent(_pCam, _Context, false);
	UpdateRailPos(_pCam, _Context);
	GetPosition(_pCam->m_Pos, _pCam, _Context);
	UpdateCamera(_pCam, _Context);
}

void CQuorvel_CameraState_Rail::OnLeave(CQuorvel_Camera*, const CQuorvel_CameraContext& _Context)
{
	// Withdraws a trigger's request, which would otherwise override the goal of the next rail as
	// well.
	if (CWO_Character_ClientData* pCD = CQuorvel_Camera::GetClientData(_Context))
		pCD->m_RailCameraRequest = -1.0f;
}

bool CQuorvel_CameraState_Rail::IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext&)
{
	const CQuorvel_CameraPoint& Cur = _pCam->m_CurPoint;
	return Cur.IsValid() && Cur.IsSame(m_PointA) && Cur.m_Type == CQuorvel_CameraPoint::TYPE_RAIL &&
		   m_PointA.m_Type == CQuorvel_CameraPoint::TYPE_RAIL;
}

void CQuorvel_CameraState_Rail::GetPosition(CVec3Dfp32& _Pos, CQuorvel_Camera* _pCam,
	const CQuorvel_CameraContext& _Context)
{
	const CQuorvel_CameraPoint& Cur = _pCam->m_CurPoint;
	CMat4Dfp32 Mat;
	// The percentage is a fraction of the path's length in time: 0.25 on a path of length 8 reads
	// the key position at time 2.
	Cur.GetRenderMatrix(Mat, _Context.m_pWorld, Cur.m_PathLength * _pCam->m_RailPercent,
		_Context.m_pWorld ? _Context.m_pWorld->GetGameTick() : 0);
	_Pos = Mat.GetRow(3);
}

void CQuorvel_CameraState_Rail::UpdateRailPos(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext&)
{
	CQuorvel_Camera& C = *_pCam;
	// A trigger's request can lie beyond the path: time 12 on a length of 10 gives 1.2, which is
	// cut to 1 here.
	C.m_RailGoal = std::isfinite(C.m_RailGoal) ? std::clamp(C.m_RailGoal, 0.0f, 1.0f) : 0.0f;
	if (!std::isfinite(C.m_RailPercent))
		C.m_RailPercent = C.m_RailGoal;
	if (C.IsFirstPerson())
	{
		C.m_RailPercent = C.m_RailGoal;
		C.m_RailPercentVel = 0.0f;
	}
	else
		SpringStep(C.m_RailPercent, C.m_RailGoal, C.m_RailPercentVel, fp32(std::min<int>(m_PointA.m_RailSpeed, 200)));
	C.m_RailPercent = std::clamp(C.m_RailPercent, 0.0f, 1.0f);
}

fp32 CQuorvel_CameraState_Rail::GetMeasure(const CQuorvel_CameraPoint& _Path, fp32 _PathTime, const CVec3Dfp32& _Pos,
	const CQuorvel_CameraContext& _Context)
{
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	const int Tick = pWorld ? pWorld->GetGameTick() : 0;
	CMat4Dfp32 Mat;
	_Path.GetRenderMatrix(Mat, pWorld, _PathTime, Tick);
	// When the path has a rail distance and no height map flag, its point is moved to the height
	// of _Pos, so only the horizontal distance is measured.
	CVec3Dfp32 R = Mat.GetRow(3);
	if (!(_Path.m_Flags & CQuorvel_CameraPoint::FLAGS_RAIL_HEIGHTMAP) && _Path.m_RailDistance != 0)
		R.k[2] = _Pos.k[2];
	const CVec3Dfp32 v = R - _Pos;
	fp32 Factor = 1.0f;
	if (m_RailPoint.IsValid() && (m_RailPoint.m_Flags & CQuorvel_CameraPoint::FLAGS_RAIL_DIMENSION))
	{
		CMat4Dfp32 M0, M1;
		m_RailPoint.GetRenderMatrix(M0, pWorld, 0.0f, Tick);
		m_RailPoint.GetRenderMatrix(M1, pWorld, m_RailPoint.m_PathLength, Tick);
		// A dimension rail weights the squared distance by the cosine between the offset and the
		// line from its start to its end. An offset of (30, 40, 0) against a line along X gives
		// 2500 * 0.6 = 1500; one square to the line gives 0.
		const CVec3Dfp32 Dir = M1.GetRow(3) - M0.GetRow(3);
		const fp32 l = v.Length() * Dir.Length();
		Factor = (l > 0.0f) ? std::fabs(v.Dot(Dir) / l) : 1.0f;
	}
	return v.LengthSqr() * Factor;
}

void CQuorvel_CameraState_Rail::UpdatePercent(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context,
	bool _bInitial)
{
	CQuorvel_Camera& C = *_pCam;
	// Copied before any measuring, because GetMeasure reads m_RailPoint for its weighting.
	m_RailPoint = C.m_RailPoint;
	// A goal that is no number (a peer's replicated value) would stall the band's walk.
	if (!std::isfinite(C.m_RailGoal))
		C.m_RailGoal = -1.0f;
	// A dimension rail only lends its direction to GetMeasure; the path scanned is then point A's
	// own.
	const CQuorvel_CameraPoint& s = (m_RailPoint.IsValid() && !(m_RailPoint.m_Flags & CQuorvel_CameraPoint::FLAGS_RAIL_DIMENSION))
		? m_RailPoint : m_PointA;
	if (!s.IsValid())
	{
		MRTC_AssertReport("Crap in the railcam!");
		return;
	}
	const fp32 Len = s.m_PathLength;
	const CVec3Dfp32 CharPos = CQuorvel_Camera::GetCharPos(_Context);
	const CVec3Dfp32 Eye = C.m_Pos;

	// The nearer end first.
	if (_bInitial)
	{
		// Gives the band's walk below a starting place on entry. Equal measures leave the goal as
		// it was.
		const fp32 m0 = GetMeasure(s, 0.0f, Eye, _Context);
		const fp32 m1 = GetMeasure(s, Len, Eye, _Context);
		if (m1 > m0)
			C.m_RailGoal = 0.0f;
		else if (m1 < m0)
			C.m_RailGoal = 1.0f;
	}

	// The scan: fine steps near the goal, medium steps around it, coarse elsewhere.
	const fp32 m = std::clamp(1.0f / (200.0f * std::max(1.0f, Len)), 0.001f, 0.01f);
	// On entry the fine window is inverted and matches nothing, while the medium one spans the
	// path, so no part is favoured by an old goal.
	fp32 Fine0 = 1.0f, Fine1 = -1.0f, Medium0 = 0.0f, Medium1 = 1.0f;
	if (!_bInitial)
	{
		Fine0 = std::clamp(C.m_RailGoal - m, 0.0f, 1.0f);
		Fine1 = std::clamp(C.m_RailGoal + m, 0.0f, 1.0f);
		// For a goal within 0 to 1 this window is at least 50 medium steps wide, so a coarse step
		// of 20 cannot jump over it.
		Medium0 = std::clamp(C.m_RailGoal - 50.0f * m, 0.0f, 1.0f);
		Medium1 = std::clamp(C.m_RailGoal + 50.0f * m, 0.0f, 1.0f);
	}
	// Entering from a camera already in use, the scan looks for the place nearest the eye, to
	// start close to the present view. Otherwise the character counts.
	const CVec3Dfp32 From = (!_bInitial || (C.m_Flags & CQuorvel_Camera::FLAGS_FRESH)) ? CharPos : Eye;
	fp32 Best = FLT_MAX, BestF = C.m_RailGoal;
	bool bFound = false;
	for (fp32 f = 0.0f; f <= 1.0f;)
	{
		const fp32 Measure = GetMeasure(s, f * Len, From, _Context);
		// The strict comparison keeps the first of equal places, and a measure that is not a
		// number is passed over.
		if (Measure < Best)
		{
			Best = Measure;
			BestF = f;
			bFound = true;
		}
		if (f + 0.1f * m >= Fine0 && f + 0.1f * m <= Fine1)
			f += 0.1f * m;
		else if (f + m >= Medium0 && f + m <= Medium1)
			f += m;
		else
			f += 20.0f * m;
	}
	if (!bFound)
		return;

	// The distance band of point A: the goal moves only once the character leaves it.
	const fp32 Max = fp32(m_PointA.m_RailDistance), Min = fp32(m_PointA.m_RailDistanceMin);
	if (m_PointA.m_RailDistance != 0 || m_PointA.m_RailDistanceMin != 0)
	{
		// Measures are squared, so the limits are squared too. The band is taken from the
		// character even when the scan started from the eye.
		auto InBand = [&](fp32 _f) {
			const fp32 Measure = GetMeasure(s, _f * Len, CharPos, _Context);
			return Measure >= Min * Min && Measure <= Max * Max;
		};
		// A goal inside the band stays put on later ticks, but on entry it still moves to the best
		// place.
		const bool bInBand = InBand(C.m_RailGoal);
		if (!bInBand && BestF != C.m_RailGoal)
		{
			// Walks from the old goal toward the best place and stops at the first spot inside the
			// band, so the eye moves no further than needed. If none is met, it ends within half a
			// step of the best place.
			const fp32 Dir = (BestF > C.m_RailGoal) ? 1.0f : -1.0f;
			const fp32 Step = 0.5f * m;
			fp32 f = C.m_RailGoal;
			// The walk passes best within (|best - goal| / step) steps; the bound only
			// guards against a goal far outside 0..1.
			for (int n = 0; n < 100000; n++)
			{
				f += Dir * Step;
				if (Dir * (f - BestF) > 0.0f)
				{
					f = BestF + Dir * 0.5f * Step;
					break;
				}
				if (InBand(f))
					break;
			}
			C.m_RailGoal = std::clamp(f, 0.0f, 1.0f);
		}
		else if ((bInBand && !_bInitial) || BestF == C.m_RailGoal)
			;
		else
			C.m_RailGoal = BestF;
	}
	else
		C.m_RailGoal = BestF;

	// A distance map: the goal from how far the character is, between min and max.
	if (m_RailPoint.m_RailDistance != 0 || m_RailPoint.m_RailDistanceMin != 0)
	{
		// Best is a squared measure, hence the squared limits. At or below the minimum the goal is
		// 0, and a zero maximum gives 1 instead of a division by zero.
		const fp32 MapMax = fp32(m_RailPoint.m_RailDistance), MapMin = fp32(m_RailPoint.m_RailDistanceMin);
		C.m_RailGoal = (MapMax == 0.0f) ? 1.0f : std::clamp((Best - MapMin * MapMin) / (MapMax * MapMax), 0.0f, 1.0f);
	}

	// A rail-camera trigger's time on the path overrides the rest.
	if (CWO_Character_ClientData* pCD = CQuorvel_Camera::GetClientData(_Context))
		if (pCD->m_RailCameraRequest.Get() != -1.0f && std::isfinite(pCD->m_RailCameraRequest.Get()) &&
			m_PointA.m_PathLength > 0.0f)
			C.m_RailGoal = pCD->m_RailCameraRequest.Get() / m_PointA.m_PathLength;

	// On entry the eye is put on its goal at once, with no ride along the path from an old place.
	if (_bInitial)
		C.m_RailPercent = C.m_RailGoal;
}
