// The triangle-mesh data that the run-time model and the model converter share
// (CTriangleMeshCore and its cluster records), with the one reader and writer of the
// XMD mesh directory and the derived data computed from a mesh.
//
// A mesh is a list of clusters, each a vertex set with its own triangles, primitive
// stream, edges and bone data, plus the mesh's surfaces, collision solids, skeleton,
// keys, level-of-detail values and shadow data. Indices are 16 bits wide, at most four
// bone influences address 8-bit matrix indices, and positions, normals, texture
// coordinates and weights are stored quantised.
//
// Deferred loading: when the environment value XDF_CREATE is not 0, the reader keeps
// the bulk data of a cluster (positions, normals, texture coordinates, triangles,
// primitives, edges, bone data) in the file and the accessors load each block on first
// use, reopening the mesh's file by name for every load. A block whose file position
// is 0 is not stored and answers empty without opening anything. A load that fails
// raises the file layer's exception; the cluster stays deferred and a later call tries
// again.
//
// The reader is safe on untrusted files: every count is bounded by its entry (or, for
// deferred loads, by the file), every triangle, primitive, edge and influence index is
// checked against what it addresses, also after deferred loads, and every fault is a
// CCException naming the file. A mesh whose read fails holds what was read before.
#ifndef XMDCOMMN_H
#define XMDCOMMN_H

#include "MDA_KeyContainer.h"
#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"
#include "Solids/XRThinSolid.h"
#include "XRSurf.h"

#include <functional>

class CCFile;
class CDataFile;
class CXR_Anim_Base;
class CXR_Skeleton;
class CTextureContainer_Plain;
class CTriangleMeshCore;

enum
{
	XMD_FILE_VERSION = 0x0302,       // mesh directory version written
	XMD_FILE_VERSION_OLD = 0x0100,   // without VERSION: unversioned vertex frames
	XMD_CLUSTER_VERSION = 0x0101,    // cluster header version written
	XMD_CLUSTER_REVISION = 2,        // MISCELLANEOUS user word 1 written
	XMD_VFRAME_VERSION = 0x0204,     // vertex-frame record version written
	XMD_TFRAME_VERSION = 0x0201,     // texture-frame record version written
	XMD_INFLUENCE_VERSION = 0x0200,  // 2-byte influence records

	// m_Flags of CTM_Cluster
	TM_CLUSTER_DEFERRED = 0x1,
	TM_CLUSTER_BONEDEFORM = 0x4000,
	TM_CLUSTER_MATRIXMAP = 0x8000,
	TM_CLUSTER_STOREDSHIFT = 16,     // the two stored cluster flags
	TM_CLUSTER_STOREDMASK = 0x30000,

	// m_MeshFlags of CTriangleMeshCore
	TM_MESH_VERTEXANIM = 0x1,
	TM_MESH_TVERTEXANIM = 0x2,
	TM_MESH_BONEDEFORM = 0x4,

	// Bit 31 of a frame's m_FilePos: the file holds data for the frame.
	TM_FILEPOS_HASDATA = int(0x80000000u),
	TM_FILEPOS_MASK = 0x7fffffff,

	TM_MAXINFLUENCES = 4,            // influences per vertex where matrix indices are built
};

// ---------------------------------------------------------------------------------
// Plain records (stored in lists by value)
// ---------------------------------------------------------------------------------
class CTM_BDVertexInfo
{
public:
	uint8 m_Spare;           // carried through, interpreted by nobody
	uint8 m_nBones;          // influences of the vertex
	uint16 m_iBoneInfluence; // index of its first influence in m_lBDInfluence
};

class CTM_BDInfluence
{
public:
	uint16 m_iBone;     // bone number; after CreateBDMatrixMap the local matrix index
	fp32 m_Influence;   // weight

