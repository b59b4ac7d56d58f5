// Exceptions, their texts and report, and the exception log.
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Registers a fresh exception log and system log for the test, and removes them after.
class ExceptionLogTest : public ::testing::Test
{
protected:
	TPtr<CCExceptionLog> m_spLog;
	std::optional<NTestSupport::CLogCapture> m_SystemLog;
	TPtr<NTestSupport::CTestLog> m_spSystemLog;

	void SetUp() override
	{
		m_spLog = TSafeCreateObject<CCExceptionLog>("CCExceptionLog");
		MRTC_GetObjectManager()->RegisterObject(m_spLog.Get(), "SYSTEM.EXCEPTIONLOG");
		m_SystemLog.emplace();
		m_spSystemLog = m_SystemLog->m_spLog;
	}
	void TearDown() override
	{
		m_SystemLog.reset();
		MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.EXCEPTIONLOG");
	}
};

class CTestSource : public CReferenceCount
{
public:
	void Fail(const char* _pMessage) { ThrowError("CTestSource::Fail", _pMessage); }
};

template <class A, class B>
class CTemplated : public CReferenceCount
{
};

CCException Raise(const char* _pMessage, int _Value = 0)
{
	return CCException(nullptr, "Raise", "Line 1, x.cpp", _pMessage, _Value);
}

std::string g_BoxTitle, g_BoxText;
void CaptureBox(const char* _pTitle, const char* _pText)
{
	g_BoxTitle = _pTitle;
	g_BoxText = _pText;
}

std::string g_Trace;
void CaptureTrace(const char* _pText)
{
	g_Trace += _pText;
}
} // namespace

TEST(Exception, TextsOfFreeFunctionAndMemberSources)
{
	try
	{
		ThrowError_static("FreeFunction", "plain");
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetFunction(), "::FreeFunction");
		EXPECT_STREQ(e.GetMessage(), "plain");
		// The location names the source file without the folders it was built in.
		EXPECT_EQ(strncmp(e.GetLocation(), "Line ", 5), 0);
		std::string Location = e.GetLocation();
		EXPECT_EQ(Location.substr(Location.find(',')), ", test_Exception.cpp");
		EXPECT_EQ(e.GetErrorValue(), 0);
	}
	try
	{
		CTestSource Source;
		Source.Fail("from a member");
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetFunction(), "class (anonymous namespace)::CTestSource::Fail");
	}
	EXPECT_STREQ(MRTC_Location(1066, "s:\\a\\b\\Mod.cpp").Str(), "Line 1066, s:\\a\\b\\Mod.cpp");
}

// The function text names the source's class once, whether or not the function name
// repeats it.
TEST(Exception, FunctionTextNamesTheClassOnce)
{
	struct CCase
	{
		const char* m_pFunction;
		const char* m_pExpected;
	};
	const CCase lCases[] = {
		{"CTemplated::Run", "class (anonymous namespace)::CTemplated<int, (anonymous namespace)::CTestSource>::Run"},
		{"Run", "class (anonymous namespace)::CTemplated<int, (anonymous namespace)::CTestSource>::Run"},
		{"CTemplatedX::Run", "class (anonymous namespace)::CTemplated<int, (anonymous namespace)::CTestSource>::CTemplatedX::Run"},
		{"CTemplated:Run", "class (anonymous namespace)::CTemplated<int, (anonymous namespace)::CTestSource>::CTemplated:Run"},
		{"CTestSource::Run", "class (anonymous namespace)::CTemplated<int, (anonymous namespace)::CTestSource>::CTestSource::Run"},
		{"", "class (anonymous namespace)::CTemplated<int, (anonymous namespace)::CTestSource>::"},
	};
	CTemplated<int, CTestSource> Source;
	for (const CCase& Case : lCases)
		EXPECT_STREQ(CCException(&Source, Case.m_pFunction, "L", "m").GetFunction(), Case.m_pExpected) << Case.m_pFunction;
	EXPECT_STREQ(CCException(nullptr, "CTemplated::Run", "L", "m").GetFunction(), "::CTemplated::Run");
}

TEST(Exception, TextsAreCutAndNeverFormatted)
{
	std::string Long(300, 'm');
	CCException e(nullptr, "F", "L", Long.c_str(), 3);
	EXPECT_EQ(strlen(e.GetMessage()), 251u);
	CCException Percent(nullptr, "%s%d", "%n%n", "100% %s %d %n", 0);
	EXPECT_STREQ(Percent.GetMessage(), "100% %s %d %n");
	EXPECT_STREQ(Percent.GetFunction(), "::%s%d");
	EXPECT_STREQ(Percent.GetLocation(), "%n%n");
	EXPECT_STREQ(Percent.GetExceptionText().Str(), "100% %s %d %n   (::%s%d, %n%n)");
}

