// Spline-brush rendering of a BSP model: the box test against clip volumes, the
// culling of the per-leaf and whole-model forms, and the fresh tessellation of a face
// into frame arrays.
#include "BSPFixtureModel.h"
#include "BSPHandMadeModel.h"
#include "BSPModelTestSupport.h"
#include "Raster/MXR_VBManager.h"
#include "TestEngine.h"
#include "XRFogState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using NTestSupport::CBSPModelEnv;

namespace
{
CPlane3Dfp32 Plane(fp32 _x, fp32 _y, fp32 _z, fp32 _d) { return CPlane3Dfp32(CVec3Dfp32(_x, _y, _z), _d); }

CRC_ClipVolume VolumeOf(std::initializer_list<CPlane3Dfp32> _lPlanes)
{
	CRC_ClipVolume V;
	for (const CPlane3Dfp32& P : _lPlanes)
		V.m_Planes[V.m_nPlanes++] = P;
	return V;
}

// What the culling handed on, in order.
class CFaceRecord
{
public:
	CSplineBrush* m_pSB;
	int m_iFace;
	bool m_bDirect;
	int m_iPL;
};
class CRecordingSink : public CXR_Model_BSP::CSplineFaceSink
{
public:
	std::vector<CFaceRecord> m_lFaces;
	void OnSplineFace(CSplineBrush* _pSB, int _iFace, bool _bDirect, int _iPL) override
	{
		m_lFaces.push_back({_pSB, _iFace, _bDirect, _iPL});
	}
};

// The standard fixture world (rooms 0 and 1 of air, room 2 of fog at x 512-640; a
// spline brush of one face bulging up over the floor of room 0) with a view set up in
// room 0.
class CSplineWorld : public ::testing::Test
{
protected:
	CBSPModelEnv m_Env;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	NTestSupport::CTestEngine m_Engine;
	TPtr<CXR_Model_BSP> m_spModel;
	CMat4Dfp32 m_Unit;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_VP.SetBackPlane(4000.0f);
		m_RC.BeginScene(&m_VP);
		m_Unit.Unit();
		NWorldFixture::CWorldFixture W(NWorldFixture::CWorldDesc::Standard());
		m_spModel = m_Env.Load(W);
		ASSERT_EQ(M().m_lspSplineBrushes.Len(), 1);
		ASSERT_TRUE(M().m_spSBLink);
		Init(CVec3Dfp32(40, 128, 100));
	}
	CXR_Model_BSP& M() { return *m_spModel; }
	CBSPModelEnv& Env() { return m_Env; }
	CBSPModel_ViewInstance& View() { return *M().m_lspViewInstances[0]; }
	CSplineBrush& Brush(int _i = 0) { return *M().m_lspSplineBrushes[_i]; }
	CXW_Surface& SurfaceOf(int _iBrush, int _iFace)
	{
		return *M().m_lspSurfaces[int(Brush(_iBrush).m_lFaces[_iFace].m_iSurface)];
	}
	void Init(const CVec3Dfp32& _Eye) { M().View_Init(0, &m_Engine, &m_RC, nullptr, m_Unit, NBSPViewTest::CameraAt(_Eye)); }
	std::vector<CFaceRecord> CullLeaf(int _iPL, CXR_FogState* _pFog = nullptr)
	{
		CRecordingSink Sink;
		M().SplineBrushes_CullLeaf(_iPL, _pFog, Sink);
		return Sink.m_lFaces;
	}
	std::vector<CFaceRecord> CullAll()
	{
		CRecordingSink Sink;
		M().SplineBrushes_CullAll(Sink);
		return Sink.m_lFaces;
	}
	// A second brush: the first turned upside down (its face looks down).
	void AddUpsideDownBrush()
	{
		TPtr<CSplineBrush> spB = new CSplineBrush(Brush());
		CMat4Dfp32 Flip;
		Flip.Unit();
		Flip.k[1][1] = -1;
		Flip.k[2][2] = -1;
		Flip.k[3][1] = 256;
		Flip.k[3][2] = 64;
		spB->Transform(Flip, false, false);
		const int n = M().m_lspSplineBrushes.Len();
		M().m_lspSplineBrushes.SetLen(n + 1);
		M().m_lspSplineBrushes[n] = spB;
	}
};
} // namespace

