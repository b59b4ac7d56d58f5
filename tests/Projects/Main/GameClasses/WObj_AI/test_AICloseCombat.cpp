// The core's close-combat cycles tick by tick: the melee strike, back-off and pause
// phases and their timers, the ranged shoot and wait timers, the shield fight, the
// fight in place, holding the distance with taunts and guards, and dodging out of a
// line of fire or a swing with and without a goal.
#include "AIMeleeSupport.h"
#include "AIWeaponSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
// A core that records what it is asked to do: the path moves (not carried out), the
// direct moves with their speeds, the weapon uses, idles, ranged attacks and the
// points it faces.
class CCombatCore : public CAI_Core
{
public:
	std::vector<CVec3Dfp32> m_lMoves;
	std::vector<std::pair<CVec3Dfp32, fp32>> m_lMoveTos;
	std::vector<CVec3Dfp32> m_lFaced;
	int m_nWeaponUses = 0;
	int m_nIdles = 0;
	int m_nRangedAttacks = 0;
	bool OnMove(const CVec3Dfp32& _Dest, fp32, bool) override
	{
		m_lMoves.push_back(_Dest);
		return true;
	}
	void MoveTo(const CVec3Dfp32& _Pos, fp32 _Speed, int _Mode) override
	{
		m_lMoveTos.emplace_back(_Pos, _Speed);
		CAI_Core::MoveTo(_Pos, _Speed, _Mode);
	}
	void OnUseWeapon(CAI_AgentInfo*) override { m_nWeaponUses++; }
	void OnIdle() override
	{
		m_nIdles++;
		CAI_Core::OnIdle();
	}
	bool OnAttackRanged(CAI_AgentInfo*) override
	{
		m_nRangedAttacks++;
		return true;
	}
	void OnStub27(const CVec3Dfp32* _pPos) override
	{
		if (_pPos)
			m_lFaced.push_back(*_pPos);
	}
	void Forget()
	{
		m_lMoves.clear();
		m_lMoveTos.clear();
		m_lFaced.clear();
		m_nWeaponUses = m_nIdles = m_nRangedAttacks = 0;
	}
};

// A personality whose weapon check answers as the test says.
class CTestPersonality : public CAI_Personality
{
public:
	bool m_bAttack = false;
	explicit CTestPersonality(CAI_Core* _pAI) : CAI_Personality(_pAI) { m_PersonalityCode = NORMAL; }
	bool ShouldAttack(CAI_Weapon*, CAI_AgentInfo* _pAgent) override { return m_bAttack && _pAgent; }
};

void FixAnswer(CAI_AgentInfo* _pInfo, int _Bit, bool _bAnswer)
{
	_pInfo->m_Evaluated |= uint16(_Bit);
	if (_bAnswer)
		_pInfo->m_Cached |= uint16(_Bit);
	else
		_pInfo->m_Cached &= uint16(~_Bit);
}

CVec3Dfp32 MoveRequestOf(CAI_Core* _pAI)
{
	int Flags = 0;
	CVec3Dfp32 v(1.0f, 1.0f, 1.0f);
	_pAI->m_DeviceMove.GetControl(&Flags, &v);
	return v;
}

fp32 FlatLength(const CVec3Dfp32& _v)
{
	return fp32(std::sqrt(_v.x * _v.x + _v.y * _v.y));
}

// Without navigation: no dodge or back-off point is ever found.
class AICloseCombat : public AIArmedWorld
{
public:
	CCombatCore* m_pCore = nullptr;
	CTestPersonality* m_pPers = nullptr;
	void SetUp() override
	{
		AIArmedWorld::SetUp();
		m_pCore = new CCombatCore;
		m_spAI = m_pCore;
		m_spAI->Init(m_pMe, S());
		m_pPers = new CTestPersonality(m_spAI);
		m_spAI->m_spPersonality = m_pPers;
		MakeValid(m_spAI);
		m_pMe->m_pOwnAI = m_spAI;
		m_spAI->m_iAITick = 3;
		m_spAI->m_iSkill = 100;
		m_spAI->m_iReasoning = 100;
		KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, true);
		RefreshDevices(m_spAI);
	}
	void Tick()
	{
		RefreshDevices(m_spAI);
		m_pCore->Forget();
	}
	void GiveShield()
	{
		m_pMe->AddItem("SHIELD", 50);
		I().SelectFirstValidItem();
		ASSERT_EQ(I().GetItem()->GetType(), int(CAI_Item::TYPE_SHIELD));
	}
	CVec3Dfp32 MoveRequest() { return MoveRequestOf(m_spAI); }
};

