// Dialogs, dialog buttons and pad buttons: choosing a definition, its keys, presses and
// results, registry events, the timer, the hooks of the button's "DIALOG" event, and
// the label and hint boxes.
#include "WndTestSupport.h"

#include "MRTC_ObjectManager.h"
#include "MDA_KeyContainer.h"
#include "MWnd_Dialog.h"
#include "Raster/MTextureContainer_Plain.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

using namespace NWndTest;

// A root that answers the user and game registry questions of "REG" events.
class CMWnd_RegRoot : public CMWnd
{
	MRTC_DECLARE;

public:
	spCRegistry m_spUser = new CRegistry_Dynamic;
	spCRegistry m_spGame = new CRegistry_Dynamic;
	std::string m_Asker;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData) override
	{
		if (_pMsg->m_Msg == WMSG_GETUSERREG || _pMsg->m_Msg == WMSG_GETGAMEREG)
		{
			m_Asker = _pMsg->GetText0();
			return mint((_pMsg->m_Msg == WMSG_GETUSERREG) ? m_spUser.Get() : m_spGame.Get());
		}
		return CMWnd::OnMessage(_pMsg, _pData);
	}
};
MRTC_IMPLEMENT_DYNAMIC(CMWnd_RegRoot, CMWnd);

namespace
{
// "ICON", 16 x 8, in the registered texture context while the container lives.
spCTextureContainer_Plain Icons()
{
	spCTextureContainer_Plain spTextures = new CTextureContainer_Plain;
	spTextures->AddTexture(NTextureTest::MakeImage(16, 8, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xff808080); }),
		CTC_TextureProperties(), 1, "ICON");
	return spTextures;
}

const char* g_pGui = R"(*WINDOW Main
{
	*CLASSNAME RegRoot
	*RGN "0,0,640,480"
	*WINDOW Open
	{
		*CLASSNAME Button
		*RGN "0,400,100,20"
		*ONPRESS "DIALOG,ASK,kim"
	}
	*WINDOW Dlg
	{
		*CLASSNAME Dialog
		*RGN "100,100,300,200"
		*BUTTON_1 Yes
		*BUTTON_2 No
		*TEXTBOX Box
		*WINDOW Box
		{
			*CLASSNAME Text
			*RGN "0,0,300,100"
		}
		*WINDOW Yes
		{
			*CLASSNAME DialogButton
			*RGN "0,150,100,30"
			*ONPRESS "SCRIPT,note own"
		}
		*WINDOW No
		{
			*CLASSNAME DialogButton
			*RGN "150,150,100,30"
		}
		*WINDOW Other
		{
			*CLASSNAME Button
			*RGN "0,100,10,10"
		}
		*DIALOGS
		{
			*ASK
			{
				*PLATFORM PS2
				*TEXT "Wrong platform"
			}
			*Ask
			{
				*TEXT "Save?"
				*BUTTONS 2
				*BUTTON1_TEXT Sure
				*BUTTON2_TEXT Never
				*BUTTON1_ONPRESS_2 "SCRIPT,note second $INPUT$"
				*BUTTON1_ONPRESS_1 "SCRIPT,note first"
				*BUTTON2_ONPRESS "REG,USER_REG,Name,Kim,$INPUT$"
				*ONOPEN "note opened"
				*ONCLOSE "note closed"
			}
			*ONE
			{
				*BUTTONS 1
				*BUTTON1_ONPRESS "SCRIPT,note $INPUT$"
				*BUTTON2_ONPRESS "REG,GAME_REG,$INPUT$,x"
			}
			*TIMED
			{
				*BUTTONS 0
				*TIMER 3
				*ONCLOSE "note timed out"
			}
			*NEED
			{
				*NEEDINPUT 1
				*NOINPUT_EVENT "SCRIPT,note no input"
				*ONOPEN "note never"
			}
			*REGS
			{
				*BUTTONS 2
				*BUTTON1_ONPRESS_1 "REG,USER_REG,Name,Kim,Lee"
				*BUTTON1_ONPRESS_2 "REG,GAME_REG,Level,3"
				*BUTTON1_ONPRESS_3 "REG,ENV_REG,Vol,7"
				*BUTTON1_ONPRESS_4 "REG,USER_REG,,empty"
				*BUTTON1_ONPRESS_5 "REG,USER_REG,Nothing,"
				*BUTTON1_ONPRESS_6 "8,GAME_REG,Typed,yes"
			}
		}
	}
}
)";

