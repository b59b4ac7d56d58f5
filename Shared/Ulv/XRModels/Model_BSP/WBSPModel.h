// CXR_Model_BSP: the run-time model of one BSP model of a compiled world (the world's
// main geometry or one of its sub-models: doors, platforms, triggers). It holds the
// compiled tree (planes, vertices, faces, nodes), the visibility data (portal leaves,
// portals, potentially-visible sets, fog portals), the lighting data (light maps, light
// volumes, light octree, vertex lighting), the spline brushes, and what is derived at
// load time to render it quickly. One object plays several roles through its bases:
// scene graph, view clipping, renderable and collision model, fog, wall marks, portal
// surfaces and vertex-buffer container.
//
// Worlds are loaded by creating the class by name ("CXR_Model_BSP") and calling Create
// on it with the data file positioned in the model's directory (WBSPModel_Read.cpp);
// the post-read step derives the rest (WBSPModel_PostRead.cpp). A sub-model is given
// the world's main model as its master and shares the master's view instances,
// surfaces, mediums, light maps, face tag lists and fog buffers.
//
// Every member is public so that the files of the model's other operations and the
// tests reach them. Loading, queries and rendering of BSP models run on one thread,
// one call at a time; the class-wide state is unlocked.
#ifndef WBSPMODEL_H
#define WBSPMODEL_H

#include "CSplineBrush.h"
#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "Raster/MRC_ClipVolume.h"
#include "Raster/MTexture.h"
#include "Raster/MXR_VBContext.h"
#include "WBSPDef.h"
#include "WBSPLinkContext.h"
#include "WBSPPhys.h"
#include "WBSPPhysLeaf.h"
#include "WBSPTree.h"
#include "WBSPViewInstance.h"
#include "WBSPVB.h"
#include "WBSPWallmark.h"
#include "XRLight.h"
#include "XRMediumDesc.h"
#include "XRModel.h"
#include "XRPhysicsModel.h"
#include "XRSceneGraph.h"
#include "XRSurf.h"
#include "XRTextureMapping.h"
#include "XRWallmark.h"

class CBSP_EntryData;
class CDataFile;
class CImage;
class CBSP_SceneGraph;
class CXR_Model_BSP;
class CXR_FogState;
class CXR_VertexBuffer;

// ---------------------------------------------------------------------------------
// CBSP_Face: the stored face followed by its run-time fields. A new face is all zero
// except m_iVB, which is -1.
// ---------------------------------------------------------------------------------
class CBSP_Face : public CBSP_CoreFace
{
public:
	uint16 m_iVBVertex; // the face's first vertex within its vertex buffer
	int16 m_iVB;        // the face's vertex buffer, -1 for none
	uint32 m_PhysPoly;  // physics polygon: start in m_liVertices x 256 + vertex count

	CBSP_Face() : m_iVBVertex(0), m_iVB(-1), m_PhysPoly(0) {}
	int GetPhysStart() const { return int(m_PhysPoly >> 8); }
	int GetPhysCount() const { return int(m_PhysPoly & 0xff); }
	void SetPhysPoly(uint32 _Start, uint32 _Count) { m_PhysPoly = (_Start << 8) | (_Count & 0xff); }
};

// A per-leaf grid of fog colours. Nothing creates one: every leaf's fog-box index stays
// 0 and the list holds one empty entry, so fog is always evaluated from the mediums.
class CBSP_FogBox : public CReferenceCount
{
};


// ---------------------------------------------------------------------------------
// The render-state record that all BSP models share (GetRenderState).
// ---------------------------------------------------------------------------------
enum
{
	BSP_RENDEROPT_NOPORTALSTATS = 0x10,
	BSP_RENDEROPT_SBWIRE = 0x20,
	BSP_RENDEROPT_SURFFLAG4 = 0x40,
	BSP_RENDEROPT_PORTALADD = 0x80,
	BSP_RENDEROPT_SPLINEBRUSHES = 0x100,
	BSP_RENDEROPT_DEFAULT = int(0xFFFFFF9F),
};

class CBSP_RenderState
{
public:
	uint32 m_Options;              // BSP_RENDEROPT_*; parameter 512 of the model
	CXR_RenderInfo m_ViewClipInfo; // what the last view-clip query said of the model
	CBSP_RenderState() : m_Options(uint32(BSP_RENDEROPT_DEFAULT)) {}
};

// Parameter numbers of GetParam / SetParam.
enum
{
	BSP_PARAM_NUMFACES = 4,
	BSP_PARAM_NUMVERTICES = 5,
	BSP_PARAM_ISBSP = 10,
	BSP_PARAM_SURFACEPARAM = 7, // SetParamfv: a float pair handed to every surface
	BSP_PARAM_RENDEROPTIONS = 512,
};

