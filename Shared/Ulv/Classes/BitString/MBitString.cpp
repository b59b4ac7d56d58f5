// Bit-string access, the run-length coder of one-bit planes, packing and text.
#include "MBitString.h"

#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"

#include <bit>
#include <cstring>
#include <string>

namespace
{
// Runs are measured this far ahead at most: the longest run a token holds.
constexpr int BS_MAXRUN = 16;
// A run must be longer than this to become a run token; shorter ones are copied.
constexpr int BS_MINRUN = 6;

// Writes the three-bit number _v at _iBit, least significant bit first.
void WriteBits3(uint8* _pBits, int _iBit, int _v)
{
	CBS_SetBit(_pBits, _iBit + 0, _v);
	CBS_SetBit(_pBits, _iBit + 1, _v >> 1);
	CBS_SetBit(_pBits, _iBit + 2, _v >> 2);
}

int ReadBits3(const uint8* _pBits, int _iBit)
{
	return CBS_GetBit(_pBits, _iBit) | (CBS_GetBit(_pBits, _iBit + 1) << 1) | (CBS_GetBit(_pBits, _iBit + 2) << 2);
}
} // namespace

namespace
{
inline int RunLengthAt(int _iBit, const uint8* _pBits, int _nBits)
{
	if (_iBit < 0 || _iBit >= _nBits)
		return 0;
	// The (at most 16) bits from _iBit on as one word, read from the bytes that hold
	// them; the run ends at the first bit that differs from the first, or at n.
	const int n = (_nBits - _iBit < BS_MAXRUN) ? _nBits - _iBit : BS_MAXRUN;
	const int iByte = _iBit >> 3, Shift = _iBit & 7;
	const int nBytes = (Shift + n + 7) >> 3;
	uint32 Word = 0;
	for (int k = 0; k < nBytes; k++)
		Word |= uint32(_pBits[iByte + k]) << (8 * k);
	Word >>= Shift;
	const uint32 Differ = ((Word ^ (0u - (Word & 1u))) & ((1u << n) - 1u)) | (1u << n);
	return __builtin_ctz(Differ & ~1u);
}
} // namespace

int CBS_RunLength(int _iBit, const uint8* _pBits, int _nBits)
{
	return RunLengthAt(_iBit, _pBits, _nBits);
}

int CBS_LiteralSpan(const uint8* _pBits, int _nBits, int _iStart)
{
	int n = 0;
	while (n < 8 && _iStart + n < _nBits && CBS_RunLength(_iStart + n, _pBits, _nBits) < BS_MINRUN)
		n++;
	return n;
}

int CBS_CompressedBits(const uint8* _pIn, int _nBits)
{
	// The tokens of CBS_Compress: a literal of three bits takes four, a run five. While
	// 56 bits from b lie inside the input they are read as one word: a run of 16 or more
	// gives a token of 16 for each whole 16 of it, the longest run a token holds.
	int b = 0, a = 0;
	if constexpr (std::endian::native == std::endian::little)
	{
		const int nBytes = (_nBits + 7) >> 3;
		while (b + 56 <= _nBits && (b >> 3) + 8 <= nBytes)
		{
			uint64 Word;
			memcpy(&Word, _pIn + (b >> 3), 8);
			Word >>= (b & 7);
			const uint64 Differ = (Word ^ (0 - (Word & 1))) | (uint64(1) << 56);
			const int d = __builtin_ctzll(Differ);
			if (d >= BS_MAXRUN)
			{
				b += d & ~(BS_MAXRUN - 1);
				a += 5 * (d / BS_MAXRUN);
			}
			else if (d < BS_MINRUN)
			{
				// Literals go on at b, b + 3, ... up to the first of those positions where
				// a run of 6 starts: bit p of Runs is set when bits p to p + 5 are equal
				// (known for p up to 50 in the word).
				const uint64 Equal = ~(Word ^ (Word >> 1));
				const uint64 Runs = Equal & (Equal >> 1) & (Equal >> 2) & (Equal >> 3) & (Equal >> 4);
				const uint64 Every3 = 0x0001249249249249ull; // bits 0, 3, ..., 48
				const uint64 Stops = (Runs & Every3) | (uint64(1) << 51);
				const int nLiterals = (__builtin_ctzll(Stops) + 2) / 3;
				b += 3 * nLiterals;
				a += 4 * nLiterals;
			}
			else
			{
				b += d & ~1;
				a += 5;
			}
		}
	}
	while (b < _nBits)
	{
		const int d = RunLengthAt(b, _pIn, _nBits);
		if (d < BS_MINRUN)
		{
			b += 3;
			a += 4;
		}
		else
		{
			b += d & ~1;
			a += 5;
		}
	}
	return a;
}

