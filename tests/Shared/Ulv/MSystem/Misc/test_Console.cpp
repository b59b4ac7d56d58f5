// The console: output ring, write callbacks, history in the environment, running lines,
// "Syntax: " hints, exception lines, "exec" and the simple command-line syntax.
#include "Misc/MConsole.h"
#include "MSystem.h"
#include "MSystem_Core.h" // the display-context container the interface returns
#include "Misc/MRegistry.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "ConsoleScope.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using NTestSupport::CSystemScope;
using NTestSupport::MessageOf;

namespace
{
using NTestSupport::CaptureConsoleLine;
using NTestSupport::CExceptionLogScope;
using NTestSupport::CConsoleScope;

// Commands for the tests: one that fails, one whose signature holds parentheses.
class CTestClient : public CConsoleClient
{
public:
	int m_LastValue = -1;
	void Register(CParser& _Parser) override
	{
		// The command's name and its parameter signature are one string; the syntax hint later
		// shows that string unchanged.
		_Parser.RegCommand("failcmd<i_expr>", &CTestClient::Fail, eCallType_Args, 0);
		_Parser.RegCommand("paren(<i_expr>)", &CTestClient::Keep, eCallType_Args, 0);
	}
	// Throwing from inside a command lets the tests follow an exception from a running script to
	// the console's hint and error lines.
	void Fail(const CScriptArgs&, NumStrValue&) { ThrowError("Fail", "Deliberate failure."); }
	void Keep(const CScriptArgs& _Args, NumStrValue&) { m_LastValue = _Args.GetInt(0); }
};

// The texts of the ring from the oldest line to the newest, following the links.
std::vector<std::string> RingTexts(CConsole& _Con)
{
	std::vector<std::string> lTexts;
	// The walk relies on the newest line having a null m_pNext; a ring that left its ends joined
	// would keep this loop running for ever.
	for (CConsoleString* p = _Con.GetOutputTail(); p; p = p->m_pNext)
		lTexts.push_back(p->m_Str.Str());
	return lTexts;
}
} // namespace

// ---------------------------------------------------------------------------------
// Output ring
// ---------------------------------------------------------------------------------
TEST(ConsoleOutput, RingOfFourKeepsTheNewestThreeLines)
{
	TPtr<CConsole> spCon = new CConsole;
	// One slot of the ring is given up, so a size of 4 holds three lines: writing D pushes out A,
	// and writing E pushes out B.
	spCon->Create(4, CStr("SYSTEM.CONSOLE"));
	EXPECT_EQ(spCon->GetOutputHead(), nullptr);
	EXPECT_EQ(spCon->GetOutputTail(), nullptr);

	for (const char* p : {"A", "B", "C", "D", "E"})
		spCon->Write(CStr(p));

	EXPECT_EQ(RingTexts(*spCon), (std::vector<std::string>{"C", "D", "E"}));
	EXPECT_EQ(spCon->GetNumLines(), 3);
	ASSERT_NE(spCon->GetOutputTail(), nullptr);
	EXPECT_STREQ(spCon->GetOutputTail()->m_Str.Str(), "C");
	// When B was overwritten, the link from C back to it had to be cut as well, or a walk towards
	// older lines would run into reused entries.
	EXPECT_EQ(spCon->GetOutputTail()->m_pPrev, nullptr);
	ASSERT_NE(spCon->GetOutputHead(), nullptr);
	EXPECT_STREQ(spCon->GetOutputHead()->m_Str.Str(), "E");
	EXPECT_EQ(spCon->GetOutputHead()->m_pNext, nullptr);
	// Walking back from the newest line reaches the oldest.
	EXPECT_STREQ(spCon->GetOutputHead()->m_pPrev->m_pPrev->m_Str.Str(), "C");
}

TEST(ConsoleOutput, ClearOutputBlanksTheTextButKeepsTheLineCount)
{
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(8, CStr("SYSTEM.CONSOLE"));
	spCon->Write(CStr("one"));
	spCon->Write(CStr("two"));
	spCon->ClearOutput();
	// Clearing empties the text and time of the entries but leaves them linked, so the head is
	// still there and the count is still 2.
	EXPECT_EQ(spCon->GetNumLines(), 2);
	ASSERT_NE(spCon->GetOutputHead(), nullptr);
	EXPECT_STREQ(spCon->GetOutputHead()->m_Str.Str(), "");
	EXPECT_EQ(spCon->GetOutputHead()->m_Time, 0.0);
}

