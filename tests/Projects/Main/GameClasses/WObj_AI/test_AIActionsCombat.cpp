// The fighting actions on the real AI core: the composed melee pieces (wait, advance,
// custom attack with its push, the estimate-only move), the leader's orders and the
// weapon actions, and the avoidance and pursuit actions with the danger map. Each test
// reads what the devices, the handlers and the world were given.
#include "AIActionsSupport.h"

#include "WObj_AI/AI_Action_Avoid.h"
#include "WObj_AI/AI_Action_CustomMelee.h"
#include "WObj_AI/AI_Action_GiveOrder.h"

#include "MMisc.h"

#include <cmath>

using namespace NAITest;

namespace
{
class AICombatWorld : public AIActionsWorld
{
public:
	CActionTestChar* m_pTargetChar = nullptr;
	CAI_AgentInfo* m_pTarget = nullptr;

	// An enemy the AI spots, _Dist units along +x.
	void AddTarget(fp32 _Dist)
	{
		m_pTarget = Known(Own() + CVec3Dfp32(_Dist, 0.0f, 0.0f), 7, 3, 0.0f, &m_pTargetChar);
	}
	void MoveTarget(fp32 _Dist)
	{
		const CVec3Dfp32 Pos = Own() + CVec3Dfp32(_Dist, 0.0f, 0.0f);
		MoveChar(m_pTargetChar, Pos);
		m_pTarget->m_SuspectedPos = Pos;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Composed melee
// ---------------------------------------------------------------------------------
TEST_F(AICombatWorld, WaitAngleLimitsAndAdvanceWithoutRange)
{
	AddTarget(-60.0f); // behind the AI
	auto* pAny = Make<CAI_Action_CustomMeleeWait>({{"ANGLE", "200"}});
	EXPECT_EQ(pAny->m_AngleCos, -1.0f);
	EXPECT_TRUE(pAny->IsValid());
	// Not facing it: values 0 and 1 are 50 and 10.
	EXPECT_EQ(Values(Estimate(pAny)), (std::vector<int> {50, 10, 0, 0, 0, 0, 0}));
	auto* pAhead = Make<CAI_Action_CustomMeleeWait>({{"ANGLE", "-30"}});
	EXPECT_EQ(pAhead->m_AngleCos, 1.0f); // 0 degrees
	EXPECT_FALSE(pAhead->IsValid());
	MoveTarget(60.0f);
	EXPECT_TRUE(pAhead->IsValid());
	EXPECT_EQ(Values(Estimate(pAhead)), (std::vector<int> {5, 5, 0, 0, 0, 0, 0}));

	// Without MAXRANGE the advance estimates (10, -20) at any distance.
	auto* pAdvance = Make<CAI_Action_CustomMeleeAdvance>();
	for (fp32 Dist : {40.0f, 300.0f, 800.0f})
	{
		MoveTarget(Dist);
		EXPECT_EQ(Values(Estimate(pAdvance)), (std::vector<int> {10, -20, 0, 0, 0, 0, 0})) << Dist;
	}
	// With one, by the squared distance: below a sixteenth, a quarter, beyond.
	auto* pRanged = Make<CAI_Action_CustomMeleeAdvance>({{"MAXRANGE", "400"}});
	const std::pair<fp32, int> lCases[] = {{90.0f, 10}, {150.0f, 20}, {250.0f, 50}};
	for (const auto& c : lCases)
	{
		MoveTarget(c.first);
		EXPECT_EQ(Estimate(pRanged).Get(0), c.second) << c.first;
	}
	MoveTarget(401.0f);
	EXPECT_FALSE(Estimate(pRanged).IsValid());
}

TEST_F(AICombatWorld, CustomAttackClosenessIdsAndDevices)
{
	AddTarget(50.0f);
	const std::vector<std::pair<const char*, const char*>> lKeys = {{"MINRANGE", "100"}, {"MAXRANGE", "300"},
		{"OFFENSIVE", "80"}, {"DEFENSIVE", "40"}};
	auto* pPlain = Make<CAI_Action_CustomAttack>(lKeys);
	EXPECT_FALSE(pPlain->IsValid()); // closer than MINRANGE
	std::vector<std::pair<const char*, const char*>> lClose = lKeys;
	lClose.push_back({"FLAGS", "CLOSEEST"});
	auto* pClose = Make<CAI_Action_CustomAttack>(lClose);
	// f = 1 - (d^2 - 100^2) / (300^2 - 100^2), 1 at or inside the minimum.
	const std::pair<fp32, std::vector<int>> lCases[] = {
		{50.0f, {80, 40}}, {200.0f, {50, 25}}, {300.0f, {0, 0}}};
	for (const auto& c : lCases)
	{
		MoveTarget(c.first);
		const CAI_ActionEstimate e = Estimate(pClose);
		EXPECT_TRUE(e.IsValid()) << c.first;
		EXPECT_EQ(e.Get(0), c.second[0]) << c.first;
		EXPECT_EQ(e.Get(1), c.second[1]) << c.first;
	}

	auto* pIds = Make<CAI_Action_CustomAttack>({{"ATTACKID", "2"}, {"ATTACKID", "4"}});
	EXPECT_EQ(pIds->m_AttackID, 6);

	// Device words: the melee bits 8 to 1024 with parameter 0, the custom attack with
	// its id.
	MoveTarget(40.0f);
	const std::pair<const char*, int> lDevices[] = {{"MOVE_FWD", 8}, {"MOVE_BWD", 16}, {"MOVE_LEFT", 32},
		{"MOVE_RIGHT", 64}, {"ATTACK_FAST", 128}, {"ATTACK_HEAVY", 256}, {"ATTACK_MEDIUM", 512},
		{"ATTACK_SHIELD", 1024}};
	for (const auto& d : lDevices)
	{
		RefreshDevices(m_spAI);
		auto* p = Make<CAI_Action_CustomAttack>({{"DEVICE", d.first}});
		EXPECT_EQ(p->GetDeviceMask(), CAI_Action::DEVICE_MELEE);
		p->OnTakeAction();
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, d.second) << d.first;
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, 0) << d.first;
	}
	RefreshDevices(m_spAI);
	auto* pCustom = Make<CAI_Action_CustomAttack>({{"DEVICE", "attack_custom"}, {"ATTACKID", "5"}});
	pCustom->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 0x8000);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, 5);
	// A choice beyond the words uses no melee device.
	RefreshDevices(m_spAI);
	auto* pNone = Make<CAI_Action_CustomAttack>({{"DEVICE", "9"}, {"FLAGS", "STATIONARY"}});
	EXPECT_EQ(pNone->GetDeviceMask(), CAI_Action::DEVICE_ITEM);
	pNone->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceMelee.IsAvailable());
}

