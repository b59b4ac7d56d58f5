// Block navigation at run time: the game world's cell queries over the navigation grid
// and its sliced grid path searches.
//
// - CWorld_BlockNav: the service as the world server and the AI see it (all abstract).
// - CWorld_BlockNav_Impl: the service of a world with a grid, created by class name
//   by the world server; converts world units to cells, tests bodies and moves, tests
//   ground and straight ground walks, and lends its search instances to owners.
// - CWBN_SearchParams, CWBN_SearchNode, CWBN_SearchHeap: what a search is given, its
//   pool entries and its open list.
// - CWBN_SearchInstance: one A* search over the cells, advanced a node budget at a
//   time; its path goes to a CWBN_SearchResult (WBlockNavResult.h).
//
// A body is a radius r and a height h in cells: at cell (x, y, z) it fills x-r..x+r,
// y-r..y+r, z..z+h-1. The body r = 1, h = 4 is the standard body, whose volume is
// the block the traversable flag of a cell describes.
//
// Everything runs on the world server's thread; even a cell read changes the grid's
// tile cache. A search allocates nothing after its instance was created.
#ifndef WBLOCKNAV_H
#define WBLOCKNAV_H

#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MMath_Shapes.h"
#include "Mrtc.h"

#include <cmath>

class CXR_BlockNav_Grid;
class CWorld_Server;
class CWorld_BlockNav;
class CWorld_BlockNav_Impl;
class CWBN_SearchResult;
class CRenderContext;

// Rounds a size up to whole cells, but keeps a value that passes a whole number by
// less than 2^-23: round-to-nearest(v - 2^-23 + 0.5), ties to even.
inline int WBN_CeilTol(fp64 _v)
{
	return M_CeilTolToInt(fp32(_v));
}

// A grid-local coordinate in cells rounded toward zero: round-to-nearest of v - 0.5
// for v >= 0 and of v + 0.5 below, ties to even, so a value exactly on an odd cell
// boundary goes to the cell below. Clamped into the int16 range first (a NaN gives
// the lowest value), so a far-off position becomes a cell outside every grid.
inline int16 WBN_CellOf(fp32 _v)
{
	if (!(_v > -32768.0f))
		return -32768;
	if (_v > 32767.0f)
		return 32767;
	return int16(_v >= 0.0f ? std::nearbyint(_v - 0.5f) : std::nearbyint(_v + 0.5f));
}

// Search status and result codes.
enum
{
	WBN_SEARCH_FOUND = 0,
	WBN_SEARCH_INPROGRESS = 1,
	WBN_SEARCH_STARTBLOCKED = 2,
	WBN_SEARCH_DESTBLOCKED = 3,
	WBN_SEARCH_STARTOUTSIDE = 4,
	WBN_SEARCH_DESTOUTSIDE = 5,
	WBN_SEARCH_NOPATH = 6,
	WBN_SEARCH_OUTOFNODES = 7,
	WBN_SEARCH_BADINDEX = 8,
	WBN_SEARCH_NOTINUSE = 9,
	WBN_SEARCH_NOGRID = 10,
};

// Move flags of a search node (bits 16-19 of its flags word).
enum
{
	WBN_MOVE_AIRBORNE = 1,
	WBN_MOVE_JUMP = 2,
	WBN_MOVE_CHAIN = 4,
};

