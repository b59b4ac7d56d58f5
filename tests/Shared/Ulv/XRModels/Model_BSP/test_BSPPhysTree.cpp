// The line traces' start nodes (CBSP_PhysTree) and the walk's far-piece stack: a start
// node lies on the way every segment of its cell takes from node 1, the grid follows
// the lists it was built from, and a tree deeper than the walk's stack still gives the
// nearest hit. The walk's compact node records: their kinds and slots follow the
// planes and the tree, and the precise and yes/no walks over them answer bit for bit
// as plain walks of the node list with full plane sums do, for planes along the axes
// and slanted ones, and for ends that are not finite.
#include "BSPHandMadeModel.h"
#include "BSPPhysTestSupport.h"
#include "WBSPPhys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The precise walk as the node list gives it, every plane distance summed in full and
// every piece walked: the reference of the compact walk. Model space; the query line
// (for the fraction) is _Start-_End.
class CPlainWalk
{
public:
	const CXR_Model_BSP& m_M;
	CVec3Dfp32 m_Start, m_End;
	fp32 m_Recip;
	int m_Mask;
	bool m_bValid = false;
	fp32 m_Time = 0;
	CVec3Dfp32 m_Pos;
	CPlane3Dfp32 m_Plane;
	CXW_Surface* m_pSurface = nullptr;

	CPlainWalk(const CXR_Model_BSP& _M, const CVec3Dfp32& _a, const CVec3Dfp32& _b, int _Mask)
		: m_M(_M), m_Start(_a), m_End(_b), m_Mask(_Mask)
	{
		const fp32 Len = _a.Distance(_b);
		m_Recip = (Len > 0.0f) ? 1.0f / Len : 0.0f;
	}

