// One server tick of a character: the fade, the own tick and prediction offset, the
// point-of-interest hold, the spawn countdown, the dead-AI short path and the taunt
// delays.
#include "CharTestSupport.h"
#include "FrozenClock.h"
#include "Misc/MConsole.h"
#include "WAGI_Packed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// A usable object the character remarks on: it answers the remark query (0x1072)
// with 1.
class CWObject_RemarkThing : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	mint OnMessage(const CWObject_Message& _Msg) override { return (_Msg.m_Msg == 0x1072) ? 1 : CWObject::OnMessage(_Msg); }
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_RemarkThing, CWObject);

namespace
{
// The overlay commands a death runs, recorded.
class COverlayRecorder : public CConsoleClient
{
public:
	std::vector<std::string> m_lCommands;
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("overlay_setmode<i_expr>", &COverlayRecorder::SetMode, eCallType_Args, 0);
		_Parser.RegCommand("overlay_setcolor<i_expr>,<i_expr>,<i_expr>", &COverlayRecorder::SetColor, eCallType_Args, 0);
	}
	void SetMode(const CScriptArgs& _Args, NumStrValue&)
	{
		m_lCommands.push_back("overlay_setmode " + std::to_string(_Args.GetInt(0)));
	}
	void SetColor(const CScriptArgs& _Args, NumStrValue&)
	{
		m_lCommands.push_back("overlay_setcolor " + std::to_string(_Args.GetInt(0)) + "," +
			std::to_string(_Args.GetInt(1)) + "," + std::to_string(_Args.GetInt(2)));
	}
};

class CharRefresh : public NCharTest::CharWorld
{
public:
	CWObject_Character* Char(int _iPlayer = -1)
	{
		CWObject_Character* pChar = NewChar();
		CD(pChar)->m_iPlayer = int16(_iPlayer);
		pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK);
		return pChar;
	}
	static CWO_Character_ClientData* CD(CWObject_Character* _pChar) { return CWObject_Character::GetClientData(_pChar); }
	int Count(int _Msg, int _iObj)
	{
		int n = 0;
		for (const auto& m : Server()->m_lMessages)
			n += m.first == _Msg && m.second == _iObj;
		return n;
	}
};
} // namespace

TEST_F(CharRefresh, FadeOverFiveTicks)
{
	CWO_Character_ClientData* pCD = CD(Char());
	pCD->m_Fade = 0;
	pCD->m_FadeTarget = 255;
	pCD->m_FadeTicksLeft = 5;
	std::vector<int> lLevels;
	for (int i = 0; i < 6; i++)
	{
		CWObject_Character::Char_RefreshFade(pCD);
		lLevels.push_back(pCD->m_Fade.Get());
	}
	// 0 + 255 / 4, then (255 - 63) / 3, (255 - 127) / 2, the target, no change.
	EXPECT_EQ(lLevels, (std::vector<int> {63, 127, 191, 255, 255, 255}));
}

TEST_F(CharRefresh, APlayersOwnTickAndPredictionOffset)
{
	Server()->AddPlayer(0, 1);
	CWObject_Character* pChar = Char(0);
	CWO_Character_ClientData* pCD = CD(pChar);
	const int World = m_spServer->GetGameTick();
	struct
	{
		int m_Start, m_Expect;
	} lCases[] = {
		{World - 66, World},      // 65 behind after the step: reset
		{World - 65, World - 64}, // 64 behind: keeps counting
		{World, World},           // would run ahead: reset
		{World - 11, World - 10},
	};
	for (const auto& Case : lCases)
	{
		pCD->m_GameTick = Case.m_Start;
		pChar->OnRefresh();
		EXPECT_EQ(pCD->m_GameTick, Case.m_Expect) << Case.m_Start;
		EXPECT_EQ(pChar->GetTickOffset(), (Case.m_Expect - World) & 0xFF) << Case.m_Start;
	}
	// An AI character follows the world.
	CWObject_Character* pAI = Char();
	CD(pAI)->m_GameTick = World - 30;
	pAI->OnRefresh();
	EXPECT_EQ(CD(pAI)->m_GameTick, World);
}

