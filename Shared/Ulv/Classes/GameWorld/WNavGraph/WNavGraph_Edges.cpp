// Edge construction of the navigation-graph builder: near pairs first, the remaining
// candidates nearest first unless the graph already leads there, then the culling of
// edges that a cheaper detour makes unnecessary. The small searches over the
// construction graph run on a pool of 64 nodes and a heap of their pointers.
#include "WNavGraph.h"

#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "XRNavGraph.h"

#include <algorithm>
#include <cstring>

namespace
{
fp64 SecondsSince(int64 _Start)
{
	const fp64 Freq = fp64(MRTC_GetSystemInfo().m_CPUFrequency64);
	return fp64(MRTC_SystemInfo::OS_Clock() - _Start) / (Freq > 0.0 ? Freq : 1.0);
}

// Squared distance in whole cells, not in the sixteenths that DistanceCost uses.
int64 DistSqr(const TVector3Int16& _a, const TVector3Int16& _b)
{
	const int64 dx = _a.x - _b.x, dy = _a.y - _b.y, dz = _a.z - _b.z;
	return dx * dx + dy * dy + dz * dz;
}
} // namespace

// ---------------------------------------------------------------------------------
// CConstructionSearchQueue
// ---------------------------------------------------------------------------------
CXR_NavGraph_Builder::CConstructionSearchQueue::CConstructionSearchQueue(int _Order, int _Capacity)
	: m_Order(_Order), m_nEntries(0), m_Capacity(std::max(_Capacity, 0))
{
	// One slot more than the capacity, because entries start at 1; the parent of slot i is then i
	// >> 1 and its children are 2 * i and 2 * i + 1. The queue stores pointers and does not own
	// the nodes.
	m_lpStorage.SetLen(m_Capacity + 1);
	m_ppEntries = m_lpStorage.GetBasePtr();
	std::memset(m_ppEntries, 0, sizeof(CConstructionSearchNode*) * size_t(m_Capacity + 1));
}

// Opens a hole at the end and moves it up past every parent the new node comes before, then fills
// it. Equal keys do not move, and a full queue answers false without change.
bool CXR_NavGraph_Builder::CConstructionSearchQueue::Push(CConstructionSearchNode* _pNode)
{
	if (m_nEntries >= m_Capacity)
		return false;
	int i = ++m_nEntries;
	while (i > 1 && Before(_pNode, m_ppEntries[i >> 1]))
	{
		m_ppEntries[i] = m_ppEntries[i >> 1];
		i >>= 1;
	}
	m_ppEntries[i] = _pNode;
	return true;
}

CXR_NavGraph_Builder::CConstructionSearchNode* CXR_NavGraph_Builder::CConstructionSearchQueue::Pop()
{
	if (!m_nEntries)
		return nullptr;
	CConstructionSearchNode* pTop = m_ppEntries[1];
	// The last entry fills the gap left by the top: the hole sinks from slot 1, taking the better
	// child each time, until that entry belongs there.
	CConstructionSearchNode* pLast = m_ppEntries[m_nEntries];
	m_ppEntries[m_nEntries--] = nullptr;
	// The popped node was the last one, so there is nothing to move down.
	if (!m_nEntries)
		return pTop;
	int i = 1;
	for (;;)
	{
		int c = 2 * i;
		if (c > m_nEntries)
			break;
		if (c + 1 <= m_nEntries && Before(m_ppEntries[c + 1], m_ppEntries[c]))
			c++;
		if (!Before(m_ppEntries[c], pLast))
			break;
		m_ppEntries[i] = m_ppEntries[c];
		i = c;
	}
	m_ppEntries[i] = pLast;
	return pTop;
}

// ---------------------------------------------------------------------------------
// The grid tests of a pair
// ---------------------------------------------------------------------------------
int32 CXR_NavGraph_Builder::CNB_Pathfinder::DirectCost(const TVector3Int16& _p, const TVector3Int16& _q)
{
	if (!m_pBlockNav)
		return 0;
	// An answer of 0 means there is no straight ground path. Different cells are at least 16 apart
	// in cost, so a real cost cannot be mistaken for it.
	if (!m_pBlockNav->GroundTraversableImpl(_p, _q, m_Radius, m_Height, 1, 1, nullptr))
		return 0;
	return DistanceCost(_p, _q);
}