TEST(Exception, FileAndMemoryKinds)
{
	CCExceptionFile File(nullptr, "Open", "L", "M", ENOENT);
	EXPECT_EQ(std::string(File.GetMessage()), std::string(strerror(ENOENT)) + "  (M)");
	EXPECT_EQ(File.GetErrorValue(), ENOENT);
	CCExceptionFile NoErr(nullptr, "Open", "L", "M", 0);
	EXPECT_STREQ(NoErr.GetMessage(), "M");
	CCExceptionMemory Mem(nullptr, "Alloc", "L");
	EXPECT_STREQ(Mem.GetMessage(), "Out of memory.");
	try
	{
		throw CCExceptionMemory(nullptr, "Alloc", "L");
	}
	catch (CCExceptionFile&)
	{
		FAIL() << "kinds must be told apart";
	}
	catch (CCExceptionMemory&)
	{
	}
	try
	{
		MRTC_ThrowError("MRTC_Func", "thrown");
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetFunction(), "::MRTC_Func");
		EXPECT_STREQ(e.GetMessage(), "thrown");
	}
}

TEST(Exception, EachExceptionKeepsItsOwnTexts)
{
	CCException First = Raise("first");
	CCException Second = Raise("second");
	EXPECT_STREQ(First.GetMessage(), "first");
	EXPECT_STREQ(Second.GetMessage(), "second");
	// One made on another thread does not touch them either.
	std::thread([] { CCException Other = Raise("other thread"); }).join();
	EXPECT_STREQ(First.GetMessage(), "first");
	// The process-wide text follows the latest one.
	EXPECT_STREQ(MRTC_ExceptionText().Str(), "other thread   (::Raise, Line 1, x.cpp)");
	CCException Copy = First;
	EXPECT_STREQ(Copy.GetMessage(), "first");
	Copy.CopyInfo(Second);
	EXPECT_STREQ(Copy.GetMessage(), "second");
}

TEST_F(ExceptionLogTest, ConstructionReportsToSystemLogAndExceptionLog)
{
	{
		CCException e(nullptr, "F", "Line 2, y.cpp", "reported", 5);
	}
	ASSERT_EQ(m_spSystemLog->m_lLines.size(), 1u);
	EXPECT_EQ(m_spSystemLog->m_lLines[0], "ERROR: reported   (::F, Line 2, y.cpp)");
	EXPECT_EQ(m_spLog->GetNumEntries(), 1);
	EXPECT_TRUE(m_spLog->HasExceptionInfo());
	CCExceptionInfo Info = m_spLog->PopExceptionInfo();
	EXPECT_EQ(Info.m_ErrorValue, 5);
	EXPECT_STREQ(Info.m_Message.Str(), "reported");
	EXPECT_FALSE(m_spLog->HasExceptionInfo());
}

TEST_F(ExceptionLogTest, RingKeepsTheNewestTwentyInOrder)
{
	EXPECT_FALSE(m_spLog->HasExceptionInfo());
	for (int i = 0; i < 25; i++)
		Raise(CStr("E%d", i).Str(), i);
	EXPECT_EQ(m_spLog->GetNumEntries(), 20);
	EXPECT_EQ(m_spLog->GetUnreadIndex(), 19);
	// Newest first from the head.
	CCExceptionInfo* pNode = m_spLog->GetFirstExceptionInfo();
	for (int i = 24; i >= 5; i--, pNode = pNode->m_pNext)
	{
		ASSERT_NE(pNode, nullptr);
		EXPECT_EQ(pNode->m_ErrorValue, i);
		EXPECT_STREQ(pNode->m_Message.Str(), CStr("E%d", i).Str());
	}
	EXPECT_EQ(pNode, nullptr);
	// Pops give the oldest unread first.
	for (int i = 5; i < 25; i++)
	{
		CCExceptionInfo Info = m_spLog->PopExceptionInfo();
		EXPECT_EQ(Info.m_ErrorValue, i);
		EXPECT_STREQ(Info.m_Message.Str(), CStr("E%d", i).Str());
	}
	EXPECT_FALSE(m_spLog->HasExceptionInfo());
}

