// The ranged weapon wrappers, continued: the range test, the sight test that keeps or
// forgets the point seen, the area weapons' effect radius and aim point, the spread
// of a poor shot, the fallback aim point of an agent out of sight, the bow's drawn
// flight and what every wrapper does without an item, a core or an agent.
#include "AIWeaponSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
class AIRangedWeapons : public AIArmedWorld
{
public:
	// The wrapper of a new weapon of that AI type in the ranged inventory.
	template <class T>
	T* Wrap(const char* _pAIType, int _Id)
	{
		CRPG_Object_Item* pItem = m_pMe->AddWeapon(3, _pAIType, _Id);
		W().UpdateWeapons();
		for (const spCAI_Weapon& sp : W().m_lspWeapons)
			if (sp->GetItem() == pItem)
				return dynamic_cast<T*>(sp.Get());
		return nullptr;
	}
	// A wall of the world (it stops every trace) across the x axis at _x, from the
	// floor up to _Top.
	void Wall(fp32 _x, fp32 _Top)
	{
		CTestBlocker b;
		b.m_Min = CVec3Dfp32(_x - 2.0f, -500.0f, -10.0f);
		b.m_Max = CVec3Dfp32(_x + 2.0f, 500.0f, _Top);
		b.m_iObject = 0;
		S()->m_lBlockers.push_back(b);
	}
	// The record's position is suspected at _Pos with the uncertainty (with none the
	// agent's true position is taken).
	static void Suspect(CAI_AgentInfo* _pInfo, const CVec3Dfp32& _Pos, fp32 _Uncertainty)
	{
		_pInfo->m_Evaluated |= CAI_AgentInfo::POSITION_EVALUATED;
		_pInfo->m_SuspectedPos = _Pos;
		_pInfo->m_Uncertainty = _Uncertainty;
	}
	static CVec3Dfp32 Pos(CWObject* _p) { return _p->m_LinkedPos.GetRow(3); }
};
} // namespace

TEST_F(AIRangedWeapons, InRangeMeansSeenBeyondTheEffectRadius)
{
	auto* pGun = Wrap<CAI_Weapon_Ranged>("RANGED", 5);
	auto* pArea = Wrap<CAI_Weapon_Ranged_AreaEffect>("RANGED_AREA", 6);
	ASSERT_TRUE(pGun && pArea);
	EXPECT_FLOAT_EQ(pArea->m_EffectRadius, 100.0f);
	EXPECT_FLOAT_EQ(pArea->GetMinRange(nullptr), 100.0f);
	EXPECT_FLOAT_EQ(pGun->GetMinRange(nullptr), 0.0f);
	EXPECT_FLOAT_EQ(pGun->GetMaxRange(nullptr), 1000000.0f);
	// Each agent stands at the distance along +x; the hidden one behind a wall.
	Wall(-150.0f, 200.0f);
	const struct
	{
		CVec3Dfp32 m_Pos;
		bool m_bGun, m_bArea;
	} lCases[] = {
		{CVec3Dfp32(50.0f, 0.0f, 0.0f), true, false},   // inside the effect radius
		{CVec3Dfp32(300.0f, 150.0f, 0.0f), true, true},
		{CVec3Dfp32(0.0f, 99.0f, 0.0f), true, false},
		{CVec3Dfp32(-300.0f, 0.0f, 0.0f), false, false}, // out of sight
	};
	for (const auto& c : lCases)
	{
		CTestArmedChar* pA = Enemy(c.m_Pos);
		EXPECT_EQ(pGun->IsInRange(Info(pA)), c.m_bGun) << c.m_Pos.x << " " << c.m_Pos.y;
		EXPECT_EQ(pArea->IsInRange(Info(pA)), c.m_bArea) << c.m_Pos.x << " " << c.m_Pos.y;
	}
	EXPECT_FALSE(pGun->IsInRange(nullptr));

	// The estimate of an area weapon keeps to the radius too.
	CTestArmedChar* pNear = Enemy(CVec3Dfp32(60.0f, 0.0f, 0.0f));
	CTestArmedChar* pFar = Enemy(CVec3Dfp32(200.0f, -150.0f, 0.0f));
	CAI_ActionEstimate Est;
	pArea->OnAim(Info(pNear));
	pArea->GetEstimate(Est, Info(pNear), 0, CAI_FightSituation::Neutral());
	EXPECT_FALSE(Est.IsValid());
	pArea->OnAim(Info(pFar));
	pArea->GetEstimate(Est, Info(pFar), 0, CAI_FightSituation::Neutral());
	EXPECT_TRUE(Est.IsValid());
	EXPECT_GT(Est.Get(CAI_ActionEstimate::VALUE_OFFENSIVE), 0);
}

