// Vertex-layout codes of geometry, register-format conversion and interleaving, and
// the vertex-usage queries with their generation marks.
#include "Raster/MRC_Core.h"
#include "Raster/MRC_VertexFormat.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

using namespace NTestSupport;

namespace
{
// Fixture for the usage queries. Each test gets its own recording context from SetUp, so its
// generation mark starts at 1 and no marks are left over from another test; the test that counts
// 256 queries depends on this.
class CRCVertexUseTest : public ::testing::Test
{
protected:
	// Declared before the context, so it is constructed first and destroyed after m_spRC has let
	// go of its reference.
	CRenderEnv m_Env;
	TPtr<CRecordingRC> m_spRC;

	void SetUp() override
	{
		m_spRC = new CRecordingRC;
		m_spRC->Create(nullptr, nullptr);
	}
	CRecordingRC& RC() { return *m_spRC; }

	// Runs one usage query and copies its list into a vector. A null list gives an empty vector
	// whatever count came back, so geometry with all vertices used (count 8, null list) looks the
	// same as no vertices here and has to be tested on the raw call.
	std::vector<uint16> Used(const std::vector<uint16>& _lIndices, bool _bStream = false)
	{
		uint16* pUsed = nullptr;
		const int n = RC().Geometry_BuildVertexUsage(_bStream, _lIndices.data(), int(_lIndices.size()), pUsed);
		return pUsed ? std::vector<uint16>(pUsed, pUsed + n) : std::vector<uint16>();
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------------
TEST(RCVertexFormat, LayoutCodesOfGeometry)
{
	CVec3Dfp32 lV[1];
	fp32 lTV[4];
	CPixel32 lCol[1];
	uint32 lMI[1];
	CRC_VertexBuffer VB;
	VB.m_pV = lV;
	VB.m_pN = lV;
	VB.m_pTV[0] = lTV;
	VB.m_nTVComp[0] = 2;
	// {format, stride, type} as the geometry grows.
	int Format, Stride, Type;
	// The stride is 12 bytes of position, 12 of normal and 2 * 4 of texture coordinates: 36.
	CRC_Core::Geometry_GetVertexFormat(VB, Format, Stride, Type);
	EXPECT_EQ(std::make_tuple(Format, Stride, Type), std::make_tuple(0x21, 36, 17));

	VB.m_pCol = lCol;
	VB.m_pSpec = lCol;
	VB.m_pTV[1] = lTV;
	VB.m_nTVComp[1] = 3;
	VB.m_pTV[3] = lTV; // unit 2 has no array: unit 3 does not count
	VB.m_nTVComp[3] = 2;
	// Each colour adds 4 bytes and unit 1 adds 3 * 4, giving 52; counting unit 3 would have made
	// it 60. The format is 7 + (2 << 4) + (3 << 7) = 0x1A7, with the component counts of units 0
	// and 1 above the low bits.
	CRC_Core::Geometry_GetVertexFormat(VB, Format, Stride, Type);
	EXPECT_EQ(std::make_tuple(Format, Stride, Type), std::make_tuple(0x1A7, 28 + 4 + 8 + 12, 7 + 32 + 80));

	// The matrix indices take one 4-byte word and the three weights 12 bytes, so the stride grows
	// from 52 to 68.
	VB.m_pMI = lMI;
	VB.m_pMW = lTV;
	VB.m_nMWComp = 3;
	CRC_Core::Geometry_GetVertexFormat(VB, Format, Stride, Type);
	EXPECT_EQ(std::make_tuple(Format, Stride, Type), std::make_tuple(0x1A7 + 0x10000 + 3 * 0x20000, 52 + 4 + 12, 160));
	EXPECT_EQ(CRC_Core::Geometry_GetComponentMask(VB), CRC_CLIPCOMP_POS | CRC_CLIPCOMP_COL | CRC_CLIPCOMP_SPEC | 0x8 | 0x10);
}

TEST(RCVertexFormat, RegistersReadAsTheTableSays)
{
	const uint8 lBytes[4] = {0x10, 0x20, 0x30, 0x40};
	fp32 v[4];
	// Four different byte values make any swap visible: x comes from the third byte in memory and
	// z from the first, while y and w keep their places.
	CRC_VertexFormat::Read(lBytes, CRC_VREGFMT_U4_BGRA, v);
	EXPECT_FLOAT_EQ(v[0], 0x30 / 255.0f);
	EXPECT_FLOAT_EQ(v[1], 0x20 / 255.0f);
	EXPECT_FLOAT_EQ(v[2], 0x10 / 255.0f);
	EXPECT_FLOAT_EQ(v[3], 0x40 / 255.0f);
	CRC_VertexFormat::Read(lBytes, CRC_VREGFMT_U4_BYTE, v);
	EXPECT_FLOAT_EQ(v[0], 0x10 / 255.0f);

	// Normalized shorts are divided by 32768, so -32768 gives exactly -1 and 16384 exactly 0.5,
	// and the comparisons need no tolerance. Components a format does not store read as 0 for y
	// and z and as 1 for w.
	const int16 lShort[3] = {-32768, 16384, 7};
	CRC_VertexFormat::Read(reinterpret_cast<const uint8*>(lShort), CRC_VREGFMT_NS3_I16, v);
	EXPECT_EQ(v[0], -1.0f);
	EXPECT_EQ(v[1], 0.5f);
	EXPECT_EQ(v[3], 1.0f);
	CRC_VertexFormat::Read(reinterpret_cast<const uint8*>(lShort), CRC_VREGFMT_V2_I16, v);
	EXPECT_EQ(std::make_tuple(v[0], v[1], v[2], v[3]), std::make_tuple(-32768.0f, 16384.0f, 0.0f, 1.0f));
	const fp32 lF[1] = {2.5f};
	CRC_VertexFormat::Read(reinterpret_cast<const uint8*>(lF), CRC_VREGFMT_V1_F32, v);
	EXPECT_EQ(std::make_tuple(v[0], v[1], v[2], v[3]), std::make_tuple(2.5f, 0.0f, 0.0f, 1.0f));

	// Indexed by format code. Codes 0 and 13 have no size, and the conversion test below expects 0
	// to be refused as a destination and 13 as a source.
	const int lSizes[14] = {0, 4, 8, 12, 16, 2, 4, 6, 8, 6, 4, 4, 4, 0};
	for (int f = 0; f < 14; f++)
		EXPECT_EQ(CRC_VertexFormat::GetSize(f), lSizes[f]) << f;
}

TEST(RCVertexFormat, PackedNormalsRoundTripWithinTheirSteps)
{
	// All components stay within 0..1. The z values are 0, 0.35 and 0.7 in turn, since (i * 7) %
	// 21 only takes the values 0, 7 and 14.
	std::vector<CVec3Dfp32> lV;
	for (int i = 0; i <= 20; i++)
		lV.emplace_back(fp32(i) / 20.0f, fp32(20 - i) / 20.0f, fp32((i * 7) % 21) / 20.0f);
	std::vector<uint32> lPacked(lV.size());
	std::vector<CVec3Dfp32> lBack(lV.size());
	const int n = int(lV.size());
	EXPECT_EQ(CRC_VertexFormat::ConvertRegisterFormat(lV.data(), CRC_VREGFMT_V3_F32, 12, nullptr, lPacked.data(),
				  CRC_VREGFMT_N3_P32, 4, nullptr, n),
		n);
	CRC_VertexFormat::ConvertRegisterFormat(lPacked.data(), CRC_VREGFMT_N3_P32, 4, nullptr, lBack.data(),
		CRC_VREGFMT_V3_F32, 12, nullptr, n);
	for (int i = 0; i < n; i++)
	{
		// Packing truncates, so a component can lose almost a whole step. The tolerance is
		// therefore one full step, 1/1023 for x and y and the coarser 1/511 for z.
		EXPECT_NEAR(lBack[i].x, lV[i].x, 1.0f / 1023.0f) << i;
		EXPECT_NEAR(lBack[i].y, lV[i].y, 1.0f / 1023.0f) << i;
		EXPECT_NEAR(lBack[i].z, lV[i].z, 1.0f / 511.0f) << i;
	}
	// (1, 1, 1) fills every field.
	EXPECT_EQ(lPacked[20] >> 22, uint32(fp32((20 * 7) % 21) / 20.0f * 511.0f));
	// z = 511 lands in the bits from 22 up (511 << 22 is 0x7fc00000), and the two 1023 values fill
	// the 11-bit fields below it. The top bit of each field stays clear because it is the sign.
	const CVec3Dfp32 One(1, 1, 1);
	uint32 Word;
	CRC_VertexFormat::ConvertRegisterFormat(&One, CRC_VREGFMT_V3_F32, 12, nullptr, &Word, CRC_VREGFMT_N3_P32, 4, nullptr, 1);
	EXPECT_EQ(Word, 0x7fc00000u | (1023u << 11) | 1023u);
}

// Writing 16-bit fields truncates; values past a field's ends stay at the end they
// passed, so a normal component of 1.0 stays just below 1.0 instead of wrapping to
// -1.0, and NaN writes 0. The byte formats round to the nearest step in their orders.
TEST(RCVertexFormat, WritesTruncateAndHoldSixteenBitFieldsAtTheirEnds)
{
	struct CCase
	{
		int m_Format;
		fp32 m_lIn[4];
		int16 m_lOut[4];
	};
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();
	// Truncation goes toward zero, so -2.9 becomes -2. For the normalized format 1.0 * 32768 is
	// one more than a short can hold and stops at 32767, while -1.0 fits exactly as -32768.
	const CCase lCases[] = {
		{CRC_VREGFMT_V4_I16, {-2.9f, 40000.0f, -40000.0f, 1e30f}, {-2, 32767, -32768, 32767}},
		{CRC_VREGFMT_V2_I16, {NaN, 7.7f, 0, 0}, {0, 7, 0, 0}},
		{CRC_VREGFMT_NS3_I16, {1.0f, -1.0f, 0.5f, 0}, {32767, -32768, 16384, 0}},
		{CRC_VREGFMT_NS3_I16, {-0.25f, 2.0f, NaN, 0}, {-8192, 32767, 0, 0}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Format);
		// The fill pattern shows any write past the end of the format: a two-component format must
		// leave the last two shorts at 0x5555.
		int16 lOut[4] = {0x5555, 0x5555, 0x5555, 0x5555};
		CRC_VertexFormat::Write(reinterpret_cast<uint8*>(lOut), Case.m_Format, Case.m_lIn);
		const int n = CRC_VertexFormat::GetSize(Case.m_Format) / 2;
		for (int i = 0; i < n; i++)
			EXPECT_EQ(lOut[i], Case.m_lOut[i]) << i;
		for (int i = n; i < 4; i++)
			EXPECT_EQ(lOut[i], 0x5555) << i; // nothing past the field
	}
	// The unit normal along z, through the shorts and back: still pointing up.
	const CVec3Dfp32 Up(0, 0, 1);
	// 1.0 is stored as 32767 and reads back as 32767/32768, which is why the check allows one step
	// instead of asking for equality.
	int16 lPacked[3];
	CRC_VertexFormat::ConvertRegisterFormat(&Up, CRC_VREGFMT_V3_F32, 12, nullptr, lPacked, CRC_VREGFMT_NS3_I16, 6, nullptr, 1);
	CVec3Dfp32 Back;
	CRC_VertexFormat::ConvertRegisterFormat(lPacked, CRC_VREGFMT_NS3_I16, 6, nullptr, &Back, CRC_VREGFMT_V3_F32, 12, nullptr, 1);
	EXPECT_NEAR(Back.z, 1.0f, 1.0f / 32768.0f);

	// Bytes: x, y, z, w and z, y, x, w, rounded and held to 0..255.
	const fp32 lColour[4] = {1.2f, 0.5f, -0.1f, 0.25f};
	// 0.5 * 255 = 127.5 rounds up to 128 and 0.25 * 255 = 63.75 to 64; 1.2 and -0.1 are held at
	// 255 and 0.
	uint8 lByte[4], lBGRA[4];
	CRC_VertexFormat::Write(lByte, CRC_VREGFMT_U4_BYTE, lColour);
	CRC_VertexFormat::Write(lBGRA, CRC_VREGFMT_U4_BGRA, lColour);
	EXPECT_EQ(std::vector<int>(lByte, lByte + 4), (std::vector<int>{255, 128, 0, 64}));
	EXPECT_EQ(std::vector<int>(lBGRA, lBGRA + 4), (std::vector<int>{0, 128, 255, 64}));
	// A packed normal of values past the 32-bit range keeps only what its masks take.
	const fp32 lHuge[4] = {1e30f, NaN, 0.5f, 0};
	// Only z is left in the word: 0.5 * 511 = 255.5 truncates to 255, and both 1e30 and NaN must
	// leave their fields at zero without spilling into z.
	uint32 Word = 0;
	CRC_VertexFormat::Write(reinterpret_cast<uint8*>(&Word), CRC_VREGFMT_N3_P32, lHuge);
	EXPECT_EQ(Word, uint32(255) << 22);
}

TEST(RCVertexFormat, ScaleBiasProjectionAndBadFormats)
{
	const fp32 lSrc[2][2] = {{1, 2}, {3, 4}};
	// Four factors followed by four offsets. The second vertex (3, 4) becomes 3 * 2 + 10 = 16 and
	// 4 * 3 + 20 = 32; the z and w it lacks come in as 0 and 1 and pass through unchanged.
	const fp32 lScaleBias[8] = {2, 3, 1, 1, 10, 20, 0, 0};
	fp32 lDst[2][4];
	CRC_VertexFormat::ConvertRegisterFormat(lSrc, CRC_VREGFMT_V2_F32, 8, lScaleBias, lDst, CRC_VREGFMT_V4_F32, 16, nullptr, 2);
	EXPECT_EQ(std::make_tuple(lDst[1][0], lDst[1][1], lDst[1][2], lDst[1][3]), std::make_tuple(16.0f, 32.0f, 0.0f, 1.0f));
	const fp32 lProject[8] = {0, 0, 0, 4, 0, 0, 0, -1};
	CRC_VertexFormat::ConvertRegisterFormat(lSrc, CRC_VREGFMT_V2_F32, 8, nullptr, lDst, CRC_VREGFMT_V4_F32, 16, lProject, 1);
	EXPECT_EQ(lDst[0][0], 0.5f); // (w - p7) / p3 = (1 + 1) / 4

	EXPECT_EQ(RaisedAt([&] {
		CRC_VertexFormat::ConvertRegisterFormat(lSrc, 13, 8, nullptr, lDst, 4, 16, nullptr, 1);
	}),
		std::make_pair(std::string("Invalid source format 13"), std::string("CRC_VertexFormat::ConvertRegisterFormat")));
	EXPECT_EQ(RaisedOf([&] { CRC_VertexFormat::ConvertRegisterFormat(lSrc, 2, 8, nullptr, lDst, 0, 16, nullptr, 1); }).first,
		"Invalid destination format 0");
}

TEST(RCVertexFormat, InterleavingPutsEachRegisterAtItsOffset)
{
	const CVec3Dfp32 lPos[2] = {CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6)};
	const CPixel32 lCol[2] = {0x40302010, 0x80706050};
	// Stored little-endian, 0x40302010 lies in memory as 10 20 30 40, which is the z, y, x, w
	// order the source format expects.
	CRC_BuildVertexBuffer B;
	B.m_nV = 2;
	B.m_lpReg[0] = lPos;
	B.m_lRegFormat[0] = CRC_VREGFMT_V3_F32;
	B.m_lpReg[3] = lCol;
	B.m_lRegFormat[3] = CRC_VREGFMT_U4_BGRA;
	// Registers are packed in index order without gaps for void ones: position at 0, colour at 12,
	// stride 16. The second vertex therefore starts at byte 16 and its colour at 28.
	uint8 lDstFormats[CRC_MAXVREGS] = {CRC_VREGFMT_V3_F32, 0, 0, CRC_VREGFMT_U4_BYTE, 0, 0, 0, 0, 0, 0};
	ASSERT_EQ(CRC_BuildVertexBuffer::GetStride(lDstFormats), 16);
	uint8 lOut[32];
	B.ConvertToInterleaved(lOut, lDstFormats, nullptr);
	fp32 f[3];
	memcpy(f, lOut + 16, 12);
	EXPECT_EQ(std::make_tuple(f[0], f[1], f[2]), std::make_tuple(4.0f, 5.0f, 6.0f));
	// Bytes z, y, x, w read as (x, y, z, w) and written in x, y, z, w order.
	EXPECT_EQ(std::vector<uint8>(lOut + 12, lOut + 16), (std::vector<uint8>{0x30, 0x20, 0x10, 0x40}));
	EXPECT_EQ(std::vector<uint8>(lOut + 28, lOut + 32), (std::vector<uint8>{0x70, 0x60, 0x50, 0x80}));

	lDstFormats[3] = 0;
	EXPECT_EQ(RaisedAt([&] { B.ConvertToInterleaved(lOut, lDstFormats, nullptr); }),
		std::make_pair(std::string("Void destination format."), std::string("CRC_BuildVertexBuffer::ConvertToInterleaved")));
	// The destination format is restored first, so that the missing source array is the only thing
	// left to refuse.
	lDstFormats[3] = CRC_VREGFMT_U4_BYTE;
	B.m_lpReg[3] = nullptr;
	EXPECT_EQ(RaisedOf([&] { B.ConvertToInterleaved(lOut, lDstFormats, nullptr); }).first, "NULL source vertex register.");
}

// ---------------------------------------------------------------------------------
// Usage
// ---------------------------------------------------------------------------------
TEST_F(CRCVertexUseTest, UsedVerticesInFirstUseOrderAndTheirRemappedIndices)
{
	const CVec3Dfp32 lV[10] = {};
	RC().Geometry_VertexArray(lV, 10, 0);
	EXPECT_EQ(Used({7, 3, 7, 9}), (std::vector<uint16>{7, 3, 9}));
	EXPECT_EQ(RC().Geometry_BuildVertexUsageCount(false, std::vector<uint16>{1, 1, 1}.data(), 3), 1);

	const uint16 lIndices[4] = {7, 3, 7, 9};
	const uint16* pIndices = lIndices;
	// The two counts go in as the room in the arrays and come back as the number written, so they
	// have to be set again before each call, as do the index pointer and nLeft, which the call
	// moves on.
	int nLeft = 4, nUsed = 100, nRemapped = 100;
	uint16 lUsed[100], lRemapped[100];
	EXPECT_TRUE(RC().Geometry_BuildVertexUsageAndTriangleList_List(pIndices, nLeft, lUsed, nUsed, lRemapped, nRemapped, 0, 1));
	EXPECT_EQ(std::vector<uint16>(lUsed, lUsed + nUsed), (std::vector<uint16>{7, 3, 9}));
	EXPECT_EQ(std::vector<uint16>(lRemapped, lRemapped + nRemapped), (std::vector<uint16>{0, 1, 0, 2}));
	EXPECT_EQ(nLeft, 0);
	EXPECT_EQ(pIndices, lIndices + 4);

	// Chunks are cut to the granularity; the first new index is where remapping starts.
	const uint16 lTen[10] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 9};
	// Ten indices are cut to nine at granularity 3, leaving one. Those nine name seven different
	// vertices; the index 3 at position 5 is the fourth new one and maps to 50 + 3 = 53.
	pIndices = lTen;
	nLeft = 10, nUsed = 100, nRemapped = 100;
	EXPECT_TRUE(RC().Geometry_BuildVertexUsageAndTriangleList_List(pIndices, nLeft, lUsed, nUsed, lRemapped, nRemapped, 50, 3));
	EXPECT_EQ(nRemapped, 9);
	EXPECT_EQ(nLeft, 1);
	EXPECT_EQ(nUsed, 7);
	EXPECT_EQ(lRemapped[5], 53);
	// With room for four used vertices only the first triangle is taken, although the second would
	// add just vertex 3 and make exactly four. A caller cannot count on the used list being filled
	// to its last place.
	pIndices = lTen;
	nLeft = 10, nUsed = 4, nRemapped = 100;
	EXPECT_FALSE(RC().Geometry_BuildVertexUsageAndTriangleList_List(pIndices, nLeft, lUsed, nUsed, lRemapped, nRemapped, 0, 3));
	EXPECT_EQ(nRemapped, 3);
}

TEST_F(CRCVertexUseTest, StreamsAndAllUsedGeometry)
{
	const CVec3Dfp32 lV[8] = {};
	RC().Geometry_VertexArray(lV, 8, 0);
	// The quad brings in 4, 5, 6 and 7; of the strip's 5, 0 and 4 only 0 is new, so it comes last.
	const std::vector<uint16> lStream = {uint16(CRC_RIP_QUADS | (6 << 8)), 1, 4, 5, 6, 7, uint16(CRC_RIP_TRISTRIP | (5 << 8)),
		3, 5, 0, 4};
	EXPECT_EQ(Used(lStream, true), (std::vector<uint16>{4, 5, 6, 7, 0}));
	EXPECT_EQ(Used({}, true), std::vector<uint16>());
	RC().Geometry_VertexArray(lV, 8, 1);
	// Starts as a non-null value, so the null checked below must have been written by the call.
	// The count is then all 8 vertices, whatever the indices say.
	uint16* pUsed = reinterpret_cast<uint16*>(1);
	EXPECT_EQ(RC().Geometry_BuildVertexUsage(false, lStream.data(), 3, pUsed), 8);
	EXPECT_EQ(pUsed, nullptr);
	// Even on this geometry the second form of the query goes through the indices: 2, 2, 1 gives
	// two vertices and a real list.
	EXPECT_EQ(RC().Geometry_BuildVertexUsage2(false, std::vector<uint16>{2, 2, 1}.data(), 3, pUsed, 3), 2);
	EXPECT_EQ(pUsed[0], 2);

	// A stream as remapped triangles, stopping before an entry that does not fit.
	const std::vector<uint16> lTris = {uint16(CRC_RIP_TRIFAN | (6 << 8)), 4, 6, 5, 4, 3, uint16(CRC_RIP_TRIANGLES | (5 << 8)), 1,
		7, 6, 5};
	// The fan 6, 5, 4, 3 becomes triangles (6, 5, 4) and (6, 4, 3), six indices numbered from 10.
	// The next entry needs three more, 9 against room for 8, so the call returns false with the
	// iterator still on that entry.
	CRCPrimStreamIterator It(lTris.data(), int(lTris.size()));
	uint16 lUsed[16], lRemapped[16];
	int nUsed = 16, nRemapped = 8;
	EXPECT_FALSE(RC().Geometry_BuildVertexUsageAndTriangleList_Stream(It, lUsed, nUsed, lRemapped, nRemapped, 10));
	EXPECT_EQ(std::vector<uint16>(lRemapped, lRemapped + nRemapped), (std::vector<uint16>{10, 11, 12, 10, 12, 13}));
	EXPECT_EQ(std::vector<uint16>(lUsed, lUsed + nUsed), (std::vector<uint16>{6, 5, 4, 3}));
	// The same iterator carries on at the entry left over. This is a new query, so vertices 6 and
	// 5 are numbered afresh although the previous call had used them.
	nUsed = 16, nRemapped = 8;
	EXPECT_TRUE(RC().Geometry_BuildVertexUsageAndTriangleList_Stream(It, lUsed, nUsed, lRemapped, nRemapped, 0));
	EXPECT_EQ(std::vector<uint16>(lRemapped, lRemapped + nRemapped), (std::vector<uint16>{0, 1, 2}));
}

TEST_F(CRCVertexUseTest, IndicesBeyondTheVertexCountAreNotCounted)
{
	const CVec3Dfp32 lV[4] = {};
	RC().Geometry_VertexArray(lV, 4, 0);
	EXPECT_EQ(Used({3, 60000, 1, 4}), (std::vector<uint16>{3, 1}));
	// The second triangle contains index 9, beyond the four vertices, and is dropped whole: its
	// valid corners 1 and 2 are not written either.
	const uint16 lIndices[6] = {0, 1, 2, 1, 2, 9};
	const uint16* p = lIndices;
	int nLeft = 6, nUsed = 16, nRemapped = 16;
	uint16 lUsed[16], lRemapped[16];
	RC().Geometry_BuildVertexUsageAndTriangleList_List(p, nLeft, lUsed, nUsed, lRemapped, nRemapped, 0, 3);
	EXPECT_EQ(std::vector<uint16>(lRemapped, lRemapped + nRemapped), (std::vector<uint16>{0, 1, 2}));
}

TEST_F(CRCVertexUseTest, The256thQueryStartsAgainOnAWipedTableAndEachContextKeepsItsOwn)
{
	const CVec3Dfp32 lV[10] = {};
	RC().Geometry_VertexArray(lV, 10, 0);
	const std::vector<uint16> lFirst = Used({7, 3, 7, 9});
	EXPECT_EQ(RC().VertexUse_GetGeneration(), 2);
	// With the query above this makes 255, each moving the generation on by one. After 255 it
	// restarts at 1, not 0, and the table's count drops to 0.
	for (int i = 1; i < 255; i++)
		Used({uint16(i % 10), 2});
	EXPECT_EQ(RC().VertexUse_GetGeneration(), 1);
	EXPECT_EQ(RC().VertexUse_GetMaxCount(), 0);
	// The very first query marked 7, 3 and 9 with generation 1, which is in use again now. Without
	// the wipe those old marks would count as already used and the list would come back short.
	EXPECT_EQ(Used({7, 3, 7, 9}), lFirst);
	EXPECT_EQ(RC().VertexUse_GetMaxCount(), 10);

	// A second context has its own generation and table.
	TPtr<CRecordingRC> spOther = new CRecordingRC;
	spOther->Create(nullptr, nullptr);
	spOther->Geometry_VertexArray(lV, 10, 0);
	EXPECT_EQ(spOther->VertexUse_GetGeneration(), 1);
	uint16* pUsed;
	EXPECT_EQ(spOther->Geometry_BuildVertexUsage(false, std::vector<uint16>{9, 9}.data(), 2, pUsed), 1);
	// The query on the other context must not move this one, which stands at 2 from the single
	// query made since its restart.
	EXPECT_EQ(RC().VertexUse_GetGeneration(), 2);
}
