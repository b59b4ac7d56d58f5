// The character's message table on the server: the AI's precedence, the rows with
// their answers and changes, the fixed-size records taken only at their size, AI
// control, input stealing, the camera shake and the teleports.
#include "CharClientTestSupport.h"
#include "CharMsgTestSupport.h"

#include "MMisc.h"
#include "Misc/MConsole.h"
#include "Quorvel_Camera.h"
#include "WAGI.h"
#include "XRAnimState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
		{0x21, 0, int(sizeof(CXR_AnimStateRec))}, {0x101, 0, int(sizeof(CWO_ShockwaveMsg))},
		{0x102, 0, int(sizeof(CWO_DamageMsg))}, {0x2004, 0, int(sizeof(CMat4Dfp32))},
		{0x3001, 0, int(sizeof(CMat4Dfp32))}, {0x6601, 0, int(sizeof(CMat4Dfp32))}, {0x6603, 0, int(sizeof(fp32))},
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
	CMat4Dfp32 M;
	M.Unit();
	EXPECT_EQ(Send(0x6601, 0, 0, -1, &M, int(sizeof(M))), 1);
	f = -1.0f;
	EXPECT_EQ(Send(0x6603, 0, 0, -1, &f, int(sizeof(f))), 1);
	EXPECT_GE(f, 0.0f);
	// Nothing in the weapon hand: no item matrix, and the matrix is left as it was.
	M.Unit();
	EXPECT_EQ(Send(0x2004, 0, 0, -1, &M, int(sizeof(M))), 0);
	EXPECT_EQ(M.k[3][0], 0.0f);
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
	// The manageable actions: entry 5 (action 7) only on a first draw of at most 0.02,
	// entry 1 (action 3) only on a second draw of at most 0.3, every other entry always.
	MRTC_SRand(4321);
	lDraws.clear();
	for (int i = 0; i < 400; i++)
		lDraws.push_back(MRTC_Rand());
	MRTC_SRand(4321);
	for (int i = 0; i < 200; i++)
	{
		uint32 Expected = 1u;
		for (int e : {0, 2, 3, 4, 6, 7, 8})
			Expected |= 1u << lTable[e];
		if (fp32(lDraws[size_t(2 * i)]) / 32767.0f <= 0.02f)
			Expected |= 1u << lTable[5];
		if (fp32(lDraws[size_t(2 * i + 1)]) / 32767.0f <= 0.3f)
			Expected |= 1u << lTable[1];
		EXPECT_EQ(uint32(Send(0x1054)), Expected) << i;
	}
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
	EXPECT_EQ(Server()->m_lNetMsgs[0].m_FrameGap, 4);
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
	EXPECT_EQ(m_pChar->m_ClientFlags & 0x10000u, 0u);
	// The changed flag marks a change only.
	m_pChar->m_bAIControlChanged = 0;
	Send(0x100E, 0);
	EXPECT_EQ(m_pChar->m_bAIControlChanged, 0);
	Send(0x100E, 1);
	EXPECT_EQ(m_pChar->m_bAIControlChanged, 1);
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
	EXPECT_EQ(Send(0x1011), 1);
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

	// Sixteen bytes with p0 = 0 are a text, not four floats.
	m_pCD->m_ShakeDuration = 0;
	m_pCD->m_GameTick = 3000;
	const char lText[16] = "30,2,3.00000000";
	Send(0x1011, 0, 0, -1, const_cast<char*>(lText), int(sizeof(lText)));
	EXPECT_EQ(m_pCD->m_ShakeMagnitude.Get(), 30.0f);
	EXPECT_EQ(m_pCD->m_ShakeDuration.Get(), 39);
	EXPECT_EQ(m_pCD->m_ShakeSpeed.Get(), 3.0f);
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

