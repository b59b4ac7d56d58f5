// CMWnd_TextScroller: lines that scroll from below the window to beyond its top over an
// image slide show, with vertical sync forced on while it runs, then an exit script.
#include "MWnd_Text.h"

#include "MRC_Util2D.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"
#include "Raster/MRenderContext.h"

// Scrolls a list of text lines up over an image, driven by the clock and not by frame count. Keys
// fill the lines and timings, OnCreate derives the total duration from them and notes the start
// time, and each paint recomputes the offset from the elapsed time before drawing. Running out of
// time or a certain key leads to the exit script. Lines, line height and scroll time must
// therefore be set before OnCreate.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_TextScroller, CMWnd_Text);

namespace
{
void ExecuteLine(const CStr& _Line)
{
	if (TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE"))
		spCon->ExecuteString(_Line);
}
} // namespace

CMWnd_TextScroller::CMWnd_TextScroller()
	: m_bAllowSkip(true), m_LineHeight(40), m_ScrollOffset(0.0f), m_HorizontalOffset(0.0f), m_ScrollTime(25.0),
	  m_PreDelay(1.0), m_PostDelay(1.0), m_ScrollStart(0.0), m_Duration(0.0), m_bVSyncWasOn(0)
{
}

void CMWnd_TextScroller::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	// "Directed by;TEXT_CENTER" becomes the text "Directed by" with style 0x8. Each key appends
	// one line, so their order is the order on screen.
	if (_Key == "TEXT_LINE")
	{
		CScrollLine Line;
		CStr Rest = _Value;
		Line.m_Text = Rest.GetStrSep(";");
		Line.m_Style = MWnd_TextStyleFromWords(Rest);
		m_lLines.Add(Line);
	}
	else if (_Key == "ALLOW_SKIP")
		m_bAllowSkip = _Value.Val_int() != 0;
	else if (_Key.Left(5) == "IMAGE")
		CMBitmap::EvaluateKey(_pParam, _Key, _Value);
	else if (_Key == "LINE_HEIGHT")
		m_LineHeight = _Value.Val_int();
	else if (_Key == "HORISONTAL_OFFSET")
		m_HorizontalOffset = fp32(_Value.Val_int());
	else if (_Key == "SCROLL_TIME")
		m_ScrollTime = fp64(_Value.Val_int());
	else if (_Key == "SCROLL_PREDELAY")
		m_PreDelay = fp64(_Value.Val_int());
	else if (_Key == "SCROLL_POSTDELAY")
		m_PostDelay = fp64(_Value.Val_int());
	else if (_Key == "SCROLL_EXITSCRIPT")
		m_ExitScript = _Value;
	else
		CMWnd_Text::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_TextScroller::OnCreate()
{
	MRTC_ProfileScope Scope("CMWnd_TextScroller::OnCreate");
	CMWnd::OnCreate();
	if (TPtr<CRegistry> spEnv = MRTC_GetRegisteredObject<CRegistry>("REGISTRY.ENV"))
	{
		// The earlier setting is read before it is overridden, for RestoreVSync to use; a missing
		// value counts as off.
		m_bVSyncWasOn = spEnv->GetValuei("VID_VSYNC", 0) != 0;
		ExecuteLine("gl_vsync 1");
	}
	// m_ScrollTime is the time to travel one window height, and the lines' own height is added at
	// the same speed. With 25 seconds, a height of 480 and 12 lines of 40, this gives 25 + 25 = 50
	// seconds, ending at offset -480 with the last line just past the top.
	m_Duration = m_ScrollTime + fp64(m_lLines.Len()) * fp64(m_LineHeight) * m_ScrollTime / fp64(GetHeight());
	m_ScrollStart = MRTC_GetTime();
}

void CMWnd_TextScroller::RestoreVSync()
{
	if (!m_bVSyncWasOn)
		ExecuteLine("gl_vsync 0");
}

void CMWnd_TextScroller::RunExitScript()
{
	// Vertical sync is restored first, so a script that sets it itself has the last word.
	RestoreVSync();
	if (m_ExitScript.Len() > 0)
		ExecuteLine(m_ExitScript);
}

void CMWnd_TextScroller::UpdateScroll(fp64 _t)
{
	const fp64 h = GetHeight();
	if (_t < m_PreDelay)
		m_ScrollOffset = fp32(h);
	else if (_t < m_PreDelay + m_Duration)
		m_ScrollOffset = fp32(h - (_t - m_PreDelay) / m_ScrollTime * h);
	else if (_t < m_PreDelay + m_Duration + m_PostDelay)
	{
	}
	else
		RunExitScript();
}

bool CMWnd_TextScroller::IsLineVisible(int _i)
{
	const fp64 lh = m_LineHeight, o = m_ScrollOffset;
	// Both tests are strict, so a line merely touching the top or bottom edge is skipped.
	return fp64(GetHeight()) > _i * lh + o && (_i + 1) * lh + o > 0.0;
}

void CMWnd_TextScroller::PaintLine(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&, int _i)
{
	CRC_Font* pFont = GetFont(MWnd_FontName());
	if (!pFont)
		return;
	const CScrollLine& Line = m_lLines[_i];
	const fp32 y = fp32(fp64(_i) * m_LineHeight + m_ScrollOffset);
	// 0x17 adds cutout, shadow, highlight and vertical centring to each line, leaving horizontal
	// alignment to its own words. The line's text is passed without GetDrawText, so m_TextSize has
	// no effect here.
	MWnd_DrawText(_pUtil, _Clip, pFont, Line.m_Text, m_HorizontalOffset, y, Line.m_Style | 0x17,
		GetPulsingColor(m_TextAlpha, m_TextPulse, m_TextPulseSeed, false, m_TextColor), m_TextHighlightColor,
		m_TextShadowColor, GetWidth(), m_LineHeight);
}

void CMWnd_TextScroller::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	UpdateScroll(MRTC_GetTime() - m_ScrollStart);
	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs1(pRC);
	pRC->Attrib_RasterMode(1);
	// The image goes first so that the lines lie on top of it.
	CMBitmap::Paint(_pUtil, _Clip, GetPosition(), this, 0, 0);
	for (int i = 0; i < m_lLines.Len(); i++)
		if (IsLineVisible(i))
			PaintLine(_pUtil, _Clip, _Area, i);
	Attribs1.Pop();
}

mint CMWnd_TextScroller::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == WMSG_KEY && _pMsg->m_Param1 == 228)
		RunExitScript();
	// The key that runs the exit script is still passed on to CMWnd.
	return CMWnd::OnMessage(_pMsg, _pData);
}
