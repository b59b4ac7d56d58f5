// The node-mark walks of the BSP model on a small hand-made tree, on the node flags and
// on a mark list of the caller's own, the split-node search, the box-against-planes
// test and the timing report.
#include "XWBSPFixture.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using NBSPTest::Plane;

namespace
{
// The tree, by node:
//   1: x = 0, front 2, back 3
//   2: y = 0, front 4, back 5
//   3: z = 0, front 6, back 0 (solid)
//   4, 5, 6: leaves
void MakeTree(CXR_BSP_Model& _Model)
{
	struct CRow
	{
		CPlane3Dfp64 m_Plane;
		int m_iFront, m_iBack, m_iParent;
		bool m_bLeaf;
	};
	const CRow lRows[] = {
		{Plane(1, 0, 0, 0), 2, 3, 0, false},
		{Plane(0, 1, 0, 0), 4, 5, 1, false},
		{Plane(0, 0, 1, 0), 6, 0, 1, false},
		{Plane(1, 0, 0, 0), 0, 0, 2, true},
		{Plane(1, 0, 0, 0), 0, 0, 2, true},
		{Plane(1, 0, 0, 0), 0, 0, 3, true},
	};
	_Model.m_lNodes.Clear();
	_Model.m_lNodes.Add(CBSP_NodeZdk());
	for (const CRow& Row : lRows)
	{
		CBSP_NodeZdk Node;
		if (!Row.m_bLeaf)
		{
			Node.SetPlane(_Model.AddPlane(Row.m_Plane));
			Node.m_iFront = Row.m_iFront;
			Node.m_iBack = Row.m_iBack;
		}
		Node.m_iParent = Row.m_iParent;
		_Model.m_lNodes.Add(Node);
	}
}

std::set<int> FlagMarked(CXR_BSP_Model& _Model)
{
	std::set<int> l;
	for (int i = 0; i < _Model.m_lNodes.Len(); i++)
		if (_Model.m_lNodes[i].m_Flags & XW_BSPNODE_VISITMARK)
			l.insert(i);
	return l;
}

std::set<int> ListMarked(const std::vector<uint16>& _lMarks)
{
	std::set<int> l;
	for (size_t i = 0; i < _lMarks.size(); i++)
		if (_lMarks[i] & XW_BSPNODE_VISITMARK)
			l.insert(int(i));
	return l;
}
} // namespace

TEST(XWBSPNodeMarks, MarkNodesFollowsThePointsToBothSidesOnFlagsAndOnAList)
{
	struct CCase
	{
		std::vector<CVec3Dfp64> m_lPoints;
		std::set<int> m_lMarked;
	};
	const CCase lCases[] = {
		{{CVec3Dfp64(1, 1, 0)}, {1, 2, 4}},
		{{CVec3Dfp64(1, 1, 0), CVec3Dfp64(1, -1, 0)}, {1, 2, 4, 5}},
		{{CVec3Dfp64(-1, 0, 1)}, {1, 3, 6}},
		{{CVec3Dfp64(-1, 0, -1)}, {1, 3}},                 // solid behind node 3: node 0 is never marked
		{{CVec3Dfp64(0, 0, 0)}, {1, 2, 4}},                // distance 0 is the front side
		{{CVec3Dfp64(-1, 0, -1), CVec3Dfp64(2, -3, 0)}, {1, 2, 3, 4, 5, 6}},
		{{}, {1}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_lMarked.size());
		CXR_BSP_Model Model;
		MakeTree(Model);
		Model.Light_MarkNodes_r(1, Case.m_lPoints.data(), int(Case.m_lPoints.size()));
		EXPECT_EQ(FlagMarked(Model), Case.m_lMarked);

		std::vector<uint16> lMarks(size_t(Model.m_lNodes.Len()), 0);
		CXR_BSP_Model Other;
		MakeTree(Other);
		Other.Light_MarkNodes_r(1, Case.m_lPoints.data(), int(Case.m_lPoints.size()), lMarks.data());
		EXPECT_EQ(ListMarked(lMarks), Case.m_lMarked);
		EXPECT_TRUE(FlagMarked(Other).empty()) << "the list form leaves the nodes alone";
	}
}