TEST_F(CharMessages, DebugTextByState)
{
	// The text ends with the state after the base line: waiting, dead, or the AI's own.
	TPtr<NCharMsgTest::CAI_AnswerCore> spAI = new NCharMsgTest::CAI_AnswerCore;
	spAI->m_DebugText = "Idle";
	m_pChar->m_spAI = spAI.Get();
	struct
	{
		uint32 m_State, m_Client;
		const char* m_pEnd;
	} lCases[] = {{CWObject_Character::STATEFLAGS_WAITSPAWN, CWObject_Character::CLIENTFLAGS_DEAD, "Waiting for spawn"},
		{0, CWObject_Character::CLIENTFLAGS_DEAD, "Dead"}, {0, 0, "Idle"}};
	for (const auto& Case : lCases)
	{
		m_pChar->m_StateFlags = (m_pChar->m_StateFlags & ~uint32(CWObject_Character::STATEFLAGS_WAITSPAWN)) | Case.m_State;
		m_pChar->m_ClientFlags = (m_pChar->m_ClientFlags & ~uint32(CWObject_Character::CLIENTFLAGS_DEAD)) | Case.m_Client;
		CStr Text("old");
		EXPECT_EQ(Send(0x34, 0, 0, -1, &Text, int(sizeof(Text))), 1) << Case.m_pEnd;
		const std::string t = Text.Str();
		const std::string End = Case.m_pEnd;
		ASSERT_GT(t.size(), End.size()) << t;
		EXPECT_EQ(t.substr(t.size() - End.size()), End);
		// The base's line comes first, with the object's index.
		EXPECT_EQ(t.rfind(std::to_string(m_pChar->m_iObject) + "|", 0), 0u) << t;
	}
	m_pChar->m_spAI = nullptr;

	// 1: the animation summary for a player's character, nothing for any other.
	CStr Text("old");
	EXPECT_EQ(Send(0x34, 1, 0, -1, &Text, int(sizeof(Text))), 1);
	EXPECT_STREQ(Text.Str(), "old");
	MakePlayer();
	EXPECT_EQ(Send(0x34, 1, 0, -1, &Text, int(sizeof(Text))), 1);
	EXPECT_STREQ(Text.Str(), "StanceAnim   0 0.00|TorsoAnim    0 0.00|BodyAnim     0 0.00||");
	Text = "old";
	EXPECT_EQ(Send(0x34, 2, 0, -1, &Text, int(sizeof(Text))), 0);
	EXPECT_STREQ(Text.Str(), "old");
	// Any other size is no text record: refused, and the block is not touched.
	for (int Size : {1, int(sizeof(CStr)) - 1, int(sizeof(CStr)) + 1})
	{
		std::unique_ptr<uint8[]> spBlock(new uint8[size_t(Size)]);
		memset(spBlock.get(), 0xAB, size_t(Size));
		EXPECT_EQ(Send(0x34, 0, 0, -1, spBlock.get(), Size), 0) << Size;
		for (int i = 0; i < Size; i++)
			ASSERT_EQ(spBlock[size_t(i)], 0xAB) << Size;
	}
}

TEST_F(CharMessages, PrecacheOfLaterMessages)
{
	auto Precache = [&](int _Inner, const char* _pText, int _Size) {
		std::string Name(_pText);
		CWObject_Message Inner(_Inner, 0, 0);
		Inner.m_pData = Name.data();
		Inner.m_DataSize = int(Name.size() + 1);
		NCharTest::GameMessages().clear();
		return Send(0x32, 0, 0, -1, &Inner, _Size);
	};
	// An animation name of a later message is resolved by the game ahead of time.
	for (int Inner : {0x102B, 0x1031})
	{
		EXPECT_EQ(Precache(Inner, "Swing", int(sizeof(CWObject_Message))), 1) << Inner;
		EXPECT_EQ(GameCount(0x88), 1) << Inner;
		for (const CWObject_Message& Msg : NCharTest::GameMessages())
			if (Msg.m_Msg == 0x88)
			{
				EXPECT_EQ(Msg.m_DataSize, 6) << Inner; // the name with its terminating zero
			}
	}
	// An item template is included.
	MapData()->m_lAsked.clear();
	EXPECT_EQ(Precache(0x1035, "sword", int(sizeof(CWObject_Message))), 1);
	EXPECT_EQ(GameCount(0x88), 0);
	// Other inner ids and other sizes go on to the base: nothing is asked of the game.
	Precache(0x1000, "Swing", int(sizeof(CWObject_Message)));
	EXPECT_EQ(GameCount(0x88), 0);
	for (int Size : {1, int(sizeof(CWObject_Message)) - 1, int(sizeof(CWObject_Message)) + 8})
	{
		std::unique_ptr<uint8[]> spBlock(new uint8[size_t(Size)]);
		memset(spBlock.get(), 0, size_t(Size));
		CWObject_Message Inner(0x102B, 0, 0);
		memcpy(spBlock.get(), &Inner, std::min(size_t(Size), sizeof(Inner)));
		NCharTest::GameMessages().clear();
		Send(0x32, 0, 0, -1, spBlock.get(), Size);
		EXPECT_EQ(GameCount(0x88), 0) << Size;
	}
}

