// The grid search result: stops, turns, straight stretches, partial paths, reach
// tests, crouching, side markings, and the dump read back through the file layer.
#include "BlockNavTestWorld.h"
#include "MFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace NBlockNavWorld;

namespace
{
TVector3Int16 C(int _x, int _y, int _z)
{
	return TVector3Int16(int16(_x), int16(_y), int16(_z));
}

// A search over the world set up for the standard body, whose pool then holds the
// chain of cells given (each the parent of the next, with its move flags); the last
// node.
struct CChain
{
	TPtr<CWBN_SearchInstance> m_spS = new CWBN_SearchInstance;
	TPtr<CWBN_SearchResult> m_spR = new CWBN_SearchResult;
	CNavWorld& m_W;

	explicit CChain(CNavWorld& _W, int _StandHeight = 32) : m_W(_W)
	{
		m_spS->Create(_W.m_spGrid, _W.m_spNav, 64, 4096);
		CWBN_SearchParams P = _W.Params(C(10, 10, 10), C(40, 10, 10));
		P.m_StandHeight = int16(_StandHeight);
		m_spS->Search_Create(&P);
		m_spS->m_nNodes = 0;
	}
	CWBN_SearchNode* Make(const std::vector<TVector3Int16>& _lCells, const std::vector<int>& _lFlags = {})
	{
		CWBN_SearchNode* pPrev = nullptr;
		for (size_t i = 0; i < _lCells.size(); i++)
		{
			CWBN_SearchNode* p = m_spS->AllocNode();
			p->m_Cell = _lCells[i];
			p->m_pParent = pPrev;
			p->m_Cost = uint16(i * 7);
			p->SetMoveFlags(i < _lFlags.size() ? _lFlags[i] : 0);
			pPrev = p;
		}
		return pPrev;
	}
	// Builds from the chain and answers the point flags.
	std::vector<uint32> Flags(CWBN_SearchNode* _pLast, bool _bPartial = false)
	{
		m_spR->Build(_pLast, m_spS, _bPartial);
		std::vector<uint32> l;
		for (int i = 0; i < m_spR->GetNumNodes(); i++)
			l.push_back(m_spR->GetNode(i).m_Flags);
		return l;
	}
	std::pair<int, int> Dir(int _i) const { return {m_spR->GetNode(_i).GetDirX(), m_spR->GetNode(_i).GetDirY()}; }
};

std::vector<TVector3Int16> Line(TVector3Int16 _From, int _dx, int _dy, int _n)
{
	std::vector<TVector3Int16> l;
	for (int i = 0; i < _n; i++)
		l.push_back(C(_From.x + i * _dx, _From.y + i * _dy, _From.z));
	return l;
}

std::vector<TVector3Int16> operator+(std::vector<TVector3Int16> _a, const std::vector<TVector3Int16>& _b)
{
	_a.insert(_a.end(), _b.begin(), _b.end());
	return _a;
}

const uint32 STOP = WBN_POINT_STOP, MID = WBN_POINT_INTERMEDIATE, RT = WBN_POINT_RIGHTTURN, LT = WBN_POINT_LEFTTURN;
} // namespace

TEST(WBlockNavResult, OnePointAndStraightPaths)
{
	CNavWorld W(Floor(10));
	CChain Ch(W);
	EXPECT_EQ(Ch.Flags(Ch.Make({C(10, 10, 10)})), (std::vector<uint32> {STOP}));
	EXPECT_EQ(Ch.Dir(0), std::make_pair(1, 0));
	EXPECT_EQ(Ch.m_spR->GetFirstSpecial(), 1);
	EXPECT_EQ(Ch.m_spR->m_NodeRadius, 8.0f);
	EXPECT_EQ(Ch.m_spR->GetNode(0).m_Pos, W.At(10, 10, 10));

	// Ten points along +x: 0 and 9 stop, 1 is the first anchor, 2 to 8 are passed.
	CChain Ch2(W);
	EXPECT_EQ(Ch2.Flags(Ch2.Make(Line(C(10, 10, 10), 1, 0, 10))),
		(std::vector<uint32> {STOP, 0, MID, MID, MID, MID, MID, MID, MID, STOP}));
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(Ch2.Dir(i), std::make_pair(1, 0));
	EXPECT_EQ(Ch2.m_spR->GetCost(), 63);
	EXPECT_EQ(Ch2.m_spR->GetFirstSpecial(), 10);
	// An airborne start is special at once.
	CChain Ch3(W);
	Ch3.Flags(Ch3.Make({C(10, 10, 12), C(11, 10, 11)}, {WBN_MOVE_AIRBORNE, 0}));
	EXPECT_EQ(Ch3.m_spR->GetFirstSpecial(), 0);
}

