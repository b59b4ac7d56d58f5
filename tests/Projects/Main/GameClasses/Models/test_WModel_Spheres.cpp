// The expanding sphere and the noise sphere: mesh counts, radius, alpha and pole and
// edge fades, rotation and scale, the surface key, and the limits on outside keys.
#include "EffectModelTestSupport.h"
#include "WModel_ExpandSphere.h"
#include "WModel_Sphere.h"

using namespace NEffectModelTest;

namespace
{
const char* const g_lSphereSurfaces[] = {"Bubble"};

class Spheres : public CEffectFrame
{
protected:
	void SetUp() override
	{
		CEffectFrame::SetUp();
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, g_lSphereSurfaces, 1);
	}
	template <class T>
	T* Make(const char* _pSuffix, const char* _pKeys)
	{
		std::string Res = std::string("CTM:") + _pSuffix + ((_pKeys && *_pKeys) ? ":" : "") + (_pKeys ? _pKeys : "");
		T* p = Create<T>(Res.c_str());
		EXPECT_NE(p, nullptr) << Res;
		return p;
	}
	// Vertex 5 (SEG / 2) x (SID + 1) ... of a 10 x 10 mesh: the equator vertex at angle 0.
	enum
	{
		EQUATOR0 = 10 + 4 * 11,
	};
	static uint32 Alpha(const CModelVBBuilder& _B, int _v) { return uint32(_B.m_pCol[_v]) >> 24; }
	static CMat4Dfp32 TurnZ(fp32 _Turns, const CVec3Dfp32& _Pos)
	{
		CMat4Dfp32 M;
		M.Unit();
		M.M_x_RotZ(_Turns);
		M.SetRow(3, _Pos);
		return M;
	}
	// The pole fade and the fade, worked from the vertex direction's height.
	static uint32 PoleAlpha(fp32 _z, fp32 _Fade)
	{
		fp32 a = 255.0f;
		if (std::fabs(_z) > 0.9f)
			a *= 1.0f - (std::fabs(_z) - 0.9f) / 0.1f;
		return uint32(a * _Fade);
	}
	static void Extents(const CModelVBBuilder& _B, const CVec3Dfp32& _Centre, CVec3Dfp32& _Half)
	{
		_Half = CVec3Dfp32(0, 0, 0);
		for (int v = 0; v < _B.m_nVertices; v++)
			for (int k = 0; k < 3; k++)
				_Half.k[k] = std::max(_Half.k[k], std::fabs(_B.m_pV[v].k[k] - _Centre.k[k]));
	}
};
} // namespace

TEST_F(Spheres, ExpandSphereRadiusAlphaAndEnd)
{
	CXR_Model_ExpandSphere* p = Make<CXR_Model_ExpandSphere>("ExpandSphere", "");
	ASSERT_NE(p, nullptr);
	const CVec3Dfp32 P(5, 6, 7);
	CXR_AnimStateRec A(1.5f);
	Render(p, A, Translation(P.x, P.y, P.z), m_Unit);
	ASSERT_GE(NumVB(), 1);
	const CModelVBBuilder& B = p->m_VBBuilder;
	ASSERT_EQ(B.m_nVertices, 119);
	EXPECT_EQ(B.m_nTriangles, 180);
	for (int v = 0; v < B.m_nVertices; v++)
	{
		const CVec3Dfp32 d = B.m_pV[v] - P;
		EXPECT_NEAR(d.Length(), 55.0f, 1e-3f) << v;
		EXPECT_NEAR(fp32(Alpha(B, v)), fp32(PoleAlpha(d.z / 55.0f, 0.5f)), 1.0f) << v;
		EXPECT_EQ(uint32(B.m_pCol[v]) & 0xFFFFFF, 0xFFFFFFu);
	}
	EXPECT_EQ(Alpha(B, EQUATOR0), 127u);
	EXPECT_EQ(p->GetBound_Sphere(&A), 55.0f);
	// The view test's box follows the grown sphere.
	CBox3Dfp32 Box;
	p->GetBound_Box(Box, &A);
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(55, 55, 55));
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-55, -55, -55));

	CXR_AnimStateRec End(3.0f);
	Render(p, End);
	for (int v = 0; v < B.m_nVertices; v++)
		EXPECT_EQ(Alpha(B, v), 0u);
	CXR_AnimStateRec Past(3.01f);
	Render(p, Past);
	EXPECT_EQ(NumVB(), 0);
	EXPECT_EQ(p->GetBound_Sphere(&Past), 0.0f);
}

