// The front end on the window system: pending menus, the dialog window of the GUI
// registry, the GUI settings, the "cg_" commands without what they need, and the
// cursor drawn at the pointer.
#include "GameContextSupport.h"
#include "Client/ClientFrameSupport.h"

#include "Input/MInput_DInput.h"
#include "Input/MInput_EventSource.h"
#include "MWnd.h"
#include "MWnd_Dialog.h"
#include "Raster/MRC_Viewport.h"

#include <algorithm>
#include <array>

using namespace NGameContextTest;

namespace
{
const char* const g_pGui = R"(
*GUI_SETTINGS
{
	*Resolution "800,600"
	*LoadingScreen_Texture "loading"
	*LoadingScreen_Dimension "512,256"
	*Unlock False
}
*WINDOW Main
{
	*CLASSNAME Text
	*RGN "0,0,800,600"
}
*WINDOW DIALOG
{
	*CLASSNAME Dialog
	*RGN "100,100,300,200"
	*DIALOGS
	{
		*Ask
		{
			*TEXT "Sure?"
		}
	}
}
)";

// A window that keeps the keys it is given and may name a sub-window as its active one.
class CKeyWindow : public CMWnd
{
public:
	std::vector<uint32> m_lKeys;
	CMWnd* m_pActive = nullptr;
	void ProcessKey(CScanKey _Key) override { m_lKeys.push_back(_Key.m_ScanKey32); }
	CMWnd* GetActiveSubWindow() override { return m_pActive; }
};

CScanKey Key(uint32 _ScanKey)
{
	CScanKey k;
	k.m_ScanKey32 = _ScanKey;
	return k;
}

class FrontEndGui : public GameContextTest
{
public:
	TPtr<CInputEventSource> m_spSource;
	TPtr<CInputContext_DInput> m_spInput;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;

	void SetUp() override
	{
		GameContextTest::SetUp();
		m_spSource = new CInputEventSource;
		m_spSource->AddKeyboard();
		m_spSource->AddMouse();
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spSource.Get()), "SYSTEM.INPUTDEVICESOURCE");
		m_System.m_pSystem->m_hWnd = reinterpret_cast<void*>(0x1234);
		m_spInput = new CInputContext_DInput;
		m_spInput->Create(nullptr);
		m_spInput->Update();
		m_System.m_pSystem->m_spInput = m_spInput.Get();
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 800, 600), CRct(0, 0, 800, 600));
		m_RC.BeginScene(&m_VP);
	}
	void TearDown() override
	{
		m_spGC = nullptr;
		m_System.m_pSystem->m_spInput = nullptr;
		m_spInput = nullptr;
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spSource.Get()), "SYSTEM.INPUTDEVICESOURCE");
		GameContextTest::TearDown();
	}
	void WriteGui(const std::string& _Text) { WriteText(Data() + "GUI/MainGui.XRG", _Text); }
	CMWnd_Dialog* Dialog() { return dynamic_cast<CMWnd_Dialog*>(FrontEnd()->GetDialog()); }
	// The colours of the rectangles one front-end frame draws.
	std::vector<uint32> Paint()
	{
		m_RC.ClearCalls();
		FrontEnd()->Render(&m_RC);
		std::vector<uint32> l;
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
			l.push_back(c.m_lCol.empty() ? c.m_Color : c.m_lCol[0]);
		return l;
	}
};
} // namespace

TEST_F(FrontEndGui, APendingMenuOpensOnceAtTheNextFrame)
{
	NewContext();
	GC()->Refresh();
	ASSERT_TRUE(FrontEnd());
	FrontEnd()->m_lMenus.clear();
	Con("cg_menu \"main\"");
	EXPECT_TRUE(FrontEnd()->m_lMenus.empty());
	GC()->Refresh();
	GC()->Refresh();
	EXPECT_EQ(FrontEnd()->m_lMenus, std::vector<std::string>{"main"});
	EXPECT_STREQ(FrontEnd()->m_PendingMenu.Str(), "$$$");
}

