// Gentleman fighting, the waiting AI's moves: strikes at openings, backing off when too
// close, the taunt stage after a taunt and the turn it earns, walking to a flank point
// behind the target, circling, giving way to another attacker at the same place, and
// the numeric parameter overloads.
#include "AIMeleeSupport.h"

#include "WObj_AI/AI_Action_Gentleman.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace NAITest;

namespace
{
typedef CAI_Action_MeleeGentlemanFighting CGF;

class AIGentlemanMoves : public AIMeleeWorld
{
public:
	CGF* Make(const std::vector<std::pair<const char*, const char*>>& _lKeys = {})
	{
		CGF* p = MakeAction<CGF>(CAI_Action::GENTLEMANFIGHTING, _lKeys, &H());
		p->m_StepFlags = 0; // no backing off unless a test asks for it
		return p;
	}
	void Seen(bool _bSeen)
	{
		m_pTarget->m_Evaluated |= uint16(CAI_AgentInfo::CANSEE);
		if (_bSeen)
			m_pTarget->m_Cached |= uint16(CAI_AgentInfo::CANSEE);
		else
			m_pTarget->m_Cached &= uint16(~CAI_AgentInfo::CANSEE);
	}
	CVec3Dfp32 TargetPos() { return m_pTargetChar->m_LinkedPos.GetRow(3); }
	CVec3Dfp32 SelfPos() { return m_pSelf->m_LinkedPos.GetRow(3); }
	static fp32 FlatLength(const CVec3Dfp32& _v) { return fp32(std::sqrt(_v.x * _v.x + _v.y * _v.y)); }
};
} // namespace

TEST_F(AIGentlemanMoves, AnOpeningIsStruckOnlyWhenEverythingAllowsIt)
{
	// The target 40 away; ATTACKRANGE 50 and ATTACKFREQ 1.
	const struct
	{
		const char* m_pCase;
		fp32 m_Distance;
		int m_AITick;
		bool m_bSeen;
		int m_Objective;
		bool m_bStrikes;
	} lCases[] = {
		{"everything allows it", 40.0f, 2, true, 0, true},
		{"an odd AI tick", 40.0f, 3, true, 0, false},
		{"out of sight", 40.0f, 2, false, 0, false},
		{"passive", 40.0f, 2, true, CAI_Action::OBJECTIVE_PASSIVE, false},
		{"beyond the attack range", 60.0f, 2, true, 0, false},
	};
	int Tick = 100;
	for (const auto& c : lCases)
	{
		bool bHeavy = false, bNormal = false;
		for (uint32 Seed = 1; Seed <= 12; Seed++)
		{
			PlaceTarget(Own() + CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
			CGF* p = Make({{"ATTACKRANGE", "50"}, {"ATTACKFREQ", "1"}, {"DEFENCEFREQ", "0"}, {"DISTANCE", "100"}});
			Step(Tick++, c.m_AITick);
			Seen(c.m_bSeen);
			H().m_Objective = c.m_Objective ? CAI_Objective(uint8(c.m_Objective), 1000, S()) : CAI_Objective();
			m_spAI->m_DeviceMelee.m_Action = -1;
			MRTC_SRand(Seed);
			p->OnTakeAction();
			const int a = m_spAI->m_DeviceMelee.m_Action;
			const bool bStrike = (a == 256 || a == 512);
			EXPECT_EQ(bStrike, c.m_bStrikes) << c.m_pCase << " " << Seed << " " << a;
			bHeavy = bHeavy || a == 256;
			bNormal = bNormal || a == 512;
			if (bStrike)
			{
				EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, 0);
			}
		}
		// Heavy and normal strikes both come up.
		if (c.m_bStrikes)
		{
			EXPECT_TRUE(bHeavy);
			EXPECT_TRUE(bNormal);
		}
	}
}

TEST_F(AIGentlemanMoves, TooCloseTheAIBacksOffWhileThereIsRoom)
{
	// DISTANCE 100; the step flag allows backing off.
	const struct
	{
		const char* m_pCase;
		const char* m_pFlags;
		fp32 m_Distance;
		bool m_bAgainstWall;
		int m_Move, m_Request;
	} lCases[] = {
		{"close", "", 40.0f, false, CGF::MOVE_RETREAT, 16},
		{"close, rushed", "DODGEBACK", 40.0f, false, CGF::MOVE_RETREAT, 65552},
		{"flanking, within a quarter of D", "FLANK", 40.0f, false, CGF::MOVE_RETREAT, 16},
		{"back to a wall", "", 40.0f, true, CGF::MOVE_NONE, 0},
	};
	int Tick = 100;
	for (const auto& c : lCases)
	{
		// The wall at x cells 63..64 lies right behind cell 65.
		const CVec3Dfp32 Me = c.m_bAgainstWall ? At(65, 70) : Own();
		PlaceSelf(Me, 0.0f);
		PlaceTarget(Me + CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", c.m_pFlags}});
		p->m_StepFlags = 1;
		p->m_FlankOffset = CVec3Dfp32(1.0f, 0.0f, 0.0f);
		Step(Tick, 1);
		p->OnTakeAction();
		EXPECT_EQ(p->m_Move, c.m_Move) << c.m_pCase;
		EXPECT_EQ((p->m_StepFlags & 1) != 0, !c.m_bAgainstWall) << c.m_pCase;
		EXPECT_EQ(p->m_NextDecisionTick, Tick + 10) << c.m_pCase;
		EXPECT_TRUE(IsNoPos(p->m_FlankOffset)) << c.m_pCase;
		EXPECT_EQ(p->m_State, CGF::STATE_NORMAL) << c.m_pCase;
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, c.m_Request) << c.m_pCase;
		// Before the next decision the move stays.
		if (!c.m_bAgainstWall)
		{
			Step(Tick + 5, 2);
			p->OnTakeAction();
			EXPECT_EQ(p->m_Move, CGF::MOVE_RETREAT) << c.m_pCase;
			EXPECT_EQ(p->m_NextDecisionTick, Tick + 10) << c.m_pCase;
		}
		Tick += 100;
	}
	// Flanking and beyond a quarter of D: not too close; the flank side is chosen.
	PlaceSelf(Own(), 0.0f);
	PlaceTarget(Own() + CVec3Dfp32(60.0f, 0.0f, 0.0f), 0.5f);
	CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", "FLANK"}});
	p->m_StepFlags = 1;
	Step(Tick, 1);
	p->OnTakeAction();
	EXPECT_NE(p->m_Move, CGF::MOVE_RETREAT);
}