TEST(WBlockNavResult, TurnsStopsAndStretches)
{
	CNavWorld W(Floor(10));
	// A right turn from (1, 0) to (0, -1): RightTurn where the new direction starts.
	CChain Ch(W);
	EXPECT_EQ(Ch.Flags(Ch.Make(Line(C(10, 30, 10), 1, 0, 4) + Line(C(13, 29, 10), 0, -1, 4))),
		(std::vector<uint32> {STOP, 0, MID, RT, 0, MID, MID, STOP}));
	EXPECT_EQ(Ch.Dir(2), std::make_pair(1, 0));
	EXPECT_EQ(Ch.Dir(3), std::make_pair(0, -1));
	// A reversal marks both turns.
	CChain Ch2(W);
	EXPECT_EQ(Ch2.Flags(Ch2.Make(Line(C(10, 10, 10), 1, 0, 4) + Line(C(12, 10, 10), -1, 0, 3))),
		(std::vector<uint32> {STOP, 0, MID, RT | LT, 0, MID, STOP}));
	// A 45 degree change extends a stretch only while j - a <= 3: the anchor is point 1
	// (direction (1, 0)), points 2 to 4 turn to (1, 1), point 5 starts a new stretch.
	CChain Ch3(W);
	EXPECT_EQ(Ch3.Flags(Ch3.Make(Line(C(10, 10, 10), 1, 0, 3) + Line(C(13, 11, 10), 1, 1, 6))),
		(std::vector<uint32> {STOP, 0, MID, MID, MID, 0, MID, MID, STOP}));
	// A point straight above the next one stops.
	CChain Ch5(W);
	EXPECT_EQ(Ch5.Flags(Ch5.Make({C(10, 10, 12), C(11, 10, 12), C(12, 10, 12), C(12, 10, 11), C(13, 10, 11), C(14, 10, 11)})),
		(std::vector<uint32> {STOP, 0, STOP, 0, MID, STOP}));
	// A jump: the point before the jump node is Jump; a turn there stops.
	CChain Ch6(W);
	const std::vector<uint32> l = Ch6.Flags(
		Ch6.Make({C(10, 10, 10), C(11, 10, 10), C(12, 10, 10), C(12, 11, 10), C(12, 12, 10)}, {0, 0, 0, WBN_MOVE_JUMP, 0}));
	EXPECT_EQ(l[2], WBN_POINT_JUMP | LT | STOP);
	EXPECT_EQ(Ch6.m_spR->GetFirstSpecial(), 2);
	// Airborne points: a turn right after one stops; an airborne point after an
	// airborne one is passed over whatever its marks; the grounded point after the
	// flight starts a stretch of its own.
	CChain Ch7(W);
	const uint32 A = WBN_POINT_AIRBORNE;
	EXPECT_EQ(Ch7.Flags(Ch7.Make(Line(C(10, 10, 10), 1, 0, 5) + Line(C(14, 11, 10), 0, 1, 3), {0, 0, 0, WBN_MOVE_AIRBORNE,
												  WBN_MOVE_AIRBORNE, WBN_MOVE_AIRBORNE})),
		(std::vector<uint32> {STOP, 0, MID, A, A | LT | STOP | MID, A | MID, 0, STOP}));
	EXPECT_EQ(Ch7.m_spR->GetFirstSpecial(), 3);
	// Landing with a turn: the first grounded point after the flight stops.
	CChain Ch8(W);
	EXPECT_EQ(Ch8.Flags(Ch8.Make(Line(C(10, 10, 10), 1, 0, 6) + Line(C(15, 11, 10), 0, 1, 2),
				  {0, 0, 0, WBN_MOVE_AIRBORNE, WBN_MOVE_AIRBORNE, 0})),
		(std::vector<uint32> {STOP, 0, MID, A, A | MID, LT | STOP, 0, STOP}));
}

