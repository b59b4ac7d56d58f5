// Sample lighting of the three light types, the smoothed light normals of the BSP model
// and their geometry helpers.
#include "TracerFixture.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "XWBSPFixture.h"
#include "XWBSP_LightSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace NTracerTest;
using NTestSupport::CLogCapture;
using NTestSupport::RaisedOf;

namespace
{
constexpr fp64 g_Pi = 3.14159265358979323846;

struct CLit
{
	CVec3Dfp32 m_Color = CVec3Dfp32(0, 0, 0);
	CVec3Dfp32 m_Dir = CVec3Dfp32(9, 9, 9); // untouched marker
	fp32 m_Max = -1.0f;
};

CLit LightOne(const CZdk_Tracer_Light& _Light, const CVec3Dfp64& _p, const CVec3Dfp64* _pNormal, CZdk_Tracer* _pTracer = nullptr)
{
	CLit R;
	Light_TraceSamples(_pTracer, _Light, &R.m_Color, _pNormal, &_p, 1, R.m_Max, &R.m_Dir);
	return R;
}

// A tracer holding one box caster.
struct CBoxTracer
{
	CZdk_Tracer m_Tracer;
	explicit CBoxTracer(const CBox3Dfp32& _Box)
	{
		m_Tracer.AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(_Box)), Translation(0, 0, 0));
		CMat4Dfp64 I;
		I.Unit();
		m_Tracer.SetTransform(I);
		m_Tracer.InitBounds();
	}
};
} // namespace

TEST(ZdkLightSample, PointLightRules)
{
	const CZdk_Tracer_Light L = Light(CZdk_Tracer_Light::TYPE_POINT, F(0, 0, 0), 512.0f);
	const CVec3Dfp64 Up(0, 0, 1), Down(0, 0, -1);
	// At the range: the cosine term is cos(pi/2) in doubles, a tiny positive value.
	CLit AtRange = LightOne(L, V(512, 0, 0), nullptr);
	EXPECT_GT(AtRange.m_Max, 0.0f);
	EXPECT_GT(AtRange.m_Color.x, 0.0f);
	EXPECT_EQ(AtRange.m_Dir.x, -1.0f);
	// At the light, past the range and behind the normal: nothing, directions untouched.
	for (const CLit& Dark : {LightOne(L, V(0, 0, 0), nullptr), LightOne(L, V(512.01, 0, 0), nullptr), LightOne(L, V(0, 0, 100), &Up)})
	{
		EXPECT_EQ(Dark.m_Max, 0.0f);
		EXPECT_EQ(Dark.m_Color.x, 0.0f);
		EXPECT_EQ(Dark.m_Dir.x, 9.0f);
	}
	// Half the range, facing the light.
	CLit Half = LightOne(L, V(0, 0, 256), &Down);
	const fp32 Expected = fp32(0.5 * std::cos(g_Pi / 4) * 128.0 / (256.0 + 128.0));
	EXPECT_FLOAT_EQ(Half.m_Max, Expected);
	EXPECT_FLOAT_EQ(Half.m_Color.y, 256.0f * Expected);
	EXPECT_FLOAT_EQ(Half.m_Dir.z, -1.0f);
	// At 60 degrees off the normal the cosine halves it.
	const CVec3Dfp64 Tilted(std::sin(g_Pi / 3), 0, -std::cos(g_Pi / 3));
	EXPECT_NEAR(LightOne(L, V(0, 0, 256), &Tilted).m_Max, Expected * 0.5f, 1e-6f);
}

TEST(ZdkLightSample, DirectionalLightGivesTheSquaredCosine)
{
	// Travelling 60 degrees off the reversed normal.
	const CZdk_Tracer_Light L = DirectionalLight(F(fp32(std::sin(g_Pi / 3)), 0, fp32(-std::cos(g_Pi / 3))));
	const CVec3Dfp64 Up(0, 0, 1);
	CLit R = LightOne(L, V(5, 5, 5), &Up);
	EXPECT_NEAR(R.m_Max, 0.25f, 1e-6f);
	EXPECT_NEAR(R.m_Color.x, 64.0f, 1e-4f);
	EXPECT_NEAR(R.m_Dir.x, -std::sin(g_Pi / 3), 1e-6);
	EXPECT_NEAR(R.m_Dir.z, 0.5, 1e-6);
	// Without normals the full colour; from below nothing.
	EXPECT_FLOAT_EQ(LightOne(L, V(5, 5, 5), nullptr).m_Max, 1.0f);
	const CVec3Dfp64 Down(0, 0, -1);
	EXPECT_EQ(LightOne(L, V(5, 5, 5), &Down).m_Max, 0.0f);
}