TEST(BSPSplineRender, BoxTouchesClipVolume)
{
	const CBox3Dfp32 Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 10, 10));
	struct
	{
		const char* m_pCase;
		CRC_ClipVolume m_Volume;
		bool m_bTouches;
	} lCases[] = {
		{"no planes", VolumeOf({}), true},
		{"box behind the plane", VolumeOf({Plane(1, 0, 0, -20)}), true},
		{"straddling", VolumeOf({Plane(1, 0, 0, -5)}), true},
		{"wholly in front by 1", VolumeOf({Plane(1, 0, 0, 1)}), false},
		{"in front by less than 0.001", VolumeOf({Plane(1, 0, 0, 0.0005f)}), true},
		{"in front of the second plane", VolumeOf({Plane(1, 0, 0, -20), Plane(0, 0, 1, 11)}), false},
		{"centre in front, a corner behind", VolumeOf({Plane(0.7071f, 0.7071f, 0, -2)}), true},
	};
	for (const auto& C : lCases)
		EXPECT_EQ(CXR_Model_BSP::BoxTouchesClipVolume(Box, C.m_Volume), C.m_bTouches) << C.m_pCase;
}

TEST_F(CSplineWorld, LeafFormReferencesAFacingFaceOncePerView)
{
	ASSERT_NE(View().m_liPLClipVolume[0], 0);
	const std::vector<CFaceRecord> l = CullLeaf(0);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_pSB, &Brush());
	EXPECT_EQ(l[0].m_iFace, 0);
	EXPECT_FALSE(l[0].m_bDirect);
	EXPECT_EQ(l[0].m_iPL, 0);
	EXPECT_EQ(Brush().m_RenderStamp, View().m_iVisit);
	EXPECT_TRUE(CullLeaf(0).empty()) << "drawn once per frame and view";
	Init(CVec3Dfp32(40, 128, 100));
	EXPECT_EQ(CullLeaf(0).size(), 1u) << "a new view setup draws it again";
}

TEST_F(CSplineWorld, BrushInThreeLeavesIsDrawnThroughTheFirstOnly)
{
	M().m_spSBLink->Insert(0, 1);
	M().m_spSBLink->Insert(0, 2);
	for (int iPL = 0; iPL < 3; iPL++)
		View().m_liPLClipVolume[iPL] = 1;
	// Leaves are rendered far to near; the fog room comes first and draws its faces
	// directly.
	const std::vector<CFaceRecord> l = CullLeaf(2);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_TRUE(l[0].m_bDirect);
	EXPECT_EQ(l[0].m_iPL, 2);
	EXPECT_TRUE(CullLeaf(1).empty());
	EXPECT_TRUE(CullLeaf(0).empty());
}

TEST_F(CSplineWorld, LeafFormCullsWholeBrushes)
{
	CXR_FogState Fog;
	Fog.m_bVertexFog = 1;
	struct
	{
		const char* m_pCase;
		std::function<void()> m_Change;
		CXR_FogState* m_pFog;
		bool m_bDrawn;
	} lCases[] = {
		{"visible", [] {}, nullptr, true},
		{"leaf not visible", [&] { View().m_liPLClipVolume[0] = 0; }, nullptr, false},
		{"beyond the back plane", [&] { View().m_BackPlane = Plane(0, 0, 1, -10); }, nullptr, false},
		{"back plane through the brush", [&] { View().m_BackPlane = Plane(0, 0, 1, -20); }, nullptr, true},
		{"wholly beyond the fog plane", [&] { Fog.m_VertexFogPlane = Plane(0, 0, 1, -10); }, &Fog, false},
		{"fog plane through the brush", [&] { Fog.m_VertexFogPlane = Plane(0, 0, 1, -20); }, &Fog, true},
		{"plane fog off", [&] { Fog.m_VertexFogPlane = Plane(0, 0, 1, -10); Fog.m_bVertexFog = 0; }, &Fog, true},
		{"outside the leaf's clip volume",
			[&] {
				CBSPModel_ViewInstance& V = View();
				CRC_ClipVolume& Clip = V.m_lClipVolumes[V.m_liPLClipVolume[0]];
				Clip.m_nPlanes = 1;
				Clip.m_Planes[0] = Plane(-1, 0, 0, 240); // keeps x >= 240 only
			},
			nullptr, false},
	};
	for (const auto& C : lCases)
	{
		Fog.m_bVertexFog = 1;
		Init(CVec3Dfp32(40, 128, 100));
		C.m_Change();
		const int Stamp = Brush().m_RenderStamp;
		EXPECT_EQ(CullLeaf(0, C.m_pFog).size(), C.m_bDrawn ? 1u : 0u) << C.m_pCase;
		EXPECT_EQ(Brush().m_RenderStamp, C.m_bDrawn ? View().m_iVisit : Stamp) << C.m_pCase;
	}
}

