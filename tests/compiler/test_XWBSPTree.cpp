// Tree queries and checks of the world compiler's BSP model on hand-built trees.
#include "XWBSPFixture.h"

#include "LogCapture.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NBSPTest;
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;

namespace
{
// A portal leaf counts as a structure or a navigation leaf by the flag set beside the portal-leaf
// flag, so the tests combine the two. One node may carry both kinds.
const int SPL = XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE;
const int NPL = XW_BSPNODE_PORTALLEAF | XW_BSPNODE_NAVIGATION;
} // namespace

TEST(XWBSPTree, PortalLeafCountsAndDepths)
{
	// Children are built before their parents, so the real indices run upward: leaves 1 and 2, the
	// portal-leaf split 3, the bare leaf 4 and the root 5. The expected log lines name node 4 for
	// that reason.
	CXR_BSP_Model Model;
	// 1: split (x) -> 2: portal-leaf split (y) -> 4, 5 leaves; back 3: bare leaf.
	int iA = AddLeaf(Model, {});
	int iB = AddLeaf(Model, {});
	int iPL = AddSplit(Model, Plane(0, 1, 0, 0), iA, iB, SPL);
	int iBare = AddLeaf(Model, {});
	int iRoot = AddSplit(Model, Plane(1, 0, 0, 0), iPL, iBare);
	ASSERT_EQ(iRoot, 5);
	CLogCapture Log;
	// Index 0 is the null link: it counts as nothing and logs nothing. The empty-log check has to
	// stay ahead of the queries below, which do log.
	EXPECT_EQ(Model.GetNumPortalLeaves(0), 0);
	EXPECT_EQ(Model.GetPortalLeavesDepthSum(0, 0), 0);
	EXPECT_TRUE(Log.Lines().empty());
	// The count stops at the portal-leaf split, so its two child leaves add nothing. The bare leaf
	// adds nothing either, but is reported.
	EXPECT_EQ(Model.GetNumPortalLeaves(iRoot), 1);
	EXPECT_TRUE(Log.Has("(GetNumPortalLeaves) Reach leaf with no portal-leaf ancector. (Node 4)"));
	// The second argument is the depth given to the start node. The portal leaf is one link down,
	// so the sum is 0 + 1 = 1, and 3 + 1 = 4 when starting from 3. The bare leaf is left out of
	// the sum.
	EXPECT_EQ(Model.GetPortalLeavesDepthSum(iRoot, 0), 1);
	EXPECT_TRUE(Log.Has("(GetPortalLeavesDepthSum) Reach leaf with no portal-leaf ancector. (Node 4)"));
	EXPECT_EQ(Model.GetPortalLeavesDepthSum(iRoot, 3), 4);
	// Depth is counted in links on the longest way down, here root, portal-leaf split, leaf, and
	// goes on below portal leaves. A lone leaf and the null index both give 0.
	EXPECT_EQ(Model.GetTreeDepth_r(iRoot), 2);
	EXPECT_EQ(Model.GetTreeDepth_r(iBare), 0);
	EXPECT_EQ(Model.GetTreeDepth_r(0), 0);
}

