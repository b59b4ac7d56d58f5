// Rendering of the triangle-mesh model into a vertex-buffer manager, read back from
// the manager's list: the level of detail a distance picks, the white silhouettes of
// view mode 3, hidden surfaces, edge lines, the per-pixel path's shadow volumes and
// depth pass, view culling and a failing scene-graph query, an exhausted heap.
#include "TriMeshModelSupport.h"

#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContext.h"
#include "Solids/XWSolid.h"
#include "TestEngine.h"
#include "XRAnimState.h"
#include "XRFogState.h"
#include "XRLight.h"
#include "XRShader.h"
#include "Raster/MRC_Capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace NMeshTest;
using namespace NTestSupport;
using namespace NTriMeshTest;

namespace
{
// The test engine with the frame driver's view mode and level-of-detail scale.
class CRenderEngine : public CTestEngine
{
public:
	int m_ViewMode = 0;
	fp32 m_LODScale = 1.0f;
	uint32 m_EngineFlags = 0;
	int m_AllowVBIDs = 0;
	int GetViewMode() override { return m_ViewMode; }
	int GetAllowVBIDs() override { return m_AllowVBIDs; }
	uint32 GetEngineFlags() override { return m_EngineFlags; }
	fp32 GetLODScale() override { return m_LODScale; }
};

// A view clip that sees everything or nothing, and whose scene-graph query may throw.
class CTestClip : public CXR_ViewClipInterface
{
public:
	bool m_bVisible = true;
	bool m_bThrow = false;
	int m_nSceneGraph = 0;
	void View_Init_2(int, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_Init(int, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_SetCurrent(int, CXR_SceneGraphInstance*) override {}
	bool View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override { return m_bVisible; }
	bool View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override
	{
		return m_bVisible;
	}
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*, int) override
	{
		return m_bVisible;
	}
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*,
		int) override
	{
		m_nSceneGraph++;
		if (m_bThrow)
			ThrowError_static("View_GetClip_Box_SceneGraph", "Broken scene graph.");
		return m_bVisible;
	}
};

class TriMeshRender : public ::testing::Test
{
protected:
	CModelEnv m_Env;
	TPtr<CXR_VBManager> m_spVBM = new CXR_VBManager;
	CRenderEngine m_Engine;
	CXR_AnimStateRec m_State;
	CMat4Dfp32 m_World, m_View;

	void SetUp() override
	{
		m_spVBM->Create(1 << 20, 64);
		m_spVBM->Begin(nullptr);
		m_Engine.m_pVBM = m_spVBM;
		m_Engine.m_pTC = m_Env.m_Render.m_spTC;
		m_World.Unit();
		m_View.Unit();
	}
	void Render(CXR_Model_TriangleMesh* _pM, fp32 _Distance, CXR_ViewClipInterface* _pClip = nullptr, int _Flags = 0)
	{
		m_View = Translate(CVec3Dfp32(0, 0, _Distance));
		_pM->OnRender(&m_Engine, nullptr, m_spVBM, _pClip, m_Engine.m_spWLS, &m_State, m_World, m_View, _Flags);
	}
	// A model of two levels below it (switch distances 10 and 20), drawing only edges.
	TPtr<CXR_Model_TriangleMesh> LODModel()
	{
		TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
		spM->m_lLODBias.Add(10.0f);
		spM->m_lLODBias.Add(20.0f);
		spM->m_lspLOD.Add(MakeBoxModel(0.5f));
		spM->m_lspLOD.Add(MakeBoxModel(0.25f));
		spM->m_RenderFlags = CTM_RFLAGS_EDGES | CTM_RFLAGS_NOSURFACES;
		return spM;
	}
	// A model whose box cluster has two vertex frames (frame 1 one unit along x) in a
	// two-second cycle: a vertex-animated mesh.
	TPtr<CXR_Model_TriangleMesh> VertexAnimModel()
	{
		TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
		TPtr<CTM_Cluster> spC = MakeCluster(spM, BoxCorners(1.0f), BoxTriangles(), 2);
		spC->CreateEdges();
		spC->m_iSurface = 0;
		spC->m_AnimTime = 2.0f;
		spM->m_lspClusters[0] = spC;
		spM->m_MeshFlags |= TM_MESH_VERTEXANIM;
		return spM;
	}
	// The cluster's primitive stream: one triangle-list entry of its triangles (39 words
	// for a box).
	static void AddPrimitiveStream(CTM_Cluster* _pC)
	{
		const int nTri = _pC->m_lTriangles.Len();
		_pC->m_liPrimitives.Add(uint16(((2 + 3 * nTri) << 8) | CRC_RIP_TRIANGLES));
		_pC->m_liPrimitives.Add(uint16(nTri));
		for (int t = 0; t < nTri; t++)
			for (int k = 0; k < 3; k++)
				_pC->m_liPrimitives.Add(_pC->m_lTriangles[t].m_iV[k]);
		_pC->m_liPrimitives.Add(0x0100);
	}
	// Which level's frame-0 positions the listed buffer _i draws (-1: none of them).
	int LevelOf(CXR_Model_TriangleMesh* _pM, int _i)
	{
		const CVec3Dfp32* pV = m_spVBM->GetVB(_i)->m_pV;
		if (pV == _pM->m_lspClusters[0]->GetVertices(0))
			return 0;
		for (int l = 0; l < _pM->m_lspLOD.Len(); l++)
			if (pV == _pM->m_lspLOD[l]->m_lspClusters[0]->GetVertices(0))
				return l + 1;
		return -1;
	}
};
} // namespace

TEST_F(TriMeshRender, DistancePicksTheLevel)
{
	TPtr<CXR_Model_TriangleMesh> spM = LODModel();
	struct CCase
	{
		fp32 m_Distance;
		fp32 m_LODScale;
		int m_RenderFlags; // added to edges and no surfaces
		int m_Flags;
		int m_Level;
	};
	const CCase lCases[] = {
		{5, 1, 0, 0, 0},    // nearer than every switch distance: this model
		{15, 1, 0, 0, 1},
		{25, 1, 0, 0, 2},
		{15, 2, 0, 0, 2},   // the scale multiplies the distance
		{5, 1, CTM_RFLAGS_MINLOD, 0, 2},
		{5, 1, 0, 8, 2},    // flag 8 forces the lowest level
		{25, 1, 0, 4, 0},   // flag 4: no choice, this model
	};
	for (const CCase& Case : lCases)
	{
		m_spVBM->Begin(nullptr);
		m_Engine.m_LODScale = Case.m_LODScale;
		spM->m_RenderFlags = CTM_RFLAGS_EDGES | CTM_RFLAGS_NOSURFACES | Case.m_RenderFlags;
		Render(spM, Case.m_Distance, nullptr, Case.m_Flags);
		ASSERT_EQ(m_spVBM->GetVBCount(), 1) << Case.m_Distance;
		EXPECT_EQ(LevelOf(spM, 0), Case.m_Level) << Case.m_Distance << " " << Case.m_Flags;
	}
	// The level drawn takes this model's render flags.
	EXPECT_EQ(spM->m_lspLOD[1]->m_RenderFlags, spM->m_RenderFlags);
	// The level-of-detail offset is added before the scale.
	m_spVBM->Begin(nullptr);
	m_Engine.m_LODScale = 1.0f;
	spM->m_RenderFlags = CTM_RFLAGS_EDGES | CTM_RFLAGS_NOSURFACES;
	m_Engine.SetVar(XR_ENGINE_LODOFFSET, 8);
	Render(spM, 5);
	EXPECT_EQ(LevelOf(spM, 0), 1);
}

