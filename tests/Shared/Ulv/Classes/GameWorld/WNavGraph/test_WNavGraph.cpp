// The navigation-graph builder on small grids: its parameters and limits, the check
// matrix and slabs, node placement (start search, covered candidates, falls), the three
// edge passes and culling, the copy into the compact graph, the debug drawing, the
// progress it reports, determinism, the world compile's entry and the service's graph
// command with its XNG file read back.
#include "../BlockNavTestWorld.h"
#include "LogCapture.h"
#include "ProgressCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "../WorldDoubles.h"
#include "ConsoleScope.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "WDataCore.h"
#include "WMapData.h"
#include "WNavGraph/WNavGraph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

using namespace NBlockNavWorld;
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;
// Exercises the navigation-graph builder on small synthetic grids and checks its results against
// hand-computed numbers. Worlds come from cell functions that return 0 for solid and 1 for open.
// Some tests run a full build through BuildOn; others join hand-placed nodes from WithNodes with a
// search from CSearchOn to drive one stage alone. A build goes from node placement over a check
// matrix, through edge passes and culling, to CopyToGraph, which fills the compact arrays.
// CNavServer stands in for the world server, recording drawn lines and supplying start objects.
// The last tests write, reload and draw the graph through the service's command.
typedef CXR_NavGraph_Builder CBuilder;

namespace
{
typedef std::vector<uint8> CBytes;

// Serialises a graph into memory, so two graphs can be compared byte for byte without touching the
// disk. The bytes are copied out after the data file is closed, and the returned vector does not
// depend on the local buffer.
CBytes WriteXNG(CXR_NavGraph_Writer& _Graph)
{
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.Create(spFile, 3);
	_Graph.Write(&DFile);
	DFile.Close();
	return CBytes(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Counterpart of WriteXNG: loads the bytes through the reading class CXR_NavGraph, not the
// builder, so a test sees what a consumer of the file would get. The copy gives Open a writable
// pointer while the caller's const bytes stay as they are.
TPtr<CXR_NavGraph> ReadXNG(const CBytes& _Bytes)
{
	CBytes lCopy = _Bytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lCopy.data(), int(lCopy.size()), int(lCopy.size()));
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	TPtr<CXR_NavGraph> spGraph = new CXR_NavGraph;
	spGraph->Read(&DFile);
	DFile.Close();
	return spGraph;
}

// Two rooms of 24 x 40 cells on one floor (z < 4 solid), split by a wall at x 28..35 with
// a doorway of 8 cells at y 28..35, over one tile-tile; everything above z 20 solid.
int TwoRooms(int _x, int _y, int _z)
{
	// Open height is z 4 to 19, so a walker's ground cell has z 4.
	if (_z < 4 || _z >= 20)
		return 0;
	// A solid border two cells wide closes the grid, leaving x and y 2 to 61. With the wall below,
	// the left room is x 2 to 27 and the right one x 36 to 61.
	if (_x < 2 || _x > 61 || _y < 2 || _y > 61)
		return 0;
	// The wall is solid except at the doorway: (30, 20, 10) gives 0, while (30, 32, 10) passes
	// this test and gives 1. The doorway is the sole link between the rooms, so edges that cross
	// it show that the search went through.
	if (_x >= 28 && _x < 36 && !(_y >= 28 && _y < 36))
		return 0;
	return 1;
}

// A grid of 128 x 64 cells: floor at z < 4, open above.
int OpenFloor(int, int, int _z)
{
	return _z < 4 ? 0 : 1;
}

// A platform at x < 32 whose top is z 12, the floor z 4 elsewhere.
int Ledge(int _x, int, int _z)
{
	// The inner choice picks the ground height for the column: at z 11 the cell is solid for x 31
	// and open for x 32. That makes a drop of 8 cells, which the tests use as a way down but not
	// up.
	return _z < (_x < 32 ? 12 : 4) ? 0 : 1;
}

// The builder's search over a world, ready for the edge or placement calls.
class CSearchOn
{
public:
	CBuilder::CNB_Pathfinder m_Search;
	// Prepares a search without running a build. Tests that place nodes or look for free cells
	// must still attach a check matrix with SetCheckMatrix; the edge tests do without one.
	explicit CSearchOn(CNavWorld& _World, int _Spacing = 32)
	{
		// The 1 and 4 equal the cell radius and height that GetCellSize gives for width 24, height
		// 32 and cells of size 8, so these searches match the character that BuildOn uses.
		m_Search.Init(_World.m_spNav, CBuilder::GetSearchNodes(_Spacing), 1, 4);
	}
};

// A builder with nodes at the cells and spacing 32.
TPtr<CBuilder> WithNodes(const std::vector<TVector3Int16>& _lCells, int _Spacing = 32)
{
	// Nodes get indices 0, 1, 2 and so on in list order, and the edge tests rely on that. Several
	// nodes may share one cell. The spacing is set by hand because Build, which normally receives
	// it, is not run here.
	TPtr<CBuilder> spB = new CBuilder;
	spB->m_NodeSpacing = int16(_Spacing);
	for (const TVector3Int16& c : _lCells)
		spB->AddNode(c);
	return spB;
}

// The target and cost of every edge listed by node _i (culled ones as -1).
std::vector<std::pair<int, int>> OutOf(CBuilder& _B, int _i)
{
	// Culled entries keep their slot, so the result also shows where in the list an edge was
	// dropped. The loop is bounded by m_nOut and not by the array's length, which can be larger
	// than the part in use.
	std::vector<std::pair<int, int>> l;
	const CBuilder::CConstructionNode& N = _B.m_lConstructionNodes[_i];
	for (int k = 0; k < N.m_nOut; k++)
	{
		const int e = N.m_liOut[k];
		if (e < 0)
			l.emplace_back(-1, -1);
		else
			l.emplace_back(_B.m_lConstructionEdges[e].m_iTo, int(uint16(_B.m_lConstructionEdges[e].m_Cost)));
	}
	return l;
}

// A world server that serves the navigation and records the debug lines.
class CNavServer : public NWorldTest::CTestWorldServer
{
public:
	// Stays null until a test assigns it, which lets the tests also cover a server without a
	// navigation service. It is a plain pointer, so the world that holds the service must stay
	// alive while it is used.
	CWorld_BlockNav* m_pNav = nullptr;
	struct CLine
	{
		CVec3Dfp32 m_p0, m_p1;
		uint32 m_Color;
		fp32 m_Duration;
		bool m_bFlag;
	};
	std::vector<CLine> m_lLines;
	// The graph's lines (kept 1000 s; the service's ground walks draw lines of their own).
	size_t GraphLines() const
	{
		// The exact floating-point comparison works because the duration is a constant passed
		// through unchanged, not a computed value.
		return size_t(std::count_if(m_lLines.begin(), m_lLines.end(), [](const CLine& _l) { return _l.m_Duration == 1000.0f; }));
	}
	CWorld_BlockNav* GetBlockNav() override { return m_pNav; }
	void Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration, bool _bFlag) override
	{
		m_lLines.push_back({_p0, _p1, uint32(_Color), _Duration, _bFlag});
	}
	// Objects of class index 7 stand for the player starts.
	int Selection_AddClass(int _iSel, const char* _pName) override
	{
		// Other class names add nothing to the selection. The comparison ignores case, so the
		// caller's spelling of the name does not matter.
		if (CStr(_pName).CompareNoCase("Info_Player_Start") != 0)
			return 0;
		return CWorld_PhysState::Selection_AddClass(_iSel, 7);
	}
	// Puts an object at a world position and returns the index from Add. The default class 3 is an
	// ordinary object; pass 7 to make it a player start, as Selection_AddClass defines it.
	int AddAt(const CVec3Dfp32& _Pos, int _iClass = 3)
	{
		CWObject* pObj = new CWObject;
		const int i = Add(pObj);
		pObj->m_iClass = int16(_iClass);
		// The matrix starts as the identity and takes the position in its fourth row. m_Pos is
		// then copied from it, so code reading either matrix finds the object in the same place.
		pObj->m_LinkedPos.Unit();
		pObj->m_LinkedPos.k[3][0] = _Pos.k[0];
		pObj->m_LinkedPos.k[3][1] = _Pos.k[1];
		pObj->m_LinkedPos.k[3][2] = _Pos.k[2];
		pObj->m_Pos = pObj->m_LinkedPos;
		return i;
	}
};

// A full build with the callers' parameters; the builder.
TPtr<CBuilder> BuildOn(CNavWorld& _World, const TVector3Int16& _Start, CWorld_Server* _pServer = nullptr, int _Spacing = 32)
{
	// Takes the start by reference and hands on its address, so a build from here always has a
	// start argument. A cell of -1 is how callers ask the builder to find a start itself. Without
	// a server the builder has no objects to take one from.
	TPtr<CBuilder> spB = new CBuilder;
	spB->Build(_World.m_spNav, _pServer, &_Start, int16(_Spacing), 24, 32);
	return spB;
}
} // namespace