TEST_F(Spheres, ExpandSphereKeysRotationAndCounts)
{
	CXR_Model_ExpandSphere* p = Make<CXR_Model_ExpandSphere>("ExpandSphere", "SU=Bubble 25,SEG=2,SID=3,FLG=shade+Cullsort");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_iSurface, m_SC.m_spSC->GetSurfaceID("Bubble"));
	EXPECT_FLOAT_EQ(p->m_PriorityOffset, 0.75f);
	EXPECT_EQ(p->m_Flags, uint32(SPHEREFLAGS_SHADE | SPHEREFLAGS_CULLSORT));
	CXR_AnimStateRec A(1.0f);
	Render(p, A);
	EXPECT_EQ(p->m_VBBuilder.m_nVertices, 10);
	EXPECT_EQ(p->m_VBBuilder.m_nTriangles, 6);
	EXPECT_EQ(NumVB(), 2); // the back faces first, then the front

	// "RO0" (0, 0, 10): a turn a second about z, the model's rotation applied after it
	// unless "worldrot". (keys, world turn, time, expected direction of the equator's
	// first vertex)
	const struct
	{
		const char* m_pKeys;
		fp32 m_WorldTurn, m_Time;
		CVec3Dfp32 m_Dir;
	} lCases[] = {{"RO0=0 0 10", 0.0f, 0.25f, CVec3Dfp32(0, -1, 0)}, {"RO0=0 0 10", 0.0f, 1.0f, CVec3Dfp32(1, 0, 0)},
		{"RO0=0 0 10", 0.25f, 0.25f, CVec3Dfp32(-1, 0, 0)},
		{"RO0=0 0 10,FLG=worldrot", 0.25f, 0.25f, CVec3Dfp32(0, -1, 0)},
		{"", 0.25f, 0.25f, CVec3Dfp32(1, 0, 0)}, {"RO2=5", 0.25f, 0.25f, CVec3Dfp32(1, 0, 0)}};
	for (const auto& C : lCases)
	{
		CXR_Model_ExpandSphere* q = Make<CXR_Model_ExpandSphere>("ExpandSphere", C.m_pKeys);
		ASSERT_NE(q, nullptr);
		CXR_AnimStateRec S(C.m_Time);
		const CVec3Dfp32 P(0, 0, 50);
		Render(q, S, TurnZ(C.m_WorldTurn, P), m_Unit);
		const fp32 R = 10.0f + 30.0f * C.m_Time;
		const CVec3Dfp32 Got = q->m_VBBuilder.m_pV[EQUATOR0] - P;
		EXPECT_NEAR((Got - C.m_Dir * R).Length(), 0.0f, 1e-3f) << C.m_pKeys << " " << C.m_WorldTurn << " " << C.m_Time;
	}
}