// ---------------------------------------------------------------------------------
// CWorld_BlockNav: the navigation service. Cells are three int16 (z up); world sizes
// are in world units. Each cell query comes in a world-unit form and a cell form
// ending in "Impl". Without a grid every query answers a fixed value (see the
// implementation).
// ---------------------------------------------------------------------------------
class CWorld_BlockNav : public CReferenceCount
{
	MRTC_DECLARE;

public:
	virtual void Create(CWorld_Server* _pWServer, CXR_BlockNav_Grid* _pGrid, int _nSearches) = 0;
	// Lends a free search instance to _Owner (-1: any free one) and starts it; the
	// index, 0 when none is free.
	virtual int Search_Create(const class CWBN_SearchParams* _pParams, int _Owner) = 0;
	virtual int Search_Execute(int _iSearch, int* _pNodeBudget, int _ExpansionLimit, int _Tolerance) = 0;
	virtual bool Search_GetResult(int _iSearch, CWBN_SearchResult* _pResult, bool _bAllowPartial) = 0;
	virtual void Search_Release(int _iSearch, int _Owner) = 0;
	virtual class CWBN_SearchParams* Search_GetParams(int _iSearch) = 0;
	virtual int GetNumSearches() = 0;
	virtual class CWBN_SearchInstance* GetSearch(int _iSearch) = 0;
	virtual int GetCellValue(int _x, int _y, int _z) = 0;
	virtual bool IsOutsideGrid(const TVector3Int16& _Cell, int _Width, int _Height) = 0;
	virtual bool IsOutsideGridImpl(const TVector3Int16& _Cell, int _r, int _h) = 0;
	virtual bool IsTraversable(const TVector3Int16& _Cell, int _Width, int _Height, int _dx, int _dy, int _dz) = 0;
	virtual bool IsTraversableImpl(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz) = 0;
	virtual bool GroundTraversable(const CVec3Dfp32& _From, const CVec3Dfp32& _To, int _Width, int _Height,
		int _StepUp, int _Drop, CVec3Dfp32* _pLastPos) = 0;
	virtual bool GroundTraversableImpl(const TVector3Int16& _From, const TVector3Int16& _To, int _r, int _h,
		int _MaxStepUp, int _MaxDrop, TVector3Int16* _pLast) = 0;
	virtual bool IsOnGround_2(const TVector3Int16& _Cell, int _Width, int* _pCount) = 0;
	virtual bool IsOnGround(const TVector3Int16& _Cell, int _Width) = 0;
	virtual bool IsOnGroundImpl_2(const TVector3Int16& _Cell, int _r, int* _pCount) = 0;
	virtual bool IsOnGroundImpl(const TVector3Int16& _Cell, int _r) = 0;
	virtual TVector3Int16& GetGridPos(TVector3Int16& _Cell, const CVec3Dfp32& _Pos) = 0;
	virtual CVec3Dfp32& GetWorldPos(CVec3Dfp32& _Pos, const TVector3Int16& _Cell) = 0;
	virtual fp32 GetUnitsPerCell() = 0;
	virtual int WidthToCellRadius(fp32 _Width) = 0;
	virtual int HeightToCells(fp32 _Height) = 0;
	virtual int UnitsToCells(fp32 _Length) = 0;
	virtual TVector3Int16& GetGridDimensions(TVector3Int16& _Dim) = 0;
	virtual CXR_BlockNav_Grid* GetGrid() = 0;
	// Mode 0 builds and writes the world's navigation graph, mode 1 loads it.
	virtual void CreateNavGraph(const CVec3Dfp32& _Pos, int _Mode) = 0;
};

// ---------------------------------------------------------------------------------
// CWBN_SearchParams: filled by the caller (user value, positions, sizes, flag) and
// completed by Search_Create (cells and sizes in cells).
// ---------------------------------------------------------------------------------
class CWBN_SearchParams
{
public:
	int32 m_UserValue = 0;
	TVector3Int16 m_Src {0, 0, 0};
	TVector3Int16 m_Dst {0, 0, 0};
	int16 m_CellRadius = 0;
	int16 m_CellHeight = 0;
	int16 m_CellStandHeight = 0;
	CVec3Dfp32 m_SrcPos {0.0f, 0.0f, 0.0f};
	CVec3Dfp32 m_DstPos {0.0f, 0.0f, 0.0f};
	uint8 m_bSearchNearDst = 0;
	int16 m_WidthX = 0;
	int16 m_WidthY = 0;
	int16 m_Height = 0;
	int16 m_StandHeight = 0;
};

// One pool entry of a search. Flags: bits 0-3 direction x and y (signed 2 bits each),
// 4-11 vertical speed (signed 8 bits, quarter cells per step), 12-15 sub-cell height
// (signed 4 bits, quarter cells), 16-19 move flags.
class CWBN_SearchNode
{
public:
	CWBN_SearchNode* m_pParent;
	TVector3Int16 m_Cell;
	int16 m_iNode;
	int16 m_iHashPrev;
	int16 m_iHashNext;
	uint32 m_Flags;
	uint8 m_Spare;
	uint16 m_Cost;
	uint16 m_Estimate;

