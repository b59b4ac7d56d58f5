// CMWnd_Menu and CMWnd_SubMenu.
#include "MWnd_Menu.h"

#include "MRC_Util2D.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MWnd_Dialog.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MRenderContext.h"

#include <algorithm>
#include <cstring>

// Runs a screen's panel switching and its fades to and from black. Keys fill in the settings,
// PostCreate attaches the dialog and the pad hints, and the "Init" message arms the fade-in and
// sets the focus. OpenSubMenu asks the other panels to hide; one that needs time keeps the
// requested name, and painting drives it through UpdateTransition until FinishHiding calls
// OpenSubMenu again. Leave works the same way by polling: it reports false until the panels are
// hidden and the fade has run, so both depend on the screen being painted meanwhile.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_Menu, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_SubMenu, CMWnd_Menu);

namespace
{
// The position of a word is the value of its WMENU_TRANSITION_, WSUBMENU_TRANSITION_ or
// WSUBMENU_SHOW_ constant, so words and constants must keep the same order. The null entry ends
// the list.
const char* g_lMenuTransitions[] = {"NONE", "FADE", nullptr};
const char* g_lSubMenuTransitions[] = {"NONE", "MOVE", "FADE", nullptr};
const char* g_lShowModes[] = {"ALWAYS", "FROM_START", "ON_DEMAND", nullptr};

// A name of the list, or a number; anything else is the first entry, so an unknown
// transition word cannot leave a panel hiding for ever.
int TranslateName(const CStr& _Value, const char** _ppNames, int _nNames)
{
	const int i = _Value.Ansi().TranslateInt(_ppNames);
	return (i >= 0 && i < _nNames) ? i : 0;
}

// The "SUBMENU" events of buttons and lists open the sub-menu of a menu root.
void SubMenuHook(CMWnd* _pRoot, CStr _Name)
{
	if (CMWnd_Menu* pMenu = dynamic_cast<CMWnd_Menu*>(_pRoot))
		pMenu->OpenSubMenu(_Name);
}

// The constructor of this static object installs the hook during static initialisation, so no
// start-up code has to call anything.
struct CInstallSubMenuHook
{
	CInstallSubMenuHook() { MWnd_GetEventHooks().m_pfnSubMenu = &SubMenuHook; }
} g_InstallSubMenuHook;

// The text is tested for null before strcmp, since a pressed message may carry none.
bool IsInit(const CMWnd_Message* _pMsg)
{
	const char* p = _pMsg->GetText0();
	return _pMsg->m_Msg == WMSG_PRESSED && p && std::strcmp(p, "Init") == 0;
}

void ReadPair(const CStr& _Value, int32& _a, int32& _b)
{
	// The coordinates are taken from the front of a copy, so the first call yields the first
	// number of the pair.
	CStr Rest = _Value;
	_a = MWnd_NextKeyCoord(Rest);
	_b = MWnd_NextKeyCoord(Rest);
}
} // namespace

// -------------------------------------------------------------------------------------
// CMWnd_Menu
// -------------------------------------------------------------------------------------
CMWnd_Menu::CMWnd_Menu()
	: m_OverlayColor(-1), m_bFadeInPending(false), m_Transition(WMENU_TRANSITION_NONE),
	  m_TransitionToGame(WMENU_TRANSITION_NONE), m_TransitionTime(1.0f), m_FadeStart(0.0), m_pDialog(nullptr),
	  m_TextureW(0), m_TextureH(0), m_AlphaW(0), m_AlphaH(0), m_CreationTime(MRTC_GetTime())
{
}

// TRANSITION_TIME is given in tenths of a second: 5 becomes 0.5 s. Keys that begin with "IMAGE" go
// to the bitmap base alone, and unknown keys fall through to CMWnd.
void CMWnd_Menu::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "TEXTURE")
		m_Texture = _Value;
	else if (_Key == "TEXTURE_SIZE")
		ReadPair(_Value, m_TextureW, m_TextureH);
	else if (_Key == "TRANSITION")
		m_Transition = TranslateName(_Value, g_lMenuTransitions, 2);
	else if (_Key == "TRANSITION_TOGAME")
		m_TransitionToGame = TranslateName(_Value, g_lMenuTransitions, 2);
	else if (_Key == "TRANSITION_TIME")
		m_TransitionTime = MWnd_KeyFloat(_Value) * 0.1f;
	else if (_Key.Left(5) == "IMAGE")
		CMBitmap::EvaluateKey(_pParam, _Key, _Value);
	else if (_Key == "ALPHA_CHANNEL")
		m_AlphaChannel = _Value;
	else if (_Key == "ALPHA_SIZE")
		ReadPair(_Value, m_AlphaW, m_AlphaH);
	else
		CMWnd::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_Menu::OnCreate()
{
	CMWnd::OnCreate();
	m_Style |= WSTYLE_CONTAINER;
}

