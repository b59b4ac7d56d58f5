// The skeleton-particle instance on a character skeleton: the joint groups, the
// packed pool and its lists, spawning, detaching and drift.
#include "FxBiped.h"
#include "FxFrame.h"
#include "MMisc.h"
#include "WModel_SkelPart.h"
#include "WModel_SkelPartInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace NFxFrame;

namespace
{
// A model of the keys on the bench, and an instance of the biped at rest at the
// origin, its transforms built.
class SkelPartInstance : public ::testing::Test
{
protected:
	CFxFrame m_Frame;
	TPtr<CXR_Skeleton> m_spSkel = NFxBiped::MakeSkeleton();
	TPtr<CXR_SkeletonInstance> m_spPose;
	TPtr<CXR_Model> m_spModel;
	TPtr<CSkeletonParticlesInstance> m_spInst;

	CXR_Model_SkelPart* Model() { return dynamic_cast<CXR_Model_SkelPart*>(m_spModel.Get()); }

	CSkeletonParticlesInstance& Make(const char* _pKeys)
	{
		CMat4Dfp32 W;
		W.Unit();
		m_spPose = NFxBiped::MakePose(m_spSkel, W);
		m_spModel = CFxFrame::CreateModel("CXR_Model_SkelPart", _pKeys);
		m_spInst = new CSkeletonParticlesInstance;
		EXPECT_TRUE(Model() != nullptr);
		if (Model())
		{
			EXPECT_TRUE(m_spInst->Initialize(&Model()->m_Skel, m_spSkel));
			EXPECT_TRUE(m_spInst->BuildJointHierarchyTransform(m_spPose));
		}
		return *m_spInst;
	}
	int Live() const { return m_spInst->m_nAttached + m_spInst->m_nDetached; }
};

// Weight of a joint from the cross-section rows of it and its parent.
fp32 Weight(fp32 _Length, fp32 _u, fp32 _p)
{
	const fp32 v = fp32(M_PI) * (_p + _u) / 2.0f;
	return _Length * ((v - 1.0f) / 2.0f + 1.0f);
}
} // namespace

TEST_F(SkelPartInstance, DefaultGroupsNameTheLimbsWithTheirWeights)
{
	CSkeletonParticlesInstance& I = Make("");
	EXPECT_EQ(I.m_Tree.m_nJoints, 37);
	EXPECT_EQ(uint32(I.m_lJoints[0].m_LeafMask), 0xFFFFu);
	// "2#0x0002 2#0x0001 5#0x4000 5#0x1000 1-5#0x0004", in token order.
	ASSERT_EQ(I.m_nGroups, 5);
	const struct
	{
		int m_Lo, m_Hi;
		uint32 m_Mask;
		int m_iFirst;
	} lGroups[] = {{2, 255, 0x2, 3}, {2, 255, 0x1, 2}, {5, 255, 0x4000, 31}, {5, 255, 0x1000, 25}, {1, 5, 0x4, 1}};
	for (int g = 0; g < 5; g++)
	{
		EXPECT_EQ(I.m_lGroups[g].m_LoDepth, lGroups[g].m_Lo) << g;
		EXPECT_EQ(I.m_lGroups[g].m_HiDepth, lGroups[g].m_Hi) << g;
		EXPECT_EQ(I.m_lGroups[g].m_Mask, lGroups[g].m_Mask) << g;
		EXPECT_EQ(I.m_lGroups[g].m_iFirstJoint, lGroups[g].m_iFirst) << g;
	}
	// The right leg: the knee (length 16, rows 3 3 over 4 4) and the foot (length
	// sqrt(260), rows 3 3 over 3 3).
	const fp32 RightLeg = Weight(16.0f, 9.0f, 16.0f) + Weight(std::sqrt(260.0f), 9.0f, 9.0f);
	EXPECT_NEAR(I.m_lGroups[1].m_WeightSum, RightLeg, 1e-3f);
	// The spine group: spine, torso, neck and head (depths 2..5); the pelvis is its
	// first joint and weighs nothing in it.
	const fp32 Spine = Weight(4.0f, 24.0f, 24.0f) + Weight(10.0f, 24.0f, 24.0f) + Weight(8.0f, 28.0f, 24.0f) +
		Weight(6.0f, 16.0f, 28.0f);
	EXPECT_NEAR(I.m_lGroups[4].m_WeightSum, Spine, 1e-3f);
	fp32 Total = 0.0f;
	for (int g = 0; g < 5; g++)
		Total += I.m_lGroups[g].m_WeightSum;
	EXPECT_NEAR(I.m_TotalGroupWeight, Total, 1e-2f);
}

