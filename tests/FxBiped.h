// A standing character skeleton for the effect tests and the effect fuzz target: 37
// nodes in the order of the named joints of the skeleton effects (node i is joint i of
// their joint tree), two hand attach points, and a pose whose bone matrices place it
// in the world. No GoogleTest here. Main thread only.
//
// The tree, with depths: root 0 - pelvis 1 - right leg, left leg and spine 2; each
// leg: knee 3, foot 4 (the leaf bits 0x1 and 0x2); spine - torso 3 - neck and both
// shoulders 4; neck - head 5 - jaw 6 (over the lower lip 7, leaf bit 0x4) and nine
// face leaves; each shoulder - arm 5 - elbow 6 - hand 7 - first finger 8 (over the
// second finger, resp. the left weapon, 9: leaf bits 0x1000 and 0x4000) and the
// other hand leaf. 16 leaves in all.
#ifndef FXBIPED_H
#define FXBIPED_H

#include "XRSkeleton.h"

#include <vector>

namespace NFxBiped
{
enum
{
	BIPED_NODES = 37,
};

// The children of each node.
inline const std::vector<std::vector<int>>& Children()
{
	static const std::vector<std::vector<int>> s_l = {
		{1}, {2, 3, 4}, {5}, {7}, {9}, {6}, {}, {8}, {}, {10, 11, 12}, // 0-9
		{13}, {25}, {31}, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23},     // 10-13
		{24}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},                   // 14-24
		{26}, {27}, {28, 29}, {30}, {}, {},                             // 25-30
		{32}, {33}, {34, 35}, {36}, {}, {},                             // 31-36
	};
	return s_l;
}

// Rest positions: a figure about 70 units tall facing +x, right side at -y.
inline const std::vector<CVec3Dfp32>& RestPositions()
{
	static const std::vector<CVec3Dfp32> s_l = {
		{0, 0, 0}, {0, 0, 36}, {0, -6, 34}, {0, 6, 34}, {0, 0, 40}, // root, pelvis, legs, spine
		{0, -6, 18}, {2, -6, 2}, {0, 6, 18}, {2, 6, 2},             // knees, feet
		{0, 0, 50}, {0, 0, 58}, {0, -8, 56}, {0, 8, 56},           // torso, neck, shoulders
		{0, 0, 64},                                                 // head
		{2, 0, 61}, {3, -2, 66}, {3, 2, 66}, {3, 0, 62}, {3, -1, 62}, {3, 1, 62}, // jaw, eyes, lips
		{3, -2, 67}, {3, -2, 66}, {3, 2, 67}, {3, 2, 66}, {3, 0, 60},            // brows, lids, lower lip
		{0, -12, 54}, {0, -14, 44}, {0, -14, 34}, {1, -14, 31}, {2, -14, 32}, {1, -14, 29}, // right arm
		{0, 12, 54}, {0, 14, 44}, {0, 14, 34}, {1, 14, 31}, {1, 14, 29}, {2, 14, 32},      // left arm
	};
	return s_l;
}

// The skeleton: nodes with their parents and child lists, attach point 0 at the right
// hand and 1 at the left, 10 units along x.
inline TPtr<CXR_Skeleton> MakeSkeleton()
{
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	const std::vector<std::vector<int>>& lChildren = Children();
	const std::vector<CVec3Dfp32>& lPos = RestPositions();
	std::vector<int> lParent(BIPED_NODES, 0);
	for (int i = 0; i < BIPED_NODES; i++)
		for (int c : lChildren[i])
			lParent[c] = i;
	for (int i = 0; i < BIPED_NODES; i++)
	{
		CXR_SkeletonNode Node;
		Node.m_LocalCenter = lPos[i];
		Node.m_iiNodeChildren = int16(spSkel->m_liNodes.Len());
		Node.m_nChildren = int16(lChildren[i].size());
		Node.m_iNodeParent = int16(lParent[i]);
		for (int c : lChildren[i])
			spSkel->m_liNodes.Add(int16(c));
		spSkel->m_lNodes.Add(Node);
	}
	for (int k = 0; k < 2; k++)
	{
		CXR_SkeletonAttachPoint A;
		A.m_iNode = uint16(k == 0 ? 27 : 33);
		A.m_LocalPos = lPos[A.m_iNode] + CVec3Dfp32(10, 0, 0);
		spSkel->m_lAttachPoints.Add(A);
	}
	return spSkel;
}

// A pose of the skeleton: every bone matrix _World (the figure placed rigidly), the
// instance's skeleton set.
inline TPtr<CXR_SkeletonInstance> MakePose(CXR_Skeleton* _pSkeleton, const CMat4Dfp32& _World)
{
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(_pSkeleton ? _pSkeleton->m_lNodes.Len() : BIPED_NODES);
	spInst->m_pSkeleton = _pSkeleton;
	for (int i = 0; i < spInst->m_nBoneTransform; i++)
		spInst->m_pBoneTransform[i] = _World;
	return spInst;
}
} // namespace NFxBiped

#endif
