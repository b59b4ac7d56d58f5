// One frame of a world: CXR_Model_BSP::OnRender of a fixture world of 64 box rooms (4 x
// 4 on each of 4 floors, 224 units wide with 32-unit walls between them, joined on each
// floor by 64 x 128 doorways; no PVS), loaded from its world file, drawn into the render
// capture context's vertex-buffer manager: the visible leaves far to near through their
// precomputed face groups (culled against each leaf's render portal) and one surface
// call per render queue. The peer, written here, is the plain way to draw the same
// view: every face of every visible leaf queued and tessellated afresh, no face groups
// and no culling, drained through the same queues. Both draw the leaves of one portal
// walk made before the timing (OnRender with flag bit 0 keeps it), and both report the
// leaves they draw and the triangles queued. What is measured, and what the goal of
// 1.5x holds for, is drawing a walked view: the portal walk is left out of both sides
// (bench_BSPView measures it against a plain frustum test of every leaf). For scale,
// BM_Render_BSP_Walk runs the whole OnRender, walk included, against the same plain
// frame without a walk; that row compares different work and carries no goal.
#include "BSPFixtureModel.h"
#include "BSPModelTestSupport.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MXR_VBManager.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestEngine.h"
#include "XRAnimState.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
class CWorld
{
public:
	NTestSupport::CBSPModelEnv m_Env;
	TPtr<CRenderContextCapture> m_spRC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	NTestSupport::CTestEngine m_Engine;
	spCTextureContainer_Plain m_spTextures = new CTextureContainer_Plain;
	TPtr<CXR_Model_BSP> m_spModel;
	CXR_AnimStateRec m_State;
	CMat4Dfp32 m_Camera;
	CMat4Dfp32 m_Unit;

	CWorld()
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CRenderContextCapture");
		m_spRC = dynamic_cast<CRenderContextCapture*>(spObj.Get());
		m_spRC->Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_VP.SetBackPlane(2048.0f);
		m_spVBM = NTestSupport::NewBegunVBM(*m_spRC, m_VP, 1 << 24, 4096);
		m_Engine.m_pVBM = m_spVBM;
		m_Engine.Engine_SetRenderTarget(m_spRC);
		m_Engine.m_pSC = m_Env.m_SurfaceContext.m_spSC;
		m_Engine.m_pTC = m_Env.m_Render.m_spTC;
		m_Unit.Unit();

		m_spModel = m_Env.Load(NWorldFixture::CWorldFixture(NBSPViewTest::RoomGridDesc()));
		// One textured layer a surface, so every surface call makes a pass.
		for (int s = 0; s < m_spModel->m_lspSurfaces.Len(); s++)
		{
			const CStr Name("BENCHSURF%d", s);
			m_spTextures->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
				CTC_TextureProperties(), 1, Name);
			CXW_Surface* pSurf = m_spModel->m_lspSurfaces[s];
			CXW_SurfaceLayer Layer;
			Layer.SetTextureName("T");
			pSurf->GetBaseFrame()->m_lTextures.Add(Layer);
			pSurf->Init();
			pSurf->GetBaseFrame()->m_lTextures[0].m_TextureID = m_Env.m_Render.m_spTC->GetTextureID(Name.Str());
		}
		// From a corner room, along the floor's diagonal and a little upwards.
		m_Camera = NBSPViewTest::CameraLooking(CVec3Dfp32(40, 60, 100), CVec3Dfp32(1, 0.6f, 0));
		m_spModel->View_Init(0, &m_Engine, m_spRC, nullptr, m_Unit, m_Camera);
		m_spVBM->Begin(m_spRC);
		m_spModel->OnRender(&m_Engine, m_spRC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 0);
	}

	// Triangles in the frame buffers of the render queues.
	int QueuedTriangles()
	{
		int n = 0;
		for (int q = 0; q < m_spModel->m_lVBQueues.Len(); q++)
			for (CXR_VertexBuffer* pVB = m_spModel->m_lVBQueues[q].m_pVBHead; pVB; pVB = pVB->m_pNextVB)
				for (CRCPrimStreamIterator It(*pVB); It.IsValid(); It.Next())
					n += CRCPrimStreamIterator::GetTriangleIndexCount(It.GetCurrentType(), It.GetCurrentPointer()[0]) / 3;
		return n;
	}
};

