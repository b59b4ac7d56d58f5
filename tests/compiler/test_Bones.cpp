// The converter skeleton: slots from names, the node order, tree distances, bones
// from helper objects, vertex influences, bone solids and Bones_Apply.
#include "AseFixture.h"
#include "BoneFixture.h"

#include "TestSupport.h"
#include "XRSkeleton.h"
#include "XWSolid.h"

#include <gtest/gtest.h>

using namespace NBoneFixture;
using NTestSupport::MessageOf;

namespace
{
// m_spMesh and m_Log come from the base fixture. The test framework makes a new fixture object for
// each TEST_F, so clusters and log lines of one test do not reach the next.
class Bones : public NAseFixture::CMeshFixture
{
protected:
	// A cluster of surface "Skin" holding the given vertices (one frame).
	CTM_Cluster* AddCluster(const std::vector<CVec3Dfp32>& _lV, const char* _pSurface = "Skin")
	{
		// Frame 0 is used straight away, so this relies on a cluster arriving with its first frame
		// in place. Positions and normals are parallel arrays and get the same length before the
		// indexed writes; the constant +Z normal is only a filler.
		CTM_Cluster* pCluster = m_spMesh->GetClusterForSurface(_pSurface);
		CTM_VertexFrame& Frame = pCluster->m_lFrames[0];
		Frame.m_lVertices.SetLen(int(_lV.size()));
		Frame.m_lNormals.SetLen(int(_lV.size()));
		for (size_t i = 0; i < _lV.size(); i++)
		{
			Frame.m_lVertices[int(i)] = _lV[i];
			Frame.m_lNormals[int(i)] = CVec3Dfp32(0, 0, 1);
		}
		return pCluster;
	}
	// A bone with an empty name is shown as "-", which lets the expected lists tell a filler bone
	// from a named one.
	std::vector<std::string> NamesOf(const TList_Vector<spCXW_SkeletonBone>& _lBones)
	{
		std::vector<std::string> l;
		for (int i = 0; i < _lBones.Len(); i++)
			l.push_back(_lBones[i]->m_Name.Len() ? _lBones[i]->m_Name.Str() : "-");
		return l;
	}
};
} // namespace

TEST_F(Bones, SlotsFromNames)
{
	struct CCase
	{
		const char* m_pName;
		int m_Rot, m_Move;
	};
	// -1 means that the name gives no slot. The number's base follows its prefix: 07 is octal 7,
	// 0x1F is 16 + 15 = 31, and 08 stops after the 0 because 8 is no octal digit. In PROTECTOR no
	// digit follows ROT, which reads as 0 and not as "no slot". 127 is the highest slot accepted.
	const CCase lCases[] = {
		{"ARM_ROT07", 7, -1},
		{"ARM_ROT08", 0, -1},     // 08 is no octal number
		{"ARM_ROT0x1F", 31, -1},
		{"BIP01_ROT3,MOVE1", 3, 1},
		{"Spine_rot4,move2", 4, 2}, // any letter case
		{"PROTECTOR", 0, -1},     // ROT inside a word counts
		{"Root", -1, -1},
		{"ARM_ROT127", 127, -1},
	};
	for (const CCase& Case : lCases)
	{
		spCXW_SkeletonBone spBone = new CXW_SkeletonBone;
		spBone->ParseName(Case.m_pName);
		// The name is kept whole, slot keys included, so parents must be looked up by the full
		// text.
		EXPECT_EQ(spBone->m_Name, Case.m_pName);
		EXPECT_EQ(spBone->m_iRotSlot, Case.m_Rot) << Case.m_pName;
		EXPECT_EQ(spBone->m_iMoveSlot, Case.m_Move) << Case.m_pName;
	}
	EXPECT_TRUE(m_Log.Has("BIP01_ROT3,MOVE1: Rot-index 3"));
	EXPECT_TRUE(m_Log.Has("BIP01_ROT3,MOVE1: Move-index 1"));

	// Slots outside the track range are refused where they are read.
	for (const char* pName : {"ARM_ROT128", "ARM_ROT-1", "ARM_ROT2147483647"})
	{
		spCXW_SkeletonBone spBone = new CXW_SkeletonBone;
		// rfind with start position 0 can match only at the very beginning, so this tests the
		// prefix and leaves the refused number open. 128 is the first value past the range and -1
		// the first below it.
		EXPECT_EQ(MessageOf([&] { spBone->ParseName(pName); }).rfind("Invalid rotation slot ", 0), 0u) << pName;
	}
	spCXW_SkeletonBone spBone = new CXW_SkeletonBone;
	spCXW_BoneInfluenceVolume spVol = new CXW_BoneInfluenceVolume;
	// A ROT key in a volume's name goes through the same range check as one in the bone's own
	// name.
	EXPECT_EQ(MessageOf([&] { spBone->ParseVolumeKeys(spVol, "VOL,ROT200"); }), "Invalid rotation slot 200");
}

