// The console's line editor and keys: editing, RETURN and the history, UP/DOWN
// browsing, TAB and backward completion, PAGEUP/PAGEDOWN scrolling, binding mode and
// the mode toggle.
#include "Misc/MConsole.h"
#include "MSystem.h"

#include "ConsoleScope.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr uint32 K_ESC = 0x01;
constexpr uint32 K_BACKSPACE = 0x0E;
constexpr uint32 K_TAB = 0x0F;
constexpr uint32 K_RETURN = 0x1C;
constexpr uint32 K_TOGGLE = 0x29;
constexpr uint32 K_HOME = 0x147;
constexpr uint32 K_UP = 0x148;
constexpr uint32 K_PAGEUP = 0x149;
constexpr uint32 K_LEFT = 0x14B;
constexpr uint32 K_RIGHT = 0x14D;
constexpr uint32 K_END = 0x14F;
constexpr uint32 K_DOWN = 0x150;
constexpr uint32 K_PAGEDOWN = 0x151;
constexpr uint32 K_DEL = 0x153;
constexpr uint32 K_BACKCOMPLETE = 0x10F;
constexpr uint32 K_A = 0x1E;

CScanKey Key(uint32 _ScanKey, wchar _Char = 0)
{
	CScanKey k;
	k.m_ScanKey32 = _ScanKey;
	k.m_Char = _Char;
	return k;
}

// Key events of a compact script: plain characters are typed (code of A), and
// <L> <R> <H> <E> <B> <D> <U> <N> <T> <P> stand for LEFT, RIGHT, HOME, END,
// BACKSPACE, DEL, UP, DOWN (next), TAB and backward completion (previous).
std::vector<CScanKey> Keys(const std::string& _Script)
{
	std::vector<CScanKey> lKeys;
	for (size_t i = 0; i < _Script.size(); i++)
	{
		if (_Script[i] == '<' && i + 2 < _Script.size() && _Script[i + 2] == '>')
		{
			uint32 Code = 0;
			switch (_Script[i + 1])
			{
			case 'L': Code = K_LEFT; break;
			case 'R': Code = K_RIGHT; break;
			case 'H': Code = K_HOME; break;
			case 'E': Code = K_END; break;
			case 'B': Code = K_BACKSPACE; break;
			case 'D': Code = K_DEL; break;
			case 'U': Code = K_UP; break;
			case 'N': Code = K_DOWN; break;
			case 'T': Code = K_TAB; break;
			case 'P': Code = K_BACKCOMPLETE; break;
			}
			lKeys.push_back(Key(Code));
			i += 2;
		}
		else
			lKeys.push_back(Key(K_A, wchar(_Script[i])));
	}
	return lKeys;
}

// Records the lines that reach it; its other commands share beginnings so that
// completion has something to complete.
class CEditClient : public CConsoleClient
{
public:
	std::vector<std::string> m_lNotes;

	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("note<str_expr>", &CEditClient::Note, eCallType_Args, 0);
		_Parser.RegCommand("zqalpha", &CEditClient::Nop, eCallType_Args, 0);
		_Parser.RegCommand("zqalphabet", &CEditClient::Nop, eCallType_Args, 0);
		_Parser.RegCommand("zqalps<i_expr>", &CEditClient::Nop, eCallType_Args, 0);
		_Parser.RegCommand("zqbeta", &CEditClient::Nop, eCallType_Args, 0);
	}
	void Note(const CScriptArgs& _Args, NumStrValue&) { m_lNotes.push_back(_Args.GetStr(0).Str()); }
	void Nop(const CScriptArgs&, NumStrValue&) {}
};

// A console registered as "SYSTEM.CONSOLE" (completion lists go through
// ConsoleWrite) with the test client and its written lines captured.
class ConsoleEdit : public ::testing::Test
{
protected:
	NTestSupport::CConsoleScope m_Con;
	TPtr<CConsole> m_spCon = m_Con.m_spCon;
	TPtr<CEditClient> m_spClient;
	std::vector<std::string>& m_lLines = m_Con.m_lLines;