// ---------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------
TEST(NavGraphBuilder, CharacterSizeSearchLimitAndCompactCostsFollowTheRoundingRules)
{
	// The radii are those whose 2r + 1 cells of size 8 cover the width. Width 24 is exactly 3
	// cells, radius 1; width 26 no longer fits in 3, so it goes up to 5 cells, radius 2.
	struct
	{
		int m_Width, m_Radius;
	} lWidths[] = {{24, 1}, {8, 0}, {40, 2}, {26, 2}, {0, 0}};
	for (const auto& c : lWidths)
	{
		// Both start at -1, a value that no row expects, so an output left unset fails the test.
		int r = -1, h = -1;
		CBuilder::GetCellSize(8.0f, c.m_Width, 32, r, h);
		EXPECT_EQ(r, c.m_Radius) << c.m_Width;
		EXPECT_EQ(h, 4) << c.m_Width;
	}
	// The limit is four times the squared spacing, capped at the largest signed 16-bit value: 4 *
	// 32 * 32 = 4096 and 4 * 4 * 4 = 64, while 4 * 181 * 181 = 131044 is cut to 32767.
	EXPECT_EQ(CBuilder::GetSearchNodes(32), 4096);
	EXPECT_EQ(CBuilder::GetSearchNodes(181), 32767);
	EXPECT_EQ(CBuilder::GetSearchNodes(4), 64);

	// Construction costs 4100, 64 and 63 become 63, 1 and 0.
	TPtr<CBuilder> spB = WithNodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
	spB->AddEdge(0, 1, int16(4100));
	spB->AddEdge(0, 2, 64);
	spB->AddEdge(0, 3, 63);
	spB->AddEdge(1, 0, int16(uint16(65000)));
	// Compact costs are the construction cost divided by 64, rounded down and capped at 63: 4100 /
	// 64 gives 64, hence 63. CullEdges has not run, so node 0's edges keep the order in which they
	// were added.
	spB->CopyToGraph();
	ASSERT_EQ(spB->GetNumEdges(), 4);
	EXPECT_EQ(spB->m_lEdges[0].m_Cost, 63);
	EXPECT_EQ(spB->m_lEdges[1].m_Cost, 1);
	EXPECT_EQ(spB->m_lEdges[2].m_Cost, 0);
	EXPECT_EQ(spB->m_lEdges[3].m_Cost, 63); // read unsigned
}

// Two spacings are checked because the reach does not scale evenly. Near is 1.5 times the spacing
// in both cases, 48 and 150, but Rmax is 2.5 times the spacing at 32 and just under twice at 100.
TEST(NavGraphBuilder, ReachConstantsAtSpacing32)
{
	int a, b, c, Rmax, Near;
	CBuilder::GetReach(32, a, b, c, Rmax, Near);
	EXPECT_EQ(a, 63);
	EXPECT_EQ(b, 80);
	EXPECT_EQ(c, 56);
	EXPECT_EQ(Rmax, 80);
	EXPECT_EQ(Near, 48);
	CBuilder::GetReach(100, a, b, c, Rmax, Near);
	EXPECT_EQ(Rmax, 199);
	EXPECT_EQ(Near, 150);
}

TEST(NavGraphBuilder, NullServiceOnlyWarnsAndKeepsThePreviousGraph)
{
	CNavWorld World(TwoRooms);
	TPtr<CBuilder> spB = BuildOn(World, TVector3Int16(16, 32, 4));
	// The bytes are taken before the refused call, so the last check proves that neither nodes,
	// edges nor header data changed.
	const CBytes Before = WriteXNG(*spB);
	ASSERT_GT(spB->GetNumNodes(), 0);
	CLogCapture Log;
	spB->Build(nullptr, nullptr, nullptr, 32, 24, 32);
	// Comparing the whole log shows that the builder gives up before it reports any phase of a new
	// build.
	EXPECT_EQ(Log.Lines(), std::vector<std::string>({"(NavGraph) WARNING: Invalid parameters, cannot build graph."}));
	EXPECT_EQ(WriteXNG(*spB), Before);
}

// The upper bound comes from the signed 16-bit range: 181 * 181 = 32761 fits, 182 * 182 = 33124
// does not. The list takes values just outside each end and the extreme 32767; 181 itself must
// still build.
TEST(NavGraphBuilder, SpacingOutsideItsRangeIsRefused)
{
	CNavWorld World(TwoRooms);
	for (int s : {0, -3, 182, 32767})
	{
		TPtr<CBuilder> spB = new CBuilder;
		const TVector3Int16 Start(16, 32, 4);
		EXPECT_EQ(MessageOf([&] { spB->Build(World.m_spNav, nullptr, &Start, int16(s), 24, 32); }),
			"Node spacing " + std::to_string(s) + " is outside 1 to 181 (its square must fit in 16 bits).");
	}
	// 181 itself is built.
	TPtr<CBuilder> spB = BuildOn(World, TVector3Int16(16, 32, 4), nullptr, 181);
	EXPECT_GT(spB->GetNumNodes(), 0);
}

// Checks that the phase messages appear in this order, as line prefixes because several lines go
// on with timings. Other lines may come between them. After the loop, At stands on the final
// summary line, which the later checks take apart.
TEST(NavGraphBuilder, LogsItsPhasesInOrder)
{
	CNavWorld World(TwoRooms);
	CLogCapture Log;
	TPtr<CBuilder> spB = BuildOn(World, TVector3Int16(16, 32, 4));
	const char* lOrder[] = {
		"(NavGraph) Building graph. Grid dimensions: 64 x 64 x 64 (262144 Cells).",
		"Creating initial check matrix. Matrix height 64, 1 subdivisions necessary",
		"(NavGraph) Placing nodes...",
		"(NavGraph) Find initial start position.",
		"(NavGraph) Place nodes starting with (16, 32, 4)",
		"(NavGraph) Placed nodes starting with (16, 32, 4).",
		"(NavGraph) Finished placing nodes,",
		"(NavGraph) Placing edges...",
		"(NavGraph) Set up node proximity hash.",
		"(NavGraph) First pass: placing edges between nearby nodes",
		"(NavGraph) First pass finished,",
		"(NavGraph) Second pass: placing remaining edges.",
		"(NavGraph) Second pass finished,",
		"(NavGraph) Third pass: culling unnecessary edges.",
		"(NavGraph) Third pass finished,",
		"(NavGraph) Finished placing edges,",
		"(NavGraph) Copied graph (",
		"(NavGraph) Finished: ",
	};
	const std::vector<std::string>& l = Log.Lines();
	size_t At = 0;
	for (const char* p : lOrder)
	{
		// rfind with position 0 is a starts-with test. At is not moved past a match, so two
		// neighbouring entries of lOrder must not be prefixes of one line, or that line would
		// satisfy both.
		while (At < l.size() && l[At].rfind(p, 0) != 0)
			At++;
		ASSERT_LT(At, l.size()) << p;
	}
	const std::string Total = CStr("(NavGraph) Finished: %d Nodes, %d Edges. Total build time: ", spB->GetNumNodes(),
		spB->GetNumEdges()).Str();
	EXPECT_EQ(l[At].substr(0, Total.size()), Total);
	// The suffix has 9 characters, and the same 9 is subtracted below to cut out the number of
	// seconds between prefix and suffix.
	EXPECT_EQ(l[At].substr(l[At].size() - 9), " seconds.");
	// Whole seconds.
	const std::string Seconds = l[At].substr(Total.size(), l[At].size() - 9 - Total.size());
	EXPECT_FALSE(Seconds.empty());
	EXPECT_EQ(Seconds.find_first_not_of("0123456789"), std::string::npos) << Seconds;
	// The summary is followed by exactly one more line, an empty one.
	ASSERT_EQ(At + 2, l.size());
	EXPECT_EQ(l.back(), "");
	EXPECT_TRUE(Log.Has(CStr("(NavGraph) Placed nodes starting with (16, 32, 4). %d nodes placed in total.", spB->GetNumNodes()).Str()));
}

