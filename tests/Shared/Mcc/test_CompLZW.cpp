// The LZW coder: golden code streams of the plain and the control-code mode, the
// dictionary starting again, the stored fallback and damaged code streams.
#include "test_CompCorpus.h"

#include <map>

using namespace NCompTest;

namespace
{
TBytes Header(uint32 _Len)
{
	return {uint8(_Len), uint8(_Len >> 8), uint8(_Len >> 16), uint8(_Len >> 24)};
}

// A plain coded block of fixed-width codes.
TBytes PlainBlock(uint32 _Len, uint8 _MaxBits, std::initializer_list<uint32> _lCodes, uint32 _Width = 9)
{
	CBitWriter Bits;
	for (uint32 Code : _lCodes)
		Bits.Write(Code, _Width);
	TBytes Block = Header(_Len);
	Block.push_back(1);
	Block.push_back(_MaxBits);
	return Concat(Block, Bits.m_Data);
}

TBytes CCBlock(uint32 _Len, const std::vector<uint32>& _lCodes)
{
	CBitWriter Bits;
	for (uint32 Code : _lCodes)
		Bits.Write(Code, 9);
	return Concat(Header(_Len), Bits.m_Data);
}

std::vector<uint32> ReadCodes(const TBytes& _Block, size_t _Offset, uint32 _Width)
{
	std::vector<uint32> lCodes;
	CBitReader Bits(_Block.data() + _Offset, _Block.size() - _Offset);
	while (Bits.m_Pos + _Width <= Bits.m_nBits)
		lCodes.push_back(uint32(Bits.Read(_Width)));
	return lCodes;
}

// The plain coder's block as its loop is defined (minimum width 9): a dictionary of
// (code, byte) pairs that starts again once a code would need more than _MaxBits.
TBytes ReferencePlainBlock(const TBytes& _Data, uint32 _MaxBits, int* _pnStarts = nullptr)
{
	std::map<std::pair<uint32, uint8>, uint32> Dict;
	uint32 w = 9, Capacity = 512, Next = 256;
	int64 Budget = int64(_Data.size()) * 8;
	CBitWriter Bits;
	uint32 Cur = _Data[0];
	size_t i = 1;
	while (i < _Data.size() && Budget > 0)
	{
		uint8 Byte;
		for (;;)
		{
			Byte = _Data[i++];
			auto It = Dict.find({Cur, Byte});
			if (It == Dict.end())
				break;
			Cur = It->second;
			if (i >= _Data.size())
				break;
		}
		Budget -= w;
		if (Budget >= 0)
			Bits.Write(Cur, w);
		if (Next >= Capacity)
		{
			Capacity <<= 1;
			if (++w > _MaxBits)
			{
				if (_pnStarts)
					++*_pnStarts;
				Dict.clear();
				w = 9;
				Capacity = 512;
				Next = 256;
				Cur = Byte;
				continue;
			}
		}
		Dict[{Cur, Byte}] = Next++;
		Cur = Byte;
	}
	Budget -= w;
	if (Budget >= 0)
		Bits.Write(Cur, w);
	if (Budget < 0)
	{
		TBytes Stored = Header(uint32(_Data.size()));
		Stored.push_back(0);
		return Concat(Stored, _Data);
	}
	TBytes Block = Header(uint32(_Data.size()));
	Block.push_back(1);
	Block.push_back(uint8(_MaxBits));
	return Concat(Block, Bits.m_Data);
}

TBytes CompressCC(CLZW& _Coder, const TBytes& _Data)
{
	return CompressExact(_Coder, _Data, uint32(_Data.size()) + 8);
}

// Control-code settings with a smaller maximum than GIF's 12.
class CSmallGifSettings : public CLZW_GIFSettings
{
public:
	explicit CSmallGifSettings(uint8 _MaxBits) { m_MaximumBits = _MaxBits; }
};
} // namespace

TEST(CompLZW, RepeatedPairIsCodedAsEightNineBitCodes)
{
	// A B 256 C D E F G: 72 bits fill the budget of 9 bytes exactly, so the block is
	// coded even though it is one byte longer than the stored form.
	CLZW Coder;
	TBytes Data = Bytes("ABABCDEFG");
	TBytes Block = Compress(Coder, Data);
	EXPECT_EQ(Block, PlainBlock(9, 13, {'A', 'B', 256, 'C', 'D', 'E', 'F', 'G'}));
	EXPECT_EQ(Block.size(), 15u);
	EXPECT_EQ(Decompress(Coder, Block), Data);
}

