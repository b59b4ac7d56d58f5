// The grid path search: A* over the cells in node-budget slices, with level moves,
// step-ups and ballistic falls, and the hand-over of its path to a result.
#include "WBlockNav.h"
#include "WBlockNav_CellTests.h"

#include "Misc/MConsole_Write.h"
#include "Raster/MRenderContext.h"
#include "WBlockNavResult.h"
#include "XRBlockNav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace
{
const int16 PLACEHOLDER = -12345;

// Costs and estimates are 16 bits: beyond 65535 they stay at 65535, so a long path
// never wraps below a short one and the open list keeps its order.
inline uint16 Saturate16(int64 _v)
{
	return uint16(std::clamp<int64>(_v, 0, 65535));
}

inline int64 Sq(int64 _v)
{
	return _v * _v;
}

inline int64 DistSqr(const TVector3Int16& _a, const TVector3Int16& _b)
{
	return Sq(_a.x - _b.x) + Sq(_a.y - _b.y) + Sq(_a.z - _b.z);
}

// The cost of a move by (dx, dy): round-to-nearest(0.45 trunc(sqrt((16 dx)^2 + (16 dy)^2))),
// 7 for a straight step, 10 for a diagonal one.
int StepCost(int _dx, int _dy)
{
	return int(std::nearbyint(0.45f * fp32(int(std::sqrt(fp64(Sq(16 * _dx) + Sq(16 * _dy)))))));
}
// The same for the moves of one cell, (dx, dy) at 3 (dy + 1) + dx + 1.
const int s_lStepCost[9] = {StepCost(-1, -1), StepCost(0, -1), StepCost(1, -1), StepCost(-1, 0), StepCost(0, 0), StepCost(1, 0),
	StepCost(-1, 1), StepCost(0, 1), StepCost(1, 1)};

// trunc(sqrt((16 dx)^2 + (16 dy)^2 + (16 dz)^2)), saturated.
inline uint16 Estimate(int _dx, int _dy, int _dz)
{
	return Saturate16(int64(std::sqrt(fp64(Sq(16 * _dx) + Sq(16 * _dy) + Sq(16 * _dz)))));
}
} // namespace

int64 CWBN_SearchInstance::ms_VisitBitsMaxCells = int64(1) << 24;

// ---------------------------------------------------------------------------------
// The open list
// ---------------------------------------------------------------------------------
void CWBN_SearchHeap::Init(int _Capacity)
{
	_Capacity = std::max(_Capacity, 0);
	// One slot past the capacity, so that a sift step may read the second child of a
	// node whose first child is the last slot.
	if (m_lEntries.Len() != _Capacity + 2)
	{
		m_lEntries.SetLen(_Capacity + 2);
		std::memset(static_cast<void*>(m_lEntries.GetBasePtr()), 0, sizeof(CEntry) * size_t(_Capacity + 2));
	}
	else
	{
		// Pop clears the slot it empties, so only the slots up to the count can hold a
		// node.
		std::memset(static_cast<void*>(m_lEntries.GetBasePtr()), 0, sizeof(CEntry) * size_t(std::min(m_nNodes, _Capacity) + 1));
	}
	m_Capacity = _Capacity;
	m_nNodes = 0;
	m_lEntries.GetBasePtr()[1].m_Key = 0xFFFFFFFFu;
}

inline void CWBN_SearchHeap::PushInline(CWBN_SearchNode* _pNode)
{
	if (m_nNodes >= m_Capacity)
		return;
	CEntry* p = m_lEntries.GetBasePtr();
	const uint32 Key = _pNode->GetKey();
	int i = ++m_nNodes;
	while (i > 1 && Key < p[i >> 1].m_Key)
	{
		p[i] = p[i >> 1];
		i >>= 1;
	}
	p[i].m_Key = Key;
	p[i].m_pNode = _pNode;
	p[m_nNodes + 1].m_Key = 0xFFFFFFFFu;
}

bool CWBN_SearchHeap::Push(CWBN_SearchNode* _pNode)
{
	if (m_nNodes >= m_Capacity)
		return false;
	PushInline(_pNode);
	return true;
}

CWBN_SearchNode* CWBN_SearchHeap::Pop()
{
	if (!m_nNodes)
		return nullptr;
	CEntry* p = m_lEntries.GetBasePtr();
	CWBN_SearchNode* pTop = p[1].m_pNode;
	const CEntry Moved = p[m_nNodes];
	p[m_nNodes].m_pNode = nullptr;
	p[m_nNodes--].m_Key = 0xFFFFFFFFu;
	if (!m_nNodes)
		return pTop;
	const int n = m_nNodes;
	const uint32 Key = Moved.m_Key;
	// The hole left at the top goes down the path of smaller children (the first one of
	// two equal) to the bottom, and the last slot's entry then rises from there past
	// every key not below its own. The keys along that path never decrease, so it stops
	// where a sift-down would have stopped (above the first key on the path that is not
	// below its own) and every slot ends as it would: one comparison a level instead of
	// two, and no branch on where to stop.
	int i = 1;
	for (;;)
	{
		int c = i << 1;
		if (c > n)
			break;
		// The four grandchildren, one cache line, are read next.
		if (2 * c <= n)
			__builtin_prefetch(&p[2 * c]);
		// The choice is unpredictable: made without a branch. The slot past the last
		// holds the largest key, so a lone child is chosen without asking.
		c += int(p[c + 1].m_Key < p[c].m_Key);
		p[i] = p[c];
		i = c;
	}
	while (i > 1 && !(p[i >> 1].m_Key < Key))
	{
		p[i] = p[i >> 1];
		i >>= 1;
	}
	p[i] = Moved;
	return pTop;
}

