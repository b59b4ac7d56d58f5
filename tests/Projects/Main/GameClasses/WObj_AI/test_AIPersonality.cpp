// The personalities: their weights, thresholds and patience, the attack decision, the
// shield, the feelings of threat, the manoeuvre choice and the scoring of actions.
#include "AIWeaponSupport.h"

#include "WObj_AI/AI_Action.h"
#include "WObj_AI/AI_Behaviour_Classes.h"

using namespace NAITest;

namespace
{
class AIPersonality : public AIArmedWorld
{
public:
	spCAI_Personality Make(int _Code) { return CAI_Personality::CreatePersonality(_Code, m_spAI); }
	// A wielded melee weapon and the agent it is aimed at, targeted by the character.
	CAI_Weapon* Sword()
	{
		CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
		m_pMe->m_lpHeld[0] = pSword;
		W().SelectWieldedWeapon();
		return W().GetWeapon();
	}
};

// An action with a fixed estimate and time factor.
class CScoredAction : public CAI_Action
{
public:
	CAI_ActionEstimate m_Est;
	fp32 m_TimeFactor = 0.0f;
	CScoredAction() : CAI_Action(nullptr, 0) {}
	int GetDeviceMask() override { return 0; }
	void GetEstimate(CAI_ActionEstimate& _Est) override { _Est = m_Est; }
	fp32 GetTimeFactor() override { return m_TimeFactor; }
	void OnTakeAction() override {}
};
} // namespace

TEST_F(AIPersonality, WeightsCodesAndWordsPerClass)
{
	const struct
	{
		int m_Code;
		const char* m_pText;
		fp32 m_lWeights[7];
	} lCases[] = {
		{CAI_Personality::NORMAL, "Personality: Normal ", {1, 1, 1, 1, 1, 1, 1}},
		{CAI_Personality::COWARD, "Personality: Coward ", {0.5f, 5.0f, 0.9f, 1.1f, 1.0f, 1.2f, 0.8f}},
		{CAI_Personality::BERSERKER, "Personality: Berserker ", {5.0f, 0.5f, 1.2f, 0.7f, 0.8f, 0.5f, 1.1f}},
		{CAI_Personality::SNEAKER, "Personality: Sneaker ", {1.0f, 1.2f, 1.5f, 0.5f, 1.1f, 5.0f, 1.0f}},
		{CAI_Personality::PASSIVE, "Personality: Passive ", {1, 1, 1, 1, 1, 1, 1}},
	};
	for (const auto& c : lCases)
	{
		spCAI_Personality sp = Make(c.m_Code);
		ASSERT_TRUE(sp) << c.m_Code;
		EXPECT_EQ(sp->m_PersonalityCode, c.m_Code);
		EXPECT_EQ(sp->GetAI(), m_spAI.Get());
		EXPECT_STREQ(sp->GetDebugString().Str(), c.m_pText);
		for (int i = 0; i < 7; i++)
			EXPECT_FLOAT_EQ(sp->m_lWeights[i], c.m_lWeights[i]) << c.m_Code << " w" << i;
		EXPECT_FLOAT_EQ(sp->m_RandomSpread, 0.25f);
		EXPECT_EQ(sp->m_MeleeThreshold, 0);
	}
	// The template key makes them by name.
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_PERSONALITY", "berserker")));
	EXPECT_TRUE(dynamic_cast<CAI_Personality_Berserker*>(m_spAI->m_spPersonality.Get()));
	EXPECT_NE(m_spAI->GetDebugString().Find("Personality: Berserker "), -1);
}

