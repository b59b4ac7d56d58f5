// The game client's windows and screen drawing: the GUI window the server chooses, the
// message window for examine and use texts, and the layers drawn around the world
// (the full-screen window behind it, letterbox bars, the HUD pass with the status
// display, the message layer, the net-timeout icon, the cursor and the screen fade).
//
// The windows' own messages take their texts where the window classes read them: the
// set-text message (16) in p1, the sub-menu (20) and picture (21) names in p0.
#include "WClient_Quorvel.h"

#include "MRC_Util2D.h"
#include "MWnd.h"
#include "MWnd_Menu.h"
#include "XREngine.h"
#include "XRLight.h"

#include "Input/MInput.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_ScopeExit.h"
#include "MSystem.h"
#include "MSystem_Core.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MPerfGraph.h"
#include "Raster/MRC_Font.h"
#include "Raster/MRC_Core.h"

#include <cmath>

namespace
{
const char* const g_pSetInventoryWindow = "CWClient_Quorvel::SetInventoryWindow";

// A 2D pass of the client's utility on the frame's render context: the engine's
// vertex-buffer list and the utility are begun, and ended on every exit.
class C2DPass
{
	// Each pointer is set as its part of the pass is begun and stays null otherwise, so the
	// destructor undoes just what was started.
	CRC_Util2D* m_pUtil = nullptr;
	CXR_Engine* m_pEngine = nullptr;
	CRenderContext* m_pRC = nullptr;

public:
	// _Width x _Height: the virtual space mapped onto the viewport's view rectangle.
	C2DPass(CRenderContext* _pRC, CRC_Util2D* _pUtil, CXR_Engine* _pEngine, const CRC_Viewport& _VP, fp32 _Width, fp32 _Height)
	{
		// With one of the three missing the pass stays closed: nothing is begun, and the
		// destructor does nothing.
		if (!_pRC || !_pUtil || !_pEngine)
			return;
		m_pRC = _pRC;
		m_pRC->Attrib_Push();
		m_pEngine = _pEngine;
		m_pEngine->VBM_Begin();
		m_pUtil = _pUtil;
		m_pUtil->Begin(_pRC, &_VP, _pEngine->GetVBM());
		const CRct View = _VP.GetViewRect();
		// Callers draw in virtual units: a view of 1280 x 960 with a space of 640 x 480 gives a
		// scale of 2 both ways. _Width and _Height must not be 0.
		m_pUtil->SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / _Width, fp32(View.GetHeight()) / _Height));
	}
	// Ends in the order the parts need: the utility first, then the vertex-buffer list, which is
	// closed and rendered, and last the saved attributes. What a pass draws is thus submitted when
	// its scope closes, which is why callers place their passes in blocks.
	~C2DPass()
	{
		if (m_pUtil)
			m_pUtil->End();
		if (m_pEngine)
		{
			m_pEngine->VBM_End();
			m_pEngine->VBM_Render(0);
		}
		if (m_pRC)
			m_pRC->Attrib_Pop();
	}
	// A copy would end the same pass a second time.
	C2DPass(const C2DPass&) = delete;
	C2DPass& operator=(const C2DPass&) = delete;
	bool IsOpen() const { return m_pUtil != nullptr; }
};

// The search starts at the root, so any window of the tree will do as the start. A window without
// a root is taken as the root itself.
CMWnd* FindInTree(CMWnd* _pWnd, const char* _pID)
{
	if (!_pWnd)
		return nullptr;
	CMWnd* pRoot = _pWnd->GetRoot() ? _pWnd->GetRoot() : _pWnd;
	return pRoot->FindItem(_pID);
}

// A null window is skipped, so the result of FindInTree can be passed on directly. The message may
// be a temporary; it lives until OnMessage has returned.
void SendWndMsg(CMWnd* _pWnd, const CMWnd_Message& _Msg)
{
	if (_pWnd)
		_pWnd->OnMessage(&_Msg);
}
} // namespace

// ---------------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------------
CRegistry* CWClient_Quorvel::GetClientGUI()
{
	if (!m_pClientGUI && m_spMapData)
	{
		const int iRc = m_spMapData->GetResourceIndex_Registry("GUI\\ClientGui");
		if (iRc > 0)
			m_pClientGUI = m_spMapData->GetResource_Registry(iRc);
	}
	return m_pClientGUI;
}