// A bone's place in the list becomes its node index, so a bone with rotation slot n has to stand
// at index n. The cases below cover how gaps are filled and which slot sets are refused.
TEST_F(Bones, NodeOrderFillsGapsAndChecksSlots)
{
	// Slots 0, 1, 3 and a slotless bone: the slotless bone fills slot 2.
	{
		spCXW_Skeleton spSkel = new CXW_Skeleton;
		// The root has the highest slot here, which shows that the order follows the slots and not
		// the place in the tree. The results of MakeBone can be dropped because the parent keeps
		// its children.
		spSkel->m_spRoot = MakeBone("S3", 3);
		MakeBone("S0", 0, spSkel->m_spRoot);
		MakeBone("FREE", -1, spSkel->m_spRoot);
		MakeBone("S1", 1, spSkel->m_spRoot);
		EXPECT_EQ(NamesOf(spSkel->GetBoneList()), (std::vector<std::string>{"S0", "S1", "FREE", "S3"}));
	}
	// Without it a filler of its own stands at 2 and becomes an empty node.
	{
		spCXW_Skeleton spSkel = new CXW_Skeleton;
		spSkel->m_spRoot = MakeBone("S0", 0);
		MakeBone("S1", 1, spSkel->m_spRoot);
		MakeBone("S3", 3, spSkel->m_spRoot);
		EXPECT_EQ(NamesOf(spSkel->GetBoneList()), (std::vector<std::string>{"S0", "S1", "-", "S3"}));
		m_spMesh->Bones_Apply(spSkel);
		CXR_Skeleton* pRT = m_spMesh->m_spSkeleton;
		ASSERT_EQ(pRT->m_lNodes.Len(), 4);
		// The filler takes part as a node with no track and parent 0, but it is not linked as a
		// child: node 0 counts two children, not three.
		EXPECT_EQ(pRT->m_lNodes[2].m_iRotTrack, -1);
		EXPECT_EQ(pRT->m_lNodes[2].m_nChildren, 0);
		EXPECT_EQ(pRT->m_lNodes[2].m_iNodeParent, 0);
		EXPECT_EQ(pRT->m_lNodes[0].m_nChildren, 2);
		EXPECT_EQ(pRT->m_lNodes[3].m_iNodeParent, 0);
		// m_liNodes holds the child indices of the nodes one after another. Only 1 and 3 appear,
		// as the filler at 2 is no one's child.
		ASSERT_EQ(pRT->m_liNodes.Len(), 2);
		EXPECT_EQ(pRT->m_liNodes[0], 1);
		EXPECT_EQ(pRT->m_liNodes[1], 3);
	}
	// Slotless bones fill gaps in depth-first order; the rest follow, last first.
	{
		// Slot 1 is the only gap below the highest slot 2, and F1 is the first slotless bone to
		// reach it. F2 and F3 are left over and are appended at 3 and 4 in reverse, F3 before F2.
		spCXW_Skeleton spSkel = new CXW_Skeleton;
		spSkel->m_spRoot = MakeBone("S0", 0);
		MakeBone("F1", -1, spSkel->m_spRoot);
		MakeBone("S2", 2, spSkel->m_spRoot);
		MakeBone("F2", -1, spSkel->m_spRoot);
		MakeBone("F3", -1, spSkel->m_spRoot);
		EXPECT_EQ(NamesOf(spSkel->GetBoneList()), (std::vector<std::string>{"S0", "F1", "S2", "F3", "F2"}));
	}
	struct CCase
	{
		std::vector<int> m_lSlots;
		const char* m_pMessage;
	};
	// The first number is the root's slot. A missing slot 0 is an error, unlike the gap at 2
	// above, which gets a filler. With 0, 4, 4 the duplicate is reported although slots 1 to 3 are
	// open too.
	const CCase lCases[] = {
		{{1, 2}, "Internal error."},
		{{0, 4, 4}, "Two or more bones use rotation-track 4"},
	};
	for (const CCase& Case : lCases)
	{
		spCXW_Skeleton spSkel = new CXW_Skeleton;
		spSkel->m_spRoot = MakeBone("R", Case.m_lSlots[0]);
		for (size_t i = 1; i < Case.m_lSlots.size(); i++)
			MakeBone("B", Case.m_lSlots[i], spSkel->m_spRoot);
		EXPECT_EQ(MessageOf([&] { spSkel->GetBoneList(); }), Case.m_pMessage);
	}
}

