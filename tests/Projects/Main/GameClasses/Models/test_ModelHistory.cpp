// The position histories: sampling, resets, the ring and its box, queries with the
// linear and spline forms, the resampled ring, copies, and the refresh from an owner.
#include "ModelHistory.h"

#include "ConsoleScope.h"
#include "WObjCore.h"
#include "XRCustomModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NTestSupport;

namespace
{
CMat4Dfp32 Pose(fp32 _x, fp32 _y = 0.0f, fp32 _z = 0.0f, fp32 _Turn = 0.0f)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetZRotation3x3(_Turn);
	M.k[3][0] = _x;
	M.k[3][1] = _y;
	M.k[3][2] = _z;
	return M;
}

// A custom model whose time hook moves every sample one second on.
class CShiftingModel : public CXR_Model_Custom
{
public:
	void AdjustTransform(CMat4Dfp32& _Mat, fp32& _Time) override
	{
		_Time += 1.0f;
		_Mat.k[3][2] += 5.0f;
	}
};
} // namespace

TEST(ModelHistory, SamplesWithinOneStepRewriteTheNewestEntry)
{
	CModelHistory H(0.05f, 1.0f, false);
	EXPECT_EQ(H.m_iNewest, -1);
	EXPECT_EQ(H.m_lEntries[7].m_Rot.w, 1.0f);
	H.AddEntry(Pose(0), 0.00f, 1, false);
	H.AddEntry(Pose(1), 0.01f, 2, false);
	H.AddEntry(Pose(2), 0.02f, 3, false);
	ASSERT_EQ(H.m_nEntries, 2);
	EXPECT_EQ(H.m_lEntries[H.m_iOldest].m_Time, 0.00f);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Time, 0.02f);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Pos.x, 2.0f);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Distance, 2.0f);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_UserValue, 3);

	// Seeding: a fresh history at a later time starts with the same pose at 0.
	CModelHistory S;
	S.AddEntry(Pose(7), 3.0f, 9, true);
	ASSERT_EQ(S.m_nEntries, 2);
	EXPECT_EQ(S.m_lEntries[S.m_iOldest].m_Time, 0.0f);
	EXPECT_EQ(S.m_lEntries[S.m_iOldest].m_Pos.x, 7.0f);
}

TEST(ModelHistory, TimeRunningBackEmptiesTheHistory)
{
	CModelHistory H(0.05f, 1.0f, false);
	for (int i = 0; i <= 4; i++)
		H.AddEntry(Pose(fp32(i)), 0.1f * fp32(i), 0, false);
	ASSERT_EQ(H.m_nEntries, 5);
	// 0.1 s back and not before the oldest: kept (the newest is rewritten).
	H.AddEntry(Pose(9), 0.3f, 0, false);
	EXPECT_EQ(H.m_nEntries, 5);
	// 0.3 s back: emptied, and the sample starts a new history.
	H.AddEntry(Pose(9), 0.0001f, 0, false);
	EXPECT_EQ(H.m_nEntries, 1);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Time, 0.0001f);
}

TEST(ModelHistory, TheTwentyFirstEntryDropsTheOldestAndRefreshesTheBox)
{
	for (bool bGrowOnly : {false, true})
	{
		CModelHistory H(0.05f, 1.0f, bGrowOnly);
		for (int i = 0; i < 20; i++)
			H.AddEntry(Pose(100.0f + fp32(i), (i == 0) ? -50.0f : (i == 6) ? 40.0f : 0.0f), 0.1f * fp32(i), 0, false);
		ASSERT_EQ(H.m_nEntries, 20);
		EXPECT_EQ(H.m_BoundMin.y, -50.0f);
		H.AddEntry(Pose(120.0f), 2.0f, 0, false);
		EXPECT_EQ(H.m_nEntries, 20);
		EXPECT_EQ(H.m_lEntries[H.m_iOldest].m_Time, 0.1f);
		// The dropped entry's -50 is gone either way; a rebuild keeps the middle
		// entry's 40, a grow-only box has only the oldest and the newest entry.
		EXPECT_EQ(H.m_BoundMin.y, 0.0f) << bGrowOnly;
		EXPECT_EQ(H.m_BoundMax.y, bGrowOnly ? 0.0f : 40.0f) << bGrowOnly;
		EXPECT_EQ(H.m_BoundMin.x, 101.0f) << bGrowOnly;
		EXPECT_EQ(H.m_BoundMax.x, 120.0f) << bGrowOnly;
		// All positions near (100, 0, 0): the box does not reach the origin.
		EXPECT_GT(H.m_BoundMin.x, 0.0f);
	}
}

