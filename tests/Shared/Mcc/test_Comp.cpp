// The compression interface and factory, and what every coder shares: settings
// records and their checks, stored blocks, extra sizes, round trips of every type and
// level over the generated corpus, and damaged blocks.
#include "test_CompCorpus.h"
#include "MComp_Bits.h"

#include <memory>

using namespace NCompTest;

namespace
{
// One row of the factory table that the block tests loop over. The rows are made into coders
// through MakeCoder, so adding a row to g_lFactoryCoders extends the stored-block, round-trip,
// truncation, bit-flip and method-byte tests at once.
struct CCoderConfig
{
	// Used only for test traces, so that a failure names the row it came from.
	const char* m_pName;
	ECompressTypes m_Type;
	ESettings m_Level;
};

// Every factory coder.
const CCoderConfig g_lFactoryCoders[] = {
	{"Huffman", COMPRESSTYPE_HUFFMAN, COMPRESSLEVEL_NORMAL},
	{"LZW level 0", COMPRESSTYPE_LZW, COMPRESSLEVEL_LOW},
	{"LZW level 1", COMPRESSTYPE_LZW, COMPRESSLEVEL_NORMAL},
	{"LZW level 2", COMPRESSTYPE_LZW, COMPRESSLEVEL_HIGH},
	{"LZSS level 0", COMPRESSTYPE_LZSS, COMPRESSLEVEL_LOW},
	{"LZSS level 1", COMPRESSTYPE_LZSS, COMPRESSLEVEL_NORMAL},
	{"LZSS level 2", COMPRESSTYPE_LZSS, COMPRESSLEVEL_HIGH},
	{"LZSS+Huffman level 0", COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_LOW},
	{"LZSS+Huffman level 1", COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_NORMAL},
	{"LZSS+Huffman level 2", COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_HIGH},
};

std::unique_ptr<CCompress> MakeCoder(ECompressTypes _Type, ESettings _Level)
{
	// The factory hands back a raw pointer, and wrapping it here makes the caller the owner. For a
	// type the factory doesn't know it gives nullptr, which becomes an empty unique_ptr, so tests
	// of the mapping check the pointer first.
	return std::unique_ptr<CCompress>(CCompressorInterface::GetCompressor(_Type, _Level));
}

std::unique_ptr<CCompress> MakeCoder(const CCoderConfig& _Config)
{
	return MakeCoder(_Config.m_Type, _Config.m_Level);
}

// A coder configured like the GIF reader and writer.
std::unique_ptr<CCompress> MakeGifCoder()
{
	// Held as CLZW until it is configured, so an exception from SetCompress still frees it. The
	// settings are a temporary that dies at the end of the SetCompress statement, so the coder has
	// to have taken what it needs from them by then.
	std::unique_ptr<CLZW> pCoder(new CLZW);
	pCoder->SetCompress(CLZW_GIFSettings());
	return std::unique_ptr<CCompress>(pCoder.release());
}

// Decoding must raise a CCException and stay inside the buffers.
void ExpectRaises(CCompress& _Coder, const TBytes& _Block, const std::string& _What)
{
	// MessageOf turns a raised exception into its message and gives an empty string when nothing
	// was raised, which is why a non-empty message counts as success. DecompressOwned passes no
	// length limit, so the error has to come from the block's own checks and not from a caller's
	// bound.
	std::string Message = MessageOf([&] { DecompressOwned(_Coder, _Block); });
	EXPECT_NE(Message, "") << _What;
}
} // namespace

