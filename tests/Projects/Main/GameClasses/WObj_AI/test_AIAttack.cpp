// The core's approaches and close combat: the melee approach near the agent, the
// switch to the direct approach when the search fails, holding the distance without
// a token, the ranged flank points and speed, the push of aiming enemies, dodging and
// blocking, standing close in melee and the combo rolls.
#include "AIWeaponSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
// A core whose moves are recorded: OnMove leaves the path state given, MoveTo notes
// the point and speed.
class CTestMoveCore : public CAI_Core
{
public:
	int m_NextPathState = 4;
	std::vector<CVec3Dfp32> m_lMoves;
	std::vector<std::pair<CVec3Dfp32, fp32>> m_lMoveTos;
	bool OnMove(const CVec3Dfp32& _Dest, fp32, bool) override
	{
		m_lMoves.push_back(_Dest);
		m_iPathState = m_NextPathState;
		return false;
	}
	void MoveTo(const CVec3Dfp32& _Pos, fp32 _Speed, int _Mode) override
	{
		m_lMoveTos.emplace_back(_Pos, _Speed);
		CAI_Core::MoveTo(_Pos, _Speed, _Mode);
	}
};

// A weapon item that records the role-playing messages it gets.
class CRecordingWeapon : public CRPG_Object_Weapon
{
public:
	std::vector<std::pair<int, int>> m_lMessages;
	int OnMessage(CRPG_Object*, const CWObject_Message& _Msg, int) override
	{
		m_lMessages.emplace_back(_Msg.m_Msg, _Msg.m_Param0);
		return 1;
	}
};

class AIAttack : public AIArmedWorld
{
public:
	CTestMoveCore* m_pCore = nullptr;
	void SetUp() override
	{
		AIArmedWorld::SetUp();
		m_pCore = new CTestMoveCore;
		m_spAI = m_pCore;
		m_spAI->Init(m_pMe, S());
		MakeValid(m_spAI);
		m_pMe->m_pOwnAI = m_spAI;
		m_spAI->m_iAITick = 3;
		m_spAI->m_iSkill = 100;
		m_spAI->m_iReasoning = 100;
		KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, true);
		RefreshDevices(m_spAI);
	}
	void BePlayerAlly()
	{
		KB().m_EvaluatedBits |= CAI_KnowledgeBase::CACHED_ISPLAYERALLY;
		KB().m_CachedValues |= CAI_KnowledgeBase::CACHED_ISPLAYERALLY;
	}
	CVec3Dfp32 MoveRequest()
	{
		int Flags = 0;
		CVec3Dfp32 v(1.0f, 1.0f, 1.0f);
		m_spAI->m_DeviceMove.GetControl(&Flags, &v);
		return v;
	}
	static fp32 HeadingOf(const CMat4Dfp32& _Mat)
	{
		const CVec3Dfp32 f = _Mat.GetRow(0);
		return fp32(std::atan2(-f.y, f.x) / MMATH_2PI);
	}
};
} // namespace

TEST_F(AIAttack, NearTheAgentTheMeleeApproachIdlesAndTurnsATenth)
{
	// The agent stands 42 units away at 45 degrees; no destination yet.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(30.0f, -30.0f, 0.0f));
	Answer(Info(pAgent), CAI_AgentInfo::CANSEE, true);
	ASSERT_TRUE(IsNoPos(m_spAI->m_Destination));
	m_spAI->OnAttackMelee(Info(pAgent));
	EXPECT_TRUE(m_pCore->m_lMoves.empty());
	EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_FALSE(m_spAI->m_DeviceTurn.IsAvailable());
	// Forward (1, 0) + ((0.7071, 0.7071) - (1, 0)) x 0.1 (heading 0.125 points along
	// (0.7071, -0.7071)).
	EXPECT_NEAR(HeadingOf(m_pMe->m_Pos), fp32(std::atan2(0.070711, 0.970711) / MMATH_2PI), 1e-4f);

	// Not seen: no turn.
	m_pMe->Place(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f);
	RefreshDevices(m_spAI);
	Answer(Info(pAgent), CAI_AgentInfo::CANSEE, false);
	m_spAI->OnAttackMelee(Info(pAgent));
	EXPECT_TRUE(m_spAI->m_DeviceTurn.IsAvailable());
	// Without an agent the AI idles.
	RefreshDevices(m_spAI);
	m_spAI->OnAttackMelee(nullptr);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
}

