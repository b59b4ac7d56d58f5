// CRC_Util2D: text lines, localized text, word wrap, text boxes (aligned and
// progressive) and shadowed text. Text buffers are fixed arrays on the stack.
#include "MRC_Util2D.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MLocalizer.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_Font.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"

#include <algorithm>

namespace
{
constexpr int kLineBuffer = 512;   // characters of one line buffer, terminator included
constexpr int kCarryBuffer = 1024; // markup codes carried into the next wrapped line
constexpr int kWrapLimit = 1024;   // characters a wrap may have left

int StrLen(const wchar* _p)
{
	int n = 0;
	while (_p[n])
		n++;
	return n;
}

// The given text split at each "|" into lines of its characters (widened to 16 bits),
// at most _MaxLines; false when a piece is longer than the line buffer holds, with
// the pieces taken so far in _nLines.
bool SplitLines(const CStr& _Text, wchar (*_pLines)[kLineBuffer], int _MaxLines, int& _nLines)
{
	_nLines = 0;
	const int Len = _Text.Len();
	const bool bWide = _Text.IsUnicode();
	const char* p8 = bWide ? nullptr : _Text.Str();
	const wchar* p16 = bWide ? _Text.StrW() : nullptr;
	int i = 0;
	while (_nLines < _MaxLines)
	{
		int n = 0;
		while (i < Len)
		{
			const wchar c = bWide ? p16[i] : wchar(uint8(p8[i]));
			i++;
			if (c == '|')
				break;
			if (n >= kLineBuffer - 1)
				return false;
			_pLines[_nLines][n++] = c;
		}
		_pLines[_nLines][n] = 0;
		_nLines++;
		if (i >= Len)
			break;
	}
	return true;
}

// Whether the first _n characters of _pText are format codes and nothing else.
bool OnlyCodes(const wchar* _pText, int _n)
{
	for (int i = 0; i < _n;)
	{
		const int nCode = GetFormatCodeLength(_pText + i, _n - i);
		if (!nCode)
			return false;
		i += nCode;
	}
	return true;
}

bool HasBar(const CStr& _Text)
{
	const int Len = _Text.Len();
	if (_Text.IsUnicode())
		return std::find(_Text.StrW(), _Text.StrW() + Len, wchar('|')) != _Text.StrW() + Len;
	return std::find(_Text.Str(), _Text.Str() + Len, '|') != _Text.Str() + Len;
}
} // namespace

// -------------------------------------------------------------------------------------
// Font measurements at the font's own size (a font's sizes come from its file: the
// conversions are range-checked, M_TruncToInt)
// -------------------------------------------------------------------------------------
int CRC_Util2D::GetWidth(CRC_Font* _pFont, const wchar* _pText)
{
	return M_TruncToInt(_pFont->GetWidth(_pFont->GetOriginalSize(), _pText));
}
int CRC_Util2D::GetWidth(CRC_Font* _pFont, const char* _pText)
{
	return M_TruncToInt(_pFont->GetWidth(_pFont->GetOriginalSize(), _pText));
}
int CRC_Util2D::GetWidth(CRC_Font* _pFont, const CStr& _Text)
{
	return M_TruncToInt(_pFont->GetWidth(_pFont->GetOriginalSize(), _Text));
}
int CRC_Util2D::GetHeight(CRC_Font* _pFont, const wchar* _pText)
{
	if (!_pText || !_pText[0])
		return M_TruncToInt(_pFont->GetOriginalSize());
	return M_TruncToInt(_pFont->GetHeight(_pFont->GetOriginalSize(), _pText));
}
int CRC_Util2D::GetHeight(CRC_Font* _pFont, const char* _pText)
{
	if (!_pText || !_pText[0])
		return M_TruncToInt(_pFont->GetOriginalSize());
	return M_TruncToInt(_pFont->GetHeight(_pFont->GetOriginalSize(), _pText));
}
int CRC_Util2D::GetHeight(CRC_Font* _pFont, const CStr& _Text)
{
	if (!_Text.Len())
		return M_TruncToInt(_pFont->GetOriginalSize());
	return M_TruncToInt(_pFont->GetHeight(_pFont->GetOriginalSize(), _Text));
}
int CRC_Util2D::GetFit(CRC_Font* _pFont, const wchar* _pText, int _Width, bool _bWordBreak)
{
	return _pFont->GetFit(_pFont->GetOriginalSize(), _pText, _Width, _bWordBreak);
}
int CRC_Util2D::GetFit(CRC_Font* _pFont, const char* _pText, int _Width, bool _bWordBreak)
{
	return _pFont->GetFit(_pFont->GetOriginalSize(), _pText, _Width, _bWordBreak);
}
int CRC_Util2D::GetFit(CRC_Font* _pFont, const CStr& _Text, int _Width, bool _bWordBreak)
{
	return _pFont->GetFit(_pFont->GetOriginalSize(), _Text, _Width, _bWordBreak);
}

