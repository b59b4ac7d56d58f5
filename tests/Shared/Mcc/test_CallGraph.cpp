// Profiling scopes, the context stack and the call graph.
#include "MRTC_CallGraph.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Str.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
MRTC_ContextStack* Stack()
{
	return MRTC_GetObjectManager()->GetContextStack();
}
MRTC_CallGraph* Graph()
{
	return MRTC_GetObjectManager()->GetCallGraph();
}

// Switches recording on for a test and off after it.
struct CRecording
{
	CRecording() { Graph()->Start(); }
	~CRecording()
	{
		// The graph outlives the test, so recording stops first and a new root then drops the
		// recorded entries; otherwise they would show up in later tests.
		Graph()->m_Flags = 0;
		Graph()->CreateRoot();
	}
};

void Leaf()
{
	MRTC_ProfileScope Scope("Leaf");
}

void Branch()
{
	MRTC_ProfileScope Scope("Branch");
	// Two leaves per branch: two calls of Branch must give a Leaf entry with 4 calls.
	Leaf();
	Leaf();
}
} // namespace

TEST(ProfileScope, StackHolds256Scopes)
{
	// Scopes may already be open around the test, so the loop fills up from the present depth
	// instead of assuming 0.
	int Base = Stack()->GetDepth();
	std::vector<std::unique_ptr<MRTC_ProfileScope>> lScopes;
	for (int i = Base; i < 256; i++)
		lScopes.emplace_back(new MRTC_ProfileScope("Nested"));
	EXPECT_EQ(Stack()->GetDepth(), 256);
	try
	{
		// The constructor throws, so this scope's destructor never runs and the refused push must
		// not leave a level behind.
		MRTC_ProfileScope TooDeep("TooDeep");
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Stack overrun.");
	}
	EXPECT_EQ(Stack()->GetDepth(), 256);
	// Scopes have to close innermost first. Emptying the vector from the back ensures it; the
	// vector's own destructor promises no such order.
	while (!lScopes.empty())
		lScopes.pop_back();
	EXPECT_EQ(Stack()->GetDepth(), Base);
}

TEST(ProfileScope, OutOfOrderPopIsRefused)
{
	MRTC_ContextStack Private;
	// Made-up addresses that are never dereferenced: pushing and popping may only store and
	// compare them.
	MRTC_ProfileScope* pOuter = reinterpret_cast<MRTC_ProfileScope*>(0x10);
	MRTC_ProfileScope* pInner = reinterpret_cast<MRTC_ProfileScope*>(0x20);
	Private.PushContext(pOuter);
	Private.PushContext(pInner);
	EXPECT_THROW(Private.PopContext(pOuter), CCException);
	// The refused pop still took the top level off, from 2 to 1, which leaves pOuter on top for
	// the valid pop that follows.
	EXPECT_EQ(Private.GetDepth(), 1);
	Private.PopContext(pOuter);
	try
	{
		Private.PopContext(pOuter);
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Invalid context pop.");
	}
	// A pop on an empty stack throws without driving the depth below 0.
	EXPECT_EQ(Private.GetDepth(), 0);
}

// Scopes that end out of order (the outer one first): each exit is refused (the
// destructor swallows the exception) and still takes one level off, so the stack ends
// where it began; the scopes in order afterwards push and pop as ever.
TEST(ProfileScope, ScopesEndedOutOfOrderLeaveTheStackWhereItWas)
{
	const int Base = Stack()->GetDepth();
	const int GraphBase = Graph()->m_Depth;
	auto* pOuter = new MRTC_ProfileScope("Outer");
	auto* pInner = new MRTC_ProfileScope("Inner");
	EXPECT_EQ(Stack()->GetDepth(), Base + 2);
	delete pOuter;
	EXPECT_EQ(Stack()->GetDepth(), Base + 1);
	delete pInner;
	EXPECT_EQ(Stack()->GetDepth(), Base);
	EXPECT_EQ(Graph()->m_Depth, GraphBase);
	{
		MRTC_ProfileScope Scope("After");
		EXPECT_STREQ(Stack()->GetContext(), "After");
		EXPECT_EQ(Stack()->GetDepth(), Base + 1);
	}
	EXPECT_EQ(Stack()->GetDepth(), Base);
}

