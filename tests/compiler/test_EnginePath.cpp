// The engine-path optimiser: packed key coding, key reduction, the engine-path reader
// and writer, and the "RESOURCE" entry rewrite.
#include "ZDK_EnginePath.h"

#include "MDataFile.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

using NTestSupport::BytesOf;
using NTestSupport::ListOf;

namespace
{
typedef std::vector<uint8> CBytes;

using NTestSupport::CLogCapture;

// Little-endian builders for hand-made inputs.
constexpr auto U32 = NTestSupport::Put32;
constexpr auto F32 = NTestSupport::PutF32;
// Writes a key of 32 bytes: time, position, then the quaternion with w last. The default rotation
// is the identity. Both file versions store the first and last key of a path in this form.
void FullKey(CBytes& _b, fp32 _t, fp32 _x, fp32 _y, fp32 _z, fp32 _qx = 0, fp32 _qy = 0, fp32 _qz = 0, fp32 _qw = 1)
{
	for (fp32 v : {_t, _x, _y, _z, _qx, _qy, _qz, _qw})
		F32(_b, v);
}

CMat4Dfp32 Transform(fp32 _x, fp32 _y, fp32 _z)
{
	CMat4Dfp32 M;
	M.Unit();
	// The translation sits in row 3, and the tests read it back from there as k[3][0] to k[3][2].
	M.k[3][0] = _x;
	M.k[3][1] = _y;
	M.k[3][2] = _z;
	return M;
}


std::vector<fp32> TimesOf(const CEnginePathKeys& _Keys, int _iSeq)
{
	const CEnginePathKeys::CSequence& Seq = _Keys.GetSequence(_iSeq);
	std::vector<fp32> l;
	for (int i = 0; i < Seq.GetNumKeys(); i++)
		l.push_back(Seq.m_lTimes[i]);
	return l;
}

// One sequence: keys at 0 s (origin), 1.5 s (1, 2, -3) and 3 s (4, 0, 0), no rotation.
void AddThreeKeys(CEnginePathKeys& _Keys)
{
	_Keys.SetNumSequences(1);
	// The last key is added before the middle one on purpose: the fixture counts on AddKey sorting
	// by time. The sequence has to exist first, because AddKey raises an error for an index out of
	// range.
	_Keys.AddKey(0, Transform(0, 0, 0), 0.0f, 0);
	_Keys.AddKey(0, Transform(4, 0, 0), 3.0f, 0);
	_Keys.AddKey(0, Transform(1, 2, -3), 1.5f, 0);
}

// The packed form of AddThreeKeys: first and last key in full, the middle key packed.
const CBytes c_PackedThreeKeys = {
	0x48, 0x54, 0x41, 0x50, 0xE9, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
	// first key: t 0, origin, quaternion (0, 0, 0, 1)
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,
	// last key: t 3, (4, 0, 0)
	0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,
	// packed middle key: 30 ticks, x y z bit stream, rotation fields 1024 1024 512
	0x00, 0x1E, 0x00, 0x00, 0xFC, 0x01, 0x00, 0x00, 0x10, 0x00, 0x40, 0xC0, 0x00, 0x04, 0x20, 0x80};

CBytes UnpackedThreeKeys(bool _bFlags)
{
	CBytes b;
	// Little-endian, so these are the bytes 48 54 41 50 that also open the packed form.
	U32(b, 0x50415448);
	// Bit 16 on top of version 1000 (0x3E8) says that flag bytes follow the keys. They aren't
	// added here, so a caller passing true must append them: one per key, padded to a multiple of
	// 4.
	U32(b, _bFlags ? 0x103E8 : 1000);
	U32(b, 1);
	U32(b, 3);
	FullKey(b, 0.0f, 0, 0, 0);
	FullKey(b, 1.5f, 1, 2, -3);
	FullKey(b, 3.0f, 4, 0, 0);
	return b;
}

// A "RESOURCE" entry of the given resources, laid out as the writer places them.
CBytes ResourceEntry(const std::vector<CBytes>& _lResources, uint32 _Version = 1000)
{
	CBytes b;
	U32(b, _Version);
	U32(b, uint32(_lResources.size()));
	// Offsets count from the start of the entry, past the version, the count and the offset table.
	// Each record is a length word and its bytes with no padding: resources of 2 and 112 bytes
	// start at 8 + 2 x 4 = 16 and 16 + 4 + 2 = 22.
	uint32 Offset = 8 + 4 * uint32(_lResources.size());
	for (const CBytes& r : _lResources)
	{
		U32(b, Offset);
		Offset += 4 + uint32(r.size());
	}
	for (const CBytes& r : _lResources)
	{
		U32(b, uint32(r.size()));
		b.insert(b.end(), r.begin(), r.end());
	}
	return b;
}

std::string ReadMessage(const CBytes& _b)
{
	// An empty string means that the read raised nothing, which the tests use as the mark of valid
	// data.
	return NTestSupport::MessageOf([&] {
		CEnginePathKeys Keys;
		Keys.Read(_b.data(), int(_b.size()));
	});
}
} // namespace