// ---------------------------------------------------------------------------------
// Factory and settings
// ---------------------------------------------------------------------------------
TEST(Comp, FactoryMapsTypeAndLevelToCoderParameters)
{
	// The expected parameters of one type and level. Fields that don't apply to the row's coder
	// are 0 and are never compared, because the loop branches on the type first.
	struct CRow
	{
		ECompressTypes m_Type;
		int m_Level;
		int m_LZWMaxBits;       // LZW rows
		uint32 m_Window;        // LZSS rows
		bool m_bHuffman;
		int m_MaxMatch;
		int m_OffsetBits;
		int m_LengthBits;
	};
	// Levels 5 and 9 lie outside the three that have their own parameters, and they pin the
	// fallback of each type: LZW falls back to its level 1 (13 bits), plain LZSS to level 0
	// (window 4096) and LZSS with Huffman to level 2 (also 4096). The bit widths follow from the
	// other columns: a window of 8192 needs 13 offset bits, and match lengths 3 to 18 are 16
	// values, so 4 length bits, while 3 to 96 are 94 values, so 7.
	const CRow lRows[] = {
		{COMPRESSTYPE_LZW, 0, 12, 0, false, 0, 0, 0},
		{COMPRESSTYPE_LZW, 1, 13, 0, false, 0, 0, 0},
		{COMPRESSTYPE_LZW, 2, 14, 0, false, 0, 0, 0},
		{COMPRESSTYPE_LZW, 5, 13, 0, false, 0, 0, 0},
		{COMPRESSTYPE_LZSS, 0, 0, 4096, false, 18, 12, 4},
		{COMPRESSTYPE_LZSS, 1, 0, 8192, false, 18, 13, 4},
		{COMPRESSTYPE_LZSS, 2, 0, 16384, false, 18, 14, 4},
		{COMPRESSTYPE_LZSS, 9, 0, 4096, false, 18, 12, 4},
		{COMPRESSTYPE_LZSS_HUFFMAN, 0, 0, 1024, true, 96, 10, 7},
		{COMPRESSTYPE_LZSS_HUFFMAN, 1, 0, 2048, true, 96, 11, 7},
		{COMPRESSTYPE_LZSS_HUFFMAN, 2, 0, 4096, true, 96, 12, 7},
		{COMPRESSTYPE_LZSS_HUFFMAN, 9, 0, 4096, true, 96, 12, 7},
	};
	for (const CRow& Row : lRows)
	{
		SCOPED_TRACE(testing::Message() << "type " << Row.m_Type << " level " << Row.m_Level);
		std::unique_ptr<CCompress> pCoder = MakeCoder(Row.m_Type, ESettings(Row.m_Level));
		ASSERT_TRUE(pCoder);
		if (Row.m_Type == COMPRESSTYPE_LZW)
		{
			// The getters belong to the concrete class, so the cast both reaches them and proves
			// which coder the factory made; a different class gives null and stops the test at the
			// assertion.
			CLZW* pLZW = dynamic_cast<CLZW*>(pCoder.get());
			ASSERT_TRUE(pLZW);
			EXPECT_EQ(pLZW->GetMinimumBits(), 0);
			EXPECT_EQ(pLZW->GetMaximumBits(), Row.m_LZWMaxBits);
			EXPECT_FALSE(pLZW->GetControlCodesFlag());
			// The LZSS columns of an LZW row are only fillers, so the checks below must not run
			// for it.
			continue;
		}
		CLZSS* pLZSS = dynamic_cast<CLZSS*>(pCoder.get());
		ASSERT_TRUE(pLZSS);
		EXPECT_EQ(pLZSS->GetWindowSize(), Row.m_Window);
		EXPECT_EQ(pLZSS->GetHuffman(), Row.m_bHuffman);
		EXPECT_EQ(pLZSS->GetMaxMatchLength(), Row.m_MaxMatch);
		EXPECT_EQ(pLZSS->GetMinMatchLength(), 3);
		EXPECT_EQ(pLZSS->GetOffsetBits(), Row.m_OffsetBits);
		EXPECT_EQ(pLZSS->GetLengthBits(), Row.m_LengthBits);
	}

	// Huffman has no level-dependent parameters: whatever level is asked for, the factory gives a
	// coder of 8-bit symbols.
	for (int Level : {0, 1, 2, 7})
	{
		std::unique_ptr<CCompress> pCoder = MakeCoder(COMPRESSTYPE_HUFFMAN, ESettings(Level));
		CHuffman* pHuffman = dynamic_cast<CHuffman*>(pCoder.get());
		ASSERT_TRUE(pHuffman) << Level;
		EXPECT_EQ(pHuffman->GetInputSize(), 8);
	}
}

// A type without a coder must give nullptr at any of these levels instead of raising. The returned
// pointer is compared and dropped, so a type that gains a coder has to leave this list.
TEST(Comp, FactoryMakesNoCoderForOtherTypes)
{
	for (int Type : {0, 1, 4, 5, 8, 100, -1})
		for (int Level : {0, 1, 2, 9})
			EXPECT_EQ(CCompressorInterface::GetCompressor(ECompressTypes(Type), ESettings(Level)), nullptr)
				<< "type " << Type << " level " << Level;
}

TEST(Comp, SettingsRecordsHoldTheirDefaults)
{
	CHuffmanSettings Huffman;
	EXPECT_EQ(Huffman.GetCompressType(), COMPRESSTYPE_HUFFMAN);
	EXPECT_EQ(Huffman.GetInputSize(), 8);

	CLZWSettings LZW;
	EXPECT_EQ(LZW.GetCompressType(), COMPRESSTYPE_LZW);
	EXPECT_EQ(LZW.GetMinimumBits(), 0);
	EXPECT_EQ(LZW.GetMaximumBits(), 13);
	EXPECT_FALSE(LZW.GetControlCodesFlag());

	CLZW_GIFSettings Gif;
	EXPECT_EQ(Gif.GetCompressType(), COMPRESSTYPE_LZW_GIF);
	EXPECT_EQ(Gif.GetMinimumBits(), 0);
	EXPECT_EQ(Gif.GetMaximumBits(), 12);
	EXPECT_TRUE(Gif.GetControlCodesFlag());
	// The maximum of the GIF record is fixed at 12 and a setter call is ignored without an error,
	// while the minimum can still be changed.
	Gif.SetMaximumBits(9);
	EXPECT_EQ(Gif.GetMaximumBits(), 12);
	Gif.SetMinimumBits(9);
	EXPECT_EQ(Gif.GetMinimumBits(), 9);

	CLZSSSettings LZSS;
	EXPECT_EQ(LZSS.GetCompressType(), COMPRESSTYPE_LZSS);
	EXPECT_EQ(LZSS.GetWindowSize(), 4096u);
	EXPECT_EQ(LZSS.GetMaxMatchLength(), 18);
	EXPECT_FALSE(LZSS.GetHuffman());
}

