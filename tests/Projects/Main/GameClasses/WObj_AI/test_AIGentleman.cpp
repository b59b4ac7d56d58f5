// Gentleman fighting: the keys, the turn-taking through the target's initiative with
// two and three attackers, the pack flags, and what the waiting AI sends: dodges,
// taunts, side-steps round the target, the taunt pattern, the synchronised charge and
// the relocation when there is no room.
#include "AIMeleeSupport.h"

#include "WObj_AI/AI_Action_Gentleman.h"

using namespace NAITest;

namespace
{
typedef CAI_Action_MeleeGentlemanFighting CGF;

class AIGentlemanWorld : public AIMeleeWorld
{
public:
	CGF* Make(const std::vector<std::pair<const char*, const char*>>& _lKeys = {}, CAI_Core* _pAI = nullptr)
	{
		return MakeAction<CGF>(CAI_Action::GENTLEMANFIGHTING, _lKeys, _pAI ? &_pAI->m_Actions : &H());
	}
	void Tick(int _Tick, int _AITick) { Step(_Tick, _AITick); }
	// A coward faced by the target, beside another attacker, with FAILSAFETIME 1 (20
	// ticks): at tick 100 it waits and its failsafe runs out at tick 120.
	CGF* WaitingCowardWithFailsafe()
	{
		const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
		AddAttacker(T + CVec3Dfp32(0.0f, 60.0f, 0.0f), nullptr);
		m_pTargetChar->Place(T, 0.5f);
		CGF* p = Make({{"FLAGS", "COWARD"}, {"FAILSAFETIME", "1"}});
		Tick(100, 100);
		EXPECT_TRUE(Estimate(p).IsValid());
		EXPECT_EQ(p->m_FailsafeTick, 120);
		return p;
	}
};
} // namespace

TEST_F(AIGentlemanWorld, KeysAndDefaults)
{
	spCAI_Action sp = CAI_Action::CreateAction(22, &H());
	ASSERT_TRUE(sp);
	EXPECT_EQ(sp->GetPriority(), 240);
	EXPECT_EQ(sp->GetDeviceMask(), 516);
	CGF* p = dynamic_cast<CGF*>(sp.Get());
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_DistanceSqr, FLT_MAX);
	EXPECT_FLOAT_EQ(p->m_FlankAngleThreshold, 0.1f);
	EXPECT_EQ(p->m_DefenceChance, 100);
	EXPECT_EQ(p->m_FailsafeTicks, 10000);
	EXPECT_EQ(p->m_BlockReliefTicks, -1);
	EXPECT_EQ(p->m_StepFlags, -1);
	EXPECT_EQ(p->m_Move, 255);
	EXPECT_EQ(p->m_FailsafeTick, -1);

	// Chances as fractions become whole percents within 0..100; times ticks; ranges
	// squared; the threshold degrees become revolutions.
	CGF* q = Make({{"ATTACKFREQ", "1.5"}, {"DEFENCEFREQ", "-1"}, {"TAUNTCHANCE", "0.257"}, {"SOUNDCHANCE", "0.5"},
		{"TAUNTFAILSAFECHANCE", "0.999"}, {"FLANKANGLETHRESHOLD", "36"}, {"DISTANCE", "100"}, {"ATTACKRANGE", "50"},
		{"RANGERELINIT", "80"}, {"INITDURATION", "2"}, {"RETALIATIONTIME", "0.5"}, {"FAILSAFETIME", "3.33"},
		{"BLOCKRELIEFDURATION", "1"}, {"FLAGS", "FLANK+circle+BISHOP"}});
	EXPECT_EQ(q->m_AttackChance, 100);
	EXPECT_EQ(q->m_DefenceChance, 0);
	EXPECT_EQ(q->m_TauntChance, 25);
	EXPECT_EQ(q->m_SoundChance, 50);
	EXPECT_EQ(q->m_TauntFailsafeChance, 99);
	EXPECT_FLOAT_EQ(q->m_FlankAngleThreshold, 0.1f);
	EXPECT_EQ(q->m_DistanceSqr, 10000.0f);
	EXPECT_EQ(q->m_AttackRangeSqr, 2500.0f);
	EXPECT_EQ(q->m_ReleaseRangeSqr, 6400.0f);
	EXPECT_EQ(q->m_InitDuration, 40);
	EXPECT_EQ(q->m_RetaliationTicks, 10);
	EXPECT_EQ(q->m_FailsafeTicks, 66);
	EXPECT_EQ(q->m_BlockReliefTicks, 20);
	EXPECT_EQ(q->m_GFFlags, (1u << 3) | (1u << 12) | (1u << 19));
	const char* lpKeys[] = {"DISTANCE", "ATTACKRANGE", "ATTACKFREQ", "RETALIATIONTIME", "RANGERELINIT", "INITDURATION",
		"FLANKANGLETHRESHOLD", "DEFENCEFREQ", "FAILSAFETIME", "TAUNTCHANCE", "TAUNTFAILSAFECHANCE", "SOUNDCHANCE",
		"BLOCKRELIEFDURATION", "FLAGS"};
	for (int i = 0; i < 14; i++)
	{
		int Kind = -1;
		EXPECT_EQ(q->StrToParam(lpKeys[i], &Kind), 3 + i);
		EXPECT_EQ(Kind, (i == 13) ? 5 : 2) << lpKeys[i];
	}
	EXPECT_EQ(q->StrToValue("SHARK3HYENA2 CALLFORHELP"), int((1 << 17) | (1 << 18)));
}

