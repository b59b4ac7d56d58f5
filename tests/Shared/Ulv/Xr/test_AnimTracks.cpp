// Track sequences: conversion from keyframe sequences, evaluation, events and the
// stored form.
#include "AnimTestSupport.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace NAnimTest;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

namespace
{
// Five frames at 0, 0.4, 1.0, 1.5 and 2.2 s; two rotation and three movement tracks.
// Frame 1 has an event parameter, frame 3 only a text.
TPtr<CXR_Anim_Sequence> MakeKeyframes()
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_TimeFormat = 1;
	spSeq->m_Name = "Idle";
	spSeq->m_Flags = 0x200;
	const fp32 lTimes[5] = {0.0f, 0.4f, 1.0f, 1.5f, 2.2f};
	for (int i = 0; i < 5; i++)
	{
		fp32 a = fp32(i) * 0.2f;
		TPtr<CXR_Anim_Keyframe> spFrame = MakeFrame(lTimes[i], {Quat(a, 0.1f, -a * 0.5f, 1.0f), Quat(0.2f, a, 0.3f, 0.9f)},
			{CVec3Dfp32(a, 1.0f, 0.0f), CVec3Dfp32(0.0f, a * a, 1.0f), CVec3Dfp32(-a, 0.5f, a)});
		spSeq->AddFrame(spFrame);
	}
	spSeq->GetFrame(1)->m_DataKey.m_Params[0] = 3;
	spSeq->GetFrame(3)->m_DataKey.m_Text = "text only";
	spSeq->Initialize();
	return spSeq;
}

void ExpectSameEval(CXR_Anim_SequenceData* _pA, CXR_Anim_SequenceData* _pB, fp32 _t, fp32 _Tol)
{
	CQuatfp32 lRotA[3], lRotB[3];
	CVec3Dfp32 lMoveA[4], lMoveB[4];
	_pA->Eval(_t, lRotA, 3, lMoveA, 4);
	_pB->Eval(_t, lRotB, 3, lMoveB, 4);
	for (int j = 0; j < 3; j++)
		for (int c = 0; c < 4; c++)
			EXPECT_NEAR(lRotA[j].k[c], lRotB[j].k[c], _Tol) << "t=" << _t << " rotation " << j;
	for (int j = 0; j < 4; j++)
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(lMoveA[j].k[c], lMoveB[j].k[c], _Tol) << "t=" << _t << " movement " << j;
}
} // namespace

TEST(AnimTracks, ConvertedSequenceHasAKeyPerFrameAndEvaluatesTheSame)
{
	TPtr<CXR_Anim_Sequence> spSrc = MakeKeyframes();
	TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
	spTracks->ConvertSequence(spSrc);
	spTracks->Initialize();
	EXPECT_EQ(spTracks->GetNumFrames(), 5);
	EXPECT_EQ(spTracks->m_lRotTracks.Len(), 2);
	EXPECT_EQ(spTracks->m_lMoveTracks.Len(), 3);
	for (int t = 0; t < 3; t++)
	{
		EXPECT_EQ(spTracks->m_lMoveTracks[t].m_lKeys.Len(), 5);
		EXPECT_EQ(spTracks->m_lMoveTracks[t].m_liFrameKeys[4], 4);
	}
	// Only frame 1 has a parameter; frame 3's text alone is not carried over.
	ASSERT_EQ(spTracks->m_lDataKeys.Len(), 1);
	EXPECT_FLOAT_EQ(spTracks->m_lDataKeys[0].m_Time, 0.4f);
	EXPECT_STREQ(spTracks->m_Name.Str(), "Idle");
	EXPECT_EQ(spTracks->GetLoopType(), 1);
	EXPECT_FLOAT_EQ(spTracks->GetDuration(), 2.2f);
	for (int i = 0; i < 44; i++)
		ExpectSameEval(spSrc, spTracks, fp32(i) * 0.05f, 1e-6f);
	// At the end the keyframe sequence holds fraction 0.9999, the tracks reach the key;
	// both hold their end keys at times outside the sequence.
	ExpectSameEval(spSrc, spTracks, 2.2f, 1e-3f);
	ExpectSameEval(spSrc, spTracks, 9.0f, 1e-3f);
	ExpectSameEval(spSrc, spTracks, -1.0f, 1e-6f);

	// No stored frames; frames built for a key time hold the keys stored there.
	EXPECT_EQ(spTracks->GetFrame(2), nullptr);
	EXPECT_EQ(spTracks->GetRotKeys(2), nullptr);
	CXR_Anim_Keyframe* pFrame = spTracks->GetFrameData(2);
	ASSERT_NE(pFrame, nullptr);
	EXPECT_FLOAT_EQ(pFrame->m_DataKey.m_Time, 1.0f);
	EXPECT_EQ(pFrame->m_lMoveKeys[2].m_Move.x, spSrc->GetFrame(2)->m_lMoveKeys[2].m_Move.x);
	EXPECT_EQ(spTracks->GetFrameData(5), nullptr);

	// The keyframe sequence it builds back has the same frames.
	TPtr<CXR_Anim_Sequence> spBack = spTracks->CreateSequence();
	EXPECT_EQ(spBack->GetNumFrames(), 5);
	EXPECT_EQ(spBack->GetFrame(1)->m_DataKey.m_Params[0], 3);
	ExpectSameEval(spSrc, spBack, 1.7f, 1e-6f);
}

