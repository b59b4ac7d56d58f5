// CXR_Engine: the renderer's frame driver as every other part of the renderer sees it.
// Models, surface rendering, vertex-buffer operators, the fog state and 2-D drawing get
// the engine as an argument and call back into it for its vertex-buffer manager, the
// current view context and its lights and fog, its contexts and its numbered
// variables, and to submit models, lights and portals. CXR_ViewContext is one view
// being built or rendered; CXR_EngineClient is what the engine asks, while it builds a
// view, to submit the world and its objects.
//
// Calling order within a frame: Engine_Render -> Engine_SetRenderTarget ->
// Engine_BuildViewContext (the client's EngineClient_EnumerateView submits models,
// lights and portals) -> Engine_RenderViewContext (recursing through the portals into
// further views) -> end of frame. Model render operations may call the getters and
// the variables at any point inside the frame.
#ifndef XRENGINE_H
#define XRENGINE_H

#include "Misc/MConsole.h"
#include "XRModel.h"

class CRC_Attributes;
class CRC_ClipVolume;
class CRenderContext;
class CTextureContext;
class CXR_FogState;
class CXR_Light;
class CXR_Model_Sky;
class CXR_Portal;
class CXR_SurfaceContext;
class CXR_VBManager;
class CXR_VCModelInstance;
class CXR_ViewContext;
class CXR_WorldLightState;

// Numbered engine variables (GetVar, GetVarf, SetVar, SetVarf). The integer forms
// convert floats by truncation, the float forms convert integers exactly. Any other
// number: SetVar ignores it, GetVar answers 0.
enum
{
	XR_ENGINE_MODE = 0,              // lighting mode; 1 = unified
	XR_ENGINE_FLARES = 1,            // flag bit 0
	XR_ENGINE_DYNLIGHT = 2,          // flag bit 1
	XR_ENGINE_FASTLIGHT = 3,
	XR_ENGINE_WALLMARKS = 4,         // flag bit 2
	XR_ENGINE_LODOFFSET = 5,         // set as int, read as float
	XR_ENGINE_FOVFACTOR = 6,         // the current view's field-of-view factor; read only
	XR_ENGINE_VBSKIP = 7,            // negative values become 0
	XR_ENGINE_FOGDEPTH = 8,          // flag bit 16
	XR_ENGINE_FOGVERTEX = 9,         // flag bit 17
	XR_ENGINE_FOGNH = 10,            // flag bit 18
	XR_ENGINE_LIGHTSCALE = 11,       // the light scale; setting it also stores its reciprocal
	XR_ENGINE_RENDERTIME = 12,       // render clock, seconds
	XR_ENGINE_SURFOPTIONS = 13,
	XR_ENGINE_SURFCAPS = 14,
	XR_ENGINE_STENCILSHADOWS = 15,   // flag bit 19
	XR_ENGINE_ENGINECLIENT = 16,     // set through SetEngineClient, never through an int
	XR_ENGINE_SHADOWDECALS = 17,     // flag bit 3
	XR_ENGINE_NORENDERTOTEXTURE = 18, // flag bit 20: shadow decals and texture portals suppressed
	XR_ENGINE_FOGCULLOFFSET = 19,
	XR_ENGINE_CLEARVIEWPORT = 20,    // flag bit 25
	XR_ENGINE_UNIFIED_ADDLIGHTOCCLUSION = 21, // no effect
	XR_ENGINE_UNIFIED_AMBIENCE = 22, // read only
	XR_ENGINE_TLENABLE = 9029,       // the frame's transform-and-light enable; read only
	XR_ENGINE_SHOWVBTYPES = 9030,    // read only
};

// Types of Render_AddModel.
enum
{
	XR_MODEL_STANDARD = 0,
	XR_MODEL_WORLD = 1,
	XR_MODEL_SKY = 2, // must be a CXR_Model_Sky
};

// Kinds of CXR_Engine::GetInterface.
enum
{
	XR_ENGINE_INTERFACE_SHADOWDECALS = 23,
	XR_ENGINE_INTERFACE_SCREEN = 24,
};

// Passes of EngineClient_EnumerateView.
enum
{
	XR_ENGINE_PASS_NORMAL = 0,
	XR_ENGINE_PASS_VIEWCLIP = 1,
};

// ---------------------------------------------------------------------------------
// CXR_EngineClient: the world client's side of building a view.
// ---------------------------------------------------------------------------------
class CXR_EngineClient
{
public:
	virtual ~CXR_EngineClient() {}
	// Submits the world, objects, lights and portals of view _iView through the
	// engine: pass XR_ENGINE_PASS_VIEWCLIP first, then XR_ENGINE_PASS_NORMAL.
	virtual void EngineClient_EnumerateView(CXR_Engine* _pEngine, int _iView, int _Pass) = 0;
	// The second operation of the interface, which the engine does not call; nothing
	// by default.
	virtual void EngineClient_RefreshView(CXR_Engine* _pEngine, int _iView)
	{
		(void)_pEngine;
		(void)_iView;
	}
};

