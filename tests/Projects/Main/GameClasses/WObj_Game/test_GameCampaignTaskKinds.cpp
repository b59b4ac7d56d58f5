// The campaign's tasks of every kind: a new game that starts with a cutscene, a video
// or a script, a restart without its snapshot, a task without its node, an exit to a
// script that runs once, the lost registries, the world start's teams and loaded
// difficulty, the items a loaded game includes, and the client commands and checkpoint
// message of the campaign.
#include "CampaignSupport.h"
#include "RPGIncludeProbe.h"

#include "WControlFrame.h"
#include "WObj_RPG.h"
#include "Wrpg/WRPGCore.h"

#include "LogCapture.h"
#include "MRTC_ObjectManager.h"
#include "Mrtc.h"
#include "Raster/MImage.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContext.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NCampaignTest;

namespace
{
using NServerTest::Command;
} // namespace

TEST_F(Campaign, GameStartOfEveryKindRunsItsTask)
{
	const struct
	{
		const char* m_pKind;
		const char* m_pValue;
		const char* m_pTask;           // the task afterwards
		std::vector<std::string> m_lChanges;
		int m_State;
		const char* m_pWindowInput;
		std::vector<std::string> m_lNotes; // scripts run
		const char* m_pLine;           // a console line written, or null
	} lCases[] = {
		// A cutscene is a level in place: its settings, no world change.
		{"CUTSCENE", "cut01", "3 cut01", {}, QGAME_STATE_INITIAL, "", {}, nullptr},
		// A video opens its window in the world "Campaign".
		{"FMV", "intro", "4 intro", {"Campaign.xw 6"}, QGAME_STATE_BRIEFING, "fmv_default_window:intro.bik", {}, nullptr},
		// A script's node is the start key itself: its "SCRIPT" runs.
		{"SCRIPT", "note \"go\"", "5 GAME_START", {}, QGAME_STATE_INITIAL, "", {"note go"}, nullptr},
		// An unknown kind and a name no list holds start nothing.
		{"BOGUS", "x", "0 -", {}, QGAME_STATE_INITIAL, "", {}, "ERROR: Unknown Task type"},
		{"LEVEL", "level09", "0 -", {}, QGAME_STATE_INITIAL, "", {}, nullptr},
	};
	for (const auto& Case : lCases)
	{
		S()->AddClient(0);
		ASSERT_TRUE(Create());
		AddClientEntry();
		CRegistry* pStart = Server()->Find("GAMEFLOW\\GAME_START");
		pStart->Clear();
		pStart->SetThisKey("GAME_START", "");
		pStart->AddReg(Key(Case.m_pKind, Case.m_pValue));
		m_spRec->m_lRun.clear();
		EXPECT_EQ(m_pGame->InitNewGame(), 1) << Case.m_pKind;
		EXPECT_EQ(Task(), Case.m_pTask) << Case.m_pKind;
		EXPECT_EQ(m_spGame->m_lChanges, Case.m_lChanges) << Case.m_pKind;
		EXPECT_EQ(m_pGame->GetGameState(), Case.m_State) << Case.m_pKind;
		EXPECT_EQ(ClientValue("WINDOW_INPUT"), Case.m_pWindowInput) << Case.m_pKind;
		EXPECT_EQ(m_spRec->Named("note"), Case.m_lNotes) << Case.m_pKind;
		if (Case.m_pLine)
		{
			EXPECT_TRUE(m_Con.Has(Case.m_pLine)) << Case.m_pKind;
		}
		// The game type is that of a campaign whatever the task.
		EXPECT_EQ(m_pGame->m_iAnim1, 1) << Case.m_pKind;
		TearDown();
		SetUp();
	}
}