TEST_F(TriMeshRender, ViewModeThreeDrawsWhiteSilhouettes)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_lLODBias.Add(10.0f);
	spM->m_lspLOD.Add(MakeBoxModel(0.5f));
	m_Engine.m_ViewMode = 3;
	const int WhiteID = m_Env.m_Render.m_spTC->GetTextureID("Z_WHITE");
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	// max(n - 2, 0) = entry 0 of the lower levels, whatever the distance.
	EXPECT_EQ(LevelOf(spM, 0), 1);
	EXPECT_EQ(uint32(pVB->m_Color), 0xffffffffu);
	EXPECT_EQ(pVB->m_Priority, 0.0f);
	EXPECT_EQ(pVB->m_pAttrib->m_TextureID[0], WhiteID);
	EXPECT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
	EXPECT_EQ(pVB->m_nPrim, 12);
	// A model drawing primitive lists draws its silhouette from the primitive stream.
	AddPrimitiveStream(spM->m_lspLOD[0]->m_lspClusters[0]);
	spM->m_lspLOD[0]->m_ModeFlags |= CTM_MODE_PRIMITIVES;
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_nPrim, 39);
	// Transparent surfaces have no silhouette; flag 2 alone draws nothing.
	m_spVBM->Begin(nullptr);
	spM->m_lspLOD[0]->m_lspSurfaces[0]->m_Flags |= XW_SURFFLAGS_TRANSPARENT;
	Render(spM, 5);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	m_Engine.m_ViewMode = 0;
	Render(spM, 5, nullptr, 2);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
}

TEST_F(TriMeshRender, EdgesHiddenSurfacesAndMasks)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f, {"Stone", "Glass"});
	spM->m_lspClusters.Add(MakeBoxModel(2.0f)->m_lspClusters[0]);
	spM->m_lspClusters[1]->m_pMesh = spM;
	spM->m_lspClusters[1]->m_iSurface = 1;
	spM->m_RenderFlags = CTM_RFLAGS_EDGES | CTM_RFLAGS_NOSURFACES;
	Render(spM, 5);
	// Render flags 0x30: one edge-line buffer per cluster and nothing else.
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_WIRELIST);
	EXPECT_EQ(pVB->m_nPrim, 2 * spM->m_lspClusters[0]->GetNumEdges());
	EXPECT_EQ(pVB->m_pV, spM->m_lspClusters[0]->GetVertices(0));
	// The buffers' transform is model x view for a stored mesh.
	EXPECT_EQ(pVB->m_pTransform[0]->k[3][2], 5.0f);

	// A surface with flag bit 2 is never drawn; nor one whose mask meets the state's.
	spM->m_lspSurfaces[1]->m_Flags |= XW_SURFFLAGS_INVISIBLE;
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	EXPECT_EQ(m_spVBM->GetVBCount(), 1);
	spM->m_lspSurfaces[0]->m_OcclusionMask = 6;
	m_State.m_SurfaceOcclusionMask = 4;
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	m_State.m_SurfaceOcclusionMask = 0;

	// A cluster without vertex frames has nothing to draw and is passed over; one
	// without edges has no edge lines.
	spM->m_lspSurfaces[1]->m_Flags &= ~uint32(XW_SURFFLAGS_INVISIBLE);
	spM->m_lspClusters[1]->m_lFrames.SetLen(0);
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pV, spM->m_lspClusters[0]->GetVertices(0));
	spM->m_lspClusters[0]->m_lEdges.Clear();
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
}

TEST_F(TriMeshRender, CullingFailuresAndAnExhaustedHeap)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_RenderFlags = CTM_RFLAGS_EDGES | CTM_RFLAGS_NOSURFACES;
	CTestClip Clip;
	Clip.m_bVisible = false;
	Render(spM, 5, &Clip);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	Clip.m_bVisible = true;
	Render(spM, 5, &Clip);
	EXPECT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(Clip.m_nSceneGraph, 0);

	// A throwing scene-graph query: the error line in the log and on the console, no
	// drawing.
	m_spVBM->Begin(nullptr);
	m_State.m_iSceneGraphElement = 3;
	Clip.m_bThrow = true;
	Render(spM, 5, &Clip);
	EXPECT_EQ(Clip.m_nSceneGraph, 1);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	const char* pError = "\xA7" "cf00ERROR: (CXR_Model_TriangleMesh::OnRender) Error when rendering trianglemesh.";
	EXPECT_TRUE(m_Env.m_Log.Has(pError));
	EXPECT_EQ(m_Env.m_Render.Written(pError), 1);

	// No state or no manager: nothing; an exhausted heap: nothing, silently.
	spM->OnRender(&m_Engine, nullptr, m_spVBM, nullptr, nullptr, nullptr, m_World, m_View, 0);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	m_State.m_iSceneGraphElement = -1;
	for (int Heap : {0, 64, 256})
	{
		m_spVBM->Create(Heap, 16);
		m_spVBM->Begin(nullptr);
		Render(spM, 5);
		EXPECT_EQ(m_spVBM->GetVBCount(), 0) << Heap;
	}
}

TEST_F(TriMeshRender, UnifiedPathShadowVolumesAndDepthPass)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	// The cluster's primitive stream: one triangle-list entry of its 12 triangles.
	CTM_Cluster* pC = spM->m_lspClusters[0];
	AddPrimitiveStream(pC);
	spM->m_lspSurfaces[0]->m_Flags |= XW_SURFFLAGS_NEEDDIFFUSE;
	spM->m_RenderFlags = CTM_RFLAGS_NOSURFACES;
	m_Engine.SetVar(XR_ENGINE_MODE, 1);
	CXR_Light Light(CVec3Dfp32(10, 0, 0), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0);
	Light.m_iLight = 2;
	m_Engine.m_spWLS->AddDynamic(Light);
	m_Engine.m_spWLS->InitLinks();
	Render(spM, 5);
	// The light's two stencil passes and the depth pass.
	ASSERT_EQ(m_spVBM->GetVBCount(), 3);
	EXPECT_FLOAT_EQ(m_spVBM->GetVB(0)->m_Priority, 2.1f);
	EXPECT_FLOAT_EQ(m_spVBM->GetVB(1)->m_Priority, 2.2f);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_nPrim, 12);
	const CXR_VertexBuffer* pDepth = m_spVBM->GetVB(2);
	EXPECT_EQ(pDepth->m_Priority, -20.0f);
	EXPECT_EQ(pDepth->m_pAttrib->m_Flags & 0x804, 0x804u);
	EXPECT_EQ(pDepth->m_pN, nullptr);
	EXPECT_EQ(pDepth->m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	EXPECT_EQ(pDepth->m_nPrim, 39);

	// On a render context that runs the shader's two-pass path each light also gets its
	// per-pixel passes, which carry the tangent-space light vectors in coordinate set 0.
	CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	RC.SetCaps(XR_SHADER_CAPS_TWOPASS);
	m_Engine.m_pRC = &RC;
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	EXPECT_GT(m_spVBM->GetVBCount(), 3);
	bool bLit = false;
	for (int i = 0; i < m_spVBM->GetVBCount(); i++)
		if (m_spVBM->GetVB(i)->m_pTV[0] && m_spVBM->GetVB(i)->m_nTVComp[0] == 3)
			bLit = true;
	EXPECT_TRUE(bLit);
	m_Engine.m_pRC = nullptr;

	// Without tangents (a cluster without texture coordinates) no pass at all.
	pC->m_lTFrames.SetLen(0);
	pC->m_lFrames[0].m_lTangentU.Clear();
	pC->m_lFrames[0].m_lTangentV.Clear();
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
}