TEST_F(AICombatWorld, PushHappensInTheStartTickOnly)
{
	AddTarget(40.0f);
	auto* p = Make<CAI_Action_CustomAttack>({{"PUSHFORCE", "100"}, {"PUSHDELAY", "0"}});
	EXPECT_EQ(p->OnStart(), 100);
	p->OnTakeAction();
	// (40, 0, 50) normalised times 100.
	const fp32 Len = std::sqrt(40.0f * 40.0f + 50.0f * 50.0f);
	const CVec3Dfp32 v = S()->Object_GetVelocity(m_pTargetChar->m_iObject);
	EXPECT_NEAR(v.x, 100.0f * 40.0f / Len, 1e-3f);
	EXPECT_NEAR(v.y, 0.0f, 1e-3f);
	EXPECT_NEAR(v.z, 100.0f * 50.0f / Len, 1e-3f);
	ASSERT_EQ(m_pTargetChar->m_lTexts.size(), 1u);
	EXPECT_EQ(m_pTargetChar->m_lTexts[0].first, 0x1026);
	EXPECT_EQ(m_pTargetChar->m_lTexts[0].second, "DummyStates.Action_ShoveBwd");
	// A later tick of the same run does not push again.
	NextTick();
	p->OnTakeAction();
	EXPECT_EQ(m_pTargetChar->m_lTexts.size(), 1u);
	EXPECT_NEAR(S()->Object_GetVelocity(m_pTargetChar->m_iObject).x, v.x, 1e-3f);
}