// ---------------------------------------------------------------------------------
// Pool and visited cells
// ---------------------------------------------------------------------------------
void CWBN_SearchInstance::Create(CXR_BlockNav_Grid* _pGrid, CWorld_BlockNav* _pBlockNav, int, int _MaxNodes)
{
	if (_MaxNodes > MAXNODES)
	{
		ConsoleWriteL("(CWBN_SearchInstance::Create) WARNING: Maxnodes cannot be greater than 32767.");
		_MaxNodes = MAXNODES;
	}
	_MaxNodes = std::max(_MaxNodes, 0);
	m_pGrid = _pGrid;
	m_pBlockNav = _pBlockNav;
	BindService();
	m_MaxNodes = _MaxNodes;
	m_lNodes.SetLen(_MaxNodes);
	// The open list and the visited bits are sized here once, so that starting a search
	// allocates nothing.
	m_Open.Init(_MaxNodes);
	LayOutVisitBits();
	m_nNodes = 0;
	m_pFound = nullptr;
	m_pLastNode = nullptr;
	ResetHash();
}

void CWBN_SearchInstance::BindService()
{
	// A class derived from the service may answer differently: it is always asked.
	m_pImpl = (m_pBlockNav && typeid(*m_pBlockNav) == typeid(CWorld_BlockNav_Impl)) ? static_cast<CWorld_BlockNav_Impl*>(m_pBlockNav)
																				   : nullptr;
	m_bOwnVisited = typeid(*this) == typeid(CWBN_SearchInstance);
}

void CWBN_SearchInstance::ResetHash()
{
	CVisitBucket* p;
	if (m_lHash.Len() != HASHSIZE || m_liHashUsed.Len() != HASHSIZE)
	{
		m_lHash.SetLen(HASHSIZE);
		m_liHashUsed.SetLen(HASHSIZE);
		p = m_lHash.GetBasePtr();
		for (int i = 0; i < HASHSIZE; i++)
			p[i].m_iHead = -1;
	}
	else
	{
		p = m_lHash.GetBasePtr();
		const uint16* piUsed = m_liHashUsed.GetBasePtr();
		for (int i = 0; i < m_nHashUsed; i++)
			p[piUsed[i]].m_iHead = -1;
	}
	m_nHashUsed = 0;

	uint64* pBits = m_lVisitBits.GetBasePtr();
	if (m_bVisitWordsOverflow)
		std::memset(static_cast<void*>(pBits), 0, sizeof(uint64) * size_t(m_lVisitBits.Len()));
	else
	{
		const uint32* piWords = m_liVisitWords.GetBasePtr();
		for (int i = 0; i < m_nVisitWords; i++)
			pBits[piWords[i]] = 0;
	}
	m_nVisitWords = 0;
	m_bVisitWordsOverflow = false;
}

void CWBN_SearchInstance::LayOutVisitBits()
{
	// Clear the bits of the layout before, then lay them out for the grid.
	ResetHash();
	const TVector3Int32 Dim = m_pGrid ? m_pGrid->CellGridDim : TVector3Int32(0, 0, 0);
	const int64 RowWords = (int64(std::max(Dim.x, 0)) + 63) / 64;
	const int64 nWords = RowWords * std::max(Dim.y, 0) * std::max(Dim.z, 0);
	if (Dim.x <= 0 || Dim.y <= 0 || Dim.z <= 0 || nWords * 64 > ms_VisitBitsMaxCells)
	{
		m_lVisitBits.SetLen(0);
		m_liVisitWords.SetLen(0);
		m_VisitDim = TVector3Int32(0, 0, 0);
		m_VisitRowWords = 0;
		return;
	}
	if (m_lVisitBits.Len() != nWords)
	{
		m_lVisitBits.SetLen(int(nWords));
		std::memset(static_cast<void*>(m_lVisitBits.GetBasePtr()), 0, sizeof(uint64) * size_t(nWords));
	}
	// One word a node at most; AddVisited called past the pool overflows the list.
	m_liVisitWords.SetLen(std::max(m_MaxNodes, 1));
	m_VisitDim = Dim;
	m_VisitRowWords = int32(RowWords);
}

inline int64 CWBN_SearchInstance::VisitBitOf(const TVector3Int16& _Cell) const
{
	if (uint32(_Cell.x) >= uint32(m_VisitDim.x) || uint32(_Cell.y) >= uint32(m_VisitDim.y) || uint32(_Cell.z) >= uint32(m_VisitDim.z))
		return -1;
	return ((int64(_Cell.z) * m_VisitDim.y + _Cell.y) * m_VisitRowWords << 6) + _Cell.x;
}

inline uint32 CWBN_SearchInstance::VisitedAround(int _x, int _y, int _z) const
{
	const uint64* pBits = m_lVisitBits.GetBasePtr();
	const int64 RowBits = int64(m_VisitRowWords) << 6;
	int64 b = (int64(_z) * m_VisitDim.y + _y - 1) * RowBits + _x - 1;
	uint32 Mask = 0;
	for (int j = 0; j < 3; j++, b += RowBits)
	{
		// x - 1 .. x + 1 lie in one row; they span two words when x - 1 is among a word's
		// last two bits.
		const int s = int(b & 63);
		uint64 Bits = pBits[b >> 6] >> s;
		if (s > 61)
			Bits |= pBits[(b >> 6) + 1] << (64 - s);
		Mask |= uint32(Bits & 7) << (3 * j);
	}
	return Mask;
}