// SetHuffman overwrites the maximum match length with the default of the chosen mode, 96 with
// Huffman and 18 without. A caller who wants another length therefore has to call
// SetMaxMatchLength after SetHuffman, as the value 40 set before each switch shows. The reported
// type stays COMPRESSTYPE_LZSS either way.
TEST(Comp, LZSSSettingsHuffmanFlagResetsTheMaximumMatch)
{
	CLZSSSettings Settings;
	Settings.SetMaxMatchLength(40);
	Settings.SetHuffman(true);
	EXPECT_EQ(Settings.GetMaxMatchLength(), 96);
	EXPECT_EQ(Settings.GetCompressType(), COMPRESSTYPE_LZSS);
	Settings.SetMaxMatchLength(40);
	Settings.SetHuffman(false);
	EXPECT_EQ(Settings.GetMaxMatchLength(), 18);

	// Plain values: a copy is independent of its source.
	CLZSSSettings Copy = Settings;
	Settings.SetWindowSize(1024);
	EXPECT_EQ(Copy.GetWindowSize(), 4096u);
}

TEST(Comp, SetCompressRefusesSettingsOfAnotherCoder)
{
	CHuffmanSettings Huffman;
	CLZWSettings LZW;
	CLZW_GIFSettings Gif;
	CLZSSSettings LZSS;
	// The pointers refer to the coders and records declared in this test, which outlive the table.
	// A GIF record given to the LZW coder is not a row here, because that coder accepts it, as
	// MakeGifCoder relies on.
	struct CRow
	{
		CCompress* m_pCoder;
		const CCompressSettings* m_pSettings;
		const char* m_pMessage;
	};
	CHuffman HuffmanCoder;
	CLZW LZWCoder;
	CLZSS LZSSCoder;
	const CRow lRows[] = {
		{&HuffmanCoder, &LZW, "Incompatible Huffman encoding settings."},
		{&HuffmanCoder, &LZSS, "Incompatible Huffman encoding settings."},
		{&LZWCoder, &Huffman, "Incompatible LZW-compression settings."},
		{&LZWCoder, &LZSS, "Incompatible LZW-compression settings."},
		{&LZSSCoder, &Huffman, "Incompatible LZSS-compression settings."},
		{&LZSSCoder, &Gif, "Incompatible LZSS-compression settings."},
	};
	for (const CRow& Row : lRows)
	{
		try
		{
			Row.m_pCoder->SetCompress(*Row.m_pSettings);
			ADD_FAILURE() << "accepted: " << Row.m_pMessage;
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), Row.m_pMessage);
			// The exception also has to name SetCompress as the function that raised it.
			EXPECT_NE(std::string(e.GetFunction()).find("::SetCompress"), std::string::npos) << e.GetFunction();
		}
	}

	// A settings record that reports a coder's type without being its record.
	class CForgedSettings : public CCompressSettings
	{
	public:
		// Claims the LZSS type but has no window size or match length to read. Refusing it shows
		// that the coder looks at the record's real class as well as the reported type; trusting
		// the type alone would mean reading fields that aren't there.
		ECompressTypes GetCompressType() const override { return COMPRESSTYPE_LZSS; }
	};
	EXPECT_EQ(MessageOf([&] { LZSSCoder.SetCompress(CForgedSettings()); }), "Incompatible LZSS-compression settings.");
}