class WndDialog : public WndFixture
{
protected:
	TPtr<CMWnd> m_spMain;
	CMWnd_Dialog* m_pDlg = nullptr;
	CMWnd_RegRoot* m_pRoot = nullptr;

	void SetUp() override
	{
		WndFixture::SetUp();
		m_spMain = Make(g_pGui);
		ASSERT_TRUE(m_spMain);
		m_pRoot = dynamic_cast<CMWnd_RegRoot*>(m_spMain.Get());
		m_pDlg = dynamic_cast<CMWnd_Dialog*>(m_spMain->FindItem("Dlg"));
		ASSERT_TRUE(m_pDlg);
	}
	void TearDown() override
	{
		m_spMain->Destroy();
		m_spMain = nullptr;
		WndFixture::TearDown();
	}
	CMWnd_DialogButton* Button(const char* _pID) { return dynamic_cast<CMWnd_DialogButton*>(m_spMain->FindItem(_pID)); }
	void PressKey(uint32 _Code)
	{
		CMWnd_Message Msg(WMSG_KEY, "", _Code, 0, 0, 0);
		m_pDlg->OnMessage(&Msg);
	}
	void PaintPad(CMWnd* _pPad)
	{
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		_pPad->OnPaint(m_spUtil, CClipRect(CRct(500, 440, 600, 470), CPnt(500, 440)), CRct(0, 0, 640, 480));
		m_spUtil->End();
	}
	// The vertices drawn since the calls were cleared.
	size_t Vertices()
	{
		size_t n = 0;
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
			n += c.m_lV.size();
		return n;
	}
	std::string BoxText() { return dynamic_cast<CMWnd_Text*>(m_spMain->FindItem("Box"))->m_Text.Str(); }
};
} // namespace

TEST_F(WndDialog, StartsHiddenAndOpensTheDefinitionOfThisPlatformWithItsInput)
{
	EXPECT_FALSE(m_pDlg->IsOpen());
	EXPECT_TRUE(m_pDlg->m_Status & WSTATUS_DISABLED);
	EXPECT_FALSE(m_pDlg->IsActive());

	// The file's "Ask" is read as "ASK"; the first "ASK" is for another platform.
	CMWnd* pOpener = m_spMain->FindItem("Open");
	ASSERT_TRUE(m_pDlg->OpenDialog("Ask,abc", pOpener, nullptr));
	EXPECT_TRUE(m_pDlg->IsOpen());
	EXPECT_FALSE(m_pDlg->m_Status & WSTATUS_DISABLED);
	EXPECT_TRUE(m_pDlg->m_Style & WSTYLE_ONTOP);
	EXPECT_EQ(BoxText(), "Save?\xA7p0abc\xA7pq");
	EXPECT_EQ(Notes(), std::vector<std::string>{"opened"});
	EXPECT_STREQ(m_pDlg->GetButtonText("Yes").Str(), "Sure");
	EXPECT_TRUE(m_pDlg->IsButtonEnabled("No"));
	EXPECT_FALSE(m_pDlg->IsButtonEnabled("Other"));
	EXPECT_EQ(m_pDlg->m_pOpener, pOpener);
	EXPECT_EQ(m_spMain->GetFocus(), m_pDlg);
	// Sorted by order number; the input replaced when read.
	ASSERT_EQ(m_pDlg->m_lButtons[0].m_lEvents.Len(), 2);
	EXPECT_STREQ(m_pDlg->m_lButtons[0].m_lEvents[0].m_Command.Str(), "note first");
	EXPECT_STREQ(m_pDlg->m_lButtons[0].m_lEvents[1].m_Command.Str(), "note second abc");

	m_pDlg->m_InputText = "abc";
	EXPECT_STREQ(m_pDlg->ReplaceInput("Save $INPUT$ now$?").Str(), "Save abc?");
	EXPECT_STREQ(m_pDlg->ReplaceInput("no token").Str(), "no token");

	// GUI_OK presses button 1: the dialog's events, the button's own, then the close.
	PressKey(228);
	EXPECT_EQ(Notes(), (std::vector<std::string>{"opened", "first", "second abc", "own", "closed"}));
	EXPECT_FALSE(m_pDlg->IsOpen());
	EXPECT_EQ(m_pDlg->GetResult(), 1);
	EXPECT_EQ(m_spMain->GetFocus(), pOpener);
	EXPECT_EQ(m_pDlg->m_pOpener, nullptr);
}

