// Navigation nodes: their neighbour keys, the neighbour look-up at world spawn, the
// neighbour message, the graph built from them and its A* search with its open list.
#include "WObjTestSupport.h"
#include "WorldDoubles.h"

#include "MMisc.h"
#include "WObj_NavNode.h"

#include <gtest/gtest.h>

#include <set>
#include <strings.h>

namespace
{
// The world double with target selections (by object name, as the world server files
// them) and a record of the debug lines drawn. A
// selection for the name "BROKEN" throws, as a corrupt selection stack would.
class CNavTestServer : public NWorldTest::CTestWorldServer
{
public:
	int m_nWires = 0;
	void Selection_AddTarget(int _iSel, const char* _pName) override
	{
		if (CStr(_pName) == "BROKEN")
			throw CCException(nullptr, "Selection_AddTarget", "test", "Invalid selection index.", 0);
		for (size_t i = 1; i < m_lspObjects.size(); i++)
			if (m_lspObjects[i] && strcasecmp(m_lspObjects[i]->m_Name, _pName) == 0)
				Selection_AddObject(_iSel, int(i));
	}
	void Debug_RenderWire(const CVec3Dfp32&, const CVec3Dfp32&, CPixel32, fp32, bool) override { m_nWires++; }
};

class NavNodes : public NWorldTest::WObjWorld
{
public:
	CNavTestServer* m_pNav = nullptr;

	void SetUp() override
	{
		NWorldTest::WObjWorld::SetUp();
		m_spServer->m_spMapData = nullptr;
		m_pNav = new CNavTestServer;
		m_spServer = m_pNav;
		m_spServer->m_spMapData = m_spMapData;
		m_spMapData->m_pWServer = m_spServer;
	}

	// A node with a target name at a position, its neighbours named by keys.
	CWObject_NavNode* Node(const char* _pTarget, const CVec3Dfp32& _Pos, std::vector<const char*> _lNeighbours = {})
	{
		auto* pNode = dynamic_cast<CWObject_NavNode*>(NewObject("NavNode"));
		EXPECT_TRUE(pNode);
		m_spServer->Object_SetName(pNode->m_iObject, CStr(_pTarget).UpperCase().Str());
		pNode->m_LinkedPos.Unit();
		pNode->m_LinkedPos.k[3][0] = _Pos.k[0];
		pNode->m_LinkedPos.k[3][1] = _Pos.k[1];
		pNode->m_LinkedPos.k[3][2] = _Pos.k[2];
		int i = 0;
		for (const char* pName : _lNeighbours)
		{
			const std::string Key = "NAV_NEIGHBOUR" + std::to_string(i++);
			pNode->OnEvalKey(NWorldTest::Keys({{Key.c_str(), pName}})->GetChild(0));
		}
		return pNode;
	}
	void SpawnAll()
	{
		for (size_t i = 1; i < m_spServer->m_lspObjects.size(); i++)
			if (m_spServer->m_lspObjects[i])
				m_spServer->m_lspObjects[i]->OnSpawnWorld();
	}
	static std::vector<int> ToVector(const TList_Vector<int32>& _l)
	{
		std::vector<int> l;
		for (int i = 0; i < _l.Len(); i++)
			l.push_back(_l[i]);
		return l;
	}
	std::vector<int> PathOf(CAI_NavNodePathfinder& _PF, int _iFrom, int _iTo, bool* _pbFound = nullptr)
	{
		TList_Vector<int32> l;
		const bool b = _PF.FindPath(_iFrom, _iTo, &l);
		if (_pbFound)
			*_pbFound = b;
		return b ? ToVector(l) : std::vector<int>();
	}
};
} // namespace

TEST_F(NavNodes, NeighbourKeysAndSpawn)
{
	m_spServer->m_NamePrefix = "L1_";
	CWObject_NavNode* pA = Node("L1_a", {0, 0, 0}, {"b", "B", "c", "b"});
	// Only keys that begin with the prefix, case-sensitive, name neighbours.
	pA->OnEvalKey(NWorldTest::Keys({{"nav_neighbour", "d"}})->GetChild(0));
	pA->OnEvalKey(NWorldTest::Keys({{"NAV_NEIGHBOURX", "c"}})->GetChild(0));
	ASSERT_EQ(pA->m_lNeighbourNames.Len(), 2);
	EXPECT_EQ(pA->m_lNeighbourNames[0], "L1_B");
	EXPECT_EQ(pA->m_lNeighbourNames[1], "L1_C");

	CWObject_NavNode* pB1 = Node("L1_b", {10, 0, 0});
	CWObject_NavNode* pB2 = Node("L1_b", {20, 0, 0});
	CWObject_NavNode* pC = Node("L1_c", {30, 0, 0});
	pA->OnSpawnWorld();
	// Two objects of one name give two neighbours.
	EXPECT_EQ(ToVector(pA->m_liNeighbours), (std::vector<int> {pB1->m_iObject, pB2->m_iObject, pC->m_iObject}));
}