// On the navigation grid, where dodge and back-off points are found.
class AICloseCombatNav : public AIMeleeWorld
{
public:
	CCombatCore* m_pCore = nullptr;
	CTestPersonality* m_pPers = nullptr;
	void SetUp() override
	{
		AIMeleeWorld::SetUp();
		m_pCore = new CCombatCore;
		m_spAI = m_pCore;
		m_spAI->Init(m_pSelf, S());
		m_pPers = new CTestPersonality(m_spAI);
		m_spAI->m_spPersonality = m_pPers;
		MakeValid(m_spAI);
		m_pSelf->m_pOwnAI = m_spAI;
		m_spAI->m_fEvadeSpeed = 77.0f;
		m_pTarget = m_spAI->m_KB.AddAgent(m_pTargetChar->m_iObject, 0, 3, 0, 7);
		ASSERT_TRUE(m_pTarget);
		m_pTarget->m_Relation = 7;
		m_pTarget->m_SuspectedPos = m_pTargetChar->m_LinkedPos.GetRow(3);
		RefreshDevices(m_spAI);
	}
	void Tick()
	{
		RefreshDevices(m_spAI);
		m_pCore->Forget();
	}
	// The target placed _Offset from the AI, known where it stands, with its questions
	// (swinging, aiming, attacking, targeting the AI) answered.
	void Threat(const CVec3Dfp32& _Offset, bool _bSwinging, bool _bAiming, bool _bTargeting)
	{
		const CVec3Dfp32 Pos = m_pSelf->m_LinkedPos.GetRow(3) + _Offset;
		PlaceTarget(Pos);
		m_pTarget->m_SuspectedPos = Pos;
		m_pTarget->m_Evaluated = 0;
		m_pTarget->m_Cached = 0;
		FixAnswer(m_pTarget, CAI_AgentInfo::ISSWINGINGATME, _bSwinging);
		FixAnswer(m_pTarget, CAI_AgentInfo::ISAIMINGATME, _bAiming);
		FixAnswer(m_pTarget, CAI_AgentInfo::ISATTACKING, false);
		FixAnswer(m_pTarget, CAI_AgentInfo::ISTARGETINGME, _bTargeting);
		m_spAI->m_KB.m_EvaluatedBits = 0;
	}
	CVec3Dfp32 Me() { return m_pSelf->m_LinkedPos.GetRow(3); }
};
} // namespace

TEST_F(AICloseCombat, TheCoreHasNoAttackPositionAndItsSpareHookDoesNothing)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	EXPECT_TRUE(IsNoPos(m_spAI->FindAttackPosition(Info(pAgent))));
	EXPECT_TRUE(IsNoPos(m_spAI->FindAttackPosition(nullptr)));
	EXPECT_TRUE(IsNoPos(m_spAI->FindAttackPositionFrom(Info(pAgent), CVec3Dfp32(10.0f, 0.0f, 0.0f))));
	EXPECT_FALSE(m_spAI->OnStub41(Info(pAgent)));
	EXPECT_FALSE(m_spAI->OnStub41(nullptr));
	EXPECT_TRUE(m_spAI->m_DeviceMove.IsAvailable());
}

TEST_F(AICloseCombat, MeleeStrikesOnlyCloseAndClosesInAtTheRightSpeed)
{
	// (distance, the personality attacks) -> strike phase started, how the AI moves.
	const struct
	{
		fp32 m_Distance;
		bool m_bAttack;
		bool m_bStrikes;
		fp32 m_Speed; // 0: stands
	} lCases[] = {
		{30.0f, true, true, 0.0f},   // within 36: stands and strikes
		{40.0f, true, true, 0.5f},   // within 48: strikes while closing in slowly
		{60.0f, true, false, 1.0f},  // beyond 48: the weapon is used but no strike phase
		{30.0f, false, false, 0.0f}, // no attack: stands
		{45.0f, false, false, 0.5f},
		{200.0f, false, false, 1.0f},
	};
	for (const auto& c : lCases)
	{
		CTestArmedChar* pAgent = Enemy(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		Tick();
		m_spAI->m_iFightPhase = 0;
		m_spAI->m_iFightTicks = 0;
		m_spAI->m_FightPos = NOPOS;
		m_pMe->m_Attribute2 = 10;
		m_pPers->m_bAttack = c.m_bAttack;
		EXPECT_TRUE(m_spAI->OnFightMelee(Info(pAgent)));
		EXPECT_EQ(m_pCore->m_nWeaponUses, c.m_bAttack ? 1 : 0) << c.m_Distance;
		EXPECT_EQ(m_spAI->m_iFightPhase, c.m_bStrikes ? 1 : 0) << c.m_Distance;
		if (c.m_bStrikes)
		{
			// 0..20 plus half of attribute 2, one tick of it already spent.
			EXPECT_GE(m_spAI->m_iFightTicks, 4) << c.m_Distance;
			EXPECT_LE(m_spAI->m_iFightTicks, 24) << c.m_Distance;
		}
		if (c.m_Speed == 0.0f)
		{
			EXPECT_TRUE(m_pCore->m_lMoveTos.empty()) << c.m_Distance;
			EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f)) << c.m_Distance;
		}
		else
		{
			// Without navigation there is no path position: straight at the agent.
			ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u) << c.m_Distance;
			EXPECT_EQ(m_pCore->m_lMoveTos[0].first, CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
			EXPECT_FLOAT_EQ(m_pCore->m_lMoveTos[0].second, c.m_Speed) << c.m_Distance;
		}
		// Every enemy but this one out of the way for the next case.
		Info(pAgent)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		pAgent->Place(CVec3Dfp32(0.0f, -40000.0f, 0.0f), 0.5f);
	}
}