TEST(XWBSPNodeMarks, ClearNodeMarksStopsAtTheFirstUnmarkedNode)
{
	CXR_BSP_Model Model;
	MakeTree(Model);
	for (int i : {1, 2, 4, 5, 6})
		Model.m_lNodes[i].m_Flags |= uint16(XW_BSPNODE_VISITMARK) | uint16(XW_BSPNODE_STRUCTURE);
	Model.m_lNodes[3].m_Flags |= XW_BSPNODE_EXCLUDEDMARK;
	Model.ClearNodeMarks_r(1);
	// Node 6 lies below the unmarked node 3 and keeps its mark; other flags stay.
	EXPECT_EQ(FlagMarked(Model), std::set<int>({6}));
	EXPECT_TRUE(Model.m_lNodes[3].m_Flags & XW_BSPNODE_EXCLUDEDMARK);
	for (int i : {1, 2, 4, 5, 6})
		EXPECT_TRUE(Model.m_lNodes[i].m_Flags & XW_BSPNODE_STRUCTURE) << i;

	// From an unmarked node nothing changes; node 0 and an index past the list neither.
	Model.ClearNodeMarks_r(3);
	Model.ClearNodeMarks_r(0);
	Model.ClearNodeMarks_r(99);
	EXPECT_EQ(FlagMarked(Model), std::set<int>({6}));

	std::vector<uint16> lMarks(size_t(Model.m_lNodes.Len()), 0);
	for (int i : {1, 2, 5, 3, 6})
		lMarks[size_t(i)] = uint16(XW_BSPNODE_VISITMARK) | uint16(XW_BSPNODE_EXCLUDEDMARK);
	Model.ClearNodeMarks_r(1, lMarks.data());
	EXPECT_TRUE(ListMarked(lMarks).empty());
	EXPECT_EQ(lMarks[2], XW_BSPNODE_EXCLUDEDMARK) << "only the visit mark is cleared";
	EXPECT_EQ(FlagMarked(Model), std::set<int>({6}));
}

TEST(XWBSPNodeMarks, LinkMarkedNodesLinksBranchingPointsAndSkipsSingleBranches)
{
	// Everything marked but node 0: nodes 1, 2 and 3 branch (3's back child is null).
	{
		CXR_BSP_Model Model;
		MakeTree(Model);
		const CVec3Dfp64 lPoints[] = {CVec3Dfp64(1, 1, 0), CVec3Dfp64(1, -1, 0), CVec3Dfp64(-1, 0, 1)};
		Model.Light_MarkNodes_r(1, lPoints, 3);
		ASSERT_EQ(FlagMarked(Model), std::set<int>({1, 2, 3, 4, 5, 6}));
		Model.Light_LinkMarkedNodes_r(1, 0, 1);
		EXPECT_EQ(Model.m_lNodes[0].m_iiFaces, 1);
		EXPECT_EQ(Model.m_lNodes[1].m_iiFaces, 2);
		EXPECT_EQ(Model.m_lNodes[1].m_iiFaces2, 3);
		EXPECT_EQ(Model.m_lNodes[2].m_iiFaces, 4);
		EXPECT_EQ(Model.m_lNodes[2].m_iiFaces2, 5);
		EXPECT_EQ(Model.m_lNodes[3].m_iiFaces, 6);
		EXPECT_EQ(Model.m_lNodes[3].m_iiFaces2, 0) << "a null child ends its path unlinked";
	}
	// Node 5 unmarked: node 2 has one marked child and is skipped, so node 1 links to
	// leaf 4 directly. The same through a mark list.
	for (bool bList : {false, true})
	{
		SCOPED_TRACE(bList);
		CXR_BSP_Model Model;
		MakeTree(Model);
		const CVec3Dfp64 lPoints[] = {CVec3Dfp64(1, 1, 0), CVec3Dfp64(-1, 0, 1)};
		std::vector<uint16> lMarks(size_t(Model.m_lNodes.Len()), 0);
		if (bList)
		{
			Model.Light_MarkNodes_r(1, lPoints, 2, lMarks.data());
			Model.Light_LinkMarkedNodes_r(1, 0, 2, lMarks.data());
		}
		else
		{
			Model.Light_MarkNodes_r(1, lPoints, 2);
			Model.Light_LinkMarkedNodes_r(1, 0, 2);
		}
		EXPECT_EQ(Model.m_lNodes[0].m_iiFaces2, 1);
		EXPECT_EQ(Model.m_lNodes[1].m_iiFaces, 4);
		EXPECT_EQ(Model.m_lNodes[1].m_iiFaces2, 3);
		EXPECT_EQ(Model.m_lNodes[2].m_iiFaces, 0);
		EXPECT_EQ(Model.m_lNodes[2].m_iiFaces2, 0);
		EXPECT_EQ(Model.m_lNodes[3].m_iiFaces, 6);
	}
}