	bool Walk(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
	{
		if (_iNode == 0)
			return false;
		const CBSP_Node& N = m_M.m_lNodes[_iNode];
		if (N.IsLeaf())
			return Leaf(N, _p0, _p1);
		const CPlane3Dfp32& P = m_M.m_lPlanes[N.m_iPlane];
		const fp32 d0 = P.Distance(_p0), d1 = P.Distance(_p1);
		const bool bFront = d0 > 0.01f || d1 > 0.01f, bBack = d0 < -0.01f || d1 < -0.01f;
		if (bFront != bBack)
			return Walk(bFront ? N.m_iNodeFront : N.m_iNodeBack, _p0, _p1);
		if (!bFront)
		{
			const bool bHit = Walk(N.m_iNodeBack, _p0, _p1);
			return Walk(N.m_iNodeFront, _p0, _p1) || bHit;
		}
		if ((!N.m_iNodeFront && !N.m_iNodeBack) || d1 - d0 == 0.0f)
			return false;
		const fp32 t = -d0 / (d1 - d0);
		const CVec3Dfp32 Dir = _p1 - _p0;
		const CVec3Dfp32 A = _p0 + Dir * (t + 0.01f), B = _p0 + Dir * (t - 0.01f);
		const bool bStartFront = d0 > 0.01f;
		const bool bHit = Walk(bStartFront ? N.m_iNodeFront : N.m_iNodeBack, _p0, A);
		return Walk(bStartFront ? N.m_iNodeBack : N.m_iNodeFront, B, _p1) || bHit;
	}

	bool Leaf(const CBSP_Node& _N, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
	{
		bool bHit = false;
		for (int i = 0; i < _N.m_nFaces; i++)
		{
			const CBSP_Face& F = m_M.m_lFaces[m_M.m_liFaces[int(_N.m_iiFaces) + i]];
			const CPlane3Dfp32& P = m_M.m_lPlanes[F.m_iPlane];
			const fp32 d0 = P.Distance(_p0), d1 = P.Distance(_p1);
			if (!(d0 >= 0.001f && -d1 >= 0.001f) || !(m_M.m_lMediums[F.m_iMedium].m_MediumFlags & m_Mask))
				continue;
			if (!BSPPhys_LineInsidePolygonEdges(m_M.m_lVertices.GetBasePtr(),
					m_M.m_piVertices + F.GetPhysStart(), F.GetPhysCount(), _p0, _p1))
				continue;
			const CVec3Dfp32 q = _p0 + (_p1 - _p0) * (d0 / (d0 - d1));
			const fp32 T = m_Start.Distance(q) * m_Recip;
			if (!m_bValid || T < m_Time)
			{
				m_bValid = true;
				m_Time = T;
				m_Pos = q;
				m_Plane = P;
				m_pSurface = m_M.m_lspSurfaces[F.m_iSurface];
			}
			bHit = true;
		}
		return bHit;
	}
};

// The yes/no walk as the node list gives it (no spline brushes): whether a part of
// the segment lies in a leaf of a selected medium.
bool PlainYesNo(const CXR_Model_BSP& _M, int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _Mask)
{
	if (_iNode == 0)
		return false;
	const CBSP_Node& N = _M.m_lNodes[_iNode];
	if (N.IsLeaf())
		return (_M.m_lMediums[N.m_iMedium].m_MediumFlags & _Mask) != 0;
	const CPlane3Dfp32& P = _M.m_lPlanes[N.m_iPlane];
	const fp32 d0 = P.Distance(_p0), d1 = P.Distance(_p1);
	const bool bFront = d0 > 0.01f || d1 > 0.01f, bBack = d0 < -0.01f || d1 < -0.01f;
	if (!bFront && !bBack)
		return PlainYesNo(_M, N.m_iNodeFront, _p0, _p1, _Mask) || PlainYesNo(_M, N.m_iNodeBack, _p0, _p1, _Mask);
	if (bFront != bBack)
		return PlainYesNo(_M, bFront ? N.m_iNodeFront : N.m_iNodeBack, _p0, _p1, _Mask);
	const CVec3Dfp32 Mid = _p0 + (_p1 - _p0) * (-d0 / (d1 - d0));
	const bool bStartFront = d0 > 0.01f;
	return PlainYesNo(_M, bStartFront ? N.m_iNodeFront : N.m_iNodeBack, _p0, Mid, _Mask) ||
		PlainYesNo(_M, bStartFront ? N.m_iNodeBack : N.m_iNodeFront, Mid, _p1, _Mask);
}

bool SameBits(const void* _a, const void* _b, size_t _n)
{
	return memcmp(_a, _b, _n) == 0;
}

// Turns the model's planes and vertices by _R (rows) about the origin, and its bound
// box to the box of the turned one, before its first query.
void TurnModel(CXR_Model_BSP& _M, const fp32 _R[3][3])
{
	auto Turn = [&](const CVec3Dfp32& _v) {
		return CVec3Dfp32(_R[0][0] * _v.x + _R[0][1] * _v.y + _R[0][2] * _v.z,
			_R[1][0] * _v.x + _R[1][1] * _v.y + _R[1][2] * _v.z, _R[2][0] * _v.x + _R[2][1] * _v.y + _R[2][2] * _v.z);
	};
	for (int i = 0; i < _M.m_lPlanes.Len(); i++)
		_M.m_lPlanes[i].n = Turn(_M.m_lPlanes[i].n);
	for (int i = 0; i < _M.m_lVertices.Len(); i++)
		_M.m_lVertices[i] = Turn(_M.m_lVertices[i]);
	const CBox3Dfp32 B = _M.m_BoundBox;
	CBox3Dfp32 T(Turn(B.m_Min), Turn(B.m_Min));
	for (int c = 1; c < 8; c++)
	{
		const CVec3Dfp32 p = Turn(CVec3Dfp32((c & 1) ? B.m_Max.x : B.m_Min.x, (c & 2) ? B.m_Max.y : B.m_Min.y,
			(c & 4) ? B.m_Max.z : B.m_Min.z));
		for (int k = 0; k < 3; k++)
		{
			T.m_Min.k[k] = std::min(T.m_Min.k[k], p.k[k]);
			T.m_Max.k[k] = std::max(T.m_Max.k[k], p.k[k]);
		}
	}
	_M.m_BoundBox = T;
	_M.InitializeListPtrs();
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
	// Node 0 alone: nothing to walk.
	M.m_lNodes.SetLen(1);
	M.InitializeListPtrs();
	EXPECT_EQ(M.Phys_Tree().StartNode(a, b), 1);
	CCollisionInfo Info;
	EXPECT_FALSE(M.Phys_IntersectLine(a, CVec3Dfp32(100, 100, -50), SOLID, &Info));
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
	M.m_lPlanes.SetLen(nSplits + 3);
	M.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
	for (int k = 1; k <= nSplits; k++)
		M.m_lPlanes[k] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -fp32(k));
	M.m_lPlanes[nSplits + 1] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -0.5f);
	M.m_lPlanes[nSplits + 2] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -100.5f);
	// Face 0 at x = 0.5 (y -10 ... 10) behind the first split, face 1 at x = 100.5
	// (y 20 ... 40) in front of the last, both facing +x.
	const CVec3Dfp32 lV[8] = {CVec3Dfp32(0.5f, -10, -10), CVec3Dfp32(0.5f, -10, 10), CVec3Dfp32(0.5f, 10, 10),
		CVec3Dfp32(0.5f, 10, -10), CVec3Dfp32(100.5f, 20, -10), CVec3Dfp32(100.5f, 20, 10), CVec3Dfp32(100.5f, 40, 10),
		CVec3Dfp32(100.5f, 40, -10)};
	M.m_lVertices.SetLen(8);
	for (int i = 0; i < 8; i++)
	{
		M.m_lVertices[i] = lV[i];
		M.m_liVertices.Add(uint16(i));
	}
	M.m_lFaces.SetLen(2);
	for (int f = 0; f < 2; f++)
	{
		M.m_lFaces[f].m_iiVertices = uint32(4 * f);
		M.m_lFaces[f].m_nVertices = 4;
		M.m_lFaces[f].m_iPlane = uint16(nSplits + 1 + f);
		M.m_lFaces[f].m_Flags = XW_FACE_PHYSICAL | XW_FACE_VISIBLE;
	}
	M.m_liFaces.SetLen(2);
	M.m_liFaces[0] = 0;
	M.m_liFaces[1] = 1;
	// Split k is node k; the leaf behind split k is node nSplits + k, the one in front
	// of the last split node 2 nSplits + 1.
	M.m_lNodes.SetLen(2 * nSplits + 2);
	for (int k = 1; k <= nSplits; k++)
	{
		M.m_lNodes[k] = NBSPHandMade::SplitNode(k, (k < nSplits) ? k + 1 : 2 * nSplits + 1, nSplits + k, k - 1);
		M.m_lNodes[nSplits + k] = NBSPHandMade::LeafNode(k, (k == 1) ? 1 : 0, 0, 0, 0, 1);
	}
	M.m_lNodes[2 * nSplits + 1] = NBSPHandMade::LeafNode(nSplits, 1, 1, 0, 0, 1);
	CXR_MediumDesc Solid, Air;
	Solid.SetSolid();
	Air.SetAir();
	M.m_lMediums.Add(Solid);
	M.m_lMediums.Add(Air);
	M.m_lspSurfaces.Add(TPtr<CXW_Surface>(new CXW_Surface));
	M.m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, -10, -10), CVec3Dfp32(101, 40, 10));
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
	// The face at the far end of the chain is reached through the near pieces the full
	// stack hands to nested walks.
	ASSERT_TRUE(M.Phys_IntersectLine(CVec3Dfp32(101, 30, 2), CVec3Dfp32(0, 30, 2), SOLID, &Info));
	EXPECT_NEAR(Info.m_Pos.x, 100.5f, 1e-4f);
	EXPECT_NEAR(Info.m_Time, 0.5f / 101.0f, 1e-5f);
}

