// Vertex transformation of the triangle-mesh model: skinning by 0-4 influences against
// values worked out by hand, the frame a time selects, bones outside the palette,
// blending between vertex frames and its cut-offs, and the projection of shadow
// vertices.
#include "TriMeshModelSupport.h"

#include "TestEngine.h"
#include "XRLight.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace NMeshTest;
using namespace NTestSupport;
using namespace NTriMeshTest;

namespace
{
class TriMeshTransform : public ::testing::Test
{
protected:
	CModelEnv m_Env;
	TPtr<CXR_Model_TriangleMesh> m_spM = new CXR_Model_TriangleMesh;
	std::vector<CVec3Dfp32> m_lV, m_lN, m_lTU, m_lTV;
	std::vector<CVec2Dfp32> m_lT;

	// Scratch outputs for _n vertices, filled with a marker value.
	void Outputs(int _n, bool _bTangents)
	{
		m_lV.assign(size_t(_n), CVec3Dfp32(-99, -99, -99));
		m_lN = m_lV;
		m_lTU = m_lV;
		m_lTV = m_lV;
		m_lT.assign(size_t(_n), CVec2Dfp32(-99, -99));
		CXR_Model_TriangleMesh::ms_pV = m_lV.data();
		CXR_Model_TriangleMesh::ms_pN = m_lN.data();
		CXR_Model_TriangleMesh::ms_pTangU = _bTangents ? m_lTU.data() : nullptr;
		CXR_Model_TriangleMesh::ms_pTangV = _bTangents ? m_lTV.data() : nullptr;
		CXR_Model_TriangleMesh::ms_pTV = m_lT.data();
	}
	void TearDown() override
	{
		CXR_Model_TriangleMesh::ms_pV = nullptr;
		CXR_Model_TriangleMesh::ms_pN = nullptr;
		CXR_Model_TriangleMesh::ms_pTangU = nullptr;
		CXR_Model_TriangleMesh::ms_pTangV = nullptr;
		CXR_Model_TriangleMesh::ms_pTV = nullptr;
	}
};

void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const char* _pWhat)
{
	EXPECT_NEAR(_a.x, _b.x, 1e-5f) << _pWhat;
	EXPECT_NEAR(_a.y, _b.y, 1e-5f) << _pWhat;
	EXPECT_NEAR(_a.z, _b.z, 1e-5f) << _pWhat;
}
} // namespace

