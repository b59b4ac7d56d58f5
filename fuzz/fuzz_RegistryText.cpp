// Registry text from arbitrary bytes: 8-bit text, or 16-bit text after an FF FE mark,
// as the file reader takes it. Whatever was read (also before an error) is written
// back as registry text; 8-bit text without zero bytes that parsed must read back as
// the same tree.
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 20)
		return 0;
	spCRegistry spRoot(new CRegistry_Dynamic);
	bool bWide = _Size >= 2 && _pData[0] == 0xFF && _pData[1] == 0xFE;
	bool bParsed = true;
	// 8-bit text without zero bytes round-trips exactly through the writer.
	bool bCheck = !bWide && (_Size == 0 || !memchr(_pData, 0, _Size));
	try
	{
		if (bWide)
		{
			std::vector<wchar> lText((_Size - 2) / 2 + 1, 0);
			for (size_t i = 0; i + 1 < lText.size(); i++)
				lText[i] = wchar(MRTC_LoadLE16(_pData + 2 + i * 2));
			spRoot->XRG_Parse(lText.data(), lText.data(), int(lText.size() - 1), CStr());
		}
		else
		{
			std::vector<char> lText(_pData, _pData + _Size);
			lText.push_back(0);
			spRoot->XRG_Parse(lText.data(), lText.data(), int(_Size), CStr());
		}
	}
	catch (CCException&)
	{
		bParsed = false;
	}

	TList_Vector<uint8> lOut;
	bool bWritten = true;
	try
	{
		CCFile File;
		File.Open(lOut, FILEMODE_WRITE | FILEMODE_BINARY);
		// The top-level keys one after another, so the text read back has the same depth.
		for (int i = 0; i < spRoot->GetNumChildren(); i++)
			spRoot->GetChild(i)->XRG_Write_r(&File, 0);
		File.Close();
	}
	catch (CCException&)
	{
		bWritten = false; // a quoted string too long to be read back is refused
	}
	if (!bWritten)
		return 0;

	spCRegistry spBack(new CRegistry_Dynamic);
	try
	{
		spBack->XRG_Parse((const char*)lOut.GetBasePtr(), (const char*)lOut.GetBasePtr(), lOut.Len(), CStr());
	}
	catch (CCException&)
	{
		if (bParsed && bCheck)
			abort();
		return 0;
	}
	if (bParsed && bCheck)
	{
		spBack->SetThisKey(spRoot->GetThisName().Str(), spRoot->GetThisValue());
		if (*spBack != *spRoot)
			abort();
	}
	spRoot->GetNumNodes_r();
	spRoot->Sort();
	return 0;
}
