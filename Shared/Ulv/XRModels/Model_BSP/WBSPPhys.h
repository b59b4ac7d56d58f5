// The BSP model's physics: the query state that Phys_Init sets for the queries that
// follow it, and the contact geometry the queries share (sphere against polygon and
// triangle, the segment-through-polygon test of the precise line trace).
//
// Conventions: planes face out of solid (a point is in front when n . p + d > 0); a
// face's polygon is wound so that, seen from the front, its corners run clockwise
// ((v1 - v0) x (v2 - v0) points against the normal). A contact plane's normal points
// from the contact toward the querying shape; a negative distance means penetration.
// All of it is plain arithmetic on the values given: no allocation, no state.
#ifndef WBSPPHYS_H
#define WBSPPHYS_H

#include "MDA_ThinArray.h"
#include "MMath.h"

#include <vector>

// Most faces one box query tests (the candidates EnumFaces_Box lists).
enum
{
	BSP_PHYS_MAXBOXFACES = 2048,
};

class CCollisionInfo;
class CPotColSet;
class CSplineBrush;
class CRenderContext;

// The query state of the BSP models. One object serves every BSP model (the physics
// of the server and the client runs on one thread, and a Phys_Init is followed by
// that model's queries before another model is placed).
class CBSP_PhysState
{
public:
	CMat4Dfp32 m_Pos;     // placement of the model being queried: model to world
	CMat4Dfp32 m_InvPos;  // its inverse (orthonormal): world to model
	CRenderContext* m_pDebugRC = nullptr; // while set, the box query draws its candidates

	// The world box of Phys_GetCombinedMediumFlags.
	CBox3Dfp32 m_MediumBox;

	// The current line trace, in model space.
	CVec3Dfp32 m_LineStart;
	CVec3Dfp32 m_LineEnd;
	fp32 m_LineRecipLength = 0;

	// The potential-collision collection running now.
	CPotColSet* m_pPCS = nullptr;
	uint8 m_PCSTag = 0;
	int32 m_PCSID = 0;
	int32 m_PCSMediumMask = 0;
	int32 m_PCSFaceFlags = 0;
	int32 m_PCSFilter = 0;
	CBox3Dfp32 m_PCSBox;      // the set's query box, world space
	CVec3Dfp32 m_PCSCentre;   // its bounding sphere, model space
	fp32 m_PCSRadius = 0;
	CBox3Dfp32 m_PCSLocalBox; // the query box taken to model space
	fp32 m_PCSBounds[6];      // the same as x-min, x-max, y-min, y-max, z-min, z-max

	// Receive the spline-brush ids a link-context enumeration lists: one for the line
	// traces, one for the box and sphere forms and one for the collection. A model
	// lists each of its brushes at most once, so each holds as many ids as the model
	// has brushes (Reserve grows them for a larger model; they never shrink).
	TThinArray<uint16> m_liTraceIDs;
	TThinArray<uint16> m_liBoxIDs;
	TThinArray<uint16> m_liPCSIDs;

	CBSP_PhysState();
	// Room for _nBrushes ids in every buffer (at least one).
	void Reserve(int _nBrushes);
	// Stores the placement and its inverse and the debug render context.
	void Init(const CMat4Dfp32& _Pos, CRenderContext* _pDebugRC);
};

// The start nodes of the line traces of one BSP model, over a grid of cells around the
// model's bound box in levels of doubling cell size. A cell's start node is the first
// node on the way down from node 1 whose plane comes within 0.01 of the cell (grown by
// a margin), or that is a leaf, a node flagged as a structure leaf, or node 0. A
// segment whose two ends lie in one cell passes every node above that start node on
// one side, beyond 0.01, and reaches it unchanged: walking it from there gives what
// walking it from node 1 gives, without the steps above.
// It also holds the compact copy of the nodes the walks step through (below).
// Derived from the model's node, plane and face-index lists (a leaf's record holds its
// range of face-index entries) and bound box: Update builds the grid and the copy again
// when a list is replaced or changes length, when the bound box changes, or when the
// model's cache generation moved (an edit in place).
class CBSP_PhysTree
{
public:
	// The lists and bound box it was built from.
	struct CSource
	{
		const void* m_lpList[3] = {nullptr, nullptr, nullptr}; // nodes, planes, face indices
		int32 m_lnList[3] = {-1, -1, -1};
		uint32 m_Generation = ~0u; // the model's m_PhysGeneration (no padding: compared as bytes)
		CBox3Dfp32 m_Bound;
		bool operator==(const CSource& _Other) const;
	};

