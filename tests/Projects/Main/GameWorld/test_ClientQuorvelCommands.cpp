// The game client's console commands, key-bind constants and the control commands
// they queue, run as console lines on the fixture's console. The golden records were
// worked out by hand from the command encodings: kind, payload length, time stamp, the
// queue's number for the command, and the payload bytes.
#include "ClientQuorvelSupport.h"
#include "GameControlStandIn.h"
#include "LogCapture.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"
#include "XREngine.h"

#include <functional>
#include <limits>

using namespace NQuorvelTest;

namespace
{
// Runs console lines and compares what reached a client's command queue. The console is shared by
// the clients created on it, so the prefix in a line decides which client acts, while the client
// given to Run only decides whose queue is read.
class QuorvelCommands : public QuorvelClientTest
{
public:
	// Commands queued by the line, without the refresh's look and idle commands.
	std::vector<CQueuedCmd> Run(const std::string& _Line, TPtr<CTestQuorvel> _spClient = nullptr)
	{
		CTestQuorvel* pClient = _spClient ? _spClient.Get() : m_spClient.Get();
		// Drops whatever earlier steps left in the queue, so the result holds only the commands of
		// this line.
		pClient->TakeCmds();
		Exec(_Line);
		return pClient->TakeCmds();
	}
	// Looks a name up in the parser's command list. The whole name up to the comma is compared, so
	// "moveforward" is not found by way of "pl2_moveforward". An entry without a comma is compared
	// in full, because substr then takes the rest of the string.
	bool HasCommand(const char* _pName)
	{
		TList_Vector<CStr> lNames;
		m_Env.m_spCon->GetParser()->GetCommands(lNames);
		// Each entry is the name, a comma and the syntax.
		for (int i = 0; i < lNames.Len(); i++)
		{
			const std::string Entry = lNames[i].Str();
			if (Entry.substr(0, Entry.find(',')) == _pName)
				return true;
		}
		return false;
	}
	// The held-button word of a "press" of the constant's name, or -1.
	int64 ConstantByPress(const char* _pName)
	{
		// "press" adds to the buttons already held, so the word is cleared first and the record
		// shows this constant alone.
		m_spClient->m_Buttons = 0;
		const std::vector<CQueuedCmd> l = Run(std::string("press ") + _pName);
		if (l.size() != 1 || l[0].m_Kind != 1 || l[0].m_Size != 4)
			return -1;
		// Puts the four payload bytes together, lowest byte first: "padright" arrives as 00 00 02
		// 00, which gives 2 << 16 = 0x20000. The 64-bit type keeps a word with its top bit set
		// positive, apart from the -1 that stands for an unexpected record.
		return int64(l[0].m_Data[0]) | (int64(l[0].m_Data[1]) << 8) | (int64(l[0].m_Data[2]) << 16) |
			   (int64(l[0].m_Data[3]) << 24);
	}
};
} // namespace

TEST_F(QuorvelCommands, TheSecondPlayersCommandsCarryItsPrefixesAndTheCheatsNone)
{
	// The index 1 makes this the second local player, whose control commands start with "pl2_" and
	// whose client commands start with "cl2_". The first client is handed over as its client
	// reference.
	TPtr<CTestQuorvel> spSecond = NewClient(CWorld_Client::MODE_PRIMARY, 1, m_spClient.Get());
	EXPECT_TRUE(HasCommand("pl2_moveforward"));
	EXPECT_TRUE(HasCommand("cl2_dumpwnd"));
	EXPECT_TRUE(HasCommand("cl2_envboxsnapshot"));
	EXPECT_TRUE(HasCommand("moveforward"));
	EXPECT_TRUE(HasCommand("cl_dumpwnd"));
	for (const char* pName : {"godmode", "cheatsword", "exitlevel", "qadfu_wim", "cl_openinventory", "changeglow"})
		EXPECT_TRUE(HasCommand(pName)) << pName;
	EXPECT_FALSE(HasCommand("pl2_godmode"));
	EXPECT_FALSE(HasCommand("cl2_godmode"));

	const std::vector<CQueuedCmd> l = Run("pl2_moveforward 1", spSecond);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Kind, 4);
	// The prefixed line went to the second client's queue; the first client must not have moved as
	// well.
	EXPECT_TRUE(m_spClient->TakeCmds().empty());
	Exec("cl2_dumpwnd");
	EXPECT_TRUE(ConsoleSaid("No current window system."));
	spSecond = nullptr;
}

TEST_F(QuorvelCommands, TheKeyBindConstantsReadBackByName)
{
	struct CCase
	{
		const char* m_pName;
		int64 m_Value;
	};
	// Each constant is a bit of its own, so held buttons can be combined by OR. The four pad
	// directions take the bits from 0x4000 to 0x20000, together 0x3C000, which is the part that
	// "releasepad" clears in a later test.
	const CCase lButtons[] = {
		{"button0", 1}, {"button1", 2}, {"button2", 4}, {"button3", 8}, {"button4", 16}, {"button5", 32},
		{"trigger0", 64}, {"trigger1", 128}, {"trigger2", 256}, {"trigger3", 512}, {"stickbutton0", 1024},
		{"stickbutton1", 2048}, {"padup", 0x4000}, {"paddown", 0x8000}, {"padleft", 0x10000}, {"padright", 0x20000},
	};
	for (const CCase& c : lButtons)
		EXPECT_EQ(ConstantByPress(c.m_pName), c.m_Value) << c.m_pName;
	// The one-byte codes go out with the engine client's impulse command.
	const CCase lCodes[] = {
		{"cleartarget", 89}, {"togglebowmode", 88}, {"togglecombatzoom", 78}, {"toggleattach", 80}, {"agi_debug_low", 98},
		{"agi_debug_high", 99}, {"playcustomanim", 100}, {"bullettime", 102}, {"headcap", 101}, {"noclip", 32},
		{"physlog", 33}, {"giveall", 34}, {"rpgdump", 35}, {"drop", 36}, {"activate", 37}, {"pickitem", 39},
		{"placeitem", 40}, {"equipitem", 41}, {"triggerupdate", 43}, {"noclip2", 44}, {"nextweapon", 50},
		{"prevweapon", 51}, {"weapon", 52}, {"nextitem", 53}, {"previtem", 54}, {"selfsummon", 55}, {"kill", 56},
		{"joingame", 57}, {"leavegame", 58}, {"spectator", 59}, {"option", 60}, {"gamestate", 61},
		{"skipingamecutscene", 62}, {"nextcharacter", 65}, {"prevcharacter", 66}, {"addplayer", 67}, {"equipnext", 68},
		{"loadinginforeceived", 69}, {"startgame", 76}, {"bullettimetest", 77}, {"showrpgwnd", 72}, {"goreinc", 90},
		{"goredec", 91},
		// The screen-effect modes.
		{"simpleglow", 1}, {"fullglow", 2}, {"blackwhite", 1}, {"color", 2},
	};
	for (const CCase& c : lCodes)
	{
		const std::vector<CQueuedCmd> l = Run(std::string("impulse ") + c.m_pName);
		ASSERT_EQ(l.size(), 1u) << c.m_pName;
		// The payload is just the constant's value in one byte. Different names may share a value,
		// such as "simpleglow" and "blackwhite", because the constants are replaced by their
		// numbers before the command runs.
		EXPECT_EQ(Hex(l[0].m_Data), Hex({uint8(c.m_Value)})) << c.m_pName;
	}
}