// Null without map data or when the name has no index above 0.
CRC_Font* CWClient_Quorvel::Client_GetFont(const char* _pName)
{
	if (!m_spMapData)
		return nullptr;
	const int iRc = m_spMapData->GetResourceIndex_XFC(_pName);
	return (iRc > 0) ? m_spMapData->GetResource_XFC(iRc) : nullptr;
}

// Ties a window to this client. The callers ignore the result: a window of another class is
// reported on the console and still used, without the link.
bool CWClient_Quorvel::Window_Link(CMWnd* _pWnd, const char* _pWhere)
{
	CMWnd_ClientInfo* pInfo = dynamic_cast<CMWnd_ClientInfo*>(_pWnd);
	if (!pInfo)
	{
		ConsoleWrite(CStr("(%s) Window was not an object of class CMWnd_ClientInfo", _pWhere));
		return false;
	}
	pInfo->m_Value = 0;
	// Set before the two calls below, so that they already find the client.
	pInfo->m_pClient = this;
	pInfo->OnClientLinked();
	pInfo->OnClientReady();
	return true;
}

// ---------------------------------------------------------------------------------
// The GUI window
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::SetInventoryWindow(const CStr& _Name)
{
	CRegistry* pEnv = GetEnvironment();
	if (pEnv && pEnv->GetValuei("ZDK_NOGUI", 0) != 0)
		return;

	// The name kept is that of the window key, not _Name. When it is not empty, the message window
	// goes at once, without its fade.
	m_WindowName = m_WindowKey;
	if (m_WindowName.Len() > 0)
	{
		m_spMessageWindow = nullptr;
		m_MessageState = 0;
	}
	// An empty name closes the window.
	if (_Name.Len() == 0)
	{
		m_spWindow = nullptr;
		m_bWindowOpen = 0;
		return;
	}
	CRegistry* pGui = GetClientGUI();
	if (!pGui)
		return;

	TPtr<CMWnd> spWnd = MWnd_CreateWindow(pGui, _Name, nullptr);
	if (!spWnd)
		ConsoleWrite(CStr("(") + g_pSetInventoryWindow + ") Could not create window " + _Name);
	else
	{
		// The link and the fonts come before the init message, so the window has both when it
		// handles it. The same font is added under two names.
		Window_Link(spWnd, g_pSetInventoryWindow);
		m_spWindow = spWnd;
		TPtr<CRC_Font> spFont = Client_GetFont("BOOK");
		spWnd->AddFont(spFont, "Quendal");
		spWnd->AddFont(spFont, "POPUPFONT");
		SendWndMsg(spWnd, CMWnd_Message(WNDMSG_INIT, "Init"));
		if (m_WindowInputKey.Len() > 0)
		{
			// The message carries a bare character pointer, so it points into a local copy that
			// lasts until the handler returns.
			const CStr Input = m_WindowInputKey;
			SendWndMsg(spWnd, CMWnd_Message(WNDMSG_WINDOWINPUT, Input.Str()));
		}
	}
	Cmd_ReleaseAll();
	m_bWindowOpen = 1;
}

