// Random generator, fast maths tables, MFloat tables, CRC-32, string hash, memory
// fills and radix sort.
#include "MMisc.h"
#include "MRTC_Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Bit-at-a-time reflected CRC-32, the reference the table code must agree with.
uint32 ReferenceCRC32(const uint8* _p, size_t _n)
{
	uint32 c = 0xFFFFFFFF;
	for (size_t i = 0; i < _n; i++)
	{
		c ^= _p[i];
		for (int b = 0; b < 8; b++)
			c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
	}
	return ~c;
}

std::vector<uint8> PatternBytes(size_t _n, uint32 _Seed)
{
	std::vector<uint8> l(_n);
	uint32 s = _Seed;
	for (size_t i = 0; i < _n; i++)
	{
		s = s * 1664525u + 1013904223u;
		l[i] = uint8(s >> 24);
	}
	return l;
}

// In-memory file with the members AddFile uses. It can report its end early, as a
// stream does when the data behind it is shorter than its stated length.
class CTestMemFile
{
public:
	std::vector<uint8> m_lData;
	int64 m_Pos = 0;
	int64 m_EndAt = -1; // position from which EndOfFile reports true, -1 = length
	std::vector<mint> m_lReads;

	int64 Pos() const { return m_Pos; }
	int64 Length() const { return int64(m_lData.size()); }
	bool EndOfFile() const { return m_Pos >= ((m_EndAt >= 0) ? m_EndAt : Length()); }
	void Read(void* _pDst, mint _n)
	{
		if (_n < 0 || m_Pos + _n > Length())
			ThrowError_static("CTestMemFile::Read", "Read past end of file.");
		memcpy(_pDst, m_lData.data() + m_Pos, size_t(_n));
		m_Pos += _n;
		m_lReads.push_back(_n);
	}
};

// Uses every table from a static initializer of this unit, whose order relative to
// the unit that owns the tables is not fixed.
struct CStaticTableUse
{
	fp32 m_Sqrt;
	int m_Div;
	uint32 m_Crc;
	fp32 m_Rand0;
	fp32 m_Sin64;

	CStaticTableUse()
	{
		m_Sqrt = GetMathAccel()->fsqrt(16.0f);
		m_Div = GetMathAccel()->FastDivInt(1000, 10);
		CMDA_CRC32Checker Crc;
		Crc.AddStr("123456789");
		m_Crc = Crc.m_CRC;
		m_Rand0 = MFloat_GetRand(0);
		fp32* pSin = nullptr;
		MFloat_GetSineTable(pSin);
		m_Sin64 = pSin[64];
	}
} g_StaticTableUse;
} // namespace

TEST(MathTables, TablesWorkInStaticInitializers)
{
	EXPECT_EQ(g_StaticTableUse.m_Sqrt, 4.0f);
	EXPECT_EQ(g_StaticTableUse.m_Div, 99);
	EXPECT_EQ(g_StaticTableUse.m_Crc, 0xCBF43926u);
	// Read before the start-up fill: the random table of the generator's start state.
	EXPECT_EQ(g_StaticTableUse.m_Rand0, fp32(41.0 / 32767.0));
	EXPECT_EQ(g_StaticTableUse.m_Sin64, 1.0f);
}

// The table is constant-initialised: the compiler computes it.
static_assert(CMDA_CRC32CheckerTable().m_lTable[1] == 0x77073096);
static_assert(CMDA_CRC32CheckerTable().m_lTable[255] == 0x2D02EF8D);

// ---------------------------------------------------------------------------------
// Random generator
// ---------------------------------------------------------------------------------