TEST_F(AIGentlemanMoves, TheTauntStageAfterATaunt)
{
	// (failsafe chance, taunt pattern, stage before) -> stage after the taunt ends.
	const struct
	{
		const char* m_pFailsafe;
		bool m_bPattern;
		int m_Before, m_After;
	} lCases[] = {
		{"0", false, 0, 1}, {"0", false, 3, 4}, {"1", false, 0, -1}, {"1", true, 2, 3}, {"1", true, 5, -1},
	};
	int Tick = 100;
	for (const auto& c : lCases)
	{
		CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"TAUNTFAILSAFECHANCE", c.m_pFailsafe},
			{"FLAGS", c.m_bPattern ? "TAUNTPATTERN" : ""}});
		p->m_State = CGF::STATE_TAUNTING;
		p->m_TauntStage = int8(c.m_Before);
		Step(Tick, 1);
		Tick += 100;
		p->OnTakeAction();
		EXPECT_NE(p->m_State, CGF::STATE_TAUNTING);
		EXPECT_EQ(p->m_TauntStage, c.m_After) << c.m_pFailsafe << " " << c.m_bPattern << " " << c.m_Before;
	}
	// A taunt still under way leaves the stage alone.
	CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"TAUNTFAILSAFECHANCE", "1"}});
	p->m_State = CGF::STATE_TAUNTING;
	p->m_TauntStage = 2;
	p->m_NextDecisionTick = Tick + 50;
	Step(Tick, 1);
	p->OnTakeAction();
	EXPECT_EQ(p->m_State, CGF::STATE_TAUNTING);
	EXPECT_EQ(p->m_TauntStage, 2);
}

TEST_F(AIGentlemanMoves, AFailedTauntEarnsTheTurn)
{
	// A coward facing the target while another attacker fights it waits ...
	CAI_Core* pB = nullptr;
	AddAttacker(TargetPos() + CVec3Dfp32(0.0f, 60.0f, 0.0f), &pB);
	Step(100, 1);
	CGF* p = Make({{"FLAGS", "COWARD"}, {"TAUNTCHANCE", "0.5"}});
	ASSERT_EQ(Estimate(p).Get(CGF::VALUE_WAIT), 100);
	EXPECT_NE(m_pTargetAI->GetInitiativeHolder(), int(m_pSelf->m_iObject));
	// ... but after a failed taunt (stage -1) it goes for the initiative, once.
	p->m_TauntStage = -1;
	Step(101, 2);
	EXPECT_FALSE(Estimate(p).IsValid());
	EXPECT_EQ(p->m_TauntStage, 10);
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), int(m_pSelf->m_iObject));
	// Without a taunt chance the failed stage earns nothing.
	m_pTargetAI->ReleaseInitiative(m_pSelf->m_iObject, false);
	CGF* q = Make({{"FLAGS", "COWARD"}});
	q->m_TauntStage = -1;
	Step(102, 3);
	EXPECT_EQ(Estimate(q).Get(CGF::VALUE_WAIT), 100);
	EXPECT_EQ(q->m_TauntStage, -1);
}

