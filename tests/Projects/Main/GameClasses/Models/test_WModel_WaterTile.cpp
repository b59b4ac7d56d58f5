// Water tiles on the effect test bench: creation texts, the medium answers, the
// distance-tessellated strip grid and the portal conditions.
#include "FxFrame.h"
#include "LogCapture.h"
#include "Raster/MRC_VertexBuffer.h"
#include "WModel_Ruraveva.h"
#include "WModel_WaterTile.h"
#include "XREngineImpl.h"
#include "XRFogState.h"
#include "XRMediumDesc.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace
{
class WaterTileTest : public ::testing::Test
{
protected:
	NFxFrame::CFxFrame m_Frame;

	TPtr<CXR_Model_WaterTile> Create(const char* _pClass, const char* _pText)
	{
		TPtr<CXR_Model> spModel = NFxFrame::CFxFrame::CreateModel(_pClass, _pText);
		return TPtr<CXR_Model_WaterTile>(dynamic_cast<CXR_Model_WaterTile*>(spModel.Get()));
	}
	CXW_Surface* Surface(const char* _pName)
	{
		return m_Frame.m_spSC->GetSurface(m_Frame.m_spSC->GetSurfaceID(_pName));
	}
	bool HasLine(const std::string& _Line) const
	{
		return std::find(m_Frame.m_lConsole.begin(), m_Frame.m_lConsole.end(), _Line) != m_Frame.m_lConsole.end();
	}
	std::vector<NFxFrame::CFxQueued> RenderWithEyeAt(CXR_Model* _pModel, const CVec3Dfp32& _Eye, fp32 _Time)
	{
		m_Frame.m_Camera.Unit();
		m_Frame.m_Camera.SetRow(3, _Eye);
		NFxFrame::CFxAnimState S;
		S.m_Time = _Time;
		CXR_AnimStateRec State = m_Frame.AnimState(S);
		_pModel->PreRender(&m_Frame.m_Engine, &m_Frame.m_ViewClip, &State, m_Frame.OwnerPos(), m_Frame.ViewMatrix(), 0);
		m_Frame.RenderOnly(_pModel, State);
		return m_Frame.Queued();
	}
};
} // namespace

