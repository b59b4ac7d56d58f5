// Cutscenes and dialogue of the player's character: beginning (and again while one
// runs), skipping with its delayed time leap, ending with and without a leap, the
// dialogue window in the client's registry, speech and the mouth position.
#include "CharCutsceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
typedef CWObject_Character C;

class CharCutscene : public NCharTest::CutsceneWorld
{
};
} // namespace

TEST_F(CharCutscene, BeginSwitchesTheCameraLocksInputAndTellsTheWorld)
{
	ASSERT_TRUE(m_pChar->Char_BeginCutscene(7, false));
	EXPECT_EQ(Game(C::OBJMSG_GAME_FADECOLOUR).size(), 1u);
	EXPECT_EQ(Game(C::OBJMSG_GAME_CUTSCENE).size(), 1u);
	EXPECT_EQ(Game(C::OBJMSG_GAME_SCREENFADE), std::vector<int>{-500});
	EXPECT_EQ(Game(C::OBJMSG_CUTSCENE_START).size(), 1u);
	for (const CWObject_Message& Msg : NCharTest::GameMessages())
	{
		if (Msg.m_Msg == C::OBJMSG_GAME_CUTSCENE)
		{
			EXPECT_STREQ(static_cast<const char*>(Msg.m_pData), "ingame_cutscene");
		}
	}
	EXPECT_EQ(m_pCD->m_iCutsceneCamera.Get(), 7);
	EXPECT_TRUE(m_pChar->m_ClientFlags & C::CLIENTFLAGS_CUTSCENE);
	EXPECT_EQ(m_pChar->m_ClientFlags & 0x600000u, 0x600000u);
	EXPECT_EQ(m_spServer->Registry_GetServer()->GetValuei("AI_SCRIPTONLY", 0), 1);

	// While it runs only the camera changes.
	NCharTest::GameMessages().clear();
	ASSERT_TRUE(m_pChar->Char_BeginCutscene(9, false));
	EXPECT_EQ(m_pCD->m_iCutsceneCamera.Get(), 9);
	EXPECT_TRUE(Game(C::OBJMSG_GAME_CUTSCENE).empty());
	EXPECT_TRUE(Game(C::OBJMSG_GAME_SCREENFADE).empty());
	EXPECT_TRUE(Game(C::OBJMSG_CUTSCENE_START).empty());

	// An immediate begin fades nothing in.
	CWObject_Character* pOther = NewChar();
	NCharTest::GameMessages().clear();
	ASSERT_TRUE(pOther->Char_BeginCutscene(3, true));
	EXPECT_TRUE(Game(C::OBJMSG_GAME_SCREENFADE).empty());
	EXPECT_EQ(pOther->m_PendingCutsceneSkip, -1);
}

TEST_F(CharCutscene, SkipOnceThenTheTimeLeapEightTicksLater)
{
	EXPECT_FALSE(m_pChar->Char_SkipCutscene()); // no cutscene
	m_pChar->Char_BeginCutscene(7, true);
	NCharTest::GameMessages().clear();
	ASSERT_TRUE(m_pChar->Char_SkipCutscene());
	EXPECT_EQ(Game(C::OBJMSG_GAME_SCREENFADE), std::vector<int>{300});
	EXPECT_EQ(m_pChar->m_PendingCutsceneSkip, 108);
	m_pCD->m_GameTick = 104;
	EXPECT_FALSE(m_pChar->Char_SkipCutscene());
	EXPECT_EQ(Game(C::OBJMSG_GAME_SCREENFADE).size(), 1u);

	for (int Tick = 104; Tick <= 108; Tick++)
	{
		m_pCD->m_GameTick = Tick;
		m_pChar->Char_RefreshCutsceneSkip();
		EXPECT_EQ(m_spLeaps->m_lLeaps.empty(), Tick < 108) << Tick;
	}
	EXPECT_EQ(m_spLeaps->m_lLeaps, std::vector<int>{1});
	EXPECT_TRUE(m_pChar->m_StateFlags & C::STATEFLAGS_TIMELEAP);
	EXPECT_EQ(m_pChar->m_PendingCutsceneSkip, -1);
	// No skip while the leap runs.
	EXPECT_FALSE(m_pChar->Char_SkipCutscene());
}

