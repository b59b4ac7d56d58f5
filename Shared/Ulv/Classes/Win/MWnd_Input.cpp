// CMWnd input: the per-frame pump, scan keys turned into messages, accelerators and
// the focus chain, the default message handler, focus and its directional moves, the
// input lock, pressing and dragging, and the console scripts of windows.
#include "MWnd.h"

#include "Input/MInput.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"

#include <cfloat>
#include <cmath>

namespace
{
// SCAN_ESC is compared with GetKey8() in the pump, the SCAN_GUI_ codes with the masked m_Param1 of
// a WMSG_KEY in CMWnd::OnMessage.
enum
{
	SCAN_ESC = 1,
	SCAN_GUI_UP = 224,
	SCAN_GUI_DOWN = 225,
	SCAN_GUI_LEFT = 226,
	SCAN_GUI_RIGHT = 227,
	SCAN_GUI_OK = 228,
	SCAN_GUI_START = 232,
};

// False means no registered console or, with _bCatch, a script that threw a CCException. Without
// _bCatch the exception passes on to the caller, which is how create and destroy scripts run.
bool RunScript(const CStr& _Script, bool _bCatch)
{
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon)
		return false;
	if (!_bCatch)
	{
		spCon->ExecuteString(_Script);
		return true;
	}
	try
	{
		spCon->ExecuteString(_Script);
	}
	catch (CCException&)
	{
		return false;
	}
	return true;
}
} // namespace

bool ExecuteConsoleScript(CStr _Script)
{
	return RunScript(_Script, true);
}

bool CMWnd::ExecuteScript(CStr _Script)
{
	return RunScript(_Script, true);
}

void CMWnd::OnCreate()
{
	MRTC_ProfileScope Scope("CMWnd::OnCreate");
	if (m_Script_Create.Len() > 0)
		RunScript(m_Script_Create, false);
	// Set after the create script, so the script's own run time does not count towards the timed
	// script's interval. If that script throws, the times are not set here.
	m_CreateTime = m_FocusTime = MRTC_GetTime();
}

void CMWnd::OnDestroy()
{
	if (m_Script_Destroy.Len() > 0)
		RunScript(m_Script_Destroy, false);
}

// The interval counts from m_FocusTime, which SetFocus restarts: with focus at 100 s and an
// interval of 5, the script becomes due once the clock has passed 105. Nothing here restarts the
// clock.
void CMWnd::UpdateTimedScripts()
{
	if (m_Script_Timed.Len() > 0 && m_TimedScriptInterval + m_FocusTime < MRTC_GetTime())
		ExecuteScript(m_Script_Timed);
	// Virtual, and called for each window on each pump before keys are read. It drops an
	// accelerator mark left from the last pump, and CMWnd_List also uses it to redo a stale
	// layout.
	ClearAccelleratorTarget();
	// By index, re-reading the count: a script may change the tree.
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		// The reference keeps the child alive if its script removes it from the list.
		TPtr<CMWnd> spChild = m_lspChildren[i];
		spChild->UpdateTimedScripts();
	}
}

void CMWnd::ClearAccelleratorTarget()
{
	m_pAccelleratorTarget = nullptr;
}

// -------------------------------------------------------------------------------------
// The pump
// -------------------------------------------------------------------------------------
void CMWnd::ProcessInput()
{
	TPtr<CSystem> spSystem = MRTC_GetRegisteredObject<CSystem>("SYSTEM");
	if (!spSystem)
		return;
	// Timed scripts run even when there is no input context; the missing context then ends the
	// loop with result -2.
	UpdateTimedScripts();
	CInputContext* pInput = dynamic_cast<CInputContext*>(spSystem->m_spInput.Get());
	if (!pInput)
	{
		m_bLoopEnded = true;
		m_LoopResult = -2;
		return;
	}
	// A key may drop the last outside reference to this window while the loop still uses its
	// members. The extra reference is taken only if one exists already, since releasing the first
	// one would delete a window that is not reference counted.
	TPtr<CMWnd> spKeep;
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;
	// m_bLoopEnded is tested again before each key, so keys behind the one that ended the loop are
	// left unread here.
	while (pInput->KeyPressed() && !m_bLoopEnded)
	{
		CScanKey Key = pInput->ScanKey();
		if (Key.GetKey8() == SCAN_ESC)
			spSystem->m_bQuitRequested = true;
		ProcessKey(Key);
	}
}

