// CZdk_BSPLightTree: the copy of a BSP model's tree that the segment tests of a tracer
// object walk. The split nodes hold their planes and lie in depth-first order, the front
// child beside its parent; each air leaf holds a run of its faces with plane, medium
// flags and vertices inline. The walks make the tests of
// CXR_BSP_Model::Light_IntersectLine_r in its order on the same values, so answers and
// hit records are those of the model's walk, bit for bit.
#ifndef XWBSP_LIGHTTREE_H
#define XWBSP_LIGHTTREE_H

#include "MMath.h"
#include "XRCollisionInfo.h"
#include "XWBSPModel.h"

#include <emmintrin.h>

#include <cmath>

#include <vector>

// Small steps of the tracer's vertical traces, made part of their callers.
#if defined(__GNUC__)
#define ZDK_LIGHTTREE_INLINE __attribute__((always_inline)) inline
#else
#define ZDK_LIGHTTREE_INLINE inline
#endif

// What a record walk of a vertical segment (both ends at one x and y) did that depends
// on where the segment stands, for walks of other vertical segments of the same height
// from the same reference (CZdk_BSPLightTree::IntersectLogged, Replay). Such a walk
// splits its parts only at heights (its parts stay on the segment's x and y), and planes
// of a normal along z alone give every such segment the same distances; so when the
// other tests come out the same for another segment, its walk meets the same parts, the
// same faces at the same times, and ends with the same answer and record but for the
// point's x and y and the distance to the hit face. One log per caller (thread).
struct CZdk_BSPLightWalkLog
{
	// A test of the walk. Node: the rounded distances of both ends of the part (heights
	// m_z0, m_z1) give the sides m_Side0, m_Side1 (and, where the part was split, these
	// very distances). Face: whether the part crosses the face's plane to the back
	// (m_Expected; where it does, these very distances). Inside: whether the part from
	// height m_z0 to m_z1 passes inside the edges of the face's vertices.
	struct CCheck
	{
		const CPlane3Dfp64* m_pPlane;
		const CVec3Dfp64* m_pVertices;
		fp64 m_z0, m_z1;
		fp32 m_d0, m_d1;
		int32 m_nVertices;
		uint8 m_Kind;
		uint8 m_Side0, m_Side1;
		uint8 m_bExact; // the distances must be these
		uint8 m_Expected;
	};
	enum
	{
		CHECK_NODE = 0,
		CHECK_FACE,
		CHECK_INSIDE,
	};
	std::vector<CCheck> m_lChecks;
	// Whether the log is of a walk from this reference, these heights and this mask.
	bool IsFor(int32 _Start, fp64 _z0, fp64 _z1, int _MediumMask) const
	{
		return m_bComplete && m_Start == _Start && m_z0 == _z0 && m_z1 == _z1 && m_MediumMask == _MediumMask;
	}
	// The sides taken at nodes of a normal +-1 along x or y, and the answers of inside
	// tests that rest on edges along x or y, hold for every segment strictly inside this
	// rectangle (it keeps more than 0.03 from those planes and edges).
	fp64 m_RegionMin[2], m_RegionMax[2];
	// The walk logged: its reference, heights, mask and answer; set once the walk ended.
	bool m_bComplete = false;
	int32 m_Start = 0;
	fp64 m_z0 = 0.0, m_z1 = 0.0;
	int32 m_MediumMask = 0;
	int32 m_Result = 1;
	// The record's last writes: the point, time and distance (a face's, or 0 for solid);
	// the plane and surface of the last face taken.
	bool m_bPosWritten = false;
	fp32 m_PosZ = 0.0f, m_Time = 0.0f;
	const CPlane3Dfp64* m_pDistancePlane = nullptr; // null: the distance is 0
	bool m_bFaceWritten = false;
	CVec3Dfp32 m_PlaneN;
	fp32 m_PlaneD = 0.0f;
	int32 m_iSurface = 0; // in the model's surface list
};

// Where walks of CZdk_BSPLightTree::Free were blocked, by the end point of the segment:
// a walk of a segment with the same end point goes first where the last one was
// blocked, and so meets a blocking face sooner. Only the order of the walk's parts
// changes, never the answer. One set per caller (thread).
struct CZdk_BSPLightHints
{
	enum
	{
		NUMENTRIES = 64,
	};
	struct CEntry
	{
		uint64 m_Key;     // of the end point; 0: unused
		int32 m_LeafRef;  // the fast reference of the blocking leaf
		int32 m_iParent;  // the index of the node above it
	};
	CEntry m_lEntries[NUMENTRIES] = {};
};

