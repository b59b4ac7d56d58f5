// The navigation-graph builder: its working arrays, the build driver with its log lines
// and timers, the copy into the compact graph, the debug drawing, and the world
// compile's entry. Placement is in WNavGraph_Place.cpp, edges in WNavGraph_Edges.cpp.
#include "WNavGraph.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "Server/WServer.h"
#include "WClass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Turns a block-navigation grid into a compact graph by way of two growing work arrays, one of
// nodes and one of directed edges. Build sizes those arrays and its search, then runs placement,
// edge construction and the copy in that order, because each phase reads what the one before left
// in the arrays. The work arrays are freed only after the copy. The world compile enters through
// XR_NavGraph_BuildWorldGraph, which creates the builder by the class name implemented here, so
// the name string there and this class must stay in step.
MRTC_IMPLEMENT_DYNAMIC(CXR_NavGraph_Builder, CXR_NavGraph_Writer);

namespace
{
// Seconds of the CPU cycle counter since _Start.
fp64 SecondsSince(int64 _Start)
{
	// A clock frequency of zero is replaced by 1, so the result is then a raw cycle count instead
	// of a division by zero.
	const fp64 Freq = fp64(MRTC_GetSystemInfo().m_CPUFrequency64);
	return fp64(MRTC_SystemInfo::OS_Clock() - _Start) / (Freq > 0.0 ? Freq : 1.0);
}
} // namespace

// ---------------------------------------------------------------------------------
// Working arrays
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Builder::ClearGraph()
{
	m_lNodes.Destroy();
	m_lEdges.Destroy();
}

void CXR_NavGraph_Builder::ClearConstruction()
{
	// The counts are reset together with the arrays because AddNode and AddEdge use them as the
	// next free index; the array lengths are only capacity while a build adds to them.
	m_lConstructionNodes.Destroy();
	m_lConstructionEdges.Destroy();
	m_nConstructionNodes = 0;
	m_nConstructionEdges = 0;
}

// Adds capacity, not nodes: m_nConstructionNodes stays as it is. The sum is taken in 64 bits and
// held at MAXNODES, and a zero or negative request does nothing.
void CXR_NavGraph_Builder::GrowNodes(int32 _n)
{
	if (_n > 0)
		m_lConstructionNodes.SetLen(int(std::min<int64>(int64(m_lConstructionNodes.Len()) + _n, MAXNODES)));
}

void CXR_NavGraph_Builder::GrowEdges(int32 _n)
{
	if (_n > 0)
		m_lConstructionEdges.SetLen(int(std::min<int64>(int64(m_lConstructionEdges.Len()) + _n, 0x7FFFFFFF)));
}

// Appends a node and answers its index. The last index handed out is 32766, which leaves the count
// at 32767, still within int16; the next call raises.
int16 CXR_NavGraph_Builder::AddNode(const TVector3Int16& _Pos)
{
	if (m_nConstructionNodes >= MAXNODES)
		ThrowError_static("CXR_NavGraph_Builder::AddNode",
			CStr("More than %d navigation-graph nodes: node indices are 16-bit.", int(MAXNODES)).Str());
	const int Len = m_lConstructionNodes.Len();
	if (m_nConstructionNodes >= Len)
	{
		// Grows by half, or by as much as the next index needs: a full array of 100 gets 50 more
		// nodes and room for 200 more edges, and an empty one gets 1 and 4.
		const int g = std::max(Len / 2, m_nConstructionNodes - Len + 1);
		GrowNodes(g);
		GrowEdges(4 * g);
	}
	// The reference is taken after the growth, since SetLen may move the array.
	CConstructionNode& Node = m_lConstructionNodes[m_nConstructionNodes];
	Node.m_Pos = _Pos;
	Node.m_nOut = 0;
	Node.m_liOut.Destroy();
	Node.m_nCandidates = 0;
	Node.m_lCandidates.Destroy();
	return m_nConstructionNodes++;
}

