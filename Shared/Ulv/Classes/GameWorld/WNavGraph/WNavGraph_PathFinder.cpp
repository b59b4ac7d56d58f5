// The sliced A* path finder over the navigation graph, and the paths it hands out.
#include "WNavGraph_PathFinder.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer_Core.h"
#include "WBlockNav.h"
#include "WPhysState.h"
#include "XRNavGraph.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Runs A* searches over a navigation graph in slices, so that a caller can spread a long search
// over many calls. Create sizes a pool of instances and one flag byte per edge; Search_Create then
// lends out an instance by index, repeated Search_Execute calls advance it, and Search_GetPath or
// Search_GetPathTo copies node indices into a path before Search_Release gives the instance back.
// Instances share the graph and the edge flags, so a changed edge affects running searches from
// their next expansion on. Taken paths hold their own indices and outlive the release, but still
// need the graph for positions.
MRTC_IMPLEMENT_DYNAMIC(CWorld_NavGraph_Path, CReferenceCount);
MRTC_IMPLEMENT(CWorld_Navgraph_Pathfinder, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWorld_Navgraph_Pathfinder_AStar, CWorld_Navgraph_Pathfinder);

typedef CWorld_Navgraph_Pathfinder_AStar::CSearchInstance_AStar CSearch;
typedef CSearch::CSearchNode_AStar CSearchNode;

namespace
{
const TVector3Int16 InvalidCell()
{
	return TVector3Int16(int16(-1));
}

int64 SqrDistance(const TVector3Int16& _a, const TVector3Int16& _b)
{
	// Widened before multiplying: two int16 cells can differ by 65535 on an axis, and that squared
	// does not fit 32 bits.
	const int64 dx = int64(_a.x) - _b.x, dy = int64(_a.y) - _b.y, dz = int64(_a.z) - _b.z;
	return dx * dx + dy * dy + dz * dz;
}

// The distance in whole cells, truncated and capped at 32767.
int Distance(const TVector3Int16& _a, const TVector3Int16& _b)
{
	// An offset of (3, 4, 5) gives 50, whose root 7.07 becomes 7. Opposite corners of the int16
	// range are about 113509 apart, so the cap is what lets callers store the result in an int16.
	const int d = int(std::sqrt(double(SqrDistance(_a, _b))));
	return d > WNG_COST_MAX ? WNG_COST_MAX : d;
}

// The block navigation that turns cells into world positions: the world server's.
CWorld_BlockNav* BlockNavOf(CWorld_PhysState* _pWPhys)
{
	// The cast gives null for a null pointer or a physics state that is not a server, and both
	// debug renderers then draw nothing.
	CWorld_ServerCore* pServer = dynamic_cast<CWorld_ServerCore*>(_pWPhys);
	return pServer ? pServer->GetBlockNav() : nullptr;
}

const uint32 COLOR_NODE = 0xFFFFFF00u;
const uint32 COLOR_EDGE = 0xFF00FF00u;
const fp32 SEARCH_DRAW_TIME = 0.05f;
} // namespace

// ---------------------------------------------------------------------------------
// CWorld_NavGraph_Path
// ---------------------------------------------------------------------------------
void CWorld_NavGraph_Path::Clear()
{
	// Drops only the nodes; m_pGraph stays as it was.
	m_lNodes.Clear();
}

int16 CWorld_NavGraph_Path::GetNode(int _i)
{
	// The -1 is what GetNodePos and IsNodeNear test for, so a bad path position and a bad stored
	// node take the same way out.
	return m_lNodes.ValidPos(_i) ? m_lNodes[_i] : int16(-1);
}

TVector3Int16& CWorld_NavGraph_Path::GetNodePos(TVector3Int16& _Pos, int _i)
{
	const int iNode = GetNode(_i);
	if (!m_pGraph || iNode < 0 || iNode >= m_pGraph->GetNumNodes())
		_Pos = InvalidCell();
	else
		_Pos = m_pGraph->m_lNodes[iNode].m_Pos;
	return _Pos;
}

bool CWorld_NavGraph_Path::IsNodeNear(const TVector3Int16& _Pos, int _i, fp32 _Radius)
{
	const int iNode = GetNode(_i);
	if (!m_pGraph || iNode < 0 || iNode >= m_pGraph->GetNumNodes())
		return false;
	// The comparison is strict: with a radius of 5, a node at offset (3, 4, 0) is not near, since
	// 25 is not greater than 25. A radius of 0 is therefore never near.
	return fp64(_Radius) * fp64(_Radius) > fp64(SqrDistance(_Pos, m_pGraph->m_lNodes[iNode].m_Pos));
}

