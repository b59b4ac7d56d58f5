// What the frame-driver tests share: the named contexts and a headless display
// context whose window gives the frame buffer and the render context, a client whose
// enumeration a test writes, a world with a view-clip interface that records what the
// engine asks, and small models that record their calls and queue one triangle each.
#ifndef ENGINETESTSUPPORT_H
#define ENGINETESTSUPPORT_H

#include "XREngineImpl.h"
#include "MDisplayContextGL.h"
#include "MRTC_ObjectManager.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace NEngineTest
{
using namespace NTestSupport;

// The view-clip interface of CWorldModel: everything is visible unless m_bVisible is
// cleared; every call is noted by name and view.
class CRecordingViewClip : public CXR_ViewClipInterface
{
public:
	std::vector<std::string> m_lCalls;
	bool m_bVisible = true;
	int m_nInit2Vertices = 0;

	void View_Init_2(int _iView, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int _nVertices, const CMat4Dfp32&,
		const CMat4Dfp32&) override
	{
		m_lCalls.push_back("Init2 " + std::to_string(_iView));
		m_nInit2Vertices = _nVertices;
	}
	void View_Init(int _iView, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&,
		const CMat4Dfp32&) override
	{
		m_lCalls.push_back("Init " + std::to_string(_iView));
	}
	void View_SetCurrent(int _iView, CXR_SceneGraphInstance*) override
	{
		m_lCalls.push_back("SetCurrent " + std::to_string(_iView));
	}
	bool View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override
	{
		return m_bVisible;
	}
	bool View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override
	{
		return m_bVisible;
	}
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*,
		int) override
	{
		return m_bVisible;
	}
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*,
		CXR_RenderInfo*, int) override
	{
		return m_bVisible;
	}
};

// A model that notes every render (the view depth it was drawn at and its flags) and
// queues one triangle of its colour at its placement. Its box is (-1,-1,-1)-(1,1,1).
class CNoteModel : public CXR_Model
{
public:
	std::vector<int> m_lRenderDepths;
	std::vector<int> m_lRenderFlags;
	// The second animation id of the state each PreRender / OnRender was given (-1: none).
	std::vector<int> m_lPreRenderAnim1, m_lRenderAnim1;
	int m_nPreRender = 0;
	int m_ModelValue = 0;
	CPixel32 m_Color = 0xFFFFFFFF;
	fp32 m_Priority = 0.0f;

	int GetModelValue(CXR_AnimStateRec*) override { return m_ModelValue; }
	fp32 GetBound_Sphere(const CXR_AnimStateRec*) override { return 1.7f; }
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*) override
	{
		_Box = CBox3Dfp32(CVec3Dfp32(-1, -1, -1), CVec3Dfp32(1, 1, 1));
	}
	void PreRender(CXR_Engine*, CXR_ViewClipInterface*, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32&,
		const CMat4Dfp32&, int) override
	{
		m_nPreRender++;
		m_lPreRenderAnim1.push_back(_pAnimState ? _pAnimState->m_Anim1 : -1);
	}
	void OnRender(CXR_Engine* _pEngine, CRenderContext*, CXR_VBManager* _pVBM, CXR_ViewClipInterface*,
		TPtr<CXR_WorldLightState>, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat,
		int _Flags) override
	{
		m_lRenderAnim1.push_back(_pAnimState ? _pAnimState->m_Anim1 : -1);
		m_lRenderDepths.push_back(_pEngine->GetVCDepth());
		m_lRenderFlags.push_back(_Flags);
		CXR_VertexBuffer* pVB = _pVBM->Alloc_VB();
		CRC_Attributes* pA = _pVBM->Alloc_Attrib();
		CVec3Dfp32* pV = _pVBM->Alloc_V3(3);
		uint16* piPrim = _pVBM->Alloc_Int16(3);
		CMat4Dfp32* pM = _pVBM->Alloc_M4();
		if (!pVB || !pA || !pV || !piPrim || !pM)
			return;
		_WMat.Multiply(_VMat, *pM);
		pA->SetDefault();
		pV[0] = CVec3Dfp32(-1, -1, 0);
		pV[1] = CVec3Dfp32(1, -1, 0);
		pV[2] = CVec3Dfp32(0, 1, 0);
		piPrim[0] = 0;
		piPrim[1] = 1;
		piPrim[2] = 2;
		pVB->m_pAttrib = pA;
		pVB->m_pV = pV;
		pVB->m_nV = 3;
		pVB->m_Color = m_Color;
		pVB->m_pTransform[0] = pM;
		pVB->m_Priority = m_Priority;
		pVB->Render_IndexedTriangles(piPrim, 1);
		_pVBM->AddVB(pVB);
	}
};

// A world: a note model with a view-clip interface.
class CWorldModel : public CNoteModel
{
public:
	CRecordingViewClip m_ViewClip;
	CXR_ViewClipInterface* View_GetInterface() override { return &m_ViewClip; }
};

// A client whose enumeration is a test's function; the calls are noted as (view, pass).
class CTestClient : public CXR_EngineClient
{
public:
	std::function<void(CXR_Engine*, int, int)> m_Enumerate;
	std::vector<std::pair<int, int>> m_lCalls;
	void EngineClient_EnumerateView(CXR_Engine* _pEngine, int _iView, int _Pass) override
	{
		m_lCalls.push_back({_iView, _Pass});
		if (m_Enumerate)
			m_Enumerate(_pEngine, _iView, _Pass);
	}
};

