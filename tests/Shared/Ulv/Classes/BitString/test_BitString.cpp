// Bit strings: bit order, the run-length code's tokens, expansion limits, packing and
// text.
#include "MBitString.h"

#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// Bits given as a text of '0' and '1', bit 0 first, packed into bytes.
std::vector<uint8> Bits(const std::string& _Text)
{
	std::vector<uint8> l((_Text.size() + 7) / 8 + 1, 0);
	for (size_t i = 0; i < _Text.size(); i++)
		if (_Text[i] == '1')
			l[i / 8] |= uint8(1 << (i % 8));
	return l;
}

std::string Text(const uint8* _pBits, int _n)
{
	return CBS_ToText(_pBits, _n).Str();
}
} // namespace

TEST(BitString, BitsAreReadLeastSignificantFirst)
{
	const uint8 Bytes[2] = {0x01, 0x80};
	EXPECT_EQ(CBS_GetBit(Bytes, 0), 1);
	EXPECT_EQ(CBS_GetBit(Bytes, 1), 0);
	EXPECT_EQ(CBS_GetBit(Bytes, 15), 1);

	// Writing sets and clears, so the buffer need not be cleared.
	uint8 Out[1] = {0xFF};
	CBS_SetBit(Out, 0, 0);
	CBS_SetBit(Out, 3, 2); // value & 1
	EXPECT_EQ(Out[0], 0xF6);
	CBS_SetBit(Out, 3, 1);
	EXPECT_EQ(Out[0], 0xFE);
}

TEST(BitString, ToTextAndPack)
{
	const std::vector<uint8> l = Bits("101");
	EXPECT_EQ(Text(l.data(), 3), "101");
	EXPECT_EQ(Text(l.data(), 0), "");

	const uint8 Bytes[5] = {1, 0, 3, 2, 0xFF};
	uint8 Out[1] = {0xAA};
	EXPECT_EQ(CBS_Pack(Bytes, 5, Out), 5);
	EXPECT_EQ(Text(Out, 5), "10101");
}

TEST(BitString, RunLengthAndLiteralSpan)
{
	const std::vector<uint8> l = Bits("0000000000000000000011100000011");
	const int n = 31;
	EXPECT_EQ(CBS_RunLength(0, l.data(), n), 16); // capped at 16
	EXPECT_EQ(CBS_RunLength(16, l.data(), n), 4);
	EXPECT_EQ(CBS_RunLength(20, l.data(), n), 3);
	EXPECT_EQ(CBS_RunLength(29, l.data(), n), 2); // stops at the end
	EXPECT_EQ(CBS_RunLength(31, l.data(), n), 0);

	EXPECT_EQ(CBS_LiteralSpan(l.data(), n, 0), 0);  // a run begins at once
	EXPECT_EQ(CBS_LiteralSpan(l.data(), n, 16), 7); // 0000111 then the run of six zeros
	EXPECT_EQ(CBS_LiteralSpan(l.data(), n, 29), 2); // to the end

	// Every start of strings of runs of every length, each string length, against the
	// bit-by-bit count.
	std::string Runs;
	for (int r = 1; Runs.size() < 200; r = r % 19 + 1)
		Runs += std::string(size_t(r), (Runs.size() / 7) % 2 ? '1' : '0') + ((r & 1) ? "1" : "0");
	const std::vector<uint8> lRuns = Bits(Runs);
	for (int nBits : {1, 7, 8, 9, 17, 64, 150, int(Runs.size())})
		for (int i = -1; i <= nBits; i++)
		{
			int Expected = 0;
			if (i >= 0 && i < nBits)
				while (Expected < 16 && i + Expected < nBits && Runs[size_t(i + Expected)] == Runs[size_t(i)])
					Expected++;
			ASSERT_EQ(CBS_RunLength(i, lRuns.data(), nBits), Expected) << nBits << " bits, from " << i;
		}
	const std::vector<uint8> lAlt = Bits("0101010101010101");
	EXPECT_EQ(CBS_LiteralSpan(lAlt.data(), 16, 0), 8); // at most 8
}

