// The bishop's actions: the lasso's keys, timing and estimate, the summoning's
// objects (by key and by behaviour parameter), its refusal while a black demon lives,
// the messages at the summoning's moment and the object forgotten once gone, the
// firing matrices of both, and the avoid action's position.
#include "AIMeleeSupport.h"

#include "WObj_AI/AI_Action_Boss.h"

#include <cmath>

using namespace NAITest;

namespace
{
typedef CAI_Action_BishopLasso CLasso;
typedef CAI_Action_BishopSummonDemon CSummon;
typedef CAI_Action_BishopAvoid CAvoid;

// A core of the black demon's kind.
class CDemonCore : public CAI_Core
{
public:
	int GetType() override { return TYPE_BLACKDEMON; }
};

// A seed whose first draw lies within _Lo.._Hi of the range 0..1 (the generator is the
// classic one: state x 214013 + 2531011, bits 16..30).
uint32 SeedForDraw(fp64 _Lo, fp64 _Hi)
{
	for (uint32 s = 1; s < 1000000; s++)
	{
		const uint32 State = s * 214013u + 2531011u;
		const fp64 u = fp64((State >> 16) & 0x7FFF) / 32767.0;
		if (u >= _Lo && u <= _Hi)
			return s;
	}
	return 1;
}

class AIBossWorld : public AIMeleeWorld
{
public:
	CRecordingObject* NewObject(const char* _pName, const CVec3Dfp32& _Pos)
	{
		CRecordingObject* p = new CRecordingObject;
		p->m_GUID = S()->m_NextGUID++;
		S()->Add(p);
		S()->Object_SetName(p->m_iObject, _pName);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Pos);
		p->m_Pos = Mat;
		p->m_LinkedPos = Mat;
		p->m_PhysAbsBoundBox.m_Min = _Pos - CVec3Dfp32(8.0f, 8.0f, 0.0f);
		p->m_PhysAbsBoundBox.m_Max = _Pos + CVec3Dfp32(8.0f, 8.0f, 32.0f);
		return p;
	}
	void Remove(CWObject* _pObj) { S()->m_lspObjects[size_t(_pObj->m_iObject)] = nullptr; }
};
} // namespace

TEST_F(AIBossWorld, TypesPrioritiesAndClassTree)
{
	struct SCase
	{
		int m_Type, m_Priority;
	};
	const SCase lCases[] = {{34, 200}, {35, 200}, {36, 240}};
	for (const SCase& c : lCases)
	{
		spCAI_Action sp = CAI_Action::CreateAction(c.m_Type, &H());
		ASSERT_TRUE(sp) << c.m_Type;
		EXPECT_EQ(sp->GetType(), c.m_Type);
		EXPECT_EQ(sp->GetPriority(), c.m_Priority);
		EXPECT_EQ(sp->GetDeviceMask(), 516);
	}
	spCAI_Action spSummon = CAI_Action::CreateAction(34, &H());
	EXPECT_TRUE(dynamic_cast<CLasso*>(spSummon.Get()));
	spCAI_Action spAvoid = CAI_Action::CreateAction(36, &H());
	CAI_Action_MeleeManoeuvre* pAvoidBase = dynamic_cast<CAI_Action_MeleeManoeuvre*>(spAvoid.Get());
	ASSERT_TRUE(pAvoidBase);
	// The avoid action takes the manoeuvre's keys.
	pAvoidBase->SetParameter(pAvoidBase->StrToParam("MINRANGE", nullptr), CStr("32"));
	EXPECT_EQ(pAvoidBase->m_MinRangeSqr, 1024.0f);

	// The lasso's keys, given as text.
	CLasso* p = MakeAction<CLasso>(35, {{"FLAGS", "RANDOMEST CHECKLOS"}, {"OFFENSIVE", "30"}, {"DEFENSIVE", "-200"},
		{"MINRANGE", "10"}, {"MAXRANGE", "100"}, {"MAXDURATION", "1.5"}, {"INTERVAL", "2.52"}});
	EXPECT_EQ(p->m_LassoFlags, 1 | 8);
	EXPECT_EQ(p->m_Offensive, 30);
	EXPECT_EQ(p->m_Defensive, -128);
	EXPECT_EQ(p->m_MinRangeSqr, 100.0f);
	EXPECT_EQ(p->m_MaxRangeSqr, 10000.0f);
	EXPECT_EQ(p->m_MaxDuration, 30);
	EXPECT_EQ(p->m_Interval, 50);
	const char* lpKeys[] = {"FLAGS", "OFFENSIVE", "DEFENSIVE", "MINRANGE", "MAXRANGE", "MAXDURATION", "INTERVAL"};
	const int lKinds[] = {5, 1, 1, 2, 2, 2, 2};
	for (int i = 0; i < 7; i++)
	{
		int Kind = -1;
		EXPECT_EQ(p->StrToParam(lpKeys[i], &Kind), 3 + i);
		EXPECT_EQ(Kind, lKinds[i]);
	}
	CSummon* s = MakeAction<CSummon>(34);
	int Kind = -1;
	EXPECT_EQ(s->StrToParam("SUMMONOBJECT", &Kind), 10);
	EXPECT_EQ(Kind, 6);
	EXPECT_EQ(s->StrToParam("INTERVAL", &Kind), 9);
	EXPECT_EQ(p->StrToParam("SUMMONOBJECT", &Kind), -1);
}

