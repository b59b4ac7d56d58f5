// The engine the tests hand to models, operators, the fog state and 2-D drawing until
// the frame driver exists: it keeps the numbered variables with the engine's
// conversions, one world light state, what was submitted (models, lights, portals),
// and the manager, view context, view clip and contexts a test sets. Nothing is drawn.
#ifndef TESTENGINE_H
#define TESTENGINE_H

#include "XRAnimState.h"
#include "XREngine.h"
#include "XRLight.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_ClipVolume.h"

#include <map>
#include <vector>

namespace NTestSupport
{
class CTestEngine : public CXR_Engine
{
public:
	// One submitted model.
	class CModelCall
	{
	public:
		CXR_Model* m_pModel = nullptr;
		CMat4Dfp32 m_Pos;
		CXR_AnimStateRec m_AnimState;
		int m_Type = 0;
	};
	// One portal or mirror asked for; m_Kind is "portal", "mirror", "portaltexture" or
	// "mirrortexture".
	class CPortalCall
	{
	public:
		const char* m_Kind = "";
		std::vector<CVec3Dfp32> m_lV;
		int m_RenderValue = 0;
		CMat4Dfp32 m_Transform; // the portal's view transform (identity for mirrors)
		uint32 m_Color = 0;
	};

	// What the getters answer; a test sets what its code needs.
	CXR_VBManager* m_pVBM = nullptr;
	CXR_ViewContext* m_pVC = nullptr;
	CXR_ViewClipInterface* m_pViewClip = nullptr;
	CXR_FogState* m_pFogState = nullptr;
	CXR_SurfaceContext* m_pSC = nullptr;
	CTextureContext* m_pTC = nullptr;
	CRenderContext* m_pRC = nullptr; // the bound render context
	CXR_EngineClient* m_pClient = nullptr;
	int m_VCKind = 0;
	int m_VCDepth = 0;
	int m_DebugFlags = 0;
	bool m_bMirrored = false;
	int m_PortalResult = -1; // what the portal submissions answer

	TPtr<CXR_WorldLightState> m_spWLS;
	std::vector<CModelCall> m_lModels;
	std::vector<CPortalCall> m_lPortals;
	std::map<int, CXR_Portal*> m_lPortalRecords; // what GetPortal answers (not owned)

	// A light state of 256 IDs, 16 dynamic and 128 static lights, as the engine's; the
	// light scale 1.
	CTestEngine() : m_spWLS(new CXR_WorldLightState)
	{
		m_spWLS->Create(256, 16, 128);
		m_lVars[XR_ENGINE_LIGHTSCALE] = 1.0f;
	}

	void Create(int, CXR_EngineClient* _pClient) override { m_pClient = _pClient; }
	void OnPrecache() override {}
	void SetDebugFont(CReferenceCount* _pFont) override { m_spDebugFont = _pFont; }
	void RenderModel(CXR_VCModelInstance*, CXR_ViewClipInterface*, int) override {}

	int Render_AddPortal(const CVec3Dfp32* _pV, int _nV, const CMat4Dfp32& _Transform, CPixel32 _Color, CXR_PortalSurfaceRender*,
		int _RenderValue) override
	{
		const int iPortal = AddPortal("portal", _pV, _nV, _RenderValue);
		m_lPortals.back().m_Transform = _Transform;
		m_lPortals.back().m_Color = uint32(_Color);
		return iPortal;
	}
	int Render_AddMirror(const CVec3Dfp32* _pV, int _nV, CPixel32 _Color, CXR_PortalSurfaceRender*, int _RenderValue) override
	{
		const int iPortal = AddPortal("mirror", _pV, _nV, _RenderValue);
		m_lPortals.back().m_Color = uint32(_Color);
		return iPortal;
	}
	int Render_AddPortalTexture(const CVec3Dfp32* _pV, int _nV, const CMat4Dfp32&) override
	{
		return AddPortal("portaltexture", _pV, _nV, 0);
	}
	int Render_AddMirrorTexture(const CVec3Dfp32* _pV, int _nV) override
	{
		return AddPortal("mirrortexture", _pV, _nV, 0);
	}