// The code's tokens, written from its definition: a literal is 1 and three bits, a run
// is 0, L in three bits and the value.
TEST(BitString, CompressGivesTheTokens)
{
	struct
	{
		const char* m_pInput;
		const char* m_pCompressed;
	} lCases[] = {
		{"", ""},
		{"0000000000000000", "01110"},                    // 16 zeros: one run, L = 7
		{"1111111", "00101" "1100"},                      // run of 6 (L = 2), literal 1 0 0
		{"010101", "1010" "1101"},                        // two literals
		{"00000", "1000" "1000"},                         // five equal bits are no run
		{"111111111111111111", "01111" "1110"},           // 16 + 2: a run and a literal 1 1 0
		{"11111111111111111", "01111" "1100"},            // 16 + 1: a run and a literal
		{"000000011", "00100" "1011"},                    // run of 7 stores 6, the seventh goes literal
	};
	for (const auto& Case : lCases)
	{
		const std::string In = Case.m_pInput;
		const std::vector<uint8> lIn = Bits(In);
		std::vector<uint8> lOut(CBS_CompressBound(int(In.size())) / 8 + 2, 0xFF);
		const int n = CBS_Compress(lIn.data(), int(In.size()), lOut.data());
		EXPECT_EQ(Text(lOut.data(), n), Case.m_pCompressed) << In;
		// The length alone, without the output.
		EXPECT_EQ(CBS_CompressedBits(lIn.data(), int(In.size())), int(std::string(Case.m_pCompressed).size())) << In;
	}
}

// The length counted without coding is the coder's on long inputs of runs of every length,
// read from buffers of exactly their bytes (so a read past them is caught).
TEST(BitString, CompressedLengthOfLongInputs)
{
	std::mt19937 Rand(3);
	for (int Case = 0; Case < 300; Case++)
	{
		const int nBits = (Case % 3 == 0) ? 4096 : int(Rand() % 700);
		// Runs mostly long (a uniform stretch of cells), some short, some noise.
		const int MaxRun = (Case % 5 == 0) ? 4 : ((Case % 5 == 1) ? 24 : 200);
		std::vector<uint8> lIn(size_t((nBits + 7) / 8), 0);
		int Value = int(Rand() & 1);
		for (int i = 0; i < nBits;)
		{
			const int Run = 1 + int(Rand() % uint32(MaxRun));
			for (int k = 0; k < Run && i < nBits; k++, i++)
				if (Value)
					lIn[size_t(i / 8)] |= uint8(1 << (i % 8));
			Value ^= 1;
		}
		std::vector<uint8> lOut(size_t(CBS_CompressBound(nBits) / 8 + 2), 0);
		const int nComp = CBS_Compress(lIn.data(), nBits, lOut.data());
		EXPECT_EQ(CBS_CompressedBits(lIn.data(), nBits), nComp) << Case << " " << nBits;
	}
}