// m_spDialog holds the reference and m_pDialog is the same window seen as a dialog. If the window
// is of another class, m_pDialog is null although the window is still added as a child.
void CMWnd_Menu::AttachDialog(TPtr<CMWnd> _spDialog)
{
	if (!_spDialog)
		return;
	m_spDialog = _spDialog;
	m_pDialog = dynamic_cast<CMWnd_Dialog*>(_spDialog.Get());
	AddChild(_spDialog);
}

void CMWnd_Menu::PostCreate(CKeyContainerNode* _pKeys)
{
	// Both PostCreate overloads test this, so a dialog that is already attached is kept and not
	// made a second time.
	if (!m_spDialog)
		AttachDialog(MWnd_CreateWindowFromKeys(_pKeys, "DIALOG", nullptr));
}

void CMWnd_Menu::PostCreate(const CRegistry* _pGui)
{
	MRTC_ProfileScope Scope("CreateExtras");
	if (!_pGui)
		return;
	if (!m_spDialog)
		AttachDialog(MWnd_CreateWindow(_pGui, "DIALOG", nullptr));
	// The pad hints belong to the node of this very screen, found by its ID; a screen with no such
	// node or no PAD_BUTTONS gets none.
	const CRegistry* pNode = _pGui->FindChild("WINDOW", m_ID.Str(), false);
	const CRegistry* pPads = pNode ? pNode->Find("PAD_BUTTONS") : nullptr;
	if (!pPads)
		return;
	for (int i = 0; i < pPads->GetNumChildren(); i++)
	{
		const CRegistry* pPad = pPads->GetChild(i);
		// Entries that are not windows, or that have no keys, are skipped before the class name is
		// demanded, because a missing CLASSNAME below is an error and not a skip.
		if (pPad->GetThisName() != "WINDOW" || pPad->GetNumChildren() == 0)
			continue;
		const CRegistry* pPlatform = pPad->Find("PLATFORM");
		if (pPlatform && !MWnd_PlatformAccepted(pPlatform->GetThisValue()))
			continue;
		const CRegistry* pClass = pPad->Find("CLASSNAME");
		if (!pClass)
			ThrowError("CreateChildren", "No class name.");
		const CStr ClassName = CStr("CMWnd_") + pClass->GetThisValue();
		TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject(ClassName.Str()));
		// spObj holds the object while the cast is tested, so an object that is no window is
		// released when the error is thrown.
		TPtr<CMWnd> spWnd(dynamic_cast<CMWnd*>(spObj.Get()));
		if (!spWnd)
			ThrowError("CreateExtras", (CStr("Invalid classname: ") + ClassName).Str());
		// The ID is the value of the WINDOW key itself and is set before Create runs.
		spWnd->m_ID = pPad->GetThisValue();
		spWnd->Create(pPad, this);
	}
}

// The count is read again on each turn and the child is held by a reference, so a handler may
// remove windows from the list. Children with WSTATUS_MSGTOPARENT are left out.
void CMWnd_Menu::PassToChildren(const CMWnd_Message* _pMsg)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		TPtr<CMWnd> spChild = m_lspChildren[i];
		if (!(spChild->m_Status & WSTATUS_MSGTOPARENT))
			spChild->OnMessage(_pMsg, nullptr);
	}
}

