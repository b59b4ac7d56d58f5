// The control codes of the RPG windows, god mode, the inventory requests, the gore
// message, the anim-graph debug flags and the bots' release.
#include "CharMsgTestSupport.h"
#include "CharTestSupport.h"

#include "Misc/MConsole.h"
#include "TestSystem.h"
#include "WControlFrame.h"
#include "Wrpg/WRPGChar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The "clntscrmsg" lines the local console is asked to show, as "text|seconds".
class CScreenMessageRecorder : public CConsoleClient
{
public:
	std::vector<std::string> m_lShown;
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("clntscrmsg<str_expr>,<f_expr>", &CScreenMessageRecorder::Show, eCallType_Args, 0);
	}
	void Show(const CScriptArgs& _Args, NumStrValue&)
	{
		char Buf[32];
		snprintf(Buf, sizeof(Buf), "%.1f", _Args.GetFloat(1));
		m_lShown.push_back(std::string(_Args.GetStr(0).Str()) + "|" + Buf);
	}
};

class CharControlCodes : public NCharTest::CharWorld
{
public:
	// A connected player's character with its RPG character.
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
	// The texts of the window messages (0x82) the game mode got.
	std::vector<std::string> Windows()
	{
		std::vector<std::string> l;
		for (const CWObject_Message& Msg : NCharTest::GameMessages())
			if (Msg.m_Msg == 0x82)
				l.push_back(Msg.m_pParam0 ? static_cast<const char*>(Msg.m_pParam0) : "(null)");
		return l;
	}
};
} // namespace

TEST_F(CharControlCodes, RPGWindows)
{
	CWObject_Character* pChar = Player();
	struct
	{
		int m_p0, m_p1;
		const char* m_pWindow;
		bool m_bOpen;
	} lCases[] = {
		{0, 1, "inventory", true}, {1, 1, "gamestatus", true}, {7, 1, "control_info", true},
		{1, 2, "inventory", true}, {0, 2, "gamestatus", true}, {4, 0, "", false},
	};
	for (const auto& Case : lCases)
	{
		NCharTest::GameMessages().clear();
		EXPECT_TRUE(Code(pChar, 72, Case.m_p0, Case.m_p1).empty());
		EXPECT_EQ(Windows(), std::vector<std::string> {Case.m_pWindow}) << Case.m_p0 << " " << Case.m_p1;
		// The text travels as the data too, with its terminating zero.
		for (const CWObject_Message& Msg : NCharTest::GameMessages())
			if (Msg.m_Msg == 0x82)
			{
				ASSERT_TRUE(Msg.m_pData);
				EXPECT_STREQ(static_cast<const char*>(Msg.m_pData), Case.m_pWindow);
				EXPECT_EQ(Msg.m_DataSize, int(strlen(Case.m_pWindow)) + 1);
			}
		EXPECT_EQ(pChar->m_bRPGWindow != 0, Case.m_bOpen);
	}
	NCharTest::GameMessages().clear();
	EXPECT_EQ(Code(pChar, 72, 0, 3), std::vector<std::string> {"ERROR: CMD_SHOWRPGWND"});
	// A character waiting for its spawn opens nothing.
	pChar->m_StateFlags |= CWObject_Character::STATEFLAGS_WAITSPAWN;
	EXPECT_TRUE(Code(pChar, 72, 0, 1).empty());
	EXPECT_TRUE(Windows().empty());
}