TEST(ConsoleOutput, WriteBeforeCreateAndTinyRingsAreSafe)
{
	TPtr<CConsole> spCon = new CConsole;
	spCon->Write(CStr("dropped"));
	EXPECT_EQ(spCon->GetOutputHead(), nullptr);

	// With one slot given up, a ring of 1 would have no room at all, yet the newest line must
	// still be kept.
	spCon->Create(1, CStr("SYSTEM.CONSOLE"));
	spCon->Write(CStr("x"));
	spCon->Write(CStr("y"));
	EXPECT_EQ(RingTexts(*spCon), (std::vector<std::string>{"y"}));
}

namespace
{
// The context given to AddWriteCallback: the console to write back to and a count of the calls. It
// is handed over as a plain pointer, so it has to live as long as the callback can be called.
struct CReentry
{
	CConsole* m_pCon;
	int m_nCalls;
};
void WriteAgain(const CStr& _Line, void* _pContext)
{
	CReentry* p = static_cast<CReentry*>(_pContext);
	p->m_nCalls++;
	// This write happens while the console is still calling its callbacks. If it called them
	// again, each line would produce another with one more "inner:" in front, without end.
	p->m_pCon->Write(CStr("inner:") + _Line);
}
} // namespace

TEST(ConsoleOutput, CallbackThatWritesDoesNotRecurse)
{
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	CReentry Reentry{spCon, 0};
	spCon->AddWriteCallback(WriteAgain, &Reentry);
	spCon->Write(CStr("outer"));
	EXPECT_EQ(Reentry.m_nCalls, 1);
	// The inner line is still stored, after the outer one; just the callback is held back for it.
	EXPECT_EQ(RingTexts(*spCon), (std::vector<std::string>{"outer", "inner:outer"}));

	// A removed callback frees its entry, which the next addition reuses.
	spCon->RemoveWriteCallback(WriteAgain, nullptr);
	// The callback was added with &Reentry but removed with a null context, so the function alone
	// was enough to find the entry.
	spCon->Write(CStr("quiet"));
	EXPECT_EQ(Reentry.m_nCalls, 1);
	std::vector<std::string> lLines;
	spCon->AddWriteCallback(CaptureConsoleLine, &lLines);
	// The list still has one entry, which shows that the freed slot was taken and nothing was
	// appended.
	EXPECT_EQ(spCon->m_lWriteCallbacks.Len(), 1);
	spCon->Write(CStr("seen"));
	EXPECT_EQ(lLines, (std::vector<std::string>{"seen"}));
}

TEST(ConsoleOutput, BusyModePumpsTheSystemOnEveryWrite)
{
	CSystemScope System;
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	spCon->Write(CStr("idle"));
	// Outside busy mode a write leaves the system alone; once the mode is on, the two writes below
	// count one call each.
	EXPECT_EQ(System.m_pSystem->m_nBusy, 0);
	spCon->EnableBusy(true);
	spCon->Write(CStr("a"));
	spCon->Write(CStr("b"));
	EXPECT_EQ(System.m_pSystem->m_nBusy, 2);
}

TEST(ConsoleOutput, WriteExceptionsCopiesPendingEntries)
{
	CExceptionLogScope Log;
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	// The exception is never thrown. Constructing it is enough to put an entry in the log that the
	// scope above has set up.
	CCException Error(nullptr, "Func", "Here", "Something broke.");
	spCon->WriteExceptions();
	ASSERT_EQ(spCon->GetNumLines(), 1);
	// The string literal is split after \xA7 because a hex escape takes in all the hex digits that
	// follow, and the c, f and zeros would become part of it. The null object leaves the part
	// before "::Func" empty.
	EXPECT_STREQ(spCon->GetOutputHead()->m_Str.Str(), "\xA7" "cf00ERROR: Something broke.   (::Func, Here)");
	// The entry has been written once already, so a second call finds nothing pending and the
	// count stays at 1.
	spCon->WriteExceptions();
	EXPECT_EQ(spCon->GetNumLines(), 1);
}

