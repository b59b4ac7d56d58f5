// The flyers' octree: leaf sizes and samples, a free grid as one node, a grid with a
// blocked box as mixed nodes linked both ways, the drawing of blocked leaves near a
// position, and the debugger's modes that build and draw it.
#include "AITestSupport.h"

#include "WBlockNav.h"
#include "WObj_AI/AI_3DNav_OctTree.h"

#include <cmath>

using namespace NAITest;

namespace
{
// A block navigation of 8-unit cells from the origin: every cell inside the blocked
// box carries flag 2, every other cell of the grid is free (flag 1), and cells beyond
// the grid read 0.
class CBoxGridNav : public CWorld_BlockNav_Impl
{
public:
	int m_Dim[3] = {24, 24, 16};
	int m_BlockMin[3] = {0, 0, 0};
	int m_BlockMax[3] = {-1, -1, -1}; // inclusive; empty by default
	mutable int m_nReads = 0;

	bool Inside(int _x, int _y, int _z) const
	{
		return _x >= 0 && _y >= 0 && _z >= 0 && _x < m_Dim[0] && _y < m_Dim[1] && _z < m_Dim[2];
	}
	int GetCellValue(int _x, int _y, int _z) override
	{
		m_nReads++;
		if (!Inside(_x, _y, _z))
			return 0;
		const bool bBlocked = _x >= m_BlockMin[0] && _x <= m_BlockMax[0] && _y >= m_BlockMin[1] &&
							  _y <= m_BlockMax[1] && _z >= m_BlockMin[2] && _z <= m_BlockMax[2];
		return bBlocked ? 2 : 1;
	}
	TVector3Int16& GetGridDimensions(TVector3Int16& _Dim) override
	{
		_Dim = TVector3Int16(int16(m_Dim[0]), int16(m_Dim[1]), int16(m_Dim[2]));
		return _Dim;
	}
	TVector3Int16& GetGridPos(TVector3Int16& _Cell, const CVec3Dfp32& _Pos) override
	{
		const int x = int(std::floor(_Pos.x / 8.0f)), y = int(std::floor(_Pos.y / 8.0f)), z = int(std::floor(_Pos.z / 8.0f));
		_Cell = Inside(x, y, z) ? TVector3Int16(int16(x), int16(y), int16(z)) : TVector3Int16(-1);
		return _Cell;
	}
	CVec3Dfp32& GetWorldPos(CVec3Dfp32& _Pos, const TVector3Int16& _Cell) override
	{
		_Pos = Inside(_Cell.x, _Cell.y, _Cell.z)
				   ? CVec3Dfp32(fp32(_Cell.x) * 8.0f + 4.0f, fp32(_Cell.y) * 8.0f + 4.0f, fp32(_Cell.z) * 8.0f + 4.0f)
				   : CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
		return _Pos;
	}
	fp32 GetUnitsPerCell() override { return 8.0f; }
};

const int16 g_DebugCell[3] = {12, 12, 16};

std::vector<int> SizeOf(const CAI_3DNav_OctTree::COTNode& _Node)
{
	return {_Node.m_Size[0], _Node.m_Size[1], _Node.m_Size[2]};
}
std::vector<int> MinOf(const CAI_3DNav_OctTree::COTNode& _Node)
{
	return {_Node.m_Min[0], _Node.m_Min[1], _Node.m_Min[2]};
}

class AIOctTreeWorld : public AIWorld
{
public:
	TPtr<CBoxGridNav> m_spNav = new CBoxGridNav;
	CAI_3DNav_OctTree m_Tree;
	// One blocked leaf at the grid's corner: cells 0..11, 0..11, 0..15.
	void BlockCorner()
	{
		m_spNav->m_BlockMax[0] = 11;
		m_spNav->m_BlockMax[1] = 11;
		m_spNav->m_BlockMax[2] = 15;
	}
	int CountWires(uint32 _Color)
	{
		int n = 0;
		for (const auto& w : S()->m_lWires)
			n += (w.m_Color == _Color) ? 1 : 0;
		return n;
	}
};
} // namespace

