// The walk of an AI's path: waypoints, graph legs joined on the way, and shortcuts.
#include "AI_Path.h"

#include "AICore.h"
#include "AI_Pathfinder.h"
#include "AI_WorldContext.h"

#include "MRTC_ObjectManager.h"
#include "Server/WServer.h"
#include "WBlockNav.h"
#include "WBlockNavResult.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "WObjCore.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// FLT_MAX in all three components marks a position that is not set. Test for it with IsNoPos
// before doing arithmetic with a stored position.
const CVec3Dfp32 s_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

// Makes an engine object by its class name. A null object and one of another type both come out of
// the dynamic_cast as null, so either raises the error, and the caller gets a pointer of the
// wanted type.
template <class T>
TPtr<T> CreateByName(const char* _pClass)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pClass, nullptr);
	T* p = dynamic_cast<T*>(spObj.Get());
	if (!p)
		ThrowError_static("CAI_Path", CStr("Class \"%s\" is not registered.", _pClass).Str());
	return TPtr<T>(p);
}
} // namespace

CAI_Path::CAI_Path() : m_Destination(s_NoPos), m_LegStart(s_NoPos), m_LegEnd(s_NoPos), m_ShortcutPos(s_NoPos)
{
	CreateResults();
	Clear();
}

CAI_Path::~CAI_Path() = default;

// Copies nothing from the other path: the target just becomes an empty path, and a new route has
// to be given to it through Set.
CAI_Path& CAI_Path::operator=(const CAI_Path& _Other)
{
	if (this != &_Other)
	{
		// The other path's leg search is not this one's to release.
		m_iLegSearch = 0;
		m_pPathfinder = nullptr;
		Clear();
	}
	return *this;
}

// Makes the result objects that are missing and leaves existing ones with their content. Clear
// drops all three, so Set and GetCurDestination call this before they touch them.
void CAI_Path::CreateResults()
{
	if (!m_spGraphPath)
		m_spGraphPath = CreateByName<CWorld_NavGraph_Path>("CWorld_NavGraph_Path");
	if (!m_spCurLeg)
		m_spCurLeg = CreateByName<CWBN_SearchResult>("CWBN_SearchResult");
	if (!m_spNextLeg)
		m_spNextLeg = CreateByName<CWBN_SearchResult>("CWBN_SearchResult");
}

void CAI_Path::Clear()
{
	// Must come before m_pPathfinder is nulled, because the search is handed back through the
	// pathfinder.
	ReleaseGridSearch();
	m_Destination = s_NoPos;
	m_pPathfinder = nullptr;
	m_bStraight = 0;
	m_spGraphPath = nullptr;
	m_spCurLeg = nullptr;
	m_spNextLeg = nullptr;
	m_LegStart = s_NoPos;
	m_LegEnd = s_NoPos;
	m_ShortcutPos = s_NoPos;
	m_iLegStartNode = -1;
	m_iLegEndNode = -1;
	m_iWaypoint = -1;
	m_LegSearchState = LEGSEARCH_NONE;
	m_bShortcut = 0;
	m_bNextLegStraight = 0;
	m_Mode = 0;
	m_Flags = 0;
}

// Starts a new route from an empty state. The graph path and the first grid leg are copied into
// this path's own results; with a straight start the grid path is ignored. The leg nodes and the
// waypoint stay at -1 until the first GetCurDestination sets them up.
void CAI_Path::Set(CAI_Pathfinder* _pPathfinder, const CVec3Dfp32& _Dest, CWorld_NavGraph_Path* _pGraphPath,
	CWBN_SearchResult* _pGridPath, bool _bStraightStart)
{
	Clear();
	CreateResults();
	m_pPathfinder = _pPathfinder;
	m_Destination = _Dest;
	m_bStraight = _bStraightStart ? 1 : 0;
	if (_pGraphPath)
		m_spGraphPath->Copy(_pGraphPath);
	else
		m_spGraphPath->Clear();
	if (_bStraightStart || !_pGridPath)
		m_spCurLeg->Reset();
	else
		m_spCurLeg->Copy(_pGridPath);
	m_spNextLeg->Reset();
}

