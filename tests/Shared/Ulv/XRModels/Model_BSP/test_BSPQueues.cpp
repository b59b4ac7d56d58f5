// The BSP model's render queues on hand-made models: references in batch streams
// (the render core's nesting entries, their capacity and the refusals), draining face
// queues in batches and into light passes, flushing batches into render-queue chains,
// the geometry a frame buffer gets, and the surface calls with their priorities,
// light maps and overlays, read back from the vertex-buffer manager's list.
#include "BSPHandMadeModel.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_VertexBuffer.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MXR_VBManager.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TraceBuffer.h"
#include "WBSPModel.h"
#include "WBSPPrim.h"
#include "XRAnimState.h"
#include "XRLight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
using NBSPHandMade::CHandModel;
using NTestSupport::CRecordingRC;
using NTestSupport::CRenderEnv;
using NTestSupport::CSurfaceContextScope;

// A render context whose texture-unit count a test sets.
class CUnitsRC : public CRecordingRC
{
public:
	// SetUp gives every test two units; the lit-face test lowers this to one to see the light
	// passes go away.
	void SetUnits(int _n) { m_GlobalVar10 = _n; }
};

// The words and sub-streams of a frame buffer's primitives, walked by the render
// core's iterator: the triangles of every real entry, in order.
int CountTriangles(const CXR_VertexBuffer& _VB)
{
	int n = 0;
	for (CRCPrimStreamIterator It(_VB); It.IsValid(); It.Next())
	{
		const uint16* p = It.GetCurrentPointer();
		// The word p[0] is the entry's own count. A quad's list block starts 0x0801, 2, so p[0] is
		// 2, which stands for six indices and gives two triangles here.
		n += CRCPrimStreamIterator::GetTriangleIndexCount(It.GetCurrentType(), p[0]) / 3;
	}
	return n;
}

// Runs queue tests on a model built in H. A test adds surfaces and faces, calls Finish and then
// PostRead, fills face queues or tesselates faces directly, flushes the batches into queue chains
// and renders the queues. What was drawn is read back from m_spVBM. The model class keeps its
// frame state in statics, so SetUp sets them for each test and TearDown resets them.
class BSPQueues : public ::testing::Test
{
protected:
	// Members are built in this order and destroyed in reverse, so the render environment exists
	// before the objects below it and outlives them.
	CRenderEnv m_Env;
	CSurfaceContextScope m_SC;
	CUnitsRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CMat4Dfp32 m_Unit;
	spCTextureContainer_Plain m_spTextures = new CTextureContainer_Plain;
	std::map<int, int> m_lTex;
	CHandModel H;