TEST(ProfileScope, InnermostNameAndPath)
{
	MRTC_ProfileScope A("Outer");
	MRTC_ProfileScope B("Inner");
	EXPECT_STREQ(Stack()->GetContext(), "Inner");
	// Only the end of the path is compared, since scopes opened outside the test may stand in
	// front of it.
	std::string Path = MRTC_GetContextPath().Str();
	EXPECT_EQ(Path.substr(Path.size() - strlen("Outer->Inner")), "Outer->Inner");
}

TEST(ProfileScope, OtherThreadsLeaveTheStackAlone)
{
	int Depth = Stack()->GetDepth();
	int GraphDepth = Graph()->m_Depth;
	int SeenDepth = -1;
	std::thread([&] {
		MRTC_ProfileScope Scope("Worker");
		// Read while the worker's scope is still open; a scope that pushed here would show one
		// level more. The -1 set before the thread starts tells a worker that never ran from a
		// real depth.
		SeenDepth = Stack()->GetDepth();
	}).join();
	EXPECT_EQ(SeenDepth, Depth);
	EXPECT_EQ(Graph()->m_Depth, GraphDepth);
}

TEST(CallGraph, RecordsCallsUnderTheirParent)
{
	CRecording Recording;
	Branch();
	Branch();
	MRTC_CallGraphEntry* pRoot = Graph()->GetRoot();
	ASSERT_NE(pRoot, nullptr);
	MRTC_CallGraphEntry* pBranch = pRoot->FindChild("Branch");
	ASSERT_NE(pBranch, nullptr);
	EXPECT_EQ(pBranch->m_Calls, 2);
	MRTC_CallGraphEntry* pLeaf = pBranch->FindChild("Leaf");
	ASSERT_NE(pLeaf, nullptr);
	EXPECT_EQ(pLeaf->m_Calls, 4);
	// The four calls share one entry; a second entry for the same name would hang here as a
	// sibling.
	EXPECT_EQ(pLeaf->m_pNextSibling, nullptr);
	for (MRTC_CallGraphEntry* p : {pBranch, pLeaf})
	{
		EXPECT_GE(p->m_TotalCycles, 0);
		EXPECT_LE(p->m_OverheadCycles, p->m_TotalCycles);
	}
	// Root, the calibration's "(empty)", branch and leaf, plus one for each entry with children.
	EXPECT_EQ(Graph()->CountEntries(pRoot), 4 + 2);
}

TEST(CallGraph, SuspendedScopesAreNotTimed)
{
	CRecording Recording;
	Graph()->Suspend();
	// This call runs between Suspend and Resume, so it must leave no entry at all, not merely one
	// with zero time.
	Leaf();
	Graph()->Resume();
	EXPECT_EQ(Graph()->GetRoot()->FindChild("Leaf"), nullptr);
	Leaf();
	EXPECT_NE(Graph()->GetRoot()->FindChild("Leaf"), nullptr);
}

// Every scope counts the graph's open depth, recording or not: a start requested
// inside an open scope waits until the outermost one has closed.
TEST(CallGraph, RequestedStartWaitsForTheOpenScopesToClose)
{
	// Cleans up like CRecording but does not start the graph, because this test starts it by
	// request. As a local object it also runs when an ASSERT leaves the test early.
	struct CRecordingOff
	{
		~CRecordingOff()
		{
			Graph()->m_Flags = 0;
			Graph()->CreateRoot();
		}
	} RecordingOff;
	// The test relies on this: with another scope open outside, Branch below would not enter at
	// depth 0 and the requested start would stay pending.
	ASSERT_EQ(Graph()->m_Depth, 0);
	{
		MRTC_ProfileScope Outer("Outer");
		EXPECT_EQ(Graph()->m_Depth, 1);
		Graph()->RequestStart();
		Leaf();
		// Leaf was entered at depth 1, inside Outer, so the request is still waiting.
		EXPECT_FALSE(Graph()->IsRecording());
		EXPECT_EQ(Graph()->m_Depth, 1);
	}
	EXPECT_EQ(Graph()->m_Depth, 0);
	// Outer has closed, so Branch enters at depth 0. That entry carries out the start and is
	// itself the first call recorded.
	Branch();
	EXPECT_TRUE(Graph()->IsRecording());
	MRTC_CallGraphEntry* pRoot = Graph()->GetRoot();
	EXPECT_EQ(pRoot->FindChild("Outer"), nullptr);
	EXPECT_EQ(pRoot->FindChild("Leaf"), nullptr);
	MRTC_CallGraphEntry* pBranch = pRoot->FindChild("Branch");
	ASSERT_NE(pBranch, nullptr);
	EXPECT_EQ(pBranch->m_Calls, 1);
	ASSERT_NE(pBranch->FindChild("Leaf"), nullptr);
	EXPECT_EQ(pBranch->FindChild("Leaf")->m_Calls, 2);
	EXPECT_EQ(Graph()->m_Depth, 0);
}

