// The list-box log in front of the file log, and the progress-bar handler in the
// progress chain, on the headless back end; both pump window messages while jobs
// report.
#include "MWin32_Log.h"

#include "MRTC_ObjectManager.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
enum
{
	ID_LOG_DIALOG = 301,
	ID_LIST = 1010,
	ID_PROGRESS = 1000,
};

const CWin32_ControlTemplate g_lLogControls[] = {
	{ID_PROGRESS, EWin32Control_ProgressBar, "Progress1", 86, 231, 350, 7, 0},
	{ID_LIST, EWin32Control_ListBox, nullptr, 86, 4, 350, 221, 0},
};
const CWin32_DialogTemplate g_LogDialog = {"Log", 440, 240, WIN32_WS_VISIBLE, WIN32_WS_EX_ACCEPTFILES, g_lLogControls, 2};

using NTestSupport::CTestLog;

// A progress handler that records every call it is passed.
class CRecordProgress : public IProgress, public CReferenceCount
{
public:
	std::vector<std::string> m_lCalls;
	void PushProgress(int32 _Arg) override { m_lCalls.push_back("Push " + std::to_string(_Arg)); }
	void PopProgress() override { m_lCalls.push_back("Pop"); }
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		m_lCalls.push_back("Set " + std::to_string(int(_Fraction * 1000.0f)) + " " + std::to_string(_Arg));
	}
	void InitProgressCount(int32 _Count, int32 _Arg) override
	{
		m_lCalls.push_back("Init " + std::to_string(_Count) + " " + std::to_string(_Arg));
	}
	void IncProgress() override { m_lCalls.push_back("Inc"); }
};

// A dialog that records the messages it gets and, while open, runs one "job" that
// writes lines to the system log and reports progress.
class CJobDialog : public CWin32_Dialog
{
public:
	std::vector<uint32> m_lMessages;
	int m_nJobLines = 0;
	int m_nTurns = 0;
	bool m_bClosedDuringJob = false;

	intptr_t OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) override
	{
		m_lMessages.push_back(_Msg);
		return CWin32_Dialog::OnMessage(_Msg, _wParam, _lParam);
	}
	bool IsOpen() override
	{
		if (m_nTurns++ == 0)
		{
			for (int i = 0; i < m_nJobLines; i++)
			{
				LogToSystemLog(CStr("Job line %d", i));
				MRTC_SetProgress(fp32(i + 1) / fp32(m_nJobLines));
				if (!GethWnd())
					m_bClosedDuringJob = true;
			}
		}
		return CWin32_Dialog::IsOpen();
	}
	bool Saw(uint32 _Msg) const
	{
		for (uint32 Msg : m_lMessages)
			if (Msg == _Msg)
				return true;
		return false;
	}
};

class Win32Log : public ::testing::Test
{
protected:
	CWin32_HeadlessBackend m_Backend;
	CWin32_BackendScope m_Scope {&m_Backend};
	TPtr<CWin32AppInfo> m_spAppInfo;
	TPtr<CJobDialog> m_spDialog;
	// Whatever the program had installed is put aside for the test.
	NTestSupport::CPutAside m_OldLog {"SYSTEM.LOG"};
	NTestSupport::CPutAside m_OldProgress {"SYSTEM.PROGRESS"};

	void SetUp() override
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		m_Backend.SetSleepEnabled(false);
		m_spAppInfo = new CWin32AppInfo;
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spAppInfo.Get()), "SYSTEM.WIN32APPINFO");
		ASSERT_TRUE(m_Backend.AddDialogTemplate(ID_LOG_DIALOG, g_LogDialog));
		m_spDialog = new CJobDialog;
		m_spDialog->CreateFromResource(ID_LOG_DIALOG);
	}
	void TearDown() override
	{
		m_spDialog = nullptr;
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		pObjMgr->UnregisterObject(nullptr, "SYSTEM.WIN32APPINFO");
	}
	HWin32 List() { return m_spDialog->GetItem(ID_LIST); }
	HWin32 Bar() { return m_spDialog->GetItem(ID_PROGRESS); }
	std::vector<std::string> ListLines()
	{
		std::vector<std::string> lLines;
		for (int32 i = 0; i < m_Backend.ListBox_GetCount(List()); i++)
		{
			CStr Line = m_Backend.ListBox_GetString(List(), i);
			if (strncmp(Line.Str(), "(MRTC_ObjectManager", 19) != 0)
				lLines.push_back(Line.Str());
		}
		return lLines;
	}
};
} // namespace