TEST_F(CharControlCodes, GodMode)
{
	CWObject_Character* pChar = Player();
	CRPG_Object_Char* pRPG = dynamic_cast<CRPG_Object_Char*>(pChar->m_spRPGObject.Get());
	ASSERT_TRUE(pRPG);
	Cheats(1);
	const fp32 Health0 = pRPG->Health().m_Value;
	Code(pChar, 93, 1); // on, attributes left
	EXPECT_NE(CD(pChar)->m_CharFlags.Get() & 0x200u, 0u);
	EXPECT_EQ(pRPG->m_Flags & 1u, 1u);
	EXPECT_EQ(pRPG->Health().m_Value, Health0);
	Code(pChar, 93, 0);
	EXPECT_EQ(CD(pChar)->m_CharFlags.Get() & 0x200u, 0u);
	EXPECT_EQ(pRPG->m_Flags & 1u, 0u);
	Code(pChar, 34); // toggled on with the attributes at 999
	EXPECT_NE(CD(pChar)->m_CharFlags.Get() & 0x200u, 0u);
	EXPECT_EQ(pRPG->m_Flags & 1u, 1u);
	EXPECT_EQ(pRPG->Health().m_Value, 999.0f);
	EXPECT_EQ(pRPG->Mana().m_Value, 999.0f);
	Code(pChar, 34);
	EXPECT_EQ(CD(pChar)->m_CharFlags.Get() & 0x200u, 0u);
	EXPECT_EQ(pRPG->m_Flags & 1u, 0u);
}

// A plain character keeps no inventory tree: a combine fails with the character's line,
// a split has nothing to do.
TEST_F(CharControlCodes, CombineAndSplitRequests)
{
	CWObject_Character* pChar = Player();
	EXPECT_EQ(Code(pChar, 74, 0, 1),
		std::vector<std::string> {"ERROR: Something went wrong when calling CRPG_Object_Char::CombineItems()"});
	EXPECT_TRUE(Code(pChar, 75, 0).empty());
	// The player's tree without the entries asked for: both report.
	CRPG_Object_Char* pRPG = dynamic_cast<CRPG_Object_Char*>(pChar->m_spRPGObject.Get());
	ASSERT_TRUE(pRPG);
	pRPG->m_bPlayer = true;
	Server()->m_spGameStateReg = new CRegistry_Dynamic;
	Server()->m_spGameStateReg->CreateDir("INVENTORY");
	EXPECT_EQ(Code(pChar, 74, 0, 1), (std::vector<std::string> {"ERROR: (CRPG_Object_Char::CombineItems) Invalid Item Index",
										  "ERROR: Something went wrong when calling CRPG_Object_Char::CombineItems()"}));
	EXPECT_TRUE(Code(pChar, 75, 9).empty()); // past the last entry
}

TEST_F(CharControlCodes, GoreLevelOnTheLocalScreen)
{
	CWObject_Character* pChar = Player();
	TPtr<CScreenMessageRecorder> spRec = new CScreenMessageRecorder;
	m_Con.m_spCon->AddSubSystem(spRec);
	m_System.m_pSystem->m_spOptions = new CRegistry_Dynamic;
	Cheats(1);
	CWObject_Character::Char_SetOptionValue("GAME_BLOOD", 4);
	Code(pChar, 90);
	Code(pChar, 90);
	Code(pChar, 91);
	EXPECT_EQ(spRec->m_lShown, (std::vector<std::string> {"Gore Level 5|3.0", "Gore Level 5|3.0", "Gore Level 4|3.0"}));
	m_Con.m_spCon->RemoveSubSystem(spRec);
}

TEST_F(CharControlCodes, AnimGraphDebugFlagsCycle)
{
	CWObject_Character* pChar = Player();
	Cheats(1);
	m_System.m_pSystem->m_spEnv->SetKeyi("AGI_DEBUG_FLAGS", 0);
	struct
	{
		int m_Code, m_Flags;
		const char* m_pLine;
	} lCases[] = {
		{98, 1, "AGIDebugFlags = <SERVER client - player bots>"},
		{98, 2, "AGIDebugFlags = <server CLIENT - player bots>"},
		{99, 6, "AGIDebugFlags = <server CLIENT - PLAYER bots>"},
		{98, 7, "AGIDebugFlags = <SERVER CLIENT - PLAYER bots>"},
		{99, 11, "AGIDebugFlags = <SERVER CLIENT - player BOTS>"},
		{98, 8, "AGIDebugFlags = <server client - player BOTS>"}, // bits 0-1 wrap from 3 to 0
	};
	for (const auto& Case : lCases)
	{
		EXPECT_EQ(Code(pChar, Case.m_Code), std::vector<std::string> {Case.m_pLine});
		EXPECT_EQ(CWObject_Character::Char_GetEnvValue("AGI_DEBUG_FLAGS", -1), Case.m_Flags);
	}
}

