// Stored forms of keys, key frames, sequence headers and keyframe sequences: golden
// bytes written from the record layouts, fixtures of the older versions, errors.
#include "AnimTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NAnimTest;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

namespace
{
const fp32 g_Pi = 3.14159265358979f;

// A turn of _a about X as the engine's angle matrices build it (each row's y' = y cos
// + z sin, z' = z cos - y sin, so row 1 is (0, cos, -sin)): with the quaternion's
// matrix that is (sin(pi a), 0, 0, cos(pi a)); about Z (0, 0, sin(pi a), cos(pi a)).
CQuatfp32 TurnX(fp32 _a)
{
	return CQuatfp32(std::sin(g_Pi * _a), 0.0f, 0.0f, std::cos(g_Pi * _a));
}
CQuatfp32 TurnZ(fp32 _a)
{
	return CQuatfp32(0.0f, 0.0f, std::sin(g_Pi * _a), std::cos(g_Pi * _a));
}

CBytes RotKeyBytes(const CQuatfp32& _q, int _Version)
{
	CXR_Anim_RotKey Key;
	Key.m_Rot = _q;
	return BytesOf([&](CCFile* _pFile) { Key.Write(_pFile, _Version); });
}

CQuatfp32 ReadRotKey(const CBytes& _b, int _Version)
{
	CXR_Anim_RotKey Key;
	spCCFile spFile = ReadFileOf(_b);
	Key.Read(spFile, _Version);
	EXPECT_EQ(spFile->Pos(), int(_b.size()));
	return Key.m_Rot;
}

void ExpectQuatNear(const CQuatfp32& _a, const CQuatfp32& _b, fp32 _Tol, const char* _pWhat)
{
	for (int c = 0; c < 4; c++)
		EXPECT_NEAR(_a.k[c], _b.k[c], _Tol) << _pWhat << " component " << c;
}
} // namespace

TEST(AnimStore, RotationKeyGoldenBytes)
{
	struct CCase
	{
		const char* m_pWhat;
		CQuatfp32 m_Rot;
		int m_Version;
		CBytes m_Bytes;
		fp32 m_Tol;
	} lCases[] = {
		// Quarter turn about X: X field 0.25 x 1024 = 256 in versions 2 and 3.
		{"v2 x", TurnX(0.25f), 2, {0x00, 0x01, 0x00, 0x00}, 1e-3f},
		{"v3 x", TurnX(0.25f), 3, {0x00, 0x01, 0x00, 0x00}, 1e-3f},
		{"v4 x", TurnX(0.25f), 4, {0x00, 0x40, 0x00, 0x00, 0x00, 0x00}, 1e-4f},
		// -0.125 turn about Z wraps: -256 & 2047 = 0x700 at bit 20 (v2) and 21 (v3),
		// -8192 & 0xffff = 0xe000 (v4).
		{"v2 -z", TurnZ(-0.125f), 2, {0x00, 0x00, 0x00, 0x70}, 1e-3f},
		{"v3 -z", TurnZ(-0.125f), 3, {0x00, 0x00, 0x00, 0xe0}, 1e-3f},
		{"v4 -z", TurnZ(-0.125f), 4, {0x00, 0x00, 0x00, 0x00, 0x00, 0xe0}, 1e-4f},
		// Version 5: round(component x 16384); 0.70710678 x 16384 = 11585.2 -> 0x2d41.
		{"v5", TurnX(0.25f), 5, {0x41, 0x2d, 0x00, 0x00, 0x00, 0x00, 0x41, 0x2d}, 1e-4f},
		{"v5 -", TurnX(-0.25f), 5, {0xbf, 0xd2, 0x00, 0x00, 0x00, 0x00, 0x41, 0x2d}, 1e-4f},
	};
	for (const CCase& c : lCases)
	{
		EXPECT_EQ(RotKeyBytes(c.m_Rot, c.m_Version), c.m_Bytes) << c.m_pWhat;
		ExpectQuatNear(ReadRotKey(c.m_Bytes, c.m_Version), c.m_Rot, c.m_Tol, c.m_pWhat);
	}
	// Versions 0 and 1 are the four floats.
	CBytes Floats = CImage().F32(0.0f).F32(0.6f).F32(0.0f).F32(0.8f).m_Bytes;
	EXPECT_EQ(RotKeyBytes(CQuatfp32(0.0f, 0.6f, 0.0f, 0.8f), 1), Floats);
}