TEST(CompLZW, LastByteAbsorbedIntoAStringIsWrittenAgain)
{
	// A, 256 (AA), 256 absorbs the last byte, then A once more; decoding stops after
	// five bytes.
	CLZW Coder;
	TBytes Data = Bytes("AAAAA");
	TBytes Block = Compress(Coder, Data);
	EXPECT_EQ(Block, PlainBlock(5, 13, {'A', 256, 256, 'A'}));
	EXPECT_EQ(Decompress(Coder, Block), Data);

	// That repeat is checked: another byte there means the block is damaged.
	TBytes Damaged = PlainBlock(5, 13, {'A', 256, 256, 'B'});
	EXPECT_NE(MessageOf([&] { DecompressOwned(Coder, Damaged); }).find("does not repeat the last byte"),
		std::string::npos);
}

TEST(CompLZW, FullDictionaryAtNineBitsStartsAgain)
{
	CLZW Coder;
	CLZWSettings Settings;
	Settings.SetMaximumBits(9);
	Coder.SetCompress(Settings);
	// Bytes 0-255 twice: the first pass hands out 256-511; "0 1" is code 256 in the
	// second pass, and after it the dictionary starts again, so "2 3" is no code.
	TBytes Data;
	for (int Pass = 0; Pass < 2; Pass++)
		for (int i = 0; i < 256; i++)
			Data.push_back(uint8(i));
	Data.insert(Data.end(), 4000, 0);
	TBytes Block = Compress(Coder, Data);
	ASSERT_EQ(Block[4], 1);
	EXPECT_EQ(Block[5], 9);
	std::vector<uint32> lCodes = ReadCodes(Block, 6, 9);
	ASSERT_GT(lCodes.size(), 260u);
	for (int i = 0; i < 256; i++)
		ASSERT_EQ(lCodes[i], uint32(i));
	EXPECT_EQ(lCodes[256], 256u);
	EXPECT_EQ(lCodes[257], 2u);
	EXPECT_EQ(lCodes[258], 3u);
	EXPECT_EQ(Decompress(Coder, Block), Data);
}

TEST(CompLZW, ManyFreshStartsCodeAsTheFirst)
{
	// 9-bit codes start again every 257 codes: 300000 bytes of text start again more
	// than 511 times, and every dictionary after a start must code as the first.
	TBytes Data = MakeText(300000, 53);
	CLZW Coder;
	CLZWSettings Settings;
	Settings.SetMaximumBits(9);
	Coder.SetCompress(Settings);
	TBytes Block = Compress(Coder, Data);
	ASSERT_EQ(Block[4], 1);
	int nStarts = 0;
	EXPECT_TRUE(Block == ReferencePlainBlock(Data, 9, &nStarts));
	EXPECT_GT(nStarts, 511);
	EXPECT_EQ(Decompress(Coder, Block), Data);
	// The short inputs of the golden cases come out the same way.
	for (const char* pText : {"ABABCDEFG", "AAAAA", "A"})
	{
		CLZW Coder13;
		EXPECT_EQ(Compress(Coder13, Bytes(pText)), ReferencePlainBlock(Bytes(pText), 13)) << pText;
	}
}

TEST(CompLZW, DictionaryFullAtTheLastByteWritesNothingPastTheOutput)
{
	// A run of 1 + 2 + ... + 257 zeros codes as strings of lengths 1 to 257 at 9 bits:
	// the last one fills the dictionary and ends the data, and the repeated last byte
	// follows at the width of a fresh start. Decoding must stop at the length: this
	// coder's output needs no spare bytes, so the byte after it is left alone.
	const uint32 Len = 257 * 258 / 2;
	TBytes Data(Len, 0);
	CLZW Coder;
	CLZWSettings Settings;
	Settings.SetMaximumBits(9);
	Coder.SetCompress(Settings);
	TBytes Block = Compress(Coder, Data);
	ASSERT_EQ(Block, ReferencePlainBlock(Data, 9));
	std::vector<uint32> lCodes = ReadCodes(Block, 6, 9);
	ASSERT_GE(lCodes.size(), 258u);
	EXPECT_EQ(lCodes[256], 511u);
	EXPECT_EQ(lCodes[257], 0u);

	CExactBuffer Exact(Block.data(), Block.size());
	TBytes Out(Len + 1, 0xA5);
	Coder.DecompressChecked(Exact.Get(), Exact.m_Size, Out.data(), Len);
	EXPECT_EQ(TBytes(Out.begin(), Out.begin() + Len), Data);
	EXPECT_EQ(Out[Len], 0xA5);
}