TEST_F(Win32Log, ListBoxLogFrontsTheFileLogAndGivesItBack)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CTestLog> spFile = new CTestLog(true);
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spFile.Get()), "SYSTEM.LOG");

	TPtr<CWin32_ListBoxLog> spListLog = new CWin32_ListBoxLog(List());
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get(), nullptr); // taken over, not yet re-registered
	ASSERT_TRUE(pObjMgr->RegisterObject(TPtr<CReferenceCount>(spListLog.Get()), "SYSTEM.LOG"));

	LogToSystemLog("Drop files here.");
	LogToSystemLog(CStr("Ptr %.8x", 0));
	spListLog->Log((const char*)nullptr);
	spListLog->Create(CStr("Log.txt"), false);
	spListLog->SetFileName(CStr("Other.txt"), true);

	const std::vector<std::string> lExpected = {"Drop files here.", "Ptr 00000000", ""};
	EXPECT_EQ(spFile->m_lLines, lExpected);
	EXPECT_EQ(ListLines(), lExpected);
	// Scrolled to the last line.
	EXPECT_EQ(m_Backend.ListBox_GetTopIndex(List()), m_Backend.ListBox_GetCount(List()) - 1);
	EXPECT_EQ(spFile->m_lCalls, (std::vector<std::string> {"Create Log.txt", "SetFileName Other.txt"}));

	// The owner unregisters and releases it; the file log is "SYSTEM.LOG" again.
	pObjMgr->UnregisterObject(nullptr, "SYSTEM.LOG");
	spListLog = nullptr;
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get(), spFile.Get());
	LogToSystemLog("After");
	EXPECT_EQ(spFile->m_lLines.back(), "After");
	EXPECT_EQ(ListLines(), lExpected);
}

TEST_F(Win32Log, ListBoxLogWithoutFileLogLeavesTheNameFree)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CWin32_ListBoxLog> spListLog = new CWin32_ListBoxLog(List());
	EXPECT_EQ(spListLog->GetChainedLog(), nullptr);
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spListLog.Get()), "SYSTEM.LOG");
	LogToSystemLog("Only here");
	EXPECT_EQ(ListLines(), (std::vector<std::string> {"Only here"}));
	pObjMgr->UnregisterObject(nullptr, "SYSTEM.LOG");
	spListLog = nullptr;
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get(), nullptr);
}

TEST_F(Win32Log, RefusedLineKeepsTheScrollPositionAndStillReachesTheFile)
{
	TPtr<CTestLog> spFile = new CTestLog(true);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spFile.Get()), "SYSTEM.LOG");
	TPtr<CWin32_ListBoxLog> spListLog = new CWin32_ListBoxLog(List());
	m_Backend.SetListBoxCapacity(List(), 2);
	spListLog->Log("one");
	spListLog->Log("two");
	spListLog->Log("three");
	EXPECT_EQ(ListLines(), (std::vector<std::string> {"one", "two"}));
	EXPECT_EQ(m_Backend.ListBox_GetTopIndex(List()), 1);
	EXPECT_EQ(spFile->m_lLines.size(), 3u);

	// A list box that is gone takes nothing and breaks nothing.
	TPtr<CWin32_ListBoxLog> spStale = new CWin32_ListBoxLog(reinterpret_cast<HWin32>(uintptr_t(0x9999)));
	spStale->Log("lost");
}

TEST_F(Win32Log, ListBoxLogPumpsMessagesSoACloseDuringAJobEndsTheLoopAfterIt)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CTestLog> spFile = new CTestLog(true);
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spFile.Get()), "SYSTEM.LOG");
	TPtr<CWin32_ListBoxLog> spListLog = new CWin32_ListBoxLog(List());
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spListLog.Get()), "SYSTEM.LOG");

	m_spDialog->m_nJobLines = 3;
	ASSERT_TRUE(m_Backend.InjectClose(m_spDialog->GethWnd()));
	EXPECT_EQ(m_spDialog->DoModal(), 0);

	// The first line's pump handled the close; the job still wrote every line.
	EXPECT_TRUE(m_spDialog->Saw(WIN32MSG_CLOSE));
	EXPECT_TRUE(m_spDialog->m_bClosedDuringJob);
	EXPECT_EQ(spFile->m_lLines.size(), 3u);
	EXPECT_EQ(m_spDialog->m_nTurns, 1);
	EXPECT_EQ(m_Backend.GetWindowCount(), 0);
	pObjMgr->UnregisterObject(nullptr, "SYSTEM.LOG");
}

