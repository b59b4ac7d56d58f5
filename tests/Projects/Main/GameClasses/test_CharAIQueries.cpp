// The character's answers to the AI's questions: speeds, visibility, the control mode
// from the anim-graph state, opponents by rank, who counts as alive, and the answers
// without client data.
#include "CharMsgTestSupport.h"

#include <gtest/gtest.h>

using NCharMsgTest::CharMsgWorld;

namespace
{
// The fixture adds no state of its own. Its tests set fields on the ready-made character m_pChar
// and its client data m_pCD, then ask either through an AI_ method or through Send with a message
// number, so a rule can be checked on both routes.
class CharAIQueries : public CharMsgWorld
{
};
} // namespace

TEST_F(CharAIQueries, MaxSpeedByKind)
{
	m_pCD->m_SpeedForward = 10.0f;
	m_pCD->m_SpeedSideways = 8.75f;
	m_pCD->m_SpeedJump = 3.0f;
	m_pCD->m_SpeedUp = 2.0f;
	// The four speeds differ, so an answer taken from the wrong field shows up. Kind 7 gives 4.0,
	// which is none of them, and the unlisted kind 99 falls back to the forward speed.
	const std::vector<std::pair<int, fp32>> lCases = {
		{0, 10.0f}, {1, 10.0f}, {2, 10.0f}, {3, 8.75f}, {4, 3.0f}, {5, 2.0f}, {6, 2.0f}, {7, 4.0f}, {99, 10.0f}};
	for (const auto& c : lCases)
		EXPECT_EQ(m_pChar->AI_GetMaxSpeed(c.first), c.second) << c.first;
}

TEST_F(CharAIQueries, VisibilityFromTheMoveOfTheTick)
{
	for (const auto& c : std::vector<std::pair<fp32, fp32>>{{0.0f, 1.0f}, {3.0f, 2.0f}, {4.0f, 5.0f}})
	{
		// Both matrices are reset on each pass, so the distance between last and current position
		// is exactly the case's x: a move of 3 gives 2, a move of 4 already gives 5.
		m_pChar->m_LastPos.Unit();
		m_pChar->m_LinkedPos.Unit();
		m_pChar->m_LinkedPos.SetRow(3, CVec3Dfp32(c.first, 0.0f, 0.0f));
		EXPECT_EQ(m_pChar->AI_GetVisibility(), c.second) << c.first;
	}
	// The 4-unit move of the last case is still in place here.
	EXPECT_EQ(m_pChar->AI_GetNoise(), 75.0f);
}

TEST_F(CharAIQueries, ControlModeFromTheState)
{
	struct CCase
	{
		const char* m_pFlags;
		int m_iTarget;
		int m_Mode;
	};
	// In the first case 0x10 is set as well and there is no target. Since 0x10 alone without a
	// target gives 0, it is the 0x400 bit that makes the mode 2.
	for (const CCase& c : {CCase{"0x410", 0, 2}, CCase{"0x800", 5, 2}, CCase{"0x0", 5, 3}, CCase{"0x10", 5, 1},
			 CCase{"0x10", 0, 0}})
	{
		PlayState(std::string("*FLAGS ") + c.m_pFlags);
		m_pCD->m_iCurTarget = c.m_iTarget;
		EXPECT_EQ(m_pChar->AI_GetControlMode(), c.m_Mode) << c.m_pFlags << " " << c.m_iTarget;
		EXPECT_EQ(Send(0x104F), mint(c.m_Mode));
		EXPECT_EQ(m_pChar->AI_IsStateBusy(), c.m_Mode == 2);
	}
}

