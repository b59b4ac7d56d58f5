// Engage's tick with a weapon in hand: which of the melee choices it makes (break-off
// range, the melee token, the charge, the guard stance and its release), the ranged
// choices, a taunt carried on to its end, standing without a target, the target the
// character already fights; and SearchNDestroy's investigation from start to end.
#include "AIBehaviourSupport.h"
#include "AIWeaponSupport.h"

#include "WObj_AI/AI_Behaviour_Classes.h"

#include <algorithm>

using namespace NAITest;

namespace
{
// A personality whose weapon check and standing tests answer as the test says.
class CEngagePersonality : public CAI_Personality
{
public:
	bool m_bAttack = false;
	bool m_bThreatened = false;
	bool m_bSafe = false;
	explicit CEngagePersonality(CAI_Core* _pAI) : CAI_Personality(_pAI) { m_PersonalityCode = NORMAL; }
	bool ShouldAttack(CAI_Weapon*, CAI_AgentInfo* _pAgent) override { return m_bAttack && _pAgent; }
	bool FeelsThreatened() override { return m_bThreatened; }
	bool IsSafe() override { return m_bSafe; }
};

class AIEngage : public AIArmedWorld
{
public:
	CEngagePersonality* m_pPers = nullptr;
	int m_Tick = 100;
	void SetUp() override
	{
		AIArmedWorld::SetUp();
		m_pPers = new CEngagePersonality(m_spAI);
		m_spAI->m_spPersonality = m_pPers;
		m_spAI->m_iActivationState = 2;
		m_spAI->m_fSqrMeleeInitRange = 100.0f * 100.0f;
		m_spAI->m_fSqrMeleeBreakOffRange = 200.0f * 200.0f;
		m_spAI->m_lfSqrPersonalSpace[0] = 300.0f * 300.0f;
		m_spAI->m_lfSqrPersonalSpace[1] = 50.0f * 50.0f;
		m_spAI->m_iGuardDelay = 40;
	}
	void Wield(const char* _pType, int _iInv)
	{
		CRPG_Object_Weapon* p = m_pMe->AddWeapon(_iInv, _pType, 11);
		m_pMe->m_lpHeld[0] = p;
		W().UpdateWeapons();
		W().SelectWieldedWeapon();
	}
	// A seen enemy at _x on +x that neither attacks nor targets the AI.
	CTestArmedChar* Foe(fp32 _x)
	{
		CTestArmedChar* p = Enemy(CVec3Dfp32(_x, 0.0f, 0.0f));
		// Known exactly where it stands.
		Info(p)->m_Uncertainty = 0.0f;
		Info(p)->m_Evaluated |= uint16(CAI_AgentInfo::RELATION_EVALUATED | CAI_AgentInfo::AWARENESS_EVALUATED |
			CAI_AgentInfo::POSITION_EVALUATED);
		Answer(Info(p), CAI_AgentInfo::CANSEE, true);
		Answer(Info(p), CAI_AgentInfo::ISATTACKING, false);
		Answer(Info(p), CAI_AgentInfo::ISTARGETINGME, false);
		return p;
	}
	// A fresh tick far from the last (no sound of this AI is too recent): devices
	// free, the knowledge base's whole-base answers forgotten.
	void NextTick(int _Step = 1000)
	{
		m_Tick += _Step;
		SetTick(m_Tick);
		m_spAI->m_iAITick++;
		m_spAI->m_DeviceSound.m_BusyTicks = 0;
		RefreshDevices(m_spAI);
		m_spAI->m_iActivityLevel = 0;
		KB().m_EvaluatedBits = 0;
	}
	void Tokens(int _n)
	{
		m_spAI->GetWorldContext()->m_lActivityPools[CAI_WorldContext::POOL_D].Init(_n, 0);
	}
	bool Said(int _Sound)
	{
		const int Entry = CAI_Device_Sound::GetDialogue(_Sound);
		return std::find(m_pMe->m_lDialogues.begin(), m_pMe->m_lDialogues.end(), Entry) != m_pMe->m_lDialogues.end();
	}
	bool ControlsOn(CWObject* _pAgent, int _Mode)
	{
		return !m_spAI->m_DeviceControlMode.IsAvailable() && m_spAI->m_DeviceControlMode.m_Mode == _Mode &&
			m_spAI->m_DeviceControlMode.m_Param == int(_pAgent->m_iObject);
	}
};
} // namespace