TEST_F(CharRefresh, PointOfInterestHold)
{
	CWObject_Character* pChar = Char();
	CWO_Character_ClientData* pCD = CD(pChar);
	pCD->m_iPOIObject = 42;
	pChar->m_POIHold = 10;
	for (int i = 0; i < 10; i++)
	{
		pChar->OnRefresh();
		EXPECT_EQ(pCD->m_iPOIObject.Get(), 42) << i;
	}
	pChar->OnRefresh();
	EXPECT_EQ(pCD->m_iPOIObject.Get(), 0);
}

TEST_F(CharRefresh, SpawnEffectOnceOnTheLastSpawnTick)
{
	CWObject_Character* pChar = Char();
	pChar->m_SpawnDuration = 30;
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_INPUTFROZEN;
	for (int i = 1; i <= 40; i++)
	{
		pChar->OnRefresh();
		EXPECT_EQ(Count(CWObject_Character::OBJMSG_CHAR_SPAWNEFFECT, pChar->m_iObject) > 0 ? 1 : 0, i >= 30 ? 1 : 0) << i;
	}
	EXPECT_EQ(pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_INPUTFROZEN, 0u);
}

TEST_F(CharRefresh, ADeadAICharacterIsRemovedAtItsCountdown)
{
	CWObject_Character* pChar = Char();
	const int iObj = pChar->m_iObject;
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	Server()->m_GameTick = 100;
	const int World = m_spServer->GetGameTick();
	CD(pChar)->m_CountdownEnd = World + 1;
	pChar->OnRefresh();
	ASSERT_EQ(m_spServer->Object_Get(iObj), pChar);
	EXPECT_EQ(std::count(Server()->m_lCalls.begin(), Server()->m_lCalls.end(), "Destroy " + std::to_string(iObj)), 0);
	CD(pChar)->m_CountdownEnd = World;
	pChar->OnRefresh();

	EXPECT_EQ(std::count(Server()->m_lCalls.begin(), Server()->m_lCalls.end(), "Destroy " + std::to_string(iObj)), 1);
}

TEST_F(CharRefresh, TauntDelays)
{
	// Min 3.0, max 15.0: 3.0 to 14.999 in steps of 0.001.
	EXPECT_FLOAT_EQ(CWObject_Character::Char_NextTauntDelay(3.0f, 15.0f, 0), 3.0f);
	EXPECT_NEAR(CWObject_Character::Char_NextTauntDelay(3.0f, 15.0f, 11999), 14.999f, 1e-4f);
	EXPECT_FLOAT_EQ(CWObject_Character::Char_NextTauntDelay(3.0f, 15.0f, 12000), 3.0f);
	EXPECT_NEAR(CWObject_Character::Char_NextTauntDelay(3.0f, 15.0f, 1234), 4.234f, 1e-4f);
	// A range without spread gives the minimum rather than a division by zero.
	EXPECT_EQ(CWObject_Character::Char_NextTauntDelay(5.0f, 5.0f, 777), 5.0f);
	EXPECT_EQ(CWObject_Character::Char_NextTauntDelay(5.0f, 2.0f, 777), 5.0f);
}

