// The threat reactions: noting a threat, the wait before reacting, the drowsy glance,
// scanning, investigating and the alert stand, and facing a spotted hostile.
#include "AIKnowledgeSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
// A core that records what it hands to OnStub54 and OnStub28.
class CThreatCore : public CAI_Core
{
public:
	struct CAim
	{
		fp32 m_Heading, m_Elevation;
		int m_Value;
	};
	std::vector<CAim> m_lAims;
	int m_nStub28 = 0;
	void OnStub54(fp32 _Heading, fp32 _Elevation, int _Value) override { m_lAims.push_back({_Heading, _Elevation, _Value}); }
	void OnStub28(const CVec3Dfp32*) override { m_nStub28++; }
};

int g_nExploreTicks = 0;
CAI_BehaviourArgs g_ExploreArgs;
spCAI_Behaviour MakeExplore(const CAI_BehaviourArgs& _Args)
{
	g_ExploreArgs = _Args;
	class CExplore : public CTestBehaviour
	{
	public:
		using CTestBehaviour::CTestBehaviour;
		void OnTakeAction() override { g_nExploreTicks++; }
	};
	return new CExplore(_Args.m_pAI, CAI_Behaviour::EXPLORE);
}

class AIThreat : public AIKnowledgeWorld
{
public:
	CThreatCore* m_pCore = nullptr;
	void SetUp() override
	{
		AIKnowledgeWorld::SetUp();
		m_pCore = new CThreatCore;
		m_spAI = m_pCore;
		m_pCore->Init(m_pChar, S());
		MakeValid(m_pCore);
		m_pChar->m_pOwnAI = m_pCore;
		m_pCore->m_iAITick = 1;
		m_pCore->m_fDefaultHeading = 0.0f;
		g_nExploreTicks = 0;
	}
	void Alertness(int _Level) { m_pCore->m_KB.SetAlertness(_Level, true); }
	bool Stands() { return !m_pCore->m_DeviceMove.IsAvailable() && m_pCore->m_DeviceMove.m_Move.LengthSqr() == 0.0f; }
};
} // namespace

TEST_F(AIThreat, DetectingStartsAWaitOfFourToSixReactions)
{
	m_pCore->m_iReaction = 3;
	int Lo = 1000, Hi = -1;
	for (int i = 0; i < 200; i++)
	{
		m_pCore->ClearThreatInfo();
		m_pCore->OnDetectThreat(CVec3Dfp32(100.0f, 0.0f, 0.0f));
		Lo = std::min(Lo, m_pCore->m_iThreatWait);
		Hi = std::max(Hi, m_pCore->m_iThreatWait);
	}
	EXPECT_EQ(Lo, 12);
	EXPECT_EQ(Hi, 18);
	EXPECT_EQ(m_pCore->m_bThreatKnown, 1);
	EXPECT_EQ(m_pCore->m_bThreatPosNew, 1);
	EXPECT_EQ(m_pCore->m_ThreatPos.x, 100.0f);
}

TEST_F(AIThreat, DetectingAgainWhileInvestigatingKeepsTheWait)
{
	m_pCore->m_iReaction = 3;
	struct
	{
		int m_Before, m_After;
	} const lCases[] = {{-7, 0}, {0, 0}, {5, 5}};
	for (const auto& c : lCases)
	{
		m_pCore->m_bInvestigating = 1;
		m_pCore->m_bThreatPosNew = 0;
		m_pCore->m_iThreatWait = c.m_Before;
		m_pCore->OnDetectThreat(CVec3Dfp32(0.0f, 50.0f, 0.0f));
		EXPECT_EQ(m_pCore->m_iThreatWait, c.m_After) << c.m_Before;
		EXPECT_EQ(m_pCore->m_ThreatPos.y, 50.0f);
		EXPECT_EQ(m_pCore->m_bThreatPosNew, 1);
	}
	// Without a personality nothing is noted.
	m_pCore->ClearThreatInfo();
	m_pCore->m_spPersonality = nullptr;
	m_pCore->OnDetectThreat(CVec3Dfp32(0.0f, 50.0f, 0.0f));
	EXPECT_EQ(m_pCore->m_bThreatKnown, 0);
}