TEST_F(AIGentlemanWorld, FirstAskerHoldsTheInitiativeTheSecondWaits)
{
	// The second attacker stands nearer the target than the first.
	CAI_Core* pB = nullptr;
	CMeleeChar* pBChar = AddAttacker(m_pTargetChar->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 30.0f, 0.0f), &pB);
	CGF* pA = Make();
	CGF* pGB = Make({}, pB);
	for (int t = 100; t < 110; t++)
	{
		Tick(t, t);
		const CAI_ActionEstimate eA = Estimate(pA);
		EXPECT_FALSE(eA.IsValid()) << t;
		EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject) << t;
		const CAI_ActionEstimate eB = Estimate(pGB);
		ASSERT_TRUE(eB.IsValid()) << t;
		EXPECT_EQ(eB.Get(6), 100);
		for (int i = 0; i < 6; i++)
			EXPECT_EQ(eB.Get(i), 0);
		EXPECT_NE(m_pTargetAI->GetInitiativeHolder(), pBChar->m_iObject) << t;
	}
	// A waiting AI that holds the initiative gives it up: B made holder by hand waits
	// as a coward while the target faces it.
	pGB->SetParameter(CGF::PARAM_FLAGS, int(CGF::FLAGS_COWARD));
	m_pTargetAI->SetInitiativeHolder(pBChar->m_iObject);
	m_pTargetChar->Place(m_pTargetChar->m_LinkedPos.GetRow(3), 0.75f); // facing +y, at B
	Tick(110, 110);
	EXPECT_TRUE(Estimate(pGB).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), 0);
}

TEST_F(AIGentlemanWorld, AnOfferedInitiativeGoesToAFartherAskerOnly)
{
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	CAI_Core* pNear = nullptr;
	CAI_Core* pFar = nullptr;
	CMeleeChar* pNearChar = AddAttacker(T + CVec3Dfp32(0.0f, 20.0f, 0.0f), &pNear);
	CMeleeChar* pFarChar = AddAttacker(T + CVec3Dfp32(0.0f, -80.0f, 0.0f), &pFar);
	CGF* pA = Make(); // 40 away; INITDURATION 0: offers it at once
	CGF* pGNear = Make({}, pNear);
	CGF* pGFar = Make({}, pFar);
	Tick(100, 100);
	EXPECT_FALSE(Estimate(pA).IsValid());
	ASSERT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject);
	EXPECT_EQ(m_pTargetAI->m_bInitiativeYield, 1);
	EXPECT_TRUE(Estimate(pGNear).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject);
	EXPECT_FALSE(Estimate(pGFar).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), pFarChar->m_iObject);
	(void)pNearChar;
}