TEST_F(AICombatWorld, CustomMeleeMoveNeedsAHostileAndNeverMoves)
{
	auto* p = Make<CAI_Action_CustomMeleeMove>(
		{{"MAXRANGE", "300"}, {"BEGINOPTRANGE", "100"}, {"ENDOPTRANGE", "200"}, {"FLANKTURN", "3"}});
	EXPECT_EQ(p->m_FlankTurn, 1.0f); // clamped
	EXPECT_FALSE(p->IsValid());
	EXPECT_FALSE(Estimate(p).IsValid());
	CActionTestChar* pHostile = nullptr;
	Known(Own() + CVec3Dfp32(50.0f, 0.0f, 0.0f), 4, 3, 0.0f, &pHostile);
	H().ReportEvent(CAI_ActionHandler::EVENT_SPOT_HOSTILE);
	// Inside the optimal range's begin: half; beyond its end: full.
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {50, 50, 0, 0, -10, 10, 0}));
	MoveChar(pHostile, Own() + CVec3Dfp32(250.0f, 0.0f, 0.0f));
	H().m_NextReachTick = 0;
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {100, 100, 0, 0, -20, 20, 0}));
	p->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(p->GetDeviceMask(), CAI_Action::DEVICE_MOVE);
}

// ---------------------------------------------------------------------------------
// Orders
// ---------------------------------------------------------------------------------
namespace
{
class AIOrderWorld : public AICombatWorld
{
public:
	std::vector<CActionTestChar*> m_lpGrunts;
	std::vector<spCAI_Core> m_lspGruntAIs;
	spCAI_Core m_spTargetAI;

	// The target 40 units ahead with an AI of its own, and _n grunts fighting it, each
	// with an AI and known to the target's AI, at the given headings round it.
	void SetUpGrunts(const std::vector<fp32>& _lHeadings, bool _bWithAI = true)
	{
		AddTarget(40.0f);
		m_spTargetAI = new CAI_Core;
		m_spTargetAI->Init(m_pTargetChar, S());
		MakeValid(m_spTargetAI);
		m_pTargetChar->m_pOwnAI = m_spTargetAI;
		const CVec3Dfp32 Centre = m_pTargetChar->m_LinkedPos.GetRow(3);
		for (fp32 h : _lHeadings)
		{
			CActionTestChar* p = new CActionTestChar;
			p->m_GUID = S()->m_NextGUID++;
			S()->Add(p);
			const fp32 a = 2.0f * fp32(M_PI) * h;
			p->Place(Centre + CVec3Dfp32(100.0f * std::cos(a), -100.0f * std::sin(a), 0.0f), 0.0f);
			if (_bWithAI)
			{
				spCAI_Core spAI = new CAI_Core;
				spAI->Init(p, S());
				MakeValid(spAI);
				p->m_pOwnAI = spAI;
				m_lspGruntAIs.push_back(spAI);
			}
			CAI_AgentInfo* pKnown = m_spTargetAI->m_KB.AddAgent(p->m_iObject, 0, 3, 0, 7);
			ASSERT_TRUE(pKnown);
			pKnown->m_Evaluated &= uint16(~CAI_AgentInfo::HEADING_EVALUATED); // its bearing from where it stands
			m_pTargetChar->m_liOpponents.push_back(p->m_iObject);
			m_lpGrunts.push_back(p);
		}
		m_pTargetChar->m_liOpponents.push_back(m_pChar->m_iObject); // the leader itself
	}
	void TearDown() override
	{
		m_lspGruntAIs.clear();
		m_spTargetAI = nullptr;
		AICombatWorld::TearDown();
	}
};
} // namespace

TEST_F(AIOrderWorld, FrequencyAndGruntCount)
{
	SetUpGrunts({0.25f, 0.5f});
	auto* pHalf = Make<CAI_Action_GiveOrder>({{"FREQUENCY", "1"}});
	auto* pAlways = Make<CAI_Action_GiveOrder>({{"FREQUENCY", "2"}});
	EXPECT_EQ(pHalf->m_Frequency, 0.5f);
	MRTC_SRand(1234);
	int nHalf = 0, nAlways = 0;
	for (int i = 0; i < 400; i++)
	{
		nHalf += Estimate(pHalf).IsValid() ? 1 : 0;
		nAlways += Estimate(pAlways).IsValid() ? 1 : 0;
	}
	EXPECT_EQ(nAlways, 400);
	EXPECT_GT(nHalf, 160);
	EXPECT_LT(nHalf, 240);
	const CAI_ActionEstimate e = Estimate(pAlways);
	EXPECT_EQ(Values(e), (std::vector<int> {0, 0, 0, 100, 0, 0, 100}));
	EXPECT_EQ(pAlways->m_liGrunts.Len(), 2); // the leader is no grunt of its own

	auto* pThree = Make<CAI_Action_GiveOrder>({{"FREQUENCY", "2"}, {"MINGRUNTS", "3"}});
	EXPECT_FALSE(Estimate(pThree).IsValid());
	auto* pTwo = Make<CAI_Action_GiveOrder>({{"FREQUENCY", "2"}, {"MINGRUNTS", "2"}});
	EXPECT_TRUE(Estimate(pTwo).IsValid());
	// Out of melee range nothing is ordered.
	MoveTarget(600.0f);
	EXPECT_FALSE(Estimate(pTwo).IsValid());
}