TEST(CallGraph, StartRequestTakesEffectAtDepthZeroOnly)
{
	MRTC_CallGraph Private;
	Private.CreateRoot();
	Private.RequestStart();
	// Set by hand because no scope feeds this private graph; Push looks at the depth when a start
	// is pending.
	Private.m_Depth = 1;
	Private.Push("Ignored");
	EXPECT_FALSE(Private.IsRecording());
	Private.m_Depth = 0;
	Private.Push("First");
	EXPECT_TRUE(Private.IsRecording());
	EXPECT_STREQ(Private.GetCurrent()->m_Name, "First");
	Private.Pop();
	try
	{
		// The first Pop went back to the root, and \"Ignored\" was never pushed, so nothing is
		// left to leave.
		Private.Pop();
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Call graph stack underflow.");
	}
}

namespace
{
// Leaves a pattern in the stack below the caller, where the next call's frame goes.
[[gnu::noinline]] void ScribbleStack()
{
	// Volatile keeps the writes although nobody reads them, and noinline on the function gives the
	// array a frame of its own below the caller.
	volatile uint8 lBytes[8192];
	// The uint8 counter wraps at 256, so the pattern runs 0xA5, 0xA4, 0xA7 and so on, repeating
	// every 256 bytes.
	for (uint8 i = 0; auto& Byte : lBytes)
		Byte = uint8(0xA5 ^ i++);
}
} // namespace

// The scopes time themselves in the thread's own graph only: the calibrating start of
// any other graph measures no cost, whichever way its empty scopes went.
TEST(CallGraph, CalibratingStartOfAnotherGraphMeasuresNothing)
{
	// One untimed scope opens the inline path, so the next ones are entered inline.
	Leaf();
	ASSERT_FALSE(Graph()->IsRecording());
	for (int i = 0; i < 4; i++)
	{
		MRTC_CallGraph Private;
		// Start's frame then lies over the pattern, so a local it left unset would probably hold a
		// large odd value rather than a lucky 0.
		ScribbleStack();
		Private.Start();
		EXPECT_TRUE(Private.IsRecording());
		EXPECT_EQ(Private.m_Calibration, 0);
		// The empty scopes report to the thread's own graph, which is not recording, so they leave
		// no entry there either.
		EXPECT_EQ(Graph()->GetRoot()->FindChild("(empty)"), nullptr);
	}
}