TEST(XWBSPTree, CheckTreeReportsEachFault)
{
	struct CCase
	{
		const char* m_pName;
		std::function<int(CXR_BSP_Model&)> m_Build; // answers the root
		std::vector<std::string> m_lLines;
	};
	// The expected lines are compared as a whole list, so order matters, an extra line fails the
	// case, and an empty list demands silence. The missing-navigation line goes together with the
	// missing-structure line: the first case has no navigation flag on its front leaf and still
	// expects no message.
	const std::vector<CCase> lCases = {
		{"one structure portal leaf per branch",
			[](CXR_BSP_Model& M) {
				int iFront = AddLeaf(M, {}, 0, SPL);
				int iInner = AddLeaf(M, {});
				// This split is structure and navigation leaf in one. The unflagged leaf below it
				// passes because an ancestor has the flags, and the null back link is not reported
				// as a branch.
				int iBack = AddSplit(M, Plane(0, 1, 0, 0), iInner, 0, SPL | XW_BSPNODE_NAVIGATION);
				return AddSplit(M, Plane(1, 0, 0, 0), iFront, iBack);
			},
			{}},
		{"a leaf without structure leaf above",
			[](CXR_BSP_Model& M) {
				// The flagged sibling does not help: what counts is the way from the root down to
				// this leaf, node 1.
				int iBare = AddLeaf(M, {});
				int iLeaf = AddLeaf(M, {}, 0, SPL);
				return AddSplit(M, Plane(1, 0, 0, 0), iBare, iLeaf);
			},
			{"(CheckTree) No structure-leaf in branch. (iNode 1)", "(CheckTree) No navigation-leaf in branch. (iNode 1)"}},
		{"two structure leaves on one branch",
			[](CXR_BSP_Model& M) {
				// The lower of the two flagged nodes, node 1, is the one reported, since the root
				// was met first.
				int iLeaf = AddLeaf(M, {}, 0, SPL);
				return AddSplit(M, Plane(1, 0, 0, 0), iLeaf, 0, SPL);
			},
			{"(CheckTree) More than one structure-leaf in branch. (iNode 1)"}},
		{"two navigation leaves on one branch",
			[](CXR_BSP_Model& M) {
				int iLeaf = AddLeaf(M, {}, 0, NPL);
				return AddSplit(M, Plane(1, 0, 0, 0), iLeaf, 0, NPL);
			},
			{"(CheckTree) More than one navigation-leaf in branch. (iNode 1)", "(CheckTree) No structure-leaf in branch. (iNode 1)",
				"(CheckTree) No navigation-leaf in branch. (iNode 1)"}},
		{"links back to an ancestor",
			[](CXR_BSP_Model& M) {
				// Indices are leaf 1, inner split 2, root 3. The inner split gets the leaf as a
				// temporary child, because the root's index is not known until the root is added.
				int iLeaf = AddLeaf(M, {}, 0, SPL);
				int iInner = AddSplit(M, Plane(0, 1, 0, 0), iLeaf, iLeaf);
				int iRoot = AddSplit(M, Plane(1, 0, 0, 0), iInner, 0, XW_BSPNODE_STRUCTURE);
				// The links now form a cycle to the root and one to the node itself. The check has
				// to report such links without following them, or the walk would not end.
				M.m_lNodes[iInner].m_iFront = iRoot;
				M.m_lNodes[iInner].m_iBack = iInner;
				return iRoot;
			},
			{"(CheckTree) Node 2 front-links to ancestor node 3", "(CheckTree) Node 2 Back-links to ancestor node 2"}},
	};
	for (const CCase& Case : lCases)
	{
		CXR_BSP_Model Model;
		int iRoot = Case.m_Build(Model);
		CLogCapture Log;
		Model.CheckTree(iRoot, 0);
		EXPECT_EQ(Log.Lines(), Case.m_lLines) << Case.m_pName;
		// The on-branch bit belongs to a walk in progress, so it must be off on every node
		// afterwards, even when the walk met a cycle.
		for (int i = 0; i < Model.m_lNodes.Len(); i++)
			EXPECT_FALSE(Model.m_lNodes[i].m_Flags & XW_BSPNODE_ONBRANCH) << Case.m_pName << " node " << i;
	}
}