// ---------------------------------------------------------------------------------
// History
// ---------------------------------------------------------------------------------
TEST(ConsoleHistory, SameLineMovesToFrontAndCapacityIs32)
{
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	spCon->AddToHistory(CStr("a"));
	spCon->AddToHistory(CStr("b"));
	spCon->AddToHistory(CStr("a"));
	// Adding "a" again moves the old entry to the front, so there are two entries and not three.
	ASSERT_EQ(spCon->m_lHistory.Len(), 2);
	EXPECT_STREQ(spCon->m_lHistory[0].Str(), "a");
	EXPECT_STREQ(spCon->m_lHistory[1].Str(), "b");

	spCon->ClearHistory();
	for (int i = 0; i < 33; i++)
		spCon->AddToHistory(CStr("line %d", i));
	ASSERT_EQ(spCon->m_lHistory.Len(), 32);
	EXPECT_STREQ(spCon->m_lHistory[0].Str(), "line 32");
	EXPECT_STREQ(spCon->m_lHistory[31].Str(), "line 1");
}

TEST(ConsoleHistory, SavedAsTenKeysAndRestoredAtTheNextStart)
{
	CSystemScope System;
	CRegistry* pEnv = System.m_pSystem->m_spEnv;
	{
		// The inner scope matters: the history is saved by the destructor, so the console must be
		// gone before the keys are read.
		TPtr<CConsole> spCon = new CConsole;
		spCon->Create(16, CStr("SYSTEM.CONSOLE"));
		for (int i = 0; i < 12; i++)
			spCon->AddToHistory(CStr("cmd %d", i));
	}
	// Ten of the twelve lines are saved, newest first: key 0 holds "cmd 11" and key 9 holds "cmd
	// 2".
	for (int i = 0; i < 10; i++)
		EXPECT_STREQ(pEnv->GetValue(CStr("CON_HISTORY%d", i).Str(), CStr()).Str(), CStr("cmd %d", 11 - i).Str()) << i;
	EXPECT_EQ(pEnv->Find("CON_HISTORY10"), nullptr);

	// A later run that saves three lines leaves the older keys 3 to 9 in place.
	{
		TPtr<CConsole> spCon = new CConsole;
		spCon->Create(16, CStr("SYSTEM.CONSOLE"));
		// Create has read the ten keys back in the same order, so the newest line is in front
		// again.
		ASSERT_EQ(spCon->m_lHistory.Len(), 10);
		EXPECT_STREQ(spCon->m_lHistory[0].Str(), "cmd 11");
		spCon->ClearHistory();
		for (const char* p : {"x", "y", "z"})
			spCon->AddToHistory(CStr(p));
	}
	EXPECT_STREQ(pEnv->GetValue("CON_HISTORY0", CStr()).Str(), "z");
	EXPECT_STREQ(pEnv->GetValue("CON_HISTORY2", CStr()).Str(), "x");
	// Key 3 still holds 11 - 3 = 8 from the first run, since the second run wrote keys 0 to 2.
	EXPECT_STREQ(pEnv->GetValue("CON_HISTORY3", CStr()).Str(), "cmd 8");
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	// The next start therefore sees a mixture: z, y and x, followed by the seven older lines from
	// "cmd 8" to "cmd 2".
	EXPECT_EQ(spCon->m_lHistory.Len(), 10);
}

TEST(ConsoleHistory, SavedWindowStartsAtTheBrowsePosition)
{
	CSystemScope System;
	CRegistry* pEnv = System.m_pSystem->m_spEnv;
	{
		TPtr<CConsole> spCon = new CConsole;
		spCon->Create(16, CStr("SYSTEM.CONSOLE"));
		for (const char* p : {"a", "b", "c"})
			spCon->AddToHistory(CStr(p)); // history: c, b, a
		// Saving begins at this index and wraps round the list: of c, b, a it takes index 2, then
		// 0, then 1, which gives a, c, b.
		spCon->m_iHistory = 2;
	}
	EXPECT_STREQ(pEnv->GetValue("CON_HISTORY0", CStr()).Str(), "a");
	EXPECT_STREQ(pEnv->GetValue("CON_HISTORY1", CStr()).Str(), "c");
	EXPECT_STREQ(pEnv->GetValue("CON_HISTORY2", CStr()).Str(), "b");
}