TEST_F(CharRefresh, PointOfInterestSearch)
{
	Server()->AddPlayer(0, 1);
	CWObject_Character* pChar = Char(0);
	CWO_Character_ClientData* pCD = CD(pChar);
	CMat4Dfp32 Mat;
	Mat.Unit();
	m_spServer->Object_SetPosition_2(pChar->m_iObject, Mat, false);
	auto Point = [&](fp32 _x, fp32 _y) {
		CWObject* pObj = NewObject();
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(4, 4, 4), OBJECT_FLAGS_POI, 0, 0);
		Mat.SetRow(3, CVec3Dfp32(_x, _y, 64.0f));
		m_spServer->Object_SetPosition_2(pObj->m_iObject, Mat, false);
		return pObj->m_iObject;
	};
	const int iBehind = Point(-50.0f, 0.0f); // nearest, but behind the character
	const int iFar = Point(250.0f, 0.0f);
	const int iNear = Point(150.0f, 20.0f);
	const int iOutside = Point(600.0f, 0.0f); // beyond the 320 of the eye
	Server()->m_GameTick = 100;
	pChar->m_LastPOISearch = 0;

	pChar->OnRefresh();
	EXPECT_EQ(pCD->m_iPOIObject.Get(), iNear);
	EXPECT_EQ(pChar->m_POIHold, 10);
	EXPECT_EQ(pChar->m_LastPOISearch, 100);
	EXPECT_EQ(Count(0x1072, iNear), 1);
	for (int iObj : {iBehind, iFar, iOutside})
		EXPECT_EQ(Count(0x1072, iObj), 0) << iObj;

	// Held: the point stays and no search runs while the hold counts down.
	for (int i = 0; i < 10; i++)
	{
		pChar->OnRefresh();
		EXPECT_EQ(pCD->m_iPOIObject.Get(), iNear) << i;
	}
	EXPECT_EQ(pChar->m_POIHold, 0);
	// The hold over, the point goes; no new search within 10 ticks of the last one.
	Server()->m_GameTick = 109;
	pChar->OnRefresh();
	EXPECT_EQ(pCD->m_iPOIObject.Get(), 0);
	EXPECT_EQ(Count(0x1072, iNear), 1);
	// Ten ticks on it runs again and the point, new again, is asked again.
	Server()->m_GameTick = 110;
	pChar->OnRefresh();
	EXPECT_EQ(pCD->m_iPOIObject.Get(), iNear);
	EXPECT_EQ(Count(0x1072, iNear), 2);

	// An AI character does not search.
	CWObject_Character* pAI = Char();
	Mat.SetRow(3, CVec3Dfp32(0.0f, 10.0f, 0.0f));
	m_spServer->Object_SetPosition_2(pAI->m_iObject, Mat, false);
	Server()->m_GameTick = 200;
	pAI->OnRefresh();
	EXPECT_EQ(CD(pAI)->m_iPOIObject.Get(), 0);
}

TEST_F(CharRefresh, ClientRefresh)
{
	// A copy whose first client object is not character client data.
	CWObject_Client Bad;
	Bad.m_lspClientObj[0] = new CWAGI_Packed;
	std::string Message;
	try
	{
		CWObject_Character::OnClientRefresh(&Bad, nullptr);
	}
	catch (const CCException& e)
	{
		Message = e.GetMessage();
	}
	EXPECT_EQ(Message, "NULL ClientData");

	// A copy with client data counts its own tick and game time.
	CWObject_Client Copy;
	CWObject_Character::InitClientObjects(&Copy, nullptr);
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(&Copy);
	ASSERT_NE(pCD, nullptr);
	pCD->m_GameTick = 40;
	pCD->m_PlayerFlags = 0x5;
	CWObject_Character::OnClientRefresh(&Copy, nullptr);
	CWObject_Character::OnClientRefresh(&Copy, nullptr);
	EXPECT_EQ(pCD->m_GameTick, 42);
	EXPECT_FLOAT_EQ(pCD->m_GameTime.GetTime(), 2.1f);
	EXPECT_EQ(pCD->m_PlayerFlags & 0xFu, 0u);
}

