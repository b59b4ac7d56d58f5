// Reads arbitrary text as a font script (byte 0 even) or as a system-font definition
// (byte 0 odd, rasterised with the synthetic glyph boxes). Any fault must be a
// CCException.
#include "Raster/MFontRasterizer.h"
#include "Raster/MRC_Font.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"

#include "FuzzTextureContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size < 1 || _Size > (1 << 16))
		return 0;
	Fuzz_EnsureTextureContext();
	static CFontRasterizer_Synthetic s_Rasterizer;
	CRC_Font::SetRasterizerOverride(&s_Rasterizer);
	const char* pName = "RAM:fuzz_font.txt";
	{
		CCFile File;
		File.Open(pName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_Size > 1)
			File.Write(_pData + 1, mint(_Size - 1));
		File.Close();
	}
	try
	{
		spCRC_Font spFont = new CRC_Font;
		if (_pData[0] & 1)
			spFont->ReadFromScriptWin32(CStr(pName));
		else
			spFont->ReadFromScript(CStr(pName));
		if (spFont->m_lChars.Len())
			spFont->GetWidth(10.0f, "Fuzz");
	}
	catch (CCException&)
	{
	}
	CRC_Font::SetRasterizerOverride(nullptr);
	CDiskUtil::DelFile(pName);
	return 0;
}