	static int SignExtend(uint32 _v, int _Bits) { return int(int32(_v << (32 - _Bits)) >> (32 - _Bits)); }
	int GetDirX() const { return SignExtend(m_Flags & 3, 2); }
	int GetDirY() const { return SignExtend((m_Flags >> 2) & 3, 2); }
	int GetSpeed() const { return SignExtend((m_Flags >> 4) & 0xFF, 8); }
	int GetSubHeight() const { return SignExtend((m_Flags >> 12) & 0xF, 4); }
	int GetMoveFlags() const { return int((m_Flags >> 16) & 0xF); }
	void SetDir(int _dx, int _dy) { m_Flags = (m_Flags & ~0xFu) | (uint32(_dx) & 3) | ((uint32(_dy) & 3) << 2); }
	void SetSpeed(int _v) { m_Flags = (m_Flags & ~0xFF0u) | ((uint32(_v) & 0xFF) << 4); }
	void SetSubHeight(int _q) { m_Flags = (m_Flags & ~0xF000u) | ((uint32(_q) & 0xF) << 12); }
	void SetMoveFlags(int _f) { m_Flags = (m_Flags & ~0xF0000u) | ((uint32(_f) & 0xF) << 16); }
	// The open list's key: cost plus estimate in 32 bits.
	uint32 GetKey() const { return uint32(m_Cost) + uint32(m_Estimate); }
};

// The open list: a binary min-heap of nodes, 1-based, of a fixed capacity. Equal keys
// leave in the order they came.
class CWBN_SearchHeap
{
public:
	// A slot: the node and its key, taken at its push. Side by side, so that a sift step
	// reads one place per slot.
	class CEntry
	{
	public:
		uint32 m_Key;
		CWBN_SearchNode* m_pNode;
	};
	TThinArray<CEntry> m_lEntries; // capacity + 2 slots, null nodes past the count
	int m_nNodes = 0;
	int m_Capacity = 0;

	// Sizes the storage (only when the capacity changes) and empties it: every slot
	// null.
	void Init(int _Capacity);
	// False when full.
	bool Push(CWBN_SearchNode* _pNode);
	// Push for the node expansion, inline; a full heap ignores the node (the expansion's
	// pool is never larger than the heap).
	inline void PushInline(CWBN_SearchNode* _pNode);
	// The node of the smallest key, null when empty.
	CWBN_SearchNode* Pop();
	CWBN_SearchNode* Peek() const { return m_nNodes ? m_lEntries[1].m_pNode : nullptr; }
};

// ---------------------------------------------------------------------------------
// CWBN_SearchInstance
// ---------------------------------------------------------------------------------
class CWBN_SearchInstance : public CReferenceCount
{
public:
	enum
	{
		MAXNODES = 32767,
		HASHSIZE = 32768,
	};
	// The largest grid (in cells, rows rounded up to 64) whose visited cells Create lays
	// out as bits: 1 << 24, 2 MB a search. Tests lower it to reach the hash alone.
	static int64 ms_VisitBitsMaxCells;

	bool m_bInUse = false;
	int32 m_iLastOwner = -1;
	int32 m_MaxNodes = 0;
	int32 m_Status = WBN_SEARCH_NOPATH;
	TThinArray<CWBN_SearchNode> m_lNodes;
	int32 m_nNodes = 0;
	// A bucket of the visited cells: the node at the head of its chain (-1: empty) and
	// that node's cell, so that a cell found at the head, or an empty bucket, is answered
	// from the bucket alone.
	class CVisitBucket
	{
	public:
		int16 m_iHead;
		TVector3Int16 m_HeadCell;
	};
	TThinArray<CVisitBucket> m_lHash;
	TThinArray<uint16> m_liHashUsed; // the buckets that are not empty, so a reset clears only them
	int32 m_nHashUsed = 0;
	// The visited cells inside the grid, one bit a cell (x fastest, each row of x whole
	// 64-bit words), when the grid is small enough: laid out by Create for its grid's
	// size and used by the searches started while the grid has that size; other cells
	// go to the hash. The words set are listed so that a reset clears only them (all of
	// them when the list is full).
	TThinArray<uint64> m_lVisitBits;
	TThinArray<uint32> m_liVisitWords;
	int32 m_nVisitWords = 0;
	bool m_bVisitWordsOverflow = false;
	TVector3Int32 m_VisitDim = TVector3Int32(0, 0, 0);
	int32 m_VisitRowWords = 0;
	bool m_bVisitBits = false; // this search uses m_lVisitBits
	CWBN_SearchHeap m_Open;
	CWBN_SearchParams m_Params;
	CXR_BlockNav_Grid* m_pGrid = nullptr;  // not owned
	CWorld_BlockNav* m_pBlockNav = nullptr; // not owned
	// m_pBlockNav when it is exactly the service class, whose cell tests the search then
	// runs inline (Create and Search_Create set it).
	CWorld_BlockNav_Impl* m_pImpl = nullptr;
	// Set with m_pImpl when this object is exactly this class, whose visited-cell hooks
	// the node expansion then calls directly.
	bool m_bOwnVisited = false;
	CWBN_SearchNode* m_pFound = nullptr;
	CWBN_SearchNode* m_pLastNode = nullptr;
	int32 m_nExpanded = 0;