// Searches from _p to _q within a bounded distance. It answers 0 for no path, 1 for a path on the
// ground throughout and 2 for one with a jump or airborne part; _Cost is set for 1 and 2 and is 0
// otherwise.
int32 CXR_NavGraph_Builder::CNB_Pathfinder::EdgeSearch(const TVector3Int16& _p, const TVector3Int16& _q, int _a, int _b,
	int _c, int _Countdown, int32& _Cost)
{
	_Cost = 0;
	if (!m_pBlockNav)
		return 0;
	ResetSearch(_p, _q);
	CWBN_SearchNode* pNode = AllocNode();
	if (!pNode)
		return 0;
	// A start above the ground is marked airborne, and since the path check walks back to the
	// start, each path found from it then answers 2.
	if (!m_pBlockNav->IsOnGroundImpl(_p, m_Radius))
		pNode->SetMoveFlags(WBN_MOVE_AIRBORNE);
	pNode->m_Estimate = uint16(DistanceCost(_p, _q));
	pNode->m_Cost = 0;
	pNode->m_Cell = _p;
	// Calls the base method directly, because the override ignores the first node of the pool.
	CWBN_SearchInstance::AddVisited(pNode);

	const int64 a2 = int64(_a) * _a, b2 = int64(_b) * _b, c2 = int64(_c) * _c;
	// The countdown lives in four bits, so a spacing of 32 is held to 15.
	const int Countdown = std::min(_Countdown, 15);
	// A straight line of a cells costs 16 * a, so this allows four times that: 4032 for a = 63.
	const uint32 CostLimit = uint32(64 * _a);
	// At spacing 32, 63 is below 80, so jumps and falls can extend the reach. From spacing 49 on a
	// covers b and c, no marks are set and a alone limits the search.
	const bool bExtended = _a < std::max(_b, _c);
	struct CModeReset
	{
		CNB_Pathfinder* m_pThis;
		// Puts the mode back on every way out of the function, an exception included.
		~CModeReset() { m_pThis->m_Mode = 0; }
	} ModeReset {this};
	m_Mode = 2;
	auto MarkB = [](const CWBN_SearchNode* _pN) { return (_pN->m_Flags & EDGEMARK_B) != 0; };
	auto MarkC = [](const CWBN_SearchNode* _pN) { return (_pN->m_Spare & SPARE_MARKC) != 0; };
	auto SetCountdown = [](CWBN_SearchNode* _pN, int _v) {
		_pN->m_Spare = uint8((_pN->m_Spare & ~SPARE_COUNTDOWN) | (_v & SPARE_COUNTDOWN));
	};
	// The start node is handled directly and never enters the open list; every later node comes
	// from there.
	for (; pNode; pNode = m_Open.Pop())
	{
		// The goal is tested before the cost limit, so a goal already in the open list is accepted
		// even when its key is over the limit.
		if (pNode->m_Cell == _q)
		{
			m_Mode = 0;
			_Cost = int32(pNode->GetKey());
			for (const CWBN_SearchNode* p = pNode; p; p = p->m_pParent)
				if (p->GetMoveFlags() & (WBN_MOVE_AIRBORNE | WBN_MOVE_JUMP))
					return 2;
			return 1;
		}
		if (pNode->GetKey() >= CostLimit)
			continue;
		// A jump earns the node reach b and a fall earns reach c, and airborne nodes renew the
		// countdown. After landing, each ground step inherits the mark and counts down by one:
		// with 15, the first fifteen ground nodes keep the longer reach and the sixteenth is back
		// to a.
		if (bExtended)
		{
			const int f = pNode->GetMoveFlags();
			const CWBN_SearchNode* pParent = pNode->m_pParent;
			if (f & WBN_MOVE_JUMP)
			{
				pNode->m_Flags |= EDGEMARK_B;
				SetCountdown(pNode, Countdown);
			}
			else if (f & WBN_MOVE_AIRBORNE)
			{
				SetCountdown(pNode, Countdown);
				if (pParent && MarkB(pParent))
					pNode->m_Flags |= EDGEMARK_B;
				else
					pNode->m_Spare |= SPARE_MARKC;
			}
			else if (pParent && (pParent->m_Spare & SPARE_COUNTDOWN) > 0)
			{
				if (MarkB(pParent))
					pNode->m_Flags |= EDGEMARK_B;
				else if (MarkC(pParent))
					pNode->m_Spare |= SPARE_MARKC;
				SetCountdown(pNode, (pParent->m_Spare & SPARE_COUNTDOWN) - 1);
			}
		}
		// The reach is measured from the start cell. At spacing 32 a node 70 cells away (4900)
		// expands with mark B (6400), but not with mark C (3136) or unmarked (3969).
		const int64 r2 = MarkB(pNode) ? b2 : MarkC(pNode) ? c2 : a2;
		if (DistSqr(_p, pNode->m_Cell) < r2)
			PushChildren(pNode);
	}
	m_Mode = 0;
	return 0;
}

