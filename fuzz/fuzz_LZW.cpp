// Decodes arbitrary bytes as an LZW block, in the plain mode and in the control-code
// (GIF) mode, through exact-size copies so any access outside the block or the output
// is caught, under a small and a large output limit; then round-trips the bytes as
// data in both modes with the widths the first byte picks, into an output the coder
// allocates and into a caller's buffer of exactly length + GetCompDestExtra() bytes.
#include "driver/FuzzDecode.h"
#include "MComp.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
const uint32 MAX_OUTPUT = 1 << 20;
// A forged length up to this is allocated; decoding must still end with the codes.
const uint32 LARGE_OUTPUT = 64 << 20;

void Decode(CCompress& _Coder, const uint8* _pData, size_t _Size)
{
	FuzzDecodeAllocated(_Coder, _pData, _Size, {MAX_OUTPUT, LARGE_OUTPUT});
}

bool IsCompressionFailed(CCException& _e)
{
	return std::string(_e.GetMessage()) == "Compression failed.";
}

void RoundTrip(CLZW& _Coder, const uint8* _pData, size_t _Size)
{
	std::vector<uint8> Src(_pData, _pData + _Size);
	const bool bCC = _Coder.GetControlCodesFlag();
	// The output the coder allocates holds every block of the mode.
	std::vector<uint8> Owned;
	try
	{
		uint8* pOut = (uint8*)_Coder.Compress(Src.data(), nullptr, uint32(_Size));
		Owned.assign(pOut, pOut + _Coder.GetCompressedLength());
		CCompress::FreeOutput(pOut);
	}
	catch (CCException& e)
	{
		// Control codes get 16 bits per input byte: a few wide codes of a short input
		// may not fit, the data codes (at most one per byte and one more) and the end
		// code always do once they are at most 16 bits per byte.
		bool bMayFail = 16 * _Size < (_Size + 2) * _Coder.GetMaximumBits();
		if (bCC && bMayFail && IsCompressionFailed(e))
			return;
		throw;
	}
	if (Owned.size() > (bCC ? 2 * _Size + 8 : _Size + _Coder.GetCompDestExtra()))
		__builtin_trap();

	// A caller's buffer of exactly the stated size gets the same block, or (control
	// codes only) "Compression failed." when the block does not fit it.
	std::vector<uint8> Block(_Size + _Coder.GetCompDestExtra());
	try
	{
		_Coder.Compress(Src.data(), Block.data(), uint32(_Size));
		if (_Coder.GetCompressedLength() != Owned.size() || memcmp(Block.data(), Owned.data(), Owned.size()) != 0)
			__builtin_trap();
	}
	catch (CCException& e)
	{
		if (!(bCC && Owned.size() > Block.size() && IsCompressionFailed(e)))
			throw;
	}

	std::vector<uint8> Exact(Owned);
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
	static CLZW s_Plain;
	static CLZW s_Gif;
	s_Plain.SetCompress(CLZWSettings());
	Decode(s_Plain, _pData, _Size);
	s_Gif.SetCompress(CLZW_GIFSettings());
	Decode(s_Gif, _pData, _Size);

	// Widths from the first byte: small maxima make the dictionary start again often.
	uint8 Pick = _Size ? _pData[0] : 0;
	uint8 MaxBits = uint8(9 + Pick % 7);
	uint8 MinBits = (Pick & 0x80) ? MaxBits : 0;
	CLZWSettings Settings;
	Settings.SetMinimumBits(MinBits);
	Settings.SetMaximumBits(MaxBits);
	s_Plain.SetCompress(Settings);
	RoundTrip(s_Plain, _pData, _Size);
	Decode(s_Plain, _pData, _Size);
	s_Gif.SetCompress(CGifSettings(MinBits, MaxBits));
	RoundTrip(s_Gif, _pData, _Size);
	Decode(s_Gif, _pData, _Size);
	return 0;
}
