// Mirror surfaces and outlines of the BSP model: the wire box of the physics
// debugging.
#include "WBSPModel.h"

#include "TestRenderContext.h"

#include <gtest/gtest.h>

#include <vector>

using namespace NTestSupport;

TEST(BSPMirror, WireBoxIsTwoLoopsAndFourEdges)
{
	CRenderEnv Env;
	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	const CBox3Dfp32 Box(CVec3Dfp32(-1, -2, -3), CVec3Dfp32(4, 5, 6));
	CXR_Model_BSP::RenderWireBox(&RC, Box, CPixel32(0xff102030));

	ASSERT_EQ(int(RC.m_lCalls.size()), 6);
	const std::vector<CVec3Dfp32> lTop = {CVec3Dfp32(4, 5, 6), CVec3Dfp32(-1, 5, 6), CVec3Dfp32(-1, -2, 6),
		CVec3Dfp32(4, -2, 6)};
	std::vector<CVec3Dfp32> lBottom;
	for (const CVec3Dfp32& v : lTop)
		lBottom.push_back(CVec3Dfp32(v[0], v[1], -3));
	EXPECT_EQ(RC.m_lCalls[0].m_Name, "Render_WireLoop");
	EXPECT_EQ(RC.m_lCalls[0].m_lV, lTop);
	EXPECT_EQ(RC.m_lCalls[1].m_Name, "Render_WireLoop");
	EXPECT_EQ(RC.m_lCalls[1].m_lV, lBottom);
	for (int i = 0; i < 4; i++)
	{
		const CRCCall& c = RC.m_lCalls[2 + i];
		EXPECT_EQ(c.m_Name, "Render_Wire");
		EXPECT_EQ(c.m_lV, std::vector<CVec3Dfp32>({lTop[i], lBottom[i]})) << i;
	}
	for (const CRCCall& c : RC.m_lCalls)
		EXPECT_EQ(c.m_Color, 0xff102030u);
}
