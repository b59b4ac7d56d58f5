// The fuse model, and the spark streaks it shares with the spark model.
#include "WModel_Fuse.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "WObj_PosHistory.h"
#include "XRAnimState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const fp32 g_Pi = 3.14159265358979f;

// A zero vector comes back as zero instead of being divided by its length; AddRing relies on this
// for its axes.
CVec3Dfp32 SafeNormal(const CVec3Dfp32& _v)
{
	const fp32 Len = _v.Length();
	return (Len > 0.0f) ? _v * (1.0f / Len) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 r;
	_a.CrossProduct(_b, r);
	return r;
}

// Only widens the box, so the box must already hold a first point.
void Extend(CBox3Dfp32& _Box, const CVec3Dfp32& _p)
{
	for (int k = 0; k < 3; k++)
	{
		_Box.m_Min.k[k] = std::min(_Box.m_Min.k[k], _p.k[k]);
		_Box.m_Max.k[k] = std::max(_Box.m_Max.k[k], _p.k[k]);
	}
}
} // namespace

// The directions depend on the seed alone: with the same seed each frame a streak flies along one
// line, over and over, while _Time moves it. _Period must not be 0, as it is a divisor. _pPoints
// needs room for 100 points.
void Fuse_BuildSparks(CXR_BeamStrip* _pPoints, const CVec3Dfp32& _Origin, fp32 _Time, int32& _Seed, fp32 _Period,
	fp32 _Speed, fp32 _Back)
{
	for (int s = 0; s < FUSE_NUMSTREAKS; s++)
	{
		const fp32 dj = MFloat_GetRand(_Seed + 1), di = MFloat_GetRand(_Seed), r = MFloat_GetRand(_Seed + 2);
		_Seed += 3;
		const fp32 e = 2.0f * g_Pi * di, a = 2.0f * g_Pi * dj;
		const CVec3Dfp32 Dir(std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e));
		// With period 0.1, speed 300 and c = 0.025, the tip is 7.5 units out and the alpha is 191;
		// at the end of the period it has faded to 0 at 30 units.
		const fp32 c = std::fmod(r * _Period + _Time, _Period);
		const fp32 L = _Speed * c;
		const fp32 A = (1.0f - c / _Period) * 255.0f;
		const uint32 Alpha = (A > 0.0f) ? ((A >= 255.0f) ? 255u : uint32(A)) : 0u;
		for (int k = 0; k < FUSE_STREAKPOINTS; k++)
		{
			// The 4 is FUSE_STREAKPOINTS - 1 and must change with it, so that g runs from 0 at the
			// tip to 1 at the tail.
			const fp32 g = fp32(k) / 4.0f;
			CXR_BeamStrip& P = _pPoints[s * FUSE_STREAKPOINTS + k];
			// The limit of 0 keeps the tail from passing behind the origin: a tip at 7.5 with
			// _Back 10 gives 7.5, 5, 2.5, 0 and 0.
			P.m_Pos = _Origin + Dir * std::max(0.0f, L - _Back * g);
			P.m_Color = CPixel32((Alpha << 24) | 0xFFFFFFu);
			// The half sine tapers the streak to a point at both ends.
			P.m_Width = std::sin(g_Pi * g);
			P.m_TextureYOfs = g;
			// Starts a new chain for each streak; otherwise a tail would be joined to the next
			// tip.
			P.m_Flags = (k == 0) ? CXR_BEAMFLAGS_BEGINCHAIN : 0;
		}
	}
}

CXR_Model_Fuse::CXR_Model_Fuse()
	: m_WireSurface(0), m_SparksSurface(0), m_Time(0), m_Duration(0), m_Phase(0), m_Seed(0), m_iRand(0),
	  m_pPath(nullptr), m_RingCount(0), m_nSamples(0), m_pSparksVB(nullptr), m_pWire(nullptr), m_bSparks(false)
{
	m_LastRing.Unit();
	m_WireBuilder.Clear();
	memset(m_lSparks, 0, sizeof(m_lSparks));
}

void CXR_Model_Fuse::OnCreate(const char*)
{
	m_WireSurface = GetSurfaceID("FuseWire");
	m_SparksSurface = GetSurfaceID("FuseSparks");
}

int CXR_Model_Fuse::GetParam(int _Param) { return (_Param == 8 || _Param == 10) ? 1 : 0; }

CWO_PosHistory* CXR_Model_Fuse::GetPath(const CXR_AnimStateRec* _pAnimState)
{
	if (!_pAnimState || !_pAnimState->m_pspClientData)
		return nullptr;
	// The holder can carry another kind of object, which the cast turns into null.
	CWO_PosHistory* pPath = dynamic_cast<CWO_PosHistory*>(_pAnimState->m_pspClientData->Get());
	if (!pPath || !pPath->IsValid())
		return nullptr;
	// GetCachedMatrix is served from this cache, so callers get their path here before they sample
	// it.
	pPath->GenerateCache(fp32(6 * pPath->GetNumKeyframes(0)));
	return pPath;
}

