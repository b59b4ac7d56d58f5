// CPow2Alloc: the bookkeeping of a texture cache that packs power-of-two blocks into
// square pages (heaps) for clients known by small integer IDs, and reclaims the blocks
// that have gone longest without use.
//
// Blocks are the leaves of one binary split tree per heap. Every node, leaf or split,
// sits in one of 64 size classes (log2 width + 8 x log2 height, sides 1 to 128) whose
// list is ordered by last use, most recent at the head. A frame counter stamps each
// use; a block untouched for a whole frame may be handed to another ID, a block used
// in the current frame never is.
//
// Use: derive, answer GetBlockSize and OnAssign (OnFree optionally), Create, then per
// frame NextFrame and GetBlock for every ID drawn. Nothing is allocated after Create.
// Main thread only.
#ifndef MRC_POW2ALLOC_H
#define MRC_POW2ALLOC_H

#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath_Shapes.h"

// One node of a heap's split tree, addressed by a 16-bit index into the node array.
class CPow2Node
{
public:
	uint8 m_x, m_y;        // position in the heap, in units
	uint8 m_w, m_h;        // size in units, powers of two
	int16 m_iNext;         // next node of the size-class list (towards the tail), -1 none
	int16 m_iPrev;         // previous node (towards the head), -1 none
	int16 m_iParent;       // the node this one was split from, -1 for a heap root
	int16 m_iSizeClass;    // log2(w) + 8 x log2(h)
	int32 m_Time;          // frame counter value of the last use
	int32 m_iHeap;         // heap (page) the node lies in
	int32 m_User;          // ID owning the block, -1 none
	int16 m_iChild[2];     // halves of a split node, -1 none (no children: a leaf)

	// Position and size 0, time 0, every other field -1.
	CPow2Node();
	bool IsSplit() const { return m_iChild[0] >= 0 || m_iChild[1] >= 0; }
};

class CPow2Alloc
{
public:
	enum
	{
		POW2_NUMCLASSES = 64,
		POW2_MAXHEAPSIZE = 128,    // positions and sizes are 8-bit
		POW2_MAXNODES = 32767,     // links are 16-bit
		POW2_NODERESERVE = 20,     // free node IDs kept before every search
	};

protected:
	int32 m_nHeaps;
	int32 m_HeapSize;
	int32 m_HeapSizeLog2;
	fp32 m_Unit;                   // 1 / heap size
	int32 m_nIDs;
	int32 m_Now;                   // frame counter
	TList_Vector<int16> m_lIDMap;  // node of each ID, -1 none
	int16 m_iClassHead[POW2_NUMCLASSES];
	int16 m_iClassTail[POW2_NUMCLASSES];
	TList_Vector<CPow2Node> m_lNodes;
	TPtr<CIDHeap> m_spNodeIDs;
	TList_Vector<int> m_lHeapUsage;    // area in use per heap, units squared
	TList_Vector<int16> m_lHeapRoots;  // root node of each heap

	// Per-frame statistics: clock ticks spent in GetBlock, calls, touched nodes.
	fp32 m_CycleTotal;
	int32 m_nCalls;
	int32 m_nTouched;
	int32 m_nSearches;

	int32 m_UserValue;             // fifth Create argument; kept for derived classes

	// Size-class list operations.
	void Link(int _iNode);
	void Unlink(int _iNode);
	void MoveToTail(int _iNode);
	void MoveToHead(int _iNode);
	void Touch(int _iNode);

	int FreeNodeIDs() const;
	int CreateNode(const CRct& _Rect, int _iParent, int _iHeap);
	int CreateLeaf(int _iNode, int _wLog, int _hLog);
	void ReleaseUser(int _iNode);
	void ReleaseChildren(int _iNode);
	void ReleaseSubtree(int _iNode);
	int Assign(int _iNode, int _ID, int _wLog, int _hLog);
	bool KeepNodeReserve();
	int Lock(int _ID);

public:
	CPow2Alloc();
	virtual ~CPow2Alloc();
	CPow2Alloc(const CPow2Alloc&) = delete;
	CPow2Alloc& operator=(const CPow2Alloc&) = delete;

	// The block of node _iNode now belongs to _ID.
	virtual void OnAssign(int _ID, int _iNode) = 0;
	// _ID has lost its block (it searches anew at its next GetBlock). Default: nothing.
	virtual void OnFree(int _ID);
	// The width and height in units that _ID needs (rounded down to powers of two, 0
	// counts as 1, at most 128).
	virtual void GetBlockSize(CPnt& _Size, int _ID) = 0;

	// Builds the structures for IDs 0 ... _nIDs - 1 and _nHeaps heaps of _HeapSize units
	// (a power of two, at most 128) with _nNodes nodes (a multiple of 32, at most 32767,
	// at least _nHeaps). Refusals raise CCException from "CPow2Alloc::Create".
	void Create(int _nIDs, int _nHeaps, int _HeapSize, int _nNodes, int _UserValue);

	// The block of _ID (0 ... ID capacity - 1, else "ID out of range."), found on
	// demand: fills the rectangle in units and the size and offset in page coordinates
	// (0 to 1) and returns the heap index. Returns -1, outputs untouched, when no block
	// could be found this frame.
	int GetBlock(int _ID, CRct& _Rect, fp32& _SizeX, fp32& _SizeY, fp32& _OffsetX, fp32& _OffsetY);

	// Advances the frame counter and clears the per-frame statistics.
	void NextFrame();

	// Walks every size-class list and reports broken links, sizes and orders to the
	// system log; a wrong prev link or an order by time that is broken raises.
	void CheckIntegrity();

	// Read access for derived classes and tests.
	const CPow2Node& GetNode(int _iNode) const { return m_lNodes[_iNode]; }
	int GetNumNodes() const { return m_lNodes.Len(); }
	int GetNodeOf(int _ID) const { return m_lIDMap[_ID]; }
	int GetHeapRoot(int _iHeap) const { return m_lHeapRoots[_iHeap]; }
	int GetHeapUsage(int _iHeap) const { return m_lHeapUsage[_iHeap]; }
	int GetNumFreeNodes() const { return FreeNodeIDs(); }
	int GetNow() const { return m_Now; }
	int GetNumSearches() const { return m_nSearches; }
	int GetUserValue() const { return m_UserValue; }
};

#endif