// ---------------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------------
TEST(NavGraphPlacement, WindowHeightSlabsAndSlabOrder)
{
	// A window holds at most 2^29 cells in the large cases: 2048 * 2048 * 128 and 4096 * 4096 * 32
	// are both 536870912. The slab count is the grid height over the window height, rounded up:
	// 300 / 128 gives 3 and 100 / 32 gives 4. Small grids get one window of their full height.
	struct
	{
		int X, Y, Z, H, n;
	} lCases[] = {{64, 64, 20, 20, 1}, {2048, 2048, 300, 128, 3}, {64, 64, 64, 64, 1}, {4096, 4096, 100, 32, 4}};
	for (const auto& c : lCases)
	{
		int H = 0, n = 0;
		CBuilder::GetSlabs(c.X, c.Y, c.Z, H, n);
		EXPECT_EQ(H, c.H) << c.X << " " << c.Z;
		EXPECT_EQ(n, c.n) << c.X << " " << c.Z;
	}
	// The slab holding the start comes first and the others follow from the bottom up, without
	// repeating it: starting in slab 2 of 4 gives 2, 0, 1, 3.
	auto Order = [](int _s0, int _n) {
		TList_Vector<int> l;
		CBuilder::GetSlabOrder(_s0, _n, l);
		return std::vector<int>(l.GetBasePtr(), l.GetBasePtr() + l.Len());
	};
	EXPECT_EQ(Order(2, 4), std::vector<int>({2, 0, 1, 3}));
	EXPECT_EQ(Order(0, 4), std::vector<int>({0, 1, 2, 3}));
	EXPECT_EQ(Order(3, 4), std::vector<int>({3, 0, 1, 2}));
}

TEST(NavGraphPlacement, CheckMatrixCoversEverythingOutsideItsWindowAndGrid)
{
	// The window is 10 x 6 cells, 4 high, with its bottom at z 8; GetTop is inclusive, so it
	// covers z 8 to 11. The 240 bits need 4 words of 64.
	CBuilder::CCheckMatrix M(10, 6, 4, 8);
	EXPECT_EQ(M.GetBottom(), 8);
	EXPECT_EQ(M.GetTop(), 11);
	EXPECT_EQ(M.m_lBits.Len(), (10 * 6 * 4 + 63) / 64);
	EXPECT_FALSE(M.Test(0, 0, 8));
	// The cell in the far corner uses the last bit of the window, where an indexing mistake would
	// show first.
	M.Set(9, 5, 11);
	EXPECT_TRUE(M.Test(9, 5, 11));
	M.Clear(9, 5, 11);
	EXPECT_FALSE(M.Test(9, 5, 11));
	// One cell just past each face of the window, plus the invalid cell. They must read as
	// covered, so a search never takes them as free, and setting them must not spill into a
	// neighbour's bit.
	const TVector3Int16 lOutside[] = {{0, 0, 7}, {0, 0, 12}, {-1, 0, 8}, {10, 0, 8}, {0, -1, 8}, {0, 6, 8}, {-1, -1, -1}};
	for (const TVector3Int16& c : lOutside)
	{
		EXPECT_TRUE(M.Test(c)) << c.x << " " << c.y << " " << c.z;
		M.Set(c);
	}
	// Setting outside changed no bit inside.
	for (int x = 0; x < 10; x++)
		for (int y = 0; y < 6; y++)
			for (int z = 8; z < 12; z++)
				EXPECT_FALSE(M.Test(int16(x), int16(y), int16(z)));
}

// Pins the tie-break between equally near cells: the cell itself, the four direct neighbours, the
// diagonals, then the next ring. The order decides where nodes land, so changing it changes the
// graphs that are built.
TEST(NavGraphPlacement, FindNearestValidTriesItsShellsInOrder)
{
	CNavWorld World(OpenFloor);
	CSearchOn S(World);
	CBuilder::CCheckMatrix M(64, 64, 64, 0);
	S.m_Search.SetCheckMatrix(&M);
	const TVector3Int16 c(32, 32, 4);
	// Each row covers one more cell; the answer is the next in the ring order.
	const TVector3Int16 lOrder[] = {{32, 32, 4}, {33, 32, 4}, {32, 33, 4}, {32, 31, 4}, {31, 32, 4}, {33, 33, 4}, {33, 31, 4},
		{31, 33, 4}, {31, 31, 4}, {34, 32, 4}};
	for (const TVector3Int16& Expected : lOrder)
	{
		const TVector3Int16 r = S.m_Search.FindNearestValid(c, 20);
		EXPECT_EQ(r, Expected) << Expected.x << " " << Expected.y;
		// Covering the cell just found forces the next call on to the following one in the order.
		M.Set(Expected);
	}
	// From the air two cells up, straight down wins over the rings.
	EXPECT_EQ(S.m_Search.FindNearestValid(TVector3Int16(20, 20, 6), 20), TVector3Int16(20, 20, 4));
	// From inside the floor, the cell above.
	EXPECT_EQ(S.m_Search.FindNearestValid(TVector3Int16(20, 20, 3), 20), TVector3Int16(20, 20, 4));
	// Beyond the reach, and the invalid cell and cells outside, give none.
	EXPECT_EQ(S.m_Search.FindNearestValid(TVector3Int16(20, 20, 30), 5), TVector3Int16(-1));
	EXPECT_EQ(S.m_Search.FindNearestValid(TVector3Int16(-1), 20), TVector3Int16(-1));
	EXPECT_EQ(S.m_Search.FindNearestValid(TVector3Int16(0, 20, 4), 20), TVector3Int16(-1));
}

TEST(NavGraphPlacement, NoStartCellTakesTheStartFromTheScanOrTheObjects)
{
	CNavWorld World(TwoRooms);
	{
		CLogCapture Log;
		TPtr<CBuilder> spB = BuildOn(World, TVector3Int16(-1));
		EXPECT_GT(spB->GetNumNodes(), 4);
		EXPECT_GE(Log.Count("(NavGraph) Place nodes starting with"), 1);
	}
	// An object standing in the second room gives the start near it.
	TPtr<CNavServer> spServer = new CNavServer;
	// The object is one cell above the floor and has the ordinary class 3, so the start found is
	// the ground cell under it, (50, 40, 4), and does not depend on a player start.
	spServer->AddAt(World.At(50, 40, 5));
	CLogCapture Log;
	TPtr<CBuilder> spB = BuildOn(World, TVector3Int16(-1), spServer);
	EXPECT_TRUE(Log.Has("(NavGraph) Place nodes starting with (50, 40, 4)"));
	EXPECT_GT(spB->GetNumNodes(), 4);
}