// The named contexts, a system whose display context is the headless one (mode 0:
// 640 x 480) with one window, and an engine made by class name.
class CEngineEnv
{
public:
	CSystemScope m_System;
	CRenderEnv m_Env{4096, 256};
	CSurfaceContextScope m_SC;
	TPtr<CDisplayContextGL> m_spDC;
	CRenderContextGL* m_pRC = nullptr;
	CRC_Viewport m_VP;
	CTestClient m_Client;
	TPtr<CXR_EngineImpl> m_spEngine;

	CEngineEnv()
	{
		m_spDC = new CDisplayContextGL;
		m_spDC->Create();
		m_spDC->SetMode(0);
		NewWindow();
		m_System.m_pSystem->m_spDisplay = m_spDC.Get();
		SetView(640, 480);
	}
	~CEngineEnv()
	{
		m_spEngine = nullptr;
		m_System.m_pSystem->m_spDisplay = nullptr;
	}
	CEngineEnv(const CEngineEnv&) = delete;
	CEngineEnv& operator=(const CEngineEnv&) = delete;

	// A new window of the display context, whose render context (made with the
	// environment's "GL_" settings) the frames use from now on.
	void NewWindow() { m_pRC = dynamic_cast<CRenderContextGL*>(m_spDC->GetRenderContext(m_spDC->SpawnWindow(0))); }
	// The engine by class name, created with _nViews view contexts and the client.
	CXR_EngineImpl* NewEngine(int _nViews)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_EngineImpl");
		m_spEngine = dynamic_cast<CXR_EngineImpl*>(spObj.Get());
		if (m_spEngine)
			m_spEngine->Create(_nViews, &m_Client);
		return m_spEngine;
	}
	// The frame's viewport: a _w x _h view with a field of view of 90 degrees.
	void SetView(int _w, int _h)
	{
		m_VP = CRC_Viewport();
		m_VP.SetView(CClipRect(CRct(0, 0, _w, _h), CPnt(0, 0)), CRct(0, 0, _w, _h));
		m_VP.SetFOV(90.0f);
	}
	// One frame seen from _Camera (identity: at the origin, looking along +z).
	void Frame(const CMat4Dfp32* _pCamera = nullptr)
	{
		CMat4Dfp32 Camera;
		Camera.Unit();
		if (_pCamera)
			Camera = *_pCamera;
		m_pRC->BeginScene(&m_VP);
		m_spEngine->Engine_Render(m_pRC, Camera, nullptr);
		m_pRC->EndScene();
	}
	void Exec(const char* _pLine) { m_Env.m_spCon->ExecuteString(CStr(_pLine)); }
	int Written(const std::string& _Line) const { return m_Env.Written(_Line); }
	// The recorded operations of the last frame by opcode.
	int CountOps(int _Opcode)
	{
		TPtr<CCaptureBuffer> spBuffer = m_pRC->GetCaptureBuffer();
		int n = 0;
		for (int i = 0; i < spBuffer->GetNumOps(); i++)
			n += (spBuffer->GetOp(i).m_Opcode == _Opcode) ? 1 : 0;
		return n;
	}
};

// A world submitted in every view's view-clip pass, and a test's function for every
// view's normal pass (view index given).
class CWorldScene
{
public:
	CWorldModel m_World;
	std::function<void(CXR_Engine*, int)> m_Normal;

	// Makes the scene the client's enumeration.
	void Hook(CTestClient& _Client)
	{
		_Client.m_Enumerate = [this](CXR_Engine* _pEngine, int _iView, int _Pass) {
			CMat4Dfp32 Unit;
			Unit.Unit();
			if (_Pass == XR_ENGINE_PASS_VIEWCLIP)
				_pEngine->Render_AddModel(&m_World, Unit, nullptr, XR_MODEL_WORLD);
			else if (m_Normal)
				m_Normal(_pEngine, _iView);
		};
	}
};

// The fixture of the tests that render scenes: the environment, an engine made by
// Make, a world scene hooked to the client, and one note model.
class CEngineSceneTest : public ::testing::Test
{
protected:
	CEngineEnv m_E;
	CXR_EngineImpl* m_pEngine = nullptr;
	CWorldScene m_Scene;
	CWorldModel& m_World = m_Scene.m_World;
	std::function<void(CXR_Engine*, int)>& m_Normal = m_Scene.m_Normal;
	CNoteModel m_Model;

	void Make(int _nViews)
	{
		m_pEngine = m_E.NewEngine(_nViews);
		ASSERT_TRUE(m_pEngine);
		m_Scene.Hook(m_E.m_Client);
	}
	CXR_ViewContextImpl* MainView() { return m_pEngine->m_lspVC[0]; }
};

// A placement at _Pos.
inline CMat4Dfp32 At(const CVec3Dfp32& _Pos)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, _Pos);
	return M;
}

// A square portal polygon of half-size _r at depth _z facing a camera at the origin
// looking along +z.
inline std::vector<CVec3Dfp32> FacingSquare(fp32 _z, fp32 _r = 10.0f, fp32 _x = 0.0f)
{
	return {CVec3Dfp32(_x - _r, -_r, _z), CVec3Dfp32(_x - _r, _r, _z), CVec3Dfp32(_x + _r, _r, _z),
		CVec3Dfp32(_x + _r, -_r, _z)};
}
} // namespace NEngineTest

#endif