TEST_F(Spheres, ExpandSphereOutsideKeysAreLimited)
{
	// Too few bands and sides are raised to 2 and 1.
	CXR_Model_ExpandSphere* p = Make<CXR_Model_ExpandSphere>("ExpandSphere", "SEG=1,SID=-4");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_nSegments, 2);
	EXPECT_EQ(p->m_nSides, 1);
	CXR_AnimStateRec A(1.0f);
	Render(p, A);
	EXPECT_EQ(p->m_VBBuilder.m_nVertices, 4);
	EXPECT_EQ(p->m_VBBuilder.m_nTriangles, 2);
	// A channel below 0 packs as 0 without "clampcolors", not as a wrapped byte.
	CXR_Model_ExpandSphere* q = Make<CXR_Model_ExpandSphere>("ExpandSphere", "CO0=-50 300 -1 -90,FLG=0");
	ASSERT_NE(q, nullptr);
	Render(q, A);
	EXPECT_EQ(uint32(q->m_VBBuilder.m_pCol[EQUATOR0]), 0x0000FF00u);
	// A duration of 0 draws nothing; so does a mesh past the 16-bit counts, with one warning.
	CXR_Model_ExpandSphere* r = Make<CXR_Model_ExpandSphere>("ExpandSphere", "DU=0");
	ASSERT_NE(r, nullptr);
	CXR_AnimStateRec Zero(0.0f);
	Render(r, Zero);
	EXPECT_EQ(NumVB(), 0);
	EXPECT_EQ(r->GetBound_Sphere(&Zero), 0.0f);
	CXR_Model_ExpandSphere* s = Make<CXR_Model_ExpandSphere>("ExpandSphere", "SEG=1000,SID=1000");
	ASSERT_NE(s, nullptr);
	ConsoleClear();
	Render(s, A);
	Render(s, A);
	EXPECT_EQ(NumVB(), 0);
	EXPECT_EQ(ConsoleCount("CXR_Model_ExpandSphere: a sphere of 1000 bands"), 1);
}

TEST_F(Spheres, NoiseSphereDefaultsAndRadiusNoise)
{
	CXR_Model_Sphere* p = Make<CXR_Model_Sphere>("Sphere", "");
	ASSERT_NE(p, nullptr);
	const CVec3Dfp32 P(1, 2, 3);
	CXR_AnimStateRec A(0.5f);
	Render(p, A, TurnZ(0.25f, P), m_Unit);
	const CModelVBBuilder& B = p->m_VBBuilder;
	ASSERT_EQ(B.m_nVertices, 119);
	EXPECT_EQ(B.m_nTriangles, 180);
	EXPECT_GE(NumVB(), 1);
	EXPECT_EQ(p->m_BoundRadius, 100.0f);
	for (int v = 0; v < B.m_nVertices; v++)
	{
		const CVec3Dfp32 d = B.m_pV[v] - P;
		EXPECT_NEAR(d.Length(), 100.0f, 1e-3f);
		EXPECT_NEAR(fp32(Alpha(B, v)), fp32(PoleAlpha(d.z / 100.0f, 1.0f)), 1.0f) << v;
		EXPECT_EQ(uint32(B.m_pCol[v]) & 0xFFFFFF, 0xFFFFFFu);
	}
	// Not rotated: the owner's orientation is not applied.
	EXPECT_NEAR((B.m_pV[EQUATOR0] - P - CVec3Dfp32(100, 0, 0)).Length(), 0.0f, 1e-3f);

	// "RA0" 80, "RA1" 120, "RA2" 1: radii vary with direction, not with time.
	CXR_Model_Sphere* q = Make<CXR_Model_Sphere>("Sphere", "RA0=80,RA1=120,RA2=1");
	ASSERT_NE(q, nullptr);
	std::vector<fp32> lRadii[2];
	for (int f = 0; f < 2; f++)
	{
		CXR_AnimStateRec S(f ? 5.0f : 0.0f);
		Render(q, S);
		for (int v = 0; v < q->m_VBBuilder.m_nVertices; v++)
			lRadii[f].push_back(q->m_VBBuilder.m_pV[v].Length());
	}
	ASSERT_EQ(lRadii[0].size(), lRadii[1].size());
	fp32 Lo = 1e9f, Hi = 0.0f;
	for (size_t v = 0; v < lRadii[0].size(); v++)
	{
		EXPECT_NEAR(lRadii[0][v], lRadii[1][v], 1e-3f);
		Lo = std::min(Lo, lRadii[0][v]);
		Hi = std::max(Hi, lRadii[0][v]);
	}
	EXPECT_GE(Lo, 80.0f - 1e-3f);
	EXPECT_LE(Hi, 120.0f + 1e-3f);
	EXPECT_GT(Hi - Lo, 1.0f);
}