TEST(ZdkLightSample, SkyLightWithoutNormals)
{
	CZdk_Tracer_Light L = Light(CZdk_Tracer_Light::TYPE_SKY, F(0, 0, 0), 0.0f, 1000.0f);
	CLit R = LightOne(L, V(0, 0, 0), nullptr);
	EXPECT_FLOAT_EQ(R.m_Max, 0.25f);
	EXPECT_FLOAT_EQ(R.m_Color.z, 64.0f);
	// The direction: every visible direction times the running weight, normalised. 12
	// azimuths, 3 elevations each.
	CVec3Dfp64 S(0, 0, 0);
	fp64 Sum = 0;
	for (int i = 0; i < 12; i++)
		for (int j = 0; j < 3; j++)
		{
			const fp64 Phi = (i + 0.5) / 12 * 2 * g_Pi, Theta = (j + 0.5) / 3 * g_Pi / 2;
			Sum += 0.5;
			S += V(std::cos(Phi) * std::sin(Theta), std::sin(Phi) * std::sin(Theta), std::cos(Theta)) * Sum;
		}
	S *= 1.0 / S.Length();
	EXPECT_NEAR(R.m_Dir.x, S.x, 1e-6);
	EXPECT_NEAR(R.m_Dir.y, S.y, 1e-6);
	EXPECT_NEAR(R.m_Dir.z, S.z, 1e-6);
	EXPECT_GT(std::fabs(S.x) + std::fabs(S.y), 0.01); // the running weight tilts it away from straight up
}

TEST(ZdkLightSample, CastersInTheWayAndWhereRaysStart)
{
	struct CCase
	{
		const char* m_pName;
		CZdk_Tracer_Light m_Light;
		CBox3Dfp32 m_Box;
		bool m_bLit;
	};
	const CZdk_Tracer_Light Point = Light(CZdk_Tracer_Light::TYPE_POINT, F(0, 0, 200), 512.0f);
	const CZdk_Tracer_Light Sky = Light(CZdk_Tracer_Light::TYPE_SKY, F(0, 0, 0), 0.0f, 1000.0f);
	const CZdk_Tracer_Light Sun = DirectionalLight(F(0, 0, -1));
	// The sample sits at the origin facing +z.
	const CCase lCases[] = {
		{"point blocked", Point, Box(F(-5, -5, 50), F(5, 5, 60)), false},
		{"point starts one unit out", Point, Box(F(-5, -5, 0.2f), F(5, 5, 0.8f)), true},
		{"sun blocked", Sun, Box(F(-5, -5, 50), F(5, 5, 60)), false},
		{"sun starts one unit out", Sun, Box(F(-5, -5, 0.2f), F(5, 5, 0.8f)), true},
		{"sky blocked", Sky, Box(F(-2000, -2000, 20), F(2000, 2000, 30)), false},
		{"sky starts sixteen units out", Sky, Box(F(-0.5f, -0.5f, 2), F(0.5f, 0.5f, 10)), true},
	};
	const CVec3Dfp64 Up(0, 0, 1);
	for (const CCase& C : lCases)
	{
		CBoxTracer T(C.m_Box);
		const CLit Free = LightOne(C.m_Light, V(0, 0, 0), &Up);
		const CLit R = LightOne(C.m_Light, V(0, 0, 0), &Up, &T.m_Tracer);
		ASSERT_GT(Free.m_Max, 0.0f) << C.m_pName;
		if (C.m_bLit)
			EXPECT_EQ(R.m_Max, Free.m_Max) << C.m_pName;
		else
			EXPECT_EQ(R.m_Max, 0.0f) << C.m_pName;
	}
	// Started at P + N, the sky's steep rays would hit the thin post above the sample.
	CBoxTracer Post(Box(F(-0.5f, -0.5f, 2), F(0.5f, 0.5f, 10)));
	const CLit Lifted = LightOne(Sky, V(0, 0, -15), &Up, &Post.m_Tracer);
	EXPECT_LT(Lifted.m_Max, LightOne(Sky, V(0, 0, -15), &Up).m_Max);
}

