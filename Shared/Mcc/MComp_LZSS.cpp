// LZSS coder: literals and (position, length) matches against the last window-size
// bytes, found with a binary search tree of the window's strings per two-byte prefix.
//
// Type 6 block: length n (32-bit LE), method (0 stored, 1 coded), Huffman flag 0, then
// one bit stream (least significant bit first): 8 bits each of the offset width f, the
// length width L, the minimum match t and the maximum match (low 8 bits), then tokens:
// a literal is bit 0 and 8 bits; a match is bit 1, f bits of position counted from the
// window start (the oldest byte still in the window) and L bits of length - t.
//
// Type 7 block: n, method, Huffman flag 1, the offsets of five Huffman blocks (flags,
// low position bits, high position bits, lengths, literals; 32-bit LE each, the first
// always 30), f, L, t and the maximum (a byte each), then the five blocks.
#include "MComp.h"
#include "MComp_Bits.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"

#include <cmath>

using namespace NComp;

namespace
{
enum : uint16
{
	LZSS_NONE = 0xffff,  // no node
	LZSS_ROOT = 0xfffe,  // parent of a bucket's root
	LZSS_FREE = 0xfffd,  // a free slot of a short input's bucket table
};

enum
{
	SMALLER = 0,
	LARGER = 1,
};

// Offset of the first byte from _k on where _pA and _pB differ, or _Limit. Both must
// be readable up to _Limit.
inline uint32 MatchEnd(const uint8* _pA, const uint8* _pB, uint32 _k, uint32 _Limit)
{
	while (_k + 8 <= _Limit)
	{
		uint64 Diff = MRTC_LoadLE64(_pA + _k) ^ MRTC_LoadLE64(_pB + _k);
		if (Diff)
			return _k + (uint32(__builtin_ctzll(Diff)) >> 3);
		_k += 8;
	}
	while (_k < _Limit && _pA[_k] == _pB[_k])
		_k++;
	return _k;
}

// The match search of one Compress call: bucket heads per two-byte prefix and one
// tree node per window slot, both tables filled with 0xFF at the start.
class CLZSSMatcher
{
public:
	struct CNode
	{
		uint16 m_Parent;   // LZSS_NONE: in no tree; LZSS_ROOT: a bucket's root
		uint16 m_Child[2]; // SMALLER, LARGER; LZSS_NONE: none
		uint16 m_Unused;
		uint32 m_Pos;      // input position of the string the node stands for
		uint64 m_Next8;    // its bytes at offsets 2-9, the first in the top byte
	};

	const uint8* m_pSrc;
	uint32 m_Len;
	uint64 m_InsertMask;  // the bytes of m_Next8 that insertion compares
	uint32 m_Window;
	uint32 m_WindowMask;
	int32 m_MinMatch;
	uint32 m_MaxMatch;
	// The tree root of each two-byte prefix: indexed by the prefix, or for a short input
	// a table of only its own prefixes (m_BucketMask + 1 slots, m_lBucketKeys naming
	// each slot's prefix), small enough to come from reused heap memory rather than
	// fresh pages.
	TCompArray<uint16> m_lBuckets;
	TCompArray<uint16> m_lBucketKeys;
	uint32 m_BucketMask = 0; // 0: indexed by the prefix
	TCompArray<CNode> m_lNodes;

	uint32 m_Pos;   // current input position
	uint32 m_Ring;  // window slot of the current position
	uint32 m_Fill;  // bytes in the window
	int32 m_BestLen;
	uint32 m_BestPos;

	CLZSSMatcher(const uint8* _pSrc, uint32 _Len, uint32 _Window, int32 _MinMatch, int32 _MaxMatch)
		: m_pSrc(_pSrc), m_Len(_Len), m_Window(_Window), m_WindowMask(_Window - 1), m_MinMatch(_MinMatch),
		  m_MaxMatch(uint32(_MaxMatch)), m_Pos(0), m_Ring(0), m_Fill(0), m_BestLen(0), m_BestPos(0)
	{
		// Insertion compares offsets 2 up to the maximum match length.
		m_InsertMask = m_MaxMatch >= 10 ? ~uint64(0) : ~uint64(0) << (8 * (10 - m_MaxMatch));
	}

	void Init(const CCompSite& _Site)
	{
		// Only the buckets of the input's own prefixes and the window slots of its
		// positions are ever read: a short input gets a bucket table of just its
		// prefixes, and only its slots are cleared.
		uint32 nSlots = m_Len < m_Window ? m_Len : m_Window;
		m_lNodes.Alloc(nSlots, _Site);
		if (m_Len < 65536 / 8)
		{
			// Twice as many slots as positions, so a table is at most half full.
			uint32 nBuckets = 16;
			while (nBuckets < 2 * m_Len)
				nBuckets *= 2;
			m_lBuckets.Alloc(nBuckets, _Site);
			m_lBucketKeys.Alloc(nBuckets, _Site);
			m_BucketMask = nBuckets - 1;
			for (uint32 i = 0; i < nBuckets; i++)
				m_lBuckets[i] = LZSS_FREE;
			for (uint32 i = 0; i < m_Len; i++)
			{
				const uint32 Key = GetKey(i);
				uint32 b = BucketHome(Key);
				while (m_lBuckets[b] != LZSS_FREE && m_lBucketKeys[b] != Key)
					b = (b + 1) & m_BucketMask;
				if (m_lBuckets[b] == LZSS_FREE)
				{
					m_lBucketKeys[b] = uint16(Key);
					m_lBuckets[b] = LZSS_NONE;
				}
			}
		}
		else
		{
			m_lBuckets.Alloc(65536, _Site);
			memset(m_lBuckets.Get(), 0xff, 65536 * sizeof(uint16));
		}
		memset(m_lNodes.Get(), 0xff, umint(nSlots) * sizeof(CNode));
	}