TEST_F(TriMeshTransform, SkinningByInfluences)
{
	// Palette: unit, up 4, a quarter turn about z, along x by 2.
	const CMat4Dfp32 lPalette[4] = {Translate(CVec3Dfp32(0, 0, 0)), Translate(CVec3Dfp32(0, 0, 4)),
		QuarterTurnZ(CVec3Dfp32(0, 0, 0)), Translate(CVec3Dfp32(2, 0, 0))};
	struct CCase
	{
		const char* m_pWhat;
		std::vector<std::pair<int, fp32>> m_lInf;
		CVec3Dfp32 m_Pos;    // (1, 0, 0) skinned
		CVec3Dfp32 m_Normal; // (1, 0, 0) as a direction
	};
	const std::vector<CCase> lCases = {
		{"one influence of weight 0.5 takes the whole matrix", {{1, 0.5f}}, {1, 0, 4}, {1, 0, 0}},
		{"no influence ends at the origin", {}, {0, 0, 0}, {0, 0, 0}},
		{"two halves", {{1, 0.5f}, {2, 0.5f}}, {0.5f, 0.5f, 2}, {0.5f, 0.5f, 0}},
		{"three", {{1, 0.25f}, {2, 0.25f}, {3, 0.5f}}, {1.75f, 0.25f, 1}, {0.75f, 0.25f, 0}},
		{"four", {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}}, {1.25f, 0.25f, 1}, {0.75f, 0.25f, 0}},
		{"five, four at a time then one", {{0, 0.2f}, {1, 0.2f}, {2, 0.2f}, {3, 0.2f}, {1, 0.2f}}, {1.2f, 0.2f, 1.6f},
			{0.8f, 0.2f, 0}},
		{"a bone outside the palette alone", {{9, 1.0f}}, {0, 0, 0}, {0, 0, 0}},
		{"a bone outside the palette is left out", {{9, 0.5f}, {1, 0.5f}}, {0.5f, 0, 2}, {0.5f, 0, 0}},
		{"four with one outside the palette: the other three", {{0, 0.25f}, {1, 0.25f}, {9, 0.25f}, {3, 0.25f}},
			{1.25f, 0, 1}, {0.75f, 0, 0}},
	};
	std::vector<CVec3Dfp32> lPos(lCases.size(), CVec3Dfp32(1, 0, 0));
	std::vector<CTM_Triangle> lTris;
	TPtr<CTM_Cluster> spC = MakeCluster(m_spM, lPos, lTris);
	std::vector<std::vector<std::pair<int, fp32>>> lInf;
	for (const CCase& Case : lCases)
		lInf.push_back(Case.m_lInf);
	SetInfluences(spC, lInf);
	for (size_t i = 0; i < lCases.size(); i++)
		spC->m_lFrames[0].m_lNormals[int(i)] = CVec3Dfp32(1, 0, 0);
	const int n = int(lCases.size());

	Outputs(n, false);
	m_spM->Cluster_TransformBones_V_N(spC, lPalette, 4, 0.0f);
	for (int i = 0; i < n; i++)
	{
		ExpectNear(m_lV[size_t(i)], lCases[size_t(i)].m_Pos, lCases[size_t(i)].m_pWhat);
		ExpectNear(m_lN[size_t(i)], lCases[size_t(i)].m_Normal, lCases[size_t(i)].m_pWhat);
	}
	// The position-only and tangent forms agree on the positions; tangents move as
	// directions.
	Outputs(n, true);
	m_spM->Cluster_TransformBones_V(spC, lPalette, 4, 0.0f);
	ExpectNear(m_lV[3], lCases[3].m_Pos, "positions only");
	EXPECT_EQ(m_lN[3], CVec3Dfp32(-99, -99, -99));
	m_spM->Cluster_TransformBones_V_N_TgU_TgV(spC, lPalette, 4, 0.0f);
	ExpectNear(m_lV[2], lCases[2].m_Pos, "with tangents");
	CVec3Dfp32 TU;
	spC->GetTangentU(0)[2].MultiplyMatrix3x3(lPalette[1], TU);
	CVec3Dfp32 TU2;
	spC->GetTangentU(0)[2].MultiplyMatrix3x3(lPalette[2], TU2);
	ExpectNear(m_lTU[2], (TU + TU2) * 0.5f, "tangent");

	// Missing outputs do nothing; missing tangents in the mesh warn.
	CXR_Model_TriangleMesh::ms_pN = nullptr;
	m_lV[0] = CVec3Dfp32(-99, -99, -99);
	m_spM->Cluster_TransformBones_V_N(spC, lPalette, 4, 0.0f);
	EXPECT_EQ(m_lV[0], CVec3Dfp32(-99, -99, -99));
	Outputs(n, true);
	spC->m_lFrames[0].m_lNormals.Clear();
	m_spM->Cluster_TransformBones_V_N_TgU_TgV(spC, lPalette, 4, 0.0f);
	EXPECT_EQ(m_lV[0], CVec3Dfp32(-99, -99, -99));
	EXPECT_EQ(m_Env.m_Render.Written("\xA7" "cf80WARNING: (CXR_Model_TriangleMesh::Cluster_TransformBones_V_N_TgU_TgV) "
									 "Missing vertex component."),
		1);
}

