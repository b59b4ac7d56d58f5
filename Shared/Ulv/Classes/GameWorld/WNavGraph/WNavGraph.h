// CXR_NavGraph_Builder: builds a world's navigation graph from its block-navigation
// service. The builder is itself a graph writer: a build fills the inherited compact
// nodes and edges, which can be written as an XNG file or copied into a plain graph.
//
// A build runs, each phase logged and timed under "(NavGraph)":
//   1. parameters: the grid size, the character's size in cells, the build's own search;
//   2. node placement (WNavGraph_Place.cpp): the walkable space is flood-filled slab by
//      slab with the build's search, a coverage bit per cell, and nodes dropped about one
//      spacing apart, each joined to the node whose flood found it;
//   3. edge construction (WNavGraph_Edges.cpp): near pairs are connected, the remaining
//      candidates nearest first unless the graph already leads there, then edges that a
//      cheaper detour makes unnecessary are culled;
//   4. the copy into the compact graph (ascending cost per node) and the totals.
//
// Limits: at most 32767 nodes (placement stops there with a warning), 65535 compact
// edges and 255 edges on one node (a larger graph is refused with a CCException naming
// the limit), spacing 1 to 181 (refused otherwise). Equal sort keys are ordered by index,
// so a build gives the same graph whatever the sort routine. Main thread only.
#ifndef WNAVGRAPH_H
#define WNAVGRAPH_H

#include "WBlockNav.h"
#include "XRNavGraph.h"

class CWorld_Server;

class CXR_NavGraph_Builder : public CXR_NavGraph_Writer
{
	MRTC_DECLARE;

public:
	enum
	{
		MAXNODES = 32767,       // node indices are int16
		MAXEDGES = 65535,       // compact first-edge indices are uint16
		MAXNODEEDGES = 255,     // a compact node's edge count is uint8
		MAXSPACING = 181,       // the squared spacing must fit in int16
		STACKCAPACITY = 200000, // initial room of the placement stack
		SEARCHPOOL = 64,        // nodes of the searches over the construction graph
	};

	class CNeighbourCandidate
	{
	public:
		int32 m_DistSqr = 0;
		int16 m_iNode = -1;
	};

	class CConstructionNode
	{
	public:
		int32 m_nOut = 0;
		int32 m_nCandidates = 0;
		TVector3Int16 m_Pos {0, 0, 0};
		TThinArray<int32> m_liOut; // edge indices; -1 marks a culled edge
		TThinArray<CNeighbourCandidate> m_lCandidates;
	};

	class CConstructionEdge
	{
	public:
		int16 m_iFrom = -1;
		int16 m_iTo = -1;
		int16 m_Cost = 0; // read as uint16
	};

	// The coverage bits of a window of H layers from m_Bottom over an X x Y grid.
	class CCheckMatrix
	{
	public:
		TThinArray<uint64> m_lBits;
		int32 m_StrideX = 0;
		int32 m_StrideY = 0;
		int16 m_Bottom = 0;
		int16 m_DimX = 0; // the grid's x and y cells, so that a cell off the grid is covered
		int16 m_DimY = 0;
		int16 m_Height = 0;

		CCheckMatrix() = default;
		CCheckMatrix(int16 _X, int16 _Y, int16 _H, int16 _Bottom);
		// Covered: the cell's bit, or true off the grid and outside the window (inline: the
		// floods ask it for every cell they reach).
		bool Test(int16 _x, int16 _y, int16 _z) const
		{
			const int64 i = IndexOf(_x, _y, _z);
			if (i < 0)
				return true;
			return (m_lBits.GetBasePtr()[i >> 6] >> (i & 63)) & 1;
		}
		// Change the bit; cells that Test calls covered without a bit are left alone.
		void Set(int16 _x, int16 _y, int16 _z);
		void Clear(int16 _x, int16 _y, int16 _z);
		bool Test(const TVector3Int16& _c) const { return Test(_c.x, _c.y, _c.z); }
		void Set(const TVector3Int16& _c) { Set(_c.x, _c.y, _c.z); }
		int16 GetBottom() const { return m_Bottom; }
		int16 GetTop() const { return int16(m_Bottom + m_Height - 1); }

	private:
		// The bit index of an in-window cell on the grid, -1 otherwise.
		int64 IndexOf(int16 _x, int16 _y, int16 _z) const
		{
			if (_z < m_Bottom || _z > GetTop() || _x < 0 || _y < 0 || _x >= m_DimX || _y >= m_DimY)
				return -1;
			const int64 i = int64(_x) * m_StrideX + int64(_y) * m_StrideY + (_z - m_Bottom);
			if ((i >> 6) >= m_lBits.Len())
				return -1;
			return i;
		}
	};

