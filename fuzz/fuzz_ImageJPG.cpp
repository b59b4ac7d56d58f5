// Reads arbitrary bytes as a JPEG file, as a JPEG stream into an existing image with
// the keep flag, and as the container of a JPEG-compressed image. Any fault must be a
// CCException; libjpeg's own errors arrive as one.
#include "Raster/MImage.h"
#include "MFile.h"
#include "MRTC_Exception.h"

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
	return 0;
}