TEST_F(FrontEndGui, TheGuiSettingsAndTheDialogWindow)
{
	WriteGui(g_pGui);
	NewContext();
	CGCTestFrontEnd* pFE = FrontEnd();
	ASSERT_TRUE(pFE);
	EXPECT_EQ(pFE->m_GUIWidth, 800);
	EXPECT_EQ(pFE->m_GUIHeight, 600);
	EXPECT_STREQ(pFE->m_LoadingTexture.Str(), "loading");
	EXPECT_EQ(pFE->m_LoadingWidth, 512);
	EXPECT_EQ(pFE->m_LoadingHeight, 256);
	// Only the exact text "false" keeps the game locked.
	EXPECT_EQ(pFE->m_bUnlocked, 1);
	ASSERT_TRUE(Dialog());

	Con("cg_dialog \"Ask\"");
	EXPECT_TRUE(Dialog()->IsOpen());
	Con("cg_dialog \"\"");
	EXPECT_FALSE(Dialog()->IsOpen());
}

TEST_F(FrontEndGui, UnlockFalseInSmallLettersLocks)
{
	WriteGui("*GUI_SETTINGS\n{\n\t*Unlock false\n}\n");
	NewContext();
	EXPECT_EQ(FrontEnd()->m_bUnlocked, 0);
	EXPECT_EQ(FrontEnd()->m_GUIWidth, 640);
	EXPECT_EQ(FrontEnd()->m_GUIHeight, 480);
	// No dialog window in this GUI: logged, and "cg_dialog" does nothing.
	EXPECT_TRUE(m_Log.Has("(CWFrontEnd::Create) Could not create a dialog window"));
	EXPECT_FALSE(FrontEnd()->GetDialog());
	Con("cg_dialog \"Ask\"");
	Con("cg_dialog \"\"");
	EXPECT_FALSE(FrontEnd()->GetDialog());
}

TEST_F(FrontEndGui, CommandsWithoutWhatTheyNeed)
{
	NewContext();
	Con("cg_dumpwnd");
	EXPECT_TRUE(ConsoleHas("No current window system."));
	EXPECT_EQ(FrontEnd()->m_hChannel, -1);
	EXPECT_NO_THROW(Con("cg_playsound \"click\""));
	EXPECT_EQ(FrontEnd()->PlaySound("click", 0), -1);
	EXPECT_FALSE(FrontEnd()->OnScanKey(CScanKey()));
}

TEST_F(FrontEndGui, TheMouseAreaIsTheGuiSpaceAndTheCursorIsDrawnAtThePointer)
{
	WriteGui(g_pGui);
	NewContext();
	CGCTestFrontEnd* pFE = FrontEnd();
	EXPECT_TRUE(Paint().empty()) << "no window: nothing";
	pFE->m_spWindow = MWnd_CreateWindow(pFE->m_spMapData->GetResource_Registry(
		pFE->m_spMapData->GetResourceIndex_Registry("GUI\\MainGui")), "Main", nullptr);
	ASSERT_TRUE(pFE->m_spWindow);
	m_spInput->SetShowCursor(true);
	std::vector<uint32> lColors = Paint();
	m_spInput->SetMousePosition(CPnt(5000, 5000));
	EXPECT_EQ(m_spInput->GetMousePosition(), CPnt(800, 600));
	m_spInput->SetMousePosition(CPnt(100, 50));
	lColors = Paint();
	ASSERT_FALSE(lColors.empty());
	EXPECT_EQ(lColors.back(), 0xFF808080u);
	// The cursor's draw: a 32 x 32 square at the pointer, in the GUI space drawn over
	// the 800 x 600 view; moved with the pointer by as many of its widths.
	auto Box = [&]() {
		const NTestSupport::CRCCall Cursor = m_RC.Calls("Render_IndexedTriangles").back();
		std::array<fp32, 4> r = {1e9f, -1e9f, 1e9f, -1e9f};
		for (const CVec3Dfp32& v : Cursor.m_lV)
		{
			r[0] = std::min(r[0], v.k[0]);
			r[1] = std::max(r[1], v.k[0]);
			r[2] = std::min(r[2], v.k[1]);
			r[3] = std::max(r[3], v.k[1]);
		}
		return r;
	};
	const std::array<fp32, 4> At100 = Box();
	const fp32 Width = At100[1] - At100[0];
	ASSERT_GT(Width, 0.0f);
	EXPECT_NEAR(At100[3] - At100[2], Width, 1e-3f);
	m_spInput->SetMousePosition(CPnt(164, 50));
	Paint();
	const std::array<fp32, 4> At164 = Box();
	EXPECT_NEAR(At164[0] - At100[0], 2.0f * Width, 1e-3f);
	EXPECT_NEAR(At164[2], At100[2], 1e-3f);

	// A window that hides the cursor: no cursor.
	pFE->m_spWindow->m_bHideCursor = 1;
	lColors = Paint();
	EXPECT_EQ(std::count(lColors.begin(), lColors.end(), 0xFF808080u), 0);
}