TEST_F(AIGentlemanWorld, InitDurationKeepsANewInitiativeBeyondTheReleaseRange)
{
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	CAI_Core* pB = nullptr;
	CMeleeChar* pBChar = AddAttacker(T + CVec3Dfp32(0.0f, -80.0f, 0.0f), &pB);
	// 40 units away, RANGERELINIT 10: held for 40 ticks, then offered.
	CGF* pA = Make({{"INITDURATION", "2"}, {"RANGERELINIT", "10"}});
	CGF* pGB = Make({}, pB);
	Tick(100, 100);
	EXPECT_FALSE(Estimate(pA).IsValid());
	EXPECT_EQ(pA->m_HoldUntilTick, 140);
	for (int t : {101, 120, 139})
	{
		Tick(t, t);
		EXPECT_FALSE(Estimate(pA).IsValid()) << t;
		EXPECT_EQ(m_pTargetAI->m_bInitiativeYield, 0) << t;
		EXPECT_TRUE(Estimate(pGB).IsValid()) << t;
		EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject) << t;
	}
	Tick(140, 140);
	EXPECT_FALSE(Estimate(pA).IsValid());
	EXPECT_EQ(m_pTargetAI->m_bInitiativeYield, 1);
	EXPECT_FALSE(Estimate(pGB).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), pBChar->m_iObject);
	// With RANGEFORCERELINIT the holder lets go at once instead of offering.
	CGF* pForce = Make({{"RANGERELINIT", "10"}, {"FLAGS", "RANGEFORCERELINIT"}});
	m_pTargetAI->SetInitiativeHolder(0);
	Tick(150, 150);
	EXPECT_FALSE(Estimate(pForce).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), 0);
}

TEST_F(AIGentlemanWorld, PackSizeSwitchesTheFlags)
{
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	CGF* p = Make({{"FLAGS", "SHARK3HYENA2+CIRCLE"}});
	const uint32 lPack = CGF::FLAGS_CIRCLE | CGF::FLAGS_REACTIVE | CGF::FLAGS_SYNCHEDCHARGE;
	// Two attackers (one other): COWARD, none of the pack flags.
	AddAttacker(T + CVec3Dfp32(0.0f, 40.0f, 0.0f), nullptr);
	Tick(100, 100);
	Estimate(p);
	EXPECT_NE(p->m_GFFlags & CGF::FLAGS_COWARD, 0u);
	EXPECT_EQ(p->m_GFFlags & lPack, 0u);
	// Three attackers: CIRCLE, REACTIVE and SYNCHEDCHARGE, no COWARD.
	AddAttacker(T + CVec3Dfp32(0.0f, -40.0f, 0.0f), nullptr);
	Tick(101, 101);
	Estimate(p);
	EXPECT_EQ(p->m_GFFlags & CGF::FLAGS_COWARD, 0u);
	EXPECT_EQ(p->m_GFFlags & lPack, lPack);
	EXPECT_NE(p->m_GFFlags & CGF::FLAGS_SHARK3HYENA2, 0u);
}

TEST_F(AIGentlemanWorld, SynchedChargeOrdersTheOtherAttackers)
{
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	CAI_Core* pB = nullptr;
	CAI_Core* pC = nullptr;
	AddAttacker(T + CVec3Dfp32(0.0f, 40.0f, 0.0f), &pB);
	AddAttacker(T + CVec3Dfp32(0.0f, -40.0f, 0.0f), &pC);
	// C is under attack itself: it is not ordered.
	pC->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	CGF* p = Make({{"FLAGS", "SYNCHEDCHARGE"}, {"INITDURATION", "1"}});
	Tick(100, 100);
	EXPECT_FALSE(Estimate(p).IsValid());
	EXPECT_EQ(pB->m_Actions.GetObjective(), CAI_Action::OBJECTIVE_CHARGE);
	EXPECT_EQ(pB->m_Actions.m_Objective.m_ExpiryTick, 120);
	EXPECT_EQ(pC->m_Actions.GetObjective(), 0);
	// The holder itself goes on with its own attacks, unordered.
	EXPECT_EQ(H().GetObjective(), 0);
	// Only on winning it: asking again while holding orders nothing new.
	pB->m_Actions.m_Objective = CAI_Objective();
	Tick(101, 101);
	Estimate(p);
	EXPECT_EQ(pB->m_Actions.GetObjective(), 0);
}

TEST_F(AIGentlemanWorld, TauntPatternRaisesTheOtherAttackersStage)
{
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	CAI_Core* pB = nullptr;
	AddAttacker(T + CVec3Dfp32(0.0f, 40.0f, 0.0f), &pB);
	CGF* pGB = Make({{"FLAGS", "TAUNTPATTERN"}}, pB);
	pB->m_Actions.AddAction(pGB);
	CGF* p = Make({{"FLAGS", "TAUNTPATTERN"}});
	p->m_TauntStage = 3;
	Tick(100, 100);
	Estimate(p);
	EXPECT_EQ(pGB->m_TauntStage, 3);
	// A lower stage is not taken; only signal 1 counts.
	EXPECT_FALSE(pGB->OnSignal(1, 2));
	EXPECT_FALSE(pGB->OnSignal(2, 9));
	EXPECT_TRUE(pGB->OnSignal(1, 4));
	EXPECT_EQ(pGB->m_TauntStage, 4);
	// Stage 1 or 4 lets the AI go for the initiative and moves the stage on.
	p->m_TauntStage = 4;
	m_pTargetAI->SetInitiativeHolder(0);
	Tick(101, 101);
	EXPECT_FALSE(Estimate(p).IsValid());
	EXPECT_EQ(p->m_TauntStage, 5);
	EXPECT_EQ(pGB->m_TauntStage, 5);
}