TEST(ModelHistory, GetMatrixLinearSplineAndUnknownModes)
{
	CModelHistory H(0.05f, 1.0f, false);
	const fp32 lX[5] = {0.0f, 1.0f, 3.0f, 6.0f, 7.0f};
	for (int i = 0; i < 5; i++)
		H.AddEntry(Pose(lX[i], 0, 0, 0.05f * fp32(i)), 0.1f * fp32(i), 10 + i, false);
	CMat4Dfp32 M;
	fp32 Dist = -1.0f;
	int32 User = -1;
	// Exactly the newest time: the newest pose; distance and user value untouched.
	ASSERT_TRUE(H.GetMatrix(0.4f, M, Dist, User, 1));
	EXPECT_EQ(M.k[3][0], 7.0f);
	EXPECT_EQ(M.k[0][3], 0.0f);
	EXPECT_EQ(M.k[3][3], 1.0f);
	EXPECT_EQ(Dist, -1.0f);
	EXPECT_EQ(User, -1);
	EXPECT_FALSE(H.GetMatrix(0.41f, M, Dist, User, 0));
	EXPECT_FALSE(H.GetMatrix(-0.01f, M, Dist, User, 0));

	// Linear between entries 1 and 2.
	ASSERT_TRUE(H.GetMatrix(0.15f, M, Dist, User, 0));
	EXPECT_NEAR(M.k[3][0], 2.0f, 1e-5f);
	EXPECT_NEAR(Dist, 1.5f, 1e-5f); // distances 1 and 2
	EXPECT_EQ(User, 11);

	// The spline: Spline_Point4 through entry 0, 1, 2 and the far point towards 3.
	ASSERT_TRUE(H.GetMatrix(0.15f, M, Dist, User, 1));
	const fp32 s = (0.15f - 0.1f) / (0.2f - 0.1f);
	const CVec3Dfp32 P0(0, 0, 0), P1(1, 0, 0), P2(3, 0, 0), P3(6, 0, 0);
	const CVec3Dfp32 Far = (P2 * 2.0f - P1).Lerp(P3, 0.8f);
	const CVec3Dfp32 Pos = Spline_Point4(P0, P1, P2, Far, s);
	EXPECT_NEAR(M.k[3][0], Pos.x, 1e-5f);
	CQuatfp32 lQ[4], QFar, Q;
	for (int i = 0; i < 4; i++)
		lQ[i] = H.m_lEntries[H.Wrap(H.m_iOldest + i)].m_Rot;
	CQuatfp32 Ext;
	lQ[1].Lerp(lQ[2], 2.0f, Ext);
	Ext.Lerp(lQ[3], 0.8f, QFar);
	QuaternionSpline(&lQ[0], &lQ[1], &lQ[2], &QFar, &Q, s, 1, 1, 1, 1, 1);
	CMat4Dfp32 Ref;
	ModelHistory_CreateMatrix(Q, Pos, Ref);
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(M.k[r][c], Ref.k[r][c], 1e-5f) << r << c;
	// Between the two oldest entries the near point is mirrored.
	ASSERT_TRUE(H.GetMatrix(0.05f, M, Dist, User, 1));
	const CVec3Dfp32 Near = P0 * 2.0f - P1;
	EXPECT_NEAR(M.k[3][0], Spline_Point4(Near, P0, P1, (P1 * 2.0f - P0).Lerp(P2, 0.8f), 0.5f).x, 1e-5f);

	EXPECT_FALSE(H.GetMatrix(0.15f, M, Dist, User, 2));
	// Two entries: every mode is linear.
	CModelHistory Two;
	Two.AddEntry(Pose(0), 0.0f, 0, false);
	Two.AddEntry(Pose(2), 1.0f, 0, false);
	ASSERT_TRUE(Two.GetMatrix(0.5f, M, Dist, User, 2));
	EXPECT_EQ(M.k[3][0], 1.0f);
}