TEST_F(CharControlCodes, BotsAreFreed)
{
	CWObject_Character* pChar = Player();
	Cheats(1);
	CWObject_Character* pA = NewChar();
	CWObject_Character* pB = NewChar();
	pA->m_iController = pB->m_iController = pChar->m_iObject;
	pA->m_OrderMask = 5;
	pChar->m_liFollowers.Add(pA->m_iObject);
	pChar->m_liFollowers.Add(pB->m_iObject);
	EXPECT_EQ(Code(pChar, 120, 105), std::vector<std::string> {"Emancipation! Equal rights for bots!"});
	EXPECT_EQ(pA->m_iController, 0);
	EXPECT_EQ(pB->m_iController, 0);
	EXPECT_EQ(pA->m_OrderMask, 0u);
	EXPECT_EQ(pChar->m_liFollowers.Len(), 0);
	// Nothing in view to take control of.
	EXPECT_EQ(Code(pChar, 120, 104), std::vector<std::string> {"Can't take control of that"});
}

// The codes that send a message: each goes to its receiver with its parameters; the
// accepted codes of no effect send nothing and write nothing.
TEST_F(CharControlCodes, CodesThatSendMessages)
{
	CWObject_Character* pChar = Player();
	const int iSelf = pChar->m_iObject;
	struct
	{
		int m_Code, m_p0;
		std::vector<std::pair<int, int>> m_lSent; // (id, receiver), 0x81 left out
	} lCases[] = {
		{89, 0, {{0x105e, iSelf}}},
		{100, 0, {{0x1026, iSelf}}},
		{100, 1, {{0x1026, iSelf}}},
		{102, 0, {{0x12d, m_iGame}}},
		{101, 0, {{0x1062, iSelf}}}, // the head cap asks for joint 10's matrix
		{36, 0, {}},
		{85, 0, {}},
		{87, 0, {}},
		{94, 0, {}},
	};
	for (const auto& Case : lCases)
	{
		Server()->m_lMessages.clear();
		NCharTest::GameMessages().clear();
		EXPECT_TRUE(Code(pChar, Case.m_Code, Case.m_p0).empty()) << Case.m_Code;
		std::vector<std::pair<int, int>> lSent;
		for (const auto& Sent : Server()->m_lMessages)
			if (Sent.first != 0x81 && Sent.first != 0x102)
				lSent.push_back(Sent);
		// What the receivers passed on in turn comes after the code's own message.
		if (lSent.size() > Case.m_lSent.size())
			lSent.resize(Case.m_lSent.size());
		EXPECT_EQ(lSent, Case.m_lSent) << Case.m_Code << " " << Case.m_p0;
		if (Case.m_Code == 102)
		{
			bool bFound = false;
			for (const CWObject_Message& Msg : NCharTest::GameMessages())
				if (Msg.m_Msg == 0x12d)
				{
					bFound = true;
					EXPECT_EQ(Msg.m_Param0, 20);
					EXPECT_EQ(Msg.m_Param1, 100);
				}
			EXPECT_TRUE(bFound);
		}
	}
}