// A segment needs two positions, so the first call only stores its matrix. The second adds two
// rings and the tube between them, and each later call adds one ring and one segment.
void CXR_Model_Fuse::AddRing(const CMat4Dfp32& _Mat)
{
	if (m_RingCount == 0.0f)
	{
		m_LastRing = _Mat;
		m_RingCount = 1.0f;
		return;
	}
	const CVec3Dfp32 P = _Mat.GetRow(3), Q = m_LastRing.GetRow(3);
	const CVec3Dfp32 d = P - Q;
	const CVec3Dfp32 zd = Cross(CVec3Dfp32(0.0f, 0.0f, 1.0f), d);
	// Both axes are at right angles to the segment. For a vertical or zero-length segment the
	// cross product is zero, and the ring shrinks to its centre.
	const CVec3Dfp32 a = SafeNormal(zd), b = SafeNormal(Cross(zd, d));
	auto Ring = [&](const CVec3Dfp32& _Centre, fp32 _v) {
		// The fourth vertex lies on the first but has texture coordinate 1 instead of 0, so the
		// texture closes around the three sides.
		for (int k = 0; k < 4; k++)
		{
			const fp32 Theta = 2.0f * g_Pi * fp32(k) / 3.0f;
			const CVec3Dfp32 v = _Centre + (a * std::cos(Theta) + b * std::sin(Theta)) * 0.7f;
			m_WireBuilder.AddVertex(v.x, v.y, v.z, fp32(k) / 3.0f, _v, CPixel32(0xFFFFFFFFu));
		}
	};
	if (m_RingCount == 1.0f)
		Ring(Q, 0.0f);
	// The first vertex of the previous ring; it has to be read before the new ring is added.
	const int p = m_WireBuilder.m_nVertices - 4;
	Ring(P, m_RingCount);
	const int c = p + 4;
	m_WireBuilder.AddTriangle(p + 0, p + 1, c + 1, 0);
	m_WireBuilder.AddTriangle(p + 0, c + 0, c + 1, 0);
	m_WireBuilder.AddTriangle(p + 1, p + 2, c + 2, 0);
	m_WireBuilder.AddTriangle(p + 1, c + 1, c + 2, 0);
	m_WireBuilder.AddTriangle(p + 2, p + 3, c + 3, 0);
	m_WireBuilder.AddTriangle(p + 2, c + 2, c + 3, 0);
	m_LastRing = _Mat;
	m_RingCount += 1.0f;
}