TEST_F(AIPersonality, ThresholdsAndPatienceAreDrawnPerClass)
{
	// base + trunc(range x u) with u the first draw; Passive answers 0, 0 and 100.
	const struct
	{
		int m_Code;
		int m_lBase[3];
		fp32 m_lRange[3];
	} lCases[] = {
		{CAI_Personality::NORMAL, {40, 25, 25}, {21, 51, 76}},
		{CAI_Personality::COWARD, {1, 1, 0}, {50, 100, 76}},
		{CAI_Personality::BERSERKER, {50, 50, 0}, {26, 51, 50}},
		{CAI_Personality::SNEAKER, {20, 50, 50}, {41, 51, 51}},
		{CAI_Personality::PASSIVE, {0, 0, 100}, {0, 0, 0}},
	};
	for (const auto& c : lCases)
		for (uint32 Seed : {1u, 77u, 4242u})
		{
			spCAI_Personality sp = Make(c.m_Code);
			const fp32 u = FirstDraw(Seed);
			int lGot[3];
			MRTC_SRand(Seed);
			lGot[0] = sp->GetMeleeThreshold();
			MRTC_SRand(Seed);
			lGot[1] = sp->GetRangedThreshold();
			MRTC_SRand(Seed);
			lGot[2] = sp->GetRangedPatience();
			for (int k = 0; k < 3; k++)
				EXPECT_EQ(lGot[k], c.m_lBase[k] + int(c.m_lRange[k] * u)) << c.m_Code << " " << k << " seed " << Seed;
		}
}

TEST_F(AIPersonality, PassiveAttacksUnlessItShouldBlock)
{
	CAI_Weapon* pSword = Sword();
	ASSERT_TRUE(pSword->IsValid());
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pAgent);
	spCAI_Personality sp = Make(CAI_Personality::PASSIVE);
	// Nothing to gain (the agent is not the target): still at or above a threshold of 0.
	EXPECT_TRUE(sp->ShouldAttack(pSword, pInfo));
	EXPECT_FALSE(sp->ShouldAttack(nullptr, pInfo));
	EXPECT_FALSE(sp->ShouldAttack(pSword, nullptr));
	// A shield in hand, able to block an attacking agent: no strike.
	m_pMe->AddItem("SHIELD", 9);
	I().SelectFirstValidItem();
	m_pMe->m_bCanBlock = true;
	Answer(pInfo, CAI_AgentInfo::ISATTACKING, true);
	EXPECT_FALSE(sp->ShouldAttack(pSword, pInfo));
	// Once the shield was hit it is not raised for ten ticks.
	CAI_ItemHandler::AsShield(I().GetItem())->OnShieldHit(1);
	EXPECT_TRUE(sp->ShouldAttack(pSword, pInfo));
}

TEST_F(AIPersonality, TheBerserkerNeitherBlocksNorFeelsThreatened)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pAgent);
	m_pMe->AddItem("SHIELD", 9);
	I().SelectFirstValidItem();
	m_pMe->m_bCanBlock = true;
	Answer(pInfo, CAI_AgentInfo::ISATTACKING, true);
	Answer(pInfo, CAI_AgentInfo::ISTHREATENING, true);
	m_spAI->m_bAnimationFlag = 1;
	m_spAI->m_UseFlags = CAI_Core::USEFLAGS_ALWAYSBLOCK;

	spCAI_Personality spB = Make(CAI_Personality::BERSERKER);
	EXPECT_FALSE(spB->ShouldRaiseShield(I().GetItem(), pInfo));
	EXPECT_FALSE(spB->FeelsThreatened());
	// The others do, in the same place.
	for (int Code : {CAI_Personality::NORMAL, CAI_Personality::COWARD, CAI_Personality::SNEAKER})
	{
		spCAI_Personality sp = Make(Code);
		EXPECT_TRUE(sp->ShouldRaiseShield(I().GetItem(), pInfo)) << Code;
		EXPECT_TRUE(sp->FeelsThreatened()) << Code;
	}
	// Normal raises the shield only against an attacker; the coward always.
	Answer(pInfo, CAI_AgentInfo::ISATTACKING, false);
	EXPECT_FALSE(Make(CAI_Personality::NORMAL)->ShouldRaiseShield(I().GetItem(), pInfo));
	EXPECT_TRUE(Make(CAI_Personality::COWARD)->ShouldRaiseShield(I().GetItem(), pInfo));
	// No shield, no raising.
	EXPECT_FALSE(Make(CAI_Personality::COWARD)->ShouldRaiseShield(CAI_Item::GetDefault(), pInfo));
	EXPECT_TRUE(Make(CAI_Personality::PASSIVE)->IsSafe());
	EXPECT_FALSE(Make(CAI_Personality::PASSIVE)->FeelsThreatened());
}

