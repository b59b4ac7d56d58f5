/*
 * Links navigation nodes placed in the level into a graph and searches it for paths. Each node
 * gathers target names from its keys and resolves them to object indices when the world spawns;
 * the path finder then asks the nodes by message, starting from one of them, and copies all it can
 * reach. It must therefore be built after the nodes have spawned. Edges run only in the direction
 * the nodes list them, and their costs are fixed at building, while positions are read from the
 * objects at each use. The A* search works on this copy with a binary heap as its open list.
 */
#include "WObj_NavNode.h"

#include "MMisc.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr const char* NEIGHBOUR_PREFIX = "NAV_NEIGHBOUR";
constexpr uint32 NAVNODE_PATHCOLOR = 0xff00ff00;
constexpr fp32 NAVNODE_PATHDURATION = 5.0f;

CVec3Dfp32 PosOf(const CWObject* _pObj) { return _pObj->m_LinkedPos.GetRow(3); }
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_NavNode

void CWObject_NavNode::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	// Only the start of the key name is compared, so NAV_NEIGHBOUR1 and NAV_NEIGHBOUR2 both add a
	// neighbour to the list.
	if (strncmp(Name.Str(), NEIGHBOUR_PREFIX, strlen(NEIGHBOUR_PREFIX)) != 0)
	{
		CWObject::OnEvalKey(_pKey);
		return;
	}
	const CStr Target = m_pWServer ? m_pWServer->TranslateTargetName(_pKey->GetThisValue())
	                               : _pKey->GetThisValue().UpperCase();
	// A name listed twice would select its objects twice, giving double edges and a double chance
	// in GetRandomNeighbour.
	for (int i = 0; i < m_lNeighbourNames.Len(); i++)
		if (m_lNeighbourNames[i] == Target)
			return;
	m_lNeighbourNames.Add(Target);
}

void CWObject_NavNode::OnSpawnWorld()
{
	CWObject::OnSpawnWorld();
	if (!m_pWServer)
		return;
	try
	{
		for (int i = 0; i < m_lNeighbourNames.Len(); i++)
		{
			// Each name gets a selection of its own. One name can match several objects, and all
			// of them become neighbours; their indices are copied while the selection is still
			// open.
			CWS_SelectionScope Sel(m_pWServer);
			m_pWServer->Selection_AddTarget(Sel.m_iSel, m_lNeighbourNames[i].Str());
			const uint16* piObj = nullptr;
			const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
			for (int j = 0; j < n; j++)
				m_liNeighbours.Add(int32(piObj[j]));
		}
	}
	catch (const CCException&)
	{
		// A failed selection ends the neighbour look-up; the neighbours found so far stay.
	}
}

mint CWObject_NavNode::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_NAVNODE_GETNEIGHBOURS)
		return CWObject::OnMessage(_Msg);
	// The array goes out only through a slot the sender declared to be a pointer.
	if (_Msg.m_pData && _Msg.m_DataSize == int32(sizeof(const int32*)))
	{
		// The sender receives the address of the node's own array, not a copy, so it must not
		// change or free it and may use it only while the node and its list stay as they are. An
		// empty list gives null.
		const int32* pArray = m_liNeighbours.Len() ? m_liNeighbours.GetBasePtr() : nullptr;
		memcpy(_Msg.m_pData, &pArray, sizeof(pArray));
	}
	return mint(m_liNeighbours.Len());
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_NavNode, CWObject);

// ---------------------------------------------------------------------------------
// CAI_NavNodePathfinder

CAI_NavNodePathfinder::CAI_NavNodePathfinder(CWorld_Server* _pWServer, int _iStart) : m_pWServer(_pWServer)
{
	// An unknown start object leaves the graph empty, and later look-ups then find no node.
	if (m_pWServer)
		Build(GetObject(_iStart));
}

CWObject* CAI_NavNodePathfinder::GetObject(int _iObject) const
{
	return m_pWServer ? m_pWServer->Object_Get(_iObject) : nullptr;
}