// ---------------------------------------------------------------------------------
// Key coding
// ---------------------------------------------------------------------------------
TEST(EnginePathCoding, BitStreamsFillLowBitFirstAndKeepOtherBits)
{
	// Starting from set bits shows that the writer also clears the bits of its field. One that
	// only sets bits would pass on a zeroed buffer.
	uint8 Buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
	int Bit = 3;
	WriteBits(Buf, 0x2A5, 10, Bit); // 10 1010 0101 from bit 3 to bit 12
	EXPECT_EQ(Bit, 13);
	EXPECT_EQ(Buf[0], 0x2F);  // bits 3-7: 00101, bits 0-2 kept
	EXPECT_EQ(Buf[1], 0xF5);  // bits 8-12: 10101, bits 13-15 kept
	EXPECT_EQ(Buf[2], 0xFF);
	// Both functions move the position on by the width, so it has to be set back before the same
	// field is read.
	Bit = 3;
	EXPECT_EQ(ReadBits(Buf, 10, Bit), 0x2A5u);
	EXPECT_EQ(Bit, 13);
	Bit = 0;
	// The full width of 32 is the edge case for a mask made by shifting 1 by the width, which C++
	// leaves undefined at that width.
	WriteBits(Buf, 0x89ABCDEF, 32, Bit);
	Bit = 0;
	EXPECT_EQ(ReadBits(Buf, 32, Bit), 0x89ABCDEFu);
}

TEST(EnginePathCoding, PackedKeyGoldenBytes)
{
	// 1.5 s is 30 ticks, high byte first; the quaternion (0, 0, 0, -1) is negated to
	// (0, 0, 0, 1) and stored as the fields 1024, 1024 and 512.
	uint8 Key[16];
	// The filler shows that PackKey writes all 16 bytes and doesn't just add bits to what was
	// there.
	memset(Key, 0xCC, sizeof(Key));
	PackKey(1.5f, CVec3Dfp32(1.0f, 2.0f, -3.0f), CQuatfp32(0, 0, 0, -1), Key);
	// After the 16 time bits come x, y and z as float patterns without their low 5, 5 and 6 bits,
	// so 27 + 27 + 26 = 80 bits. For x, 0x3F800000 >> 5 is 0x01FC0000, seen low byte first as 00
	// 00 FC 01. The single bit of y, 25, lands at 27 + 25 = 52 of the stream, which is the 0x10.
	const uint8 Expected[16] = {0x00, 0x1E, 0x00, 0x00, 0xFC, 0x01, 0x00, 0x00, 0x10, 0x00, 0x40, 0xC0, 0x00, 0x04,
		0x20, 0x80};
	EXPECT_EQ(0, memcmp(Key, Expected, 16));
	int Bit = 0;
	EXPECT_EQ(ReadBits(Key + 12, 11, Bit), 1024u);
	EXPECT_EQ(ReadBits(Key + 12, 11, Bit), 1024u);
	EXPECT_EQ(ReadBits(Key + 12, 10, Bit), 512u);

	// Only x, y and z are stored, and w is worked out from the unit length, always with a positive
	// sign. That is why a key with negative w is negated as a whole before packing: both forms are
	// the same rotation.
	CQuatfp32 Q = UnpackRotation(Key);
	EXPECT_EQ(Q.x, 0.0f);
	EXPECT_EQ(Q.y, 0.0f);
	EXPECT_EQ(Q.z, 0.0f);
	EXPECT_EQ(Q.w, 1.0f);
	EXPECT_EQ(UnpackTime(Key), 1.5f);
	CVec3Dfp32 P = UnpackPosition(Key);
	EXPECT_EQ(P.x, 1.0f);
	EXPECT_EQ(P.y, 2.0f);
	EXPECT_EQ(P.z, -3.0f);
}