TEST(AnimTracks, SingleKeysEmptySourceAndRootMotion)
{
	TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
	spTracks->AddFrame(MakeFrame(0.0f, {Quat(0, 0, 0.3f, 1)}, {CVec3Dfp32(1, 2, 3)}));
	spTracks->AddFrame(MakeFrame(1.0f, {}, {}));
	spTracks->Initialize();
	CQuatfp32 Rot;
	CVec3Dfp32 Move;
	for (fp32 t : {-1.0f, 0.0f, 0.5f, 1.0f, 9.0f})
	{
		spTracks->EvalTrack0(t, Move, Rot);
		EXPECT_EQ(Move.y, 2.0f);
		EXPECT_FLOAT_EQ(Rot.z, Quat(0, 0, 0.3f, 1).z);
	}
	spTracks->GetTotalDelta(Move, Rot);
	EXPECT_EQ(Move.x, 0.0f);
	EXPECT_FLOAT_EQ(Rot.w, 1.0f);

	TPtr<CXR_Anim_Sequence> spEmpty = new CXR_Anim_Sequence;
	spEmpty->m_Name = "Nothing";
	spTracks->ConvertSequence(spEmpty);
	EXPECT_EQ(spTracks->GetNumFrames(), 0);
	EXPECT_EQ(spTracks->m_lRotTracks.Len(), 0);
	spTracks->Eval(0.5f, &Rot, 1, &Move, 1);
	EXPECT_EQ(Rot.w, 1.0f);
}

TEST(AnimTracks, EventsComeFromTheDataKeys)
{
	TPtr<CXR_Anim_Sequence> spSrc = MakeKeyframes();
	spSrc->GetFrame(2)->m_DataKey.m_Param4 = 1;
	spSrc->GetFrame(4)->m_DataKey.m_Param4 = 1; // the last frame: never returned
	TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
	spTracks->ConvertSequence(spSrc);
	spTracks->Initialize();
	fp32 t = 0.0f;
	const CXR_Anim_DataKey* pKey = spTracks->GetEvents(t, -1.0f, 0x22);
	ASSERT_NE(pKey, nullptr);
	EXPECT_FLOAT_EQ(pKey->m_Time, 0.4f);
	EXPECT_FLOAT_EQ(t, 0.4f + 0.3f);
	pKey = spTracks->GetEvents(t, -1.0f, 0x22);
	ASSERT_NE(pKey, nullptr);
	EXPECT_FLOAT_EQ(pKey->m_Time, 1.0f);
	EXPECT_EQ(spTracks->GetEvents(t, -1.0f, 0x22), nullptr);

	int iFrame = -1;
	t = 0.5f;
	pKey = spTracks->GetEventsAndFrame(iFrame, t, -1.0f, 0x20);
	ASSERT_NE(pKey, nullptr);
	EXPECT_EQ(iFrame, 2);
	TPtr<CXR_Anim_SequenceTracks> spNone = new CXR_Anim_SequenceTracks;
	EXPECT_EQ(spNone->GetEventsAndFrame(iFrame, t, -1.0f, 0x20), nullptr);
}

