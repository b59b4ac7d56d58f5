// Window and dialog wrappers on the headless back end: binding on the first message,
// creation failures, destruction, the polling modal loop, drops, and a small dialog
// whose settings map to a combo box, a check box and an edit control and back.
#include "MWin32_Window.h"

#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
// The size is compared first because the subtraction is unsigned: with an _End longer than _Text
// it would wrap to a huge position, and compare would throw.
bool EndsWith(const std::string& _Text, const std::string& _End)
{
	return _Text.size() >= _End.size() && _Text.compare(_Text.size() - _End.size(), _End.size(), _End) == 0;
}

// A private headless back end and the application record for each test.
class Win32Window : public ::testing::Test
{
protected:
	// Declared ahead of m_Scope, which points to it, and so destroyed after it.
	CWin32_HeadlessBackend m_Backend;
	CWin32_BackendScope m_Scope {&m_Backend};
	TPtr<CWin32AppInfo> m_spAppInfo;

	void SetUp() override
	{
		// Sleeping is turned off but still added up, so the modal loop tests run without delay and
		// can check GetSleptMs.
		m_Backend.SetSleepEnabled(false);
		m_spAppInfo = new CWin32AppInfo;
		// Constructing a window looks this record up by name and raises without it, so it has to
		// be registered before a test creates its first window object.
		ASSERT_TRUE(MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spAppInfo.Get()), "SYSTEM.WIN32APPINFO"));
	}
	void TearDown() override
	{
		MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.WIN32APPINFO");
		// Leave no message behind for the next test's back end.
		CWin32_Msg Msg;
		// Passing true removes the message that was found, so the loop ends once the queue is
		// empty. A closed dialog, for example, leaves a quit message here.
		while (m_Backend.PeekMsg(Msg, true))
		{
		}
	}
};

// Counts the calls of the creation and destruction hooks and lets a test add style bits, so the
// tests can see when CWin32_Window calls its virtual methods.
class CTestWindow : public CWin32_Window
{
public:
	int m_nCreate = 0;
	int m_nDestroy = 0;
	uint32 m_StyleAdd = 0;
	// Static so that it can still be read after the object has been released, when m_nDestroy no
	// longer exists.
	static inline int ms_nDestroyHooks = 0;
	void OnCreate() override { m_nCreate++; }
	void OnDestroy() override
	{
		m_nDestroy++;
		ms_nDestroyHooks++;
	}
	// Adds bits to the style under construction and keeps those already there. m_StyleAdd must be
	// set before Create to have an effect.
	void OnSetStyle(uint32& _Style) override { _Style |= m_StyleAdd; }
};

// These numbers tie the template to the code: GetItem finds a control by the id given in
// g_lTestControls, so a change is needed in one place, here.
enum
{
	ID_TEST_DIALOG = 201,
	ID_PLATFORM = 1033,
	ID_OBJECTSONLY = 1030,
	ID_GAMEPATH = 1040,
	ID_LOGLIST = 1010,
};

const CWin32_ControlTemplate g_lTestControls[] = {
	{ID_LOGLIST, EWin32Control_ListBox, nullptr, 86, 4, 350, 221, 0},
	{ID_PLATFORM, EWin32Control_ComboBox, nullptr, 3, 12, 81, 48, 0},
	{ID_OBJECTSONLY, EWin32Control_CheckBox, "Objects only", 10, 90, 69, 9, 0},
	{ID_GAMEPATH, EWin32Control_Edit, "", 10, 100, 69, 9, 0},
	{-1, EWin32Control_Label, "Platform", 4, 3, 29, 8, 0},
};
// The control count is computed from the array, so a control added there is picked up here.
// WIN32_WS_EX_ACCEPTFILES is what lets the drop tests inject files into this dialog.
const CWin32_DialogTemplate g_TestDialog = {"Test dialog", 440, 240, WIN32_WS_VISIBLE, WIN32_WS_EX_ACCEPTFILES, g_lTestControls,
	int32(sizeof(g_lTestControls) / sizeof(g_lTestControls[0]))};

// A compiler-style dialog: a settings record shown in its controls, a queue of
// dropped paths, and an idle hook run by the modal loop.
class CTestDialog : public CWin32_Dialog
{
public:
	struct CSettings
	{
		// Holds the item data of the chosen combo box entry, which OnCreate sets to the number of
		// the entry in its list of names.
		int32 m_Platform = 0;
		int32 m_bObjectsOnly = 0;
		std::string m_GamePath;
	};
	CSettings m_Settings;
	std::vector<std::string> m_lQueue;
	std::vector<uint32> m_lMessages;
	int m_nCreate = 0;
	int m_nTurns = 0;
	// The turn, counted by IsOpen, at which the close box is pressed. Turns count up from 1, so
	// the default -1 does not match and the dialog stays open.
	int m_CloseAtTurn = -1;
	CWin32_HeadlessBackend* m_pBackend = nullptr;