TEST_F(Spheres, NoiseSphereRotationScaleAndFades)
{
	// (keys, the expected half extents along x and y); four sides put vertices on the
	// axes.
	const struct
	{
		const char* m_pKeys;
		fp32 m_x, m_y;
	} lCases[] = {{"SID=4,SCL=2 1 1,RO3=0 0 0.25", 100, 200}, {"SID=4,SCL=2 1 1,RO3=0 0 0.25,FLG=postscale", 200, 100},
		{"SID=4,RO2=5", 100, 100}, {"SID=4,SCL=2,FLG=0", 200, 200}, {"SID=4,SCL=2 1 1", 200, 100}};
	for (const auto& C : lCases)
	{
		CXR_Model_Sphere* p = Make<CXR_Model_Sphere>("Sphere", C.m_pKeys);
		ASSERT_NE(p, nullptr);
		CXR_AnimStateRec A(0.0f);
		Render(p, A);
		CVec3Dfp32 Half;
		Extents(p->m_VBBuilder, CVec3Dfp32(0, 0, 0), Half);
		EXPECT_NEAR(Half.x, C.m_x, 0.5f) << C.m_pKeys;
		EXPECT_NEAR(Half.y, C.m_y, 0.5f) << C.m_pKeys;
	}

	// "FT" 1 with end time 10: fade 0.5 at 0.5 and at 9.5.
	CXR_Model_Sphere* f = Make<CXR_Model_Sphere>("Sphere", "FT=1");
	ASSERT_NE(f, nullptr);
	for (fp32 t : {0.5f, 9.5f})
	{
		CXR_AnimStateRec A(t);
		A.m_AnimTime1 = 10.0f;
		Render(f, A);
		EXPECT_FLOAT_EQ(f->m_Fade, 0.5f) << t;
		EXPECT_EQ(Alpha(f->m_VBBuilder, EQUATOR0), 127u);
	}

	// "fadeedges": edge-on (the equator, seen along z) alpha 0, facing the camera kept.
	CXR_Model_Sphere* e = Make<CXR_Model_Sphere>("Sphere", "FLG=fadeedges");
	ASSERT_NE(e, nullptr);
	CXR_AnimStateRec A(0.0f);
	Render(e, A);
	EXPECT_EQ(Alpha(e->m_VBBuilder, EQUATOR0), 0u);
	EXPECT_GE(Alpha(e->m_VBBuilder, 0), 254u);

	// Two seeds give different texture offsets under texture noise.
	CXR_Model_Sphere* n = Make<CXR_Model_Sphere>("Sphere", "TX2=5 5");
	ASSERT_NE(n, nullptr);
	CVec2Dfp32 lUV[2];
	for (int s = 0; s < 2; s++)
	{
		CXR_AnimStateRec S(0.0f, int16(1 + 40 * s), 0);
		Render(n, S);
		lUV[s] = n->m_VBBuilder.m_pTV[EQUATOR0];
	}
	EXPECT_GT(std::fabs(lUV[0].x - lUV[1].x) + std::fabs(lUV[0].y - lUV[1].y), 1e-3f);
}

TEST_F(Spheres, NoiseSphereOutsideKeysAreLimited)
{
	CXR_Model_Sphere* p = Make<CXR_Model_Sphere>("Sphere", "SEG=0,SID=0,CO0=-50 300 -1 -90,FLG=0");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_nSegments, 2);
	EXPECT_EQ(p->m_nSides, 1);
	CXR_AnimStateRec A(0.0f);
	Render(p, A);
	ASSERT_EQ(p->m_VBBuilder.m_nVertices, 4);
	EXPECT_EQ(uint32(p->m_VBBuilder.m_pCol[1]), 0x0000FF00u);
	CXR_Model_Sphere* q = Make<CXR_Model_Sphere>("Sphere", "SEG=300,SID=300,FLG=flatshade");
	ASSERT_NE(q, nullptr);
	ConsoleClear();
	Render(q, A);
	Render(q, A);
	EXPECT_EQ(NumVB(), 0);
	EXPECT_EQ(ConsoleCount("CXR_Model_Sphere: a sphere of 300 bands"), 1);
}