	uint32 BucketHome(uint32 _Key) const { return ((_Key * 0x9e3779b1u) >> 16) & m_BucketMask; }
	// The root of the tree of prefix _Key, the prefix of a position of the input. A
	// short input's table holds every such prefix, so the search ends at its slot.
	uint16& Bucket(uint32 _Key)
	{
		if (!m_BucketMask)
			return m_lBuckets[_Key];
		uint32 b = BucketHome(_Key);
		while (m_lBucketKeys[b] != _Key)
			b = (b + 1) & m_BucketMask;
		return m_lBuckets[b];
	}

	// Input bytes; at or beyond the end they read as 0.
	uint32 GetSrc(uint32 _i) const { return _i < m_Len ? m_pSrc[_i] : 0; }
	uint32 GetKey(uint32 _i) const { return (GetSrc(_i) << 8) | GetSrc(_i + 1); }

	// The bytes at offsets 2-9 from _i as one number whose order is that of the
	// bytes (first byte on top); bytes at or beyond the end read as 0.
	uint64 GetNext8(uint32 _i) const
	{
		if (uint64(_i) + 10 <= m_Len)
			return __builtin_bswap64(MRTC_LoadLE64(m_pSrc + _i + 2));
		uint64 Value = 0;
		for (uint32 k = 2; k < 10; k++)
			Value = (Value << 8) | GetSrc(_i + k);
		return Value;
	}

	// The sign of the first differing byte of two different Next8 values.
	static int Next8Sign(uint64 _a, uint64 _b) { return _a > _b ? 1 : -1; }
	// Offset of the first differing byte of two different Next8 values (2 to 9).
	static uint32 Next8End(uint64 _a, uint64 _b) { return 2 + (uint32(__builtin_clzll(_a ^ _b)) >> 3); }

	// The longest earlier string matching the current position, walking its prefix's
	// tree; among equal lengths the first found stays.
	void FindMaxMatch()
	{
		const uint32 p = m_Pos;
		const uint32 Remaining = m_Len - p;
		const uint8* pA = m_pSrc + p;
		// Offsets 2-9 compare through the nodes' copies; only bytes inside the
		// compared range decide, so padding past the end never counts.
		const uint64 Next8 = GetNext8(p);
		const bool bNext8Real = uint64(p) + 10 <= m_Len;
		uint32 Node = Bucket(GetKey(p));
		while (Node != LZSS_NONE)
		{
			const CNode& N = m_lNodes[Node];
			const uint32 q = N.m_Pos;
			const uint8* pB = m_pSrc + q;
			uint32 Cap = m_MaxMatch;
			if (Remaining < Cap)
				Cap = Remaining;
			if (p - q < Cap)
				Cap = p - q;
			int Diff;
			if (Cap > 2)
			{
				// The first two bytes agree by the prefix.
				uint32 Len;
				if (Next8 != N.m_Next8)
				{
					Len = Next8End(Next8, N.m_Next8);
					Diff = Next8Sign(Next8, N.m_Next8);
				}
				else
				{
					Len = Cap > 10 ? MatchEnd(pA, pB, 10, Cap) : 10;
					Diff = Len < Cap ? int(pA[Len]) - int(pB[Len]) : 0;
				}
				if (Len >= Cap)
				{
					Len = Cap;
					Diff = 0;
				}
				if (int32(Len) > m_BestLen)
				{
					m_BestLen = int32(Len);
					m_BestPos = q;
					if (Len == m_MaxMatch)
						return;
				}
			}
			else if (bNext8Real)
			{
				// Too close or too near the end to match: compare only to pick the side,
				// up to the end of the input.
				if (Next8 != N.m_Next8)
					Diff = Next8Sign(Next8, N.m_Next8);
				else
				{
					uint32 k = MatchEnd(pA, pB, 10, Remaining);
					Diff = k < Remaining ? int(pA[k]) - int(pB[k]) : 0;
				}
			}
			else
			{
				uint32 k = MatchEnd(pA, pB, 2, Remaining > 2 ? Remaining : 2);
				Diff = k < Remaining ? int(pA[k]) - int(pB[k]) : 0;
			}
			Node = N.m_Child[Diff >= 0];
		}
	}

	// Takes node _X out of its tree; its place goes to a replacement that keeps the
	// tree in order.
	void RemoveNode(uint32 _X)
	{
		CNode& X = m_lNodes[_X];
		uint32 R;
		if (X.m_Child[SMALLER] == LZSS_NONE)
			R = X.m_Child[LARGER];
		else if (X.m_Child[LARGER] == LZSS_NONE)
			R = X.m_Child[SMALLER];
		else
		{
			uint32 S = X.m_Child[SMALLER];
			uint32 G = X.m_Child[LARGER];
			if (m_lNodes[S].m_Child[LARGER] == LZSS_NONE)
			{
				R = S;
				m_lNodes[R].m_Child[LARGER] = uint16(G);
				m_lNodes[G].m_Parent = uint16(R);
			}
			else if (m_lNodes[G].m_Child[SMALLER] == LZSS_NONE)
			{
				R = G;
				m_lNodes[R].m_Child[SMALLER] = uint16(S);
				m_lNodes[S].m_Parent = uint16(R);
			}
			else
			{
				R = G;
				while (m_lNodes[R].m_Child[SMALLER] != LZSS_NONE)
					R = m_lNodes[R].m_Child[SMALLER];
				uint32 RParent = m_lNodes[R].m_Parent;
				uint32 RLarger = m_lNodes[R].m_Child[LARGER];
				m_lNodes[RParent].m_Child[SMALLER] = uint16(RLarger);
				if (RLarger != LZSS_NONE)
					m_lNodes[RLarger].m_Parent = uint16(RParent);
				m_lNodes[R].m_Child[SMALLER] = uint16(S);
				m_lNodes[S].m_Parent = uint16(R);
				m_lNodes[R].m_Child[LARGER] = uint16(G);
				m_lNodes[G].m_Parent = uint16(R);
			}
		}

		uint32 Parent = X.m_Parent;
		if (Parent == LZSS_ROOT)
			Bucket(GetKey(X.m_Pos)) = uint16(R);
		else if (m_lNodes[Parent].m_Child[SMALLER] == _X)
			m_lNodes[Parent].m_Child[SMALLER] = uint16(R);
		else
			m_lNodes[Parent].m_Child[LARGER] = uint16(R);
		if (R != LZSS_NONE)
			m_lNodes[R].m_Parent = uint16(Parent);
		X.m_Parent = LZSS_NONE;
	}

