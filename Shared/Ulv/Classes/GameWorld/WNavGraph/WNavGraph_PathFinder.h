// Path finding over a world's navigation graph: a fixed pool of A* searches, each lent
// to one searcher at a time and run in slices of a node budget, whose results are
// handed out as CWorld_NavGraph_Path (graph node indices from the start on). The game
// may disable edges or change their costs while the world runs.
//
// Instance states (what Search_Execute answers):
//   4 idle, 3 searching (budget spent: call again), 2 stopped at a stop node (call
//   again to resume), 1 goal reached (or a path was taken), 0 failed (open list empty
//   or node pool full).
// Cells are navigation-grid cells (three int16). Taking an edge costs 4 times its
// stored cost (0-63); the estimate is the straight distance in cells; both saturate at
// 32767. A node is closed when it is first generated and never re-costed, so a path
// found is not always the cheapest one.
//
// Nothing here allocates once Create has run, except Search_Create's copy of the stop
// nodes and the result paths.
#ifndef WNAVGRAPH_PATHFINDER_H
#define WNAVGRAPH_PATHFINDER_H

#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath_Shapes.h"
#include "Mrtc.h"

class CXR_NavGraph;
class CWorld_PhysState;

enum
{
	WNG_SEARCH_FAILED = 0,
	WNG_SEARCH_FOUND = 1,
	WNG_SEARCH_STOPPED = 2,
	WNG_SEARCH_INPROGRESS = 3,
	WNG_SEARCH_IDLE = 4,

	WNG_EDGE_ENABLED = 1,    // cleared by DisableEdge
	WNG_EDGE_ENABLED2 = 2,   // always set
	WNG_COST_MAX = 32767,    // g and h saturate here
};

// A found path: graph node indices from the start node to the last node, and the
// graph they refer to (not owned).
class CWorld_NavGraph_Path : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CXR_NavGraph* m_pGraph;
	TList_Vector<int16> m_lNodes;

	CWorld_NavGraph_Path() : m_pGraph(nullptr) {}

	virtual void Clear();
	// The graph node at path position _i, -1 out of range.
	virtual int16 GetNode(int _i);
	// The cell of path position _i; (-1, -1, -1) without a graph, out of range or for an
	// invalid node.
	virtual TVector3Int16& GetNodePos(TVector3Int16& _Pos, int _i);
	// True when _Radius² exceeds the squared distance from _Pos to path node _i.
	virtual bool IsNodeNear(const TVector3Int16& _Pos, int _i, fp32 _Radius);
	virtual int GetNumNodes();
	// Clears, then stores the graph and the _n nodes of _piNodes.
	virtual void Set(CXR_NavGraph* _pGraph, const int16* _piNodes, int _n);
	// Clears; with a path, takes its nodes and graph.
	virtual void Copy(const CWorld_NavGraph_Path* _pOther);
};

// The path-finder interface. Instance indices run from 0 to GetNumSearches() - 1.
class CWorld_Navgraph_Pathfinder : public CReferenceCount
{
	MRTC_DECLARE;

public:
	// _nSearches instances of _nNodes search nodes each over _pGraph (not owned: the
	// caller keeps it alive; its node hash must be built for GetNodesInRange).
	virtual void Create(CXR_NavGraph* _pGraph, int _nSearches, int _nNodes) = 0;
	virtual int GetNodeSpacing() = 0;
	// The nodes within one spacing of _Pos, nearest first, into _liNodes; their number.
	virtual int GetNodesInRange(const TVector3Int16& _Pos, TThinArray<int16>& _liNodes) = 0;
	virtual TVector3Int16& GetNodePos(TVector3Int16& _Pos, int _iNode) = 0;
	// Lends a free instance to _Owner (-1: any free one) and starts a search; its index,
	// or -1 when none is free or start or goal is no node. _MaxCost -1 is no limit.
	virtual int Search_Create(int _iStart, int _iGoal, const int16* _piStopNodes, int _nStopNodes, int _User,
		int _MaxCost, int _Owner) = 0;
	virtual int Search_Create(int _iStart, int _iGoal, int _User, int _MaxCost, int _Owner) = 0;
	// Runs the search, taking one from *_pNodeBudget per node expanded; *_piStopNode
	// (may be null: stop nodes are then ignored) receives a reached stop node. The
	// state after the call, -1 for a bad or idle instance.
	virtual int Search_Execute(int _iSearch, int* _pNodeBudget, int* _piStopNode) = 0;
	virtual bool Search_GetPathTo(int _iSearch, CWorld_NavGraph_Path* _pPath, int _iNode) = 0;
	virtual bool Search_GetPath(int _iSearch, CWorld_NavGraph_Path* _pPath, bool _bAllowPartial) = 0;
	virtual void Search_Release(int _iSearch, int _Owner) = 0;
	virtual int Search_GetUser(int _iSearch) = 0;
	virtual int GetNumSearches() = 0;
	virtual void DisableEdge(int _iFrom, int _iTo) = 0;
	virtual void SetEdgeCost(int _iFrom, int _iTo, int _Cost) = 0;
	// Draws the search's tree for 0.05 s; the number of instances for a bad index.
	virtual int Debug_RenderSearch(int _iSearch, CWorld_PhysState* _pWPhys) = 0;
	// Draws the nodes within _Radius cells of _Pos in x and y, and their edges.
	virtual void Debug_RenderGraph(CWorld_PhysState* _pWPhys, const TVector3Int16& _Pos, int _Radius, fp32 _Duration) = 0;
};