TEST_F(AIOrderWorld, SpreadTestOnlyWhenAsked)
{
	// Four grunts, two of them 0.1 turns apart as the target sees them.
	SetUpGrunts({0.0f, 0.1f, 0.5f, 0.75f});
	auto* pPlain = Make<CAI_Action_GiveOrder>({{"FREQUENCY", "2"}, {"GROUPTHRESHOLD", "1"}});
	std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_TRUE(Estimate(pPlain).IsValid()); });
	for (const std::string& l : lLines)
		EXPECT_EQ(l.find("Grouping"), std::string::npos) << l;
	auto* pSurrounded =
		Make<CAI_Action_GiveOrder>({{"FREQUENCY", "2"}, {"GROUPTHRESHOLD", "1"}, {"FLAGS", "SURROUNDED"}});
	bool bValid = true;
	lLines = ConsoleOf([&] { bValid = Estimate(pSurrounded).IsValid(); });
	EXPECT_FALSE(bValid);
	ASSERT_EQ(lLines.size(), 1u);
	EXPECT_EQ(lLines[0].rfind("Grouping: 36.", 0), 0u) << lLines[0];
	// A threshold of 0.3 turns over four grunts allows 27 degrees.
	auto* pLoose =
		Make<CAI_Action_GiveOrder>({{"FREQUENCY", "2"}, {"GROUPTHRESHOLD", "0.3"}, {"FLAGS", "SURROUNDED"}});
	EXPECT_TRUE(Estimate(pLoose).IsValid());
	// Bunched grunts are what a threshold below 1 without SURROUNDED waits for.
	auto* pBunched = Make<CAI_Action_GiveOrder>({{"FREQUENCY", "2"}, {"GROUPTHRESHOLD", "0.3"}});
	EXPECT_FALSE(Estimate(pBunched).IsValid());

	// PATIENCETIME 1: for 20 ticks from when the order became possible it is given
	// without the spread test, then only with it.
	auto* pPatient = Make<CAI_Action_GiveOrder>(
		{{"FREQUENCY", "2"}, {"GROUPTHRESHOLD", "1"}, {"FLAGS", "SURROUNDED"}, {"PATIENCETIME", "1"}});
	EXPECT_EQ(pPatient->m_Patience, 20);
	for (int t = 100; t < 120; t++)
	{
		EXPECT_TRUE(Estimate(pPatient).IsValid()) << t;
		NextTick();
	}
	EXPECT_EQ(pPatient->m_ValidSinceTick, 100);
	EXPECT_FALSE(Estimate(pPatient).IsValid());
}