void CMWnd::ProcessKey(CScanKey _Key)
{
	const int Code = _Key.GetKey8();
	const bool bMouseButton = (Code >= SCANKEY_MOUSE1 && Code <= SCANKEY_MOUSE4);
	// A super focus window takes all keys except mouse buttons 1 to 4, which go on through the
	// normal routing below.
	if (m_pSuperFocus && m_pSuperFocus != this)
	{
		if (!bMouseButton)
		{
			m_pSuperFocus->ProcessKey(_Key);
			return;
		}
		ConsoleWrite("MOUSE SuperFocusWindow->ProcessKey(_Key)");
	}
	// The lock is kept at the root. The holder is read once, before anything is delivered, and
	// stays the routing decision for this whole key.
	CMWnd* pHolder = m_pWndRoot ? m_pWndRoot->m_pInputLockHolder : m_pInputLockHolder;
	CMWnd* pFocus = GetFocus();
	CMWnd* pTarget = pHolder ? pHolder : this;
	// Two messages may be sent to the target, and the first may release it.
	TPtr<CMWnd> spTarget;
	if (pTarget->MRTC_ReferenceCount() > 0)
		spTarget = pTarget;
	const uint32 ScanKey = _Key.m_ScanKey32;
	const bool bRelease = (ScanKey & SCANKEY_UP) != 0;
	const int x = _Key.GetPosX(), y = _Key.GetPosY();

	if (bMouseButton || (Code >= SCANKEY_MOUSE5 && Code <= SCANKEY_MOUSE5 + 3))
	{
		// Pressing a button moves the focus to the active window under the pointer before the
		// message is routed, so the press follows the new focus chain. A release, or a press while
		// a window holds the lock, leaves the focus alone.
		if (!pHolder && !bRelease)
		{
			CMWnd* pWnd = FindOnTopAt(x, y);
			if (!pWnd)
				pWnd = GetWindowAt(x, y);
			if (pWnd && pWnd->IsActive() && pWnd != pFocus)
				pWnd->SetFocus();
		}
		const int iButton = bMouseButton ? Code - SCANKEY_MOUSE1 : Code - 496;
		// m_Param3 holds one bit for the button, plus 0x8000 on release: the first button gives 1
		// when pressed and 0x8001 when released. CMWnd::OnMessage tests exactly these bits.
		CMWnd_Message Msg(pHolder ? WMSG_LOCKEDCURSOR : WMSG_CURSOR, "", x, y, (1 << iButton) + (bRelease ? 0x8000 : 0), 0);
		pTarget->OnProcessScanKey(&Msg);
	}
	else if (Code == SCANKEY_MOUSEPOS || Code == SCANKEY_MOUSEMOVE)
	{
		// Pointer movement is passed on as a default-built message that carries no position.
		CMWnd_Message Msg;
		pTarget->OnProcessScanKey(&Msg);
		return;
	}
	else if (Code >= SCANKEY_JOYSTICK_FIRST && Code <= SCANKEY_JOYSTICK_LAST)
	{
		// Joystick keys go out as WMSG_KEY even under an input lock, with x and y where other keys
		// carry the character and the release bit.
		CMWnd_Message Msg(WMSG_KEY, "", ScanKey, x, y, ScanKey >> 16);
		pTarget->OnProcessScanKey(&Msg);
		return;
	}
	// Mouse buttons reach this line too, so a button also arrives as a key and can match an
	// accelerator. If the cursor message above has just taken the lock, this is still a WMSG_KEY,
	// because pHolder was read earlier.
	CMWnd_Message Msg(pHolder ? WMSG_LOCKEDKEY : WMSG_KEY, "", ScanKey, _Key.m_Char, bRelease ? 0x8000 : 0, 0);
	pTarget->OnProcessScanKey(&Msg);
}

