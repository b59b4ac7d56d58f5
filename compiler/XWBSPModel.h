// CXR_BSP_Model: the world compiler's in-memory form of one BSP model (the world itself
// or one brush entity of a map), with its build records. The map reader fills it with
// planes, vertices, faces, mappings, surfaces, mediums and spline brushes; BSP
// construction turns the faces into a node tree with leaves, portal leaves, portals and
// visibility data; lighting adds light maps, light volumes and light vertices; the
// record writer stores it in the world file.
//
// Everything lives in growable lists addressed by 32-bit indices; no element points at
// another, so lists can be trimmed, copied and written as they stand. Geometry is double
// precision while compiling and becomes float only in the file.
//
// Index conventions: plane 0 is the reserved plane (1, 0, 0, 0), never a splitting plane,
// so a node whose plane is 0 is a leaf; node 0 is the null leaf of solid space and a child
// index of 0 means solid; the first tree's root is node 1; faces, leaves, portals and
// portal leaves name runs (a first index and a count) in shared index lists.
//
// The operations live in one file per topic: the model, its adders and bookkeeping
// (XWBSPModel.cpp), snapshots, box solids and origins (XWBSPHelpers.cpp), tree queries
// and checks (XWBSPTree.cpp), shared-edge tables (XWBSPEdges.cpp) and the face repair
// helpers of clean-up and the portal builder (XWBSPRepair.cpp). A model is used by one
// thread at a time; nothing here keeps process-wide state.
#ifndef XWBSPMODEL_H
#define XWBSPMODEL_H

#include "CSplineBrush.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MMath_Shapes.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Capture.h"
#include "WBSPDef.h"
#include "XRMediumDesc.h"
#include "XRSurf.h"
#include "XRTextureMapping.h"
#include "XWBSPWeld.h"
#include "XWLightmapLayout.h"
#include "XWBSP_Portal.h"
#include "XWSolid.h"

#include <type_traits>

class CDataFile;
class CRenderContext;
class CXW_RadContext;
class CXR_BlockNav_BitPlane;
class CXR_BlockNav_GridBuilder;
class CZdk_Tracer;
class CVis_Leaf;
class CPVSContext;
class CZdk_Tracer;
class CLightOcttreeBuild;
class CLightOcttreeScratch;
class CBSP_LightOcttreeNode_Zdk;

// ---------------------------------------------------------------------------------
// Face flags (CBSP_CoreFace::m_Flags as the compiler uses them).
// ---------------------------------------------------------------------------------
enum
{
	XW_BSPFACE_TRANSPARENT = 0x0001, // the surface is transparent: no edges
	XW_BSPFACE_DUALSIDED = 0x0002,   // the brush medium is dual-sided: a reversed back copy exists
	XW_BSPFACE_LIGHTMAP = 0x0004,    // lit by light maps
	XW_BSPFACE_LIGHTFLAG8 = 0x0008,  // lighting flag, cleared before a face is lit
	XW_BSPFACE_STRUCTURE = 0x0010,   // a structure face
	XW_BSPFACE_LIGHTNORMALS = 0x0020, // m_iiLightNormals is valid
	XW_BSPFACE_USERPORTAL = 0x0040,  // a user-portal face: m_iMapping is the user-portal number
	XW_BSPFACE_MAPFACE = 0x0080,     // set on every face the map reader creates
	XW_BSPFACE_VISIBLE = 0x0100,     // the surface is not invisible
	XW_BSPFACE_LIGHTFLAG400 = 0x0400, // lighting flag, cleared before a face is lit
	XW_BSPFACE_NODETAIL = 0x0800,    // kept out of the detail pass
};

// Node flags (CBSP_NodeZdk::m_Flags).
enum
{
	XW_BSPNODE_PORTALLEAF = 0x0001, // the top of a portal leaf: m_iPortalLeaf is valid
	XW_BSPNODE_STRUCTURE = 0x0002,  // belongs to the structure tree
	XW_BSPNODE_NAVIGATION = 0x0004, // belongs to the navigation tree
	XW_BSPNODE_MARK10 = 0x0010,     // construction mark
	XW_BSPNODE_ONBRANCH = 0x0100,   // CheckTree's mark of the branch under inspection
	XW_BSPNODE_MARK800 = 0x0800,    // construction mark
};

// The marks of the node walks (ClearNodeMarks_r, Light_MarkNodes_r) and of the
// visibility flood: the visit (active) mark and the excluded mark.
enum
{
	XW_BSPNODE_VISITMARK = 0x0100,
	XW_BSPNODE_EXCLUDEDMARK = 0x8000,
};

// False when some plane has all eight corners of the box at distance >= 0, else true.
bool Light_BoxOutsidePlanes(const CBox3Dfp64& _Box, const CPlane3Dfp64* _pPlanes, int _nPlanes);

// Edge-face references: bits 0-29 the face, bit 30 the edge runs backwards in it, bit 31
// no face.
enum : uint32
{
	XW_EDGEFACE_REVERSED = 0x40000000,
	XW_EDGEFACE_NONE = 0x80000000,
	XW_EDGEFACE_FACEMASK = 0xBFFFFFFF,
};

// The limits of the record fields that hold indices narrower than 32 bits. The setters
// below throw a CCException naming the field, the value and the limit instead of
// wrapping.
enum
{
	XW_BSPFACE_MAXVERTEXINDEX = 0xFFFFFF, // m_iiVertices: 24 bits
	XW_BSPFACE_MAXVERTICES = 0xFF,        // m_nVertices: 8 bits
	XW_BSP_MAXINDEX16 = 0xFFFF,           // plane, mapping, surface, medium and light-info indices
};

// The value FindVertex_r answers when no vertex matched.
constexpr int XW_BSP_NOVERTEX = 1000000000;

// ---------------------------------------------------------------------------------
// CBSP_FaceZdk: the stored face with the compiler's own fields. Trivially copyable:
// snapshots copy faces as raw memory.
// ---------------------------------------------------------------------------------
class CBSP_FaceZdk : public CBSP_CoreFace
{
public:
	uint16 m_iBrush;         // the source brush in the map reader's order
	int32 m_UserPortalFlags; // user-portal attributes, copied into the matching portal
	int32 iOriginal;         // the face in the source list when it entered its structure leaf; -1 dropped
	int32 m_nLeafRefs;       // leaves that reference the source face after RemapFaceIndices_r
	int32 m_iiEdges;         // first entry of the face's edge run in m_liEdges; -1 no edges
	uint16 iLeafMedium;      // medium of the leaf the face lies in

	// Every stored field 0, iOriginal -1, m_iiEdges -1, the rest 0.
	CBSP_FaceZdk();

	// Checked setters of the narrow fields. Each throws CCException ("CBSP_FaceZdk::Set...")
	// naming the value and the field's limit when the value is negative or too large; the
	// face is then unchanged.
	void SetVertices(int _iiVertices, int _nVertices); // 24-bit run start, 8-bit count
	void SetPlane(int _iPlane);
	void SetMapping(int _iMapping);
	void SetSurface(int _iSurface);
	void SetMedium(int _iMedium);
	void SetLightInfo(int _iLightInfo, int _nLightInfo);
	void SetLightNormals(int _iiLightNormals);
};

static_assert(std::is_trivially_copyable_v<CBSP_FaceZdk>, "faces are copied as raw memory by snapshots");

// ---------------------------------------------------------------------------------
// CBSP_NodeZdk: a split node or a leaf of the tree (a leaf has plane 0). A new record is
// all zero.
// ---------------------------------------------------------------------------------
class CBSP_NodeZdk
{
public:
	uint16 m_iPlane; // splitting plane; 0 in a leaf
	union
	{
		int32 m_iFront; // split node: front child (0 = solid)
		int32 m_nFaces; // leaf: number of faces
	};
	union
	{
		int32 m_iBack;   // split node: back child (0 = solid)
		int32 m_iMedium; // leaf: index into m_lMediums
	};
	int32 m_iParent;  // parent node (0 for the root)
	int32 m_iiFaces;  // leaf: first entry of its run in m_liFaces; split node: first carried value
	int32 m_iiFaces2; // split node: second carried value; leaf: 0
	uint16 m_Flags;   // XW_BSPNODE_*
	uint16 m_iPortalLeaf;

	CBSP_NodeZdk();

	bool IsLeaf() const { return m_iPlane == 0; }
	bool IsNode() const { return m_iPlane != 0; }
	bool IsPortalLeaf() const { return (m_Flags & XW_BSPNODE_PORTALLEAF) != 0; }
	bool IsStructurePortalLeaf() const
	{
		return (m_Flags & (XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE)) == (XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE);
	}
	bool IsNavigationPortalLeaf() const
	{
		return (m_Flags & (XW_BSPNODE_PORTALLEAF | XW_BSPNODE_NAVIGATION)) == (XW_BSPNODE_PORTALLEAF | XW_BSPNODE_NAVIGATION);
	}
	// ORs the other node's flag bits 0-2 into this node and copies its portal leaf.
	void CopyPortalLeafFlags(const CBSP_NodeZdk& _Other)
	{
		m_Flags |= _Other.m_Flags & (XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE | XW_BSPNODE_NAVIGATION);
		m_iPortalLeaf = _Other.m_iPortalLeaf;
	}

