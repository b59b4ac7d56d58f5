// Compressed animation sets: quantisation and the quaternion hash, pooling, Compress
// and its log, the stored entries, reading back, evaluation and damaged files.
#include "AnimTestSupport.h"
#include "LogCapture.h"
#include "XRAnimCompressed.h"

#include "MDataFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace NAnimTest;
using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

namespace
{
CXR_Anim_Quatint16 Q16(int16 _x, int16 _y, int16 _z, int16 _w)
{
	CXR_Anim_Quatint16 q;
	q.k[0] = _x;
	q.k[1] = _y;
	q.k[2] = _z;
	q.k[3] = _w;
	return q;
}

// A keyframe sequence of three frames 0.1 s apart: rotation track 0 turns, track 1
// stays, movement track 0 moves; frame 1 carries an event.
TPtr<CXR_Anim_Sequence> MakeWalk(const char* _pName)
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_Name = _pName;
	spSeq->m_Comment = "c";
	spSeq->m_Flags = 0x200;
	for (int i = 0; i < 3; i++)
	{
		fp32 a = 0.2f * fp32(i);
		TPtr<CXR_Anim_Keyframe> spFrame = MakeFrame(0.1f * fp32(i), {Quat(a, 0, 0, 1), Quat(0, 0.5f, 0, 1)},
			{CVec3Dfp32(fp32(i), 0, 0)});
		spSeq->AddFrame(spFrame);
	}
	spSeq->GetFrame(1)->m_DataKey.m_Params[0] = 7;
	spSeq->m_TimeFormat = 1;
	spSeq->Initialize();
	return spSeq;
}

// Two equal keyframe sequences and one of a kind the compressor does not know.
TPtr<CXR_Anim_Base> MakeFixedSet()
{
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	spSet->m_ContainerName = "Fixed";
	spSet->AddSequence(MakeWalk("Walk").Get());
	spSet->AddSequence(MakeWalk("Walk2").Get());
	spSet->AddSequence(new CXR_Anim_SequenceCompressed(nullptr, 0));
	return spSet;
}

// A track sequence: two key times, rotation track 0 with two keys, movement track 0
// with one key.
TPtr<CXR_Anim_SequenceTracks> MakeSmallTracks()
{
	TPtr<CXR_Anim_SequenceTracks> spSeq = new CXR_Anim_SequenceTracks;
	spSeq->m_Name = "S";
	spSeq->m_TimeFormat = 1;
	spSeq->m_lKeyTimes.Add(0.0f);
	spSeq->m_lKeyTimes.Add(0.5f);
	spSeq->m_lRotTracks.SetLen(1);
	CXR_Anim_RotTrack& Rot = spSeq->m_lRotTracks[0];
	CXR_Anim_RotKey Key;
	Key.m_Rot = CQuatfp32(0, 0, 0, 1);
	Rot.m_lKeys.Add(Key);
	Key.m_Rot = CQuatfp32(0.6f, 0, 0, 0.8f);
	Rot.m_lKeys.Add(Key);
	for (uint16 i = 0; i < 2; i++)
	{
		Rot.m_liKeyTimes.Add(i);
		Rot.m_liFrameKeys.Add(i);
	}
	spSeq->m_lMoveTracks.SetLen(1);
	CXR_Anim_MoveTrack& Move = spSeq->m_lMoveTracks[0];
	CXR_Anim_MoveKey MKey;
	MKey.m_Move = CVec3Dfp32(1, 2, 3);
	Move.m_lKeys.Add(MKey);
	Move.m_liKeyTimes.Add(0);
	Move.m_liFrameKeys.Add(0);
	Move.m_liFrameKeys.Add(0);
	return spSeq;
}

TPtr<CXR_Anim_Compressed> CompressOf(TPtr<CXR_Anim_Base> _spSet)
{
	TPtr<CXR_Anim_Compressed> spComp = new CXR_Anim_Compressed;
	spComp->Compress(*_spSet);
	return spComp;
}

CXR_Anim_SequenceCompressed* SeqOf(CXR_Anim_Compressed* _pSet, int _i)
{
	return static_cast<CXR_Anim_SequenceCompressed*>(_pSet->GetSequence(_i).Get());
}

// The entries of the compressed set's sub-directory: names, user words and bytes.
struct CEntry
{
	std::string m_Name;
	int32 m_User1, m_User2;
	CBytes m_Bytes;
};

std::vector<CEntry> EntriesOf(const std::string& _Path, int32& _nSeq)
{
	std::vector<CEntry> l;
	CDataFile DF;
	DF.Open(_Path.c_str());
	EXPECT_TRUE(DF.GetNext("COMPRESSEDANIMATIONSET2"));
	_nSeq = DF.GetUserData();
	EXPECT_EQ(DF.GetUserData2(), 0);
	EXPECT_EQ(DF.GetEntrySize(), 0);
	EXPECT_TRUE(DF.GetSubDir());
	for (;;)
	{
		std::string Name = DF.GetNext();
		if (Name.empty())
			break;
		TList_Vector<uint8> lData = DF.ReadEntry();
		CBytes Bytes(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len());
		l.push_back({Name, DF.GetUserData(), DF.GetUserData2(), Bytes});
	}
	DF.Close();
	return l;
}

