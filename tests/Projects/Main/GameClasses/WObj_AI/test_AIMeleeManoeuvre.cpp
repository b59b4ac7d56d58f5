// The melee manoeuvre: its template keys by both deliveries, its estimate (timing,
// skill, range factors, path room, orders) and what it asks of the melee, move and
// control-mode devices, with the chaining through the handler's action state. On the
// flat navigation grid of the path tests, with the target a character the AI knows.
#include "AIPathSupport.h"

#include "WObj_AI/AI_Action_MeleeManoeuvre.h"
#include "WObj_AI/AI_KnowledgeBase.h"

#include <cmath>

using namespace NAITest;

namespace
{
typedef CAI_Action_MeleeManoeuvre CMM;

// A character whose block ability a test sets.
class CBlockingChar : public CTestAIChar
{
public:
	bool m_bCanBlock = false;
	bool AI_CanBlock() override { return m_bCanBlock; }
};

class AIManoeuvreWorld : public AIPathWorld
{
public:
	std::vector<spCAI_Action> m_lspKeep;
	CBlockingChar* m_pSelf = nullptr;
	CTestAIChar* m_pTargetChar = nullptr;
	CAI_AgentInfo* m_pTarget = nullptr;

	CAI_ActionHandler& H() { return m_spAI->m_Actions; }
	CAI_ResourceHandler& R() { return m_pGame->m_Resources; }