// -------------------------------------------------------------------------------------
// Text lines
// -------------------------------------------------------------------------------------
template <class TText>
void CRC_Util2D::TextImp(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, TText _Text, CPixel32 _Color, fp32 _Size)
{
	CRenderContext* pRC = GetRC();
	if (!_pFont || !m_bPixelPlane)
		return;
	const int x = _x + _Clip.m_Ofs.x;
	const int y = _y + _Clip.m_Ofs.y;
	_Color = Fade(_Color);
	CVec3Dfp32 Pos(fp32(x), fp32(y), 0.0f);
	Pos *= m_Transform;
	const CVec3Dfp32 Horiz(m_Transform.k[0][0], m_Transform.k[0][1], m_Transform.k[0][2]);
	const CVec3Dfp32 Vert(m_Transform.k[1][0], m_Transform.k[1][1], m_Transform.k[1][2]);
	const fp32 s = (_Size >= 0.0f) ? _Size : _pFont->GetOriginalSize();
	const CVec2Dfp32 Size(s, s);
	const CRct& a = _Clip.m_Clip;
	const CVec2Dfp32 ClipMin(fp32(a.x0 - x), fp32(a.y0 - y));
	const CVec2Dfp32 ClipMax(fp32(a.x1 - x), fp32(a.y1 - y));
	if (!m_pVBM)
	{
		_pFont->Render(pRC, Pos, Horiz, Vert, _Text, Size, _Color, ClipMin, ClipMax);
		return;
	}
	CXR_VertexBuffer* pVB = m_pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0);
	if (!pVB)
		return;
	pVB->m_Priority = NextPriority();
	pRC->Attrib_Get(*pVB->m_pAttrib);
	if (_pFont->RenderToVB(m_pVBM, pVB, Pos, Horiz, Vert, _Text, Size, _Color, ClipMin, ClipMax))
		AddVB(pVB);
}

void CRC_Util2D::Text(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const CStr& _Text, CPixel32 _Color, fp32 _Size)
{
	TextImp<const CStr&>(_Clip, _pFont, _x, _y, _Text, _Color, _Size);
}

void CRC_Util2D::Text(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const wchar* _pText, CPixel32 _Color, fp32 _Size)
{
	TextImp<const wchar*>(_Clip, _pFont, _x, _y, _pText, _Color, _Size);
}

void CRC_Util2D::Text(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const char* _pText, CPixel32 _Color, fp32 _Size)
{
	TextImp<const char*>(_Clip, _pFont, _x, _y, _pText, _Color, _Size);
}

// The localization buffers hold 1024 characters: Localize_Str keeps its own room for
// the terminator, so the limit is the buffer's length.
void CRC_Util2D::Text_Localized(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const CStr& _Text, CPixel32 _Color, fp32 _Size)
{
	wchar Buf[1024];
	Localize_Str(_Text, Buf, 1024);
	Text(_Clip, _pFont, _x, _y, (const wchar*)Buf, _Color, _Size);
}

