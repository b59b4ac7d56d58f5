// Briefing, progress, key-binding, resolution and keys widgets.
#include "MWinCtrlMod_Extras.h"
#include "WFrontEndMod.h"

#include "MDisplayContextGL.h"
#include "MRC_Util2D.h"
#include "MSystem.h"
#include "Misc/MInput_Scankey.h"
#include "Misc/MRegistry.h"
#include "Raster/MImage.h"
#include "Raster/MRenderContext.h"

#include <algorithm>

// Front-end widgets that take their content from the level name or the options registry when their
// screen starts. Most of the work hangs on the init message: an override sets its text, slide,
// region, lock flag or selection list first and then passes the message on, so the base class
// works with the new state. The lock flags are set there and only read by the paint methods. The
// key binder also handles key messages: it goes from showing a key to capturing one and back, with
// a guard that the refresh counts down.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Bitmap_Briefing, CMWnd_K7Bitmap);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Text_BriefingName, CMWnd_K7Text);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Text_BriefingDesc, CMWnd_K7Text);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Button_Progress, CMWnd_K7Button);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Movie_Progress, CMWnd_K7Movie);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7TextScroller_Progress, CMWnd_TextScroller);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Keys, CMWnd_K7Text);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7BindKey, CMWnd_K7Text);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7SelectButton_Resolution, CMWnd_K7SelectButton);

namespace
{
enum
{
	SCAN_RETURN = 28,
	SCAN_MOUSE1 = 240,
};

// Holds a reference for the caller's scope, so the window outlives handlers that drop other
// references to it. With a count of 0 no smart pointer owns the window, and releasing a temporary
// one would destroy it, so the result stays null.
TPtr<CMWnd> Keep(CMWnd* _pWnd)
{
	TPtr<CMWnd> sp;
	if (_pWnd->MRTC_ReferenceCount() > 0)
		sp = _pWnd;
	return sp;
}

CStr LevelName(CMWnd* _pWnd)
{
	// The query answers with a number that carries a string address; 0 becomes empty text, so
	// callers need to test only the length.
	const char* p = reinterpret_cast<const char*>(K7Gui_Query(_pWnd, GUIMSG_GETLEVELNAME));
	return CStr(p ? p : "");
}

// Locked while the progress is below the threshold (never without a system object).
bool IsLocked(int32 _Threshold)
{
	int32 Progress = 0;
	// The threshold itself unlocks: with threshold 3, progress 2 is locked and 3 is open.
	return K7Gui_GetProgress(Progress) && Progress < _Threshold;
}
} // namespace

bool K7Gui_GetProgress(int32& _Progress)
{
	_Progress = 0;
	if (!MSystem_GetSystem())
		return false;
	// Missing options still answer true with 0, which locks every threshold above 0, while a
	// missing system answers false and locks nothing.
	if (CRegistry* pOptions = K7Gui_GetOptions())
		_Progress = pOptions->GetValuei("PROGRESS");
	return true;
}

// -------------------------------------------------------------------------------------
// Briefing
// -------------------------------------------------------------------------------------
mint CMWnd_K7Bitmap_Briefing::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg))
	{
		TPtr<CMWnd> spKeep = Keep(this);
		// The list is rebuilt on each init, so reopening the screen leaves exactly one slide
		// instead of adding another.
		m_lSlides.Clear();
		m_iCurrentSlide = 0;
		CImageSlide Slide;
		Slide.m_Name = LevelName(this);
		m_lSlides.Add(Slide);
		for (int i = 0; i < m_lspChildren.Len(); i++)
		{
			// The smart pointer keeps the child alive during its handler, and the length is read
			// again on each pass in case a handler changes the list.
			TPtr<CMWnd> spChild = m_lspChildren[i];
			if (!(spChild->m_Status & WSTATUS_MSGTOPARENT))
				spChild->OnMessage(_pMsg, nullptr);
		}
	}
	return CMWnd_K7Bitmap::OnMessage(_pMsg, _pData);
}

void CMWnd_K7Text_BriefingName::SetFromLevelName(const char* _pSuffix)
{
	const CStr Level = LevelName(this);
	// Level "intro" with "_NAME" gives "\xA7LINTRO_NAME". Without a level the text is empty rather
	// than a bare prefix and suffix.
	SetText(Level.Len() > 0 ? (CStr("\xA7L") + Level + _pSuffix).UpperCase() : Level);
}