TEST_F(AIRangedWeapons, SightKeepsThePointSeenOnlyForPlainRangedWeapons)
{
	auto* pGun = Wrap<CAI_Weapon_Ranged>("RANGED", 5);
	auto* pArea = Wrap<CAI_Weapon_Ranged_AreaEffect>("RANGED_CONE", 6);
	ASSERT_TRUE(pGun && pArea);
	const CVec3Dfp32 Old(1.0f, 2.0f, 3.0f);
	const struct
	{
		fp32 m_Uncertainty;
		bool m_bHidden;
		bool m_bSees;
	} lCases[] = {{0.0f, false, true}, {24.0f, false, true}, {24.5f, false, false}, {0.0f, true, false}};
	for (const auto& c : lCases)
	{
		S()->m_lBlockers.clear();
		CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
		if (c.m_bHidden)
			Wall(100.0f, 200.0f);
		Suspect(Info(pA), Pos(pA), c.m_Uncertainty);
		pGun->m_TargetPoint = Old;
		pArea->m_TargetPoint = Old;
		EXPECT_EQ(pGun->CanSeeTarget(Info(pA)), c.m_bSees) << c.m_Uncertainty << " " << c.m_bHidden;
		if (c.m_bSees) // the chest, the first point seen
			EXPECT_FLOAT_EQ(pGun->m_TargetPoint.z, 38.4f);
		else if (c.m_Uncertainty > 24.0f)
		{
			EXPECT_FALSE(pGun->HasTargetPoint());
		}
		Info(pA)->m_Evaluated &= uint16(~CAI_AgentInfo::CANSEE);
		EXPECT_EQ(pArea->CanSeeTarget(Info(pA)), c.m_bSees) << c.m_Uncertainty << " " << c.m_bHidden;
		EXPECT_FALSE(pArea->HasTargetPoint());
	}
	EXPECT_FALSE(pGun->CanSeeTarget(nullptr));
	pArea->m_TargetPoint = Old;
	EXPECT_FALSE(pArea->CanSeeTarget(nullptr));
	EXPECT_FALSE(pArea->HasTargetPoint());
}

TEST_F(AIRangedWeapons, AnAreaWeaponAimsAtTheFirstPointALineReaches)
{
	auto* pArea = Wrap<CAI_Weapon_Ranged_AreaEffect>("RANGED_BLACKDEMONSPEWLAVA", 6);
	ASSERT_TRUE(pArea);
	m_spAI->m_iHitRatio = 100;
	// The feet first, then the chest (38.4 up), then the vulnerable point; with none
	// reachable the position itself, not moved to where the agent is suspected.
	const struct
	{
		fp32 m_WallTop; // 0: no wall
		fp32 m_z;
	} lCases[] = {{0.0f, 0.0f}, {20.0f, 38.4f}, {45.0f, 60.0f}, {200.0f, 0.0f}};
	for (const auto& c : lCases)
	{
		S()->m_lBlockers.clear();
		CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
		pA->m_VulnerablePos = CVec3Dfp32(200.0f, 0.0f, 60.0f);
		if (c.m_WallTop > 0.0f)
			Wall(150.0f, c.m_WallTop);
		Suspect(Info(pA), CVec3Dfp32(200.0f, 30.0f, 0.0f), 10.0f);
		pArea->OnAim(Info(pA));
		pArea->ForgetTargetPoint();
		CMat4Dfp32 Mat = m_pMe->m_LinkedPos;
		pArea->GetFireMatrix(&Mat);
		EXPECT_FLOAT_EQ(pArea->m_TargetPoint.x, 200.0f) << c.m_WallTop;
		EXPECT_FLOAT_EQ(pArea->m_TargetPoint.y, 0.0f) << c.m_WallTop;
		EXPECT_FLOAT_EQ(pArea->m_TargetPoint.z, c.m_z) << c.m_WallTop;
		EXPECT_EQ(Mat.GetRow(3), CAI_Core::GetAimPoint(m_pMe));
	}
	// A point already set is kept.
	pArea->m_TargetPoint = CVec3Dfp32(10.0f, 20.0f, 30.0f);
	CMat4Dfp32 Mat = m_pMe->m_LinkedPos;
	pArea->GetFireMatrix(&Mat);
	EXPECT_FLOAT_EQ(pArea->m_TargetPoint.y, 20.0f);
}

