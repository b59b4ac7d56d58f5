// Huffman coder: a static code per buffer, its table written in front of the coded
// symbols.
//
// Block: uncompressed length (32-bit LE), method (0 stored, 1 coded), then for coded
// blocks one bit stream (least significant bit first, zero-padded to a byte):
//   8 bits symbol size s; 1 bit: 0 when all 2^s symbols occur, else 1 and a presence
//   map of 2^s bits; per occurring symbol, in symbol order, 1 bit length form, the
//   length minus one in 4 bits (form 0, lengths 1-16) or 8 bits (form 1, 17-256),
//   then the code's bits, first decision first; then the input's codes in order.
#include "MComp_Huffman.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"

#include <algorithm>

using namespace NComp;

// ---------------------------------------------------------------------------------
// CHuffmanTree: building the code
// ---------------------------------------------------------------------------------
namespace
{
// Min-heap of build nodes keyed by (weight, insertion order): the lightest comes out
// first and, among equal weights, the one inserted first. Node ids are handed out in
// insertion order, so the key is weight << 18 | id (ids stay below 2^18 and weights,
// symbol counts of a 32-bit input, below 2^36).
class CBuildQueue
{
	uint64* m_pKeys;
	uint32 m_nKeys;

public:
	explicit CBuildQueue(uint64* _pStorage) : m_pKeys(_pStorage), m_nKeys(0) {}

	void Insert(uint32 _Id, uint64 _Weight)
	{
		uint64 Key = (_Weight << 18) | _Id;
		uint32 i = m_nKeys++;
		while (i > 0)
		{
			uint32 Parent = (i - 1) / 2;
			if (m_pKeys[Parent] <= Key)
				break;
			m_pKeys[i] = m_pKeys[Parent];
			i = Parent;
		}
		m_pKeys[i] = Key;
	}

	uint32 Get()
	{
		uint32 Top = uint32(m_pKeys[0] & 0x3ffff);
		uint64 Last = m_pKeys[--m_nKeys];
		uint32 i = 0;
		for (;;)
		{
			uint32 Child = 2 * i + 1;
			if (Child >= m_nKeys)
				break;
			if (Child + 1 < m_nKeys && m_pKeys[Child + 1] < m_pKeys[Child])
				Child++;
			if (Last <= m_pKeys[Child])
				break;
			m_pKeys[i] = m_pKeys[Child];
			i = Child;
		}
		if (m_nKeys)
			m_pKeys[i] = Last;
		return Top;
	}
};
} // namespace

CHuffmanTree::CHuffmanTree() : m_InputSize(8), m_nSymbols(256), m_nUsedSymbols(0), m_EncodedSize(0), m_nNodes(0), m_LookupBits(0) {}

CHuffmanTree::~CHuffmanTree() {}

uint64 CHuffmanTree::GetSymbolCount(uint32 _Len, uint32 _InputSize)
{
	// Every bit of the input belongs to a symbol; a last partial symbol is padded with
	// zero bits.
	return (uint64(_Len) * 8 + _InputSize - 1) / _InputSize;
}

void CHuffmanTree::CalculateFrequencies(uint64* _pFreq, const uint8* _pData, uint32 _Len) const
{
	MRTC_ProfileScope Scope("CHuffmanTree::CalculateFrequencies");
	memset(_pFreq, 0, sizeof(uint64) * m_nSymbols);
	if (m_InputSize == 8)
	{
		// Four interleaved tables let the counts of neighbouring bytes proceed in
		// parallel.
		uint32 lCount[4][256];
		memset(lCount, 0, sizeof(lCount));
		uint32 i = 0;
		for (; i + 4 <= _Len; i += 4)
		{
			lCount[0][_pData[i]]++;
			lCount[1][_pData[i + 1]]++;
			lCount[2][_pData[i + 2]]++;
			lCount[3][_pData[i + 3]]++;
		}
		for (; i < _Len; i++)
			lCount[0][_pData[i]]++;
		for (int s = 0; s < 256; s++)
			_pFreq[s] = uint64(lCount[0][s]) + lCount[1][s] + lCount[2][s] + lCount[3][s];
		return;
	}
	CInputBits In(_pData, _Len);
	uint64 nSymbols = GetSymbolCount(_Len, m_InputSize);
	for (uint64 i = 0; i < nSymbols; i++)
		_pFreq[In.Read(m_InputSize)]++;
}