TEST_F(AICloseCombat, AStrikeEndsInAPauseThatEnds)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	m_pMe->m_Attribute2 = 10;
	m_pPers->m_bAttack = true;
	m_spAI->OnFightMelee(Info(pAgent));
	ASSERT_EQ(m_spAI->m_iFightPhase, 1);
	const int Strike = m_spAI->m_iFightTicks;
	// A second accepted attack during the strike does not start its timer again.
	Tick();
	m_spAI->OnFightMelee(Info(pAgent));
	EXPECT_EQ(m_pCore->m_nWeaponUses, 1);
	EXPECT_EQ(m_spAI->m_iFightTicks, Strike - 1);

	// The strike runs out; with no back-off point (no navigation) the pause follows.
	m_pPers->m_bAttack = false;
	int n = 0;
	while (m_spAI->m_iFightPhase == 1 && n < 100)
	{
		Tick();
		m_spAI->OnFightMelee(Info(pAgent));
		n++;
	}
	EXPECT_EQ(n, Strike - 1);
	ASSERT_EQ(m_spAI->m_iFightPhase, 3);
	const int Pause = m_spAI->m_iFightTicks;
	EXPECT_GE(Pause, 10);
	EXPECT_LE(Pause, 20);
	// The pause idles until its ticks run out, then the fight starts over.
	n = 0;
	while (m_spAI->m_iFightPhase == 3 && n < 100)
	{
		Tick();
		EXPECT_TRUE(m_spAI->OnFightMelee(Info(pAgent)));
		EXPECT_EQ(m_pCore->m_nIdles, 1);
		EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
		n++;
	}
	EXPECT_EQ(n, Pause);
	EXPECT_EQ(m_spAI->m_iFightPhase, 0);
}

TEST_F(AICloseCombatNav, AStrikeStepsBackBeforeThePause)
{
	m_spAI->m_iFightPhase = 1;
	m_spAI->m_iFightTicks = 1;
	m_spAI->OnFightMelee(m_pTarget);
	// The back-off point lies 48..64 units from the AI, away from the target (+x).
	ASSERT_EQ(m_spAI->m_iFightPhase, 2);
	EXPECT_EQ(m_spAI->m_iFightTicks, 20);
	const CVec3Dfp32 Back = m_spAI->m_FightPos;
	ASSERT_FALSE(IsNoPos(Back));
	const CVec3Dfp32 Away = Back - Me();
	EXPECT_GE(FlatLength(Away), 48.0f - 8.0f);
	EXPECT_LE(FlatLength(Away), 64.0f + 8.0f);
	EXPECT_LT(Away.x, -0.7f * FlatLength(Away));

	// Backing off walks to the point for 20 ticks; then the pause.
	int n = 0;
	while (m_spAI->m_iFightPhase == 2 && n < 100)
	{
		Tick();
		EXPECT_TRUE(m_spAI->OnFightMelee(m_pTarget));
		n++;
		if (m_spAI->m_iFightPhase == 2)
		{
			ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
			EXPECT_EQ(m_pCore->m_lMoveTos[0].first, Back);
		}
	}
	EXPECT_EQ(n, 20);
	EXPECT_EQ(m_spAI->m_iFightPhase, 3);
	EXPECT_GE(m_spAI->m_iFightTicks, 10);
	EXPECT_LE(m_spAI->m_iFightTicks, 20);
	EXPECT_EQ(MoveRequestOf(m_spAI), CVec3Dfp32(0.0f, 0.0f, 0.0f));

	// Reaching the point (within 32) or losing it also ends the back-off at once.
	for (bool bLost : {false, true})
	{
		Tick();
		m_spAI->m_iFightPhase = 2;
		m_spAI->m_iFightTicks = 20;
		m_spAI->m_FightPos = bLost ? NOPOS : Me() + CVec3Dfp32(-20.0f, 0.0f, 0.0f);
		m_spAI->OnFightMelee(m_pTarget);
		EXPECT_EQ(m_spAI->m_iFightPhase, 3) << bLost;
		EXPECT_TRUE(m_pCore->m_lMoveTos.empty()) << bLost;
	}
}

TEST_F(AICloseCombatNav, TheMeleeApproachGoesByThePathPositionNearTheAgent)
{
	PlaceTarget(Me() + CVec3Dfp32(160.0f, 0.0f, 0.0f));
	m_spAI->OnFightMelee(m_pTarget);
	ASSERT_EQ(m_pCore->m_lMoves.size(), 1u);
	const CVec3Dfp32 FightPos = m_spAI->m_FightPos;
	ASSERT_FALSE(IsNoPos(FightPos));
	EXPECT_LE(FightPos.DistanceSqr(m_pTargetChar->m_LinkedPos.GetRow(3)), 32.0f * 32.0f);
	EXPECT_EQ(m_pCore->m_lMoves[0], FightPos);
	// The point is kept while the agent stays within 32 of it, renewed once it moves on.
	Tick();
	PlaceTarget(Me() + CVec3Dfp32(170.0f, 0.0f, 0.0f));
	m_spAI->OnFightMelee(m_pTarget);
	EXPECT_EQ(m_spAI->m_FightPos, FightPos);
	Tick();
	PlaceTarget(Me() + CVec3Dfp32(160.0f, 100.0f, 0.0f));
	m_spAI->OnFightMelee(m_pTarget);
	EXPECT_LE(m_spAI->m_FightPos.DistanceSqr(m_pTargetChar->m_LinkedPos.GetRow(3)), 32.0f * 32.0f);
}