TEST_F(AIGentlemanWorld, DodgesAndTaunts)
{
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	ASSERT_TRUE(m_pTarget->IsAttacking());
	struct SCase
	{
		const char* m_pFlags;
		int m_Request;
	};
	const SCase lCases[] = {{"DODGELEFT", 65568}, {"DODGERIGHT", 65600}, {"DODGEBACK", 65552}};
	for (const SCase& c : lCases)
	{
		// Each flag's own direction, on the first tick its coin allows.
		bool bDodged = false;
		for (int i = 0; i < 40 && !bDodged; i++)
		{
			CGF* p = Make({{"FLAGS", c.m_pFlags}});
			p->m_StepFlags = 0; // no backing off, which a DODGEBACK retreat would look like
			Tick(100 + i, 2 * i + 1);
			p->OnTakeAction();
			if (m_spAI->m_DeviceMelee.m_Param == 11)
			{
				bDodged = true;
				EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, c.m_Request) << c.m_pFlags;
				EXPECT_EQ(p->m_DodgeUntilTick, 100 + i + 10);
			}
		}
		EXPECT_TRUE(bDodged) << c.m_pFlags;
	}
	// The dodge goes on until its tick.
	CGF* p = Make({{"FLAGS", "DODGERIGHT"}});
	Tick(140, 1);
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject); // attacked again
	p->OnTakeAction();
	ASSERT_EQ(p->m_DodgeUntilTick, 150);
	Tick(149, 3);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 65600);

	// A taunt: TAUNTCHANCE 1 within 1.3 DISTANCE.
	CGF* t = Make({{"TAUNTCHANCE", "1"}, {"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}});
	t->m_StepFlags = 0;
	Tick(300, 1);
	t->OnTakeAction();
	EXPECT_EQ(t->m_State, CGF::STATE_TAUNTING);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 65536);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, 17);
	EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 1);
}