CWorld& World()
{
	static CWorld s_World;
	return s_World;
}

// Frames of OnRender with _Flags: bit 0 set draws the kept walk, clear walks the
// portals from the camera first.
void RenderFrames(benchmark::State& _State, int _Flags)
{
	CWorld& W = World();
	CXR_Model_BSP& M = *W.m_spModel;
	for (auto _ : _State)
	{
		W.m_spVBM->Begin(W.m_spRC);
		M.OnRender(&W.m_Engine, W.m_spRC, W.m_spVBM, nullptr, nullptr, &W.m_State, W.m_Unit, W.m_Camera, _Flags);
		benchmark::DoNotOptimize(W.m_spVBM->GetVBCount());
	}
	_State.counters["visible_leaves"] = M.m_lspViewInstances[0]->m_nVisiblePL;
	_State.counters["triangles"] = W.QueuedTriangles();
}

void BM_Render_BSP(benchmark::State& _State)
{
	RenderFrames(_State, 1);
}

// The whole frame: OnRender walks the portals, then draws.
void BM_Render_BSP_Walk(benchmark::State& _State)
{
	RenderFrames(_State, 0);
}

// The plain frame: every face of every visible leaf through the face queues,
// tessellated this frame.
void BM_Render_Plain(benchmark::State& _State)
{
	CWorld& W = World();
	CXR_Model_BSP& M = *W.m_spModel;
	for (auto _ : _State)
	{
		W.m_spVBM->Begin(W.m_spRC);
		CXR_Model_BSP::SetEngineStatics(&W.m_Engine, W.m_spRC, W.m_spVBM);
		CMat4Dfp32 ModelToView;
		W.m_Unit.Multiply(W.m_Camera, ModelToView);
		CXR_Model_BSP::ms_pVBMatrix = W.m_spVBM->Alloc_M4(ModelToView);
		CXR_Model_BSP::ms_pWMat = W.m_spVBM->Alloc_M4(W.m_Unit);
		CXR_Model_BSP::ms_pVMat = W.m_spVBM->Alloc_M4(W.m_Camera);
		M.VB_ClearQueues();
		M.ClearFaceQueues();
		const CBSPModel_ViewInstance& View = *M.m_lspViewInstances[0];
		for (int i = View.m_nVisiblePL - 1; i >= 0; i--)
		{
			const CBSP_PortalLeaf& PL = M.m_lPortalLeaves[View.m_liVisiblePL[i]];
			for (int f = 0; f < int(PL.m_nAllFaces); f++)
			{
				const int iFace = M.m_liPLFaces[int(PL.m_iiAllFaces) + f];
				const CBSP_Face& Face = M.m_lFaces[iFace];
				if ((Face.m_Flags & XW_FACE_VISIBLE) && Face.m_iVB >= 0)
					M.m_lVBFaceQueues[Face.m_iVB].Add(iFace);
			}
		}
		M.VB_RenderFaceQueues();
		M.VB_Flush();
		M.VB_RenderQueues();
		benchmark::DoNotOptimize(W.m_spVBM->GetVBCount());
	}
	_State.counters["visible_leaves"] = M.m_lspViewInstances[0]->m_nVisiblePL;
	_State.counters["triangles"] = W.QueuedTriangles();
}
} // namespace

BENCHMARK(BM_Render_BSP);
BENCHMARK(BM_Render_BSP_Walk);
BENCHMARK(BM_Render_Plain);

BENCHMARK_MAIN();
