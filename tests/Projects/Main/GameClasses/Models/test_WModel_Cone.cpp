// The cone model created from its resource and drawn into the recording manager.
#include "EffectModelTestSupport.h"
#include "WModel_Cone.h"

using namespace NEffectModelTest;

namespace
{
class ConeModel : public CEffectFrame
{
protected:
	// A _Time1 of 0 sets no end time. The vertices stay readable in the returned cone's
	// m_VBBuilder after the render.
	CXR_Model_Cone* Draw(const char* _pResource, fp32 _Time, fp32 _Time1 = 0.0f)
	{
		CXR_Model_Cone* pCone = Create<CXR_Model_Cone>(_pResource);
		EXPECT_NE(pCone, nullptr) << _pResource;
		if (!pCone)
			return nullptr;
		CXR_AnimStateRec State(_Time);
		State.m_AnimTime1 = _Time1;
		Render(pCone, State);
		return pCone;
	}
	// Vertices the frame drew (0 when nothing reached the manager).
	int Drawn(CXR_Model_Cone* _pCone) { return (NumVB() > 0) ? _pCone->m_VBBuilder.m_nVertices : 0; }
};
} // namespace

TEST_F(ConeModel, DefaultsDrawAWhiteTubeOfRadius50AlongTheAxis)
{
	CXR_Model_Cone* pCone = Draw("CTM:Cone", 0.5f);
	ASSERT_NE(pCone, nullptr);
	// B is a reference, so after the second Render below it shows the new vertices and not those
	// of the first frame.
	const CModelVBBuilder& B = pCone->m_VBBuilder;
	ASSERT_GT(NumVB(), 0);
	// Ten slices and ten segments by default: 11 points on each of 11 rings, the seam point being
	// stored twice, and 10 x 10 quads of two triangles.
	EXPECT_EQ(B.m_nVertices, 121);
	EXPECT_EQ(B.m_nTriangles, 200);
	EXPECT_EQ(pCone->m_Cone.m_iSurface, m_SC->GetSurfaceID("FireSwordTrail"));
	for (int j = 0; j <= 10; j++)
		for (int i = 0; i <= 10; i++)
		{
			// Vertices run ring by ring, so ring j starts at j * 11 and vertex 120 is the last
			// point of the top ring.
			const int v = j * 11 + i;
			const CVec3Dfp32& P = B.m_pV[v];
			EXPECT_NEAR(std::sqrt(P.x * P.x + P.y * P.y), 50.0f, 1e-3f) << v;
			EXPECT_NEAR(P.z, 10.0f * fp32(j), 1e-3f) << v;
			EXPECT_NEAR(B.m_pTV[v].x, 0.1f * fp32(i), 1e-5f) << v;
			EXPECT_NEAR(B.m_pTV[v].y, 0.1f * fp32(j), 1e-5f) << v;
			EXPECT_EQ(uint32(B.m_pCol[v]), 0xFFFFFFFFu) << v;
		}
	// Point 0 lies on the placement's x axis; the last point repeats it.
	EXPECT_NEAR(B.m_pV[0].x, 50.0f, 1e-3f);
	EXPECT_NEAR(B.m_pV[10].x, 50.0f, 1e-3f);
	// The first quad: (k, m + 1, k + 1) and (k, m, m + 1).
	const uint16 lFirst[6] = {0, 12, 1, 0, 11, 12};
	// Here k = 0 is a point of the first ring and m = 11 the point above it on the next ring.
	EXPECT_EQ(std::memcmp(B.m_piPrim, lFirst, sizeof(lFirst)), 0);

	// The placement moves and turns the tube.
	CMat4Dfp32 W = Translation(100, 0, 0);
	W.k[2][0] = 0; // z axis stays, x becomes y
	W.k[0][0] = 0;
	W.k[0][1] = 1;
	W.k[1][0] = -1;
	W.k[1][1] = 0;
	CXR_AnimStateRec State(0.5f);
	// The rows of W are the axes, so local x now points along world y. Point 0 at (50, 0, 0) lands
	// on (100, 50, 0), and the top ring stays at height 100.
	Render(pCone, State, W, m_Unit);
	EXPECT_NEAR(B.m_pV[0].x, 100.0f, 1e-3f);
	EXPECT_NEAR(B.m_pV[0].y, 50.0f, 1e-3f);
	EXPECT_NEAR(B.m_pV[120].z, 100.0f, 1e-3f);
}

TEST_F(ConeModel, SlicesAndSegmentsKeepTheirLowByteAndAtMost63)
{
	// The low byte is taken first and the limit of 63 applied after it. 300 becomes 44 and gives
	// 45 points per ring, while 64 and 255 both become 63 and give 64. One segment means two
	// rings, so SI=300 makes 90 vertices. A zero in either value draws nothing.
	const struct
	{
		const char* m_pResource;
		int m_nVertices;
	} lCases[] = {
		{"CTM:Cone:SI=0", 0},
		{"CTM:Cone:SE=0", 0},
		{"CTM:Cone:SI=64,SE=1", 64 * 2},
		{"CTM:Cone:SI=255,SE=1", 64 * 2},
		{"CTM:Cone:SI=300,SE=1", 45 * 2},
		{"CTM:Cone:SI=16,SE=8", 17 * 9},
		{"CTM:Cone:SI=255,SE=255", 64 * 64},
	};
	for (const auto& C : lCases)
	{
		CXR_Model_Cone* pCone = Draw(C.m_pResource, 0.5f);
		ASSERT_NE(pCone, nullptr);
		EXPECT_EQ(Drawn(pCone), C.m_nVertices) << C.m_pResource;
	}
}