TEST(EnginePathCoding, RotationFieldsRoundAndClamp)
{
	struct
	{
		CQuatfp32 m_Q;
		// x and y are (v + 1) x 1024 in 11 bits, z is (v + 1) x 512 in 10 bits. So 0.5 gives 1536,
		// -0.25 gives 768 and 0.125 as z gives 576. The value 1 would give 2048 or 1024, one more
		// than the field holds, and is therefore clamped.
		uint32 m_X, m_Y, m_Z;
	} Cases[] = {
		{CQuatfp32(0.5f, -0.25f, 0.125f, 0.8f), 1536, 768, 576},
		// w negative: all four negated first
		{CQuatfp32(-0.5f, 0.25f, -0.125f, -0.8f), 1536, 768, 576},
		// a component of exactly 1 keeps the largest field instead of wrapping to -1
		{CQuatfp32(1.0f, 0.0f, 0.0f, 0.0f), 2047, 1024, 512},
		{CQuatfp32(0.0f, 0.0f, 1.0f, 0.0f), 1024, 1024, 1023},
		{CQuatfp32(-1.0f, 0.0f, 0.0f, 0.0f), 0, 1024, 512},
		// ties to even: (x + 1) x 1024 = 1024.5 rounds to 1024
		{CQuatfp32(0.5f / 1024.0f, 0.0f, 0.0f, 1.0f), 1024, 1024, 512},
	};
	for (const auto& c : Cases)
	{
		uint8 Key[16];
		PackKey(0.0f, CVec3Dfp32(0, 0, 0), c.m_Q, Key);
		int Bit = 0;
		EXPECT_EQ(ReadBits(Key + 12, 11, Bit), c.m_X);
		EXPECT_EQ(ReadBits(Key + 12, 11, Bit), c.m_Y);
		EXPECT_EQ(ReadBits(Key + 12, 10, Bit), c.m_Z);
	}
}

TEST(EnginePathCoding, DecodersKeepTopBitsAndUnitLength)
{
	uint8 Key[16];
	// Rounding of the time to ticks: ties to even.
	PackKey(0.025f, CVec3Dfp32(0, 0, 0), CQuatfp32(0, 0, 0, 1), Key);
	// A tick is 1/20 s. 0.025 s is 0.5 ticks and goes to 0, while 0.075 s is 1.5 ticks and goes to
	// 2: both to the even neighbour.
	EXPECT_EQ(Key[1], 0);
	PackKey(0.075f, CVec3Dfp32(0, 0, 0), CQuatfp32(0, 0, 0, 1), Key);
	EXPECT_EQ(Key[1], 2);
	PackKey(3276.75f, CVec3Dfp32(0, 0, 0), CQuatfp32(0, 0, 0, 1), Key);
	// 3276.75 x 20 = 65535 is the largest time that 16 bits hold. At 3276.8 s the value is 65536,
	// so the fit test must refuse it.
	EXPECT_EQ(Key[0], 0xFF);
	EXPECT_EQ(Key[1], 0xFF);
	EXPECT_TRUE(EnginePath_TimeFitsPacked(3276.75f));
	EXPECT_FALSE(EnginePath_TimeFitsPacked(3276.8f));
	EXPECT_FALSE(EnginePath_TimeFitsPacked(-0.1f));

	// Positions lose their low 5, 5 and 6 pattern bits.
	const fp32 v = std::bit_cast<fp32>(uint32(0x3F8000FF));
	PackKey(0.0f, CVec3Dfp32(v, v, v), CQuatfp32(0, 0, 0, 1), Key);
	CVec3Dfp32 P = UnpackPosition(Key);
	EXPECT_EQ(std::bit_cast<uint32>(P.x), 0x3F8000E0u);
	EXPECT_EQ(std::bit_cast<uint32>(P.y), 0x3F8000E0u);
	EXPECT_EQ(std::bit_cast<uint32>(P.z), 0x3F8000C0u);

	// Fields whose squared length passes 1 decode with w = 0.
	memset(Key, 0xFF, sizeof(Key));
	CQuatfp32 Q = UnpackRotation(Key);
	// Three fields near 1 have a squared length near 3. The root of 1 less that would be NaN, so w
	// has to be held at 0.
	EXPECT_EQ(Q.w, 0.0f);
	EXPECT_NEAR(Q.x, 2047.0f / 1024.0f - 1.0f, 1e-6f);
}

// ---------------------------------------------------------------------------------
// Keys and reduction
// ---------------------------------------------------------------------------------
TEST(EnginePathKeys, AddKeySortsSnapsAndReplaces)
{
	CEnginePathKeys Keys;
	Keys.SetNumSequences(1);
	Keys.AddKey(0, Transform(2.0004f, -0.9995f, 0.25f), 1.0f, 7);
	Keys.AddKey(0, Transform(0, 0, 0), 0.5f, 1);
	Keys.AddKey(0, Transform(0, 0, 0), 2.0f, 2);
	// The flag 3 passed here is dropped: only the transform changes, and the key keeps its first
	// flag 7, as checked below.
	Keys.AddKey(0, Transform(9, 9, 9), 1.0f, 3); // same time: transform replaced
	EXPECT_EQ(TimesOf(Keys, 0), (std::vector<fp32>{0.5f, 1.0f, 2.0f}));
	// The reference is used again after the next AddKey. That call extends the lists inside the
	// sequence and doesn't change the number of sequences.
	const CEnginePathKeys::CSequence& Seq = Keys.GetSequence(0);
	EXPECT_EQ(Seq.m_lTransforms[1].k[3][0], 9.0f);
	EXPECT_EQ(Seq.m_lFlags[0], 1);
	EXPECT_EQ(Seq.m_lFlags[1], 7);
	EXPECT_EQ(Seq.m_lFlags[2], 2);

	// Snapping: within 0.001 of a whole number becomes it, others stay.
	Keys.AddKey(0, Transform(2.0004f, -0.9995f, 0.25f), 3.0f, 0);
	EXPECT_EQ(Seq.m_lTransforms[3].k[3][0], 2.0f);
	EXPECT_EQ(Seq.m_lTransforms[3].k[3][1], -1.0f);
	EXPECT_EQ(Seq.m_lTransforms[3].k[3][2], 0.25f);

	// With one sequence the only index is 0, so 1 has to raise an error.
	EXPECT_NE(NTestSupport::MessageOf([&] { Keys.AddKey(1, Transform(0, 0, 0), 0, 0); }), "");
}