TEST(XWBSPTree, FlagsMarksAndSubtreeFaces)
{
	CXR_BSP_Model Model;
	// Even faces are visible and odd faces are structure, which gives the face filter below
	// something to drop.
	for (int f = 0; f < 4; f++)
		AddFace(Model, {CVec3Dfp64(f, 0, 0), CVec3Dfp64(f, 1, 0), CVec3Dfp64(f, 1, 1)}, f % 2 ? XW_BSPFACE_STRUCTURE : XW_BSPFACE_VISIBLE);
	int iFront = AddLeaf(Model, {2, 1, 1});
	int iBack = AddLeaf(Model, {0, 3});
	int iRoot = AddSplit(Model, Plane(1, 0, 0, -1.5), iFront, iBack);
	Model.SetNodeFlags_r(iRoot, XW_BSPNODE_MARK10);
	Model.SetLeafFlags_r(iRoot, XW_BSPNODE_MARK800);
	// Exact comparison shows that each call touched its own kind of node: the split has just the
	// first mark, the leaves just the second, and node 0 has neither.
	EXPECT_EQ(Model.m_lNodes[iRoot].m_Flags, XW_BSPNODE_MARK10);
	EXPECT_EQ(Model.m_lNodes[iFront].m_Flags, XW_BSPNODE_MARK800);
	EXPECT_EQ(Model.m_lNodes[iBack].m_Flags, XW_BSPNODE_MARK800);
	EXPECT_EQ(Model.m_lNodes[0].m_Flags, 0);

	TList_Vector<uint8> lMarks;
	lMarks.SetLen(Model.m_lNodes.Len());
	// There is one mark per node, indexed like the node list. They are cleared first so that a 1
	// can only come from the marking call.
	for (int i = 0; i < lMarks.Len(); i++)
		lMarks[i] = 0;
	Model.MarkSubtree_r(iFront, lMarks);
	EXPECT_EQ(lMarks[iFront], 1);
	EXPECT_EQ(lMarks[iBack] + lMarks[iRoot] + lMarks[0], 0);

	TList_Vector<int32> liFaces;
	Model.GetSubtreeFaces_r(iRoot, liFaces, XW_BSPFACE_STRUCTURE);
	// The walk takes the front child first, keeps the order within a leaf and does not remove
	// duplicates. Front {2, 1, 1} loses visible face 2 and gives 1, 1; back {0, 3} gives 3.
	ASSERT_EQ(liFaces.Len(), 3);
	EXPECT_EQ(liFaces[0], 1);
	EXPECT_EQ(liFaces[1], 1);
	EXPECT_EQ(liFaces[2], 3);
}

TEST(XWBSPTree, RemapFaceIndicesKeepsDistinctOriginals)
{
	CXR_BSP_Model Model;
	TList_Vector<CBSP_FaceZdk> lSource;
	lSource.SetLen(4);
	// Entry f is the source face that model face f came from; -1 means none. Faces 0 and 2 share
	// source face 2.
	const int lOriginal[] = {2, 0, 2, -1, 3, -1};
	for (int f = 0; f < 6; f++)
	{
		CBSP_FaceZdk Face;
		Face.iOriginal = lOriginal[f];
		Model.m_lFaces.Add(Face);
	}
	int iA = AddLeaf(Model, {0, 1, 2, 3});
	int iB = AddLeaf(Model, {4, 0});
	int iNone = AddLeaf(Model, {3, 5});
	int iRoot = AddSplit(Model, Plane(1, 0, 0, 0), iA, AddSplit(Model, Plane(0, 1, 0, 0), iB, iNone));
	Model.RemapFaceIndices_r(iRoot, lSource);
	// Reads a leaf's run out of the shared face index list. After the remap these values index the
	// source list, no longer the model's own faces.
	auto Run = [&](int _iLeaf) {
		std::vector<uint32> l;
		for (int k = 0; k < Model.m_lNodes[_iLeaf].m_nFaces; k++)
			l.push_back(Model.m_liFaces[Model.m_lNodes[_iLeaf].m_iiFaces + k]);
		return l;
	};
	// Faces 0, 1, 2, 3 map to 2, 0, 2, -1; the repeat and the -1 are dropped, the first occurrence
	// keeps its place, and the run shrinks to {2, 0}.
	EXPECT_EQ(Run(iA), (std::vector<uint32>{2, 0}));
	EXPECT_EQ(Run(iB), (std::vector<uint32>{3, 2}));
	EXPECT_EQ(Model.m_lNodes[iNone].m_nFaces, 0);
	// References are counted once per leaf, not per face: source face 2 is used by two faces of
	// the first leaf and one of the second, which makes 2.
	EXPECT_EQ(lSource[0].m_nLeafRefs, 1);
	EXPECT_EQ(lSource[1].m_nLeafRefs, 0);
	EXPECT_EQ(lSource[2].m_nLeafRefs, 2);
	EXPECT_EQ(lSource[3].m_nLeafRefs, 1);
}