	// Version 0: uint16 bone, float weight. Version 0x0200: uint8 bone, uint8 weight x
	// 255. Other versions raise "Unsupported version %.4x" under "CTM_BDInfluence::Read".
	void Read(CCFile* _pFile, int _Version);
	// _Count influences of _Version into _pDest (room for _Count), the 2-byte form in
	// blocks of at most 128. The caller has checked that the file holds them.
	static void ReadArray(CCFile* _pFile, int _Version, CTM_BDInfluence* _pDest, int _Count);
	// The 2-byte form. A bone above 255 does not fit and raises "Bone number %d does
	// not fit an influence record." under "CTM_BDInfluence::Write".
	void Write(CCFile* _pFile) const;
};

class CTM_Triangle
{
public:
	uint16 m_iV[3];
};

class CTM_Triangle32
{
public:
	uint32 m_iV[3];
};

class CTM_Edge
{
public:
	uint16 m_iV[2];
};

class CTM_EdgeTris
{
public:
	int16 m_iTri[2]; // -1 = no triangle
};

class CTM_TriEdges
{
public:
	uint16 m_iEdges[3];
};

// ---------------------------------------------------------------------------------
// Frames (held by value in a cluster's thin arrays)
// ---------------------------------------------------------------------------------
class CTM_VertexFrame : public CReferenceCount
{
public:
	CBox3Dfp32 m_BoundBox;
	fp32 m_BoundRadius;
	CVec3Dfp32 m_BoundCenter;
	fp32 m_Time;                          // duration of the frame in the animation
	TList_Vector<CVec3Dfp32> m_lVertices;
	TList_Vector<CVec3Dfp32> m_lNormals;  // same count as the positions
	TList_Vector<CVec3Dfp32> m_lTangentU; // same count or empty
	TList_Vector<CVec3Dfp32> m_lTangentV;
	uint32 m_FilePos;                     // bit 31: data stored; bits 0-30: position of the count word
	int32 m_nStored;                      // vertex count the file holds for this frame

	CTM_VertexFrame();
	// Copies bounds, radius, centre, time and the four lists' elements; not the file
	// position.
	CTM_VertexFrame& operator=(const CTM_VertexFrame& _Frame);
	CTM_VertexFrame(const CTM_VertexFrame& _Frame) : CTM_VertexFrame() { *this = _Frame; }

	// One versioned record (0x0200-0x0204; others raise "Unsupported vertex-frame
	// version %.4x" under "Read"). _MeshBox quantises version 0x0204; with _bDefer its
	// positions and normals stay in the file.
	void Read(CCFile* _pFile, const CBox3Dfp32& _MeshBox, bool _bDefer);
	// One unversioned record (file version 0x0100); the box is recomputed.
	void ReadOld(CCFile* _pFile);
	// Version 0x0204: positions quantised in _MeshBox (positions outside it are
	// clamped to it), normals as signed bytes. "Invalid normal-count." under "Write"
	// when the normal count differs from the position count.
	void Write(CCFile* _pFile, const CBox3Dfp32& _MeshBox) const;
	// Deferred loads at the remembered position; positions answer the count read.
	int LoadVertices(CCFile* _pFile, const CBox3Dfp32& _MeshBox);
	void LoadNormals(CCFile* _pFile);
	// A new frame with the listed vertices in list order (all when _piV is null).
	CTM_VertexFrame Duplicate(const int* _piV, int _nV) const;
	// Bounds of the positions: box, centre of the box and radius about it.
	void CalcBound();
};

class CTM_TVertexFrame : public CReferenceCount
{
public:
	TList_Vector<CVec2Dfp32> m_lTVertices;
	fp32 m_TBound[4];  // minimum u, minimum v, maximum u, maximum v of the stored coordinates
	uint32 m_FilePos;
	int32 m_nStored;

	CTM_TVertexFrame();
	// Copies the coordinates only.
	CTM_TVertexFrame& operator=(const CTM_TVertexFrame& _Frame);
	CTM_TVertexFrame(const CTM_TVertexFrame& _Frame) : CTM_TVertexFrame() { *this = _Frame; }

