// The light octree of the world compiler: the build node, merges, SetNode, the border
// fill, the reduction, the point search, the compiled entry read back by the engine's
// reader, and whole builds (the threaded ones in test_XWBSPLightOcttreeThreads.cpp).
#include "LightOcttreeFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>

using namespace NTracerTest;
using namespace NLightOcttreeTest;
using NTestSupport::CLogCapture;
using NTestSupport::RaisedOf;
using NTestSupport::MessageOf;

TEST(ZdkLightOcttreeNode, InitialCopyAndLookup)
{
	CBSP_LightOcttreeNode_Zdk Node;
	EXPECT_EQ(Node.m_Sample.m_Color.m_Pixel, 0x0000FF00u);
	EXPECT_EQ(Node.m_Sample.m_Dir[2], 127);
	EXPECT_EQ(Node.m_Sample.m_Extra, 0);
	EXPECT_EQ(Node.GetSize(), 1);
	EXPECT_TRUE(Node.IsUndefined());
	EXPECT_FALSE(Node.IsQueued());

	Node.SetSize(256);
	Node.m_Origin = V(-128, 0, 64);
	Node.SetQueued(true);
	Node.CreateChildren();
	const CBSP_LightOcttreeNode_Zdk Copy(Node);
	EXPECT_EQ(Copy.GetSize(), 256);
	EXPECT_TRUE(Copy.IsUndefined());
	EXPECT_FALSE(Copy.IsQueued());
	EXPECT_FALSE(Copy.HasChildren());
	EXPECT_EQ(Copy.m_pParent, nullptr);
	EXPECT_EQ(Copy.m_Origin.x, -128.0);

	// Child k: bit 0 +x, bit 1 +y, bit 2 +z; a coordinate of half goes up.
	EXPECT_EQ(Node.Child(5).m_Origin.x, 0.0);
	EXPECT_EQ(Node.Child(5).m_Origin.y, 0.0);
	EXPECT_EQ(Node.Child(5).m_Origin.z, 192.0);
	EXPECT_EQ(Node.Child(5).m_pParent, &Node);
	EXPECT_EQ(Node.FindNode(128, 127, 128), &Node.Child(5));
	EXPECT_EQ(Node.FindNode(127, 128, 0), &Node.Child(2));
}

TEST(ZdkLightOcttreeBuild, MergesWithinTheTolerances)
{
	struct CCase
	{
		const char* m_pName;
		int m_iByte; // 0-2 colour bytes, 3-5 direction, 6 balance
		int m_Offset;
		bool m_bMerge;
	};
	// Seven children at 100, one at 100 + offset: the average lies at 100 + offset / 8,
	// taken toward zero after the half shift.
	const CCase lCases[] = {
		{"colour 8 from the average", 1, 9, true},
		{"colour 9 from the average", 1, 10, false},
		{"direction 16 from the average", 4, 18, true},
		{"direction 17 from the average", 4, 19, false},
		{"balance 16 from the average", 6, 18, true},
		{"balance 17 from the average", 6, 19, false},
	};
	for (const CCase& C : lCases)
	{
		std::vector<CXR_LightGridPoint> l(8, Sample(0xFF646464, 100, 100, 100, 100));
		CXR_LightGridPoint& Odd = l[3];
		if (C.m_iByte < 3)
			Odd.m_Color = CPixel32(Odd.m_Color.m_Pixel + (uint32(C.m_Offset) << (8 * C.m_iByte)));
		else if (C.m_iByte < 6)
			Odd.m_Dir[C.m_iByte - 3] = int8(100 + C.m_Offset);
		else
			Odd.m_Extra = uint8(100 + C.m_Offset);
		TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
		spRoot->SetSize(512);
		spRoot->CreateChildren();
		CBSP_LightOcttreeNode_Zdk& Parent = spRoot->Child(0);
		Parent.CreateChildren();
		for (int k = 0; k < 8; k++)
		{
			Parent.Child(k).m_Sample = l[size_t(k)];
			Parent.Child(k).SetUndefined(false);
		}
		CLightOcttreeBuild Build;
		Build.m_RootSize = 512;
		Build.m_nLeaves = 15;
		Light_MergeTree_r(Build, *spRoot);
		EXPECT_EQ(!Parent.HasChildren(), C.m_bMerge) << C.m_pName;
		EXPECT_EQ(Build.m_nLeaves, C.m_bMerge ? 8 : 15) << C.m_pName;
		EXPECT_TRUE(spRoot->HasChildren()) << C.m_pName; // the root never merges
		if (C.m_bMerge)
		{
			EXPECT_EQ(Parent.m_Sample.m_Color.m_Pixel >> 24, 0u) << C.m_pName; // merged: alpha 0
		}
	}

	// One defined child hands up its sample; no defined child drops the children.
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(512);
	spRoot->CreateChildren();
	spRoot->Child(0).CreateChildren();
	spRoot->Child(0).Child(6).m_Sample = Sample(0xFF204060, -40, 20, 100, 200);
	spRoot->Child(0).Child(6).SetUndefined(false);
	spRoot->Child(1).CreateChildren();
	CLightOcttreeBuild Build;
	Build.m_RootSize = 512;
	Light_MergeTree_r(Build, *spRoot);
	EXPECT_TRUE(SameSample(spRoot->Child(0).m_Sample, Sample(0x00204060, -40, 20, 100, 200)));
	EXPECT_FALSE(spRoot->Child(0).IsUndefined());
	EXPECT_FALSE(spRoot->Child(1).HasChildren());
	EXPECT_TRUE(spRoot->Child(1).IsUndefined());
	EXPECT_FALSE(spRoot->IsUndefined());
}

