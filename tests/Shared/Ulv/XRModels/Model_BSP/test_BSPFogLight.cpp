// CXR_Model_BSP fog (blending, leaf fog, tracing through the tree, the fog interface,
// visible fog portals, per-vertex fog) and dynamic lights (face and spline-brush
// tagging, untagging, pre-lit colours, attenuation projection) on hand-made models.
#include "MRTC_Exception.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "BSPHandMadeModel.h"
#include "WBSPModel.h"
#include "XRFogState.h"
#include "XRLight.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using NTestSupport::CRenderEnv;

using NBSPHandMade::Fill;

CBSP_Node Split(int _iPlane, int _iFront, int _iBack, int _iParent)
{
	return NBSPHandMade::SplitNode(_iPlane, _iFront, _iBack, _iParent);
}

CBSP_Node StructLeaf(int _iParent, int _iPL, int _iMedium, int _nFaces = 0, int _iiFaces = 0)
{
	return NBSPHandMade::LeafNode(_iParent, _nFaces, _iiFaces, XW_NODE_LEAF | XW_NODE_STRUCTURE, _iPL, _iMedium);
}

constexpr uint32 kFogRGB = 0x00FF8040;

CXR_MediumDesc FogMedium(fp32 _Attenuation, fp32 _Density)
{
	CXR_MediumDesc M;
	M.m_MediumFlags = XW_MEDIUM_FOG;
	M.m_FogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
	M.m_FogAttenuation = _Attenuation;
	M.m_FogDensity = _Density;
	M.m_FogColor = CPixel32(kFogRGB);
	return M;
}

// Three structure leaves along x: portal leaf 1 (x < 0, clear air, node 2), portal
// leaf 2 (0 < x < 10, fog, node 4), portal leaf 3 (x > 10, fog, node 5). Portal 0 lies
// between leaves 1 and 2 on x = 0, portal 1 between 2 and 3 on x = 10; both are fog
// portals. Fog plane z = 0, attenuation 0.01, density 2.56 (0.005 of alpha a unit at
// the plane).
class CFogWorld : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	TPtr<CXR_Model_BSP> m_spModel = new CXR_Model_BSP;
	TPtr<CBSPModel_ViewInstance> m_spView = new CBSPModel_ViewInstance;

	void SetUp() override
	{
		CXR_Model_BSP& M = *m_spModel;
		Fill(M.m_lPlanes, {CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0), CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0),
							  CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -10)});
		Fill(M.m_lNodes, {CBSP_Node(), Split(1, 3, 2, 0), StructLeaf(1, 1, 1), Split(2, 5, 4, 1), StructLeaf(3, 2, 2),
							 StructLeaf(3, 3, 2)});
		M.m_lMediums.SetLen(3);
		M.m_lMediums[0] = CXR_MediumDesc();
		M.m_lMediums[1] = CXR_MediumDesc();
		M.m_lMediums[2] = FogMedium(0.01f, 2.56f);
		M.m_lPortalLeaves.SetLen(4);
		const int liNode[] = {0, 2, 4, 5};
		const int liMedium[] = {0, 1, 2, 2};
		for (int i = 0; i < 4; i++)
		{
			CBSP_PortalLeaf& PL = M.m_lPortalLeaves[i];
			PL.m_iNode = uint16(liNode[i]);
			PL.m_iMedium = liMedium[i];
			PL.m_ContainsMedium = liMedium[i] == 2 ? XW_MEDIUM_FOG : 0;
		}
		M.m_lPortalLeaves[1].m_nPortals = 1;
		M.m_lPortalLeaves[1].m_iiPortals = 0;
		M.m_lPortalLeaves[2].m_nPortals = 2;
		M.m_lPortalLeaves[2].m_iiPortals = 1;
		M.m_lPortalLeaves[3].m_nPortals = 1;
		M.m_lPortalLeaves[3].m_iiPortals = 3;
		M.m_lPortalLeaves[2].m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, -5, -5), CVec3Dfp32(10, 5, 5));
		Fill<uint16>(M.m_liPortals, {0, 0, 1, 1});
		M.m_lPortals.SetLen(2);
		M.m_lPortals[0].m_iPlane = 1;
		M.m_lPortals[0].m_iNodeFront = 4;
		M.m_lPortals[0].m_iNodeBack = 2;
		M.m_lPortals[0].m_iFogPortal = 1;
		M.m_lPortals[1].m_iPlane = 2;
		M.m_lPortals[1].m_iNodeFront = 5;
		M.m_lPortals[1].m_iNodeBack = 4;
		M.m_lPortals[1].m_iFogPortal = 1;
		M.InitializeListPtrs();
		m_spView->m_liPLClipVolume.SetLen(4);
		for (int i = 0; i < 4; i++)
			m_spView->m_liPLClipVolume[i] = 1;
		M.m_pView = m_spView;
	}
	void TearDown() override { m_spModel->m_pView = nullptr; }

	uint16 MarksOfAllNodes() const
	{
		uint16 Marks = 0;
		for (int i = 0; i < m_spModel->m_lNodes.Len(); i++)
			Marks |= m_spModel->m_lNodes[i].m_Flags & 0x0D00;
		return Marks;
	}
};