TEST(CallGraph, LongNamesAreCutAndReportsFormat)
{
	MRTC_CallGraph Private;
	Private.CreateRoot();
	// Setting the flag directly skips the calibration in Start, so no \"(empty)\" entry joins the
	// tree and the line counts below stay exact.
	Private.m_Flags = MRTC_CallGraph::FLAGS_RECORDING;
	std::string Long(80, 'n');
	Private.Push(Long.c_str());
	EXPECT_EQ(strlen(Private.GetCurrent()->m_Name), 59u);
	// Push and Pop alone add neither time nor calls, so figures written by hand stay as they are
	// and the reports can be predicted.
	Private.GetCurrent()->m_TotalCycles = 1000;
	Private.GetCurrent()->m_Calls = 1;
	Private.Pop();
	Private.Push("Second");
	Private.Pop();
	// Gives the percentages something to divide by: 1000 of 4000 cycles is the 25.00 expected in
	// the log report.
	Private.GetRoot()->m_TotalCycles = 4000;

	std::vector<CStr> lTree;
	Private.GetTreeReport(lTree);
	ASSERT_EQ(lTree.size(), 3u);
	EXPECT_EQ(strncmp(lTree[0].Str(), "Root, ", 6), 0);
	// 65 characters are compared: 4 blanks of indent, the 59 kept letters, and the comma with its
	// blank.
	EXPECT_EQ(strncmp(lTree[1].Str(), ("    " + std::string(59, 'n') + ", ").c_str(), 65), 0);

	std::vector<CStr> lLog;
	Private.GetLogReport(lLog);
	ASSERT_GE(lLog.size(), 3u);
	EXPECT_EQ(std::string(lLog[0].Str()).substr(0, 15), "100.00  100.00 ");
	EXPECT_EQ(std::string(lLog[1].Str()).substr(0, 19), " 25.00       25.00 ");
	// The time not covered by the children shows as "Other".
	EXPECT_NE(std::string(lLog.back().Str()).find("Other"), std::string::npos);

	std::vector<CStr> lFlat;
	Private.GetFlatReport(lFlat);
	ASSERT_EQ(lFlat.size(), 3u);
	EXPECT_STREQ(lFlat[0].Str(), "#00 Root 4000 0");

	NTestSupport::CTempFolder Temp;
	const std::string Name = Temp / "tree.txt";
	EXPECT_TRUE(Private.WriteTreeReport(Name.c_str()));
	const std::string Report = NTestSupport::ReadFile(Name);
	// With no newline in the report, find gives npos and npos + 1 is 0, so Line is empty and the
	// size check fails cleanly.
	const std::string Line = Report.substr(0, Report.find('\n') + 1);
	ASSERT_GE(Line.size(), 2u);
	EXPECT_EQ(Line.substr(Line.size() - 2), "\r\n");
}

TEST(CallGraph, TreeReportGoesToAnyStreamOfTheFileLayer)
{
	MRTC_CallGraph Private;
	Private.CreateRoot();
	Private.m_Flags = MRTC_CallGraph::FLAGS_RECORDING;
	Private.Push("Outer");
	Private.Push("Inner");
	Private.Pop();
	Private.Pop();
	Private.Push("Second");
	Private.Pop();

	TList_Vector<uint8> lBytes;
	{
		// The file writes into lBytes, so it is closed and gone before the bytes are read.
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		Private.WriteTreeReport(File);
		File.Close();
	}
	std::string Text((const char*)lBytes.GetBasePtr(), size_t(lBytes.Len()));
	// One CR LF line per entry, depth-first, four blanks per level.
	std::vector<std::string> lLines;
	// Cuts the text at each CR LF. Text left over without an ending fails the assertion, so the
	// loop cannot run on from npos.
	for (size_t Pos = 0; Pos < Text.size();)
	{
		size_t End = Text.find("\r\n", Pos);
		ASSERT_NE(End, std::string::npos) << Text;
		lLines.push_back(Text.substr(Pos, End - Pos));
		Pos = End + 2;
	}
	const char* lExpected[] = {"Root, ", "    Outer, ", "        Inner, ", "    Second, "};
	ASSERT_EQ(lLines.size(), 4u) << Text;
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(lLines[i].compare(0, strlen(lExpected[i]), lExpected[i]), 0) << lLines[i];
		EXPECT_NE(lLines[i].find(" ("), std::string::npos) << lLines[i];
		EXPECT_NE(lLines[i].find(" - "), std::string::npos) << lLines[i];
	}
}

TEST(CallGraph, TreeReportToAFileThatCannotBeMadeAnswersFalse)
{
	MRTC_CallGraph Private;
	Private.CreateRoot();
	// The folder does not exist, so the open fails; the caller gets false and no exception.
	EXPECT_FALSE(Private.WriteTreeReport("/nonexistent_zdk_folder/report.txt"));
}