	void Render_AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec* _pAnimState,
		int _Type) override
	{
		CModelCall Call;
		Call.m_pModel = _pModel;
		Call.m_Pos = _Pos;
		if (_pAnimState)
			Call.m_AnimState = *_pAnimState;
		Call.m_Type = _Type;
		m_lModels.push_back(Call);
	}
	// Dynamic lights go into the light state; while variable 2 (dynamic lights) is 0
	// only forced ones.
	void Render_AddLight(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags, int _Type,
		int _bForce) override
	{
		const CXR_Light Light(_Pos, _Color, _Range, _Flags, _Type);
		Render_AddLight(&Light, _bForce);
	}
	void Render_AddLight(const CXR_Light* _pLight, int _bForce) override
	{
		if (_bForce || GetVar(XR_ENGINE_DYNLIGHT))
			m_spWLS->AddDynamic(*_pLight);
	}
	void Render_AddVisibleLight(const CXR_Light* _pLight) override { m_spWLS->AddDynamic(*_pLight); }
	void Render_SetLightColor(int _iLightID, const CVec3Dfp32& _Color) override
	{
		m_spWLS->SetLightIDColor(_iLightID, _Color);
	}
	bool View_GetClip_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) override
	{
		if (!m_pViewClip)
			ThrowError("View_GetClip_Sphere", "Invalid call.");
		return m_pViewClip->View_GetClip_Sphere(_Centre, _Radius, _MediumFlags, _ViewMask, _pClip, _pInfo);
	}
	bool View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) override
	{
		if (!m_pViewClip)
			ThrowError("View_GetClip_Box", "Invalid call.");
		return m_pViewClip->View_GetClip_Box(_Min, _Max, _MediumFlags, _ViewMask, _pClip, _pInfo);
	}

	void Engine_PushViewContext(const CMat4Dfp32&, const CVec3Dfp32&, const CRC_ClipVolume&, const CPlane3Dfp32&,
		int) override
	{
	}
	void Engine_PopViewContext() override {}
	void Engine_BuildViewContext(const CMat4Dfp32&, const CVec3Dfp32&, const CRC_ClipVolume&, const CPlane3Dfp32&,
		int) override
	{
	}
	void Engine_RenderViewContext() override {}
	void Engine_SetRenderTarget(CRenderContext* _pRC) override { m_pRC = _pRC; }
	void Engine_Render(CRenderContext*, const CMat4Dfp32&, CXR_SceneGraphInstance*) override {}
	void Engine_ResetViewContexts() override {}

	int GetLightingMode() override { return GetVar(XR_ENGINE_MODE); }
	int GetVCKind() override { return m_VCKind; }
	int GetVCDepth() override { return m_VCDepth; }
	int GetDebugFlags() override { return m_DebugFlags; }
	CXR_VBManager* GetVBM() override { return m_pVBM; }
	CXR_ViewContext* GetVC() override { return m_pVC; }
	CXR_WorldLightState* GetWLS() override { return m_spWLS; }
	CXR_FogState* GetFogState() override { return m_pFogState; }
	CXR_Portal* GetPortal(int _iPortal) override
	{
		auto It = m_lPortalRecords.find(_iPortal);
		return (It == m_lPortalRecords.end()) ? nullptr : It->second;
	}
	CXR_SurfaceContext* GetSC() override { return m_pSC; }
	CTextureContext* GetTC() override { return m_pTC; }
	CRenderContext* GetRenderContext() override { return m_pRC; }
	CRC_Attributes& SetMirrorCull(CRC_Attributes& _Attrib) override
	{
		if (m_bMirrored)
			_Attrib.Attrib_Enable(0x1000);
		else
			_Attrib.Attrib_Disable(0x1000);
		return _Attrib;
	}
	void* GetInterface(int) override { return nullptr; }

	// The variables a frame driver knows, kept as floats: the integer forms truncate,
	// variable 7 never goes below 0, variable 11 keeps its reciprocal; the numbers of
	// the read-only variables and unknown numbers are ignored by the setters.
	int GetVar(int _Var) override { return int(GetVarf(_Var)); }
	fp32 GetVarf(int _Var) override
	{
		auto It = m_lVars.find(_Var);
		return (It == m_lVars.end()) ? 0.0f : It->second;
	}
	void SetVar(int _Var, int _Value) override
	{
		if (_Var == XR_ENGINE_VBSKIP && _Value < 0)
			_Value = 0;
		Store(_Var, fp32(_Value));
	}
	void SetVarf(int _Var, fp32 _Value) override
	{
		if (_Var == XR_ENGINE_LIGHTSCALE || _Var == XR_ENGINE_RENDERTIME || _Var == XR_ENGINE_FOGCULLOFFSET)
			Store(_Var, _Value);
		else
			SetVar(_Var, int(_Value));
	}
	// What the frame driver copies from the current view: its field-of-view factor.
	void SetFOVFactor(fp32 _Factor) { m_lVars[XR_ENGINE_FOVFACTOR] = _Factor; }
	void SetEngineClient(CXR_EngineClient* _pClient) override { m_pClient = _pClient; }
	CXR_EngineClient* GetEngineClient() override { return m_pClient; }
	fp32 GetLightScaleInv() const { return m_LightScaleInv; }
	// A variable the frame driver keeps itself and the setters leave alone
	// (XR_ENGINE_SHOWVBTYPES, XR_ENGINE_TLENABLE ...), as a test wants it.
	void SetFrameVar(int _Var, fp32 _Value) { m_lVars[_Var] = _Value; }

	void Create_PortalTextureContainer() override {}
	void Create_ShadowDecalTextureContainer() override {}
	void Create_ScreenTextureContainer() override {}
	void VBM_End() override {}
	void VBM_Begin() override {}
	void VBM_Render(int) override {}
	void VBM_ClearFog() override {}

