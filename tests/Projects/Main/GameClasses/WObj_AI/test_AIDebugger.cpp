// The AI debugger: how long a mode lives, the modes' console texts (the runtime's
// formatter prints "%.f" with its default six decimals), the debug text
// of one AI, the warning for a world without navigation grid, the timed sections and
// their report, and who may set the mode from a character's controls.
#include "AITestSupport.h"

#include "WBlockNav.h"

using namespace NAITest;

namespace
{
// Adds to AIWorld a clock the test controls, further AIs, and ticks whose console output is
// returned as lines to compare.
class AIDebuggerWorld : public AIWorld
{
public:
	CTestAIClock m_Clock;

	void SetUp() override
	{
		// The base must set up first, because Context() looks the context up through the world.
		AIWorld::SetUp();
		Context()->SetClock(&m_Clock);
	}
	CAI_WorldContext* Context() { return CAI_WorldContext::Get(S()); }
	// Makes a second AI with a character of its own. It is refreshed only when passed to Tick.
	spCAI_Core NewAI()
	{
		spCAI_Core spAI = new CAI_Core;
		spAI->Init(NewChar(), S());
		MakeValid(spAI);
		return spAI;
	}
	// The console lines of one tick's refreshes of the AIs.
	std::vector<std::string> Tick(int _Tick, std::initializer_list<CAI_Core*> _lpAIs)
	{
		return ConsoleOf([&] {
			// The tick is set once and then shared by all the AIs, which refresh in list order.
			// The tests rely on this to tell the first refresh of a tick from later ones.
			SetTick(_Tick);
			for (CAI_Core* pAI : _lpAIs)
				pAI->OnRefresh(false);
		});
	}
	static bool Has(const std::vector<std::string>& _lLines, const std::string& _Line)
	{
		// Compares whole lines, not parts of them, and ignores their order and number.
		return std::find(_lLines.begin(), _lLines.end(), _Line) != _lLines.end();
	}
};
} // namespace

TEST_F(AIDebuggerWorld, AModeOfEachAILastsOneTick)
{
	spCAI_Core spB = NewAI();
	// Gets the first refresh out of the way, which has effects of its own: the grid warning and
	// the reset of the path statistics.
	Tick(1, {m_spAI, spB});
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_TEXT);
	Tick(2, {m_spAI, spB});
	EXPECT_EQ(m_spAI->m_bDebugText, 1);
	EXPECT_EQ(spB->m_bDebugText, 1);
	// Still set after both refreshes, since an AI that comes later in the tick has to see it too.
	// The first refresh of the next tick clears it.
	EXPECT_EQ(Context()->m_DebugMode, CAI_Core::DEBUG_TEXT);
	Tick(3, {m_spAI, spB});
	EXPECT_EQ(Context()->m_DebugMode, 0);
	// Toggled once only.
	EXPECT_EQ(m_spAI->m_bDebugText, 1);
	EXPECT_EQ(spB->m_bDebugText, 1);

	// The debug text is written while it is on.
	const CStr Name = m_spAI->GetDebugName(m_pChar->m_iObject);
	EXPECT_EQ(ConsoleOf([&] { m_spAI->DebugSay("SPOT"); }),
		std::vector<std::string>{std::string(Name.Str()) + " says: SPOT"});
	// With the flag off, DebugText must write nothing at all.
	m_spAI->m_bDebugText = 0;
	EXPECT_TRUE(ConsoleOf([&] { m_spAI->DebugText("hidden"); }).empty());
}

TEST_F(AIDebuggerWorld, AModeOfTheWorldIsDoneOnce)
{
	spCAI_Core spB = NewAI();
	Tick(1, {m_spAI, spB});
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_FUNCTIONALITY);
	const std::vector<std::string> lLines = Tick(2, {m_spAI, spB});
	// Two AIs refreshed, yet one line: the first carries the mode out and clears it at once. If
	// the second saw it too, it would switch the functionality straight back off.
	EXPECT_EQ(std::count(lLines.begin(), lLines.end(), "Functionality on"), 1);
	EXPECT_EQ(Context()->m_DebugMode, 0);
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_FUNCTIONALITY);
	EXPECT_TRUE(Has(Tick(3, {m_spAI}), "Functionality off"));

	const struct
	{
		int m_Mode;
		// A function and not a value, because the flag has to be read after the ticks. Two flags
		// belong to the world's context, the third to the AI itself.
		std::function<int()> m_Get;
		int m_Expected;
	} lFlags[] = {
		{CAI_Core::DEBUG_TIMING, [&] { return Context()->m_bTiming; }, 1},
		{CAI_Core::DEBUG_RENDER, [&] { return Context()->m_bDebugRender; }, 1},
		{CAI_Core::DEBUG_FLAG2, [&] { return m_spAI->m_bDebugFlag2; }, 1},
	};
	int t = 10;
	for (const auto& f : lFlags)
	{
		CAI_Core::SetDebugMode(S(), f.m_Mode);
		Tick(t++, {m_spAI});
		// The second tick clears a mode that lasts for a whole tick. It also shows that the toggle
		// is not repeated, which would put the flag back to 0.
		Tick(t++, {m_spAI});
		EXPECT_EQ(f.m_Get(), f.m_Expected) << f.m_Mode;
		EXPECT_EQ(Context()->m_DebugMode, 0) << f.m_Mode;
	}
}