TEST_F(CharCutscene, EndFadesInOnceOrTwiceWithALeap)
{
	m_pChar->Char_BeginCutscene(7, true);
	NCharTest::GameMessages().clear();
	ASSERT_TRUE(m_pChar->Char_EndCutscene());
	EXPECT_EQ(Game(C::OBJMSG_GAME_SCREENFADE), std::vector<int>{-500});
	EXPECT_FALSE(m_pChar->m_ClientFlags & (C::CLIENTFLAGS_CUTSCENE | 0x600000u));
	EXPECT_EQ(Game(C::OBJMSG_GAME_CUTSCENE), std::vector<int>{0});
	EXPECT_EQ(m_spServer->Registry_GetServer()->GetValuei("AI_SCRIPTONLY", 1), 0);
	EXPECT_TRUE(m_spLeaps->m_lLeaps.empty());

	// With a running leap: "timeleap 0" and a second fade-in.
	m_pChar->Char_BeginCutscene(7, true);
	m_pChar->m_StateFlags |= C::STATEFLAGS_TIMELEAP;
	NCharTest::GameMessages().clear();
	ASSERT_TRUE(m_pChar->Char_EndCutscene());
	EXPECT_EQ(Game(C::OBJMSG_GAME_SCREENFADE), (std::vector<int>{-500, -500}));
	EXPECT_EQ(m_spLeaps->m_lLeaps, std::vector<int>{0});
	EXPECT_FALSE(m_pChar->m_StateFlags & C::STATEFLAGS_TIMELEAP);

	// A game that is not on refuses before any change.
	m_pChar->Char_BeginCutscene(7, true);
	NCharTest::GameAnswers().m_GameState = 1;
	NCharTest::GameMessages().clear();
	EXPECT_FALSE(m_pChar->Char_EndCutscene());
	EXPECT_FALSE(m_pChar->Char_SkipCutscene());
	EXPECT_TRUE(Game(C::OBJMSG_GAME_SCREENFADE).empty());
	EXPECT_TRUE(m_pChar->m_ClientFlags & C::CLIENTFLAGS_CUTSCENE);
}

TEST_F(CharCutscene, DialogueWindowAndItsClosing)
{
	EXPECT_EQ(m_pChar->RequestDialogue(5, 2), 0);
	Server()->m_bNetRegs = true;
	CWObject_Character* pSpeaker = NewChar();
	spCRegistry spNode = NGameClassesTest::ParseRegistry(
		"*TEXT Hello\n*OPTION_A Yes\n{\n*ID 5\n}\n*OTHER x\n*OPTION_B No\n{\n*ID 6\n}\n");
	m_pChar->m_pDialogue = spNode.Get();
	m_pChar->m_pDialogueNode = spNode.Get();
	m_pChar->m_iDialogueSpeaker = pSpeaker->m_iObject;
	CRegistry* pReg = m_spServer->Registry_GetClientNetReg(1, 0);
	pReg->SetKey("OPTION2", "stale");
	m_pChar->UpdateDialogue();
	EXPECT_EQ(pReg->GetValue("TEXT"), CStr("Hello"));
	EXPECT_EQ(pReg->GetValue("OPTION0"), CStr("Yes"));
	EXPECT_EQ(pReg->GetValue("OPTION1"), CStr("No"));
	EXPECT_EQ(pReg->FindChild("OPTION2"), nullptr);
	EXPECT_EQ(m_pChar->m_nDialogueOptions, 2);
	EXPECT_EQ(m_pChar->m_liDialogueOptions[0], 5);
	EXPECT_EQ(m_pChar->m_liDialogueOptions[1], 6);
	CStr Name;
	pSpeaker->RPG_GetMouseOverIdentification(Name);
	EXPECT_EQ(pReg->GetValue("NAME"), Name);

	// Without a node the dialogue closes.
	m_pChar->m_pDialogueNode = nullptr;
	m_pChar->UpdateDialogue();
	EXPECT_EQ(m_pChar->m_pDialogue, nullptr);
	EXPECT_EQ(m_pChar->m_nDialogueOptions, 0);
	EXPECT_EQ(m_pChar->m_iDialogueSpeaker, -1);
}