	// The AI bound to a character that may block, at _Own facing +x, and an enemy
	// target it knows at _Own + (_Dist, 0, 0) that it fights.
	void SetUp() override
	{
		AIPathWorld::SetUp();
		SetTick(100);
		m_pSelf = new CBlockingChar;
		m_pSelf->m_GUID = S()->m_NextGUID++;
		S()->Add(m_pSelf);
		m_spAI = new CAI_Core;
		m_spAI->Init(m_pSelf, S());
		MakeValid(m_spAI);
		m_pSelf->Place(Own(), 0.0f);
		m_pTargetChar = NewChar();
		PlaceTarget(40.0f);
		m_pTarget = m_spAI->m_KB.AddAgent(m_pTargetChar->m_iObject, 0, 3, 0, 7);
		ASSERT_TRUE(m_pTarget);
		m_pTarget->m_Relation = 7;
		m_pTarget->m_SuspectedPos = Own() + CVec3Dfp32(40.0f, 0.0f, 0.0f);
		m_pSelf->m_Target = m_pTargetChar->m_iObject;
		m_spAI->m_fSqrMeleeBreakOffRange = 1.0e8f;
		RefreshDevices(m_spAI);
	}
	void TearDown() override
	{
		m_lspKeep.clear();
		AIPathWorld::TearDown();
	}
	static CVec3Dfp32 Own() { return At(20, 20); }
	void PlaceTarget(fp32 _Dist)
	{
		m_pTargetChar->Place(Own() + CVec3Dfp32(_Dist, 0.0f, 0.0f), 0.0f);
		m_pTargetChar->m_LastPos = m_pTargetChar->m_LinkedPos;
	}
	CMM* Make()
	{
		CMM* p = new CMM(&H(), CAI_Action::GetDefaultPriority(CAI_Action::MELEEMANOEUVRE));
		m_lspKeep.push_back(p);
		return p;
	}
	// A manoeuvre with the keys given as text, as an action set delivers them.
	CMM* MakeWith(const std::vector<std::pair<const char*, const char*>>& _lKeys)
	{
		CMM* p = Make();
		for (const auto& k : _lKeys)
		{
			const int Param = p->StrToParam(k.first, nullptr);
			EXPECT_GE(Param, 0) << k.first;
			p->SetParameter(Param, CStr(k.second));
		}
		return p;
	}
	CAI_ActionEstimate Estimate(CMM* _p)
	{
		CAI_ActionEstimate e;
		_p->GetEstimate(e);
		return e;
	}
	void SetSkill(int _Skill)
	{
		m_spAI->m_iSkill = int8(_Skill);
		m_spAI->UpdateSkillFactor();
	}
	// Every stored field, for comparing two deliveries.
	static std::vector<double> Fields(const CMM* _p)
	{
		return {fp64(_p->m_MMType), fp64(_p->m_MMFlags), _p->m_MaxRangeSqr, _p->m_MinRangeSqr, _p->m_OptimalRangeSqr,
			_p->m_AngleCos, fp64(_p->m_Offensive), fp64(_p->m_Defensive), _p->m_MoveLength, fp64(_p->m_MaxDuration),
			fp64(_p->m_Interval), fp64(_p->m_MinExpiration), fp64(_p->m_MaxExpiration), _p->m_UnderAttackMod,
			_p->m_CantBlockMod, fp64(_p->m_ActionState), fp64(_p->m_SetActionState),
			fp64(_p->m_UnderAttackDuration), fp64(_p->m_PosPredictionTime)};
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Manoeuvre keys
// ---------------------------------------------------------------------------------
TEST_F(AIManoeuvreWorld, EveryKeyStoresAlikeByTextAndByDefinition)
{
	// The stored value of each key worked out by hand: times x 20 truncated, ranges
	// squared, the angle's cosine, action states outside 0..255 as none.
	struct SCase
	{
		const char* m_pKey;
		const char* m_pValue;
		int m_iField;
		double m_Stored;
	};
	const SCase lCases[] = {
		{"TYPE", "FLANKRIGHT", 0, 4},
		{"TYPE", "7", 0, 7},
		{"FLAGS", "RUSH+skillest", 1, 4096 + 1},
		{"MAXRANGE", "100", 2, 10000},
		{"MINRANGE", "32", 3, 1024},
		{"OPTIMALRANGE", "50", 4, 2500},
		{"ANGLE", "60", 5, 0.5},
		{"OFFENSIVE", "30", 6, 30},
		{"DEFENSIVE", "-40", 7, -40},
		{"MOVELENGTH", "64", 8, 64},
		{"MAXDURATION", "1", 9, 20},
		{"INTERVAL", "2.5", 10, 50},
		{"MINEXPIRATION", "0.33", 11, 6},
		{"MAXEXPIRATION", "1", 12, 20},
		{"UNDERATTACKMOD", "2", 13, 2},
		{"CANTBLOCKMOD", "0.5", 14, 0.5},
		{"ACTIONSTATE", "3", 15, 3},
		{"ACTIONSTATE", "-5", 15, 255},
		{"ACTIONSTATE", "300", 15, 255},
		{"SETACTIONSTATE", "255", 16, 255},
		{"SETACTIONSTATE", "0", 16, 0},
		{"UNDERATTACKDURATION", "3", 17, 60},
		{"POSPREDICTIONTIME", "0.5", 18, 10},
	};
	int iDef = 0;
	for (const SCase& c : lCases)
	{
		CMM* pText = MakeWith({{c.m_pKey, c.m_pValue}});
		const std::string Name = "K" + std::to_string(iDef++);
		R().OnEvalKey(Key("*AI_ACTION \"" + Name + "\"\n{\n*CLASSNAME \"MELEEMANOEUVRE\"\n*" + c.m_pKey + " \"" +
			c.m_pValue + "\"\n}\n"));
		CAI_ActionDefinition* pDef = R().GetActionDefinition(Name.c_str());
		ASSERT_TRUE(pDef) << c.m_pKey;
		spCAI_Action spTyped = H().CreateAction(pDef);
		ASSERT_TRUE(spTyped) << c.m_pKey;
		CMM* pTyped = static_cast<CMM*>(spTyped.Get());
		EXPECT_EQ(Fields(pText), Fields(pTyped)) << c.m_pKey << " " << c.m_pValue;
		EXPECT_NEAR(Fields(pText)[size_t(c.m_iField)], c.m_Stored, 1e-6) << c.m_pKey << " " << c.m_pValue;
	}
	// Id 20 is no key; every key of the table has its id.
	CMM* p = Make();
	int Kind = -1;
	EXPECT_EQ(p->StrToParam("POSPREDICTIONTIME", &Kind), 21);
	EXPECT_EQ(Kind, CAI_Action::PARAMKIND_FLOAT);
	EXPECT_EQ(p->StrToParam("TYPE", &Kind), 3);
	EXPECT_EQ(Kind, CAI_Action::PARAMKIND_STRING);
	EXPECT_EQ(p->StrToParam("FLAGS", &Kind), 4);
	EXPECT_EQ(Kind, CAI_Action::PARAMKIND_WORDLIST);
	EXPECT_EQ(p->StrToParam("PRIO", &Kind), 0);
	EXPECT_EQ(p->StrToParam("NOSUCHKEY", &Kind), -1);
	// Construction defaults.
	EXPECT_EQ(Fields(p), (std::vector<double>{0, 0, FLT_MAX, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 255, 255, 0, 0}));
	// Out-of-range reals are held, never wrapped.
	p->SetParameter(CMM::PARAM_INTERVAL, 1.0e9f);
	EXPECT_EQ(p->m_Interval, 65535);
	p->SetParameter(CMM::PARAM_INTERVAL, -3.0f);
	EXPECT_EQ(p->m_Interval, 0);
	p->SetParameter(CMM::PARAM_OFFENSIVE, 1000);
	EXPECT_EQ(p->m_Offensive, 127);
	p->SetParameter(CMM::PARAM_ACTIONSTATE, std::nanf(""));
	EXPECT_EQ(p->m_ActionState, 0);
}

TEST_F(AIManoeuvreWorld, DefinitionsInheritAndTheClassRegistersForItsType)
{
	R().OnEvalKey(Key("*AI_ACTION \"A\"\n{\n*CLASSNAME \"MELEEMANOEUVRE\"\n*MINRANGE 32\n}\n"));
	R().OnEvalKey(Key("*AI_ACTION \"B\"\n{\n*CLASSNAME \"A\"\n*MINRANGE 48\n*PRIO \"COMBAT\"\n}\n"));
	CAI_ActionDefinition* pB = R().GetActionDefinition("B");
	ASSERT_TRUE(pB);
	EXPECT_EQ(pB->GetType(), 21);
	spCAI_Action spB = H().CreateAction(pB);
	ASSERT_TRUE(spB);
	EXPECT_EQ(spB->GetType(), CAI_Action::MELEEMANOEUVRE);
	EXPECT_EQ(spB->GetPriority(), 200);
	EXPECT_EQ(static_cast<CMM*>(spB.Get())->m_MinRangeSqr, 2304.0f);

	spCAI_Action spMade = CAI_Action::CreateAction(CAI_Action::MELEEMANOEUVRE, &H());
	ASSERT_TRUE(spMade);
	EXPECT_EQ(spMade->GetPriority(), 200);
	EXPECT_EQ(spMade->GetDeviceMask(), 516);
}

TEST_F(AIManoeuvreWorld, SubTypeAndDebugText)
{
	struct SCase
	{
		const char* m_pType;
		const char* m_pFlags;
		int m_SubType;
		const char* m_pText;
	};
	const SCase lCases[] = {
		{"ADVANCE", "BLOCK", 1 + 256, "ADVANCE + Block"},
		{"RETREAT", "RUSH", 2 + 512, "RETREAT + Rush"},
		{"ATTACKSPECIAL3", "BLOCK RUSH", 11 + 256 + 512, "ATTACKSPECIAL3 + Block + Rush"},
		{"WAIT", "", 0, "WAIT"},
		{"12", "", 12, "INVALID!"},
	};
	for (const SCase& c : lCases)
	{
		CMM* p = MakeWith({{"TYPE", c.m_pType}, {"FLAGS", c.m_pFlags}});
		EXPECT_EQ(p->GetSubType(), c.m_SubType) << c.m_pType;
		EXPECT_STREQ(p->GetDebugText().Str(), c.m_pText) << c.m_pType;
	}
	// Two manoeuvres of one class are told apart by the subtype.
	CMM* pBlock = MakeWith({{"TYPE", "ADVANCE"}, {"FLAGS", "BLOCK"}});
	CMM* pPlain = MakeWith({{"TYPE", "ADVANCE"}});
	EXPECT_FALSE(pPlain->Matches(CAI_Action::MELEEMANOEUVRE, pBlock->GetSubType()));
}

// ---------------------------------------------------------------------------------
// Manoeuvre estimate
// ---------------------------------------------------------------------------------
TEST_F(AIManoeuvreWorld, IntervalHoldsBackUntilItHasPassedOrWithinTheMaximumDuration)
{
	// INTERVAL 2 alone: started 100, stopped 110; invalid until tick 150.
	CMM* p = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"OFFENSIVE", "50"}, {"INTERVAL", "2"}});
	EXPECT_TRUE(Estimate(p).IsValid());
	p->OnStart();
	SetTick(110);
	p->OnStop();
	for (int t : {110, 120, 149})
	{
		SetTick(t);
		EXPECT_FALSE(Estimate(p).IsValid()) << t;
	}
	SetTick(150);
	EXPECT_TRUE(Estimate(p).IsValid());