	// Whether a node of this search holds exactly that cell.
	virtual bool IsVisited(const TVector3Int16& _Cell);
	// Links the node at the head of its visited-cell chain.
	virtual void AddVisited(CWBN_SearchNode* _pNode);
	// A pool of _MaxNodes (at most 32767; more is cut with a console warning). The
	// third argument is not read.
	virtual void Create(CXR_BlockNav_Grid* _pGrid, CWorld_BlockNav* _pBlockNav, int _Unused, int _MaxNodes);
	// Starts a new search from the caller's parameters (copied).
	virtual void Search_Create(const CWBN_SearchParams* _pParams);
	// Expands nodes until the budget (at least 2, written back) is spent or the search
	// ends; a status code.
	virtual int Search_Execute(int* _pNodeBudget, int _ExpansionLimit, int _Tolerance);
	// Fills the result; true only for a complete path (a partial one is built when
	// allowed, and false answered).
	virtual bool GetResult(CWBN_SearchResult* _pResult, bool _bAllowPartial);
	virtual CWBN_SearchParams* GetParams();
	virtual void RenderNode(CRenderContext* _pRC, CWBN_SearchNode* _pNode);
	virtual void RenderNodes(CRenderContext* _pRC);

	// Whether the standard body fits the blocks of the 3 x 3 cells around a node at its
	// level and one and two cells up (bit 3 (dy + 1) + dx + 1 of level k for the cell
	// (dx, dy) from it, k cells up), found out as the level moves and step-ups from the
	// node ask: a level's blocks whose traversable flag is set are known from one read of
	// each row's tile when the level is first asked, the others are tested when first
	// asked. The body tests are pure functions of the cells, so asking each block once
	// gives every move the answer it would get alone.
	class CLevelBlocks
	{
	public:
		TVector3Int16 m_Centre;
		uint32 m_lKnown[3] = {0, 0, 0};
		uint32 m_lFree[3] = {0, 0, 0};
		uint32 m_ReadLevels = 0; // bit k: level k's traversable flags were read
		// The levels are read whole from the tile facts of the service's grid (which
		// then is the search's grid too).
		bool m_bFacts = false;
	};