// Suicide hurts the character itself by 10000, except while noclip is on; code 33
// toggles the movement debug, 84 keeps its byte, 97 the graph value, and 96 shows the
// position on the local screen.
TEST_F(CharControlCodes, SuicideDebugAndValueCodes)
{
	CWObject_Character* pChar = Player();
	Server()->m_lDamage.clear();
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOCLIP;
	Code(pChar, 56);
	EXPECT_TRUE(Server()->m_lDamage.empty());
	pChar->m_ClientFlags &= ~CWObject_Character::CLIENTFLAGS_NOCLIP;
	Code(pChar, 56);
	EXPECT_EQ(Server()->m_lDamage, std::vector<int> {10000});

	const uint8 Debug0 = pChar->m_bMovementDebug;
	Code(pChar, 33);
	EXPECT_NE(pChar->m_bMovementDebug, Debug0);
	Code(pChar, 33);
	EXPECT_EQ(pChar->m_bMovementDebug, Debug0);

	Code(pChar, 84, 0x5A);
	EXPECT_EQ(int(CD(pChar)->m_ControlByte.Get()), 0x5A);
	Code(pChar, 97, 42);
	EXPECT_FLOAT_EQ(CD(pChar)->m_GraphValue, 42.0f);

	TPtr<CScreenMessageRecorder> spRec = new CScreenMessageRecorder;
	m_Con.m_spCon->AddSubSystem(spRec);
	m_spServer->Object_SetPosition(pChar->m_iObject, CVec3Dfp32(10.4f, -20.0f, 30.6f));
	Code(pChar, 96);
	EXPECT_EQ(spRec->m_lShown, std::vector<std::string> {"Pos: (10,-20,31)|5.0"});
	m_Con.m_spCon->RemoveSubSystem(spRec);
}

// The item codes on a character without an RPG character: equipping tells the player
// what it could not equip, the item cycles and selections change nothing, and code 80
// toggles the weapon hand's model visibility back and forth.
TEST_F(CharControlCodes, ItemCodesWithoutAnRPGCharacter)
{
	CWObject_Character* pChar = Player();
	pChar->m_spRPGObject = nullptr;
	Server()->m_lConsoleTexts.clear();
	Code(pChar, 52, 0x2A);
	using CText = std::pair<int, std::string>;
	EXPECT_EQ(Server()->m_lConsoleTexts, (std::vector<CText> {{3, "Can't equip item 2a"}}));
	for (int c : {50, 51, 53, 54, 73})
		EXPECT_TRUE(Code(pChar, c, 1, 0).empty()) << c;
	const uint8 Mask0 = CD(pChar)->m_ItemModelMask.Get();
	Code(pChar, 80);
	EXPECT_NE(CD(pChar)->m_ItemModelMask.Get(), Mask0);
	Code(pChar, 80);
	EXPECT_EQ(CD(pChar)->m_ItemModelMask.Get(), Mask0);
}

// The cheat codes of skills, the cheat sword, the RPG dump and the level end: each acts
// only with cheats on.
TEST_F(CharControlCodes, SkillSwordDumpAndLevelEndCheats)
{
	SetTemplates("*item_cheatsword { *RPGCLASS \"Weapon\" *ITEMID 0x77 *ITEMTYPE \"sword\" }\n");
	CWObject_Character* pChar = Player();
	CRPG_Object_Char* pRPG = dynamic_cast<CRPG_Object_Char*>(pChar->m_spRPGObject.Get());
	ASSERT_TRUE(pRPG);
	m_spServer->Object_SetName(pChar->m_iObject, "Hero");
	auto SentToGame = [&](int _Msg) {
		int n = 0;
		for (const CWObject_Message& Msg : NCharTest::GameMessages())
			n += (Msg.m_Msg == _Msg && Msg.m_Param0 == 0 && Msg.m_iSender == pChar->m_iObject) ? 1 : 0;
		return n;
	};

	// Cheats off: the sword is not given.
	Cheats(0);
	EXPECT_TRUE(Code(pChar, 92, 1).empty());
	EXPECT_EQ(pRPG->FindItemByName("item_cheatsword"), nullptr);

	Cheats(1);
	// Skills 3 to 22 only, each held to its highest level (an attack has two levels, a
	// passive skill six).
	const struct
	{
		int m_iSkill, m_Level, m_Expected;
	} lSkills[] = {
		{3, 1, 1}, {3, 9, 1}, {18, 4, 4}, {18, 200, 5}, {22, 2, 2}, {2, 0, 1}, {1, 0, 1},
	};
	for (const auto& Case : lSkills)
	{
		EXPECT_TRUE(Code(pChar, 86, Case.m_iSkill, Case.m_Level).empty());
		EXPECT_EQ(pRPG->GetSkillLevel(Case.m_iSkill), Case.m_Expected) << Case.m_iSkill << " " << Case.m_Level;
	}
	EXPECT_TRUE(Code(pChar, 86, 23, 1).empty()); // no such skill: nothing

	Code(pChar, 92, 1);
	EXPECT_NE(pRPG->FindItemByName("item_cheatsword"), nullptr);
	Code(pChar, 92, 0);
	EXPECT_EQ(pRPG->FindItemByName("item_cheatsword"), nullptr);

	// The dump: dashes, the name, the RPG object's own dump, dashes.
	const std::string Dashes(67, '-');
	const std::vector<std::string> Dump = Code(pChar, 35);
	ASSERT_GE(Dump.size(), 4u);
	EXPECT_EQ(Dump[0], Dashes);
	EXPECT_EQ(Dump[1], " RPG-Dump Hero");
	EXPECT_EQ(Dump[2], pRPG->m_Name.Str());
	EXPECT_EQ(Dump.back(), Dashes);
	pChar->m_spRPGObject = nullptr;
	EXPECT_EQ(Code(pChar, 35), (std::vector<std::string> {Dashes, " RPG-Dump Hero", Dashes}));

	// Code 95 asks the game mode to end the level (message 0x8b); not with cheats off.
	NCharTest::GameMessages().clear();
	Cheats(0);
	Code(pChar, 95);
	EXPECT_EQ(SentToGame(0x8b), 0);
	Cheats(1);
	Code(pChar, 95);
	EXPECT_EQ(SentToGame(0x8b), 1);
}