// The same crossing chain for the yes/no walk: with every leaf of air the segment
// meets no solid; with the leaf behind x = 80 solid (walked by a nested walk, the far
// pieces of the first 48 splits filling the stack) it does. With the region behind
// x = 49 (the far piece of the first crossing past a full stack) split at z = 0, air
// below and solid above, a segment sloping down through z = 0 meets the solid only if
// that piece is taken as it lies, below z = 0 there.
TEST(BSPPhysTree, YesNoChainDeeperThanTheWalksStack)
{
	CRenderEnv Env;
	const int nSplits = 100;
	for (const int Variant : {0, 1, 2})
	{
		const bool bSolidLast = Variant == 1;
		TPtr<CXR_Model_BSP> spM = new CXR_Model_BSP;
		CXR_Model_BSP& M = *spM;
		M.m_lPlanes.SetLen(nSplits + 2);
		M.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
		for (int k = 1; k <= nSplits; k++)
			M.m_lPlanes[k] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -fp32(k));
		M.m_lPlanes[nSplits + 1] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
		// Split k is node k (front: split k + 1), the leaf behind it node nSplits + k.
		M.m_lNodes.SetLen(2 * nSplits + 4);
		for (int k = 1; k <= nSplits; k++)
		{
			M.m_lNodes[k] = NBSPHandMade::SplitNode(k, (k < nSplits) ? k + 1 : 2 * nSplits + 1, nSplits + k, k - 1);
			M.m_lNodes[nSplits + k] = NBSPHandMade::LeafNode(k, 0, 0, 0, 0, (k == 80 && bSolidLast) ? 0 : 1);
		}
		M.m_lNodes[2 * nSplits + 1] = NBSPHandMade::LeafNode(nSplits, 0, 0, 0, 0, 1);
		if (Variant == 2)
		{
			M.m_lNodes[nSplits + 49] = NBSPHandMade::SplitNode(nSplits + 1, 2 * nSplits + 2, 2 * nSplits + 3, 49);
			M.m_lNodes[2 * nSplits + 2] = NBSPHandMade::LeafNode(nSplits + 49, 0, 0, 0, 0, 0);
			M.m_lNodes[2 * nSplits + 3] = NBSPHandMade::LeafNode(nSplits + 49, 0, 0, 0, 0, 1);
		}
		CXR_MediumDesc Solid, Air;
		Solid.SetSolid();
		Air.SetAir();
		M.m_lMediums.Add(Solid);
		M.m_lMediums.Add(Air);
		M.m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, -10, -10), CVec3Dfp32(101, 10, 10));
		M.InitializeListPtrs();
		M.Phys_Init(Unit(), nullptr, nullptr);
		EXPECT_EQ(M.Phys_IntersectLine(CVec3Dfp32(101, 1, 2), CVec3Dfp32(0.5f, 1, 2), SOLID, nullptr), Variant != 0);
		// Short of x = 80 the solid leaf is not reached.
		EXPECT_FALSE(M.Phys_IntersectLine(CVec3Dfp32(101, 1, 2), CVec3Dfp32(80.5f, 1, 2), SOLID, nullptr));
		// Down from z = 2 to z = -2: below z = 0 from x = 52 on, so below it behind x = 49.
		EXPECT_EQ(M.Phys_IntersectLine(CVec3Dfp32(101, 1, 2), CVec3Dfp32(0.5f, 1, -2), SOLID, nullptr), bSolidLast);
	}
}

