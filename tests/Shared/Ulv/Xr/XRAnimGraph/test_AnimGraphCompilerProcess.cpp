// Processing and conversion of parsed sources: the graph's errors, inheritance, value
// resolution in the inheriting state, target binding, node trees as packed words, the
// tree builder against the full enumeration of outcome combinations, and the tables
// conversion fills.
#include "AnimGraphCompilerTestSupport.h"

#include "MMisc.h"

#include <random>

using NAnimGraphCompilerTest::CCompilerTest;
using NAnimGraphCompilerTest::ParseRegistry;

namespace
{
// Properties A (1) and B (2), operator "!=" 0 and "=" 1, effect FX 3, state constant
// SC 5, flags F1 1, F2 2, F4 4, constant K 2.
const char* const g_pDeclarations = "*DECLARATIONS { *PROPERTIES { *A 1 *B 2 *C 3 } *OPERATORS { *\"!=\" 0 *\"=\" 1 }"
									" *EFFECTS { *FX 3 } *STATECONSTANTS { *SC 5 } *STATEFLAGS { *F1 1 *F2 2 *F4 4 }"
									" *CONSTANTS { *K 2 } }";

class AnimGraphProcess : public CCompilerTest
{
public:
	spCXRAG m_spGraph = new CXRAG;

	// Declarations, then the states text (a STATES key) read, processed and converted.
	bool Run(const std::string& _States)
	{
		spCRegistry spReg = ParseRegistry(std::string(g_pDeclarations) + _States);
		if (!m_Compiler.ParseDeclarations(spReg->GetChild(0)) || !m_Compiler.ParseStates(spReg->GetChild(1), false))
			return false;
		m_Log.Clear();
		if (!m_Compiler.Process())
			return false;
		m_Compiler.m_pGraph = m_spGraph;
		return m_Compiler.Convert();
	}
	std::vector<uint32> Packed() const
	{
		std::vector<uint32> l;
		for (int i = 0; i < m_spGraph->m_lNodes.Len(); i++)
			l.push_back(m_spGraph->m_lNodes[i].m_Packed);
		return l;
	}
};

std::string Action(const std::string& _Name, const std::string& _Conditions, const std::string& _Extra = "")
{
	// An action needs a target or effects.
	const std::string Extra = _Extra.empty() ? "*MOVETOKEN { *TARGETSTATE TERMINATE }" : _Extra;
	return "*" + _Name + " { " + Extra + " *CONDITIONSET { " + _Conditions + " } }";
}

TEST_F(AnimGraphProcess, NodeTreesAsPackedWords)
{
	struct CCase
	{
		const char* m_pActions;
		std::vector<uint32> m_lPacked;
	};
	const CCase lCases[] = {
		{"*ACTION0 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *A } }", {0xFF000001}},
		{"*ACTION0 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *A } } *ACTION1 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *B } }", {0x03000001, 0xFF040002}},
		{"*ACTION0 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *A *B } } *ACTION1 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *A } }", {0xFE040001, 0x83000002}},
		// A superset of an earlier action's conditions is never reached.
		{"*ACTION0 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *A } } *ACTION1 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *A *B } }", {0xFF000001}},
		// B's test is the same under both outcomes of A: one node that both lead to.
		{"*ACTION0 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *A *C } }"
		 " *ACTION1 { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *B } }",
			{}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pActions);
		m_Compiler.ReleaseSource();
		m_Compiler.m_lStateConstants.Clear();
		m_Compiler.m_lStateFlags.Clear();
		m_Compiler.m_lConstants.Clear();
		m_spGraph = new CXRAG;
		ASSERT_TRUE(Run(std::string("*STATES S { *S { *ACTIONS { ") + Case.m_pActions + " } } }"));
		if (!Case.m_lPacked.empty())
		{
			EXPECT_EQ(Packed(), Case.m_lPacked);
		}
	}
	// The last case: B's subtree is the same under both outcomes of A, so one node
	// is referred to twice.
	const std::vector<uint32> l = Packed();
	ASSERT_GE(l.size(), 2u);
	int nRefs[64] = {};
	for (uint32 w : l)
		for (uint32 Code : {(w >> 18) & 0x7F, (w >> 25) & 0x7F})
			if (!(Code & 0x40))
			{
				ASSERT_LT(Code, l.size());
				nRefs[Code]++;
			}
	EXPECT_EQ(*std::max_element(nRefs, nRefs + 64), 2);
}

TEST_F(AnimGraphProcess, GraphErrors)
{
	struct CCase
	{
		std::string m_Source;
		bool m_bDeclarations;
		std::string m_Error;
	};
	const CCase lCases[] = {
		{"", false, "AnimGraph contains no states nor declarations."},
		{"", true, "AnimGraph contains no states (It's probably an AnimGraph declaration file)."},
		{"*STATES { *S { } }", true, "Starting state not specified."},
		{"*STATES X { *S { } }", true, "Specified starting state 'X' is not defined."},
		{"*STATES S { *S { *INHERIT T } *T { *INHERIT S } }", true,
			"Cyclic inheritance between state 'T' and state 'S'."},
		{"*STATES S { *S { *INHERIT S } }", true, "Cyclic inheritance between state 'S' and state 'S'."},
		{"*STATES S { *S { *INHERIT Q } }", true, "Undefined state 'Q' inherited by state 'S'."},
		{"*STATES S { *S { *ACTIONS { " + Action("ACTION0", "*A", "*MOVETOKEN { *TARGETSTATE NOWHERE }") + " } } }",
			true, "Undefined target state 'NOWHERE' (S . ACTION0)."},
		{"*STATES S { *S { *CONSTANTS { *SC \"K + 1\" } *INHERIT P } *P { *LOCALCONSTANTS { *L Q } } }", true, ""},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Source);
		CXRAG_Compiler Compiler;
		NTestSupport::CLogCapture Log;
		if (Case.m_bDeclarations)
		{
			spCRegistry spReg = ParseRegistry(g_pDeclarations);
			ASSERT_TRUE(Compiler.ParseDeclarations(spReg->GetChild(0)));
		}
		if (!Case.m_Source.empty())
		{
			spCRegistry spReg = ParseRegistry(Case.m_Source);
			if (!Compiler.ParseStates(spReg->GetChild(0), false))
				continue; // the local constant Q is refused while reading
		}
		EXPECT_FALSE(Compiler.Process());
		if (!Case.m_Error.empty())
		{
			EXPECT_EQ(Log.Lines("(AnimGraphCompiler) ERROR: "),
				std::vector<std::string>{"(AnimGraphCompiler) ERROR: " + Case.m_Error});
		}
	}
}