// A walk asked to start at node 0 or at an index outside the tree marks, clears and
// links nothing, on the node flags and on a mark list.
TEST(XWBSPNodeMarks, WalksFromANodeOutsideTheTreeChangeNothing)
{
	const CVec3Dfp64 lPoints[] = {CVec3Dfp64(1, 1, 0), CVec3Dfp64(-1, 0, 1)};
	const std::vector<uint16> lAllMarked(128, uint16(XW_BSPNODE_VISITMARK)), lNoneMarked(128, 0);
	for (int iStart : {0, -1, 7, 99})
	{
		SCOPED_TRACE(iStart);
		CXR_BSP_Model Model;
		MakeTree(Model);
		for (int i = 0; i < Model.m_lNodes.Len(); i++)
			Model.m_lNodes[i].m_iiFaces = Model.m_lNodes[i].m_iiFaces2 = 77;
		std::vector<uint16> lMarked = lAllMarked, lClear = lNoneMarked;
		Model.ClearNodeMarks_r(iStart, lMarked.data());
		Model.Light_MarkNodes_r(iStart, lPoints, 2);
		Model.Light_MarkNodes_r(iStart, lPoints, 2, lClear.data());
		Model.Light_LinkMarkedNodes_r(iStart, 1, 1);
		Model.Light_LinkMarkedNodes_r(iStart, 1, 2, lMarked.data());
		EXPECT_EQ(lMarked, lAllMarked);
		EXPECT_EQ(lClear, lNoneMarked);
		EXPECT_TRUE(FlagMarked(Model).empty());
		for (int i = 0; i < Model.m_lNodes.Len(); i++)
		{
			EXPECT_EQ(Model.m_lNodes[i].m_iiFaces, 77) << i;
			EXPECT_EQ(Model.m_lNodes[i].m_iiFaces2, 77) << i;
		}
	}
}

TEST(XWBSPNodeMarks, FindSplitNodeGivesTheFirstNodeThePointsStraddle)
{
	CXR_BSP_Model Model;
	MakeTree(Model);
	struct CCase
	{
		std::vector<CVec3Dfp64> m_lPoints;
		int m_iNode;
	};
	const CCase lCases[] = {
		{{CVec3Dfp64(1, 1, 0), CVec3Dfp64(-1, 1, 0)}, 1},
		{{CVec3Dfp64(1, 1, 0), CVec3Dfp64(1, -1, 0)}, 2},
		{{CVec3Dfp64(-1, 0, 1), CVec3Dfp64(-2, 5, -1)}, 3},
		{{CVec3Dfp64(1, 1, 0)}, 4},
		{{CVec3Dfp64(2, -1, 7)}, 5},
		{{CVec3Dfp64(-1, 0, 1)}, 6},
		{{CVec3Dfp64(-1, 0, -1)}, 0}, // into solid
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Model.Light_FindSplitNode(Case.m_lPoints.data(), int(Case.m_lPoints.size())), Case.m_iNode) << Case.m_iNode;
	CXR_BSP_Model Empty;
	const CVec3Dfp64 p(0, 0, 0);
	EXPECT_EQ(Empty.Light_FindSplitNode(&p, 1), 0);
}

TEST(XWBSPNodeMarks, BoxOutsidePlanesIsFalseWhenOnePlaneHasTheWholeBoxInFront)
{
	const CBox3Dfp64 Box(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	struct CCase
	{
		std::vector<CPlane3Dfp64> m_lPlanes;
		bool m_bOutside;
	};
	const CCase lCases[] = {
		{{}, true},
		{{Plane(1, 0, 0, 1)}, false},            // every corner in front
		{{Plane(1, 0, 0, 0)}, false},            // touching: distances 0 and 1 count as in front
		{{Plane(1, 0, 0, -0.5)}, true},          // through the box
		{{Plane(-1, 0, 0, -2)}, true},           // all behind
		{{Plane(1, 0, 0, -0.5), Plane(0, 0, 1, 3)}, false},
		{{Plane(0, 1, 0, -0.5), Plane(0, 0, -1, -5)}, true},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Light_BoxOutsidePlanes(Box, Case.m_lPlanes.data(), int(Case.m_lPlanes.size())), Case.m_bOutside)
			<< Case.m_lPlanes.size();
}

TEST(XWBSPNodeMarks, TheTimingReportLogsItsTotal)
{
	NTestSupport::CLogCapture Log;
	CXR_BSP_Model Model;
	Model.Light_Finish(0);
	ASSERT_EQ(Log.Lines().size(), 1u);
	const std::string& Line = Log.Lines()[0];
	EXPECT_EQ(Line.rfind("Total:  ", 0), 0u) << Line;
	EXPECT_EQ(Line.substr(Line.size() - 3), " ms") << Line;
	EXPECT_NE(Line.find('.'), std::string::npos) << Line;
}