// A segment along the x axis lying in 100 split planes, all through that axis: each
// plane hands the segment to both children. The precise walk goes down the back
// children (the front leaves waiting), the yes/no walk down the front ones; deeper than
// the walks' stacks, both still find what lies at the bottom: a face at x = 50 facing
// the start, or a solid leaf. The same turned so that the segment runs along no axis.
TEST(BSPPhysTree, SegmentAlongAChainOfPlanesDeeperThanTheWalksStack)
{
	CRenderEnv Env;
	const int nSplits = 100;
	// A turn of 30 degrees about z followed by 40 about x.
	const fp32 cz = std::cos(0.5235988f), sz = std::sin(0.5235988f), cx = std::cos(0.6981317f), sx = std::sin(0.6981317f);
	const fp32 lTurn[3][3] = {{cz, -sz, 0}, {cx * sz, cx * cz, -sx}, {sx * sz, sx * cz, cx}};
	auto Turned = [&](const CVec3Dfp32& _v) {
		return CVec3Dfp32(lTurn[0][0] * _v.x + lTurn[0][1] * _v.y + lTurn[0][2] * _v.z,
			lTurn[1][0] * _v.x + lTurn[1][1] * _v.y + lTurn[1][2] * _v.z,
			lTurn[2][0] * _v.x + lTurn[2][1] * _v.y + lTurn[2][2] * _v.z);
	};
	for (const bool bTurned : {false, true})
		for (const bool bDownFront : {false, true})
			for (const bool bSomething : {false, true})
			{
				TPtr<CXR_Model_BSP> spM = new CXR_Model_BSP;
				CXR_Model_BSP& M = *spM;
				M.m_lPlanes.SetLen(nSplits + 2);
				M.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
				for (int k = 1; k <= nSplits; k++)
				{
					const fp32 a = fp32(k) * 3.14159265f / fp32(nSplits + 1);
					M.m_lPlanes[k] = CPlane3Dfp32(CVec3Dfp32(0, std::cos(a), std::sin(a)), 0.0f);
				}
				M.m_lPlanes[nSplits + 1] = CPlane3Dfp32(CVec3Dfp32(-1, 0, 0), 50.0f);
				const CVec3Dfp32 lV[4] = {
					CVec3Dfp32(50, 10, -10), CVec3Dfp32(50, 10, 10), CVec3Dfp32(50, -10, 10), CVec3Dfp32(50, -10, -10)};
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
				// Split k is node k; its other child is the leaf nSplits + k; the chain ends in
				// leaf 2 nSplits + 1, which holds the face (precise walk) or is solid (yes/no).
				M.m_lNodes.SetLen(2 * nSplits + 2);
				for (int k = 1; k <= nSplits; k++)
				{
					const int iNext = (k < nSplits) ? k + 1 : 2 * nSplits + 1;
					M.m_lNodes[k] = bDownFront ? NBSPHandMade::SplitNode(k, iNext, nSplits + k, k - 1)
											   : NBSPHandMade::SplitNode(k, nSplits + k, iNext, k - 1);
					M.m_lNodes[nSplits + k] = NBSPHandMade::LeafNode(k, 0, 0, 0, 0, 1);
				}
				const bool bFace = bSomething && !bDownFront, bSolid = bSomething && bDownFront;
				M.m_lNodes[2 * nSplits + 1] = NBSPHandMade::LeafNode(nSplits, bFace ? 1 : 0, 0, 0, 0, bSolid ? 0 : 1);
				CXR_MediumDesc Solid, Air;
				Solid.SetSolid();
				Air.SetAir();
				M.m_lMediums.Add(Solid);
				M.m_lMediums.Add(Air);
				M.m_lspSurfaces.Add(TPtr<CXW_Surface>(new CXW_Surface));
				M.m_BoundBox = CBox3Dfp32(CVec3Dfp32(-10, -10, -10), CVec3Dfp32(110, 10, 10));
				M.InitializeListPtrs();
				M.CreatePhysVertIndices();
				M.InitializeListPtrs();
				M.Phys_Init(Unit(), nullptr, nullptr);
				if (bTurned)
					TurnModel(M, lTurn);

				const CVec3Dfp32 a(0, 0, 0), b = bTurned ? Turned(CVec3Dfp32(100, 0, 0)) : CVec3Dfp32(100, 0, 0);
				if (bDownFront)
				{
					EXPECT_EQ(M.Phys_IntersectLine(a, b, SOLID, nullptr), bSolid) << bSomething << bTurned;
					continue;
				}
				CCollisionInfo Info;
				ASSERT_EQ(M.Phys_IntersectLine(a, b, SOLID, &Info), bFace) << bTurned;
				EXPECT_EQ(bool(Info.m_bIsValid), bFace);
				if (bFace)
				{
					const CVec3Dfp32 Pos = bTurned ? Turned(CVec3Dfp32(50, 0, 0)) : CVec3Dfp32(50, 0, 0);
					const CVec3Dfp32 n = bTurned ? Turned(CVec3Dfp32(-1, 0, 0)) : CVec3Dfp32(-1, 0, 0);
					NBSPPhysTest::ExpectVec(Info.m_Pos, Pos, 1e-3f);
					NBSPPhysTest::ExpectVec(Info.m_Plane.n, n, 1e-5f);
					EXPECT_NEAR(Info.m_Time, 0.5f, 1e-5f);
				}
			}
}