TEST(NavGraphPlacement, NodesCoverBothRoomsOnDistinctCellsOnTheGround)
{
	CNavWorld World(TwoRooms);
	TPtr<CBuilder> spB = BuildOn(World, TVector3Int16(16, 32, 4));
	// insert reports false for a cell already present, which catches two nodes on one cell.
	std::set<std::tuple<int, int, int>> Cells;
	bool bLeft = false, bRight = false;
	for (int i = 0; i < spB->GetNumNodes(); i++)
	{
		const TVector3Int16 p = spB->m_lNodes[i].m_Pos;
		EXPECT_TRUE(Cells.insert({p.x, p.y, p.z}).second) << "two nodes on " << p.x << " " << p.y << " " << p.z;
		EXPECT_EQ(p.z, 4);
		EXPECT_TRUE(World->IsOnGroundImpl(p, 1));
		// Nodes in the wall's range, x 28 to 35, stand in the doorway and count for neither room.
		bLeft |= p.x < 28;
		bRight |= p.x >= 36;
	}
	EXPECT_TRUE(bLeft);
	EXPECT_TRUE(bRight);
	// Nodes are about one spacing apart: far more than one per room, far fewer than cells.
	EXPECT_GE(spB->GetNumNodes(), 2);
	// For scale, the two rooms have 2 * 26 * 60 = 3120 floor cells, so 40 nodes is far below one
	// per cell.
	EXPECT_LE(spB->GetNumNodes(), 40);
}

TEST(NavGraphPlacement, AFloodThatFallsOffALedgeOnlyPlacesItsLandingCell)
{
	CNavWorld World(Ledge);
	CSearchOn S(World);
	CBuilder::CCheckMatrix M(64, 64, 64, 0);
	S.m_Search.SetCheckMatrix(&M);
	TThinArray<CBuilder::CFloodPoint> lPoints;
	// The start is on the platform, 4 cells from the drop at x 32, so the flood runs over the
	// edge. Cells passed in mid-air must not be returned, which the ground check in the loop
	// tests; a point at z 4 shows that the landing was.
	const int n = S.m_Search.MarkFlood(TVector3Int16(28, 32, 12), 8, &lPoints);
	ASSERT_GT(n, 0);
	ASSERT_EQ(lPoints.Len(), n);
	bool bLanded = false;
	for (int i = 0; i < n; i++)
	{
		const TVector3Int16 p = lPoints[i].m_Pos;
		EXPECT_TRUE(World->IsOnGroundImpl(p, 1)) << p.x << " " << p.y << " " << p.z;
		bLanded |= p.z == 4;
	}
	EXPECT_TRUE(bLanded);
	// The flood covered its start and left its mode.
	EXPECT_TRUE(M.Test(28, 32, 12));
	// Mode 0 means the search is ready for other calls after a flood.
	EXPECT_EQ(S.m_Search.m_Mode, 0);
}

TEST(NavGraphPlacement, ACandidateOnACoveredCellIsDropped)
{
	CNavWorld World(OpenFloor);
	CSearchOn S(World);
	CBuilder::CCheckMatrix M(64, 64, 64, 0);
	S.m_Search.SetCheckMatrix(&M);
	TPtr<CBuilder> spB = WithNodes({{32, 32, 4}});
	// The first node's cell is covered by hand, because WithNodes adds nodes without touching the
	// matrix.
	M.Set(TVector3Int16(32, 32, 4));
	spB->PlaceNodesFrom(S.m_Search, 0);
	// Every node but the first came from a flood with one placement edge from its finder.
	EXPECT_GT(spB->m_nConstructionNodes, 1);
	// One edge per added node, joining it to the node whose flood found it, so the placement edges
	// form a tree: 5 nodes would have 4 edges.
	EXPECT_EQ(spB->m_nConstructionEdges, spB->m_nConstructionNodes - 1);
	std::set<std::tuple<int, int, int>> Cells;
	for (int i = 0; i < spB->m_nConstructionNodes; i++)
	{
		const TVector3Int16 p = spB->m_lConstructionNodes[i].m_Pos;
		EXPECT_TRUE(Cells.insert({p.x, p.y, p.z}).second);
	}
	// A second run from a node whose surroundings are covered adds nothing.
	const int n = spB->m_nConstructionNodes;
	// The matrix remembers what the first run covered, so repeating the call finds no free
	// candidate.
	spB->PlaceNodesFrom(S.m_Search, 0);
	EXPECT_EQ(spB->m_nConstructionNodes, n);
}

// Reaches the limit without placing 32767 real nodes: the array is sized in full and the counter
// set to 32760, leaving 7 places. Placement must fill exactly those, set the flag and warn once,
// not raise an error as AddNode does when called at the limit.
TEST(NavGraphPlacement, StopsAtTheNodeLimitWithAWarning)
{
	CNavWorld World(OpenFloor);
	CSearchOn S(World);
	CBuilder::CCheckMatrix M(64, 64, 64, 0);
	S.m_Search.SetCheckMatrix(&M);
	TPtr<CBuilder> spB = WithNodes({{32, 32, 4}}, 8);
	// Seven places left below the limit.
	spB->m_lConstructionNodes.SetLen(CBuilder::MAXNODES);
	spB->m_nConstructionNodes = CBuilder::MAXNODES - 7;
	M.Set(TVector3Int16(32, 32, 4));
	CLogCapture Log;
	spB->PlaceNodesFrom(S.m_Search, 0);
	EXPECT_EQ(spB->m_nConstructionNodes, CBuilder::MAXNODES);
	EXPECT_TRUE(spB->m_bNodeLimitReached);
	EXPECT_EQ(Log.Count("(NavGraph) WARNING: Node limit of 32767 reached, node placement stopped."), 1);
}

// ---------------------------------------------------------------------------------
// Edges
// ---------------------------------------------------------------------------------
TEST(NavGraphEdges, TwoNodesTenCellsApartGetAStraightEdgeEachWay)
{
	CNavWorld World(OpenFloor);
	CSearchOn S(World);
	// A straight step costs 16 per cell, so 10 cells cost 160. The other edge tests use the same
	// scale.
	EXPECT_EQ(S.m_Search.DirectCost(TVector3Int16(10, 32, 4), TVector3Int16(20, 32, 4)), 160);
	TPtr<CBuilder> spB = WithNodes({{10, 32, 4}, {20, 32, 4}});
	spB->TryConnect(S.m_Search, 0, 1);
	EXPECT_EQ(OutOf(*spB, 0), (std::vector<std::pair<int, int>>({{1, 160}})));
	EXPECT_EQ(OutOf(*spB, 1), (std::vector<std::pair<int, int>>({{0, 160}})));
	// Connecting again from the other side adds only what is missing.
	spB->TryConnect(S.m_Search, 1, 0);
	EXPECT_EQ(spB->m_nConstructionEdges, 3);
}

// The spans are 10, 30 and 40 cells, costing 160, 480 and 640. The detour over the middle node
// costs 160 + 480 = 640, no more than the direct edge, so the long edge goes in both directions.
TEST(NavGraphEdges, ThreeNodesInALineCullTheLongEdgeBothWays)
{
	CNavWorld World(OpenFloor);
	CSearchOn S(World);
	TPtr<CBuilder> spB = WithNodes({{10, 32, 4}, {20, 32, 4}, {50, 32, 4}});
	CLogCapture Log;
	spB->BuildEdges(S.m_Search);
	EXPECT_TRUE(Log.HasPart("(NavGraph) First pass finished, 6 edges placed ("));
	EXPECT_TRUE(Log.HasPart("(NavGraph) Third pass finished, 2 edges culled ("));
	EXPECT_EQ(spB->m_nConstructionEdges, 6);
	// Pass 1 made all six; the culled two stay in the edge array.
	std::multiset<std::tuple<int, int, int>> lMade;
	for (int e = 0; e < spB->m_nConstructionEdges; e++)
	{
		const CBuilder::CConstructionEdge& E = spB->m_lConstructionEdges[e];
		lMade.insert({E.m_iFrom, E.m_iTo, int(uint16(E.m_Cost))});
	}
	EXPECT_EQ(lMade, (std::multiset<std::tuple<int, int, int>>(
						 {{0, 1, 160}, {1, 0, 160}, {1, 2, 480}, {2, 1, 480}, {0, 2, 640}, {2, 0, 640}})));
	typedef std::vector<std::pair<int, int>> COut;
	// Out lists end up sorted by cost, and the culled edge leaves -1 in its place. CopyToGraph
	// then skips those, so 6 construction edges become 4.
	EXPECT_EQ(OutOf(*spB, 0), COut({{1, 160}, {-1, -1}}));
	EXPECT_EQ(OutOf(*spB, 1), COut({{0, 160}, {2, 480}}));
	EXPECT_EQ(OutOf(*spB, 2), COut({{1, 480}, {-1, -1}}));
	spB->CopyToGraph();
	EXPECT_EQ(spB->GetNumEdges(), 4);
}