TEST_F(AIGentlemanMoves, TheFlankPointIsWalkedToBySideOrStraight)
{
	// DISTANCE 100, flanking; the target 60 ahead; the flank offset 110 long (within D
	// and 1.2 D, so it is not rescaled). (where the flank point lies from the AI
	// facing +x) -> the move.
	PlaceTarget(Own() + CVec3Dfp32(60.0f, 0.0f, 0.0f), 0.5f);
	const struct
	{
		const char* m_pCase;
		CVec3Dfp32 m_Offset;
		int m_Move;
	} lCases[] = {
		{"ahead", {110.0f, 0.0f, 0.0f}, CGF::MOVE_ADVANCE},        // at (170, 0)
		{"to the right", {0.0f, -110.0f, 0.0f}, CGF::MOVE_FLANKRIGHT}, // at (60, -110)
		{"to the left", {0.0f, 110.0f, 0.0f}, CGF::MOVE_FLANKLEFT},    // at (60, 110)
		{"behind", {-110.0f, 0.0f, 0.0f}, CGF::MOVE_RETREAT},          // at (-50, 0)
	};
	int Tick = 100;
	for (const auto& c : lCases)
	{
		CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", "FLANK"}});
		p->m_FlankOffset = c.m_Offset;
		Step(Tick, 1);
		p->OnTakeAction();
		EXPECT_EQ(p->m_Move, c.m_Move) << c.m_pCase;
		EXPECT_EQ(p->m_State, CGF::STATE_FLANKPOINT) << c.m_pCase;
		EXPECT_EQ(p->m_FlankOffset, c.m_Offset) << c.m_pCase;
		EXPECT_EQ(p->m_NextDecisionTick, Tick + 10) << c.m_pCase;
		// Walking there: the move device in mode 14, not a melee request.
		EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable()) << c.m_pCase;
		EXPECT_EQ(m_spAI->m_DeviceMove.GetMoveFlags(), 14) << c.m_pCase;
		EXPECT_TRUE(m_spAI->m_DeviceMelee.IsAvailable()) << c.m_pCase;
		// Until the next decision it keeps walking; then it decides afresh.
		Step(Tick + 5, 2);
		p->OnTakeAction();
		EXPECT_EQ(p->m_State, CGF::STATE_FLANKPOINT) << c.m_pCase;
		Tick += 100;
	}
}

TEST_F(AIGentlemanMoves, TheFlankOffsetKeepsBetweenDAndOnePointTwoD)
{
	// (the AI's distance behind the target, offset set beforehand) -> offset length.
	const struct
	{
		const char* m_pCase;
		fp32 m_Distance;
		bool m_bSet;
		fp32 m_Length;
	} lCases[] = {
		{"chosen behind the target", 110.0f, false, 110.0f},
		{"too short: lengthened", 80.0f, true, 96.0f},
		{"too long: shortened", 130.0f, true, 110.5f},
		{"far beyond 1.5 D: taken anew", 160.0f, true, 112.0f},
	};
	int Tick = 100;
	for (const auto& c : lCases)
	{
		// The target faces +x; the AI stands straight behind it, facing it.
		PlaceTarget(Own() + CVec3Dfp32(c.m_Distance, 0.0f, 0.0f), 0.0f);
		CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", "FLANK"}});
		if (c.m_bSet)
			p->m_FlankOffset = SelfPos() - TargetPos();
		if (c.m_Distance > 150.0f)
			p->m_FlankOffset = CVec3Dfp32(0.0f, 50.0f, 0.0f); // any offset: replaced
		Step(Tick, 1);
		Tick += 100;
		p->OnTakeAction();
		ASSERT_FALSE(IsNoPos(p->m_FlankOffset)) << c.m_pCase;
		EXPECT_NEAR(FlatLength(p->m_FlankOffset), c.m_Length, 0.5f) << c.m_pCase;
		// It points from the target back to the AI, level.
		EXPECT_LT(p->m_FlankOffset.x, 0.0f) << c.m_pCase;
		EXPECT_NEAR(p->m_FlankOffset.y, 0.0f, 1e-3f) << c.m_pCase;
		EXPECT_EQ(p->m_FlankOffset.z, 0.0f) << c.m_pCase;
	}
}

TEST_F(AIGentlemanMoves, CirclingKeepsSideSteppingRoundTheTarget)
{
	// Behind the target (its back to the AI), 110 away: the side is chosen as right
	// with CIRCLE; the next tick the offset follows the AI round.
	PlaceTarget(Own() + CVec3Dfp32(110.0f, 0.0f, 0.0f), 0.0f);
	CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", "FLANK+CIRCLE"}});
	Step(100, 1);
	p->OnTakeAction();
	EXPECT_EQ(p->m_Move, CGF::MOVE_FLANKRIGHT);
	EXPECT_EQ(p->m_NextDecisionTick, 0);
	ASSERT_FALSE(IsNoPos(p->m_FlankOffset));
	Step(101, 2);
	p->OnTakeAction();
	// 0.98 x (the AI shifted 0.4 x 32 to its right (-y) - the target).
	EXPECT_NEAR(p->m_FlankOffset.x, -0.98f * 110.0f, 0.05f);
	EXPECT_NEAR(p->m_FlankOffset.y, -0.98f * 12.8f, 0.05f);
	EXPECT_EQ(p->m_FlankOffset.z, 0.0f);
	// At the flank point with room the side-step goes on (request 64 within 1.2 D).
	EXPECT_EQ(p->m_Move, CGF::MOVE_FLANKRIGHT);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 64);
	EXPECT_NE(p->m_StepFlags & 1, 0);

	// Without CIRCLE the AI stands at its flank point.
	CGF* q = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", "FLANK"}});
	Step(102, 3);
	q->OnTakeAction();
	EXPECT_EQ(q->m_Move, CGF::MOVE_NONE);
	Step(103, 4);
	q->OnTakeAction();
	EXPECT_EQ(q->m_Move, CGF::MOVE_NONE);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 0);
}