void CHuffmanTree::Build(const uint8* _pData, uint32 _Len, uint8 _InputSize)
{
	MRTC_ProfileScope Scope("CHuffmanTree::Build");
	m_lCodes.Free();
	m_lPresent.Free();
	m_nUsedSymbols = 0;
	m_EncodedSize = 0;
	if (_InputSize < 1 || _InputSize > MAX_INPUT_SIZE)
		MCOMP_THROW("Build", "Huffman symbol size must be from 1 to %d bits, not %d.", int(MAX_INPUT_SIZE), int(_InputSize));
	m_InputSize = _InputSize;
	m_nSymbols = 1u << _InputSize;

	// The occurring symbols in symbol order with their counts: from a count per
	// possible symbol, or, for an input of far fewer symbols than the symbol size
	// allows, from its symbols sorted, so that a short input with a wide symbol size
	// costs no tables and walks over every possible symbol.
	uint64 nInput = GetSymbolCount(_Len, _InputSize);
	TCompArray<uint32> lUsedSymbol;
	TCompArray<uint64> lUsedCount;
	uint32 nUsed = 0;
	if (nInput * 8 < m_nSymbols)
	{
		TCompArray<uint32> lSorted;
		lSorted.Alloc(umint(nInput), MCOMP_SITE("Build"));
		CInputBits In(_pData, _Len);
		for (uint64 i = 0; i < nInput; i++)
			lSorted[umint(i)] = In.Read(m_InputSize);
		std::sort(lSorted.Get(), lSorted.Get() + nInput);
		lUsedSymbol.Alloc(umint(nInput), MCOMP_SITE("Build"));
		lUsedCount.Alloc(umint(nInput), MCOMP_SITE("Build"));
		for (uint64 i = 0; i < nInput; i++)
		{
			if (i == 0 || lSorted[umint(i)] != lSorted[umint(i - 1)])
			{
				lUsedSymbol[nUsed] = lSorted[umint(i)];
				lUsedCount[nUsed++] = 0;
			}
			lUsedCount[nUsed - 1]++;
		}
	}
	else
	{
		TCompArray<uint64> lFreq;
		lFreq.Alloc(m_nSymbols, MCOMP_SITE("Build"));
		CalculateFrequencies(lFreq.Get(), _pData, _Len);
		for (uint32 s = 0; s < m_nSymbols; s++)
			nUsed += lFreq[s] != 0;
		lUsedSymbol.Alloc(nUsed, MCOMP_SITE("Build"));
		lUsedCount.Alloc(nUsed, MCOMP_SITE("Build"));
		nUsed = 0;
		for (uint32 s = 0; s < m_nSymbols; s++)
		{
			if (!lFreq[s])
				continue;
			lUsedSymbol[nUsed] = s;
			lUsedCount[nUsed++] = lFreq[s];
		}
	}

	m_lPresent.Alloc(m_nSymbols, MCOMP_SITE("Build"));
	memset(m_lPresent.Get(), 0, m_nSymbols);
	for (uint32 k = 0; k < nUsed; k++)
		m_lPresent[lUsedSymbol[k]] = 1;
	m_nUsedSymbols = nUsed;

	m_lCodes.Alloc(m_nSymbols, MCOMP_SITE("Build"));
	memset(m_lCodes.Get(), 0, sizeof(CHMCode) * m_nSymbols);

	uint64 Bits = (nUsed == m_nSymbols) ? 9 : uint64(m_nSymbols) + 9;
	if (nUsed > 0)
	{
		// Build nodes: leaves 0 .. nUsed - 1 in symbol order, then the inner nodes in
		// the order they are made.
		uint32 nMaxNodes = 2 * nUsed;
		TCompArray<uint64> lWeight;
		TCompArray<int32> lChild;  // 2 per node
		TCompArray<uint64> lQueue;
		lWeight.Alloc(nMaxNodes, MCOMP_SITE("Build"));
		lChild.Alloc(2 * nMaxNodes, MCOMP_SITE("Build"));
		lQueue.Alloc(nUsed, MCOMP_SITE("Build"));
		const TCompArray<uint32>& lLeafSymbol = lUsedSymbol;

		CBuildQueue Queue(lQueue.Get());
		uint32 nNodes = 0;
		for (uint32 k = 0; k < nUsed; k++)
		{
			lWeight[nNodes] = lUsedCount[k];
			lChild[2 * nNodes] = -1;
			lChild[2 * nNodes + 1] = -1;
			Queue.Insert(nNodes, lUsedCount[k]);
			nNodes++;
		}

		// Merge the two lightest, the first taken becoming child 0.
		for (uint32 i = 1; i < nUsed; i++)
		{
			uint32 a = Queue.Get();
			uint32 b = Queue.Get();
			lWeight[nNodes] = lWeight[a] + lWeight[b];
			lChild[2 * nNodes] = int32(a);
			lChild[2 * nNodes + 1] = int32(b);
			Queue.Insert(nNodes, lWeight[nNodes]);
			nNodes++;
		}

		int32 Root;
		if (nUsed == 1)
		{
			// A lone symbol hangs as child 1 of a root of its own: its code is "1".
			Root = int32(nNodes);
			lChild[2 * nNodes] = -1;
			lChild[2 * nNodes + 1] = 0;
			nNodes++;
		}
		else
			Root = int32(Queue.Get());

		// Walk down from the root; a code's first decision lands in bit 0.
		struct CPending
		{
			int32 m_Node;
			uint32 m_Depth;
			uint64 m_Bits;
		};
		CPending lStack[2 * MAX_CODE_BITS + 4];
		int nStack = 0;
		lStack[nStack++] = {Root, 0, 0};
		while (nStack)
		{
			CPending Cur = lStack[--nStack];
			if (Cur.m_Node < int32(nUsed))
			{
				CHMCode& Code = m_lCodes[lLeafSymbol[Cur.m_Node]];
				Code.m_Bits = Cur.m_Bits;
				Code.m_LengthMinusOne = uint8(Cur.m_Depth - 1);
				uint64 Count = lWeight[Cur.m_Node];
				Bits += uint64(Cur.m_Depth) * (Count + 1) + (Cur.m_Depth <= 16 ? 5 : 9);
				continue;
			}
			if (Cur.m_Depth >= MAX_CODE_BITS)
				MCOMP_THROW("Build", "Huffman code too big.");
			for (uint32 Side = 0; Side < 2; Side++)
			{
				int32 Child = lChild[2 * Cur.m_Node + Side];
				if (Child >= 0)
					lStack[nStack++] = {Child, Cur.m_Depth + 1, Cur.m_Bits | (uint64(Side) << Cur.m_Depth)};
			}
		}
	}
	m_EncodedSize = (Bits + 7) / 8;
}