// -------------------------------------------------------------------------------------
// Routing and the default handler
// -------------------------------------------------------------------------------------
mint CMWnd::OnProcessScanKey(const CMWnd_Message* _pMsg)
{
	// Keys travel from the root down the focus chain. Each window tries its accelerators first,
	// then its focused child, and handles the message itself only if the child returned 0.
	if (_pMsg->m_Msg == WMSG_KEY)
	{
		CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
		// An accelerator has just moved the focus here. The next WMSG_KEY to arrive in the same
		// pump is swallowed once, and 0 lets the parents still see it.
		if (pRoot->m_pAccelleratorTarget == this)
		{
			pRoot->m_pAccelleratorTarget = nullptr;
			return 0;
		}
		for (int i = 0; i < m_lspAccellerators.Len(); i++)
		{
			TPtr<CMWnd_Accellerator> spAcc = m_lspAccellerators[i];
			// The whole 32-bit scan key is compared, release flag included, so an accelerator for
			// a press does not fire on the release. The first match ends the search.
			if (uint32(spAcc->m_ScanKey) != uint32(_pMsg->m_Param1))
				continue;
			// A nonzero answer from the window itself stops only the focus change. The script
			// still runs and the key still counts as handled.
			CMWnd_Message Query(WMSG_ACCELLERATORQUERY);
			const bool bSuppressed = OnMessage(&Query, nullptr) != 0;
			if (spAcc->m_Target.Len() > 0 && !bSuppressed)
			{
				if (CMWnd* pWnd = FindItem(spAcc->m_Target))
				{
					pWnd->SetFocus();
					pRoot->m_pAccelleratorTarget = pWnd;
				}
				else
				{
					// A target outside this window's own tree is looked up from the parent, then
					// from the root, and gets SetDefaultFocus, which descends to a suitable child.
					CMWnd* pFound = nullptr;
					if (m_pWndParent)
					{
						pFound = m_pWndParent->FindItem(spAcc->m_Target);
						if (!pFound)
							pFound = pRoot->FindItem(spAcc->m_Target);
					}
					if (pFound)
					{
						pFound->SetDefaultFocus();
						pRoot->m_pAccelleratorTarget = pFound;
					}
					else
						ConsoleWriteL(CStr("(CMWnd::OnProcessScanKey) Could not find accellerator focus target: %s",
							spAcc->m_Target.Str()));
				}
			}
			if (spAcc->m_Script.Len() > 0)
				ExecuteScript(spAcc->m_Script);
			return 1;
		}
	}
	if (CMWnd* pChild = GetFocusedChild())
	{
		TPtr<CMWnd> spChild = pChild;
		if (mint Result = pChild->OnProcessScanKey(_pMsg))
			return Result;
	}
	return OnMessage(_pMsg, nullptr);
}

