// Decodes arbitrary block data as a DXT1 or DXT3 surface of the dimensions the input
// names, through exact-size copies of the blocks and the pixels, so any access outside
// either is caught. Small decoded surfaces are encoded again and decoded once more: the
// encoder must accept every decoded surface, and its blocks must decode.
//
// Input: byte 0 width (0..255), byte 1 height (0..255), byte 2 bit 0 DXT3, bit 1 offers
// a pixel buffer one byte short (which must be refused), bit 2 gives a FourCC that disagrees with the
// option word; the rest is block data.
#include "Raster/MDXTCoder.h"
#include "MRTC_Exception.h"

#include <vector>

namespace
{
const uint32 MAX_REENCODE_PIXELS = 16 * 16;

bool Decode(const std::vector<uint8>& _Blocks, bool _bShortPixels, uint32 _w, uint32 _h, uint32 _Options,
	uint32 _FourCC, std::vector<uint32>& _Pixels)
{
	CDXT_SurfaceDesc Src, Dst;
	Src.m_Flags = DXT_DDSD_COMPRESSED;
	Src.m_Width = _w;
	Src.m_Height = _h;
	Src.m_pSurface = const_cast<uint8*>(_Blocks.data());
	Src.m_PixelFormat.m_Flags = DXT_DDPF_FOURCC;
	Src.m_PixelFormat.m_FourCC = _FourCC;
	Src.m_PixelFormat.m_BitCount = _Options;
	_Pixels.assign(size_t(_w) * _h, 0);
	size_t PixelBytes = _Pixels.size() * 4;
	if (_bShortPixels && PixelBytes)
		PixelBytes--;
	try
	{
		DXT_Decode(Src, _Blocks.size(), Dst, _Pixels.data(), PixelBytes);
	}
	catch (CCException&)
	{
		return false;
	}
	if (Dst.m_Width != _w || Dst.m_Height != _h || Dst.m_Pitch != int32(_w * 4))
		__builtin_trap();
	return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size < 3)
		return 0;
	const uint32 w = _pData[0], h = _pData[1];
	const uint8 Mode = _pData[2];
	const uint32 Options = (Mode & 1) ? DXT_OPTION_EXPLICITALPHA : DXT_OPTION_NOALPHA;
	uint32 FourCC = (Mode & 1) ? DXT_FOURCC_DXT3 : DXT_FOURCC_DXT1;
	if (Mode & 4)
		FourCC = (Mode & 1) ? DXT_FOURCC_DXT1 : DXT_FOURCC_DXT3;
	std::vector<uint8> Blocks(_pData + 3, _pData + _Size);

	std::vector<uint32> Pixels;
	if (!Decode(Blocks, (Mode & 2) != 0, w, h, Options, FourCC, Pixels))
		return 0;
	if ((Mode & 4) || ((Mode & 2) && w && h))
		__builtin_trap(); // a wrong FourCC or a short pixel buffer must be refused

	// DXT1 pixels are opaque.
	if (!(Mode & 1))
		for (uint32 p : Pixels)
			if ((p >> 24) != 0xFF)
				__builtin_trap();

	if (w * h == 0 || w * h > MAX_REENCODE_PIXELS)
		return 0;
	CDXT_SurfaceDesc Src, Dst;
	Src.m_Flags = DXT_DDSD_UNCOMPRESSED;
	Src.m_Width = w;
	Src.m_Height = h;
	Src.m_Pitch = int32(w * 4);
	Src.m_pSurface = Pixels.data();
	Src.m_PixelFormat.m_Flags = DXT_DDPF_RGB | DXT_DDPF_ALPHAPIXELS;
	Src.m_PixelFormat.m_BitCount = 32;
	Src.m_PixelFormat.m_RedMask = 0xFF0000;
	Src.m_PixelFormat.m_GreenMask = 0xFF00;
	Src.m_PixelFormat.m_BlueMask = 0xFF;
	Src.m_PixelFormat.m_AlphaMask = 0xFF000000;
	std::vector<uint8> Again(DXT_GetCompressedSize(Src, Options));
	DXT_Encode(Src, Pixels.size() * 4, Dst, Again.data(), Again.size(), Options, 0.3086f, 0.6094f, 0.0820f);
	std::vector<uint32> Pixels2;
	if (!Decode(Again, false, w, h, Options, FourCC, Pixels2))
		__builtin_trap();
	// Explicit alpha survives exactly (17 x nibble codes back to the same nibble).
	if (Options)
		for (size_t i = 0; i < Pixels.size(); i++)
			if ((Pixels[i] >> 24) != (Pixels2[i] >> 24))
				__builtin_trap();
	return 0;
}