	// With MAXDURATION 1: started 200, stopped 205; valid in 205..219, then held back
	// until 245.
	CMM* q = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"OFFENSIVE", "50"}, {"INTERVAL", "2"}, {"MAXDURATION", "1"}});
	SetTick(200);
	q->OnStart();
	SetTick(205);
	q->OnStop();
	const std::pair<int, bool> lTicks[] = {{205, true}, {219, true}, {220, false}, {244, false}, {245, true}};
	for (const auto& c : lTicks)
	{
		SetTick(c.first);
		EXPECT_EQ(Estimate(q).IsValid(), c.second) << c.first;
	}
}

TEST_F(AIManoeuvreWorld, SkillScalesTheValuesKeepingTheirSign)
{
	struct SCase
	{
		const char* m_pOffensive;
		const char* m_pDefensive;
		const char* m_pFlags;
		int m_Skill;
		int m_V0, m_V1;
	};
	const SCase lCases[] = {
		{"30", "-30", "SKILLEST", 2, 1, -1}, // 0.6 truncates to 0: the sign's unit
		{"120", "0", "", 2, 100, 0},
		{"80", "40", "SKILLEST", 50, 40, 20},
		{"80", "40", "SKILLEST", 0, 1, 1},
	};
	for (const SCase& c : lCases)
	{
		SetSkill(c.m_Skill);
		CMM* p = MakeWith({{"TYPE", "ATTACKHEAVY"}, {"OFFENSIVE", c.m_pOffensive}, {"DEFENSIVE", c.m_pDefensive},
			{"FLAGS", c.m_pFlags}});
		const CAI_ActionEstimate e = Estimate(p);
		ASSERT_TRUE(e.IsValid()) << c.m_pOffensive;
		EXPECT_EQ(e.Get(0), c.m_V0) << c.m_pOffensive << " " << c.m_Skill;
		EXPECT_EQ(e.Get(1), c.m_V1) << c.m_pOffensive << " " << c.m_Skill;
		for (int i = 2; i < 7; i++)
			EXPECT_EQ(e.Get(i), 0);
	}
}

