// The geometry builders: particle corners, colour-only and no-primitive modes, the
// count limits, the wire markers, surfaces of revolution, environment-map coordinates
// and colour scaling.
#include "XRUtil.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "TestRenderContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace NTestSupport;

namespace
{
class CXRUtilTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CMat4Dfp32 m_Unit;
	CXR_VertexBuffer m_VB;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_RC.BeginScene(&m_VP);
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBManager");
		m_spVBM = dynamic_cast<CXR_VBManager*>(spObj.Get());
		ASSERT_TRUE(m_spVBM);
		m_spVBM->Create(1 << 18, 256);
		m_spVBM->Begin(&m_RC);
		m_Unit.Unit();
	}
	CXR_VBManager* VBM() { return m_spVBM.Get(); }
};

void ExpectXY(const CVec3Dfp32& _v, fp32 _x, fp32 _y, fp32 _z)
{
	EXPECT_NEAR(_v.x, _x, 1e-3f);
	EXPECT_NEAR(_v.y, _y, 1e-3f);
	EXPECT_NEAR(_v.z, _z, 1e-3f);
}
} // namespace

TEST_F(CXRUtilTest, ParticleCountsOutsideOneTo512TouchNothing)
{
	CXR_Particle2 P = {CVec3Dfp32(0, 0, 10), 0, 2, CPixel32(0xFFFFFFFF)};
	std::vector<CXR_Particle2> lP(513, P);
	for (int n : {0, 513})
	{
		CStr Before;
		VBM()->GetAllocStats(Before);
		EXPECT_FALSE(CXR_Util::Render_Particles(VBM(), &m_VB, m_Unit, lP.data(), n));
		CXR_Particle3 Q = {CVec3Dfp32(0, 0, 10), CPixel32(0xFFFFFFFF)};
		EXPECT_FALSE(CXR_Util::Render_PointParticles(VBM(), &m_VB, m_Unit, &Q, n, 2));
		CStr After;
		VBM()->GetAllocStats(After);
		EXPECT_STREQ(Before.Str(), After.Str()) << n;
	}
}

TEST_F(CXRUtilTest, QuadParticleCorners)
{
	CXR_Particle2 P = {CVec3Dfp32(0, 0, 10), 0, 2, CPixel32(0xFF112233)};
	ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &m_VB, m_Unit, &P, 1));
	ASSERT_EQ(m_VB.m_nV, 4);
	ExpectXY(m_VB.m_pV[0], -1, -1, 10);
	ExpectXY(m_VB.m_pV[1], 1, -1, 10);
	ExpectXY(m_VB.m_pV[2], 1, 1, 10);
	ExpectXY(m_VB.m_pV[3], -1, 1, 10);
	EXPECT_EQ(m_VB.m_nPrim, 2);
	EXPECT_EQ(m_VB.m_piPrim, CXR_Util::QuadIndices());
	EXPECT_EQ(m_VB.m_pTV[0], CXR_Util::QuadTexCoords());
	EXPECT_EQ(uint32(m_VB.m_pCol[3]), 0xFF112233u);
	const uint16 lFirst[6] = {0, 1, 3, 3, 1, 2};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(m_VB.m_piPrim[i], lFirst[i]);

	CXR_VertexBuffer Rot;
	ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &Rot, m_Unit, &P, 1, nullptr, CXR_PARTICLETYPE_ANGLE));
	ExpectXY(Rot.m_pV[0], 1, -1, 10);
	ExpectXY(Rot.m_pV[1], 1, 1, 10);
	ExpectXY(Rot.m_pV[2], -1, 1, 10);
	ExpectXY(Rot.m_pV[3], -1, -1, 10);

	CXR_VertexBuffer Pt;
	CXR_Particle3 Q = {CVec3Dfp32(0, 0, 10), CPixel32(0xFFFFFFFF)};
	ASSERT_TRUE(CXR_Util::Render_PointParticles(VBM(), &Pt, m_Unit, &Q, 1, 2));
	ExpectXY(Pt.m_pV[0], -0.5f, -0.5f, 10);
	ExpectXY(Pt.m_pV[2], 0.5f, 0.5f, 10);

	CXR_VertexBuffer Tri;
	ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &Tri, m_Unit, &P, 1, nullptr, CXR_PARTICLETYPE_TRIANGLE));
	EXPECT_EQ(Tri.m_nV, 3);
	EXPECT_EQ(Tri.m_nPrim, 1);
	ExpectXY(Tri.m_pV[0], -1, -1, 10);
	ExpectXY(Tri.m_pV[1], 3, -1, 10);
	ExpectXY(Tri.m_pV[2], -1, 3, 10);
}

