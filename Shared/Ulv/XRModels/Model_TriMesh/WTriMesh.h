// CXR_Model_TriangleMesh: the run-time model of every XMD file. A triangle mesh with
// its lower levels of detail (each a complete model of its own), the animation set
// stored with it, two secondary surfaces drawn over every cluster, and the state that
// rendering and collision need. It is the engine's model (CXR_Model), its physics
// model for line queries (CXR_PhysicsModel), a wallmark interface that carries no
// marks, and the vertex-buffer container of its clusters (one local buffer per
// cluster, local index = cluster index).
//
// Life cycle: created by class name, Create with the resource's parameter (it may
// come before or after Read and reaches only the levels that exist then), Read with
// the file, OnPrecache, then any number of OnRender and Phys_Init + Phys_IntersectLine
// calls. Reading is safe on untrusted files: every fault is a CCException.
//
// Rendering uses process-wide scratch state (the ms_ members), so one triangle mesh
// is rendered (or destroyed) at a time, on the main thread. Rendering takes all its
// per-frame memory from the vertex-buffer manager and skips what it cannot allocate.
#ifndef WTRIMESH_H
#define WTRIMESH_H

#include "Raster/MXR_VBContext.h"
#include "Raster/MXR_VBManager.h"
#include "XMDCommn.h"
#include "XRPhysicsModel.h"
#include "XRWallmark.h"

class CCollisionInfo;
class CRC_Light;
class CSolid;
class CXR_Anim_Base;
class CXR_FogState;
class CXR_Light;
class CXR_SkeletonInstance;
class CXR_SurfaceContext;
class CXR_WorldLightState;

// Render-flag bits of the mesh (m_RenderFlags).
enum
{
	CTM_RFLAGS_NOVERTEXLERP = 0x4, // no blending between vertex frames
	CTM_RFLAGS_EDGES = 0x10,       // an edge-line buffer per surface pass
	CTM_RFLAGS_NOSURFACES = 0x20,  // no surface passes
	CTM_RFLAGS_MINLOD = 0x40,      // always the lowest level of detail
	CTM_RFLAGS_SOLIDS = 0x80,      // display the collision solids
	CTM_RFLAGS_WALLMARKS = 0x100,  // offer the wallmark interface
};

// Mode flags (m_ModeFlags).
enum
{
	CTM_MODE_OWNSURFACE = 0x1, // draw the cluster's own surface (always set)
	CTM_MODE_PRIMITIVES = 0x2, // set by OnPrecache: draw primitive lists, not triangle lists
};

// Keep bits of a cluster's m_Flags: which arrays a vertex buffer given by Get uses, so
// Release keeps them. Bits 0x10000 and 0x20000 are the stored cluster flags.
enum
{
	CTM_KEEP_VERTICES = 0x2,
	CTM_KEEP_NORMALS = 0x4,
	CTM_KEEP_TANGENTU = 0x8,
	CTM_KEEP_TANGENTV = 0x10,
	CTM_KEEP_TVERTICES = 0x20,
	CTM_KEEP_BONEDEFORM = 0x40,
	CTM_KEEP_MATRIXMAP = 0x80,
	CTM_KEEP_MATRIXIW = 0x100,
	CTM_KEEP_TRIANGLES = 0x200,
	CTM_KEEP_PRIMITIVES = 0x400,
	CTM_KEEP_EDGES = 0x800,
	CTM_KEEP_EDGETRIS = 0x1000,
	CTM_KEEP_TRIEDGES = 0x2000,
	CTM_CLUSTER_NOTVERTICES = 0x10000, // the cluster has no texture coordinates
	CTM_CLUSTER_NOPRIMITIVES = 0x20000, // the cluster has no triangle or primitive list
};

enum
{
	CTM_MAXSURFACESLOTS = 6, // surfaces drawn over one cluster
	CTM_SHADOW_MAXVERTICES = 65536, // a shadow volume addresses its vertices with 16 bits
};

// A cluster's count as a vertex-buffer record's 16-bit field. The converter and the
// reader keep clusters within the record (CTM_CLUSTER_MAX*), so a larger count comes
// from a model built in memory past them: it raises a CCException naming the surface
// rather than wrapping into a record that draws part of the cluster.
uint16 TM_RecordCount(CTM_Cluster* _pC, int _n, const char* _pWhat);