	// Checked setters of the 16-bit fields ("CBSP_NodeZdk::SetPlane", "...SetPortalLeaf").
	void SetPlane(int _iPlane);
	void SetPortalLeaf(int _iPortalLeaf);
};

static_assert(std::is_trivially_copyable_v<CBSP_NodeZdk>, "nodes are plain records");

// An edge between two vertices of m_lVertices.
class CBSP_Edge
{
public:
	int32 m_iV0;
	int32 m_iV1;

	CBSP_Edge() = default;
	CBSP_Edge(int _iV0, int _iV1) : m_iV0(_iV0), m_iV1(_iV1) {}
};

// The two faces of an edge (XW_EDGEFACE_* references). A new record names no faces.
class CBSP_EdgeFaces
{
public:
	uint32 m_iFaces[2];

	CBSP_EdgeFaces() { m_iFaces[0] = m_iFaces[1] = XW_EDGEFACE_NONE; }
	bool IsValid(int _iSide) const { return (m_iFaces[_iSide] & XW_EDGEFACE_NONE) == 0; }
	// The face reference without bit 30 (bit 31 stays: an invalid side stays invalid).
	uint32 GetFace(int _iSide) const { return m_iFaces[_iSide] & XW_EDGEFACE_FACEMASK; }
	bool IsReversed(int _iSide) const { return (m_iFaces[_iSide] & XW_EDGEFACE_REVERSED) != 0; }
	void SetFace(int _iSide, int _iFace, bool _bReversed)
	{
		m_iFaces[_iSide] = (uint32(_iFace) & 0x3FFFFFFF) | (_bReversed ? uint32(XW_EDGEFACE_REVERSED) : 0u);
	}
};

// A face's bounding sphere.
class CBSP_FaceBound
{
public:
	CVec3Dfp64 m_Pos;
	fp64 m_Radius;
};

// One entry of the splitting-plane searches' sort scratch.
class CDistSortElem
{
public:
	fp64 m_Value;
	int32 m_Index;

	bool operator<(const CDistSortElem& _Other) const { return m_Value < _Other.m_Value; }
	bool operator>(const CDistSortElem& _Other) const { return m_Value > _Other.m_Value; }
};

// The face edges CreateEdges has entered: one bit per edge of every face, for faces of
// any vertex count (a face has at most 255). A face without edges reads as all entered.
class CXW_BSPEdgeMarks
{
	TList_Vector<uint32> m_lBits;   // the bit words of all faces
	TList_Vector<int32> m_liFirst;  // per face its first word; -1: no edges (all entered)

public:
	// One entry per face of _lFaces, nothing entered; faces with m_iiEdges -1 read as
	// entered.
	void Create(const TList_Vector<CBSP_FaceZdk>& _lFaces);
	bool IsSet(int _iFace, int _iEdge) const
	{
		int iFirst = m_liFirst[_iFace];
		if (iFirst < 0)
			return true;
		return (m_lBits[iFirst + (_iEdge >> 5)] >> (_iEdge & 31)) & 1;
	}
	void Set(int _iFace, int _iEdge)
	{
		int iFirst = m_liFirst[_iFace];
		if (iFirst >= 0)
			m_lBits[iFirst + (_iEdge >> 5)] |= 1u << (_iEdge & 31);
	}
};

// A light-volume grid point as the lighting compiler keeps it: the full 8-byte form
// stored in the world file.
typedef CXR_LightGridPoint CXR_LightGridPoint_Zdk;

// What the splitting-plane search of a group found (ProcessGroup_ChoosePlane): the
// plane (0: none divides the group), the face that gave it, its side counts and score,
// and how many candidates were classified against the group.
class CBSP_PlaneChoice
{
public:
	int32 m_iPlane = 0;
	int32 m_iFace = -1;
	int32 m_nFront = 0;
	int32 m_nBack = 0;
	int32 m_nSpan = 0;
	fp32 m_Score = 0.0f;
	int32 m_nTried = 0;
};

// The geometry copied out and back around the structure pass (Move).
class CBSP_Snapshot
{
public:
	TList_Vector<CVec3Dfp64> m_lVertices;
	TList_Vector<uint32> m_liVertices;
	TList_Vector<CBSP_FaceZdk> m_lFaces;
};