CPixel32 Fog(int _Alpha)
{
	return CPixel32((uint32(_Alpha) << 24) | kFogRGB);
}
} // namespace

TEST(BSPFog, BlendMovesChannelsByAtMostTheSecondAlpha)
{
	const CPixel32 A(16, 100, 200, 64);
	EXPECT_EQ(uint32(CXR_Model_BSP::Fog_Blend(A, CPixel32(255, 0, 0, 0))), uint32(A));
	EXPECT_EQ(uint32(CXR_Model_BSP::Fog_Blend(A, CPixel32(1, 2, 3, 255))), uint32(CPixel32(1, 2, 3, 255)));
	const CPixel32 R = CXR_Model_BSP::Fog_Blend(A, CPixel32(255, 90, 150, 32));
	EXPECT_EQ(R.GetR(), 48);
	EXPECT_EQ(R.GetG(), 90) << "a difference within the alpha moves all the way";
	EXPECT_EQ(R.GetB(), 168);
	EXPECT_EQ(R.GetA(), 96);
	EXPECT_EQ(CXR_Model_BSP::Fog_Blend(CPixel32(0, 0, 0, 250), CPixel32(0, 0, 0, 20)).GetA(), 255);
}

TEST_F(CFogWorld, LeafFogGoldens)
{
	struct SCase
	{
		fp32 m_Attenuation;
		fp32 m_Density;
		CVec3Dfp32 m_A, m_B;
		int m_Alpha;
	};
	const SCase lCases[] = {
		{0.01f, 2.56f, CVec3Dfp32(1, 0, 0), CVec3Dfp32(9, 0, 0), 10},     // 8 x 0.005 = 0.04
		{0.01f, 2.56f, CVec3Dfp32(1, 0, 50), CVec3Dfp32(9, 0, 50), 5},    // half density above the plane
		{0.02f, 2.56f, CVec3Dfp32(1, 0, 25), CVec3Dfp32(9, 0, 25), 5},    // the same through the attenuation
		{0.0f, 2.56f, CVec3Dfp32(1, 0, 500), CVec3Dfp32(9, 0, 500), 10},  // no attenuation: full density
		{0.01f, 5.12f, CVec3Dfp32(1, 0, 0), CVec3Dfp32(9, 0, 0), 20},     // twice the density
		{0.01f, 2.56f, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 200), 64},   // end moved to z = 100: 0.25
		{0.01f, 2.56f, CVec3Dfp32(0, 0, 150), CVec3Dfp32(0, 0, 300), 0},  // beyond the fading range
		{0.01f, 2.56f, CVec3Dfp32(3, 1, 0), CVec3Dfp32(3, 1, 0), 0},      // zero length
		{0.01f, 512.0f, CVec3Dfp32(1, 0, 0), CVec3Dfp32(9, 0, 0), 255},   // saturates
	};
	for (const SCase& C : lCases)
	{
		m_spModel->m_lMediums[2] = FogMedium(C.m_Attenuation, C.m_Density);
		EXPECT_EQ(uint32(m_spModel->Fog_EvalFogBox(2, C.m_A, C.m_B, 255)), uint32(Fog(C.m_Alpha)))
			<< C.m_Attenuation << " " << C.m_Density << " z " << C.m_A.k[2] << "-" << C.m_B.k[2];
	}
	EXPECT_EQ(uint32(m_spModel->Fog_EvalFogBox(1, CVec3Dfp32(-9, 0, 0), CVec3Dfp32(-1, 0, 0), 255)), 0u)
		<< "a leaf without fog";
	EXPECT_THROW(m_spModel->Fog_EvalFogBox(4, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), 255), CCException);
}