	// Frees the slots the next _Advance positions will take, the last one first.
	void DeleteOldStrings(uint32 _Advance)
	{
		for (uint32 j = _Advance; j-- > 0;)
		{
			uint32 Slot = (m_Ring + j) & m_WindowMask;
			if (m_lNodes[Slot].m_Parent != LZSS_NONE)
				RemoveNode(Slot);
		}
	}

	// The order of the strings at _p and at an earlier _q over offsets 2 up to the
	// maximum match length (no further than _q's string reaches), when _p's string runs
	// past the end of the input, where its bytes read as zeros: the sign of the first
	// differing byte, 0 when none differs. Real bytes are compared 8 at a time, then the
	// first non-zero byte of _q's string past _p's end decides.
	int CompareNearEnd(uint32 _p, uint32 _q) const
	{
		const uint32 Limit = m_Len - _q < m_MaxMatch ? m_Len - _q : m_MaxMatch;
		const uint32 Inside = m_Len - _p; // below Limit, as _q < _p
		uint32 k = 2;
		if (Inside > k)
		{
			k = MatchEnd(m_pSrc + _p, m_pSrc + _q, k, Inside);
			if (k < Inside)
				return int(m_pSrc[_p + k]) - int(m_pSrc[_q + k]);
		}
		const uint8* pQ = m_pSrc + _q;
		while (k + 8 <= Limit && MRTC_LoadLE64(pQ + k) == 0)
			k += 8;
		for (; k < Limit; k++)
			if (pQ[k])
				return -int(pQ[k]);
		return 0;
	}

	// Puts the strings at the next _Advance positions into their trees, ordered by
	// their bytes from offset 2 up to the maximum match length. A string equal to a
	// node over that range is left out (the older position stays).
	void InsertNewStrings(uint32 _Advance)
	{
		for (uint32 i = 0; i < _Advance; i++)
		{
			const uint32 p = m_Pos + i;
			const uint32 Slot = (m_Ring + i) & m_WindowMask;
			CNode& X = m_lNodes[Slot];
			X.m_Child[SMALLER] = LZSS_NONE;
			X.m_Child[LARGER] = LZSS_NONE;
			X.m_Pos = p;
			X.m_Next8 = GetNext8(p);
			const uint64 Next8 = X.m_Next8 & m_InsertMask;
			uint16& Head = Bucket(GetKey(p));
			if (Head == LZSS_NONE)
			{
				Head = uint16(Slot);
				X.m_Parent = LZSS_ROOT;
				continue;
			}
			const bool bInside = uint64(p) + m_MaxMatch <= m_Len;
			uint32 Cur = Head;
			for (;;)
			{
				CNode& C = m_lNodes[Cur];
				const uint32 q = C.m_Pos;
				int Diff;
				if (bInside)
				{
					uint64 Other = C.m_Next8 & m_InsertMask;
					if (Next8 != Other)
						Diff = Next8Sign(Next8, Other);
					else if (m_MaxMatch > 10)
					{
						uint32 k = MatchEnd(m_pSrc + p, m_pSrc + q, 10, m_MaxMatch);
						Diff = k < m_MaxMatch ? int(m_pSrc[p + k]) - int(m_pSrc[q + k]) : 0;
					}
					else
						Diff = 0;
				}
				else
				{
					Diff = CompareNearEnd(p, q);
				}
				if (Diff == 0)
					break;
				uint16& Side = C.m_Child[Diff > 0];
				if (Side == LZSS_NONE)
				{
					Side = uint16(Slot);
					X.m_Parent = uint16(Cur);
					break;
				}
				Cur = Side;
			}
		}
	}

	// Tokenises the input into _Sink until it is used up or the sink asks to stop.
	template <class TSink>
	void Run(TSink& _Sink)
	{
		m_Pos = 0;
		m_Ring = 0;
		m_Fill = 0;
		while (m_Pos < m_Len)
		{
			if (_Sink.ShouldStop())
				return;
			m_BestLen = m_MinMatch - 1;
			FindMaxMatch();
			uint32 Advance;
			if (m_BestLen < m_MinMatch)
			{
				_Sink.Literal(m_pSrc[m_Pos]);
				Advance = 1;
			}
			else
			{
				_Sink.Match(m_BestPos - (m_Pos - m_Fill), uint32(m_BestLen));
				Advance = uint32(m_BestLen);
			}
			DeleteOldStrings(Advance);
			InsertNewStrings(Advance);
			m_Ring = (m_Ring + Advance) & m_WindowMask;
			m_Pos += Advance;
			m_Fill = m_Fill + Advance < m_Window ? m_Fill + Advance : m_Window;
		}
	}
};

// Tokens of a type 6 block: one bit stream; stops once the block would not be
// smaller than the input.
class CLZSSBitSink
{
public:
	COutputBits& m_Out;
	uint32 m_Len;
	uint32 m_OffsetBits;
	uint32 m_LengthBits;
	uint32 m_MinMatch;

