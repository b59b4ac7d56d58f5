// The joint hierarchy: slots, parents, leaf masks, the pair scaling, the limits, and
// the per-frame transforms.
#include "JointHierarchy.h"

#include "ConsoleScope.h"
#include "XRSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace NTestSupport;

namespace
{
// A skeleton from each node's position and child nodes.
TPtr<CXR_Skeleton> Skeleton(const std::vector<CVec3Dfp32>& _lPos, const std::vector<std::vector<int>>& _lChildren)
{
	// Children are stored in one shared index list, m_liNodes, and each node keeps only its start
	// in that list and its count.
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	for (size_t i = 0; i < _lPos.size(); i++)
	{
		CXR_SkeletonNode Node;
		Node.m_LocalCenter = _lPos[i];
		// The start is read before this node's children are appended, so it points at the first of
		// them. For the children {{1}, {2}, {}} the starts are 0, 1 and 2, the counts 1, 1 and 0,
		// and the shared list is {1, 2}.
		Node.m_iiNodeChildren = int16(spSkel->m_liNodes.Len());
		Node.m_nChildren = int16(_lChildren[i].size());
		for (int c : _lChildren[i])
			spSkel->m_liNodes.Add(int16(c));
		spSkel->m_lNodes.Add(Node);
	}
	return spSkel;
}
} // namespace

TEST(JointHierarchy, ChainsAndLeavesGetSlotsParentsAndMasks)
{
	TPtr<CXR_Skeleton> spChain = Skeleton({{0, 0, 0}, {0, 0, 2}, {0, 3, 2}}, {{1}, {2}, {}});
	std::vector<CJoint> lJoints(3);
	CJointHierarchy H;
	ASSERT_TRUE(H.Build(spChain, lJoints.data()));
	EXPECT_EQ(H.m_nJoints, 3);
	// 255 stands for "no parent" at the root.
	const int lParents[3] = {255, 0, 1};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(lJoints[i].GetParent(), lParents[i]) << i;
		// The chain has a single leaf, so its bit 0 is handed up through every ancestor.
		EXPECT_EQ(lJoints[i].m_LeafMask, 1) << i;
		EXPECT_EQ(lJoints[i].GetNode(), i);
	}
	// Directions run from the joint to its parent: (0, 0, 0) - (0, 0, 2), normalised, is (0, 0,
	// -1).
	EXPECT_EQ(lJoints[1].GetDirection(), CVec3Dfp32(0, 0, -1));
	EXPECT_EQ(lJoints[1].m_Length, 2.0f);
	EXPECT_EQ(lJoints[2].GetDirection(), CVec3Dfp32(0, -1, 0));
	// The root has no bone towards a parent, so its length stays zero.
	EXPECT_EQ(lJoints[0].m_Length, 0.0f);

	// The root lists node 2 before node 1, which makes slot numbers and node numbers differ.
	TPtr<CXR_Skeleton> spFork = Skeleton({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 1}, {}, {}});
	CJointHierarchy F;
	ASSERT_TRUE(F.Build(spFork, lJoints.data()));
	EXPECT_EQ(lJoints[0].GetNumChildren(), 2);
	// This is a slot, not a node: the first child's node is 2.
	EXPECT_EQ(lJoints[0].GetChild(0), 1);
	// Children go into consecutive slots in child-list order: node 2 first.
	EXPECT_EQ(lJoints[1].GetNode(), 2);
	EXPECT_EQ(lJoints[2].GetNode(), 1);
	EXPECT_EQ(lJoints[1].m_LeafMask, 1);
	EXPECT_EQ(lJoints[2].m_LeafMask, 2);
	// A parent's mask is the union of its children's masks: 1 | 2 = 3.
	EXPECT_EQ(lJoints[0].m_LeafMask, 3);
}

TEST(JointHierarchy, ThirtyTwoLeavesFitAndTheNextIsReported)
{
	// The leaf mask has 32 bits, so 32 leaves fill it exactly and 33 is the first count that does
	// not fit.
	for (int nLeaves : {32, 33})
	{
		std::vector<CVec3Dfp32> lPos(1 + nLeaves, CVec3Dfp32(0, 0, 0));
		std::vector<std::vector<int>> lChildren(1 + nLeaves);
		for (int i = 1; i <= nLeaves; i++)
		{
			lPos[i] = CVec3Dfp32(fp32(i), 0, 0);
			// All leaves hang directly under the root in ascending order, so leaf i lands in slot
			// i and should get bit i - 1.
			lChildren[0].push_back(i);
		}
		TPtr<CXR_Skeleton> spSkel = Skeleton(lPos, lChildren);
		std::vector<CJoint> lJoints(1 + nLeaves);
		CConsoleScope Console;
		CJointHierarchy H;
		// Too many leaves is an error message, not a refusal: Build still succeeds with 33.
		ASSERT_TRUE(H.Build(spSkel, lJoints.data()));
		for (int i = 1; i <= 32; i++)
			EXPECT_EQ(uint32(lJoints[i].m_LeafMask), 1u << (i - 1)) << i;
		EXPECT_EQ(uint32(lJoints[0].m_LeafMask), 0xFFFFFFFFu);
		const bool bReported = Console.Has("ERROR: Too many leaf joints in skeleton hierarchy (Max is 32)!");
		EXPECT_EQ(bReported, nLeaves == 33);
		if (nLeaves == 33)
		{
			// The surplus leaf gets an empty mask; it does not share a bit with an earlier leaf.
			EXPECT_EQ(lJoints[33].m_LeafMask, 0);
		}
	}
}

