// The Huffman coder: code construction and its tie rule, the code table layout,
// symbol sizes other than 8 bits, the stored fallback and damaged code tables.
#include "MComp_Huffman.h"
#include "test_CompCorpus.h"

using namespace NCompTest;

namespace
{
// A code table read back from a coded block: per present symbol its length and
// bits, and whether the 8-bit length form was used.
struct CTableEntry
{
	uint32 m_Symbol;
	uint32 m_Length;
	uint64 m_Bits;
	bool m_bLongForm;
};

struct CParsedBlock
{
	uint32 m_InputSize = 0;
	bool m_bPresenceMap = false;
	std::vector<CTableEntry> m_lEntries;
};

CParsedBlock ParseTable(const TBytes& _Block, CBitReader& _Bits)
{
	CParsedBlock Parsed;
	Parsed.m_InputSize = uint32(_Bits.Read(8));
	Parsed.m_bPresenceMap = _Bits.Read(1) != 0;
	uint32 nSymbols = 1u << Parsed.m_InputSize;
	std::vector<bool> lPresent(nSymbols, true);
	if (Parsed.m_bPresenceMap)
		for (uint32 s = 0; s < nSymbols; s++)
			lPresent[s] = _Bits.Read(1) != 0;
	for (uint32 s = 0; s < nSymbols; s++)
	{
		if (!lPresent[s])
			continue;
		CTableEntry Entry;
		Entry.m_Symbol = s;
		Entry.m_bLongForm = _Bits.Read(1) != 0;
		Entry.m_Length = uint32(_Bits.Read(Entry.m_bLongForm ? 8 : 4)) + 1;
		Entry.m_Bits = _Bits.Read(Entry.m_Length);
		Parsed.m_lEntries.push_back(Entry);
	}
	(void)_Block;
	return Parsed;
}

TBytes Repeat(const char* _pText, int _n)
{
	TBytes Data;
	for (int i = 0; i < _n; i++)
		Data = Concat(Data, Bytes(_pText));
	return Data;
}

// A coded block header for a forged bit stream.
TBytes ForgedBlock(uint32 _Len, const CBitWriter& _Bits)
{
	TBytes Block = {uint8(_Len), uint8(_Len >> 8), uint8(_Len >> 16), uint8(_Len >> 24), 1};
	return Concat(Block, _Bits.m_Data);
}

// s = 8 with a presence map naming only the given symbols.
void WriteTableHeader(CBitWriter& _Bits, std::initializer_list<uint32> _lSymbols)
{
	_Bits.Write(8, 8);
	_Bits.Write(1, 1);
	for (uint32 s = 0; s < 256; s++)
		_Bits.Write(std::find(_lSymbols.begin(), _lSymbols.end(), s) != _lSymbols.end(), 1);
}

void WriteCode(CBitWriter& _Bits, uint32 _Length, uint64 _Code)
{
	_Bits.Write(0, 1);
	_Bits.Write(_Length - 1, 4);
	_Bits.Write(_Code, _Length);
}
} // namespace

TEST(CompHuffman, TiesGoToTheLighterThenTheEarlierSymbol)
{
	// a and b occur twice, c once: c and a merge first (c lighter, a inserted before
	// b), then b with that node. First decision in bit 0.
	TBytes Data = Bytes("aabbc");
	CHuffmanTree Tree;
	Tree.Build(Data.data(), uint32(Data.size()), 8);
	const CHMCode* pCodes = Tree.GetCodes();
	EXPECT_EQ(pCodes[uint8('c')].m_LengthMinusOne + 1, 2);
	EXPECT_EQ(pCodes[uint8('c')].m_Bits, 0b01u); // 1 then 0
	EXPECT_EQ(pCodes[uint8('a')].m_LengthMinusOne + 1, 2);
	EXPECT_EQ(pCodes[uint8('a')].m_Bits, 0b11u); // 1 then 1
	EXPECT_EQ(pCodes[uint8('b')].m_LengthMinusOne + 1, 1);
	EXPECT_EQ(pCodes[uint8('b')].m_Bits, 0u);     // 0
	EXPECT_EQ(Tree.GetNumUsedSymbols(), 3u);
	EXPECT_TRUE(Tree.IsPresent('a'));
	EXPECT_FALSE(Tree.IsPresent('d'));
}