TEST_F(CSplineWorld, FacingTestAndDirectDrawing)
{
	CSplineBrush_Face& F = Brush().m_lFaces[0];
	CXW_Surface& S = SurfaceOf(0, 0);
	// Seen from below the face is skipped unless its surface has "nocull"; an
	// invisible surface is never drawn.
	View().m_EyePos = CVec3Dfp32(128, 128, 2);
	EXPECT_TRUE(CullLeaf(0).empty());
	S.m_Flags |= XW_SURFFLAGS_NOCULL;
	Init(CVec3Dfp32(40, 128, 100));
	View().m_EyePos = CVec3Dfp32(128, 128, 2);
	EXPECT_EQ(CullLeaf(0).size(), 1u);
	S.m_Flags |= XW_SURFFLAGS_INVISIBLE;
	Init(CVec3Dfp32(40, 128, 100));
	EXPECT_TRUE(CullLeaf(0).empty());
	S.m_Flags &= ~(XW_SURFFLAGS_NOCULL | XW_SURFFLAGS_INVISIBLE);

	// Dynamic lights or flag bit 0 send an air-leaf face to the direct path.
	F.m_LightMask = 8;
	Init(CVec3Dfp32(40, 128, 100));
	std::vector<CFaceRecord> l = CullLeaf(0);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_TRUE(l[0].m_bDirect);
	F.m_LightMask = 0;
	F.m_Flags |= SPLINEBRUSH_FACE_DIRECTRENDER;
	Init(CVec3Dfp32(40, 128, 100));
	l = CullLeaf(0);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_TRUE(l[0].m_bDirect);
}

TEST_F(CSplineWorld, WholeModelFormMarksTheFacesItDraws)
{
	AddUpsideDownBrush();
	CSplineBrush_Face& Up = Brush(0).m_lFaces[0];
	CSplineBrush_Face& Down = Brush(1).m_lFaces[0];
	Down.m_Flags |= SPLINEBRUSH_FACE_VISIBLE;
	Up.m_Flags &= ~SPLINEBRUSH_FACE_VISIBLE;
	Brush(0).m_RenderStamp = View().m_iVisit; // no render stamp in this form
	std::vector<CFaceRecord> l = CullAll();
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_pSB, &Brush(0));
	EXPECT_FALSE(l[0].m_bDirect);
	EXPECT_EQ(l[0].m_iPL, 0);
	EXPECT_TRUE(Up.m_Flags & SPLINEBRUSH_FACE_VISIBLE);
	EXPECT_FALSE(Down.m_Flags & SPLINEBRUSH_FACE_VISIBLE);

	// From below the other face; with fog in the view both go direct ("nocull").
	View().m_EyePos = CVec3Dfp32(128, 128, 2);
	l = CullAll();
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_pSB, &Brush(1));
	EXPECT_FALSE(Up.m_Flags & SPLINEBRUSH_FACE_VISIBLE);
	EXPECT_TRUE(Down.m_Flags & SPLINEBRUSH_FACE_VISIBLE);
	SurfaceOf(0, 0).m_Flags |= XW_SURFFLAGS_NOCULL;
	CXR_Model_BSP::ms_RenderState.m_ViewClipInfo.m_Flags = 4;
	l = CullAll();
	CXR_Model_BSP::ms_RenderState.m_ViewClipInfo.m_Flags = 0;
	ASSERT_EQ(l.size(), 2u);
	EXPECT_TRUE(l[0].m_bDirect && l[1].m_bDirect);
	EXPECT_TRUE(Up.m_Flags & SPLINEBRUSH_FACE_VISIBLE);
}

// ---------------------------------------------------------------------------------
// Fresh tessellation
// ---------------------------------------------------------------------------------
namespace
{
class CTessWorld : public CSplineWorld
{
protected:
	CXR_VBManager m_VBM;
	CXR_VertexBuffer m_VB;
	int m_nRows = -1, m_nCols = -1;

