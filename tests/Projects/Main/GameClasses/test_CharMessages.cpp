// The character's message table on the server: the AI's precedence, the rows with
// their answers and changes, the fixed-size records taken only at their size, AI
// control, input stealing, the camera shake and the teleports.
#include "CharMsgTestSupport.h"

#include "MMisc.h"
#include "Misc/MConsole.h"
#include "Quorvel_Camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using NCharMsgTest::CharMsgWorld;

namespace
{
class CharMessages : public CharMsgWorld
{
};

// The console commands the text rows run, recorded.
class CScreenTextRecorder : public CConsoleClient
{
public:
	std::vector<std::string> m_lTexts;
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("clntscrmsg<str_expr>,<f_expr>", &CScreenTextRecorder::Msg, eCallType_Args, 0);
		_Parser.RegCommand("clntscrpopup<str_expr>,<f_expr>", &CScreenTextRecorder::Popup, eCallType_Args, 0);
	}
	void Msg(const CScriptArgs& _Args, NumStrValue&) { m_lTexts.push_back("msg:" + std::string(_Args.GetStr(0).Str())); }
	void Popup(const CScriptArgs& _Args, NumStrValue&)
	{
		m_lTexts.push_back("popup:" + std::string(_Args.GetStr(0).Str()));
	}
};
} // namespace

TEST_F(CharMessages, TheAIAnswersFirstAndUnknownIdsReachTheRPGObject)
{
	TPtr<NCharMsgTest::CAI_AnswerCore> spAI = new NCharMsgTest::CAI_AnswerCore;
	m_pChar->m_spAI = spAI.Get();
	spAI->m_Answer = 7;
	// A row that would change the client flags is skipped.
	const uint32 Flags = m_pChar->m_ClientFlags;
	EXPECT_EQ(Send(0x1000, 0x100, 0), 1);
	EXPECT_EQ(m_pChar->m_ClientFlags, Flags);
	EXPECT_EQ(spAI->m_lIds, std::vector<int>{0x1000});

	spAI->m_Answer = 0;
	// 0x2007 goes through the RPG world object, which answers its RPG object.
	EXPECT_EQ(Send(0x2007), mint(m_pChar->m_spRPGObject.Get()));
	const CWObject_Message Unknown(0x1002, 5, 6);
	EXPECT_EQ(m_pChar->OnMessage(Unknown), m_pChar->CWObject_RPG::OnMessage(Unknown));
}

