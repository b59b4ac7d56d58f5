// The game client's GUI window and message window made from the client GUI registry
// "GUI\ClientGui" of the world data, and its screen layers drawn into the recording
// render context through whole client frames.
#include "ClientQuorvelSupport.h"
#include "NullDisplayContext.h"

#include "../../../Shared/Ulv/MSystem/Raster/TextureSupport.h"

#include "MRC_Util2D.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_Plain.h"
#include "XREngine.h"
#include "XRLight.h"

using namespace NQuorvelTest;

namespace
{
// Adds a recording render context, a 640 x 480 view and three named textures to the client
// fixture. A test draws with Frame, then reads the recorded calls back as screen rectangles by
// colour.
class QuorvelWindows : public QuorvelClientTest
{
public:
	TPtr<CRecordingRC> m_spRC;
	CRC_Viewport m_VP;
	spCTextureContainer_Plain m_spTextures;

	void SetUp() override
	{
		QuorvelClientTest::SetUp();
		m_spRC = new CRecordingRC;
		m_spRC->Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_spTextures = new CTextureContainer_Plain;
		for (const char* pName : {"CURSOR", "ICONNETTIMEOUT", "GUI_Menu_Frame"})
			m_spTextures->AddTexture(
				NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
				CTC_TextureProperties(), 1, pName);
	}
	void TearDown() override
	{
		m_spClient = nullptr;
		m_spTextures = nullptr;
		m_spRC = nullptr;
		QuorvelClientTest::TearDown();
	}
	void Frame()
	{
		// Dropping the old calls makes the readings that follow cover the last frame alone.
		m_spRC->ClearCalls();
		m_spRC->BeginScene(&m_VP);
		m_spClient->Render(m_spRC, 0, m_VP, 0.0f, false);
		m_spRC->EndScene();
	}
	// The screen rectangle of each draw in the colour.
	std::vector<CRct> DrawnRects(uint32 _Color)
	{
		std::vector<CRct> l;
		for (const CRCCall& c : m_spRC->m_lCalls)
		{
			// Only calls whose name begins with Render_ and that carry vertices have a rectangle.
			// When a call has vertex colours the first stands for the whole draw, otherwise the
			// call's single colour does.
			if (c.m_Name.compare(0, 7, "Render_") != 0 || c.m_lV.empty())
				continue;
			const uint32 Col = c.m_lCol.empty() ? c.m_Color : c.m_lCol[0];
			if (Col != _Color)
				continue;
			fp32 x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
			// The 2D utility draws in view space; a 640 x 480 view of field of view 90
			// puts (x, y, z) at (320 + 320 x / z, 240 + 320 y / z).
			for (const CVec3Dfp32& v : c.m_lV)
			{
				// The centre of the view lies at (320, 240), and half its width over the tangent
				// of 45 degrees gives the factor 320 for both axes. For x / z = -1 the result is
				// 0, the left edge.
				const fp32 sx = 320.0f + 320.0f * v[0] / v[2], sy = 240.0f + 320.0f * v[1] / v[2];
				x0 = std::min(x0, sx);
				y0 = std::min(y0, sy);
				x1 = std::max(x1, sx);
				y1 = std::max(y1, sy);
			}
			// Adding 0.5 before the cast rounds to the nearest pixel for coordinates from 0 up, so
			// 265.6 becomes 266.
			l.push_back(CRct(int(x0 + 0.5f), int(y0 + 0.5f), int(x1 + 0.5f), int(y1 + 0.5f)));
		}
		return l;
	}
	static std::string R(const CRct& _r)
	{
		return std::to_string(_r.x0) + "," + std::to_string(_r.y0) + "-" + std::to_string(_r.x1) + "," + std::to_string(_r.y1);
	}
	std::vector<std::string> Rects(uint32 _Color)
	{
		std::vector<std::string> l;
		for (const CRct& r : DrawnRects(_Color))
			l.push_back(R(r));
		return l;
	}
	// The black bars alone: the engine clears the whole view in black before the world.
	std::vector<std::string> Bars()
	{
		std::vector<std::string> l;
		// A bar as large as the whole view would be dropped with the clear, since the two are told
		// apart by size alone.
		for (const std::string& r : Rects(0xFF000000))
			if (r != "0,0-640,480")
				l.push_back(r);
		return l;
	}
	CWObject_Client* Player() { return m_spClient->ClientObject_Get(1); }
};
} // namespace