// The eight entries of a compressed set with the given sequence records, the other
// tables holding what the small set holds.
void WriteSmallEntries(CDataFile& _DF, const std::vector<std::string>& _lOrder, const CBytes& _Sequences)
{
	_DF.BeginEntry("COMPRESSEDANIMATIONSET2");
	_DF.EndEntry(1, 0);
	_DF.BeginSubDir();
	for (const std::string& Name : _lOrder)
	{
		_DF.BeginEntry(Name.c_str());
		CImage Data;
		int n = 0;
		if (Name == "QUATERNIONS")
			Data.U16(0).U16(0).U16(0).U16(32767), n = 1;
		else if (Name == "MOVES")
			Data.F32(1).F32(2).F32(3), n = 1;
		else if (Name == "TRACKINDICES")
			Data.U16(0).U16(0), n = 2;
		else if (Name == "QUATERNIONINDICES")
			Data.U16(0), n = 1;
		else if (Name == "KEYFRAMETIMES")
			Data.F32(0).F32(0.5f), n = 2;
		else if (Name == "TRACKS")
			Data.U32(0x80000000), n = 1;
		else if (Name == "SEQUENCES")
			Data.Bytes(_Sequences), n = 1;
		_DF.GetFile()->Write(Data.m_Bytes.data(), mint(Data.m_Bytes.size()));
		_DF.EndEntry(n, 256);
	}
	_DF.EndSubDir();
}

// A sequence record: the 0x103 header (name "S", no comment) and the fields.
CBytes SeqRecord(uint16 _Version, uint16 _iRot, uint16 _iMove, uint8 _nRot, uint8 _nMove, uint16 _iTimes,
	uint16 _nFrames, uint16 _iData, uint16 _nData)
{
	CImage r;
	r.U32(0x103).U16(1).U16(0).Str("S").Str("");
	r.U16(_Version).U16(_iRot).U16(_iMove).U8(_nRot).U8(_nMove).U16(_iTimes).U16(_nFrames).U16(_iData).U16(_nData);
	return r.m_Bytes;
}

const std::vector<std::string> g_lEntryOrder = {"QUATERNIONS", "MOVES", "TRACKINDICES", "QUATERNIONINDICES",
	"KEYFRAMETIMES", "TRACKS", "DATAKEYS", "SEQUENCES"};
} // namespace

TEST(AnimCompressed, QuantisationAndTheHashBuckets)
{
	// c x 32767 rounded half to even; restored x 3.0518509e-05.
	struct
	{
		fp32 m_c;
		int16 m_q;
	} lQuant[] = {{0.0f, 0}, {1.0f, 32767}, {-1.0f, -32767}, {0.5f, 16384}, {-0.5f, -16384}, {0.25f, 8192},
		{0.75f, 24575}, {0.6f, 19660}, {0.8f, 26214}, {std::nanf(""), 0}};
	for (const auto& c : lQuant)
	{
		CXR_Anim_Quatint16 q;
		Anim_QuantizeQuat(CQuatfp32(c.m_c, 0, 0, 0), q);
		EXPECT_EQ(q.k[0], c.m_q) << c.m_c;
	}
	CQuatfp32 r;
	Anim_RestoreQuat(Q16(16384, -32767, 0, 1), r);
	EXPECT_EQ(r.k[0], 16384.0f * 3.0518509e-05f);
	EXPECT_EQ(r.k[1], -32767.0f * 3.0518509e-05f);
	EXPECT_EQ(r.k[3], 3.0518509e-05f);

	// mask & (((y >>> 13) & 0x7FFFF) x 8 + ((z >>> 13) & 0x7FFFF) x 64 + ((w >>> 13) &
	// 0x7FFFF) x 512 + (x >>> 13)), worked out by hand.
	struct
	{
		CXR_Anim_Quatint16 m_q;
		int m_Bucket;
	} lHash[] = {
		{Q16(0, 0, 0, 0), 0},
		{Q16(0, 0, 0, 32767), 1536},        // w >>> 13 = 3
		{Q16(8192, 0, 0, 0), 1},            // x >>> 13 = 1
		{Q16(0, 8192, 0, 0), 8},            // y: 1 x 8
		{Q16(0, 0, 16384, 0), 128},         // z: 2 x 64
		{Q16(8192, 8192, 8192, 8192), 585}, // 1 + 8 + 64 + 512
		{Q16(-1, 0, 0, 0), 4095},           // 0xFFFFFFFF >>> 13 = 0x7FFFF
		{Q16(0, -1, 0, 0), 4088},           // 0x7FFFF x 8 = 0x3FFFF8
		{Q16(0, 0, 0, -32768), 2048},       // 0xFFFF8000 >>> 13 = 0x7FFFC, x 512 = 0xFFFF800
		{Q16(8191, 0, 0, 0), 0},
	};
	for (const auto& h : lHash)
		EXPECT_EQ(CXR_Anim_QuatHash::GetBucket(h.m_q), h.m_Bucket) << h.m_q.k[0] << " " << h.m_q.k[3];
}