TEST_F(TriMeshRender, SkinnedClustersAndDisplayedSolids)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	SetInfluences(spM->m_lspClusters[0], std::vector<std::vector<std::pair<int, fp32>>>(8, {{1, 1.0f}}));
	spM->m_MeshFlags |= TM_MESH_BONEDEFORM;
	spM->m_RenderFlags = CTM_RFLAGS_EDGES | CTM_RFLAGS_NOSURFACES | CTM_RFLAGS_SOLIDS;
	spM->m_lSolids.SetLen(1);
	spM->m_lSolids[0].m_lPlanes.SetLen(6);
	for (int i = 0; i < 6; i++)
	{
		CVec3Dfp32 n(0, 0, 0);
		n.k[i / 2] = (i & 1) ? -1.0f : 1.0f;
		spM->m_lSolids[0].m_lPlanes[i] = CPlane3Dfp32(n, -1.0f);
	}
	TPtr<CXR_SkeletonInstance> spInst = MakeSkelInstance({Translate(CVec3Dfp32(0, 0, 0)), Translate(CVec3Dfp32(3, 0, 0))});
	m_State.m_pSkeletonInst = spInst;
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	// Skinned vertices come from the heap, moved by node 1; the transform is the view.
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	EXPECT_NE(pVB->m_pV, spM->m_lspClusters[0]->GetVertices(0));
	EXPECT_EQ(pVB->m_pV[0], CVec3Dfp32(2, -1, -1));
	EXPECT_EQ(pVB->m_pTransform[0]->k[3][0], 0.0f);
	EXPECT_EQ(pVB->m_pTransform[0]->k[3][2], 5.0f);
	// The solid was meshed once for display, with its log line.
	ASSERT_EQ(spM->m_lspDisplaySolids.Len(), 1);
	EXPECT_EQ(spM->m_lspDisplaySolids[0]->m_lspFaces.Len(), 6);
	EXPECT_TRUE(m_Env.m_Log.Has("Solid 0, Planes 6, Final faces 6"));
	Render(spM, 5);
	EXPECT_EQ(m_Env.m_Log.Count("Solid 0,"), 1);
}

TEST_F(TriMeshRender, SurfacePassesAndTheColoursAlpha)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_lspSurfaces[0]->m_DrawOrder = 2.0f;
	spM->m_lspSurfaces[0]->Init();
	struct CCase
	{
		uint32 m_Color;
		uint32 m_SurfFlags;
		fp32 m_Priority;
	};
	// Opaque: base 0 + 5; below alpha 255 or a transparent surface: the transparent base
	// 15; the surface's draw order adds 0.001 per unit.
	const CCase lCases[] = {
		{0xffffffff, 0, 5.002f},
		{0x80ffffff, 0, 15.002f},
		{0xffffffff, XW_SURFFLAGS_TRANSPARENT, 15.002f},
	};
	for (const CCase& Case : lCases)
	{
		m_spVBM->Begin(nullptr);
		m_State.m_Data[0] = int32(Case.m_Color);
		spM->m_lspSurfaces[0]->m_Flags = (spM->m_lspSurfaces[0]->m_Flags & ~uint32(XW_SURFFLAGS_TRANSPARENT)) | Case.m_SurfFlags;
		Render(spM, 5);
		ASSERT_GE(m_spVBM->GetVBCount(), 1) << std::hex << Case.m_Color;
		const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
		EXPECT_NEAR(pVB->m_Priority, Case.m_Priority, 1e-4f) << std::hex << Case.m_Color;
		// Flag 0x1000 below alpha 255: the layer's colour is modulated by the model's.
		EXPECT_NEAR(int(uint32(pVB->m_Color) >> 24), int(Case.m_Color >> 24), 1);
		EXPECT_EQ(pVB->m_pV, spM->m_lspClusters[0]->GetVertices(0));
	}
	// An override surface takes slot 0; a secondary surface draws over it, a little later.
	m_spVBM->Begin(nullptr);
	m_State.m_Data[0] = int32(0xffffffff);
	spM->m_lspSurfaces[0]->m_Flags &= ~uint32(XW_SURFFLAGS_TRANSPARENT);
	TList_Vector<spCXW_Surface> lspExtra;
	lspExtra.Add(MakeSurface("Glow"));
	m_Env.SC()->AddSurfaceList(lspExtra);
	spM->Create("surf=Glow");
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);
	EXPECT_NEAR(m_spVBM->GetVB(1)->m_Priority - m_spVBM->GetVB(0)->m_Priority, 0.001f, 1e-5f);
}

namespace
{
// Fog whose amount is the point's height (0 below z = 0, 255 from z = 1).
class CHeightFog : public CXR_FogInterface
{
public:
	int m_nBounds = 0, m_nReleased = 0;
	int Fog_TraceBound(const CBox3Dfp32&) override { return ++m_nBounds; }
	void Fog_Trace(int, const CVec3Dfp32&, const CVec3Dfp32* _pPoints, int _nPoints, CPixel32* _pFog) override
	{
		for (int i = 0; i < _nPoints; i++)
		{
			const fp32 z = _pPoints[i].z;
			const int a = (z <= 0) ? 0 : (z >= 1) ? 255 : int(z * 255);
			_pFog[i] = CPixel32(0x00808080u | (uint32(a) << 24));
		}
	}
	void Fog_TraceBoundRelease(int) override { m_nReleased++; }
};
} // namespace