TEST(CompHuffman, CodedBlockHoldsTheTableThenTheCodes)
{
	// The same tie with counts 200/200/100, large enough for coding to pay.
	TBytes Data = Repeat("aabbc", 100);
	CHuffman Coder;
	TBytes Block = Compress(Coder, Data);
	// 265 bits of table head, 7 + 6 + 7 of codes, 800 of data: 1085 bits.
	ASSERT_EQ(Block.size(), 5u + 136);
	EXPECT_EQ(Block[4], 1);
	CBitReader Bits(Block.data() + 5, Block.size() - 5);
	CParsedBlock Parsed = ParseTable(Block, Bits);
	EXPECT_EQ(Parsed.m_InputSize, 8u);
	EXPECT_TRUE(Parsed.m_bPresenceMap);
	ASSERT_EQ(Parsed.m_lEntries.size(), 3u);
	struct
	{
		uint32 m_Symbol, m_Length;
		uint64 m_Bits;
	} lExpected[] = {{'a', 2, 0b11}, {'b', 1, 0}, {'c', 2, 0b01}};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(Parsed.m_lEntries[i].m_Symbol, lExpected[i].m_Symbol);
		EXPECT_EQ(Parsed.m_lEntries[i].m_Length, lExpected[i].m_Length);
		EXPECT_EQ(Parsed.m_lEntries[i].m_Bits, lExpected[i].m_Bits);
		EXPECT_FALSE(Parsed.m_lEntries[i].m_bLongForm);
	}
	// a a b b c: 1 1, 1 1, 0, 0, 1 0 read first decision first.
	const uint32 lFirstBits[] = {1, 1, 1, 1, 0, 0, 1, 0};
	for (uint32 Bit : lFirstBits)
		EXPECT_EQ(Bits.Read(1), Bit);
	EXPECT_EQ(Decompress(Coder, Block), Data);
}

TEST(CompHuffman, ALoneSymbolIsCodedAsOneBit)
{
	TBytes Data(1000, 'x');
	CHuffman Coder;
	TBytes Block = Compress(Coder, Data);
	// 8 + 1 + 256 map bits, 5 + 1 for the code, 1000 data bits: 1271 bits.
	ASSERT_EQ(Block.size(), 5u + 159);
	CBitReader Bits(Block.data() + 5, Block.size() - 5);
	CParsedBlock Parsed = ParseTable(Block, Bits);
	EXPECT_TRUE(Parsed.m_bPresenceMap);
	ASSERT_EQ(Parsed.m_lEntries.size(), 1u);
	EXPECT_EQ(Parsed.m_lEntries[0].m_Symbol, uint32('x'));
	EXPECT_EQ(Parsed.m_lEntries[0].m_Length, 1u);
	EXPECT_EQ(Parsed.m_lEntries[0].m_Bits, 1u);
	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(Bits.Read(1), 1u) << i;
	EXPECT_EQ(Decompress(Coder, Block), Data);
}

TEST(CompHuffman, AllByteValuesNeedNoPresenceMap)
{
	TBytes Data = MakeText(5000, 41);
	for (int i = 0; i < 256; i++)
		Data.push_back(uint8(i));
	CHuffman Coder;
	TBytes Block = Compress(Coder, Data);
	ASSERT_EQ(Block[4], 1);
	CBitReader Bits(Block.data() + 5, Block.size() - 5);
	CParsedBlock Parsed = ParseTable(Block, Bits);
	EXPECT_FALSE(Parsed.m_bPresenceMap);
	EXPECT_EQ(Parsed.m_lEntries.size(), 256u);
	EXPECT_EQ(Decompress(Coder, Block), Data);
}

TEST(CompHuffman, LengthsFromSeventeenBitsUseTheLongForm)
{
	// Weights 1, 1, 2, 4, ... 2^17 make a chain 18 levels deep.
	TBytes Data;
	for (uint32 s = 0; s < 19; s++)
		Data.insert(Data.end(), s == 0 ? 1 : size_t(1) << (s - 1), uint8('A' + s));
	CHuffman Coder;
	TBytes Block = Compress(Coder, Data);
	ASSERT_EQ(Block[4], 1);
	CBitReader Bits(Block.data() + 5, Block.size() - 5);
	CParsedBlock Parsed = ParseTable(Block, Bits);
	bool bSaw16 = false, bSaw17 = false;
	uint32 MaxLength = 0;
	for (const CTableEntry& Entry : Parsed.m_lEntries)
	{
		EXPECT_EQ(Entry.m_bLongForm, Entry.m_Length > 16) << Entry.m_Length;
		bSaw16 |= Entry.m_Length == 16;
		bSaw17 |= Entry.m_Length == 17;
		MaxLength = std::max(MaxLength, Entry.m_Length);
	}
	EXPECT_TRUE(bSaw16);
	EXPECT_TRUE(bSaw17);
	EXPECT_EQ(MaxLength, 18u);
	EXPECT_EQ(Decompress(Coder, Block), Data);
}

