// Compression interface: the shared block handling of the coders and the factory.
#include "MComp.h"
#include "MComp_Bits.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"

#include <cstdarg>

namespace NComp
{
void ThrowFormatted(const CObj* _pSource, const char* _pFunction, const char* _pLocation, const char* _pFormat, ...)
{
	char Message[256];
	va_list Args;
	va_start(Args, _pFormat);
	MRTC_vsnprintf(Message, sizeof(Message), _pFormat, Args);
	va_end(Args);
	throw CCException(_pSource, _pFunction, _pLocation, Message, 0);
}

void CCompSite::ThrowMemory() const
{
	throw CCExceptionMemory(m_pSource, m_pFunction, MRTC_Location(m_Line, m_pFile).Str());
}

void COutputBits::Overflow() const
{
	// The coders size every output for its worst case, so this marks a coder fault,
	// not bad input.
	ThrowError_static("COutputBits::Write", "Internal error: coded data overran its output buffer.");
}
} // namespace NComp

// ---------------------------------------------------------------------------------
// CCompress
// ---------------------------------------------------------------------------------
void* CCompress::Decompress(const void* _pSrc, void* _pDst)
{
	// The block's length is not known here; the coders still never write past the
	// claimed length.
	return DecompressChecked(_pSrc, NComp::UNKNOWN_BLOCK_SIZE, _pDst, 0xFFFFFFFF);
}

uint32 CCompress::GetUncompressedLength(const void* _pBlock)
{
	return MRTC_LoadLE32((const uint8*)_pBlock);
}

void CCompress::FreeOutput(void* _pOutput)
{
	delete[] (uint8*)_pOutput;
}

// ---------------------------------------------------------------------------------
// Factory
// ---------------------------------------------------------------------------------
namespace
{
// The coder made so far, deleted if configuring it fails.
class CCoderGuard
{
public:
	CCompress* m_pCoder;
	explicit CCoderGuard(CCompress* _pCoder) : m_pCoder(_pCoder) {}
	~CCoderGuard() { delete m_pCoder; }
	CCompress* Release()
	{
		CCompress* p = m_pCoder;
		m_pCoder = nullptr;
		return p;
	}
};
} // namespace

CCompress* CCompressorInterface::GetCompressor(ECompressTypes _Type, ESettings _Level)
{
	switch (_Type)
	{
	case COMPRESSTYPE_HUFFMAN:
	{
		// 8-bit symbols whatever the level; no settings record is applied.
		CHuffman* pCoder = new (std::nothrow) CHuffman;
		if (!pCoder)
			ThrowMemError_static("GetCompressor");
		return pCoder;
	}

	case COMPRESSTYPE_LZW:
	{
		CCoderGuard Guard(new (std::nothrow) CLZW);
		if (!Guard.m_pCoder)
			ThrowMemError_static("GetCompressor");
		CLZWSettings Settings;
		Settings.SetMinimumBits(0);
		Settings.SetMaximumBits(_Level == COMPRESSLEVEL_LOW ? 12 : _Level == COMPRESSLEVEL_HIGH ? 14 : 13);
		Guard.m_pCoder->SetCompress(Settings);
		return Guard.Release();
	}

	case COMPRESSTYPE_LZSS:
	case COMPRESSTYPE_LZSS_HUFFMAN:
	{
		CCoderGuard Guard(new (std::nothrow) CLZSS);
		if (!Guard.m_pCoder)
			ThrowMemError_static("GetCompressor");
		CLZSSSettings Settings;
		if (_Type == COMPRESSTYPE_LZSS)
		{
			Settings.SetHuffman(false); // maximum match 18
			Settings.SetWindowSize(_Level == COMPRESSLEVEL_NORMAL ? 8192 : _Level == COMPRESSLEVEL_HIGH ? 16384 : 4096);
		}
		else
		{
			Settings.SetHuffman(true); // maximum match 96
			Settings.SetWindowSize(_Level == COMPRESSLEVEL_LOW ? 1024 : _Level == COMPRESSLEVEL_NORMAL ? 2048 : 4096);
		}
		Guard.m_pCoder->SetCompress(Settings);
		return Guard.Release();
	}

	default:
		// Types 0, 1, 4, 5 and above 7 have no factory coder; that is not an error.
		return nullptr;
	}
}
