// The fuse-spark model.
#include "WModel_FuseSparks.h"

#include "MRTC_CallGraph.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"

#include <cstring>

// Draws a spray of beam streaks at the object's world position and, in the separate pre-render
// call, adds a flickering light there. Render works from the anim state anew on each call: it
// clears the draw flag and the buffer pointer first, so an early return leaves nothing from the
// frame before. The streaks are then built, turned into beams and submitted with the surface
// looked up at creation.
CXR_Model_FuseSparks::CXR_Model_FuseSparks()
	: m_SparksSurface(0), m_Time(0), m_EndTime(0), m_Phase(0), m_Seed(0), m_iRand(0), m_pSparksVB(nullptr),
	  m_bSparks(false)
{
	m_Matrix.Unit();
	memset(m_lSparks, 0, sizeof(m_lSparks));
}

void CXR_Model_FuseSparks::OnCreate(const char*) { m_SparksSurface = GetSurfaceID("FuseSparks"); }

void CXR_Model_FuseSparks::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_FuseSparks::Render", "XR_ENGINE");
	m_bSparks = false;
	m_pSparksVB = nullptr;
	if (!_pAnimState)
		return;
	m_Time = _pAnimState->m_AnimTime0;
	m_EndTime = _pAnimState->m_AnimTime1;
	m_Seed = m_iRand = _pAnimState->m_Anim0;
	m_BoundRadius = 100.0f;
	// The phase is time / end time; without an end time there is none.
	if (!(m_EndTime > 0.0f))
		return;
	m_Phase = m_Time / m_EndTime;
	// Written as a negated range so that a phase that is not a number is turned away too. Time 3
	// with end time 2 gives 1.5 and draws nothing.
	if (!(m_Phase >= 0.0f && m_Phase <= 1.0f))
		return;
	if (m_Time > 0.0f)
	{
		if (!(m_pSparksVB = AllocVB()))
			return;
		m_SparksRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_SparksSurface);
	}
	m_Matrix = _WMat;
	// Time 0 passes the phase test but has allocated no buffer, so the matrix is kept and nothing
	// is drawn.
	if (m_Time == 0.0f || !m_pSparksVB)
		return;
	Fuse_BuildSparks(m_lSparks, m_Matrix.GetRow(3), m_Time, m_iRand, 0.2f, 50.0f, 5.0f);
	m_bSparks = true;
	CMat4Dfp32 Unit;
	// The spark builder is handed the world position, so the beams take a unit model matrix.
	Unit.Unit();
	if (CXR_Util::Render_Beams(m_pVBM, m_pSparksVB, Unit, _VMat, m_lSparks, FUSE_NUMSTREAKS * FUSE_STREAKPOINTS, 0))
		m_SparksRender.Render(m_pSparksVB, m_pVBM, m_pEngine);
}

void CXR_Model_FuseSparks::OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat)
{
	if (_pAnimState && _pAnimState->m_AnimTime0 > 0.0f)
		AddFlickerLight(_pAnimState, _WMat.GetRow(3), CVec3Dfp32(0.6f, 0.6f, 0.3f), CVec3Dfp32(0.1f, 0.1f, 0.1f), 30.0f,
			15.0f);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_FuseSparks, CReferenceCount);
