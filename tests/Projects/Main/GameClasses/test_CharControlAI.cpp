// The character's hold on its AI: the script-only switch of a player's refresh, the
// script release of the RPG windows, the bot and AI debug commands of code 120, and a
// controlled character running its controller's orders.
#include "CharTestSupport.h"

#include "WBlockNav.h"
#include "WControlFrame.h"
#include "WObj_AI/AICore.h"
#include "WObj_AI/AI_WorldContext.h"
#include "Wrpg/WRPGChar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A block navigation that records the searches asked of it; Search_Create answers
// m_iNext (0: none free).
class CSearchLog : public CWorld_BlockNav_Impl
{
public:
	int m_iNext = 3;
	std::vector<CWBN_SearchParams> m_lParams;
	std::vector<std::string> m_lCalls;
	int Search_Create(const CWBN_SearchParams* _pParams, int _Owner) override
	{
		m_lParams.push_back(*_pParams);
		m_lCalls.push_back("create " + std::to_string(_Owner));
		return m_iNext;
	}
	int Search_Execute(int _iSearch, int* _pBudget, int _Limit, int) override
	{
		m_lCalls.push_back("execute " + std::to_string(_iSearch) + " " + std::to_string(*_pBudget) + " " +
			std::to_string(_Limit));
		return 0;
	}
	void Search_Release(int _iSearch, int _Owner) override
	{
		m_lCalls.push_back("release " + std::to_string(_iSearch) + " " + std::to_string(_Owner));
	}
};

class CharControlAI : public NCharTest::CharWorld
{
public:
	CWObject_Character* Player()
	{
		Server()->AddPlayer(0, 3);
		CWObject_Character* pChar = NewChar();
		CD(pChar)->m_iPlayer = 0;
		pChar->m_spRPGObject = CRPG_Object::CreateObject("Char", m_spServer);
		return pChar;
	}
	static CWO_Character_ClientData* CD(CWObject_Character* _pChar) { return CWObject_Character::GetClientData(_pChar); }
	void Cheats(int _On) { m_spServer->Registry_GetServer()->SetKeyi("CHEATS", _On); }
	std::vector<std::string> Code(CWObject_Character* _pChar, int _Code, int _p0 = 0, int _p1 = 0)
	{
		CCmd Cmd;
		Cmd.Create_Cmd2(_Code, _p0, _p1, 0);
		CControlFrame F;
		F.AddCmd(Cmd);
		int Pos = 0;
		return ConsoleOf([&] { _pChar->Char_ProcessControl(F, Pos); });
	}
};
} // namespace

TEST_F(CharControlAI, PlayersAIFollowsTheScriptsHoldOnInput)
{
	CWObject_Character* pChar = Player();
	ASSERT_TRUE(pChar->m_spAI);
	// The test character has no health to live on: the role-playing step would kill it.
	m_spServer->Registry_GetServer()->SetKeyi("CHAR_MECHANICS", 0);
	// The AI's first refresh takes the game's script-only setting: past it before the cases.
	pChar->OnRefresh_ServerOnly();
	const struct
	{
		int m_WorldScriptOnly, m_Stealer;
		uint8 m_Before, m_After;
	} lCases[] = {
		{0, 7, 0, 1},  // a script steals the input: script-only
		{0, -1, 1, 0}, // released
		{1, -1, 1, 1}, // the whole world is script-only: left alone
		{1, 7, 0, 0},
	};
	for (const auto& Case : lCases)
	{
		m_spServer->Registry_GetServer()->SetKeyi("AI_SCRIPTONLY", Case.m_WorldScriptOnly);
		CD(pChar)->m_iInputStealer = int16(Case.m_Stealer);
		pChar->m_spAI->m_bScriptOnly = Case.m_Before;
		pChar->OnRefresh_ServerOnly();
		EXPECT_EQ(pChar->m_spAI->m_bScriptOnly, Case.m_After) << Case.m_WorldScriptOnly << " " << Case.m_Stealer;
	}
	// A character without a player is not switched.
	CWObject_Character* pBot = NewChar();
	ASSERT_TRUE(pBot->m_spAI);
	m_spServer->Registry_GetServer()->SetKeyi("AI_SCRIPTONLY", 0);
	CD(pBot)->m_iInputStealer = 7;
	pBot->OnRefresh_ServerOnly();
	EXPECT_EQ(pBot->m_spAI->m_bScriptOnly, 0);
}