	CLZSSBitSink(COutputBits& _Out, uint32 _Len, uint32 _OffsetBits, uint32 _LengthBits, uint32 _MinMatch)
		: m_Out(_Out), m_Len(_Len), m_OffsetBits(_OffsetBits), m_LengthBits(_LengthBits), m_MinMatch(_MinMatch)
	{
	}
	bool ShouldStop() const { return 6 + m_Out.GetBytesUsed() >= m_Len; }
	void Literal(uint32 _Byte) { m_Out.Write(_Byte << 1, 9); }
	void Match(uint32 _Pos, uint32 _Len)
	{
		// Flag, position and length in one write: 1 + f + L is at most 32 bits.
		m_Out.Write(1 | (_Pos << 1) | ((_Len - m_MinMatch) << (1 + m_OffsetBits)), 1 + m_OffsetBits + m_LengthBits);
	}
};

// Tokens of a type 7 block: five separate streams.
class CLZSSStreamSink
{
public:
	COutputBits& m_Flags;
	COutputBits& m_Low;
	COutputBits& m_High;
	COutputBits& m_Lengths;
	uint8* m_pLiterals;
	uint32 m_nLiterals;
	uint32 m_LowBits;
	uint32 m_HighBits;
	uint32 m_LengthBits;
	uint32 m_MinMatch;

	CLZSSStreamSink(COutputBits& _Flags, COutputBits& _Low, COutputBits& _High, COutputBits& _Lengths, uint8* _pLiterals,
		uint32 _LowBits, uint32 _HighBits, uint32 _LengthBits, uint32 _MinMatch)
		: m_Flags(_Flags), m_Low(_Low), m_High(_High), m_Lengths(_Lengths), m_pLiterals(_pLiterals), m_nLiterals(0),
		  m_LowBits(_LowBits), m_HighBits(_HighBits), m_LengthBits(_LengthBits), m_MinMatch(_MinMatch)
	{
	}
	bool ShouldStop() const { return false; }
	void Literal(uint32 _Byte)
	{
		m_Flags.Write(0, 1);
		m_pLiterals[m_nLiterals++] = uint8(_Byte);
	}
	void Match(uint32 _Pos, uint32 _Len)
	{
		m_Flags.Write(1, 1);
		m_Low.Write(_Pos, m_LowBits);
		m_High.Write(_Pos >> m_LowBits, m_HighBits);
		m_Lengths.Write(_Len - m_MinMatch, m_LengthBits);
	}
};

// log2(x) - 0.5 rounded to single precision, then to the nearest integer with ties
// to even: the bits a length field of x values is taken to cost.
int LZSSLengthCost(int32 _x)
{
	float Value = float(std::log2(double(_x)) - 0.5);
	return int(std::nearbyint(Value));
}

// Staging sizes of the five token streams for n input bytes (each stream's bytes
// fit, as every match covers at least t bytes).
void LZSSStreamSizes(uint64 _n, uint32 _OffsetBits, uint32 _LengthBits, uint32 _MinMatch, uint64* _pSizes)
{
	uint32 LowBits = _OffsetBits / 2;
	uint32 HighBits = _OffsetBits - LowBits;
	_pSizes[0] = _n / 8 + 1;
	_pSizes[1] = _n * LowBits / 8 / _MinMatch + 1;
	_pSizes[2] = _n * HighBits / 8 / _MinMatch + 1;
	_pSizes[3] = _n * _LengthBits / 8 / _MinMatch + 1;
	_pSizes[4] = _n;
}

// The most bytes a token sequence can produce with at most _nLiterals literals and at
// most _nMatches matches of at most _MaxMatch bytes each. A match copies only bytes
// already produced, so it adds at most what was produced and at most _MaxMatch;
// putting every literal first therefore gives the most: the output doubles until it
// reaches _MaxMatch, and from there each match adds a whole _MaxMatch. Saturates at
// 2^64 - 1.
uint64 LZSSMaxOutput(uint64 _nLiterals, uint64 _nMatches, uint64 _MaxMatch)
{
	uint64 Out = _nLiterals;
	while (_nMatches && Out && Out < _MaxMatch)
	{
		Out += Out;
		_nMatches--;
	}
	if (!Out)
		return 0;
	if (_nMatches > (~uint64(0) - Out) / _MaxMatch)
		return ~uint64(0);
	return Out + _nMatches * _MaxMatch;
}

// The longest match a block's fields allow: the length field's largest value plus
// t, and no more than the window holds.
uint64 LZSSMaxMatch(uint32 _OffsetBits, uint32 _LengthBits, uint32 _MinMatch)
{
	uint64 ByLength = (uint64(1) << _LengthBits) - 1 + _MinMatch;
	uint64 ByWindow = uint64(1) << _OffsetBits;
	uint64 Max = ByLength < ByWindow ? ByLength : ByWindow;
	return Max ? Max : 1;
}
} // namespace

// ---------------------------------------------------------------------------------
// CLZSS
// ---------------------------------------------------------------------------------
CLZSS::CLZSS()
	: m_WindowSize(4096), m_MinMatchLength(3), m_MaxMatchLength(18), m_bHuffman(false), m_OffsetBits(12), m_LengthBits(4)
{
}