TEST_F(Bones, TreeDistances)
{
	spCXW_SkeletonBone spRoot = MakeBone("R", 0);
	spCXW_SkeletonBone spA = MakeBone("A", 1, spRoot);
	spCXW_SkeletonBone spB = MakeBone("B", 2, spRoot);
	spCXW_SkeletonBone spC = MakeBone("C", 3, spB);
	spCXW_SkeletonBone spLoose = MakeBone("L", 4);
	EXPECT_EQ(spA->TreeDistance_r(spA), 0);
	// The distance counts the edges of the path through the common ancestor: A-R-B is 2 and
	// A-R-B-C is 3.
	EXPECT_EQ(spA->TreeDistance_r(spB), 2);
	EXPECT_EQ(spA->TreeDistance_r(spC), 3);
	EXPECT_EQ(spC->TreeDistance_r(spRoot), 2);
	// L has no path to A, and 10000 stands for that, far above the distances within a tree.
	EXPECT_EQ(spA->TreeDistance_r(spLoose), 10000);
	// C is a grandchild of R. RemoveChild looks at direct children only and fails instead of
	// searching deeper.
	EXPECT_EQ(MessageOf([&] { spRoot->RemoveChild(spC); }), "Bone not a child of this object.");
}

TEST_F(Bones, AttachPoints)
{
	TPtr<CXR_Skeleton> spRT = new CXR_Skeleton;
	m_spMesh->ApplyAttachPoint(spRT, 255, "1.5, 2, -3");
	// The list grows to index + 1 entries, so setting point 255 alone gives 256 entries.
	ASSERT_EQ(spRT->m_lAttachPoints.Len(), 256);
	EXPECT_EQ(spRT->m_lAttachPoints[255].m_iNode, 0);
	EXPECT_FLOAT_EQ(spRT->m_lAttachPoints[255].m_LocalPos.x, 1.5f);
	EXPECT_FLOAT_EQ(spRT->m_lAttachPoints[255].m_LocalPos.z, -3.0f);
	EXPECT_TRUE(m_Log.Has("Attachpoint 255: 1.5,2,-3"));
	EXPECT_EQ(MessageOf([&] { m_spMesh->ApplyAttachPoint(spRT, 256, "0"); }), "Invalid attachment number 256");
	EXPECT_EQ(MessageOf([&] { m_spMesh->ApplyAttachPoint(spRT, -1, "0"); }), "Invalid attachment number -1");
	// The refused numbers left the list as it was, so the range check comes before any growth.
	EXPECT_EQ(spRT->m_lAttachPoints.Len(), 256);
}

TEST_F(Bones, BonesFromHelperObjects)
{
	// The helper class is compared in any letter case ("bone", "BONE"), and a helper of another
	// class, such as the camera, gives no bone.
	const std::string Scene = BoneHelper("HIP_ROT0", nullptr, CVec3Dfp32(0, 0, 0), "bone") +
							  BoneHelper("LEG_ROT1", "HIP_ROT0", CVec3Dfp32(0, -1, 0.5f), "BONE") +
							  BoneHelper("CAM", nullptr, CVec3Dfp32(0, 0, 0), "Camera") +
							  BoneHelper("SECOND_ROT2", nullptr, CVec3Dfp32(0, 0, 0));
	spCXW_Skeleton spSkel = new CXW_Skeleton;
	spSkel->ASE_ParseScene(NAseFixture::Parse(Scene));
	ASSERT_TRUE(spSkel->m_spRoot);
	EXPECT_EQ(spSkel->m_spRoot->m_Name, "HIP_ROT0");
	ASSERT_EQ(spSkel->m_spRoot->m_lspChildren.Len(), 1); // the second top-level bone is dropped
	CXW_SkeletonBone* pLeg = spSkel->m_spRoot->m_lspChildren[0];
	EXPECT_EQ(pLeg->m_pParent, spSkel->m_spRoot.Get());
	// Row 3 of the matrix holds the position. The parent stands at the origin, so these numbers
	// would be the same as local or as world coordinates.
	EXPECT_FLOAT_EQ(pLeg->m_Transform.k[3][1], -1.0f);
	EXPECT_FLOAT_EQ(pLeg->m_Transform.k[3][2], 0.5f);
	EXPECT_FLOAT_EQ(pLeg->m_Transform.k[3][3], 1.0f);
	EXPECT_EQ(spSkel->m_spRoot->FindBone_r("CAM"), nullptr);

	struct CCase
	{
		std::string m_Scene;
		const char* m_pMessage;
	};
	// Each scene breaks one rule, and the whole message is compared, down to the trailing space
	// after VOL. The last two differ only in the box's parent: with no bones in the scene, a box
	// naming a parent and a box naming none fail with different messages.
	const CCase lCases[] = {
		{R"(*HELPEROBJECT {
	*NODE_PARENT "B"
	*HELPER_CLASS "Bone"
}
)", "No root."},
		{BoneHelper("A", nullptr, CVec3Dfp32(0, 0, 0)) + BoneHelper("C", "B", CVec3Dfp32(0, 0, 0)),
			"Undefined parent-bone (B) for node C"},
		{BoneHelper("A", "A", CVec3Dfp32(0, 0, 0)), "Bone A can not be its own parent-bone (A)"},
		{BoneHelper("A", nullptr, CVec3Dfp32(0, 0, 0)) + BoxObject("VOL", "X", CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)),
			"Undefined parent-bone (X) for geometry object VOL "},
		{BoxObject("VOL", "A", CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)), "No bones exported in file."},
		{BoxObject("VOL", nullptr, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)), "No skeleton in file."},
	};
	for (const CCase& Case : lCases)
	{
		spCXW_Skeleton spBad = new CXW_Skeleton;
		EXPECT_EQ(MessageOf([&] { spBad->ASE_ParseScene(NAseFixture::Parse(Case.m_Scene)); }), Case.m_pMessage);
	}
}