TEST(ZdkLightOcttreeBuild, SetNode)
{
	// A large defined leaf with a clearly different sample stays as it is.
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = Root8(256, std::vector<CXR_LightGridPoint>(8, Sample(0xFF101010, 0, 0, 127, 0)));
	const int p[3] = {64, 64, 64};
	spRoot->SetNode(p, Sample(0x00808080, 0, 0, 127, 0), 64);
	EXPECT_EQ(spRoot->CountNodes(), 9);
	EXPECT_EQ(spRoot->Child(0).m_Sample.m_Color.m_Pixel, 0xFF101010u);
	// A close one splits the leaf down to the cell; the siblings keep the old sample.
	spRoot->SetNode(p, Sample(0x00141414, 0, 0, 127, 0), 64);
	EXPECT_EQ(spRoot->CountNodes(), 17);
	EXPECT_EQ(spRoot->FindNode(64, 64, 64)->m_Sample.m_Color.m_Pixel, 0x00141414u);
	EXPECT_EQ(spRoot->FindNode(64, 64, 64)->GetSize(), 64);
	EXPECT_EQ(spRoot->FindNode(0, 0, 0)->m_Sample.m_Color.m_Pixel, 0xFF101010u);
	// An undefined leaf takes any sample.
	spRoot->Child(7).SetUndefined(true);
	const int q[3] = {200, 200, 200};
	spRoot->SetNode(q, Sample(0x00FFFFFF, 1, 2, 3, 4), 64);
	EXPECT_TRUE(SameSample(spRoot->FindNode(200, 200, 200)->m_Sample, Sample(0x00FFFFFF, 1, 2, 3, 4)));
	EXPECT_FALSE(spRoot->FindNode(200, 200, 200)->IsUndefined());
	EXPECT_TRUE(spRoot->FindNode(129, 129, 129)->IsUndefined());
	// A leaf below the cell size.
	SplitDown(spRoot->Child(1), 32);
	const int r[3] = {130, 10, 10};
	EXPECT_EQ(RaisedOf([&] { spRoot->SetNode(r, Sample(0, 0, 0, 0, 0), 64); }),
		std::make_pair(std::string("Internal error. (32 < 64)"), std::string("class CBSP_LightOcttreeNode_Zdk::SetNode")));
}

TEST(ZdkLightOcttreeBuild, BorderFillAveragesTheDefinedNeighbours)
{
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(256);
	SplitDown(*spRoot, 64);
	CBSP_LightOcttreeNode_Zdk* pA = spRoot->FindNode(64, 64, 64);
	CBSP_LightOcttreeNode_Zdk* pB = spRoot->FindNode(128, 128, 128);
	pA->m_Sample = Sample(0xFF0A141E, 10, -20, 30, 40);
	pA->SetUndefined(false);
	pB->m_Sample = Sample(0xFF323C46, 50, -60, 70, 80);
	pB->SetUndefined(false);
	CLogCapture Log;
	Light_FillBorders(spRoot, 64);
	// The first point filled, (64, 64, 128), sees both lit cells.
	EXPECT_TRUE(SameSample(spRoot->FindNode(64, 64, 128)->m_Sample, Sample(0x001E2832, 30, -40, 50, 60)));
	EXPECT_FALSE(spRoot->FindNode(64, 64, 128)->IsUndefined());
	// The outermost layer is never filled.
	EXPECT_TRUE(spRoot->FindNode(0, 64, 64)->IsUndefined());
	EXPECT_EQ(Log.Count("Failed SetNode"), 0);
}

TEST(ZdkLightOcttreeBuild, ReductionTakesTheCheapestGroupsFirst)
{
	// Root 256 over 8 nodes of 8 leaves: group k's children differ by k in green.
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(256);
	SplitDown(*spRoot, 64);
	const int lOrder[8] = {5, 2, 7, 0, 3, 6, 1, 4};
	for (int g = 0; g < 8; g++)
		for (int k = 0; k < 8; k++)
		{
			CBSP_LightOcttreeNode_Zdk& Leaf = spRoot->Child(g).Child(k);
			Leaf.m_Sample = Sample(0xFF000000 | (uint32(100 + ((k & 1) ? lOrder[g] : -lOrder[g])) << 8), 0, 0, 0, 0);
			Leaf.SetUndefined(false);
		}
	// Priority: sqrt(128) x 8 children x 4 x |green - average|.
	EXPECT_EQ(Light_ReducePriority(spRoot->Child(0)), M_TruncBiasToInt(std::sqrt(128.0f) * 8 * 4 * 5));
	CLogCapture Log;
	Light_ReduceNodes(spRoot, 73 - 3 * 8);
	EXPECT_EQ(spRoot->CountNodes(), 49);
	for (int g = 0; g < 8; g++)
	{
		EXPECT_EQ(!spRoot->Child(g).HasChildren(), lOrder[g] < 3) << g;
		EXPECT_FALSE(spRoot->Child(g).IsQueued());
	}
	EXPECT_EQ(Log.Count("           Reducing nodes..."), 1);
	EXPECT_TRUE(Log.Has("               49 nodes"));

	// Nothing left to collapse.
	TPtr<CBSP_LightOcttreeNode_Zdk> spLone = new CBSP_LightOcttreeNode_Zdk;
	EXPECT_EQ(RaisedOf([&] { Light_ReduceNodes(spLone, 0); }), std::make_pair(std::string("Queue empty"), std::string("::Light_ReduceNodes")));
}

// A tree already within the budget is left as it is, without a line, its count given
// back and every queued bit cleared.
TEST(ZdkLightOcttreeBuild, ReductionOfATreeWithinTheBudgetOnlyClearsTheQueue)
{
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(256);
	SplitDown(*spRoot, 64);
	spRoot->Child(2).SetQueued(true);
	spRoot->Child(5).Child(7).SetQueued(true);
	for (int Max : {73, 1000})
	{
		CLogCapture Log;
		EXPECT_EQ(Light_ReduceNodes(spRoot, Max), 73) << Max;
		EXPECT_EQ(Log.Count("           Reducing nodes..."), 0);
	}
	EXPECT_EQ(spRoot->CountNodes(), 73);
	EXPECT_FALSE(spRoot->Child(2).IsQueued());
	EXPECT_FALSE(spRoot->Child(5).Child(7).IsQueued());
	EXPECT_TRUE(spRoot->Child(5).HasChildren());
}