void CAI_Path::SetGrid(CAI_Pathfinder* _pPathfinder, const CVec3Dfp32& _Dest, CWBN_SearchResult* _pGridPath)
{
	Set(_pPathfinder, _Dest, nullptr, _pGridPath, false);
}

void CAI_Path::SetStraight(CAI_Pathfinder* _pPathfinder, const CVec3Dfp32& _Dest)
{
	Set(_pPathfinder, _Dest, nullptr, nullptr, true);
}

// A path needs its pathfinder and result objects, and something to follow: a straight line, graph
// nodes or grid waypoints. After Clear it is invalid, and GetCurDestination then answers the unset
// position.
bool CAI_Path::IsValid() const
{
	if (!m_pPathfinder || !m_spGraphPath || !m_spCurLeg || !m_spNextLeg)
		return false;
	return m_bStraight || m_spGraphPath->GetNumNodes() > 0 || m_spCurLeg->GetNumNodes() > 0;
}

void CAI_Path::ReleaseGridSearch()
{
	if (m_iLegSearch > 0 && m_pPathfinder)
		m_pPathfinder->ReleaseGridSearch(m_iLegSearch);
	m_iLegSearch = 0;
}

// Gives the leg search up when the pathfinder asks for it with parameter 0, and answers true if
// there was one to give. A leg still wanted goes back to the request state; its two ends are kept,
// so the next GetCurDestination can start the search again.
bool CAI_Path::OnResourceMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != CAI_Pathfinder::OBJMSG_RELEASESEARCH || _Msg.m_Param0 != 0 || m_iLegSearch <= 0)
		return false;
	ReleaseGridSearch();
	if (m_LegSearchState != LEGSEARCH_NONE)
		m_LegSearchState = LEGSEARCH_REQUEST;
	return true;
}

// Squared distance that forgives one cell of height difference: with cells of 8 units, a height
// difference of 10 counts as 2 and one of 6 as 0. An unset position gives FLT_MAX, so the "closer
// than" tests fail for it.
fp32 CAI_Path::PathDistanceSqr(const CVec3Dfp32& _a, const CVec3Dfp32& _b) const
{
	if (IsNoPos(_a) || IsNoPos(_b))
		return FLT_MAX;
	CWorld_BlockNav* pNav = m_pPathfinder ? m_pPathfinder->GetBlockNav() : nullptr;
	const fp32 Cell = pNav ? pNav->GetUnitsPerCell() : 0.0f;
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y;
	const fp32 dz = std::max(0.0f, std::fabs(_a.z - _b.z) - Cell);
	return dx * dx + dy * dy + dz * dz;
}

// Moves on from _iIndex to the first node that is not airborne, or to the last node, so that a
// jump aims at its landing. Crouch flags of the airborne nodes passed are added to _Flags; the
// landing node's own are not.
int CAI_Path::SkipWaypoints(CWBN_SearchResult* _pLeg, int _iIndex, int32& _Flags)
{
	const int n = _pLeg ? _pLeg->GetNumNodes() : 0;
	if (n == 0)
		return _iIndex;
	int i = std::clamp(_iIndex, 0, n - 1);
	for (; i < n - 1; i++)
	{
		const uint32 f = _pLeg->GetNode(i).m_Flags;
		if (!(f & WBN_POINT_AIRBORNE))
			break;
		if (f & WBN_POINT_CROUCH)
			_Flags |= FLAGS_CROUCH;
	}
	return i;
}

int CAI_Path::GetGraphNode(int _iPathPos)
{
	return (m_spGraphPath && _iPathPos >= 0 && _iPathPos < m_spGraphPath->GetNumNodes()) ? m_spGraphPath->GetNode(_iPathPos)
																						 : -1;
}