TEST_F(CFogWorld, TraceBoundTraceAndRelease)
{
	CXR_Model_BSP& M = *m_spModel;
	const int iNode = M.Fog_TraceBound(CBox3Dfp32(CVec3Dfp32(-5, -1, -1), CVec3Dfp32(15, 1, 1)));
	EXPECT_EQ(iNode, 1);
	EXPECT_TRUE(M.m_lNodes[4].m_Flags & 0x0400);
	EXPECT_TRUE(M.m_lNodes[5].m_Flags & 0x0400) << "reached through the portal";
	EXPECT_FALSE(M.m_lNodes[2].m_Flags & 0x0400) << "clear air is not flooded";

	// Inside the fog leaf the tree gives the leaf's own fog.
	const CVec3Dfp32 A(1, 0, 0), B(9, 0, 0);
	EXPECT_EQ(uint32(M.Fog_TraceLine_r(1, A, B, 255)), uint32(M.Fog_EvalFogBox(2, A, B, 255)));
	EXPECT_EQ(uint32(M.Fog_TraceLine_r(1, A, B, 0)), 0u) << "limit 0";
	EXPECT_EQ(uint32(M.Fog_TraceLine_r(0, A, B, 255)), 0u) << "node 0";
	// Across all three leaves: clear air, 10 units (13) and 5 units (6) blended.
	const CVec3Dfp32 lP[] = {CVec3Dfp32(-5, 0, 0), CVec3Dfp32(5, 0, 0)};
	CPixel32 lFog[2];
	M.Fog_Trace(iNode, CVec3Dfp32(15, 0, 0), lP, 2, lFog);
	EXPECT_EQ(uint32(lFog[0]), uint32(Fog(19)));
	EXPECT_EQ(uint32(lFog[1]), uint32(Fog(12)))
		<< "5 units in leaf 2 (alpha 6), 5 units in leaf 3 (alpha 6)";
	M.Fog_TraceBoundRelease(iNode);
	EXPECT_EQ(MarksOfAllNodes(), 0) << "no enabled, flood or medium mark is left";

	// A box inside one structure leaf: the context is that leaf, traced from its medium.
	const int iLeaf = M.Fog_TraceBound(CBox3Dfp32(CVec3Dfp32(2, -1, -1), CVec3Dfp32(8, 1, 1)));
	EXPECT_EQ(iLeaf, 4);
	M.Fog_Trace(iLeaf, B, &A, 1, lFog);
	EXPECT_EQ(uint32(lFog[0]), uint32(Fog(10)));
	M.Fog_TraceBoundRelease(iLeaf);
	EXPECT_EQ(MarksOfAllNodes(), 0);
}

TEST_F(CFogWorld, ClipFogLeavesTraceThroughTheTree)
{
	CXR_Model_BSP& M = *m_spModel;
	const int iNode = M.Fog_TraceBound(CBox3Dfp32(CVec3Dfp32(-5, -1, -1), CVec3Dfp32(15, 1, 1)));
	const CVec3Dfp32 A(5, 0, 0), B(15, 0, 0);
	EXPECT_EQ(uint32(M.Fog_EvalLeaf(1, 2, A, B, 255)), uint32(Fog(13))) << "the leaf's medium alone: 10 units";
	M.m_lPortalLeaves[2].m_ContainsMedium |= XW_MEDIUM_CLIPFOG;
	EXPECT_EQ(uint32(M.Fog_EvalLeaf(1, 2, A, B, 255)), uint32(Fog(12))) << "two pieces of 5 units: 6 + 6";
	M.Fog_TraceBoundRelease(iNode);
}

TEST_F(CFogWorld, VisibleFogPortals)
{
	CXR_Model_BSP& M = *m_spModel;
	uint16 liPortals[4] = {};
	m_spView->m_EyePos = CVec3Dfp32(-3, 0, 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(1, liPortals, 4), 1);
	EXPECT_EQ(liPortals[0], 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(1, liPortals, 0), 0);
	EXPECT_TRUE(m_Env.Written("(CXR_Model_BSP::Fog_GetVisiblePortals) Too many fog-portals."));
	// Leaf 2 from the camera at x = 5 sees neither portal from its front.
	m_spView->m_EyePos = CVec3Dfp32(5, 0, 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(1, liPortals, 4), 0) << "the camera behind the portal";
	m_spView->m_EyePos = CVec3Dfp32(12, 0, 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(3, liPortals, 4), 1);
	m_spView->m_liPLClipVolume[2] = 0;
	EXPECT_EQ(M.Fog_GetVisiblePortals(3, liPortals, 4), 0) << "the leaf behind is not visible";
	M.m_lPortals[0].m_iFogPortal = 0;
	m_spView->m_EyePos = CVec3Dfp32(-3, 0, 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(1, liPortals, 4), 0) << "not a fog portal";
}

TEST_F(CFogWorld, VertexFogEvaluatesASharedVertexOnce)
{
	CXR_Model_BSP& M = *m_spModel;
	Fill(M.m_lVertices, {CVec3Dfp32(1, 0, 0), CVec3Dfp32(3, 0, 0), CVec3Dfp32(5, 0, 0), CVec3Dfp32(7, 0, 0)});
	const uint16 liV[] = {0, 1, 2, 1, 2, 3};
	M.m_liVertices.Insertx(0, liV, 6);
	M.m_lFaces.SetLen(2);
	M.m_lFaces[0].m_iiVertices = 0;
	M.m_lFaces[0].m_nVertices = 3;
	M.m_lFaces[1].m_iiVertices = 3;
	M.m_lFaces[1].m_nVertices = 3;
	M.InitializeListPtrs();
	m_spView->m_EyePos = CVec3Dfp32(9, 0, 0);
	const uint16 liFaces[] = {0, 1};
	M.Fog_VertexFogBSP(2, liFaces, 2, false);
	ASSERT_EQ(M.m_nFogTags, 4) << "vertices 1 and 2 are shared";
	const int lAlpha[] = {10, 8, 5, 3}; // 8, 6, 4 and 2 units at 0.005
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(int(M.m_lFogVertexData[i]), i);
		EXPECT_EQ(uint32(M.m_lFogVertexColors[i]), uint32(Fog(lAlpha[i]))) << i;
	}
	M.Fog_VertexFogBSP(2, liFaces, 1, false);
	EXPECT_EQ(M.m_nFogTags, 4) << "done vertices are not evaluated again";
	M.Fog_ClearVertexTags();
	EXPECT_EQ(M.m_nFogTags, 0);
	// With the flood fill around the pass the same colours come out and no mark stays.
	M.Fog_VertexFogBSP(2, liFaces, 2, true);
	EXPECT_EQ(uint32(M.m_lFogVertexColors[0]), uint32(Fog(10)));
	EXPECT_EQ(MarksOfAllNodes(), 0);
}