TEST_F(AIAttack, AFailedSearchTurnsIntoTheDirectApproachAndTheBowComesOut)
{
	CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
	m_pMe->AddWeapon(3, "RANGED_BOW", 2);
	m_pMe->m_lpHeld[0] = pSword;
	W().SelectWieldedWeapon();
	ASSERT_TRUE(W().GetWeapon()->IsMelee());
	m_spAI->m_UseFlags = CAI_Core::USEFLAGS_SWITCHWEAPON;
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	BePlayerAlly();
	m_spAI->m_Destination = CVec3Dfp32(500.0f, 0.0f, 0.0f);
	m_spAI->m_iPathState = 0 + 1; // searching
	m_pCore->m_NextPathState = 4;  // the search fails
	m_spAI->OnAttackMelee(Info(pAgent));
	ASSERT_EQ(m_pCore->m_lMoves.size(), 1u);
	EXPECT_TRUE(IsNoPos(m_pCore->m_lMoves[0])); // the stored destination went on
	EXPECT_TRUE(m_spAI->m_bDirectApproach);
	EXPECT_EQ(m_spAI->m_Destination, CVec3Dfp32(400.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_spAI->m_iActivationState, 3);
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 4);
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Param, 2);

	// Without switchweapon the weapon stays.
	RefreshDevices(m_spAI);
	m_spAI->m_bDirectApproach = 0;
	m_spAI->m_UseFlags = 0;
	m_spAI->m_Destination = CVec3Dfp32(500.0f, 0.0f, 0.0f);
	m_spAI->m_iPathState = 1;
	m_spAI->OnAttackMelee(Info(pAgent));
	EXPECT_TRUE(m_spAI->m_bDirectApproach);
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 0);
}

TEST_F(AIAttack, WithoutAMeleeTokenTheAIHoldsItsDistance)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	// The game grants no melee-approach tokens.
	m_pGame->m_lTokens[0] = 0;
	m_pGame->m_lTokens[1] = 0;
	CAI_WorldContext* pContext = m_spAI->GetWorldContext();
	pContext->m_lActivityPools[CAI_WorldContext::POOL_B].Init(0, 0);
	m_spAI->m_Destination = CVec3Dfp32(500.0f, 0.0f, 0.0f);
	m_spAI->m_iPathState = 1;
	m_spAI->OnAttackMelee(Info(pAgent));
	EXPECT_TRUE(m_pCore->m_lMoves.empty());
	EXPECT_EQ(m_spAI->m_Destination, CVec3Dfp32(400.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_spAI->m_iPathState, int(CAI_Core::PATHSTATE_RESET));
	EXPECT_EQ(m_spAI->m_iActivationState, 3);
	EXPECT_FALSE(m_spAI->m_bDirectApproach);
	// With a token the move goes on.
	pContext->m_lActivityPools[CAI_WorldContext::POOL_B].Init(3, 0);
	RefreshDevices(m_spAI);
	m_spAI->m_Destination = CVec3Dfp32(500.0f, 0.0f, 0.0f);
	m_spAI->m_iPathState = 1;
	m_pCore->m_NextPathState = 1;
	m_spAI->OnAttackMelee(Info(pAgent));
	EXPECT_EQ(m_pCore->m_lMoves.size(), 1u);
}