TEST(ZdkLightOcttreeBuild, LargeTreeReducedToTheStoredBudget)
{
	// 1 + 8 + ... + 8^6 = 299593 nodes of random leaves.
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(64 * 64);
	SplitDown(*spRoot, 64);
	std::mt19937 Rng(7);
	std::function<void(CBSP_LightOcttreeNode_Zdk&)> Fill = [&](CBSP_LightOcttreeNode_Zdk& _N) {
		if (!_N.HasChildren())
		{
			_N.m_Sample = Sample(0xFF000000 | (Rng() & 0x3f3f3f), 0, 0, 0, int(Rng() & 0x3f));
			_N.SetUndefined(false);
			return;
		}
		for (int k = 0; k < 8; k++)
			Fill(_N.Child(k));
	};
	Fill(*spRoot);
	ASSERT_EQ(spRoot->CountNodes(), 299593);
	CLogCapture Log;
	Light_ReduceNodes(spRoot, XW_LIGHTOCTTREE_MAXNODES);
	const int n = spRoot->CountNodes();
	EXPECT_LE(n, 65535);
	EXPECT_GT(n, 65535 - 8);
	TPtr<CBSP_LightOcttree> spTree = CXR_BSP_Model().Light_CompileOcttree(spRoot);
	EXPECT_EQ(spTree->m_lNodes.Len(), n);
}

TEST(ZdkLightOcttreeCompile, PointSearchMatchesTheLinearScan)
{
	std::mt19937 Rng(11);
	for (int Round = 0; Round < 4; Round++)
	{
		CLightPointIndex Index;
		std::vector<CXR_LightGridPoint> lLinear;
		const int Spread = (Round == 0) ? 256 : 24 >> Round; // narrow spreads give many near misses
		for (int i = 0; i < 3000; i++)
		{
			auto Byte = [&] { return int(Rng() % uint32(Spread)) + 100; };
			const CXR_LightGridPoint P = Sample(uint32(Rng() & 0xff000000) | uint32(Byte() << 16) | uint32(Byte() << 8) | uint32(Byte()),
				Byte() - 128, Byte() - 128, Byte() - 128, Byte());
			const int iLinear = Light_FindPointLinear(lLinear, P);
			ASSERT_EQ(Index.Find(P), iLinear) << Round << " " << i;
			if (iLinear < 0 && (Rng() & 1))
			{
				lLinear.push_back(P);
				Index.Add(P);
			}
		}
		EXPECT_EQ(Index.m_lPoints.size(), lLinear.size());
	}
}

TEST(ZdkLightOcttreeCompile, FlatRootSharesPointsAndWarnsOfGreen)
{
	struct CCase
	{
		const char* m_pName;
		CXR_LightGridPoint m_Second;
		int m_nPoints;
	};
	const CXR_LightGridPoint Base = Sample(0xFF404040, 10, 10, 10, 100);
	const CCase lCases[] = {
		{"all within 4", Sample(0x00444444, 14, 6, 14, 96), 1},
		{"blue 5 apart", Sample(0xFF404045, 10, 10, 10, 100), 2},
		{"red 5 apart", Sample(0xFF454040, 10, 10, 10, 100), 2},
		{"direction 5 apart", Sample(0xFF404040, 10, 15, 10, 100), 2},
		{"balance 5 apart", Sample(0xFF404040, 10, 10, 10, 105), 2},
	};
	for (const CCase& C : lCases)
	{
		std::vector<CXR_LightGridPoint> l(8, Base);
		l[5] = C.m_Second;
		TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = Root8(128, l);
		CLogCapture Log;
		TPtr<CBSP_LightOcttree> spTree = CXR_BSP_Model().Light_CompileOcttree(spRoot);
		ASSERT_EQ(spTree->m_lNodes.Len(), 9) << C.m_pName;
		EXPECT_EQ(spTree->m_lNodes[0].m_ChildMask, 0);
		EXPECT_EQ(spTree->m_lNodes[0].m_Index, 1);
		EXPECT_EQ(spTree->m_lPoints.Len(), C.m_nPoints) << C.m_pName;
		EXPECT_EQ(spTree->m_lNodes[6].m_Index, C.m_nPoints - 1) << C.m_pName;
		EXPECT_TRUE(Log.Has("               9 nodes"));
		EXPECT_TRUE(Log.Has(CStr("               %d light points", C.m_nPoints).Str()));
	}

	// A merged pure green (alpha 0) is the unlit marker: stored black with a warning; a
	// sampled one stays.
	std::vector<CXR_LightGridPoint> l(8, Sample(0xFF00FF00, 0, 0, 0, 0));
	l[2] = Sample(0x0000FF00, 0, 0, 127, 50);
	CLogCapture Log;
	TPtr<CBSP_LightOcttree> spTree = CXR_BSP_Model().Light_CompileOcttree(Root8(128, l));
	ASSERT_EQ(spTree->m_lPoints.Len(), 2);
	EXPECT_EQ(spTree->m_lPoints[0].m_Color.m_Pixel, 0xFF00FF00u);
	EXPECT_EQ(spTree->m_lPoints[1].m_Color.m_Pixel, 0u);
	EXPECT_TRUE(Log.Has("WARNING: Green gridpoint (1)"));
	EXPECT_EQ(Log.Count("WARNING: Green gridpoint"), 1);
}