TEST_F(AIGentlemanWorld, AloneAndFlankingItSideStepsLeftToTheTargetsBack)
{
	// DISTANCE 100: 110 units away is beyond D and within 1.2 D, so a left side-step
	// is request 32. The target faces the AI (bearing 0): a half turn from its back.
	const CVec3Dfp32 T = At(60, 30);
	PlaceTarget(T, 0.5f);
	PlaceSelf(T + CVec3Dfp32(-110.0f, 0.0f, 0.0f), 0.0f);
	CGF* p = Make({{"FLAGS", "FLANK"}, {"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}});
	p->m_StepFlags = 0;
	Tick(100, 1);
	p->OnTakeAction();
	EXPECT_EQ(p->m_Move, CGF::MOVE_FLANKLEFT);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 32);
	EXPECT_NE(p->m_StepFlags & 1, 0);

	// Round the target's side (bearing a quarter): still left.
	p->m_NextDecisionTick = 0;
	p->m_StepFlags = 0;
	PlaceSelf(T + CVec3Dfp32(0.0f, 110.0f, 0.0f), 0.75f);
	Tick(101, 3);
	p->OnTakeAction();
	EXPECT_EQ(p->m_Move, CGF::MOVE_FLANKLEFT);

	// Within the threshold of its back (bearing 0.45): the flank point is set there
	// and no side-step is sent.
	p->m_NextDecisionTick = 0;
	p->m_StepFlags = 0;
	// Bearing b around the target facing -x: the heading from it is 0.5 + b.
	const fp64 h = 0.5 + 0.45;
	PlaceSelf(T + CVec3Dfp32(fp32(110.0 * std::cos(h * 2.0 * 3.14159265358979)),
					  fp32(-110.0 * std::sin(h * 2.0 * 3.14159265358979)), 0.0f),
		0.0f);
	Tick(102, 5);
	m_spAI->m_DeviceMelee.m_Action = -1;
	p->OnTakeAction();
	EXPECT_NE(p->m_Move, CGF::MOVE_FLANKLEFT);
	EXPECT_NE(p->m_Move, CGF::MOVE_FLANKRIGHT);
	EXPECT_FALSE(IsNoPos(p->m_FlankOffset));
}

TEST_F(AIGentlemanWorld, NoRoomFarFromTheTargetRelocates)
{
	// The wall at x cells 63..64 stands between the AI and the target; DISTANCE 30 puts
	// the target beyond 1.3 D, so the AI would advance, but there is no room.
	PlaceSelf(At(61, 70), 0.0f);
	PlaceTarget(At(67, 70), 0.5f);
	CGF* p = Make({{"DISTANCE", "30"}, {"DEFENCEFREQ", "0"}});
	p->m_StepFlags = 0;
	Tick(100, 1);
	p->OnTakeAction();
	EXPECT_EQ(p->m_State, CGF::STATE_RELOCATING);
	EXPECT_EQ(p->m_ExpiryTick, -1);
	EXPECT_EQ(m_spAI->m_PathFollowTick, 101);
	// It keeps approaching by path, deciding no move, until the target is within D.
	Tick(101, 2);
	p->OnTakeAction();
	EXPECT_EQ(p->m_State, CGF::STATE_RELOCATING);
	EXPECT_EQ(m_spAI->m_PathFollowTick, 102);
	PlaceTarget(At(62, 71), 0.5f);
	Tick(102, 3);
	p->OnTakeAction();
	EXPECT_EQ(p->m_State, CGF::STATE_NORMAL);
	EXPECT_EQ(p->m_ExpiryTick, 0);
	// The AI stands still where the relocation ended.
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// Stopping a relocation resets it.
	p->m_State = CGF::STATE_RELOCATING;
	p->OnStop();
	EXPECT_EQ(p->m_State, CGF::STATE_NORMAL);
}

TEST_F(AIGentlemanWorld, RulesOfWaitingAndAttacking)
{
	// One other attacker (B) of lower rank beside the AI; the target faces away from
	// the AI (heading 0: toward +x, the AI stands at -x of it) unless a case turns it.
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	CAI_Core* pB = nullptr;
	CMeleeChar* pBChar = AddAttacker(T + CVec3Dfp32(0.0f, 60.0f, 0.0f), &pB);
	pBChar->m_Rank = 1;
	m_spAI->m_iRank = 5;
	struct SCase
	{
		const char* m_pName;
		std::vector<std::pair<const char*, const char*>> m_lKeys;
		fp32 m_TargetHeading;   // 0.5 faces the AI
		int m_TargetMode;       // the target's control mode
		bool m_bHurt;
		bool m_bWaits;
		bool m_bHolds;          // the AI holds the initiative afterwards
		bool m_bFailsafe;       // a failsafe was started
	};
	const SCase lCases[] = {
		{"plain", {}, 0.0f, 1, false, false, true, false},
		{"aggressive, target not fighting", {{"FLAGS", "AGGRESSIVE"}}, 0.0f, 0, false, false, false, false},
		{"aggressive, target fighting", {{"FLAGS", "AGGRESSIVE"}}, 0.0f, 1, false, false, true, false},
		{"coward, faced", {{"FLAGS", "COWARD"}}, 0.5f, 1, false, true, false, true},
		{"coward, not faced", {{"FLAGS", "COWARD"}}, 0.0f, 1, false, false, true, false},
		{"reactive, target idle", {{"FLAGS", "REACTIVE"}}, 0.0f, 1, false, true, false, true},
		{"commander", {{"FLAGS", "COMMANDER"}}, 0.0f, 1, false, true, false, true},
		{"bishop, within distance", {{"FLAGS", "BISHOP"}, {"DISTANCE", "100"}}, 0.0f, 1, false, true, false, false},
		{"bishop, beyond distance", {{"FLAGS", "BISHOP"}, {"DISTANCE", "30"}}, 0.0f, 1, false, false, false, false},
		{"retaliation", {{"FLAGS", "COWARD"}, {"RETALIATIONTIME", "1"}}, 0.5f, 1, true, false, false, false},
	};
	int t = 100;
	for (const SCase& c : lCases)
	{
		m_pTargetAI->SetInitiativeHolder(0);
		m_pTargetChar->Place(T, c.m_TargetHeading);
		m_pTargetChar->m_LastPos = m_pTargetChar->m_LinkedPos;
		m_pTargetChar->m_ControlMode = c.m_TargetMode;
		m_spAI->m_KB.m_LastDamageTick = -1;
		Tick(t, t);
		if (c.m_bHurt)
			m_spAI->m_KB.OnTakeDamage(pBChar->m_iObject);
		CGF* p = Make(c.m_lKeys);
		const CAI_ActionEstimate e = Estimate(p);
		EXPECT_EQ(e.IsValid(), c.m_bWaits) << c.m_pName;
		EXPECT_EQ(e.Get(6), c.m_bWaits ? 100 : 0) << c.m_pName;
		EXPECT_EQ(m_pTargetAI->GetInitiativeHolder() == m_pSelf->m_iObject, c.m_bHolds) << c.m_pName;
		EXPECT_EQ(p->m_FailsafeTick, c.m_bFailsafe ? t + 10000 : -1) << c.m_pName;
		t += 5;
	}

	// A fast-moving target is busy: the reactive AI goes for it.
	m_pTargetAI->SetInitiativeHolder(0);
	m_pTargetChar->Place(T, 0.0f);
	m_pTargetChar->m_LastPos.SetRow(3, T - CVec3Dfp32(0.0f, 7.0f, 0.0f));
	Tick(200, 200);
	CGF* pReactive = Make({{"FLAGS", "REACTIVE"}});
	EXPECT_FALSE(Estimate(pReactive).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject);
}

TEST_F(AIGentlemanWorld, FailsafeLetsAWaitingAIGoAndHurtHoldersLetGo)
{
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	// A coward faced by the target waits; FAILSAFETIME 1: from tick 121 on, with nobody
	// holding the initiative since tick 0, it goes for it.
	CGF* p = WaitingCowardWithFailsafe();
	Tick(110, 110);
	EXPECT_TRUE(Estimate(p).IsValid());
	EXPECT_EQ(p->m_FailsafeTick, 120);
	Tick(121, 121);
	EXPECT_FALSE(Estimate(p).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject);
	EXPECT_EQ(p->m_FailsafeTick, -1);

	// HITRELINIT: a holder hurt within 40 ticks gives the initiative up at once.
	CGF* q = Make({{"FLAGS", "HITRELINIT"}, {"INITDURATION", "5"}});
	m_pTargetChar->Place(T, 0.0f);
	m_pTargetAI->SetInitiativeHolder(0);
	Tick(130, 130);
	EXPECT_FALSE(Estimate(q).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject);
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	Tick(131, 131);
	EXPECT_FALSE(Estimate(q).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), 0);
}

TEST_F(AIGentlemanWorld, BlocksAndCallsForHelp)
{
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	CAI_Core* pB = nullptr;
	CMeleeChar* pBChar = AddAttacker(T + CVec3Dfp32(0.0f, 60.0f, 0.0f), &pB);
	m_pSelf->m_bCanBlock = true;
	Tick(100, 5);
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	m_pTargetAI->SetInitiativeHolder(pBChar->m_iObject);
	CGF* p = Make({{"FLAGS", "BLOCK+CALLFORHELP"}});
	p->OnTakeAction();
	// The block: stand and request 4 for 20 ticks.
	EXPECT_EQ(p->m_BlockUntilTick, 120);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 4);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// The holder is told to charge for 20 ticks (on a 5th AI tick, attacked).
	EXPECT_EQ(pB->m_Actions.GetObjective(), CAI_Action::OBJECTIVE_CHARGE);
	EXPECT_EQ(pB->m_Actions.m_Objective.m_ExpiryTick, 120);
	// Not on other AI ticks. While the block lasts no move is decided.
	pB->m_Actions.m_Objective = CAI_Objective();
	p->m_NextDecisionTick = 0;
	p->m_Move = CGF::MOVE_ADVANCE;
	Tick(101, 6);
	p->OnTakeAction();
	EXPECT_EQ(pB->m_Actions.GetObjective(), 0);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 4);
	EXPECT_EQ(p->m_NextDecisionTick, 0);
	EXPECT_EQ(p->m_Move, CGF::MOVE_ADVANCE);
	// An AI that cannot block does not.
	m_pSelf->m_bCanBlock = false;
	CGF* q = Make({{"FLAGS", "BLOCK"}});
	q->m_StepFlags = 0;
	Tick(102, 8);
	q->OnTakeAction();
	EXPECT_EQ(q->m_BlockUntilTick, 0);
	// A continued run keeps its state; a new one starts afresh.
	q->m_State = CGF::STATE_TAUNTING;
	q->m_FailsafeTick = 5;
	q->OnStart();
	EXPECT_EQ(q->m_State, CGF::STATE_NORMAL);
	EXPECT_EQ(q->m_FailsafeTick, -1);
	EXPECT_EQ(q->m_StepFlags, -1);
	Tick(103, 9);
	q->OnStop();
	q->m_State = CGF::STATE_TAUNTING;
	q->OnStart();
	EXPECT_EQ(q->m_State, CGF::STATE_TAUNTING);
}

