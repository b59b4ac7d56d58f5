// The navigation graph of a compiled world: two box rooms joined by a doorway, classified
// into a grid as the world compiler does, read back, and built into a graph from a cell of
// the first room. The graph covers both rooms, leads through the doorway, is the same on
// every build, and reads back whole from its XNG bytes.
#include "NavGraphWorldFixture.h"

#include "TestSupport.h"
#include "WNavGraph/WNavGraph.h"

#include <gtest/gtest.h>

using NNavGraphWorld::CClassifiedWorld;
using NTestSupport::CLogCapture;

namespace
{
std::vector<uint8> WriteXNG(CXR_NavGraph_Writer& _Graph)
{
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.Create(spFile, 3);
	_Graph.Write(&DFile);
	DFile.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

TPtr<CXR_NavGraph> ReadXNG(std::vector<uint8> _lBytes)
{
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	TPtr<CXR_NavGraph> spGraph = new CXR_NavGraph;
	spGraph->Read(&DFile);
	DFile.Close();
	return spGraph;
}

CClassifiedWorld& TwoRooms()
{
	// Rooms (0..512) and (576..1088) along x, 512 deep, the doorway at y 192..320.
	static CClassifiedWorld s_World(NTracerTest::GeneratedWorld(2, 0, 1));
	return s_World;
}
} // namespace

TEST(XWNavGraph, TwoRoomsGetNodesInBothAndEdgesThroughTheDoorway)
{
	CClassifiedWorld& W = TwoRooms();
	const TVector3Int16 Start = W.Cell(CVec3Dfp32(256.0f, 256.0f, 4.0f));
	ASSERT_NE(Start, TVector3Int16(-1));
	CLogCapture Log;
	TPtr<CXR_NavGraph_Builder> spB = new CXR_NavGraph_Builder;
	spB->Build(W.m_spNav, nullptr, &Start, 32, 24, 32);
	ASSERT_GT(spB->GetNumNodes(), 2);
	EXPECT_EQ(Log.Count("(NavGraph) Place nodes starting with"), 1) << "one flood reaches both rooms";

	TPtr<CXR_NavGraph> spRead = ReadXNG(WriteXNG(*spB));
	ASSERT_EQ(spRead->GetNumNodes(), spB->GetNumNodes());
	ASSERT_EQ(spRead->GetNumEdges(), spB->GetNumEdges());
	auto RoomOf = [&](const TVector3Int16& _c) {
		CVec3Dfp32 p;
		W.m_spNav->GetWorldPos(p, _c);
		return p.k[0] < 512.0f ? 0 : p.k[0] > 576.0f ? 1 : 2;
	};
	int lnRoom[3] = {0, 0, 0}, nThrough = 0;
	for (int i = 0; i < spRead->GetNumNodes(); i++)
	{
		const CXR_NavGraph_Node& N = spRead->m_lNodes[i];
		lnRoom[RoomOf(N.m_Pos)]++;
		EXPECT_TRUE(W.m_spNav->IsOnGroundImpl(N.m_Pos, 1));
		for (int k = 0; k < N.m_nEdges; k++)
		{
			const CXR_NavGraph_Edge& E = spRead->m_lEdges[N.m_iFirstEdge + k];
			ASSERT_LT(E.m_iNode, spRead->GetNumNodes());
			const int a = RoomOf(N.m_Pos), b = RoomOf(spRead->m_lNodes[E.m_iNode].m_Pos);
			nThrough += a != b && a != 2 && b != 2;
			nThrough += (a == 2) != (b == 2);
		}
	}
	EXPECT_GT(lnRoom[0], 0);
	EXPECT_GT(lnRoom[1], 0);
	EXPECT_GT(nThrough, 0);

	// Every node is reached from the start node over the edges.
	std::vector<bool> lSeen(size_t(spRead->GetNumNodes()), false);
	std::vector<int> lStack {0};
	lSeen[0] = true;
	while (!lStack.empty())
	{
		const CXR_NavGraph_Node& N = spRead->m_lNodes[lStack.back()];
		lStack.pop_back();
		for (int k = 0; k < N.m_nEdges; k++)
		{
			const int t = spRead->m_lEdges[N.m_iFirstEdge + k].m_iNode;
			if (!lSeen[size_t(t)])
			{
				lSeen[size_t(t)] = true;
				lStack.push_back(t);
			}
		}
	}
	EXPECT_EQ(std::count(lSeen.begin(), lSeen.end(), true), spRead->GetNumNodes());
}

TEST(XWNavGraph, TwoBuildsGiveTheSameBytes)
{
	CClassifiedWorld& W = TwoRooms();
	const TVector3Int16 Start = W.Cell(CVec3Dfp32(256.0f, 256.0f, 4.0f));
	CLogCapture Log;
	TPtr<CXR_NavGraph_Builder> spA = new CXR_NavGraph_Builder, spB = new CXR_NavGraph_Builder;
	spA->Build(W.m_spNav, nullptr, &Start, 32, 24, 32);
	const std::vector<uint8> First = WriteXNG(*spA);
	spA->Build(W.m_spNav, nullptr, &Start, 32, 24, 32);
	spB->Build(W.m_spNav, nullptr, &Start, 32, 24, 32);
	EXPECT_EQ(WriteXNG(*spA), First);
	EXPECT_EQ(WriteXNG(*spB), First);
	// A plain writer copied from the builder, as the compile keeps it, writes the same.
	TPtr<CXR_NavGraph_Writer> spCopy = new CXR_NavGraph_Writer(*spB);
	EXPECT_EQ(WriteXNG(*spCopy), First);
}