TEST(ZdkLightSample, SegmentHelpers)
{
	struct CCase
	{
		CVec3Dfp64 m_p, m_a, m_b;
		bool m_bOn;
		fp64 m_Dist;
	};
	const CCase lCases[] = {
		{V(0, 0, 0), V(0, 0, 0), V(10, 0, 0), true, 0.0},
		{V(5, 0.0009, 0), V(0, 0, 0), V(10, 0, 0), true, 0.0009},
		{V(5, 0.001, 0), V(0, 0, 0), V(10, 0, 0), false, 0.001},
		{V(10.005, 0, 0), V(0, 0, 0), V(10, 0, 0), true, 0.005},
		{V(10.02, 0, 0), V(0, 0, 0), V(10, 0, 0), false, 0.02},
		{V(-3, 4, 0), V(0, 0, 0), V(10, 0, 0), false, 5.0},
		{V(13, 4, 0), V(0, 0, 0), V(10, 0, 0), false, 5.0},
		{V(0.0005, 0, 0), V(0, 0, 0), V(0.0005, 0, 0), true, 0.0},
		{V(0.01, 0, 0), V(0, 0, 0), V(0.0005, 0, 0), false, 0.0095},
	};
	for (const CCase& C : lCases)
	{
		EXPECT_EQ(Light_PointOnSegment(C.m_p, C.m_a, C.m_b), C.m_bOn) << C.m_p.x << "," << C.m_p.y;
		EXPECT_NEAR(Light_DistanceToSegment(C.m_p, C.m_a, C.m_b), C.m_Dist, 1e-9) << C.m_p.x << "," << C.m_p.y;
	}
}

TEST(ZdkLightSample, InterpolatedNormalWeightsByTheFarEdges)
{
	const CVec3Dfp64 lV[3] = {V(0, 0, 0), V(10, 0, 0), V(0, 10, 0)};
	const CVec3Dfp64 lN[3] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};
	const CVec3Dfp64 P(2, 3, 0);
	// Vertex 0 by its distance to edge 1-2, vertex 1 to edge 2-0 (x), vertex 2 to edge 0-1 (y).
	CVec3Dfp64 Expected(5.0 / std::sqrt(2.0), 2.0, 3.0);
	Expected *= 1.0 / Expected.Length();
	const CVec3Dfp64 R = Light_InterpolateNormal(lN, lV, 3, P);
	for (int a = 0; a < 3; a++)
		EXPECT_NEAR(R.k[a], Expected.k[a], 1e-12);
	// At a corner the other weights vanish; a quad weights by products of two distances.
	const CVec3Dfp64 AtCorner = Light_InterpolateNormal(lN, lV, 3, V(10, 0, 0));
	EXPECT_NEAR(AtCorner.y, 1.0, 1e-12);
	const CVec3Dfp64 lQ[4] = {V(0, 0, 0), V(10, 0, 0), V(10, 10, 0), V(0, 10, 0)};
	const CVec3Dfp64 lQN[4] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(-1, 0, 0)};
	const CVec3Dfp64 Q = Light_InterpolateNormal(lQN, lQ, 4, V(2, 3, 0));
	// w0 = d(edge 1) d(edge 2) = 8 * 7, w1 = d2 d3 = 7 * 2, w2 = d3 d0 = 2 * 3, w3 = d0 d1 = 3 * 8.
	CVec3Dfp64 QE(56.0 - 24.0, 14.0, 6.0);
	QE *= 1.0 / QE.Length();
	for (int a = 0; a < 3; a++)
		EXPECT_NEAR(Q.k[a], QE.k[a], 1e-12);
	const CVec3Dfp64 lOpp[2] = {V(1, 0, 0), V(-1, 0, 0)};
	EXPECT_EQ(Light_InterpolateNormal(lOpp, lQ, 2, V(5, 0, 0)).Length(), 0.0);
}