TEST_F(AIManoeuvreWorld, MoveRangeFactorOfAdvanceAndRetreat)
{
	// ADVANCE, OPTIMALRANGE 100, no MAXRANGE: 0 at 100 or closer, 1 from 200, else
	// (d - 10000) / 30000. RETREAT, OPTIMALRANGE 100, no MINRANGE: 1 under 50, else
	// 1 - (d - 2500) / 7500 below 100, and 0 from 100 on.
	CMM* pAdvance = MakeWith({{"TYPE", "ADVANCE"}, {"OPTIMALRANGE", "100"}, {"FLAGS", "MOVEEST"}, {"OFFENSIVE", "100"}});
	CMM* pRetreat = MakeWith({{"TYPE", "RETREAT"}, {"OPTIMALRANGE", "100"}, {"FLAGS", "MOVEEST"}, {"OFFENSIVE", "100"}});
	CMM* pFlank = MakeWith({{"TYPE", "FLANKLEFT"}, {"OPTIMALRANGE", "100"}, {"FLAGS", "MOVEEST"}, {"OFFENSIVE", "100"}});
	struct SCase
	{
		fp32 m_Dist;
		double m_Advance, m_Retreat;
		int m_AdvanceValue, m_RetreatValue;
	};
	const SCase lCases[] = {
		{30.0f, 0.0, 1.0, 1, 100},
		{49.0f, 0.0, 1.0, 1, 100},
		{75.0f, 0.0, 1.0 - 3125.0 / 7500.0, 1, 58},
		{100.0f, 0.0, 0.0, 1, 1},
		{150.0f, 12500.0 / 30000.0, 0.0, 41, 1},
		{200.0f, 1.0, 0.0, 100, 1},
		{300.0f, 1.0, 0.0, 100, 1},
	};
	for (const SCase& c : lCases)
	{
		const fp32 d = c.m_Dist * c.m_Dist;
		EXPECT_NEAR(pAdvance->GetMoveRangeFactor(d), c.m_Advance, 1e-5) << c.m_Dist;
		EXPECT_NEAR(pRetreat->GetMoveRangeFactor(d), c.m_Retreat, 1e-5) << c.m_Dist;
		EXPECT_EQ(pFlank->GetMoveRangeFactor(d), 1.0f);
		PlaceTarget(c.m_Dist);
		EXPECT_EQ(Estimate(pAdvance).Get(0), c.m_AdvanceValue) << c.m_Dist;
		EXPECT_EQ(Estimate(pRetreat).Get(0), c.m_RetreatValue) << c.m_Dist;
	}
	// Without an optimal range every factor is 1.
	CMM* pPlain = MakeWith({{"TYPE", "ADVANCE"}, {"MINRANGE", "10"}, {"MAXRANGE", "20"}});
	EXPECT_EQ(pPlain->GetMoveRangeFactor(1.0f), 1.0f);
	EXPECT_EQ(pPlain->GetAttackRangeFactor(1.0f), 1.0f);
	// Attack-range factor with all three ranges (lo 2500, o 10000, hi 40000).
	CMM* pAttack = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"MINRANGE", "50"}, {"OPTIMALRANGE", "100"}, {"MAXRANGE", "200"}});
	EXPECT_NEAR(pAttack->GetAttackRangeFactor(25000.0f), 1.0 - 15000.0 / 30000.0, 1e-6);
	EXPECT_NEAR(pAttack->GetAttackRangeFactor(6250.0f), 3750.0 / 7500.0, 1e-6);
	EXPECT_EQ(pAttack->GetAttackRangeFactor(10000.0f), 1.0f);
}