TEST(AnimCompressed, Pooling)
{
	CXR_Anim_Compressed Set;
	EXPECT_EQ(MessageOf([&] { Set.Compress_AddQuat(Q16(1, 2, 3, 4)); }), "Hash not initialized.");
	Set.m_spQuatHash = new CXR_Anim_QuatHash;
	Set.m_spQuatHash->Create();
	// One apart in every component: the same entry; two apart in one: a new one.
	EXPECT_EQ(Set.Compress_AddQuat(Q16(100, 200, 300, 400)), 0);
	EXPECT_EQ(Set.Compress_AddQuat(Q16(101, 199, 301, 399)), 0);
	EXPECT_EQ(Set.Compress_AddQuat(Q16(102, 200, 300, 400)), 1);
	EXPECT_EQ(Set.Compress_AddQuat(Q16(101, 200, 300, 400)), 1); // the newest in the chain first
	EXPECT_EQ(Set.m_lQuats.Len(), 2);

	EXPECT_EQ(Set.Compress_AddMove(CVec3Dfp32(1, 2, 3)), 0);
	EXPECT_EQ(Set.Compress_AddMove(CVec3Dfp32(1.0009f, 2, 3)), 0);
	EXPECT_EQ(Set.Compress_AddMove(CVec3Dfp32(1.002f, 2, 3)), 1);

	EXPECT_EQ(Set.Compress_AddTrack(5), 0);
	EXPECT_EQ(Set.Compress_AddTrack(0x40000000), 1);
	EXPECT_EQ(Set.Compress_AddTrack(5), 0);

	const uint16 lRun[] = {1, 2, 3, 4};
	EXPECT_EQ(Set.Compress_AddIndexRun(lRun, 3), 0);
	EXPECT_EQ(Set.Compress_AddIndexRun(lRun + 1, 2), 1); // inside the first run
	EXPECT_EQ(Set.Compress_AddIndexRun(lRun + 2, 2), 3); // {3, 4}: appended
	EXPECT_EQ(Set.m_liQuats.Len(), 5);

	// The table limits, with the grown tables full of entries unlike the ones asked for.
	const int nQuats = Set.m_lQuats.Len(), nMoves = Set.m_lMoves.Len(), nTracks = Set.m_lTracks.Len();
	Set.m_lQuats.SetLen(65535);
	for (int i = nQuats; i < 65535; i++)
		Set.m_lQuats[i] = Q16(0, 0, 0, 0);
	EXPECT_EQ(MessageOf([&] { Set.Compress_AddQuat(Q16(-5000, 7, 7, 7)); }), "Too many quaternions.");
	EXPECT_EQ(Set.Compress_AddQuat(Q16(100, 200, 300, 400)), 0); // found ones still are
	Set.m_lMoves.SetLen(65535);
	for (int i = nMoves; i < 65535; i++)
		Set.m_lMoves[i] = CVec3Dfp32(0, 0, 0);
	EXPECT_EQ(MessageOf([&] { Set.Compress_AddMove(CVec3Dfp32(9, 9, 9)); }), "Too many moves.");
	Set.m_lTracks.SetLen(16383);
	for (int i = nTracks; i < 16383; i++)
		Set.m_lTracks[i] = CXR_Anim_CompressedTrack(0);
	EXPECT_EQ(MessageOf([&] { Set.Compress_AddTrack(0x12345); }), "Too many tracks.");
}

TEST(AnimCompressed, CompressLogsAndSharesTracks)
{
	CLogCapture Log;
	TPtr<CXR_Anim_Compressed> spComp = CompressOf(MakeFixedSet());
	const std::vector<std::string> lOptimizer = {
		"CAnimationOptimizer::Setup was called on a track with less than 7 keys",
		"CAnimationOptimizer::Optimize was called on a track with less than 7 keys",
		"CAnimationOptimizer::Cull was called with no keys to remove",
	};
	std::vector<std::string> lExpected = {"Optimizing animation container Fixed..."};
	lExpected.insert(lExpected.end(), lOptimizer.begin(), lOptimizer.end());
	lExpected.push_back("  Walk:  Culled 0  Remaining 3");
	lExpected.insert(lExpected.end(), lOptimizer.begin(), lOptimizer.end());
	lExpected.push_back("  Walk2:  Culled 0  Remaining 3");
	for (const char* p : {"Done", "Animation set contained one or more unknown sequence types.",
			 "Sequences 3, Keyframes 6, CulledKeys 0", "       4/12 Quats, 32 bytes", "       3 Moves, 36 bytes",
			 "       6 iTracks, 12 bytes", "       4/14 iQuats, 8 bytes", "       6 KeyTimes, 24 bytes",
			 "       2 Tracks, 8 bytes (6 org, 0 unit, 2 const)", "       3 Sequences, 48 bytes",
			 "       2 Data keys, 44 bytes"})
		lExpected.push_back(p);
	EXPECT_EQ(Log.m_spLog->m_lLines, lExpected);

	// Rotation track 0 and the movement track have the same run {0, 1, 2}: one word.
	ASSERT_EQ(spComp->m_lTracks.Len(), 2);
	EXPECT_EQ(spComp->m_lTracks[0], 0u);
	EXPECT_EQ(spComp->m_lTracks[1], 0x80000003u);
	std::vector<uint16> liTracks(spComp->m_liTracks.GetBasePtr(), spComp->m_liTracks.GetBasePtr() + spComp->m_liTracks.Len());
	EXPECT_EQ(liTracks, (std::vector<uint16>{0, 1, 0, 0, 1, 0}));
	std::vector<uint16> liQuats(spComp->m_liQuats.GetBasePtr(), spComp->m_liQuats.GetBasePtr() + spComp->m_liQuats.Len());
	EXPECT_EQ(liQuats, (std::vector<uint16>{0, 1, 2, 3}));
	CXR_Anim_SequenceCompressed* p1 = SeqOf(spComp, 1);
	EXPECT_EQ(p1->m_iiRotTracks, 3);
	EXPECT_EQ(p1->m_iiMoveTracks, 5);
	EXPECT_EQ(p1->m_nRotTracks, 2);
	EXPECT_EQ(p1->m_nMoveTracks, 1);
	EXPECT_EQ(p1->m_iKeyTimes, 3);
	EXPECT_EQ(p1->m_nKeyFrames, 3);
	EXPECT_EQ(p1->m_iDataKeys, 1);
	EXPECT_EQ(p1->m_nDataKeys, 1);
	EXPECT_STREQ(p1->m_Name.Str(), "Walk2");
	EXPECT_EQ(p1->m_Flags, 0x201); // loop type 1 sets the looping bit
	// The unknown kind: an empty sequence at its position.
	CXR_Anim_SequenceCompressed* p2 = SeqOf(spComp, 2);
	EXPECT_EQ(p2->m_nKeyFrames + p2->m_nRotTracks + p2->m_nMoveTracks + p2->m_iKeyTimes + p2->m_nDataKeys, 0);
	EXPECT_EQ(p2->m_iSequence, 2);
}