const CHMCode* CHuffmanTree::GetCodes() const
{
	if (m_lCodes.IsEmpty())
		MCOMP_THROW("GetCodes", "There are no codes.");
	return m_lCodes.Get();
}

void CHuffmanTree::OutputCodeTable(COutputBits& _Out) const
{
	MRTC_ProfileScope Scope("CHuffmanTree::OutputCodeTable");
	if (m_lCodes.IsEmpty() || m_lPresent.IsEmpty())
		MCOMP_THROW("OutputCodeTable", "There are no codes.");
	_Out.Write(m_InputSize, 8);
	if (m_nUsedSymbols == m_nSymbols)
		_Out.Write(0, 1);
	else
	{
		_Out.Write(1, 1);
		for (uint32 s = 0; s < m_nSymbols; s += 32)
		{
			uint32 nBits = m_nSymbols - s < 32 ? m_nSymbols - s : 32;
			uint32 Word = 0;
			for (uint32 i = 0; i < nBits; i++)
				Word |= uint32(m_lPresent[s + i]) << i;
			_Out.Write(Word, nBits);
		}
	}
	for (uint32 s = 0; s < m_nSymbols; s++)
	{
		if (!m_lPresent[s])
			continue;
		const CHMCode& Code = m_lCodes[s];
		uint32 Length = uint32(Code.m_LengthMinusOne) + 1;
		if (Length <= 16)
			_Out.Write(uint32(Code.m_LengthMinusOne) << 1, 5);
		else
			_Out.Write((uint32(Code.m_LengthMinusOne) << 1) | 1, 9);
		_Out.Write64(Code.m_Bits, Length);
	}
}

