// Log files: create and append, the log folder, markup stripping, narrowing, file
// switching and the report-once-and-disable rule.
#include "MFile_Misc.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;
// GoogleTest builds a new fixture object for each test, so no test sees files left by another.
class LogFileTest : public ::testing::Test
{
protected:
	NTestSupport::CTempFolder m_Temp;
	// Must stay below m_Temp: members initialise in declaration order, and this one copies the
	// folder's path.
	std::string m_Dir = m_Temp.m_Path;

	// A fatal failure here skips the test body. With an empty folder, Path("a.log") would become
	// "/a.log" in the root directory.
	void SetUp() override { ASSERT_FALSE(m_Dir.empty()); }
	// Runs after failed tests too, so the variable set by one test cannot redirect the logs of
	// later ones.
	void TearDown() override { unsetenv("ZDK_LOGDIR"); }
	std::string Path(const char* _pName) const { return m_Dir + "/" + _pName; }
};

// A global because the sink is a plain function that receives only the text. It collects across
// calls, so users clear it first.
std::string g_Trace;
void CaptureTrace(const char* _pText)
{
	g_Trace += _pText;
}
} // namespace

TEST_F(LogFileTest, CreateEmptiesOrKeepsAndLogAppends)
{
	std::string File = Path("a.log");
	WriteFile(File, "old\r\n");
	{
		CLogFile Log(CStr(File.c_str()), true);
		EXPECT_EQ(ReadFile(File), "old\r\n");
		Log.Log("next");
		Log.Log(CStr("third"));
		// Read while Log is still alive: each line must be in the file when Log() returns, not
		// only after destruction.
		EXPECT_EQ(ReadFile(File), "old\r\nnext\r\nthird\r\n");
	}
	// The inner scope has already destroyed the first log, so just one object has the file when
	// false empties it.
	CLogFile Log(CStr(File.c_str()), false);
	EXPECT_EQ(ReadFile(File), "");
	// The cast selects the char overload; null text still writes a line ending.
	Log.Log((const char*)nullptr);
	EXPECT_EQ(ReadFile(File), "\r\n");
}

TEST_F(LogFileTest, NeverCreatedLogDoesNothing)
{
	CLogFile Log;
	Log.Log("nothing");
	Log.Log(CStr("nothing"));
	Log.Log(u"nothing");
	EXPECT_FALSE(Log.IsEnabled());
}

TEST_F(LogFileTest, BareNamesGoIntoTheLogFolder)
{
	setenv("ZDK_LOGDIR", m_Dir.c_str(), 1);
	CLogFile Log(CStr("bare.log"), false);
	Log.Log("in the log folder");
	EXPECT_EQ(ReadFile(Path("bare.log")), "in the log folder\r\n");
	// The name is reported as given, without the folder it resolved to.
	EXPECT_STREQ(Log.GetFileName().Str(), "bare.log");
}

TEST_F(LogFileTest, MarkupCodesAreStripped)
{
	// The letter after 0xA7 decides how many characters go with it: c and X take three, Z two, A
	// and d one. An unknown letter such as p loses only the 0xA7. The literals are split because a
	// hex escape would otherwise swallow following hex digits.
	struct
	{
		const char* m_pIn;
		const char* m_pOut;
	} lCases[] = {
		{"\xA7" "c0f0word", "word"},
		{"\xA7" "p1x", "p1x"},
		{"a\xA7" "A1b", "ab"},
		{"\xA7" "d9z", "z"},
		{"\xA7" "X12345", "45"},
		{"\xA7" "y12", ""},  // cut off at the end: dropped whole
		{"\xA7" "Z12rest", "rest"},
		{"\xA7", ""},
		{"plain", "plain"},
	};
	// EXPECT_STREQ treats null and "" as different, so a null Str() is mapped to "" first.
	for (auto& Case : lCases)
		EXPECT_STREQ(CLogFile::StripMarkup(CStr(Case.m_pIn)).Str() ? CLogFile::StripMarkup(CStr(Case.m_pIn)).Str() : "",
			Case.m_pOut)
			<< Case.m_pIn;

	std::string File = Path("markup.log");
	CLogFile Log(CStr(File.c_str()), false);
	Log.Log(CStr("\xA7" "c0f0word"));
	Log.Log("\xA7" "c0f0raw"); // the plain-text form writes the text as given
	EXPECT_EQ(ReadFile(File), "word\r\n\xA7" "c0f0raw\r\n");
}