	// A move from _pParent by (_dx, _dy) and _dq quarter cells: 0 taken, 1 refused by
	// its speed, 2 pool exhausted, 3 visited, 4 blocked, 5 outside the grid. _pLevel
	// (may be null) holds the blocks around _pParent for the standard body's level moves.
	int PushNode(CWBN_SearchNode* _pParent, int _dx, int _dy, int _dq, int _Flags, const int16* _pMove, int _ExtraCost,
		CLevelBlocks* _pLevel = nullptr);
	// PushNode once the new cell _c (at _q quarter cells) is inside the grid and not
	// visited; _pImpl is the service whose tests run inline, or null.
	int PushNodeTested(CWBN_SearchNode* _pParent, const TVector3Int16& _c, int _q, int _dx, int _dy, int _Flags,
		const int16* _pMove, int _ExtraCost, CLevelBlocks* _pLevel, CWorld_BlockNav_Impl* _pImpl);
	void PushChildren(CWBN_SearchNode* _pNode);
	CWBN_SearchNode* AllocNode();
	void ResetHash();
	bool IsBusy(int _Owner) const
	{
		return m_bInUse || (_Owner != -1 && m_iLastOwner != -1 && _Owner == m_iLastOwner);
	}
	// World position of a cell's centre.
	CVec3Dfp32 GetCellCenter(const TVector3Int16& _Cell) const;

protected:
	// The bucket of a cell among the 32768: eight bits of x and seven of y, with four
	// bits of z folded into y's, so that the cells of a search on one floor (most of
	// them) spread over every bucket and the chains stay short even for a full pool.
	static int HashOf(const TVector3Int16& _Cell)
	{
		return ((_Cell.x & 255) | ((_Cell.y & 127) << 8)) ^ ((_Cell.z & 15) << 11);
	}
	// The bodies of this class's IsVisited and AddVisited, for the node expansion.
	inline bool IsVisitedOwn(const TVector3Int16& _Cell) const;
	inline void AddVisitedOwn(CWBN_SearchNode* _pNode);
	// The bit of a cell in m_lVisitBits, or -1 outside the layout.
	inline int64 VisitBitOf(const TVector3Int16& _Cell) const;
	// The visited bits of the 3 x 3 cells around (_x, _y, _z), all inside the layout, as
	// bit 3 (dy + 1) + dx + 1.
	inline uint32 VisitedAround(int _x, int _y, int _z) const;
	void LayOutVisitBits();
	inline CWBN_SearchNode* TakeNode();
	// Whether a grounded node whose 3 x 3 lies inside the grid is expanded by
	// ExpandStandard: the standard body on the service's grid with its tile facts, by an
	// instance of this class.
	inline bool IsStandardExpansion() const;
	// The standard body's bounds on a grid of _Dim cells: the largest x, y and z its cell
	// may take, and those of a node all of whose moves stay inside (and fit 16 bits).
	class CStandardBounds
	{
	public:
		int m_xMax, m_yMax, m_zMax;
		int m_xInside, m_yInside, m_zInside;
		explicit CStandardBounds(const TVector3Int32& _Dim);
	};
	// PushChildren for such a node.
	void ExpandStandard(CWBN_SearchNode* _pNode, const CStandardBounds& _Bounds);
	void BuildResult(CWBN_SearchResult* _pResult, CWBN_SearchNode* _pNode, bool _bPartial);
	void BindService();
};

// ---------------------------------------------------------------------------------
// CWorld_BlockNav_Impl
// ---------------------------------------------------------------------------------
class CWorld_BlockNav_Impl : public CWorld_BlockNav
{
	MRTC_DECLARE;

public:
	enum
	{
		SEARCH_NODES = 4096, // pool of each search instance
	};

	CWorld_Server* m_pWServer = nullptr; // not owned
	CXR_BlockNav_Grid* m_pGrid = nullptr; // not owned; null: no grid
	TList_Vector<TPtr<CWBN_SearchInstance>> m_lspSearches; // entry 0 unused
	bool m_bSearchesCreated = false;

	~CWorld_BlockNav_Impl();

	void Create(CWorld_Server* _pWServer, CXR_BlockNav_Grid* _pGrid, int _nSearches) override;
	int Search_Create(const CWBN_SearchParams* _pParams, int _Owner) override;
	int Search_Execute(int _iSearch, int* _pNodeBudget, int _ExpansionLimit, int _Tolerance) override;
	bool Search_GetResult(int _iSearch, CWBN_SearchResult* _pResult, bool _bAllowPartial) override;
	void Search_Release(int _iSearch, int _Owner) override;
	CWBN_SearchParams* Search_GetParams(int _iSearch) override;
	int GetNumSearches() override;
	CWBN_SearchInstance* GetSearch(int _iSearch) override;
	int GetCellValue(int _x, int _y, int _z) override;
	bool IsOutsideGrid(const TVector3Int16& _Cell, int _Width, int _Height) override;
	bool IsOutsideGridImpl(const TVector3Int16& _Cell, int _r, int _h) override;
	bool IsTraversable(const TVector3Int16& _Cell, int _Width, int _Height, int _dx, int _dy, int _dz) override;
	bool IsTraversableImpl(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz) override;
	bool GroundTraversable(const CVec3Dfp32& _From, const CVec3Dfp32& _To, int _Width, int _Height, int _StepUp,
		int _Drop, CVec3Dfp32* _pLastPos) override;
	bool GroundTraversableImpl(const TVector3Int16& _From, const TVector3Int16& _To, int _r, int _h, int _MaxStepUp,
		int _MaxDrop, TVector3Int16* _pLast) override;
	bool IsOnGround_2(const TVector3Int16& _Cell, int _Width, int* _pCount) override;
	bool IsOnGround(const TVector3Int16& _Cell, int _Width) override;
	bool IsOnGroundImpl_2(const TVector3Int16& _Cell, int _r, int* _pCount) override;
	bool IsOnGroundImpl(const TVector3Int16& _Cell, int _r) override;
	TVector3Int16& GetGridPos(TVector3Int16& _Cell, const CVec3Dfp32& _Pos) override;
	CVec3Dfp32& GetWorldPos(CVec3Dfp32& _Pos, const TVector3Int16& _Cell) override;
	fp32 GetUnitsPerCell() override;
	int WidthToCellRadius(fp32 _Width) override;
	int HeightToCells(fp32 _Height) override;
	int UnitsToCells(fp32 _Length) override;
	TVector3Int16& GetGridDimensions(TVector3Int16& _Dim) override;
	CXR_BlockNav_Grid* GetGrid() override;
	void CreateNavGraph(const CVec3Dfp32& _Pos, int _Mode) override;

