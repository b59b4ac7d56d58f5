// Tree walks over a small tree: node 1 splits x = 0; its front child 2 is a structure
// leaf (portal leaf 1) split further by y = 0 into navigation leaves 4 (front, 2 faces)
// and 5 (back, 3 faces); its back child 3 is a structure and navigation leaf (portal
// leaf 0, 4 faces).
#include "MRTC_Str.h"

#include "ConsoleScope.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "WBSPTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Fixture that rebuilds the tree for each test. m_Tree is made from raw pointers into m_lPlanes
// and m_lNodes, and the tests rely on that: they edit m_lNodes and expect the tree to see it, and
// read back marks the tree has set. Neither vector may grow once the constructor has run, or those
// pointers would dangle.
class BSPTree : public ::testing::Test
{
public:
	std::vector<CPlane3Dfp32> m_lPlanes;
	std::vector<CBSP_Node> m_lNodes;
	CBSP_Tree m_Tree;

	BSPTree()
	{
		// No node splits on plane 0. The CheckTree test turns node 4 back into a leaf by setting
		// its plane index to 0.
		m_lPlanes.push_back(CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0));
		m_lPlanes.push_back(CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0));
		m_lPlanes.push_back(CPlane3Dfp32(CVec3Dfp32(0, 1, 0), 0));
		// Node 0 stands for "no node": the root is 1 and names 0 as its parent.
		m_lNodes.resize(6);
		Split(1, 1, 2, 3, 0);
		Split(2, 2, 4, 5, 1);
		// Split leaves flags alone, so node 2 becomes a structure leaf here while keeping its
		// children. That is what separates the two kinds of walk: structure walks end at 2, the
		// others go on to 4 or 5.
		m_lNodes[2].m_Flags = XW_NODE_LEAF | XW_NODE_STRUCTURE;
		m_lNodes[2].m_iPortalLeaf = 1;
		Leaf(3, 1, XW_NODE_LEAF | XW_NODE_STRUCTURE | XW_NODE_NAVIGATION, 4);
		Leaf(4, 2, XW_NODE_LEAF | XW_NODE_NAVIGATION, 2);
		Leaf(5, 2, XW_NODE_LEAF | XW_NODE_NAVIGATION, 3);
		m_Tree = CBSP_Tree(m_lNodes.data(), int(m_lNodes.size()), m_lPlanes.data(), int(m_lPlanes.size()));
	}
	void Split(int _i, int _iPlane, int _iFront, int _iBack, int _iParent)
	{
		m_lNodes[_i].m_iPlane = uint16(_iPlane);
		m_lNodes[_i].m_iNodeFront = uint16(_iFront);
		m_lNodes[_i].m_iNodeBack = uint16(_iBack);
		m_lNodes[_i].m_iNodeParent = uint16(_iParent);
	}
	void Leaf(int _i, int _iParent, int _Flags, int _nFaces)
	{
		m_lNodes[_i].m_iNodeParent = uint16(_iParent);
		m_lNodes[_i].m_Flags = uint16(_Flags);
		m_lNodes[_i].m_nFaces = uint16(_nFaces);
	}
	// Lists marked nodes in ascending order, so results compare directly with a literal list. Node
	// 0 is skipped and a mark on it would go unnoticed.
	std::vector<int> Marked() const
	{
		std::vector<int> l;
		for (int i = 1; i < int(m_lNodes.size()); i++)
			if (m_lNodes[i].m_Flags & XW_NODE_ENABLED)
				l.push_back(i);
		return l;
	}
};
} // namespace

TEST_F(BSPTree, PointLocation)
{
	struct CCase
	{
		// The second and third results differ in kind: one is a node index, the other a
		// portal-leaf number. For (1, -1, 0), x = 1 leads to node 2 and y = -1 to leaf 5; the
		// portal-leaf walk stops at node 2, whose portal leaf is 1.
		CVec3Dfp32 m_p;
		int m_iLeaf, m_iPortalLeafNode, m_iStructurePL;
	};
	const CCase Cases[] = {
		{CVec3Dfp32(1, 1, 0), 4, 2, 1},
		{CVec3Dfp32(1, -1, 0), 5, 2, 1},
		{CVec3Dfp32(-1, 0, 0), 3, 3, 0},
		{CVec3Dfp32(0, 0, 0), 4, 2, 1}, // on both planes: front each time
	};
	for (const CCase& C : Cases)
	{
		EXPECT_EQ(m_Tree.GetLeaf(C.m_p), C.m_iLeaf);
		EXPECT_EQ(m_Tree.GetPortalLeaf(C.m_p), C.m_iPortalLeafNode);
		EXPECT_EQ(m_Tree.GetStructurePortalLeaf(C.m_p), C.m_iStructurePL);
	}

	// A root that is a leaf answers 1; without portal-leaf flags the others answer -1.
	CBSP_Node Root[2];
	CBSP_Tree One(Root, 2, m_lPlanes.data(), 3);
	EXPECT_EQ(One.GetLeaf(CVec3Dfp32(5, 5, 5)), 1);
	EXPECT_EQ(One.GetPortalLeaf(CVec3Dfp32(5, 5, 5)), -1);
	EXPECT_EQ(One.GetStructurePortalLeaf(CVec3Dfp32(5, 5, 5)), -1);
	EXPECT_EQ(One.GetFirstSplitNode_Sphere(CVec3Dfp32(0, 0, 0), 10), 1);
}

