// CWBN_SearchResult: the path a grid search hands to its walker, start first. Each
// point has its world position, its cell, a move direction and flags that tell the
// walker how to treat it (stop, turn, jump, crouch, airborne, or pass it as part of a
// straight stretch). Created by class name "CWBN_SearchResult" and reused: every Build
// starts from an empty result.
#ifndef WBLOCKNAVRESULT_H
#define WBLOCKNAVRESULT_H

#include "WBlockNav.h"

// Point flags; the dump writes them with the labels of their names.
enum
{
	WBN_POINT_AIRBORNE = 0x1,
	WBN_POINT_JUMP = 0x2,
	WBN_POINT_CROUCH = 0x4,
	WBN_POINT_INTERMEDIATE = 0x8,
	WBN_POINT_STOP = 0x10,
	WBN_POINT_RIGHTTURN = 0x20,
	WBN_POINT_LEFTTURN = 0x40,
	WBN_POINT_RIGHTEDGE = 0x80,
	WBN_POINT_LEFTEDGE = 0x100,
	WBN_POINT_FRONTEDGE = 0x200,
	WBN_POINT_BACKEDGE = 0x400,
	WBN_POINT_RIGHTWALL = 0x800,
	WBN_POINT_LEFTWALL = 0x1000,
	WBN_POINT_FRONTWALL = 0x2000,
	WBN_POINT_BACKWALL = 0x4000,
	WBN_POINT_LEFTDANGER = 0x10000,
	WBN_POINT_FRONTDANGER = 0x20000,
	WBN_POINT_BACKDANGER = 0x40000,
	WBN_POINT_RIGHTDANGER = 0x80000,

	// Airborne, Jump, the edges and the dangers: what makes a point special.
	WBN_POINT_SPECIAL = 0xF0783,
};

// One path point. The direction holds x in bits 0-1 and y in bits 2-3 (signed 2 bits).
class CWBN_SearchResultNode
{
public:
	CVec3Dfp32 m_Pos;
	TVector3Int16 m_Cell;
	uint32 m_Flags;
	uint32 m_MoveDir;

	int GetDirX() const { return CWBN_SearchNode::SignExtend(m_MoveDir & 3, 2); }
	int GetDirY() const { return CWBN_SearchNode::SignExtend((m_MoveDir >> 2) & 3, 2); }
	void SetDir(int _dx, int _dy) { m_MoveDir = (m_MoveDir & ~0xFu) | (uint32(_dx) & 3) | ((uint32(_dy) & 3) << 2); }
};

class CWBN_SearchResult : public CReferenceCount
{
	MRTC_DECLARE;

public:
	fp32 m_NodeRadius = 0.0f;
	int32 m_Cost = 0;
	int32 m_iFirstSpecial = 0;
	TList_Vector<CWBN_SearchResultNode> m_lNodes;
	int32 m_Progress = 0;
	bool m_bTurnSeen = false;

	virtual void Reset();
	// Reset, then the points, radius and cost of _pSource (may be null).
	virtual void Copy(const CWBN_SearchResult* _pSource);
	virtual int GetCost();
	// Whether a position has reached point _iNode: the vertical difference first
	// shrinks toward zero by the node radius. The index must be a point's.
	virtual bool IsAtNode(int _iNode, fp32 _x, fp32 _y, fp32 _z);
	virtual bool IsAtNode2D(int _iNode, fp32 _x, fp32 _y, fp32 _z);
	virtual int GetFirstSpecial();
	// Writes the points as text to the file (through CCFile).
	virtual void Dump(const CStr& _FileName);

	int GetNumNodes() const { return m_lNodes.Len(); }
	const CWBN_SearchResultNode& GetNode(int _i) const { return m_lNodes[_i]; }

	// Fills the result from the parent chain of _pNode of the search (null: empty).
	// A partial path ends on the last grounded node. Relinks single airborne nodes of
	// the search's chain.
	void Build(CWBN_SearchNode* _pNode, CWBN_SearchInstance* _pSearch, bool _bPartial);
	// The post-processing phases from m_Progress on; _Budget seconds, -1 for no limit.
	void ProcessNodes(CWBN_SearchInstance* _pSearch, fp64 _Budget);
	bool CanMerge(int _j, int _a);
	// Side markings of point _i: drops, walls and no-entry cells beside it.
	void MarkEdges(int _i, CWBN_SearchInstance* _pSearch);
	void MarkWalls(int _i, CWBN_SearchInstance* _pSearch);
	void MarkDangers(int _i, CWBN_SearchInstance* _pSearch);

	static int OctantOf(int _dx, int _dy);
	static bool IsCrouch(const TVector3Int16& _Cell, CWBN_SearchInstance* _pSearch);
};

#endif