TEST(ZdkLightSample, BlurPackedAveragesTheCross)
{
	TPtr<CImage> spImage = new CImage;
	spImage->Create(3, 2, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM);
	const uint32 lIn[6] = {0x00000000, 0x08000010, 0xff0000ff, 0x10203040, 0x00000000, 0xffffffff};
	uint8* pMem = static_cast<uint8*>(spImage->Lock());
	ASSERT_NE(pMem, nullptr);
	for (int y = 0; y < 2; y++)
		for (int x = 0; x < 3; x++)
			std::memcpy(pMem + y * spImage->GetModulo() + x * 4, &lIn[y * 3 + x], 4);
	spImage->Unlock();
	Light_BlurPacked(spImage.Get());
	pMem = static_cast<uint8*>(spImage->Lock());
	auto In = [&](int x, int y, int c) {
		x = std::min(std::max(x, 0), 2);
		y = std::min(std::max(y, 0), 1);
		return int((lIn[y * 3 + x] >> (8 * c)) & 0xff);
	};
	for (int y = 0; y < 2; y++)
		for (int x = 0; x < 3; x++)
			for (int c = 0; c < 4; c++)
				EXPECT_EQ(int(pMem[y * spImage->GetModulo() + x * 4 + c]),
					(4 * In(x, y, c) + In(x - 1, y, c) + In(x + 1, y, c) + In(x, y - 1, c) + In(x, y + 1, c)) / 8)
					<< x << "," << y << "," << c;
	// Pixel (0, 0), blue: (4 * 0 + 0 + 0x10 + 0 + 0x40) / 8.
	EXPECT_EQ(int(pMem[0]), (0x10 + 0x40) / 8);
	spImage->Unlock();
}

// ---------------------------------------------------------------------------------
// Smoothed normals
// ---------------------------------------------------------------------------------
namespace
{
// Fins around the y axis: fin at angle a runs from the axis along (cos a, 0, sin a), so
// its normal is (-sin a, 0, cos a); all fins share the edge (0, 0, 0)-(0, 10, 0).
struct CFinModel
{
	TPtr<CXR_BSP_Model> m_spModel = new CXR_BSP_Model;

	CFinModel()
	{
		CXR_MediumDesc Air;
		Air.SetAir();
		m_spModel->m_lMediums.Add(Air);
	}
	int Surface(int _Group, fp32 _Angle)
	{
		TPtr<CXW_Surface> spS = NTracerTest::Surface(CStr("S%d", m_spModel->m_lspSurfaces.Len()).Str(), 0);
		spS->m_SmoothGroup = _Group;
		spS->m_SmoothAngle = _Angle;
		return m_spModel->m_lspSurfaces.Add(spS);
	}
	int Fin(fp64 _Degrees, int _iSurface, fp64 _y0 = 0.0)
	{
		const fp64 a = _Degrees * g_Pi / 180.0;
		const CVec3Dfp64 Out(10 * std::cos(a), 0, 10 * std::sin(a));
		const CVec3Dfp64 n(-std::sin(a), 0, std::cos(a));
		CVec3Dfp64 l[4] = {V(0, _y0, 0), V(0, _y0 + 10, 0), V(0, _y0 + 10, 0) + Out, V(0, _y0, 0) + Out};
		CPlane3Dfp64 Plane;
		Plane.Create(l[0], l[1], l[2]);
		if (Plane.n.Dot(n) < 0)
			std::swap(l[1], l[3]);
		const int iFace = NBSPTest::AddFace(*m_spModel, {l[0], l[1], l[2], l[3]});
		m_spModel->m_lFaces[iFace].SetSurface(_iSurface);
		EXPECT_NEAR(m_spModel->m_lPlanes[m_spModel->m_lFaces[iFace].m_iPlane].n.Dot(n), 1.0, 1e-9);
		return iFace;
	}
	void Tree() { NBSPTest::MakeSingleLeafTree(*m_spModel); }
	CXR_BSP_Model& M() { return *m_spModel; }
};

CVec3Dfp64 FinNormal(fp64 _Degrees)
{
	const fp64 a = _Degrees * g_Pi / 180.0;
	return V(-std::sin(a), 0, std::cos(a));
}
} // namespace