	// Runs when the controls already exist, since it looks them up with GetItem. The combo box is
	// filled first and the settings are applied last, because selecting an entry that is not there
	// yet would fail.
	void OnCreate() override
	{
		m_nCreate++;
		IWin32Backend* pBackend = Win32_GetBackend();
		const char* lPlatforms[] = {"PC", "Xbox", "Playstation2", "GameCube"};
		for (int i = 0; i < 4; i++)
		{
			int32 Index = pBackend->ComboBox_AddString(GetItem(ID_PLATFORM), lPlatforms[i]);
			// The entry's number is stored as its item data at the index that AddString returned.
			// ControlsToSettings reads this data back, while SettingsToControls selects by
			// position, so the names must stay in platform order for the two to agree.
			pBackend->ComboBox_SetItemData(GetItem(ID_PLATFORM), Index, i);
		}
		SettingsToControls();
	}
	intptr_t OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) override
	{
		// Recorded before anything else is done, so the list has the messages in the order they
		// arrived, including those passed on to the base class.
		m_lMessages.push_back(_Msg);
		if (_Msg == WIN32MSG_DROPFILES)
		{
			// For a drop, _wParam is the handle of the dropped list. The paths are copied into
			// m_lQueue before FinishDrop releases it, and the drop tests check that no list stays
			// open.
			IWin32Backend* pBackend = Win32_GetBackend();
			int32 n = pBackend->QueryDropCount(_wParam);
			for (int32 i = 0; i < n; i++)
				m_lQueue.push_back(pBackend->QueryDropFile(_wParam, i).Str());
			pBackend->FinishDrop(_wParam);
		}
		// Every message goes on to the base class, drops included, so the dialog's usual handling
		// still takes place.
		return CWin32_Dialog::OnMessage(_Msg, _wParam, _lParam);
	}
	// The modal loop asks this once per turn, which makes it a convenient place to count turns and
	// to press the close box at a chosen one.
	bool IsOpen() override
	{
		m_nTurns++;
		// InjectClose puts the close in the queue and does not act on it. The answer for this same
		// turn is therefore still "open", and the dialog closes when the loop next pumps messages.
		if (m_nTurns == m_CloseAtTurn && m_pBackend)
			m_pBackend->InjectClose(GethWnd());
		return CWin32_Dialog::IsOpen();
	}

	void SettingsToControls()
	{
		IWin32Backend* pBackend = Win32_GetBackend();
		pBackend->ComboBox_SetCurSel(GetItem(ID_PLATFORM), m_Settings.m_Platform);
		pBackend->Button_SetCheck(GetItem(ID_OBJECTSONLY), m_Settings.m_bObjectsOnly);
		pBackend->SetText(GetItem(ID_GAMEPATH), m_Settings.m_GamePath.c_str());
	}
	void ControlsToSettings()
	{
		IWin32Backend* pBackend = Win32_GetBackend();
		HWin32 hPlatform = GetItem(ID_PLATFORM);
		// There must be a selection. Without one the index is -1 and the item data is
		// WIN32_CB_ERR, which would then be stored as the platform.
		m_Settings.m_Platform = int32(pBackend->ComboBox_GetItemData(hPlatform, pBackend->ComboBox_GetCurSel(hPlatform)));
		m_Settings.m_bObjectsOnly = pBackend->Button_GetCheck(GetItem(ID_OBJECTSONLY));
		m_Settings.m_GamePath = pBackend->GetText(GetItem(ID_GAMEPATH)).Str();
	}
};
} // namespace

// Covers both ways in which the lookup can fail: no object under the name, and an object that is
// not a CWin32AppInfo.
TEST_F(Win32Window, WindowNeedsTheApplicationRecord)
{
	// Takes away the record that SetUp registered.
	MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.WIN32APPINFO");
	EXPECT_EQ(MessageOf([] { TPtr<CTestWindow> sp = new CTestWindow; }), "No win-app info.");
	// Another kind of object under the name is refused as well.
	TPtr<CReferenceCount> spOther = new CReferenceCount;
	// This object stays registered at the end of the test; TearDown unregisters by name, so it is
	// removed like the usual one.
	MRTC_GetObjectManager()->RegisterObject(spOther, "SYSTEM.WIN32APPINFO");
	EXPECT_EQ(MessageOf([] { TPtr<CTestWindow> sp = new CTestWindow; }), "No win-app info.");
}

// Follows one window through its life: creation with binding, moving and sizing, destruction, and
// then the same calls on an object that has no window left.
TEST_F(Win32Window, WindowBindsOnItsFirstMessageAndUnbindsOnDestroy)
{
	TPtr<CTestWindow> spWindow = new CTestWindow;
	spWindow->m_StyleAdd = WIN32_WS_THICKFRAME;
	// The number of bound windows is shared by the class, so tests compare it with a starting
	// value and not with a fixed count.
	int nBound = CWin32_Window::GetNumBoundWindows();
	// The first four numbers are edges, not a position and a size: from 10 to 110 and from 20 to
	// 70 gives the 100 by 50 checked below.
	spWindow->Create(10, 20, 110, 70, 0, 0, nullptr);

	// Kept in a local because the object forgets its handle on Destroy, and the back end is asked
	// about the old handle afterwards.
	HWin32 hWnd = spWindow->GethWnd();
	ASSERT_NE(hWnd, nullptr);
	EXPECT_EQ(spWindow->m_nCreate, 1);
	EXPECT_EQ(CWin32_Window::FindWindow(hWnd), spWindow.Get());
	EXPECT_EQ(CWin32_Window::GetNumBoundWindows(), nBound + 1);
	EXPECT_TRUE(m_Backend.IsVisible(hWnd));
	EXPECT_EQ(m_Backend.GetStyle(hWnd) & WIN32_WS_THICKFRAME, WIN32_WS_THICKFRAME);
	EXPECT_NE(m_Backend.FindWndClass("CWin32_Window"), 0);

	CWin32_Point Pos = spWindow->GetPosition(), Size = spWindow->GetSize();
	EXPECT_EQ(Pos.m_X, 10);
	EXPECT_EQ(Pos.m_Y, 20);
	EXPECT_EQ(Size.m_X, 100);
	EXPECT_EQ(Size.m_Y, 50);
	spWindow->SetPosition(-5, 7);
	// Sizing must leave the position alone, and a negative position is valid: after both calls the
	// window is still at -5, 7.
	spWindow->SetSize(30, 40);
	Pos = spWindow->GetPosition();
	Size = spWindow->GetSize();
	EXPECT_EQ(Pos.m_X, -5);
	EXPECT_EQ(Pos.m_Y, 7);
	EXPECT_EQ(Size.m_X, 30);
	EXPECT_EQ(Size.m_Y, 40);

	spWindow->Destroy();
	EXPECT_EQ(spWindow->GethWnd(), nullptr);
	EXPECT_EQ(spWindow->m_nDestroy, 1);
	EXPECT_FALSE(m_Backend.IsWnd(hWnd));
	EXPECT_EQ(CWin32_Window::GetNumBoundWindows(), nBound);
	// Destroying twice is allowed. The count stays at 1, so the hook does not run for a window
	// that is already gone.
	spWindow->Destroy();
	EXPECT_EQ(spWindow->m_nDestroy, 1);
	Pos = spWindow->GetPosition();
	Size = spWindow->GetSize();
	// The bitwise OR of the four numbers is 0 exactly when each of them is 0.
	EXPECT_EQ(Pos.m_X | Pos.m_Y | Size.m_X | Size.m_Y, 0);
	// Without a window nothing is moved and nothing fails.
	spWindow->SetPosition(1, 1);
	spWindow->SetSize(1, 1);
}

// The second Create on spFirst has to destroy its old window and unbind it without disturbing
// spSecond, which uses the same window class.
TEST_F(Win32Window, WindowOfTheSameClassCanBeCreatedAgain)
{
	TPtr<CTestWindow> spFirst = new CTestWindow, spSecond = new CTestWindow;
	spFirst->Create(0, 0, 10, 10, 0, 0, nullptr);
	spSecond->Create(0, 0, 10, 10, 0, 0, nullptr);
	HWin32 hOld = spFirst->GethWnd();
	spFirst->Create(0, 0, 20, 20, 0, 0, nullptr); // replaces its own window
	EXPECT_FALSE(m_Backend.IsWnd(hOld));
	EXPECT_EQ(CWin32_Window::FindWindow(spFirst->GethWnd()), spFirst.Get());
	EXPECT_EQ(CWin32_Window::FindWindow(spSecond->GethWnd()), spSecond.Get());
	// Three windows were created and one was replaced, so two remain.
	EXPECT_EQ(m_Backend.GetWindowCount(), 2);
}