TEST_F(AnimGraphProcess, StateConstantErrorFollowsTheEvaluator)
{
	spCRegistry spReg = ParseRegistry(std::string(g_pDeclarations) + "*STATES S { *S { *INHERIT P } *P { *CONSTANTS { *SC L } *LOCALCONSTANTS { *L 1 } } }");
	ASSERT_TRUE(m_Compiler.ParseDeclarations(spReg->GetChild(0)));
	ASSERT_TRUE(m_Compiler.ParseStates(spReg->GetChild(1), false));
	// A text that names no constant (the reader checks texts as they come, so it is set
	// on the parsed record).
	m_Compiler.m_lpStates[1]->m_lStateConstants[0].m_ValueText = "NOSUCH";
	m_Log.Clear();
	EXPECT_FALSE(m_Compiler.Process());
	const std::vector<std::string> l = Lines();
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[0], "(AnimGraphCompiler) ERROR: Undefined/Invalid constant 'NOSUCH' (S).");
	EXPECT_EQ(l[1], "(AnimGraphCompiler) ERROR: Error while resolving value 'NOSUCH' of state constant 'SC' (S)");
}

TEST_F(AnimGraphProcess, MissingActionsAndDroppedStates)
{
	ASSERT_TRUE(Run("*STATES S { *S { } }"));
	EXPECT_EQ(Warnings(), (std::vector<std::string>{"(AnimGraphCompiler) Warning: Missing animation index (S).",
							  "(AnimGraphCompiler) Warning: Missing actions (S)."}));
	EXPECT_EQ(m_spGraph->m_lFullStates.Len(), 1);
	EXPECT_EQ(m_spGraph->m_lFullActions.Len(), 1);
	EXPECT_EQ(m_spGraph->m_lFullStates[0].m_iBaseNode, -1);
	EXPECT_EQ(m_spGraph->m_lFullStates[0].m_iBasePropertyParam, -1);
	EXPECT_EQ(m_spGraph->CheckConsistency(false), CStr());

	CXRAG_Compiler& C = m_Compiler;
	C.ReleaseSource();
	C.m_lStateConstants.Clear();
	C.m_lStateFlags.Clear();
	C.m_lConstants.Clear();
	m_spGraph = new CXRAG;
	// U is used by nothing and drops out; T is targeted only by U and stays. The start
	// state comes last and is renumbered.
	ASSERT_TRUE(Run("*STATES S { *U { *DISABLEWARNINGS MISSINGACTIONS+MISSINGANIMATION *ACTIONS { " +
					Action("ACTION0", "*A", "*MOVETOKEN { *TARGETSTATE T }") +
					" } } *T { *ANIMATION 3 *DISABLEWARNINGS MISSINGACTIONS } *S { *ANIMATION 1 *DISABLEWARNINGS MISSINGACTIONS } }"));
	EXPECT_EQ(Warnings(), std::vector<std::string>{});
	ASSERT_EQ(m_spGraph->m_lExportedStateNames.Len(), 2);
	EXPECT_STREQ(m_spGraph->m_lExportedStateNames[0].Str(), "T");
	EXPECT_STREQ(m_spGraph->m_lExportedStateNames[1].Str(), "S");
	EXPECT_EQ(m_spGraph->m_lFullActions[0].m_iTargetState, 1);
	EXPECT_EQ(m_spGraph->m_lFullActions.Len(), 1);
}