TEST(ZdkLightSmooth, CanSmoothTable)
{
	struct CCase
	{
		const char* m_pName;
		int m_GroupA, m_GroupB;
		fp32 m_AngleA, m_AngleB;
		bool m_bSameSurface;
		fp64 m_Degrees;
		bool m_bSmooth;
	};
	const CCase lCases[] = {
		{"one surface, below the angle", 0, 0, 30, 30, true, 20, true},
		{"one surface, at the angle", 0, 0, 30, 30, true, 30, false},
		{"one surface, at 45", 0, 0, 45, 45, true, 45, false},
		{"one surface, past the angle", 0, 0, 30, 30, true, 40, false},
		{"two surfaces, no shared group", 1, 2, 90, 90, false, 1, false},
		{"two surfaces, shared group bit", 3, 2, 10, 50, false, 40, true},
		{"two surfaces, shared bit, past the larger angle", 3, 2, 10, 50, false, 55, false},
	};
	for (const CCase& C : lCases)
	{
		CFinModel Fm;
		const int sA = Fm.Surface(C.m_GroupA, C.m_AngleA);
		const int sB = C.m_bSameSurface ? sA : Fm.Surface(C.m_GroupB, C.m_AngleB);
		const int a = Fm.Fin(0, sA), b = Fm.Fin(C.m_Degrees, sB);
		EXPECT_EQ(Fm.M().Light_CanSmooth(a, b), C.m_bSmooth) << C.m_pName;
		EXPECT_EQ(Fm.M().Light_CanSmooth(b, a), C.m_bSmooth) << C.m_pName;
		EXPECT_TRUE(Fm.M().Light_CanSmooth(a, a)) << C.m_pName;
	}
}

TEST(ZdkLightSmooth, ChainJoinsThroughOneExtensionPass)
{
	CFinModel Fm;
	const int s = Fm.Surface(0, 30);
	const int iOwn = Fm.Fin(0, s);
	Fm.Fin(20, s);
	Fm.Fin(40, s); // smooths only with the middle fin
	Fm.Fin(60, s); // smooths only with the far fin: not taken
	Fm.Tree();
	const CVec3Dfp64 n = Fm.M().Light_CalcNormal(iOwn, 0);
	CVec3Dfp64 Expected = FinNormal(0) + FinNormal(20) + FinNormal(40);
	Expected *= 1.0 / Expected.Length();
	for (int a = 0; a < 3; a++)
		EXPECT_NEAR(n.k[a], Expected.k[a], 1e-12);
	// A face without the lighting flag keeps its plane normal.
	Fm.M().m_lFaces[iOwn].m_Flags &= ~uint16(XW_BSPFACE_VISIBLE);
	EXPECT_NEAR(Fm.M().Light_CalcNormal(iOwn, 0).z, 1.0, 1e-12);
}

TEST(ZdkLightSmooth, CalcNormalFaults)
{
	// 257 references to faces at the vertex: the fixed arrays of 256 refuse them.
	CFinModel Fm;
	const int s = Fm.Surface(0, 30);
	const int iFace = Fm.Fin(0, s);
	Fm.M().m_lNodes.Clear();
	Fm.M().m_liFaces.Clear();
	NBSPTest::AddLeaf(Fm.M(), std::vector<int>(257, iFace));
	EXPECT_EQ(RaisedOf([&] { Fm.M().Light_CalcNormal(iFace, 0); }), std::make_pair(std::string("Internal error."), std::string("class CXR_BSP_Model::Light_CalcNormal")));

	// A face no leaf holds: logged (99 times a run) and taken all the same.
	CFinModel Lost;
	const int ls = Lost.Surface(0, 30);
	for (int i = 0; i < 120; i++)
		Lost.Fin(0, ls, 20.0 * i);
	NBSPTest::AddLeaf(Lost.M(), {});
	for (int Run = 0; Run < 2; Run++)
	{
		CLogCapture Log;
		Lost.M().UnifiedLight_CalcSmoothNormals();
		EXPECT_EQ(Log.Count("(Light_CalcNormal) _this_ face not added."), 99) << Run;
	}
}