mint CMWnd::OnMessage(const CMWnd_Message* _pMsg, void*)
{
	switch (_pMsg->m_Msg)
	{
	case WMSG_CURSOR:
		// Only a press of the first button starts a drag or press; other buttons and releases are
		// refused.
		if (!(_pMsg->m_Param3 & 1) || (_pMsg->m_Param3 & 0x8000))
			return 0;
		// Must precede OnCursor, which measures the drag offset from this point.
		m_PressPoint = GetCursorPos(_pMsg);
		if (LockInput())
			OnCursor(_pMsg);
		return 1;

	case WMSG_KEY:
		if (m_Style & WSTYLE_NOKEYPROCESS)
			return 0;
		// MoveFocus returns 0 when the parent has no candidate. The key then goes back up the
		// focus chain, where each ancestor asks its own parent, so the search widens level by
		// level.
		if ((m_Status & WSTATUS_FOCUS) && m_pWndParent && !(_pMsg->m_Param3 & 0x8000))
		{
			switch (int(_pMsg->m_Param1 & SCANKEY_CODEMASK))
			{
			case SCAN_GUI_UP: return m_pWndParent->MoveFocus(0, -1);
			case SCAN_GUI_DOWN: return m_pWndParent->MoveFocus(0, 1);
			case SCAN_GUI_LEFT: return m_pWndParent->MoveFocus(-1, 0);
			case SCAN_GUI_RIGHT: return m_pWndParent->MoveFocus(1, 0);
			case SCAN_GUI_OK:
			case SCAN_GUI_START: return OnPress(_pMsg);
			default: break;
			}
		}
		break;

	case WMSG_LOCKEDCURSOR:
		if (!m_pWndParent)
		{
			UnlockInput();
			return 1;
		}
		// The lock is given up before OnPress, so the parent's handler runs with input free and
		// may open or lock another window. A release outside the window cancels the press.
		if ((_pMsg->m_Param3 & 1) && (_pMsg->m_Param3 & 0x8000))
		{
			OnCursor(_pMsg);
			UnlockInput();
			m_Status &= ~WSTATUS_PREASURE;
			return CursorInWindow(_pMsg) ? OnPress(_pMsg) : 1;
		}
		OnCursor(_pMsg);
		return 1;

	case WMSG_LOCKEDRELEASE:
		if (!m_pWndParent)
			UnlockInput();
		else
			OnCursor(_pMsg);
		return 1;

	case WMSG_ENDLOOP:
		m_bLoopEnded = true;
		return 1;

	case WMSG_COMMAND:
	{
		const char* pText = _pMsg->GetText0();
		if (!pText || !pText[0])
			break;
		// The text has the form "ID:rest". Each child gets it whole before this window compares
		// its own ID, so "OK:1,2" calls OnCommand("1,2") on every window named "OK" that the
		// message reaches.
		for (int i = 0; i < m_lspChildren.Len(); i++)
		{
			TPtr<CMWnd> spChild = m_lspChildren[i];
			spChild->OnMessage(_pMsg, nullptr);
		}
		CStr Rest(pText);
		CStr ID = Rest.GetStrSep(":");
		if (ID == m_ID)
			OnCommand(Rest);
		return 1;
	}

	default: break;
	}
	if ((m_Status & WSTATUS_MSGTOPARENT) && m_pWndParent)
		return m_pWndParent->OnMessage(_pMsg, nullptr);
	return 0;
}

mint CMWnd::OnPress(const CMWnd_Message* _pMsg)
{
	if (!m_pWndParent)
		return 0;
	// Here 1 marks a completed press, while OnCursor sends 2 as long as the pointer is held
	// inside. The mask removes the release bit: 0x8001 becomes 1.
	CMWnd_Message Msg(WMSG_PRESSED, m_ID.Str(), 1, _pMsg->m_Param3 & 0xFF, 0, 0);
	return m_pWndParent->OnMessage(&Msg, nullptr);
}

void CMWnd::OnCursor(const CMWnd_Message* _pMsg)
{
	if (m_Style & WSTYLE_MOVABLE)
	{
		const CPnt p = GetCursorPos(_pMsg);
		if (m_pWndParent)
		{
			// The subtraction is done in 64 bits and then saturated, so distant points cannot
			// overflow.
			CMWnd_Message Msg(WMSG_DRAG, m_ID.Str(), MWnd_Sat(int64(p.x) - m_PressPoint.x), MWnd_Sat(int64(p.y) - m_PressPoint.y), 0, 0);
			m_pWndParent->OnMessage(&Msg, nullptr);
		}
	}
	else if (CursorInWindow(_pMsg))
		m_Status |= WSTATUS_PREASURE;
	else
		m_Status &= ~WSTATUS_PREASURE;
	if (m_pWndParent && CursorInWindow(_pMsg))
	{
		CMWnd_Message Msg(WMSG_PRESSED, m_ID.Str(), 2, _pMsg->m_Param3 & 0xFF, 0, 0);
		m_pWndParent->OnMessage(&Msg, nullptr);
	}
}