// ---------------------------------------------------------------------------------
// The message window
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::OpenMessageWindow(const CStr& _Text, int _Flags, fp32 _Seconds)
{
	if (_Text.Len() == 0 || (_Flags & MSGWND_CLOSE))
	{
		// A pending timeout closes the window itself.
		if (m_MessageTimeout == 0.0f)
		{
			m_MessageState = 0;
			m_spMessageWindow = nullptr;
		}
		return;
	}
	// Render_MessageLayer sets this after painting and reads it to decide about the backdrop's
	// depth, so a newly shown text starts without it.
	m_bMessageDrawn = 0;
	const uint8 bUsable = (_Flags & MSGWND_NOTUSABLE) ? 0 : 1;
	// The same text sent again while it is showing stops here, so repeats neither extend the
	// timeout nor send the windows new messages.
	if (m_spMessageWindow && m_MessageState == 1 && _Text == m_MessageText && bUsable == m_bMessageUse)
		return;

	// State 0 with a window still present means that it is fading out; it is replaced by a new one
	// rather than revived.
	if (!m_spMessageWindow || m_MessageState == 0)
	{
		CRegistry* pGui = GetClientGUI();
		TPtr<CMWnd> spWnd = pGui ? MWnd_CreateWindow(pGui, "Ingame_ExamineUse", nullptr) : TPtr<CMWnd>();
		// The menu class is required, because the refresh needs its fade factor and transition
		// time. spWnd keeps the window alive until the member takes it over below.
		CMWnd_Menu* pMenu = dynamic_cast<CMWnd_Menu*>(spWnd.Get());
		if (!pMenu)
		{
			m_MessageState = 0;
			ConsoleWrite(CStr("(") + g_pSetInventoryWindow + ") Could not create window Ingame_ExamineUse");
			return;
		}
		Window_Link(pMenu, g_pSetInventoryWindow);
		pMenu->AddFont(TPtr<CRC_Font>(Client_GetFont("BOOK")), "Quendal");
		SendWndMsg(pMenu, CMWnd_Message(WNDMSG_INIT, "Init"));
		m_MessageState = 1;
		// 0.0 stands for no fade running; the refresh puts in the time at its first step.
		m_MessageFadeStart = 0.0;
		m_spMessageWindow = pMenu;
	}

	// An end in game time, with 0 for none: at game time 100, _Seconds = 3 gives 103.
	m_MessageTimeout = (_Seconds > 0.0f) ? GetGameTime() + _Seconds : 0.0f;
	m_bMessageUse = bUsable;
	m_MessageText = _Text;

	TPtr<CMWnd_Menu> spWnd = m_spMessageWindow;
	CMWnd_ClientInfo* pInfo = dynamic_cast<CMWnd_ClientInfo*>(spWnd.Get());
	CMWnd* pExamineText = FindInTree(spWnd, "ExamineText");
	CMWnd* pUseText = FindInTree(spWnd, "UseText");
	// The messages below carry pointers into this copy, which stays unchanged until the handlers
	// are done.
	const CStr Text = _Text;
	if (_Flags & MSGWND_EXAMINE)
	{
		m_bMessageExamine = 1;
		if (pInfo)
			pInfo->m_UseMarker = 0;
		const char* p = Text.Str();
		// A text that starts with the byte 0xA7 and a P in either case names a picture: after
		// those two bytes, "map" would be sent as the picture name. The length is tested first, so
		// both bytes exist.
		if (Text.Len() >= 2 && uint8(p[0]) == 0xA7 && (p[1] == 'P' || p[1] == 'p'))
		{
			const CStr Picture = Text.DelLeft(2);
			SendWndMsg(FindInTree(spWnd, "ExamineWindow"), CMWnd_Message(WNDMSG_SETPICTURE, Picture.Str()));
		}
		else
			SendWndMsg(pExamineText, CMWnd_Message(WNDMSG_SETTEXT, mint(0), mint(Text.Str())));
		SendWndMsg(pUseText, CMWnd_Message(WNDMSG_SETTEXT, mint(0), mint(0)));
		SendWndMsg(spWnd, CMWnd_Message(WNDMSG_OPENSUBMENU, "ExamineWindow"));
		// An examine text does not run out; this cancels the timeout set above, and the window
		// stays until it is closed or replaced.
		m_MessageTimeout = 0.0f;
	}
	else
	{
		m_bMessageExamine = 0;
		if (pInfo)
			pInfo->m_UseMarker = bUsable;
		SendWndMsg(pUseText, CMWnd_Message(WNDMSG_SETTEXT, mint(0), mint(Text.Str())));
		SendWndMsg(spWnd, CMWnd_Message(WNDMSG_OPENSUBMENU, "UseTextWindow"));
	}
}

