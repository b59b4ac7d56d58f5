// The compile of a source file: its notes, root keys, output name, the dump beside the
// source, failures, repeated compiles; and the compiler's own log of a converted graph.
#include "AnimGraphCompilerTestSupport.h"

#include "MFile.h"
#include "MMisc.h"

using NAnimGraphCompilerTest::ParseRegistry;
using NTestSupport::CTempFolder;
using NTestSupport::ReadBytes;
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;

namespace
{
// The source graph shared by the tests below. IDLE brings two actions over three conditions and
// two constants, and the text "2 + 1" ends up as the uint32 3. RUN has neither an animation nor
// actions, and its DISABLEWARNINGS key stays because the first test compares the whole log and
// expects no warning about them. The opening "*ANIMGRAPH {" must stay exactly 12 characters long,
// since tests insert further root keys at position 12.
const char* const g_pGraph = "*ANIMGRAPH {"
							 " *DECLARATIONS { *PROPERTIES { *A 1 *B 2 } *OPERATORS { *\"!=\" 0 *\"<\" 1 }"
							 "  *EFFECTS { *FX 3 } *STATECONSTANTS { *SPEED 4 *MODE 5 } }"
							 " *STATES IDLE {"
							 "  *IDLE { *ANIMATION 7 *CONSTANTS { *SPEED 1.5 *MODE \"2 + 1\" } *ACTIONS {"
							 "   *ACTIONGO { *EXPORT *MOVETOKEN { *TARGETSTATE RUN } *EFFECTS { *FX(1, 2) *FX(3) }"
							 "    *CONDITIONSET { *A *\"B(5) < 2\" } }"
							 "   *ACTIONSTOP { *MOVETOKEN 1 { *TARGETSTATE TERMINATE } *CONDITIONSET { *B } } } }"
							 "  *RUN { *DISABLEWARNINGS MISSINGANIMATION+MISSINGACTIONS } } }";

class AnimGraphCompile : public ::testing::Test
{
public:
	NTestSupport::CLogCapture m_Log;
	CTempFolder m_Folder;
	// Starts as an empty graph because the derived fixture converts into it without calling
	// Compile().
	spCXRAG m_spGraph = new CXRAG;
	CStr m_Output;