class CWorld_Navgraph_Pathfinder_AStar : public CWorld_Navgraph_Pathfinder
{
	MRTC_DECLARE;

public:
	class CSearchInstance_AStar
	{
	public:
		class CSearchNode_AStar
		{
		public:
			int16 m_iNode;
			CSearchNode_AStar* m_pParent;
			int16 m_g;
			int16 m_h;
			int F() const { return int(m_g) + int(m_h); }
		};
		CXR_NavGraph* m_pGraph;
		CWorld_Navgraph_Pathfinder_AStar* m_pOwner;
		TThinArray<CSearchNode_AStar> m_lNodes;
		// The open list: a binary min-heap on f, 1-based (slot 0 unused).
		TThinArray<CSearchNode_AStar*> m_lpOpen;
		int m_nOpen;
		uint8 m_OpenMode;
		// The visited set: the search node of each graph node the search generated, valid
		// where the node's stamp is the search's. Indexed by graph node, so a lookup costs
		// the same wherever the nodes stand, and a reset only moves the stamp on.
		TThinArray<int16> m_liVisited;
		TThinArray<uint16> m_lVisitedStamp;
		uint16 m_Stamp;
		int m_nNodes;
		int m_MaxCost;
		int m_User;
		int16 m_iStart;
		int16 m_iGoal;
		int m_State;
		TList_Vector<int16> m_liStopNodes;
		CSearchNode_AStar* m_pFound;
		bool m_bInUse;
		int m_LastOwner;

		CSearchInstance_AStar();
		virtual ~CSearchInstance_AStar() = default;
		virtual void Debug_Render(CWorld_PhysState* _pWPhys);

		void Create(CXR_NavGraph* _pGraph, CWorld_Navgraph_Pathfinder_AStar* _pOwner, int _nNodes);
		void Reset();
		void Search_Start(int _iStart, int _iGoal, const int16* _piStopNodes, int _nStopNodes, int _User, int _MaxCost);
		int Search_Execute(int* _pNodeBudget, int* _piStopNode);
		// The search node of a graph node, null when the search has not generated it.
		CSearchNode_AStar* FindVisited(int _iNode) const;
		bool GetPath(CWorld_NavGraph_Path* _pPath, int _iNode, bool _bAllowPartial);
		// The estimate from node _iNode to the goal, truncated and capped at 32767.
		int Estimate(int _iNode) const;

	protected:
		void AddVisited(int _iNode, int _iSearchNode);
		void Push(CSearchNode_AStar* _pNode);
		CSearchNode_AStar* Pop();
	};

	TThinArray<CSearchInstance_AStar> m_lSearches;
	CXR_NavGraph* m_pGraph; // not owned
	TThinArray<uint8> m_lEdgeFlags; // bit 0 and 1 enabled, bits 2-7 the cost

	CWorld_Navgraph_Pathfinder_AStar();

	void Create(CXR_NavGraph* _pGraph, int _nSearches, int _nNodes) override;
	int GetNodeSpacing() override;
	int GetNodesInRange(const TVector3Int16& _Pos, TThinArray<int16>& _liNodes) override;
	TVector3Int16& GetNodePos(TVector3Int16& _Pos, int _iNode) override;
	int Search_Create(int _iStart, int _iGoal, const int16* _piStopNodes, int _nStopNodes, int _User, int _MaxCost,
		int _Owner) override;
	int Search_Create(int _iStart, int _iGoal, int _User, int _MaxCost, int _Owner) override;
	int Search_Execute(int _iSearch, int* _pNodeBudget, int* _piStopNode) override;
	bool Search_GetPathTo(int _iSearch, CWorld_NavGraph_Path* _pPath, int _iNode) override;
	bool Search_GetPath(int _iSearch, CWorld_NavGraph_Path* _pPath, bool _bAllowPartial) override;
	void Search_Release(int _iSearch, int _Owner) override;
	int Search_GetUser(int _iSearch) override;
	int GetNumSearches() override;
	void DisableEdge(int _iFrom, int _iTo) override;
	void SetEdgeCost(int _iFrom, int _iTo, int _Cost) override;
	int Debug_RenderSearch(int _iSearch, CWorld_PhysState* _pWPhys) override;
	void Debug_RenderGraph(CWorld_PhysState* _pWPhys, const TVector3Int16& _Pos, int _Radius, fp32 _Duration) override;

	// The search instance, null out of range (for tests and tools).
	CSearchInstance_AStar* GetSearch(int _iSearch);
	// The index of the first edge from _iFrom to _iTo, -1 when there is none.
	int FindEdge(int _iFrom, int _iTo) const;
};

#endif
