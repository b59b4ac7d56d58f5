// Key reduction: which frames are candidates, the order of removal, the limits of
// Cull and what it answers.
#include "AnimTestSupport.h"
#include "LogCapture.h"
#include "XRAnimCompressed.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NAnimTest;
using NTestSupport::CLogCapture;

namespace
{
// A sequence of _n frames 0.125 s apart (exact in binary) with one rotation and one movement track; the
// movement of frame i is _fMove(i), the rotation the identity.
template <class F>
TPtr<CXR_Anim_Sequence> MakeSeq(int _n, F _fMove)
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	for (int i = 0; i < _n; i++)
		spSeq->AddFrame(MakeFrame(0.125f * fp32(i), {Quat(0, 0, 0, 1)}, {_fMove(i)}));
	spSeq->m_TimeFormat = 1;
	spSeq->Initialize();
	return spSeq;
}

// A movement that no cubic reproduces well: a zigzag of growing size.
CVec3Dfp32 Zigzag(int _i)
{
	return CVec3Dfp32((_i & 1) ? fp32(_i) : -fp32(_i), 0.0f, 0.0f);
}

TList_Vector<fp32> Levels()
{
	TList_Vector<fp32> l;
	l.Add(3.0f);
	l.Add(2.0f);
	l.Add(1.0f);
	return l;
}
} // namespace

TEST(AnimOptimizer, SixFramesStayAndEachStepLogs)
{
	CLogCapture Log;
	TPtr<CXR_Anim_Sequence> spSeq = MakeSeq(6, Zigzag);
	CAnimationOptimizer Opt;
	Opt.Setup(spSeq);
	EXPECT_EQ(Opt.Optimize(Levels()), -1);
	EXPECT_EQ(Opt.Cull(0.2f, 1.0f), 0.0f);
	EXPECT_EQ(spSeq->GetNumFrames(), 6);
	EXPECT_EQ(Log.m_spLog->m_lLines, (std::vector<std::string>{
										 "CAnimationOptimizer::Setup was called on a track with less than 7 keys",
										 "CAnimationOptimizer::Optimize was called on a track with less than 7 keys",
										 "CAnimationOptimizer::Cull was called with no keys to remove",
									 }));
}

TEST(AnimOptimizer, SevenFramesHaveFrameThreeAsTheOnlyCandidate)
{
	// Frame 3 moved off the straight line by a distance: removed only within 0.2.
	struct
	{
		fp32 m_Offset;
		bool m_bRemoved;
	} lCases[] = {{0.0f, true}, {0.15f, true}, {0.25f, false}, {3.0f, false}};
	for (const auto& Case : lCases)
	{
		TPtr<CXR_Anim_Sequence> spSeq = MakeSeq(7, [&](int i) {
			return CVec3Dfp32(fp32(i), (i == 3) ? Case.m_Offset : 0.0f, 0.0f);
		});
		CXR_Anim_Keyframe* pFrame3 = spSeq->GetFrame(3);
		CAnimationOptimizer Opt;
		Opt.Setup(spSeq);
		ASSERT_EQ(Opt.Optimize(Levels()), 1) << Case.m_Offset;
		ASSERT_EQ(Opt.m_liRemoveOrder.Len(), 1);
		EXPECT_EQ(Opt.m_liRemoveOrder[0], 3);
		EXPECT_NEAR(Opt.m_lRemoveError[3], Case.m_Offset, 1e-4f);
		fp32 Error = Opt.Cull(0.2f, 1.0f);
		EXPECT_EQ(spSeq->GetNumFrames(), Case.m_bRemoved ? 6 : 7) << Case.m_Offset;
		bool bFound = false;
		for (int i = 0; i < spSeq->GetNumFrames(); i++)
			bFound |= spSeq->GetFrame(i) == pFrame3;
		EXPECT_EQ(bFound, !Case.m_bRemoved);
		EXPECT_NEAR(Error, Case.m_bRemoved ? Case.m_Offset : 0.0f, 1e-4f);
	}
}