TEST(ZdkLightSmooth, StoredNormals)
{
	CFinModel Fm;
	const int s = Fm.Surface(0, 30);
	// A geometric vertex exactly where the flat fin's normal lies: never matched.
	Fm.M().m_lVertices.Add(V(0, 0, 1));
	const int iA = Fm.Fin(0, s), iB = Fm.Fin(20, s);
	const int iFlat = Fm.Fin(0, s, 100.0); // apart from the others: stays flat
	Fm.Tree();
	const int nGeometric = Fm.M().m_lVertices.Len();
	Fm.M().UnifiedLight_CalcSmoothNormals();

	const CBSP_FaceZdk& Flat = Fm.M().m_lFaces[iFlat];
	EXPECT_FALSE(Flat.m_Flags & XW_BSPFACE_LIGHTNORMALS);
	ASSERT_EQ(Fm.M().m_liLightNormals.Len(), 8);
	// Three distinct normals: the shared edge's (10 degrees) and each fin's own.
	EXPECT_EQ(Fm.M().m_lVertices.Len(), nGeometric + 3);
	for (int iFace : {iA, iB})
	{
		const CBSP_FaceZdk& Face = Fm.M().m_lFaces[iFace];
		ASSERT_TRUE(Face.m_Flags & XW_BSPFACE_LIGHTNORMALS);
		for (int v = 0; v < 4; v++)
		{
			const uint32 iN = Fm.M().m_liLightNormals[Face.m_iiLightNormals + v];
			EXPECT_GE(int(iN), nGeometric);
			const CVec3Dfp64 p = Fm.M().m_lVertices[int(Fm.M().m_liVertices[Face.m_iiVertices + v])];
			const CVec3Dfp64 Want = (p.x == 0.0 && p.z == 0.0) ? FinNormal(10) : FinNormal(iFace == iA ? 0 : 20);
			EXPECT_NEAR((Fm.M().m_lVertices[int(iN)] - Want).Length(), 0.0, 1e-9) << iFace << " " << v;
		}
	}
	// The shared edge's normal is one vertex for both faces.
	std::set<uint32> liShared;
	for (int iFace : {iA, iB})
		for (int v = 0; v < 4; v++)
		{
			const CBSP_FaceZdk& Face = Fm.M().m_lFaces[iFace];
			const CVec3Dfp64 p = Fm.M().m_lVertices[int(Fm.M().m_liVertices[Face.m_iiVertices + v])];
			if (p.x == 0.0 && p.z == 0.0)
				liShared.insert(Fm.M().m_liLightNormals[Face.m_iiLightNormals + v]);
		}
	EXPECT_EQ(liShared.size(), 1u);
}

TEST(ZdkLightSmooth, FacesOfManyVertices)
{
	// A 40-gon beside a fin at 20 degrees: the 40 normals are stored.
	CFinModel Fm;
	const int s = Fm.Surface(0, 30);
	std::vector<CVec3Dfp64> l;
	for (int i = 0; i < 40; i++)
	{
		const fp64 a = -2.0 * g_Pi * i / 40.0;
		l.push_back(V(20 + 20 * std::cos(a), 20 * std::sin(a), 0));
	}
	const int iDisc = NBSPBoxTest::AddWoundFace(Fm.M(), l, 0, XW_BSPFACE_VISIBLE);
	Fm.M().m_lFaces[iDisc].SetSurface(s);
	ASSERT_NEAR(Fm.M().m_lPlanes[Fm.M().m_lFaces[iDisc].m_iPlane].n.z, 1.0, 1e-9);
	// The fin over the disc's edge between vertices 0 and 1.
	const CVec3Dfp64 a = l[0], b = l[1], e = (b - a) * (1.0 / (b - a).Length());
	const CVec3Dfp64 Out(-e.y * std::cos(g_Pi / 9), e.x * std::cos(g_Pi / 9), std::sin(g_Pi / 9));
	CPlane3Dfp64 FinPlane;
	FinPlane.Create(a, a + Out * 10, b + Out * 10);
	const int iFin = (FinPlane.n.z > 0) ? NBSPTest::AddFace(Fm.M(), {a, a + Out * 10, b + Out * 10, b})
										: NBSPTest::AddFace(Fm.M(), {b, b + Out * 10, a + Out * 10, a});
	ASSERT_NEAR(Fm.M().m_lPlanes[Fm.M().m_lFaces[iFin].m_iPlane].n.z, std::cos(g_Pi / 9), 1e-9);
	Fm.M().m_lFaces[iFin].SetSurface(s);
	Fm.Tree();
	Fm.M().UnifiedLight_CalcFaceSmoothNormals(iDisc);
	EXPECT_TRUE(Fm.M().m_lFaces[iDisc].m_Flags & XW_BSPFACE_LIGHTNORMALS);
	EXPECT_EQ(Fm.M().m_liLightNormals.Len(), 40);
}