int CWorld_NavGraph_Path::GetNumNodes()
{
	return m_lNodes.Len();
}

void CWorld_NavGraph_Path::Set(CXR_NavGraph* _pGraph, const int16* _piNodes, int _n)
{
	// The list is emptied before the input is read, so _piNodes must not point into this path's
	// own list. With no nodes given, the graph is still taken.
	Clear();
	m_pGraph = _pGraph;
	if (_piNodes && _n > 0)
		m_lNodes.Insertx(0, _piNodes, _n);
}

void CWorld_NavGraph_Path::Copy(const CWorld_NavGraph_Path* _pOther)
{
	// Clearing comes before the check, so a null source leaves an empty path that keeps its old
	// graph.
	Clear();
	if (!_pOther || _pOther == this)
		return;
	m_pGraph = _pOther->m_pGraph;
	m_lNodes.Add(_pOther->m_lNodes);
}

// ---------------------------------------------------------------------------------
// CSearchInstance_AStar
// ---------------------------------------------------------------------------------
CSearch::CSearchInstance_AStar()
	: m_pGraph(nullptr), m_pOwner(nullptr), m_nOpen(0), m_OpenMode(0), m_Stamp(0), m_nNodes(0), m_MaxCost(-1),
	  m_User(0), m_iStart(-1), m_iGoal(-1), m_State(WNG_SEARCH_IDLE), m_pFound(nullptr), m_bInUse(false),
	  m_LastOwner(-1)
{
}

// Sizes everything for the graph as it is now. Nodes added to the graph later have no visited
// slot, and the search leaves them out until Create runs again.
void CSearch::Create(CXR_NavGraph* _pGraph, CWorld_Navgraph_Pathfinder_AStar* _pOwner, int _nNodes)
{
	m_pGraph = _pGraph;
	m_pOwner = _pOwner;
	m_lNodes.SetLen(0);
	m_lNodes.SetLen(_nNodes);
	m_lpOpen.SetLen(0);
	// One slot more than there are search nodes, because the heap starts at 1. A search node is
	// pushed at most once, so the heap cannot outgrow this and Push needs no bounds check.
	m_lpOpen.SetLen(_nNodes + 1);
	const int nGraphNodes = _pGraph ? _pGraph->GetNumNodes() : 0;
	m_liVisited.SetLen(0);
	m_liVisited.SetLen(nGraphNodes);
	m_lVisitedStamp.SetLen(0);
	m_lVisitedStamp.SetLen(nGraphNodes);
	// Zero means never visited: Reset below moves m_Stamp from 0 to 1, so no slot matches the
	// first search.
	for (int i = 0; i < nGraphNodes; i++)
		m_lVisitedStamp[i] = 0;
	m_Stamp = 0;
	m_bInUse = false;
	m_LastOwner = -1;
	Reset();
}

// Leaves m_User, m_bInUse and m_LastOwner alone. Search_Release and Search_Create depend on that,
// as they set the loan fields before this runs.
void CSearch::Reset()
{
	m_OpenMode = 0;
	m_nOpen = 0;
	// A new stamp empties the visited set; once in 65535 resets the stamps start over.
	if (++m_Stamp == 0)
	{
		uint16* pStamps = m_lVisitedStamp.GetBasePtr();
		for (int i = 0; i < m_lVisitedStamp.Len(); i++)
			pStamps[i] = 0;
		// Restarts at 1, not 0, because the slots just cleared to 0 would otherwise all count as
		// visited.
		m_Stamp = 1;
	}
	m_nNodes = 0;
	m_iStart = -1;
	m_iGoal = -1;
	m_liStopNodes.Clear();
	m_MaxCost = -1;
	m_pFound = nullptr;
	m_State = WNG_SEARCH_IDLE;
}

int CSearch::Estimate(int _iNode) const
{
	const CXR_NavGraph_Node* pNodes = m_pGraph->m_lNodes.GetBasePtr();
	// Reads m_iGoal, so the goal must be set first; after Reset it is -1 and no valid index.
	return Distance(pNodes[_iNode].m_Pos, pNodes[m_iGoal].m_Pos);
}