TEST_F(QuorvelCommands, AClientWithAClientReferenceRegistersNoConstants)
{
	// A console of its own, so the first client's constants are not there.
	TPtr<CTestQuorvel> spFirst = new CTestQuorvel;
	// This client only serves as the reference for the second one. It is created before Env2, so
	// whatever it registers goes to the earlier console.
	spFirst->Create(0, m_spReg, nullptr, m_spMapData, nullptr, 0);
	CRenderEnv Env2(0, -1);
	TPtr<CTestQuorvel> spSecond = new CTestQuorvel;
	spSecond->Create(CWorld_Client::MODE_PRIMARY, m_spReg, nullptr, m_spMapData, spFirst.Get(), 1);
	spSecond->World_InitClientExecuteObjects();
	spSecond->World_Init(16, 0, CStr());
	spSecond->TakeCmds();
	// A plain number works, which shows that the command itself is registered on this console and
	// that only the constant's name is missing in the next line.
	Env2.m_spCon->ExecuteString("pl2_press 4");
	EXPECT_EQ(spSecond->TakeCmds().size(), 1u);
	RaisedOf([&] { Env2.m_spCon->ExecuteString("pl2_press button2"); });
	EXPECT_TRUE(spSecond->TakeCmds().empty());
	spSecond = nullptr;
	// Released by hand because it is declared before Env2: at the end of the scope it would
	// otherwise be destroyed after Env2, with the console already gone.
	spFirst = nullptr;
}

TEST_F(QuorvelCommands, GoldenControlRecords)
{
	CWObject_TestQuorvelStandIn::ms_lAnswers[135] = 3; // the game is on
	// The first command has time 0; from then on the clock moves 0.1 s per command.
	Run("press 0");
	struct CCase
	{
		const char* m_pLine;
		int m_Kind;
		// The payload as hexadecimal text, numbers with their lowest byte first. "setposition"
		// sends three 32-bit floats, 1.0 being 00 00 80 3F. "debugimpulse" puts its number in four
		// bytes ahead of the text. One-byte parameters keep their low byte, so 258 becomes 02,
		// whereas the switches turn any of the non-zero values used here into 01, as "cheatsword
		// 7" shows.
		const char* m_pPayload;
	};
	// The rows run in order on one client, and what is held carries over from row to row. Moves
	// are scaled by 256 and limited to 1: "moveleft 2" gives 0x0100, and the forward 1 before it
	// is still in the record. Strafing limits the difference of both sides: 0.5 - 2 = -1.5 becomes
	// -1, sent as 00 FF. "press" and "release" take a bit mask, so 5 with 1 released leaves 4, and
	// that 4 stays under the pad bits.
	const CCase lCases[] = {
		{"look 1.0, 0.5", 2, "00 00 F0 FF 20 00"},
		{"moveforward 1", 4, "00 01 00 00 00 00"},
		{"moveleft 2", 4, "00 01 00 01 00 00"},
		{"moveup -0.5", 4, "00 01 00 01 80 FF"},
		{"strafeleft 0.5", 3, "80 00 00 00 00 00"},
		{"straferight 2", 3, "00 FF 00 00 00 00"},
		{"press 5", 1, "05 00 00 00"},
		{"release 1", 1, "04 00 00 00"},
		{"presspad 0.5, -0.5", 1, "04 80 01 00"},
		{"presspad 0, 0", 1, "04 00 00 00"},
		{"freelook 255, -255", 0, "46 7F 81"},
		{"cl_openinventory", 0, "48 00 01"},
		{"cl_openstatuswnd", 0, "48 01 01"},
		{"cl_closewnd", 0, "48 00 00"},
		{"cl_opencontrolinfo", 0, "48 02 01"},
		{"lockcamera", 0, "47"},
		{"toggletarget_dir 255, 100", 0, "52 7F 31"},
		{"toggletarget_step 258", 0, "53 02"},
		{"debugimpulse \"abc\", 7", 21, "07 00 00 00 61 62 63"},
		{"cmdstr 12, \"abc\"", 12, "61 62 63"},
		{"summon \"orc\"", 6, "6F 72 63"},
		{"spawn \"a\"", 7, "61"},
		{"giveskill \"b\"", 8, "62"},
		{"challenge \"c\"", 12, "63"},
		{"challengequick \"d\"", 13, "64"},
		{"gui_prev 2", 10, "02"},
		{"gui_next 257", 11, "01"},
		{"endchallenge 3", 14, "03"},
		{"setposition 1, 2, 3", 9, "00 00 80 3F 00 00 00 40 00 00 40 40"},
		{"savegame", 22, ""},
		{"qadfu_wim", 24, ""},
		{"godmode 1", 0, "5D 01"},
		{"cheatsword 7", 0, "5C 01"},
		{"allstuff", 0, "5E"},
		{"exitlevel", 0, "5F"},
		{"displaycharpos", 0, "60"},
		{"seteventid 3", 0, "61 03"},
		{"setfov 90", 0, "67 5A"},
		{"setcharcontroltype 5", 0, "54 01"},
		{"togglecharcontroltype", 0, "54 01"},
		{"togglecharcontroltype", 0, "54 00"},
	};
	for (const CCase& c : lCases)
	{
		// The record's time counts from the command before it, not from the start. The clock gains
		// 0.1 s for each row, so each row must show 100 milliseconds.
		m_spClient->m_Now += 0.1;
		// Read before the line runs, since queueing a command moves the counter on. The record
		// keeps only the low byte of the number, hence the mask.
		const int NextID = m_spClient->m_spPlayer->m_spCmdQueue->m_iCmdID & 0xFF;
		const std::vector<CQueuedCmd> l = Run(c.m_pLine);
		ASSERT_EQ(l.size(), 1u) << c.m_pLine;
		EXPECT_EQ(l[0].m_Kind, c.m_Kind) << c.m_pLine;
		EXPECT_EQ(l[0].m_Size, int(l[0].m_Data.size())) << c.m_pLine;
		EXPECT_EQ(l[0].m_Time, 100) << c.m_pLine;
		EXPECT_EQ(l[0].m_ID, NextID) << c.m_pLine;
		EXPECT_EQ(Hex(l[0].m_Data), c.m_pPayload) << c.m_pLine;
	}
}

TEST_F(QuorvelCommands, GatedCommandsActOnlyWhileTheGameIsOn)
{
	// States 0, 1 and 5 must all hold the commands back; the same lines are sent in state 3.
	for (mint State : {mint(0), mint(1), mint(5)})
	{
		CWObject_TestQuorvelStandIn::ms_lAnswers[135] = State;
		for (const char* pLine : {"cl_openinventory", "cl_closewnd", "lockcamera", "freelookup 10", "toggletarget_step 1"})
			EXPECT_TRUE(Run(pLine).empty()) << pLine << " in state " << State;
	}
	CWObject_TestQuorvelStandIn::ms_lAnswers[135] = 3;
	m_spClient->m_iGameObj = 9; // no game object
	EXPECT_TRUE(Run("cl_openinventory").empty());
}