TEST(AnimStore, RotationKeysReadWithNonNegativeW)
{
	CQuatfp32 q = ReadRotKey(CImage().F32(0.6f).F32(0.0f).F32(0.0f).F32(-0.8f).m_Bytes, 0);
	ExpectQuatNear(q, CQuatfp32(-0.6f, 0.0f, 0.0f, 0.8f), 0.0f, "w < 0");
	q = ReadRotKey(CImage().F32(1.0f).F32(0.0f).F32(0.0f).F32(0.0f).m_Bytes, 0);
	ExpectQuatNear(q, CQuatfp32(1.0f, 0.0f, 0.0f, 0.0f), 0.0f, "w = 0");
	q = ReadRotKey(CImage().U16(0).U16(0).U16(0).U16(uint16(-16384)).m_Bytes, 5);
	ExpectQuatNear(q, CQuatfp32(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, "v5 w < 0");
}

TEST(AnimStore, KeyVersionErrors)
{
	CBytes Many(64, 0);
	struct CCase
	{
		std::string m_Message, m_Function;
		std::function<void()> m_f;
	} lCases[] = {
		{"Unsupported version 0006", "::CXR_Anim_RotKey::Read",
			[&] {
				CXR_Anim_RotKey k;
				k.Read(ReadFileOf(Many), 6);
			}},
		{"Unsupported version 0006", "::CXR_Anim_RotKey::Write",
			[&] { RotKeyBytes(CQuatfp32(0, 0, 0, 1), 6); }},
		{"Unsupported version 0105", "::CXR_Anim_MoveKey::Read",
			[&] {
				CXR_Anim_MoveKey k;
				k.Read(ReadFileOf(Many), 0x105);
			}},
		{"Unsupported file-format version 0102", "::CXR_Anim_DataKey::Read",
			[&] {
				CXR_Anim_DataKey k;
				k.Read(ReadFileOf(CImage().U32(0x102).Bytes(Many).m_Bytes));
			}},
		{"Unsupported file-format version 20105", "class CXR_Anim_Keyframe::Read",
			[&] {
				TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
				spFrame->Read(ReadFileOf(CImage().U32(0x20105).Bytes(Many).m_Bytes));
			}},
		{"Unsupported file-format version 0104", "class CXR_Anim_Sequence::Read",
			[&] {
				TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
				spSeq->Read(ReadFileOf(CImage().U32(0x104).Bytes(Many).m_Bytes), 0);
			}},
		{"Unsupported file-format version 0103", "class CXR_Anim_Sequence::Read",
			[&] {
				TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
				spSeq->ReadOld(ReadFileOf(CImage().U16(0x103).Bytes(Many).m_Bytes), 0);
			}},
	};
	for (const CCase& c : lCases)
	{
		auto Raised = RaisedOf(c.m_f);
		EXPECT_EQ(Raised.first, c.m_Message);
		EXPECT_EQ(Raised.second, c.m_Function) << c.m_Message;
	}
}

TEST(AnimStore, DataKeyAndHeaderGoldenBytes)
{
	CXR_Anim_DataKey Key;
	Key.m_Time = 1.5f;
	Key.m_Text = "Hi";
	for (int i = 0; i < 4; i++)
		Key.m_Params[i] = int16(i + 1);
	Key.m_Param4 = 5;
	CBytes Golden = CImage().U32(0x101).F32(1.5f).Str("Hi").U16(1).U16(2).U16(3).U16(4).U16(5).m_Bytes;
	EXPECT_EQ(BytesOf([&](CCFile* _pFile) { Key.Write(_pFile); }), Golden);

	// Version 0x100 carries one more 16-bit word, read and dropped.
	CXR_Anim_DataKey Old;
	spCCFile spFile = ReadFileOf(CImage().U32(0x100).F32(0.25f).Str("").U16(0).U16(7).U16(0).U16(0).U16(9).U16(0xffff).m_Bytes);
	Old.Read(spFile);
	EXPECT_EQ(spFile->Pos(), spFile->Length());
	EXPECT_EQ(Old.m_Params[1], 7);
	EXPECT_EQ(Old.m_Param4, 9);

	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_TimeFormat = 1;
	spSeq->m_Flags = 0x201;
	spSeq->m_Name = "Walk";
	CBytes Header = CImage().U32(0x103).U16(1).U16(0x201).Str("Walk").Str("").m_Bytes;
	EXPECT_EQ(BytesOf([&](CCFile* _pFile) { spSeq->WriteData(_pFile); }), Header);
}

TEST(AnimStore, SequenceWriterUsesRotationVersionFour)
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->AddFrame(MakeFrame(0.0f, {TurnX(0.25f)}, {CVec3Dfp32(1, 2, 3)}));
	CBytes b = BytesOf([&](CCFile* _pFile) { spSeq->Write(_pFile, 3); });
	CBytes Expected = CImage()
						  .U32(0x103).U16(0).U16(0).Str("").Str("") // header
						  .U32(1)                                      // frames
						  .U32(0x00040104)                             // key-frame word
						  .U32(0x101).F32(0.0f).Str("").U16(0).U16(0).U16(0).U16(0).U16(0)
						  .U32(1).U16(0x4000).U16(0).U16(0)            // one version-4 key
						  .U32(1).F32(1).F32(2).F32(3)
						  .m_Bytes;
	EXPECT_EQ(b, Expected);
	// And it reads back.
	TPtr<CXR_Anim_Sequence> spBack = new CXR_Anim_Sequence;
	spBack->Read(ReadFileOf(b), 0);
	ASSERT_EQ(spBack->GetNumFrames(), 1);
	ExpectQuatNear(spBack->GetFrame(0)->m_lRotKeys[0].m_Rot, TurnX(0.25f), 1e-4f, "read back");
}