TEST(ConsoleHistory, GapEndsTheRestoredListAndEnableFlagIsRead)
{
	CSystemScope System;
	CRegistry* pEnv = System.m_pSystem->m_spEnv;
	pEnv->SetKey("CON_HISTORY0", "first");
	pEnv->SetKey("CON_HISTORY1", "second");
	// Key 2 is left out on purpose. Reading stops at the first missing key, so this one is never
	// reached.
	pEnv->SetKey("CON_HISTORY3", "after the gap");
	pEnv->SetKeyi("CON_ENABLE", 1);
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	ASSERT_EQ(spCon->m_lHistory.Len(), 2);
	EXPECT_STREQ(spCon->m_lHistory[1].Str(), "second");
	EXPECT_TRUE(spCon->IsEnabled());
	EXPECT_EQ(spCon->GetMode(), int(CConsole::MODE_BINDING));
}

TEST(ConsoleHistory, WithoutSystemDefaultsAreTaken)
{
	// The test depends on no system object being left registered by an earlier test, so it stops
	// at once if there is one.
	ASSERT_EQ(MSystem_GetSystem(), nullptr);
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	EXPECT_FALSE(spCon->IsEnabled());
	EXPECT_EQ(spCon->m_lHistory.Len(), 0);
	spCon->AddToHistory(CStr("kept nowhere"));
	spCon = nullptr; // the destructor finds no system and stores nothing
}

// ---------------------------------------------------------------------------------
// Clients
// ---------------------------------------------------------------------------------
TEST(ConsoleClient, AddToConsoleNeedsARegisteredConsole)
{
	TPtr<CTestClient> spClient = new CTestClient;
	EXPECT_EQ(MessageOf([&] { spClient->AddToConsole(); }), "No console available.");
	EXPECT_EQ(MessageOf([&] { spClient->RemoveFromConsole(); }), "No console available.");

	// The console is looked up when AddToConsole is called, not when the client is created, so the
	// same client that failed above works from here on.
	CConsoleScope Con;
	spClient->AddToConsole();
	EXPECT_NE(Con->GetCommandSyntax(CStr("failcmd")).Len(), 0);
	spClient->RemoveFromConsole();
	EXPECT_EQ(Con->GetCommandSyntax(CStr("failcmd")).Len(), 0);
	EXPECT_EQ(Con->m_lpClients.Len(), 1); // the console itself
}

// ---------------------------------------------------------------------------------
// Running lines
// ---------------------------------------------------------------------------------
TEST(ConsoleExecute, RunsScriptLinesAndCommandLineForms)
{
	CConsoleScope Con;
	Con->ExecuteString(CStr(R"(echo("hello"))"));
	Con->ExecuteString(CStr("echo two words"));
	// Quotes and a backslash in the command-line form have to come out of echo as they were typed.
	Con->ExecuteString(CStr(R"(echo say "hi" \o/)"));
	Con->ExecuteString(CStr("cls"));
	// The failed first compile of a command-line form is also reported as an error
	// line; only the other lines are compared.
	std::vector<std::string> lLines;
	// rfind with position 0 looks for the text at the very start of the line, so this is a test
	// for a prefix.
	for (auto& Line : Con.m_lLines)
		if (Line.rfind("\xA7" "cf00ERROR: ", 0) != 0)
			lLines.push_back(Line);
	EXPECT_EQ(lLines,
		(std::vector<std::string>{"hello", "two words", R"(say "hi" \o/)", "'cls()' is broken."}));
}

TEST(ConsoleExecute, EmptyLineWritesNothing)
{
	CExceptionLogScope Log;
	CConsoleScope Con;
	Con->ExecuteString(CStr());
	EXPECT_TRUE(Con.m_lLines.empty());
}

TEST(ConsoleExecute, FailedCommandWritesSyntaxHintAndErrorLines)
{
	CExceptionLogScope Log;
	CConsoleScope Con;
	TPtr<CTestClient> spClient = new CTestClient;
	Con->AddSubSystem(spClient);

	Con->ExecuteString(CStr("failcmd 3"));
	ASSERT_GE(Con.m_lLines.size(), 2u);
	// The hint comes before the error line and shows the signature as it was registered, after the
	// formatting codes.
	EXPECT_EQ(Con.m_lLines[0], "Syntax: \xA7" "ceb8\xA7x200failcmd<i_expr>");
	EXPECT_EQ(Con.m_lLines[1].rfind("\xA7" "cf00ERROR: Deliberate failure.", 0), 0u) << Con.m_lLines[1];
	// The client is declared after Con, so its reference is released first. Taking it out here
	// keeps it from going while the console still lists it.
	Con->RemoveSubSystem(spClient);
}