namespace
{
std::string g_CallGraphTrace;
void CallGraphTraceSink(const char* _pText)
{
	// The sink is a plain function pointer and can carry no state, so the text gathers in a global
	// that each test clears first.
	g_CallGraphTrace += _pText;
}

// Outer (1000 total, 100 overhead) with Inner (400 total, 40 overhead) under a root.
void BuildTimedTree(MRTC_CallGraph& _Graph)
{
	// The root must exist before the first Push. Recording is switched on by the flag alone, which
	// keeps calibration entries and real timings out of the tree.
	_Graph.CreateRoot();
	_Graph.m_Flags = MRTC_CallGraph::FLAGS_RECORDING;
	_Graph.Push("Outer");
	_Graph.GetCurrent()->m_TotalCycles = 1000;
	_Graph.GetCurrent()->m_OverheadCycles = 100;
	_Graph.GetCurrent()->m_Calls = 2;
	// Pushed while Outer is still current, which makes Inner its child. The two pops at the end
	// return to the root, ready for more pushes.
	_Graph.Push("Inner");
	_Graph.GetCurrent()->m_TotalCycles = 400;
	_Graph.GetCurrent()->m_OverheadCycles = 40;
	_Graph.GetCurrent()->m_Calls = 4;
	_Graph.Pop();
	_Graph.Pop();
}
} // namespace

TEST(CallGraph, AddedCyclesCountOneCallOnTheCurrentEntry)
{
	MRTC_CallGraph Private;
	Private.AddCycles(500); // no tree yet: nothing to add to
	EXPECT_EQ(Private.GetRoot(), nullptr);
	Private.CreateRoot();
	Private.m_Flags = MRTC_CallGraph::FLAGS_RECORDING;
	Private.Push("Work");
	Private.AddCycles(500);
	Private.AddCycles(250);
	EXPECT_EQ(Private.GetCurrent()->m_TotalCycles, 750);
	EXPECT_EQ(Private.GetCurrent()->m_Calls, 2);
	Private.Pop();
}

TEST(CallGraph, ResumeWithoutSuspendIsReported)
{
	MRTC_CallGraph Private;
	g_CallGraphTrace.clear();
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(CallGraphTraceSink);
	Private.Suspend();
	Private.Resume();
	const std::string Balanced = g_CallGraphTrace;
	Private.Resume();
	// The old sink goes back before the checks, so a failing one cannot leave the test's sink
	// installed. Balanced was copied earlier to separate the matched Resume from the extra one.
	MRTC_SetTraceSink(pfnOld);
	EXPECT_EQ(Balanced.find('!'), std::string::npos) << Balanced;
	EXPECT_NE(g_CallGraphTrace.find('!'), std::string::npos);
}

TEST(CallGraph, StopLimitEndsRecordingAtTheRootAndAddsOverheadsUpwards)
{
	for (bool bReport : {false, true})
	{
		NTestSupport::CLogCapture Log;
		MRTC_CallGraph Private;
		BuildTimedTree(Private);
		// While recording, the root holds minus its start stamp; adding the counter at the stop
		// turns that into the elapsed span.
		Private.GetRoot()->m_TotalCycles = -MRTC_ReadCycleCounter();
		Private.m_bReportWhenStopped = bReport;
		Private.m_StopLimit = 1.0; // long past
		// Leaving a level below the root does not stop anything.
		Private.Push("Outer");
		// Pushing known names finds the entries BuildTimedTree made, so their hand-written
		// overheads are still there when recording stops.
		Private.Push("Inner");
		Private.Pop();
		EXPECT_TRUE(Private.IsRecording());
		// This Pop arrives at the root, the one place where the passed limit is acted on.
		Private.Pop();
		EXPECT_FALSE(Private.IsRecording()) << bReport;
		const MRTC_CallGraphEntry* pOuter = Private.GetRoot()->FindChild("Outer");
		ASSERT_NE(pOuter, nullptr);
		// Outer's own 100 plus Inner's 40. The root had none of its own, so it receives the same
		// 140.
		EXPECT_EQ(pOuter->m_OverheadCycles, 140);
		EXPECT_EQ(Private.GetRoot()->m_OverheadCycles, 140);
		// The root's total is closed: a positive span, not minus a time stamp.
		EXPECT_GT(Private.GetRoot()->m_TotalCycles, 0);
		EXPECT_EQ(Log.HasPart("   Outer ("), bReport);
		EXPECT_EQ(Log.HasPart("   Inner ("), bReport);
		// Once stopped, scopes record nothing more.
		Private.Push("Late");
		EXPECT_EQ(Private.GetRoot()->FindChild("Late"), nullptr);
	}
}