TEST_F(TriMeshTransform, SkinningFrameOfATime)
{
	// Four frames, frame f moved by f along x; one influence on the unit matrix.
	TPtr<CTM_Cluster> spC = MakeCluster(m_spM, {{0, 0, 0}}, {}, 4);
	SetInfluences(spC, {{{0, 1.0f}}});
	CMat4Dfp32 Unit;
	Unit.Unit();
	// A time that is not a number, or infinite, reads frame 0.
	const std::pair<fp32, fp32> lCases[] = {{2.5f, 2}, {3.0f, 2}, {3.6f, 3}, {0.2f, 0}, {4.5f, 0}, {-1.0f, 2}, {6.5f, 2},
		{1e10f, 0}, {std::nanf(""), 0}, {INFINITY, 0}, {-INFINITY, 0}};
	for (const auto& Case : lCases)
	{
		Outputs(1, false);
		m_spM->Cluster_TransformBones_V_N(spC, &Unit, 1, Case.first);
		EXPECT_EQ(m_lV[0].x, Case.second) << "time " << Case.first;
	}
}

TEST_F(TriMeshTransform, VertexFrameBlending)
{
	// Two frames of one second each in a two-second cycle; frame 1 lies 1 along x.
	TPtr<CTM_Cluster> spC = MakeCluster(m_spM, {{0, 0, 0}, {0, 2, 0}}, {}, 2);
	spC->m_AnimTime = 2.0f;
	spC->m_lFrames[1].m_lNormals[0] = CVec3Dfp32(1, 0, 1);
	const CMat4Dfp32 Up = Translate(CVec3Dfp32(0, 0, 10));
	struct CCase
	{
		fp32 m_Time;
		int m_RenderFlags;
		fp32 m_x;   // vertex 0's x
		fp32 m_nx;  // vertex 0's normal x
	};
	const CCase lCases[] = {
		{0.25f, 0, 0.25f, 0.25f},
		{0.0005f, 0, 0.0f, 0.0f},                   // below 0.001: frame 0 as it is
		{0.25f, CTM_RFLAGS_NOVERTEXLERP, 0.0f, 0.0f},
		{1.5f, 0, 0.5f, 0.5f},                      // from frame 1 back toward frame 0
	};
	for (const CCase& Case : lCases)
	{
		m_spM->m_RenderFlags = Case.m_RenderFlags;
		Outputs(2, false);
		m_spM->Cluster_Transform_V_N(spC, Up, Up, Case.m_Time);
		EXPECT_NEAR(m_lV[0].x, Case.m_x, 1e-5f) << Case.m_Time;
		EXPECT_NEAR(m_lV[0].z, 10.0f, 1e-5f);
		// Directions take the 3x3 part only.
		EXPECT_NEAR(m_lN[0].x, Case.m_nx, 1e-5f) << Case.m_Time;
		EXPECT_NEAR(m_lN[1].z, 1.0f, 1e-5f);
		// One texture frame: coordinates copied unchanged.
		EXPECT_EQ(m_lT[1].x, 0.0f);
		EXPECT_EQ(m_lT[1].y, 2.0f);
	}

	// Two texture frames blend with the vertex frames; the tangent form writes
	// tangents too, and warns when the mesh lacks a component.
	m_spM->m_RenderFlags = 0;
	spC->m_lTFrames.SetLen(2);
	spC->m_lTFrames[1].m_lTVertices.SetLen(2);
	spC->m_lTFrames[1].m_lTVertices[0] = CVec2Dfp32(4, 0);
	spC->m_lTFrames[1].m_lTVertices[1] = CVec2Dfp32(4, 2);
	Outputs(2, true);
	m_spM->Cluster_Transform_V_N_TgU_TgV(spC, Up, Up, 0.25f);
	EXPECT_NEAR(m_lT[0].x, 1.0f, 1e-5f);
	EXPECT_NEAR(m_lV[1].x, 0.25f, 1e-5f);
	EXPECT_NE(m_lTU[0], CVec3Dfp32(-99, -99, -99));
	spC->m_lTFrames.SetLen(0);
	Outputs(2, true);
	m_spM->Cluster_Transform_V_N_TgU_TgV(spC, Up, Up, 0.25f);
	EXPECT_EQ(m_lV[0], CVec3Dfp32(-99, -99, -99));
	EXPECT_EQ(m_Env.m_Render.Written("\xA7" "cf80WARNING: (CXR_Model_TriangleMesh::Cluster_Transform_V_N_TgU_TgV) "
									 "Missing vertex component."),
		1);
}

