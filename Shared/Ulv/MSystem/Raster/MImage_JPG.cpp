// JPEG files through libjpeg (the 6b interface, library version 62): decoding one
// stream from an engine file into an image and encoding an image as one baseline
// stream, with libjpeg's data source and destination on CCFile.
//
// libjpeg reports errors through its error manager, whose standard form prints and
// ends the process. This one leaves libjpeg by longjmp back into the small function
// that made the libjpeg call; that function holds nothing that needs destroying, and
// its caller then destroys the libjpeg object, unlocks the image and throws
// "JPEG error: " with libjpeg's message. No C++ exception ever passes through
// libjpeg's frames: the file callbacks catch what CCFile throws.
#include "Raster/MImage.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace
{
// One scanline: 4096 RGB pixels, or 12288 grey ones.
constexpr int JPG_LINEBYTES = 4096 * 3;
// Blocks the destination writes.
constexpr int JPG_IOBLOCK = 4096;
// Blocks the source reads. libjpeg-turbo decodes Huffman data on its fast path only
// while a few kilobytes (512 bytes per block of an MCU) remain in the buffer, so a
// 4096-byte block would keep most of a colour stream on the slow path; 64 KB leaves
// it there for under 5 % of the stream.
constexpr int JPG_READBLOCK = 65536;

// ---------------------------------------------------------------------------------
// Error manager
// ---------------------------------------------------------------------------------
struct CJPG_Error
{
	jpeg_error_mgr m_Pub; // first: libjpeg sees only this part
	jmp_buf m_Jump;
};

void JPG_ErrorExit(j_common_ptr _pInfo)
{
	CJPG_Error* pErr = (CJPG_Error*)_pInfo->err;
	longjmp(pErr->m_Jump, 1);
}

// Warnings (a stream that ends early, damaged data libjpeg can go on past) go to the
// system log.
void JPG_OutputMessage(j_common_ptr _pInfo)
{
	char Text[JMSG_LENGTH_MAX];
	(*_pInfo->err->format_message)(_pInfo, Text);
	try
	{
		LogToSystemLog(CStr("\xA7" "cf80WARNING: (CImageIO_JPG) libjpeg: %s", Text));
	}
	catch (...)
	{
	}
}

void JPG_InitError(CJPG_Error& _Err)
{
	jpeg_std_error(&_Err.m_Pub);
	_Err.m_Pub.error_exit = JPG_ErrorExit;
	_Err.m_Pub.output_message = JPG_OutputMessage;
}

CStr JPG_ErrorText(j_common_ptr _pInfo)
{
	char Text[JMSG_LENGTH_MAX];
	(*_pInfo->err->format_message)(_pInfo, Text);
	return CStr("JPEG error: ") + Text;
}

// ---------------------------------------------------------------------------------
// Data source on a CCFile
// ---------------------------------------------------------------------------------
struct CJPG_Source
{
	jpeg_source_mgr m_Pub; // first
	CCFile* m_pFile;
	boolean m_bStartOfFile;
	std::vector<JOCTET> m_lBuffer; // JPG_READBLOCK bytes, made by JPG_SetSource
};

void JPG_InitSource(j_decompress_ptr _pInfo)
{
	((CJPG_Source*)_pInfo->src)->m_bStartOfFile = TRUE;
}

// Reads at most one block, never past the file's length. A file exception counts as
// no data; no data ends the stream with an end-of-image marker and a warning (or, at
// the very start, the error of an empty input).
boolean JPG_FillInput(j_decompress_ptr _pInfo)
{
	CJPG_Source* pSrc = (CJPG_Source*)_pInfo->src;
	size_t nRead = 0;
	try
	{
		int64 Left = pSrc->m_pFile->RemainingBytes();
		nRead = size_t(Left < JPG_READBLOCK ? (Left > 0 ? Left : 0) : JPG_READBLOCK);
		if (nRead)
			pSrc->m_pFile->Read(pSrc->m_lBuffer.data(), mint(nRead));
	}
	catch (...)
	{
		nRead = 0;
	}
	if (!nRead)
	{
		if (pSrc->m_bStartOfFile)
			ERREXIT(_pInfo, JERR_INPUT_EMPTY);
		WARNMS(_pInfo, JWRN_JPEG_EOF);
		pSrc->m_lBuffer[0] = 0xFF;
		pSrc->m_lBuffer[1] = JPEG_EOI;
		nRead = 2;
	}
	pSrc->m_Pub.next_input_byte = pSrc->m_lBuffer.data();
	pSrc->m_Pub.bytes_in_buffer = nRead;
	pSrc->m_bStartOfFile = FALSE;
	return TRUE;
}

void JPG_SkipInput(j_decompress_ptr _pInfo, long _nBytes)
{
	jpeg_source_mgr* pSrc = _pInfo->src;
	if (_nBytes <= 0)
		return;
	while (_nBytes > long(pSrc->bytes_in_buffer))
	{
		_nBytes -= long(pSrc->bytes_in_buffer);
		JPG_FillInput(_pInfo);
	}
	pSrc->next_input_byte += size_t(_nBytes);
	pSrc->bytes_in_buffer -= size_t(_nBytes);
}

void JPG_TermSource(j_decompress_ptr)
{
}

void JPG_SetSource(jpeg_decompress_struct& _Info, CJPG_Source& _Src, CCFile* _pFile)
{
	_Src.m_pFile = _pFile;
	_Src.m_bStartOfFile = TRUE;
	_Src.m_lBuffer.resize(JPG_READBLOCK);
	_Src.m_Pub.init_source = JPG_InitSource;
	_Src.m_Pub.fill_input_buffer = JPG_FillInput;
	_Src.m_Pub.skip_input_data = JPG_SkipInput;
	_Src.m_Pub.resync_to_restart = jpeg_resync_to_restart;
	_Src.m_Pub.term_source = JPG_TermSource;
	_Src.m_Pub.bytes_in_buffer = 0;
	_Src.m_Pub.next_input_byte = nullptr;
	_Info.src = &_Src.m_Pub;
}

// ---------------------------------------------------------------------------------
// Data destination on a CCFile
// ---------------------------------------------------------------------------------
struct CJPG_Dest
{
	jpeg_destination_mgr m_Pub; // first
	CCFile* m_pFile;
	JOCTET m_lBuffer[JPG_IOBLOCK];
};

// False when the file refused the bytes.
bool JPG_WriteBlock(CJPG_Dest* _pDest, size_t _n)
{
	try
	{
		if (_n)
			_pDest->m_pFile->Write(_pDest->m_lBuffer, mint(_n));
	}
	catch (...)
	{
		return false;
	}
	return true;
}

void JPG_InitDest(j_compress_ptr _pInfo)
{
	CJPG_Dest* pDest = (CJPG_Dest*)_pInfo->dest;
	pDest->m_Pub.next_output_byte = pDest->m_lBuffer;
	pDest->m_Pub.free_in_buffer = JPG_IOBLOCK;
}

boolean JPG_EmptyOutput(j_compress_ptr _pInfo)
{
	CJPG_Dest* pDest = (CJPG_Dest*)_pInfo->dest;
	if (!JPG_WriteBlock(pDest, JPG_IOBLOCK))
		ERREXIT(_pInfo, JERR_FILE_WRITE);
	pDest->m_Pub.next_output_byte = pDest->m_lBuffer;
	pDest->m_Pub.free_in_buffer = JPG_IOBLOCK;
	return TRUE;
}

void JPG_TermDest(j_compress_ptr _pInfo)
{
	CJPG_Dest* pDest = (CJPG_Dest*)_pInfo->dest;
	if (!JPG_WriteBlock(pDest, JPG_IOBLOCK - pDest->m_Pub.free_in_buffer))
		ERREXIT(_pInfo, JERR_FILE_WRITE);
}

void JPG_SetDest(jpeg_compress_struct& _Info, CJPG_Dest& _Dest, CCFile* _pFile)
{
	_Dest.m_pFile = _pFile;
	_Dest.m_Pub.init_destination = JPG_InitDest;
	_Dest.m_Pub.empty_output_buffer = JPG_EmptyOutput;
	_Dest.m_Pub.term_destination = JPG_TermDest;
	_Info.dest = &_Dest.m_Pub;
}

// ---------------------------------------------------------------------------------
// The libjpeg calls. Each function sets the error manager's jump and holds only plain
// values, so a longjmp out of libjpeg returns false here without skipping anything
// that needs destroying.
// ---------------------------------------------------------------------------------
// Rows handed to libjpeg in one call when it reads or writes image memory directly.
constexpr int JPG_ROWSPERCALL = 16;

// libjpeg-turbo converts colour straight to and from the image's blue, green, red
// byte order; the samples are the same as with red, green, blue, only their order
// differs. Without it the rows go through the line buffer and are swizzled here.
// Pointers to the next rows of image memory for one libjpeg call: at most
// JPG_ROWSPERCALL of the _nLeft rows from _pFirst on. Returns how many.
JDIMENSION JPG_ImageRows(JSAMPROW* _plRows, const uint8* _pFirst, mint _Modulo, JDIMENSION _nLeft)
{
	const JDIMENSION nRows = _nLeft < JDIMENSION(JPG_ROWSPERCALL) ? _nLeft : JDIMENSION(JPG_ROWSPERCALL);
	for (JDIMENSION i = 0; i < nRows; i++)
		_plRows[i] = const_cast<uint8*>(_pFirst + mint(i) * _Modulo); // libjpeg reads only the rows it encodes
	return nRows;
}

bool JPG_IsBgr(J_COLOR_SPACE _Space)
{
#ifdef JCS_EXTENSIONS
	return _Space == JCS_EXT_BGR || _Space == JCS_EXT_BGRX;
#else
	(void)_Space;
	return false;
#endif
}

// _PixelSize is the size of the pixels the samples go into, 0 when it is the
// component count (the format follows the stream). A colour stream into 3-byte
// pixels is decoded in the image's byte order, so rows can be read in place.
bool JPG_StartDecompress(jpeg_decompress_struct* _pInfo, CJPG_Error* _pErr, CJPG_Source* _pSrc, CCFile* _pFile,
	int _PixelSize)
{
	if (setjmp(_pErr->m_Jump))
		return false;
	jpeg_CreateDecompress(_pInfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
	JPG_SetSource(*_pInfo, *_pSrc, _pFile);
	jpeg_read_header(_pInfo, TRUE);
#ifdef JCS_EXTENSIONS
	if (_pInfo->out_color_space == JCS_RGB && (_PixelSize == 0 || _PixelSize == 3))
		_pInfo->out_color_space = JCS_EXT_BGR;
#else
	(void)_PixelSize;
#endif
	jpeg_start_decompress(_pInfo);
	return true;
}

// Rows into locked image memory: one component into the last byte of each pixel,
// three into bytes 2, 1, 0 (red, green, blue). Where the samples are the pixels
// (grey into 1-byte pixels, blue-green-red into 3-byte ones) libjpeg writes the
// image rows itself, several a call; otherwise each row passes the line buffer.
bool JPG_ReadRows(jpeg_decompress_struct* _pInfo, CJPG_Error* _pErr, uint8* _pMem, mint _Modulo, int _PixelSize,
	JSAMPLE* _pLine)
{
	if (setjmp(_pErr->m_Jump))
		return false;
	const int nComp = _pInfo->output_components;
	const int Width = int(_pInfo->output_width);
	const bool bBgr = JPG_IsBgr(_pInfo->out_color_space);
	const bool bInPlace = nComp == _PixelSize && (nComp == 1 || bBgr);
	while (_pInfo->output_scanline < _pInfo->output_height)
	{
		uint8* pRow = _pMem + mint(_pInfo->output_scanline) * _Modulo;
		if (bInPlace)
		{
			JSAMPROW lRows[JPG_ROWSPERCALL];
			const JDIMENSION nRows = JPG_ImageRows(lRows, pRow, _Modulo, _pInfo->output_height - _pInfo->output_scanline);
			if (!jpeg_read_scanlines(_pInfo, lRows, nRows))
				break; // never with this source; finishing reports the missing rows
			continue;
		}
		JSAMPROW lRows[1] = {_pLine};
		if (jpeg_read_scanlines(_pInfo, lRows, 1) != 1)
			break;
		if (nComp == 1)
		{
			uint8* pDst = pRow + (_PixelSize - 1);
			for (int x = 0; x < Width; x++, pDst += _PixelSize)
				*pDst = _pLine[x];
		}
		else
		{
			// Blue, green, red when libjpeg already gives the image's order.
			const int r = bBgr ? 2 : 0, b = bBgr ? 0 : 2;
			const JSAMPLE* pSrc = _pLine;
			uint8* pDst = pRow;
			for (int x = 0; x < Width; x++, pSrc += 3, pDst += _PixelSize)
			{
				pDst[0] = pSrc[b];
				pDst[1] = pSrc[1];
				pDst[2] = pSrc[r];
			}
		}
	}
	jpeg_finish_decompress(_pInfo);
	return true;
}

// Colour from 3- and 4-byte pixels is taken in the image's byte order (libjpeg
// skips the fourth byte); other pixel sizes pass the line buffer.
bool JPG_StartCompress(jpeg_compress_struct* _pInfo, CJPG_Error* _pErr, CJPG_Dest* _pDest, CCFile* _pFile, int _Width,
	int _Height, int _nComp, int _PixelSize, int _Quality)
{
	if (setjmp(_pErr->m_Jump))
		return false;
	jpeg_CreateCompress(_pInfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
	JPG_SetDest(*_pInfo, *_pDest, _pFile);
	_pInfo->image_width = JDIMENSION(_Width);
	_pInfo->image_height = JDIMENSION(_Height);
	_pInfo->input_components = _nComp;
	_pInfo->in_color_space = (_nComp == 1) ? JCS_GRAYSCALE : JCS_RGB;
#ifdef JCS_EXTENSIONS
	if (_nComp == 3 && _PixelSize == 3)
		_pInfo->in_color_space = JCS_EXT_BGR;
	else if (_nComp == 3 && _PixelSize == 4)
	{
		_pInfo->in_color_space = JCS_EXT_BGRX;
		_pInfo->input_components = 4;
	}
#else
	(void)_PixelSize;
#endif
	jpeg_set_defaults(_pInfo);
	jpeg_set_quality(_pInfo, _Quality, TRUE);
	jpeg_start_compress(_pInfo, TRUE);
	return true;
}

bool JPG_WriteRows(jpeg_compress_struct* _pInfo, CJPG_Error* _pErr, const uint8* _pMem, mint _Modulo, int _PixelSize,
	JSAMPLE* _pLine)
{
	if (setjmp(_pErr->m_Jump))
		return false;
	const bool bBgr = JPG_IsBgr(_pInfo->in_color_space);
	const int nComp = bBgr ? 3 : _pInfo->input_components;
	const int Width = int(_pInfo->image_width);
	const bool bInPlace = (nComp == 1 && _PixelSize == 1) || bBgr;
	while (_pInfo->next_scanline < _pInfo->image_height)
	{
		const uint8* pRow = _pMem + mint(_pInfo->next_scanline) * _Modulo;
		if (bInPlace)
		{
			JSAMPROW lRows[JPG_ROWSPERCALL];
			const JDIMENSION nRows = JPG_ImageRows(lRows, pRow, _Modulo, _pInfo->image_height - _pInfo->next_scanline);
			jpeg_write_scanlines(_pInfo, lRows, nRows);
			continue;
		}
		if (nComp == 1)
		{
			const uint8* pSrc = pRow + (_PixelSize - 1);
			for (int x = 0; x < Width; x++, pSrc += _PixelSize)
				_pLine[x] = *pSrc;
		}
		else
		{
			const uint8* pSrc = pRow;
			JSAMPLE* pDst = _pLine;
			for (int x = 0; x < Width; x++, pSrc += _PixelSize, pDst += 3)
			{
				pDst[0] = pSrc[2];
				pDst[1] = pSrc[1];
				pDst[2] = pSrc[0];
			}
		}
		JSAMPROW lRows[1] = {_pLine};
		jpeg_write_scanlines(_pInfo, lRows, 1);
	}
	jpeg_finish_compress(_pInfo);
	return true;
}

// Releases what a read or write holds when it leaves, by return or by exception: the
// libjpeg object first, then the image lock.
class CJPG_Guard
{
public:
	j_common_ptr m_pInfo = nullptr;
	CImage* m_pLocked = nullptr;

	void Release()
	{
		if (m_pInfo)
			jpeg_destroy(m_pInfo);
		m_pInfo = nullptr;
		if (m_pLocked)
			m_pLocked->Unlock();
		m_pLocked = nullptr;
	}
	~CJPG_Guard() { Release(); }
};

// The most pixels a stream with _nBytes bytes left can code without being cut short:
// every 8 x 8 block takes at least one bit. Only pictures past 256 MB are held to it,
// so that a forged header cannot make a tiny file claim a huge image.
bool JPG_Plausible(int64 _Width, int64 _Height, int _PixelSize, int64 _nBytes)
{
	int64 nPixels = _Width * _Height;
	if (nPixels * _PixelSize <= (int64(256) << 20))
		return true;
	return nPixels <= (_nBytes + 1) * 8 * 64;
}
} // namespace

// ---------------------------------------------------------------------------------
// CImageIO_JPG
// ---------------------------------------------------------------------------------
spCImage CImageIO_JPG::ReadInfo(const CStr& _FileName)
{
	(void)_FileName;
	ThrowError("ReadInfo", "Not implemented.");
}

void CImageIO_JPG::ReadPalette(const CStr& _FileName, CImagePalette* _pPalette)
{
	(void)_FileName;
	(void)_pPalette;
	ThrowError("ReadPalette", "Not implemented.");
}

void CImageIO_JPG::Read(const CRct& _Rect, const CStr& _FileName, CImage* _pImage, int _MemModel)
{
	(void)_Rect;
	(void)_MemModel;
	if (!_pImage)
		ThrowError("Read", "No destination image.");
	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	ReadJPG(&File, _pImage, false, 0, 0);
	File.Close();
}

void CImageIO_JPG::Write(const CRct& _Rect, const CStr& _FileName, CImage* _pImage)
{
	(void)_Rect;
	if (!_pImage)
		ThrowError("Write", "No source image.");
	int Format = _pImage->GetFormat();
	if (Format != IMAGE_FORMAT_RGB24 && Format != IMAGE_FORMAT_RGB32 && Format != IMAGE_FORMAT_GRAY8)
		ThrowError("Write", "Unsupported image-format.");
	CCFile File;
	File.Open(_FileName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	WriteJPG(&File, _pImage, false, 0.6f);
	File.Close();
}

void CImageIO_JPG::ReadJPG(CCFile* _pFile, CImage* _pImage, bool _bKeep, int _MemModel, int _Format)
{
	(void)_MemModel;
	if (!_pFile || !_pImage)
		ThrowError_static("CImageIO_JPG::ReadJPG", "No file or no image.");
	const CStr Name = _pFile->GetFileName().Len() ? _pFile->GetFileName() : CStr("memory file");

	jpeg_decompress_struct Info;
	memset(&Info, 0, sizeof(Info));
	CJPG_Error Err;
	JPG_InitError(Err);
	Info.err = &Err.m_Pub;
	CJPG_Source Src;
	CJPG_Guard Guard;
	Guard.m_pInfo = (j_common_ptr)&Info;
	const int KnownPixelSize = _bKeep ? _pImage->GetPixelSize() : (_Format ? CImage::Format2PixelSize(_Format) : 0);
	if (!JPG_StartDecompress(&Info, &Err, &Src, _pFile, KnownPixelSize))
	{
		CStr Text = JPG_ErrorText((j_common_ptr)&Info);
		Guard.Release();
		ThrowError_static("CImageIO_JPG::ReadJPG", (Text + " (" + Name + ")").Str());
	}

	const int nComp = Info.output_components;
	const int Width = int(Info.output_width);
	const int Height = int(Info.output_height);
	int Format = _Format;
	if (!Format)
	{
		if (nComp == 1)
			Format = IMAGE_FORMAT_GRAY8;
		else if (nComp == 3)
			Format = IMAGE_FORMAT_RGB24;
		else
			ThrowError_static("CImageIO_JPG::Read", "Invalid number of JPG components.");
	}
	if (Width > 4096)
		ThrowError_static("CImageIO_JPG::ReadJPG", "Max-width == 4096");

	// The samples must fit the pixels they go into: one component takes one byte,
	// three take three.
	const int PixelSize = _bKeep ? _pImage->GetPixelSize() : CImage::Format2PixelSize(Format);
	if ((nComp != 1 && nComp != 3) || PixelSize < nComp)
		ThrowError_static("CImageIO_JPG::ReadJPG", CStr("%s: a JPEG stream of %d components cannot fill %d-byte pixels.",
			Name.Str(), nComp, PixelSize).Str());

	if (_bKeep)
	{
		if (_pImage->GetWidth() != Width || _pImage->GetHeight() != Height)
			ThrowError_static("CImageIO_JPG::ReadJPG", CStr("%s: a %dx%d JPEG stream does not match the %dx%d image.",
				Name.Str(), Width, Height, _pImage->GetWidth(), _pImage->GetHeight()).Str());
	}
	else
	{
		int64 nLeft = _pFile->RemainingBytes() + int64(Src.m_Pub.bytes_in_buffer);
		if (!JPG_Plausible(Width, Height, PixelSize, nLeft))
			ThrowError_static("CImageIO_JPG::ReadJPG", CStr("%s: a %dx%d JPEG picture cannot be coded in the %d bytes left.",
				Name.Str(), Width, Height, int(nLeft)).Str());
		// An own, lockable image of this very description keeps its memory (Create then
		// does nothing): every pixel is written below. Anything else is made anew.
		if (_pImage->GetMemModel() & (IMAGE_MEM_REFERENCE | IMAGE_MEM_COMPRESSED | IMAGE_MEM_VIRTUAL) ||
			_pImage->GetPalette())
			_pImage->Destroy();
		_pImage->Create(Width, Height, Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	}

	uint8* pMem = (uint8*)_pImage->Lock();
	Guard.m_pLocked = _pImage;
	if (!pMem)
		ThrowError_static("CImageIO_JPG::ReadJPG", "The image has no pixel memory to decode into.");

	JSAMPLE lLine[JPG_LINEBYTES];
	if (!JPG_ReadRows(&Info, &Err, pMem, mint(_pImage->GetModulo()), PixelSize, lLine))
	{
		CStr Text = JPG_ErrorText((j_common_ptr)&Info);
		Guard.Release();
		ThrowError_static("CImageIO_JPG::ReadJPG", (Text + " (" + Name + ")").Str());
	}
	Guard.Release();
}

void CImageIO_JPG::WriteJPG(CCFile* _pFile, CImage* _pImage, bool _bGrey, fp32 _Quality)
{
	if (!_pFile || !_pImage)
		ThrowError_static("CImageIO_JPG::WriteJPG", "No file or no image.");
	const int nComp = (_bGrey || _pImage->GetFormat() == IMAGE_FORMAT_GRAY8) ? 1 : 3;
	const int PixelSize = _pImage->GetPixelSize();
	const int Width = _pImage->GetWidth();
	const int Height = _pImage->GetHeight();
	if (PixelSize < nComp)
		ThrowError_static("CImageIO_JPG::WriteJPG", CStr("%s pixels cannot give %d JPEG components.",
			CImage::GetFormatName(_pImage->GetFormat()), nComp).Str());
	if (Width <= 0 || Height <= 0 || Width > 65500 || Height > 65500)
		ThrowError_static("CImageIO_JPG::WriteJPG", CStr("A JPEG stream cannot hold a %dx%d picture.", Width, Height).Str());

	jpeg_compress_struct Info;
	memset(&Info, 0, sizeof(Info));
	CJPG_Error Err;
	JPG_InitError(Err);
	Info.err = &Err.m_Pub;
	CJPG_Dest Dest;
	CJPG_Guard Guard;

	// Checked before the first byte is written: the rows must fit the line buffer.
	const uint8* pMem = (const uint8*)_pImage->Lock();
	Guard.m_pLocked = _pImage;
	if (!pMem)
		ThrowError_static("CImageIO_JPG::WriteJPG", "The image has no pixel memory to encode.");
	if (_pImage->GetModulo() > JPG_LINEBYTES)
		ThrowError_static("CImageIO_JPG::WriteJPG", "Max width == 4096");
	Guard.m_pInfo = (j_common_ptr)&Info;
	JSAMPLE lLine[JPG_LINEBYTES];
	// libjpeg's quality runs from 1 to 100 and it takes anything lower as 1: the scaled
	// value is cut to 0..100 before it becomes an integer, so a quality past the int
	// range (or not a number) cannot wrap round to another value.
	const fp32 Scaled = _Quality * 100.0f;
	const int Quality = (Scaled > 0.0f) ? ((Scaled < 100.0f) ? int(Scaled) : 100) : 0;
	if (!JPG_StartCompress(&Info, &Err, &Dest, _pFile, Width, Height, nComp, PixelSize, Quality) ||
		!JPG_WriteRows(&Info, &Err, pMem, mint(_pImage->GetModulo()), PixelSize, lLine))
	{
		CStr Text = JPG_ErrorText((j_common_ptr)&Info);
		Guard.Release();
		ThrowError_static("CImageIO_JPG::WriteJPG", Text.Str());
	}
	Guard.Release();
}