// Expansion reproduces the input, with at most 2 extra bits from the last literal.
TEST(BitString, ExpandRestoresTheInput)
{
	const char* lInputs[] = {"1111111", "010101", "0000000000000000", "00000", "1",
		"0000000000000000000000000000000011111111011", "1011001110001111000011111000000111111100000000"};
	CLogCapture Log;
	for (const char* pIn : lInputs)
	{
		const std::string In = pIn;
		const std::vector<uint8> lIn = Bits(In);
		std::vector<uint8> lComp(CBS_CompressBound(int(In.size())) / 8 + 1);
		const int nComp = CBS_Compress(lIn.data(), int(In.size()), lComp.data());
		EXPECT_EQ(CBS_CompressedBits(lIn.data(), int(In.size())), nComp) << In;
		std::vector<uint8> lOut(In.size() / 8 + 2, 0xFF);
		const int nOut = CBS_Expand(lComp.data(), nComp, lOut.data(), int(lOut.size()) * 8);
		EXPECT_GE(nOut, int(In.size())) << In;
		EXPECT_LE(nOut, int(In.size()) + 2) << In;
		EXPECT_EQ(Text(lOut.data(), int(In.size())), In);
		EXPECT_TRUE(Log.Has(std::string("---------------LENGTH: ") + std::to_string(nComp) + " ---------------------"));
	}
	// Seven ones expand to 9 bits: the run of six and the literal 1 0 0.
	const std::vector<uint8> lSeven = Bits("001011100");
	uint8 Out[2];
	EXPECT_EQ(CBS_Expand(lSeven.data(), 9, Out, 16), 9);
	EXPECT_EQ(Text(Out, 9), "111111100");

	Log.Clear();
	EXPECT_EQ(CBS_Expand(nullptr, 0, nullptr, 0), 0);
	EXPECT_TRUE(Log.Has("---------------LENGTH: 0 ---------------------"));
}

TEST(BitString, ExpandStopsAtTheOutputAndTheInput)
{
	CLogCapture Log;
	// A token that does not fit, or is cut off, is refused before it writes anything.
	struct
	{
		const char* m_pCompressed;
		int m_Capacity;
		const char* m_pMessage;
		int m_Written; // bits that must be written before the fault
	} lCases[] = {
		{"01111", 15, "Expanded bits do not fit the output.", 0},
		{"1101" "1101", 5, "Expanded bits do not fit the output.", 3},
		{"110", 64, "Compressed bits end inside a token.", 0},
		{"1101" "0111", 64, "Compressed bits end inside a token.", 3},
	};
	for (const auto& Case : lCases)
	{
		const std::string C = Case.m_pCompressed;
		const std::vector<uint8> lIn = Bits(C);
		uint8 Out[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
		EXPECT_EQ(MessageOf([&] { CBS_Expand(lIn.data(), int(C.size()), Out, Case.m_Capacity); }), Case.m_pMessage) << C;
		// Nothing at or past the capacity was written.
		for (int i = Case.m_Capacity; i < 72; i++)
			EXPECT_EQ(CBS_GetBit(Out, i), 0) << C << " bit " << i;
		if (Case.m_Written)
		{
			EXPECT_EQ(Text(Out, Case.m_Written), "101") << C;
		}
	}
}

// Every truncation of a valid compressed plane expands into the same room without
// writing past it: a whole number of tokens expands to a prefix of the input, a cut
// token raises.
TEST(BitString, EveryTruncationExpandsSafely)
{
	CLogCapture Log;
	const std::string In = "00000000000000001011000000011111111111111111111101010000000011";
	const std::vector<uint8> lIn = Bits(In);
	std::vector<uint8> lComp(CBS_CompressBound(int(In.size())) / 8 + 1);
	const int nComp = CBS_Compress(lIn.data(), int(In.size()), lComp.data());
	const int Room = int(In.size()) + 2;
	for (int n = 0; n <= nComp; n++)
	{
		std::vector<uint8> lOut((Room + 7) / 8 + 1, 0);
		int nOut = -1;
		const std::string Message = MessageOf([&] { nOut = CBS_Expand(lComp.data(), n, lOut.data(), Room); });
		if (Message.empty())
		{
			ASSERT_GE(nOut, 0);
			ASSERT_LE(nOut, Room);
			const int nCheck = std::min(nOut, int(In.size()));
			EXPECT_EQ(Text(lOut.data(), nCheck), In.substr(0, nCheck)) << n;
		}
		else
			EXPECT_EQ(Message, "Compressed bits end inside a token.") << n;
		for (int i = Room; i < int(lOut.size()) * 8; i++)
			ASSERT_EQ(CBS_GetBit(lOut.data(), i), 0) << n;
	}
}