TEST_F(QuorvelCommands, FreeLookStepsKeepTheOtherAxis)
{
	CWObject_TestQuorvelStandIn::ms_lAnswers[135] = 3;
	// Each step replaces one axis and sends both, so the rows build on each other. An input of 255
	// becomes 127 (7F) and -255 becomes -127 (81). An input of 100 gives 100 x 127 / 255 = 49.8,
	// cut to 49: 31 when positive, CF when negative. Right and up are the positive directions.
	EXPECT_EQ(Hex(Run("freelookright 255")[0].m_Data), "46 7F 00");
	EXPECT_EQ(Hex(Run("freelookdown 255")[0].m_Data), "46 7F 81");
	EXPECT_EQ(Hex(Run("freelookleft 100")[0].m_Data), "46 CF 81");
	EXPECT_EQ(Hex(Run("freelookup 100")[0].m_Data), "46 CF 31");
}

TEST_F(QuorvelCommands, ReleaseAllSendsOnlyWhatWasHeld)
{
	// With nothing held there is nothing to undo, so no record may appear.
	EXPECT_TRUE(Run("releaseall").empty());
	Run("press 6");
	std::vector<CQueuedCmd> l = Run("releaseall");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Kind, 1);
	EXPECT_EQ(Hex(l[0].m_Data), "00 00 00 00");
	Run("strafeleft 1");
	Run("moveforward 1");
	l = Run("releaseall");
	// The buttons were already released by the earlier "releaseall", so no button record comes
	// here either.
	ASSERT_EQ(l.size(), 1u); // one move command, no strafe command
	EXPECT_EQ(l[0].m_Kind, 4);
	EXPECT_EQ(Hex(l[0].m_Data), "00 00 00 00 00 00");
	// The strafe value is cleared even though no strafe record was sent for it.
	EXPECT_EQ(m_spClient->m_StrafeLeft, 0.0f);
}

TEST_F(QuorvelCommands, CameraModeCommandsSetTheClientVariable)
{
	struct CCase
	{
		int m_Start;
		const char* m_pLine;
		int m_Result;
	};
	// The argument of "nextcameramode" is the highest mode and that of "prevcameramode" the
	// lowest; at the limit the mode stays. "cyclecameramode" takes both limits and wraps round:
	// from 2 it goes to 3, and from 3 back to 1.
	const CCase lCases[] = {
		{1, "nextcameramode 3", 2}, {3, "nextcameramode 3", 3}, {2, "prevcameramode 1", 1}, {1, "prevcameramode 1", 1},
		{3, "cyclecameramode 1, 3", 1}, {2, "cyclecameramode 1, 3", 3},
	};
	CRegistry* pOpt = m_spClient->GetUserRegistry();
	for (const CCase& c : lCases)
	{
		pOpt->SetKeyi("control_cameramode", c.m_Start);
		m_spClient->m_lSent.clear();
		Exec(c.m_pLine);
		EXPECT_EQ(pOpt->GetValuei("control_cameramode", -1), c.m_Result) << c.m_pLine << " from " << c.m_Start;
		// Message type 23 (hexadecimal 17) carries a client variable to the server. It is expected
		// once per line, also in the rows where the mode stays at its limit.
		EXPECT_EQ(std::count(m_spClient->m_lSent.begin(), m_spClient->m_lSent.end(), 23), 1) << c.m_pLine;
	}
	pOpt->DeleteKey("control_cameramode");
	Exec("nextcameramode 5");
	EXPECT_EQ(pOpt->GetValuei("control_cameramode", -1), 2); // from the default 1
}

TEST_F(QuorvelCommands, TextLengthsAreCheckedBeforeAnythingIsQueued)
{
	const CStr Long241(std::string(241, 'x').c_str());
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_StringCmd(12, Long241); }).first, "Invalid string length.");
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_DebugImpulse(CStr(), 1); }).first, "Invalid string length.");
	// The limit is 240 bytes for the whole payload. "debugimpulse" spends four of them on its
	// number, so its text may have 236 characters and 237 is one too many.
	const CStr Long237(std::string(237, 'y').c_str());
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_DebugImpulse(Long237, 1); }).first, "Invalid string length.");
	// The longest texts the checks let through, 240 and 236 characters, are built into
	// their records whole and refused only by the queue, with its own error.
	for (const std::string& Raised : {RaisedOf([&] { m_spClient->Con_StringCmd(12, CStr(std::string(240, 'x').c_str())); }).first,
			 RaisedOf([&] { m_spClient->Con_DebugImpulse(CStr(std::string(236, 'y').c_str()), 1); }).first})
	{
		// Some error must be raised, but not the length check's own, which proves that the text
		// passed that check and was stopped later.
		EXPECT_NE(Raised, "");
		EXPECT_NE(Raised, "Invalid string length.");
	}
	// Within the limit but over the record's 32 bytes: the queue refuses it.
	const CStr Long33(std::string(33, 'z').c_str());
	EXPECT_NE(RaisedOf([&] { m_spClient->Con_StringCmd(12, Long33); }).first, "");
	// The four bytes of the number count here too: 29 + 4 = 33, one more than a record holds.
	const CStr Long29(std::string(29, 'z').c_str());
	EXPECT_NE(RaisedOf([&] { m_spClient->Con_DebugImpulse(Long29, 1); }).first, "");
	// 32 and 28 characters fit.
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_StringCmd(12, CStr(std::string(32, 'a').c_str())); }).first, "");
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_DebugImpulse(CStr(std::string(28, 'b').c_str()), 1); }).first, "");
	const std::vector<CQueuedCmd> l = m_spClient->TakeCmds();
	// Exactly two records also means that none of the refused texts above left anything in the
	// queue. Both are full: 32 characters, and 4 + 28 bytes.
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[0].m_Size, 32);
	EXPECT_EQ(l[1].m_Size, 32);
	// Through the console the error is reported, nothing queued.
	EXPECT_TRUE(Run("summon \"" + std::string(241, 'x') + "\"").empty());
	EXPECT_TRUE(Run("summon \"\"").empty());
	EXPECT_TRUE(Run("challenge \"\"").empty());
}

TEST_F(QuorvelCommands, HeldBackCommandsAreDroppedButExitLevelIsQueued)
{
	// While the client is paused, ordinary control commands are dropped rather than kept for
	// later. "exitlevel" takes the forced way past this, so a paused player can still leave.
	m_spClient->m_Mode |= CWorld_Client::MODE_PAUSED;
	EXPECT_TRUE(Run("press 1").empty());
	EXPECT_TRUE(Run("godmode 1").empty());
	const std::vector<CQueuedCmd> l = Run("exitlevel");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(Hex(l[0].m_Data), "5F");
}