TEST(ZdkLightOcttreeCompile, StoredEntryGoldenBytesAndReadBack)
{
	// Root 128 at (-128, 0, 64): child 3 divided (its eight leaves distinct), the others
	// leaves of two shared samples.
	const CXR_LightGridPoint A = Sample(0xFF102030, 1, -2, 3, 4), B = Sample(0x00504030, -1, 2, -3, 200);
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = Root8(128, {A, B, A, A, B, A, B, A});
	spRoot->m_Origin = V(-128, 0, 64);
	for (int k = 0; k < 8; k++)
		spRoot->Child(k).m_Origin = spRoot->m_Origin + V((k & 1) * 64, ((k >> 1) & 1) * 64, (k >> 2) * 64);
	CBSP_LightOcttreeNode_Zdk& D = spRoot->Child(3);
	D.CreateChildren();
	for (int k = 0; k < 8; k++)
	{
		D.Child(k).m_Sample = Sample(0xFF000000 | uint32(k * 20), 0, 0, 127, k);
		D.Child(k).SetUndefined(false);
	}
	CLogCapture Log;
	TPtr<CBSP_LightOcttree> spTree = CXR_BSP_Model().Light_CompileOcttree(spRoot);
	NTestSupport::CTempFolder Folder;
	const std::string Path = WriteTree(Folder, *spTree);

	int u1 = 0, u2 = 0;
	const std::vector<uint8> Info = EntryBytes(Path, "TREEINFO", u1, u2);
	EXPECT_EQ(u1, 0x0101);
	EXPECT_EQ(u2, 0);
	// int32 128, int32 64, floats -128, 0, 64.
	EXPECT_EQ(Info, (std::vector<uint8>{0x80, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0xc3, 0, 0, 0, 0, 0, 0, 0x80, 0x42}));
	const std::vector<uint8> Nodes = EntryBytes(Path, "NODES", u1, u2);
	EXPECT_EQ(u1, 17);
	EXPECT_EQ(u2, 0x0100);
	// Root: mask 0x08 (child 3 divided), index 1; children 1-8 (A 0, B 1, child 3 index 9);
	// the grandchildren name points 2-9 in order.
	std::vector<uint8> NodesWant = {0x08, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 9, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
	for (int k = 0; k < 8; k++)
		NodesWant.insert(NodesWant.end(), {0, uint8(2 + k), 0});
	EXPECT_EQ(Nodes, NodesWant);
	const std::vector<uint8> Points = EntryBytes(Path, "POINTS", u1, u2);
	EXPECT_EQ(u1, 10);
	EXPECT_EQ(u2, 0x0100);
	ASSERT_EQ(Points.size(), 80u);
	EXPECT_EQ(std::vector<uint8>(Points.begin(), Points.begin() + 16),
		(std::vector<uint8>{0x30, 0x20, 0x10, 0xff, 1, 0xfe, 3, 4, 0x30, 0x40, 0x50, 0x00, 0xff, 2, 0xfd, 200}));
	EXPECT_EQ(std::vector<uint8>(Points.begin() + 24, Points.begin() + 32), (std::vector<uint8>{20, 0, 0, 0xff, 0, 0, 127, 1}));

	// The engine's reader takes it back; at lattice points the leaves' samples come out.
	TPtr<CBSP_LightOcttree> spRead = ReadTree(Path);
	ASSERT_TRUE(spRead);
	ASSERT_EQ(spRead->m_lNodes.Len(), 17);
	ASSERT_EQ(spRead->m_lPoints.Len(), 10);
	EXPECT_EQ(spRead->m_RootSize, 128);
	struct CAt
	{
		CVec3Dfp32 m_Pos;
		CXR_LightGridPoint m_Want;
	};
	// Lattice point L reads the leaf holding L - 32: the 64-cell centres of the leaves.
	const CAt lAt[] = {
		{CVec3Dfp32(-96, 32, 96), A},                            // child 0
		{CVec3Dfp32(-32, 32, 96), B},                            // child 1
		{CVec3Dfp32(-96, 96, 160), B},                           // child 6
		{CVec3Dfp32(-32, 96, 96), D.Child(7).m_Sample},             // child 3's last 32-cell
	};
	for (const CAt& At : lAt)
	{
		CVec3Dfp32 Dir, Color;
		const fp32 Balance = spRead->Light_EvalVertex(nullptr, At.m_Pos, Dir, Color);
		EXPECT_FLOAT_EQ(Balance, At.m_Want.m_Extra / 256.0f) << At.m_Pos.x;
		EXPECT_FLOAT_EQ(Color.k[0], At.m_Want.m_Color.GetR() / 256.0f) << At.m_Pos.x;
		EXPECT_FLOAT_EQ(Color.k[2], At.m_Want.m_Color.GetB() / 256.0f) << At.m_Pos.x;
		EXPECT_FLOAT_EQ(Dir.k[1], At.m_Want.m_Dir[1] / 127.0f) << At.m_Pos.x;
	}
}

// ---------------------------------------------------------------------------------
// Whole builds
// ---------------------------------------------------------------------------------

namespace
{
// The map's model with its tree and bound, built without its log.
TPtr<CXR_BSP_Model> BoundModel(const NBSPBoxTest::CBoxMap& _Map)
{
	TPtr<CXR_BSP_Model> spModel = NBSPBoxTest::BuildModel(_Map.m_lBrushes);
	CLogCapture Quiet;
	spModel->BuildBSP(0x10);
	spModel->CalcBound();
	return spModel;
}
} // namespace

TEST(ZdkLightOcttreeBuild, RootBoxAndCellCount)
{
	using namespace NBSPBoxTest;
	CBoxMap Map = RoomMap(V(16, 16, 16), V(500, 84, 84));
	TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
	{
		CLogCapture Quiet;
		spModel->BuildBSP(0x10);
	}
	CLitWorld World(spModel);
	struct CCase
	{
		CVec3Dfp32 m_Min, m_Max;
		fp64 m_RootMin;
		int m_RootSize;
		int m_nCells;
	};
	const CCase lCases[] = {
		{CVec3Dfp32(0, 0, 0), CVec3Dfp32(100, 100, 100), 0, 128, 8},
		{CVec3Dfp32(384, 0, 0), CVec3Dfp32(400, 100, 100), 256, 256, 64}, // an odd multiple of 128 goes one step down
		{CVec3Dfp32(256, 0, 0), CVec3Dfp32(300, 100, 100), 256, 128, 8},
		// A minimum below zero snaps down, so the strip below zero stays inside the cube.
		{CVec3Dfp32(-32, 0, 0), CVec3Dfp32(100, 100, 100), -128, 256, 64},
		{CVec3Dfp32(-128, 0, 0), CVec3Dfp32(100, 100, 100), -256, 512, 512}, // odd multiples go one step down here too
	};
	for (const CCase& C : lCases)
	{
		CLogCapture Log;
		TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
		spModel->Light_BuildOcttree(spRoot, World.m_spTracer, C.m_Min, C.m_Max, 64, 1);
		EXPECT_TRUE(Log.Has(CStr("               %d root cube size", C.m_RootSize).Str())) << C.m_Min.x;
		EXPECT_TRUE(Log.Has(CStr("               %d cells to render", C.m_nCells).Str())) << C.m_Min.x;
		if (spRoot)
		{
			EXPECT_EQ(spRoot->m_Origin.x, C.m_RootMin);
			EXPECT_EQ(spRoot->GetSize(), C.m_RootSize);
		}
	}
}

TEST(ZdkLightOcttreeBuild, WalkSubdividesNearSolidOnly)
{
	using namespace NBSPBoxTest;
	CBoxMap Map = RoomMap(V(0, 0, 0), V(1536, 1536, 1536));
	Map.Brush(V(480, 480, 0), V(544, 544, 200));
	TPtr<CXR_BSP_Model> spModel = BoundModel(Map);
	CLightOcttreeBuild Build;
	Build.m_CellSize = 128;
	Build.m_RootSize = 2048;
	Build.m_ModelMin = spModel->m_BoundBox.m_Min;
	Build.m_ModelMax = spModel->m_BoundBox.m_Max;
	Build.m_nCellsToRender = 16 * 16 * 16;
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(2048);
	spRoot->m_Origin = V(-128, -128, -128);
	spModel->Light_BuildTree_r(Build, *spRoot);
	int nLarge = 0, nNear = 0;
	for (const CLightOcttreeCell& Cell : Build.m_lCells)
	{
		const int s = Cell.m_pNode->GetSize();
		const CVec3Dfp64 Lo = Cell.m_pNode->m_Origin, Hi = Lo + V(s, s, s);
		const fp64 g = std::max(128, s);
		CXR_MediumDesc M1, M2;
		const int Flags = spModel->GetCombinedMedium_r(1, Lo, Hi, M1) | spModel->GetCombinedMedium_r(1, Lo - V(g, g, g), Hi + V(g, g, g), M2);
		EXPECT_EQ(Cell.m_nSamples, (Flags & XW_MEDIUM_SOLID) ? 3 : 1) << Lo.x << "," << Lo.y << "," << Lo.z;
		// A leaf larger than a cell is one with no solid within its own size.
		if (s > 128)
		{
			EXPECT_FALSE(Flags & XW_MEDIUM_SOLID);
		}
		nLarge += s >= 256;
		nNear += Cell.m_nSamples == 3;
		// Bounds: every leaf of 256 and more has its own, smaller ones their ancestor's.
		ASSERT_GE(Cell.m_iBound, 0);
		const CBox3Dfp32& Box = Build.m_lBounds[size_t(Cell.m_iBound)].m_Box;
		if (s >= 256)
		{
			EXPECT_EQ(Box.m_Max.x - Box.m_Min.x, fp32(s));
		}
		EXPECT_LE(Box.m_Min.x, fp32(Lo.x));
	}
	EXPECT_GT(nLarge, 0);
	EXPECT_GT(nNear, 0);
	EXPECT_EQ(Build.m_nCellsRendered, int(Build.m_lCells.size()));
}

// A node whose box only touches the model box at the model's maximum lies outside it:
// it reads as solid, so nothing there is sampled.
TEST(ZdkLightOcttreeBuild, NodesBeyondTheModelsMaximumAreNotSampled)
{
	using namespace NBSPBoxTest;
	CBoxMap Map = RoomMap(V(0, 0, 0), V(1536, 1536, 1536));
	TPtr<CXR_BSP_Model> spModel = BoundModel(Map);
	// The model box ends at x = 384, where the nodes of 512 from -128 meet.
	CLightOcttreeBuild Build;
	Build.m_CellSize = 128;
	Build.m_RootSize = 2048;
	Build.m_ModelMin = spModel->m_BoundBox.m_Min;
	Build.m_ModelMax = spModel->m_BoundBox.m_Max;
	Build.m_ModelMax.x = 384;
	Build.m_nCellsToRender = 16 * 16 * 16;
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(2048);
	spRoot->m_Origin = V(-128, -128, -128);
	spModel->Light_BuildTree_r(Build, *spRoot);
	EXPECT_FALSE(Build.m_lCells.empty());
	for (const CLightOcttreeCell& Cell : Build.m_lCells)
		EXPECT_LT(Cell.m_pNode->m_Origin.x, 384.0);
	const CBSP_LightOcttreeNode_Zdk* pBeyond = spRoot->FindNode(512, 768, 768);
	EXPECT_EQ(pBeyond->GetSize(), 512);
	EXPECT_TRUE(pBeyond->IsUndefined());
	EXPECT_EQ(pBeyond->m_Sample.m_Color.m_Pixel, 0u);
}

TEST(ZdkLightOcttreeBuild, RenderCellSubSamplesAndShadows)
{
	using namespace NBSPBoxTest;
	CBoxMap Map;
	Map.Air(V(0, 0, 0), V(512, 512, 256));
	Map.Shell(128);
	Map.Brush(V(200, 200, 0), V(300, 300, 256)); // a column between light and sample
	TPtr<CXR_BSP_Model> spModel = BoundModel(Map);
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	{
		CLogCapture Quiet;
		spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spModel)), Translation(0, 0, 0));
	}
	spTracer->AddLight(Light(CZdk_Tracer_Light::TYPE_POINT, F(100, 100, 128), 1000.0f));
	CMat4Dfp64 I;
	I.Unit();
	spTracer->SetTransform(I);
	spTracer->InitBounds();
	CLightOcttreeScratch Scratch;
	CXR_LightGridPoint S;
	// Open air: 27 or 1 sub-samples; half in the wall: only those in vis space.
	EXPECT_EQ(spModel->Light_RenderCell(spTracer, Scratch, F(100, 400, 100), F(64, 64, 64), 3, S, true), 27);
	EXPECT_EQ(S.m_Color.m_Pixel >> 24, 0xFFu);
	EXPECT_EQ(spModel->Light_RenderCell(spTracer, Scratch, F(100, 400, 100), F(64, 64, 64), 1, S, true), 1);
	EXPECT_EQ(spModel->Light_RenderCell(spTracer, Scratch, F(-8, 400, 100), F(64, 64, 64), 3, S, true), 9);
	EXPECT_EQ(Scratch.m_nLightSamples, 27 + 1 + 9);
	EXPECT_EQ(Scratch.m_nLightSamplePairs, 27 + 1 + 9);
	// Behind the column: in shadow as a small cell, lit as a large one.
	spModel->Light_RenderCell(spTracer, Scratch, F(400, 400, 128), F(8, 8, 8), 1, S, true);
	EXPECT_EQ(S.m_Color.m_Pixel, 0xFF000000u);
	spModel->Light_RenderCell(spTracer, Scratch, F(400, 400, 128), F(8, 8, 8), 1, S, false);
	EXPECT_NE(S.m_Color.m_Pixel & 0xffffff, 0u);
	EXPECT_GT(S.m_Extra, 0); // one light: balance 255 x (1 + 0) / 2
	EXPECT_EQ(S.m_Extra, 127);
	// No lights: nothing used and black.
	spTracer->PushBound(CBox3Dfp32(F(100000, 100000, 100000), F(100001, 100001, 100001)));
	EXPECT_EQ(spModel->Light_RenderCell(spTracer, Scratch, F(100, 400, 100), F(64, 64, 64), 3, S, false), 0);
	EXPECT_EQ(S.m_Color.m_Pixel, 0xFF000000u);
	spTracer->PopBound();
}

