// The test-bolt effect model.
#include "WModel_MalvoTest.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Str.h"
#include "WModel_Electric.h"
#include "XRAnimState.h"
#include "XRUtil.h"

#include <cmath>

// Draws twenty short-lived energy strands as beam strips computed afresh on each call. OnCreate
// resolves the surface that Render later hands to Render_Surface. Render takes time, duration and
// seed from the anim state, fills m_lBeams strand by strand, then builds one vertex buffer from
// them. The same seed and time give the same picture, since the members Render writes are
// rewritten before it reads them.
CXR_Model_MalvoTest::CXR_Model_MalvoTest()
	: m_iSurface(0), m_Time(0), m_Duration(0), m_Seed(0), m_BaseSeed(0), m_nBeams(0), m_nSprites(0)
{
	for (int i = 0; i < 8; i++)
		m_lOctaves1[i] = m_lOctaves2[i] = (i < 2) ? 1.0f : 0.0f;
}

void CXR_Model_MalvoTest::OnCreate(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_MalvoTest::OnCreate", "XR_ENGINE");
	m_iSurface = GetSurfaceID((_pParam && _pParam[0]) ? _pParam : "Electric1");
}

void CXR_Model_MalvoTest::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_MalvoTest::Render", "XR_ENGINE");
	if (!_pAnimState)
		return;
	const fp32 t = _pAnimState->m_AnimTime0, E = _pAnimState->m_AnimTime1;
	m_Time = t;
	m_Duration = E;
	// All timing divides by the duration: none, nothing drawn.
	if (!(E > 0.0f) || !std::isfinite(t) || !std::isfinite(E))
		return;
	const fp32 PointDelay = 0.015f * E, TailTime = 0.35f * E;
	const fp32 f1 = 0.75f / E, f2 = 1.0f / E;
	const fp32 Pi = fp32(M_PI);

	m_BaseSeed = _pAnimState->m_Anim0;
	const int32 b = m_BaseSeed;
	CVec3Dfp32 T(2.0f * MFloat_GetRand(b) - 1.0f, 2.0f * MFloat_GetRand(b + 1) - 1.0f, MFloat_GetRand(b + 2));
	// Despite the names, points leave from around m_Target (u = 0) and arrive at m_Source (u = 1).
	m_Target = T.Normalize() * 100.0f + CVec3Dfp32(0, 0, 30);
	m_Source = _WMat.GetRow(3) + CVec3Dfp32(0, 0, 10);
	const CVec3Dfp32 S = m_Source;

	m_nBeams = 0;
	m_nSprites = 0;
	for (int i = 0; i < NUMSTRANDS; i++)
	{
		int32 s = b + i;
		const fp32 r0 = MFloat_GetRand(s);
		s += 1;
		CVec3Dfp32 Dir0(2.0f * MFloat_GetRand(s) - 1.0f, 2.0f * MFloat_GetRand(s + 1) - 1.0f, 2.0f * MFloat_GetRand(s + 2) - 1.0f);
		s += 3;
		const CVec3Dfp32 P0 = m_Target + Dir0.Normalize() * 20.0f;
		CVec3Dfp32 D = S - P0, A, B;
		D.Normalize();
		D.CrossProduct(CVec3Dfp32(0, 1, 0), A);
		A.Normalize();
		D.CrossProduct(A, B);
		B.Normalize();
		const int32 s0 = s;
		// A strand starts up to 0.4 E late. Its last point trails by 9 x 0.015 E and travels for
		// 0.365 E, so with r0 = 1 it arrives at 0.9 E, inside the duration.
		const fp32 ts = t - r0 * 0.4f * E;
		for (int k = 0; k < NUMPOINTS && m_nBeams < MAXBEAMS; k++)
		{
			const fp32 Tau = ts - fp32(k) * PointDelay;
			fp32 u = Tau / (PointDelay + TailTime);
			u = (u < 0.0f) ? 0.0f : ((u > 1.0f) ? 1.0f : u);
			const fp32 Along = 1.0f - fp32(k) / 9.0f;
			m_Seed = 0;
			const fp32 na = CXR_Model_Electric::FractalNoise(m_lOctaves1, (Tau + t) * f1, m_Seed);
			const fp32 nb = CXR_Model_Electric::FractalNoise(m_lOctaves1, (Tau + t) * f1, m_Seed);
			m_Seed = s0;
			const fp32 nc = CXR_Model_Electric::FractalNoise(m_lOctaves2, (Tau + t) * f2, m_Seed);
			const fp32 nd = CXR_Model_Electric::FractalNoise(m_lOctaves2, (Tau + t) * f2, m_Seed);
			const fp32 u2 = u * u;
			// Zero at both ends of the path, so wobble, width and alpha vanish there; the peak is
			// at u2 = 0.5.
			const fp32 Wave = std::sin(Pi * u2);
			const CVec3Dfp32 Wobble = (B * (0.75f * na + 0.25f * nc) + A * (0.75f * nb + 0.25f * nd)) * (25.0f * Wave);
			CXR_BeamStrip& P = m_lBeams[m_nBeams++];
			P.m_Pos = P0 * (1.0f - u2) + Wobble + S * u2;
			P.m_Width = Along * Wave * 3.0f;
			const fp32 a = 255.0f * Wave * Along;
			P.m_Color = CPixel32(0xFFFFFFu | (uint32((a > 0.0f) ? int(a) : 0) << 24));
			P.m_TextureYOfs = 0.0f;
			// Without the flag on point 0, successive strands would form one chain.
			P.m_Flags = (k == 0) ? CXR_BEAMFLAGS_BEGINCHAIN : 0;
		}
	}

	CXR_VertexBuffer* pBeamVB = AllocVB();
	CXR_VertexBuffer* pSpriteVB = AllocVB();
	if (!pBeamVB || !pSpriteVB)
		return;
	// The points are already in world space, so a unit matrix stands in for _WMat.
	CMat4Dfp32 Unit;
	Unit.Unit();
	if (m_nBeams && CXR_Util::Render_Beams(m_pVBM, pBeamVB, Unit, _VMat, m_lBeams, m_nBeams, 0))
		Render_Surface(m_iSurface, pBeamVB, t, 768);
	// The sprite path: no sprite records are made.
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_MalvoTest, CReferenceCount);