// ---------------------------------------------------------------------------------
// CXR_BSP_Model
// ---------------------------------------------------------------------------------
class CXR_BSP_Model : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum EMoveDirection
	{
		MOVE_TOSNAPSHOT = 0,   // model -> snapshot
		MOVE_FROMSNAPSHOT = 1, // snapshot -> model
	};

	// ---- Members, in the model's order ------------------------------------------------
	int32 m_BuildFlags;           // the flag word of the last build; 0 after construction
	TPtr<CReferenceCount> m_spLink; // held by the model, released with it
	TList_Vector<CVec3Dfp64> m_lVertices;
	TList_Vector<CXR_PlaneMapping> m_lMappings;
	TList_Vector<uint32> m_liVertices; // faces and portals name runs of it
	TList_Vector<CBSP_FaceZdk> m_lFaces;
	TList_Vector<CBSP_FaceZdk> m_lOutFaces; // the source faces of the detail pass
	TList_Vector<uint32> m_liEdges;         // per face a run of edge indices (CreateEdges)
	TList_Vector<CBSP_Edge> m_lEdges;
	TList_Vector<CBSP_EdgeFaces> m_lEdgeFaces; // parallel to m_lEdges
	TList_Vector<TPtr<CSplineBrush>> m_lspSplineBrushes;
	TList_Vector<TList_Vector<int32>> m_llSplineWork; // per spline brush its neighbours, during the tessellation pass
	TList_Vector<int32> m_liSplineWork;               // per spline brush its leaf (Spline_FindLeaves)
	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces;
	TList_Vector<CXR_MediumDesc> m_lMediums;
	TList_Vector<CBSP_FaceBound> m_lFaceBounds; // per face
	TList_Vector<CBSP_LightMapInfo> m_lLightMapInfo;
	TList_Vector<TPtr<CImage>> m_lspLightMaps;
	TList_Vector<TPtr<CXW_LMCluster>> m_lspLMClusters;
	TList_Vector<CBSP_LightVolumeInfo> m_lLightVolumeInfo;
	TList_Vector<CXR_LightGridPoint_Zdk> m_lLightVolumes;
	TPtr<CBSP_LightOcttree> m_spLightOcttree; // null until lighting builds it
	TList_Vector<CBSP_LightVerticesInfo> m_lLightVerticesInfo;
	TList_Vector<int32> m_lLightVertices; // the packed vertex lights, 0xFF000000 | R << 16 | G << 8 | B
	TList_Vector<uint32> m_liLightNormals;
	CVec3Dfp32 m_LightRenderPos[2]; // [0]: the origin SetOrigin moved the model to
	CVec3Dfp32 m_LightMinLevel;     // the entity's LIGHT_MINLEVEL colour; 0, 0, 0 after construction
	CVec3Dfp32 m_LightAmbient;      // the floor of every light-map texel (0 to 255); 0, 0, 0 after construction
	TList_Vector<CVec3Dfp32> m_lBumpDirections;
	TList_Vector<int32> m_liWork;
	TList_Vector<TPtr<CSolid>> m_lspLeafSolids;
	TList_Vector<CPlane3Dfp64> m_lPlanes;
	TList_Vector<uint32> m_liFaces; // leaves name runs of it
	TList_Vector<CBSP_NodeZdk> m_lNodes;
	TList_Vector<CBSP_PortalLeaf> m_lPortalLeaves;
	TList_Vector<CBSP_Portal> m_lPortals;
	TList_Vector<uint16> m_liPortals; // portal leaves name runs of it
	CPortalHeads m_lspPortalsA;    // the portal builder's node heads while it builds the graph
	CPortalHeads m_lspNodePortals; // the structure tree's node heads, input of Portal_BuildXWPortals
	CPortalHeads m_lspPortalsB;    // a second table of node heads for the builder's callers
	TList_Vector<CBSP_FogPortalFace> m_lFogPortalFaces;
	TList_Vector<CBSP_FogPortal> m_lFogPortals;
	TList_Vector<uint8> m_lPVS; // a zero byte, then each portal leaf's visibility bits
	TList_Vector<TList_Vector<int32>> m_llLightWork; // per vertex the lit faces that use it (Light_Build)
	CBox3Dfp64 m_BoundBox; // CalcBound
	CBSP_Snapshot m_Snapshot;
	TList_SortableVector<CDistSortElem, int32> m_lSortScratch;
	int32 m_nPlacedFaces; // faces handed to leaves so far
	int32 m_iRoot;        // root of the current tree
	int32 m_LightWork;
	TList_Vector<CVec3Dfp64> m_lLightWorkV;
	TList_Vector<CVec3Dfp64> m_alLightWorkV[5];
	TList_Vector<CVec3Dfp32> m_lLightWorkF; // the float vertex lights that Light_Build packs into m_lLightVertices
	// Optional debug capture: when one is attached, the build draws what it makes into it
	// as wires (the fog-portal pieces; the lighting its samples). Null after construction.
	TPtr<CRenderContextCapture> m_spCapture;
	// The medium flags the walks of Light_TraceVis_r without a flags word of their own
	// met, ORed in walk after walk (nothing clears it); 0 after construction.
	uint32 m_TraceFlags = 0;

	// The first node and the first plane record, taken again at every call (the lists
	// move when they grow); null for an empty list.
	CBSP_NodeZdk* GetNodeCache() { return m_lNodes.GetBasePtr(); }
	CPlane3Dfp64* GetPlaneCache() { return m_lPlanes.GetBasePtr(); }

	// ---- Construction (XWBSPModel.cpp) ------------------------------------------------
	// Every list empty except the planes, which hold the reserved plane (1, 0, 0), 0.
	CXR_BSP_Model();
	// Releases the member lists in reverse order of declaration.
	~CXR_BSP_Model() override;
	CXR_BSP_Model(const CXR_BSP_Model&) = delete;
	CXR_BSP_Model& operator=(const CXR_BSP_Model&) = delete;

	// ---- Adders: the index of the first equal element, else of the appended one -------
	// The adders of vertices and planes answer exactly what a first-match scan of the
	// list answers, through a spatial index kept beside the list. The index follows
	// appends made directly to the lists; code that changes or removes existing vertices
	// or planes in place calls InvalidateWeld afterwards (SetOrigin and Move do).
	// A full list that grows through an adder grows to four times its length, so long
	// runs of additions neither copy the list over and over nor fault in fresh memory
	// for every copy.

	// From index 1 up, the first plane PlanesAlmostEqual accepts; an empty plane list
	// first gets an all-zero plane 0. Never answers 0.
	int AddPlane(const CPlane3Dfp64& _Plane);
	// The point -d n of the new plane lies within 0.0001 of the existing plane and
	// 1 - cos(angle between the normals) has magnitude under 0.0001.
	static bool PlanesAlmostEqual(const CPlane3Dfp64& _New, const CPlane3Dfp64& _Existing);
	// The first mapping CXR_PlaneMapping::AlmostEqual accepts with tolerance 0.0001.
	int AddMapping(const CXR_PlaneMapping& _Mapping);
	// The first medium CXR_MediumDesc::Equal accepts.
	int AddMedium(const CXR_MediumDesc& _Medium);
	// The surface of the same name (case ignored), else the given one appended. A null
	// surface throws "Null surface." ("CXR_BSP_Model::AddSurface").
	int AddSurface(TPtr<CXW_Surface> _spSurface);
	// The first vertex at or after _iStart whose three coordinates each differ from _v by
	// at most _Epsilon. A start below 0 counts as 0; a negative or non-finite epsilon and
	// a non-finite point match nothing.
	int AddVertex(const CVec3Dfp64& _v, fp64 _Epsilon, int _iStart);
	// Forgets the spatial indices of the vertex and plane adders; they are rebuilt at the
	// next addition.
	void InvalidateWeld();

	// ---- Bounds and bookkeeping ---------------------------------------------------------
	// m_BoundBox: the box of every vertex named by every face (from +-3.4028234663852886e38),
	// grown by 16 on each side.
	void CalcBound();
	// The midpoint of the box of all vertices (0, 0, 0 for none), as floats.
	void GetCenter(CVec3Dfp32& _Center) const;
	// The largest distance of a vertex from the origin; 0 without vertices.
	fp32 GetMaxVertexDistance() const;
	// Every face with flag 0x0040 loses flags 0x0040, 0x0080 and 0x0100 and its mapping.
	void ResetPortalFaces();
	// m_lFaceBounds[i]: the mean of face i's vertices and the largest distance from it to
	// a vertex plus 1.0. A face without vertices keeps its record. CalcFaceBounds sizes
	// the list to the faces (growth step 1024) and does every face.
	void CalcFaceBound(int _iFace);
	void CalcFaceBounds();
	// Trims the storage of the lists to their lengths (leaf solids trim their own too).
	// Anything thrown is logged as "(CXR_BSP_Model::OptimizeMemory) An exception occured."
	// and passed on.
	void OptimizeMemory();

	// ---- Helpers (XWBSPHelpers.cpp) -------------------------------------------------------
	// Copies faces, vertices and vertex indices into the snapshot (MOVE_TOSNAPSHOT) or
	// back (MOVE_FROMSNAPSHOT), element for element as raw memory.
	void Move(EMoveDirection _Direction);
	// Moves the geometry so that _Origin becomes the model's origin: brush solids, spline
	// brushes, vertices, mappings (texture coordinates stay) and planes. An origin farther
	// than 100000 from the world origin logs "WARNING: Center of entity was abnormal (%s)
	// Moving entity to Origo" and (0, 0, 0) is used. The origin lands in
	// m_LightRenderPos[0].
	void SetOrigin(const CVec3Dfp32& _Origin);

	// ---- Tree queries and checks (XWBSPTree.cpp) ------------------------------------------
	// Portal-leaf nodes under _iNode (0 for node 0); a leaf with no portal-leaf ancestor
	// logs "(GetNumPortalLeaves) Reach leaf with no portal-leaf ancector. (Node %d)".
	int GetNumPortalLeaves(int _iNode);
	// The sum of the depths of the portal-leaf nodes under _iNode, counted from _Depth.
	int GetPortalLeavesDepthSum(int _iNode, int _Depth);
	// 0 at a leaf, 1 + the deeper child at a split node.
	int GetTreeDepth_r(int _iNode);
	// Logs the faults of the subtree against the branch state (bit 0: a structure portal
	// leaf was passed, bit 1: a navigation portal leaf was passed); throws nothing.
	void CheckTree(int _iNode, int _BranchState);
	// ORs flags into every split node (SetNodeFlags_r) or every leaf (SetLeafFlags_r).
	void SetNodeFlags_r(int _iNode, int _Flags);
	void SetLeafFlags_r(int _iNode, int _Flags);
	// Sets the mark of every node of the subtree, leaves included (_lMarks per node).
	void MarkSubtree_r(int _iNode, TList_Vector<uint8>& _lMarks);
	// Appends, leaf by leaf front first, every leaf face whose flags share a bit with
	// _FlagMask (duplicates kept).
	void GetSubtreeFaces_r(int _iNode, TList_Vector<int32>& _liFaces, int _FlagMask);
	// Replaces every leaf's face run by the distinct iOriginal values of its faces in
	// first-seen order (negative ones dropped) and counts the leaf in m_nLeafRefs of
	// those faces of _lSourceFaces.
	void RemapFaceIndices_r(int _iNode, TList_Vector<CBSP_FaceZdk>& _lSourceFaces);
	// A split node with two solid children under a parent is cut off: logs "RemovingNode
	// %d (Parent %d)", clears the parent's link and the node's parent. A parent that does
	// not link to it throws "Internal error. %d, %d" ("OptimizeNullLeaves_r").
	void OptimizeNullLeaves_r(int _iNode);
	// The leaf containing p, from node 1 (back where n.p + d < 0).
	int GetLeaf(const CVec3Dfp64& _p);
	int GetLeaf(const CVec3Dfp32& _p);
	// The medium flags of GetLeaf(p)'s medium; a medium index outside the list throws
	// "Invalid medium-index in leaf." ("GetMedium").
	int GetMedium(const CVec3Dfp64& _p);
	// The OR of the medium flags of the leaves the box touches; _Medium takes the
	// highest-ranking leaf medium, equal ranks OR their flags and user value 1 into it.
	int GetCombinedMedium_r(int _iNode, const CVec3Dfp64& _BoxMin, const CVec3Dfp64& _BoxMax, CXR_MediumDesc& _Medium);
	// Planes equal within 0.001, or equal to the other one reversed.
	bool PlanesEqual(int _iPlane1, int _iPlane2);
	// Exactly two normal components are exactly 0.
	bool IsAxialPlane(int _iPlane);
	// The face lies on the plane (its own plane or every vertex within 0.001).
	bool FaceInPlane(int _iFace, int _iPlane);
	// Every face lies wholly in front of every other face's plane, touching it at most.
	bool IsConvexGroup(const int* _piFaces, int _nFaces);
	// White triangle-fan edges of a face, or of every face of every leaf of a subtree.
	void DebugRenderFace(int _iFace, CRenderContext* _pRC);
	void DebugRenderTree_r(int _iNode, CRenderContext* _pRC);

	// ---- Edges (XWBSPEdges.cpp) ---------------------------------------------------------------
	// Rebuilds m_liEdges, m_lEdges and m_lEdgeFaces: every edge of every visible,
	// non-transparent face once, with the one or two faces that use it.
	void CreateEdges();
	// Searches the subtree for a second face of the edge (one using it backwards), for the
	// edge-face pair _Pair; answers that face's edge number, or -1. _Entered marks the face
	// edges already entered.
	int FindEdgeFace_r(int _iNode, const CBSP_Edge& _Edge, CBSP_EdgeFaces& _Pair, const CXW_BSPEdgeMarks& _Entered);

	// ---- Face repair (XWBSPRepair.cpp) -------------------------------------------------------
	// Inserts into the polygon the vertices of neighbouring visible faces that lie inside
	// its edges (T-junctions); stops at 32 vertices with "WARNING: TCross removal
	// incomplete. Too many vertices in face.".
	void TCrossRemove_r(TList_Vector<int32>& _liPolygon, int _iNode);
	// Rotates the index array so that a fan from its first vertex has no degenerate first
	// or last triangle. No good start logs "(::FanStartVertexFix) Could not find a good fan
	// start vertex. nV == %d"; more than 128 vertices throw "Too many vertices.".
	static void FanStartVertexFix(int32* _piV, int _nV, const CVec3Dfp64* _pV);
	// Vertex _i lies on the line through its two neighbours, in the same direction.
	static bool IsCollinearVertex(int _i, const int32* _piV, int _nV, const CVec3Dfp64* _pV);
	// Rebuilds faces and vertices so that each portal leaf owns a contiguous block; the
	// caller replaces the model's lists with the new ones.
	void RegroupPortalLeaves_r(TList_Vector<CBSP_FaceZdk>& _lNewFaces, TList_Vector<uint32>& _liNewFaces,
		TList_Vector<CVec3Dfp64>& _lNewVertices, TList_Vector<uint32>& _liNewVertices, int _iNode, int _iVertexStart,
		int _iFaceIndexStart);
	// The smallest index of a face vertex within 0.001 of p in the leaves around p, or
	// XW_BSP_NOVERTEX.
	int FindVertex_r(const CVec3Dfp64& _p, int _iNode);
	// The size ratios (pass 1 / pass 0) of a surface's reference texture; (1, 1) when
	// a pass-0 size is 0. Needs "SYSTEM.TEXTURECONTEXT".
	static void GetSurfaceTextureScale(CXW_Surface* _pSurface, fp32& _sx, fp32& _sy);

	// ---- Leaf solids (XWBSPLeafSolid.cpp) ------------------------------------------------
	// The convex solid of a node's region: the planes on its path to the root, pointing
	// out of the region (negated where the path comes from a front child), then the six
	// planes of m_BoundBox (GetBoxPlanes on the box as floats), meshed. Equal planes are
	// not merged. Null for node 0; a node outside the list or a path that loops raises
	// "Internal error. (Corrupt tree?)" ("CreateLeafSolid").
	TPtr<CSolid> CreateLeafSolid(int _iNode);
	// _pPlanes[axis + 3 * side] (six entries): side 0 the plane through the minimum with
	// the negated axis as normal, side 1 the plane through the maximum with the axis.
	static void GetBoxPlanes(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, CPlane3Dfp64* _pPlanes);

	// ---- BSP construction (XWBSPBuild.cpp) --------------------------------------------------
	// Builds the model's tree from its faces in place: the structure pass over the
	// structure faces (flag 0x10) with portals and visibility, unless _Flags has bit 0
	// (detail only), then the detail pass over the other faces down the structure tree,
	// leaf mediums, fragment merging and clean-up. _Flags is kept in m_BuildFlags: bit 0
	// detail only, 0x2 T-junction removal, bits 4-5 the candidate level of the plane
	// search, 0x1000 edges, 0x4000 PlayStation 2 splitting. Throws CCException: "Empty
	// model.", "We have a whooping %d nodes here, but only 65535 is allowed." and what
	// the phases raise; the model is then partly built.
	void BuildBSP(int32 _Flags);
	// The node limit of a finished tree: more than 65535 nodes throw the message above.
	void BuildBSP_CheckNodeCount(int _nNodes);

	// ---- Splitting groups and processing leaves (XWBSPGroup.cpp) ---------------------------
	// The recursive worker of construction: the group of _nFaces face indices inside the
	// convex volume becomes a leaf (convex, or no plane divides it) or is split by a
	// chosen plane and both halves recursed. _iNode -1 creates a node; an existing node
	// is followed (a split node: its plane is used; solid children empty the faces that
	// fall into them) or replaced (a leaf keeps its flags 0x1, 0x2, 0x4, portal leaf and
	// medium). At a structure portal leaf the detail pass dices fog volumes and, with
	// build flag 0x4000, cuts faces for the PlayStation 2. _Side is passed on only.
	// Pumps the window's messages at most every 20 ms. Answers the group's node.
	int ProcessGroup(TPtr<CSolid> _spVolume, const int* _piFaces, int _nFaces, int _Side, int _Depth, int _iParent,
		int _iNode, int _bStructure);
	// The splitting-plane search over the group's face planes, by the candidate level of
	// m_BuildFlags and the pass: the plane of the best score, or 0 when no candidate
	// divides the group. Fills *_pChoice when it is not null.
	int ProcessGroup_ChoosePlane(const CSolid& _Volume, const int* _piFaces, int _nFaces, int _bStructure,
		CBSP_PlaneChoice* _pChoice = nullptr);
	// How many candidates the search tries before it may stop: n at level 0, else the
	// level's limit of the structure or detail pass.
	static int ProcessGroup_CandidateLimit(int _BuildFlags, int _nFaces, int _bStructure);
	// (n x max(min(F, B), 0.6) / max(F, B) - 6 S) x centrality, the balance in single
	// precision.
	static fp64 ProcessGroup_Score(int _nFaces, int _nFront, int _nBack, int _nSpan, fp64 _Centrality);
	// |max x min| / (D / 2)^2 over the volume's vertices: the smallest and largest signed
	// distance to the plane and the largest distance D between two vertices.
	static fp64 ProcessGroup_Centrality(const CSolid& _Volume, const CPlane3Dfp64& _Plane);
	// Appends the group's faces to the leaf: faces that overlap no other face of their
	// plane directly, the others in priority order cut against each other in their plane
	// so that no two cover the same area (a covered face ends with 0 vertices). Logs
	// duplicate references and overlaps left after the cut. "Not a leaf!" otherwise.
	void ProcessLeaf(int _iNode, const int* _piFaces, int _nFaces);
	// 1 front, -1 back, 0 spanning (epsilon 0.001; the face's bounding sphere first). A
	// face lying in the plane is back with _bInPlaneIsBack, else on the side its own
	// normal points to. A face without vertices that the sphere does not decide throws
	// "Internal error. (Face was on NO side of plane.)".
	int FacePlaneSide(int _iFace, const CPlane3Dfp64& _Plane, bool _bInPlaneIsBack);
	// Cuts the face by the plane: the face keeps the front part, a new face appended to
	// m_lFaces gets the back part; answers the new face. A part below 3 vertices or of an
	// area below 0.0025 is empty (0 vertices). Crossing points are appended to
	// m_lVertices once per part; both faces' bounding spheres are recomputed.
	int SplitFace(int _iFace, const CPlane3Dfp64& _Plane);
	// The plane through edge _iEdge (vertex i to i + 1) perpendicular to the face, its
	// normal pointing away from the face.
	void GetEdgePlane(int _iFace, int _iEdge, CPlane3Dfp64& _Plane);
	// Two faces of one plane overlap: no edge plane of either has the other wholly on or
	// in front of it. Faces below 3 vertices never overlap; the same face twice throws
	// "Sober up! (Internal error.)".
	bool FacesOverlapping(int _iFace1, int _iFace2);

	// ---- Leaf mediums and bounds (XWBSPMediums.cpp) -----------------------------------------
	// Bounds every leaf under node 1 and gives each its medium from the brush solids of
	// the type: 0 neither brush flag 0x1 nor 0x80, 1 flag 0x1, 2 any flag from 0x80 up;
	// another type throws "Invalid brush-type.". Solid leaves are cut off the tree.
	void CalcLeafMediums(int _BrushType);
	// The recursive worker: the brush solids _liSolids (indices into m_lspLeafSolids) are
	// filtered down the tree; a leaf takes the highest-ranking medium of the brushes
	// covering more than a tenth of its region (a later one of equal rank wins), else
	// air. A solid leaf is detached from its parent, its faces emptied and its record
	// left a split node on plane 1 without children.
	void GetLeafMediums(int _iNode, const TList_Vector<int32>& _liSolids);
	// Inserts above the leaf one split node per plane of its faces that is no ancestor's
	// plane, the back side solid, so that the leaf's region ends at its faces.
	void BoundLeaf(int _iLeaf);
	void BoundLeaves_r(int _iNode);
	// Stores in every portal-leaf record the box of its node's region (CreateLeafSolid).
	void SetPortalLeafBounds_r(int _iNode);

	// The clock value (steady nanoseconds) of ProcessGroup's last message pump.
	int64 m_LastPumpTime = 0;

	// ---- Portal graph (XWBSP_Portal.cpp) --------------------------------------------------
	// Builds the portal graph of the structure tree under node 1 in m_lspPortalsA: root
	// portals, the cut down the tree (every leaf gets XW_BSPNODE_PORTALLEAF), removal of
	// the portals not between two leaves whose medium flags share a bit with
	// _MediumMask, step heights when the mask holds XW_MEDIUM_NAVIGATION, and the
	// user-portal match. The first argument is not used. To keep the heads for
	// Portal_BuildXWPortals, copy them into m_lspNodePortals element by element
	// (m_lspNodePortals.Add(m_lspPortalsA)): assigning a list shares its storage.
	void Portal_Build(int _Unused, uint32 _MediumMask);
	// Links an unlinked portal into the lists of _iFront and _iBack in m_lspPortalsA
	// (node 0 has no list) and sets its nodes. A linked portal raises "Portal already
	// linked!" ("Portal_AddToNodes").
	void Portal_AddToNodes(int _iFront, int _iBack, CPortal* _pPortal);
	// Takes the portal out of both lists of m_lspPortalsA, clears its links and nodes
	// and drops the lists' reference. Broken links raise "Fucked up linking. (...)".
	void Portal_RemoveFromNodes(CPortal* _pPortal);
	// Every portal of _iOld's list in _lHeads faces _iNew instead; the heads themselves
	// are moved by the caller.
	void Portal_RenumberNode(int _iOld, int _iNew, CPortalHeads& _lHeads);
	// The steps of Portal_Build, each recursive from the given node.
	void Portal_CreateRootPortals(int _iRoot);
	void Portal_CutNodePortals(int _iNode);
	void Portal_DeleteVoidPortals(int _iNode, uint32 _MediumMask);
	void Portal_CalcStepHeights(int _iNode);
	void Portal_MatchUserPortalFaces(int _iNode);
	// The height of the portal's lowest edge above the solid's floors (planes whose
	// normal has z below -0.7); 3.4028235e38 without floors or vertices.
	static fp64 Portal_GetStepHeight(const CSolid& _Solid, const CPortal& _Portal);

	// ---- Portal leaves, XW portals and fog portals (XWBSP_PortalLeaves.cpp) ---------------
	// Runs the void-portal pass again with _MediumMask and gives every node whose flags
	// hold all of _LeafMask a portal-leaf record (type word 1, its medium) in
	// m_lPortalLeaves, from index 1. Only portal type 0 is built; another raises
	// "Invalid portal-type." ("Portal_BuildLeaves"). Progress goes to SYSTEM.PROGRESS.
	void Portal_BuildLeaves(int _LeafMask, uint32 _MediumMask, int _PortalType);
	// One XW portal record per portal of the portal leaves' lists in _lHeads (a portal
	// already given one keeps it), each leaf's run of indices in m_liPortals, and the
	// fog portals of the portals between a fog leaf and a clear leaf. Type 1 builds
	// nothing; another type raises "Invalid portal-type." ("Portal_BuildXWPortals").
	// Values past the 16-bit fields raise a CCException naming the limit.
	void Portal_BuildXWPortals(CPortalHeads& _lHeads, int _PortalType);
	// The portal diced by the grid into a new fog portal and its faces (from index 1);
	// answers its index. The pieces' vertices are appended to the model's vertices and
	// shared only among themselves.
	int Portal_BuildFogPortal(const CPortal& _Portal, fp64 _GridSize);
	// The portal cut along the grid planes of every axis its plane is not nearly
	// perpendicular to. A grid size below 1 (or not finite) gives one piece and a
	// warning; at most 256 cuts are made along one axis.
	TList_Vector<spCPortal> Portal_Dice(const CPortal& _Portal, fp64 _GridSize);

	// ---- Leaf polyhedra (XWBSP_VisLst.cpp) ---------------------------------------------------
	// The closed convex polyhedron of a leaf: one face per plane on its path to the root
	// (leaf first), each the plane's square clipped by the other planes (a face clipped
	// below 3 vertices stays in the list). Raises "Not a leaf!", "Too many planes." (more
	// than 256) or "Internal error. (Corrupt tree?)" ("Vis_BuildLeafPolyeder").
	TPtr<CVis_Leaf> Vis_BuildLeafPolyeder(int _iLeaf);

	// ---- Potentially-visible sets (XWBSP_PVS.cpp) -----------------------------------------
	// One bit string per structure leaf in m_lPVS: byte 0 is a zero byte, then, in
	// front-first tree order, each leaf's (portal-leaf records rounded up to 8) / 8
	// bytes, bit j (byte j >> 3, bit j & 7) set when portal leaf j may be visible from
	// the leaf; the leaf's portal-leaf record gets the offset (m_iPVS) and the bit count
	// (m_lLeafHalves[0], XW_PVS_BITS). Build flag 0x100 sets every bit. Runs on the
	// portal graph in m_lspPortalsA after Portal_BuildLeaves. The sets of the leaves
	// are worked out on _nWorkers worker threads (the first form: Zdk_GetNumWorkers)
	// and appended, logged and counted on the calling thread in tree order, so the
	// bytes and the log are those of one thread. More than 65535 bits per set raise a
	// CCException naming the limit. The argument is not read.
	void PVS_Build(void* _pUnused);
	void PVS_Build(void* _pUnused, int _nWorkers);
	// The set of one leaf, built on the calling thread and appended to m_lPVS.
	void Portal_Create(int _iLeaf);
	// The steps of one leaf's set, on the context's own marks and volumes (the model
	// is only read): the leaf's bytes (one per bit) for the set of _iLeaf, seeding from
	// a source portal, the flood from a node, adding a volume to a node's list and
	// marking a node's path to the root active.
	void PVS_CreateLeafSet(CPVSContext& _Context, int _iLeaf, TList_Vector<uint8>& _lVis);
	void PVS_SeedNeighbour(CPVSContext& _Context, int _iLeaf, const CPortal& _Source);
	void PVS_Flood_r(CPVSContext& _Context, int _iNode);
	void PVS_AddVisVolume(CPVSContext& _Context, int _iNode, TPtr<CSolid> _spVolume);
	void PVS_MarkNodePath(CPVSContext& _Context, int _iNode);
	// The bit count of every set: the portal-leaf records rounded up to 8; more than
	// 65535 raise "PVS of %d bits exceeds the limit of 65535 bits." ("PVS_Build").
	int PVS_GetNumBits() const;

	// ---- Node-mark walks and spline-brush passes (XWBSP_Light.cpp, XWBSP_Spline.cpp) ----
	// The walks' marks are XW_BSPNODE_VISITMARK (and XW_BSPNODE_EXCLUDEDMARK) in the node
	// flags, or, in the forms with _pMarks, in a list of one mark word per node that a
	// caller keeps for itself (a worker thread's own marks; the nodes are then only read).
	//
	// From _iNode down, clears the visit mark of every marked node and stops at the first
	// unmarked one on each path (marks below it stay); node 0 stops at once.
	void ClearNodeMarks_r(int _iNode);
	void ClearNodeMarks_r(int _iNode, uint16* _pMarks);
	// Marks _iNode and walks on to the children the points reach: the front child when a
	// point has distance >= 0, the back child when one has distance < 0. Stops at a leaf
	// and at node 0 (which is never marked).
	void Light_MarkNodes_r(int _iNode, const CVec3Dfp64* _pPoints, int _nPoints);
	void Light_MarkNodes_r(int _iNode, const CVec3Dfp64* _pPoints, int _nPoints, uint16* _pMarks);
	// Links the marked branching nodes below _iNode into a tree of their own through the
	// two link words (m_iiFaces: the front link, side 1; m_iiFaces2: the back link, side
	// 2) of split nodes: a node whose children are each null or marked is a branching
	// point, set as _iParent's link of _Side, with its front subtree linked below it on
	// side 1 and its back subtree on side 2; a node with one marked child is skipped; a
	// leaf is set as _iParent's link of _Side. Node 0 ends a path unlinked.
	void Light_LinkMarkedNodes_r(int _iNode, int _iParent, int _Side);
	void Light_LinkMarkedNodes_r(int _iNode, int _iParent, int _Side, const uint16* _pMarks);
	// From the root, the first split node the points lie on both sides of (distance >= 0
	// front, < 0 back), else the leaf they all reach (0 for a model without a root).
	int Light_FindSplitNode(const CVec3Dfp64* _pPoints, int _nPoints);

	// ---- Segment tests of the lighting tracer (XWBSP_Light.cpp) -------------------------
	// The segment _p0-_p1 through the tree from _iNode against the faces whose medium
	// flags share a bit with _MediumMask: 1 free, 0 blocked. Faces are one-sided: only a
	// crossing from at least 0.001 in front to at least 0.001 behind counts, inside every
	// edge. A leaf whose medium lacks "vis", and node 0, are solid: a part starting
	// there is blocked. _pInfo (may be null) keeps the nearest hit, its time measured
	// along the whole segment _SegStart-_SegEnd that the walk was started with (the
	// five-argument form takes _p0-_p1 itself). A model without a root is free.
	// Only reads the model: safe on several threads at once.
	int Light_IntersectLine_r(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo);
	int Light_IntersectLine_r(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo* _pInfo,
		const CVec3Dfp64& _SegStart, const CVec3Dfp64& _SegEnd);
	// 1 when the segment passes only through leaves whose medium has "vis"; the leaves'
	// medium flags (and 0x1 for node 0) are ORed into _TraceFlags (the first form:
	// into m_TraceFlags).
	int Light_TraceVis_r(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1);
	int Light_TraceVis_r(int _iNode, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, uint32& _TraceFlags);
	// The OR of the medium flags of every leaf the box (two corners) touches, from the
	// root; the leaves' mediums are merged into _pMedium (GetCombinedMedium_r). 0 for a
	// model without a root.
	int GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium);

	// Deletes the spline faces that can never be seen and the brushes left without faces
	// (run after the tree and portals exist).
	void Spline_RemoveInsideFaces();
	// The tessellation pass: connectivity, tessellation direction of every face, the
	// direction of every shared edge and the edge tessellation parameters, then every
	// brush rebuilt keeping its edge parameters. The walks along strips of faces use
	// work lists of their own, so patches of any size fit on the stack.
	void Spline_Sync();
	void Spline_GetSplineConnectivity();
	void Spline_OptimizeTesselationDirection();
	void Spline_SyncEdges();
	void Spline_SyncTesselation();
	// +1 when the two edges run the same way (ends within 0.25, tangents within 0.5 per
	// coordinate), -1 when they run opposite ways, else 0.
	static int Spline_EdgesCoincide(const CSplineBrush_Edge& _Edge1, const CSplineBrush_Edge& _Edge2);
	// Nonzero when a piece of the polygon larger than 0.25 in area reaches an open leaf
	// below _iNode; _Plane is the polygon's plane (its normal picks the side of a node
	// plane the polygon lies in).
	int Spline_PolygonInOpenLeaf(int _iNode, const CVec3Dfp32* _pPoints, int _nPoints, const CPlane3Dfp32& _Plane);
	// True when the two faces coincide with opposite winding (corners within 0.1).
	bool Spline_FacesBackToBack(int _iBrush1, int _iFace1, int _iBrush2, int _iFace2);
	// Fills m_liSplineWork with the leaf of every spline brush (0 and a warning for a
	// brush outside every leaf).
	void Spline_FindLeaves();
	// The leaf below _iNode holding the brush's box, or 0.
	int Spline_FindLeaf(int _iNode, int _iBrush);
	// Every spline face takes the surface at its surface index (a plain pointer; the
	// surface list holds the reference). An index outside the list raises its range
	// error.
	void Spline_SetFaceSurfaces();
	// The timing report: logs "Total:  %0.2f ms" for the model's timed section, which
	// holds no work (two clock reads). The argument is not read.
	void Light_Finish(int32 _Unused);

	// ---- Light maps (XWBSP_LightMap.cpp) ----------------------------------------------
	// Lights the model for a tracer that holds the lights and shadow objects and has the
	// model's placement set (CXWorld::BuildLight fills it): drops every light map, info
	// record, cluster, light volume and vertex light the model had; for the world's
	// structure model (one with XW portals) builds the light octree with cells of
	// _LightGridRes units (a power of two); then gives every lit polygon face and every
	// lit spline-brush face one RGB_FLOAT light map with its info record (byte 0 the
	// texel size) and sets their light-map fields. _LightMapRes is the texel size in
	// world units, multiplied by a surface's "LIGHTMAPRES"; a texel is the mean of
	// 2^_MultiSample x 2^_MultiSample samples (_MultiSample 0 to 4). _Flags is not read.
	// The faces are lit on _nWorkers worker threads (the first form: Zdk_GetNumWorkers),
	// each through a tracer view of its own; maps, records, face fields, log lines and
	// progress are committed on the calling thread in face order, so the result is the
	// same for every worker count. The tracer is left at the bound it came with.
	// Raises a CCException for a null tracer, an exponent out of range, a texel size
	// that does not fit its byte, more light maps than the 16-bit face fields hold, and
	// what the octree build and the surfaces raise; the model is then partly lit.
	void Light_Build(CZdk_Tracer* _pTracer, int _Flags, fp32 _LightMapRes, int _MultiSample, int _LightGridRes);
	void Light_Build(CZdk_Tracer* _pTracer, int _Flags, fp32 _LightMapRes, int _MultiSample, int _LightGridRes,
		int _nWorkers);
	// The light map of one polygon face, on the calling thread, traced through the
	// tracer's current bound (the face pushes its own bound and pops it again). The map
	// and its info record are appended to the model's lists. A face whose surface lacks
	// XW_SURFFLAGS_LIGHTING, or without XW_BSPFACE_VISIBLE, ends with no map, count 0 and
	// XW_BSPFACE_LIGHTMAP clear; any other face ends with exactly one map.
	void Light_BuildFace(CZdk_Tracer* _pTracer, int _Flags, int _iFace, fp32 _LightMapRes, int _MultiSample);
	// The same for face _iFace of spline brush _iBrush; the face's second texture
	// coordinates get the map's scale and offset inside its power-of-two texture.
	void Light_BuildSplineFace(int _iBrush, int _iFace, CZdk_Tracer* _pTracer, int _Flags, fp32 _LightMapRes,
		int _MultiSample);
	// The mean of the face's vertices and the largest distance from it to a vertex. A
	// face without vertices raises "Can't find bound to null-face." ("Light_GetFaceBound").
	void Light_GetFaceBound(int _iFace, CVec3Dfp64& _Centre, fp64& _Radius);
	// _p pulled into the convex polygon of _nVertices vertices (wound clockwise seen
	// from the side _N points to): moved onto each edge it lies outside of, in edge
	// order, keeping its height over the polygon's plane.
	static CVec3Dfp64 Light_ClampToPolygon(const CVec3Dfp64* _pVertices, int _nVertices, const CVec3Dfp64& _p,
		const CVec3Dfp64& _N);
	// Light_BuildFace for the faces of every leaf below _iNode (front subtrees first),
	// reporting progress as faces done / face count. No compile step calls it.
	void Light_BuildFaces_r(int _iNode, CZdk_Tracer* _pTracer, int _Flags, fp32 _LightMapRes, int _MultiSample);

	// The propagation steps of the pass, each run to its end through a work list:
	// agreeing edge directions across the faces from one face's direction (0: edges 0
	// and 2, 1: edges 1 and 3) or from one edge, and raising the tessellation
	// parameters of the edges coinciding with one edge, or of one edge itself.
	void Spline_SyncFaceDirection(int _iBrush, int _iFace, int _Direction);
	void Spline_SyncEdge(int _iBrush, int _iEdge, int _Flag);
	void Spline_SyncEdgeTess(int _iBrush, int _iEdge, fp32 _Length, fp32 _Curvature, fp32 _f1, fp32 _f2);
	void Spline_RaiseOppositeEdge(int _iBrush, int _iEdge, fp32 _Length, fp32 _Curvature, fp32 _f1, fp32 _f2);

	// ---- Fragment merging (XWBSPOptimize.cpp) -------------------------------------------
	// From _iNode down: inside every structure portal leaf the fragments of one source
	// face (equal iOriginal, more than 2 vertices) are merged into one face stored in
	// _lOutFaces at iOriginal. A group whose hull cannot be trusted stays unmerged: its
	// first fragment goes to iOriginal, every further fragment is appended to _lOutFaces
	// and its iOriginal set to the new index (a warning names the face).
	void OptimizeResult_r(int _iNode, TList_Vector<CBSP_FaceZdk>& _lOutFaces);
	// One face of the convex hull of the fragments' points (welded within 0.001) in the
	// first fragment's plane: a copy of the first fragment's record whose new vertices
	// and indices are appended to m_lVertices and m_liVertices; start and count 0 when
	// 2 points or fewer remain. When the hull has more vertices than there were points,
	// or reaches more than 0.01 outside the points' box (points too close to a line for
	// the edge tolerance), the fragments are not merged: *_pbMerged (may be null) is set
	// false, the console and the log get a warning and the first fragment's record comes
	// back unchanged.
	CBSP_FaceZdk MergeFaceFragments(const int* _piFaces, int _nFaces, bool* _pbMerged = nullptr);
	// Replaces the _nPoints points by the convex polygon that encloses them in _Plane
	// (the base winding cut by every pair of points that has all points on one side,
	// epsilon 0.001) and answers its vertex count. _pPoints has room for _MaxPoints;
	// a polygon of more vertices throws "Too many vertices." ("CreateConvexPolygon")
	// after logging them. The winding has no size limit of its own.
	static int CreateConvexPolygon(const CPlane3Dfp64& _Plane, CVec3Dfp64* _pPoints, int _nPoints, int _MaxPoints);

	// ---- Clean-up (XWBSPCleanUp.cpp) -----------------------------------------------------
	// The last phase of construction: drops faces without vertices or with a nodraw
	// surface (surface flag 0x10), unreachable and solid leaves; rebuilds the leaf face
	// lists; removes T-junctions (build flag 0x2); renumbers the nodes and the portals of
	// m_lspNodePortals and m_lspPortalsB; regroups faces and vertices per portal leaf
	// with shared vertices; builds edges (build flag 0x1000). Logs five numbered vertex
	// sanity checks and "FACES: %d (TRIANGLES %d), VERTICES: %d, NODES: %d". No face
	// left in any leaf dumps the brushes and throws "No faces left, can't continue"
	// ("CleanUpData"); broken child links and index bookkeeping throw ("CleanUp").
	void CleanUp();
	// The body of one sanity check: logs every face of fewer than 3 or more than 32
	// vertices, and vertex-index runs or vertex indices outside their lists; with
	// _bSkipEmpty faces of 0 vertices are not reported. Reports only, changes nothing.
	void CheckFaceSanity(bool _bSkipEmpty);

	// ---- Fog dicing and PlayStation 2 splitting (XWBSPDice.cpp) ---------------------------
	// The group cut by the axis planes of a grid of _DiceSize cells (origin rounded to
	// the grid, half a cell down) over the volume's box; the pieces are new faces of
	// m_lFaces, cut as the group splitter cuts (the face keeps the front part, parts
	// below 3 vertices or 0.0025 in area are empty), and the answer lists every face
	// with vertices.
	// A box diagonal above 100000 returns the group unchanged. A dice size that is not
	// above 0 (or not finite) skips dicing with a warning naming _iNode; more than 256
	// cells along an axis are capped at 256 with a warning.
	TList_Vector<int32> DiceVolume(const CSolid& _Volume, const int* _piFaces, int _nFaces, fp32 _DiceSize, int _iNode);
	// The group with every face cut so that no piece spans more than 2047 texels of its
	// surface's console texture along either texture axis (GetSurfaceTextureScale;
	// needs "SYSTEM.TEXTURECONTEXT"). Pieces are new faces; faces appended are visited
	// too. More than 256 cuts along one axis of a face are capped with a warning naming
	// the face and _iNode (a span that is not a number is not cut, with a warning). The
	// volume is not read.
	TList_Vector<int32> SplitVolumePS2(const CSolid& _Volume, const int* _piFaces, int _nFaces, int _iNode);

	// ---- Navigation grid (XWBSP_NavGrid.cpp) ---------------------------------------------
	// Classifies every 8-unit cell of the model into the navigation grid in three passes
	// over the tiles of m_BoundBox (each reading the builder of the pass before): 1 free
	// or 0 solid from the mediums _pTracer reports, 0 where a spline brush's surface
	// passes, a "navgridflags" medium's user value; then bit 2 (slippery) on solid cells
	// under free ones whose ground is steeper than 46 degrees; then bit 1 (traversable)
	// on free cells the standard body (3 x 3 cells wide, 4 tall) fits around. _spPass1
	// is a builder created from the model's bound (any cell size); _pTracer holds the
	// model, its transform set and its bounds initialised, and is left with the bound
	// stack it came with. On return _spGrid holds the last pass's builder, not yet
	// compiled. Logs each pass and its statistics and reports progress per slice to
	// "SYSTEM.PROGRESS" from the calling thread. A null tracer or builder raises a
	// CCException ("BuildNavGrid").
	void BuildNavGrid(TPtr<CXR_BlockNav_GridBuilder>& _spGrid, CZdk_Tracer* _pTracer, TPtr<CXR_BlockNav_GridBuilder> _spPass1);

	// Working planes of one tile: cell (x, y, z) of the tile is bit x + 16 y + 256 z of each
	// plane; value bit j lives in plane j for j below the plane count.
	static void NavGrid_SetCellValue(const TVector3Int32& _Cell, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes, int _Value);
	static int NavGrid_GetCellValue(const TVector3Int32& _Cell, const CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes);
	// The value into every cell of the cube at _Origin (tile cells) of edge _Size.
	static void NavGrid_FillCube(const TVector3Int32& _Origin, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes, int _Size, int _Value);
	// The medium flags of the cube's box shrunk by 0.1 on every side; _Medium (set to air
	// first) gets the merged medium.
	int NavGrid_GetCubeMedium(CZdk_Tracer* _pTracer, CXR_BlockNav_GridBuilder* _pGrid, const TVector3Int32& _Tile,
		const TVector3Int32& _Origin, int _Size, CXR_MediumDesc& _Medium);
	// Fills the cube with 0 (solid), 1 (free) or a "navgridflags" medium's user value,
	// splitting it into eight where solid meets air or liquid, or a user value is set.
	void NavGrid_ClassifyCube_r(CZdk_Tracer* _pTracer, CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes,
		int _nPlanes, const TVector3Int32& _Tile, const TVector3Int32& _Origin, int _Size);
	// Marks the cells of the tile that the surfaces of the spline brushes pass through as 0.
	void NavGrid_AddSplineBrushes(CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes, const TVector3Int32& _Tile);
	void NavGrid_AddSplineBrush(CXR_BlockNav_GridBuilder* _pGrid, const CSplineBrush& _Brush, CXR_BlockNav_BitPlane* _pPlanes,
		int _nPlanes, const CBox3Dfp32& _TileBox);
	// Splits the triangle at its edge midpoints until no edge is longer than a cell, then
	// marks the corners. A triangle whose box misses the tile, or with a corner that is not
	// a finite number, marks nothing.
	void NavGrid_AddTriangle_r(CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes,
		const CBox3Dfp32& _TileBox, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2, int _Value);
	// The value into the cell of the tile holding _p (nothing when _p is outside the box).
	void NavGrid_MarkPoint(CXR_BlockNav_GridBuilder* _pGrid, CXR_BlockNav_BitPlane* _pPlanes, int _nPlanes,
		const CBox3Dfp32& _TileBox, const CVec3Dfp32& _p, int _Value);
	// Whether the ground of the cell is slippery: the vertical segment from the centre of
	// the cell above to the centre of the cell below is free, or hits a plane whose
	// normal is neither level (|n.z| < 0.001) nor within 46 degrees of up.
	bool NavGrid_IsSlippery(CZdk_Tracer* _pTracer, CXR_BlockNav_GridBuilder* _pGrid, const TVector3Int32& _Cell);
	// Whether the standard body fits at the cell (tile cell _x, _y, _z, pass-2 value
	// _Value), reusing the clearance of the neighbours already decided in this pass.
	// _pTileValues: the 4096 values of the cell's tile in this pass, a byte a cell at
	// x + 16 y + 256 z.
	bool NavGrid_IsTraversable(CXR_BlockNav_GridBuilder* _pPass2, CXR_BlockNav_GridBuilder* _pPass3,
		const uint8* _pTileValues, const TVector3Int32& _Cell, int _x, int _y, int _z, int _Value);

	// ---- Radiosity (XWBSP_Radiosity.cpp) ------------------------------------------------
	// Radiosity_LightFace for every face in index order, reporting face index / face
	// count to "SYSTEM.PROGRESS" before each.
	void Radiosity_LightFaces(CXW_RadContext* _pContext);
	// Refines the first light map of a face with light maps (0x0004) that takes part in
	// lighting (0x0100): every texel whose sample point and its four neighbours 0.1 in
	// front of the face lie in "vis" space becomes keep x old + (1 - keep) x the
	// context's sample there along the smoothed normal, keep = 1 - 1 / (pass + 3), in
	// row order. Other texels and faces are left as they are. A face naming a map,
	// mapping, plane or vertex the model lacks raises a CCException naming it.
	void Radiosity_LightFace(CXW_RadContext* _pContext, int _iFace);

	// ---- Smoothed light normals (XWBSP_LightSample.cpp) --------------------------------
	// The unit normal vertex _iVertex of face _iFace is shaded with: the normalised sum of
	// the plane normals of the lit faces (flag 0x0100) through that vertex that smooth
	// with the face, directly or through one face that does. A face without flag 0x0100
	// gives its plane normal. Raises "That's a bloody strange vertex.", "Internal error."
	// (more than 256 faces at the vertex) and "No faces found. (!)" ("Light_CalcNormal").
	CVec3Dfp64 Light_CalcNormal(int _iFace, int _iVertex);
	// The same without logging or counting: when the face is not found at its own
	// vertex, *_pbOwnFaceMissing is set (else cleared) and the caller reports it. Only
	// reads the model: safe on several threads at once.
	CVec3Dfp64 Light_CalcNormal(int _iFace, int _iVertex, bool* _pbOwnFaceMissing);
	// The same face, or faces of one surface or of surfaces sharing a SMOOTHGROUP bit
	// whose normals make an angle strictly below the larger SMOOTHANGLE.
	bool Light_CanSmooth(int _iFace1, int _iFace2);
	// Appends every lit face of the leaves below _iNode whose plane holds _p within
	// 0.001 and one of whose edges passes through _p (once per leaf it lies in).
	void Light_FindFacesAtPoint_r(int _iNode, const CVec3Dfp64& _p, TList_Vector<int32>& _liFaces);
	// The smoothed normals of one face: when one differs from the plane normal by more
	// than 0.01 in a component, the face gets flag 0x0020 and a run of m_liLightNormals
	// naming vertices (after the geometric ones, shared within 0.01) that hold them.
	void UnifiedLight_CalcFaceSmoothNormals(int _iFace);
	// Every face in index order; the geometric vertex count is taken first, so normals
	// never match positions. Resets the run's log counter.
	void UnifiedLight_CalcSmoothNormals();
	// Adds, once per face, the plane normal of every lit face of surface _iSurface below
	// _iNode that holds _p on one of its edges and faces along _Dir.
	void Light_SumNormalsAtPoint_r(int _iSurface, CVec3Dfp64& _Result, const CVec3Dfp64& _Dir, const CVec3Dfp64& _p,
		int _iNode);
	// The direction the bound point lights of the tracer shine onto _p from, each unit
	// direction weighted by its intensity times the light's (R + 2G + B) / 4; not
	// normalised.
	CVec3Dfp64 Light_GetLightDirection(CZdk_Tracer* _pTracer, const CVec3Dfp64& _p, const CVec3Dfp64& _Normal);
	// For each of the _n samples: (d . axis 1, d . axis 2, |d|) of its normalised light
	// direction d, stored in m_lBumpDirections from _iFirst on (the list grows to fit).
	void Light_CalcLightVectors(CZdk_Tracer* _pTracer, const CVec3Dfp64* _pPos, const CVec3Dfp64* _pNormals, int _n,
		int _iFirst, const CVec3Dfp64& _Axis1, const CVec3Dfp64& _Axis2);
	// The log counter of Light_CalcNormal's missing-own-face line for the current run,
	// and where the normal search of UnifiedLight_CalcFaceSmoothNormals starts.
	int32 m_nLightNormalLogs = 0;
	int32 m_iLightNormalSearchStart = 0;

	// ---- Light octree (XWBSP_LightOcttree.cpp) -----------------------------------------
	// Builds the light octree's build tree over the box (the model's bounding box) with
	// leaves of at least _CellSize units, lit by the tracer's lights; the cells are
	// sampled on _nWorkers worker threads (the compile's count in the first form). The
	// tracer must stand at its root bound. _pBuild (may be null) receives the build's
	// context and counters. Answers the root (also in _spRoot), or null
	// with a warning when no light reaches the world (nothing to store).
	TPtr<CBSP_LightOcttreeNode_Zdk> Light_BuildOcttree(TPtr<CBSP_LightOcttreeNode_Zdk>& _spRoot, CZdk_Tracer* _pTracer,
		const CVec3Dfp32& _BoxMin, const CVec3Dfp32& _BoxMax, int _CellSize);
	TPtr<CBSP_LightOcttreeNode_Zdk> Light_BuildOcttree(TPtr<CBSP_LightOcttreeNode_Zdk>& _spRoot, CZdk_Tracer* _pTracer,
		const CVec3Dfp32& _BoxMin, const CVec3Dfp32& _BoxMax, int _CellSize, int _nWorkers,
		CLightOcttreeBuild* _pBuild = nullptr);
	// The walk of one node: subdivides near solid, marks cells outside lit space and
	// lists the leaves to sample (with the boxes of the bounds that narrow them) in the
	// build context.
	void Light_BuildTree_r(CLightOcttreeBuild& _Build, CBSP_LightOcttreeNode_Zdk& _Node);
	// One cell's light sample from _nSamples^3 sub-samples (1 or 3 per axis) of the
	// tracer's bound lights; with _bSmallCells only sub-samples in vis space count and
	// shadows are traced. Answers the sub-samples used (0: no light value). The scratch
	// arrays and the sample counters are _Scratch's. Only reads the model.
	int Light_RenderCell(CZdk_Tracer* _pTracer, CLightOcttreeScratch& _Scratch, const CVec3Dfp32& _Centre,
		const CVec3Dfp32& _Extent, int _nSamples, CXR_LightGridPoint& _Sample, bool _bSmallCells);
	// Flattens a build tree (the root must have children) into the stored octree.
	// Raises "Light octree of %d nodes exceeds the limit of 65535 nodes." for a tree the
	// 16-bit indices cannot hold ("Light_CompileOcttree").
	TPtr<CBSP_LightOcttree> Light_CompileOcttree(CBSP_LightOcttreeNode_Zdk* _pRoot);

	// ---- World-file record (XWBSPModel_File.cpp) ------------------------------------
	// Writes the model's entries into the current directory of a data file being
	// written (the model's "BSPMODEL" directory). Every index the record narrows (node
	// children, parents, leaf face counts and mediums to 16 bits) is checked first: a
	// value past its field raises a CCException naming the node, the value and the
	// limit before anything is written, as do empty vertex, vertex-index and leaf-face
	// lists and a light-map list that disagrees with the light-map infos.
	void Write(CDataFile* _pDFile);
	// Reads a model from the current directory of an open data file into this empty
	// model (versions up to 0x0122, the old face, node, portal-leaf and light-map
	// forms). Safe on untrusted input: every size is checked against its count and
	// every index against the list it names before the model uses it; a bad record
	// raises a CCException naming the entry ("Read"), the model is then partly filled
	// and is discarded by the caller. Light-map clusters are not read back.
	void Read(CDataFile* _pDFile);

	// ---- Light-map layout (XWLightmapLayout.cpp) ----------------------------------------
	// Appends one record per face lit by light maps: the polygon faces with flag 0x0004
	// in index order, then the faces with SPLINEBRUSH_FACE_LIGHTMAPPED of every spline
	// brush in order, each with its first light-map info, info count, surface and this
	// model.
	void Light_ListLightmappedFaces(CLMIList& _lLMI);