TEST(BSPPhysTree, WalkRecordsFollowThePlanesAndTheTree)
{
	CRenderEnv Env;
	CPhysWorld W(GridWorld(3));
	CXR_Model_BSP& M = *W;
	// Two planes no longer along an axis: one slanted, one off an axis by a hair.
	int iSplit = 0;
	for (int i = 1; i < M.m_lNodes.Len() && !iSplit; i++)
		if (M.m_lNodes[i].IsNode() && M.m_lPlanes[M.m_lNodes[i].m_iPlane].n.x == 1.0f)
			iSplit = i;
	ASSERT_NE(iSplit, 0);
	TThinArray<CPlane3Dfp32> lPlanes = M.m_lPlanes;
	const int iSlanted = M.m_lNodes[iSplit].m_iPlane;
	lPlanes[iSlanted].n = CVec3Dfp32(0.6f, 0.8f, 0.0f);
	int iHair = -1;
	for (int p = 0; p < lPlanes.Len() && iHair < 0; p++)
		if (p != iSlanted && lPlanes[p].n.z == -1.0f)
			iHair = p;
	ASSERT_GE(iHair, 0);
	lPlanes[iHair].n = CVec3Dfp32(1e-6f, 0.0f, -1.0f);
	M.m_lPlanes = lPlanes;
	M.InitializeListPtrs();

	const CBSP_PhysTree& T = M.Phys_Tree();
	const int nNodes = M.m_lNodes.Len();
	ASSERT_EQ(int(T.m_lWalkNodes.size()), nNodes);
	ASSERT_EQ(int(T.m_liWalkSlot.size()), nNodes);
	EXPECT_EQ(T.m_liWalkSlot[0], 0);
	EXPECT_EQ(T.m_liWalkSlot[1], 1);
	std::vector<int> liNodeOf(size_t(nNodes), -1);
	for (int i = 0; i < nNodes; i++)
	{
		ASSERT_LT(T.m_liWalkSlot[size_t(i)], nNodes);
		ASSERT_EQ(liNodeOf[T.m_liWalkSlot[size_t(i)]], -1) << "two nodes in one slot";
		liNodeOf[T.m_liWalkSlot[size_t(i)]] = i;
	}
	int nAxis = 0, nPlane = 0, nLeaf = 0;
	for (int i = 0; i < nNodes; i++)
	{
		const CBSP_Node& N = M.m_lNodes[i];
		const int iSlot = T.m_liWalkSlot[size_t(i)];
		const CBSP_PhysTree::CWalkNode& R = T.m_lWalkNodes[size_t(iSlot)];
		const int Kind = T.m_lWalkKinds[size_t(iSlot)];
		EXPECT_EQ(T.m_liSlotNode[size_t(iSlot)], i);
		if (i == 0)
		{
			EXPECT_EQ(Kind, CBSP_PhysTree::WALK_OTHER);
			EXPECT_EQ(R.Node(), 0);
			continue;
		}
		if (N.IsLeaf())
		{
			// What the walks read of a leaf, in its record.
			EXPECT_EQ(Kind, CBSP_PhysTree::WALK_LEAF) << i;
			EXPECT_EQ(R.NumFaces(), N.m_nFaces) << i;
			EXPECT_EQ(R.Medium(), N.m_iMedium) << i;
			EXPECT_EQ(R.m_iiFaces, N.m_iiFaces) << i;
			EXPECT_EQ(R.IsStructure(), (N.m_Flags & XW_NODE_STRUCTURE) != 0) << i;
			EXPECT_EQ(R.m_iNode & 0xc0000000u, CBSP_PhysTree::WALKNODE_TAG) << "a normal float: " << i;
			nLeaf += N.m_nFaces != 0;
			continue;
		}
		// The children by slot, side by side (every node of this tree has one parent).
		EXPECT_EQ(R.Front(), T.m_liWalkSlot[N.m_iNodeFront]) << i;
		EXPECT_EQ(R.Back(), T.m_liWalkSlot[N.m_iNodeBack]) << i;
		if (N.m_iNodeFront && N.m_iNodeBack)
		{
			EXPECT_EQ(R.Back(), R.Front() + 1) << i;
		}
		const CPlane3Dfp32& P = M.m_lPlanes[N.m_iPlane];
		int Want = CBSP_PhysTree::WALK_PLANE;
		const CVec3Dfp32 lAxes[6] = {CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, 1),
			CVec3Dfp32(-1, 0, 0), CVec3Dfp32(0, -1, 0), CVec3Dfp32(0, 0, -1)};
		for (int k = 0; k < 6; k++)
			if (P.n.x == lAxes[k].x && P.n.y == lAxes[k].y && P.n.z == lAxes[k].z)
				Want = k;
		EXPECT_EQ(Kind, Want) << i;
		if (Want < CBSP_PhysTree::WALK_PLANE)
		{
			EXPECT_TRUE(SameBits(&R.m_D, &P.d, sizeof(fp32))) << i;
			nAxis++;
		}
		else
		{
			EXPECT_EQ(R.Node(), i);
			nPlane++;
		}
	}
	EXPECT_GT(nAxis, 10);
	EXPECT_GE(nPlane, 2) << "the slanted plane and the one off an axis";
	EXPECT_GT(nLeaf, 10);

	// The node list replaced by a longer one with the children of node 1 swapped:
	// records built again.
	TThinArray<CBSP_Node> lNodes = M.m_lNodes;
	std::swap(lNodes[1].m_iNodeFront, lNodes[1].m_iNodeBack);
	lNodes.SetLen(nNodes + 1);
	lNodes[nNodes] = M.m_lNodes[nNodes - 1];
	M.m_lNodes = lNodes;
	M.InitializeListPtrs();
	const CBSP_PhysTree& T2 = M.Phys_Tree();
	const CBSP_PhysTree::CWalkNode& Root = T2.m_lWalkNodes[1];
	EXPECT_EQ(Root.Front(), T2.m_liWalkSlot[lNodes[1].m_iNodeFront]);
	EXPECT_EQ(Root.Front(), 2) << "the first child reached takes the first slot";
}