TEST_F(WaterTileTest, CreationTextsAndDefaults)
{
	TPtr<CXR_Model_WaterTile> spDefault = Create("CXR_Model_WaterTile", "");
	ASSERT_TRUE(spDefault);
	EXPECT_EQ(spDefault->m_Width, 512.0f);
	EXPECT_EQ(spDefault->m_Height, 512.0f);
	EXPECT_EQ(spDefault->m_lAmp[0], 15.0f);
	EXPECT_EQ(spDefault->m_lAmp[2], 3.0f);
	EXPECT_EQ(spDefault->m_lAmp[1], 4.95f);
	EXPECT_STREQ(spDefault->m_SurfaceName.Str(), "WATERTILE3");
	EXPECT_GT(spDefault->m_SurfaceID, 0);
	EXPECT_FLOAT_EQ(spDefault->m_lFreqU[0], 0.2f);
	EXPECT_FLOAT_EQ(spDefault->m_lFreqV[1], -3.56f);
	EXPECT_FLOAT_EQ(spDefault->m_lFreqU[2], -1.38f);
	EXPECT_FLOAT_EQ(spDefault->GetBound_Sphere(), std::sqrt(256.0f * 256.0f * 2 + 2304.0f));

	TPtr<CXR_Model_WaterTile> spAmp = Create("CXR_Model_WaterTile", "256,10, watertile3 ,100,0,3");
	ASSERT_TRUE(spAmp);
	EXPECT_EQ(spAmp->m_Width, 256.0f);
	EXPECT_EQ(spAmp->m_lAmp[0], 10.0f);
	EXPECT_FLOAT_EQ(spAmp->m_lAmp[1], 3.3f);
	EXPECT_FLOAT_EQ(spAmp->m_lAmp[2], 2.0f);
	EXPECT_STREQ(spAmp->m_SurfaceName.Str(), "WATERTILE3");
	// Least 100 is forced to 64, and the most follows it.
	EXPECT_EQ(spAmp->m_MinSubdivX, 64.0f);
	EXPECT_EQ(spAmp->m_MaxSubdivX, 64.0f);
	EXPECT_EQ(spAmp->m_WaveScaleU, 3.0f);

	TPtr<CXR_Model_WaterTile> spTwo =
		Create("CXR_Model_WaterTile2", "WaterTile3,20,300,200,2,3,1.5,2.5,0,6,30,40");
	ASSERT_TRUE(spTwo);
	EXPECT_STREQ(spTwo->m_SurfaceName.Str(), "WATERTILE3");
	EXPECT_EQ(spTwo->m_lAmp[0], 20.0f);
	EXPECT_EQ(spTwo->m_Width, 300.0f);
	EXPECT_EQ(spTwo->m_Height, 200.0f);
	EXPECT_EQ(spTwo->m_TexScaleU, 2.0f);
	EXPECT_EQ(spTwo->m_TexScaleV, 3.0f);
	EXPECT_EQ(spTwo->m_WaveScaleU, 1.5f);
	EXPECT_EQ(spTwo->m_WaveScaleV, 2.5f);
	EXPECT_EQ(spTwo->m_MinSubdivX, 4.0f) << "least x 0 sets both to 4";
	EXPECT_EQ(spTwo->m_MinSubdivY, 4.0f);
	EXPECT_EQ(spTwo->m_MaxSubdivX, 30.0f);
	EXPECT_EQ(spTwo->m_MaxSubdivY, 40.0f);
	EXPECT_FLOAT_EQ(spTwo->m_InvHeight, 1.0f / 200.0f);

	// A size of 0 keeps 512 with a warning; an unknown surface warns with its name.
	m_Frame.m_lConsole.clear();
	TPtr<CXR_Model_WaterTile> spZero = Create("CXR_Model_WaterTile", "0,,nosuchwater");
	ASSERT_TRUE(spZero);
	EXPECT_EQ(spZero->m_Width, 512.0f);
	EXPECT_TRUE(std::isfinite(spZero->m_InvWidth));
	EXPECT_EQ(spZero->m_SurfaceID, 0);
	EXPECT_TRUE(HasLine("\xA7" "cf80WARNING: (CXR_Model_WaterTile::OnPostCreate) Undefined surface NOSUCHWATER"));
	m_Frame.m_lConsole.clear();
	spZero->OnPrecache(&m_Frame.m_Engine);
	EXPECT_TRUE(HasLine("\xA7" "cf80WARNING: (CXR_Model_WaterTile::OnPrecache) Undefined surface NOSUCHWATER"));
}

// Subdivisions given as 0 take the defaults: both least values 4, both most values 12.
TEST_F(WaterTileTest, SubdivisionsOfZeroTakeTheDefaults)
{
	const struct
	{
		const char* m_pClass;
		const char* m_pText;
		fp32 m_MinX, m_MinY, m_MaxX, m_MaxY;
	} lCases[] = {
		{"CXR_Model_WaterTile", "512,15,,0,0", 4.0f, 4.0f, 12.0f, 12.0f},
		{"CXR_Model_WaterTile", "512,15,,8,0", 8.0f, 8.0f, 12.0f, 12.0f},
		{"CXR_Model_WaterTile", "512,15,,0,20", 4.0f, 4.0f, 20.0f, 20.0f},
		// The second class tests x only, and sets both of the pair from it.
		{"CXR_Model_WaterTile2", "WaterTile3,20,300,200,2,3,1.5,2.5,6,8,0,40", 6.0f, 8.0f, 12.0f, 12.0f},
		{"CXR_Model_WaterTile2", "WaterTile3,20,300,200,2,3,1.5,2.5,0,8,30,0", 4.0f, 4.0f, 30.0f, 4.0f}, // most y 0: raised to the least
	};
	for (const auto& c : lCases)
	{
		TPtr<CXR_Model_WaterTile> spTile = Create(c.m_pClass, c.m_pText);
		ASSERT_TRUE(spTile) << c.m_pText;
		EXPECT_EQ(spTile->m_MinSubdivX, c.m_MinX) << c.m_pText;
		EXPECT_EQ(spTile->m_MinSubdivY, c.m_MinY) << c.m_pText;
		EXPECT_EQ(spTile->m_MaxSubdivX, c.m_MaxX) << c.m_pText;
		EXPECT_EQ(spTile->m_MaxSubdivY, c.m_MaxY) << c.m_pText;
	}
}