TEST_F(AICloseCombat, TheShieldFightClosesInAndOtherItemsFightRanged)
{
	// (item, distance) -> shield used, how the AI moves; any other item fights ranged,
	// which starts its timer.
	const struct
	{
		const char* m_pItem; // nullptr: none
		fp32 m_Distance;
		bool m_bShield;
		bool m_bApproaches;
	} lCases[] = {
		{nullptr, 300.0f, false, false},
		{"POTION", 300.0f, false, false},
		{"SHIELD", 80.0f, true, false},
		{"SHIELD", 300.0f, true, true},
	};
	int Id = 60;
	for (const auto& c : lCases)
	{
		m_pMe->m_lspInventories[1] = new CRPG_Object_Inventory;
		if (c.m_pItem)
			m_pMe->AddItem(c.m_pItem, Id++);
		I().SetAI(m_spAI);
		I().SelectFirstValidItem();
		CTestArmedChar* pAgent = Enemy(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		Tick();
		m_spAI->m_iFightPhase = 0;
		m_spAI->m_iFightTicks = -1;
		m_spAI->m_FightPos = NOPOS;
		EXPECT_TRUE(m_spAI->OnAttackWithItem(Info(pAgent)));
		EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode == 1 && !m_spAI->m_DeviceItem.IsAvailable(), c.m_bShield)
			<< (c.m_pItem ? c.m_pItem : "none") << " " << c.m_Distance;
		EXPECT_EQ(m_spAI->m_iFightTicks >= 10, !c.m_bShield) << (c.m_pItem ? c.m_pItem : "none");
		if (c.m_bApproaches)
		{
			ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
			EXPECT_EQ(m_pCore->m_lMoveTos[0].first, CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
			EXPECT_FLOAT_EQ(m_pCore->m_lMoveTos[0].second, -1.0f);
		}
		else if (c.m_bShield)
		{
			EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
			EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		}
		Info(pAgent)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		pAgent->Place(CVec3Dfp32(0.0f, -40000.0f, 0.0f), 0.5f);
	}
	// Without an agent the shield still goes up and the AI stands.
	Tick();
	EXPECT_TRUE(m_spAI->OnAttackWithItem(nullptr));
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 1);
	EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
}

TEST_F(AICloseCombat, StandAndFightNeverMoves)
{
	// (the personality attacks, the AI can block) -> weapon used, shield raised; the
	// agent is faced when neither.
	const struct
	{
		bool m_bAttack, m_bBlock;
		bool m_bUses, m_bShield, m_bFaces;
	} lCases[] = {
		{true, false, true, false, false},
		{true, true, true, true, false}, // the guard raises the shield as well
		{false, true, false, true, false},
		{false, false, false, false, true},
	};
	GiveShield();
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	for (const auto& c : lCases)
	{
		Tick();
		m_pPers->m_bAttack = c.m_bAttack;
		m_pMe->m_bCanBlock = c.m_bBlock;
		EXPECT_TRUE(m_spAI->OnStandAndFight(Info(pAgent)));
		EXPECT_EQ(m_pCore->m_nWeaponUses, c.m_bUses ? 1 : 0) << c.m_bAttack << c.m_bBlock;
		EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode == 1 && !m_spAI->m_DeviceItem.IsAvailable(), c.m_bShield)
			<< c.m_bAttack << c.m_bBlock;
		if (c.m_bFaces)
		{
			ASSERT_FALSE(m_pCore->m_lFaced.empty());
			EXPECT_EQ(m_pCore->m_lFaced[0].x, 300.0f);
		}
		EXPECT_EQ(m_pCore->m_nIdles, 1);
		EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
		EXPECT_TRUE(m_pCore->m_lMoves.empty());
		EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	}
	// Without an agent: nothing to use the weapon on; it only stands and looks ahead.
	Tick();
	m_pPers->m_bAttack = true;
	m_pMe->m_bCanBlock = false;
	EXPECT_TRUE(m_spAI->OnStandAndFight(nullptr));
	EXPECT_EQ(m_pCore->m_nWeaponUses, 0);
	EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