TEST(AnimCompressed, UnitAndConstantTracksEvaluateToTheirValues)
{
	TPtr<CXR_Anim_SequenceTracks> spSeq = MakeSmallTracks();
	// Rotation track 1 without keys, track 2 with one key per frame but all equal;
	// movement track 1 without keys.
	spSeq->m_lRotTracks.SetLen(3);
	spSeq->m_lMoveTracks.SetLen(2);
	CXR_Anim_RotKey Key;
	Key.m_Rot = Quat(0, 0.5f, 0, 1);
	for (uint16 i = 0; i < 2; i++)
	{
		spSeq->m_lRotTracks[2].m_lKeys.Add(Key);
		spSeq->m_lRotTracks[2].m_liKeyTimes.Add(i);
		spSeq->m_lRotTracks[2].m_liFrameKeys.Add(i);
	}
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	spSet->AddSequence(spSeq.Get());
	TPtr<CXR_Anim_Compressed> spComp = CompressOf(spSet);
	CXR_Anim_SequenceCompressed* pSeq = SeqOf(spComp, 0);
	ASSERT_EQ(pSeq->m_nRotTracks, 3);
	EXPECT_EQ(spComp->m_lTracks[spComp->m_liTracks[1]], 0x40000000u);
	EXPECT_EQ(spComp->m_lTracks[spComp->m_liTracks[2]] & 0x80000000u, 0x80000000u);
	EXPECT_EQ(spComp->m_lTracks[spComp->m_liTracks[3]] & 0x80000000u, 0x80000000u); // the movement
	EXPECT_EQ(spComp->m_lTracks[spComp->m_liTracks[4]], 0x40000000u);
	EXPECT_FLOAT_EQ(pSeq->GetDuration(), 0.5f);

	for (fp32 t : {0.0f, 0.2f, 0.5f, 3.0f})
	{
		CQuatfp32 lRot[5];
		CVec3Dfp32 lMove[3];
		for (auto& m : lMove)
			m = CVec3Dfp32(9, 9, 9);
		pSeq->Eval(t, lRot, 5, lMove, 3);
		CQuatfp32 q2;
		CXR_Anim_Quatint16 k;
		Anim_QuantizeQuat(Key.m_Rot, k);
		Anim_RestoreQuat(k, q2);
		EXPECT_EQ(lRot[1].w, 1.0f);
		EXPECT_EQ(lRot[2].y, q2.y);
		EXPECT_EQ(lRot[2].w, q2.w);
		for (int j = 3; j < 5; j++)
			EXPECT_EQ(lRot[j].w, 1.0f) << j;
		EXPECT_EQ(lMove[0].k[2], 3.0f);
		EXPECT_EQ(lMove[1].k[0], 0.0f);
		EXPECT_EQ(lMove[2].k[1], 0.0f);
	}
	// Rotation track 0 runs from the identity to (0.6, 0, 0, 0.8).
	CQuatfp32 Rot;
	CVec3Dfp32 Move;
	pSeq->EvalTrack0(0.0f, Move, Rot);
	EXPECT_NEAR(Rot.w, 1.0f, 1e-4f);
	pSeq->EvalTrack0(0.5f, Move, Rot);
	EXPECT_NEAR(Rot.x, 0.6f, 1e-3f);
	pSeq->GetTotalDelta(Move, Rot);
	EXPECT_NEAR(Rot.x, 0.6f, 1e-3f);
	EXPECT_EQ(Move.k[0], 0.0f); // a constant movement track has no delta

	// Asked for fewer tracks, only those are written.
	CQuatfp32 One[2] = {CQuatfp32(5, 5, 5, 5), CQuatfp32(5, 5, 5, 5)};
	pSeq->Eval(0.25f, One, 1, nullptr, 0);
	EXPECT_EQ(One[1].x, 5.0f);
	// An invalid time leaves the outputs alone.
	pSeq->Eval(std::nanf(""), One, 2, nullptr, 0);
	EXPECT_EQ(One[1].x, 5.0f);
	// The frame accessors of a sequence without frames.
	EXPECT_EQ(MessageOf([&] { pSeq->GetFrame(0); }), "Illegal call.");
	EXPECT_EQ(MessageOf([&] { pSeq->GetFrameData(0); }), "Illegal call.");
	EXPECT_EQ(MessageOf([&] { pSeq->EvalRot(0.0f, One, 1); }), "WTF is this used for?");
	EXPECT_EQ(MessageOf([&] { CVec3Dfp32 m; pSeq->EvalMove(0.0f, &m, 1); }), "WTF is this used for?");
	EXPECT_EQ(pSeq->GetFrameTime(1), 0.0f);
	EXPECT_EQ(pSeq->GetDataKeyTime(1), 0.5f);
	EXPECT_EQ(pSeq->GetRotKeys(0), nullptr);
}