	// Compiles the text as the source file _pName of the temporary folder.
	bool Compile(const std::string& _Text, const char* _pName = "Graph.xrg")
	{
		// The same path names the written source and is handed to the compiler, so the notes, the
		// default output name and the dump all refer to this folder.
		const std::string Path = m_Folder / _pName;
		WriteFile(Path, _Text);
		spCRegistry spReg = ParseRegistry(_Text);
		CXRAG_Compiler Compiler;
		// A new graph for each call, so nothing of an earlier or failed compile is left in it.
		m_spGraph = new CXRAG;
		return Compiler.Compile(spReg->GetChild(0), m_spGraph, Path.c_str(), m_Output);
	}
	std::vector<std::string> Lines(const std::string& _Prefix) const { return m_Log.Lines(_Prefix); }
};

TEST_F(AnimGraphCompile, ASourceCompilesWithItsNotesAndDump)
{
	const std::string Path = m_Folder / "Graph.xrg";
	// Position 12 is just behind the opening brace, so both keys become root keys. EDITPROPERTIES
	// is accepted without a line, while BOGUS costs one warning and the compile still succeeds.
	ASSERT_TRUE(Compile(std::string(g_pGraph).insert(12, " *EDITPROPERTIES { *X 1 } *BOGUS 1 ")));
	EXPECT_EQ(Lines("(AnimGraphCompiler) "),
		(std::vector<std::string>{
			"(AnimGraphCompiler) Note: Parsing file '" + Path + "'...",
			"(AnimGraphCompiler) Warning: Unrecognized keyword 'BOGUS' (root).",
			"(AnimGraphCompiler) Note: Processing...",
			"(AnimGraphCompiler) Note: Converting...",
			"(AnimGraphCompiler) Note: Checking consistency...",
			"(AnimGraphCompiler) '" + Path + "' Done!",
		}));
	// With no NAME or OUTPUTFILE key both values come from the source path: Graph.xrg gives the
	// output Graph.xag in the same folder and the name Graph.
	EXPECT_STREQ(m_Output.Str(), (m_Folder / "Graph.xag").c_str());
	EXPECT_STREQ(m_spGraph->m_Name.Str(), "Graph");
	// The dump beside the source has every section.
	const std::string Dump = ReadFile(m_Folder / "Graph.log");
	for (const char* pPart : {"AnimGraph Graph", "States:", "NodeTree:", "StateConstants:"})
		EXPECT_NE(Dump.find(pPart), std::string::npos) << pPart;
}

TEST_F(AnimGraphCompile, NameAndOutputFileTakeTheLaterValue)
{
	std::string Text = g_pGraph;
	// The C++ escapes leave two backslashes at each place in the source text. The path is relative
	// to the folder of the source, so from Src/A.xrg it climbs out of Src and ends at
	// Out/Graph.bin below the temporary folder, with forward slashes.
	Text.insert(12, " *NAME First *NAME Second *OUTPUTFILE x.xag *OUTPUTFILE \"..\\\\Out\\\\Graph.bin\" ");
	std::filesystem::create_directories(m_Folder / "Src");
	ASSERT_TRUE(Compile(Text, "Src/A.xrg"));
	EXPECT_STREQ(m_spGraph->m_Name.Str(), "Second");
	EXPECT_STREQ(m_Output.Str(), (m_Folder / "Out/Graph.bin").c_str());
}

TEST_F(AnimGraphCompile, FailuresEndWithTheFailedLine)
{
	const std::string Path = m_Folder / "Graph.xrg";
	const std::pair<std::string, std::string> lCases[] = {
		{"*ANIMGRAPH { }", "(AnimGraphCompiler) ERROR: AnimGraph contains no states nor declarations."},
		{"*ANIMGRAPH { *DECLARATIONS { *PROPERTIES { *A 1 } *OPERATORS { *\"!=\" 0 } } *STATES S { *S { *ACTIONS {"
		 " *ACTION0 { *MOVETOKEN { *TARGETSTATE Q } *CONDITIONSET { *A } } } } } }",
			"(AnimGraphCompiler) ERROR: Undefined target state 'Q' (S . ACTION0)."},
		// A path that climbs above the root is an exception, caught as a failure.
		{"*ANIMGRAPH { *OUTPUTFILE \"../../../../../../../../../../../../x.xag\" }", ""},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.first);
		m_Log.Clear();
		EXPECT_FALSE(Compile(Case.first));
		// An empty expectation means that the wording of the error is not compared; the last line
		// is still checked below.
		if (!Case.second.empty())
		{
			EXPECT_EQ(Lines("(AnimGraphCompiler) ERROR: "), std::vector<std::string>{Case.second});
		}
		const std::vector<std::string> l = Lines("(AnimGraphCompiler) ");
		// Stops here on an empty log, because back() of an empty vector is undefined.
		ASSERT_FALSE(l.empty());
		EXPECT_EQ(l.back(), "(AnimGraphCompiler) Failed to convert '" + Path + "'.");
	}
}

TEST_F(AnimGraphCompile, TwoCompilesInOneCompilerWriteTheSameBytes)
{
	const std::string Path = m_Folder / "Graph.xrg";
	WriteFile(Path, g_pGraph);
	spCRegistry spReg = ParseRegistry(g_pGraph);
	// One compiler for both rounds, declared outside the loop, so that states or constants left
	// over from the first would show up in the second output.
	CXRAG_Compiler Compiler;
	std::vector<std::vector<uint8>> lBytes;
	for (int i = 0; i < 2; i++)
	{
		spCXRAG spGraph = new CXRAG;
		CStr Output;
		ASSERT_TRUE(Compiler.Compile(spReg->GetChild(0), spGraph, Path.c_str(), Output));
		ASSERT_TRUE(spGraph->WriteFile(Output));
		// Both rounds write to the same output name, so the bytes are read before the next round
		// overwrites them.
		lBytes.push_back(ReadBytes(Output.Str()));
		// Every list is empty again.
		EXPECT_EQ(Compiler.m_lpStates.Len() + Compiler.m_lProperties.Len() + Compiler.m_lStateConstants.Len() +
					  Compiler.m_lConstants.Len(),
			0);
	}
	EXPECT_EQ(lBytes[0], lBytes[1]);
	spCXRAG spRead = new CXRAG;
	EXPECT_TRUE(spRead->ReadFile((m_Folder / "Graph.xag").c_str()));
	EXPECT_EQ(spRead->GetNumStates(), 2);
}

// ---------------------------------------------------------------------------------
// The compiler's log
// ---------------------------------------------------------------------------------
class AnimGraphDumpLog : public AnimGraphCompile
{
public:
	// A member and not a local, because DumpLog() reads the lists that Convert() filled, and the
	// driver leaves them empty when it ends.
	CXRAG_Compiler m_Compiler;