TEST_F(AIEngage, TheMeleeChoices)
{
	Wield("MELEE", 0);
	// (mode, distance, the character targets the foe, the foe attacks, seen, tokens,
	// bit 8) -> charge objective, control mode 1, charge sound and bit 8, guard timer.
	const struct
	{
		const char* m_pCase;
		int m_Mode;
		fp32 m_Distance;
		bool m_bTargets, m_bAttacks, m_bSeen;
		int m_nTokens;
		bool m_bAllow;
		bool m_bChargeObjective, m_bControl, m_bCharge, m_bGuard;
	} lCases[] = {
		{"break-off range, attacked", 0, 150.0f, true, true, true, 0, false, true, true, false, false},
		{"break-off range, not attacked", 0, 150.0f, true, false, true, 0, false, false, true, false, false},
		{"a token within init range", 0, 80.0f, false, false, true, 3, false, false, true, false, false},
		{"a token beyond init range", 0, 150.0f, false, false, true, 3, false, false, false, false, false},
		{"a token in mode 1", 1, 150.0f, false, false, true, 3, false, false, false, false, true},
		{"allowed without a token", 0, 80.0f, false, false, true, 0, true, false, true, false, false},
		{"within personal space 1", 0, 40.0f, false, false, true, 0, false, false, true, true, false},
		// In mode 0 the init range alone forces the melee.
		{"init range in mode 0", 0, 80.0f, false, false, true, 0, false, false, true, true, false},
		{"init range in mode 1", 1, 80.0f, false, false, true, 0, false, false, false, false, true},
		{"init range in mode 2", 2, 80.0f, false, false, true, 0, false, false, false, false, false},
		{"the foe attacks in sight", 0, 250.0f, false, true, true, 0, false, false, true, true, false},
		{"the foe attacks unseen", 0, 250.0f, false, true, false, 0, false, false, false, false, false},
		{"within personal space 0", 0, 250.0f, false, false, true, 0, false, false, false, false, true},
		{"beyond personal space 0", 0, 400.0f, false, false, true, 0, false, false, false, false, false},
	};
	for (const auto& c : lCases)
	{
		CTestArmedChar* pFoe = Foe(c.m_Distance);
		Answer(Info(pFoe), CAI_AgentInfo::ISATTACKING, c.m_bAttacks);
		Answer(Info(pFoe), CAI_AgentInfo::CANSEE, c.m_bSeen);
		m_pMe->m_Target = c.m_bTargets ? int(pFoe->m_iObject) : 0;
		m_spAI->m_UseFlags = c.m_bAllow ? uint16(CAI_Core::USEFLAGS_ALLOWMELEEATTACK) : uint16(0);
		m_spAI->m_GuardReleaseTick = -1;
		m_pMe->m_lDialogues.clear();
		Tokens(c.m_nTokens);
		NextTick();
		m_spAI->m_Actions.SetObjective(CAI_Objective(CAI_Action::OBJECTIVE_PASSIVE, 1, S()), 0);
		m_spAI->m_iFightTicks = 7;
		CAI_Behaviour_Engage Engage(m_spAI, pFoe->m_iObject, true);
		Engage.m_Mode = c.m_Mode;
		Engage.OnTakeAction();
		EXPECT_EQ(m_spAI->m_Actions.GetObjective() == CAI_Action::OBJECTIVE_CHARGE, c.m_bChargeObjective) << c.m_pCase;
		EXPECT_EQ(ControlsOn(pFoe, 1), c.m_bControl) << c.m_pCase;
		EXPECT_EQ(Said(CAI_Device_Sound::CHARGE), c.m_bCharge) << c.m_pCase;
		EXPECT_EQ((m_spAI->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK) != 0, c.m_bCharge || c.m_bAllow)
			<< c.m_pCase;
		EXPECT_EQ(m_spAI->m_GuardReleaseTick != -1, c.m_bGuard) << c.m_pCase;
		EXPECT_EQ((m_spAI->m_UseFlags & CAI_Core::USEFLAGS_GUARDSTANCE) != 0, c.m_bGuard) << c.m_pCase;
		if (c.m_bGuard)
		{
			EXPECT_GE(m_spAI->m_GuardReleaseTick, m_Tick) << c.m_pCase;
			EXPECT_LE(m_spAI->m_GuardReleaseTick, m_Tick + 40) << c.m_pCase;
		}
		// Every choice but the break-off starts the melee afresh.
		if (!c.m_bTargets)
		{
			EXPECT_EQ(m_spAI->m_iFightTicks, -1) << c.m_pCase;
		}
		Info(pFoe)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		pFoe->m_bAlive = false;
		pFoe->Place(CVec3Dfp32(0.0f, -40000.0f, 0.0f), 0.5f);
	}
}

