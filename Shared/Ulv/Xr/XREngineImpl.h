// CXR_EngineImpl: the frame driver. Once per frame the world client hands it a render
// context, a camera and a scene-graph instance (Engine_Render); the engine builds the
// main view context from what its client submits, culls models and lights against the
// view, renders the view's portals, mirrors and texture portals through deeper view
// contexts (one per recursion level, made by Create), and draws each view's sorted
// vertex-buffer records. It keeps the "xr_" settings (read from the environment at
// Create, written back as "XR_" keys at destruction) and console commands, the
// render-target containers, and the numbered variables models read and change.
//
// CXR_ViewContextImpl is one view of the frame: its camera and clip volumes, the models,
// world, sky, lights and portals submitted to it, and its fog and light states.
//
// Everything runs on the caller's thread; a frame is re-entered only through its own
// portal recursion.
#ifndef XRENGINEIMPL_H
#define XRENGINEIMPL_H

#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRLight.h"
#include "XREngine_RenderTargets.h"
#include "Raster/MRC_ClipVolume.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MXR_VBManager.h"

class ISystemServices;
class CXR_VBContext;

// View kinds (the last argument of Engine_BuildViewContext and Engine_PushViewContext).
enum
{
	XR_VIEWKIND_MAIN = 0,
	XR_VIEWKIND_PORTAL = 1,
	XR_VIEWKIND_TEXTUREPORTAL = 2,
	XR_VIEWKIND_SHADOWDECAL = 3,
};

// The engine's flag word.
enum
{
	XR_ENGINEFLAGS_FLARES = 0x1,
	XR_ENGINEFLAGS_DYNLIGHT = 0x2,
	XR_ENGINEFLAGS_WALLMARKS = 0x4,
	XR_ENGINEFLAGS_SHADOWDECALS = 0x8,
	XR_ENGINEFLAGS_SHOWBOUNDING = 0x10,
	XR_ENGINEFLAGS_WORLDONLY = 0x20,
	XR_ENGINEFLAGS_OBJECTSONLY = 0x40,
	XR_ENGINEFLAGS_PORTALSONLY = 0x80,
	XR_ENGINEFLAGS_SKY = 0x100,
	XR_ENGINEFLAGS_TIMINGMASK = 0x1E00,
	XR_ENGINEFLAGS_TIMINGSUMMARY = 0x200,
	XR_ENGINEFLAGS_TIMINGMODELS = 0x400,
	XR_ENGINEFLAGS_SHOWFOGINFO = 0x2000,
	XR_ENGINEFLAGS_SHOWRECURSE = 0x4000,
	XR_ENGINEFLAGS_SHOWPORTALFENCE = 0x8000,
	XR_ENGINEFLAGS_ZFOG = 0x10000,
	XR_ENGINEFLAGS_VFOG = 0x20000,
	XR_ENGINEFLAGS_NHFOG = 0x40000,
	XR_ENGINEFLAGS_STENCILSHADOWS = 0x80000,
	XR_ENGINEFLAGS_NORENDERTOTEXTURE = 0x100000,
	XR_ENGINEFLAGS_OPTIMIZEDSURFACES = 0x200000,
	XR_ENGINEFLAGS_DRAWMODEMASK = 0xC00000,
	XR_ENGINEFLAGS_DRAWMODESHIFT = 22,
	XR_ENGINEFLAGS_FREEZE = 0x1000000,
	XR_ENGINEFLAGS_CLEARVIEWPORT = 0x2000000,

	XR_ENGINEFLAGS_DEFAULT = 0x0227010F,
};

// ---------------------------------------------------------------------------------
// CXR_VCModelInstance: one model submitted to a view.
// ---------------------------------------------------------------------------------
class CXR_VCModelInstance
{
public:
	CXR_Model* m_pModel = nullptr; // null: removed by fog culling
	CMat4Dfp32 m_Pos;              // model to world
	CXR_AnimStateRec m_AnimState;
	int32 m_PassValue = 0;         // GetModelValue; negative values render before the portals
	int32 m_RenderFlags = 0;       // or-ed into OnRender's flags
	fp64 m_RenderTime = 0.0;       // ticks of PreRender and OnRender while timing is on

	CXR_VCModelInstance() { m_Pos.Unit(); }
	void Create(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState, int _PassValue)
	{
		m_pModel = _pModel;
		m_Pos = _Pos;
		m_AnimState = _AnimState;
		m_PassValue = _PassValue;
		m_RenderFlags = 0;
		m_RenderTime = 0.0;
	}
};