TEST_F(CXRUtilTest, ColourOnlyAndNoPrimitiveModes)
{
	CXR_Particle2 P = {CVec3Dfp32(0, 0, 10), 0, 2, CPixel32(0xFF112233)};
	for (int Flags : {int(CXR_PARTICLETYPE_COLORONLY), int(CXR_PARTICLETYPE_NOPRIMITIVES)})
	{
		CXR_VertexBuffer VB;
		ASSERT_TRUE(CXR_Util::Render_Particles(VBM(), &VB, m_Unit, &P, 1, nullptr, Flags));
		EXPECT_TRUE(VB.m_pCol);
		EXPECT_EQ(VB.m_pV, nullptr) << Flags;
		EXPECT_EQ(VB.m_piPrim, nullptr);
		EXPECT_EQ(VB.m_nV, 0);
	}
}

TEST_F(CXRUtilTest, WireMarkers)
{
	CBox3Dfp32 Box;
	Box.m_Min = CVec3Dfp32(0, 0, 0);
	Box.m_Max = CVec3Dfp32(1, 2, 3);
	CXR_VertexBuffer* pBox = CXR_Util::CreateBoxVB(VBM(), m_Unit, Box, CPixel32(0xFF00FF00));
	ASSERT_TRUE(pBox);
	EXPECT_EQ(pBox->m_nV, 8);
	ExpectXY(pBox->m_pV[0], 1, 2, 3);
	ExpectXY(pBox->m_pV[5], 0, 2, 0);
	EXPECT_EQ(pBox->m_nPrim, 24);
	EXPECT_EQ(pBox->m_PrimType, CRC_PRIMTYPE_WIRELIST);
	EXPECT_EQ(pBox->m_pAttrib->m_RasterMode, 0);
	EXPECT_EQ(uint32(pBox->m_Color), 0xFF00FF00u);

	CXR_VertexBuffer* pStar = CXR_Util::CreateStarVB(VBM(), m_Unit, 1, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pStar);
	EXPECT_EQ(pStar->m_nV, 18);
	ExpectXY(pStar->m_pV[6], 0.707f, 0.707f, 0);
	EXPECT_EQ(pStar->m_nPrim, 18);

	CMat4Dfp32 Move = m_Unit;
	Move.k[3][0] = 10;
	CXR_VertexBuffer* pSphere = CXR_Util::CreateSphereVB(VBM(), Move, 2, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pSphere);
	EXPECT_EQ(pSphere->m_nV, 48);
	EXPECT_EQ(pSphere->m_nPrim, 96);
	ExpectXY(pSphere->m_pV[0], 10, 0, 2);
	EXPECT_EQ(pSphere->m_piPrim[94], 47);
	EXPECT_EQ(pSphere->m_piPrim[95], 2) << "step 15 joins back to step 0";
}