TEST_F(SkelPartInstance, GroupTexts)
{
	CSkeletonParticlesInstance& I = Make("");
	const struct
	{
		const char* m_pText;
		int m_nGroups;
		int m_Lo, m_Hi; // of every group
	} lCases[] = {
		{"0-255", 16, 0, 255},   // one group per leaf bit from the root down
		{"2#tail", 0, 0, 0},     // an unknown name reads as mask 0
		{"", 0, 0, 0},           // no group: joints are picked uniformly
		{"3-4  ", 16, 3, 4},     // trailing blanks are trimmed
		{"3-4  4", 16, 0, 255},  // the empty token between two blanks: every leaf at 0..255
		{"2#0x20000", 0, 0, 0},  // a bit naming no leaf of this skeleton
	};
	for (const auto& C : lCases)
	{
		I.BuildGroups(C.m_pText);
		ASSERT_EQ(I.m_nGroups, C.m_nGroups) << C.m_pText;
		for (int g = 0; g < I.m_nGroups; g++)
		{
			EXPECT_EQ(I.m_lGroups[g].m_Mask, 1u << g) << C.m_pText;
			EXPECT_EQ(I.m_lGroups[g].m_LoDepth, C.m_Lo) << C.m_pText;
			EXPECT_EQ(I.m_lGroups[g].m_HiDepth, C.m_Hi) << C.m_pText;
		}
	}
	// Widening keeps the smaller lowest and the larger highest depth; names come
	// through the creation key.
	CSkeletonParticlesInstance& W = Make("CH=2#rleg 3-4#rleg");
	ASSERT_EQ(W.m_nGroups, 1);
	EXPECT_EQ(W.m_lGroups[0].m_Mask, 0x1u);
	EXPECT_EQ(W.m_lGroups[0].m_LoDepth, 2);
	EXPECT_EQ(W.m_lGroups[0].m_HiDepth, 255);
	EXPECT_EQ(Make("CH=2#tail").m_nGroups, 0);
	// "pelvis": every one of the 16 leaves, all depths.
	CSkeletonParticlesInstance& P = Make("CH=pelvis");
	EXPECT_EQ(P.m_nGroups, 16);
}

TEST_F(SkelPartInstance, WithoutGroupsJointsArePickedUniformly)
{
	CSkeletonParticlesInstance& I = Make("CH=,AD=1");
	ASSERT_EQ(I.m_nGroups, 0);
	// All at time 0: record k's seed is capacity + k, its joint truncate(37 R(250 + k)).
	int nUsed = 0;
	std::vector<int> lCount(37, 0);
	for (int k = 0; k < 200; k++)
	{
		I.SpawnParticle(0.0f);
		ASSERT_EQ(I.ListEntry(SKELPART_LIST_ATTACHED, k), k);
		const int j = I.m_lParticles[k].GetJoint();
		EXPECT_EQ(j, int(37.0f * MFloat_GetRand(250 + k))) << k;
		nUsed += (lCount[j]++ == 0) ? 1 : 0;
	}
	EXPECT_GT(nUsed, 25);
}