TEST(EnginePathKeys, ReduceKeysTable)
{
	struct
	{
		// The rows fit this rule: an inner key goes when it lies within 0.1 s of both the last key
		// kept and the key after it. In the fourth row 0.05 and 0.1 go, 0.15 is far enough from 0
		// and stays, 0.2 goes, and 0.25 stays because the next key is at 1. Testing one neighbour
		// alone would lose keys that border a long gap.
		std::vector<fp32> m_In, m_Out;
	} Cases[] = {
		{{0.0f, 0.01f, 1.0f}, {0.0f, 0.01f, 1.0f}},
		{{0.0f, 0.01f, 0.02f, 1.0f}, {0.0f, 0.02f, 1.0f}},
		{{0.0f, 0.5f, 0.51f, 0.52f, 2.0f}, {0.0f, 0.5f, 0.52f, 2.0f}},
		{{0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 1.0f}, {0.0f, 0.15f, 0.25f, 1.0f}},
		// first and last always stay, however close
		{{0.0f, 0.01f}, {0.0f, 0.01f}},
		{{0.0f, 0.01f, 0.02f, 0.03f}, {0.0f, 0.03f}},
		{{}, {}},
		{{4.0f}, {4.0f}},
	};
	for (const auto& c : Cases)
	{
		CEnginePathKeys Keys;
		Keys.SetNumSequences(2);
		for (size_t i = 0; i < c.m_In.size(); i++)
		{
			// Flags count from 1, so each key has its own nonzero flag and a shift between the
			// time and flag lists would show.
			Keys.AddKey(0, Transform(0, 0, 0), c.m_In[i], uint8(i + 1));
			// The same times x 100 put at least 1 s between keys, which shows that sequences are
			// reduced independently.
			Keys.AddKey(1, Transform(0, 0, 0), c.m_In[i] * 100.0f, 0);
		}
		Keys.ReduceKeys(0.1f);
		EXPECT_EQ(TimesOf(Keys, 0), c.m_Out);
		EXPECT_EQ(TimesOf(Keys, 1).size(), c.m_In.size()); // spread out: nothing goes
		// The flags stay with their keys.
		const CEnginePathKeys::CSequence& Seq = Keys.GetSequence(0);
		ASSERT_EQ(Seq.m_lFlags.Len(), Seq.GetNumKeys());
		for (int i = 0; i < Seq.GetNumKeys(); i++)
		{
			size_t iIn = 0;
			// Finds the input by exact equality, which works because reduction removes keys and
			// leaves the remaining times untouched.
			while (c.m_In[iIn] != Seq.m_lTimes[i])
				iIn++;
			EXPECT_EQ(Seq.m_lFlags[i], uint8(iIn + 1));
		}
	}
}

// ---------------------------------------------------------------------------------
// Writer and reader
// ---------------------------------------------------------------------------------
TEST(EnginePathFormat, WriterGoldenBytes)
{
	CEnginePathKeys Keys;
	AddThreeKeys(Keys);
	TList_Vector<uint8> lOut;
	ASSERT_TRUE(Keys.Write(lOut, true));
	EXPECT_EQ(BytesOf(lOut), c_PackedThreeKeys);
	// The same list is used again: Write replaces what it holds and doesn't append.
	ASSERT_TRUE(Keys.Write(lOut, false));
	EXPECT_EQ(BytesOf(lOut), UnpackedThreeKeys(false));

	// A flag byte anywhere adds the flag bit and every sequence's padded flag bytes.
	Keys.SetNumSequences(2);
	// A key already exists at 1.5 s, so this only replaces its transform with an equal one and the
	// count stays at 3. It also shows that raising the number of sequences kept the first one's
	// keys.
	Keys.AddKey(0, Transform(1, 2, -3), 1.5f, 0);
	// Set directly, because AddKey at an existing time leaves the flag as it was.
	Keys.m_lSequences[0].m_lFlags[1] = 5;
	ASSERT_TRUE(Keys.Write(lOut, false));
	CBytes Expected = UnpackedThreeKeys(true);
	// Byte 8 is the low byte of the sequence count, after the tag and the format word.
	Expected[8] = 2;
	for (uint8 b : {0, 5, 0, 0})
		Expected.push_back(b);
	U32(Expected, 0); // the empty second sequence: no keys, no flag bytes
	EXPECT_EQ(BytesOf(lOut), Expected);
}