// One step of the message window's life. The timeout is compared with game time, while the fades
// run on GetTime, so the two clocks must not be mixed.
void CWClient_Quorvel::MessageWindow_Refresh()
{
	TPtr<CMWnd_Menu> spWnd = m_spMessageWindow;
	if (!spWnd)
		return;
	const fp64 Now = GetTime();
	// Running out just sets the state; the window itself is kept until its fade-out below has
	// ended.
	if (m_MessageTimeout > 0.0f && GetGameTime() > m_MessageTimeout)
		m_MessageState = 0;
	// A transition time of 0 or less ends the fade at once.
	const fp64 d = fp64(spWnd->m_TransitionTime);
	if (m_MessageState == 0)
	{
		spWnd->Leave(CStr());
		if (m_MessageFadeStart == 0.0)
			m_MessageFadeStart = Now;
		// Falls from 1 to 0 over the transition time: with d = 0.5 and a start at 10.0, time 10.2
		// gives 0.6, and at 10.5 the window is released.
		const fp64 Level = (d > 0.0) ? 1.0 - (Now - m_MessageFadeStart) / d : 0.0;
		if (!(Level > 0.0))
		{
			m_spMessageWindow = nullptr;
			m_MessageFadeStart = 0.0;
		}
		else
			spWnd->m_FadeFactor = fp32(Level);
	}
	else if (spWnd->m_FadeFactor < 1.0f)
	{
		if (m_MessageFadeStart == 0.0)
			m_MessageFadeStart = Now;
		// The fade-in rises the same way: 0.2 into a transition of 0.5 gives 0.4.
		fp64 Level = (d > 0.0) ? (Now - m_MessageFadeStart) / d : 1.0;
		if (!(Level < 1.0))
		{
			Level = 1.0;
			// Cleared so that the later fade-out takes its own start time.
			m_MessageFadeStart = 0.0;
		}
		spWnd->m_FadeFactor = fp32(Level);
	}
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------
CPnt CWClient_Quorvel::Render_GetCursorPos()
{
	CSystem* pSys = dynamic_cast<CSystem*>(MSystem_GetServices());
	CInputContext* pInput = pSys ? dynamic_cast<CInputContext*>(pSys->m_spInput.Get()) : nullptr;
	return pInput ? pInput->GetMousePosition() : CPnt(0, 0);
}

// 1.0, meaning square pixels, when there is no display context.
fp32 CWClient_Quorvel::Render_GetPixelAspect()
{
	ISystemServices* pSys = MSystem_GetServices();
	CDisplayContext* pDC = pSys ? dynamic_cast<CDisplayContext*>(pSys->GetDisplayContext()) : nullptr;
	return pDC ? pDC->GetPixelAspect() : 1.0f;
}

// Draws the GUI window behind the world when a camera target is forced, and sets whether the
// engine clears the viewport.
void CWClient_Quorvel::Render_PreWorld(const CRC_Viewport& _VP)
{
	CXR_Engine* pEngine = Render_GetEngine();
	if (m_spWindow && m_ForceCameraTarget != 0 && m_pRender)
	{
		if (!m_spUtil2D)
			m_spUtil2D = new CRC_Util2D;
		{
			// The inner block ends the pass, which renders the window before the world follows.
			C2DPass Pass(m_pRender, m_spUtil2D, pEngine, _VP, 640.0f, 480.0f);
			TPtr<CMWnd> spWnd = m_spWindow;
			const CRct Pos = spWnd->GetPosition();
			// The clip is offset by the window's position, while the rectangle passed to OnPaint
			// starts at 0, 0; a negative size counts as 0.
			const CClipRect Clip(CRct(0, 0, 640, 480), CPnt(Pos.x0, Pos.y0));
			spWnd->OnPaint(m_spUtil2D, Clip, CRct(0, 0, std::max(0, Pos.GetWidth()), std::max(0, Pos.GetHeight())));
		}
		// Clearing would wipe out the window just drawn. The setting outlasts the frame, so the
		// other branch turns it on again.
		pEngine->SetVar(XR_ENGINE_CLEARVIEWPORT, 0);
	}
	else
		pEngine->SetVar(XR_ENGINE_CLEARVIEWPORT, 1);
}

// The order is the layering: bars first, then the HUD or the briefing's window, and the fade last
// so that it covers them all.
void CWClient_Quorvel::Render_PostWorld(const CRC_Viewport& _VP)
{
	Render_Letterbox(_VP);
	if (m_EnvBoxFace >= 0)
		EnvBox_Capture();
	// During a briefing the HUD pass is left out whole, with the status display and the message
	// layer; the GUI window and the cursor are still drawn if a window is open.
	if (m_bBriefingVisible)
	{
		if (m_pRender)
		{
			if (!m_spUtil2D)
				m_spUtil2D = new CRC_Util2D;
			C2DPass Pass(m_pRender, m_spUtil2D, Render_GetEngine(), _VP, 640.0f, 480.0f);
			if (m_bWindowOpen != 0)
				Render_WindowAndCursor();
		}
	}
	else
		Render_HUD(_VP);
	Render_Fade(_VP);
}

void CWClient_Quorvel::Render_HUD(const CRC_Viewport& _VP)
{
	if (m_bHideGUI || !m_pRender)
		return;
	if (!m_spUtil2D)
		m_spUtil2D = new CRC_Util2D;
	CXR_Engine* pEngine = Render_GetEngine();
	C2DPass Pass(m_pRender, m_spUtil2D, pEngine, _VP, 640.0f, 480.0f);
	CRC_Util2D* pUtil = m_spUtil2D;

	if (m_bShowEnemyCount)
	{
		CRegistry* pEnv = GetEnvironment();
		if (CRC_Font* pFont = Client_GetFont("Quendal"))
			pUtil->Text(CClipRect(0, 0, 640, 480), pFont, 320, 440,
				CStr("NumEnemies: %d", pEnv ? int(pEnv->GetValuei("NUMENEMIES", 0)) : 0), CPixel32(0xFFFFFFFF), 25.0f);
	}

	// Built at the first HUD pass and reused: a full white light and, from another direction, a
	// fill of a tenth of its strength.
	if (!m_spHUDLightState)
	{
		TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
		spWLS->Create(256, 4, 4);
		CXR_Light Key(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 1.0f, 1.0f), 512.0f, 0, 2);
		Key.m_Direction = CVec3Dfp32(0.5f, -0.5f, 0.5f);
		spWLS->AddDynamic(Key);
		CXR_Light Fill(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.1f, 0.1f, 0.1f), 512.0f, 0, 2);
		Fill.m_Direction = CVec3Dfp32(0.0f, 0.5f, -0.5f);
		spWLS->AddDynamic(Fill);
		m_spHUDLightState = spWLS;
	}
	pUtil->SetWorldLightState(m_spHUDLightState);
	// Declared after Pass and so run before it ends: the lights are taken off while the utility is
	// still begun.
	TScopeExit ClearLights([pUtil]() { pUtil->SetWorldLightState(nullptr); });

	// The game object draws its status display through the engine and the utility.
	if (!Client_IsWindowOpen() && Game_GetObject() > 0)
	{
		CWObject_Message Msg(OBJMSG_GAME_RENDERSTATUS);
		Msg.m_pParam0 = pEngine;
		Msg.m_pParam1 = pUtil;
		ClientMessage_SendToObject(Msg, Game_GetObject());
	}
	if (m_bWindowOpen != 0)
		Render_WindowAndCursor();
	Render_MessageLayer(_VP);
}