// Cells of one unit are sampled about their centre, half a unit in from the origin:
// a cell on the floor of a room keeps all 27 of its sub-samples in the air. (The
// room's box lies in the lattice cube of 128 from 0, the root.)
TEST(ZdkLightOcttreeBuild, UnitCellsAreSampledAboutTheirCentre)
{
	using namespace NBSPBoxTest;
	CBoxMap Map;
	Map.Air(V(20, 20, 20), V(28, 28, 28));
	Map.Shell(2);
	TPtr<CXR_BSP_Model> spModel = BoundModel(Map);
	CLitWorld World(spModel, false);
	World.m_spTracer->AddLight(Light(CZdk_Tracer_Light::TYPE_POINT, F(24, 24, 23), 50.0f));
	World.m_spTracer->InitBounds();
	CLightOcttreeBuild Build;
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
	{
		CLogCapture Quiet;
		spModel->Light_BuildOcttree(spRoot, World.m_spTracer, World.Min(), World.Max(), 1, 1, &Build);
	}
	ASSERT_TRUE(spRoot);
	EXPECT_EQ(spRoot->GetSize(), 128);
	// The floor cell at (24, 24, 20), by its place in the tree (the cells of the build may
	// name nodes that merges have removed since).
	const CVec3Dfp64 o = V(24, 24, 20) - spRoot->m_Origin;
	const CBSP_LightOcttreeNode_Zdk* pFloor = spRoot->FindNode(int(o.x), int(o.y), int(o.z));
	ASSERT_EQ(pFloor->GetSize(), 1);
	ASSERT_EQ(pFloor->m_Origin.z, 20.0);
	const auto It = std::find_if(Build.m_lCells.begin(), Build.m_lCells.end(),
		[&](const CLightOcttreeCell& _Cell) { return _Cell.m_pNode == pFloor; });
	ASSERT_NE(It, Build.m_lCells.end());
	EXPECT_EQ(It->m_nSamples, 3) << "beside the floor";
	EXPECT_EQ(It->m_nRendered, 27);
}