TEST_F(AIRangedWeapons, AnAgentOutOfSightIsAimedAtItsChestWhereItIsSuspected)
{
	auto* pGun = Wrap<CAI_Weapon_Ranged>("RANGED", 5);
	ASSERT_TRUE(pGun);
	m_spAI->m_iHitRatio = 100;
	CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	pA->m_VulnerablePos = CVec3Dfp32(200.0f, 0.0f, 60.0f);
	Suspect(Info(pA), CVec3Dfp32(200.0f, 30.0f, 0.0f), 10.0f);
	pGun->OnAim(Info(pA));
	// Chest hidden, the vulnerable point seen: that point; both hidden: the chest.
	for (const std::pair<fp32, fp32>& c : {std::make_pair(45.0f, 60.0f), std::make_pair(200.0f, 38.4f)})
	{
		S()->m_lBlockers.clear();
		Body(pA);
		Wall(150.0f, c.first);
		pGun->ForgetTargetPoint();
		CMat4Dfp32 Mat = m_pMe->m_LinkedPos;
		pGun->GetFireMatrix(&Mat);
		EXPECT_FLOAT_EQ(pGun->m_TargetPoint.x, 200.0f) << c.first;
		EXPECT_FLOAT_EQ(pGun->m_TargetPoint.y, 30.0f) << c.first; // moved to the suspected place
		EXPECT_FLOAT_EQ(pGun->m_TargetPoint.z, c.second) << c.first;
	}
}

TEST_F(AIRangedWeapons, APoorShotSpreadsWithinItsLimits)
{
	auto* pGun = Wrap<CAI_Weapon_Ranged>("RANGED", 5);
	ASSERT_TRUE(pGun);
	CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	pGun->OnAim(Info(pA));
	m_spAI->m_iHitRatio = 100; // no forced miss
	m_spAI->m_iSkill = 0;
	pA->m_Visibility = 0.0f;
	// No aim, no skill: the spread is whole, at most 0.16 sideways and 0.08 up per unit
	// of the straight direction (the character faces +x: sideways is y, up is z).
	MRTC_SRand(11);
	int nOff = 0;
	fp32 MaxSide = 0.0f, MaxUp = 0.0f;
	for (int i = 0; i < 200; i++)
	{
		pGun->ForgetTargetPoint();
		CMat4Dfp32 Mat = m_pMe->m_LinkedPos;
		pGun->GetFireMatrix(&Mat);
		CVec3Dfp32 Straight = pGun->m_TargetPoint - m_spAI->GetAimPosition();
		Straight.Normalize();
		const CVec3Dfp32 f = Mat.GetRow(0);
		ASSERT_NEAR(f.Length(), 1.0f, 1e-4f);
		// The shot's direction scaled to the straight one's forward length.
		const fp32 Scale = (Straight.x * f.x + Straight.y * f.y + Straight.z * f.z);
		const CVec3Dfp32 d = f * (1.0f / Scale) - Straight;
		MaxSide = std::max(MaxSide, std::fabs(d.y));
		MaxUp = std::max(MaxUp, std::fabs(d.z));
		nOff += (Scale < 0.99999f) ? 1 : 0;
	}
	EXPECT_GT(nOff, 190);
	EXPECT_LE(MaxSide, 0.16f + 1e-3f);
	EXPECT_LE(MaxUp, 0.08f + 1e-3f);
	EXPECT_GT(MaxSide, 0.12f);
	EXPECT_GT(MaxUp, 0.06f);
}

TEST_F(AIRangedWeapons, TheBowDrawsTheArrowsFlight)
{
	auto* pBow = Wrap<CAI_Weapon_Bow>("RANGED_BOW", 7);
	ASSERT_TRUE(pBow);
	CAI_WorldContext::Get(S())->m_bDebugRender = 1;
	S()->m_lWires.clear();
	pBow->DrawTrajectory();
	ASSERT_EQ(S()->m_lWires.size(), 100u);
	// From the aim position along the facing (+x) at 30 a step, falling 0.75 more each.
	CVec3Dfp32 Pos = m_spAI->GetAimPosition();
	fp32 vz = 0.0f;
	for (size_t i = 0; i < 100; i++)
	{
		const CVec3Dfp32 Next = Pos + CVec3Dfp32(30.0f, 0.0f, vz);
		EXPECT_NEAR(S()->m_lWires[i].m_From.DistanceSqr(Pos), 0.0f, 1e-2f) << i;
		EXPECT_NEAR(S()->m_lWires[i].m_To.DistanceSqr(Next), 0.0f, 1e-2f) << i;
		Pos = Next;
		vz -= 0.75f;
	}
	EXPECT_NEAR(S()->m_lWires[99].m_To.z, m_spAI->GetAimPosition().z - 0.75f * 4950.0f, 0.5f);
	// A bow without a valid core draws nothing.
	CAI_Weapon_Bow Loose(nullptr, nullptr, 16);
	S()->m_lWires.clear();
	Loose.DrawTrajectory();
	EXPECT_TRUE(S()->m_lWires.empty());
}