TEST_F(QuorvelCommands, DeactivateCheatsSendsGodModeThenCheatSword)
{
	// One console line queues two records whose order counts: god mode off (5D 00), then the cheat
	// sword off (5C 00).
	const std::vector<CQueuedCmd> l = Run("deactivatecheats");
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(Hex(l[0].m_Data), "5D 00");
	EXPECT_EQ(Hex(l[1].m_Data), "5C 00");
}

TEST_F(QuorvelCommands, TheRootRegistryIsPrintedWithItsIndents)
{
	CRegistry* pRoot = m_spClient->Registry_GetRoot();
	// Deleting a child moves the next one to index 0, so the loop ends when the root is empty. The
	// expected listing below depends on there being no other keys.
	while (pRoot->GetNumChildren() > 0)
		pRoot->DeleteKey(0);
	pRoot->AddKey("A", CStr("1"));
	pRoot->GetChild(0)->AddKey("B", CStr("2"));
	m_Env.m_lConsole.clear();
	Exec("cl_printrootreg");
	// The root has neither name nor value, so its line is only the dash and blanks. Each further
	// level is indented by four more columns, and a key without children, such as B, still prints
	// its pair of braces.
	const std::vector<std::string> lExpected = {
		"-       ", "-   {", "        A    1", "        {", "            B    2", "            {", "            }",
		"        }", "-   }",
	};
	std::vector<std::string> lGot;
	// The console may echo the command line itself. Lines with the command's name are left out, so
	// only the listing is compared.
	for (const std::string& s : m_Env.m_lConsole)
		if (s.find("cl_printrootreg") == std::string::npos)
			lGot.push_back(s);
	EXPECT_EQ(lGot, lExpected);
}

TEST_F(QuorvelCommands, LookStepsNeedTimeAndUseAtMostOneSecond)
{
	// Yaw and pitch are set in different pairs, so the record below is right only if the pairs are
	// added together.
	m_spClient->m_LookVelocity[0][0] = 1.0f;
	m_spClient->m_LookVelocity[1][1] = 0.5f;
	// This first step sets the time of the last look to now. What it queues depends on the time
	// before the test, so it is thrown away.
	m_spClient->LookVelocity_Step(0.05f);
	m_spClient->TakeCmds();
	m_spClient->LookVelocity_Step(0.05f); // right after: nothing
	EXPECT_TRUE(m_spClient->TakeCmds().empty());
	m_spClient->m_Now += 2.0;
	m_spClient->LookVelocity_Step(0.05f);
	const std::vector<CQueuedCmd> l = m_spClient->TakeCmds();
	ASSERT_EQ(l.size(), 1u);
	// t = 1: yaw 20 x 1.0, pitch 20 x 0.5, as (0, -pitch x 32.768, yaw x 32.768).
	EXPECT_EQ(l[0].m_Kind, 2);
	// Two seconds have passed, but only one is used. Yaw 20 x 32.768 = 655.36 is cut to 655 =
	// 0x028F, and pitch -10 x 32.768 = -327.68 is cut to -327 = 0xFEB9.
	EXPECT_EQ(Hex(l[0].m_Data), "00 00 B9 FE 8F 02");
	// The time moves all the way to now, so the unused second is lost and does not turn up in the
	// next step.
	EXPECT_EQ(m_spClient->m_LastLookTime, m_spClient->m_Now);
}

TEST_F(QuorvelCommands, TogglesAndSettingsRunTheirConsoleLines)
{
	m_Env.m_lConsole.clear();
	Exec("togglepolyview");
	Exec("togglepolyview");
	Exec("nextbspmodelflags");
	Exec("nextbspmodelflags");
	Exec("nextbspmodelflags");
	Exec("showbriefing 1");
	Exec("showbriefing 0");
	std::vector<std::string> lRun;
	// The console writes a line starting with "Execute: " for what it runs; the nine characters
	// are cut off to leave the bare command.
	for (const std::string& s : m_Env.m_lConsole)
		if (s.compare(0, 9, "Execute: ") == 0)
			lRun.push_back(s.substr(9));
	EXPECT_EQ(lRun, (std::vector<std::string> {"xr_drawmode 1", "xr_drawmode 0", "wswitch 64", "wswitch 64", "wswitch 16",
						"wswitch 16", "pause 1", "pause 0"}));
	// Three calls bring the counter back to 0, so the cycle has three steps. They ran four
	// "wswitch" lines, each flag appearing twice.
	EXPECT_EQ(m_spClient->m_BSPFlagCounter, 0);

	Exec("hidegui");
	EXPECT_TRUE(m_spClient->Client_HideGUI());
	Exec("setsurvivalstart 42");
	EXPECT_EQ(m_spClient->m_SurvivalStart, 42);
}

TEST_F(QuorvelCommands, TheTogglesArePerClient)
{
	TPtr<CTestQuorvel> spSecond = NewClient(CWorld_Client::MODE_PRIMARY, 1, m_spClient.Get());
	spSecond->m_iGameObj = 2;
	// Both clients share the same game object, so the fade messages of both arrive in one list in
	// the order of the calls.
	spSecond->m_lspObjects[2] = m_spClient->m_lspObjects[2];
	m_spClient->Cmd_FadeScreen();
	spSecond->Cmd_FadeScreen();
	m_spClient->Cmd_FadeScreen();
	std::vector<int> lParams;
	for (const auto& s : CWObject_TestQuorvelStandIn::ms_lSeen)
		if (s.m_Msg == 298)
			lParams.push_back(s.m_Param0);
	// With one shared toggle the second call would already have given -5000. Here the second
	// client starts its own cycle with 5000, and only the first client's second call turns
	// negative.
	EXPECT_EQ(lParams, (std::vector<int> {5000, 5000, -5000}));
	m_spClient->Cmd_NextBSPModelFlags();
	EXPECT_EQ(m_spClient->m_BSPFlagCounter, 1);
	EXPECT_EQ(spSecond->m_BSPFlagCounter, 0);
	spSecond = nullptr;
}

TEST_F(QuorvelCommands, TheIdleHookSendsTheMovement)
{
	m_spClient->m_MoveForward = 0.5f;
	m_spClient->TakeCmds();
	// Called when no command is due; it must still send the movement held, here 0.5 x 256 = 128,
	// as 80 00.
	m_spClient->Net_SendNullCmd();
	const std::vector<CQueuedCmd> l = m_spClient->TakeCmds();
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Kind, 4);
	EXPECT_EQ(Hex(l[0].m_Data), "80 00 00 00 00 00");
}

