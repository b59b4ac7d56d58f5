// Bit strings: byte arrays read as bits, least significant bit of byte 0 first, and a
// run-length code for planes of one-bit cells (navigation-grid planes, portal masks).
//
// Every writing function sets or clears each bit it writes, so no output buffer has to
// be cleared first; an output buffer must hold the bits written, rounded up to whole
// bytes. Inputs are the caller's: only CBS_Expand is meant for bits from outside (a
// file), and it checks its input and output lengths itself.
//
// Compressed form, tokens read from bit 0, no header and no terminator:
//   1 b0 b1 b2           literal: the three bits b0, b1, b2 are copied
//   0 l0 l1 l2 v         run: 2 x (L + 1) copies of v, L = l0 + 2 l1 + 4 l2
// The compressor writes runs of 6 to 16 equal bits (L from 2 to 7) and literals for the
// rest, so an expansion can end with up to 2 bits more than were compressed (the tail
// of the last literal): the caller keeps the uncompressed length.
#ifndef MBITSTRING_H
#define MBITSTRING_H

#include "MRTC_Str.h"

// Bit _iBit of _pBits: 0 or 1.
inline int CBS_GetBit(const uint8* _pBits, int _iBit)
{
	return (_pBits[_iBit >> 3] >> (_iBit & 7)) & 1;
}

// Sets bit _iBit of _pBits to _Value & 1.
inline void CBS_SetBit(uint8* _pBits, int _iBit, int _Value)
{
	uint8 Mask = uint8(1 << (_iBit & 7));
	if (_Value & 1)
		_pBits[_iBit >> 3] |= Mask;
	else
		_pBits[_iBit >> 3] &= uint8(~Mask);
}

// The number of bits from _iBit on that equal bit _iBit, counting _iBit itself: at
// most 16 and never past _nBits (0 when _iBit is not below _nBits).
int CBS_RunLength(int _iBit, const uint8* _pBits, int _nBits);

// The number of positions from _iStart up to the first one where a run of 6 or more
// equal bits begins (or the end of the string), at most 8.
int CBS_LiteralSpan(const uint8* _pBits, int _nBits, int _iStart);

// The most bits CBS_Compress writes for _nBits input bits (4 per group of 3).
inline int CBS_CompressBound(int _nBits)
{
	return (_nBits <= 0) ? 0 : ((_nBits + 2) / 3) * 4;
}

// Compresses _nBits bits of _pIn into _pOut, which must hold CBS_CompressBound(_nBits)
// bits; returns the compressed length in bits (0 for an empty input).
int CBS_Compress(const uint8* _pIn, int _nBits, uint8* _pOut);
// The length in bits CBS_Compress returns for the input, found without writing it.
int CBS_CompressedBits(const uint8* _pIn, int _nBits);

// Expands _nInBits compressed bits of _pIn into _pOut, which holds _nOutCapacity bits;
// returns the number of bits written. Safe on untrusted input: a token that would
// write past _nOutCapacity raises "Expanded bits do not fit the output." and a token
// cut off by the end of the input "Compressed bits end inside a token." (both
// CCException from "CBS_Expand", with the bits before the fault already written).
// Every call writes "---------------LENGTH: %d ---------------------" with _nInBits to
// the system log and the console.
int CBS_Expand(const uint8* _pIn, int _nInBits, uint8* _pOut, int _nOutCapacity);

// Bit i of _pOut becomes bit 0 of _pBytes[i], for _nBytes bytes; returns _nBytes.
int CBS_Pack(const uint8* _pBytes, int _nBytes, uint8* _pOut);

// The first _nBits bits as the digits "0" and "1", bit 0 first.
CStr CBS_ToText(const uint8* _pBits, int _nBits);

#endif