// Answers the unset position when there is no navigation grid, no such node, or the node's cell
// has a negative x.
CVec3Dfp32 CAI_Path::GetNodePos(int _iPathPos)
{
	CVec3Dfp32 Pos = s_NoPos;
	CWorld_BlockNav* pNav = m_pPathfinder ? m_pPathfinder->GetBlockNav() : nullptr;
	if (!pNav || GetGraphNode(_iPathPos) < 0)
		return Pos;
	TVector3Int16 Cell;
	m_spGraphPath->GetNodePos(Cell, _iPathPos);
	if (Cell.x < 0)
		return Pos;
	pNav->GetWorldPos(Pos, Cell);
	return Pos;
}

bool CAI_Path::IsNextLegReady() const
{
	return m_bNextLegStraight || (m_spNextLeg && m_spNextLeg->GetNumNodes() > 0);
}

// Makes the next leg the current one. m_LegStart takes the old m_LegEnd, so from here on it is the
// point the AI walks toward, and the equal start and end nodes say that no further leg has been
// chosen. A straight leg brings no waypoints: m_bStraight then overrides those left in m_spCurLeg.
void CAI_Path::AdvanceLeg()
{
	if (m_spNextLeg->GetNumNodes() > 0)
	{
		m_spCurLeg->Copy(m_spNextLeg);
		m_iWaypoint = 0;
	}
	m_spNextLeg->Reset();
	m_LegStart = m_LegEnd;
	m_LegEnd = s_NoPos;
	m_bStraight = m_bNextLegStraight;
	m_bNextLegStraight = 0;
	m_iLegStartNode = m_iLegEndNode;
}

// Spends one call's node budget on the leg search, in steps so that the time limit is checked in
// between. True means found, still running or to be requested again; false means the leg is
// impossible and the caller must drop the path.
bool CAI_Path::RunLegSearch()
{
	CWorld_BlockNav* pNav = m_pPathfinder->GetBlockNav();
	CWorld_Navgraph_Pathfinder* pGraph = m_pPathfinder->GetGraphPathfinder();
	const uint64 t0 = m_pPathfinder->GetCycles();
	int Budget = m_pPathfinder->m_NodeBudget;
	const int Tolerance = m_pPathfinder->GetGridTolerance();
	int Code = WBN_SEARCH_INPROGRESS;
	while (Budget >= 2)
	{
		int Step = std::min(Budget, int(CAI_Pathfinder::GRID_NODES_PER_STEP));
		const int Rest = Budget - Step;
		// A leg is searched without an expansion limit: the two nodes were joined when
		// the graph was built.
		Code = pNav->Search_Execute(m_iLegSearch, &Step, -1, Tolerance);
		// The part of the step that the search left unused goes back into the budget. From a
		// budget of 100 with a step of 40, a call that leaves 10 gives 10 + 60 = 70.
		Budget = std::max(Step, 0) + Rest;
		if (Code != WBN_SEARCH_INPROGRESS || m_pPathfinder->IsTimeUp(t0))
			break;
	}
	switch (Code)
	{
	case WBN_SEARCH_FOUND:
	{
		// The result is fetched before the release, which sets m_iLegSearch to 0.
		pNav->Search_GetResult(m_iLegSearch, m_spNextLeg, false);
		ReleaseGridSearch();
		// The edge between the two nodes takes on the cost just found. On the last leg the end
		// index equals the number of nodes, GetGraphNode gives -1, and there is no edge to update.
		const int iFrom = GetGraphNode(m_iLegStartNode), iTo = GetGraphNode(m_iLegEndNode);
		if (pGraph && iFrom >= 0 && iTo >= 0 && m_spNextLeg->GetCost() > 0)
			pGraph->SetEdgeCost(iFrom, iTo, m_spNextLeg->GetCost());
		m_LegSearchState = LEGSEARCH_NONE;
		return true;
	}
	case WBN_SEARCH_INPROGRESS:
		return true;
	case WBN_SEARCH_BADINDEX:
	case WBN_SEARCH_NOTINUSE:
		// The search object was taken away: ask for one again.
		m_iLegSearch = 0;
		m_LegSearchState = LEGSEARCH_REQUEST;
		return true;
	default:
	{
		// The two nodes cannot be joined: the graph forgets the edge and the core
		// searches anew.
		const int iFrom = GetGraphNode(m_iLegStartNode), iTo = GetGraphNode(m_iLegEndNode);
		if (pGraph && iFrom >= 0 && iTo >= 0)
			pGraph->DisableEdge(iFrom, iTo);
		return false;
	}
	}
}