TEST_F(QuorvelWindows, AGuiWindowIsLinkedGivenItsFontsStartedAndTheControlsReleased)
{
	// A button is held before the window opens, so that the release on opening has something to
	// clear: m_Buttons falls to 0 and a command of kind 1 with four zero bytes is queued.
	m_spClient->Cmd_Press(8);
	m_spClient->TakeCmds();
	// WINDOW_INPUT is in place before WINDOW names the window, because the input is handed over
	// while the window opens, as message 11 at the end of the log.
	GameReg()->SetKey("WINDOW_INPUT", CStr("pick"));
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	ASSERT_TRUE(m_spClient->m_spWindow);
	CMWnd_ClientInfo* pInfo = dynamic_cast<CMWnd_ClientInfo*>(m_spClient->m_spWindow.Get());
	ASSERT_TRUE(pInfo);
	EXPECT_EQ(pInfo->m_pClient, m_spClient.Get());
	// The order matters: the window is linked to the client before its fonts are looked up, and
	// initialised only after them.
	EXPECT_EQ(CMWnd_TestClientWnd::Log(), (std::vector<std::string> {"linked v=0 client", "ready", "font Quendal",
											  "font POPUPFONT", "msg 7 Init", "msg 11 pick"}));
	EXPECT_EQ(m_spClient->m_lFonts, std::vector<std::string> {"BOOK"});
	EXPECT_EQ(m_spClient->m_Buttons, 0u);
	bool bReleased = false;
	for (const CQueuedCmd& c : m_spClient->TakeCmds())
		bReleased |= c.m_Kind == 1 && Hex(c.m_Data) == "00 00 00 00";
	EXPECT_TRUE(bReleased);
	EXPECT_EQ(m_spClient->m_bWindowOpen, 1);

	// Keys go to the window while it is open; the cheat scan still sees them.
	CScanKey Key;
	Key.m_ScanKey32 = 30;
	EXPECT_TRUE(m_spClient->Client_OnScanKey(Key));
	SetGameKey("WINDOW", "");
	m_spClient->Refresh();
	EXPECT_FALSE(m_spClient->Client_OnScanKey(Key));
}

TEST_F(QuorvelWindows, AWindowThatCannotBeMadeIsReportedAndTheClientGoesOn)
{
	SetGameKey("WINDOW", "Missing");
	m_spClient->Refresh();
	EXPECT_TRUE(ConsoleSaid("(CWClient_Quorvel::SetInventoryWindow) Could not create window Missing"));
	EXPECT_FALSE(m_spClient->m_spWindow);
	EXPECT_EQ(m_spClient->m_bWindowOpen, 1);
	m_spClient->Refresh(); // asked once
	EXPECT_EQ(ConsoleCountOf("(CWClient_Quorvel::SetInventoryWindow) Could not create window Missing"), 1);
}

TEST_F(QuorvelWindows, NoGuiOpensNothing)
{
	m_System.m_pSystem->m_spEnv->SetKeyi("ZDK_NOGUI", 1);
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	EXPECT_FALSE(m_spClient->m_spWindow);
	EXPECT_TRUE(CMWnd_TestClientWnd::Log().empty());
	m_System.m_pSystem->m_spEnv->DeleteKey("ZDK_NOGUI");
}

TEST_F(QuorvelWindows, AUseTextFillsTheMessageWindowAndTheSameTextChangesNothing)
{
	m_spClient->m_GameTick = 20; // game time 1.0
	m_spClient->OpenMessageWindow("Open the door", 0, 3.0f);
	TPtr<CMWnd_Menu> spWnd = m_spClient->m_spMessageWindow;
	ASSERT_TRUE(spWnd);
	CMWnd_ClientInfo* pInfo = dynamic_cast<CMWnd_ClientInfo*>(spWnd.Get());
	ASSERT_TRUE(pInfo);
	EXPECT_EQ(pInfo->m_pClient, m_spClient.Get());
	EXPECT_EQ(pInfo->m_UseMarker, 1);
	EXPECT_EQ(m_spClient->m_MessageState, 1);
	// 20 ticks are 1.0 s of game time, so a timeout of 3 s falls at 4.0.
	EXPECT_FLOAT_EQ(m_spClient->m_MessageTimeout, 4.0f);
	EXPECT_EQ(m_spClient->m_lFonts, std::vector<std::string> {"BOOK"});
	EXPECT_EQ(spWnd->GetFont("Quendal"), m_spClient->m_spFont.Get());
	const std::vector<std::string> lProbe = CMWnd_TestProbe::Log();
	EXPECT_NE(std::find(lProbe.begin(), lProbe.end(), "UseText:16:-:Open the door"), lProbe.end());
	EXPECT_NE(std::find(CMWnd_TestExamineUse::Log().begin(), CMWnd_TestExamineUse::Log().end(), "msg 20 UseTextWindow"),
		CMWnd_TestExamineUse::Log().end());
	EXPECT_EQ(std::string(spWnd->m_CurrentSubMenu.Str()), "UseTextWindow");

	m_spClient->m_GameTick = 40;
	CMWnd_TestProbe::Log().clear();
	m_spClient->OpenMessageWindow("Open the door", 0, 3.0f);
	EXPECT_EQ(m_spClient->m_spMessageWindow.Get(), spWnd.Get());
	// At 40 ticks a fresh timeout would have been 5.0; the unchanged 4.0 shows that opening with
	// the same text leaves it alone.
	EXPECT_FLOAT_EQ(m_spClient->m_MessageTimeout, 4.0f); // no new timeout
	EXPECT_TRUE(CMWnd_TestProbe::Log().empty());

	// Not usable: the marker is cleared.
	m_spClient->OpenMessageWindow("Locked", CWClient_Quorvel::MSGWND_NOTUSABLE, 0.0f);
	EXPECT_EQ(pInfo->m_UseMarker, 0);
}