private:
	// The parts of the world-file record (XWBSPModel_File.cpp).
	void Write_LightMaps(CDataFile* _pDFile);
	void Read_SplineBrushes(CDataFile* _pDFile);
	void Read_Portals(CDataFile* _pDFile);
	void Read_Lighting(CDataFile* _pDFile);
	void Read_CheckReferences();

	CXW_WeldIndex m_VertexWeld; // over m_lVertices
	CXW_PlaneWeldIndex m_PlaneWeld; // over m_lPlanes from index 1
};

typedef TPtr<CXR_BSP_Model> spCXR_BSP_Model;

// ---------------------------------------------------------------------------------
// Light-map helpers (XWBSP_LightMap.cpp). Light maps are RGB_FLOAT images (three floats
// a texel, 0 to 255) of memory model IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN.
// ---------------------------------------------------------------------------------
enum
{
	XW_LIGHTMAP_MAXSIZE = 128,       // texels along either axis
	XW_LIGHTMAP_MINSIZE = 2,
	XW_LIGHTMAP_MAXTEXELSIZE = 255,  // the info record keeps the texel size in a byte
	XW_LIGHTMAP_MAXMULTISAMPLE = 4,  // supersampling exponent
	XW_LIGHTMAP_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN,
};
// A map darker than this (the largest mean of a texel's three channels) is dropped.
constexpr fp32 XW_LIGHTMAP_DARK = 4.0f;

