// The LZSS coder: parameter derivation, golden token streams, the Huffman-coded
// layout, blocks decoded with any coder, and damaged blocks that must never write
// past the output.
#include "test_CompCorpus.h"

#include <functional>

using namespace NCompTest;

namespace
{
CLZSS MakeLZSS(uint32 _Window, int _MaxMatch, bool _bHuffman)
{
	CLZSS Coder;
	CLZSSSettings Settings;
	Settings.SetHuffman(_bHuffman);
	Settings.SetWindowSize(_Window);
	Settings.SetMaxMatchLength(uint16(_MaxMatch));
	Coder.SetCompress(Settings);
	return Coder;
}

struct CToken
{
	bool m_bMatch;
	uint32 m_Value;  // literal byte or match position
	uint32 m_Len;
	bool operator==(const CToken& _o) const { return m_bMatch == _o.m_bMatch && m_Value == _o.m_Value && m_Len == _o.m_Len; }
};

std::ostream& operator<<(std::ostream& _Out, const CToken& _t)
{
	if (_t.m_bMatch)
		return _Out << "match(" << _t.m_Value << ", " << _t.m_Len << ")";
	return _Out << "literal(" << _t.m_Value << ")";
}

CToken Lit(uint32 _Byte)
{
	return {false, _Byte, 1};
}
CToken Match(uint32 _Pos, uint32 _Len)
{
	return {true, _Pos, _Len};
}

// The first _nTokens tokens of a coded type 6 block.
std::vector<CToken> ReadTokens(const TBytes& _Block, size_t _nTokens, uint32* _pParams)
{
	CBitReader Bits(_Block.data() + 6, _Block.size() - 6);
	for (int i = 0; i < 4; i++)
		_pParams[i] = uint32(Bits.Read(8));
	std::vector<CToken> lTokens;
	while (lTokens.size() < _nTokens)
	{
		if (Bits.Read(1))
		{
			uint32 Pos = uint32(Bits.Read(_pParams[0]));
			uint32 Len = uint32(Bits.Read(_pParams[1])) + _pParams[2];
			lTokens.push_back(Match(Pos, Len));
		}
		else
			lTokens.push_back(Lit(uint32(Bits.Read(8))));
	}
	return lTokens;
}

// A coded type 6 block from tokens, with f, L, t = 12, 4, 3.
TBytes TokenBlock(uint32 _Len, std::initializer_list<CToken> _lTokens, uint32 _MinMatch = 3)
{
	CBitWriter Bits;
	Bits.Write(12, 8);
	Bits.Write(4, 8);
	Bits.Write(_MinMatch, 8);
	Bits.Write(18, 8);
	for (const CToken& Token : _lTokens)
	{
		Bits.Write(Token.m_bMatch, 1);
		if (Token.m_bMatch)
		{
			Bits.Write(Token.m_Value, 12);
			Bits.Write(Token.m_Len - _MinMatch, 4);
		}
		else
			Bits.Write(Token.m_Value, 8);
	}
	TBytes Block = {uint8(_Len), uint8(_Len >> 8), uint8(_Len >> 16), uint8(_Len >> 24), 1, 0};
	return Concat(Block, Bits.m_Data);
}

uint32 LE32(const TBytes& _Block, size_t _Offset)
{
	return CCompress::GetUncompressedLength(_Block.data() + _Offset);
}
} // namespace

TEST(CompLZSS, SettingsDeriveTheMinimumMatchAndFieldWidths)
{
	struct CRow
	{
		uint32 m_Window;
		int m_MaxMatch;
		int m_OffsetBits, m_MinMatch, m_LengthBits;
	};
	const CRow lRows[] = {
		{1024, 96, 10, 3, 7},
		{2048, 96, 11, 3, 7},
		{4096, 18, 12, 3, 4},
		{8192, 18, 13, 3, 4},
		{16384, 18, 14, 3, 4},
		{32768, 18, 15, 3, 4},
		{4096, 16, 12, 2, 4},   // 18 > 14 + 3: two literals already cost more than a match
		{4, 4, 2, 1, 2},
		{32768, 4000, 15, 4, 12},
		{256, 65535, 8, 3, 16},
	};
	for (const CRow& Row : lRows)
	{
		SCOPED_TRACE(testing::Message() << Row.m_Window << "/" << Row.m_MaxMatch);
		CLZSS Coder = MakeLZSS(Row.m_Window, Row.m_MaxMatch, false);
		EXPECT_EQ(Coder.GetOffsetBits(), Row.m_OffsetBits);
		EXPECT_EQ(Coder.GetMinMatchLength(), Row.m_MinMatch);
		EXPECT_EQ(Coder.GetLengthBits(), Row.m_LengthBits);
	}
}

