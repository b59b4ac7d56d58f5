// The scene graph of a fixture world: PVS rows, scene-graph instances and their link
// capacities, and the enumerations by PVS and by view through the link context.
#include "BSPViewFixture.h"
#include "TestSupport.h"
#include "WBSPSceneGraph.h"

#include <gtest/gtest.h>

#include <algorithm>

using NBSPViewTest::CViewFixture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;
using NWorldFixture::CWorldDesc;

namespace
{
CWorldDesc Row(int _nRooms, bool _bPVS = true)
{
	CWorldDesc Desc;
	for (int i = 0; i < _nRooms; i++)
		Desc.AddRoom(CVec3Dfp32(fp32(i) * 256, 0, 0), CVec3Dfp32(fp32(i + 1) * 256, 256, 256));
	Desc.m_bPVS = _bPVS;
	return Desc;
}

std::vector<int> Sorted(const uint16* _p, int _n)
{
	std::vector<int> l(_p, _p + _n);
	std::sort(l.begin(), l.end());
	return l;
}

CBox3Dfp32 RoomBox(int _i)
{
	return CBox3Dfp32(CVec3Dfp32(fp32(_i) * 256 + 100, 100, 100), CVec3Dfp32(fp32(_i) * 256 + 150, 150, 150));
}
} // namespace

TEST(BSPSceneGraph, PVSRowsOfNineLeaves)
{
	CViewFixture F(Row(9));
	CXR_Model_BSP& M = F.Model();
	ASSERT_EQ(M.m_nStructureLeaves, 9);
	EXPECT_EQ(M.SceneGraph_PVSGetLen(), 3);

	// Room 4 sees rooms 3, 4 and 5: bits 3-5 of byte 0.
	uint8 lRow[3] = {0xee, 0xee, 0xee};
	ASSERT_TRUE(M.SceneGraph_PVSGet(0, CVec3Dfp32(4 * 256 + 128, 128, 128), lRow));
	EXPECT_EQ(lRow[0], 0x38);
	EXPECT_EQ(lRow[1], 0x00);
	EXPECT_EQ(lRow[2], 0x00);
	const uint8* pRow = M.SceneGraph_PVSLock(0, CVec3Dfp32(8 * 256 + 128, 128, 128));
	ASSERT_NE(pRow, nullptr);
	EXPECT_EQ(pRow[0], 0x80);
	EXPECT_EQ(pRow[1], 0x01);
	EXPECT_EQ(pRow, M.SceneGraph_PVSLock(0, 8));
	M.SceneGraph_PVSRelease(pRow);

	// Outside every leaf: nothing.
	uint8 lUntouched[3] = {0xee, 0xee, 0xee};
	EXPECT_FALSE(M.SceneGraph_PVSGet(0, CVec3Dfp32(-50, 128, 128), lUntouched));
	EXPECT_EQ(lUntouched[0], 0xee);
	EXPECT_EQ(M.SceneGraph_PVSLock(0, CVec3Dfp32(-50, 128, 128)), nullptr);
	// A leaf index outside the leaves is the array's range error.
	EXPECT_EQ(FunctionOf([&] { M.SceneGraph_PVSLock(0, 9); }), "::TThinArray::operator[]");
	EXPECT_EQ(M.SceneGraph_Reserved(7), 0);
	M.SceneGraph_PVSInitCache(32);

	// Without PVS data there is no row anywhere.
	CViewFixture G(Row(2, false));
	EXPECT_FALSE(G.Model().SceneGraph_PVSGet(0, CVec3Dfp32(128, 128, 128), lRow));
	EXPECT_EQ(G.Model().SceneGraph_PVSLock(0, 0), nullptr);
}