TEST(AnimCompressed, GoldenEntriesOfASmallSet)
{
	CTempFolder Dir;
	std::string Path = Dir.m_Path + "/small.xsa";
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	spSet->AddSequence(MakeSmallTracks().Get());
	CompressOf(spSet)->WriteFile(Path.c_str(), 3);

	int32 nSeq = 0;
	std::vector<CEntry> lEntries = EntriesOf(Path, nSeq);
	EXPECT_EQ(nSeq, 1);
	ASSERT_EQ(lEntries.size(), 8u);
	// 0.6 x 32767 = 19660.2 -> 19660 (0x4CCC); 0.8 x 32767 = 26213.6 -> 26214 (0x6666).
	const CBytes lGolden[8] = {
		{0, 0, 0, 0, 0, 0, 0xFF, 0x7F, 0xCC, 0x4C, 0, 0, 0, 0, 0x66, 0x66},
		{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40},
		{0, 0, 1, 0},
		{0, 0, 1, 0},
		{0, 0, 0, 0, 0, 0, 0, 0x3F},
		{0, 0, 0, 0, 0, 0, 0, 0x80},
		{},
		CImage()
			.U32(0x103).U16(1).U16(0).Str("S").Str("")
			.U16(0x0100).U16(0).U16(1).U8(1).U8(1).U16(0).U16(2).U16(0).U16(0)
			.m_Bytes,
	};
	const int32 lCounts[8] = {2, 1, 2, 2, 2, 2, 0, 1};
	for (int i = 0; i < 8; i++)
	{
		EXPECT_EQ(lEntries[i].m_Name, g_lEntryOrder[i]);
		EXPECT_EQ(lEntries[i].m_User1, lCounts[i]) << g_lEntryOrder[i];
		EXPECT_EQ(lEntries[i].m_User2, 256) << g_lEntryOrder[i];
		EXPECT_EQ(lEntries[i].m_Bytes, lGolden[i]) << g_lEntryOrder[i];
	}
}

TEST(AnimCompressed, WriteThenReadGivesTheSameTables)
{
	CTempFolder Dir;
	std::string Path = Dir.m_Path + "/set.xsa";
	TPtr<CXR_Anim_Compressed> spComp = CompressOf(MakeFixedSet());
	spComp->WriteFile(Path.c_str(), 3);
	EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));

	// The plain set's probe hands the file to the compressed set by class name.
	TPtr<CXR_Anim_Base> spProbe = new CXR_Anim_Base;
	TPtr<CXR_Anim_Base> spAny = spProbe->ReadAnyFile(Path.c_str(), 0);
	CXR_Anim_Compressed* pRead = dynamic_cast<CXR_Anim_Compressed*>(spAny.Get());
	ASSERT_NE(pRead, nullptr);
	// The set made for the file carries the name it was loaded from.
	EXPECT_STREQ(pRead->m_ContainerName.Str(), Path.c_str());
	auto Same = [](const auto& _a, const auto& _b) {
		return _a.Len() == _b.Len() &&
			   (_a.Len() == 0 || !memcmp(_a.GetBasePtr(), _b.GetBasePtr(), size_t(_a.ListSize())));
	};
	EXPECT_TRUE(Same(pRead->m_lQuats, spComp->m_lQuats));
	EXPECT_TRUE(Same(pRead->m_lMoves, spComp->m_lMoves));
	EXPECT_TRUE(Same(pRead->m_liTracks, spComp->m_liTracks));
	EXPECT_TRUE(Same(pRead->m_liQuats, spComp->m_liQuats));
	EXPECT_TRUE(Same(pRead->m_lKeyTimes, spComp->m_lKeyTimes));
	EXPECT_TRUE(Same(pRead->m_lTracks, spComp->m_lTracks));
	ASSERT_EQ(pRead->m_lDataKeys.Len(), 2);
	EXPECT_EQ(pRead->m_lDataKeys[1].m_Params[0], 7);
	EXPECT_FLOAT_EQ(pRead->m_lDataKeys[1].m_Time, 0.1f);
	ASSERT_EQ(pRead->m_lspSequences.Len(), 3);
	for (int i = 0; i < 3; i++)
	{
		CXR_Anim_SequenceCompressed* a = SeqOf(spComp, i);
		CXR_Anim_SequenceCompressed* b = SeqOf(pRead, i);
		EXPECT_EQ(b->m_iSequence, i);
		EXPECT_EQ(b->m_pContainer, pRead);
		EXPECT_EQ(std::make_tuple(a->m_iiRotTracks, a->m_iiMoveTracks, a->m_nRotTracks, a->m_nMoveTracks, a->m_iKeyTimes,
					  a->m_nKeyFrames, a->m_iDataKeys, a->m_nDataKeys, a->m_Flags),
			std::make_tuple(b->m_iiRotTracks, b->m_iiMoveTracks, b->m_nRotTracks, b->m_nMoveTracks, b->m_iKeyTimes,
				b->m_nKeyFrames, b->m_iDataKeys, b->m_nDataKeys, b->m_Flags));
		EXPECT_STREQ(a->m_Name.Str(), b->m_Name.Str());
	}
	EXPECT_FLOAT_EQ(SeqOf(pRead, 1)->GetDuration(), 0.2f);
	// The empty sequence has fewer than two key frames: 0.05, and a zero delta.
	EXPECT_FLOAT_EQ(SeqOf(pRead, 2)->GetDuration(), 0.05f);
	CVec3Dfp32 Move(1, 1, 1);
	CQuatfp32 Rot(1, 1, 1, 1);
	SeqOf(pRead, 2)->GetTotalDelta(Move, Rot);
	EXPECT_EQ(Move.k[0], 0.0f);
	EXPECT_EQ(Rot.w, 1.0f);
	EXPECT_EQ(Rot.x, 0.0f);

	// Events: the key of frame 1 (0.1 s); time moves to the next key or one second on.
	fp32 t = 0.0f;
	const CXR_Anim_DataKey* pKey = SeqOf(pRead, 1)->GetEvents(t, -1.0f, 2);
	ASSERT_NE(pKey, nullptr);
	EXPECT_EQ(pKey->m_Params[0], 7);
	EXPECT_FLOAT_EQ(t, 1.1f);
	t = 0.15f;
	EXPECT_EQ(SeqOf(pRead, 1)->GetEvents(t, -1.0f, 2), nullptr);
	t = 0.0f;
	EXPECT_EQ(SeqOf(pRead, 1)->GetEvents(t, -1.0f, 1), nullptr); // no text
	t = 0.0f;
	EXPECT_EQ(SeqOf(pRead, 1)->GetEvents(t, 0.3f, 2), nullptr);  // past the duration
}