TEST_F(QuorvelWindows, AnExaminePictureShowsInTheExamineWindowAndClearsTheUseText)
{
	// The byte A7 followed by P marks a picture name. P is no hexadecimal digit, so the escape
	// ends where it should.
	m_spClient->OpenMessageWindow("\xA7Pbook01", CWClient_Quorvel::MSGWND_EXAMINE, 5.0f);
	ASSERT_TRUE(m_spClient->m_spMessageWindow);
	const std::vector<std::string>& l = CMWnd_TestProbe::Log();
	EXPECT_NE(std::find(l.begin(), l.end(), "ExamineWindow:21:book01:-"), l.end());
	EXPECT_NE(std::find(l.begin(), l.end(), "UseText:16:-:-"), l.end());
	EXPECT_EQ(std::find(l.begin(), l.end(), "ExamineText:16:-:\xA7Pbook01"), l.end());
	EXPECT_EQ(std::string(m_spClient->m_spMessageWindow->m_CurrentSubMenu.Str()), "ExamineWindow");
	EXPECT_EQ(m_spClient->m_MessageTimeout, 0.0f);
	EXPECT_EQ(m_spClient->m_bMessageExamine, 1);
	// The marker's letter is compared without case; other texts go to the examine text.
	CMWnd_TestProbe::Log().clear();
	m_spClient->OpenMessageWindow("\xA7pmap", CWClient_Quorvel::MSGWND_EXAMINE, 0.0f);
	m_spClient->OpenMessageWindow("A plain note", CWClient_Quorvel::MSGWND_EXAMINE, 0.0f);
	// Each opening clears the use text as well, and only the content without the marker goes to
	// ExamineText.
	EXPECT_EQ(CMWnd_TestProbe::Log(),
		(std::vector<std::string> {"ExamineWindow:21:map:-", "UseText:16:-:-", "ExamineText:16:-:A plain note", "UseText:16:-:-"}));
}

TEST_F(QuorvelWindows, ACloseWhileATimeoutIsPendingWaitsAndTheTimeoutFadesTheWindowOut)
{
	m_spClient->Refresh();
	Exec("clntscrmsg \"Saved\", 1.0");
	TPtr<CMWnd_Menu> spWnd = m_spClient->m_spMessageWindow;
	ASSERT_TRUE(spWnd);
	EXPECT_FLOAT_EQ(m_spClient->m_MessageTimeout, m_spClient->GetGameTime() + 5.0f);
	EXPECT_EQ(dynamic_cast<CMWnd_ClientInfo*>(spWnd.Get())->m_UseMarker, 0);
	// An empty text asks for a close. With a timeout pending it is left to that, so a message
	// meant for a set time is not cut short.
	m_spClient->OpenMessageWindow(CStr(), 0, 0.0f);
	EXPECT_TRUE(m_spClient->m_spMessageWindow); // the timeout closes it

	// The opening fade over the menu's transition time (1 s).
	m_spClient->Refresh();
	// The first refresh starts the fade at 0. It runs on m_Now, so 0.5 s gives 0.5, and at 1.1 s
	// the factor is held at 1.0 and the start time goes back to 0.
	EXPECT_FLOAT_EQ(spWnd->m_FadeFactor, 0.0f);
	m_spClient->m_Now += 0.5;
	m_spClient->Refresh();
	EXPECT_FLOAT_EQ(spWnd->m_FadeFactor, 0.5f);
	m_spClient->m_Now += 0.6;
	m_spClient->Refresh();
	EXPECT_FLOAT_EQ(spWnd->m_FadeFactor, 1.0f);
	EXPECT_EQ(m_spClient->m_MessageFadeStart, 0.0);

	// Past the timeout the window closes and fades out, then it goes.
	m_spClient->m_GameTick += 101; // 5.05 s
	// The timeout is counted in game ticks and the fade in m_Now, so the ticks alone trigger the
	// close. The state is 0 at once, but the window lives on through the fade: 0.25 s leaves 0.75,
	// and 1.05 s is past its end.
	m_spClient->Refresh();
	EXPECT_EQ(m_spClient->m_MessageState, 0);
	EXPECT_FLOAT_EQ(spWnd->m_FadeFactor, 1.0f);
	m_spClient->m_Now += 0.25;
	m_spClient->Refresh();
	EXPECT_FLOAT_EQ(spWnd->m_FadeFactor, 0.75f);
	m_spClient->m_Now += 0.8;
	m_spClient->Refresh();
	EXPECT_FALSE(m_spClient->m_spMessageWindow);

	// Without a timeout a close is at once.
	m_spClient->OpenMessageWindow("Hi", 0, 0.0f);
	ASSERT_TRUE(m_spClient->m_spMessageWindow);
	m_spClient->OpenMessageWindow("Hi", CWClient_Quorvel::MSGWND_CLOSE, 0.0f);
	EXPECT_FALSE(m_spClient->m_spMessageWindow);
}