// The physics bound sphere sits at the placement's translation, whatever its rotation,
// with the tile's radius.
TEST_F(WaterTileTest, PhysicsBoundSphereIsAtThePlacement)
{
	TPtr<CXR_Model_WaterTile> spTile = Create("CXR_Model_WaterTile", "300");
	ASSERT_TRUE(spTile);
	CMat4Dfp32 Pos;
	Pos.SetZRotation(0.125f);
	Pos.SetRow(3, CVec3Dfp32(10.0f, -20.0f, 30.0f));
	CVec3Dfp32 Centre(0, 0, 0);
	fp32 Radius = 0.0f;
	spTile->Phys_GetBound_Sphere(Pos, Centre, Radius);
	EXPECT_EQ(Centre, CVec3Dfp32(10.0f, -20.0f, 30.0f));
	EXPECT_FLOAT_EQ(Radius, std::sqrt(150.0f * 150.0f * 2 + 2304.0f));
	EXPECT_FLOAT_EQ(Radius, spTile->GetBound_Sphere());
}

// Precaching a tile of a known surface marks the surface's textures for precache.
TEST_F(WaterTileTest, PrecacheMarksTheSurfacesTextures)
{
	TPtr<CXR_Model_WaterTile> spTile = Create("CXR_Model_WaterTile", "");
	ASSERT_TRUE(spTile);
	const int TextureID = m_Frame.m_spTC->GetTextureID("WATERTILE3");
	ASSERT_GT(TextureID, 0);
	EXPECT_EQ(m_Frame.m_spTC->GetTextureFlags(TextureID) & CTC_TXTIDFLAGS_PRECACHE, 0);
	m_Frame.m_lConsole.clear();
	spTile->OnPrecache(&m_Frame.m_Engine);
	EXPECT_NE(m_Frame.m_spTC->GetTextureFlags(TextureID) & CTC_TXTIDFLAGS_PRECACHE, 0);
	EXPECT_GT(spTile->m_SurfaceID, 0);
	EXPECT_TRUE(m_Frame.m_lConsole.empty());
}

TEST_F(WaterTileTest, NoTextureContextFailsConstruction)
{
	NTestSupport::CPutAside Aside("SYSTEM.TEXTURECONTEXT");
	try
	{
		CXR_Model_WaterTile Tile;
		FAIL() << "constructed without a texture context";
	}
	catch (const CCException& e)
	{
		EXPECT_NE(std::string(e.GetMessage()).find("No texture-context."), std::string::npos);
	}
}

// Without the surface context creation and precaching raise "No surface-context.";
// a tile made before it went draws nothing and queues no portal.
TEST_F(WaterTileTest, NoSurfaceContextIsAnErrorAndDrawsNothing)
{
	TPtr<CXR_Model_WaterTile> spTile = Create("CXR_Model_WaterTile", "");
	ASSERT_TRUE(spTile);
	NTestSupport::CPutAside Aside("SYSTEM.SURFACECONTEXT");
	const auto ExpectNoContext = [](const std::function<void()>& _Do, const char* _pWhat) {
		try
		{
			_Do();
			ADD_FAILURE() << _pWhat << " without a surface context";
		}
		catch (const CCException& e)
		{
			EXPECT_NE(std::string(e.GetMessage()).find("No surface-context."), std::string::npos) << _pWhat;
		}
	};
	ExpectNoContext([] { CXR_Model_WaterTile Tile; Tile.Create(""); }, "created");
	ExpectNoContext([&] { spTile->OnPrecache(&m_Frame.m_Engine); }, "precached");
	EXPECT_TRUE(RenderWithEyeAt(spTile, CVec3Dfp32(0, 0, 100), 1.0f).empty());
}