TEST_F(AIPersonality, ASuccessfulMeleeDecisionDrawsANewThreshold)
{
	CAI_Weapon* pSword = Sword();
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	m_pMe->m_Target = pAgent->m_iObject;
	CAI_AgentInfo* pInfo = Info(pAgent);
	spCAI_Personality sp = Make(CAI_Personality::NORMAL);
	// Skill 100: the estimate is 30 offensive, 35 defensive; Normal draws 40..60.
	EXPECT_FALSE(sp->ShouldAttack(pSword, pInfo));
	const int First = sp->m_MeleeThreshold;
	EXPECT_GE(First, 40);
	EXPECT_LE(First, 60);
	// The threshold stays while the estimate falls short.
	EXPECT_FALSE(sp->ShouldAttack(pSword, pInfo));
	EXPECT_EQ(sp->m_MeleeThreshold, First);
	// Cleared, at once met: the decision succeeds and the threshold is drawn anew next.
	sp->m_MeleeThreshold = 35;
	EXPECT_TRUE(sp->ShouldAttack(pSword, pInfo));
	EXPECT_EQ(sp->m_MeleeThreshold, 0);
	MRTC_SRand(5);
	const int Expected = 40 + int(21.0f * FirstDraw(5));
	MRTC_SRand(5);
	EXPECT_FALSE(sp->ShouldAttack(pSword, pInfo));
	EXPECT_EQ(sp->m_MeleeThreshold, Expected);
}

TEST_F(AIPersonality, ChooseManoeuvreAmongTheFightActionsReported)
{
	CAI_Weapon* pSword = Sword();
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	m_pMe->m_Target = pAgent->m_iObject;
	CAI_AgentInfo* pInfo = Info(pAgent);
	spCAI_Personality sp = Make(CAI_Personality::NORMAL);
	const CAI_FightSituation Situation(0, 0, 0, 2500);
	// No fight action possible: 0.
	m_pMe->m_FightActions = 0;
	EXPECT_EQ(sp->ChooseManoeuvre(pSword, pInfo, Situation), 0);
	// Only actions whose estimates are empty: 0.
	m_pMe->m_FightActions = (1 << 1) | (1 << 2);
	EXPECT_EQ(sp->ChooseManoeuvre(pSword, pInfo, Situation), 0);
	// Manoeuvre 0 weighs 10 x 30 + 10 x 35 = 650, manoeuvre 8 (75/10) 850 (times 0.8..1.2,
	// so 8 may lose to 0 only when 850 x 0.8 < 650 x 1.2, as it may).
	m_pMe->m_FightActions = (1 << 8);
	EXPECT_EQ(sp->ChooseManoeuvre(pSword, pInfo, Situation), 8);
	m_pMe->m_FightActions = 1;
	EXPECT_EQ(sp->ChooseManoeuvre(pSword, pInfo, Situation), 0); // manoeuvre 0 is no choice
	EXPECT_EQ(sp->ChooseManoeuvre(nullptr, pInfo, Situation), 0);
	// Passive weighs everything 0.
	m_pMe->m_FightActions = (1 << 8);
	EXPECT_EQ(Make(CAI_Personality::PASSIVE)->ChooseManoeuvre(pSword, pInfo, Situation), 0);
}

TEST_F(AIPersonality, WeighEstimateByClass)
{
	// trunc(factor x (off x w0 + def x w1)) with factor = base + range x u: the flags
	// word 1 picks the second defensive weight.
	CAI_ActionEstimate Est;
	Est.Init(2, 20, 10);
	const struct
	{
		int m_Code;
		int m_w0, m_w1, m_w1Flagged;
		fp32 m_Base, m_Range;
	} lCases[] = {{CAI_Personality::NORMAL, 10, 10, 1, 0.8f, 0.4f}, {CAI_Personality::COWARD, 1, 10, 5, 0.7f, 0.6f},
		{CAI_Personality::BERSERKER, 10, 1, 0, 0.9f, 0.2f}, {CAI_Personality::SNEAKER, 8, 10, 2, 0.5f, 1.0f}};
	for (const auto& c : lCases)
		for (uint32 Flags : {0u, 1u, 5u})
		{
			const fp32 u = FirstDraw(9);
			const int w1 = (Flags == 1) ? c.m_w1Flagged : c.m_w1;
			MRTC_SRand(9);
			EXPECT_EQ(Make(c.m_Code)->WeighEstimate(Est, CAI_FightSituation(Flags, 0, 0, 0)),
				int((c.m_Base + c.m_Range * u) * fp32(20 * c.m_w0 + 10 * w1)))
				<< c.m_Code << " flags " << Flags;
		}
}