TEST_F(CharControlAI, ClosingTheRPGWindowReleasesTheScriptHold)
{
	CWObject_Character* pChar = Player();
	ASSERT_TRUE(pChar->m_spAI);
	pChar->m_spAI->SetScriptOnly();
	Code(pChar, 72, 0, 1); // opening keeps it
	EXPECT_EQ(pChar->m_spAI->m_bScriptOnly, 1);
	Code(pChar, 72, 0, 0);
	EXPECT_EQ(pChar->m_spAI->m_bScriptOnly, 0);
	EXPECT_EQ(pChar->m_bRPGWindow, 0);
}

TEST_F(CharControlAI, BotDebugCommandsNeedCheats)
{
	CWObject_Character* pChar = Player();
	CWObject_Character* pBot = NewChar();
	pBot->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	pChar->m_liFollowers.Add(pBot->m_iObject);
	for (int Sub : {100, 101, 102, 103, 106, 7})
		EXPECT_TRUE(Code(pChar, 120, Sub, 3).empty()) << Sub;
	EXPECT_EQ(pBot->m_OrderMask, 0u);
	EXPECT_TRUE(Server()->m_lNetMsgs.empty());
}

TEST_F(CharControlAI, BotDebugCommands)
{
	Cheats(1);
	CWObject_Character* pChar = Player();
	CWObject_Character* pA = NewChar();
	CWObject_Character* pB = NewChar();
	pChar->m_liFollowers.Add(pA->m_iObject);
	pChar->m_liFollowers.Add(pB->m_iObject);
	// Characters as spawning marks them.
	pA->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	pB->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;

	// Orders to every follower: order n sets bit n - 1, order 0 clears.
	Code(pChar, 120, 102, 3);
	Code(pChar, 120, 102, 1);
	EXPECT_EQ(pA->m_OrderMask, 0x5u);
	EXPECT_EQ(pB->m_OrderMask, 0x5u);
	Code(pChar, 120, 102, 0);
	EXPECT_EQ(pA->m_OrderMask, 0u);

	// Nothing in view: the path test says so; 100 tells the clients first.
	EXPECT_EQ(Code(pChar, 120, 101), (std::vector<std::string>{"PathTest...", "NoHit"}));
	EXPECT_TRUE(Server()->m_lNetMsgs.empty());
	EXPECT_EQ(Code(pChar, 120, 100), (std::vector<std::string>{"PathTest...", "NoHit"}));
	ASSERT_EQ(Server()->m_lNetMsgs.size(), 1u);
	EXPECT_EQ(Server()->m_lNetMsgs[0].m_Type, 0x20);
	EXPECT_EQ(Server()->m_lNetMsgs[0].m_iObj, pChar->m_iObject);
	// Without an aimed point the followers keep their destination.
	pA->m_spAI->m_Destination = CVec3Dfp32(1, 2, 3);
	Code(pChar, 120, 106);
	Code(pChar, 120, 103);
	EXPECT_EQ(pA->m_spAI->m_Destination, CVec3Dfp32(1, 2, 3));

	// Any other command is the AI's debug mode.
	Code(pChar, 120, 7);
	ASSERT_TRUE(CAI_WorldContext::Get(m_spServer));
	EXPECT_EQ(CAI_WorldContext::Get(m_spServer)->m_DebugMode, 7);
}

TEST_F(CharControlAI, AControlledCharacterRunsItsOrdersOnce)
{
	CWObject_Character* pLeader = NewChar();
	CWObject_Character* pBot = NewChar();
	pBot->m_iController = pLeader->m_iObject;
	pBot->m_OrderMask = 0x1;
	pBot->OnPumpControl();
	EXPECT_EQ(pBot->m_OrderMask, 0u);
	EXPECT_EQ(pBot->m_iController, pLeader->m_iObject);
	// A controller that is gone ends the control.
	pBot->m_iController = 60;
	pBot->m_OrderMask = 0x1;
	pBot->OnPumpControl();
	EXPECT_EQ(pBot->m_iController, 0);
	EXPECT_EQ(pBot->m_OrderMask, 0u);
}