TEST_F(AIBossWorld, RandomFactorKeepsTheSignOfSmallValues)
{
	const uint32 Seed = SeedForDraw(0.2, 0.2099);
	struct SCase
	{
		const char* m_pOffensive;
		int m_Value;
	};
	const SCase lCases[] = {{"3", 1}, {"-3", -1}, {"50", 10}, {"0", 0}};
	for (const SCase& c : lCases)
	{
		CLasso* p = MakeAction<CLasso>(35, {{"FLAGS", "RANDOMEST"}, {"OFFENSIVE", c.m_pOffensive}});
		MRTC_SRand(Seed);
		const CAI_ActionEstimate e = Estimate(p);
		ASSERT_TRUE(e.IsValid());
		EXPECT_EQ(e.Get(0), c.m_Value) << c.m_pOffensive;
	}
	// Without RANDOMEST the factor is 1.
	CLasso* q = MakeAction<CLasso>(35, {{"OFFENSIVE", "120"}, {"DEFENSIVE", "-7"}});
	EXPECT_EQ(Estimate(q).Get(0), 100);
	EXPECT_EQ(Estimate(q).Get(1), -7);
}

TEST_F(AIBossWorld, IntervalAndMaximumDurationOfTheLasso)
{
	// INTERVAL 5 (100 ticks), MAXDURATION 2 (40 ticks): a run started at 100 and
	// stopped at 110 may be chosen until 139, then not until 210.
	CLasso* p = MakeAction<CLasso>(35, {{"OFFENSIVE", "10"}, {"INTERVAL", "5"}, {"MAXDURATION", "2"}});
	EXPECT_TRUE(Estimate(p).IsValid());
	p->OnStart();
	SetTick(110);
	p->OnStop();
	const std::pair<int, bool> lTicks[] = {{110, true}, {139, true}, {140, false}, {209, false}, {210, true}};
	for (const auto& c : lTicks)
	{
		SetTick(c.first);
		EXPECT_EQ(Estimate(p).IsValid(), c.second) << c.first;
	}
	// Ranges and the target check.
	CLasso* r = MakeAction<CLasso>(35, {{"OFFENSIVE", "10"}, {"MINRANGE", "50"}, {"MAXRANGE", "60"}});
	EXPECT_FALSE(Estimate(r).IsValid());
	PlaceTarget(Own() + CVec3Dfp32(55.0f, 0.0f, 0.0f));
	EXPECT_TRUE(Estimate(r).IsValid());
	CLasso* a = MakeAction<CLasso>(35, {{"OFFENSIVE", "10"}, {"FLAGS", "CHECKATTACK"}});
	EXPECT_TRUE(a->IsValid());
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	ASSERT_TRUE(m_pTarget->IsAttacking());
	EXPECT_FALSE(a->IsValid());
}