TEST_F(Campaign, RestartWithoutItsSnapshotStillReloadsTheLevel)
{
	const struct
	{
		const char* m_pRemove; // the key of the game registry removed, under "MAIN_GAME" or itself
		const char* m_pLine;
	} lCases[] = {
		{"MAIN_GAME\\LEVEL_START", "Couldn't find the level start key"},
		{"MAIN_GAME", "Couldn't find the current game key"},
	};
	for (const auto& Case : lCases)
	{
		S()->AddClient(0);
		ASSERT_TRUE(Create());
		ASSERT_EQ(m_pGame->InitNewGame(), 1);
		MainGame()->SetKey("KEPT", "1");
		if (strcmp(Case.m_pRemove, "MAIN_GAME") == 0)
			Game()->DeleteKey("MAIN_GAME");
		else
			MainGame()->DeleteKey("LEVEL_START");
		Server()->SetKey("GAMESTART_MAP_OVERRIDE", "restart_current");
		EXPECT_EQ(m_pGame->InitNewGame(), 1);
		EXPECT_TRUE(m_Con.Has(Case.m_pLine)) << Case.m_pRemove;
		EXPECT_EQ(Text(Server()->GetValue("GAMESTART_MAP_OVERRIDE")), "MAP_RESTARTED");
		// The progress is left as it was, and the level's world loads anew.
		if (MainGame())
		{
			EXPECT_EQ(Text(MainGame()->GetValue("KEPT")), "1");
		}
		EXPECT_EQ(m_spGame->m_lChanges, (std::vector<std::string>{"Level01.xw 6"})) << Case.m_pRemove;
		TearDown();
		SetUp();
	}
}

TEST_F(Campaign, OverrideOfAnotherWorldKeepsABriefingOrVideoTask)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	for (const int Type : {int(CWObject_QuorvelGame::TASK_BRIEFING), int(CWObject_QuorvelGame::TASK_VIDEO)})
	{
		m_pGame->m_iAnim1 = 0;
		m_pGame->m_Task.m_Type = Type;
		m_pGame->m_Task.m_spNode = Server()->Find("GAMEFLOW\\BRIEFINGS\\brief01");
		m_Con.m_lLines.clear();
		Server()->SetKey("GAMESTART_MAP_OVERRIDE", "Campaign");
		EXPECT_EQ(m_pGame->InitNewGame(), 1);
		EXPECT_EQ(m_pGame->m_iAnim1, 1) << Type;
		EXPECT_EQ(m_pGame->m_Task.m_Type, Type);
		EXPECT_FALSE(m_Con.Has("WARNING: No level key with map \"Campaign\" was found in GAMEFLOW")) << Type;
		EXPECT_TRUE(m_spGame->m_lChanges.empty());
	}
}

TEST_F(Campaign, TaskWithoutItsNodeDoesNothing)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	m_pGame->SetGameState(QGAME_STATE_GAMEON);
	for (int Type = CWObject_QuorvelGame::TASK_LEVEL; Type <= CWObject_QuorvelGame::TASK_SCRIPT; Type++)
	{
		m_pGame->m_bExiting = true;
		m_pGame->m_Task.m_Type = Type;
		m_pGame->m_Task.m_spNode = nullptr;
		m_spRec->m_lRun.clear();
		m_pGame->m_Task.Execute(false, false, false);
		EXPECT_FALSE(m_pGame->m_bExiting) << Type;
		EXPECT_TRUE(m_spGame->m_lChanges.empty()) << Type;
		EXPECT_TRUE(m_spRec->m_lRun.empty()) << Type;
		EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_GAMEON) << Type;
	}
	// A key without a task parses to none, and a task of no list has no node.
	EXPECT_EQ(m_pGame->ParseTaskKey(nullptr).m_Type, 0);
	EXPECT_EQ(m_pGame->m_Task.Parse(nullptr).m_Type, 0);
	CWObject_QuorvelGame::CParsedTask None;
	EXPECT_EQ(m_pGame->FindTaskNode(None, Server()), nullptr);
	// A task of no object runs nothing.
	CWObject_QuorvelGame::CTask Lost;
	Lost.m_Type = CWObject_QuorvelGame::TASK_LEVEL;
	Lost.m_spNode = Level("level02");
	Lost.Execute(false, false, false);
	EXPECT_TRUE(m_spGame->m_lChanges.empty());
}