TEST_F(CharMessages, RowsTable)
{
	CWO_Character_ClientData* pCD = m_pCD;
	pCD->m_GameTick = 321;
	struct CRow
	{
		const char* m_pName;
		int m_Msg, m_p0, m_p1;
		mint m_Answer;
		std::function<bool()> m_State;
	};
	const std::vector<CRow> lRows = {
		{"client flags set and clear", 0x1000, 0x30000000, 0x0, 1,
			[&] { return (m_pChar->m_ClientFlags & 0x30000000u) == 0x30000000u; }},
		{"client flags clear", 0x1000, 0, 0x10000000, 1, [&] { return (m_pChar->m_ClientFlags & 0x30000000u) == 0x20000000u; }},
		{"game tick", 0x1001, 0, 0, 321, nullptr},
		{"immune on", 0x100D, 1, 0, 1, [&] { return m_pChar->m_bImmune == 1; }},
		{"immune asked", 0x1049, 0, 0, 1, nullptr},
		{"immune off", 0x100D, 2, 0, 1, [&] { return m_pChar->m_bImmune == 0; }},
		{"fade", 0x1018, 0x140, 0, 1, [&] { return pCD->m_Fade.Get() == 255 - 0x40; }},
		{"render first only", 0x101E, 1, 0, 1, [&] { return pCD->m_RenderFirstOnly.Get() == 1; }},
		{"0x101F", 0x101F, 0, 0, 0, nullptr},
		{"camera fov", 0x1029, 70, 0, 1, [&] { return pCD->m_CameraFOV.Get() == 70.0f; }},
		{"targeting immune", 0x1032, 1, 0, 1, [&] { return (pCD->m_CharFlags.Get() & 0x10000100u) == 0x10000100u; }},
		{"targeting immune off", 0x1032, 0, 0, 1, [&] { return (pCD->m_CharFlags.Get() & 0x10000100u) == 0; }},
		{"health and maximum", 0x1034, 40, 0, 1, [&] { return m_pRPG->Health().m_Value == 40.0f && m_pRPG->Health().m_Max == 40.0f; }},
		{"health asked", 0x102D, 0, 0, 40, nullptr},
		{"health asked otherwise", 0x102D, 1, 0, mint(-1), nullptr},
		{"state flags", 0x104A, 0x300, 0x100, 1, [&] { return (m_pChar->m_StateFlags & 0x300u) == 0x200u; }},
		{"item models of hand 1", 0x104B, 1, 1, 1, [&] { return pCD->m_ItemModelMask.Get() == 0xF0; }},
		{"gravity off", 0x104D, 0, 0, 1, [&] { return (m_pChar->m_ClientFlags & 0x20000000u) != 0; }},
		{"gravity on", 0x104D, 1, 0, 1, [&] { return (m_pChar->m_ClientFlags & 0x20000000u) == 0; }},
		{"control mode on", 0x1064, 1, 0, 1, [&] { return m_pChar->GetControlMode() == 3; }},
		{"control mode asked", 0x1065, 0, 0, 3, nullptr},
		{"control mode off", 0x1064, 0, 0, 1, [&] { return m_pChar->GetControlMode() == 0; }},
		{"first-person model 0", 0x1069, 0, 0, 0, nullptr},
		{"first-person model", 0x1069, 0x12345, 0, 1, [&] { return pCD->m_FPModel.Get() == 0x2345; }},
		{"player target", 0x106A, 1, 0, 1, [&] { return (pCD->m_CharFlags.Get() & 0x1000000u) != 0; }},
		{"no teams: count", 0x6451, 0, 0, 0, nullptr},
		{"no teams: member", 0x6452, 5, 0, 0, nullptr},
		{"no teams: team 0", 0x6450, 0, 0, 0, nullptr},
		{"pick fight", 0x105D, 9, 0, 1, [&] { return pCD->m_OpponentList.Len() == 1 && pCD->m_OpponentList[0] == 9; }},
		{"pick fight again", 0x105D, 9, 0, 1, [&] { return pCD->m_OpponentList.Len() == 1; }},
		{"no effect 0x13E", 0x13E, 0, 0, 1, nullptr},
		{"no effect 0x1047", 0x1047, 0, 0, 1, nullptr},
		{"no effect 0x1055", 0x1055, 0, 0, 1, nullptr},
		{"apply damage", 0x104E, 15, 0, 1, [&] { return m_pRPG->Health().m_Value == 25.0f; }},
		{"graph value", 0x1027, 4, 0, 1, [&] { return pCD->m_GraphValue == 4.0f; }},
		{"spawn without waiting", 0x100B, 0, 0, 0, nullptr},
	};
	for (const CRow& Row : lRows)
	{
		EXPECT_EQ(Send(Row.m_Msg, Row.m_p0, Row.m_p1), Row.m_Answer) << Row.m_pName;
		if (Row.m_State)
		{
			EXPECT_TRUE(Row.m_State()) << Row.m_pName;
		}
	}
}

TEST_F(CharMessages, CallsAllowedBySlot)
{
	for (int p0 = 0; p0 < 40; p0++)
		EXPECT_EQ(Send(0x1048, p0, 2), (p0 == 11 || p0 >= 20) ? 0 : 1) << p0;
	EXPECT_EQ(Send(0x1048, 11, 1), 1);
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | 0x200000u;
	EXPECT_EQ(Send(0x1048, 12, 2), 0);
}