TEST_F(CFogWorld, FogPortalRenderState)
{
	NTestSupport::CRecordingRC RC;
	CRC_Viewport VP;
	RC.Create(nullptr, nullptr);
	TPtr<CXR_VBManager> spVBM = NTestSupport::NewBegunVBM(RC, VP, 1 << 14, 64);
	ASSERT_TRUE(spVBM);
	TPtr<CXR_FogState> spFS = new CXR_FogState;
	spFS->m_TextureID_FogTable = 55;
	CXR_Model_BSP& M = *m_spModel;
	M.m_lMediums[2].m_FogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 2), 3);
	M.m_lMediums[2].m_FogColor = CPixel32(255, 51, 0, 0);
	CRC_Attributes A;
	A.SetDefault();
	A.Attrib_Enable(0x4);
	ASSERT_TRUE(M.Fog_SetAttrib(spFS, spVBM, &A, 2, CVec3Dfp32(7, 8, 9), false));
	EXPECT_EQ(A.m_ZCompare, 3);
	EXPECT_EQ(A.m_RasterMode, 1) << "alphablend";
	EXPECT_FALSE(A.m_Flags & 0x4);
	EXPECT_EQ(A.m_TextureID[0], 55);
	EXPECT_EQ(A.m_TexGenMode[0], 2);
	const fp32 lParams[12] = {0, 0, -0.02f, 0.97f, 7, 8, 9, 2.56f / 1024.0f, 1.0f, 0.2f, 0, 1};
	for (int i = 0; i < 12; i++)
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[0][0][i], lParams[i]) << i;
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CXR_Model_BSP::Fog_SetAttrib) Not a fog PL."), 0);

	ASSERT_TRUE(M.Fog_SetAttrib(nullptr, spVBM, &A, 1, CVec3Dfp32(0, 0, 0), true)) << "a leaf without fog";
	EXPECT_EQ(A.m_RasterMode, 5) << "alphaadd";
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CXR_Model_BSP::Fog_SetAttrib) Not a fog PL."), 1);
	TPtr<CXR_VBManager> spFull = NTestSupport::NewBegunVBM(RC, VP, 16, 16);
	EXPECT_FALSE(M.Fog_SetAttrib(spFS, spFull, &A, 2, CVec3Dfp32(0, 0, 0), false));

	// The stream of a fog portal of two faces (a triangle and a quad) over vertices 4-8.
	const uint16 liV[] = {0, 0, 0, 4, 5, 6, 5, 6, 7, 8};
	M.m_liVertices.Insertx(0, liV, 10);
	M.m_lFogPortals.SetLen(2);
	M.m_lFogPortals[1].m_iVertices = 4;
	M.m_lFogPortals[1].m_nVertices = 5;
	M.m_lFogPortals[1].m_iFaces = 0;
	M.m_lFogPortals[1].m_nFaces = 2;
	M.m_lFogPortalFaces.SetLen(2);
	M.m_lFogPortalFaces[0].m_iiVertices = 3;
	M.m_lFogPortalFaces[0].m_nVertices = 3;
	M.m_lFogPortalFaces[1].m_iiVertices = 6;
	M.m_lFogPortalFaces[1].m_nVertices = 4;
	int nWords = 0;
	const uint16* piPrim = M.Fog_PortalStream(spVBM, 1, nWords);
	ASSERT_NE(piPrim, nullptr);
	const uint16 lExpect[] = {5 * 256 + 4, 3, 0, 1, 2, 6 * 256 + 4, 4, 1, 2, 3, 4, 256};
	ASSERT_EQ(nWords, 12);
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(piPrim[i], lExpect[i]) << i;
	EXPECT_EQ(M.Fog_PortalStream(spFull, 1, nWords), nullptr);
	EXPECT_EQ(nWords, 0);
	EXPECT_THROW(M.Fog_PortalStream(spVBM, 2, nWords), CCException);
}