// Must be called inside an open pass, as both callers do. It changes the coordinate scale to the
// GUI's size and leaves it so; later drawing in the pass sets its own scale.
void CWClient_Quorvel::Render_WindowAndCursor()
{
	CRC_Util2D* pUtil = m_spUtil2D;
	CRenderContext* pRC = pUtil ? pUtil->GetRC() : nullptr;
	if (!pRC || !MSystem_GetServices())
		return;
	const CRct View = pRC->Viewport_Get()->GetViewRect();
	pUtil->SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / fp32(m_GUIWidth), fp32(View.GetHeight()) / fp32(m_GUIHeight)));
	const CPnt Cursor = Render_GetCursorPos();
	if (TPtr<CMWnd> spWnd = m_spWindow)
	{
		CMWnd* pOver = spWnd->GetWindowAt(Cursor.x, Cursor.y);
		// The window under the cursor has this status just while it is painted. The scope exit
		// takes it off again, so the next frame decides anew from the new cursor position.
		if (pOver)
			pOver->SetStatus(WSTATUS_CURSOROVER, true);
		TScopeExit ClearOver([pOver]() {
			if (pOver)
				pOver->SetStatus(WSTATUS_CURSOROVER, false);
		});
		spWnd->DoPaint(pUtil, CClipRect(0, 0, m_GUIWidth, m_GUIHeight));
	}
	// Drawn after the window to lie on top of it; without the texture there is no cursor.
	if (pUtil->SetTexture("CURSOR"))
	{
		pUtil->SetTextureScale(1.0f, 1.0f);
		pUtil->Sprite(CClipRect(0, 0, m_GUIWidth, m_GUIHeight), Cursor, CPixel32(0x04808080));
	}
}