// A wall 300 units ahead of the player's eyes: the path test reports the hit point and
// marks it, but the world has no block navigation to search; going to the point and
// moving the AI destination there reach every follower that is a character with an AI.
TEST_F(CharControlAI, AimedPointSendsTheFollowersThere)
{
	Cheats(1);
	CWObject_Character* pChar = Player();
	CWObject_Character* pA = NewChar();
	pA->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	CWObject* pThing = NewObject("TestThing"); // a follower that is no character
	pChar->m_liFollowers.Add(pThing->m_iObject);
	pChar->m_liFollowers.Add(pA->m_iObject);
	ASSERT_TRUE(pA->m_spAI);
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_spServer->Object_SetPosition_2(pChar->m_iObject, Mat, false);
	Mat.SetRow(3, CVec3Dfp32(0.0f, 600.0f, 0.0f));
	m_spServer->Object_SetPosition_2(pA->m_iObject, Mat, false);
	CWObject* pWall = NewObject("TestThing");
	pWall->m_PhysState =
		CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(10.0f, 100.0f, 400.0f), OBJECT_FLAGS_WORLD, 0, 0);
	Mat.SetRow(3, CVec3Dfp32(310.0f, 0.0f, 0.0f));
	m_spServer->Object_SetPosition_2(pWall->m_iObject, Mat, false);

	const fp32 EyeZ = fp32(CD(pChar)->m_PhysHeight.Get());
	const CVec3Dfp32 Hit(300.0f, 0.0f, EyeZ);
	CVec3Dfp32 Point;
	ASSERT_TRUE(pChar->Char_GetAimedPoint(Point));
	EXPECT_NEAR(Point.x, Hit.x, 0.01f);
	EXPECT_NEAR(Point.y, Hit.y, 0.01f);
	EXPECT_NEAR(Point.z, Hit.z, 0.01f);

	const int nObjects = int(Server()->m_lspObjects.size());
	EXPECT_EQ(Code(pChar, 120, 101), (std::vector<std::string>{"PathTest...", std::string("Hit ") + Point.GetString().Str(),
										 "Could not create search instance."}));
	// The mark at the hit point.
	bool bMarked = false;
	for (size_t i = size_t(nObjects); i < Server()->m_lspObjects.size(); i++)
		if (CWObject* pObj = Server()->m_lspObjects[i])
			bMarked |= (pObj->m_Pos.GetRow(3) - Point).Length() < 0.01f;
	EXPECT_TRUE(bMarked);

	// With block navigation the search runs from the character to the point with a
	// 4096-node budget, for a box 16 wide and 64 high, and is given back.
	CSearchLog Nav;
	Server()->m_pBlockNav = &Nav;
	const int iChar = int(pChar->m_iObject);
	EXPECT_EQ(Code(pChar, 120, 101),
		(std::vector<std::string>{"PathTest...", std::string("Hit ") + Point.GetString().Str()}));
	EXPECT_EQ(Nav.m_lCalls, (std::vector<std::string>{"create " + std::to_string(iChar), "execute 3 4096 4096",
								"release 3 " + std::to_string(iChar)}));
	ASSERT_EQ(Nav.m_lParams.size(), 1u);
	EXPECT_EQ(Nav.m_lParams[0].m_SrcPos, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Nav.m_lParams[0].m_DstPos, Point);
	EXPECT_EQ(Nav.m_lParams[0].m_WidthX, 16);
	EXPECT_EQ(Nav.m_lParams[0].m_WidthY, 16);
	EXPECT_EQ(Nav.m_lParams[0].m_Height, 64);
	EXPECT_EQ(Nav.m_lParams[0].m_StandHeight, 64);
	// No free search: said so, nothing run.
	Nav.m_iNext = 0;
	Nav.m_lCalls.clear();
	EXPECT_EQ(Code(pChar, 120, 101).back(), "Could not create search instance.");
	EXPECT_EQ(Nav.m_lCalls, (std::vector<std::string>{"create " + std::to_string(iChar)}));
	Server()->m_pBlockNav = nullptr;

	Code(pChar, 120, 103);
	EXPECT_EQ(pA->m_spAI->m_Script.m_aActions[CAI_ScriptHandler::SLOT_MOVE], int(CAI_ScriptHandler::ACTION_VECTORMOVE));
	EXPECT_EQ(pA->m_spAI->m_Script.m_MovePos, Point);
	pA->m_spAI->m_Destination = CVec3Dfp32(1, 2, 3);
	Code(pChar, 120, 106);
	EXPECT_EQ(pA->m_spAI->m_Destination, Point);
}