TEST(SkelPartRecord, SixteenBytesInTheirEncoding)
{
	static_assert(sizeof(CSkelPartParticle) == 16, "five words");
	CSkelPartParticle R;
	std::memset(&R, 0, sizeof(R));
	R.SetPos(CVec3Dfp32(1.5f, -2.0f, 0.25f));
	R.SetVelocity(CVec3Dfp32(3.0f, -1.0f, 0.5f));
	R.SetLife(2.5f);
	R.SetJoint(5);
	R.SetEntry(SKELPART_LIST_FREE, 7);
	R.SetEntry(SKELPART_LIST_ATTACHED, SKELPART_NOENTRY);
	R.SetEntry(SKELPART_LIST_DETACHED, 3);
	// x 33151, y 32255, z 32831; velocities 703, 447, 543; life 640; joint 5.
	const uint8 lGolden[16] = {0x7F, 0x81, 0xFF, 0x7D, 0x3F, 0x80, 0xBF, 0x16, 0xBF, 0x7D, 0x08, 0x28, 0x07, 0xFC,
		0x3F, 0x00};
	uint8 lBytes[16];
	std::memcpy(lBytes, &R, 16);
	for (int i = 0; i < 16; i++)
		EXPECT_EQ(lBytes[i], lGolden[i]) << i;
	EXPECT_EQ(R.GetPos(), CVec3Dfp32(1.5f, -2.0f, 0.25f));
	EXPECT_EQ(R.GetVelocity(), CVec3Dfp32(3.0f, -1.0f, 0.5f));
	EXPECT_EQ(R.GetLife(), 2.5f);
	EXPECT_EQ(R.GetJoint(), 5);
	EXPECT_EQ(R.GetEntry(SKELPART_LIST_ATTACHED), 1023);

	// Limits: positions 0..65535, velocities 0..1023, lives 0..4095 (15.996 s).
	R.SetPos(CVec3Dfp32(200.0f, -200.0f, 0.0f));
	R.SetVelocity(CVec3Dfp32(100.0f, -100.0f, 0.0f));
	R.SetLife(20.0f);
	EXPECT_EQ(R.m_PosX, 65535);
	EXPECT_EQ(R.m_PosY, 0);
	EXPECT_EQ((R.m_A >> 16) & 1023, 1023u);
	EXPECT_EQ(R.m_B & 1023, 0u);
	EXPECT_FLOAT_EQ(R.GetLife(), 4095.0f / 256.0f);
	EXPECT_EQ(R.GetJoint(), 5);

	// Moves below half a 1/256 unit are lost, in both directions.
	const struct
	{
		fp32 m_d;
		int m_Steps;
	} lMoves[] = {{0.4f / 256, 0}, {0.6f / 256, 1}, {-0.4f / 256, 0}, {-0.6f / 256, -1}, {-1.2f / 256, -1}, {2.0f / 256, 2}};
	for (const auto& M : lMoves)
	{
		R.SetPos(CVec3Dfp32(0, 0, 0));
		const int z0 = int(R.m_A & 0xFFFF);
		R.MovePos(CVec3Dfp32(M.m_d, M.m_d, M.m_d));
		EXPECT_EQ(int(R.m_PosX) - 32767, M.m_Steps) << M.m_d;
		EXPECT_EQ(int(R.m_A & 0xFFFF) - z0, M.m_Steps) << M.m_d;
	}
}