// Draws the message window, the debug graphs and the timeout icon on the pass that Render_HUD has
// open. Each part sets the scale or position it needs.
void CWClient_Quorvel::Render_MessageLayer(const CRC_Viewport& _VP)
{
	CWObject_Client* pPlayer = ClientObject_Get(Player_GetLocalObject());
	CRC_Util2D* pUtil = m_spUtil2D;
	CRenderContext* pRC = pUtil ? pUtil->GetRC() : nullptr;
	if (!pPlayer || !pRC)
		return;

	// Letterbox mode or an open GUI window hides the message without closing it.
	if (TPtr<CMWnd_Menu> spWnd = m_spMessageWindow)
		if (!(pPlayer->m_ClientFlags & CLIENTFLAGS_LETTERBOX) && !Client_IsWindowOpen())
		{
			if (!m_bMessageExamine)
			{
				// The backdrop of a use text, in a viewport whose view is its whole clip.
				CRC_Viewport VP = _VP;
				const CClipRect ClipVP = VP.GetViewClip();
				VP.SetView(ClipVP, ClipVP.m_Clip);
				pRC->Viewport_Push();
				// Pops the viewport at the end of this block, so the window painted below is
				// scaled to the frame's own viewport again.
				TScopeExit PopVP([pRC]() { pRC->Viewport_Pop(); });
				pRC->Viewport_Set(&VP);
				// Skipped until the window has been painted once since OpenMessageWindow last
				// cleared the flag.
				if (spWnd->m_FadeFactor != -1.0f && m_bMessageDrawn)
					pUtil->SetDepth(spWnd->m_FadeFactor);
				const CVec2Dfp32 Scale = pUtil->GetCoordinateScale();
				const CRct View = VP.GetViewRect();
				pUtil->SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / 640.0f, fp32(View.GetHeight()) / 480.0f));
				if (pUtil->SetTexture("GUI_Menu_Frame"))
				{
					pUtil->SetTextureScale(128.0f, 128.0f);
					// The band's top follows the view's offset: with y0 = 40 it is 2 * (190 - 40)
					// = 300, and the band reaches from there down to 480.
					pUtil->Rect(CClipRect(0, 0, 640, 480), CRct(0, 2 * (190 - _VP.GetViewRect().y0), 640, 480),
						CPixel32(0x88888888));
				}
				pUtil->SetCoordinateScale(Scale);
			}
			const CRct View = pRC->Viewport_Get()->GetViewRect();
			pUtil->SetCoordinateScale(
				CVec2Dfp32(fp32(View.GetWidth()) / fp32(m_GUIWidth), fp32(View.GetHeight()) / fp32(m_GUIHeight)));
			spWnd->DoPaint(pUtil, CClipRect(0, 0, m_GUIWidth, m_GUIHeight));
			m_bMessageDrawn = 1;
		}

	// The debug graphs, one above the other from y = 576.
	if (m_bPerfGraph)
	{
		CMat4Dfp32 Unit;
		Unit.Unit();
		fp32 y = 576.0f;
		// An object without a first graph takes no room. With two graphs they stand at 576 and
		// 512, and the sound graph, if registered, at 448.
		for (CWC_ObjectPerfGraph& Graph : m_lObjectPerfGraphs)
			if (Graph.m_spGraph[0])
			{
				Graph.m_spGraph[0]->Render(pRC, CVec2Dfp32(16.0f, y), Unit);
				y -= 64.0f;
			}
		if (TPtr<CPerfGraph> spSound = MRTC_GetRegisteredObject<CPerfGraph>("SYSTEM.SOUND.PERFGRAPH"))
			spSound->Render(pRC, CVec2Dfp32(16.0f, y), Unit);
	}

	// The server has not been heard from for a second.
	if (Net_HasServerConnection() && m_spPlayer && GetTime() - GetLastUnpackTime() > 1.0)
	{
		// The parts above may have left another scale, so 640 x 480 is set again for the icon,
		// which is centred across at x = 320.
		const CRct View = pRC->Viewport_Get()->GetViewRect();
		pUtil->SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / 640.0f, fp32(View.GetHeight()) / 480.0f));
		if (pUtil->SetTexture("ICONNETTIMEOUT"))
			pUtil->Rect(CClipRect(0, 0, 640, 480), CRct(288, 144, 352, 208), CPixel32(0xFFFFFFFF));
	}
}