TEST_F(AIGentlemanWorld, DefinitionsStoreAsTheTextOfAnActionSet)
{
	R().OnEvalKey(Key("*AI_ACTION \"WAITER\"\n{\n*CLASSNAME \"GENTLEMANFIGHTING\"\n*DISTANCE 100\n*ATTACKFREQ 1.5\n"
					  "*DEFENCEFREQ -1\n*INITDURATION 2\n*FLANKANGLETHRESHOLD 36\n*BLOCKRELIEFDURATION 0.5\n"
					  "*FLAGS \"FLANK+DODGEBACK\"\n}\n"));
	CAI_ActionDefinition* pDef = R().GetActionDefinition("WAITER");
	ASSERT_TRUE(pDef);
	spCAI_Action sp = H().CreateAction(pDef);
	CGF* pDefined = dynamic_cast<CGF*>(sp.Get());
	ASSERT_TRUE(pDefined);
	CGF* pText = Make({{"DISTANCE", "100"}, {"ATTACKFREQ", "1.5"}, {"DEFENCEFREQ", "-1"}, {"INITDURATION", "2"},
		{"FLANKANGLETHRESHOLD", "36"}, {"BLOCKRELIEFDURATION", "0.5"}, {"FLAGS", "FLANK+DODGEBACK"}});
	for (CGF* p : {pDefined, pText})
	{
		EXPECT_EQ(p->m_DistanceSqr, 10000.0f);
		EXPECT_EQ(p->m_AttackChance, 100);
		EXPECT_EQ(p->m_DefenceChance, 0);
		EXPECT_EQ(p->m_InitDuration, 40);
		EXPECT_FLOAT_EQ(p->m_FlankAngleThreshold, 0.1f);
		EXPECT_EQ(p->m_BlockReliefTicks, 10);
		EXPECT_EQ(p->m_GFFlags, uint32(CGF::FLAGS_FLANK | CGF::FLAGS_DODGEBACK));
		EXPECT_EQ(p->GetPriority(), 240);
	}
}