TEST_F(Campaign, CutsceneTaskLoadsItsWorldButNeverAsARestart)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	m_pGame->m_Task.m_Type = CWObject_QuorvelGame::TASK_CUTSCENE;
	m_pGame->m_Task.m_spNode = Server()->Find("GAMEFLOW\\CUTSCENES\\cut01");
	m_pGame->m_Task.Execute(false, true, false);
	EXPECT_EQ(m_spGame->m_lChanges, (std::vector<std::string>{"CutMap.xw 2"}));
	EXPECT_EQ(Text(m_pGame->m_PlayerTemplate), "player_quorvel0");
}

TEST_F(Campaign, RefusedLevelChangeWithoutAClientRegistryIsReported)
{
	ASSERT_TRUE(Create());
	m_spGame->m_bAcceptChange = false;
	m_pGame->m_Task.m_Type = CWObject_QuorvelGame::TASK_LEVEL;
	m_pGame->m_Task.m_spNode = Level("level02");
	m_pGame->m_Task.Execute(false, false, false);
	EXPECT_EQ(m_spGame->m_lChanges, (std::vector<std::string>{"Level02.xw 2"}));
	EXPECT_TRUE(m_Con.Has("ERROR: (CWObject_QuorvelGame::SetMusicKey) No client reg found"));
	EXPECT_TRUE(m_Con.Has("ERROR: (CWObject_QuorvelGame::CTask::ExecuteLevel) Can't get clientreg"));
}

TEST_F(Campaign, ExitToAScriptRunsItOnceOnBlack)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	ASSERT_EQ(m_pGame->InitNewGame(), 1);
	Tick();
	CRegistry* pExit = Level("level01")->FindChild("EXIT");
	pExit->Clear();
	pExit->SetThisKey("EXIT", "");
	spCRegistry spTask = Key("TASK", "");
	spTask->AddReg(Key("SCRIPT", "note \"went\""));
	pExit->AddReg(spTask);
	m_spRec->m_lRun.clear();
	ASSERT_EQ(m_pGame->OnLevelExit(), 1);
	EXPECT_EQ(m_pGame->m_Task.m_Type, int(CWObject_QuorvelGame::TASK_SCRIPT));
	// Parsing the exit runs nothing yet; the script runs when the screen is black,
	// and only once though the state stays "level ended".
	EXPECT_TRUE(m_spRec->Named("note").empty());
	for (int i = 0; i < 60; i++)
		Tick();
	EXPECT_EQ(m_spRec->Named("note"), (std::vector<std::string>{"note went"}));
	EXPECT_EQ(m_pGame->GetGameState(), QGAME_STATE_LEVELENDED);
	EXPECT_FALSE(m_pGame->m_bMayContinue);
	// The level logic lets the chain go on: the script runs again.
	m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_MAYCONTINUE));
	Tick();
	EXPECT_EQ(m_spRec->Named("note").size(), 2u);
}

TEST_F(Campaign, LostRegistriesAreReported)
{
	m_spGame->m_bNoGameReg = true;
	m_spGame->m_bNoServerReg = true;
	ASSERT_TRUE(Create());
	EXPECT_TRUE(m_Con.Has("FATAL ERROR: (CWObject_QuorvelGame::OnMessage_CloseWorld) No gamereg"));
	EXPECT_TRUE(m_Con.Has("FATAL ERROR: (CWObject_QuorvelGame::InitNewGame) No server registry"));
	m_Con.m_lLines.clear();
	EXPECT_EQ(m_pGame->InitNewGame(), 0);
	EXPECT_TRUE(m_Con.Has("FATAL ERROR: (CWObject_QuorvelGame::InitNewGame) No server registry"));
	EXPECT_EQ(m_pGame->m_Task.m_Type, 0);
	EXPECT_EQ(m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_GETDIFFICULTY)), 1);
	// The class-include handler includes nothing without the game registry.
	MRTC_RuntimeClass_WObject* pRec = MRTC_RuntimeClass_WObject::FromRuntimeClass(
		MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass("CWObject_QuorvelGame"));
	ASSERT_TRUE(pRec);
	m_Con.m_lLines.clear();
	pRec->m_pfnOnIncludeClass(S()->GetMapData(), S());
	EXPECT_TRUE(m_Con.Has("The game registry is strange"));
}