	// The texture id of test texture _k, made on first use.
	int Tex(int _k)
	{
		auto It = m_lTex.find(_k);
		if (It != m_lTex.end())
			return It->second;
		spCImage spImage = NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); });
		// The id is looked up by name, so the texture has to be in the container before
		// GetTextureID is called. Tex(10) becomes "Q10", and the id is kept so that later calls
		// return the same one without adding a second texture.
		const CStr Name("Q%d", _k);
		m_spTextures->AddTexture(spImage, CTC_TextureProperties(), 1, Name);
		return m_lTex[_k] = m_Env.m_spTC->GetTextureID(Name.Str());
	}

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NTestSupport::NewBegunVBM(m_RC, m_VP, 1 << 22, 256);
		// A fatal failure in SetUp keeps the test body from running, so no test starts with a null
		// manager.
		ASSERT_TRUE(m_spVBM);
		m_RC.SetUnits(2);
		m_Unit.Unit();
		CXR_Model_BSP::ms_pEngine = nullptr;
		CXR_Model_BSP::ms_pRender = &m_RC;
		CXR_Model_BSP::ms_pVBM = m_spVBM;
		CXR_Model_BSP::ms_RenderCaps = 0;
		CXR_Model_BSP::ms_pAnimState = nullptr;
		CXR_Model_BSP::ms_ModelColor = CPixel32(0xFFFFFFFF);
		// Both matrix statics point at a member of this fixture, and ms_pRender at another, so
		// they may not be used once the test object is gone.
		CXR_Model_BSP::ms_pWMat = &m_Unit;
		CXR_Model_BSP::ms_pVMat = &m_Unit;
		// This matrix is allocated from the manager's current frame. A test that calls Begin again
		// has to allocate a new one, as the later tests do.
		CXR_Model_BSP::ms_pVBMatrix = m_spVBM->Alloc_M4(m_Unit);
		// These two bases are what the priority checks read: 0 marks a call treated as opaque and
		// 15 one treated as transparent.
		CXR_Model_BSP::ms_BasePriority_Opaque = 0.0f;
		CXR_Model_BSP::ms_BasePriority_Transparent = 15.0f;
		CXR_Model_BSP::ms_bUseVBIDs = false;
		CXR_Model_BSP::ms_nStatSurfaces = 0;
		CXR_Model_BSP::ms_RenderState.m_Options = uint32(BSP_RENDEROPT_DEFAULT);
	}
	// Runs before the fixture's members are destroyed, so the statics that point at them are
	// dropped first.
	void TearDown() override { NBSPHandMade::ResetFrameStatics(); }

	// A surface of two plain layers of textures _Tex and _Tex + 1: its first pass is
	// drawn at the call's priority, the second one offset further.
	int AddSurface(int _Tex, uint32 _Flags = 0, uint32 _LayerFlags = 0)
	{
		const int s = H.AddSurface(_Flags);
		CXW_Surface* pSurf = H.M.m_lspSurfaces[s];
		for (int l = 0; l < 2; l++)
		{
			CXW_SurfaceLayer Layer;
			Layer.SetTextureName("T");
			// Only the first layer gets the caller's flags. The second is an additive layer
			// without flags, so each drawn surface leaves two passes that can be told apart by
			// texture.
			Layer.m_Flags = l ? 0 : _LayerFlags;
			Layer.m_RasterMode = uint8(l ? CRC_RASTERMODE_ADD : CRC_RASTERMODE_NONE);
			pSurf->GetBaseFrame()->m_lTextures.Add(Layer);
		}
		pSurf->Init();
		pSurf->m_Flags |= _Flags;
		// Both layers carry the same name, so their real ids are written in directly, after Init.
		// Surface 10 uses textures 10 and 11; callers space their numbers by ten so that the pairs
		// don't overlap.
		for (int l = 0; l < 2; l++)
			pSurf->GetBaseFrame()->m_lTextures[l].m_TextureID = Tex(_Tex + l);
		return s;
	}
	CBSP_VBInfo& Info(int _iVB) { return *H.M.m_lspVBInfo[_iVB]; }
	std::vector<CXR_VertexBuffer*> Listed()
	{
		std::vector<CXR_VertexBuffer*> l;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			l.push_back(m_spVBM->GetVB(i));
		return l;
	}
	// The listed passes whose first texture is _Tex.
	std::vector<CXR_VertexBuffer*> PassesOf(int _Tex)
	{
		// This finds first passes when given a surface's number, and second passes when given that
		// number plus one. Listed buffers without attributes are passed over.
		std::vector<CXR_VertexBuffer*> l;
		for (CXR_VertexBuffer* pVB : Listed())
			if (pVB->m_pAttrib && pVB->m_pAttrib->m_TextureID[0] == Tex(_Tex))
				l.push_back(pVB);
		return l;
	}
	// Queues the faces of one buffer in face order, whatever their surface, so invisible surfaces'
	// faces are queued too.
	void QueueAll(int _iVB)
	{
		for (int f = 0; f < H.M.m_lFaces.Len(); f++)
			if (H.M.m_lFaces[f].m_iVB == _iVB)
				H.M.m_lVBFaceQueues[_iVB].Add(f);
	}
};

