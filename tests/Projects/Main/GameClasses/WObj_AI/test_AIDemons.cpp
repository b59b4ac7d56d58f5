// The demon AI cores: the bodies and kind numbers GetAIFromString gives them, the
// path searches they bind, the goo demons' missing stuck test and their escape.
#include "AITestSupport.h"

#include "WObj_AI/AI_Core_Demons.h"
#include "WObj_AI/AI_Core_Flyer.h"

using namespace NAITest;

namespace
{
class AIDemonWorld : public AIWorld
{
public:
	spCAI_Core Make(const char* _pKind)
	{
		spCAI_Core spCore = CAI_Core::GetAIFromString(_pKind, m_spAI, S(), m_pChar);
		if (spCore)
			MakeValid(spCore);
		return spCore;
	}
};
} // namespace

TEST_F(AIDemonWorld, EachKindHasItsBody)
{
	m_spAI->m_fSightRange = 1234.0f;
	struct
	{
		const char* m_pKind;
		fp32 m_Width, m_Height, m_Crouch, m_Step, m_Jump, m_Slow, m_Fast;
		int m_Type;
	} lCases[] = {
		{"BLACKDEMON", 108, 8, 8, 16, 16, 48, 48, 1},
		{"DemonGoo1", 48, 8, 8, 16, 16, 32, 32, 2},
		{"demongoo3", 24, 8, 8, 16, 16, 32, 32, 2},
	};
	for (const auto& c : lCases)
	{
		spCAI_Core spCore = Make(c.m_pKind);
		ASSERT_TRUE(spCore) << c.m_pKind;
		EXPECT_EQ(spCore->GetWidth(), c.m_Width) << c.m_pKind;
		EXPECT_EQ(spCore->GetHeight(), c.m_Height) << c.m_pKind;
		EXPECT_EQ(spCore->GetCrouchHeight(), c.m_Crouch) << c.m_pKind;
		EXPECT_EQ(spCore->GetStepHeight(), c.m_Step) << c.m_pKind;
		EXPECT_EQ(spCore->GetJumpHeight(), c.m_Jump) << c.m_pKind;
		EXPECT_EQ(spCore->GetPathRadiusSlow(), c.m_Slow) << c.m_pKind;
		EXPECT_EQ(spCore->GetPathRadiusFast(), c.m_Fast) << c.m_pKind;
		EXPECT_EQ(spCore->GetType(), c.m_Type) << c.m_pKind;
		// A copy of the old core, bound to the character, with searches for its body.
		EXPECT_EQ(spCore->m_fSightRange, 1234.0f) << c.m_pKind;
		EXPECT_EQ(spCore->m_pCharacter, m_pChar) << c.m_pKind;
		EXPECT_EQ(spCore->m_Pathfinder.m_Width, int32(c.m_Width)) << c.m_pKind;
		EXPECT_EQ(spCore->m_Pathfinder.m_Height, int32(c.m_Height)) << c.m_pKind;
		EXPECT_EQ(spCore->m_Pathfinder.m_CrouchHeight, int32(c.m_Crouch)) << c.m_pKind;
		EXPECT_EQ(CAI_Core_Flyer::AsFlyer(spCore), nullptr) << c.m_pKind;
	}
	// Messages and keys are the base's.
	spCAI_Core spBlack = Make("BLACKDEMON");
	EXPECT_TRUE(spBlack->OnEvalKey(Key("AI_RANK", "7")));
	EXPECT_EQ(spBlack->m_iRank, 7);
}

TEST_F(AIDemonWorld, AGooDemonIsNeverStuck)
{
	spCAI_Core spGoo = Make("DEMONGOO1");
	const CVec3Dfp32 Far(500.0f, 0.0f, 0.0f);
	bool bPlainStuck = false, bGooStuck = false;
	for (int i = 0; i < 300; i++)
	{
		bPlainStuck |= m_spAI->IsStuck(Far);
		bGooStuck |= spGoo->IsStuck(Far);
	}
	EXPECT_TRUE(bPlainStuck);
	EXPECT_FALSE(bGooStuck);
}

TEST_F(AIDemonWorld, TheGooEscapeEndsNearItsPositionAndNeverPauses)
{
	spCAI_Core spGoo = Make("DEMONGOO3");
	// An escape under way with a pause left over: the goo demon moves on at once and
	// the pause is not counted down.
	spGoo->m_bEscaping = 1;
	spGoo->m_EscapePos = CVec3Dfp32(200.0f, 0.0f, 0.0f);
	spGoo->m_iEscapePause = 5;
	spGoo->m_iAITick = 7;
	RefreshDevices(spGoo);
	spGoo->Escape(100.0f);
	EXPECT_EQ(spGoo->m_bEscaping, 1);
	EXPECT_EQ(spGoo->m_iEscapePause, 5);
	EXPECT_FALSE(spGoo->m_DeviceMove.IsAvailable());
	EXPECT_GT(spGoo->m_DeviceMove.m_Move.x, 0.0f);

	// Within 16 units (squared distance below 256) it ends; at 16 it does not.
	const std::pair<fp32, bool> lDistances[] = {{15.9f, true}, {16.0f, false}, {40.0f, false}};
	for (const auto& d : lDistances)
	{
		spGoo->m_bEscaping = 1;
		spGoo->m_EscapePos = CVec3Dfp32(d.first, 0.0f, 0.0f);
		RefreshDevices(spGoo);
		spGoo->Escape(100.0f);
		EXPECT_EQ(spGoo->m_bEscaping == 0, d.second) << d.first;
	}
}

TEST_F(AIDemonWorld, TheGooEscapeEndsByChanceOnlyOnA20thTick)
{
	spCAI_Core spGoo = Make("DEMONGOO1");
	const auto TicksToEnd = [&](int _Tick) {
		for (int i = 1; i <= 400; i++)
		{
			spGoo->m_bEscaping = 1;
			spGoo->m_EscapePos = CVec3Dfp32(300.0f, 0.0f, 0.0f);
			spGoo->m_iAITick = _Tick;
			RefreshDevices(spGoo);
			spGoo->Escape(100.0f);
			if (!spGoo->m_bEscaping)
				return i;
		}
		return 0;
	};
	// A 10th tick (the plain core's chance) never ends it; a 20th does, now and then.
	EXPECT_EQ(TicksToEnd(30), 0);
	EXPECT_EQ(TicksToEnd(7), 0);
	EXPECT_GT(TicksToEnd(40), 0);
}