int CBS_Compress(const uint8* _pIn, int _nBits, uint8* _pOut)
{
	int b = 0;
	int a = 0;
	while (b < _nBits)
	{
		const int d = CBS_RunLength(b, _pIn, _nBits);
		if (d < BS_MINRUN)
		{
			// Literal: three input bits as they are; bits past the end count as 0.
			CBS_SetBit(_pOut, a, 1);
			for (int k = 0; k < 3; k++)
				CBS_SetBit(_pOut, a + 1 + k, (b + k < _nBits) ? CBS_GetBit(_pIn, b + k) : 0);
			b += 3;
			a += 4;
		}
		else
		{
			const int L = d / 2 - 1;
			if (L < 0)
				ThrowError_static("CBS_Compress", "Internal error.");
			CBS_SetBit(_pOut, a, 0);
			WriteBits3(_pOut, a + 1, L);
			CBS_SetBit(_pOut, a + 4, CBS_GetBit(_pIn, b));
			b += d & ~1;
			a += 5;
		}
	}
	return a;
}

int CBS_Expand(const uint8* _pIn, int _nInBits, uint8* _pOut, int _nOutCapacity)
{
	ConsoleWriteL(CStr("---------------LENGTH: %d ---------------------", _nInBits));
	int iIn = 0;
	int iOut = 0;
	while (iIn < _nInBits)
	{
		if (CBS_GetBit(_pIn, iIn))
		{
			if (iIn + 4 > _nInBits)
				ThrowError_static("CBS_Expand", "Compressed bits end inside a token.");
			if (iOut + 3 > _nOutCapacity)
				ThrowError_static("CBS_Expand", "Expanded bits do not fit the output.");
			for (int k = 0; k < 3; k++)
				CBS_SetBit(_pOut, iOut + k, CBS_GetBit(_pIn, iIn + 1 + k));
			iIn += 4;
			iOut += 3;
		}
		else
		{
			if (iIn + 5 > _nInBits)
				ThrowError_static("CBS_Expand", "Compressed bits end inside a token.");
			const int n = 2 * (ReadBits3(_pIn, iIn + 1) + 1);
			if (iOut + n > _nOutCapacity)
				ThrowError_static("CBS_Expand", "Expanded bits do not fit the output.");
			const int Value = CBS_GetBit(_pIn, iIn + 4);
			for (int k = 0; k < n; k++)
				CBS_SetBit(_pOut, iOut + k, Value);
			iIn += 5;
			iOut += n;
		}
	}
	return iOut;
}

int CBS_Pack(const uint8* _pBytes, int _nBytes, uint8* _pOut)
{
	for (int i = 0; i < _nBytes; i++)
		CBS_SetBit(_pOut, i, _pBytes[i] & 1);
	return _nBytes;
}

CStr CBS_ToText(const uint8* _pBits, int _nBits)
{
	std::string Text;
	Text.reserve(_nBits > 0 ? size_t(_nBits) : 0);
	for (int i = 0; i < _nBits; i++)
		Text.push_back(CBS_GetBit(_pBits, i) ? '1' : '0');
	return CStr(Text.c_str());
}