// ---------------------------------------------------------------------------------
// Searches over the construction graph
// ---------------------------------------------------------------------------------
bool CXR_NavGraph_Builder::HasEdgePathStepLimit(int16 _iA, int16 _iB)
{
	if (!IsNode(_iA) || !IsNode(_iB) || m_lConstructionNodes[_iA].m_nOut == 0)
		return false;
	const TVector3Int16 PosB = m_lConstructionNodes[_iB].m_Pos;
	const int Limit = 2 * ManhattanDistance(m_lConstructionNodes[_iA].m_Pos, PosB);
	CConstructionSearchNode lPool[SEARCHPOOL];
	int nPool = 1;
	lPool[0].m_iNode = _iA;
	lPool[0].m_H = ManhattanDistance(m_lConstructionNodes[_iA].m_Pos, PosB);
	lPool[0].m_G = 0;
	CConstructionSearchQueue Queue(0, SEARCHPOOL);
	for (CConstructionSearchNode* pCur = &lPool[0]; pCur; pCur = Queue.Pop())
	{
		if (pCur->m_iNode == _iB)
			return true;
		const CConstructionNode& Node = m_lConstructionNodes[pCur->m_iNode];
		for (int k = 0; k < Node.m_nOut; k++)
		{
			const int32 e = Node.m_liOut[k];
			if (!IsEdge(e))
			{
				LogToSystemLog(CStr("(NavGraph::HasEdgePathStepLimit) Warning: Invalid edge! (%d, %d, %d)", int(e), k,
					int(pCur->m_iNode)));
				continue;
			}
			const int16 t = m_lConstructionEdges[e].m_iTo;
			if (t == pCur->m_iNode || !IsNode(t))
				continue;
			const TVector3Int16 PosT = m_lConstructionNodes[t].m_Pos;
			const int h = ManhattanDistance(PosT, PosB);
			const int g = pCur->m_G + ManhattanDistance(Node.m_Pos, PosT);
			// For nodes 40 apart the limit is 80: a stop with 50 walked and 30 left is kept, one
			// with 51 walked and 30 left is dropped.
			if (h + g > Limit)
				continue;
			if (nPool >= SEARCHPOOL)
				return false;
			CConstructionSearchNode& New = lPool[nPool++];
			New.m_iNode = t;
			New.m_H = int16(h);
			New.m_G = int16(g);
			// The result can be ignored: the start node takes a pool entry without being pushed,
			// so at most 63 nodes reach a queue of 64.
			Queue.Push(&New);
		}
	}
	return false;
}