// ---------------------------------------------------------------------------------
// Dynamic lights

namespace
{
// One structure leaf (node 1, portal leaf 1) holding four faces on the plane z = 0,
// each the square 0..10 x 0..10 wound clockwise seen from above: 0 light-mapped, 1
// vertex-lit, 2 neither, 3 light-mapped with a "nodynamiclight" surface.
class CLightWorld : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	TPtr<CXR_Model_BSP> m_spModel = new CXR_Model_BSP;
	TPtr<CBSPModel_ViewInstance> m_spView = new CBSPModel_ViewInstance;

	void SetUp() override
	{
		CXR_Model_BSP& M = *m_spModel;
		Fill(M.m_lPlanes, {CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0)});
		Fill(M.m_lVertices, {CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 10, 0), CVec3Dfp32(10, 10, 0), CVec3Dfp32(10, 0, 0)});
		const uint16 liV[] = {0, 1, 2, 3};
		M.m_liVertices.Insertx(0, liV, 4);
		M.m_lFaces.SetLen(4);
		const int lFlags[] = {XW_FACE_LIGHTMAP, XW_FACE_LIGHTVERTICES, 0, XW_FACE_LIGHTMAP};
		for (int i = 0; i < 4; i++)
		{
			M.m_lFaces[i].m_nVertices = 4;
			M.m_lFaces[i].m_Flags = uint16(lFlags[i]);
			M.m_lFaces[i].m_iSurface = i == 3 ? 1 : 0;
		}
		Fill<uint16>(M.m_liFaces, {0, 1, 2, 3});
		Fill(M.m_lNodes, {CBSP_Node(), StructLeaf(0, 1, 0, 4, 0)});
		M.m_lPortalLeaves.SetLen(2);
		M.m_lPortalLeaves[1].m_iNode = 1;
		M.m_lMappings.SetLen(1);
		for (int i = 0; i < 2; i++)
		{
			TPtr<CXW_Surface> spS = new CXW_Surface;
			spS->m_Flags = i ? XW_SURFFLAGS_NODYNAMICLIGHT : 0;
			M.m_lspSurfaces.Add(spS);
		}
		SetCapacity(4);
		M.InitializeListPtrs();
		m_spView->m_liPLClipVolume.SetLen(2);
		m_spView->m_liPLClipVolume[1] = 1;
		M.m_pView = m_spView;
		CXR_Model_BSP::ms_spWLS = new CXR_WorldLightState;
		CXR_Model_BSP::ms_spWLS->Create(4, 64, 0);
	}
	void TearDown() override
	{
		m_spModel->m_pView = nullptr;
		CXR_Model_BSP::ms_spWLS = nullptr;
		CXR_Model_BSP::ms_bLightSingleSided = false;
	}
	void SetCapacity(int _n)
	{
		m_spModel->m_liTagFaces.SetLen(m_spModel->m_lFaces.Len());
		for (int i = 0; i < m_spModel->m_liTagFaces.Len(); i++)
			m_spModel->m_liTagFaces[i] = 0;
		m_spModel->m_lTagBatch.SetLen(_n);
		m_spModel->m_nLightTagged = 0;
	}
	void AddLight(const CVec3Dfp32& _Pos, fp32 _Range)
	{
		CXR_Model_BSP::ms_spWLS->AddDynamic(_Pos, CVec3Dfp32(1, 1, 1), _Range, 0, 0);
	}
	// A spline brush of two faces whose boxes are the unit cubes at _x and _x + 5.
	TPtr<CSplineBrush> AddBrush(fp32 _x)
	{
		TPtr<CSplineBrush> spB = new CSplineBrush;
		spB->m_BoundBox = CBox3Dfp32(CVec3Dfp32(_x, 0, 0), CVec3Dfp32(_x + 6, 1, 1));
		spB->m_lFaces.SetLen(2);
		for (int f = 0; f < 2; f++)
		{
			spB->m_lFaces[f].m_Bound = CBox3Dfp32(CVec3Dfp32(_x + 5 * f, 0, 0), CVec3Dfp32(_x + 5 * f + 1, 1, 1));
			spB->m_lFaces[f].m_pSurface = nullptr;
			spB->m_lFaces[f].m_LightMask = 0;
		}
		const int n = m_spModel->m_lspSplineBrushes.Len();
		m_spModel->m_lspSplineBrushes.SetLen(n + 1);
		m_spModel->m_lspSplineBrushes[n] = spB;
		return spB;
	}
	uint16 Mask(int _iFace) const { return m_spModel->m_liTagFaces[_iFace]; }
};
} // namespace

TEST_F(CLightWorld, SphereOutsideOneEdgeDoesNotReachTheFace)
{
	CXR_Model_BSP& M = *m_spModel;
	EXPECT_TRUE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(5, 5, 1), 2));
	EXPECT_TRUE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(12, 5, 1), 3)) << "2 beyond the edge, radius 3";
	EXPECT_FALSE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(15, 5, 1), 3)) << "5 beyond the edge";
	EXPECT_FALSE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(5, -4, 1), 3));
	EXPECT_FALSE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(-4, 5, 1), 3));
}