TEST(ConsoleExecute, CompileErrorsReachTheConsoleAsErrorLines)
{
	CExceptionLogScope Log;
	CConsoleScope Con;
	Con->ExecuteString(CStr("nosuchcommand(1)"));
	ASSERT_FALSE(Con.m_lLines.empty());
	// No "Syntax: " line may appear either, as there is no known command to give a hint for.
	for (auto& Line : Con.m_lLines)
		EXPECT_EQ(Line.rfind("\xA7" "cf00ERROR: ", 0), 0u) << Line;
	// With these flags a script that does not compile gives a null pointer and no exception.
	EXPECT_EQ(Con->CompileScript(CStr("nosuchcommand(1)"), true, true).Get(), nullptr);
}

TEST(ConsoleExecute, ArrayFlagsCommandSetsTheGlobalFlags)
{
	CConsoleScope Con;
	// The flags are global to the process, so the old value is kept and put back at the end for
	// the tests that follow.
	int Old = CListVectorCore::GetGlobalFlags();
	Con->ExecuteString(CStr("mcc_gaf 2"));
	EXPECT_EQ(CListVectorCore::GetGlobalFlags(), 2);
	Con->ExecuteString(CStr("mcc_gaf(0)"));
	EXPECT_EQ(CListVectorCore::GetGlobalFlags(), 0);
	CListVectorCore::SetGlobalFlags(Old);
}

TEST(ConsoleExecute, HistoryAndCommandListings)
{
	CConsoleScope Con;
	Con->AddToHistory(CStr("older"));
	Con->AddToHistory(CStr("newer"));
	Con->ExecuteString(CStr("history"));
	// The listing runs from the newest line to the oldest. The "history" line itself is missing,
	// because ExecuteString does not add what it runs to the history.
	EXPECT_EQ(Con.m_lLines, (std::vector<std::string>{"newer", "older"}));
	Con.m_lLines.clear();
	Con->ExecuteString(CStr("commands"));
	EXPECT_TRUE(Con.Has("bind,\xA7" "ceb8\xA7x200" "bind<str_expr>,<str_expr>"));
}

// ---------------------------------------------------------------------------------
// exec
// ---------------------------------------------------------------------------------
TEST(ConsoleExec, MissingFileWritesInvalidFilename)
{
	CConsoleScope Con;
	NTestSupport::CTempFolder Temp;
	std::string Name = Temp.File("missing.txt");
	Con->ExecuteString(CStr("exec ") + CStr(Name.c_str()));
	// The comparison covers all the output, so no "Executing" line may be written for a file that
	// cannot be found.
	EXPECT_EQ(Con.m_lLines, (std::vector<std::string>{"(CConsole::Parser_ExecuteScriptFile) Invalid filename: " + Name}));
}

TEST(ConsoleExec, RunsTheFileAsAScriptWithItsOwnFunctions)
{
	CConsoleScope Con;
	NTestSupport::CTempFolder Temp;
	std::string Name = Temp.File("run.txt");
	NTestSupport::WriteFile(Name, R"(void hello(){ echo("from function"); }
void main(){ hello(); echo("from main"); }
)");
	Con->ExecuteScriptFile(CStr(Name.c_str()));
	// The file name is announced before the script starts. Execution enters at main, which can
	// call the other functions in the same file.
	EXPECT_EQ(Con.m_lLines, (std::vector<std::string>{"Executing " + Name, "from function", "from main"}));
}