TEST_F(AICloseCombat, TheRangedTimerDrawsShootingOrWaitingBySkill)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	// (skill) -> the phase drawn when the timer runs out and the range of its ticks.
	const struct
	{
		int m_Skill;
		int m_Phase, m_Lo, m_Hi;
	} lCases[] = {{100, 1, 10, 30}, {0, 3, 10, 50}};
	for (const auto& c : lCases)
	{
		for (uint32 Seed : {1u, 7u})
		{
			MRTC_SRand(Seed);
			m_spAI->m_iSkill = int8(c.m_Skill);
			m_spAI->m_iFightPhase = 0;
			m_spAI->m_iFightTicks = -1;
			Tick();
			m_spAI->OnFightRanged(Info(pAgent));
			// The first tick starts the timer: 10 + 0..(skill/2 + 10).
			const int Wait = m_spAI->m_iFightTicks;
			EXPECT_GE(Wait, 10);
			EXPECT_LE(Wait, 10 + c.m_Skill / 2 + 10);
			EXPECT_EQ(m_spAI->m_iFightPhase, 0);
			int n = 0;
			while (m_spAI->m_iFightPhase == 0 && n < 200)
			{
				Tick();
				m_spAI->OnFightRanged(Info(pAgent));
				n++;
			}
			// It counts down to 0 and draws on the tick after.
			EXPECT_EQ(n, Wait + 1) << c.m_Skill;
			EXPECT_EQ(m_spAI->m_iFightPhase, c.m_Phase) << c.m_Skill;
			EXPECT_GE(m_spAI->m_iFightTicks, c.m_Lo) << c.m_Skill;
			EXPECT_LE(m_spAI->m_iFightTicks, c.m_Hi) << c.m_Skill;
			EXPECT_EQ(m_pCore->m_nRangedAttacks, 0);
			if (c.m_Phase != 1)
				continue;
			// Shooting: the ranged attack every tick until the ticks run out, then the
			// timer is not started again until the next tick.
			const int Shots = m_spAI->m_iFightTicks;
			int nShots = 0;
			while (m_spAI->m_iFightPhase == 1 && nShots < 100)
			{
				Tick();
				m_spAI->OnFightRanged(Info(pAgent));
				nShots += m_pCore->m_nRangedAttacks;
			}
			EXPECT_EQ(nShots, Shots);
			EXPECT_EQ(m_spAI->m_iFightPhase, 0);
			EXPECT_EQ(m_spAI->m_iFightTicks, -1);
		}
	}
}

TEST_F(AICloseCombat, HoldingTheDistanceTauntsFromAfarOrGuards)
{
	GiveShield();
	m_pMe->m_bCanBlock = true;
	m_spAI->m_iTauntChance = 200; // a taunt every time it may
	// (distance, AI tick, ranged weapon) -> taunt started, shield raised.
	const struct
	{
		fp32 m_Distance;
		int m_AITick;
		bool m_bRanged;
		bool m_bTaunts, m_bGuards;
	} lCases[] = {
		{300.0f, 20, false, true, false},  // far, a tenth tick: taunts
		{300.0f, 21, false, false, true},  // not a tenth tick: guards
		{80.0f, 20, false, false, true},   // within 100: guards
		{300.0f, 20, true, false, false},  // a ranged weapon neither taunts nor guards
	};
	int Id = 70;
	for (const auto& c : lCases)
	{
		m_pMe->m_lspInventories[0] = new CRPG_Object_Inventory;
		m_pMe->m_lspInventories[3] = new CRPG_Object_Inventory;
		CRPG_Object_Item* pWeapon = m_pMe->AddWeapon(c.m_bRanged ? 3 : 0, c.m_bRanged ? "RANGED" : "MELEE", Id++);
		m_pMe->m_lpHeld[0] = pWeapon;
		W().SetAI(m_spAI);
		W().SelectWieldedWeapon();
		ASSERT_EQ(W().GetWeapon()->IsRanged(), c.m_bRanged);
		CTestArmedChar* pAgent = Enemy(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		Tick();
		m_spAI->m_FightFlags &= ~CAI_Core::FIGHTFLAGS_TAUNTING;
		m_spAI->m_iAITick = c.m_AITick;
		m_pMe->m_lAnimations.clear();
		EXPECT_TRUE(m_spAI->OnHoldDistance(Info(pAgent)));
		EXPECT_EQ((m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING) != 0, c.m_bTaunts) << c.m_Distance << " "
																							 << c.m_AITick;
		EXPECT_EQ(m_pMe->m_lAnimations.size(), c.m_bTaunts ? 1u : 0u);
		EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode == 1 && !m_spAI->m_DeviceItem.IsAvailable(), c.m_bGuards)
			<< c.m_Distance << " " << c.m_AITick << " " << c.m_bRanged;
		EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
		EXPECT_GE(m_pCore->m_nIdles, 1);
		Info(pAgent)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		pAgent->Place(CVec3Dfp32(0.0f, -40000.0f, 0.0f), 0.5f);
		m_pMe->m_lpHeld[0] = nullptr;
	}
	// A taunt under way goes on, whatever the distance and tick, until it ends.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(40.0f, 0.0f, 0.0f));
	m_spAI->m_FightFlags |= CAI_Core::FIGHTFLAGS_TAUNTING;
	Tick();
	m_spAI->m_DeviceAnimation.Use(false);
	m_spAI->m_iAITick = 21;
	EXPECT_TRUE(m_spAI->OnHoldDistance(Info(pAgent)));
	EXPECT_TRUE(m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING);
	EXPECT_TRUE(m_spAI->m_DeviceItem.IsAvailable()); // no guard meanwhile
	int n = 0;
	while ((m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING) && n < 100)
	{
		Tick();
		EXPECT_TRUE(m_spAI->OnHoldDistance(Info(pAgent)));
		EXPECT_TRUE(m_spAI->m_DeviceItem.IsAvailable());
		n++;
	}
	EXPECT_LT(n, 100);
	EXPECT_FALSE(m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING);
}

