// Light-grid points: golden bytes of the full form, expansion of the packed form,
// the bad-sample warning, the version errors, and every truncation of a record.
#include "XRLightGridPoint.h"
#include "MFile.h"
#include "TestSupport.h"
#include "TraceBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace NTestSupport;

namespace
{
// Yields exactly the bytes that one Write produces at the given version. The copy is taken after
// Close, so nothing is still pending in the file when the buffer is read.
std::vector<uint8> WritePoint(const CXR_LightGridPoint& _P, int _Version)
{
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
	_P.Write(&File, _Version);
	File.Close();
	return std::vector<uint8>(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len());
}

// A point read from _lBytes over a point of known bytes (alpha 0x5A).
CXR_LightGridPoint ReadPoint(std::vector<uint8> _lBytes, int _Version)
{
	// These start values make an untouched field visible: a packed read has no alpha to store, so
	// the 0x5A must survive it.
	const int8 lDir[3] = {9, 9, 9};
	CXR_LightGridPoint P(CPixel32(0x5A010203), lDir, 9);
	CCFile File;
	File.Open(_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
	P.Read(&File, _Version);
	return P;
}

// Flattens a point to alpha, red, green, blue, direction x, y, z, further byte. The uint8 casts
// keep a negative direction from sign-extending, so -2 compares as 0xFE.
std::vector<int> Bytes(const CXR_LightGridPoint& _P)
{
	return {_P.m_Color.GetA(), _P.m_Color.GetR(), _P.m_Color.GetG(), _P.m_Color.GetB(), uint8(_P.m_Dir[0]), uint8(_P.m_Dir[1]),
		uint8(_P.m_Dir[2]), _P.m_Extra};
}
} // namespace

TEST(LightGridPoint, TheFullFormIsEightLittleEndianBytes)
{
	const int8 lDir[3] = {1, -2, 127};
	const CXR_LightGridPoint P(CPixel32(0x80112233), lDir, 0xAB);
	// The colour goes out as one 32-bit word, low byte first: 0x80112233 gives 33 22 11 80. The
	// three direction bytes and the further byte follow, with -2 stored as 0xFE.
	const std::vector<uint8> lGolden = {0x33, 0x22, 0x11, 0x80, 0x01, 0xFE, 0x7F, 0xAB};
	EXPECT_EQ(WritePoint(P, 0x100), lGolden);
	// Reading also takes versions below 0x100 as the full form, although Write refuses 0x0ff.
	for (int Version : {0x100, 0x0ff, 0})
		EXPECT_EQ(Bytes(ReadPoint(lGolden, Version)), (std::vector<int> {0x80, 0x11, 0x22, 0x33, 1, 0xFE, 0x7F, 0xAB})) << Version;
}

TEST(LightGridPoint, ThePackedFormExpandsEachFieldAndLeavesAlpha)
{
	// red 1, green 31, blue 16, direction 1, 15, 0, further byte 2.
	const uint32 Word = 1u | (31u << 5) | (16u << 10) | (1u << 15) | (15u << 19) | (0u << 23) | (2u << 27);
	// The expected values follow from repeating a field's top bits below it. Five bits widen as (v
	// << 3) | (v >> 2), so 1 gives 8, 16 gives 132 and 31 gives 255. The four-bit directions widen
	// as v * 17, so 1 gives 17 and 15 gives 255.
	const struct
	{
		uint32 m_Word;
		std::vector<int> m_lExpected; // alpha, red, green, blue, direction x, y, z, further byte
	} lCases[] = {
		{0xFFFFFFFF, {0x5A, 255, 255, 255, 255, 255, 255, 255}},
		{0x00000000, {0x5A, 0, 0, 0, 0, 0, 0, 0}},
		{Word, {0x5A, 8, 255, 132, 17, 255, 0, 16}},
	};
	for (const auto& c : lCases)
	{
		const std::vector<uint8> lBytes = {uint8(c.m_Word), uint8(c.m_Word >> 8), uint8(c.m_Word >> 16), uint8(c.m_Word >> 24)};
		EXPECT_EQ(Bytes(ReadPoint(lBytes, 0x200)), c.m_lExpected) << std::hex << c.m_Word;
	}
}

TEST(LightGridPoint, AGreenPointIsReportedAndWrittenAllTheSame)
{
	const int8 lDir[3] = {0, 0, 0};
	CTraceBuffer Trace;
	// The warning does not stop the write: all eight bytes still come out.
	EXPECT_EQ(WritePoint(CXR_LightGridPoint(CPixel32(0xFF00FF00), lDir, 0), 0x100).size(), 8u);
	EXPECT_STREQ(Trace.Text(), "Bad point!\n");
	Trace.Clear();
	// Alpha plays no part; any other colour is quiet.
	EXPECT_EQ(WritePoint(CXR_LightGridPoint(CPixel32(0x0000FF00), lDir, 0), 0x100).size(), 8u);
	// Red is 1 here, so this write must stay quiet. The single message checked below then belongs
	// to the write with alpha 0.
	EXPECT_EQ(WritePoint(CXR_LightGridPoint(CPixel32(0xFF01FF00), lDir, 0), 0x100).size(), 8u);
	EXPECT_STREQ(Trace.Text(), "Bad point!\n");
}

TEST(LightGridPoint, OtherVersionsAreRefusedBeforeAnythingIsWritten)
{
	const int8 lDir[3] = {0, 0, 0};
	const CXR_LightGridPoint P(CPixel32(0xFFFFFFFF), lDir, 0);
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
	// The packed form can be read but not written, and 0x200 has a message of its own, apart from
	// the general one for unknown versions.
	EXPECT_EQ(RaisedOf([&] { P.Write(&File, 0x200); }),
		std::make_pair(std::string("Version 2.0 means quantized data!"), std::string("::CXR_LightGridPoint::Write")));
	EXPECT_EQ(RaisedOf([&] { P.Write(&File, 0x0ff); }),
		std::make_pair(std::string("Unsupported version 00ff"), std::string("::CXR_LightGridPoint::Write")));
	EXPECT_EQ(RaisedOf([&] { P.Write(&File, 0x300); }),
		std::make_pair(std::string("Unsupported version 0300"), std::string("::CXR_LightGridPoint::Write")));
	File.Close();
	// All three refusals used this same file, so a length of zero shows that none of them put out
	// even a partial record.
	EXPECT_EQ(lData.Len(), 0);

	// Eight bytes are enough for a full record, so the error can only come from the version.
	EXPECT_EQ(RaisedOf([&] { ReadPoint(std::vector<uint8>(8, 0), 0x101); }),
		std::make_pair(std::string("Unsupported version 0101"), std::string("::CXR_LightGridPoint::Read")));
}

TEST(LightGridPoint, EveryTruncationRaisesTheReadErrorAndChangesNothing)
{
	// The same bytes serve both versions; for 0x200 the first four stand in as the packed word.
	const std::vector<uint8> lFull = {0x33, 0x22, 0x11, 0x80, 0x01, 0xFE, 0x7F, 0xAB};
	const std::vector<int> lUntouched = {0x5A, 0x01, 0x02, 0x03, 9, 9, 9, 9};
	for (int Version : {0x100, 0x200})
	{
		const size_t Size = Version == 0x100 ? 8 : 4;
		for (size_t n = 0; n < Size; n++)
		{
			const int8 lDir[3] = {9, 9, 9};
			// The point is built here and not through ReadPoint, because a raised error would lose
			// that function's return value and leave nothing to inspect.
			CXR_LightGridPoint P(CPixel32(0x5A010203), lDir, 9);
			std::vector<uint8> lBytes(lFull.begin(), lFull.begin() + n);
			CCFile File;
			File.Open(lBytes.data(), int(n), int(n));
			const std::string Msg = MessageOf([&] { P.Read(&File, Version); });
			EXPECT_NE(Msg.find("Read past end of file"), std::string::npos) << Version << " " << n << ": " << Msg;
			// This holds even with seven of eight bytes present, so Read may not store any field
			// before it has the whole record.
			EXPECT_EQ(Bytes(P), lUntouched) << Version << " " << n;
		}
	}
}