private:
	std::map<int, fp32> m_lVars;
	fp32 m_LightScaleInv = 1.0f;
	TPtr<CReferenceCount> m_spDebugFont;

	void Store(int _Var, fp32 _Value)
	{
		if (_Var < XR_ENGINE_MODE || _Var > XR_ENGINE_FOGCULLOFFSET + 1 || _Var == XR_ENGINE_FOVFACTOR ||
			_Var == XR_ENGINE_ENGINECLIENT)
			return;
		m_lVars[_Var] = _Value;
		if (_Var == XR_ENGINE_LIGHTSCALE)
			m_LightScaleInv = (_Value != 0.0f) ? 1.0f / _Value : 0.0f;
	}
	int AddPortal(const char* _pKind, const CVec3Dfp32* _pV, int _nV, int _RenderValue)
	{
		CPortalCall Call;
		Call.m_Kind = _pKind;
		Call.m_lV.assign(_pV, _pV + _nV);
		Call.m_RenderValue = _RenderValue;
		Call.m_Transform.Unit();
		m_lPortals.push_back(Call);
		return m_PortalResult;
	}
};
// A view context with a camera, a view-space clip volume and the view clip a test
// sets; nothing else.
class CTestViewContext : public CXR_ViewContext
{
public:
	CMat4Dfp32 m_Camera;
	CRC_ClipVolume m_Clip;
	CPlane3Dfp32 m_ClipPlane;
	CXR_ViewClipInterface* m_pViewClip = nullptr;
	CTestViewContext() : m_ClipPlane(CVec3Dfp32(0, 0, 0), 0) { m_Camera.Unit(); }
	void Create(CXR_Engine*, int, int, int) override {}
	void OnPrecache() override {}
	void Reset() override {}
	CXR_Engine* GetEngine() override { return nullptr; }
	CXR_Model_Sky* GetSky() override { return nullptr; }
	int GetIndex() override { return 0; }
	CXR_WorldLightState* GetWLS() override { return nullptr; }
	void BeginView(const CMat4Dfp32&, const CPlane3Dfp32&, fp32) override {}
	int AddModel(CXR_Model*, const CMat4Dfp32&, const CXR_AnimStateRec&) override { return 0; }
	void AddWorld(CXR_Model*, const CMat4Dfp32&, const CXR_AnimStateRec&) override {}
	void AddSky(CXR_Model*, const CMat4Dfp32&, const CXR_AnimStateRec&) override {}
	const CMat4Dfp32& GetCamera() override { return m_Camera; }
	const CRC_ClipVolume& GetViewClipVolume() override { return m_Clip; }
	const CPlane3Dfp32& GetClipPlane() override { return m_ClipPlane; }
	CXR_ViewClipInterface* GetViewClip() override { return m_pViewClip; }
};

} // namespace NTestSupport

#endif