// Looks for a path from A to B whose total stays within _CostLimit and whose every edge costs at
// most _EdgeLimit. The total may be higher than that of the edge under test; CullEdges sets how
// much.
bool CXR_NavGraph_Builder::HasCheaperPath(int16 _iA, int16 _iB, int32 _CostLimit, int32 _EdgeLimit)
{
	if (!IsNode(_iA) || !IsNode(_iB) || m_lConstructionNodes[_iA].m_nOut == 0)
		return false;
	const TVector3Int16 PosB = m_lConstructionNodes[_iB].m_Pos;
	CConstructionSearchNode lPool[SEARCHPOOL];
	int nPool = 1;
	lPool[0].m_iNode = _iA;
	lPool[0].m_H = int16(DistanceCost(m_lConstructionNodes[_iA].m_Pos, PosB));
	lPool[0].m_G = 0;
	CConstructionSearchQueue Queue(0, SEARCHPOOL);
	for (CConstructionSearchNode* pCur = &lPool[0]; pCur; pCur = Queue.Pop())
	{
		if (pCur->m_iNode == _iB)
			return true;
		const CConstructionNode& Node = m_lConstructionNodes[pCur->m_iNode];
		for (int k = 0; k < Node.m_nOut; k++)
		{
			const int32 e = Node.m_liOut[k];
			// Entries of -1 are normal here, since culling calls this while it is still marking
			// edges, so they are passed over without a warning.
			if (!IsEdge(e))
				continue;
			const CConstructionEdge& Edge = m_lConstructionEdges[e];
			const int32 Cost = uint16(Edge.m_Cost);
			if (Cost > _EdgeLimit)
				continue;
			const int16 t = Edge.m_iTo;
			if (t == pCur->m_iNode || !IsNode(t))
				continue;
			const int32 h = DistanceCost(m_lConstructionNodes[t].m_Pos, PosB);
			// The path cost is stored in 16 bits and read back unsigned, so values above 32767
			// survive.
			const int32 g = int32(uint16(pCur->m_G)) + Cost;
			if (h + g > _CostLimit)
				continue;
			// Running out of pool nodes counts as no detour, so the edge is kept.
			if (nPool >= SEARCHPOOL)
				return false;
			CConstructionSearchNode& New = lPool[nPool++];
			New.m_iNode = t;
			New.m_H = int16(h);
			New.m_G = int16(g);
			Queue.Push(&New);
		}
	}
	return false;
}

// ---------------------------------------------------------------------------------
// The passes
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Builder::TryConnect(CNB_Pathfinder& _Search, int16 _iA, int16 _iB)
{
	const TVector3Int16 PosA = m_lConstructionNodes[_iA].m_Pos, PosB = m_lConstructionNodes[_iB].m_Pos;
	const int32 k = _Search.DirectCost(PosA, PosB);
	if (k != 0)
	{
		AddEdge(_iA, _iB, int16(k));
		if (!HasEdgeTo(_iB, _iA))
			AddEdge(_iB, _iA, int16(k));
		return;
	}
	int a = 0, b = 0, c = 0, Rmax = 0, Near = 0;
	GetReach(m_NodeSpacing, a, b, c, Rmax, Near);
	int32 Cost = 0;
	const int32 r = _Search.EdgeSearch(PosA, PosB, a, b, c, m_NodeSpacing, Cost);
	if (r == 1)
	{
		AddEdge(_iA, _iB, int16(Cost));
		if (!HasEdgeTo(_iB, _iA))
			AddEdge(_iB, _iA, int16(Cost));
	}
	else if (r == 2)
		AddEdge(_iA, _iB, int16(Cost));
}

void CXR_NavGraph_Builder::SortCandidates(CConstructionNode& _Node)
{
	// Equal distances in node order, so that the result does not depend on the sort.
	CNeighbourCandidate* p = _Node.m_lCandidates.GetBasePtr();
	// Sorts the used entries and not the whole list, whose length is capacity.
	if (p && _Node.m_nCandidates > 1)
		std::sort(p, p + _Node.m_nCandidates, [](const CNeighbourCandidate& _a, const CNeighbourCandidate& _b) {
			return _a.m_DistSqr != _b.m_DistSqr ? _a.m_DistSqr < _b.m_DistSqr : _a.m_iNode < _b.m_iNode;
		});
}

