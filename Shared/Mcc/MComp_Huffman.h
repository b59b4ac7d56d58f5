// The Huffman code behind CHuffman: building a static code over a buffer, writing and
// reading its code table, and decoding symbols. Private to the MComp sources (and
// their tests).
#ifndef MCOMP_HUFFMAN_H
#define MCOMP_HUFFMAN_H

#include "MComp_Bits.h"

// One symbol's code: its bits with the first decision (nearest the root) in bit 0,
// and its length minus one. A code over 32-bit input lengths is at most about 50
// levels deep, so 64 bits always hold it.
struct CHMCode
{
	uint64 m_Bits;
	uint8 m_LengthMinusOne;
};

class CHuffmanTree : public CReferenceCount
{
public:
	enum
	{
		MAX_INPUT_SIZE = 16,  // bits per symbol
		MAX_CODE_BITS = 64,   // longest code this coder builds
		TABLE_BITS = 12,      // bits resolved by one look-up while decoding
	};

protected:
	uint8 m_InputSize;       // bits per symbol
	uint32 m_nSymbols;       // 2^input size
	uint32 m_nUsedSymbols;   // symbols that occur
	uint64 m_EncodedSize;    // predicted bytes of code table plus coded data

	NComp::TCompArray<uint8> m_lPresent;   // per symbol: 1 when it occurs
	NComp::TCompArray<CHMCode> m_lCodes;   // per symbol

	// Decoding tree (Rebuild): per node the two children (-1 none) and the symbol (-1
	// for inner nodes); node 0 is the root.
	NComp::TCompArray<int32> m_lNodeChild;  // 2 per node
	NComp::TCompArray<int32> m_lNodeSymbol;
	int32 m_nNodes;
	// Look-up of the next TABLE_BITS bits: a leaf as symbol | (length << 16), an inner
	// node at that depth as 0x80000000 | node, a missing branch as 0.
	NComp::TCompArray<uint32> m_lLookup;
	uint32 m_LookupBits;

	void CalculateFrequencies(uint64* _pFreq, const uint8* _pData, uint32 _Len) const;
	void BuildLookup();
	[[noreturn]] void ThrowDamaged(const char* _pWhat, const NComp::CInputBits& _In) const;
	[[noreturn]] void ThrowNoSymbol(const NComp::CInputBits& _In) const;

public:
	CHuffmanTree();
	~CHuffmanTree();

	// Symbols of _Len bytes read as _InputSize-bit fields, least significant bit first
	// (8 bits: the bytes themselves).
	static uint64 GetSymbolCount(uint32 _Len, uint32 _InputSize);

	// Counts the symbols of _Len bytes at _pData (never read past them; a last partial
	// symbol is padded with zero bits) and builds the code, the presence record and
	// the predicted size. _InputSize must be 1 to 16. Can be called again.
	void Build(const uint8* _pData, uint32 _Len, uint8 _InputSize);

	// The code table (one per possible symbol); "There are no codes." before Build.
	const CHMCode* GetCodes() const;
	bool IsPresent(uint32 _Symbol) const { return !m_lPresent.IsEmpty() && _Symbol < m_nSymbols && m_lPresent[_Symbol]; }
	uint32 GetNumUsedSymbols() const { return m_nUsedSymbols; }
	// Predicted bytes of the code table plus the coded data.
	uint64 GetEncodedSize() const { return m_EncodedSize; }

	// Writes the code table; "There are no codes." before Build.
	void OutputCodeTable(NComp::COutputBits& _Out) const;
	// Writes the code of every symbol of the input Build counted.
	void OutputSymbols(NComp::COutputBits& _Out, const uint8* _pData, uint32 _Len) const;

	// Reads a code table and builds the decoding tree; returns the symbol size. A
	// damaged table (bad symbol size, no symbols, codes that are not a prefix code)
	// raises a CCException under "Rebuild".
	uint8 Rebuild(NComp::CInputBits& _In);
	// Decodes one symbol; a code that leads nowhere raises a CCException.
	uint32 GetCharacter(NComp::CInputBits& _In) const
	{
		uint32 Entry = m_lLookup[_In.Peek(m_LookupBits)];
		if (Entry & 0xffff0000 && !(Entry & 0x80000000))
		{
			_In.Skip(Entry >> 16);
			return Entry & 0xffff;
		}
		return GetCharacterSlow(_In, Entry);
	}
	uint32 GetCharacterSlow(NComp::CInputBits& _In, uint32 _Entry) const;
	// Decodes _nSymbols symbols of 8 bits into _pOut (which holds them); same faults
	// as GetCharacter.
	void DecodeBytes(NComp::CInputBits& _In, uint8* _pOut, uint32 _nSymbols) const;
};

#endif