TEST_F(AIPersonality, ScoreActionSpreadAndTime)
{
	spCAI_Personality sp = Make(CAI_Personality::NORMAL);
	TPtr<CScoredAction> spAction = new CScoredAction;
	spAction->m_Est.Init(2, 40, 20);
	// The weighed sum is 60; the spread of 0.25 keeps the score within 45..75.
	int Lowest = 1000, Highest = 0;
	for (int i = 0; i < 200; i++)
	{
		const int Score = sp->ScoreAction(spAction);
		Lowest = std::min(Lowest, Score);
		Highest = std::max(Highest, Score);
	}
	EXPECT_GE(Lowest, 45);
	EXPECT_LE(Highest, 75);
	EXPECT_LT(Lowest, 50);
	EXPECT_GT(Highest, 70);
	// Without spread the score is the sum; the time factor x w6 takes its share away,
	// never below 1.
	sp->m_RandomSpread = 0.0f;
	EXPECT_EQ(sp->ScoreAction(spAction), 60);
	spAction->m_TimeFactor = 0.5f;
	EXPECT_EQ(sp->ScoreAction(spAction), 30);
	spAction->m_TimeFactor = 3.0f;
	EXPECT_EQ(sp->ScoreAction(spAction), 1);
	// The coward's weights (0.5 x 40 + 5 x 20 capped at 100, w6 0.8).
	spCAI_Personality spC = Make(CAI_Personality::COWARD);
	spC->m_RandomSpread = 0.0f;
	spAction->m_TimeFactor = 0.5f;
	EXPECT_EQ(spC->ScoreAction(spAction), int(0.6f * 120.0f));
	// A sum below 1 is answered as it is; an invalid estimate scores 0.
	spAction->m_Est.Init(2, -30, 0);
	EXPECT_EQ(sp->ScoreAction(spAction), -30);
	spAction->m_Est.Clear();
	EXPECT_EQ(sp->ScoreAction(spAction), 0);
	EXPECT_EQ(sp->ScoreAction(nullptr), 0);
}

TEST_F(AIPersonality, SafetyAndPressure)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(150.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pAgent);
	Answer(pInfo, CAI_AgentInfo::CANSEE, true);
	// An enemy in sight that has seen the AI: not safe for Normal and Sneaker; the coward
	// also minds anyone within 200 units; the berserker only a threatening agent.
	EXPECT_FALSE(Make(CAI_Personality::NORMAL)->IsSafe());
	EXPECT_FALSE(Make(CAI_Personality::SNEAKER)->IsSafe());
	EXPECT_FALSE(Make(CAI_Personality::COWARD)->IsSafe());
	Answer(pInfo, CAI_AgentInfo::ISTHREATENING, false);
	EXPECT_TRUE(Make(CAI_Personality::BERSERKER)->IsSafe());
	pInfo->m_AwarenessOfMe = 0;
	EXPECT_TRUE(Make(CAI_Personality::NORMAL)->IsSafe());
	EXPECT_FALSE(Make(CAI_Personality::COWARD)->IsSafe());
	Answer(pInfo, CAI_AgentInfo::CANSEE, false);
	pAgent->Place(CVec3Dfp32(400.0f, 0.0f, 0.0f), 0.5f);
	pInfo->m_Evaluated &= uint16(~CAI_AgentInfo::POSITION_EVALUATED);
	EXPECT_TRUE(Make(CAI_Personality::COWARD)->IsSafe());

	// Pressure: the coward always, Passive never, the berserker when hurt.
	EXPECT_TRUE(Make(CAI_Personality::COWARD)->IsPressed());
	EXPECT_FALSE(Make(CAI_Personality::PASSIVE)->IsPressed());
	EXPECT_FALSE(Make(CAI_Personality::BERSERKER)->IsPressed());
	EXPECT_FALSE(Make(CAI_Personality::NORMAL)->IsPressed());
	KB().OnTakeDamage(pAgent->m_iObject);
	EXPECT_TRUE(Make(CAI_Personality::BERSERKER)->IsPressed());
	EXPECT_TRUE(Make(CAI_Personality::NORMAL)->IsPressed());
	// Retreat levels of the fixed classes.
	EXPECT_EQ(Make(CAI_Personality::COWARD)->GetRetreatLevel(), 2);
	EXPECT_EQ(Make(CAI_Personality::BERSERKER)->GetRetreatLevel(), 1);
	EXPECT_EQ(Make(CAI_Personality::SNEAKER)->GetRetreatLevel(), 0);
	EXPECT_EQ(Make(CAI_Personality::NORMAL)->GetRetreatLevel(), 0);
	// Passive takes no behaviour on a threat.
	EXPECT_FALSE(Make(CAI_Personality::PASSIVE)->CreateThreatBehaviour());
}

