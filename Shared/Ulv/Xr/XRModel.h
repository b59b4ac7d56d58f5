// CXR_Model: the base of every renderable thing (world models, meshes, flares, skies,
// particle systems, procedural models), and the small interfaces a model hands out
// through GetInterfaceByKind or through its slots: view clipping, the sky, portal
// surfaces, light volumes, fog tracing and path finding. The engine, the world client
// and the resource manager hold models through TPtr and talk to them only through the
// virtual operations declared here; the base answers every query with "nothing".
//
// Conventions: points are rows multiplied on the left of a matrix, the translation is
// the fourth row. None of these calls is safe on a model that is being destroyed.
#ifndef XRMODEL_H
#define XRMODEL_H

#include "MMath.h"
#include "MMisc.h"

class CKeyContainer;
class CRenderContext;
class CRC_ClipVolume;
class CXR_AnimStateRec;
class CXR_Anim_Base;
class CXR_Engine;
class CXR_LightID;
class CXR_Model;
class CXR_PhysicsModel;
class CXR_SceneGraphInstance;
class CXR_SceneGraphInterface;
class CXR_Skeleton;
class CXR_VBManager;
class CXR_WallmarkInterface;
class CXR_WorldLightState;

// Kinds of GetInterfaceByKind.
enum
{
	XR_INTERFACE_SCENEGRAPH = 1,
	XR_INTERFACE_VIEWCLIP = 2,
	XR_INTERFACE_PHYSICS = 3,
	XR_INTERFACE_RESERVED = 4,
	XR_INTERFACE_FOG = 5,
	XR_INTERFACE_WALLMARK = 6,
	XR_INTERFACE_SKY = 7,
};

// ---------------------------------------------------------------------------------
// CXR_LightVolume: pre-computed light samples of a world (its light-volume grid or
// light octree), for lighting moving objects. Volumes form a chain through GetNext.
// ---------------------------------------------------------------------------------
class CXR_LightVolume
{
public:
	virtual ~CXR_LightVolume() {}
	// The next volume of the chain, null at its end.
	virtual CXR_LightVolume* GetNext() = 0;
	virtual const CXR_LightVolume* GetNext() const = 0;
	// The light at _Pos: fills the mean light direction and the light colour (0..1 per
	// channel, already scaled by the light-ID colours of _pLightIDs, which may be null)
	// and returns the ambient share.
	virtual fp32 Light_EvalVertex(const CXR_LightID* _pLightIDs, const CVec3Dfp32& _Pos, CVec3Dfp32& _Dir,
		CVec3Dfp32& _Color) = 0;
	// Per-vertex and per-array lighting: the packed light colour at one point, and at
	// _nV points. A store that does not provide them says so (see its class).
	virtual void Light_Vertex(CPixel32& _Color, const CVec3Dfp32& _Pos) = 0;
	virtual void Light_Array(CPixel32* _pColors, const CVec3Dfp32* _pPos, int _nV) = 0;
};

// ---------------------------------------------------------------------------------
// CXR_RenderInfo: what a view-clip query tells a model about how it is seen: flag bits
// (bit 1: in vertex fog, bit 2: fog applies), the camera's medium flags, the opaque
// and transparent base priorities of its vertex buffers, and the light volume that
// reaches it. The constructor and Clear give the values of a model drawn without a
// view clip.
// ---------------------------------------------------------------------------------
class CXR_RenderInfo
{
public:
	int32 m_Flags;
	int32 m_MediumFlags;
	fp32 m_BasePriority_Opaque;
	fp32 m_BasePriority_Transparent;
	int32 m_Reserved0;
	int32 m_Reserved1;
	CXR_LightVolume* m_pLightVolume; // not owned

	CXR_RenderInfo() { Clear(); }
	// Flags 0, medium 0, priorities 0.0 and 15.0, reserved words 0, no light volume.
	void Clear()
	{
		m_Flags = 0;
		m_MediumFlags = 0;
		m_BasePriority_Opaque = 0.0f;
		m_BasePriority_Transparent = 15.0f;
		m_Reserved0 = 0;
		m_Reserved1 = 0;
		m_pLightVolume = nullptr;
	}
};