// Noclip on empties the camera; noclip off locks it on the eye, moved back twice the
// width along the forward axis.
TEST_F(CharControlCodes, NoclipToggleEmptiesOrLocksTheCamera)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1);
	Cheats(1);
	m_spServer->Object_SetPosition(pChar->m_iObject, CVec3Dfp32(100.0f, 50.0f, 10.0f));
	pCD->m_Camera.DevModeLock(CVec3Dfp32(1.0f, 2.0f, 3.0f));
	pCD->m_FPLook.k[1] = 0.2f;
	Code(pChar, 32);
	ASSERT_NE(pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_NOCLIP, 0);
	EXPECT_FALSE(pCD->m_Camera.IsDevLocked());
	EXPECT_EQ(pCD->m_FPLook.k[1], 0.0f);
	EXPECT_NE(int(pCD->m_ResetPitch), 0);

	Code(pChar, 32);
	ASSERT_EQ(pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_NOCLIP, 0);
	EXPECT_TRUE(pCD->m_Camera.IsDevLocked());
	const fp32 Width = fp32(pCD->m_PhysWidth.Get());
	const fp32 Height = fp32(pCD->m_PhysHeight.Get());
	EXPECT_FLOAT_EQ(pCD->m_Camera.m_Pos.k[0], 100.0f - 2.0f * Width);
	EXPECT_FLOAT_EQ(pCD->m_Camera.m_Pos.k[1], 50.0f);
	EXPECT_FLOAT_EQ(pCD->m_Camera.m_Pos.k[2], 10.0f + Height);
}

// Code 120 with 104 takes control of the living bot the view points at, once in the
// follower list however often it is taken.
TEST_F(CharControlCodes, TheAimedBotIsTakenUnderControl)
{
	CWObject_Character* pChar = Player();
	Cheats(1);
	CWObject_Character::Char_SetPhysics(pChar, m_spServer, m_spServer, 1);
	m_spServer->Object_SetName(pChar->m_iObject, "Hero");
	CWObject_Character* pBot = NewChar();
	m_spServer->Object_SetName(pBot->m_iObject, "Bot");
	ASSERT_TRUE(m_spServer->Object_SetPosition(pBot->m_iObject, pChar->m_Pos.GetRow(3) + CVec3Dfp32(200.0f, 0.0f, 0.0f)));
	ASSERT_TRUE(CWObject_Character::Char_SetPhysics(pBot, m_spServer, m_spServer, 1));
	ASSERT_TRUE(pBot->IsBot());
	for (int i = 0; i < 2; i++)
		EXPECT_EQ(Code(pChar, 120, 104), std::vector<std::string> {"Hero is taking control of Bot"});
	EXPECT_EQ(pBot->m_iController, pChar->m_iObject);
	ASSERT_EQ(pChar->m_liFollowers.Len(), 1);
	EXPECT_EQ(pChar->m_liFollowers[0], pBot->m_iObject);
	// A dead bot is not taken.
	pBot->m_iController = 0;
	pBot->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	EXPECT_EQ(Code(pChar, 120, 104), std::vector<std::string> {"Can't take control of that"});
	EXPECT_EQ(pBot->m_iController, 0);
}