TEST_F(CharMessages, AnimationStateAndShockwave)
{
	// A body with a skeleton: its animation state is evaluated.
	ASSERT_TRUE(UseSkeletonBody());
	CXR_AnimStateRec State;
	EXPECT_EQ(Send(0x21, 0, 0, -1, &State, int(sizeof(State))), 1);

	m_pRPG->Health() = CRPG_Attrib(1000.0f, 1000.0f);
	m_pCD->m_PhysWidth = 16;
	m_pCD->m_PhysHeight = 32;
	CWO_ShockwaveMsg W(m_pChar->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 10.0f), 100.0f, 5.0f, 40, 0, 1.0f);
	W.m_bTrace = 0;
	EXPECT_GT(Send(0x101, 0, 0, -1, &W, int(sizeof(W))), 0);
	EXPECT_LT(m_pRPG->Health().m_Value, 1000.0f);
	// Out of its range: no damage.
	const fp32 Health = m_pRPG->Health().m_Value;
	W.m_Center = W.m_Center + CVec3Dfp32(1000.0f, 0.0f, 0.0f);
	EXPECT_EQ(Send(0x101, 0, 0, -1, &W, int(sizeof(W))), 0);
	EXPECT_EQ(m_pRPG->Health().m_Value, Health);
}

TEST_F(CharMessages, SpawnFadeGhostAndLookAt)
{
	// A spawn only for a character that waits for it, and only with p0 >= 0.
	m_pChar->m_StateFlags |= CWObject_Character::STATEFLAGS_WAITSPAWN;
	EXPECT_EQ(Send(0x100B, -1), 0);
	EXPECT_NE(m_pChar->m_StateFlags & CWObject_Character::STATEFLAGS_WAITSPAWN, 0u);
	// While waiting, the ghost flag changes without a new physics set-up.
	EXPECT_EQ(Send(0x1044, 1), 1);
	EXPECT_NE(m_pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_GHOST, 0u);
	EXPECT_EQ(Send(0x100B, 0), 1);
	EXPECT_EQ(m_pChar->m_StateFlags & CWObject_Character::STATEFLAGS_WAITSPAWN, 0u);
	Send(0x1044, 0);
	EXPECT_EQ(m_pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_GHOST, 0u);
	Send(0x1044, 1);
	EXPECT_NE(m_pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_GHOST, 0u);

	// The fade's target is a byte; its seconds become ticks of at most 255.
	struct
	{
		const char* m_pText;
		int m_Target, m_Ticks;
	} lFades[] = {{"128,1", 128, 19}, {"300/100", 255, 255}, {"-4,-2", 0, 0}, {"77", 77, 0}, {"", 0, 0}};
	for (const auto& Fade : lFades)
	{
		EXPECT_EQ(SendText(0x101D, Fade.m_pText), 1) << Fade.m_pText;
		EXPECT_EQ(int(m_pCD->m_FadeTarget), Fade.m_Target) << Fade.m_pText;
		EXPECT_EQ(int(m_pCD->m_FadeLength), Fade.m_Ticks) << Fade.m_pText;
		EXPECT_EQ(int(m_pCD->m_FadeTicksLeft), Fade.m_Ticks) << Fade.m_pText;
	}

	// Looking at a position, then at nothing.
	CWObject_Message Look(0x1059, 12, 0);
	Look.m_VecParam0 = CVec3Dfp32(1.0f, 2.0f, 3.0f);
	EXPECT_EQ(m_pChar->OnMessage(Look), 1);
	EXPECT_EQ(int(m_pCD->m_iPOIObject.Get()), -255);
	EXPECT_EQ(m_pCD->m_POIPosition.Get().k[2], 3.0f);
	EXPECT_EQ(Send(0x1059, 0), 1);
	EXPECT_EQ(int(m_pCD->m_iPOIObject.Get()), 0);
}

