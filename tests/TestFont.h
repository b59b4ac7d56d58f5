// A font for tests and benchmarks that draw text: every printable ASCII character,
// each _Advance pixels wide and 10 high, original size 10.
#ifndef TESTFONT_H
#define TESTFONT_H

#include "Raster/MRC_Font.h"

namespace NTestSupport
{
inline spCRC_Font MakeTestFont(int _Advance = 10)
{
	spCRC_Font spFont = new CRC_Font;
	spFont->m_lChars.SetLen(95);
	for (int i = 0; i < 95; i++)
	{
		CRC_FontChar& c = spFont->m_lChars[i];
		c.m_Char = uint16(32 + i);
		c.m_Advance = int16(_Advance);
		c.m_iTexture = 0;
		c.m_Width = fp32(_Advance);
		c.m_Height = 10.0f;
	}
	spFont->m_OriginalSize = 10.0f;
	spFont->UpdateCharHash();
	return spFont;
}
} // namespace NTestSupport

#endif