TEST_F(CharRefresh, DeathSequenceOnTheRealTimeClock)
{
	NTestSupport::CFrozenClock Clock(500.0);
	TPtr<COverlayRecorder> spRec = new COverlayRecorder;
	m_Con.m_spCon->AddSubSystem(spRec);
	Server()->AddPlayer(0, 1);
	CWObject_Character* pChar = Char(0);
	pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	CWO_Character_ClientData* pCD = CD(pChar);
	auto Game = [&](int _Msg) {
		std::vector<CWObject_Message> lOut;
		for (const auto& Msg : NCharTest::GameMessages())
			if (Msg.m_Msg == _Msg)
				lOut.push_back(Msg);
		return lOut;
	};

	// Alive and not dying: nothing.
	pChar->OnRefresh();
	EXPECT_TRUE(Game(0x132).empty());

	pCD->m_CharFlags = pCD->m_CharFlags.Get() | 0x8000000u;
	pChar->OnRefresh();
	ASSERT_EQ(Game(0x132).size(), 1u);
	EXPECT_EQ(Game(0x132)[0].m_Param0, 100);
	ASSERT_EQ(Game(0x135).size(), 1u);
	EXPECT_EQ(Game(0x135)[0].m_VecParam0.k[0], 0.1f);
	EXPECT_EQ(Game(0x135)[0].m_VecParam0.k[1], 0.2f);
	EXPECT_EQ(Game(0x135)[0].m_VecParam0.k[2], 0.0f);
	EXPECT_EQ(Game(0x135)[0].m_Param0, 0);

	// Before 0.1 s of real time nothing more; then the overlay and the fade back.
	Clock.Advance(0.05);
	pChar->OnRefresh();
	EXPECT_EQ(Game(0x132).size(), 1u);
	EXPECT_TRUE(spRec->m_lCommands.empty());
	Clock.Advance(0.05);
	pChar->OnRefresh();
	EXPECT_EQ(spRec->m_lCommands, (std::vector<std::string> {"overlay_setmode 1", "overlay_setcolor 80,80,80"}));
	ASSERT_EQ(Game(0x132).size(), 2u);
	EXPECT_EQ(Game(0x132)[1].m_Param0, -150);
	pChar->OnRefresh();
	EXPECT_EQ(Game(0x132).size(), 2u);
	EXPECT_TRUE(Game(0x12A).empty());

	// Dead: the fade to black once, then the end menu when the screen is opaque black.
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	pChar->Char_DeathSequence();
	ASSERT_EQ(Game(0x12A).size(), 1u);
	EXPECT_EQ(Game(0x12A)[0].m_Param0, 1500);
	NCharTest::GameAnswers().m_ScreenFade = 0x80000000u;
	pChar->Char_DeathSequence();
	EXPECT_EQ(Game(0x13D).size(), 1u);
	EXPECT_TRUE(Game(0x128).empty());
	NCharTest::GameAnswers().m_ScreenFade = 0xFF000000u;
	pChar->Char_DeathSequence();
	EXPECT_EQ(Game(0x128).size(), 1u);
	EXPECT_EQ(Game(0x12A).size(), 1u);
	EXPECT_EQ(spRec->m_lCommands.size(), 2u);
	m_Con.m_spCon->RemoveSubSystem(spRec);
}

TEST_F(CharRefresh, APendingDeathTimesOutAfterTenSeconds)
{
	const char* pWarning =
		"WARNING: Pending death timed out performing Auto-kill. Bad animgraph: Check death states!";
	CWObject_Character* pChar = Char();
	CWO_Character_ClientData* pCD = CD(pChar);
	pCD->m_CharFlags = pCD->m_CharFlags.Get() | 0x8000000u;
	Server()->m_GameTick = 100; // 5 s
	pChar->OnRefresh();
	Server()->m_GameTick = 300; // exactly 10 s later: not yet
	pChar->OnRefresh();
	EXPECT_EQ(ConsoleCount(pWarning), 0);
	Server()->m_GameTick = 301;
	pChar->OnRefresh();
	EXPECT_EQ(ConsoleCount(pWarning), 1);
}