	class CPlacementCandidate
	{
	public:
		int16 m_iFrom = -1;
		int16 m_Cost = 0;
		TVector3Int16 m_Pos {0, 0, 0};
	};

	class CPlacementStack
	{
	public:
		TThinArray<CPlacementCandidate> m_lEntries; // length: the capacity
		int32 m_nEntries = 0;

		// Room for _n more entries.
		void Reserve(int _n);
		void Push(const CPlacementCandidate& _c);
		bool Pop(CPlacementCandidate& _c);
	};

	class CFloodPoint
	{
	public:
		TVector3Int16 m_Pos {0, 0, 0};
		int16 m_Cost = 0;
	};

	class CConstructionSearchNode
	{
	public:
		int16 m_iNode = -1;
		int16 m_H = 0;
		int16 m_G = 0;
		// Both parts are never negative: read unsigned, so a sum past 32767 still orders.
		int32 GetKey() const { return int32(uint16(m_H)) + int32(uint16(m_G)); }
	};

	// A binary heap of search-node pointers, slot 0 unused. Order 0: lowest key on top,
	// 1: highest.
	class CConstructionSearchQueue
	{
	public:
		int32 m_Order;
		int32 m_nEntries;
		int32 m_Capacity;
		TList_Vector<CConstructionSearchNode*> m_lpStorage;
		CConstructionSearchNode** m_ppEntries;

		CConstructionSearchQueue(int _Order, int _Capacity);
		bool Push(CConstructionSearchNode* _pNode);
		CConstructionSearchNode* Pop();

	private:
		bool Before(const CConstructionSearchNode* _pA, const CConstructionSearchNode* _pB) const
		{
			return m_Order == 0 ? _pA->GetKey() < _pB->GetKey() : _pA->GetKey() > _pB->GetKey();
		}
	};

	// The build's own grid search, driven by hand: floods for placement (mode 1) and
	// bounded searches between two nodes for the edges (mode 2).
	class CNB_Pathfinder : public CWBN_SearchInstance
	{
	public:
		int32 m_Radius = 0;
		int32 m_Height = 1;
		int32 m_Mode = 0;
		int32 m_nObjects = -1;
		TList_Vector<int16> m_liObjects;
		TVector3Int16 m_ObjectBoxMax {-1, -1, -1};
		TVector3Int16 m_ObjectBoxMin {-1, -1, -1};
		CCheckMatrix* m_pCheckMatrix = nullptr; // not owned

		// Marks of the edge search: mark B in the fourth move-flag bit, the countdown in
		// the low four spare bits and mark C in the next one (all cleared by AllocNode).
		enum
		{
			EDGEMARK_B = 0x80000,
			SPARE_COUNTDOWN = 0x0F,
			SPARE_MARKC = 0x10,
		};

		void Init(CWorld_BlockNav* _pBlockNav, int _MaxNodes, int _Radius, int _Height);
		void SetCheckMatrix(CCheckMatrix* _pMatrix);
		bool IsVisited(const TVector3Int16& _Cell) override;
		void AddVisited(CWBN_SearchNode* _pNode) override;

		// Placement (WNavGraph_Place.cpp).
		int MarkFlood(const TVector3Int16& _Cell, int _Radius, TThinArray<CFloodPoint>* _pList);
		bool IsValidStart(const TVector3Int16& _Cell);
		bool IsInside(const TVector3Int16& _Cell);
		TVector3Int16 FindNearestValid(const TVector3Int16& _Cell, int _Reach);
		TVector3Int16 FindStartFromObjects(CWorld_Server* _pWServer, int& _iObject);
		TVector3Int16 ScanForStart(TVector3Int16& _Cursor, int _ZReach, const TVector3Int16& _BoxMax,
			const TVector3Int16& _BoxMin);
		TVector3Int16 GetNextStart(CWorld_Server* _pWServer, int& _iObject, TVector3Int16& _Cursor);

		// Edges (WNavGraph_Edges.cpp).
		int32 DirectCost(const TVector3Int16& _p, const TVector3Int16& _q);
		int32 EdgeSearch(const TVector3Int16& _p, const TVector3Int16& _q, int _a, int _b, int _c, int _Countdown,
			int32& _Cost);

	private:
		// Empties the pool, the visited hash and the open list for a new search from and
		// to the cells.
		void ResetSearch(const TVector3Int16& _Src, const TVector3Int16& _Dst);
	};

	TThinArray<CConstructionNode> m_lConstructionNodes;
	TThinArray<CConstructionEdge> m_lConstructionEdges;
	int16 m_nConstructionNodes = 0;
	int32 m_nConstructionEdges = 0;
	// Set when placement stopped at the node limit (read by tests and the totals).
	bool m_bNodeLimitReached = false;