// -------------------------------------------------------------------------------------
// The input lock
// -------------------------------------------------------------------------------------
bool CMWnd::TakeInputLock(CMWnd* _pWnd)
{
	// Climbs to the topmost root, where the lock lives; the depth limit ends the climb if roots
	// form a cycle. Taking the lock again as its holder succeeds, and a lock held by another
	// window is refused without waiting.
	CMWnd* pTop = this;
	for (int i = 0; i <= MWND_MAXDEPTH && pTop->m_pWndRoot && pTop->m_pWndRoot != pTop; i++)
		pTop = pTop->m_pWndRoot;
	if (pTop->m_pInputLockHolder == _pWnd)
		return true;
	if (pTop->m_pInputLockHolder)
		return false;
	pTop->m_pInputLockHolder = _pWnd;
	return true;
}

bool CMWnd::LockInput()
{
	return (m_pWndRoot ? m_pWndRoot : this)->TakeInputLock(this);
}

void CMWnd::DoUnlockInput(CMWnd* _pWnd)
{
	CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
	if (pRoot != this)
	{
		pRoot->DoUnlockInput(_pWnd);
		return;
	}
	// Also throws when nothing holds the lock, so unlocking must be paired with a successful
	// LockInput.
	if (m_pInputLockHolder != _pWnd)
		ThrowError("DoUnlockInput", "Input was locked by another window.");
	m_pInputLockHolder = nullptr;
}

void CMWnd::UnlockInput()
{
	DoUnlockInput(this);
}

// -------------------------------------------------------------------------------------
// Focus
// -------------------------------------------------------------------------------------
bool CMWnd::IsActive()
{
	return !(m_Status & WSTATUS_INACTIVE);
}

CMWnd* CMWnd::GetFocus()
{
	// Returns the deepest window of the focused branch. A disabled or inactive window hides its
	// whole subtree, even if a child still has the focus flag.
	if ((m_Status & (WSTATUS_DISABLED | WSTATUS_INACTIVE)) || !(m_Status & WSTATUS_FOCUS))
		return nullptr;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (CMWnd* p = m_lspChildren[i]->GetFocus())
			return p;
	return this;
}

CMWnd* CMWnd::GetFocusedChild()
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (m_lspChildren[i]->m_Status & WSTATUS_FOCUS)
			return m_lspChildren[i];
	return nullptr;
}

void CMWnd::KillFocus()
{
	CMWnd* pStart = m_pWndRoot ? m_pWndRoot : this;
	// Each pass clears one branch from its deepest window upwards. More passes are needed if
	// several branches carry the flag, and the limit turns an endless loop into an error.
	for (int nPasses = 0;; nPasses++)
	{
		CMWnd* pFocus = pStart->GetFocus();
		if (!pFocus)
			return;
		if (nPasses > 1000)
			ThrowError("KillFocus", "Internal error.");
		for (CMWnd* p = pFocus; p; p = p->m_pWndParent)
			p->m_Status &= ~WSTATUS_FOCUS;
	}
}

void CMWnd::SetFocus()
{
	// Comes first, because clearing the old chain afterwards would wipe the flags set below.
	KillFocus();
	m_FocusTime = MRTC_GetTime();
	CMWnd* pTop = this;
	for (CMWnd* p = this; p->m_pWndParent; p = p->m_pWndParent)
	{
		CMWnd* pParent = p->m_pWndParent;
		p->m_Status |= WSTATUS_FOCUS;
		// Each parent remembers the focused child by ID, which lets SetDefaultFocus return to it
		// later. A window without an ID leaves the older memory in place.
		if (p->m_ID.Len() > 0 && pParent->m_FocusChildID != p->m_ID)
			pParent->m_FocusChildID = p->m_ID;
		p->m_FocusTime = m_FocusTime;
		pParent->BringToFront(this);
		pTop = pParent;
	}
	pTop->m_Status |= WSTATUS_FOCUS;
	pTop->m_FocusTime = m_FocusTime;
	// Called last, when flags and focus times are set along the whole chain.
	OnFocus();
}