// ---------------------------------------------------------------------------------
// CXR_ViewContext: one view of the frame (the main view, or a portal's or mirror's).
// ---------------------------------------------------------------------------------
class CXR_ViewContext : public CConsoleClient
{
public:
	// Lists of _nModels model instances and _nPortals portals and the fog state; view
	// index _iView.
	virtual void Create(CXR_Engine* _pEngine, int _nModels, int _iView, int _nPortals) = 0;
	virtual void OnPrecache() = 0;
	// Clears the animation state of every instance slot and releases the light state.
	virtual void Reset() = 0;
	virtual CXR_Engine* GetEngine() = 0;
	virtual CXR_Model_Sky* GetSky() = 0;
	virtual int GetIndex() = 0;
	// The view's light state, created on first use.
	virtual CXR_WorldLightState* GetWLS() = 0;
	// Starts a new frame of this view.
	virtual void BeginView(const CMat4Dfp32& _WorldToView, const CPlane3Dfp32& _ClipPlane, fp32 _BackPlane) = 0;
	// Appends a model instance unless the list is full; returns the number of
	// instances.
	virtual int AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState) = 0;
	virtual void AddWorld(CXR_Model* _pWorld, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState) = 0;
	virtual void AddSky(CXR_Model* _pSky, const CMat4Dfp32& _Pos, const CXR_AnimStateRec& _AnimState) = 0;
	// The view's camera (the inverse of its world-to-view matrix) and its clip volume
	// in view space, as the last BeginView or build left them; the fog state and fog
	// volumes read them.
	virtual const CMat4Dfp32& GetCamera() = 0;
	virtual const CRC_ClipVolume& GetViewClipVolume() = 0;
	// The view's clip plane (a portal or mirror view's plane, world space; points with a
	// positive distance are clipped away). A view without one answers a plane with a zero
	// normal, which clips nothing.
	virtual const CPlane3Dfp32& GetClipPlane();
	// The world model's view clip of this view (not owned), which also takes the states
	// of the world's designer-numbered portals (View_SetState, kind 0); null when the
	// view has no world.
	virtual CXR_ViewClipInterface* GetViewClip();
};

// ---------------------------------------------------------------------------------
// CXR_Engine
// ---------------------------------------------------------------------------------
class CXR_Engine : public CConsoleClient
{
public:
	// One-time set-up with _nViews view contexts; _pClient (may be null) is asked to
	// enumerate every view.
	virtual void Create(int _nViews, CXR_EngineClient* _pClient) = 0;
	virtual void OnPrecache() = 0;
	// Replaces the debug font; the engine holds a reference.
	virtual void SetDebugFont(CReferenceCount* _pFont) = 0;
	virtual void RenderModel(CXR_VCModelInstance* _pInstance, CXR_ViewClipInterface* _pViewClip, int _Flags) = 0;

	// Portals of the current view: a portal index, or -1 when refused.
	virtual int Render_AddPortal(const CVec3Dfp32* _pVertices, int _nVertices, const CMat4Dfp32& _PortalTransform,
		CPixel32 _Color, CXR_PortalSurfaceRender* _pSurfaceRender, int _RenderValue) = 0;
	virtual int Render_AddMirror(const CVec3Dfp32* _pVertices, int _nVertices, CPixel32 _Color,
		CXR_PortalSurfaceRender* _pSurfaceRender, int _RenderValue) = 0;
	virtual int Render_AddPortalTexture(const CVec3Dfp32* _pVertices, int _nVertices,
		const CMat4Dfp32& _PortalTransform) = 0;
	virtual int Render_AddMirrorTexture(const CVec3Dfp32* _pVertices, int _nVertices) = 0;