void CRC_Util2D::Text_Localized(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const wchar* _pText, CPixel32 _Color, fp32 _Size)
{
	wchar Buf[1024];
	Localize_Str(_pText, Buf, 1024);
	Text(_Clip, _pFont, _x, _y, (const wchar*)Buf, _Color, _Size);
}

void CRC_Util2D::Text_Localized(const CClipRect& _Clip, CRC_Font* _pFont, int _x, int _y, const char* _pText, CPixel32 _Color, fp32 _Size)
{
	wchar Buf[1024];
	Localize_Str(_pText, Buf, 1024);
	Text(_Clip, _pFont, _x, _y, (const wchar*)Buf, _Color, _Size);
}

// -------------------------------------------------------------------------------------
// Word wrap
// -------------------------------------------------------------------------------------
int CRC_Util2D::Text_WordWrap(CRC_Font* _pFont, int _Width, const wchar* _pText, int _Len, wchar** _ppLines, int _MaxLines)
{
	if (!_pFont || !_pText || _MaxLines <= 0)
		return 0;
	wchar Carry[kCarryBuffer];
	int nCarry = 0;
	// The working line (carried codes, then the rest of the text) is built here and
	// the finished line copied into the caller's line buffer, so the working copy
	// never overruns a 512-character line.
	wchar Work[kCarryBuffer + kWrapLimit + 1];
	int Pos = 0;
	int nLines = 0;
	for (;;)
	{
		if (_Len - Pos > kWrapLimit)
		{
			ConsoleWrite(CStr("CMWnd_Text_WordWrap, Tried to draw a string larger than 511 bytes"));
			return nLines;
		}
		int n = 0;
		for (int i = 0; i < nCarry; i++)
			Work[n++] = Carry[i];
		for (int i = Pos; i < _Len; i++)
			Work[n++] = _pText[i];
		Work[n] = 0;

		// A fit of format codes alone, with text left over, has no character that fits:
		// taking it as a line would repeat the same codes up to the line limit.
		auto Fits = [&](int _nFit) { return _nFit > 0 && !(_nFit < n && OnlyCodes(Work, std::min(_nFit, n))); };
		int nFit = GetFit(_pFont, Work, _Width, true);
		if (!Fits(nFit))
			nFit = GetFit(_pFont, Work, _Width, false);
		if (!Fits(nFit))
			return nLines;
		nFit = std::min(nFit, n);
		int nLine = nFit;
		int nUsed = nFit;
		for (int i = 0; i < nFit; i++)
			if (Work[i] == '|')
			{
				nLine = i;
				nUsed = i + 1;
				break;
			}
		wchar* pLine = _ppLines[nLines];
		const int nCopy = std::min(nLine, kLineBuffer - 1);
		std::copy(Work, Work + nCopy, pLine);
		pLine[nCopy] = 0;

		Pos += std::max(0, nUsed - nCarry);
		if (Pos < _Len)
		{
			// Every following line starts with the codes met so far.
			const wchar Save = Work[nLine];
			Work[nLine] = 0;
			nCarry = CopyFormatCodes(Work, Carry, kCarryBuffer);
			Work[nLine] = Save;
		}
		nLines++;
		if (nLines >= _MaxLines)
			return _MaxLines;
		if (Pos >= _Len)
			return nLines;
	}
}

// The lines of a box: word-wrapped, the localized text alone, or the given text split
// at its "|" characters. False (nothing to draw) when a split piece is too long.
bool CRC_Util2D::BoxLines(CRC_Font* _pFont, const CStr& _Text, wchar* _pBuf, int _Len, int _Flags, int _Width,
	wchar (*_pLines)[512], wchar** _ppLines, int _MaxLines, int& _nLines)
{
	_nLines = 0;
	if (!(_Flags & WSTYLE_TEXT_WORDWRAP) && !HasBar(_Text))
	{
		// One line, the localized text itself.
		_ppLines[0] = _pBuf;
		_nLines = 1;
		return true;
	}
	for (int i = 0; i < _MaxLines; i++)
		_ppLines[i] = _pLines[i];
	if (_Flags & WSTYLE_TEXT_WORDWRAP)
		_nLines = Text_WordWrap(_pFont, _Width, _pBuf, _Len, _ppLines, _MaxLines);
	else
		return SplitLines(_Text, _pLines, _MaxLines, _nLines);
	return true;
}