TEST_F(CLightWorld, TaggingFacesAndUntagging)
{
	CXR_Model_BSP& M = *m_spModel;
	AddLight(CVec3Dfp32(5, 5, 1), 3);
	AddLight(CVec3Dfp32(5, 5, 2), 3);
	AddLight(CVec3Dfp32(15, 5, 1), 3); // past the edge x = 10 by more than its range
	AddLight(CVec3Dfp32(5, 5, 4), 3);  // beyond its range from the plane
	M.Light_TagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 2);
	EXPECT_EQ(M.m_lTagBatch[0], 0u);
	EXPECT_EQ(M.m_lTagBatch[1], 1u);
	EXPECT_EQ(Mask(0), 3) << "a second light adds its bit without a second entry";
	EXPECT_EQ(Mask(1), 3);
	EXPECT_EQ(Mask(2), 0) << "neither light-mapped nor vertex-lit";
	EXPECT_EQ(Mask(3), 0) << "nodynamiclight";
	EXPECT_EQ(M.m_lPortalLeaves[1].m_LightMarker, -1);
	M.Light_UnTagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 0);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(Mask(i), 0);

	// A leaf the view does not see is not walked.
	m_spView->m_liPLClipVolume[1] = 0;
	M.Light_TagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 0);
}

TEST_F(CLightWorld, SingleSidedLighting)
{
	CXR_Model_BSP& M = *m_spModel;
	CXR_Model_BSP::ms_bLightSingleSided = true;
	M.Light_FlagTree_r(1, CVec3Dfp32(5, 5, 0), 3, 1);
	EXPECT_EQ(Mask(0), 1) << "a light on the plane (m = 0) still tags";
	M.Light_FlagTree_r(1, CVec3Dfp32(5, 5, -1), 3, 2);
	EXPECT_EQ(Mask(0), 1) << "behind the face";
	CXR_Model_BSP::ms_bLightSingleSided = false;
	M.Light_FlagTree_r(1, CVec3Dfp32(5, 5, -1), 3, 2);
	EXPECT_EQ(Mask(0), 3);
}

TEST_F(CLightWorld, LightsPastTheMaskWidthsTagNothing)
{
	CXR_Model_BSP& M = *m_spModel;
	TPtr<CSplineBrush> spB = AddBrush(2);
	for (int i = 0; i < 20; i++)
		AddLight(CVec3Dfp32(5, 0.5f, 1), 3);
	M.Light_TagDynamics();
	EXPECT_TRUE(m_Env.Written("\xA7" "cf80WARNING: Too many dynamic lights 20/16"));
	EXPECT_EQ(M.m_nLightTagged, 3) << "each face and the brush listed once";
	EXPECT_EQ(Mask(0), 0xFFFF) << "lights 17 to 20 reach no face";
	EXPECT_EQ(uint32(spB->m_lFaces[0].m_LightMask), 0xFFFFFu) << "a spline face takes all 20";
	EXPECT_EQ(M.m_lSBLightMask[0], 0xFFFFFu);
	M.Light_UnTagDynamics();

	// 40 lights: spline masks stop at 32 lights, and no shift goes past the word.
	for (int i = 20; i < 40; i++)
		AddLight(CVec3Dfp32(5, 0.5f, 1), 3);
	M.Light_TagDynamics();
	EXPECT_TRUE(m_Env.Written("\xA7" "cf80WARNING: Too many dynamic lights 40/16"));
	EXPECT_EQ(Mask(0), 0xFFFF);
	EXPECT_EQ(uint32(spB->m_lFaces[0].m_LightMask), 0xFFFFFFFFu);
	EXPECT_EQ(uint32(spB->m_lFaces[1].m_LightMask), 0xFFFFFFFFu);
	M.Light_UnTagDynamics();
	EXPECT_EQ(spB->m_lFaces[0].m_LightMask, 0);
	EXPECT_EQ(M.m_lSBLightMask[0], 0u);
}

