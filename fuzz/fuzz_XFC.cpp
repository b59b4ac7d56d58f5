// Reads arbitrary bytes as an XFC font file (a data file holding the glyph texture's
// image list and the character records), then measures and lays out a text with
// whatever was read. Any fault must be a CCException.
#include "Raster/MRC_Font.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"

#include "FuzzTextureContext.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 20))
		return 0;
	Fuzz_EnsureTextureContext();
	const char* pName = "RAM:fuzz_font.xfc";
	{
		CCFile File;
		File.Open(pName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_Size)
			File.Write(_pData, mint(_Size));
		File.Close();
	}
	try
	{
		spCRC_Font spFont = new CRC_Font;
		spFont->ReadFromXFC(CStr(pName));
		if (spFont->m_lChars.Len())
		{
			const char* pText = "Fuzz \xA7" "Z24text\xA7" "C0f0 more";
			spFont->GetWidth(10.0f, pText);
			spFont->GetFit(10.0f, pText, 40, true);
			std::vector<CVec3Dfp32> lV(128);
			std::vector<CVec2Dfp32> lTV(128);
			std::vector<CPixel32> lCol(128);
			std::vector<uint16> lI(192);
			spFont->BuildGeometry(128, lV.data(), lTV.data(), lCol.data(), lI.data(), 0xffffffff, CVec3Dfp32(0, 0, 0),
				CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), pText, CVec2Dfp32(10, 10), CVec2Dfp32(0, 0),
				CVec2Dfp32(100, 100));
		}
	}
	catch (CCException&)
	{
	}
	CDiskUtil::DelFile(pName);
	return 0;
}