TEST_F(Bones, VolumeAndSolidNamesInTheScene)
{
	const std::string Scene = BoneHelper("ARM_ROT0", nullptr, CVec3Dfp32(0, 0, 0)) +
							  BoneHelper("HAND_ROT1,TREEDIST2", "ARM_ROT0", CVec3Dfp32(0, 0, 0)) +
							  BoxObject("PHYS_ARM", "ARM_ROT0", CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)) +
							  BoxObject("phystype2", "ARM_ROT0", CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)) +
							  BoxObject("ARM_PHYSTYPE2", "ARM_ROT0", CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)) +
							  BoxObject("V,FALLOFF2.5,STR0.5,PRIOR3,SURF a; B ;c", "HAND_ROT1,TREEDIST2", CVec3Dfp32(0, 0, 0),
								  CVec3Dfp32(1, 1, 1)) +
							  BoxObject("W,EXCL,STRENGTH2,PRIORITY5", "ARM_ROT0", CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	spCXW_Skeleton spSkel = new CXW_Skeleton;
	spSkel->ASE_ParseScene(NAseFixture::Parse(Scene));
	CXW_SkeletonBone* pArm = spSkel->m_spRoot;
	// A box becomes a physics solid only if its name starts with PHYS, in any letter case.
	// PHYS_ARM has no type number and gets 0, phystype2 gets 2, and ARM_PHYSTYPE2 has the word
	// further in and so becomes a volume.
	ASSERT_EQ(pArm->m_lspPhysSolids.Len(), 2);
	EXPECT_EQ(pArm->m_lspPhysSolids[0]->m_PhysType, 0);
	EXPECT_EQ(pArm->m_lspPhysSolids[1]->m_PhysType, 2);
	EXPECT_TRUE(m_Log.Has("phystype2: New phystype 2"));
	ASSERT_EQ(pArm->m_lspVolumes.Len(), 2); // ARM_PHYSTYPE2 and W
	EXPECT_EQ(pArm->m_lspVolumes[0]->m_spMesh->m_lFaces.Len(), 12);

	// W: EXCL lifts priority 0 to 1, STRENGTH2 reads STR with no number, PRIORITY5 PRIOR.
	CXW_BoneInfluenceVolume* pW = pArm->m_lspVolumes[1];
	// A key's number must follow it directly. After PRIOR comes "ITY5", which reads as 0 and
	// replaces the 1 that EXCL had set, so the final priority is 0 although the log reports 1.
	EXPECT_EQ(pW->m_Priority, 0.0);
	EXPECT_EQ(pW->m_Strength, 0.0f);
	EXPECT_TRUE(m_Log.Has("ARM_ROT0: Exclusive.  => Priority 1"));

	CXW_SkeletonBone* pHand = pArm->m_lspChildren[0];
	ASSERT_EQ(pHand->m_lspVolumes.Len(), 1);
	CXW_BoneInfluenceVolume* pV = pHand->m_lspVolumes[0];
	EXPECT_FLOAT_EQ(pV->m_Falloff, 2.5f);
	EXPECT_FLOAT_EQ(pV->m_Strength, 0.5f);
	EXPECT_EQ(pV->m_Priority, 3.0);
	EXPECT_EQ(pHand->m_TreeDist, 2); // from the bone's own name
	// "SURF a; B ;c" is split at the semicolons, the blanks are trimmed and the names are stored
	// in upper case; lookups ignore letter case.
	ASSERT_EQ(pV->m_lSurfaces.Len(), 3);
	EXPECT_EQ(pV->m_lSurfaces[1], "B");
	EXPECT_TRUE(pV->AppliesToSurface("c"));
	EXPECT_FALSE(pV->AppliesToSurface("d"));
	// The suffix is added to the stored names in place ("C" becomes "CL1"), so the lookups by
	// plain name have to come before it.
	pHand->AddSurfaceSuffix_r("L1");
	EXPECT_EQ(pV->m_lSurfaces[2], "CL1");
}