TEST_F(CLightWorld, SplineBrushTagging)
{
	CXR_Model_BSP& M = *m_spModel;
	TPtr<CSplineBrush> spNear = AddBrush(2);
	TPtr<CSplineBrush> spFar = AddBrush(50);
	AddLight(CVec3Dfp32(2.5f, 0.5f, 3), 2.6f); // reaches the first face of the near brush only
	M.Light_TagDynamics();
	EXPECT_EQ(spNear->m_lFaces[0].m_LightMask, 1);
	EXPECT_EQ(spNear->m_lFaces[1].m_LightMask, 0) << "its box lies beyond the range";
	EXPECT_EQ(spFar->m_lFaces[0].m_LightMask, 0);
	ASSERT_EQ(M.m_nLightTagged, 1) << "the face plane lies beyond the range";
	EXPECT_EQ(M.m_lTagBatch[0], (1u << 24) + 0u);
	// A brush already carrying the bit is not listed again.
	M.Light_FlagSplineBrush(0, CVec3Dfp32(2.5f, 0.5f, 3), 2.6f, 1);
	EXPECT_EQ(M.m_nLightTagged, 1);
	M.Light_UnTagDynamics();
	EXPECT_EQ(spNear->m_lFaces[0].m_LightMask, 0);

	// With a link context the brushes come from the visible leaves the light reaches.
	TPtr<CBSP_LinkContext> spLink = new CBSP_LinkContext;
	M.m_nStructureLeaves = 2;
	spLink->Create(m_spModel, 2, 8);
	spLink->Insert(1, 1); // the far brush only, in portal leaf 1
	M.m_spSBLink = spLink;
	CXR_Model_BSP::ms_spWLS->AddDynamic(CVec3Dfp32(50.5f, 0.5f, 3), CVec3Dfp32(1, 1, 1), 2.6f, 0, 0);
	M.Light_TagDynamics();
	EXPECT_EQ(spNear->m_lFaces[0].m_LightMask, 0) << "not filed in the leaf";
	EXPECT_EQ(spFar->m_lFaces[0].m_LightMask, 2);
	M.Light_UnTagDynamics();
	M.m_spSBLink = nullptr;
}

TEST_F(CLightWorld, FullListStopsTaggingAndWarnsAtUntag)
{
	CXR_Model_BSP& M = *m_spModel;
	SetCapacity(1);
	AddLight(CVec3Dfp32(5, 5, 1), 3);
	M.Light_TagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 1);
	EXPECT_EQ(Mask(1), 0);
	M.Light_UnTagDynamics();
	EXPECT_TRUE(m_Env.Written("Reached maximum dynamically lit elements (1)"));
	EXPECT_EQ(Mask(0), 0);
}

TEST_F(CLightWorld, PreLitColoursOfVertexLitFaces)
{
	CXR_Model_BSP& M = *m_spModel;
	CBSP_Face& F = M.m_lFaces[1];
	F.m_iLightInfo = 0;
	F.m_nLightInfo = 2;
	M.m_lLightVerticesInfo.SetLen(2);
	M.m_lLightVerticesInfo[0].m_iLight = 1;
	M.m_lLightVerticesInfo[0].m_iLightVertices = 0;
	M.m_lLightVerticesInfo[1].m_iLight = 2;
	M.m_lLightVerticesInfo[1].m_iLightVertices = 4;
	M.m_lLightVertices.SetLen(8);
	for (int i = 0; i < 4; i++)
	{
		M.m_lLightVertices[i] = CPixel32(200, 100, 0, 255);
		M.m_lLightVertices[4 + i] = CPixel32(100, 100, 100, 255);
	}
	CPixel32 lOut[4];
	// Without an intensity table: the first colours copied, the others added through
	// the white intensity 0x00FFFFFF (255/256), saturating.
	CXR_Model_BSP::ms_spWLS = new CXR_WorldLightState;
	M.GetLightVertices(1, lOut);
	EXPECT_EQ(lOut[0].GetR(), 255);
	EXPECT_EQ(lOut[3].GetG(), 199);
	EXPECT_EQ(lOut[3].GetB(), 99);
	// With one: each colour scaled by its light's intensity first.
	CXR_Model_BSP::ms_spWLS->Create(4, 4, 0);
	CXR_Model_BSP::ms_spWLS->m_lLightIDs[1].m_Color = 0x00808080;
	CXR_Model_BSP::ms_spWLS->m_lLightIDs[2].m_Color = 0x00000000;
	M.GetLightVertices(1, lOut);
	EXPECT_NEAR(lOut[2].GetR(), 100, 1);
	EXPECT_NEAR(lOut[2].GetG(), 50, 1);
	EXPECT_EQ(lOut[2].GetB(), 0);
}