TEST_F(AIBossWorld, LassoRequestsTheThrowAndStaysLockedUntilItsMoment)
{
	CLasso* p = MakeAction<CLasso>(35);
	p->OnStart(); // at 100
	Step(100, 7);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 0x4000);
	EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 1);
	EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Param, m_pTargetChar->m_iObject);
	EXPECT_EQ(p->m_ExpiryTick, 300);
	// An odd AI tick after the first of the run: stands, request 0.
	Step(101, 9);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 0);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// The throw under way (0x100 without 0x40000000) while the weapon is used: done.
	m_pSelf->m_bUsingWeapon = true;
	m_pSelf->m_StateFlags = 0x100;
	Step(102, 10);
	p->OnTakeAction();
	EXPECT_EQ(p->m_ExpiryTick, 0);
	// Hurt within 10 ticks: ends at once.
	CLasso* q = MakeAction<CLasso>(35);
	m_pSelf->m_StateFlags = 0;
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	Step(103, 12);
	q->OnTakeAction();
	EXPECT_EQ(q->m_ExpiryTick, 0);
}

TEST_F(AIBossWorld, SummoningNeedsObjectsAndNoLivingBlackDemon)
{
	CSummon* pNone = MakeAction<CSummon>(34, {{"OFFENSIVE", "50"}, {"SUMMONOBJECT", "nothing"}});
	EXPECT_EQ(pNone->m_liSummonObjects.Len(), 0);
	pNone->OnAdd(m_spAI);
	for (int t = 100; t < 400; t += 50)
	{
		SetTick(t);
		EXPECT_FALSE(Estimate(pNone).IsValid()) << t;
	}
	// By key and by behaviour parameter.
	CRecordingObject* pA = NewObject("Pentagram1", Own() + CVec3Dfp32(0.0f, 100.0f, 0.0f));
	CRecordingObject* pB = NewObject("Pentagram2", Own() + CVec3Dfp32(0.0f, -100.0f, 0.0f));
	CSummon* pKeyed = MakeAction<CSummon>(34, {{"OFFENSIVE", "50"}, {"SUMMONOBJECT", "Pentagram1"}});
	ASSERT_EQ(pKeyed->m_liSummonObjects.Len(), 1);
	EXPECT_EQ(pKeyed->m_liSummonObjects[0], pA->m_iObject);
	EXPECT_TRUE(Estimate(pKeyed).IsValid());
	CNameValue Param;
	Param.m_Name = "AI_BHVR_PARAM_BISHOP_2";
	Param.m_Value = "Pentagram2";
	m_spAI->m_lBehaviourParams.Add(Param);
	Param.m_Name = "AI_BHVR_PARAM_OTHER";
	Param.m_Value = "Pentagram1";
	m_spAI->m_lBehaviourParams.Add(Param);
	CSummon* pParam = MakeAction<CSummon>(34, {{"OFFENSIVE", "50"}});
	pParam->OnAdd(m_spAI);
	ASSERT_EQ(pParam->m_liSummonObjects.Len(), 1);
	EXPECT_EQ(pParam->m_liSummonObjects[0], pB->m_iObject);
	EXPECT_TRUE(Estimate(pParam).IsValid());
	// An index is taken when above 0.
	pParam->SetParameter(CSummon::PARAM_SUMMONOBJECT, 0);
	pParam->SetParameter(CSummon::PARAM_SUMMONOBJECT, -4);
	EXPECT_EQ(pParam->m_liSummonObjects.Len(), 1);

	// A living black demon among the world's AIs keeps it invalid; a dead one not.
	CMeleeChar* pDemon = new CMeleeChar;
	pDemon->m_GUID = S()->m_NextGUID++;
	S()->Add(pDemon);
	pDemon->Place(Own() + CVec3Dfp32(200.0f, 0.0f, 0.0f), 0.0f);
	spCAI_Core spDemonAI = new CDemonCore;
	spDemonAI->Init(pDemon, S());
	pDemon->m_pOwnAI = spDemonAI;
	spDemonAI->RegisterAI();
	EXPECT_FALSE(Estimate(pKeyed).IsValid());
	pDemon->m_bAlive = false;
	EXPECT_TRUE(Estimate(pKeyed).IsValid());
	spDemonAI->UnregisterAI();
}