class CZdk_BSPLightTree
{
public:
	// Copies the tree below node 1 of _Model (which must have at least two nodes), with
	// the planes, faces, mediums and vertices it names; later edits of the model are not
	// seen. Safe on a damaged tree: an index out of range is kept as a record that raises
	// a CCException ("Corrupt tree: ...") when a walk reaches it, where the model's own
	// walk raises. A child that leads back to a node above it is kept as that link; the
	// walks of such a tree then keep their path and raise ("Corrupt tree: node %d lies
	// below itself.") where they would step onto a node already on it, as the model's
	// walk does.
	explicit CZdk_BSPLightTree(const CXR_BSP_Model& _Model);

	// Light_IntersectLine_r(1, _p0, _p1, _MediumMask, nullptr) on the copy: 1 when the
	// segment leaves through no face of the mask's mediums and enters no solid.
	int Free(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CZdk_BSPLightHints* _pHints = nullptr) const;
	// Light_IntersectLine_r(1, _p0, _p1, _MediumMask, &_Info) on the copy: the record
	// keeps the nearest hit. The hit face's surface is looked up in _Model's surface list
	// (the copied model).
	int Intersect(const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
		CCollisionInfo& _Info) const;
	// Where the walk of every segment inside the box starts to depend on the segment:
	// the reference below the nodes the box lies wholly on one side of, more than 0.02
	// from the plane (twice the walk's side limit, so both ends of any such segment take
	// that side). The root for a box that reaches both sides of it.
	int32 GetBoxStart(const CBox3Dfp64& _Box) const;
	// Intersect of a segment inside a box, its walk begun at the box's GetBoxStart: the
	// nodes above send the whole segment one way, so the answer and the record are
	// Intersect's.
	int IntersectFrom(int32 _Start, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
		CCollisionInfo& _Info) const;
	// The first steps of the walk of a segment from _Start, while the segment lies on one
	// side of each node: answers the reference where they end (the walk from there is
	// the walk from _Start). _Region receives a box around the segment such that every
	// segment of finite ends strictly inside it takes the same steps: the nodes passed
	// are axial, and the box keeps more than 0.03 from each of their planes. The steps
	// stop at the first node of another plane.
	int32 DescendFrom(int32 _Start, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CBox3Dfp64& _Region) const;
	// Whether the log can serve a segment: a vertical one (finite heights, x and y not
	// zero and less than 1e9 across) on a tree without faults. Its record must be a fresh
	// one (not valid) for the log to be made or replayed.
	bool CanLog(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1) const
	{
		// No zero x or y: a part's x is x + 0 t, which is x itself for any other x.
		const fp64 Max = 1e9;
		return !m_bHasFaults && _p0.x == _p1.x && _p0.y == _p1.y && _p0.x != 0.0 && _p0.y != 0.0 && std::fabs(_p0.x) < Max &&
			   std::fabs(_p0.y) < Max && std::isfinite(_p0.z) && std::isfinite(_p1.z);
	}
	// IntersectFrom of a segment CanLog accepts, its record not valid, logging the walk
	// into _Log (which it replaces).
	int IntersectLogged(int32 _Start, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
		CCollisionInfo& _Info, CZdk_BSPLightWalkLog& _Log) const;
	// IntersectFrom of a segment CanLog accepts, its record not valid, from a log of the
	// same reference, heights and mask: when every test of the log comes out the same
	// for it, writes the record and _Result as the walk would, and answers true; else
	// answers false having touched nothing.
	bool Replay(const CZdk_BSPLightWalkLog& _Log, int32 _Start, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1,
		int _MediumMask, CCollisionInfo& _Info, int& _Result) const;
	// Replay's writes once its tests held: the record as the logged walk left it, for the
	// segment from _p0 to _p1; answers the walk's result. Inline: a tracer object answers
	// most vertical segments of a row with it alone.
	ZDK_LIGHTTREE_INLINE static int ReplayAnswer(const CZdk_BSPLightWalkLog& _Log, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1,
		CCollisionInfo& _Info)
	{
		if (_Log.m_bPosWritten)
		{
			_Info.m_Pos = CVec3Dfp32(fp32(_p0.x), fp32(_p0.y), _Log.m_PosZ);
			_Info.m_Time = _Log.m_Time;
			_Info.m_Distance = _Log.m_pDistancePlane ? fp32(_Log.m_pDistancePlane->Distance(_p1)) : 0.0f;
			_Info.m_bIsValid = 1;
		}
		if (_Log.m_bFaceWritten)
		{
			_Info.m_Plane.n = _Log.m_PlaneN;
			_Info.m_Plane.d = _Log.m_PlaneD;
			const int iSurface = _Log.m_iSurface;
			_Info.m_pSurface = (iSurface < _Model.m_lspSurfaces.Len()) ? (CXW_Surface*)_Model.m_lspSurfaces.GetBasePtr()[iSurface] : nullptr;
		}
		return _Log.m_Result;
	}

	int GetNumNodes() const { return int(m_lNodes.size()) - 1; }
	int GetNumFaces() const { return int(m_lFaces.size()); }