	void SetUp() override
	{
		CSplineWorld::SetUp();
		m_VBM.Create(1 << 20, 64);
		m_VBM.Begin(&m_RC);
	}
	bool Tesselate(bool _bNormals = false, bool _bTangents = false)
	{
		m_VB.Clear();
		return CXR_Model_BSP::SplineFace_Tesselate(&Brush(), 0, &m_VBM, &m_VB, _bNormals, _bTangents, m_nRows, m_nCols);
	}
	void SetEdgeTess(fp32 _Tess)
	{
		for (int e = 0; e < Brush().m_lEdgeTess.Len(); e++)
			Brush().m_lEdgeTess[e] = _Tess;
	}
	// The strip of row pair _g as the stream must hold it.
	std::vector<uint16> ExpectedStrip(int _g) const
	{
		std::vector<uint16> l = {uint16((2 * m_nCols + 2) * 256 + 3), uint16(2 * m_nCols)};
		for (int c = 0; c < m_nCols; c++)
		{
			l.push_back(uint16((_g + 1) * m_nCols + c));
			l.push_back(uint16(_g * m_nCols + c));
		}
		return l;
	}
	void ExpectStrips(int _nStrips)
	{
		ASSERT_EQ(m_VB.m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
		ASSERT_EQ(int(m_VB.m_nPrim), _nStrips * (2 * m_nCols + 2));
		for (int g = 0; g < _nStrips; g++)
		{
			const std::vector<uint16> l = ExpectedStrip(g);
			const uint16* p = m_VB.m_piPrim + g * int(l.size());
			EXPECT_EQ(std::vector<uint16>(p, p + l.size()), l) << "strip " << g;
		}
	}
};
} // namespace

TEST_F(CTessWorld, GridStripsAndCoordinates)
{
	ASSERT_TRUE(Tesselate());
	ASSERT_GE(m_nRows, 2);
	ASSERT_GE(m_nCols, 2);
	EXPECT_EQ(int(m_VB.m_nV), m_nRows * m_nCols);
	ASSERT_TRUE(m_VB.m_pV);
	// The grid's corners are the face's corners.
	const CSplineBrush& B = Brush();
	const CVec3Dfp32 c0 = B.Face_EvalXYZ(0, 0, 0), c1 = B.Face_EvalXYZ(0, 1, 1);
	EXPECT_LT(m_VB.m_pV[0].Distance(c0), 0.01f);
	EXPECT_LT(m_VB.m_pV[m_nRows * m_nCols - 1].Distance(c1), 0.01f);
	ExpectStrips(m_nRows - 1);
	EXPECT_TRUE(m_VB.m_pTV[0]);
	EXPECT_EQ(m_VB.m_nTVComp[0], 2);
	EXPECT_FALSE(m_VB.m_pTV[1]) << "no light-map coordinates on a face without a light map";
	EXPECT_FALSE(m_VB.m_pN);

	// A light-mapped face gets both sets; normals and tangents when asked.
	Brush().m_lFaces[0].m_Flags |= SPLINEBRUSH_FACE_LIGHTMAPPED;
	ASSERT_TRUE(Tesselate(true, false));
	EXPECT_TRUE(m_VB.m_pTV[1]);
	EXPECT_EQ(m_VB.m_nTVComp[1], 2);
	ASSERT_TRUE(m_VB.m_pN);
	for (int v = 0; v < m_VB.m_nV; v++)
		EXPECT_NEAR(m_VB.m_pN[v].Length(), 1.0f, 1e-3f) << "vertex " << v;
	EXPECT_GT(m_VB.m_pN[m_nCols + 1].k[2], 0.5f) << "the dome's normals look up";
	EXPECT_FALSE(m_VB.m_pTV[2]);
	ASSERT_TRUE(Tesselate(true, true));
	ASSERT_TRUE(m_VB.m_pTV[2] && m_VB.m_pTV[3]);
	EXPECT_EQ(m_VB.m_nTVComp[2], 3);
	EXPECT_EQ(m_VB.m_nTVComp[3], 3);
}

TEST_F(CTessWorld, ThirtyTwoColumnsStopAtWord952)
{
	SetEdgeTess(31);
	ASSERT_TRUE(Tesselate());
	ASSERT_EQ(m_nRows, 32);
	ASSERT_EQ(m_nCols, 32);
	// Strips of 66 words start at 0, 66, ..., 924; the next would start at 990.
	ExpectStrips(15);
}

TEST_F(CTessWorld, OversizedGridDrawsNothingAndWritesNothing)
{
	for (int e = 0; e < Brush().m_lEdges.Len(); e++)
		Brush().m_lEdges[e].m_TessOverride = 100;
	Brush().Update();
	const int Pos = m_VBM.GetAllocPos();
	EXPECT_FALSE(Tesselate());
	EXPECT_EQ(m_nRows * m_nCols, 0);
	EXPECT_EQ(m_VBM.GetAllocPos(), Pos);
	EXPECT_EQ(Env().m_Render.Written("(CXR_Model_BSP::RenderSplineBrushFace) No vertices in VB."), 1);

	// Strips longer than a stream header can state are not drawn either.
	// Two rows of 200 columns fit the grid, but a strip of 402 words does not fit a
	// stream header.
	SetEdgeTess(1);
	Brush().m_lEdgeTess[1] = 199;
	Brush().m_lEdgeTess[3] = 199;
	EXPECT_FALSE(Tesselate());
	EXPECT_EQ(m_nRows, 2);
	EXPECT_EQ(m_nCols, 200);
}

TEST_F(CTessWorld, RefusedHeapDrawsNothing)
{
	ASSERT_TRUE(Tesselate(true, true));
	const int Need = m_VBM.GetAllocPos();
	for (int Heap : {0, Need / 4, Need / 2, Need - 8})
	{
		m_VBM.Create(Heap, 64);
		m_VBM.Begin(&m_RC);
		EXPECT_FALSE(Tesselate(true, true)) << Heap << " of " << Need;
	}
}

// ---------------------------------------------------------------------------------
// Drawing in a frame
// ---------------------------------------------------------------------------------
namespace
{
// The frame statics as OnRender sets them, over the recording context and a manager
// of the test's own; the render queues and face queues empty.
class CFrameWorld : public CSplineWorld
{
protected:
	CXR_VBManager m_VBM;
	CXR_FogState m_Fog;
	uint32 m_OldOptions = 0;

