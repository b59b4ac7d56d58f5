// The object script: action order and parsing, timed waits, loops, impulse tests, the
// remembered impulses and the bound on actions per tick.
#include "MessageRecorder.h"
#include "SystemObjectsSupport.h"

#include "WObj_Sys/WObj_LevelScripts.h"

using namespace NSysTest;
typedef CWObject_MsgRecorder R;

namespace
{
// The two Tick overloads differ: the one taking a number only sets the clock, the one taking a
// script advances the clock by one and refreshes that script.
class ObjAnim : public CSystemWorld
{
public:
	int m_Tick = 100;
	void SetUp() override
	{
		CSystemWorld::SetUp();
		// The received list is static and outlives a test, so messages left by an earlier one
		// would be counted here.
		R::ms_lReceived.clear();
		Tick(m_Tick);
	}
	// The server's game tick (no client is made: it would close the mapping).
	void Tick(int _Tick) { S()->m_GameTick = m_Tick = _Tick; }
	CWObject_ObjAnim* Script(const CKeyList& _lKeys) { return As<CWObject_ObjAnim>(Spawn("ObjAnim", _lKeys)); }
	// One server tick: the game tick advances, then the script refreshes.
	void Tick(CWObject_ObjAnim* _pScript)
	{
		Tick(m_Tick + 1);
		_pScript->OnRefresh();
	}
	// Goes straight to the script's OnMessage, so the impulse arrives at the current tick and no
	// refresh happens in between.
	void Impulse(CWObject_ObjAnim* _pScript, int _n) { _pScript->OnMessage(CWObject_Message(OBJMSG_IMPULSE, _n)); }
	// The impulses recorder _iObj received, in order.
	std::vector<int> Impulses(int _iObj)
	{
		std::vector<int> l;
		for (const R::CReceived& r : R::Of(OBJMSG_IMPULSE))
			if (r.m_iObj == _iObj)
				l.push_back(r.m_Param0);
		return l;
	}
};
} // namespace

TEST_F(ObjAnim, ActionsAreOrderedByNumberAndReadInLowerCase)
{
	// The keys are given out of order on purpose. ACTION10 must come after ACTION2, which text
	// order would reverse; ACTION02 ties with ACTION2 at number 2, and ACTIONX ties with ACTION0
	// at 0.
	CWObject_ObjAnim* p = Script({{"ACTION10", "wait time 1"}, {"ACTION2", "impulse door 3"}, {"ACTION0", "IMPULSE Door 1"},
		{"ACTION02", "sound X"}, {"ACTIONX", "goto"}});
	ASSERT_TRUE(p);
	ASSERT_EQ(p->m_lActions.Len(), 5);
	// Non-numbers count as action 0; equal numbers keep their key order.
	const char* lWords[] = {"impulse", "goto", "impulse", "sound", "wait"};
	const int lNumbers[] = {0, 0, 2, 2, 10};
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(std::string(p->m_lActions[i].m_Word.Str()), lWords[i]) << i;
		EXPECT_EQ(p->m_lActions[i].m_Number, lNumbers[i]) << i;
	}
	EXPECT_EQ(std::string(p->m_lActions[0].m_Argument.Str()), "door");
	EXPECT_FLOAT_EQ(p->m_lActions[0].m_Value, 1.0f);
	EXPECT_FLOAT_EQ(p->m_lActions[4].m_Value, 1.0f);
	// A word standing alone leaves an empty argument and the value 0.
	EXPECT_EQ(p->m_lActions[1].m_Argument.Len(), 0);
	EXPECT_FLOAT_EQ(p->m_lActions[1].m_Value, 0.0f);
}