mint CMWnd_Menu::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// Holds this window while handlers run that may drop the last reference to it. With a count of
	// 0 no reference is taken, as releasing it again would delete the object.
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	if (IsInit(_pMsg))
	{
		PassToChildren(_pMsg);
		// This only arms the fade. Its clock starts at the first paint, so time spent between
		// "Init" and that paint does not shorten it.
		if (m_Transition != WMENU_TRANSITION_NONE)
			m_bFadeInPending = true;
		m_bReady = false;
		SetDefaultFocus();
		m_bReady = true;
		return 1;
	}
	switch (_pMsg->m_Msg)
	{
	case WMSG_UPDATE: PassToChildren(_pMsg); return 1;
	case WMSG_MENU_OPENSUBMENU:
		// Without a name the message goes on to CMWnd like any other.
		if (!_pMsg->GetText0())
			break;
		OpenSubMenu(_pMsg->GetText0());
		return 1;
	case WMSG_IMAGESLIDES: CMBitmap::OnMessage(_pMsg); return 1;
	default: break;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

// Switches panels in one pass or two. If a panel has to slide or fade out first, the current name
// stays as it was and the call ends; that panel calls here again when it is done, finds itself
// hidden, and the new panel is shown.
void CMWnd_Menu::OpenSubMenu(CStr _Name)
{
	if (_Name == m_CurrentSubMenu)
		return;
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	TPtr<CMWnd> spTarget;
	bool bAllHidden = true;
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		TPtr<CMWnd> spChild = m_lspChildren[i];
		CMWnd_SubMenu* pSub = dynamic_cast<CMWnd_SubMenu*>(spChild.Get());
		if (!pSub)
			continue;
		// The target and the panels in ALWAYS mode are not asked to hide. HideFor stands on the
		// left of the && so that it is called for the remaining panels even after one has answered
		// false.
		if (pSub->m_ID == _Name)
			spTarget = spChild;
		else if (pSub->m_ShowMode != WSUBMENU_SHOW_ALWAYS)
			bAllHidden = pSub->HideFor(_Name) && bAllHidden;
	}
	if (!bAllHidden)
		return;
	// A name that matches no panel still becomes current: the others are hidden and nothing is
	// shown.
	m_CurrentSubMenu = _Name;
	if (CMWnd_SubMenu* pTarget = dynamic_cast<CMWnd_SubMenu*>(spTarget.Get()))
	{
		m_bReady = false;
		pTarget->Show();
		pTarget->SetDefaultFocus();
		m_bReady = true;
	}
}

// Not capped at 1, so callers clamp it: a start of 10.0 and a time of 0.5 give 0.5 at 10.25 and
// 2.0 at 11.0. The negated test also sends a NaN time to the first return.
fp64 CMWnd_Menu::Progress(fp64 _Start, fp32 _Time)
{
	if (!(_Time > 0.0f))
		return 1.0;
	return (MRTC_GetTime() - _Start) / _Time;
}

// Meant to be polled. The panels hide first, and the fade starts on the first call that finds them
// all hidden.
bool CMWnd_Menu::Leave(CStr _Name)
{
	const bool bToGame = _Name.Len() == 0;
	bool bHidden = true;
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		TPtr<CMWnd> spChild = m_lspChildren[i];
		// HideForLeave comes before the && so that all panels start hiding together, not one after
		// another.
		if (CMWnd_SubMenu* pSub = dynamic_cast<CMWnd_SubMenu*>(spChild.Get()))
			bHidden = pSub->HideForLeave(bToGame) && bHidden;
	}
	if (!bHidden)
		return false;
	if ((bToGame ? m_TransitionToGame : m_Transition) != WMENU_TRANSITION_FADE)
		return true;
	// -1 marks a fade that has not begun, so the start time is taken once. The first step then
	// stores a colour with alpha 0, which is not -1, and the clock is not restarted.
	if (m_OverlayColor == -1)
		m_FadeStart = MRTC_GetTime();
	const fp64 x = Progress(m_FadeStart, m_TransitionTime);
	if (x >= 1.0)
	{
		// Back to -1, so that a later fade starts with a fresh time.
		m_OverlayColor = -1;
		return true;
	}
	// Black with a rising alpha: a fifth of the way gives 51, stored as 0x33000000. The colour
	// bytes stay 0, so even full alpha, 0xFF000000, cannot be mistaken for the -1 mark.
	m_OverlayColor = int32(uint32(std::clamp(MWnd_TruncSat(255.0 * x), 0, 255)) << 24);
	return false;
}