// Gives the point to walk toward now, and moves the path along as a side effect. The order
// matters: nearness to the destination first, then the choice, search and taking of graph legs,
// and last the walk along the current leg.
CVec3Dfp32 CAI_Path::GetCurDestination(const CVec3Dfp32& _Pos, int& _Mode, int& _Flags, bool& _bArrived,
	fp32 _DestRadius, fp32 _NodeRadius)
{
	_Mode = MODE_GO;
	_Flags = 0;
	_bArrived = false;
	CreateResults();
	if (!IsValid() || IsNoPos(_Pos))
		return s_NoPos;

	// Near the destination: arrived, or slowing down.
	const fp32 d = PathDistanceSqr(_Pos, m_Destination);
	// The AI has arrived within a quarter of the radius and slows down within half of it: with a
	// radius of 64, below 16 and below 32 units.
	if (d < (_DestRadius / 4.0f) * (_DestRadius / 4.0f))
	{
		_Mode = MODE_ARRIVED;
		_bArrived = true;
		m_Mode = m_Flags = 0;
		return m_Destination;
	}
	if (d < (_DestRadius / 2.0f) * (_DestRadius / 2.0f))
	{
		_Mode = MODE_SLOWDOWN;
		m_Mode = m_Flags = 0;
		return m_Destination;
	}

	const int nNodes = m_spGraphPath->GetNumNodes();
	if (m_bStraight && nNodes == 0)
	{
		m_Flags = m_pPathfinder->IsStepBlocked(_Pos, m_Destination - _Pos) ? FLAGS_CROUCH : 0;
		_Flags = m_Flags;
		m_Mode = 0;
		return m_Destination;
	}

	CWorld_BlockNav* pNav = m_pPathfinder->GetBlockNav();
	const fp32 Cell = pNav ? pNav->GetUnitsPerCell() : 0.0f;
	TVector3Int16 PosCell(-1);
	if (pNav)
		pNav->GetGridPos(PosCell, _Pos);
	if (m_iWaypoint == -1)
		m_iWaypoint = 0;

	if (nNodes > 0)
	{
		// First call on a graph path: the AI heads for node 0. Equal start and end nodes mean "on
		// the way to this node"; an end node one higher means the leg beyond it is being prepared.
		if (m_iLegStartNode == -1)
		{
			m_iLegStartNode = m_iLegEndNode = 0;
			m_LegStart = GetNodePos(0);
		}
		// Heading for a node that is now reached: the leg after it.
		if (m_iLegStartNode == m_iLegEndNode && Cell > 0.0f && m_iLegEndNode < nNodes &&
			m_spGraphPath->IsNodeNear(PosCell, m_iLegEndNode, _NodeRadius / Cell))
		{
			// The index may now equal the number of nodes, which stands for the destination
			// itself. If the ground is clear from the AI, it heads for the new end at once; if it
			// is clear from the node, the next leg is a straight line; otherwise a grid search is
			// requested.
			m_iLegEndNode++;
			m_spNextLeg->Reset();
			m_bNextLegStraight = 0;
			m_LegEnd = (m_iLegEndNode < nNodes) ? GetNodePos(m_iLegEndNode) : m_Destination;
			const CVec3Dfp32 From = m_pPathfinder->GetPathPositionOr(_Pos, 1, 1);
			if (m_pPathfinder->GroundTraversable(From, m_LegEnd))
			{
				m_LegStart = m_LegEnd;
				m_bStraight = 1;
				m_bShortcut = 0;
				m_iLegStartNode = m_iLegEndNode;
			}
			else if (m_pPathfinder->GroundTraversable(m_LegStart, m_LegEnd))
				m_bNextLegStraight = 1;
			else
				m_LegSearchState = LEGSEARCH_REQUEST;
		}

		// The follower's own search for the next leg.
		if (m_LegSearchState == LEGSEARCH_REQUEST && !IsNoPos(m_LegStart) && !IsNoPos(m_LegEnd))
		{
			// If no search object is to be had, the state stays at request and the next call tries
			// again.
			m_iLegSearch = m_pPathfinder->GridSearch_Create(m_LegStart, m_LegEnd);
			if (m_iLegSearch > 0)
				m_LegSearchState = LEGSEARCH_RUNNING;
		}
		if (m_iLegSearch > 0 && !RunLegSearch())
		{
			// Taken before Clear, which wipes m_LegStart. Clear also hands back the failed search.
			const CVec3Dfp32 At = m_LegStart;
			Clear();
			_Mode = MODE_STUCK;
			return At;
		}

		// A shortcut onto the next leg.
		bool bBecameActive = false;
		if (!m_bShortcut && IsNextLegReady())
		{
			bool bAllowed = true;
			const int nWay = m_spCurLeg->GetNumNodes();
			if (!m_bStraight && nWay > 0)
			{
				if (m_iWaypoint >= nWay - 1)
				{
					m_bShortcut = 1;
					// On the last waypoint the next leg is simply taken over. The shortcut target
					// is the AI's own position, so the distance test further down ends the
					// shortcut in this same call.
					m_ShortcutPos = _Pos;
					bBecameActive = true;
				}
				else if (m_spCurLeg->GetNode(m_iWaypoint).m_Flags & (WBN_POINT_JUMP | WBN_POINT_AIRBORNE))
					bAllowed = false;
			}
			if (!m_bShortcut && bAllowed && !IsNoPos(m_LegStart))
			{
				CVec3Dfp32 Target = s_NoPos;
				// The shortcut aims as far beyond the node as the AI still is before it. At 50
				// units from the node, a straight leg of 200 gives the point a quarter along it; a
				// leg of 40 gives its end.
				const fp32 Along = (_Pos - m_LegStart).Length();
				if (m_bNextLegStraight)
				{
					const CVec3Dfp32 Leg = m_LegEnd - m_LegStart;
					const fp32 LegLen = Leg.Length();
					Target = (LegLen <= Along || LegLen <= 0.0f) ? m_LegEnd : m_LegStart + Leg * (Along / LegLen);
					Target = m_pPathfinder->GetPathPositionOr(Target, 1, 1);
				}
				else if (Cell > 0.0f)
				{
					const int n = m_spNextLeg->GetNumNodes();
					// Counts about one node per cell, less one, and stays off the last node: 100
					// units with cells of 32 give 3 - 1 = 2, but a leg of 3 nodes limits that to
					// 1. The outer max keeps a leg of one node at index 0.
					const int i = std::max(0, std::min(n - 2, int(Along / Cell) - 1));
					Target = m_spNextLeg->GetNode(i).m_Pos;
				}
				const CVec3Dfp32 From = m_pPathfinder->GetPathPositionOr(_Pos, 1, 1);
				if (!IsNoPos(Target) && m_pPathfinder->GroundTraversable(From, Target))
				{
					m_bShortcut = 1;
					m_ShortcutPos = Target;
					bBecameActive = true;
					if (m_pPathfinder->m_pAI)
						m_pPathfinder->m_pAI->Debug_RenderWire(_Pos, Target, 0xFFFFFF00, 1.0f);
				}
			}
		}
		// Done only now, because the target above was worked out from the old m_LegStart and
		// m_LegEnd.
		if (bBecameActive)
			AdvanceLeg();

		// Within 8 units the shortcut is over, and the AI goes on along the leg it has reached.
		if (m_bShortcut && PathDistanceSqr(_Pos, m_ShortcutPos) < 64.0f)
			m_bShortcut = 0;
		if (m_bShortcut)
		{
			m_Flags = m_pPathfinder->IsStepBlocked(_Pos, m_ShortcutPos - _Pos) ? FLAGS_CROUCH : 0;
			_Flags = m_Flags;
			m_Mode = 0;
			return m_ShortcutPos;
		}

		// At the node the leg starts from: wait for the next leg, or take it.
		if (PathDistanceSqr(_Pos, m_LegStart) < 256.0f)
		{
			if (!IsNextLegReady())
			{
				_Mode = MODE_STUCK;
				m_Mode = m_Flags = 0;
				// A leg was chosen but is neither ready nor being searched, so it is requested
				// again. With equal nodes there is no leg to search for yet.
				if (m_LegSearchState == LEGSEARCH_NONE && m_iLegEndNode > m_iLegStartNode)
					m_LegSearchState = LEGSEARCH_REQUEST;
				return m_LegStart;
			}
			AdvanceLeg();
		}
	}

	// m_LegStart is the far end of the straight leg being walked, since AdvanceLeg has already
	// moved it there.
	if (m_bStraight && !IsNoPos(m_LegStart))
	{
		m_Flags = m_pPathfinder->IsStepBlocked(_Pos, m_LegStart - _Pos) ? FLAGS_CROUCH : 0;
		_Flags = m_Flags;
		m_Mode = 0;
		return m_LegStart;
	}
	return FollowGridLeg(_Pos, _Mode, _Flags);
}