TEST(CallGraph, NumberedReportCountsItsLinesAndTheTraceGetsTheLogReport)
{
	MRTC_CallGraph Private;
	BuildTimedTree(Private);
	Private.GetRoot()->m_TotalCycles = 2000;

	std::vector<CStr> lLines;
	Private.GetNumberedReport(lLines);
	// Root, Outer, Inner, then Outer's and the root's uncovered time.
	ASSERT_EQ(lLines.size(), 5u);
	// Times are net of overhead. Outer has 1000 - 100 = 900, or 45% of 2000. Inner has 360: 40% of
	// Outer and 18% of the root. Outer's uncovered 540 is 60% and 27%; the root's uncovered 1100
	// is 55%.
	const char* lPrefix[] = {"#00 100.00  100.00   Root (0, ", "#01  45.00       45.00   Outer (2, ",
		"#02  40.00           18.00   Inner (4, ", "#03  60.00     .         27.00   Other (",
		"#04  55.00     .     55.00   Other ("};
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(std::string(lLines[i].Str()).compare(0, strlen(lPrefix[i]), lPrefix[i]), 0) << lLines[i].Str();
	// The per-call figures: 900 cycles over 2 calls, 360 over 4.
	EXPECT_NE(std::string(lLines[1].Str()).find(" 900 (450) cyc)"), std::string::npos) << lLines[1].Str();
	EXPECT_NE(std::string(lLines[2].Str()).find(" 360 (90) cyc)"), std::string::npos) << lLines[2].Str();
	EXPECT_NE(std::string(lLines[3].Str()).find(", 540 cyc)"), std::string::npos) << lLines[3].Str();

	std::vector<CStr> lLog;
	Private.GetLogReport(lLog);
	g_CallGraphTrace.clear();
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(CallGraphTraceSink);
	Private.TraceReport(0);
	MRTC_SetTraceSink(pfnOld);
	std::string Expected;
	// The trace receives the same lines as GetLogReport, each closed by a newline; the log below
	// takes them without one.
	for (const CStr& Line : lLog)
		Expected += std::string(Line.Str()) + "\n";
	EXPECT_EQ(g_CallGraphTrace, Expected);

	NTestSupport::CLogCapture Log;
	Private.LogReport();
	ASSERT_EQ(Log.Lines().size(), lLog.size());
	for (size_t i = 0; i < lLog.size(); i++)
		EXPECT_EQ(Log.Lines()[i], lLog[i].Str());
}

TEST(CallGraph, DeepTreesIndentAtMost251BlanksAndCountTheirEntries)
{
	MRTC_CallGraph Private;
	EXPECT_EQ(Private.CountEntries(nullptr), 0);
	Private.CreateRoot();
	Private.m_Flags = MRTC_CallGraph::FLAGS_RECORDING;
	// Nothing is popped in between, so each entry becomes the child of the one before: a chain
	// with L0 at level 1 and L69 at level 70.
	for (int i = 0; i < 70; i++)
		Private.Push(CStr("L%d", i).Str());
	for (int i = 0; i < 70; i++)
		Private.Pop();
	std::vector<CStr> lTree;
	Private.GetTreeReport(lTree);
	// The root and 70 entries; in a chain the line index equals the level.
	ASSERT_EQ(lTree.size(), 71u);
	auto Indent = [](const CStr& _Line) { return std::string(_Line.Str()).find_first_not_of(' '); };
	EXPECT_EQ(Indent(lTree[62]), 248u); // level 62
	EXPECT_EQ(Indent(lTree[63]), 251u); // level 63 would be 252
	EXPECT_EQ(Indent(lTree[70]), 251u);
	// Each entry counts 1 and 1 more when it has children: 71 entries, 70 with children.
	EXPECT_EQ(Private.CountEntries(Private.GetRoot()), 141);
	// L0's first child is L1, so 69 entries are counted, 68 of them with children: 69 + 68 = 137.
	EXPECT_EQ(Private.CountEntries(Private.GetRoot()->FindChild("L0")->m_pFirstChild), 137); // L1 to L69
}