TEST_F(ExceptionLogTest, PopsReturnInRaiseOrder)
{
	Raise("A", 1);
	Raise("B", 2);
	EXPECT_EQ(m_spLog->PeekExceptionInfo()->m_ErrorValue, 1);
	Raise("C", 3);
	for (int Expected : {1, 2, 3})
		EXPECT_EQ(m_spLog->PopExceptionInfo().m_ErrorValue, Expected);
	// With nothing unread, peek gives the newest.
	EXPECT_EQ(m_spLog->PeekExceptionInfo()->m_ErrorValue, 3);
}

TEST_F(ExceptionLogTest, SmallAndEmptyRings)
{
	m_spLog->SetCapacity(1);
	Raise("one", 1);
	Raise("two", 2);
	EXPECT_EQ(m_spLog->GetNumEntries(), 1);
	EXPECT_EQ(m_spLog->PopExceptionInfo().m_ErrorValue, 2);
	m_spLog->SetCapacity(0);
	Raise("none", 3); // an empty ring records nothing
	EXPECT_EQ(m_spLog->GetNumEntries(), 0);
	EXPECT_EQ(m_spLog->GetFirstExceptionInfo(), nullptr);
}

TEST_F(ExceptionLogTest, ReportText)
{
	m_spLog->SetCapacity(20);
	CCException(nullptr, "Mod::Load", MRTC_Location(1066, "s:\\a\\b\\Mod.cpp").Str(), "cannot load", 0);
	CCException(nullptr, "F", MRTC_Location(7, "\\root.cpp").Str(), "second", 0);
	CCException(nullptr, "F", MRTC_Location(12, "/work/src/Unix.cpp").Str(), "third", 0);

	CStr Debugger, Box;
	m_spLog->BuildReport(Debugger, Box);
	std::string D = Debugger.Str(), B = Box.Str();
	EXPECT_EQ(D.substr(0, 59), std::string(59, '\xAF'));
	EXPECT_NE(D.find(" ULV Exception report "), std::string::npos);
	EXPECT_NE(D.find("s:\\a\\b\\Mod.cpp(1066) : cannot load\n"), std::string::npos);
	EXPECT_NE(D.find("\\root.cpp(7) : second\n"), std::string::npos);
	EXPECT_NE(D.find(std::string(162, '_') + "\n"), std::string::npos);

	EXPECT_EQ(B.find("ULV Exception report\t\n\n\n"), 0u);
	// Entries are numbered newest first; paths lose their folders.
	EXPECT_NE(B.find("0000   ::F"), std::string::npos);
	EXPECT_NE(B.find("Line 12, Unix.cpp"), std::string::npos);
	EXPECT_NE(B.find("0001   ::F"), std::string::npos);
	EXPECT_NE(B.find("Line 7, root.cpp"), std::string::npos);
	EXPECT_NE(B.find("0002   ::Mod::Load"), std::string::npos);
	EXPECT_NE(B.find("Line 1066, Mod.cpp"), std::string::npos);
	// Each entry shows its own message.
	EXPECT_NE(B.find("cannot load"), std::string::npos);
	EXPECT_NE(B.find("second"), std::string::npos);

	PFN_MRTC_MessageBox pPrevBox = MRTC_SetMessageBoxHook(CaptureBox);
	PFN_MRTC_TraceSink pPrevTrace = MRTC_SetTraceSink(CaptureTrace);
	g_Trace.clear();
	m_spLog->WriteReport();
	MRTC_SetTraceSink(pPrevTrace);
	MRTC_SetMessageBoxHook(pPrevBox);
	EXPECT_EQ(g_BoxTitle, "ULV Exception report.");
	EXPECT_EQ(g_BoxText, B);
	EXPECT_EQ(g_Trace, D.substr(0, 4095));
}

TEST_F(ExceptionLogTest, FailingSystemLogDoesNotRecurse)
{
	// A system log whose writes raise file exceptions, as an unwritable log file does.
	class CFailingLog : public CReferenceCount, public ILogFile
	{
	public:
		int m_nCalls = 0;
		void Create(CStr, bool) override {}
		void Log(const char*) override
		{
			m_nCalls++;
			throw CCExceptionFile(nullptr, "CLogFile::Log", "L", "Failed closing file", EACCES);
		}
		void Log(const CStr& _Text) override { Log(_Text.Str()); }
		void SetFileName(const CStr&, bool) override {}
	};
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.LOG");
	TPtr<CFailingLog> spFailing = new CFailingLog;
	MRTC_GetObjectManager()->RegisterObject(spFailing.Get(), "SYSTEM.LOG");
	int Suspend = MRTC_GetObjectManager()->GetCallGraph()->m_SuspendCount;
	LogToSystemLog("line");
	EXPECT_EQ(spFailing->m_nCalls, 1);
	EXPECT_EQ(MRTC_GetObjectManager()->GetCallGraph()->m_SuspendCount, Suspend);
	// The log's own exception still reached the exception log.
	EXPECT_GE(m_spLog->GetNumEntries(), 1);
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.LOG");
	MRTC_GetObjectManager()->RegisterObject(m_spSystemLog.Get(), "SYSTEM.LOG");
}