	// Record versions 0, 0x0200 and 0x0201 (only 0x0201 may defer); others raise
	// "Unsupported version %.4x" under "Read".
	void Read(CCFile* _pFile, int _Version, bool _bDefer);
	// Version 0x0201; the bounds written are also kept in m_TBound.
	void Write(CCFile* _pFile);
	int LoadTVertices(CCFile* _pFile);
	CTM_TVertexFrame Duplicate(const int* _piV, int _nV) const;
};

// ---------------------------------------------------------------------------------
// CTM_Cluster
// ---------------------------------------------------------------------------------
// What one cluster may hold: its stored 16-bit fields and the renderer's vertex-buffer
// records (16-bit vertex and primitive counts) take no more. The converter splits a
// cluster before it passes one of them; the writer and the reader refuse one that has.
enum
{
	CTM_CLUSTER_MAXVERTICES = 0xffff,   // a record's vertex count (indices 0 to 65534)
	CTM_CLUSTER_MAXTRIANGLES = 0x8000,  // of a cluster with edges: edges name triangles as int16
	CTM_CLUSTER_MAXLISTTRIANGLES = 0xffff, // of any cluster: a record's triangle count
	CTM_CLUSTER_MAXPRIMITIVES = 0xffff, // words of the primitive stream: a record's count
	CTM_CLUSTER_MAXEDGES = 0x10000,     // triangles name edges as uint16
};

class CTM_Cluster : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CTriangleMeshCore* m_pMesh; // owning mesh, not owned
	TThinArray<CTM_VertexFrame> m_lFrames;
	TThinArray<CTM_TVertexFrame> m_lTFrames;
	TList_Vector<CTM_BDVertexInfo> m_lBDVertexInfo;
	TList_Vector<CTM_BDInfluence> m_lBDInfluence;
	TThinArray<uint8> m_liBDMatrixMap;
	TThinArray<uint32> m_liMatrixIndices;
	TThinArray<fp32> m_lMatrixWeights;
	TList_Vector<CTM_Triangle> m_lTriangles;
	TList_Vector<uint16> m_liPrimitives;
	TList_Vector<CTM_Triangle32> m_lTriangles32;
	TList_Vector<CTM_Edge> m_lEdges;
	TList_Vector<CTM_EdgeTris> m_lEdgeTris;
	TList_Vector<CTM_TriEdges> m_lTriEdges;
	CBox3Dfp32 m_BoundBox;
	fp32 m_BoundRadius;
	fp32 m_AnimTime;
	int32 m_VBID;
	int32 m_iSurface;
	int32 m_FilePos_BoneDeform;
	int32 m_FilePos_Triangles;
	int32 m_FilePos_Primitives;
	int32 m_FilePos_Edges;
	int32 m_FilePos_EdgeTris;
	int32 m_FilePos_TriEdges;
	uint32 m_Flags;

	CTM_Cluster();

	// ----- accessors (deferred data loads on first use) -----
	int GetNumFrames() const { return m_lFrames.Len(); }
	int GetNumTFrames() const { return m_lTFrames.Len(); }
	CTM_VertexFrame* GetFrame(int _iFrame);
	CTM_TVertexFrame* GetTFrame(int _iFrame);
	int GetNumVertices();
	CVec3Dfp32* GetVertices(int _iFrame);
	CVec3Dfp32* GetNormals(int _iFrame);
	CVec2Dfp32* GetTVertices(int _iTFrame);
	// Tangents; computed for every frame first when frame 0 has none.
	CVec3Dfp32* GetTangentU(int _iFrame);
	CVec3Dfp32* GetTangentV(int _iFrame);
	int GetNumTriangles();
	CTM_Triangle* GetTriangles();
	int GetNumPrimitives();
	uint16* GetPrimitives();
	int GetNumEdges();
	CTM_Edge* GetEdges();
	int GetNumEdgeTris();
	CTM_EdgeTris* GetEdgeTris();
	int GetNumTriEdges();
	CTM_TriEdges* GetTriEdges();
	int GetNumBDVertexInfo();
	CTM_BDVertexInfo* GetBDVertexInfo();
	int GetNumBDInfluence();
	CTM_BDInfluence* GetBDInfluence();
	int GetNumBDMatrixMap();
	uint8* GetBDMatrixMap();

	// ----- derived data -----
	void SetNumFrames(int _nFrames);
	void SetNumTFrames(int _nFrames);
	// The two vertex frames to blend at _Time and the fraction between them; a
	// negative time wraps into the cycle.
	void GetFrameInterpolation(fp32 _Time, int& _iFrame0, int& _iFrame1, fp32& _Fraction) const;
	// Raises a CCException naming the surface when the cluster has more triangles than
	// edges can name or more edges than triangles can name (the limits above).
	void CreateEdges();
	int AddEdge(int _iV0, int _iV1, int _iTri);
	// Empty when every count of the cluster fits its field (the limits above); else the
	// fault, naming the cluster's surface and the limit. Loads deferred data.
	CStr GetLimitFault();
	// The name of the cluster's surface in its mesh, or "<NULL>".
	CStr GetSurfaceName() const;
	// "Triangle index %d does not fit 16 bits." under "CreateTriFromTri32".
	void CreateTriFromTri32();
	void CreateTangents();
	void CreateMatrixIW();
	void CreateBDMatrixMap(const uint8* _piBones, int _nBones);
	// A new cluster with the per-vertex data of the listed vertices in list order
	// (all vertices when _piV is null); triangles and derived arrays are not copied.
	TPtr<CTM_Cluster> Duplicate(const int* _piV, int _nV) const;
	// Full copy: all vertices and both triangle lists.
	TPtr<CTM_Cluster> Duplicate() const;
	// Loads every deferred block.
	void LoadAll();

	// ----- stored form -----
	void Read(CDataFile* _pDFile, bool _bOldFrames);
	void Write(CDataFile* _pDFile);
	void LoadTriangles(CCFile* _pFile);
	void LoadPrimitives(CCFile* _pFile);
	void LoadEdges(CCFile* _pFile);
	void LoadEdgeTris(CCFile* _pFile);
	void LoadTriEdges(CCFile* _pFile);
	void LoadBoneDeform(CCFile* _pFile);