TEST(ModelHistory, CreateRefreshDuplicateAndCopy)
{
	CConsoleScope Console;
	TPtr<CModelHistory> spH = new CModelHistory(0.05f, 2.5f, true);
	spH->Create(nullptr, nullptr, nullptr);
	EXPECT_TRUE(Console.Has("CModelHistory::Create() - Invalid CustomModel!"));
	EXPECT_EQ(spH->m_pModel, nullptr);
	TPtr<CShiftingModel> spModel = new CShiftingModel;
	spH->Create(spModel, nullptr, nullptr);
	EXPECT_EQ(spH->m_pModel, spModel.Get());
	EXPECT_TRUE(spH->NeedRefresh(spModel, nullptr, nullptr));

	// Only a world object as owner and a set refresh flag sample; the model's hook
	// adjusts matrix and time.
	const CMat4Dfp32 M = Pose(3);
	TPtr<CReferenceCount> spNotAnObject = new CReferenceCount;
	spH->OnRefresh(spNotAnObject.Get(), nullptr, 20, &M, 1, 0);
	EXPECT_EQ(spH->m_nEntries, 0);
	TPtr<CWObject_CoreData> spOwner = new CWObject_CoreData;
	spH->OnRefresh(static_cast<CReferenceCount*>(spOwner.Get()), nullptr, 20, &M, 0, 0);
	EXPECT_EQ(spH->m_nEntries, 0);
	spH->OnRefresh(static_cast<CReferenceCount*>(spOwner.Get()), nullptr, 20, &M, 1, 4);
	ASSERT_EQ(spH->m_nEntries, 2); // seeded at 0
	EXPECT_EQ(spH->m_lEntries[spH->m_iNewest].m_Time, 2.0f);
	EXPECT_EQ(spH->m_lEntries[spH->m_iNewest].m_Pos.z, 5.0f);
	EXPECT_EQ(spH->m_lEntries[spH->m_iNewest].m_UserValue, 4);

	TPtr<CXR_ModelInstance> spCopy = spH->Duplicate();
	const CModelHistory* pCopy = dynamic_cast<const CModelHistory*>(spCopy.Get());
	ASSERT_NE(pCopy, nullptr);
	EXPECT_NE(pCopy, spH.Get());
	EXPECT_EQ(pCopy->m_SecondValue, 2.5f);
	EXPECT_EQ(pCopy->m_nEntries, 2);
	EXPECT_EQ(pCopy->m_bGrowOnly, 1); // copied after construction
	EXPECT_EQ(pCopy->m_pModel, spModel.Get());
	EXPECT_EQ(pCopy->m_lEntries[pCopy->m_iNewest].m_Pos.z, 5.0f);
	// Another class is ignored.
	CModelHistory Other;
	CModelHistory2 NotAHistory;
	Other.CopyFrom(NotAHistory);
	EXPECT_EQ(Other.m_nEntries, 0);
}