TEST_F(AnimGraphProcess, InheritanceTakesWhatTheStateLeavesOpen)
{
	// C inherits B inherits A, C first; B's two parents both give a priority.
	ASSERT_TRUE(Run("*STATES C { *C { *INHERIT B *FLAGSLO F4 *LOCALCONSTANTS { *L 7 } *ACTIONS { " +
					Action("ACTIONX", "*A", "*MOVETOKEN { *TARGETSTATE B }") +
					" } } *B { *INHERIT A+P *ACTIONS { " + Action("ACTIONB", "*B") +
					" } } *A { *PRIORITY 3 *FLAGSLO F1-F2 *ANIMATION 2 *LOCALCONSTANTS { *L 1 } *ACTIONS { " +
					Action("ACTIONA", "*A", "*MOVETOKEN { *TARGETSTATE A *ANIMBLENDDURATION \"L * 2\" }") +
					" } } *P { *PRIORITY 9 } }"));
	const CXRAG& G = *m_spGraph;
	// Kept: C (start), B and A (targets).
	ASSERT_EQ(G.m_lExportedStateNames.Len(), 3);
	auto Names = [&](int _iState) {
		std::vector<std::string> l;
		const int a0 = G.m_lFullStates[_iState].m_iBaseAction;
		const int a1 = _iState + 1 < G.m_lFullStates.Len() ? G.m_lFullStates[_iState + 1].m_iBaseAction : G.m_lFullActions.Len();
		for (int a = a0; a < a1; a++)
			l.push_back(G.m_lExportedActionNames[a].Str());
		return l;
	};
	EXPECT_EQ(Names(0), (std::vector<std::string>{"C.ACTIONX", "C.ACTIONB", "C.ACTIONA"}));
	EXPECT_EQ(Names(1), (std::vector<std::string>{"B.ACTIONB", "B.ACTIONA"}));
	// The priority of the first parent; B takes A's flag value (F2; F1 is only in the
	// mask); C gives FLAGSLO and keeps its own.
	EXPECT_EQ(G.m_lFullStates[0].m_Priority, 3);
	EXPECT_EQ(G.m_lFullStates[1].m_Priority, 3);
	EXPECT_EQ(G.m_lFullStates[0].m_Flags[0], 4u);
	EXPECT_EQ(G.m_lFullStates[1].m_Flags[0], 2u);
	EXPECT_EQ(G.m_lFullStates[2].m_Flags[0], 2u);
	EXPECT_EQ(G.m_lFullAnimLayers[0].m_iAnim, 2);
	// The parent's action evaluates with the inheriting state's local constant.
	EXPECT_EQ(G.m_lFullActions[3].m_AnimBlendDuration, 14.0f); // C.ACTIONA
	EXPECT_EQ(G.m_lFullActions[5].m_AnimBlendDuration, 2.0f);  // B.ACTIONA
}