class CXR_Model_TriangleMesh : public CTriangleMeshCore,
							   public CXR_PhysicsModel,
							   public CXR_WallmarkInterface,
							   public CXR_VBContainer
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CXR_Model_TriangleMesh>> m_lspLOD; // levels 1, 2, ...
	TPtr<CXR_Anim_Base> m_spAnim;                      // the stored ANIMATIONSET, or null
	TPtr<CXR_SkeletonInstance> m_spDefaultSkelInstance; // places displayed solids without a state's instance
	TThinArray<TPtr<CSolid>> m_lspDisplaySolids;       // built from the collision solids on first display
	int32 m_RenderPass;                                // "RENDERPASS"
	int32 m_OcclusionMask;                             // "OCCLUSIONMASK", parameter 256
	fp32 m_ParaLightThreshold;                         // "PARALIGHTTRESH"
	CXR_SurfaceContext* m_pSurfaceContext;             // not owned; null without one
	int32 m_liSecondarySurfaces[2];                    // surface IDs, -1 = none
	int32 m_ModeFlags;                                 // CTM_MODE_*
	CMat4Dfp32 m_PhysPos;                              // placement of the last Phys_Init
	CMat4Dfp32 m_PhysPosInv;                           // its orthonormal inverse
	const CXR_AnimStateRec* m_pPhysAnimState;          // state of the last Phys_Init; not owned

	// Render flags, bound and box 0; threshold 0.5; no surface context or secondary
	// surfaces; mode bit 0. Registers the vertex-buffer container ("No VB-context
	// available." without "SYSTEM.VBCONTEXT").
	CXR_Model_TriangleMesh();
	// Frees the clusters' VB IDs, empties the shared render scratch (light state and
	// key frames), then releases what the model holds.
	~CXR_Model_TriangleMesh();

	// ----- creation, parameters, loading (WTriMesh.cpp) -----
	using CXR_Model::Create;
	// Binds "SYSTEM.SURFACECONTEXT" and reads "surf=A;B" tokens (separated by ",") into
	// the two secondary surfaces of this model and every lower level. Unknown names and
	// a third name are logged and skipped.
	void Create(const char* _pParam) override;
	// The render-pass mask ("RENDERPASS").
	int GetModelValue(CXR_AnimStateRec* _pAnimState) override;
	int GetParam(int _Param) override;
	void SetParam(int _Param, int _Value) override;
	int GetParamfv(int _Param, fp32* _pValues) override;
	void SetParamfv(int _Param, const fp32* _pValues) override;
	CXR_Skeleton* GetSkeleton() override;
	void SetSkeleton(CXR_Skeleton* _pSkeleton) override;
	CXR_Anim_Base* GetAnimSet() override;
	void SetAnimSet(CXR_Anim_Base* _pAnimSet) override;
	CKeyContainer* GetModelKeys() override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// The mesh's bound box; with a skeleton instance of two or more final matrices,
	// moved by node 1's matrix times the inverse of node 0's.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void OnPrecache(CXR_Engine* _pEngine) override;
	void OnResourceRefresh(int _Flags) override;
	CXR_PhysicsModel* Phys_GetInterface() override;
	CXR_WallmarkInterface* Wallmark_GetInterface() override;

	// Gives every cluster without a VB ID a new one.
	virtual void AllocVBIDs();
	// Drops the mesh data, the levels of detail, the animation set and the default
	// skeleton instance.
	virtual void Clear();
	// Reads the file with its levels of detail ("Failed reading LOD %d" when a lower
	// level fails; the levels read before stay).
	virtual void Read(CStr _FileName);
	// Reads one EXTENDEDMODEL entry at the data file's position, the animation set
	// after it and the material keys.
	virtual void Read(CDataFile* _pDFile);
	// Writes the model with its levels of detail over _FileName (through a temporary
	// file beside it). The surfaces of all levels are merged into level 0's list; the
	// model changes only once the file is complete.
	virtual void Write(CStr _FileName);
	// One EXTENDEDMODEL entry and the animation set after it.
	virtual void Write(CDataFile* _pDFile);
	// True when both surface lists name the same surfaces (case ignored) in order.
	bool HasSameSurfaces(const CXR_Model_TriangleMesh& _Other) const;

	// ----- vertex-buffer container -----
	int GetNumLocal() override;
	CStr GetName(int _iLocal) override;
	int GetID(int _iLocal) override;
	// The cluster's frame-0 arrays, matrix indices and weights and its triangle or
	// primitive list; with _Flags bit 1 the used arrays are marked kept.
	bool Get(int _iLocal, CRC_VertexBuffer* _pVB, int _Flags, CBox3Dfp32* _pBound) override;
	// Releases the arrays of a cluster whose data the file holds and that no given
	// buffer keeps.
	void Release(int _iLocal) override;

	// ----- wallmarks: a triangle mesh carries none -----
	int Wallmark_CreateContext(int _nVertices) override;
	void Wallmark_DestroyContext(int _Flags) override;
	void Wallmark_CreateTemp(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Tolerance,
		int _Flags) override;
	void Wallmark_Create_3(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Tolerance,
		int _Flags) override;

	// ----- physics (WTriMesh_Collision.cpp) -----
	void Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius) override;
	// Not meant for meshes: a console warning and a cube of half-size 32 at _Pos.
	void Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box) override;
	void Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext* _pDebugRC) override;
	void Phys_GetMedium(const CVec3Dfp32* _pPoints, int _nPoints, CXR_MediumDesc* _pMediums) override;
	void Phys_GetMedium(const CVec3Dfp32* _pPoints, int _nPoints, int* _pFlags) override;
	void Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium) override;
	// Air everywhere (0x100).
	int Phys_GetMedium(const CVec3Dfp32& _Point) override;
	// Query type 1: the bound box. A mesh with collision solids: the solids, once the
	// box is touched. Otherwise the box.
	bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	bool Phys_IntersectSphere(const CMat4Dfp32& _Pos, const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	bool Phys_IntersectBox(const CPhysOBB& _Start, const CPhysOBB& _End, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	void CollectPCS(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags) override;
	// The segment against the bound box (in node 0's space when skinned). A start
	// inside answers true and leaves the record alone; otherwise the entry point
	// improves the record (it is valid and no later than the recorded contact).
	virtual bool Phys_IntersectLine_Bound(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo);
	// The segment against the collision solids, each in its node's space when
	// skinned; the earliest entry within the segment improves the record.
	virtual bool Phys_IntersectLine_Solids(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo);
	// The segment against the textured triangles of frame 0: true at the first hit
	// within the segment where the surface's texture stops lines. The record gets the
	// hit's position, time and valid bit when it improves it.
	virtual bool Phys_IntersectLine_Triangles(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags,
		CCollisionInfo* _pInfo);
	// Ray against a triangle (V0, edges E1, E2) without culling: the barycentric (u, v)
	// into _UV, the hit point into the record's position. _pT (may be null) gets the
	// ray parameter.
	static bool Phys_TriangleIntersectRay(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, const CVec3Dfp32& _V0,
		const CVec3Dfp32& _E1, const CVec3Dfp32& _E2, fp32* _UV, CCollisionInfo* _pInfo, fp32* _pT = nullptr);

	// ----- vertex transformation (WTriMesh_Transform.cpp) -----
	// Skinning of the frame at _Time (round to nearest of _Time - 0.5, wrapped) with the
	// palette _pMat of _nMat matrices into ms_pV (and ms_pN, ms_pTangU, ms_pTangV);
	// influences of bones at or beyond _nMat are left out.
	void Cluster_TransformBones_V(CTM_Cluster* _pC, const CMat4Dfp32* _pMat, int _nMat, fp32 _Time);
	void Cluster_TransformBones_V_N(CTM_Cluster* _pC, const CMat4Dfp32* _pMat, int _nMat, fp32 _Time);
	void Cluster_TransformBones_V_N_TgU_TgV(CTM_Cluster* _pC, const CMat4Dfp32* _pMat, int _nMat, fp32 _Time);
	// Blends the two vertex frames of _Time and transforms them (positions by
	// _PointMat, directions by _DirMat's 3x3) into ms_pV, ms_pN (and the tangents),
	// with the texture coordinates into ms_pTV.
	void Cluster_Transform_V_N(CTM_Cluster* _pC, const CMat4Dfp32& _PointMat, const CMat4Dfp32& _DirMat, fp32 _Time);
	void Cluster_Transform_V_N_TgU_TgV(CTM_Cluster* _pC, const CMat4Dfp32& _PointMat, const CMat4Dfp32& _DirMat,
		fp32 _Time);
	// _pOut[i] = _Origin + (_pIn[i] - _Origin) scaled to length _Distance.
	static void Cluster_ProjectVertices(const CVec3Dfp32* _pIn, CVec3Dfp32* _pOut, int _nV, const CVec3Dfp32& _Origin,
		fp32 _Distance);
	// Per-vertex diffuse and specular colours of ms_pV/ms_pN lit by ms_spWLS.
	void Cluster_Light(CTM_Cluster* _pC, CPixel32* _pOut, int _Flags);
	void Cluster_Specular(CTM_Cluster* _pC, CPixel32* _pOut, int _Flags);

	// ----- shadow volumes (WTriMesh_Shadow.cpp) -----
	// The stencil shadow volume of the cluster for one light: caps over the triangles
	// facing the light and a quad per silhouette edge, added as two stencil passes.
	void Cluster_RenderProjection(CTM_Cluster* _pC, const CVec3Dfp32& _LightPos, const CXR_Light* _pLight);

	// ----- render scratch, shared by every triangle mesh; valid inside one render -----
	static CXR_Engine* ms_pEngine;
	static CRenderContext* ms_pRC;
	static CXR_VBManager* ms_pVBM;
	static const CXR_AnimStateRec* ms_pAnimState;
	static CPixel32 ms_Color;
	static TPtr<CXR_WorldLightState> ms_spWLS;
	static CRC_Light* ms_pLights;
	static int ms_nLights;
	static CVec3Dfp32* ms_pV;
	static CVec3Dfp32* ms_pN;
	static CVec3Dfp32* ms_pTangU;
	static CVec3Dfp32* ms_pTangV;
	static CVec2Dfp32* ms_pTV;
	static CXR_VertexBuffer ms_VB;
	static CMat4Dfp32* ms_pVBMatrix; // the scratch transform, in the manager's heap
	static CMat4Dfp32 ms_ModelToView;
	static CVec3Dfp32 ms_CameraPos;
	static CMat4Dfp32 ms_LightMat;
	static CMat4Dfp32 ms_LightMatInv;
	static CMat4Dfp32 ms_WorldInv;
	static CMat4Dfp32 ms_LightToModel;
	static fp32 ms_LightScale;
	static bool ms_bFullBright;      // no operation sets it: lights are always evaluated
	static CPixel32 ms_FullBrightColor;
	static CRenderContext* ms_pPhysDebugRC;
	static int ms_SurfOptions;
	static int ms_SurfCaps;
	static bool ms_bRender_Unified;
	static int ms_bVBIDs;
	static const CMat4Dfp32* ms_pMatrixPalette;
	static int ms_nMatrixPalette;
	static CXR_RenderInfo ms_RenderInfo;
	static CXR_FogState* ms_pSceneFog;   // the engine's fog state; null without engine
	static CBox3Dfp32 ms_FogBox;         // world box when skinned, else the mesh's bound box
	static bool ms_bFogBoxWorld;
	static CPixel32 ms_FogCorners[8];    // traced fog at the corners of ms_FogBox
	static CXW_Surface* ms_lpSurfaces[CTM_MAXSURFACESLOTS];
	static CXW_SurfaceKeyFrame* ms_lpSurfaceKeys[CTM_MAXSURFACESLOTS];
	static CXW_SurfaceKeyFrame ms_SurfaceKeyScratch[CTM_MAXSURFACESLOTS];

	// ----- rendering (WTriMesh_Render.cpp) -----
	// Chooses the level of detail, culls, gathers lights, picks the surfaces, prepares
	// every visible cluster's vertices and queues its buffers with _pVBM. Flags: 2 no
	// normal drawing, 4 no level-of-detail choice (set on calls for a lower level), 8
	// the lowest level, 1 added for the lowest level.
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
	// The surface renderer of one cluster (slot 0 from the cluster's own surface).
	void Cluster_Render(CTM_Cluster* _pC);
	// The per-pixel path: a shadow volume per light, a depth pass and the surface
	// passes. Nothing without tangents.
	void Cluster_RenderUnified(CTM_Cluster* _pC);
	// The cluster in one colour with the "Z_WHITE" texture.
	void Cluster_RenderSingleColor(CTM_Cluster* _pC, CPixel32 _Color);

	// The surface of a cluster, null when its index is outside the surface list.
	CXW_Surface* GetClusterSurface(const CTM_Cluster* _pC) const;

protected:
	void SetSurfaceContext(CXR_SurfaceContext* _pSC);
	void ReadMaterialKeys();
	// Releases the shared light state and empties the shared key frames.
	static void ReleaseRenderScratch();
	// The collision solids as convex meshes, drawn in colours of their type codes.
	void RenderSolids(CRenderContext* _pRC, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat);
	// The surface variant of _pSurf for the engine's options in slot _iSlot, with its
	// key frame evaluated for the render's animation state.
	static void SetSurfaceSlot(int _iSlot, CXW_Surface* _pSurf);
	// The edge-line buffer of a cluster over the scratch positions.
	void AddEdgeLines(CTM_Cluster* _pC);
	// Points the scratch arrays at the cluster's vertices for this render: skinned,
	// blended or as stored; false when the cluster is not drawn (no frames, no heap).
	bool PrepareCluster(CTM_Cluster* _pC, CXR_SkeletonInstance* _pSkelInst, bool _bSkinned, fp32 _Time);
	// The fog pass of a cluster over the scratch buffer at _Priority + 11.
	void RenderFogPass(CTM_Cluster* _pC, fp32 _Priority);
	// The passes of surface slot _iSlot over the scratch buffer at _Priority, with the
	// model's colour and lights as the parameter record when _bParams is set.
	void RenderSurfacePass(int _iSlot, int _Flags, fp32 _Priority, bool _bParams);
};

#endif
