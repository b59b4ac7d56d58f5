// LZW coder. Codes grow from the minimum width to the maximum width; when the
// dictionary is full it starts again from scratch. The plain mode marks nothing in the
// stream when it starts again (coder and decoder do it at the same moment); the
// control-code mode (GIF picture data) writes a clear code (256) first and wherever
// the dictionary starts again, and the end code (257) last.
//
// Plain block: length (32-bit LE), method (0 stored, 1 coded), maximum width, codes.
// Control-code block: length (32-bit LE), codes. Codes are packed least significant
// bit first and zero-padded to a byte.
#include "MComp.h"
#include "MComp_Bits.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"

using namespace NComp;

namespace
{
enum
{
	LZW_CLEAR = 256,
	LZW_END = 257,
};

// The coder's dictionary: (code, next byte) -> child code, open addressing with
// linear probing. Starting again bumps a generation number instead of clearing the
// table: a slot of an older generation counts as empty.
class CLZWDictionary
{
	TCompArray<uint32> m_lKeys;   // generation << 23 | code << 8 | byte; 0 = never used
	TCompArray<uint16> m_lCodes;
	uint32 m_Mask;
	uint32 m_HashShift;
	uint32 m_Generation;          // 1 to 511

	uint32 Slot(uint32 _Code, uint32 _Byte) const { return (((_Code << 8) | _Byte) * 0x9E3779B1u) >> m_HashShift; }

public:
	// Room for _nEntries codes at most half full.
	void Init(uint32 _nEntries, const CCompSite& _Site)
	{
		uint32 Bits = 6;
		while ((1u << Bits) < 2 * _nEntries)
			Bits++;
		m_lKeys.Alloc(umint(1) << Bits, _Site);
		m_lCodes.Alloc(umint(1) << Bits, _Site);
		memset(m_lKeys.Get(), 0, sizeof(uint32) << Bits);
		m_Mask = (1u << Bits) - 1;
		m_HashShift = 32 - Bits;
		m_Generation = 1;
	}

	void Clear()
	{
		if (++m_Generation >= 512)
		{
			memset(m_lKeys.Get(), 0, sizeof(uint32) * (m_Mask + 1));
			m_Generation = 1;
		}
	}

	int32 Find(uint32 _Code, uint32 _Byte) const
	{
		uint32 Key = (m_Generation << 23) | (_Code << 8) | _Byte;
		uint32 i = Slot(_Code, _Byte);
		for (;;)
		{
			uint32 Stored = m_lKeys[i];
			if (Stored == Key)
				return m_lCodes[i];
			if ((Stored >> 23) != m_Generation)
				return -1;
			i = (i + 1) & m_Mask;
		}
	}