// SetCompress has to check a whole record before it stores any of it. Each row first installs good
// settings, then offers bad ones, and finally checks both the getters and a round trip, so a
// partly applied record would show up in either place.
TEST(Comp, RefusedSettingsLeaveTheEarlierOnesInForce)
{
	// LZW: each bad record after a good one with minimum 10 and maximum 11.
	struct CLZWRow
	{
		int m_Min;
		int m_Max;
		const char* m_pMessage;
	};
	// The rows also pin which check answers first. A minimum of 0 is allowed, so 0/8 is reported
	// for its maximum and not its minimum. With 16/15 the complaint is about the order of the two
	// values, since the maximum itself is within the limit of 15.
	const CLZWRow lLZW[] = {
		{1, 12, "Minimum code size may not be less than 9."},
		{8, 12, "Minimum code size may not be less than 9."},
		{0, 8, "Maximum code size may not be less than 9."},
		{0, 16, "Maximum code size may not exceed 15."},
		{14, 13, "Minimum code size may not be greater than the maximum code size."},
		{16, 15, "Minimum code size may not be greater than the maximum code size."},
	};
	for (const CLZWRow& Row : lLZW)
	{
		CLZW Coder;
		CLZWSettings Good;
		Good.SetMinimumBits(10);
		Good.SetMaximumBits(11);
		Coder.SetCompress(Good);
		CLZWSettings Bad;
		Bad.SetMinimumBits(uint8(Row.m_Min));
		Bad.SetMaximumBits(uint8(Row.m_Max));
		EXPECT_EQ(MessageOf([&] { Coder.SetCompress(Bad); }), Row.m_pMessage) << Row.m_Min << "/" << Row.m_Max;
		EXPECT_EQ(Coder.GetMinimumBits(), 10);
		EXPECT_EQ(Coder.GetMaximumBits(), 11);
		// The getters alone could still look right while the coder's working state had changed, so
		// real data is coded and decoded under the earlier settings.
		TBytes Text = MakeText(5000, 7);
		EXPECT_EQ(Decompress(Coder, Compress(Coder, Text)), Text);
	}

	struct CLZSSRow
	{
		uint32 m_Window;
		int m_MaxMatch;
		const char* m_pMessage;
	};
	// Here too the order of the checks matters: 0 is reported as not being a power of 2, whereas 1
	// and 2 pass that check and fail the lower limit of 4. In the same way 65536 and 2^31 are
	// powers of 2 that fail only the upper limit.
	const CLZSSRow lLZSS[] = {
		{0, 18, "Window size must be a power of 2."},
		{3000, 18, "Window size must be a power of 2."},
		{65536, 18, "Window size may not exceed 32768."},
		{1u << 31, 18, "Window size may not exceed 32768."},
		{2, 18, "Window size may not be less than 4."},
		{1, 18, "Window size may not be less than 4."},
		{4096, 3, "Maximum match length may not be less than 4."},
		{4096, 0, "Maximum match length may not be less than 4."},
	};
	for (const CLZSSRow& Row : lLZSS)
	{
		CLZSS Coder;
		CLZSSSettings Good;
		Good.SetWindowSize(1024);
		// This also raises the maximum match length to 96. The bad record keeps the default of no
		// Huffman, so a flag or length taken over from it would differ from what is expected
		// below.
		Good.SetHuffman(true);
		Coder.SetCompress(Good);
		CLZSSSettings Bad;
		Bad.SetWindowSize(Row.m_Window);
		Bad.SetMaxMatchLength(uint16(Row.m_MaxMatch));
		EXPECT_EQ(MessageOf([&] { Coder.SetCompress(Bad); }), Row.m_pMessage) << Row.m_Window << "/" << Row.m_MaxMatch;
		EXPECT_EQ(Coder.GetWindowSize(), 1024u);
		EXPECT_TRUE(Coder.GetHuffman());
		EXPECT_EQ(Coder.GetMaxMatchLength(), 96);
		EXPECT_EQ(Coder.GetOffsetBits(), 10);
		EXPECT_EQ(Coder.GetLengthBits(), 7);
		// The extra size depends on the mode: 79 with Huffman against 14 without, as
		// ExtraSizesPerCoder lists. It would change if the Huffman flag had been lost.
		EXPECT_EQ(Coder.GetCompDestExtra(), 79u);
		TBytes Text = MakeText(5000, 8);
		EXPECT_EQ(Decompress(Coder, Compress(Coder, Text)), Text);
	}

	// Symbol sizes run from 1 to 16 bits, so these values lie just outside the range or far above
	// it. Only the fact of a refusal is checked, not its wording.
	for (int Size : {0, 17, 24, 255})
	{
		CHuffman Coder;
		CHuffmanSettings Good;
		Good.SetInputSize(5);
		Coder.SetCompress(Good);
		CHuffmanSettings Bad;
		Bad.SetInputSize(uint8(Size));
		EXPECT_NE(MessageOf([&] { Coder.SetCompress(Bad); }), "") << Size;
		EXPECT_EQ(Coder.GetInputSize(), 5);
	}
}

// These sizes are a contract with callers, who allocate length plus extra for each buffer, and the
// exact-size buffers in the test helpers depend on them. They can follow the settings: Huffman
// needs 4 more source bytes with 5-bit symbols but none with 8-bit ones.
TEST(Comp, ExtraSizesPerCoder)
{
	struct CRow
	{
		const char* m_pName;
		std::unique_ptr<CCompress> m_pCoder;
		uint32 m_CompSrc, m_CompDest, m_DecompSrc, m_DecompDest;
	};
	CHuffmanSettings FiveBits;
	FiveBits.SetInputSize(5);
	std::unique_ptr<CCompress> pHuffman5(new CHuffman);
	pHuffman5->SetCompress(FiveBits);
	CRow lRows[] = {
		{"Huffman 8", MakeCoder(COMPRESSTYPE_HUFFMAN, COMPRESSLEVEL_NORMAL), 0, 9, 4, 4},
		{"Huffman 5", std::move(pHuffman5), 4, 9, 4, 4},
		{"LZW", MakeCoder(COMPRESSTYPE_LZW, COMPRESSLEVEL_NORMAL), 0, 10, 4, 0},
		{"LZSS", MakeCoder(COMPRESSTYPE_LZSS, COMPRESSLEVEL_NORMAL), 0, 14, 4, 0},
		{"LZSS+Huffman", MakeCoder(COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_NORMAL), 0, 79, 4, 0},
	};
	for (const CRow& Row : lRows)
	{
		SCOPED_TRACE(Row.m_pName);
		EXPECT_EQ(Row.m_pCoder->GetCompSrcExtra(), Row.m_CompSrc);
		EXPECT_EQ(Row.m_pCoder->GetCompDestExtra(), Row.m_CompDest);
		EXPECT_EQ(Row.m_pCoder->GetDecompSrcExtra(), Row.m_DecompSrc);
		EXPECT_EQ(Row.m_pCoder->GetDecompDestExtra(), Row.m_DecompDest);
	}
}