	// The bodies of IsOutsideGridImpl, IsTraversableImpl, IsOnGroundImpl and
	// IsOnGroundImpl_2, inline in WBlockNav_CellTests.h for the searches' hot loops.
	inline bool InlineIsOutsideGrid(const TVector3Int16& _Cell, int _r, int _h);
	inline bool InlineIsTraversable(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz);
	inline bool InlineIsOnGround(const TVector3Int16& _Cell, int _r);
	inline bool InlineIsOnGround_2(const TVector3Int16& _Cell, int _r, int* _pCount);
	// The cell tests of the standard body and of larger and smaller ones.
	inline bool IsBlockFree(int _x, int _y, int _z);
	inline bool IsStepClear(int _x, int _y, int _z, int _dx, int _dy);
	bool IsBlockFreeByCells(int _x, int _y, int _z);
	bool IsStepClearLattice(int _x, int _y, int _z, int _dx, int _dy);
	inline bool IsColumnClear(int _x, int _y, int _z, int _dz);
	bool IsMoveClear(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz);
	bool IsMoveClearBlocks(const TVector3Int16& _Cell, int _r, int _h, int _dx, int _dy, int _dz);
	// A cell a body may occupy: free and not no-entry.
	inline bool AdmitsBody(int _x, int _y, int _z);
	// Whether the grid keeps its tile facts for the standard body's tests below: a grid
	// of the stock lookup.
	inline bool HasStandardFacts() const;
	// The standard body's tests from the grid's tile facts (HasStandardFacts), for cells
	// inside the grid: bit i of StandardBlocks3 is IsBlockFree(_x - 1 + i, _y, _z) (the
	// three cells must lie inside the grid), and StandardGround is InlineIsOnGround_2
	// with r = 1: the count in bits 0-3, the answer in bit 4. Each builds the facts of
	// the row of 16 cells (of the tile) holding the cell when they are not known.
	inline uint32 StandardBlocks3(int _x, int _y, int _z);
	// The 3 x 3 of StandardBlocks3 around (_x, _y) at _z: bits 3 j .. 3 j + 2 for the
	// row _y - 1 + j.
	inline uint32 StandardBlocks3x3(int _x, int _y, int _z);
	inline int StandardGround(int _x, int _y, int _z);
	// The 16 IsBlockFree answers of row _iRow (y + 16 z) of tile (_tx, _ty, _tz), x in
	// bit x, and the 16 InlineIsOnGround_2 answers (coded as StandardGround's) into
	// _pCells, from the cells; stored with the tile's facts when no facts were
	// forgotten meanwhile (the cells read may have changed).
	uint32 BuildBlockRow(uint32 _tx, uint32 _ty, uint32 _tz, int _iRow);
	void BuildGroundRow(uint32 _tx, uint32 _ty, uint32 _tz, int _iRow, uint8* _pCells);
	// Planes 0-3 of the cells x0 - 1 .. x0 + 16 of row (_y, _z) (cell x0 - 1 in bit 0),
	// as the cell lookup reads them: coordinates outside the grid are clamped into it.
	// _x0 is the first cell of a tile.
	void ReadPlaneRows18(int _x0, int _y, int _z, uint32* _pRows);
	// r(W) and h(H) of the conversion rules (a grid must be present).
	int RadiusOf(int _Width) const;
	int HeightOf(int _Height) const;
	// A cell's value (the grid must be present).
	inline int Cell(int _x, int _y, int _z);
};

#endif