void CLZSS::SetCompress(const CCompressSettings& _Settings)
{
	MRTC_ProfileScope Scope("CLZSS::SetCompress");
	const CLZSSSettings* pSettings = dynamic_cast<const CLZSSSettings*>(&_Settings);
	if (!pSettings || _Settings.GetCompressType() != COMPRESSTYPE_LZSS)
		ThrowError("SetCompress", "Incompatible LZSS-compression settings.");
	uint32 Window = pSettings->GetWindowSize();
	int32 MaxMatch = pSettings->GetMaxMatchLength();
	bool bHuffman = pSettings->GetHuffman();

	// Everything is checked before anything is stored.
	if (Window == 0 || (Window & (Window - 1)) != 0)
		ThrowError("SetCompress", "Window size must be a power of 2.");
	// Node numbers are 16-bit with two values reserved.
	if (Window > 32768)
		ThrowError("SetCompress", "Window size may not exceed 32768.");
	// The Huffman variant splits positions into two fields of at least one bit.
	if (Window < 4)
		ThrowError("SetCompress", "Window size may not be less than 4.");
	// Below 4 the derivation of the minimum match and the length field degenerates.
	if (MaxMatch < 4)
		ThrowError("SetCompress", "Maximum match length may not be less than 4.");

	int32 OffsetBits = 0;
	while ((1u << OffsetBits) < Window)
		OffsetBits++;
	// The shortest match whose token costs less than that many literals (9 bits each).
	int32 MinMatch = 0;
	while (MinMatch < MaxMatch - 1 && !(9 * MinMatch > OffsetBits + 2 + LZSSLengthCost(MaxMatch - MinMatch)))
		MinMatch++;
	int32 LengthBits = 0;
	while ((MaxMatch - MinMatch) >> LengthBits)
		LengthBits++;

	m_WindowSize = Window;
	m_MaxMatchLength = MaxMatch;
	m_bHuffman = bHuffman;
	m_OffsetBits = OffsetBits;
	m_MinMatchLength = MinMatch;
	m_LengthBits = LengthBits;
}

void* CLZSS::Compress(const void* _pSrc, void* _pDst, uint32 _SrcLen)
{
	if (m_bHuffman)
		return CompressWithHuffman(_pSrc, _pDst, _SrcLen);

	MRTC_ProfileScope Scope("CLZSS::Compress");
	if (_SrcLen > 0xffffffff - 79)
		MCOMP_THROW("Compress", "An input of %u bytes is too large for one block.", _SrcLen);
	const uint8* pSrc = (const uint8*)_pSrc;
	CCompOutput Out(_pDst, umint(_SrcLen) + 14, MCOMP_SITE("Compress"));
	uint8* pDst = Out.Get();
	MRTC_StoreLE32(pDst, _SrcLen);

	// The header alone takes 10 bytes: shorter inputs are stored at once.
	umint nCoded = 0;
	if (_SrcLen > 10)
	{
		CLZSSMatcher Matcher(pSrc, _SrcLen, m_WindowSize, m_MinMatchLength, m_MaxMatchLength);
		Matcher.Init(MCOMP_SITE("Compress"));
		pDst[4] = 1;
		pDst[5] = 0;
		// The coder stops once the block reaches the input length, within one token
		// (at most 4 bytes) of it.
		COutputBits Bits(pDst + 6, umint(_SrcLen) + 8);
		Bits.Write(uint32(m_OffsetBits), 8);
		Bits.Write(uint32(m_LengthBits), 8);
		Bits.Write(uint32(m_MinMatchLength), 8);
		Bits.Write(uint32(m_MaxMatchLength) & 0xff, 8);
		CLZSSBitSink Sink(Bits, _SrcLen, uint32(m_OffsetBits), uint32(m_LengthBits), uint32(m_MinMatchLength));
		Matcher.Run(Sink);
		if (Matcher.m_Pos >= _SrcLen && 6 + Bits.GetBytesUsed() < _SrcLen)
		{
			Bits.Flush();
			nCoded = 6 + Bits.GetBytesUsed();
		}
	}

	if (nCoded)
		m_CompressedLength = uint32(nCoded);
	else
	{
		pDst[4] = 0;
		if (_SrcLen)
			memcpy(pDst + 5, pSrc, _SrcLen);
		m_CompressedLength = _SrcLen + 5;
	}
	return Out.Release();
}