// ---------------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------------
TEST(Comp, EmptyAndOneByteInputsGiveStoredBlocks)
{
	for (const CCoderConfig& Config : g_lFactoryCoders)
	{
		SCOPED_TRACE(Config.m_pName);
		std::unique_ptr<CCompress> pCoder = MakeCoder(Config);
		TBytes Empty = Compress(*pCoder, {});
		// Four bytes of length and a method byte of 0 for stored data: even an empty input gives a
		// block of 5 bytes, never an empty one.
		EXPECT_EQ(Empty, TBytes({0, 0, 0, 0, 0}));
		EXPECT_EQ(DecompressOwned(*pCoder, Empty), TBytes());

		TBytes One = Compress(*pCoder, {0xc3});
		// The length comes lowest byte first, so 1 is written as 1, 0, 0, 0; then follow the
		// method byte and the input byte as it was.
		EXPECT_EQ(One, TBytes({1, 0, 0, 0, 0, 0xc3}));
		EXPECT_EQ(CCompress::GetUncompressedLength(One.data()), 1u);
		EXPECT_EQ(Decompress(*pCoder, One), TBytes({0xc3}));
	}
}

TEST(Comp, StoredBlockCarriesTheInputAfterFiveBytes)
{
	TBytes Random = MakeRandom(3000, 11);
	for (const CCoderConfig& Config : g_lFactoryCoders)
	{
		SCOPED_TRACE(Config.m_pName);
		std::unique_ptr<CCompress> pCoder = MakeCoder(Config);
		TBytes Block = Compress(*pCoder, Random);
		// Random bytes don't shrink, so each coder has to fall back to storing them: 3000 bytes
		// become exactly 3005. The assertion stops the test on a wrong size because the comparison
		// below reads 3000 bytes from offset 5.
		ASSERT_EQ(Block.size(), Random.size() + 5);
		EXPECT_EQ(CCompress::GetUncompressedLength(Block.data()), 3000u);
		EXPECT_EQ(Block[4], 0);
		EXPECT_TRUE(std::equal(Random.begin(), Random.end(), Block.begin() + 5));
	}
}

TEST(Comp, CompressAllocatesTheOutputWhenNoneIsGiven)
{
	TBytes Text = MakeText(20000, 12);
	for (const CCoderConfig& Config : g_lFactoryCoders)
	{
		SCOPED_TRACE(Config.m_pName);
		std::unique_ptr<CCompress> pCoder = MakeCoder(Config);
		TBytes Expected = Compress(*pCoder, Text);
		// The same coder has already made Expected, so this also checks that a second run gives
		// the same block. Text is passed without padding; ExtraSizesPerCoder gives 0 source extra
		// for these types at the normal level.
		uint8* pOut = (uint8*)pCoder->Compress(Text.data(), nullptr, uint32(Text.size()));
		ASSERT_TRUE(pOut);
		// GetCompressedLength tells the size of the latest Compress call, so it has to be read
		// before the coder is used again, and the bytes copied before FreeOutput releases them.
		EXPECT_EQ(TBytes(pOut, pOut + pCoder->GetCompressedLength()), Expected);
		CCompress::FreeOutput(pOut);

		// The unchecked form decodes a trusted block, allocating or into a buffer.
		CExactBuffer Block(Expected.size() + pCoder->GetDecompSrcExtra());
		memcpy(Block.Get(), Expected.data(), Expected.size());
		// The unchecked call isn't told where the block ends and may read up to the stated extra
		// beyond it, so those bytes have to exist and are given a defined value.
		memset(Block.Get() + Expected.size(), 0, pCoder->GetDecompSrcExtra());
		uint8* pDecoded = (uint8*)pCoder->Decompress(Block.Get(), nullptr);
		EXPECT_EQ(TBytes(pDecoded, pDecoded + Text.size()), Text);
		CCompress::FreeOutput(pDecoded);
		CExactBuffer Dst(Text.size() + pCoder->GetDecompDestExtra());
		EXPECT_EQ(pCoder->Decompress(Block.Get(), Dst.Get()), (void*)Dst.Get());
		EXPECT_EQ(TBytes(Dst.Get(), Dst.Get() + Text.size()), Text);

		// So does the checked form, which knows the block's size.
		CExactBuffer Exact(Expected.data(), Expected.size());
		CExactBuffer Dst2(Text.size() + pCoder->GetDecompDestExtra());
		// The source has no extra bytes here: since the size is passed, the decoder must not read
		// beyond it. The last argument is the highest claimed length the caller accepts, here no
		// real limit.
		EXPECT_EQ(pCoder->DecompressChecked(Exact.Get(), Exact.m_Size, Dst2.Get(), 0xffffffff), (void*)Dst2.Get());
		EXPECT_EQ(TBytes(Dst2.Get(), Dst2.Get() + Text.size()), Text);
		EXPECT_EQ(DecompressOwned(*pCoder, Expected), Text);
	}
}

