// The core's small services beyond the senses: questions about another agent's
// control mode, items, inventories and attributes, friends, vector messages and team
// values; what they answer without a server; and the sight check's levels below SPOT.
#include "AIKnowledgeSupport.h"

#include <cmath>
#include <string>

using namespace NAITest;

namespace
{
// A character with inventories, a third attribute, and an answer to the vector
// message 0x6501 (recorded).
class CQueryChar : public CTestAIChar
{
public:
	CRPG_Object* m_pInventory = nullptr; // not owned; every inventory slot
	int m_Attribute3 = 0;
	bool m_bTakesVectors = false;
	std::vector<CVec3Dfp32> m_lVectors;
	CRPG_Object* AI_GetRPGInventory(int) override { return m_pInventory; }
	int AI_GetRPGAttribute(int _Kind) override { return (_Kind == 3) ? m_Attribute3 : CTestAIChar::AI_GetRPGAttribute(_Kind); }
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg != 0x6501)
			return CTestAIChar::OnMessage(_Msg);
		m_lVectors.push_back(_Msg.m_VecParam0);
		return m_bTakesVectors ? 1 : 0;
	}
};

class AIPerceptionQueries : public AIKnowledgeWorld
{
public:
	static CVec3Dfp32 Zero() { return CVec3Dfp32(0.0f, 0.0f, 0.0f); }
	CQueryChar* Query(const CVec3Dfp32& _Pos)
	{
		CQueryChar* p = new CQueryChar;
		p->m_GUID = S()->m_NextGUID++;
		S()->Add(p);
		p->Place(_Pos, 0.5f);
		Body(p);
		return p;
	}
	// The message of the error _f raises ("" when none).
	template <class F>
	static std::string ErrorOf(F _f)
	{
		try
		{
			_f();
		}
		catch (const CCException& e)
		{
			return e.GetMessage();
		}
		return "";
	}
};
} // namespace