TEST(ZdkLightSmooth, CleanUpStoresTheNormalsOfARoundPillar)
{
	using namespace NBSPBoxTest;
	CBoxMap Map = RoomMap(V(0, 0, 0), V(256, 256, 128));
	CBoxBrush& Pillar = Map.Brush(V(96, 96, 0), V(160, 160, 128));
	Pillar.m_nSides = 16; // 22.5 degrees between sides: below the default 30
	TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
	CLogCapture Log;
	spModel->BuildBSP(0x10);
	int nSmoothed = 0;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
		if (spModel->m_lFaces[f].m_Flags & XW_BSPFACE_LIGHTNORMALS)
		{
			nSmoothed++;
			const int n = int(spModel->m_lFaces[f].m_nVertices);
			ASSERT_LE(spModel->m_lFaces[f].m_iiLightNormals + n, spModel->m_liLightNormals.Len());
			for (int v = 0; v < n; v++)
				EXPECT_NEAR(spModel->m_lVertices[int(spModel->m_liLightNormals[spModel->m_lFaces[f].m_iiLightNormals + v])].Length(), 1.0, 1e-9);
		}
	EXPECT_GE(nSmoothed, 16);
	EXPECT_TRUE(Log.Has("Vertex sanity check #5:"));
}

// The helpers nothing in the compiler calls: the summed face normals at a point and the
// light directions of bump-mapped samples.
TEST(ZdkLightSmooth, SummedNormalsAtAPoint)
{
	CFinModel Fm;
	const int s = Fm.Surface(0, 30), t = Fm.Surface(0, 30);
	const int iFlat = Fm.Fin(0, s);
	Fm.Fin(20, s);
	Fm.Fin(40, t); // on the edge, another surface
	Fm.Fin(0, s, 100.0); // the same surface, far away
	const int iHidden = Fm.Fin(-20, s);
	Fm.M().m_lFaces[iHidden].m_Flags &= ~uint16(XW_BSPFACE_VISIBLE);
	Fm.Tree();
	struct CCase
	{
		const char* m_pName;
		CVec3Dfp64 m_Point, m_Dir, m_Want;
	};
	const CVec3Dfp64 n0 = FinNormal(0), n20 = FinNormal(20);
	const CCase lCases[] = {
		{"on the shared edge, up", V(0, 5, 0), V(0, 0, 1), n0 + n20},
		{"on the shared edge, a direction only the flat fin faces", V(0, 5, 0), V(1, 0, 0.1), n0},
		{"on the shared edge, facing away from both", V(0, 5, 0), V(0, 0, -1), V(0, 0, 0)},
		{"perpendicular to the flat fin", V(0, 5, 0), V(1, 0, 0), V(0, 0, 0)},
		{"inside the flat fin, on no edge", V(5, 5, 0), V(0, 0, 1), V(0, 0, 0)},
		{"on the flat fin's outer edge", V(10, 5, 0), V(0, 0, 1), n0},
		{"within the tolerance of the outer corner", V(10.0005, 10, 0.0005), V(0, 0, 1), n0},
		{"off the plane", V(10, 5, 0.01), V(0, 0, 1), V(0, 0, 0)},
	};
	for (const CCase& C : lCases)
	{
		CVec3Dfp64 Sum(0, 0, 0);
		Fm.M().Light_SumNormalsAtPoint_r(s, Sum, C.m_Dir, C.m_Point, 1);
		EXPECT_NEAR((Sum - C.m_Want).Length(), 0.0, 1e-12) << C.m_pName;
	}
	// The sum adds to what the result held; node 0 adds nothing.
	CVec3Dfp64 Sum(1, 2, 3);
	Fm.M().Light_SumNormalsAtPoint_r(s, Sum, V(0, 0, 1), V(10, 5, 0), 1);
	Fm.M().Light_SumNormalsAtPoint_r(s, Sum, V(0, 0, 1), V(10, 5, 0), 0);
	EXPECT_NEAR((Sum - V(1, 2, 4)).Length(), 0.0, 1e-12);
	(void)iFlat;

	// A point on a split plane is looked for on both sides.
	CPlane3Dfp64 Split;
	Split.Create(CVec3Dfp64(0, 1, 0), CVec3Dfp64(0, 5, 0));
	NBSPTest::MakeSplitTree(Fm.M(), Split, {iFlat}, {iFlat});
	Sum = V(0, 0, 0);
	Fm.M().Light_SumNormalsAtPoint_r(s, Sum, V(0, 0, 1), V(10, 5, 0), 1);
	EXPECT_NEAR((Sum - n0 * 2.0).Length(), 0.0, 1e-12);
	Sum = V(0, 0, 0);
	Fm.M().Light_SumNormalsAtPoint_r(s, Sum, V(0, 0, 1), V(10, 7, 0), 1);
	EXPECT_NEAR((Sum - n0).Length(), 0.0, 1e-12);
}

