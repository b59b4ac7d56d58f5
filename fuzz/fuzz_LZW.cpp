// Decodes arbitrary bytes as an LZW block, in the plain mode and in the control-code
// (GIF) mode, through exact-size copies so any access outside the block or the output
// is caught; then round-trips the bytes as data in both modes with the widths the
// first byte picks.
#include "MComp.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
const uint32 MAX_OUTPUT = 1 << 20;

void Decode(CCompress& _Coder, const uint8* _pData, size_t _Size)
{
	std::vector<uint8> Block(_pData, _pData + _Size);
	try
	{
		uint8* pOut = (uint8*)_Coder.DecompressChecked(Block.data(), Block.size(), nullptr, MAX_OUTPUT);
		CCompress::FreeOutput(pOut);
	}
	catch (CCException&)
	{
	}
}

void RoundTrip(CLZW& _Coder, const uint8* _pData, size_t _Size)
{
	std::vector<uint8> Src(_pData, _pData + _Size);
	size_t Capacity = _Coder.GetControlCodesFlag() ? 2 * _Size + 8 : _Size + _Coder.GetCompDestExtra();
	std::vector<uint8> Block(Capacity);
	try
	{
		_Coder.Compress(Src.data(), Block.data(), uint32(_Size));
	}
	catch (CCException& e)
	{
		// Control codes get 16 bits per input byte: a few wide codes of a short input
		// may not fit, the data codes (at most one per byte and one more) and the end
		// code always do once they are at most 16 bits per byte.
		bool bMayFail = 16 * _Size < (_Size + 2) * _Coder.GetMaximumBits();
		if (_Coder.GetControlCodesFlag() && bMayFail && std::string(e.GetMessage()) == "Compression failed.")
			return;
		throw;
	}
	uint32 BlockLen = _Coder.GetCompressedLength();
	if (BlockLen > Block.size())
		__builtin_trap();
	std::vector<uint8> Exact(Block.begin(), Block.begin() + BlockLen);
	// At least one byte: a null output would ask the coder to allocate.
	std::vector<uint8> Out(_Size ? _Size : 1);
	_Coder.DecompressChecked(Exact.data(), Exact.size(), Out.data(), uint32(_Size));
	if (_Size && memcmp(Out.data(), _pData, _Size) != 0)
		__builtin_trap();
}

class CGifSettings : public CLZW_GIFSettings
{
public:
	CGifSettings(uint8 _MinBits, uint8 _MaxBits)
	{
		m_MinimumBits = _MinBits;
		m_MaximumBits = _MaxBits;
	}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	CLZW Plain;
	Decode(Plain, _pData, _Size);
	CLZW Gif;
	Gif.SetCompress(CLZW_GIFSettings());
	Decode(Gif, _pData, _Size);

	// Widths from the first byte: small maxima make the dictionary start again often.
	uint8 Pick = _Size ? _pData[0] : 0;
	uint8 MaxBits = uint8(9 + Pick % 7);
	uint8 MinBits = (Pick & 0x80) ? MaxBits : 0;
	CLZWSettings Settings;
	Settings.SetMinimumBits(MinBits);
	Settings.SetMaximumBits(MaxBits);
	Plain.SetCompress(Settings);
	RoundTrip(Plain, _pData, _Size);
	Decode(Plain, _pData, _Size);
	Gif.SetCompress(CGifSettings(MinBits, MaxBits));
	RoundTrip(Gif, _pData, _Size);
	Decode(Gif, _pData, _Size);
	return 0;
}