mint CMWnd_K7Text_BriefingName::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg))
		SetFromLevelName("_NAME");
	return CMWnd_K7Text::OnMessage(_pMsg, _pData);
}

mint CMWnd_K7Text_BriefingDesc::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg))
		SetFromLevelName("_DESC");
	// Skips the direct base class on purpose: its handler would react to the same init message and
	// replace the "_DESC" text with the "_NAME" one.
	return CMWnd_K7Text::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// Progress
// -------------------------------------------------------------------------------------
void CMWnd_K7Button_Progress::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	// Matches by prefix, so any key that starts with PROGRESS sets the threshold and never reaches
	// the base.
	if (_Key.Left(8) == "PROGRESS")
		m_Threshold = _Value.Val_int();
	else
		CMWnd_K7Button::EvaluateKey(_pParam, _Key, _Value);
}

mint CMWnd_K7Button_Progress::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg))
	{
		m_bLocked = IsLocked(m_Threshold);
		if (m_bLocked)
		{
			m_Style &= ~WSTYLE_TABSTOP;
			m_Style |= WSTYLE_HIDDENFOCUS;
			m_Status |= WSTATUS_INACTIVE;
		}
	}
	return CMWnd_Button::OnMessage(_pMsg, _pData);
}

void CMWnd_K7Button_Progress::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	if (!m_bLocked)
		CMWnd_Button::OnPaint(_pUtil, _Clip, _Area);
}

void CMWnd_K7Button_Progress::PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	if (!m_bLocked)
		CMWnd_Button::PaintFocus(_pUtil, _Clip, _Area);
}

void CMWnd_K7Movie_Progress::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "PROGRESS")
		m_Threshold = _Value.Val_int();
	else if (_Key == "MUSIC")
		m_Music = _Value;
	else
		CMWnd_K7Movie::EvaluateKey(_pParam, _Key, _Value);
}

mint CMWnd_K7Movie_Progress::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (K7Gui_IsInit(_pMsg))
	{
		m_bLocked = IsLocked(m_Threshold);
		if (m_bLocked)
			K7Gui_IssueQuoted("stream_play ", {m_Music, CStr()}, ",1");
	}
	// The base handles the message even when locked; the lock takes effect in OnPaint, which then
	// forwards nothing.
	return CMWnd_K7Movie::OnMessage(_pMsg, _pData);
}

void CMWnd_K7Movie_Progress::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	if (!m_bLocked)
		CMWnd_K7Movie::OnPaint(_pUtil, _Clip, _Area);
}

void CMWnd_K7TextScroller_Progress::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "PROGRESS")
		m_Threshold = _Value.Val_int();
	else if (_Key == "PROGRESS_RGN")
	{
		CStr Rest = _Value;
		// Each call takes the next number off Rest, so the order of the four calls matters.
		const int32 x = MWnd_NextKeyCoord(Rest), y = MWnd_NextKeyCoord(Rest);
		const int32 w = MWnd_NextKeyCoord(Rest), h = MWnd_NextKeyCoord(Rest);
		// Turns position and size into corners: 10, 20, 300, 100 becomes (10, 20) to (310, 120).
		// The sums are formed in 64 bits so that large values cannot overflow before MWnd_Sat
		// narrows them.
		m_Region = CRct(x, y, MWnd_Sat(int64(x) + w), MWnd_Sat(int64(y) + h));
	}
	else
		CMWnd_TextScroller::EvaluateKey(_pParam, _Key, _Value);
}

mint CMWnd_K7TextScroller_Progress::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// Without a PROGRESS_RGN key the region is empty, so a locked scroller shrinks to nothing at
	// the origin.
	if (K7Gui_IsInit(_pMsg) && IsLocked(m_Threshold))
		SetPosition(m_Region);
	return CMWnd_TextScroller::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7BindKey
// -------------------------------------------------------------------------------------
void CMWnd_K7BindKey::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "OPTION_KEY")
		m_OptionKey = _Value;
	else
		CMWnd_K7Text::EvaluateKey(_pParam, _Key, _Value);
}

