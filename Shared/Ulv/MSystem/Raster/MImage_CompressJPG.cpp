// JPEG image compression: an image held as a small container of one or two JPEG
// streams, the colour stream and, for formats with alpha, a greyscale stream of the
// last byte of every pixel.
//
// Container (the compressed image's pixel memory), words little-endian:
//   0  uint32  offset of the colour stream, always 8
//   4  uint32  offset of the alpha stream, 0 when there is none
//   8  ...     colour stream; then the alpha stream
// The compressed image keeps the source's width, height and format.
//
// A compressed image may come from a file: the offsets are checked against the
// block, and the streams must match the image's width, height and pixel size.
#include "Raster/MImage.h"
#include "MDA_MemoryManager.h"
#include "MDA_Vector.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <cstring>

void CImage::Compress_JPG(fp32 _Quality, CImage* _pTarget)
{
	if (!_pTarget)
		ThrowError("Compress", "Target is NULL.");
	if (!CanCompress(IMAGE_MEM_COMPRESSTYPE_JPG))
		ThrowError("Compress", "Image format not supported by JPG compressed format.");

	// Both streams are written before the target is touched.
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	File.WriteLE(uint32(8));
	File.WriteLE(uint32(0));
	CImageIO_JPG::WriteJPG(&File, this, false, _Quality);
	if (m_Format & IMAGE_FORMAT_ALPHAMASK)
	{
		int32 AlphaPos = File.Pos();
		File.Seek(4);
		File.WriteLE(uint32(AlphaPos));
		File.Seek(AlphaPos);
		CImageIO_JPG::WriteJPG(&File, this, true, _Quality);
	}
	const int32 Size = File.Length();
	File.Close();

	const int SrcWidth = m_Width, SrcHeight = m_Height, SrcFormat = m_Format, SrcMemModel = m_Memmodel;
	_pTarget->Destroy();
	uint8* pMem = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(Size));
	if (!pMem)
		ThrowMemError("Compress");
	memcpy(pMem, lBytes.GetBasePtr(), size_t(Size));
	_pTarget->CreateCompressed(pMem, Size, SrcWidth, SrcHeight, SrcFormat, SrcMemModel, IMAGE_MEM_COMPRESSTYPE_JPG);
}

void CImage::Decompress_JPG(CImage* _pTarget)
{
	if (!_pTarget)
		ThrowError("Decompress", "Target is NULL.");
	if (!(GetCompressFormats(IMAGE_MEM_COMPRESSTYPE_JPG) & m_Format))
		ThrowError("Decompress", CStr("A JPEG container cannot hold a %s image.", GetFormatName(m_Format)).Str());
	const uint8* pData = (const uint8*)LockCompressed();
	struct CUnlock
	{
		CImage* m_pImage;
		~CUnlock() { m_pImage->Unlock(); }
	} Guard = {this};
	if (!pData || m_AllocSize < 8)
		ThrowError("Decompress", CStr("JPEG container of %d bytes is too small for its two offsets.",
			pData ? m_AllocSize : 0).Str());
	const uint32 ColorPos = MRTC_LoadLE32(pData);
	const uint32 AlphaPos = MRTC_LoadLE32(pData + 4);
	if (ColorPos < 8 || ColorPos >= uint32(m_AllocSize) || (AlphaPos && (AlphaPos < 8 || AlphaPos >= uint32(m_AllocSize))))
		ThrowError("Decompress", CStr("JPEG container offsets %u and %u do not lie inside its %d bytes.", ColorPos,
			AlphaPos, m_AllocSize).Str());

	CCFile File;
	File.Open((void*)pData, m_AllocSize, m_AllocSize);
	File.Seek(int32(ColorPos));
	CImageIO_JPG::ReadJPG(&File, _pTarget, false, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN, m_Format);
	if (_pTarget->GetWidth() != m_Width || _pTarget->GetHeight() != m_Height)
		ThrowError("Decompress", CStr("JPEG colour stream of %dx%d does not match the %dx%d image.", _pTarget->GetWidth(),
			_pTarget->GetHeight(), m_Width, m_Height).Str());
	if (AlphaPos)
	{
		File.Seek(int32(AlphaPos));
		CImageIO_JPG::ReadJPG(&File, _pTarget, true, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN, m_Format);
	}
	File.Close();
}