	// Reads, processes and converts g_pGraph without the driver, so the lists stay.
	void Convert(const std::string& _Text = g_pGraph)
	{
		spCRegistry spReg = ParseRegistry(_Text);
		const CRegistry* pRoot = spReg->GetChild(0);
		// The children are taken by position, DECLARATIONS first and STATES second, so a text with
		// other root keys in front does not work here. A failing ASSERT returns from this helper
		// only; the calling test goes on.
		ASSERT_TRUE(m_Compiler.ParseDeclarations(pRoot->GetChild(0)));
		ASSERT_TRUE(m_Compiler.ParseStates(pRoot->GetChild(1), false));
		ASSERT_TRUE(m_Compiler.Process());
		// The driver receives the graph as an argument; without it the target has to be set by
		// hand before Convert() fills it.
		m_Compiler.m_pGraph = m_spGraph;
		ASSERT_TRUE(m_Compiler.Convert());
	}
	std::vector<std::string> DumpLines(const std::string& _Path)
	{
		m_Compiler.DumpLog(_Path.c_str());
		std::vector<std::string> l;
		std::string Text = ReadFile(_Path);
		size_t At = 0;
		while (At < Text.size())
		{
			size_t End = Text.find('\n', At);
			// The last line may lack a newline and then runs to the end of the text.
			if (End == std::string::npos)
				End = Text.size();
			std::string Line = Text.substr(At, End - At);
			// Drops the carriage return, so the comparison holds for both kinds of line ending.
			if (!Line.empty() && Line.back() == '\r')
				Line.pop_back();
			l.push_back(Line);
			// Steps over the newline. For "a\nb" the starts are 0 and 2, then 4, which is past the
			// size 3 and ends the loop. A newline at the very end adds no empty line.
			At = End + 1;
		}
		return l;
	}
};

TEST_F(AnimGraphDumpLog, GoldenLines)
{
	// No source path or name reaches the compiler this way, so the first expected line has nothing
	// behind its colon.
	Convert();
	const std::string Path = m_Folder / "Compiler.log";
	const std::vector<std::string> l = DumpLines(Path);
	// Conditions: A (place 0), B(5) < 2 (place 1), both brought by ACTIONGO, then B
	// (place 2) for ACTIONSTOP. B's node is shared by two branches and printed under
	// each.
	const std::vector<std::string> Expected = {
		"AnimGraph: ",
		"nStates: 2",
		"nNodes: 3",
		"nActions: 3",
		"StartState: 0",
		"",
		"State0 (IDLE)",
		"{",
		"  Priority: 0",
		"  Animation: 7",
		"  iBaseAction: 1",
		"  nActions: 2",
		"",
		"  StateConstants: (iBaseConstant=0)",
		"    SPEED = 1.500 (fp4)",
		"    MODE = 3 (uint32)",
		"",
		"  ConditionPrio:",
		"    (A != 0.00)",
		"    (B(5.00) < 2.00)",
		"    (B != 0.00)",
		"",
		"  NodeTree: (iBaseNode=0, nNodes=3)",
		"    [N000]  (A != 0.00)  [N001 | N002]",
		"     |-[N001]  (B(5.00) < 2.00)  [A001 | N002]",
		"     |  |-[A001]  CurToken -> State1 (RUN)",
		"     |  |  |-[E000]  FX(1.000 2.000)",
		"     |  |  '-[E001]  FX(3.000)",
		"     |  '-[N002]  (B != 0.00)  [A002 | FAIL]",
		"     |     |-[A002]  Token1 -> TERMINATE",
		"     |     '-[FAIL]",
		"     '-[N002]  (B != 0.00)  [A002 | FAIL]",
		"        |-[A002]  Token1 -> TERMINATE",
		"        '-[FAIL]",
		"}",
		"",
	};
	// Only the front part is compared here, the rest against Tail below. Action 0 is the start
	// action, so IDLE's two actions are 1 and 2 and its iBaseAction is 1; the tree prints these
	// absolute numbers.
	ASSERT_GE(l.size(), Expected.size());
	for (size_t i = 0; i < Expected.size(); i++)
		EXPECT_EQ(l[i], Expected[i]) << "line " << i;
	EXPECT_EQ(m_Log.Lines("(AnimGraphCompiler) Note: Dumping"),
		std::vector<std::string>{"(AnimGraphCompiler) Note: Dumping AnimGraph to logfile '" + Path + "'"});
	// RUN: no animation, no constants, no tree; then the layers, the hash and the end.
	const std::vector<std::string> Tail = {"State1 (RUN)", "{", "  Priority: 0", "  iBaseAction: 3", "  nActions: 0", "}",
		"", "", "AnimLayers:", "  0: iAnim 7", "  1: iAnim -1", "", "ActionHash:",
		CStr("Action 0: Name 'STARTACTION', HashKey %X", StringToHash("STARTACTION")).Str(),
		CStr("Action 1: Name 'IDLE.ACTIONGO', HashKey %X", StringToHash("IDLE.ACTIONGO")).Str(),
		CStr("Action 2: Name 'IDLE.ACTIONSTOP', HashKey %X", StringToHash("IDLE.ACTIONSTOP")).Str(), "", "<EndOfLog>"};
	// The tail starts right behind the lines already compared, so both lengths together must be
	// there before l is indexed.
	ASSERT_GE(l.size(), Expected.size() + Tail.size());
	for (size_t i = 0; i < Tail.size(); i++)
		EXPECT_EQ(l[Expected.size() + i], Tail[i]) << "tail line " << i;
}