TEST_F(AIAttack, RangedFlankPoints)
{
	// The agent at (200, y) faces heading a; the AI stands at the origin.
	const struct
	{
		const char* m_pCase;
		fp32 m_y, m_Heading;
		CVec3Dfp32 m_Point;
	} lCases[] = {
		{"directly in front", 0.0f, 0.5f, {200.0f, 96.0f, 0.0f}},      // a + 0.25
		{"slightly to one side", -10.0f, 0.5f, {200.0f, 86.0f, 0.0f}}, // a + 0.25
		{"slightly to the other", 10.0f, 0.5f, {200.0f, -86.0f, 0.0f}}, // a - 0.25
		{"directly behind", 0.0f, 0.0f, {200.0f, 0.0f, 0.0f}},          // its own place
		{"half-way round", 0.0f, 1.0f / 6.0f, {176.0f, 41.569f, 0.0f}}, // 48 behind it
	};
	for (const auto& c : lCases)
	{
		CTestArmedChar* pAgent = Enemy(CVec3Dfp32(200.0f, c.m_y, 0.0f), c.m_Heading);
		const CVec3Dfp32 T = m_spAI->GetRangedFlankPoint(Info(pAgent));
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(T[k], c.m_Point[k], 1e-2f) << c.m_pCase << " axis " << k;
	}
	EXPECT_TRUE(IsNoPos(m_spAI->GetRangedFlankPoint(nullptr)));
}

TEST_F(AIAttack, RangedRepositioningSlowsDownNearTheAgent)
{
	for (fp32 Distance : {150.0f, 300.0f})
	{
		CTestArmedChar* pAgent = Enemy(CVec3Dfp32(Distance, 0.0f, 0.0f));
		RefreshDevices(m_spAI);
		m_pCore->m_lMoveTos.clear();
		// A fight position still ahead, kept on a tick that is no 40th.
		m_spAI->m_FightPos = CVec3Dfp32(0.0f, 100.0f, 0.0f);
		m_spAI->m_iAITick = 41;
		EXPECT_TRUE(m_spAI->OnAttackRanged(Info(pAgent)));
		ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
		EXPECT_EQ(m_pCore->m_lMoveTos[0].first, CVec3Dfp32(0.0f, 100.0f, 0.0f));
		EXPECT_FLOAT_EQ(m_pCore->m_lMoveTos[0].second, (Distance < 200.0f) ? 4.0f : 200.0f) << Distance;
	}
}

TEST_F(AIAttack, NearerAimingEnemiesPushHarder)
{
	CTestArmedChar* pNear = Enemy(CVec3Dfp32(10.0f, 0.0f, 0.0f));
	CTestArmedChar* pFar = Enemy(CVec3Dfp32(0.0f, 100.0f, 0.0f));
	for (CTestArmedChar* p : {pNear, pFar})
	{
		Answer(Info(p), CAI_AgentInfo::ISAIMINGATME, true);
		Answer(Info(p), CAI_AgentInfo::ISATTACKING, false);
	}
	CVec3Dfp32 Sum, Last;
	ASSERT_EQ(m_spAI->GetEvadePush(Sum, Last), 2);
	// Away from each, by one over its distance: (-1/10, 0) and (0, -1/100).
	EXPECT_NEAR(Sum.x, -0.1f, 1e-6f);
	EXPECT_NEAR(Sum.y, -0.01f, 1e-6f);
	EXPECT_NEAR(std::fabs(Sum.x) / std::fabs(Sum.y), 10.0f, 1e-3f);
	// An attacker pushes twice; a friend or an enemy not aiming not at all.
	Answer(Info(pFar), CAI_AgentInfo::ISATTACKING, true);
	m_spAI->GetEvadePush(Sum, Last);
	EXPECT_NEAR(Sum.y, -0.02f, 1e-6f);
	Info(pNear)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
	Info(pNear)->m_Evaluated |= CAI_AgentInfo::RELATION_EVALUATED;
	Answer(Info(pFar), CAI_AgentInfo::ISAIMINGATME, false);
	EXPECT_EQ(m_spAI->GetEvadePush(Sum, Last), 0);
}