// Appends a directed edge and lists its index at the source node. It does not look for an existing
// edge between the pair, so callers that want no duplicates ask HasEdgeTo first.
int32 CXR_NavGraph_Builder::AddEdge(int16 _iFrom, int16 _iTo, int16 _Cost)
{
	if (!IsNode(_iFrom) || !IsNode(_iTo))
		return -1;
	const int Len = m_lConstructionEdges.Len();
	if (m_nConstructionEdges >= Len)
		GrowEdges(std::max(Len / 2, m_nConstructionEdges - Len + 1));
	CConstructionEdge& Edge = m_lConstructionEdges[m_nConstructionEdges];
	Edge.m_iFrom = _iFrom;
	Edge.m_iTo = _iTo;
	Edge.m_Cost = _Cost;
	CConstructionNode& From = m_lConstructionNodes[_iFrom];
	// The out-list's length is capacity and m_nOut the used part; the capacity runs 1, 3, 7, 15 as
	// edges arrive.
	if (From.m_nOut >= From.m_liOut.Len())
		From.m_liOut.SetLen(2 * From.m_nOut + 1);
	From.m_liOut[From.m_nOut++] = m_nConstructionEdges;
	return m_nConstructionEdges++;
}

// Scans the source's out-list for a direct edge in that one direction. An index of -1 ends the
// scan with a warning, so this belongs before CullEdges, which writes such entries; the connecting
// passes call it there.
bool CXR_NavGraph_Builder::HasEdgeTo(int16 _iFrom, int16 _iTo)
{
	if (!IsNode(_iFrom))
		return false;
	CConstructionNode& From = m_lConstructionNodes[_iFrom];
	for (int k = 0; k < From.m_nOut; k++)
	{
		const int32 e = From.m_liOut[k];
		if (!IsEdge(e))
		{
			LogToSystemLog(CStr("(NavGraph::HasEdgeTo) Warning: Invalid edge! (%d, %d, %d)", int(e), k, int(_iFrom)));
			return false;
		}
		if (m_lConstructionEdges[e].m_iTo == _iTo)
			return true;
	}
	return false;
}

// ---------------------------------------------------------------------------------
// The search instance
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Builder::CNB_Pathfinder::Init(CWorld_BlockNav* _pBlockNav, int _MaxNodes, int _Radius, int _Height)
{
	Create(_pBlockNav ? _pBlockNav->GetGrid() : nullptr, _pBlockNav, 0, _MaxNodes);
	m_Radius = _Radius;
	m_Height = _Height;
	m_Mode = 0;
	m_nObjects = -1;
	m_liObjects.Clear();
}

// The search keeps only the pointer, so the matrix must outlive its use here. Setting one also
// resets the object list and box.
void CXR_NavGraph_Builder::CNB_Pathfinder::SetCheckMatrix(CCheckMatrix* _pMatrix)
{
	m_pCheckMatrix = _pMatrix;
	m_nObjects = -1;
	m_liObjects.Clear();
	m_ObjectBoxMax = TVector3Int16(-1);
	m_ObjectBoxMin = TVector3Int16(-1);
}

bool CXR_NavGraph_Builder::CNB_Pathfinder::IsVisited(const TVector3Int16& _Cell)
{
	// In a placement flood a covered cell counts as visited. The matrix also answers true off the
	// grid and outside its window, which holds the flood to the current slab. In other modes the
	// search's own record decides alone.
	if (m_Mode == 1 && m_pCheckMatrix && m_pCheckMatrix->Test(_Cell))
		return true;
	return CWBN_SearchInstance::IsVisited(_Cell);
}

void CXR_NavGraph_Builder::CNB_Pathfinder::AddVisited(CWBN_SearchNode* _pNode)
{
	// The floods and edge searches link their first node themselves.
	if (_pNode->m_iNode == 0)
		return;
	CWBN_SearchInstance::AddVisited(_pNode);
}

void CXR_NavGraph_Builder::CNB_Pathfinder::ResetSearch(const TVector3Int16& _Src, const TVector3Int16& _Dst)
{
	// Nodes are handed out again from the start of the pool after this, so pointers kept from an
	// earlier search no longer mean anything.
	m_Open.Init(m_MaxNodes);
	ResetHash();
	m_nNodes = 0;
	m_pFound = nullptr;
	m_Params.m_Src = _Src;
	m_Params.m_Dst = _Dst;
	m_Params.m_CellRadius = int16(m_Radius);
	m_Params.m_CellHeight = int16(m_Height);
}

