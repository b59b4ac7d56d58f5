// The answers of the block-navigation service, its searches and the navigation-graph
// builder over one generated world (walls, stairs, a platform out of reach, a second
// floor with a hole and a ramp, slippery and no-entry patches), reduced to digests.
// The digests were taken from the straightforward implementation of the queries; the
// faster lookups and searches must give exactly the same cells, costs, node tables,
// paths and graph bytes.
#include "BlockNavTestWorld.h"
#include "LogCapture.h"

#include "MDataFile.h"
#include "MFile.h"
#include "WNavGraph/WNavGraph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace NBlockNavWorld;

namespace
{
// FNV-1a over 32-bit words.
class CDigest
{
public:
	uint64 m_Hash = 0xCBF29CE484222325ull;
	void Add(int64 _v)
	{
		uint32 w = uint32(_v);
		for (int i = 0; i < 4; i++, w >>= 8)
		{
			m_Hash ^= w & 0xFF;
			m_Hash *= 0x100000001B3ull;
		}
	}
	void Add(fp32 _v)
	{
		uint32 w;
		std::memcpy(&w, &_v, 4);
		Add(int64(w));
	}
	void Add(const TVector3Int16& _c)
	{
		Add(int64(_c.x));
		Add(int64(_c.y));
		Add(int64(_c.z));
	}
};

// 128 x 128 x 64 cells: the raw values 0 solid, 1 free, 9 free and no entry, 4 slippery.
int Scene(int _x, int _y, int _z)
{
	struct CWall
	{
		int x0, y0, x1, y1;
	};
	static const std::vector<CWall> s_lWalls = [] {
		std::mt19937 Rand(2024);
		std::vector<CWall> l;
		for (int i = 0; i < 24; i++)
		{
			const int x = int(Rand() % 110) + 8, y = int(Rand() % 110) + 8, Len = int(Rand() % 40) + 10;
			if (Rand() & 1)
				l.push_back({x, y, std::min(x + Len, 124), y + 2});
			else
				l.push_back({x, y, x + 2, std::min(y + Len, 124)});
		}
		return l;
	}();
	if (_z < 4)
		return (_x >= 60 && _x < 66 && _y >= 60 && _y < 70 && _z == 3) ? 4 : 0;
	// The second floor over x, y < 48 at z 24-25, a hole at 16..24, and a ramp up to it.
	if (_z >= 24 && _z < 26 && _x < 48 && _y < 48 && !(_x >= 16 && _x < 24 && _y >= 16 && _y < 24))
		return 0;
	if (_x >= 48 && _x < 70 && _y >= 4 && _y < 12 && _z < 26 - (_x - 47) && _z >= 24 - (_x - 47))
		return 0;
	// A platform four cells up and stairs of one cell a step beside it.
	if (_x >= 84 && _x < 104 && _y >= 84 && _y < 104 && _z < 8)
		return 0;
	if (_x >= 84 && _x < 104 && _y >= 70 && _y < 84 && _z < 4 + (_x - 84) / 5)
		return 0;
	if (_x >= 100 && _x < 108 && _y >= 20 && _y < 30 && _z < 12)
		return 9;
	for (const CWall& w : s_lWalls)
		if (_z < 24 && _x >= w.x0 && _x < w.x1 && _y >= w.y0 && _y < w.y1)
			return 0;
	return 1;
}

// A search's end code, counts and node table (each node's cell, move bits, cost,
// estimate and parent).
void AddNodeTable(CDigest& _D, int _Code, const CWBN_SearchInstance& _S)
{
	_D.Add(int64(_Code));
	_D.Add(int64(_S.m_nExpanded));
	_D.Add(int64(_S.m_nNodes));
	for (int n = 0; n < _S.m_nNodes; n++)
	{
		const CWBN_SearchNode& N = _S.m_lNodes[n];
		_D.Add(N.m_Cell);
		_D.Add(int64(N.m_Flags & 0xFFFFF));
		_D.Add(int64(N.m_Cost));
		_D.Add(int64(N.m_Estimate));
		_D.Add(int64(N.m_pParent ? N.m_pParent->m_iNode : -1));
	}
}

CNavWorld& World()
{
	static CNavWorld s_World(Scene, TVector3Int32(2, 2, 1));
	return s_World;
}

// The cells where a standard body stands, in scan order.
const std::vector<TVector3Int16>& Standing()
{
	static const std::vector<TVector3Int16> s_l = [] {
		std::vector<TVector3Int16> l;
		for (int z = 1; z < 60; z++)
			for (int y = 1; y < 127; y++)
				for (int x = 1; x < 127; x++)
				{
					const TVector3Int16 c {int16(x), int16(y), int16(z)};
					if (World()->IsOnGroundImpl(c, 1) && World()->IsTraversableImpl(c, 1, 4, 0, 0, 0))
						l.push_back(c);
				}
		return l;
	}();
	return s_l;
}
} // namespace