TEST_F(AIOrderWorld, GesturesAndOneOrderPerRun)
{
	SetUpGrunts({0.25f, 0.5f, 0.75f});
	// A fourth grunt without an AI gets nothing.
	CActionTestChar* pBare = new CActionTestChar;
	pBare->m_GUID = S()->m_NextGUID++;
	S()->Add(pBare);
	m_pTargetChar->m_liOpponents.push_back(pBare->m_iObject);

	const std::pair<const char*, int> lGestures[] = {{"CHARGE", 16}, {"FLANK", 15}, {"CHARGE+FLANK", 0}, {"PASSIVE", 0}};
	for (const auto& g : lGestures)
	{
		RefreshDevices(m_spAI);
		auto* p = Make<CAI_Action_GiveOrder>({{"OBJECTIVE", g.first}});
		p->OnTakeAction();
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 65536) << g.first;
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, g.second) << g.first;
		EXPECT_EQ(p->m_ExpiryTick, -1) << g.first;
	}

	auto* p = Make<CAI_Action_GiveOrder>({{"OBJECTIVE", "CHARGE"}, {"DURATION", "5"}, {"FLAGS", "EXCLUDEINITIATIVE"}});
	m_spTargetAI->m_iInitiativeHolder = m_lpGrunts[1]->m_iObject;
	RefreshDevices(m_spAI);
	p->OnStart();
	p->OnTakeAction(); // the gesture
	EXPECT_EQ(m_lspGruntAIs[0]->m_Actions.m_PendingObjective.m_Objective, 0);
	m_pChar->m_StateFlags = 0x40000000; // the gesture's state is there
	NextTick();
	p->OnTakeAction();
	EXPECT_EQ(H().GetLastOrderTick(), 101);
	EXPECT_EQ(p->m_ExpiryTick, 131);
	for (size_t i = 0; i < m_lspGruntAIs.size(); i++)
	{
		const CAI_ActionHandler& G = m_lspGruntAIs[i]->m_Actions;
		if (i == 1)
		{
			EXPECT_EQ(G.m_PendingObjective.m_Objective, 0) << "the initiative holder";
			continue;
		}
		EXPECT_EQ(G.m_PendingObjective.m_Objective, CAI_Action::OBJECTIVE_CHARGE) << i;
		EXPECT_EQ(G.m_PendingObjective.m_ExpiryTick, 201) << i;
		EXPECT_EQ(G.m_PendingObjectiveTick, 111) << i;
	}
	// Once per run: a later tick orders nothing.
	m_lspGruntAIs[0]->m_Actions.m_PendingObjective = CAI_Objective();
	NextTick();
	p->OnTakeAction();
	EXPECT_EQ(m_lspGruntAIs[0]->m_Actions.m_PendingObjective.m_Objective, 0);
	EXPECT_EQ(p->m_ExpiryTick, 131);
	// A new run orders again.
	p->OnStop();
	NextTick();
	p->OnTakeAction();
	EXPECT_EQ(m_lspGruntAIs[0]->m_Actions.m_PendingObjective.m_Objective, CAI_Action::OBJECTIVE_CHARGE);
}

// ---------------------------------------------------------------------------------
// Weapons
// ---------------------------------------------------------------------------------
TEST_F(AICombatWorld, WeaponAimAndBow)
{
	auto* pCapped = Make<CAI_Action_WeaponAim>({{"MAXAIM", "150"}});
	EXPECT_EQ(pCapped->m_MaxAim, 100);
	AddTarget(200.0f);
	CTestActionWeapon* pWeapon = Arm(CAI_Weapon::TYPE_RANGED);
	auto* pAim = Make<CAI_Action_WeaponAim>();
	m_spAI->m_iSkill = 0;
	EXPECT_EQ(Values(Estimate(pAim)), (std::vector<int> {100, 0, 0, 0, 0, 0, 0}));
	pWeapon->m_Aim = 70;
	m_spAI->m_iSkill = 50;
	const CAI_ActionEstimate e = Estimate(pAim);
	EXPECT_TRUE(e.IsValid());
	EXPECT_EQ(e.Get(0), 0);
	pAim->OnTakeAction();
	EXPECT_EQ(pWeapon->m_nAims, 1);
	EXPECT_EQ(Estimate(Make<CAI_Action_WeaponAttackRanged>()).Get(0), 50);
	EXPECT_EQ(Estimate(Make<CAI_Action_WeaponAttackCone>()).Get(0), 50);
	EXPECT_EQ(Values(Estimate(Make<CAI_Action_WeaponWield>())), (std::vector<int> {10, 0, 0, 0, 0, 0, 15}));

	// A sword is no bow.
	Arm(CAI_Weapon::TYPE_MELEE);
	auto* pBow = Make<CAI_Action_WeaponAttackBow>();
	EXPECT_FALSE(pBow->IsValid());
	EXPECT_FALSE(Estimate(pBow).IsValid());
	CTestActionWeapon* pBowWeapon = Arm(CAI_Weapon::TYPE_RANGED_BOW);
	EXPECT_EQ(Estimate(pBow).Get(0), 42); // the weapon's own
	// The target 200 units away at heading 0.25 turns (toward -y).
	MoveChar(m_pTargetChar, Own() + CVec3Dfp32(0.0f, -200.0f, 0.0f));
	pBow->OnTakeAction();
	EXPECT_EQ(pBowWeapon->m_nUses, 1);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 128);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Param, 0);
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.z, 0.25f / 5.0f, 1e-4f); // speed 5
	EXPECT_EQ(m_spAI->m_DeviceLook.m_Change.y, 0.0f);                // no pitch
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(pBow->m_ExpiryTick, 140);
}