TEST(AnimCompressed, OnePoseEvaluatesToItsKeysAtAnyTime)
{
	TPtr<CXR_Anim_SequenceTracks> spSeq = MakeSmallTracks();
	spSeq->m_lKeyTimes.SetLen(1);
	spSeq->m_lRotTracks[0].m_lKeys.SetLen(1);
	spSeq->m_lRotTracks[0].m_liKeyTimes.SetLen(1);
	spSeq->m_lRotTracks[0].m_liFrameKeys.SetLen(1);
	spSeq->m_lRotTracks[0].m_lKeys[0].m_Rot = CQuatfp32(0.6f, 0, 0, 0.8f);
	spSeq->m_lMoveTracks[0].m_liFrameKeys.SetLen(1);
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	// A longer sequence after it, so a read past the pose's key times would find some.
	spSet->AddSequence(spSeq.Get());
	spSet->AddSequence(MakeWalk("Walk").Get());
	TPtr<CXR_Anim_Compressed> spComp = CompressOf(spSet);
	CXR_Anim_SequenceCompressed* pPose = SeqOf(spComp, 0);
	EXPECT_FLOAT_EQ(pPose->GetDuration(), 0.05f);
	for (fp32 t : {0.0f, 0.01f, 0.05f, 1.0f})
	{
		CQuatfp32 Rot;
		CVec3Dfp32 Move;
		pPose->EvalTrack0(t, Move, Rot);
		EXPECT_NEAR(Rot.x, 0.6f, 1e-4f) << t;
		EXPECT_EQ(Move.k[1], 2.0f) << t;
	}
}

