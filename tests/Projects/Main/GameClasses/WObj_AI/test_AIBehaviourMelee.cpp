// Engage with a melee weapon in hand: its share of the path priority and its cached
// melee priority from the nearest enemy.
#include "AIWeaponSupport.h"

#include "WObj_AI/AI_Behaviour_Classes.h"

using namespace NAITest;

namespace
{
class AIBehaviourMelee : public AIArmedWorld
{
public:
	void SetUp() override
	{
		AIArmedWorld::SetUp();
		m_spAI->m_iActivationState = 2;
		CRPG_Object_Weapon* pSword = m_pMe->AddWeapon(0, "MELEE", 11);
		m_pMe->m_lpHeld[0] = pSword;
		W().UpdateWeapons();
		W().SelectWieldedWeapon();
	}
	CTestArmedChar* Foe(fp32 _x)
	{
		CTestArmedChar* p = Enemy(CVec3Dfp32(_x, 0.0f, 0.0f));
		Info(p)->m_Evaluated |= uint16(CAI_AgentInfo::RELATION_EVALUATED | CAI_AgentInfo::AWARENESS_EVALUATED);
		return p;
	}
};
} // namespace

TEST_F(AIBehaviourMelee, PathShareAndMeleePriority)
{
	ASSERT_TRUE(W().GetWeapon());
	ASSERT_TRUE(W().GetWeapon()->IsMelee());
	CTestArmedChar* pFoe = Foe(128.0f);
	CAI_Behaviour_Engage Engage(m_spAI, pFoe->m_iObject, true);
	// 0.5 x 128, and 128 for the melee weapon.
	EXPECT_EQ(Engage.GetPathPrio(0.5f), 64 + 128);

	// trunc((1 - m / 65536) x 255) of the nearest enemy's squared distance m.
	m_spAI->m_iAITick = 11;
	EXPECT_EQ(Engage.GetMeleePriority(), 191); // m = 16384: 191.25
	// Kept until the next tenth tick.
	pFoe->Place(CVec3Dfp32(64.0f, 0.0f, 0.0f), 0.5f);
	m_spAI->m_iAITick = 12;
	EXPECT_EQ(Engage.GetMeleePriority(), 191);
	m_spAI->m_iAITick = 20;
	EXPECT_EQ(Engage.GetMeleePriority(), 239); // m = 4096: 239.06
	// Beyond 256 units the distance counts as 65536: 0, computed afresh every call.
	pFoe->Place(CVec3Dfp32(300.0f, 0.0f, 0.0f), 0.5f);
	m_spAI->m_iAITick = 30;
	EXPECT_EQ(Engage.GetMeleePriority(), 0);
	pFoe->Place(CVec3Dfp32(128.0f, 0.0f, 0.0f), 0.5f);
	m_spAI->m_iAITick = 31;
	EXPECT_EQ(Engage.GetMeleePriority(), 191);
	// No target: 0.
	CAI_Behaviour_Engage Idle(m_spAI, 0, false);
	EXPECT_EQ(Idle.GetMeleePriority(), 0);
}

TEST_F(AIBehaviourMelee, AFarTargetIsChangedOnEveryTenthChoice)
{
	m_spAI->m_bDebugText = 1;
	CTestArmedChar* pFar = Foe(300.0f);
	CAI_Behaviour_Engage Engage(m_spAI, 0, false);
	ASSERT_TRUE(Engage.SelectTarget());
	EXPECT_EQ(Engage.m_iTarget, int(pFar->m_iObject));
	ASSERT_FALSE(W().GetWeapon()->IsInRange(Info(pFar)));
	// A nearer foe who fights the AI: taken at the tenth choice while the far one is
	// still valid, not before.
	CTestArmedChar* pNear = Foe(60.0f);
	pNear->m_Target = m_pMe->m_iObject;
	for (int i = 1; i <= 9; i++)
	{
		Answer(Info(pNear), CAI_AgentInfo::ISTARGETINGME, true);
		Engage.SelectTarget();
		EXPECT_EQ(Engage.m_iTarget, int(pFar->m_iObject)) << i;
	}
	Answer(Info(pNear), CAI_AgentInfo::ISTARGETINGME, true);
	m_spAI->m_KB.m_EvaluatedBits = 0;
	const std::vector<std::string> lLines = ConsoleOf([&] { Engage.SelectTarget(); });
	EXPECT_EQ(Engage.m_iTarget, int(pNear->m_iObject));
	const std::string Said = std::string(m_spAI->GetDebugName(m_pMe->m_iObject).Str()) + " says: 'Kill " +
		m_spAI->GetDebugName(pNear->m_iObject).Str() + " instead!'";
	bool bSaid = false;
	for (const auto& l : lLines)
		bSaid = bSaid || l.find(Said) != std::string::npos;
	EXPECT_TRUE(bSaid);
}