TEST(EnginePathFormat, WriterRefusesPathsWithoutTwoKeys)
{
	TList_Vector<uint8> lOut;
	CEnginePathKeys None;
	EXPECT_FALSE(None.Write(lOut, true));
	CEnginePathKeys One;
	One.SetNumSequences(1);
	One.AddKey(0, Transform(0, 0, 0), 0.0f, 0);
	EXPECT_FALSE(One.Write(lOut, true));
	// A refusal leaves the list empty, so a caller can't mistake it for a file of a header alone.
	EXPECT_EQ(lOut.Len(), 0);
	// Two sequences of one key each are a path.
	One.SetNumSequences(2);
	One.AddKey(1, Transform(0, 0, 0), 0.0f, 0);
	EXPECT_TRUE(One.Write(lOut, true));
	// 12 bytes of tag, version and sequence count, then for each sequence a key count and one full
	// key. A lone key is written in full even when packing is asked for.
	EXPECT_EQ(lOut.Len(), 12 + 2 * (4 + 32));
}

TEST(EnginePathFormat, TimeBeyondTicksIsWrittenUnpacked)
{
	CEnginePathKeys Keys;
	Keys.SetNumSequences(1);
	Keys.AddKey(0, Transform(0, 0, 0), 0.0f, 0);
	// It has to be an inner key, as the first and last are stored in full and never need ticks.
	// One such time turns packing off for the whole path.
	Keys.AddKey(0, Transform(0, 0, 0), 3300.0f, 0); // 66000 ticks: would wrap
	Keys.AddKey(0, Transform(0, 0, 0), 4000.0f, 0);
	TList_Vector<uint8> lOut;
	ASSERT_TRUE(Keys.Write(lOut, true));
	EXPECT_EQ(lOut[4], 0xE8); // version 1000
	EXPECT_EQ(lOut.Len(), 12 + 4 + 3 * 32);
	CEnginePathKeys Back;
	EXPECT_EQ(Back.Read(lOut.GetBasePtr(), lOut.Len()), 1000);
	EXPECT_EQ(TimesOf(Back, 0), (std::vector<fp32>{0.0f, 3300.0f, 4000.0f}));
}

TEST(EnginePathFormat, ReaderReadsBothVersionsWithAndWithoutTag)
{
	const CBytes Unpacked = UnpackedThreeKeys(false);
	struct
	{
		CBytes m_Data;
		int m_Version;
	} Cases[] = {
		{c_PackedThreeKeys, 1001},
		{CBytes(c_PackedThreeKeys.begin() + 4, c_PackedThreeKeys.end()), 1001},
		{Unpacked, 1000},
		{CBytes(Unpacked.begin() + 4, Unpacked.end()), 1000},
	};
	for (const auto& c : Cases)
	{
		CEnginePathKeys Keys;
		EXPECT_EQ(Keys.Read(c.m_Data.data(), int(c.m_Data.size())), c.m_Version);
		ASSERT_EQ(Keys.GetNumSequences(), 1);
		EXPECT_EQ(TimesOf(Keys, 0), (std::vector<fp32>{0.0f, 1.5f, 3.0f}));
		const CMat4Dfp32& M = Keys.GetSequence(0).m_lTransforms[1];
		EXPECT_EQ(M.k[3][0], 1.0f);
		EXPECT_EQ(M.k[3][1], 2.0f);
		EXPECT_EQ(M.k[3][2], -3.0f);
		EXPECT_EQ(M.k[0][0], 1.0f);
		EXPECT_EQ(M.k[1][1], 1.0f);
		EXPECT_EQ(M.k[3][3], 1.0f);
		// Writing packed again gives the golden bytes.
		TList_Vector<uint8> lOut;
		// Also holds for the cases read without a tag: the writer always puts the tag in front.
		ASSERT_TRUE(Keys.Write(lOut, true));
		EXPECT_EQ(BytesOf(lOut), c_PackedThreeKeys);
	}

	// Flag bytes are copied over the key flags; a snapped translation on reading.
	CBytes b;
	U32(b, 0x103E8);
	U32(b, 1);
	U32(b, 2);
	FullKey(b, 0.0f, 2.0004f, 0, 0, 0, 0, 0, 1);
	FullKey(b, 1.0f, 0, 0, 0, 0.6f, 0, 0, 0.8f);
	// Two flags padded to four bytes, as the writer does it.
	for (uint8 f : {9, 4, 0, 0})
		b.push_back(f);
	CEnginePathKeys Keys;
	// The version comes back without the flag bit.
	EXPECT_EQ(Keys.Read(b.data(), int(b.size())), 1000);
	const CEnginePathKeys::CSequence& Seq = Keys.GetSequence(0);
	EXPECT_EQ(Seq.m_lFlags[0], 9);
	EXPECT_EQ(Seq.m_lFlags[1], 4);
	EXPECT_EQ(Seq.m_lTransforms[0].k[3][0], 2.0f);
	// The rotation (0.6, 0, 0, 0.8) about x: row 1 is (0, 1 - 2 x 0.36, 2 x 0.48).
	EXPECT_NEAR(Seq.m_lTransforms[1].k[1][1], 0.28f, 1e-6f);
	// The size is 2 x 0.6 x 0.8 = 0.96. The sign depends on the direction of rotation, which this
	// test leaves open.
	EXPECT_NEAR(std::fabs(Seq.m_lTransforms[1].k[1][2]), 0.96f, 1e-6f);
}