void CHuffmanTree::OutputSymbols(COutputBits& _Out, const uint8* _pData, uint32 _Len) const
{
	const CHMCode* pCodes = GetCodes();
	if (m_InputSize == 8)
	{
		for (uint32 i = 0; i < _Len; i++)
		{
			const CHMCode& Code = pCodes[_pData[i]];
			_Out.Write64(Code.m_Bits, uint32(Code.m_LengthMinusOne) + 1);
		}
		return;
	}
	CInputBits In(_pData, _Len);
	uint64 nSymbols = GetSymbolCount(_Len, m_InputSize);
	for (uint64 i = 0; i < nSymbols; i++)
	{
		const CHMCode& Code = pCodes[In.Read(m_InputSize)];
		_Out.Write64(Code.m_Bits, uint32(Code.m_LengthMinusOne) + 1);
	}
}

// ---------------------------------------------------------------------------------
// CHuffmanTree: reading a code table and decoding
// ---------------------------------------------------------------------------------
void CHuffmanTree::ThrowDamaged(const char* _pWhat, const CInputBits& _In) const
{
	// Bits that ran out explain any fault that follows them.
	if (_In.IsOverrun())
		MCOMP_THROW("Rebuild", "Huffman data is damaged: the code table is cut short.");
	MCOMP_THROW("Rebuild", "Huffman data is damaged: %s.", _pWhat);
}

uint8 CHuffmanTree::Rebuild(CInputBits& _In)
{
	MRTC_ProfileScope Scope("CHuffmanTree::Rebuild");
	uint32 InputSize = _In.Read(8);
	if (InputSize < 1 || InputSize > MAX_INPUT_SIZE)
		MCOMP_THROW("Rebuild", "Huffman data is damaged: symbol size %u is not 1 to %d bits.", InputSize, int(MAX_INPUT_SIZE));
	m_InputSize = uint8(InputSize);
	m_nSymbols = 1u << InputSize;

	m_lPresent.Alloc(m_nSymbols, MCOMP_SITE("Rebuild"));
	if (_In.Read(1))
	{
		for (uint32 s = 0; s < m_nSymbols; s += 32)
		{
			uint32 nBits = m_nSymbols - s < 32 ? m_nSymbols - s : 32;
			uint32 Word = _In.Read(nBits);
			for (uint32 i = 0; i < nBits; i++)
				m_lPresent[s + i] = (Word >> i) & 1;
		}
	}
	else
		memset(m_lPresent.Get(), 1, m_nSymbols);
	if (_In.IsOverrun())
		ThrowDamaged("the presence map is cut short", _In);

	uint32 nUsed = 0;
	for (uint32 s = 0; s < m_nSymbols; s++)
		nUsed += m_lPresent[s];
	if (!nUsed)
		ThrowDamaged("the code table holds no symbols", _In);
	m_nUsedSymbols = nUsed;

	// The codes this coder writes form a full tree (a lone symbol: a root and one
	// leaf), so a table needing more nodes than that is not one of them.
	int32 nMaxNodes = int32(2 * nUsed);
	m_lNodeChild.Alloc(2 * umint(nMaxNodes), MCOMP_SITE("Rebuild"));
	m_lNodeSymbol.Alloc(nMaxNodes, MCOMP_SITE("Rebuild"));
	m_lNodeChild[0] = -1;
	m_lNodeChild[1] = -1;
	m_lNodeSymbol[0] = -1;
	m_nNodes = 1;

	uint32 MaxLength = 1;
	for (uint32 s = 0; s < m_nSymbols; s++)
	{
		if (!m_lPresent[s])
			continue;
		uint32 Length = (_In.Read(1) ? _In.Read(8) : _In.Read(4)) + 1;
		int32 Node = 0;
		bool bCreated = false;
		for (uint32 i = 0; i < Length; i++)
		{
			if (m_lNodeSymbol[Node] >= 0)
				ThrowDamaged("a code runs on past another symbol's code", _In);
			uint32 Bit = _In.Read(1);
			int32 Child = m_lNodeChild[2 * Node + Bit];
			bCreated = Child < 0;
			if (bCreated)
			{
				if (m_nNodes >= nMaxNodes)
					ThrowDamaged("the codes do not form a prefix code", _In);
				Child = m_nNodes++;
				m_lNodeChild[2 * Child] = -1;
				m_lNodeChild[2 * Child + 1] = -1;
				m_lNodeSymbol[Child] = -1;
				m_lNodeChild[2 * Node + Bit] = Child;
			}
			Node = Child;
		}
		if (!bCreated)
			ThrowDamaged("two codes share their bits", _In);
		m_lNodeSymbol[Node] = int32(s);
		if (Length > MaxLength)
			MaxLength = Length;
		if (_In.IsOverrun())
			ThrowDamaged("the code table is cut short", _In);
	}
	m_LookupBits = MaxLength < uint32(TABLE_BITS) ? MaxLength : uint32(TABLE_BITS);
	BuildLookup();
	return m_InputSize;
}