TEST_F(CXRUtilTest, RevolvedShapes)
{
	CVec3Dfp32 lP[6];
	for (int i = 0; i < 6; i++)
		lP[i] = CVec3Dfp32(1, 0, fp32(i));
	CXR_VertexBuffer* pVB = CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 6, 8, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pVB);
	EXPECT_EQ(pVB->m_nV, 54);
	EXPECT_EQ(pVB->m_nPrim * 3, 240);
	ExpectXY(pVB->m_pV[2 * 6], 0, 1, 0); // column 2: a quarter turn
	ExpectXY(pVB->m_pV[8 * 6 + 5], 1, 0, 5); // the seam repeats column 0
	EXPECT_FLOAT_EQ(pVB->m_pTV[0][2 * (8 * 6 + 5)], 1.0f);
	EXPECT_FLOAT_EQ(pVB->m_pTV[0][2 * 5 + 1], 1.0f);

	CXR_VertexBuffer* pHalf = CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 6, 7.5f, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pHalf);
	EXPECT_EQ(pHalf->m_nV, (8 + 1) * 6) << "8 columns and the seam";

	CPixel32 lC[6] = {1, 2, 3, 4, 5, 6};
	CXR_VertexBuffer* pCol = CXR_Util::CreateRevolvedColouredVB(VBM(), m_Unit, lP, lC, 6, 8, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pCol);
	EXPECT_EQ(uint32(pCol->m_pCol[6 * 3 + 4]), 5u);

	EXPECT_EQ(CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 1, 8, CPixel32(0)), nullptr) << "one point has no segment";
	EXPECT_EQ(CXR_Util::CreateRevolvedVB(VBM(), m_Unit, lP, 6, 0, CPixel32(0)), nullptr);
}

TEST(XRUtil, EnvMapCoordsOfAMirroredVectorStraightUp)
{
	// Eye (0, 0, 1) over the origin, normal across: R = D = (0, 0, 1).
	CVec3Dfp32 V(0, 0, 0), N(1, 0, 0);
	CVec2Dfp32 TV[2] = {CVec2Dfp32(7, 7), CVec2Dfp32(7, 7)};
	const uint16 iV = 1;
	CVec3Dfp32 lV[2] = {V, V}, lN[2] = {N, N};
	CXR_Util::CalcEnvMapCoords(CVec3Dfp32(0, 0, 1), 1, &iV, lN, lV, TV);
	EXPECT_NEAR(TV[1].x, 0.5f, 1e-3f);
	EXPECT_NEAR(TV[1].y, 0.0f, 1e-3f);
	EXPECT_EQ(TV[0].x, 7) << "only the listed vertex";
}

TEST(XRUtil, ColourTimesAFactorIsCapped)
{
	const CPixel32 c = CPixel32(200, 100, 50, 255) * 2.0f;
	EXPECT_EQ(c.GetR(), 255);
	EXPECT_EQ(c.GetG(), 200);
	EXPECT_EQ(c.GetB(), 100);
	EXPECT_EQ(c.GetA(), 255);
	EXPECT_EQ(uint32(CPixel32(200, 100, 50, 255) * -1.0f), 0u);
}

TEST(XRUtil, TranslateTexCoordsMovesTheFirstTwoComponents)
{
	fp32 lTV[6] = {0, 0, 9, 1, 1, 9};
	CXR_VertexBuffer VB;
	VB.m_nV = 2;
	VB.m_pTV[1] = lTV;
	VB.m_nTVComp[1] = 3;
	CXR_Util::TranslateTexCoords(&VB, CVec2Dfp32(0.5f, 2), 1);
	EXPECT_FLOAT_EQ(lTV[3], 1.5f);
	EXPECT_FLOAT_EQ(lTV[4], 3);
	EXPECT_FLOAT_EQ(lTV[5], 9);
}

// ---------------------------------------------------------------------------------
// Bands
// ---------------------------------------------------------------------------------
namespace
{
std::vector<CXR_BeamStrip> Line(int _n, fp32 _Step, uint32 _Color)
{
	std::vector<CXR_BeamStrip> l(_n);
	for (int i = 0; i < _n; i++)
		l[i] = {CVec3Dfp32(fp32(i) * _Step, 0, 10), CPixel32(_Color), 2.0f, 0.0f, 0};
	return l;
}
} // namespace