TEST_F(QuorvelWindows, OpeningAGuiWindowClosesTheMessageWindow)
{
	m_spClient->OpenMessageWindow("Hi", 0, 0.0f);
	ASSERT_TRUE(m_spClient->m_spMessageWindow);
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	EXPECT_FALSE(m_spClient->m_spMessageWindow);
	// Registry deltas reach both windows as message 26.
	m_spClient->OpenMessageWindow("Hi", 0, 0.0f);
	CMWnd_TestClientWnd::Log().clear();
	CMWnd_TestExamineUse::Log().clear();
	// A delta of a header alone: complete, with nothing to apply.
	CNetMsg Delta(22);
	Delta.AddInt8(0);
	Delta.AddInt16(11);
	const uint8 Header[11] = {};
	Delta.AddData(Header, 11);
	m_spClient->Net_OnMessage_DeltaRegistry(Delta);
	EXPECT_EQ(CMWnd_TestClientWnd::Log(), std::vector<std::string> {"msg 26"});
	EXPECT_EQ(CMWnd_TestExamineUse::Log(), std::vector<std::string> {"msg 26 -"});
}

TEST_F(QuorvelWindows, AFullScreenWindowBeforeTheWorldClearsEngineVariable20)
{
	AddCopy(3);
	SetGameKey("WINDOW", "Status");
	m_spClient->Refresh();
	Frame();
	EXPECT_EQ(m_spClient->Render_GetEngine()->GetVar(XR_ENGINE_CLEARVIEWPORT), 1);
	// Copy 3 becomes the camera target, and the next frame paints the window before the world and
	// turns the variable to 0. The log is cleared so that its first entry is from that frame.
	SetGameKey("FORCECAMERATARGET", "3");
	CMWnd_TestClientWnd::Log().clear();
	Frame();
	EXPECT_EQ(m_spClient->Render_GetEngine()->GetVar(XR_ENGINE_CLEARVIEWPORT), 0);
	const std::vector<std::string>& l = CMWnd_TestClientWnd::Log();
	ASSERT_FALSE(l.empty());
	EXPECT_EQ(l[0], "paint 20,30 640x480 200x130 status 0");
}

TEST_F(QuorvelWindows, TheLetterboxBarsFollowTheBorderAndThePixelAspect)
{
	Player()->m_ClientFlags |= CWClient_Quorvel::CLIENTFLAGS_LETTERBOX;
	m_System.m_pSystem->m_spEnv->SetKeyf("VID_BORDERY", 0.1f);
	Frame();
	// Each bar is 480 * border / 2 / pixel aspect high, here 480 * 0.1 / 2 = 24. The lower one
	// starts a further row up, at 480 - 24 - 1 = 455. An aspect of 0.5 doubles the height to 48.
	EXPECT_EQ(Bars(), (std::vector<std::string> {"0,0-640,24", "0,455-640,480"})); // 24 and 25 high
	m_spClient->m_PixelAspect = 0.5f;
	Frame();
	EXPECT_EQ(Bars(), (std::vector<std::string> {"0,0-640,48", "0,431-640,480"}));
	// The message window is not drawn under the letterbox.
	m_spClient->OpenMessageWindow("Hi", CWClient_Quorvel::MSGWND_EXAMINE, 0.0f);
	Frame();
	EXPECT_EQ(m_spClient->m_bMessageDrawn, 0);
	Player()->m_ClientFlags &= ~CWClient_Quorvel::CLIENTFLAGS_LETTERBOX;
	Frame();
	EXPECT_EQ(m_spClient->m_bMessageDrawn, 1);
	m_System.m_pSystem->m_spEnv->DeleteKey("VID_BORDERY");
}