TEST_F(AICloseCombatNav, AimingEnemiesInMeleePushTheAIOutOfTheirLineOfFire)
{
	// The AI faces +x on open ground, walking 100 a tick: its dodges reach 217 units.
	m_pSelf->m_lSpeeds[1] = 100.0f;
	PlaceSelf(At(32, 96), 0.0f);
	// (where the aiming enemy stands) -> the dodge goes away from it, at the evade speed
	// when that is backwards.
	const struct
	{
		CVec3Dfp32 m_Offset;
		bool m_bBackwards;
	} lCases[] = {{{100.0f, 0.0f, 0.0f}, true}, {{-100.0f, 0.0f, 0.0f}, false}, {{0.0f, 100.0f, 0.0f}, false}};
	for (const auto& c : lCases)
	{
		Tick();
		Threat(c.m_Offset, false, true, true);
		const CVec3Dfp32 Look = Me() + c.m_Offset;
		bool bFailed = false;
		EXPECT_TRUE(m_spAI->OnEvade(&Look, nullptr, &bFailed)) << c.m_Offset.x;
		EXPECT_FALSE(bFailed);
		ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u) << c.m_Offset.x;
		const CVec3Dfp32 Dir = m_pCore->m_lMoveTos[0].first - Me();
		// Within a quarter turn of straight away from the enemy.
		EXPECT_LT(Dir.x * c.m_Offset.x + Dir.y * c.m_Offset.y, 0.0f) << c.m_Offset.x;
		EXPECT_FLOAT_EQ(m_pCore->m_lMoveTos[0].second, c.m_bBackwards ? 77.0f : 100.0f) << c.m_Offset.x;
		ASSERT_FALSE(m_pCore->m_lFaced.empty());
		EXPECT_EQ(m_pCore->m_lFaced[0], Look);
	}
	// Not in melee (nobody targets the AI) an aiming enemy pushes nothing.
	Tick();
	Threat(CVec3Dfp32(100.0f, 0.0f, 0.0f), false, true, false);
	EXPECT_FALSE(m_spAI->OnEvade(nullptr, nullptr, nullptr));
	EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
}

TEST_F(AICloseCombatNav, ASwingIsDodgedSidewaysOrTowardsTheGoal)
{
	PlaceSelf(At(32, 96), 0.0f);
	// Without a goal: a quarter turn to either side of the swinging enemy.
	for (uint32 Seed : {1u, 2u, 3u})
	{
		MRTC_SRand(Seed);
		Tick();
		Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), true, false, false);
		EXPECT_TRUE(m_spAI->OnEvade(nullptr, nullptr, nullptr));
		ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
		const CVec3Dfp32 Dir = m_pCore->m_lMoveTos[0].first - Me();
		EXPECT_LT(std::fabs(Dir.x), 0.45f * FlatLength(Dir)) << Seed;
		EXPECT_GT(FlatLength(Dir), 24.0f);
	}
	// With a goal off to the side of the threat the dodge goes towards the goal.
	Tick();
	Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), true, false, false);
	const CVec3Dfp32 SideGoal = Me() + CVec3Dfp32(0.0f, -200.0f, 0.0f);
	EXPECT_TRUE(m_spAI->OnEvade(nullptr, &SideGoal, nullptr));
	ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
	CVec3Dfp32 Dir = m_pCore->m_lMoveTos[0].first - Me();
	EXPECT_LT(Dir.y, -0.9f * FlatLength(Dir));
	// A goal beyond the threat: an eighth turn off it, on the goal's side.
	Tick();
	Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), true, false, false);
	const CVec3Dfp32 AheadGoal = Me() + CVec3Dfp32(200.0f, -30.0f, 0.0f);
	EXPECT_TRUE(m_spAI->OnEvade(nullptr, &AheadGoal, nullptr));
	ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
	Dir = m_pCore->m_lMoveTos[0].first - Me();
	EXPECT_GT(Dir.x, 0.0f);
	EXPECT_NE(Dir.y, 0.0f);
	EXPECT_NEAR(std::fabs(Dir.y) / FlatLength(Dir), std::sin(MMATH_2PI / 8.0), 0.25);
}

TEST_F(AICloseCombatNav, ABlockWithAGoalKeepsTheMoveGoing)
{
	PlaceSelf(At(32, 96), 0.0f);
	m_pSelf->m_bCanBlock = true;
	// A goal near the destination: the move goes on; elsewhere, to the goal's path
	// position; the answer is false either way (the block is no dodge).
	const CVec3Dfp32 Dest = Me() + CVec3Dfp32(-200.0f, 0.0f, 0.0f);
	const struct
	{
		CVec3Dfp32 m_Goal;
		bool m_bContinues;
	} lCases[] = {{Dest + CVec3Dfp32(10.0f, 10.0f, 0.0f), true}, {Me() + CVec3Dfp32(0.0f, 200.0f, 0.0f), false}};
	for (const auto& c : lCases)
	{
		Tick();
		m_spAI->m_Destination = Dest;
		Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), true, false, false);
		bool bFailed = false;
		EXPECT_FALSE(m_spAI->OnEvade(nullptr, &c.m_Goal, &bFailed)) << c.m_bContinues;
		EXPECT_FALSE(bFailed);
		ASSERT_EQ(m_pCore->m_lMoves.size(), 1u) << c.m_bContinues;
		if (c.m_bContinues)
			EXPECT_TRUE(IsNoPos(m_pCore->m_lMoves[0]));
		else
			EXPECT_LE(m_pCore->m_lMoves[0].DistanceSqr(c.m_Goal), 16.0f * 16.0f);
		EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
	}
	// The look point far off the threat's heading: no block, a dodge.
	Tick();
	Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), true, false, false);
	const CVec3Dfp32 Look = Me() + CVec3Dfp32(-100.0f, 0.0f, 0.0f);
	EXPECT_TRUE(m_spAI->OnEvade(&Look, nullptr, nullptr));
	EXPECT_EQ(m_pCore->m_lMoveTos.size(), 1u);
}