void CSearch::AddVisited(int _iNode, int _iSearchNode)
{
	// The cast fits because Create limits the pool to 32767 search nodes, making 32766 the highest
	// index.
	m_liVisited.GetBasePtr()[_iNode] = int16(_iSearchNode);
	m_lVisitedStamp.GetBasePtr()[_iNode] = m_Stamp;
}

CSearchNode* CSearch::FindVisited(int _iNode) const
{
	// The stamp is tested before m_liVisited is read, since a slot with an older stamp still holds
	// an index from an earlier search.
	if (_iNode < 0 || _iNode >= m_lVisitedStamp.Len() || m_lVisitedStamp.GetBasePtr()[_iNode] != m_Stamp)
		return nullptr;
	return const_cast<CSearchNode*>(m_lNodes.GetBasePtr() + m_liVisited.GetBasePtr()[_iNode]);
}

void CSearch::Push(CSearchNode* _pNode)
{
	CSearchNode** pHeap = m_lpOpen.GetBasePtr();
	int i = ++m_nOpen;
	const int f = _pNode->F();
	// Sifts up by moving larger parents down and writing the new node once at the end. Slot i has
	// its parent at i / 2, so a node entering at slot 5 is compared with slot 2, then slot 1.
	// Equal f stops the climb.
	while (i > 1 && pHeap[i >> 1]->F() > f)
	{
		pHeap[i] = pHeap[i >> 1];
		i >>= 1;
	}
	pHeap[i] = _pNode;
}

CSearchNode* CSearch::Pop()
{
	if (m_nOpen <= 0)
		return nullptr;
	CSearchNode** pHeap = m_lpOpen.GetBasePtr();
	CSearchNode* pRoot = pHeap[1];
	// The last entry fills the hole left at the root and sinks from there. If the root was the
	// only entry, m_nOpen becomes 0, the loop ends at once and nothing is written back.
	CSearchNode* pMoved = pHeap[m_nOpen--];
	const int f = pMoved->F();
	int i = 1;
	for (;;)
	{
		int iChild = i << 1;
		if (iChild > m_nOpen)
			break;
		// The smaller child has to move up, or it would end below a larger one and break the heap
		// order. The first half of the test guards a parent with a single child.
		if (iChild + 1 <= m_nOpen && pHeap[iChild + 1]->F() < pHeap[iChild]->F())
			iChild++;
		if (f <= pHeap[iChild]->F())
			break;
		pHeap[i] = pHeap[iChild];
		i = iChild;
	}
	if (m_nOpen > 0)
		pHeap[i] = pMoved;
	return pRoot;
}

// Expects node indices already checked against the graph and the visited set, as Search_Create
// does. The start takes search node 0, which Create guarantees by refusing pools of less than one
// node.
void CSearch::Search_Start(int _iStart, int _iGoal, const int16* _piStopNodes, int _nStopNodes, int _User, int _MaxCost)
{
	// Must come first: it clears the goal, cost limit and stop nodes that the lines below fill in.
	Reset();
	m_iStart = int16(_iStart);
	m_iGoal = int16(_iGoal);
	m_User = _User;
	m_MaxCost = _MaxCost;
	if (_piStopNodes && _nStopNodes > 0)
		m_liStopNodes.Insertx(0, _piStopNodes, _nStopNodes);
	CSearchNode& Start = m_lNodes.GetBasePtr()[0];
	Start.m_iNode = int16(_iStart);
	Start.m_pParent = nullptr;
	Start.m_g = 0;
	Start.m_h = int16(Estimate(_iStart));
	m_nNodes = 1;
	AddVisited(_iStart, 0);
	Push(&Start);
	m_State = WNG_SEARCH_INPROGRESS;
}