TEST_F(CharMessages, FixedSizeRecordsOnlyAtTheirSize)
{
	m_pChar->m_spAI = new CAI_Core;
	struct CRecord
	{
		int m_Msg, m_p0, m_Size;
	};
	const std::vector<CRecord> lRecords = {
		{0x20, 0, int(sizeof(CMat4Dfp32))}, {0x38, 3, int(sizeof(CMat4Dfp32))},
		{0x1062, 0, int(sizeof(CMat4Dfp32))}, {0x1063, 0, int(sizeof(CMat4Dfp32))},
		{0x104C, 0, int(sizeof(CQuorvel_CameraPoint))}, {0x1050, 0, int(sizeof(fp32))}, {0x1051, 0, int(sizeof(fp32))},
		{0x6604, 0, int(sizeof(CVec3Dfp32))}, {0x6608, 0, int(sizeof(CVec3Dfp32))}, {0x6600, 0, int(sizeof(void*))},
		{0x6606, 0, int(sizeof(void*))}, {0x6607, 0, int(sizeof(void*))},
	};
	for (const CRecord& r : lRecords)
	{
		// A heap block of exactly the wrong size: a read or write past it is caught.
		for (int Size : {r.m_Size - 1, r.m_Size + 1, 1})
		{
			std::unique_ptr<uint8[]> spBlock(new uint8[size_t(Size)]);
			memset(spBlock.get(), 0xAB, size_t(Size));
			EXPECT_EQ(Send(r.m_Msg, r.m_p0, 0, -1, spBlock.get(), Size), 0) << std::hex << r.m_Msg << " size " << Size;
			for (int i = 0; i < Size; i++)
				ASSERT_EQ(spBlock[size_t(i)], 0xAB) << std::hex << r.m_Msg;
		}
		EXPECT_EQ(Send(r.m_Msg, r.m_p0, 0, -1, nullptr, r.m_Size), 0) << std::hex << r.m_Msg;
	}
	// At their sizes the queries answer.
	fp32 f = 0.0f;
	EXPECT_EQ(Send(0x1050, 0, 0, -1, &f, int(sizeof(f))), 1);
	EXPECT_EQ(f, 75.0f);
	CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
	EXPECT_EQ(Send(0x6604, 0, 0, -1, &v, int(sizeof(v))), 1);
	EXPECT_EQ(v.k[2], m_pChar->m_LinkedPos.k[3][2] + 64.0f);
	void* p = nullptr;
	EXPECT_EQ(Send(0x6600, 0, 0, -1, &p, int(sizeof(p))), 1);
	EXPECT_EQ(p, static_cast<void*>(m_pChar->m_spAI.Get()));
	EXPECT_EQ(Send(0x6606, 1, 0, -1, &p, int(sizeof(p))), 0); // nothing in the off hand
	EXPECT_EQ(p, nullptr);
	CQuorvel_CameraPoint Point;
	EXPECT_EQ(Send(0x104C, 0, 0, -1, &Point, int(sizeof(Point))), 1);
}

TEST_F(CharMessages, HealingAndSelfDamage)
{
	m_pRPG->Health() = CRPG_Attrib(60.0f, 70.0f);
	EXPECT_EQ(Send(0x1015, 25), 1);
	EXPECT_EQ(m_pRPG->Health().m_Value, 70.0f);
	Server()->m_lDamage.clear();
	Send(0x1015, 0);
	EXPECT_EQ(Server()->m_lDamage, std::vector<int>{0});
	Send(0x102F, 12);
	ASSERT_EQ(Server()->m_lDamage.size(), 2u);
	EXPECT_EQ(Server()->m_lDamage[1], 12);
}