TEST(NavGraphEdges, ADropGivesOneEdgeFromTheUpperNode)
{
	CNavWorld World(Ledge);
	CSearchOn S(World);
	TPtr<CBuilder> spB = WithNodes({{24, 32, 12}, {40, 32, 4}});
	spB->BuildEdges(S.m_Search);
	// Falling is allowed but climbing 8 cells is not, so the pair is joined one way only. Edges
	// are directed, and nothing may assume that a reverse edge exists.
	ASSERT_EQ(spB->m_nConstructionEdges, 1);
	EXPECT_EQ(spB->m_lConstructionEdges[0].m_iFrom, 0);
	EXPECT_EQ(spB->m_lConstructionEdges[0].m_iTo, 1);
	EXPECT_GT(uint16(spB->m_lConstructionEdges[0].m_Cost), 0);
	int32 Cost = 0;
	// The numbers 63, 80 and 56 are the first three reach values from GetReach at spacing 32. The
	// answer is 2 for the way down and 0 for the way up, and the failed search leaves a cost of 0.
	EXPECT_EQ(S.m_Search.EdgeSearch(TVector3Int16(24, 32, 12), TVector3Int16(40, 32, 4), 63, 80, 56, 32, Cost), 2);
	EXPECT_EQ(S.m_Search.EdgeSearch(TVector3Int16(40, 32, 4), TVector3Int16(24, 32, 12), 63, 80, 56, 32, Cost), 0);
	EXPECT_EQ(Cost, 0);
}

TEST(NavGraphEdges, PairsAtTheMaximumReachAreNeverTried)
{
	// Two tiles in x give 128 cells, enough room for nodes 80 cells apart. The limit is Rmax at
	// spacing 32, and it is exclusive: at 80 the pair is not even listed as a candidate, at 79 it
	// is and gets both edges.
	CNavWorld World(OpenFloor, TVector3Int32(2, 1, 1));
	CSearchOn S(World);
	// 80 cells apart: never; 79: a candidate of pass 2, connected there.
	TPtr<CBuilder> spFar = WithNodes({{10, 32, 4}, {90, 32, 4}});
	spFar->BuildEdges(S.m_Search);
	EXPECT_EQ(spFar->m_nConstructionEdges, 0);
	EXPECT_EQ(spFar->m_lConstructionNodes[0].m_nCandidates, 0);
	TPtr<CBuilder> spNear = WithNodes({{10, 32, 4}, {89, 32, 4}});
	spNear->BuildEdges(S.m_Search);
	EXPECT_EQ(spNear->m_lConstructionNodes[0].m_nCandidates, 1);
	EXPECT_EQ(spNear->m_nConstructionEdges, 2);
	EXPECT_EQ(OutOf(*spNear, 0), (std::vector<std::pair<int, int>>({{1, 79 * 16}})));
}

TEST(NavGraphEdges, CullLimitsAreTheTruncatedSinglePrecisionProduct)
{
	// A -> C of cost C against a detour A -> B -> C; all nodes on one cell, so the
	// estimates are 0 and only the costs count.
	struct
	{
		int m_Direct, m_AB, m_BC;
		bool m_bCulled;
	} lCases[] = {
		{5, 3, 3, true},   // 6 <= 6
		{5, 3, 4, false},  // 7 > 6: the limit of 5 is 6, not 7
		{10, 6, 7, true},  // 13 <= 13
		{10, 7, 7, false}, // 14 > 13
		{10, 10, 1, false}, // an edge of the detour as dear as the direct one
		{640, 160, 480, true},
	};
	for (const auto& c : lCases)
	{
		// The edge from node 0 to node 2 is the only one with a possible detour, so the count
		// returned by CullEdges is 1 or 0 and tells directly whether it was dropped.
		TPtr<CBuilder> spB = WithNodes({{5, 5, 5}, {5, 5, 5}, {5, 5, 5}});
		spB->AddEdge(0, 1, int16(c.m_AB));
		spB->AddEdge(0, 2, int16(c.m_Direct));
		spB->AddEdge(1, 2, int16(c.m_BC));
		const int nCulled = spB->CullEdges();
		EXPECT_EQ(nCulled, c.m_bCulled ? 1 : 0) << c.m_Direct << " " << c.m_AB << " " << c.m_BC;
	}
}

TEST(NavGraphEdges, EveryNodeKeepsItsCheapestEdge)
{
	// The fixed seed gives the same random numbers on each run, so a failure can be repeated.
	std::mt19937 Rand(11);
	std::vector<TVector3Int16> lCells;
	for (int i = 0; i < 40; i++)
		lCells.push_back(TVector3Int16(int16(Rand() % 200), int16(Rand() % 200), int16(Rand() % 4)));
	TPtr<CBuilder> spB = WithNodes(lCells);
	for (int e = 0; e < 400; e++)
	{
		const int a = int(Rand() % 40), b = int(Rand() % 40);
		// The cost is at least the straight-line cost between the two cells, plus 0 to 49. Edges
		// from a node to itself are left out, but the same pair may come up more than once.
		if (a != b)
			spB->AddEdge(int16(a), int16(b), int16(CBuilder::DistanceCost(lCells[size_t(a)], lCells[size_t(b)]) + int(Rand() % 50)));
	}
	// 0x10000 is above any unsigned 16-bit cost, so it marks a node that got no outgoing edge;
	// such nodes are skipped below.
	std::vector<int> lCheapest(40, 0x10000);
	for (int i = 0; i < spB->m_nConstructionEdges; i++)
		lCheapest[size_t(spB->m_lConstructionEdges[i].m_iFrom)] =
			std::min(lCheapest[size_t(spB->m_lConstructionEdges[i].m_iFrom)], int(uint16(spB->m_lConstructionEdges[i].m_Cost)));
	// Guards the checks that follow: if nothing were culled, they would hold without testing the
	// rule.
	EXPECT_GT(spB->CullEdges(), 0);
	for (int i = 0; i < 40; i++)
	{
		const auto l = OutOf(*spB, i);
		if (lCheapest[size_t(i)] == 0x10000)
			continue;
		ASSERT_FALSE(l.empty());
		// The first entry must be a live edge with the lowest cost. A culled first entry would
		// read -1 and fail. Keeping the cheapest edge means culling cannot leave a node without a
		// way out.
		EXPECT_EQ(l[0].second, lCheapest[size_t(i)]) << i;
		for (size_t k = 1; k < l.size(); k++)
			EXPECT_TRUE(l[k].first < 0 || l[k].second >= l[0].second) << i << " " << k;
	}
}

TEST(NavGraphEdges, EqualCostsKeepTheirEdgeOrder)
{
	// Targets without edges of their own: no detour but the cheaper twin of the edge to
	// node 1, which culls the dearer one.
	TPtr<CBuilder> spB = WithNodes({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}, {50, 50, 0}});
	// The order of adding matters here. Sorting by cost must keep it among equals: the edges of
	// cost 50 to nodes 2, 4 and 1 come first, then the two of 100, of which the one to node 1 is
	// culled in place.
	spB->AddEdge(0, 1, 100);
	spB->AddEdge(0, 2, 50);
	spB->AddEdge(0, 3, 100);
	spB->AddEdge(0, 4, 50);
	spB->AddEdge(0, 1, 50);
	EXPECT_EQ(spB->CullEdges(), 1);
	EXPECT_EQ(OutOf(*spB, 0), (std::vector<std::pair<int, int>>({{2, 50}, {4, 50}, {1, 50}, {-1, -1}, {3, 100}})));
}