// Registration can fail with a known code, with an unknown one, or with error 0. The first two
// raise, while 0 is reported by the return value alone.
TEST_F(Win32Window, ClassRegistrationFailuresNameTheError)
{
	struct CCase
	{
		uint32 m_Error;
		const char* m_pMessage;
	};
	// The failure is made to happen before the class exists, and after.
	const CCase lCases[] = {
		{WIN32ERROR_INVALID_PARAMETER, "Win32: The parameter is incorrect."},
		{12345, "Invalid Win32 error code 12345"},
		{0, ""},
	};
	for (const CCase& Case : lCases)
	{
		TPtr<CTestWindow> spWindow = new CTestWindow;
		m_Backend.FailNext(CWin32_HeadlessBackend::EFailure_RegisterClass, Case.m_Error);
		// Starts at -1, a value that differs from the expected 0, so the check for error 0 shows
		// that the call really returned. In the raising cases it is not assigned.
		int Atom = -1;
		EXPECT_EQ(MessageOf([&] { Atom = spWindow->Win32_RegisterClass(); }), Case.m_pMessage) << Case.m_Error;
		if (Case.m_Error == 0)
		{
			EXPECT_EQ(Atom, 0);
		}
		// The next registration goes through.
		EXPECT_NE(spWindow->Win32_RegisterClass(), 0);
	}
}

// Create has to announce the object before the back end makes the window, because the first
// message arrives during creation. If creation fails, that announcement must be withdrawn, or the
// next unknown window would be bound to the wrong object.
TEST_F(Win32Window, FailedCreationLeavesNoBindingBehind)
{
	int nBound = CWin32_Window::GetNumBoundWindows();
	TPtr<CTestWindow> spFailed = new CTestWindow;
	m_Backend.FailNext(CWin32_HeadlessBackend::EFailure_CreateWindow, WIN32ERROR_INVALID_PARAMETER);
	EXPECT_EQ(MessageOf([&] { spFailed->Create(0, 0, 10, 10, 0, 0, nullptr); }), "Unable to create window.");
	EXPECT_TRUE(EndsWith(NTestSupport::FunctionOf([&] {
		// Set again inside the lambda because the earlier failure was used up by the first Create.
		m_Backend.FailNext(CWin32_HeadlessBackend::EFailure_CreateWindow, 87);
		spFailed->Create(0, 0, 10, 10, 0, 0, nullptr);
	}),
		"::Create"));
	EXPECT_EQ(spFailed->GethWnd(), nullptr);
	EXPECT_EQ(CWin32_Window::GetNumBoundWindows(), nBound);

	// A window created by someone else afterwards is not claimed by the failed object.
	CWin32_Window::WindowProc(reinterpret_cast<HWin32>(uintptr_t(0x7777)), WIN32MSG_CREATE, 0, 0);
	// The handle 0x7777 was made up for this test. If the failed object were still waiting for its
	// window, the create message above would have bound it to this handle.
	EXPECT_EQ(CWin32_Window::FindWindow(reinterpret_cast<HWin32>(uintptr_t(0x7777))), nullptr);

	TPtr<CTestDialog> spDialog = new CTestDialog;
	// No template was added under 9999, so creation fails without an injected error. The dialog
	// path must clean up its binding as well.
	EXPECT_EQ(MessageOf([&] { spDialog->CreateFromResource(9999); }), "Unable to create dialog.");
	EXPECT_EQ(CWin32_Window::GetNumBoundWindows(), nBound);
}

// Messages can still name a window that is unknown or gone. The static procedures, the lookup and
// the back end must answer quietly instead of using the handle.
TEST_F(Win32Window, MessagesForUnknownWindowsAnswerZero)
{
	HWin32 hBogus = reinterpret_cast<HWin32>(uintptr_t(0x4242));
	EXPECT_EQ(CWin32_Window::WindowProc(hBogus, WIN32MSG_CLOSE, 0, 0), 0);
	EXPECT_EQ(CWin32_Window::DialogProc(hBogus, WIN32MSG_INITDIALOG, 0, 0), 0);
	EXPECT_EQ(CWin32_Window::FindWindow(nullptr), nullptr);
	EXPECT_FALSE(m_Backend.PostMsg(hBogus, WIN32MSG_CLOSE, 0, 0));
	CWin32_Msg Msg = {hBogus, WIN32MSG_CLOSE, 0, 0};
	EXPECT_EQ(m_Backend.DispatchMsg(Msg), 0);
}

// The object exists but Create was not called, so it has no entry to remove. That is raised as an
// error and not ignored, and the error names the static method.
TEST_F(Win32Window, RemovingAnUnboundWindowRaises)
{
	TPtr<CTestWindow> spWindow = new CTestWindow;
	EXPECT_EQ(MessageOf([&] { CWin32_Window::RemoveWindow(spWindow); }), "Window not found.");
	EXPECT_TRUE(EndsWith(NTestSupport::FunctionOf([&] { CWin32_Window::RemoveWindow(spWindow); }), "CWin32_Window::RemoveWindow"));
}

TEST_F(Win32Window, CloseBoxDestroysAPlainWindow)
{
	TPtr<CTestWindow> spWindow = new CTestWindow;
	spWindow->Create(0, 0, 10, 10, 0, 0, nullptr);
	// The close waits in the queue; the window is destroyed when PumpMessages delivers it, not by
	// this call.
	ASSERT_TRUE(m_Backend.InjectClose(spWindow->GethWnd()));
	PumpMessages();
	EXPECT_EQ(spWindow->GethWnd(), nullptr);
	EXPECT_EQ(spWindow->m_nDestroy, 1);
	EXPECT_EQ(m_Backend.GetWindowCount(), 0);
}