TEST_F(AICloseCombatNav, TheRangedFightPositionStridesTowardsTheAgentsFlank)
{
	// Walking 50 a tick, a stride is 2 x 50 + 17 = 117 units. The agent 150 ahead
	// faces the AI, so its flank on the AI's side is 96 to its left (+y).
	m_pSelf->m_lSpeeds[1] = 50.0f;
	PlaceSelf(At(32, 64), 0.0f);
	PlaceTarget(Me() + CVec3Dfp32(150.0f, 0.0f, 0.0f), 0.5f);
	const CVec3Dfp32 Flank = Me() + CVec3Dfp32(150.0f, 96.0f, 0.0f);
	for (int AITick : {40, 41})
	{
		Tick();
		// Every 40th tick the position is chosen again even when far from it.
		const CVec3Dfp32 Old = Me() + CVec3Dfp32(-100.0f, 0.0f, 0.0f);
		m_spAI->m_FightPos = Old;
		m_spAI->m_iAITick = AITick;
		EXPECT_TRUE(m_pCore->CAI_Core::OnAttackRanged(m_pTarget)); // the recording core only counts
		if (AITick == 41)
		{
			EXPECT_EQ(m_spAI->m_FightPos, Old);
			continue;
		}
		const CVec3Dfp32 Step = m_spAI->m_FightPos - Me();
		const CVec3Dfp32 Want = Flank - Me();
		EXPECT_NEAR(FlatLength(Step), 117.0f, 12.0f);
		// Within an angle step (a sixteenth of a turn) and a cell of the way there.
		EXPECT_GT((Step.x * Want.x + Step.y * Want.y) / (FlatLength(Step) * FlatLength(Want)), 0.85f);
		// Within 200 units of the agent it walks there slowly.
		ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
		EXPECT_EQ(m_pCore->m_lMoveTos[0].first, m_spAI->m_FightPos);
		EXPECT_FLOAT_EQ(m_pCore->m_lMoveTos[0].second, 4.0f);
	}
}

TEST_F(AICloseCombat, WithoutAnAgentEveryFightOperationStandsIdle)
{
	GiveShield();
	m_pPers->m_bAttack = true;
	const struct
	{
		const char* m_pName;
		bool (*m_pfn)(CAI_Core*);
	} lOps[] = {
		{"OnFightMelee", [](CAI_Core* _p) { return _p->OnFightMelee(nullptr); }},
		{"OnAttack", [](CAI_Core* _p) { return _p->OnAttack(nullptr); }},
		{"OnAttackWithItem", [](CAI_Core* _p) { return _p->OnAttackWithItem(nullptr); }},
		{"OnFightRanged", [](CAI_Core* _p) { return _p->OnFightRanged(nullptr); }},
		{"OnHoldDistance", [](CAI_Core* _p) { return _p->OnHoldDistance(nullptr); }},
		{"OnStandAndFight", [](CAI_Core* _p) { return _p->OnStandAndFight(nullptr); }},
		{"OnTaunt", [](CAI_Core* _p) { return _p->OnTaunt(nullptr) || true; }},
	};
	for (const auto& op : lOps)
	{
		for (int Phase : {0, 1, 2, 3})
		{
			Tick();
			m_spAI->m_iFightPhase = Phase;
			m_spAI->m_iFightTicks = 5;
			m_spAI->m_FightFlags &= ~CAI_Core::FIGHTFLAGS_TAUNTING;
			EXPECT_TRUE(op.m_pfn(m_spAI)) << op.m_pName << " " << Phase;
			EXPECT_EQ(m_pCore->m_nWeaponUses, 0) << op.m_pName << " " << Phase;
			EXPECT_TRUE(m_pCore->m_lMoveTos.empty()) << op.m_pName << " " << Phase;
			EXPECT_TRUE(m_pCore->m_lMoves.empty()) << op.m_pName << " " << Phase;
		}
	}
}