void CXR_NavGraph_Builder::SortOut(CConstructionNode& _Node)
{
	// Equal costs in edge order.
	int32* p = _Node.m_liOut.GetBasePtr();
	if (!p || _Node.m_nOut < 2)
		return;
	const CConstructionEdge* pEdges = m_lConstructionEdges.GetBasePtr();
	const int nEdges = m_lConstructionEdges.Len();
	// An invalid index gets 0x10000, one above the largest 16-bit cost, and so sorts to the end.
	auto Cost = [&](int32 _e) { return (_e >= 0 && _e < nEdges) ? int32(uint16(pEdges[_e].m_Cost)) : 0x10000; };
	std::sort(p, p + _Node.m_nOut, [&](int32 _a, int32 _b) {
		const int32 ca = Cost(_a), cb = Cost(_b);
		return ca != cb ? ca < cb : _a < _b;
	});
}

// Sorts every out-list before any culling starts, then tests each edge against a detour over the
// edges still standing. An edge culled earlier can no longer serve in a later detour.
int CXR_NavGraph_Builder::CullEdges()
{
	const int n = m_nConstructionNodes;
	for (int i = 0; i < n; i++)
	{
		MRTC_SetProgress(fp32(i) / fp32(2 * n), 0);
		SortOut(m_lConstructionNodes[i]);
	}
	int nCulled = 0;
	for (int i = 0; i < n; i++)
	{
		MRTC_SetProgress(fp32(i + n) / fp32(2 * n), 0);
		CConstructionNode& Node = m_lConstructionNodes[i];
		// The cheapest edge is skipped because every other way out of the node costs at least as
		// much and would fail the Cost - 1 limit. A node that has edges therefore keeps at least
		// one.
		for (int k = 1; k < Node.m_nOut; k++)
		{
			const int32 e = Node.m_liOut[k];
			if (!IsEdge(e))
				continue;
			const CConstructionEdge& Edge = m_lConstructionEdges[e];
			const int32 Cost = uint16(Edge.m_Cost);
			// 1.4 as the single-precision 1.39999998, the product exact and truncated: a
			// cost of 5 is tested against 6, not 7.
			const int32 CostLimit = int32(fp64(1.4f) * fp64(Cost));
			// The limit of Cost - 1 keeps the edge from being its own detour. An edge of 640 has a
			// path limit of 895: two edges of 400 and 480 (880) cull it, two of 450 (900) do not.
			if (HasCheaperPath(int16(i), Edge.m_iTo, CostLimit, Cost - 1))
			{
				// Marking the entry instead of removing it leaves the list's order and the loop's
				// positions intact; CopyToGraph drops it later.
				Node.m_liOut[k] = -1;
				nCulled++;
			}
		}
	}
	return nCulled;
}