TEST_F(AIRangedWeapons, WithoutItemCoreOrAgentNothingHappens)
{
	CTestArmedChar* pA = Enemy(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	CAI_AgentInfo* pInfo = Info(pA);
	CAI_Weapon_Ranged Bare(m_spAI, nullptr, 15);
	CAI_Weapon_Ranged_AreaEffect BareArea(m_spAI, nullptr, 17);
	CAI_Weapon_Bow BareBow(m_spAI, nullptr, 16);
	CAI_Weapon_Ranged Orphan(nullptr, nullptr, 15);
	EXPECT_FLOAT_EQ(BareArea.m_EffectRadius, 0.0f);
	for (CAI_Weapon_Ranged* p : {&Bare, static_cast<CAI_Weapon_Ranged*>(&BareArea), &Orphan})
	{
		EXPECT_EQ(p->GetAmmo(false), 0);
		EXPECT_TRUE(p->IsUnusable());
		EXPECT_FALSE(p->IsInRange(pInfo));
		p->OnAim(pInfo);
		EXPECT_EQ(p->m_iAimTarget, 0);
		p->OnRefresh();
		CAI_ActionEstimate Est;
		p->GetEstimate(Est, pInfo, 0, CAI_FightSituation::Neutral());
		EXPECT_FALSE(Est.IsValid());
	}
	EXPECT_TRUE(BareBow.IsUnusable());
	EXPECT_FLOAT_EQ(BareBow.GetMaxRange(pInfo), 0.0f);
	BareBow.OnUse(pInfo, 0);
	EXPECT_EQ(BareBow.m_ReleaseTick, 0);
	BareBow.OnAim(pInfo);
	BareBow.OnRefresh();
	EXPECT_EQ(BareBow.m_iAimTarget, 0);

	// A real gun: no agent, no aim; no matrix to fill, or no target, leaves it be.
	auto* pGun = Wrap<CAI_Weapon_Ranged>("RANGED", 5);
	auto* pArea = Wrap<CAI_Weapon_Ranged_AreaEffect>("RANGED_AREA", 6);
	auto* pBow = Wrap<CAI_Weapon_Bow>("RANGED_BOW", 7);
	ASSERT_TRUE(pGun && pArea && pBow);
	for (CAI_Weapon_Ranged* p : {pGun, static_cast<CAI_Weapon_Ranged*>(pArea), static_cast<CAI_Weapon_Ranged*>(pBow)})
	{
		p->OnAim(nullptr);
		p->OnUse(nullptr, 0);
		EXPECT_EQ(p->m_iAimTarget, 0);
		p->GetFireMatrix(nullptr);
		CMat4Dfp32 Mat;
		Mat.Unit();
		p->GetFireMatrix(&Mat);
		CMat4Dfp32 Unit;
		Unit.Unit();
		for (int r = 0; r < 4; r++)
			EXPECT_EQ(Mat.GetRow(r), Unit.GetRow(r)) << r;
	}
	EXPECT_EQ(pGun->GetAimLevel(nullptr), 0);
	EXPECT_EQ(pGun->GetAimGain(nullptr), 0.0f);
	// An aim target that is gone from the knowledge base: no matrix either.
	pGun->OnAim(pInfo);
	ASSERT_EQ(pGun->m_iAimTarget, int(pA->m_iObject));
	pGun->m_iAimTarget = 9999;
	CMat4Dfp32 Mat;
	Mat.Unit();
	pGun->GetFireMatrix(&Mat);
	EXPECT_EQ(Mat.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	pBow->m_iAimTarget = 9999;
	pBow->GetFireMatrix(&Mat);
	EXPECT_EQ(Mat.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 0.0f));
}