void CHuffmanTree::BuildLookup()
{
	uint32 nEntries = 1u << m_LookupBits;
	m_lLookup.Alloc(nEntries, MCOMP_SITE("Rebuild"));
	memset(m_lLookup.Get(), 0, sizeof(uint32) * nEntries);

	struct CPending
	{
		int32 m_Node;
		uint32 m_Depth;
		uint32 m_Prefix;
	};
	CPending lStack[2 * TABLE_BITS + 4];
	int nStack = 0;
	lStack[nStack++] = {0, 0, 0};
	while (nStack)
	{
		CPending Cur = lStack[--nStack];
		int32 Symbol = m_lNodeSymbol[Cur.m_Node];
		if (Symbol >= 0)
		{
			// Every look-up whose first bits are this code.
			uint32 Entry = uint32(Symbol) | (Cur.m_Depth << 16);
			for (uint32 j = 0; j < (1u << (m_LookupBits - Cur.m_Depth)); j++)
				m_lLookup[Cur.m_Prefix | (j << Cur.m_Depth)] = Entry;
			continue;
		}
		if (Cur.m_Depth == m_LookupBits)
		{
			m_lLookup[Cur.m_Prefix] = 0x80000000 | uint32(Cur.m_Node);
			continue;
		}
		for (uint32 Side = 0; Side < 2; Side++)
		{
			int32 Child = m_lNodeChild[2 * Cur.m_Node + Side];
			if (Child >= 0)
				lStack[nStack++] = {Child, Cur.m_Depth + 1, Cur.m_Prefix | (Side << Cur.m_Depth)};
		}
	}
}

void CHuffmanTree::ThrowNoSymbol(const CInputBits& _In) const
{
	if (_In.IsOverrun())
		MCOMP_THROW("GetCharacter", "Huffman block is truncated: its codes end before the data does.");
	MCOMP_THROW("GetCharacter", "Huffman data is damaged: a code leads to no symbol.");
}

uint32 CHuffmanTree::GetCharacterSlow(CInputBits& _In, uint32 _Entry) const
{
	if (!(_Entry & 0x80000000))
		ThrowNoSymbol(_In);
	_In.Skip(m_LookupBits);
	int32 Node = int32(_Entry & 0x7fffffff);
	for (;;)
	{
		Node = m_lNodeChild[2 * Node + _In.Read(1)];
		if (Node < 0)
			ThrowNoSymbol(_In);
		if (m_lNodeSymbol[Node] >= 0)
			return uint32(m_lNodeSymbol[Node]);
	}
}

