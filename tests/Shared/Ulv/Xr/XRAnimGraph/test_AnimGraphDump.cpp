// The text dump against golden texts laid out by the dump's rules: the header, a state
// with its flags, constants of both types, anim layers and a condition tree with
// effects, a state without a name, every section, and every empty-table line.
#include "AnimGraphTestSupport.h"

#include "ConsoleScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using NAnimGraphTest::MakeGraph;
using NTestSupport::CConsoleScope;
using NTestSupport::CTempFolder;

namespace
{
// Builds a golden text from its lines. The last line gets a line end too, so a closing "" in a
// list stands for a blank line at the end of the dump.
std::string Join(const std::vector<std::string>& _lLines)
{
	std::string Text;
	for (const std::string& Line : _lLines)
		Text += Line + "\r\n";
	return Text;
}

// The name hash as the key column shows it, computed here on its own: h = 5381,
// h = 33 h + c with A-Z lowered.
std::string Key(const char* _pName)
{
	// The start value is what an empty name yields, 1505 in hex. For "a" or "A" the result is 5381
	// * 33 + 97 = 177670, shown as 2B606.
	uint32 h = 5381;
	for (const char* p = _pName; *p; p++)
	{
		int c = *p;
		if (c >= 'A' && c <= 'Z')
			c += 32;
		// Unsigned arithmetic wraps at 32 bits, which the hash relies on for longer names.
		h = h * 33 + uint32(c);
	}
	char Text[16];
	// Upper-case hex without leading zeros; eight digits and the terminator fit easily.
	snprintf(Text, sizeof(Text), "%X", h);
	return Text;
}

// Dumps to a file and returns its text. The text is read before Temp goes out of scope and takes
// the folder with it.
std::string DumpOf(const CXRAG& _G, uint32 _Flags)
{
	CTempFolder Temp;
	const std::string Path = Temp / "graph.log";
	_G.Dump(CStr(Path.c_str()), _Flags);
	return NTestSupport::ReadFile(Path);
}

TEST(AnimGraphDump, FlagsToText)
{
	// Bit 31 comes first and bit 0 last, in four groups of eight. In 0x00FF0100 bits 16 to 23 fill
	// the second group, and bit 8 is the last mark of the third.
	EXPECT_EQ(std::string(CXRAG::FlagsToText(1).Str()), "........ ........ ........ .......x");
	EXPECT_EQ(std::string(CXRAG::FlagsToText(0x80000000).Str()), "x....... ........ ........ ........");
	EXPECT_EQ(std::string(CXRAG::FlagsToText(0x00FF0100).Str()), "........ xxxxxxxx .......x ........");
}

TEST(AnimGraphDump, TwoStateGraphWithEverySection)
{
	TPtr<CXRAG> spG = MakeGraph();
	// One slot for each of the four actions. Only action 1 gets a message, so the golden text also
	// shows that an empty message prints nothing.
	spG->m_lActionDebugMessages.SetLen(4);
	spG->m_lActionDebugMessages[1] = "run!";

	// Names come from the exported tables, and each line has a form for a missing one: constant ID
	// 5 prints as "<ID 5, Value 2.000>", State1 has empty brackets, and effect E001 appears by
	// number. In the tree a node's first child is the branch taken when its condition holds, the
	// second the one when it fails. The dashed line stands only between states, not after the
	// last.
	const std::vector<std::string> lExpected = {
		"AnimGraph Hero",
		"{",
		"   nStates = 2",
		"   nActions = 4",
		"   nAnimLayers = 2",
		"   nNodes = 2",
		"   nEffectInstances = 2",
		"   nCallbackParams = 4",
		"   nStateConstants = 3",
		"}",
		"",
		"States:",
		"{",
		"   State0 (Idle)",
		"   {",
		"      Flags[0] = 0x00000001 <........ ........ ........ .......x>",
		"      Flags[1] = 0x80000000 <x....... ........ ........ ........>",
		"",
		"      iBaseConstant = 0",
		"      nBaseConstants = 2",
		"",
		"      StateConstants:",
		"         [C000](ID 1)  MoveSpeed = 1.500 (fp4)",
		"         [C001](ID 2)  Mask = 16 (0x00000010) (uint32)",
		"",
		"      Priority = 2",
		"      nAnimLayers = 1",
		"      iBaseAnimLayer = 0",
		"      iLoopControlAnimLayer = 0",
		"",
		"      AnimLayers:",
		"         [L000]  <iAnim 3, iBaseJoint 0, TimeScale 1.000, TimeOffset 0.000>",
		"",
		"      iBaseNode = 0",
		"      iBaseAction = 1",
		"      iBasePropertyParam = 0",
		"",
		"      NodeTree:",
		"         [N000]  (P7(1.000 2.000) Greater 0.500)",
		"          |-[N001]  (Speed Equal 1.000)",
		"          |  |-[A001]  TokenCUR -> State1 ()",
		"          |  |  |-[E000]  Sound(3.000 4.000)",
		"          |  |  `- E001",
		"          |  `-[A002]  Token1 -> TERMINATE",
		"          `-[FAIL]",
		"",
		"   }",
		"",
		"   - - - - - - - - - - - - - - - - - - - -",
		"",
		"   State1",
		"   {",
		"      Flags[0] = 0x00000000 <........ ........ ........ ........>",
		"      Flags[1] = 0x00000000 <........ ........ ........ ........>",
		"",
		"      iBaseConstant = 2",
		"      nBaseConstants = 1",
		"",
		"      StateConstants:",
		"         [C002]  <ID 5, Value 2.000>",
		"",
		"      Priority = 0",
		"      nAnimLayers = 1",
		"      iBaseAnimLayer = 1",
		"      iLoopControlAnimLayer = 0",
		"",
		"      AnimLayers:",
		"         [L001]  <iAnim 4, iBaseJoint 2, TimeScale 0.500, TimeOffset 0.250>",
		"",
		"      iBaseNode = -1",
		"      iBaseAction = 3",
		"      iBasePropertyParam = -1",
		"",
		"      NodeTree: (empty)",
		"",
		"   }",
		"}",
		"",
		"Actions:",
		"{",
		"   Action[A000] = <TokenCUR -> State0 (Idle), ABDuration 0.000>",
		"   Action[A001] = <TokenCUR -> State1 (), ABDuration 0.250, DebugMsg 'run!'>",
		"   Action[A002] = <Token1 -> TERMINATE, ABDuration 0.000>",
		"   Action[A003] = <TokenCUR (no move), ABDuration 0.000>",
		"}",
		"",
		"ConditionNodes: (N/I)",
		"",
		"AnimLayers:",
		"{",
		"   AnimLayer[L000] = <iAnim 3, iBaseJoint 0, TimeScale 1.000, TimeOffset 0.000>",
		"   AnimLayer[L001] = <iAnim 4, iBaseJoint 2, TimeScale 0.500, TimeOffset 0.250>",
		"}",
		"",
		"EffectInstances:",
		"{",
		"   EffectInstance[E000] = <ID 3, iParams 2, nParams 2, Params (3.000 4.000)>",
		"   EffectInstance[E001] = <ID 9 (no params)>",
		"}",
		"",
		"CallbackParams:",
		"{",
		"   Param[P000] = 1.000",
		"   Param[P001] = 2.000",
		"   Param[P002] = 3.000",
		"   Param[P003] = 4.000",
		"}",
		"",
		"ExportedActions:",
		"{",
		"   Action[A000]: 'STARTACTION' (CC396451)",
		"   Action[A001]: 'Idle.Run' (" + Key("Idle.Run") + ") 'run!'",
		"   Action[A002]: 'Idle.Die' (" + Key("Idle.Die") + ")",
		"   Action[A003]: 'Wait' (" + Key("Wait") + ")",
		"}",
		"",
		"ExportedStates:",
		"{",
		"   State0: 'Idle'",
		"   State1: ''",
		"}",
		"",
		"ExportedProperties:",
		"{",
		"   Property[P0]: 'Speed' (ID N/A)",
		"}",
		"",
		"ExportedOperators:",
		"{",
		"   Operator[O0]: 'Equal' (ID N/A)",
		"   Operator[O1]: 'Greater' (ID N/A)",
		"}",
		"",
		"ExportedEffects:",
		"{",
		"   Effect[E000]: 'Sound' (ID N/A)",
		"}",
		"",
		"ExportedStateConstants:",
		"{",
		"   StateConstant[C000]: 'MoveSpeed' (ID N/A)",
		"   StateConstant[C001]: 'Mask' (ID N/A)",
		"}",
		"",
	};
	// The whole text is compared, so a changed blank or line end fails the test as well.
	EXPECT_EQ(DumpOf(*spG, XRAG_DUMP_ALL), Join(lExpected));
}

TEST(AnimGraphDump, EmptyGraphWritesEveryEmptyTableLine)
{
	// States and Actions keep their braces when empty, while the later tables shrink to one
	// "(Empty)" line. The graph has no name, which leaves a blank after "AnimGraph".
	const std::vector<std::string> lExpected = {
		"AnimGraph ",
		"{",
		"   nStates = 0",
		"   nActions = 0",
		"   nAnimLayers = 0",
		"   nNodes = 0",
		"   nEffectInstances = 0",
		"   nCallbackParams = 0",
		"   nStateConstants = 0",
		"}",
		"",
		"States:",
		"{",
		"}",
		"",
		"Actions:",
		"{",
		"}",
		"",
		"ConditionNodes: (N/I)",
		"",
		"AnimLayers: (Empty)",
		"",
		"EffectInstances: (Empty)",
		"",
		"CallbackParams: (Empty)",
		"",
		"ExportedActions: (Empty)",
		"",
		"ExportedStates: (Empty)",
		"",
		"ExportedProperties: (Empty)",
		"",
		"ExportedOperators: (Empty)",
		"",
		"ExportedEffects: (Empty)",
		"",
		"ExportedStateConstants: (Empty)",
		"",
	};
	TPtr<CXRAG> spG = new CXRAG;
	EXPECT_EQ(DumpOf(*spG, XRAG_DUMP_ALL), Join(lExpected));
}

TEST(AnimGraphDump, FlagsSelectWhatAStateShows)
{
	TPtr<CXRAG> spG = MakeGraph();
	// One state is enough here. Its own counts go to zero to bring out the "(empty)" lines, while
	// the tables stay filled, so the header still says three constants and two layers.
	spG->m_lFullStates.SetLen(1);
	spG->m_lFullStates[0].m_nConstants = 0;
	spG->m_lFullStates[0].m_nAnimLayers = 0;
	// Without the other state flags the bit flags, base indices and priority vanish, and the
	// effect lines below A001 are missing from the tree.
	const std::string Text = DumpOf(*spG, XRAG_DUMP_STATES | XRAG_DUMP_STATE_CONSTANTS | XRAG_DUMP_STATE_ANIMLAYERS |
											   XRAG_DUMP_STATE_NODETREE);
	// The header is written whatever the flags are, which the dump with flags 0 at the end
	// confirms.
	const std::string Header = Join({"AnimGraph Hero", "{", "   nStates = 1", "   nActions = 4", "   nAnimLayers = 2",
		"   nNodes = 2", "   nEffectInstances = 2", "   nCallbackParams = 4", "   nStateConstants = 3", "}", ""});
	// A tree without the effects of its actions.
	EXPECT_EQ(Text, Header + Join({
								 "States:",
								 "{",
								 "   State0 (Idle)",
								 "   {",
								 "      StateConstants: (empty)",
								 "",
								 "      AnimLayers: (empty)",
								 "",
								 "      NodeTree:",
								 "         [N000]  (P7(1.000 2.000) Greater 0.500)",
								 "          |-[N001]  (Speed Equal 1.000)",
								 "          |  |-[A001]  TokenCUR -> State1 ()",
								 "          |  `-[A002]  Token1 -> TERMINATE",
								 "          `-[FAIL]",
								 "",
								 "   }",
								 "}",
								 "",
							 }));
	EXPECT_EQ(DumpOf(*spG, 0), Header);
}

// Merged subtrees print once per path; a tree reached along 2^59 paths is cut, and a
// loop stops where it closes.
TEST(AnimGraphDump, TreeOfSharedSubtreesIsCut)
{
	TPtr<CXRAG> spG = MakeGraph();
	// 59 nodes point to the next one with both branches, so the number of paths doubles at each
	// step and the last node is reached along 2^59 of them.
	const int n = 60;
	spG->m_lNodes.SetLen(n);
	// Stops one short, since the last node has no next and is set on its own below.
	for (int i = 0; i + 1 < n; i++)
		spG->m_lNodes[i] = CXRAG_ConditionNode(0, 0, 0, 0, i + 1, i + 1, 0.0f);
	// One branch leaves the tree through an action, the other returns to node 0, the root.
	spG->m_lNodes[n - 1] = CXRAG_ConditionNode(0, 0, 0, 0, XRAG_BRANCH_ACTION, 0, 0.0f); // and a loop
	const std::string Text = DumpOf(*spG, XRAG_DUMP_STATES | XRAG_DUMP_STATE_NODETREE);
	// The cut must be announced, so that a reader does not take the tree for complete.
	EXPECT_NE(Text.find("... (tree cut after 4096 lines)\r\n"), std::string::npos);
	// Each level indents by three characters, about 180 at depth 60, so 250 per line leaves room
	// for the node text while still catching a dump that does not stop.
	EXPECT_LT(Text.size(), size_t(4096 * 250));
	EXPECT_NE(Text.find("   State1\r\n"), std::string::npos) << "the dump goes on after the cut";

	// A loop, which only a graph that failed its check holds, ends where it closes.
	spG = MakeGraph();
	// Node 1 now returns to node 0 when its condition holds. Node 0 is already on the path being
	// printed, so it is named once more and not entered again.
	spG->m_lNodes[1] = CXRAG_ConditionNode(0, 2, 0, 0, 0, XRAG_BRANCH_FAIL, 1.0f);
	// Only the tree is searched for; the rest of the dump is of no interest here.
	EXPECT_NE(DumpOf(*spG, XRAG_DUMP_STATES | XRAG_DUMP_STATE_NODETREE)
				  .find(Join({"         [N000]  (P7(1.000 2.000) Greater 0.500)", "          |-[N001]  (Speed Equal 1.000)",
					  "          |  |-[N000]  (loops back)", "          |  `-[FAIL]", "          `-[FAIL]"})),
		std::string::npos);
}

TEST(AnimGraphDump, MissingFolderIsReportedOnTheConsole)
{
	// Has to exist before the dump so that it catches the message.
	CConsoleScope Con;
	CTempFolder Temp;
	// The folder "missing" is never created, so the file cannot be opened.
	const std::string Path = Temp / "missing/graph.log";
	MakeGraph()->Dump(CStr(Path.c_str()), XRAG_DUMP_ALL);
	EXPECT_TRUE(Con.Has("ERROR: Error while dumping AnimGraph 'Hero' to '" + Path + "'."));
	// An empty text is also what an absent file gives, so this accepts either: the point is that
	// no partial dump is left.
	EXPECT_EQ(NTestSupport::ReadFile(Path), "");
}
} // namespace
