// A compiled world through the real engine: a fixture world written to a file, loaded
// by CXR_Model_BSP and rendered by CXR_EngineImpl on the headless display context's
// capture render context. The visible leaves, the records the engine's vertex-buffer
// manager queued and their triangles are checked against the fixture's own records.
#include "BSPFixtureModel.h"
#include "BSPHandMadeModel.h"
#include "BSPModelTestSupport.h"
#include "EngineTestSupport.h"
#include "Raster/MRC_VertexBuffer.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MXR_VBManager.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "WBSPModel.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace NWorldFixture;

namespace
{
// Triangles of a record and of every record chained behind it.
int ChainTriangles(const CXR_VertexBuffer* _pVB)
{
	int n = 0;
	for (const CXR_VertexBuffer* pVB = _pVB; pVB; pVB = pVB->m_pNextVB)
	{
		if (pVB->m_PrimType == CRC_PRIMTYPE_TRIANGLELIST)
			n += pVB->m_nPrim;
		else if (pVB->m_PrimType == CRC_PRIMTYPE_PRIMSTREAM)
			for (CRCPrimStreamIterator It(*pVB); It.IsValid(); It.Next())
			{
				const int nI = CRCPrimStreamIterator::GetTriangleIndexCount(It.GetCurrentType(), It.GetCurrentPointer()[0]);
				n += (nI > 0) ? nI / 3 : 0;
			}
	}
	return n;
}

class BSPEngineFrame : public ::testing::Test
{
protected:
	NEngineTest::CEngineEnv m_E;
	NTestSupport::CTempFolder m_Folder;
	spCTextureContainer_Plain m_spTextures = new CTextureContainer_Plain;
	CXR_EngineImpl* m_pEngine = nullptr;
	TPtr<CXR_Model_BSP> m_spModel;
	CBuiltModel m_Built;

	void TearDown() override
	{
		m_E.m_spEngine = nullptr;
		m_spModel = nullptr;
		// The model's frame pointers name this test's engine and render context.
		NBSPHandMade::ResetFrameStatics();
	}
	// Writes the world, loads its model 0 and gives every surface one layer of a
	// texture of its own, so that each surface is one pass.
	void Load(const CWorldDesc& _Desc)
	{
		CWorldFixture World(_Desc);
		m_Built = World.m_lModels[0];
		const std::string Path = m_Folder.File("world.xw");
		World.Write(Path);
		CDataFile DFile;
		NTestSupport::CBSPModelEnv::OpenModelFile(Path, DFile, 0);
		m_spModel = new CXR_Model_BSP;
		m_spModel->Create(0, &DFile, 0, nullptr);
		for (int s = 0; s < m_spModel->m_lspSurfaces.Len(); s++)
		{
			const CStr Name("BSPE%d", s);
			m_spTextures->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
				CTC_TextureProperties(), 1, Name);
			CXW_Surface* pSurf = m_spModel->m_lspSurfaces[s];
			CXW_SurfaceLayer Layer;
			Layer.SetTextureName(Name.Str());
			pSurf->GetBaseFrame()->m_lTextures.Add(Layer);
			pSurf->Init();
			pSurf->GetBaseFrame()->m_lTextures[0].m_TextureID = m_E.m_Env.m_spTC->GetTextureID(Name.Str());
		}
		// The engine, whose client gives the world in every view's view-clip pass.
		m_pEngine = m_E.NewEngine(2);
		ASSERT_TRUE(m_pEngine);
		m_E.m_Client.m_Enumerate = [this](CXR_Engine* _pEngine, int, int _Pass) {
			CMat4Dfp32 Unit;
			Unit.Unit();
			if (_Pass == XR_ENGINE_PASS_VIEWCLIP)
				_pEngine->Render_AddModel(m_spModel.Get(), Unit, nullptr, XR_MODEL_WORLD);
		};
	}
	// One frame from _Eye looking along _Fwd.
	void Frame(const CVec3Dfp32& _Eye, const CVec3Dfp32& _Fwd)
	{
		CMat4Dfp32 Camera;
		NBSPViewTest::CameraLooking(_Eye, _Fwd).InverseOrthogonal(Camera);
		m_E.Frame(&Camera);
	}
	std::set<int> Visible()
	{
		const CBSPModel_ViewInstance& V = *m_spModel->m_lspViewInstances[0];
		return std::set<int>(V.m_liVisiblePL.GetBasePtr(), V.m_liVisiblePL.GetBasePtr() + V.m_nVisiblePL);
	}
};
} // namespace

// Views of two rooms joined by a doorway: from the first room towards the second both
// are seen, from the far end of the second looking away only the second. Each view
// queues one record per surface its leaves use, whose chains hold every triangle of
// those leaves' faces (a face of n corners is n - 2 triangles), and the capture render
// context receives them.
TEST_F(BSPEngineFrame, ACompiledWorldRendersThroughTheEngine)
{
	Load(CWorldDesc::TwoRooms());
	ASSERT_EQ(m_Built.m_liRoomNode.size(), 2u);
	const struct
	{
		const char* m_pName;
		CVec3Dfp32 m_Eye, m_Fwd;
		std::set<int> m_lVisible; // rooms (= portal leaves)
	} lViews[] = {
		{"from the first room towards the second", CVec3Dfp32(64, 128, 64), CVec3Dfp32(1, 0, 0), {0, 1}},
		{"from the second room away from the first", CVec3Dfp32(300, 128, 64), CVec3Dfp32(1, 0, 0), {1}},
	};
	for (const auto& View : lViews)
	{
		SCOPED_TRACE(View.m_pName);
		Frame(View.m_Eye, View.m_Fwd);
		EXPECT_EQ(Visible(), View.m_lVisible);

		// What the fixture holds for those rooms.
		int nTriangles = 0;
		std::set<int> lSurfaces;
		for (int iRoom : View.m_lVisible)
		{
			const CBSP_Node& Leaf = m_Built.m_lNodes[size_t(m_Built.m_liRoomNode[size_t(iRoom)])];
			for (uint32 i = 0; i < Leaf.m_nFaces; i++)
			{
				const CBSP_CoreFace& Face = m_Built.m_lFaces[m_Built.m_liFaces[Leaf.m_iiFaces + i]];
				nTriangles += int(Face.m_nVertices) - 2;
				lSurfaces.insert(Face.m_iSurface);
			}
		}
		ASSERT_GT(nTriangles, 0);

		CXR_VBManager* pVBM = m_pEngine->m_spVBM;
		EXPECT_EQ(pVBM->GetVBCount(), int(lSurfaces.size()));
		int nQueued = 0;
		for (int i = 0; i < pVBM->GetVBCount(); i++)
			nQueued += ChainTriangles(pVBM->GetVB(i));
		EXPECT_EQ(nQueued, nTriangles);
		EXPECT_GT(m_E.CountOps(CAPTURE_OP_POLYGON), 0);
		EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
	}
}