// Where the first line of a box starts: centred vertically on the height of the whole
// text, or at the top.
fp32 CRC_Util2D::BoxTop(CRC_Font* _pFont, const wchar* _pText, int _nLines, int _Flags, int _Height)
{
	if (!(_Flags & WSTYLE_TEXT_CENTERY))
		return 0.0f;
	return fp32(_Height - GetHeight(_pFont, _pText) * _nLines) / 2.0f;
}

// -------------------------------------------------------------------------------------
// Text boxes
// -------------------------------------------------------------------------------------
int CRC_Util2D::Text_Box(const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int _x, int _y, int _Flags,
	CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height)
{
	return Text_Box(_Clip, _pFont, _Text, fp32(_x), fp32(_y), _Flags, _Col1, _Col2, _Col3, _Width, _Height);
}

int CRC_Util2D::Text_Box(const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, fp32 _x, fp32 _y, int _Flags,
	CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height)
{
	if (!_pFont)
		return 0;
	constexpr int kMaxLines = 31;
	wchar Buf[2048];
	Localize_Str(_Text, Buf, 2047);
	const int Len = StrLen(Buf);
	wchar Lines[kMaxLines][kLineBuffer];
	wchar* pLines[kMaxLines];
	int nLines = 0;
	if (!BoxLines(_pFont, _Text, Buf, Len, _Flags, _Width, Lines, pLines, kMaxLines, nLines))
		return nLines;
	// The height of the whole text, when centring asks for it, is the height of the
	// line that is the whole text.
	int BufHeight = -1;
	fp32 yOfs = 0.0f;
	if (_Flags & WSTYLE_TEXT_CENTERY)
	{
		BufHeight = GetHeight(_pFont, Buf);
		yOfs = fp32(_Height - BufHeight * nLines) / 2.0f;
	}
	int Flags = _Flags;
	for (int i = 0; i < nLines; i++)
	{
		const wchar* pLine = pLines[i];
		// The width only aligns (a font without characters still raises from it).
		const bool bAlign = (Flags & (WSTYLE_TEXT_CENTER | WSTYLE_TEXT_RIGHTALIGN)) != 0;
		const int w = (bAlign || !_pFont->m_lChars.Len()) ? GetWidth(_pFont, pLine) : 0;
		fp32 xOfs = 0.0f;
		if (Flags & WSTYLE_TEXT_CENTER)
		{
			xOfs = fp32(_Width - w) / 2.0f;
			Flags &= ~WSTYLE_TEXT_CENTER;
		}
		else if (Flags & WSTYLE_TEXT_RIGHTALIGN)
		{
			xOfs = fp32(_Width - w);
			Flags &= ~WSTYLE_TEXT_RIGHTALIGN;
		}
		Text_Shadowed(_Clip, _pFont, pLine, int(_x + xOfs), int(_y + yOfs), Flags, _Col1, _Col2, _Col3);
		// The next line starts below this one (no line follows the last).
		if (i + 1 < nLines)
			yOfs += fp32((pLine == Buf && BufHeight >= 0) ? BufHeight : GetHeight(_pFont, pLine));
	}
	return nLines;
}