TEST_F(CharCutscene, AtMostTenOptions)
{
	Server()->m_bNetRegs = true;
	std::string Text = "*TEXT Many\n";
	for (int i = 0; i < 12; i++)
		Text += "*OPTION" + std::to_string(i) + " o" + std::to_string(i) + "\n";
	spCRegistry spNode = NGameClassesTest::ParseRegistry(Text);
	m_pChar->m_pDialogue = spNode.Get();
	m_pChar->m_pDialogueNode = spNode.Get();
	m_pChar->UpdateDialogue();
	CRegistry* pReg = m_spServer->Registry_GetClientNetReg(1, 0);
	EXPECT_EQ(m_pChar->m_nDialogueOptions, 10);
	EXPECT_EQ(pReg->GetValue("OPTION9"), CStr("o9"));
	EXPECT_EQ(pReg->FindChild("OPTION10"), nullptr);
}

TEST_F(CharCutscene, SpeechAndMouth)
{
	m_pChar->RPG_PlaySpeech(-3);
	ASSERT_EQ(Server()->m_lNetMsgs.size(), 1u);
	const auto& Msg = Server()->m_lNetMsgs[0];
	EXPECT_EQ(Msg.m_Type, C::NETMSG_CHAR_SPEECH);
	EXPECT_EQ(Msg.m_iObj, m_pChar->m_iObject);
	EXPECT_EQ(Msg.m_FrameGap, 4);
	EXPECT_EQ(Msg.m_Data, (std::vector<uint8>{0xFD, 0xFF}));
	// A silent server (a time leap runs) sends none; once it speaks again it does.
	m_spServer->m_bTimeLeap = 1;
	m_pChar->RPG_PlaySpeech(5);
	EXPECT_EQ(Server()->m_lNetMsgs.size(), 1u);
	m_spServer->m_bTimeLeap = 0;
	m_pChar->RPG_PlaySpeech(5);
	EXPECT_EQ(Server()->m_lNetMsgs.size(), 2u);

	m_pCD->m_PhysHeight = uint8(28);
	const CVec3Dfp32 p = m_pChar->m_Pos.GetRow(3);
	const CVec3Dfp32 Mouth = C::Char_GetMouthPos(m_pChar);
	EXPECT_EQ(Mouth.k[0], p.k[0]);
	EXPECT_FLOAT_EQ(Mouth.k[2] - p.k[2], 47.6f);
}

TEST_F(CharCutscene, TheRefreshAndThePumpDriveTheSkip)
{
	m_pChar->Char_BeginCutscene(7, true);
	// Code 62 of the controls skips.
	const int World = m_spServer->GetGameTick();
	m_pCD->m_GameTick = World - 20;
	m_pChar->Char_ProcessControlCode(62, 0, 0, 0);
	EXPECT_EQ(m_pChar->m_PendingCutsceneSkip, World - 12);
	// The character's own refresh runs the leap when its tick reaches the skip.
	for (int i = 0; i < 7; i++)
		m_pChar->OnRefresh();
	EXPECT_TRUE(m_spLeaps->m_lLeaps.empty());
	m_pChar->OnRefresh();
	EXPECT_EQ(m_spLeaps->m_lLeaps, std::vector<int>{1});
	// The refresh also ran the client data's: a player's mood follows its health.
	m_pCD->m_Health = uint8(0);
	m_pChar->OnRefresh();
	EXPECT_EQ(int(m_pCD->m_Mood.Get()), 4);
}