// A leaf of faces whose medium lies past what a leaf's walk record holds is read from
// the node list, with the plain walks' answers.
TEST(BSPPhysTree, LeafOfAFarMedium)
{
	CRenderEnv Env;
	CPhysWorld W(GridWorld(3));
	CXR_Model_BSP& M = *W;
	int iLeaf = 0;
	for (int i = 1; i < M.m_lNodes.Len() && !iLeaf; i++)
		if (M.m_lNodes[i].IsLeaf() && M.m_lNodes[i].m_nFaces &&
			(M.m_lMediums[M.m_lNodes[i].m_iMedium].m_MediumFlags & XW_MEDIUM_AIR))
			iLeaf = i;
	ASSERT_NE(iLeaf, 0);
	const int iFar = CBSP_PhysTree::WALKLEAF_MAXMEDIUM;
	const CXR_MediumDesc Medium = M.m_lMediums[M.m_lNodes[iLeaf].m_iMedium];
	M.m_lMediums.SetLen(iFar + 1);
	M.m_lMediums[iFar] = Medium;
	TThinArray<CBSP_Node> lNodes = M.m_lNodes;
	lNodes[iLeaf].m_iMedium = uint16(iFar);
	M.m_lNodes = lNodes;
	M.InitializeListPtrs();
	const CBSP_PhysTree& T = M.Phys_Tree();
	ASSERT_EQ(T.m_lWalkKinds[T.m_liWalkSlot[iLeaf]], CBSP_PhysTree::WALK_OTHER);
	// Segments from inside that leaf's room (the leaf's faces bound it).
	const CBSP_Node& Leaf = M.m_lNodes[iLeaf];
	const CBSP_Face& Face = M.m_lFaces[M.m_liFaces[int(Leaf.m_iiFaces)]];
	const CVec3Dfp32 c = M.m_lVertices[M.m_liVertices[int(Face.m_iiVertices)]];
	std::mt19937 Rng(5);
	std::uniform_real_distribution<fp32> U(0, 1);
	int nHits = 0, nInLeaf = 0;
	for (int q = 0; q < 400; q++)
	{
		CVec3Dfp32 a, b;
		for (int k = 0; k < 3; k++)
		{
			a.k[k] = c.k[k] + 300.0f * (U(Rng) - 0.5f);
			b.k[k] = a.k[k] + 300.0f * (U(Rng) - 0.5f);
		}
		nInLeaf += M.m_Tree.GetLeaf(a) == iLeaf;
		CCollisionInfo Info;
		const bool bHit = M.Phys_IntersectLine(a, b, SOLID, &Info);
		CPlainWalk Ref(M, a, b, SOLID);
		ASSERT_EQ(bHit, Ref.Walk(1, a, b)) << q;
		ASSERT_EQ(M.Phys_IntersectLine(a, b, XW_MEDIUM_AIR, nullptr), PlainYesNo(M, 1, a, b, XW_MEDIUM_AIR)) << q;
		ASSERT_EQ(bool(Info.m_bIsValid), Ref.m_bValid) << q;
		if (Ref.m_bValid)
		{
			ASSERT_TRUE(SameBits(&Info.m_LocalPos, &Ref.m_Pos, sizeof(CVec3Dfp32))) << q;
			nHits++;
		}
	}
	EXPECT_GT(nHits, 50);
	EXPECT_GT(nInLeaf, 20);
}

