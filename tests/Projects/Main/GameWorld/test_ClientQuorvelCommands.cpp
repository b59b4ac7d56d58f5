// The game client's console commands, key-bind constants and the control commands
// they queue, run as console lines on the fixture's console. The golden records were
// worked out by hand from the command encodings: kind, payload length, time stamp, the
// queue's number for the command, and the payload bytes.
#include "ClientQuorvelSupport.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"

using namespace NQuorvelTest;

namespace
{
class QuorvelCommands : public QuorvelClientTest
{
public:
	// Commands queued by the line, without the refresh's look and idle commands.
	std::vector<CQueuedCmd> Run(const std::string& _Line, TPtr<CTestQuorvel> _spClient = nullptr)
	{
		CTestQuorvel* pClient = _spClient ? _spClient.Get() : m_spClient.Get();
		pClient->TakeCmds();
		Exec(_Line);
		return pClient->TakeCmds();
	}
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
		m_spClient->m_Buttons = 0;
		const std::vector<CQueuedCmd> l = Run(std::string("press ") + _pName);
		if (l.size() != 1 || l[0].m_Kind != 1 || l[0].m_Size != 4)
			return -1;
		return int64(l[0].m_Data[0]) | (int64(l[0].m_Data[1]) << 8) | (int64(l[0].m_Data[2]) << 16) |
			   (int64(l[0].m_Data[3]) << 24);
	}
};
} // namespace

TEST_F(QuorvelCommands, TheSecondPlayersCommandsCarryItsPrefixesAndTheCheatsNone)
{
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
		EXPECT_EQ(Hex(l[0].m_Data), Hex({uint8(c.m_Value)})) << c.m_pName;
	}
}

TEST_F(QuorvelCommands, AClientWithAClientReferenceRegistersNoConstants)
{
	// A console of its own, so the first client's constants are not there.
	TPtr<CTestQuorvel> spFirst = new CTestQuorvel;
	spFirst->Create(0, m_spReg, nullptr, m_spMapData, nullptr, 0);
	CRenderEnv Env2(0, -1);
	TPtr<CTestQuorvel> spSecond = new CTestQuorvel;
	spSecond->Create(CWorld_Client::MODE_PRIMARY, m_spReg, nullptr, m_spMapData, spFirst.Get(), 1);
	spSecond->World_InitClientExecuteObjects();
	spSecond->World_Init(16, 0, CStr());
	spSecond->TakeCmds();
	Env2.m_spCon->ExecuteString("pl2_press 4");
	EXPECT_EQ(spSecond->TakeCmds().size(), 1u);
	RaisedOf([&] { Env2.m_spCon->ExecuteString("pl2_press button2"); });
	EXPECT_TRUE(spSecond->TakeCmds().empty());
	spSecond = nullptr;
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
		const char* m_pPayload;
	};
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
		m_spClient->m_Now += 0.1;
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
	EXPECT_EQ(Hex(Run("freelookright 255")[0].m_Data), "46 7F 00");
	EXPECT_EQ(Hex(Run("freelookdown 255")[0].m_Data), "46 7F 81");
	EXPECT_EQ(Hex(Run("freelookleft 100")[0].m_Data), "46 CF 81");
	EXPECT_EQ(Hex(Run("freelookup 100")[0].m_Data), "46 CF 31");
}