// An attached window belongs to someone else. The test checks the two ways in which the wrapper
// might destroy it: an explicit Destroy and the release of the object.
TEST_F(Win32Window, AttachedWindowIsNeverDestroyed)
{
	// The class has a window procedure of its own, so the window's messages do not pass through
	// CWin32_Window and no binding is made.
	ASSERT_NE(m_Backend.RegisterWndClass("Foreign", [](HWin32, uint32, uintptr_t, intptr_t) -> intptr_t { return 0; }, 0, 0, nullptr), 0);
	HWin32 hForeign = m_Backend.CreateWnd(0, "Foreign", "", 0, 0, 0, 5, 5, nullptr, 0, nullptr, nullptr);
	ASSERT_NE(hForeign, nullptr);
	int nBound = CWin32_Window::GetNumBoundWindows();
	{
		TPtr<CTestWindow> spWindow = new CTestWindow;
		spWindow->Attach(hForeign);
		EXPECT_EQ(spWindow->GethWnd(), hForeign);
		EXPECT_EQ(CWin32_Window::GetNumBoundWindows(), nBound);
		EXPECT_EQ(spWindow->GetSize().m_X, 5);
		// Destroy on an attached window raises nothing and leaves the window standing.
		EXPECT_EQ(MessageOf([&] { spWindow->Destroy(); }), "");
		EXPECT_TRUE(m_Backend.IsWnd(hForeign));
		// After the foreign window is let go, an own window is destroyed normally.
		spWindow->Create(0, 0, 10, 10, 0, 0, nullptr);
		HWin32 hOwn = spWindow->GethWnd();
		spWindow->Destroy();
		EXPECT_FALSE(m_Backend.IsWnd(hOwn));
		// Attached once more so that the object still holds the foreign handle when the block
		// ends, which tests the release.
		spWindow->Attach(hForeign);
	}
	EXPECT_TRUE(m_Backend.IsWnd(hForeign));
	// The wrapper leaves the window alone, so the test has to remove it itself.
	m_Backend.DestroyWnd(hForeign);
}

TEST_F(Win32Window, ReleasingTheObjectDestroysItsWindowWithoutTheDerivedHook)
{
	int nBound = CWin32_Window::GetNumBoundWindows();
	TPtr<CTestWindow> spWindow = new CTestWindow;
	spWindow->Create(0, 0, 10, 10, 0, 0, nullptr);
	int nHooks = CTestWindow::ms_nDestroyHooks;
	// Releases the last reference. When the base class destructor destroys the window, the
	// CTestWindow part has already been destroyed, so the virtual call does not reach its
	// OnDestroy and the static count stays the same. Cleanup in a derived OnDestroy therefore
	// needs an explicit Destroy first.
	spWindow = nullptr;
	EXPECT_EQ(CTestWindow::ms_nDestroyHooks, nHooks);
	EXPECT_EQ(m_Backend.GetWindowCount(), 0);
	EXPECT_EQ(CWin32_Window::GetNumBoundWindows(), nBound);
}

// Takes a dialog from its template to the close box and checks that OnCreate ran once with the
// controls in place.
TEST_F(Win32Window, DialogFromResourceInitialisesAndShowsItsControls)
{
	// The template has to be added before CreateFromResource, which finds it by this number.
	ASSERT_TRUE(m_Backend.AddDialogTemplate(ID_TEST_DIALOG, g_TestDialog));
	TPtr<CTestDialog> spDialog = new CTestDialog;
	spDialog->CreateFromResource(ID_TEST_DIALOG);
	ASSERT_TRUE(spDialog->IsOpen());
	EXPECT_EQ(spDialog->m_nCreate, 1);
	EXPECT_TRUE(m_Backend.IsVisible(spDialog->GethWnd()));
	EXPECT_EQ(m_Backend.GetText(spDialog->GethWnd()), CStr("Test dialog"));
	EXPECT_NE(spDialog->GetItem(ID_LOGLIST), nullptr);
	EXPECT_EQ(spDialog->GetItem(4711), nullptr);
	EXPECT_EQ(m_Backend.ComboBox_GetCount(spDialog->GetItem(ID_PLATFORM)), 4);
	// A size change reaches the dialog with the client size.
	spDialog->SetSize(300, 200);
	ASSERT_FALSE(spDialog->m_lMessages.empty());
	// Looks at the last message received, so the resize must be delivered at once and not left in
	// the queue.
	EXPECT_EQ(spDialog->m_lMessages.back(), uint32(WIN32MSG_SIZE));

	// The close box ends the dialog, destroys it with its controls and posts the quit.
	CWin32_Window::DialogProc(spDialog->GethWnd(), WIN32MSG_CLOSE, 0, 0);
	EXPECT_FALSE(spDialog->IsOpen());
	EXPECT_EQ(m_Backend.GetWindowCount(), 0);
	CWin32_Msg Msg;
	ASSERT_TRUE(m_Backend.PeekMsg(Msg, true));
	EXPECT_EQ(Msg.m_Message, uint32(WIN32MSG_QUIT));
}

// Each case starts from a fresh copy of the good template and changes one field, so the refusal
// can be put down to that field: a null control list with a count above zero, a negative count, a
// negative width.
TEST_F(Win32Window, MalformedDialogTemplatesAreRefused)
{
	CWin32_DialogTemplate Forged = g_TestDialog;
	Forged.m_pControls = nullptr;
	EXPECT_FALSE(m_Backend.AddDialogTemplate(1, Forged));
	Forged = g_TestDialog;
	Forged.m_nControls = -3;
	EXPECT_FALSE(m_Backend.AddDialogTemplate(1, Forged));
	Forged = g_TestDialog;
	Forged.m_Width = -1;
	EXPECT_FALSE(m_Backend.AddDialogTemplate(1, Forged));
}

TEST_F(Win32Window, ModalLoopEndsOnTheTurnAfterTheClose)
{
	ASSERT_TRUE(m_Backend.AddDialogTemplate(ID_TEST_DIALOG, g_TestDialog));
	TPtr<CTestDialog> spDialog = new CTestDialog;
	spDialog->m_pBackend = &m_Backend;
	// On turn 3 IsOpen queues the close and still answers open. The loop pumps the message, the
	// dialog goes away, and turn 4 gives the answer that ends the loop.
	spDialog->m_CloseAtTurn = 3;
	spDialog->CreateFromResource(ID_TEST_DIALOG);
	EXPECT_EQ(spDialog->DoModal(), 0);
	// Three open turns, each pumping and sleeping 20 ms, then the closed answer.
	EXPECT_EQ(spDialog->m_nTurns, 4);
	EXPECT_EQ(m_Backend.GetSleptMs(), 60u);
	EXPECT_EQ(spDialog->GethWnd(), nullptr);
	EXPECT_EQ(m_Backend.GetWindowCount(), 0);
}