TEST(NavGraphEdges, EmptyOutListsCullNothing)
{
	CNavWorld World(OpenFloor, TVector3Int32(2, 1, 1));
	CSearchOn S(World);
	// The nodes are 90 cells apart in x, past the reach of 80, so no pair is tried and culling has
	// to cope with lists that are empty.
	TPtr<CBuilder> spB = WithNodes({{10, 10, 4}, {100, 50, 4}});
	CLogCapture Log;
	spB->BuildEdges(S.m_Search);
	EXPECT_EQ(spB->m_nConstructionEdges, 0);
	EXPECT_TRUE(Log.HasPart("(NavGraph) Third pass finished, 0 edges culled ("));
	EXPECT_EQ(spB->CullEdges(), 0);
}

TEST(NavGraphEdges, InvalidEdgesAndCandidatesAreReportedAndSkipped)
{
	CNavWorld World(OpenFloor);
	CSearchOn S(World);
	TPtr<CBuilder> spB = WithNodes({{10, 32, 4}, {20, 32, 4}, {30, 32, 4}});
	spB->AddEdge(0, 1, 160);
	CBuilder::CConstructionNode& N = spB->m_lConstructionNodes[0];
	N.m_liOut.SetLen(4);
	// Plants an edge index that does not exist, since the graph has one edge. SetLen comes first
	// to make room for the slot, and m_nOut must be raised or the entry would not be read.
	N.m_liOut[N.m_nOut++] = 77;
	{
		CLogCapture Log;
		EXPECT_FALSE(spB->HasEdgeTo(0, 2));
		EXPECT_TRUE(Log.Has("(NavGraph::HasEdgeTo) Warning: Invalid edge! (77, 1, 0)"));
		// The real edge in the same list is still found, so a bad entry does not hide the good
		// ones.
		EXPECT_TRUE(spB->HasEdgeTo(0, 1));
	}
	{
		CLogCapture Log;
		EXPECT_FALSE(spB->HasEdgePathStepLimit(0, 2));
		EXPECT_TRUE(Log.Has("(NavGraph::HasEdgePathStepLimit) Warning: Invalid edge! (77, 1, 0)"));
	}
	// AddEdge refuses indices that name no node.
	EXPECT_EQ(spB->AddEdge(0, 9, 5), -1);
	EXPECT_EQ(spB->AddEdge(-1, 0, 5), -1);

	// A candidate that names no node is logged in pass 2.
	TPtr<CBuilder> spC = WithNodes({{10, 32, 4}, {20, 32, 4}});
	CBuilder::CConstructionNode& C = spC->m_lConstructionNodes[1];
	// The planted candidate names node 99 in a graph of two nodes. It survives until pass 2, which
	// logs it and goes on; the two real nodes still get their edges, as the final count of 2
	// shows.
	C.m_lCandidates.SetLen(1);
	C.m_lCandidates[0].m_DistSqr = 4;
	C.m_lCandidates[0].m_iNode = 99;
	C.m_nCandidates = 1;
	CLogCapture Log;
	spC->BuildEdges(S.m_Search);
	EXPECT_TRUE(Log.Has("(NavGraph)Invalid neighbour candidate! (99, 1)"));
	EXPECT_EQ(spC->m_nConstructionEdges, 2);
}

// The limit is measured in distance between nodes and not in edge cost: the edges here cost 1
// each, yet the answers differ. From 0 to 2 is 20 cells, so a path may be 40 long. Over node 1 it
// is 20; over node 3 it is about 2 * 31.6 = 63.
TEST(NavGraphEdges, HasEdgePathStepLimitFollowsTheGraphWithinTwiceTheDistance)
{
	TPtr<CBuilder> spB = WithNodes({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {10, 30, 0}});
	spB->AddEdge(0, 1, 1);
	spB->AddEdge(1, 2, 1);
	EXPECT_TRUE(spB->HasEdgePathStepLimit(0, 2));
	EXPECT_FALSE(spB->HasEdgePathStepLimit(2, 0)); // no edges out of 2
	// A detour over node 3 is longer than twice the distance.
	TPtr<CBuilder> spD = WithNodes({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {10, 30, 0}});
	spD->AddEdge(0, 3, 1);
	spD->AddEdge(3, 2, 1);
	EXPECT_FALSE(spD->HasEdgePathStepLimit(0, 2));
}

TEST(NavGraphEdges, SearchQueueOrdersByKeyBothWays)
{
	CBuilder::CConstructionSearchNode lNodes[6];
	const int lKeys[6] = {5, 1, 9, 3, 3, 7};
	for (int i = 0; i < 6; i++)
	{
		lNodes[i].m_iNode = int16(i);
		lNodes[i].m_H = int16(lKeys[i]);
	}
	for (int Order : {0, 1})
	{
		// Order 0 pops the smallest key first, order 1 the largest. The capacity is 5, so the
		// sixth push is refused and its key 7 must not turn up in the output. Two equal keys of 3
		// check that duplicates survive.
		CBuilder::CConstructionSearchQueue Q(Order, 5);
		for (int i = 0; i < 5; i++)
			EXPECT_TRUE(Q.Push(&lNodes[i]));
		EXPECT_FALSE(Q.Push(&lNodes[5]));
		std::vector<int> l;
		// Pop returns null on an empty queue, which ends the loop.
		while (CBuilder::CConstructionSearchNode* p = Q.Pop())
			l.push_back(p->GetKey());
		EXPECT_EQ(l, Order == 0 ? std::vector<int>({1, 3, 3, 5, 9}) : std::vector<int>({9, 5, 3, 3, 1}));
		EXPECT_EQ(Q.Pop(), nullptr);
	}
}

// ---------------------------------------------------------------------------------
// Copy, drawing, progress, determinism
// ---------------------------------------------------------------------------------
TEST(NavGraphBuilder, CopyLeavesOutCulledEdgesAndKeepsEachNodesEdgesContiguousAndSorted)
{
	// Node 0: 900 to node 1 is culled (over 200 to node 2? no: over 640 to node 1), 640
	// stays (node 2 leads nowhere), 200 first.
	TPtr<CBuilder> spB = WithNodes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
	// The dearer edge to node 1 is culled by its twin of cost 640, leaving 200 and 640 for node 0.
	spB->AddEdge(0, 1, 900);
	spB->AddEdge(0, 2, 200);
	spB->AddEdge(1, 0, 300);
	spB->AddEdge(0, 1, 640);
	EXPECT_EQ(spB->CullEdges(), 1);
	EXPECT_EQ(OutOf(*spB, 0), (std::vector<std::pair<int, int>>({{2, 200}, {1, 640}, {-1, -1}})));
	spB->CopyToGraph();
	ASSERT_EQ(spB->GetNumNodes(), 3);
	EXPECT_EQ(spB->m_lNodes[0].m_iFirstEdge, 0);
	// A node's edges are a run given by first index and count, and the runs follow one another
	// without gaps. Node 0 has 2 edges, so node 1's run starts at 2.
	EXPECT_EQ(spB->m_lNodes[1].m_iFirstEdge, spB->m_lNodes[0].m_nEdges);
	EXPECT_EQ(spB->m_lNodes[2].m_nEdges, 0);
	EXPECT_EQ(spB->GetNumEdges(), spB->m_lNodes[0].m_nEdges + spB->m_lNodes[1].m_nEdges);
	for (int i = 0; i < spB->GetNumNodes(); i++)
	{
		EXPECT_EQ(spB->m_lNodes[i].m_Reserved, 0);
		for (int k = 1; k < spB->m_lNodes[i].m_nEdges; k++)
			EXPECT_LE(spB->m_lEdges[spB->m_lNodes[i].m_iFirstEdge + k - 1].m_Cost, spB->m_lEdges[spB->m_lNodes[i].m_iFirstEdge + k].m_Cost);
	}
	for (int e = 0; e < spB->GetNumEdges(); e++)
		EXPECT_EQ(spB->m_lEdges[e].m_Reserved, 0);
	ASSERT_EQ(spB->GetNumEdges(), 3);
	EXPECT_EQ(spB->m_lNodes[0].m_nEdges, 2);
	EXPECT_EQ(spB->m_lNodes[1].m_iFirstEdge, 2);
	// Costs are divided by 64 and rounded down: 200 gives 3, 640 gives 10, and node 1's 300 gives
	// 4.
	const int lTargets[3] = {2, 1, 0}, lCosts[3] = {3, 10, 4};
	for (int e = 0; e < 3; e++)
	{
		EXPECT_EQ(spB->m_lEdges[e].m_iNode, lTargets[e]);
		EXPECT_EQ(spB->m_lEdges[e].m_Cost, lCosts[e]);
	}
}

