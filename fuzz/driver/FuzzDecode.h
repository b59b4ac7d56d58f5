// Decoding arbitrary bytes as a coder's block, shared by the block coders' fuzz targets.
// Every form goes through exact-size copies, so a read or write outside the block or
// the output is caught; a damaged block may raise CCException, nothing else.
#ifndef FUZZ_DECODE_H
#define FUZZ_DECODE_H

#include "MComp.h"
#include "MRTC_Exception.h"

#include <initializer_list>
#include <vector>

// Into an output the coder allocates, under each output limit given.
inline void FuzzDecodeAllocated(CCompress& _Coder, const uint8* _pData, size_t _Size, std::initializer_list<uint32> _lLimits)
{
	std::vector<uint8> Block(_pData, _pData + _Size);
	for (uint32 Limit : _lLimits)
	{
		try
		{
			uint8* pOut = (uint8*)_Coder.DecompressChecked(Block.data(), Block.size(), nullptr, Limit);
			CCompress::FreeOutput(pOut);
		}
		catch (CCException&)
		{
		}
	}
}

// Into a caller's buffer of exactly the claimed length plus _Extra bytes (one byte for
// an empty output, which would otherwise be null and ask the coder to allocate), when
// the claim is at most _MaxOutput.
inline void FuzzDecodeIntoClaim(CCompress& _Coder, const uint8* _pData, size_t _Size, uint32 _MaxOutput, uint32 _Extra)
{
	if (_Size < 4)
		return;
	std::vector<uint8> Block(_pData, _pData + _Size);
	uint32 Len = CCompress::GetUncompressedLength(Block.data());
	if (Len > _MaxOutput)
		return;
	std::vector<uint8> Out((Len + _Extra) ? Len + _Extra : 1);
	try
	{
		_Coder.DecompressChecked(Block.data(), Block.size(), Out.data(), Len);
	}
	catch (CCException&)
	{
	}
}

#endif