// ---------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Builder::GetSlabs(int _X, int _Y, int _Z, int& _H, int& _nSlabs)
{
	const int64 Area = std::max<int64>(int64(_X) * int64(_Y), 1);
	_H = int(std::min<int64>(_Z, std::max<int64>(32, (int64(1) << 29) / Area)));
	_nSlabs = _H > 0 ? (_Z + _H - 1) / _H : 0;
}

// Puts the start slab first and the others after it in ascending order: start 2 of 4 gives 2, 0,
// 1, 3. A start outside the range leaves the list empty.
void CXR_NavGraph_Builder::GetSlabOrder(int _s0, int _nSlabs, TList_Vector<int>& _lOrder)
{
	_lOrder.Clear();
	if (_s0 < 0 || _s0 >= _nSlabs)
		return;
	_lOrder.Add(_s0);
	for (int s = 0; s < _nSlabs; s++)
		if (s != _s0)
			_lOrder.Add(s);
}

// For spacing 32 this gives a = 63, b = 80, c = 56, Rmax = 80 and Near = 48. Rmax is the largest
// of the three reaches, so BuildEdges gathers pairs out to the farthest distance EdgeSearch may
// expand. From spacing 49 on, a is at least as large as b.
void CXR_NavGraph_Builder::GetReach(int _Spacing, int& _a, int& _b, int& _c, int& _Rmax, int& _Near)
{
	_a = 2 * _Spacing - 1;
	_b = _Spacing + 49 - 1;
	_c = _Spacing + 25 - 1;
	_Rmax = std::max(2 * _Spacing - 1, _Spacing + std::max(25, 49) - 1);
	_Near = _Spacing + _Spacing / 2;
}

// The sum is formed in int and then narrowed, so it has to stay within 32767 for the result to
// hold.
int16 CXR_NavGraph_Builder::ManhattanDistance(const TVector3Int16& _a, const TVector3Int16& _b)
{
	return int16(std::abs(_a.x - _b.x) + std::abs(_a.y - _b.y) + std::abs(_a.z - _b.z));
}

// Straight distance in sixteenths of a cell: an offset of (3, 4, 0) costs 80, and a diagonal step
// (1, 1, 0) costs 22, from the root of 512.
int32 CXR_NavGraph_Builder::DistanceCost(const TVector3Int16& _a, const TVector3Int16& _b)
{
	const int64 dx = 16 * (_a.x - _b.x), dy = 16 * (_a.y - _b.y), dz = 16 * (_a.z - _b.z);
	const uint64 s = uint64(dx * dx + dy * dy + dz * dz);
	// The integer square root, truncated.
	uint64 r = uint64(std::sqrt(fp64(s)));
	// The floating-point root can land on the wrong side of a whole number; these two loops settle
	// it so that r * r <= s < (r + 1) * (r + 1), which makes costs exact integers.
	while (r * r > s)
		r--;
	while ((r + 1) * (r + 1) <= s)
		r++;
	return int32(r);
}

// The radius counts cells beyond the centre one, hence the cell size taken off the width before
// halving. With 8 units per cell, a width of 24 gives (24 - 8) / 2 / 8 = 1 and a height of 32
// gives 4.
void CXR_NavGraph_Builder::GetCellSize(fp32 _UnitsPerCell, int32 _Width, int32 _Height, int& _Radius, int& _CellHeight)
{
	_Radius = 0;
	_CellHeight = 0;
	const fp32 u = _UnitsPerCell;
	// Written as a negated comparison so that a NaN is turned away along with zero and negative
	// sizes; both results then stay 0.
	if (!(u > 0.0f))
		return;
	// Each intermediate in single precision, as the service rounds sizes.
	const fp32 d = std::max(0.0f, fp32(_Width) - u);
	const fp32 q = fp32(0.5f * d) / u;
	_Radius = WBN_CeilTol(fp64(q));
	_CellHeight = std::max(0, WBN_CeilTol(fp64(fp32(fp32(_Height) / u))));
}

int CXR_NavGraph_Builder::GetSearchNodes(int _Spacing)
{
	// Spacing 32 gives 4 * 1024 = 4096 nodes; from spacing 91 on the cap of 32767 applies. The
	// square must fit in int16, which Build checks before calling.
	const int s2 = int16(_Spacing * _Spacing);
	return std::clamp(4 * s2, 0, int(MAXNODES));
}

