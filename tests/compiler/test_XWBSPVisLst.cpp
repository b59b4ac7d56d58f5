// Leaf polyhedra of compiler BSP trees: one face per plane on a leaf's path to the
// root, clipped by the others.
#include "XWBSPRoomFixture.h"
#include "XWBSP_VisLst.h"

#include "LogCapture.h"
#include "MMath_Clip.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NBSPRoomTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

// The room is 100 x 50 x 60. Corner positions, plane side and total area are checked together, so
// a missing, doubled or inward-facing quad fails at least one of them.
TEST(XWBSPVisLst, BoxLeafGivesSixOutwardQuads)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	CRoomTree Tree(Model, {CRoom(V(10, 20, 30), V(110, 70, 90))});
	const int iRoom = Model.GetLeaf(V(50, 50, 50));
	TPtr<CVis_Leaf> spLeaf = Model.Vis_BuildLeafPolyeder(iRoom);
	ASSERT_EQ(spLeaf->m_lspFaces.Len(), 6);
	const CVec3Dfp64 Centre = V(60, 45, 60);
	fp64 Area = 0;
	for (int i = 0; i < 6; i++)
	{
		const CVis_LeafFace& Face = *spLeaf->m_lspFaces[i];
		ASSERT_EQ(Face.m_lVertices.Len(), 4) << i;
		CPlane3Dfp64 Own;
		// The plane comes from the first three vertices in their stored order, so this tests the
		// winding too: reversed vertices would put the centre at a positive distance.
		Own.Create(Face.m_lVertices[0], Face.m_lVertices[1], Face.m_lVertices[2]);
		EXPECT_LT(Own.Distance(Centre), 0) << i; // the normal points out of the leaf
		for (int v = 0; v < 4; v++)
			for (int k = 0; k < 3; k++)
			{
				const fp64 c = Face.m_lVertices[v].k[k];
				EXPECT_TRUE(std::fabs(c - (k == 0 ? 10 : k == 1 ? 20 : 30)) < 1e-6 || std::fabs(c - (k == 0 ? 110 : k == 1 ? 70 : 90)) < 1e-6)
					<< c;
			}
		Area += CalcPolygonArea(Face.m_lVertices.GetBasePtr(), 4);
	}
	EXPECT_NEAR(Area, 2 * (100.0 * 50 + 100.0 * 60 + 50.0 * 60), 1e-4);

	// The faces follow the path from the leaf upward.
	int iChild = iRoom, iParent = Model.m_lNodes[iRoom].m_iParent;
	// Face i must lie on the plane of the i-th node above the leaf. iChild and iParent climb
	// together because the front test needs to know which child the path came from.
	for (int i = 0; i < 6; i++)
	{
		const CPlane3Dfp64& P = Model.m_lPlanes[Model.m_lNodes[iParent].m_iPlane];
		const fp64 Sign = (Model.m_lNodes[iParent].m_iFront == iChild) ? 1 : -1;
		EXPECT_NEAR(Sign * P.Distance(spLeaf->m_lspFaces[i]->m_lVertices[0]), 0, 1e-6);
		iChild = iParent;
		iParent = Model.m_lNodes[iParent].m_iParent;
	}
}

TEST(XWBSPVisLst, PathsWithoutPlanesAndWithParallelPlanes)
{
	CXR_BSP_Model Single;
	// A leaf with no split above it has no planes on its path, so the result is a valid leaf with
	// an empty face list.
	NBSPTest::AddLeaf(Single, {});
	EXPECT_EQ(Single.Vis_BuildLeafPolyeder(1)->m_lspFaces.Len(), 0);

	// x > 10 under x > 0: the face on x = 0 lies behind x = 10 and is clipped away,
	// but keeps its place.
	CXR_BSP_Model Model;
	int iLeaf = NBSPTest::AddLeaf(Model, {});
	// Plane (1, 0, 0, -10) is x - 10 = 0, so the front child holds x > 10. The tree is built from
	// the leaf up, and 0 stands for no back child.
	int iInner = NBSPTest::AddSplit(Model, NBSPTest::Plane(1, 0, 0, -10), iLeaf, 0);
	NBSPTest::AddSplit(Model, NBSPTest::Plane(1, 0, 0, 0), iInner, 0);
	TPtr<CVis_Leaf> spLeaf = Model.Vis_BuildLeafPolyeder(iLeaf);
	ASSERT_EQ(spLeaf->m_lspFaces.Len(), 2);
	EXPECT_EQ(spLeaf->m_lspFaces[0]->m_lVertices.Len(), 4);
	EXPECT_LT(spLeaf->m_lspFaces[1]->m_lVertices.Len(), 3);

	EXPECT_EQ(FunctionOf([&] { Model.Vis_BuildLeafPolyeder(iInner); }), "class CXR_BSP_Model::Vis_BuildLeafPolyeder");
	EXPECT_EQ(MessageOf([&] { Model.Vis_BuildLeafPolyeder(iInner); }), "Not a leaf!");
}

TEST(XWBSPVisLst, PlaneLimitAndCorruptTrees)
{
	// 256 planes is the longest path accepted, 257 the first refused.
	for (int nPlanes : {256, 257})
	{
		CXR_BSP_Model Model;
		int iNode = NBSPTest::AddLeaf(Model, {});
		const int iLeaf = iNode;
		// Each split takes the previous node as its front child, lengthening the leaf's path by
		// one plane. With 256 planes the leaf is x > 255, yet the clipped faces still count.
		for (int i = 0; i < nPlanes; i++)
			iNode = NBSPTest::AddSplit(Model, NBSPTest::Plane(1, 0, 0, -fp64(i)), iNode, 0);
		const std::string Message = MessageOf([&] {
			TPtr<CVis_Leaf> sp = Model.Vis_BuildLeafPolyeder(iLeaf);
			EXPECT_EQ(sp->m_lspFaces.Len(), 256);
		});
		EXPECT_EQ(Message, nPlanes == 256 ? "" : "Too many planes.");
	}

	CXR_BSP_Model Model;
	int iLeaf = NBSPTest::AddLeaf(Model, {});
	int iOther = NBSPTest::AddLeaf(Model, {});
	int iRoot = NBSPTest::AddSplit(Model, NBSPTest::Plane(0, 0, 1, 0), iOther, 0);
	// The leaf now names a parent whose children are iOther and 0, so the climb cannot tell which
	// side of the plane the leaf is on.
	Model.m_lNodes[iLeaf].m_iParent = iRoot;
	CLogCapture Log;
	EXPECT_EQ(MessageOf([&] { Model.Vis_BuildLeafPolyeder(iLeaf); }), "Internal error. (Corrupt tree?)");
	EXPECT_TRUE(Log.Has(CStr("iThis %d, iParent %d, iFront %d, iBack 0", iLeaf, iRoot, iOther).Str()));
}