TEST(AnimCompressed, ReadingFailures)
{
	CTempFolder Dir;
	std::string Path = Dir.m_Path + "/bad.xsa";
	const CBytes Good = SeqRecord(0x0100, 0, 1, 1, 1, 0, 2, 0, 0);
	auto ReadOf = [&](const std::function<void(CDataFile&)>& _Build) {
		WriteDataFile(Path, _Build);
		TPtr<CXR_Anim_Compressed> spSet = new CXR_Anim_Compressed;
		return MessageOf([&] { spSet->Read(Path.c_str(), 0); });
	};
	auto Starts = [](const std::string& _Message, const std::string& _Prefix) {
		return _Message.compare(0, _Prefix.size(), _Prefix) == 0;
	};
	// A set built by hand reads.
	EXPECT_EQ(ReadOf([&](CDataFile& _DF) { WriteSmallEntries(_DF, g_lEntryOrder, Good); }), "");

	EXPECT_TRUE(Starts(ReadOf([](CDataFile& _DF) {
		_DF.BeginEntry("ANIMATIONSET");
		_DF.EndEntry(0, 0);
	}), "No COMPRESSEDANIMATIONSET2 entry."));
	EXPECT_TRUE(Starts(ReadOf([](CDataFile& _DF) {
		_DF.BeginEntry("COMPRESSEDANIMATIONSET2");
		_DF.EndEntry(0, 0);
	}), "Invalid COMPRESSEDANIMATIONSET2 entry."));
	// Each table missing in turn.
	for (size_t i = 0; i < g_lEntryOrder.size(); i++)
	{
		std::vector<std::string> lOrder = g_lEntryOrder;
		lOrder.erase(lOrder.begin() + long(i));
		std::string Message = ReadOf([&](CDataFile& _DF) { WriteSmallEntries(_DF, lOrder, Good); });
		EXPECT_TRUE(Starts(Message, "No " + g_lEntryOrder[i] + " entry.")) << Message;
		EXPECT_NE(Message.find("bad.xsa"), std::string::npos) << Message;
	}
	// Entries are found forward: "SEQUENCES" before "TRACKS" fails.
	const std::vector<std::string> lSwapped = {"QUATERNIONS", "MOVES", "TRACKINDICES", "QUATERNIONINDICES",
		"KEYFRAMETIMES", "SEQUENCES", "TRACKS", "DATAKEYS"};
	EXPECT_TRUE(Starts(ReadOf([&](CDataFile& _DF) { WriteSmallEntries(_DF, lSwapped, Good); }), "No SEQUENCES entry."));
	EXPECT_TRUE(Starts(ReadOf([&](CDataFile& _DF) {
		WriteSmallEntries(_DF, g_lEntryOrder, SeqRecord(0x0101, 0, 1, 1, 1, 0, 2, 0, 0));
	}), "Unsupported sequence version 0101"));

	// Positions outside their tables are refused when the set is read.
	struct
	{
		CBytes m_Record;
		const char* m_pWhat;
	} lBad[] = {
		{SeqRecord(0x0100, 0, 1, 1, 1, 1, 2, 0, 0), "key times"},
		{SeqRecord(0x0100, 0, 1, 3, 1, 0, 2, 0, 0), "tracks lie outside"},
		{SeqRecord(0x0100, 0, 2, 1, 1, 0, 2, 0, 0), "tracks lie outside"},
		{SeqRecord(0x0100, 0, 1, 1, 1, 0, 2, 0, 1), "data keys"},
	};
	for (const auto& b : lBad)
	{
		std::string Message = ReadOf([&](CDataFile& _DF) { WriteSmallEntries(_DF, g_lEntryOrder, b.m_Record); });
		EXPECT_NE(Message.find(b.m_pWhat), std::string::npos) << Message;
	}
	// An animated track word whose run passes the index table.
	std::string Message = ReadOf([&](CDataFile& _DF) {
		_DF.BeginEntry("COMPRESSEDANIMATIONSET2");
		_DF.EndEntry(1, 0);
		_DF.BeginSubDir();
		for (const std::string& Name : g_lEntryOrder)
		{
			_DF.BeginEntry(Name.c_str());
			CImage Data;
			int n = 1;
			if (Name == "QUATERNIONS")
				Data.U16(0).U16(0).U16(0).U16(32767);
			else if (Name == "MOVES")
				Data.F32(1).F32(2).F32(3);
			else if (Name == "TRACKINDICES")
				Data.U16(0), n = 1;
			else if (Name == "QUATERNIONINDICES")
				Data.U16(0);
			else if (Name == "KEYFRAMETIMES")
				Data.F32(0).F32(0.5f), n = 2;
			else if (Name == "TRACKS")
				Data.U32(0);
			else if (Name == "DATAKEYS")
				n = 0;
			else
				Data.Bytes(SeqRecord(0x0100, 0, 0, 1, 0, 0, 2, 0, 0));
			_DF.GetFile()->Write(Data.m_Bytes.data(), mint(Data.m_Bytes.size()));
			_DF.EndEntry(n, 256);
		}
		_DF.EndSubDir();
	});
	EXPECT_NE(Message.find("run lies outside"), std::string::npos) << Message;
	// A count larger than its entry.
	Message = ReadOf([&](CDataFile& _DF) {
		_DF.BeginEntry("COMPRESSEDANIMATIONSET2");
		_DF.EndEntry(1, 0);
		_DF.BeginSubDir();
		_DF.BeginEntry("QUATERNIONS");
		_DF.EndEntry(1000, 256);
		_DF.EndSubDir();
	});
	EXPECT_NE(Message.find("more than the entry holds"), std::string::npos) << Message;
}

TEST(AnimCompressed, EveryTruncationFailsNamingTheFile)
{
	CTempFolder Dir;
	std::string Path = Dir.m_Path + "/whole.xsa";
	CompressOf(MakeFixedSet())->WriteFile(Path.c_str(), 3);
	std::vector<uint8> lWhole = NTestSupport::ReadBytes(Path);
	ASSERT_FALSE(lWhole.empty());
	std::string Cut = Dir.m_Path + "/cut.xsa";
	for (size_t n = 0; n < lWhole.size(); n++)
	{
		NTestSupport::WriteBytes(Cut, std::vector<uint8>(lWhole.begin(), lWhole.begin() + long(n)));
		TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
		std::string Message = MessageOf([&] { spSet->ReadAnyFile(Cut.c_str(), 0); });
		EXPECT_NE(Message.find("cut.xsa"), std::string::npos) << n << ": " << Message;
	}
	EXPECT_EQ(NTestSupport::ReadBytes(Path), lWhole);
}