TEST_F(BSPTree, FirstSplitNodes)
{
	// The walk descends while the sphere lies wholly on one side. Here both distances are 1
	// against a radius of 0.5, so it reaches leaf 4. In the next two cases a distance of 0.2 stops
	// it at the node whose plane is crossed.
	EXPECT_EQ(m_Tree.GetFirstSplitNode_Sphere(CVec3Dfp32(1, 1, 0), 0.5f), 4);
	EXPECT_EQ(m_Tree.GetFirstSplitNode_Sphere(CVec3Dfp32(0.2f, 5, 0), 0.5f), 1);
	EXPECT_EQ(m_Tree.GetFirstSplitNode_Sphere(CVec3Dfp32(5, 0.2f, 0), 0.5f), 2);
	// Touching the plane exactly is not straddling it (strict test).
	EXPECT_EQ(m_Tree.GetFirstSplitNode_Sphere(CVec3Dfp32(0.5f, 5, 0), 0.5f), 4);

	const CVec3Dfp32 Across[2] = {CVec3Dfp32(1, 1, 0), CVec3Dfp32(1, -1, 0)};
	EXPECT_EQ(m_Tree.GetFirstSplitNode_Polyhedron(Across, 2), 2);
	const CVec3Dfp32 InFour[2] = {CVec3Dfp32(1, 1, 0), CVec3Dfp32(2, 2, 0)};
	EXPECT_EQ(m_Tree.GetFirstSplitNode_Polyhedron(InFour, 2), 4);
	// The same points reach node 4 in the plain walk, but the structure walk may not pass
	// structure leaf 2.
	EXPECT_EQ(m_Tree.Structure_GetFirstSplitNode_Polyhedron(InFour, 2), 2);
	// Within 0.001 of x = 0: neither side, so the walk goes back.
	const CVec3Dfp32 OnPlane[2] = {CVec3Dfp32(0.0005f, 1, 0), CVec3Dfp32(-0.0005f, 2, 0)};
	EXPECT_EQ(m_Tree.GetFirstSplitNode_Polyhedron(OnPlane, 2), 3);
}