TEST_F(Bones, DistanceToAClosedMesh)
{
	spCMAX_Mesh spBox = BoxMesh(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	EXPECT_FLOAT_EQ(spBox->GetDistance(CVec3Dfp32(0.5f, 0.5f, 0.5f)), 0.0f);
	EXPECT_NEAR(spBox->GetDistance(CVec3Dfp32(1.5f, 0.5f, 0.5f)), 0.5f, 1e-5f); // over a face
	// The nearest point is on the edge x = 1, y = 1, one unit away along both axes, hence the root
	// of 1 + 1. The corner case below adds the third axis.
	EXPECT_NEAR(spBox->GetDistance(CVec3Dfp32(2.0f, 2.0f, 0.5f)), M_Sqrt(2.0f), 1e-5f); // off an edge
	EXPECT_NEAR(spBox->GetDistance(CVec3Dfp32(-1.0f, -1.0f, -1.0f)), M_Sqrt(3.0f), 1e-5f); // off a corner
	spCMAX_Mesh spEmpty = new CMAX_Mesh;
	// A mesh without faces gives a huge distance and not 0, so it cannot pass for a volume that
	// contains the point.
	EXPECT_FLOAT_EQ(spEmpty->GetDistance(CVec3Dfp32(0, 0, 0)), 1e14f);
}

TEST_F(Bones, InfluencesWeighPriorityTreeAndWeight)
{
	// A and B neighbours; the vertex inside A's volume, 0.5 outside B's.
	spCXW_Skeleton spSkel = new CXW_Skeleton;
	spSkel->m_spRoot = MakeBone("A", 0);
	spCXW_SkeletonBone spB = MakeBone("B", 1, spSkel->m_spRoot);
	AddVolume(spSkel->m_spRoot, CVec3Dfp32(-1, -1, -1), CVec3Dfp32(1, 1, 1));
	CXW_BoneInfluenceVolume* pVolB = AddVolume(spB, CVec3Dfp32(1.5f, -1, -1), CVec3Dfp32(3, 1, 1));
	CTM_Cluster* pCluster = AddCluster({CVec3Dfp32(1, 0, 0), CVec3Dfp32(2, 0, 0)});
	m_spMesh->Bones_CalcInfluence(pCluster, spSkel);
	// A volume's weight falls off as 1 - distance / 4 here. The vertex at x = 1 touches A's box
	// (weight 1) and is 0.5 from B's box (0.875). Divided by the sum 1.875 this gives 0.533 and
	// 0.467.
	auto l = InfluencesOf(pCluster, 0);
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[0].first, 0);
	EXPECT_NEAR(l[0].second, 0.533f, 0.001f);
	EXPECT_EQ(l[1].first, 1);
	EXPECT_NEAR(l[1].second, 0.467f, 0.001f);
	EXPECT_TRUE(m_Log.Has("Average bones/vertex 2.000000"));

	// B exclusive: merely near still counts as priority 0; inside both goes to B alone.
	pVolB->m_Priority = 1.0;
	TPtr<CTriangleMesh> spOther = new CTriangleMesh;
	CTM_Cluster* pC2 = spOther->GetClusterForSurface("Skin");
	// The first vertex is 0.5 outside B's box, which starts at x = 1.5. The second, at 1.7, is
	// inside B and also inside the second box that A gets below, so only there does priority
	// decide.
	for (const CVec3Dfp32& v : {CVec3Dfp32(1, 0, 0), CVec3Dfp32(1.7f, 0, 0)})
	{
		pC2->m_lFrames[0].m_lVertices.Add(v);
		pC2->m_lFrames[0].m_lNormals.Add(CVec3Dfp32(0, 0, 1));
	}
	AddVolume(spSkel->m_spRoot, CVec3Dfp32(1, -1, -1), CVec3Dfp32(2, 1, 1)); // A reaches into B
	spOther->Bones_CalcInfluence(pC2, spSkel);
	EXPECT_EQ(InfluencesOf(pC2, 0).size(), 2u);
	// B claims this vertex with priority 1 and A with 0. The lower priority is dropped altogether
	// rather than blended, which leaves B with the full weight.
	auto lInside = InfluencesOf(pC2, 1);
	ASSERT_EQ(lInside.size(), 1u);
	EXPECT_EQ(lInside[0].first, 1);
	EXPECT_FLOAT_EQ(lInside[0].second, 1.0f);
}