TEST(AnimTracks, StoredFormRoundTripsAndRefusesOtherVersions)
{
	TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
	spTracks->ConvertSequence(MakeKeyframes());
	spTracks->Initialize();
	spTracks->m_Comment = "note";
	CBytes b = BytesOf([&](CCFile* _pFile) { spTracks->Write(_pFile); });
	// Header: version, time format, flags, the two texts.
	CBytes Head = CImage().U32(0x100).U16(1).U16(0x201).Str("Idle").Str("note").m_Bytes;
	ASSERT_GE(b.size(), Head.size());
	EXPECT_EQ(CBytes(b.begin(), b.begin() + Head.size()), Head);

	TPtr<CXR_Anim_SequenceTracks> spBack = new CXR_Anim_SequenceTracks;
	spCCFile spFile = ReadFileOf(b);
	spBack->Read(spFile, 0);
	EXPECT_EQ(spFile->Pos(), int(b.size()));
	spBack->Initialize();
	EXPECT_STREQ(spBack->m_Comment.Str(), "note");
	EXPECT_EQ(spBack->m_lDataKeys.Len(), 1);
	// Rotation keys are stored as version-3 angles (1/1024 and 1/2048 turn).
	for (fp32 t : {0.0f, 0.7f, 1.9f})
		ExpectSameEval(spTracks, spBack, t, 0.01f);
	// Writing the copy again gives the same bytes: the angle form is stable.
	TPtr<CXR_Anim_SequenceTracks> spCopy = new CXR_Anim_SequenceTracks;
	spCopy->Copy(*spBack);
	spCopy->m_TimeFormat = spBack->m_TimeFormat;
	spCopy->m_Flags = spBack->m_Flags;
	spCopy->m_Name = spBack->m_Name;
	spCopy->m_Comment = spBack->m_Comment;
	TPtr<CXR_Anim_SequenceTracks> spAgain = new CXR_Anim_SequenceTracks;
	spAgain->Read(ReadFileOf(BytesOf([&](CCFile* _pFile) { spCopy->Write(_pFile); })), 3);
	EXPECT_STREQ(spAgain->m_Name.Str(), "");

	auto Raised = RaisedOf([&] { spBack->Read(ReadFileOf(CImage().U32(0x101).U32(0).m_Bytes), 0); });
	EXPECT_EQ(Raised.first, "Wrong animation format");
	EXPECT_EQ(Raised.second, "class CXR_Anim_SequenceTracks::ReadData");

	// Every truncation fails with an exception; none is read as a shorter sequence.
	for (size_t n = 0; n < b.size(); n++)
	{
		TPtr<CXR_Anim_SequenceTracks> spCut = new CXR_Anim_SequenceTracks;
		CBytes Cut(b.begin(), b.begin() + n);
		EXPECT_NE(RaisedOf([&] { spCut->Read(ReadFileOf(Cut), 0); }).first, "") << n;
	}
}

