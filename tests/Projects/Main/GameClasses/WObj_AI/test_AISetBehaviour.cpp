// The behaviour a code makes with its target and numbers, and the behaviour the
// template's AI_BEHAVIOUR key and behaviour parameters name. Every code is served by a
// test class that records what it was made with.
#include "AIKnowledgeSupport.h"

#include <memory>

using namespace NAITest;

namespace
{
// Registers one small factory per behaviour code, so that SetBehaviour and SetBehaviourFromKeys on
// m_spAI end in a MakeRecorded that copies its arguments into g_lMade. The tests then read the
// newest record through Last() and the code of the behaviour now installed through Type(). The
// record and the refusal list are globals because the factories are plain functions that cannot
// reach the fixture, so SetUp has to empty both before each test.
std::vector<CAI_BehaviourArgs> g_lMade;
std::vector<int> g_lRefused; // codes whose class refuses to be made

template <int TYPE>
spCAI_Behaviour MakeRecorded(const CAI_BehaviourArgs& _Args)
{
	// The refusal comes before the recording, so a refused code leaves g_lMade untouched.
	if (std::find(g_lRefused.begin(), g_lRefused.end(), TYPE) != g_lRefused.end())
		return nullptr;
	g_lMade.push_back(_Args);
	return new CTestBehaviour(_Args.m_pAI, TYPE);
}

class AISetBehaviour : public AIKnowledgeWorld
{
public:
	std::vector<std::unique_ptr<CAI_BehaviourRegistrar>> m_lRegistrars;
	void SetUp() override
	{
		AIKnowledgeWorld::SetUp();
		g_lMade.clear();
		g_lRefused.clear();
		// Position decides the code: entry i is registered for 64 + i, so the template arguments
		// must stay consecutive and the loop's 11 must match the table.
		const PFN_AI_CreateBehaviour lpfn[] = {&MakeRecorded<64>, &MakeRecorded<65>, &MakeRecorded<66>,
			&MakeRecorded<67>, &MakeRecorded<68>, &MakeRecorded<69>, &MakeRecorded<70>, &MakeRecorded<71>,
			&MakeRecorded<72>, &MakeRecorded<73>, &MakeRecorded<74>};
		for (int i = 0; i < 11; i++)
			m_lRegistrars.push_back(std::make_unique<CAI_BehaviourRegistrar>(64 + i, lpfn[i]));
	}
	void TearDown() override
	{
		// The registrars go before the base class takes its world down, the reverse of SetUp.
		m_lRegistrars.clear();
		AIKnowledgeWorld::TearDown();
	}
	CTestAIChar* Named(const char* _pName, const CVec3Dfp32& _Pos)
	{
		CTestAIChar* p = Agent(_Pos);
		S()->Object_SetName(p->m_iObject, _pName);
		return p;
	}
	// Needs at least one recorded creation, since back() on an empty vector is undefined. After a
	// refusal it still shows the earlier record.
	const CAI_BehaviourArgs& Last() { return g_lMade.back(); }
	// No behaviour gives -1, which is none of the registered codes.
	int Type() { return m_spAI->m_spBehaviour ? m_spAI->m_spBehaviour->GetType() : -1; }
	// Appends without looking for the name, so the same key can be present twice.
	void Param(const char* _pName, const char* _pValue)
	{
		CNameValue P;
		P.m_Name = _pName;
		P.m_Value = _pValue;
		m_spAI->m_lBehaviourParams.Add(P);
	}
};
} // namespace

TEST_F(AISetBehaviour, AvoidDurationFromTheNumber)
{
	struct
	{
		fp32 m_a;
		// Twenty ticks per unit, with the fraction dropped: 0.33 gives 6.6 and so 6. A negative
		// number gives 50, the same as 2.5, while 0 stays 0.
		fp32 m_Ticks;
	} const lCases[] = {{-1.0f, 50.0f}, {2.5f, 50.0f}, {0.0f, 0.0f}, {1.0f, 20.0f}, {0.33f, 6.0f}};
	for (const auto& c : lCases)
	{
		ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::AVOID, "", c.m_a, -1.0f, 0)) << c.m_a;
		EXPECT_EQ(Last().m_Value, c.m_Ticks) << c.m_a;
		EXPECT_EQ(Type(), CAI_Behaviour::AVOID);
	}
}

