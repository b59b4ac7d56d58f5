// CXR_ViewContextImpl: one view of the engine's frame.
#include "XREngineImpl.h"

#include "Misc/MConsole_Write.h"
#include "MRTC_CallGraph.h"

// Gathers what one view shows in a frame. Create sizes the object and portal lists, and until it
// has run m_MaxObjects is 0 and AddModel stores nothing. Each frame BeginView drops the previous
// world, sky and object count and derives the camera; AddWorld, AddSky and AddModel then fill the
// view, so they must come after it.
CXR_ViewContextImpl::CXR_ViewContextImpl()
	: m_iView(0), m_pEngine(nullptr), m_ViewKind(XR_VIEWKIND_MAIN), m_pSky(nullptr), m_nPortals(0), m_bMirrored(false),
	  m_bWorldFound(false), m_pViewClip(nullptr), m_MaxObjects(0), m_nObjects(0), m_FOVFactor(1.0f)
{
	m_Camera.Unit();
	m_WorldToView.Unit();
	m_Pos = CVec3Dfp32(0, 0, 0);
	m_ClipPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0.0f);
	m_BackPlane = m_ClipPlane;
	m_ClipPlane64 = CPlane3Dfp64(CVec3Dfp64(0, 0, 1), 0.0);
}

void CXR_ViewContextImpl::Create(CXR_Engine* _pEngine, int _nModels, int _iView, int _nPortals)
{
	m_pEngine = _pEngine;
	m_iView = _iView;
	{
		MSCOPE(AllocPortals, XR_ENGINE);
		m_lPortals.SetLen(_nPortals);
	}
	{
		MSCOPE(AllocObjects, XR_ENGINE);
		m_lObjects.SetLen(_nModels);
		m_MaxObjects = _nModels;
	}
	{
		MSCOPE(AllocFogState, XR_ENGINE);
		m_spFogState = new CXR_FogState;
		if (!m_spFogState)
			ThrowMemError("Create");
		m_spFogState->Create(_pEngine);
	}
	CMat4Dfp32 Unit;
	Unit.Unit();
	// m_pEngine is already set, so the freeze test in BeginView applies here too; on a frozen
	// engine the constructor's values stay.
	BeginView(Unit, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0.0f), CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0.0f));
}

void CXR_ViewContextImpl::OnPrecache()
{
	if (m_spFogState)
		m_spFogState->PrecacheTextures();
}

void CXR_ViewContextImpl::Reset()
{
	// Walks the whole list rather than m_nObjects, so slots filled in earlier frames are cleared
	// too.
	for (int i = 0; i < m_lObjects.Len(); i++)
		m_lObjects[i].m_AnimState.Clear();
	m_WorldInstance.m_AnimState.Clear();
	m_SkyAnimState.Clear();
	m_spWLS = nullptr;
}

CXR_WorldLightState* CXR_ViewContextImpl::GetWLS()
{
	if (!m_spWLS)
	{
		MSCOPE(AllocWLS, XR_ENGINE);
		m_spWLS = new CXR_WorldLightState;
		if (!m_spWLS)
			ThrowMemError("GetWLS");
		// Sized for the unified lighting mode, which adds every visible light as a
		// static light with its own ID.
		m_spWLS->Create(256, 32, 128);
	}
	return m_spWLS;
}

void CXR_ViewContextImpl::BeginView(const CMat4Dfp32& _WorldToView, const CPlane3Dfp32& _ClipPlane, fp32 _BackPlane)
{
	// The back plane through the view axis at _BackPlane.
	CMat4Dfp32 Camera;
	_WorldToView.InverseOrthogonal(Camera);
	CPlane3Dfp32 Back;
	Back.n = Camera.GetRow(2);
	// Makes n·p + d zero at distance _BackPlane along the axis. With the camera at z = 100 looking
	// along +z and _BackPlane 500, d is -600 and the plane lies at z = 600.
	Back.d = -(_BackPlane + Back.n.Dot(Camera.GetRow(3)));
	BeginView(_WorldToView, _ClipPlane, Back);
}

void CXR_ViewContextImpl::BeginView(const CMat4Dfp32& _WorldToView, const CPlane3Dfp32& _ClipPlane,
	const CPlane3Dfp32& _BackPlane)
{
	CXR_EngineImpl* pEngine = static_cast<CXR_EngineImpl*>(m_pEngine);
	// While frozen, the previous planes, camera, object count and light state all stay.
	if (pEngine && (pEngine->GetEngineFlags() & XR_ENGINEFLAGS_FREEZE))
		return;
	m_ClipPlane = _ClipPlane;
	m_ClipPlane64 = CPlane3Dfp64(CVec3Dfp64(_ClipPlane.n.x, _ClipPlane.n.y, _ClipPlane.n.z), _ClipPlane.d);
	m_BackPlane = _BackPlane;
	m_bWorldFound = false;
	m_WorldInstance.m_pModel = nullptr;
	m_pViewClip = nullptr;
	m_nObjects = 0;
	m_nPortals = 0;
	m_WorldToView = _WorldToView;
	// A reflection flips the sign of the determinant: scaling x by -1 gives -1, a pure rotation
	// gives 1.
	m_bMirrored = _WorldToView.Determinant3x3() < 0.0f;
	if (!_WorldToView.Inverse(m_Camera))
		_WorldToView.InverseOrthogonal(m_Camera);
	if (m_spWLS)
		m_spWLS->Clear();
	// Runs once the new camera and planes are in place, but m_pSky still holds the previous sky
	// here.
	if (m_spFogState)
		m_spFogState->PrepareFrame(this, _ClipPlane);
	m_pSky = nullptr;
}

int CXR_ViewContextImpl::AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState)
{
	// A full list drops the model and returns the unchanged count: with room for 2, the third call
	// returns 2, as the second did.
	if (m_nObjects >= m_MaxObjects)
		return m_nObjects;
	// GetModelValue works on a copy, so the object is created with the caller's state.
	CXR_AnimStateRec AnimState = _AnimState;
	const int PassValue = _pModel ? _pModel->GetModelValue(&AnimState) : 0;
	m_lObjects[m_nObjects].Create(_pModel, _Pos, _AnimState, PassValue);
	return ++m_nObjects;
}

void CXR_ViewContextImpl::AddWorld(CXR_Model* _pWorld, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState)
{
	if (!_pWorld)
	{
		ConsoleWrite("(CXR_ViewContextImpl::AddWorld) NULL world.");
		return;
	}
	m_WorldInstance.Create(_pWorld, _Pos, _AnimState, 0);
	m_pViewClip = _pWorld->View_GetInterface();
	m_bWorldFound = true;
}

void CXR_ViewContextImpl::AddSky(CXR_Model* _pSky, const CMat4Dfp32&, const CXR_AnimStateRec& _AnimState)
{
	// A null sky removes the current one but leaves m_SkyAnimState as it was.
	m_pSky = _pSky;
	if (!_pSky)
		return;
	m_SkyAnimState = _AnimState;
	if (CXR_SkyInterface* pSky = _pSky->Sky_GetInterface())
		pSky->Sky_PrepareFrame(m_pEngine);
}

void CXR_ViewContextImpl::RenderZPolygon()
{
	ThrowError("RenderZPolygon", "FixMe: Using legacy rendering API.");
}
