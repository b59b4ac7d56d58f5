// Hand-placed navigation nodes and the A* path finder over the graph they form.
//
// A level designer places CWObject_NavNode objects and names each one's neighbours with
// "NAV_NEIGHBOUR..." keys (target names). CAI_NavNodePathfinder turns the nodes reachable
// from a start node into a directed graph with integer edge costs (the distance between
// the two objects); CAI_NavNodePathfinder_AStar searches it with A*. Main thread only.
#ifndef WOBJ_NAVNODE_H
#define WOBJ_NAVNODE_H

#include "MDA_Vector.h"
#include "WClass.h"

#include <unordered_map>

class CWorld_Server;

// Message to a node: m_pData is the address of a `const int32*` (m_DataSize must be the
// size of a pointer) that receives the start of the node's neighbour-index array (null
// when it has none); the answer is the number of neighbour indices.
enum
{
	OBJMSG_NAVNODE_GETNEIGHBOURS = 0x6550,
};

class CWObject_NavNode : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	TList_Vector<int32> m_liNeighbours; // object indices, filled at world spawn
	TList_Vector<CStr> m_lNeighbourNames; // qualified target names from the keys

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

class CAI_NavNodePathfinder
{
public:
	class CEdge
	{
	public:
		int32 m_iTarget = 0; // index into the node list
		int32 m_Cost = 0;
	};
	class CNavNode
	{
	public:
		TList_Vector<CEdge> m_lEdges;
		int32 m_iObject = 0;
	};

	CWorld_Server* m_pWServer = nullptr; // not owned
	TList_Vector<CNavNode> m_lNodes;

	// With a world server, builds the graph from object _iStart at once.
	CAI_NavNodePathfinder(CWorld_Server* _pWServer, int _iStart);
	virtual ~CAI_NavNodePathfinder() = default;

	// Distance between the two objects' positions, truncated; 0 when either is missing.
	virtual int GetEdgeCost(CWObject* _pA, CWObject* _pB);
	// Clears the graph and builds it from the start object (nothing for a null object).
	virtual void Build(CWObject* _pStart);
	// Adds the nodes reachable from _pObj (whose node is _iNode), depth first: a new
	// neighbour gets a node and an edge and is expanded before the next neighbour; a
	// known one only gets an edge. Runs on an explicit stack, so long chains of nodes
	// do not exhaust the call stack.
	virtual void AddNeighbours(CWObject* _pObj, int _iNode);
	// The object indices from _iFrom to _iTo (both included) into _plPath when given;
	// false when there is no path or either object is not a node of the graph.
	virtual bool FindPath(int _iFrom, int _iTo, TList_Vector<int32>* _plPath) = 0;
	virtual void GetNeighbours(int _iObject, TList_Vector<int32>& _liNeighbours);
	virtual int GetRandomNeighbour(int _iObject);
	virtual int GetClosestNode(const CVec3Dfp32& _Pos);

	// The node of an object index, -1 when it has none.
	int FindNode(int _iObject) const;
	CVec3Dfp32 GetNodePos(int _iNode) const;

	// Debug drawing through the world's debug line renderer.
	void DebugRenderEdge(int _iNode, int _iEdge, CPixel32 _Color, fp32 _Duration);
	void DebugRenderAll(CPixel32 _Color, fp32 _Duration);
	void DebugRenderPath(const TList_Vector<int32>& _liPath, CPixel32 _Color, fp32 _Duration);
	// Whether the node's object lies within the sphere (distance squared below radius squared).
	bool IsNodeInSphere(int _iNode, const CVec3Dfp32& _Centre, fp32 _Radius) const;

protected:
	CWObject* GetObject(int _iObject) const;
	int AppendNode(int _iObject);
	std::unordered_map<int32, int32> m_NodeOfObject; // object index -> node index
};

class CAI_NavNodePathfinder_AStar : public CAI_NavNodePathfinder
{
public:
	class CSearchNode
	{
	public:
		CSearchNode* m_pParent = nullptr; // null for the start
		CNavNode* m_pNode = nullptr;
		int32 m_G = 0; // cost from the start
		int32 m_H = 0; // estimate to the goal
		int32 m_Index = 0; // own index in the search-record list
		int32 GetKey() const { return m_G + m_H; }
	};

	// A binary heap of search records, 1-based. With m_bMaxTop false the smallest key is
	// at the top. A push on a full heap is refused.
	class COpenList
	{
	public:
		TList_Vector<CSearchNode*> m_lpEntries; // slot 0 unused
		bool m_bMaxTop = false;
		int m_nEntries = 0;
		int m_Capacity = 0;

		void Clear();
		void SetCapacity(int _Capacity);
		bool Push(CSearchNode* _pNode);
		CSearchNode* Pop();
		bool IsEmpty() const { return m_nEntries == 0; }

	private:
		bool Before(const CSearchNode* _pA, const CSearchNode* _pB) const;
	};

	COpenList m_Open;
	TList_Vector<CSearchNode> m_lSearchNodes;
	// One flag per graph node: a search record refers to that node already. Gives the
	// same answer as looking through every record, in constant time.
	TList_Vector<uint8> m_lbReached;

	CAI_NavNodePathfinder_AStar(CWorld_Server* _pWServer, int _iStart) : CAI_NavNodePathfinder(_pWServer, _iStart) {}

	bool FindPath(int _iFrom, int _iTo, TList_Vector<int32>* _plPath) override;
	// The largest of the axis distances between the nodes' objects, truncated; -1 when
	// either object is missing.
	int Heuristic(const CNavNode* _pA, const CNavNode* _pB) const;
};

#endif