TEST(AnimStore, OldKeyFrameVersions)
{
	// 0x100: rotation keys as floats; track 1 is stored in model space and comes back
	// relative to track 0. Both tracks turn a quarter about Z; track 0 sits at (1, 0, 0)
	// and track 1 at (1, 2, 0): relative, no turn and (0, 2, 0) turned back, (2, 0, 0).
	const fp32 h = std::sqrt(0.5f);
	CBytes b = CImage()
				   .U32(0x100)
				   .U32(0x100).F32(0.5f).Str("").U16(0).U16(0).U16(0).U16(0).U16(0).U16(0)
				   .U32(2)
				   .F32(0).F32(0).F32(-h).F32(h)
				   .F32(0).F32(0).F32(-h).F32(h)
				   .U32(2)
				   .F32(1).F32(0).F32(0).F32(99)
				   .F32(1).F32(2).F32(0).F32(99)
				   .m_Bytes;
	TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
	spCCFile spFile = ReadFileOf(b);
	spFrame->Read(spFile);
	EXPECT_EQ(spFile->Pos(), int(b.size()));
	ExpectQuatNear(spFrame->m_lRotKeys[0].m_Rot, CQuatfp32(0, 0, -h, h), 1e-6f, "track 0 unchanged");
	ExpectQuatNear(spFrame->m_lRotKeys[1].m_Rot, CQuatfp32(0, 0, 0, 1), 1e-6f, "track 1 relative");
	EXPECT_NEAR(spFrame->m_lMoveKeys[1].m_Move.x, 2.0f, 1e-6f);
	EXPECT_NEAR(spFrame->m_lMoveKeys[1].m_Move.y, 0.0f, 1e-6f);
	EXPECT_EQ(spFrame->m_lMoveKeys[0].m_Move.x, 1.0f);

	// 0x101: rotation keys of version 1, the fourth movement float skipped, no fix-up.
	b = CImage()
			.U32(0x101)
			.U32(0x101).F32(0.5f).Str("").U16(0).U16(0).U16(0).U16(0).U16(0)
			.U32(2).F32(0).F32(0).F32(-h).F32(h).F32(0).F32(0).F32(-h).F32(h)
			.U32(2).F32(1).F32(0).F32(0).F32(99).F32(1).F32(2).F32(0).F32(99)
			.m_Bytes;
	spFile = ReadFileOf(b);
	spFrame->Read(spFile);
	EXPECT_EQ(spFile->Pos(), int(b.size()));
	EXPECT_EQ(spFrame->m_lMoveKeys[1].m_Move.y, 2.0f);
	ExpectQuatNear(spFrame->m_lRotKeys[1].m_Rot, CQuatfp32(0, 0, -h, h), 0.0f, "no fix-up");

	// 0x102: angle-packed rotation keys of version 2, movement keys of three floats.
	b = CImage()
			.U32(0x102)
			.U32(0x101).F32(0.5f).Str("").U16(0).U16(0).U16(0).U16(0).U16(0)
			.U32(1).U32(0x100)
			.U32(1).F32(4).F32(5).F32(6)
			.m_Bytes;
	spFile = ReadFileOf(b);
	spFrame->Read(spFile);
	EXPECT_EQ(spFile->Pos(), int(b.size()));
	ExpectQuatNear(spFrame->m_lRotKeys[0].m_Rot, TurnX(0.25f), 1e-6f, "v2 key");
}