// ---------------------------------------------------------------------------------
// Avoidance and pursuit
// ---------------------------------------------------------------------------------
TEST_F(AICombatWorld, AvoidStaysValidForItsDelayOnce)
{
	AddTarget(200.0f);
	auto* p = Make<CAI_Action_Avoid>({{"RANGE", "300"}, {"DELAY", "1"}});
	EXPECT_EQ(p->m_Delay, 20);
	EXPECT_TRUE(p->IsValid());
	MoveTarget(400.0f);
	for (int t = 0; t < 20; t++)
	{
		EXPECT_TRUE(p->IsValid()) << t;
		NextTick();
	}
	for (int t = 0; t < 5; t++)
	{
		EXPECT_FALSE(p->IsValid()) << t;
		NextTick();
	}
	MoveTarget(250.0f);
	EXPECT_TRUE(p->IsValid());
	// Once back inside, a new leave gives a new delay.
	MoveTarget(400.0f);
	EXPECT_TRUE(p->IsValid());

	// Health below a quarter changes values 1 and 4.
	MoveTarget(100.0f);
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {-75, 75, 10, 0, -10, 0, 0}));
	m_pChar->m_Health = 20;
	EXPECT_EQ(Values(Estimate(p)), (std::vector<int> {-75, 100, 10, 0, 0, 0, 0}));
}

TEST_F(AICombatWorld, AvoidWithNobodyCrouchesAndSearchesEveryTwentiethTick)
{
	auto* p = Make<CAI_Action_Avoid>();
	m_spAI->m_iAITick = 20;
	p->OnTakeAction();
	EXPECT_TRUE(IsNoPos(p->m_AvoidPos));
	EXPECT_EQ(m_spAI->m_DeviceStance.m_Stance, -1);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable()); // the idle's zero move
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// A friend appears: found only at the next 20th tick.
	Known(At(40, 20), 1, 3);
	for (int t = 21; t < 40; t++)
	{
		NextTick();
		p->OnTakeAction();
		EXPECT_TRUE(IsNoPos(p->m_AvoidPos)) << t;
	}
	NextTick();
	EXPECT_EQ(m_spAI->m_iAITick, 40);
	p->OnTakeAction();
	ASSERT_FALSE(IsNoPos(p->m_AvoidPos));
	EXPECT_LT(CAI_Core::Distance2D(p->m_AvoidPos, At(40, 20)), 16.0f);
}

TEST_F(AICombatWorld, DangerMapOfOneThreat)
{
	// The weight by distance, worked out by halving the squared distance to 2304.
	const std::pair<fp32, int> lWeights[] = {
		{48.0f, 16}, {49.0f, 15}, {100.0f, 13}, {200.0f, 11}, {1000.0f, 7}, {8690.0f, 1}, {8691.0f, 0}};
	for (const auto& w : lWeights)
		EXPECT_EQ(CAI_Action_Avoid::ThreatWeight(w.first * w.first), w.second) << w.first;

	auto* p = Make<CAI_Action_Avoid>();
	CActionTestChar* pThreat = nullptr;
	Known(Own() + CVec3Dfp32(100.0f, 0.0f, 0.0f), 7, 3, 0.0f, &pThreat);
	TList_Vector<CWObject_Interface_AI*> lpThreats;
	lpThreats.Add(pThreat);
	int lScores[16];
	ASSERT_TRUE(p->BuildDangerMap(lpThreats, lScores));
	// Weight 13, tripled because the AI sees it: 78 in its sector, 39 beside it, and the
	// clear sectors 1 - k by their distance k from the nearest danger.
	const int lExpected[16] = {78, 39, 0, -1, -2, -3, -4, -5, -6, -5, -4, -3, -2, -1, 0, 39};
	for (int s = 0; s < 16; s++)
		EXPECT_EQ(lScores[s], lExpected[s]) << s;
	// Sector 8 wins: a free spot about 200 units the other way (the free-spot search
	// draws random offsets, so a search may find nothing).
	CVec3Dfp32 Pos = NOPOS;
	for (int i = 0; i < 20 && IsNoPos(Pos); i++)
		Pos = p->FindAvoidPosition();
	ASSERT_FALSE(IsNoPos(Pos));
	EXPECT_LT(Pos.x, Own().x - 100.0f);
}