TEST(AnimCompressed, CompressRefusesPositionsThatWouldWrap)
{
	// 65536 key times already pooled: the next sequence's start would not fit 16 bits.
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	for (int i = 0; i < 3; i++)
	{
		TPtr<CXR_Anim_SequenceTracks> spSeq = new CXR_Anim_SequenceTracks;
		spSeq->m_lKeyTimes.SetLen(i < 2 ? 40000 : 2);
		spSet->AddSequence(spSeq.Get());
	}
	CLogCapture Log;
	TPtr<CXR_Anim_Compressed> spComp = new CXR_Anim_Compressed;
	EXPECT_EQ(MessageOf([&] { spComp->Compress(*spSet); }), "Too many key times.");

	// Data keys: 65535 per sequence fit; a second sequence's start would not.
	spSet = new CXR_Anim_Base;
	for (int i = 0; i < 2; i++)
	{
		TPtr<CXR_Anim_SequenceTracks> spSeq = new CXR_Anim_SequenceTracks;
		spSeq->m_lKeyTimes.SetLen(1);
		spSeq->m_lDataKeys.SetLen(i == 0 ? 65535 : 1);
		spSet->AddSequence(spSeq.Get());
	}
	// 65535 keys then one more: the second starts at 65535, which fits.
	spComp = new CXR_Anim_Compressed;
	EXPECT_EQ(MessageOf([&] { spComp->Compress(*spSet); }), "");
	TPtr<CXR_Anim_SequenceTracks> spThird = new CXR_Anim_SequenceTracks;
	spThird->m_lKeyTimes.SetLen(1);
	spThird->m_lDataKeys.SetLen(1);
	spSet->AddSequence(spThird.Get());
	spComp = new CXR_Anim_Compressed;
	EXPECT_EQ(MessageOf([&] { spComp->Compress(*spSet); }), "Too many data keys.");

	// More rotation tracks than the 8-bit count holds.
	spSet = new CXR_Anim_Base;
	TPtr<CXR_Anim_SequenceTracks> spWide = new CXR_Anim_SequenceTracks;
	spWide->m_lKeyTimes.SetLen(1);
	spWide->m_lRotTracks.SetLen(256);
	spSet->AddSequence(spWide.Get());
	spComp = new CXR_Anim_Compressed;
	EXPECT_EQ(MessageOf([&] { spComp->Compress(*spSet); }), "Too many tracks.");
}

TEST(AnimCompressed, OutputsWithoutAFrameWindowAreIdentityAndZero)
{
	TPtr<CXR_Anim_Compressed> spComp = CompressOf(MakeFixedSet());
	spComp->InitSequenceDurations();
	auto Garbage = [](CQuatfp32* _pRot, CVec3Dfp32* _pMove) {
		for (int j = 0; j < 2; j++)
		{
			_pRot[j] = CQuatfp32(5, 5, 5, 5);
			_pMove[j] = CVec3Dfp32(9, 9, 9);
		}
	};
	// A sequence without tracks: every output asked for is the identity or zero.
	CQuatfp32 lRot[2];
	CVec3Dfp32 lMove[2];
	Garbage(lRot, lMove);
	SeqOf(spComp, 2)->Eval(0.0f, lRot, 2, lMove, 2);
	for (int j = 0; j < 2; j++)
	{
		EXPECT_EQ(lRot[j].x + lRot[j].y + lRot[j].z, 0.0f) << j;
		EXPECT_EQ(lRot[j].w, 1.0f) << j;
		EXPECT_EQ(lMove[j].k[0] + lMove[j].k[1] + lMove[j].k[2], 0.0f) << j;
	}
	// Key times the frame search cannot place 0.15 s in: the animated rotation and
	// movement tracks give the identity and zero.
	CXR_Anim_SequenceCompressed* pWalk = SeqOf(spComp, 0);
	ASSERT_EQ(pWalk->m_nKeyFrames, 3);
	// The whole walk, its first pooled movement moved to (0.5, 1, 0), goes from there
	// to (2, 0, 0) and turns to its last key.
	spComp->m_lMoves[0] = CVec3Dfp32(0.5f, 1.0f, 0.0f);
	CVec3Dfp32 Delta;
	CQuatfp32 Turn;
	pWalk->GetTotalDelta(Delta, Turn);
	EXPECT_EQ(Delta.k[0], 1.5f);
	EXPECT_EQ(Delta.k[1], -1.0f);
	const CQuatfp32 Last = Quat(0.4f, 0, 0, 1);
	for (int c = 0; c < 4; c++)
		EXPECT_NEAR(Turn.k[c], Last.k[c], 1e-4f) << c;
	spComp->m_lKeyTimes[pWalk->m_iKeyTimes + 1] = std::nanf("");
	Garbage(lRot, lMove);
	pWalk->Eval(0.15f, lRot, 1, lMove, 1);
	EXPECT_EQ(lRot[0].x + lRot[0].y + lRot[0].z, 0.0f);
	EXPECT_EQ(lRot[0].w, 1.0f);
	EXPECT_EQ(lMove[0].k[0], 0.0f);
	EXPECT_EQ(lMove[0].k[1], 0.0f);
	EXPECT_EQ(lMove[0].k[2], 0.0f);
}

TEST(AnimCompressed, AnEventMovesTheTimeHalfWayToTheNextDataKey)
{
	// Data keys at 0.1 s (first parameter) and 0.2 s (second parameter), the duration.
	TPtr<CXR_Anim_Sequence> spWalk = MakeWalk("E");
	spWalk->GetFrame(2)->m_DataKey.m_Params[1] = 3;
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	spSet->AddSequence(spWalk.Get());
	TPtr<CXR_Anim_Compressed> spComp = CompressOf(spSet);
	spComp->InitSequenceDurations();
	CXR_Anim_SequenceCompressed* pSeq = SeqOf(spComp, 0);
	ASSERT_EQ(pSeq->m_nDataKeys, 2);
	fp32 t = 0.0f;
	const CXR_Anim_DataKey* pKey = pSeq->GetEvents(t, -1.0f, 2);
	ASSERT_NE(pKey, nullptr);
	EXPECT_EQ(pKey->m_Params[0], 7);
	EXPECT_FLOAT_EQ(t, 0.15f);
	// The key at the end time is not reached, and one behind the start is skipped.
	t = 0.0f;
	EXPECT_EQ(pSeq->GetEvents(t, -1.0f, 4), nullptr);
	t = 0.15f;
	EXPECT_EQ(pSeq->GetEvents(t, -1.0f, 2), nullptr);
}