TEST(AnimStore, HeaderVersionsAndTextFlags)
{
	struct CCase
	{
		CBytes m_Bytes;
		uint16 m_Flags;
		fp32 m_Duration;
	} lCases[] = {
		{CImage().U32(0x100).U32(0x70203).Str("Run").Str("c").F32(3.5f).U32(1).U32(2).F32(0).F32(0).m_Bytes, 0x203, 3.5f},
		{CImage().U32(0x101).U16(0x1).Str("Run").Str("c").U16(0).U16(0).m_Bytes, 1, 0.0f},
		{CImage().U32(0x102).U16(0x2).Str("Run").Str("c").m_Bytes, 2, 0.0f},
		{CImage().U32(0x103).U16(1).U16(0x4).Str("Run").Str("c").m_Bytes, 4, 0.0f},
	};
	for (const CCase& c : lCases)
	{
		for (int Flags : {0, 3})
		{
			TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
			spCCFile spFile = ReadFileOf(c.m_Bytes);
			spSeq->ReadData(spFile, Flags);
			EXPECT_EQ(spFile->Pos(), int(c.m_Bytes.size()));
			EXPECT_EQ(spSeq->m_Flags, c.m_Flags);
			EXPECT_EQ(spSeq->m_Duration, c.m_Duration);
			EXPECT_EQ(spSeq->m_TimeFormat, (c.m_Flags == 4) ? 1 : 0);
			EXPECT_STREQ(spSeq->m_Name.Str(), Flags ? "" : "Run");
			EXPECT_STREQ(spSeq->m_Comment.Str(), Flags ? "" : "c");
		}
	}
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_Name = "kept";
	spSeq->ReadDataOld(ReadFileOf(CImage().U16(0x100).U16(9).U16(0).U16(0).m_Bytes), 0);
	EXPECT_EQ(spSeq->m_Flags, 9);
	EXPECT_STREQ(spSeq->m_Name.Str(), "kept");
}

TEST(AnimStore, ForgedCountsAndFewerKeysAreRefused)
{
	// A key-frame count far beyond the bytes left is refused before anything is sized.
	CBytes b = CImage().U32(0x103).U16(1).U16(0).Str("").Str("").U32(0x7fffffff).m_Bytes;
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	EXPECT_NE(MessageOf([&] { spSeq->Read(ReadFileOf(b), 0); }).find("Stored count"), std::string::npos);
	EXPECT_EQ(spSeq->GetNumFrames(), 0);
	// A later frame with fewer keys than frame 0 would be read past its keys.
	CImage Img;
	Img.U32(0x103).U16(1).U16(0).Str("").Str("").U32(2);
	Img.U32(0x00000104).U32(0x101).F32(0).Str("").U16(0).U16(0).U16(0).U16(0).U16(0).U32(2);
	Img.F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1).U32(0);
	Img.U32(0x00000104).U32(0x101).F32(1).Str("").U16(0).U16(0).U16(0).U16(0).U16(0).U32(1);
	Img.F32(0).F32(0).F32(0).F32(1).U32(0);
	EXPECT_NE(MessageOf([&] { spSeq->Read(ReadFileOf(Img.m_Bytes), 0); }).find("fewer keys"), std::string::npos);
	EXPECT_EQ(spSeq->GetNumFrames(), 0);
}

TEST(AnimStore, PackedAnglesMatchTheSixteenBitForm)
{
	// The same angles in every packed form: x 257/1024, y 3/2048 (3/1024 in version 2),
	// z 5/2048 turn give the key of version 4 with the angles in 65536ths.
	const CQuatfp32 q2 = ReadRotKey(CImage().U32(257u | (3u << 10) | (5u << 20)).m_Bytes, 2);
	const CQuatfp32 q3 = ReadRotKey(CImage().U32(257u | (3u << 10) | (5u << 21)).m_Bytes, 3);
	ExpectQuatNear(q2, ReadRotKey(CImage().U16(257 * 64).U16(3 * 64).U16(5 * 32).m_Bytes, 4), 0.0f, "v2");
	ExpectQuatNear(q3, ReadRotKey(CImage().U16(257 * 64).U16(3 * 32).U16(5 * 32).m_Bytes, 4), 0.0f, "v3");
}