void CMWnd_Menu::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	// The last argument is the age of the menu in whole seconds, counted from its construction.
	CMBitmap::Paint(_pUtil, _Clip, GetPosition(), this, 0, MWnd_TruncSat(MRTC_GetTime() - m_CreationTime));
	if (m_bFadeInPending && m_Transition != WMENU_TRANSITION_NONE)
	{
		// The fade-in uses the same mark and start time as Leave, but its alpha falls from 255 to
		// 0.
		if (m_OverlayColor == -1)
			m_FadeStart = MRTC_GetTime();
		const fp64 x = Progress(m_FadeStart, m_TransitionTime);
		if (x >= 1.0)
		{
			m_OverlayColor = -1;
			m_bFadeInPending = false;
		}
		else
			m_OverlayColor = int32(uint32(std::clamp(MWnd_TruncSat(255.0 - 255.0 * x), 0, 255)) << 24);
	}
	if (m_OverlayColor != -1)
	{
		_pUtil->SetTexture(0);
		_pUtil->Rect(_Clip, CRct(0, 0, std::max(0, GetWidth()), std::max(0, GetHeight())), CPixel32(uint32(m_OverlayColor)));
	}
	// A panel wholly outside the clip is not painted, which is where one that slides
	// from or to an off-screen start position spends its first or last frames: its
	// transition is advanced here, so it still arrives and opens the pending panel.
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		TPtr<CMWnd> spChild = m_lspChildren[i];
		CMWnd_SubMenu* pSub = dynamic_cast<CMWnd_SubMenu*>(spChild.Get());
		// These are the tests by which DoPaint skips a child. A disabled panel is not advanced,
		// and one without clipping is painted even outside the clip, so it advances in its own
		// OnPaint.
		if (pSub && !(pSub->m_Status & (WSTATUS_DISABLED | WSTATUS_NOPAINT)) && !(pSub->m_Style & WSTYLE_NOCLIPPING) &&
			!_Clip.Visible(pSub->m_Pos))
			pSub->UpdateTransition();
	}
}

// -------------------------------------------------------------------------------------
// CMWnd_SubMenu: keys, creation and messages
// -------------------------------------------------------------------------------------
CMWnd_SubMenu::CMWnd_SubMenu()
	: m_VelX(0), m_VelY(0), m_bTransitionToGame(false), m_SubTransition(WSUBMENU_TRANSITION_NONE),
	  m_State(WSUBMENU_STATE_SHOWN), m_MoveSpeed(100), m_TransitionStart(0.0), m_FadeTime(1.0f),
	  m_bTransitionStarted(false), m_Group(0), m_ShowMode(WSUBMENU_SHOW_ON_DEMAND), m_pParentMenu(nullptr)
{
}

// TRANSITION fills m_SubTransition here, so the inherited m_Transition stays at NONE and the
// menu's black fade is not used for a panel. TRANSITION_TOGAME counts by its presence, whatever
// its value. FADETIME is in tenths of a second.
void CMWnd_SubMenu::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "GROUP")
		m_Group = _Value.Val_int();
	else if (_Key == "SHOW")
		m_ShowMode = _Value.Ansi().TranslateInt(g_lShowModes);
	else if (_Key == "ONSHOW")
		m_ShowScript = _Value;
	else if (_Key == "ONHIDE")
		m_HideScript = _Value;
	else if (_Key == "TRANSITION")
		m_SubTransition = TranslateName(_Value, g_lSubMenuTransitions, 3);
	else if (_Key == "TRANSITION_TOGAME")
		m_bTransitionToGame = true;
	else if (_Key == "STARTPOS")
		ReadPair(_Value, m_StartPos.x, m_StartPos.y);
	else if (_Key == "POS" || _Key == "RGN")
	{
		// The position is also the place a sliding panel returns to, so it is kept here as well as
		// passed on to the window.
		ReadPair(_Value, m_TargetPos.x, m_TargetPos.y);
		CMWnd_Menu::EvaluateKey(_pParam, _Key, _Value);
	}
	else if (_Key == "MOVESPEED")
		m_MoveSpeed = MWnd_TruncSat(MWnd_KeyFloat(_Value));
	else if (_Key == "FADETIME")
		m_FadeTime = MWnd_KeyFloat(_Value) * 0.1f;
	else if (_Key == "SOUND_HIDDEN_START")
		m_SoundHiddenStart = _Value;
	else if (_Key == "SOUND_VISIBLE_START")
		m_SoundVisibleStart = _Value;
	else if (_Key == "SOUND_VISIBLE_STOP")
		m_SoundVisibleStop = _Value;
	else if (_Key == "ALPHA_CLIP")
	{
		// Given as position and size but stored as edges: 10, 20, 100, 50 becomes the rectangle
		// 10, 20, 110, 70. The sums are made in 64 bits and saturated.
		CStr Rest = _Value;
		const int32 x = MWnd_NextKeyCoord(Rest), y = MWnd_NextKeyCoord(Rest);
		const int32 w = MWnd_NextKeyCoord(Rest), h = MWnd_NextKeyCoord(Rest);
		m_AlphaClip = CRct(x, y, MWnd_Sat(int64(x) + w), MWnd_Sat(int64(y) + h));
	}
	else
		CMWnd_Menu::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_SubMenu::OnCreate()
{
	CMWnd_Menu::OnCreate();
	// Null when the panel's parent is not a menu; OnPaint then draws no mask.
	m_pParentMenu = dynamic_cast<CMWnd_Menu*>(GetParent());
}