TEST_F(TriMeshRender, FogPass)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_lspSurfaces[0]->Init();
	CXR_FogState Fog;
	Fog.Create(&m_Engine);
	CHeightFog Height;
	Fog.AddFogInterface(&Height);
	m_Engine.m_pFogState = &Fog;
	// The view clip says fog applies (render-info bit 2).
	class CFogClip : public CTestClip
	{
	public:
		bool View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo) override
		{
			_pInfo->m_Flags |= 4;
			return true;
		}
	} Clip;
	Render(spM, 5, &Clip);
	EXPECT_EQ(Height.m_nBounds, 1);
	EXPECT_EQ(Height.m_nReleased, 1);
	// The last record is the fog pass: the surface's first priority + 11, colours per
	// vertex from the traced corners, the fog table's texture, raster mode 3.
	ASSERT_GE(m_spVBM->GetVBCount(), 2);
	const CXR_VertexBuffer* pFog = m_spVBM->GetVB(m_spVBM->GetVBCount() - 1);
	EXPECT_NEAR(pFog->m_Priority, 16.0f, 1e-4f);
	ASSERT_NE(pFog->m_pCol, nullptr);
	EXPECT_EQ(pFog->m_pAttrib->m_RasterMode, 3);
	EXPECT_EQ(pFog->m_pAttrib->m_TextureID[0], Fog.m_TextureID_FogTable);
	EXPECT_EQ(pFog->m_pAttrib->m_Flags & 0x4, 0u);
	EXPECT_EQ(pFog->m_nV, 8);
	EXPECT_EQ(pFog->m_pAttrib->m_pVPConst, nullptr);

	// With vertex programs the pass carries no colours but ten constants: the corner
	// fogs in 0-1, the box minimum and the reciprocal extent, with program mode 3.
	for (uint32 Flag : {0x2000u, 0x40000u})
	{
		SCOPED_TRACE(Flag);
		m_Engine.m_EngineFlags = Flag;
		m_spVBM->Begin(nullptr);
		Render(spM, 5, &Clip);
		const CXR_VertexBuffer* pProg = m_spVBM->GetVB(m_spVBM->GetVBCount() - 1);
		EXPECT_NEAR(pProg->m_Priority, 16.0f, 1e-4f);
		EXPECT_EQ(pProg->m_pCol, nullptr);
		const CRC_Attributes* pA = pProg->m_pAttrib;
		EXPECT_EQ(pA->m_RasterMode, 3);
		EXPECT_EQ(pA->m_TextureID[0], Fog.m_TextureID_FogTable);
		ASSERT_NE(pA->m_pVPConst, nullptr);
		EXPECT_EQ(pA->m_nVPConst, 10);
		EXPECT_EQ(pA->m_VPMode & 0xf, 3);
		const CBox3Dfp32 Box = CXR_Model_TriangleMesh::ms_FogBox;
		bool bSawFog = false;
		for (int i = 0; i < 8; i++)
		{
			const CPixel32 c = CXR_Model_TriangleMesh::ms_FogCorners[i];
			EXPECT_FLOAT_EQ(pA->m_pVPConst[i].k[0], c.GetR() / 255.0f);
			EXPECT_FLOAT_EQ(pA->m_pVPConst[i].k[3], c.GetA() / 255.0f);
			bSawFog |= c.GetA() > 0;
		}
		EXPECT_TRUE(bSawFog);
		for (int k = 0; k < 3; k++)
		{
			EXPECT_FLOAT_EQ(pA->m_pVPConst[8].k[k], Box.m_Min[k]);
			EXPECT_FLOAT_EQ(pA->m_pVPConst[9].k[k], 1.0f / (Box.m_Max[k] - Box.m_Min[k]));
		}
		EXPECT_EQ(pA->m_pVPConst[9].k[3], 0.0f);
	}
	m_Engine.m_EngineFlags = 0;
	// A surface without culling has a fog pass without culling.
	EXPECT_TRUE(m_spVBM->GetVB(m_spVBM->GetVBCount() - 1)->m_pAttrib->m_Flags & 0x800);
	spM->m_lspSurfaces[0]->m_Flags |= XW_SURFFLAGS_NOCULL;
	m_spVBM->Begin(nullptr);
	Render(spM, 5, &Clip);
	EXPECT_FALSE(m_spVBM->GetVB(m_spVBM->GetVBCount() - 1)->m_pAttrib->m_Flags & 0x800);
	spM->m_lspSurfaces[0]->m_Flags &= ~uint32(XW_SURFFLAGS_NOCULL);
	EXPECT_FALSE(CXR_Model_TriangleMesh::ms_bFogBoxWorld);
	// A skinned mesh is fogged over its world box, its vertices being in world space.
	SetInfluences(spM->m_lspClusters[0], std::vector<std::vector<std::pair<int, fp32>>>(8, {{0, 1.0f}}));
	spM->m_MeshFlags |= TM_MESH_BONEDEFORM;
	TPtr<CXR_SkeletonInstance> spInst = MakeSkelInstance({Translate(CVec3Dfp32(0, 0, 0))});
	m_State.m_pSkeletonInst = spInst;
	m_World = Translate(CVec3Dfp32(10, 0, 0));
	m_spVBM->Begin(nullptr);
	Render(spM, 5, &Clip);
	EXPECT_TRUE(CXR_Model_TriangleMesh::ms_bFogBoxWorld);
	EXPECT_NEAR(CXR_Model_TriangleMesh::ms_FogBox.m_Min[0], 9.0f, 1e-4f);
	EXPECT_NEAR(CXR_Model_TriangleMesh::ms_FogBox.m_Max[0], 11.0f, 1e-4f);
	const CXR_VertexBuffer* pSkinnedFog = m_spVBM->GetVB(m_spVBM->GetVBCount() - 1);
	EXPECT_EQ(pSkinnedFog->m_pAttrib->m_TextureID[0], Fog.m_TextureID_FogTable);
	ASSERT_NE(pSkinnedFog->m_pCol, nullptr);
	m_State.m_pSkeletonInst = nullptr;
	spM->m_MeshFlags &= ~TM_MESH_BONEDEFORM;
	m_World.Unit();
	// Without fog in the render info there is no fog pass and no trace.
	m_spVBM->Begin(nullptr);
	const int nBefore = m_spVBM->GetVBCount();
	const int nBounds = Height.m_nBounds;
	Render(spM, 5);
	EXPECT_EQ(Height.m_nBounds, nBounds);
	EXPECT_EQ(m_spVBM->GetVBCount(), nBefore + 1);
	m_Engine.m_pFogState = nullptr;
}

TEST_F(TriMeshRender, DeferredDataThatCannotLoadSkipsItsCluster)
{
	const std::string Path = m_Env.m_Dir / "deferred.xmd";
	TPtr<CXR_Model_TriangleMesh> spW = MakeBoxModel(1.0f);
	spW->m_lspClusters.Add(MakeBoxModel(2.0f)->m_lspClusters[0]);
	spW->m_lspClusters[1]->m_pMesh = spW;
	spW->Write(CStr(Path.c_str()));
	m_Env.SetEnv("XDF_CREATE", 1);
	TPtr<CXR_Model_TriangleMesh> spM = new CXR_Model_TriangleMesh;
	spM->Read(CStr(Path.c_str()));
	spM->m_RenderFlags = CTM_RFLAGS_EDGES | CTM_RFLAGS_NOSURFACES;
	// The first cluster is loaded; then the file goes away.
	spM->m_lspClusters[0]->LoadAll();
	std::remove(Path.c_str());
	Render(spM, 5);
	EXPECT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_Env.m_Log.Count("CXR_Model_TriangleMesh::OnRender, Cluster 1 of"), 1);
	m_Env.SetEnv("XDF_CREATE", 0);
}