TEST_F(AIGentlemanMoves, AnotherAttackerAtTheSamePlaceMakesTheAIChooseAgain)
{
	// The AI at its flank point behind the target; another attacker B near it or on the
	// far side. Half the time, with B within the limit of the AI's bearing, the offset
	// is given up.
	PlaceTarget(Own() + CVec3Dfp32(110.0f, 0.0f, 0.0f), 0.0f);
	const struct
	{
		const char* m_pCase;
		CVec3Dfp32 m_BOffset; // from the target
		bool m_bGivesWay;
		fp32 m_FromPoint; // the AI's distance from its flank point (along -y)
	} lCases[] = {{"beside the AI", {-100.0f, 40.0f, 0.0f}, true, 0.0f},
		{"on the far side", {100.0f, 0.0f, 0.0f}, false, 0.0f},
		{"beside the AI, 32 units from its point", {-100.0f, 40.0f, 0.0f}, false, 32.0f}};
	for (const auto& c : lCases)
	{
		CAI_Core* pB = nullptr;
		CMeleeChar* pBChar = AddAttacker(TargetPos() + c.m_BOffset, &pB);
		int nGaveWay = 0, nKept = 0;
		for (int i = 0; i < 16; i++)
		{
			CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", "FLANK"}});
			p->m_FlankOffset = SelfPos() - TargetPos() + CVec3Dfp32(0.0f, c.m_FromPoint, 0.0f);
			Step(200 + 10 * i, 2 * i + 1);
			p->OnTakeAction();
			if (IsNoPos(p->m_FlankOffset))
			{
				nGaveWay++;
				EXPECT_EQ(p->m_Move, CGF::MOVE_NONE);
				EXPECT_EQ(p->m_NextDecisionTick, 0);
			}
			else
				nKept++;
		}
		EXPECT_EQ(nGaveWay > 0, c.m_bGivesWay) << c.m_pCase;
		EXPECT_GT(nKept, 0) << c.m_pCase;
		pBChar->m_bAlive = false;
	}
}

TEST_F(AIGentlemanMoves, NumericParameterOverloads)
{
	CGF* p = Make();
	// Flags given as a number take its whole part; one that is no number or too large
	// for a whole number gives none.
	const struct
	{
		fp32 m_Value;
		uint32 m_Flags;
	} lCases[] = {{9.0f, 9u}, {9.7f, 9u}, {std::nanf(""), 0u}, {3.0e9f, 0u}, {-3.0e9f, 0u}};
	for (const auto& c : lCases)
	{
		p->m_GFFlags = 0xFFu;
		p->SetParameter(CGF::PARAM_FLAGS, c.m_Value);
		EXPECT_EQ(p->m_GFFlags, c.m_Flags) << c.m_Value;
	}
	// A whole number for a real-valued key is read as that real number.
	p->SetParameter(CGF::PARAM_DISTANCE, 100);
	EXPECT_EQ(p->m_DistanceSqr, 10000.0f);
	p->SetParameter(CGF::PARAM_INITDURATION, 2);
	EXPECT_EQ(p->m_InitDuration, 40);
	p->SetParameter(CGF::PARAM_DEFENCEFREQ, 1);
	EXPECT_EQ(p->m_DefenceChance, 100);
	// The base keys pass through: the priority.
	const int iPrio = p->StrToParam("PRIORITY", nullptr);
	if (iPrio >= 0 && iPrio < CGF::PARAM_DISTANCE)
	{
		p->SetParameter(iPrio, 77.0f);
		p->SetParameter(iPrio, 78);
	}
	EXPECT_EQ(p->m_DistanceSqr, 10000.0f);
}

TEST_F(AIGentlemanMoves, TheFlankSideTurnsTowardsTheWiderGapBetweenTheOtherAttackers)
{
	// The target faces +x; the AI stands 110 behind it (bearing 0.5); the others at
	// the bearings given, 110 from the target. cw and ccw are the gaps to the nearest
	// other attacker either way round; f = (cw - ccw) / 2 picks the side.
	const struct
	{
		const char* m_pCase;
		std::vector<fp32> m_lBearings;
		int m_Move;
	} lCases[] = {
		{"one at 0.3: cw 0.8, ccw 0.2", {0.3f}, CGF::MOVE_FLANKLEFT},
		{"one at 0.7: cw 0.2, ccw 0.8", {0.7f}, CGF::MOVE_FLANKRIGHT},
		{"one at 0.3, one at 0.6: cw 0.1, ccw 0.2", {0.3f, 0.6f}, CGF::MOVE_NONE},
		{"one at 0.2, one at 0.35: cw 0.7, ccw 0.15", {0.2f, 0.35f}, CGF::MOVE_FLANKLEFT},
	};
	for (const auto& c : lCases)
	{
		PlaceSelf(Own(), 0.0f);
		const CVec3Dfp32 T = Own() + CVec3Dfp32(110.0f, 0.0f, 0.0f);
		PlaceTarget(T, 0.0f);
		std::vector<CMeleeChar*> lpOthers;
		for (fp32 b : c.m_lBearings)
		{
			const fp64 a = fp64(b) * 2.0 * 3.14159265358979;
			lpOthers.push_back(
				AddAttacker(T + CVec3Dfp32(fp32(110.0 * std::cos(a)), fp32(-110.0 * std::sin(a)), 0.0f), nullptr));
		}
		CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", "FLANK"}});
		Step(100, 1);
		p->OnTakeAction();
		EXPECT_EQ(p->m_Move, c.m_Move) << c.m_pCase;
		// Within the threshold the AI keeps its place round the target.
		EXPECT_EQ(!IsNoPos(p->m_FlankOffset), c.m_Move == CGF::MOVE_NONE) << c.m_pCase;
		for (CMeleeChar* pOther : lpOthers)
			pOther->m_bAlive = false;
	}
}