TEST_F(Bones, TheOrderOfVolumesMatters)
{
	// V1 at distance 1 (strength 0.1), V2 at distance 2 (strength 1), falloff 4.
	const CVec3Dfp32 p(0, 0, 0);
	for (bool bV2First : {true, false})
	{
		// Each pass needs a bone of its own, or the volumes of the first order would still be
		// there in the second.
		spCXW_SkeletonBone spBone = MakeBone("A", 0);
		auto AddV1 = [&] { AddVolume(spBone, CVec3Dfp32(1, -1, -1), CVec3Dfp32(2, 1, 1), 0.0, 0.1f); };
		auto AddV2 = [&] { AddVolume(spBone, CVec3Dfp32(2, -1, -1), CVec3Dfp32(3, 1, 1), 0.0, 1.0f); };
		if (bV2First)
		{
			AddV2();
			AddV1();
		}
		else
		{
			AddV1();
			AddV2();
		}
		fp32 Weight, Priority;
		spBone->GetInfluence(p, Weight, Priority, "Skin");
		// V1 gives (1 - 1/4) * 0.1 = 0.075 and V2 gives (1 - 2/4) * 1 = 0.5. In both orders the
		// first volume's claim stands: the later one is either nearer but weaker, or stronger but
		// farther.
		EXPECT_NEAR(Weight, bV2First ? 0.5f : 0.075f, 1e-5f);
		EXPECT_EQ(Priority, 0.0f);
	}
	// Without a volume for the surface the bone keeps its start claim.
	spCXW_SkeletonBone spBone = MakeBone("A", 0);
	AddVolume(spBone, CVec3Dfp32(-1, -1, -1), CVec3Dfp32(1, 1, 1))->m_lSurfaces.Add("Other");
	fp32 Weight, Priority;
	// The return value is the distance; weight and priority come back through the references. The
	// start claim is very far, very low in priority and almost weightless, so a claim from a
	// matching volume beats it.
	EXPECT_EQ(spBone->GetInfluence(p, Weight, Priority, "Skin"), 1e8f);
	EXPECT_EQ(Priority, -1000000.0f);
	EXPECT_FLOAT_EQ(Weight, 0.0001f);
	spBone->GetInfluence(p, Weight, Priority, "OTHER");
	EXPECT_EQ(Weight, 1.0f);
}

TEST_F(Bones, InfluenceLimits)
{
	// Four bones claim the vertex with priority 0: the root (closest) and three
	// children; the three largest weights stay and sum to 1.
	spCXW_Skeleton spSkel = new CXW_Skeleton;
	spSkel->m_spRoot = MakeBone("R", 0);
	AddVolume(spSkel->m_spRoot, CVec3Dfp32(0.5f, -1, -1), CVec3Dfp32(5, 1, 1));
	// The boxes start at x = 0.5 for the root and at 1.0, 1.5 and 2.0 for the children, so the
	// weights at the origin are 0.875, 0.75, 0.625 and 0.5. The last one is cut.
	for (int i = 1; i <= 3; i++)
		AddVolume(MakeBone("C", i, spSkel->m_spRoot), CVec3Dfp32(0.5f + 0.5f * fp32(i), -1, -1), CVec3Dfp32(5, 1, 1));
	// A chain R2 - M - E: E is two steps from the best bone R2 and dropped.
	spCXW_Skeleton spChain = new CXW_Skeleton;
	spChain->m_spRoot = MakeBone("R2", 0);
	spCXW_SkeletonBone spM = MakeBone("M", 1, spChain->m_spRoot);
	AddVolume(spChain->m_spRoot, CVec3Dfp32(0.5f, -1, -1), CVec3Dfp32(5, 1, 1));
	// E's box is only 1 away and its weight of 0.75 would count, but the path R2-M-E has two edges
	// and the bone's tree distance allows one.
	AddVolume(MakeBone("E", 2, spM), CVec3Dfp32(1, -1, -1), CVec3Dfp32(5, 1, 1));
	// Bones without volumes: node 0 takes every vertex.
	spCXW_Skeleton spBare = new CXW_Skeleton;
	spBare->m_spRoot = MakeBone("R3", 0);
	MakeBone("X", 1, spBare->m_spRoot);

	CTM_Cluster* pCluster = AddCluster({CVec3Dfp32(0, 0, 0)});
	m_spMesh->Bones_CalcInfluence(pCluster, spSkel);
	auto l = InfluencesOf(pCluster, 0);
	ASSERT_EQ(l.size(), 3u);
	EXPECT_EQ(l[0].first, 0);
	EXPECT_EQ(l[1].first, 1);
	EXPECT_EQ(l[2].first, 2);
	EXPECT_NEAR(l[0].second + l[1].second + l[2].second, 1.0f, 1e-6f);
	// The weights are scaled after the cut: the three kept ones sum to 0.875 + 0.75 + 0.625 =
	// 2.25, and the dropped 0.5 has no part in it.
	EXPECT_NEAR(l[0].second, 0.875f / 2.25f, 1e-5f);

	for (CXW_Skeleton* pSkel : {spChain.Get(), spBare.Get()})
	{
		// The cluster is used again, so the records of the previous skeleton are dropped and what
		// is read back belongs to this pass.
		pCluster->m_lBDInfluence.SetLen(0);
		m_spMesh->Bones_CalcInfluence(pCluster, pSkel);
		auto lOne = InfluencesOf(pCluster, 0);
		ASSERT_EQ(lOne.size(), 1u);
		EXPECT_EQ(lOne[0].first, 0);
		EXPECT_FLOAT_EQ(lOne[0].second, 1.0f);
	}
}

