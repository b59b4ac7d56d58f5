// The character's answers to other objects' questions: whether another character is
// near enough to engage or out of range (a downed one only from closer), the rows that
// answer with their handler's result, the relation towards an object and the joint
// queries on a skeleton.
#include "CharClientTestSupport.h"
#include "CharMsgTestSupport.h"

#include <gtest/gtest.h>

using NCharMsgTest::CharMsgWorld;

namespace
{
class CharMsgQueries : public CharMsgWorld
{
};
} // namespace

// Both 16 wide: the gap is the distance less 32; engaging needs |dz| <= 96 and a gap of
// at most 125; a downed character is in range only within a gap of 96.
TEST_F(CharMsgQueries, EngageAndOutOfRangeByGapAndHeight)
{
	CWObject_Character* pOther = Char();
	CWO_Character_ClientData* pOtherCD = CWObject_Character::GetClientData(pOther);
	m_pCD->m_PhysWidth = 16;
	pOtherCD->m_PhysWidth = 16;
	m_pChar->m_LinkedPos = NWorldTest::At(10.0f, 20.0f, 30.0f);
	struct
	{
		CVec3Dfp32 m_Offset;
		bool m_bDowned;
		mint m_Engage, m_Out;
	} lCases[] = {
		{{100.0f, 0.0f, 0.0f}, false, 1, 0},
		{{157.0f, 0.0f, 0.0f}, false, 1, 0},
		{{-158.0f, 0.0f, 0.0f}, false, 0, 1},
		{{0.0f, 0.0f, 96.0f}, false, 1, 0},
		{{0.0f, 0.0f, -96.0f}, false, 1, 0},
		{{0.0f, 0.0f, 97.0f}, false, 0, 1},
		{{0.0f, -97.0f, 0.0f}, false, 1, 0}, // the height rule is for height only
		{{120.0f, 160.0f, 0.0f}, false, 0, 1}, // 200 away: the whole distance counts
		{{128.0f, 0.0f, 0.0f}, true, 1, 0},
		{{129.0f, 0.0f, 0.0f}, true, 1, 1},
	};
	for (const auto& Case : lCases)
	{
		PlayState(Case.m_bDowned ? "*FLAGS 0x141000" : "*FLAGS 0x0", pOther);
		pOther->m_LinkedPos = NWorldTest::At(10.0f + Case.m_Offset.k[0], 20.0f + Case.m_Offset.k[1],
			30.0f + Case.m_Offset.k[2]);
		const std::string Name = Case.m_Offset.GetString().Str();
		EXPECT_EQ(Send(0x105F, pOther->m_iObject), Case.m_Engage) << Name;
		EXPECT_EQ(Send(0x1060, pOther->m_iObject), Case.m_Out) << Name;
	}
	// An object without client data: never engaged, always out of range.
	CWObject* pThing = NewObject();
	pThing->m_LinkedPos = m_pChar->m_LinkedPos;
	EXPECT_EQ(Send(0x105F, pThing->m_iObject), 0);
	EXPECT_EQ(Send(0x1060, pThing->m_iObject), 1);
}

// Rows whose answer is their handler's own, never the RPG object's: a kill by another
// object, a time scale (which goes on to the RPG object and answers with its result),
// the team rebuild, the divine-bolt flag.
TEST_F(CharMsgQueries, AnswersOfTheHandlers)
{
	CWObject_Character* pKiller = Char();
	m_pChar->m_bDivineBoltTarget = 1;
	const CWObject_Message Scale(0x12D, 50, 0);
	EXPECT_EQ(m_pChar->OnMessage(Scale), m_pChar->CWObject_RPG::OnMessage(Scale));
	EXPECT_EQ(Send(0x105B), 1);
	EXPECT_EQ(Send(0x1061), 1);
	// The AI's item and activation queries write what they are asked for.
	CRPG_Object_Item* pShield = EquipShield();
	ASSERT_TRUE(pShield);
	void* pItem = nullptr;
	EXPECT_EQ(Send(0x6606, 1, 0, -1, &pItem, int(sizeof(pItem))), 1);
	EXPECT_EQ(pItem, static_cast<void*>(pShield));
	CMat4Dfp32 Direct, Asked;
	m_pChar->AI_GetActivatePosition(Direct);
	Asked.Unit();
	Asked.k[3][0] = 12345.0f;
	EXPECT_EQ(Send(0x6601, 0, 0, -1, &Asked, int(sizeof(Asked))), 1);
	EXPECT_EQ(memcmp(&Asked, &Direct, sizeof(Asked)), 0);
	// Teams: by position, their count and membership.
	m_pChar->m_liTeams.Add(42);
	m_pChar->m_liTeams.Add(17);
	EXPECT_EQ(Send(0x6450, 0), 42);
	EXPECT_EQ(Send(0x6450, 1), 17);
	EXPECT_EQ(Send(0x6450, 2), 0);
	EXPECT_EQ(Send(0x6451), 2);
	EXPECT_EQ(Send(0x6452, 42), 1);
	EXPECT_EQ(Send(0x6452, 41), 0);
	// From walking, 0x1064 with p0 set turns the animation control mode on.
	m_pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK);
	EXPECT_EQ(Send(0x1064, 1), 1);
	EXPECT_EQ(m_pChar->GetControlMode(), int(CWObject_Character::CONTROLMODE_ANIMATION));
	EXPECT_EQ(Send(0x106, 0, 0, m_pChar->m_iObject), 0); // no kill by itself
	EXPECT_EQ(Send(0x106, 0, 0, pKiller->m_iObject), 1);
}

// The relation towards an object is the knowledge base's default, raised by the
// object's own record when that is higher.
TEST_F(CharMsgQueries, RelationIsTheHigherOfTheDefaultAndTheRecord)
{
	CWObject_Character* pOther = Char();
	ASSERT_TRUE(m_pChar->m_spAI);
	const int Default = m_pChar->m_spAI->m_KB.GetDefaultRelation(pOther->m_iObject);
	CAI_AgentInfo* pAgent = m_pChar->m_spAI->m_KB.AddAgent(pOther->m_iObject);
	ASSERT_TRUE(pAgent);
	pAgent->SetRelation(Default + 2);
	EXPECT_EQ(Send(0x105C, pOther->m_iObject), mint(std::max(Default, pAgent->GetCurRelation())));
	EXPECT_GT(Send(0x105C, pOther->m_iObject), mint(Default));
}

// On a body with a skeleton the joint queries answer: the joint's matrix, and an attach
// point carried by the joint's matrix (points 1 and 4 lie 3 apart on one joint).
TEST_F(CharMsgQueries, JointQueriesOnASkeleton)
{
	ASSERT_TRUE(UseSkeletonBody());
	CMat4Dfp32 Joint, At1, At4;
	Joint.Unit();
	EXPECT_EQ(Send(0x1062, 2, 0, -1, &Joint, int(sizeof(Joint))), 1);
	EXPECT_EQ(Send(0x1063, 2, 1, -1, &At1, int(sizeof(At1))), 1);
	EXPECT_EQ(Send(0x1063, 2, 4, -1, &At4, int(sizeof(At4))), 1);
	EXPECT_NEAR((At4.GetRow(3) - At1.GetRow(3)).Length(), 3.0f, 1e-4f);
}