TEST_F(AIGentlemanMoves, AReactiveAIGoesWhileTheTargetSwings)
{
	AddAttacker(TargetPos() + CVec3Dfp32(0.0f, 60.0f, 0.0f), nullptr);
	// (the target using a weapon) -> the reactive AI waits or goes for the initiative.
	for (bool bUsing : {false, true})
	{
		m_pTargetAI->ReleaseInitiative(m_pSelf->m_iObject, false);
		m_pTargetChar->m_bUsingWeapon = bUsing;
		CGF* p = Make({{"FLAGS", "REACTIVE"}});
		Step(100 + (bUsing ? 1 : 0), 1);
		m_pTargetAI->m_KB.m_EvaluatedBits = 0;
		EXPECT_EQ(Estimate(p).IsValid(), !bUsing) << bUsing;
		EXPECT_EQ(m_pTargetAI->GetInitiativeHolder() == int(m_pSelf->m_iObject), bUsing) << bUsing;
	}
}

TEST_F(AIGentlemanMoves, TheLongTauntSoundComesOnlyOnSixtiethTicks)
{
	// (AI tick, taunting) -> TAUNT_LONG heard, with SOUNDCHANCE 1.
	const struct
	{
		int m_AITick;
		bool m_bTaunting;
		bool m_bHeard;
	} lCases[] = {{60, false, true}, {61, false, false}, {120, true, false}};
	int Tick = 1000;
	for (const auto& c : lCases)
	{
		CGF* p = Make({{"SOUNDCHANCE", "1"}, {"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}});
		if (c.m_bTaunting)
		{
			p->m_State = CGF::STATE_TAUNTING;
			p->m_NextDecisionTick = Tick + 1000;
		}
		m_pSelf->m_lDialogues.clear();
		m_spAI->m_DeviceSound.m_BusyTicks = 0;
		Step(Tick, c.m_AITick);
		Tick += 1000;
		p->OnTakeAction();
		const int Entry = CAI_Device_Sound::GetDialogue(CAI_Device_Sound::TAUNT_LONG);
		const bool bHeard =
			std::find(m_pSelf->m_lDialogues.begin(), m_pSelf->m_lDialogues.end(), Entry) != m_pSelf->m_lDialogues.end();
		EXPECT_EQ(bHeard, c.m_bHeard) << c.m_AITick << " " << c.m_bTaunting;
	}
}

TEST_F(AIGentlemanMoves, ATargetWithoutAnAICoreEndsTheRun)
{
	CGF* p = Make({{"DISTANCE", "100"}});
	m_pTargetChar->m_pOwnAI = nullptr;
	Step(100, 1);
	p->m_ExpiryTick = 500;
	p->OnTakeAction();
	EXPECT_EQ(p->m_ExpiryTick, 0);
	EXPECT_TRUE(m_spAI->m_DeviceControlMode.IsAvailable());
	EXPECT_TRUE(m_spAI->m_DeviceMelee.IsAvailable());
	EXPECT_FALSE(Estimate(p).IsValid());
	m_pTargetChar->m_pOwnAI = m_pTargetAI;
}

TEST_F(AIGentlemanMoves, TheMoveDrawnOutOfReachIsSentByDistance)
{
	// DISTANCE 60, not flanking: beyond 1.3 D the AI advances (request 8); between
	// 1.2 D and 1.3 D a drawn side move is a walk with the move device (mode 14) along
	// the forward-left or forward-right direction, no move stands (request 0).
	struct SCase
	{
		const char* m_pCase;
		fp32 m_Distance;
		std::vector<int> m_lMoves; // every move some seed must draw
	};
	const SCase lCases[] = {
		{"beyond 1.3 D", 100.0f, {CGF::MOVE_ADVANCE}},
		{"within 1.3 D, beyond 1.2 D", 75.0f, {CGF::MOVE_NONE, CGF::MOVE_FLANKLEFT, CGF::MOVE_FLANKRIGHT}},
	};
	int Tick = 100;
	for (const SCase& c : lCases)
	{
		PlaceTarget(Own() + CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		std::set<int> lSeen;
		for (uint32 Seed = 1; Seed <= 24; Seed++)
		{
			CGF* p = Make({{"DISTANCE", "60"}, {"DEFENCEFREQ", "0"}});
			Step(Tick++, 1);
			m_spAI->m_DeviceMelee.m_Action = -1;
			MRTC_SRand(Seed);
			p->OnTakeAction();
			lSeen.insert(p->m_Move);
			switch (p->m_Move)
			{
			case CGF::MOVE_ADVANCE:
				EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 8) << c.m_pCase;
				break;
			case CGF::MOVE_FLANKLEFT:
			case CGF::MOVE_FLANKRIGHT:
			{
				const fp32 y = (p->m_Move == CGF::MOVE_FLANKLEFT) ? 0.87f : -0.87f;
				EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.5f, y, 0.0f)) << c.m_pCase;
				EXPECT_EQ(m_spAI->m_DeviceMove.GetMoveFlags(), 14) << c.m_pCase;
				EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, -1) << c.m_pCase;
				EXPECT_NE(p->m_StepFlags & 1, 0) << c.m_pCase;
				break;
			}
			case CGF::MOVE_NONE:
				EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 0) << c.m_pCase;
				break;
			default:
				ADD_FAILURE() << c.m_pCase << " move " << int(p->m_Move);
			}
		}
		EXPECT_EQ(lSeen, std::set<int>(c.m_lMoves.begin(), c.m_lMoves.end())) << c.m_pCase;
	}
}