TEST_F(SkelPartInstance, PoolFillsInRecordOrderAndDropsWhenFull)
{
	CSkeletonParticlesInstance& I = Make("");
	EXPECT_EQ(I.m_Capacity, 250);
	EXPECT_EQ(I.m_nFree, 250);
	for (int i = 0; i < 250; i++)
	{
		EXPECT_EQ(I.m_lParticles[i].GetJoint(), SKELPART_DETACHED);
		EXPECT_EQ(I.m_lParticles[i].GetEntry(SKELPART_LIST_ATTACHED), SKELPART_NOENTRY);
	}
	const CVec3Dfp32 Ref(0, 0, 32);
	I.Update(0.0f, Ref);
	I.Update(0.021f, Ref);
	// Spawns at 0, 0.004, ..., 0.02 took records 0..5, all attached on limb joints.
	ASSERT_EQ(I.m_nAttached, 6);
	for (int i = 0; i < 6; i++)
	{
		EXPECT_EQ(I.ListEntry(SKELPART_LIST_ATTACHED, i), i);
		const int j = I.m_lParticles[i].GetJoint();
		EXPECT_TRUE(j == 5 || j == 6 || j == 7 || j == 8 || j == 4 || j == 9 || j == 10 || j == 13 || j == 26 ||
					j == 27 || j == 28 || j == 30 || j == 32 || j == 33 || j == 34 || j == 36)
			<< j;
	}
	I.Update(1.0f, Ref);
	EXPECT_EQ(Live(), 250);
	EXPECT_EQ(I.m_nFree, 0);
	const fp32 Next = I.m_NextSpawn;
	EXPECT_GT(Next, 1.0f);
	I.Update(1.01f, Ref);
	EXPECT_EQ(Live(), 250); // dropped, not queued
	EXPECT_GT(I.m_NextSpawn, 1.01f);
}

TEST_F(SkelPartInstance, EmissionCycleSpawnsInTheFirstHalfSecondOfEveryTwo)
{
	// 8 per second for 10 s: none die; spawn times 0.125 apart.
	CSkeletonParticlesInstance& I = Make("SR=8,DU=10,ES=0.5,ED=1.5");
	const CVec3Dfp32 Ref(0, 0, 32);
	std::vector<int> lTotal;
	for (int k = 0; k <= 80; k++)
	{
		I.Update(fp32(k) * 0.05f + 0.01f, Ref);
		lTotal.push_back(Live());
	}
	EXPECT_EQ(lTotal[9], 4);   // 0.45 s: 0, 0.125, 0.25, 0.375
	EXPECT_EQ(lTotal[38], 4);  // 1.9 s: nothing in the pause
	EXPECT_EQ(lTotal[49], 8);  // 2.45 s: 2.0 .. 2.375
	EXPECT_EQ(lTotal[79], 8);  // 3.95 s
}

TEST_F(SkelPartInstance, AttachDurationZeroGivesDetachedParticles)
{
	CSkeletonParticlesInstance& I = Make("AD=0");
	I.Update(0.0f, CVec3Dfp32(0, 0, 32));
	I.Update(0.1f, CVec3Dfp32(0, 0, 32));
	EXPECT_EQ(I.m_nAttached, 0);
	ASSERT_GT(I.m_nDetached, 20);
	for (int i = 0; i < I.m_nDetached; i++)
		EXPECT_EQ(I.m_lParticles[I.ListEntry(SKELPART_LIST_DETACHED, i)].GetJoint(), SKELPART_DETACHED);

	// With the default attach time particles detach once older than it.
	CSkeletonParticlesInstance& A = Make("");
	A.Update(0.0f, CVec3Dfp32(0, 0, 32));
	A.Update(0.3f, CVec3Dfp32(0, 0, 32));
	EXPECT_EQ(A.m_nDetached, 0);
	const CVec3Dfp32 Before = A.GetWorldPos(0);
	A.Update(0.6f, CVec3Dfp32(0, 0, 32));
	EXPECT_GT(A.m_nDetached, 0);
	EXPECT_NEAR((A.GetWorldPos(0) - Before).Length(), 0.0f, 0.3f); // detaching keeps the place (then drifts)
}