TEST_F(WndDialog, ResultsMissingNamesAndTheEmptyCommand)
{
	EXPECT_FALSE(m_pDlg->OpenDialog("NOPE,x", nullptr, nullptr));
	EXPECT_TRUE(m_Log.Has("Dialog 'NOPE,x' does not exist for the current platform"));
	EXPECT_FALSE(m_pDlg->IsOpen());

	// Any sender other than button 1 closes with 2.
	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	CMWnd_Message Pressed(WMSG_PRESSED, "Other", 1);
	EXPECT_EQ(m_pDlg->OnMessage(&Pressed), 1);
	EXPECT_EQ(m_pDlg->GetResult(), 2);

	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	EXPECT_TRUE(m_pDlg->OpenDialog("", nullptr, nullptr));
	EXPECT_FALSE(m_pDlg->IsOpen());
	EXPECT_EQ(m_pDlg->GetResult(), 0);

	// A press on a closed dialog or a disabled button does nothing and answers 1.
	const size_t nNotes = Notes().size();
	CMWnd_Message Key(WMSG_KEY, "", 228);
	EXPECT_EQ(Button("Yes")->OnPress(&Key), 1);
	ASSERT_TRUE(m_pDlg->OpenDialog("TIMED", nullptr, nullptr));
	EXPECT_FALSE(m_pDlg->IsButtonEnabled("Yes")); // BUTTONS 0
	EXPECT_FALSE(m_pDlg->IsButtonEnabled("No"));
	EXPECT_EQ(Button("Yes")->OnPress(&Key), 1);
	EXPECT_TRUE(m_pDlg->IsOpen());
	EXPECT_EQ(Notes().size(), nNotes);
}

TEST_F(WndDialog, OneButtonTimerAndNeededInput)
{
	// BUTTONS 1: GUI_CANCEL still presses the window of button 2's id, which is disabled.
	ASSERT_TRUE(m_pDlg->OpenDialog("ONE,abc", nullptr, nullptr));
	EXPECT_TRUE(m_pDlg->IsButtonEnabled("Yes"));
	EXPECT_FALSE(m_pDlg->IsButtonEnabled("No"));
	PressKey(229);
	EXPECT_TRUE(m_pDlg->IsOpen());
	CMWnd_Message Other(WMSG_KEY, "", 30);
	EXPECT_EQ(m_pDlg->OnMessage(&Other), 0);
	// The input as a registry key stops that event when read.
	EXPECT_EQ(m_pDlg->m_lButtons[1].m_lEvents.Len(), 0);
	EXPECT_TRUE(m_Log.HasPart("not run: the input may not go there"));

	// TIMER 3 on the frozen clock: the close script runs, the result is left.
	m_pDlg->m_Result = 7;
	ASSERT_TRUE(m_pDlg->OpenDialog("TIMED", nullptr, nullptr));
	EXPECT_EQ(m_pDlg->GetResult(), 0);
	Paint(m_spMain);
	EXPECT_TRUE(m_pDlg->IsOpen());
	m_Clock.Set(1002.9);
	Paint(m_spMain);
	EXPECT_TRUE(m_pDlg->IsOpen());
	m_Clock.Set(1003.1);
	Paint(m_spMain);
	EXPECT_FALSE(m_pDlg->IsOpen());
	EXPECT_EQ(Notes().back(), "timed out");

	// NEEDINPUT without input: the event on button 1, never shown, result 0.
	m_pDlg->m_Result = 5;
	ASSERT_TRUE(m_pDlg->OpenDialog("NEED", nullptr, nullptr));
	EXPECT_FALSE(m_pDlg->IsOpen());
	EXPECT_EQ(m_pDlg->GetResult(), 0);
	EXPECT_EQ(Notes().back(), "no input");
	EXPECT_EQ(std::count(Notes().begin(), Notes().end(), "never"), 0);
}

TEST_F(WndDialog, PlayerInputReachesAConsoleLineOnlyAsAPlainWord)
{
	ASSERT_TRUE(m_pDlg->OpenDialog("ONE,a;fail", nullptr, nullptr));
	EXPECT_EQ(m_pDlg->m_lButtons[0].m_lEvents.Len(), 0);
	ASSERT_TRUE(m_pDlg->OpenDialog("ONE,kim", nullptr, nullptr));
	PressKey(228);
	EXPECT_EQ(Notes(), (std::vector<std::string>{"kim", "own"}));
}