TEST_F(CharMessages, SelfDamageIsPushedAwayFromTheSender)
{
	CWObject_Character* pOther = Char();
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | 0x200u; // god mode keeps the health
	m_pChar->m_LinkedPos.Unit();
	pOther->m_LinkedPos.Unit();
	pOther->m_LinkedPos.SetRow(3, CVec3Dfp32(0.0f, -10.0f, 0.0f));
	Send(0x102F, 10, 0, pOther->m_iObject);
	// Both at one place: the forward axis reversed, never a direction of zero length.
	pOther->m_LinkedPos.SetRow(3, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Send(0x102F, 10, 0, pOther->m_iObject);
	ASSERT_EQ(Server()->m_lDamageForces.size(), 2u);
	const CVec3Dfp32 lExpected[2] = {{0.0f, 10.0f, 0.0f}, {-10.0f, 0.0f, 0.0f}};
	for (int i = 0; i < 2; i++)
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(Server()->m_lDamageForces[size_t(i)].k[k], lExpected[i].k[k], 1e-4f) << i << " " << k;
}

TEST_F(CharMessages, FightQueries)
{
	const int lTable[9] = {0, 3, 4, 5, 6, 7, 8, 9, 10};
	MRTC_SRand(1234);
	std::vector<int> lDraws;
	for (int i = 0; i < 1200; i++)
		lDraws.push_back(MRTC_Rand());
	MRTC_SRand(1234);
	int nZero = 0;
	for (int i = 0; i < 1200; i++)
	{
		const int k = int(fp32(lDraws[size_t(i)]) / 32767.0f * 12.0f);
		const mint a = Send(0x1053);
		EXPECT_EQ(a, (k < 9) ? lTable[k] : 0);
		nZero += a == 0;
	}
	// Index 9 to 11 of twelve, and entry 0: about four in twelve.
	EXPECT_GT(nZero, 300);
	EXPECT_LT(nZero, 500);
	for (int i = 0; i < 200; i++)
		EXPECT_EQ(Send(0x1054) & 1, 1u);
}

TEST_F(CharMessages, TimeScaleRumbleAndScreenTexts)
{
	m_pCD->m_TimeScale.m_Scale = 0.5f;
	EXPECT_EQ(Send(0x1068), mint(32767));
	EXPECT_EQ(Send(0x101A), 0);
	EXPECT_EQ(SendText(0x101A, "Heavy"), 1);
	ASSERT_EQ(Server()->m_lNetMsgs.size(), 1u);
	EXPECT_EQ(Server()->m_lNetMsgs[0].m_Type, 0x24);
	EXPECT_EQ(Server()->m_lNetMsgs[0].m_iObj, m_pChar->m_iObject);
	const std::vector<uint8>& d = Server()->m_lNetMsgs[0].m_Data;
	EXPECT_NE(std::string(d.begin(), d.end()).find("Heavy"), std::string::npos);

	// Texts from a script are shown, never run as commands.
	TPtr<CScreenTextRecorder> spRec = new CScreenTextRecorder;
	m_Con.m_spCon->AddSubSystem(spRec);
	SendText(0x1021, "Hello\", 1.0); quit(\"", 0);
	SendText(0x1021, "Line", 1);
	SendText(0x1021, "Nothing", 2);
	m_Con.m_spCon->RemoveSubSystem(spRec);
	EXPECT_EQ(spRec->m_lTexts, (std::vector<std::string>{"popup:Hello\", 1.0); quit(\"", "msg:Line"}));
}

TEST_F(CharMessages, EnemyCountedOutOnceByDestroyAndCorpse)
{
	CWObject_Character::Char_SetOptionValue("NUMENEMIES", 3);
	m_pChar->m_bCountedEnemy = 1;
	Send(0x30);
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | 0x8000000u;
	m_pChar->Char_BecomeCorpse();
	m_pChar->Char_BecomeCorpse();
	EXPECT_EQ(CWObject_Character::Char_GetOptionValue("NUMENEMIES", 0), 2);
	EXPECT_EQ(GameCount(0x146), 1);
}

TEST_F(CharMessages, AIControl)
{
	// The character's own AI: its script handler acts only on a core bound to a character.
	ASSERT_TRUE(m_pChar->m_spAI && m_pChar->m_spAI->IsValid(false));
	m_pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_CUTSCENE;
	EXPECT_EQ(Send(0x100E, 0), 1);
	EXPECT_EQ(m_pChar->m_ClientFlags & 0x610000u, 0x600000u);
	// Either way the AI's scripted orders are dropped.
	m_pChar->m_spAI->m_Script.SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	ASSERT_TRUE(m_pChar->m_spAI->m_Script.HasActions());
	EXPECT_EQ(Send(0x100E, 1), 1);
	EXPECT_FALSE(m_pChar->m_spAI->m_Script.HasActions());
	EXPECT_EQ(m_pChar->m_ClientFlags & 0x610000u, 0x10000u);
	EXPECT_EQ(m_pChar->m_bAIControlChanged, 1);
	m_pChar->m_spAI->m_Script.SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Send(0x100E, 0);
	EXPECT_FALSE(m_pChar->m_spAI->m_Script.HasActions());
	Send(0x100E, 1);
	// Dead: the cutscene bits stay as they are when control comes on.
	Send(0x100E, 0);
	m_pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	Send(0x100E, 1);
	EXPECT_EQ(m_pChar->m_ClientFlags & 0x610000u, 0x610000u);

	CWObject_Character* pPlayer = Char();
	pPlayer->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	const std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_EQ(Send(0x100E, 1, 0, -1, nullptr, 0, pPlayer), 0); });
	const std::string Expected = "WARNING: Request for activating AIControl for iObj " +
		std::to_string(pPlayer->m_iObject) + " was ignored.";
	EXPECT_NE(std::find(lLines.begin(), lLines.end(), Expected), lLines.end());
	EXPECT_EQ(pPlayer->m_bAIControl, 0);
}