TEST_F(QuorvelWindows, TheHudPassAsksTheGameObjectForItsStatusDisplay)
{
	Frame();
	std::vector<CWObject_TestQuorvelStandIn::CSeen> l;
	// Only message 131, the request for the status display, is kept. It must reach object 2 once,
	// with the engine and the 2D utility as its parameters.
	for (const auto& s : CWObject_TestQuorvelStandIn::ms_lSeen)
		if (s.m_Msg == 131)
			l.push_back(s);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_iObj, 2);
	EXPECT_EQ(l[0].m_pParam0, static_cast<void*>(m_spClient->Render_GetEngine()));
	EXPECT_EQ(l[0].m_pParam1, static_cast<void*>(m_spClient->m_spUtil2D.Get()));
	ASSERT_TRUE(m_spClient->m_spHUDLightState);
	EXPECT_EQ(m_spClient->m_spHUDLightState->GetNumDynamic(), 2);
	EXPECT_FALSE(m_spClient->m_spUtil2D->GetWorldLightState()); // cleared after the pass
	// With a window open the game object draws nothing.
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	CWObject_TestQuorvelStandIn::ms_lSeen.clear();
	Frame();
	EXPECT_EQ(CWObject_TestQuorvelStandIn::Count(131), 0);
}

TEST_F(QuorvelWindows, HideGuiStopsTheHudAndTheBarsButNotTheFade)
{
	Player()->m_ClientFlags |= CWClient_Quorvel::CLIENTFLAGS_LETTERBOX;
	m_System.m_pSystem->m_spEnv->SetKeyf("VID_BORDERY", 0.1f);
	// The answer to message 317 is the fade colour, drawn over the whole view. Its alpha 0x80 is
	// 128, so the master volume falls to 1 - 128 / 255, about 0.498, and an answer of 0 brings it
	// back to 1.
	CWObject_TestQuorvelStandIn::ms_lAnswers[317] = mint(0x80112233u);
	Exec("hidegui");
	Frame();
	EXPECT_TRUE(Bars().empty());
	EXPECT_EQ(CWObject_TestQuorvelStandIn::Count(131), 0);
	EXPECT_EQ(Rects(0x80112233), std::vector<std::string> {"0,0-640,480"});
	EXPECT_FLOAT_EQ(m_spClient->m_MasterVolume, 1.0f - 128.0f / 255.0f);
	CWObject_TestQuorvelStandIn::ms_lAnswers[317] = 0;
	Frame();
	EXPECT_TRUE(Rects(0x80112233).empty());
	EXPECT_FLOAT_EQ(m_spClient->m_MasterVolume, 1.0f);
	m_System.m_pSystem->m_spEnv->DeleteKey("VID_BORDERY");
}

TEST_F(QuorvelWindows, TheCursorIsDrawnInTheGuiResolution)
{
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	m_spClient->m_Cursor = CPnt(300, 300);
	Frame();
	// 800 x 600 onto 640 x 480: a 32 x 32 sprite at (300, 300) covers (240, 240)-(265.6, 265.6).
	EXPECT_EQ(Rects(0x04808080), std::vector<std::string> {"240,240-266,266"});
	// The window under the cursor was marked while the tree was painted.
	const std::vector<std::string>& l = CMWnd_TestClientWnd::Log();
	EXPECT_NE(std::find(l.begin(), l.end(), "paint 0,0 640x480 640x480 status 1"), l.end());
	// The mark lasts only for the painting: the log has status 1, and after the frame the flag is
	// off again.
	EXPECT_FALSE(m_spClient->m_spWindow->m_Status & WSTATUS_CURSOROVER);
}

TEST_F(QuorvelWindows, TheNetTimeoutIconAfterASecondWithoutTheServer)
{
	m_spClient->m_bServerConnection = true;
	// 0.5 s lies under the limit of one second and 1.5 s over it. The server connection is
	// required too, since the icon goes when the flag is cleared with the time still old.
	m_spClient->m_LastUnpackTime = m_spClient->m_Now - 0.5;
	Frame();
	EXPECT_TRUE(Rects(0xFFFFFFFF).empty());
	m_spClient->m_LastUnpackTime = m_spClient->m_Now - 1.5;
	Frame();
	EXPECT_EQ(Rects(0xFFFFFFFF), std::vector<std::string> {"288,144-352,208"});
	m_spClient->m_bServerConnection = false;
	Frame();
	EXPECT_TRUE(Rects(0xFFFFFFFF).empty());
}

