// CMWnd_Text and CMWnd_Divider, and the text helpers of the controls.
#include "MWnd_Text.h"

#include "MRC_Util2D.h"
#include "Misc/MLocalizer.h"
#include "Raster/MRenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns window keys and text messages into one styled line of text and draws it, and fills plain
// rectangles for dividers. Keys and messages only store text, size, colours and pulse values; the
// paint then asks GetDrawText for the text with its size code and draws it in the shared font. The
// free helpers parse colours, floats, style words and markup codes for the text classes.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_Text, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_Divider, CMWnd);

namespace
{
// Paired by index with the bit table below, whose length must match because the parse loop counts
// only the words. Two words share the word-wrap bit.
const char* const g_lTextStyleWords[] = {"TEXT_CUTOUT", "TEXT_SHADOW", "TEXT_HIGHLIGHT", "TEXT_CENTER",
	"TEXT_CENTERY", "TEXT_WORDWRAP", "TEXT_WRAP", "TEXT_RIGHT"};
const int32 g_lTextStyleBits[] = {WTEXT_CUTOUT, WTEXT_SHADOW, WTEXT_HIGHLIGHT, WTEXT_CENTER, WTEXT_CENTERY,
	WTEXT_WORDWRAP, WTEXT_WORDWRAP, WTEXT_RIGHT};

// A colour key: the number, or the named colour when the number is 0.
uint32 KeyColor(const CStr& _Value)
{
	// A written 0 also counts as "no number" and is looked up as a name.
	const uint32 c = uint32(_Value.Val_int());
	return c ? c : ColorFromName(_Value);
}

bool HasSizeCode(const CStr& _Text)
{
	return _Text.Find("\xA7Z") >= 0 || _Text.Find("\xA7z") >= 0;
}
} // namespace

// A float from a key, kept inside the range where later arithmetic and conversions to
// integers stay defined.
fp32 MWnd_KeyFloat(const CStr& _Value)
{
	// NaN has to go first, since a clamp lets it through. Clamping happens in 64 bits before
	// narrowing, so 1e50 becomes 1e9 instead of overflowing the 32-bit float.
	const fp64 v = _Value.Val_fp8();
	if (std::isnan(v))
		return 0.0f;
	return fp32(std::clamp(v, -1.0e9, 1.0e9));
}

const CStr& MWnd_FontName()
{
	static const CStr s_Name("Quendal");
	return s_Name;
}

// The length counts the marker, the letter and its arguments: "\xA7Z20Go" at 0 gives 4. A marker
// followed by an unknown letter counts as 1, and a marker that ends the text as 0.
int MWnd_GetSizeCodeLen(const CStr& _Text, int _Pos)
{
	const int Len = _Text.Len();
	if (Len == 0 || Len < _Pos + 2 || _Pos < 0 || uint8(_Text.GetChar(_Pos)) != 0xA7)
		return 0;
	switch (_Text.GetChar(_Pos + 1))
	{
	case 'A':
	case 'D':
	case 'a':
	case 'd': return 3;
	case 'C':
	case 'X':
	case 'Y':
	case 'c':
	case 'x':
	case 'y': return 5;
	case 'Z':
	case 'z': return 4;
	default: return 1;
	}
}

// "TEXT_CENTER, TEXT_WRAP" gives 0x8 | 0x20 = 0x28; the trim allows blanks after commas.
int MWnd_TextStyleFromWords(CStr _Words)
{
	int Style = 0;
	while (_Words.Len() > 0)
	{
		CStr Word = _Words.GetStrSep(",");
		Word.Trim();
		for (int i = 0; i < int(sizeof(g_lTextStyleWords) / sizeof(g_lTextStyleWords[0])); i++)
			if (Word == g_lTextStyleWords[i])
				Style |= g_lTextStyleBits[i];
	}
	return Style;
}

CStr MWnd_LocalizeImageName(const CStr& _Name, bool _bTrim)
{
	wchar lBuffer[1024];
	// The buffer starts out terminated and its last element is forced to 0 afterwards, so the
	// conversion below stays inside it whatever the localiser writes.
	lBuffer[0] = 0;
	Localize_Str(_Name.Str(), lBuffer, 1023);
	lBuffer[1023] = 0;
	CStr Name = CStr(lBuffer).Ansi();
	if (_bTrim)
		Name.Trim();
	return Name;
}

// -------------------------------------------------------------------------------------
// CMWnd_Text
// -------------------------------------------------------------------------------------
CMWnd_Text::CMWnd_Text()
	: m_TextStyle(WTEXT_CENTER | WTEXT_CENTERY), m_TextColor(ColorFromName("WHITE")), m_TextShadowColor(0xFF000000),
	  m_TextHighlightColor(0xFFFFFFFF), m_TextSize(20), m_TextPulse(0.0f), m_TextPulseSeed(0), m_TextAlpha(1.0f)
{
}

CStr CMWnd_Text::GetText()
{
	return m_Text;
}

void CMWnd_Text::SetText(CStr _Text)
{
	m_Text = _Text;
}

void CMWnd_Text::OnCommand(CStr _Command)
{
	SetText(_Command);
}