TEST_F(QuorvelCommands, MovementPadAndLookVelocityRecords)
{
	// Each row starts with no movement input held and the buttons given.
	struct CCase
	{
		const char* m_pLine;
		uint32 m_Buttons;
		int m_Kind;
		const char* m_pPayload;
	};
	// Forward minus backward, left minus right and up minus down each make one 16-bit number.
	// Backward 1 is therefore -256 (00 FF), and backward -0.75 counts as forward: 192, or C0 00.
	// "releasepad" clears the pad bits 0x3C000 and leaves 5 of 0x3C005. Unlike "releaseall", it
	// sends its record even with nothing held.
	const CCase lCases[] = {
		{"movebackward 1", 0, 4, "00 FF 00 00 00 00"},
		{"moveright 0.5", 0, 4, "00 00 80 FF 00 00"},
		{"movedown 2", 0, 4, "00 00 00 00 00 FF"},
		{"movebackward -0.75", 0, 4, "C0 00 00 00 00 00"},
		{"releasepad", 0x3C005, 1, "05 00 00 00"},
		{"releasepad", 0, 1, "00 00 00 00"},
	};
	for (const CCase& c : lCases)
	{
		// The move commands keep their values until changed, so without this the rows would add up
		// in the combined records.
		for (fp32* p : {&m_spClient->m_StrafeLeft, &m_spClient->m_StrafeRight, &m_spClient->m_MoveForward,
				 &m_spClient->m_MoveBackward, &m_spClient->m_MoveLeft, &m_spClient->m_MoveRight, &m_spClient->m_MoveUp,
				 &m_spClient->m_MoveDown})
			*p = 0.0f;
		m_spClient->m_Buttons = c.m_Buttons;
		const std::vector<CQueuedCmd> l = Run(c.m_pLine);
		ASSERT_EQ(l.size(), 1u) << c.m_pLine;
		EXPECT_EQ(l[0].m_Kind, c.m_Kind) << c.m_pLine;
		EXPECT_EQ(Hex(l[0].m_Data), c.m_pPayload) << c.m_pLine;
	}
	EXPECT_EQ(m_spClient->m_Buttons, 0u);

	// A look-velocity command first steps the look with the old velocities, then sets
	// its pair.
	for (auto& v : m_spClient->m_LookVelocity)
		v[0] = v[1] = 0.0f;
	// Puts the last look far enough back that a step is due. All velocities are still zero, which
	// makes the record six zero bytes, but it is sent all the same.
	m_spClient->m_LastLookTime = m_spClient->m_Now - 2.0;
	std::vector<CQueuedCmd> l = Run("lookvelocity1 1.0, 0.5");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Kind, 2);
	EXPECT_EQ(Hex(l[0].m_Data), "00 00 00 00 00 00");
	EXPECT_EQ(m_spClient->m_LookVelocity[1][0], 1.0f);
	EXPECT_EQ(m_spClient->m_LookVelocity[1][1], 0.5f);
	// Half a second later: T = 10, yaw 10, pitch 5, as (0, -163.84, 327.68) truncated.
	m_spClient->m_Now += 0.5;
	l = Run("lookvelocity_x 0.25");
	ASSERT_EQ(l.size(), 1u);
	// The new 0.25 is not in this record, since the step comes first: 327 is 0x0147 and -163 is
	// 0xFF5D.
	EXPECT_EQ(Hex(l[0].m_Data), "00 00 5D FF 47 01");
	EXPECT_EQ(m_spClient->m_LookVelocity[0][0], 0.25f);
	// Right after a step nothing is sent, but the value is still taken.
	EXPECT_TRUE(Run("lookvelocity_y -0.5").empty());
	EXPECT_EQ(m_spClient->m_LookVelocity[0][1], -0.5f);
	struct CPairCase
	{
		const char* m_pLine;
		int m_iPair;
	};
	for (const CPairCase& c : {CPairCase {"lookvelocity0 0.125, 0.25", 0}, CPairCase {"lookvelocity2 2, -2", 2},
			 CPairCase {"lookvelocity3 -1, 1", 3}})
	{
		Run(c.m_pLine);
		EXPECT_NE(m_spClient->m_LookVelocity[c.m_iPair][0], 0.0f) << c.m_pLine;
		EXPECT_NE(m_spClient->m_LookVelocity[c.m_iPair][1], 0.0f) << c.m_pLine;
	}
	// Read only after all three lines have run, so these checks also show that setting one pair
	// leaves the others alone. Pair 0 had 0.25 and -0.5 from the single-axis commands and is
	// overwritten.
	EXPECT_EQ(m_spClient->m_LookVelocity[0][0], 0.125f);
	EXPECT_EQ(m_spClient->m_LookVelocity[0][1], 0.25f);
	EXPECT_EQ(m_spClient->m_LookVelocity[2][0], 2.0f);
	EXPECT_EQ(m_spClient->m_LookVelocity[2][1], -2.0f);
	EXPECT_EQ(m_spClient->m_LookVelocity[3][0], -1.0f);
	EXPECT_EQ(m_spClient->m_LookVelocity[3][1], 1.0f);
}

TEST_F(QuorvelCommands, TheCodedOperationsWithoutAConsoleNameAreGated)
{
	struct CCase
	{
		// These operations have no console line to run, so each row holds a direct call to the
		// client's method.
		std::function<void()> m_Call;
		const char* m_pName;
		int m_Kind;
		const char* m_pPayload;
		bool m_bGated;
	};
	const CCase lCases[] = {
		{[&] { m_spClient->Cmd_CodeJ(1, 258); }, "J", 0, "4A 01 02", true},
		{[&] { m_spClient->Cmd_CodeK(-1); }, "K", 0, "4B FF", true},
		{[&] { m_spClient->Cmd_CodeV(3, 4); }, "V", 0, "56 03 04", true},
		{[&] { m_spClient->Cmd_Kind23(); }, "kind 23", 23, "", false},
	};
	for (mint State : {mint(1), mint(3)})
	{
		CWObject_TestQuorvelStandIn::ms_lAnswers[135] = State;
		for (const CCase& c : lCases)
		{
			m_spClient->TakeCmds();
			c.m_Call();
			const std::vector<CQueuedCmd> l = m_spClient->TakeCmds();
			// In state 1 a gated operation must queue nothing, while the kind 23 command, which is
			// not gated, must be sent in both states.
			if (State != 3 && c.m_bGated)
			{
				EXPECT_TRUE(l.empty()) << c.m_pName;
				continue;
			}
			ASSERT_EQ(l.size(), 1u) << c.m_pName << " in state " << State;
			EXPECT_EQ(l[0].m_Kind, c.m_Kind) << c.m_pName;
			EXPECT_EQ(l[0].m_Size, int(l[0].m_Data.size())) << c.m_pName;
			EXPECT_EQ(Hex(l[0].m_Data), c.m_pPayload) << c.m_pName;
		}
	}
}