TEST_F(AIThreat, DrowsyGlanceStaysWithinAnEighthOnTheThreatsSide)
{
	Alertness(CAI_KnowledgeBase::ALERTNESS_DROWSY);
	m_pCore->m_fDefaultHeading = 0.1f;
	// Threat positions round the character (at the origin), with the glance's offset
	// from the default heading worked out by hand: the direction's turn less 0.1,
	// clamped to an eighth. Which sign a side gets is the heading convention's, so it
	// is compared with the full offset of the same point.
	const struct
	{
		CVec3Dfp32 m_Pos;
		fp32 m_AbsOffset;
	} lCases[] = {
		{CVec3Dfp32(100.0f, 0.0f, 0.0f), 0.1f},
		{CVec3Dfp32(0.0f, 100.0f, 0.0f), 0.125f},
		{CVec3Dfp32(0.0f, -100.0f, 0.0f), 0.125f},
		{CVec3Dfp32(-100.0f, 1.0f, 0.0f), 0.125f},
		{CVec3Dfp32(-100.0f, -1.0f, 0.0f), 0.125f},
	};
	for (const auto& c : lCases)
	{
		m_pCore->m_lAims.clear();
		RefreshDevices(m_pCore);
		m_pCore->ClearThreatInfo();
		m_pCore->m_bThreatKnown = 1;
		m_pCore->m_ThreatPos = c.m_Pos;
		m_pCore->m_iThreatWait = 6;
		EXPECT_FALSE(m_pCore->OnThreatAlert());
		ASSERT_EQ(m_pCore->m_lAims.size(), 1u);
		const fp32 Offset = m_pCore->m_lAims[0].m_Heading - 0.1f;
		EXPECT_NEAR(std::fabs(Offset), c.m_AbsOffset, 1e-4f) << c.m_Pos.x << " " << c.m_Pos.y;
		const fp32 Full = CAI_Core::HeadingToPosition(CVec3Dfp32(0.0f, 0.0f, 0.0f), c.m_Pos, 0.5f, 0.1f);
		EXPECT_GT(Offset * Full, 0.0f) << c.m_Pos.x << " " << c.m_Pos.y;
		EXPECT_EQ(m_pCore->m_lAims[0].m_Elevation, 0.0f);
		EXPECT_EQ(m_pCore->m_lAims[0].m_Value, 5); // the wait left
		EXPECT_TRUE(Stands());
		// The default heading itself is kept.
		EXPECT_EQ(m_pCore->m_fDefaultHeading, 0.1f);
	}
}

TEST_F(AIThreat, AlertAIScansWhileItWaits)
{
	Alertness(CAI_KnowledgeBase::ALERTNESS_IDLE);
	m_pCore->m_bThreatKnown = 1;
	m_pCore->m_ThreatPos = CVec3Dfp32(0.0f, 200.0f, 0.0f);
	m_pCore->m_iThreatWait = 3;
	m_pCore->m_FightFlags = CAI_Core::FIGHTFLAGS_NOLOOKABOUT | CAI_Core::FIGHTFLAGS_TAUNTING;
	EXPECT_TRUE(m_pCore->OnThreatAlert());
	EXPECT_EQ(m_pCore->m_iThreatWait, 2);
	EXPECT_EQ(m_pCore->m_bScanning, 1);
	EXPECT_EQ(m_pCore->m_FightFlags, int(CAI_Core::FIGHTFLAGS_TAUNTING));
	// It looks at the threat.
	EXPECT_EQ(m_pChar->MessagesOf(CAI_Core::OBJMSG_CHAR_SETLOOKATPOSITION), std::vector<int>{1});
	EXPECT_TRUE(m_pCore->m_lAims.empty());
	// Without a threat position there is nothing to scan.
	m_pCore->ClearThreatInfo();
	EXPECT_FALSE(m_pCore->OnScanForUnknownThreats());
}

TEST_F(AIThreat, WatchfulAIInvestigatesAfterTheWait)
{
	CAI_BehaviourRegistrar Explore(CAI_Behaviour::EXPLORE, &MakeExplore);
	Alertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL);
	m_pCore->m_iPatience = 30;
	m_pCore->m_bThreatKnown = 1;
	m_pCore->m_bScanning = 1;
	m_pCore->m_ThreatPos = CVec3Dfp32(0.0f, 200.0f, 0.0f);
	m_pCore->m_iThreatWait = 0;
	EXPECT_TRUE(m_pCore->OnThreatAlert());
	EXPECT_EQ(m_pCore->m_bInvestigating, 1);
	EXPECT_EQ(m_pCore->m_bScanning, 0);
	CAI_Behaviour* pSub = m_pCore->m_spBehaviour->GetSubBehaviour();
	ASSERT_NE(pSub, nullptr);
	EXPECT_EQ(pSub->GetType(), CAI_Behaviour::EXPLORE);
	EXPECT_EQ(pSub->GetPriority(), 250);
	EXPECT_EQ(g_ExploreArgs.m_Value, 0.2f);
	EXPECT_EQ(g_ExploreArgs.m_Pos.y, 200.0f);
	EXPECT_EQ(g_nExploreTicks, 1);
	// While investigating, a moved threat renews the claim and the tick is left to the
	// behaviour.
	pSub->SetPriority(0);
	m_pCore->m_bThreatPosNew = 1;
	EXPECT_FALSE(m_pCore->OnThreatAlert());
	EXPECT_EQ(pSub->GetPriority(), 100);
	EXPECT_EQ(g_nExploreTicks, 1);
}