TEST(WBlockNavAnswers, CellQueriesOfEveryBodyKeepTheirAnswers)
{
	CNavWorld& W = World();
	std::mt19937 Rand(77);
	CDigest Cells, Bodies, Ground, Walks;
	for (int i = 0; i < 4000; i++)
	{
		const TVector3Int16 c(int16(Rand() % 132) - 2, int16(Rand() % 132) - 2, int16(Rand() % 68) - 2);
		Cells.Add(int64(W->GetCellValue(c.x, c.y, c.z)));
		for (const auto& [r, h] : {std::pair {1, 4}, std::pair {2, 5}, std::pair {0, 3}, std::pair {0, 1}, std::pair {3, 8}})
		{
			Bodies.Add(int64(W->IsOutsideGridImpl(c, r, h)));
			const int dx = int(Rand() % 9) - 4, dy = int(Rand() % 9) - 4, dz = int(Rand() % 13) - 6;
			Bodies.Add(int64(W->IsTraversableImpl(c, r, h, 0, 0, 0)));
			Bodies.Add(int64(W->IsTraversableImpl(c, r, h, dx, dy, 0)));
			Bodies.Add(int64(W->IsTraversableImpl(c, r, h, dx, dy, dz)));
			Bodies.Add(int64(W->IsTraversableImpl(c, r, h, dx % 2, dy % 2, dz)));
			int Count = -1;
			Ground.Add(int64(W->IsOnGroundImpl(c, r)));
			Ground.Add(int64(W->IsOnGroundImpl_2(c, r, &Count)));
			Ground.Add(int64(Count));
		}
	}
	const std::vector<TVector3Int16>& l = Standing();
	ASSERT_GT(l.size(), 5000u);
	for (int i = 0; i < 400; i++)
	{
		const TVector3Int16 a = l[Rand() % l.size()];
		TVector3Int16 b = l[Rand() % l.size()];
		if (i % 2)
			b = TVector3Int16(int16(std::clamp(a.x + int(Rand() % 41) - 20, 1, 126)),
				int16(std::clamp(a.y + int(Rand() % 41) - 20, 1, 126)), a.z);
		TVector3Int16 Last;
		Walks.Add(int64(W->GroundTraversableImpl(a, b, 1, 4, int(Rand() % 3), int(Rand() % 4), &Last)));
		Walks.Add(Last);
		Walks.Add(int64(W->GroundTraversableImpl(a, b, i % 3, 3 + i % 3, 1, 3, nullptr)));
	}
	EXPECT_EQ(Cells.m_Hash, 7354919011702618277ull);
	EXPECT_EQ(Bodies.m_Hash, 8593559297536517765ull);
	EXPECT_EQ(Ground.m_Hash, 3712717298794099922ull);
	EXPECT_EQ(Walks.m_Hash, 7646301960490610731ull);
}