TEST(ZdkLightOcttreeBuild, DarkWorldStoresNoOcttree)
{
	CLitWorld World(GeneratedWorld(1, 5, 3), false);
	CLogCapture Log;
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
	EXPECT_FALSE(World.m_spModel->Light_BuildOcttree(spRoot, World.m_spTracer, World.Min(), World.Max(), 128, 2));
	EXPECT_FALSE(spRoot);
	EXPECT_TRUE(Log.HasPart("WARNING: No light reaches the model"));
	EXPECT_TRUE(Log.Has("               0 light samples"));
}

namespace
{
// The fill as its steps read, every point looked up from the root, the tree counted
// after every x slab.
void FillPlain(CBSP_LightOcttreeNode_Zdk* _pRoot, int _Cell)
{
	const int Size = _pRoot->GetSize();
	for (int x = _Cell; x < Size - _Cell; x += _Cell)
	{
		for (int y = _Cell; y < Size - _Cell; y += _Cell)
			for (int z = _Cell; z < Size - _Cell; z += _Cell)
			{
				if (!_pRoot->FindNode(x, y, z)->IsUndefined())
					continue;
				fp32 lSum[7] = {0, 0, 0, 0, 0, 0, 0};
				int n = 0;
				for (int d = 0; d < 27; d++)
				{
					const CBSP_LightOcttreeNode_Zdk* pN = _pRoot->FindNode(x + (d % 3 - 1) * _Cell, y + (d / 3 % 3 - 1) * _Cell, z + (d / 9 - 1) * _Cell);
					if (pN->IsUndefined())
						continue;
					n++;
					for (int i = 0; i < 3; i++)
					{
						lSum[i] += fp32((pN->m_Sample.m_Color.m_Pixel >> (8 * i)) & 0xff);
						lSum[3 + i] += fp32(pN->m_Sample.m_Dir[i]);
					}
					lSum[6] += fp32(pN->m_Sample.m_Extra);
				}
				if (!n)
					continue;
				const fp32 Inv = 1.0f / fp32(n);
				uint32 Color = 0;
				for (int i = 0; i < 3; i++)
					Color |= uint32(std::min(M_TruncBiasToInt(lSum[i] * Inv), 255)) << (8 * i);
				const int p[3] = {x, y, z};
				_pRoot->SetNode(p, Sample(Color, M_TruncBiasToInt(lSum[3] * Inv), M_TruncBiasToInt(lSum[4] * Inv), M_TruncBiasToInt(lSum[5] * Inv), M_TruncBiasToInt(lSum[6] * Inv)), _Cell);
			}
		if (_pRoot->CountNodes() > 131072)
			Light_ReduceNodes(_pRoot, 65536);
	}
}
// A root of 4096 whose fill floods it past 131072 nodes: three lit leaves of 512.
TPtr<CBSP_LightOcttreeNode_Zdk> FloodRoot()
{
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(4096);
	SplitDown(*spRoot, 1024);
	for (int k : {0, 9, 63})
	{
		CBSP_LightOcttreeNode_Zdk& Leaf = spRoot->Child(k / 8).Child(k % 8);
		Leaf.m_Sample = Sample(0xFF000000 | (0x102030u * uint32(k + 1)), 10 + k, -20, 30, 40 + k);
		Leaf.SetUndefined(false);
	}
	return spRoot;
}

// A root of 512 with one lit cell and a lattice cell split below the cell size (x 256
// ... 511), which the fill reaches after many cells were set and refuses.
TPtr<CBSP_LightOcttreeNode_Zdk> RefusedSplitRoot()
{
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(512);
	spRoot->CreateChildren();
	SplitDown(spRoot->Child(0), 64);
	CBSP_LightOcttreeNode_Zdk* pLit = spRoot->FindNode(64, 64, 64);
	pLit->m_Sample = Sample(0xFF405060, 30, -40, 50, 60);
	pLit->SetUndefined(false);
	SplitDown(spRoot->Child(1), 32);
	return spRoot;
}
} // namespace