// ---------------------------------------------------------------------------------
// Build
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Builder::Build(CWorld_BlockNav* _pBlockNav, CWorld_Server* _pWServer, const TVector3Int16* _pStart,
	int16 _Spacing, int32 _Width, int32 _Height)
{
	// 1. Start time.
	const int64 Start = MRTC_SystemInfo::OS_Clock();

	// 2. The service and the grid.
	if (!_pBlockNav)
	{
		LogToSystemLog("(NavGraph) WARNING: Invalid parameters, cannot build graph.");
		return;
	}
	// Checked before the old graph is cleared. A spacing of 0 would divide by zero in the
	// reservation below, and 182 squared is 33124, past int16.
	if (_Spacing < 1 || _Spacing > MAXSPACING)
		ThrowError_static("CXR_NavGraph_Builder::Build",
			CStr("Node spacing %d is outside 1 to %d (its square must fit in 16 bits).", int(_Spacing), int(MAXSPACING)).Str());
	TVector3Int16 Dim;
	_pBlockNav->GetGridDimensions(Dim);
	const int X = std::max<int>(Dim.x, 0), Y = std::max<int>(Dim.y, 0);
	LogToSystemLog(CStr("(NavGraph) Building graph. Grid dimensions: %d x %d x %d (%d Cells).", int(Dim.x), int(Dim.y),
		int(Dim.z), int(int64(Dim.x) * Dim.y * Dim.z)));

	// 3. Both forms of the graph start empty.
	m_NodeSpacing = _Spacing;
	ClearConstruction();
	ClearGraph();
	m_bNodeLimitReached = false;
	m_nCulled = 0;

	// 4. Room for the nodes of an open floor and four edges each.
	m_Spacing2 = int16(_Spacing * _Spacing);
	// An estimate of one node per spacing-squared floor cells: 1024 x 1024 cells at spacing 32
	// reserve 1024 nodes and 4096 edges. AddNode and AddEdge grow past it when needed.
	GrowNodes(int32(std::min<int64>(int64(X) * Y / m_Spacing2, MAXNODES)));
	GrowEdges(4 * m_lConstructionNodes.Len());

	// 5. The character in cells.
	int Radius = 0, Height = 0;
	GetCellSize(_pBlockNav->GetUnitsPerCell(), _Width, _Height, Radius, Height);

	// 6. The build's search.
	CNB_Pathfinder Search;
	Search.Init(_pBlockNav, GetSearchNodes(_Spacing), Radius, Height);

	// 7.-8. Placement.
	const TVector3Int16 StartCell = _pStart ? *_pStart : TVector3Int16(-1);
	const int64 PlaceStart = PlaceNodes(Search, _pWServer, StartCell);
	// Cuts the capacity down to the placed nodes. IsNode tests against the array length, so from
	// here it accepts real nodes and nothing else.
	m_lConstructionNodes.SetLen(m_nConstructionNodes);
	LogToSystemLog(CStr("(NavGraph) Finished placing nodes, %d nodes placed in total (%f seconds).",
		int(m_nConstructionNodes), SecondsSince(PlaceStart)));

	// 9. Edges.
	const int64 EdgeStart = MRTC_SystemInfo::OS_Clock();
	LogToSystemLog("(NavGraph) Placing edges...");
	BuildEdges(Search);
	// Culled edges keep their record in the edge array and lose just their out-list entry, so the
	// number is subtracted for the log.
	LogToSystemLog(CStr("(NavGraph) Finished placing edges, %d edges placed (%f seconds).",
		int(m_nConstructionEdges - m_nCulled), SecondsSince(EdgeStart)));

	// 10. The compact graph.
	const int64 CopyStart = MRTC_SystemInfo::OS_Clock();
	CopyToGraph();
	LogToSystemLog(CStr("(NavGraph) Copied graph (%f seconds).", SecondsSince(CopyStart)));

	// 11.-12.
	ClearConstruction();
	char Total[160];
	// The total prints as rounded whole seconds, while the phase lines above show fractions.
	std::snprintf(Total, sizeof(Total), "(NavGraph) Finished: %d Nodes, %d Edges. Total build time: %.f seconds.", m_lNodes.Len(),
		m_lEdges.Len(), SecondsSince(Start));
	LogToSystemLog(Total);
	LogToSystemLog("");
}