	void SetUp() override
	{
		m_spClient = new CEditClient;
		m_spCon->AddSubSystem(m_spClient);
		m_spCon->SetMode(CConsole::MODE_CONSOLE);
	}
	void TearDown() override
	{
		m_spCon->RemoveSubSystem(m_spClient);
	}

	void Press(const std::string& _Script)
	{
		for (const CScanKey& k : Keys(_Script))
			m_spCon->ProcessKey(k);
	}
	std::string Line() { return m_spCon->GetCommandLineEdit().GetStr().Str(); }
	// Command-list entries whose name begins with _pPrefix, in list order.
	std::vector<std::string> EntriesStartingWith(const char* _pPrefix)
	{
		std::vector<std::string> lEntries;
		const TList_Vector<CStr>& lCommands = m_spCon->GetCommandList();
		for (int i = 0; i < lCommands.Len(); i++)
			if (std::string(lCommands[i].Str()).rfind(_pPrefix, 0) == 0)
				lEntries.push_back(lCommands[i].Str());
		return lEntries;
	}
	static std::string NameOf(const std::string& _Entry) { return _Entry.substr(0, _Entry.find(',')); }
};
} // namespace

// ---------------------------------------------------------------------------------
// CStrEdit
// ---------------------------------------------------------------------------------
TEST(StrEdit, KeySequencesGiveLineAndCursor)
{
	struct
	{
		const char* m_pKeys;
		const char* m_pText;
		int m_Cursor;
	} lCases[] = {
		{"abc", "abc", 3},
		{"ac<L>b", "abc", 2},           // typing in the middle inserts there
		{"<B>", "", 0},                 // BACKSPACE on an empty line
		{"ab<H><B>", "ab", 0},          // BACKSPACE at position 0
		{"abc<L><B>", "ac", 1},
		{"ab<D>", "ab", 2},             // DEL at the end
		{"abc<H><D>", "bc", 0},         // DEL keeps the cursor
		{"ab<L><L><L><L>", "ab", 0},    // LEFT stops at 0
		{"ab<R>", "ab", 2},             // RIGHT stops at the end
		{"ab<H><R><R><R>", "ab", 2},
		{"abc<H><E>", "abc", 3},
		{"abc<H>x", "xabc", 1},
		{" ~", " ~", 2},                // both ends of the printable range
	};
	for (const auto& Case : lCases)
	{
		CStrEdit Edit;
		for (const CScanKey& k : Keys(Case.m_pKeys))
			Edit.ProcessKey(k);
		EXPECT_STREQ(Edit.GetStr().Str(), Case.m_pText) << Case.m_pKeys;
		EXPECT_EQ(Edit.GetCursorPos(), Case.m_Cursor) << Case.m_pKeys;
	}
}

TEST(StrEdit, ReportsWhichKeysItUses)
{
	CStrEdit Edit;
	for (uint32 Code : {K_BACKSPACE, K_LEFT, K_RIGHT, K_HOME, K_END, K_DEL})
		EXPECT_TRUE(Edit.ProcessKey(Key(Code))) << Code; // used even when nothing moves

	Edit.SetStr(CStr("ab"));
	// Released, shifted and non-printable events are not edits.
	EXPECT_FALSE(Edit.ProcessKey(Key(K_BACKSPACE | SCANKEY_UP)));
	EXPECT_FALSE(Edit.ProcessKey(Key(K_LEFT | SCANKEY_SHIFT)));
	EXPECT_FALSE(Edit.ProcessKey(Key(K_TOGGLE, wchar(0xA7))));
	EXPECT_FALSE(Edit.ProcessKey(Key(K_A, wchar(127))));
	EXPECT_FALSE(Edit.ProcessKey(Key(K_A, wchar(31))));
	EXPECT_FALSE(Edit.ProcessKey(Key(K_RETURN)));
	EXPECT_STREQ(Edit.GetStr().Str(), "ab");
	EXPECT_EQ(Edit.GetCursorPos(), 2);
}

