// Engage's melee step on the grid world: an AI with a sword and no melee token charges
// a foe in its melee-init range, and the nearby friendly AIs are allowed to attack too.
#include "AIBehaviourSupport.h"
#include "AIWeaponSupport.h"

using namespace NAIBehaviourTest;

namespace
{
class AIBehaviourCharge : public AIBehaviourWorld
{
};
} // namespace

TEST_F(AIBehaviourCharge, AChargeLetsTheAlliesAttack)
{
	CTestArmedChar* pMe = new CTestArmedChar;
	pMe->m_GUID = S()->m_NextGUID++;
	S()->Add(pMe);
	pMe->Place(At(20, 30), 0.0f);
	pMe->m_LastPos = pMe->m_LinkedPos;
	pMe->m_lpHeld[0] = pMe->AddWeapon(0, "MELEE", 11);
	spCAI_Core spMe = MakeCore(pMe);
	spMe->m_Weapons.UpdateWeapons();
	spMe->m_Weapons.SelectWieldedWeapon();
	ASSERT_TRUE(spMe->m_Weapons.GetWeapon() && spMe->m_Weapons.GetWeapon()->IsMelee());
	spMe->m_fSqrMeleeInitRange = 100.0f * 100.0f;
	spMe->m_lfSqrPersonalSpace[1] = 0.0f;
	spMe->m_spBehaviour = new CAI_Behaviour_Engage(spMe, 0, false);

	CBehaviourChar* pFoe = Agent(At(25, 30), 0.5f); // 40 units
	Know(pFoe, CAI_AgentInfo::RELATION_ENEMY, CAI_AgentInfo::AWARENESS_SPOT, true, 0.0f, spMe);
	// A friend 80 units away with an AI, and one 400 units away.
	CBehaviourChar* pNear = Agent(At(20, 40));
	CBehaviourChar* pFar = Agent(At(70, 30));
	std::vector<spCAI_Core> lspFriends;
	for (CBehaviourChar* p : {pNear, pFar})
	{
		lspFriends.push_back(MakeCore(p));
		lspFriends.back()->m_spBehaviour = new CTestBehaviour(lspFriends.back(), CAI_Behaviour::SURVIVE);
		Know(p, CAI_AgentInfo::RELATION_FRIENDLY, CAI_AgentInfo::AWARENESS_SPOT, true, 0.0f, spMe);
		Context()->RegisterAI(S(), p->m_iObject);
	}
	Context()->RegisterAI(S(), pMe->m_iObject);

	Act(spMe);
	CAI_Behaviour_Engage* pEngage = As<CAI_Behaviour_Engage>(spMe->m_spBehaviour);
	ASSERT_TRUE(pEngage);
	EXPECT_EQ(pEngage->m_iTarget, int(pFoe->m_iObject));
	// Locked on the foe, and "allowmeleeattack" for itself and the ally within 256 units.
	EXPECT_EQ(spMe->m_DeviceControlMode.m_Mode, 1);
	EXPECT_EQ(spMe->m_DeviceControlMode.m_Param, int(pFoe->m_iObject));
	EXPECT_TRUE(spMe->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
	EXPECT_TRUE(lspFriends[0]->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
	EXPECT_FALSE(lspFriends[1]->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
	EXPECT_EQ(pEngage->m_liAllies.Len(), 1);

	// The engagement's reset takes the AI's own bits back, not the allies'.
	pEngage->Reset();
	EXPECT_FALSE(spMe->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
	EXPECT_TRUE(lspFriends[0]->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
	EXPECT_EQ(spMe->m_GuardReleaseTick, -1);
	for (CBehaviourChar* p : {pNear, pFar})
		p->m_pOwnAI = nullptr;
	pMe->m_pOwnAI = nullptr;
}