TEST_F(AIPersonality, TheCoreMakesAndRebindsItsPersonality)
{
	// Init gives a core without one a Normal personality.
	spCAI_Core spAI = new CAI_Core;
	spAI->Init(m_pMe, S());
	ASSERT_TRUE(dynamic_cast<CAI_Personality_Normal*>(spAI->m_spPersonality.Get()));
	EXPECT_EQ(spAI->m_spPersonality->GetAI(), spAI.Get());
	MakeValid(spAI);
	// A copy shares the personality, which then reports to the copy; the weapon and item
	// wrappers are made afresh for it.
	m_pMe->AddWeapon(0, "MELEE", 1);
	spAI->m_Weapons.UpdateWeapons();
	ASSERT_EQ(spAI->m_Weapons.GetNumWeapons(), 1);
	spCAI_Core spCopy = new CAI_Core(spAI.Get());
	EXPECT_EQ(spCopy->m_spPersonality.Get(), spAI->m_spPersonality.Get());
	EXPECT_EQ(spCopy->m_spPersonality->GetAI(), spCopy.Get());
	EXPECT_EQ(spCopy->m_Weapons.m_pAI, spCopy.Get());
	EXPECT_EQ(spCopy->m_Items.m_pAI, spCopy.Get());
	EXPECT_EQ(spCopy->m_Weapons.GetNumWeapons(), 0);
	spCopy->m_Weapons.UpdateWeapons();
	ASSERT_EQ(spCopy->m_Weapons.GetNumWeapons(), 1);
	EXPECT_EQ(spCopy->m_Weapons.GetWeapon()->m_pAI, spCopy.Get());
	// The original keeps its own wrappers.
	EXPECT_EQ(spAI->m_Weapons.GetWeapon()->m_pAI, spAI.Get());
}