TEST_F(SkelPartInstance, DetachDragFollowsOrLeavesTheModel)
{
	// The share of the model's motion a detached particle of remaining life L takes:
	// DD x A, A = L shaped by DF (falloff 0.5: L; falloff 1: L^4); DD 1 or more: all.
	const struct
	{
		const char* m_pKeys;
		fp32 m_DD;
		int m_Power; // 0: the share is DD itself
	} lCases[] = {
		{"AD=0,AX=0 0 0", 1.0f, 0},
		{"AD=0,AX=0 0 0,DD=0,DF=0", 0.0f, 0},
		{"AD=0,AX=0 0 0,DD=0,DF=0.5", 0.0f, 0},
		{"AD=0,AX=0 0 0,DD=0.5,DF=0.5", 0.5f, 1},
		{"AD=0,AX=0 0 0,DD=0.5,DF=1", 0.5f, 4},
	};
	for (const auto& C : lCases)
	{
		CSkeletonParticlesInstance& I = Make(C.m_pKeys);
		I.Update(0.0f, CVec3Dfp32(0, 0, 32));
		I.Update(0.01f, CVec3Dfp32(0, 0, 32));
		ASSERT_GT(I.m_nDetached, 0) << C.m_pKeys;
		std::vector<CVec3Dfp32> lBefore;
		for (int i = 0; i < I.m_nDetached; i++)
			lBefore.push_back(I.GetWorldPos(I.ListEntry(SKELPART_LIST_DETACHED, i)));
		I.Update(0.011f, CVec3Dfp32(5, -3, 32));
		for (int i = 0; i < int(lBefore.size()); i++)
		{
			const int s = I.ListEntry(SKELPART_LIST_DETACHED, i);
			const fp32 L = I.m_lParticles[s].GetLife();
			const fp32 Follow = (C.m_Power == 0) ? C.m_DD : C.m_DD * std::pow(L, fp32(C.m_Power));
			const CVec3Dfp32 d = I.GetWorldPos(s) - lBefore[i];
			EXPECT_NEAR(d.k[0], 5.0f * Follow, 1.0f / 256) << C.m_pKeys;
			EXPECT_NEAR(d.k[1], -3.0f * Follow, 1.0f / 256) << C.m_pKeys;
		}
	}
}

TEST_F(SkelPartInstance, LivesAndTimeRunningBack)
{
	// A duration beyond what 12 bits hold stores 15.996 s.
	CSkeletonParticlesInstance& L = Make("DU=20,SR=1");
	L.Update(0.0f, CVec3Dfp32(0, 0, 0));
	ASSERT_EQ(Live(), 1);
	EXPECT_FLOAT_EQ(L.m_lParticles[0].GetLife(), 4095.0f / 256.0f);
	// Born 4.004 s old, past the attach time: it detaches in its first update.
	EXPECT_EQ(L.m_nDetached, 1);

	CSkeletonParticlesInstance& I = Make("SR=10,DU=10");
	I.Update(0.95f, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Live(), 10);
	const int n = Live();
	const fp32 Life = I.m_lParticles[0].GetLife();
	I.Update(0.5f, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Live(), n);
	EXPECT_GT(I.m_lParticles[0].GetLife(), Life); // lives grow
	I.Update(0.97f, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Live(), n); // the next spawn is at 1.0
	I.Update(1.05f, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Live(), n + 1);
}

TEST_F(SkelPartInstance, TheSameTimesSpawnTheSameParticles)
{
	CSkeletonParticlesInstance& A = Make("AD=0.3");
	TPtr<CSkeletonParticlesInstance> spA = m_spInst;
	TPtr<CXR_Model> spModelA = m_spModel;
	CSkeletonParticlesInstance& B = Make("AD=0.3");
	for (int k = 0; k <= 30; k++)
	{
		const CVec3Dfp32 Ref(fp32(k), 0, 32);
		A.Update(fp32(k) / 30.0f, Ref);
		B.Update(fp32(k) / 30.0f, Ref);
	}
	ASSERT_EQ(A.m_Capacity, B.m_Capacity);
	EXPECT_EQ(std::memcmp(A.m_lParticles.get(), B.m_lParticles.get(), sizeof(CSkelPartParticle) * A.m_Capacity), 0);
	// A duplicate holds the same pool in its own storage.
	TPtr<CXR_ModelInstance> spCopy = A.Duplicate();
	CSkeletonParticlesInstance* pCopy = dynamic_cast<CSkeletonParticlesInstance*>(spCopy.Get());
	ASSERT_NE(pCopy, nullptr);
	EXPECT_NE(pCopy->m_lParticles.get(), A.m_lParticles.get());
	EXPECT_EQ(std::memcmp(A.m_lParticles.get(), pCopy->m_lParticles.get(), sizeof(CSkelPartParticle) * A.m_Capacity), 0);
	EXPECT_EQ(pCopy->m_lJointTransforms[5].m_pJoint, &pCopy->m_lJoints[5]);
	EXPECT_EQ(pCopy->GetWorldPos(0), A.GetWorldPos(0));
}