TEST_F(AIBossWorld, SummoningMomentSendsItsMessagesAndForgetsAGoneObject)
{
	CRecordingObject* pA = NewObject("Pentagram1", Own() + CVec3Dfp32(0.0f, 100.0f, 0.0f));
	CSummon* p = MakeAction<CSummon>(34, {{"SUMMONOBJECT", "Pentagram1"}});
	p->OnStart();
	// Before the moment: the request and the lock.
	Step(100, 8);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 0x2000);
	EXPECT_EQ(p->m_iCurSummonObject, -1);
	EXPECT_EQ(p->m_ExpiryTick, 300);
	// The moment (0x100 and 0x40000000) while the weapon is not yet used: the object
	// is picked, the AI turns and looks at it, and stays locked.
	m_pSelf->m_StateFlags = 0x40000100;
	Step(101, 10);
	p->OnTakeAction();
	EXPECT_EQ(p->m_iCurSummonObject, pA->m_iObject);
	EXPECT_EQ(m_pSelf->MessagesOf(0x1059), std::vector<int>{1});
	EXPECT_EQ(pA->Count(0x110), 0);
	EXPECT_EQ(p->m_ExpiryTick, 300);
	// Aiming goes at the centre of the object's box.
	CMat4Dfp32 Mat;
	ASSERT_TRUE(p->OnAim(Mat));
	const CVec3Dfp32 Head = CLasso::GetHeadPoint(m_pSelf);
	CVec3Dfp32 Dir = CAI_Core::GetBoxCenter(pA) - Head;
	Dir.Normalize();
	EXPECT_NEAR(Mat.GetRow(0).x, Dir.x, 1e-5);
	EXPECT_NEAR(Mat.GetRow(0).y, Dir.y, 1e-5);
	EXPECT_NEAR(Mat.GetRow(0).z, Dir.z, 1e-5);
	EXPECT_EQ(Mat.GetRow(3), Head);
	// With the weapon used at the moment: impulse 1 to the object, the action ends.
	m_pSelf->m_bUsingWeapon = true;
	Step(102, 12);
	p->OnTakeAction();
	std::vector<int> lImpulses;
	for (const auto& r : pA->m_lReceived)
		if (r.m_Msg == 0x110)
			lImpulses.push_back(r.m_Param0);
	EXPECT_EQ(lImpulses, std::vector<int>{1});
	EXPECT_EQ(p->m_ExpiryTick, 0);

	// The object removed: forgotten in the tick that finds it gone.
	CSummon* q = MakeAction<CSummon>(34, {{"SUMMONOBJECT", "Pentagram1"}});
	m_pSelf->m_bUsingWeapon = false;
	Step(103, 14);
	q->OnTakeAction();
	ASSERT_EQ(q->m_iCurSummonObject, pA->m_iObject);
	Remove(pA);
	Step(104, 16);
	q->OnTakeAction();
	EXPECT_EQ(q->m_iCurSummonObject, -1);
	EXPECT_FALSE(q->OnAim(Mat));
	// Stopping forgets the current object too.
	q->m_iCurSummonObject = 77;
	q->OnStop();
	EXPECT_EQ(q->m_iCurSummonObject, -1);
}

TEST_F(AIBossWorld, PickedEntryStaysInsideTheList)
{
	// trunc(u x n), but a draw of exactly 1 is the last entry, not one past it.
	const std::pair<fp32, int> lCases[] = {{0.0f, 0}, {0.24f, 0}, {0.25f, 1}, {0.99f, 3}, {1.0f, 3}};
	for (const auto& c : lCases)
		EXPECT_EQ(CSummon::PickIndex(c.first, 4), c.second) << c.first;
	EXPECT_EQ(CSummon::PickIndex(1.0f, 1), 0);
}