TEST_F(ConeModel, DurationAndEndTimeEndTheEffect)
{
	// Both limits are inclusive: a cone of duration 2 still draws at exactly 2.0 and is gone at
	// 2.01. A nonzero second time ends it earlier, here at 1.5.
	const struct
	{
		fp32 m_Time, m_Time1;
		bool m_bDrawn;
	} lCases[] = {{0.0f, 0.0f, true}, {2.0f, 0.0f, true}, {2.01f, 0.0f, false}, {1.5f, 1.5f, true}, {1.51f, 1.5f, false}};
	for (const auto& C : lCases)
	{
		CXR_Model_Cone* pCone = Draw("CTM:Cone:DU=2", C.m_Time, C.m_Time1);
		EXPECT_EQ(Drawn(pCone) > 0, C.m_bDrawn) << C.m_Time << " " << C.m_Time1;
	}
	// The life fraction moves the radius from RA0 to RA1.
	CXR_Model_Cone* pCone = Draw("CTM:Cone:DU=2,RA0=10,RA1=30", 1.0f);
	// Age 1 of 2 is life fraction 0.5, so the radius is 10 + (30 - 10) x 0.5 = 20.
	const CVec3Dfp32& P = pCone->m_VBBuilder.m_pV[0];
	EXPECT_NEAR(P.x, 20.0f, 1e-3f);
}

TEST_F(ConeModel, FadeInEntersBothFactors)
{
	for (fp32 t : {0.0f, 0.25f, 0.5f, 1.0f, 3.0f})
	{
		CXR_Model_Cone* pCone = Draw("CTM:Cone:FI=1", t);
		const fp32 f = std::min(t, 1.0f);
		// The fade-in factor counts twice, hence the square. At 0.25 s that is 0.0625 x 255 =
		// 15.9, cut to 15. From 1 s on the factor stays at 1.
		const int Alpha = int(f * f * 255.0f);
		EXPECT_EQ(int(pCone->m_VBBuilder.m_pCol[0] >> 24), Alpha) << t;
	}
}

TEST_F(ConeModel, MirroredTextureCoordinatesRunBackAndForth)
{
	// T0 shifts u by the offset; with "mtu" the shifted point 0 shows the mirror.
	const struct
	{
		fp32 m_u, m_Mirrored;
	} lCases[] = {{0.25f, 0.75f}, {1.0f, 0.0f}, {2.0f, 1.0f}, {-0.25f, 1.75f}};
	for (const auto& C : lCases)
	{
		char lText[96];
		// T0 takes two numbers, the u and the v offset. With v left at 0, the y check below shows
		// that "mtu" mirrors only u.
		snprintf(lText, sizeof(lText), "CTM:Cone:FL=mtu,T0=%g 0", C.m_u);
		CXR_Model_Cone* pCone = Draw(lText, 0.5f);
		EXPECT_NEAR(pCone->m_VBBuilder.m_pTV[0].x, C.m_Mirrored, 1e-5f) << C.m_u;
		EXPECT_NEAR(pCone->m_VBBuilder.m_pTV[0].y, 0.0f, 1e-5f) << C.m_u;
	}
	CXR_Model_Cone* pCone = Draw("CTM:Cone:FL=mtv", 0.5f);
	EXPECT_NEAR(pCone->m_VBBuilder.m_pTV[120].y, 0.0f, 1e-5f); // v = 1 mirrors to 0
}

TEST_F(ConeModel, NoiseNeedsAmplitudeAndFrequency)
{
	// An amplitude of 10 with frequency 0 must leave each of the 121 vertices at the plain radius
	// of 50.
	CXR_Model_Cone* pCone = Draw("CTM:Cone:RA2=10,RA3=0", 0.37f);
	for (int v = 0; v < 121; v++)
	{
		const CVec3Dfp32& P = pCone->m_VBBuilder.m_pV[v];
		EXPECT_NEAR(std::sqrt(P.x * P.x + P.y * P.y), 50.0f, 1e-3f) << v;
	}
	// With a frequency the radius wobbles within half the amplitude.
	pCone = Draw("CTM:Cone:RA2=10,RA3=3", 0.37f);
	const CVec3Dfp32& P = pCone->m_VBBuilder.m_pV[0];
	const fp32 r = std::sqrt(P.x * P.x + P.y * P.y);
	EXPECT_LE(std::fabs(r - 50.0f), 5.0f);
	// The flag proves that the noise was switched on, which the radius check alone would not if
	// the wobble happened to be zero.
	EXPECT_NE(pCone->m_Cone.m_Flags & CONE_RAD_TIMENOISE, 0u);
}

