// The later steps of a character's refresh: the body model, a bound object refreshed
// in step, the fade-back request, the bow-mode bindings, and the client copy's
// prediction offset.
#include "CharTestSupport.h"

#include "Misc/MConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The console's bindings as "down|up|repeat" scripts.
std::vector<std::string> Bindings(CConsole* _pCon)
{
	std::vector<std::string> l;
	for (int i = 0; i < _pCon->m_lBindings.Len(); i++)
	{
		const CConsole::CKeyBind& B = _pCon->m_lBindings[i];
		l.push_back(std::string(B.m_Down.m_Script.Str()) + "|" + B.m_Up.m_Script.Str() + "|" + B.m_Repeat.m_Script.Str());
	}
	std::sort(l.begin(), l.end());
	return l;
}

class CharRefreshSteps : public NCharTest::CharWorld
{
public:
	CWObject_Character* Player()
	{
		Server()->AddPlayer(0, 1);
		CWObject_Character* pChar = NewChar();
		CD(pChar)->m_iPlayer = 0;
		pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK);
		pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
		return pChar;
	}
	static CWO_Character_ClientData* CD(CWObject_Character* _pChar) { return CWObject_Character::GetClientData(_pChar); }
	int FadeBacks()
	{
		int n = 0;
		for (const CWObject_Message& Msg : NCharTest::GameMessages())
			n += Msg.m_Msg == 0x12A && Msg.m_Param0 == -200;
		return n;
	}
};
} // namespace

TEST_F(CharRefreshSteps, TheBodyModelAndABoundObject)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	pCD->m_Model = 5;
	pCD->m_FPModel = 6;
	pCD->m_Item1_Flags = 1;
	CWObject* pSeat = NewObject("TestThing");
	pCD->m_iAttachObject = int16(pSeat->m_iObject);
	pChar->OnRefresh();
	// Not in first person: the full body, the item flag's bit 0 clear.
	EXPECT_EQ(pChar->m_iModel[0], 5);
	EXPECT_EQ(pCD->m_Item1_Flags.Get() & 1, 0);
	// The bound object was refreshed with the character and is kept from a second one.
	EXPECT_EQ(pSeat->m_NextRefresh, m_spServer->GetGameTick() + 1000);
}

TEST_F(CharRefreshSteps, AFadeBackRequestIsActedOnWithinFourTicks)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	struct
	{
		uint8 m_Request;
		int m_Age; // ticks since the request at the refresh
		int m_nFades;
		uint8 m_FadeBack;
		uint8 m_RequestAfter;
	} lCases[] = {
		{1, 0, 1, 1, 0}, {3, 3, 1, 0, 0}, {1, 5, 0, 7, 1}, {2, 0, 0, 7, 2},
	};
	for (const auto& Case : lCases)
	{
		NCharTest::GameMessages().clear();
		pCD->m_FadeBack = 7;
		pCD->m_FadeRequest = Case.m_Request;
		// The refresh counts the character's tick up to the world's first.
		pCD->m_FadeRequestTick = m_spServer->GetGameTick() - Case.m_Age;
		pCD->m_GameTick = m_spServer->GetGameTick() - 1;
		pChar->OnRefresh();
		EXPECT_EQ(FadeBacks(), Case.m_nFades) << int(Case.m_Request) << " " << Case.m_Age;
		EXPECT_EQ(pCD->m_FadeBack, Case.m_FadeBack);
		EXPECT_EQ(pCD->m_FadeRequest, Case.m_RequestAfter);
	}
}

TEST_F(CharRefreshSteps, BowModeBindings)
{
	CWObject_Character* pChar = Player();
	CConsole* pCon = m_Con.m_spCon;
	const std::vector<std::string> lBefore = Bindings(pCon);
	auto Lines = ConsoleOf([&] { pChar->Char_SetBowMode(true, "Bow_Aim"); });
	EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Entering BowMode Bow_Aim."), Lines.end());
	// The mouse's movement looks and its button fires.
	std::vector<std::string> lExpect = lBefore;
	lExpect.push_back("||look arg0, arg1");
	lExpect.push_back("press button0|release button0|");
	std::sort(lExpect.begin(), lExpect.end());
	EXPECT_EQ(Bindings(pCon), lExpect);
	EXPECT_EQ(pChar->m_bBowMode, 1);
	// Once per change.
	pChar->Char_SetBowMode(true, "Bow_Aim");
	EXPECT_EQ(Bindings(pCon), lExpect);
	Lines = ConsoleOf([&] { pChar->Char_SetBowMode(false, "Idle"); });
	EXPECT_NE(std::find(Lines.begin(), Lines.end(), "Exiting BowMode Idle."), Lines.end());
	EXPECT_EQ(Bindings(pCon), lBefore);
	EXPECT_EQ(pChar->m_bBowMode, 0);
}

// The client refresh counts the copy's tick but leaves the prediction offset the
// server replicated.
TEST_F(CharRefreshSteps, TheClientCopyKeepsTheReplicatedPredictionOffset)
{
	CWObject_Client Copy;
	CWObject_Character::InitClientObjects(&Copy, nullptr);
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(&Copy);
	ASSERT_NE(pCD, nullptr);
	Copy.m_Data[CWObject_Character::DATA_CONTROL] = 0x31FD; // offset -3 with mode and type
	pCD->m_GameTick = 10;
	CWObject_Character::OnClientRefresh(&Copy, nullptr);
	EXPECT_EQ(pCD->m_GameTick, 11);
	EXPECT_EQ(Copy.m_Data[CWObject_Character::DATA_CONTROL], 0x31FD);
}