TEST(CompLZW, EveryWidthRangeRoundTrips)
{
	TBytes Data = Concat(MakeText(60000, 51), MakeRecords(30000, 52));
	for (uint8 MaxBits = 9; MaxBits <= 15; MaxBits++)
		for (uint8 MinBits : {0, 9, 11, 15})
		{
			if (MinBits > MaxBits)
				continue;
			SCOPED_TRACE(testing::Message() << int(MinBits) << "-" << int(MaxBits));
			CLZW Coder;
			CLZWSettings Settings;
			Settings.SetMinimumBits(MinBits);
			Settings.SetMaximumBits(MaxBits);
			Coder.SetCompress(Settings);
			TBytes Block = Compress(Coder, Data);
			EXPECT_EQ(Block[4], 1);
			EXPECT_EQ(Decompress(Coder, Block), Data);

			CLZW GifCoder;
			CSmallGifSettings GifSettings(MaxBits);
			GifSettings.SetMinimumBits(MinBits);
			GifCoder.SetCompress(GifSettings);
			EXPECT_EQ(Decompress(GifCoder, CompressCC(GifCoder, Data)), Data);
		}
}

TEST(CompLZW, ControlCodeModeFramesTheCodesWithClearAndEnd)
{
	CLZW Coder;
	Coder.SetCompress(CLZW_GIFSettings());
	EXPECT_TRUE(Coder.GetControlCodesFlag());
	EXPECT_EQ(Coder.GetMaximumBits(), 12);
	TBytes Data = Bytes("ABABCDEFG");
	TBytes Block = CompressCC(Coder, Data);
	// New codes start at 258: 256 is the clear code, 257 the end code.
	EXPECT_EQ(Block, CCBlock(9, {256, 'A', 'B', 258, 'C', 'D', 'E', 'F', 'G', 257}));
	EXPECT_EQ(Decompress(Coder, Block), Data);

	TBytes Two = CompressCC(Coder, Bytes("AB"));
	EXPECT_EQ(Two, CCBlock(2, {256, 'A', 'B', 257}));

	// The clear code goes out with the minimum width.
	CLZW Wide;
	CLZW_GIFSettings WideSettings;
	WideSettings.SetMinimumBits(11);
	Wide.SetCompress(WideSettings);
	TBytes Long = MakeText(3000, 54);
	TBytes WideBlock = CompressCC(Wide, Long);
	EXPECT_EQ(ReadCodes(WideBlock, 4, 11)[0], 256u);
	EXPECT_EQ(Decompress(Wide, WideBlock), Long);

	// The coder allocates 2 x length + 8 bytes itself.
	uint8* pOut = (uint8*)Coder.Compress(Data.data(), nullptr, uint32(Data.size()));
	EXPECT_EQ(TBytes(pOut, pOut + Coder.GetCompressedLength()), Block);
	CCompress::FreeOutput(pOut);
}

TEST(CompLZW, ControlCodeModeFailsWhenTheCodesDoNotFit)
{
	// No byte gives no code; one byte's code and the end code exceed 16 bits.
	CLZW Coder;
	Coder.SetCompress(CLZW_GIFSettings());
	for (const TBytes& Data : {TBytes(), TBytes({'A'})})
	{
		try
		{
			CompressCC(Coder, Data);
			ADD_FAILURE() << Data.size();
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "Compression failed.");
			EXPECT_NE(std::string(e.GetFunction()).find("CompressWithCC"), std::string::npos);
		}
	}
}