TEST(WBlockNavAnswers, SearchesKeepTheirNodeTablesAndPaths)
{
	CNavWorld& W = World();
	const std::vector<TVector3Int16>& l = Standing();
	std::mt19937 Rand(99);
	CDigest Nodes, Paths;
	TPtr<CWBN_SearchResult> spResult = new CWBN_SearchResult;
	int nFound = 0;
	for (int i = 0; i < 240; i++)
	{
		const TVector3Int16 a = l[Rand() % l.size()], b = l[Rand() % l.size()];
		CWBN_SearchParams P = W.Params(a, b, i % 5 == 0);
		// The standard body, a wide and tall one, and a thin and short one.
		const int Kind = i % 3;
		P.m_WidthX = P.m_WidthY = int16(Kind == 0 ? 24 : Kind == 1 ? 40 : 8);
		P.m_Height = int16(Kind == 0 ? 32 : Kind == 1 ? 40 : 24);
		P.m_StandHeight = int16(P.m_Height + 8 * (i % 2));
		const int iSearch = W->Search_Create(&P, -1);
		ASSERT_NE(iSearch, 0);
		int Code = WBN_SEARCH_INPROGRESS;
		for (int k = 0; k < 10000 && Code == WBN_SEARCH_INPROGRESS; k++)
		{
			int Budget = 1 + k % 50;
			Code = W->Search_Execute(iSearch, &Budget, i % 7 == 0 ? 1500 : 0, i % 4 == 0 ? 2 : 0);
		}
		nFound += Code == WBN_SEARCH_FOUND;
		CWBN_SearchInstance* pS = W->GetSearch(iSearch);
		AddNodeTable(Nodes, Code, *pS);
		Nodes.Add(P.m_Dst);
		Nodes.Add(pS->m_Params.m_Dst);
		const bool bWhole = W->Search_GetResult(iSearch, spResult, true);
		Paths.Add(int64(bWhole));
		Paths.Add(int64(spResult->GetCost()));
		Paths.Add(int64(spResult->GetFirstSpecial()));
		Paths.Add(int64(spResult->m_lNodes.Len()));
		for (int n = 0; n < spResult->m_lNodes.Len(); n++)
		{
			const CWBN_SearchResultNode& R = spResult->m_lNodes[n];
			Paths.Add(R.m_Cell);
			Paths.Add(int64(R.m_Flags));
			Paths.Add(int64(R.m_MoveDir));
			for (int k = 0; k < 3; k++)
				Paths.Add(R.m_Pos.k[k]);
		}
		W->Search_Release(iSearch, i);
	}
	EXPECT_GT(nFound, 100);
	// (A search that stops before taking its start node counts no expansion; the node
	// tables are otherwise those of the straightforward implementation.)
	EXPECT_EQ(Nodes.m_Hash, 16135109419274045865ull);
	EXPECT_EQ(Paths.m_Hash, 6300244003912422335ull);
}