TEST_F(AIGentlemanWorld, TheActionIsInvalidWhileItsDevicesAreTaken)
{
	CGF* p = Make();
	Tick(100, 100);
	ASSERT_TRUE(p->IsValid());
	// Another request took the melee device this tick: the base test fails.
	m_spAI->m_DeviceMelee.Use(0, 0);
	EXPECT_FALSE(p->IsValid());
	EXPECT_FALSE(Estimate(p).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), 0);
}

TEST_F(AIGentlemanWorld, ARunStartedAtTheFirstTicksIsFreshOrContinuedByItsTicks)
{
	CGF* p = Make({{"FLAGS", "FLANK"}});
	const auto Dirty = [&] {
		p->m_FlankOffset = CVec3Dfp32(10.0f, 0.0f, 0.0f);
		p->m_StepFlags = 0;
		p->m_State = CGF::STATE_TAUNTING;
		p->m_FailsafeTick = 50;
	};
	const auto ExpectFresh = [&](bool _bFresh, const char* _pWhen) {
		EXPECT_EQ(IsNoPos(p->m_FlankOffset), _bFresh) << _pWhen;
		EXPECT_EQ(p->m_StepFlags, _bFresh ? -1 : 0) << _pWhen;
		EXPECT_EQ(p->m_State, _bFresh ? CGF::STATE_NORMAL : CGF::STATE_TAUNTING) << _pWhen;
		EXPECT_EQ(p->m_FailsafeTick, _bFresh ? -1 : 50) << _pWhen;
	};
	// Never run before: fresh, even at tick 1.
	Tick(1, 1);
	Dirty();
	p->OnStart();
	ExpectFresh(true, "first start at tick 1");
	// Started at tick 1, stopped at 5 and started again at 6: the same run goes on.
	Tick(5, 5);
	p->OnStop();
	Tick(6, 6);
	Dirty();
	p->OnStart();
	ExpectFresh(false, "restart the tick after the stop");
}