TEST_F(BSPTree, EnableAndDisable)
{
	// Marking a leaf marks its ancestors too, so a walk from the root can find it.
	m_Tree.EnableTreeFromNode(4);
	EXPECT_EQ(Marked(), (std::vector<int>{1, 2, 4}));
	m_Tree.EnableTreeFromNode(5); // parent already marked: only the leaf
	EXPECT_EQ(Marked(), (std::vector<int>{1, 2, 4, 5}));
	// Counts 4 and 5 only; nodes 1 and 2 are marked but still split.
	EXPECT_EQ(m_Tree.CountEnabledLeaves_r(1), 2);
	m_Tree.EnableTreeFromNode(0);
	m_Tree.DisableTree(1);
	EXPECT_TRUE(Marked().empty());

	// The climb ends at the first node that already has the flag, so a flag set on a node without
	// its ancestors is not carried upward.
	m_Tree.EnableTreeFlagFromNode(5, XW_NODE_NAVIGATION); // node 5 has it: nothing
	EXPECT_EQ(m_lNodes[2].m_Flags & XW_NODE_NAVIGATION, 0);
	m_Tree.EnableTreeFlagFromNode(2, 0x0400);
	EXPECT_EQ(m_lNodes[1].m_Flags & 0x0400, 0x0400);
	m_Tree.DisableTreeFlag(1, 0x0400);
	EXPECT_EQ(m_lNodes[1].m_Flags & 0x0400, 0);
	EXPECT_EQ(m_lNodes[2].m_Flags & 0x0400, 0);

	// The centre is 0.5 from both planes and the radius is 1, so both children are entered at each
	// split. With y = 2 below, the sphere clears y = 0 and node 5 stays unmarked.
	m_Tree.EnableTreeFromNode_Sphere(1, CVec3Dfp32(0.5f, 0.5f, 0), 1.0f);
	EXPECT_EQ(Marked(), (std::vector<int>{1, 2, 3, 4, 5}));
	// Marks add up between calls, so each case has to start from a cleared tree.
	m_Tree.DisableTree(1);
	m_Tree.EnableTreeFromNode_Sphere(1, CVec3Dfp32(0.5f, 2, 0), 1.0f);
	EXPECT_EQ(Marked(), (std::vector<int>{1, 2, 3, 4}));
	m_Tree.DisableTree(1);

	// Points exactly on x = 0 count for neither side, so no child is entered and the root alone is
	// marked. GetFirstSplitNode_Polyhedron differs: it goes on to the back child.
	const CVec3Dfp32 OnPlane[2] = {CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, -1, 0)};
	m_Tree.EnableTreeFromNode_Polyhedron(1, OnPlane, 2);
	EXPECT_EQ(Marked(), (std::vector<int>{1}));
	m_Tree.DisableTree(1);
	const CVec3Dfp32 Across[2] = {CVec3Dfp32(1, 1, 0), CVec3Dfp32(1, -1, 0)};
	m_Tree.EnableTreeFromNode_Polyhedron(1, Across, 2);
	EXPECT_EQ(Marked(), (std::vector<int>{1, 2, 4, 5}));
	m_Tree.DisableTree(1);
	m_Tree.Structure_EnableTreeFromNode_Polyhedron(1, Across, 2);
	EXPECT_EQ(Marked(), (std::vector<int>{1, 2}));
	m_Tree.DisableTree(1);

	// Sums over leaves: 4 + 2 + 3 = 9 from the root, 2 + 3 = 5 below node 2, and nothing for node
	// 0.
	EXPECT_EQ(m_Tree.CountFaces_r(1), 9);
	EXPECT_EQ(m_Tree.CountFaces_r(2), 5);
	EXPECT_EQ(m_Tree.CountFaces_r(0), 0);
}

TEST_F(BSPTree, CheckTree)
{
	{
		NTestSupport::CLogCapture Log;
		EXPECT_TRUE(m_Tree.CheckTree_r(1, 0, 0));
		EXPECT_TRUE(Log.Lines().empty());
		EXPECT_TRUE(Marked().empty());
	}
	{
		// Node 2 still links to node 5, but node 5 now names node 1 as its parent.
		m_lNodes[5].m_iNodeParent = 1;
		NTestSupport::CLogCapture Log;
		EXPECT_FALSE(m_Tree.CheckTree_r(1, 0, 0));
		EXPECT_TRUE(Log.Has("(CheckTree) Node 5, parent-node missmatch, parent 1"));
		m_lNodes[5].m_iNodeParent = 2;
		// Clears every mark before the next block, which expects none after its own check.
		m_Tree.DisableTree(1);
		m_lNodes[5].m_Flags &= ~XW_NODE_ENABLED;
	}
	{
		// Node 4 split again, its front child the root.
		m_lNodes[4].m_iPlane = 1;
		// Makes the cycle 1, 2, 4, 1. The check has to notice the ancestor instead of recursing
		// forever, and must leave no marks behind.
		m_lNodes[4].m_iNodeFront = 1;
		m_lNodes[4].m_iNodeBack = 0;
		NTestSupport::CLogCapture Log;
		EXPECT_FALSE(m_Tree.CheckTree_r(1, 0, 0));
		EXPECT_TRUE(Log.Has("(CheckTree) Node 4 front-links to ancestor node 1"));
		EXPECT_TRUE(Marked().empty());
		m_lNodes[4].m_iPlane = 0;
		m_lNodes[4].m_nFaces = 2;
		m_lNodes[4].m_iMedium = 0;
	}
	{
		// Moves the structure flag from node 3 to node 5. The path 1, 3 then has no structure leaf
		// and the path 1, 2, 5 has two. Both are reported, yet the check still returns true.
		m_lNodes[3].m_Flags = XW_NODE_LEAF | XW_NODE_NAVIGATION;
		m_lNodes[5].m_Flags = XW_NODE_LEAF | XW_NODE_NAVIGATION | XW_NODE_STRUCTURE;
		NTestSupport::CLogCapture Log;
		EXPECT_TRUE(m_Tree.CheckTree_r(1, 0, 0));
		EXPECT_TRUE(Log.Has("(CheckTree) No structure-leaf in branch. (iNode 3)"));
		EXPECT_TRUE(Log.Has("(CheckTree) More than one structure-leaf in branch. (iNode 5)"));
		EXPECT_EQ(Log.Lines().size(), 2u);
	}
}