TEST(Comp, EveryTypeAndLevelRoundTripsTheCorpus)
{
	for (const CCoderConfig& Config : g_lFactoryCoders)
	{
		std::unique_ptr<CCompress> pCoder = MakeCoder(Config);
		for (const CSample& Sample : Corpus())
		{
			SCOPED_TRACE(testing::Message() << Config.m_pName << ", " << Sample.m_Name);
			TBytes Block = Compress(*pCoder, Sample.m_Data);
			// Stops the test before the length and method bytes are read from a block too short to
			// have them.
			ASSERT_GE(Block.size(), 5u);
			EXPECT_EQ(CCompress::GetUncompressedLength(Block.data()), Sample.m_Data.size());
			// Stored at worst; LZW may spend its one header byte more.
			EXPECT_LE(Block.size(), Sample.m_Data.size() + (Config.m_Type == COMPRESSTYPE_LZW ? 6 : 5));
			if (Block[4] == 1 && Config.m_Type != COMPRESSTYPE_LZW)
			{
				// Coding has to pay for itself: a block marked as coded must be smaller than the
				// stored form of the same data. LZW is left out because its header byte may put it
				// one byte above.
				EXPECT_LT(Block.size(), Sample.m_Data.size() + 5);
			}
			// Everything but the random bytes is worth coding.
			if (Sample.m_Data.size() >= 1000 && Sample.m_Name.find("random") == std::string::npos)
			{
				// The name filter drops only the pure random sample. The mixed one is checked
				// although 256 KiB of it are random, since that is just a ninth of its size. The
				// bound is three quarters, so the 100000-byte run must come out below 75000.
				EXPECT_EQ(Block[4], 1);
				EXPECT_LT(Block.size(), Sample.m_Data.size() * 3 / 4);
			}
			EXPECT_EQ(Decompress(*pCoder, Block), Sample.m_Data);
		}
	}
}

namespace
{
// A control-code block coded into an output the coder allocates (as the GIF writer
// does), which holds every block the mode can make.
TBytes CompressCCOwned(CCompress& _Coder, const TBytes& _Data)
{
	// No source extra is added, so reading even one byte past the input is caught.
	CExactBuffer Src(_Data.data(), _Data.size());
	uint8* pOut = (uint8*)_Coder.Compress(Src.Get(), nullptr, uint32(_Data.size()));
	TBytes Block(pOut, pOut + _Coder.GetCompressedLength());
	CCompress::FreeOutput(pOut);
	return Block;
}
} // namespace

TEST(Comp, ControlCodeModeRoundTripsTheCorpus)
{
	std::unique_ptr<CCompress> pCoder = MakeGifCoder();
	for (const CSample& Sample : Corpus())
	{
		// Leaves out the empty and the one-byte samples; two bytes is the smallest input tried in
		// this mode.
		if (Sample.m_Data.size() < 2)
			continue;
		SCOPED_TRACE(Sample.m_Name);
		TBytes Block = CompressCCOwned(*pCoder, Sample.m_Data);
		EXPECT_EQ(Decompress(*pCoder, Block), Sample.m_Data);
	}
}

TEST(Comp, ControlCodeModeStaysInsideACallersBufferOfTheStatedExtra)
{
	// A caller sizes its buffer as length + GetCompDestExtra(), exactly, so the
	// sanitizers catch a byte past it. The block is the coder's own block when it
	// fits; otherwise coding fails with "Compression failed.".
	std::unique_ptr<CCompress> pCoder = MakeGifCoder();
	int nFitted = 0, nRefused = 0;
	for (uint32 Seed = 1; Seed <= 60; Seed++)
	{
		// Spreads the sizes over 2 to 3001 while staying repeatable: seed 1 gives 2 + 7919 % 3000
		// = 1921 bytes, and seed 2 gives 840. The remainder of the seed by 3 then picks the kind
		// of data, so 1 is random, 2 is records and 3 is text.
		size_t Size = 2 + (Seed * 7919) % 3000;
		TBytes Data = Seed % 3 == 0 ? MakeText(Size, Seed) : Seed % 3 == 1 ? MakeRandom(Size, Seed) : MakeRecords(Size, Seed);
		SCOPED_TRACE(testing::Message() << "seed " << Seed << ", " << Size << " bytes");
		TBytes Owned = CompressCCOwned(*pCoder, Data);
		CExactBuffer Src(Data.data(), Data.size());
		CExactBuffer Dst(Data.size() + pCoder->GetCompDestExtra());
		std::string Message = MessageOf([&] { pCoder->Compress(Src.Get(), Dst.Get(), uint32(Data.size())); });
		// The block made without a size limit decides which outcome is right: if it fits, the
		// caller's buffer must receive the same bytes, and if it doesn't, the call must raise
		// instead of writing past the end.
		if (Owned.size() <= Dst.m_Size)
		{
			EXPECT_EQ(Message, "");
			EXPECT_EQ(TBytes(Dst.Get(), Dst.Get() + pCoder->GetCompressedLength()), Owned);
			nFitted++;
		}
		else
		{
			EXPECT_EQ(Message, "Compression failed.");
			nRefused++;
		}
	}
	// Both outcomes have to occur among the 60 seeds, otherwise one branch above would pass
	// without having been tried.
	EXPECT_GT(nFitted, 0);
	EXPECT_GT(nRefused, 0);
}