TEST_F(CLightWorld, AttenuationProjectionGoldens)
{
	CXR_Model_BSP& M = *m_spModel;
	CXR_Light L;
	L.m_Color = CVec3Dfp32(1, 1, 1);
	L.m_Range = 4;
	L.m_RangeInv = 0.25f;
	CVec2Dfp32 lTV[6];
	CPixel32 lCol[6];
	// At its full range from the plane: black, the largest scale 0.125 / cos(pi/4).
	L.m_Pos = CVec3Dfp32(5, 5, 4);
	M.Light_ProjectDynamic(0, L, lTV, lCol, 2);
	EXPECT_EQ(uint32(lCol[2]), 0xFF000000u);
	EXPECT_NEAR(lTV[2].k[0], -5 * 0.1767767f + 0.5f, 1e-5);
	EXPECT_NEAR(lTV[2].k[1], -5 * 0.1767767f + 0.5f, 1e-5);
	EXPECT_NEAR(lTV[4].k[0], 5 * 0.1767767f + 0.5f, 1e-5) << "vertex (10, 10)";
	// A quarter of the range left: intensity 0.25, scale 0.125 / cos(0.75 pi/4).
	L.m_Pos = CVec3Dfp32(5, 5, 3);
	M.Light_ProjectDynamic(0, L, lTV, lCol, 0);
	EXPECT_EQ(uint32(lCol[0]), 0xFF404040u);
	EXPECT_NEAR(lTV[2].k[0], 5 * 0.1503364f + 0.5f, 1e-5);
	EXPECT_NEAR(lTV[1].k[1], 5 * 0.1503364f + 0.5f, 1e-5) << "vertex (0, 10)";

	// Arbitrary vertices against an attenuation plane.
	L.m_Pos = CVec3Dfp32(0, 0, 2);
	const CVec3Dfp32 lV[] = {CVec3Dfp32(2, 1, 1), CVec3Dfp32(0, 0, 10), CVec3Dfp32(-4, 2, 2)};
	CXR_Model_BSP::Light_ProjectDynamic_3(L, CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0),
		CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0), 3, lV, lTV, lCol);
	EXPECT_EQ(uint32(lCol[0]), 0xFFBFBFBFu) << "0.75";
	EXPECT_EQ(uint32(lCol[1]), 0xFF000000u) << "beyond the range";
	EXPECT_EQ(uint32(lCol[2]), 0xFFFFFFFFu) << "on the light's plane";
	EXPECT_NEAR(lTV[0].k[0], 0.75f, 1e-6);
	EXPECT_NEAR(lTV[0].k[1], 0.625f, 1e-6);
	EXPECT_NEAR(lTV[2].k[0], 0.0f, 1e-6);
}

TEST(BSPLightPasses, AttenuationPlanesAndTheCachedSinglePass)
{
	CRenderEnv Env;
	NTestSupport::CRecordingRC RC;
	CRC_Viewport VP;
	RC.Create(nullptr, nullptr);
	TPtr<CXR_VBManager> spVBM = NTestSupport::NewBegunVBM(RC, VP, 1 << 14, 64);
	ASSERT_TRUE(spVBM);
	CXR_Model_BSP::ms_TextureID_Attn3RGBA = 77;
	const CXR_Light L(CVec3Dfp32(2, 4, 8), CVec3Dfp32(1, 0.5f, 0), 4, 0, 0);
	CRC_Attributes A;
	A.SetDefault();
	ASSERT_TRUE(CXR_Model_BSP::Light_SetAttenuation(spVBM, &A, L, 2));
	EXPECT_EQ(A.m_TextureID[2], 77);
	EXPECT_EQ(A.m_TextureID[3], 77);
	EXPECT_EQ(A.m_TexGenMode[2] & 0xFF, 0x11) << "object-linear s and t";
	const fp32 lS2[] = {0.125f, 0, 0, 0.25f}, lT2[] = {0, 0.125f, 0, 0}, lS3[] = {0, 0, 0.125f, -0.5f},
				 lT3[] = {0, 0, 0, 0.5f};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[2][0][i], lS2[i]);
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[2][1][i], lT2[i]);
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[3][0][i], lS3[i]);
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[3][1][i], lT3[i]);
	}

	// One block per light, reused for a second surface, emptied by untagging.
	CXR_VertexBuffer VB1, VB2, VB3;
	ASSERT_TRUE(CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(spVBM, &VB1, 3, L));
	ASSERT_TRUE(CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(spVBM, &VB2, 3, L));
	EXPECT_EQ(VB1.m_pAttrib, VB2.m_pAttrib);
	EXPECT_EQ(uint32(VB1.m_Color), 0xFFFF8000u);
	EXPECT_EQ(VB1.m_pAttrib->m_RasterMode, 4);
	EXPECT_TRUE(VB1.m_pAttrib->m_Flags & 0x800);
	EXPECT_FALSE(VB1.m_pAttrib->m_Flags & 0x4);
	ASSERT_TRUE(CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(spVBM, &VB3, 40, L)) << "past the cache";
	EXPECT_NE(VB3.m_pAttrib, VB1.m_pAttrib);
	{
		TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
		spModel->Light_UnTagDynamics();
	}
	EXPECT_EQ(CXR_Model_BSP::ms_lpLightAttrib[3], nullptr);

	// A heap too small for the block draws nothing.
	TPtr<CXR_VBManager> spFull = NTestSupport::NewBegunVBM(RC, VP, 16, 16);
	CXR_VertexBuffer VB4;
	EXPECT_FALSE(CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(spFull, &VB4, 5, L));
	EXPECT_EQ(VB4.m_pAttrib, nullptr);
	EXPECT_EQ(CXR_Model_BSP::ms_lpLightAttrib[5], nullptr);
	CXR_Model_BSP::ms_TextureID_Attn3RGBA = 0;
}