TEST_F(Campaign, LoadedGameIncludesTheTemplatesOfItsItems)
{
	// The templates go where the server reads them; the refresh takes the server
	// registry anew, so the flow goes back in.
	CRegistry* pTemplates = m_spReg->CreateDir("SERVER\\RPGTEMPLATES");
	for (const char* pName : {"Relic", "Potion", "Unused"})
	{
		pTemplates->AddKey(pName, "");
		pTemplates->FindChild(pName)->AddKey("RPGCLASS", "IncludeProbe");
		pTemplates->FindChild(pName)->AddKey("TAG", pName);
	}
	m_spGame->Registry_Refresh();
	Server()->SetKey(SampleGameFlow());
	// The progress carries two items; creation keeps the progress's children.
	CRegistry* pItems = Game()->CreateDir("MAIN_GAME")->CreateDir("ITEMS");
	pItems->AddKey("Relic", "");
	pItems->AddKey("Potion", "");
	ASSERT_TRUE(Create());
	ASSERT_TRUE(MainGame()->FindChild("ITEMS"));
	EXPECT_EQ(MainGame()->FindChild("ITEMS")->GetNumChildren(), 2);
	EXPECT_TRUE(MainGame()->FindChild("LEVEL_START"));
	// The game registry names a save to load.
	Game()->SetKey("LOADING", "slot1");
	CRPG_Object_IncludeProbe::ms_lIncluded.clear();
	m_pGame->OnFinishEvalKeys();
	EXPECT_EQ(m_spGame->m_lLoads, (std::vector<std::string>{"slot1"}));
	EXPECT_EQ(CRPG_Object_IncludeProbe::ms_lIncluded, (std::vector<std::string>{"Relic", "Potion"}));
	EXPECT_EQ(Text(Game()->GetValue("LOADING")), "");

	// The class-include handler takes the same items.
	for (int i = 0; i < pTemplates->GetNumChildren(); i++)
		pTemplates->GetChild(i)->SetThisKeyi(0); // not included yet
	CRPG_Object_IncludeProbe::ms_lIncluded.clear();
	MRTC_RuntimeClass_WObject* pRec = MRTC_RuntimeClass_WObject::FromRuntimeClass(
		MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass("CWObject_QuorvelGame"));
	ASSERT_TRUE(pRec);
	pRec->m_pfnOnIncludeClass(S()->GetMapData(), S());
	EXPECT_EQ(CRPG_Object_IncludeProbe::ms_lIncluded, (std::vector<std::string>{"Relic", "Potion"}));
}

TEST_F(Campaign, WorldStartMakesTheTeamsAndTakesTheLoadedDifficulty)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	m_pGame->m_DefaultTeams.push_back("Info_Player_Start");
	m_pGame->m_DefaultTeams.push_back("Info_Player_Start");
	const struct
	{
		const char* m_pWorld;
		int m_Difficulty;    // the game registry's afterwards
		int m_LoadedAfter;
	} lCases[] = {
		{"Campaign", 1, 2}, // no level: the loaded difficulty waits
		{"Level02", 2, -1},
	};
	for (const auto& Case : lCases)
	{
		m_spGame->m_WorldName = Case.m_pWorld;
		Game()->SetKeyi("GAME_DIFFICULTY", 1);
		m_pGame->m_LoadedDifficulty = 2;
		m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_INITWORLD));
		EXPECT_EQ(Game()->GetValuei("GAME_DIFFICULTY"), Case.m_Difficulty) << Case.m_pWorld;
		EXPECT_EQ(m_pGame->m_LoadedDifficulty, Case.m_LoadedAfter) << Case.m_pWorld;
	}
	// Each world start made the two teams at the origin.
	CWS_SelectionScope Sel(S());
	S()->Selection_AddClass(Sel.m_iSel, "Info_Player_Start");
	const uint16* piObj = nullptr;
	const int nStarts = S()->Selection_Get(Sel.m_iSel, &piObj);
	EXPECT_EQ(nStarts, 4);
	for (int i = 0; i < nStarts; i++)
		EXPECT_EQ(S()->Object_GetPosition(piObj[i]), CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Task(), "1 level02");
}

