// CTriangleMesh: the model converter's model under construction: a triangle-mesh core
// with its levels of detail, its animation set, the surface library material names
// are looked up in, frame counts and the folders a conversion script names; and the
// extended model file it is written to and read from.
//
// Extended model file (a data file): one EXTENDEDMODEL entry per mesh (no data, user
// words 0 and 0; its sub-directory is the mesh directory), the full-detail mesh first
// and then each level of detail, each followed by an ANIMATIONSET entry when that mesh
// has an animation set. All surfaces are stored once, in the base mesh's directory;
// the levels of detail carry no surfaces and no solids, and their clusters name
// surfaces by index in the base list.
#ifndef XMDCONV_H
#define XMDCONV_H

#include "XMDCommn.h"

#include <memory>

class CXR_Anim_Base;
class CMAX_Scene;
class CParamNode;
class CMAX_Mesh;
class CMeshWeldIndex;
class CXW_Skeleton;
class CXR_Skeleton;
class CKeyContainerNode;
class CRegistry;
class CImage;

// One corner handed to the mesh builder. The lists belong to the producer and must
// outlive the AddTriangle call: positions and normals with one entry per vertex frame,
// texture coordinates with one per texture frame. The tag is -1 and not read.
class CConvVertex
{
public:
	const TList_Vector<CVec3Dfp32>* m_plPositions;
	const TList_Vector<CVec3Dfp32>* m_plNormals;
	const TList_Vector<CVec2Dfp32>* m_plTVertices;
	int32 m_Tag;

	CConvVertex() : m_plPositions(nullptr), m_plNormals(nullptr), m_plTVertices(nullptr), m_Tag(-1) {}
};

// A triangle: three corners in winding order and the index of its surface in the
// mesh's surface list.
class CConvTriangle
{
public:
	CConvVertex m_lV[3];
	int32 m_iSurface;

	CConvTriangle() : m_iSurface(0) {}
};