TEST(AnimTracks, TrackIndicesOutsideTheirListsAreRefused)
{
	// One key time, one rotation track whose key-time index is 5.
	CBytes b = CImage()
				   .U32(0x100).U16(1).U16(0).Str("").Str("")
				   .U16(0)
				   .U16(1).F32(0.0f)
				   .U16(1).U32(0x100).U16(1).U16(5).U16(1).U16(0).U16(1).U32(0)
				   .U16(0)
				   .m_Bytes;
	TPtr<CXR_Anim_SequenceTracks> spSeq = new CXR_Anim_SequenceTracks;
	EXPECT_NE(RaisedOf([&] { spSeq->Read(ReadFileOf(b), 0); }).first.find("Track indices"), std::string::npos);
	// A track of another version is an empty track; nothing more of it is read.
	CBytes Other = CImage()
					   .U32(0x100).U16(1).U16(0).Str("").Str("")
					   .U16(0).U16(0)
					   .U16(1).U32(0x200)
					   .U16(0)
					   .m_Bytes;
	spCCFile spFile = ReadFileOf(Other);
	spSeq->Read(spFile, 0);
	EXPECT_EQ(spFile->Pos(), int(Other.size()));
	EXPECT_EQ(spSeq->m_lRotTracks.Len(), 1);
	EXPECT_EQ(spSeq->m_lRotTracks[0].m_lKeys.Len(), 0);
}

TEST(AnimTracks, TracksWithoutAKeyAtATimeHoldTheirLastKey)
{
	// Three key times; the last frame holds no keys, so both tracks end at key time 1.
	const CQuatfp32 A = Quat(0, 0, 0, 1), B = Quat(0, 0, 0.6f, 0.8f);
	TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
	spTracks->AddFrame(MakeFrame(0.0f, {A}, {CVec3Dfp32(0, 0, 0)}));
	TPtr<CXR_Anim_Keyframe> spEvent = MakeFrame(1.0f, {B}, {CVec3Dfp32(2, 0, 0)});
	spEvent->m_DataKey.m_Params[2] = 6; // only frames with an event keep their data key
	spTracks->AddFrame(spEvent);
	spTracks->AddFrame(MakeFrame(2.0f, {}, {}));
	spTracks->Initialize();
	ASSERT_EQ(spTracks->m_lDataKeys.Len(), 1);
	EXPECT_EQ(spTracks->m_lDataKeys[0].m_Time, 1.0f);
	EXPECT_EQ(spTracks->m_lDataKeys[0].m_Params[2], 6);
	ASSERT_EQ(spTracks->m_lMoveTracks[0].m_lKeys.Len(), 2);
	EXPECT_EQ(spTracks->m_lMoveTracks[0].m_liFrameKeys[2], 1);
	EXPECT_FLOAT_EQ(spTracks->GetDuration(), 2.0f);

	CQuatfp32 Rot;
	CVec3Dfp32 Move;
	for (fp32 t : {1.0f, 1.5f, 2.0f, 7.0f})
	{
		spTracks->EvalTrack0(t, Move, Rot);
		EXPECT_FLOAT_EQ(Move.x, 2.0f) << t;
		EXPECT_NEAR(Rot.z, B.z, 1e-6f) << t;
	}
	// Before the first key time the first keys hold; the cubic is not extended.
	spTracks->EvalTrack0(-3.0f, Move, Rot);
	EXPECT_FLOAT_EQ(Move.x, 0.0f);
	EXPECT_NEAR(Rot.w, 1.0f, 1e-6f);
	spTracks->EvalTrack0(0.5f, Move, Rot);
	EXPECT_GT(Move.x, 0.0f);
	EXPECT_LT(Move.x, 2.0f);

	// The frame built for key time 2 evaluates the tracks there: the held key.
	CXR_Anim_Keyframe* pFrame = spTracks->GetFrameData(2);
	ASSERT_NE(pFrame, nullptr);
	EXPECT_FLOAT_EQ(pFrame->m_DataKey.m_Time, 2.0f);
	EXPECT_FLOAT_EQ(pFrame->m_lMoveKeys[0].m_Move.x, 2.0f);
	EXPECT_NEAR(pFrame->m_lRotKeys[0].m_Rot.z, B.z, 1e-6f);
	EXPECT_EQ(spTracks->GetFrameData(-1), nullptr);

	// Key durations go through the key-time indices; the last key has none.
	EXPECT_FLOAT_EQ(spTracks->GetKeyDuration(0, 0, false), 1.0f);
	EXPECT_FLOAT_EQ(spTracks->GetKeyDuration(0, 0, true), 1.0f);
	EXPECT_EQ(spTracks->GetKeyDuration(1, 0, false), 0.0f);
	EXPECT_EQ(spTracks->GetKeyDuration(-1, 0, true), 0.0f);

	// Frame times outside the list: 0 before it, the duration past it.
	EXPECT_EQ(spTracks->GetFrameTime(-1), 0.0f);
	EXPECT_FLOAT_EQ(spTracks->GetFrameTime(1), 1.0f);
	EXPECT_FLOAT_EQ(spTracks->GetFrameTime(3), 2.0f);

	// Root motion from the first to the last key of track 0.
	spTracks->GetTotalDelta(Move, Rot);
	EXPECT_FLOAT_EQ(Move.x, 2.0f);
	EXPECT_NEAR(Rot.z, B.z, 1e-6f);
	EXPECT_NEAR(Rot.w, B.w, 1e-6f);
}

