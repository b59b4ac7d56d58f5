// CConsoleRender: the console drawn into an image with its debug text.
#include "Raster/MConsoleRender.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole.h"
#include "Raster/MImage.h"

#include <algorithm>

namespace
{
// The given clip rectangle nested in the image's bounds, then the target rectangle
// (moved by the clip offset) nested in that: the result's origin is the target's
// top-left corner in the image and its area the part of the target that may be drawn.
CClipRect CombineClip(const CClipRect& _Clip, CImage* _pImg, const CRct& _Rect)
{
	CClipRect Image(0, 0, _pImg->GetWidth(), _pImg->GetHeight());
	CClipRect Given = _Clip;
	Given.m_Clip.Clip(Image.m_Clip);
	CClipRect Target(_Rect, _Rect.GetP0());
	Target += Given;
	return Target;
}
} // namespace

void CConsoleRender::Render(CConsole* _pCon, const CClipRect& _Clip, CImage* _pImg, const CPnt& _Pos)
{
	if (!_pCon || !_pImg)
		return;
	CClipRect Clip = CombineClip(_Clip, _pImg, CRct(_Pos.x, _Pos.y, _pImg->GetWidth(), _pImg->GetHeight()));
	(void)Clip;
}

void CConsoleRender::RenderRect(CConsole* _pCon, const CClipRect& _Clip, CImage* _pImg, const CRct& _Rect)
{
	MSCOPE(CConsoleRender::RenderRect, CONSOLE);
	if (!_pCon || !_pImg)
		return;
	const CClipRect Clip = CombineClip(_Clip, _pImg, _Rect);
	const int h = _pImg->DebugTextHeight();
	const int RectH = _Rect.GetHeight();
	// Positions are in the target's coordinates: its left edge is x = 0.
	const int x = 0;

	const CStrEdit& Edit = _pCon->GetCommandLineEdit();
	const CStr Line = CStr("> ") + Edit.GetStr();
	const char* pLine = Line.Str();
	_pImg->DebugText(Clip, CPnt(x, RectH - h), pLine, 0xFFFFFF);

	// The cursor after the prompt and the characters before the cursor.
	const int nBefore = std::min(Edit.GetCursorPos() + 2, Line.Len());
	const CStr Before = Line.Left(nBefore);
	_pImg->DebugText(Clip, CPnt(x + _pImg->DebugTextLen(Before.Str()), RectH - h), "_", 0xFFFFFF);

	int y = RectH - 2 * h;
	for (CConsoleString* pStr = _pCon->GetOutputHead(); pStr && y > -h; pStr = pStr->m_pPrev, y -= h)
		_pImg->DebugText(Clip, CPnt(x, y), pStr->m_Str.Str(), 0xFFFFFF);
}