TEST(CompLZW, ControlCodeDecoderKeepsAFullTableUntilTheClearCode)
{
	// GIF writers may defer the clear code: with the table full, codes stay at the
	// maximum width and add no entries.
	CLZW Coder;
	Coder.SetCompress(CSmallGifSettings(9));
	std::vector<uint32> lCodes = {256};
	TBytes Expected;
	for (int i = 0; i < 300; i++)
	{
		lCodes.push_back(uint32(i * 7 % 256));
		Expected.push_back(uint8(i * 7 % 256));
	}
	// Entry 258 is the first two bytes.
	lCodes.push_back(258);
	Expected.push_back(Expected[0]);
	Expected.push_back(Expected[1]);
	lCodes.push_back(257);
	EXPECT_EQ(Decompress(Coder, CCBlock(uint32(Expected.size()), lCodes)), Expected);

	// A clear code in the middle starts again; repeated clear codes are allowed.
	TBytes Data = Decompress(Coder, CCBlock(4, {256, 'A', 256, 256, 'B', 258, 257}));
	EXPECT_EQ(Data, Bytes("ABBB"));

	// The first code is read, not assumed to be the clear code: data that starts
	// straight with a byte keeps that byte.
	EXPECT_EQ(Decompress(Coder, CCBlock(4, {'A', 'B', 258, 257})), Bytes("ABAB"));
}

TEST(CompLZW, DamagedCodeStreamsRaise)
{
	CLZW Coder;
	CLZW Coder12;
	CLZWSettings Min12;
	Min12.SetMinimumBits(12);
	Min12.SetMaximumBits(12);
	Coder12.SetCompress(Min12);
	CLZW GifCoder;
	GifCoder.SetCompress(CLZW_GIFSettings());
	struct CCase
	{
		const char* m_pName;
		CLZW* m_pCoder;
		TBytes m_Block;
		const char* m_pMessagePart;
	};
	const CCase lCases[] = {
		{"first code not a byte", &Coder, PlainBlock(3, 9, {300, 0, 0}), "stands where a byte"},
		{"code not defined yet", &Coder, PlainBlock(3, 9, {'A', 300, 0}), "not defined yet"},
		{"string past the end", &Coder, PlainBlock(2, 9, {'A', 256}), "runs past the end"},
		{"maximum width 8", &Coder, PlainBlock(3, 8, {'A', 'B', 'C'}), "not 9 to 15"},
		{"maximum width 16", &Coder, PlainBlock(3, 16, {'A', 'B', 'C'}), "not 9 to 15"},
		{"maximum below the minimum", &Coder12, PlainBlock(3, 10, {'A', 'B', 'C'}), "below this coder's minimum"},
		{"codes run out", &Coder, PlainBlock(6, 9, {'A', 'B', 'C'}), "truncated"},
		{"claim beyond the codes", &Coder, PlainBlock(10, 9, {'A', 'B', 'C'}), "can produce"},
		{"code width missing", &Coder, Concat(Header(3), TBytes{1}), "code width is missing"},
		{"no codes after the width", &Coder, PlainBlock(3, 9, {}), "can produce"},
		{"end code too early", &GifCoder, CCBlock(5, {256, 'A', 257, 0}), "end code comes before"},
		{"control code undefined", &GifCoder, CCBlock(5, {256, 'A', 259, 0}), "not defined yet"},
		{"control codes run out", &GifCoder, CCBlock(3, {256, 'A', 'B'}), "truncated"},
		{"control-code data starting with an entry", &GifCoder, CCBlock(3, {258, 'A', 'B'}), "stands where a byte"},
		{"control-code data starting with the end code", &GifCoder, CCBlock(3, {257, 'A', 'B'}), "stands where a byte"},
		// 1000 bytes of zero codes could make strings of up to 394,000 bytes; the
		// decoder stops at the first code past the block instead of reading zeros.
		{"claim far beyond the codes", &Coder, Concat(PlainBlock(300000, 15, {}), TBytes(1000, 0)), "truncated"},
		{"control-code claim far beyond", &GifCoder, Concat(Header(300000), TBytes(1000, 0)), "truncated"},
	};
	for (const CCase& Case : lCases)
	{
		std::string Message = MessageOf([&] { DecompressOwned(*Case.m_pCoder, Case.m_Block); });
		EXPECT_NE(Message.find(Case.m_pMessagePart), std::string::npos) << Case.m_pName << ": " << Message;
	}
}

TEST(CompLZW, DecoderNeedsTheCodersMinimumWidth)
{
	// The block does not record the minimum: a coder with another one misreads it.
	TBytes Data = MakeText(20000, 53);
	CLZW Coder;
	CLZWSettings Settings;
	Settings.SetMinimumBits(11);
	Coder.SetCompress(Settings);
	TBytes Block = Compress(Coder, Data);
	EXPECT_EQ(Decompress(Coder, Block), Data);
	CLZW Default;
	try
	{
		EXPECT_NE(Decompress(Default, Block), Data);
	}
	catch (CCException&)
	{
	}
}