TEST_F(NavNodes, BrokenSelectionEndsTheLookUp)
{
	CWObject_NavNode* pA = Node("a", {0, 0, 0}, {"b", "x", "BROKEN", "b2"});
	CWObject_NavNode* pB = Node("b", {10, 0, 0});
	Node("b2", {20, 0, 0});
	// x selects nothing; the failing selection ends the look-up before b2.
	pA->OnSpawnWorld();
	EXPECT_EQ(ToVector(pA->m_liNeighbours), (std::vector<int> {pB->m_iObject})); // ends at BROKEN

}

TEST_F(NavNodes, NeighbourMessage)
{
	CWObject_NavNode* pA = Node("a", {0, 0, 0}, {"b"});
	Node("b", {1, 0, 0});
	CWObject_NavNode* pLone = Node("lone", {2, 0, 0});
	SpawnAll();

	const int32* piOut = reinterpret_cast<const int32*>(uintptr_t(1));
	CWObject_Message Msg(OBJMSG_NAVNODE_GETNEIGHBOURS);
	Msg.m_pData = &piOut;
	Msg.m_DataSize = int32(sizeof(piOut));
	EXPECT_EQ(pA->OnMessage(Msg), 1);
	ASSERT_EQ(piOut, pA->m_liNeighbours.GetBasePtr());
	EXPECT_EQ(piOut[0], pA->m_liNeighbours[0]);
	EXPECT_EQ(pLone->OnMessage(Msg), 0);
	EXPECT_EQ(piOut, nullptr);

	// A data slot of another size, or none, receives nothing; the count is still given.
	int16 Small = 7;
	Msg.m_pData = &Small;
	Msg.m_DataSize = int32(sizeof(Small));
	EXPECT_EQ(pA->OnMessage(Msg), 1);
	EXPECT_EQ(Small, 7);
	Msg.m_pData = nullptr;
	Msg.m_DataSize = int32(sizeof(piOut));
	EXPECT_EQ(pA->OnMessage(Msg), 1);
}

TEST_F(NavNodes, SingleNodeGraph)
{
	CWObject_NavNode* pA = Node("a", {0, 0, 0});
	SpawnAll();
	CAI_NavNodePathfinder_AStar PF(m_spServer, pA->m_iObject);
	ASSERT_EQ(PF.m_lNodes.Len(), 1);
	EXPECT_EQ(PF.m_lNodes[0].m_lEdges.Len(), 0);
	bool bFound = false;
	EXPECT_EQ(PathOf(PF, pA->m_iObject, pA->m_iObject, &bFound), (std::vector<int> {pA->m_iObject}));
	EXPECT_TRUE(bFound);
	EXPECT_EQ(PF.GetRandomNeighbour(pA->m_iObject), 0);
}