TEST_F(Bones, AClusterWhoseInfluencesPassTheFirstIndexFails)
{
	// Two bones share each vertex: 33,000 vertices need more than 65,535 records. The
	// volumes are single faces (every point behind the face is inside), which keeps
	// the 66,000 distance tests cheap.
	spCXW_Skeleton spSkel = new CXW_Skeleton;
	spSkel->m_spRoot = MakeBone("A", 0);
	spCXW_SkeletonBone spB = MakeBone("B", 1, spSkel->m_spRoot);
	for (CXW_SkeletonBone* pBone : {spSkel->m_spRoot.Get(), spB.Get()})
	{
		spCXW_BoneInfluenceVolume spVol = new CXW_BoneInfluenceVolume;
		spVol->m_spMesh = new CMAX_Mesh;
		spVol->m_spMesh->SetNumVertices(3);
		// The triangle lies in the plane z = 1 and the vertices at the origin are behind it, so
		// both bones claim each vertex. The corner order sets which side is behind.
		spVol->m_spMesh->m_lVertices[0][0] = CVec3Dfp32(0, 0, 1);
		spVol->m_spMesh->m_lVertices[1][0] = CVec3Dfp32(1, 0, 1);
		spVol->m_spMesh->m_lVertices[2][0] = CVec3Dfp32(0, 1, 1);
		CMAX_Face Face;
		for (int k = 0; k < 3; k++)
			Face.m_iV[k] = k;
		spVol->m_spMesh->m_lFaces.Add(Face);
		pBone->m_lspVolumes.Add(spVol);
	}
	std::vector<CVec3Dfp32> lV(33000, CVec3Dfp32(0, 0, 0));
	CTM_Cluster* pCluster = AddCluster(lV);
	// 33,000 vertices with two records each make 66,000. Counting from zero, vertex 32,768 would
	// start at record 65,536, which no longer fits in 16 bits.
	EXPECT_EQ(MessageOf([&] { m_spMesh->Bones_CalcInfluence(pCluster, spSkel); }),
		"More than 65535 bone influences in cluster Skin");
}