TEST(ZdkLightOcttreeBuild, BorderFillMatchesThePlainLookups)
{
	for (uint32 Seed = 1; Seed <= 6; Seed++)
	{
		TPtr<CBSP_LightOcttreeNode_Zdk> spA = new CBSP_LightOcttreeNode_Zdk, spB = new CBSP_LightOcttreeNode_Zdk;
		spA->SetSize(512);
		spB->SetSize(512);
		std::mt19937 RngA(Seed), RngB(Seed);
		RandomTree_r(*spA, RngA);
		RandomTree_r(*spB, RngB);
		CLogCapture Log;
		const int nNodes = Light_FillBorders(spA, 64);
		EXPECT_EQ(nNodes, spA->CountNodes());
		FillPlain(spB, 64);
		std::vector<std::string> lA, lB;
		Flatten_r(*spA, lA);
		Flatten_r(*spB, lB);
		EXPECT_EQ(lA, lB) << Seed;
		EXPECT_GT(lA.size(), 8u);
	}
	// A fill that floods a large root grows the tree past 131072 nodes and is reduced
	// on the way, after the x slab that crossed it.
	TPtr<CBSP_LightOcttreeNode_Zdk> spA = FloodRoot(), spB = FloodRoot();
	CLogCapture Log;
	const int nNodes = Light_FillBorders(spA, 64);
	FillPlain(spB, 64);
	EXPECT_EQ(nNodes, spA->CountNodes());
	std::vector<std::string> lA, lB;
	Flatten_r(*spA, lA);
	Flatten_r(*spB, lB);
	EXPECT_EQ(lA, lB);
	int nReductions = 0;
	for (const std::string& L : Log.Lines())
		nReductions += L == "           Reducing nodes...";
	EXPECT_GT(nReductions, 1); // once each for the fill under test and the plain one

	// A lattice cell split below the cell size, reached after many cells were set: both
	// fills refuse it and leave the same tree.
	TPtr<CBSP_LightOcttreeNode_Zdk> spC = RefusedSplitRoot(), spD = RefusedSplitRoot();
	const auto Expected = std::make_pair(std::string("Internal error. (32 < 64)"), std::string("class CBSP_LightOcttreeNode_Zdk::SetNode"));
	EXPECT_EQ(RaisedOf([&] { Light_FillBorders(spC, 64); }), Expected);
	EXPECT_EQ(RaisedOf([&] { FillPlain(spD, 64); }), Expected);
	std::vector<std::string> lC, lD;
	Flatten_r(*spC, lC);
	Flatten_r(*spD, lD);
	EXPECT_EQ(lC, lD);
	EXPECT_GT(spC->CountNodes(), 1 + 8 + (8 + 64) + (8 + 64 + 512)); // cells set before the refusal split leaves
}

// Roots too large for the lattice index read every cell from the tree; that fill gives
// the same trees, counts, reductions and refusals as the plain lookups.
TEST(ZdkLightOcttreeBuild, BorderFillByTreeLookupsMatchesThePlainLookups)
{
	auto Same = [](CBSP_LightOcttreeNode_Zdk& _A, CBSP_LightOcttreeNode_Zdk& _B) {
		std::vector<std::string> lA, lB;
		Flatten_r(_A, lA);
		Flatten_r(_B, lB);
		return lA == lB && lA.size() > 8;
	};
	for (uint32 Seed = 1; Seed <= 3; Seed++)
	{
		TPtr<CBSP_LightOcttreeNode_Zdk> spA = new CBSP_LightOcttreeNode_Zdk, spB = new CBSP_LightOcttreeNode_Zdk;
		spA->SetSize(512);
		spB->SetSize(512);
		std::mt19937 RngA(Seed), RngB(Seed);
		RandomTree_r(*spA, RngA);
		RandomTree_r(*spB, RngB);
		CLogCapture Log;
		const int nNodes = Light_FillBordersByLookup(spA, 64);
		EXPECT_EQ(nNodes, spA->CountNodes()) << Seed;
		FillPlain(spB, 64);
		EXPECT_TRUE(Same(*spA, *spB)) << Seed;
		EXPECT_EQ(Log.Count("Failed SetNode"), 0);
	}

	// A flood past 131072 nodes is reduced after the x slab that crossed it.
	TPtr<CBSP_LightOcttreeNode_Zdk> spA = FloodRoot(), spB = FloodRoot();
	{
		CLogCapture Log;
		const int nNodes = Light_FillBordersByLookup(spA, 64);
		EXPECT_EQ(nNodes, spA->CountNodes());
		EXPECT_GT(Log.Count("           Reducing nodes..."), 0);
		EXPECT_EQ(Log.Count("           Averaging defined volume borders..."), Log.Count("           Reducing nodes..."));
	}
	FillPlain(spB, 64);
	EXPECT_TRUE(Same(*spA, *spB));

	// A lattice cell split below the cell size is refused alike.
	TPtr<CBSP_LightOcttreeNode_Zdk> spC = RefusedSplitRoot(), spD = RefusedSplitRoot();
	const auto Expected = std::make_pair(std::string("Internal error. (32 < 64)"), std::string("class CBSP_LightOcttreeNode_Zdk::SetNode"));
	EXPECT_EQ(RaisedOf([&] { Light_FillBordersByLookup(spC, 64); }), Expected);
	EXPECT_EQ(RaisedOf([&] { FillPlain(spD, 64); }), Expected);
	EXPECT_TRUE(Same(*spC, *spD));
}