void* CLZSS::CompressWithHuffman(const void* _pSrc, void* _pDst, uint32 _SrcLen)
{
	MRTC_ProfileScope Scope("CLZSS::CompressWithHuffman");
	if (_SrcLen > 0xffffffff - 79)
		MCOMP_THROW("CompressWithHuffman", "An input of %u bytes is too large for one block.", _SrcLen);
	const uint8* pSrc = (const uint8*)_pSrc;
	CCompOutput Out(_pDst, umint(_SrcLen) + 79, MCOMP_SITE("CompressWithHuffman"));
	uint8* pDst = Out.Get();
	MRTC_StoreLE32(pDst, _SrcLen);

	uint32 Coded = 0;
	if (_SrcLen > 30)
	{
		uint32 LowBits = uint32(m_OffsetBits) / 2;
		uint32 HighBits = uint32(m_OffsetBits) - LowBits;
		uint64 lSize[5];
		LZSSStreamSizes(_SrcLen, uint32(m_OffsetBits), uint32(m_LengthBits), uint32(m_MinMatchLength), lSize);
		uint64 StageSize = lSize[0] + lSize[1] + lSize[2] + lSize[3] + lSize[4] + 4;
		TCompArray<uint8> lStage;
		lStage.Alloc(umint(StageSize), MCOMP_SITE("CompressWithHuffman"));
		uint8* lpStream[5];
		lpStream[0] = lStage.Get();
		for (int i = 1; i < 5; i++)
			lpStream[i] = lpStream[i - 1] + lSize[i - 1];

		COutputBits Flags(lpStream[0], umint(lSize[0]));
		COutputBits Low(lpStream[1], umint(lSize[1]));
		COutputBits High(lpStream[2], umint(lSize[2]));
		COutputBits Lengths(lpStream[3], umint(lSize[3]));
		{
			CLZSSMatcher Matcher(pSrc, _SrcLen, m_WindowSize, m_MinMatchLength, m_MaxMatchLength);
			Matcher.Init(MCOMP_SITE("CompressWithHuffman"));
			CLZSSStreamSink Sink(Flags, Low, High, Lengths, lpStream[4], LowBits, HighBits, uint32(m_LengthBits),
				uint32(m_MinMatchLength));
			Matcher.Run(Sink);
			Flags.Flush();
			Low.Flush();
			High.Flush();
			Lengths.Flush();
			lSize[4] = Sink.m_nLiterals;
		}
		lSize[0] = Flags.GetBytesUsed();
		lSize[1] = Low.GetBytesUsed();
		lSize[2] = High.GetBytesUsed();
		lSize[3] = Lengths.GetBytesUsed();

		if (lSize[0] + lSize[1] + lSize[2] + lSize[3] + lSize[4] < _SrcLen)
		{
			// Each stream as a Huffman block of its own symbol size, back to back from
			// offset 30. A block never exceeds its stream + 5 bytes, so the output's
			// 79 spare bytes hold the last one even when the sum runs past the input
			// length, which makes the block stored.
			const uint8 lSymbolBits[5] = {8, uint8(LowBits), uint8(HighBits), uint8(m_LengthBits), 8};
			CHuffman Huffman;
			CHuffmanSettings Settings;
			uint64 Offset = 30;
			for (int i = 0; i < 5 && Offset < _SrcLen; i++)
			{
				Settings.SetInputSize(lSymbolBits[i]);
				Huffman.SetCompress(Settings);
				MRTC_StoreLE32(pDst + 6 + 4 * i, uint32(Offset));
				Huffman.Compress(lpStream[i], pDst + Offset, uint32(lSize[i]));
				Offset += Huffman.GetCompressedLength();
			}
			if (Offset < _SrcLen)
				Coded = uint32(Offset);
		}
	}

	if (Coded)
	{
		pDst[4] = 1;
		pDst[5] = 1;
		pDst[26] = uint8(m_OffsetBits);
		pDst[27] = uint8(m_LengthBits);
		pDst[28] = uint8(m_MinMatchLength);
		pDst[29] = uint8(m_MaxMatchLength);
		m_CompressedLength = Coded;
	}
	else
	{
		pDst[4] = 0;
		if (_SrcLen)
			memcpy(pDst + 5, pSrc, _SrcLen);
		m_CompressedLength = _SrcLen + 5;
	}
	return Out.Release();
}