TEST_F(AIPerceptionQueries, AnotherAgentIsAskedThroughItsInterface)
{
	CQueryChar* pAgent = Query(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	TPtr<CRPG_Object> spItem = new CRPG_Object;
	TPtr<CRPG_Object> spInventory = new CRPG_Object;
	pAgent->m_ControlMode = 3;
	pAgent->m_pItem = spItem;
	pAgent->m_pInventory = spInventory;
	pAgent->m_Attribute2 = 5;
	const int iAgent = pAgent->m_iObject;
	const int iGone = 999;
	EXPECT_EQ(m_spAI->GetControlModeOf(iAgent), 3);
	EXPECT_EQ(m_spAI->GetControlModeOf(iGone), 0);
	EXPECT_EQ(m_spAI->GetControlModeOf(m_pGame->m_iObject), 0); // no AI interface
	EXPECT_EQ(CAI_Core::GetControlMode(pAgent), 3);
	EXPECT_EQ(CAI_Core::GetRPGItem(pAgent, 0), spItem.Get());
	EXPECT_EQ(m_spAI->GetRPGItemOf(iAgent, 0), spItem.Get());
	EXPECT_EQ(m_spAI->GetRPGItemOf(iAgent, 1), nullptr);
	EXPECT_EQ(m_spAI->GetRPGItemOf(iGone, 0), nullptr);
	EXPECT_EQ(CAI_Core::GetRPGInventory(pAgent, 1), spInventory.Get());
	EXPECT_EQ(m_spAI->GetRPGInventoryOf(iAgent, 1), spInventory.Get());
	EXPECT_EQ(m_spAI->GetRPGInventoryOf(iGone, 1), nullptr);
	EXPECT_EQ(m_spAI->GetAttribute2Of(iAgent), 5);
	EXPECT_EQ(m_spAI->GetAttribute2Of(iGone), 0);
	EXPECT_EQ(m_spAI->GetOpponentCount(nullptr, false), 0);
	// A null agent is the caller's fault and is named.
	EXPECT_EQ(ErrorOf([] { CAI_Core::GetControlMode(nullptr); }), "CAI_Core::GetControlMode, _pObj should *not* be NULL!");
	EXPECT_EQ(ErrorOf([] { CAI_Core::GetRPGItem(nullptr, 0); }), "CAI_Core::GetRPGItem, _pObj should *not* be NULL!");
	EXPECT_EQ(ErrorOf([] { CAI_Core::GetRPGInventory(nullptr, 0); }), "CAI_Core::GetRPGInventory, _pObj should *not* be NULL!");
	EXPECT_EQ(ErrorOf([] { CAI_Core::IsBot(nullptr); }), "CAI_Core::IsBot, _pObj should *not* be NULL!");
	EXPECT_EQ(ErrorOf([] { CAI_Core::GetAIOfAgent(nullptr); }), "Bad reference!");
}

TEST_F(AIPerceptionQueries, OwnAttributesFriendsAndVectorMessages)
{
	// The third attribute of the AI's own character.
	CQueryChar* pMe = Query(CVec3Dfp32(0.0f, 500.0f, 0.0f));
	pMe->m_Attribute3 = 9;
	spCAI_Core spMine = new CAI_Core;
	spMine->Init(pMe, S());
	EXPECT_EQ(spMine->GetAttribute3(), 9);
	CAI_Core Bare;
	EXPECT_EQ(Bare.GetAttribute3(), 0);

	// A friend is a living agent of team relation 1, or a known one of relation 1.
	CQueryChar* pFriend = Query(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	CQueryChar* pOther = Query(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	TeamWith(1, pFriend->m_iObject);
	EXPECT_EQ(m_spAI->GetFriend(pFriend->m_iObject), pFriend);
	EXPECT_EQ(m_spAI->GetFriend(pOther->m_iObject), nullptr);
	EXPECT_EQ(m_spAI->GetFriend(999), nullptr);
	EXPECT_EQ(m_spAI->GetFriend(m_pChar->m_iObject), nullptr); // not the own character
	pFriend->m_bAlive = false;
	EXPECT_EQ(m_spAI->GetFriend(pFriend->m_iObject), nullptr);
	EXPECT_FALSE(m_spAI->IsFriend(nullptr));
	EXPECT_FALSE(m_spAI->IsEnemy(nullptr));

	// The vector message is true only when answered.
	const CVec3Dfp32 v(1.0f, 2.0f, 3.0f);
	EXPECT_FALSE(m_spAI->SendVectorMessage(pOther->m_iObject, v));
	pOther->m_bTakesVectors = true;
	EXPECT_TRUE(m_spAI->SendVectorMessage(pOther->m_iObject, v));
	ASSERT_EQ(pOther->m_lVectors.size(), 2u);
	EXPECT_EQ(pOther->m_lVectors[1], v);
	EXPECT_FALSE(Bare.SendVectorMessage(pOther->m_iObject, v));
}

TEST_F(AIPerceptionQueries, TeamValuesSkipTeamsThatAreNoObjects)
{
	// The character lists a team 0 first: only the real team counts.
	m_pChar->m_liTeams = {0};
	EXPECT_EQ(m_spAI->GetTeamsMaxValue(m_pChar->m_iObject), 0);
	CTestTeam* pTeam = NewTeam();
	pTeam->m_Clearance = -3;
	m_pChar->m_liTeams = {0, int(pTeam->m_iObject)};
	EXPECT_EQ(m_spAI->GetTeamsMaxValue(m_pChar->m_iObject), -3);
}

TEST_F(AIPerceptionQueries, WithoutAServerEveryServiceAnswersNothing)
{
	CTestAIChar* pAgent = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	spCAI_Core spBare = new CAI_Core;
	spBare->Init(m_pChar, nullptr);
	EXPECT_EQ(spBare->SendGameControl("ANIM"), -1);
	EXPECT_EQ(spBare->GetTeamsMaxValue(m_pChar->m_iObject), 0);
	spBare->SendToTeamsOrAll(1, CWObject_Message(0x6001));
	EXPECT_TRUE(pAgent->MessagesOf(0x6001).empty());
	CCollisionInfo Info;
	EXPECT_FALSE(spBare->TraceLine(Zero(), CVec3Dfp32(100.0f, 0.0f, 0.0f), 0, &Info, false));
	CMat4Dfp32 Mat;
	Mat.Unit();
	EXPECT_FALSE(spBare->SendPathQuery(pAgent->m_iObject, 10.0f, true, false, Mat));
	const CMat4Dfp32 Got = spBare->GetObjectMatrix(pAgent->m_iObject, 1.0f);
	EXPECT_EQ(Got.GetRow(3), Zero());
	EXPECT_EQ(Got.GetRow(0), CVec3Dfp32(1.0f, 0.0f, 0.0f));
	EXPECT_TRUE(IsNoPos(spBare->FindVisiblePoint(pAgent->m_iObject, false)));
	EXPECT_EQ(spBare->GapDistance(nullptr), FLT_MAX);
	EXPECT_EQ(m_spAI->GapDistance(nullptr), FLT_MAX);
	// A visible-point search from no position finds nothing.
	const CVec3Dfp32 Offset(0.0f, 0.0f, 30.0f);
	EXPECT_TRUE(IsNoPos(m_spAI->FindLinePoint(NOPOS, pAgent->m_iObject, &Offset, 1, m_pChar->m_iObject, false)));
	EXPECT_TRUE(IsNoPos(m_spAI->FindLinePoint(Zero(), 999, &Offset, 1, m_pChar->m_iObject, false)));
}

TEST_F(AIPerceptionQueries, SightBelowSpotByTheChanceOfTheDraw)
{
	// AI_SIGHT 20 at 200 units with visibility 0.5: chance m = 0.5 * 200 * 400 / 40000
	// = 1. A draw t below m/4 spots, below m/2 detects, below m notices.
	m_spAI->m_iSight = 20;
	CTestAIChar* pAgent = Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f));
	Fresh(pAgent->m_iObject);
	int lSeen[4] = {0, 0, 0, 0};
	// Seeds far apart: the generator's first draws of near seeds lie close together.
	for (uint32 Seed = 2000; Seed <= 120000; Seed += 2000)
	{
		MRTC_SRand(Seed);
		const fp32 t = fp32(MRTC_Rand()) / 32767.0f;
		const int Expected = (t >= 1.0f) ? 0 : (t < 0.25f) ? 3 : (t < 0.5f) ? 2 : 1;
		MRTC_SRand(Seed);
		const int Got = m_spAI->CheckSight(pAgent->m_iObject, 0.5f, false);
		EXPECT_EQ(Got, Expected) << "draw " << t;
		if (Got >= 0 && Got <= 3)
			lSeen[Got]++;
	}
	EXPECT_GT(lSeen[1], 0);
	EXPECT_GT(lSeen[2], 0);
	EXPECT_GT(lSeen[3], 0);
}

TEST(AIParseVector, PartsThatAreNoFloatsStayWithinTheFloats)
{
	// (text) -> the three floats; a part beyond the float range is the largest float of
	// its sign, one that is no number is 0, a missing one 0.
	const struct
	{
		const char* m_pText;
		fp32 m_x, m_y, m_z;
	} lCases[] = {
		{"1.5,-2,3", 1.5f, -2.0f, 3.0f},
		{"7", 7.0f, 0.0f, 0.0f},
		{"", 0.0f, 0.0f, 0.0f},
		{"1e300,-1e300,4", FLT_MAX, -FLT_MAX, 4.0f},
		{"nan,inf,-inf", 0.0f, FLT_MAX, -FLT_MAX},
		{"x,,2", 0.0f, 0.0f, 2.0f},
	};
	for (const auto& c : lCases)
	{
		const CVec3Dfp32 v = CAI_Core::ParseVector(c.m_pText, ",");
		EXPECT_EQ(v.x, c.m_x) << c.m_pText;
		EXPECT_EQ(v.y, c.m_y) << c.m_pText;
		EXPECT_EQ(v.z, c.m_z) << c.m_pText;
	}
}