// ---------------------------------------------------------------------------------
// Damaged blocks
// ---------------------------------------------------------------------------------
namespace
{
// Small valid blocks of every coder, coded and stored.
std::vector<std::pair<std::string, TBytes>> SmallInputs()
{
	return {
		{"text", MakeText(1500, 21)},
		{"records", MakeRecords(1200, 22)},
		{"run", TBytes(700, 7)},
		{"pattern", Concat(Bytes("ABABCDEFGABABABABCDCDCDEFEFEFGGGG"), MakeText(300, 23))},
		{"random", MakeRandom(200, 24)},
	};
}
} // namespace

TEST(Comp, EveryTruncationOfABlockRaises)
{
	for (const CCoderConfig& Config : g_lFactoryCoders)
	{
		std::unique_ptr<CCompress> pCoder = MakeCoder(Config);
		for (const auto& Input : SmallInputs())
		{
			SCOPED_TRACE(testing::Message() << Config.m_pName << ", " << Input.first);
			TBytes Block = Compress(*pCoder, Input.second);
			// Stops one short of the full size, so each proper prefix is tried, from nothing at
			// all through a cut header to a block lacking only its last byte. The coder is reused
			// after each failure, so an error must not spoil the next input.
			for (size_t Len = 0; Len < Block.size(); Len++)
				ExpectRaises(*pCoder, TBytes(Block.begin(), Block.begin() + Len), "cut to " + std::to_string(Len));
		}
	}
}

TEST(Comp, ControlCodeTruncationsRaiseOrKeepTheData)
{
	// The end code is never needed, so cutting only it off still yields the data.
	std::unique_ptr<CCompress> pCoder = MakeGifCoder();
	for (const auto& Input : SmallInputs())
	{
		SCOPED_TRACE(Input.first);
		TBytes Block = CompressCCOwned(*pCoder, Input.second);
		int nRaised = 0;
		for (size_t Len = 0; Len < Block.size(); Len++)
		{
			TBytes Cut(Block.begin(), Block.begin() + Len);
			try
			{
				// A cut block may decode only to the complete input; partial data returned without
				// an error fails here.
				EXPECT_EQ(DecompressOwned(*pCoder, Cut), Input.second) << "cut to " << Len;
			}
			catch (CCException&)
			{
				nRaised++;
			}
		}
		// At most four cuts may still decode. For a block of 200 bytes, at least 196 of the 200
		// cuts have to raise.
		EXPECT_GE(nRaised, int(Block.size()) - 4);
	}
}

TEST(Comp, BitFlippedBlocksStayInsideTheirBuffers)
{
	// A flip may still decode (a stored byte, a different literal), but it never
	// reads or writes outside the buffers and never claims more than it holds.
	CRandom Rnd(99);
	for (const CCoderConfig& Config : g_lFactoryCoders)
	{
		std::unique_ptr<CCompress> pCoder = MakeCoder(Config);
		for (const auto& Input : SmallInputs())
		{
			SCOPED_TRACE(testing::Message() << Config.m_pName << ", " << Input.first);
			TBytes Block = Compress(*pCoder, Input.second);
			int nRaised = 0;
			for (int i = 0; i < 300; i++)
			{
				TBytes Flipped = Block;
				int nFlips = 1 + int(Rnd.Below(3));
				for (int f = 0; f < nFlips; f++)
				{
					size_t Bit = Rnd.Below(uint32(Flipped.size() * 8));
					// Splits a bit position into byte and mask: bit 13 is in byte 1 with mask 1 <<
					// 5. The same bit can be drawn twice, in which case the flips cancel out.
					Flipped[Bit / 8] ^= uint8(1 << (Bit % 8));
				}
				try
				{
					// A flip in the length bytes can claim up to 4 GiB. The limit of 1 MiB caps
					// the output buffer that the helper allocates and makes the decoder refuse
					// larger claims.
					TBytes Out = Decompress(*pCoder, Flipped, 1 << 20);
					EXPECT_EQ(Out.size(), CCompress::GetUncompressedLength(Flipped.data()));
				}
				catch (CCException&)
				{
					nRaised++;
				}
			}
			// Only coded blocks are sure to have structure that flips can break. In a stored block
			// most flips land in the data and simply decode to another byte, so no error is
			// demanded there.
			if (Block[4] == 1)
			{
				EXPECT_GT(nRaised, 0);
			}
		}
	}
}