TEST(MathTables, RandFollowsTheClassicSequence)
{
	MRTC_SRand(1);
	const int lExpect[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
	for (int Value : lExpect)
		EXPECT_EQ(MRTC_Rand(), Value);
	MRTC_SRand(1);
	EXPECT_EQ(MRTC_Rand(), 41);

	// Every value stays in 0..MRTC_RAND_MAX.
	MRTC_SRand(12345);
	for (int i = 0; i < 100000; i++)
	{
		int r = MRTC_Rand();
		ASSERT_GE(r, 0);
		ASSERT_LE(r, MRTC_RAND_MAX);
	}
}

TEST(MathTables, RandStateIsPerThread)
{
	MRTC_SRand(777);
	MRTC_Rand();
	int First = -1;
	std::thread Worker([&First]() { First = MRTC_Rand(); });
	Worker.join();
	EXPECT_EQ(First, 41); // a new thread starts at seed 1
}

// ---------------------------------------------------------------------------------
// CMathAccel
// ---------------------------------------------------------------------------------

TEST(MathTables, FastSqrt)
{
	CMathAccel* pAccel = GetMathAccel();
	ASSERT_NE(pAccel, nullptr);
	EXPECT_EQ(pAccel, GetMathAccel());
	struct CCase
	{
		fp32 m_x;
		fp32 m_Expect;
	};
	const CCase lCases[] = {
		{4.0f, 2.0f}, {2.0f, 1.4140625f}, {0.25f, 0.5f}, {1.0f, 1.0f}, {16.0f, 4.0f}, {0.5f, 0.70703125f},
		{0.0f, 0.0f}, {-0.0f, 0.0f}, {1048576.0f, 1024.0f},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_x);
		fp32 r = pAccel->fsqrt(Case.m_x);
		EXPECT_EQ(r, Case.m_Expect);
		EXPECT_FALSE(std::signbit(r));
	}
	// About 7 bits over many magnitudes: both the input's mantissa and the result's are
	// cut to 7 bits, so the result is never above the true root (beyond rounding) and
	// never below it by more than 1/128 + 1/256.
	for (fp32 x = 1e-30f; x < 1e30f; x *= 1.37f)
	{
		fp32 r = pAccel->fsqrt(x);
		fp64 Rel = (fp64(r) - std::sqrt(fp64(x))) / std::sqrt(fp64(x));
		ASSERT_LT(Rel, 1e-6) << x;
		ASSERT_GT(Rel, -(1.0 / 128.0 + 1.0 / 256.0)) << x;
	}
	// Negative input is meaningless but harmless.
	EXPECT_FALSE(std::signbit(pAccel->fsqrt(-4.0f)));
}

TEST(MathTables, FastInverseSqrtIsTheReciprocalOfTheTableRoot)
{
	const CMathAccel* pAccel = GetMathAccel();
	struct
	{
		fp32 m_x;
		fp32 m_Expect;
	} Cases[] = {{4.0f, 0.5f}, {16.0f, 0.25f}, {0.25f, 2.0f}, {1.0f, 1.0f}, {2.0f, 1.0f / 1.4140625f}};
	for (auto& c : Cases)
		EXPECT_EQ(pAccel->finvsqrt(c.m_x), c.m_Expect) << c.m_x;
	EXPECT_EQ(pAccel->finvsqrt(0.0f), INFINITY);
}

TEST(MathTables, AccelTables)
{
	CMathAccel Accel;
	EXPECT_EQ(Accel.m_pInverseTable_Fixed16[0], 0x3FFFFFFF);
	EXPECT_EQ(Accel.m_pInverseTable_Fixed16[1], 65536);
	EXPECT_EQ(Accel.m_pInverseTable_Fixed16[7], 9362);
	EXPECT_EQ(Accel.m_pInverseTable_Fixed16[1023], 64);
	EXPECT_EQ(std::bit_cast<uint32>(Accel.m_pInverseTable_fp4[0]), 0x7EFFFFFFu);
	EXPECT_EQ(Accel.m_pInverseTable_fp4[3], 1.0f / 3.0f);
	EXPECT_EQ(Accel.m_pInverseTable_fp4[1023], 1.0f / 1023.0f);
	// sqrt(1) has mantissa 0; sqrt(2) = 1.0110101b...
	EXPECT_EQ(Accel.m_lSqrtTable[0], 0);
	EXPECT_EQ(Accel.m_lSqrtTable[128], 53);

	// Filling again keeps the tables where they are.
	int32* pFixed = Accel.m_pInverseTable_Fixed16;
	fp32* pFloat = Accel.m_pInverseTable_fp4;
	Accel.InitInverseTable_Fixed16();
	Accel.InitInverseTable_fp4();
	EXPECT_EQ(Accel.m_pInverseTable_Fixed16, pFixed);
	EXPECT_EQ(Accel.m_pInverseTable_fp4, pFloat);
}