TEST_F(WaterTileTest, MediumIsLiquidBelowTheWavesInsideTheTile)
{
	CXW_SurfaceKeyFrame* pBase = Surface("WATERTILE3")->GetBaseFrame();
	pBase->m_Medium.m_MediumFlags = XW_MEDIUM_LIQUID | 0x200;
	pBase->m_Medium.m_Density = 1.25f;
	TPtr<CXR_Model_WaterTile> spTile = Create("CXR_Model_WaterTile", "");
	ASSERT_TRUE(spTile);
	CXR_Model_WaterTile& T = *spTile;
	// Before Phys_Init: phase 0 at the origin, so the height at the centre is
	// sum A sin(2 pi (fu 0.5 + fv 0.5)).
	const fp32 h = T.WaveHeight(0.5f, 0.5f, 0.0f, 0.0f, 0.0f);
	EXPECT_NEAR(h, 15.0f * std::sin(6.2831853f * (0.1f + 0.9f)) + 4.95f * std::sin(6.2831853f * (0.65f - 1.78f)) +
			3.0f * std::sin(6.2831853f * (-0.69f + 3.3f)), 1e-3);
	struct Case
	{
		CVec3Dfp32 m_Point;
		int m_Flags;
	} lCases[] = {
		{CVec3Dfp32(300.0f, 0, -1000.0f), XW_MEDIUM_AIR},   // outside the rectangle, deep
		{CVec3Dfp32(0, -257.0f, h - 5.0f), XW_MEDIUM_AIR},  // outside in y
		{CVec3Dfp32(0, 0, h - 1.0f), XW_MEDIUM_LIQUID | 0x200},
		{CVec3Dfp32(0, 0, h), XW_MEDIUM_AIR},                // exactly at the surface
		{CVec3Dfp32(0, 0, h + 1.0f), XW_MEDIUM_AIR},
	};
	for (const Case& C : lCases)
	{
		EXPECT_EQ(T.Phys_GetMedium(C.m_Point), C.m_Flags) << C.m_Point.k[0] << "," << C.m_Point.k[1] << "," << C.m_Point.k[2];
		CXR_MediumDesc M;
		T.Phys_GetMedium(C.m_Point, M);
		CXR_MediumDesc Air;
		Air.SetAir();
		EXPECT_EQ(M.m_MediumFlags, (C.m_Flags & XW_MEDIUM_LIQUID) ? (XW_MEDIUM_LIQUID | 0x200) : Air.m_MediumFlags);
		if (C.m_Flags & XW_MEDIUM_LIQUID)
		{
			EXPECT_EQ(M.m_Density, 1.25f);
		}
	}
	// Placed and timed: the tile moves and the waves run.
	CMat4Dfp32 Pos;
	Pos.Unit();
	Pos.SetRow(3, CVec3Dfp32(1000.0f, 0, 0));
	CXR_AnimStateRec State(1.5f, 0, 0, nullptr);
	T.Phys_Init(Pos, &State, nullptr);
	const fp32 h2 = T.WaveHeight(0.5f, 0.5f, CXR_Model_WaterTile::PhaseTime(1.5f), 1000.0f, 0.0f);
	EXPECT_EQ(T.Phys_GetMedium(CVec3Dfp32(1000.0f, 0, h2 - 0.5f)), XW_MEDIUM_LIQUID | 0x200);
	EXPECT_EQ(T.Phys_GetMedium(CVec3Dfp32(0, 0, -100.0f)), XW_MEDIUM_AIR);
	EXPECT_FALSE(T.Phys_IntersectLine(CVec3Dfp32(1000, 0, 100), CVec3Dfp32(1000, 0, -100), -1, nullptr));
	EXPECT_FALSE(T.Phys_IntersectSphere(Pos, CVec3Dfp32(1000, 0, 0), 50.0f, -1, nullptr));
	CPhysOBB Box;
	EXPECT_FALSE(T.Phys_IntersectBox(Box, Box, -1, nullptr));

	// A surface whose medium is exactly air makes the whole tile air.
	pBase->m_Medium.m_MediumFlags = XW_MEDIUM_AIR;
	TPtr<CXR_Model_WaterTile> spAir = Create("CXR_Model_WaterTile", "");
	EXPECT_EQ(spAir->Phys_GetMedium(CVec3Dfp32(0, 0, -1000.0f)), XW_MEDIUM_AIR);
}