TEST_F(CXRUtilTest, BeamStripGapsAndShortSegments)
{
	std::vector<CXR_BeamStrip> lClear = Line(4, 1, 0x00FFFFFF);
	EXPECT_FALSE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, lClear.data(), 4)) << "all transparent";
	std::vector<CXR_BeamStrip> lShort = Line(2, 0.2f, 0xFFFFFFFF);
	EXPECT_FALSE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, lShort.data(), 2)) << "0.04 apart squared";
	EXPECT_FALSE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, lShort.data(), 1)) << "a single point";

	std::vector<CXR_BeamStrip> l = Line(4, 1, 0xFFFFFFFF);
	l[2].m_Color = CPixel32(0x00FFFFFF);
	l[3].m_Color = CPixel32(0x00FFFFFF);
	ASSERT_TRUE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 4));
	EXPECT_EQ(m_VB.m_nV, 8);
	EXPECT_EQ(m_VB.m_nPrim, 4) << "segments 0-1 and 1-2; 2-3 is a gap";
	// The band faces the eye at the origin: the side is along y, the width is 2.
	EXPECT_NEAR(M_Fabs(m_VB.m_pV[2].y - m_VB.m_pV[3].y), 4.0f, 1e-4f);
	EXPECT_NEAR(m_VB.m_pV[2].z, 10.0f, 1e-4f);
	EXPECT_TRUE(m_VB.m_pTransform[0]);

	std::vector<CXR_BeamStrip> l256 = Line(256, 1, 0xFFFFFFFF);
	EXPECT_FALSE(CXR_Util::Render_BeamStrip(VBM(), &m_VB, m_Unit, m_Unit, l256.data(), 256));
	EXPECT_FALSE(CXR_Util::Render_Beams(VBM(), &m_VB, m_Unit, m_Unit, l256.data(), 256));
}

