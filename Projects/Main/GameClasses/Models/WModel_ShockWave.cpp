// The shock-wave model.
#include "WModel_ShockWave.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MWireContainer.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// Keeps a sine from leaving -1..1 through rounding.
fp32 Clamp11(fp32 _x) { return (_x < -1.0f) ? -1.0f : ((_x > 1.0f) ? 1.0f : _x); }
} // namespace

CXR_Model_ShockWave::CXR_Model_ShockWave()
	: m_iSurface(0), m_Time(0), m_Duration(0), m_TimeFraction(0), m_Scale(0), m_Radius(0), m_pWireContainer(nullptr)
{
	m_lSeed[0] = m_lSeed[1] = 0;
	for (fp32& v : m_lNoise)
		v = 0.0f;
	for (CModelCurveKey& K : m_lRadiusKeys)
		K = CModelCurveKey{0, 0, 0, 0, 0};
}

void CXR_Model_ShockWave::OnCreate(const char* _pParam)
{
	// A null or empty parameter selects the default surface.
	m_iSurface = GetSurfaceID((_pParam && _pParam[0]) ? _pParam : "ShockWave4");
	for (int i = 0; i < NOISETABLESIZE; i++)
	{
		// The three sines make 3, 7 and 13 whole turns over 1024 entries, so the pattern repeats
		// without a seam at that length.
		const fp32 t = fp32(i) / 1024.0f;
		const fp32 a = Clamp11(std::sin(t * 18.849556f));
		const fp32 b = Clamp11(std::sin((t + 0.3f) * 43.9823f));
		const fp32 c = Clamp11(std::sin((t + 0.7f) * 81.68141f));
		// The weights add up to 0.875 and the factor 8/7 brings that back to 1, so results lie in
		// 0..1. Entry 0 has a = 0 and b = c = 0.588, giving about 0.63.
		m_lNoise[i] = ((a * 0.5f + b * 0.25f + c * 0.125f) * 1.1428572f + 1.0f) * 0.5f;
	}
}

// Sets up this frame's timing and radius curve, then draws that curve as debug wires.
void CXR_Model_ShockWave::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& /*_WMat*/, const CMat4Dfp32& /*_VMat*/)
{
	MRTC_ProfileScope Scope("CXR_Model_ShockWave::Render", "XR_ENGINE");
	TPtr<CReferenceCount> spWire = MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER");
	// Looked up again on each call; null if nothing suitable is registered.
	m_pWireContainer = dynamic_cast<CWireContainer*>(spWire.Get());
	if (!_pAnimState)
		return;
	m_Time = _pAnimState->m_AnimTime0;
	// A duration of zero or less becomes 100, which also keeps the division below valid.
	m_Duration = (_pAnimState->m_AnimTime1 > 0.0f) ? _pAnimState->m_AnimTime1 : 100.0f;
	m_lSeed[0] = m_lSeed[1] = _pAnimState->m_Anim0;
	// Past its duration the wave draws nothing.
	if (m_Duration < m_Time)
		return;
	m_Radius = 300.0f;
	m_BoundRadius = 300.0f;
	m_Scale = 1.0f;
	m_TimeFraction = m_Time / m_Duration;

	// Pairs of time fraction and radius fraction: a fast rise to 0.7 by a tenth of the time, full
	// size from the halfway point.
	static const fp32 s_lKeys[NUMRADIUSKEYS][2] = {{0, 0}, {0.05f, 0.4f}, {0.1f, 0.7f}, {0.2f, 0.9f}, {0.5f, 1.0f}, {1.0f, 1.0f}};
	for (int i = 0; i < NUMRADIUSKEYS; i++)
		m_lRadiusKeys[i] = CModelCurveKey{s_lKeys[i][0], s_lKeys[i][1], 0.0f, 0.0f, 0.0f};
	CModelCurve& Radius = m_lTracks[0];
	// The track points at the model's own key array, so the keys must be filled before the curve
	// is used.
	Radius.m_pKeys = m_lRadiusKeys;
	Radius.m_nKeys = NUMRADIUSKEYS;
	Radius.m_Mode = MODELCURVE_TCB;
	Radius.m_bExtrapolate = 0;
	Radius.RenderDebug(m_pWireContainer, 200.0f, CPixel32(0xFF00FF00u), CPixel32(0xFF101010u), 1.0f);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_ShockWave, CReferenceCount);