int CSearch::Search_Execute(int* _pNodeBudget, int* _piStopNode)
{
	MRTC_ProfileScope Scope("CSearchInstance_AStar::Search_Execute");
	// A found, failed or idle search just reports its state again and leaves the budget untouched.
	if (m_State != WNG_SEARCH_INPROGRESS && m_State != WNG_SEARCH_STOPPED)
		return m_State;

	const CXR_NavGraph_Node* pGraphNodes = m_pGraph->m_lNodes.GetBasePtr();
	const CXR_NavGraph_Edge* pEdges = m_pGraph->m_lEdges.GetBasePtr();
	const uint8* pFlags = m_pOwner->m_lEdgeFlags.GetBasePtr();
	// Only what Create sized the visited set and the edge flags for is searched.
	const int nGraphNodes = std::min(m_pGraph->GetNumNodes(), m_lVisitedStamp.Len());
	const int nEdges = std::min(m_pGraph->GetNumEdges(), m_pOwner->m_lEdgeFlags.Len());
	const TVector3Int16 GoalPos = pGraphNodes[m_iGoal].m_Pos;
	CSearchNode* pNodes = m_lNodes.GetBasePtr();
	const int Capacity = m_lNodes.Len();
	int Dummy = 0;
	// Without a budget the counter starts at 0 and drops to -1 after one expansion, so each call
	// expands a single node.
	int* pBudget = _pNodeBudget ? _pNodeBudget : &Dummy;

	for (;;)
	{
		// 1.-2. The open node of least f; the goal ends the search.
		CSearchNode* pCur = Pop();
		if (!pCur)
			return m_State = WNG_SEARCH_FAILED;
		// The goal counts only when popped, not when generated, and is not charged to the budget.
		// If start and goal are the same, the first call finds a path of one node.
		if (pCur->m_iNode == m_iGoal)
		{
			m_pFound = pCur;
			return m_State = WNG_SEARCH_FOUND;
		}
		// 3.-4. Expand it: every enabled edge to a node the search has not generated.
		(*pBudget)--;
		const CXR_NavGraph_Node& GraphNode = pGraphNodes[pCur->m_iNode];
		const int iEnd = std::min(int(GraphNode.m_iFirstEdge) + int(GraphNode.m_nEdges), nEdges);
		for (int e = GraphNode.m_iFirstEdge; GraphNode.m_nEdges && e < iEnd; e++)
		{
			const int t = pEdges[e].m_iNode;
			const uint8 Flags = pFlags[e];
			// Both enable bits must be set, so clearing either closes the edge. Nodes already
			// generated are skipped, which fixes each node's parent the first time it is reached.
			if (t >= nGraphNodes || (Flags & 3) != 3 || FindVisited(t))
				continue;
			// A flag byte of 43 is cost 10 plus both enable bits, so the step adds 40 to g. Near
			// the limit, 32700 plus 4 * 63 would be 32952 and is held at 32767 to fit m_g.
			const int g = std::min(int(pCur->m_g) + 4 * (Flags >> 2), int(WNG_COST_MAX));
			const int h = Distance(pGraphNodes[t].m_Pos, GoalPos);
			// A node over the limit is dropped without being marked visited, so a cheaper way to
			// it can still generate it later.
			if (m_MaxCost >= 0 && g + h > m_MaxCost)
				continue;
			// A full pool ends the search for good, but the nodes generated so far remain
			// available to GetPath.
			if (m_nNodes >= Capacity)
				return m_State = WNG_SEARCH_FAILED;
			CSearchNode* pNew = pNodes + m_nNodes;
			pNew->m_iNode = int16(t);
			pNew->m_pParent = pCur;
			pNew->m_g = int16(g);
			pNew->m_h = int16(h);
			AddVisited(t, m_nNodes);
			m_nNodes++;
			Push(pNew);
		}
		// 5. A stop node stops the search; a further call resumes it.
		if (_piStopNode)
		{
			const int16* piStop = m_liStopNodes.GetBasePtr();
			for (int i = 0; i < m_liStopNodes.Len(); i++)
				if (piStop[i] == pCur->m_iNode)
				{
					*_piStopNode = pCur->m_iNode;
					// The stop node has already been expanded and left the heap, so the next call
					// goes on with the next open node and does not stop here again. This comes
					// before the budget test, so a stop is reported even when the budget has just
					// run out.
					return m_State = WNG_SEARCH_STOPPED;
				}
		}
		// 6.
		if (*pBudget <= 0)
			return m_State = WNG_SEARCH_INPROGRESS;
	}
}