TEST_F(QuorvelWindows, TheUseTextBackdropIsDrawnBelowTheMessage)
{
	m_spClient->OpenMessageWindow("Take", 0, 0.0f);
	Frame();
	// The backdrop covers the lowest 100 rows at full width. It belongs to the use text, so an
	// examine window is drawn without it.
	EXPECT_EQ(Rects(0x88888888), std::vector<std::string> {"0,380-640,480"});
	EXPECT_EQ(m_spClient->m_bMessageDrawn, 1);
	m_spClient->OpenMessageWindow("Look", CWClient_Quorvel::MSGWND_EXAMINE, 0.0f);
	Frame();
	EXPECT_TRUE(Rects(0x88888888).empty());
}

TEST_F(QuorvelWindows, TheCharactersUseInformationReachesTheMessageWindowThroughTheGameObject)
{
	// The campaign's game object in game relays the status bar to the local player's
	// character, which hands its use information to the message window.
	ASSERT_GT(m_iCharClass, 0);
	ASSERT_GT(m_iGameClass, 0);
	// Slots 2 and 1 get objects of the real game and character classes, because the relay between
	// them is what is tested.
	AddCopy(2, 0, m_iGameClass)->m_iAnim0 = 3; // game on
	CWObject_Client* pChar = AddCopy(1, 0, m_iCharClass);
	ASSERT_TRUE(CWObject_Character::InitClientObjects(pChar, m_spClient));
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
	ASSERT_TRUE(pCD);
	CAutoVar_Text252 Text;
	Text.Set("Locked");
	// The text and flags are written straight into the client data, and the single Frame then has
	// to carry them through the game object into a painted window.
	pCD->m_UseInfoText = Text;
	pCD->m_UseInfoFlags = int16(CWClient_Quorvel::MSGWND_NOTUSABLE);
	Frame();
	ASSERT_TRUE(m_spClient->m_spMessageWindow);
	EXPECT_EQ(std::string(m_spClient->m_MessageText.Str()), "Locked");
	EXPECT_EQ(m_spClient->m_bMessageUse, 0);
	EXPECT_EQ(m_spClient->m_bMessageDrawn, 1); // painted in the same frame
	const std::vector<std::string> lProbe = CMWnd_TestProbe::Log();
	EXPECT_NE(std::find(lProbe.begin(), lProbe.end(), "UseText:16:-:Locked"), lProbe.end());
	EXPECT_EQ(pCD->m_bUseInfoShown, 1);
	// The next frames keep the same window; once the text is gone it is closed.
	TPtr<CMWnd_Menu> spWnd = m_spClient->m_spMessageWindow;
	Frame();
	EXPECT_EQ(m_spClient->m_spMessageWindow.Get(), spWnd.Get());
	pCD->m_UseInfoText = CAutoVar_Text252();
	Frame();
	// An emptied text closes the window within the same frame, with no fade, and m_bUseInfoShown
	// goes back to 0.
	EXPECT_FALSE(m_spClient->m_spMessageWindow);
	EXPECT_EQ(m_spClient->m_MessageState, 0);
	EXPECT_EQ(pCD->m_bUseInfoShown, 0);
}

TEST_F(QuorvelWindows, TheBriefingDrawsOnlyTheOpenWindowAndItsCursor)
{
	m_spClient->m_bBriefingVisible = true;
	Frame();
	EXPECT_TRUE(Rects(0x04808080).empty()); // no window open
	EXPECT_EQ(CWObject_TestQuorvelStandIn::Count(131), 0);
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	CWObject_TestQuorvelStandIn::ms_lSeen.clear();
	Frame();
	EXPECT_EQ(Rects(0x04808080).size(), 1u);
	EXPECT_EQ(CWObject_TestQuorvelStandIn::Count(131), 0); // the HUD does not run

	// Without the system object neither the window nor the cursor is drawn.
	m_spClient->m_bBriefingVisible = false;
	// The client finds the system by this name while drawing. It is registered again straight
	// after the frame, before the checks, so the rest of the test and the teardown have it.
	MRTC_GetObjectManager()->UnregisterObject(m_System.m_spSystem, "SYSTEM");
	CMWnd_TestClientWnd::Log().clear();
	Frame();
	MRTC_GetObjectManager()->RegisterObject(m_System.m_spSystem, "SYSTEM");
	EXPECT_TRUE(Rects(0x04808080).empty());
	for (const std::string& s : CMWnd_TestClientWnd::Log())
		EXPECT_NE(s.compare(0, 5, "paint"), 0) << s;
}