TEST_F(CharMessages, TokenMovedByActionName)
{
	EXPECT_EQ(SendText(0x1026, "S.ACTIONGO"), 0); // no anim graph yet
	// The action never fires by itself ("ONE = 0").
	Play("S", "*S { *DISABLEWARNINGS MISSINGANIMATION *ACTIONS { *ACTIONGO { *MOVETOKEN { *TARGETSTATE T }"
			  " *CONDITIONSET { *\"ONE = 0\" } } } } *T { *DISABLEWARNINGS MISSINGANIMATION }");
	m_pCD->m_AnimGraph.Refresh(Context(10.0f));
	const CWAGI_Token* pToken = m_pCD->m_AnimGraph.GetTokenFromID(0);
	ASSERT_NE(pToken, nullptr);
	const int16 iStart = pToken->GetStateIndex();
	EXPECT_EQ(SendText(0x1026, "S.NOSUCH"), 1);
	EXPECT_EQ(m_pCD->m_AnimGraph.GetTokenFromID(0)->GetStateIndex(), iStart);
	EXPECT_EQ(SendText(0x1026, "S.ACTIONGO"), 1);
	EXPECT_NE(m_pCD->m_AnimGraph.GetTokenFromID(0)->GetStateIndex(), iStart);
}

TEST_F(CharMessages, ItemActivationWithoutAnRPGCharacterIsRefused)
{
	m_pCD->m_pRPGObjectRef = CAutoVar_LocalRef(nullptr);
	m_pChar->m_spRPGObject = nullptr;
	for (int Msg : {0x103A, 0x103B, 0x103C, 0x103D, 0x103E})
		EXPECT_EQ(Send(Msg, 0), 0) << std::hex << Msg;
	// Without an AI there is no relation.
	m_pChar->m_spAI = nullptr;
	EXPECT_EQ(Send(0x105C, m_pChar->m_iObject), 0);
}

TEST_F(CharMessages, TheBoundObjectsCameraTurnedAndNeverItself)
{
	CWObject_Character* pMount = Char();
	m_pChar->m_LinkedPos = NWorldTest::At(0.0f, 0.0f, 0.0f);
	pMount->m_LinkedPos = NWorldTest::At(500.0f, 0.0f, 0.0f);
	CMat4Dfp32 Own, OfMount, Bound;
	ASSERT_EQ(Send(0x20, 0, 0, -1, &OfMount, int(sizeof(OfMount)), pMount), 1);
	m_pCD->m_iAttachObject = int16(pMount->m_iObject);
	ASSERT_EQ(Send(0x20, 0, 0, -1, &Bound, int(sizeof(Bound))), 1);
	CMat4Dfp32 Expected = OfMount;
	Expected.RotX_x_M(-0.25f);
	Expected.RotY_x_M(0.25f);
	for (int r = 0; r < 4; r++)
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(Bound.k[r][k], Expected.k[r][k], 1e-4f) << r << " " << k;
	// Bound to itself: its own camera, not a message to itself without end.
	m_pCD->m_iAttachObject = int16(m_pChar->m_iObject);
	EXPECT_EQ(Send(0x20, 0, 0, -1, &Own, int(sizeof(Own))), 1);
	EXPECT_LT(std::fabs(Own.k[3][0]), 250.0f);
}