TEST_F(AIManoeuvreWorld, RangesAngleAndPrediction)
{
	CMM* p = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"OFFENSIVE", "10"}, {"MINRANGE", "32"}, {"MAXRANGE", "64"}});
	const std::pair<fp32, bool> lDists[] = {{31.0f, false}, {32.0f, true}, {64.0f, true}, {65.0f, false}};
	for (const auto& c : lDists)
	{
		PlaceTarget(c.first);
		EXPECT_EQ(Estimate(p).IsValid(), c.second) << c.first;
	}
	// The target moved 4 units away since the previous tick: 5 ticks ahead it is 20
	// units farther, out of range.
	PlaceTarget(50.0f);
	CMM* pPredict = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"MAXRANGE", "64"}, {"POSPREDICTIONTIME", "0.25"}});
	EXPECT_TRUE(Estimate(pPredict).IsValid());
	m_pTargetChar->m_LastPos.SetRow(3, Own() + CVec3Dfp32(46.0f, 0.0f, 0.0f));
	EXPECT_FALSE(Estimate(pPredict).IsValid());

	// ANGLE 60: the target at 45 degrees passes, at 90 it does not.
	CMM* pAngle = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"ANGLE", "60"}});
	m_pTargetChar->Place(Own() + CVec3Dfp32(30.0f, 30.0f, 0.0f), 0.0f);
	EXPECT_TRUE(Estimate(pAngle).IsValid());
	m_pTargetChar->Place(Own() + CVec3Dfp32(0.0f, 40.0f, 0.0f), 0.0f);
	EXPECT_FALSE(Estimate(pAngle).IsValid());
}