TEST_F(QuorvelWindows, TheEnemyCountIsWrittenBelowTheMiddleOfTheScreen)
{
	m_spClient->m_bShowEnemyCount = true;
	m_System.m_pSystem->m_spEnv->SetKeyi("NUMENEMIES", 7);
	m_spClient->m_lFonts.clear();
	Frame();
	EXPECT_NE(std::find(m_spClient->m_lFonts.begin(), m_spClient->m_lFonts.end(), "Quendal"), m_spClient->m_lFonts.end());
	const std::vector<CRct> l = DrawnRects(0xFFFFFFFF);
	ASSERT_FALSE(l.empty());
	// The text may be spread over several draws, so its upper left corner is the smallest x and y
	// over all the white ones. The column is checked exactly, the row only as a range from 440 to
	// 449.
	int x0 = INT32_MAX, y0 = INT32_MAX;
	for (const CRct& r : l)
	{
		x0 = std::min(x0, r.x0);
		y0 = std::min(y0, r.y0);
	}
	EXPECT_EQ(x0, 320);
	EXPECT_GE(y0, 440);
	EXPECT_LT(y0, 450);
	m_System.m_pSystem->m_spEnv->DeleteKey("NUMENEMIES");
}

TEST_F(QuorvelWindows, AMessageWindowThatIsNoMenuOrMissingIsReported)
{
	// The first registry lacks Ingame_ExamineUse; the second has it, but of a class that is no
	// menu. Both must end with no window, state 0 and the same console line.
	for (const char* pGui : {"*WINDOW Other\n{\n*CLASSNAME TestProbe\n}\n", "*WINDOW Ingame_ExamineUse\n{\n*CLASSNAME TestPlainWnd\n}\n"})
	{
		SCOPED_TRACE(pGui);
		m_spClient->m_spGui = new CRegistry_Dynamic;
		m_spClient->m_spGui->XRG_Parse(pGui, pGui, int(std::strlen(pGui)), CStr("ClientGui.xrg"));
		m_Env.m_lConsole.clear();
		m_spClient->OpenMessageWindow("Hi", 0, 0.0f);
		EXPECT_FALSE(m_spClient->m_spMessageWindow);
		EXPECT_EQ(m_spClient->m_MessageState, 0);
		EXPECT_TRUE(ConsoleSaid("(CWClient_Quorvel::SetInventoryWindow) Could not create window Ingame_ExamineUse"));
	}
	m_spClient->m_spGui = nullptr;
}

TEST_F(QuorvelWindows, TheLetterboxNeedsABarOfAtLeastOnePixelAndStaysOnTheScreen)
{
	Player()->m_ClientFlags |= CWClient_Quorvel::CLIENTFLAGS_LETTERBOX;
	// The bar height is 480 * border / 2: 0.004 gives 0.96, under one pixel, and draws nothing.
	// 5.0 gives 1200, held to half the screen, 240. NaN has a row of its own because comparisons
	// with it are false, so a test for a height below 1 would not catch it.
	const struct
	{
		fp32 m_Border;
		std::vector<std::string> m_lBars;
	} lCases[] = {
		{0.0f, {}},
		{0.004f, {}}, // 0.96 pixels
		{std::nanf(""), {}},
		{5.0f, {"0,0-640,240", "0,239-640,480"}},
	};
	for (const auto& c : lCases)
	{
		m_System.m_pSystem->m_spEnv->SetKeyf("VID_BORDERY", c.m_Border);
		Frame();
		EXPECT_EQ(Bars(), c.m_lBars) << c.m_Border;
	}
	m_System.m_pSystem->m_spEnv->DeleteKey("VID_BORDERY");
}

// A graph that notes where it is drawn.
class CNotedGraph : public CPerfGraph
{
public:
	// Not owned: it points at a list in the test body and must be set before the first Render,
	// which writes through it.
	std::vector<fp32>* m_plY = nullptr;
	void Render(CRenderContext*, const CVec2Dfp32& _Pos, const CMat4Dfp32&) override
	{
		EXPECT_EQ(_Pos.k[0], 16.0f);
		m_plY->push_back(_Pos.k[1]);
	}
	using CPerfGraph::Render;
};