	// Submits a model (XR_MODEL_*) to the current view; _pAnimState may be null.
	virtual void Render_AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec* _pAnimState,
		int _Type = XR_MODEL_STANDARD) = 0;
	// A dynamic light of the frame, given by its parameters or as a record; skipped
	// while dynamic lights are off unless _bForce.
	virtual void Render_AddLight(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags,
		int _Type, int _bForce) = 0;
	virtual void Render_AddLight(const CXR_Light* _pLight, int _bForce) = 0;
	// A light record culled by distance, up to a limit.
	virtual void Render_AddVisibleLight(const CXR_Light* _pLight) = 0;
	// The colour of light ID _iLightID in the current view's light state.
	virtual void Render_SetLightColor(int _iLightID, const CVec3Dfp32& _Color) = 0;
	// The colour scale of world light _iLight (1 to the light count - 1; any other
	// index does nothing): each component 0 to 1 becomes 0-255, clamped, packed as
	// 0x00RRGGBB. Through Render_SetLightColor, so it reaches the current view's light
	// state.
	virtual void Engine_SetLightScale(int _iLight, fp32 _Red, fp32 _Green, fp32 _Blue)
	{
		Render_SetLightColor(_iLight, CVec3Dfp32(_Red, _Green, _Blue));
	}
	// Forward to the current view's view clip; without one: CCException "Invalid call.".
	virtual bool View_GetClip_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) = 0;
	virtual bool View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) = 0;

	// Views.
	virtual void Engine_PushViewContext(const CMat4Dfp32& _Camera, const CVec3Dfp32& _Pos, const CRC_ClipVolume& _Clip,
		const CPlane3Dfp32& _ClipPlane, int _ViewKind) = 0;
	virtual void Engine_PopViewContext() = 0;
	virtual void Engine_BuildViewContext(const CMat4Dfp32& _Camera, const CVec3Dfp32& _Pos,
		const CRC_ClipVolume& _Clip, const CPlane3Dfp32& _ClipPlane, int _ViewKind) = 0;
	virtual void Engine_RenderViewContext() = 0;
	virtual void Engine_SetRenderTarget(CRenderContext* _pRC) = 0;
	// Renders one frame seen by _Camera; _pSceneGraph (may be null) holds for the frame.
	virtual void Engine_Render(CRenderContext* _pRC, const CMat4Dfp32& _Camera,
		CXR_SceneGraphInstance* _pSceneGraph) = 0;
	virtual void Engine_ResetViewContexts() = 0;

	// State of the frame.
	virtual int GetLightingMode() = 0;
	virtual int GetVCKind() = 0;
	virtual int GetVCDepth() = 0; // 0: the main view
	virtual int GetDebugFlags() = 0;
	virtual CXR_VBManager* GetVBM() = 0;
	virtual CXR_ViewContext* GetVC() = 0;
	virtual CXR_WorldLightState* GetWLS() = 0;
	virtual CXR_FogState* GetFogState() = 0; // null without fog
	virtual CXR_Portal* GetPortal(int _iPortal) = 0; // a used portal of the current view, or null
	virtual CXR_SurfaceContext* GetSC() = 0;
	virtual CTextureContext* GetTC() = 0;
	// The render context bound by Engine_SetRenderTarget (null before the first frame):
	// what models and surface rendering ask for capabilities and texture units.
	virtual CRenderContext* GetRenderContext() = 0;
	// Sets attribute flag 0x1000 while the current view is mirrored, clears it
	// otherwise; returns _Attrib.
	virtual CRC_Attributes& SetMirrorCull(CRC_Attributes& _Attrib) = 0;
	// XR_ENGINE_INTERFACE_*: the shadow-decal or screen texture container, null for
	// every other kind.
	virtual void* GetInterface(int _Kind) = 0;

	// Numbered variables (XR_ENGINE_*).
	virtual int GetVar(int _Var) = 0;
	virtual fp32 GetVarf(int _Var) = 0;
	virtual void SetVar(int _Var, int _Value) = 0;
	virtual void SetVarf(int _Var, fp32 _Value) = 0;
	// The engine client (variable 16), as a pointer.
	virtual void SetEngineClient(CXR_EngineClient* _pClient) = 0;
	virtual CXR_EngineClient* GetEngineClient() = 0;

	// Render-target containers.
	virtual void Create_PortalTextureContainer() = 0;
	virtual void Create_ShadowDecalTextureContainer() = 0;
	virtual void Create_ScreenTextureContainer() = 0;

	// The vertex-buffer manager of the frame.
	virtual void VBM_End() = 0;   // sorts the list and closes it
	virtual void VBM_Begin() = 0; // empties and opens it for the bound render context
	virtual void VBM_Render(int _nSkip) = 0;
	virtual void VBM_ClearFog() = 0;

	// The light scale (variable 11).
	fp32 GetLightScale() { return GetVarf(XR_ENGINE_LIGHTSCALE); }

	// What model renderers read besides the variables: the flag word (0x40 hardware
	// skinning, 0x100 sky, 0x2000 and 0x40000 programmable fog), the current view's
	// view mode (3 draws silhouettes), the current level-of-detail scale and whether
	// stored vertex buffers may be drawn by VB ID. A frame driver answers from its own
	// state; these defaults are those of an engine without one.
	virtual uint32 GetEngineFlags() { return 0; }
	virtual int GetViewMode() { return 0; }
	virtual fp32 GetLODScale() { return 1.0f; }
	virtual int GetAllowVBIDs() { return 0; }

	// What the world model's fog-portal and dynamic-light passes read: the render
	// option word (0x10000: fog drawn "alphaadd" instead of "alphablend"), whether
	// hardware fog is offered and switched on, the sorting depth and vertex-buffer
	// priority the engine is drawing at, and whether dynamic lights light only the front
	// of faces. The defaults are those of an engine without these settings.
	virtual uint32 GetRenderOptions() { return 0; }
	virtual bool GetHWFog() { return false; }
	virtual fp32 GetSortDepth() { return 0.0f; }
	virtual fp32 GetVBPriority() { return 0.0f; }
	virtual bool GetLightSingleSided() { return false; }
};

#endif