mint CMWnd_SubMenu::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (IsInit(_pMsg))
	{
		TPtr<CMWnd> spKeep;
		if (MRTC_ReferenceCount() > 0)
			spKeep = this;
		// Taken before Show, which moves a sliding panel to its start position.
		m_Home = GetPosition();
		Show();
		// Show has just enabled the panel, so the panels that wait for a request are disabled
		// after it and not before.
		if (m_ShowMode == WSUBMENU_SHOW_ON_DEMAND)
			m_Status |= WSTATUS_DISABLED;
		PassToChildren(_pMsg);
		return 1;
	}
	if (_pMsg->m_Msg == WMSG_UPDATE)
	{
		PassToChildren(_pMsg);
		return 1;
	}
	return CMWnd_Menu::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_SubMenu: showing and hiding
// -------------------------------------------------------------------------------------
void CMWnd_SubMenu::RunScript(const CStr& _Script)
{
	// The console is looked up first, so a script is dropped quietly when none is registered.
	if (TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"))
		if (_Script.Len() > 0)
			ExecuteConsoleScript(_Script);
}

void CMWnd_SubMenu::PlaySound(CStr _Name)
{
	if (MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"))
		ExecuteConsoleScript(CStr("cg_playsound \"") + _Name + "\"");
}

// Sets up the transition but does not run it: a sliding panel jumps to its start position, a
// fading one gets factor 0, and painting carries on from there. "Open" goes to all children,
// including those PassToChildren leaves out.
void CMWnd_SubMenu::Show()
{
	CMWnd_Message Open(WMSG_PRESSED, "Open");
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		TPtr<CMWnd> spChild = m_lspChildren[i];
		spChild->OnMessage(&Open, nullptr);
	}
	m_Status &= ~WSTATUS_DISABLED;
	if (m_SubTransition == WSUBMENU_TRANSITION_MOVE)
	{
		m_State = WSUBMENU_STATE_SHOWING;
		Move(m_StartPos.x, m_StartPos.y);
	}
	else if (m_SubTransition == WSUBMENU_TRANSITION_FADE)
	{
		m_State = WSUBMENU_STATE_SHOWING;
		m_FadeFactor = 0.0f;
	}
	RunScript(m_ShowScript);
}

// True means hidden now, false means that the transition has to run first. While the panel is
// hiding, a further call replaces the pending name, so the latest request wins.
bool CMWnd_SubMenu::HideFor(CStr _Name)
{
	if ((m_Status & WSTATUS_DISABLED) || m_SubTransition == WSUBMENU_TRANSITION_NONE || m_State == WSUBMENU_STATE_HIDDEN)
	{
		m_Status |= WSTATUS_DISABLED;
		m_State = WSUBMENU_STATE_HIDDEN;
		// The hide script runs on this branch. A panel with a transition gets here on the second
		// pass, when FinishHiding has set the hidden state and called OpenSubMenu.
		RunScript(m_HideScript);
		return true;
	}
	m_State = WSUBMENU_STATE_HIDING;
	m_PendingSubMenu = _Name;
	return false;
}

bool CMWnd_SubMenu::HideForLeave(bool _bToGame)
{
	// On the way to the game a panel animates only if it has the TRANSITION_TOGAME key; otherwise
	// it counts as hidden at once.
	if ((_bToGame && !m_bTransitionToGame) || m_State == WSUBMENU_STATE_HIDDEN ||
		m_SubTransition == WSUBMENU_TRANSITION_NONE || (m_Status & WSTATUS_DISABLED))
		return true;
	m_State = WSUBMENU_STATE_HIDING;
	// Cleared so that the end of this transition does not open another panel on a screen that is
	// being left.
	m_PendingSubMenu = CStr();
	return false;
}

void CMWnd_SubMenu::FinishHiding()
{
	PlaySound(CStr());
	m_bTransitionStarted = false;
	// Must be set before OpenSubMenu, which calls back into HideFor: in the hiding state that
	// would refuse again and store the name once more.
	m_State = WSUBMENU_STATE_HIDDEN;
	if (m_PendingSubMenu.Len() > 0)
	{
		// Copied and cleared first, because OpenSubMenu may lead back to this panel.
		const CStr Pending = m_PendingSubMenu;
		m_PendingSubMenu = CStr();
		if (CMWnd_Menu* pMenu = dynamic_cast<CMWnd_Menu*>(GetParent()))
			pMenu->OpenSubMenu(Pending);
	}
}

// A pull towards the target and a brake on the velocity, applied once per call whatever time has
// passed. With speed 100, from 0 to 100 at rest, the force is -250000 / 256 = -976, the velocity
// becomes 976 and the position 976 >> 8 = 3; the next step gives velocity 1542 and position 9.
void CMWnd_SubMenu::SpringStep(int32 _Speed, int32& _Pos, int32 _Target, int32& _Vel)
{
	const int64 s = _Speed, v = _Vel, d = int64(_Pos) - _Target;
	// Wide enough for any speed and distance a key can give.
	const __int128 Force = (__int128(s) * v + __int128(d) * s * s / 4) / 256;
	const int64 NewVel = int64(std::clamp<__int128>(__int128(v) - Force, INT32_MIN, INT32_MAX));
	_Vel = int32(NewVel);
	_Pos = MWnd_Sat(int64(_Pos) + (NewVel >> 8));
}

bool CMWnd_SubMenu::UpdateMove()
{
	const bool bShowing = m_State == WSUBMENU_STATE_SHOWING;
	if (!m_bTransitionStarted)
	{
		PlaySound(bShowing ? m_SoundVisibleStart : m_SoundHiddenStart);
		m_bTransitionStarted = true;
	}
	const CPnt Target = bShowing ? m_TargetPos : m_StartPos;
	const CRct Pos = GetPosition();
	CPnt p = Pos.GetP0();
	SpringStep(m_MoveSpeed, p.x, Target.x, m_VelX);
	SpringStep(m_MoveSpeed, p.y, Target.y, m_VelY);
	// A step that moves nothing also ends the slide, as positions are whole pixels and could stall
	// short of the target. At speed 100 a rest of 10 pixels to the right gives velocity 97, which
	// is 0 pixels, so the panel is set on the target directly.
	if (p == Target || p == Pos.GetP0())
	{
		if (bShowing)
		{
			PlaySound(m_SoundVisibleStop);
			m_bTransitionStarted = false;
			m_State = WSUBMENU_STATE_SHOWN;
			Move(Target.x, Target.y);
		}
		else
		{
			// FinishHiding may open another panel and run scripts, so the panel holds itself until
			// it has returned.
			TPtr<CMWnd> spKeep;
			if (MRTC_ReferenceCount() > 0)
				spKeep = this;
			Move(Target.x, Target.y);
			FinishHiding();
		}
		return false;
	}
	// The size is kept and only the corner moves.
	SetPosition(CRct(p.x, p.y, MWnd_Sat(int64(p.x) + Pos.GetWidth()), MWnd_Sat(int64(p.y) + Pos.GetHeight())));
	return true;
}

bool CMWnd_SubMenu::UpdateFade()
{
	const bool bShowing = m_State == WSUBMENU_STATE_SHOWING;
	if (!m_bTransitionStarted)
	{
		// The clock starts at the first update and not in Show, so the wait for the first paint is
		// not counted.
		m_TransitionStart = MRTC_GetTime();
		PlaySound(bShowing ? m_SoundVisibleStart : m_SoundHiddenStart);
		m_bTransitionStarted = true;
	}
	const fp64 x = Progress(m_TransitionStart, m_FadeTime);
	if (bShowing)
	{
		m_FadeFactor = fp32(std::min(x, 1.0));
		if (x >= 1.0)
		{
			PlaySound(m_SoundVisibleStop);
			m_State = WSUBMENU_STATE_SHOWN;
			m_bTransitionStarted = false;
			return false;
		}
		return true;
	}
	// The factor runs backwards when hiding: a quarter of the fade time leaves 0.75.
	m_FadeFactor = fp32(std::max(1.0 - x, 0.0));
	if (1.0 - x <= 0.0)
	{
		TPtr<CMWnd> spKeep;
		if (MRTC_ReferenceCount() > 0)
			spKeep = this;
		FinishHiding();
		return false;
	}
	return true;
}

// Returns true while the transition still runs. It is called from the panel's own paint, or from
// the parent menu's when the panel lies outside the clip.
bool CMWnd_SubMenu::UpdateTransition()
{
	if (m_State == WSUBMENU_STATE_SHOWN || m_State == WSUBMENU_STATE_HIDDEN)
		return false;
	if (m_SubTransition == WSUBMENU_TRANSITION_MOVE)
		return UpdateMove();
	if (m_SubTransition == WSUBMENU_TRANSITION_FADE)
		return UpdateFade();
	return false;
}

void CMWnd_SubMenu::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	if (m_pParentMenu && m_pParentMenu->m_AlphaChannel.Len() > 0)
	{
		CRenderContext* pRC = _pUtil->GetRC();
		CMWnd_AttribScope Attribs(pRC);
		pRC->Attrib_RasterMode(1);
		const CStr& Name = m_pParentMenu->m_AlphaChannel;
		if (!_pUtil->SetTexture(Name.Str()))
		{
			// The console gets this line at every paint, the system log once per panel.
			const CStr Line("(CMWnd_K7SubMenu::OnPaint) No such texture %s", Name.Str());
			ConsoleWrite(Line);
			if (!m_bMaskMissingLogged)
				LogToSystemLog(Line);
			m_bMaskMissingLogged = true;
		}
		// ALPHA_SIZE counts only if both its numbers are nonzero; otherwise the size of the
		// texture is used.
		const bool bOwnSize = m_pParentMenu->m_AlphaW != 0 && m_pParentMenu->m_AlphaH != 0;
		const int mw = bOwnSize ? m_pParentMenu->m_AlphaW : _pUtil->GetTextureWidth();
		const int mh = bOwnSize ? m_pParentMenu->m_AlphaH : _pUtil->GetTextureHeight();
		const int pw = std::max(0, m_pParentMenu->GetWidth()), ph = std::max(0, m_pParentMenu->GetHeight());
		// Stretches the mask over the whole parent menu: a mask 256 wide on a menu 640 wide gives
		// 0.4. The divisor is at least 1, so an empty parent does not divide by zero.
		_pUtil->SetTextureScale(fp32(mw) / fp32(std::max(1, pw)), fp32(mh) / fp32(std::max(1, ph)));
		const CRct Pos = GetPosition();
		// The rectangle is as large as the parent, but this clip lets through only the ALPHA_CLIP
		// area, shifted by the panel's position.
		const CClipRect Mask(m_AlphaClip + Pos.GetP0(), CPnt(0, 0));
		_pUtil->SetTextureOrigin(Mask, CPnt(0, 0));
		_pUtil->Rect(Mask, CRct(0, 0, pw, ph), CPixel32(0xFF888888));
		_pUtil->SetTexture(0);
		_pUtil->SetTextureScale(1.0f, 1.0f);
		Attribs.Pop();
	}
	// DoPaint has already taken the clip and the fade factor, so this step shows in them at the
	// next paint.
	UpdateTransition();
	CMWnd_Menu::OnPaint(_pUtil, _Clip, _Area);
}