// ---------------------------------------------------------------------------------
// CXR_Portal: one portal, mirror or texture portal of a view, valid from its
// submission until the view is begun again.
// ---------------------------------------------------------------------------------
class CXR_Portal
{
public:
	enum
	{
		MAXVERTICES = 15, // of the clipped polygon
	};

	CPlane3Dfp32 m_SrcPlane;     // plane of the clipped polygon in the viewing world
	CPlane3Dfp32 m_DestPlane;    // the source plane through the portal transform
	CRC_ClipVolume m_SrcVolume;  // camera through the clipped polygon
	CRC_ClipVolume m_DestVolume; // the source volume through the portal transform
	CVec3Dfp32 m_DestCenter;     // average of the destination vertices
	CMat4Dfp32 m_PortalCamera;   // camera of the portal view
	CMat4Dfp32 m_PortalTransform;
	fp32 m_SortKey = 0.0f;       // squared distance to the polygon centre; texture portals first
	CPixel32 m_Color;            // the flat surface colour without a surface renderer
	CXR_PortalSurfaceRender* m_pSurfRender = nullptr;
	int32 m_SurfRenderValue = 0;
	CRC_Viewport m_Viewport;     // what a texture portal was rendered with
	int32 m_iTextureLocal = -1;  // -1 for ordinary portals
	int32 m_TextureID = 0;       // 0 for ordinary portals

	CXR_Portal()
	{
		m_PortalCamera.Unit();
		m_PortalTransform.Unit();
	}
	bool IsTexturePortal() const { return m_iTextureLocal >= 0; }
};

// Sort key of texture portals: before every ordinary portal.
constexpr fp32 XR_PORTAL_TEXTURESORTKEY = -1000000000.0f;

// The convex hull (within _Plane) of _nPoints points as a polygon of at most _MaxV
// vertices written to _pOut; returns the vertex count. More vertices than _MaxV write
// "Polygon truncated." to the console and keep the first _MaxV. With the named object
// "GAMECONTEXT.CLIENT.WIRECONTAINER" the accepted edges and the result are drawn there.
int CreateConvexPolygon(const CPlane3Dfp32& _Plane, const CVec3Dfp32* _pPoints, int _nPoints, CVec3Dfp32* _pOut,
	int _MaxV);

// Two triangles over the current viewport's four far view vertices scaled by _Scale:
// stencil function 8 with _Stencil, stencil operations 2, depth test off; _Mask bit 0
// writes colour, bit 1 alpha, bit 2 depth, bit 3 sets attribute flag 0x4000. Nothing
// unless the viewport offers exactly 5 view vertices.
void XREngine_ClearViewport(CRenderContext* _pRC, CPixel32 _Color, fp32 _Scale, int _Stencil, int _Mask);

// ---------------------------------------------------------------------------------
// CXR_ViewContextImpl (made by the engine, never by class name)
// ---------------------------------------------------------------------------------
class CXR_ViewContextImpl : public CXR_ViewContext
{
public:
	int32 m_iView;
	CXR_Engine* m_pEngine;
	TPtr<CXR_WorldLightState> m_spWLS;
	int32 m_ViewKind;
	TPtr<CXR_FogState> m_spFogState;
	CXR_Model* m_pSky;
	CRC_ClipVolume m_ViewClip;   // as handed to the build
	CRC_ClipVolume m_WorldClip;  // the same in world space; culls models and lights
	CRC_ClipVolume m_PortalClip; // a portal view's volume on the destination side
	TList_Vector<CXR_Portal> m_lPortals;
	int32 m_nPortals;
	TList_Vector<CXR_VCModelInstance> m_lObjects;
	bool m_bMirrored;
	bool m_bWorldFound;
	CXR_VCModelInstance m_WorldInstance;
	CXR_ViewClipInterface* m_pViewClip;
	CMat4Dfp32 m_Camera;
	CVec3Dfp32 m_Pos;
	CMat4Dfp32 m_WorldToView;
	CPlane3Dfp32 m_ClipPlane;
	CPlane3Dfp32 m_BackPlane;
	int32 m_MaxObjects;
	int32 m_nObjects;
	fp32 m_FOVFactor;
	CPlane3Dfp64 m_lClipPlanes64[CRC_ClipVolume::MAXVERTICES];
	CPlane3Dfp64 m_ClipPlane64;
	CXR_AnimStateRec m_SkyAnimState;