TEST_F(QuorvelCommands, MessageWindowCommandsOpenAndCloseTheWindow)
{
	struct CCase
	{
		const char* m_pLine;
		const char* m_pText;
		int m_bUse;
		fp32 m_Seconds; // 0: no timeout
	};
	// Only the last argument of "openmessagewnd" sets the time the window stays. The popup stays
	// for 10 seconds and the message for 5, although both are given 1.0. The row without a timeout
	// has to come last, because the close after the loop relies on it.
	const CCase lCases[] = {
		{"openmessagewnd \"Open the door\", 0, 3.0", "Open the door", 1, 3.0f},
		{"clntscrpopup \"Locked\", 1.0", "Locked", 0, 10.0f},
		{"clntscrmsg \"Far\", 1.0", "Far", 0, 5.0f},
		{"openmessagewnd \"Take\", 0, 0", "Take", 1, 0.0f},
	};
	for (const CCase& c : lCases)
	{
		Exec(c.m_pLine);
		EXPECT_STREQ(m_spClient->m_MessageText.Str(), c.m_pText) << c.m_pLine;
		EXPECT_EQ(m_spClient->m_bMessageUse, c.m_bUse) << c.m_pLine;
		EXPECT_TRUE(m_spClient->m_spMessageWindow) << c.m_pLine;
		// The client keeps the moment of closing as a game time, not as a duration; 0 means that
		// the window stays until it is closed.
		const fp32 Timeout = c.m_Seconds > 0.0f ? fp32(m_spClient->GetGameTime() + c.m_Seconds) : 0.0f;
		EXPECT_FLOAT_EQ(m_spClient->m_MessageTimeout, Timeout) << c.m_pLine;
	}
	// Without a timeout pending the close takes the window away at once.
	Exec("closemessagewnd");
	// The command closes at once only because the last row of the table left no timeout pending.
	EXPECT_EQ(m_spClient->m_MessageState, 0);
	EXPECT_FALSE(m_spClient->m_spMessageWindow);
	// Missing arguments are refused before anything opens.
	Exec("openmessagewnd \"Half\"");
	Exec("clntscrpopup");
	EXPECT_FALSE(m_spClient->m_spMessageWindow);
}

TEST_F(QuorvelCommands, ControlModeFadeSnapshotAndSilentSettings)
{
	// Provides the system object whose options registry receives the controller type.
	NGameTest::CProfileSystemScope System;
	CRegistry* pOpt = System.m_pSystem->m_spOptions;
	struct CCase
	{
		const char* m_pLine;
		int m_ControllerType;
	};
	// The rows depend on their order. Switching the developer control on stores type 3; switching
	// it off stores 0 and does not bring back the 2 from before.
	const CCase lCases[] = {{"setcontrolmode 2", 2}, {"toggledevcontrol", 3}, {"toggledevcontrol", 0}, {"setcontrolmode 7", 7}};
	for (const CCase& c : lCases)
	{
		m_Env.m_lConsole.clear();
		Exec(c.m_pLine);
		EXPECT_EQ(pOpt->GetValuei("CONTROLLER_TYPE", -1), c.m_ControllerType) << c.m_pLine;
		EXPECT_TRUE(ConsoleSaid("Execute: option_update")) << c.m_pLine;
	}
	EXPECT_FALSE(m_spClient->m_bDevControl);
	Exec("setcontrolmode");
	// A line without its argument must leave the stored type as the last row set it.
	EXPECT_EQ(pOpt->GetValuei("CONTROLLER_TYPE", -1), 7);

	// "fadescreen" toggles the game object's fade: 5000, then -5000.
	Exec("fadescreen");
	Exec("fadescreen");
	std::vector<int> lFades;
	for (const auto& s : CWObject_TestQuorvelStandIn::ms_lSeen)
		if (s.m_Msg == 298)
		{
			lFades.push_back(s.m_Param0);
			EXPECT_EQ(s.m_iObj, 2);
		}
	EXPECT_EQ(lFades, (std::vector<int> {5000, -5000}));

	// The environment-box snapshot starts at face 0 from the last camera.
	m_spClient->m_EnvBoxFace = -1;
	Exec("cl_envboxsnapshot");
	EXPECT_EQ(m_spClient->m_EnvBoxFace, 0);

	// The settings listings are accepted and do nothing.
	m_Env.m_lConsole.clear();
	for (const char* pLine : {"overlay_showsettings", "glow_showsettings"})
		EXPECT_TRUE(Run(pLine).empty()) << pLine;
	// Two lines were run, so at most one console line each is accepted, which leaves room for an
	// echo but not for a listing.
	EXPECT_TRUE(m_Env.m_lConsole.size() <= 2u) << ::testing::PrintToString(m_Env.m_lConsole);
	for (const std::string& s : m_Env.m_lConsole)
		EXPECT_EQ(s.find("ERROR"), std::string::npos) << s;
}

TEST_F(QuorvelCommands, TheGameMenuOpensOnlyWhileTheGameIsOn)
{
	// A refused name shows whether the engine client's handler ran.
	SetGameKey("GAMEMENU", "bad\"name");
	for (mint State : {mint(1), mint(5), mint(3)})
	{
		CWObject_TestQuorvelStandIn::ms_lAnswers[135] = State;
		m_Env.m_lConsole.clear();
		Exec("cl_opengamemenu");
		// The refusal can only be printed once the call has passed the gate, so it is expected in
		// state 3 and must be missing in states 1 and 5.
		EXPECT_EQ(ConsoleSaid("(CWorld_ClientCore::Con_OpenGameMenu) Refused game menu name from the server."), State == 3)
			<< "state " << State;
	}
}

// ---------------------------------------------------------------------------------
// The engine client's commands, as the game client registers them too
// ---------------------------------------------------------------------------------
TEST_F(QuorvelCommands, TheEngineClientsCodedCommandsAndTheirForcedForms)
{
	struct CCase
	{
		const char* m_pLine;
		// Null marks a line that must queue nothing, paused or not.
		const char* m_pPayload;
		bool m_bForced;
	};
	// Code and parameters go out as their low bytes.
	const CCase lCases[] = {
		{"cmd3 1, 258, -1", "01 02 FF", false},
		{"cmd4 7, 1, 2, 3", "07 01 02 03", false},
		{"pl_cmd4 7, 1, 2, 3", nullptr, false}, // the first player's control prefix is empty
		{"cmd_forced 9", "09", true},
		{"cmd2_forced 9, 4", "09 04", true},
		{"cmd3_forced 9, 4, 261", "09 04 05", true},
	};
	// The table runs twice. Paused, the plain commands are dropped, while the forced ones must
	// give the same records as before.
	for (bool bPaused : {false, true})
	{
		if (bPaused)
			m_spClient->m_Mode |= CWorld_Client::MODE_PAUSED;
		for (const CCase& c : lCases)
		{
			const std::vector<CQueuedCmd> l = Run(c.m_pLine);
			if (!c.m_pPayload || (bPaused && !c.m_bForced))
			{
				EXPECT_TRUE(l.empty()) << c.m_pLine << (bPaused ? " paused" : "");
				continue;
			}
			ASSERT_EQ(l.size(), 1u) << c.m_pLine << (bPaused ? " paused" : "");
			EXPECT_EQ(l[0].m_Kind, 0) << c.m_pLine;
			EXPECT_EQ(l[0].m_Size, int(l[0].m_Data.size())) << c.m_pLine;
			EXPECT_EQ(Hex(l[0].m_Data), c.m_pPayload) << c.m_pLine;
		}
	}
	// The pause would itself keep the queue empty, so it has to end before the lines with bad
	// arguments are tried.
	m_spClient->m_Mode &= ~CWorld_Client::MODE_PAUSED;
	// Too few arguments: the parser's error, nothing queued.
	for (const char* pLine : {"cmd3 1, 2", "cmd4 1", "cmd3_forced", "cmd2_forced 1", "cmd3 \"a\", 1, 2"})
	{
		NTestSupport::CLogCapture Log;
		m_Env.m_lConsole.clear();
		EXPECT_TRUE(Run(pLine).empty()) << pLine;
		bool bError = Log.HasPart("ERROR: ");
		// The parser's error may reach the log or the console, so both are searched and either is
		// enough.
		for (const std::string& s : m_Env.m_lConsole)
			bError |= s.find("ERROR: ") != std::string::npos;
		EXPECT_TRUE(bError) << pLine;
	}

	// The second local player's forms carry its control prefix and reach its queue.
	TPtr<CTestQuorvel> spSecond = NewClient(CWorld_Client::MODE_PRIMARY, 1, m_spClient.Get());
	for (const char* pName : {"pl2_cmd3", "pl2_cmd4", "pl2_cmd_forced", "pl2_cmd2_forced", "pl2_cmd3_forced", "cl2_say",
			 "cl2_say_team", "cl2_name", "cl2_team", "cl2_showobjphys", "cl2_showgraphs", "cl2_addvbskip", "cl_clearstats",
			 "cl_dumpstats"})
		EXPECT_TRUE(HasCommand(pName)) << pName;
	const std::vector<CQueuedCmd> l = Run("pl2_cmd3_forced 1, 2, 3", spSecond);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(Hex(l[0].m_Data), "01 02 03");
	EXPECT_TRUE(m_spClient->TakeCmds().empty());
	spSecond = nullptr;
}