TEST(StrEdit, SetStrPutsCursorAtEndAndClearEmpties)
{
	CStrEdit Edit;
	Edit.SetStr(CStr("hello"));
	EXPECT_EQ(Edit.GetCursorPos(), 5);
	Edit.ProcessKey(Key(K_A, '!'));
	EXPECT_STREQ(Edit.GetStr().Str(), "hello!");
	Edit.Clear();
	EXPECT_STREQ(Edit.GetStr().Str(), "");
	EXPECT_EQ(Edit.GetCursorPos(), 0);
}

TEST(StrEdit, EditingDoesNotChangeTheGivenString)
{
	CStr Source("abc");
	CStrEdit Edit;
	Edit.SetStr(Source);
	Edit.ProcessKey(Key(K_BACKSPACE));
	Edit.ProcessKey(Key(K_A, 'x'));
	EXPECT_STREQ(Source.Str(), "abc");
	EXPECT_STREQ(Edit.GetStr().Str(), "abx");
}

// ---------------------------------------------------------------------------------
// Console mode: editing, ESC, RETURN and the history
// ---------------------------------------------------------------------------------
TEST_F(ConsoleEdit, TypedKeysEditTheCommandLineAndEscEmptiesIt)
{
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_A, 'h')));
	Press("i<L>x");
	EXPECT_EQ(Line(), "hxi");
	EXPECT_EQ(m_spCon->GetCommandLineEdit().GetCursorPos(), 2);
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_ESC)));
	EXPECT_EQ(Line(), "");
	EXPECT_FALSE(m_spCon->ProcessKey(Key(0x3B))); // F1: not a console key
}

TEST_F(ConsoleEdit, ReturnRunsTheLineAndAddsItToTheHistory)
{
	Press("note hello");
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_RETURN)));
	EXPECT_EQ(m_spClient->m_lNotes, (std::vector<std::string>{"hello"}));
	EXPECT_EQ(Line(), "");
	EXPECT_EQ(m_spCon->GetCommandLineEdit().GetCursorPos(), 0);
	ASSERT_EQ(m_spCon->m_lHistory.Len(), 1);
	EXPECT_STREQ(m_spCon->m_lHistory[0].Str(), "note hello");

	Press(R"(note("again"))");
	m_spCon->ProcessKey(Key(K_RETURN));
	EXPECT_EQ(m_spClient->m_lNotes, (std::vector<std::string>{"hello", "again"}));
	ASSERT_EQ(m_spCon->m_lHistory.Len(), 2);
	EXPECT_STREQ(m_spCon->m_lHistory[0].Str(), R"(note("again"))");
	EXPECT_EQ(m_spCon->m_iHistory, 0);
}

TEST_F(ConsoleEdit, ReturnOnEmptyLineAddsOneEmptyEntryAndRunsNothing)
{
	m_lLines.clear();
	m_spCon->ProcessKey(Key(K_RETURN));
	m_spCon->ProcessKey(Key(K_RETURN));
	ASSERT_EQ(m_spCon->m_lHistory.Len(), 1);
	EXPECT_STREQ(m_spCon->m_lHistory[0].Str(), "");
	EXPECT_TRUE(m_lLines.empty());
}

TEST_F(ConsoleEdit, UpAndDownBrowseTheHistoryWithWrap)
{
	// History, newest first: three, two, one.
	for (const char* p : {"one", "two", "three"})
		m_spCon->AddToHistory(CStr(p));

	struct
	{
		const char* m_pKeys;
		const char* m_pLine;
		int m_Position;
	} lCases[] = {
		{"<U>", "three", 1},
		{"<U><U>", "two", 2},
		{"<U><U><U>", "one", 0},        // the oldest entry; the position wraps to 0
		{"<U><U><U><U>", "three", 1},
		{"<N>", "one", 2},              // DOWN from 0 wraps to the oldest entry
		{"<N><N>", "two", 1},
		{"<U><N>", "three", 0},         // after UP, DOWN shows the same entry again
		{"<U><U><N>", "two", 1},
		{"<U><U><N><U>", "two", 2},
	};
	for (const auto& Case : lCases)
	{
		m_spCon->m_iHistory = 0;
		m_spCon->GetCommandLineEdit().Clear();
		Press(Case.m_pKeys);
		EXPECT_EQ(Line(), Case.m_pLine) << Case.m_pKeys;
		EXPECT_EQ(m_spCon->m_iHistory, Case.m_Position) << Case.m_pKeys;
		EXPECT_EQ(m_spCon->GetCommandLineEdit().GetCursorPos(), int(strlen(Case.m_pLine))) << Case.m_pKeys;
	}
}