TEST_F(AnimGraphProcess, EqualConditionsOfStateAndParentMerge)
{
	spCRegistry spReg = ParseRegistry(std::string(g_pDeclarations) + "*STATES S { *S { *INHERIT P *ACTIONS { " +
									  Action("ACTION0", "*A *B") + " } } *P { *ACTIONS { " + Action("ACTION1", "*A") +
									  " } } }");
	ASSERT_TRUE(m_Compiler.ParseDeclarations(spReg->GetChild(0)));
	ASSERT_TRUE(m_Compiler.ParseStates(spReg->GetChild(1), false));
	ASSERT_TRUE(m_Compiler.m_lpStates[0]->ResolveInheritance());
	const CXRAGC_State& S = *m_Compiler.m_lpStates[0];
	ASSERT_EQ(S.m_lConditions.Len(), 2);
	EXPECT_EQ(S.m_lConditions[0].m_nUses, 2u);
	ASSERT_EQ(S.m_lActions.Len(), 2);
	ASSERT_EQ(S.m_lActions[1].m_liConditions.Len(), 1);
	EXPECT_EQ(S.m_lActions[1].m_liConditions[0], 0u);
}

TEST_F(AnimGraphProcess, TargetsAndExclusions)
{
	ASSERT_TRUE(Run("*STATES S { *S { *ANIMATION 0 *ACTIONS { " +
					Action("ACTION0", "*A", "*MOVETOKEN { *TARGETSTATE S }") + " } } *E { *ANIMATION 0 *ACTIONS { " +
					Action("ACTIONGONE", "*B", "*EXPORT *MOVETOKEN { *TARGETSTATE NONE } *EXCLUDEONMISSINGTARGETSTATE *EFFECTS { *FX(1, 2) }") +
					" } } }"));
	EXPECT_TRUE(Has("(AnimGraphCompiler) Warning: Cyclic target state 'S' (S . ACTION0)"));
	EXPECT_TRUE(Has("(AnimGraphCompiler) Note: Excluding action due to missing target state 'NONE' (E . ACTION0)."));
	EXPECT_TRUE(Has("(AnimGraphCompiler) Warning: Missing actions (E)."));
	const CXRAG& G = *m_spGraph;
	// The excluded exported action kept E; its effect instance stays counted, at the
	// defaults; E has no conditions and no tree left.
	ASSERT_EQ(G.m_lExportedStateNames.Len(), 2);
	EXPECT_EQ(G.m_lFullStates[1].m_iBaseNode, -1);
	ASSERT_EQ(G.m_lEffectInstances.Len(), 1);
	EXPECT_EQ(G.m_lEffectInstances[0].m_iEffect, 255);
	EXPECT_EQ(G.m_lEffectInstances[0].m_iParams, -1);
	EXPECT_EQ(G.m_lCallbackParams.Len(), 0);
	EXPECT_EQ(G.CheckConsistency(false), CStr());
}