namespace
{
// An AI that notes each refresh, passive (1) or active (0), does nothing else, and
// offers a frame with one turn about the second axis.
class CRefreshLog : public CAI_Core
{
public:
	std::vector<int> m_lRefreshes;
	CControlFrame m_Frame;
	CRefreshLog()
	{
		CCmd Turn;
		Turn.Create_Cmd2(70, 0, 100, 0);
		m_Frame.AddCmd(Turn);
	}
	void OnRefresh(bool _bPassive) override { m_lRefreshes.push_back(_bPassive ? 1 : 0); }
	CControlFrame* GetControlFrame() override { return &m_Frame; }
};
} // namespace

// Who drives the character decides how its AI is refreshed in a tick and whose frame
// runs: a connected player's own (the AI refreshed passively); the AI's frame, the AI
// refreshed actively, for a bot, a player under AI control or a player whose client
// is gone; a living controller's orders (passively) for a controlled bot.
TEST_F(CharControlAI, TheAIIsRefreshedPassivelyWhileAnotherDrives)
{
	struct
	{
		const char* m_pName;
		bool m_bPlayer;
		int m_iClient; // -1: none
		bool m_bAIControl, m_bController;
		int m_Passive;
		bool m_bPlayerFrame, m_bAIFrame;
	} lCases[] = {
		{"connected player", true, 3, false, false, 1, true, false},
		{"the host's player on client 0", true, 0, false, false, 1, true, false},
		{"player without a client", true, -1, false, false, 0, false, true},
		{"player under AI control", true, 3, true, false, 0, false, true},
		{"bot", false, -1, false, false, 0, false, true},
		{"controlled bot", false, -1, false, true, 1, false, false},
	};
	for (const auto& Case : lCases)
	{
		Server()->m_lspPlayers.clear();
		Server()->m_liClients.clear();
		CWObject_Character* pChar = NewChar();
		CWObject_Character* pLeader = NewChar();
		if (Case.m_bPlayer)
		{
			Server()->AddPlayer(0, Case.m_iClient);
			CD(pChar)->m_iPlayer = 0;
			// A turn about the first axis in the player's frame.
			CCmd Turn;
			Turn.Create_Cmd2(70, 100, 0, 0);
			Server()->Player_Get(0)->m_ControlFrame.AddCmd(Turn);
		}
		pChar->m_bAIControl = Case.m_bAIControl ? 1 : 0;
		pChar->m_iController = Case.m_bController ? pLeader->m_iObject : 0;
		TPtr<CRefreshLog> spAI = new CRefreshLog;
		pChar->m_spAI = spAI.Get();
		CD(pChar)->m_Camera.m_FreeLookInput = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		EXPECT_TRUE(pChar->OnPumpControl()) << Case.m_pName;
		EXPECT_EQ(spAI->m_lRefreshes, std::vector<int> {Case.m_Passive}) << Case.m_pName;
		const CVec3Dfp32 Turn = CD(pChar)->m_Camera.m_FreeLookInput;
		EXPECT_EQ(Turn.k[0] != 0.0f, Case.m_bPlayerFrame) << Case.m_pName;
		EXPECT_EQ(Turn.k[1] != 0.0f, Case.m_bAIFrame) << Case.m_pName;
		pChar->m_spAI = nullptr;
	}
}