TEST_F(Win32Window, ModalLoopWithoutWindowReturnsAtOnce)
{
	TPtr<CTestDialog> spDialog = new CTestDialog;
	EXPECT_EQ(spDialog->DoModal(), 0);
	// IsOpen is asked before pumping and sleeping, so a dialog that was not created costs one
	// question and no sleep.
	EXPECT_EQ(spDialog->m_nTurns, 1);
	EXPECT_EQ(m_Backend.GetSleptMs(), 0u);
}

TEST_F(Win32Window, DropsArriveInDropOrder)
{
	ASSERT_TRUE(m_Backend.AddDialogTemplate(ID_TEST_DIALOG, g_TestDialog));
	TPtr<CTestDialog> spDialog = new CTestDialog;
	spDialog->CreateFromResource(ID_TEST_DIALOG);
	const char* lFirst[] = {"c:\\maps\\a.map", "c:\\b.XW"};
	const char* lSecond[] = {"c:\\models"};
	ASSERT_TRUE(m_Backend.InjectDrop(spDialog->GethWnd(), lFirst, 2));
	ASSERT_TRUE(m_Backend.InjectDrop(spDialog->GethWnd(), lSecond, 1));
	// Both drops are queued before the first is handled, so the order of the three paths depends
	// on the queue as well as on the order within a drop.
	PumpMessages();
	ASSERT_EQ(spDialog->m_lQueue.size(), 3u);
	EXPECT_EQ(spDialog->m_lQueue[0], "c:\\maps\\a.map");
	EXPECT_EQ(spDialog->m_lQueue[1], "c:\\b.XW");
	EXPECT_EQ(spDialog->m_lQueue[2], "c:\\models");
	EXPECT_EQ(m_Backend.GetOpenDropCount(), 0);

	// A control does not accept drops; a drop for a window that is gone is released.
	EXPECT_FALSE(m_Backend.InjectDrop(spDialog->GetItem(ID_LOGLIST), lSecond, 1));
	ASSERT_TRUE(m_Backend.InjectDrop(spDialog->GethWnd(), lSecond, 1));
	// The drop is still in the queue when its window goes away. OnMessage cannot release it any
	// more, so pumping must do so, or the count below would be 1.
	spDialog->Destroy();
	PumpMessages();
	EXPECT_EQ(m_Backend.GetOpenDropCount(), 0);
}

// Goes from the settings to the controls at creation, then back after the controls were changed,
// using values that differ each time.
TEST_F(Win32Window, SettingsAndControlsMapBothWays)
{
	ASSERT_TRUE(m_Backend.AddDialogTemplate(ID_TEST_DIALOG, g_TestDialog));
	TPtr<CTestDialog> spDialog = new CTestDialog;
	// Set before CreateFromResource because OnCreate copies the settings into the controls; later
	// changes would need SettingsToControls.
	spDialog->m_Settings.m_Platform = 2;
	spDialog->m_Settings.m_bObjectsOnly = 1;
	spDialog->m_Settings.m_GamePath = "nqx1\\";
	spDialog->CreateFromResource(ID_TEST_DIALOG);

	HWin32 hPlatform = spDialog->GetItem(ID_PLATFORM);
	EXPECT_EQ(m_Backend.ComboBox_GetCurSel(hPlatform), 2);
	EXPECT_EQ(m_Backend.ComboBox_GetString(hPlatform, 2), CStr("Playstation2"));
	EXPECT_EQ(m_Backend.Button_GetCheck(spDialog->GetItem(ID_OBJECTSONLY)), 1);
	EXPECT_EQ(m_Backend.GetText(spDialog->GetItem(ID_GAMEPATH)), CStr("nqx1\\"));

	// The user changes the controls; the settings follow.
	m_Backend.ComboBox_SetCurSel(hPlatform, m_Backend.ComboBox_FindStringExact(hPlatform, -1, "gamecube"));
	m_Backend.Button_SetCheck(spDialog->GetItem(ID_OBJECTSONLY), 0);
	m_Backend.SetText(spDialog->GetItem(ID_GAMEPATH), "data\\");
	spDialog->ControlsToSettings();
	// "gamecube" matched "GameCube" without regard to case. It is the fourth entry, with item data
	// 3.
	EXPECT_EQ(spDialog->m_Settings.m_Platform, 3);
	EXPECT_EQ(spDialog->m_Settings.m_bObjectsOnly, 0);
	EXPECT_EQ(spDialog->m_Settings.m_GamePath, "data\\");

	// A check box and a combo box answer only their own kind of request.
	EXPECT_FALSE(m_Backend.Button_SetCheck(hPlatform, 1));
	EXPECT_EQ(m_Backend.ComboBox_GetCount(spDialog->GetItem(ID_OBJECTSONLY)), WIN32_CB_ERR);
	// There are four entries, so 9 is out of range. The call reports the error and also clears the
	// selection, as the -1 below shows.
	EXPECT_EQ(m_Backend.ComboBox_SetCurSel(hPlatform, 9), WIN32_CB_ERR);
	EXPECT_EQ(m_Backend.ComboBox_GetCurSel(hPlatform), -1);
	EXPECT_EQ(m_Backend.ComboBox_GetItemData(hPlatform, -1), WIN32_CB_ERR);
}

// With no user present a message box must not wait. It is printed, recorded and answered at once,
// and the test fixes the printed form, the answers and the order of the record.
TEST_F(Win32Window, MessageBoxesPrintAndBeepsAreCounted)
{
	::testing::internal::CaptureStderr();
	EXPECT_EQ(m_Backend.ShowMessageBox(nullptr, "Something failed.", "ULV Exception report.", WIN32_MB_OK), int32(WIN32_IDOK));
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ULV Exception report.: Something failed.\n");
	EXPECT_EQ(m_Backend.GetLastMessageBox(), CStr("ULV Exception report.: Something failed."));
	// A question is answered No: nobody is there to ask for a retry.
	::testing::internal::CaptureStderr();
	EXPECT_EQ(m_Backend.ShowMessageBox(nullptr, "Retry?", "Warning", WIN32_MB_YESNO), int32(WIN32_IDNO));
	::testing::internal::GetCapturedStderr();
	// Kept from oldest to newest, in the same "caption: text" form as the printed line but without
	// its line feed.
	EXPECT_EQ(m_Backend.GetMessageBoxes(),
		(std::vector<std::string>{"ULV Exception report.: Something failed.", "Warning: Retry?"}));
	EXPECT_EQ(m_Backend.GetMessageBoxCount(), 2);
	m_Backend.Beep(8000, 300);
	m_Backend.MessageBeep(0xFFFFFFFF);
	// The two kinds of beep have separate counters, so one call of each gives 1 and 1.
	EXPECT_EQ(m_Backend.GetBeepCount(), 1);
	EXPECT_EQ(m_Backend.GetMessageBeepCount(), 1);
}