// With _iNode of 0 or more, gives the path to any node generated so far, even while the search is
// running; a negative _iNode asks for the path to the goal, or a partial one.
bool CSearch::GetPath(CWorld_NavGraph_Path* _pPath, int _iNode, bool _bAllowPartial)
{
	if (!m_pGraph || m_State == WNG_SEARCH_IDLE || !_pPath)
		return false;
	CSearchNode* pEnd = nullptr;
	if (_iNode >= 0)
	{
		pEnd = FindVisited(_iNode);
		if (!pEnd)
			return false;
	}
	else
	{
		m_State = WNG_SEARCH_FOUND;
		pEnd = m_pFound;
		if (!pEnd)
		{
			if (!_bAllowPartial || m_nNodes <= 0)
				return false;
			// The best partial path: a node created early that came within a quarter of
			// the way of the goal, else the one nearest to it, over about 128 samples.
			const CXR_NavGraph_Node* pGraphNodes = m_pGraph->m_lNodes.GetBasePtr();
			const TVector3Int16 GoalPos = pGraphNodes[m_iGoal].m_Pos;
			// With the start 100 cells from the goal the threshold is 25. Below 4 cells it
			// truncates to 0, and then no sample can pass it.
			const int Threshold = int(0.25 * int16(Distance(pGraphNodes[m_iStart].m_Pos, GoalPos)));
			// 1000 nodes give a step of 8 and 125 samples; up to 127 nodes, each one is looked at.
			const int Step = m_nNodes / 128 + 1;
			CSearchNode* pUnder = nullptr;
			CSearchNode* pNearest = nullptr;
			int NearestDist = 0;
			// Runs from the newest node to the oldest, so the last value written to pUnder is the
			// earliest created sample under the threshold.
			for (int i = m_nNodes - 1; i >= 0; i -= Step)
			{
				CSearchNode* pSample = m_lNodes.GetBasePtr() + i;
				if (pSample->m_iNode < 0 || pSample->m_iNode >= m_pGraph->GetNumNodes())
					continue;
				const int d = int16(Distance(pGraphNodes[pSample->m_iNode].m_Pos, GoalPos));
				if (d < Threshold)
					pUnder = pSample;
				else if (d > 0 && (!pNearest || d < NearestDist))
				{
					pNearest = pSample;
					NearestDist = d;
				}
			}
			// The newest node is the last resort, for when no sample qualified either way.
			pEnd = pUnder ? pUnder : pNearest ? pNearest : m_lNodes.GetBasePtr() + (m_nNodes - 1);
		}
	}

	// Back from the end to the start, then stored start first.
	int n = 0;
	// Parent links lead only backwards, so the first pass counts the nodes and the second fills
	// the array from its end. For a chain of 3, the end node goes to slot 2 and the start to slot
	// 0.
	for (CSearchNode* p = pEnd; p; p = p->m_pParent)
		n++;
	_pPath->Clear();
	_pPath->m_pGraph = m_pGraph;
	_pPath->m_lNodes.SetLen(n);
	int16* piNodes = _pPath->m_lNodes.GetBasePtr();
	for (CSearchNode* p = pEnd; p; p = p->m_pParent)
		piNodes[--n] = p->m_iNode;
	return true;
}

void CSearch::Debug_Render(CWorld_PhysState* _pWPhys)
{
	CWorld_BlockNav* pNav = BlockNavOf(_pWPhys);
	if (!pNav || !m_pGraph)
		return;
	const int nGraphNodes = m_pGraph->GetNumNodes();
	for (int i = 0; i < m_nNodes; i++)
	{
		const CSearchNode& Node = m_lNodes.GetBasePtr()[i];
		// The start node has no parent and so no line to draw.
		if (!Node.m_pParent)
			continue;
		const int a = Node.m_pParent->m_iNode, b = Node.m_iNode;
		if (a < 0 || a >= nGraphNodes || b < 0 || b >= nGraphNodes)
			continue;
		CVec3Dfp32 p0, p1;
		_pWPhys->Debug_RenderWire(pNav->GetWorldPos(p0, m_pGraph->m_lNodes[a].m_Pos),
			pNav->GetWorldPos(p1, m_pGraph->m_lNodes[b].m_Pos), CPixel32(COLOR_NODE), SEARCH_DRAW_TIME, true);
	}
}

// ---------------------------------------------------------------------------------
// CWorld_Navgraph_Pathfinder_AStar
// ---------------------------------------------------------------------------------
CWorld_Navgraph_Pathfinder_AStar::CWorld_Navgraph_Pathfinder_AStar() : m_pGraph(nullptr) {}