void CHuffmanTree::DecodeBytes(CInputBits& _In, uint8* _pOut, uint32 _nSymbols) const
{
	// The reader is worked on as a local copy, so that its state stays in registers;
	// it is handed back only around the rare codes longer than the look-up.
	CInputBits In = _In;
	const uint32* pLookup = m_lLookup.Get();
	const uint32 LookupBits = m_LookupBits;
	const uint32 nEntries = 1u << LookupBits;
	uint32 i = 0;

	// Long runs decode through a second table that resolves two symbols at once when
	// both codes lie within one look-up: per entry the first symbol in bits 0-7, the
	// second in 8-15, their bits in 16-23 and the symbol count (1 or 2; 0 when the
	// first code is longer than the look-up) in 24-25.
	TCompArray<uint32> lPairs;
	if (_nSymbols >= 4 * nEntries)
	{
		lPairs.Alloc(nEntries, MCOMP_SITE("GetCharacter"));
		for (uint32 Index = 0; Index < nEntries; Index++)
		{
			uint32 First = pLookup[Index];
			uint32 Pair = 0;
			if (First & 0xffff0000 && !(First & 0x80000000))
			{
				uint32 Length = First >> 16;
				Pair = (First & 0xff) | (Length << 16) | (1u << 24);
				// The bits after the first code are known up to the look-up's end; the
				// second code counts when it ends within them.
				uint32 Second = pLookup[Index >> Length];
				if (Second & 0xffff0000 && !(Second & 0x80000000) && (Second >> 16) <= LookupBits - Length)
					Pair = (First & 0xff) | ((Second & 0xff) << 8) | ((Length + (Second >> 16)) << 16) | (2u << 24);
			}
			lPairs[Index] = Pair;
		}
	}
	const uint32* pPairs = lPairs.Get();

	while (i < _nSymbols)
	{
		if (pPairs)
		{
			// Four look-ups of at most eight symbols from one wide refill (4 x 11 bits
			// fit in its 56), while the input has the bytes for it.
			static_assert(4 * TABLE_BITS <= 56, "four look-ups must fit one wide refill");
			// One look-up's symbols out; false (nothing consumed) for a code longer
			// than the look-up.
			auto TakePair = [&](uint32 _Pair) {
				if (!_Pair)
					return false;
				In.Skip((_Pair >> 16) & 0xff);
				_pOut[i] = uint8(_Pair);
				_pOut[i + 1] = uint8(_Pair >> 8);
				i += _Pair >> 24;
				return true;
			};
			bool bPairs = true;
			while (bPairs && i + 8 <= _nSymbols && In.CanRefillWide())
			{
				In.RefillWide();
				for (int k = 0; k < 4 && bPairs; k++)
					bPairs = TakePair(pPairs[In.PeekLoaded(LookupBits)]);
			}
			// Two look-ups of at most four symbols; Peek loads bits only when it needs
			// them, as a block of unknown size may be followed by only a few readable
			// bytes.
			while (bPairs && i + 4 <= _nSymbols)
				for (int k = 0; k < 2 && bPairs; k++)
					bPairs = TakePair(pPairs[In.Peek(LookupBits)]);
			if (i >= _nSymbols)
				break;
		}
		// One symbol: a code longer than the look-up, the last few, or every symbol
		// of a short run.
		uint32 Entry = pLookup[In.Peek(LookupBits)];
		if (Entry & 0xffff0000 && !(Entry & 0x80000000))
		{
			In.Skip(Entry >> 16);
			_pOut[i++] = uint8(Entry);
		}
		else
		{
			_In = In;
			_pOut[i++] = uint8(GetCharacterSlow(_In, Entry));
			In = _In;
		}
	}
	_In = In;
}

// ---------------------------------------------------------------------------------
// CHuffman
// ---------------------------------------------------------------------------------
void CHuffman::SetCompress(const CCompressSettings& _Settings)
{
	MRTC_ProfileScope Scope("CHuffman::SetCompress");
	const CHuffmanSettings* pSettings = dynamic_cast<const CHuffmanSettings*>(&_Settings);
	if (!pSettings || _Settings.GetCompressType() != COMPRESSTYPE_HUFFMAN)
		ThrowError("SetCompress", "Incompatible Huffman encoding settings.");
	uint8 InputSize = pSettings->GetInputSize();
	if (InputSize < 1 || InputSize > CHuffmanTree::MAX_INPUT_SIZE)
		MCOMP_THROW("SetCompress", "Huffman symbol size must be from 1 to %d bits, not %d.", int(CHuffmanTree::MAX_INPUT_SIZE),
			int(InputSize));
	m_InputSize = InputSize;
}