TEST_F(CXRUtilTest, BeamsBreakIntoStripEntries)
{
	std::vector<CXR_BeamStrip> l = Line(6, 1, 0xFFFFFFFF);
	l[3].m_Flags = CXR_BEAMFLAGS_BEGINCHAIN;
	ASSERT_TRUE(CXR_Util::Render_Beams(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 6));
	EXPECT_EQ(m_VB.m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	EXPECT_EQ(m_VB.m_nV, 12);
	const std::vector<uint16> lExpected = {(8 << 8) | 3, 6, 0, 1, 2, 3, 4, 5, (8 << 8) | 3, 6, 6, 7, 8, 9, 10, 11, 256};
	ASSERT_EQ(int(m_VB.m_nPrim), int(lExpected.size()));
	for (size_t i = 0; i < lExpected.size(); i++)
		EXPECT_EQ(m_VB.m_piPrim[i], lExpected[i]) << i;
	EXPECT_EQ(m_VB.m_pTransform[0], nullptr);
	EXPECT_TRUE(m_VB.BuildVertexUsage(VBM()));
}

TEST_F(CXRUtilTest, LongBandsSplitIntoEntriesSharingTheJoint)
{
	std::vector<CXR_BeamStrip> l = Line(200, 1, 0xFFFFFFFF);
	ASSERT_TRUE(CXR_Util::Render_Beams(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 200));
	const uint16* p = m_VB.m_piPrim;
	EXPECT_EQ(p[0], uint16(((252 + 2) << 8) | 3)) << "126 points";
	EXPECT_EQ(p[1], 252);
	const uint16* p2 = p + 2 + 252;
	EXPECT_EQ(p2[1], 2 * 75) << "points 125 to 199";
	EXPECT_EQ(p2[2], 250) << "the joint's vertices again";
	EXPECT_EQ(p2[2 + 150], 256);
}

TEST_F(CXRUtilTest, RibbonSubdivisions)
{
	std::vector<CXR_Ribbon> l(3);
	for (int j = 0; j < 3; j++)
		l[j] = {CVec3Dfp32(0, fp32(j), 0), CVec3Dfp32(8, fp32(j), 0), CPixel32(1), CPixel32(2), fp32(j)};
	ASSERT_TRUE(CXR_Util::Render_Ribbon(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 3, 0x6));
	EXPECT_EQ(m_VB.m_nV, 27) << "8 subdivisions: 9 vertices a row";
	EXPECT_EQ(m_VB.m_nPrim, 2 * 8 * 2);
	EXPECT_FLOAT_EQ(m_VB.m_pV[1].x, 1.0f);
	EXPECT_EQ(uint32(m_VB.m_pCol[8]), 2u);
	EXPECT_EQ(uint32(m_VB.m_pCol[7]), 1u);
	EXPECT_FLOAT_EQ(m_VB.m_pTV[0][2 * 8], 0.0f);
	EXPECT_FALSE(CXR_Util::Render_Ribbon(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 2, 0));
	ASSERT_TRUE(CXR_Util::Render_Ribbon(VBM(), &m_VB, m_Unit, m_Unit, l.data(), 3, 0));
	EXPECT_EQ(m_VB.m_nV, 6);
}

TEST_F(CXRUtilTest, BeamQuadsFaceTheEye)
{
	CXR_Beam B = {CVec3Dfp32(0, 0, 10), CVec3Dfp32(4, 0, 0), 1.0f, CPixel32(1), CPixel32(2)};
	ASSERT_TRUE(CXR_Util::Render_BeamQuads(VBM(), &m_VB, m_Unit, m_Unit, &B, 1));
	EXPECT_EQ(m_VB.m_nV, 4);
	EXPECT_EQ(m_VB.m_nPrim, 2);
	EXPECT_NEAR(M_Fabs(m_VB.m_pV[0].y - m_VB.m_pV[3].y), 2.0f, 1e-4f);
	EXPECT_NEAR(m_VB.m_pV[1].x - m_VB.m_pV[0].x, 4.0f, 1e-4f);
	EXPECT_EQ(uint32(m_VB.m_pCol[2]), 2u);
	EXPECT_EQ(m_VB.m_pTV[0], CXR_Util::BeamQuadTexCoords());
	EXPECT_FALSE(CXR_Util::Render_BeamQuads(VBM(), &m_VB, m_Unit, m_Unit, &B, 0));
}

TEST_F(CXRUtilTest, DebugViewOfARecord)
{
	std::vector<CVec3Dfp32> lV(600, CVec3Dfp32(0, 0, 10));
	std::vector<fp32> lTV(1200, 0.5f);
	lTV[0] = 2.0f;
	std::vector<uint16> lTri = {0, 1, 2, 2, 1, 3};
	CXR_VertexBuffer Src;
	Src.m_nV = 600;
	Src.m_pV = lV.data();
	Src.m_pTV[0] = lTV.data();
	Src.m_nTVComp[0] = 2;
	Src.Render_IndexedTriangles(lTri.data(), 2);

	CXR_VertexBuffer* pDots = CXR_Util::CreateDebugVB(VBM(), &Src, 0x1, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pDots);
	EXPECT_EQ(pDots->m_nV, 512 * 4) << "512 dots";
	EXPECT_EQ(std::count(m_Env.m_lConsole.begin(), m_Env.m_lConsole.end(), "CXR_Util::CreateDebugVB, Too many particles"), 1);

	CXR_VertexBuffer* pUV = CXR_Util::CreateDebugVB(VBM(), &Src, 0x8, CPixel32(0xFFFFFFFF));
	ASSERT_TRUE(pUV);
	EXPECT_EQ(uint32(pUV->m_pCol[0]), 0xFFFF7F00u) << "u clamped to 1, v 0.5";

	CXR_VertexBuffer* pWire = CXR_Util::CreateDebugVB(VBM(), &Src, 0x2, CPixel32(0xFF0000FF));
	ASSERT_TRUE(pWire);
	EXPECT_EQ(pWire->m_PrimType, CRC_PRIMTYPE_WIRELIST);
	EXPECT_EQ(pWire->m_nPrim, 12);
	EXPECT_EQ(pWire->m_piPrim[5], 0);
	EXPECT_EQ(VBM()->GetVBCount(), 3);
}