TEST_F(Win32Log, ProgressPositionIsTheTruncatedPercentage)
{
	struct CCase
	{
		fp32 m_Fraction;
		int32 m_Pos;
	};
	const CCase lCases[] = {
		{0.0f, 0}, {0.5f, 50}, {0.999f, 99}, {1.0f, 100}, {0.0149f, 1}, {1.5f, 100}, {-0.25f, 0}, {NAN, 0}, {INFINITY, 100},
	};
	TPtr<CWin32_ProgressBar> spBar = new CWin32_ProgressBar(Bar(), false);
	for (const CCase& Case : lCases)
	{
		m_Backend.Progress_SetPos(Bar(), 42);
		spBar->SetProgress(Case.m_Fraction, 0);
		EXPECT_EQ(m_Backend.Progress_GetPos(Bar()), Case.m_Pos) << Case.m_Fraction;
	}
	// Without a control only the chain is told.
	TPtr<CWin32_ProgressBar> spNoBar = new CWin32_ProgressBar(nullptr, true);
	spNoBar->SetProgress(0.5f, 0);
}

TEST_F(Win32Log, ProgressStepsStopAtTheCount)
{
	TPtr<CWin32_ProgressBar> spBar = new CWin32_ProgressBar(Bar(), false);
	EXPECT_EQ(spBar->GetStepCount(), 1);
	spBar->InitProgressCount(4, 0);
	std::vector<int32> lPositions;
	for (int i = 0; i < 6; i++)
	{
		spBar->IncProgress();
		lPositions.push_back(m_Backend.Progress_GetPos(Bar()));
	}
	EXPECT_EQ(lPositions, (std::vector<int32> {25, 50, 75, 100, 100, 100}));
	EXPECT_EQ(spBar->GetCurrentStep(), 4);

	spBar->InitProgressCount(0, 0);
	EXPECT_EQ(m_Backend.Progress_GetPos(Bar()), 0);
	spBar->IncProgress();
	spBar->IncProgress();
	EXPECT_EQ(m_Backend.Progress_GetPos(Bar()), 0);
	EXPECT_EQ(spBar->GetCurrentStep(), 0);
}

TEST_F(Win32Log, ProgressBarChainsInFrontAndIsRemovedCleanly)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	CRecordProgress* pRecord = new CRecordProgress;
	AddProgressHandler(TPtr<CReferenceCount>(pRecord));

	TPtr<CWin32_ProgressBar> spBar = new CWin32_ProgressBar(Bar(), true);
	AddProgressHandler(TPtr<CReferenceCount>(spBar.Get()));
	// Only the registration held the earlier handler; the chain must keep it alive.
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.PROGRESS").Get(), spBar.Get());

	MRTC_PushProgress(7);
	MRTC_PopProgress();
	MRTC_SetProgress(0.5f);
	EXPECT_EQ(m_Backend.Progress_GetPos(Bar()), 50);
	MRTC_InitProgressCount(2, 3);
	MRTC_IncProgress();
	EXPECT_EQ(m_Backend.Progress_GetPos(Bar()), 50);
	const std::vector<std::string> lExpected = {"Push 7", "Pop", "Set 500 0", "Set 0 0", "Init 2 3", "Set 500 0", "Inc"};
	EXPECT_EQ(pRecord->m_lCalls, lExpected);

	RemoveProgressHandler(TPtr<CReferenceCount>(spBar.Get()));
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.PROGRESS").Get(), static_cast<CReferenceCount*>(pRecord));
	EXPECT_EQ(spBar->m_pChainedProgress, nullptr);
	MRTC_SetProgress(0.25f);
	EXPECT_EQ(m_Backend.Progress_GetPos(Bar()), 50);
	EXPECT_EQ(pRecord->m_lCalls.back(), "Set 250 0");
	spBar = nullptr;
	EXPECT_EQ(pRecord->m_lCalls.size(), lExpected.size() + 1);
}

TEST_F(Win32Log, ProgressPumpsOnlyWhenAsked)
{
	TPtr<CWin32_ProgressBar> spQuiet = new CWin32_ProgressBar(Bar(), false);
	TPtr<CWin32_ProgressBar> spPumping = new CWin32_ProgressBar(Bar(), true);
	m_spDialog->m_lMessages.clear();
	m_Backend.PostMsg(m_spDialog->GethWnd(), WIN32MSG_USER, 0, 0);
	spQuiet->SetProgress(0.1f, 0);
	spQuiet->IncProgress();
	EXPECT_FALSE(m_spDialog->Saw(WIN32MSG_USER));
	spPumping->IncProgress();
	EXPECT_TRUE(m_spDialog->Saw(WIN32MSG_USER));

	// A job reporting progress through the chain keeps the window responsive too.
	AddProgressHandler(TPtr<CReferenceCount>(spPumping.Get()));
	m_spDialog->m_nJobLines = 2;
	m_Backend.InjectClose(m_spDialog->GethWnd());
	EXPECT_EQ(m_spDialog->DoModal(), 0);
	EXPECT_TRUE(m_spDialog->m_bClosedDuringJob);
	EXPECT_EQ(m_Backend.GetWindowCount(), 0); // the bar went with the window
	RemoveProgressHandler(TPtr<CReferenceCount>(spPumping.Get()));
}