// The largest cluster a model file holds (32768 triangles with their edges, 65535
// vertices) is written, read back and drawn whole: the triangle counts of the queued
// buffers add up to the model's. One past a limit is refused where it would wrap,
// naming the surface and the limit.
TEST_F(TriMeshRender, AClusterAtTheLimitsIsWrittenReadAndDrawnWhole)
{
	// A grid of _w x _h quads, padded with unused vertices to _nV.
	auto Grid = [](CTriangleMeshCore* _pMesh, int _w, int _h, int _nV) {
		std::vector<CVec3Dfp32> lP;
		for (int v = 0; v < _nV; v++)
			lP.push_back(v < (_w + 1) * (_h + 1) ? CVec3Dfp32(fp32(v % (_w + 1)), fp32(v / (_w + 1)), 0)
												 : CVec3Dfp32(0, 0, 0));
		std::vector<CTM_Triangle> lT;
		for (int y = 0; y < _h; y++)
			for (int x = 0; x < _w; x++)
			{
				const int a = y * (_w + 1) + x, b = a + 1, c = a + _w + 1, d = c + 1;
				lT.push_back(Tri(a, b, d));
				lT.push_back(Tri(a, d, c));
			}
		return MakeCluster(_pMesh, lP, lT);
	};
	TPtr<CXR_Model_TriangleMesh> spM = new CXR_Model_TriangleMesh;
	spM->m_lspSurfaces.Add(MakeSurface("Stone"));
	TPtr<CTM_Cluster> spC = Grid(spM, 128, 128, 65535);
	spC->CreateEdges();
	spM->m_lspClusters.Add(spC);
	spM->CalcBound();
	const std::string Path = m_Env.m_Dir / "limits.xmd";
	spM->Write(CStr(Path.c_str()));

	TPtr<CXR_Model_TriangleMesh> spR = new CXR_Model_TriangleMesh;
	spR->Read(CStr(Path.c_str()));
	ASSERT_EQ(spR->m_lspClusters.Len(), 1);
	EXPECT_EQ(spR->m_lspClusters[0]->GetNumVertices(), 65535);
	EXPECT_EQ(spR->GetParam(4), 32768);
	m_spVBM->Create(16 << 20, 64);
	m_spVBM->Begin(nullptr);
	Render(spR, 5);
	int nDrawn = 0;
	for (int i = 0; i < m_spVBM->GetVBCount(); i++)
	{
		const CXR_VertexBuffer* pVB = m_spVBM->GetVB(i);
		if (pVB->m_PrimType == CRC_PRIMTYPE_TRIANGLELIST && pVB->m_pV == spR->m_lspClusters[0]->GetVertices(0))
		{
			EXPECT_EQ(pVB->m_nV, 65535);
			nDrawn += pVB->m_nPrim;
		}
	}
	EXPECT_EQ(nDrawn, 32768);

	// One past each limit.
	TPtr<CXR_Model_TriangleMesh> spBad = new CXR_Model_TriangleMesh;
	spBad->m_lspSurfaces.Add(MakeSurface("Stone"));
	struct CCase
	{
		const char* m_pWhat;
		std::function<void()> m_Do;
		const char* m_pMessage;
	};
	const std::string BadPath = m_Env.m_Dir / "bad.xmd";
	auto WriteWith = [&](TPtr<CTM_Cluster> _spC) {
		spBad->m_lspClusters.Clear();
		spBad->m_lspClusters.Add(_spC);
		spBad->Write(CStr(BadPath.c_str()));
	};
	const CCase lCases[] = {
		{"vertices", [&] { WriteWith(Grid(spBad, 1, 1, 65536)); },
			"Cluster of surface Stone has 65536 vertices; a cluster holds at most 65535."},
		// 65536 triangles of a list without edges: a record counts 65535.
		{"list triangles", [&] { WriteWith(Grid(spBad, 256, 128, 33153)); },
			"Cluster of surface Stone has 65536 triangles; a cluster holds at most 65535."},
		{"edge triangles at the limit", [&] { Grid(spBad, 128, 128, 16641)->CreateEdges(); }, ""},
		{"edge triangles", [&] {
			 TPtr<CTM_Cluster> sp = Grid(spBad, 128, 128, 16641);
			 sp->m_lTriangles.Add(Tri(0, 1, 2));
			 sp->CreateEdges();
		 },
			"Cluster of surface Stone has 32769 triangles; its edges name at most 32768."},
		// 21846 triangles round vertex 0 sharing no edge: 65538 edges.
		{"edges", [&] {
			 std::vector<CVec3Dfp32> lP(2 * 21846 + 1, CVec3Dfp32(0, 0, 0));
			 std::vector<CTM_Triangle> lT;
			 for (int t = 0; t < 21846; t++)
				 lT.push_back(Tri(0, 2 * t + 1, 2 * t + 2));
			 MakeCluster(spBad, lP, lT)->CreateEdges();
		 },
			"Cluster of surface Stone has more than 65536 edges; triangles name at most 65536."},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(MessageOf(Case.m_Do), Case.m_pMessage) << Case.m_pWhat;
}

TEST_F(TriMeshRender, AVertexAnimatedMeshIsBlendedIntoViewSpace)
{
	TPtr<CXR_Model_TriangleMesh> spM = VertexAnimModel();
	spM->m_RenderFlags = CTM_RFLAGS_EDGES | CTM_RFLAGS_NOSURFACES;
	// Buffers by VB ID are not used for a mesh whose vertices move.
	m_Engine.m_AllowVBIDs = 1;
	m_State.m_AnimTime0 = 0.25f;
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	// Corner 0 (-1, -1, -1) a quarter of the way to frame 1, then moved by the view.
	ASSERT_NE(pVB->m_pV, spM->m_lspClusters[0]->GetVertices(0));
	EXPECT_NEAR(pVB->m_pV[0].x, -0.75f, 1e-5f);
	EXPECT_NEAR(pVB->m_pV[0].y, -1.0f, 1e-5f);
	EXPECT_NEAR(pVB->m_pV[0].z, 4.0f, 1e-5f);
	EXPECT_EQ(pVB->m_VBID, 0);
	// Already in view space: the buffer's transform is the identity, and the lighting
	// space is the view.
	CMat4Dfp32 Unit;
	Unit.Unit();
	ASSERT_TRUE(pVB->m_pTransform[0]);
	EXPECT_TRUE(pVB->m_pTransform[0]->AlmostEqual(Unit, 1e-6f));
	EXPECT_TRUE(CXR_Model_TriangleMesh::ms_LightMat.AlmostEqual(m_View, 1e-6f));

	// The per-pixel path blends the tangents too and draws its depth pass from the
	// blended positions.
	AddPrimitiveStream(spM->m_lspClusters[0]);
	m_Engine.SetVar(XR_ENGINE_MODE, 1);
	m_spVBM->Begin(nullptr);
	spM->m_RenderFlags = CTM_RFLAGS_NOSURFACES;
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_Priority, -20.0f);
	EXPECT_NEAR(pVB->m_pV[0].x, -0.75f, 1e-5f);
	EXPECT_NEAR(pVB->m_pV[0].z, 4.0f, 1e-5f);
}

TEST_F(TriMeshRender, ClustersDrawnFromTheirRegisteredBuffers)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_lspSurfaces[0]->Init();
	// An ID of the model's own container, which the model frees when it dies.
	const int VBID = spM->GetVBContext()->AllocID(spM->GetVBClass(), 0);
	ASSERT_GT(VBID, 0);
	spM->m_lspClusters[0]->m_VBID = VBID;
	m_Engine.m_AllowVBIDs = 1;
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_VBID, VBID);
	EXPECT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_VERTEXBUFFER);
	EXPECT_EQ(pVB->m_piPrim, nullptr);
	EXPECT_EQ(pVB->m_pV, nullptr);
	EXPECT_EQ(pVB->m_pN, nullptr);

	// Skinned on the device (engine flag 0x40): the buffer with the instance's matrices
	// as its palette, under the view transform.
	SetInfluences(spM->m_lspClusters[0], std::vector<std::vector<std::pair<int, fp32>>>(8, {{1, 1.0f}}));
	spM->m_MeshFlags |= TM_MESH_BONEDEFORM;
	TPtr<CXR_SkeletonInstance> spInst = MakeSkelInstance({Translate(CVec3Dfp32(0, 0, 0)), Translate(CVec3Dfp32(3, 0, 0))});
	m_State.m_pSkeletonInst = spInst;
	m_Engine.m_EngineFlags = 0x40;
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_VBID, VBID);
	EXPECT_EQ(pVB->m_pMatrixPalette, spInst->m_pBoneTransform);
	EXPECT_EQ(pVB->m_nMatrixPalette, 2);
	EXPECT_EQ(pVB->m_pTransform[0]->k[3][0], 0.0f);
	EXPECT_EQ(pVB->m_pTransform[0]->k[3][2], 5.0f);

	// The silhouette of a registered buffer: the buffer in the white texture.
	m_Engine.m_ViewMode = 3;
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_VBID, VBID);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pMatrixPalette, spInst->m_pBoneTransform);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_TextureID[0], m_Env.m_Render.m_spTC->GetTextureID("Z_WHITE"));

	// A registered buffer cannot take a colour of its own: asked for one, the warning.
	m_spVBM->Begin(nullptr);
	CXR_Model_TriangleMesh::ms_pVBM = m_spVBM;
	CXR_Model_TriangleMesh::ms_pEngine = &m_Engine;
	CXR_Model_TriangleMesh::ms_bVBIDs = 1;
	spM->Cluster_RenderSingleColor(spM->m_lspClusters[0], CPixel32(0xff00ff00));
	CXR_Model_TriangleMesh::ms_pVBM = nullptr;
	CXR_Model_TriangleMesh::ms_pEngine = nullptr;
	CXR_Model_TriangleMesh::ms_bVBIDs = 0;
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_VBID, VBID);
	EXPECT_NE(uint32(m_spVBM->GetVB(0)->m_Color), 0xff00ff00u);
	EXPECT_EQ(m_Env.m_Render.Written("\xA7" "cf80WARNING: (CXR_Model_TriangleMesh::Cluster_RenderSingleColor) HW Color != 0xffffffff"), 1);
	m_State.m_pSkeletonInst = nullptr;
}