TEST_F(ObjAnim, ImpulseThenWaitTwentyTicksResumingOnTheTwentyFirst)
{
	const int iDoor = Recorder(S(), "door", CVec3Dfp32(0, 0, 0));
	CWObject_ObjAnim* p = Script({{"ACTION10", "wait time 1"}, {"ACTION2", "impulse door 3"}, {"ACTION20", "impulse door 4"}});
	ASSERT_TRUE(p);
	// One refresh runs actions until something waits: impulse 3 goes out and the wait begins in
	// the same tick.
	Tick(p);
	EXPECT_EQ(Impulses(iDoor), std::vector<int>({3}));
	// One second is 20 ticks.
	EXPECT_EQ(p->m_Wait, 20);
	for (int i = 0; i < 20; i++)
		Tick(p);
	EXPECT_EQ(Impulses(iDoor), std::vector<int>({3}));
	Tick(p); // the 21st refresh after the wait began
	EXPECT_EQ(Impulses(iDoor), std::vector<int>({3, 4}));
	// Past the end the object stays idle.
	for (int i = 0; i < 5; i++)
		Tick(p);
	EXPECT_EQ(Impulses(iDoor).size(), 2u);
}

TEST_F(ObjAnim, GotoRepeatsAndAZeroWaitPausesOneTick)
{
	const int iDoor = Recorder(S(), "door", CVec3Dfp32(0, 0, 0));
	CWObject_ObjAnim* p = Script({{"ACTION0", "impulse door 1"}, {"ACTION1", "wait time 0"}, {"ACTION2", "goto 0"}});
	ASSERT_TRUE(p);
	// The zero wait is what ends each tick. Four ticks therefore give four impulses, one for each
	// pass through the loop.
	for (int i = 0; i < 4; i++)
		Tick(p);
	// Each tick: goto, impulse, wait (the first tick starts at the impulse).
	EXPECT_EQ(Impulses(iDoor), std::vector<int>({1, 1, 1, 1}));
}

TEST_F(ObjAnim, IfImpulseSeesARecentImpulseOnly)
{
	const int iDoor = Recorder(S(), "door", CVec3Dfp32(0, 0, 0));
	const CKeyList Keys = {{"ACTION0", "if impulse 5"}, {"ACTION1", "impulse door 1"}, {"ACTION2", "impulse door 2"}};
	CWObject_ObjAnim* p = Script(Keys);
	ASSERT_TRUE(p);
	// Sets the clock only; the refresh is called by hand below, so the impulse and the test of it
	// fall in the same tick.
	Tick(m_Tick + 1);
	Impulse(p, 5);
	p->OnRefresh();
	// A test that holds goes on to the next action, so both impulses are sent.
	EXPECT_EQ(Impulses(iDoor), std::vector<int>({1, 2}));

	R::ms_lReceived.clear();
	CWObject_ObjAnim* q = Script(Keys);
	ASSERT_TRUE(q);
	Tick(m_Tick + 1);
	Impulse(q, 5);
	// Lets the impulse grow three ticks old before the script first looks at it.
	for (int i = 0; i < 3; i++)
		Tick(m_Tick + 1);
	q->OnRefresh();
	// A test that fails skips just the one action after it: impulse 1 is left out and 2 is sent.
	EXPECT_EQ(Impulses(iDoor), std::vector<int>({2}));
	// The outdated impulse has also been dropped from the remembered ones.
	EXPECT_EQ(q->m_nImpulses, 0);
}

TEST_F(ObjAnim, WaitForImpulseIgnoresOthersButRemembersThem)
{
	const int iDoor = Recorder(S(), "door", CVec3Dfp32(0, 0, 0));
	CWObject_ObjAnim* p = Script({{"ACTION0", "wait impulse 6"}, {"ACTION1", "impulse door 9"}});
	ASSERT_TRUE(p);
	Tick(p);
	// -1 marks a wait for an impulse, as against a positive count of ticks.
	EXPECT_EQ(p->m_Wait, -1);
	Impulse(p, 7);
	Tick(p);
	EXPECT_TRUE(Impulses(iDoor).empty());
	EXPECT_EQ(p->m_nImpulses, 1);
	EXPECT_EQ(p->m_lImpulses[0], 7);
	Impulse(p, 6);
	// The matching impulse ends the wait at once, but the next action does not run until the
	// following refresh.
	EXPECT_EQ(p->m_Wait, 0);
	Tick(p);
	EXPECT_EQ(Impulses(iDoor), std::vector<int>({9}));
}