TEST_F(AIOctTreeWorld, LeafSizesRoundUpToWholeSamples)
{
	struct
	{
		int16 m_In[3];
		int m_Leaf[3], m_Samples[3];
	} lCases[] = {
		{{12, 12, 16}, {12, 12, 16}, {4, 4, 4}},
		{{4, 7, 5}, {6, 9, 8}, {2, 3, 2}},
		{{1, 3, 4}, {3, 3, 4}, {1, 1, 1}},
		{{0, -5, 0}, {3, 3, 4}, {1, 1, 1}}, // at least one sample
	};
	for (const auto& c : lCases)
	{
		m_Tree.Build(m_spNav, c.m_In);
		for (int k = 0; k < 3; k++)
		{
			EXPECT_EQ(m_Tree.GetLeafSize()[k], c.m_Leaf[k]) << c.m_In[0] << " " << c.m_In[1] << " " << c.m_In[2];
			EXPECT_EQ(m_Tree.GetSamples()[k], c.m_Samples[k]) << c.m_In[0] << " " << c.m_In[1] << " " << c.m_In[2];
		}
	}
	// Nothing without block navigation; Clear gives the defaults back.
	m_Tree.Clear();
	m_Tree.Build(nullptr, g_DebugCell);
	EXPECT_EQ(m_Tree.GetNumNodes(), 0);
	EXPECT_EQ(m_Tree.GetLeafSize()[2], 4);
	EXPECT_EQ(m_Tree.GetSamples()[0], 1);
	EXPECT_EQ(m_Tree.GetBlockNav(), nullptr);
}

TEST_F(AIOctTreeWorld, AFreeGridIsOneFreeNode)
{
	m_spNav->m_Dim[0] = 40; // the root doubles from 12 x 12 x 16 to 48 x 48 x 64
	m_Tree.Build(m_spNav, g_DebugCell);
	ASSERT_EQ(m_Tree.GetNumNodes(), 1);
	const CAI_3DNav_OctTree::COTNode& Root = m_Tree.GetNode(0);
	EXPECT_EQ(Root.m_Kind, CAI_3DNav_OctTree::KIND_FREE);
	EXPECT_TRUE(Root.IsLeaf());
	EXPECT_EQ(Root.m_iSelf, 0);
	EXPECT_EQ(Root.m_iParent, -1);
	EXPECT_EQ(MinOf(Root), (std::vector<int> {0, 0, 0}));
	EXPECT_EQ(SizeOf(Root), (std::vector<int> {48, 48, 64}));
	for (int32 iChild : Root.m_liChildren)
		EXPECT_EQ(iChild, -1);
	EXPECT_EQ(m_Tree.GetBlockNav(), m_spNav.Get());
}

// 24 x 24 x 16 cells with the corner leaf blocked: the root (24 x 24 x 32) has eight
// leaf children, in x-major order; only the first is blocked, so the seven free
// leaves and the blocked one are nodes 0..7 and the mixed root is node 8.
TEST_F(AIOctTreeWorld, ABlockedBoxMakesMixedNodesLinkedBothWays)
{
	BlockCorner();
	m_Tree.Build(m_spNav, g_DebugCell);
	ASSERT_EQ(m_Tree.GetNumNodes(), 9);
	const CAI_3DNav_OctTree::COTNode& Root = m_Tree.GetNode(8);
	EXPECT_EQ(Root.m_Kind, CAI_3DNav_OctTree::KIND_MIXED);
	EXPECT_FALSE(Root.IsLeaf());
	EXPECT_EQ(Root.m_iParent, -1);
	EXPECT_EQ(SizeOf(Root), (std::vector<int> {24, 24, 32}));
	const std::vector<int> lMins[8] = {{0, 0, 0}, {0, 0, 16}, {0, 12, 0}, {0, 12, 16}, {12, 0, 0}, {12, 0, 16},
		{12, 12, 0}, {12, 12, 16}};
	for (int i = 0; i < 8; i++)
	{
		ASSERT_EQ(Root.m_liChildren[i], i);
		const CAI_3DNav_OctTree::COTNode& Child = m_Tree.GetNode(i);
		EXPECT_EQ(Child.m_iSelf, i);
		EXPECT_EQ(Child.m_iParent, 8) << i;
		EXPECT_EQ(MinOf(Child), lMins[i]) << i;
		EXPECT_EQ(SizeOf(Child), (std::vector<int> {12, 12, 16})) << i;
		EXPECT_EQ(Child.m_Kind, (i == 0) ? CAI_3DNav_OctTree::KIND_BLOCKED : CAI_3DNav_OctTree::KIND_FREE) << i;
	}
}

