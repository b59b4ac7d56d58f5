// Decodes arbitrary bytes as an LZSS block (either layout: the block names its own)
// through exact-size copies, so any access outside the block or the output is caught,
// under a small and a large output limit, also into an output of exactly the claimed
// length (left unfilled, so a large claim costs no more than its tokens write); then
// round-trips the bytes as data with a window and maximum match the first byte picks,
// with and without the Huffman-coded streams.
#include "driver/FuzzDecode.h"
#include "MComp.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
const uint32 MAX_OUTPUT = 1 << 20;
// A forged length up to this is allocated; decoding must still end with the tokens.
// Only a claim past MAX_OUTPUT is tried under it (below, the first run decoded the
// same), so most inputs allocate no more than their claim within MAX_OUTPUT.
const uint32 LARGE_OUTPUT = 4 << 20;

// Into a buffer of exactly the claimed length (one byte for an empty output), left
// unfilled: a forged claim of up to MAX_OUTPUT costs only the pages the tokens write,
// as in the coder's own output.
void DecodeIntoClaim(CCompress& _Coder, const uint8* _pData, size_t _Size)
{
	if (_Size < 4)
		return;
	const uint32 Len = CCompress::GetUncompressedLength(_pData);
	if (Len > MAX_OUTPUT)
		return;
	std::vector<uint8> Block(_pData, _pData + _Size);
	std::unique_ptr<uint8[]> spOut(new uint8[Len ? Len : 1]);
	try
	{
		_Coder.DecompressChecked(Block.data(), Block.size(), spOut.get(), Len);
	}
	catch (CCException&)
	{
	}
}

void Decode(CCompress& _Coder, const uint8* _pData, size_t _Size)
{
	FuzzDecodeAllocated(_Coder, _pData, _Size, {MAX_OUTPUT});
	if (_Size >= 4 && CCompress::GetUncompressedLength(_pData) > MAX_OUTPUT)
		FuzzDecodeAllocated(_Coder, _pData, _Size, {LARGE_OUTPUT});
	DecodeIntoClaim(_Coder, _pData, _Size); // no destination slack at all
}

void RoundTrip(CCompress& _Coder, const uint8* _pData, size_t _Size)
{
	std::vector<uint8> Src(_pData, _pData + _Size);
	std::vector<uint8> Block(_Size + _Coder.GetCompDestExtra());
	_Coder.Compress(Src.data(), Block.data(), uint32(_Size));
	uint32 BlockLen = _Coder.GetCompressedLength();
	if (BlockLen > Block.size() || (Block[4] == 1 && BlockLen >= _Size))
		__builtin_trap();
	std::vector<uint8> Exact(Block.begin(), Block.begin() + BlockLen);
	// At least one byte: a null output would ask the coder to allocate.
	std::vector<uint8> Out(_Size ? _Size : 1);
	_Coder.DecompressChecked(Exact.data(), Exact.size(), Out.data(), uint32(_Size));
	if (_Size && memcmp(Out.data(), _pData, _Size) != 0)
		__builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	static CLZSS s_Coder;
	CLZSS& Coder = s_Coder;
	Decode(Coder, _pData, _Size);

	static const uint32 s_lWindows[] = {4, 16, 256, 1024, 4096, 32768};
	static const uint16 s_lMaxMatches[] = {4, 18, 96, 300};
	uint8 Pick = _Size ? _pData[0] : 0;
	CLZSSSettings Settings;
	Settings.SetHuffman((Pick & 0x80) != 0);
	Settings.SetWindowSize(s_lWindows[(Pick & 0x7f) % 6]);
	Settings.SetMaxMatchLength(s_lMaxMatches[(Pick >> 3) % 4]);
	Coder.SetCompress(Settings);
	RoundTrip(Coder, _pData, _Size);
	Settings.SetHuffman((Pick & 0x80) == 0);
	Coder.SetCompress(Settings);
	RoundTrip(Coder, _pData, _Size);
	return 0;
}