// Segments of every kind (short, long, along split planes, ends far outside and not
// finite) in an axial world, a turned one (most planes slanted), one turned by a hair
// (planes off the axes by rounding), and a first-found tree: the compact walk gives
// what the plain walk over the node list gives, bit for bit.
TEST(BSPPhysTree, WalkAnswersAsThePlainWalk)
{
	CRenderEnv Env;
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN(), Inf = std::numeric_limits<fp32>::infinity();
	const fp32 c = std::cos(0.5f), s = std::sin(0.5f), e = std::cos(1e-4f), f = std::sin(1e-4f);
	const fp32 lTurn[3][3] = {{c, -s, 0}, {s * c, c * c, -s}, {s * s, c * s, c}};
	const fp32 lHair[3][3] = {{e, 0, f}, {0, 1, 0}, {-f, 0, e}};
	for (int w = 0; w < 4; w++)
	{
		CWorldDesc Desc = GridWorld(4);
		Desc.m_bBalanced = w != 3;
		CPhysWorld World(Desc);
		CXR_Model_BSP& M = *World;
		if (w == 1)
			TurnModel(M, lTurn);
		if (w == 2)
			TurnModel(M, lHair);
		std::mt19937 Rng(w + 11);
		std::uniform_real_distribution<fp32> U(0, 1);
		const CBox3Dfp32 B = M.m_BoundBox;
		int nHits = 0;
		for (int q = 0; q < 3000; q++)
		{
			CVec3Dfp32 a, b;
			for (int k = 0; k < 3; k++)
				a.k[k] = B.m_Min.k[k] - 20 + (B.m_Max.k[k] - B.m_Min.k[k] + 40) * U(Rng);
			const fp32 Len = (q % 3 == 0) ? 900.0f : (q % 3 == 1) ? 120.0f : 8.0f;
			b = a + CVec3Dfp32(U(Rng) - 0.5f, U(Rng) - 0.5f, U(Rng) - 0.5f) * Len;
			if (q % 11 == 0 && w != 1)
			{
				// Along a split plane, on it or just off it.
				const CBSP_Node& N = M.m_lNodes[1 + int(Rng() % unsigned(M.m_lNodes.Len() - 1))];
				if (N.IsNode())
				{
					// (Planes of the turned world are slanted: both ends moved.)
					const CPlane3Dfp32& P = M.m_lPlanes[N.m_iPlane];
					const fp32 o = 0.005f * fp32(int(Rng() % 5) - 2);
					a -= P.n * (P.Distance(a) - o);
					b -= P.n * (P.Distance(b) - o);
				}
			}
			if (q % 13 == 0)
			{
				const fp32 lBad[6] = {NaN, Inf, -Inf, 1e30f, -3e38f, 1e20f};
				((q & 1) ? a : b).k[Rng() % 3] = lBad[Rng() % 6];
			}
			if (q % 17 == 0)
				b = a;
			const int Mask = (q % 4 == 0) ? XW_MEDIUM_AIR : SOLID;
			CCollisionInfo Info;
			const bool bHit = M.Phys_IntersectLine(a, b, Mask, &Info);
			// (In model space as the query takes the ends there, which for ends that are
			// not finite is not the identity.)
			CVec3Dfp32 la, lb;
			a.MultiplyMatrix(CXR_Model_BSP::PhysState().m_InvPos, la);
			b.MultiplyMatrix(CXR_Model_BSP::PhysState().m_InvPos, lb);
			CPlainWalk Ref(M, la, lb, Mask);
			const bool bRef = Ref.Walk(1, la, lb);
			ASSERT_EQ(bHit, bRef) << "world " << w << " segment " << q;
			ASSERT_EQ(M.Phys_IntersectLine(a, b, Mask, nullptr), PlainYesNo(M, 1, la, lb, Mask))
				<< "yes/no, world " << w << " segment " << q;
			ASSERT_EQ(bool(Info.m_bIsValid), Ref.m_bValid) << "world " << w << " segment " << q;
			if (!Ref.m_bValid)
				continue;
			nHits++;
			ASSERT_TRUE(SameBits(&Info.m_LocalPos, &Ref.m_Pos, sizeof(CVec3Dfp32))) << "world " << w << " segment " << q;
			ASSERT_EQ(Info.m_pSurface, Ref.m_pSurface);
			CPlane3Dfp32 Plane = Ref.m_Plane;
			Plane.Transform(Unit());
			ASSERT_TRUE(SameBits(&Info.m_Plane, &Plane, sizeof(CPlane3Dfp32))) << "world " << w << " segment " << q;
		}
		EXPECT_GT(nHits, 100) << "world " << w;

		// Model-space ends with one coordinate not finite and the others finite (the
		// placement's transform makes every coordinate of such an end NaN, so only the
		// walk itself sees these): axis planes along the other coordinates must still
		// be summed in full.
		CBSP_PhysState& S = CXR_Model_BSP::PhysState();
		int nSame = 0;
		for (int q = 0; q < 600; q++)
		{
			CVec3Dfp32 a, b;
			for (int k = 0; k < 3; k++)
			{
				a.k[k] = B.m_Min.k[k] + (B.m_Max.k[k] - B.m_Min.k[k]) * U(Rng);
				b.k[k] = a.k[k] + 300.0f * (U(Rng) - 0.5f);
			}
			const fp32 lBad[3] = {NaN, Inf, -Inf};
			((q & 1) ? a : b).k[q % 3] = lBad[(q / 3) % 3];
			S.m_LineStart = a;
			S.m_LineEnd = b;
			S.m_LineRecipLength = 0.0f;
			ASSERT_EQ(M.__Phys_TraceLine_r_2(1, a, b, SOLID), PlainYesNo(M, 1, a, b, SOLID)) << "world " << w << " end " << q;
			CCollisionInfo Info;
			const bool bHit = M.__Phys_TraceLine_r(1, a, b, SOLID, &Info);
			CPlainWalk Ref(M, a, b, SOLID);
			Ref.m_Recip = 0.0f;
			const bool bRef = Ref.Walk(1, a, b);
			ASSERT_EQ(bHit, bRef) << "world " << w << " end " << q;
			ASSERT_EQ(bool(Info.m_bIsValid), Ref.m_bValid) << "world " << w << " end " << q;
			if (Ref.m_bValid)
			{
				ASSERT_TRUE(SameBits(&Info.m_LocalPos, &Ref.m_Pos, sizeof(CVec3Dfp32))) << "world " << w << " end " << q;
				ASSERT_TRUE(SameBits(&Info.m_Plane, &Ref.m_Plane, sizeof(CPlane3Dfp32))) << "world " << w << " end " << q;
				nSame++;
			}
		}
		if (w == 0)
		{
			EXPECT_GT(nSame, 10) << "ends not finite can still meet faces";
		}
	}
}