TEST_F(WndDialog, EventTypeNames)
{
	const struct
	{
		const char* m_pWord;
		int m_Type;
	} lCases[] = {{"SCRIPT", 0}, {"FOCUS", 1}, {"DIALOG", 2}, {"SUBMENU", 3}, {"SOUND", 4}, {"EDIT", 5}, {"MSG", 6},
		{"REG", 8}, {"reg", 8}, {"BOGUS", 6}, {"7", 7}, {"12", 12}};
	for (const auto& c : lCases)
		EXPECT_EQ(CMWnd_Dialog::TranslateEventType(c.m_pWord), c.m_Type) << c.m_pWord;
}

TEST_F(WndDialog, RegistryEventsWriteWhereTheyName)
{
	// No registry of its own: the opener's root answers messages 22 and 23.
	ASSERT_TRUE(m_pDlg->OpenDialog("REGS", m_spMain->FindItem("Open"), nullptr));
	PressKey(228);
	EXPECT_STREQ(m_pRoot->m_spUser->GetValue("Name").Str(), "Kim,Lee");
	EXPECT_STREQ(m_pRoot->m_spGame->GetValue("Level").Str(), "3");
	EXPECT_STREQ(m_pRoot->m_spGame->GetValue("Typed").Str(), "yes");
	EXPECT_EQ(m_pRoot->m_Asker, "Main");
	EXPECT_STREQ(m_System.m_pSystem->GetEnvironment()->GetValue("Vol").Str(), "7");
	EXPECT_FALSE(m_pRoot->m_spUser->FindChild("Nothing"));
	EXPECT_EQ(m_pRoot->m_spUser->GetNumChildren(), 1);

	// With a registry: its "User" directory and the registry itself.
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->SetKey("User", "");
	ASSERT_TRUE(m_pDlg->OpenDialog("REGS", nullptr, spReg));
	PressKey(228);
	ASSERT_TRUE(spReg->GetDir("User"));
	EXPECT_STREQ(spReg->GetDir("User")->GetValue("Name").Str(), "Kim,Lee");
	EXPECT_STREQ(spReg->GetValue("Level").Str(), "3");
}

TEST_F(WndDialog, TheButtonDialogEventOpensThroughTheHook)
{
	ASSERT_TRUE(MWnd_GetEventHooks().m_pfnOpenDialog);
	// The button's parent is the root, which has no dialog: nothing opens.
	CMWnd_Message Key(WMSG_KEY, "", 228);
	m_spMain->FindItem("Open")->OnPress(&Key);
	EXPECT_FALSE(m_pDlg->IsOpen());
	// A button whose parent answers the dialog opens it with itself as the opener.
	struct CDialogOwner : public CMWnd
	{
		CMWnd_Dialog* m_pDialog = nullptr;
		CMWnd_Dialog* GetDialog() override { return m_pDialog; }
	};
	TPtr<CDialogOwner> spOwner = new CDialogOwner;
	spOwner->m_pDialog = m_pDlg;
	TPtr<CMWnd_Button> spButton = new CMWnd_Button;
	spButton->m_lPressEvents.Add(CButtonEvent{WBUTTONEVENT_DIALOG, "ASK,kim", 0});
	spButton->Create(spOwner, CMWnd_Param(), "Opener");
	spButton->OnPress(&Key);
	EXPECT_TRUE(m_pDlg->IsOpen());
	EXPECT_EQ(BoxText(), "Save?\xA7p0kim\xA7pq");
	EXPECT_EQ(m_pDlg->m_pOpener, spButton.Get());
	m_pDlg->HideDialog();
	EXPECT_FALSE(m_pDlg->IsOpen());
	spOwner->RemoveAllChildren();
}

TEST_F(WndDialog, ButtonFocusAndTheFocusCopy)
{
	// Without button focus the buttons take no focus.
	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	Button("Yes")->SetFocus();
	EXPECT_EQ(m_spMain->GetFocus(), m_pDlg);
	m_pDlg->m_bButtonFocus = true;
	m_pDlg->CloseDialog(0);
	Button("Yes")->SetFocus();
	EXPECT_NE(m_spMain->GetFocus(), Button("Yes"));
	// Open with button focus: button 2 of two gets it, keys are taken without action.
	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	EXPECT_EQ(m_spMain->GetFocus(), Button("No"));
	PressKey(228);
	EXPECT_TRUE(m_pDlg->IsOpen());

	// The pulsing copy of the icon: alpha within 64..128 over a period.
	spCTextureContainer_Plain spIcons = Icons();
	Button("No")->m_IconSurface = "ICON";
	for (int i = 0; i < 40; i++)
	{
		m_Clock.Set(1000.0 + i * 0.05);
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		Button("No")->PaintFocus(m_spUtil, CClipRect(0, 0, 640, 480), CRct());
		m_spUtil->End();
		const std::vector<uint32> lColors = DrawColors();
		ASSERT_EQ(lColors.size(), 1u);
		EXPECT_EQ(lColors[0] & 0xFFFFFF, 0xFFFFFFu);
		EXPECT_GE(lColors[0] >> 24, 64u);
		EXPECT_LE(lColors[0] >> 24, 128u);
	}
}