TEST(WBlockNavResult, PartialPathsAndSingleAirborneNodes)
{
	CNavWorld W(Floor(10));
	CChain Ch(W);
	// A partial path from an airborne node ends on the last grounded node; the cost
	// is the airborne node's.
	CWBN_SearchNode* pLast = Ch.Make({C(10, 10, 10), C(11, 10, 10), C(12, 10, 10), C(13, 10, 9), C(14, 10, 8)},
		{0, 0, 0, WBN_MOVE_AIRBORNE, WBN_MOVE_AIRBORNE});
	pLast->m_Cost = 999;
	Ch.Flags(pLast, true);
	ASSERT_EQ(Ch.m_spR->GetNumNodes(), 3);
	EXPECT_EQ(Ch.m_spR->GetNode(2).m_Cell, C(12, 10, 10));
	EXPECT_EQ(Ch.m_spR->GetCost(), 999);
	// A single airborne node between grounded ones is skipped (and the chain relinked).
	CChain Ch2(W);
	CWBN_SearchNode* p = Ch2.Make({C(10, 10, 10), C(11, 10, 10), C(12, 10, 11), C(13, 10, 10), C(14, 10, 10)},
		{0, 0, WBN_MOVE_AIRBORNE, 0, 0});
	Ch2.Flags(p);
	ASSERT_EQ(Ch2.m_spR->GetNumNodes(), 4);
	EXPECT_EQ(Ch2.m_spR->GetNode(2).m_Cell, C(13, 10, 10));
	EXPECT_EQ(p->m_pParent->m_pParent->m_Cell, C(11, 10, 10));
	// Built twice, the same points.
	Ch2.Flags(p);
	EXPECT_EQ(Ch2.m_spR->GetNumNodes(), 4);
	// Copy: points, radius and cost; first special from the reset.
	TPtr<CWBN_SearchResult> spCopy = new CWBN_SearchResult;
	spCopy->Copy(Ch2.m_spR);
	EXPECT_EQ(spCopy->GetNumNodes(), 4);
	EXPECT_EQ(spCopy->m_NodeRadius, 8.0f);
	EXPECT_EQ(spCopy->GetCost(), Ch2.m_spR->GetCost());
	EXPECT_EQ(spCopy->GetFirstSpecial(), 0);
	spCopy->Copy(nullptr);
	EXPECT_EQ(spCopy->GetNumNodes(), 0);
}

TEST(WBlockNavResult, ReachTests)
{
	CNavWorld W(Floor(10));
	CChain Ch(W);
	Ch.Flags(Ch.Make({C(10, 10, 10), C(11, 10, 10)}));
	const CVec3Dfp32 p = Ch.m_spR->GetNode(1).m_Pos;
	EXPECT_TRUE(Ch.m_spR->IsAtNode(1, p.k[0], p.k[1], p.k[2] + 8.0f)); // r above: the height shrinks to 0
	EXPECT_TRUE(Ch.m_spR->IsAtNode(1, p.k[0] + 8.0f, p.k[1], p.k[2] - 8.0f));
	EXPECT_FALSE(Ch.m_spR->IsAtNode(1, p.k[0] + 8.0f, p.k[1], p.k[2] + 8.5f));
	EXPECT_FALSE(Ch.m_spR->IsAtNode(1, p.k[0] + 6.0f, p.k[1] + 6.0f, p.k[2]));
	EXPECT_TRUE(Ch.m_spR->IsAtNode2D(1, p.k[0] + 6.0f, p.k[1] + 5.0f, p.k[2] + 1000.0f));
	EXPECT_FALSE(Ch.m_spR->IsAtNode2D(1, p.k[0] + 6.0f, p.k[1] + 6.0f, p.k[2]));
	EXPECT_THROW(Ch.m_spR->IsAtNode(2, 0, 0, 0), CCException);
}

TEST(WBlockNavResult, CrouchWhereTheStandingHeightDoesNotFit)
{
	// A low ceiling at z = 14..15 over x >= 13: a body of 32 fits under it, one of 48
	// does not.
	CNavWorld W([](int _x, int, int _z) { return (_z < 10 || (_x >= 13 && (_z == 14 || _z == 15))) ? 0 : 1; });
	CChain Ch(W, 48);
	EXPECT_EQ(Ch.m_spS->m_Params.m_CellStandHeight, 6);
	const std::vector<uint32> l = Ch.Flags(Ch.Make(Line(C(8, 10, 10), 1, 0, 9)));
	const uint32 CR = WBN_POINT_CROUCH;
	// Point 3 (x = 11) is not merged into a stretch before the crouch points.
	EXPECT_EQ(l, (std::vector<uint32> {STOP, 0, MID, 0, CR, CR | MID, CR | MID, CR | MID, CR | STOP}));
	// Above the grid's top minus the standing height.
	EXPECT_TRUE(CWBN_SearchResult::IsCrouch(C(10, 10, 59), Ch.m_spS));
	EXPECT_FALSE(CWBN_SearchResult::IsCrouch(C(10, 10, 58), Ch.m_spS));
}