TEST(XWBSPTree, OptimizeNullLeavesCutsOffEmptySplits)
{
	CXR_BSP_Model Model;
	int iEmpty = AddSplit(Model, Plane(0, 1, 0, 0), 0, 0);
	int iLeaf = AddLeaf(Model, {});
	int iRoot = AddSplit(Model, Plane(1, 0, 0, 0), iLeaf, iEmpty);
	CLogCapture Log;
	// The call judges the given node and does not search below it, so the empty split under the
	// root stays. A leaf without faces is not an empty split either.
	Model.OptimizeNullLeaves_r(iRoot); // not empty: nothing happens
	Model.OptimizeNullLeaves_r(iLeaf);
	EXPECT_TRUE(Log.Lines().empty());
	Model.OptimizeNullLeaves_r(iEmpty);
	EXPECT_EQ(Log.Lines(), std::vector<std::string>{"RemovingNode 1 (Parent 3)"});
	// The removed node is only unlinked, on both sides. Its record stays in the list, so other
	// indices remain valid and the next node added gets index 4.
	EXPECT_EQ(Model.m_lNodes[iRoot].m_iBack, 0);
	EXPECT_EQ(Model.m_lNodes[iRoot].m_iFront, iLeaf);
	EXPECT_EQ(Model.m_lNodes[iEmpty].m_iParent, 0);

	// A parent that does not name the node is an internal error.
	int iStray = AddSplit(Model, Plane(0, 0, 1, 0), 0, 0);
	// The root's links are now 2 and 0, so neither names node 4. The message gives the node and
	// then its claimed parent.
	Model.m_lNodes[iStray].m_iParent = iRoot;
	EXPECT_EQ(MessageOf([&] { Model.OptimizeNullLeaves_r(iStray); }), "Internal error. 4, 3");
}