// The texel size and texel counts of a polygon face's map for the texel size
// _TexelSize (rounded) and the face's extents in light-map units: counts of
// extent / size + 2.5 (truncated), at least 2. When a count passes 128 the size grows to
// ceil(larger extent / 125.5), which keeps both counts within 128 and the face covered.
// Answers the texel size. Extents that are not finite count as 0.
int Light_GetLightmapSize(fp64 _TexelSize, fp64 _ExtentS, fp64 _ExtentT, int& _nS, int& _nT);
// The image halved _nHalvings times (CImage::StretchHalf, integer halving), then every
// texel floored and saturated (Light_FloorAndSaturateArray). Raises "Expected RGB_FLOAT
// format." ("Light_ScaleDown") for another format and "NULL image." for none.
TPtr<CImage> Light_ScaleDown(TPtr<CImage> _spImage, int _nHalvings, const CVec3Dfp32& _Floor);
// The largest (r + g + b) / 3 over the texels; 0 for an empty image. Raises "This
// function supports only RGB_FLOAT format images." ("::Light_GetMaximumIntensity").
fp32 Light_GetMaximumIntensity(CImage* _pImage);
// Whether a point light can reach a face, tested before any of its rays: its distance
// from the face plane (folded to its magnitude for a face lit from both sides,
// XW_BSPFACE_TRANSPARENT) is below the range, and the range plus the face's radius passes
// its distance from the face's centre. A light exactly at the range is skipped; one
// behind a one-sided face passes the plane test.
bool Light_PointLightCanReach(const CVec3Dfp64& _LightPos, fp64 _Range, const CPlane3Dfp64& _Plane, bool _bBothSides,
	const CVec3Dfp64& _Centre, fp64 _Radius);
// Each channel raised to the floor's; then, when the largest channel passes 255, all
// three scaled by 255 / largest, so the hue stays.
CVec3Dfp32 Light_FloorAndSaturate(const CVec3Dfp32& _Color, const CVec3Dfp32& _Floor);
void Light_FloorAndSaturateArray(CVec3Dfp32* _pTexels, int _nTexels, const CVec3Dfp32& _Floor);
// Every pixel a random colour, each channel _Amplitude x r / 32767 with r drawn anew
// per channel from a 15-bit generator of the call's own (state x 214013 + 2531011 from
// seed 1, (state >> 16) & 0x7FFF), so the thread's MRTC_Rand sequence does not move.
// RGB_FLOAT images get the floats; other lockable formats the packed 0x00RRGGBB with
// each channel truncated and capped at 255. Amplitude 0 makes the image black.
void Light_FillNoise(CImage* _pImage, fp32 _Amplitude);

// The box solid every tree starts from: -x through the minimum, +x through the
// maximum, then -y, +y, -z, +z, all pointing outward, meshed. "Out of memory."
// ("::CreateSolid") when it cannot be allocated.
TPtr<CSolid> CreateSolid(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max);

#endif