// ---------------------------------------------------------------------------------
// The compact graph
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Builder::CopyToGraph()
{
	// The compact fields hold 65535 edges and 255 on one node: a larger graph is refused
	// before anything changes.
	int64 nKept = 0;
	// Counts what will be kept first, so that both limits are tested while the inherited graph is
	// still untouched.
	for (int i = 0; i < m_nConstructionNodes; i++)
	{
		const CConstructionNode& Node = m_lConstructionNodes[i];
		int nNode = 0;
		for (int k = 0; k < Node.m_nOut; k++)
			if (IsEdge(Node.m_liOut[k]))
				nNode++;
		if (nNode > MAXNODEEDGES)
			ThrowError_static("CXR_NavGraph_Builder::CopyToGraph",
				CStr("Navigation-graph node %d has %d edges; a node holds at most %d.", i, nNode, int(MAXNODEEDGES)).Str());
		nKept += nNode;
	}
	if (nKept > MAXEDGES)
		ThrowError_static("CXR_NavGraph_Builder::CopyToGraph",
			CStr("The navigation graph has %d edges; a graph holds at most %d.", int(nKept), int(MAXEDGES)).Str());

	m_lNodes.Destroy();
	m_lEdges.Destroy();
	m_lNodes.SetLen(m_nConstructionNodes);
	// Room for every edge record, culled ones included; the array is cut to the r edges written
	// once the loop is done.
	m_lEdges.SetLen(m_nConstructionEdges);
	int r = 0;
	for (int i = 0; i < m_nConstructionNodes; i++)
	{
		const CConstructionNode& Node = m_lConstructionNodes[i];
		CXR_NavGraph_Node& Out = m_lNodes[i];
		Out.m_Pos = Node.m_Pos;
		// Each node's edges lie in one run starting at r. The limit checked above keeps r at 65535
		// or less, so the index fits even for a last node without edges.
		Out.m_iFirstEdge = uint16(r);
		Out.m_Reserved = 0;
		int n = 0;
		for (int k = 0; k < Node.m_nOut; k++)
		{
			const int32 e = Node.m_liOut[k];
			// Skips the -1 entries of culled edges. The order of the rest is kept, so the
			// ascending costs set by CullEdges carry over.
			if (!IsEdge(e))
				continue;
			const CConstructionEdge& Edge = m_lConstructionEdges[e];
			CXR_NavGraph_Edge& OutEdge = m_lEdges[r];
			OutEdge.m_iNode = uint16(Edge.m_iTo);
			// Six-bit cost in steps of 64, or four cells: 512 (32 cells) becomes 8, anything under
			// 64 becomes 0, and 4032 or more becomes 63.
			OutEdge.m_Cost = uint8(std::min(63, int(uint16(Edge.m_Cost)) / 64));
			OutEdge.m_Reserved = 0;
			r++;
			n++;
		}
		Out.m_nEdges = uint8(n);
	}
	m_lEdges.SetLen(r);
}

// ---------------------------------------------------------------------------------
// Debug drawing
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Builder::DebugRender(CWorld_Server* _pWServer)
{
	CWorld_BlockNav* pNav = _pWServer ? _pWServer->GetBlockNav() : nullptr;
	if (!pNav)
		return;
	const int nEdges = m_lEdges.Len();
	const CVec3Dfp32 Up(0.0f, 0.0f, 50.0f);
	for (int i = 0; i < m_lNodes.Len(); i++)
	{
		const CXR_NavGraph_Node& Node = m_lNodes[i];
		CVec3Dfp32 p;
		pNav->GetWorldPos(p, Node.m_Pos);
		_pWServer->Debug_RenderWire(p, p + Up, CPixel32(0xFFFFFF00u), 1000.0f, true);
		int n = Node.m_nEdges;
		// An edge run that reaches past the array is reported and cut to the edges that exist, so
		// the loop cannot read beyond them.
		if (int(Node.m_iFirstEdge) + n > nEdges)
		{
			MRTC_AssertReport("!");
			n = std::max(0, nEdges - int(Node.m_iFirstEdge));
		}
		for (int k = 0; k < n; k++)
		{
			const int iTo = m_lEdges[int(Node.m_iFirstEdge) + k].m_iNode;
			if (iTo >= m_lNodes.Len())
				continue;
			CVec3Dfp32 q;
			pNav->GetWorldPos(q, m_lNodes[iTo].m_Pos);
			// Runs from the top of the source's post to the foot of the target's, so the slope
			// shows an edge's direction and a two-way link appears as two lines.
			_pWServer->Debug_RenderWire(p + Up, q, CPixel32(0xFF00FF00u), 1000.0f, true);
		}
	}
}

