// The free-standing log dialog and the log that feeds it, on the headless back end:
// colours, brush ownership, sizing, scrolling without pumping, and the take-over of
// "SYSTEM.LOG".
#include "MWin32_LogWindow.h"

#include "MRTC_ObjectManager.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
enum
{
	ID_LOGWINDOW = 410,
	ID_LOGLIST = 1020,
	ID_OTHERLIST = 1021,
	ID_MISSING_DIALOG = 499,
};

const CWin32_ControlTemplate g_lLogWindowControls[] = {
	{ID_LOGLIST, EWin32Control_ListBox, nullptr, 5, 5, 200, 100, 0},
	{ID_OTHERLIST, EWin32Control_ListBox, nullptr, 5, 110, 200, 40, 0},
};
const CWin32_DialogTemplate g_LogWindowDialog = {"Log", 300, 200, WIN32_WS_VISIBLE, 0, g_lLogWindowControls, 2};

using NTestSupport::CTestLog;

class Win32LogWindow : public ::testing::Test
{
protected:
	CWin32_HeadlessBackend m_Backend;
	CWin32_BackendScope m_Scope {&m_Backend};
	TPtr<CWin32AppInfo> m_spAppInfo;
	// Whatever the program had installed is put aside for the test.
	NTestSupport::CPutAside m_OldLog {"SYSTEM.LOG"};

	void SetUp() override
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		m_Backend.SetSleepEnabled(false);
		m_spAppInfo = new CWin32AppInfo;
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spAppInfo.Get()), "SYSTEM.WIN32APPINFO");
		ASSERT_TRUE(m_Backend.AddDialogTemplate(ID_LOGWINDOW, g_LogWindowDialog));
	}
	void TearDown() override
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		pObjMgr->UnregisterObject(nullptr, "SYSTEM.WIN32APPINFO");
		// A log window still registered would hold its window.
		while (pObjMgr->GetRegisteredObject("SYSTEM.LOG"))
			pObjMgr->UnregisterObject(nullptr, "SYSTEM.LOG");
		EXPECT_EQ(m_Backend.GetBrushCount(), 0);
		EXPECT_EQ(m_Backend.GetWindowCount(), 0);
	}
	std::vector<std::string> Lines(HWin32 _hList)
	{
		std::vector<std::string> lLines;
		for (int32 i = 0; i < m_Backend.ListBox_GetCount(_hList); i++)
		{
			CStr Line = m_Backend.ListBox_GetString(_hList, i);
			if (strncmp(Line.Str(), "(MRTC_ObjectManager", 19) != 0)
				lLines.push_back(Line.Str());
		}
		return lLines;
	}
};
} // namespace

TEST_F(Win32LogWindow, ColoursItsOwnListBoxAndFitsItToTheClientArea)
{
	TPtr<CWin32_LogWindow> spWindow = new CWin32_LogWindow;
	spWindow->Create(ID_LOGWINDOW, ID_LOGLIST);
	HWin32 hList = spWindow->GetListBox();
	ASSERT_NE(hList, nullptr);
	EXPECT_EQ(hList, spWindow->GetItem(ID_LOGLIST));
	EXPECT_EQ(m_Backend.ListBox_GetHorizontalExtent(hList), 400);
	EXPECT_EQ(m_Backend.GetBrushCount(), 1);
	EXPECT_EQ(m_Backend.GetBrushColor(spWindow->GetBrush()), 0x808080u);

	uint32 Style = 0x10;
	spWindow->OnSetStyle(Style);
	EXPECT_EQ(Style, 0x10u | WIN32_WS_THICKFRAME);

	// Sizing the dialog sizes the list box to the whole client area.
	spWindow->SetSize(320, 240);
	CWin32_Rect Rect;
	ASSERT_TRUE(m_Backend.GetWndRect(hList, Rect));
	EXPECT_EQ(Rect.m_Left, 0);
	EXPECT_EQ(Rect.m_Top, 0);
	EXPECT_EQ(Rect.m_Right, 320);
	EXPECT_EQ(Rect.m_Bottom, 240);

	// Painting its own list box: grey background, black text, the dialog's brush.
	HWin32DC hDC = m_Backend.CreateTestDC();
	EXPECT_EQ(m_Backend.InjectCtlColorListBox(hList, hDC), reinterpret_cast<intptr_t>(spWindow->GetBrush()));
	EXPECT_EQ(m_Backend.GetDCBkColor(hDC), 0x808080u);
	EXPECT_EQ(m_Backend.GetDCTextColor(hDC), 0u);

	// Another list box, or no device context: not handled, nothing coloured.
	HWin32DC hOtherDC = m_Backend.CreateTestDC();
	EXPECT_EQ(m_Backend.InjectCtlColorListBox(spWindow->GetItem(ID_OTHERLIST), hOtherDC), 0);
	EXPECT_EQ(m_Backend.GetDCBkColor(hOtherDC), 0xFFFFFFu);
	EXPECT_EQ(m_Backend.InjectCtlColorListBox(hList, nullptr), 0);

	spWindow->Destroy();
	EXPECT_EQ(m_Backend.GetBrushCount(), 0);
	EXPECT_EQ(spWindow->GetBrush(), nullptr);
	spWindow->Destroy(); // harmless twice
}

