// The resampled ring of the sword trail: refreshes from the owner, the fixed-step
// insertion, time running back and duplicates.
#include "ModelHistory.h"

#include "WObjCore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
CMat4Dfp32 At(fp32 _x)
{
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = _x;
	return M;
}

struct CRingOwner
{
	TPtr<CWObject_CoreData> m_spOwner = new CWObject_CoreData;
	void* Owner() { return static_cast<CReferenceCount*>(m_spOwner.Get()); }
};
} // namespace

TEST(ModelHistory3Ring, RefreshNeedsARenderedSampleAndALaterTick)
{
	CRingOwner O;
	CModelHistory3 H(0.05f, 1.0f, false);
	EXPECT_TRUE(H.NeedRefresh(nullptr, nullptr, nullptr));
	EXPECT_TRUE(H.OnNoRefresh(nullptr, nullptr, nullptr));
	EXPECT_TRUE(H.IsShareable());
	const CMat4Dfp32 M = At(5);
	// Never rendered: nothing.
	H.OnRefresh(O.Owner(), nullptr, 20, &M, 1, 0);
	EXPECT_EQ(H.m_nEntries, 0);

	// The first render at 0.6 seeds the ring at 0.
	H.AddEntry(At(2), 0.6f, int32(0xff00ff00), 1, true);
	ASSERT_EQ(H.m_nEntries, 2);
	EXPECT_EQ(H.m_lEntries[H.m_iOldest].m_Time, 0.0f);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Time, 0.6f);
	EXPECT_EQ(H.m_lEntries[H.m_iOldest].m_Pos.x, 2.0f);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Pos.x, 2.0f);

	// Tick 12 is 0.6 s: not later than the newest sample.
	H.OnRefresh(O.Owner(), nullptr, 12, &M, 1, 0);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Time, 0.6f);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Pos.x, 2.0f);
	// A zero refresh flag or an owner that is no world object: nothing.
	H.OnRefresh(O.Owner(), nullptr, 13, &M, 0, 0);
	TPtr<CReferenceCount> spOther = new CReferenceCount;
	H.OnRefresh(spOther.Get(), nullptr, 13, &M, 1, 0);
	EXPECT_EQ(H.m_lEntries[H.m_iNewest].m_Time, 0.6f);

	// Tick 13 carries the newest sample's colour and flag forward.
	H.OnRefresh(O.Owner(), nullptr, 13, &M, 1, 77);
	const CModelHistory3Entry& N = H.m_lEntries[H.m_iNewest];
	EXPECT_FLOAT_EQ(N.m_Time, 0.65f);
	EXPECT_EQ(N.m_Pos.x, 5.0f);
	EXPECT_EQ(N.m_UserValue, int32(0xff00ff00));
	EXPECT_EQ(N.m_Flags, 1);
}

TEST(ModelHistory3Ring, AGapIsFilledExactlyOneStepApart)
{
	// Two samples at 1.000: the head and the last fixed sample before it.
	CModelHistory3 R(0.01f, 1.0f, false);
	R.AddEntry(At(0), 1.0f, 1, 0, false);
	R.AddEntry(At(0), 1.0f, 1, 0, false);
	ASSERT_EQ(R.m_nEntries, 2);
	R.AddEntry(At(35), 1.035f, 9, 3, false);
	ASSERT_EQ(R.m_nEntries, 5);
	const fp32 Times[4] = {1.010f, 1.020f, 1.030f, 1.035f};
	const fp32 Fractions[3] = {10.0f / 35.0f, 20.0f / 35.0f, 30.0f / 35.0f};
	for (int i = 0; i < 4; i++)
	{
		const CModelHistory3Entry& E = R.m_lEntries[R.Wrap(R.m_iOldest + 1 + i)];
		EXPECT_NEAR(E.m_Time, Times[i], 1e-5f) << i;
		if (i < 3)
		{
			EXPECT_NEAR(E.m_Pos.x, 35.0f * Fractions[i], 1e-3f) << i;
		}
		EXPECT_EQ(E.m_UserValue, 9);
		EXPECT_EQ(E.m_Flags, 3);
	}
	EXPECT_EQ(R.m_lEntries[R.m_iNewest].m_Pos.x, 35.0f);
	EXPECT_NEAR(R.m_lEntries[R.m_iNewest].m_Time, 1.035f, 1e-6f);
}

TEST(ModelHistory3Ring, RotationsFollowTheShorterArcNormalised)
{
	CModelHistory3 R(0.5f, 1.0f, false);
	R.AddEntry(At(0), 1.0f, 0, 0, false);
	R.AddEntry(At(0), 1.0f, 0, 0, false);
	CMat4Dfp32 Turned = At(0);
	Turned.SetZRotation3x3(0.25f); // a quarter turn
	R.AddEntry(Turned, 2.0f, 0, 0, false);
	ASSERT_EQ(R.m_nEntries, 3);
	const CQuatfp32& Q = R.m_lEntries[R.Wrap(R.m_iNewest - 1)].m_Rot;
	const fp32 Len = Q.x * Q.x + Q.y * Q.y + Q.z * Q.z + Q.w * Q.w;
	EXPECT_NEAR(Len, 1.0f, 1e-5f);
	// Halfway along a quarter turn about z: an eighth of a turn, w = cos(pi / 8).
	EXPECT_NEAR(std::fabs(Q.w), 0.92388f, 1e-4f);
}

TEST(ModelHistory3Ring, TimeRunningBackAndDuplicates)
{
	struct
	{
		fp32 m_Back;
		bool m_bClears;
	} Cases[] = {{0.25f, true}, {0.15f, false}};
	for (const auto& C : Cases)
	{
		CModelHistory3 H(0.05f, 1.0f, false);
		H.AddEntry(At(1), 0.0f, 0, 0, false);
		for (int i = 1; i <= 10; i++)
			H.AddEntry(At(1), 0.05f * fp32(i), 0, 0, false);
		const int nBefore = H.m_nEntries;
		H.AddEntry(At(2), 0.5f - C.m_Back, 0, 0, false);
		if (C.m_bClears)
			EXPECT_EQ(H.m_nEntries, 1) << C.m_Back;
		else
			EXPECT_GE(H.m_nEntries, nBefore - 1) << C.m_Back;
	}

	CModelHistory3 H(0.05f, 3.0f, true);
	H.AddEntry(At(1), 0.0f, 0, 0, false);
	H.AddEntry(At(1), 0.5f, 4, 1, false);
	H.AddEntry(At(1), 0.6f, 4, 1, false);
	ASSERT_NE(H.m_iLastNewest, -1);
	TPtr<CXR_ModelInstance> spCopy = H.Duplicate();
	const CModelHistory3* pCopy = dynamic_cast<const CModelHistory3*>(spCopy.Get());
	ASSERT_NE(pCopy, nullptr);
	EXPECT_EQ(pCopy->m_nEntries, H.m_nEntries);
	EXPECT_EQ(pCopy->m_iNewest, H.m_iNewest);
	EXPECT_EQ(pCopy->m_SecondValue, 3.0f);
	for (int n = 0; n < H.m_nEntries; n++)
	{
		const int i = H.Wrap(H.m_iNewest - n);
		EXPECT_EQ(pCopy->m_lEntries[i].m_Time, H.m_lEntries[i].m_Time);
		EXPECT_EQ(pCopy->m_lEntries[i].m_Flags, H.m_lEntries[i].m_Flags);
	}
	EXPECT_EQ(pCopy->m_nUnchanged, 0);
	EXPECT_EQ(pCopy->m_iLastNewest, -1);
}