TEST_F(AIEngage, TheGuardStanceIsTakenWhenItsTimerEnds)
{
	Wield("MELEE", 0);
	Tokens(0);
	CTestArmedChar* pFoe = Foe(250.0f);
	CAI_Behaviour_Engage Engage(m_spAI, pFoe->m_iObject, true);
	NextTick();
	Engage.OnTakeAction();
	const int Release = m_spAI->m_GuardReleaseTick;
	ASSERT_NE(Release, -1);
	EXPECT_EQ(Engage.m_RememberedPos, CVec3Dfp32(250.0f, 0.0f, 0.0f));
	// The timer is drawn once; before it ends no stance is taken.
	if (Release > m_Tick)
	{
		NextTick(Release - m_Tick - 1);
		Engage.OnTakeAction();
		EXPECT_EQ(m_spAI->m_GuardReleaseTick, Release);
		EXPECT_TRUE(m_spAI->m_DeviceStance.IsAvailable());
		NextTick(1);
	}
	else
		NextTick(0);
	// At the timer: stance 4, the short taunt, a turn towards the foe.
	m_pMe->m_lDialogues.clear();
	Engage.OnTakeAction();
	EXPECT_FALSE(m_spAI->m_DeviceStance.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceStance.m_Stance, 4);
	EXPECT_TRUE(Said(CAI_Device_Sound::TAUNT_SHORT));
	EXPECT_FALSE(m_spAI->m_DeviceTurn.IsAvailable());
	EXPECT_FALSE(m_spAI->m_UseFlags & CAI_Core::USEFLAGS_GUARDTURNTOTARGET);

	// Out of sight with the guard bit kept: the AI turns to where the foe was last seen.
	pFoe->Place(CVec3Dfp32(0.0f, 250.0f, 0.0f), 0.5f);
	Info(pFoe)->m_SuspectedPos = pFoe->m_LinkedPos.GetRow(3);
	Answer(Info(pFoe), CAI_AgentInfo::CANSEE, false);
	NextTick(1);
	Engage.OnTakeAction();
	EXPECT_EQ(Engage.m_RememberedPos, CVec3Dfp32(250.0f, 0.0f, 0.0f));
	EXPECT_FALSE(m_spAI->m_DeviceTurn.IsAvailable());
	// Reset ends the guard: its timer and the three melee bits.
	Engage.Reset();
	EXPECT_EQ(m_spAI->m_GuardReleaseTick, -1);
	EXPECT_FALSE(m_spAI->m_UseFlags & (CAI_Core::USEFLAGS_GUARDSTANCE | CAI_Core::USEFLAGS_ALLOWMELEEATTACK));
	EXPECT_TRUE(IsNoPos(Engage.m_RememberedPos));
}