// The visited cells of a search kept as bits, in the hash alone (the bits turned
// off), and by a derived class's own set (which also takes the general expansion):
// every search gives the same node table, and a reset forgets what it was told.
TEST(WBlockNavAnswers, SearchesAnswerAlikeWithEveryVisitedSet)
{
	CNavWorld& W = World();
	auto Make = [&](CWBN_SearchInstance* _p, int _MaxNodes) {
		_p->Create(W.m_spGrid, W.m_spNav, 64, _MaxNodes);
		return TPtr<CWBN_SearchInstance>(_p);
	};
	const int64 MaxCells = CWBN_SearchInstance::ms_VisitBitsMaxCells;
	for (const int MaxNodes : {32767, 300})
	{
		TPtr<CWBN_SearchInstance> spBits = Make(new CWBN_SearchInstance, MaxNodes);
		CWBN_SearchInstance::ms_VisitBitsMaxCells = 0;
		TPtr<CWBN_SearchInstance> spHash = Make(new CWBN_SearchInstance, MaxNodes);
		CWBN_SearchInstance::ms_VisitBitsMaxCells = MaxCells;
		TPtr<CWBN_SearchInstance> spSet = Make(new CSetVisitedSearch, MaxNodes);
		ASSERT_GT(spBits->m_lVisitBits.Len(), 0);
		ASSERT_EQ(spHash->m_lVisitBits.Len(), 0);

		const std::vector<TVector3Int16>& l = Standing();
		std::mt19937 Rand(31);
		int nFound = 0, nOutOfNodes = 0;
		for (int i = 0; i < 48; i++)
		{
			const TVector3Int16 a = l[Rand() % l.size()], b = l[Rand() % l.size()];
			CWBN_SearchParams P = W.Params(a, b, i % 5 == 0);
			if (i % 4 == 3)
				P.m_WidthX = P.m_WidthY = 40; // another body: the general expansion everywhere
			CDigest lDigests[3];
			int k = 0;
			for (CWBN_SearchInstance* pS : {spBits.Get(), spHash.Get(), spSet.Get()})
			{
				CDigest& D = lDigests[k++];
				pS->Search_Create(&P);
				int Code = WBN_SEARCH_INPROGRESS;
				for (int n = 0; n < 100000 && Code == WBN_SEARCH_INPROGRESS; n++)
				{
					int Budget = 1 + n % 37;
					Code = pS->Search_Execute(&Budget, 0, 0);
				}
				AddNodeTable(D, Code, *pS);
				if (k == 1)
				{
					nFound += Code == WBN_SEARCH_FOUND;
					nOutOfNodes += pS->m_Status == WBN_SEARCH_OUTOFNODES;
				}
			}
			EXPECT_EQ(lDigests[0].m_Hash, lDigests[1].m_Hash) << "search " << i << " with " << MaxNodes << " nodes";
			EXPECT_EQ(lDigests[0].m_Hash, lDigests[2].m_Hash) << "search " << i << " with " << MaxNodes << " nodes";
		}
		EXPECT_GT(nFound, 8);
		if (MaxNodes == 300)
		{
			EXPECT_GT(nOutOfNodes, 5);
		}
	}

	// Cells told past the pool's size are forgotten by the next start all the same.
	TPtr<CWBN_SearchInstance> spS = Make(new CWBN_SearchInstance, 4);
	std::vector<CWBN_SearchNode> lNodes(20);
	for (int i = 0; i < 20; i++)
	{
		lNodes[i].m_iNode = int16(i % 4);
		lNodes[i].m_Cell = TVector3Int16(int16(2 + 64 * (i % 2)), int16(2 + 3 * i), 5);
		spS->AddVisited(&lNodes[i]);
	}
	const TVector3Int16 a = Standing()[0];
	CWBN_SearchParams P = W.Params(a, a);
	spS->Search_Create(&P);
	for (int i = 0; i < 20; i++)
		EXPECT_FALSE(spS->IsVisited(lNodes[i].m_Cell)) << i;
	EXPECT_TRUE(spS->IsVisited(a));
}

TEST(WBlockNavAnswers, GraphBuildsKeepTheirBytes)
{
	CNavWorld& W = World();
	NTestSupport::CLogCapture Log;
	for (const auto& [Spacing, Golden] : {std::pair {12, 4616362554663894571ull}, std::pair {32, 17129330035729690394ull}})
	{
		TPtr<CXR_NavGraph_Builder> spB = new CXR_NavGraph_Builder;
		const TVector3Int16 Start(10, 100, 4);
		spB->Build(W.m_spNav, nullptr, &Start, int16(Spacing), 24, 32);
		TList_Vector<uint8> lBytes;
		{
			TPtr<CCFile> spFile = new CCFile;
			spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
			CDataFile DFile;
			DFile.Create(spFile, 3);
			spB->Write(&DFile);
			DFile.Close();
		}
		CDigest Bytes;
		for (int i = 0; i < lBytes.Len(); i++)
			Bytes.Add(int64(lBytes[i]));
		EXPECT_GT(spB->GetNumNodes(), 10) << Spacing;
		EXPECT_EQ(Bytes.m_Hash, Golden) << Spacing << ": " << spB->GetNumNodes() << " nodes, " << spB->GetNumEdges() << " edges";
	}
}