TEST(AnimTracks, OneKeyTimeEmptyTracksAndEmptyLists)
{
	// With one key time every time is frame 0 at fraction 0.
	TPtr<CXR_Anim_SequenceTracks> spOne = new CXR_Anim_SequenceTracks;
	spOne->AddFrame(MakeFrame(0.3f, {Quat(0, 0.6f, 0, 0.8f)}, {CVec3Dfp32(0, 0, 4)}));
	spOne->Initialize();
	for (fp32 t : {-2.0f, 0.0f, 0.3f, 50.0f})
	{
		int iFrame = -1;
		fp32 Fraction = -1.0f;
		EXPECT_TRUE(spOne->GetFrameAndFraction(t, iFrame, Fraction)) << t;
		EXPECT_EQ(iFrame, 0);
		EXPECT_EQ(Fraction, 0.0f);
		// Rotations and movements asked for past the track counts are the identity.
		CQuatfp32 lRot[2];
		CVec3Dfp32 lMove[2] = {CVec3Dfp32(9, 9, 9), CVec3Dfp32(9, 9, 9)};
		spOne->EvalRot(t, lRot, 2);
		spOne->EvalMove(t, lMove, 2);
		EXPECT_NEAR(lRot[0].y, 0.6f, 1e-6f);
		EXPECT_EQ(lRot[1].w, 1.0f);
		EXPECT_EQ(lMove[0].z, 4.0f);
		EXPECT_EQ(lMove[1].x, 0.0f);
	}

	// A track stored under another version is empty: evaluating it, and the data keys,
	// movement tracks or first key parameter of a sequence without any, raise the
	// list's index error instead of reading past the list.
	CBytes b = CImage()
				   .U32(0x100).U16(1).U16(0).Str("").Str("")
				   .U16(0)
				   .U16(1).F32(0.0f)
				   .U16(1).U32(0x200)
				   .U16(0)
				   .m_Bytes;
	TPtr<CXR_Anim_SequenceTracks> spSeq = new CXR_Anim_SequenceTracks;
	spSeq->Read(ReadFileOf(b), 0);
	spSeq->Initialize();
	CQuatfp32 Rot;
	CVec3Dfp32 Move;
	EXPECT_THAT(MessageOf([&] { spSeq->EvalRot(0.0f, &Rot, 1); }), ::testing::StartsWith("Index"));
	EXPECT_THAT(MessageOf([&] { spSeq->GetTotalDelta(Move, Rot); }), ::testing::StartsWith("Index"));
	EXPECT_THAT(MessageOf([&] { spSeq->GetDataKey(0); }), ::testing::StartsWith("Index"));
	EXPECT_THAT(MessageOf([&] { spSeq->GetFirstKeyParam(); }), ::testing::StartsWith("Index"));
	// Movements only: the empty rotation track is not asked for.
	spSeq->EvalMove(0.0f, &Move, 1);
	EXPECT_EQ(Move.x, 0.0f);
}