bool CMWnd_K7BindKey::Capture(uint32 _KeyValue)
{
	const CStr Name = CScanKey::GetScanKey32Name(int32(_KeyValue));
	// A refusal leaves m_bCapturing set, so the widget goes on waiting for another key.
	if (Name.Len() == 0 || Name.Find("GUI") >= 0)
		return false;
	// An axis value without a direction bit does not say which way the control was moved, so it
	// cannot be bound.
	if ((_KeyValue & SCANKEY_AXIS) && !(_KeyValue & SCANKEY_DIRMASK))
		return false;
	if (!MSystem_GetSystem())
		return false;
	CRegistry* pOptions = K7Gui_GetOptions();
	TPtr<CMWnd> spKeep = Keep(this);
	SetText(Name);
	m_bCapturing = false;
	m_Guard = 1;
	if (pOptions)
	{
		// Frees the key from every control that holds it. If KB_A holds "X" and KB_B now captures
		// "X", KB_A is emptied, a sibling binder showing "X" is blanked, and KB_B receives "X"
		// below.
		for (int i = 0; i < pOptions->GetNumChildren(); i++)
		{
			const CRegistry* pKey = pOptions->GetChild(i);
			if (pKey->GetThisName().Left(3).CompareNoCase("KB_") != 0 || pKey->GetThisValue().CompareNoCase(Name) != 0)
				continue;
			if (CMWnd* pParent = GetParent())
				for (int j = 0; j < pParent->GetNumChildren(); j++)
				{
					// Siblings reread the options only on an init or update message, so their text
					// is cleared here. This window is left out because it already shows the new
					// name.
					CMWnd_K7BindKey* pOther = dynamic_cast<CMWnd_K7BindKey*>(pParent->GetChild(j));
					if (pOther && pOther != this && pOther->GetText().CompareNoCase(Name) == 0)
						pOther->SetText(CStr());
				}
			pOptions->SetKey(i, CStr());
		}
		// Must follow the loop, which would otherwise empty the entry just written. The old name
		// is read before SetKey replaces it, as the unbind command needs it.
		if (m_OptionKey.Len() > 0)
		{
			const CStr Old = pOptions->GetValue(m_OptionKey.Str(), CStr());
			K7Gui_IssueQuoted("unbind ", {Old});
			pOptions->SetKey(m_OptionKey.Str(), Name);
		}
	}
	K7Gui_IssueQuoted("cg_playsound ", {CStr("GUI_OK")});
	return true;
}

mint CMWnd_K7BindKey::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == WMSG_KEY)
	{
		const uint32 Value = uint32(_pMsg->m_Param1);
		// The key that starts a capture is not itself captured, because the flag is set only after
		// this test; the next key message is the first candidate.
		if (m_bCapturing)
			return Capture(Value) ? 1 : 0;
		if (Value == SCAN_RETURN || Value == SCAN_MOUSE1)
		{
			SetText("?");
			m_bCapturing = true;
			m_Guard = 1;
		}
		return 0;
	}
	// The guard makes this answer 1 during a capture and until the next refresh after it, so the
	// captured key does not also fire an accelerator.
	if (_pMsg->m_Msg == GUIMSG_BLOCKACCELERATORS)
		return m_Guard > 0 ? 1 : 0;
	if ((K7Gui_IsInit(_pMsg) || _pMsg->m_Msg == WMSG_UPDATE) && MSystem_GetSystem())
	{
		CRegistry* pOptions = K7Gui_GetOptions();
		// Without options or an option key the text becomes empty; without a system object this
		// step is skipped and the old text stays.
		SetText(pOptions && m_OptionKey.Len() > 0 ? pOptions->GetValue(m_OptionKey.Str(), CStr()) : CStr());
	}
	return CMWnd_K7Text::OnMessage(_pMsg, _pData);
}

void CMWnd_K7BindKey::OnRefresh()
{
	// The guard stays at 1 however long a capture lasts, and the first refresh afterwards drops it
	// to 0.
	if (!m_bCapturing && m_Guard > 0)
		m_Guard--;
}

CStr CMWnd_K7BindKey::GetDrawName()
{
	// Size 14 and "SPACE" give "\xA7Z14space". Only the drawn line is lowered; m_Text keeps its
	// case.
	return (m_TextSize ? CStr("\xA7Z%d", m_TextSize) : CStr()) + m_Text.LowerCase();
}