// Walks the waypoints of the current leg. m_Mode, m_Flags and m_iWaypoint last from call to call,
// so between two nodes the AI keeps its last order.
CVec3Dfp32 CAI_Path::FollowGridLeg(const CVec3Dfp32& _Pos, int& _Mode, int& _Flags)
{
	const int n = m_spCurLeg->GetNumNodes();
	if (n == 0)
	{
		const CVec3Dfp32 At = IsNoPos(m_LegStart) ? m_Destination : m_LegStart;
		Clear();
		_Mode = MODE_STUCK;
		return At;
	}
	m_iWaypoint = std::clamp(m_iWaypoint, 0, n - 1);

	int iReached = -1;
	// Looks at the nodes ahead as well as the current one, so an AI that skipped some, for
	// instance by a shortcut into the middle of the leg, picks the leg up where it stands.
	for (int i = m_iWaypoint; i < n; i++)
		if (m_spCurLeg->IsAtNode(i, _Pos.x, _Pos.y, _Pos.z))
		{
			iReached = i;
			break;
		}

	if (iReached < 0)
	{
		// A jump close ahead is taken at once.
		const CWBN_SearchResultNode& Way = m_spCurLeg->GetNode(m_iWaypoint);
		if ((Way.m_Flags & WBN_POINT_JUMP) && PathDistanceSqr(_Pos, Way.m_Pos) < 256.0f)
		{
			m_Mode = MODE_JUMP;
			// Aims past the take-off at the landing: first over intermediate nodes, then over
			// airborne ones, stopping at the last node at the latest.
			int i = std::min(m_iWaypoint + 1, n - 1);
			while (i < n - 1 && (m_spCurLeg->GetNode(i).m_Flags & WBN_POINT_INTERMEDIATE))
				i++;
			m_iWaypoint = SkipWaypoints(m_spCurLeg, i, m_Flags);
		}
	}
	else
	{
		const uint32 f = m_spCurLeg->GetNode(iReached).m_Flags;
		// Crouching already starts at the node before a crouch node. This goes into _Flags for
		// this call; m_Flags holds the crouching needed during a flight.
		const uint32 fNext = (iReached + 1 < n) ? m_spCurLeg->GetNode(iReached + 1).m_Flags : 0;
		_Flags = ((f | fNext) & WBN_POINT_CROUCH) ? FLAGS_CROUCH : 0;
		if (iReached == n - 1)
		{
			// Read before Clear, which unsets both positions.
			const CVec3Dfp32 At = IsNoPos(m_LegStart) ? m_Destination : m_LegStart;
			Clear();
			_Mode = MODE_ARRIVED;
			return At;
		}
		m_Mode = (f & WBN_POINT_JUMP) ? MODE_JUMP : (f & WBN_POINT_AIRBORNE) ? MODE_AIRBORNE : MODE_GO;
		m_Flags = 0;
		// Intermediate nodes are not walked to one by one: if nodes 1 and 2 are intermediate, the
		// AI at node 0 heads for node 3. The last node is a target even when it is marked so.
		int i = iReached + 1;
		while (i < n - 1 && (m_spCurLeg->GetNode(i).m_Flags & WBN_POINT_INTERMEDIATE))
			i++;
		if (m_Mode == MODE_JUMP || m_Mode == MODE_AIRBORNE)
			i = SkipWaypoints(m_spCurLeg, i, m_Flags);
		else if (m_spCurLeg->GetNode(i).m_Flags & WBN_POINT_STOP)
			m_Mode = MODE_SLOWDOWN;
		m_iWaypoint = i;
	}

	_Mode = m_Mode;
	// The jump is reported once; the flight after it is airborne.
	if (m_Mode == MODE_JUMP)
		m_Mode = MODE_AIRBORNE;
	if (m_Flags & FLAGS_CROUCH)
		_Flags |= FLAGS_CROUCH;
	return m_spCurLeg->GetNode(m_iWaypoint).m_Pos;
}