	CXR_ViewContextImpl();

	void Create(CXR_Engine* _pEngine, int _nModels, int _iView, int _nPortals) override;
	void OnPrecache() override;
	void Reset() override;
	CXR_Engine* GetEngine() override { return m_pEngine; }
	// The sky model as the sky class: every model AddSky keeps is one.
	CXR_Model_Sky* GetSky() override { return reinterpret_cast<CXR_Model_Sky*>(m_pSky); }
	CXR_Model* GetSkyModel() const { return m_pSky; }
	int GetIndex() override { return m_iView; }
	// Created on first use for 256 light IDs, 32 dynamic and 128 static lights.
	CXR_WorldLightState* GetWLS() override;
	void BeginView(const CMat4Dfp32& _WorldToView, const CPlane3Dfp32& _ClipPlane, fp32 _BackPlane) override;
	void BeginView(const CMat4Dfp32& _WorldToView, const CPlane3Dfp32& _ClipPlane, const CPlane3Dfp32& _BackPlane);
	int AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState) override;
	void AddWorld(CXR_Model* _pWorld, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState) override;
	void AddSky(CXR_Model* _pSky, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState) override;
	const CMat4Dfp32& GetCamera() override { return m_Camera; }
	const CRC_ClipVolume& GetViewClipVolume() override { return m_ViewClip; }
	const CPlane3Dfp32& GetClipPlane() override { return m_ClipPlane; }
	CXR_ViewClipInterface* GetViewClip() override { return m_pViewClip; }

	// A remaining entry of an older rendering interface: CCException "FixMe: Using
	// legacy rendering API.".
	void RenderZPolygon();
};

// ---------------------------------------------------------------------------------
// CXR_EngineImpl
// ---------------------------------------------------------------------------------
class CXR_EngineImpl : public CXR_Engine
{
	MRTC_DECLARE;

public:
	ISystemServices* m_pSystem; // "SYSTEM", found by Create
	CTextureContext* m_pTC;
	CXR_SurfaceContext* m_pSC;
	CXR_VBContext* m_pVBC;
	CXR_SceneGraphInstance* m_pSceneGraph; // the frame's, null outside Engine_Render
	CRenderContext* m_pRender;
	int32 m_Mode;
	int32 m_DebugFlags;
	fp32 m_LODOffset;
	fp32 m_LightScale;
	fp32 m_LightScaleRecp;
	int32 m_bFastLight;
	int32 m_ShowVBTypes;
	int32 m_TLEnable;
	int32 m_TLEnableFrame;
	int32 m_RenderCaps_Flags;
	int32 m_RenderCaps_Level; // the render context's global variable 10
	int32 m_SurfOptions;
	int32 m_SurfCaps;
	fp32 m_CurrentFOVFactor;
	int32 m_CurrentVCKind;
	TPtr<CReferenceCount> m_spDebugFont;
	TPtr<CXR_WorldLightState> m_spWLS;
	uint32 m_EngineFlags;
	fp32 m_LODScaleBias;
	int32 m_VBSkip;
	int32 m_nPasses;
	int32 m_PortalTextureSize;
	int32 m_ShadowDecalTextureSize;
	fp32 m_FogCullOffset;
	fp32 m_ConFogCullOffset;
	int32 m_ShowVBTime;
	fp32 m_RenderTime;
	TList_Vector<TPtr<CXR_ViewContextImpl>> m_lspVC;
	int32 m_iCurrentVC;
	TPtr<CXR_VBManager> m_spVBM;
	int32 m_iVBMDepth; // view index the manager was opened at; -1 while closed
	int32 m_UnifiedClear;
	CPixel32 m_UnifiedAmbience;
	TPtr<CTextureContainer_EnginePortals> m_spTCPortals;
	int32 m_nTexturePortals;
	TPtr<CTextureContainer_ShadowDecals> m_spTCShadowDecals;
	TPtr<CTextureContainer_Screen> m_spTCScreen;
	CXR_EngineClient* m_pClient;

	// Flags 0x0227010F, texture sizes 256 and 128, unified clear 128, ambience
	// 0xFF202020, light scale and its reciprocal 1.
	CXR_EngineImpl();
	// Writes the settings back when the system's environment exists, leaves the
	// console, and releases everything.
	~CXR_EngineImpl();