TEST_F(LogFileTest, WideTextIsNarrowedWithQuestionMarks)
{
	std::string File = Path("wide.log");
	CLogFile Log(CStr(File.c_str()), false);
	// 0xE9 fits in one byte and is kept, while 0x263A does not and becomes a question mark.
	const wchar Text[] = {'A', 0x263A, 0xE9, 0};
	Log.Log(Text);
	Log.Log(CStr(Text));
	EXPECT_EQ(ReadFile(File), "A?\xE9\r\nA?\xE9\r\n");
}

TEST_F(LogFileTest, LongLinesAreWrittenWhole)
{
	std::string File = Path("long.log");
	CLogFile Log(CStr(File.c_str()), false);
	std::string Long(6000, 'x');
	Log.Log(Long.c_str());
	EXPECT_EQ(ReadFile(File), Long + "\r\n");
}

TEST_F(LogFileTest, SetFileNameSwitchesOnlyOnADifferentName)
{
	std::string File = Path("Switch.log");
	CLogFile Log(CStr(File.c_str()), false);
	Log.Log("kept");
	// Passing false would empty the file if it were reopened, so the surviving line proves that
	// the same name is ignored.
	Log.SetFileName(CStr(File.c_str()), false);
	EXPECT_EQ(ReadFile(File), "kept\r\n");

	std::string Other = Path("other.log");
	Log.SetFileName(CStr(Other.c_str()), false);
	Log.Log("there");
	EXPECT_EQ(ReadFile(Other), "there\r\n");
	EXPECT_EQ(ReadFile(File), "kept\r\n");
}

TEST_F(LogFileTest, UncreatableLogIsReportedOnceAndDisabled)
{
	g_Trace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(CaptureTrace);
	std::string Bad = m_Dir + "/no/such/folder/x.log";
	CLogFile Log;
	EXPECT_NO_THROW(Log.Create(CStr(Bad.c_str()), false));
	EXPECT_FALSE(Log.IsEnabled());
	EXPECT_NO_THROW(Log.Log("lost"));
	EXPECT_NO_THROW(Log.Create(CStr(Bad.c_str()), true));
	// Restored before the checks, because a failing ASSERT_NE leaves the test at once and would
	// keep the capture installed.
	MRTC_SetTraceSink(pOld);
	size_t First = g_Trace.find("WARNING");
	ASSERT_NE(First, std::string::npos) << g_Trace;
	EXPECT_NE(g_Trace.find("x.log", First), std::string::npos) << g_Trace;
	// Searching from First + 1 finds any second warning, including one from the repeated Create.
	EXPECT_EQ(g_Trace.find("WARNING", First + 1), std::string::npos) << g_Trace;
}

TEST_F(LogFileTest, CreatedByClassName)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CLogFile");
	ASSERT_NE(spObj.Get(), nullptr);
	CLogFile* pLog = dynamic_cast<CLogFile*>(spObj.Get());
	ASSERT_NE(pLog, nullptr);
	// A borrowed pointer, like pLog: spObj must outlive both.
	ILogFile* pInterface = pLog;
	std::string File = Path("byname.log");
	pInterface->Create(CStr(File.c_str()), false);
	pInterface->Log("via interface");
	EXPECT_EQ(ReadFile(File), "via interface\r\n");
}

// What a terminal is shown of outside text: every control escaped byte for byte,
// printable text (Latin-1 and UTF-8 letters alike) untouched.
TEST(TerminalText, ControlsAreEscapedAndTextIsKept)
{
	// In the cut sequence 0xE2 stays, as it would for a Latin-1 letter, but the stray 0x82 lies in
	// the C1 range and is escaped. Backslashes are not doubled, so the result cannot be reliably
	// turned back into the input.
	const std::pair<const char*, const char*> lCases[] = {
		{"plain name.nam", "plain name.nam"},
		{"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z"},
		{"cr\rlf\ntab\tdel\x7f", "cr\\x0dlf\\x0atab\\x09del\\x7f"},
		{"csi\x9b" "2J", "csi\\x9b2J"},                 // a C1 control as a raw byte
		{"osc\xc2\x9d" "0;t", "osc\\xc2\\x9d0;t"},       // the same in UTF-8
		{"caf\xc3\xa9 \xc4\x81 \xe2\x82\xac", "caf\xc3\xa9 \xc4\x81 \xe2\x82\xac"}, // UTF-8 letters
		{"Latin-1 \xe9\xa7", "Latin-1 \xe9\xa7"},
		{"cut \xe2\x82", "cut \xe2\\x82"},               // a sequence cut at the end
		{"back\\slash", "back\\slash"},
	};
	for (const auto& c : lCases)
		EXPECT_EQ(MRTC_TerminalText(c.first), c.second) << c.first;
	EXPECT_EQ(MRTC_TerminalText(nullptr), "");
}