TEST(Exception, LoggingWithoutSystemLogDoesNothing)
{
	ASSERT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.LOG"));
	LogToSystemLog("nobody listens");
	LogToSystemLog(CStr("nor %s", "here"));
}

// A rethrow site copies the caught exception with its chain: the copy owns nodes of its
// own, so both can be freed, and assigning over an exception frees the chain it held.
TEST(Exception, CopiesOwnTheirChains)
{
	auto Chain = [](CCException& _Ex, std::initializer_list<int> _lValues) {
		CCExceptionInfo** ppLast = &_Ex.GetExceptionInfo()->m_pNext;
		for (int Value : _lValues)
		{
			*ppLast = new CCExceptionInfo;
			(*ppLast)->m_ErrorValue = Value;
			ppLast = &(*ppLast)->m_pNext;
		}
	};
	auto Values = [](CCException& _Ex) {
		std::vector<int> lValues;
		for (CCExceptionInfo* p = _Ex.GetExceptionInfo()->m_pNext; p; p = p->m_pNext)
			lValues.push_back(p->m_ErrorValue);
		return lValues;
	};
	CCException Caught = Raise("caught", 7);
	Chain(Caught, {11, 12});

	CCException Rethrown(Caught);
	EXPECT_EQ(Rethrown.GetErrorValue(), 7);
	EXPECT_EQ(Values(Rethrown), (std::vector<int>{11, 12}));
	EXPECT_NE(Rethrown.GetExceptionInfo()->m_pNext, Caught.GetExceptionInfo()->m_pNext);

	CCException Other = Raise("other", 1);
	Chain(Other, {21});
	Other = Caught;
	EXPECT_EQ(Other.GetErrorValue(), 7);
	EXPECT_STREQ(Other.GetMessage(), "caught");
	EXPECT_EQ(Values(Other), (std::vector<int>{11, 12}));
	EXPECT_NE(Other.GetExceptionInfo()->m_pNext, Caught.GetExceptionInfo()->m_pNext);
	Other = Other; // assigning to itself keeps the chain
	EXPECT_EQ(Values(Other), (std::vector<int>{11, 12}));

	// Freeing the chain leaves the exception itself intact.
	CCException::FreeChain(Caught.GetExceptionInfo());
	EXPECT_TRUE(Values(Caught).empty());
	EXPECT_EQ(Caught.GetErrorValue(), 7);
	CCException::FreeChain(nullptr);
	EXPECT_EQ(Values(Rethrown), (std::vector<int>{11, 12}));
}

// An unread index with no ring behind it is a fault of the log, raised under
// "PeekExceptionInfo" by peek and pop alike; with nothing unread, pop gives the newest.
TEST_F(ExceptionLogTest, PeekAndPopWithoutEntries)
{
	class CBrokenLog : public CCExceptionLog
	{
	public:
		void Break() { m_iUnread = 0; }
	};
	Raise("A", 1);
	Raise("B", 2);
	m_spLog->PopExceptionInfo();
	m_spLog->PopExceptionInfo();
	ASSERT_FALSE(m_spLog->HasExceptionInfo());
	CCExceptionInfo Newest = m_spLog->PopExceptionInfo();
	EXPECT_EQ(Newest.m_ErrorValue, 2);
	EXPECT_EQ(Newest.m_pNext, nullptr);
	EXPECT_FALSE(m_spLog->HasExceptionInfo());

	TPtr<CBrokenLog> spBroken = new CBrokenLog;
	spBroken->SetCapacity(0);
	EXPECT_EQ(spBroken->PeekExceptionInfo(), nullptr);
	EXPECT_EQ(spBroken->PopExceptionInfo().m_ErrorValue, 0);
	spBroken->Break();
	for (int Pop = 0; Pop < 2; Pop++)
	{
		try
		{
			if (Pop)
				spBroken->PopExceptionInfo();
			else
				spBroken->PeekExceptionInfo();
			ADD_FAILURE() << "an unread index without entries must raise";
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "Internal error.");
			EXPECT_NE(std::string(e.GetFunction()).find("::PeekExceptionInfo"), std::string::npos) << e.GetFunction();
		}
	}
}

