// A view, a frame and line traces on a loaded BSP model, as the world fuzz target runs
// them on whatever loaded and the tests run them on its seeds: a view from an eye
// looking along +x (set up when the model has portal leaves), one frame rendered into
// a recording render context, then line traces in both directions between given points
// and the eye. Needs the texture and surface contexts a model load needs.
#ifndef BSPVIEWFRAMETRACE_H
#define BSPVIEWFRAMETRACE_H

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MTextureContext.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "WBSPModel.h"
#include "XRCollisionInfo.h"
#include "XRSurfaceContext.h"

#include <string>

namespace NTestSupport
{
// The class-wide pointers a frame of the BSP model sets, back to none.
inline void ClearBSPFrameStatics()
{
	CXR_Model_BSP::ms_pEngine = nullptr;
	CXR_Model_BSP::ms_pRender = nullptr;
	CXR_Model_BSP::ms_pVBM = nullptr;
	CXR_Model_BSP::ms_pVBMatrix = nullptr;
	CXR_Model_BSP::ms_pWMat = CXR_Model_BSP::ms_pVMat = nullptr;
	CXR_Model_BSP::ms_pSceneFog = nullptr;
	CXR_Model_BSP::ms_pAnimState = nullptr;
	CXR_Model_BSP::ms_spWLS = nullptr;
}

// The messages of the CCExceptions the view and frame, then the traces raised, joined
// by "; " ("" when none did). The frame's statics are cleared whatever happened.
inline std::string BSPViewFrameAndTrace(CXR_Model_BSP& _Model, const CVec3Dfp32& _Eye, const CVec3Dfp32* _pPoints, int _nPoints)
{
	// One render target for the process: a recording context and its vertex-buffer
	// manager.
	struct CTarget
	{
		CRecordingRC m_RC;
		CRC_Viewport m_VP;
		TPtr<CXR_VBManager> m_spVBM;
		CTarget()
		{
			m_RC.Create(nullptr, nullptr);
			m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
			m_VP.SetBackPlane(4000.0f);
			m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 20, 1024);
		}
	};
	static CTarget* s_pTarget = new CTarget;
	if (!s_pTarget->m_spVBM)
		return "no vertex-buffer manager";
	std::string Faults;
	auto Fault = [&](const CCException& _Ex) {
		Faults += (Faults.empty() ? "" : "; ") + std::string(_Ex.GetMessage());
	};

	CTestEngine Engine;
	Engine.m_pVBM = s_pTarget->m_spVBM;
	Engine.Engine_SetRenderTarget(&s_pTarget->m_RC);
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	Engine.m_pSC = dynamic_cast<CXR_SurfaceContext*>(pObjMgr->GetRegisteredObject("SYSTEM.SURFACECONTEXT").Get());
	Engine.m_pTC = dynamic_cast<CTextureContext*>(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT").Get());
	CMat4Dfp32 Unit, Camera;
	Unit.Unit();
	// World to view with the view's axes along the world's: the eye moved to the origin.
	Camera.Unit();
	Camera.k[3][0] = -_Eye.x;
	Camera.k[3][1] = -_Eye.y;
	Camera.k[3][2] = -_Eye.z;
	CXR_AnimStateRec State;
	try
	{
		s_pTarget->m_spVBM->Begin(&s_pTarget->m_RC);
		if (_Model.m_lPortalLeaves.Len())
			_Model.View_Init(_Model.m_iView, &Engine, &s_pTarget->m_RC, nullptr, Unit, Camera);
		_Model.OnRender(&Engine, &s_pTarget->m_RC, s_pTarget->m_spVBM, nullptr, nullptr, &State, Unit, Camera, 0);
	}
	catch (CCException& _Ex)
	{
		Fault(_Ex);
	}
	// The frame's statics point at this call's engine: none may outlive it.
	ClearBSPFrameStatics();

	try
	{
		_Model.Phys_Init(Unit, nullptr, nullptr);
		for (int i = 0; i < _nPoints; i++)
		{
			CCollisionInfo Info;
			_Model.Phys_IntersectLine(_pPoints[i], _Eye, XW_MEDIUM_SOLID, &Info);
			_Model.Phys_IntersectLine(_Eye, _pPoints[i], XW_MEDIUM_SOLID | XW_MEDIUM_PLAYERSOLID, nullptr);
		}
	}
	catch (CCException& _Ex)
	{
		Fault(_Ex);
	}
	return Faults;
}
} // namespace NTestSupport

#endif