TEST_F(AIManoeuvreWorld, CheckPathAsksTheDirectionOfTheType)
{
	const std::pair<const char*, int> lTypes[] = {{"WAIT", 0}, {"ADVANCE", 0}, {"RETREAT", 1}, {"FLANKLEFT", 2},
		{"FLANKRIGHT", 3}, {"TURN", 0}, {"ATTACKSPECIAL2", 0}};
	for (const auto& t : lTypes)
		EXPECT_EQ(MakeWith({{"TYPE", t.first}})->GetMoveDirection(), t.second) << t.first;

	// The wall of the grid at x cells 63..64 lies three cells to the left (+x) of an
	// AI whose target stands at -y: flanking left has no room, right has.
	m_pSelf->Place(At(60, 70), 0.0f);
	m_pTargetChar->Place(At(60, 60), 0.0f);
	m_pTargetChar->m_LastPos = m_pTargetChar->m_LinkedPos;
	CMM* pLeft = MakeWith({{"TYPE", "FLANKLEFT"}, {"FLAGS", "CHECKPATH"}, {"MOVELENGTH", "64"}});
	CMM* pRight = MakeWith({{"TYPE", "FLANKRIGHT"}, {"FLAGS", "CHECKPATH"}, {"MOVELENGTH", "64"}});
	CMM* pUnchecked = MakeWith({{"TYPE", "FLANKLEFT"}, {"MOVELENGTH", "64"}});
	EXPECT_FALSE(Estimate(pLeft).IsValid());
	EXPECT_TRUE(Estimate(pRight).IsValid());
	EXPECT_TRUE(Estimate(pUnchecked).IsValid());
}

TEST_F(AIManoeuvreWorld, ObjectiveOnlyAndMeleeAndCheckAttack)
{
	CMM* p = MakeWith({{"TYPE", "ADVANCE"}, {"FLAGS", "OBJECTIVEONLY"}, {"OFFENSIVE", "5"}});
	EXPECT_FALSE(Estimate(p).IsValid());
	p->SetParameter(CAI_Action::PARAM_OBJECTIVES, int(CAI_Action::OBJECTIVE_CHARGE));
	H().m_Objective.m_Objective = CAI_Action::OBJECTIVE_CHARGE;
	EXPECT_TRUE(Estimate(p).IsValid());
	H().m_Objective.m_Objective = 0;

	// Out of melee: neither the knowledge base's melee nor the handler's range.
	CMM* pPlain = MakeWith({{"TYPE", "ADVANCE"}});
	EXPECT_TRUE(pPlain->IsValid());
	m_spAI->m_fSqrMeleeBreakOffRange = 100.0f;
	m_spAI->m_fSqrMeleeInitRange = 0.0f;
	EXPECT_FALSE(pPlain->IsValid());
	m_spAI->m_fSqrMeleeBreakOffRange = 1.0e8f;

	// CHECKATTACK: invalid while the target attacks outside its attack state.
	CMM* pCheck = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"FLAGS", "CHECKATTACK"}});
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	ASSERT_TRUE(m_pTarget->IsAttacking());
	EXPECT_FALSE(pCheck->IsValid());
	m_pTargetChar->m_StateFlags = 0x800;
	EXPECT_TRUE(pCheck->IsValid());
	EXPECT_TRUE(pPlain->IsValid());
}