void CMWnd_K7BindKey::DrawName(CRC_Util2D* _pUtil, const CClipRect& _Clip)
{
	CRC_Font* pFont = GetFont("QUENDAL");
	if (!pFont || m_Text.Len() == 0)
		return;
	const CStr Line = GetDrawName();
	const CPixel32 Color = GetPulsingColor(m_TextAlpha, m_TextPulse, m_TextPulseSeed, false, m_TextColor);
	MWnd_DrawText(_pUtil, _Clip, pFont, Line, 0, 0, m_TextStyle, Color, m_TextHighlightColor, m_TextShadowColor,
		GetWidth(), GetHeight());
}

void CMWnd_K7BindKey::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	PaintSlides(_pUtil, _Clip);
	DrawName(_pUtil, _Clip);
}

void CMWnd_K7BindKey::PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	if (m_lSlides.Len() == 0)
		return;
	CMWnd_AttribScope Attribs(_pUtil->GetRC());
	_pUtil->GetRC()->Attrib_RasterMode(5);
	_pUtil->SetTexture(m_lSlides[0].m_Name.Str());
	_pUtil->Rect(_Clip, CRct(0, 0, GetWidth(), GetHeight()), CPixel32(0xFF888888u));
	_pUtil->SetTexture(0);
	// Drawn after the rectangle, which spans the whole window, so that the name stays on top.
	DrawName(_pUtil, _Clip);
	Attribs.Pop();
}

// -------------------------------------------------------------------------------------
// CMWnd_K7SelectButton_Resolution
// -------------------------------------------------------------------------------------
bool CMWnd_K7SelectButton_Resolution::FillResolutions()
{
	m_bEnumValues = false;
	CSystem* pSys = MSystem_GetSystem();
	CDisplayContextGL* pDC = pSys ? dynamic_cast<CDisplayContextGL*>(pSys->m_spDisplay.Get()) : nullptr;
	if (!pDC)
		return false;
	CStr Current;
	const int iMode = pDC->GetMode();
	if (iMode >= 0 && iMode < pDC->GetNumModes())
	{
		const CDisplayContextGL::CMode& M = pDC->GetModeDesc(iMode);
		// "DESKTOP" equals none of the "w h" texts added below, so in a desktop mode the index
		// stays 0.
		Current = (M.m_Flags & CDisplayContextGL::DC_MODEFLAGS_DESKTOP) ? CStr("DESKTOP")
																		 : CStr("%d %d", M.m_Width, M.m_Height);
	}
	m_iSelection = 0;
	// Entries already in the list are kept, and each size is added once, from 32-bit modes outside
	// the desktop one. Starting from an empty list, 800x600 at 16 bits, 800x600 at 32 bits twice
	// and 1024x768 at 32 bits give "800 600" and "1024 768"; if the last is current, the index
	// becomes 1.
	for (int i = 0; i < pDC->GetNumModes(); i++)
	{
		const CDisplayContextGL::CMode& M = pDC->GetModeDesc(i);
		if (CImage::Format2BPP(M.m_Format) != 32 || (M.m_Flags & CDisplayContextGL::DC_MODEFLAGS_DESKTOP))
			continue;
		const CStr Text("%d %d", M.m_Width, M.m_Height);
		bool bHeld = false;
		for (int j = 0; j < m_lSelections.Len() && !bHeld; j++)
			bHeld = m_lSelections[j].CompareNoCase(Text) == 0;
		if (bHeld)
			continue;
		m_lSelections.Add(Text);
		if (Text.CompareNoCase(Current) == 0)
			m_iSelection = m_lSelections.Len() - 1;
	}
	m_nSelections = m_lSelections.Len();
	return true;
}

mint CMWnd_K7SelectButton_Resolution::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// The list must be filled before the base handles the message; if that fails, the base does
	// not see it at all.
	if (K7Gui_IsInit(_pMsg) && !FillResolutions())
		return 0;
	return CMWnd_K7SelectButton::OnMessage(_pMsg, _pData);
}

mint CMWnd_K7SelectButton_Resolution::OnPress(const CMWnd_Message* _pMsg)
{
	// The flag is set before the base commits the value, and on every press, even when the
	// selection has not changed.
	if (MSystem_GetSystem())
		if (CRegistry* pOptions = K7Gui_GetOptions())
			pOptions->SetKeyi("VRES_CHANGED", 1);
	return CMWnd_K7SelectButton::OnPress(_pMsg);
}