TEST_F(AIPersonality, TheBehaviourTakenOnAThreat)
{
	const std::pair<int, int> lFixed[] = {{CAI_Personality::NORMAL, CAI_Behaviour::ENGAGE},
		{CAI_Personality::BERSERKER, CAI_Behaviour::ENGAGE}, {CAI_Personality::COWARD, CAI_Behaviour::AVOID}};
	for (const auto& c : lFixed)
	{
		TPtr<CAI_Behaviour> sp = Make(c.first)->CreateThreatBehaviour();
		ASSERT_TRUE(sp) << c.first;
		EXPECT_EQ(sp->GetType(), c.second) << c.first;
	}
	// The coward avoids every threat for 100 ticks.
	TPtr<CAI_Behaviour> spAvoid = Make(CAI_Personality::COWARD)->CreateThreatBehaviour();
	auto* pAvoid = dynamic_cast<CAI_Behaviour_Avoid*>(spAvoid.Get());
	ASSERT_TRUE(pAvoid);
	EXPECT_EQ(pAvoid->m_iAvoid, 0);
	EXPECT_EQ(pAvoid->m_Limit, 100);

	// The sneaker counts k, the agents aware of it (above 2) that are hostile beyond
	// relation 6, and j, those attacking it: nothing of either ambushes, k of 2 or
	// more, or k + j above 2, avoids; the rest engages.
	const struct
	{
		int m_nAware, m_nAttacking, m_nUnfriendlyAware, m_nIdle;
		int m_Type;
	} lCases[] = {
		{0, 0, 0, 0, CAI_Behaviour::AMBUSH},
		{0, 0, 1, 2, CAI_Behaviour::AMBUSH}, // aware but only unfriendly, and idle ones
		{1, 0, 0, 0, CAI_Behaviour::ENGAGE},
		{0, 1, 0, 0, CAI_Behaviour::ENGAGE},
		{1, 1, 0, 0, CAI_Behaviour::ENGAGE},
		{0, 2, 0, 0, CAI_Behaviour::ENGAGE},
		{2, 0, 0, 0, CAI_Behaviour::AVOID},
		{1, 2, 0, 0, CAI_Behaviour::AVOID},
		{0, 3, 0, 0, CAI_Behaviour::AVOID},
	};
	for (const auto& c : lCases)
	{
		// A fresh core that knows only this case's agents.
		m_spAI = new CAI_Core;
		m_spAI->Init(m_pMe, S());
		MakeValid(m_spAI);
		m_pMe->m_pOwnAI = m_spAI;
		fp32 y = 0.0f;
		auto Add = [&](int _n, int _Relation, int _AwareOfMe, bool _bAttacking) {
			for (int i = 0; i < _n; i++)
			{
				CTestArmedChar* p = Enemy(CVec3Dfp32(300.0f, y += 40.0f, 0.0f));
				CAI_AgentInfo* pInfo = Info(p);
				pInfo->m_Relation = int8(_Relation);
				pInfo->m_Evaluated |= CAI_AgentInfo::RELATION_EVALUATED | CAI_AgentInfo::AWARENESSOFME_EVALUATED;
				pInfo->m_AwarenessOfMe = int8(_AwareOfMe);
				Answer(pInfo, CAI_AgentInfo::ISATTACKING, _bAttacking);
			}
		};
		Add(c.m_nAware, CAI_AgentInfo::RELATION_ENEMY, 3, false);
		Add(c.m_nAttacking, CAI_AgentInfo::RELATION_ENEMY, 0, true);
		Add(c.m_nUnfriendlyAware, 6, 3, false);
		Add(c.m_nIdle, CAI_AgentInfo::RELATION_ENEMY, 2, false);
		TPtr<CAI_Behaviour> sp = Make(CAI_Personality::SNEAKER)->CreateThreatBehaviour();
		ASSERT_TRUE(sp);
		EXPECT_EQ(sp->GetType(), c.m_Type) << c.m_nAware << " " << c.m_nAttacking << " " << c.m_nUnfriendlyAware;
		if (c.m_Type == CAI_Behaviour::AVOID)
		{
			EXPECT_EQ(dynamic_cast<CAI_Behaviour_Avoid*>(sp.Get())->m_Limit, 100);
		}
	}
	// Without a core nobody makes a behaviour.
	for (int Code : {CAI_Personality::NORMAL, CAI_Personality::COWARD, CAI_Personality::BERSERKER,
			 CAI_Personality::SNEAKER})
		EXPECT_FALSE(CAI_Personality::CreatePersonality(Code, nullptr)->CreateThreatBehaviour()) << Code;
}