TEST_F(QuorvelCommands, ChatAndClientVariablesGoToTheServerAsTheirMessages)
{
	struct CCase
	{
		const char* m_pLine;
		const char* m_pMessage; // type, size and data; null: nothing sent
	};
	// The second byte counts the data after it. For "hello" that is 2 bytes of team flag, 1 length
	// byte and 5 characters, 8 in all. For NAME with "Ann" it is 2 + (1 + 4) + (1 + 3) = 11, or
	// 0B. Empty texts and missing arguments must send nothing.
	const CCase lCases[] = {
		// [Say]: 16-bit team flag, then the text as a length byte and its characters.
		{"cl_say \"hello\"", "1A 08 00 00 05 68 65 6C 6C 6F"},
		{"cl_say_team \"go\"", "1A 05 01 00 02 67 6F"},
		{"cl_say \"\"", nullptr},
		{"cl_say_team \"\"", nullptr},
		// [ClientVar]: 16-bit 0, the name, the value.
		{"cl_name \"Ann\"", "17 0B 00 00 04 4E 41 4D 45 03 41 6E 6E"},
		{"cl_team \"red\"", "17 0B 00 00 04 54 45 41 4D 03 72 65 64"},
		{"cl_name", nullptr},
		{"cl_say", nullptr},
	};
	for (const CCase& c : lCases)
	{
		m_spClient->m_lSentBytes.clear();
		Exec(c.m_pLine);
		std::vector<std::string> lSent;
		for (const std::vector<uint8>& Msg : m_spClient->m_lSentBytes)
			lSent.push_back(Hex(Msg));
		if (c.m_pMessage)
		{
			EXPECT_EQ(lSent, std::vector<std::string> {c.m_pMessage}) << c.m_pLine;
		}
		else
		{
			EXPECT_TRUE(lSent.empty()) << c.m_pLine;
		}
	}
	// The client variables are kept in the client's own registry too.
	EXPECT_STREQ(m_spClient->GetUserRegistry()->GetValue("NAME", CStr()).Str(), "Ann");
	EXPECT_STREQ(m_spClient->GetUserRegistry()->GetValue("TEAM", CStr()).Str(), "red");

	// Texts at the limit of a message go out whole; one more character is refused with
	// a console line instead of arriving as an empty text.
	struct CLimitCase
	{
		std::string m_Line;
		int m_Size; // of the message sent; 0: none
		const char* m_pRefusal;
	};
	// The data of a message may have 248 bytes. Chat uses 3 of them for flag and length, which
	// leaves 245 characters. A variable with a four-letter name uses 2 + 5 + 1 = 8, which leaves
	// 240.
	const CLimitCase lLimits[] = {
		{"cl_say \"" + std::string(245, 'a') + "\"", 248, nullptr},
		{"cl_say_team \"" + std::string(246, 'a') + "\"", 0, "Say text too long."},
		{"cl_name \"" + std::string(240, 'n') + "\"", 248, nullptr},
		{"cl_name \"" + std::string(241, 'n') + "\"", 0, "Could not send client variable NAME."},
		{"cl_team \"" + std::string(241, 't') + "\"", 0, "Could not send client variable TEAM."},
	};
	for (const CLimitCase& c : lLimits)
	{
		m_spClient->m_lSentBytes.clear();
		m_Env.m_lConsole.clear();
		Exec(c.m_Line);
		if (c.m_Size)
		{
			ASSERT_EQ(m_spClient->m_lSentBytes.size(), 1u) << c.m_Line.substr(0, 12);
			// Byte 1 of a message is its data size. The failure text shows only the first 12
			// characters of these very long lines.
			EXPECT_EQ(int(m_spClient->m_lSentBytes[0][1]), c.m_Size) << c.m_Line.substr(0, 12);
		}
		else
		{
			EXPECT_TRUE(m_spClient->m_lSentBytes.empty()) << c.m_Line.substr(0, 12);
			EXPECT_TRUE(ConsoleSaid(c.m_pRefusal)) << c.m_Line.substr(0, 12);
		}
	}
	// A refused value must not reach the client's own registry either: NAME keeps the 240
	// characters that were sent, and TEAM keeps the "red" from the first table.
	EXPECT_EQ(std::string(m_spClient->GetUserRegistry()->GetValue("NAME", CStr()).Str()), std::string(240, 'n'));
	EXPECT_STREQ(m_spClient->GetUserRegistry()->GetValue("TEAM", CStr()).Str(), "red");
}