inline bool CWBN_SearchInstance::IsVisitedOwn(const TVector3Int16& _Cell) const
{
	if (m_bVisitBits)
		if (const int64 b = VisitBitOf(_Cell); b >= 0)
			return (m_lVisitBits.GetBasePtr()[b >> 6] >> (b & 63)) & 1;
	const CVisitBucket& Bucket = m_lHash.GetBasePtr()[HashOf(_Cell)];
	if (Bucket.m_iHead == -1)
		return false;
	if (Bucket.m_HeadCell == _Cell)
		return true;
	const CWBN_SearchNode* pNodes = m_lNodes.GetBasePtr();
	for (int i = pNodes[Bucket.m_iHead].m_iHashNext; i != -1; i = pNodes[i].m_iHashNext)
		if (pNodes[i].m_Cell == _Cell)
			return true;
	return false;
}

inline void CWBN_SearchInstance::AddVisitedOwn(CWBN_SearchNode* _pNode)
{
	if (m_bVisitBits)
		if (const int64 b = VisitBitOf(_pNode->m_Cell); b >= 0)
		{
			uint64& Word = m_lVisitBits.GetBasePtr()[b >> 6];
			if (!Word)
			{
				if (m_nVisitWords < m_liVisitWords.Len())
					m_liVisitWords.GetBasePtr()[m_nVisitWords++] = uint32(b >> 6);
				else
					m_bVisitWordsOverflow = true;
			}
			Word |= uint64(1) << (b & 63);
			return;
		}
	const int iBucket = HashOf(_pNode->m_Cell);
	CVisitBucket& Bucket = m_lHash.GetBasePtr()[iBucket];
	const int16 Head = Bucket.m_iHead;
	if (Head == -1 && m_nHashUsed < m_liHashUsed.Len())
		m_liHashUsed.GetBasePtr()[m_nHashUsed++] = uint16(iBucket);
	_pNode->m_iHashPrev = -1;
	_pNode->m_iHashNext = Head;
	if (Head != -1)
		m_lNodes.GetBasePtr()[Head].m_iHashPrev = _pNode->m_iNode;
	Bucket.m_iHead = _pNode->m_iNode;
	Bucket.m_HeadCell = _pNode->m_Cell;
}

bool CWBN_SearchInstance::IsVisited(const TVector3Int16& _Cell)
{
	return IsVisitedOwn(_Cell);
}

void CWBN_SearchInstance::AddVisited(CWBN_SearchNode* _pNode)
{
	AddVisitedOwn(_pNode);
}

// A node of the pool, cleared for its move (AllocNode's body, inline for the expansion).
inline CWBN_SearchNode* CWBN_SearchInstance::TakeNode()
{
	if (m_nNodes >= m_lNodes.Len())
		return nullptr;
	CWBN_SearchNode* p = &m_lNodes.GetBasePtr()[m_nNodes];
	p->m_pParent = nullptr;
	p->m_Cell = TVector3Int16(PLACEHOLDER);
	p->m_iNode = int16(m_nNodes);
	p->m_iHashPrev = -1;
	p->m_iHashNext = -1;
	p->m_Flags &= ~0xFFFFFu;
	p->m_Spare = 0;
	p->m_Cost = 0;
	p->m_Estimate = 0;
	m_nNodes++;
	return p;
}

CWBN_SearchNode* CWBN_SearchInstance::AllocNode()
{
	return TakeNode();
}

CWBN_SearchParams* CWBN_SearchInstance::GetParams()
{
	return m_bInUse ? &m_Params : nullptr;
}

CVec3Dfp32 CWBN_SearchInstance::GetCellCenter(const TVector3Int16& _Cell) const
{
	const CVec3Dfp32 p = m_pGrid->GetCellPosition(TVector3Int32(_Cell.x, _Cell.y, _Cell.z));
	const fp32 Half = m_pGrid->UnitsPerCell * 0.5f;
	return p + m_pGrid->Origin + CVec3Dfp32(Half, Half, Half);
}