TEST_F(WndDialog, IconAndLabelBoxes)
{
	spCTextureContainer_Plain spIcons = Icons(); // "ICON" is 16 x 8
	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	CMWnd_DialogButton* pYes = Button("Yes"); // 100 x 30, label "Sure" (4 characters of 10 pixels)
	pYes->m_IconSurface = "ICON";
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	pYes->m_TextSize = 0;
	m_pDlg->m_lButtons[0].m_Text = "Sure yes";
	const int LabelW = int(m_spFont->GetWidth(8.0f, "Sure yes"));
	ASSERT_GT(LabelW, 16);
	ASSERT_LT(LabelW, 100);
	const struct
	{
		int m_Align;
		CRct m_Box;
	} lCases[] = {{WPADALIGN_LEFT, CRct(0, 11, 16, 19)}, {WPADALIGN_RIGHT, CRct(84, 11, 100, 19)},
		// The label's width, limited to the window and at least the icon's, centred.
		{WPADALIGN_ONTOP, CRct((100 - LabelW) / 2, 11, (100 - LabelW) / 2 + LabelW, 19)}};
	for (const auto& c : lCases)
	{
		pYes->m_IconAlign = c.m_Align;
		EXPECT_EQ(pYes->GetIconBox(m_spUtil), c.m_Box) << c.m_Align;
	}
	pYes->m_IconSurface = "MISSING";
	EXPECT_EQ(pYes->GetIconBox(m_spUtil), CRct());
	m_spUtil->End();
	EXPECT_STREQ(pYes->GetLabel().Str(), "Sure yes");
	pYes->m_TextSize = 12;
	EXPECT_STREQ(pYes->GetLabel().Str(), "\xA7Z12Sure yes");
}

TEST_F(WndDialog, PadButtonShowsTheFocusedWindowsHint)
{
	TPtr<CMWnd> spPad = Make(R"(*WINDOW Menu
{
	*CLASSNAME TestWnd
	*RGN "0,0,640,480"
	*PADBUTTON1_TEXT "Back"
	*WINDOW Item
	{
		*CLASSNAME Button
		*RGN "0,0,100,20"
		*PADBUTTON1_TEXT "Select"
	}
	*WINDOW Pad
	{
		*CLASSNAME PadButton
		*RGN "500,440,100,30"
		*BUTTONID 1
		*ALIGN RIGHT
		*ICONSURFACE ICON
	}
}
)",
		"Menu");
	ASSERT_TRUE(spPad);
	CMWnd_PadButton* pPad = dynamic_cast<CMWnd_PadButton*>(spPad->FindItem("Pad"));
	ASSERT_TRUE(pPad);
	EXPECT_EQ(pPad->m_IconAlign, WPADALIGN_RIGHT);
	EXPECT_EQ(pPad->m_ButtonID, 1);
	spCTextureContainer_Plain spIcons = Icons();
	// The icon's right edge in a 640 x 480 viewport, then in one twice that size: the
	// drawing is in the 640 x 480 space, scaled to the viewport.
	spPad->FindItem("Item")->SetFocus();
	auto IconRight = [&]() {
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		pPad->OnPaint(m_spUtil, CClipRect(CRct(500, 440, 600, 470), CPnt(500, 440)), CRct(0, 0, 640, 480));
		const std::vector<NTestSupport::CRCCall> lDraws = m_RC.Calls("Render_IndexedTriangles");
		const CMat4Dfp32& T = *m_spUtil->GetTransform();
		fp32 x = -1e9f;
		if (!lDraws.empty())
			for (const CVec3Dfp32& v : lDraws[0].m_lV)
				x = std::max(x, (v.k[0] - T.k[3][0]) / T.k[0][0]);
		m_spUtil->End();
		return x;
	};
	const fp32 Right640 = IconRight();
	m_VP.SetView(CClipRect(0, 0, 1280, 960), CRct(0, 0, 1280, 960));
	m_RC.Viewport_Set(&m_VP);
	const fp32 Right1280 = IconRight();
	EXPECT_NEAR(Right640, 600.0f, 1.0f); // the icon at the pad's right edge
	EXPECT_NEAR(Right1280, 2.0f * Right640, 2.0f);

	// The focused item's hint beside the icon, drawn in the
	// 640 x 480 scale; the scale is given back after the paint.
	spPad->FindItem("Item")->SetFocus();
	PaintPad(pPad);
	const size_t nSelect = Vertices();
	EXPECT_GT(nSelect, 0u);
	EXPECT_EQ(m_spUtil->GetCoordinateScale().k[0], 1.0f);
	// Without a focused hint, the parent's own ("Back"); without any, nothing.
	spPad->FindItem("Item")->m_PadButtonText[0] = CStr();
	PaintPad(pPad);
	const size_t nBack = Vertices();
	EXPECT_GT(nBack, 0u);
	spPad->m_PadButtonText[0] = CStr();
	PaintPad(pPad);
	EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 0);
	spPad->Destroy();
}