TEST_F(TriMeshTransform, ProjectVerticesToADistance)
{
	const CVec3Dfp32 lIn[4] = {{1, 0, 0}, {3, 4, 5}, {-2, -2, 9}, {1, 1, 1}};
	CVec3Dfp32 lOut[4];
	const CVec3Dfp32 Origin(1, 1, 1);
	CXR_Model_TriangleMesh::Cluster_ProjectVertices(lIn, lOut, 4, Origin, 50.0f);
	// A vertex at the light has no direction to be pushed along: it stays where it is
	// rather than becoming a point at no place.
	EXPECT_EQ(lOut[3], Origin);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_NEAR((lOut[i] - Origin).Length(), 50.0f, 1e-3f);
		// Along the ray from the origin through the vertex.
		CVec3Dfp32 Cross;
		(lOut[i] - Origin).CrossProduct(lIn[i] - Origin, Cross);
		EXPECT_NEAR(Cross.Length(), 0.0f, 1e-3f);
		EXPECT_GT((lOut[i] - Origin).Dot(lIn[i] - Origin), 0.0f);
	}
}

TEST_F(TriMeshTransform, BoneDataThatDoesNotCoverTheVertices)
{
	// Vertex 0 has its influence; vertex 1 names influences past the end of the list,
	// which are left out (the zero matrix, the origin).
	TPtr<CTM_Cluster> spC = MakeCluster(m_spM, {{1, 0, 0}, {1, 0, 0}}, {});
	SetInfluences(spC, {{{1, 1.0f}}, {{1, 1.0f}}});
	spC->m_lBDVertexInfo[1].m_iBoneInfluence = 7;
	spC->m_lBDVertexInfo[1].m_nBones = 2;
	spC->m_lBDInfluence.SetLen(1);
	const CMat4Dfp32 lPalette[2] = {Translate(CVec3Dfp32(0, 0, 0)), Translate(CVec3Dfp32(0, 0, 4))};
	Outputs(2, false);
	m_spM->Cluster_TransformBones_V_N(spC, lPalette, 2, 0.0f);
	ExpectNear(m_lV[0], CVec3Dfp32(1, 0, 4), "covered");
	ExpectNear(m_lV[1], CVec3Dfp32(0, 0, 0), "past the list");
	// A run that starts inside the list and ends past it keeps the part inside.
	spC->m_lBDVertexInfo[1].m_iBoneInfluence = 0;
	spC->m_lBDVertexInfo[1].m_nBones = 3;
	Outputs(2, false);
	m_spM->Cluster_TransformBones_V_N(spC, lPalette, 2, 0.0f);
	ExpectNear(m_lV[1], CVec3Dfp32(1, 0, 4), "clipped run");

	// Fewer vertex records than vertices: nothing is skinned.
	spC->m_lBDVertexInfo.SetLen(1);
	Outputs(2, false);
	m_spM->Cluster_TransformBones_V_N(spC, lPalette, 2, 0.0f);
	EXPECT_EQ(m_lV[0], CVec3Dfp32(-99, -99, -99));
	EXPECT_EQ(m_lV[1], CVec3Dfp32(-99, -99, -99));
}