void CMWnd::SetDefaultFocus()
{
	// Tries the remembered child, then the first active tab stop, then the first active child, and
	// descends until a window without children takes the focus. If all children are inactive and
	// none is remembered, the focus stays where it was.
	if (m_FocusChildID.Len() > 0)
		for (int i = 0; i < m_lspChildren.Len(); i++)
			if (m_lspChildren[i]->m_ID.CompareNoCase(m_FocusChildID) == 0)
			{
				TPtr<CMWnd> spChild = m_lspChildren[i];
				spChild->SetDefaultFocus();
				return;
			}
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if ((m_lspChildren[i]->m_Style & WSTYLE_TABSTOP) && !(m_lspChildren[i]->m_Status & WSTATUS_INACTIVE))
		{
			TPtr<CMWnd> spChild = m_lspChildren[i];
			spChild->SetDefaultFocus();
			return;
		}
	for (int i = 0; i < m_lspChildren.Len(); i++)
		if (!(m_lspChildren[i]->m_Status & WSTATUS_INACTIVE))
		{
			TPtr<CMWnd> spChild = m_lspChildren[i];
			spChild->SetDefaultFocus();
			return;
		}
	if (m_lspChildren.Len() == 0)
		SetFocus();
}

bool CMWnd::MoveFocus(int _dx, int _dy)
{
	CMWnd* pFocus = GetFocus();
	if (!pFocus)
		return false;
	const CPnt c = pFocus->GetCenter();
	fp32 Best = FLT_MAX;
	CMWnd* pWnd = FindFocusCandidate(fp32(_dx), fp32(_dy), c.x, c.y, Best);
	if (!pWnd)
		return false;
	pWnd->SetFocus();
	return true;
}

// Scores are distance divided by the cosine of the angle to the wanted direction; the lowest wins.
// Moving right from (0,0), a window at (100,0) scores 100, one at (60,80) scores 100 / 0.6 = 167,
// and a nearer one at (30,40) wins with 83.
CMWnd* CMWnd::FindFocusCandidate(fp32 _dx, fp32 _dy, int _x, int _y, fp32& _Best)
{
	_Best = FLT_MAX;
	CMWnd* pBest = nullptr;
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		CMWnd* pChild = m_lspChildren[i];
		if (pChild->m_Status & (WSTATUS_DISABLED | WSTATUS_INACTIVE))
			continue;
		if (pChild->m_Style & WSTYLE_TABSTOP)
		{
			const CPnt c = pChild->GetCenter();
			fp32 vx = fp32(int64(c.x) - _x), vy = fp32(int64(c.y) - _y);
			const fp32 d = std::sqrt(vx * vx + vy * vy);
			if (d != 0.0f)
			{
				vx /= d;
				vy /= d;
			}
			const fp32 Dot = _dx * vx + _dy * vy;
			// Drops windows behind or square to the direction, and the focused window itself,
			// whose distance and Dot are 0. It also keeps the division below away from zero.
			if (Dot < 0.01f)
				continue;
			const fp32 Score = d / Dot;
			if (Score < _Best)
			{
				_Best = Score;
				pBest = pChild;
			}
		}
		else if ((pChild->m_Style & WSTYLE_CONTAINER) && pChild->m_lspChildren.Len() > 0)
		{
			// A container that is no tab stop is searched in its place, and its best descendant
			// competes with the same kind of score.
			fp32 Score = FLT_MAX;
			CMWnd* pFound = pChild->FindFocusCandidate(_dx, _dy, _x, _y, Score);
			if (pFound && Score < _Best)
			{
				_Best = Score;
				pBest = pFound;
			}
		}
	}
	return pBest;
}