// Each limit is tested at the last value that fits and one beyond it: 255 edges per node, 65535
// edges per graph and 32767 nodes. Going over raises an error instead of letting a narrow field
// wrap.
TEST(NavGraphBuilder, GraphsBeyondTheCompactFieldsAreRefused)
{
	// 256 edges on one node.
	std::vector<TVector3Int16> lCells(257, TVector3Int16(0, 0, 0));
	TPtr<CBuilder> spB = WithNodes(lCells);
	for (int i = 1; i <= 255; i++)
		spB->AddEdge(0, int16(i), 16);
	spB->CopyToGraph();
	EXPECT_EQ(spB->m_lNodes[0].m_nEdges, 255);
	spB->AddEdge(0, 256, 16);
	EXPECT_EQ(MessageOf([&] { spB->CopyToGraph(); }), "Navigation-graph node 0 has 256 edges; a node holds at most 255.");

	// 65536 edges in all, 65535 still fit.
	std::vector<TVector3Int16> lMany(300, TVector3Int16(0, 0, 0));
	TPtr<CBuilder> spM = WithNodes(lMany);
	int n = 0;
	// With at most 250 edges per node the per-node limit stays out of the way. Nodes 0 to 261 take
	// 65500 edges and node 262 the last 35, so node 299 has none, and the edge added there can
	// only break the total.
	for (int i = 0; i < 300 && n < 65535; i++)
		for (int j = 0; j < 250 && n < 65535; j++, n++)
			spM->AddEdge(int16(i), int16((i + j + 1) % 300), 16);
	spM->CopyToGraph();
	EXPECT_EQ(spM->GetNumEdges(), 65535);
	spM->AddEdge(299, 0, 16);
	EXPECT_EQ(MessageOf([&] { spM->CopyToGraph(); }), "The navigation graph has 65536 edges; a graph holds at most 65535.");
	// And the node counter never wraps.
	TPtr<CBuilder> spN = new CBuilder;
	spN->m_lConstructionNodes.SetLen(CBuilder::MAXNODES);
	spN->m_nConstructionNodes = CBuilder::MAXNODES;
	EXPECT_EQ(MessageOf([&] { spN->AddNode(TVector3Int16(0, 0, 0)); }),
		"More than 32767 navigation-graph nodes: node indices are 16-bit.");
}

TEST(NavGraphBuilder, DebugRenderDrawsNodesAndEdges)
{
	CNavWorld World(OpenFloor);
	TPtr<CNavServer> spServer = new CNavServer;
	TPtr<CBuilder> spB = WithNodes({{10, 32, 4}, {20, 32, 4}});
	spB->AddEdge(0, 1, 160);
	spB->CopyToGraph();
	spB->DebugRender(spServer); // no service: nothing
	EXPECT_TRUE(spServer->m_lLines.empty());
	spServer->m_pNav = World.m_spNav;
	spB->DebugRender(spServer);
	// One upright line per node and one line per edge: node 0, its edge, then node 1. The edge
	// runs from the top of its source's upright to the foot of its target, so the direction can be
	// seen.
	ASSERT_EQ(spServer->m_lLines.size(), 3u);
	const auto& l = spServer->m_lLines;
	const CVec3Dfp32 p0 = World.At(10, 32, 4), p1 = World.At(20, 32, 4);
	EXPECT_EQ(l[0].m_p0, p0);
	EXPECT_EQ(l[0].m_p1, p0 + CVec3Dfp32(0, 0, 50));
	EXPECT_EQ(l[0].m_Color, 0xFFFFFF00u);
	EXPECT_EQ(l[1].m_p0, p0 + CVec3Dfp32(0, 0, 50));
	EXPECT_EQ(l[1].m_p1, p1);
	EXPECT_EQ(l[1].m_Color, 0xFF00FF00u);
	EXPECT_EQ(l[2].m_Color, 0xFFFFFF00u);
	for (const auto& Line : l)
	{
		EXPECT_EQ(Line.m_Duration, 1000.0f);
		EXPECT_TRUE(Line.m_bFlag);
	}
	// An edge run past the array draws only the edges that exist.
	spB->m_lNodes[1].m_iFirstEdge = 0;
	// Node 1 now claims edges 0 to 4 although only edge 0 exists. Drawing gives two uprights, node
	// 0's edge and that one edge again for node 1, so 4 lines.
	spB->m_lNodes[1].m_nEdges = 5;
	spServer->m_lLines.clear();
	spB->DebugRender(spServer);
	EXPECT_EQ(spServer->m_lLines.size(), 4u);
	// An empty graph draws nothing.
	TPtr<CBuilder> spEmpty = new CBuilder;
	spServer->m_lLines.clear();
	spEmpty->DebugRender(spServer);
	EXPECT_TRUE(spServer->m_lLines.empty());
}

TEST(NavGraphBuilder, ReportsProgressOfPlacementAndTheThreePasses)
{
	CNavWorld World(TwoRooms);
	TPtr<NTestSupport::CRecordProgress> spProgress = new NTestSupport::CRecordProgress;
	AddProgressHandler(spProgress.Get());
	CLogCapture Log;
	TPtr<CBuilder> spB = BuildOn(World, TVector3Int16(16, 32, 4));
	RemoveProgressHandler(spProgress.Get());
	// The expected list assumes that all nodes grow from one start; a second start would change
	// the placement part.
	ASSERT_EQ(Log.Count("(NavGraph) Place nodes starting with"), 1);
	const int n = spB->GetNumNodes();
	std::vector<fp32> lExpected;
	// Placement reports each node after the first as a fraction of 8192, starting over when that
	// is reached. Passes 1 and 2 then report n steps each and the culling pass 2n, so 10 nodes
	// give 9 + 20 + 20 = 49 values.
	for (int i = 2; i <= n; i++)
		lExpected.push_back(fp32(i % 8192) / 8192.0f);
	for (int Pass = 0; Pass < 2; Pass++)
		for (int i = 0; i < n; i++)
			lExpected.push_back(fp32(i) / fp32(n));
	for (int i = 0; i < 2 * n; i++)
		lExpected.push_back(fp32(i) / fp32(2 * n));
	EXPECT_EQ(spProgress->m_lFractions, lExpected);
}

TEST(NavGraphBuilder, BuildsAreByteIdentical)
{
	CNavWorld World(TwoRooms);
	CLogCapture Log;
	const TVector3Int16 Start(16, 32, 4);
	TPtr<CBuilder> spA = new CBuilder;
	spA->Build(World.m_spNav, nullptr, &Start, 32, 24, 32);
	const CBytes First = WriteXNG(*spA);
	// Building again with the same builder shows that nothing from the first run leaks into the
	// second. The other world and builder below show that the result does not depend on a
	// particular object either.
	spA->Build(World.m_spNav, nullptr, &Start, 32, 24, 32);
	EXPECT_EQ(WriteXNG(*spA), First);
	CNavWorld Other(TwoRooms);
	TPtr<CBuilder> spB = new CBuilder;
	spB->Build(Other.m_spNav, nullptr, &Start, 32, 24, 32);
	EXPECT_EQ(WriteXNG(*spB), First);

	// What the engine reads back is the graph built, with edges through the doorway.
	TPtr<CXR_NavGraph> spRead = ReadXNG(First);
	ASSERT_EQ(spRead->GetNumNodes(), spA->GetNumNodes());
	ASSERT_EQ(spRead->GetNumEdges(), spA->GetNumEdges());
	EXPECT_EQ(spRead->m_NodeSpacing, 32);
	int nThrough = 0;
	for (int i = 0; i < spRead->GetNumNodes(); i++)
	{
		const CXR_NavGraph_Node& N = spRead->m_lNodes[i];
		for (int k = 0; k < N.m_nEdges; k++)
		{
			const CXR_NavGraph_Node& T = spRead->m_lNodes[spRead->m_lEdges[N.m_iFirstEdge + k].m_iNode];
			// Counts edges with their ends on different sides of x 28, where the wall begins.
			nThrough += (N.m_Pos.x < 28) != (T.m_Pos.x < 28);
		}
	}
	EXPECT_GE(nThrough, 2);
}