// ---------------------------------------------------------------------------------
// CXR_ViewClipInterface: what can be seen from the current view of a world (or, for 2-D
// drawing, everything). A world selects a view, sets it up from the viewport or from a
// portal polygon, and then answers whether a sphere or box is visible, optionally
// narrowing a clip volume and filling a render info. View_Reset and View_SetState do
// nothing unless the implementation has portal states.
// ---------------------------------------------------------------------------------
class CXR_ViewClipInterface
{
public:
	virtual ~CXR_ViewClipInterface() {}
	// Opens every portal state of the current view; _iView is checked, not selected.
	virtual void View_Reset(int _iView);
	// Kind 0: sets (state >> 16 not 0) or clears portal state (state & 0xffff) of the
	// current view.
	virtual void View_SetState(int _iView, int _Kind, int _State);
	// Sets view _iView up from a polygon (_pVertices, _nVertices; null for the whole
	// viewport) seen through _Placement and _Camera, and finds what it sees.
	virtual void View_Init_2(int _iView, CXR_Engine* _pEngine, CRenderContext* _pRC, const CVec3Dfp32* _pVertices,
		int _nVertices, const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera) = 0;
	// Sets view _iView up from the viewport, clipped by what _pParent (may be null)
	// sees.
	virtual void View_Init(int _iView, CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_ViewClipInterface* _pParent,
		const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera) = 0;
	// Makes _iView current and tests objects through _pSceneGraph (may be null).
	virtual void View_SetCurrent(int _iView, CXR_SceneGraphInstance* _pSceneGraph) = 0;
	// Whether the sphere or box (world space) can be seen in the current view. With
	// _pClip the visible part's clip volume is written; with _pInfo the model's render
	// info (the caller sets its defaults first). The two ints are passed through.
	virtual bool View_GetClip_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) = 0;
	virtual bool View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) = 0;
	// The same for an object linked into the current scene graph as _iElement.
	virtual bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags,
		int _ViewMask, CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement) = 0;
	virtual bool View_GetClip_Box_SceneGraph(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags,
		int _ViewMask, CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement) = 0;
};

// ---------------------------------------------------------------------------------
// CXR_SkyInterface: the sky model's hooks. Per view: Sky_PrepareFrame when the sky is
// added to the view (the visible sky starts empty), then any number of
// Sky_ExpandFrustrum calls from the world models with the sky polygons they see
// (_pV, _nV points in the space of _Pos, which places them in the world; _VMat is the
// model-to-view matrix, which the sky does not need), optionally Sky_OpenFrustrum
// (all of the sky is visible), then the sky's rendering. Sky_ClearFrustrum empties
// the visible sky again.
// ---------------------------------------------------------------------------------
class CXR_SkyInterface
{
public:
	virtual ~CXR_SkyInterface() {}
	virtual void Sky_PrepareFrame(CXR_Engine* _pEngine) = 0;
	virtual void Sky_ClearFrustrum(CXR_Engine* _pEngine) = 0;
	virtual void Sky_OpenFrustrum(CXR_Engine* _pEngine) = 0;
	virtual void Sky_ExpandFrustrum(CXR_Engine* _pEngine, const CMat4Dfp32& _Pos, const CMat4Dfp32& _VMat,
		const CVec3Dfp32* _pV, int _nV) = 0;
};

// ---------------------------------------------------------------------------------
// CXR_PortalSurfaceRender: draws a portal's (mirror's) own surface over what the engine
// rendered into it, into the engine's vertex-buffer manager. _RenderValue is the value
// the model gave with the portal (a world gives its face index).
// ---------------------------------------------------------------------------------
class CXR_PortalSurfaceRender
{
public:
	virtual ~CXR_PortalSurfaceRender() {}
	virtual void RenderPortalSurface(CXR_Engine* _pEngine, int _RenderValue, const CVec3Dfp32* _pVertices,
		int _nVertices) = 0;
};

// ---------------------------------------------------------------------------------
// CXR_FogInterface: fog volumes of a world, traced from the eye to points. A trace
// bound is opened for a box, traced any number of times and released.
// ---------------------------------------------------------------------------------
class CXR_FogInterface
{
public:
	virtual ~CXR_FogInterface() {}
	// Opens a trace bound for _Box and returns its trace context.
	virtual int Fog_TraceBound(const CBox3Dfp32& _Box) = 0;
	// For each of the _nPoints points writes the fog between _Eye and the point into
	// _pFog (room for _nPoints): the fog colour with the amount of fog as alpha (0:
	// no fog).
	virtual void Fog_Trace(int _TraceContext, const CVec3Dfp32& _Eye, const CVec3Dfp32* _pPoints, int _nPoints,
		CPixel32* _pFog) = 0;
	virtual void Fog_TraceBoundRelease(int _TraceContext) = 0;
};