class CTriangleMesh : public CReferenceCount, public CTriangleMeshCore
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CTriangleMesh>> m_lspLOD;   // levels of detail, in the order added
	TPtr<CXR_Anim_Base> m_spAnim;                 // animation set stored with the model
	int32 m_VertexFormat;                         // 0, 1, 2 for "8", "16", "32"; recorded only
	TList_Vector<spCXW_Surface> m_lspSourceSurfaces; // surface library of the surface files
	int32 m_nFrames;                              // vertex-animation frames
	int32 m_nTFrames;                             // texture-coordinate frames
	CMat4Dfp32 m_Transform;
	CVec3Dfp32 m_Scale;
	CStr m_XMDPath;       // folder of DEST and LOD files (XMDPATH)
	CStr m_ASEPath;       // folder of SOURCE files (ASEPATH)
	CStr m_SurfacesPath;  // folder of surface files (SURFACESPATH)
	CStr m_SurfaceFiles;  // ";"-separated surface files (SURFACES)
	CStr m_SurfLODSuffix; // "L" and the SURFLOD number, appended to material names

	CTriangleMesh();
	~CTriangleMesh();

	// Empties the core, the levels of detail and the surface library, releases the
	// animation set and resets the counts, transform, scale and folders; the vertex
	// format keeps its value.
	void Clear();

	// Writes this model and its levels of detail to _Path. The surfaces of the levels
	// are merged into the base list by name (any letter case) and their clusters
	// renumbered; the file is written beside _Path and renamed over it. When the write
	// fails, the model is as it was and _Path untouched; when it succeeds, the levels
	// have no solids and every mesh shares the merged surface list.
	void WriteXMD(CStr _Path);
	// One EXTENDEDMODEL entry with this mesh's core, and its animation set after it.
	void WriteExtendedModel(CDataFile* _pDFile);
	// Reads a file of this layout into this model: the first EXTENDEDMODEL, the first
	// ANIMATIONSET after it, every further EXTENDEDMODEL as a level of detail.
	void ReadXMD(CStr _Path);
	// Reads the next EXTENDEDMODEL entry into the core ("Can't find EXTENDEDMODEL",
	// "Corrupt model. (1)" under "Read").
	void Read(CDataFile* _pDFile);

	// ----- mesh builder: sources to clusters (XMDConv_Build.cpp) -----
	// The scene pass over an ASE node tree: materials and geometry objects into a
	// scene, then MAX_ConvertScene ("No meshes." when the file holds none). The int
	// is not used.
	void ASE_Parse(const CParamNode* _pRoot, int _Unused = 0);
	// Reads an ASE file, converts its scene, sorts the clusters and computes their
	// bounds. A fault of the file raises a CCException whose message ends with the
	// file name; files are only read.
	void ASE_ConvertFile(CStr _FileName);
	// Every mesh of the scene whose parent is no bone; sets the frame counts.
	void MAX_ConvertScene(CMAX_Scene* _pScene);
	void MAX_ConvertMesh(CMAX_Scene* _pScene, CMAX_Mesh* _pMesh);
	// Adds a triangle to the cluster of its surface (created on first use), welding
	// each corner. A cluster that would pass 65,536 vertices raises an error naming
	// its surface.
	void AddTriangle(const CConvTriangle& _Tri);
	// The first vertex of the cluster equal to the corner in frame 0 (positions,
	// normals and texture coordinates each within 0.00001), else a new vertex; its
	// index.
	int FindVertex(CTM_Cluster* _pCluster, const CConvVertex& _Vertex);
	// Index in the surface list by name (any case), appending a surface of the source
	// surfaces on a hit there; -1 when neither has it.
	int FindSurface(CStr _Name);
	// A new one-layer texture surface named _Name; -1 for an empty name.
	int AddSurface_Texture(CStr _Name);
	// The cluster of a surface found or made by name (null when the name is empty),
	// created empty when no cluster uses it yet.
	CTM_Cluster* GetClusterForSurface(CStr _Name);
	void AddSourceSurface(spCXW_Surface _spSurface);
	// Box, sphere and cluster box of every cluster frame, then the mesh bound.
	void CalcBounds();
	// The cluster table to the system log.
	void LogClusters();
	// Orders the clusters by the draw order of their surfaces (equal keys keep order).
	void SortClusters();

	// ----- vertex-cache reordering (XMDConv_VertexArray.cpp) -----
	// Every cluster's triangles reordered for a 15-vertex FIFO and its vertices
	// renumbered in order of first use; returns the cluster count.
	int OptimizeVertexArrays();
	TList_Vector<CTM_Triangle> OptimizeTriangleOrder(const TList_Vector<CTM_Triangle>& _lTriangles, int _nV);
	int Build_OptimizeVertexArray(CTM_Cluster* _pCluster);

	// ----- primitive streams (XMDConv_Primitives.cpp) -----
	// Every cluster's primitive stream, by the platform of "Zdk\PLATFORM", then its
	// edges; logs the time and the final cluster table. A cluster past a limit of
	// CTM_CLUSTER_MAX* is split first (SplitCluster), so every cluster written fits.
	void CreateOptimizedPrimitives();
	// Cluster _iCluster becomes two: the first and the second half of its triangles,
	// each with the vertices it uses, in its place in the list.
	void SplitCluster(int _iCluster);
	// The cluster that replaces _pCluster: the same one with a stream on the PS2,
	// else a reordered copy with its strips.
	TPtr<CTM_Cluster> CreatePrimitives(CTM_Cluster* _pCluster);

	// ----- bones (XMDConv_Skeleton.cpp, XMDConv_Influence.cpp, XMDConv_Bones.cpp) -----
	// Joins the converter skeleton (may be null) to the model: vertex influences of
	// every cluster, the run-time skeleton's nodes in node order (created empty when
	// the model has none, also without _pSkel), the bone log and the model's solids
	// (physics solids when any bone has one, else the influence volumes). A rotation
	// slot above 40 raises "Invalid rotation slot %d"; the nodes filled so far stay.
	void Bones_Apply(CXW_Skeleton* _pSkel);
	// The skeleton-only form for models whose vertices carry their own weights: the
	// run-time nodes and the bone log, no slot limit, no influences, no solids. The
	// suffix is not used.
	static void Bones_Apply(CTriangleMeshCore* _pCore, CXW_Skeleton* _pSkel, CStr _Suffix);
	// Up to three influences per vertex of the cluster, weights summing to 1. A
	// cluster whose influences would pass 65,535 raises an error naming its surface.
	void Bones_CalcInfluence(CTM_Cluster* _pCluster, CXW_Skeleton* _pSkel);
	// Attach point _iAttach (0 .. 255, else "Invalid attachment number %d") of
	// _pSkel at the position _Value gives ("x,y,z"), on node 0.
	void ApplyAttachPoint(CXR_Skeleton* _pSkel, int _iAttach, CStr _Value);
	// The same at a position.
	void ApplyAttachPoint(CXR_Skeleton* _pSkel, int _iAttach, const CVec3Dfp32& _Pos);

	// ----- the conversion driver (XMDConv_Convert.cpp) -----
	// Runs a MESHCONVERT key script: one ASE2XMD job per child node, each on a fresh
	// model. A failing job raises and ends the script; what earlier jobs wrote stays.
	static void Convert(CStr _ScriptPath);
	// One ASE2XMD job: the node's keys in order (SOURCE, DEST, VERTEXFORMAT, SURFACES,
	// LOD, LODBIAS, SURFLOD, SKELETON, ATTACHn; OGR_ keys dropped, others stored in
	// the model's keys), then the source converted, bones applied, primitives built
	// and the model written to DEST. LOD files are deleted once it is written, except
	// one that is DEST itself.
	void Convert_ASE2XMD(CStr _ScriptFolder, TPtr<CKeyContainerNode> _spNode);
	// An ASE file into this model: the scene pass, sorted clusters, bounds and the
	// bones of _pSkel (may be null).
	void ReadASESource(CStr _FileName, CXW_Skeleton* _pSkel);
	// A converter skeleton made from the BONE helpers of an ASE file (allocation
	// failures raise under _pFunction).
	TPtr<CXW_Skeleton> ReadSkeletonASE(CStr _FileName, const char* _pFunction);
	// An "ATTACHn" key: attach point n (the number after the first six characters)
	// of the run-time skeleton, made first when the model has none.
	void ApplyAttachKey(const CStr& _Name, const CStr& _Value, const char* _pFunction);

	// ----- model sources with their own weights and shapes (XRG_Loader.cpp) -----
	// An XRG file into this model (CXRG_Loader) with the bones into _pSkel (may be
	// null), slots and weight nodes through _pConvTable; then bounds, sorted clusters
	// and the skeleton-only Bones_Apply. A file that does not read as XRG raises
	// "Could not read <file>" under "ASE_Parse".
	void ReadXRGSource(CStr _FileName, CXW_Skeleton* _pSkel, CRegistry* _pConvTable);

	// ----- LightWave objects (LWO_Object.cpp) -----
	// An LWO2 object file into this model: its triangles by surface (surfaces found in
	// the source surfaces or made as texture surfaces), morph maps as vertex frames;
	// then sorted clusters, bounds and the bones of _pSkel (may be null). Every fault,
	// a read error included, raises a CCException whose message ends with the file
	// name; the file is only read.
	void LoadLWO(CStr _Path, CXW_Skeleton* _pSkel);
	// The conversion of an image in memory (_Len bytes) without sorting, bounds or
	// bones. Safe on untrusted images.
	void ConvertLWO(const uint8* _pImage, int _Len);

	// ----- model nodes of XTX registries (XMDConv_XTX.cpp) -----
	// Fills this (cleared) model from an XTX "XMD" node: SOURCE_SKELETON read first,
	// then every child in order (SOURCE_MODEL, SOURCE_LODS, LOD_DISTANCES, SHADOWLOD,
	// VERTEXFORMAT, ATTACHn; every other child, MODEL and SOURCE_SKELETON included,
	// stored as a key). Source files are _BasePath + value, read by their extension
	// ("ase", "lwo", "xrg" in any case; others read nothing). One LOD bias per LOD
	// mesh (biases LOD_DISTANCES leaves out take its last distance, 10000000 when it
	// gives none, with a warning); SHADOWLOD n >= 0 appends a welded shadow level from
	// LOD min(n, LODs) (0: this model) with the bias 10000000. _pConvTable (may be
	// null) maps XRG bone names to slots. Returns the MODEL value (empty: nothing to
	// write). Reader errors propagate.
	CStr XTX_Compile(const CRegistry* _pNode, CStr _BasePath, CRegistry* _pConvTable);

	// ----- shadow model and texture helpers (XMDConv_Shadow.cpp) -----
	// Fills this empty mesh with the shadow level of _pSource: the source's first
	// surface (shared), one cluster of every source triangle with frame-0 positions
	// welded within 0.00001 (zero normals and texture coordinates), bounds, then the
	// bones of _pSkel (may be null). A source without surfaces raises the list's
	// range error.
	void CreateShadowModel(CTriangleMesh* _pSource, CXW_Skeleton* _pSkel);
	// Adds an image file to the core's own texture container (created on the first
	// call) with default properties; returns the texture's index there.
	int AddTexture(CStr _FileName, CStr _TextureName, int _Convert);
	// An empty floating-point RGB image of _Width x _Height; nothing writes its pixels.
	TPtr<CImage> CreateNormalMap(int _Width, int _Height);

private:
	// Position buckets of the clusters being welded (see FindVertex).
	std::shared_ptr<CMeshWeldIndex> m_spWeld;
};

typedef TPtr<CTriangleMesh> spCTriangleMesh;

#endif