	CXR_NavGraph_Builder() = default;

	// Frees the compact nodes and edges.
	virtual void ClearGraph();
	// Frees the working nodes and edges.
	virtual void ClearConstruction();
	// Builds the graph of the service's grid from _pStart (null or (-1, -1, -1): the
	// start comes from the server's objects or a scan of the grid) with nodes about
	// _Spacing cells apart for a character _Width by _Height world units. A null service
	// only logs "(NavGraph) WARNING: Invalid parameters, cannot build graph." and leaves
	// the graph as it was. The server may be null (no start points from objects). Raises
	// for a spacing outside 1..181 and for a graph beyond the compact fields.
	virtual void Build(CWorld_BlockNav* _pBlockNav, CWorld_Server* _pWServer, const TVector3Int16* _pStart,
		int16 _Spacing, int32 _Width, int32 _Height);
	// Draws the compact graph as debug lines of the server's world (nothing without a
	// server or its service).
	virtual void DebugRender(CWorld_Server* _pWServer);

	int16 AddNode(const TVector3Int16& _Pos);
	// -1 for an index that is not a node.
	int32 AddEdge(int16 _iFrom, int16 _iTo, int16 _Cost);
	bool HasEdgeTo(int16 _iFrom, int16 _iTo);
	void GrowNodes(int32 _n);
	void GrowEdges(int32 _n);

	// The phases, in the order Build runs them.
	// Placement; answers the cycle count at which its timer started.
	int64 PlaceNodes(CNB_Pathfinder& _Search, CWorld_Server* _pWServer, const TVector3Int16& _Start);
	void PlaceNodesFrom(CNB_Pathfinder& _Search, int16 _iNode);
	void BuildEdges(CNB_Pathfinder& _Search);
	void TryConnect(CNB_Pathfinder& _Search, int16 _iA, int16 _iB);
	bool HasEdgePathStepLimit(int16 _iA, int16 _iB);
	bool HasCheaperPath(int16 _iA, int16 _iB, int32 _CostLimit, int32 _EdgeLimit);
	// Sorts every out-list by ascending cost and culls; the number culled.
	int CullEdges();
	void CopyToGraph();

	// Window height and slab count of placement for a grid of X x Y x Z cells.
	static void GetSlabs(int _X, int _Y, int _Z, int& _H, int& _nSlabs);
	// The slabs in the order placement visits them from start slab _s0 of _nSlabs.
	static void GetSlabOrder(int _s0, int _nSlabs, TList_Vector<int>& _lOrder);
	// The reach constants of a spacing: a, b, c, Rmax and the near distance.
	static void GetReach(int _Spacing, int& _a, int& _b, int& _c, int& _Rmax, int& _Near);

	// The character's half-width and height in cells (CeilTol of the service's rules).
	static void GetCellSize(fp32 _UnitsPerCell, int32 _Width, int32 _Height, int& _Radius, int& _CellHeight);
	// The node limit of the build's search: 4 x spacing squared, at most 32767.
	static int GetSearchNodes(int _Spacing);
	static int16 ManhattanDistance(const TVector3Int16& _a, const TVector3Int16& _b);
	static int32 DistanceCost(const TVector3Int16& _a, const TVector3Int16& _b);

	int m_Spacing2 = 0; // the spacing squared (int16), as Build reserves with it
	int m_nCulled = 0; // edges culled by the last build's third pass

private:
	bool IsNode(int _i) const { return _i >= 0 && _i < m_lConstructionNodes.Len(); }
	bool IsEdge(int _i) const { return _i >= 0 && _i < m_lConstructionEdges.Len(); }
	void SortCandidates(CConstructionNode& _Node);
	void SortOut(CConstructionNode& _Node);
};

// The world compile's graph step: creates "CXR_NavGraph_Builder" by class name, starts it
// from the "Info_Player_Start" of lowest object index (none: from the objects and the grid
// scan) and builds with spacing 32, width 24 and height 32. The answer is a new plain writer
// holding the graph. Raises "Invalid server" (from "BuildNavGraph") without a server, a
// builder or the server's block navigation, and passes on what the build raises.
TPtr<CXR_NavGraph_Writer> XR_NavGraph_BuildWorldGraph(CWorld_Server* _pWServer);

// The start cell of that step: the grid cell of the "Info_Player_Start" of lowest index,
// (-1, -1, -1) without one.
TVector3Int16 XR_NavGraph_FindStartCell(CWorld_Server* _pWServer, CWorld_BlockNav* _pBlockNav);

#endif