TEST_F(AnimGraphProcess, TreeLimits)
{
	// An action at position 63 that the tree reaches (the 62 before it need what the
	// first needs and are never reached).
	std::string Actions;
	for (int i = 0; i < 63; i++)
		Actions += Action(std::string("ACTION") + std::to_string(i), "*A *B");
	Actions += Action("ACTIONLAST", "*C");
	EXPECT_FALSE(Run("*STATES S { *S { *ACTIONS { " + Actions + " } } }"));
	EXPECT_EQ(Errors(), std::vector<std::string>{"(AnimGraphCompiler) ERROR: Internal Error. Action index 63 is out of range (S)."});

	// More conditions than the masks can hold.
	m_Compiler.ReleaseSource();
	m_Log.Clear();
	std::string Many;
	for (int i = 0; i < 31; i++)
		Many += "*\"A = " + std::to_string(i) + "\" ";
	EXPECT_FALSE(Run("*STATES S { *S { *ACTIONS { " + Action("ACTION0", Many) + " } } }"));
	EXPECT_EQ(Errors(), std::vector<std::string>{"(AnimGraphCompiler) ERROR: State 'S' has 31 conditions, more than the 30 a state's node tree can test."});
}

TEST_F(AnimGraphProcess, ConversionTables)
{
	const std::string Long = "ACTION" + std::string(245, 'L');
	ASSERT_TRUE(Run("*STATES WALK { *WALK { *ANIMATION 4 *CONSTANTS { *SC 1.5 } *ACTIONS { *ACTIONRUN { *DEBUGMESSAGE Hi"
					" *MOVETOKEN 2 { *TARGETSTATE TERMINATE } *EFFECTS { *FX(1, 2) } *CONDITIONSET { *\"A(4) != 1\" } } " +
					Action(Long, "*B") + " } } }"));
	const CXRAG& G = *m_spGraph;
	ASSERT_EQ(G.m_lFullActions.Len(), 3);
	// "WALK." and the 251 characters of the action's name are cut to 251.
	EXPECT_EQ(std::string(G.m_lExportedActionNames[2].Str()), ("WALK." + Long).substr(0, 251));
	EXPECT_EQ(G.m_lActionHashEntries[2].m_Key, StringToHash(("WALK." + Long).c_str()));
	EXPECT_STREQ(G.m_lExportedActionNames[0].Str(), "STARTACTION");
	EXPECT_STREQ(G.m_lExportedActionNames[1].Str(), "WALK.ACTIONRUN");
	EXPECT_EQ(G.m_lActionHashEntries[0].m_Key, StringToHash("STARTACTION"));
	EXPECT_EQ(G.m_lActionHashEntries[1].m_Key, StringToHash("walk.actionrun"));
	EXPECT_EQ(StringToHash("WALK.RUN"), 0x7CB6D377u);
	EXPECT_STREQ(G.m_lActionDebugMessages[1].Str(), "Hi");
	EXPECT_EQ(G.m_lFullActions[1].m_iTargetState, int16(XRAG_STATE_TERMINATE));
	EXPECT_EQ(G.m_lFullActions[1].m_MoveToken, 2);
	// Effect parameters first (the action), then the nodes'.
	ASSERT_EQ(G.m_lCallbackParams.Len(), 3);
	EXPECT_EQ(G.m_lCallbackParams[0], 1.0f);
	EXPECT_EQ(G.m_lCallbackParams[2], 4.0f);
	EXPECT_EQ(G.m_lFullStates[0].m_iBasePropertyParam, 2);
	EXPECT_EQ(G.m_lNodes[0].GetNumParams(), 1);
	EXPECT_EQ(G.m_lEffectInstances[0].m_iParams, 0);
	EXPECT_EQ(G.m_lEffectInstances[0].m_nParams, 2);
	ASSERT_EQ(G.m_lStateConstants.Len(), 1);
	EXPECT_EQ(G.m_lStateConstants[0].m_ID, 5);
	EXPECT_EQ(G.m_lStateConstants[0].m_Value.ToFloat(), 1.5f);
	// Identity maps, empty Small tables, declarations named.
	EXPECT_EQ(G.m_liAnimLayersMap[0], 0);
	EXPECT_EQ(G.m_liActionsMap[1], 1);
	EXPECT_EQ(G.m_lSmallStates.Len() + G.m_lSmallActions.Len() + G.m_lSmallAnimLayers.Len(), 0);
	ASSERT_EQ(G.m_lExportedPropertyNames.Len(), 3);
	EXPECT_EQ(G.m_lExportedPropertyNames[2].m_ID, 3);
	EXPECT_STREQ(G.m_lExportedStateConstNames[0].m_Name.Str(), "SC");
	EXPECT_EQ(G.CheckConsistency(false), CStr());
}