TEST_F(TriMeshRender, WithoutAnEngineOrLights)
{
	// No engine: no fog, surface options or buffer IDs, light scale 1; the surface pass
	// finds the registered surface context.
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_lspSurfaces[0]->Init();
	spM->m_RenderFlags = CTM_RFLAGS_EDGES;
	m_View = Translate(CVec3Dfp32(0, 0, 5));
	spM->OnRender(nullptr, nullptr, m_spVBM, nullptr, nullptr, &m_State, m_World, m_View, 0);
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_PrimType, CRC_PRIMTYPE_WIRELIST);
	EXPECT_NEAR(m_spVBM->GetVB(1)->m_Priority, 5.0f, 1e-5f);
	EXPECT_EQ(m_spVBM->GetVB(1)->m_pV, spM->m_lspClusters[0]->GetVertices(0));
	EXPECT_EQ(CXR_Model_TriangleMesh::ms_LightScale, 1.0f);
	EXPECT_EQ(CXR_Model_TriangleMesh::ms_pEngine, nullptr);

	// A skeleton instance without matrices is no skeleton: the mesh is drawn unskinned.
	SetInfluences(spM->m_lspClusters[0], std::vector<std::vector<std::pair<int, fp32>>>(8, {{1, 1.0f}}));
	spM->m_MeshFlags |= TM_MESH_BONEDEFORM;
	TPtr<CXR_SkeletonInstance> spEmpty = new CXR_SkeletonInstance;
	ASSERT_EQ(spEmpty->m_pBoneTransform, nullptr);
	m_State.m_pSkeletonInst = spEmpty;
	m_spVBM->Begin(nullptr);
	Render(spM, 5);
	ASSERT_GE(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pV, spM->m_lspClusters[0]->GetVertices(0));
	m_State.m_pSkeletonInst = nullptr;
}

TEST_F(TriMeshRender, TheStatesSurfacesReplaceTheClusters)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_lspSurfaces[0]->Init();
	TPtr<CXW_Surface> spOver = MakeSurface("Over");
	spOver->m_DrawOrder = 3.0f;
	spOver->Init();
	TPtr<CXW_Surface> spThird = MakeSurface("Third");
	spThird->Init();
	TPtr<CXW_Surface> spNoSequence = new CXW_Surface;
	spNoSequence->m_Name = "Bare";
	struct CCase
	{
		const char* m_pName;
		CXW_Surface* m_lpOverride[4];
		std::vector<fp32> m_lPriorities; // of the passes: 5 + slot 0's draw order / 1000, then + 0.001 each
	};
	const CCase lCases[] = {
		{"override 0 in place of the cluster's", {spOver, nullptr, nullptr, nullptr}, {5.003f}},
		// An absent override 1 takes no slot: override 2 is drawn next.
		{"overrides 0 and 2", {spOver, nullptr, spThird, nullptr}, {5.003f, 5.004f}},
		// Override 0 absent: slot 0 stays the cluster's (draw order 0).
		{"override 1 after the cluster's", {nullptr, spThird, nullptr, nullptr}, {5.0f, 5.001f}},
		// A surface without sequences has nothing to evaluate: slot 0 is empty, nothing drawn.
		{"override 0 without sequences", {spNoSequence, spThird, nullptr, nullptr}, {}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		for (int k = 0; k < 4; k++)
			m_State.m_lpSurfaces[k] = Case.m_lpOverride[k];
		m_spVBM->Begin(nullptr);
		Render(spM, 5);
		ASSERT_EQ(m_spVBM->GetVBCount(), int(Case.m_lPriorities.size()));
		for (size_t i = 0; i < Case.m_lPriorities.size(); i++)
			EXPECT_NEAR(m_spVBM->GetVB(int(i))->m_Priority, Case.m_lPriorities[i], 1e-5f) << i;
	}

	// A surface of two sequences (texture 11, then 22) evaluates the state's first
	// sequence number, or with its sequence flag the second one.
	TPtr<CXW_Surface> spSeq = MakeSurface("Seq");
	spSeq->SetNumSequences(2);
	spSeq->m_lspSequences[1]->SetNumKeyFrames(1);
	spSeq->m_lspSequences[1]->m_lspKeys[0]->m_lTextures.Add(spSeq->m_lspSequences[0]->m_lspKeys[0]->m_lTextures[0]);
	spSeq->Init();
	spSeq->m_lspSequences[0]->m_lspKeys[0]->m_lTextures[0].m_TextureID = 11;
	spSeq->m_lspSequences[1]->m_lspKeys[0]->m_lTextures[0].m_TextureID = 22;
	for (int k = 1; k < 4; k++)
		m_State.m_lpSurfaces[k] = nullptr;
	struct CSeqCase
	{
		int m_iController, m_Anim0, m_Anim1, m_TextureID;
	};
	for (const CSeqCase& Case : {CSeqCase{0, 0, 1, 11}, CSeqCase{0, 1, 0, 22}, CSeqCase{1, 0, 1, 22}, CSeqCase{1, 1, 0, 11}})
	{
		SCOPED_TRACE(Case.m_iController * 10 + Case.m_Anim0);
		spSeq->m_iController = Case.m_iController;
		m_State.m_Anim0 = int16(Case.m_Anim0);
		m_State.m_Anim1 = int16(Case.m_Anim1);
		m_State.m_lpSurfaces[0] = spSeq;
		m_spVBM->Begin(nullptr);
		Render(spM, 5);
		ASSERT_EQ(m_spVBM->GetVBCount(), 1);
		EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_TextureID[0], Case.m_TextureID);
	}
	m_State.m_Anim0 = m_State.m_Anim1 = 0;
	for (int k = 0; k < 4; k++)
		m_State.m_lpSurfaces[k] = nullptr;
}

namespace
{
// The wires a capture context recorded: both ends and the colour of each.
std::vector<std::pair<std::vector<fp32>, uint32>> Wires(CRenderContextCapture* _pRC)
{
	std::vector<std::pair<std::vector<fp32>, uint32>> l;
	TPtr<CCaptureBuffer> spBuffer = _pRC->GetCaptureBuffer();
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
	{
		if (spBuffer->GetOp(i).m_Opcode != CAPTURE_OP_WIRE)
			continue;
		const uint8* p = spBuffer->GetOpData(i);
		std::vector<fp32> lEnds(6);
		uint32 Color;
		memcpy(lEnds.data(), p, 6 * sizeof(fp32));
		memcpy(&Color, p + 24, 4);
		l.emplace_back(lEnds, Color);
	}
	spBuffer->Clear();
	return l;
}
} // namespace

