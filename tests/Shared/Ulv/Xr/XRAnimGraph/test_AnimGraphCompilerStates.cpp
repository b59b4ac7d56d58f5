// States and actions of a source: state flags, priority, inheritance, the animation
// layer, constants, warning switches, actions with their move tokens, effects and
// condition sets, their errors, and every truncation of a states file.
#include "AnimGraphCompilerTestSupport.h"

using NAnimGraphCompilerTest::CCompilerTest;
using NTestSupport::CTempFolder;
using NTestSupport::WriteFile;

namespace
{
// Fixture for parsing small state sources held in strings. SetUp declares the names the tests lean
// on (flags, constants, properties, effects), ParseState wraps keys into one state S, and the
// tests then read the result through State(i) and the messages through Lines(). The compiler lives
// for a whole test, so states pile up: the second source that parses becomes State(1), while a
// refused one adds nothing.
class AnimGraphCompilerStates : public CCompilerTest
{
public:
	void SetUp() override { DeclareStandard(); }

	// One state S with the given keys.
	bool ParseState(const std::string& _Keys)
	{
		// Cleared so that Lines() afterwards holds only what this parse reported. The states of
		// earlier calls are kept.
		m_Log.Clear();
		return States("*STATES { *S { " + _Keys + " } }");
	}
};

// An action that parses: a target state and one condition set.
const char* const g_pAction = "*ACTIONS { *ACTION1 { *MOVETOKEN { *TARGETSTATE T } *CONDITIONSET { *PROP } } }";

TEST_F(AnimGraphCompilerStates, DefaultsOfAState)
{
	// An empty body, so each value checked below is one the state starts with.
	ASSERT_TRUE(States("*STATES { *S { } }"));
	const CXRAGC_State& S = State(0);
	// The word starts with all bits set, and a key that is read clears its own bit. That is how a
	// value left at its default is told from one that was written out.
	EXPECT_EQ(S.m_Unspecified, 0xFFFFFFFFu);
	EXPECT_EQ(S.m_Priority, 0);
	// The four words are ORed so that one stray bit in any of them fails the check.
	EXPECT_EQ(S.m_FlagsValue[0] | S.m_FlagsValue[1] | S.m_FlagsMask[0] | S.m_FlagsMask[1], 0u);
	// The index is separate from its source text: the text already holds "-1", and the index is -1
	// until processing evaluates it.
	EXPECT_EQ(S.m_AnimLayer.m_iAnim, -1);
	EXPECT_STREQ(S.m_AnimLayer.m_AnimText.Str(), "-1");
	EXPECT_STREQ(S.m_AnimLayer.m_TimeScaleText.Str(), "1");
	EXPECT_EQ(S.m_AnimLayer.m_Opacity, 1.0f);
	EXPECT_EQ(S.m_pCompiler, &m_Compiler);
	// The source gives STATES no value, so no start state is named.
	EXPECT_STREQ(m_Compiler.m_StartState.Str(), "");
}

TEST_F(AnimGraphCompilerStates, StateFlags)
{
	// One flag text with the bits it must set, the bits it must touch, and the lines it must log.
	struct CCase
	{
		const char* m_pText;
		uint32 m_Value, m_Mask;
		std::vector<std::string> m_lLines;
	};
	// The sign belongs to the name before it: "+" or nothing sets the flag, "-" clears it, and
	// both enter the mask. With RUNNING 1, ARMED 2 and CROUCHED 4, "RUNNING+ARMED-CROUCHED" gives
	// value 1 + 4 = 5 and mask 7. A leading "-" therefore ends an empty name, which is warned
	// about, and RUNNING after it is still set.
	const CCase lCases[] = {
		{"RUNNING+ARMED-CROUCHED", 5, 7, {}},
		{"running+armed-", 1, 3, {}},
		{"ARMED+", 2, 2, {}},
		{"-RUNNING", 1, 1, {"(AnimGraphCompiler) Warning: Undefined stateflag '' (S)"}},
		{" RUNNING + PRONE - ARMED", 3, 3, {"(AnimGraphCompiler) Warning: Undefined stateflag 'PRONE' (S)"}},
		{"", 0, 0, {}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		// This loop calls the compiler directly instead of through ParseState, so it has to clear
		// the log itself.
		m_Log.Clear();
		uint32 Value = 0, Mask = 0;
		// An unknown flag is only a warning: the call still succeeds and the name adds nothing to
		// value or mask.
		EXPECT_TRUE(m_Compiler.ParseStateFlags(Case.m_pText, Value, Mask, "S"));
		EXPECT_EQ(Value, Case.m_Value);
		EXPECT_EQ(Mask, Case.m_Mask);
		EXPECT_EQ(Lines(), Case.m_lLines);
	}

	// FLAGSLO twice adds; FLAGSHI fills the high words.
	ASSERT_TRUE(ParseState("*FLAGSLO RUNNING *FLAGSLO ARMED- *FLAGSHI CROUCHED"));
	// RUNNING gives value 1 and mask 1, then "ARMED-" adds 2 to the mask only, hence value 1 and
	// mask 3.
	const CXRAGC_State& S = State(0);
	EXPECT_EQ(S.m_FlagsValue[0], 1u);
	EXPECT_EQ(S.m_FlagsMask[0], 3u);
	EXPECT_EQ(S.m_FlagsValue[1], 4u);
	EXPECT_EQ(S.m_FlagsMask[1], 4u);
	// The two lowest bits stand for the two flag words; both are cleared because both keys were
	// given.
	EXPECT_EQ(S.m_Unspecified & 3, 0u);
}

TEST_F(AnimGraphCompilerStates, PriorityInheritAndWarningSwitches)
{
	// Repeated keys differ: INHERIT appends to the list, DISABLEWARNINGS starts over. Values come
	// quoted, bare or as a block, and EDITPROPERTIES is accepted here without a warning.
	ASSERT_TRUE(ParseState("*PRIORITY \"K * 129\" *INHERIT \"base + other+\" *INHERIT { *THIRD }"
						   " *DISABLEWARNINGS MISSINGANIMATION *DISABLEWARNINGS \"missingactions, 8\""
						   " *ENABLEWARNINGS 1 *INHERITWARNINGS \"MISSINGANIMATION+MISSINGACTIONS\" *EDITPROPERTIES x"));
	EXPECT_EQ(Lines(), std::vector<std::string>{});
	const CXRAGC_State& S = State(0);
	// K is 2, so the expression gives 258, and the priority keeps only its low eight bits: 2.
	EXPECT_EQ(S.m_Priority, 258 & 0xFF);
	EXPECT_EQ(S.m_Unspecified & XRAGC_UNSPECIFIED_PRIORITY, 0u);
	ASSERT_EQ(S.m_lInherit.Len(), 4);
	// Names are trimmed and upper-cased. The "+" at the end of "base + other+" opens one more
	// name, which is empty and is kept, so THIRD lands at index 3.
	const char* lpInherit[] = {"BASE", "OTHER", "", "THIRD"};
	for (int i = 0; i < 4; i++)
		EXPECT_STREQ(S.m_lInherit[i].Str(), lpInherit[i]);
	// MISSINGACTIONS is 2, and with the plain number 8 that makes 0xA. Had the first key survived,
	// bit 0 of MISSINGANIMATION would be set too.
	EXPECT_EQ(S.m_DisableWarnings, 0xAu); // the second replaces the first
	EXPECT_EQ(S.m_EnableWarnings, 1u);
	EXPECT_EQ(S.m_InheritWarnings, 3u);

	// A missing value and an unknown key are warnings, so this state is added as the second one.
	ASSERT_TRUE(ParseState("*INHERIT *BOGUS 1"));
	EXPECT_EQ(Lines(), (std::vector<std::string>{"(AnimGraphCompiler) Warning: Missing inheritance specification.",
						   "(AnimGraphCompiler) Warning: Unrecognized keyword 'BOGUS' (S)."}));
	// An expression that breaks off is an error, and the whole state is dropped with it.
	EXPECT_FALSE(ParseState("*PRIORITY \"1 +\""));
	EXPECT_EQ(m_Compiler.m_lpStates.Len(), 2); // the failed state is not added
}

TEST_F(AnimGraphCompilerStates, AnimationLayer)
{
	ASSERT_TRUE(ParseState("*ANIMATION \"K + 1\" { *BASEJOINT 2 *TIMEOFFSET 0.5 *TIMESCALE \"K / 4\" *OPACITY \"K / 4\""
						   " *EDITPROPERTIES 1 }"));
	// EDITPROPERTIES is known to a state but not inside its ANIMATION block.
	EXPECT_EQ(Lines(), std::vector<std::string>{"(AnimGraphCompiler) Warning: Unrecognized keyword 'EDITPROPERTIES' (S)."});
	const CXRAGC_AnimLayer& L = State(0).m_AnimLayer;
	// The layer keeps these expressions as written; only the opacity is evaluated during the
	// parse, K / 4 being 2 / 4 = 0.5.
	EXPECT_STREQ(L.m_AnimText.Str(), "K + 1");
	EXPECT_STREQ(L.m_BaseJointText.Str(), "2");
	EXPECT_STREQ(L.m_TimeOffsetText.Str(), "0.5");
	EXPECT_STREQ(L.m_TimeScaleText.Str(), "K / 4");
	EXPECT_EQ(L.m_Opacity, 0.5f);
	EXPECT_EQ(L.m_iAnim, -1); // evaluated by processing
	// Of the nine low bits five are cleared, one for the animation and one for each of its four
	// valid children: 0x1FF - 0x1D8 = 0x27.
	EXPECT_EQ(State(0).m_Unspecified & 0x1FF, 0x27u);

	// Only children: the 0x8 bit stays.
	ASSERT_TRUE(ParseState("*ANIMATION { *OPACITY 1 }"));
	EXPECT_EQ(State(1).m_Unspecified & XRAGC_UNSPECIFIED_ANIMATION, uint32(XRAGC_UNSPECIFIED_ANIMATION));
	// The text is stored unevaluated, yet a broken expression or an unknown name is refused during
	// the parse.
	EXPECT_FALSE(ParseState("*ANIMATION { *TIMESCALE \"2 *\" }"));
	EXPECT_FALSE(ParseState("*ANIMATION NOPE"));
}

TEST_F(AnimGraphCompilerStates, ConstantsAndLocalConstants)
{
	// CONSTANTS takes only names declared for the whole graph, while LOCALCONSTANTS brings its
	// own. A local name that is also declared globally, like SPEEDC, is accepted with a note.
	ASSERT_TRUE(ParseState("*CONSTANTS { *FOO \"SPEED * 2\" } *LOCALCONSTANTS { *SPEED 3 *SPEEDC 1 }"));
	EXPECT_EQ(Lines(), std::vector<std::string>{
						   "(AnimGraphCompiler) Note: Local stateconstant 'SPEEDC' is globally defined ((S . LOCALCONSTANTS))."});
	const CXRAGC_State& S = State(0);
	ASSERT_EQ(S.m_lStateConstants.Len(), 3);
	// Both blocks fill one list in source order. FOO carries its declared ID 7; local constants
	// have no global ID and hold 255, even SPEEDC.
	EXPECT_EQ(S.m_lStateConstants[0].m_ID, 7u);
	EXPECT_STREQ(S.m_lStateConstants[0].m_ValueText.Str(), "SPEED * 2");
	EXPECT_EQ(S.m_lStateConstants[1].m_ID, 255u);
	EXPECT_EQ(S.m_lStateConstants[2].m_ID, 255u);
	// SPEEDC is written as the whole number 1 and is still typed as floating point.
	EXPECT_EQ(S.m_lStateConstants[2].m_Value.m_Type, XRAG_TYPEDVALUE_FP4);

	// The name that was fine as a local constant is an error here, because it has no global
	// declaration.
	EXPECT_FALSE(ParseState("*CONSTANTS { *SPEED 1 }"));
	EXPECT_EQ(Lines(), std::vector<std::string>{"(AnimGraphCompiler) ERROR: Undefined stateconstant 'SPEED' ((S . CONSTANTS))."});
}

TEST_F(AnimGraphCompilerStates, ActionsCopyTheSettingsAtEachConditionSet)
{
	ASSERT_TRUE(ParseState("*ACTIONS { *ACTIONRUN { *EXPORT *DEBUGMESSAGE \"Run!\" *MOVETOKEN 2.9 { *TARGETSTATE run"
						   " *ANIMBLENDDURATION 0.25 *ANIMBLENDDELAY K *ANIMTIMEOFFSET \"1 +\" *ANIMTIMEOFFSETTYPE inheriteq }"
						   " *EFFECTS { *SOUND(1, 2) *\"SOUND ()\" }"
						   " *CONDITIONSET1 { *PROP }"
						   " *MOVETOKEN { *TARGETSTATE walk } *EXCLUDEONMISSINGTARGETSTATE *EDITPROPERTIES"
						   " *CONDITIONSET2 { *\"SPEED > 1\" } } }"));
	EXPECT_EQ(Lines(), std::vector<std::string>{});
	const CXRAGC_State& S = State(0);
	// One ACTIONRUN key gives two records: each CONDITIONSET closes off an action with the
	// settings collected so far.
	ASSERT_EQ(S.m_lActions.Len(), 2);
	const CXRAGC_Action& A = S.m_lActions[0];
	const CXRAGC_Action& B = S.m_lActions[1];
	EXPECT_STREQ(A.m_Name.Str(), "ACTIONRUN");
	EXPECT_EQ(A.m_bExport, 1);
	// The message keeps its case, unlike the names around it.
	EXPECT_STREQ(A.m_DebugMessage.Str(), "Run!");
	// The token is a whole number, so 2.9 is cut down to 2, not rounded.
	EXPECT_EQ(A.m_MoveToken, 2);
	EXPECT_STREQ(A.m_TargetState.Str(), "RUN");
	EXPECT_STREQ(A.m_AnimBlendDurationText.Str(), "0.25");
	EXPECT_STREQ(A.m_AnimBlendDelayText.Str(), "K");
	EXPECT_STREQ(A.m_AnimTimeOffsetText.Str(), "1 +"); // not evaluated here
	EXPECT_EQ(A.m_AnimTimeOffsetType, XRAG_TIMEOFFSET_INHERITEQ);
	// Only the name of the target is known at this stage; the index stays at -1.
	EXPECT_EQ(A.m_iTargetState, -1);
	EXPECT_EQ(A.m_bExcludeOnMissingTargetState, 0);
	EXPECT_EQ(A.m_iBaseEffect, 0u);
	EXPECT_EQ(A.m_nEffects, 2u);
	// Two actions with two effects each, but only two instances in the state: both refer to the
	// same range.
	ASSERT_EQ(S.m_lEffectInstances.Len(), 2);
	EXPECT_EQ(S.m_lEffectInstances[0].m_iEffect, 4);
	EXPECT_STREQ(S.m_lEffectInstances[0].m_ParamsText.Str(), "1, 2");
	EXPECT_STREQ(S.m_lEffectInstances[1].m_ParamsText.Str(), "");
	// The second MOVETOKEN resets the token and changes only the later condition set.
	EXPECT_EQ(B.m_MoveToken, 255);
	EXPECT_STREQ(B.m_TargetState.Str(), "WALK");
	EXPECT_EQ(B.m_bExcludeOnMissingTargetState, 1);
	EXPECT_EQ(B.m_nEffects, 2u);
	EXPECT_EQ(A.m_liConditions.Len(), 1);
	ASSERT_EQ(B.m_liConditions.Len(), 1);
	// Conditions sit in one list per state and an action holds indices into it. PROP of the first
	// set came before, so this one is number 1.
	EXPECT_EQ(B.m_liConditions[0], 1u);
}

TEST_F(AnimGraphCompilerStates, ActionErrors)
{
	const char* const pNote = "(AnimGraphCompiler) Note: Syntax is 'Effect(Param0, Param1, ..., ParamN)'.";
	struct CCase
	{
		std::string m_Action; // the children of ACTION1
		std::vector<std::string> m_lLines;
	};
	// Each case breaks one rule. The first shows why order matters: its condition set closes the
	// action before the move token is read, so the target state comes too late for it.
	const std::vector<CCase> lCases = {
		{"*CONDITIONSET { *PROP } *MOVETOKEN { *TARGETSTATE T }",
			{"(AnimGraphCompiler) ERROR: Missing targetstate or effects (S . ACTION1).",
				"(AnimGraphCompiler) Note: MoveActions must be declared above all ConditionSets."}},
		{"*MOVETOKEN { *TARGETSTATE T }", {"(AnimGraphCompiler) ERROR: Missing conditions (S . ACTION1)."}},
		{"*EFFECTS { *NOISE(1) } *CONDITIONSET { *PROP }",
			{"(AnimGraphCompiler) ERROR: Undefined effect 'NOISE' (S . ACTION1).", pNote}},
		{"*EFFECTS { *SOUND 1 } *CONDITIONSET { *PROP }", // no "(": all of it is the name
			{"(AnimGraphCompiler) ERROR: Undefined effect 'SOUND 1' (S . ACTION1).", pNote}},
		{"*EFFECTS { *SOUND(1 2 } *CONDITIONSET { *PROP }",
			{"(AnimGraphCompiler) ERROR: Missing parantheses enclosing parameters '2' (S . ACTION1).", pNote}},
		{"*EFFECTS { *SOUND } *CONDITIONSET { *PROP }",
			{"(AnimGraphCompiler) ERROR: Missing parantheses enclosing parameters '' (S . ACTION1).", pNote}},
		{"*EFFECTS { *SOUND() } *EFFECTS { *SOUND() } *CONDITIONSET { *PROP }",
			{"(AnimGraphCompiler) ERROR: Multiple EFFECTS keys (S . ACTION1)."}},
		{"*MOVETOKEN { *TARGETSTATE T *ANIMTIMEOFFSETTYPE x } *CONDITIONSET { *PROP }",
			{"(AnimGraphCompiler) ERROR: Invalid TimeOffsetType 'X' (S . ACTION1)"}},
		{"*MOVETOKEN \"(\" { *TARGETSTATE T } *CONDITIONSET { *PROP }",
			{"AGC ConstExprParser Error: Missing closing parantheses. (S . ACTION1)"}},
		{"*MOVETOKEN { *TARGETSTATE T } *CONDITIONSET { *NOPE }",
			{"(AnimGraphCompiler) ERROR: Undefined Property 'NOPE' (S . ACTION1)."}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Action);
		// ParseState clears the log, so each case is compared with its own lines alone.
		EXPECT_FALSE(ParseState("*ACTIONS { *ACTION1 { " + Case.m_Action + " } }"));
		EXPECT_EQ(Lines(), Case.m_lLines);
	}

	// Directly below ACTIONS an unknown key is an error, whereas deeper down it is only a warning.
	EXPECT_FALSE(ParseState("*ACTIONS { *MOVE1 { } }"));
	EXPECT_EQ(Lines(), std::vector<std::string>{"(AnimGraphCompiler) ERROR: Unrecognized keyword 'MOVE1' (S . ACTIONS)."});
	// Unknown keys in an action and in a move token are warnings; an empty ACTIONS key is fine.
	ASSERT_TRUE(ParseState("*ACTIONS { *ACTION1 { *MOVETOKEN { *TARGETSTATE T *SPEED 1 } *WHAT 1 *CONDITIONSET { *PROP } } }"
						   " *ACTIONS { }"));
	EXPECT_EQ(Lines(), (std::vector<std::string>{"(AnimGraphCompiler) Warning: Unrecognized keyword 'SPEED' (S . ACTION1).",
						   "(AnimGraphCompiler) Warning: Unrecognized keyword 'WHAT' (S . ACTION1)."}));
	// The plain action parses, so the failures above come from what each case changed.
	ASSERT_TRUE(ParseState(g_pAction));
}

TEST_F(AnimGraphCompilerStates, EveryTruncationOfAStatesFileReadsOrFailsWithAMessage)
{
	// One text serves both passes: the declarations are read from it first, then the states, so a
	// cut can hit either pass.
	const std::string Sample = std::string("*ANIMGRAPH\n{\n") + NAnimGraphCompilerTest::StandardDeclarations() +
							   "*STATES IDLE\n{\n"
							   "\t*IDLE\n\t{\n"
							   "\t\t*FLAGSLO \"RUNNING+ARMED-CROUCHED\"\n"
							   "\t\t*PRIORITY 2\n"
							   "\t\t*INHERIT \"BASE+OTHER\"\n"
							   "\t\t*ANIMATION \"K + 1\" { *TIMESCALE 0.5 *OPACITY 1 }\n"
							   "\t\t*CONSTANTS { *FOO \"SPEED * 2\" }\n"
							   "\t\t*LOCALCONSTANTS { *SPEED 3 }\n"
							   "\t\t*ACTIONS\n\t\t{\n"
							   "\t\t\t*ACTIONRUN\n\t\t\t{\n"
							   "\t\t\t\t*MOVETOKEN 1 { *TARGETSTATE RUN *ANIMBLENDDURATION 0.2 *ANIMTIMEOFFSETTYPE INHERIT }\n"
							   "\t\t\t\t*EFFECTS { *SOUND(1, 2) }\n"
							   "\t\t\t\t*CONDITIONSET { *\"PROP(1, 2) >= K\" *\"!SPEED\" }\n"
							   "\t\t\t}\n"
							   "\t\t}\n"
							   "\t}\n"
							   "}\n"
							   "}\n";
	CTempFolder Folder;
	// Puts A.xrg on the file stack so that the bare name "States.xrg" is found in the temporary
	// folder. A.xrg itself is never written; only its path matters.
	CXRAGC_FileScope Scope(&m_Compiler, Folder.File("A.xrg").c_str());
	WriteFile(Folder.File("States.xrg"), Sample);
	// The whole sample must read first, otherwise the failures in the loop would prove nothing.
	ASSERT_TRUE(m_Compiler.IncludeDeclarationsFile("States.xrg"));
	ASSERT_TRUE(m_Compiler.IncludeStatesFile("States.xrg"));
	ASSERT_EQ(m_Compiler.m_lpStates.Len(), 1);
	EXPECT_EQ(State(0).m_lActions.Len(), 1);
	EXPECT_EQ(State(0).m_lConditions.Len(), 2);

	for (size_t n = 0; n < Sample.size(); n++)
	{
		SCOPED_TRACE(n);
		m_Log.Clear();
		WriteFile(Folder.File("States.xrg"), Sample.substr(0, n));
		// Declarations of the previous round must go, or a shorter file would still find names it
		// no longer declares.
		m_Compiler.ReleaseSource();
		m_Compiler.m_lStateConstants.Clear();
		m_Compiler.m_lStateFlags.Clear();
		m_Compiler.m_lConstants.Clear();
		const bool bDecl = m_Compiler.IncludeDeclarationsFile("States.xrg");
		const bool bStates = m_Compiler.IncludeStatesFile("States.xrg");
		// A cut may also leave a readable file, so success is accepted; only a failure has to
		// explain itself.
		if (!bDecl || !bStates)
		{
			bool bError = false;
			// rfind with position 0 matches only at the start of the line. Warnings and notes do
			// not count as the explanation.
			for (const std::string& Line : Lines())
				bError |= Line.rfind("(AnimGraphCompiler) ERROR: ", 0) == 0 || Line.rfind("AGC ConstExprParser Error: ", 0) == 0;
			EXPECT_TRUE(bError);
		}
		// A failed include must take its file off the stack again, leaving just the entry of
		// Scope.
		EXPECT_EQ(m_Compiler.m_lFileStack.Len(), 1);
	}
}
} // namespace