TEST_F(AIThreat, IdleAIStandsAlertUntilItsPatienceRunsOut)
{
	struct
	{
		int m_Alertness;
		bool m_bStub28;
	} const lCases[] = {{CAI_KnowledgeBase::ALERTNESS_IDLE, true}, {CAI_KnowledgeBase::ALERTNESS_DROWSY, false}};
	for (const auto& c : lCases)
	{
		Alertness(c.m_Alertness);
		m_pCore->m_iPatience = 3;
		m_pCore->m_nStub28 = 0;
		m_pCore->ClearThreatInfo();
		m_pCore->m_bThreatKnown = 1;
		m_pCore->m_ThreatPos = CVec3Dfp32(0.0f, 200.0f, 0.0f);
		m_pCore->m_iThreatWait = 0;
		// Waits 0, -1, -2 and -3 are stood through; below -3 the threat is forgotten.
		int nHandled = 0;
		for (int i = 0; i < 10 && m_pCore->OnThreatAlert(); i++)
		{
			nHandled++;
			EXPECT_TRUE(Stands());
			RefreshDevices(m_pCore);
		}
		EXPECT_EQ(nHandled, 4) << c.m_Alertness;
		EXPECT_EQ(m_pCore->m_bThreatKnown, 0);
		EXPECT_TRUE(IsNoPos(m_pCore->m_ThreatPos));
		EXPECT_EQ(m_pCore->m_nStub28 == 4, c.m_bStub28) << c.m_Alertness;
	}
	// Without a behaviour or a known threat there is nothing to do.
	EXPECT_FALSE(m_pCore->OnThreatAlert());
	m_pCore->m_spBehaviour = nullptr;
	m_pCore->m_bThreatKnown = 1;
	EXPECT_FALSE(m_pCore->OnThreatAlert());
}

TEST_F(AIThreat, FacingASpottedHostile)
{
	CTestAIChar* pHostile = Agent(CVec3Dfp32(0.0f, 100.0f, 0.0f));
	CAI_AgentInfo* pInfo = m_pCore->m_KB.AddAgent(pHostile->m_iObject);
	ASSERT_NE(pInfo, nullptr);
	m_pCore->m_iHostileObject = pHostile->m_iObject;

	// Relation 6 with a gesture due: it aims flat at the hostile, stands and draws.
	pInfo->m_Relation = CAI_AgentInfo::RELATION_HOSTILE_2;
	m_pCore->m_bHostileGesture = 1;
	EXPECT_TRUE(m_pCore->OnHostilePresence());
	ASSERT_EQ(m_pCore->m_lAims.size(), 1u);
	EXPECT_EQ(m_pCore->m_lAims[0].m_Value, 10);
	EXPECT_EQ(m_pCore->m_lAims[0].m_Elevation, 0.0f);
	EXPECT_TRUE(Stands());
	EXPECT_EQ(m_pCore->m_DeviceItem.m_Mode, 1);
	EXPECT_EQ(m_pCore->m_DeviceItem.m_Param, -1);
	EXPECT_EQ(m_pCore->m_bHostileGesture, 0);

	// Relation 5: no draw.
	RefreshDevices(m_pCore);
	pInfo->m_Relation = CAI_AgentInfo::RELATION_HOSTILE_1;
	m_pCore->m_bHostileGesture = 1;
	EXPECT_TRUE(m_pCore->OnHostilePresence());
	EXPECT_TRUE(m_pCore->m_DeviceItem.IsAvailable());
	EXPECT_EQ(m_pCore->m_bHostileGesture, 0);

	// At relation 6 a gesture falls due only on every 30th AI tick, about half the time.
	pInfo->m_Relation = CAI_AgentInfo::RELATION_HOSTILE_2;
	int nDue = 0;
	for (int t = 1; t <= 3000; t++)
	{
		m_pCore->m_iAITick = t;
		m_pCore->OnHostilePresence();
		if (m_pCore->m_bHostileGesture)
		{
			EXPECT_EQ(t % 30, 0);
			nDue++;
			m_pCore->m_bHostileGesture = 0;
		}
	}
	EXPECT_GT(nDue, 30);
	EXPECT_LT(nDue, 70);

	// No longer hostile: forgotten, and the threat alert goes on to the threat.
	pInfo->m_Relation = CAI_AgentInfo::RELATION_UNFRIENDLY;
	m_pCore->m_bHostileGesture = 1;
	EXPECT_FALSE(m_pCore->OnHostilePresence());
	EXPECT_EQ(m_pCore->m_iHostileObject, 0);
	EXPECT_EQ(m_pCore->m_bHostileGesture, 0);
	EXPECT_FALSE(m_pCore->OnThreatAlert());

	// A hostile that is facing the AI takes the threat alert's tick.
	m_pCore->m_iHostileObject = pHostile->m_iObject;
	pInfo->m_Relation = CAI_AgentInfo::RELATION_HOSTILE;
	EXPECT_TRUE(m_pCore->OnThreatAlert());
}