TEST_F(QuorvelCommands, ReleaseAllSendsOnlyWhatWasHeld)
{
	EXPECT_TRUE(Run("releaseall").empty());
	Run("press 6");
	std::vector<CQueuedCmd> l = Run("releaseall");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Kind, 1);
	EXPECT_EQ(Hex(l[0].m_Data), "00 00 00 00");
	Run("strafeleft 1");
	Run("moveforward 1");
	l = Run("releaseall");
	ASSERT_EQ(l.size(), 1u); // one move command, no strafe command
	EXPECT_EQ(l[0].m_Kind, 4);
	EXPECT_EQ(Hex(l[0].m_Data), "00 00 00 00 00 00");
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
	const CStr Long237(std::string(237, 'y').c_str());
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_DebugImpulse(Long237, 1); }).first, "Invalid string length.");
	// Within the limit but over the record's 32 bytes: the queue refuses it.
	const CStr Long33(std::string(33, 'z').c_str());
	EXPECT_NE(RaisedOf([&] { m_spClient->Con_StringCmd(12, Long33); }).first, "");
	const CStr Long29(std::string(29, 'z').c_str());
	EXPECT_NE(RaisedOf([&] { m_spClient->Con_DebugImpulse(Long29, 1); }).first, "");
	// 32 and 28 characters fit.
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_StringCmd(12, CStr(std::string(32, 'a').c_str())); }).first, "");
	EXPECT_EQ(RaisedOf([&] { m_spClient->Con_DebugImpulse(CStr(std::string(28, 'b').c_str()), 1); }).first, "");
	const std::vector<CQueuedCmd> l = m_spClient->TakeCmds();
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
	m_spClient->m_Mode |= CWorld_Client::MODE_PAUSED;
	EXPECT_TRUE(Run("press 1").empty());
	EXPECT_TRUE(Run("godmode 1").empty());
	const std::vector<CQueuedCmd> l = Run("exitlevel");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(Hex(l[0].m_Data), "5F");
}

TEST_F(QuorvelCommands, DeactivateCheatsSendsGodModeThenCheatSword)
{
	const std::vector<CQueuedCmd> l = Run("deactivatecheats");
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(Hex(l[0].m_Data), "5D 00");
	EXPECT_EQ(Hex(l[1].m_Data), "5C 00");
}

TEST_F(QuorvelCommands, TheRootRegistryIsPrintedWithItsIndents)
{
	CRegistry* pRoot = m_spClient->Registry_GetRoot();
	while (pRoot->GetNumChildren() > 0)
		pRoot->DeleteKey(0);
	pRoot->AddKey("A", CStr("1"));
	pRoot->GetChild(0)->AddKey("B", CStr("2"));
	m_Env.m_lConsole.clear();
	Exec("cl_printrootreg");
	const std::vector<std::string> lExpected = {
		"-       ", "-   {", "        A    1", "        {", "            B    2", "            {", "            }",
		"        }", "-   }",
	};
	std::vector<std::string> lGot;
	for (const std::string& s : m_Env.m_lConsole)
		if (s.find("cl_printrootreg") == std::string::npos)
			lGot.push_back(s);
	EXPECT_EQ(lGot, lExpected);
}

TEST_F(QuorvelCommands, LookStepsNeedTimeAndUseAtMostOneSecond)
{
	m_spClient->m_LookVelocity[0][0] = 1.0f;
	m_spClient->m_LookVelocity[1][1] = 0.5f;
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
	EXPECT_EQ(Hex(l[0].m_Data), "00 00 B9 FE 8F 02");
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
	for (const std::string& s : m_Env.m_lConsole)
		if (s.compare(0, 9, "Execute: ") == 0)
			lRun.push_back(s.substr(9));
	EXPECT_EQ(lRun, (std::vector<std::string> {"xr_drawmode 1", "xr_drawmode 0", "wswitch 64", "wswitch 64", "wswitch 16",
						"wswitch 16", "pause 1", "pause 0"}));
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
	spSecond->m_lspObjects[2] = m_spClient->m_lspObjects[2];
	m_spClient->Cmd_FadeScreen();
	spSecond->Cmd_FadeScreen();
	m_spClient->Cmd_FadeScreen();
	std::vector<int> lParams;
	for (const auto& s : CWObject_TestQuorvelStandIn::ms_lSeen)
		if (s.m_Msg == 298)
			lParams.push_back(s.m_Param0);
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
	m_spClient->Net_SendNullCmd();
	const std::vector<CQueuedCmd> l = m_spClient->TakeCmds();
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Kind, 4);
	EXPECT_EQ(Hex(l[0].m_Data), "80 00 00 00 00 00");
}