namespace
{
// Answers 0 to everything, which lets a creation go ahead and leaves default handling out, so the
// tests see the back end's own behaviour.
intptr_t QuietProc(HWin32, uint32, uintptr_t, intptr_t) { return 0; }
// Answering -1 to the create message is how a window procedure refuses its own creation.
intptr_t RefusingProc(HWin32, uint32 _Msg, uintptr_t, intptr_t) { return (_Msg == WIN32MSG_CREATE) ? -1 : 0; }
// Destroys its own window again while it is being destroyed, noting the answer.
int g_ReentrantAnswer = -1;
// Calls the active back end from within the destroy message, so the fixture's scope must be in
// force. The note starts at -1 and becomes 1 or 0, which also shows whether the handler ran.
intptr_t ReentrantProc(HWin32 _hWnd, uint32 _Msg, uintptr_t, intptr_t)
{
	if (_Msg == WIN32MSG_DESTROY)
		g_ReentrantAnswer = Win32_GetBackend()->DestroyWnd(_hWnd) ? 1 : 0;
	return 0;
}

enum
{
	ID_CONTROLS_DIALOG = 202,
	ID_LIST = 1,
	ID_COMBO = 2,
	ID_PROGRESS = 3,
	ID_EDIT = 4,
};
// One control of each kind that the control test needs, with the ids 1 to 4 by which GetDlgItem
// fetches them.
const CWin32_ControlTemplate g_lAllControls[] = {
	{ID_LIST, EWin32Control_ListBox, nullptr, 0, 0, 100, 100, 0},
	{ID_COMBO, EWin32Control_ComboBox, nullptr, 0, 100, 100, 20, 0},
	{ID_PROGRESS, EWin32Control_ProgressBar, nullptr, 0, 120, 100, 10, 0},
	{ID_EDIT, EWin32Control_Edit, "", 0, 130, 100, 10, 0},
};
const CWin32_DialogTemplate g_ControlsDialog = {"Controls", 200, 200, WIN32_WS_VISIBLE, 0, g_lAllControls,
	int32(sizeof(g_lAllControls) / sizeof(g_lAllControls[0]))};
} // namespace