TEST_F(AIDebuggerWorld, TimesAndStates)
{
	// Set by hand, so that the printed maximum and its later reset to 0 can be recognised.
	Context()->m_MaxAITime = 12.0;
	Tick(1, {m_spAI});
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_AITIME);
	std::vector<std::string> lLines = Tick(2, {m_spAI});
	EXPECT_TRUE(Has(lLines, "Current AI Time: 0.000000 ms"));
	EXPECT_TRUE(Has(lLines, "Maximum AI Time: 12.000000 ms"));
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_RESETMAXTIME);
	Tick(3, {m_spAI});
	EXPECT_EQ(Context()->m_MaxAITime, 0.0);

	// The cycles of the previous refresh at one cycle per microsecond.
	m_Clock.m_Step = 125;
	// This refresh does the measuring. The mode reports the refresh before its own, so without
	// this tick the line would show a time taken with the old clock step.
	Tick(4, {m_spAI});
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_REFRESHTIME);
	const std::string Refresh =
		std::string("Refresh ") + m_pChar->MRTC_ClassName() + " (" + m_pChar->m_Name + "): 125.000000 micssec";
	EXPECT_TRUE(Has(Tick(5, {m_spAI}), Refresh));

	// The tick after a mode of each AI clears whatever mode is set.
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_STATE);
	// The refresh time mode of tick 5 was still waiting to be cleared. Setting another mode does
	// not stop that, so tick 6 clears the new one unused and prints nothing.
	EXPECT_TRUE(Tick(6, {m_spAI}).empty());
	EXPECT_EQ(Context()->m_DebugMode, 0);
	// Set again, now that no earlier mode is pending, and this time carried out.
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_STATE);
	lLines = Tick(7, {m_spAI});
	EXPECT_TRUE(Has(lLines, std::string(m_pChar->MRTC_ClassName()) + " (" + m_pChar->m_Name + "):"));
	EXPECT_TRUE(Has(lLines, m_spAI->GetDebugString().Str()));
}

TEST_F(AIDebuggerWorld, PathFindingTableWithoutSearches)
{
	Tick(1, {m_spAI});
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_PATHSTATS);
	// With no searches and no frames the shares and averages must print as 0 and not divide by
	// zero. The whole list is compared, so the order of the lines counts too.
	const std::vector<std::string> lExpected = {
		"PATHFINDING USAGE:",
		"Total Pathfinds: 0",
		"Slow reaction: 0 (0.000000 %)",
		"Pathfind timeouts: 0 (0.000000 %)",
		"Failed (length): 0 (0.000000 %)",
		"Failed (position): 0 (0.000000 %)",
		"Failed (other): 0 (0.000000 %)",
		"Direct paths: 0 (0.000000 %)",
		"Average pathfinding time per frame: 0.000000 ms",
		"Maximum pathfinding time per framesearch: 0.000000 ms",
		"Minimum pathfinding time per framesearch: 0.000000 ms",
	};
	EXPECT_EQ(Tick(2, {m_spAI}), lExpected);
	EXPECT_EQ(Context()->m_DebugMode, 0);
}

TEST_F(AIDebuggerWorld, PathFindingTableWithSearches)
{
	// Comes before the numbers are filled in, because a player's first refresh resets these
	// statistics.
	Tick(1, {m_spAI});
	// This local S hides the fixture's S(), hence this->S() further down.
	CAI_PathfindingStats& S = Context()->m_PathStats;
	// The shares are taken of all searches: 2 of 8 direct paths are 25 percent, 1 of 8 failed
	// positions 12.5 percent.
	S.m_nSearches = 8;
	S.m_nDirect = 2;
	S.m_nFailedPosition = 1;
	S.m_nFrames = 4;
	// The average is per frame, not per search: 8000 cycles / 4 frames = 2000 microseconds.
	S.m_TotalCycles = 8000;    // 2 ms a frame at one cycle per microsecond
	S.m_MaxFrameCycles = 5000;
	S.m_MinFrameCycles = 1000;
	CAI_Core::SetDebugMode(this->S(), CAI_Core::DEBUG_PATHSTATS);
	const std::vector<std::string> lLines = Tick(2, {m_spAI});
	EXPECT_TRUE(Has(lLines, "Total Pathfinds: 8"));
	EXPECT_TRUE(Has(lLines, "Direct paths: 2 (25.000000 %)"));
	EXPECT_TRUE(Has(lLines, "Failed (position): 1 (12.500000 %)"));
	EXPECT_TRUE(Has(lLines, "Average pathfinding time per frame: 2.000000 ms"));
	EXPECT_TRUE(Has(lLines, "Maximum pathfinding time per framesearch: 5.000000 ms"));
	EXPECT_TRUE(Has(lLines, "Minimum pathfinding time per framesearch: 1.000000 ms"));
}