TEST_F(ConsoleEdit, BrowsingAnEmptyHistoryKeepsTheLine)
{
	Press("abc");
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_UP)));
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_DOWN)));
	EXPECT_EQ(Line(), "abc");
	EXPECT_EQ(m_spCon->m_iHistory, 0);
}

TEST_F(ConsoleEdit, BrowsingCopesWithAPositionBeyondTheHistory)
{
	m_spCon->AddToHistory(CStr("one"));
	m_spCon->AddToHistory(CStr("two"));
	m_spCon->m_iHistory = 7; // left over from a longer list
	Press("<U>");
	EXPECT_EQ(Line(), "one");
	m_spCon->m_iHistory = -3;
	Press("<N>");
	EXPECT_EQ(Line(), "two");
}

// ---------------------------------------------------------------------------------
// Completion
// ---------------------------------------------------------------------------------
TEST_F(ConsoleEdit, TabWithoutMatchChangesNothing)
{
	Press("zqx");
	m_lLines.clear();
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_TAB)));
	EXPECT_EQ(Line(), "zqx");
	EXPECT_TRUE(m_lLines.empty());
}

TEST_F(ConsoleEdit, TabWithOneMatchCompletesWithABlank)
{
	Press("zqb");
	m_lLines.clear();
	Press("<T>");
	EXPECT_EQ(Line(), "zqbeta ");
	EXPECT_EQ(m_spCon->GetCommandLineEdit().GetCursorPos(), 7);
	EXPECT_TRUE(m_lLines.empty());

	Press("<T>"); // the trimmed line matches the same single command
	EXPECT_EQ(Line(), "zqbeta ");
	EXPECT_TRUE(m_lLines.empty());
}

TEST_F(ConsoleEdit, TabWithSeveralMatchesListsThemAndExtendsToTheCommonBeginning)
{
	std::vector<std::string> lExpected = EntriesStartingWith("zqal");
	ASSERT_EQ(lExpected.size(), 3u);

	Press(" zq<T>"); // leading blanks are trimmed from the prefix
	EXPECT_EQ(Line(), " zq"); // zqalpha... and zqbeta share only "zq": no longer than the prefix
	EXPECT_EQ(m_lLines.size(), 4u);

	m_spCon->GetCommandLineEdit().Clear();
	m_lLines.clear();
	Press("zqa<T>");
	EXPECT_EQ(m_lLines, lExpected); // whole entries, markup included, in list order
	EXPECT_EQ(Line(), "zqalp");

	m_lLines.clear();
	Press("ha<T>"); // "zqalpha" is a whole name and the beginning of "zqalphabet"
	EXPECT_EQ(Line(), "zqalpha");
	EXPECT_EQ(m_lLines, EntriesStartingWith("zqalpha"));
}

TEST_F(ConsoleEdit, TabOnEmptyLineListsEveryCommandOnce)
{
	std::vector<std::string> lAll = EntriesStartingWith("");
	ASSERT_GT(lAll.size(), 2u);
	m_lLines.clear();
	Press("<T>");
	EXPECT_EQ(m_lLines, lAll);
	EXPECT_EQ(Line(), ""); // the console's and the test's names share no beginning
}

TEST_F(ConsoleEdit, TabMatchesCaseSensitively)
{
	Press("ZQB<T>");
	EXPECT_EQ(Line(), "ZQB");
}