TEST_F(CharMessages, InputStealing)
{
	CRegistry* pGame = m_spServer->Registry_GetGame();
	m_pCD->m_iCurTarget = 4;
	m_pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_INPUTFROZEN;
	EXPECT_EQ(Send(0x1071, 0, 0, 7), 1);
	EXPECT_EQ(m_pCD->m_iInputStealer.Get(), -1);
	EXPECT_EQ(m_pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_INPUTFROZEN, 0u);
	EXPECT_EQ(pGame->GetValuei("AI_SCRIPTONLY", -5), -5);

	m_pCD->m_iCurTarget = 0;
	m_pChar->m_spAI = new CAI_Core;
	Send(0x1071, 0, 0, 7);
	EXPECT_EQ(m_pCD->m_iInputStealer.Get(), 7);
	EXPECT_EQ(pGame->GetValuei("AI_SCRIPTONLY", -5), 1);
	EXPECT_EQ(m_pChar->m_spAI->m_bScriptOnly, 1);
	Send(0x1071, 0, 0, -1);
	EXPECT_EQ(m_pCD->m_iInputStealer.Get(), -1);
	EXPECT_EQ(pGame->GetValuei("AI_SCRIPTONLY", -5), 0);
	EXPECT_EQ(m_pChar->m_spAI->m_bScriptOnly, 0);
}

TEST_F(CharMessages, CameraShake)
{
	m_pCD->m_GameTick = 1000;
	Send(0x1011);
	EXPECT_EQ(m_pCD->m_ShakeMagnitude.Get(), 1.0f);
	EXPECT_EQ(m_pCD->m_ShakeDuration.Get(), 39);
	EXPECT_EQ(m_pCD->m_ShakeSpeed.Get(), 5.0f);
	EXPECT_EQ(m_pCD->m_ShakeStart.Get(), 1000);
	EXPECT_TRUE(Server()->m_lNetMsgs.empty());

	m_pCD->m_GameTick = 2000;
	SendText(0x1011, "12,2,3");
	EXPECT_EQ(m_pCD->m_ShakeMagnitude.Get(), 12.0f);
	EXPECT_EQ(m_pCD->m_ShakeDuration.Get(), 39); // 2 s x 19.99999970197678, truncated
	ASSERT_EQ(Server()->m_lNetMsgs.size(), 1u);
	const std::vector<uint8>& d = Server()->m_lNetMsgs[0].m_Data;
	EXPECT_NE(std::string(d.begin(), d.end()).find("CS2"), std::string::npos);

	// A weaker shake while the strong one runs leaves it as it is.
	m_pCD->m_GameTick = 2010;
	SendText(0x1011, "3,1,7");
	EXPECT_EQ(m_pCD->m_ShakeMagnitude.Get(), 12.0f);
	EXPECT_EQ(m_pCD->m_ShakeDuration.Get(), 39);
	EXPECT_EQ(m_pCD->m_ShakeStart.Get(), 2000);

	// A stronger one replaces it, back-dated to the old one's present amplitude: at 10
	// of 39 ticks the old one is at full strength (past its rise of 7.8 ticks, before
	// its fall), 12; the new one of 24 over 40 ticks reaches 12 after
	// 12 / 24 x 0.2 x 40 = 4 ticks.
	m_pCD->m_GameTick = 2010;
	const fp32 lShake[4] = {0.0f, 24.0f, 2.0f, 1.0f};
	Send(0x1011, 1, 0, -1, const_cast<fp32*>(lShake), int(sizeof(lShake)));
	EXPECT_EQ(m_pCD->m_ShakeMagnitude.Get(), 24.0f);
	EXPECT_EQ(m_pCD->m_ShakeDuration.Get(), 40);
	EXPECT_EQ(m_pCD->m_ShakeStart.Get(), 2006);
}