// True for a network connection, where handle 0 is valid, or for a local queue; a lost connection
// overrides both.
bool CWClient_Quorvel::Net_HasServerConnection()
{
	if (m_bConnectionLost)
		return false;
	return (m_spNetwork && m_hConnection >= 0) || m_spLocalInQueue;
}

void CWClient_Quorvel::Render_Letterbox(const CRC_Viewport& _VP)
{
	CWObject_Client* pPlayer = ClientObject_Get(Player_GetLocalObject());
	if (!pPlayer || !(pPlayer->m_ClientFlags & CLIENTFLAGS_LETTERBOX) || m_bHideGUI || !m_pRender)
		return;
	CRegistry* pEnv = GetEnvironment();
	fp32 b = pEnv ? pEnv->GetValuef("VID_BORDERY", 0.0f) : 0.0f;
	const fp32 Aspect = Render_GetPixelAspect();
	// Pixels narrower than square enlarge the border: 0.25 with an aspect of 0.5 becomes 0.5. The
	// test against 0 prevents a division by it.
	if (Aspect < 1.0f && Aspect > 0.0f)
		b /= Aspect;
	// An environment value: limited to the screen before it becomes a bar height.
	const fp32 Bar = b * 240.0f;
	// A border of 0.25 gives bars of 60. Converting an infinite or too large float to int is
	// undefined, hence the test and the limits first.
	const int M = std::isfinite(Bar) ? int(std::clamp(Bar, -240.0f, 240.0f)) : 0;
	if (M == 0)
		return;
	// The field of view and the aspect ratio are changed on a copy, so the caller's viewport keeps
	// its own.
	CRC_Viewport VP = _VP;
	VP.SetFOV(90.0f);
	VP.SetAspectRatio(1.0f);
	if (!m_spUtil2D)
		m_spUtil2D = new CRC_Util2D;
	C2DPass Pass(m_pRender, m_spUtil2D, Render_GetEngine(), VP, 640.0f, 480.0f);
	m_spUtil2D->SetTexture(0);
	m_spUtil2D->Rect(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, M), CPixel32(0xFF000000));
	m_spUtil2D->Rect(CClipRect(0, 0, 640, 480), CRct(0, 479 - M, 640, 480), CPixel32(0xFF000000));
}

// Asks the game object for the fade colour, whose top byte is the alpha, and uses it for both the
// sound and the picture.
void CWClient_Quorvel::Render_Fade(const CRC_Viewport& _VP)
{
	CWObject_Message Msg(OBJMSG_GAME_GETFADECOLOR);
	const uint32 Color = uint32(ClientMessage_SendToObject(Msg, Game_GetObject()));
	const uint32 A = Color >> 24;
	// Set before the early return, so that an alpha of 0 brings back the full volume. An alpha of
	// 51 gives 0.8, and 255 gives silence.
	Sound_SetMasterVolume(1.0f - fp32(A) / 255.0f);
	if (A == 0 || !m_pRender)
		return;
	if (!m_spUtil2D)
		m_spUtil2D = new CRC_Util2D;
	C2DPass Pass(m_pRender, m_spUtil2D, Render_GetEngine(), _VP, 640.0f, 480.0f);
	m_spUtil2D->SetTexture(0);
	m_spUtil2D->Rect(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480), CPixel32(Color));
}