	// Up to date for _Model afterwards.
	void Update(const class CXR_Model_BSP& _Model);
	// The node a walk of the segment _p0-_p1 (model space) from node 1 reaches first
	// without crossing or touching a plane; 1 when the grid does not tell (ends in
	// different cells of every level, outside the grid, or not numbers).
	int StartNode(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1) const;
	// The same as its slot of the walk records (below), as the walks start from it
	// (slot 0, node 0's, for a model without node 1).
	int StartSlot(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1) const;

	// Cells at most on level 0, and the levels at most.
	enum
	{
		GRID_MAXCELLS = 32768,
		GRID_MAXLEVELS = 16,
	};
	// The grid (no levels when the bound box is not usable): level l's cells are
	// m_CellSize * 2^l wide from m_Origin, m_lDims[l] of them along each axis, stored
	// x fastest from m_liLevel[l] in m_liStart, which holds each cell's start node's
	// slot.
	CVec3Dfp32 m_Origin;
	fp32 m_CellSize = 0;
	fp32 m_InvCellSize = 0;
	int m_nLevels = 0;
	int m_lDims[GRID_MAXLEVELS][3] = {};
	int m_liLevel[GRID_MAXLEVELS] = {};
	std::vector<uint16> m_liStart;

	// The nodes as the line walks read them: one 8-byte record a node and, apart, its
	// kind, so a step reads both at once and, for a plane along an axis, needs no
	// plane record. The records are renumbered ("slots") so that the two children of
	// a node lie side by side and a front child's children follow it: slot 0 is node
	// 0, slot 1 node 1, then the tree depth-first, front first, each node's children
	// given their slots together when the node is reached; nodes the walk from node 1
	// does not reach follow in their order. m_liWalkSlot gives a node's slot.
	// The kinds WALK_X ... WALK_NEGZ are split nodes whose plane normal is exactly +x,
	// +y, +z, -x, -y or -z (the other two components zero): for finite ends the
	// distance is the one coordinate, negated for the negative axes, plus m_D, which is
	// bit for bit n . p + d summed in full. Other split nodes are WALK_PLANE. A leaf
	// whose medium is below WALKLEAF_MAXMEDIUM is WALK_LEAF: its record holds what the
	// walks read of it, its face count, medium and whether it is a structure leaf in
	// m_iNode (below the tag) and its first face-index entry in place of the children,
	// so a walk reaching it reads no node (m_liSlotNode names the node, for a
	// structure leaf's spline brushes). Node 0, other leaves and nodes naming a plane
	// the list does not hold are WALK_OTHER. WALK_PLANE and WALK_OTHER are read from
	// the node list itself, at the node m_iNode names (its low 16 bits). The tag makes
	// m_iNode a normal float for the walk's look-ahead, which reads m_D of any record.
	enum
	{
		WALK_X = 0,
		WALK_NEGX = 3,
		WALK_PLANE = 6,
		WALK_LEAF = 7,
		WALK_OTHER = 8,
	};
	struct CWalkNode
	{
		union
		{
			fp32 m_D;      // WALK_X ... WALK_NEGZ: the plane's d
			// WALK_PLANE, WALK_OTHER: WALKNODE_TAG | the node; WALK_LEAF:
			// WALKNODE_TAG | WALKLEAF_STRUCTURE (a structure leaf) | medium << 16 | faces
			uint32 m_iNode;
		};
		union
		{
			uint32 m_Children; // slot of the front child | slot of the back child << 16
			uint32 m_iiFaces;  // WALK_LEAF: the leaf's first face-index entry
		};
		int Front() const { return int(m_Children & 0xffff); }
		int Back() const { return int(m_Children >> 16); }
		int Node() const { return int(m_iNode & 0xffff); }
		int NumFaces() const { return int(m_iNode & 0xffff); }
		int Medium() const { return int((m_iNode >> 16) & (WALKLEAF_MAXMEDIUM - 1)); }
		bool IsStructure() const { return (m_iNode & WALKLEAF_STRUCTURE) != 0; }
	};
	static constexpr uint32 WALKNODE_TAG = 0x40000000;
	static constexpr uint32 WALKLEAF_STRUCTURE = 0x20000000;
	static constexpr int WALKLEAF_MAXMEDIUM = 1 << 12; // (bit 28 stays clear)
	std::vector<CWalkNode> m_lWalkNodes;
	std::vector<uint8> m_lWalkKinds;
	std::vector<uint16> m_liWalkSlot;
	std::vector<uint16> m_liSlotNode; // the node of each slot

private:
	CSource m_Source;