TEST_F(BSPTree, BoundNodes)
{
	// One marked leaf links straight into the caller's slot, past the one-sided node 2.
	m_Tree.EnableTreeFromNode(4);
	// 77 is no node of this tree, so the later comparison proves that the link was written.
	m_lNodes[1].m_iBoundNodeFront = 77;
	// The last two arguments name the slot that receives the result: a node, then 1 for its front
	// link or 2 for its back link.
	m_Tree.InitBoundNodesFromEnabledNodes(2, 1, 1);
	EXPECT_EQ(m_lNodes[1].m_iBoundNodeFront, 4);
	// The structure form stops at the structure leaf 2.
	m_lNodes[1].m_iBoundNodeBack = 77;
	m_Tree.Structure_InitBoundNodesFromEnabledNodes(1, 1, 2);
	EXPECT_EQ(m_lNodes[1].m_iBoundNodeBack, 2);

	// Both leaves of node 2 marked: node 2 is a bound node with both links.
	m_Tree.EnableTreeFromNode(5);
	// Starting at the root there is no slot above to fill, hence 0, 0.
	m_Tree.InitBoundNodesFromEnabledNodes(1, 0, 0);
	EXPECT_EQ(m_lNodes[2].m_iBoundNodeFront, 4);
	EXPECT_EQ(m_lNodes[2].m_iBoundNodeBack, 5);
	m_Tree.DisableTree(1);
}

TEST_F(BSPTree, PortalFloodFill)
{
	// Portal 0 joins the structure leaves 2 (portal leaf 1, medium 2) and 3 (portal leaf
	// 0, medium 1).
	std::vector<CBSP_PortalLeaf> lPL(2);
	lPL[0].m_nPortals = 1;
	lPL[0].m_iiPortals = 0;
	lPL[0].m_ContainsMedium = 1;
	lPL[1].m_nPortals = 1;
	lPL[1].m_iiPortals = 1;
	lPL[1].m_ContainsMedium = 2;
	// Each portal leaf owns one entry of this list, at its m_iiPortals, and both entries name
	// portal 0.
	const uint16 liPortals[2] = {0, 0};
	CBSP_Portal Portal;
	Portal.m_iNodeFront = 2;
	Portal.m_iNodeBack = 3;
	m_Tree.m_pPortalLeaves = lPL.data();
	m_Tree.m_nPortalLeaves = 2;
	m_Tree.m_piPortals = liPortals;
	m_Tree.m_nPortalIndices = 2;
	m_Tree.m_pPortals = &Portal;
	m_Tree.m_nPortals = 1;

	const int MARK = 0x0400;
	// The last argument is a mask of media the fill may enter. Node 2 holds medium 2, and 2 & 1 is
	// 0, so the fill ends at node 3; the mask 3 below admits both leaves.
	m_Tree.EnableWithPortalFloodFill(3, MARK, 1); // the neighbour holds no medium 1
	EXPECT_EQ(m_lNodes[3].m_Flags & MARK, MARK);
	EXPECT_EQ(m_lNodes[2].m_Flags & MARK, 0);
	m_Tree.EnableWithPortalFloodFill(2, MARK, 3);
	EXPECT_EQ(m_lNodes[2].m_Flags & MARK, MARK);
	// Clearing takes no medium mask, so it crosses the portal from 3 to 2.
	m_Tree.DisableWithPortalFloodFill(3, MARK);
	EXPECT_EQ(m_lNodes[2].m_Flags & MARK, 0);
	EXPECT_EQ(m_lNodes[3].m_Flags & MARK, 0);

	{
		NTestSupport::CConsoleScope Con;
		m_Tree.EnableWithPortalFloodFill(4, MARK, 3);
		ASSERT_EQ(Con.m_lLines.size(), 1u);
		EXPECT_EQ(Con.m_lLines[0], "(CXR_Model_BSP::EnableWithPortalFloodFill) Node 4 was not a structure-leaf.");
	}
	// Portal leaf 0 now starts at entry 5 of a list of 2, which raises an error instead of reading
	// past the list.
	lPL[0].m_iiPortals = 5;
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_Tree.EnableWithPortalFloodFill(3, MARK, 1); }),
			  "Portal index out of range. 5/2");
}