TEST(JointHierarchy, PairTableScalesTheBoneLength)
{
	// Every bone is 4 long, so an expected scaled length divided by 4 is the factor under test.
	TPtr<CXR_Skeleton> spChain = Skeleton({{0, 0, 0}, {0, 0, 4}, {0, 0, 8}, {0, 0, 12}}, {{1}, {2}, {3}, {}});
	std::vector<CJoint> lJoints(4);
	// (a, b) per slot: slot 1 r1 = 0 keeps the length; slot 2 r1 = 0.5, parent 0:
	// v = 0.5 pi / 2 > 0 becomes (v - 1) / 2 + 1; slot 3 r1 = -1, r2 = 0.5: v < 0 kept.
	const CVec2Dfp32 lPairs[4] = {{0, 0}, {0, 0}, {1, 0.5f}, {-2, 0.5f}};
	CJointHierarchy H;
	// The table is indexed by slot and has to be in place before Build, which writes the scaled
	// lengths.
	H.m_pPairs = lPairs;
	H.m_nPairs = 4;
	ASSERT_TRUE(H.Build(spChain, lJoints.data()));
	const fp32 Pi = fp32(M_PI);
	EXPECT_EQ(lJoints[1].m_ScaledLength, 4.0f);
	// v2 is about 0.785, so the factor is (0.785 - 1) / 2 + 1 = 0.893 and the scaled length about
	// 3.57.
	const fp32 v2 = (0.5f * Pi + 0.0f * Pi) * 0.5f;
	EXPECT_FLOAT_EQ(lJoints[2].m_ScaledLength, 4.0f * ((v2 - 1.0f) * 0.5f + 1.0f));
	// v3 is about -0.785 and is used as it is, so the scaled length comes out negative, about
	// -3.14.
	const fp32 v3 = (-1.0f * Pi + 0.5f * Pi) * 0.5f;
	EXPECT_FLOAT_EQ(lJoints[3].m_ScaledLength, 4.0f * v3);
	// Outside the table the scaled length is not written.
	H.m_nPairs = 2;
	// A marker no calculation here yields: with two pairs only slots 0 and 1 are covered, so slot
	// 3 must still hold it after Build.
	lJoints[3].m_ScaledLength = -9.0f;
	ASSERT_TRUE(H.Build(spChain, lJoints.data()));
	EXPECT_EQ(lJoints[3].m_ScaledLength, -9.0f);
}