TEST_F(AIAttack, DodgeOrBlockASwing)
{
	// No navigation: no dodge point is reachable on either side.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	Answer(Info(pAgent), CAI_AgentInfo::ISSWINGINGATME, true);
	m_pMe->AddItem("SHIELD", 1);
	I().SelectFirstValidItem();
	bool bFailed = false;
	EXPECT_FALSE(m_spAI->OnEvade(nullptr, nullptr, &bFailed));
	EXPECT_TRUE(bFailed);
	EXPECT_TRUE(m_spAI->m_DeviceMove.IsAvailable());

	// Able to block: a swing from 100 units is blocked with the shield (no dodge tried).
	m_pMe->m_bCanBlock = true;
	const struct
	{
		fp32 m_Distance;
		int m_Health;
		bool m_bBlocks;
	} lCases[] = {{100.0f, 100, true}, {500.0f, 100, false}, {500.0f, 60, true}};
	for (const auto& c : lCases)
	{
		pAgent->Place(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f), 0.5f);
		m_pMe->m_Health = c.m_Health;
		RefreshDevices(m_spAI);
		bFailed = false;
		EXPECT_FALSE(m_spAI->OnEvade(nullptr, nullptr, &bFailed));
		EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode == 1, c.m_bBlocks) << c.m_Distance << " " << c.m_Health;
		// A far swing while unhurt is dodged instead (here without a point to go to).
		EXPECT_EQ(bFailed, !c.m_bBlocks) << c.m_Distance;
	}
	// Nobody swinging: nothing to evade.
	Answer(Info(pAgent), CAI_AgentInfo::ISSWINGINGATME, false);
	bFailed = false;
	EXPECT_FALSE(m_spAI->OnEvade(nullptr, nullptr, &bFailed));
	EXPECT_FALSE(bFailed);
}

TEST_F(AIAttack, CloseInMeleeTheAIStands)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	EXPECT_TRUE(m_spAI->OnFightMelee(Info(pAgent)));
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(m_pCore->m_lMoves.empty());
	EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
	// Farther away it closes in (straight at the agent without navigation).
	pAgent->Place(CVec3Dfp32(300.0f, 0.0f, 0.0f), 0.5f);
	RefreshDevices(m_spAI);
	m_spAI->OnFightMelee(Info(pAgent));
	ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
	EXPECT_EQ(m_pCore->m_lMoveTos[0].first, CVec3Dfp32(300.0f, 0.0f, 0.0f));
}

TEST_F(AIAttack, ComboRolls)
{
	TPtr<CRecordingWeapon> spAxe = new CRecordingWeapon;
	spAxe->m_AIType = "MELEE_BLACKDEMONAXE";
	spAxe->m_Identifier = 3;
	m_pMe->m_lspInventories[0]->AddItem(nullptr, spAxe);
	m_pMe->m_lpHeld[0] = spAxe;
	W().SelectWieldedWeapon();
	ASSERT_EQ(W().GetWeapon()->GetType(), 4);
	m_spAI->m_UseFlags = CAI_Core::USEFLAGS_COMBO;
	// The agent is not the character's target: no attack, so the combo is rolled.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	for (int Skill : {0, 50, 100})
		for (uint32 Seed : {1u, 2u, 3u, 99u})
		{
			m_spAI->m_iSkill = int8(Skill);
			m_spAI->m_spPersonality->m_MeleeThreshold = 50;
			// The rolls succeed while the skill exceeds draw x 100, at most four.
			MRTC_SRand(Seed);
			int Expected = 0;
			while (Expected < 4 && fp32(Skill) > fp32(MRTC_Rand()) / 32767.0f * 100.0f)
				Expected++;
			spAxe->m_lMessages.clear();
			RefreshDevices(m_spAI);
			MRTC_SRand(Seed);
			m_spAI->OnFightMelee(Info(pAgent));
			if (Expected == 0)
			{
				EXPECT_TRUE(spAxe->m_lMessages.empty()) << Skill << " " << Seed;
			}
			else
			{
				ASSERT_EQ(spAxe->m_lMessages.size(), 1u) << Skill << " " << Seed;
				EXPECT_EQ(spAxe->m_lMessages[0], std::make_pair(0x700A, Expected));
			}
			if (Skill == 100)
			{
				EXPECT_EQ(Expected, 4);
			}
		}
}