TEST_F(AIDebuggerWorld, FirstRefreshWarnsOfAWorldWithoutGrid)
{
	EXPECT_TRUE(Has(Tick(1, {m_spAI}), "WARNING: NO NAVGRID!"));
	// The warning belongs to an AI's first refresh and is not repeated, although the grid is still
	// missing.
	EXPECT_FALSE(Has(Tick(2, {m_spAI}), "WARNING: NO NAVGRID!"));

	CWorld_BlockNav_Impl Grid;
	Grid.Create(S(), nullptr, 2);
	S()->m_pBlockNav = &Grid;
	// A new AI is needed here, as m_spAI has had its first refresh and would stay silent with or
	// without a grid.
	spCAI_Core spB = NewAI();
	EXPECT_FALSE(Has(Tick(3, {spB}), "WARNING: NO NAVGRID!"));
	// The world holds only the address of a local object, so it is taken back before Grid goes out
	// of scope. The modes below also need the grid gone.
	S()->m_pBlockNav = nullptr;

	// The navigation modes say what is missing.
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_NAVCELLS);
	EXPECT_TRUE(Has(Tick(4, {m_spAI}), "No navgrid!"));
	// Cleared within the same tick, so the next mode can be set without a tick in between.
	EXPECT_EQ(Context()->m_DebugMode, 0);
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_NAVQUERY);
	EXPECT_TRUE(Has(Tick(5, {m_spAI}), "No NavGrid and/or NavGraph!"));
}

TEST_F(AIDebuggerWorld, FirstRefreshOfAPlayerResetsThePathStatistics)
{
	Context()->m_PathStats.m_nSearches = 5;
	// A bot's first refresh must leave the statistics alone; the AI made further down has a
	// character that is not a bot and resets them.
	m_pChar->m_bBot = true;
	Tick(1, {m_spAI});
	EXPECT_EQ(Context()->m_PathStats.m_nSearches, 5);
	EXPECT_EQ(Context()->m_PathStats.m_bFramePending, 0);
	spCAI_Core spB = NewAI();
	Tick(2, {spB});
	EXPECT_EQ(Context()->m_PathStats.m_nSearches, 0);
	// The reset also marks a frame as pending, which the bot's refresh did not do.
	EXPECT_EQ(Context()->m_PathStats.m_bFramePending, 1);
}

TEST_F(AIDebuggerWorld, TimedSections)
{
	m_Clock.m_Step = 10;
	Tick(1, {m_spAI});
	// Nothing is recorded while timing is off.
	m_spAI->BenchBegin("off");
	EXPECT_EQ(m_spAI->m_Bench.m_lStack.Len(), 0);
	// With timing off, an end without a begin is ignored; the same call throws at the end of the
	// timed part below.
	EXPECT_NO_THROW(m_spAI->BenchEnd());

	Context()->m_bTiming = 1;
	m_spAI->BenchBegin("outer");
	m_spAI->BenchBegin("inner");
	// An end closes the section opened last, so the inner one is reported first. A name given to
	// BenchEnd replaces the one from BenchBegin.
	m_spAI->BenchEnd();
	m_spAI->BenchEnd("renamed");
	const std::string Report = m_spAI->m_Bench.m_Report.Str();
	// The single blank in front is the indentation of a section nested one level deep; the outer
	// one starts at the margin.
	EXPECT_EQ(Report.find(" inner: "), 0u) << Report;
	EXPECT_NE(Report.find("\r\nrenamed: "), std::string::npos) << Report;
	EXPECT_NE(Report.find(" micssec \r\n"), std::string::npos) << Report;
	// Both sections are closed and timing is on, so one more end has nothing to match.
	EXPECT_THROW(m_spAI->BenchEnd(), CCException);

	// Mode 100 writes the report of each AI.
	Context()->m_DebugMode = CAI_Core::DEBUG_BENCHMARK;
	const std::vector<std::string> lLines = Tick(2, {m_spAI});
	// The whole report is one console entry with line breaks inside it. The sections timed before
	// this tick are still in it.
	ASSERT_EQ(lLines.size(), 1u);
	EXPECT_EQ(lLines[0].find(std::string("\r\n") + m_pChar->MRTC_ClassName() + " (" + m_pChar->m_Name + "), total: "),
		0u)
		<< lLines[0];
	EXPECT_NE(lLines[0].find("renamed: "), std::string::npos) << lLines[0];
}