void* CLZSS::DecompressChecked(const void* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength)
{
	MRTC_ProfileScope Scope("CLZSS::Decompress");
	const uint8* pBlock = (const uint8*)_pBlock;
	if (_BlockSize < 5)
		MCOMP_THROW("Decompress", "LZSS block is truncated: %u bytes, a block holds at least 5.", uint32(_BlockSize));
	uint32 Len = MRTC_LoadLE32(pBlock);
	uint32 Method = pBlock[4];
	if (Len > _MaxLength)
		MCOMP_THROW("Decompress", "LZSS block claims %u bytes, more than the limit of %u.", Len, _MaxLength);

	if (Method == 0)
	{
		if (_BlockSize - 5 < Len)
			MCOMP_THROW("Decompress", "Stored LZSS block is truncated: it holds %u of its %u bytes.", uint32(_BlockSize - 5), Len);
		CCompOutput Out(_pDst, umint(Len) + 4, MCOMP_SITE("Decompress"));
		if (Len)
			memcpy(Out.Get(), pBlock + 5, Len);
		return Out.Release();
	}
	if (Method != 1)
		MCOMP_THROW("Decompress", "LZSS block has the unknown method %u.", Method);
	if (_BlockSize < 6)
		MCOMP_THROW("Decompress", "LZSS block is truncated: its Huffman flag is missing.");
	if (pBlock[5] == 1)
		return DecompressWithHuffman(pBlock, _BlockSize, _pDst, _MaxLength);
	if (pBlock[5] != 0)
		MCOMP_THROW("Decompress", "LZSS data is damaged: Huffman flag %u is neither 0 nor 1.", uint32(pBlock[5]));
	if (_BlockSize < 10)
		MCOMP_THROW("Decompress", "LZSS block is truncated: its parameters are missing.");

	CInputBits In(pBlock + 6, _BlockSize - 6);
	uint32 OffsetBits = In.Read(8);
	uint32 LengthBits = In.Read(8);
	uint32 MinMatch = In.Read(8);
	In.Read(8); // the maximum match length is not needed to decode
	if (OffsetBits > 24 || LengthBits > 24)
		MCOMP_THROW("Decompress", "LZSS data is damaged: field widths %u and %u exceed 24 bits.", OffsetBits, LengthBits);

	// A literal takes 9 bits, a match 1 + f + L bits; the claim must be within what
	// that many tokens can produce.
	uint64 nStreamBits = (uint64(_BlockSize) - 10) * 8;
	uint64 MaxOutput = LZSSMaxOutput(nStreamBits / 9, nStreamBits / (1 + OffsetBits + LengthBits),
		LZSSMaxMatch(OffsetBits, LengthBits, MinMatch));
	if (Len > MaxOutput)
		MCOMP_THROW("Decompress", "LZSS block claims %u bytes, more than its %u bytes of tokens can produce.", Len,
			uint32(_BlockSize - 10));

	CCompOutput Out(_pDst, Len, MCOMP_SITE("Decompress"));
	uint8* pOut = Out.Get();
	const uint32 Window = 1u << OffsetBits;
	uint32 Pos = 0;
	uint32 Fill = 0;

	// While 8 bytes of tokens remain, each token is taken from one 64-bit load at its
	// bit position (at least 57 bits, more than the 49 of the widest match), runs of
	// literals from the same load, and short matches are copied in 16-byte steps
	// where the output has room behind them. The checks are the ones of the loop
	// below, which goes on from where this one stops. A block of unknown size may be
	// followed by only a few readable bytes, so it is left to that loop.
	const uint8* pTokens = pBlock + 10;
	const uint64 nTokenBytes = uint64(_BlockSize) - 10;
	const uint64 nFastBytes = (_BlockSize == UNKNOWN_BLOCK_SIZE) ? 0 : nTokenBytes;
	const uint32 MatchBits = 1 + OffsetBits + LengthBits;
	const uint64 OffsetMask = (uint64(1) << OffsetBits) - 1;
	const uint64 LengthMask = (uint64(1) << LengthBits) - 1;
	uint64 BitPos = 0;
	while (Pos < Len && (BitPos >> 3) + 8 <= nFastBytes)
	{
		uint64 Bits = MRTC_LoadLE64(pTokens + (BitPos >> 3)) >> (BitPos & 7);
		if (!(Bits & 1))
		{
			// Up to six literals lie in the 57 bits.
			uint32 nLiterals = 0;
			do
			{
				pOut[Pos++] = uint8(Bits >> 1);
				Bits >>= 9;
				nLiterals++;
			} while (nLiterals < 6 && Pos < Len && !(Bits & 1));
			BitPos += 9 * nLiterals;
			Fill = Fill + nLiterals < Window ? Fill + nLiterals : Window;
			continue;
		}
		uint32 MatchPos = uint32((Bits >> 1) & OffsetMask);
		uint32 Advance = uint32((Bits >> (1 + OffsetBits)) & LengthMask) + MinMatch;
		if (Advance == 0 || MatchPos >= Fill || Advance > Fill - MatchPos || Advance > Len - Pos)
			MCOMP_THROW("Decompress", "LZSS data is damaged: a match of %u bytes at %u lies outside the window or the output.",
				Advance, MatchPos);
		BitPos += MatchBits;
		// The source ends at or before the destination starts (Advance <= distance),
		// so every byte a step reads below Advance is one written before this match.
		const uint8* pFrom = pOut + Pos - Fill + MatchPos;
		uint8* pTo = pOut + Pos;
		if (Advance + 15 <= Len - Pos)
			CopyEarlierOutput(pTo, pFrom, Advance);
		else
			memcpy(pTo, pFrom, Advance);
		Pos += Advance;
		Fill = Fill + Advance < Window ? Fill + Advance : Window;
	}
	if (Pos == Len)
		return Out.Release();
	In = CInputBits(pTokens + (BitPos >> 3), umint(nTokenBytes - (BitPos >> 3)));
	In.Read(uint32(BitPos & 7));

	while (Pos < Len)
	{
		uint32 Advance;
		if (In.Read(1))
		{
			uint32 MatchPos = In.Read(OffsetBits);
			Advance = In.Read(LengthBits) + MinMatch;
			// A match lies wholly inside the window, before the current position.
			if (Advance == 0 || MatchPos >= Fill || Advance > Fill - MatchPos || Advance > Len - Pos)
			{
				if (In.IsOverrun())
					break;
				MCOMP_THROW("Decompress", "LZSS data is damaged: a match of %u bytes at %u lies outside the window or the output.",
					Advance, MatchPos);
			}
			memcpy(pOut + Pos, pOut + Pos - Fill + MatchPos, Advance);
		}
		else
		{
			pOut[Pos] = uint8(In.Read(8));
			Advance = 1;
		}
		// A token that read past the block ends the decoding: past its end the bits
		// read as zeros, which would otherwise go on as literals up to the claim.
		if (In.IsOverrun())
			break;
		Pos += Advance;
		Fill = Fill + Advance < Window ? Fill + Advance : Window;
	}
	if (In.IsOverrun())
		MCOMP_THROW("Decompress", "LZSS block is truncated: its tokens end before %u bytes are decoded.", Len);
	return Out.Release();
}