	// A key added again takes the newer code.
	void Add(uint32 _Code, uint32 _Byte, uint32 _Child)
	{
		uint32 Key = (m_Generation << 23) | (_Code << 8) | _Byte;
		uint32 i = Slot(_Code, _Byte);
		while ((m_lKeys[i] >> 23) == m_Generation && m_lKeys[i] != Key)
			i = (i + 1) & m_Mask;
		m_lKeys[i] = Key;
		m_lCodes[i] = uint16(_Child);
	}
};

// The coder loop of both modes. Returns the bit budget left (negative when the codes
// did not fit: 8 bits per input byte plain, 16 with control codes). _Len >= 1.
int64 LZWEncode(const uint8* _pSrc, uint32 _Len, uint32 _MinBits, uint32 _MaxBits, bool _bCC, COutputBits& _Out,
	CLZWDictionary& _Dict)
{
	const uint32 FirstCode = _bCC ? 258 : 256;
	uint32 w = _MinBits;
	uint32 Capacity = 1u << w;
	uint32 Next = FirstCode;
	int64 Budget = int64(_Len) * (_bCC ? 16 : 8);
	if (_bCC)
		_Out.Write(LZW_CLEAR, w);

	uint32 Cur = _pSrc[0];
	uint32 i = 1;
	while (i < _Len && Budget > 0)
	{
		// Extend the current string while the dictionary knows it. When the input ends
		// inside an extension, the last byte counts as the byte that failed.
		uint32 Byte;
		for (;;)
		{
			Byte = _pSrc[i++];
			int32 Child = _Dict.Find(Cur, Byte);
			if (Child < 0)
				break;
			Cur = uint32(Child);
			if (i >= _Len)
				break;
		}

		Budget -= w;
		if (Budget >= 0)
			_Out.Write(Cur, w);

		if (Next >= Capacity)
		{
			Capacity <<= 1;
			w++;
			if (w > _MaxBits)
			{
				// Start again; the control-code mode says so with the width in force.
				if (_bCC)
					_Out.Write(LZW_CLEAR, w - 1);
				_Dict.Clear();
				Next = FirstCode;
				w = _MinBits;
				Capacity = 1u << w;
				Cur = Byte;
				continue;
			}
		}
		_Dict.Add(Cur, Byte, Next);
		Next++;
		Cur = Byte;
	}

	// Final code: the last byte, again when the input ended inside an extension (the
	// decoder stops at the length and checks that repeat).
	Budget -= w;
	if (Budget >= 0)
		_Out.Write(Cur, w);
	if (_bCC)
	{
		Budget -= w;
		if (Budget >= 0)
			_Out.Write(LZW_END, w);
	}
	return Budget;
}

// One decoder table entry: an earlier occurrence of the code's string in the output.
struct CLZWEntry
{
	uint32 m_Pos;
	uint32 m_Len;
};

// The most bytes _nCodeBits bits of codes of at least _MinBits bits can produce:
// the k-th code since a start holds at most k + 1 bytes, and none more than the
// dictionary allows.
uint64 LZWMaxOutput(uint64 _nCodeBits, uint32 _MinBits, uint32 _MaxBits)
{
	uint64 nCodes = _nCodeBits / _MinBits;
	if (nCodes >= (uint64(1) << 32))
		return ~uint64(0);
	uint64 ByTriangle = nCodes * (nCodes + 1) / 2;
	uint64 ByDictionary = nCodes << _MaxBits;
	return ByTriangle < ByDictionary ? ByTriangle : ByDictionary;
}

// Decoder of both modes. Writes exactly _Len bytes (_Len >= 1) into _pOut; every code
// and length is checked. Afterwards it holds the state the coder's next code (if
// any) was written in.
class CLZWDecoder
{
public:
	const CObj* m_pSource;
	const char* m_pFunction;
	CInputBits& m_In;
	uint8* m_pOut;
	uint32 m_Len;
	uint32 m_MinBits;
	uint32 m_MaxBits;
	CLZWEntry* m_pTable;  // 2^max entries

	// State after Run: the last string's length, and the width/capacity/next code.
	uint32 m_PrevLen;
	uint32 m_Width;
	uint32 m_Capacity;
	uint32 m_Next;

	CLZWDecoder(const CObj* _pSource, const char* _pFunction, CInputBits& _In, uint8* _pOut, uint32 _Len,
		uint32 _MinBits, uint32 _MaxBits, CLZWEntry* _pTable)
		: m_pSource(_pSource), m_pFunction(_pFunction), m_In(_In), m_pOut(_pOut), m_Len(_Len), m_MinBits(_MinBits),
		  m_MaxBits(_MaxBits), m_pTable(_pTable), m_PrevLen(0), m_Width(0), m_Capacity(0), m_Next(0)
	{
	}

	// Raises the fault; codes that ran out explain any fault that follows them (and
	// need no text of their own).
	[[noreturn]] void Damaged(const char* _pFormat, uint32 _Value = 0)
	{
		if (m_In.IsOverrun())
			ThrowFormatted(m_pSource, m_pFunction, MRTC_LOCATION, "LZW block is truncated: its codes end before %u bytes are decoded.",
				m_Len);
		char Text[160];
		MRTC_snprintf(Text, sizeof(Text), _pFormat, _Value);
		ThrowFormatted(m_pSource, m_pFunction, MRTC_LOCATION, "LZW data is damaged: %s.", Text);
	}

	// A code that must be a byte; in control-code mode clear codes before it are
	// skipped (the width is then the minimum already).
	uint32 ReadByteCode(bool _bCC)
	{
		for (;;)
		{
			uint32 Code = m_In.Read(m_Width);
			if (m_In.IsOverrun())
				Damaged("");
			if (Code < 256)
				return Code;
			if (!(_bCC && Code == LZW_CLEAR))
				Damaged("code %u stands where a byte must start the dictionary", Code);
		}
	}