TEST_F(CharMessages, TeleportToTheNearestPlayer)
{
	CWObject_Character* pNear = Char();
	CWObject_Character* pFar = Char();
	CWObject* pSender = NewObject();
	pSender->m_LinkedPos = NWorldTest::At(0.0f, 0.0f, 0.0f);
	pNear->m_LinkedPos = NWorldTest::At(100.0f, 0.0f, 0.0f);
	pFar->m_LinkedPos = NWorldTest::At(-300.0f, 0.0f, 0.0f);
	// Nobody to go to: nothing moves, and the answer is still 1.
	m_pChar->m_LinkedPos = NWorldTest::At(7.0f, 7.0f, 7.0f);
	EXPECT_EQ(SendText(0x1020, "$player", 10, 0, pSender->m_iObject), 1);
	EXPECT_EQ(m_pChar->m_LinkedPos.k[3][0], 7.0f);
	Server()->AddPlayer(0, 0);
	Server()->AddPlayer(1, 1);
	Server()->Player_Get(0)->m_iObject = pFar->m_iObject;
	Server()->Player_Get(1)->m_iObject = pNear->m_iObject;
	Server()->m_bPlayerObjects = true;
	EXPECT_EQ(SendText(0x1020, "$PLAYER", 10, 0, -1), 1); // no sender
	EXPECT_EQ(m_pChar->m_LinkedPos.k[3][0], 7.0f);
	EXPECT_EQ(SendText(0x1020, "$player", 10, 0, pSender->m_iObject), 1);
	const CVec3Dfp32 Pos = m_pChar->m_LinkedPos.GetRow(3);
	EXPECT_FLOAT_EQ(Pos.k[0], 132.0f);
	EXPECT_FLOAT_EQ(Pos.k[1], 0.0f);
	EXPECT_FLOAT_EQ(Pos.k[2], 5.0f);
	// Nearness is to the sender, wherever it stands.
	pSender->m_LinkedPos = NWorldTest::At(1000.0f, 0.0f, 0.0f);
	pFar->m_LinkedPos = NWorldTest::At(900.0f, 0.0f, 0.0f);
	EXPECT_EQ(SendText(0x1020, "$player", 10, 0, pSender->m_iObject), 1);
	EXPECT_FLOAT_EQ(m_pChar->m_LinkedPos.k[3][0], 932.0f);
	// An empty name is no target.
	EXPECT_EQ(SendText(0x1020, ""), 0);
}

TEST_F(CharMessages, TeleportOntoANamedObjectOrRefused)
{
	CWObject* pPad = NewObject();
	m_spServer->Object_SetName(pPad->m_iObject, "Pad");
	pPad->m_LinkedPos = NWorldTest::At(10.0f, 20.0f, 30.0f);
	EXPECT_EQ(SendText(0x38, "Pad", 0), 1);
	EXPECT_FLOAT_EQ(m_pChar->m_LinkedPos.k[3][0], 10.0f);
	EXPECT_FLOAT_EQ(m_pChar->m_LinkedPos.k[3][2], 31.0f);
	// Numbers that are no numbers move nothing.
	for (const char* pText : {"nan,0,0,0,0,0", "0,0,inf,0,0,0", "0,0,0,0,0,-inf"})
	{
		EXPECT_EQ(SendText(0x38, pText, 1), 0) << pText;
		EXPECT_FLOAT_EQ(m_pChar->m_LinkedPos.k[3][0], 10.0f) << pText;
	}
	// The move itself refused: the line without the other object.
	m_spServer->Object_SetName(m_pChar->m_iObject, "Hero");
	Server()->m_bRecordFits = true;
	Server()->m_nRefuse = 100;
	const std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_EQ(SendText(0x38, "1,2,3,0,0,0", 1), 1); });
	Server()->m_nRefuse = 0;
	const std::string Expected = "Failed to teleport Character (" + std::to_string(m_pChar->m_iObject) + ", Hero)";
	EXPECT_NE(std::find(lLines.begin(), lLines.end(), Expected), lLines.end());
	EXPECT_FLOAT_EQ(m_pChar->m_LinkedPos.k[3][0], 10.0f);
}