	// Clamped to 1..1024 and rounded down to a power of two.
	static int ClampTextureSize(int _Size);
	// The current view context (range error outside the list).
	CXR_ViewContextImpl* VC() { return m_lspVC[m_iCurrentVC]; }
	int GetNumVC() const { return m_lspVC.Len(); }
	CTextureContainer_EnginePortals* GetPortalTextures() { return m_spTCPortals; }
	CTextureContainer_ShadowDecals* GetShadowDecals() { return m_spTCShadowDecals; }
	CTextureContainer_Screen* GetScreenTextures() { return m_spTCScreen; }
	int GetPasses() const { return m_nPasses; }
	int GetTexturePortalsUsed() const { return m_nTexturePortals; }
	// Model renderers ask through the engine interface: the flag word answers there too.
	uint32 GetEngineFlags() override { return m_EngineFlags; }
	uint32 GetEngineFlags() const { return m_EngineFlags; }
	fp32 GetLightScaleRecp() const { return m_LightScaleRecp; }
	int GetPortalTextureSize() const { return m_PortalTextureSize; }
	int GetShadowDecalTextureSize() const { return m_ShadowDecalTextureSize; }
	int GetVBHeapSize() const { return m_spVBM ? m_spVBM->GetHeapSize() : 0; }

	// CScriptClient
	void Register(CParser& _Parser) override;

	// CXR_Engine
	void Create(int _nViews, CXR_EngineClient* _pClient) override;
	void OnPrecache() override;
	void SetDebugFont(CReferenceCount* _pFont) override;
	void RenderModel(CXR_VCModelInstance* _pInstance, CXR_ViewClipInterface* _pViewClip, int _Flags) override;
	int Render_AddPortal(const CVec3Dfp32* _pVertices, int _nVertices, const CMat4Dfp32& _PortalTransform,
		CPixel32 _Color, CXR_PortalSurfaceRender* _pSurfaceRender, int _RenderValue) override;
	int Render_AddMirror(const CVec3Dfp32* _pVertices, int _nVertices, CPixel32 _Color,
		CXR_PortalSurfaceRender* _pSurfaceRender, int _RenderValue) override;
	int Render_AddPortalTexture(const CVec3Dfp32* _pVertices, int _nVertices,
		const CMat4Dfp32& _PortalTransform) override;
	int Render_AddMirrorTexture(const CVec3Dfp32* _pVertices, int _nVertices) override;
	void Render_AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec* _pAnimState,
		int _Type = XR_MODEL_STANDARD) override;
	void Render_AddLight(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags, int _Type,
		int _bForce) override;
	void Render_AddLight(const CXR_Light* _pLight, int _bForce) override;
	void Render_AddVisibleLight(const CXR_Light* _pLight) override;
	void Render_SetLightColor(int _iLightID, const CVec3Dfp32& _Color) override;
	bool View_GetClip_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) override;
	bool View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) override;
	void Engine_PushViewContext(const CMat4Dfp32& _Camera, const CVec3Dfp32& _Pos, const CRC_ClipVolume& _Clip,
		const CPlane3Dfp32& _ClipPlane, int _ViewKind) override;
	void Engine_PopViewContext() override;
	void Engine_BuildViewContext(const CMat4Dfp32& _Camera, const CVec3Dfp32& _Pos, const CRC_ClipVolume& _Clip,
		const CPlane3Dfp32& _ClipPlane, int _ViewKind) override;
	void Engine_RenderViewContext() override;
	void Engine_SetRenderTarget(CRenderContext* _pRC) override;
	void Engine_Render(CRenderContext* _pRC, const CMat4Dfp32& _Camera, CXR_SceneGraphInstance* _pSceneGraph) override;
	void Engine_ResetViewContexts() override;
	int GetLightingMode() override { return m_Mode; }
	int GetVCKind() override { return m_CurrentVCKind; }
	int GetVCDepth() override { return m_iCurrentVC; }
	int GetDebugFlags() override { return m_DebugFlags; }
	CXR_VBManager* GetVBM() override { return m_spVBM; }
	CXR_ViewContext* GetVC() override;
	CXR_WorldLightState* GetWLS() override;
	CXR_FogState* GetFogState() override;
	CXR_Portal* GetPortal(int _iPortal) override;
	CXR_SurfaceContext* GetSC() override { return m_pSC; }
	CTextureContext* GetTC() override { return m_pTC; }
	CRenderContext* GetRenderContext() override { return m_pRender; }
	CRC_Attributes& SetMirrorCull(CRC_Attributes& _Attrib) override;
	void* GetInterface(int _Kind) override;
	int GetVar(int _Var) override;
	fp32 GetVarf(int _Var) override;
	void SetVar(int _Var, int _Value) override;
	void SetVarf(int _Var, fp32 _Value) override;
	void SetEngineClient(CXR_EngineClient* _pClient) override { m_pClient = _pClient; }
	CXR_EngineClient* GetEngineClient() override { return m_pClient; }
	void Create_PortalTextureContainer() override;
	void Create_ShadowDecalTextureContainer() override;
	void Create_ScreenTextureContainer() override;
	void VBM_End() override;
	void VBM_Begin() override;
	void VBM_Render(int _nSkip) override;
	void VBM_ClearFog() override;

	// The engine's own operations after those of the interface.
	virtual void Engine_SetCurrentVC(int _iVC);
	virtual void Engine_RVC_PrePortal(CXR_ViewContextImpl* _pVC);
	virtual void Engine_RVC_RenderPortals(CXR_ViewContextImpl* _pVC);