// Draws the graph route, the next leg, a shortcut and the current leg. Lines with an unset end are
// left out, so a half-prepared path can be drawn too.
void CAI_Path::DebugRender(const CVec3Dfp32& _Pos, CWorld_Server* _pServer)
{
	if (!_pServer || !IsValid())
		return;
	const fp32 Time = 0.05f;
	auto Line = [&](const CVec3Dfp32& _a, const CVec3Dfp32& _b, uint32 _Color) {
		if (!IsNoPos(_a) && !IsNoPos(_b))
			_pServer->Debug_RenderWire(_a, _b, CPixel32(_Color), Time, false);
	};
	const int nNodes = m_spGraphPath->GetNumNodes();
	if (m_bStraight && nNodes == 0)
	{
		Line(_Pos, IsNoPos(m_LegStart) ? m_Destination : m_LegStart, 0xFFFFFF00);
		return;
	}
	for (int i = 0; i + 1 < nNodes; i++)
		Line(GetNodePos(i), GetNodePos(i + 1), 0xFF00FF00);
	if (m_bNextLegStraight)
		Line(m_LegStart, m_LegEnd, 0xFF0000FF);
	else
		for (int i = 0; i + 1 < m_spNextLeg->GetNumNodes(); i++)
			Line(m_spNextLeg->GetNode(i).m_Pos, m_spNextLeg->GetNode(i + 1).m_Pos, 0xFF00FFFF);
	if (m_bShortcut)
		Line(_Pos, m_ShortcutPos, 0xFFFFFF00);
	for (int i = 0; i + 1 < m_spCurLeg->GetNumNodes(); i++)
		Line(m_spCurLeg->GetNode(i).m_Pos, m_spCurLeg->GetNode(i + 1).m_Pos, 0xFFFFFF00);
	if (m_bStraight)
		Line(_Pos, m_LegStart, 0xFFFFFF00);
}