void* CLZSS::DecompressWithHuffman(const uint8* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength)
{
	MRTC_ProfileScope Scope("CLZSS::DecompressWithHuffman");
	if (_BlockSize < 30)
		MCOMP_THROW("DecompressWithHuffman", "LZSS block is truncated: its %u bytes do not hold the 30-byte header.",
			uint32(_BlockSize));
	uint32 Len = MRTC_LoadLE32(_pBlock);
	if (Len > _MaxLength)
		MCOMP_THROW("DecompressWithHuffman", "LZSS block claims %u bytes, more than the limit of %u.", Len, _MaxLength);
	uint32 OffsetBits = _pBlock[26];
	uint32 LengthBits = _pBlock[27];
	uint32 MinMatch = _pBlock[28];
	if (OffsetBits > 24 || LengthBits > 24 || MinMatch == 0)
		MCOMP_THROW("DecompressWithHuffman", "LZSS data is damaged: parameters f %u, L %u, t %u are out of range.", OffsetBits,
			LengthBits, MinMatch);
	const uint32 LowBits = OffsetBits / 2;
	const uint32 HighBits = OffsetBits - LowBits;

	// The five Huffman blocks lie back to back; each must fit before the next.
	uint64 lOffset[6];
	for (int i = 0; i < 5; i++)
		lOffset[i] = MRTC_LoadLE32(_pBlock + 6 + 4 * i);
	lOffset[5] = _BlockSize;
	if (lOffset[0] < 30)
		MCOMP_THROW("DecompressWithHuffman", "LZSS data is damaged: the first token block starts at %u, inside the header.",
			uint32(lOffset[0]));
	for (int i = 0; i < 5; i++)
	{
		if (lOffset[i] > lOffset[i + 1] || lOffset[i + 1] - lOffset[i] < 5)
		{
			if (lOffset[i] + 5 > uint64(_BlockSize))
				MCOMP_THROW("DecompressWithHuffman", "LZSS block is truncated: token block %d at %u lies beyond its end.", i,
					uint32(lOffset[i]));
			MCOMP_THROW("DecompressWithHuffman", "LZSS data is damaged: token block %d at %u overlaps the next one.", i,
				uint32(lOffset[i]));
		}
	}

	// Each stream's length is bounded by what an encoding of Len bytes needs, and by
	// what its Huffman block can hold (every symbol, of at most 16 bits, takes at
	// least one bit), so nothing is staged that the block cannot fill.
	uint64 lLimit[5];
	LZSSStreamSizes(Len, OffsetBits, LengthBits, MinMatch, lLimit);
	uint64 lLen[5];
	uint64 StageSize = 4;
	for (int i = 0; i < 5; i++)
	{
		lLen[i] = MRTC_LoadLE32(_pBlock + lOffset[i]);
		if (lLen[i] > lLimit[i])
			MCOMP_THROW("DecompressWithHuffman", "LZSS data is damaged: token stream %d claims %u bytes, more than %u bytes of data need.",
				i, uint32(lLen[i]), Len);
		uint64 HuffmanBytes = lOffset[i + 1] - lOffset[i] - 5;
		if (lLen[i] > HuffmanBytes * 16 + 1)
			MCOMP_THROW("DecompressWithHuffman", "LZSS data is damaged: token stream %d claims %u bytes, more than its %u coded bytes can hold.",
				i, uint32(lLen[i]), uint32(HuffmanBytes));
		StageSize += lLen[i];
	}
	// Every token takes a flag bit, a literal a byte of the literal stream and a match
	// its fields in the other three.
	uint64 nMatches = lLen[0] * 8;
	const uint64 lFieldBits[3] = {LowBits, HighBits, LengthBits};
	for (int i = 0; i < 3; i++)
		if (lFieldBits[i] && lLen[1 + i] * 8 / lFieldBits[i] < nMatches)
			nMatches = lLen[1 + i] * 8 / lFieldBits[i];
	uint64 nMaxLiterals = lLen[4] < lLen[0] * 8 ? lLen[4] : lLen[0] * 8;
	if (uint64(Len) > LZSSMaxOutput(nMaxLiterals, nMatches, LZSSMaxMatch(OffsetBits, LengthBits, MinMatch)))
		MCOMP_THROW("DecompressWithHuffman", "LZSS block claims %u bytes, more than its %u token flags can produce.", Len,
			uint32(lLen[0] * 8));

	TCompArray<uint8> lStage;
	lStage.Alloc(umint(StageSize), MCOMP_SITE("DecompressWithHuffman"));
	const uint8* lpStream[5];
	{
		CHuffman Huffman;
		uint8* pArea = lStage.Get();
		for (int i = 0; i < 5; i++)
		{
			Huffman.DecompressChecked(_pBlock + lOffset[i], umint(lOffset[i + 1] - lOffset[i]), pArea, uint32(lLen[i]));
			lpStream[i] = pArea;
			pArea += lLen[i];
		}
	}
	CCompOutput Out(_pDst, Len, MCOMP_SITE("Decompress"));
	uint8* pOut = Out.Get();
	CInputBits Flags(lpStream[0], umint(lLen[0]));
	CInputBits Low(lpStream[1], umint(lLen[1]));
	CInputBits High(lpStream[2], umint(lLen[2]));
	CInputBits Lengths(lpStream[3], umint(lLen[3]));
	const uint8* pLiterals = lpStream[4];
	const uint32 nLiterals = uint32(lLen[4]);
	uint32 iLiteral = 0;

	const uint32 Window = 1u << OffsetBits;
	uint32 Pos = 0;
	uint32 Fill = 0;
	bool bShort = false;
	while (Pos < Len)
	{
		// A token that reads past the end of any stream ends the decoding.
		uint32 Advance;
		uint32 bMatch = Flags.Read(1);
		if (Flags.IsOverrun())
		{
			bShort = true;
			break;
		}
		if (bMatch)
		{
			uint32 MatchPos = Low.Read(LowBits);
			MatchPos |= High.Read(HighBits) << LowBits;
			Advance = Lengths.Read(LengthBits) + MinMatch;
			if (Low.IsOverrun() || High.IsOverrun() || Lengths.IsOverrun())
			{
				bShort = true;
				break;
			}
			if (MatchPos >= Fill || Advance > Fill - MatchPos || Advance > Len - Pos)
			{
				MCOMP_THROW("DecompressWithHuffman",
					"LZSS data is damaged: a match of %u bytes at %u lies outside the window or the output.", Advance, MatchPos);
			}
			memcpy(pOut + Pos, pOut + Pos - Fill + MatchPos, Advance);
		}
		else
		{
			if (iLiteral >= nLiterals)
			{
				bShort = true;
				break;
			}
			pOut[Pos] = pLiterals[iLiteral++];
			Advance = 1;
		}
		Pos += Advance;
		Fill = Fill + Advance < Window ? Fill + Advance : Window;
	}
	if (bShort)
		MCOMP_THROW("DecompressWithHuffman", "LZSS data is damaged: its token streams end before %u bytes are decoded.", Len);
	return Out.Release();
}