void* CHuffman::Compress(const void* _pSrc, void* _pDst, uint32 _SrcLen)
{
	MRTC_ProfileScope Scope("CHuffman::Compress");
	if (_SrcLen > 0xffffffff - 79)
		MCOMP_THROW("Compress", "An input of %u bytes is too large for one block.", _SrcLen);
	const uint8* pSrc = (const uint8*)_pSrc;
	CCompOutput Out(_pDst, umint(_SrcLen) + 9, MCOMP_SITE("Compress"));
	uint8* pDst = Out.Get();
	MRTC_StoreLE32(pDst, _SrcLen);

	CHuffmanTree Tree;
	Tree.Build(pSrc, _SrcLen, m_InputSize);
	if (Tree.GetEncodedSize() >= _SrcLen)
	{
		pDst[4] = 0;
		if (_SrcLen)
			memcpy(pDst + 5, pSrc, _SrcLen);
		m_CompressedLength = _SrcLen + 5;
		return Out.Release();
	}

	// The prediction is exact and below the input length, so the bits fit.
	pDst[4] = 1;
	COutputBits Bits(pDst + 5, umint(_SrcLen) + 4);
	Tree.OutputCodeTable(Bits);
	Tree.OutputSymbols(Bits, pSrc, _SrcLen);
	Bits.Flush();
	m_CompressedLength = uint32(5 + Bits.GetBytesUsed());
	return Out.Release();
}

void* CHuffman::DecompressChecked(const void* _pBlock, umint _BlockSize, void* _pDst, uint32 _MaxLength)
{
	MRTC_ProfileScope Scope("CHuffman::Decompress");
	const uint8* pBlock = (const uint8*)_pBlock;
	if (_BlockSize < 5)
		MCOMP_THROW("Decompress", "Huffman block is truncated: %u bytes, a block holds at least 5.", uint32(_BlockSize));
	uint32 Len = MRTC_LoadLE32(pBlock);
	uint32 Method = pBlock[4];
	if (Len > _MaxLength)
		MCOMP_THROW("Decompress", "Huffman block claims %u bytes, more than the limit of %u.", Len, _MaxLength);

	if (Method == 0)
	{
		if (_BlockSize - 5 < Len)
			MCOMP_THROW("Decompress", "Stored Huffman block is truncated: it holds %u of its %u bytes.",
				uint32(_BlockSize - 5), Len);
		CCompOutput Out(_pDst, umint(Len) + 4, MCOMP_SITE("Decompress"));
		if (Len)
			memcpy(Out.Get(), pBlock + 5, Len);
		return Out.Release();
	}
	if (Method != 1)
		MCOMP_THROW("Decompress", "Huffman block has the unknown method %u.", Method);
	if (_BlockSize < 6)
		MCOMP_THROW("Decompress", "Huffman block is truncated: its code table is missing.");

	uint32 InputSize = pBlock[5];
	if (InputSize < 1 || InputSize > CHuffmanTree::MAX_INPUT_SIZE)
		MCOMP_THROW("Decompress", "Huffman data is damaged: symbol size %u is not 1 to %d bits.", InputSize,
			int(CHuffmanTree::MAX_INPUT_SIZE));
	// Every symbol takes at least one bit.
	uint64 nSymbols = CHuffmanTree::GetSymbolCount(Len, InputSize);
	if (nSymbols > uint64(_BlockSize - 5) * 8)
		MCOMP_THROW("Decompress", "Huffman block claims %u bytes, more than its %u bytes of codes can hold.", Len,
			uint32(_BlockSize - 5));

	CCompOutput Out(_pDst, umint(Len) + 4, MCOMP_SITE("Decompress"));
	uint8* pOut = Out.Get();
	CInputBits In(pBlock + 5, _BlockSize - 5);
	CHuffmanTree Tree;
	Tree.Rebuild(In);

	if (InputSize == 8)
	{
		Tree.DecodeBytes(In, pOut, Len);
	}
	else
	{
		// Symbols go back as InputSize-bit fields; the padding bits of the last one fall
		// beyond the output and are dropped.
		uint8* pCur = pOut;
		uint8* pEnd = pOut + Len;
		uint64 Acc = 0;
		uint32 nAcc = 0;
		for (uint64 i = 0; i < nSymbols; i++)
		{
			Acc |= uint64(Tree.GetCharacter(In)) << nAcc;
			nAcc += InputSize;
			while (nAcc >= 8)
			{
				if (pCur < pEnd)
					*pCur++ = uint8(Acc);
				Acc >>= 8;
				nAcc -= 8;
			}
		}
		if (nAcc && pCur < pEnd)
			*pCur++ = uint8(Acc);
	}
	if (In.IsOverrun())
		MCOMP_THROW("Decompress", "Huffman block is truncated: its codes end before %u bytes are decoded.", Len);
	return Out.Release();
}