TEST_F(AIAttack, ATauntPlaysUntilTheAnimationEnds)
{
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(60.0f, 0.0f, 0.0f));
	// Near the agent the idle animation of type 0 is played with 20 ticks more.
	EXPECT_FALSE(m_spAI->OnTaunt(Info(pAgent)));
	EXPECT_TRUE(m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING);
	ASSERT_EQ(m_pMe->m_lAnimations.size(), 1u);
	EXPECT_EQ(m_pMe->m_lAnimations[0].first, int(CAI_Device_Animation::IDLE_ANIMATION));
	EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	int nTicks = 0;
	bool bDone = false;
	while (!bDone && nTicks < 40)
	{
		RefreshDevices(m_spAI);
		nTicks++;
		bDone = m_spAI->OnTaunt(Info(pAgent));
	}
	// No second animation while the first runs; the taunt ends when the device is free.
	EXPECT_TRUE(bDone);
	EXPECT_EQ(nTicks, 21);
	EXPECT_EQ(m_pMe->m_lAnimations.size(), 1u);
	EXPECT_FALSE(m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING);
	// While the animation device is busy otherwise, the AI guards instead.
	RefreshDevices(m_spAI);
	m_spAI->m_DeviceAnimation.Use(false);
	m_pMe->m_bCanBlock = true;
	m_pMe->AddItem("SHIELD", 1);
	I().SelectFirstValidItem();
	EXPECT_FALSE(m_spAI->OnTaunt(Info(pAgent)));
	EXPECT_FALSE(m_spAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING);
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 1);
}

TEST_F(AIAttack, OnAttackPicksTheFightByWeaponType)
{
	// Types below 10 fight in melee (the agent 30 away: the AI stands); from 10 on the
	// ranged fight starts its timer.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(30.0f, 0.0f, 0.0f));
	const struct
	{
		const char* m_pType;
		bool m_bRanged;
	} lCases[] = {{"MELEE", false}, {"MELEE_DEMONGOO1CLAWS", false}, {"MELEE_DEMONGOO3TONGUE", true}, {"RANGED", true}};
	int Id = 1;
	for (const auto& c : lCases)
	{
		m_pMe->m_lspInventories[0] = new CRPG_Object_Inventory;
		CRPG_Object_Item* pItem = m_pMe->AddWeapon(0, c.m_pType, Id++);
		m_pMe->m_lpHeld[0] = pItem;
		W().SetAI(m_spAI);
		W().SelectWieldedWeapon();
		ASSERT_EQ(W().GetWeapon()->GetItem(), pItem) << c.m_pType;
		RefreshDevices(m_spAI);
		m_spAI->m_iFightPhase = 0;
		m_spAI->m_iFightTicks = -1;
		EXPECT_TRUE(m_spAI->OnAttack(Info(pAgent)));
		EXPECT_EQ(m_spAI->m_iFightTicks >= 10, c.m_bRanged) << c.m_pType;
		m_pMe->m_lpHeld[0] = nullptr;
	}
}