TEST_F(QuorvelCommands, TheEngineClientsDebugSettersAndStatistics)
{
	struct CCase
	{
		const char* m_pLine;
		int32* m_pValue;
		int32 m_Expected;
	};
	// The last row relies on the 2 set by the second one, so the order of the rows matters.
	const CCase lCases[] = {
		{"cl_showobjphys 3", &m_spClient->m_ShowObjPhys, 3},
		{"cl_showgraphs 2", &m_spClient->m_ShowGraphs, 2},
		{"cl_showobjphys 0", &m_spClient->m_ShowObjPhys, 0},
		{"cl_showgraphs", &m_spClient->m_ShowGraphs, 2}, // no argument: unchanged
	};
	for (const CCase& c : lCases)
	{
		Exec(c.m_pLine);
		EXPECT_EQ(*c.m_pValue, c.m_Expected) << c.m_pLine;
	}

	// The vertex-buffer skip count is the engine's variable 7; no engine, no change.
	ASSERT_FALSE(m_spClient->m_spEngine);
	Exec("cl_addvbskip 3");
	// Asking for the engine creates it. The skip count is still 0 afterwards, so the 3 given
	// earlier was dropped and not saved up for the new engine.
	CXR_Engine* pEngine = m_spClient->Render_GetEngine();
	ASSERT_TRUE(pEngine);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_VBSKIP), 0);
	// The values add up from row to row: 0 + 3 = 3, then 3 + 2 = 5. The -9 would lead to -4, but
	// the count stops at 0.
	const std::pair<const char*, int> lSkips[] = {{"cl_addvbskip 3", 3}, {"cl_addvbskip 2", 5}, {"cl_addvbskip -9", 0}};
	for (const auto& s : lSkips)
	{
		Exec(s.first);
		EXPECT_EQ(pEngine->GetVar(XR_ENGINE_VBSKIP), s.second) << s.first;
	}

	// Clearing and dumping the statistics.
	m_spClient->m_nStatTicks = 4;
	m_spClient->m_nStatRenders = 2;
	m_spClient->m_StatExecuteTime = 0.004;
	m_spClient->m_nMovePhysical = 7;
	Exec("cl_clearstats");
	EXPECT_EQ(m_spClient->m_nStatTicks, 0);
	EXPECT_EQ(m_spClient->m_nStatRenders, 0);
	EXPECT_EQ(m_spClient->m_StatExecuteTime, 0.0);
	EXPECT_EQ(m_spClient->m_nMovePhysical, 0);
	m_spClient->m_nStatTicks = 2;
	m_spClient->m_StatExecuteTime = 0.003;
	// Capturing starts just before the dump. The 0.003 s of execution are shown as 3.00 ms, and
	// over 2 ticks as 1.50 ms per tick.
	NTestSupport::CLogCapture Log;
	Exec("cl_dumpstats");
	EXPECT_TRUE(Log.m_spLog->Has(" CLIENT STATISTICS"));
	EXPECT_TRUE(Log.m_spLog->Has("Number of ticks:                   2"));
	EXPECT_TRUE(Log.m_spLog->Has("Execution:                        3.00 ms,     1.50 ms per tick"));
	// Dumping also clears the statistics, so the next dump starts a new period.
	EXPECT_EQ(m_spClient->m_nStatTicks, 0);
	EXPECT_EQ(m_spClient->m_StatExecuteTime, 0.0);
}

TEST_F(QuorvelCommands, OutOfRangeArgumentsSaturateAndDeepOrMissingTargetsAreSafe)
{
	CWObject_TestQuorvelStandIn::ms_lAnswers[135] = 3; // the game is on
	// Values beyond the integer range saturate before their low byte is taken.
	struct CCase
	{
		const char* m_pLine;
		const char* m_pPayload;
	};
	// The largest 32-bit integer ends in the byte FF and the smallest, 0x80000000, in 00, which is
	// where these payloads come from. In the last row x = -1 is pad right, 0x20000, and y = 1 is
	// pad up, 0x4000, together 0x24000.
	const CCase lCases[] = {
		{"freelook 100000000000.0, -100000000000.0", "46 FF 00"},
		{"freelook -9000000000.0, 9000000000.0", "46 00 FF"},
		{"toggletarget_dir 100000000000.0, -100000000000.0", "52 FF 00"},
		// The two pad directions not in the table of golden records.
		{"presspad -1, 1", "00 40 02 00"},
	};
	for (const CCase& c : lCases)
	{
		m_spClient->m_Buttons = 0;
		const std::vector<CQueuedCmd> l = Run(c.m_pLine);
		ASSERT_EQ(l.size(), 1u) << c.m_pLine;
		EXPECT_EQ(Hex(l[0].m_Data), c.m_pPayload) << c.m_pLine;
	}
	// The free-look steps keep a saturated axis as a stored value.
	EXPECT_EQ(Hex(Run("freelookright 100000000000.0")[0].m_Data), "46 FF 00");
	EXPECT_EQ(Hex(Run("freelookup 100000000000.0")[0].m_Data), "46 FF FF");
	// A stored axis that is not a number must go out as 0, since it has no integer value to
	// convert to.
	m_spClient->m_FreeLookYaw = std::numeric_limits<fp32>::quiet_NaN();
	EXPECT_EQ(Hex(Run("freelookup 0")[0].m_Data), "46 00 00");

	// A registry deeper than 64 levels is printed down to level 64 only.
	CRegistry* pRoot = m_spClient->Registry_GetRoot();
	// "DEEP" is level 1 below the root and the loop names the others after their level, so L64 is
	// the last one that may be printed.
	CRegistry* pNode = pRoot->CreateDir("DEEP");
	for (int i = 2; i <= 80; i++)
		pNode = pNode->CreateDir(CStr("L%d", i).Str());
	m_Env.m_lConsole.clear();
	Exec("cl_printrootreg");
	// Looks for the name with a blank before it and four after it, the form in which the listing
	// prints a key, so that only the whole name counts.
	auto Printed = [&](const char* _pName) {
		for (const std::string& s : m_Env.m_lConsole)
			if (s.find(std::string(" ") + _pName + "    ") != std::string::npos)
				return true;
		return false;
	};
	EXPECT_TRUE(Printed("L64"));
	EXPECT_FALSE(Printed("L65"));
	pRoot->DeleteKey("DEEP");

	// With a window open its tree goes to the log.
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	ASSERT_TRUE(m_spClient->m_spWindow);
	{
		NTestSupport::CLogCapture Log;
		m_Env.m_lConsole.clear();
		Exec("cl_dumpwnd");
		EXPECT_FALSE(ConsoleSaid("No current window system."));
		EXPECT_TRUE(Log.HasPart("ID 'Inventory'"));
		EXPECT_TRUE(Log.HasPart("ID 'CHARMODEL'"));
	}

	// A command kind travels as one byte: one that does not fit is refused, never
	// wrapped onto another command.
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_StringCmd(256, CStr("a")); }).first, "Invalid command kind 256: kinds are 0 to 255.");
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_StringCmd(-1, CStr("a")); }).first, "Invalid command kind -1: kinds are 0 to 255.");
	// Cut to one byte, 260 would become 4, the kind of the move commands, and the text would be
	// read as movement.
	EXPECT_TRUE(Run("cmdstr 260, \"abc\"").empty());
	const std::vector<CQueuedCmd> lKind = Run("cmdstr 255, \"abc\"");
	ASSERT_EQ(lKind.size(), 1u);
	EXPECT_EQ(lKind[0].m_Kind, 255);

	// Without a console a line is reported as a failure. (The console reports the
	// errors of a line itself, so a line that fails still counts as run.)
	EXPECT_TRUE(m_spClient->Client_ExecuteConsoleLine("hidegui"));
	// This pointer keeps the console alive while it is not registered, so the same object can be
	// put back at the end.
	TPtr<CReferenceCount> spCon = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE");
	ASSERT_TRUE(spCon);
	MRTC_GetObjectManager()->UnregisterObject(spCon, "SYSTEM.CONSOLE");
	EXPECT_FALSE(m_spClient->Client_ExecuteConsoleLine("hidegui"));
	// Registered again because the fixture's teardown still follows and may look for the console.
	MRTC_GetObjectManager()->RegisterObject(spCon, "SYSTEM.CONSOLE");
}