TEST_F(AIGentlemanWorld, AFailsafeWaitsUntilTheInitiativeHasBeenFreeThatLong)
{
	// A coward faced by the target; FAILSAFETIME 1 (20 ticks) started at tick 100. The
	// initiative was last given up at tick 110, so the failsafe lets the AI go only once
	// it has been free for 20 ticks: after tick 130.
	CGF* p = WaitingCowardWithFailsafe();
	ASSERT_EQ(p->m_FailsafeTick, 120);
	m_pTargetAI->m_iInitiativeTick = 110;
	for (int t : {121, 130})
	{
		Tick(t, t);
		EXPECT_TRUE(Estimate(p).IsValid()) << t;
		EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), 0) << t;
	}
	Tick(131, 131);
	EXPECT_FALSE(Estimate(p).IsValid());
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject);
}

TEST_F(AIGentlemanWorld, TheInitiativeIsOfferedOnlyBeyondTheReleaseRange)
{
	// The target stands exactly 40 away. RANGERELINIT -> the initiative offered.
	const std::pair<const char*, int> lCases[] = {{"40", 0}, {"39.5", 1}};
	int t = 100;
	for (const auto& c : lCases)
	{
		m_pTargetAI->SetInitiativeHolder(0);
		CGF* p = Make({{"RANGERELINIT", c.first}});
		Tick(t, t);
		t += 5;
		EXPECT_FALSE(Estimate(p).IsValid()) << c.first;
		EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject) << c.first;
		EXPECT_EQ(m_pTargetAI->m_bInitiativeYield, c.second) << c.first;
	}
}

TEST_F(AIGentlemanWorld, ARelocationEndsAtTheDistanceOnlyWhenTheTargetIsReachable)
{
	// The target stands exactly DISTANCE (40) away: not inside it, but inside 1.2 times
	// it, so the relocation ends only once the target can be reached.
	CGF* p = Make({{"DISTANCE", "40"}, {"DEFENCEFREQ", "0"}});
	p->m_State = CGF::STATE_RELOCATING;
	H().m_iReachTarget = int16(m_pTargetChar->m_iObject);
	H().m_NextReachTick = 1000; // the handler's reach answer stands for now
	H().m_bReachResult = 0;
	Tick(100, 1);
	p->OnTakeAction();
	EXPECT_EQ(p->m_State, CGF::STATE_RELOCATING);
	H().m_bReachResult = 1;
	m_spAI->m_iPathState = CAI_Core::PATHSTATE_PARTIAL;
	Tick(101, 2);
	p->OnTakeAction();
	EXPECT_EQ(p->m_State, CGF::STATE_NORMAL);
	EXPECT_EQ(m_spAI->m_iPathState, CAI_Core::PATHSTATE_RESET); // the path search starts over
}

TEST_F(AIGentlemanWorld, AWaitingTickMarksTheAIWithAGreenLine)
{
	EnableDebugRender();
	CGF* p = Make({{"DEFENCEFREQ", "0"}});
	S()->m_lWires.clear();
	Tick(100, 1);
	p->OnTakeAction();
	const CVec3Dfp32 Own = m_pSelf->m_LinkedPos.GetRow(3);
	ASSERT_GE(S()->m_lWires.size(), 1u);
	EXPECT_EQ(S()->m_lWires[0].m_From, Own);
	EXPECT_EQ(S()->m_lWires[0].m_To, Own + CVec3Dfp32(0.0f, 0.0f, 100.0f));
	EXPECT_EQ(S()->m_lWires[0].m_Color, 0xFF00FF00u);

	// Flanking, another line marks the flank point: the target 40 ahead, DISTANCE 30,
	// the offset back to the AI shortened by 0.85 (longer than 1.2 D).
	CGF* q = Make({{"DEFENCEFREQ", "0"}, {"DISTANCE", "30"}, {"FLAGS", "FLANK"}});
	const CVec3Dfp32 T = m_pTargetChar->m_LinkedPos.GetRow(3);
	q->m_FlankOffset = Own - T;
	const CVec3Dfp32 P = T + (Own - T) * 0.85f;
	S()->m_lWires.clear();
	Tick(101, 2);
	q->OnTakeAction();
	bool bMarked = false;
	for (const auto& w : S()->m_lWires)
		bMarked = bMarked || (w.m_From - P).Length() < 1e-3f;
	EXPECT_TRUE(bMarked);
}