// The per-frame state is cleared before the first return, so a frame that stops early leaves no
// old sparks flag or buffer.
void CXR_Model_Fuse::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Fuse::Render", "XR_ENGINE");
	m_bSparks = false;
	m_RingCount = 0.0f;
	m_WireBuilder.Clear();
	m_pSparksVB = nullptr;
	// Set-up.
	m_pPath = GetPath(_pAnimState);
	if (!m_pPath)
		return;
	m_Time = _pAnimState->m_AnimTime0;
	m_Seed = m_iRand = _pAnimState->m_Anim0;
	m_Duration = m_pPath->GetDuration(0);
	m_nSamples = 6 * m_pPath->GetNumKeyframes(0);
	// The ring step is duration / N and the phase time / duration: a path without
	// keyframes or of duration 0 has no wire to burn.
	if (m_nSamples <= 0 || !(m_Duration > 0.0f))
		return;
	m_Phase = m_Time / m_Duration;
	// The negated test also stops a NaN phase.
	if (!(m_Phase >= 0.0f && m_Phase <= 1.0f))
		return;
	// The loop below adds at most N rings and the burning point one more: N + 1 rings of 4
	// vertices, and N segments of 6 triangles.
	if (!m_WireBuilder.Create(this, m_pVBM, 4 * m_nSamples + 4, 6 * m_nSamples, MODELVB_COLORS | MODELVB_TEXCOORDS))
		return;
	m_WireRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_WireSurface);
	if (m_Time > 0.0f)
	{
		if (!(m_pSparksVB = AllocVB()))
			return;
		m_SparksRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_SparksSurface);
	}
	TPtr<CWireContainer> spWC = MRTC_GetRegisteredObject<CWireContainer>("GAMECONTEXT.CLIENT.WIRECONTAINER");
	m_pWire = spWC.Get();
	spWC = nullptr;

	// The wire: rings from the path's end back to the burning point.
	const fp32 Step = m_Duration / fp32(m_nSamples);
	CMat4Dfp32 M;
	for (int j = 0; j <= m_nSamples; j++)
	{
		const fp32 Tau = m_Duration - fp32(j) * Step;
		// The half step keeps the last segment from becoming a sliver. With duration 6, N = 12 and
		// time 2.3, rings stand at 6, 5.5 and so on down to 3; 2.5 is not above 2.55, so the
		// closing ring follows at 2.3.
		if (!(Tau > m_Time + Step * 0.5f))
			break;
		if (m_pPath->GetCachedMatrix(0, Tau, M))
			AddRing(M);
	}
	// Without an earlier ring this one would have nothing to join, so it is left out.
	if (m_RingCount >= 1.0f && m_pPath->GetCachedMatrix(0, m_Time, M))
		AddRing(M);
	if (m_RingCount >= 2.0f && m_WireBuilder.m_nVertices > 0 && m_WireBuilder.m_nTriangles > 0)
	{
		m_WireBuilder.Finalize(_VMat);
		m_WireRender.Render(m_WireBuilder.m_pVB, m_pVBM, m_pEngine);
	}

	// The sparks at the burning point: the last ring's, or the path's at the time
	// when no ring was added (the fuse has burnt to its end).
	if (m_Time != 0.0f && m_pSparksVB)
	{
		CVec3Dfp32 Origin;
		bool bOrigin = m_RingCount >= 1.0f;
		if (bOrigin)
			Origin = m_LastRing.GetRow(3);
		else if ((bOrigin = m_pPath->GetCachedMatrix(0, m_Time, M)))
			Origin = M.GetRow(3);
		if (bOrigin)
		{
			// m_iRand was set from the anim id at the start of this call, so the streaks keep
			// their directions from frame to frame.
			Fuse_BuildSparks(m_lSparks, Origin, m_Time, m_iRand, 0.1f, 300.0f, 10.0f);
			m_bSparks = true;
			CMat4Dfp32 Unit;
			Unit.Unit();
			if (CXR_Util::Render_Beams(m_pVBM, m_pSparksVB, Unit, _VMat, m_lSparks, FUSE_NUMSTREAKS * FUSE_STREAKPOINTS, 0))
			{
				m_SparksRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_SparksSurface);
				m_SparksRender.Render(m_pSparksVB, m_pVBM, m_pEngine);
			}
		}
	}
	m_pWire = nullptr;
}

void CXR_Model_Fuse::OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&)
{
	CWO_PosHistory* pPath = GetPath(_pAnimState);
	CMat4Dfp32 M;
	if (pPath && _pAnimState->m_AnimTime0 > 0.0f && pPath->GetCachedMatrix(0, _pAnimState->m_AnimTime0, M))
		AddFlickerLight(_pAnimState, M.GetRow(3), CVec3Dfp32(0.6f, 0.6f, 0.6f), CVec3Dfp32(0.2f, 0.2f, 0.2f), 45.0f, 9.0f);
}

// Without a usable path the box stays a single point at the origin.
void CXR_Model_Fuse::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	TPtr<CWireContainer> spWC = MRTC_GetRegisteredObject<CWireContainer>("GAMECONTEXT.CLIENT.WIRECONTAINER");
	CWireContainer* pWC = spWC.Get();
	spWC = nullptr;
	_Box.m_Min = _Box.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CWO_PosHistory* pPath = GetPath(_pAnimState);
	if (!pPath)
		return;
	const fp32 Duration = pPath->GetDuration(0);
	const fp32 Time = _pAnimState->m_AnimTime0;
	CMat4Dfp32 M, I;
	if (!pPath->GetCachedMatrix(0, Time, M))
		return;
	// The inverse has to be taken now, because M is reused for every sample that follows.
	M.InverseOrthogonal(I);
	if (!pPath->GetCachedMatrix(0, 0.0f, M))
		return;
	auto Take = [&](const CMat4Dfp32& _M, bool _bFirst) {
		const CVec3Dfp32 Pos = _M.GetRow(3);
		CVec3Dfp32 Local;
		Pos.MultiplyMatrix(I, Local);
		if (_bFirst)
			_Box.m_Min = _Box.m_Max = Local;
		else
			Extend(_Box, Local);
		if (pWC)
			pWC->RenderVertex(Pos, CPixel32(0xFFFFFF00u), 0.1f, false);
	};
	// The first sample replaces the origin set above, so the box does not include it needlessly.
	Take(M, true);
	if (pPath->GetCachedMatrix(0, Duration, M))
		Take(M, false);
	// Two steps per keyframe: 4 keyframes give 8 steps and 9 samples, both ends included.
	const int nSteps = 2 * pPath->GetNumKeyframes(0);
	if (Duration > 0.0f && nSteps > 0)
		for (int j = 0; j <= nSteps; j++)
			if (pPath->GetCachedMatrix(0, fp32(j) * Duration / fp32(nSteps), M))
				Take(M, false);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Fuse, CReferenceCount);