TEST_F(CharCutscene, AnAnswerOutsideTheOptionsIsIgnored)
{
	Server()->m_bNetRegs = true;
	spCRegistry spNode = NGameClassesTest::ParseRegistry("*TEXT Q\n*OPTION_A Yes\n{\n*ID 5\n}\n");
	m_pChar->m_pDialogue = spNode.Get();
	m_pChar->m_pDialogueNode = spNode.Get();
	m_pChar->UpdateDialogue();
	ASSERT_EQ(m_pChar->m_nDialogueOptions, 1);
	for (int Answer : {-1, 1, 10, 200})
		m_pChar->Char_ProcessControlCode(60, Answer, 0, 0);
	EXPECT_EQ(ConsoleCount("Dialogue id"), 0);
	// A valid answer starts the option's line (this character has no dialogue: the
	// line is reported missing).
	m_pChar->Char_ProcessControlCode(60, 0, 0, 0);
	EXPECT_EQ(ConsoleCount("Dialogue id 5 does not exist"), 1);
}

TEST_F(CharCutscene, APendingStartOnlyRemembersTheCameraUntilItsTick)
{
	const struct
	{
		int m_Tick;
		bool m_bBegun; // the cutscene ran now (else it waits for the pending start)
	} lCases[] = {
		{104, false},
		{105, true},
	};
	for (const auto& Case : lCases)
	{
		CWObject_Character* pChar = NewChar();
		CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
		pCD->m_GameTick = Case.m_Tick;
		pChar->m_PendingCutsceneStart = 105;
		pChar->m_iPendingCutscene = -1;
		NCharTest::GameMessages().clear();
		ASSERT_TRUE(pChar->Char_BeginCutscene(7, false)) << Case.m_Tick;
		EXPECT_EQ(pChar->m_iPendingCutscene, Case.m_bBegun ? -1 : 7) << Case.m_Tick;
		EXPECT_EQ(bool(pChar->m_ClientFlags & C::CLIENTFLAGS_CUTSCENE), Case.m_bBegun) << Case.m_Tick;
		EXPECT_EQ(Game(C::OBJMSG_GAME_CUTSCENE).size(), Case.m_bBegun ? 1u : 0u) << Case.m_Tick;
		EXPECT_EQ(Game(C::OBJMSG_GAME_FADECOLOUR).size(), Case.m_bBegun ? 1u : 0u) << Case.m_Tick;
		// Either way the input is locked and the AIs are on scripts.
		EXPECT_EQ(pChar->m_ClientFlags & 0x600000u, 0x600000u) << Case.m_Tick;
		EXPECT_EQ(m_spServer->Registry_GetServer()->GetValuei("AI_SCRIPTONLY", 0), 1);
	}
	// A character under AI control keeps its input.
	CWObject_Character* pAI = NewChar();
	pAI->m_bAIControl = 1;
	pAI->m_ClientFlags = 0;
	ASSERT_TRUE(pAI->Char_BeginCutscene(7, true));
	EXPECT_EQ(pAI->m_ClientFlags & 0x600000u, 0u);
	EXPECT_TRUE(pAI->m_ClientFlags & C::CLIENTFLAGS_CUTSCENE);
}

TEST_F(CharCutscene, EndClearsTheSecondCutsceneBitWithASecondFadeAndAlwaysFadesIn)
{
	const struct
	{
		uint32 m_StateFlags;
		bool m_bInCutscene;
		bool m_bAnswer;
		std::vector<int> m_lFades;
		std::vector<int> m_lLeaps;
	} lCases[] = {
		{C::STATEFLAGS_CUTSCENE2, true, true, {-500, -500}, {}},
		{uint32(C::STATEFLAGS_CUTSCENE2) | uint32(C::STATEFLAGS_TIMELEAP), true, true, {-500, -500}, {0}}, // the leap ends first
		{C::STATEFLAGS_CUTSCENE2, false, false, {-500, -500}, {}},
		{0, false, false, {-500}, {}}, // no cutscene: still the fade-in, then false
	};
	for (const auto& Case : lCases)
	{
		CWObject_Character* pChar = NewChar();
		if (Case.m_bInCutscene)
			pChar->Char_BeginCutscene(7, true);
		pChar->m_StateFlags |= Case.m_StateFlags;
		NCharTest::GameMessages().clear();
		m_spLeaps->m_lLeaps.clear();
		EXPECT_EQ(pChar->Char_EndCutscene(), Case.m_bAnswer) << Case.m_StateFlags << Case.m_bInCutscene;
		EXPECT_EQ(Game(C::OBJMSG_GAME_SCREENFADE), Case.m_lFades) << Case.m_StateFlags << Case.m_bInCutscene;
		EXPECT_EQ(m_spLeaps->m_lLeaps, Case.m_lLeaps) << Case.m_StateFlags;
		EXPECT_EQ(pChar->m_StateFlags & C::STATEFLAGS_TIMELEAP, 0u);
		// A leap and the second bit both set: only the leap is cleared this time.
		const bool bKeepsSecond = (Case.m_StateFlags & C::STATEFLAGS_TIMELEAP) != 0;
		EXPECT_EQ((pChar->m_StateFlags & C::STATEFLAGS_CUTSCENE2) != 0, bKeepsSecond) << Case.m_StateFlags;
	}
}