// Discards every running search and resets all edge flags, so earlier DisableEdge and SetEdgeCost
// changes are lost and old search indices no longer mean anything.
void CWorld_Navgraph_Pathfinder_AStar::Create(CXR_NavGraph* _pGraph, int _nSearches, int _nNodes)
{
	MRTC_ProfileScope Scope("CWorld_Navgraph_Pathfinder_AStar::Create");
	// Search nodes are int16 indices of the visited hash.
	if (_nSearches < 0 || _nNodes < 1 || _nNodes > WNG_COST_MAX)
		ThrowError("Create", CStr("Invalid search pool: %d searches of %d nodes (1 to 32767).", _nSearches, _nNodes).Str());
	m_pGraph = _pGraph;
	// Without a graph there is nothing to search; no instance keeps an old graph.
	m_lSearches.SetLen(0);
	m_lEdgeFlags.SetLen(0);
	if (!_pGraph)
		return;
	m_lSearches.SetLen(_nSearches);
	for (int i = 0; i < _nSearches; i++)
		m_lSearches[i].Create(_pGraph, this, _nNodes);
	m_lEdgeFlags.SetLen(_pGraph->GetNumEdges());
	// Packs the stored cost above the two enable bits: a cost of 10 becomes 43.
	for (int i = 0; i < m_lEdgeFlags.Len(); i++)
		m_lEdgeFlags[i] = uint8(((_pGraph->m_lEdges[i].m_Cost << 2) | 3) & 0xFF);
}

int CWorld_Navgraph_Pathfinder_AStar::GetNodeSpacing()
{
	return m_pGraph ? m_pGraph->GetNodeSpacing() : 0;
}

int CWorld_Navgraph_Pathfinder_AStar::GetNodesInRange(const TVector3Int16& _Pos, TThinArray<int16>& _liNodes)
{
	_liNodes.SetLen(0);
	if (!m_pGraph)
		return 0;
	const int s = m_pGraph->GetNodeSpacing();
	// Limits the result to a sphere. With a spacing of 8, a node 6 cells away on one axis (36 of
	// 64) is kept, while one 6 away on two axes (72) is not.
	const int64 MaxSqr = int64(s) * s;
	struct CFound
	{
		int64 m_Sqr;
		int16 m_iNode;
	};
	std::vector<CFound> lFound;
	lFound.reserve(8);
	CXR_NavGraph_NodeHash& Hash = m_pGraph->m_NodeHash;
	// A spacing of 0 would keep the loops below from advancing; a step of 1 gives them a single
	// probe at _Pos.
	const int Step = s > 0 ? s : 1;
	// Probes the hash at up to 27 points: _Pos itself and one spacing to either side on each axis.
	for (int dx = -s; dx <= s; dx += Step)
		for (int dy = -s; dy <= s; dy += Step)
			for (int dz = -s; dz <= s; dz += Step)
			{
				const int x = _Pos.x + dx, y = _Pos.y + dy, z = _Pos.z + dz;
				// Checked as int before narrowing, so that a probe past the edge of the grid does
				// not wrap to a cell on the other side.
				if (x < 0 || y < 0 || z < 0 || x > 32767 || y > 32767 || z > 32767)
					continue;
				// FindNext takes no argument and continues from the last FindFirst, so no other
				// lookup on this hash may come in between.
				for (int iNode = Hash.FindFirst(TVector3Int16(int16(x), int16(y), int16(z))); iNode >= 0; iNode = Hash.FindNext())
				{
					if (iNode >= m_pGraph->GetNumNodes())
						continue;
					const int64 Sqr = SqrDistance(_Pos, m_pGraph->m_lNodes[iNode].m_Pos);
					if (Sqr > MaxSqr)
						continue;
					bool bKept = false;
					// More than one probe may return the same node, and it must be listed once.
					for (const CFound& F : lFound)
						bKept |= F.m_iNode == iNode;
					if (!bKept)
						lFound.push_back(CFound{Sqr, int16(iNode)});
				}
			}
	// Nearest first; nodes at equal distance in the order they were found.
	std::stable_sort(lFound.begin(), lFound.end(), [](const CFound& _a, const CFound& _b) { return _a.m_Sqr < _b.m_Sqr; });
	_liNodes.SetLen(int(lFound.size()));
	for (int i = 0; i < int(lFound.size()); i++)
		_liNodes[i] = lFound[size_t(i)].m_iNode;
	return int(lFound.size());
}