// ---------------------------------------------------------------------------------
// Starting and running
// ---------------------------------------------------------------------------------
void CWBN_SearchInstance::Search_Create(const CWBN_SearchParams* _pParams)
{
	if (!m_pGrid || !_pParams)
		return;
	m_Open.Init(m_MaxNodes);
	ResetHash();
	m_nNodes = 0;
	// A search that stops before its start node is taken has expanded nothing: the count
	// of the search before is not carried over.
	m_nExpanded = 0;
	m_pFound = nullptr;
	m_Params = *_pParams;
	BindService();
	m_bVisitBits = m_lVisitBits.Len() && m_pGrid->CellGridDim == m_VisitDim;

	CWBN_SearchParams& P = m_Params;
	const CXR_BlockNav_Grid& G = *m_pGrid;
	for (int k = 0; k < 3; k++)
	{
		P.m_Src.k[k] = WBN_CellOf((P.m_SrcPos.k[k] - G.Origin.k[k]) * G.CellsPerUnit);
		P.m_Dst.k[k] = WBN_CellOf((P.m_DstPos.k[k] - G.Origin.k[k]) * G.CellsPerUnit);
	}
	const fp32 Wide = std::max(0.0f, fp32(std::max(P.m_WidthX, P.m_WidthY)) - G.UnitsPerCell) * G.CellsPerUnit;
	P.m_CellRadius = int16(WBN_CeilTol(fp64(Wide * 0.5f)));
	P.m_CellHeight = int16(WBN_CeilTol(fp64(fp32(P.m_Height) * G.CellsPerUnit)));
	P.m_CellStandHeight = int16(WBN_CeilTol(fp64(fp32(P.m_StandHeight) * G.CellsPerUnit)));
	const int R = P.m_CellRadius, H = P.m_CellHeight;

	if (m_pBlockNav->IsOutsideGridImpl(P.m_Src, R, H))
	{
		m_Status = WBN_SEARCH_STARTOUTSIDE;
		return;
	}
	if (m_pBlockNav->IsOutsideGridImpl(P.m_Dst, R, H))
	{
		m_Status = WBN_SEARCH_DESTOUTSIDE;
		return;
	}
	if (!m_pBlockNav->IsTraversableImpl(P.m_Dst, R, H, 0, 0, 0))
	{
		if (!P.m_bSearchNearDst)
		{
			ConsoleWrite("Search_Create cannot reach destination");
			m_Status = WBN_SEARCH_DESTBLOCKED;
			return;
		}
		// The nearest cell around the destination that holds the body, ring by ring.
		static const int s_lOffsets[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
		const int n = int(std::min(Wide * 2.0f, 32767.0f));
		bool bFound = false;
		for (int d = 1; d <= n && !bFound; d++)
			for (int i = 0; i < 8 && !bFound; i++)
			{
				const TVector3Int16 c(int16(P.m_Dst.x + s_lOffsets[i][0] * d), int16(P.m_Dst.y + s_lOffsets[i][1] * d), P.m_Dst.z);
				if (m_pBlockNav->IsTraversableImpl(c, R, H, 0, 0, 0))
				{
					P.m_Dst = c;
					bFound = true;
				}
			}
	}
	m_Status = m_pBlockNav->IsTraversableImpl(P.m_Src, R, H, 0, 0, 0) ? WBN_SEARCH_NOPATH : WBN_SEARCH_STARTBLOCKED;

	CWBN_SearchNode* pStart = AllocNode();
	if (!pStart)
	{
		m_Status = WBN_SEARCH_OUTOFNODES;
		return;
	}
	pStart->m_Cost = 0;
	pStart->m_Estimate = Estimate(P.m_Dst.x - P.m_Src.x, P.m_Dst.y - P.m_Src.y, P.m_Dst.z - P.m_Src.z);
	pStart->m_Cell = P.m_Src;
	if (!m_pBlockNav->IsOnGroundImpl(P.m_Src, R))
		pStart->SetMoveFlags(WBN_MOVE_AIRBORNE);
	m_pLastNode = pStart;
	AddVisited(pStart);
	m_Open.Push(pStart);
	m_nExpanded = 0;
}

int CWBN_SearchInstance::Search_Execute(int* _pNodeBudget, int _ExpansionLimit, int _Tolerance)
{
	if (m_pFound)
		return WBN_SEARCH_FOUND;
	if (!m_pGrid || !m_pBlockNav)
		return WBN_SEARCH_NOGRID;
	int nDummy = 2;
	int& Budget = _pNodeBudget ? *_pNodeBudget : nDummy;
	if (Budget < 2)
		Budget = 2;
	CWBN_SearchNode* pNode = m_Open.Pop();
	if (!pNode)
		return m_Status;
	const TVector3Int16& Dst = m_Params.m_Dst;
	// Whether PushChildren would take ExpandStandard, all but the node's own state, asked
	// once a slice: no expansion changes it.
	const bool bStandard = IsStandardExpansion();
	const TVector3Int32& Dim = m_pGrid->CellGridDim;
	const CStandardBounds Bounds(Dim);
	for (;;)
	{
		if (std::abs(pNode->m_Cell.x - Dst.x) <= _Tolerance && std::abs(pNode->m_Cell.y - Dst.y) <= _Tolerance &&
			std::abs(pNode->m_Cell.z - Dst.z) <= _Tolerance)
		{
			m_pFound = pNode;
			return WBN_SEARCH_FOUND;
		}
		if (bStandard && !(pNode->GetMoveFlags() & WBN_MOVE_AIRBORNE) && pNode->m_Cell.x >= 1 && pNode->m_Cell.x <= Dim.x - 2 &&
			pNode->m_Cell.y >= 1 && pNode->m_Cell.y <= Dim.y - 2)
			ExpandStandard(pNode, Bounds);
		else
			PushChildren(pNode);
		Budget--;
		m_nExpanded++;
		if (_ExpansionLimit > 0 && m_nExpanded > _ExpansionLimit)
			return WBN_SEARCH_NOPATH;
		if (Budget <= 0)
			return WBN_SEARCH_INPROGRESS;
		m_pLastNode = pNode;
		pNode = m_Open.Pop();
		if (!pNode)
			return m_Status;
		if (m_Status == WBN_SEARCH_STARTBLOCKED)
			m_Status = WBN_SEARCH_NOPATH;
	}
}

// The bounds and the visited cells first, inline: most moves end there.
inline int CWBN_SearchInstance::PushNode(CWBN_SearchNode* _pParent, int _dx, int _dy, int _dq, int _Flags, const int16* _pMove,
	int _ExtraCost, CLevelBlocks* _pLevel)
{
	const int q = _pParent->m_Cell.z * 4 + _pParent->GetSubHeight() + _dq;
	const TVector3Int16 c(int16(_pParent->m_Cell.x + _dx), int16(_pParent->m_Cell.y + _dy), int16(q >> 2));
	const int R = m_Params.m_CellRadius, H = m_Params.m_CellHeight;
	CWorld_BlockNav_Impl* pImpl = (m_pImpl && static_cast<CWorld_BlockNav*>(m_pImpl) == m_pBlockNav) ? m_pImpl : nullptr;
	if (pImpl ? pImpl->InlineIsOutsideGrid(c, R, H) : m_pBlockNav->IsOutsideGridImpl(c, R, H))
		return 5;
	if (m_bOwnVisited ? IsVisitedOwn(c) : IsVisited(c))
		return 3;
	return PushNodeTested(_pParent, c, q, _dx, _dy, _Flags, _pMove, _ExtraCost, _pLevel, pImpl);
}

namespace
{
// The level moves of a node in the order the expansion tries them, with what each
// needs of the node's 3 x 3 at a level (bit 3 (dy + 1) + dx + 1 for the cell (dx, dy)
// from it): the new cell and, for a step along x (y), the one beside it toward the
// node along x (y). A step-up also needs the block over the node.
class CLevelMove
{
public:
	int8 m_dx, m_dy;
	uint16 m_Need;
	uint16 m_Cell; // the new cell's bit
	uint8 m_iStep; // its step cost's index, 3 (dy + 1) + dx + 1
};
constexpr uint16 AroundBit(int _i, int _j)
{
	return uint16(1u << (3 * (_j + 1) + _i + 1));
}
constexpr CLevelMove LevelMove(int _dx, int _dy)
{
	return CLevelMove {int8(_dx), int8(_dy),
		uint16(AroundBit(_dx, _dy) | (_dx ? AroundBit(0, _dy) : 0u) | (_dy ? AroundBit(_dx, 0) : 0u)), AroundBit(_dx, _dy),
		uint8(3 * (_dy + 1) + _dx + 1)};
}
constexpr CLevelMove s_lLevelMoves[8] = {LevelMove(-1, -1), LevelMove(-1, 0), LevelMove(-1, 1), LevelMove(0, 1), LevelMove(1, 1),
	LevelMove(1, 0), LevelMove(1, -1), LevelMove(0, -1)};
constexpr uint16 s_OverNode = AroundBit(0, 0);

// For a 3 x 3 of visited bits, the moves (bit i: s_lLevelMoves[i]) whose cell is not
// visited.
struct CUnvisitedMoves
{
	uint8 m_l[512];
	constexpr CUnvisitedMoves() : m_l {}
	{
		for (int v = 0; v < 512; v++)
		{
			int m = 0;
			for (int i = 0; i < 8; i++)
				if (!(v & s_lLevelMoves[i].m_Cell))
					m |= 1 << i;
			m_l[v] = uint8(m);
		}
	}
};
constexpr CUnvisitedMoves s_UnvisitedMoves;
} // namespace

// The expansion of a grounded node of the standard body (r = 1, h = 4) on a grid with
// tile facts, by an instance of this class, the node's 3 x 3 lying inside the grid:
// PushNode's level moves and step-ups with every test made as PushNode and
// PushNodeTested make it, in the same order for each move (so that the grid's caches
// see the same reads), without the questions those answer the same way for every
// such move. With the visited cells as bits the level's moves whose cells were visited
// are left out at once (the expansion's own pushes never land on another move's
// cell).
inline bool CWBN_SearchInstance::IsStandardExpansion() const
{
	return m_bOwnVisited && m_pImpl && static_cast<CWorld_BlockNav*>(m_pImpl) == m_pBlockNav && m_Params.m_CellRadius == 1 &&
		   m_Params.m_CellHeight == 4 && m_pGrid && m_pGrid->m_bOwnLookup && m_pImpl->m_pGrid == m_pGrid && m_pImpl->HasStandardFacts();
}

CWBN_SearchInstance::CStandardBounds::CStandardBounds(const TVector3Int32& _Dim)
	: m_xMax(_Dim.x - 2), m_yMax(_Dim.y - 2), m_zMax(_Dim.z - 4), m_xInside(std::min(_Dim.x - 3, 32766)),
	  m_yInside(std::min(_Dim.y - 3, 32766)), m_zInside(std::min(_Dim.z - 4, 32767))
{
}

void CWBN_SearchInstance::ExpandStandard(CWBN_SearchNode* _pNode, const CStandardBounds& _Bounds)
{
	static const int s_lExtraCost[3] = {0, 4, 64};
	CWorld_BlockNav_Impl& Impl = *m_pImpl;
	const int xMax = _Bounds.m_xMax, yMax = _Bounds.m_yMax, zMax = _Bounds.m_zMax;
	const int x = _pNode->m_Cell.x, y = _pNode->m_Cell.y;
	const int q0 = _pNode->m_Cell.z * 4 + _pNode->GetSubHeight();
	// Every move of the node stays inside when its 3 x 3 and two cells up do (and their
	// coordinates fit 16 bits).
	const bool bInside =
		x >= 2 && x <= _Bounds.m_xInside && y >= 2 && y <= _Bounds.m_yInside && q0 >= 0 && (q0 >> 2) + 2 <= _Bounds.m_zInside;
	const bool bChain = (_pNode->GetMoveFlags() & WBN_MOVE_CHAIN) != 0;
	const TVector3Int16& Dst = m_Params.m_Dst;
	const int ParentCost = _pNode->m_Cost;
	uint32 lFree[3] = {0, 0, 0};
	uint32 Read = 0;

	// A move of the standard body found clear to the cell _c at _q quarter cells, k
	// cells up: taken as PushNodeTested takes it. False when the pool is exhausted.
	auto Take = [&](const CLevelMove& _Move, const TVector3Int16& _c, int _q, int _k) {
		if (m_nNodes >= m_lNodes.Len())
		{
			m_Status = WBN_SEARCH_OUTOFNODES;
			return;
		}
		// TakeNode's node, each field written once; no direction and no speed.
		CWBN_SearchNode* pNode = &m_lNodes.GetBasePtr()[m_nNodes];
		pNode->m_iNode = int16(m_nNodes);
		m_nNodes++;
		pNode->m_iHashPrev = -1;
		pNode->m_iHashNext = -1;
		pNode->m_Spare = 0;
		int Cost = s_lStepCost[_Move.m_iStep];
		int MoveFlags = 0;
		const int Ground = Impl.StandardGround(_c.x, _c.y, _c.z);
		if (Ground & 16)
			Cost += 4 * (Ground & 15); // the edge penalty, unsupported columns of the 3 x 3
		else
		{
			MoveFlags = WBN_MOVE_AIRBORNE;
			if (bChain)
			{
				MoveFlags |= WBN_MOVE_CHAIN;
				Cost *= 3;
			}
		}
		pNode->m_Estimate = Estimate(Dst.x - _c.x, Dst.y - _c.y, 0);
		pNode->m_pParent = _pNode;
		pNode->m_Flags = (pNode->m_Flags & ~0xFFFFFu) | (uint32(MoveFlags) << 16) | (uint32(_q & 3) << 12);
		pNode->m_Cost = Saturate16(int64(ParentCost) + s_lExtraCost[_k] + Cost);
		pNode->m_Cell = _c;
		m_Open.PushInline(pNode);
		AddVisitedOwn(pNode);
	};

	uint32 Moves = m_bVisitBits ? s_UnvisitedMoves.m_l[VisitedAround(x, y, _pNode->m_Cell.z)] : 0xFFu;
	while (Moves)
	{
		const CLevelMove& Move = s_lLevelMoves[__builtin_ctz(Moves)];
		Moves &= Moves - 1;
		const int cx = x + Move.m_dx, cy = y + Move.m_dy;
		if (!bInside && !(cx >= 1 && cx <= xMax && cy >= 1 && cy <= yMax))
			continue;
		TVector3Int16 c(int16(cx), int16(cy), int16(q0 >> 2));
		if (!m_bVisitBits && IsVisitedOwn(c))
			continue;
		if (!(Read & 1))
		{
			Read |= 1;
			lFree[0] = Impl.StandardBlocks3x3(x, y, c.z);
		}
		if ((lFree[0] & Move.m_Need) == Move.m_Need)
		{
			Take(Move, c, q0, 0);
			continue;
		}
		// Blocked: one cell higher, then two.
		for (int k = 1; k < 3; k++)
		{
			const int q = q0 + 4 * k;
			c.z = int16(q >> 2);
			if (!bInside && !(c.z >= 0 && c.z <= zMax))
				break;
			if (IsVisitedOwn(c))
				break;
			if (!(Read & (1u << k)))
			{
				Read |= 1u << k;
				lFree[k] = Impl.StandardBlocks3x3(x, y, c.z);
			}
			const uint32 Need = Move.m_Need | s_OverNode;
			if ((lFree[k] & Need) == Need)
			{
				Take(Move, c, q, k);
				break;
			}
		}
	}
}

void CWBN_SearchInstance::PushChildren(CWBN_SearchNode* _pNode)
{
	static const int s_lDirs[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
	const int16 Still[3] = {0, 0, 0};
	if (!(_pNode->GetMoveFlags() & WBN_MOVE_AIRBORNE))
	{
		CLevelBlocks Level;
		CLevelBlocks* pLevel = nullptr;
		if (m_pImpl && static_cast<CWorld_BlockNav*>(m_pImpl) == m_pBlockNav && m_Params.m_CellRadius == 1 &&
			m_Params.m_CellHeight == 4 && m_pGrid->m_bOwnLookup)
		{
			Level.m_Centre = _pNode->m_Cell;
			Level.m_bFacts = m_pImpl->m_pGrid == m_pGrid && m_pImpl->HasStandardFacts();
			pLevel = &Level;
			if (Level.m_bFacts && m_bOwnVisited)
			{
				// PushNode's bounds (for r = 1, h = 4) and visited tests with the grid's size
				// read once, then the rest of the move.
				const TVector3Int32& Dim = m_pImpl->m_pGrid->CellGridDim;
				const int xMax = Dim.x - 2, yMax = Dim.y - 2, zMax = Dim.z - 4;
				const int x = _pNode->m_Cell.x, y = _pNode->m_Cell.y;
				const int q0 = _pNode->m_Cell.z * 4 + _pNode->GetSubHeight();
				// Every move of the node stays inside when its 3 x 3 and two cells up do (and
				// their coordinates fit 16 bits).
				const bool bInside = x >= 2 && x <= std::min(xMax - 1, 32766) && y >= 2 && y <= std::min(yMax - 1, 32766) && q0 >= 0 &&
									 (q0 >> 2) + 2 <= std::min(zMax, 32767);
				if (x >= 1 && x <= xMax && y >= 1 && y <= yMax)
				{
					ExpandStandard(_pNode, CStandardBounds(Dim));
					return;
				}
				auto Push = [&](int _dx, int _dy, int _dq, int _ExtraCost) {
					const int q = q0 + _dq;
					const TVector3Int16 c(int16(x + _dx), int16(y + _dy), int16(q >> 2));
					if (!bInside && !(c.x >= 1 && c.x <= xMax && c.y >= 1 && c.y <= yMax && c.z >= 0 && c.z <= zMax))
						return 5;
					if (IsVisitedOwn(c))
						return 3;
					return PushNodeTested(_pNode, c, q, _dx, _dy, 0, Still, _ExtraCost, &Level, m_pImpl);
				};
				for (const auto& d : s_lDirs)
					if (Push(d[0], d[1], 0, 0) == 4 && Push(d[0], d[1], 4, 4) == 4)
						Push(d[0], d[1], 8, 64);
				return;
			}
		}
		for (const auto& d : s_lDirs)
			if (PushNode(_pNode, d[0], d[1], 0, 0, Still, 0, pLevel) == 4 && PushNode(_pNode, d[0], d[1], 4, 0, Still, 4, pLevel) == 4)
				PushNode(_pNode, d[0], d[1], 8, 0, Still, 64, pLevel);
		return;
	}
	const int v = _pNode->GetSpeed();
	const int16 Fall[3] = {0, 0, int16(v - 4)};
	if (!(_pNode->m_Flags & 0xF) && v >= -4)
	{
		// A straight fall; when something is below, go on in the parent's direction.
		if (PushNode(_pNode, 0, 0, -4, 0, Fall, 0) == 4 && _pNode->m_pParent)
		{
			const int16 Keep[3] = {0, 0, int16(v)};
			PushNode(_pNode, _pNode->m_Cell.x - _pNode->m_pParent->m_Cell.x, _pNode->m_Cell.y - _pNode->m_pParent->m_Cell.y, 0,
				0, Keep, 16);
		}
		return;
	}
	const int dx = _pNode->GetDirX(), dy = _pNode->GetDirY();
	const int16 Fly[3] = {int16(dx), int16(dy), int16(v - 1)};
	for (int o = 4; o <= 16; o += 4)
	{
		if (PushNode(_pNode, dx, dy, o + v - 4, 0, Fly, 1) != 4)
			break;
		if (v >= -o)
			PushNode(_pNode, 0, 0, -4, 0, Fall, 1);
	}
}

int CWBN_SearchInstance::PushNodeTested(CWBN_SearchNode* _pParent, const TVector3Int16& _c, int _q, int _dx, int _dy, int _Flags,
	const int16* _pMove, int _ExtraCost, CLevelBlocks* _pLevel, CWorld_BlockNav_Impl* _pImpl)
{
	const TVector3Int16 c = _c;
	const int q = _q;
	const int R = m_Params.m_CellRadius, H = m_Params.m_CellHeight;
	CWorld_BlockNav_Impl* pImpl = _pImpl;
	const int dz = _pParent->m_Cell.z - c.z;
	if (_pLevel && pImpl && dz <= 0 && dz >= -2 && _dx >= -1 && _dx <= 1 && _dy >= -1 && _dy <= 1 &&
		_pLevel->m_Centre == _pParent->m_Cell)
	{
		// The standard body's level step or step-up (see InlineIsTraversable and
		// IsStepClear) at level k = -dz: for a step-up the block over the node, then for
		// every move the block at the new cell and, for a step along x (y), the block
		// beside it toward the node along x (y); all among the node's 3 x 3 at level k.
		const int k = -dz;
		const int x = _pParent->m_Cell.x, y = _pParent->m_Cell.y, z = c.z;
		if (_pLevel->m_bFacts && !(_pLevel->m_ReadLevels & (1u << k)) &&
			!(x >= 1 && x <= pImpl->m_pGrid->CellGridDim.x - 2 && y >= 1 && y <= pImpl->m_pGrid->CellGridDim.y - 2))
			_pLevel->m_bFacts = false; // a node at the grid's border (its body was another's): read as below
		if (!(_pLevel->m_ReadLevels & (1u << k)) && _pLevel->m_bFacts)
		{
			// The whole level from the tile facts: the node and its 3 x 3 neighbours lie
			// inside the grid.
			_pLevel->m_ReadLevels |= 1u << k;
			_pLevel->m_lKnown[k] = 0x1FF;
			_pLevel->m_lFree[k] = pImpl->StandardBlocks3x3(x, y, z);
		}
		if (!(_pLevel->m_ReadLevels & (1u << k)))
		{
			_pLevel->m_ReadLevels |= 1u << k;
			// Row by row, each from the tile holding it (where it lies in one).
			for (int j = 0; j < 3; j++)
				if (const CXR_BlockNav_TileCacheEntry* pTile = m_pGrid->GetTileOfBoxFast(x - 1, y - 1 + j, z, x + 1, y - 1 + j, z))
				{
					const uint32 Traversable = (pTile->GetPlaneRow(1, (y - 1 + j) & 15, z & 15) >> ((x - 1) & 15)) & 7;
					_pLevel->m_lKnown[k] |= Traversable << (3 * j);
					_pLevel->m_lFree[k] |= Traversable << (3 * j);
				}
		}
		if (_pLevel->m_bFacts)
		{
			// Every block of the level is known: the move's blocks as one mask.
			auto Bit = [](int _i, int _j) { return 1u << (3 * (_j + 1) + _i + 1); };
			const uint32 Need = Bit(_dx, _dy) | (_dx ? Bit(0, _dy) : 0u) | (_dy ? Bit(_dx, 0) : 0u) | (k ? Bit(0, 0) : 0u);
			if ((_pLevel->m_lFree[k] & Need) != Need)
				return 4;
		}
		else
		{
		auto IsFree = [&](int _i, int _j) {
			const uint32 Bit = 1u << (3 * (_j + 1) + _i + 1);
			if (!(_pLevel->m_lKnown[k] & Bit))
			{
				_pLevel->m_lKnown[k] |= Bit;
				if (pImpl->IsBlockFree(x + _i, y + _j, z))
					_pLevel->m_lFree[k] |= Bit;
			}
			return (_pLevel->m_lFree[k] & Bit) != 0;
		};
		if ((k && !IsFree(0, 0)) || !IsFree(_dx, _dy) || (_dx && !IsFree(0, _dy)) || (_dy && !IsFree(_dx, 0)))
			return 4;
		}
	}
	else if (!(pImpl ? pImpl->InlineIsTraversable(c, R, H, -_dx, -_dy, dz)
					 : m_pBlockNav->IsTraversableImpl(c, R, H, -_dx, -_dy, dz)))
		return 4;
	CWBN_SearchNode* pNode = AllocNode();
	if (!pNode)
	{
		m_Status = WBN_SEARCH_OUTOFNODES;
		return 2;
	}
	pNode->SetDir(_pMove[0], _pMove[1]);
	pNode->SetSpeed(_pMove[2]);
	const int v = _pMove[2];
	if (v < -24)
		return 1;

	int Cost = (_dx >= -1 && _dx <= 1 && _dy >= -1 && _dy <= 1) ? s_lStepCost[3 * (_dy + 1) + _dx + 1] : StepCost(_dx, _dy);
	if (v < -8)
		Cost -= 8 * v + 64;
	int MoveFlags = _Flags & 0xF;
	int Count = 0;
	bool bOnGround;
	if (pImpl && R == 1 && H >= 1 && pImpl->HasStandardFacts())
	{
		// The cell lies inside the grid (R = 1, H >= 1): its ground test from the facts.
		const int Ground = pImpl->StandardGround(c.x, c.y, c.z);
		Count = Ground & 15;
		bOnGround = (Ground & 16) != 0;
	}
	else
		bOnGround = pImpl ? pImpl->InlineIsOnGround_2(c, R, &Count) : m_pBlockNav->IsOnGroundImpl_2(c, R, &Count);
	if (bOnGround)
	{
		// The edge penalty: unsupported footprint columns, scaled to the standard body.
		const fp32 Unsupported = R == 1 ? fp32(Count) : fp32(Count) * 9.0f / fp32((2 * R + 1) * (2 * R + 1));
		Cost = int(fp32(Cost) + 4.0f * Unsupported);
	}
	else
	{
		MoveFlags |= WBN_MOVE_AIRBORNE;
		if ((_pParent->GetMoveFlags() & WBN_MOVE_CHAIN) || (_Flags & WBN_MOVE_CHAIN))
		{
			MoveFlags |= WBN_MOVE_CHAIN;
			Cost *= 3;
		}
	}
	const TVector3Int16& Dst = m_Params.m_Dst;
	pNode->m_Estimate = Estimate(Dst.x - c.x, Dst.y - c.y, 0);
	pNode->m_pParent = _pParent;
	pNode->SetMoveFlags(MoveFlags);
	pNode->m_Cost = Saturate16(int64(_pParent->m_Cost) + _ExtraCost + Cost);
	pNode->m_Cell = c;
	pNode->SetSubHeight(q & 3);
	m_Open.Push(pNode);
	if (m_bOwnVisited)
		AddVisitedOwn(pNode);
	else
		AddVisited(pNode);
	return 0;
}

// ---------------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------------
void CWBN_SearchInstance::BuildResult(CWBN_SearchResult* _pResult, CWBN_SearchNode* _pNode, bool _bPartial)
{
	_pResult->Build(_pNode, this, _bPartial);
}

bool CWBN_SearchInstance::GetResult(CWBN_SearchResult* _pResult, bool _bAllowPartial)
{
	if (!m_pGrid || !_pResult)
		return false;
	if (m_pFound)
	{
		BuildResult(_pResult, m_pFound, false);
		return true;
	}
	if (!_bAllowPartial)
		return false;

	const TVector3Int16& Src = m_Params.m_Src;
	const TVector3Int16& Dst = m_Params.m_Dst;
	// Far enough from the start to be worth walking: more than 32 cells.
	auto IsFar = [&](const CWBN_SearchNode* _p) { return DistSqr(_p->m_Cell, Src) > 1024; };
	CWBN_SearchNode* pBest = m_Open.Pop();
	if (pBest)
		m_Open.Push(pBest);
	if (pBest && IsFar(pBest))
	{
		BuildResult(_pResult, pBest, true);
		return false;
	}
	if (m_pLastNode && IsFar(m_pLastNode))
	{
		BuildResult(_pResult, m_pLastNode, true);
		return false;
	}
	CWBN_SearchNode* pNearest = nullptr;
	CWBN_SearchNode* pLastTaken = nullptr;
	int64 NearestSqr = 32767;
	const int Stride = m_nNodes / 128 + 1;
	for (int i = m_nNodes - 1; i >= 0; i -= Stride)
	{
		CWBN_SearchNode* p = &m_lNodes[i];
		if (p->m_Cell.x == PLACEHOLDER && p->m_Cell.y == PLACEHOLDER && p->m_Cell.z == PLACEHOLDER)
			continue;
		if (!pLastTaken)
			pLastTaken = p;
		if (IsFar(p))
		{
			BuildResult(_pResult, p, true);
			return false;
		}
		const int64 d = DistSqr(p->m_Cell, Dst);
		if (d > 0 && d < NearestSqr)
		{
			NearestSqr = d;
			pNearest = p;
		}
	}
	if (!pNearest)
		pNearest = pLastTaken;
	if (pNearest)
		BuildResult(_pResult, pNearest, true);
	return false;
}

// ---------------------------------------------------------------------------------
// Debug drawing
// ---------------------------------------------------------------------------------
void CWBN_SearchInstance::RenderNode(CRenderContext* _pRC, CWBN_SearchNode* _pNode)
{
	if (!_pRC || !_pNode || !_pNode->m_pParent || !m_pGrid)
		return;
	const int f = _pNode->GetMoveFlags();
	const uint32 Color = (f & WBN_MOVE_JUMP) ? 0xFF007F00u : (f & WBN_MOVE_AIRBORNE) ? 0xFF7F7F00u : 0xFF7F0000u;
	_pRC->Render_Wire(GetCellCenter(_pNode->m_pParent->m_Cell), GetCellCenter(_pNode->m_Cell), CPixel32(Color));
}

void CWBN_SearchInstance::RenderNodes(CRenderContext* _pRC)
{
	if (m_pFound)
	{
		for (CWBN_SearchNode* p = m_pFound; p; p = p->m_pParent)
			RenderNode(_pRC, p);
		return;
	}
	for (int i = 0; i < m_nNodes; i++)
		RenderNode(_pRC, &m_lNodes[i]);
}