// The run-time reader plays the optimiser's output back: both written forms, with key
// flags and two sequences, give the keys that were added.
TEST(EnginePathFormat, RuntimeHistoryReadsWrittenPaths)
{
	CEnginePathKeys Keys;
	AddThreeKeys(Keys);
	Keys.SetNumSequences(2);
	// The nonzero flags make Write add flag bytes for both sequences, so the run-time reader has
	// to step over those of the first to find the second. With two keys, this sequence has no
	// packed key in either form.
	Keys.AddKey(1, Transform(8, 8, 8), 0.0f, 3);
	Keys.AddKey(1, Transform(0, 0, 1), 2.0f, 1);
	for (bool bPacked : {true, false})
	{
		TList_Vector<uint8> lOut;
		ASSERT_TRUE(Keys.Write(lOut, bPacked));
		CWO_PosHistory h;
		CMat4Dfp32 Base;
		Base.Unit();
		h.LoadPath(lOut.GetBasePtr(), lOut.Len(), Base);
		ASSERT_EQ(h.GetNumSequences(), 2) << bPacked;
		EXPECT_EQ(h.GetSequence(0).GetType(), bPacked ? 1001 : 1000);
		EXPECT_EQ(h.GetNumKeyframes(0), 3);
		EXPECT_EQ(h.GetNumKeyframes(1), 2);
		EXPECT_EQ(h.GetKeyTime(0, 1), 1.5f);
		CVec3Dfp32 p = h.GetKeyPosition(0, 1);
		EXPECT_EQ(p.x, 1.0f);
		EXPECT_EQ(p.y, 2.0f);
		EXPECT_EQ(p.z, -3.0f);
		EXPECT_EQ(h.GetKeyRotation(0, 1).w, 1.0f);
		EXPECT_EQ(h.GetKeyPosition(1, 0).x, 8.0f);
		EXPECT_EQ(h.GetDuration(1), 2.0f);
		CMat4Dfp32 M;
		// 2.25 s is the middle of the span from 1.5 s to 3 s, so each coordinate is the mean of
		// the two keys: x (1 + 4) / 2, z (-3 + 0) / 2.
		ASSERT_TRUE(h.GetMatrix(0, 2.25f, false, CWO_PosHistory::INTERPOLATE_LINEAR, M));
		EXPECT_NEAR(M.k[3][0], 2.5f, 1e-6f); // halfway from (1, 2, -3) to (4, 0, 0)
		EXPECT_NEAR(M.k[3][2], -1.5f, 1e-6f);
	}
}

TEST(EnginePathFormat, ReaderReturnsOtherVersionsUnread)
{
	CBytes b;
	U32(b, 0x50415448);
	U32(b, 0x103E7); // 999 with the flag bit
	CEnginePathKeys Keys;
	// The data ends after the version word and yet nothing is raised: an unknown version returns
	// before any count is read.
	EXPECT_EQ(Keys.Read(b.data(), int(b.size())), 999);
	EXPECT_EQ(Keys.GetNumSequences(), 0);
}

TEST(EnginePathFormat, ReaderRejectsEveryTruncation)
{
	for (const CBytes& Full : {c_PackedThreeKeys, UnpackedThreeKeys(false)})
		for (size_t n = 0; n < Full.size(); n++)
		{
			// Each proper prefix, from empty to one byte short, must be refused. A cut just after
			// the tag or between two keys counts as corrupt as well.
			CBytes Part(Full.begin(), Full.begin() + n);
			EXPECT_EQ(ReadMessage(Part), "Corrupt engine-path data") << n;
		}
	CBytes Flags = UnpackedThreeKeys(true);
	EXPECT_EQ(ReadMessage(Flags), "Corrupt engine-path data"); // flag bytes missing
	// Three keys need three flag bytes padded to four. Exactly that makes the same data valid.
	Flags.insert(Flags.end(), 4, 0);
	EXPECT_EQ(ReadMessage(Flags), "");
}