TEST(CompHuffman, LongCodesScatteredThroughALongInputDecode)
{
	// Symbol k with weight about 2^-(k+1): codes from 1 to over 20 bits, the long ones
	// scattered among the short ones, in inputs long enough to be decoded two symbols
	// per look-up, with lengths that end on every phase of that pairing.
	uint32 x = 12345;
	TBytes Data;
	for (int i = 0; i < 60000; i++)
	{
		x = x * 1103515245u + 12345u;
		Data.push_back(uint8('a' + __builtin_ctz((x >> 8) | 0x800000)));
	}
	for (size_t Len : {size_t(17000), size_t(17001), size_t(17002), size_t(17003), Data.size()})
	{
		TBytes Part(Data.begin(), Data.begin() + Len);
		CHuffman Coder;
		TBytes Block = Compress(Coder, Part);
		ASSERT_EQ(Block[4], 1) << Len;
		EXPECT_EQ(Decompress(Coder, Block), Part) << Len;
		// Cut inside the codes: the decoder reports the missing end.
		TBytes Cut(Block.begin(), Block.end() - 4);
		EXPECT_THROW(Decompress(Coder, Cut), CCException) << Len;
	}
}

TEST(CompHuffman, StoredWhenThePredictionReachesTheLength)
{
	// A lone symbol costs 271 bits plus one per byte: 39 bytes predict exactly 39.
	CHuffmanTree Tree;
	TBytes Data39(39, 'x');
	Tree.Build(Data39.data(), 39, 8);
	EXPECT_EQ(Tree.GetEncodedSize(), 39u);
	CHuffman Coder;
	TBytes Block = Compress(Coder, Data39);
	EXPECT_EQ(Block[4], 0);
	EXPECT_EQ(Block.size(), 44u);

	TBytes Data40(40, 'x');
	Block = Compress(Coder, Data40);
	EXPECT_EQ(Block[4], 1);
	EXPECT_EQ(Block.size(), 44u);
	EXPECT_EQ(Decompress(Coder, Block), Data40);
}

TEST(CompHuffman, FiveBitSymbolsOverThreeBytesAreFive)
{
	EXPECT_EQ(CHuffmanTree::GetSymbolCount(3, 5), 5u);
	EXPECT_EQ(CHuffmanTree::GetSymbolCount(5, 5), 8u);
	EXPECT_EQ(CHuffmanTree::GetSymbolCount(4, 3), 11u);
	// 24 one bits: four symbols 31, then 1111 padded with a zero bit: 15.
	TBytes Data = {0xff, 0xff, 0xff};
	CHuffmanTree Tree;
	Tree.Build(Data.data(), 3, 5);
	EXPECT_EQ(Tree.GetNumUsedSymbols(), 2u);
	EXPECT_TRUE(Tree.IsPresent(31));
	EXPECT_TRUE(Tree.IsPresent(15));
}

TEST(CompHuffman, ShortInputsOfWideSymbolsCountOnlyTheirOwnSymbols)
{
	// Five bytes as 16-bit symbols: 0x0201, 0x0201 again, then 0x05 padded with zero
	// bits. The lighter 0x0005 merges first and takes child 0: codes 0 and 1.
	TBytes Data = {0x01, 0x02, 0x01, 0x02, 0x05};
	CHuffmanTree Tree;
	Tree.Build(Data.data(), 5, 16);
	EXPECT_EQ(Tree.GetNumUsedSymbols(), 2u);
	EXPECT_TRUE(Tree.IsPresent(0x0201));
	EXPECT_TRUE(Tree.IsPresent(0x0005));
	EXPECT_FALSE(Tree.IsPresent(0x0102));
	const CHMCode* pCodes = Tree.GetCodes();
	EXPECT_EQ(pCodes[0x0005].m_Bits, 0u);
	EXPECT_EQ(pCodes[0x0201].m_Bits, 1u);
	EXPECT_EQ(pCodes[0x0201].m_LengthMinusOne, 0);
	EXPECT_EQ(pCodes[0x0102].m_LengthMinusOne, 0); // absent symbols keep a zero code
	EXPECT_EQ(pCodes[0x0102].m_Bits, 0u);
}

TEST(CompHuffman, EverySymbolSizeRoundTrips)
{
	// Lengths that are not whole symbols, and outputs of exactly the claimed length:
	// the padding of the last symbol is never written.
	TBytes Data = Concat(Concat(MakeText(3001, 42), MakeRandom(500, 43)), TBytes(777, 0x33));
	for (uint8 Size = 1; Size <= 16; Size++)
	{
		SCOPED_TRACE(int(Size));
		CHuffman Coder;
		CHuffmanSettings Settings;
		Settings.SetInputSize(Size);
		Coder.SetCompress(Settings);
		TBytes Block = Compress(Coder, Data);
		if (Size == 8 || Size == 4)
		{
			EXPECT_EQ(Block[4], 1);
		}
		CExactBuffer In(Block.data(), Block.size());
		CExactBuffer Out(Data.size());
		Coder.DecompressChecked(In.Get(), In.m_Size, Out.Get(), uint32(Data.size()));
		EXPECT_EQ(TBytes(Out.Get(), Out.Get() + Data.size()), Data);
		EXPECT_EQ(DecompressOwned(Coder, Block), Data);
	}
}