TEST_F(AIGentlemanMoves, SideMovesAndDodgesTakeTheSideWithRoom)
{
	// In a corner of the closed box (the AI 20 units clear of its walls), the target
	// straight south: behind the AI the box's north wall, on one side its west or east
	// wall, within the reach of a side step and of a dodge. A side move drawn toward
	// the wall becomes the other side; a dodge, whatever order its coins give, goes to
	// the open side.
	struct SCase
	{
		const char* m_pCase;
		int m_x;
		int m_OpenMove;
		int m_DodgeRequest;
	};
	const SCase lCases[] = {
		{"west corner", 113, CGF::MOVE_FLANKLEFT, 65568},
		{"east corner", 123, CGF::MOVE_FLANKRIGHT, 65600},
	};
	int Tick = 100;
	for (const SCase& c : lCases)
	{
		PlaceSelf(At(c.m_x, 27), 0.75f);
		PlaceTarget(At(c.m_x, 18), 0.25f);
		m_pTarget->m_SuspectedPos = At(c.m_x, 18);
		bool bSide = false;
		for (uint32 Seed = 1; Seed <= 24; Seed++)
		{
			CGF* p = Make({{"DISTANCE", "62"}, {"DEFENCEFREQ", "0"}});
			Step(Tick++, 1);
			MRTC_SRand(Seed);
			p->OnTakeAction();
			EXPECT_TRUE(p->m_Move == CGF::MOVE_NONE || p->m_Move == c.m_OpenMove) << c.m_pCase << " " << Seed;
			bSide = bSide || p->m_Move == c.m_OpenMove;
		}
		EXPECT_TRUE(bSide) << c.m_pCase;
		for (uint32 Seed = 1; Seed <= 24; Seed++)
		{
			CGF* p = Make({{"DISTANCE", "62"}, {"FLAGS", "DODGELEFT+DODGERIGHT+DODGEBACK"}});
			Step(Tick++, 1);
			m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
			ASSERT_TRUE(m_pTarget->IsAttacking());
			MRTC_SRand(Seed);
			p->OnTakeAction();
			EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, c.m_DodgeRequest) << c.m_pCase << " " << Seed;
			EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, 11) << c.m_pCase << " " << Seed;
			EXPECT_EQ(p->m_Move, c.m_OpenMove) << c.m_pCase << " " << Seed;
		}
	}
}

TEST_F(AIGentlemanMoves, AtTheFlankPointAndOnTheWayBack)
{
	// DISTANCE 100; the AI facing +x, the target ahead facing away. (flags, taunt
	// chance, where the target stands, the state and move before, whether the AI stands
	// at its flank point, whether the next decision is due) -> the state, the move and
	// the melee request (-1: none, the move device stands).
	struct SCase
	{
		const char* m_pCase;
		const char* m_pFlags;
		const char* m_pTaunt;
		fp32 m_Distance;
		int m_State, m_Move;
		bool m_bAtFlankPoint, m_bDecide;
		int m_ExpectedState, m_ExpectedMove, m_Request;
	};
	const SCase lCases[] = {
		{"a taunt at the flank point", "FLANK", "1", 110.0f, CGF::STATE_NORMAL, CGF::MOVE_NONE, true, true,
			CGF::STATE_TAUNTING, CGF::MOVE_NONE, 65536},
		{"circling on from the flank point", "FLANK+CIRCLE", "0", 110.0f, CGF::STATE_NORMAL, CGF::MOVE_NONE, true, true,
			CGF::STATE_NORMAL, CGF::MOVE_FLANKRIGHT, 64},
		{"arrived while walking there", "FLANK", "0", 110.0f, CGF::STATE_FLANKPOINT, CGF::MOVE_FLANKLEFT, true, false,
			CGF::STATE_FLANKPOINT, CGF::MOVE_FLANKLEFT, -1},
		{"a retreat beyond 1.2 D", "", "0", 125.0f, CGF::STATE_NORMAL, CGF::MOVE_RETREAT, false, false, CGF::STATE_NORMAL,
			CGF::MOVE_NONE, 0},
		{"a retreat within 1.2 D", "", "0", 115.0f, CGF::STATE_NORMAL, CGF::MOVE_RETREAT, false, false, CGF::STATE_NORMAL,
			CGF::MOVE_RETREAT, 16},
		{"flanking on the left at D", "FLANK", "0", 100.0f, CGF::STATE_NORMAL, CGF::MOVE_FLANKLEFT, false, false,
			CGF::STATE_NORMAL, CGF::MOVE_FLANKLEFT, 32},
		{"flanking on the left within D", "FLANK", "0", 90.0f, CGF::STATE_NORMAL, CGF::MOVE_FLANKLEFT, false, false,
			CGF::STATE_NORMAL, CGF::MOVE_FLANKLEFT, 65568},
	};
	int Tick = 100;
	for (const SCase& c : lCases)
	{
		PlaceTarget(Own() + CVec3Dfp32(c.m_Distance, 0.0f, 0.0f), 0.0f);
		CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"TAUNTCHANCE", c.m_pTaunt}, {"FLAGS", c.m_pFlags}});
		p->m_State = uint8(c.m_State);
		p->m_Move = uint8(c.m_Move);
		if (c.m_bAtFlankPoint)
			p->m_FlankOffset = SelfPos() - TargetPos();
		Step(Tick, 1);
		p->m_NextDecisionTick = c.m_bDecide ? 0 : Tick + 5;
		m_spAI->m_DeviceMelee.m_Action = -1;
		p->OnTakeAction();
		EXPECT_EQ(p->m_State, c.m_ExpectedState) << c.m_pCase;
		EXPECT_EQ(p->m_Move, c.m_ExpectedMove) << c.m_pCase;
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, c.m_Request) << c.m_pCase;
		if (c.m_Request == -1)
		{
			EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable()) << c.m_pCase;
			EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f)) << c.m_pCase;
		}
		Tick += 100;
	}
}