TEST(CompLZSS, RunOfEqualBytesGivesThreeLiteralsAndGrowingMatches)
{
	// A candidate one or two bytes back offers no match; each later match is capped
	// by its distance, the last by where the run ends. A run of 'y' follows so that
	// coding pays.
	TBytes Data = Concat(TBytes(20, 'x'), TBytes(200, 'y'));
	std::unique_ptr<CCompress> pCoder(CCompressorInterface::GetCompressor(COMPRESSTYPE_LZSS, COMPRESSLEVEL_LOW));
	TBytes Block = Compress(*pCoder, Data);
	ASSERT_EQ(Block[4], 1);
	EXPECT_EQ(Block[5], 0);
	uint32 lParams[4];
	std::vector<CToken> lTokens = ReadTokens(Block, 6, lParams);
	EXPECT_EQ(lParams[0], 12u);
	EXPECT_EQ(lParams[1], 4u);
	EXPECT_EQ(lParams[2], 3u);
	EXPECT_EQ(lParams[3], 18u);
	std::vector<CToken> lExpected = {Lit('x'), Lit('x'), Lit('x'), Match(0, 3), Match(0, 6), Match(0, 8)};
	EXPECT_EQ(lTokens, lExpected);
	EXPECT_EQ(Decompress(*pCoder, Block), Data);
}

TEST(CompLZSS, PositionsCountFromTheWindowStart)
{
	// With a window of 16, a repeat 20 bytes on is out of reach, one 8 bytes on is at
	// window position 16 - 8.
	TBytes Data = Bytes("0123456789abcdefghij0123456789abcdefghij");
	Data = Concat(Data, Bytes("ABCDEFGH"));
	Data = Concat(Data, Bytes("ABCDEFGH"));
	CLZSS Coder = MakeLZSS(16, 18, false);
	ASSERT_EQ(Coder.GetMinMatchLength(), 2);
	TBytes Block = Compress(Coder, Concat(Data, TBytes(300, 'z')));
	ASSERT_EQ(Block[4], 1);
	uint32 lParams[4];
	std::vector<CToken> lTokens = ReadTokens(Block, 49, lParams);
	for (int i = 0; i < 48; i++)
		EXPECT_FALSE(lTokens[i].m_bMatch) << i;
	EXPECT_EQ(lTokens[48], Match(8, 8));
	EXPECT_EQ(Decompress(Coder, Block), Concat(Data, TBytes(300, 'z')));
}

TEST(CompLZSS, HuffmanLayoutStartsItsBlocksAt30)
{
	TBytes Data = MakeText(50000, 61);
	std::unique_ptr<CCompress> pCoder(CCompressorInterface::GetCompressor(COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_HIGH));
	TBytes Block = Compress(*pCoder, Data);
	ASSERT_EQ(Block[4], 1);
	EXPECT_EQ(Block[5], 1);
	EXPECT_EQ(LE32(Block, 6), 30u);
	uint32 Previous = 0;
	for (int i = 0; i < 5; i++)
	{
		uint32 Offset = LE32(Block, 6 + 4 * i);
		EXPECT_GT(Offset, Previous);
		ASSERT_LT(Offset + 5, Block.size());
		Previous = Offset;
	}
	EXPECT_EQ(Block[26], 12);
	EXPECT_EQ(Block[27], 7);
	EXPECT_EQ(Block[28], 3);
	EXPECT_EQ(Block[29], 96);
	// The literal stream holds every literal byte; the flags one bit per token.
	uint32 nLiterals = LE32(Block, LE32(Block, 22));
	uint32 nFlagBytes = LE32(Block, LE32(Block, 6));
	EXPECT_GT(nLiterals, 0u);
	EXPECT_LT(nLiterals, Data.size());
	EXPECT_GE(nFlagBytes * 8, nLiterals);
	EXPECT_EQ(Decompress(*pCoder, Block), Data);
}