TEST_F(AIEngage, TheRangedChoices)
{
	Wield("RANGED_BOW", 3);
	m_pMe->m_bHasBow = true;
	ASSERT_TRUE(W().GetWeapon()->IsRanged());
	// (mode, objective, the personality attacks, distance) -> control mode 2, weapon
	// used, aimed with the look-at message.
	const struct
	{
		const char* m_pCase;
		int m_Mode;
		int m_Objective;
		bool m_bAttack;
		bool m_bControl, m_bUses, m_bAims;
	} lCases[] = {
		{"the personality shoots", 0, CAI_Action::OBJECTIVE_CHARGE, true, true, true, false},
		{"passive: aims instead", 0, CAI_Action::OBJECTIVE_PASSIVE, true, true, false, true},
		{"no shot: aims", 0, CAI_Action::OBJECTIVE_CHARGE, false, true, false, true},
		{"mode 2: neither", 2, CAI_Action::OBJECTIVE_CHARGE, true, false, false, false},
	};
	CTestArmedChar* pFoe = Foe(300.0f);
	ASSERT_TRUE(W().GetWeapon()->IsInRange(Info(pFoe)));
	for (const auto& c : lCases)
	{
		NextTick();
		m_pMe->m_lMessages.clear();
		W().OnRefresh(); // the last use over
		ASSERT_NE(W().GetWeapon()->GetUseCounter(), 0);
		m_pPers->m_bAttack = c.m_bAttack;
		m_spAI->m_Actions.SetObjective(CAI_Objective(uint8(c.m_Objective), 100, S()), 0);
		CAI_Behaviour_Engage Engage(m_spAI, pFoe->m_iObject, true);
		Engage.m_Mode = c.m_Mode;
		m_spAI->m_Destination = CVec3Dfp32(1.0f, 2.0f, 3.0f);
		Engage.OnTakeAction();
		EXPECT_EQ(ControlsOn(pFoe, 2), c.m_bControl) << c.m_pCase;
		EXPECT_EQ(W().GetWeapon()->GetUseCounter() == 0, c.m_bUses)
			<< c.m_pCase;
		EXPECT_EQ(!m_pMe->MessagesOf(CAI_Core::OBJMSG_CHAR_SETLOOKATPOSITION).empty(), c.m_bAims) << c.m_pCase;
		if (c.m_bControl)
		{
			EXPECT_TRUE(IsNoPos(m_spAI->m_Destination)) << c.m_pCase;
		}
		EXPECT_EQ(m_spAI->m_iActivityLevel, 5) << c.m_pCase;
	}
}

TEST_F(AIEngage, OutOfMeleeReachTheBowIsTakenUp)
{
	// A sword in hand and a bow carried; the foe beyond the melee-init range.
	CRPG_Object_Weapon* pSword = m_pMe->AddWeapon(0, "MELEE", 11);
	m_pMe->AddWeapon(3, "RANGED_BOW", 12);
	m_pMe->m_lpHeld[0] = pSword;
	W().UpdateWeapons();
	W().SelectWieldedWeapon();
	ASSERT_TRUE(W().GetWeapon()->IsMelee());
	Tokens(0);
	// (a bow on the character, distance) -> the ranged weapon asked for, or the melee
	// fight (here a guard stance within personal space 0).
	const struct
	{
		const char* m_pCase;
		bool m_bBow;
		fp32 m_Distance;
		bool m_bWantsRanged, m_bGuard;
	} lCases[] = {
		{"with the bow, out of reach", true, 250.0f, true, false},
		{"without a bow to shoot it", false, 250.0f, false, true},
		{"with the bow, within init range", true, 80.0f, false, false},
	};
	for (const auto& c : lCases)
	{
		m_pMe->m_bHasBow = c.m_bBow;
		W().WantMelee();
		CTestArmedChar* pFoe = Foe(c.m_Distance);
		NextTick();
		m_spAI->m_GuardReleaseTick = -1;
		m_spAI->m_UseFlags = 0;
		CAI_Behaviour_Engage Engage(m_spAI, pFoe->m_iObject, true);
		Engage.OnTakeAction();
		EXPECT_EQ(W().WantsRanged() != 0, c.m_bWantsRanged) << c.m_pCase;
		EXPECT_EQ(m_spAI->m_GuardReleaseTick != -1, c.m_bGuard) << c.m_pCase;
		Info(pFoe)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		pFoe->m_bAlive = false;
	}
}