TEST_F(AIGentlemanMoves, AFlankPointBeyondAWallIsGivenUp)
{
	// In the box's west corner, facing the target 72 units south; the flank point lies
	// to the right, through the west wall. A right step has no room: the point is given
	// up and the decision comes again next tick; beyond 1.2 DISTANCE the AI relocates.
	struct SCase
	{
		const char* m_pDistance;
		int m_State;
	};
	const SCase lCases[] = {{"62", CGF::STATE_NORMAL}, {"55", CGF::STATE_RELOCATING}};
	int Tick = 100;
	for (const SCase& c : lCases)
	{
		PlaceSelf(At(113, 27), 0.25f);
		PlaceTarget(At(113, 18), 0.75f);
		m_pTarget->m_SuspectedPos = At(113, 18);
		CGF* p = Make({{"DISTANCE", c.m_pDistance}, {"DEFENCEFREQ", "0"}, {"FLAGS", "FLANK"}});
		p->m_FlankOffset = CVec3Dfp32(-100.0f, 30.0f, 0.0f);
		Step(Tick, 1);
		p->OnTakeAction();
		EXPECT_TRUE(IsNoPos(p->m_FlankOffset)) << c.m_pDistance;
		EXPECT_EQ(p->m_Move, CGF::MOVE_NONE) << c.m_pDistance;
		EXPECT_EQ(p->m_NextDecisionTick, 0) << c.m_pDistance;
		EXPECT_EQ(p->m_State, c.m_State) << c.m_pDistance;
		if (c.m_State == CGF::STATE_RELOCATING)
		{
			EXPECT_EQ(p->m_ExpiryTick, -1);
			EXPECT_EQ(m_spAI->m_PathFollowTick, Tick + 1);
		}
		Tick += 100;
	}
}

TEST_F(AIGentlemanMoves, AMoveDrawnNearTheTargetStandsForTwentyTicks)
{
	// DISTANCE 60, not flanking, the target 75 away (within 1.69 D): a drawn move is
	// decided again only 20 ticks later.
	PlaceTarget(Own() + CVec3Dfp32(75.0f, 0.0f, 0.0f));
	CGF* p = Make({{"DISTANCE", "60"}, {"DEFENCEFREQ", "0"}});
	Step(100, 1);
	MRTC_SRand(3);
	p->OnTakeAction();
	EXPECT_EQ(p->m_NextDecisionTick, 120);
	const int Move = p->m_Move;
	for (int t : {110, 119})
	{
		Step(t, t - 99);
		MRTC_SRand(uint32(t));
		p->OnTakeAction();
		EXPECT_EQ(p->m_Move, Move) << t;
		EXPECT_EQ(p->m_NextDecisionTick, 120) << t;
	}
	Step(120, 21);
	p->OnTakeAction();
	EXPECT_EQ(p->m_NextDecisionTick, 140);
}

TEST_F(AIGentlemanMoves, ATauntChanceOfNothingNeverTaunts)
{
	// A seed whose first draw is 0, the lowest random percent: even that is not below
	// a taunt chance of 0.
	uint32 Seed = 1;
	for (;; Seed++)
	{
		MRTC_SRand(Seed);
		if (MRTC_Rand() == 0)
			break;
	}
	const struct
	{
		const char* m_pCase;
		fp32 m_Distance;
		const char* m_pFlags;
	} lCases[] = {
		{"near the target", 75.0f, ""},          // DISTANCE 60: within 1.69 D
		{"at the flank point", 110.0f, "FLANK"}, // DISTANCE 100, the offset leads to the AI
	};
	int Tick = 100;
	for (const auto& c : lCases)
	{
		PlaceTarget(Own() + CVec3Dfp32(c.m_Distance, 0.0f, 0.0f), 0.0f);
		CGF* p = Make({{"DISTANCE", c.m_Distance < 100.0f ? "60" : "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", c.m_pFlags}});
		if (*c.m_pFlags)
			p->m_FlankOffset = SelfPos() - TargetPos();
		Step(Tick, 1);
		Tick += 100;
		MRTC_SRand(Seed);
		p->OnTakeAction();
		EXPECT_NE(p->m_State, CGF::STATE_TAUNTING) << c.m_pCase;
	}
}