TEST(XWBSPTree, PointAndMediumQueries)
{
	CXR_BSP_Model Model;
	CXR_MediumDesc Solid, Air, Water, Fog;
	Solid.SetSolid();
	Air.SetAir();
	Water.SetLiquid();
	// The two user values have no bit in common, so the combined result shows whether both media
	// contributed.
	Water.m_User1 = 0x10;
	Fog = Water;
	Fog.m_MediumFlags |= XW_MEDIUM_FOG;
	Fog.m_User1 = 0x01;
	const int iSolid = Model.AddMedium(Solid), iAir = Model.AddMedium(Air), iWater = Model.AddMedium(Water), iFog = Model.AddMedium(Fog);
	Model.m_lNodes.Add(CBSP_NodeZdk()); // node 0, solid space
	Model.m_lNodes[0].m_iMedium = iSolid;
	// x >= 0: water (y >= 0) or fog; x < 0: air.
	int iWaterLeaf = AddLeaf(Model, {}, iWater), iFogLeaf = AddLeaf(Model, {}, iFog);
	int iRight = AddSplit(Model, Plane(0, 1, 0, 0), iWaterLeaf, iFogLeaf);
	int iAirLeaf = AddLeaf(Model, {}, iAir);
	int iRoot = AddSplit(Model, Plane(1, 0, 0, 0), iRight, iAirLeaf);
	// The root is node 1: make it so by swapping records.
	std::swap(Model.m_lNodes[1], Model.m_lNodes[iRoot]);
	// After the swap, each link to 1 must name the old root index and the other way round; other
	// links, 0 included, pass through unchanged.
	auto Fix = [&](int& _i) { _i = (_i == iRoot) ? 1 : (_i == 1 ? iRoot : _i); };
	for (int i = 0; i < Model.m_lNodes.Len(); i++)
	{
		CBSP_NodeZdk& N = Model.m_lNodes[i];
		Fix(N.m_iParent);
		// Child links are rewritten for splits only; parent links exist on leaves too.
		if (N.IsNode())
		{
			Fix(N.m_iFront);
			Fix(N.m_iBack);
		}
	}
	iWaterLeaf = (iWaterLeaf == 1) ? iRoot : iWaterLeaf;

	EXPECT_EQ(Model.GetLeaf(CVec3Dfp64(-5, 3, 0)), iAirLeaf);
	EXPECT_EQ(Model.GetLeaf(CVec3Dfp32(5, 3, 0)), iWaterLeaf);
	EXPECT_EQ(Model.GetLeaf(CVec3Dfp64(0, 0, 0)), iWaterLeaf); // on a plane: front
	EXPECT_EQ(Model.GetMedium(CVec3Dfp64(5, -3, 0)), Fog.m_MediumFlags);
	EXPECT_EQ(Model.GetMedium(CVec3Dfp64(-5, -3, 0)), Air.m_MediumFlags);

	// A box over all three leaves: water and fog outrank air and share a rank, so their
	// flags and first user values combine.
	CXR_MediumDesc Out = Air;
	// The box straddles both planes and so reaches all three leaves. The return value gathers the
	// flags of every leaf met, while the last argument is updated only by media of equal or higher
	// rank.
	int Flags = Model.GetCombinedMedium_r(1, CVec3Dfp64(-1, -1, -1), CVec3Dfp64(1, 1, 1), Out);
	EXPECT_EQ(Flags, Air.m_MediumFlags | Water.m_MediumFlags | Fog.m_MediumFlags);
	EXPECT_EQ(Out.m_MediumFlags, Water.m_MediumFlags | XW_MEDIUM_FOG);
	EXPECT_EQ(Out.m_User1, 0x11);
	EXPECT_EQ(Out.m_Density, Water.m_Density);
	// A box in the air leaf alone leaves a higher medium as it is.
	CXR_MediumDesc Kept = Water;
	// With x from -3 to -2 the box is wholly behind the root plane. The return value speaks for
	// the leaves met, not for the medium passed in.
	EXPECT_EQ(Model.GetCombinedMedium_r(1, CVec3Dfp64(-3, -1, -1), CVec3Dfp64(-2, 1, 1), Kept), Air.m_MediumFlags);
	EXPECT_TRUE(Kept.Equal(Water));

	Model.m_lNodes[iAirLeaf].m_iMedium = 99;
	EXPECT_EQ(MessageOf([&] { Model.GetMedium(CVec3Dfp64(-5, 0, 0)); }), "Invalid medium-index in leaf.");
}