TEST(AnimOptimizer, EventFramesStayAndTooFewFreeFramesRemoveNothing)
{
	TPtr<CXR_Anim_Sequence> spSeq = MakeSeq(12, [](int i) { return CVec3Dfp32(fp32(i), 0, 0); });
	spSeq->GetFrame(5)->m_DataKey.m_Param4 = 1;
	spSeq->GetFrame(7)->m_DataKey.m_Params[2] = -3;
	// Text alone is no event data.
	spSeq->GetFrame(6)->m_DataKey.m_Text = "step";
	CAnimationOptimizer Opt;
	Opt.Setup(spSeq);
	EXPECT_EQ(Opt.Optimize(Levels()), 4);
	for (int i = 0; i < Opt.m_liRemoveOrder.Len(); i++)
	{
		EXPECT_NE(Opt.m_liRemoveOrder[i], 5);
		EXPECT_NE(Opt.m_liRemoveOrder[i], 7);
		EXPECT_GE(Opt.m_liRemoveOrder[i], 3);
		EXPECT_LE(Opt.m_liRemoveOrder[i], 8);
	}
	Opt.Cull(0.0f, 1.0f);
	ASSERT_EQ(spSeq->GetNumFrames(), 8);
	EXPECT_EQ(spSeq->GetFrame(3)->m_DataKey.m_Param4, 1);
	EXPECT_EQ(spSeq->GetFrame(4)->m_DataKey.m_Params[2], -3);

	// 8 frames, 2 with events: 6 free frames are too few.
	TPtr<CXR_Anim_Sequence> spFew = MakeSeq(8, [](int i) { return CVec3Dfp32(fp32(i), 0, 0); });
	spFew->GetFrame(0)->m_DataKey.m_Params[0] = 1;
	spFew->GetFrame(7)->m_DataKey.m_Params[0] = 1;
	Opt.Setup(spFew);
	EXPECT_EQ(Opt.Optimize(Levels()), 0);
	EXPECT_EQ(Opt.Cull(0.0f, 1.0f), 0.0f);
	EXPECT_EQ(spFew->GetNumFrames(), 8);
}

TEST(AnimOptimizer, TheOrderOfRemoval)
{
	// Equal errors: the lowest index first.
	TPtr<CXR_Anim_Sequence> spFlat = MakeSeq(10, [](int) { return CVec3Dfp32(1, 2, 3); });
	CAnimationOptimizer Opt;
	Opt.Setup(spFlat);
	ASSERT_EQ(Opt.Optimize(Levels()), 4);
	EXPECT_EQ(Opt.m_liRemoveOrder[0], 3);
	EXPECT_EQ(Opt.m_liRemoveOrder[1], 4);

	// A zigzag where frame 5 lies on the curve of frames 3, 4, 6 and 7: error 0, first.
	TPtr<CXR_Anim_Sequence> spZig = MakeSeq(12, Zigzag);
	CVec3Dfp32 OnCurve = CAnimationOptimizer::SplineMove(Zigzag(3), Zigzag(4), Zigzag(6), Zigzag(7), 0.5f, 0.125f,
		0.25f, 0.125f);
	spZig->GetFrame(5)->m_lMoveKeys[0].m_Move = OnCurve;
	Opt.Setup(spZig);
	EXPECT_EQ(Opt.GetRemovalError(5), 0.0f);
	EXPECT_GT(Opt.GetRemovalError(4), 1.0f);
	ASSERT_EQ(Opt.Optimize(Levels()), 6);
	EXPECT_EQ(Opt.m_liRemoveOrder[0], 5);
	EXPECT_EQ(Opt.m_lRemoveError[5], 0.0f);
	// Without limits every ordered frame goes; the answer is the last one's error.
	fp32 Error = Opt.Cull(0.0f, 1.0f);
	EXPECT_EQ(spZig->GetNumFrames(), 6);
	EXPECT_EQ(Error, Opt.m_lRemoveError[Opt.m_liRemoveOrder[5]]);
	EXPECT_GT(Error, 0.0f);

	// A rotation error weighs (1 - cos) x level x pi; the neighbours' curve is the
	// identity, so frame 3 of a 7-frame sequence turned about x gives that.
	TPtr<CXR_Anim_Sequence> spRot = MakeSeq(7, [](int) { return CVec3Dfp32(0, 0, 0); });
	CQuatfp32 Turned = Quat(0.1f, 0, 0, 1);
	spRot->GetFrame(3)->m_lRotKeys[0].m_Rot = Turned;
	Opt.Setup(spRot);
	Opt.Optimize(Levels());
	EXPECT_NEAR(Opt.GetRemovalError(3), (1.0f - Turned.w) * 3.0f * 3.14159265f, 1e-5f);
}

TEST(AnimOptimizer, CullStopsAtTheFractionLimit)
{
	TPtr<CXR_Anim_Sequence> spSeq = MakeSeq(20, [](int) { return CVec3Dfp32(0, 0, 0); });
	CAnimationOptimizer Opt;
	Opt.Setup(spSeq);
	EXPECT_EQ(Opt.Optimize(Levels()), 14);
	Opt.Cull(0.0f, 0.5f);
	EXPECT_EQ(spSeq->GetNumFrames(), 10);
	// The first and last three frames are still there, and times are unchanged.
	EXPECT_EQ(spSeq->GetFrame(0)->m_DataKey.m_Time, 0.0f);
	EXPECT_EQ(spSeq->GetFrame(9)->m_DataKey.m_Time, 0.125f * 19.0f);
	EXPECT_EQ(spSeq->m_Duration, 0.125f * 19.0f);
	// Culling again starts from the captured frames.
	Opt.Cull(0.0f, 1.0f);
	EXPECT_EQ(spSeq->GetNumFrames(), 6);
}

