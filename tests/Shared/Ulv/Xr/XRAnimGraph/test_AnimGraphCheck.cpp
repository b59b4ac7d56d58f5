// The consistency check: each problem from a minimally broken graph with the numbers of
// its message, the order among several problems, the raising form, the node table's
// own index error, and the walk of trees that share subtrees or loop.
#include "AnimGraphTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using NAnimGraphTest::MakeGraph;
using NTestSupport::RaisedOf;

namespace
{
struct CBreakCase
{
	std::function<void(CXRAG&)> m_Break;
	std::string m_Message;
};

TEST(AnimGraphCheck, EachProblemFromAMinimallyBrokenGraph)
{
	ASSERT_EQ(std::string(MakeGraph()->CheckConsistency(false).Str()), "");

	const std::vector<CBreakCase> lCases = {
		{[](CXRAG& _G) {
			 _G.m_lFullActions.Destroy();
			 _G.m_liActionsMap.Destroy();
			 _G.m_lActionHashEntries.Destroy();
		 },
			"Missing start action."},
		{[](CXRAG& _G) { _G.m_lFullActions[0].m_iTargetState = XRAG_STATE_TERMINATE; },
			"Invalid state -32768 referenced from start action (range is 0-1)."},
		{[](CXRAG& _G) { _G.m_lFullActions[0].m_iTargetState = -1; },
			"Invalid state -1 referenced from start action (range is 0-1)."},
		{[](CXRAG& _G) { _G.m_lFullStates[0].m_iBaseNode = 5; }, "Invalid node reference 5 (range is 0-1)."},
		// Two parameters from the last one on; the first parameter is the state's base
		// plus the node's offset, taken whole beyond 8 bits.
		{[](CXRAG& _G) { _G.m_lFullStates[0].m_iBasePropertyParam = 3; },
			"Invalid property param references 3-4 (range is 0-3)."},
		{[](CXRAG& _G) { _G.m_lFullStates[0].m_iBasePropertyParam = 300; },
			"Invalid property param references 300-301 (range is 0-3)."},
		{[](CXRAG& _G) { _G.m_lFullStates[0].m_iBaseAction = 10; }, "Invalid action reference 10 (range is 0-3)."},
		{[](CXRAG& _G) { _G.m_lFullActions[1].m_iBaseEffectInstance = 1; },
			"Invalid effect references 1-2 (range is 0-1)."},
		{[](CXRAG& _G) { _G.m_lEffectInstances[1].m_iParams = -1; },
			"Invalid effect param references -1--2 (range is 0-3)."},
		{[](CXRAG& _G) { _G.m_lEffectInstances[0].m_nParams = 3; },
			"Invalid effect param references 2-4 (range is 0-3)."},
		{[](CXRAG& _G) { _G.m_lFullActions[1].m_iTargetState = 7; }, "Invalid state reference 7 (range is 0-1)."},
		// A target with the TERMINATE bit is masked to 15 bits.
		{[](CXRAG& _G) { _G.m_lFullActions[2].m_iTargetState = int16(0x8005); },
			"Invalid state reference 5 (range is 0-1)."},
		{[](CXRAG& _G) { _G.m_lFullStates[1].m_nConstants = 2; },
			"Invalid StateConstant references 2-3 (range is 0-2)."},
		{[](CXRAG& _G) { _G.m_lFullStates[1].m_iBaseConstant = -1; },
			"Invalid StateConstant references -1--1 (range is 0-2)."},
		{[](CXRAG& _G) { _G.m_lActionHashEntries[3].m_iAction = 9; },
			std::string(CStr("Invalid action 9 for hashkey %X (range is 0-3).", StringToHash("Wait")).Str())},
		// What the run time follows beyond the published rules.
		{[](CXRAG& _G) { _G.m_lFullStates[0].m_iBasePropertyParam = -1; },
			"Invalid property param references -1-0 (range is 0-3)."},
		{[](CXRAG& _G) { _G.m_liAnimLayersMap[1] = 5; }, "Invalid anim layer record 5 for anim layer 1 (range is 0-1)."},
		{[](CXRAG& _G) { _G.m_liActionsMap[2] = -1; }, "Invalid action record -1 for action 2 (range is 0-3)."},
		{[](CXRAG& _G) { _G.m_lFullStates[1].m_nAnimLayers = 2; }, "Invalid anim layer references 1-2 (range is 0-1)."},
		{[](CXRAG& _G) { _G.m_lFullStates[1].m_iBaseAnimLayer = -1; },
			"Invalid anim layer references -1--1 (range is 0-1)."},
		{[](CXRAG& _G) { _G.m_lNodes[1] = CXRAG_ConditionNode(0, 2, 0, 0, 0, XRAG_BRANCH_FAIL, 1.0f); },
			"Condition node 0 of state 0 leads back into itself."},
		{[](CXRAG& _G) { _G.m_lNodes[1] = CXRAG_ConditionNode(0, 2, 0, 0, 1, XRAG_BRANCH_FAIL, 1.0f); },
			"Condition node 1 of state 0 leads back into itself."},
		// Several problems: the first in the check's order.
		{[](CXRAG& _G) {
			 _G.m_lActionHashEntries[3].m_iAction = 9;
			 _G.m_lFullStates[1].m_nConstants = 2;
			 _G.m_lFullStates[0].m_iBaseAction = 10;
		 },
			"Invalid action reference 10 (range is 0-3)."},
		{[](CXRAG& _G) {
			 _G.m_lFullStates[1].m_nConstants = 2;
			 _G.m_lFullActions[0].m_iTargetState = 4;
		 },
			"Invalid state 4 referenced from start action (range is 0-1)."},
	};
	for (const CBreakCase& Case : lCases)
	{
		TPtr<CXRAG> spG = MakeGraph();
		Case.m_Break(*spG);
		EXPECT_EQ(std::string(spG->CheckConsistency(false).Str()), Case.m_Message);
		const auto Raised = RaisedOf([&] { spG->CheckConsistency(true); });
		EXPECT_EQ(Raised.first, "Inconsistent AnimGraph data. " + Case.m_Message);
		EXPECT_NE(Raised.second.find("AnimGraph::CheckConsistency()"), std::string::npos) << Raised.second;
	}
}

TEST(AnimGraphCheck, PassingEdges)
{
	struct CPassCase
	{
		const char* m_pWhat;
		std::function<void(CXRAG&)> m_Change;
	};
	const CPassCase lCases[] = {
		{"a state without tree and constants", [](CXRAG& _G) { _G.m_lFullStates[1].m_nConstants = 0; }},
		{"two parameters ending at the last", [](CXRAG& _G) { _G.m_lFullStates[0].m_iBasePropertyParam = 2; }},
		{"a target with the TERMINATE bit masked to state 1", [](CXRAG& _G) { _G.m_lFullActions[1].m_iTargetState = int16(0x8001); }},
		{"no parameters from one past the last", [](CXRAG& _G) { _G.m_lEffectInstances[1].m_iParams = 4; }},
		{"Small records behind the maps",
			[](CXRAG& _G) {
				_G.m_lSmallAnimLayers.SetLen(1);
				_G.m_liAnimLayersMap[1] = 2;
				_G.m_lSmallActions.SetLen(1);
				_G.m_liActionsMap[3] = 4;
			}},
	};
	for (const CPassCase& Case : lCases)
	{
		TPtr<CXRAG> spG = MakeGraph();
		Case.m_Change(*spG);
		EXPECT_EQ(std::string(spG->CheckConsistency(false).Str()), "") << Case.m_pWhat;
	}
}

TEST(AnimGraphCheck, BranchPastTheNodeTableRaisesTheIndexErrorInBothForms)
{
	TPtr<CXRAG> spG = MakeGraph();
	spG->m_lNodes[1] = CXRAG_ConditionNode(0, 2, 0, 0, XRAG_BRANCH_ACTION, 2, 1.0f);
	for (bool bRaise : {false, true})
	{
		const auto Raised = RaisedOf([&] { spG->CheckConsistency(bRaise); });
		EXPECT_EQ(Raised.first, "Index out of range. 2/2");
		EXPECT_NE(Raised.second.find("TThinArray::operator[]"), std::string::npos) << Raised.second;
	}
}

// A chain of 60 nodes whose both branches lead to the next node reaches the last one
// along 2^59 paths; the check walks each node once.
TEST(AnimGraphCheck, SharedSubtreesAreWalkedOnce)
{
	TPtr<CXRAG> spG = MakeGraph();
	const int n = 60;
	spG->m_lNodes.SetLen(n);
	for (int i = 0; i + 1 < n; i++)
		spG->m_lNodes[i] = CXRAG_ConditionNode(0, 0, 0, 0, i + 1, i + 1, 0.0f);
	spG->m_lNodes[n - 1] = CXRAG_ConditionNode(0, 0, 0, 0, XRAG_BRANCH_ACTION, XRAG_BRANCH_FAIL, 0.0f);
	EXPECT_EQ(std::string(spG->CheckConsistency(true).Str()), "");

	// The last node pointing back at the first is a loop.
	spG->m_lNodes[n - 1] = CXRAG_ConditionNode(0, 0, 0, 0, XRAG_BRANCH_ACTION, 0, 0.0f);
	EXPECT_EQ(std::string(spG->CheckConsistency(false).Str()), "Condition node 0 of state 0 leads back into itself.");
}
} // namespace