TEST_F(WndDialog, CursorPressesTheFocusedButtonAndMissingButtonsTakeNoKey)
{
	m_pDlg->m_bButtonFocus = true;
	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	ASSERT_EQ(m_spMain->GetFocus(), Button("No"));
	// Only a left-button press (bit 0 without 0x8000) reaches the focused child.
	for (int Buttons : {0, 0x8001})
	{
		CMWnd_Message Cursor(WMSG_CURSOR, "", 0, 0, Buttons, 0);
		EXPECT_EQ(m_pDlg->OnMessage(&Cursor), 0) << Buttons;
		EXPECT_TRUE(m_pDlg->IsOpen());
	}
	CMWnd_Message Press(WMSG_CURSOR, "", 0, 0, 1, 0);
	EXPECT_EQ(m_pDlg->OnMessage(&Press), 1);
	EXPECT_FALSE(m_pDlg->IsOpen());
	EXPECT_EQ(m_pDlg->m_Result, 2);
	// Closing clears the focus bit of the window the dialog remembered.
	EXPECT_FALSE(Button("No")->m_Status & WSTATUS_FOCUS);

	// With button focus and no buttons, the dialog itself takes the focus.
	ASSERT_TRUE(m_pDlg->OpenDialog("TIMED", nullptr, nullptr));
	EXPECT_EQ(m_spMain->GetFocus(), m_pDlg);
	m_pDlg->CloseDialog(0);

	// A button id that names no window: the key is not handled.
	m_pDlg->m_bButtonFocus = false;
	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	m_pDlg->m_lButtons[1].m_WindowID = "Missing";
	CMWnd_Message Cancel(WMSG_KEY, "", 229, 0, 0, 0);
	EXPECT_EQ(m_pDlg->OnMessage(&Cancel), 0);
	EXPECT_TRUE(m_pDlg->IsOpen());

	// No definition: nothing is set up.
	m_pDlg->CloseDialog(0);
	m_pDlg->SetupDialog(nullptr, nullptr);
	EXPECT_FALSE(m_pDlg->IsOpen());
}

TEST_F(WndDialog, FocusAndBackgroundKeys)
{
	const struct
	{
		const char* m_pValue;
		bool m_bFocus;
	} lCases[] = {{"PC", true}, {"XBOX, PC", true}, {"XBOX", false}, {"XBOX,,PC", false}, {"", false}};
	for (const auto& c : lCases)
	{
		m_pDlg->m_bButtonFocus = !c.m_bFocus;
		m_pDlg->EvaluateKey(nullptr, "BUTTON_FOCUS", c.m_pValue);
		EXPECT_EQ(m_pDlg->m_bButtonFocus, c.m_bFocus) << c.m_pValue;
	}
	m_pDlg->EvaluateKey(nullptr, "BACKGROUND", "Back");
	EXPECT_STREQ(m_pDlg->m_BackgroundID.Str(), "Back");
}