TEST(AnimOptimizer, TheSplinesFollowTheCubicHermiteSegment)
{
	// Movement along x: keys 0, 1, 3, 11 at intervals 1, 2, 4, so the tangent factors
	// are 1 and 0.25 and the tangents at keys 1 and 3 are 2 and 3; y stays 5.
	struct
	{
		fp32 m_s, m_x;
	} lMoves[] = {{0.0f, 1.0f}, {0.25f, 1.453125f}, {0.5f, 1.875f}, {1.0f, 3.0f}};
	for (const auto& c : lMoves)
	{
		CVec3Dfp32 p = CAnimationOptimizer::SplineMove(CVec3Dfp32(0, 5, 0), CVec3Dfp32(1, 5, 0), CVec3Dfp32(3, 5, 0),
			CVec3Dfp32(11, 5, 0), c.m_s, 1.0f, 2.0f, 4.0f);
		EXPECT_NEAR(p.k[0], c.m_x, 1e-6f) << c.m_s;
		EXPECT_NEAR(p.k[1], 5.0f, 1e-6f) << c.m_s;
	}
	// Rotations: all in one hemisphere; neighbours and the end key in the other; a
	// segment between perpendicular keys; a first neighbour perpendicular to its key.
	auto Neg = [](const CQuatfp32& _q) { return CQuatfp32(-_q.x, -_q.y, -_q.z, -_q.w); };
	struct
	{
		CQuatfp32 m_q0, m_q1, m_q2, m_q3;
		fp32 m_s, m_d0, m_d1, m_d2;
		CQuatfp32 m_Result;
	} lRots[] = {
		{CQuatfp32(0, 0, 0, 1), Quat(0.2f, 0, 0.1f, 1), Quat(0.4f, 0.1f, 0.2f, 1), Quat(0.5f, 0.3f, 0.2f, 0.9f), 0.25f, 1, 2, 4,
			CQuatfp32(0.255274f, 0.016279f, 0.128173f, 0.958197f)},
		{Neg(Quat(0.1f, 0.2f, 0.3f, 1)), Quat(0.2f, 0.1f, 0.3f, 1), Neg(Quat(0.3f, 0.2f, 0.1f, 1)), Quat(0.4f, 0.1f, 0.2f, 1), 0.5f,
			2, 1, 1, CQuatfp32(0.239200f, 0.162123f, 0.159351f, 0.943984f)},
		{CQuatfp32(0, 0, 0, 1), CQuatfp32(0, 0, 0, 1), CQuatfp32(1, 0, 0, 0), CQuatfp32(1, 0, 0, 0), 0.5f, 1, 1, 1,
			CQuatfp32(0.707107f, 0, 0, 0.707107f)},
		{CQuatfp32(1, 0, 0, 0), CQuatfp32(0, 0, 0, 1), Quat(0, 0.3f, 0, 1), Quat(0, 0.6f, 0, 1), 0.5f, 1, 1, 1,
			CQuatfp32(-0.059101f, 0.122437f, 0, 0.990715f)},
	};
	for (size_t i = 0; i < sizeof(lRots) / sizeof(lRots[0]); i++)
	{
		const auto& c = lRots[i];
		CQuatfp32 q = CAnimationOptimizer::SplineQuat(c.m_q0, c.m_q1, c.m_q2, c.m_q3, c.m_s, c.m_d0, c.m_d1, c.m_d2);
		for (int k = 0; k < 4; k++)
			EXPECT_NEAR(q.k[k], c.m_Result.k[k], 2e-6f) << "case " << i << " component " << k;
	}
}

TEST(AnimOptimizer, TheRemovalErrorCoversTheFramesLeftBetweenTheNeighbours)
{
	// Frames on the line x = i, frame 4 off it by 0.5 in y. With frame 4 marked, frame 6's
	// neighbours are 3, 5, 7 and 8, and frame 4 is left to their curve as well.
	TPtr<CXR_Anim_Sequence> spSeq = MakeSeq(12, [](int i) { return CVec3Dfp32(fp32(i), (i == 4) ? 0.5f : 0.0f, 0.0f); });
	CAnimationOptimizer Opt;
	Opt.Setup(spSeq);
	Opt.m_lbDone[4] = true;
	EXPECT_NEAR(Opt.GetRemovalError(6), 0.5f, 1e-5f);

	// More rotation tracks than movement tracks: the extra tracks have no movement error.
	TPtr<CXR_Anim_Sequence> spTwo = new CXR_Anim_Sequence;
	for (int i = 0; i < 7; i++)
		spTwo->AddFrame(MakeFrame(0.125f * fp32(i), {Quat(0, 0, 0, 1), Quat(0, 0, 0, 1)}, {CVec3Dfp32(fp32(i), 0, 0)}));
	spTwo->m_TimeFormat = 1;
	spTwo->Initialize();
	Opt.Setup(spTwo);
	EXPECT_EQ(Opt.Optimize(Levels()), 1);
	EXPECT_NEAR(Opt.m_lRemoveError[3], 0.0f, 1e-6f);
}