TEST_F(TriMeshRender, DisplayedSolidsTakeTheColourOfTheirTypeAndTheMatrixOfTheirNode)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_RenderFlags = CTM_RFLAGS_SOLIDS | CTM_RFLAGS_NOSURFACES;
	// Solid 0: the unit box; solid 1: x <= -1 and x >= 1, which holds nothing.
	spM->m_lSolids.SetLen(2);
	spM->m_lSolids[0].m_lPlanes.SetLen(6);
	for (int i = 0; i < 6; i++)
	{
		CVec3Dfp32 n(0, 0, 0);
		n.k[i / 2] = (i & 1) ? -1.0f : 1.0f;
		spM->m_lSolids[0].m_lPlanes[i] = CPlane3Dfp32(n, -1.0f);
	}
	spM->m_lSolids[1].m_lPlanes.SetLen(2);
	spM->m_lSolids[1].m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 1.0f);
	spM->m_lSolids[1].m_lPlanes[1] = CPlane3Dfp32(CVec3Dfp32(-1, 0, 0), 1.0f);
	CCaptureScene Scene, ExpectedScene;
	ASSERT_TRUE(Scene.m_spRC);
	ASSERT_TRUE(ExpectedScene.m_spRC);
	CRenderContextCapture* pRC = Scene.m_spRC;
	m_View = Translate(CVec3Dfp32(0, 0, 5));
	auto RenderWith = [&] {
		m_spVBM->Begin(nullptr);
		spM->OnRender(&m_Engine, pRC, m_spVBM, nullptr, m_Engine.m_spWLS, &m_State, m_World, m_View, 0);
		return Wires(pRC);
	};
	RenderWith();
	ASSERT_EQ(spM->m_lspDisplaySolids.Len(), 2);
	// The solid that holds nothing has no faces and is not drawn.
	EXPECT_TRUE(m_Env.m_Log.Has("Solid 1, Planes 2, Final faces 0"));

	// The type code's tens pick the colour, its units add red; drawn as the solid's
	// visible wires in that colour.
	const std::pair<int, uint32> lCases[] = {{0, 0xff802020}, {13, 0xffff2080}, {21, 0xff4080ff}, {32, 0xffa0ff80},
		{44, 0xff00ffff}, {47, 0xff00ffff}, {50, 0xffffffff}, {99, 0xffffffff}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.first);
		spM->m_lSolids[0].m_Field2 = uint16(Case.first);
		spM->m_lSolids[1].m_Field2 = uint16(Case.first);
		const auto lDrawn = RenderWith();
		spM->m_lspDisplaySolids[0]->RenderWireVisible(ExpectedScene.m_spRC, m_World, m_View, CPixel32(Case.second));
		const auto lExpected = Wires(ExpectedScene.m_spRC);
		EXPECT_EQ(lExpected.size(), 12u);
		EXPECT_EQ(lDrawn, lExpected);
	}

	// A skinned model draws a solid under its node's matrix; a node past the instance's
	// matrices under the model matrix. The engine's debug flag 1 shows solids too.
	spM->m_RenderFlags = CTM_RFLAGS_NOSURFACES;
	m_Engine.m_DebugFlags = 1;
	TPtr<CXR_SkeletonInstance> spInst = MakeSkelInstance({Translate(CVec3Dfp32(0, 0, 0)), Translate(CVec3Dfp32(3, 0, 0))});
	m_State.m_pSkeletonInst = spInst;
	for (int iNode : {1, 5})
	{
		SCOPED_TRACE(iNode);
		spM->m_lSolids[0].m_iNode = uint16(iNode);
		const auto lDrawn = RenderWith();
		spM->m_lspDisplaySolids[0]->RenderWireVisible(ExpectedScene.m_spRC,
			iNode == 1 ? spInst->m_pBoneTransform[1] : m_World, m_View, CPixel32(0xffffffff));
		const auto lExpected = Wires(ExpectedScene.m_spRC);
		EXPECT_EQ(lExpected.size(), 12u);
		EXPECT_EQ(lDrawn, lExpected);
	}
	// The two placements differ.
	spM->m_lSolids[0].m_iNode = 1;
	const auto lNode1 = RenderWith();
	spM->m_lSolids[0].m_iNode = 5;
	EXPECT_NE(RenderWith(), lNode1);
	// Without an instance in the state the model's default instance places the solids.
	m_State.m_pSkeletonInst = nullptr;
	spM->m_spDefaultSkelInstance = spInst;
	spM->m_lSolids[0].m_iNode = 1;
	EXPECT_EQ(RenderWith(), lNode1);
	spM->m_spDefaultSkelInstance = nullptr;
	m_Engine.m_DebugFlags = 0;
	m_State.m_pSkeletonInst = nullptr;
}

TEST_F(TriMeshRender, UnifiedPathWithoutLightsWithEdgesSurfacesAndSkinning)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->m_lspSurfaces[0]->Init();
	AddPrimitiveStream(spM->m_lspClusters[0]);
	spM->m_RenderFlags = CTM_RFLAGS_NOSURFACES;
	m_Engine.SetVar(XR_ENGINE_MODE, 1);
	CXR_Light Light(CVec3Dfp32(10, 0, 0), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0);
	Light.m_iLight = 2;
	m_Engine.m_spWLS->AddDynamic(Light);
	m_Engine.m_spWLS->InitLinks();
	Render(spM, 5);
	ASSERT_EQ(m_spVBM->GetVBCount(), 3); // the light's two shadow passes and the depth pass
	// Called without lights, the lights of the call before are not kept: the depth pass only.
	m_spVBM->Begin(nullptr);
	spM->OnRender(&m_Engine, nullptr, m_spVBM, nullptr, nullptr, &m_State, m_World, m_View, 0);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_Priority, -20.0f);

	// With edges and surfaces: after the depth pass, per surface the edge lines and the
	// surface drawn over the lighting, 8192 above the opaque priority.
	spM->m_RenderFlags = CTM_RFLAGS_EDGES;
	m_spVBM->Begin(nullptr);
	spM->OnRender(&m_Engine, nullptr, m_spVBM, nullptr, nullptr, &m_State, m_World, m_View, 0);
	ASSERT_EQ(m_spVBM->GetVBCount(), 3);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_Priority, -20.0f);
	EXPECT_EQ(m_spVBM->GetVB(1)->m_PrimType, CRC_PRIMTYPE_WIRELIST);
	EXPECT_NEAR(m_spVBM->GetVB(2)->m_Priority, 8197.0f, 1e-3f);
	EXPECT_EQ(m_spVBM->GetVB(2)->m_pN, spM->m_lspClusters[0]->GetNormals(0));
	// An override surface with nothing to evaluate leaves slot 0 empty: the depth pass
	// alone, no edges and no surface.
	TPtr<CXW_Surface> spBare = new CXW_Surface;
	m_State.m_lpSurfaces[0] = spBare;
	m_spVBM->Begin(nullptr);
	spM->OnRender(&m_Engine, nullptr, m_spVBM, nullptr, nullptr, &m_State, m_World, m_View, 0);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_Priority, -20.0f);
	m_State.m_lpSurfaces[0] = nullptr;

	// Skinned: positions, normals and tangents deformed (node 1 moves by 3 along x).
	SetInfluences(spM->m_lspClusters[0], std::vector<std::vector<std::pair<int, fp32>>>(8, {{1, 1.0f}}));
	spM->m_MeshFlags |= TM_MESH_BONEDEFORM;
	spM->m_RenderFlags = CTM_RFLAGS_NOSURFACES;
	TPtr<CXR_SkeletonInstance> spInst = MakeSkelInstance({Translate(CVec3Dfp32(0, 0, 0)), Translate(CVec3Dfp32(3, 0, 0))});
	m_State.m_pSkeletonInst = spInst;
	m_spVBM->Begin(nullptr);
	spM->OnRender(&m_Engine, nullptr, m_spVBM, nullptr, nullptr, &m_State, m_World, m_View, 0);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer* pDepth = m_spVBM->GetVB(0);
	ASSERT_NE(pDepth->m_pV, spM->m_lspClusters[0]->GetVertices(0));
	EXPECT_EQ(pDepth->m_pV[0], CVec3Dfp32(2, -1, -1));
	ASSERT_NE(CXR_Model_TriangleMesh::ms_pTangU, nullptr);
	ASSERT_NE(CXR_Model_TriangleMesh::ms_pTangU, spM->m_lspClusters[0]->GetTangentU(0));
	EXPECT_EQ(CXR_Model_TriangleMesh::ms_pTangU[0], spM->m_lspClusters[0]->GetTangentU(0)[0]);
	m_State.m_pSkeletonInst = nullptr;
}

