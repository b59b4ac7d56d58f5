// The disc and dust-cloud models.
#include "EffectModelTestSupport.h"
#include "WModel_Disc2.h"
#include "WModel_DustCloud.h"
#include "XRUtil.h"

using namespace NEffectModelTest;

namespace
{
// Checks the disc model through the keys of its resource string, and the dust cloud through its
// buffer count and console line. Draw creates a disc, renders one frame at the given time and
// hands the disc back, so that a test can read the geometry left in its m_VBBuilder. NumVB tells
// whether that frame really drew anything, so tests that expect an empty frame ask it before they
// trust the builder. OuterRadius depends on the last vertex lying on the outer rim.
class DiscModel : public CEffectFrame
{
protected:
	CXR_Model_Disc2* Draw(const char* _pResource, fp32 _Time, fp32 _Time1 = 0.0f)
	{
		CXR_Model_Disc2* pDisc = Create<CXR_Model_Disc2>(_pResource);
		EXPECT_NE(pDisc, nullptr) << _pResource;
		if (!pDisc)
			return nullptr;
		CXR_AnimStateRec State(_Time);
		// A second time of 0 sets no end: the default disc is still drawn at time 3.
		State.m_AnimTime1 = _Time1;
		Render(pDisc, State);
		return pDisc;
	}
	fp32 OuterRadius(CXR_Model_Disc2* _pDisc)
	{
		const CVec3Dfp32& P = _pDisc->m_VBBuilder.m_pV[_pDisc->m_VBBuilder.m_nVertices - 1];
		return std::sqrt(P.x * P.x + P.y * P.y);
	}
};
} // namespace

TEST_F(DiscModel, DefaultsDrawAWhiteSquareWithCornersAt100)
{
	CXR_Model_Disc2* pDisc = Draw("CTM:Disc2", 3.0f);
	ASSERT_NE(pDisc, nullptr);
	EXPECT_EQ(pDisc->m_iSurface, m_SC->GetSurfaceID("afire01"));
	ASSERT_GT(NumVB(), 0);
	const CModelVBBuilder& B = pDisc->m_VBBuilder;
	ASSERT_EQ(B.m_nVertices, 4);
	ASSERT_EQ(B.m_nTriangles, 2);
	// Each row is x, y, u, v. The vertices go in pairs, so the first two share x = 100 and v = 0.
	const fp32 lExpected[4][4] = {{100, -100, 0, 0}, {100, 100, 1, 0}, {-100, -100, 0, 1}, {-100, 100, 1, 1}};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_NEAR(B.m_pV[i].x, lExpected[i][0], 1e-3f) << i;
		EXPECT_NEAR(B.m_pV[i].y, lExpected[i][1], 1e-3f) << i;
		EXPECT_EQ(B.m_pV[i].z, 0.0f);
		EXPECT_EQ(B.m_pTV[i].x, lExpected[i][2]) << i;
		EXPECT_EQ(B.m_pTV[i].y, lExpected[i][3]) << i;
		EXPECT_EQ(uint32(B.m_pCol[i]), 0xFFFFFFFFu) << i;
	}
	// Two triangles share the edge between vertices 1 and 2. The comparison is bytewise, so the
	// indices must be 16 bits wide.
	const uint16 lPrim[6] = {0, 2, 1, 1, 2, 3};
	EXPECT_EQ(std::memcmp(B.m_piPrim, lPrim, sizeof(lPrim)), 0);
	// The "SU" number term: 0.5 without a number, + number x 0.01 with one.
	EXPECT_FLOAT_EQ(pDisc->m_PriorityOffset, 0.5f);
	EXPECT_FLOAT_EQ(Create<CXR_Model_Disc2>("CTM:Disc2:SU=afire01#20")->m_PriorityOffset, 0.7f);
	CBox3Dfp32 Box;
	pDisc->GetBound_Box(Box);
	// The disc is flat at z = 0, but its box keeps a half height of 1 so that it has some volume.
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(100, 100, 1));
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-100, -100, -1));
}