TEST_F(AnimGraphProcess, ValuesTheGraphCannotHold)
{
	EXPECT_FALSE(Run("*STATES S { *S { *ACTIONS { " + Action("ACTION0", "*\"A(1, 2, 3, 4)\"") + " } } }"));
	EXPECT_EQ(Errors(), std::vector<std::string>{"(AnimGraphCompiler) ERROR: A condition of state 'S' has 4 parameters; a condition can take at most 3."});
}

// ---------------------------------------------------------------------------------
// The tree builder against the full enumeration of outcome combinations followed by
// merging equal nodes.
// ---------------------------------------------------------------------------------
int16 EnumerateTree_r(CXRAGC_State& _S, int _d, int _f, int _c)
{
	const int n = _S.m_lConditions.Len();
	auto ActionOf = [&](int _t) {
		const uint32 P = uint32((1 << n) - 1 - _t);
		for (int a = 0; a < _S.m_lActions.Len(); a++)
			if ((_S.m_lActions[a].m_ConditionMask & P) == _S.m_lActions[a].m_ConditionMask)
				return a;
		return -1;
	};
	if (_d < n)
	{
		const uint32 b = 1u << (n - 1 - _d);
		for (int t = _f; t < _f + _c; t++)
		{
			const int a = ActionOf(t);
			if (a >= 0 && (_S.m_lActions[a].m_ConditionMask & b))
			{
				int iCondition = -1;
				for (int c = 0; c < n; c++)
					if ((_S.m_lConditions[c].m_Order & 0x7FFF) == _d)
						iCondition = c;
				const int j = _S.m_lConditionNodes.Add(CXRAGC_ConditionNode());
				const int16 True = EnumerateTree_r(_S, _d + 1, _f, _c / 2);
				const int16 False = EnumerateTree_r(_S, _d + 1, _f + _c / 2, _c / 2);
				CXRAGC_ConditionNode& Node = _S.m_lConditionNodes[j];
				Node.m_iProperty = _S.m_lConditions[iCondition].m_iProperty;
				Node.m_iOperator = _S.m_lConditions[iCondition].m_iOperator;
				Node.m_Constant = _S.m_lConditions[iCondition].m_Constant;
				Node.m_Branch0 = True;
				Node.m_Branch1 = False;
				return int16(0x4000 + j);
			}
		}
		return EnumerateTree_r(_S, _d + 1, _f, _c / 2);
	}
	const int a = ActionOf(_f);
	return a < 0 ? int16(0x8FFF) : int16(0x8000 + a);
}

// A state of _n conditions (some with equal tests) and _nActions actions whose masks
// take each condition with probability 1/_Spread.
CXRAGC_State RandomState(CXRAG_Compiler& _Compiler, std::mt19937& _Random, int _n, int _nActions, int _Spread)
{
	CXRAGC_State S;
	S.m_pCompiler = &_Compiler;
	S.m_Name = "S";
	for (int c = 0; c < _n; c++)
	{
		CXRAGC_Condition Condition;
		Condition.m_iProperty = uint8(_Random() % 4 == 0 ? 0 : c + 1);
		Condition.m_iOperator = 0;
		Condition.m_Constant = 0.0f;
		Condition.m_nUses = 1;
		Condition.m_Order = int16(0x8000 | c);
		S.m_lConditions.Add(Condition);
	}
	for (int a = 0; a < _nActions; a++)
	{
		CXRAGC_Action Action;
		for (int c = 0; c < _n; c++)
			if (_Random() % _Spread == 0)
				Action.m_ConditionMask |= 1u << c;
		S.m_lActions.Add(Action);
	}
	return S;
}