	template <bool bCC>
	void Run()
	{
		const uint32 FirstCode = bCC ? 258 : 256;
		const uint32 TableSize = 1u << m_MaxBits;
		uint32 w = m_MinBits;
		uint32 Capacity = 1u << w;
		uint32 Next = FirstCode;
		m_Width = w;

		// Control-code data starts with a clear code, which ReadByteCode skips like any
		// clear code before a byte; a block that starts straight with a byte code (as
		// some GIF writers do) loses nothing, and any other first code is refused.
		uint32 Pos = 0;
		m_pOut[Pos] = uint8(ReadByteCode(bCC));
		uint32 PrevPos = Pos;
		uint32 PrevLen = 1;
		Pos++;

		while (Pos < m_Len)
		{
			// A code that reads past the block ends the decoding: past its end the
			// bits read as zeros, which would otherwise go on as bytes up to the claim.
			uint32 Code = m_In.Read(w);
			if (m_In.IsOverrun())
				Damaged("");
			if (bCC && Code == LZW_CLEAR)
			{
				Next = FirstCode;
				w = m_MinBits;
				Capacity = 1u << w;
				m_Width = w;
				m_pOut[Pos] = uint8(ReadByteCode(bCC));
				PrevPos = Pos;
				PrevLen = 1;
				Pos++;
				continue;
			}
			uint32 Len;
			if (Code < 256)
			{
				Len = 1;
				m_pOut[Pos] = uint8(Code);
			}
			else if (Code >= FirstCode && Code < Next)
			{
				Len = m_pTable[Code].m_Len;
				if (Len > m_Len - Pos)
					Damaged("a string runs past the end of the data");
				// An entry ends at most at the position after the one it was made at,
				// so its string lies wholly before the output position: where the
				// output has room behind it, it is copied in 16-byte steps (bytes past
				// its end are written over by what follows).
				const uint8* pFrom = m_pOut + m_pTable[Code].m_Pos;
				uint8* pTo = m_pOut + Pos;
				if (Len + 15 <= m_Len - Pos)
					CopyEarlierOutput(pTo, pFrom, Len);
				else
					memmove(pTo, pFrom, Len);
			}
			else if (Code == Next && Next < TableSize)
			{
				// The string being defined right now: the previous one plus its first
				// byte.
				Len = PrevLen + 1;
				if (Len > m_Len - Pos)
					Damaged("a string runs past the end of the data");
				memmove(m_pOut + Pos, m_pOut + PrevPos, PrevLen);
				m_pOut[Pos + PrevLen] = m_pOut[PrevPos];
			}
			else if (bCC && Code == LZW_END)
				Damaged("the end code comes before the end of the data");
			else
				Damaged("code %u is not defined yet", Code);

			// New entry: the previous string plus the first byte of this one, which
			// follows it in the output. A full table of control-code data (its clear
			// code deferred) takes no new entries.
			if (Next < TableSize)
			{
				m_pTable[Next] = {PrevPos, PrevLen + 1};
				Next++;
			}
			PrevPos = Pos;
			PrevLen = Len;
			Pos += Len;

			if (Next >= Capacity)
			{
				if (Pos >= m_Len)
					break;
				if (bCC)
				{
					// The coder's clear code does the starting again.
					if (w < m_MaxBits)
					{
						Capacity <<= 1;
						w++;
					}
				}
				else
				{
					Capacity <<= 1;
					w++;
					if (w > m_MaxBits)
					{
						w = m_MinBits;
						Capacity = 1u << w;
						Next = FirstCode;
						m_Width = w;
						m_pOut[Pos] = uint8(ReadByteCode(false));
						PrevPos = Pos;
						PrevLen = 1;
						Pos++;
					}
				}
			}
			m_Width = w;
		}
		m_PrevLen = PrevLen;
		m_Width = w;
		m_Capacity = Capacity;
		m_Next = Next;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// CLZW
// ---------------------------------------------------------------------------------
void CLZW::SetCompress(const CCompressSettings& _Settings)
{
	MRTC_ProfileScope Scope("CLZW::SetCompress");
	const CLZWSettings* pSettings = dynamic_cast<const CLZWSettings*>(&_Settings);
	ECompressTypes Type = _Settings.GetCompressType();
	if (!pSettings || (Type != COMPRESSTYPE_LZW && Type != COMPRESSTYPE_LZW_GIF))
		ThrowError("SetCompress", "Incompatible LZW-compression settings.");
	uint8 MinBits = pSettings->GetMinimumBits();
	if (MinBits >= 1 && MinBits <= 8)
		ThrowError("SetCompress", "Minimum code size may not be less than 9.");
	uint8 MaxBits = pSettings->GetMaximumBits();
	if (MaxBits < 9)
		ThrowError("SetCompress", "Maximum code size may not be less than 9.");
	if (MaxBits > 15)
		ThrowError("SetCompress", "Maximum code size may not exceed 15.");
	if (MaxBits < MinBits)
		ThrowError("SetCompress", "Minimum code size may not be greater than the maximum code size.");
	m_MinimumBits = MinBits;
	m_MaximumBits = MaxBits;
	m_bControlCodes = pSettings->GetControlCodesFlag();
}

void* CLZW::Compress(const void* _pSrc, void* _pDst, uint32 _SrcLen)
{
	if (m_bControlCodes)
		return CompressWithCC(_pSrc, _pDst, _SrcLen);

	MRTC_ProfileScope Scope("CLZW::Compress");
	if (_SrcLen > 0xffffffff - 79)
		MCOMP_THROW("Compress", "An input of %u bytes is too large for one block.", _SrcLen);
	const uint8* pSrc = (const uint8*)_pSrc;
	CCompOutput Out(_pDst, umint(_SrcLen) + 10, MCOMP_SITE("Compress"));
	uint8* pDst = Out.Get();
	MRTC_StoreLE32(pDst, _SrcLen);

	int64 Budget = -1;
	umint nCodeBytes = 0;
	if (_SrcLen > 0)
	{
		uint32 MinBits = m_MinimumBits ? m_MinimumBits : 9;
		uint32 nEntries = uint32(1) << m_MaximumBits;
		CLZWDictionary Dict;
		Dict.Init(_SrcLen < nEntries ? _SrcLen : nEntries, MCOMP_SITE("Compress"));
		pDst[4] = 1;
		pDst[5] = m_MaximumBits;
		// The budget keeps the codes within the input length.
		COutputBits Bits(pDst + 6, umint(_SrcLen) + 4);
		Budget = LZWEncode(pSrc, _SrcLen, MinBits, m_MaximumBits, false, Bits, Dict);
		if (Budget >= 0)
		{
			Bits.Flush();
			nCodeBytes = Bits.GetBytesUsed();
		}
	}

	if (Budget < 0)
	{
		pDst[4] = 0;
		if (_SrcLen)
			memcpy(pDst + 5, pSrc, _SrcLen);
		m_CompressedLength = _SrcLen + 5;
	}
	else
		m_CompressedLength = uint32(6 + nCodeBytes);
	return Out.Release();
}

void* CLZW::CompressWithCC(const void* _pSrc, void* _pDst, uint32 _SrcLen)
{
	MRTC_ProfileScope Scope("CLZW::CompressWithCC");
	if (_SrcLen > 0x7ffffff0)
		MCOMP_THROW("CompressWithCC", "An input of %u bytes is too large for one block.", _SrcLen);
	// No byte, no code: the end code alone exceeds the budget.
	if (_SrcLen == 0)
		ThrowError("CompressWithCC", "Compression failed.");
	const uint8* pSrc = (const uint8*)_pSrc;
	CCompOutput Out(_pDst, 2 * umint(_SrcLen) + 8, MCOMP_SITE("Compress"));
	uint8* pDst = Out.Get();
	MRTC_StoreLE32(pDst, _SrcLen);

	uint32 MinBits = m_MinimumBits ? m_MinimumBits : 9;
	uint32 nEntries = uint32(1) << m_MaximumBits;
	CLZWDictionary Dict;
	Dict.Init(_SrcLen < nEntries ? _SrcLen : nEntries, MCOMP_SITE("Compress"));
	// Budgeted codes take at most 15 bits per byte plus two, and clear codes come at
	// most once per 254 codes, so 2 x length + 4 bytes always hold the stream. A
	// caller's buffer holds length + GetCompDestExtra() bytes: a stream that does not
	// fit there fails like one over the budget.
	const umint Capacity = _pDst ? umint(_SrcLen) + GetCompDestExtra() - 4 : 2 * umint(_SrcLen) + 4;
	COutputBits Bits(pDst + 4, Capacity, true);
	int64 Budget = LZWEncode(pSrc, _SrcLen, MinBits, m_MaximumBits, true, Bits, Dict);
	if (Budget >= 0)
		Bits.Flush();
	if (Budget < 0 || Bits.IsFull())
		ThrowError("CompressWithCC", "Compression failed.");
	m_CompressedLength = uint32(4 + Bits.GetBytesUsed());
	return Out.Release();
}

void* CLZW::DecompressChecked(const void* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength)
{
	if (m_bControlCodes)
		return DecompressWithCC((const uint8*)_pBlock, _BlockSize, _pDst, _MaxLength);

	MRTC_ProfileScope Scope("CLZW::Decompress");
	const uint8* pBlock = (const uint8*)_pBlock;
	if (_BlockSize < 5)
		MCOMP_THROW("Decompress", "LZW block is truncated: %u bytes, a block holds at least 5.", uint32(_BlockSize));
	uint32 Len = MRTC_LoadLE32(pBlock);
	uint32 Method = pBlock[4];
	if (Len > _MaxLength)
		MCOMP_THROW("Decompress", "LZW block claims %u bytes, more than the limit of %u.", Len, _MaxLength);

	if (Method == 0)
	{
		if (_BlockSize - 5 < Len)
			MCOMP_THROW("Decompress", "Stored LZW block is truncated: it holds %u of its %u bytes.", uint32(_BlockSize - 5), Len);
		CCompOutput Out(_pDst, Len, MCOMP_SITE("Decompress"));
		if (Len)
			memcpy(Out.Get(), pBlock + 5, Len);
		return Out.Release();
	}
	if (Method != 1)
		MCOMP_THROW("Decompress", "LZW block has the unknown method %u.", Method);
	if (_BlockSize < 6)
		MCOMP_THROW("Decompress", "LZW block is truncated: its code width is missing.");

	uint32 MaxBits = pBlock[5];
	uint32 MinBits = m_MinimumBits ? m_MinimumBits : 9;
	if (MaxBits < 9 || MaxBits > 15)
		MCOMP_THROW("Decompress", "LZW data is damaged: maximum code width %u is not 9 to 15.", MaxBits);
	if (MaxBits < MinBits)
		MCOMP_THROW("Decompress", "LZW block's maximum code width %u is below this coder's minimum %u.", MaxBits, MinBits);
	if (Len > LZWMaxOutput(uint64(_BlockSize - 6) * 8, MinBits, MaxBits))
		MCOMP_THROW("Decompress", "LZW block claims %u bytes, more than its %u bytes of codes can produce.", Len,
			uint32(_BlockSize - 6));

	CCompOutput Out(_pDst, Len, MCOMP_SITE("Decompress"));
	if (Len == 0)
		return Out.Release();
	TCompArray<CLZWEntry> lTable;
	lTable.Alloc(umint(1) << MaxBits, MCOMP_SITE("Decompress"));
	CInputBits In(pBlock + 6, _BlockSize - 6);
	CLZWDecoder Decoder(this, "Decompress", In, Out.Get(), Len, MinBits, MaxBits, lTable.Get());
	Decoder.Run<false>();

	// When the input ended inside an extension the coder wrote the last byte once
	// more, after the dictionary step of its last code; it must be there.
	if (Decoder.m_PrevLen >= 2)
	{
		uint32 w = Decoder.m_Width;
		if (Decoder.m_Next >= Decoder.m_Capacity)
			w = (w + 1 > MaxBits) ? MinBits : w + 1;
		if (In.Read(w) != Out.Get()[Len - 1] && !In.IsOverrun())
			MCOMP_THROW("Decompress", "LZW data is damaged: the final code does not repeat the last byte.");
	}
	if (In.IsOverrun())
		MCOMP_THROW("Decompress", "LZW block is truncated: its codes end before %u bytes are decoded.", Len);
	return Out.Release();
}

void* CLZW::DecompressWithCC(const uint8* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength)
{
	MRTC_ProfileScope Scope("CLZW::DecompressWithCC");
	if (_BlockSize < 4)
		MCOMP_THROW("DecompressWithCC", "LZW block is truncated: %u bytes, a block holds at least 4.", uint32(_BlockSize));
	uint32 Len = MRTC_LoadLE32(_pBlock);
	if (Len > _MaxLength)
		MCOMP_THROW("DecompressWithCC", "LZW block claims %u bytes, more than the limit of %u.", Len, _MaxLength);
	uint32 MinBits = m_MinimumBits ? m_MinimumBits : 9;
	uint32 MaxBits = m_MaximumBits;
	// The leading clear code produces nothing, but it may be missing: the bound counts
	// every code.
	uint64 nCodeBits = uint64(_BlockSize - 4) * 8;
	if (Len > LZWMaxOutput(nCodeBits, MinBits, MaxBits))
		MCOMP_THROW("DecompressWithCC", "LZW block claims %u bytes, more than its %u bytes of codes can produce.", Len,
			uint32(_BlockSize - 4));

	CCompOutput Out(_pDst, Len, MCOMP_SITE("DecompressWithCC"));
	if (Len == 0)
		return Out.Release();
	TCompArray<CLZWEntry> lTable;
	lTable.Alloc(umint(1) << MaxBits, MCOMP_SITE("DecompressWithCC"));
	CInputBits In(_pBlock + 4, _BlockSize - 4);
	CLZWDecoder Decoder(this, "DecompressWithCC", In, Out.Get(), Len, MinBits, MaxBits, lTable.Get());
	Decoder.Run<true>();
	// Decoding stops at the length: the end code (and a repeated last byte before it)
	// is not needed, so data from other GIF writers that end differently still reads.
	if (In.IsOverrun())
		MCOMP_THROW("DecompressWithCC", "LZW block is truncated: its codes end before %u bytes are decoded.", Len);
	return Out.Release();
}