TEST_F(AnimGraphDumpLog, NoHashEntriesNoSectionAndAnUnwritableLogWarns)
{
	Convert();
	// Emptied after the conversion, so that only the dump sees a graph without hash entries.
	m_spGraph->m_lActionHashEntries.SetLen(0);
	const std::vector<std::string> l = DumpLines(m_Folder / "NoHash.log");
	EXPECT_EQ(std::find(l.begin(), l.end(), "ActionHash:"), l.end());
	EXPECT_NE(std::find(l.begin(), l.end(), "<EndOfLog>"), l.end());

	// The folders of this path do not exist, so the file cannot be opened. That must end in a
	// warning and not in an exception.
	const std::string Bad = m_Folder / "missing/folder/x.log";
	m_Compiler.DumpLog(Bad.c_str());
	// The log is not cleared before, so this also shows that the conversion and the first dump
	// gave no warning.
	EXPECT_EQ(m_Log.Lines("(AnimGraphCompiler) Warning: "),
		std::vector<std::string>{"(AnimGraphCompiler) Warning: Failed to dump AnimGraph to logfile '" + Bad + "'."});
}
} // namespace

namespace
{
// A generated graph: _nStates states in chains of three (each inherits the one before
// in its chain), 8 actions of two conditions each over 6 conditions, every state
// targeted.
std::string GeneratedGraph(int _nStates)
{
	std::string Text = "*ANIMGRAPH { *DECLARATIONS { *PROPERTIES {";
	for (int p = 0; p < 12; p++)
		Text += " *P" + std::to_string(p) + " " + std::to_string(p);
	Text += " } *OPERATORS { *\"!=\" 0 *\"<\" 1 } *EFFECTS { *FX 1 } } *STATES S0 {";
	for (int s = 0; s < _nStates; s++)
	{
		Text += " *S" + std::to_string(s) + " { *ANIMATION " + std::to_string(s % 7);
		// States 0, 3, 6 and so on start a chain; S1 inherits S0 and S2 inherits S1.
		if (s % 3)
			Text += " *INHERIT S" + std::to_string(s - 1);
		Text += " *ACTIONS {";
		// A chain tests one group of six properties, so a state has six conditions.
		const int Group = ((s / 3) % 2) * 6;
		for (int a = 0; a < 8; a++)
		{
			// Picks the two properties within the group of six. For s = 4 and a = 2 this gives c0
			// = 0 and c1 = 3, and with Group = 6 the set becomes P6 and P9.
			const int c0 = (s + a) % 6, c1 = (s + 2 * a + 1) % 6;
			// The modulo keeps the target among the existing states: of 500 states, S499 leads
			// back to S0 with its action 0.
			Text += " *ACTION" + std::to_string(a) + " { *MOVETOKEN { *TARGETSTATE S" +
					std::to_string((s + a + 1) % _nStates) + " } *EFFECTS { *FX(" + std::to_string(a) +
					") } *CONDITIONSET { *P" + std::to_string(c0 + Group) + " *P" + std::to_string(c1 + Group) + " } }";
		}
		Text += " } }";
	}
	return Text + " } }";
}
} // namespace

TEST_F(AnimGraphCompile, AGeneratedGraphOfFiveHundredStatesCompiles)
{
	ASSERT_TRUE(Compile(GeneratedGraph(500))) << ::testing::PrintToString(Lines("(AnimGraphCompiler) ERROR: "));
	EXPECT_EQ(m_spGraph->GetNumStates(), 500);
	// With false the check returns its message instead of raising, and an empty string means that
	// it found no problem.
	EXPECT_EQ(m_spGraph->CheckConsistency(false), CStr());
}
