// The cutscene and dialogue messages of the character: 0x1008 begins a cutscene with
// the sender as camera (p0 nonzero: at once), 0x1009 ends it, 0x1028 only sets the
// sender as cutscene camera, 0x2006 is a dialogue request the character refuses.
// Each goes through OnMessage as a trigger or a cutscene object would send it.
#include "CharCutsceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
typedef CWObject_Character C;

class CharMsgCutscene : public NCharTest::CutsceneWorld
{
public:
	mint Send(int _Msg, int _p0, int _iSender, CWObject_Character* _pTo = nullptr)
	{
		return (_pTo ? _pTo : m_pChar)->OnMessage(CWObject_Message(_Msg, _p0, 0, int16(_iSender)));
	}
	bool InCutscene() const { return (m_pChar->m_ClientFlags & C::CLIENTFLAGS_CUTSCENE) != 0; }
};
} // namespace

TEST_F(CharMsgCutscene, BeginTakesTheSenderAsCameraAndAgainOnlySwitchesIt)
{
	ASSERT_EQ(Send(0x1008, 0, 7), 1);
	EXPECT_TRUE(InCutscene());
	EXPECT_EQ(m_pCD->m_iCutsceneCamera.Get(), 7);
	EXPECT_EQ(m_pChar->m_ClientFlags & 0x600000u, 0x600000u);
	EXPECT_EQ(Game(C::OBJMSG_GAME_FADECOLOUR).size(), 1u); // a begin that is not immediate
	EXPECT_EQ(Game(C::OBJMSG_GAME_SCREENFADE), std::vector<int>{-500});
	EXPECT_EQ(Game(C::OBJMSG_GAME_CUTSCENE).size(), 1u);

	NCharTest::GameMessages().clear();
	ASSERT_EQ(Send(0x1008, 0, 9), 1);
	EXPECT_EQ(m_pCD->m_iCutsceneCamera.Get(), 9);
	EXPECT_TRUE(NCharTest::GameMessages().empty());

	// p0 nonzero: immediate, no fade-in and nothing pending.
	CWObject_Character* pOther = NewChar();
	pOther->m_PendingCutsceneSkip = 50;
	NCharTest::GameMessages().clear();
	ASSERT_EQ(Send(0x1008, 1, 4, pOther), 1);
	EXPECT_EQ(C::GetClientData(pOther)->m_iCutsceneCamera.Get(), 4);
	EXPECT_TRUE(Game(C::OBJMSG_GAME_SCREENFADE).empty());
	EXPECT_EQ(Game(C::OBJMSG_GAME_CUTSCENE).size(), 1u);
	EXPECT_EQ(pOther->m_PendingCutsceneSkip, -1);
}

TEST_F(CharMsgCutscene, EndAnswersWhetherACutsceneRan)
{
	struct CCase
	{
		bool m_bBegun;
		bool m_bLeap;
		int m_GameState;
		mint m_Answer;
		std::vector<int> m_lFades;
		std::vector<int> m_lLeaps;
	};
	const CCase Cases[] = {
		{true, false, C::GAMESTATE_ON, 1, {-500}, {}},
		{true, true, C::GAMESTATE_ON, 1, {-500, -500}, {0}},
		// No cutscene: the fade-in still goes, the answer is 0.
		{false, false, C::GAMESTATE_ON, 0, {-500}, {}},
		// A game that is not on refuses before any change.
		{true, false, 1, 0, {}, {}},
	};
	for (const CCase& Case : Cases)
	{
		SCOPED_TRACE(::testing::Message() << Case.m_bBegun << Case.m_bLeap << Case.m_GameState);
		CWObject_Character* pChar = NewChar();
		NCharTest::GameAnswers().m_GameState = C::GAMESTATE_ON;
		if (Case.m_bBegun)
		{
			ASSERT_EQ(Send(0x1008, 1, 7, pChar), 1);
		}
		if (Case.m_bLeap)
			pChar->m_StateFlags |= C::STATEFLAGS_TIMELEAP;
		NCharTest::GameAnswers().m_GameState = Case.m_GameState;
		NCharTest::GameMessages().clear();
		m_spLeaps->m_lLeaps.clear();
		EXPECT_EQ(Send(0x1009, 0, -1, pChar), Case.m_Answer);
		EXPECT_EQ(Game(C::OBJMSG_GAME_SCREENFADE), Case.m_lFades);
		EXPECT_EQ(m_spLeaps->m_lLeaps, Case.m_lLeaps);
		const bool bStillIn = Case.m_bBegun && Case.m_Answer == 0;
		EXPECT_EQ((pChar->m_ClientFlags & C::CLIENTFLAGS_CUTSCENE) != 0, bStillIn);
		if (Case.m_Answer)
		{
			EXPECT_EQ(pChar->m_ClientFlags & 0x600000u, 0u);
			EXPECT_EQ(Game(C::OBJMSG_GAME_CUTSCENE), std::vector<int>{0});
		}
	}
}

TEST_F(CharMsgCutscene, SetCameraTakesTheSenderAndNoSenderLeavesTheCutsceneMode)
{
	ASSERT_EQ(Send(0x1028, 0, 5), 1);
	EXPECT_TRUE(InCutscene());
	EXPECT_EQ(m_pCD->m_iCutsceneCamera.Get(), 5);
	EXPECT_TRUE(m_pChar->m_DirtyMask & C::DIRTY_CLIENTFLAGS);
	// Only the camera: no notices, input not locked.
	EXPECT_TRUE(NCharTest::GameMessages().empty());
	EXPECT_EQ(m_pChar->m_ClientFlags & 0x600000u, 0u);

	ASSERT_EQ(Send(0x1028, 0, -1), 1);
	EXPECT_FALSE(InCutscene());
	EXPECT_EQ(m_pCD->m_iCutsceneCamera.Get(), 5); // the camera object itself is kept
}

TEST_F(CharMsgCutscene, ADialogueRequestIsRefusedAndChangesNothing)
{
	const uint32 Flags = m_pChar->m_ClientFlags;
	for (int iDialogue : {0, 1, 37, -1})
		EXPECT_EQ(Send(0x2006, iDialogue, 3), 0) << iDialogue;
	EXPECT_EQ(m_pChar->m_ClientFlags, Flags);
	EXPECT_EQ(m_pChar->m_pDialogue, nullptr);
	EXPECT_TRUE(NCharTest::GameMessages().empty());
	EXPECT_TRUE(Server()->m_lNetMsgs.empty());
}