TEST_F(ObjAnim, AFifthDifferentImpulseIsNotRecorded)
{
	CWObject_ObjAnim* p = Script({});
	ASSERT_TRUE(p);
	for (int n = 1; n <= 4; n++)
		Impulse(p, n);
	Impulse(p, 2); // known: only its tick moves
	EXPECT_FALSE(ConsoleHas("(CWObject_ObjAnim::OnMessage) Too many different impulses"));
	Impulse(p, 5);
	EXPECT_TRUE(ConsoleHas("(CWObject_ObjAnim::OnMessage) Too many different impulses"));
	// The list holds four different impulses. The fifth is lost, so a test for it fails even
	// though it has only just arrived.
	EXPECT_EQ(p->m_nImpulses, 4);
	EXPECT_FALSE(p->HasRecentImpulse(5.0f));
}

TEST_F(ObjAnim, LoopsWithoutAWaitAreStoppedWithAWarning)
{
	struct
	{
		CKeyList m_Keys;
	} lCases[] = {
		{{{"ACTION0", "impulse door 1"}, {"ACTION1", "goto 0"}}},
		{{{"ACTION0", "impulse door 1"}, {"ACTION1", "reset"}}},
		{{{"ACTION0", "goto 0"}}},
	};
	for (const auto& Case : lCases)
	{
		R::ms_lReceived.clear();
		m_Con.m_lLines.clear();
		const int iDoor = Recorder(S(), "door", CVec3Dfp32(0, 0, 0));
		CWObject_ObjAnim* p = Script(Case.m_Keys);
		ASSERT_TRUE(p);
		Tick(p);
		// A stopped script is parked one past its last action, the same place as one that has run
		// to its end.
		EXPECT_EQ(p->m_Pos, p->m_lActions.Len());
		// The bound follows the length of the list: two actions allow at most three impulses in
		// the tick.
		EXPECT_LE(Impulses(iDoor).size(), size_t(p->m_lActions.Len() + 1));
		int nWarnings = 0;
		for (const auto& Line : m_Con.m_lLines)
			nWarnings += Line.find("loops without a wait") != std::string::npos;
		EXPECT_EQ(nWarnings, 1);
		Tick(p); // stopped for good
		EXPECT_LE(Impulses(iDoor).size(), size_t(p->m_lActions.Len() + 1));
		// The next case makes its own recorder named door, so this one must not remain to be found
		// under that name.
		S()->Object_Destroy(iDoor);
		S()->Object_Destroy(p->m_iObject);
	}
}

TEST_F(ObjAnim, AGotoOutsideTheListEndsTheScript)
{
	const int iDoor = Recorder(S(), "door", CVec3Dfp32(0, 0, 0));
	for (const char* pGoto : {"goto -1", "goto 7", "goto x"})
	{
		R::ms_lReceived.clear();
		CWObject_ObjAnim* p = Script({{"ACTION0", "impulse door 1"}, {"ACTION1", pGoto}, {"ACTION2", "impulse door 2"}});
		ASSERT_TRUE(p);
		Tick(p);
		Tick(p);
		// With three actions the bound is four impulses. The other two targets end the script at
		// the goto, so action 2 is never reached and the second tick adds nothing.
		if (std::string(pGoto) == "goto x") // not a number: action 0, which loops and is stopped
			EXPECT_LE(Impulses(iDoor).size(), 4u);
		else
			EXPECT_EQ(Impulses(iDoor), std::vector<int>({1})) << pGoto;
	}
}

TEST_F(ObjAnim, StartAndStopSoundSetTheObjectsSound)
{
	CWObject_ObjAnim* p = Script({{"ACTION0", "startsound Hum"}, {"ACTION1", "wait"}, {"ACTION2", "stopsound"}});
	ASSERT_TRUE(p);
	Tick(p);
	// The key says "Hum" but the script reads its actions in lower case, so the index is looked up
	// as "hum".
	const int iHum = S()->GetMapData()->GetResourceIndex_Sound("hum");
	EXPECT_EQ(p->m_iSound[0], iHum);
	// The bare wait held the script for one tick; this one reaches stopsound, which sets the index
	// back to 0.
	Tick(p);
	EXPECT_EQ(p->m_iSound[0], 0);
}