TEST(CompHuffman, TheBlockCarriesItsSymbolSize)
{
	// Any CHuffman decodes a block whatever symbol size made it.
	TBytes Data = MakeRecords(4000, 44);
	CHuffman Coder;
	CHuffmanSettings Settings;
	Settings.SetInputSize(4);
	Coder.SetCompress(Settings);
	TBytes Block = Compress(Coder, Data);
	ASSERT_EQ(Block[4], 1);
	EXPECT_EQ(Block[5], 4);
	CHuffman Default;
	EXPECT_EQ(Decompress(Default, Block), Data);
}

TEST(CompHuffman, DamagedCodeTablesRaise)
{
	struct CCase
	{
		const char* m_pName;
		TBytes m_Block;
		const char* m_pMessagePart;
	};
	std::vector<CCase> lCases;
	{
		CBitWriter Bits;
		Bits.Write(0, 8);
		lCases.push_back({"symbol size 0", ForgedBlock(4, Bits), "symbol size 0"});
	}
	{
		CBitWriter Bits;
		Bits.Write(17, 8);
		Bits.Write(0, 32);
		lCases.push_back({"symbol size 17", ForgedBlock(4, Bits), "symbol size 17"});
	}
	{
		CBitWriter Bits;
		WriteTableHeader(Bits, {});
		lCases.push_back({"no symbols", ForgedBlock(4, Bits), "no symbols"});
	}
	{
		CBitWriter Bits;
		WriteTableHeader(Bits, {'a', 'b'});
		WriteCode(Bits, 1, 0);
		WriteCode(Bits, 1, 0);
		Bits.Write(0, 8);
		lCases.push_back({"same code twice", ForgedBlock(4, Bits), "share"});
	}
	{
		CBitWriter Bits;
		WriteTableHeader(Bits, {'a', 'b'});
		WriteCode(Bits, 1, 0);
		WriteCode(Bits, 2, 0b10);
		Bits.Write(0, 8);
		lCases.push_back({"code through a leaf", ForgedBlock(4, Bits), "runs on past"});
	}
	{
		CBitWriter Bits;
		WriteTableHeader(Bits, {'a', 'b', 'c'});
		WriteCode(Bits, 3, 0);
		WriteCode(Bits, 3, 1);
		WriteCode(Bits, 3, 2);
		Bits.Write(0, 8);
		lCases.push_back({"chain of single children", ForgedBlock(4, Bits), "prefix code"});
	}
	{
		// A lone symbol's code is "1": a 0 bit leads nowhere.
		CBitWriter Bits;
		WriteTableHeader(Bits, {'a'});
		WriteCode(Bits, 1, 1);
		Bits.Write(0b0111, 4);
		lCases.push_back({"missing branch", ForgedBlock(4, Bits), "leads to no symbol"});
	}
	{
		CBitWriter Bits;
		WriteTableHeader(Bits, {'a', 'b'});
		WriteCode(Bits, 1, 0);
		WriteCode(Bits, 1, 1);
		Bits.Write(0b101, 3);
		lCases.push_back({"codes run out", ForgedBlock(100, Bits), "truncated"});
	}
	{
		CBitWriter Bits;
		WriteTableHeader(Bits, {'a', 'b', 'c', 'd'});
		WriteCode(Bits, 2, 0);
		lCases.push_back({"table cut short", ForgedBlock(4, Bits), "cut short"});
	}
	{
		// The bytes end where the last symbol's length form would start; the zero bits
		// read past them would make a valid code "0" beside "1".
		CBitWriter Bits;
		WriteTableHeader(Bits, {'a', 'b'});
		WriteCode(Bits, 1, 1);
		lCases.push_back({"last code cut off", ForgedBlock(4, Bits), "cut short"});
	}
	{
		// 1000 symbols take at least 1000 bits; the one byte after the method has 8.
		CBitWriter Bits;
		Bits.Write(8, 8);
		lCases.push_back({"claim beyond the codes", ForgedBlock(1000, Bits), "its 1 bytes of codes can hold"});
	}
	CHuffman Coder;
	for (const CCase& Case : lCases)
	{
		std::string Message = MessageOf([&] { DecompressOwned(Coder, Case.m_Block); });
		EXPECT_NE(Message.find(Case.m_pMessagePart), std::string::npos) << Case.m_pName << ": " << Message;
	}
}

TEST(CompHuffman, StoredBlockShorterThanItsClaimRaises)
{
	TBytes Block = {10, 0, 0, 0, 0, 1, 2, 3};
	CHuffman Coder;
	EXPECT_NE(MessageOf([&] { DecompressOwned(Coder, Block); }).find("truncated"), std::string::npos);
}