TEST_F(TriMeshTransform, PerVertexDiffuseAndSpecularColours)
{
	// Three vertices facing +z under one light above them.
	TPtr<CTM_Cluster> spC = MakeCluster(m_spM, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {});
	TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
	spWLS->Create(16, 4, 4);
	spWLS->AddDynamic(CXR_Light(CVec3Dfp32(0, 0, 6), CVec3Dfp32(0.3f, 0.2f, 0.1f), 64.0f, 0, 0));
	spWLS->InitLinks();
	CXR_Model_TriangleMesh::ms_spWLS = spWLS;
	CXR_Model_TriangleMesh::ms_pV = spC->GetVertices(0);
	CXR_Model_TriangleMesh::ms_pN = spC->GetNormals(0);
	CXR_Model_TriangleMesh::ms_CameraPos = CVec3Dfp32(2, 2, 20);
	CTestEngine Engine;
	Engine.SetVarf(XR_ENGINE_LIGHTSCALE, 2.0f);
	// The light walks with the engine's light scale (1 without an engine): diffuse at
	// 1.75 times it, specular at it.
	struct CCase
	{
		CXR_Engine* m_pEngine;
		fp32 m_Scale;
	};
	for (const CCase& Case : {CCase{nullptr, 1.0f}, CCase{&Engine, 2.0f}})
	{
		SCOPED_TRACE(Case.m_Scale);
		CXR_Model_TriangleMesh::ms_pEngine = Case.m_pEngine;
		CPixel32 lOut[3], lExpected[3];
		m_spM->Cluster_Light(spC, lOut, 0);
		CXR_WorldLightState::LightDiffuse(spWLS->GetFirst(), 3, spC->GetVertices(0), spC->GetNormals(0), 0, lExpected,
			255, Case.m_Scale * 1.75f);
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(uint32(lOut[i]), uint32(lExpected[i])) << i;
		EXPECT_NE(uint32(lOut[0]) & 0xffffff, 0u);
		EXPECT_EQ(lOut[0].GetA(), 255);
		m_spM->Cluster_Specular(spC, lOut, 8);
		CXR_WorldLightState::LightSpecular(spWLS->GetFirst(), 3, spC->GetVertices(0), spC->GetNormals(0), 8, lExpected,
			CXR_Model_TriangleMesh::ms_CameraPos, 255, Case.m_Scale);
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(uint32(lOut[i]), uint32(lExpected[i])) << i;
	}
	// The light scale changes what the diffuse walk gives.
	CPixel32 lOne[3], lTwo[3];
	CXR_Model_TriangleMesh::ms_pEngine = nullptr;
	m_spM->Cluster_Light(spC, lOne, 0);
	CXR_Model_TriangleMesh::ms_pEngine = &Engine;
	m_spM->Cluster_Light(spC, lTwo, 0);
	EXPECT_NE(uint32(lOne[0]), uint32(lTwo[0]));

	// Full bright: the full-bright colour with alpha 255, and black specular.
	CXR_Model_TriangleMesh::ms_bFullBright = true;
	CXR_Model_TriangleMesh::ms_FullBrightColor = CPixel32(0x00123456);
	CPixel32 lOut[3];
	m_spM->Cluster_Light(spC, lOut, 0);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(uint32(lOut[i]), 0xff123456u);
	m_spM->Cluster_Specular(spC, lOut, 8);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(uint32(lOut[i]), 0xff000000u);
	CXR_Model_TriangleMesh::ms_bFullBright = false;
	CXR_Model_TriangleMesh::ms_FullBrightColor = CPixel32(0);
	CXR_Model_TriangleMesh::ms_pEngine = nullptr;
	CXR_Model_TriangleMesh::ms_spWLS = nullptr;
}