private:
	bool IsDeferred() const { return (m_Flags & TM_CLUSTER_DEFERRED) != 0; }
	// AddEdge's second step: appends the edge a-b of triangle t (no search).
	int AppendEdge(int _iV0, int _iV1, int _iTri);
	// The vertex count the stored data addresses (frame 0's stored or loaded count).
	int GetIndexLimit() const;
	// Raise "Corrupt model. (...)" when an index of the list is past what it addresses.
	void CheckTriangles(const TList_Vector<CTM_Triangle>& _lTris) const;
	void CheckPrimitives(const TList_Vector<uint16>& _liPrim) const;
	void CheckEdges(const TList_Vector<CTM_Edge>& _lEdges) const;
	void CheckBoneDeform() const;
	// Clips every influence run to sum 1 (see the file reader).
	void NormalizeWeights();
	[[noreturn]] void ThrowCorrupt(const char* _pWhat) const;
	const char* FileName() const;
};

typedef TPtr<CTM_Cluster> spCTM_Cluster;

// ---------------------------------------------------------------------------------
// CTM_ShadowData: five arrays kept unchanged, and a cluster of its own.
// ---------------------------------------------------------------------------------
class CTM_ShadowData : public CReferenceCount
{
public:
	struct CWordPair
	{
		uint16 m_i[2];
	};
	struct CWordTriple
	{
		uint16 m_i[3];
	};
	TThinArray<CWordPair> m_lShadowWordPairs;
	TThinArray<int32> m_lShadowLongs1;
	TThinArray<CWordTriple> m_lShadowWordTriples;
	TThinArray<int32> m_lShadowLongs2;
	TThinArray<uint16> m_lShadowWords;
	CTM_Cluster m_ShadowCluster;

	void Read(CDataFile* _pDFile);
	void Write(CDataFile* _pDFile);
};

