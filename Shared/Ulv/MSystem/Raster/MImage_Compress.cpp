// The compression front door of CImage: which memory-model bit selects which coder,
// which pixel formats each coder takes, and the dispatch of Compress and Decompress.
//
// A compressed image keeps the width, height and format of the image it was made
// from; its pixel memory is the coder's block and its memory model has
// IMAGE_MEM_COMPRESSED plus one method bit instead of IMAGE_MEM_LOCKABLE.
#include "Raster/MImage.h"
#include "MRTC_Exception.h"
#include "MDA_MemoryManager.h"

namespace
{
constexpr int32 FORMATS_JPG = IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_GRAY8;
constexpr int32 FORMATS_S3TC_VQ = IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGB32 | IMAGE_FORMAT_RGBA32;
constexpr int32 FORMATS_SOUND = IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGBA32 | IMAGE_FORMAT_GRAY8 | IMAGE_FORMAT_GRAY16;
} // namespace

int CImage::GetCompressFormats(int _MethodBits)
{
	switch (_MethodBits)
	{
	case IMAGE_MEM_COMPRESSTYPE_JPG: return FORMATS_JPG;
	case IMAGE_MEM_COMPRESSTYPE_S3TC: return FORMATS_S3TC_VQ;
	case IMAGE_MEM_COMPRESSTYPE_VQ: return FORMATS_S3TC_VQ;
	case IMAGE_MEM_COMPRESSTYPE_SOUND: return FORMATS_SOUND;
	default: return 0;
	}
}

bool CImage::CanCompress(int _MethodBits) const
{
	return m_Format != 0 && (GetCompressFormats(_MethodBits) & m_Format) == m_Format;
}

void CImage::Compress(int _MethodBits, fp32 _Quality, CImage* _pTarget, CTexture* _pTexture)
{
	if (!_pTarget)
		ThrowError("Compress", "Target is NULL.");
	if (_pTarget == this)
	{
		// The coders destroy their target before they read the source: compress into a
		// temporary and take its block over.
		spCImage spTemp = new CImage;
		if (!spTemp)
			ThrowMemError("Compress");
		Compress(_MethodBits, _Quality, spTemp, _pTexture);
		spTemp->Duplicate(this);
		return;
	}

	// JPEG is tested first, so a word with several method bits takes the JPEG coder.
	if (_MethodBits & IMAGE_MEM_COMPRESSTYPE_JPG)
		Compress_JPG(_Quality, _pTarget);
	else if (_MethodBits & IMAGE_MEM_COMPRESSTYPE_S3TC)
		Compress_S3TC(_Quality, _pTarget);
	else if (_MethodBits & IMAGE_MEM_COMPRESSTYPE_VQ)
		Compress_VQ(_Quality, _pTarget, _pTexture);
	else
		ThrowError("Compress", CStr("Invalid compression-type: %.8x", _MethodBits).Str());
}

void CImage::Decompress(CImage* _pTarget)
{
	if (!(m_Memmodel & IMAGE_MEM_COMPRESSED))
		ThrowError("Decompress", "Image is not compressed.");
	if (m_Memmodel & IMAGE_MEM_VIRTUAL)
		ThrowError("Decompress", "Image is virtual.");
	if (!_pTarget)
		ThrowError("Decompress", "Target is NULL.");
	if (_pTarget == this)
	{
		// The decoders destroy their target before they read the block.
		spCImage spTemp = new CImage;
		if (!spTemp)
			ThrowMemError("Decompress");
		Decompress(spTemp);
		spTemp->Duplicate(this);
		return;
	}

	if (m_Memmodel & IMAGE_MEM_COMPRESSTYPE_JPG)
		Decompress_JPG(_pTarget);
	else if (m_Memmodel & IMAGE_MEM_COMPRESSTYPE_S3TC)
		Decompress_S3TC(_pTarget);
	else if (m_Memmodel & IMAGE_MEM_COMPRESSTYPE_SOUND)
		Decompress_Sound(_pTarget);
	else
		// VQ data is decoded by the console's texture hardware only.
		ThrowError("Decompress", "Unsupported compress-type.");
}

void CImage::CompressSound(const char* _pCodecName, CImage* _pTarget, fp32 _Quality0, fp32 _Quality1, uint32 _Flags)
{
	if (!_pTarget)
		ThrowError("CompressSound", "Target is NULL.");
	if (_pTarget == this)
	{
		// The coder destroys its target after it has read the samples, but a waveform
		// compressed into itself would lose its samples to a failed codec: compress
		// into a temporary and take its block over.
		spCImage spTemp = new CImage;
		if (!spTemp)
			ThrowMemError("CompressSound");
		Compress_Sound(_pCodecName, spTemp, _Quality0, _Quality1, _Flags);
		spTemp->Duplicate(this);
		return;
	}
	Compress_Sound(_pCodecName, _pTarget, _Quality0, _Quality1, _Flags);
}

// ---------------------------------------------------------------------------------
// The sound coder's socket
// ---------------------------------------------------------------------------------
namespace
{
constinit const CImage::CSoundCoder* g_pSoundCoder = nullptr;
} // namespace

void CImage::SetSoundCoder(const CSoundCoder* _pCoder)
{
	g_pSoundCoder = _pCoder;
}

void CImage::Compress_Sound(const char* _pCodecName, CImage* _pTarget, fp32 _Unused, fp32 _Quality, uint32 _StreamFlag)
{
	(void)_Unused;
	if (!g_pSoundCoder)
		ThrowError("Compress_Sound", "The sound coder is not linked into this program.");
	g_pSoundCoder->m_pfnCompress(this, _pCodecName, _pTarget, _Quality, _StreamFlag);
}

void CImage::Decompress_Sound(CImage* _pTarget)
{
	if (!g_pSoundCoder)
		ThrowError("Decompress_Sound", "The sound coder is not linked into this program.");
	g_pSoundCoder->m_pfnDecompress(this, _pTarget);
}

void CImage::CreateCompressed(uint8* _pBlock, int32 _Size, int _Width, int _Height, int _Format, int _MemModel,
	int _MethodBit)
{
	int PixelSize = 0;
	try
	{
		PixelSize = Format2PixelSize(_Format);
	}
	catch (CCException&)
	{
		MRTC_GetMemoryManager()->Free(_pBlock);
		throw;
	}
	Destroy();
	m_pBitmap = _pBlock;
	m_AllocSize = _Size;
	m_Width = _Width;
	m_Height = _Height;
	m_Format = _Format;
	m_PixelSize = PixelSize;
	m_Modulo = 0;
	m_Memmodel = (_MemModel & ~(IMAGE_MEM_LOCKABLE | IMAGE_MEM_REFERENCE)) | IMAGE_MEM_COMPRESSED | _MethodBit;
}
