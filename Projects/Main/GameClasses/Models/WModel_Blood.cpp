// The blood-spurt effect model.
#include "WModel_Blood.h"

#include "MRTC_CallGraph.h"
#include "XRAnimState.h"
#include "XRUtil.h"

#include <cmath>

uint32 CXR_Model_BloodSpurt::LightAtPosition(CXR_Model_Custom* _pModel, const CMat4Dfp32& _WMat)
{
	// Row 3 of the matrix is its translation. The point is lit as a list of one vertex.
	const CVec3Dfp32 Pos = _WMat.GetRow(3);
	CPixel32 Light(0xFFFFFFFFu);
	if (!_pModel->LightVertices(Pos, 1, &Pos, nullptr, &Light, 1.0f, 1.7f))
		return 0xFFFFFFFFu;
	return Light;
}

CXR_Model_BloodSpurt::CXR_Model_BloodSpurt()
	: m_iSurface(0), m_Time(0), m_Duration(0), m_Progress(0), m_Size(0), m_FullColor(0), m_RGB(0), m_Alpha(0),
	  m_LightColor(0), m_Cleared(0), m_Seed(0), m_pVB(nullptr)
{
	m_VBBuilder.Clear();
}

void CXR_Model_BloodSpurt::OnCreate(const char*)
{
	MRTC_ProfileScope Scope("CXR_Model_BloodSpurt::OnCreate", "XR_ENGINE");
	m_iSurface = GetSurfaceID("BloodSpurt01");
}

bool CXR_Model_BloodSpurt::Prepare(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat)
{
	// Sets up the frame's fields for Render; false means nothing is drawn. The bound radius is set
	// before the later checks, so it follows the size even in a frame that draws nothing.
	if (!_pAnimState)
		return false;
	m_Time = _pAnimState->m_AnimTime0;
	m_Duration = _pAnimState->m_AnimTime1;
	// Restarting the seed gives each streak the same three seeds every frame, so its direction and
	// delay hold still while it flies.
	m_Seed = 0;
	m_LightColor = LightAtPosition(this, _WMat);
	m_FullColor = CPixel32(m_LightColor) * CPixel32(uint32(_pAnimState->m_Data[0]));
	m_RGB = m_FullColor & 0xFFFFFF;
	m_Alpha = int32(m_FullColor >> 24);
	m_Size = fp32(_pAnimState->m_Anim0) * 20.0f;
	m_BoundRadius = m_Size;
	// The streaks are placed by dividing by the duration and the size: a spurt
	// without either draws nothing (and keeps no progress between frames).
	if (!(m_Duration > 0.0f) || m_Size == 0.0f)
		return false;
	m_Progress = m_Time / m_Duration;
	// Written as a negated range so that a NaN progress is rejected too.
	if (!(m_Progress >= 0.0f && m_Progress <= 1.0f))
		return false;
	// The buffer is requested last, so a frame rejected above takes none.
	m_pVB = AllocVB();
	if (!m_pVB)
		return false;
	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_iSurface);
	return true;
}

void CXR_Model_BloodSpurt::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_BloodSpurt::Render", "XR_ENGINE");
	if (!Prepare(_pAnimState, _WMat))
		return;
	const fp32 TwoPi = fp32(2.0 * M_PI);
	const CVec3Dfp32 Origin = _WMat.GetRow(3);
	int32 Seed = m_Seed;
	for (int s = 0; s < 40; s++)
	{
		const fp32 r1 = MFloat_GetRand(Seed + 1), r0 = MFloat_GetRand(Seed);
		Seed += 2;
		// For random numbers from 0 to 1 both angles stay within 0.05 of a turn, 18 degrees either
		// side of the local x axis.
		const fp32 a = (r1 - 0.5f) * 0.1f, e = (r0 - 0.5f) * 0.1f;
		const CVec3Dfp32 LocalDir(std::cos(TwoPi * e) * std::cos(TwoPi * a), std::cos(TwoPi * e) * std::sin(TwoPi * a),
			std::sin(TwoPi * e));
		CVec3Dfp32 Dir;
		LocalDir.MultiplyMatrix3x3(_WMat, Dir);
		const fp32 r2 = MFloat_GetRand(Seed);
		Seed += 1;
		// Each streak starts up to 30% of the duration late. Duration 2, time 1 and r2 0.5 give m
		// = 0.7 and u = 0.35; a streak not yet started stays at 0, with all its points on the
		// origin.
		fp32 m = m_Time - r2 * m_Duration * 0.3f;
		if (m < 0.0f || m > m_Duration)
			m = 0.0f;
		const fp32 u = m / m_Duration;
		// Fades with both the spurt's and the streak's progress: 0.5 and 0.35 at alpha 255 give
		// 0.75 * 0.65 * 255, about 124.
		const fp32 A = (1.0f - m_Progress * m_Progress) * (1.0f - u) * fp32(m_Alpha);
		const CPixel32 Col(m_RGB | ((uint32((A > 0.0f) ? int(A) : 0) & 255) << 24));
		const fp32 D = u * m_Size;
		for (int i = 0; i < 5; i++)
		{
			const fp32 v = fp32(i) * 0.25f;
			// The points trail the head by up to 8% of the size and never fall behind the origin.
			const fp32 w = std::max(D - v * m_Size * 0.08f, 0.0f);
			const fp32 B = w / m_Size;
			CXR_BeamStrip& P = m_lPoints[s * 5 + i];
			P.m_Pos = Origin + Dir * w - CVec3Dfp32(0, 0, 200.0f * B * B);
			P.m_Color = Col;
			const fp32 k = 1.0f - std::sin(fp32(M_PI) * v);
			// The width is 0 at both ends and 1 in the middle point.
			P.m_Width = 1.0f - k * k;
			P.m_TextureYOfs = v;
			P.m_Flags = (i == 0) ? CXR_BEAMFLAGS_BEGINCHAIN : 0;
		}
	}
	m_Seed = Seed;
	// The points are already in world space, hence the unit matrix.
	CMat4Dfp32 Unit;
	Unit.Unit();
	if (CXR_Util::Render_Beams(m_pVBM, m_pVB, Unit, _VMat, m_lPoints, 200, 0))
		m_SurfaceRender.Render(m_pVB, m_pVBM, m_pEngine);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_BloodSpurt, CReferenceCount);