// Without an RPG character a split request fails with its line, like a combine.
TEST_F(CharControlCodes, ASplitWithoutAnRPGCharacterReports)
{
	CWObject_Character* pChar = Player();
	pChar->m_spRPGObject = nullptr;
	EXPECT_EQ(Code(pChar, 75, 0),
		std::vector<std::string> {"ERROR: Something went wrong when calling CRPG_Object_Char::SplitItem()"});
	EXPECT_EQ(Code(pChar, 74, 0, 1),
		std::vector<std::string> {"ERROR: Something went wrong when calling CRPG_Object_Char::CombineItems()"});
}

namespace
{
// The item codes on a character whose RPG character carries two weapons and two items
// of inventory 1.
class CharControlItemCodes : public NCharMsgTest::CharMsgWorld
{
public:
	void SetUp() override
	{
		NCharMsgTest::CharMsgWorld::SetUp();
		SetTemplates(std::string(NCharAnimGraphTest::Templates()) +
			"*goldkey { *RPGCLASS \"Item\" *ITEMID 0x1002 }\n"
			"*lever { *RPGCLASS \"Item\" *ITEMID 0x1003 }\n");
		for (const char* pItem : {"sword", "axe", "goldkey", "lever"})
			ASSERT_TRUE(m_pRPG->AddItem(pItem)) << pItem;
		ASSERT_TRUE(m_pChar->Char_SelectItem("sword"));
		ASSERT_TRUE(m_pChar->Char_SelectItem("goldkey"));
	}
	void Code(int _Code, int _p0 = 0, int _p1 = 0, int _p2 = 0)
	{
		CCmd Cmd;
		Cmd.Create_Cmd3(_Code, _p0, _p1, _p2, 0);
		CControlFrame F;
		F.AddCmd(Cmd);
		int Pos = 0;
		m_pChar->Char_ProcessControl(F, Pos);
	}
	std::string Hand(int _iHand)
	{
		CRPG_Object_Item* pItem = m_pRPG->GetEquippedItem(_iHand);
		return pItem ? pItem->m_Name.Str() : "";
	}
};
} // namespace

// Codes 50 and 51 equip the next weapon, 53 and 54 the next item of inventory 1, each
// leaving the other hand; 73 selects the item whose identifier is p1 x 256 + p0.
TEST_F(CharControlItemCodes, NextItemAndSelectionByIdentifier)
{
	struct
	{
		int m_Code, m_p0, m_p1;
		const char *m_pWeapon, *m_pOffHand;
	} lSteps[] = {
		{50, 0, 0, "axe", "goldkey"}, {51, 0, 0, "sword", "goldkey"}, {53, 0, 0, "sword", "lever"},
		{54, 0, 0, "sword", "goldkey"}, {73, 0x02, 0x00, "axe", "goldkey"}, {73, 0x03, 0x10, "axe", "lever"},
		{73, 0x02, 0x10, "axe", "goldkey"},
	};
	for (const auto& Step : lSteps)
	{
		Code(Step.m_Code, Step.m_p0, Step.m_p1);
		EXPECT_EQ(Hand(0), Step.m_pWeapon) << Step.m_Code << " " << Step.m_p0;
		EXPECT_EQ(Hand(1), Step.m_pOffHand) << Step.m_Code << " " << Step.m_p0;
	}
}