int CRC_Util2D::Text_BoxProgress(const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int* _px, int* _py, int _Flags,
	CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height, fp32 _Progress)
{
	if (!_pFont || !_px || !_py)
		return 0;
	constexpr int kMaxLines = 15;
	wchar Buf[1024];
	Localize_Str(_Text, Buf, 1023);
	const int Len = StrLen(Buf);
	// Clamped into 0 to 1; a progress that is not a number shows nothing.
	_Progress = (_Progress >= 0.0f) ? std::min(_Progress, 1.0f) : 0.0f;
	int Limit = int(fp32(Len) * _Progress);

	wchar Lines[kMaxLines][kLineBuffer];
	wchar* pLines[kMaxLines];
	int nLines = 0;
	if (!BoxLines(_pFont, _Text, Buf, Len, _Flags, _Width, Lines, pLines, kMaxLines, nLines))
		return nLines;
	fp32 yOfs = BoxTop(_pFont, Buf, nLines, _Flags, _Height);
	const fp32 x = fp32(*_px);
	const fp32 y = fp32(*_py);
	int nDrawn = 0;
	int LastWidth = -1;
	wchar Cut[kLineBuffer];
	for (int i = 0; i < nLines; i++)
	{
		const wchar* pLine = pLines[i];
		const int nLine = StrLen(pLine);
		const bool bLast = nDrawn + nLine > Limit;
		if (bLast)
		{
			const int nCut = std::clamp(Limit - nDrawn, 0, std::min(nLine, kLineBuffer - 1));
			if (nCut == 0)
				break;
			std::copy(pLine, pLine + nCut, Cut);
			Cut[nCut] = 0;
			pLine = Cut;
		}
		const int w = GetWidth(_pFont, pLine);
		fp32 xOfs = 0.0f;
		if (_Flags & WSTYLE_TEXT_CENTER)
			xOfs = fp32(_Width - w) / 2.0f;
		else if (_Flags & WSTYLE_TEXT_RIGHTALIGN)
			xOfs = fp32(_Width - w);
		Text_Shadowed(_Clip, _pFont, pLine, int(x + xOfs), int(y + yOfs), _Flags, _Col1, _Col2, _Col3);
		yOfs += fp32(GetHeight(_pFont, pLine));
		LastWidth = w;
		if (bLast)
			break;
		nDrawn += nLine;
		Limit += 4;
	}
	*_py = int(y + yOfs);
	if (LastWidth >= 0)
		*_px = int(x) + LastWidth;
	return nLines;
}

// -------------------------------------------------------------------------------------
// Shadowed text
// -------------------------------------------------------------------------------------
void CRC_Util2D::Text_Shadowed(const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int _x, int _y, int _Flags,
	CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height)
{
	if (!_pFont)
		return;
	wchar Buf[1024];
	Localize_Str(_Text, Buf, 1023);
	if (_Flags & WSTYLE_TEXT_CENTER)
		_x += int(fp32(_Width - GetWidth(_pFont, (const wchar*)Buf)) * 0.5f);
	if (_Flags & WSTYLE_TEXT_CENTERY)
		_y += int(fp32(_Height - GetHeight(_pFont, (const wchar*)Buf)) * 0.5f);
	Text_Shadowed(_Clip, _pFont, (const wchar*)Buf, _x, _y, _Flags, _Col1, _Col2, _Col3);
}

void CRC_Util2D::Text_Shadowed(const CClipRect& _Clip, CRC_Font* _pFont, const wchar* _pText, int _x, int _y, int _Flags,
	CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3)
{
	const bool bSwap = (_Flags & WSTYLE_TEXT_SWAPSHADOW) != 0;
	int mx = _x, my = _y;
	if (_Flags & (WSTYLE_TEXT_SHADOW | WSTYLE_TEXT_HIGHLIGHT))
	{
		mx = _x + 1;
		my = _y + 1;
	}
	if (_Flags & WSTYLE_TEXT_HIGHLIGHT)
	{
		const int d = bSwap ? 2 : 0;
		Text(_Clip, _pFont, _x + d, _y + d, _pText, _Col2, -1.0f);
	}
	if (_Flags & WSTYLE_TEXT_SHADOW)
	{
		const int d = bSwap ? 0 : 2;
		Text(_Clip, _pFont, _x + d, _y + d, _pText, _Col3, -1.0f);
	}
	Text(_Clip, _pFont, mx, my, _pText, _Col1, -1.0f);
}