TEST(ModelHistory, History2VelocitiesZeroSpanAndTheUnchangedShortcut)
{
	CModelHistory2 H(0.05f, 1.0f, false);
	H.AddEntry(Pose(0), 0.0f, 1, false);
	H.AddEntry(Pose(1), 0.01f, 2, false);
	EXPECT_EQ(H.m_bHasData, 1);
	// More than one step after entry 0: the entry left behind takes the new time too.
	H.AddEntry(Pose(5), 0.1f, 3, false);
	ASSERT_EQ(H.m_nEntries, 3);
	const int b = H.Wrap(H.m_iNewest - 1);
	EXPECT_EQ(H.m_lEntries[b].m_Time, 0.1f);
	// Velocity per step: (5 - 0) x 0.05 / 0.1.
	EXPECT_NEAR(H.m_lEntries[H.m_iNewest].m_Velocity.x, 2.5f, 1e-5f);
	// At the shared newest time the span is zero: entry b, no division.
	CVec3Dfp32 Pos, Vel;
	ASSERT_TRUE(H.GetPositionVelocity(0.1f, Pos, Vel));
	EXPECT_EQ(Pos.x, 1.0f);
	EXPECT_EQ(H.FindEntry(0.1f), b);
	EXPECT_EQ(H.FindEntry(0.2f), -1);
	int32 User = 0;
	ASSERT_TRUE(H.GetUserValue(0.005f, User));
	EXPECT_EQ(User, 1);
	CMat4Dfp32 M;
	// Entry 1 now carries time 0.1: 0.005 is a twentieth of the way.
	ASSERT_TRUE(H.GetMatrixVelocity(0.005f, M, Vel));
	EXPECT_NEAR(M.k[3][0], 0.05f, 1e-6f);
	ASSERT_TRUE(H.GetMatrixVelocitySpline(0.005f, M, Vel));
	EXPECT_FALSE(H.IsStationary());

	// 32 new entries without a change: the getters answer the newest at once, even for
	// a time outside the history.
	CModelHistory2 Still(0.05f, 1.0f, false);
	for (int i = 0; i < 40; i++)
		Still.AddEntry(Pose(4, 2, 1), 0.1f * fp32(i), i, false);
	EXPECT_GE(Still.m_nUnchanged, 32);
	EXPECT_TRUE(Still.IsStationary());
	ASSERT_TRUE(Still.GetPositionVelocity(-5.0f, Pos, Vel));
	EXPECT_EQ(Pos, CVec3Dfp32(4, 2, 1));
	EXPECT_FALSE(Still.GetMatrixVelocitySpline(-5.0f, M, Vel));

	// The box is in the owner's latest local space.
	CModelHistory2 Moving(0.05f, 1.0f, false);
	for (int i = 0; i < 5; i++)
		Moving.AddEntry(Pose(100.0f + fp32(i)), 0.1f * fp32(i), 0, false);
	// Each entry enters the box in the owner's space of its own time; a rebuild
	// brings them all into the latest.
	EXPECT_EQ(Moving.m_BoundMax.x, 0.0f);
	EXPECT_EQ(Moving.m_BoundMin.x, -1.0f);
	Moving.RebuildBound(Moving.m_InvMatrix);
	EXPECT_EQ(Moving.m_BoundMin.x, -4.0f);
	EXPECT_EQ(Moving.m_BoundMax.x, 0.0f);

	TPtr<CXR_ModelInstance> spCopy = Moving.Duplicate();
	const CModelHistory2* pCopy = dynamic_cast<const CModelHistory2*>(spCopy.Get());
	ASSERT_NE(pCopy, nullptr);
	EXPECT_EQ(pCopy->m_nEntries, 5);
	EXPECT_EQ(pCopy->m_bHasData, 1);
	EXPECT_EQ(pCopy->m_InvMatrix.k[3][0], -104.0f);
	EXPECT_EQ(pCopy->m_iLastNewest, -1); // the unchanged tracking is not copied
}

TEST(ModelHistory, History3ResamplesAGapAtItsStep)
{
	CModelHistory3 H(0.25f, 1.0f, false);
	H.AddEntry(Pose(0), 0.0f, 1, 0, false);
	H.AddEntry(Pose(0), 0.1f, 2, 0, false);
	H.AddEntry(Pose(10), 10.0f, 3, 7, false);
	ASSERT_EQ(H.m_nEntries, 32);
	// The entry before the newest is the one at 0; 31 entries 0.25 apart follow it and
	// the live entry carries the time less the excess beyond 32 steps (2 s).
	const CModelHistory3Entry& Live = H.m_lEntries[H.m_iNewest];
	EXPECT_EQ(Live.m_Time, 8.0f);
	EXPECT_EQ(Live.m_Flags, 7);
	EXPECT_EQ(Live.m_Pos.x, 10.0f);
	// Velocity per step along the segment from the entry at 0: 10 x 0.25 / 8.
	EXPECT_NEAR(Live.m_Velocity.x, 10.0f * 0.25f / 8.0f, 1e-6f);
	for (int n = 1; n < 32; n++)
	{
		const CModelHistory3Entry& E = H.m_lEntries[H.Wrap(H.m_iNewest - n)];
		EXPECT_EQ(E.m_Time, 8.0f - 0.25f * fp32(n)) << n;
		EXPECT_NEAR(E.m_Pos.x, E.m_Time / 8.0f * 10.0f, 1e-5f) << n;
		EXPECT_EQ(E.m_Velocity.x, 0.0f);
	}
	EXPECT_EQ(H.m_lEntries[H.m_iOldest].m_Time, 0.25f);
	// A sample within one step only moves the live entry.
	H.AddEntry(Pose(11), 8.1f, 3, 7, false);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Time, 8.1f);
	EXPECT_EQ(H.m_nEntries, 32);
	EXPECT_FALSE(H.IsStationary());
}