TEST_F(WaterTileTest, GridDensityAndStripStream)
{
	TPtr<CXR_Model_WaterTile> spTile = Create("CXR_Model_WaterTile", "");
	ASSERT_TRUE(spTile && m_Frame.IsReady());
	// Edge at distance 0: 12 - 1 = 11 segments, 12 columns.
	EXPECT_EQ(CXR_Model_WaterTile::EdgeSegments(4.0f, 12.0f, 0.0f), 11.0f);
	EXPECT_EQ(CXR_Model_WaterTile::GridSide(11.0f), 12);
	// About 7 x 64 units past the radius: the least count 4.
	EXPECT_EQ(CXR_Model_WaterTile::EdgeSegments(4.0f, 12.0f, 7.0f * 64.0f), 4.0f);

	std::vector<NFxFrame::CFxQueued> l = RenderWithEyeAt(spTile, CVec3Dfp32(0, 0, 10), 0.5f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(spTile->m_LastNX, 12);
	EXPECT_EQ(spTile->m_LastNY, 12);
	const CXR_VertexBuffer& VB = *l[0].m_pVB;
	const int NX = 12, NY = 12;
	EXPECT_EQ(VB.m_nV, NX * NY);
	ASSERT_EQ(VB.m_nPrim, (NY - 1) * (NX + 1) * 2 + 1);
	EXPECT_EQ(VB.m_piPrim[0], NX * 512 + 515);
	EXPECT_EQ(VB.m_piPrim[1], 2 * NX);
	EXPECT_EQ(VB.m_piPrim[3], NX);
	EXPECT_EQ(VB.m_piPrim[VB.m_nPrim - 1], 256);
	CRCPrimStreamIterator It(VB.m_piPrim, VB.m_nPrim);
	int nStrips = 0;
	if (It.IsValid())
		do
			nStrips++;
		while (It.Next());
	EXPECT_EQ(nStrips, NY - 1);
	// Corners at +-w/2; heights within the summed amplitudes.
	EXPECT_NEAR(VB.m_pV[0].k[0], -256.0f, 1e-3);
	EXPECT_NEAR(VB.m_pV[NX * NY - 1].k[1], 256.0f, 1e-3);
	for (int i = 0; i < NX * NY; i++)
	{
		ASSERT_LE(std::abs(VB.m_pV[i].k[2]), 15.0f + 4.95f + 3.0f + 0.5f);
		ASSERT_NEAR(VB.m_pN[i].Length(), 1.0f, 1e-3);
	}
	// Far away: every edge at the least count.
	l = RenderWithEyeAt(spTile, CVec3Dfp32(0, 0, 100000.0f), 0.5f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(spTile->m_LastNX, 5);
}

TEST(WaterGrid, SideStaysInsideTheStripHeader)
{
	// A strip's header holds 2 columns + 2 in its high byte: at most 126 columns, for
	// segment counts of any size or sign.
	struct CCase
	{
		fp32 m_Segments;
		int m_Side;
	};
	for (const CCase& C : {CCase{0.5f, 2}, CCase{0.0f, 1}, CCase{-40.0f, 1}, CCase{std::nanf(""), 1},
			 CCase{124.0f, 125}, CCase{125.0f, 126}, CCase{125.5f, 126}, CCase{1.0e9f, 126}, CCase{INFINITY, 126}})
		EXPECT_EQ(CXR_Model_WaterTile::GridSide(C.m_Segments), C.m_Side) << C.m_Segments;
	EXPECT_EQ(CXR_Model_Ruraveva::GridSide(1.0e9f), 126);
}

TEST_F(WaterTileTest, RefusedMirrorPortalDrawsNothing)
{
	Surface("WATERTILE3")->m_Flags |= 0x10000;
	TPtr<CXR_Model_WaterTile> spTile = Create("CXR_Model_WaterTile", "");
	ASSERT_TRUE(spTile);
	m_Frame.m_Engine.m_PortalResult = -1;
	const std::vector<NFxFrame::CFxQueued> l = RenderWithEyeAt(spTile, CVec3Dfp32(0, 0, 10), 0.5f);
	EXPECT_TRUE(l.empty());
	ASSERT_EQ(m_Frame.m_Engine.m_lPortals.size(), 1u);
	Surface("WATERTILE3")->m_Flags &= ~0x10000u;
}

namespace
{
// A mirror and a see-through portal record with a projection scale of 2 and a square
// pixel aspect (so H = 0.5 and A = 0.5), rendered into texture 7.
struct CPortalRecords
{
	CXR_Portal m_Portal;
	CPortalRecords(NFxFrame::CFxEngine& _Engine)
	{
		m_Portal.m_Viewport.SetScale(2.0f);
		m_Portal.m_Viewport.SetAspectRatio(1.0f);
		m_Portal.m_TextureID = 7;
		_Engine.m_PortalResult = 0;
		_Engine.m_lPortalRecords[0] = &m_Portal;
	}
};
} // namespace

TEST_F(WaterTileTest, PortalTextureCoordinatesFollowTheViewAndTheNormals)
{
	CXW_Surface* pSurf = Surface("WATERTILE3");
	const uint32 OldFlags = pSurf->m_Flags;
	pSurf->m_Flags |= 0x10000 | 0x20000;
	CPortalRecords Records(m_Frame.m_Engine);

	// Flat water (amplitude 0): every normal is the tile's, so both layers get the bare
	// projection. Corner 0 lies at (-256, -256, 0), seen from (0, 0, 10) with the
	// camera's axes the world's: P = (-256, -256, -10), q = -0.1,
	// s = 0.5 x -0.1 x -256 + 0.5 = 13.3, t = 0.5 - 0.5 x -0.1 x -256 = -12.3.
	TPtr<CXR_Model_WaterTile> spFlat = Create("CXR_Model_WaterTile", "512,0");
	ASSERT_TRUE(spFlat);
	std::vector<NFxFrame::CFxQueued> l = RenderWithEyeAt(spFlat, CVec3Dfp32(0, 0, 10), 0.5f);
	ASSERT_EQ(l.size(), 1u);
	const CXR_VertexBuffer* pVB = l[0].m_pVB;
	ASSERT_NE(pVB->m_pTV[1], nullptr);
	ASSERT_NE(pVB->m_pTV[2], nullptr);
	EXPECT_EQ(pVB->m_nTVComp[1], 2);
	EXPECT_EQ(pVB->m_nTVComp[2], 2);
	EXPECT_NEAR(pVB->m_pTV[1][0], 13.3f, 1e-4);
	EXPECT_NEAR(pVB->m_pTV[1][1], -12.3f, 1e-4);
	EXPECT_NEAR(pVB->m_pTV[2][0], 13.3f, 1e-4);
	EXPECT_NEAR(pVB->m_pTV[2][1], -12.3f, 1e-4);
	EXPECT_EQ(pVB->m_pCol, nullptr) << "an unlit surface carries no colours";

	// Waves: the mirror is pushed by 3.2 x tilt x q and what shows through by -12.8 x
	// tilt x q, so the see-through offset from the bare projection is -4 times the
	// mirror's at every vertex.
	TPtr<CXR_Model_WaterTile> spWavy = Create("CXR_Model_WaterTile", "");
	l = RenderWithEyeAt(spWavy, CVec3Dfp32(0, 0, 100), 0.7f);
	ASSERT_EQ(l.size(), 1u);
	pVB = l[0].m_pVB;
	int nTilted = 0;
	for (int i = 0; i < pVB->m_nV; i++)
	{
		const CVec3Dfp32 P = pVB->m_pV[i] - CVec3Dfp32(0, 0, 100);
		const fp32 q = 1.0f / P.k[2];
		const fp32 s0 = 0.5f * q * P.k[0] + 0.5f, t0 = 0.5f - 0.5f * q * P.k[1];
		const fp32 ms = pVB->m_pTV[1][2 * i] - s0, mt = pVB->m_pTV[1][2 * i + 1] - t0;
		ASSERT_NEAR(pVB->m_pTV[2][2 * i] - s0, -4.0f * ms, 1e-4) << i;
		ASSERT_NEAR(pVB->m_pTV[2][2 * i + 1] - t0, -4.0f * mt, 1e-4) << i;
		ASSERT_NEAR(ms, pVB->m_pN[i].k[0] * q * 3.2f, 1e-4) << i;
		nTilted += (std::abs(ms) > 1e-5f);
	}
	EXPECT_GT(nTilted, 0);

	// Tangent space: sets 2 and 3 take the tangents; set 1 keeps the mirror's.
	pSurf->m_Flags |= 0x100000;
	l = RenderWithEyeAt(spWavy, CVec3Dfp32(0, 0, 100), 0.7f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_pVB->m_nTVComp[1], 2);
	EXPECT_EQ(l[0].m_pVB->m_nTVComp[2], 3);
	EXPECT_EQ(l[0].m_pVB->m_nTVComp[3], 3);
	// A portal that was not rendered this frame hides the tile.
	Records.m_Portal.m_TextureID = 0;
	EXPECT_TRUE(RenderWithEyeAt(spWavy, CVec3Dfp32(0, 0, 100), 0.7f).empty());

	pSurf->m_Flags = OldFlags;
	m_Frame.m_Engine.m_lPortalRecords.clear();
	m_Frame.m_Engine.m_PortalResult = -1;
}

TEST_F(WaterTileTest, LitSurfaceGetsDiffuseAndSpecularColours)
{
	CXW_Surface* pSurf = Surface("WATERTILE3");
	const uint32 OldFlags = pSurf->m_Flags;
	pSurf->m_Flags |= XW_SURFFLAGS_LIGHTING;
	TPtr<CXR_Model_WaterTile> spTile = Create("CXR_Model_WaterTile", "512,0");
	ASSERT_TRUE(spTile);
	// One white point light 100 units above the tile's centre, reaching 300 units.
	TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
	spWLS->Create(16, 4, 4);
	spWLS->AddStatic(CXR_Light(CVec3Dfp32(0, 0, 100), CVec3Dfp32(1, 1, 1), 300.0f, 0, CXR_LIGHTTYPE_POINT));

	m_Frame.m_Camera.Unit();
	m_Frame.m_Camera.SetRow(3, CVec3Dfp32(0, 0, 10));
	NFxFrame::CFxAnimState S;
	S.m_Time = 0.5f;
	CXR_AnimStateRec State = m_Frame.AnimState(S);
	m_Frame.m_spVBM->Begin(m_Frame.m_spRC.Get());
	spTile->OnRender(&m_Frame.m_Engine, m_Frame.m_spRC.Get(), m_Frame.m_spVBM.Get(), &m_Frame.m_ViewClip, spWLS,
		&State, m_Frame.OwnerPos(), m_Frame.ViewMatrix(), 0);
	std::vector<NFxFrame::CFxQueued> l = m_Frame.Queued();
	ASSERT_EQ(l.size(), 1u);
	const CXR_VertexBuffer* pVB = l[0].m_pVB;
	ASSERT_NE(pVB->m_pCol, nullptr);
	// The flat 12 x 12 grid: a vertex next to the centre is lit more than a corner,
	// which lies beyond the light's reach.
	const int NX = spTile->m_LastNX;
	ASSERT_EQ(NX, 12);
	const CPixel32 Near = pVB->m_pCol[5 + 5 * NX], Corner = pVB->m_pCol[0];
	EXPECT_GT(Near.GetR(), Corner.GetR());
	EXPECT_EQ(Corner.GetR(), 0);
	EXPECT_EQ(Near.GetA(), 255);
	pSurf->m_Flags = OldFlags;
}

namespace
{
// Fog wherever a point lies above z = 0 (full from z = 1).
class CAboveZeroFog : public CXR_FogInterface
{
public:
	int m_nBounds = 0, m_nReleased = 0;
	int Fog_TraceBound(const CBox3Dfp32&) override { return ++m_nBounds; }
	void Fog_Trace(int, const CVec3Dfp32&, const CVec3Dfp32* _pPoints, int _nPoints, CPixel32* _pFog) override
	{
		for (int i = 0; i < _nPoints; i++)
		{
			const fp32 z = _pPoints[i].k[2];
			const int a = (z <= 0) ? 0 : (z >= 1) ? 255 : int(z * 255);
			_pFog[i] = CPixel32(0x00808080u | (uint32(a) << 24));
		}
	}
	void Fog_TraceBoundRelease(int) override { m_nReleased++; }
};
} // namespace

TEST_F(WaterTileTest, FogPassOverTheSameStrips)
{
	CXR_FogState Fog;
	Fog.Create(&m_Frame.m_Engine);
	// A fog table of 32 entries: no fog reads at 0.5 / 32, full fog at 31.5 / 32.
	Fog.m_FogTableLen = 32;
	Fog.m_FogTableLenInv = 1.0f / 32.0f;
	CAboveZeroFog Above;
	Fog.AddFogInterface(&Above);
	m_Frame.m_Engine.m_pFogState = &Fog;
	TPtr<CXR_Model_WaterTile> spTile = Create("CXR_Model_WaterTile", "");
	ASSERT_TRUE(spTile);

	// Without the render info's fog bit: no pass and no trace.
	std::vector<NFxFrame::CFxQueued> l = RenderWithEyeAt(spTile, CVec3Dfp32(0, 0, 100), 0.5f);
	EXPECT_EQ(l.size(), 1u);
	EXPECT_EQ(Above.m_nBounds, 0);

	m_Frame.m_ViewClip.m_Info.m_Flags |= 4;
	l = RenderWithEyeAt(spTile, CVec3Dfp32(0, 0, 100), 0.5f);
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(Above.m_nBounds, 1);
	EXPECT_EQ(Above.m_nReleased, 1);
	const CXR_VertexBuffer& Surf = *l[0].m_pVB;
	const CXR_VertexBuffer& Pass = *l[1].m_pVB;
	EXPECT_NEAR(Pass.m_Priority, Surf.m_Priority + 0.011f, 1e-5);
	EXPECT_EQ(Pass.m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_EQ(Pass.m_pAttrib->m_TextureID[0], Fog.m_TextureID_FogTable);
	EXPECT_EQ(Pass.m_pAttrib->m_Flags & (0x800 | 0x4), 0u);
	EXPECT_EQ(Pass.m_piPrim, Surf.m_piPrim);
	EXPECT_EQ(Pass.m_nPrim, Surf.m_nPrim);
	EXPECT_EQ(Pass.m_pV, Surf.m_pV);
	ASSERT_NE(Pass.m_pCol, nullptr);
	ASSERT_NE(Pass.m_pTV[0], nullptr);
	// The fog follows the waves: the traced amount becomes the fog-table coordinate, the
	// same high one at every crest above z = 1 and the same low one in every trough.
	std::vector<fp32> lCrest, lTrough;
	for (int i = 0; i < Pass.m_nV; i++)
	{
		if (Pass.m_pV[i].k[2] >= 1.0f)
			lCrest.push_back(Pass.m_pTV[0][2 * i]);
		else if (Pass.m_pV[i].k[2] <= 0.0f)
			lTrough.push_back(Pass.m_pTV[0][2 * i]);
	}
	ASSERT_FALSE(lCrest.empty());
	ASSERT_FALSE(lTrough.empty());
	for (fp32 u : lCrest)
		EXPECT_NEAR(u, 31.5f / 32.0f, 1e-5);
	for (fp32 u : lTrough)
		EXPECT_NEAR(u, 0.5f / 32.0f, 1e-5);

	// Below every crest nothing is fogged: no pass, but the bound is still released.
	TPtr<CXR_Model_WaterTile> spFlat = Create("CXR_Model_WaterTile", "512,0");
	CMat4Dfp32 Low;
	Low.Unit();
	Low.SetRow(3, CVec3Dfp32(0, 0, -5));
	m_Frame.SetOwnerPos(Low);
	l = RenderWithEyeAt(spFlat, CVec3Dfp32(0, 0, 100), 0.5f);
	EXPECT_EQ(l.size(), 1u);
	EXPECT_EQ(Above.m_nReleased, Above.m_nBounds);
	m_Frame.m_Engine.m_pFogState = nullptr;
	m_Frame.m_ViewClip.m_Info.m_Flags &= ~4;
}
