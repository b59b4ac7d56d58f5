// Reads arbitrary bytes as a JPEG file, as a JPEG stream into an existing image with
// the keep flag, and as the container of a JPEG-compressed image. Any fault must be a
// CCException; libjpeg's own errors arrive as one.
#include "Raster/MImage.h"
#include "MFile.h"
#include "MRTC_Exception.h"

#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	try
	{
		CCFile File;
		File.Open("RAM:fuzz_image.jpg", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_Size)
			File.Write(_pData, mint(_Size));
		File.Close();
	}
	catch (CCException&)
	{
		return 0;
	}
	CImageIO_JPG IO;
	IO.MRTC_AddRef(); // on the stack: never deleted through its count
	try
	{
		spCImage spImage = new CImage;
		IO.Read(CRct(), "RAM:fuzz_image.jpg", spImage, IMAGE_MEM_SYSTEM);
	}
	catch (CCException&)
	{
	}
	try
	{
		CCFile File;
		File.Open("RAM:fuzz_image.jpg", FILEMODE_READ | FILEMODE_BINARY);
		spCImage spImage = new CImage(16, 16, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM);
		CImageIO_JPG::ReadJPG(&File, spImage, true);
	}
	catch (CCException&)
	{
	}
	// The same bytes as the container of a compressed "RGBA-32" and "GRAY8" image.
	for (int Format : {IMAGE_FORMAT_RGBA32, IMAGE_FORMAT_GRAY8})
	{
		try
		{
			uint32 lHeader[6] = {0x200, uint32(IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_JPG), uint32(_Size), 16, 16,
				uint32(Format)};
			TList_Vector<uint8> lStored;
			CCFile Stored;
			Stored.Open(lStored, FILEMODE_WRITE | FILEMODE_BINARY);
			for (uint32 v : lHeader)
				Stored.WriteLE(v);
			if (_Size)
				Stored.Write(_pData, mint(_Size));
			Stored.Seek(0);
			spCImage spPacked = new CImage;
			spPacked->Read(&Stored, IMAGE_MEM_SYSTEM);
			spCImage spImage = new CImage;
			spPacked->Decompress(spImage);
		}
		catch (CCException&)
		{
		}
	}
	return 0;
}