TEST_F(QuorvelWindows, PerfGraphsStackUpwardsFrom576WithTheSoundGraphLast)
{
	std::vector<fp32> lY;
	auto Graph = [&]() {
		TPtr<CNotedGraph> sp = new CNotedGraph;
		sp->m_plY = &lY;
		return sp;
	};
	m_spClient->m_lObjectPerfGraphs.resize(3);
	// The temporary from Graph lives to the end of the statement, long enough for m_spGraph to
	// take over the object.
	for (CWC_ObjectPerfGraph& g : m_spClient->m_lObjectPerfGraphs)
		g.m_spGraph[0] = Graph().Get();
	TPtr<CNotedGraph> spSound = Graph();
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spSound.Get()), "SYSTEM.SOUND.PERFGRAPH");
	m_spClient->m_bPerfGraph = 0;
	Frame();
	EXPECT_TRUE(lY.empty());
	m_spClient->m_bPerfGraph = 1;
	Frame();
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(spSound.Get()), "SYSTEM.SOUND.PERFGRAPH");
	// Graphs go up the screen 64 apart: 576, 512 and 448 for the three objects, then 384 for the
	// sound.
	EXPECT_EQ(lY, (std::vector<fp32>{576.0f, 512.0f, 448.0f, 384.0f}));
	m_spClient->m_bPerfGraph = 0;
	// The graphs point at lY, a local of this test, so they are removed from the client before it
	// goes out of scope.
	m_spClient->m_lObjectPerfGraphs.clear();
}

TEST_F(QuorvelWindows, TheEngineFacingQueriesOfTheClient)
{
	// A connection: not once it is lost; a local client through its queue.
	CWClient_Quorvel* pBase = m_spClient;
	const bool bLost = m_spClient->m_bConnectionLost;
	auto spQueue = m_spClient->m_spLocalInQueue;
	// The mere presence of a local queue counts as a connection, as long as m_bConnectionLost is
	// off.
	m_spClient->m_spLocalInQueue = new TQueue<CNetMsgPack>(4);
	m_spClient->m_bConnectionLost = false;
	EXPECT_TRUE(pBase->CWClient_Quorvel::Net_HasServerConnection());
	m_spClient->m_bConnectionLost = true;
	EXPECT_FALSE(pBase->CWClient_Quorvel::Net_HasServerConnection());
	m_spClient->m_bConnectionLost = false;
	m_spClient->m_spLocalInQueue = nullptr;
	// A network object could be a connection of its own, so the answer is checked only without
	// one.
	if (!m_spClient->m_spNetwork)
	{
		EXPECT_FALSE(pBase->CWClient_Quorvel::Net_HasServerConnection());
	}
	m_spClient->m_spLocalInQueue = spQueue;
	m_spClient->m_bConnectionLost = bLost;

	// The pixel aspect of the system's display, 1 without one; the cursor at the origin
	// without an input context; a font the map data does not hold is none.
	EXPECT_EQ(pBase->CWClient_Quorvel::Render_GetPixelAspect(), 1.0f);
	TPtr<NTestSupport::CNullDisplayContext> spDisplay = new NTestSupport::CNullDisplayContext;
	spDisplay->SetPixelAspect(0.75f);
	m_System.m_pSystem->m_spDisplay = spDisplay.Get();
	EXPECT_EQ(pBase->CWClient_Quorvel::Render_GetPixelAspect(), 0.75f);
	m_System.m_pSystem->m_spDisplay = nullptr;
	m_System.m_pSystem->m_spInput = nullptr;
	EXPECT_EQ(pBase->CWClient_Quorvel::Render_GetCursorPos(), CPnt(0, 0));
	EXPECT_EQ(pBase->CWClient_Quorvel::Client_GetFont("NOSUCHFONT"), nullptr);
}

TEST_F(QuorvelWindows, TheFirstFrameAlreadyDrawsAFullScreenWindowBeforeTheWorld)
{
	AddCopy(3);
	SetGameKey("WINDOW", "Status");
	SetGameKey("FORCECAMERATARGET", "3");
	m_spClient->Refresh();
	// Dropping the 2D utility puts the client back to its state before a first frame, so this
	// Frame has to do without an existing one and still draw the window ahead of the world.
	m_spClient->m_spUtil2D = nullptr;
	CMWnd_TestClientWnd::Log().clear();
	Frame();
	EXPECT_EQ(m_spClient->Render_GetEngine()->GetVar(XR_ENGINE_CLEARVIEWPORT), 0);
	const std::vector<std::string>& l = CMWnd_TestClientWnd::Log();
	ASSERT_FALSE(l.empty());
	EXPECT_EQ(l[0], "paint 20,30 640x480 200x130 status 0");
}