// Collects pairs closer than Rmax from a position hash and links them in two passes, then culls.
// Near pairs go first so that the second pass can find paths through them and leave out many
// longer edges.
void CXR_NavGraph_Builder::BuildEdges(CNB_Pathfinder& _Search)
{
	const int n = m_nConstructionNodes;
	int a = 0, b = 0, c = 0, Rmax = 0, Near = 0;
	GetReach(m_NodeSpacing, a, b, c, Rmax, Near);
	const int64 Rmax2 = int64(Rmax) * Rmax, Near2 = int64(Near) * Near;
	// Without a service the grid size stays zero, and the probe loops below do not run.
	TVector3Int16 Dim(0);
	if (_Search.m_pBlockNav)
		_Search.m_pBlockNav->GetGridDimensions(Dim);

	LogToSystemLog("(NavGraph) Set up node proximity hash.");
	CXR_NavGraph_NodeHash Hash;
	Hash.Create(n, TVector3Int16(int16(Rmax), int16(Rmax), int16(Rmax)), Dim);
	for (int i = 0; i < n; i++)
		Hash.Insert(i, m_lConstructionNodes[i].m_Pos);

	// Pass 1: near pairs now, the others become candidates.
	int64 PassStart = MRTC_SystemInfo::OS_Clock();
	LogToSystemLog("(NavGraph) First pass: placing edges between nearby nodes");
	for (int i = 0; i < n; i++)
	{
		MRTC_SetProgress(fp32(i) / fp32(n), 0);
		const TVector3Int16 p = m_lConstructionNodes[i].m_Pos;
		// Probes the hash in steps of Rmax around the node, clamped to the grid: at spacing 32 a
		// node at x = 100 on a wide grid probes 20, 100 and 180.
		for (int x = std::max(0, p.x - Rmax); x <= std::min(p.x + Rmax, Dim.x - 1); x += Rmax)
			for (int y = std::max(0, p.y - Rmax); y <= std::min(p.y + Rmax, Dim.y - 1); y += Rmax)
				for (int z = std::max(0, p.z - Rmax); z <= std::min(p.z + Rmax, Dim.z - 1); z += Rmax)
				{
					// FindNext continues the lookup that FindFirst began, so nothing inside this
					// loop may start another one on the same hash.
					for (int j = Hash.FindFirst(TVector3Int16(int16(x), int16(y), int16(z))); j != -1; j = Hash.FindNext())
					{
						if (!IsNode(j))
							break;
						if (j == i)
							continue;
						const TVector3Int16 q = m_lConstructionNodes[j].m_Pos;
						const int32 dz = p.z - q.z;
						const int32 d2 = int32(DistSqr(p, q));
						if (d2 >= Rmax2 || HasEdgeTo(int16(i), int16(j)))
							continue;
						// Adding 3 * dz * dz to the squared distance makes height count double.
						// With Near = 48 (2304), a node 40 cells away on the level (1600) is
						// linked now; 14 cells higher as well it comes to 2384 and becomes a
						// candidate.
						if (int64(d2) + 3 * int64(dz) * dz < Near2)
							TryConnect(_Search, int16(i), int16(j));
						else
						{
							CConstructionNode& Node = m_lConstructionNodes[i];
							if (Node.m_nCandidates >= Node.m_lCandidates.Len())
								Node.m_lCandidates.SetLen(2 * Node.m_nCandidates + 1);
							CNeighbourCandidate& Cand = Node.m_lCandidates[Node.m_nCandidates++];
							Cand.m_DistSqr = d2;
							Cand.m_iNode = int16(j);
						}
					}
				}
	}
	LogToSystemLog(CStr("(NavGraph) First pass finished, %d edges placed (%f seconds).", int(m_nConstructionEdges),
		SecondsSince(PassStart)));

	// Pass 2: the candidates nearest first, where the graph offers no short path yet.
	PassStart = MRTC_SystemInfo::OS_Clock();
	LogToSystemLog("(NavGraph) Second pass: placing remaining edges.");
	for (int i = 0; i < n; i++)
	{
		MRTC_SetProgress(fp32(i) / fp32(n), 0);
		// The length of m_lCandidates may exceed the number used, so the loop below runs to
		// m_nCandidates.
		SortCandidates(m_lConstructionNodes[i]);
		for (int k = 0; k < m_lConstructionNodes[i].m_nCandidates; k++)
		{
			const int16 j = m_lConstructionNodes[i].m_lCandidates[k].m_iNode;
			if (!IsNode(j))
			{
				LogToSystemLog(CStr("(NavGraph)Invalid neighbour candidate! (%d, %d)", int(j), i));
				continue;
			}
			// Tested at this moment because earlier candidates may have added the edge from the
			// other side or opened a short path. Going nearest first lets short links make longer
			// ones needless.
			if (!HasEdgeTo(int16(i), j) && !HasEdgePathStepLimit(int16(i), j))
				TryConnect(_Search, int16(i), j);
		}
	}
	LogToSystemLog(CStr("(NavGraph) Second pass finished, %d edges placed in total (%f seconds).", int(m_nConstructionEdges),
		SecondsSince(PassStart)));
	// Cuts the edge array to the placed edges, so IsEdge, which tests the array length, accepts no
	// spare slots during culling and the copy.
	m_lConstructionEdges.SetLen(m_nConstructionEdges);

	// Pass 3: culling.
	LogToSystemLog("(NavGraph) Third pass: culling unnecessary edges.");
	PassStart = MRTC_SystemInfo::OS_Clock();
	m_nCulled = CullEdges();
	LogToSystemLog(CStr("(NavGraph) Third pass finished, %d edges culled (%f seconds).", m_nCulled, SecondsSince(PassStart)));
}