TEST_F(AIPersonality, TheCowardAndTheSneakerFeelThreatenedAfterTheirSkillRoll)
{
	// Skill 50: the coward's roll passes when 50 > 90u + 10 (u below 4/9), the sneaker's
	// when 2500 > 9900u + 100 (u below 0.2424); alwaysblock skips the roll.
	m_spAI->m_iSkill = 50;
	const uint32 Low = [] {
		for (uint32 s = 1;; s++)
			if (FirstDraw(s) < 0.2f)
				return s;
	}();
	const uint32 High = [] {
		for (uint32 s = 1;; s++)
			if (FirstDraw(s) > 0.5f)
				return s;
	}();
	CTestArmedChar* pA = Enemy(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pA);
	enum
	{
		NOBODY,
		SPOTTED,    // an enemy the AI spots, unaware of the AI
		AWARE,      // that enemy aware of the AI as well
		ATTACKING,  // an agent, not spotted, attacking the AI
	};
	const struct
	{
		int m_Situation;
		bool m_bLowRoll, m_bAlwaysBlock;
		bool m_bCoward, m_bSneaker;
	} lCases[] = {
		{NOBODY, true, false, false, false},
		{SPOTTED, true, false, true, false},
		{SPOTTED, false, false, false, false},
		{SPOTTED, false, true, true, false},
		{AWARE, true, false, true, true},
		{AWARE, false, false, false, false},
		{AWARE, false, true, true, true},
		{ATTACKING, true, false, true, true},
		{ATTACKING, false, false, false, false},
	};
	for (const auto& c : lCases)
	{
		pInfo->m_Awareness = int8((c.m_Situation == SPOTTED || c.m_Situation == AWARE) ? CAI_AgentInfo::AWARENESS_SPOT : 1);
		pInfo->m_Evaluated |= CAI_AgentInfo::AWARENESS_EVALUATED | CAI_AgentInfo::AWARENESSOFME_EVALUATED;
		pInfo->m_AwarenessOfMe = int8((c.m_Situation == AWARE) ? 3 : 0);
		m_spAI->m_UseFlags = c.m_bAlwaysBlock ? CAI_Core::USEFLAGS_ALWAYSBLOCK : 0;
		for (int Code : {CAI_Personality::COWARD, CAI_Personality::SNEAKER})
		{
			KB().m_EvaluatedBits = 0;
			Answer(pInfo, CAI_AgentInfo::ISATTACKING, c.m_Situation == ATTACKING);
			spCAI_Personality sp = Make(Code);
			MRTC_SRand(c.m_bLowRoll ? Low : High);
			EXPECT_EQ(sp->FeelsThreatened(), (Code == CAI_Personality::COWARD) ? c.m_bCoward : c.m_bSneaker)
				<< Code << " situation " << c.m_Situation << " low " << c.m_bLowRoll << " block " << c.m_bAlwaysBlock;
		}
	}
	EXPECT_FALSE(CAI_Personality::CreatePersonality(CAI_Personality::COWARD, nullptr)->FeelsThreatened());
	EXPECT_FALSE(CAI_Personality::CreatePersonality(CAI_Personality::SNEAKER, nullptr)->FeelsThreatened());
}

TEST_F(AIPersonality, PressureOfTheNormalAndTheSneaker)
{
	CAI_Weapon* pSword = Sword();
	CTestArmedChar* pA = Enemy(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pA);
	// Seeds whose first draw is below 0.2, between 0.2 and 0.9, and at or above 0.9.
	auto SeedIn = [](fp32 _Lo, fp32 _Hi) {
		for (uint32 s = 1;; s++)
			if (FirstDraw(s) >= _Lo && FirstDraw(s) < _Hi)
				return s;
	};
	const uint32 lSeeds[3] = {SeedIn(0.0f, 0.2f), SeedIn(0.2f, 0.9f), SeedIn(0.9f, 1.01f)};
	enum
	{
		UNHURT,
		HURT_15, // 15 ticks ago: within 20, not within 10
		HURT_5,
	};
	const struct
	{
		bool m_bMelee, m_bPressedFlag;
		int m_Hurt, m_UseCounter, m_iSeed;
		bool m_bNormal, m_bSneaker;
	} lCases[] = {
		{true, false, UNHURT, -1, 2, true, true},   // in melee
		{false, false, UNHURT, -1, 0, false, false}, // no use of the weapon going on
		{false, false, UNHURT, 4, 0, false, true},  // a use going on: one in five
		{false, false, UNHURT, 4, 1, false, false},
		{false, false, UNHURT, 10, 0, false, true},
		{false, false, UNHURT, 11, 0, false, false},
		{false, false, HURT_15, -1, 2, false, true},
		{false, false, HURT_5, -1, 2, true, true},
		{false, true, UNHURT, -1, 1, true, true},   // the melee approach flag: nine in ten
		{false, true, UNHURT, -1, 2, false, false},
		{false, true, HURT_15, -1, 2, false, true},
		{false, true, HURT_5, -1, 2, true, true},
	};
	for (const auto& c : lCases)
	{
		KB().m_EvaluatedBits = 0;
		KB().m_LastDamageTick = (c.m_Hurt == UNHURT) ? -1 : (c.m_Hurt == HURT_15) ? 85 : 95;
		Answer(pInfo, CAI_AgentInfo::ISTARGETINGME, c.m_bMelee);
		m_spAI->m_bPressed = c.m_bPressedFlag ? 1 : 0;
		pSword->m_UseCounter = c.m_UseCounter;
		for (int Code : {CAI_Personality::NORMAL, CAI_Personality::SNEAKER})
		{
			spCAI_Personality sp = Make(Code);
			MRTC_SRand(lSeeds[c.m_iSeed]);
			EXPECT_EQ(sp->IsPressed(), (Code == CAI_Personality::NORMAL) ? c.m_bNormal : c.m_bSneaker)
				<< Code << " melee " << c.m_bMelee << " flag " << c.m_bPressedFlag << " hurt " << c.m_Hurt << " counter "
				<< c.m_UseCounter << " seed " << c.m_iSeed;
		}
	}
	EXPECT_FALSE(CAI_Personality::CreatePersonality(CAI_Personality::SNEAKER, nullptr)->IsPressed());
	EXPECT_FALSE(CAI_Personality::CreatePersonality(CAI_Personality::NORMAL, nullptr)->IsPressed());
}

