// The behaviour base (reset, mode, path priority, debug text, creation by code and
// rebinding) and the shared sound ring of the AI resources.
#include "AITestSupport.h"

#include "WObj_AI/AI_Behaviour_Classes.h"

using namespace NAITest;

namespace
{
class AIBehaviourWorld : public AIWorld
{
public:
	CTestBehaviour* Behaviour() { return static_cast<CTestBehaviour*>(m_spAI->m_spBehaviour.Get()); }
};

spCAI_Behaviour CreateTestEngage(const CAI_BehaviourArgs& _Args)
{
	CTestBehaviour* pBehaviour = new CTestBehaviour(nullptr, CAI_Behaviour::ENGAGE);
	pBehaviour->m_PathPrio = _Args.m_iTarget;
	return pBehaviour;
}
} // namespace

TEST_F(AIBehaviourWorld, ResetAndMode)
{
	CTestBehaviour* pMain = Behaviour();
	TPtr<CTestBehaviour> spSub = new CTestBehaviour(m_spAI, CAI_Behaviour::HOLD);
	pMain->m_spSubBehaviour = spSub.Get();
	EXPECT_EQ(pMain->GetSubBehaviour(), spSub.Get());
	EXPECT_EQ(pMain->GetType(), CAI_Behaviour::SURVIVE);

	// A mode reaches a valid sub-behaviour only.
	pMain->SetMode(3);
	EXPECT_EQ(spSub->m_lModes, std::vector<int>{3});
	spSub->m_bValid = false;
	pMain->SetMode(4);
	EXPECT_EQ(spSub->m_lModes, std::vector<int>{3});
	spSub->m_bValid = true;
	// Nothing while the core is not valid.
	m_spAI->m_spPersonality = nullptr;
	pMain->SetMode(5);
	EXPECT_EQ(spSub->m_lModes, std::vector<int>{3});
	MakeValid(m_spAI);

	// Reset lets the sub-behaviour go; the last reference deletes it.
	EXPECT_EQ(spSub->MRTC_ReferenceCount(), 2);
	pMain->Reset();
	EXPECT_EQ(pMain->GetSubBehaviour(), nullptr);
	EXPECT_EQ(spSub->MRTC_ReferenceCount(), 1);
	// SetParameters of the base only resets.
	pMain->m_spSubBehaviour = spSub.Get();
	pMain->SetParameters(1, 2, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(pMain->GetSubBehaviour(), nullptr);
	EXPECT_FALSE(pMain->Query(0));
}

TEST_F(AIBehaviourWorld, PathPrioAndDebugString)
{
	CTestBehaviour* pMain = Behaviour();
	// Without a sub-behaviour: trunc(closeness x 128).
	const std::pair<fp32, int> lCases[] = {{0.0f, 0}, {0.5f, 64}, {0.999f, 127}, {1.0f, 128}, {1.9f, 243}};
	for (const auto& c : lCases)
		EXPECT_EQ(pMain->GetPathPrio(c.first), c.second) << c.first;

	TPtr<CTestBehaviour> spSub = new CTestBehaviour(m_spAI, CAI_Behaviour::HOLD);
	spSub->m_PathPrio = 17;
	pMain->m_spSubBehaviour = spSub.Get();
	EXPECT_EQ(pMain->GetPathPrio(0.5f), 17);
	EXPECT_STREQ(pMain->GetDebugString().Str(), "Behaviour: Survive (SubBehaviour: Behaviour: Hold )");
	spSub->m_bValid = false;
	EXPECT_EQ(pMain->GetPathPrio(0.5f), 64);
	EXPECT_STREQ(pMain->GetDebugString().Str(), "Behaviour: Survive ");

	// Every debug name, and nothing for a code outside the table.
	const char* const lpNames[] = {"Survive ", "Patrol ", "Guard ", "Follow ", "Explore ", "Hold ", "Escape ",
		"Ambush ", "Engage ", "Avoid ", "Lead ", "SearchAndDestroy "};
	for (int i = 0; i < 12; i++)
		EXPECT_STREQ(CAI_Behaviour::GetDebugName(64 + i), lpNames[i]);
	EXPECT_STREQ(CAI_Behaviour::GetDebugName(63), "");
	EXPECT_STREQ(CAI_Behaviour::GetDebugName(76), "");
	TPtr<CTestBehaviour> spOdd = new CTestBehaviour(m_spAI, 80);
	EXPECT_STREQ(spOdd->GetDebugString().Str(), "Behaviour: ");

	// A behaviour without AI answers nothing.
	CTestBehaviour Orphan(nullptr, CAI_Behaviour::ENGAGE);
	EXPECT_FALSE(Orphan.IsValid());
	EXPECT_EQ(Orphan.GetPathPrio(1.0f), 0);
	EXPECT_STREQ(Orphan.GetDebugString().Str(), "");
	Orphan.SetMode(1);
	EXPECT_TRUE(Orphan.m_lModes == std::vector<int>{1});
}

TEST_F(AIBehaviourWorld, CreateByCodeAndRebind)
{
	CAI_BehaviourArgs Args(m_spAI);
	Args.m_iTarget = 9;
	// The tree's own class serves the code until a registrar replaces it.
	EXPECT_TRUE(dynamic_cast<CAI_Behaviour_Engage*>(CAI_Behaviour::CreateBehaviour(CAI_Behaviour::ENGAGE, Args).Get()));
	{
		CAI_BehaviourRegistrar Engage(CAI_Behaviour::ENGAGE, &CreateTestEngage);
		spCAI_Behaviour spEngage = CAI_Behaviour::CreateBehaviour(72, Args);
		ASSERT_TRUE(spEngage);
		EXPECT_EQ(spEngage->GetType(), CAI_Behaviour::ENGAGE);
		EXPECT_EQ(spEngage->GetAI(), m_spAI.Get());
		EXPECT_EQ(spEngage->GetPathPrio(0.0f), 9);
		// Codes outside 64..75 make nothing.
		for (int Code : {63, 76, 0})
			EXPECT_FALSE(CAI_Behaviour::CreateBehaviour(Code, Args)) << Code;

		// Rebinding carries the sub-behaviour along.
		spEngage->m_spSubBehaviour = new CTestBehaviour(m_spAI, CAI_Behaviour::HOLD);
		CAI_Core Other;
		spEngage->SetAI(&Other);
		EXPECT_EQ(spEngage->GetAI(), &Other);
		EXPECT_EQ(spEngage->GetSubBehaviour()->GetAI(), &Other);
		spEngage->SetAI(nullptr);
	}
	// The replaced class is given back.
	EXPECT_TRUE(dynamic_cast<CAI_Behaviour_Engage*>(CAI_Behaviour::CreateBehaviour(CAI_Behaviour::ENGAGE, Args).Get()));

	std::string Message;
	NTestSupport::FunctionOf([] { CAI_BehaviourRegistrar Bad(76, &CreateTestEngage); }, &Message);
	EXPECT_NE(Message.find("Behaviour code 76"), std::string::npos) << Message;
}

TEST(AIResources, SoundRing)
{
	CAI_ResourceHandler R;
	EXPECT_EQ(R.GetLastSoundTick(), -1);
	EXPECT_EQ(R.GetSoundUsage(0).m_Tick, -1);
	EXPECT_EQ(R.GetSoundUsage(0).GetObjectIndex(), -1);

	// Usage n: type n % 6, object 100 + n, tick 1000 + n.
	for (int n = 1; n <= 12; n++)
		R.AddSoundUsage(n % 6, 100 + n, 1000 + n);
	EXPECT_EQ(R.m_nSoundUsages, 10);
	EXPECT_EQ(R.GetLastSoundTick(), 1012);
	// The twelfth is the newest and the third the oldest held; the first two are gone.
	struct SCase
	{
		int m_Age;
		int m_Usage;
	};
	const SCase lCases[] = {{0, 12}, {1, 11}, {5, 7}, {9, 3}};
	for (const SCase& c : lCases)
	{
		const CAI_SoundUsage U = R.GetSoundUsage(c.m_Age);
		EXPECT_EQ(U.m_Tick, 1000 + c.m_Usage) << c.m_Age;
		EXPECT_EQ(U.GetObjectIndex(), 100 + c.m_Usage) << c.m_Age;
		EXPECT_EQ(U.GetType(), c.m_Usage % 6) << c.m_Age;
		EXPECT_EQ(U.m_Key, ((100 + c.m_Usage) << 16) | (c.m_Usage % 6)) << c.m_Age;
	}
	// Ages outside the ring are no usage.
	EXPECT_EQ(R.GetSoundUsage(10).m_Tick, -1);
	EXPECT_EQ(R.GetSoundUsage(-1).m_Tick, -1);

	// A ring with two usages holds two.
	CAI_ResourceHandler S;
	S.AddSoundUsage(2, 7, 50);
	S.AddSoundUsage(3, 8, 60);
	EXPECT_EQ(S.GetSoundUsage(1).m_Tick, 50);
	EXPECT_EQ(S.GetSoundUsage(2).m_Tick, -1);
}