TEST_F(TriMeshTransform, MissingOutputsOrFramesDoNothing)
{
	// Two frames with one influence each; the operations under test with the scratch
	// array they lack, or a cluster without vertex frames.
	CMat4Dfp32 Unit;
	Unit.Unit();
	TPtr<CTM_Cluster> spC = MakeCluster(m_spM, {{1, 2, 3}}, {}, 2);
	SetInfluences(spC, {{{0, 1.0f}}});
	TPtr<CTM_Cluster> spNoFrames = MakeCluster(m_spM, {{1, 2, 3}}, {});
	SetInfluences(spNoFrames, {{{0, 1.0f}}});
	spNoFrames->m_lFrames.SetLen(0);
	enum
	{
		BONES_V,
		BONES_V_N,
		BONES_TANGENTS,
		BLEND,
		BLEND_TANGENTS
	};
	struct CCase
	{
		const char* m_pWhat;
		int m_Op;
		CVec3Dfp32** m_ppMissing; // the scratch array set to null (or none)
		bool m_bNoFrames;
	};
	const CCase lCases[] = {
		{"positions only, no positions", BONES_V, &CXR_Model_TriangleMesh::ms_pV, false},
		{"positions only, no frames", BONES_V, nullptr, true},
		{"skinning, no normals", BONES_V_N, &CXR_Model_TriangleMesh::ms_pN, false},
		{"skinning, no frames", BONES_V_N, nullptr, true},
		{"tangent skinning, no U tangents", BONES_TANGENTS, &CXR_Model_TriangleMesh::ms_pTangU, false},
		{"tangent skinning, no V tangents", BONES_TANGENTS, &CXR_Model_TriangleMesh::ms_pTangV, false},
		{"blending, no positions", BLEND, &CXR_Model_TriangleMesh::ms_pV, false},
		{"blending, no frames", BLEND, nullptr, true},
		{"tangent blending, no positions", BLEND_TANGENTS, &CXR_Model_TriangleMesh::ms_pV, false},
		{"tangent blending, no frames", BLEND_TANGENTS, nullptr, true},
	};
	const CVec3Dfp32 Marker(-99, -99, -99);
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		Outputs(1, true);
		if (Case.m_ppMissing)
			*Case.m_ppMissing = nullptr;
		CTM_Cluster* pC = Case.m_bNoFrames ? spNoFrames.Get() : spC.Get();
		switch (Case.m_Op)
		{
		case BONES_V: m_spM->Cluster_TransformBones_V(pC, &Unit, 1, 0.0f); break;
		case BONES_V_N: m_spM->Cluster_TransformBones_V_N(pC, &Unit, 1, 0.0f); break;
		case BONES_TANGENTS: m_spM->Cluster_TransformBones_V_N_TgU_TgV(pC, &Unit, 1, 0.0f); break;
		case BLEND: m_spM->Cluster_Transform_V_N(pC, Unit, Unit, 0.5f); break;
		case BLEND_TANGENTS: m_spM->Cluster_Transform_V_N_TgU_TgV(pC, Unit, Unit, 0.5f); break;
		}
		EXPECT_EQ(m_lV[0], Marker);
		EXPECT_EQ(m_lN[0], Marker);
		EXPECT_EQ(m_lTU[0], Marker);
		EXPECT_EQ(m_lT[0].x, -99.0f);
	}
	// Blending without a normal or texture-coordinate output writes what it has.
	Outputs(1, false);
	CXR_Model_TriangleMesh::ms_pN = nullptr;
	CXR_Model_TriangleMesh::ms_pTV = nullptr;
	m_spM->Cluster_Transform_V_N(spC, Unit, Unit, 0.0f);
	EXPECT_EQ(m_lV[0], CVec3Dfp32(1, 2, 3));
	EXPECT_EQ(m_lN[0], Marker);
	EXPECT_EQ(m_lT[0].x, -99.0f);
	// A frame without texture coordinates leaves them unwritten.
	Outputs(1, false);
	spC->m_lTFrames.SetLen(0);
	m_spM->Cluster_Transform_V_N(spC, Unit, Unit, 0.0f);
	EXPECT_EQ(m_lV[0], CVec3Dfp32(1, 2, 3));
	EXPECT_EQ(m_lT[0].x, -99.0f);
}