	void SetUp() override
	{
		CSplineWorld::SetUp();
		m_VBM.Create(1 << 21, 256);
		m_VBM.Begin(&m_RC);
		m_Engine.m_pVBM = &m_VBM;
		m_Engine.m_pRC = &m_RC;
		CXR_Model_BSP::ms_pEngine = &m_Engine;
		CXR_Model_BSP::ms_pRender = &m_RC;
		CXR_Model_BSP::ms_pVBM = &m_VBM;
		CXR_Model_BSP::ms_pVBMatrix = m_VBM.Alloc_M4(m_Unit);
		CXR_Model_BSP::ms_pWMat = &m_Unit;
		CXR_Model_BSP::ms_pVMat = &m_Unit;
		CXR_Model_BSP::ms_pSceneFog = nullptr;
		CXR_Model_BSP::ms_pAnimState = nullptr;
		CXR_Model_BSP::ms_RenderCaps = 0;
		CXR_Model_BSP::ms_BasePriority_Opaque = 0.0f;
		CXR_Model_BSP::ms_BasePriority_Transparent = 15.0f;
		CXR_Model_BSP::ms_nStatSurfaces = 0;
		m_OldOptions = CXR_Model_BSP::ms_RenderState.m_Options;
		CXR_Model_BSP::ms_RenderState.m_ViewClipInfo.Clear();
		M().VB_ClearQueues();
		M().ClearFaceQueues();
		M().Light_UnTagDynamics(); // no light blocks cached from another frame's heap
	}
	void TearDown() override
	{
		M().Light_UnTagDynamics();
		NBSPHandMade::ResetFrameStatics();
		CXR_Model_BSP::ms_RenderState.m_Options = m_OldOptions;
		CXR_Model_BSP::ms_RenderState.m_ViewClipInfo.Clear();
	}
	CSplineBrush_Face& Face() { return Brush().m_lFaces[0]; }
	CXR_VertexBuffer* QueueHead() { return M().m_lVBQueues[Face().m_iVBQueue].m_pVBHead; }
	// Four dynamic lights over the brush, lighting the face with the lights of its mask.
	void AddLights()
	{
		CXR_Model_BSP::ms_spWLS = new CXR_WorldLightState;
		CXR_Model_BSP::ms_spWLS->Create(256, 16, 4);
		for (int i = 0; i < 4; i++)
			CXR_Model_BSP::ms_spWLS->AddDynamic(CVec3Dfp32(128, 128, 40), CVec3Dfp32(1, 1, 1), 200, 0, 0);
	}
	// Gives the floor's surface one plain layer, so that its surface calls draw.
	void AddFloorLayer()
	{
		CXW_Surface& S = SurfaceOf(0, 0);
		CXW_SurfaceLayer Layer;
		Layer.SetTextureName("T");
		S.GetBaseFrame()->m_lTextures.Add(Layer);
		S.Init();
		S.GetBaseFrame()->m_lTextures[0].m_TextureID = 1;
	}
	// Fog in the fog room (leaf 2), the brush filed there and visible.
	void FogRoom()
	{
		M().m_spSBLink->Insert(0, 2);
		View().m_liPLClipVolume[2] = 1;
		CXR_Model_BSP::ms_pSceneFog = &m_Fog;
	}
};
} // namespace

TEST_F(CFrameWorld, CommonFaceCostsOneReference)
{
	const CBSP_VBInfo& Info = *M().m_lspVBInfo[Face().m_iVB];
	M().RenderSplineBrushes(0);
	ASSERT_EQ(Info.m_nPrim, 4) << "one reference block in the face's batch stream";
	EXPECT_EQ(Info.m_piPrim[0], 0x0407);
	EXPECT_EQ(Info.m_piPrim[3], Face().m_nSBPrim);
	EXPECT_EQ(m_VBM.GetVBCount(), 0) << "no vertex work of its own";
	EXPECT_EQ(CXR_Model_BSP::ms_nStatSurfaces, 0);

	// Without the spline-brush link context the per-leaf form draws nothing, and the
	// whole-model form takes the model for false as well.
	M().m_spSBLink = nullptr;
	Init(CVec3Dfp32(40, 128, 100));
	M().RenderSplineBrushes(0);
	EXPECT_EQ(Info.m_nPrim, 4);
	M().RenderSplineBrushes(false);
	EXPECT_EQ(Info.m_nPrim, 8);
}

TEST_F(CFrameWorld, FogLeafFacesAreDrawnDirectlyWithAFogPass)
{
	FogRoom();
	const int nStats = CXR_Model_BSP::ms_nStatSurfaces;
	M().RenderSplineBrushes(2);
	EXPECT_EQ(CXR_Model_BSP::ms_nStatSurfaces, nStats + 1);
	EXPECT_EQ(M().m_lspVBInfo[Face().m_iVB]->m_nPrim, 0) << "not referenced";
	// An unlit face without flag bit 0 joins its render queue; the single-texture fog
	// leaf makes it tessellate afresh.
	CXR_VertexBuffer* pVB = QueueHead();
	ASSERT_TRUE(pVB);
	int nRows = 0, nCols = 0;
	int nV = 0, nI = 0;
	Brush().GetTessSize(0, nV, nI, nRows, nCols, 1024);
	EXPECT_EQ(int(pVB->m_nV), nV);
	EXPECT_EQ(int(pVB->m_nPrim), (nRows - 1) * (2 * nCols + 2));
	// The fog pass: blended ("alphablend", mode 1) without depth writes, above the base
	// pass by ten offsets.
	ASSERT_EQ(m_VBM.GetVBCount(), 1);
	const CXR_VertexBuffer& Fog = *m_VBM.GetVB(0);
	ASSERT_TRUE(Fog.m_pAttrib);
	EXPECT_EQ(Fog.m_pAttrib->m_RasterMode, 1);
	EXPECT_EQ(Fog.m_pAttrib->m_ZCompare, 3);
	EXPECT_FALSE(Fog.m_pAttrib->m_Flags & 0x4);
	EXPECT_TRUE(Fog.m_pAttrib->m_Flags & 0x800);
	EXPECT_FLOAT_EQ(Fog.m_Priority, 10.0f);
	EXPECT_EQ(Fog.m_pV, pVB->m_pV);
	EXPECT_TRUE(Fog.m_pCol);

	// An "addfog" medium adds the fog (mode 5).
	M().m_lPortalLeaves[2].m_ContainsMedium |= XW_MEDIUM_ADDFOG;
	Init(CVec3Dfp32(40, 128, 100));
	View().m_liPLClipVolume[2] = 1;
	M().RenderSplineBrushes(2);
	ASSERT_EQ(m_VBM.GetVBCount(), 2);
	EXPECT_EQ(m_VBM.GetVB(1)->m_pAttrib->m_RasterMode, 5);
}

TEST_F(CFrameWorld, MultiTextureFogLeafFacesGetTheVertexFogPass)
{
	// With two texture units the fog leaf's face keeps its precomputed strips and its
	// fog comes from the vertex-fog pass (base + 11); a clip-fog leaf takes the fog
	// buffer pass (base + 10 offsets) over a fresh tessellation instead.
	FogRoom();
	M().m_lPortalLeaves[2].m_ContainsMedium &= ~XW_MEDIUM_CLIPFOG;
	CXR_Model_BSP::ms_RenderCaps = CXR_Model_BSP::BSP_RENDERCAPS_LIGHTPASSES;
	M().RenderSplineBrushes(2);
	ASSERT_TRUE(QueueHead());
	EXPECT_EQ(QueueHead()->m_piPrim, M().m_liSBPrim.GetBasePtr() + Face().m_iSBPrim);
	ASSERT_EQ(m_VBM.GetVBCount(), 1);
	EXPECT_FLOAT_EQ(m_VBM.GetVB(0)->m_Priority, 11.0f);

	M().m_lPortalLeaves[2].m_ContainsMedium |= XW_MEDIUM_CLIPFOG;
	M().VB_ClearQueues();
	m_VBM.Begin(&m_RC);
	CXR_Model_BSP::ms_pVBMatrix = m_VBM.Alloc_M4(m_Unit);
	Init(CVec3Dfp32(40, 128, 100));
	View().m_liPLClipVolume[2] = 1;
	M().RenderSplineBrushes(2);
	ASSERT_TRUE(QueueHead());
	EXPECT_NE(QueueHead()->m_piPrim, M().m_liSBPrim.GetBasePtr() + Face().m_iSBPrim);
	ASSERT_EQ(m_VBM.GetVBCount(), 1);
	EXPECT_FLOAT_EQ(m_VBM.GetVB(0)->m_Priority, 10.0f);
	CXR_Model_BSP::ms_RenderCaps = 0;
}

TEST_F(CFrameWorld, LeafZeroTakesTheViewClipMedium)
{
	CXR_Model_BSP::ms_pSceneFog = &m_Fog;
	// Leaf 0 counts as no leaf: without fog in the view-clip result the precomputed
	// strips are used.
	ASSERT_TRUE(M().RenderSplineBrushFace(&Brush(), 0, true, 0));
	ASSERT_TRUE(QueueHead());
	EXPECT_EQ(QueueHead()->m_nPrim, Face().m_nSBPrim);
	EXPECT_EQ(QueueHead()->m_piPrim, M().m_liSBPrim.GetBasePtr() + Face().m_iSBPrim);
	// With fog there (and one texture unit) the face is tessellated afresh.
	M().VB_ClearQueues();
	CXR_Model_BSP::ms_RenderState.m_ViewClipInfo.m_MediumFlags = XW_MEDIUM_FOG;
	M().RenderSplineBrushFace(&Brush(), 0, true, 0);
	ASSERT_TRUE(QueueHead());
	EXPECT_NE(QueueHead()->m_piPrim, M().m_liSBPrim.GetBasePtr() + Face().m_iSBPrim);
	// The non-homogeneous fog switched off: no fog at all.
	m_Fog.m_bFogSwitch3 = 0;
	M().VB_ClearQueues();
	M().RenderSplineBrushFace(&Brush(), 0, true, 0);
	EXPECT_EQ(QueueHead()->m_piPrim, M().m_liSBPrim.GetBasePtr() + Face().m_iSBPrim);
}

TEST_F(CFrameWorld, FaceRefusals)
{
	// No vertices: the console line, nothing drawn.
	for (int e = 0; e < Brush().m_lEdges.Len(); e++)
		Brush().m_lEdges[e].m_TessOverride = 100;
	Brush().Update();
	EXPECT_FALSE(M().RenderSplineBrushFace(&Brush(), 0, false, 0));
	EXPECT_EQ(Env().m_Render.Written("(CXR_Model_BSP::RenderSplineBrushFace) No vertices in VB."), 1);
	EXPECT_FALSE(QueueHead());
	EXPECT_EQ(m_VBM.GetVBCount(), 0);
	// No render queues, or no room for a buffer.
	TList_Vector<CBSP_VBQueue> lQueues = M().m_lVBQueues;
	M().m_lVBQueues.SetLen(0);
	EXPECT_FALSE(M().RenderSplineBrushFace(&Brush(), 0, true, 0));
	M().m_lVBQueues = lQueues;
	m_VBM.Create(0, 16);
	m_VBM.Begin(&m_RC);
	EXPECT_FALSE(M().RenderSplineBrushFace(&Brush(), 0, true, 0));
}

TEST_F(CFrameWorld, DirectFacesAndTheirLightPasses)
{
	AddLights();
	AddFloorLayer();
	Face().m_LightMask = 1 | 8;
	M().RenderSplineBrushFace(&Brush(), 0, true, 0);
	EXPECT_FALSE(QueueHead()) << "a lit face is drawn directly";
	// Lights 0 and 3 at base - 1 and base + 0.03 - 1, each in raster mode "add" over
	// the attenuation texture; then the base pass's records.
	std::vector<fp32> lLightPriorities;
	for (int i = 0; i < m_VBM.GetVBCount(); i++)
	{
		const CXR_VertexBuffer& V = *m_VBM.GetVB(i);
		if (V.m_pAttrib && V.m_pAttrib->m_RasterMode == 4 && V.m_pCol)
			lLightPriorities.push_back(V.m_Priority);
	}
	ASSERT_EQ(lLightPriorities.size(), 2u);
	EXPECT_FLOAT_EQ(lLightPriorities[0], -1.0f);
	EXPECT_FLOAT_EQ(lLightPriorities[1], 0.03f - 1.0f);
	EXPECT_GT(m_VBM.GetVBCount(), 2) << "the base pass";

	// A transparent surface may not be lit: the warning, and the mask is dropped.
	SurfaceOf(0, 0).m_Flags |= XW_SURFFLAGS_TRANSPARENT;
	m_VBM.Begin(&m_RC);
	CXR_Model_BSP::ms_pVBMatrix = m_VBM.Alloc_M4(m_Unit);
	M().RenderSplineBrushFace(&Brush(), 0, true, 0);
	EXPECT_EQ(Env().m_Render.Written(std::string("\xA7" "cf80WARNING: Bad surface (Transparent and allowing dynamic lighting) ") +
				  SurfaceOf(0, 0).m_Name.Str()),
		1);
	EXPECT_EQ(Face().m_LightMask, 0);
	for (int i = 0; i < m_VBM.GetVBCount(); i++)
		EXPECT_GE(m_VBM.GetVB(i)->m_Priority, 15.0f - 1.0f) << "only the base pass, at the transparent priority";
}

TEST_F(CFrameWorld, ProgrammableLightPassesKeepThePrecomputedStrips)
{
	AddLights();
	CXR_Model_BSP::ms_RenderCaps = CXR_Model_BSP::BSP_RENDERCAPS_LIGHTPASSES;
	// The programmable passes bind the normalization cube, the single pass the
	// attenuation texture.
	const int32 OldNormalize = CXR_Model_BSP::ms_TextureID_Normalize, OldAttn = CXR_Model_BSP::ms_TextureID_Attenuation;
	CXR_Model_BSP::ms_TextureID_Normalize = 77;
	CXR_Model_BSP::ms_TextureID_Attenuation = 55;
	AddFloorLayer();
	Face().m_LightMask = 1 | 8;
	EXPECT_TRUE(M().RenderSplineBrushFace(&Brush(), 0, true, 0));
	std::vector<const CXR_VertexBuffer*> lLight;
	for (int i = 0; i < m_VBM.GetVBCount(); i++)
		if (m_VBM.GetVB(i)->m_Priority < -0.5f)
			lLight.push_back(m_VBM.GetVB(i));
	ASSERT_EQ(lLight.size(), 2u);
	std::vector<fp32> lPriorities = {lLight[0]->m_Priority, lLight[1]->m_Priority};
	std::sort(lPriorities.begin(), lPriorities.end());
	EXPECT_FLOAT_EQ(lPriorities[0], -1.0f);
	EXPECT_FLOAT_EQ(lPriorities[1], 0.03f - 1.0f);
	for (const CXR_VertexBuffer* pV : lLight)
	{
		ASSERT_TRUE(pV->m_pAttrib);
		EXPECT_EQ(pV->m_pAttrib->m_TextureID[0], 77);
		EXPECT_EQ(pV->m_piPrim, M().m_liSBPrim.GetBasePtr() + Face().m_iSBPrim) << "multi-texture lights keep the strips";
	}
	CXR_Model_BSP::ms_RenderCaps = 0;
	CXR_Model_BSP::ms_TextureID_Normalize = OldNormalize;
	CXR_Model_BSP::ms_TextureID_Attenuation = OldAttn;
}

TEST_F(CFrameWorld, WireGridColours)
{
	CXR_Model_BSP::ms_RenderState.m_Options |= BSP_RENDEROPT_SBWIRE;
	int nV = 0, nI = 0, nRows = 0, nCols = 0;
	Brush().GetTessSize(0, nV, nI, nRows, nCols, 1024);
	auto Colours = [&] {
		std::vector<uint32> l;
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_WireStrip"))
			l.push_back(c.m_Color);
		m_RC.ClearCalls();
		return l;
	};
	// Precomputed strips get no grid.
	M().RenderSplineBrushFace(&Brush(), 0, true, 0);
	EXPECT_TRUE(Colours().empty());
	// Queued: the row pairs in dark red, the rows in grey blue.
	M().RenderSplineBrushFace(&Brush(), 0, false, 0);
	std::vector<uint32> lWant(size_t(nRows - 1), 0xff7f0000u);
	lWant.insert(lWant.end(), size_t(nRows), 0xff3f3f7fu);
	EXPECT_EQ(Colours(), lWant);
	// Drawn directly: the row pairs in dark green.
	Face().m_Flags |= SPLINEBRUSH_FACE_DIRECTRENDER;
	M().RenderSplineBrushFace(&Brush(), 0, false, 0);
	std::fill(lWant.begin(), lWant.begin() + (nRows - 1), 0xff007f00u);
	EXPECT_EQ(Colours(), lWant);
}