TEST(EnginePathFormat, ReaderRejectsForgedCounts)
{
	auto Path = [](uint32 _Format, uint32 _nSeq, uint32 _nKeys)
	{
		CBytes b;
		U32(b, 0x50415448);
		U32(b, _Format);
		U32(b, _nSeq);
		U32(b, _nKeys);
		FullKey(b, 0, 0, 0, 0);
		return b;
	};
	// The counts aim at the size sum. 0x10000000 packed keys need 64 + (2^28 - 2) x 16 = 2^32 + 32
	// bytes, which in 32 bits wraps to 32, just the bytes present after the count. 0x80000000 is
	// negative as a signed number. The smaller ones ask for one sequence or one key too many.
	const CBytes Cases[] = {
		Path(1000, 0x7FFFFFFF, 1),
		Path(1000, 0x80000000, 1),
		Path(1000, 2, 1),
		Path(1000, 1, 2),
		Path(1000, 1, 0xFFFFFFFF),
		Path(1001, 1, 0x7FFFFFFF),
		Path(1001, 1, 0x10000000),
		Path(0x103E8, 1, 1), // flag bytes missing
	};
	for (const CBytes& b : Cases)
		EXPECT_EQ(ReadMessage(b), "Corrupt engine-path data");
	// The control: with true counts the same bytes are read, so the errors above come from the
	// counts alone.
	EXPECT_EQ(ReadMessage(Path(1000, 1, 1)), "");
}

// ---------------------------------------------------------------------------------
// The "RESOURCE" entry
// ---------------------------------------------------------------------------------
TEST(EnginePathResources, OptimizesPathsAndCopiesOtherResources)
{
	const CBytes Other = {1, 2, 3, 4, 5};
	// The five-byte resource puts the path at the odd offset 20 + 4 + 5 = 29, so nothing may rely
	// on alignment. The empty resource must keep its place and its zero length.
	CBytes Entry = ResourceEntry({Other, UnpackedThreeKeys(false), {}});
	TList_Vector<uint8> lOut;
	// Starting at -1, an output that is never written fails its check.
	int nPaths = -1, Old = -1, New = -1;
	ASSERT_TRUE(OptimizeResourceData(Entry.data(), int(Entry.size()), 0.1f, lOut, &nPaths, &Old, &New));
	EXPECT_EQ(nPaths, 1);
	EXPECT_EQ(Old, int(UnpackedThreeKeys(false).size()));
	EXPECT_EQ(New, int(c_PackedThreeKeys.size()));
	// The offset table must be made anew: the path shrinks from 112 to 96 bytes, so the third
	// record moves from 145 to 129. The keys are 1.5 s apart, so the spacing of 0.1 removes none
	// and the path equals the golden bytes.
	EXPECT_EQ(BytesOf(lOut), ResourceEntry({Other, c_PackedThreeKeys, {}}));

	// Another entry version is left to the caller.
	CBytes Old999 = ResourceEntry({Other}, 999);
	EXPECT_FALSE(OptimizeResourceData(Old999.data(), int(Old999.size()), 0.1f, lOut));
	// The list still held the earlier result, so this also shows that a refusal empties it.
	EXPECT_EQ(lOut.Len(), 0);
	EXPECT_FALSE(OptimizeResourceData(nullptr, 0, 0.1f, lOut));
}

TEST(EnginePathResources, PathErrors)
{
	// A path of one key is read without error, but Write refuses it, so the failure appears only
	// on saving. Processing raises an error then and doesn't copy the old bytes.
	CBytes Single;
	U32(Single, 0x50415448);
	U32(Single, 1000);
	U32(Single, 1);
	U32(Single, 1);
	FullKey(Single, 0, 0, 0, 0);
	CBytes Unknown;
	U32(Unknown, 0x50415448);
	U32(Unknown, 1002);
	struct
	{
		CBytes m_Entry;
		const char* m_pMessage;
	} Cases[] = {
		{ResourceEntry({Single}), "Error while saving engine-path data"},
		{ResourceEntry({Unknown}), "Unknown version of engine-path data (1002)"},
	};
	for (const auto& c : Cases)
	{
		TList_Vector<uint8> lOut;
		EXPECT_EQ(NTestSupport::MessageOf([&] {
			OptimizeResourceData(c.m_Entry.data(), int(c.m_Entry.size()), 0.1f, lOut);
		}),
			c.m_pMessage);
		EXPECT_EQ(NTestSupport::FunctionOf([&] {
			OptimizeResourceData(c.m_Entry.data(), int(c.m_Entry.size()), 0.1f, lOut);
		}),
			"::ProcessResources");
	}
}

