// Reads arbitrary bytes as an image in its stored form (the header of either version,
// then rows or a compressed block) from a memory file, then writes the result,
// duplicates it and decompresses it. Any fault must be a CCException; nothing may take
// more memory or time than the bytes given can pay for.
//
// Input: byte 0 bit 0 asks for a virtual read (the rows stay in the file); the rest is
// the stored image.
#include "Raster/MImage.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "Shared/Ulv/MSystem/Raster/ImageFileSupport.h"

#include <vector>

namespace
{
bool Read(std::vector<uint8>& _lBytes, CImage& _Image, int _MemModel)
{
	try
	{
		CCFile File;
		File.Open(_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
		_Image.Read(&File, _MemModel);
		return true;
	}
	catch (CCException&)
	{
		return false;
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size < 1 || _Size > (1 << 20))
		return 0;
	const int MemModel = IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN | ((_pData[0] & 1) ? IMAGE_MEM_VIRTUAL : 0);
	std::vector<uint8> lBytes(_pData + 1, _pData + _Size);

	spCImage spImage = new CImage;
	if (!Read(lBytes, *spImage, MemModel))
		return 0;

	// What was written reads back as the same stored form.
	try
	{
		std::vector<uint8> lWritten = NImageFileTest::WriteStored(*spImage);
		spCImage spBack = new CImage;
		if (!Read(lWritten, *spBack, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN))
			__builtin_trap();
		if (NImageFileTest::WriteStored(*spBack) != lWritten)
			__builtin_trap();
	}
	catch (CCException&)
	{
	}

	try
	{
		spCImage spCopy = spImage->Duplicate();
		if (spCopy->GetWidth() != spImage->GetWidth() || spCopy->GetHeight() != spImage->GetHeight() ||
			spCopy->GetFormat() != spImage->GetFormat())
			__builtin_trap();
	}
	catch (CCException&)
	{
	}

	try
	{
		spCImage spOut = new CImage;
		spImage->Decompress(spOut);
		if (spOut->GetWidth() != spImage->GetWidth() || spOut->GetHeight() != spImage->GetHeight())
			__builtin_trap();
	}
	catch (CCException&)
	{
	}
	return 0;
}