TEST_F(AIEngage, ATauntGoesOnToItsEnd)
{
	Wield("MELEE", 0);
	Tokens(0);
	CTestArmedChar* pFoe = Foe(40.0f);
	CAI_Behaviour_Engage Engage(m_spAI, pFoe->m_iObject, true);
	m_spAI->m_FightFlags |= CAI_Core::FIGHTFLAGS_TAUNTING;
	NextTick();
	m_spAI->m_DeviceAnimation.Use(false);
	m_pMe->m_lDialogues.clear();
	int n = 0;
	while ((m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING) && n < 100)
	{
		Engage.OnTakeAction();
		// Nothing else meanwhile: no charge within personal space 1.
		EXPECT_FALSE(Said(CAI_Device_Sound::CHARGE));
		EXPECT_FALSE(m_spAI->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
		NextTick(1);
		n++;
	}
	EXPECT_LT(n, 100);
	// The next tick fights again.
	Engage.OnTakeAction();
	EXPECT_TRUE(m_spAI->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
	// A taunt at a target the AI does not know ends as well.
	CAI_Behaviour_Engage Lost(m_spAI, 999, false);
	m_spAI->m_FightFlags |= CAI_Core::FIGHTFLAGS_TAUNTING;
	NextTick();
	m_spAI->m_DeviceAnimation.Use(false);
	n = 0;
	while ((m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING) && n < 100)
	{
		Lost.OnTakeAction();
		NextTick(1);
		n++;
	}
	EXPECT_LT(n, 100);
}

TEST_F(AIEngage, WithoutATargetThePersonalityDecidesWhetherToStand)
{
	CAI_Behaviour_Engage Engage(m_spAI, 0, false);
	// (threatened, safe) in turn -> standing.
	const struct
	{
		bool m_bThreatened, m_bSafe, m_bStand;
	} lCases[] = {{true, false, true}, {false, false, true}, {false, true, false}, {true, true, true}};
	for (const auto& c : lCases)
	{
		NextTick();
		m_pPers->m_bThreatened = c.m_bThreatened;
		m_pPers->m_bSafe = c.m_bSafe;
		m_spAI->m_Destination = CVec3Dfp32(1.0f, 2.0f, 3.0f);
		Engage.m_Countdown = 2;
		Engage.OnTakeAction();
		EXPECT_EQ(Engage.m_bStand, c.m_bStand) << c.m_bThreatened << c.m_bSafe;
		EXPECT_EQ(Engage.m_iTarget, 0);
		EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
		EXPECT_EQ(Engage.m_Countdown, 1);
		EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	}
}

TEST_F(AIEngage, TheFoeTheCharacterFightsIsKept)
{
	// The near foe would win on distance, but the character fights the far one, which
	// fights back.
	CTestArmedChar* pNear = Foe(100.0f);
	CTestArmedChar* pFar = Foe(300.0f);
	Answer(Info(pNear), CAI_AgentInfo::ISTARGETINGME, true);
	Answer(Info(pFar), CAI_AgentInfo::ISTARGETINGME, true);
	CAI_Behaviour_Engage Engage(m_spAI, 0, false);
	m_pMe->m_Target = pFar->m_iObject;
	ASSERT_TRUE(Engage.FindBestTarget());
	EXPECT_EQ(Engage.m_iTarget, int(pFar->m_iObject));
	// Not fighting back: the best by the scores.
	Answer(Info(pFar), CAI_AgentInfo::ISTARGETINGME, false);
	KB().m_EvaluatedBits = 0;
	CAI_Behaviour_Engage Other(m_spAI, 0, false);
	ASSERT_TRUE(Other.FindBestTarget());
	EXPECT_EQ(Other.m_iTarget, int(pNear->m_iObject));
}

// ---------------------------------------------------------------------------------
// SearchNDestroy
// ---------------------------------------------------------------------------------
namespace
{
class AISearchNDestroy : public NAIBehaviourTest::AIBehaviourWorld
{
public:
	NAIBehaviourTest::CBehaviourChar* m_pFoe = nullptr;
	CAI_AgentInfo* m_pInfo = nullptr;
	void SetUp() override
	{
		AIBehaviourWorld::SetUp();
		m_pFoe = Agent(At(60, 20), 0.5f);
		m_pInfo = Know(m_pFoe, CAI_AgentInfo::RELATION_ENEMY, CAI_AgentInfo::AWARENESS_SPOT, false, 400.0f);
		m_spAI->m_KB.SetAlertness(CAI_KnowledgeBase::ALERTNESS_JUMPY, true);
	}
	void Step(CAI_Behaviour* _p)
	{
		NextTick();
		RefreshDevices(m_spAI);
		m_spAI->m_KB.m_EvaluatedBits = 0;
		m_spAI->m_iAITick++;
		_p->OnTakeAction();
	}
};
} // namespace

TEST_F(AISearchNDestroy, TheRegistryMakesItWithoutATarget)
{
	spCAI_Behaviour sp = CAI_Behaviour::CreateBehaviour(CAI_Behaviour::SEARCHNDESTROY, CAI_BehaviourArgs(m_spAI));
	CAI_Behaviour_SearchNDestroy* p = As<CAI_Behaviour_SearchNDestroy>(sp.Get());
	ASSERT_TRUE(p);
	EXPECT_EQ(p->GetType(), int(CAI_Behaviour::SEARCHNDESTROY));
	EXPECT_EQ(p->m_iTarget, 0);
	EXPECT_FALSE(p->m_bFixed);
	EXPECT_EQ(p->m_iGivenTarget, 0);
	EXPECT_EQ(p->m_Investigating, 0);
}

TEST_F(AISearchNDestroy, AShrinkingUncertaintyIsInvestigatedAndTheSearchGoesOn)
{
	CAI_Behaviour_SearchNDestroy Search(m_spAI);
	Step(&Search);
	ASSERT_EQ(Search.m_iTarget, int(m_pFoe->m_iObject));
	EXPECT_EQ(Search.m_Investigating, 0);
	EXPECT_FLOAT_EQ(Search.m_LastUncertainty, 400.0f);
	// Not enough of a change: no investigation.
	m_pInfo->m_Uncertainty = 330.0f;
	Step(&Search);
	EXPECT_EQ(Search.m_Investigating, 0);
	// Below 0.8 of the last: the investigation starts with a stop of 5 ticks and lasts
	// 20..100 ticks.
	m_pInfo->m_Uncertainty = 250.0f;
	Step(&Search);
	const int Start = S()->GetGameTick();
	ASSERT_EQ(Search.m_Investigating, 1);
	EXPECT_EQ(Search.m_StandUntil, Start + 5);
	EXPECT_GE(Search.m_InvestigateUntil, Start + 20);
	EXPECT_LE(Search.m_InvestigateUntil, Start + 100);
	// During the stop the AI stands.
	for (int i = 1; i < 5; i++)
	{
		Step(&Search);
		EXPECT_EQ(Search.m_Investigating, 1) << i;
		EXPECT_TRUE(Moved()) << i;
		EXPECT_EQ(Search.m_StandUntil, Start + 5) << i;
	}
	// After it the weapon's estimate decides; without a weapon the AI only aims and the
	// investigation time is over.
	Step(&Search);
	EXPECT_EQ(Search.m_Investigating, 1);
	EXPECT_EQ(Search.m_InvestigateUntil, 0);
	// So the next tick searches again, facing the suspected position, and the next
	// investigation waits 200 ticks.
	m_spAI->m_fDefaultHeading = 0.5f;
	Step(&Search);
	EXPECT_EQ(Search.m_Investigating, 0);
	EXPECT_EQ(Search.m_InvestigateUntil, S()->GetGameTick() + 200);
	// The foe lies along +x of the AI: heading 0.
	EXPECT_NEAR(m_spAI->m_fDefaultHeading, 0.0f, 1e-3f);
}

TEST_F(AISearchNDestroy, AnInvestigationLastsWhileTheCharacterIsBusy)
{
	// With attribute 2 set the time of the investigation never runs out by itself:
	// the AI goes on aiming at the foe.
	CAI_Behaviour_SearchNDestroy Search(m_spAI);
	Step(&Search);
	m_pInfo->m_Uncertainty = 250.0f;
	Step(&Search);
	ASSERT_EQ(Search.m_Investigating, 1);
	m_pChar->m_Attribute2 = 1;
	for (int i = 0; i < 120; i++)
		Step(&Search);
	EXPECT_EQ(Search.m_Investigating, 1);
	m_pChar->m_Attribute2 = 0;
	Step(&Search);
	EXPECT_EQ(Search.m_Investigating, 0);
}

TEST_F(AIEngage, HowLongEachCombatBehaviourLasts)
{
	// (behaviour, fixed, the foe alive, ever hurt, a valid sub-behaviour, the foe's
	// uncertainty) -> valid.
	enum
	{
		ENGAGE,
		AMBUSH,
		SEARCH
	};
	const struct
	{
		const char* m_pCase;
		int m_Kind;
		bool m_bFixed, m_bAlive, m_bHurt, m_bSub;
		fp32 m_Uncertainty;
		bool m_bValid;
	} lCases[] = {
		{"ambush, never hurt", AMBUSH, false, true, false, false, 0.0f, true},
		{"ambush, hurt", AMBUSH, false, true, true, false, 0.0f, false},
		{"ambush, fixed and hurt", AMBUSH, true, true, true, false, 0.0f, true},
		{"ambush, fixed and dead", AMBUSH, true, false, false, false, 0.0f, false},
		{"ambush, a sub-behaviour", AMBUSH, false, false, true, true, 0.0f, true},
		{"engage, a sub-behaviour", ENGAGE, true, false, false, true, 0.0f, true},
		{"search, uncertain", SEARCH, false, true, false, false, 300.0f, true},
		{"search, certain", SEARCH, false, true, false, false, 100.0f, false},
		{"search, dead", SEARCH, false, false, false, false, 300.0f, false},
		{"search, a sub-behaviour", SEARCH, false, false, false, true, 0.0f, true},
	};
	for (const auto& c : lCases)
	{
		CTestArmedChar* pFoe = Foe(200.0f);
		Info(pFoe)->m_Uncertainty = c.m_Uncertainty;
		pFoe->m_bAlive = c.m_bAlive;
		KB().m_LastDamageTick = c.m_bHurt ? m_Tick - 500 : -1;
		NextTick();
		spCAI_Behaviour sp;
		if (c.m_Kind == AMBUSH)
			sp = new CAI_Behaviour_Ambush(m_spAI, pFoe->m_iObject, c.m_bFixed);
		else if (c.m_Kind == ENGAGE)
			sp = new CAI_Behaviour_Engage(m_spAI, pFoe->m_iObject, c.m_bFixed);
		else
		{
			CAI_Behaviour_SearchNDestroy* p = new CAI_Behaviour_SearchNDestroy(m_spAI);
			p->m_iTarget = pFoe->m_iObject;
			sp = p;
		}
		if (c.m_bSub)
			sp->m_spSubBehaviour = new CTestBehaviour(m_spAI, CAI_Behaviour::SURVIVE);
		EXPECT_EQ(sp->IsValid(), c.m_bValid) << c.m_pCase;
		Info(pFoe)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		pFoe->m_bAlive = false;
	}
}

TEST_F(AIEngage, ARangedWeaponInHandGivesTheLowestMeleePriority)
{
	Wield("RANGED_BOW", 3);
	CTestArmedChar* pFoe = Foe(60.0f);
	CAI_Behaviour_Engage Engage(m_spAI, pFoe->m_iObject, true);
	m_spAI->m_iAITick = 10;
	EXPECT_EQ(Engage.GetMeleePriority(), 1);
	EXPECT_EQ(Engage.GetPathPrio(0.5f), 64 + 64);
}

TEST_F(AISearchNDestroy, AFarTargetIsSearchedForFromItsPathPosition)
{
	CAI_Behaviour_SearchNDestroy Search(m_spAI);
	// 320 units away: its path position is the destination.
	const CVec3Dfp32 p = Search.FindSearchDestination(m_pInfo, 400.0f, 0.0f, 0.0f);
	ASSERT_FALSE(IsNoPos(p));
	EXPECT_LE(p.DistanceSqr(m_pFoe->m_LinkedPos.GetRow(3)), 16.0f * 16.0f);
	// Within 200 units the Survive search picks the place instead: somewhere else.
	m_pFoe->Place(At(40, 20), 0.5f);
	m_pInfo->m_SuspectedPos = m_pFoe->m_LinkedPos.GetRow(3);
	const CVec3Dfp32 q = Search.FindSearchDestination(m_pInfo, 400.0f, 0.0f, 0.0f);
	EXPECT_GT(q.DistanceSqr(m_pFoe->m_LinkedPos.GetRow(3)), 16.0f * 16.0f);
}

TEST_F(AISearchNDestroy, TheSearchWalksToItsDestinationAndGivesItUpThere)
{
	m_spAI->m_KB.SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, true);
	const CVec3Dfp32 Me = m_pChar->m_LinkedPos.GetRow(3);
	// (destination offset, investigation time passed) -> the destination given up.
	const struct
	{
		const char* m_pCase;
		CVec3Dfp32 m_Offset;
		bool m_bPassed;
		bool m_bGivenUp;
	} lCases[] = {
		{"far, time left", {240.0f, 0.0f, 0.0f}, false, false},
		{"within 100, time left", {64.0f, 0.0f, 0.0f}, false, true},
	};
	for (const auto& c : lCases)
	{
		CAI_Behaviour_SearchNDestroy Search(m_spAI);
		Search.m_Destination = Me + c.m_Offset;
		Search.m_InvestigateUntil = c.m_bPassed ? 0 : S()->GetGameTick() + 1000;
		Core()->m_lMoves.clear();
		m_spAI->m_iAITick = 2; // no tenth, fiftieth or hundredth tick
		RefreshDevices(m_spAI);
		Search.OnTakeAction();
		ASSERT_FALSE(Core()->m_lMoves.empty()) << c.m_pCase;
		EXPECT_EQ(Core()->m_lMoves[0].m_Dest, Me + c.m_Offset) << c.m_pCase;
		EXPECT_EQ(IsNoPos(Search.m_Destination), c.m_bGivenUp) << c.m_pCase;
		EXPECT_EQ(Search.m_InvestigateUntil == 0, c.m_bGivenUp) << c.m_pCase;
	}
	// Arrived after the investigation time: half the time a new destination 400 away,
	// otherwise none.
	int nNew = 0, nNone = 0;
	for (int i = 0; i < 12; i++)
	{
		CAI_Behaviour_SearchNDestroy Search(m_spAI);
		Search.m_Destination = Me + CVec3Dfp32(64.0f, 0.0f, 0.0f);
		Search.m_InvestigateUntil = 0;
		m_spAI->m_iAITick = 2 * i + 3;
		RefreshDevices(m_spAI);
		Search.OnTakeAction();
		if (IsNoPos(Search.m_Destination))
			nNone++;
		else
		{
			nNew++;
			EXPECT_NE(Search.m_Destination, Me + CVec3Dfp32(64.0f, 0.0f, 0.0f));
		}
	}
	EXPECT_GT(nNew, 0);
	EXPECT_GT(nNone, 0);
}