TEST(WBlockNavResult, EdgesWallsAndDangers)
{
	// Ground z < 10 for x < 20, nothing beyond (a drop); a wall at y = 14 (z 12);
	// a no-entry cell at (10, 6, 10).
	CNavWorld W([](int _x, int _y, int _z) {
		if (_x < 20 && _z < 10)
			return 0;
		if (_y == 14 && _z == 12)
			return 0;
		return (_x == 10 && _y == 6 && _z == 10) ? 9 : 1;
	});
	CChain Ch(W);
	Ch.Flags(Ch.Make(Line(C(9, 12, 10), 1, 0, 3)));
	struct CCase
	{
		TVector3Int16 m_Cell;
		uint32 m_Edges, m_Walls, m_Dangers;
	};
	// Direction (1, 0): front +x, right -y, left +y.
	for (const CCase& t : {CCase {C(10, 12, 10), 0, WBN_POINT_LEFTWALL, 0},
			 CCase {C(19, 8, 10), WBN_POINT_FRONTEDGE, 0, 0}, CCase {C(10, 8, 10), 0, 0, WBN_POINT_RIGHTDANGER},
			 CCase {C(1, 30, 10), WBN_POINT_BACKEDGE, 0,
				 WBN_POINT_BACKDANGER | WBN_POINT_RIGHTDANGER | WBN_POINT_LEFTDANGER}})
	{
		CWBN_SearchResultNode& N = Ch.m_spR->m_lNodes[1];
		N.m_Cell = t.m_Cell;
		N.m_Flags = 0;
		Ch.m_spR->MarkEdges(1, Ch.m_spS);
		EXPECT_EQ(N.m_Flags, t.m_Edges) << t.m_Cell.x << "," << t.m_Cell.y;
		N.m_Flags = 0;
		Ch.m_spR->MarkWalls(1, Ch.m_spS);
		EXPECT_EQ(N.m_Flags, t.m_Walls) << t.m_Cell.x << "," << t.m_Cell.y;
		N.m_Flags = 0;
		Ch.m_spR->MarkDangers(1, Ch.m_spS);
		EXPECT_EQ(N.m_Flags, t.m_Dangers) << t.m_Cell.x << "," << t.m_Cell.y;
	}
	// An airborne point has no edges.
	CWBN_SearchResultNode& N = Ch.m_spR->m_lNodes[1];
	N.m_Cell = C(19, 8, 10);
	N.m_Flags = WBN_POINT_AIRBORNE;
	Ch.m_spR->MarkEdges(1, Ch.m_spS);
	EXPECT_EQ(N.m_Flags, uint32(WBN_POINT_AIRBORNE));
}

TEST(WBlockNavResult, DumpIsReadBack)
{
	NTestSupport::CTempFolder Temp;
	CNavWorld W(Floor(10));
	CChain Ch(W);
	Ch.Flags(Ch.Make({C(10, 10, 10), C(11, 10, 10), C(12, 11, 10)}, {0, 0, WBN_MOVE_AIRBORNE}));
	auto ReadBack = [](const std::string& _Path) {
		CCFile File;
		File.Open(_Path.c_str(), FILEMODE_READ);
		std::vector<std::string> l;
		while (!File.EndOfFile())
			l.push_back(File.Readln().Str());
		File.Close();
		return l;
	};
	const std::string Path = Temp.m_Path + "/path.txt";
	Ch.m_spR->Dump(Path.c_str());
	EXPECT_EQ(ReadBack(Path), (std::vector<std::string> {
								  "Search result:",
								  "Node 0: (84.000,84.000,84.000)",
								  "         (10,10,10) MoveDir(1,0)  Stop",
								  "Node 1: (92.000,84.000,84.000)",
								  "         (11,10,10) MoveDir(1,1) ",
								  "Node 2: (100.000,92.000,84.000)",
								  "         (12,11,10) MoveDir(1,1)  Airborne Stop",
								  "***********************************",
							  }));
	// Every label, in table order.
	CWBN_SearchResultNode& N = Ch.m_spR->m_lNodes[0];
	N.m_Flags = 0xFF7FFF;
	Ch.m_spR->Dump(Path.c_str());
	EXPECT_EQ(ReadBack(Path)[2], "         (10,10,10) MoveDir(1,0)  Airborne Jump Crouch Intermediate Stop RightTurn LeftTurn "
								 "RightEdge LeftEdge FrontEdge BackEdge RightWall LeftWall FrontWall BackWall RightDanger "
								 "LeftDanger FrontDanger BackDanger");
	// An empty result: the head and the asterisks.
	Ch.m_spR->Reset();
	Ch.m_spR->Dump(Path.c_str());
	EXPECT_EQ(ReadBack(Path), (std::vector<std::string> {"Search result:", "***********************************"}));
}
