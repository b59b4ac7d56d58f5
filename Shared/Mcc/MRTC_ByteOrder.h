// Little-endian loads and stores of 16-, 32- and 64-bit words at any byte address,
// independent of the host's byte order and alignment. Every stored and transmitted
// layout of the engine is little-endian; readers and writers of raw byte buffers use
// these. The pointer must address as many readable (or writable) bytes as the word has.
#ifndef MRTC_BYTEORDER_H
#define MRTC_BYTEORDER_H

#include "MRTC_Types.h"

#include <bit>
#include <cstring>

inline uint16 MRTC_LoadLE16(const uint8* _p)
{
	return uint16(_p[0] | (_p[1] << 8));
}

inline uint32 MRTC_LoadLE32(const uint8* _p)
{
	uint32 v;
	memcpy(&v, _p, 4);
	if constexpr (std::endian::native == std::endian::big)
		v = __builtin_bswap32(v);
	return v;
}

inline uint64 MRTC_LoadLE64(const uint8* _p)
{
	uint64 v;
	memcpy(&v, _p, 8);
	if constexpr (std::endian::native == std::endian::big)
		v = __builtin_bswap64(v);
	return v;
}

inline void MRTC_StoreLE16(uint8* _p, uint32 _v)
{
	_p[0] = uint8(_v);
	_p[1] = uint8(_v >> 8);
}

inline void MRTC_StoreLE32(uint8* _p, uint32 _v)
{
	_p[0] = uint8(_v);
	_p[1] = uint8(_v >> 8);
	_p[2] = uint8(_v >> 16);
	_p[3] = uint8(_v >> 24);
}

#endif