TEST_F(CharAIQueries, OpponentsWithARankLimitSkipThoseWithoutAI)
{
	CWObject_Character* pRanked = Char();
	CWObject_Character* pNoAI = Char();
	CWObject_Character* pDead = Char();
	CWObject_Character* pHigh = Char();
	pRanked->m_spAI = new CAI_Core;
	pRanked->m_spAI->m_iRank = 2;
	pHigh->m_spAI = new CAI_Core;
	pHigh->m_spAI->m_iRank = 9;
	pNoAI->m_spAI = nullptr;
	pDead->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	for (CWObject_Character* p : {pRanked, pNoAI, pDead, pHigh})
		Send(0x105D, p->m_iObject);
	// Without a rank limit the character lacking an AI still counts, so four registered less the
	// dead one leaves 3.
	EXPECT_EQ(m_pChar->AI_GetOpponents(0, 0, nullptr), 3);
	TList_Vector<int> lOut;
	// With limit 5, rank 2 passes, rank 9 is too high, and the character without an AI has no rank
	// to compare.
	EXPECT_EQ(m_pChar->AI_GetOpponents(0, 5, &lOut), 1);
	ASSERT_EQ(lOut.Len(), 1);
	EXPECT_EQ(lOut[0], pRanked->m_iObject);
	// The first argument names an object to leave out: 3 - 1 = 2.
	EXPECT_EQ(m_pChar->AI_GetOpponents(pRanked->m_iObject, 0, nullptr), 2);
	EXPECT_EQ(Send(0x1058, 0, 5), 1);
}

TEST_F(CharAIQueries, WhoIsAlive)
{
	EXPECT_TRUE(m_pChar->AI_IsAlive());
	// A dying character that hides when dead, noclip, and one waiting for its spawn all
	// have the noclip flag.
	m_pChar->m_bHideWhenDead = 1;
	m_pChar->Char_Die(0, -1);
	EXPECT_FALSE(m_pChar->AI_IsAlive());
	// This one is dead by its client flag alone, without going through Char_Die.
	CWObject_Character* pDead = Char();
	pDead->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	EXPECT_FALSE(pDead->AI_IsAlive());
	EXPECT_EQ(Send(0x6602, 0, 0, -1, nullptr, 0, pDead), 0);
}

TEST_F(CharAIQueries, AttributesItemsAndBlocking)
{
	// The fractions show the rounding to the nearest integer: 41.6 reads 42 and 99.5 reads 100.
	m_pRPG->Health() = CRPG_Attrib(41.6f, 99.5f);
	EXPECT_EQ(m_pChar->AI_GetRPGAttribute(0), 42);
	EXPECT_EQ(m_pChar->AI_GetRPGAttribute(1), 100);
	EXPECT_EQ(m_pChar->AI_GetRPGAttribute(4), -1);
	EXPECT_EQ(m_pChar->AI_GetRPGAttribute(5), -1);
	EXPECT_EQ(m_pChar->AI_GetRPGAttribute(3), 0);
	EXPECT_FALSE(m_pChar->AI_CanBlock());
	EquipShield();
	EXPECT_TRUE(m_pChar->AI_CanBlock());
	EXPECT_NE(m_pChar->AI_GetRPGItem(1), nullptr);
	EXPECT_EQ(m_pChar->AI_GetRPGItem(7), nullptr);
	EXPECT_NE(m_pChar->AI_GetRPGInventory(0), nullptr);
	EXPECT_EQ(m_pChar->AI_GetRPGInventory(8), nullptr);
	m_pChar->AI_SetControlHint(7);
	EXPECT_EQ(m_pCD->m_ControlHint, 7);
	// The message carries 0x109 but 9 is stored, so the 0x100 bit does not reach the hint.
	EXPECT_EQ(Send(0x660D, 0x109), 1);
	EXPECT_EQ(m_pCD->m_ControlHint, 9);
}

TEST_F(CharAIQueries, WithoutClientData)
{
	CWObject_Character* pBare = Char();
	// Emptying slot 0 takes the client data away. The queries must then return neutral values
	// instead of reading through null.
	pBare->m_lspClientObj[0] = nullptr;
	{
		EXPECT_EQ(pBare->AI_GetMaxSpeed(1), 0.0f);
		// Unlike the other yes/no answers here, this one defaults to true: a character without
		// data counts as locked.
		EXPECT_TRUE(pBare->AI_IsStateLocked());
		CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
		pBare->AI_GetAimPosition(v);
		EXPECT_EQ(v.k[2], pBare->m_LinkedPos.k[3][2]);
		EXPECT_EQ(pBare->AI_GetControlMode(), 0);
		EXPECT_EQ(pBare->AI_GetTarget(), 0);
		EXPECT_EQ(pBare->AI_GetStateFlags(), 0);
		EXPECT_FALSE(pBare->AI_IsUsingWeapon());
		EXPECT_FALSE(pBare->AI_HasBow());
	}
	// The rows that need it refuse.
	EXPECT_EQ(Send(0x1071, 0, 0, 3, nullptr, 0, pBare), 0);
}