	void BuildGrid(const CXR_Model_BSP& _Model);
	void BuildWalkNodes(const CXR_Model_BSP& _Model);
	// The start node of the box _Box searched from _iNode down.
	static int Descend(const CXR_Model_BSP& _Model, int _iNode, const CBox3Dfp32& _Box);
};

// Sphere (centre _c, radius _r) against the convex polygon of the _nV corners
// _pV[_piV[0]] ... _pV[_piV[_nV - 1]] on _Plane. Without a record: whether they touch.
// With one, on contact: valid bit, contact plane (the polygon's plane when the centre
// projects into the polygon, else the plane through the nearest edge point or corner
// facing the centre), the model-space contact point in m_LocalPos, the gap in
// m_Distance (|plane distance| - r, or the distance to the edge or corner - r),
// m_Velocity zero; the surface and time are not touched. A zero-length edge counts as
// one the centre lies inside. Returns whether they touch.
bool BSPPhys_IntersectSphere_Polygon(const CVec3Dfp32* _pV, const uint16* _piV, int _nV, const CPlane3Dfp32& _Plane,
	const CVec3Dfp32& _c, fp32 _r, CCollisionInfo* _pInfo);

// The same for the triangle a, b, c, whose plane is normalise((b - a) x (c - a)) with
// the corners taken in the order a, c, b (so a triangle wound counter-clockwise around
// its normal is treated like a face).
bool BSPPhys_IntersectSphere_Triangle(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const CVec3Dfp32& _c,
	const CVec3Dfp32& _Centre, fp32 _r, CCollisionInfo* _pInfo);

// The edge test of the precise line trace: false when the segment _p0-_p1 passes
// outside any edge (u, w) of the polygon, an edge being outside when
// ((w - u) x (w - p0)) . (p1 - p0) > 0.001; the edges are (v_last, v_0), (v_0, v_1) ...
// Only meaningful for a segment that crosses the polygon's plane from its front.
bool BSPPhys_LineInsidePolygonEdges(
	const CVec3Dfp32* _pV, const uint16* _piV, int _nV, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1);
// The same over the _nV corners _pCorners[0] .. _pCorners[_nV - 1].
bool BSPPhys_LineInsidePolygonEdges(const CVec3Dfp32* _pCorners, int _nV, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1);

// The caller's record _Info takes the working record _Work whole when _Info holds
// nothing yet, or when _Work is valid and nearer: by time (_bByTime, the box tests) or
// by distance (the sphere tests, so the deepest contact wins).
void BSPPhys_TakeNearer(CCollisionInfo& _Info, const CCollisionInfo& _Work, bool _bByTime);

// The four corners of one bound-tree cell of a spline-brush face: Q0 (s, t), Q1
// (s + 1, t), Q2 (s + 1, t + 1), Q3 (s, t + 1) over the face's 2^(levels) grid, the cell
// naming s in its low 15 bits and t in its high 16 (as EnumBoundNodes lists them).
void BSPPhys_CellCorners(const CSplineBrush& _Brush, int _iFace, uint32 _Cell, CVec3Dfp32* _pQ);

#endif