// ---------------------------------------------------------------------------------
// Batch streams
// ---------------------------------------------------------------------------------
TEST_F(BSPQueues, ReferencesAreNestingEntriesOfTheRenderCore)
{
	const int s = AddSurface(10);
	for (int i = 0; i < 3; i++)
		H.AddFace(4, s, 0, 0, fp32(3 * i));
	H.Finish();
	H.PostRead();
	ASSERT_EQ(H.M.m_lspVBInfo.Len(), 1);
	// A spline face's reserve, a face batch and one face group: 4 x 2 + 1.
	EXPECT_EQ(Info(0).m_MaxPrim, 2 * BSP_VBPRIM_REFLEN + 1);

	const uint16 lFace0[] = {0}, lFace12[] = {1, 2};
	H.M.VB_Tesselate(0, lFace0, 1);
	H.M.VB_Tesselate(0, lFace12, 2);
	const CBSP_VBInfo& I = Info(0);
	// Each VB_Tesselate call adds one four-word reference, however many faces it was given. In
	// 0x0407 the high byte is the entry's length, 4, and the low byte its type, 7. The next word
	// is the sub-stream's index and the last its length: 8 words for one quad, 2 + 12 = 14 for
	// two.
	ASSERT_EQ(I.m_nPrim, 8);
	// A quad is one triangle-list block of 2 + 6 words.
	EXPECT_EQ(NBSPHandMade::Words(I.m_piPrim, 8), (std::vector<uint16>{0x0407, 0, 0, 8, 0x0407, 1, 0, 14}));
	EXPECT_EQ(I.m_pPrimSubStreams[0].m_nPrim, 8u);
	EXPECT_EQ(I.m_pPrimSubStreams[0].m_piPrim[0], 0x0801);

	// The chains are cleared before the flush because the flush is what links frame buffers into
	// them; clearing afterwards would lose the result.
	H.M.VB_ClearQueues();
	H.M.VB_Flush();
	EXPECT_EQ(I.m_piPrim, nullptr) << "the batch stream is gone after the flush";
	EXPECT_EQ(I.m_nPrim, 0);
	CXR_VertexBuffer* pVB = H.M.m_lVBQueues[I.GetVBQueue()].m_pVBHead;
	ASSERT_NE(pVB, nullptr);
	EXPECT_EQ(pVB->m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	// The eight reference words are followed by the end word 0x0100. This is the extra word that
	// m_MaxPrim counts beyond its references.
	EXPECT_EQ(pVB->m_nPrim, 9);
	EXPECT_EQ(pVB->m_piPrim[8], 0x0100);
	EXPECT_EQ(pVB->m_nPrimSubStreams, 2u);
	EXPECT_EQ(CountTriangles(*pVB), 6) << "the walk descends into both references";
	EXPECT_EQ(pVB->m_nV, 12);
	EXPECT_TRUE(pVB->m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE);
}

TEST_F(BSPQueues, FullBatchesShortReferencesAndRefusedHeaps)
{
	const int s = AddSurface(10);
	H.AddFace(4, s);
	H.Finish();
	H.PostRead();
	ASSERT_EQ(Info(0).m_MaxPrim, 9);
	const uint16 lStream[] = {0x0801, 2, 0, 1, 2, 0, 2, 3};
	{
		NTestSupport::CTraceBuffer Trace;
		// A stream of one word raises the assert, yet its reference still takes four words, which
		// the next calls build on.
		H.M.VB_AddPrimitives(0, lStream, 1);
		EXPECT_EQ(std::string(Trace.Text()), "MRTC Assert: ?!\n");
		EXPECT_EQ(Info(0).m_nPrim, 4) << "the short reference is appended all the same";
	}
	// This reference fills words 4 to 7. The limit must count the four-word reference and not the
	// stream it points to, as 4 + 8 would already exceed 9. The third call would need words 8 to
	// 11, so it is refused with a console line and the batch stays at 8.
	H.M.VB_AddPrimitives(0, lStream, 8);
	EXPECT_TRUE(m_Env.m_lConsole.empty());
	H.M.VB_AddPrimitives(0, lStream, 8);
	ASSERT_EQ(m_Env.m_lConsole.size(), 1u);
	EXPECT_EQ(m_Env.m_lConsole[0], "(CXR_Model_BSP2::VB_AddPrimitives) Insufficient primitive space. 8+8 > 9");
	EXPECT_EQ(Info(0).m_nPrim, 8);
	// Ends the batch held by the normal manager before the static is switched, so the null check
	// below shows what the small heap did and not a leftover.
	H.M.VB_Flush();

	// A heap with no room: nothing is referenced, drawn or reported.
	TPtr<CXR_VBManager> spTiny = NTestSupport::NewBegunVBM(m_RC, m_VP, 16, 16);
	CXR_Model_BSP::ms_pVBM = spTiny;
	H.M.VB_AddPrimitives(0, lStream, 8);
	EXPECT_EQ(Info(0).m_piPrim, nullptr);
	const uint16 lFace0[] = {0};
	H.M.VB_Tesselate(0, lFace0, 1);
	H.M.VB_Flush();
	H.M.VB_RenderQueues();
	EXPECT_EQ(spTiny->GetVBCount(), 0);
	EXPECT_EQ(m_Env.m_lConsole.size(), 1u);
}

TEST_F(BSPQueues, FaceQueuesDrainInBatchesOf2048)
{
	const int s = AddSurface(10);
	H.AddFace(3, s);
	for (int i = 1; i < 5000; i++)
		H.AddFace(3, s, 0, 0, 0, 0, 0); // the first face's vertices again
	H.Finish();
	H.PostRead();
	ASSERT_EQ(H.M.m_lspVBInfo.Len(), 1);
	EXPECT_EQ(Info(0).m_MaxPrim, 4 * 3 + 1 + 4) << "three face batches and one face group";
	H.M.ClearFaceQueues();
	QueueAll(0);
	// The queue has room for exactly the buffer's 5000 faces, so this one more doesn't fit.
	H.M.m_lVBFaceQueues[0].Add(0);
	EXPECT_EQ(H.M.m_lVBFaceQueues[0].m_nElem, 5000) << "a full queue drops the face";
	H.M.VB_RenderFaceQueues();
	const CBSP_VBInfo& I = Info(0);
	// Three references of four words each, since 5000 faces make two full batches of 2048 and a
	// rest of 904.
	ASSERT_EQ(I.m_nPrim, 12);
	std::vector<int> lTriangles;
	for (int r = 0; r < 3; r++)
	{
		CRCPrimStreamIterator It(I.m_pPrimSubStreams[r].m_piPrim, int(I.m_pPrimSubStreams[r].m_nPrim));
		int n = 0;
		// For triangle lists the count word is the number of triangles, so it is added as it
		// stands. The loop is needed because a block's length must fit the high byte: 84 triangles
		// take 254 words, so 2048 triangles span many blocks.
		for (; It.IsValid(); It.Next())
			n += It.GetCurrentPointer()[0];
		lTriangles.push_back(n);
	}
	EXPECT_EQ(lTriangles, (std::vector<int>{2048, 2048, 904}));
	EXPECT_EQ(m_spVBM->GetVBCount(), 0) << "unlit faces are only referenced";
	H.M.ClearFaceQueues();
	EXPECT_EQ(H.M.m_lVBFaceQueues[0].m_nElem, 0);
	EXPECT_EQ(H.M.m_lVBFaceQueues[0].m_nElem2, 0);
}

TEST_F(BSPQueues, FlushChainsHeadFirstThenTheNewest)
{
	const int s0 = AddSurface(10), s1 = AddSurface(20);
	H.AddFace(4, s0);
	H.AddFace(4, s1, 0, 0, 5);
	H.Finish();
	H.PostRead();
	ASSERT_EQ(H.M.m_lspVBInfo.Len(), 2);
	// Both buffers in the first one's queue.
	const int q = Info(0).GetVBQueue();
	// The two surfaces got separate buffers. Putting both in one queue makes the flush build a
	// chain of two: buffer 0 becomes the head and buffer 1 follows it.
	Info(1).SetVBQueue(q);
	const uint16 lFace0[] = {0}, lFace1[] = {1};
	H.M.VB_ClearQueues();
	H.M.VB_Tesselate(0, lFace0, 1);
	H.M.VB_Tesselate(1, lFace1, 1);
	H.M.VB_Flush();
	CXR_VertexBuffer* pHead = H.M.m_lVBQueues[q].m_pVBHead;
	ASSERT_NE(pHead, nullptr);
	ASSERT_NE(pHead->m_pNextVB, nullptr);
	EXPECT_EQ(pHead->m_pV, H.M.GetVertexBuffer(0)->m_lV.GetBasePtr());
	EXPECT_EQ(pHead->m_pNextVB->m_pV, H.M.GetVertexBuffer(1)->m_lV.GetBasePtr());
	EXPECT_EQ(pHead->m_pNextVB->m_pNextVB, nullptr);

	// A third buffer goes right after the head: head, newest, ..., oldest.
	CXR_VertexBuffer* pThird = m_spVBM->Alloc_VB();
	CXR_VertexBuffer* pSecond = pHead->m_pNextVB;
	// Insertion happens behind the head, which keeps its place. With head and second already
	// linked, the result is head, third, second.
	H.M.VB_AddToQueue(q, pThird);
	EXPECT_EQ(pHead->m_pNextVB, pThird);
	EXPECT_EQ(pThird->m_pNextVB, pSecond);
	H.M.VB_ClearQueues();
	EXPECT_EQ(H.M.m_lVBQueues[q].m_pVBHead, nullptr);
}

TEST_F(BSPQueues, GeometryByIdOrByArrays)
{
	const int s = AddSurface(10);
	H.AddFace(4, s);
	H.Finish();
	H.PostRead();
	CXR_VertexBuffer VB;
	// With ms_bUseVBIDs off, the frame buffer gets pointers straight into the model's vertex
	// arrays and its id stays 0. With it on, as further down, only the id is set and the position
	// pointer stays null.
	H.M.VB_CopyGeometry(0, &VB);
	CBSP_VertexBuffer* pBuffer = H.M.GetVertexBuffer(0);
	EXPECT_EQ(VB.m_VBID, 0);
	EXPECT_EQ(VB.m_nV, 4);
	EXPECT_EQ(VB.m_pV, pBuffer->m_lV.GetBasePtr());
	EXPECT_EQ(VB.m_pN, pBuffer->m_lN.GetBasePtr());
	ASSERT_NE(VB.m_pTV[0], nullptr);
	EXPECT_EQ(VB.m_pTV[1], VB.m_pTV[0]) << "no light-map coordinates: the first set twice";
	EXPECT_EQ(VB.m_nTVComp[0], 2);
	EXPECT_EQ(VB.m_nTVComp[1], 2);
	EXPECT_EQ(VB.m_pTV[2], nullptr);
	EXPECT_TRUE(VB.m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE);

	CXR_Model_BSP::ms_bUseVBIDs = true;
	CXR_VertexBuffer ByID;
	H.M.VB_CopyGeometry(0, &ByID);
	EXPECT_EQ(int(ByID.m_VBID), Info(0).m_VBID);
	EXPECT_EQ(ByID.m_pV, nullptr);
	EXPECT_TRUE(ByID.m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE);
}

// ---------------------------------------------------------------------------------
// Surface calls
// ---------------------------------------------------------------------------------
TEST_F(BSPQueues, OneSurfaceCallPerQueueWithItsLightMap)
{
	// Only surface A has a lighting layer and a light-mapped face, so its first pass is where the
	// light map must show up as the second texture.
	const int sA = AddSurface(10, 0, XW_LAYERFLAGS_LIGHTING), sB = AddSurface(20), sHidden = AddSurface(30, XW_SURFFLAGS_INVISIBLE);
	const int iLM = H.AddLightMap(0);
	H.M.m_lspLMClusters[0]->m_TextureID = Tex(77);
	H.AddFace(4, sA, XW_FACE_LIGHTMAP, iLM);
	H.AddFace(4, sB, 0, 0, 5);
	H.AddFace(4, sB, 0, 0, 10);
	H.AddFace(4, sHidden, 0, 0, 15);
	H.Finish();
	H.PostRead();
	for (int b = 0; b < H.M.m_lspVBInfo.Len(); b++)
		QueueAll(b);
	H.M.VB_ClearQueues();
	// The order matters: draining the face queues makes references, the flush turns these into
	// frame buffers in the queues, and VB_RenderQueues issues one surface call per queue. The
	// hidden surface's faces go the same way and only yield no pass.
	H.M.VB_RenderFaceQueues();
	H.M.VB_Flush();
	H.M.VB_RenderQueues();
	// Two passes per visible surface: the first at the opaque base, the second 1.0
	// above it.
	const std::vector<CXR_VertexBuffer*> lA = PassesOf(10), lB = PassesOf(20);
	ASSERT_EQ(lA.size(), 1u);
	ASSERT_EQ(lB.size(), 1u);
	EXPECT_EQ(PassesOf(30).size(), 0u) << "an invisible surface is not drawn";
	EXPECT_EQ(lA[0]->m_pAttrib->m_TextureID[1], Tex(77)) << "the queue's light map";
	EXPECT_EQ(lA[0]->m_Priority, 0.0f);
	EXPECT_EQ(PassesOf(11).at(0)->m_Priority, 1.0f);
	EXPECT_EQ(lB[0]->GetChainLen(), 1) << "both faces of a buffer end in one frame buffer";
	EXPECT_EQ(CountTriangles(*lB[0]), 4);
	EXPECT_EQ(CXR_Model_BSP::ms_nStatSurfaces, 0) << "queues are not counted as face-list surfaces";
}

TEST_F(BSPQueues, ModelAlphaThresholds240And255)
{
	const int s = AddSurface(10);
	H.AddFace(4, s);
	H.AddFace(4, s, 0, 0, 5);
	H.Finish();
	H.PostRead();
	// Alpha 245 lies between the two thresholds, so queues and face lists treat the same surface
	// differently. Alpha 239 further down falls below the queues' threshold too.
	CXR_Model_BSP::ms_ModelColor = CPixel32(0xF5FFFFFF); // alpha 245
	const uint16 lFace0[] = {0}, lFace1[] = {1};
	H.M.VB_ClearQueues();
	H.M.VB_Tesselate(0, lFace0, 1);
	H.M.VB_Flush();
	H.M.VB_RenderQueues();
	ASSERT_EQ(PassesOf(10).size(), 1u);
	EXPECT_EQ(PassesOf(10)[0]->m_Priority, 0.0f) << "alpha 245 is opaque for queues";
	EXPECT_EQ(PassesOf(11).at(0)->m_Priority, 1.0f);
	EXPECT_EQ(PassesOf(10)[0]->m_Color, CPixel32(0xFFFFFFFF)) << "colour not modulated";

	// Begin starts an empty list, so the counts that follow cover this draw alone.
	m_spVBM->Begin(&m_RC);
	CXR_Model_BSP::ms_pVBMatrix = m_spVBM->Alloc_M4(m_Unit);
	// Face lists are drawn at once, with no flush or queue rendering, and are counted in
	// ms_nStatSurfaces.
	H.M.VB_RenderFaces(0, lFace1, 1, H.M.m_lspSurfaces[s], false);
	ASSERT_EQ(PassesOf(10).size(), 1u);
	EXPECT_EQ(PassesOf(10)[0]->m_Priority, 15.0f) << "but transparent for face lists";
	// A transparent surface's second pass is only 0.0001 above its first, where an opaque one's is
	// 1.0 above.
	EXPECT_FLOAT_EQ(PassesOf(11).at(0)->m_Priority, 15.0001f);
	EXPECT_NEAR(PassesOf(10)[0]->m_Color.GetA(), 245, 1) << "modulated by the model colour";
	EXPECT_EQ(CXR_Model_BSP::ms_nStatSurfaces, 1);
	EXPECT_EQ(CXR_Model_BSP::ms_pCurSurface, H.M.m_lspSurfaces[s].Get());

	m_spVBM->Begin(&m_RC);
	CXR_Model_BSP::ms_pVBMatrix = m_spVBM->Alloc_M4(m_Unit);
	CXR_Model_BSP::ms_ModelColor = CPixel32(0xEFFFFFFF); // alpha 239
	H.M.VB_ClearQueues();
	H.M.VB_Tesselate(0, lFace0, 1);
	H.M.VB_Flush();
	H.M.VB_RenderQueues();
	ASSERT_EQ(PassesOf(10).size(), 1u);
	EXPECT_EQ(PassesOf(10)[0]->m_Priority, 15.0f);
	EXPECT_FLOAT_EQ(PassesOf(11).at(0)->m_Priority, 15.0001f);
}

TEST_F(BSPQueues, OverlaysReplaceTheBaseSurface)
{
	const int s = AddSurface(10), sOverlay = AddSurface(40, XW_SURFFLAGS_TRANSPARENT), sSecond = AddSurface(50);
	H.AddFace(4, s);
	H.Finish();
	H.PostRead();
	const uint16 lFace0[] = {0};
	// Draws the face as a fresh frame under the given animation state, so each PassesOf count
	// belongs to the latest call.
	auto Frame = [&](CXR_AnimStateRec* _pState) {
		m_spVBM->Begin(&m_RC);
		CXR_Model_BSP::ms_pVBMatrix = m_spVBM->Alloc_M4(m_Unit);
		CXR_Model_BSP::ms_pAnimState = _pState;
		H.M.VB_ClearQueues();
		H.M.VB_Tesselate(0, lFace0, 1);
		H.M.VB_Flush();
		H.M.VB_RenderQueues();
	};
	CXR_AnimStateRec State;
	// Slot 1 alone adds a surface on top of the base; filling slot 0 is what makes the base
	// disappear. Slot 1 stays set for the second frame, so surface 50 is drawn both times.
	State.m_lpSurfaces[1] = H.M.m_lspSurfaces[sSecond];
	Frame(&State);
	EXPECT_EQ(PassesOf(10).size(), 1u) << "an overlay over the base";
	EXPECT_EQ(PassesOf(50).size(), 1u);
	EXPECT_EQ(CXR_Model_BSP::ms_lpOverlayKeys[0], nullptr);
	EXPECT_NE(CXR_Model_BSP::ms_lpOverlayKeys[1], nullptr);

	State.m_lpSurfaces[0] = H.M.m_lspSurfaces[sOverlay];
	Frame(&State);
	EXPECT_EQ(PassesOf(10).size(), 0u) << "the first overlay replaces the base surface";
	ASSERT_EQ(PassesOf(40).size(), 1u);
	// The model colour is fully opaque here, so the transparent priority comes from the overlay
	// surface's own flag.
	EXPECT_EQ(PassesOf(40)[0]->m_Priority, 15.0f) << "a transparent overlay";
	EXPECT_EQ(PassesOf(50).size(), 1u);
}

TEST_F(BSPQueues, LitFacesAreDrawnOnceAndOncePerLight)
{
	const int s = AddSurface(10);
	for (int i = 0; i < 3; i++)
		H.AddFace(4, s, 0, 0, fp32(3 * i));
	H.Finish();
	H.PostRead();
	CXR_Model_BSP::ms_spWLS = new CXR_WorldLightState;
	CXR_Model_BSP::ms_spWLS->Create(256, 16, 4);
	for (int l = 0; l < 4; l++)
		CXR_Model_BSP::ms_spWLS->AddDynamic(CVec3Dfp32(0, 0, 10), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0);
	// Bits 0 and 3 say that lights 0 and 3 of the four reach face 1. Faces 0 and 2 keep no bits
	// and count as unlit.
	H.M.m_liTagFaces[1] = (1 << 0) | (1 << 3);
	QueueAll(0);
	H.M.VB_ClearQueues();
	H.M.VB_RenderFaceQueues();
	// The base pass of the lit face, drawn at once.
	ASSERT_EQ(PassesOf(10).size(), 1u);
	EXPECT_EQ(CountTriangles(*PassesOf(10)[0]), 2);
	EXPECT_EQ(CXR_Model_BSP::ms_nStatSurfaces, 1);
	// One pass per light that reaches it, below the base.
	auto LightPasses = [&] {
		std::vector<fp32> l;
		for (CXR_VertexBuffer* pVB : Listed())
			if (pVB->m_pAttrib && pVB->m_pAttrib->m_RasterMode == CRC_RASTERMODE_ADD &&
				pVB->m_pAttrib->m_TextureID[0] != Tex(11))
			{
				l.push_back(pVB->m_Priority);
				EXPECT_EQ(CountTriangles(*pVB), 2);
				EXPECT_EQ(pVB->m_pTransform[0], CXR_Model_BSP::ms_pVBMatrix);
			}
		return l;
	};
	const std::vector<fp32> lLight = LightPasses();
	ASSERT_EQ(lLight.size(), 2u);
	EXPECT_FLOAT_EQ(lLight[0], -1.0f);
	// The passes are for lights 0 and 3, and their priorities fit a step of 0.01 per light index:
	// 0.00 - 1 and 0.03 - 1 = -0.97.
	EXPECT_FLOAT_EQ(lLight[1], 0.03f - 1.0f);
	// The two unlit faces are one reference.
	EXPECT_EQ(Info(0).m_nPrim, 4);
	// Two quads are four triangles, so the block has its 2 leading words and 12 indices.
	EXPECT_EQ(Info(0).m_pPrimSubStreams[0].m_nPrim, 2u + 12u);
	H.M.VB_Flush();

	// One texture unit and no light programs: no light pass.
	m_spVBM->Begin(&m_RC);
	CXR_Model_BSP::ms_pVBMatrix = m_spVBM->Alloc_M4(m_Unit);
	m_RC.SetUnits(1);
	// The faces are not queued again: draining leaves a face queue filled until ClearFaceQueues,
	// so the lit face gets its base pass a second time.
	H.M.VB_RenderFaceQueues();
	EXPECT_EQ(PassesOf(10).size(), 1u);
	EXPECT_TRUE(LightPasses().empty());
	H.M.VB_Flush();
}
} // namespace