TEST_F(AICombatWorld, ThreatsTooFarAwayCountAsNone)
{
	// Every threat beyond the map's reach: the search ends as without threats.
	auto* p = Make<CAI_Action_Avoid>();
	Known(Own() + CVec3Dfp32(9000.0f, 0.0f, 0.0f), 7, 3);
	Known(Own() + CVec3Dfp32(0.0f, 9500.0f, 0.0f), 7, 3);
	EXPECT_TRUE(IsNoPos(p->FindAvoidPosition()));
	Known(At(20, 40), 1, 3); // a friend
	const CVec3Dfp32 Pos = p->FindAvoidPosition();
	ASSERT_FALSE(IsNoPos(Pos));
	EXPECT_LT(CAI_Core::Distance2D(Pos, At(20, 40)), 16.0f);
}

TEST_F(AICombatWorld, EvadeRangeAndPursueExpiry)
{
	AddTarget(50.0f);
	auto* pEvade = Make<CAI_Action_Evade>({{"MINRANGE", "100"}});
	EXPECT_EQ(pEvade->m_MinRangeSqr, 10000.0f);
	// A threatening target: in its attack state, aware of the AI and hurting it.
	m_pTargetChar->m_StateFlags = 0x400;
	m_pTarget->m_AwarenessOfMe = 3;
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	EXPECT_FALSE(pEvade->IsValid()); // closer than 100 units
	MoveTarget(150.0f);
	EXPECT_TRUE(pEvade->IsValid());
	EXPECT_EQ(Values(Estimate(pEvade)), (std::vector<int> {-10, 50, 0, 0, -5, 0, 0}));
	// Without any threat there is nothing to evade.
	auto* pCalm = Make<CAI_Action_Evade>();
	m_pTargetChar->m_StateFlags = 0;
	m_pTarget->m_Evaluated &= uint16(~((1 << CAI_AgentInfo::NUMQUESTIONS) - 1)); // asked afresh
	EXPECT_FALSE(pCalm->IsValid());

	m_pTargetChar->m_StateFlags = 0;
	auto* pPursue = Make<CAI_Action_Pursue>();
	MoveTarget(200.0f);
	pPursue->OnStart();
	m_spAI->m_PathFollowTick = 0;
	pPursue->OnTakeAction();
	EXPECT_EQ(pPursue->m_ExpiryTick, -1);
	EXPECT_EQ(m_spAI->m_PathFollowTick, S()->GetGameTick() + 1) << "a pursuit tells the path following it was asked";
	MoveTarget(150.0f);
	H().m_NextReachTick = 0;
	NextTick();
	pPursue->OnTakeAction();
	EXPECT_EQ(pPursue->m_ExpiryTick, 0);
	RefreshDevices(m_spAI);
	CTestActionWeapon* pWeapon = Arm(CAI_Weapon::TYPE_RANGED);
	EXPECT_EQ(Values(Estimate(pPursue)), (std::vector<int> {10, -20, 30, 0, -10, 0, 5}));
	pWeapon->m_bInRange = false;
	auto* pEvasive = Make<CAI_Action_Pursue>({{"FLAGS", "EVADE"}});
	EXPECT_EQ(Values(Estimate(pEvasive)), (std::vector<int> {60, -10, 30, 0, -10, 0, 5}));
	m_spAI->m_PathFollowTick = 0;
	pEvasive->OnTakeAction();
	EXPECT_EQ(m_spAI->m_PathFollowTick, 0) << "an evasive pursuit leaves it";

	// KEEPDISTANCE: its keys are kept, its estimate is fixed and it moves nothing.
	auto* pKeep = Make<CAI_Action_KeepDistance>({{"POS", "1,2,3"}, {"DISTANCE", "10"}, {"PRIO", "COMBAT"}});
	EXPECT_EQ(pKeep->m_Pos, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(pKeep->m_DistanceSqr, 100.0f);
	EXPECT_EQ(pKeep->GetPriority(), 200);
	RefreshDevices(m_spAI);
	EXPECT_EQ(Values(Estimate(pKeep)), (std::vector<int> {0, 10, -10, 100, 20, 0, -20}));
	pKeep->OnTakeAction();
	EXPECT_TRUE(m_spAI->m_DeviceMove.IsAvailable());
}