// Works through the controls of one dialog, then destroys it and repeats the calls with the old
// handles. Two errors must be kept apart: a live window of the wrong kind gives an invalid
// parameter, a lost one an invalid window handle.
TEST_F(Win32Window, ControlsEmptyTheirContentsAndRefuseOtherKindsAndLostHandles)
{
	ASSERT_TRUE(m_Backend.AddDialogTemplate(ID_CONTROLS_DIALOG, g_ControlsDialog));
	HWin32 hDlg = m_Backend.CreateDlg(nullptr, ID_CONTROLS_DIALOG, nullptr, QuietProc, 0);
	ASSERT_TRUE(hDlg);
	HWin32 hList = m_Backend.GetDlgItem(hDlg, ID_LIST), hCombo = m_Backend.GetDlgItem(hDlg, ID_COMBO);
	HWin32 hBar = m_Backend.GetDlgItem(hDlg, ID_PROGRESS), hEdit = m_Backend.GetDlgItem(hDlg, ID_EDIT);
	ASSERT_TRUE(hList && hCombo && hBar && hEdit);

	// A list box: its top line stays inside the lines; a reset empties it.
	for (const char* p : {"a", "b", "c"})
		m_Backend.ListBox_AddString(hList, p);
	EXPECT_EQ(m_Backend.ListBox_SetTopIndex(hList, 2), 0);
	// With three lines the valid top lines are 0 to 2. The two refused calls leave the top line at
	// 2; a good one returns the line that was on top before.
	EXPECT_EQ(m_Backend.ListBox_SetTopIndex(hList, 3), WIN32_LB_ERR);
	EXPECT_EQ(m_Backend.ListBox_SetTopIndex(hList, -1), WIN32_LB_ERR);
	EXPECT_EQ(m_Backend.ListBox_GetTopIndex(hList), 2);
	m_Backend.ListBox_ResetContent(hList);
	EXPECT_EQ(m_Backend.ListBox_GetCount(hList), 0);
	EXPECT_EQ(m_Backend.ListBox_GetTopIndex(hList), 0);
	EXPECT_EQ(m_Backend.ListBox_GetString(hList, 0), CStr());
	// Limits the list to one line to bring about the "no space" answer, which differs from the
	// general list box error.
	m_Backend.SetListBoxCapacity(hList, 1);
	EXPECT_EQ(m_Backend.ListBox_AddString(hList, "x"), 0);
	EXPECT_EQ(m_Backend.ListBox_AddString(hList, "y"), WIN32_LB_ERRSPACE);

	// A combo box: a reset empties it and clears the selection.
	m_Backend.ComboBox_AddString(hCombo, "PC");
	m_Backend.ComboBox_AddString(hCombo, "Xbox");
	EXPECT_EQ(m_Backend.ComboBox_SetCurSel(hCombo, 1), 1);
	// A reset of the wrong kind leaves it alone.
	m_Backend.ListBox_ResetContent(hCombo);
	EXPECT_EQ(m_Backend.GetLastError(), uint32(WIN32ERROR_INVALID_PARAMETER));
	EXPECT_EQ(m_Backend.ComboBox_GetCount(hCombo), 2);
	m_Backend.ComboBox_ResetContent(hCombo);
	EXPECT_EQ(m_Backend.ComboBox_GetCount(hCombo), 0);
	EXPECT_EQ(m_Backend.ComboBox_GetCurSel(hCombo), -1);
	EXPECT_EQ(m_Backend.ComboBox_GetString(hCombo, 0), CStr());
	EXPECT_EQ(m_Backend.ComboBox_FindStringExact(hCombo, -1, "PC"), WIN32_CB_ERR);
	EXPECT_EQ(m_Backend.ComboBox_SetItemData(hCombo, 0, 5), WIN32_CB_ERR);
	m_Backend.ComboBox_ResetContent(hList);
	// The line "x" is still there: a combo box reset sent to a list box changes nothing.
	EXPECT_EQ(m_Backend.ListBox_GetCount(hList), 1);

	// A progress bar keeps its position inside its range; an inverted range is refused.
	EXPECT_TRUE(m_Backend.Progress_SetRange(hBar, 10, 20));
	// The position was below the new range and is pulled up to its lower end.
	EXPECT_EQ(m_Backend.Progress_GetPos(hBar), 10);
	// Returns the old position, 10, and stores the new one cut to the range: 50 becomes 20.
	EXPECT_EQ(m_Backend.Progress_SetPos(hBar, 50), 10);
	EXPECT_EQ(m_Backend.Progress_GetPos(hBar), 20);
	EXPECT_FALSE(m_Backend.Progress_SetRange(hBar, 30, 5));
	// -7 is cut to 10, so the range is still 10 to 20 and the refused call did not change it.
	EXPECT_EQ(m_Backend.Progress_SetPos(hBar, -7), 20);
	EXPECT_EQ(m_Backend.Progress_GetPos(hBar), 10);
	// A range of a single number is valid and forces the position to that number, here from 10 to
	// 25.
	EXPECT_TRUE(m_Backend.Progress_SetRange(hBar, 25, 25));
	EXPECT_EQ(m_Backend.Progress_GetPos(hBar), 25);
	EXPECT_FALSE(m_Backend.Progress_SetRange(hList, 0, 10));

	// Files are dropped only on a window that accepts them.
	const char* lPaths[] = {"a.xrg"};
	EXPECT_FALSE(m_Backend.InjectDrop(hEdit, lPaths, 1));
	m_Backend.DragAcceptFiles(hEdit, true);
	EXPECT_TRUE(m_Backend.InjectDrop(hEdit, lPaths, 1));
	m_Backend.DragAcceptFiles(hEdit, false);
	EXPECT_FALSE(m_Backend.InjectDrop(hEdit, lPaths, 1));

	// Once the dialog is gone every handle of it is refused, naming the bad handle.
	EXPECT_TRUE(m_Backend.DestroyWnd(hDlg));
	// The edit control was destroyed together with its dialog. This call returns nothing, so the
	// last error is the way to see that it was refused.
	m_Backend.DragAcceptFiles(hEdit, true);
	EXPECT_EQ(m_Backend.GetLastError(), uint32(WIN32ERROR_INVALID_WINDOW_HANDLE));
	m_Backend.ListBox_ResetContent(hList);
	m_Backend.ComboBox_ResetContent(hCombo);
	EXPECT_EQ(m_Backend.ListBox_GetCount(hList), WIN32_LB_ERR);
	EXPECT_EQ(m_Backend.ComboBox_GetCount(hCombo), WIN32_CB_ERR);
	EXPECT_FALSE(m_Backend.Progress_SetRange(hBar, 0, 1));
	EXPECT_EQ(m_Backend.GetLastError(), uint32(WIN32ERROR_INVALID_WINDOW_HANDLE));
	EXPECT_EQ(m_Backend.GetErrorText(m_Backend.GetLastError()), CStr("Invalid window handle."));
	CWin32_Rect Rect;
	EXPECT_FALSE(m_Backend.DestroyWnd(hDlg));
	EXPECT_FALSE(m_Backend.EndDlg(hDlg, 0));
	EXPECT_FALSE(m_Backend.ShowWnd(hEdit, WIN32_SW_HIDE));
	EXPECT_FALSE(m_Backend.SetWndPos(hEdit, 0, 0, 1, 1, 0));
	EXPECT_FALSE(m_Backend.GetWndRect(hEdit, Rect));
	EXPECT_FALSE(m_Backend.GetClientRc(hEdit, Rect));
	EXPECT_FALSE(m_Backend.GetDlgItem(hDlg, ID_EDIT));
	EXPECT_FALSE(m_Backend.SetText(hEdit, "x"));
	EXPECT_EQ(m_Backend.GetText(hEdit), CStr());
	EXPECT_FALSE(m_Backend.PostMsg(hEdit, WIN32MSG_CLOSE, 0, 0));
	EXPECT_EQ(m_Backend.GetLastError(), uint32(WIN32ERROR_INVALID_WINDOW_HANDLE));

	// A plain window is no dialog to end; the default handling of a close destroys it,
	// and a window destroyed again from its own destroy handler is not destroyed twice.
	ASSERT_NE(m_Backend.RegisterWndClass("Plain", QuietProc, 0, 0, nullptr), 0);
	ASSERT_NE(m_Backend.RegisterWndClass("Reentrant", ReentrantProc, 0, 0, nullptr), 0);
	HWin32 hPlain = m_Backend.CreateWnd(0, "Plain", "p", 0, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
	ASSERT_TRUE(hPlain);
	EXPECT_FALSE(m_Backend.EndDlg(hPlain, 0));
	EXPECT_EQ(m_Backend.DefWndProc(hPlain, WIN32MSG_CLOSE, 0, 0), 0);
	EXPECT_FALSE(m_Backend.IsWnd(hPlain));
	HWin32 hSelf = m_Backend.CreateWnd(0, "Reentrant", "r", 0, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
	ASSERT_TRUE(hSelf);
	// Taken as a starting value because the test is about the difference: the two nested destroy
	// calls must remove one window, not two.
	const int nWindows = m_Backend.GetWindowCount();
	EXPECT_TRUE(m_Backend.DestroyWnd(hSelf));
	// The inner call is answered with success although the outer one is still at work, so a
	// handler that destroys its own window needs no special case.
	EXPECT_EQ(g_ReentrantAnswer, 1);
	EXPECT_EQ(m_Backend.GetWindowCount(), nWindows - 1);
}

// Checks that a refused class or window leaves nothing behind, neither a class name nor a window,
// and that the last error tells the reasons apart.
TEST_F(Win32Window, BadClassesAndParentsAreRefusedWithTheirErrors)
{
	EXPECT_EQ(m_Backend.RegisterWndClass(nullptr, QuietProc, 0, 0, nullptr), 0);
	EXPECT_EQ(m_Backend.GetLastError(), uint32(WIN32ERROR_INVALID_PARAMETER));
	EXPECT_EQ(m_Backend.RegisterWndClass("", QuietProc, 0, 0, nullptr), 0);
	// A class without a window procedure could not answer messages, so it is refused, and the
	// lookup below confirms that its name was not kept.
	EXPECT_EQ(m_Backend.RegisterWndClass("NoProc", nullptr, 0, 0, nullptr), 0);
	EXPECT_EQ(m_Backend.FindWndClass("NoProc"), 0);

	const int nWindows = m_Backend.GetWindowCount();
	EXPECT_FALSE(m_Backend.CreateWnd(0, "NoSuchClass", "w", 0, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr));
	EXPECT_EQ(m_Backend.GetLastError(), uint32(WIN32ERROR_CANNOT_FIND_WND_CLASS));
	ASSERT_NE(m_Backend.RegisterWndClass("Quiet", QuietProc, 0, 0, nullptr), 0);
	ASSERT_NE(m_Backend.RegisterWndClass("Refusing", RefusingProc, 0, 0, nullptr), 0);
	// A parent that does not exist.
	HWin32 hGone = m_Backend.CreateWnd(0, "Quiet", "w", 0, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
	ASSERT_TRUE(hGone);
	// Creating and destroying the window gives a handle that was once valid, a more realistic bad
	// parent than an invented number.
	m_Backend.DestroyWnd(hGone);
	EXPECT_FALSE(m_Backend.CreateWnd(0, "Quiet", "c", WIN32_WS_CHILD, 0, 0, 10, 10, hGone, 1, nullptr, nullptr));
	EXPECT_EQ(m_Backend.GetLastError(), uint32(WIN32ERROR_INVALID_WINDOW_HANDLE));
	EXPECT_FALSE(m_Backend.CreateDlg(nullptr, ID_CONTROLS_DIALOG, hGone, QuietProc, 0));
	// A creation hook that answers -1 leaves no window behind.
	EXPECT_FALSE(m_Backend.CreateWnd(0, "Refusing", "r", 0, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr));
	EXPECT_EQ(m_Backend.GetLastError(), uint32(WIN32ERROR_INVALID_PARAMETER));
	// hGone was destroyed and the other creations failed, so the count is back at its starting
	// value.
	EXPECT_EQ(m_Backend.GetWindowCount(), nWindows);

	// Each error code has the system's text; other codes have none.
	const std::pair<uint32, const char*> lTexts[] = {
		{WIN32ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
		{WIN32ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
		{WIN32ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
		{WIN32ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
		{WIN32ERROR_RESOURCE_TYPE_NOT_FOUND, "The specified resource type cannot be found in the image file."},
		{WIN32ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
		{WIN32ERROR_ACCESS_DENIED, "Access is denied."},
		{WIN32ERROR_INVALID_HANDLE, "The handle is invalid."},
		{WIN32ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
		{WIN32ERROR_BAD_PATHNAME, "The specified path is invalid."},
		{WIN32ERROR_MORE_DATA, "More data is available."},
		{WIN32ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
		{WIN32ERROR_SUCCESS, ""},
		{12345, ""},
	};
	// Str() may be null for an empty text. Building a std::string from a null pointer is
	// undefined, so an empty literal takes its place.
	for (const auto& t : lTexts)
		EXPECT_EQ(std::string(m_Backend.GetErrorText(t.first).Str() ? m_Backend.GetErrorText(t.first).Str() : ""), t.second)
			<< t.first;
}

// Adds sizes to positions near the 32 bit limits. The edges must stop at the limit, since a sum
// that wrapped would put the right edge far to the left of the left one.
TEST_F(Win32Window, RectanglesAtTheEdgeOfTheCoordinateRangeStayInIt)
{
	ASSERT_NE(m_Backend.RegisterWndClass("Edge", QuietProc, 0, 0, nullptr), 0);
	// Min is written as a difference because 2147483648 does not fit an int as a literal, so its
	// negative cannot be written directly.
	const int32 Max = 2147483647, Min = -2147483647 - 1;
	HWin32 hWnd = m_Backend.CreateWnd(0, "Edge", "e", 0, Max - 5, Min, 100, 100, nullptr, 0, nullptr, nullptr);
	ASSERT_TRUE(hWnd);
	CWin32_Rect Rect;
	ASSERT_TRUE(m_Backend.GetWndRect(hWnd, Rect));
	EXPECT_EQ(Rect.m_Left, Max - 5);
	// Max - 5 + 100 would pass the limit, so the right edge stops at Max. From Min the bottom has
	// room and is simply Min + 100.
	EXPECT_EQ(Rect.m_Right, Max);
	EXPECT_EQ(Rect.m_Top, Min);
	EXPECT_EQ(Rect.m_Bottom, Min + 100);
	ASSERT_TRUE(m_Backend.GetClientRc(hWnd, Rect));
	// The client width follows the cut rectangle, Max - (Max - 5) = 5, and not the 100 that was
	// asked for.
	EXPECT_EQ(Rect.m_Right, 5);
	EXPECT_EQ(Rect.m_Bottom, 100);
	// Moved to the far left and sized past the range, then kept in place and sized.
	ASSERT_TRUE(m_Backend.SetWndPos(hWnd, Min, Max - 1, Max, Max, 0));
	ASSERT_TRUE(m_Backend.GetWndRect(hWnd, Rect));
	EXPECT_EQ(Rect.m_Left, Min);
	// Min + Max is -1, which is in range, so nothing is cut here. The bottom would be Max - 1 +
	// Max and is cut to Max, leaving a height of 1.
	EXPECT_EQ(Rect.m_Right, Min + Max);
	EXPECT_EQ(Rect.m_Bottom, Max);
	ASSERT_TRUE(m_Backend.GetClientRc(hWnd, Rect));
	EXPECT_EQ(Rect.m_Right, Max);
	EXPECT_EQ(Rect.m_Bottom, 1);
	// WIN32_SWP_NOMOVE makes the back end ignore the two zeros: left stays Min and top stays Max -
	// 1. The right edge becomes Min + 10, while the bottom is cut at Max again.
	ASSERT_TRUE(m_Backend.SetWndPos(hWnd, 0, 0, 10, 10, WIN32_SWP_NOMOVE));
	ASSERT_TRUE(m_Backend.GetWndRect(hWnd, Rect));
	EXPECT_EQ(Rect.m_Right, Min + 10);
	EXPECT_EQ(Rect.m_Bottom, Max);
	m_Backend.DestroyWnd(hWnd);

	// A dialog control placed at the edge.
	const CWin32_ControlTemplate lControls[] = {{7, EWin32Control_Edit, "", Max - 1, Max - 2, 50, 50, 0}};
	// The dialog itself is small and at an ordinary place, so the control is what reaches the
	// limit, and it goes through the template code instead of CreateWnd.
	const CWin32_DialogTemplate Dialog = {"Edge", 10, 10, 0, 0, lControls, 1};
	ASSERT_TRUE(m_Backend.AddDialogTemplate(203, Dialog));
	HWin32 hDlg = m_Backend.CreateDlg(nullptr, 203, nullptr, QuietProc, 0);
	ASSERT_TRUE(hDlg);
	ASSERT_TRUE(m_Backend.GetWndRect(m_Backend.GetDlgItem(hDlg, 7), Rect));
	EXPECT_EQ(Rect.m_Right, Max);
	EXPECT_EQ(Rect.m_Bottom, Max);
	m_Backend.DestroyWnd(hDlg);
}
