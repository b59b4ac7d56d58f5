// CZdk_BSPLightTree: the copy of a BSP model's tree that the segment tests of a tracer
// object walk. The split nodes hold their planes and lie in depth-first order, the front
// child beside its parent; each air leaf holds a run of its faces with plane, medium
// flags and vertices inline. The walks make the tests of
// CXR_BSP_Model::Light_IntersectLine_r in its order on the same values, so answers and
// hit records are those of the model's walk, bit for bit.
#ifndef XWBSP_LIGHTTREE_H
#define XWBSP_LIGHTTREE_H

#include "MMath.h"

#include <emmintrin.h>

#include <vector>

class CXR_BSP_Model;
class CCollisionInfo;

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
	// seen. Safe on a damaged tree: an index out of range, or a node met again below
	// itself, is kept as a record that raises a CCException ("Corrupt tree: ...") when a
	// walk reaches it, where the model's own walk raises or would read out of range.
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
		LEAF_FAULT_CYCLE,   // a node below itself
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
	std::vector<CNode> m_lNodes;   // entry 0 unused
	std::vector<CLeaf> m_lLeaves;  // entry 0: the shared opaque leaf
	std::vector<CFace> m_lFaces;
	std::vector<CVec3Dfp64> m_lVertices;
	int32 m_Root;
	bool m_bHasFaults;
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