// ---------------------------------------------------------------------------------
// CTriangleMeshCore
// ---------------------------------------------------------------------------------
class CTriangleMeshCore
{
public:
	TList_Vector<fp32> m_lLODBias;
	TList_Vector<spCTM_Cluster> m_lspClusters;
	CStr m_StreamFileName;  // deferred loads reopen this file
	TPtr<CTM_ShadowData> m_spShadowData;
	TList_Vector<spCXW_Surface> m_lspSurfaces;
	TThinArray<CXR_ThinSolid> m_lSolids;
	TPtr<CXR_Skeleton> m_spSkeleton;
	int32 m_RenderFlags;
	uint32 m_MeshFlags;
	CStr m_FileName;
	fp32 m_BoundRadius;
	CBox3Dfp32 m_BoundBox;
	TPtr<CTextureContainer_Plain> m_spTextures;
	CKeyContainer m_Keys;
	int32 m_nClusters;      // cluster count of a COMPRESSEDCLUSTERS entry

	CTriangleMeshCore();
	~CTriangleMeshCore();
	CTriangleMeshCore(const CTriangleMeshCore&) = delete;
	CTriangleMeshCore& operator=(const CTriangleMeshCore&) = delete;

	// Reads a mesh directory (the data file stands at its start, after GetSubDir on
	// EXTENDEDMODEL); the data file's position is the same afterwards.
	void Read(CDataFile* _pDFile);
	// Writes the mesh directory's entries into an open sub-directory. Deferred data is
	// loaded first, so a mesh read with deferral can be written over its own file.
	void Write(CDataFile* _pDFile);
	// Empties the clusters, surfaces, solids and LOD values, releases the skeleton and
	// texture images and zeroes the render flags; keys, shadow data, names, bounds and
	// mesh flags stay.
	void Clear();
	CTM_Cluster* GetCluster(int _iCluster);
	void CalcBound();
	void CreateTriFromTri32();
	// Loads every deferred block of every cluster and of the shadow cluster.
	void LoadAll();

private:
	void ReadClusters(CDataFile* _pDFile, bool _bOldFrames);
	void DecompressAll(CDataFile* _pDFile);
};

// Opens the mesh file of a deferred load (read, binary).
void TM_OpenStream(CCFile& _File, const CStr& _FileName);

// The surfaces of a model (_lspBase) and of its _nLOD lower levels merged into copies,
// as a model file stores them with level 0: a duplicate of every base surface in order,
// then a duplicate of each lower level's cluster surface whose name (case ignored) is
// not in the list yet. _lliSurface gets per level the merged index of each cluster's
// surface. A cluster whose surface index is outside its level's list raises "Cluster
// %d of level %d uses surface %d of %d." under _pFunction. The meshes are not changed.
void TM_MergeLODSurfaces(const TList_Vector<spCXW_Surface>& _lspBase, CTriangleMeshCore* const* _ppLOD, int _nLOD,
	TList_Vector<spCXW_Surface>& _lspMerged, TList_Vector<TList_Vector<int32>>& _lliSurface, const char* _pFunction);

// One level's entries of a model file: "EXTENDEDMODEL" (user words 0, 0) with the
// mesh directory in its sub-directory, then the level's animation set when it has one.
void TM_WriteExtendedModel(CTriangleMeshCore* _pMesh, CXR_Anim_Base* _pAnim, CDataFile* _pDFile);

// Writes a model and its _nLOD lower levels as one model file over _Path, through a
// temporary file beside it that replaces _Path once complete. Deferred data of every
// level is loaded first, as the file written may be the one it lives in. With lower
// levels their surfaces are merged into level 0's list (TM_MergeLODSurfaces), their
// clusters index it and they lose their collision solids; _Write then writes the
// levels into the data file created for them. When anything fails every level is put
// back as it was and the fault passes on; afterwards the lower levels share level 0's
// list. Errors are raised under _pFunction.
void TM_WriteLODFile(CTriangleMeshCore* _pBase, CTriangleMeshCore* const* _ppLOD, int _nLOD, const CStr& _Path,
	const std::function<void(CDataFile*)>& _Write, const char* _pFunction);

#endif