TEST_F(AIOctTreeWorld, ALeafIsBlockedOnlyWhenEverySampleIs)
{
	// The corner leaf with one sampled cell (9, 9, 12) left free, then one cell that
	// no sample reads (10, 10, 13) left free instead.
	BlockCorner();
	m_spNav->m_BlockMax[0] = 11;
	struct CNav : public CBoxGridNav
	{
		int m_Hole[3] = {-1, -1, -1};
		int GetCellValue(int _x, int _y, int _z) override
		{
			if (_x == m_Hole[0] && _y == m_Hole[1] && _z == m_Hole[2])
				return 1;
			return CBoxGridNav::GetCellValue(_x, _y, _z);
		}
	};
	TPtr<CNav> spNav = new CNav;
	for (int k = 0; k < 3; k++)
	{
		spNav->m_BlockMin[k] = m_spNav->m_BlockMin[k];
		spNav->m_BlockMax[k] = m_spNav->m_BlockMax[k];
	}
	const std::pair<std::vector<int>, int> lCases[] = {{{9, 9, 12}, CAI_3DNav_OctTree::KIND_FREE},
		{{10, 10, 13}, CAI_3DNav_OctTree::KIND_BLOCKED}};
	for (const auto& c : lCases)
	{
		for (int k = 0; k < 3; k++)
			spNav->m_Hole[k] = c.first[k];
		m_Tree.Build(spNav, g_DebugCell);
		// A free corner leaf makes the whole grid free: one node.
		const int nExpected = (c.second == CAI_3DNav_OctTree::KIND_FREE) ? 1 : 9;
		ASSERT_EQ(m_Tree.GetNumNodes(), nExpected) << c.first[0];
		EXPECT_EQ(m_Tree.GetNode(0).m_Kind, c.second) << c.first[0];
	}
}

TEST_F(AIOctTreeWorld, OnlyBlockedLeavesNearThePositionAreDrawn)
{
	// A grid 96 cells long with the corner leaf blocked.
	m_spNav->m_Dim[0] = 96;
	BlockCorner();
	m_Tree.Build(m_spNav, g_DebugCell);
	ASSERT_GT(m_Tree.GetNumNodes(), 1);
	struct
	{
		CVec3Dfp32 m_Pos;
		int m_nLines;
	} lCases[] = {
		{CVec3Dfp32(20.0f, 20.0f, 20.0f), 12},  // inside the blocked box
		{CVec3Dfp32(440.0f, 60.0f, 60.0f), 12}, // cell (55, 7, 7): 49 cells from its centre (6, 6, 8)
		{CVec3Dfp32(456.0f, 60.0f, 60.0f), 0},  // cell (57, 7, 7): 51 cells away
		{CVec3Dfp32(-8.0f, 20.0f, 20.0f), 0},   // outside the grid
	};
	for (const auto& c : lCases)
	{
		S()->m_lWires.clear();
		m_Tree.Draw(S(), c.m_Pos);
		EXPECT_EQ(int(S()->m_lWires.size()), c.m_nLines) << c.m_Pos.x;
		EXPECT_EQ(CountWires(0xFFFFFF00), c.m_nLines) << c.m_Pos.x;
	}
	// The box's corners in world units: cells 0..12, 0..12, 0..16 of 8 units.
	S()->m_lWires.clear();
	m_Tree.Draw(S(), CVec3Dfp32(20.0f, 20.0f, 20.0f));
	CVec3Dfp32 Lo(FLT_MAX, FLT_MAX, FLT_MAX), Hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
	for (const auto& w : S()->m_lWires)
		for (const CVec3Dfp32& p : {w.m_From, w.m_To})
			for (int k = 0; k < 3; k++)
			{
				Lo.k[k] = std::min(Lo.k[k], p.k[k]);
				Hi.k[k] = std::max(Hi.k[k], p.k[k]);
			}
	EXPECT_EQ(Lo, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Hi, CVec3Dfp32(96.0f, 96.0f, 128.0f));
}

TEST_F(AIOctTreeWorld, TheDebuggerBuildsAndDrawsTheWorldsTree)
{
	BlockCorner();
	S()->m_pBlockNav = m_spNav;
	m_pChar->Place(CVec3Dfp32(20.0f, 20.0f, 20.0f), 0.0f);
	CAI_WorldContext* pContext = CAI_WorldContext::Get(S());
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_OCTREE);
	SetTick(5);
	m_spAI->OnRefresh(false);
	EXPECT_EQ(pContext->m_OctTree.GetNumNodes(), 9);
	EXPECT_EQ(pContext->m_OctTree.GetLeafSize()[2], 16);
	EXPECT_EQ(CountWires(0xFFFFFF00), 12);
	EXPECT_EQ(pContext->m_DebugMode, 0);

	// Mode 17 draws the tree built last.
	S()->m_lWires.clear();
	m_spNav->m_nReads = 0;
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_OCTREE2);
	SetTick(6);
	m_spAI->OnRefresh(false);
	EXPECT_EQ(CountWires(0xFFFFFF00), 12);
	EXPECT_EQ(m_spNav->m_nReads, 0);

	// A world without block navigation has no tree to draw.
	S()->m_pBlockNav = nullptr;
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_OCTREE2);
	SetTick(7);
	EXPECT_EQ(ConsoleOf([&] { m_spAI->OnRefresh(false); }), std::vector<std::string> {"No navgrid!"});
	EXPECT_EQ(pContext->m_OctTree.GetNumNodes(), 0);
}