// ---------------------------------------------------------------------------------
// The world compile's graph step
// ---------------------------------------------------------------------------------
TVector3Int16 XR_NavGraph_FindStartCell(CWorld_Server* _pWServer, CWorld_BlockNav* _pBlockNav)
{
	TVector3Int16 Cell(-1);
	if (!_pWServer || !_pBlockNav)
		return Cell;
	// The lowest index, not a random pick, so that a world compiles to the same bytes
	// every time.
	// The objects of the class resource "Info_Player_Start", and objects whose class
	// record carries that name (the engine class is "CWObject_Info_Player_Start").
	int iBest = -1;
	// Both selections below feed this minimum, so neither their order nor an object found by both
	// changes the result.
	auto Take = [&](int _iObj) {
		if (iBest < 0 || _iObj < iBest)
			iBest = _iObj;
	};
	{
		CWS_SelectionScope Sel(_pWServer);
		_pWServer->Selection_AddClass(Sel.m_iSel, "Info_Player_Start");
		const uint16* piObj = nullptr;
		const int n = _pWServer->Selection_Get(Sel.m_iSel, &piObj);
		for (int i = 0; i < n; i++)
			Take(piObj[i]);
	}
	{
		CWS_SelectionScope Sel(_pWServer);
		_pWServer->Selection_AddAll(Sel.m_iSel);
		const uint16* piObj = nullptr;
		const int n = _pWServer->Selection_Get(Sel.m_iSel, &piObj);
		for (int i = 0; i < n; i++)
		{
			CWObject* pObj = _pWServer->Object_Get(piObj[i]);
			const char* pName = (pObj && pObj->m_pRTC) ? pObj->m_pRTC->m_ClassName : nullptr;
			if (pName && (CStr(pName).CompareNoCase("CWObject_Info_Player_Start") == 0 || CStr(pName).CompareNoCase("Info_Player_Start") == 0))
				Take(piObj[i]);
		}
	}
	// With no match iBest is still -1, and the caller gets (-1, -1, -1), which Build treats as no
	// given start.
	CWObject* pObj = iBest >= 0 ? _pWServer->Object_Get(iBest) : nullptr;
	if (!pObj)
		return Cell;
	// Row 3 of the object's matrix holds its translation.
	const CMat4Dfp32& M = pObj->m_LinkedPos;
	_pBlockNav->GetGridPos(Cell, CVec3Dfp32(M.k[3][0], M.k[3][1], M.k[3][2]));
	return Cell;
}

TPtr<CXR_NavGraph_Writer> XR_NavGraph_BuildWorldGraph(CWorld_Server* _pWServer)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_NavGraph_Builder");
	TPtr<CXR_NavGraph_Builder> spBuilder = dynamic_cast<CXR_NavGraph_Builder*>(spObj.Get());
	// spBuilder holds its own reference by now, so letting go of this one does not free the
	// builder. Had the cast failed, spBuilder would be null and the check below raises.
	spObj = nullptr;
	CWorld_BlockNav* pNav = _pWServer ? _pWServer->GetBlockNav() : nullptr;
	if (!spBuilder || !pNav)
		ThrowError_static("BuildNavGraph", "Invalid server");
	const TVector3Int16 Start = XR_NavGraph_FindStartCell(_pWServer, pNav);
	spBuilder->Build(pNav, _pWServer, &Start, 32, 24, 32);
	// Constructs a plain writer from the builder's writer part, so the result carries no
	// construction arrays, and the builder is released on return.
	TPtr<CXR_NavGraph_Writer> spGraph = new CXR_NavGraph_Writer(*spBuilder);
	if (!spGraph)
		ThrowMemError_static("BuildNavGraph");
	return spGraph;
}