// However little heap the manager has, every path queues at most what it queues with
// plenty, never a record half made, and queues it all once the heap suffices.
TEST_F(TriMeshRender, EveryPathSkipsWhatTheHeapCannotHold)
{
	CXR_FogState Fog;
	Fog.Create(&m_Engine);
	CHeightFog Height;
	Fog.AddFogInterface(&Height);
	class CFogClip : public CTestClip
	{
	public:
		bool View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo) override
		{
			_pInfo->m_Flags |= 4;
			return true;
		}
	} FogClip;
	CXR_Light Light(CVec3Dfp32(10, 0, 0), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0);
	Light.m_iLight = 2;
	m_Engine.m_spWLS->AddDynamic(Light);
	m_Engine.m_spWLS->InitLinks();
	TPtr<CXR_SkeletonInstance> spInst = MakeSkelInstance({Translate(CVec3Dfp32(0, 0, 0)), Translate(CVec3Dfp32(3, 0, 0))});
	auto Skinned = [](CXR_Model_TriangleMesh* _pM) {
		SetInfluences(_pM->m_lspClusters[0], std::vector<std::vector<std::pair<int, fp32>>>(8, {{1, 1.0f}}));
		_pM->m_MeshFlags |= TM_MESH_BONEDEFORM;
	};
	struct CCase
	{
		const char* m_pName;
		bool m_bVertexAnim, m_bSkinned, m_bUnified, m_bFog;
		uint32 m_EngineFlags;
		int m_ViewMode;
	};
	const CCase lCases[] = {
		{"surfaces, edges and fog", false, false, false, true, 0, 0},
		{"fog through vertex programs", false, false, false, true, 0x2000, 0},
		{"skinned", false, true, false, false, 0, 0},
		{"vertex animated", true, false, false, false, 0, 0},
		{"per pixel, skinned", false, true, true, false, 0, 0},
		{"per pixel, vertex animated", true, false, true, false, 0, 0},
		{"silhouette", false, false, false, false, 0, 3},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		TPtr<CXR_Model_TriangleMesh> spM = Case.m_bVertexAnim ? VertexAnimModel() : MakeBoxModel(1.0f);
		spM->m_lspSurfaces[0]->Init();
		AddPrimitiveStream(spM->m_lspClusters[0]);
		spM->m_RenderFlags = CTM_RFLAGS_EDGES;
		if (Case.m_bSkinned)
			Skinned(spM);
		m_State.m_pSkeletonInst = Case.m_bSkinned ? spInst.Get() : nullptr;
		m_State.m_AnimTime0 = 0.25f;
		m_Engine.SetVar(XR_ENGINE_MODE, Case.m_bUnified ? 1 : 0);
		m_Engine.m_EngineFlags = Case.m_EngineFlags;
		m_Engine.m_ViewMode = Case.m_ViewMode;
		m_Engine.m_pFogState = Case.m_bFog ? &Fog : nullptr;
		auto Count = [&](int _Heap) {
			m_spVBM->Create(_Heap, 64);
			m_spVBM->Begin(nullptr);
			Render(spM, 5, Case.m_bFog ? &FogClip : nullptr);
			return m_spVBM->GetVBCount();
		};
		const int nFull = Count(1 << 20);
		ASSERT_GE(nFull, 1);
		bool bWhole = false;
		for (int Heap = 0; Heap < (1 << 16) && !bWhole; Heap += 32)
		{
			const int n = Count(Heap);
			ASSERT_LE(n, nFull) << Heap;
			for (int i = 0; i < n; i++)
			{
				const CXR_VertexBuffer* pVB = m_spVBM->GetVB(i);
				ASSERT_TRUE(pVB->m_pAttrib) << Heap << " " << i;
				ASSERT_TRUE(pVB->m_pTransform[0]) << Heap << " " << i;
			}
			bWhole = n == nFull;
		}
		EXPECT_TRUE(bWhole);
	}
	m_State.m_pSkeletonInst = nullptr;
	m_Engine.m_pFogState = nullptr;
	m_Engine.m_ViewMode = 0;
	m_Engine.m_EngineFlags = 0;
	m_Engine.SetVar(XR_ENGINE_MODE, 0);
}

// The shadow volume is cast in the space of the vertices it extrudes: a model away
// from the origin, lit from straight above, casts from above in its own space, whether
// or not its surfaces ask for diffuse light.
TEST_F(TriMeshRender, ShadowVolumesAreCastFromTheLightInTheVerticesSpace)
{
	m_Engine.SetVar(XR_ENGINE_MODE, 1);
	CXR_Light Light(CVec3Dfp32(20, 0, 10), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0);
	Light.m_iLight = 2;
	m_Engine.m_spWLS->AddDynamic(Light);
	m_Engine.m_spWLS->InitLinks();
	m_World = Translate(CVec3Dfp32(20, 0, 0));
	for (uint32 SurfFlags : {uint32(XW_SURFFLAGS_NEEDDIFFUSE), 0u})
	{
		SCOPED_TRACE(SurfFlags);
		TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
		AddPrimitiveStream(spM->m_lspClusters[0]);
		spM->m_lspSurfaces[0]->m_Flags |= SurfFlags;
		spM->m_RenderFlags = CTM_RFLAGS_NOSURFACES;
		m_spVBM->Begin(nullptr);
		Render(spM, 5);
		ASSERT_EQ(m_spVBM->GetVBCount(), 3);
		const CXR_VertexBuffer* pVolume = m_spVBM->GetVB(0);
		EXPECT_FLOAT_EQ(pVolume->m_Priority, 2.1f);
		// The top face is lit: its two triangles as both caps and the four top edges as
		// quads, twelve triangles.
		EXPECT_EQ(pVolume->m_nPrim, 12);
		ASSERT_EQ(pVolume->m_nV, 16);
		// Each far vertex lies on the ray from the light (0, 0, 10 in the model's
		// space) through its near vertex, at the light's range.
		const CVec3Dfp32 L(0, 0, 10);
		for (int i = 0; i < 8; i++)
		{
			const CVec3Dfp32 Near = pVolume->m_pV[i] - L, Far = pVolume->m_pV[8 + i] - L;
			CVec3Dfp32 Cross;
			Near.CrossProduct(Far, Cross);
			EXPECT_NEAR(Cross.Length(), 0.0f, 1e-2f) << i;
			EXPECT_NEAR(Far.Length(), 100.0f, 1e-2f) << i;
		}
	}
	m_World.Unit();
	m_Engine.SetVar(XR_ENGINE_MODE, 0);
}