protected:
	// The view-space clip volume of the current viewport.
	void ReadSettings();
	void WriteSettings();
	// Sizes the render-target containers for the frame's view area.
	void SizeRenderTargets(CRC_Viewport* _pVP);
	// The end of every frame, also one left by an exception: the vertex-buffer manager
	// closed, the main view current, no scene graph, the main view's clip reset to view 0.
	void Engine_EndFrame();
	// Steps 2 to 4 of a build: volumes, matrices, BeginView, camera, current view.
	void SetupViewContext(CXR_ViewContextImpl* _pVC, const CMat4Dfp32& _Camera, const CVec3Dfp32& _Pos,
		const CRC_ClipVolume& _Clip, const CPlane3Dfp32& _ClipPlane, int _ViewKind);
	void InitViewClip(CXR_ViewContextImpl* _pVC);
	void EnumerateView(int _Pass);
	// Render_AddPortal's work; _pPolygonOut (room for 16) receives the clipped polygon.
	int AddPortal(const CVec3Dfp32* _pVertices, int _nVertices, const CMat4Dfp32& _PortalTransform, CPixel32 _Color,
		CXR_PortalSurfaceRender* _pSurfaceRender, int _RenderValue);
	// Builds a portal's volumes, planes and centre from its clipped polygon.
	void SetupPortal(CXR_Portal& _Portal, const CVec3Dfp32* _pV, int _nV);
	// The transform that maps the current camera onto its reflection in the plane of
	// the polygon; false when the polygon is degenerate.
	bool GetMirrorTransform(const CVec3Dfp32* _pVertices, int _nVertices, CMat4Dfp32& _Transform);
	void RenderPortalSurface(CXR_ViewContextImpl* _pVC, CXR_Portal& _Portal);
	void RenderStencilClear(CXR_ViewContextImpl* _pVC);
	void RenderPortalFence(CXR_ViewContextImpl* _pVC);
	void RenderBoundings(CXR_ViewContextImpl* _pVC);
	// The render time of every model of the view, written with the debug font.
	void RenderModelTimes(CXR_ViewContextImpl* _pVC);

	// Console commands.
	void Con_DebugFlags(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_Flares(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_DLight(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_FastLight(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_WallMarks(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShadowDecals(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_LODOffset(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_LODScaleBias(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShowBounding(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_WorldOnly(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_SwitchObjWorldOnly(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ObjectsOnly(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_PortalsOnly(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_Sky(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShowTiming(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShowVBTime(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShowFogInfo(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShowRecurse(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShowPortalFence(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_VFog(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ZFog(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_NHFog(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_SurfOptions(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_StencilShadows(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_PortalTextureSize(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShadowDecalTextureSize(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_UnifiedClear(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_UnifiedAmbience(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_TempTLEnable(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShowVBTypes(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_OptimizedSurfaces(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_DrawMode(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_Freeze(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ClearViewport(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_FogCullOffset(const CScriptArgs& _Args, NumStrValue& _Result);

	// Sets or clears flag bits _Mask by _bOn.
	void SetFlag(uint32 _Mask, bool _bOn)
	{
		if (_bOn)
			m_EngineFlags |= _Mask;
		else
			m_EngineFlags &= ~_Mask;
	}
};

#endif