// Event type 7 sends the update message to the root or to a named window; other names
// and missing windows do nothing.
TEST_F(WndDialog, TheNumberedMessageEventUpdatesTheRootOrItsTarget)
{
	TPtr<CMWnd> spTree = Make(R"(*WINDOW Top
{
	*CLASSNAME TestWnd
	*RGN "0,0,640,480"
	*WINDOW D
	{
		*CLASSNAME Dialog
		*RGN "0,0,300,200"
		*BUTTON_1 B
		*WINDOW B
		{
			*CLASSNAME DialogButton
			*RGN "0,0,100,30"
		}
		*WINDOW T
		{
			*CLASSNAME TestWnd
			*RGN "0,50,10,10"
		}
	}
}
)",
		"Top");
	ASSERT_TRUE(spTree);
	CMWnd_DialogButton* pB = dynamic_cast<CMWnd_DialogButton*>(spTree->FindItem("B"));
	ASSERT_TRUE(pB);
	const struct
	{
		const char* m_pCommand;
		std::vector<std::string> m_lEvents;
	} lCases[] = {
		{"UPDATE", {"msg:Top:19:0"}},
		{"UPDATE,T", {"msg:T:19:0"}},
		{"0,T", {"msg:T:19:0"}},
		{"UPDATE,Nobody", {}},
		{"SETTEXT,T", {}},
	};
	for (const auto& c : lCases)
	{
		Events().clear();
		pB->RunDialogEvent(WDIALOGEVENT_MSG, c.m_pCommand);
		EXPECT_EQ(Events(), c.m_lEvents) << c.m_pCommand;
	}
	spTree->Destroy();
}

TEST_F(WndDialog, ARegistryEventTakesAWindowsTextOnlyAsItsValue)
{
	ASSERT_TRUE(m_pDlg->OpenDialog("REGS", m_spMain->FindItem("Open"), nullptr));
	dynamic_cast<CMWnd_Text*>(m_spMain->FindItem("Box"))->SetText("abc");
	TList_Vector<CButtonEvent>& lEvents = m_pDlg->m_lButtons[0].m_lEvents;
	lEvents.Clear();
	lEvents.Add(CButtonEvent{WDIALOGEVENT_REG, "USER_REG,$TEXT@Box$,v", 0});
	lEvents.Add(CButtonEvent{WDIALOGEVENT_REG, "$TEXT@Box$,K,v", 0});
	lEvents.Add(CButtonEvent{WDIALOGEVENT_REG, "USER_REG,K,$TEXT@Box$", 0});
	PressKey(228);
	EXPECT_FALSE(m_pDlg->IsOpen());
	EXPECT_STREQ(m_pRoot->m_spUser->GetValue("K").Str(), "abc");
	EXPECT_EQ(m_pRoot->m_spUser->GetNumChildren(), 1);

	// An empty registry name, the environment without the system object, a button that
	// belongs to no dialog and a button the open dialog does not name write nothing.
	ASSERT_TRUE(m_pDlg->OpenDialog("REGS", m_spMain->FindItem("Open"), nullptr));
	Button("Yes")->RunDialogEvent(WDIALOGEVENT_REG, ",K2,v");
	MRTC_GetObjectManager()->UnregisterObject(m_System.m_spSystem, "SYSTEM");
	Button("Yes")->RunDialogEvent(WDIALOGEVENT_REG, "ENV_REG,Vol2,9");
	MRTC_GetObjectManager()->RegisterObject(m_System.m_spSystem, "SYSTEM");
	TPtr<CMWnd_DialogButton> spLoose = new CMWnd_DialogButton;
	spLoose->RunDialogEvent(WDIALOGEVENT_REG, "USER_REG,K3,v");
	m_pDlg->m_lButtons[0].m_WindowID = "Elsewhere";
	m_pDlg->RunButtonEvents(Button("Yes"));
	EXPECT_EQ(m_pRoot->m_spUser->GetNumChildren(), 1);
	EXPECT_FALSE(m_System.m_pSystem->GetEnvironment()->FindChild("Vol2"));
	EXPECT_FALSE(m_System.m_pSystem->GetEnvironment()->FindChild("Name"));
}