TEST_F(ConsoleEdit, BackwardCompletionStepsBackThroughTheList)
{
	std::vector<std::string> lAll = EntriesStartingWith("");
	ASSERT_GT(lAll.size(), 2u);

	m_spCon->GetCommandLineEdit().SetStr(CStr((NameOf(lAll[2]) + " ").c_str()));
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_BACKCOMPLETE)));
	EXPECT_EQ(Line(), NameOf(lAll[1]) + " ");
	Press("<P>");
	EXPECT_EQ(Line(), NameOf(lAll[0]) + " ");
	Press("<P>"); // the first command has no predecessor
	EXPECT_EQ(Line(), NameOf(lAll[0]) + " ");

	// Only an exact name steps back: a mere prefix or an unknown word stays.
	for (const std::string& Text : {std::string("zqalphabe"), std::string("nosuchcommand"), std::string()})
	{
		m_spCon->GetCommandLineEdit().SetStr(CStr(Text.c_str()));
		Press("<P>");
		EXPECT_EQ(Line(), Text);
	}
}

// ---------------------------------------------------------------------------------
// Scrolling
// ---------------------------------------------------------------------------------
namespace
{
std::string Bottom(CConsole& _Con)
{
	CConsoleString* p = _Con.GetOutputHead();
	return p ? p->m_Str.Str() : "<none>";
}
}

TEST(ConsoleScroll, PageKeysStopAtTheOldestAndNewestLines)
{
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(6, CStr("SYSTEM.CONSOLE")); // holds 5 lines
	spCon->SetMode(CConsole::MODE_CONSOLE);
	CScanKey Up = Key(K_PAGEUP), Down = Key(K_PAGEDOWN);

	// Nothing written: scrolling must not move the view away from the head.
	EXPECT_TRUE(spCon->ProcessKey(Up));
	spCon->Write(CStr("A"));
	EXPECT_EQ(Bottom(*spCon), "A");

	spCon->Write(CStr("B"));
	spCon->Write(CStr("C"));
	EXPECT_TRUE(spCon->ProcessKey(Up)); // fewer than 10 lines: stops at the oldest
	EXPECT_EQ(Bottom(*spCon), "A");
	spCon->ProcessKey(Up);
	EXPECT_EQ(Bottom(*spCon), "A");
	EXPECT_TRUE(spCon->ProcessKey(Down));
	EXPECT_EQ(Bottom(*spCon), "C");
	spCon->ProcessKey(Down);
	EXPECT_EQ(Bottom(*spCon), "C");

	// Full ring that has wrapped: D..H kept.
	for (const char* p : {"D", "E", "F", "G", "H"})
		spCon->Write(CStr(p));
	spCon->ProcessKey(Up);
	EXPECT_EQ(Bottom(*spCon), "D");
	spCon->Write(CStr("I")); // the view stays as far behind the newest line
	EXPECT_EQ(Bottom(*spCon), "E");
	spCon->ProcessKey(Down);
	EXPECT_EQ(Bottom(*spCon), "I");
}

TEST(ConsoleScroll, PageKeysMoveTenLines)
{
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(64, CStr("SYSTEM.CONSOLE"));
	spCon->SetMode(CConsole::MODE_CONSOLE);
	for (int i = 0; i < 25; i++)
		spCon->Write(CStr("L%d", i));

	const char* lAfterUp[] = {"L14", "L4", "L0"};
	for (const char* pExpected : lAfterUp)
	{
		spCon->ProcessKey(Key(K_PAGEUP));
		EXPECT_EQ(Bottom(*spCon), pExpected);
	}
	const char* lAfterDown[] = {"L10", "L20", "L24"};
	for (const char* pExpected : lAfterDown)
	{
		spCon->ProcessKey(Key(K_PAGEDOWN));
		EXPECT_EQ(Bottom(*spCon), pExpected);
	}
}

TEST(ConsoleScroll, PageKeysBeforeCreateDoNothing)
{
	TPtr<CConsole> spCon = new CConsole;
	EXPECT_TRUE(spCon->ProcessKey(Key(K_PAGEUP), CConsole::MODE_CONSOLE));
	EXPECT_TRUE(spCon->ProcessKey(Key(K_PAGEDOWN), CConsole::MODE_CONSOLE));
	EXPECT_EQ(spCon->GetOutputHead(), nullptr);
}