// ---------------------------------------------------------------------------------
// The world compile's entry
// ---------------------------------------------------------------------------------
TEST(NavGraphBuilder, WorldEntryStartsAtTheLowestPlayerStart)
{
	CNavWorld World(TwoRooms);
	TPtr<CNavServer> spServer = new CNavServer;
	// A server without a navigation service is refused with the same message as a null server.
	EXPECT_EQ(MessageOf([&] { XR_NavGraph_BuildWorldGraph(spServer); }), "Invalid server");
	EXPECT_EQ(MessageOf([&] { XR_NavGraph_BuildWorldGraph(nullptr); }), "Invalid server");
	spServer->m_pNav = World.m_spNav;
	// With no player start in the world the answer is the invalid cell, which makes the builder
	// look for a start itself.
	EXPECT_EQ(XR_NavGraph_FindStartCell(spServer, World.m_spNav), TVector3Int16(-1));
	spServer->AddAt(World.At(10, 10, 4));      // not a start
	// Lowest means the lowest object index, not the height: this start is added before the other
	// one and wins, while the object of class 3 added earlier still is passed over.
	spServer->AddAt(World.At(50, 40, 4), 7);   // the lowest start
	spServer->AddAt(World.At(16, 32, 4), 7);
	EXPECT_EQ(XR_NavGraph_FindStartCell(spServer, World.m_spNav), TVector3Int16(50, 40, 4));
	CLogCapture Log;
	TPtr<CXR_NavGraph_Writer> spGraph = XR_NavGraph_BuildWorldGraph(spServer);
	ASSERT_TRUE(spGraph);
	// The entry hands back a plain writer object and not the builder, so the caller does not hold
	// the construction data.
	EXPECT_EQ(dynamic_cast<CXR_NavGraph_Builder*>(spGraph.Get()), nullptr);
	EXPECT_GT(spGraph->GetNumNodes(), 4);
	EXPECT_TRUE(Log.Has("(NavGraph) Place nodes starting with (50, 40, 4)"));
}

// ---------------------------------------------------------------------------------
// The service's graph command
// ---------------------------------------------------------------------------------
class NavGraphCommand : public ::testing::Test
{
public:
	// Members are destroyed in reverse order, so the temporary folder, declared first, outlives
	// the system, the world data and the world that use it.
	NTestSupport::CTempFolder m_Temp;
	NTestSupport::CSystemScope m_System;
	NTestSupport::CConsoleScope m_Console;
	std::string m_Data;
	spCRegistry m_spReg;
	TPtr<CWorldDataCore> m_spWData;
	TPtr<CNavServer> m_spServer;
	std::unique_ptr<CNavWorld> m_pWorld;

	void SetUp() override
	{
		// An error raised while setting up becomes a failed assertion that shows its text. The
		// test body is then skipped, but GoogleTest still calls TearDown.
		const std::string Error = MessageOf([&] { Make(); });
		ASSERT_EQ(Error, "");
	}
	void Make()
	{
		m_Data = m_Temp.m_Path + "/data/";
		std::filesystem::create_directories(m_Data);
		std::filesystem::create_directories(m_Temp.m_Path + "/exe/");
		m_System.m_pSystem->m_ExePath = (m_Temp.m_Path + "/exe/").c_str();
		m_spReg = new CRegistry_Dynamic;
		// The world path has to be in the registry before it is passed to the world data's Create.
		m_spReg->AddKey("WORLDPATH", m_Data.c_str());
		m_spWData = new CWorldDataCore;
		m_spWData->Create(m_spReg, 0);
		m_spServer = new CNavServer;
		spCMapData spMapData = new CMapData;
		spMapData->Create(spCWorldData(m_spWData.Get()));
		// The world's name gives the graph file its name; see XNGPath.
		spMapData->SetWorld("TwoRooms");
		m_spServer->m_spMapData = spMapData;
		m_pWorld = std::make_unique<CNavWorld>(TwoRooms);
		// The service of the world, owned by it, knows the server.
		(*m_pWorld)->m_pWServer = m_spServer;
		m_spServer->m_pNav = m_pWorld->m_spNav;
	}
	void TearDown() override
	{
		// The server may still be null if Make raised before creating it. Otherwise the map data
		// is let go first, then the server, and the world data core that the map data was created
		// with goes last.
		if (m_spServer)
			m_spServer->m_spMapData = nullptr;
		m_spServer = nullptr;
		m_spWData = nullptr;
	}
	// The backslash is part of the path as the service spells it: the error text in the
	// missing-file test is compared with this string exactly.
	std::string XNGPath() const { return m_Data + "worlds\\TwoRooms.XNG"; }
};

TEST_F(NavGraphCommand, ModeZeroWritesTheXNGFileAndDrawsIt)
{
	std::filesystem::create_directories(m_Data + "worlds");
	CLogCapture Log;
	(*m_pWorld)->CreateNavGraph(m_pWorld->At(16, 32, 4), 0);
	ASSERT_TRUE(CDiskUtil::FileExists(XNGPath().c_str()));
	TList_Vector<uint8> lFile = CDiskUtil::ReadFileToArray(XNGPath().c_str(), FILEMODE_READ | FILEMODE_BINARY);
	TPtr<CXR_NavGraph> spRead = ReadXNG(CBytes(lFile.GetBasePtr(), lFile.GetBasePtr() + lFile.Len()));
	// A direct build from the same cell with spacing 32 and character size 24 x 32 must give equal
	// counts, which ties the command to those parameters.
	TPtr<CBuilder> spDirect = BuildOn(*m_pWorld, TVector3Int16(16, 32, 4));
	ASSERT_GT(spRead->GetNumNodes(), 0);
	EXPECT_EQ(spRead->GetNumNodes(), spDirect->GetNumNodes());
	EXPECT_EQ(spRead->GetNumEdges(), spDirect->GetNumEdges());
	// DebugRender draws one upright per node and one line per edge, hence the sum.
	EXPECT_EQ(m_spServer->GraphLines(), size_t(spRead->GetNumNodes() + spRead->GetNumEdges()));

	// Mode 1 loads it and draws the same lines; other modes do nothing.
	m_spServer->m_lLines.clear();
	(*m_pWorld)->CreateNavGraph(CVec3Dfp32(0, 0, 0), 1);
	// The position passed for mode 1 is zero and plays no part in the result, since the graph
	// comes from the file.
	EXPECT_EQ(m_spServer->GraphLines(), size_t(spRead->GetNumNodes() + spRead->GetNumEdges()));
	m_spServer->m_lLines.clear();
	(*m_pWorld)->CreateNavGraph(CVec3Dfp32(0, 0, 0), 2);
	(*m_pWorld)->CreateNavGraph(CVec3Dfp32(0, 0, 0), -1);
	EXPECT_EQ(m_spServer->GraphLines(), 0u);
}

TEST_F(NavGraphCommand, ModeOneWithoutTheFileReportsIt)
{
	CLogCapture Log;
	(*m_pWorld)->CreateNavGraph(CVec3Dfp32(0, 0, 0), 1);
	// The whole log is compared, so the missing file gives this one line and nothing is built in
	// its place.
	EXPECT_EQ(Log.Lines(), std::vector<std::string>({"ERROR No such file " + XNGPath()}));
	EXPECT_TRUE(m_spServer->m_lLines.empty());
}