TEST_F(AIGentlemanMoves, AnOrderToFlankCountsOnlyForAnAIThatTakesOrders)
{
	// DISTANCE 100, the AI 110 behind the target: a flanking AI already at the target's
	// back takes its place as the flank offset and decides again at once; one that does
	// not flank draws a move that stands for 20 ticks. (flags, the handler's objective)
	// -> flanking.
	PlaceTarget(Own() + CVec3Dfp32(110.0f, 0.0f, 0.0f), 0.0f);
	const struct
	{
		const char* m_pFlags;
		int m_Objective;
		bool m_bFlanks;
	} lCases[] = {
		{"ORDERFLANK", CAI_Action::OBJECTIVE_FLANK, true},
		{"ORDERFLANK", 0, false},
		{"", CAI_Action::OBJECTIVE_FLANK, false},
		{"FLANK", 0, true},
	};
	int Tick = 100;
	for (const auto& c : lCases)
	{
		CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"FLAGS", c.m_pFlags}});
		H().m_Objective = c.m_Objective ? CAI_Objective(uint8(c.m_Objective), 1000, S()) : CAI_Objective();
		Step(Tick, 1);
		p->OnTakeAction();
		EXPECT_EQ(!IsNoPos(p->m_FlankOffset), c.m_bFlanks) << c.m_pFlags << " " << c.m_Objective;
		EXPECT_EQ(p->m_NextDecisionTick, c.m_bFlanks ? 0 : Tick + 20) << c.m_pFlags << " " << c.m_Objective;
		Tick += 100;
	}
	H().m_Objective = CAI_Objective();
}

TEST_F(AIGentlemanMoves, ALongEnoughBlockGivesReliefFromOpenings)
{
	// The AI holds its block (state flag 0x20) from tick 100 on; the target 40 away in
	// reach (ATTACKRANGE 50, ATTACKFREQ 1). BLOCKRELIEFDURATION -> strikes at ticks 100,
	// 102 and 120 (the block held 0, 2 and 20 ticks; the first look only starts the watch).
	m_pSelf->m_StateFlags = 0x20;
	const struct
	{
		const char* m_pRelief;
		bool m_lStrikes[3];
	} lCases[] = {
		{"-1", {true, true, true}},  // off
		{"0", {true, false, false}}, // relief once the block is seen held at all
		{"1", {true, true, false}},  // relief after 20 ticks
	};
	const int lTicks[] = {100, 102, 120};
	int Base = 0;
	for (const auto& c : lCases)
	{
		m_spAI->m_KB.m_FlagWatchExpiry = -1000;
		CGF* p = Make({{"ATTACKRANGE", "50"}, {"ATTACKFREQ", "1"}, {"DEFENCEFREQ", "0"}, {"DISTANCE", "100"},
			{"BLOCKRELIEFDURATION", c.m_pRelief}});
		for (int i = 0; i < 3; i++)
		{
			Step(Base + lTicks[i], 2 * (i + 1));
			Seen(true);
			m_spAI->m_DeviceMelee.m_Action = -1;
			MRTC_SRand(uint32(i + 1));
			p->OnTakeAction();
			const int a = m_spAI->m_DeviceMelee.m_Action;
			EXPECT_EQ(a == 256 || a == 512, c.m_lStrikes[i]) << c.m_pRelief << " tick " << lTicks[i] << " " << a;
		}
		Base += 1000;
	}
	m_pSelf->m_StateFlags = 0;
}

TEST_F(AIGentlemanMoves, ATauntCutShortByBackingOffRaisesTheStageAtAFailsafeChanceOfNothing)
{
	// Taunting with the target 40 away (DISTANCE 100) and room behind: backing off ends
	// the taunt before any draw of this tick, so the first draw (0, the lowest random
	// percent) decides the stage: it is not below a failsafe chance of 0, so the stage
	// goes up instead of failing.
	uint32 Seed = 1;
	for (;; Seed++)
	{
		MRTC_SRand(Seed);
		if (MRTC_Rand() == 0)
			break;
	}
	PlaceTarget(Own() + CVec3Dfp32(40.0f, 0.0f, 0.0f));
	CGF* p = Make({{"DISTANCE", "100"}, {"DEFENCEFREQ", "0"}, {"TAUNTFAILSAFECHANCE", "0"}});
	p->m_StepFlags = 1;
	p->m_State = CGF::STATE_TAUNTING;
	p->m_TauntStage = 0;
	Step(100, 1);
	p->m_NextDecisionTick = 200;
	MRTC_SRand(Seed);
	p->OnTakeAction();
	EXPECT_EQ(p->m_State, CGF::STATE_NORMAL);
	EXPECT_EQ(p->m_Move, CGF::MOVE_RETREAT);
	EXPECT_EQ(p->m_TauntStage, 1);
}