TEST_F(AIBossWorld, LassoFiringMatrix)
{
	CLasso* p = MakeAction<CLasso>(35);
	CMat4Dfp32 Mat;
	ASSERT_TRUE(p->OnAim(Mat));
	const CVec3Dfp32 Head = CLasso::GetHeadPoint(m_pSelf);
	// Both characters are 64 high: head points at 38.4 above their feet, the target 40
	// along +x.
	EXPECT_NEAR(Head.z, Own().z + 38.4f, 1e-4);
	EXPECT_NEAR(Mat.GetRow(0).x, 1.0f, 1e-5);
	EXPECT_NEAR(Mat.GetRow(2).z, 1.0f, 1e-5);
	EXPECT_NEAR(std::fabs(Mat.GetRow(1).y), 1.0f, 1e-5);
	EXPECT_EQ(Mat.GetRow(3), Head);

	// A direction nearly straight up takes (0, 1, 0) as its up hint.
	CMat4Dfp32 Up;
	const CVec3Dfp32 Steep(0.0f, 0.1f, 0.995f);
	CLasso::BuildFiringMatrix(Steep, Head, Up);
	EXPECT_NEAR(Up.GetRow(0).y, Steep.y, 1e-4);
	EXPECT_NEAR(Up.GetRow(0).z, Steep.z, 1e-4);
	const CVec3Dfp32 Third = Up.GetRow(2);
	// The third row lies in the plane of the direction and (0, 1, 0), square to the
	// direction.
	EXPECT_NEAR(Third.x, 0.0f, 1e-5);
	EXPECT_NEAR(Third.x * Steep.x + Third.y * Steep.y + Third.z * Steep.z, 0.0f, 1e-4);
	EXPECT_NEAR(std::fabs(Up.GetRow(1).x), 1.0f, 1e-4);
	// Without a target: false.
	m_pTargetChar->m_bAlive = false;
	H().m_iTarget = 0;
	EXPECT_FALSE(p->OnAim(Mat));
}

TEST_F(AIBossWorld, AvoidPositionAwayFromTheTarget)
{
	CAvoid* p = MakeAction<CAvoid>(36);
	// The target at +x: the avoid position lies 48 units toward -x.
	Step(100, 1);
	p->OnTakeAction();
	ASSERT_FALSE(IsNoPos(p->m_AvoidPos));
	EXPECT_LT(p->m_AvoidPos.x, Own().x - 40.0f);
	EXPECT_EQ(p->m_RecomputeTick, 120);
	EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 1);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	// Kept while it is farther than 4 units and the recompute tick has not passed.
	const CVec3Dfp32 Kept = p->m_AvoidPos;
	p->m_AvoidPos = Kept;
	PlaceSelf(Kept + CVec3Dfp32(4.5f, 0.0f, 0.0f));
	Step(110, 2);
	p->OnTakeAction();
	EXPECT_EQ(p->m_RecomputeTick, 120);
	EXPECT_EQ(p->m_AvoidPos, Kept);
	// Within 4 units of it: recomputed.
	PlaceSelf(Kept + CVec3Dfp32(3.5f, 0.0f, 0.0f));
	Step(111, 3);
	p->OnTakeAction();
	EXPECT_EQ(p->m_RecomputeTick, 131);

	// Expiry: the target attacking within MINRANGE ends it at once; the template's
	// window otherwise.
	CAvoid* q = MakeAction<CAvoid>(36, {{"MINRANGE", "64"}, {"MINEXPIRATION", "1"}, {"MAXEXPIRATION", "2"}});
	PlaceSelf(Own());
	Step(120, 4);
	q->OnTakeAction();
	EXPECT_GE(q->m_ExpiryTick, 140);
	EXPECT_LE(q->m_ExpiryTick, 160);
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	Step(121, 5);
	q->m_ExpiryTick = 500;
	q->OnTakeAction();
	EXPECT_EQ(q->m_ExpiryTick, 0);
}