// ---------------------------------------------------------------------------------
// Manoeuvre action
// ---------------------------------------------------------------------------------
TEST_F(AIManoeuvreWorld, EachTypeSendsItsRequest)
{
	struct SCase
	{
		const char* m_pType;
		const char* m_pFlags;
		bool m_bCanBlock;
		int m_Request, m_Param;
	};
	const SCase lCases[] = {
		{"WAIT", "", false, 0, 0},
		{"ADVANCE", "", false, 8, 0},
		{"RETREAT", "", false, 16, 0},
		{"FLANKLEFT", "", false, 32, 0},
		{"FLANKRIGHT", "", false, 64, 0},
		{"TURN", "", false, 65536, 10},
		{"ATTACKNORMAL", "", false, 512, 0},
		{"ATTACKHEAVY", "", false, 256, 0},
		{"ATTACKSPECIAL0", "", false, 2048, 0},
		{"ATTACKSPECIAL1", "", false, 4096, 0},
		{"ATTACKSPECIAL2", "", false, 8192, 0},
		{"ATTACKSPECIAL3", "", false, 16384, 0},
		{"ATTACKNORMAL", "ALWAYSBLOCK", false, 516, 0},
		{"ATTACKNORMAL", "BLOCK", false, 512, 0},
		{"ATTACKNORMAL", "BLOCK", true, 516, 0},
		{"WAIT", "ALWAYSBLOCK", false, 4, 0},
		{"RETREAT", "RUSH", false, 65536 + 16, 11},
		{"TURN", "RUSH BLOCK", true, 65536 + 4, 11},
		{"12", "", false, 0, 0},
	};
	for (const SCase& c : lCases)
	{
		RefreshDevices(m_spAI);
		m_pSelf->m_bCanBlock = c.m_bCanBlock;
		CMM* p = MakeWith({{"TYPE", c.m_pType}, {"FLAGS", c.m_pFlags}});
		p->OnTakeAction();
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, c.m_Request) << c.m_pType << " " << c.m_pFlags;
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, c.m_Param) << c.m_pType << " " << c.m_pFlags;
		EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 1);
		EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Param, m_pTargetChar->m_iObject);
	}
}

TEST_F(AIManoeuvreWorld, WaitStandsAndAnAdvanceOnAnAttackingTargetWalks)
{
	m_spAI->m_DeviceMove.m_Move = CVec3Dfp32(5.0f, 5.0f, 0.0f);
	MakeWith({{"TYPE", "WAIT"}})->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Flags, 0);

	// The target in its attack state: the plain advance walks in mode 18 and leaves the
	// melee device alone; a blocked advance still goes to the melee device.
	RefreshDevices(m_spAI);
	m_pTargetChar->m_StateFlags = 0x400;
	m_spAI->m_DeviceMelee.m_Action = -1;
	MakeWith({{"TYPE", "ADVANCE"}})->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, -1);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Flags, 18);
	EXPECT_GT(m_spAI->m_DeviceMove.m_Move.x, 0.0f);
	RefreshDevices(m_spAI);
	MakeWith({{"TYPE", "ADVANCE"}, {"FLAGS", "ALWAYSBLOCK"}})->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 12);
}