// The front end's channel: four voices on the context it is given, released when the
// context goes or is replaced; volume and stopping go through it.
TEST_F(FrontEndGui, TheSoundChannelFollowsTheSoundContext)
{
	NewContext();
	CGCTestFrontEnd* pFE = FrontEnd();
	TPtr<NClientTest::CRecordingSC> spFirst = new NClientTest::CRecordingSC;
	TPtr<NClientTest::CRecordingSC> spSecond = new NClientTest::CRecordingSC;
	pFE->Sound_SetSoundContext(spFirst);
	EXPECT_EQ(spFirst->m_lCalls, std::vector<std::string>{"Chn_Alloc 4"});
	ASSERT_EQ(pFE->m_hChannel, 100);
	pFE->Sound_SetVolume(0.5f);
	pFE->StopSound(7);
	pFE->StopSound(-1);
	// A sound the map data does not have plays nothing.
	EXPECT_EQ(pFE->PlaySound("nothing", 1), -1);
	Con("cg_playsound \"nothing\"");
	EXPECT_EQ(spFirst->m_lCalls,
		(std::vector<std::string>{"Chn_Alloc 4", "Chn_SetVolume 100 0.50", "Voice_Destroy 7"}));

	pFE->Sound_SetSoundContext(spSecond);
	EXPECT_EQ(spFirst->m_lCalls.back(), "Chn_Free 100");
	EXPECT_EQ(spSecond->m_lCalls, std::vector<std::string>{"Chn_Alloc 4"});
	pFE->Sound_SetSoundContext(nullptr);
	EXPECT_EQ(spSecond->m_lCalls.back(), "Chn_Free 100");
	EXPECT_EQ(pFE->m_hChannel, -1);
	const size_t nCalls = spSecond->m_lCalls.size();
	pFE->Sound_SetVolume(1.0f);
	pFE->StopSound(3);
	EXPECT_EQ(spSecond->m_lCalls.size(), nCalls);
}

// A key goes to the open dialog, else to the window's active sub-window, else to the
// window; "cg_submenu" leaves a window that is no menu alone, "cg_dumpwnd" dumps it.
TEST_F(FrontEndGui, KeysGoToTheDialogTheSubWindowOrTheWindow)
{
	WriteGui(g_pGui);
	NewContext();
	CGCTestFrontEnd* pFE = FrontEnd();
	TPtr<CKeyWindow> spWindow = new CKeyWindow;
	TPtr<CKeyWindow> spSub = new CKeyWindow;
	pFE->m_spWindow = spWindow.Get();

	EXPECT_TRUE(pFE->OnScanKey(Key(1)));
	spWindow->m_pActive = spSub;
	EXPECT_TRUE(pFE->OnScanKey(Key(2)));
	Con("cg_dialog \"Ask\"");
	ASSERT_TRUE(Dialog()->IsOpen());
	EXPECT_TRUE(pFE->OnScanKey(Key(3)));
	EXPECT_EQ(spWindow->m_lKeys, std::vector<uint32>{1});
	EXPECT_EQ(spSub->m_lKeys, std::vector<uint32>{2});

	// The open dialog is painted over the window.
	m_RC.ClearCalls();
	pFE->Render(&m_RC);
	EXPECT_FALSE(m_RC.Calls("Render_IndexedTriangles").empty());
	Con("cg_dialog \"\"");

	m_Env.m_lConsole.clear();
	EXPECT_NO_THROW(Con("cg_submenu \"options\""));
	EXPECT_NO_THROW(Con("cg_dumpwnd"));
	EXPECT_FALSE(ConsoleHas("No current window system."));
	pFE->m_spWindow = nullptr;
}