TEST_F(WndDialog, TheLabelFollowsTheIconAlignmentAndGlowsUnderTheCursor)
{
	spCTextureContainer_Plain spIcons = Icons(); // "ICON" is 16 x 8
	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	CMWnd_DialogButton* pYes = Button("Yes"); // 100 x 30
	pYes->m_IconSurface = "ICON";
	pYes->m_TextSize = 0;
	pYes->m_TextStyle = 0;
	m_pDlg->m_lButtons[0].m_Text = "Sure yes";
	const int LabelW = int(m_spFont->GetWidth(8.0f, "Sure yes"));
	pYes->m_Status |= WSTATUS_PREASURE | WSTATUS_CURSOROVER;
	struct CPaint
	{
		std::vector<CRct> m_lIcons;
		std::vector<int> m_lGlowX;
	};
	auto Paint = [&](int _Align) {
		pYes->m_IconAlign = _Align;
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		pYes->OnPaint(m_spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		CPaint Result;
		const CMat4Dfp32& T = *m_spUtil->GetTransform();
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
		{
			int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
			for (const CVec3Dfp32& v : c.m_lV)
			{
				const int x = int(std::lround((v.k[0] - T.k[3][0]) / T.k[0][0]));
				const int y = int(std::lround((v.k[1] - T.k[3][1]) / T.k[1][1]));
				x0 = std::min(x0, x);
				y0 = std::min(y0, y);
				x1 = std::max(x1, x);
				y1 = std::max(y1, y);
			}
			const uint32 Color = c.m_lCol.empty() ? c.m_Color : c.m_lCol[0];
			if (Color == 0xFF7F7F7Fu)
				Result.m_lIcons.push_back(CRct(x0, y0, x1, y1));
			else if (Color == 0x08C0C0FFu)
				Result.m_lGlowX.push_back(x0);
		}
		m_spUtil->End();
		return Result;
	};
	const CPaint Left = Paint(WPADALIGN_LEFT), Right = Paint(WPADALIGN_RIGHT), OnTop = Paint(WPADALIGN_ONTOP);
	// The icon moves one pixel right and down while pressed.
	EXPECT_EQ(Left.m_lIcons, std::vector<CRct>{CRct(1, 12, 17, 20)});
	EXPECT_EQ(Right.m_lIcons, std::vector<CRct>{CRct(85, 12, 101, 20)});
	const int OnTopX = (100 - LabelW) / 2;
	EXPECT_EQ(OnTop.m_lIcons, std::vector<CRct>{CRct(OnTopX + 1, 12, OnTopX + LabelW + 1, 20)});
	// Six glowing copies each; the label starts after the icon (left), before the icon
	// ending at the right edge (right), or in the icon's block (on top).
	for (const CPaint* p : {&Left, &Right, &OnTop})
		ASSERT_EQ(p->m_lGlowX.size(), 6u);
	EXPECT_EQ(Left.m_lGlowX[1] - Left.m_lGlowX[0], -2);
	EXPECT_EQ(Right.m_lGlowX[0] - Left.m_lGlowX[0], (100 - LabelW - 16) - 16);
	EXPECT_EQ(OnTop.m_lGlowX[0] - Left.m_lGlowX[0], OnTopX - 16);

	// Without the cursor over it the label is not glowing; a closed dialog draws nothing,
	// not even the focus copy.
	pYes->m_Status &= ~WSTATUS_CURSOROVER;
	EXPECT_TRUE(Paint(WPADALIGN_LEFT).m_lGlowX.empty());
	m_pDlg->CloseDialog(0);
	EXPECT_TRUE(Paint(WPADALIGN_LEFT).m_lIcons.empty());
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	m_RC.ClearCalls();
	pYes->PaintFocus(m_spUtil, CClipRect(0, 0, 640, 480), CRct());
	EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 0);
	// A pad button without a parent draws nothing.
	TPtr<CMWnd_PadButton> spLone = new CMWnd_PadButton;
	spLone->OnPaint(m_spUtil, CClipRect(0, 0, 640, 480), CRct());
	EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 0);
	m_spUtil->End();
}

TEST_F(WndDialog, AGivenCloseTimeHidesTheDialogAtTheFirstPaintPastIt)
{
	ASSERT_TRUE(m_pDlg->OpenDialog("ASK", nullptr, nullptr));
	m_spNotes->m_lNotes.clear();
	m_pDlg->SetCloseTime(1000.5);
	Paint(m_pDlg);
	EXPECT_TRUE(m_pDlg->IsOpen());
	m_Clock.Set(1000.6);
	Paint(m_pDlg);
	EXPECT_FALSE(m_pDlg->IsOpen());
	EXPECT_EQ(m_pDlg->GetResult(), 0);
	EXPECT_EQ(Notes(), std::vector<std::string>{"closed"});

	// A dialog made from a key container gets its children.
	TPtr<CKeyContainerNode> spKeys = new CKeyContainerNode;
	const std::string Script = "{ { \"NAME\" \"KD\" \"CLASSNAME\" \"Dialog\" { \"WINDOW\" \"Inner\" \"CLASSNAME\" \"Text\" } } }";
	spKeys->ReadFromMemory_r(Script.c_str(), int(Script.size()), true);
	TPtr<CMWnd> spKD = MWnd_CreateWindowFromKeys(spKeys, "KD", nullptr);
	ASSERT_TRUE(spKD);
	EXPECT_TRUE(spKD->FindItem("Inner"));
}