TEST_F(AISetBehaviour, ExploreTakesTheRadiusAfterTheName)
{
	CTestAIChar* pHall = Named("hall", CVec3Dfp32(40.0f, 50.0f, 0.0f));
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::EXPLORE, "hall:300", 7.0f, -1.0f, 0));
	EXPECT_EQ(Last().m_Value, 300.0f);
	EXPECT_EQ(Last().m_Pos.x, 40.0f);
	EXPECT_EQ(Last().m_Pos.y, 50.0f);
	EXPECT_EQ(Last().m_Priority, -1);
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::EXPLORE, "hall", 7.0f, -1.0f, 0));
	// With no number in the text, the 7 passed in is used; above, the 300 in the text replaced it.
	EXPECT_EQ(Last().m_Value, 7.0f);
	// Nothing of the name: no position.
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::EXPLORE, "cellar:20", 7.0f, -1.0f, 0));
	EXPECT_TRUE(IsNoPos(Last().m_Pos));
	EXPECT_EQ(Last().m_Value, 20.0f);
	(void)pHall;
}

TEST_F(AISetBehaviour, HoldReadsOneOrTwoNumbers)
{
	CTestAIChar* pPost = Named("post", CVec3Dfp32(10.0f, 20.0f, 0.0f));
	struct
	{
		const char* m_pText;
		fp32 m_a, m_b;
	} const lCases[] = {
		{"post:5:", 5.0f, -1.0f},
		{"post:5", 5.0f, -1.0f},
		{"post:5:9", 5.0f, 9.0f},
		{"post::9", -1.0f, 9.0f},
		{":5:9", -1.0f, 9.0f}, // no name: no first number either
		{"post", 3.0f, 4.0f},  // no numbers in the text: the given ones stay
	};
	for (const auto& c : lCases)
	{
		// The 3 and 4 passed in differ from the -1 of an absent number. "post:5" therefore shows
		// that one number in the text discards both given ones: the second becomes -1, not 4.
		ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::HOLD, c.m_pText, 3.0f, 4.0f, 0)) << c.m_pText;
		EXPECT_EQ(Last().m_Value, c.m_a) << c.m_pText;
		EXPECT_EQ(Last().m_Value2, c.m_b) << c.m_pText;
	}
	// The post's place and facing; without a target the own character's.
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::HOLD, "post", -1.0f, -1.0f, 0));
	EXPECT_EQ(Last().m_Pos.x, 10.0f);
	EXPECT_EQ(Last().m_Dir.x, pPost->m_LinkedPos.GetRow(0).x);
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::HOLD, "nowhere", -1.0f, -1.0f, 0));
	EXPECT_EQ(Last().m_Pos.x, 0.0f);
	EXPECT_EQ(Last().m_Dir.x, 1.0f);
}

TEST_F(AISetBehaviour, TargetsAndTheFoundFlag)
{
	CTestAIChar* pBoss = Named("boss", CVec3Dfp32(100.0f, 0.0f, 0.0f));
	struct
	{
		int m_Code;
		bool m_bFlag;
	} const lCases[] = {{65, false}, {66, false}, {67, true}, {71, true}, {72, true}, {73, false}, {74, false}};
	for (const auto& c : lCases)
	{
		ASSERT_TRUE(m_spAI->SetBehaviour(c.m_Code, "boss", -1.0f, -1.0f, 0)) << c.m_Code;
		EXPECT_EQ(Type(), c.m_Code);
		EXPECT_EQ(Last().m_iTarget, int(pBoss->m_iObject)) << c.m_Code;
		// Only codes 67, 71 and 72 set the flag, and only when the name was found. An unknown name
		// still makes the behaviour, with target 0.
		EXPECT_EQ(Last().m_Flag, c.m_bFlag ? 1 : 0) << c.m_Code;
		ASSERT_TRUE(m_spAI->SetBehaviour(c.m_Code, "nobody", -1.0f, -1.0f, 0));
		EXPECT_EQ(Last().m_iTarget, 0) << c.m_Code;
		EXPECT_EQ(Last().m_Flag, 0) << c.m_Code;
	}
	// An empty text names the activator.
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::ENGAGE, "", -1.0f, -1.0f, pBoss->m_iObject));
	EXPECT_EQ(Last().m_iTarget, int(pBoss->m_iObject));
}

TEST_F(AISetBehaviour, EscapePointsAreEveryObjectOfTheName)
{
	Named("exit", CVec3Dfp32(100.0f, 0.0f, 0.0f));
	Named("exit", CVec3Dfp32(0.0f, 200.0f, 0.0f));
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::ESCAPE, "exit", -1.0f, -1.0f, 0));
	ASSERT_EQ(Last().m_lPositions.Len(), 2);
	// The sum is 100 whichever of the two exits comes first, so the order of the list is left
	// open.
	EXPECT_EQ(Last().m_lPositions[0].x + Last().m_lPositions[1].x, 100.0f);
	ASSERT_TRUE(m_spAI->SetBehaviour(CAI_Behaviour::ESCAPE, "none", -1.0f, -1.0f, 0));
	EXPECT_EQ(Last().m_lPositions.Len(), 0);
}