// ---------------------------------------------------------------------------------
// CXR_PathInterface: path finding through a world's portals. A world that offers path
// finding supplies Path_GetNeighbourPortal; the base refuses with a CCException.
// ---------------------------------------------------------------------------------
class CXR_PathInterface
{
public:
	virtual ~CXR_PathInterface() {}
	virtual int Path_GetNeighbourPortal(int _iPortal, int _iNeighbour);
};

// ---------------------------------------------------------------------------------
// CXR_ModelInstance: per-object state of a model (trail histories, cloth, ...),
// created by the model's CreateModelInstance, kept in the owner's animation state and
// shared between the object and its copies. The hooks do nothing by default.
// ---------------------------------------------------------------------------------
class CXR_ModelInstance : public CReferenceCount
{
public:
	// Called once after creation; the two further words are the owner's.
	virtual void Create(CXR_Model* _pModel, void* _pOwner, void* _pWorld);
	// Advances the state by one tick of the owner.
	virtual void OnRefresh(void* _pOwner, void* _pWorld, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
		int _UserValue);
	// Hooks the renderer asks; all answer false by default.
	virtual bool NeedRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld);
	virtual bool OnNoRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld);
	virtual bool IsShareable();
	// A new instance of the same class with the same state.
	virtual TPtr<CXR_ModelInstance> Duplicate() const = 0;
	// Takes the state of another instance of the same class (others are ignored).
	virtual void CopyFrom(const CXR_ModelInstance& _Other) = 0;
};

// ---------------------------------------------------------------------------------
// CXR_Model
// ---------------------------------------------------------------------------------
class CXR_Model : public CReferenceCount
{
protected:
	CMathAccel* m_pMathAccel; // the process's maths tables, never null

public:
	// Stores GetMathAccel().
	CXR_Model();

	CMathAccel* MathAccel() const { return m_pMathAccel; }

	// Creation from the parameter text of the model's resource (may be null). The
	// three-argument form passes the text on to the one-argument form, which does
	// nothing in the base.
	virtual void Create(const char* _pParam, int _Word0, int _Word1);
	virtual void Create(const char* _pParam);

	// A model's own integer for an animation state (flares 2, skies their sky index,
	// ...); 0 in the base.
	virtual int GetModelValue(CXR_AnimStateRec* _pAnimState);
	// Small parameter interface whose keys the models give; the base answers 0 and
	// ignores what is set. GetParamfv writes nothing in the base.
	virtual int GetParam(int _Param);
	virtual void SetParam(int _Param, int _Value);
	virtual int GetParamfv(int _Param, fp32* _pValues);
	virtual void SetParamfv(int _Param, const fp32* _pValues);

	// Bounds in the model's space for an animation state (may be null): the base
	// gives radius 0 and the box (0,0,0)-(0,0,0).
	virtual fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr);
	virtual void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr);

	// Called for every instance of the frame before any is rendered (texture portals
	// are registered here). _pViewClip may be null.
	virtual void PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags);
	// Renders one instance into the engine's vertex-buffer manager. The light state
	// reference is the callee's to release; _pViewClip may be null.
	virtual void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
		CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags) = 0;
	virtual void OnPrecache(CXR_Engine* _pEngine);
	virtual void OnResourceRefresh(int _Flags);
	virtual void OnNotify(int _Word);

	// The interface of a kind (XR_INTERFACE_*) through the getters below; null for
	// kinds 4, 8 and every other kind no getter stands for.
	virtual void* GetInterfaceByKind(int _Kind);
	virtual CXR_SceneGraphInterface* SceneGraph_GetInterface();
	virtual CXR_ViewClipInterface* View_GetInterface();
	virtual CXR_PhysicsModel* Phys_GetInterface();
	virtual void* Reserved_GetInterface();
	virtual CXR_FogInterface* Fog_GetInterface();
	virtual CXR_WallmarkInterface* Wallmark_GetInterface();
	virtual CXR_SkyInterface* Sky_GetInterface();

	// A new per-object state for this model; empty in the base.
	virtual TPtr<CXR_ModelInstance> CreateModelInstance();
	virtual bool GetReservedFlag();

	// The model's skeleton (the triangle mesh's), null in the base. This is the typed
	// form of the skeleton parameter, so no pointer goes through an int.
	virtual CXR_Skeleton* GetSkeleton();
	// The other pointer-typed parameters (a mesh's skeleton to set, its animation set
	// and its key container): null in the base, which ignores what is set.
	virtual void SetSkeleton(CXR_Skeleton* _pSkeleton);
	virtual CXR_Anim_Base* GetAnimSet();
	virtual void SetAnimSet(CXR_Anim_Base* _pAnimSet);
	virtual CKeyContainer* GetModelKeys();
};

#endif