TEST(JointHierarchy, CoincidentJointsAndOversizedSkeletons)
{
	// Two nodes at the same point leave no direction to normalise; the result must be a zero
	// vector and not a division by zero.
	TPtr<CXR_Skeleton> spSame = Skeleton({{1, 1, 1}, {1, 1, 1}}, {{1}, {}});
	// 200 joints are more than any skeleton here needs, so the refusal below comes from the node
	// limit and not from this array.
	std::vector<CJoint> lJoints(200);
	CJointHierarchy H;
	ASSERT_TRUE(H.Build(spSame, lJoints.data()));
	EXPECT_EQ(lJoints[1].GetDirection(), CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(lJoints[1].m_Length, 0.0f);

	std::vector<CVec3Dfp32> lPos(129, CVec3Dfp32(0, 0, 0));
	std::vector<std::vector<int>> lChildren(129);
	// Each node has the next one as its only child, and node 128 ends the chain.
	for (int i = 0; i < 128; i++)
		lChildren[i].push_back(i + 1);
	CConsoleScope Console;
	TPtr<CXR_Skeleton> spBig = Skeleton(lPos, lChildren);
	EXPECT_FALSE(H.Build(spBig, lJoints.data()));
	// H still held two joints from the build above; a refused build leaves none behind.
	EXPECT_EQ(H.m_nJoints, 0);
	// The literal is split because a hex escape takes in every hex digit that follows, and "cf00"
	// would become part of \xA7.
	EXPECT_TRUE(Console.Has("\xA7" "cf00ERROR: (CJointHierarchy::Build) Skeleton of 129 nodes, a joint hierarchy holds 1 to 128."));

	// 128 nodes are the limit: the last slot is 127.
	lPos.pop_back();
	lChildren.pop_back();
	// Node 127 still names the removed node 128 as its child; clearing the list makes it the leaf.
	lChildren.back().clear();
	TPtr<CXR_Skeleton> spMax = Skeleton(lPos, lChildren);
	ASSERT_TRUE(H.Build(spMax, lJoints.data()));
	EXPECT_EQ(lJoints[127].GetParent(), 126);
	EXPECT_EQ(lJoints[0].m_LeafMask, 1);
}

TEST(JointHierarchy, TransformsFollowTheBoneMatrices)
{
	TPtr<CXR_Skeleton> spChain = Skeleton({{0, 0, 0}, {0, 0, 2}, {0, 2, 2}}, {{1}, {2}, {}});
	std::vector<CJoint> lJoints(3);
	CJointHierarchy H;
	ASSERT_TRUE(H.Build(spChain, lJoints.data()));
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(3);
	// Every bone moved by (10, 0, 0).
	for (int i = 0; i < 3; i++)
		spInst->m_pBoneTransform[i].k[3][0] = 10.0f;

	// Counts the calls of the hook that Build makes.
	struct CCounted : public CJointHierarchyTransform
	{
		int m_nBuilt = 0;
		void OnBuilt() override { m_nBuilt++; }
	} T;
	std::vector<CJointTransform> lT(3);
	// The three pointers are set by hand here before Build; Init does the same with checks in the
	// next test.
	T.m_pSkeletonInst = spInst;
	T.m_pHierarchy = &H;
	T.m_pTransforms = lT.data();
	T.Build();
	// The hook runs once for the whole build, not once for each of the three joints.
	EXPECT_EQ(T.m_nBuilt, 1);
	EXPECT_EQ(lT[0].m_pJoint, &lJoints[0]);
	EXPECT_EQ(lT[0].m_Mat.GetRow(3), CVec3Dfp32(10, 0, 0));
	// The node's rest position moved by its bone: (0, 2, 2) + (10, 0, 0).
	EXPECT_EQ(lT[2].m_Mat.GetRow(3), CVec3Dfp32(10, 2, 2));
	EXPECT_EQ(lT[1].m_Dir, CVec3Dfp32(0, 0, -1));
	EXPECT_EQ(lT[1].m_Length, 2.0f);
	EXPECT_EQ(lT[0].m_Length, 0.0f);
	// Joint 2's frame: its x axis along its bone direction (towards the parent).
	EXPECT_NEAR(lT[2].m_Mat.k[0][1], -1.0f, 1e-6f);
	// Index 3 is one past the last joint and is answered with null.
	EXPECT_EQ(T.GetTransform(3), nullptr);
}

TEST(JointHierarchy, InitRefusesWhatItCannotHoldAndTransformsNeedAMatchingPose)
{
	TPtr<CXR_Skeleton> spChain = Skeleton({{0, 0, 0}, {0, 0, 2}, {0, 2, 2}}, {{1}, {2}, {}});
	TPtr<CXR_Skeleton> spEmpty = new CXR_Skeleton;
	std::vector<CJoint> lJoints(3);
	CConsoleScope Console;
	CJointHierarchy H;
	EXPECT_FALSE(H.Init(nullptr, lJoints.data(), 3));
	EXPECT_FALSE(H.Init(spEmpty, lJoints.data(), 3));
	EXPECT_FALSE(H.Init(spChain, lJoints.data(), 2)); // more nodes than the storage holds
	EXPECT_FALSE(H.Init(spChain, nullptr, 3));
	// Init turns the empty skeleton away before Build gets to report it.
	EXPECT_FALSE(Console.Has("\xA7" "cf00ERROR: (CJointHierarchy::Build) Skeleton of 0 nodes, a joint hierarchy holds 1 to 128."));
	// The refusals above leave H usable for a valid skeleton.
	ASSERT_TRUE(H.Init(spChain, lJoints.data(), 3));
	EXPECT_EQ(H.m_nJoints, 3);
	EXPECT_EQ(H.m_pSkeleton, spChain.Get());
	EXPECT_EQ(lJoints[2].GetParent(), 1);

	std::vector<CJointTransform> lT(3);
	CJointHierarchyTransform T;
	TPtr<CXR_SkeletonInstance> spPose = new CXR_SkeletonInstance;
	spPose->Create(4);
	EXPECT_FALSE(T.Init(&H, spPose, lT.data())); // a pose of four bones for three joints
	// A refused Init must not leave the hierarchy attached.
	EXPECT_EQ(T.m_pHierarchy, nullptr);
	EXPECT_FALSE(T.Init(nullptr, spPose, lT.data()));
	EXPECT_FALSE(T.Init(&H, nullptr, lT.data()));
	spPose->Create(3);
	for (int i = 0; i < 3; i++)
		spPose->m_pBoneTransform[i].k[3][1] = 5.0f;
	ASSERT_TRUE(T.Init(&H, spPose, lT.data()));
	EXPECT_EQ(T.m_pHierarchy, &H);
	EXPECT_EQ(T.m_pSkeletonInst, spPose.Get());
	// Init has already built the transforms, with no separate Build call: (0, 2, 2) + (0, 5, 0).
	EXPECT_EQ(lT[2].m_Mat.GetRow(3), CVec3Dfp32(0, 7, 2));
	EXPECT_EQ(lT[2].m_pJoint, &lJoints[2]);
}