TEST(CompLZSS, AnyCoderDecodesBlocksOfAnySettings)
{
	TBytes Data = Concat(MakeText(12000, 62), MakeRecords(12000, 63));
	TBytes Small = Concat(MakeText(3000, 64), TBytes(2000, 0));
	CLZSS Default;
	CLZSS HuffmanDefault = MakeLZSS(4096, 96, true);
	for (uint32 Window : {4u, 16u, 256u, 1024u, 4096u, 32768u})
		for (int MaxMatch : {4, 5, 18, 96, 300, 65535})
			for (bool bHuffman : {false, true})
			{
				SCOPED_TRACE(testing::Message() << Window << "/" << MaxMatch << (bHuffman ? " Huffman" : ""));
				CLZSS Coder = MakeLZSS(Window, MaxMatch, bHuffman);
				const TBytes& Input = MaxMatch > 300 ? Small : Data;
				TBytes Block = Compress(Coder, Input);
				// A window of 4 bytes cannot pay for long length fields.
				if (Window >= 16)
				{
					EXPECT_EQ(Block[4], 1);
					EXPECT_LT(Block.size(), Input.size());
				}
				EXPECT_EQ(Decompress(Default, Block), Input);
				EXPECT_EQ(Decompress(HuffmanDefault, Block), Input);
			}
}

TEST(CompLZSS, WhatTheCoderWritesAlwaysReadsBack)
{
	// Runs are coded as matches of the maximum length, the case a bound on the claimed
	// length must allow for; random data as literals; both mixed at every phase. The
	// first input is 154 bytes of mostly zeros that a 256-byte window with matches of
	// up to 18 and the Huffman streams once refused to read back.
	TBytes Zeros(154, 0);
	Zeros[0] = 7;
	Zeros[77] = 1;
	std::vector<TBytes> lInputs = {Zeros, TBytes(1, 0), TBytes(19, 'a'), TBytes(600, 0), TBytes(300, 'r'), MakeRandom(1000, 67)};
	TBytes Mixed;
	for (int i = 1; i < 20; i++)
		Mixed = Concat(Concat(Mixed, MakeRandom(size_t(i % 7), uint32(i))), TBytes(size_t(i * 13), uint8(i)));
	lInputs.push_back(Mixed);
	for (uint32 Window : {4u, 16u, 256u, 1024u, 4096u, 32768u})
		for (int MaxMatch : {4, 5, 18, 96, 300, 65535})
			for (bool bHuffman : {false, true})
			{
				CLZSS Coder = MakeLZSS(Window, MaxMatch, bHuffman);
				for (const TBytes& Input : lInputs)
				{
					SCOPED_TRACE(testing::Message() << Window << "/" << MaxMatch << (bHuffman ? " Huffman, " : ", ") << Input.size() << " bytes");
					EXPECT_EQ(Decompress(Coder, Compress(Coder, Input)), Input);
				}
			}
	// A run after one other byte at every length to 320: the matches grow 3, 6, 12 ...
	// up to the maximum, each phase of which the bound must allow.
	for (uint32 Window : {16u, 256u, 4096u})
		for (int MaxMatch : {4, 18, 300})
			for (bool bHuffman : {false, true})
			{
				CLZSS Coder = MakeLZSS(Window, MaxMatch, bHuffman);
				TBytes Run(1, 0x88);
				for (size_t Len = 2; Len <= 320; Len++)
				{
					Run.push_back(0);
					ASSERT_EQ(Decompress(Coder, Compress(Coder, Run)), Run)
						<< Window << "/" << MaxMatch << (bHuffman ? " Huffman, " : ", ") << Len << " bytes";
				}
			}
}

TEST(CompLZSS, TokenStreamsOfEveryLengthDecodeAsTheirTokensSay)
{
	// Forged streams of literals and matches at every distance the window allows
	// (overlapping ones down to a distance of 1, long ones of many 16-byte steps),
	// cut after every token count so that the stream ends at every bit phase, each
	// decoded into an output of exactly its length and compared with the output the
	// tokens describe.
	struct SParams
	{
		uint32 m_OffsetBits, m_LengthBits, m_MinMatch;
	} lParams[] = {{4, 4, 2}, {12, 4, 3}, {16, 8, 3}};
	for (const SParams& P : lParams)
	{
		uint32 x = 777;
		auto Next = [&x](uint32 _n) {
			x = x * 1103515245u + 12345u;
			return (x >> 8) % _n;
		};
		for (uint32 nTokens = 1; nTokens <= 120; nTokens++)
		{
			CBitWriter Bits;
			for (uint32 v : {P.m_OffsetBits, P.m_LengthBits, P.m_MinMatch, 0u})
				Bits.Write(v, 8);
			TBytes Expected;
			uint32 Window = 1u << P.m_OffsetBits;
			uint32 MaxLen = P.m_MinMatch + (1u << P.m_LengthBits) - 1;
			for (uint32 t = 0; t < nTokens; t++)
			{
				uint32 Fill = uint32(std::min<size_t>(Expected.size(), Window));
				uint32 Distance = Fill ? 1 + Next(std::min<uint32>(Fill, 40)) : 0;
				if (Distance < P.m_MinMatch || Next(3) == 0)
				{
					uint8 c = uint8('a' + Next(26));
					Bits.Write(0, 1);
					Bits.Write(c, 8);
					Expected.push_back(c);
					continue;
				}
				uint32 Len = P.m_MinMatch + Next(std::min(Distance, MaxLen) - P.m_MinMatch + 1);
				Bits.Write(1, 1);
				Bits.Write(Fill - Distance, P.m_OffsetBits);
				Bits.Write(Len - P.m_MinMatch, P.m_LengthBits);
				size_t From = Expected.size() - Distance;
				for (uint32 i = 0; i < Len; i++)
					Expected.push_back(Expected[From + i]);
			}
			uint32 n = uint32(Expected.size());
			TBytes Block = {uint8(n), uint8(n >> 8), uint8(n >> 16), uint8(n >> 24), 1, 0};
			Block = Concat(Block, Bits.m_Data);
			CLZSS Coder;
			ASSERT_EQ(Decompress(Coder, Block), Expected) << P.m_OffsetBits << " " << nTokens;
		}
	}
}