TEST_F(Campaign, ClientCommandsAndTheCheckpointByAddress)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	CQuorvelChar* pChar = AddClientEntry();
	// No entry, or a size past the data block: refused.
	EXPECT_FALSE(m_pGame->OnClientCommand(nullptr, Command(23, "")));
	CCmd Bad = Command(23, "");
	Bad.m_Size = uint8(CCmd::MAX_DATA + 1);
	EXPECT_FALSE(m_pGame->OnClientCommand(pChar, Bad));
	// Leaving the level with no campaign task goes back to the menu.
	m_spRec->m_lRun.clear();
	EXPECT_TRUE(m_pGame->OnClientCommand(pChar, Command(23, "")));
	EXPECT_EQ(m_spRec->m_lRun, (std::vector<std::string>{"disconnect", "cg_menu menu"}));

	// A checkpoint whose name comes as an address.
	m_pGame->m_MapName = "Level01";
	CWObject_Message Msg(OBJMSG_QGAME_CHECKPOINT, 0, 0);
	Msg.m_pParam0 = const_cast<char*>("bridge");
	EXPECT_EQ(m_pGame->OnMessage(Msg), 1);
	EXPECT_EQ(Text(m_pGame->m_StartPos), "bridge");
	EXPECT_EQ(Text(MainGame()->GetValue("STARTPOS")), "bridge");
}

TEST_F(Campaign, HeldEntryKeepsItsCharactersPlace)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	S()->Object_Create_3("Info_Player_Start", NServerTest::At(100, 0, 0));
	CQuorvelChar* pChar = AddClientEntry();
	pChar->m_iPlayer = S()->Player_Create();
	const int iObj = S()->Object_Create_3("RPG", NServerTest::At(40, 50, 60));
	S()->Player_SetObject(pChar->m_iPlayer, iObj);
	pChar->m_Flags = CQuorvelChar::FLAGS_HOLD;
	EXPECT_EQ(m_pGame->GetSpawnPosition(pChar, 0).GetRow(3), CVec3Dfp32(40, 50, 60));
	// Not held: a start, raised.
	pChar->m_Flags = 0;
	EXPECT_EQ(m_pGame->GetSpawnPosition(pChar, 0).GetRow(3), CVec3Dfp32(100, 0, 1));
}

TEST_F(Campaign, LoadingPictureIsTheTextureNamedLikeTheWorld)
{
	ASSERT_TRUE(Create());
	NTestSupport::CPutAside Aside("SYSTEM.TEXTURECONTEXT");
	// Without a texture context there is no picture.
	EXPECT_EQ(m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_LOADINGTEXTURE)), 0);

	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spTC.Get()), "SYSTEM.TEXTURECONTEXT");
	{
		spCTextureContainer_Plain spTextures = new CTextureContainer_Plain;
		for (const char* pName : {"DEFAULT", "LEVEL01"})
		{
			spCImage spImage = new CImage;
			spImage->Create(8, 8, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
			spTextures->AddTexture(spImage, CTC_TextureProperties(), 1, pName);
		}
		const int Default = spTC->GetTextureID("DEFAULT");
		const int Level = spTC->GetTextureID("LEVEL01");
		ASSERT_GT(Default, 0);
		ASSERT_GT(Level, 0);
		const struct
		{
			const char* m_pWorld;
			int m_ID;
		} lCases[] = {
			{"Level01", Level},
			{"Level02", Default}, // no texture of its own
			{"", Default},        // no world yet
		};
		for (const auto& Case : lCases)
		{
			m_pGame->m_MapName = Case.m_pWorld;
			EXPECT_EQ(m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_LOADINGTEXTURE)), Case.m_ID) << Case.m_pWorld;
		}
	}
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.TEXTURECONTEXT");
}