TEST(MathTables, FastDivInt)
{
	const CMathAccel* pAccel = GetMathAccel();
	struct CCase
	{
		int m_a, m_b, m_Expect;
	};
	const CCase lCases[] = {
		{1000, 10, 99},                  // 1000 x 6553 >> 16: the reciprocal truncates
		{1000, 1024, 0},                 // outside the table: true division
		{-1000, 10, -100},               // arithmetic shift rounds toward -infinity
		{100000, 10, 9999},              // above 32767: 64-bit product
		{7, 0, -16385},                  // entry 0 is a large number, product taken mod 2^32
		{5, -2, -2},                     // negative divisor: truncating division
		{INT_MIN, -1, INT_MIN},          // the one quotient that overflows wraps
		{2000000000, 2000, 1000000},     // outside the table
		{32767, 1, 32767},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(pAccel->FastDivInt(Case.m_a, Case.m_b), Case.m_Expect) << Case.m_a << " / " << Case.m_b;
}

TEST(MathTables, FastMulDiv64AndFloatDiv)
{
	const CMathAccel* pAccel = GetMathAccel();
	EXPECT_EQ(pAccel->FastMulDiv64(100000, 100000, 2000), 5000000);
	EXPECT_EQ(pAccel->FastMulDiv64(300, 7, 10), 203); // (300 x 6553 >> 16) x 7 = 29 x 7
	EXPECT_EQ(pAccel->FastMulDiv64(7, 300, 10), 203); // the larger one is divided
	EXPECT_EQ(pAccel->FastMulDiv64(-6, -4, 3000), 0);
	EXPECT_EQ(pAccel->FastMulDiv64(1 << 30, 4, -1024), -(1 << 22)); // 2^32 / -1024 in 64 bits

	EXPECT_EQ(pAccel->FastDivFp4Int(10.0f, 4), 2);
	EXPECT_EQ(pAccel->FastDivFp4Int(10.0f, 2000), 0);
	EXPECT_EQ(pAccel->FastDivFp4Int(-10.0f, 4), -2);
	EXPECT_EQ(pAccel->FastDivFp4Int(0.0f, 0), 0);
	// Results beyond the int range give the processor's "indefinite" value, not a fault.
	EXPECT_EQ(pAccel->FastDivFp4Int(1.0f, 0), INT_MIN);
	EXPECT_EQ(pAccel->FastDivFp4Int(std::numeric_limits<fp32>::quiet_NaN(), 3), INT_MIN);
	EXPECT_EQ(pAccel->FastDivFp4Int(1e30f, 2000), INT_MIN);
}

// ---------------------------------------------------------------------------------
// MFloat tables
// ---------------------------------------------------------------------------------

TEST(MathTables, RandomTableComesFromTheProjectGenerator)
{
	MRTC_SRand(1);
	MFloat_Init();
	const fp32* pRand = MFloat_GetRandTable();
	MRTC_SRand(1);
	for (int i = 0; i < 512; i++)
	{
		fp32 Expect = fp32(fp64(MRTC_Rand()) * (1.0 / 32767.0));
		ASSERT_EQ(pRand[i], Expect) << i;
	}
	for (int i = 0; i < 516; i++)
	{
		ASSERT_GE(pRand[i], 0.0f);
		ASSERT_LE(pRand[i], 1.0f);
	}
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(pRand[512 + i], pRand[i]);
	EXPECT_EQ(MFloat_GetRand(512), MFloat_GetRand(0));
	EXPECT_EQ(MFloat_GetRand(-1), MFloat_GetRand(511));
	EXPECT_EQ(MFloat_GetRand(5), pRand[5]);
	EXPECT_EQ(pRand[0], fp32(41.0 / 32767.0));
}

TEST(MathTables, SineTables)
{
	fp32* pSin = nullptr;
	MFloat_GetSineTable(pSin);
	ASSERT_NE(pSin, nullptr);
	EXPECT_EQ(pSin[0], 0.0f);
	EXPECT_EQ(pSin[64], 1.0f);
	EXPECT_EQ(pSin[192], -1.0f);
	EXPECT_NEAR(pSin[128], 0.0f, 1e-15);
	EXPECT_EQ(pSin[32], fp32(std::sqrt(0.5)));
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(pSin[256 + i], pSin[i]);
	for (int i = 0; i < 256; i++)
		ASSERT_NEAR(pSin[i], std::sin(i * 3.14159265358979323846 / 128.0), 1e-7) << i;

	const uint8* pSin2 = MFloat_GetSinTable2();
	EXPECT_EQ(umint(pSin2) % 16, 0u);
	EXPECT_EQ(pSin2[0], 127);   // 127.5 truncated
	EXPECT_EQ(pSin2[64], 255);
	EXPECT_EQ(pSin2[192], 0);
	EXPECT_EQ(pSin2[32], 217);  // (0.7071 + 1) x 127.5 = 217.6
	EXPECT_EQ(pSin2[128], 127);
}

// ---------------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------------

TEST(MathTables, Crc32CheckValue)
{
	const char* pDigits = "123456789";
	CMDA_CRC32Checker Crc;
	EXPECT_EQ(Crc.m_CRC, 0u);
	Crc.AddBlock(pDigits, 9);
	EXPECT_EQ(Crc.m_CRC, 0xCBF43926u);

	Crc.ResetCRC();
	EXPECT_EQ(Crc.m_CRC, 0u);
	Crc.AddBlock(pDigits, 4);
	Crc.AddBlock(pDigits + 4, 5);
	EXPECT_EQ(Crc.m_CRC, 0xCBF43926u);

	CMDA_CRC32Checker Str;
	Str.AddStr(pDigits);
	EXPECT_EQ(Str.GetCRC(), 0xCBF43926u);

	// Nothing to add leaves the value alone.
	CMDA_CRC32Checker Empty;
	Empty.AddBlock(nullptr, 0);
	Empty.AddBlock(pDigits, -5);
	Empty.AddStr(nullptr);
	Empty.AddStr("");
	EXPECT_EQ(Empty.m_CRC, 0u);

	EXPECT_EQ(CMDA_CRC32CheckerTable::Get().m_lTable[1], 0x77073096u);
	EXPECT_EQ(CMDA_CRC32CheckerTable::Get().m_lTable[128], 0xEDB88320u);
}

TEST(MathTables, Crc32MatchesReferenceAtEveryLengthAndSplit)
{
	const std::vector<uint8> lData = PatternBytes(300, 99);
	// Every length and start offset (alignment) through each path: the folding of
	// 64-byte and 16-byte blocks, the eight-byte steps and the byte tail.
	for (size_t Start = 0; Start < 9; Start++)
		for (size_t n = 0; Start + n <= lData.size(); n++)
		{
			CMDA_CRC32Checker Crc;
			Crc.AddBlock(lData.data() + Start, mint(n));
			ASSERT_EQ(Crc.m_CRC, ReferenceCRC32(lData.data() + Start, n)) << Start << "+" << n;
		}
	const std::vector<uint8> lLarge = PatternBytes(70001, 3);
	CMDA_CRC32Checker Large;
	Large.AddBlock(lLarge.data(), mint(lLarge.size()));
	EXPECT_EQ(Large.m_CRC, ReferenceCRC32(lLarge.data(), lLarge.size()));

	// Any split into two calls continues the same checksum.
	const uint32 Whole = ReferenceCRC32(lData.data(), lData.size());
	for (size_t Split = 0; Split <= lData.size(); Split++)
	{
		CMDA_CRC32Checker Crc;
		Crc.AddBlock(lData.data(), mint(Split));
		Crc.AddBlock(lData.data() + Split, mint(lData.size() - Split));
		ASSERT_EQ(Crc.m_CRC, Whole) << Split;
	}
}

TEST(MathTables, Crc32OfFile)
{
	CTestMemFile File;
	File.m_lData = PatternBytes(10000, 5);
	File.m_Pos = 100;
	CMDA_CRC32Checker Crc;
	Crc.AddFile(File);
	EXPECT_EQ(Crc.m_CRC, ReferenceCRC32(File.m_lData.data() + 100, 9900));
	EXPECT_EQ(File.m_Pos, 10000);
	ASSERT_EQ(File.m_lReads.size(), 3u);
	EXPECT_EQ(File.m_lReads[0], 4096);
	EXPECT_EQ(File.m_lReads[2], 9900 - 2 * 4096);

	// A file that reports its end early stops the sum there (after whole pieces).
	CTestMemFile Short;
	Short.m_lData = PatternBytes(10000, 6);
	Short.m_EndAt = 4096;
	CMDA_CRC32Checker Crc2;
	Crc2.AddFile(Short);
	EXPECT_EQ(Crc2.m_CRC, ReferenceCRC32(Short.m_lData.data(), 4096));

	// An empty file and a file at its end add nothing.
	CTestMemFile None;
	CMDA_CRC32Checker Crc3;
	Crc3.AddFile(None);
	EXPECT_EQ(Crc3.m_CRC, 0u);
	EXPECT_TRUE(None.m_lReads.empty());
}

// ---------------------------------------------------------------------------------
// StringToHash
// ---------------------------------------------------------------------------------

TEST(MathTables, StringToHash)
{
	struct CCase
	{
		const char* m_pText;
		uint32 m_Expect;
	};
	const CCase lCases[] = {
		{nullptr, 5381},
		{"", 5381},
		{"A", 177670},
		{"a", 177670},
		{"abc", 193485963},
		{"ABC", 193485963},
		{"\xE0", 5381u * 33u - 32u},     // 0xE0 enters as -32
		{"\xC0", 5381u * 33u - 32u},     // 0xC0 folds to 0xE0
		{"\xDF", 5381u * 33u - 33u},     // 0xDF is not folded
		{"\xFF", 5381u * 33u - 1u},
		{"[", 5381u * 33u + 0x5B},       // just past Z
		{"@", 5381u * 33u + 0x40},       // just before A
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(StringToHash(Case.m_pText), Case.m_Expect) << (Case.m_pText ? Case.m_pText : "(null)");
	// Wraps modulo 2^32 on long texts without fault.
	std::string Long(10000, 'z');
	uint32 h = 5381;
	for (char c : Long)
		h = h * 33 + uint32(c);
	EXPECT_EQ(StringToHash(Long.c_str()), h);
}

// ---------------------------------------------------------------------------------
// Memory fills
// ---------------------------------------------------------------------------------

TEST(MathTables, MemSetWWritesExactlyCountValues)
{
	// Offsets 0, 2 (2 modulo 4), 1 and 3 (unaligned), counts around the pair split.
	for (int Offset = 0; Offset < 4; Offset++)
		for (int Count = -1; Count <= 7; Count++)
		{
			SCOPED_TRACE(testing::Message() << "offset " << Offset << ", count " << Count);
			alignas(16) uint8 lBuffer[32];
			memset(lBuffer, 0xEE, sizeof(lBuffer));
			uint8* p = lBuffer + 8 + Offset;
			MemSetW(p, 0x1234, Count);
			const int nBytes = std::max(Count, 0) * 2;
			for (int i = 0; i < int(sizeof(lBuffer)); i++)
			{
				const int Rel = i - (8 + Offset);
				if (Rel >= 0 && Rel < nBytes)
				{
					uint16 v;
					memcpy(&v, lBuffer + i - (Rel & 1), 2);
					ASSERT_EQ(v, 0x1234) << i;
				}
				else
					ASSERT_EQ(lBuffer[i], 0xEE) << i;
			}
		}
}

TEST(MathTables, MemSetDAndMemSet)
{
	for (int Count = -1; Count <= 5; Count++)
	{
		uint32 lBuffer[8];
		for (uint32& v : lBuffer)
			v = 0xEEEEEEEE;
		MemSetD(lBuffer + 1, 0xCAFEBABE, Count);
		for (int i = 0; i < 8; i++)
			EXPECT_EQ(lBuffer[i], (i >= 1 && i <= Count) ? 0xCAFEBABEu : 0xEEEEEEEEu) << Count << ":" << i;
	}
	uint8 lBytes[6] = {1, 1, 1, 1, 1, 1};
	MemSet(lBytes + 1, 0x1FF, 3);
	const uint8 lExpect[6] = {1, 0xFF, 0xFF, 0xFF, 1, 1};
	EXPECT_EQ(memcmp(lBytes, lExpect, 6), 0);
	MemSet(lBytes, 0, 0);
	EXPECT_EQ(lBytes[0], 1);
}

// ---------------------------------------------------------------------------------
// RadixSort
// ---------------------------------------------------------------------------------

namespace
{
struct CSortRecord
{
	uint32 m_Order; // input position, to check stability
	uint8 m_Pad[20];
	uint64 m_Key;   // at offset 24, stored little-endian on this host
};
static_assert(sizeof(CSortRecord) == 32 && offsetof(CSortRecord, m_Key) == 24);
} // namespace

TEST(MathTables, RadixSortOfGameListRecords)
{
	std::vector<CSortRecord> lRecords(500), lScratch(500);
	uint32 s = 7;
	for (uint32 i = 0; i < lRecords.size(); i++)
	{
		s = s * 1664525u + 1013904223u;
		lRecords[i] = {};
		lRecords[i].m_Order = i;
		// Few distinct keys so that equal keys must keep their order.
		lRecords[i].m_Key = uint64(s >> 28) << ((s >> 8) & 7) * 8;
	}
	std::vector<CSortRecord> lExpect = lRecords;
	std::stable_sort(lExpect.begin(), lExpect.end(),
		[](const CSortRecord& a, const CSortRecord& b) { return a.m_Key < b.m_Key; });

	void* pResult = RadixSort(lRecords.data(), lScratch.data(), int(lRecords.size()), 32, 24, 8);
	EXPECT_EQ(pResult, lRecords.data()); // eight passes: back in the first buffer
	for (size_t i = 0; i < lRecords.size(); i++)
	{
		ASSERT_EQ(lRecords[i].m_Key, lExpect[i].m_Key) << i;
		ASSERT_EQ(lRecords[i].m_Order, lExpect[i].m_Order) << i;
	}
}

TEST(MathTables, RadixSortOddPassesAndBadLayouts)
{
	// Three-byte records, one key byte in the middle: one pass ends in the scratch.
	uint8 lRecords[] = {0, 5, 'a', 1, 2, 'b', 2, 5, 'c', 3, 0, 'd', 4, 2, 'e'};
	uint8 lScratch[sizeof(lRecords)];
	uint8* pResult = static_cast<uint8*>(RadixSort(lRecords, lScratch, 5, 3, 1, 1));
	EXPECT_EQ(pResult, lScratch);
	const uint8 lExpect[] = {3, 0, 'd', 1, 2, 'b', 4, 2, 'e', 0, 5, 'a', 2, 5, 'c'};
	EXPECT_EQ(memcmp(pResult, lExpect, sizeof(lExpect)), 0);

	// No records or no key bytes: nothing moves.
	EXPECT_EQ(RadixSort(lRecords, lScratch, 0, 3, 0, 1), lRecords);
	EXPECT_EQ(RadixSort(nullptr, nullptr, 0, 3, 0, 1), nullptr);
	EXPECT_EQ(RadixSort(lRecords, lScratch, 5, 3, 0, 0), lRecords);

	struct CBad
	{
		int m_RecordSize, m_KeyOffset, m_KeyBytes;
	};
	const CBad lBad[] = {{3, 2, 2}, {3, -1, 1}, {0, 0, 0}, {3, 0, -1}, {3, 4, 0}};
	for (const CBad& Bad : lBad)
		EXPECT_THROW(RadixSort(lRecords, lScratch, 5, Bad.m_RecordSize, Bad.m_KeyOffset, Bad.m_KeyBytes), CCException);
	EXPECT_THROW(RadixSort(lRecords, nullptr, 5, 3, 0, 1), CCException);
}
