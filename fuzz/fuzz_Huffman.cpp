// Decodes arbitrary bytes as a Huffman block (through exact-size copies, so any read
// or write outside the block or the output is caught), then round-trips the bytes as
// data with 8-bit symbols and with a symbol size the first byte picks.
#include "driver/FuzzDecode.h"
#include "MComp.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <vector>

namespace
{
const uint32 MAX_OUTPUT = 1 << 20;

void Decode(CCompress& _Coder, const uint8* _pData, size_t _Size)
{
	FuzzDecodeAllocated(_Coder, _pData, _Size, {MAX_OUTPUT});
	// Into a caller buffer of exactly the claimed length plus the stated extra.
	FuzzDecodeIntoClaim(_Coder, _pData, _Size, MAX_OUTPUT, _Coder.GetDecompDestExtra());
}

void RoundTrip(CCompress& _Coder, const uint8* _pData, size_t _Size)
{
	if (_Size > MAX_OUTPUT)
		return;
	std::vector<uint8> Src(_Size + _Coder.GetCompSrcExtra());
	if (_Size)
		memcpy(Src.data(), _pData, _Size);
	std::vector<uint8> Block(_Size + _Coder.GetCompDestExtra());
	_Coder.Compress(Src.data(), Block.data(), uint32(_Size));
	uint32 BlockLen = _Coder.GetCompressedLength();
	if (BlockLen > Block.size())
		__builtin_trap();
	std::vector<uint8> Exact(Block.begin(), Block.begin() + BlockLen);
	std::vector<uint8> Out(_Size + _Coder.GetDecompDestExtra());
	_Coder.DecompressChecked(Exact.data(), Exact.size(), Out.data(), uint32(_Size));
	if (_Size && memcmp(Out.data(), _pData, _Size) != 0)
		__builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	CHuffman Coder;
	Decode(Coder, _pData, _Size);
	RoundTrip(Coder, _pData, _Size);
	if (_Size)
	{
		CHuffmanSettings Settings;
		Settings.SetInputSize(uint8(1 + _pData[0] % 16));
		Coder.SetCompress(Settings);
		RoundTrip(Coder, _pData, _Size);
	}
	return 0;
}