TEST_F(SkelPartInstance, SpawnSeedTakesLateTimesInSixtyFourBits)
{
	// Without groups the joint is truncate(37 x R(capacity + truncate(10000 ts) + record)).
	CSkeletonParticlesInstance& I = Make("CH=,AD=1");
	const fp32 ts = 300000.0f; // 10000 ts = 3e9, past the int32 range
	I.SpawnParticle(ts);
	const uint64 k = uint64(250) + uint64(3000000000ull) + 0;
	int j = int(37.0f * MFloat_GetRand(int(uint32(k))));
	j = (j > 36) ? 36 : j;
	EXPECT_EQ(I.m_lParticles[0].GetJoint(), j);
}

TEST_F(SkelPartInstance, RefusedSkeletonsAndPoses)
{
	Make("");
	ASSERT_TRUE(Model());
	// More than 63 nodes: joint 63 would read as detached.
	TPtr<CXR_Skeleton> spBig = new CXR_Skeleton;
	for (int i = 0; i < 64; i++)
	{
		CXR_SkeletonNode N;
		N.m_iiNodeChildren = int16(i);
		N.m_nChildren = (i < 63) ? 1 : 0;
		spBig->m_liNodes.Add(int16(i + 1));
		spBig->m_lNodes.Add(N);
	}
	TPtr<CSkeletonParticlesInstance> spI = new CSkeletonParticlesInstance;
	EXPECT_FALSE(spI->Initialize(&Model()->m_Skel, spBig));
	EXPECT_FALSE(spI->HasSkeleton());
	EXPECT_FALSE(spI->Initialize(&Model()->m_Skel, nullptr));
	spBig->m_lNodes.SetLen(63);
	spBig->m_lNodes[62].m_nChildren = 0;
	EXPECT_TRUE(spI->Initialize(&Model()->m_Skel, spBig));
	// A pose of another bone count.
	CMat4Dfp32 W;
	W.Unit();
	TPtr<CXR_SkeletonInstance> spPose = NFxBiped::MakePose(m_spSkel, W);
	EXPECT_FALSE(spI->BuildJointHierarchyTransform(spPose));
	EXPECT_TRUE(m_spInst->BuildJointHierarchyTransform(spPose));
}

TEST_F(SkelPartInstance, CapacityIsLimitedAndRatesOfZeroSpawnNothing)
{
	const struct
	{
		const char* m_pKeys;
		int m_Capacity;
		bool m_bWarned;
	} lCases[] = {
		{"", 250, false}, {"SR=1000", 256, true}, {"SR=256", 256, false}, {"SR=257", 256, true}, {"DU=0", 0, false},
		{"SR=0", 0, false}, {"SR=-5", 0, false}, {"SR=1e30", 256, true},
	};
	for (const auto& C : lCases)
	{
		m_Frame.m_lConsole.clear();
		CSkeletonParticlesInstance& I = Make(C.m_pKeys);
		EXPECT_EQ(I.m_Capacity, C.m_Capacity) << C.m_pKeys;
		bool bWarned = false;
		for (const std::string& Line : m_Frame.m_lConsole)
			bWarned |= Line.find("WARNING: (CXR_Model_SkelPart)") != std::string::npos;
		EXPECT_EQ(bWarned, C.m_bWarned) << C.m_pKeys;
		// A late first update ends, and spawns at most a pool's worth.
		I.Update(100000.0f, CVec3Dfp32(0, 0, 0));
		I.Update(100000.5f, CVec3Dfp32(0, 0, 0));
		EXPECT_LE(Live(), C.m_Capacity) << C.m_pKeys;
	}
}