TEST(ZdkLightSmooth, LightDirectionsOfBumpSamples)
{
	// Two point lights over the origin, one of them white, one red; a directional light,
	// which the rule leaves out.
	CZdk_Tracer Tracer;
	CZdk_Tracer_Light White = Light(CZdk_Tracer_Light::TYPE_POINT, F(0, 0, 256), 512.0f);
	White.m_Color = CVec3Dfp32(1, 1, 1);
	CZdk_Tracer_Light Red = Light(CZdk_Tracer_Light::TYPE_POINT, F(256, 0, 0), 512.0f);
	Red.m_Color = CVec3Dfp32(2, 0, 0);
	CZdk_Tracer_Light Sun = DirectionalLight(F(0, 0, -1));
	Sun.m_Color = CVec3Dfp32(5, 5, 5);
	Tracer.AddLight(White);
	Tracer.AddLight(Red);
	Tracer.AddLight(Sun);
	CMat4Dfp64 I;
	I.Unit();
	Tracer.SetTransform(I);
	Tracer.InitBounds();

	// I = 0.5 c cos(dist / range * pi/2) * 128 / (dist + 128), weighted by (R + 2G + B) / 4.
	const fp64 IHalf = 0.5 * std::cos(g_Pi / 4) * 128.0 / (256.0 + 128.0);
	const CVec3Dfp64 Up(0, 0, 1), Tilted = V(1, 0, 1) * (1.0 / std::sqrt(2.0));
	CFinModel Fm;
	CVec3Dfp64 d = Fm.M().Light_GetLightDirection(&Tracer, V(0, 0, 0), Up);
	// The red light lies in the plane of the normal: c = 0, left out.
	EXPECT_NEAR((d - V(0, 0, IHalf)).Length(), 0.0, 1e-12);
	d = Fm.M().Light_GetLightDirection(&Tracer, V(0, 0, 0), Tilted);
	const fp64 c = std::sqrt(0.5);
	EXPECT_NEAR((d - V(c * IHalf * 0.5, 0, c * IHalf)).Length(), 0.0, 1e-12);
	// Out of every light's range, or at a light: the zero vector.
	EXPECT_EQ(Fm.M().Light_GetLightDirection(&Tracer, V(0, 0, -600), Up).Length(), 0.0);
	EXPECT_EQ(Fm.M().Light_GetLightDirection(&Tracer, V(0, 0, 256), Up).Length(), 0.0);

	// Stored as (dot with axis 1, dot with axis 2, length) of the unit direction, from the
	// first index on; the list grows to fit and keeps what lies before.
	const CVec3Dfp64 lPos[3] = {V(0, 0, 0), V(0, 0, 0), V(0, 0, -600)};
	const CVec3Dfp64 lNormals[3] = {Up, Tilted, Up};
	Fm.M().m_lBumpDirections.Add(CVec3Dfp32(7, 7, 7));
	Fm.M().Light_CalcLightVectors(&Tracer, lPos, lNormals, 3, 2, V(1, 0, 0), V(0, 0, 1));
	ASSERT_EQ(Fm.M().m_lBumpDirections.Len(), 5);
	EXPECT_EQ(Fm.M().m_lBumpDirections[0].x, 7.0f);
	const CVec3Dfp32 v0 = Fm.M().m_lBumpDirections[2], v1 = Fm.M().m_lBumpDirections[3], v2 = Fm.M().m_lBumpDirections[4];
	EXPECT_FLOAT_EQ(v0.x, 0.0f);
	EXPECT_FLOAT_EQ(v0.y, 1.0f);
	EXPECT_FLOAT_EQ(v0.k[2], fp32(IHalf));
	const fp64 Len1 = c * IHalf * std::sqrt(1.25);
	EXPECT_FLOAT_EQ(v1.x, fp32(0.5 / std::sqrt(1.25)));
	EXPECT_FLOAT_EQ(v1.y, fp32(1.0 / std::sqrt(1.25)));
	EXPECT_FLOAT_EQ(v1.k[2], fp32(Len1));
	EXPECT_EQ(v2.x, 0.0f);
	EXPECT_EQ(v2.y, 0.0f);
	EXPECT_EQ(v2.k[2], 0.0f);
	EXPECT_EQ(RaisedOf([&] { Fm.M().Light_CalcLightVectors(&Tracer, lPos, lNormals, 1, -1, V(1, 0, 0), V(0, 0, 1)); }).first,
		"Invalid run -1 + 1.");
}