TEST_F(ConeModel, FadeOutQueryAndDerivedFlags)
{
	// Parameter 12 gives the fade-out time as a 16-bit number: 0.5 x 65535 = 32767.5 is cut to
	// 32767. Values outside the range stop at 65535 and 0.
	EXPECT_EQ(Create("CTM:Cone:FO=0.5")->GetParam(12), 32767);
	EXPECT_EQ(Create("CTM:Cone:FO=0.5")->GetParam(11), 0);
	EXPECT_EQ(Create("CTM:Cone:FO=1e30")->GetParam(12), 65535);
	EXPECT_EQ(Create("CTM:Cone:FO=-3")->GetParam(12), 0);

	// These three flags are set even on a cone without creation text. The table compares the whole
	// flag word, so a flag too many fails as well as a missing one.
	const uint32 Base = CONE_ALWAYS4 | CONE_CLAMPCOLOR | CONE_RINGCOLORS;
	const struct
	{
		const char* m_pResource;
		// A noise flag needs its amplitude and its frequency: T3=1,T4=1 sets the ring noise, T3=1
		// alone sets nothing. Point weights come with any of the point noises. Equal CT0 and CT1
		// that differ from the base colour blend along the cone but not over its life.
		uint32 m_Flags;
	} lCases[] = {
		{"CTM:Cone", Base},
		{"CTM:Cone:FO=1", Base | CONE_FADE},
		{"CTM:Cone:RO1=1,RO2=1,RO3=1,RO4=1,RO5=1", Base | CONE_ROT_LERP | CONE_ROT_TIMENOISE | CONE_ROT_RINGNOISE},
		{"CTM:Cone:RA1=2,RA4=1,RA5=1,RA7=1,RA8=1", Base | CONE_RAD_LERP | CONE_RAD_RINGNOISE | CONE_RAD_POINTNOISE | CONE_POINTWEIGHTS},
		{"CTM:Cone:A0=0.1", Base | CONE_ANGLE_LERP | CONE_ANGLE_USE},
		{"CTM:Cone:A2=1,A3=1", Base | CONE_ANGLE_TIMENOISE | CONE_ANGLE_USE},
		{"CTM:Cone:B1=1,B4=1,B5=1,FL=abh", Base | CONE_BASE_LERP | CONE_BASE_POINTNOISE | CONE_POINTWEIGHTS | CONE_TOP_ADDBASE},
		{"CTM:Cone:H2=1,H3=2,H4=1,H5=1", Base | CONE_TOP_TIMENOISE | CONE_TOP_POINTNOISE | CONE_POINTWEIGHTS},
		{"CTM:Cone:T0=1,T1=1,T3=1,T4=1,T6=1,T8=1",
			Base | CONE_TEX_OFFSET | CONE_TEX_SCROLL | CONE_TEX_RINGNOISE | CONE_TEX_POINTNOISE | CONE_POINTWEIGHTS},
		{"CTM:Cone:CB1=0xFF000000", Base | CONE_COLOR_BASELERP | CONE_COLOR_ALONG},
		{"CTM:Cone:CT0=0x80FFFFFF,CT1=0x80FFFFFF", Base | CONE_COLOR_ALONG},
		{"CTM:Cone:RA4=1,T3=1", Base}, // amplitude without frequency
	};
	for (const auto& C : lCases)
	{
		// The cone is only created here, not rendered, so the flags must be complete after
		// creation.
		CXR_Model_Cone* pCone = Create<CXR_Model_Cone>(C.m_pResource);
		ASSERT_NE(pCone, nullptr);
		EXPECT_EQ(pCone->m_Cone.m_Flags, C.m_Flags) << C.m_pResource;
	}
}

TEST_F(ConeModel, ColourBlendsFromBaseToTopAndOpensWithTheAngle)
{
	// Start and end colours are equal at both ends, so the age has no influence and only the blend
	// along the rings shows.
	CXR_Model_Cone* pCone = Draw("CTM:Cone:CB0=0xFF000000,CB1=0xFF000000,CT0=0xFFFFFFFF,CT1=0xFFFFFFFF", 0.5f);
	EXPECT_EQ(uint32(pCone->m_VBBuilder.m_pCol[0]), 0xFF000000u);
	EXPECT_EQ(uint32(pCone->m_VBBuilder.m_pCol[120]), 0xFFFFFFFFu);
	EXPECT_EQ(uint32(pCone->m_VBBuilder.m_pCol[55]), 0xFF7F7F7Fu); // ring 5 of 10
	// An opening angle of 1/8 turn: the top ring widens by height x sin, height x cos.
	pCone = Draw("CTM:Cone:A0=0.125,A1=0.125", 0.5f);
	// Vertex 110 is the first point of the top ring. At 45 degrees the height of 100 splits into
	// about 70.7 outwards and 70.7 up, which puts it at x = 120.7.
	const CVec3Dfp32& Top = pCone->m_VBBuilder.m_pV[110];
	EXPECT_NEAR(Top.x, 50.0f + 100.0f * std::sqrt(0.5f), 1e-2f);
	EXPECT_NEAR(Top.z, 100.0f * std::sqrt(0.5f), 1e-2f);
}