TEST_F(AIAttack, TheDirectApproachEndsNearTheAgentOrWhenItMovesOn)
{
	// (AI tick, agent distance, destination offset from the agent) -> the share of
	// 200 tries that end the approach.
	const struct
	{
		const char* m_pCase;
		int m_AITick;
		fp32 m_Distance;
		fp32 m_DestOffset;
		fp32 m_Lo, m_Hi;
	} lCases[] = {
		{"a tenth tick, near", 10, 150.0f, 0.0f, 1.0f, 1.0f},
		{"a tenth tick, far", 10, 300.0f, 0.0f, 0.0f, 0.0f},
		{"another tick, near", 11, 150.0f, 0.0f, 0.0f, 0.0f},
		{"a hundredth tick, the agent moved on", 100, 300.0f, 100.0f, 1.0f, 1.0f},
		{"a hundredth tick, the agent stayed: one in five", 100, 300.0f, 30.0f, 0.1f, 0.3f},
		{"another tick, the agent moved on", 110, 300.0f, 100.0f, 0.0f, 0.0f},
	};
	for (const auto& c : lCases)
	{
		CTestArmedChar* pAgent = Enemy(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		int nEnds = 0;
		MRTC_SRand(5);
		for (int i = 0; i < 200; i++)
		{
			RefreshDevices(m_spAI);
			m_pCore->m_lMoves.clear();
			m_spAI->m_bDirectApproach = 1;
			m_spAI->m_bPressed = 1;
			m_spAI->m_Destination = CVec3Dfp32(c.m_Distance, c.m_DestOffset, 0.0f);
			m_spAI->m_iAITick = c.m_AITick;
			m_spAI->OnAttackMelee(Info(pAgent));
			const bool bEnded = m_spAI->m_bDirectApproach == 0;
			nEnds += bEnded ? 1 : 0;
			EXPECT_EQ(IsNoPos(m_spAI->m_Destination), bEnded) << c.m_pCase;
			// Nobody swings at the AI: it cannot dodge, so it idles, no longer
			// pressed, and finds no path.
			EXPECT_EQ(m_spAI->m_bPressed, 0) << c.m_pCase;
			EXPECT_TRUE(m_pCore->m_lMoves.empty()) << c.m_pCase;
		}
		EXPECT_GE(fp32(nEnds) / 200.0f, c.m_Lo) << c.m_pCase;
		EXPECT_LE(fp32(nEnds) / 200.0f, c.m_Hi) << c.m_pCase;
		Info(pAgent)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		pAgent->Place(CVec3Dfp32(0.0f, -40000.0f, 0.0f), 0.5f);
	}
}

TEST_F(AIAttack, EveryFiftiethTickTheDestinationIsCheckedAgainstTheAgent)
{
	BePlayerAlly();
	// The destination 96 ahead; (agent position, AI tick, seen) -> a new destination
	// towards the agent (else the stored move goes on).
	const struct
	{
		const char* m_pCase;
		CVec3Dfp32 m_Agent;
		int m_AITick;
		bool m_bSeen;
		bool m_bNew;
	} lCases[] = {
		// 115 off the destination (more than 64, less than 128) and 50 degrees off it.
		{"off to a side", {96.0f, 115.0f, 0.0f}, 50, true, true},
		{"off to a side, another tick", {96.0f, 115.0f, 0.0f}, 51, true, false},
		{"off to a side, unseen", {96.0f, 115.0f, 0.0f}, 50, false, false},
		// 70 off it but only 36 degrees off the way to it.
		{"a little aside", {96.0f, 70.0f, 0.0f}, 50, true, false},
		// Within 64 of the destination.
		{"beside it", {96.0f, 50.0f, 0.0f}, 50, true, false},
		// Far beyond it: more than 128 and a quarter of its distance.
		{"far beyond", {600.0f, 0.0f, 0.0f}, 100, true, true},
	};
	for (const auto& c : lCases)
	{
		CTestArmedChar* pAgent = Enemy(c.m_Agent);
		Answer(Info(pAgent), CAI_AgentInfo::CANSEE, c.m_bSeen);
		RefreshDevices(m_spAI);
		m_pCore->m_lMoves.clear();
		m_pCore->m_NextPathState = 1;
		m_spAI->m_bDirectApproach = 0;
		m_spAI->m_bDestinationReached = 0;
		m_spAI->m_iPathState = 1;
		m_spAI->m_Destination = CVec3Dfp32(96.0f, 0.0f, 0.0f);
		m_spAI->m_iAITick = c.m_AITick;
		m_spAI->OnAttackMelee(Info(pAgent));
		ASSERT_EQ(m_pCore->m_lMoves.size(), 1u) << c.m_pCase;
		if (c.m_bNew)
			EXPECT_EQ(m_pCore->m_lMoves[0], c.m_Agent) << c.m_pCase; // no navigation: the position itself
		else
			EXPECT_TRUE(IsNoPos(m_pCore->m_lMoves[0])) << c.m_pCase;
		EXPECT_FALSE(m_spAI->m_bDirectApproach) << c.m_pCase;
		Info(pAgent)->m_Relation = CAI_AgentInfo::RELATION_FRIENDLY;
		pAgent->Place(CVec3Dfp32(0.0f, -40000.0f, 0.0f), 0.5f);
	}
}

TEST_F(AIAttack, WithATokenThePathApproachGoesOnOrStartsAgain)
{
	BePlayerAlly();
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	// (destination reached, path state, agent distance) -> the move asked for.
	const struct
	{
		const char* m_pCase;
		bool m_bReached;
		int m_PathState;
		fp32 m_Distance;
		bool m_bAnew;   // the destination cleared and a move to the agent's place
		bool m_bGoesOn; // OnMove with no position
	} lCases[] = {
		{"reached, the agent away", true, 1, 400.0f, true, false},
		{"reached, the agent away, partial", true, CAI_Core::PATHSTATE_PARTIAL, 400.0f, true, false},
		{"not reached", false, 1, 400.0f, false, true},
		{"not reached, partial: follows the path", false, CAI_Core::PATHSTATE_PARTIAL, 400.0f, false, false},
		{"reached, partial, the agent near", true, CAI_Core::PATHSTATE_PARTIAL, 40.0f, true, false},
		{"reached, not partial, the agent near", true, 1, 40.0f, false, true},
	};
	for (const auto& c : lCases)
	{
		pAgent->Place(CVec3Dfp32(c.m_Distance, 0.0f, 0.0f), 0.5f);
		Info(pAgent)->m_SuspectedPos = pAgent->m_LinkedPos.GetRow(3);
		RefreshDevices(m_spAI);
		m_pCore->m_lMoves.clear();
		m_pCore->m_NextPathState = 1;
		m_spAI->m_bDirectApproach = 0;
		m_spAI->m_bDestinationReached = c.m_bReached ? 1 : 0;
		m_spAI->m_iPathState = c.m_PathState;
		// A destination farther than 64 from the AI, so no new one is needed.
		m_spAI->m_Destination = CVec3Dfp32(-100.0f, 0.0f, 0.0f);
		m_spAI->m_iAITick = 3;
		m_spAI->OnAttackMelee(Info(pAgent));
		if (c.m_bAnew)
		{
			ASSERT_EQ(m_pCore->m_lMoves.size(), 1u) << c.m_pCase;
			EXPECT_EQ(m_pCore->m_lMoves[0], CVec3Dfp32(c.m_Distance, 0.0f, 0.0f)) << c.m_pCase;
		}
		else if (c.m_bGoesOn)
		{
			ASSERT_EQ(m_pCore->m_lMoves.size(), 1u) << c.m_pCase;
			EXPECT_TRUE(IsNoPos(m_pCore->m_lMoves[0])) << c.m_pCase;
			EXPECT_EQ(m_spAI->m_Destination, CVec3Dfp32(-100.0f, 0.0f, 0.0f)) << c.m_pCase;
		}
		else
		{
			EXPECT_TRUE(m_pCore->m_lMoves.empty()) << c.m_pCase;
			EXPECT_EQ(m_spAI->m_Destination, CVec3Dfp32(-100.0f, 0.0f, 0.0f)) << c.m_pCase;
		}
	}
}

TEST_F(AIAttack, TheRangedAttackWithoutAFightPositionFallsBackToMelee)
{
	// No navigation: no fight position can be found, so none is kept and the melee
	// fight closes in straight at the agent.
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	m_spAI->m_FightPos = NOPOS;
	EXPECT_TRUE(m_spAI->OnAttackRanged(Info(pAgent)));
	EXPECT_TRUE(IsNoPos(m_spAI->m_FightPos));
	ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
	EXPECT_EQ(m_pCore->m_lMoveTos[0].first, CVec3Dfp32(300.0f, 0.0f, 0.0f));
	// A fight position due for renewal (every 40th tick, or reached) is kept when no
	// new one is found.
	for (const auto& FightPos : {CVec3Dfp32(0.0f, 100.0f, 0.0f), CVec3Dfp32(0.0f, 10.0f, 0.0f)})
	{
		RefreshDevices(m_spAI);
		m_pCore->m_lMoveTos.clear();
		m_spAI->m_FightPos = FightPos;
		m_spAI->m_iAITick = (FightPos.y > 50.0f) ? 40 : 41;
		EXPECT_TRUE(m_spAI->OnAttackRanged(Info(pAgent)));
		EXPECT_EQ(m_spAI->m_FightPos, FightPos);
		ASSERT_EQ(m_pCore->m_lMoveTos.size(), 1u);
		EXPECT_EQ(m_pCore->m_lMoveTos[0].first, FightPos);
	}
	// Without an agent: nothing to go round; the AI stands.
	RefreshDevices(m_spAI);
	m_pCore->m_lMoveTos.clear();
	EXPECT_TRUE(m_spAI->OnAttackRanged(nullptr));
	EXPECT_TRUE(m_pCore->m_lMoveTos.empty());
	EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

TEST_F(AIAttack, TheMeleeApproachRaisesTheShieldWhenToldAndStandsWhileOnlyAiming)
{
	m_pMe->AddItem("SHIELD", 1);
	I().SelectFirstValidItem();
	BePlayerAlly();
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	// (alwaysblock, able to block, action level) -> shield raised, the AI stands.
	const struct
	{
		bool m_bAlwaysBlock, m_bCanBlock;
		int m_ActionLevel;
		bool m_bShield, m_bStands;
	} lCases[] = {
		{true, true, 3, true, false},
		{true, false, 3, false, false},
		{false, true, 3, false, false},
		{false, false, 1, false, true},
		{false, false, 0, false, true},
	};
	for (const auto& c : lCases)
	{
		RefreshDevices(m_spAI);
		m_pCore->m_lMoves.clear();
		m_pCore->m_NextPathState = 1;
		m_spAI->m_bDirectApproach = 0;
		m_spAI->m_iPathState = 1;
		m_spAI->m_Destination = CVec3Dfp32(-100.0f, 0.0f, 0.0f);
		m_spAI->m_UseFlags = c.m_bAlwaysBlock ? uint16(CAI_Core::USEFLAGS_ALWAYSBLOCK) : uint16(0);
		m_pMe->m_bCanBlock = c.m_bCanBlock;
		m_spAI->m_iActionLevel = c.m_ActionLevel;
		m_spAI->OnAttackMelee(Info(pAgent));
		EXPECT_EQ(!m_spAI->m_DeviceItem.IsAvailable() && m_spAI->m_DeviceItem.m_Mode == 1, c.m_bShield)
			<< c.m_bAlwaysBlock << c.m_bCanBlock << c.m_ActionLevel;
		if (c.m_bStands)
		{
			EXPECT_EQ(MoveRequest(), CVec3Dfp32(0.0f, 0.0f, 0.0f)) << c.m_ActionLevel;
		}
	}
}