// Call this only for an object that FindNode does not know: emplace keeps an existing entry, so a
// second node for the same object could not be found. Adding may move the node list, so references
// into it must not be kept across this call.
int CAI_NavNodePathfinder::AppendNode(int _iObject)
{
	CNavNode Node;
	Node.m_iObject = _iObject;
	m_lNodes.Add(Node);
	const int iNode = m_lNodes.Len() - 1;
	m_NodeOfObject.emplace(_iObject, iNode);
	return iNode;
}

int CAI_NavNodePathfinder::FindNode(int _iObject) const
{
	const auto It = m_NodeOfObject.find(_iObject);
	return It == m_NodeOfObject.end() ? -1 : It->second;
}

CVec3Dfp32 CAI_NavNodePathfinder::GetNodePos(int _iNode) const
{
	CWObject* pObj = (_iNode >= 0 && _iNode < m_lNodes.Len()) ? GetObject(m_lNodes[_iNode].m_iObject) : nullptr;
	return pObj ? PosOf(pObj) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

int CAI_NavNodePathfinder::GetEdgeCost(CWObject* _pA, CWObject* _pB)
{
	if (!_pA || !_pB)
		return 0;
	// The distance is cut to a whole number: an offset of (3, 4, 0) costs 5, and nodes less than
	// one unit apart cost 0.
	return int(PosOf(_pA).Distance(PosOf(_pB)));
}

void CAI_NavNodePathfinder::Build(CWObject* _pStart)
{
	// Both containers are cleared together because the map holds indices into the list.
	m_lNodes.Clear();
	m_NodeOfObject.clear();
	if (!_pStart)
		return;
	AppendNode(_pStart->m_iObject);
	AddNeighbours(_pStart, 0);
}

// Walks the graph depth first with its own stack, so a long chain of nodes does not deepen the
// call stack. The object passed in must already have its node. A node is appended before its
// neighbours are read, which ends loops: with A to B and B to A, the way back finds A known and
// adds just an edge.
void CAI_NavNodePathfinder::AddNeighbours(CWObject* _pObj, int _iNode)
{
	if (!_pObj || !m_pWServer)
		return;
	// One frame per node being expanded: its object, node, neighbour array and cursor.
	struct SFrame
	{
		CWObject* m_pObj;
		int m_iNode;
		const int32* m_piNeighbours;
		int m_nNeighbours;
		int m_iNext;
	};
	// An object that does not fill the pointer counts as having no neighbours, whatever number it
	// returns; it stays in the graph as a dead end.
	auto Open = [](CWObject* _pNodeObj, int _iNodeIndex) {
		const int32* piNeighbours = nullptr;
		CWObject_Message Msg(OBJMSG_NAVNODE_GETNEIGHBOURS);
		Msg.m_pData = &piNeighbours;
		Msg.m_DataSize = int32(sizeof(piNeighbours));
		const int n = int(_pNodeObj->OnMessage(Msg));
		return SFrame {_pNodeObj, _iNodeIndex, piNeighbours, piNeighbours ? n : 0, 0};
	};
	std::vector<SFrame> lStack;
	lStack.push_back(Open(_pObj, _iNode));
	while (!lStack.empty())
	{
		SFrame& Top = lStack.back();
		if (Top.m_iNext >= Top.m_nNeighbours)
		{
			lStack.pop_back();
			continue;
		}
		// The cursor moves on before a new frame can be pushed, so the walk resumes at the next
		// neighbour when this frame is on top again. Indices without an object are skipped and get
		// no edge.
		const int32 iNeighbour = Top.m_piNeighbours[Top.m_iNext++];
		CWObject* pNeighbour = GetObject(iNeighbour);
		if (!pNeighbour)
			continue;
		CEdge Edge;
		Edge.m_Cost = GetEdgeCost(Top.m_pObj, pNeighbour);
		const int iKnown = FindNode(iNeighbour);
		if (iKnown >= 0)
		{
			Edge.m_iTarget = iKnown;
			m_lNodes[Top.m_iNode].m_lEdges.Add(Edge);
			continue;
		}
		const int iFrom = Top.m_iNode;
		// AppendNode may move the nodes, so the source node is reached by its index afterwards.
		Edge.m_iTarget = AppendNode(iNeighbour);
		m_lNodes[iFrom].m_lEdges.Add(Edge);
		lStack.push_back(Open(pNeighbour, Edge.m_iTarget)); // invalidates Top
	}
}

// Results are appended; the caller clears the list if it wants only these.
void CAI_NavNodePathfinder::GetNeighbours(int _iObject, TList_Vector<int32>& _liNeighbours)
{
	const int iNode = FindNode(_iObject);
	if (iNode < 0)
		return;
	const TList_Vector<CEdge>& lEdges = m_lNodes[iNode].m_lEdges;
	for (int i = 0; i < lEdges.Len(); i++)
		_liNeighbours.Add(m_lNodes[lEdges[i].m_iTarget].m_iObject);
}

int CAI_NavNodePathfinder::GetRandomNeighbour(int _iObject)
{
	const int iNode = FindNode(_iObject);
	if (iNode < 0)
		return 0;
	const TList_Vector<CEdge>& lEdges = m_lNodes[iNode].m_lEdges;
	if (!lEdges.Len())
		return 0;
	// The factor 0.999 keeps the largest draw below the edge count: with 4 edges, a draw of 32767
	// gives 3.996 and so index 3. The clamp after it catches larger draws.
	const fp64 r = fp64(MRTC_Rand()) / 32767.0;
	int i = int(std::floor(r * fp64(lEdges.Len()) * 0.999));
	if (i >= lEdges.Len())
		i = lEdges.Len() - 1;
	return m_lNodes[lEdges[i].m_iTarget].m_iObject;
}

int CAI_NavNodePathfinder::GetClosestNode(const CVec3Dfp32& _Pos)
{
	if (!m_pWServer)
		return 0;
	int iBest = 0;
	fp32 BestSqr = 0.0f;
	bool bAny = false;
	for (int i = 0; i < m_lNodes.Len(); i++)
	{
		CWObject* pObj = GetObject(m_lNodes[i].m_iObject);
		if (!pObj)
			continue;
		const fp32 d = PosOf(pObj).DistanceSqr(_Pos);
		// The comparison is strict, so of two nodes equally far away the earlier one in the list
		// wins. Squared distances give the same order without a root. If no node has a live
		// object, the result stays 0.
		if (!bAny || d < BestSqr)
		{
			bAny = true;
			BestSqr = d;
			iBest = m_lNodes[i].m_iObject;
		}
	}
	return iBest;
}

void CAI_NavNodePathfinder::DebugRenderEdge(int _iNode, int _iEdge, CPixel32 _Color, fp32 _Duration)
{
	// Both indices are checked here, so callers may pass values out of range. A link listed by
	// both of its nodes is drawn once from each side.
	if (!m_pWServer || _iNode < 0 || _iNode >= m_lNodes.Len() || _iEdge < 0 || _iEdge >= m_lNodes[_iNode].m_lEdges.Len())
		return;
	m_pWServer->Debug_RenderWire(
		GetNodePos(_iNode), GetNodePos(m_lNodes[_iNode].m_lEdges[_iEdge].m_iTarget), _Color, _Duration, true);
}

void CAI_NavNodePathfinder::DebugRenderAll(CPixel32 _Color, fp32 _Duration)
{
	for (int i = 0; i < m_lNodes.Len(); i++)
		for (int e = 0; e < m_lNodes[i].m_lEdges.Len(); e++)
			DebugRenderEdge(i, e, _Color, _Duration);
}

void CAI_NavNodePathfinder::DebugRenderPath(const TList_Vector<int32>& _liPath, CPixel32 _Color, fp32 _Duration)
{
	if (!m_pWServer)
		return;
	// A path of n objects gives n - 1 lines; an object that is gone drops only the lines that
	// touch it.
	for (int i = 1; i < _liPath.Len(); i++)
	{
		CWObject* pA = GetObject(_liPath[i - 1]);
		CWObject* pB = GetObject(_liPath[i]);
		if (pA && pB)
			m_pWServer->Debug_RenderWire(PosOf(pA), PosOf(pB), _Color, _Duration, true);
	}
}

bool CAI_NavNodePathfinder::IsNodeInSphere(int _iNode, const CVec3Dfp32& _Centre, fp32 _Radius) const
{
	CWObject* pObj = (_iNode >= 0 && _iNode < m_lNodes.Len()) ? GetObject(m_lNodes[_iNode].m_iObject) : nullptr;
	// A node exactly on the surface is outside, and so is one whose object is gone.
	return pObj && PosOf(pObj).DistanceSqr(_Centre) < _Radius * _Radius;
}

// ---------------------------------------------------------------------------------
// CAI_NavNodePathfinder_AStar::COpenList

void CAI_NavNodePathfinder_AStar::COpenList::Clear() { m_nEntries = 0; }

void CAI_NavNodePathfinder_AStar::COpenList::SetCapacity(int _Capacity)
{
	m_Capacity = _Capacity > 0 ? _Capacity : 0;
	// The heap is 1-based, with the children of entry i at 2i and 2i + 1, so slot 0 stays unused
	// and one extra slot is needed.
	m_lpEntries.SetLen(m_Capacity + 1);
	m_nEntries = 0;
}

bool CAI_NavNodePathfinder_AStar::COpenList::Before(const CSearchNode* _pA, const CSearchNode* _pB) const
{
	// Equal keys are not before each other, so they cause no swap. m_bMaxTop turns the heap from
	// smallest key first to largest first.
	return m_bMaxTop ? _pA->GetKey() > _pB->GetKey() : _pA->GetKey() < _pB->GetKey();
}

bool CAI_NavNodePathfinder_AStar::COpenList::Push(CSearchNode* _pNode)
{
	if (m_nEntries >= m_Capacity)
		return false;
	CSearchNode** p = m_lpEntries.GetBasePtr();
	// The new entry starts at the end and rises while it comes before its parent. With the
	// smallest on top, pushing 3 onto 4, 7, 5 swaps it with 7 and then 4, leaving 3, 4, 5, 7.
	int i = ++m_nEntries;
	p[i] = _pNode;
	while (i > 1 && Before(p[i], p[i / 2]))
	{
		std::swap(p[i], p[i / 2]);
		i /= 2;
	}
	return true;
}

CAI_NavNodePathfinder_AStar::CSearchNode* CAI_NavNodePathfinder_AStar::COpenList::Pop()
{
	if (!m_nEntries)
		return nullptr;
	CSearchNode** p = m_lpEntries.GetBasePtr();
	CSearchNode* pTop = p[1];
	// The last entry takes the top and sinks below the better of its children. Popping from 3, 4,
	// 5, 7 puts 7 on top, swaps it with 4 and leaves 4, 7, 5.
	p[1] = p[m_nEntries--];
	int i = 1;
	for (;;)
	{
		const int l = i * 2;
		if (l > m_nEntries)
			break;
		int c = l;
		if (l + 1 <= m_nEntries && Before(p[l + 1], p[l]))
			c = l + 1;
		if (!Before(p[c], p[i]))
			break;
		std::swap(p[c], p[i]);
		i = c;
	}
	return pTop;
}

// ---------------------------------------------------------------------------------
// CAI_NavNodePathfinder_AStar

int CAI_NavNodePathfinder_AStar::Heuristic(const CNavNode* _pA, const CNavNode* _pB) const
{
	CWObject* pA = GetObject(_pA->m_iObject);
	CWObject* pB = GetObject(_pB->m_iObject);
	if (!pA || !pB)
		return -1;
	const CVec3Dfp32 d = PosOf(pA) - PosOf(pB);
	// The largest offset along one axis is at most the straight distance: (3, 4, 0) gives 4 where
	// GetEdgeCost gives 5. A missing object gives -1 instead.
	return int(std::max({std::fabs(d.k[0]), std::fabs(d.k[1]), std::fabs(d.k[2])}));
}

bool CAI_NavNodePathfinder_AStar::FindPath(int _iFrom, int _iTo, TList_Vector<int32>* _plPath)
{
	// Both ends must be in the graph built from the start node. On failure, here or at the end,
	// the caller's path list is left unchanged.
	const int iStart = FindNode(_iFrom);
	const int iGoal = FindNode(_iTo);
	if (iStart < 0 || iGoal < 0)
		return false;
	const int nNodes = m_lNodes.Len();
	CNavNode* pNodes = m_lNodes.GetBasePtr();
	CNavNode* pGoal = &pNodes[iGoal];

	// Every record is made once per node, so the record list never grows past the node
	// count and the records' addresses stay valid for the whole search.
	m_Open.SetCapacity(nNodes);
	m_lSearchNodes.SetLen(nNodes);
	m_lbReached.SetLen(nNodes);
	memset(m_lbReached.GetBasePtr(), 0, size_t(nNodes));
	CSearchNode* pRecords = m_lSearchNodes.GetBasePtr();
	uint8* pbReached = m_lbReached.GetBasePtr();

	int nRecords = 1;
	pRecords[0] = CSearchNode {nullptr, &pNodes[iStart], 0, Heuristic(&pNodes[iStart], pGoal), 0};
	pbReached[iStart] = 1;
	m_Open.Push(&pRecords[0]);

	while (!m_Open.IsEmpty())
	{
		CSearchNode* pCur = m_Open.Pop();
		// The goal is tested when it is taken from the open list, not when it is first reached.
		if (pCur->m_pNode == pGoal)
		{
			if (_plPath)
			{
				// The parent links run from goal to start, so the length is counted first and the
				// list is filled from its end. A search from a node to itself gives a path of one.
				int nLen = 0;
				for (CSearchNode* p = pCur; p; p = p->m_pParent)
					nLen++;
				_plPath->Clear();
				_plPath->SetLen(nLen);
				for (CSearchNode* p = pCur; p; p = p->m_pParent)
					(*_plPath)[--nLen] = p->m_pNode->m_iObject;
			}
			return true;
		}
		const TList_Vector<CEdge>& lEdges = pCur->m_pNode->m_lEdges;
		for (int e = 0; e < lEdges.Len(); e++)
		{
			const CEdge& Edge = lEdges[e];
			// A node is marked as soon as it is reached and keeps the parent and cost it got then.
			// That limits it to one record and one push, so the open list, sized to the node
			// count, has room for it.
			if (pbReached[Edge.m_iTarget] || nRecords >= nNodes)
				continue;
			pbReached[Edge.m_iTarget] = 1;
			CSearchNode& Rec = pRecords[nRecords];
			Rec = CSearchNode {pCur, &pNodes[Edge.m_iTarget], pCur->m_G + Edge.m_Cost,
				Heuristic(&pNodes[Edge.m_iTarget], pGoal), nRecords};
			nRecords++;
			m_Open.Push(&Rec);
			// Each newly reached node is drawn with the edge that led to it, so the wires show
			// what was explored, not just the final path. The pointer difference turns the
			// record's node back into its index.
			if (m_pWServer)
				m_pWServer->Debug_RenderWire(GetNodePos(int(pCur->m_pNode - pNodes)), GetNodePos(Edge.m_iTarget),
					NAVNODE_PATHCOLOR, NAVNODE_PATHDURATION, true);
		}
	}
	return false;
}