TEST(BSPSceneGraph, InstancesAndTheirLinkCapacities)
{
	CViewFixture F(Row(2));
	// 3 links an element, at least 500 and at most 65532.
	EXPECT_EQ(CBSP_SceneGraph::GetLinkCapacity(100), 500);
	EXPECT_EQ(CBSP_SceneGraph::GetLinkCapacity(1000), 3000);
	EXPECT_EQ(CBSP_SceneGraph::GetLinkCapacity(30000), 65532);
	struct
	{
		int m_nElements, m_Pool;
	} lCases[] = {{100, 512}, {1000, 3008}, {30000, 65536}};
	for (const auto& Case : lCases)
	{
		TPtr<CXR_SceneGraphInstance> spSG = F.Model().SceneGraph_CreateInstance();
		CBSP_SceneGraph* pSG = dynamic_cast<CBSP_SceneGraph*>(spSG.Get());
		ASSERT_NE(pSG, nullptr);
		EXPECT_EQ(pSG->m_pModel, &F.Model());
		pSG->SceneGraph_Create(Case.m_nElements);
		EXPECT_EQ(pSG->m_LinkContext.m_lLinks.Len(), Case.m_Pool) << Case.m_nElements;
		EXPECT_EQ(pSG->m_LinkContext.GetNumIDs(), Case.m_nElements);
	}

	TPtr<CXR_SceneGraphInstance> spSG = F.Model().SceneGraph_CreateInstance();
	std::string Msg;
	EXPECT_EQ(FunctionOf([&] { spSG->SceneGraph_EnumerateElementNodes(0, nullptr, 0); }, &Msg),
		"class CBSP_SceneGraph::SceneGraph_EnumerateElementNodes");
	EXPECT_EQ(Msg, "Not implemented.");
	EXPECT_EQ(FunctionOf([&] { spSG->SceneGraph_EnumerateNodes(RoomBox(0), nullptr, 0); }, &Msg),
		"class CBSP_SceneGraph::SceneGraph_EnumerateNodes");
	EXPECT_EQ(Msg, "Not implemented.");

	// A model without portal leaves has no scene graph.
	TPtr<CXR_Model_BSP> spModel = NBSPViewTest::NewModelWithoutPortalLeaves();
	EXPECT_EQ(FunctionOf([&] { spModel->SceneGraph_CreateInstance(); }, &Msg), "class CXR_Model_BSP::SceneGraph_CreateInstance");
	EXPECT_EQ(Msg, "Not a structure BSP model.");
}

TEST(BSPSceneGraph, EnumerationsByPVSAndByView)
{
	CViewFixture F(Row(3));
	CXR_Model_BSP& M = F.Model();
	TPtr<CXR_SceneGraphInstance> spSG = M.SceneGraph_CreateInstance();
	spSG->SceneGraph_Create(16);
	spSG->SceneGraph_LinkElement(1, RoomBox(0), 0);
	spSG->SceneGraph_LinkElement(2, RoomBox(2), 0);
	spSG->SceneGraph_LinkElement(4, RoomBox(1), 0);
	spSG->SceneGraph_LinkInfiniteElement(3, 0);
	spSG->SceneGraph_LinkElement(5, RoomBox(2), 0);
	EXPECT_EQ(spSG->SceneGraph_UnlinkElement(5), 0);

	uint16 lIDs[16];
	// Room 0's PVS holds rooms 0 and 1.
	const uint8* pPVS = M.SceneGraph_PVSLock(0, 0);
	int n = spSG->SceneGraph_EnumeratePVS(pPVS, lIDs, 16, nullptr, 0);
	EXPECT_EQ(Sorted(lIDs, n), std::vector<int>({1, 3, 4}));
	// Extra ids are merged in once.
	const uint16 lExtra[3] = {9, 4, 9};
	n = spSG->SceneGraph_EnumeratePVS(pPVS, lIDs, 16, lExtra, 3);
	EXPECT_EQ(Sorted(lIDs, n), std::vector<int>({1, 3, 4, 9}));

	// View 2 from room 0 sees rooms 0 and 1 (room 2 is outside the PVS).
	F.Init(CVec3Dfp32(128, 128, 128), 0, 2);
	n = spSG->SceneGraph_EnumerateView(2, lIDs, 16, nullptr, 0);
	EXPECT_EQ(Sorted(lIDs, n), std::vector<int>({1, 3, 4}));
	// View 1 was never set up: only the infinite element.
	n = spSG->SceneGraph_EnumerateView(1, lIDs, 16, nullptr, 0);
	EXPECT_EQ(Sorted(lIDs, n), std::vector<int>({3}));
	EXPECT_EQ(FunctionOf([&] { spSG->SceneGraph_EnumerateView(8, lIDs, 16, nullptr, 0); }), "::TThinArray::operator[]");
	// Out of space.
	EXPECT_EQ(MessageOf([&] { spSG->SceneGraph_EnumerateView(2, lIDs, 2, nullptr, 0); }),
		"Out of enumeration space. (0)");
}