TEST(CompLZSS, IncompressibleInputIsStored)
{
	TBytes Data = MakeRandom(5000, 65);
	for (bool bHuffman : {false, true})
	{
		CLZSS Coder = MakeLZSS(4096, bHuffman ? 96 : 18, bHuffman);
		TBytes Block = Compress(Coder, Data);
		EXPECT_EQ(Block[4], 0);
		EXPECT_EQ(Block.size(), Data.size() + 5);
		EXPECT_EQ(Decompress(Coder, Block), Data);
		// The coder's own output for a stored block has 4 bytes to spare.
		uint8* pOut = (uint8*)Coder.DecompressChecked(Block.data(), Block.size(), nullptr, 5000);
		EXPECT_EQ(TBytes(pOut, pOut + 5000), Data);
		CCompress::FreeOutput(pOut);
	}
}

TEST(CompLZSS, DamagedTokensNeverWritePastTheOutput)
{
	struct CCase
	{
		const char* m_pName;
		TBytes m_Block;
		const char* m_pMessagePart;
	};
	const CCase lCases[] = {
		{"match past the end", TokenBlock(5, {Lit('a'), Lit('b'), Lit('c'), Match(0, 3)}), "outside"},
		{"match before any byte", TokenBlock(5, {Match(0, 3), Lit('a'), Lit('b')}), "outside"},
		{"match beyond the fill", TokenBlock(8, {Lit('a'), Lit('b'), Match(2, 3), Lit('c')}), "outside"},
		{"match reaching the current byte", TokenBlock(8, {Lit('a'), Lit('b'), Match(0, 4), Lit('c')}), "outside"},
		{"empty match", TokenBlock(8, {Lit('a'), Lit('b'), Match(0, 0)}, 0), "outside"},
		{"tokens run out", TokenBlock(6, {Lit('a'), Lit('b'), Lit('c')}), "truncated"},
		// Three literals and the one match their bits leave room for make 6 bytes.
		{"claim beyond literals and a match", TokenBlock(7, {Lit('a'), Lit('b'), Lit('c')}), "can produce"},
		{"claim beyond the tokens", TokenBlock(1000, {Lit('a'), Lit('b')}), "can produce"},
		// Coded blocks cut inside their header.
		{"Huffman flag missing", TBytes{6, 0, 0, 0, 1}, "Huffman flag is missing"},
		{"parameters missing", TBytes{6, 0, 0, 0, 1, 0, 12, 4, 3}, "parameters are missing"},
		// Fields of at most 24 bits each; the tokens themselves do not matter.
		{"offset field of 25 bits", TBytes{6, 0, 0, 0, 1, 0, 25, 4, 3, 18, 0, 0, 0, 0}, "exceed 24 bits"},
		{"length field of 25 bits", TBytes{6, 0, 0, 0, 1, 0, 12, 25, 3, 18, 0, 0, 0, 0}, "exceed 24 bits"},
	};
	CLZSS Coder;
	for (const CCase& Case : lCases)
	{
		std::string Message = MessageOf([&] { Decompress(Coder, Case.m_Block); });
		EXPECT_NE(Message.find(Case.m_pMessagePart), std::string::npos) << Case.m_pName << ": " << Message;
	}
	// The same tokens within bounds decode.
	EXPECT_EQ(Decompress(Coder, TokenBlock(6, {Lit('a'), Lit('b'), Lit('c'), Match(0, 3)})), Bytes("abcabc"));
}