TEST_F(CharCutscene, WithoutItsResourceOrRegistryTheDialogueStaysAsItWas)
{
	// No mouth without a character.
	EXPECT_EQ(C::Char_GetMouthPos(nullptr), CVec3Dfp32(0, 0, 0));
	// A dialogue without its resource, and a player without a client registry
	// (the server keeps none here), leave the dialogue as it was.
	spCRegistry spNode = NGameClassesTest::ParseRegistry("*TEXT Q\n*OPTION_A Yes\n{\n*ID 5\n}\n");
	m_pChar->m_pDialogue = nullptr;
	m_pChar->m_pDialogueNode = spNode.Get();
	m_pChar->m_nDialogueOptions = 3;
	m_pChar->UpdateDialogue();
	EXPECT_EQ(m_pChar->m_nDialogueOptions, 3);
	m_pChar->m_pDialogue = spNode.Get();
	m_pChar->UpdateDialogue();
	EXPECT_EQ(m_pChar->m_nDialogueOptions, 3);
	EXPECT_EQ(m_pChar->m_pDialogue, spNode.Get());
}

TEST_F(CharCutscene, WithoutClientDataEveryOperationRefusesAndChangesNothing)
{
	// The character's client data taken away for the test, put back at the end.
	TPtr<CReferenceCount> spCD = m_pChar->m_lspClientObj[0];
	m_pChar->m_lspClientObj[0] = nullptr;
	m_pChar->m_ClientFlags = C::CLIENTFLAGS_CUTSCENE;
	m_pChar->m_PendingCutsceneSkip = -1;
	NCharTest::GameMessages().clear();
	EXPECT_FALSE(m_pChar->Char_SetCutsceneCamera(4));
	EXPECT_FALSE(m_pChar->Char_BeginCutscene(4, true));
	EXPECT_FALSE(m_pChar->Char_BeginCutscene(4, false));
	EXPECT_FALSE(m_pChar->Char_SkipCutscene());
	EXPECT_FALSE(m_pChar->Char_EndCutscene());
	m_pChar->Char_RefreshCutsceneSkip();
	EXPECT_EQ(m_pChar->m_ClientFlags, uint32(C::CLIENTFLAGS_CUTSCENE));
	EXPECT_TRUE(NCharTest::GameMessages().empty());
	EXPECT_TRUE(m_spLeaps->m_lLeaps.empty());
	// The mouth is the position itself.
	EXPECT_EQ(C::Char_GetMouthPos(m_pChar), m_pChar->m_Pos.GetRow(3));
	m_pChar->m_lspClientObj[0] = spCD;

	// A character on no server spawns no cutscene.
	TPtr<CWObject_Character> spLoose = new CWObject_Character;
	spLoose->Char_SpawnCutscene(4, true);
	EXPECT_EQ(spLoose->m_ClientFlags & C::CLIENTFLAGS_CUTSCENE, 0u);
	EXPECT_TRUE(NCharTest::GameMessages().empty());
}