TEST_F(AISetBehaviour, CodesOutsideTheRangeAndRefusedClassesChangeNothing)
{
	CAI_Behaviour* pOld = m_spAI->m_spBehaviour;
	// 63 and 75 lie just outside the two ends of the registered range.
	for (int Code : {63, 75, 0, -1, 1000})
		EXPECT_FALSE(m_spAI->SetBehaviour(Code, "", -1.0f, -1.0f, 0)) << Code;
	g_lRefused = {CAI_Behaviour::GUARD};
	EXPECT_FALSE(m_spAI->SetBehaviour(CAI_Behaviour::GUARD, "", -1.0f, -1.0f, 0));
	EXPECT_EQ(m_spAI->m_spBehaviour.Get(), pOld);
	EXPECT_TRUE(g_lMade.empty());
}

TEST_F(AISetBehaviour, HoldFromKeysTakesTheLastDistance)
{
	Named("post", CVec3Dfp32(10.0f, 0.0f, 0.0f));
	m_spAI->m_iBehaviourType = CAI_Behaviour::HOLD;
	Param("AI_DISTANCE", "100");
	Param("AI_POSITION", "post");
	Param("AI_DISTANCE", "200");
	// The distance given after AI_POSITION replaces the earlier 100, and the missing
	// AI_MAXDISTANCE leaves the second number at -1.
	m_spAI->SetBehaviourFromKeys();
	EXPECT_EQ(Type(), CAI_Behaviour::HOLD);
	EXPECT_EQ(Last().m_Value, 200.0f);
	EXPECT_EQ(Last().m_Value2, -1.0f);
	EXPECT_EQ(Last().m_Pos.x, 10.0f);

	// Without clearing, the AI_DISTANCE entries above would still supply the first number.
	m_spAI->m_lBehaviourParams.Clear();
	Param("AI_MAXDISTANCE", "500");
	m_spAI->SetBehaviourFromKeys();
	EXPECT_EQ(Last().m_Value, -1.0f);
	EXPECT_EQ(Last().m_Value2, 500.0f);
}

TEST_F(AISetBehaviour, KeysNameTheTextOfEachCode)
{
	Named("route", CVec3Dfp32(10.0f, 0.0f, 0.0f));
	Named("chief", CVec3Dfp32(20.0f, 0.0f, 0.0f));
	Named("foe", CVec3Dfp32(30.0f, 0.0f, 0.0f));
	Param("AI_PATH", "route");
	Param("AI_LEADER", "chief");
	Param("AI_TARGET", "foe");
	// Added last and with another value: if case were ignored and the last entry won, as with
	// AI_DISTANCE, codes 71 to 73 would find "route" instead of "foe".
	Param("ai_target", "route"); // names are compared exactly
	struct
	{
		int m_Code;
		const char* m_pName;
	} const lCases[] = {{65, "route"}, {66, "chief"}, {67, "chief"}, {71, "foe"}, {72, "foe"}, {73, "foe"}, {74, "route"}};
	for (const auto& c : lCases)
	{
		m_spAI->m_iBehaviourType = c.m_Code;
		m_spAI->SetBehaviourFromKeys();
		EXPECT_EQ(Type(), c.m_Code);
		CWObject* pTarget = S()->Object_Get(Last().m_iTarget);
		ASSERT_NE(pTarget, nullptr) << c.m_Code;
		EXPECT_STREQ(pTarget->m_Name, c.m_pName) << c.m_Code;
	}
}

TEST_F(AISetBehaviour, RefusedPatrolSurvivesByDefault)
{
	// Without AI_PATH the patrol is asked for an empty name: it gets no path object.
	m_spAI->m_iBehaviourType = CAI_Behaviour::PATROL;
	m_spAI->SetBehaviourFromKeys();
	// Exactly one creation: the patrol was accepted at once and no default was made after it.
	ASSERT_EQ(g_lMade.size(), 1u);
	EXPECT_EQ(Last().m_iTarget, 0);
	EXPECT_EQ(Type(), CAI_Behaviour::PATROL);
	// A patrol class that refuses leaves the default behaviour.
	g_lRefused = {CAI_Behaviour::PATROL};
	// The accepted patrol is still installed here and gets replaced, whereas a refusal in
	// SetBehaviour itself keeps the old behaviour.
	m_spAI->SetBehaviourFromKeys();
	EXPECT_EQ(Type(), CAI_Behaviour::SURVIVE);
	// No AI_BEHAVIOUR at all: the default as well.
	m_spAI->m_spBehaviour = nullptr;
	// The behaviour was cleared first, so the SURVIVE left by the previous step cannot satisfy the
	// check below.
	m_spAI->m_iBehaviourType = -1;
	m_spAI->SetBehaviourFromKeys();
	EXPECT_EQ(Type(), CAI_Behaviour::SURVIVE);
}