TEST_F(NavNodes, DirectedEdges)
{
	CWObject_NavNode* pA = Node("a", {0, 0, 0}, {"b"});
	CWObject_NavNode* pB = Node("b", {30, 40, 0}, {"a", "c"});
	CWObject_NavNode* pC = Node("c", {30, 40, 12.5f});
	CWObject_NavNode* pOther = Node("other", {0, 0, 0}); // not linked
	SpawnAll();
	CAI_NavNodePathfinder_AStar PF(m_spServer, pA->m_iObject);
	ASSERT_EQ(PF.m_lNodes.Len(), 3);
	// Nodes in depth-first order of discovery; costs are truncated distances.
	EXPECT_EQ(PF.m_lNodes[0].m_iObject, pA->m_iObject);
	EXPECT_EQ(PF.m_lNodes[1].m_iObject, pB->m_iObject);
	EXPECT_EQ(PF.m_lNodes[2].m_iObject, pC->m_iObject);
	ASSERT_EQ(PF.m_lNodes[0].m_lEdges.Len(), 1);
	EXPECT_EQ(PF.m_lNodes[0].m_lEdges[0].m_iTarget, 1);
	EXPECT_EQ(PF.m_lNodes[0].m_lEdges[0].m_Cost, 50);
	ASSERT_EQ(PF.m_lNodes[1].m_lEdges.Len(), 2);
	EXPECT_EQ(PF.m_lNodes[1].m_lEdges[0].m_iTarget, 0);
	EXPECT_EQ(PF.m_lNodes[1].m_lEdges[1].m_iTarget, 2);
	EXPECT_EQ(PF.m_lNodes[1].m_lEdges[1].m_Cost, 12);
	EXPECT_EQ(PF.m_lNodes[2].m_lEdges.Len(), 0);

	EXPECT_EQ(PathOf(PF, pA->m_iObject, pC->m_iObject), (std::vector<int> {pA->m_iObject, pB->m_iObject, pC->m_iObject}));
	EXPECT_EQ(PathOf(PF, pB->m_iObject, pA->m_iObject), (std::vector<int> {pB->m_iObject, pA->m_iObject}));
	struct SCase
	{
		int m_iFrom, m_iTo;
	};
	const SCase lNoPath[] = {
		{pC->m_iObject, pA->m_iObject},     // c names nobody
		{pA->m_iObject, pOther->m_iObject}, // not a node of this graph
		{pOther->m_iObject, pA->m_iObject},
		{9999, pA->m_iObject},              // no object
		{pA->m_iObject, 0},
	};
	for (const SCase& c : lNoPath)
	{
		bool bFound = true;
		PathOf(PF, c.m_iFrom, c.m_iTo, &bFound);
		EXPECT_FALSE(bFound) << c.m_iFrom << " -> " << c.m_iTo;
	}
	EXPECT_FALSE(PF.FindPath(pC->m_iObject, pA->m_iObject, nullptr));
	EXPECT_TRUE(PF.FindPath(pA->m_iObject, pC->m_iObject, nullptr));

	TList_Vector<int32> lNeighbours;
	PF.GetNeighbours(pB->m_iObject, lNeighbours);
	EXPECT_EQ(ToVector(lNeighbours), (std::vector<int> {pA->m_iObject, pC->m_iObject}));
	PF.GetNeighbours(pOther->m_iObject, lNeighbours);
	EXPECT_EQ(lNeighbours.Len(), 2);
}

TEST_F(NavNodes, FirstRouteIsKept)
{
	// From s the search opens a (f 64 + 150) before b (f 10 + 210), so c is first reached
	// through a (g 128); the route through b (g 120) comes later and is not taken.
	CWObject_NavNode* pS = Node("s", {0, 0, 0}, {"a", "b"});
	CWObject_NavNode* pA = Node("a", {50, 40, 0}, {"c"});
	CWObject_NavNode* pB = Node("b", {-10, 0, 0}, {"c"});
	CWObject_NavNode* pC = Node("c", {100, 0, 0}, {"g"});
	CWObject_NavNode* pG = Node("g", {200, 0, 0});
	SpawnAll();
	CAI_NavNodePathfinder_AStar PF(m_spServer, pS->m_iObject);
	ASSERT_EQ(PF.m_lNodes.Len(), 5);
	m_pNav->m_nWires = 0;
	EXPECT_EQ(PathOf(PF, pS->m_iObject, pG->m_iObject),
		(std::vector<int> {pS->m_iObject, pA->m_iObject, pC->m_iObject, pG->m_iObject}));
	// One debug line for each record made: a, b, c and g.
	EXPECT_EQ(m_pNav->m_nWires, 4);
	EXPECT_EQ(PF.Heuristic(&PF.m_lNodes[1], &PF.m_lNodes[3]), 150);
	(void)pB;
}

TEST_F(NavNodes, LongChain)
{
	const int n = 3000;
	std::vector<CWObject_NavNode*> lpNodes;
	for (int i = 0; i < n; i++)
	{
		const std::string Name = "n" + std::to_string(i), Next = "n" + std::to_string(i + 1);
		lpNodes.push_back(Node(Name.c_str(), {fp32(i), 0, 0}, {Next.c_str()}));
	}
	SpawnAll();
	CAI_NavNodePathfinder_AStar PF(m_spServer, lpNodes[0]->m_iObject);
	ASSERT_EQ(PF.m_lNodes.Len(), n);
	TList_Vector<int32> lPath;
	ASSERT_TRUE(PF.FindPath(lpNodes[0]->m_iObject, lpNodes[n - 1]->m_iObject, &lPath));
	EXPECT_EQ(lPath.Len(), n);
	EXPECT_EQ(lPath[n - 1], lpNodes[n - 1]->m_iObject);
}