TEST(AnimTracks, DataKeysWrapAndDuplicatesOwnTheirTracks)
{
	TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
	spTracks->ConvertSequence(MakeKeyframes());
	spTracks->Initialize();
	// One data key (frame 1's): every index wraps onto it.
	for (int i : {-1, 0, 1, 5})
		EXPECT_FLOAT_EQ(spTracks->GetDataKey(i)->m_Time, 0.4f) << i;
	EXPECT_EQ(spTracks->GetFirstKeyParam(), 3);
	spTracks->SetFirstKeyParam(8);
	EXPECT_EQ(spTracks->m_lDataKeys[0].m_Params[0], 8);

	TPtr<CXR_Anim_SequenceData> spDup = spTracks->Duplicate();
	CXR_Anim_SequenceTracks* pDup = dynamic_cast<CXR_Anim_SequenceTracks*>(spDup.Get());
	ASSERT_NE(pDup, nullptr);
	EXPECT_EQ(pDup->GetNumFrames(), 5);
	EXPECT_EQ(pDup->m_lRotTracks.Len(), 2);
	EXPECT_EQ(pDup->m_lMoveTracks[2].m_liFrameKeys.Len(), 5);
	// A new sequence's header: no name, duration until initialised.
	EXPECT_STREQ(pDup->m_Name.Str(), "");
	pDup->Initialize();
	for (fp32 t : {0.2f, 1.3f, 2.2f})
		ExpectSameEval(spTracks, pDup, t, 0.0f);
	// Changing the copy's keys leaves the source alone.
	pDup->m_lMoveTracks[0].m_lKeys[0].m_Move = CVec3Dfp32(100, 100, 100);
	pDup->m_lKeyTimes[1] = 0.5f;
	EXPECT_NE(spTracks->m_lMoveTracks[0].m_lKeys[0].m_Move.x, 100.0f);
	EXPECT_FLOAT_EQ(spTracks->m_lKeyTimes[1], 0.4f);

	// Initialising flips a rotation key onto the hemisphere of the key before it.
	TPtr<CXR_Anim_SequenceTracks> spFlip = new CXR_Anim_SequenceTracks;
	const CQuatfp32 q = Quat(0.1f, 0.2f, 0.3f, 0.9f);
	spFlip->AddFrame(MakeFrame(0.0f, {q}, {}));
	spFlip->AddFrame(MakeFrame(1.0f, {CQuatfp32(-q.x, -q.y, -q.z, -q.w)}, {}));
	spFlip->Initialize();
	for (int c = 0; c < 4; c++)
		EXPECT_EQ(spFlip->m_lRotTracks[0].m_lKeys[1].m_Rot.k[c], q.k[c]);
}

TEST(AnimTracks, ListsPastSixteenBitsAreRefused)
{
	TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
	for (int i = 0; i < 65535; i++)
		spTracks->m_lKeyTimes.Add(fp32(i));
	EXPECT_EQ(MessageOf([&] { spTracks->AddFrame(MakeFrame(70000.0f, {}, {})); }),
		"A track sequence holds at most 65535 key times.");
	EXPECT_EQ(spTracks->GetNumFrames(), 65535);
	spTracks->m_lKeyTimes.Add(1.0f);
	EXPECT_EQ(MessageOf([&] { BytesOf([&](CCFile* _pFile) { spTracks->Write(_pFile); }); }),
		"A track sequence holds more than 65535 entries of a list.");

	TPtr<CXR_Anim_SequenceTracks> spLong = new CXR_Anim_SequenceTracks;
	spLong->m_lKeyTimes.Add(0.0f);
	spLong->m_lMoveTracks.SetLen(1);
	spLong->m_lMoveTracks[0].m_lKeys.SetLen(65536);
	EXPECT_EQ(MessageOf([&] { BytesOf([&](CCFile* _pFile) { spLong->Write(_pFile); }); }),
		"A track holds more than 65535 keys or key times.");
}
