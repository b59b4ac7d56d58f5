// Conditions and condition nodes: the condition forms and their errors, shared
// conditions, node equality and merging, branch conversion and the text forms.
#include "AnimGraphCompilerTestSupport.h"

using NAnimGraphCompilerTest::CCompilerTest;

namespace
{
class AnimGraphCompilerConditions : public CCompilerTest
{
public:
	CXRAGC_State m_State;

	void SetUp() override
	{
		DeclareStandard();
		// The state is built by hand and not by the parser, so it needs the compiler that holds
		// the declarations before its conditions can be parsed. Its name S is the one shown in the
		// error texts below.
		m_State.m_pCompiler = &m_Compiler;
		m_State.m_Name = "S";
	}
};

TEST_F(AnimGraphCompilerConditions, ConditionForms)
{
	struct CCase
	{
		const char* m_pText;
		int m_iProperty; // -1: fails
		const char* m_pOperator;
		const char* m_pConstant;
		const char* m_pParams;
		std::vector<std::string> m_lLines;
	};
	// A bare property is stored as "!= 0" and a leading "!" as "= 0". An operator counts only when
	// it is set apart by spaces: "PROP(1)>3" yields the bare form with the parameter 1, while
	// "PROP(1, 0) > 3.0" keeps its operator and constant as text.
	const CCase lCases[] = {
		{"PROP", 1, "!=", "0", "", {}},
		{"!PROP(2)", 1, "=", "0", "2", {}},
		{"PROP(1)>3", 1, "!=", "0", "1", {}},
		{"  SPEED >= K * 2  ", 2, ">=", "K * 2", "", {}},
		{"PROP(1, 0) > 3.0", 1, ">", "3.0", "1, 0", {}},
		{"PROP >=", -1, "", "", "", {"(AnimGraphCompiler) ERROR: Invalid syntax in condition 'PROP >=' (loc).",
									   "(AnimGraphCompiler) Note: Condition syntax is '[!]Property' or 'Property Operator Constant'."}},
		{"PROP(1 >= 2", -1, "", "", "",
			{"(AnimGraphCompiler) ERROR: Missing right paranthesis in condition 'PROP(1 >= 2' (loc)."}},
		{"NOPE > 1", -1, "", "", "", {"(AnimGraphCompiler) ERROR: Undefined Property 'NOPE' (loc)."}},
		{"!NOPE", -1, "", "", "", {"(AnimGraphCompiler) ERROR: Undefined Property 'NOPE' (loc)."}},
		{"PROP ~ 1", -1, "", "", "", {"(AnimGraphCompiler) ERROR: Undefined operator '~' (loc)."}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		m_Log.Clear();
		// Conditions are shared within a state, so the list is emptied for each case; otherwise
		// the index 0 expected below would not hold.
		m_State.m_lConditions.Clear();
		const int i = m_State.ParseConditionText(Case.m_pText, 5, "loc");
		EXPECT_EQ(Lines(), Case.m_lLines);
		if (Case.m_iProperty < 0)
		{
			EXPECT_EQ(i, -1);
			continue;
		}
		ASSERT_EQ(i, 0);
		const CXRAGC_Condition& C = m_State.m_lConditions[0];
		EXPECT_EQ(C.m_iProperty, Case.m_iProperty);
		// Compared through the operator's name, so the table does not depend on the declared ids.
		EXPECT_EQ(C.m_iOperator, m_Compiler.GetOperatorID(Case.m_pOperator));
		EXPECT_STREQ(C.m_ConstantText.Str(), Case.m_pConstant);
		EXPECT_STREQ(C.m_PropertyParamsText.Str(), Case.m_pParams);
		EXPECT_EQ(C.m_iFirstAction, 5);
		EXPECT_EQ(C.m_nUses, 1u);
	}
}

TEST_F(AnimGraphCompilerConditions, ConditionSetsShareConditions)
{
	// Each CONDITIONSET of ACTION1 becomes an action of its own. The conditions are numbered as
	// they first appear: PROP is 0, "SPEED > 3" is 1 and "SPEED > 3.0" is 2.
	ASSERT_TRUE(States("*STATES { *S { *ACTIONS { *ACTION1 { *MOVETOKEN { *TARGETSTATE s }"
					   " *CONDITIONSET1 { *PROP *\"SPEED > 3\" } *CONDITIONSET2 { *\"SPEED > 3.0\" *PROP } } } } }"));
	const CXRAGC_State& S = State(0);
	ASSERT_EQ(S.m_lConditions.Len(), 3); // 3 and 3.0 are different texts
	EXPECT_EQ(S.m_lConditions[0].m_nUses, 2u);
	EXPECT_EQ(S.m_lConditions[0].m_iFirstAction, 0);
	EXPECT_EQ(S.m_lConditions[2].m_iFirstAction, 1);
	ASSERT_EQ(S.m_lActions.Len(), 2);
	EXPECT_EQ(S.m_lActions[0].m_liConditions.Len(), 2);
	ASSERT_EQ(S.m_lActions[1].m_liConditions.Len(), 2);
	// The second set keeps its own order, the new condition 2 before the shared condition 0.
	EXPECT_EQ(S.m_lActions[1].m_liConditions[0], 2u);
	EXPECT_EQ(S.m_lActions[1].m_liConditions[1], 0u);

	// A count of 256 uses stays a count of 256.
	for (int i = 0; i < 255; i++)
		m_State.ParseConditionText("PROP", 0, "loc");
	EXPECT_EQ(m_State.ParseConditionText("PROP", 0, "loc"), 0);
	EXPECT_EQ(m_State.m_lConditions[0].m_nUses, 256u);

	m_Log.Clear();
	EXPECT_FALSE(States("*STATES { *T { *ACTIONS { *ACTION1 { *MOVETOKEN { *TARGETSTATE s } *CONDITIONSET { } } } } }"));
	EXPECT_EQ(Lines(), std::vector<std::string>{"(AnimGraphCompiler) ERROR: Missing conditions (T . ACTION1)."});
}

// Builds a node whose operator and constant are the same in every call, so two nodes differ only
// by the arguments. A branch is 0x4000 plus a node index, 0x8000 plus an action index, or 0x8FFF
// for FAIL; it is passed as int because the latter two do not fit a positive int16.
CXRAGC_ConditionNode Node(uint8 _iProperty, int _Branch0, int _Branch1, std::vector<fp32> _lParams = {})
{
	CXRAGC_ConditionNode N;
	N.m_iProperty = _iProperty;
	N.m_iOperator = 0;
	N.m_Constant = 1.0f;
	N.m_Branch0 = int16(_Branch0);
	N.m_Branch1 = int16(_Branch1);
	for (fp32 f : _lParams)
		N.m_lPropertyParams.Add(f);
	return N;
}

TEST_F(AnimGraphCompilerConditions, NodeEquality)
{
	const CXRAGC_ConditionNode A = Node(1, 0x4001, 0x8FFF, {1.0f, 2.0f});
	EXPECT_TRUE(A.Equals(Node(1, 0x4001, 0x8FFF, {1.0f, 2.0f})));
	EXPECT_FALSE(A.Equals(Node(1, 0x4001, 0x8FFF, {1.0f})));
	EXPECT_FALSE(A.Equals(Node(1, 0x4001, 0x8FFF, {1.0f, 2.5f})));
	EXPECT_FALSE(A.Equals(Node(2, 0x4001, 0x8FFF, {1.0f, 2.0f})));
	EXPECT_FALSE(A.Equals(Node(1, 0x4002, 0x8FFF, {1.0f, 2.0f})));
	EXPECT_FALSE(A.Equals(Node(1, 0x4001, 0x8000, {1.0f, 2.0f})));
	CXRAGC_ConditionNode B = A;
	B.m_Constant = 2.0f;
	EXPECT_FALSE(A.Equals(B));
	// Back to a copy of A, so that the operator is the only difference.
	B = A;
	B.m_iOperator = 3;
	EXPECT_FALSE(A.Equals(B));
}

TEST_F(AnimGraphCompilerConditions, MergingEqualNodes)
{
	// N0 -> N1 / N2, N1 and N2 equal (both -> N3 / FAIL), N3 -> A0 / N4, N4 -> A1 / FAIL.
	TList_Vector<CXRAGC_ConditionNode>& l = m_State.m_lConditionNodes;
	l.Add(Node(1, 0x4001, 0x4002));
	l.Add(Node(2, 0x4003, 0x8FFF));
	l.Add(Node(2, 0x4003, 0x8FFF));
	l.Add(Node(3, 0x8000, 0x4004));
	l.Add(Node(4, 0x8001, 0x8FFF));
	// N2 is dropped as a copy of N1, and the nodes behind it move up by one. Both branches of N0
	// then lead to 1, the old N3 is reached as 2 and the old N4 as 3.
	m_State.MergeConditionNodes();
	ASSERT_EQ(l.Len(), 4);
	const int lExpected[4][2] = {{0x4001, 0x4001}, {0x4002, 0x8FFF}, {0x8000, 0x4003}, {0x8001, 0x8FFF}};
	for (int i = 0; i < 4; i++)
	{
		// Read as uint16, since an int16 with the top bit set would be negative and never equal
		// 0x8000.
		EXPECT_EQ(uint16(l[i].m_Branch0), lExpected[i][0]) << i;
		EXPECT_EQ(uint16(l[i].m_Branch1), lExpected[i][1]) << i;
	}

	// Nodes that become equal only after a merge are caught by a later pass: N1 -> N3 and
	// N2 -> N4 are equal once N3 and N4 are merged.
	l.Clear();
	l.Add(Node(1, 0x4001, 0x4002));
	l.Add(Node(2, 0x4003, 0x8FFF));
	l.Add(Node(2, 0x4004, 0x8FFF));
	l.Add(Node(3, 0x8000, 0x8FFF));
	l.Add(Node(3, 0x8000, 0x8FFF));
	// The first merge turns N2's branch from 4 to 3, which makes N2 equal to N1. With both copies
	// gone, N0, N1 and the old N3 remain, the last one now at index 2.
	m_State.MergeConditionNodes();
	ASSERT_EQ(l.Len(), 3);
	EXPECT_EQ(uint16(l[0].m_Branch0), 0x4001);
	EXPECT_EQ(uint16(l[0].m_Branch1), 0x4001);
	EXPECT_EQ(uint16(l[1].m_Branch0), 0x4002);
}

TEST_F(AnimGraphCompilerConditions, BranchConversion)
{
	struct CCase
	{
		int m_In;
		bool m_bOk;
		int m_Out;
		const char* m_pLine;
	};
	// The converted form puts nodes at 0 to 63, actions at 64 to 126 and FAIL at 127. Action 62 is
	// therefore the last one, as 63 would give 0x40 + 63 = 127 and read as FAIL. A value with
	// neither or both of the two high bits set is refused without a message.
	const CCase lCases[] = {
		{0x8FFF, true, 127, nullptr},
		{0x8000, true, 0x40, nullptr},
		{0x8000 + 62, true, 0x40 + 62, nullptr},
		{0x8000 + 63, false, 0, "(AnimGraphCompiler) ERROR: Internal Error. Action index 63 is out of range (S)."},
		{0x4000, true, 0, nullptr},
		{0x4000 + 63, true, 63, nullptr},
		{0x4000 + 64, false, 0, "(AnimGraphCompiler) ERROR: Internal Error. Node index 64 is out of range (S)."},
		{0x0005, false, 0, nullptr},
		{0xC000, false, 0, nullptr},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_In);
		m_Log.Clear();
		int16 Branch = int16(Case.m_In);
		EXPECT_EQ(m_State.ConvertBranch(Branch), Case.m_bOk);
		if (Case.m_bOk)
		{
			EXPECT_EQ(Branch, Case.m_Out);
		}
		EXPECT_EQ(Lines(), Case.m_pLine ? std::vector<std::string>{Case.m_pLine} : std::vector<std::string>{});
	}

	m_State.m_lConditionNodes.Add(Node(1, 0x4001, 0x8FFF));
	m_State.m_lConditionNodes.Add(Node(1, 0x8003, 0x8000 + 70));
	m_State.m_lConditionNodes.Add(Node(1, 0x4000 + 99, 0x8FFF));
	m_Log.Clear();
	// Branches are converted in place and in order. Node 0 and the first branch of node 1 are done
	// when action 70 fails, and node 2 keeps its old value although its index 99 is out of range
	// too.
	EXPECT_FALSE(m_State.ConvertBranches());
	EXPECT_EQ(m_State.m_lConditionNodes[0].m_Branch1, 127);
	EXPECT_EQ(m_State.m_lConditionNodes[1].m_Branch0, 0x43);
	EXPECT_EQ(Lines().size(), 1u); // stops at the first failure
	EXPECT_EQ(uint16(m_State.m_lConditionNodes[2].m_Branch0), 0x4000 + 99);
}

TEST_F(AnimGraphCompilerConditions, TextForms)
{
	// The first argument is the base of the actions, the second that of the nodes. 0x45 is action
	// 5 and prints as 10 + 5 = 15; 3 is a node and prints as 20 + 3 = 23.
	EXPECT_STREQ(CXRAG_Compiler::GetBranchText(10, 0, 0x45).Str(), "A015");
	EXPECT_STREQ(CXRAG_Compiler::GetBranchText(10, 0, 127).Str(), "FAIL");
	EXPECT_STREQ(CXRAG_Compiler::GetBranchText(0, 20, 3).Str(), "N023");

	TList_Vector<fp32> lParams;
	// Without parameters the property is printed without parentheses of its own.
	EXPECT_STREQ(m_Compiler.GetConditionText(2, lParams, 3, 1.5f).Str(), "(SPEED >= 1.50)");
	lParams.Add(1.0f);
	lParams.Add(-0.25f);
	EXPECT_STREQ(m_Compiler.GetConditionText(1, lParams, 0, 0.0f).Str(), "(PROP(1.00, -0.25) = 0.00)");
	// No property has the id 99, and this raises an error instead of returning a text.
	EXPECT_NE(NTestSupport::MessageOf([&] { m_Compiler.GetConditionText(99, lParams, 0, 0.0f); }), "");

	// The list form prints three decimals with a space between the values, unlike the two decimals
	// and commas inside a condition.
	EXPECT_STREQ(GetFloatListText(lParams).Str(), "1.000 -0.250");
	EXPECT_STREQ(GetFloatListText(TList_Vector<fp32>()).Str(), "");
}
} // namespace