TEST_F(NavNodes, RandomNeighbourAndClosestNode)
{
	CWObject_NavNode* pA = Node("a", {0, 0, 0}, {"b", "c", "d"});
	CWObject_NavNode* pB = Node("b", {10, 0, 0}, {"e"});
	CWObject_NavNode* pC = Node("c", {-10, 0, 0});
	CWObject_NavNode* pD = Node("d", {0, 10, 0});
	CWObject_NavNode* pE = Node("e", {0, -10, 0});
	SpawnAll();
	CAI_NavNodePathfinder_AStar PF(m_spServer, pA->m_iObject);

	std::set<int> Seen;
	MRTC_SRand(1);
	for (int i = 0; i < 2000; i++)
		Seen.insert(PF.GetRandomNeighbour(pA->m_iObject));
	EXPECT_EQ(Seen, (std::set<int> {pB->m_iObject, pC->m_iObject, pD->m_iObject}));
	for (int i = 0; i < 50; i++)
		EXPECT_EQ(PF.GetRandomNeighbour(pB->m_iObject), pE->m_iObject);
	EXPECT_EQ(PF.GetRandomNeighbour(pE->m_iObject), 0); // no edges
	EXPECT_EQ(PF.GetRandomNeighbour(9999), 0);          // no node

	struct SCase
	{
		CVec3Dfp32 m_Pos;
		int m_iExpected;
	};
	const SCase lCases[] = {
		{{1, 0, 0}, pA->m_iObject},
		{{9, 0, 0}, pB->m_iObject},
		{{5, 0, 0}, pA->m_iObject},   // a and b equally near: the first node stays
		{{-10, 10, 0}, pC->m_iObject}, // c (node 3) and d (node 4) equally near
		{{10, -10, 0}, pB->m_iObject}, // b (node 1) before e (node 2)
		{{0, 100, 50}, pD->m_iObject},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(PF.GetClosestNode(c.m_Pos), c.m_iExpected) << c.m_Pos.GetString().Str();

	CAI_NavNodePathfinder_AStar Empty(nullptr, 0);
	EXPECT_EQ(Empty.m_lNodes.Len(), 0);
	EXPECT_EQ(Empty.GetClosestNode({0, 0, 0}), 0);
	EXPECT_FALSE(Empty.FindPath(1, 1, nullptr));
	EXPECT_TRUE(PF.IsNodeInSphere(0, {3, 0, 0}, 3.5f));
	EXPECT_FALSE(PF.IsNodeInSphere(0, {3, 0, 0}, 3.0f));
}

TEST(NavNodeOpenList, TieRules)
{
	using CRec = CAI_NavNodePathfinder_AStar::CSearchNode;
	CRec lRec[5];
	const int lKeys[5] = {5, 3, 3, 7, 3}; // records a to e
	for (int i = 0; i < 5; i++)
	{
		lRec[i].m_G = lKeys[i];
		lRec[i].m_Index = i;
	}
	CAI_NavNodePathfinder_AStar::COpenList Open;
	Open.SetCapacity(5);
	for (CRec& r : lRec)
		EXPECT_TRUE(Open.Push(&r));
	CRec Extra;
	EXPECT_FALSE(Open.Push(&Extra)); // full
	// Sift-up stops at an equal key; sift-down takes the right child only when strictly
	// smaller: b, e, c among the 3s, then a, d.
	std::vector<int> lOrder;
	while (!Open.IsEmpty())
		lOrder.push_back(Open.Pop()->m_Index);
	EXPECT_EQ(lOrder, (std::vector<int> {1, 4, 2, 0, 3}));
	EXPECT_EQ(Open.Pop(), nullptr);

	Open.SetCapacity(5);
	Open.m_bMaxTop = true;
	for (CRec& r : lRec)
		Open.Push(&r);
	lOrder.clear();
	while (!Open.IsEmpty())
		lOrder.push_back(Open.Pop()->m_G);
	EXPECT_EQ(lOrder, (std::vector<int> {7, 5, 3, 3, 3}));
}