TEST_F(AIDebuggerWorld, AnOpenSectionIsABenchmarkingError)
{
	Tick(1, {m_spAI});
	Context()->m_bTiming = 1;
	// Deliberately left open when the refresh of tick 2 comes.
	m_spAI->BenchBegin("never closed");
	const std::string Error = "*****************Benchmarking error; non-matching start and stop***************";
	EXPECT_TRUE(Has(Tick(2, {m_spAI}), Error));
	// The error appears once, so the open section must not survive the refresh that reported it.
	EXPECT_FALSE(Has(Tick(3, {m_spAI}), Error));
}

TEST_F(AIDebuggerWorld, TheControlsSetTheModeOnlyForTheLocalPlayerOrWithCheats)
{
	CTestAIChar* pRemote = NewChar();
	// The order matters: with one local player only the first entry, m_pChar, is local, and
	// pRemote is not.
	S()->m_liPlayerObjects = {m_pChar->m_iObject, pRemote->m_iObject};
	S()->m_nLocalPlayers = 1;

	std::vector<std::string> lLines =
		ConsoleOf([&] { EXPECT_FALSE(CAI_Core::SetDebugModeFromControls(S(), pRemote->m_iObject, 19)); });
	// A refused request leaves the mode untouched and writes one line saying so.
	EXPECT_EQ(Context()->m_DebugMode, 0);
	ASSERT_EQ(lLines.size(), 1u);
	EXPECT_NE(lLines[0].find("ignored"), std::string::npos) << lLines[0];

	EXPECT_TRUE(CAI_Core::SetDebugModeFromControls(S(), m_pChar->m_iObject, 11));
	EXPECT_EQ(Context()->m_DebugMode, 11);

	S()->m_spServerReg->SetKeyi("CHEATS", 1);
	// The same call by the remote player now succeeds, and its mode replaces the 11 set before.
	EXPECT_TRUE(CAI_Core::SetDebugModeFromControls(S(), pRemote->m_iObject, 2));
	EXPECT_EQ(Context()->m_DebugMode, 2);
	// Without a world the request is refused, even with cheats on.
	EXPECT_FALSE(CAI_Core::SetDebugModeFromControls(nullptr, 1, 2));
}

TEST_F(AIDebuggerWorld, TheViewLineHitsAndThePushPropels)
{
	// A body of the world at a point: a box the line and sphere queries find.
	const auto Body = [&](CWObject* _pObj, const CVec3Dfp32& _Pos) {
		// Added first, because the position is set through the object's index in the world.
		S()->Add(_pObj);
		_pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(8, 8, 8),
			OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER, 0, 0);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Pos);
		S()->Object_SetPosition_2(_pObj->m_iObject, Mat, false);
	};
	CTestAIChar* pTarget = new CTestAIChar;
	Body(pTarget, CVec3Dfp32(100.0f, 0.0f, 32.0f));
	spCAI_Core spTargetAI = new CAI_Core;
	spTargetAI->Init(pTarget, S());
	MakeValid(spTargetAI);
	// This link is what makes the target an agent the damage mode will hurt; pNear and pBehind
	// have none.
	pTarget->m_pOwnAI = spTargetAI;
	CTestAIChar* pNear = new CTestAIChar;
	Body(pNear, CVec3Dfp32(50.0f, 0.0f, 4.0f));
	CTestAIChar* pBehind = new CTestAIChar;
	Body(pBehind, CVec3Dfp32(-60.0f, 0.0f, 4.0f));

	Tick(1, {m_spAI});
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_DAMAGE);
	Tick(2, {m_spAI});
	EXPECT_EQ(pTarget->MessagesOf(0x102).size(), 1u);
	// Without an AI the object is no agent to hurt.
	EXPECT_TRUE(pNear->MessagesOf(0x102).empty());

	// Gives a mode that is still set a tick in which to be cleared. Otherwise tick 4 might clear
	// the push mode instead of carrying it out.
	Tick(3, {m_spAI});
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_PUSH);
	Tick(4, {m_spAI});
	// The push needs no AI on the object, only a place in front: pNear gets it, while pBehind and
	// the pushing character itself do not.
	EXPECT_EQ(pNear->MessagesOf(0x212).size(), 1u);
	EXPECT_TRUE(pBehind->MessagesOf(0x212).empty());
	EXPECT_TRUE(m_pChar->MessagesOf(0x212).empty());
	// The link is undone before spTargetAI goes out of scope, as the character was handed to the
	// world and is not deleted here.
	pTarget->m_pOwnAI = nullptr;
}