// Locations that are not "Line N, path": a text without a comma stays whole in the box,
// and a line number that does not fit reads as 0 in the debugger line.
TEST_F(ExceptionLogTest, ReportOfOddLocations)
{
	CCException(nullptr, "F", "somewhere", "no comma", 0);
	CCException(nullptr, "F", "Line 99999999999999999999999, d:\\x\\Big.cpp", "too far", 0);
	CStr Debugger, Box;
	m_spLog->BuildReport(Debugger, Box);
	std::string D = Debugger.Str(), B = Box.Str();
	EXPECT_NE(D.find("d:\\x\\Big.cpp(0) : too far\n"), std::string::npos) << D;
	EXPECT_NE(D.find("(0) : no comma\n"), std::string::npos) << D;
	EXPECT_NE(B.find("Line 99999999999999999999999, Big.cpp"), std::string::npos) << B;
	EXPECT_NE(B.find(" \tsomewhere"), std::string::npos) << B;
}

namespace
{
// Stand-ins registered under "CLogFile" for one test: one that is no log, one whose
// creation fails as an unwritable report file would.
class CNotALog : public CReferenceCount
{
};
class CFailingReportLog : public CReferenceCount, public ILogFile
{
public:
	void Create(CStr _Name, bool) override { ThrowError("Create", (CStr("Cannot create ") + _Name).Str()); }
	void Log(const char*) override {}
	void Log(const CStr&) override {}
	void SetFileName(const CStr&, bool) override {}
};
CReferenceCount* NewNotALog()
{
	return new CNotALog;
}
CReferenceCount* NewFailingReportLog()
{
	return new CFailingReportLog;
}

// Shadows the registered "CLogFile" with another class for its lifetime.
class CLogFileShadow
{
	MRTC_ClassContainer m_Container;
	MRTC_RuntimeClass m_Record;

public:
	explicit CLogFileShadow(PFN_MRTC_CreateObject _pfnCreate)
		: m_Record("CLogFile", int32(sizeof(CReferenceCount)), 0, _pfnCreate, &CReferenceCount::m_RuntimeClass)
	{
		m_Container.Insert(&m_Record);
		MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&m_Container);
	}
	~CLogFileShadow() { MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(&m_Container); }
};

std::vector<std::string> g_lBoxTexts;
void CollectBox(const char*, const char* _pText)
{
	g_lBoxTexts.push_back(_pText);
}
} // namespace

// The report file is written through whatever "CLogFile" makes: an object that is no
// log writes nothing, and a log that fails is reported by trace and message box while
// the report itself is complete.
TEST_F(ExceptionLogTest, ReportFileThatCannotBeWritten)
{
	Raise("the fault", 1);
	m_spLog->SetFileName("report.txt");
	PFN_MRTC_MessageBox pPrevBox = MRTC_SetMessageBoxHook(CollectBox);
	PFN_MRTC_TraceSink pPrevTrace = MRTC_SetTraceSink(CaptureTrace);
	struct CCase
	{
		PFN_MRTC_CreateObject m_pfnCreate;
		size_t m_nBoxes;
	} s_Cases[] = {{NewNotALog, 1}, {NewFailingReportLog, 2}};
	for (const CCase& Case : s_Cases)
	{
		CLogFileShadow Shadow(Case.m_pfnCreate);
		g_lBoxTexts.clear();
		g_Trace.clear();
		m_spLog->WriteReport();
		ASSERT_EQ(g_lBoxTexts.size(), Case.m_nBoxes);
		EXPECT_NE(g_lBoxTexts[0].find("the fault"), std::string::npos);
		if (Case.m_nBoxes == 2)
		{
			EXPECT_EQ(g_lBoxTexts[1].rfind("Failed to save exception log to report.txt\nCannot create report.txt   (", 0), 0u)
				<< g_lBoxTexts[1];
			EXPECT_NE(g_Trace.find("MRTC: Failed to save exception log to report.txt\n"), std::string::npos) << g_Trace;
		}
		else
			EXPECT_EQ(g_Trace.find("Failed to save"), std::string::npos);
	}
	MRTC_SetTraceSink(pPrevTrace);
	MRTC_SetMessageBoxHook(pPrevBox);
}