TEST_F(DiscModel, GeometriesAndTheirFinishing)
{
	// A fan of n sides takes n + 2 vertices and n triangles: the centre, the rim and a repeated
	// closing vertex, so 12 sides give 14 and 12. A ring takes 2(n + 1) and 2n, so 8 sides give 18
	// and 16. GT=ring alone ends up as a fan, and a side count of -4 is raised to 3. Geometry 7 is
	// kept in the field but draws nothing.
	const struct
	{
		const char* m_pResource;
		int m_Geometry, m_nSides, m_nV, m_nT;
	} lCases[] = {
		{"CTM:Disc2:GT=ring", DISC_GT_FAN, 3, 5, 3},
		{"CTM:Disc2:GT=ring,RIS=10,SID=8", DISC_GT_RING, 8, 18, 16},
		{"CTM:Disc2:GT=fan,SID=12", DISC_GT_FAN, 12, 14, 12},
		{"CTM:Disc2:TXT=circular", DISC_GT_FAN, 3, 5, 3},
		{"CTM:Disc2:GT=1,SID=-4", DISC_GT_FAN, 3, 5, 3},
		{"CTM:Disc2:GT=7", 7, 3, 0, 0},
	};
	for (const auto& C : lCases)
	{
		CXR_Model_Disc2* pDisc = Draw(C.m_pResource, 0.0f);
		EXPECT_EQ(pDisc->m_Geometry, C.m_Geometry) << C.m_pResource;
		EXPECT_EQ(pDisc->m_nSides, C.m_nSides) << C.m_pResource;
		// When no buffer was drawn the count is taken as 0, whatever the builder holds. The GT=7
		// case relies on this.
		EXPECT_EQ((NumVB() > 0) ? pDisc->m_VBBuilder.m_nVertices : 0, C.m_nV) << C.m_pResource;
		EXPECT_EQ((NumVB() > 0) ? pDisc->m_VBBuilder.m_nTriangles : 0, C.m_nT) << C.m_pResource;
	}
	// The fan's centre is the inner colour, its rim the outer colour at the outer radius.
	CXR_Model_Disc2* pFan = Draw("CTM:Disc2:GT=fan,SID=4,CI=0xFF0000FF,CO=0x80FF0000", 0.0f);
	const CModelVBBuilder& B = pFan->m_VBBuilder;
	EXPECT_EQ(uint32(B.m_pCol[0]), 0xFF0000FFu);
	EXPECT_EQ(uint32(B.m_pCol[3]), 0x80FF0000u);
	EXPECT_EQ(B.m_pV[0], CVec3Dfp32(0, 0, 0));
	// The rim starts at angle 0, so vertex 1 is (100, 0), and with four sides the next one is (0,
	// 100).
	EXPECT_NEAR(B.m_pV[1].x, 100.0f, 1e-3f);
	EXPECT_NEAR(B.m_pV[2].y, 100.0f, 1e-3f); // a quarter turn on
	EXPECT_EQ(B.m_pTV[0].x, 0.5f);
	EXPECT_EQ(B.m_piPrim[0], 0);
	// The rim vertices are listed in reverse, which sets the winding of the triangle.
	EXPECT_EQ(B.m_piPrim[1], 2);
	EXPECT_EQ(B.m_piPrim[2], 1);
}