TEST_F(Bones, ApplyBuildsNodesLogAndSolids)
{
	// Volumes on three bones and no physics solid: three deformation solids.
	spCXW_Skeleton spSkel = new CXW_Skeleton;
	spSkel->m_spRoot = MakeBone("A", 0);
	spCXW_SkeletonBone spB = MakeBone("B", 1, spSkel->m_spRoot);
	spCXW_SkeletonBone spC = MakeBone("C", 2, spB);
	// The move slot is set by hand, apart from the rotation slot 2, so the checks below can tell
	// the two tracks of the node apart.
	spC->m_iMoveSlot = 1;
	spC->m_Transform.k[3][0] = 2.0f;
	for (CXW_SkeletonBone* pBone : {spSkel->m_spRoot.Get(), spB.Get(), spC.Get()})
		AddVolume(pBone, CVec3Dfp32(-1, -1, -1), CVec3Dfp32(1, 1, 1));
	AddCluster({CVec3Dfp32(0, 0, 0)});
	m_spMesh->Bones_Apply(spSkel);
	ASSERT_EQ(m_spMesh->m_lSolids.Len(), 3);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(m_spMesh->m_lSolids[i].m_iNode, i);
		EXPECT_EQ(m_spMesh->m_lSolids[i].m_Field2, 0);
		EXPECT_EQ(m_spMesh->m_lSolids[i].m_lPlanes.Len(), 6);
	}
	// The two triangles of each box side share a plane, so 12 faces merge into 6, once for each of
	// the three volumes.
	EXPECT_EQ(m_Log.Count("Faces 12, Planes 6, Final faces 6"), 3);
	EXPECT_TRUE(m_Log.Has("3 deformation solids."));
	EXPECT_TRUE(m_Log.Has("0 physics solids."));
	EXPECT_TRUE(m_Log.Has("0, DEFORM, Rot 0, Move -1, TreeDist 1, (A), (0.000,0.000,0.000), SOLIDS,  (Tri 12, Verts 8)"));
	// C lies two levels below the root and its log line is indented by six spaces, the root's by
	// none; the spaces are part of the match.
	EXPECT_TRUE(m_Log.Has("      2, DEFORM, Rot 2, Move 1, TreeDist 1, (C), (2.000,0.000,0.000), SOLIDS,  (Tri 12, Verts 8)"));
	CXR_Skeleton* pRT = m_spMesh->m_spSkeleton;
	ASSERT_EQ(pRT->m_lNodes.Len(), 3);
	EXPECT_EQ(pRT->m_lNodes[2].m_iNodeParent, 1);
	EXPECT_EQ(pRT->m_lNodes[2].m_iMoveTrack, 1);
	EXPECT_FLOAT_EQ(pRT->m_lNodes[2].m_LocalCenter.x, 2.0f);
	// The flat child list of the chain is 1, 2. Node 0's children start at position 0 and node 1's
	// at position 1.
	EXPECT_EQ(pRT->m_lNodes[1].m_iiNodeChildren, 1);

	// One physics solid anywhere: the model's solids are the physics solids only.
	spCXW_BonePhysicsSolid spPhys = new CXW_BonePhysicsSolid;
	spPhys->m_spMesh = BoxMesh(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	spPhys->m_PhysType = 3;
	// The skeleton keeps its three volumes, yet this single solid switches the whole model over:
	// the count below is 1, not 4.
	spC->m_lspPhysSolids.Add(spPhys);
	// Without this the lines of the first run would still be in the log and could satisfy the
	// checks meant for the second.
	m_Log.Clear();
	TPtr<CTriangleMesh> spMesh2 = new CTriangleMesh;
	spMesh2->Bones_Apply(spSkel);
	ASSERT_EQ(spMesh2->m_lSolids.Len(), 1);
	EXPECT_EQ(spMesh2->m_lSolids[0].m_iNode, 2);
	EXPECT_EQ(spMesh2->m_lSolids[0].m_Field2, 3);
	EXPECT_TRUE(m_Log.Has("      2, PHYS SOLIDS,  (Tri 12, Verts 8)"));
	EXPECT_TRUE(m_Log.Has("1 physics solids."));

	// Without a converter skeleton: an empty run-time skeleton, the solids untouched.
	spMesh2->Bones_Apply(nullptr);
	// This mesh already has a run-time skeleton, and a null argument leaves it in place with its
	// three nodes. Only a mesh without one gets a new, empty skeleton.
	EXPECT_EQ(spMesh2->m_spSkeleton->m_lNodes.Len(), 3);
	TPtr<CTriangleMesh> spMesh3 = new CTriangleMesh;
	spMesh3->m_lSolids.SetLen(2);
	spMesh3->Bones_Apply(nullptr);
	ASSERT_TRUE(spMesh3->m_spSkeleton);
	EXPECT_EQ(spMesh3->m_spSkeleton->m_lNodes.Len(), 0);
	EXPECT_EQ(spMesh3->m_lSolids.Len(), 2);
}

TEST_F(Bones, ApplyLimitsRotationSlots)
{
	// Slots 0 .. 41 on a chain: 40 passes, 41 fails once the nodes before it are set.
	for (int Last : {40, 41})
	{
		spCXW_Skeleton spSkel = new CXW_Skeleton;
		spSkel->m_spRoot = MakeBone("B0", 0);
		// A raw pointer is enough to walk down the chain, as each parent holds on to the child
		// just made.
		CXW_SkeletonBone* pParent = spSkel->m_spRoot;
		for (int i = 1; i <= Last; i++)
			pParent = MakeBone("B", i, pParent);
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		if (Last == 40)
			spMesh->Bones_Apply(spSkel);
		else
			EXPECT_EQ(MessageOf([&] { spMesh->Bones_Apply(spSkel); }), "Invalid rotation slot 41");
		// The node list has its full length even when slot 41 is refused, so it is sized before
		// the slots are checked. After the failure the mesh is left with a skeleton that is only
		// partly filled in.
		EXPECT_EQ(spMesh->m_spSkeleton->m_lNodes.Len(), Last + 1);

		// The skeleton-only form has no limit and builds no solids.
		TPtr<CTriangleMesh> spCore = new CTriangleMesh;
		CTriangleMesh::Bones_Apply(spCore.Get(), spSkel, "L1");
		EXPECT_EQ(spCore->m_spSkeleton->m_lNodes.Len(), Last + 1);
		// For the chain ending at 41 the last node carries track 41, the very slot that the member
		// form refused.
		EXPECT_EQ(spCore->m_spSkeleton->m_lNodes[Last].m_iRotTrack, Last);
	}
}