TEST_F(AIBossWorld, DefinitionsStoreAsTheTextOfAnActionSet)
{
	CRecordingObject* pA = NewObject("Pentagram1", Own() + CVec3Dfp32(0.0f, 100.0f, 0.0f));
	R().OnEvalKey(Key("*AI_ACTION \"CALL\"\n{\n*CLASSNAME \"BISHOP_SUMMONDEMON\"\n*FLAGS \"CHECKATTACK\"\n"
					  "*OFFENSIVE 40\n*MAXRANGE 300\n*INTERVAL 5\n*SUMMONOBJECT \"Pentagram1\"\n}\n"));
	CAI_ActionDefinition* pDef = R().GetActionDefinition("CALL");
	ASSERT_TRUE(pDef);
	spCAI_Action sp = H().CreateAction(pDef);
	CSummon* pDefined = dynamic_cast<CSummon*>(sp.Get());
	ASSERT_TRUE(pDefined);
	CSummon* pText = MakeAction<CSummon>(34, {{"FLAGS", "CHECKATTACK"}, {"OFFENSIVE", "40"}, {"MAXRANGE", "300"},
		{"INTERVAL", "5"}, {"SUMMONOBJECT", "Pentagram1"}});
	for (CSummon* p : {pDefined, pText})
	{
		EXPECT_EQ(p->m_LassoFlags, 2);
		EXPECT_EQ(p->m_Offensive, 40);
		EXPECT_EQ(p->m_MaxRangeSqr, 90000.0f);
		EXPECT_EQ(p->m_Interval, 100);
		ASSERT_EQ(p->m_liSummonObjects.Len(), 1);
		EXPECT_EQ(p->m_liSummonObjects[0], pA->m_iObject);
	}
}

TEST_F(AIBossWorld, LassoNumbersOfEitherKindStoreAsTheirKeys)
{
	// A definition may deliver any key as an integer or a real number: each is stored
	// as its key's kind says (whole numbers for flags and values, ranges squared,
	// seconds as 16-bit tick counts).
	const fp32 NaN = std::nanf("");
	CLasso* p = MakeAction<CLasso>(35);
	p->SetParameter(CLasso::PARAM_FLAGS, 9.75f);
	EXPECT_EQ(p->m_LassoFlags, 9);
	p->SetParameter(CLasso::PARAM_OFFENSIVE, 30.9f);
	EXPECT_EQ(p->m_Offensive, 30);
	p->SetParameter(CLasso::PARAM_DEFENSIVE, -1.0e10f);
	EXPECT_EQ(p->m_Defensive, -128);
	p->SetParameter(CLasso::PARAM_OFFENSIVE, 1.0e10f);
	EXPECT_EQ(p->m_Offensive, 127);
	p->SetParameter(CLasso::PARAM_DEFENSIVE, NaN);
	EXPECT_EQ(p->m_Defensive, 0);
	p->SetParameter(CLasso::PARAM_MINRANGE, 10);
	EXPECT_EQ(p->m_MinRangeSqr, 100.0f);
	p->SetParameter(CLasso::PARAM_MAXRANGE, 100);
	EXPECT_EQ(p->m_MaxRangeSqr, 10000.0f);
	p->SetParameter(CLasso::PARAM_MAXDURATION, 2);
	EXPECT_EQ(p->m_MaxDuration, 40);
	// Longer than a 16-bit count holds: the longest count, never a wrapped one.
	p->SetParameter(CLasso::PARAM_INTERVAL, 5000);
	EXPECT_EQ(p->m_Interval, 65535);
	p->SetParameter(CLasso::PARAM_INTERVAL, -3);
	EXPECT_EQ(p->m_Interval, 0);
	// Base ids: the priority as an integer; as a real number nothing.
	p->SetParameter(CAI_Action::PARAM_PRIO, 150);
	EXPECT_EQ(p->GetPriority(), 150);
	p->SetParameter(CAI_Action::PARAM_PRIO, 90.0f);
	EXPECT_EQ(p->GetPriority(), 150);
}