TEST(XWBSPTree, PlaneAndFaceTests)
{
	CXR_BSP_Model Model;
	const int iP = Model.AddPlane(Plane(0, 0, 1, -4));
	// Orientation is ignored and a small distance error allowed: reversed, this plane lies at z =
	// 4.0005, off by 0.0005, and still matches. The next one is off by 0.002 and does not.
	const int iRev = Model.AddPlane(Plane(0, 0, -1, 4.0005));
	const int iOff = Model.AddPlane(Plane(0, 0, 1, -4.002));
	const int iTilted = Model.AddPlane(Plane(0.6, 0, 0.8, 0));
	EXPECT_TRUE(Model.PlanesEqual(iP, iP));
	EXPECT_TRUE(Model.PlanesEqual(iP, iRev));
	EXPECT_FALSE(Model.PlanesEqual(iP, iOff));
	EXPECT_FALSE(Model.PlanesEqual(iP, iTilted));
	EXPECT_TRUE(Model.IsAxialPlane(iP));
	EXPECT_TRUE(Model.IsAxialPlane(0));
	EXPECT_FALSE(Model.IsAxialPlane(iTilted));

	// Two faces of z = 4 and the sides of a box around the origin.
	const int iTop = AddFace(Model, {CVec3Dfp64(0, 0, 4), CVec3Dfp64(1, 0, 4), CVec3Dfp64(1, 1, 4)});
	const int iTop2 = AddFace(Model, {CVec3Dfp64(2, 0, 4), CVec3Dfp64(3, 0, 4), CVec3Dfp64(3, 1, 4)});
	EXPECT_TRUE(Model.FaceInPlane(iTop, Model.m_lFaces[iTop].m_iPlane));
	EXPECT_TRUE(Model.FaceInPlane(iTop2, iP));
	// The vertex (2, 0, 4) is 0.6 * 2 + 0.8 * 4 = 4.4 away from the tilted plane.
	EXPECT_FALSE(Model.FaceInPlane(iTop2, iTilted));

	// The inward faces of a box (planes facing the inside) form a convex group.
	CXR_BSP_Model Box;
	AddCube(Box);
	for (int f = 0; f < 6; f++)
		Box.m_lFaces[f].SetPlane(Box.AddPlane(-Box.m_lPlanes[Box.m_lFaces[f].m_iPlane]));
	std::vector<int> liAll = {0, 1, 2, 3, 4, 5};
	EXPECT_TRUE(Box.IsConvexGroup(liAll.data(), 6));
	EXPECT_TRUE(Box.IsConvexGroup(liAll.data(), 1));
	int lTops[] = {iTop, iTop2};
	// Two faces in the same plane do not make a convex group: each vertex is at distance 0 from
	// the other face's plane, not in front of it.
	EXPECT_FALSE(Model.IsConvexGroup(lTops, 2));
	// The outward cube is not convex: every face lies behind the others.
	CXR_BSP_Model Out;
	AddCube(Out);
	EXPECT_FALSE(Out.IsConvexGroup(liAll.data(), 6));
	// A face without vertices fails the group.
	Box.m_lFaces.Add(CBSP_FaceZdk());
	// The cube fills faces 0 to 5, so the empty face just added is number 6.
	int lWithEmpty[] = {0, 6};
	EXPECT_FALSE(Box.IsConvexGroup(lWithEmpty, 2));
}

TEST(XWBSPTree, DebugDrawingDrawsFanEdges)
{
	CXR_BSP_Model Model;
	AddFace(Model, {CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 0, 0), CVec3Dfp64(1, 1, 0), CVec3Dfp64(0, 1, 0)});
	AddFace(Model, {CVec3Dfp64(5, 0, 0), CVec3Dfp64(6, 0, 0)});
	AddFace(Model, {CVec3Dfp64(0, 0, 3), CVec3Dfp64(1, 0, 3), CVec3Dfp64(1, 1, 3)});
	MakeSingleLeafTree(Model);
	NTestSupport::CRecordingRC RC;
	Model.DebugRenderFace(0, &RC);
	// Four vertices give a fan of two triangles, and each triangle draws its three edges: 2 * 3 =
	// 6 calls. The inner diagonal is drawn twice.
	ASSERT_EQ(RC.m_lCalls.size(), 6u);
	const std::vector<CVec3Dfp32> lFirst = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0)};
	const std::vector<CVec3Dfp32> lLast = {CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, 0)};
	EXPECT_EQ(RC.m_lCalls[0].m_Name, "Render_Wire");
	EXPECT_EQ(RC.m_lCalls[0].m_lV, lFirst);
	EXPECT_EQ(RC.m_lCalls[5].m_lV, lLast);
	EXPECT_EQ(RC.m_lCalls[3].m_Color, 0xFFFFFFFFu);
	RC.ClearCalls();
	// Two vertices make no triangle, so nothing is drawn.
	Model.DebugRenderFace(1, &RC);
	EXPECT_TRUE(RC.m_lCalls.empty());
	Model.DebugRenderTree_r(1, &RC);
	// The whole tree draws 6 + 0 + 3 = 9 edges for its three faces. The calls were cleared above,
	// so the count starts from zero.
	EXPECT_EQ(RC.m_lCalls.size(), 9u);
}