TEST_F(CharMessages, TeleportToAnObjectTriesFourSpots)
{
	CWObject* pSpot = NewObject();
	m_spServer->Object_SetTarget(pSpot->m_iObject, "SPOT");
	pSpot->m_LinkedPos.Unit();
	pSpot->m_LinkedPos.SetRow(3, CVec3Dfp32(100.0f, 200.0f, 0.0f));
	pSpot->m_Pos = pSpot->m_LinkedPos;
	Server()->m_bRecordFits = true;
	Server()->m_nRefuse = 3;
	EXPECT_EQ(SendText(0x1020, "SPOT", 10), 1);
	ASSERT_GE(Server()->m_lFits.size(), 4u);
	const CVec3Dfp32 lExpected[4] = {{132.0f, 200.0f, 5.0f}, {100.0f, 232.0f, 5.0f}, {68.0f, 200.0f, 5.0f},
		{100.0f, 168.0f, 5.0f}};
	for (int i = 0; i < 4; i++)
		for (int k = 0; k < 3; k++)
			EXPECT_FLOAT_EQ(Server()->m_lFits[size_t(i)].k[k], lExpected[i].k[k]) << i;
	EXPECT_EQ(SendText(0x1020, "NOWHERE", 10), 0);
	// No selection is left pushed: a new push gets the same depth as before.
	const int iSel = m_spServer->Selection_PushEmpty();
	m_spServer->Selection_Pop();
	SendText(0x1020, "SPOT", 10);
	EXPECT_EQ(m_spServer->Selection_PushEmpty(), iSel);
	m_spServer->Selection_Pop();
}

TEST_F(CharMessages, TeleportByText)
{
	EXPECT_EQ(SendText(0x38, "0,0,64,0,0,90", 1), 1);
	const CMat4Dfp32& M = m_pChar->m_LinkedPos;
	EXPECT_FLOAT_EQ(M.k[3][2], 64.0f);
	// A quarter turn about Z: the forward axis along Y.
	EXPECT_NEAR(M.k[0][0], 0.0f, 1e-5f);
	EXPECT_NEAR(std::fabs(M.k[0][1]), 1.0f, 1e-5f);
	EXPECT_EQ(m_pCD->m_TeleportTick.Get(), m_pCD->m_GameTick);
	EXPECT_EQ(SendText(0x38, "NOSUCHOBJECT", 0), 0);
	EXPECT_EQ(Send(0x38, 0, 0, -1, nullptr, 0), 0);
}

TEST_F(CharMessages, TeleportBlockedByAnObject)
{
	CWObject* pBlocker = NewObject();
	m_spServer->Object_SetName(pBlocker->m_iObject, "Crate");
	m_spServer->Object_SetName(m_pChar->m_iObject, "Hero");
	Server()->m_iBlocker = pBlocker->m_iObject;
	const CVec3Dfp32 Before = m_pChar->m_LinkedPos.GetRow(3);
	const std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_EQ(SendText(0x38, "5,5,5,0,0,0", 1), 1); });
	const std::string Expected = "Failed to teleport Character (" + std::to_string(m_pChar->m_iObject) +
		", Hero, CWObject_Character) because of (" + std::to_string(pBlocker->m_iObject) + ", Crate, ";
	bool bFound = false;
	for (const std::string& Line : lLines)
		bFound |= Line.rfind(Expected, 0) == 0;
	EXPECT_TRUE(bFound);
	EXPECT_EQ(m_pChar->m_LinkedPos.GetRow(3).k[0], Before.k[0]);
}