TEST_F(AIBossWorld, LassoEstimateNeedsRangeSightAndAWay)
{
	struct SCase
	{
		const char* m_pWhat;
		const char* m_pFlags;
		fp32 m_Dist;
		bool m_bWall, m_bValid;
	};
	const SCase lCases[] = {
		{"within the range", "", 90.0f, false, true},
		{"beyond the range", "", 110.0f, false, false},
		{"seen", "CHECKLOS", 90.0f, false, true},
		{"behind a wall", "CHECKLOS", 90.0f, true, false},
		{"reachable", "CHECKTARGETPATH", 90.0f, false, true},
		{"no way, behind a wall", "CHECKTARGETPATH", 90.0f, true, false},
		{"behind a wall, not asked", "", 90.0f, true, true},
	};
	int Tick = 100;
	for (const SCase& c : lCases)
	{
		// The target's body stops sight lines (the AI sees it through them), and so
		// does the wall when there is one.
		S()->m_lBlockers.clear();
		if (c.m_bWall)
			S()->m_lBlockers.push_back({Own() + CVec3Dfp32(30.0f, -200.0f, -50.0f), Own() + CVec3Dfp32(40.0f, 200.0f, 300.0f), 0});
		PlaceTarget(Own() + CVec3Dfp32(c.m_Dist, 0.0f, 0.0f));
		S()->m_lBlockers.push_back({m_pTargetChar->m_PhysAbsBoundBox.m_Min, m_pTargetChar->m_PhysAbsBoundBox.m_Max,
			int(m_pTargetChar->m_iObject)});
		m_pTarget->m_SuspectedPos = m_pTargetChar->m_LinkedPos.GetRow(3);
		// A new tick: the reach and sight answers are asked afresh.
		Tick += 50;
		Step(Tick, Tick);
		CLasso* p = MakeAction<CLasso>(35, {{"OFFENSIVE", "20"}, {"MAXRANGE", "100"}, {"FLAGS", c.m_pFlags}});
		EXPECT_EQ(Estimate(p).IsValid(), c.m_bValid) << c.m_pWhat;
	}
}

TEST_F(AIBossWorld, AvoidStandsInACornerAndComesBackWithinTheSkill)
{
	// In a corner of the closed box with the target out in the room: every heading
	// away runs into a wall, so there is no avoid position and the AI stands.
	CAvoid* p = MakeAction<CAvoid>(36, {{"FLAGS", "FASTEXP"}});
	PlaceSelf(At(125, 29));
	PlaceTarget(At(120, 24));
	m_pTarget->m_SuspectedPos = At(120, 24);
	SetSkill(50);
	const int Skill = H().GetSkill();
	ASSERT_GT(Skill, 0);
	Step(100, 1);
	p->OnTakeAction();
	EXPECT_TRUE(IsNoPos(p->m_AvoidPos));
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// FASTEXP: back within the skill's ticks; without it after them.
	EXPECT_GE(p->m_ExpiryTick, 100);
	EXPECT_LE(p->m_ExpiryTick, 100 + Skill);
	CAvoid* q = MakeAction<CAvoid>(36);
	Step(101, 2);
	q->OnTakeAction();
	EXPECT_GE(q->m_ExpiryTick, 101 + Skill);
	EXPECT_LE(q->m_ExpiryTick, 101 + 2 * Skill);
}

TEST_F(AIBossWorld, SummoningAndAvoidingEndAtOnceWhenHurtOrWithoutATarget)
{
	NewObject("Pentagram1", Own() + CVec3Dfp32(0.0f, 100.0f, 0.0f));
	// Hurt within the last 10 ticks: the summoning ends before requesting anything.
	CSummon* s = MakeAction<CSummon>(34, {{"SUMMONOBJECT", "Pentagram1"}});
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	Step(100, 2);
	m_spAI->m_DeviceMelee.m_Action = -1;
	s->m_ExpiryTick = 500;
	s->OnTakeAction();
	EXPECT_EQ(s->m_ExpiryTick, 0);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, -1);
	EXPECT_TRUE(m_spAI->m_DeviceControlMode.IsAvailable());
	// Eleven ticks on (an even AI tick) it summons again.
	Step(111, 4);
	s->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 0x2000);

	// Without a target (it died) both end at once.
	m_pTargetChar->m_bAlive = false;
	H().m_iTarget = 0;
	CAvoid* a = MakeAction<CAvoid>(36);
	CSummon* t = MakeAction<CSummon>(34, {{"SUMMONOBJECT", "Pentagram1"}});
	Step(112, 5);
	for (CAI_Action* p : {static_cast<CAI_Action*>(a), static_cast<CAI_Action*>(t)})
	{
		p->m_ExpiryTick = 500;
		p->OnTakeAction();
		EXPECT_EQ(p->m_ExpiryTick, 0) << p->GetType();
	}
	EXPECT_TRUE(m_spAI->m_DeviceControlMode.IsAvailable());
}