TEST_F(DiscModel, RadiusCurvesAndFades)
{
	// The radius runs from 0 to 100 over one second and is read halfway. "slowstart" gives 100 x
	// 0.5^4 = 6.25, "explode" mirrors it with 100 - 6.25 = 93.75, and "none" stays at the start
	// radius.
	const struct
	{
		const char* m_pCurve;
		fp32 m_Radius;
	} lCurves[] = {{"explode", 93.75f}, {"slowstart", 6.25f}, {"linear", 50.0f}, {"none", 0.0f}};
	for (const auto& C : lCurves)
	{
		const std::string Name = std::string("CTM:Disc2:GT=fan,ROS=0,ROE=100,RTS=0,RTE=1,RT=") + C.m_pCurve;
		CXR_Model_Disc2* pDisc = Draw(Name.c_str(), 0.5f);
		EXPECT_NEAR(OuterRadius(pDisc), C.m_Radius, 1e-3f) << C.m_pCurve;
	}
	// No radius time: the curve becomes "none".
	EXPECT_EQ(Create<CXR_Model_Disc2>("CTM:Disc2:RT=explode")->m_RadiusCurve, DISC_RT_NONE);

	// The fade covers the last second of two. At 1.5 half of it is left, and 127.5 is cut to 127.
	// At exactly 2 the disc is already gone.
	const struct
	{
		fp32 m_Time;
		int m_Alpha; // -1: nothing drawn
	} lFades[] = {{0.5f, 255}, {1.0f, 255}, {1.5f, 127}, {2.0f, -1}, {2.5f, -1}};
	for (const auto& F : lFades)
	{
		CXR_Model_Disc2* pDisc = Draw("CTM:Disc2:DU=2,FO=1", F.m_Time);
		EXPECT_EQ((NumVB() > 0) ? int(pDisc->m_VBBuilder.m_pCol[0] >> 24) : -1, F.m_Alpha) << F.m_Time;
	}
	// The end time of the anim state ends it earlier.
	Draw("CTM:Disc2:DU=2,FO=1", 1.2f, 1.0f);
	EXPECT_EQ(NumVB(), 0);
	// The anim colour modulates.
	CXR_Model_Disc2* pDisc = Create<CXR_Model_Disc2>("CTM:Disc2");
	CXR_AnimStateRec State(0.0f);
	// The default disc is white, so modulation must return the anim colour unchanged, alpha
	// included.
	State.m_Data[0] = int32(0x80FF8000u);
	Render(pDisc, State);
	EXPECT_EQ(uint32(pDisc->m_VBBuilder.m_pCol[0]), 0x80FF8000u);
}

TEST_F(DiscModel, DustCloudPuffs)
{
	CXR_Model_DustCloud* pDust = Create<CXR_Model_DustCloud>("CTM:DustCloud");
	ASSERT_NE(pDust, nullptr);
	// The third number is the cloud's size and the second time its duration, as the printed line
	// shows.
	CXR_AnimStateRec State(0.5f, 0, 300);
	State.m_AnimTime1 = 2.0f;
	Render(pDust, State, m_Unit, Translation(0, 0, 100));
	ASSERT_EQ(NumVB(), 1);
	EXPECT_GT(VB(0)->m_nV, 0);
	// Puffs are quads, so the vertex count is a multiple of four.
	EXPECT_EQ(VB(0)->m_nV % 4, 0);
	EXPECT_NEAR(pDust->m_BoundRadius, 200.0f, 1e-3f);
	EXPECT_EQ(ConsoleCount("time = 0.500000, duration = 2.000000, size = 300.000000"), 1);

	// A second time of 0: nothing after time 0, the line still printed.
	ConsoleClear();
	CXR_AnimStateRec Over(0.1f, 0, 300);
	Render(pDust, Over, m_Unit, Translation(0, 0, 100));
	EXPECT_EQ(NumVB(), 0);
	EXPECT_EQ(ConsoleCount("time = "), 1);
	CXR_AnimStateRec Zero(0.0f, 0, 300);
	Render(pDust, Zero, m_Unit, Translation(0, 0, 100));
	EXPECT_EQ(NumVB(), 0);

	// At depth 300 or more (and behind the eye) every puff is invisible.
	for (fp32 z : {300.0f, 450.0f, -5.0f})
	{
		Render(pDust, State, m_Unit, Translation(0, 0, z));
		EXPECT_EQ(NumVB(), 0) << z;
	}
	// One unit inside the limit the cloud is back, which pins the boundary between 299 and 300.
	Render(pDust, State, m_Unit, Translation(0, 0, 299));
	EXPECT_EQ(NumVB(), 1);
}