	// A split node; the children are references: > 0 a split node, 0 solid (node 0 of
	// the model), < 0 the leaf record -1 - r.
	struct CNode
	{
		CPlane3Dfp64 m_Plane;
		int32 m_iFront;
		int32 m_iBack;
	};
	// A leaf, or a fault met in place of a node.
	struct CLeaf
	{
		int32 m_Kind;  // LEAF_*
		int32 m_Value; // a fault's index
		int32 m_iFirstFace;
		int32 m_nFaces;
	};
	// A face of an air leaf, or a fault met in its place.
	struct CFace
	{
		CPlane3Dfp64 m_Plane;
		int32 m_MediumFlags;
		uint16 m_Kind; // FACE_*
		uint16 m_nVertices;
		int32 m_iFirstVertex; // in m_lVertices
		int32 m_Value;        // the surface index; a fault's index
	};
	// The fast walk's records (a tree without faults, tame segments), 32 bytes each, so
	// that a test reads its plane with no decoding: a normal -1 along an axis is turned
	// to +1 (distance and children negated and swapped: the same parts, met in another
	// order where a part lies in the plane); the axis is kept as the byte offset of its
	// coordinate pair in the walk's part. A node or a face of another plane has offset 48
	// and is read from its full record. References are byte offsets: > 0 into
	// m_lFastNodes, 0 solid, -8 (i + 1) the leaf i.
	struct CFastNode
	{
		__m128d m_d; // the plane's distance, twice
		intptr_t m_iFront;
		int32 m_iBack;
		int32 m_AxisOffset;
	};
	struct CFastFace
	{
		__m128d m_d;
		int32 m_AxisOffset;
		int32 m_MediumFlags;
		int32 m_iFirstEdgePair; // in m_lEdgePairs
		uint16 m_nVertices;
		uint8 m_Crossing; // the side bits of a crossing to the back (FreeFast)
		uint8 m_Pad;
	};
	struct CFastLeaf
	{
		int32 m_iFirstFace;
		int32 m_nFaces;
	};
	// Two edges of a face (a, b) for its inside test: b - a and b per coordinate, edge
	// 2i in lane 0 and 2i + 1 in lane 1 (the last edge twice for an odd count).
	struct CEdgePair
	{
		__m128d m_e[3];
		__m128d m_b[3];
	};
	enum
	{
		LEAF_AIR = 0,
		LEAF_OPAQUE,        // a leaf of a medium without the visible flag
		LEAF_FAULT_NODE,    // a child index out of range
		LEAF_FAULT_PLANE,   // a split node's plane out of range
		LEAF_FAULT_MEDIUM,  // a leaf's medium out of range
		LEAF_FAULT_FACERUN, // a leaf's face run out of range

		FACE_OK = 0,
		FACE_FAULT_INDEX,  // the face index out of range
		FACE_FAULT_PLANE,  // the face's plane out of range
		FACE_FAULT_MEDIUM, // the face's medium out of range
		FACE_FAULT_VERTEX, // the face's vertex run or a vertex index out of range
	};

private:
	// Points a hit-record walk at the tree and the model's surfaces for the segment.
	template <class TWalk>
	void SetUpWalk(TWalk& _Walk, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask,
		CCollisionInfo& _Info) const;

	std::vector<CNode> m_lNodes;   // entry 0 unused
	std::vector<int32> m_liModelNodes; // per entry of m_lNodes: the node of the model
	std::vector<CLeaf> m_lLeaves;  // entry 0: the shared opaque leaf
	std::vector<CFace> m_lFaces;
	std::vector<CVec3Dfp64> m_lVertices;
	int32 m_Root;
	bool m_bHasFaults; // some record is a fault, or the tree has a loop
	bool m_bHasLoops;  // some child leads back to a node above it
	// Beside m_lNodes, m_lLeaves and m_lFaces; a fast reference to the opaque leaf is 0.
	std::vector<CFastNode> m_lFastNodes;
	std::vector<CFastLeaf> m_lFastLeaves;
	std::vector<CFastFace> m_lFastFaces;
	std::vector<CEdgePair> m_lEdgePairs;
	int32 m_FastRoot;
	bool m_bAllAxial; // every plane of the fast records is axial
	std::vector<int32> m_liSubtreeEnds; // per node: its subtree is the nodes [index, end)

	int32 AddFault(int _Kind, int _Value);
	void BuildFast();
	// Free in the model walk's order on the full records, and the fast walk.
	int FreeExact(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask) const;
	template <bool bAllAxial>
	int FreeFast(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CZdk_BSPLightHints::CEntry* _pHint) const;
	int32 CopyLeaf(const CXR_BSP_Model& _Model, int _iNode, std::vector<int32>& _liFaceVertices);
	void CopyFace(const CXR_BSP_Model& _Model, int _iFace, std::vector<int32>& _liFaceVertices);
};

#endif