// Finite ends so far apart that their difference is not finite: a crossing then makes
// piece ends that are not, and the walks go on with the full sums. They answer as the
// plain walks do.
TEST(BSPPhysTree, FiniteEndsWithCrossingsThatAreNotFiniteAnswerAsThePlainWalk)
{
	CRenderEnv Env;
	CPhysWorld World(GridWorld(2));
	CXR_Model_BSP& M = *World;
	CBSP_PhysState& S = CXR_Model_BSP::PhysState();
	const fp32 H = 3e38f;
	const CVec3Dfp32 lEnds[][2] = {
		{CVec3Dfp32(-H, 300, 40), CVec3Dfp32(H, 300, 40)},
		{CVec3Dfp32(H, 100, 40), CVec3Dfp32(-H, 100, 40)},
		{CVec3Dfp32(100, -H, 40), CVec3Dfp32(100, H, 40)},
		{CVec3Dfp32(300, 300, H), CVec3Dfp32(300, 300, -H)},
		{CVec3Dfp32(-H, -H, -H), CVec3Dfp32(H, H, H)},
		{CVec3Dfp32(H, -H, 40), CVec3Dfp32(-H, H, 40)},
	};
	for (const auto& Ends : lEnds)
	{
		const CVec3Dfp32 a = Ends[0], b = Ends[1];
		for (const int Mask : {SOLID, int(XW_MEDIUM_AIR)})
		{
			S.m_LineStart = a;
			S.m_LineEnd = b;
			S.m_LineRecipLength = 0.0f;
			EXPECT_EQ(M.__Phys_TraceLine_r_2(1, a, b, Mask), PlainYesNo(M, 1, a, b, Mask)) << a.x << " " << a.y << " " << a.z;
			CCollisionInfo Info;
			const bool bHit = M.__Phys_TraceLine_r(1, a, b, Mask, &Info);
			CPlainWalk Ref(M, a, b, Mask);
			Ref.m_Recip = 0.0f;
			const bool bRef = Ref.Walk(1, a, b);
			EXPECT_EQ(bHit, bRef) << a.x << " " << a.y << " " << a.z;
			ASSERT_EQ(bool(Info.m_bIsValid), Ref.m_bValid);
			if (Ref.m_bValid)
			{
				EXPECT_TRUE(SameBits(&Info.m_LocalPos, &Ref.m_Pos, sizeof(CVec3Dfp32)));
				EXPECT_TRUE(SameBits(&Info.m_Plane, &Ref.m_Plane, sizeof(CPlane3Dfp32)));
			}
		}
	}
}