TEST_F(AICloseCombatNav, ADodgeFollowsTheWayTheCharacterWasGoing)
{
	// The swinging enemy 40 ahead (+x, heading 0); a heading h points along
	// (cos 2 pi h, -sin 2 pi h), so +0.25 is -y.
	PlaceSelf(At(32, 96), 0.0f);
	m_spAI->m_iSkill = 0; // the random pick of the nearest comes only every 21st tick
	m_spAI->m_iAITick = 5;
	auto Moving = [&](fp32 _Heading) {
		const fp64 a = fp64(_Heading) * 2.0 * 3.14159265358979;
		m_pSelf->m_LastPos = m_pSelf->m_LinkedPos;
		m_pSelf->m_LastPos.SetRow(3, Me() - CVec3Dfp32(fp32(10.0 * std::cos(a)), fp32(-10.0 * std::sin(a)), 0.0f));
	};
	// Without a goal: a side step the way it goes (-y when going along +0.25), the
	// other way one time in ten.
	for (fp32 Going : {0.25f, -0.25f})
	{
		int nWith = 0;
		for (int i = 0; i < 40; i++)
		{
			Tick();
			Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), true, false, false);
			Moving(Going);
			ASSERT_TRUE(m_spAI->OnEvade(nullptr, nullptr, nullptr));
			ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
			const fp32 y = (m_pCore->m_lMoveTos[0].first - Me()).y;
			nWith += ((Going > 0.0f) == (y < 0.0f)) ? 1 : 0;
		}
		EXPECT_GE(nWith, 30) << Going;
		EXPECT_LT(nWith, 40) << Going;
	}
	// With a goal just beyond the enemy: an eighth turn off the enemy, on the goal's
	// side (-y) unless the character was going the other way.
	const CVec3Dfp32 Goal = Me() + CVec3Dfp32(200.0f, -10.0f, 0.0f);
	const struct
	{
		const char* m_pCase;
		bool m_bMoved;
		fp32 m_Going;
		bool m_bGoalSide;
	} lCases[] = {
		{"standing", false, 0.0f, true},
		{"going the goal's side", true, 0.125f, true},
		{"going the other side", true, -0.125f, false},
	};
	for (const auto& c : lCases)
	{
		Tick();
		Threat(CVec3Dfp32(40.0f, 0.0f, 0.0f), true, false, false);
		if (c.m_bMoved)
			Moving(c.m_Going);
		else
			m_pSelf->m_LastPos = m_pSelf->m_LinkedPos;
		ASSERT_TRUE(m_spAI->OnEvade(nullptr, &Goal, nullptr)) << c.m_pCase;
		ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
		const CVec3Dfp32 Dir = m_pCore->m_lMoveTos[0].first - Me();
		EXPECT_GT(Dir.x, 0.0f) << c.m_pCase;
		EXPECT_EQ(Dir.y < 0.0f, c.m_bGoalSide) << c.m_pCase;
	}
}

TEST_F(AICloseCombatNav, EvenPushesFromBothSidesDodgeAQuarterTurnAside)
{
	PlaceSelf(At(32, 96), 0.0f);
	m_pSelf->m_lSpeeds[1] = 100.0f;
	// A second enemy opposite the first, both aiming at the AI and targeting it.
	CAI_Core* pOtherAI = nullptr;
	CMeleeChar* pOther = NewAIChar(Me() + CVec3Dfp32(-100.0f, 0.0f, 0.0f), 0.0f, &pOtherAI);
	for (int i = 0; i < 4; i++)
	{
		Tick();
		Threat(CVec3Dfp32(100.0f, 0.0f, 0.0f), false, true, true);
		CAI_AgentInfo* pInfo = m_spAI->m_KB.AddAgent(pOther->m_iObject, 0, 3, 0, 7);
		pInfo->m_Relation = 7;
		pInfo->m_SuspectedPos = pOther->m_LinkedPos.GetRow(3);
		pInfo->m_Evaluated = 0;
		pInfo->m_Cached = 0;
		FixAnswer(pInfo, CAI_AgentInfo::ISAIMINGATME, true);
		FixAnswer(pInfo, CAI_AgentInfo::ISATTACKING, false);
		FixAnswer(pInfo, CAI_AgentInfo::ISSWINGINGATME, false);
		FixAnswer(pInfo, CAI_AgentInfo::ISTARGETINGME, true);
		CVec3Dfp32 Sum, Last;
		ASSERT_EQ(m_spAI->GetEvadePush(Sum, Last), 2);
		EXPECT_EQ(Sum.x, 0.0f);
		EXPECT_EQ(Sum.y, 0.0f);
		ASSERT_TRUE(m_spAI->OnEvade(nullptr, nullptr, nullptr));
		ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
		const CVec3Dfp32 Dir = m_pCore->m_lMoveTos[0].first - Me();
		// Across the line of fire, give or take the search's quarter turn.
		EXPECT_GT(std::fabs(Dir.y), 0.6f * FlatLength(Dir)) << i;
	}
}

TEST_F(AICloseCombat, WithoutADodgePointInMeleeTheSwingIsStillMet)
{
	// No navigation: the push of the aiming enemy finds no point; the failure is
	// noted and the swing of the same enemy is blocked.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	Answer(Info(pAgent), CAI_AgentInfo::ISAIMINGATME, true);
	Answer(Info(pAgent), CAI_AgentInfo::ISTARGETINGME, true);
	Answer(Info(pAgent), CAI_AgentInfo::ISSWINGINGATME, true);
	Answer(Info(pAgent), CAI_AgentInfo::ISATTACKING, true);
	GiveShield();
	m_pMe->m_bCanBlock = true;
	bool bFailed = false;
	EXPECT_FALSE(m_spAI->OnEvade(nullptr, nullptr, &bFailed));
	EXPECT_TRUE(bFailed);
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 1);
	EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f));
}