TVector3Int16& CWorld_Navgraph_Pathfinder_AStar::GetNodePos(TVector3Int16& _Pos, int _iNode)
{
	if (!m_pGraph || _iNode < 0 || _iNode >= m_pGraph->GetNumNodes())
		_Pos = InvalidCell();
	else
		_Pos = m_pGraph->m_lNodes[_iNode].m_Pos;
	return _Pos;
}

int CWorld_Navgraph_Pathfinder_AStar::Search_Create(int _iStart, int _iGoal, const int16* _piStopNodes, int _nStopNodes,
	int _User, int _MaxCost, int _Owner)
{
	if (!m_pGraph || _iStart < 0 || _iStart >= m_pGraph->GetNumNodes() || _iGoal < 0 || _iGoal >= m_pGraph->GetNumNodes())
		return -1;
	for (int i = 0; i < m_lSearches.Len(); i++)
	{
		CSearchInstance_AStar& Search = m_lSearches[i];
		if (_iStart >= Search.m_lVisitedStamp.Len() || _iGoal >= Search.m_lVisitedStamp.Len())
			return -1; // nodes added to the graph after Create
		// A searcher does not get back the instance it released last while another one
		// is free; owner -1 takes any free instance.
		const bool bSkip = (_Owner == -1 || Search.m_LastOwner == -1) ? Search.m_bInUse
																	   : (Search.m_bInUse || Search.m_LastOwner == _Owner);
		if (bSkip)
			continue;
		Search.m_bInUse = true;
		Search.Search_Start(_iStart, _iGoal, _piStopNodes, _nStopNodes, _User, _MaxCost);
		return i;
	}
	return -1;
}

int CWorld_Navgraph_Pathfinder_AStar::Search_Create(int _iStart, int _iGoal, int _User, int _MaxCost, int _Owner)
{
	return Search_Create(_iStart, _iGoal, nullptr, 0, _User, _MaxCost, _Owner);
}

CWorld_Navgraph_Pathfinder_AStar::CSearchInstance_AStar* CWorld_Navgraph_Pathfinder_AStar::GetSearch(int _iSearch)
{
	return (_iSearch >= 0 && _iSearch < m_lSearches.Len()) ? &m_lSearches[_iSearch] : nullptr;
}

int CWorld_Navgraph_Pathfinder_AStar::Search_Execute(int _iSearch, int* _pNodeBudget, int* _piStopNode)
{
	CSearchInstance_AStar* pSearch = GetSearch(_iSearch);
	// An instance not on loan answers -1 and not its idle state, so callers can tell a stale index
	// from a search state.
	if (!pSearch || !pSearch->m_bInUse)
		return -1;
	return pSearch->Search_Execute(_pNodeBudget, _piStopNode);
}

bool CWorld_Navgraph_Pathfinder_AStar::Search_GetPathTo(int _iSearch, CWorld_NavGraph_Path* _pPath, int _iNode)
{
	CSearchInstance_AStar* pSearch = GetSearch(_iSearch);
	// Negative nodes are refused here because GetPath would take them as a request for the path to
	// the goal.
	if (!pSearch || !pSearch->m_bInUse || _iNode < 0)
		return false;
	return pSearch->GetPath(_pPath, _iNode, false);
}

bool CWorld_Navgraph_Pathfinder_AStar::Search_GetPath(int _iSearch, CWorld_NavGraph_Path* _pPath, bool _bAllowPartial)
{
	CSearchInstance_AStar* pSearch = GetSearch(_iSearch);
	if (!pSearch || !pSearch->m_bInUse)
		return false;
	return pSearch->GetPath(_pPath, -1, _bAllowPartial);
}

void CWorld_Navgraph_Pathfinder_AStar::Search_Release(int _iSearch, int _Owner)
{
	CSearchInstance_AStar* pSearch = GetSearch(_iSearch);
	if (!pSearch)
		return;
	// Remembered for the next Search_Create. Releasing with -1 leaves the instance open to any
	// searcher.
	pSearch->m_LastOwner = _Owner;
	pSearch->m_bInUse = false;
	pSearch->Reset();
}

int CWorld_Navgraph_Pathfinder_AStar::Search_GetUser(int _iSearch)
{
	CSearchInstance_AStar* pSearch = GetSearch(_iSearch);
	// 0 is also the answer for a bad or released index, so a user value of 0 cannot be told apart
	// from no search.
	return (pSearch && pSearch->m_bInUse) ? pSearch->m_User : 0;
}