// ---------------------------------------------------------------------------------
// CXR_Model_BSP
// ---------------------------------------------------------------------------------
class CXR_Model_BSP : public CXR_SceneGraphInterface,
					  public CXR_ViewClipInterface,
					  public CXR_PhysicsModel,
					  public CXR_FogInterface,
					  public CXR_WallmarkInterface,
					  public CXR_PortalSurfaceRender,
					  public CXR_VBContainer
{
	MRTC_DECLARE;

public:
	// ---- Members --------------------------------------------------------------------
	TPtr<CXR_PhysicsModel> m_spMaster; // the world's main model of a sub-model
	int16 m_nStructureLeaves;          // one more than the highest portal leaf of a leaf node
	TThinArray<CPlane3Dfp32> m_lPlanes;
	TThinArray<CVec3Dfp32> m_lVertices;
	TList_Vector<uint16> m_liVertices; // vertex indices of faces and portals, in runs
	TThinArray<CBSP_Face> m_lFaces;
	TThinArray<uint16> m_liFaces; // face indices of all leaves, in runs
	TThinArray<CBSP_Node> m_lNodes; // node 1 is the root; a child index of 0 means none
	TThinArray<CBSP_PortalLeaf> m_lPortalLeaves;
	TThinArray<CBSP_Portal> m_lPortals;
	TThinArray<CBSP_FogPortalFace> m_lFogPortalFaces;
	TThinArray<CBSP_FogPortal> m_lFogPortals;
	TThinArray<uint8> m_lPVS;        // one bit per portal leaf, a row per leaf at its m_iPVS
	TThinArray<uint16> m_liPortals;  // portal indices, in runs per portal leaf
	TThinArray<uint16> m_liPLFaces;  // the portal leaves' face lists, three runs a leaf
	TThinArray<TPtr<CSplineBrush>> m_lspSplineBrushes;
	TPtr<CBSP_LinkContext> m_spSBLink; // files the spline brushes into portal leaves
	TList_Vector<uint16> m_liSBPrim;   // primitive streams of the spline-brush faces
	TThinArray<CXR_PlaneMapping> m_lMappings;
	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces;
	TList_Vector<CXR_MediumDesc> m_lMediums;
	TList_Vector<TPtr<CBSP_VBInfo>> m_lspVBInfo;
	TList_Vector<TPtr<CBSP_VertexBuffer>> m_lspVB; // same length as m_lspVBInfo; built on first use
	TList_Vector<CBSP_VBQueue> m_lVBQueues;
	fp32 m_SplineTessLevel; // in [0, 1]
	TThinArray<CBSP_VBFacePrim> m_lVBFP;
	TThinArray<uint16> m_liVBFPPrim;
	// Made with the face groups: each group's box as centre and half extents, as the
	// clip-volume box test computes them, so a frame does not compute them again.
	struct CGroupBox
	{
		CVec3Dfp32 m_Centre;
		CVec3Dfp32 m_Extent;
	};
	TThinArray<CGroupBox> m_lVBFPBox;
	TList_Vector<CBSP_LightMapInfo> m_lLightMapInfo;
	TPtr<CBSP_LightMapContainer> m_spLightMapContainer; // light maps of the older layouts
	TThinArray<TPtr<CXW_LMCluster_Ext>> m_lspLMClusters;
	TPtr<CTextureContainer> m_spLMTC; // serves the light-map textures
	TThinArray<CBSP_LightVolumeInfo> m_lLightVolumeInfo;
	TThinArray<CXR_LightGridPoint> m_lLightVolume;
	TPtr<CBSP_LightOcttree> m_spLightOcttree;
	TThinArray<CBSP_LightVerticesInfo> m_lLightVerticesInfo;
	TThinArray<CPixel32> m_lLightVertices;
	TThinArray<uint16> m_liLightNormals;
	int32 m_iVBFPFirstID; // first local id that names a face group; -1: none
	TList_Vector<uint16> m_liTagFaces;   // dynamic-light mask of every face
	TList_Vector<uint32> m_lTagBatch;    // faces and spline brushes reached by dynamic lights
	TList_Vector<uint8> m_lFaceTagBits;  // one enumeration tag bit per face
	TList_Vector<uint16> m_liFaceTagged; // tag bytes touched since the last untag
	int32 m_nLightTagged;

	// Cached first elements (InitializeListPtrs); null for an empty array.
	CPlane3Dfp32* m_pPlanes;
	CVec3Dfp32* m_pVertices;
	uint16* m_piVertices;
	CBSP_Face* m_pFaces;
	uint16* m_piFaces;
	CBSP_Node* m_pNodes;
	uint8* m_pVertexTags;
	uint16* m_piTaggedVertices;
	CBSP_PortalLeaf* m_pPortalLeaves;
	CBSP_Portal* m_pPortals;
	uint16* m_piPortals;

	TList_Vector<CPixel32> m_lFogVertexColors; // shared with the master
	TList_Vector<TPtr<CBSP_FogBox>> m_lspFogBoxes;

	CBSP_LightVerticesInfo* m_pLightVerticesInfo;
	CPixel32* m_pLightVertices;

	TList_Vector<int8> m_lFogVertexTags;   // shared with the master
	TList_Vector<uint32> m_lFogVertexData; // shared with the master
	int32 m_nFogTags;
	int32 m_MaxFogTags;

	TThinArray<uint8> m_lVertexTags;
	TThinArray<uint16> m_liTaggedVertices;
	int32 m_nTaggedVertices;
	int32 m_MaxTaggedVertices;

	TThinArray<spCBSPModel_ViewInstance> m_lspViewInstances; // shared with the master
	int32 m_iView;
	CBSPModel_ViewInstance* m_pView;
	int32 m_RenderFrame;
	TThinArray<uint16> m_lFaceQueueHeap;
	TThinArray<CBSP_VBFaceQueue> m_lVBFaceQueues;
	TThinArray<uint16> m_liAllFaces; // without portal leaves: the mirror faces under node 1

	fp32 m_BoundRadius;
	CBox3Dfp32 m_BoundBox;

	// Kept for the stored layout; no operation uses them.
	TPtr<CReferenceCount> m_spReserved;
	TList_Vector<TList_Vector<uint8>> m_llReserved;
	TList_Vector<int32> m_lReserved0;
	TList_Vector<int32> m_lReserved1;

	CXR_Engine* m_pEngine; // the engine of the last view setup
	TPtr<CBSP_WallmarkContext> m_spTempWallmarkContext;
	TPtr<CBSP_WallmarkContext> m_spWallmarkContext;

	// Tree walks over the node, plane and portal arrays (kept in step by
	// InitializeListPtrs).
	CBSP_Tree m_Tree;

	// ---- Class-wide state -----------------------------------------------------------
	static CBSP_RenderState ms_RenderState;
	static int32 ms_nFaceTagged;                // entries used in m_liFaceTagged
	static TPtr<CXR_WorldLightState> ms_spWLS;  // dynamic lighting; dropped by every destructor
	static TPtr<CReferenceCount> ms_spRenderer; // renderer scratch (face queues, light vertices)
	static TList_Vector<TPtr<CImage>> ms_lspPhongMaps;
	static TList_Vector<uint8> ms_lPhongData;

	// ---- Construction ---------------------------------------------------------------
	// Registers the model in "SYSTEM.VBCONTEXT" (fails when there is none).
	CXR_Model_BSP();
	~CXR_Model_BSP() override;
	CXR_Model_BSP(const CXR_Model_BSP&) = delete;
	CXR_Model_BSP& operator=(const CXR_Model_BSP&) = delete;

	// ---- CXR_SceneGraphInterface (WBSPModel_SceneGraph.cpp) ---------------------------
	void SceneGraph_PVSInitCache(int _nCache) override;
	int SceneGraph_PVSGetLen() override;
	bool SceneGraph_PVSGet(int _PVSType, const CVec3Dfp32& _Pos, uint8* _pDst) override;
	const uint8* SceneGraph_PVSLock(int _PVSType, const CVec3Dfp32& _Pos) override;
	void SceneGraph_PVSRelease(const uint8* _pPVS) override;
	int SceneGraph_Reserved(int _Value) override;
	TPtr<CXR_SceneGraphInstance> SceneGraph_CreateInstance() override;

	// ---- Operations this class introduces ---------------------------------------------
	// Always fails: "Not implemented.".
	virtual void Clear();
	// Loads the model from the BSP-model directory the data file is positioned at. The
	// first and third arguments are ignored (callers pass 0); _pMaster is the physics
	// base of the world's main model for a sub-model, else null.
	virtual void Create(int _Reserved0, CDataFile* _pDFile, int _Reserved1, CXR_PhysicsModel* _pMaster);
	// Wall marks (WBSPModel_Wallmark.cpp): the marks linked under a portal leaf (all of
	// them for _iPL < 0), one mark at a time, and placing a mark in a context.
	virtual void Wallmark_Render(CBSP_WallmarkContext* _pWMC, int _iPL);
	virtual void Wallmark_Render(CBSP_WallmarkContext* _pWMC, const CBSP_Wallmark& _WM, fp32 _Time);
	virtual void Wallmark_Create_2(CBSP_WallmarkContext* _pWMC, const CXR_WallmarkDesc& _Desc,
		const CMat4Dfp32& _Placement, fp32 _Tolerance, int _Flags);
	// The class-wide render-state record.
	virtual CBSP_RenderState* GetRenderState();

	using CXR_PhysicsModel::Create;

	// ---- CXR_ViewClipInterface (WBSPModel_View.cpp) -------------------------------------
	void View_Reset(int _iView) override;
	void View_SetState(int _iView, int _Kind, int _State) override;
	void View_Init_2(int _iView, CXR_Engine* _pEngine, CRenderContext* _pRC, const CVec3Dfp32* _pVertices,
		int _nVertices, const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera) override;
	void View_Init(int _iView, CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_ViewClipInterface* _pParent,
		const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera) override;
	void View_SetCurrent(int _iView, CXR_SceneGraphInstance* _pSceneGraph) override;
	// The four queries are final: a caller that holds the model itself calls them
	// directly, without the virtual dispatch.
	bool View_GetClip_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) final;
	bool View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) final;
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
		CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement) final;
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags,
		int _ViewMask, CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement) final;

	// ---- CXR_Model / CXR_PhysicsModel ---------------------------------------------------
	// 4: faces, 5: vertices, 10: 1, 512: the render options; anything else 0.
	int GetParam(int _Param) override;
	// Only 512 (the render options) is taken.
	void SetParam(int _Param, int _Value) override;
	// Answers 0 and writes nothing.
	int GetParamfv(int _Param, fp32* _pValues) override;
	// Only 7: the float pair goes to every surface of the model.
	void SetParamfv(int _Param, const fp32* _pValues) override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// Rendering (WBSPModel_Render.cpp).
	void PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags) override;
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
	void OnPrecache(CXR_Engine* _pEngine) override; // WBSPModel_Precache.cpp
	// The scene-graph and wall-mark interfaces only for a model with portal leaves.
	CXR_SceneGraphInterface* SceneGraph_GetInterface() override;
	CXR_ViewClipInterface* View_GetInterface() override;
	CXR_FogInterface* Fog_GetInterface() override;
	CXR_WallmarkInterface* Wallmark_GetInterface() override;
	// Radius of GetBound_Sphere about the placement's translation.
	void Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius) override;
	// Physics (WBSPModel_Phys.cpp).
	void Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box) override;
	void Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext* _pDebugRC) override;
	void Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium) override;
	int Phys_GetMedium(const CVec3Dfp32& _Point) override;
	using CXR_PhysicsModel::Phys_GetMedium;
	bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	bool Phys_IntersectSphere(const CMat4Dfp32& _Pos, const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	bool Phys_IntersectBox(const CPhysOBB& _Start, const CPhysOBB& _End, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	void CollectPCS(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags) override;
	int Phys_GetCombinedMediumFlags(const CBox3Dfp32& _Box) override;

	// ---- CXR_FogInterface (WBSPModel_Fog.cpp) -----------------------------------------
	int Fog_TraceBound(const CBox3Dfp32& _Box) override;
	void Fog_Trace(int _TraceContext, const CVec3Dfp32& _Eye, const CVec3Dfp32* _pPoints, int _nPoints,
		CPixel32* _pFog) override;
	void Fog_TraceBoundRelease(int _TraceContext) override;

	// ---- CXR_WallmarkInterface (WBSPModel_Wallmark.cpp) -------------------------------
	int Wallmark_CreateContext(int _nVertices) override;
	void Wallmark_DestroyContext(int _Flags) override;
	void Wallmark_CreateTemp(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Tolerance,
		int _Flags) override;
	void Wallmark_Create_3(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Tolerance,
		int _Flags) override;

	// ---- CXR_PortalSurfaceRender (WBSPModel_Mirror.cpp) -------------------------------
	void RenderPortalSurface(CXR_Engine* _pEngine, int _RenderValue, const CVec3Dfp32* _pVertices,
		int _nVertices) override;

	// ---- CXR_VBContainer (WBSPModel_VB.cpp) -------------------------------------------
	int GetNumLocal() override;
	CStr GetName(int _iLocal) override;
	int GetID(int _iLocal) override;
	bool Get(int _iLocal, CRC_VertexBuffer* _pVB, int _Flags, CBox3Dfp32* _pBound) override;
	void Release(int _iLocal) override;

	// ---- Loading (WBSPModel_Read.cpp) ---------------------------------------------------
	// The physics base of this model (the raising object of its errors).
	CXR_PhysicsModel* PhysBase() { return this; }
	// Raises a CCException of this model.
	[[noreturn]] void Fail(const char* _pFunction, const char* _pMessage);
	[[noreturn]] void Fail(const char* _pFunction, const CStr& _Message);
	// Entry lookup and size checks: a negative count, or a size other than count x
	// _RecordSize (at least count x -_RecordSize when negative: records of varying
	// size), fails the load; _bAssert reports "!" first.
	bool FindEntry(CDataFile* _pDFile, const char* _pName, CBSP_EntryData& _Entry);
	void NeedEntry(CDataFile* _pDFile, const char* _pName, CBSP_EntryData& _Entry, const char* _pMissing);
	void CheckEntrySize(const CBSP_EntryData& _Entry, int _RecordSize, bool _bAssert);
	void ReadIndices16(CBSP_EntryData& _Entry, uint16* _piDest);
	// The reading phases of Create, in their order.
	void Read_Geometry(CDataFile* _pDFile);
	void CheckGeometry();
	void CheckTreeDepth();
	void ShareSurfaces(CXR_Model_BSP* _pMaster);
	void ShareMediums(CXR_Model_BSP* _pMaster);
	void Read_SplineBrushes(CDataFile* _pDFile);
	void Read_PortalLeaves(CBSP_EntryData& _Entry, bool _bVersioned);
	void Read_Portals(CDataFile* _pDFile);
	void ComputePortalBounds();
	void Read_Lighting(CDataFile* _pDFile);
	void Read_LightMaps(CDataFile* _pDFile);
	void CheckReferences();
	void InitTexturesAndSplineBrushes();
	// Refreshes the cached first elements (members above) and the tree walks' arrays;
	// sets the first fog counter to 0.
	void InitializeListPtrs();

	// ---- Post-read (WBSPModel_PostRead.cpp) -------------------------------------------
	// Derives what the world file does not store; runs at the end of Create.
	void Create_PostRead();
	// Appends to _piList (after its first _nUsed entries) the faces of the subtree of
	// _iNode not yet in the list, of surface _iSurface (-1: every surface) and whose
	// surface flags share a bit with _Mask (-1: every face). Returns the number added.
	int GetFaceList_r(int _iNode, uint16* _piList, int _nUsed, int _MaxFaces, int _iSurface = -1, int _Mask = -1);
	// The same over a portal leaf's list of all faces; no duplicate search.
	int GetPLFaceList(int _iPL, uint16* _piList, int _nUsed, int _MaxFaces, int _iSurface = -1, int _Mask = -1);
	void CreatePhysVertIndices();
	// The steps of Create_PostRead of this file, in their order.
	void PostRead_TessLevel();
	void PostRead_Bounds();
	void PostRead_AxisHints();
	void PostRead_LightVolumes();
	void PostRead_TagLists();
	void PostRead_StructureLeaves();
	void PostRead_PortalLeafBounds();
	void PostRead_SplineBrushLinks();
	// The master as a BSP model (null without one).
	CXR_Model_BSP* GetMaster() const;
	// GetFaceList_r with a depth bound (the node count at the top) against looping trees.
	int GetFaceList_Depth(int _iNode, uint16* _piList, int _nUsed, int _MaxFaces, int _iSurface, int _Mask,
		int _DepthLeft);
	void GrowBoxByFaces_r(int _iNode, CBox3Dfp32& _Box, int _DepthLeft);

	// ---- Face enumeration --------------------------------------------------------------
	// (WBSPModel_EnumFaces.cpp) The faces of a subtree near a box or a sphere, or all of
	// them, each listed once: every walk tags the faces it meets (m_lFaceTagBits,
	// m_liFaceTagged with the class-wide ms_nFaceTagged). EnumFaces_Box clears its tags
	// before it returns; EnumFaces_Sphere and EnumFaces_All leave them for the caller,
	// who calls EnumFaces_Untag when done. A walk that fails (bad indices, tag arrays
	// shorter than the faces: "Tag array not initialized.") clears every tag before the
	// error leaves it. Tree, face and vertex indices are range-checked; a looping tree
	// ends after as many levels as it has nodes. One enumeration at a time, no locks.

	// Filter bits of EnumFaces_Box; the sphere form uses the last two.
	enum
	{
		ENUMFACES_VERTEXBOX = 1, // the face's vertex bounds overlap the box
		ENUMFACES_FACEFLAGS = 2, // the face's m_Flags share a bit with the face-flag mask
		ENUMFACES_MEDIUM = 4,    // the face's medium shares a flag with the medium mask
	};
	// The state of the enumeration running, class-wide.
	class CEnumFacesState
	{
	public:
		uint16* m_piFaces = nullptr;      // output faces (not owned)
		int m_MaxFaces = 0;
		uint16* m_piStructures = nullptr; // optional output: structure portal leaf of each face
		int m_nFaces = 0;                 // written so far
		int m_Filter = 0;
		int m_MediumMask = 0;
		int m_FaceFlags = 0;
		CBox3Dfp32 m_Box;
		CVec3Dfp32 m_Centre;
		fp32 m_Radius = 0;
		bool m_bFull = false;  // the sphere or all-faces walk met a full list
		int m_iStructure = 0;  // m_iPortalLeaf of the last structure leaf passed
	};
	static CEnumFacesState ms_EnumFaces;

	// The faces under _iNode whose plane the box reaches (smallest value over the box at
	// most 0.001) and that pass the _Filter tests, into _piFaces (room for _MaxFaces;
	// a passing face beyond that is reported "EnumFaces_Box_r" through
	// MRTC_AssertReport and left out) and their structure ids into _piStructures (may
	// be null; as long as _piFaces). Returns the number written; leaves no tag.
	int EnumFaces_Box(int _iNode, uint16* _piFaces, int _MaxFaces, int _Filter, int _MediumMask, int _FaceFlags,
		const CBox3Dfp32& _Box, uint16* _piStructures = nullptr);
	// The faces under _iNode whose plane passes within _Radius of _Centre and that pass
	// filter bits 2 and 4. A full list sets ms_EnumFaces.m_bFull and ends the leaf.
	int EnumFaces_Sphere(int _iNode, uint16* _piFaces, int _MaxFaces, int _Filter, int _MediumMask, int _FaceFlags,
		const CVec3Dfp32& _Centre, fp32 _Radius, uint16* _piStructures = nullptr);
	// Every face under _iNode not tagged yet, back children first, until the list is full.
	int EnumFaces_All(int _iNode, uint16* _piFaces, int _MaxFaces);
	// The walks of the three, each carrying the levels still allowed.
	void EnumFaces_Box_r(int _iNode, int _DepthLeft);
	void EnumFaces_Sphere_r(int _iNode, int _DepthLeft);
	void EnumFaces_All_r(int _iNode, int _DepthLeft);
	// Clears every tag byte recorded since the last untag; the count becomes 0.
	void EnumFaces_Untag();
	// Tags face _iFace: false when it was tagged already. A new tag byte is recorded in
	// m_liFaceTagged ("Tag list full. (%d/%d)" when the count has reached its length).
	bool EnumFaces_Tag(int _iFace);
	bool EnumFaces_IsTagged(int _iFace) const;
	// "Tag array not initialized." raised as _pFunction when the tag arrays are shorter
	// than the faces.
	void EnumFaces_CheckTagArrays(const char* _pFunction);
	void EnumFaces_Begin(uint16* _piFaces, int _MaxFaces, uint16* _piStructures, int _Filter, int _MediumMask,
		int _FaceFlags);
	bool EnumFaces_PassFlags(const CBSP_Face& _Face) const;
	bool EnumFaces_BoxTouchesVertices(const CBSP_Face& _Face) const;
	void EnumFaces_Write(int _iFace);
	// ---- end of Face enumeration -------------------------------------------------------

	// ---- Physics -----------------------------------------------------------------------
	// (WBSPModel_Phys.cpp, WBSPModel_PhysCollide.cpp.) Queries work in model space with the
	// placement of the last Phys_Init; they index the cached element pointers above,
	// which they refresh for planes and nodes themselves, and assume a loaded model
	// whose indices the loader has checked.
	// The query state shared by all BSP models (one query at a time, on one thread).
	// (The class is WBSPPhys.h's; named here so that this header needs no include.)
	static class CBSP_PhysState& PhysState();
	// The precise trace: the nearest face (and spline brush) hit along _p0-_p1 into the
	// record; faces are hit only from their front. The yes/no trace: true as soon as a
	// part of the segment lies in a leaf of a selected medium or crosses a brush.
	bool __Phys_TraceLine_r(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo);
	bool __Phys_TraceLine_r_2(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags);
	// The mediums of the leaves the state's world box reaches.
	int __Phys_GetCombinedMediumFlags_r(int _iNode);
	// The sphere walk; _pInfo may be null. The face form tests one face's physics polygon
	// and gives the record the face's surface.
	bool __Phys_IntersectSphere_r(int _iNode, const CVec3Dfp32& _c, fp32 _r, int _MediumFlags, CCollisionInfo* _pInfo);
	bool __Phys_IntersectSphere_Face(int _iFace, const CVec3Dfp32& _c, fp32 _r, CCollisionInfo* _pInfo);
	static bool __Phys_IntersectSphere_Polygon(const CVec3Dfp32* _pV, const uint16* _piV, int _nV,
		const CPlane3Dfp32& _Plane, const CVec3Dfp32& _c, fp32 _r, CCollisionInfo* _pInfo);
	static bool __Phys_IntersectSphere_Triangle(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const CVec3Dfp32& _c,
		const CVec3Dfp32& _Centre, fp32 _r, CCollisionInfo* _pInfo);
	// The spline brushes of the link context near the sphere, cell by cell.
	bool __Phys_IntersectSphere_SB(const CVec3Dfp32& _c, fp32 _r, int _MediumFlags, CCollisionInfo* _pInfo);
	// The box query over the faces EnumFaces_Box lists under _iNode for the query box
	// _Box (both boxes in model space); the face form sweeps the fan of one face's
	// physics polygon; the SB form the cells of the spline brushes near _Box, drawing
	// them while a debug render context is set. The nearest contact by time wins.
	bool __Phys_IntersectOBB(int _iNode, const CPhysOBB& _Start, const CPhysOBB& _End, const CBox3Dfp32& _Box,
		int _MediumFlags, CCollisionInfo* _pInfo);
	bool __Phys_IntersectOBB_Face(int _iFace, const CPhysOBB& _Start, const CPhysOBB& _End, CCollisionInfo* _pInfo);
	bool __Phys_IntersectOBB_SB(const CPhysOBB& _Start, const CPhysOBB& _End, const CBox3Dfp32& _Box,
		int _MediumFlags, CCollisionInfo* _pInfo);
	// (WBSPModel_PhysPCS.cpp.) The collection of CollectPCS: Begin stores the collection
	// state for the set (its query box in both spaces, its bounding sphere, tag, id and
	// mask); the walk offers each collision face of the leaves the box reaches once, as
	// world triangles. The structure-leaf form adds the spline-brush cells filed in one
	// portal leaf; it needs Begin first and is not part of the walk.
	void CollectPCS_Begin(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags);
	void CollectPCS_r(int _iNode);
	void CollectPCS_IsLeaf(int _iNode);
	void CollectPCS_IsStructureLeaf(int _iPortalLeaf);
	// Debug drawing of the box query: a brush's box and one cell's two triangles.
	void Phys_DebugRenderBox(const CBox3Dfp32& _Box, uint32 _Color);
	void Phys_DebugRenderCell(const CVec3Dfp32* _pQ);
	// Draws face _iFace's physics polygon as a wire loop through the debug render
	// context under _Mat; nothing without one.
	void Phys_DebugRenderFace(int _iFace, const CMat4Dfp32& _Mat, uint32 _Color);
	// Helpers of the queries.
	int Phys_MediumFlags(int _iMedium) const { return m_lMediums[_iMedium].m_MediumFlags; }
	// A leaf's medium flags; node 0 (a walk that found no leaf) is solid.
	int Phys_LeafMediumFlags(int _iLeaf) const;
	void Phys_GetPolygon(int _iFace, const uint16*& _piV, int& _nV) const;
	CXW_Surface* Phys_Surface(int _iSurface) const { return m_lspSurfaces[_iSurface]; }
	void Phys_RefreshPointers();
	void Phys_ContactToWorld(CCollisionInfo& _Info) const;
	// One brush against a line into the record, the hit point kept as a face hit's; a
	// brush hit leaves the record without a surface.
	bool Phys_SplineBrushLine(int _iBrush, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo);
	// The line traces' copy of the tree and their start nodes (WBSPPhys.h); Phys_Tree
	// brings it up to date with the node and plane lists and the bound box first.
	CBSP_PhysTree m_PhysTree;
	const CBSP_PhysTree& Phys_Tree();
	// The precise trace's copy of the leaves' faces (WBSPPhysLeaf.h); Phys_LeafFaces
	// brings it up to date with the face, plane and vertex lists first.
	CBSP_PhysLeafFaces m_PhysLeafFaces;
	const CBSP_PhysLeafFaces& Phys_LeafFaces();
	// The line traces' refresh: the plane and node pointers, and, when the lists they
	// derive from differ from the last refresh's (m_PhysLineSource), the start-node grid,
	// the leaf records and the spline-brush id buffers.
	CBSP_PhysLineSource m_PhysLineSource;
	void Phys_LineRefresh();
	// The line traces' derived data (the tree copy and its grid, the leaf records, the
	// refresh) is rebuilt when a list is replaced or resized, and also whenever this
	// generation moves: Phys_InvalidateCaches must follow any edit in place of the
	// planes, vertices, vertex indices, faces, face indices or nodes. The loader calls it
	// on every exit, a failed load's too.
	uint32 m_PhysGeneration = 0;
	void Phys_InvalidateCaches() { m_PhysGeneration++; }
	// ---- end of Physics ----------------------------------------------------------------

	// ---- Views and scene graph ---------------------------------------------------------
	// Post-read step 2: _nViews new view instances, every portal state open; afterwards
	// view 0 is current and m_pView none. Allocation failure: CCExceptionMemory
	// ("Create").
	void Create_ViewInstances(int _nViews);
	// Step 2 itself: 8 view instances with portal leaves, 1 without; a sub-model shares
	// its master's and makes none.
	void PostRead_ViewInstances();

	// The portal traversal (WBSPModel_View.cpp). Portal_AddNode walks the enabled
	// structure nodes front to back from the eye and gives each reached portal leaf the
	// union of what its neighbours' volumes see through their open portals.
	void Portal_AddNode(int _iNode, int _iClipVolume);
	// Its step on an enabled structure leaf (_iNode checked by Portal_AddNode).
	void Portal_AddLeaf(int _iNode);
	bool Portal_And(const CRC_ClipVolume& _In, int _iPortal, bool _bFromFront, CRC_ClipVolume& _Out);
	void Portal_Or(CRC_ClipVolume& _A, const CRC_ClipVolume& _B);
	void Portal_Open_r(int _iNode, const CVec3Dfp32* _pV, int _nV);
	void Portal_OpenClipFront_r(int _iNode, const CVec3Dfp32* _pV, int _nV);
	void Portal_OpenClipBack_r(int _iNode, const CVec3Dfp32* _pV, int _nV);
	// Both: the part of the polygon on that side of _iNode's plane goes on to that child.
	void Portal_OpenClip(int _iNode, const CVec3Dfp32* _pV, int _nV, bool _bFront);
	// _iNode when it is a leaf, else 0.
	int Portal_GetFirstOpen_r(int _iNode);
	// The PVS row of portal leaf _iPL in place (none without PVS); the leaf index and the
	// row are checked against the arrays.
	const uint8* SceneGraph_PVSLock(int _PVSType, int _iPL);

	// The view-clip queries' descents and leaf tests (WBSPModel_View.cpp).
	bool View_GetClip_Sphere_r(int _iNode, const CVec3Dfp32& _Centre, fp32 _Radius);
	bool View_GetClip_Box_r(int _iNode);
	bool View_GetClip_Sphere_SetParams(int _iPL);
	bool View_GetClip_Box_SetParams(int _iPL);
	bool View_GetClip_Sphere_PortalCull(int _iElement);
	bool View_GetClip_Box_PortalCull(int _iElement);
	// Prepares the current view's visible leaves for the queries (the descents'
	// answers from a flat list, CBSP_ViewClipLeaf). Call after a walk (Portal_AddNode);
	// until then, or when a visible leaf lies too deep or the nodes are not a tree, the
	// queries descend the tree.
	void View_BuildClipLeaves();
	// The clip-leaf records of this model's tree, found again when the node, plane or
	// portal-leaf list has changed.
	const CBSP_ClipLeafPaths& View_ClipLeafPaths();
	CBSP_ClipLeafPaths m_ClipLeafPaths;
	// The descents over the list (the query's shape is set); the box's from leaf _iFirst
	// on, when it reaches none before.
	bool View_GetClip_Box_Leaves(int _iFirst = 0);
	bool View_GetClip_Sphere_Leaves();
	// The query shape's descent: over the list when the view has one for this model and
	// the shape is finite, else down the tree.
	bool View_GetClip_Box_Descend();
	bool View_GetClip_Sphere_Descend();
	// What the scene-graph element's links leave to test (BSP_SGLINKS_*); for
	// BSP_SGLINKS_UNSEEN the query's outputs are set as for an invisible shape.
	int View_GetClip_SceneGraphLinks(int _iElement, CRC_ClipVolume* _pClip);
	// The scene-graph forms past their marks (CBSPModel_ViewInstance::m_lSceneGraphMarks):
	// the element's links decide.
	bool View_GetClip_Sphere_SceneGraphLinks(const CVec3Dfp32& _Centre, fp32 _Radius, CRC_ClipVolume* _pClip,
		CXR_RenderInfo* _pInfo, int _iElement);
	// _bMarked: the marks have said the links are to be tested.
	bool View_GetClip_Box_SceneGraphLinks(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, CRC_ClipVolume* _pClip,
		CXR_RenderInfo* _pInfo, int _iElement, bool _bMarked = false);
	// The outputs of a shape found invisible before any leaf test (false).
	bool View_GetClip_Unseen(const CBSPModel_ViewInstance* _pView, CRC_ClipVolume* _pClip);
	// The same for the queries' first refusals, without a call where there is nothing to
	// do but clear the fog state (no clip volume asked for, no engine).
	bool View_GetClip_Refused(const CBSPModel_ViewInstance* _pView, CRC_ClipVolume* _pClip);
	// View_GetClip_Box for a box within the bound of the list's leaves (or without a list)
	// in the current view _pView.
	bool View_GetClip_Box_Reaching(const CBSPModel_ViewInstance* _pView, const CVec3Dfp32& _Min,
		const CVec3Dfp32& _Max, CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo);
	// ---- end of Views and scene graph --------------------------------------------------

	// ---- Vertex buffers ----------------------------------------------------------------
	// Primitive streams of face lists (WBSPModel_Prim.cpp; forms in WBSPPrim.h). The
	// triangle-list and knit-strip forms index each face's run from its m_iVBVertex;
	// an out array holds what the counting form gave.
	void RenderGetPrimCount(const uint16* _piFaces, int _nFaces, int& _nV, int& _nPrim) const;
	void RenderGetPrimCount_KnitStrip(const uint16* _piFaces, int _nFaces, int& _nV, int& _nPrim) const;
	int RenderTesselatePrim(const uint16* _piFaces, int _nFaces, uint16* _piPrim) const;
	int RenderTesselatePrim_KnitStrip(const uint16* _piFaces, int _nFaces, uint16* _piPrim) const;
	// The triangle list in _pVBM's frame heap, drawn by _pVB; false when the heap refuses.
	bool RenderTesselateVBPrim(const uint16* _piFaces, int _nFaces, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB) const;
	// Fresh frame arrays for the faces (positions; BSP_VBCOMP_COLOR colours and
	// BSP_VBCOMP_NORMAL normals; coordinates are not built and warn) with their triangle
	// list counted from vertex 0; _piFaceVertices (null or one entry per face) gets each
	// face's first vertex. False when the heap refuses.
	bool RenderTesselate(const uint16* _piFaces, int _nFaces, int _Comp, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB,
		uint32* _piFaceVertices);
	// Box of the face's vertices; (0, 0, 0)-(0, 0, 0) for a face without vertices.
	void GetFaceBoundBox(int _iFace, CBox3Dfp32& _Box) const;

	// Filling buffers (WBSPModel_Tess.cpp). Tesselate writes the faces' vertices into
	// arrays of _nVExpected entries (each but the positions may be null; both tangent
	// arrays or neither when normals are given); _piFaceVertices gets each face's first
	// vertex. Raises "Vertex count missmatch. (%d != %d)" before writing when the faces
	// do not add up to _nVExpected.
	void Tesselate(const uint16* _piFaces, int _nFaces, int _nVExpected, CVec3Dfp32* _pV, CVec2Dfp32* _pTV,
		CVec2Dfp32* _pLMTV, CPixel32* _pCol, CVec3Dfp32* _pN, CVec3Dfp32* _pTangU, CVec3Dfp32* _pTangV,
		uint32* _piFaceVertices, CXW_Surface* _pSurf);
	void Tess_FacePositions(const CBSP_Face& _Face, CVec3Dfp32* _pV) const;
	// Pre-lit colours of a vertex-lit face, white for other faces.
	void Tess_FaceColors(int _iFace, CPixel32* _pCol);
	// Light normals, or the plane's normal repeated.
	void Tess_FaceNormals(const CBSP_Face& _Face, CVec3Dfp32* _pN) const;
	// The colours of a vertex-lit face mixed from its light-vertices infos.
	void GetLightVertices(int _iFace, CPixel32* _pCol);
	// The buffer of a local index, built on first use.
	CBSP_VertexBuffer* GetVertexBuffer(int _iLocal);
	// Builds the buffer of a local index unless it is built; range error outside the lists.
	void CreateVertexBuffer(int _iLocal);
	// Writes spline-brush face _iFace of _pSB into the buffer from vertex _iV (the third
	// argument is not used).
	void CreateSBTess(CBSP_VertexBuffer* _pVB, int _iV, int _Reserved, CSplineBrush* _pSB, int _iFace);

	// Preparation at load (WBSPModel_PrepVB.cpp): post-read steps 10-14 and 16.
	void PostRead_PLFaceLists();
	void CreateVBs();
	void CreateVBFP();
	// Sets the leaves' vertex ranges; returns the largest (the vertex count without
	// portal leaves).
	int PostRead_VertexRanges();
	void PostRead_Fog(int _MaxVertexRange);
	void PostRead_FaceQueues();
	// Raises a CCException naming the face when a buffer build could not draw it.
	void CheckDrawableFace(int _iFace);
	void CheckSplineFace(CBSP_SBFaceID _ID, int& _nV, int& _nPrim);
	int CountRunVertices(const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB, int _nSB, int& _nSBPrim);
	void CountVertexBuffer(const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB, int _nSB, int& _nVB,
		int& _nSBPrim);
	void PrepareVertexBuffer(const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB, int _nSB, int& _iVB,
		int& _iSBPrim);
	// One buffer of _nV vertices (a part of a run that fits) at _iVB.
	void PrepareBuffer(const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB, int _nSB, int _nV,
		int _nSBPrim, int& _iVB, int& _iSBPrim);
	// The render queue of a (surface, cluster) pair, appended when new.
	int GetVBQueueIndex(int _iSurface, int _iCluster);
	int VBFP_Pass(uint16* _piFaces, int _nFaces, CBSP_VBFacePrim* _pGroups, int& _iGroup, int& _iPrim);
	// Ids of every buffer from the vertex-buffer context, and back.
	void VB_AllocVBID();
	void VB_FreeVBID();
	// ---- end of Vertex buffers ---------------------------------------------------------

	// ---- Fog and dynamic lights --------------------------------------------------------
	// Node mark of the leaves the fog flood fill reached.
	static constexpr int BSP_NODE_FOGFLOOD = 0x0400;
	// Fog (WBSPModel_Fog.cpp). Colours are 0xAARRGGBB with the fog opacity as alpha.
	// A of B's alpha 0, B of alpha 255, else A's channels moved toward B's by at most
	// B's alpha, alphas added (at most 255).
	static CPixel32 Fog_Blend(CPixel32 _A, CPixel32 _B);
	// Fog of the segment _A-_B inside portal leaf _iPL from its medium's fog plane; 0
	// for a medium without XW_MEDIUM_FOG. The limit is not used on this path.
	CPixel32 Fog_EvalFogBox(int _iPL, const CVec3Dfp32& _A, const CVec3Dfp32& _B, int _Limit);
	// Fog of the segment through the enabled part of the subtree of _iNode, along the
	// bound-node links; only leaves of the fog flood fill (BSP_NODE_FOGFLOOD) count.
	CPixel32 Fog_TraceLine_r(int _iNode, const CVec3Dfp32& _A, const CVec3Dfp32& _B, int _Limit);
	CPixel32 Fog_TraceLine_Depth(int _iNode, const CVec3Dfp32& _A, const CVec3Dfp32& _B, int _Limit, int _DepthLeft);
	// Fog_TraceLine_r from _iNode for a leaf with XW_MEDIUM_CLIPFOG, else Fog_EvalFogBox.
	CPixel32 Fog_EvalLeaf(int _iNode, int _iPL, const CVec3Dfp32& _A, const CVec3Dfp32& _B, int _Limit);
	// Disables the tree, enables the region of _Box under its smallest enclosing node
	// (and the path to the root) and links its bound nodes; returns that node (0: none).
	int Fog_EnableRegion(const CBox3Dfp32& _Box);
	bool Fog_ValidNode(int _iNode) const; // 1 .. node count - 1
	// Starts (or clears) the fog flood fill from every enabled structure leaf _Box reaches.
	void Fog_FloodBox_r(int _iNode, const CBox3Dfp32& _Box, bool _bEnable, int _DepthLeft);
	// The portal leaf on the other side of portal _iPortal of leaf _iPL; _Side gets the
	// portal plane's value at _Eye, negated when the leaf is on the plane's front.
	int Fog_PortalNeighbour(int _iPL, int _iPortal, const CVec3Dfp32& _Eye, fp32& _Side);
	// True when the current view sees portal leaf _iPL (false without a view).
	bool Fog_PortalLeafVisible(int _iPL) const;
	// True when portal _iPortal of leaf _iPL has a fog portal, the leaf behind it is
	// visible and _Eye is not on its far side.
	bool Fog_PortalSeen(int _iPL, int _iPortal, const CVec3Dfp32& _Eye);
	// The fog portals of leaf _iPL facing the camera with a visible leaf behind them
	// (at most _MaxPortals; more are reported on the console and skipped).
	int Fog_GetVisiblePortals(int _iPL, uint16* _piPortals, int _MaxPortals);
	// Fog colour of every not yet done vertex of the faces, from the vertex to the
	// camera through the model's fog, each vertex once (m_lFogVertexTags); with _bFlood
	// the region of leaf _iPL is enabled and flood-filled around the pass. Colours and
	// tags are kept at vertex - m_iVertexMin of the leaf (at the vertex for leaf 0).
	void Fog_VertexFogBSP(int _iPL, const uint16* _piFaces, int _nFaces, bool _bFlood);
	// Clears the done bytes of the vertices of the last passes and empties their list.
	void Fog_ClearVertexTags();
	// The render state of a fog-portal pass seen from _Eye into leaf _iPL: prepared by
	// the scene fog state _pFS (may be null), depth compare 3, raster mode "alphaadd"
	// (_bAlphaAdd, the engine's option 0x10000) or "alphablend", no depth writes, the
	// fog texture on unit 0 with generation mode 2 over 12 floats from _pVBM (the fog
	// plane scaled by -k, the eye, density / 1024, the fog colour / 255, 1). False only
	// when the floats cannot be allocated; a leaf without fog is reported and set all
	// the same.
	// The primitive stream of fog portal _iFogPortal's faces: per face the header
	// (n + 2) x 256 + 4, n and its n vertex indices relative to the portal's first
	// vertex; then the end word 256. Null when _pVBM has no room; _nWords gets the length.
	// A face vertex outside the portal's own vertices raises a CCException.
	uint16* Fog_PortalStream(CXR_VBManager* _pVBM, int _iFogPortal, int& _nWords);
	bool Fog_SetAttrib(class CXR_FogState* _pFS, CXR_VBManager* _pVBM, CRC_Attributes* _pA, int _iPL, const CVec3Dfp32& _Eye,
		bool _bAlphaAdd);
	CBox3Dfp32 m_FogTraceBox; // the box of the open trace bound

	// Fog portals (WBSPModel_FogPortals.cpp), drawn into the frame's manager ms_pVBM
	// with the matrix ms_pVBMatrix, at the engine's vertex-buffer priority and its
	// sorting depth - 5. Fog_RenderPortals draws the listed portals of leaf _iPL that
	// face the camera with a visible leaf behind them, with the hardware path when the
	// engine offers hardware fog and has it on, else the vertex path; the leaf's region
	// of the tree is enabled and flood-filled around the pass and released after.
	void Fog_RenderPortals(int _iPL, const uint16* _piPortals, int _nPortals);
	// The hardware path: the fog portal of portal _iPortal drawn with Fog_SetAttrib's
	// coordinate generation, depth compare "lessequal", no depth writes, no culling.
	void Fog_RenderPortal_HW(int _iPL, int _iPortal);
	// The vertex path: every vertex of the fog portal gets the fog from itself to the
	// camera (Fog_EvalLeaf) as a fog-table coordinate of the scene fog state; nothing is
	// drawn without a scene fog state or when no vertex has fog.
	void Fog_RenderPortal(int _iPL, int _iPortal);
	// Enables the tree region of leaf _iPL (its bound box) and, for a leaf other than 0,
	// the fog flood fill from its node; returns the region's node for Fog_EndLeafRegion.
	int Fog_BeginLeafRegion(int _iPL);
	void Fog_EndLeafRegion(int _iPL, int _iRegion);
	// A frame vertex buffer drawing fog portal _iFogPortal's faces over its own vertices
	// with attributes _pA, at the engine's priority and sorting depth - 5; null when the
	// manager refuses.
	CXR_VertexBuffer* Fog_PortalVB(int _iFogPortal, CRC_Attributes* _pA);

	// Per-vertex fog of the whole-model path (WBSPModel_Fog.cpp): as Fog_VertexFogBSP,
	// each vertex evaluated once, but through the scene fog state ms_pSceneFog's point
	// trace (nothing without one); colours are stored at the vertex index itself.
	void Fog_VertexFog(const uint16* _piFaces, int _nFaces);
	// The fog pass's colours and fog-table coordinates of the listed faces' vertices into
	// _pVB (arrays of _pVB->m_nV from ms_pVBM): face f's vertices start at
	// _piFaceVertices[f] and read their colour at vertex - _iVertexBase. False when the
	// arrays cannot be allocated or there is no scene fog state.
	bool Fog_VertexFogApply(CXR_VertexBuffer* _pVB, const uint16* _piFaces, int _nFaces, const uint32* _piFaceVertices,
		int _iVertexBase);
	// Makes the three vertex-fog buffers hold every vertex of the model.
	void Fog_SizeVertexBuffers();
	// Appends vertex slot _iSlot with colour _Fog to the pass (tagged done).
	void Fog_StoreVertex(int _iSlot, CPixel32 _Fog);

	// Dynamic lights (WBSPModel_Light.cpp).
	// False when some edge of the face's polygon has the whole sphere outside it.
	bool Light_IntersectSphere_CheckFace(int _iFace, const CVec3Dfp32& _Centre, fp32 _Radius);
	// Tags faces and spline brushes for every dynamic light of ms_spWLS. Light i gets
	// bit i; face masks hold lights 0-15 and spline-brush masks lights 0-31; later lights
	// tag nothing.
	void Light_TagDynamics();
	void Light_FlagTree_r(int _iNode, const CVec3Dfp32& _Pos, fp32 _Range, uint32 _Bit);
	void Light_TagSplineBrushes(int _iPL, const CVec3Dfp32& _Pos, fp32 _Range, uint32 _Bit);
	void Light_FlagSplineBrush(int _iSB, const CVec3Dfp32& _Pos, fp32 _Range, uint32 _Bit);
	// Clears every mask the last tagging set and empties the dynamic-lit list.
	void Light_UnTagDynamics();
	// Attenuation coordinates and colours of face _iFace's vertices for light _Light,
	// written from position _iFirst of the two arrays.
	void Light_ProjectDynamic(int _iFace, const CXR_Light& _Light, CVec2Dfp32* _pTV, CPixel32* _pColors, int _iFirst);
	// The same for arbitrary vertices, with texture axes _S and _T and plane _Plane.
	static void Light_ProjectDynamic_3(const CXR_Light& _Light, const CVec3Dfp32& _S, const CVec3Dfp32& _T,
		const CPlane3Dfp32& _Plane, int _nV, const CVec3Dfp32* _pV, CVec2Dfp32* _pTV, CPixel32* _pColors);
	// The light's colour scaled by _Scale (0..1), alpha 255.
	static CPixel32 Light_ScaledColor(const CXR_Light& _Light, fp32 _Scale);
	TThinArray<uint32> m_lSBLightMask; // dynamic-light mask of every spline brush
	void SizeSplineBrushMasks();       // one zero mask per brush when the count changed
	static bool ms_bLightSingleSided;  // lights reach only faces they are in front of; Light_TagDynamics takes it from ms_pEngine
	// Binds the attenuation texture on units _iTxt and _iTxt + 1 with object-linear s
	// and t generation of the light's falloff (planes from _pVBM); false when the
	// planes cannot be allocated (the block is then unchanged).
	static bool Light_SetAttenuation(CXR_VBManager* _pVBM, CRC_Attributes* _pA, const CXR_Light& _Light, int _iTxt);
	// The single-pass light of a multitexture item: the attribute block of light
	// _iLight, built once per frame (cached for lights below 32), and the light's
	// colour. False when the block cannot be allocated.
	static bool Light_ProjectDynamic_MultiTexture(
		CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, int _iLight, const CXR_Light& _Light);
	enum
	{
		BSP_MAXCACHEDLIGHTS = 32,
	};
	static CRC_Attributes* ms_lpLightAttrib[BSP_MAXCACHEDLIGHTS]; // per light, this frame; emptied by untagging
	static int32 ms_TextureID_Attenuation; // "Special_Attn3RGBA", looked up when precaching

	// Light passes (WBSPModel_LightPasses.cpp), built in the frame's manager ms_pVBM.
	// A vertex buffer of at most 2048 faces with the light's attenuation coordinates
	// and colours (Light_ProjectDynamic) and attributes with flag 0x800; false for more
	// faces or when the manager refuses.
	bool Light_ProjectDynamic_2(int _nFaces, const uint16* _piFaces, const CXR_Light& _Light, CXR_VertexBuffer* _pVB);
	// The dynamic-light passes of light _iLight on item _pVB lit through surface _pSurf:
	// with a bump layer in the surface's base frame, "ExpAttn_NMapdotL" on the item and
	// two copies ("DestAlphaExpAttn" at priority 9 + 0.01 _iLight, then
	// "ExpAttn_NMapHSpaceCubeMap" at 9.001 + 0.01 _iLight) handed to the manager; else
	// "ExpAttn_NdotL", whose block is cached per light for the frame. Named programs
	// when ms_RenderCaps has bit 22, else register-combiner (and texture-shader)
	// records. False when an allocation is refused: the item then has no pass.
	bool Light_RenderPasses(CXR_VertexBuffer* _pVB, int _iLight, const CXR_Light& _Light, CXW_Surface* _pSurf);
	// The three passes' attribute blocks, each from ms_pVBM (null when refused).
	CRC_Attributes* Light_Pass_NdotL(const CXR_Light& _Light);
	CRC_Attributes* Light_Pass_NMapdotL(const CXR_Light& _Light, int _BumpTexture);
	CRC_Attributes* Light_Pass_DestAlpha(const CXR_Light& _Light, int _SpecularTexture);
	CRC_Attributes* Light_Pass_HSpaceCubeMap(const CXR_Light& _Light, int _BumpTexture, int _iExponent);
	// The smallest j (at most 7) with 2^j at least _Exponent.
	static int Light_ExponentTexture(int _Exponent);
	enum
	{
		BSP_MAXDYNAMICFACES = 2048,
		BSP_RENDERCAPS_PROGRAMS = 1 << 22, // the back end runs named fragment programs
	};
	// ---- end of Fog and dynamic lights -------------------------------------------------
	// ---- Frame path and render queues --------------------------------------------------
	// The frame (WBSPModel_Render.cpp). OnRender sets the frame statics below for every
	// render operation of the class; they stay as the last frame left them (but
	// ms_pAnimState, which is none outside OnRender), so two models never render at once.
	static CXR_Engine* ms_pEngine;
	static CRenderContext* ms_pRender;
	static CXR_VBManager* ms_pVBM;
	static int32 ms_RenderCaps;              // the render context's Caps_Flags
	static CXR_AnimStateRec* ms_pAnimState;  // none outside OnRender
	static CPixel32 ms_ModelColor;           // the animation state's first data word
	static const CMat4Dfp32* ms_pWMat;       // model to world
	static const CMat4Dfp32* ms_pVMat;       // world to view
	static CMat4Dfp32* ms_pVBMatrix;         // model to view, in the frame heap
	static CXR_FogState* ms_pSceneFog;       // none without scene fog
	static const CXR_MediumDesc* ms_pCurMedium; // the medium of the leaf being rendered
	static int32 ms_ExtraMediumFlags;        // OR-ed into a leaf's medium for the fog-portal test
	static fp32 ms_BasePriority_Opaque;
	static fp32 ms_BasePriority_Transparent;
	static int32 ms_SurfOptions;             // engine variable 13
	static int32 ms_SurfCaps;                // engine variable 14
	static bool ms_bUseVBIDs;                // buffers with a vertex-buffer id are drawn by id
	static CXW_Surface* ms_pCurSurface;      // the surface of the last VB_RenderFaces
	static CXW_SurfaceKeyFrame ms_TmpKeyFrame; // key frame of an animated surface; emptied after each call
	static CXW_SurfaceKeyFrame* ms_lpOverlayKeys[4]; // this frame's key frames of the overlay surfaces
	// The statistics: faces tested, faces queued, faces accepted by the clip test,
	// surfaces rendered; and the timers (cycles of the last span each measured).
	static int32 ms_nStatFacesTested;
	static int32 ms_nStatFacesQueued;
	static int32 ms_nStatFacesAccepted;
	static int32 ms_nStatSurfaces;
	static fp32 ms_Time_Render;
	static fp32 ms_Time_Portal;
	static fp32 ms_Time_LeafList;
	static fp32 ms_Time_Surf;
	static fp32 ms_Time_VB;
	static fp32 ms_Time_SVB;
	static bool ms_bTimeSpans; // the timers run: this frame shows the statistics line
	// A timed span (while ms_bTimeSpans): the timer holds minus the cycle count until
	// EndSpan adds the count, so it keeps the duration of the last span it measured.
	static void BeginSpan(fp32& _Timer);
	static void EndSpan(fp32& _Timer);
	// The visible leaves of the current view, far to near, then their faces.
	void RenderLeafList();
	// Draws the visible leaves _i, _i - 1, ... that their face groups alone draw (see
	// RenderLeafList) and returns the index of the first one it leaves, -1 after all.
	int RenderGroupLeaves(int _i);
	// Collects portal leaf _iPL: spline brushes, wall marks, fog-portal breaks, then its
	// faces as face groups or queued faces, clip-culled against the leaf's render portal.
	void RenderPortalLeaf(int _iPL);
	// Step 4 of a leaf with vertex fog in its medium: the queues drained before the fog
	// portals it sees, the priorities raised, and the portals drawn in a fog leaf.
	void RenderLeafFogPortals(int _iPL, bool _bFogLeaf);
	// Steps 10-13 of a leaf that is not drawn by its face groups alone: clip culling,
	// the faces of a lit leaf, clip fog and vertex fog.
	void RenderLeafFaces(int _iPL, const CRC_ClipVolume& _Clip, bool _bPlain, bool _bFogLeaf, bool _bNHF, bool _bClipFog);
	// The face groups of a portal leaf inside its render portal _Clip, each added to its
	// buffer's batch stream, in group order.
	void AddLeafFaceGroups(const CBSP_PortalLeaf& _PL, const CRC_ClipVolume& _Clip);
	// The plane masks of the leaf clip test back to 0 for every tagged vertex.
	void UntagVertices();
	// Step 12 of a leaf: a visible face not of a mirror surface goes into its buffer's
	// face queue and, while there is room, into the vertex-fog list _piNHF.
	void QueueLeafFace(int _iFace, uint16* _piNHF, int& _nNHF);
	// The clip culling of a leaf's faces against its render portal: -1 when the leaf has
	// too few faces to cull (draw it plainly), 0 when it lies wholly outside, else 1
	// after queuing the faces not outside one kept plane.
	int CullLeafFaces(const CBSP_PortalLeaf& _PL, const CRC_ClipVolume& _Clip, const uint16* _piFaces, int _nFaces,
		uint16* _piNHF, int& _nNHF);
	// A visible face whose surface is not a mirror's, in a buffer with a face queue.
	bool IsDrawnFace(const CBSP_Face& _Face) const;
	// The whole-model path of OnRender (no portal walk, or nothing visible).
	void RenderWholeModel(const CBox3Dfp32& _WorldBox, bool _bLightVolume);
	// The frame statics that come from the engine: ms_pEngine, ms_pRender (_pRC, else the
	// engine's render context), ms_RenderCaps, ms_pVBM (_pVBM, else the engine's),
	// ms_bUseVBIDs, ms_SurfOptions and ms_SurfCaps. OnRender and the portal surface set them.
	static void SetEngineStatics(CXR_Engine* _pEngine, CRenderContext* _pRC = nullptr, CXR_VBManager* _pVBM = nullptr);
	// Render portal 1 becomes the view's root clip volume; the next free one is 2.
	void SetRootRenderPortal();
	// The model-space polygon of a face into _pV (room for _MaxV); 0 when it does not fit.
	int GetFacePolygon(int _iFace, CVec3Dfp32* _pV, int _MaxV) const;
	// The console's statistics line of the last frame.
	CStr GetStatisticsLine() const;

	// The queues (WBSPModel_Queue.cpp). A frame clears them, collects faces and
	// references, then drains them into the vertex-buffer manager: VB_RenderFaceQueues,
	// VB_Flush, VB_RenderQueues. Everything drawn lives in the frame heap of ms_pVBM.
	// Every render queue's chain becomes empty (the manager owns the buffers).
	void VB_ClearQueues();
	// Every face queue's counts become 0.
	void ClearFaceQueues();
	// Appends a reference to the stream _piPrim of _nPrim words (which must live until
	// the manager has drawn the frame) to buffer _iVB's batch stream. A reference is a
	// nesting entry of the render core: 0x0407, the index of the stream in the batch's
	// sub-stream table (low word first), its length. A full batch drops the reference
	// ("Insufficient primitive space."); a refused heap drops it silently.
	void VB_AddPrimitives(int _iVB, const uint16* _piPrim, int _nPrim);
	// VB_AddPrimitives outside its usual case (every check made in turn).
	void VB_AddPrimitivesChecked(int _iVB, const uint16* _piPrim, int _nPrim);
	// The triangle list of the faces (all of buffer _iVB) in the frame heap, referenced
	// in the buffer's batch stream.
	void VB_Tesselate(int _iVB, const uint16* _piFaces, int _nFaces);
	// Every non-empty batch stream becomes one frame vertex buffer chained into the
	// buffer's render queue; the batch streams are empty afterwards.
	void VB_Flush();
	// Chains _pVB into render queue _iVBQueue: the head when the queue is empty, else
	// right after the head (a chain reads head, newest, ..., oldest).
	void VB_AddToQueue(int _iVBQueue, CXR_VertexBuffer* _pVB);
	// Points _pVB at buffer _iVB's vertices: by vertex-buffer id when ms_bUseVBIDs is
	// set and the buffer has one, else the model buffer's arrays (built on first use).
	void VB_CopyGeometry(int _iVB, CXR_VertexBuffer* _pVB);
	// The key frame a surface is drawn with this frame: with ms_pAnimState the frame at
	// its time and sequence (the second pair for a surface of the second controller)
	// in _pScratch (null: ms_TmpKeyFrame), else the base frame.
	CXW_SurfaceKeyFrame* GetSurfaceKeyFrame(CXW_Surface* _pSurf, CXW_SurfaceKeyFrame* _pScratch = nullptr);
	// Drops the layers ms_TmpKeyFrame holds; done after every surface call.
	static void EmptyTmpKeyFrame();
	// The light-map texture of a cluster; 0 for -1 or a cluster the model lacks.
	int GetClusterTextureID(int _iCluster) const;
	// Draws the faces (all of buffer _iVB) at once with surface _pSurf; _bLit adds the
	// dynamic-light flag to the surface call.
	void VB_RenderFaces(int _iVB, const uint16* _piFaces, int _nFaces, CXW_Surface* _pSurf, bool _bLit);
	// One surface call for _pVB (or its chain) at the base priority the surface and the
	// model colour choose.
	void RenderSurface(CXW_Surface* _pSurf, CXW_SurfaceKeyFrame* _pKey, CXR_VertexBuffer* _pVB,
		int _TextureIDLightMap, bool _bLit);
	// Drains the face queues in batches of at most BSP_FACEQUEUE_BATCH faces: unlit
	// faces are referenced in the batch streams, lit faces are drawn at once with one
	// further pass per dynamic light that reaches them.
	void VB_RenderFaceQueues();
	// The passes of the dynamic lights in _LitMask over the lit faces _piLit of buffer
	// _iVB (surface _pSurf, unresolved): one frame buffer per light that reaches some
	// of them. _piScratch holds _nLit entries.
	void RenderLightPasses(int _iVB, const uint16* _piLit, int _nLit, uint32 _LitMask, CXW_Surface* _pSurf,
		uint16* _piScratch);
	// One surface call per non-empty render queue (and per overlay surface).
	void VB_RenderQueues();
	enum
	{
		BSP_FACEQUEUE_BATCH = 2048,   // faces drained from a face queue at a time
		BSP_LEAF_NHFFACES = 4096,     // faces of a leaf handed to the vertex-fog pass
		BSP_MODEL_NHFFACES = 2048,    // the same on the whole-model path
		BSP_MAXTAGGEDVERTICES = 512,
		BSP_MAXCLIPVOLUMES = 512,
		BSP_MAXFOGPORTALS = 32,
		BSP_RENDERCAPS_LIGHTPASSES = 0x40000, // render capability: programmable light passes
		BSP_RENDERCAPS_CLIPFOG = 0x41000,     // render capabilities that draw clip fog
		BSP_MIRROR_COLOR = 0x407F7F7F,        // the colour word of a mirror given to the engine
	};
	// ---- end of Frame path and render queues ------------------------------------

	// ---- Vertex fog, mirrors and precache ----------------------------------------------
	// Precaching (WBSPModel_Precache.cpp). OnPrecache looks these light textures up by
	// name in the texture context every time it runs and marks them for precaching
	// (0 until then, and for a name the context does not know). The attenuation
	// texture is ms_TextureID_Attenuation above.
	enum
	{
		BSP_NUMSPECULARTEXTURES = 8,
	};
	static int32 ms_TextureID_Normalize;  // "SPECIAL_NORMALIZE0"
	static int32 ms_TextureID_CubeNoise;  // "CUBENOISE_01"
	static int32 ms_lTextureID_Specular[BSP_NUMSPECULARTEXTURES]; // "SPECIAL_SPECULAR001_0" .. "SPECIAL_SPECULAR128_0", exponents 1-128
	static int32 ms_TextureID_Phong;      // "LIGHT_PHONG1"

	// Vertex fog (WBSPModel_NHF.cpp): the blended pass of the scene fog state's
	// non-homogeneous fog, one frame vertex buffer at ms_BasePriority_Opaque + 11 with
	// ms_pVBMatrix. RenderNHF colours the vertices of the faces (at most
	// BSP_NHF_MAXFACES; more are reported on the console and draw nothing) through
	// portal leaf _iPL's fog, or the scene fog for leaf 0, and draws them freshly
	// tessellated; raster mode "alphaadd" when ms_pCurMedium has XW_MEDIUM_ADDFOG, else
	// "alphablend". VB_RenderNHF draws the primitive stream _piPrim (_nPrim words, alive
	// until the frame is drawn) over model buffer _iVB with the fog of leaf _iPL from
	// texture-coordinate generation. A refusal of the frame heap drops the pass.
	enum
	{
		BSP_NHF_MAXFACES = 4096,
	};
	void RenderNHF(const uint16* _piFaces, int _nFaces, int _iPL);
	void VB_RenderNHF(int _iVB, uint16* _piPrim, int _nPrim, int _iPL);
	// Clears the fog done byte of every vertex listed since the last clearing and
	// empties the list (the tagged list only is walked).
	void UntagFogVertices();

	// Mirrors and outlines (WBSPModel_Mirror.cpp). RenderPortalSurface (the portal-
	// surface interface above) draws face _RenderValue's surface as the engine calls it
	// back for a mirror PreRender registered; it sets the engine's frame statics and
	// draws with the matrices of the last OnRender of a BSP model.
	// The portals of node _iNode's portal leaf as outlines in BSP_PORTALFENCE_COLOR
	// (nothing for leaf 0), and one portal as a closed wire loop through ms_pRender
	// (nothing without it).
	enum : uint32
	{
		BSP_PORTALFENCE_COLOR = 0x0040FF40,
	};
	void RenderNodePortals(int _iNode);
	void RenderPortalFence(int _iPortal, CPixel32 _Color);
	// A box as two closed loops of four corners, the
	// face at maximum z first, each through (max x, max y), (min x, max y),
	// (min x, min y), (max x, min y), then the four edges joining them, in _pRC's
	// current matrix.
	static void RenderWireBox(CRenderContext* _pRC, const CBox3Dfp32& _Box, CPixel32 _Color);
	// ---- end of Vertex fog, mirrors and precache --------------------------------

	// ---- Spline-brush rendering --------------------------------------------------------
	// (WBSPModel_SplineRender.cpp.) The spline brushes are drawn per visible portal leaf
	// or for the whole model. Most faces are drawn by referencing their precomputed
	// strips in their buffer's batch stream; faces under dynamic lights, in fog or with
	// face flag bit 0 are drawn at once, one frame vertex buffer each.
	// What the culling of the two entry forms decides for each face it keeps: drawn
	// directly (RenderSplineBrushFace with portal leaf _iPL, 0 = none) or referenced.
	class CSplineFaceSink
	{
	public:
		virtual ~CSplineFaceSink() = default;
		virtual void OnSplineFace(CSplineBrush* _pSB, int _iFace, bool _bDirect, int _iPL) = 0;
	};
	// False only when the box lies wholly in front of one plane of the volume by more
	// than 0.001 (a volume without planes takes every box).
	static bool BoxTouchesClipVolume(const CBox3Dfp32& _Box, const CRC_ClipVolume& _Clip);
	// The per-leaf culling: the brushes filed in portal leaf _iPL not drawn yet in the
	// current view's frame (render stamp), not beyond its back plane or the plane of
	// _pFog's plane fog (may be null) and touching the leaf's clip volume are stamped,
	// and their visible faces go to _Sink in order. Nothing without a link context or
	// when the leaf is not visible; needs the current view (m_pView).
	void SplineBrushes_CullLeaf(int _iPL, class CXR_FogState* _pFog, CSplineFaceSink& _Sink);
	// The whole-model culling: every face gets flag bit 8 exactly when it is drawn this
	// frame (not invisible, and "nocull" or facing the eye); such faces go to _Sink.
	void SplineBrushes_CullAll(CSplineFaceSink& _Sink);
	// A fresh tessellation of face _iFace for drawing: positions, texture coordinates
	// (two sets for a light-mapped face), the row strips and, when asked, normals (with
	// _bTangents also the tangents as texture sets 2 and 3) in _pVBM's frame heap, given
	// to _pVB. The grid is at most 1024 points; _nRows and _nCols get its size. Rows
	// whose strip would start after word 2 (508 - columns) are not drawn. False when
	// the grid is empty ("(CXR_Model_BSP::RenderSplineBrushFace) No vertices in VB."
	// on the console), the heap refuses an array or no row can be drawn.
	static bool SplineFace_Tesselate(CSplineBrush* _pSB, int _iFace, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB,
		bool _bNormals, bool _bTangents, int& _nRows, int& _nCols);
	// The per-leaf form (RenderPortalLeaf, while m_Options has 0x100): the brushes of
	// portal leaf _iPL through SplineBrushes_CullLeaf with the scene fog's plane fog.
	void RenderSplineBrushes(int _iPL);
	// The whole-model form (OnRender's whole-model path with true; a model without a
	// link context takes it for false as well).
	void RenderSplineBrushes(bool _bAll);
	// Draws face _iFace of _pSB at once into its own frame vertex buffer: the
	// precomputed vertices and strips when _bPrecomputed allows and neither fog nor
	// single-texture lighting forbid it, else a fresh tessellation. An unlit face
	// without flag bit 0 joins its render queue's chain; others are drawn here with
	// their light passes. Fogged faces get a fog pass; with m_Options 0x20 a freshly
	// tessellated face gets its wire grid. _iPL 0 means no leaf (the view-clip result's
	// mediums). False when the model has no render queues, the frame heap refuses what
	// the face needs or the tessellation has no vertices.
	bool RenderSplineBrushFace(CSplineBrush* _pSB, int _iFace, bool _bPrecomputed, int _iPL);
	// The steps of RenderSplineBrushFace. Texture units of the engine's render context
	// (the frame's without one). The light passes answer 1 when one was added, 0 when
	// none, -1 when the heap refused their arrays; a "transparent" surface gets none and
	// loses the face's light mask. The fog pass answers false when refused or when the
	// fog trace found nothing.
	static int SplineFace_TextureUnits();
	static void SplineFace_RenderWireGrid(const CXR_VertexBuffer& _VB, int _nRows, int _nCols, bool _bQueued);
	int SplineFace_LightPasses(
		CSplineBrush* _pSB, int _iFace, const CXR_VertexBuffer& _VB, CXW_Surface* _pSurf, bool _bMultiTexture);
	bool SplineFace_FogPass(CSplineBrush* _pSB, int _iFace, const CXR_VertexBuffer& _VB, int _iPL, int _MediumFlags,
		bool _bVertexFogPass, fp32 _Priority, fp32 _Offset);
	// ---- end of Spline-brush rendering ------------------------------------------

	// ---- Wall marks --------------------------------------------------------------------
	// (WBSPModel_Wallmark.cpp) Placing marks: the faces and spline-brush cells under a
	// mark, each cut to the mark's square (WBSPWallmark.h holds the store).
	// Drawing reads the frame statics (ms_pEngine, ms_pVBM, ms_pVBMatrix,
	// ms_BasePriority_Opaque) of the frame path.
	// Cuts the mark's square to the convex polygon _pV (_nV vertices, wound as faces
	// are) and stores what remains in _pWMC under portal leaf _iPL. With _pBrush the
	// polygon is a triangle of cell corners on face _iFace of that spline brush whose
	// surface parameters are _pST; the mark's vertices are then moved onto the curved
	// surface.
	void Wallmark_Create(CBSP_WallmarkContext* _pWMC, const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement,
		fp32 _Tolerance, int _Flags, int _iPL, const CVec3Dfp32* _pV, int _nV, const CSplineBrush* _pBrush = nullptr,
		int _iFace = 0, const CVec2Dfp32* _pST = nullptr);
	// The temporary context's marks are dropped after each frame.
	void Wallmark_EndFrame();
	// ---- end of Wall marks ------------------------------------------------------

};

typedef TPtr<CXR_Model_BSP> spCXR_Model_BSP;

#endif
