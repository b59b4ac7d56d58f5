// The line traces' start nodes (CBSP_PhysTree) and the walk's far-piece stack: a start
// node lies on the way every segment of its cell takes from node 1, the grid follows
// the lists it was built from, and a tree deeper than the walk's stack still gives the
// nearest hit.
#include "BSPHandMadeModel.h"
#include "BSPPhysTestSupport.h"
#include "WBSPPhys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using NBSPPhysTest::CPhysWorld;
using NBSPPhysTest::SOLID;
using NBSPPhysTest::Unit;
using NTestSupport::CRenderEnv;
using NWorldFixture::CWorldDesc;

namespace
{
// Rooms of 256 x 256 in a grid, of varying heights, two storeys, with a balanced tree.
CWorldDesc GridWorld(int _n)
{
	CWorldDesc Desc;
	for (int x = 0; x < _n; x++)
		for (int y = 0; y < _n; y++)
			for (int z = 0; z < 2; z++)
				Desc.AddRoom(CVec3Dfp32(x * 256.0f, y * 256.0f, z * 512.0f),
					CVec3Dfp32(x * 256.0f + 256, y * 256.0f + 256, z * 512.0f + 64 + 16 * ((x * 7 + y * 3 + z) % 8)));
	Desc.m_bPVS = false;
	Desc.m_bBalanced = true;
	return Desc;
}

// The nodes a walk of _p0-_p1 passes from node 1 before it first crosses or touches a
// plane (the last one is where it does, or the leaf or node 0 it ends in).
std::vector<int> WayDown(const CXR_Model_BSP& _M, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	std::vector<int> liWay;
	int iNode = 1;
	for (;;)
	{
		liWay.push_back(iNode);
		if (iNode == 0 || _M.m_lNodes[iNode].IsLeaf())
			return liWay;
		const CBSP_Node& N = _M.m_lNodes[iNode];
		const CPlane3Dfp32& P = _M.m_lPlanes[N.m_iPlane];
		const fp32 d0 = P.Distance(_p0), d1 = P.Distance(_p1);
		const bool bFront = d0 > 0.01f || d1 > 0.01f, bBack = d0 < -0.01f || d1 < -0.01f;
		if (bFront == bBack)
			return liWay;
		iNode = bFront ? N.m_iNodeFront : N.m_iNodeBack;
	}
}
} // namespace

TEST(BSPPhysTree, StartNodeLiesOnTheWayOfEverySegment)
{
	CRenderEnv Env;
	CPhysWorld W(GridWorld(8));
	CXR_Model_BSP& M = *W;
	const CBSP_PhysTree& T = M.Phys_Tree();
	ASSERT_GT(T.m_nLevels, 1);
	std::mt19937 Rng(7);
	std::uniform_real_distribution<fp32> U(0, 1);
	const CBox3Dfp32& B = M.m_BoundBox;
	int nBelowRoot = 0, nSum = 0;
	for (int q = 0; q < 4000; q++)
	{
		CVec3Dfp32 a, b;
		for (int k = 0; k < 3; k++)
			a.k[k] = B.m_Min.k[k] + (B.m_Max.k[k] - B.m_Min.k[k]) * U(Rng);
		// Short and long segments, some along a wall plane (x = 512) or a floor (z = 0).
		const fp32 Len = (q % 3 == 0) ? 600.0f : (q % 3 == 1) ? 60.0f : 6.0f;
		b = a + CVec3Dfp32(U(Rng) - 0.5f, U(Rng) - 0.5f, U(Rng) - 0.5f) * Len;
		if (q % 10 == 0)
			a.x = b.x = 512.0f + 0.004f * fp32(q % 7 - 3);
		if (q % 10 == 1)
			a.z = b.z = 0.0f;
		const int iStart = T.StartNode(a, b);
		const std::vector<int> liWay = WayDown(M, a, b);
		ASSERT_NE(std::find(liWay.begin(), liWay.end(), iStart), liWay.end())
			<< "segment " << q << " start node " << iStart;
		nBelowRoot += iStart != 1;
		nSum++;
	}
	EXPECT_GT(nBelowRoot, nSum / 2) << "the grid lets most segments skip the top of the tree";
}

TEST(BSPPhysTree, GridTellsNothingOutsideItOrForNonNumbers)
{
	CRenderEnv Env;
	CPhysWorld W(GridWorld(2));
	const CBSP_PhysTree& T = W->Phys_Tree();
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();
	const fp32 Inf = std::numeric_limits<fp32>::infinity();
	const CVec3Dfp32 In(100, 100, 30);
	EXPECT_NE(T.StartNode(In, In + CVec3Dfp32(1, 0, 0)), 1);
	EXPECT_EQ(T.StartNode(In, CVec3Dfp32(NaN, 100, 30)), 1);
	EXPECT_EQ(T.StartNode(CVec3Dfp32(100, Inf, 30), In), 1);
	EXPECT_EQ(T.StartNode(In, CVec3Dfp32(100, 100, 1.0e6f)), 1);
	EXPECT_EQ(T.StartNode(CVec3Dfp32(-1.0e6f, 100, 30), In), 1);
	// And the trace still answers for them.
	CCollisionInfo Info;
	EXPECT_EQ(T.StartNode(In, CVec3Dfp32(100, 100, -5000)), 1);
	EXPECT_TRUE(W->Phys_IntersectLine(In, CVec3Dfp32(100, 100, -5000), SOLID, &Info));
	EXPECT_NEAR(Info.m_Pos.z, 0.0f, 1e-2f);
}