TEST(ConsoleExec, AFileThatExecsItselfEndsWithAnErrorInsteadOfTheStack)
{
	CConsoleScope Con;
	NTestSupport::CTempFolder Temp;
	std::string Name = Temp.File("self.txt");
	// The file's own full path is built into the script, so each run of main starts another one
	// inside itself.
	NTestSupport::WriteFile(Name, R"(void main(){ echo("in"); exec(")" + Name + R"("); })");
	// The refusal at the deepest level is an exception that passes through all the outer runs and
	// leaves the first call.
	EXPECT_EQ(MessageOf([&] { Con->ExecuteScriptFile(CStr(Name.c_str())); }), "Script files nested too deep.");
	// Each level wrote its line before running the next; the deepest one was refused.
	EXPECT_EQ(std::count(Con.m_lLines.begin(), Con.m_lLines.end(), "in"), CConsole::MAX_EXEC_DEPTH);
	// The depth unwound: a file that runs normally afterwards still runs.
	std::string Plain = Temp.File("plain.txt");
	NTestSupport::WriteFile(Plain, R"(void main(){ echo("plain"); })");
	Con->ExecuteScriptFile(CStr(Plain.c_str()));
	EXPECT_TRUE(Con.Has("plain"));
}

TEST(ConsoleExec, RelativeNamesAreTakenFromTheExecutableFolder)
{
	CSystemScope System;
	NTestSupport::CTempFolder Temp;
	// The slash at the end is needed: the relative name is appended directly, as the "Executing"
	// line below shows.
	System.m_pSystem->m_ExePath = CStr((Temp.m_Path + "/").c_str());
	NTestSupport::WriteFile(Temp.File("rel.txt"), R"(void main(){ echo("relative"); })");
	CConsoleScope Con;
	Con->ExecuteString(CStr("exec rel.txt"));
	EXPECT_TRUE(Con.Has("relative"));
	EXPECT_TRUE(Con.Has("Executing " + Temp.m_Path + "/rel.txt"));
}

// ---------------------------------------------------------------------------------
// Simple syntax and command signatures
// ---------------------------------------------------------------------------------
TEST(ConsoleSyntax, ResolveSimpleSyntaxCases)
{
	CConsoleScope Con;
	TPtr<CTestClient> spClient = new CTestClient;
	Con->AddSubSystem(spClient);
	// A string parameter takes the text up to the next comma, spaces included, so "a b c" is one
	// argument and the second one of bind is filled with "". Surplus arguments are dropped:
	// bindscan takes a number and one string, so "y" is lost. Outer spaces are trimmed, and quotes
	// and backslashes are escaped. Lines come back unchanged if they have no arguments, have just
	// a number to pass, name an unknown command, or name one with parentheses in its signature.
	struct
	{
		const char* m_pLine;
		const char* m_pExpected;
	} lCases[] = {
		{"bind a b c", R"(bind "a b c","")"},
		{"showbindscan 12", "showbindscan 12"},
		{"bindscan 12 x,y", R"(bindscan 12,"x")"},
		{"bindscan2 7 down,up", R"(bindscan2 7,"down","up")"},
		{"  echo   padded  ", R"(echo "padded")"},
		{"echo", "echo"},
		{"paren 3", "paren 3"},
		{"unknown word", "unknown word"},
		{R"(echo say "hi" \x)", R"(echo "say \"hi\" \\x")"},
		{"bin a", "bin a"},
	};
	for (auto& Case : lCases)
		EXPECT_STREQ(Con->ResolveSimpleSyntax(CStr(Case.m_pLine)).Str(), Case.m_pExpected) << Case.m_pLine;
	Con->RemoveSubSystem(spClient);
}

TEST(ConsoleSyntax, GetCommandSyntaxNeedsTheExactName)
{
	CConsoleScope Con;
	EXPECT_STREQ(Con->GetCommandSyntax(CStr("bind")).Str(), "<str_expr>,<str_expr>");
	EXPECT_STREQ(Con->GetCommandSyntax(CStr("bindscan2")).Str(), "<i_expr>,<str_expr>,<str_expr>");
	// An empty result does not say whether the command exists: cls does and bin does not. A prefix
	// or a different case is no match.
	EXPECT_STREQ(Con->GetCommandSyntax(CStr("cls")).Str(), "");
	EXPECT_STREQ(Con->GetCommandSyntax(CStr("bin")).Str(), "");
	EXPECT_STREQ(Con->GetCommandSyntax(CStr("BIND")).Str(), "");
	EXPECT_STREQ(Con->GetCommandSyntax(CStr("if")).Str(), ""); // its signature has parentheses
}