// Assigning a node takes the other's sample, size, undefined bit and origin; the node
// keeps its own queued bit, parent and children.
TEST(ZdkLightOcttreeNode, AssignmentCopiesTheValueAndKeepsTheNodesPlace)
{
	CBSP_LightOcttreeNode_Zdk Parent;
	Parent.SetSize(64);
	Parent.CreateChildren();
	CBSP_LightOcttreeNode_Zdk& Target = Parent.Child(3);
	Target.SetSize(32);
	Target.CreateChildren();
	Target.SetQueued(true);

	CBSP_LightOcttreeNode_Zdk Other;
	Other.SetSize(256);
	Other.m_Origin = V(-128, 4, 8);
	Other.m_Sample = Sample(0xFF102030, 1, 2, 3, 40);
	Other.m_Flags &= ~uint32(XW_LIGHTNODE_UNDEFINED);
	Target = Other;
	EXPECT_EQ(Target.GetSize(), 256);
	EXPECT_FALSE(Target.IsUndefined());
	EXPECT_TRUE(SameSample(Target.m_Sample, Other.m_Sample));
	EXPECT_EQ(Target.m_Origin.x, -128.0);
	EXPECT_EQ(Target.m_Origin.z, 8.0);
	EXPECT_TRUE(Target.IsQueued());
	EXPECT_EQ(Target.m_pParent, &Parent);
	EXPECT_TRUE(Target.HasChildren());

	// The queued bit of the other is not taken either.
	CBSP_LightOcttreeNode_Zdk Plain;
	Other.SetQueued(true);
	Plain = Other;
	EXPECT_FALSE(Plain.IsQueued());
	Plain = Plain;
	EXPECT_EQ(Plain.GetSize(), 256);
}

// Arguments a build cannot work from are refused before anything is sampled, and the
// out root is left empty. A tree of fewer than two nodes is not compiled.
TEST(ZdkLightOcttreeBuild, BadArgumentsAreRefused)
{
	CLitWorld World(GeneratedWorld(1, 2, 3));
	const CVec3Dfp32 Min = World.Min(), Max = World.Max();
	const fp32 Inf = std::numeric_limits<fp32>::infinity();
	struct CCase
	{
		const char* m_pName;
		bool m_bTracer;
		CVec3Dfp32 m_Min, m_Max;
		int m_CellSize;
		const char* m_pMessage; // "" = the message holds the boxes as given
	};
	const CCase lCases[] = {
		{"no tracer", false, Min, Max, 64, "No tracer given."},
		{"cell size 0", true, Min, Max, 0, "Invalid cell size 0: a power of two is needed."},
		{"cell size 48", true, Min, Max, 48, "Invalid cell size 48: a power of two is needed."},
		{"negative cell size", true, Min, Max, -64, "Invalid cell size -64: a power of two is needed."},
		{"minimum above maximum", true, Max, Min, 64, ""},
		{"infinite box", true, Min, CVec3Dfp32(Max.x, Inf, Max.z), 64, ""},
		{"box past the range", true, CVec3Dfp32(-5e6f, Min.y, Min.z), Max, 64, ""},
		{"too many cells", true, CVec3Dfp32(0, 0, 0), CVec3Dfp32(4000000, 1, 1), 1,
			"A root cube of 4194304 in cells of 1 is too many cells."},
	};
	for (const CCase& C : lCases)
	{
		SCOPED_TRACE(C.m_pName);
		CLogCapture Log;
		TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
		const std::pair<std::string, std::string> Raised = RaisedOf([&] {
			World.m_spModel->Light_BuildOcttree(spRoot, C.m_bTracer ? static_cast<CZdk_Tracer*>(World.m_spTracer) : nullptr, C.m_Min, C.m_Max, C.m_CellSize, 1);
		});
		const std::string Expected = *C.m_pMessage ? std::string(C.m_pMessage)
			: "Invalid model box (" + std::string(C.m_Min.GetString().Str()) + " - " + C.m_Max.GetString().Str() + ").";
		EXPECT_EQ(Raised.first, Expected);
		EXPECT_NE(Raised.second.find("Light_BuildOcttree"), std::string::npos) << Raised.second;
		EXPECT_FALSE(spRoot);
	}
	{
		CXR_BSP_Model Empty;
		TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
		EXPECT_EQ(MessageOf([&] { Empty.Light_BuildOcttree(spRoot, World.m_spTracer, Min, Max, 64, 1); }),
			"The model has no tree to light.");
	}
	TPtr<CBSP_LightOcttreeNode_Zdk> spLeaf = new CBSP_LightOcttreeNode_Zdk;
	for (CBSP_LightOcttreeNode_Zdk* pRoot : {static_cast<CBSP_LightOcttreeNode_Zdk*>(nullptr), static_cast<CBSP_LightOcttreeNode_Zdk*>(spLeaf)})
		EXPECT_EQ(MessageOf([&] { CXR_BSP_Model().Light_CompileOcttree(pRoot); }), "Node count must be greater than 1.");
}

// Without a worker count the build runs on the compiler's workers and gives the tree a
// single worker gives.
TEST(ZdkLightOcttreeBuild, TheDefaultWorkersBuildTheSameTree)
{
	CLitWorld World(GeneratedWorld(1, 3, 7));
	NTestSupport::CTempFolder Folder;
	const CBuilt One = BuildAndWrite(World, 128, 1, Folder);
	CLogCapture Log;
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
	World.m_spModel->Light_BuildOcttree(spRoot, World.m_spTracer, World.Min(), World.Max(), 128);
	ASSERT_TRUE(spRoot);
	TPtr<CBSP_LightOcttree> spTree = World.m_spModel->Light_CompileOcttree(spRoot);
	EXPECT_EQ(FileBytes(WriteTree(Folder, *spTree, "default.xw")), One.m_lBytes);
}