// The reference: the tree of every combination, merged.
bool ReferenceTree(CXRAGC_State& _S)
{
	EnumerateTree_r(_S, 0, 0, 1 << _S.m_lConditions.Len());
	_S.MergeConditionNodes();
	return _S.m_lConditionNodes.Len() <= 64 && _S.ConvertBranches();
}

TEST(AnimGraphNodeTree, SixtyFifthNodeFails)
{
	NTestSupport::CLogCapture Log;
	CXRAG_Compiler Compiler;
	std::mt19937 Random(777);
	for (int Round = 0; Round < 200; Round++)
	{
		CXRAGC_State S = RandomState(Compiler, Random, 12, 40, 2);
		CXRAGC_State Reference = S;
		if (ReferenceTree(Reference))
			continue;
		Log.Clear();
		EXPECT_FALSE(S.CreateNodeTree());
		const std::vector<std::string> l = Log.Lines("(AnimGraphCompiler) ERROR: ");
		ASSERT_EQ(l.size(), 1u);
		EXPECT_EQ(l[0], "(AnimGraphCompiler) ERROR: Internal Error. Node index 64 is out of range (S).");
		return;
	}
	FAIL() << "no random state needed more than 64 nodes";
}

TEST(AnimGraphNodeTree, SameAsTheFullEnumeration)
{
	NTestSupport::CLogCapture Log;
	CXRAG_Compiler Compiler;
	std::mt19937 Random(12345);
	int nCompared = 0;
	for (int Round = 0; Round < 400; Round++)
	{
		CXRAGC_State S = RandomState(Compiler, Random, 1 + int(Random() % 12), 1 + int(Random() % 10), 3);
		CXRAGC_State Reference = S;
		const bool bReference = ReferenceTree(Reference);
		const bool bBuilt = S.CreateNodeTree();
		ASSERT_EQ(bBuilt, bReference) << "round " << Round;
		if (!bBuilt)
			continue;
		ASSERT_EQ(S.m_lConditionNodes.Len(), Reference.m_lConditionNodes.Len()) << "round " << Round;
		for (int i = 0; i < S.m_lConditionNodes.Len(); i++)
			ASSERT_TRUE(S.m_lConditionNodes[i].Equals(Reference.m_lConditionNodes[i])) << "round " << Round << " node " << i;
		nCompared++;
	}
	EXPECT_GT(nCompared, 300);
}

TEST(AnimGraphNodeTree, ThirtyConditionsBuildAtOnce)
{
	NTestSupport::CLogCapture Log;
	CXRAG_Compiler Compiler;
	CXRAGC_State S;
	S.m_pCompiler = &Compiler;
	S.m_Name = "S";
	for (int c = 0; c < 30; c++)
	{
		CXRAGC_Condition Condition;
		Condition.m_iProperty = uint8(c);
		Condition.m_nUses = 1;
		Condition.m_Order = int16(0x8000 | c);
		S.m_lConditions.Add(Condition);
	}
	// Each action needs one condition late in the order: the enumeration walks 2^30
	// combinations for these.
	for (int a = 0; a < 3; a++)
	{
		CXRAGC_Action Action;
		Action.m_ConditionMask = 1u << a;
		S.m_lActions.Add(Action);
	}
	ASSERT_TRUE(S.CreateNodeTree());
	EXPECT_GE(S.m_lConditionNodes.Len(), 3);
	EXPECT_LE(S.m_lConditionNodes.Len(), 7);
}
} // namespace
