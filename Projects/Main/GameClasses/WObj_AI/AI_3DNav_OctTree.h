// CAI_3DNav_OctTree: a three-dimensional subdivision of a world's block navigation
// into free and blocked boxes of grid cells, for flying creatures and the AI
// debugger. Boxes halve on all three axes down to a leaf size; a box whose cells
// are all free becomes one free node, a leaf is blocked when every sample of it
// carries cell flag 2 (the flag the octree reads as blocked), and a box whose
// children differ becomes a mixed node linking its eight children. The root is the
// last node.
//
// The tree keeps a pointer to the block navigation it was built on (not owned): the
// world's AI context holds the tree, so it goes with the world that owns that
// navigation. Main thread only.
#ifndef AI_3DNAV_OCTTREE_H
#define AI_3DNAV_OCTTREE_H

#include "MDA_Vector.h"
#include "MMath.h"

class CWorld_BlockNav;
class CWorld_Server;

class CAI_3DNav_OctTree
{
public:
	enum
	{
		KIND_NONE = 0,
		KIND_MIXED = 1,
		KIND_BLOCKED = 2,
		KIND_FREE = 3,
		// The node list's size before a build; it doubles when full.
		INITIAL_NODES = 100000,
		// Boxes drawn lie within this many cells of the position.
		DRAW_RANGE = 50,
	};
	static constexpr uint32 DRAW_COLOR = 0xFFFFFF00;
	static constexpr fp32 DRAW_DURATION = 1000.0f;

	class COTNode
	{
	public:
		uint8 m_Kind = KIND_NONE;
		int32 m_iSelf = -1;
		int32 m_iParent = -1;
		int32 m_liChildren[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
		int16 m_Min[3] = {0, 0, 0};  // grid cells
		int16 m_Size[3] = {0, 0, 0}; // grid cells
		bool IsLeaf() const { return m_Kind != KIND_MIXED; }
	};

	CAI_3DNav_OctTree() { Clear(); }
	virtual ~CAI_3DNav_OctTree() = default;

	// No nodes, leaf size (3, 3, 4), one sample per leaf axis, no block navigation.
	virtual void Clear();
	// Builds the tree over the block navigation's grid (nothing without one). The leaf
	// size is _CellSize rounded up to multiples of 3, 3 and 4 (at least one of each),
	// sampled every 3, 3 and 4 cells. A grid whose root box would pass the 16-bit
	// cell range is refused with a console line and leaves the tree empty.
	virtual void Build(CWorld_BlockNav* _pBlockNav, const int16 _CellSize[3]);
	// Draws the blocked leaves within DRAW_RANGE cells of _Pos (or holding it) as
	// wire boxes through the server's debug rendering. Nothing when _Pos lies outside
	// the grid or nothing was built.
	virtual void Draw(CWorld_Server* _pServer, const CVec3Dfp32& _Pos);

	int GetNumNodes() const { return m_nNodes; }
	// Node _i (range-checked by the list).
	const COTNode& GetNode(int _i) const { return m_lNodes[_i]; }
	const int16* GetLeafSize() const { return m_LeafSize; }
	const uint8* GetSamples() const { return m_Samples; }
	CWorld_BlockNav* GetBlockNav() const { return m_pBlockNav; }

private:
	TList_Vector<COTNode> m_lNodes;
	int32 m_nNodes = 0;
	int16 m_LeafSize[3] = {3, 3, 4};
	uint8 m_Samples[3] = {1, 1, 1};
	CWorld_BlockNav* m_pBlockNav = nullptr;
	int32 m_GridDim[3] = {0, 0, 0};

	int AddNode(uint8 _Kind, const int32 _Min[3], const int32 _Size[3]);
	// The kind of the box; for a mixed box *_piNode gets the index of the node made.
	int Subdivide(const int32 _Min[3], const int32 _Size[3], int* _piNode);
	// No cell of the box inside the grid carries flag 2 (a tree without block
	// navigation is free).
	bool IsBoxFree(const int32 _Min[3], const int32 _Size[3]);
	bool HasBlockFlag(int _x, int _y, int _z);
};

#endif