// With a target and a taunt sound the character taunts each time its timer reaches the
// delay; without a target the timer stays at 0.
TEST_F(CharRefresh, TauntsAtTheDelayWhileThereIsATarget)
{
	CWObject_Character* pChar = Char();
	CWO_Character_ClientData* pCD = CD(pChar);
	pChar->m_TauntSound = 5;
	pChar->m_TauntDelayMin = 0.1f;
	pChar->m_TauntDelayMax = 0.1f;
	auto Taunts = [&] {
		return std::count_if(Server()->m_lCalls.begin(), Server()->m_lCalls.end(),
			[](const std::string& _s) { return _s.rfind("Sound 5 ", 0) == 0; });
	};
	pChar->OnRefresh();
	EXPECT_EQ(pChar->m_TauntTimer, 0.0f);
	// The target is set again each tick: the refresh's own targeting may clear it.
	std::vector<long> lCounts;
	for (int i = 0; i < 6; i++)
	{
		pCD->m_iCurTarget = pChar->m_iObject + 1;
		pChar->OnRefresh();
		lCounts.push_back(long(Taunts()));
	}
	// 0.05 s a tick: the delay of 0.1 s is reached every second tick.
	EXPECT_EQ(lCounts, (std::vector<long>{0, 1, 1, 2, 2, 3}));
	pCD->m_iCurTarget = pChar->m_iObject + 1;
	pChar->OnRefresh();
	EXPECT_GT(pChar->m_TauntTimer, 0.0f);
	pCD->m_iCurTarget = 0;
	pChar->OnRefresh();
	EXPECT_EQ(pChar->m_TauntTimer, 0.0f);
	EXPECT_EQ(Taunts(), 3);
}

// A newly chosen point of interest that answers the remark query with a yes starts
// dialogue entry 63; not while the character has a target.
TEST_F(CharRefresh, APointOfInterestWorthARemarkStartsItsDialogue)
{
	Server()->AddPlayer(0, 1);
	CWObject_Character* pChar = Char(0);
	CMat4Dfp32 Mat;
	Mat.Unit();
	m_spServer->Object_SetPosition_2(pChar->m_iObject, Mat, false);
	CWObject* pThing = NewObject("RemarkThing");
	ASSERT_NE(pThing, nullptr);
	pThing->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(4, 4, 4), OBJECT_FLAGS_POI, 0, 0);
	Mat.SetRow(3, CVec3Dfp32(150.0f, 0.0f, 64.0f));
	m_spServer->Object_SetPosition_2(pThing->m_iObject, Mat, false);
	auto Remarks = [](const std::vector<std::string>& _lLines) {
		return std::count_if(_lLines.begin(), _lLines.end(),
			[](const std::string& _s) { return _s.find("Dialogue id 63 ") != std::string::npos; });
	};
	Server()->m_GameTick = 100;
	pChar->m_LastPOISearch = 0;
	std::vector<std::string> lLines = ConsoleOf([&] { pChar->OnRefresh(); });
	EXPECT_EQ(CD(pChar)->m_iPOIObject.Get(), pThing->m_iObject);
	EXPECT_EQ(Remarks(lLines), 1);

	// In combat the point is chosen but not asked.
	CD(pChar)->m_iPOIObject = 0;
	pChar->m_POIHold = 0;
	CD(pChar)->m_iCurTarget = pThing->m_iObject;
	Server()->m_GameTick = 120;
	lLines = ConsoleOf([&] { pChar->LookForPointsOfInterest(); });
	EXPECT_EQ(CD(pChar)->m_iPOIObject.Get(), pThing->m_iObject);
	EXPECT_EQ(Remarks(lLines), 0);
}

// The damage blink counts down once a tick and stops at 0.
TEST_F(CharRefresh, DamageBlinkCountsDownToZero)
{
	CWObject_Character* pChar = Char();
	pChar->m_DamageBlink = 2;
	std::vector<int> lBlink;
	for (int i = 0; i < 3; i++)
	{
		pChar->OnRefresh();
		lBlink.push_back(int(pChar->m_DamageBlink));
	}
	EXPECT_EQ(lBlink, (std::vector<int>{1, 0, 0}));
}