TEST(EnginePathResources, RejectsEveryTruncationAndForgedRecords)
{
	CBytes Entry = ResourceEntry({{7, 7}, UnpackedThreeKeys(false)});
	auto Message = [](const CBytes& _b)
	{
		return NTestSupport::MessageOf([&] {
			TList_Vector<uint8> lOut;
			OptimizeResourceData(_b.data(), int(_b.size()), 0.1f, lOut);
		});
	};
	// Shorter than the version word: not recognised; otherwise every cut is corrupt.
	for (size_t n = 4; n < Entry.size(); n++)
		EXPECT_EQ(Message(CBytes(Entry.begin(), Entry.begin() + n)), "Corrupt engine-path data") << n;

	auto Forge = [&](size_t _Pos, uint32 _Value)
	{
		// Works on a copy, so the forged words don't add up. The word is written low byte first,
		// as the entry stores it.
		CBytes b = Entry;
		for (int i = 0; i < 4; i++)
			b[_Pos + i] = uint8(_Value >> (8 * i));
		return b;
	};
	// The first record follows the version, the count and two offsets: 8 + 2 x 4 = 16. Its first
	// word is the length.
	const size_t Record0 = 16;
	// Position 4 is the count, 8 the first offset. An offset of the size less 3 leaves 3 bytes,
	// one too few for a length word, and 0xFFFFFFF0 would wrap if the record's length were added
	// in 32 bits.
	for (const CBytes& b : {Forge(4, 0x7FFFFFFF), Forge(4, 0xFFFFFFFF), Forge(8, 0xFFFFFFF0), Forge(8, uint32(Entry.size() - 3)),
			 Forge(Record0, 0x7FFFFFFF), Forge(Record0, 0x80000000)})
		EXPECT_EQ(Message(b), "Corrupt engine-path data");
	// Records may overlap or share bytes: both offsets at the first record.
	EXPECT_EQ(Message(Forge(12, 16)), "");
}

TEST(EnginePathResources, ProcessResourcesWritesEntryAndLogs)
{
	NTestSupport::CTempFolder Temp;
	CLogCapture Capture;
	CBytes Entry = ResourceEntry({UnpackedThreeKeys(false)});
	TList_Vector<uint8> lEntry;
	lEntry.Insertx(0, Entry.data(), int(Entry.size()));
	{
		// The block ends the writer's life before the same file is opened for reading.
		CDataFile DF;
		DF.Create(Temp.File("world.xw").c_str());
		EXPECT_TRUE(ProcessResources(DF, lEntry, 0.1f));
		DF.Close();
	}
	EXPECT_EQ(Capture.m_spLog->m_lLines,
		(std::vector<std::string>{"Optimized 1 engine-paths from 112 to 96 bytes."}));

	CDataFile In;
	In.Open(Temp.File("world.xw").c_str());
	ASSERT_TRUE(In.GetNext("RESOURCE"));
	EXPECT_EQ(In.GetUserData(), 0);
	EXPECT_EQ(In.GetUserData2(), 0);
	EXPECT_EQ(BytesOf(In.ReadEntry()), ResourceEntry({c_PackedThreeKeys}));
	In.Close();

	// Unchanged sizes log nothing; an unknown version writes nothing.
	Capture.m_spLog->m_lLines.clear();
	CBytes Plain = ResourceEntry({{1, 2, 3}});
	TList_Vector<uint8> lPlain;
	lPlain.Insertx(0, Plain.data(), int(Plain.size()));
	// An entry version other than 1000 makes ProcessResources return false without raising, unlike
	// an unknown path version inside a valid entry.
	CBytes Bad = ResourceEntry({}, 5);
	TList_Vector<uint8> lBad;
	lBad.Insertx(0, Bad.data(), int(Bad.size()));
	{
		CDataFile DF;
		DF.Create(Temp.File("plain.xw").c_str());
		// Without a path in it, the entry is still written, byte for byte as it came, so the file
		// keeps its resources.
		EXPECT_TRUE(ProcessResources(DF, lPlain, 0.1f));
		EXPECT_FALSE(ProcessResources(DF, lBad, 0.1f));
		DF.Close();
	}
	EXPECT_TRUE(Capture.m_spLog->m_lLines.empty());
	CDataFile In2;
	In2.Open(Temp.File("plain.xw").c_str());
	ASSERT_TRUE(In2.GetNext("RESOURCE"));
	EXPECT_EQ(BytesOf(In2.ReadEntry()), Plain);
	EXPECT_FALSE(In2.GetNext("RESOURCE")); // the refused entry was not written
	In2.Close();
}