TEST_F(Win32LogWindow, BrushGoesWithTheWindowHoweverItEnds)
{
	// Created twice: the first dialog and its brush are gone.
	TPtr<CWin32_LogWindow> spWindow = new CWin32_LogWindow;
	spWindow->Create(ID_LOGWINDOW, ID_LOGLIST);
	spWindow->Create(ID_LOGWINDOW, ID_LOGLIST);
	EXPECT_EQ(m_Backend.GetBrushCount(), 1);
	EXPECT_EQ(m_Backend.GetWindowCount(), 3); // one dialog and its two list boxes

	// Released while the dialog is open.
	spWindow = nullptr;
	EXPECT_EQ(m_Backend.GetBrushCount(), 0);
	EXPECT_EQ(m_Backend.GetWindowCount(), 0);

	// Closed by the user.
	spWindow = new CWin32_LogWindow;
	spWindow->Create(ID_LOGWINDOW, ID_LOGLIST);
	m_Backend.InjectClose(spWindow->GethWnd());
	EXPECT_EQ(spWindow->DoModal(), 0);
	EXPECT_EQ(m_Backend.GetBrushCount(), 0);
	EXPECT_FALSE(spWindow->IsOpen());
}

TEST_F(Win32LogWindow, AddLineScrollsWithoutPumping)
{
	TPtr<CWin32_LogWindow> spWindow = new CWin32_LogWindow;
	spWindow->AddLine(CStr("before the dialog")); // nothing to show it in
	spWindow->Create(ID_LOGWINDOW, ID_LOGLIST);
	HWin32 hList = spWindow->GetListBox();
	ASSERT_TRUE(m_Backend.PostMsg(spWindow->GethWnd(), WIN32MSG_USER, 0, 0));

	m_Backend.SetListBoxCapacity(hList, 3);
	for (const char* pLine : {"one", "two", "three", "refused"})
		spWindow->AddLine(CStr(pLine));
	EXPECT_EQ(Lines(hList), (std::vector<std::string> {"one", "two", "three"}));
	EXPECT_EQ(m_Backend.ListBox_GetTopIndex(hList), 2); // the refused line kept the view
	EXPECT_EQ(m_Backend.GetQueueLength(), 1);           // not pumped
	spWindow->Destroy();
	spWindow->AddLine(CStr("after"));
}

TEST_F(Win32LogWindow, LogFileWindowFrontsTheFileLogAndGivesItBack)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CTestLog> spFile = new CTestLog(true);
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spFile.Get()), "SYSTEM.LOG");

	TPtr<CLogFileWindow> spLog = new CLogFileWindow(ID_LOGWINDOW, ID_LOGLIST);
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get(), nullptr); // taken over, not yet registered
	EXPECT_EQ(spLog->GetChainedLog(), static_cast<ILogFile*>(spFile.Get()));
	CWin32_Point Pos = spLog->GetWindow().GetPosition();
	EXPECT_EQ(Pos.m_X, 60);
	EXPECT_EQ(Pos.m_Y, 60);
	ASSERT_TRUE(pObjMgr->RegisterObject(TPtr<CReferenceCount>(spLog.Get()), "SYSTEM.LOG"));

	m_Backend.PostMsg(spLog->GetWindow().GethWnd(), WIN32MSG_USER, 0, 0);
	LogToSystemLog("First");
	LogToSystemLog(CStr("Second %d", 2));
	spLog->Log((const char*)nullptr);
	spLog->Create(CStr("Log.txt"), false);
	spLog->SetFileName(CStr("Other.txt"), true);

	const std::vector<std::string> lExpected = {"First", "Second 2", ""};
	HWin32 hList = spLog->GetWindow().GetListBox();
	EXPECT_EQ(spFile->m_lLines, lExpected);
	EXPECT_EQ(Lines(hList), lExpected);
	EXPECT_EQ(m_Backend.ListBox_GetTopIndex(hList), m_Backend.ListBox_GetCount(hList) - 1);
	EXPECT_EQ(spFile->m_lCalls, (std::vector<std::string> {"Create Log.txt", "SetFileName Other.txt"}));
	EXPECT_EQ(m_Backend.GetQueueLength(), 1);

	pObjMgr->UnregisterObject(nullptr, "SYSTEM.LOG");
	spLog = nullptr;
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get(), static_cast<CReferenceCount*>(spFile.Get()));
	EXPECT_EQ(m_Backend.GetWindowCount(), 0);
	EXPECT_EQ(m_Backend.GetBrushCount(), 0);
	PumpMessages(); // the message for the window that went is dropped
}

TEST_F(Win32LogWindow, LogFileWindowWithoutFileLogLeavesTheNameFree)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CLogFileWindow> spLog = new CLogFileWindow(ID_LOGWINDOW, ID_LOGLIST);
	EXPECT_EQ(spLog->GetChainedLog(), nullptr);
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spLog.Get()), "SYSTEM.LOG");
	LogToSystemLog("Only here");
	EXPECT_EQ(Lines(spLog->GetWindow().GetListBox()), (std::vector<std::string> {"Only here"}));

	// The user closes the window; logging goes on into the file side only.
	m_Backend.InjectClose(spLog->GetWindow().GethWnd());
	PumpMessages();
	LogToSystemLog("After close");

	pObjMgr->UnregisterObject(nullptr, "SYSTEM.LOG");
	spLog = nullptr;
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get(), nullptr);
}

TEST_F(Win32LogWindow, LogFileWindowThatCannotOpenLeavesTheLogInPlace)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CTestLog> spFile = new CTestLog(true);
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spFile.Get()), "SYSTEM.LOG");
	EXPECT_EQ(NTestSupport::MessageOf([] { TPtr<CLogFileWindow> spLog = new CLogFileWindow(ID_MISSING_DIALOG, ID_LOGLIST); }),
		"Unable to create dialog.");
	EXPECT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get(), static_cast<CReferenceCount*>(spFile.Get()));
	// The error itself went to the file log.
	ASSERT_FALSE(spFile->m_lLines.empty());
	EXPECT_NE(spFile->m_lLines.back().find("Unable to create dialog."), std::string::npos);
}