// ---------------------------------------------------------------------------------
// Binding mode and the toggle key
// ---------------------------------------------------------------------------------
TEST_F(ConsoleEdit, BindingModeHandsKeysToTheBindings)
{
	m_spCon->BindScanCode2(K_A, CStr(R"(note("bound"))"), CStr());
	m_spCon->SetMode(CConsole::MODE_BINDING);
	EXPECT_FALSE(m_spCon->ProcessKey(Key(K_A, 'a')));
	EXPECT_EQ(m_spClient->m_lNotes, (std::vector<std::string>{"bound"}));
	EXPECT_EQ(Line(), "");

	// A mode argument applies to one call only.
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_A, 'a'), CConsole::MODE_CONSOLE));
	EXPECT_EQ(Line(), "a");
	EXPECT_EQ(m_spClient->m_lNotes.size(), 1u);
	EXPECT_EQ(m_spCon->GetMode(), CConsole::MODE_BINDING);

	m_spCon->SetMode(CConsole::MODE_CONSOLE);
	EXPECT_FALSE(m_spCon->ProcessKey(Key(K_A, 'b'), CConsole::MODE_BINDING));
	EXPECT_EQ(m_spClient->m_lNotes.size(), 2u);
	EXPECT_EQ(Line(), "a");
	EXPECT_EQ(m_spCon->GetMode(), CConsole::MODE_CONSOLE);
}

TEST_F(ConsoleEdit, ToggleKeySwitchesModesOnlyWhenEnabled)
{
	m_spCon->BindScanCode2(K_TOGGLE, CStr(R"(note("toggle bound"))"), CStr());

	// Disabled: binding mode hands the key to the bindings; console mode ignores it.
	m_spCon->m_bEnabled = false;
	m_spCon->SetMode(CConsole::MODE_BINDING);
	EXPECT_FALSE(m_spCon->ProcessKey(Key(K_TOGGLE)));
	EXPECT_EQ(m_spCon->GetMode(), CConsole::MODE_BINDING);
	EXPECT_EQ(m_spClient->m_lNotes, (std::vector<std::string>{"toggle bound"}));
	m_spCon->SetMode(CConsole::MODE_CONSOLE);
	EXPECT_FALSE(m_spCon->ProcessKey(Key(K_TOGGLE)));
	EXPECT_EQ(m_spCon->GetMode(), CConsole::MODE_CONSOLE);

	// Enabled: the key toggles both ways and no binding runs.
	m_spCon->m_bEnabled = true;
	m_spClient->m_lNotes.clear();
	m_spCon->SetMode(CConsole::MODE_BINDING);
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_TOGGLE, '`'))); // binding mode toggles even with a character
	EXPECT_EQ(m_spCon->GetMode(), CConsole::MODE_CONSOLE);
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_TOGGLE, '`'))); // console mode types it instead
	EXPECT_EQ(Line(), "`");
	EXPECT_EQ(m_spCon->GetMode(), CConsole::MODE_CONSOLE);
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_TOGGLE)));
	EXPECT_EQ(m_spCon->GetMode(), CConsole::MODE_BINDING);
	EXPECT_TRUE(m_spClient->m_lNotes.empty());

	// A released toggle key is not the toggle.
	EXPECT_FALSE(m_spCon->ProcessKey(Key(K_TOGGLE | SCANKEY_UP)));
	EXPECT_EQ(m_spCon->GetMode(), CConsole::MODE_BINDING);
}

TEST_F(ConsoleEdit, ToggleLeavesOtherModesAlone)
{
	m_spCon->m_bEnabled = true;
	m_spCon->SetMode(5); // treated as console mode, but not switched
	EXPECT_TRUE(m_spCon->ProcessKey(Key(K_TOGGLE)));
	EXPECT_EQ(m_spCon->GetMode(), 5);
}