TEST(CompLZSS, ForgedLengthsAreRefusedBeforeAllocatingOrEndWithTheTokens)
{
	// A type 6 block with the widest fields (f = L = 24) and zero tokens after them.
	auto WideBlock = [](uint32 _Len, size_t _Size) {
		TBytes Block = {uint8(_Len), uint8(_Len >> 8), uint8(_Len >> 16), uint8(_Len >> 24), 1, 0, 24, 24, 3, 18};
		Block.resize(_Size, 0);
		return Block;
	};
	CLZSS Coder;
	// 150 bytes of tokens make at most 133 literals and 24 matches of up to 2^24
	// bytes, each copying no more than was produced: far below 2^31 - 1.
	EXPECT_NE(MessageOf([&] { DecompressOwned(Coder, WideBlock(0x7FFFFFFF, 160)); }).find("can produce"), std::string::npos);
	// A claim those tokens could reach ends at the first token past the block.
	EXPECT_NE(MessageOf([&] { DecompressOwned(Coder, WideBlock(1 << 24, 160)); }).find("truncated"), std::string::npos);
}

TEST(CompLZSS, DamagedHuffmanLayoutRaises)
{
	TBytes Data = MakeText(30000, 66);
	CLZSS Coder = MakeLZSS(4096, 96, true);
	TBytes Block = Compress(Coder, Data);
	ASSERT_EQ(Block[5], 1);
	auto SetLE32 = [](TBytes& _Block, size_t _Offset, uint32 _Value) {
		for (int i = 0; i < 4; i++)
			_Block[_Offset + i] = uint8(_Value >> (8 * i));
	};
	struct CCase
	{
		const char* m_pName;
		std::function<void(TBytes&)> m_Forge;
		const char* m_pMessagePart;
	};
	const CCase lCases[] = {
		{"flag 2", [](TBytes& b) { b[5] = 2; }, "neither 0 nor 1"},
		{"first block inside the header", [&](TBytes& b) { SetLE32(b, 6, 20); }, "inside the header"},
		{"blocks out of order", [&](TBytes& b) { SetLE32(b, 14, LE32(b, 10) - 1); }, "overlaps"},
		{"block beyond the end", [&](TBytes& b) { SetLE32(b, 22, uint32(b.size()) + 100); }, "beyond its end"},
		{"offset width 30", [](TBytes& b) { b[26] = 30; }, "out of range"},
		{"minimum match 0", [](TBytes& b) { b[28] = 0; }, "out of range"},
		{"literal stream too long", [&](TBytes& b) { SetLE32(b, LE32(b, 22), 40000); }, "more than"},
		// A large claim lets the stream be long; its Huffman block cannot hold it.
		{"literal stream beyond its coded bytes",
			[&](TBytes& b) {
				SetLE32(b, 0, 10000000);
				SetLE32(b, LE32(b, 22), 5000000);
			},
			"coded bytes can hold"},
	};
	for (const CCase& Case : lCases)
	{
		TBytes Forged = Block;
		Case.m_Forge(Forged);
		std::string Message = MessageOf([&] { Decompress(Coder, Forged); });
		EXPECT_NE(Message.find(Case.m_pMessagePart), std::string::npos) << Case.m_pName << ": " << Message;
	}
}

// The blocks the coder writes for inputs on both sides of the short-input limit (8,192
// bytes) under every window, maximum match and layout, folded into one FNV-1a digest
// taken from the coder as it stood before its speed work: how the matcher keeps its
// trees may change, the blocks it writes may not.
TEST(CompLZSS, BlocksOfEverySettingKeepTheirBytes)
{
	std::vector<TBytes> lInputs = {TBytes(), TBytes(1, 9), TBytes(3000, 0), MakeRandom(700, 11), MakeText(5000, 12),
		MakeText(8191, 13), MakeText(8192, 14), MakeText(20000, 15)};
	TBytes Mixed;
	for (int i = 1; i < 60; i++)
		Mixed = Concat(Concat(Mixed, MakeRandom(size_t(i % 11), uint32(i))), TBytes(size_t(i * 7), uint8(i * 3)));
	lInputs.push_back(Mixed);
	uint64 Digest = 0xcbf29ce484222325ull;
	for (uint32 Window : {4u, 16u, 256u, 1024u, 4096u, 32768u})
		for (int MaxMatch : {4, 18, 96, 300})
			for (bool bHuffman : {false, true})
			{
				CLZSS Coder = MakeLZSS(Window, MaxMatch, bHuffman);
				for (const TBytes& Input : lInputs)
					for (uint8 b : Compress(Coder, Input))
						Digest = (Digest ^ b) * 0x100000001b3ull;
			}
	EXPECT_EQ(Digest, 12648255212290094849ull) << Digest;
}
