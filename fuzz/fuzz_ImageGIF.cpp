// Reads arbitrary bytes as a GIF file: its description, its palette, the whole
// picture and a rectangle of it. Any fault must be a CCException.
#include "Raster/MImage.h"
#include "MFile.h"
#include "MRTC_Exception.h"

#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	// LZW codes may expand a few thousand-fold; keep the inputs small enough for that.
	if (_Size > (1 << 16))
		return 0;
	try
	{
		CCFile File;
		File.Open("RAM:fuzz_image.gif", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		if (_Size)
			File.Write(_pData, mint(_Size));
		File.Close();
	}
	catch (CCException&)
	{
		return 0;
	}
	CImageIO_GIF IO;
	IO.MRTC_AddRef(); // on the stack: never deleted through its count
	try
	{
		IO.ReadInfo("RAM:fuzz_image.gif");
	}
	catch (CCException&)
	{
	}
	try
	{
		CImagePalette Pal;
		IO.ReadPalette("RAM:fuzz_image.gif", &Pal);
	}
	catch (CCException&)
	{
	}
	for (const CRct& Rect : {CRct(), CRct(1, 2, 5, 9)})
	{
		try
		{
			spCImage spImage = new CImage;
			IO.Read(Rect, "RAM:fuzz_image.gif", spImage, IMAGE_MEM_SYSTEM);
		}
		catch (CCException&)
		{
		}
	}
	return 0;
}