void CMWnd_Text::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "TEXT")
	{
		m_Text = _Value;
		// A leading size code moves into m_TextSize and is cut from the text: "\xA7Z18Go" leaves
		// size 18 and "Go". GetDrawText puts the code back when drawing. Characters other than
		// digits are skipped.
		if (MWnd_GetSizeCodeLen(m_Text, 0) == 4)
		{
			int Size = 0;
			for (int i = 2; i < 4; i++)
			{
				const int c = m_Text.GetChar(i);
				if (c >= '0' && c <= '9')
					Size = Size * 10 + (c - '0');
			}
			m_TextSize = Size;
			m_Text = m_Text.DelLeft(4);
		}
	}
	else if (_Key == "TEXT_COLOR")
		m_TextColor = KeyColor(_Value);
	else if (_Key == "TEXT_SHADOW")
		m_TextShadowColor = KeyColor(_Value);
	else if (_Key == "TEXT_HIGHLIGHT")
		m_TextHighlightColor = KeyColor(_Value);
	else if (_Key == "TEXT_STYLE")
		m_TextStyle = MWnd_TextStyleFromWords(_Value);
	else if (_Key == "TEXT_SIZE")
	{
		m_TextSize = _Value.Val_int();
		// A size code still inside the text wins over this key: size 0 keeps GetDrawText from
		// adding its own. Only text set before this key is checked, so key order matters.
		if (HasSizeCode(m_Text))
			m_TextSize = 0;
	}
	else if (_Key == "TEXT_PULSE")
		m_TextPulse = MWnd_KeyFloat(_Value);
	else if (_Key == "TEXT_PULSESEED")
		m_TextPulseSeed = _Value.Val_int();
	else if (_Key == "TEXT_ALPHA")
		m_TextAlpha = MWnd_KeyFloat(_Value);
	else
		CMWnd::EvaluateKey(_pParam, _Key, _Value);
}

const CStr& CMWnd_Text::GetDrawText(int _ExtraSize)
{
	// Size 0 means no code at all, so the extra size is ignored then; otherwise 20 with an extra 4
	// draws with "\xA7Z24". The result refers to a member that the next call with another size
	// rewrites.
	const int32 Size = (m_TextSize != 0) ? MWnd_Sat(int64(m_TextSize) + _ExtraSize) : 0;
	if (m_DrawSize != Size || m_DrawSource.Str() != m_Text.Str() || m_DrawSource.Len() != m_Text.Len())
	{
		m_DrawSource = m_Text;
		m_DrawSize = Size;
		m_DrawText = (Size != 0) ? CStr("\xA7Z%d", Size) + m_Text : m_Text;
	}
	return m_DrawText;
}

void CMWnd_Text::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	CRC_Font* pFont = GetFont(MWnd_FontName());
	if (!pFont)
		return;
	const CStr& Text = GetDrawText();
	const CPixel32 Color = GetPulsingColor(m_TextAlpha, m_TextPulse, m_TextPulseSeed, false, m_TextColor);
	MWnd_DrawText(_pUtil, _Clip, pFont, Text, 0, 0, m_TextStyle, Color, m_TextHighlightColor, m_TextShadowColor,
		GetWidth(), GetHeight());
}

mint CMWnd_Text::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// Copies into the caller's buffer, then still returns what CMWnd answers, so the result is not
	// the copied length.
	if (_pMsg->m_Msg == WMSG_GETTEXT)
	{
		const mint Bytes = _pMsg->m_Param2;
		if (_pData && Bytes > 0)
		{
			if (_pMsg->m_Param1)
			{
				// The size arrives in bytes, so it is turned into characters and one is kept for
				// the terminator: 10 bytes hold 4 characters of 16 bits and the 0. A buffer too
				// small for even one character is left untouched.
				const mint Cap = Bytes / mint(sizeof(wchar));
				if (Cap > 0)
				{
					const CStr Wide = m_Text.Unicode();
					const int n = int(std::min<mint>(Wide.Len(), Cap - 1));
					wchar* pOut = static_cast<wchar*>(_pData);
					if (n > 0)
						memcpy(pOut, Wide.StrW(), size_t(n) * sizeof(wchar));
					pOut[n] = 0;
				}
			}
			else
			{
				const CStr Narrow = m_Text.Ansi();
				const int n = int(std::min<mint>(Narrow.Len(), Bytes - 1));
				char* pOut = static_cast<char*>(_pData);
				if (n > 0)
					memcpy(pOut, Narrow.Str(), size_t(n));
				pOut[n] = 0;
			}
		}
		return CMWnd::OnMessage(_pMsg, _pData);
	}
	if (_pMsg->m_Msg == WMSG_SETTEXT)
	{
		// A null pointer clears the text. All three cases go through the virtual SetText, so a
		// derived control's override sees them, unlike the "TEXT" key, which writes m_Text
		// directly.
		if (!_pMsg->m_Param1)
			SetText(CStr());
		else if (_pMsg->m_Param2)
			SetText(CStr(reinterpret_cast<const wchar*>(_pMsg->m_Param1)));
		else
			SetText(CStr(reinterpret_cast<const char*>(_pMsg->m_Param1)));
		return 1;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_Divider
// -------------------------------------------------------------------------------------
void CMWnd_Divider::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs1(pRC);
	pRC->Attrib_RasterMode(0);
	// Negative sizes are raised to 0 so the rectangle cannot turn inside out.
	_pUtil->Rect(_Clip, CRct(0, 0, std::max(0, GetWidth()), std::max(0, GetHeight())), m_Col_Background);
	Attribs1.Pop();
}