TEST(Comp, ClaimedLengthIsBoundedBeforeAnythingIsAllocated)
{
	TBytes Text = MakeText(4000, 31);
	for (const CCoderConfig& Config : g_lFactoryCoders)
	{
		SCOPED_TRACE(Config.m_pName);
		std::unique_ptr<CCompress> pCoder = MakeCoder(Config);
		TBytes Block = Compress(*pCoder, Text);

		// Above the caller's limit.
		EXPECT_NE(MessageOf([&] { Decompress(*pCoder, Block, 3999); }).find("limit"), std::string::npos);
		// The limit is inclusive: a claim of 4000 passes at 4000 and is refused at 3999.
		EXPECT_EQ(Decompress(*pCoder, Block, 4000), Text);

		// A forged claim far beyond what the block can hold.
		TBytes Forged = Block;
		// Together with the next line this writes the length 0x7ff0f0f0, a little over 2 billion,
		// with no caller limit to stop it. The decoder has to compare the claim with the block's
		// own size before it allocates the output.
		Forged[0] = Forged[1] = Forged[2] = 0xf0;
		Forged[3] = 0x7f;
		ExpectRaises(*pCoder, Forged, "forged length");
		// The same claim as a stored block, which would need that many bytes after the header and
		// has far fewer.
		Forged[4] = 0;
		ExpectRaises(*pCoder, Forged, "forged stored length");
	}
}

TEST(Comp, UnknownMethodByteRaises)
{
	TBytes Text = MakeText(4000, 32);
	for (const CCoderConfig& Config : g_lFactoryCoders)
	{
		SCOPED_TRACE(Config.m_pName);
		std::unique_ptr<CCompress> pCoder = MakeCoder(Config);
		TBytes Block = Compress(*pCoder, Text);
		for (uint8 Method : {2, 0x80, 0xff})
		{
			Block[4] = Method;
			// Only 0 and 1 are known methods. The message must mention the method, which shows
			// that the byte itself was refused and not some later damage found by decoding the
			// rest.
			EXPECT_NE(MessageOf([&] { DecompressOwned(*pCoder, Block); }).find("method"), std::string::npos);
		}
	}
}

// The bit reader gives the stream's bits in order whichever refill brought them in:
// wide refills, 32-bit refills and the byte-wise tail mixed, up to and past the end.
TEST(CompBits, WideRefillsKeepTheBitOrder)
{
	// 61 bytes are neither a whole number of 8-byte nor of 4-byte units, so the last bits can't be
	// reached by wide or 32-bit refills alone.
	TBytes Data(61);
	uint32 x = 7;
	for (uint8& b : Data)
	{
		x = x * 1103515245u + 12345u;
		b = uint8(x >> 16);
	}
	// The reference reader: bits count from the lowest of each byte, and positions past the end
	// read as 0, which is what the bit reader has to return there too.
	auto BitAt = [&](uint64 _i) { return _i < Data.size() * 8 ? (Data[_i >> 3] >> (_i & 7)) & 1 : 0; };
	const uint32 lWidths[] = {1, 11, 7, 3, 11, 11, 11, 32, 5, 2, 9, 11};
	for (int Pattern = 0; Pattern < 4; Pattern++)
	{
		SCOPED_TRACE(Pattern);
		NComp::CInputBits In(Data.data(), Data.size());
		uint64 Pos = 0;
		// Runs at least 40 bits past the 488 bits of data, so reading beyond the end is exercised
		// and not just reached.
		for (int Step = 0; Pos < Data.size() * 8 + 40; Step++)
		{
			uint32 Width = lWidths[Step % 12];
			uint32 Value;
			// There are 12 widths and the rule repeats every 3 steps, so within one pattern a
			// width at a given place always takes the same path. Pattern shifts the rule: the
			// 1-bit step at index 0 uses Read in pattern 0 and the wide path in pattern 1. Widths
			// above 11 always use Read, as does any step where the wide refill isn't possible.
			if ((Step + Pattern) % 3 != 0 && Width <= 11 && In.CanRefillWide())
			{
				In.RefillWide();
				Value = In.PeekLoaded(Width);
				// Peeking leaves the position alone, so the skip is what makes these three calls
				// equal to one Read of the same width.
				In.Skip(Width);
			}
			else
				Value = In.Read(Width);
			uint32 Expected = 0;
			for (uint32 b = 0; b < Width; b++)
				Expected |= uint32(BitAt(Pos + b)) << b;
			// Stops at the first difference, since the position would be off for the steps after
			// it.
			ASSERT_EQ(Value, Expected) << "at bit " << Pos;
			Pos += Width;
		}
		// Reading past the end doesn't raise; it gives zeros and is only recorded, so a decoder
		// has to ask for this flag.
		EXPECT_TRUE(In.IsOverrun());
	}
	// A span of unknown size is never refilled wide.
	NComp::CInputBits Unknown(Data.data(), NComp::UNKNOWN_BLOCK_SIZE);
	// Without a known end the reader can't tell whether a wide load would stay inside the data, so
	// it has to say no.
	EXPECT_FALSE(Unknown.CanRefillWide());
}