TEST_F(CharMessages, IndicesOutOfRangeAreRefused)
{
	// Hand slots, inventories, joints, attach points, attributes, items and objects far
	// out of their ranges: every row answers without reading or writing past anything.
	EquipShield();
	const int lBad[] = {-1, -2, -32768, 8, 255, 1000, 0x7FFF, 0x8000, 0x10000, 0x7FFFFFFF, int(0x80000000u)};
	const int lIds[] = {0x1030, 0x103A, 0x103B, 0x103C, 0x103D, 0x103E, 0x1042, 0x1043, 0x1058, 0x105C, 0x105D,
		0x105E, 0x105F, 0x1060, 0x6450, 0x6452, 0x6603, 0x6605, 0x6606, 0x6607, 0x104B, 0x102B, 0x2004, 0x1062,
		0x1063, 0x2005, 0x102A};
	for (int Id : lIds)
		for (int Bad : lBad)
			for (int p1 : {0, Bad})
			{
				CMat4Dfp32 M;
				M.Unit();
				void* pData = nullptr;
				int Size = 0;
				fp32 f = 0.0f;
				void* p = nullptr;
				if (Id == 0x2004 || Id == 0x1062 || Id == 0x1063)
				{
					pData = &M;
					Size = int(sizeof(M));
				}
				else if (Id == 0x6603)
				{
					pData = &f;
					Size = int(sizeof(f));
				}
				else if (Id == 0x6606 || Id == 0x6607)
				{
					pData = &p;
					Size = int(sizeof(p));
				}
				const mint Answer = Send(Id, Bad, p1, -1, pData, Size);
				SCOPED_TRACE(testing::Message() << std::hex << Id << " " << std::dec << Bad << " " << p1);
				switch (Id)
				{
				case 0x103A:
				case 0x103B:
				case 0x103C:
				case 0x103D:
				case 0x103E:
				case 0x6450:
				case 0x6452:
				case 0x105F:
				case 0x2004:
				case 0x6606:
				case 0x6607: EXPECT_EQ(Answer, 0); break;
				case 0x1060: EXPECT_EQ(Answer, 1); break;
				default: break;
				}
			}
}

TEST_F(CharMessages, TwoCharactersBoundToEachOtherStillGiveACamera)
{
	// Each passes the request to the other; the circle is closed at its start.
	CWObject_Character* pOther = Char();
	m_pChar->m_LinkedPos = NWorldTest::At(0.0f, 0.0f, 0.0f);
	pOther->m_LinkedPos = NWorldTest::At(500.0f, 0.0f, 0.0f);
	m_pCD->m_iAttachObject = int16(pOther->m_iObject);
	CWObject_Character::GetClientData(pOther)->m_iAttachObject = int16(m_pChar->m_iObject);
	CMat4Dfp32 Cam;
	Cam.Unit();
	// The request comes back to the first character, which answers with its own camera;
	// each of the two turns it on the way back.
	EXPECT_EQ(Send(0x20, 0, 0, -1, &Cam, int(sizeof(Cam))), 1);
	m_pCD->m_iAttachObject = 0;
	CMat4Dfp32 Own;
	ASSERT_EQ(Send(0x20, 0, 0, -1, &Own, int(sizeof(Own))), 1);
	for (int i = 0; i < 2; i++)
	{
		Own.RotX_x_M(-0.25f);
		Own.RotY_x_M(0.25f);
	}
	for (int r = 0; r < 4; r++)
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(Cam.k[r][k], Own.k[r][k], 1e-4f) << r << " " << k;
	// The circle leaves nothing behind: bound to nothing, the same character asks on.
	CWObject_Character::GetClientData(pOther)->m_iAttachObject = 0;
	m_pCD->m_iAttachObject = int16(pOther->m_iObject);
	CMat4Dfp32 Once, OfOther;
	ASSERT_EQ(Send(0x20, 0, 0, -1, &OfOther, int(sizeof(OfOther)), pOther), 1);
	ASSERT_EQ(Send(0x20, 0, 0, -1, &Once, int(sizeof(Once))), 1);
	OfOther.RotX_x_M(-0.25f);
	OfOther.RotY_x_M(0.25f);
	EXPECT_NEAR(Once.k[3][0], OfOther.k[3][0], 1e-4f);
}