TEST_F(AIManoeuvreWorld, ButtonMashWaitsOnOddTicksAfterTheFirst)
{
	CMM* p = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"FLAGS", "BUTTONMASH"}});
	p->OnStart(); // started at 100
	struct SCase
	{
		int m_Tick, m_AITick, m_Request;
	};
	const SCase lCases[] = {
		{100, 7, 512}, // the first tick of the run sends even on an odd count
		{101, 8, 512},
		{102, 9, 0},
		{103, 10, 512},
	};
	for (const SCase& c : lCases)
	{
		SetTick(c.m_Tick);
		RefreshDevices(m_spAI);
		m_spAI->m_iAITick = c.m_AITick;
		p->OnTakeAction();
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, c.m_Request) << c.m_Tick;
	}
}

TEST_F(AIManoeuvreWorld, ExpiryByTheTemplateOrBySkill)
{
	struct SCase
	{
		std::vector<std::pair<const char*, const char*>> m_lKeys;
		int m_Skill;
		int m_Min, m_Max; // expiry tick bounds at tick 100
	};
	const SCase lCases[] = {
		{{{"MINEXPIRATION", "1"}, {"MAXEXPIRATION", "2"}}, 50, 120, 140},
		{{{"MINEXPIRATION", "1"}, {"MAXEXPIRATION", "0.5"}}, 50, 120, 120}, // spread 0
		{{{"MAXEXPIRATION", "0.5"}}, 50, 100, 110},
		// Skill 50: skill factor 6.
		{{}, 50, 106, 112},
		{{{"FLAGS", "FASTEXP"}}, 50, 100, 106},
		// Skill 0: skill factor 25.
		{{}, 0, 125, 150},
	};
	for (const SCase& c : lCases)
	{
		SetSkill(c.m_Skill);
		for (int i = 0; i < 20; i++)
		{
			std::vector<std::pair<const char*, const char*>> lKeys = c.m_lKeys;
			lKeys.push_back({"TYPE", "ATTACKNORMAL"});
			CMM* p = MakeWith(lKeys);
			RefreshDevices(m_spAI);
			p->OnTakeAction();
			EXPECT_GE(p->m_ExpiryTick, c.m_Min) << c.m_Skill;
			EXPECT_LE(p->m_ExpiryTick, c.m_Max) << c.m_Skill;
		}
	}
	// No target: expired at once.
	CMM* p = MakeWith({{"TYPE", "ATTACKNORMAL"}});
	m_pTargetChar->m_bAlive = false;
	SetTick(200);
	p->m_ExpiryTick = 500;
	p->OnTakeAction();
	EXPECT_EQ(p->m_ExpiryTick, 0);
}

TEST_F(AIManoeuvreWorld, SetActionStateEnablesTheNextManoeuvre)
{
	CMM* pFirst = MakeWith({{"TYPE", "ATTACKNORMAL"}, {"SETACTIONSTATE", "3"}, {"OFFENSIVE", "10"}});
	CMM* pSecond = MakeWith({{"TYPE", "ATTACKHEAVY"}, {"ACTIONSTATE", "3"}, {"OFFENSIVE", "10"}});
	CMM* pFree = MakeWith({{"TYPE", "ATTACKHEAVY"}, {"ACTIONSTATE", "-5"}, {"OFFENSIVE", "10"}});
	H().SetActionState(0);
	EXPECT_TRUE(Estimate(pFirst).IsValid());
	EXPECT_FALSE(Estimate(pSecond).IsValid());
	EXPECT_TRUE(Estimate(pFree).IsValid());
	pFirst->OnStart();
	pFirst->OnTakeAction();
	SetTick(101);
	RefreshDevices(m_spAI); // the next AI tick frees the devices the run used
	pFirst->OnStop();
	EXPECT_EQ(H().GetActionState(), 3);
	EXPECT_TRUE(Estimate(pSecond).IsValid());
	EXPECT_TRUE(Estimate(pFree).IsValid());
	// A manoeuvre without a state to set leaves the state as it is.
	pFree->OnStop();
	EXPECT_EQ(H().GetActionState(), 3);
}