TEST(AnimStore, KeyFramesOfEveryRotationVersionAndTheirWriters)
{
	auto KeyFrame = [](uint32 _Word, int _nRot, const std::function<void(CImage&)>& _Key) {
		CImage I;
		I.U32(_Word).U32(0x101).F32(0).Str("").U16(0).U16(0).U16(0).U16(0).U16(0).U32(uint32(_nRot));
		for (int i = 0; i < _nRot; i++)
			_Key(I);
		return I.U32(0).m_Bytes;
	};
	// Five keys of version 5 and five of version 2 that end the file.
	const struct
	{
		uint32 m_Word;
		int m_nRot;
		std::function<void(CImage&)> m_Key;
	} lCases[] = {
		{0x00050104, 5, [](CImage& _I) { _I.U16(0).U16(0).U16(0).U16(16384); }},
		{0x00020104, 5, [](CImage& _I) { _I.U32(0); }},
	};
	for (const auto& c : lCases)
	{
		const CBytes b = KeyFrame(c.m_Word, c.m_nRot, c.m_Key);
		TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
		spCCFile spFile = ReadFileOf(b);
		spFrame->Read(spFile);
		EXPECT_EQ(spFile->Pos(), int(b.size())) << std::hex << c.m_Word;
		ASSERT_EQ(spFrame->m_lRotKeys.Len(), c.m_nRot);
		ExpectQuatNear(spFrame->m_lRotKeys[c.m_nRot - 1].m_Rot, CQuatfp32(0, 0, 0, 1), 1e-6f, "identity");
	}

	// A sequence written with rotation-key version 1 keeps the four floats.
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	const CQuatfp32 q = TurnX(0.25f);
	spSeq->AddFrame(MakeFrame(0.0f, {q}, {CVec3Dfp32(1, 2, 3)}));
	CBytes Expected = CImage()
						  .U32(0x103).U16(0).U16(0).Str("").Str("").U32(1)
						  .U32(0x00010104)
						  .U32(0x101).F32(0.0f).Str("").U16(0).U16(0).U16(0).U16(0).U16(0)
						  .U32(1).F32(q.x).F32(q.y).F32(q.z).F32(q.w)
						  .U32(1).F32(1).F32(2).F32(3)
						  .m_Bytes;
	EXPECT_EQ(BytesOf([&](CCFile* _pFile) { spSeq->Write(_pFile, 1); }), Expected);
	// Versions 2 and 3 are both written as version 4.
	EXPECT_EQ(BytesOf([&](CCFile* _pFile) { spSeq->Write(_pFile, 2); }),
		BytesOf([&](CCFile* _pFile) { spSeq->Write(_pFile, 3); }));
}

TEST(AnimStore, KeyFramesWithoutKeysFillTheFileExactly)
{
	// Two key frames of the smallest size end the file; a count of three is refused.
	auto Seq = [](uint32 _nFrames) {
		CImage I;
		I.U32(0x103).U16(1).U16(0).Str("").Str("").U32(_nFrames);
		for (int i = 0; i < 2; i++)
			I.U32(0x104).U32(0x101).F32(fp32(i)).Str("").U16(0).U16(0).U16(0).U16(0).U16(0).U32(0).U32(0);
		return I.m_Bytes;
	};
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	const CBytes Two = Seq(2);
	spCCFile spFile = ReadFileOf(Two);
	spSeq->Read(spFile, 0);
	EXPECT_EQ(spFile->Pos(), int(Two.size()));
	EXPECT_EQ(spSeq->GetNumFrames(), 2);
	// A sequence without key frames reads as well.
	TPtr<CXR_Anim_Sequence> spNone = new CXR_Anim_Sequence;
	spNone->Read(ReadFileOf(Seq(0)), 0);
	EXPECT_EQ(spNone->GetNumFrames(), 0);
	TPtr<CXR_Anim_Sequence> spThree = new CXR_Anim_Sequence;
	EXPECT_NE(MessageOf([&] { spThree->Read(ReadFileOf(Seq(3)), 0); }).find("Stored count"), std::string::npos);
}