int CWorld_Navgraph_Pathfinder_AStar::GetNumSearches()
{
	return m_lSearches.Len();
}

int CWorld_Navgraph_Pathfinder_AStar::FindEdge(int _iFrom, int _iTo) const
{
	if (!m_pGraph || _iFrom < 0 || _iFrom >= m_pGraph->GetNumNodes() || _iTo < 0 || _iTo >= m_pGraph->GetNumNodes())
		return -1;
	const CXR_NavGraph_Node& Node = m_pGraph->m_lNodes[_iFrom];
	// Bounded by the flag array and not by the graph's edge count, so a returned index can be used
	// directly in m_lEdgeFlags.
	const int iEnd = std::min(int(Node.m_iFirstEdge) + int(Node.m_nEdges), m_lEdgeFlags.Len());
	for (int e = Node.m_iFirstEdge; Node.m_nEdges && e < iEnd; e++)
		if (m_pGraph->m_lEdges[e].m_iNode == _iTo)
			return e;
	return -1;
}

void CWorld_Navgraph_Pathfinder_AStar::DisableEdge(int _iFrom, int _iTo)
{
	const int e = FindEdge(_iFrom, _iTo);
	// Clears one enable bit and keeps the cost. Only this direction is closed; the edge back has
	// its own flags.
	if (e >= 0)
		m_lEdgeFlags[e] &= uint8(~WNG_EDGE_ENABLED);
}

void CWorld_Navgraph_Pathfinder_AStar::SetEdgeCost(int _iFrom, int _iTo, int _Cost)
{
	const int e = FindEdge(_iFrom, _iTo);
	if (e < 0)
		return;
	// In the builder's construction units (16 per cell), six bits of cost / 64; a
	// negative cost is free.
	const int Cost = std::clamp(_Cost / 64, 0, 63);
	// Keeps the two enable bits, so changing the cost of a disabled edge does not open it again.
	m_lEdgeFlags[e] = uint8((m_lEdgeFlags[e] & 3) | (Cost << 2));
}

int CWorld_Navgraph_Pathfinder_AStar::Debug_RenderSearch(int _iSearch, CWorld_PhysState* _pWPhys)
{
	CSearchInstance_AStar* pSearch = GetSearch(_iSearch);
	if (!pSearch)
		return m_lSearches.Len();
	pSearch->Debug_Render(_pWPhys);
	return 0;
}

void CWorld_Navgraph_Pathfinder_AStar::Debug_RenderGraph(CWorld_PhysState* _pWPhys, const TVector3Int16& _Pos, int _Radius,
	fp32 _Duration)
{
	CWorld_BlockNav* pNav = BlockNavOf(_pWPhys);
	if (!pNav || !m_pGraph)
		return;
	const CVec3Dfp32 Up(0.0f, 0.0f, 50.0f);
	for (int i = 0; i < m_pGraph->GetNumNodes(); i++)
	{
		const CXR_NavGraph_Node& Node = m_pGraph->m_lNodes[i];
		if (std::abs(int(Node.m_Pos.x) - _Pos.x) > _Radius || std::abs(int(Node.m_Pos.y) - _Pos.y) > _Radius)
			continue;
		CVec3Dfp32 P;
		pNav->GetWorldPos(P, Node.m_Pos);
		const CVec3Dfp32 Top = P + Up;
		_pWPhys->Debug_RenderWire(P, Top, CPixel32(COLOR_NODE), _Duration, true);
		const int iEnd = std::min(int(Node.m_iFirstEdge) + int(Node.m_nEdges), m_pGraph->GetNumEdges());
		for (int e = Node.m_iFirstEdge; Node.m_nEdges && e < iEnd; e++)
		{
			const int t = m_pGraph->m_lEdges[e].m_iNode;
			if (t >= m_pGraph->GetNumNodes())
				continue;
			CVec3Dfp32 Q;
			// Drawn from the top of this node's post to the foot of the target, which shows the
			// edge's direction; a two-way link appears as two separate lines.
			_pWPhys->Debug_RenderWire(Top, pNav->GetWorldPos(Q, m_pGraph->m_lNodes[t].m_Pos), CPixel32(COLOR_EDGE), _Duration, true);
		}
	}
}