TEST(BSPPhysTree, GridFollowsTheListsAndTheBoundBox)
{
	CRenderEnv Env;
	CPhysWorld W(GridWorld(2));
	CXR_Model_BSP& M = *W;
	const CVec3Dfp32 a(100, 100, 30), b(110, 100, 30);
	ASSERT_NE(M.Phys_Tree().StartNode(a, b), 1);
	// A bound box that is no box: no grid, every walk from node 1.
	const CBox3Dfp32 Bound = M.m_BoundBox;
	M.m_BoundBox.m_Max.x = std::numeric_limits<fp32>::quiet_NaN();
	EXPECT_EQ(M.Phys_Tree().m_nLevels, 0);
	EXPECT_EQ(M.Phys_Tree().StartNode(a, b), 1);
	M.m_BoundBox = Bound;
	ASSERT_NE(M.Phys_Tree().StartNode(a, b), 1);
	// A node list replaced by a one-leaf tree of the room's medium: the grid is built
	// again from it.
	TThinArray<CBSP_Node> lNodes = M.m_lNodes;
	const int iAir = M.m_lNodes[M.m_Tree.GetLeaf(a)].m_iMedium;
	M.m_lNodes.SetLen(2);
	M.m_lNodes[1] = NBSPHandMade::LeafNode(0, 0, 0, 0, 0, iAir);
	M.InitializeListPtrs();
	EXPECT_EQ(M.Phys_Tree().StartNode(a, b), 1);
	EXPECT_FALSE(M.Phys_IntersectLine(a, CVec3Dfp32(100, 100, -50), SOLID, nullptr));
	M.m_lNodes = lNodes;
	M.InitializeListPtrs();
	EXPECT_TRUE(M.Phys_IntersectLine(a, CVec3Dfp32(100, 100, -50), SOLID, nullptr));
}

// A chain of 100 split planes x = 1 ... 100 that a segment from x = 101 to x = 0
// crosses one after the other, each leaving its far piece (the leaf behind it)
// waiting; the only face (x = 0.5, facing +x) lies in the leaf behind x = 1, the last
// piece walked.
TEST(BSPPhysTree, ChainDeeperThanTheWalksStack)
{
	CRenderEnv Env;
	const int nSplits = 100;
	TPtr<CXR_Model_BSP> spM = new CXR_Model_BSP;
	CXR_Model_BSP& M = *spM;
	M.m_lPlanes.SetLen(nSplits + 2);
	M.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
	for (int k = 1; k <= nSplits; k++)
		M.m_lPlanes[k] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -fp32(k));
	M.m_lPlanes[nSplits + 1] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -0.5f);
	const CVec3Dfp32 lV[4] = {
		CVec3Dfp32(0.5f, -10, -10), CVec3Dfp32(0.5f, -10, 10), CVec3Dfp32(0.5f, 10, 10), CVec3Dfp32(0.5f, 10, -10)};
	M.m_lVertices.SetLen(4);
	for (int i = 0; i < 4; i++)
	{
		M.m_lVertices[i] = lV[i];
		M.m_liVertices.Add(uint16(i));
	}
	M.m_lFaces.SetLen(1);
	M.m_lFaces[0].m_iiVertices = 0;
	M.m_lFaces[0].m_nVertices = 4;
	M.m_lFaces[0].m_iPlane = uint16(nSplits + 1);
	M.m_lFaces[0].m_Flags = XW_FACE_PHYSICAL | XW_FACE_VISIBLE;
	M.m_liFaces.SetLen(1);
	M.m_liFaces[0] = 0;
	// Split k is node k; the leaf behind split k is node nSplits + k, the one in front
	// of the last split node 2 nSplits + 1.
	M.m_lNodes.SetLen(2 * nSplits + 2);
	for (int k = 1; k <= nSplits; k++)
	{
		M.m_lNodes[k] = NBSPHandMade::SplitNode(k, (k < nSplits) ? k + 1 : 2 * nSplits + 1, nSplits + k, k - 1);
		M.m_lNodes[nSplits + k] = NBSPHandMade::LeafNode(k, (k == 1) ? 1 : 0, 0, 0, 0, 1);
	}
	M.m_lNodes[2 * nSplits + 1] = NBSPHandMade::LeafNode(nSplits, 0, 0, 0, 0, 1);
	CXR_MediumDesc Solid, Air;
	Solid.SetSolid();
	Air.SetAir();
	M.m_lMediums.Add(Solid);
	M.m_lMediums.Add(Air);
	M.m_lspSurfaces.Add(TPtr<CXW_Surface>(new CXW_Surface));
	M.m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, -10, -10), CVec3Dfp32(101, 10, 10));
	M.InitializeListPtrs();
	M.CreatePhysVertIndices();
	M.InitializeListPtrs();
	M.Phys_Init(Unit(), nullptr, nullptr);

	CCollisionInfo Info;
	ASSERT_TRUE(M.Phys_IntersectLine(CVec3Dfp32(101, 1, 2), CVec3Dfp32(0, 1, 2), SOLID, &Info));
	ASSERT_TRUE(Info.m_bIsValid);
	EXPECT_NEAR(Info.m_Pos.x, 0.5f, 1e-4f);
	EXPECT_NEAR(Info.m_Time, 100.5f / 101.0f, 1e-5f);
	EXPECT_NEAR(Info.m_Plane.n.x, 1.0f, 1e-6f);
	// From the other side the face is not hit, and the whole chain is walked for it.
	EXPECT_FALSE(M.Phys_IntersectLine(CVec3Dfp32(0, 1, 2), CVec3Dfp32(101, 1, 2), SOLID, &Info));
}