TEST_F(AIPersonality, TheNormalRetreatsByItsInnermostBehaviour)
{
	spCAI_Personality sp = Make(CAI_Personality::NORMAL);
	m_pMe->m_MaxHealth = 100;
	const struct
	{
		int m_Inner;
		int m_Health;
		int m_Level;
	} lCases[] = {
		{CAI_Behaviour::ENGAGE, 100, 1}, {CAI_Behaviour::ENGAGE, 24, 2}, {CAI_Behaviour::ENGAGE, 25, 1},
		{CAI_Behaviour::AMBUSH, 10, 2}, {CAI_Behaviour::AMBUSH, 50, 1}, {CAI_Behaviour::AVOID, 100, 2},
		{CAI_Behaviour::SEARCHNDESTROY, 10, 0}, {CAI_Behaviour::HOLD, 10, 0},
	};
	for (const auto& c : lCases)
	{
		// The inner behaviour two levels down the chain.
		m_spAI->m_spBehaviour = new CTestBehaviour(m_spAI, CAI_Behaviour::SURVIVE);
		TPtr<CTestBehaviour> spMiddle = new CTestBehaviour(m_spAI, CAI_Behaviour::HOLD);
		m_spAI->m_spBehaviour->m_spSubBehaviour = spMiddle.Get();
		spMiddle->m_spSubBehaviour = new CTestBehaviour(m_spAI, c.m_Inner);
		m_pMe->m_Health = c.m_Health;
		EXPECT_EQ(sp->GetRetreatLevel(), c.m_Level) << c.m_Inner << " " << c.m_Health;
	}
	EXPECT_EQ(CAI_Personality::CreatePersonality(CAI_Personality::NORMAL, nullptr)->GetRetreatLevel(), 0);
}

TEST_F(AIPersonality, WhileAttackedNobodyButThePassiveIsSafe)
{
	// An enemy far off and out of sight, attacking the AI.
	CTestArmedChar* pA = Enemy(CVec3Dfp32(900.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pA);
	Answer(pInfo, CAI_AgentInfo::CANSEE, false);
	Answer(pInfo, CAI_AgentInfo::ISTHREATENING, false);
	pInfo->m_AwarenessOfMe = 0;
	for (bool bAttacking : {false, true})
	{
		KB().m_EvaluatedBits = 0;
		Answer(pInfo, CAI_AgentInfo::ISATTACKING, bAttacking);
		for (int Code : {CAI_Personality::NORMAL, CAI_Personality::COWARD, CAI_Personality::BERSERKER,
				 CAI_Personality::SNEAKER})
			EXPECT_EQ(Make(Code)->IsSafe(), !bAttacking) << Code;
		EXPECT_TRUE(Make(CAI_Personality::PASSIVE)->IsSafe());
	}
	// Without a core every one of them is safe.
	for (int Code : {CAI_Personality::NORMAL, CAI_Personality::COWARD, CAI_Personality::BERSERKER,
			 CAI_Personality::SNEAKER})
		EXPECT_TRUE(CAI_Personality::CreatePersonality(Code, nullptr)->IsSafe()) << Code;
}
