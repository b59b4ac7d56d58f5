// The BSP model's frame: OnRender on fixture worlds (the portal walk, the leaf list far
// to near, face groups in the batch streams, one surface call per render queue, the
// whole-model paths, fog-portal breaks and their priorities, the statistics line, the
// refusals), the leaf clip culling on a hand-made leaf, and PreRender's mirrors.
#include "BSPHandMadeModel.h"
#include "BSPFixtureModel.h"
#include "BSPModelTestSupport.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_VertexBuffer.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MXR_VBManager.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestEngine.h"
#include "TestViewClip.h"
#include "WBSPModel.h"
#include "XRAnimState.h"
#include "XRFogState.h"
#include "XRLight.h"
#include "XRWallmark.h"
#include "WBSPWallmark.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace NWorldFixture;
using NTestSupport::CBSPModelEnv;
using NTestSupport::CRecordingRC;

// An engine that also keeps the colour word of every mirror it is given.
class CMirrorEngine : public NTestSupport::CTestEngine
{
public:
	std::vector<uint32> m_lMirrorColors;
	int Render_AddMirror(const CVec3Dfp32* _pV, int _nV, CPixel32 _Color, CXR_PortalSurfaceRender* _pSurf,
		int _RenderValue) override
	{
		m_lMirrorColors.push_back(uint32(_Color));
		return CTestEngine::Render_AddMirror(_pV, _nV, _Color, _pSurf, _RenderValue);
	}
};

class BSPRender : public ::testing::Test
{
protected:
	CBSPModelEnv m_Env;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CMirrorEngine m_Engine;
	spCTextureContainer_Plain m_spTextures = new CTextureContainer_Plain;
	TPtr<CXR_Model_BSP> m_spModel;
	CXR_AnimStateRec m_State;
	CMat4Dfp32 m_Unit;
	CMat4Dfp32 m_Camera;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_VP.SetBackPlane(4000.0f);
		m_spVBM = NTestSupport::NewBegunVBM(m_RC, m_VP, 1 << 22, 1024);
		ASSERT_TRUE(m_spVBM);
		m_Engine.m_pVBM = m_spVBM;
		m_Engine.Engine_SetRenderTarget(&m_RC);
		m_Engine.m_pSC = m_Env.m_SurfaceContext.m_spSC;
		m_Engine.m_pTC = m_Env.m_Render.m_spTC;
		m_Unit.Unit();
	}
	void TearDown() override
	{
		m_spModel = nullptr;
		NBSPHandMade::ResetFrameStatics();
	}
	// Model _iModel of the world; every surface gets one layer of its own texture, so
	// each surface call adds one pass that names its surface.
	void Load(const CWorldDesc& _Desc, int _iModel = 0)
	{
		CWorldFixture World(_Desc);
		TPtr<CXR_Model_BSP> spMaster;
		if (_iModel)
			spMaster = m_Env.Load(World);
		m_spModel = m_Env.Load(World, _iModel, spMaster);
		for (int s = 0; s < m_spModel->m_lspSurfaces.Len(); s++)
		{
			CXW_Surface* pSurf = m_spModel->m_lspSurfaces[s];
			CXW_SurfaceLayer Layer;
			Layer.SetTextureName("T");
			pSurf->GetBaseFrame()->m_lTextures.Add(Layer);
			pSurf->Init();
			pSurf->GetBaseFrame()->m_lTextures[0].m_TextureID = SurfaceTexture(s);
		}
	}
	int SurfaceTexture(int _iSurface)
	{
		const CStr Name("BSPR%d", _iSurface);
		int ID = m_Env.m_Render.m_spTC->GetTextureID(Name.Str());
		if (ID <= 0)
		{
			m_spTextures->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
				CTC_TextureProperties(), 1, Name);
			ID = m_Env.m_Render.m_spTC->GetTextureID(Name.Str());
		}
		return ID;
	}
	CBSPModelEnv& Env() { return m_Env; }
	CXR_Model_BSP& M() { return *m_spModel; }
	CBSPModel_ViewInstance& View() { return *M().m_lspViewInstances[M().m_iView]; }
	// A frame from _Eye looking along _Axis; the view is set up first unless _Flags keeps
	// the last visible leaves.
	void Frame(const CVec3Dfp32& _Eye, int _Axis = 0, int _Flags = 0, TPtr<CXR_WorldLightState> _spWLS = nullptr)
	{
		m_spVBM->Begin(&m_RC);
		m_Camera = NBSPViewTest::CameraAt(_Eye, _Axis);
		if (!(_Flags & 1) && M().m_lPortalLeaves.Len())
			M().View_Init(M().m_iView, &m_Engine, &m_RC, nullptr, m_Unit, m_Camera);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, _spWLS, &m_State, m_Unit, m_Camera, _Flags);
	}
	std::set<int> Visible()
	{
		return std::set<int>(View().m_liVisiblePL.GetBasePtr(), View().m_liVisiblePL.GetBasePtr() + View().m_nVisiblePL);
	}
	// The streams the frame buffers of every render queue reference, each as (first
	// word pointer, length).
	std::vector<CRC_PrimSubStream> References()
	{
		std::vector<CRC_PrimSubStream> l;
		for (int q = 0; q < M().m_lVBQueues.Len(); q++)
			for (CXR_VertexBuffer* pVB = M().m_lVBQueues[q].m_pVBHead; pVB; pVB = pVB->m_pNextVB)
				for (uint32 i = 0; i < pVB->m_nPrimSubStreams; i++)
					l.push_back(pVB->m_pPrimSubStreams[i]);
		return l;
	}
	bool IsFaceGroupStream(const CRC_PrimSubStream& _S)
	{
		const uint16* p0 = M().m_liVBFPPrim.GetBasePtr();
		return _S.m_piPrim >= p0 && _S.m_piPrim < p0 + M().m_liVBFPPrim.Len();
	}
	int PassesNamed(int _TextureID)
	{
		int n = 0;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			n += (m_spVBM->GetVB(i)->m_pAttrib->m_TextureID[0] == _TextureID) ? 1 : 0;
		return n;
	}
	int ConsoleLinesMatching(const std::regex& _Re)
	{
		int n = 0;
		for (const std::string& Line : m_Env.m_Render.m_lConsole)
			n += std::regex_match(Line, _Re) ? 1 : 0;
		return n;
	}
};

const std::regex kStatsLine(R"(\d+/\d+/\d+, surf \d+, -?\d+\.\d\d \(Surf -?\d+\.\d\d, VB -?\d+\.\d\d, SVB 0\.00, C -?\d+\.\d\d\))");

// ---------------------------------------------------------------------------------
// Frames of fixture worlds
// ---------------------------------------------------------------------------------
TEST_F(BSPRender, TwoRoomsDrawTheirLeavesThroughFaceGroupsOneCallPerQueue)
{
	Load(CWorldDesc::TwoRooms());
	Frame(CVec3Dfp32(64, 128, 64));
	EXPECT_EQ(Visible(), (std::set<int>{0, 1}));
	EXPECT_EQ(View().m_iVisit, M().m_RenderFrame);
	// Every reference is a precomputed face group; the leaves kept the opaque base.
	const std::vector<CRC_PrimSubStream> lRefs = References();
	EXPECT_FALSE(lRefs.empty());
	for (const CRC_PrimSubStream& S : lRefs)
		EXPECT_TRUE(IsFaceGroupStream(S));
	for (int iPL : {0, 1})
		EXPECT_EQ(M().m_lPortalLeaves[iPL].m_BasePriority, 0.0f);
	// One pass per queue with a chain, drawn at the opaque base with the whole chain
	// in its order.
	int nQueues = 0;
	for (int q = 0; q < M().m_lVBQueues.Len(); q++)
	{
		CXR_VertexBuffer* pHead = M().m_lVBQueues[q].m_pVBHead;
		if (!pHead)
			continue;
		nQueues++;
		std::vector<CXR_VertexBuffer*> lPasses;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			if (m_spVBM->GetVB(i)->m_pAttrib->m_TextureID[0] == SurfaceTexture(M().m_lVBQueues[q].m_iSurface))
				lPasses.push_back(m_spVBM->GetVB(i));
		ASSERT_EQ(lPasses.size(), 1u) << "queue " << q;
		EXPECT_EQ(lPasses[0]->m_Priority, 0.0f);
		CXR_VertexBuffer* pPass = lPasses[0];
		for (CXR_VertexBuffer* pVB = pHead; pVB; pVB = pVB->m_pNextVB, pPass = pPass ? pPass->m_pNextVB : nullptr)
		{
			ASSERT_NE(pPass, nullptr);
			EXPECT_EQ(pPass->m_pV, pVB->m_pV);
		}
	}
	EXPECT_EQ(nQueues, 2) << "walls and floors";
	EXPECT_EQ(ConsoleLinesMatching(kStatsLine), 0) << "no statistics while 0x10 is set";

	EXPECT_EQ(m_RC.Count("Render_WireLoop"), 0);

	// Without 0x10: the statistics line and the outlines of the camera leaf's portal.
	M().SetParam(BSP_PARAM_RENDEROPTIONS, BSP_RENDEROPT_DEFAULT & ~BSP_RENDEROPT_NOPORTALSTATS);
	Frame(CVec3Dfp32(64, 128, 64));
	EXPECT_EQ(ConsoleLinesMatching(kStatsLine), 1);
	EXPECT_EQ(m_RC.Count("Render_WireLoop"), 0) << "leaf 0 has no outlines";
	Frame(CVec3Dfp32(448, 128, 64));
	EXPECT_EQ(m_RC.Count("Render_WireLoop"), 1) << "the one portal of the second room";
}

TEST_F(BSPRender, FlagBit0KeepsTheLastVisibleLeaves)
{
	Load(CWorldDesc::TwoRooms());
	M().m_RenderFrame = 0;
	Frame(CVec3Dfp32(64, 128, 64));
	const std::vector<uint16> lClip(View().m_liPLClipVolume.GetBasePtr(), View().m_liPLClipVolume.GetBasePtr() + 2);
	// The camera moved into the second room, but the walk is not made again.
	Frame(CVec3Dfp32(448, 128, 64), 0, 1);
	EXPECT_EQ(Visible(), (std::set<int>{0, 1}));
	EXPECT_EQ(std::vector<uint16>(View().m_liPLClipVolume.GetBasePtr(), View().m_liPLClipVolume.GetBasePtr() + 2), lClip);
	EXPECT_FALSE(References().empty());
}

// The frame the render benchmark times: 64 rooms, seen from a corner room along the
// floor's diagonal. Each frame buffer the frame adds, in the order it adds them, as
// "surface:16 x priority:triangles:streams/hash of their words"; a frame that draws the kept walk adds the same.
TEST_F(BSPRender, TheRoomGridFrameAddsTheseBuffersAndAKeptWalkAddsTheSame)
{
	Load(NBSPViewTest::RoomGridDesc());
	std::vector<int> lTextures;
	for (int s = 0; s < M().m_lspSurfaces.Len(); s++)
		lTextures.push_back(SurfaceTexture(s));
	auto Buffers = [&] {
		std::string Out;
		int nTriangles = 0;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
		{
			const CXR_VertexBuffer* pVB = m_spVBM->GetVB(i);
			int nTri = 0;
			for (CRCPrimStreamIterator It(*pVB); It.IsValid(); It.Next())
				nTri += CRCPrimStreamIterator::GetTriangleIndexCount(It.GetCurrentType(), It.GetCurrentPointer()[0]) / 3;
			nTriangles += nTri;
			int iSurf = -1;
			for (size_t s = 0; s < lTextures.size(); s++)
				if (pVB->m_pAttrib && pVB->m_pAttrib->m_TextureID[0] == lTextures[s])
					iSurf = int(s);
			// The words of the streams it references, hashed (FNV-1a).
			uint32 Hash = 2166136261u;
			for (uint32 k = 0; k < pVB->m_nPrimSubStreams; k++)
				for (uint32 w = 0; w < pVB->m_pPrimSubStreams[k].m_nPrim; w++)
					Hash = (Hash ^ pVB->m_pPrimSubStreams[k].m_piPrim[w]) * 16777619u;
			Out += std::to_string(iSurf) + ":" + std::to_string(int(pVB->m_Priority * 16.0f)) + ":" + std::to_string(nTri) + ":" +
				std::to_string(pVB->m_nPrimSubStreams) + "/" + std::to_string(Hash) + " ";
		}
		return Out + "= " + std::to_string(nTriangles);
	};
	// The records themselves, the queue chains' and the passes': flags, vertex count,
	// which of the model's buffers the arrays are (and their component counts),
	// primitive type and the words of the batch stream, hashed (FNV-1a), and the
	// transforms' matrices, hashed.
	auto Records = [&] {
		auto HashWords = [](uint32 _Hash, const void* _p, size_t _nBytes) {
			const uint8* p = static_cast<const uint8*>(_p);
			for (size_t i = 0; i < _nBytes; i++)
				_Hash = (_Hash ^ p[i]) * 16777619u;
			return _Hash;
		};
		auto Record = [&](const CXR_VertexBuffer* _pVB) {
			int iBuffer = -1;
			for (int b = 0; b < M().m_lspVB.Len(); b++)
				if (M().m_lspVB[b] && _pVB->m_pV == M().m_lspVB[b]->m_lV.GetBasePtr())
					iBuffer = b;
			const CBSP_VertexBuffer* pB = (iBuffer >= 0) ? M().m_lspVB[iBuffer].Get() : nullptr;
			const bool bArrays = pB && _pVB->m_pN == (pB->m_lN.Len() ? pB->m_lN.GetBasePtr() : nullptr) &&
				_pVB->m_pCol == (pB->m_lCol.Len() ? pB->m_lCol.GetBasePtr() : nullptr) &&
				_pVB->m_pTV[0] == (pB->m_lTV1.Len() ? pB->m_lTV1.GetBasePtr()->k : nullptr);
			uint32 Hash = HashWords(2166136261u, _pVB->m_piPrim, sizeof(uint16) * _pVB->m_nPrim);
			for (int m = 0; m < CXR_VB_MATRICES; m++)
				if (_pVB->m_pTransform[m])
					Hash = HashWords(Hash ^ uint32(m), _pVB->m_pTransform[m], sizeof(CMat4Dfp32));
			return std::to_string(_pVB->m_Flags) + "/" + std::to_string(_pVB->m_VBID) + "/" + std::to_string(_pVB->m_nV) + "/" +
				std::to_string(iBuffer) + (bArrays ? "a" : "-") + std::to_string(_pVB->m_nTVComp[0]) +
				std::to_string(_pVB->m_nTVComp[1]) + std::to_string(_pVB->m_nTVComp[2]) + std::to_string(_pVB->m_nTVComp[3]) + "/" +
				std::to_string(_pVB->m_PrimType) + ":" + std::to_string(_pVB->m_nPrim) + "/" + std::to_string(Hash) + " ";
		};
		std::string Out = "chains ";
		for (int q = 0; q < M().m_lVBQueues.Len(); q++)
			for (const CXR_VertexBuffer* pVB = M().m_lVBQueues[q].m_pVBHead; pVB; pVB = pVB->m_pNextVB)
				Out += Record(pVB);
		Out += "passes ";
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			Out += Record(m_spVBM->GetVB(i));
		return Out;
	};
	m_Camera = NBSPViewTest::CameraLooking(CVec3Dfp32(40, 60, 100), CVec3Dfp32(1, 0.6f, 0));
	M().View_Init(0, &m_Engine, &m_RC, nullptr, m_Unit, m_Camera);
	m_spVBM->Begin(&m_RC);
	M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 0);
	const std::string Walked = Buffers();
	const std::string WalkedRecords = Records();
	EXPECT_EQ(View().m_nVisiblePL, 9);
	EXPECT_EQ(Walked, "0:0:178:9/799106052 1:0:18:9/3357654996 = 196");
	EXPECT_EQ(WalkedRecords, "chains 1/0/5504/0a2200/-1:37/1649879273 1/0/640/1a2200/-1:37/2803854313 "
							 "passes 1/0/5504/0a2200/-1:37/2188803650 1/0/640/1a2200/-1:37/3199844674 ");
	for (int f = 0; f < 2; f++)
	{
		m_spVBM->Begin(&m_RC);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 1);
		EXPECT_EQ(Buffers(), Walked) << "kept walk, frame " << f;
		EXPECT_EQ(Records(), WalkedRecords) << "kept walk, frame " << f;
	}
}

// Every visible leaf draws exactly those of its face groups whose box its render portal
// takes in (the clip volume's own box test), each once: checked on walked frames from
// many eyes and directions in the room grid, and on frames that draw the kept walk
// after its render portals were replaced by volumes of 1 to 16 random planes, some
// with a zero normal.
TEST_F(BSPRender, EachLeafDrawsTheFaceGroupsItsRenderPortalTakesIn)
{
	Load(NBSPViewTest::RoomGridDesc());
	std::mt19937 Rng(92);
	std::uniform_real_distribution<fp32> U(0.0f, 1.0f);
	std::set<int> PlaneCounts;
	int nCulled = 0, nDrawn = 0;
	auto Check = [&](const char* _pWhat, int _iCamera) {
		std::multiset<std::pair<const uint16*, uint32>> Expected, Drawn;
		for (int i = 0; i < View().m_nVisiblePL; i++)
		{
			const CBSP_PortalLeaf& PL = M().m_lPortalLeaves[View().m_liVisiblePL[i]];
			const CRC_ClipVolume* pClip = View().GetPLClipVolume(M().m_lNodes[PL.m_iNode].m_iPortalLeaf);
			if (pClip)
				PlaneCounts.insert(pClip->m_nPlanes);
			for (int g = 0; g < int(PL.m_nVBFP); g++)
			{
				const CBSP_VBFacePrim& G = M().m_lVBFP[int(PL.m_iVBFP) + g];
				if (pClip && !pClip->BoxInVolume(G.m_BoundBox))
					nCulled++;
				else
					Expected.insert({&M().m_liVBFPPrim[int(G.m_iPrim)], G.m_nPrim});
			}
		}
		for (const CRC_PrimSubStream& S : References())
			if (IsFaceGroupStream(S))
				Drawn.insert({S.m_piPrim, S.m_nPrim});
		nDrawn += int(Drawn.size());
		EXPECT_TRUE(Drawn == Expected) << _pWhat << ", camera " << _iCamera << ": " << Drawn.size() << " groups drawn, "
									   << Expected.size() << " taken in";
	};
	for (int c = 0; c < 40; c++)
	{
		const CVec3Dfp32 Eye(20.0f + 184.0f * U(Rng) + 256.0f * fp32(Rng() % 4), 20.0f + 184.0f * U(Rng) + 256.0f * fp32(Rng() % 4),
			20.0f + 184.0f * U(Rng) + 256.0f * fp32(Rng() % 4));
		const CVec3Dfp32 Dir(U(Rng) - 0.5f, U(Rng) - 0.5f, 0.6f * (U(Rng) - 0.5f));
		m_spVBM->Begin(&m_RC);
		m_Camera = NBSPViewTest::CameraLooking(Eye, Dir);
		M().View_Init(0, &m_Engine, &m_RC, nullptr, m_Unit, m_Camera);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 0);
		Check("walked", c);

		// Planes through points about the eye, facing any way, of lengths 0 to 1.
		for (int i = 0; i < View().m_nVisiblePL; i++)
		{
			const CBSP_PortalLeaf& PL = M().m_lPortalLeaves[View().m_liVisiblePL[i]];
			const int k = View().m_liPLClipVolume[M().m_lNodes[PL.m_iNode].m_iPortalLeaf];
			if (k <= 0 || k >= View().m_nClipVolumes)
				continue;
			CRC_ClipVolume& Clip = View().m_pClipVolumes[k];
			Clip.m_nPlanes = 1 + int(Rng() % 16);
			for (int p = 0; p < Clip.m_nPlanes; p++)
			{
				CVec3Dfp32 n(U(Rng) - 0.5f, U(Rng) - 0.5f, U(Rng) - 0.5f);
				n.Normalize();
				n *= (Rng() % 8 == 0) ? 0.0f : 0.2f + 0.8f * U(Rng);
				const CVec3Dfp32 At = Eye + CVec3Dfp32(U(Rng) - 0.5f, U(Rng) - 0.5f, U(Rng) - 0.5f) * 1200.0f;
				Clip.m_Planes[p] = CPlane3Dfp32(n, -n.Dot(At));
			}
		}
		m_spVBM->Begin(&m_RC);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 1);
		Check("random portals", c);
	}
	EXPECT_GT(nCulled, 100);
	EXPECT_GT(nDrawn, 200);
	for (int n = 1; n <= 16; n++)
		EXPECT_TRUE(PlaneCounts.count(n)) << n << " planes";
}

// A lit leaf in the middle of the drawing order is drawn face by face; the leaves
// drawn before and after it still draw exactly their face groups inside their render
// portals.
TEST_F(BSPRender, LeavesAroundALitLeafDrawTheirFaceGroups)
{
	Load(NBSPViewTest::RoomGridDesc());
	m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);
	m_Camera = NBSPViewTest::CameraLooking(CVec3Dfp32(40, 60, 100), CVec3Dfp32(1, 0.6f, 0));
	M().View_Init(0, &m_Engine, &m_RC, nullptr, m_Unit, m_Camera);
	m_spVBM->Begin(&m_RC);
	M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 0);
	const std::vector<int> lVisible(View().m_liVisiblePL.GetBasePtr(), View().m_liVisiblePL.GetBasePtr() + View().m_nVisiblePL);
	ASSERT_GE(lVisible.size(), 8u);
	for (const size_t k : {lVisible.size() / 2, lVisible.size() - 4})
	{
		const CBSP_PortalLeaf& Lit = M().m_lPortalLeaves[lVisible[k]];
		TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
		spWLS->Create(256, 16, 4);
		spWLS->AddDynamic((Lit.m_FaceBoundBox.m_Min + Lit.m_FaceBoundBox.m_Max) * 0.5f, CVec3Dfp32(1, 1, 1), 48.0f, 0, 0);
		M().View_Init(0, &m_Engine, &m_RC, nullptr, m_Unit, m_Camera);
		m_spVBM->Begin(&m_RC);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, spWLS, &m_State, m_Unit, m_Camera, 0);
		ASSERT_EQ(std::vector<int>(View().m_liVisiblePL.GetBasePtr(), View().m_liVisiblePL.GetBasePtr() + View().m_nVisiblePL), lVisible);
		std::multiset<std::pair<const uint16*, uint32>> Expected, Drawn;
		// The first and last lit leaf in the list, and whether unlit ones come before
		// and after them.
		int iFirstLit = -1, iLastLit = -1;
		for (size_t i = 0; i < lVisible.size(); i++)
			if (M().m_lPortalLeaves[lVisible[i]].m_LightMarker)
			{
				iFirstLit = (iFirstLit < 0) ? int(i) : iFirstLit;
				iLastLit = int(i);
			}
		bool bUnlitBefore = false, bUnlitAfter = false;
		for (size_t i = 0; i < lVisible.size(); i++)
		{
			const CBSP_PortalLeaf& PL = M().m_lPortalLeaves[lVisible[i]];
			if (PL.m_LightMarker)
				continue;
			bUnlitBefore |= int(i) < iFirstLit;
			bUnlitAfter |= int(i) > iLastLit;
			const CRC_ClipVolume* pClip = View().GetPLClipVolume(M().m_lNodes[PL.m_iNode].m_iPortalLeaf);
			for (int g = 0; g < int(PL.m_nVBFP); g++)
			{
				const CBSP_VBFacePrim& G = M().m_lVBFP[int(PL.m_iVBFP) + g];
				if (!pClip || pClip->BoxInVolume(G.m_BoundBox))
					Expected.insert({&M().m_liVBFPPrim[int(G.m_iPrim)], G.m_nPrim});
			}
		}
		int nWritten = 0;
		for (const CRC_PrimSubStream& S : References())
		{
			if (IsFaceGroupStream(S))
				Drawn.insert({S.m_piPrim, S.m_nPrim});
			else
				nWritten++;
		}
		EXPECT_NE(Lit.m_LightMarker, 0) << "leaf " << k;
		EXPECT_TRUE(bUnlitBefore && bUnlitAfter) << "leaf " << k << ": lit " << iFirstLit << "-" << iLastLit;
		EXPECT_GT(nWritten, 0) << "leaf " << k;
		EXPECT_FALSE(Expected.empty());
		EXPECT_TRUE(Drawn == Expected) << "leaf " << k << ": " << Drawn.size() << " groups drawn, " << Expected.size() << " expected";
	}
}

TEST_F(BSPRender, NoPortalLeafDrawsTheWholeModelUnclipped)
{
	Load(CWorldDesc::TwoRooms());
	Frame(CVec3Dfp32(-100, 128, 64));
	EXPECT_TRUE(Env().m_Render.Written("No portal leaf!"));
	// Every face group of every structure leaf, none culled by render portal 0.
	int nGroups = 0;
	for (int i = 0; i < M().m_nStructureLeaves; i++)
		nGroups += M().m_lPortalLeaves[i].m_nVBFP;
	EXPECT_EQ(int(References().size()), nGroups);
	EXPECT_GT(nGroups, 0);
}

TEST_F(BSPRender, SplineBrushesJoinTheFrameWhileOption0x100IsSet)
{
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSplineBrush = true;
	Load(Desc);
	auto SplineRefs = [&] {
		int n = 0;
		const uint16* p0 = M().m_liSBPrim.GetBasePtr();
		for (const CRC_PrimSubStream& S : References())
			n += (S.m_piPrim >= p0 && S.m_piPrim < p0 + M().m_liSBPrim.Len()) ? 1 : 0;
		return n;
	};
	// The floor patch of room 0, through the leaf walk and through the whole-model path.
	Frame(CVec3Dfp32(64, 128, 64));
	EXPECT_GT(SplineRefs(), 0);
	Frame(CVec3Dfp32(-100, 128, 64));
	EXPECT_GT(SplineRefs(), 0);
	M().SetParam(BSP_PARAM_RENDEROPTIONS, BSP_RENDEROPT_DEFAULT & ~BSP_RENDEROPT_SPLINEBRUSHES);
	Frame(CVec3Dfp32(64, 128, 64));
	EXPECT_EQ(SplineRefs(), 0);
	Frame(CVec3Dfp32(-100, 128, 64));
	EXPECT_EQ(SplineRefs(), 0);
}

TEST_F(BSPRender, AModelWithoutPortalLeavesUsesFaceGroupsOrFaceQueuesWhenLit)
{
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSubModel = true;
	Load(Desc, 1);
	ASSERT_EQ(M().m_lPortalLeaves.Len(), 0);
	Frame(CVec3Dfp32(64, 128, 64));
	std::vector<CRC_PrimSubStream> lRefs = References();
	EXPECT_EQ(int(lRefs.size()), M().m_lVBFP.Len());
	for (const CRC_PrimSubStream& S : lRefs)
		EXPECT_TRUE(IsFaceGroupStream(S));

	// A light: face by face, through the face queues.
	TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
	spWLS->Create(256, 16, 4);
	spWLS->AddDynamic(CVec3Dfp32(64, 128, 64), CVec3Dfp32(1, 1, 1), 512.0f, 0, 0);
	Frame(CVec3Dfp32(64, 128, 64), 0, 0, spWLS);
	lRefs = References();
	EXPECT_FALSE(lRefs.empty());
	for (const CRC_PrimSubStream& S : lRefs)
		EXPECT_FALSE(IsFaceGroupStream(S)) << "streams written this frame";
}

// Light-volume lighting (the animation state's lighting value above 0): the view
// clip's light volume becomes a light of the frame's light state, and a model without
// portal leaves keeps drawing through its face groups though there are lights.
TEST_F(BSPRender, LightVolumeLightingTakesTheViewClipsLightVolume)
{
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSubModel = true;
	Desc.m_bLightVolume = true;
	Load(Desc, 1);
	ASSERT_EQ(M().m_lPortalLeaves.Len(), 0);
	const CXR_Model_BSP* pMaster = M().GetMaster();
	ASSERT_TRUE(pMaster);
	ASSERT_GE(pMaster->m_lLightVolumeInfo.Len(), 2);
	NTestSupport::CTestViewClip Clip;
	Clip.m_Info.m_pLightVolume = const_cast<CBSP_LightVolumeInfo*>(&pMaster->m_lLightVolumeInfo[1]);
	TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
	spWLS->Create(256, 16, 4);
	spWLS->AddDynamic(CVec3Dfp32(64, 128, 64), CVec3Dfp32(1, 1, 1), 512.0f, 0, 0);
	m_Camera = NBSPViewTest::CameraAt(CVec3Dfp32(64, 128, 64));
	for (const fp32 Lighting : {0.0f, 1.0f})
	{
		m_State.m_AnimAttr0 = Lighting;
		m_spVBM->Begin(&m_RC);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, &Clip, spWLS, &m_State, m_Unit, m_Camera, 0);
		const CXR_WorldLightState& WLS = *CXR_Model_BSP::ms_spWLS;
		int nVolumeLights = 0;
		for (int i = 0; i < WLS.GetNumStatic(); i++)
			nVolumeLights += WLS.m_lStatic[i].m_Type == CXR_LIGHTTYPE_LIGHTVOLUME;
		const std::vector<CRC_PrimSubStream> lRefs = References();
		ASSERT_FALSE(lRefs.empty());
		if (Lighting > 0.0f)
		{
			EXPECT_EQ(nVolumeLights, 1);
			for (const CRC_PrimSubStream& S : lRefs)
				EXPECT_TRUE(IsFaceGroupStream(S));
		}
		else
		{
			EXPECT_EQ(nVolumeLights, 0);
			for (const CRC_PrimSubStream& S : lRefs)
				EXPECT_FALSE(IsFaceGroupStream(S)) << "lit face by face";
		}
	}
	m_State.m_AnimAttr0 = 0.0f;
}

// A model without portal leaves inside fog, as the view clip reports it (fog flags 0x2
// or 0x4, a medium with fog): the scene fog applies, every face is queued and the faces
// get one vertex-fog pass. Without the fog flags there is no scene fog for it.
TEST_F(BSPRender, AModelWithoutPortalLeavesInFogGetsItsVertexFog)
{
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSubModel = true;
	Load(Desc, 1);
	ASSERT_EQ(M().m_lPortalLeaves.Len(), 0);
	TPtr<CXR_FogState> spFog = new CXR_FogState;
	spFog->Create(&m_Engine);
	m_Engine.m_pFogState = spFog;
	ASSERT_TRUE(spFog->GetFogFlag3());
	NTestSupport::CTestViewClip Clip;
	Clip.m_Info.m_MediumFlags = XW_MEDIUM_AIR | XW_MEDIUM_FOG;
	m_Camera = NBSPViewTest::CameraAt(CVec3Dfp32(64, 128, 64));
	for (const int FogFlags : {0, 2, 4})
	{
		Clip.m_Info.m_Flags = FogFlags;
		m_spVBM->Begin(&m_RC);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, &Clip, nullptr, &m_State, m_Unit, m_Camera, 0);
		EXPECT_EQ(CXR_Model_BSP::ms_pSceneFog, FogFlags ? spFog.Get() : nullptr) << FogFlags;
		int nVertexFog = 0;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			nVertexFog += m_spVBM->GetVB(i)->m_Priority == 11.0f;
		EXPECT_EQ(nVertexFog, FogFlags ? 1 : 0) << FogFlags;
		const std::vector<CRC_PrimSubStream> lRefs = References();
		ASSERT_FALSE(lRefs.empty());
		for (const CRC_PrimSubStream& S : lRefs)
			EXPECT_EQ(IsFaceGroupStream(S), FogFlags == 0) << FogFlags;
	}
	m_Engine.m_pFogState = nullptr;
}

TEST_F(BSPRender, ALightInAVisibleRoomLightsItsLeafInAWalkingFrame)
{
	Load(CWorldDesc::TwoRooms());
	m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);
	TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
	spWLS->Create(256, 16, 4);
	spWLS->AddDynamic(CVec3Dfp32(64, 128, 64), CVec3Dfp32(1, 1, 1), 96.0f, 0, 0);
	Frame(CVec3Dfp32(64, 128, 64), 0, 0, spWLS);
	ASSERT_EQ(Visible(), (std::set<int>{0, 1}));
	// The light is tagged after the walk has made its room visible: that leaf is drawn
	// face by face, the other one still through its face groups.
	EXPECT_NE(M().m_lPortalLeaves[0].m_LightMarker, 0);
	EXPECT_EQ(M().m_lPortalLeaves[1].m_LightMarker, 0);
	int nWritten = 0, nGroups = 0;
	for (const CRC_PrimSubStream& S : References())
		(IsFaceGroupStream(S) ? nGroups : nWritten)++;
	EXPECT_GT(nWritten, 0);
	EXPECT_GT(nGroups, 0);
}

// A lit leaf drawn face by face leaves its mirror faces out as the face groups do, and
// counts only the faces it draws.
TEST_F(BSPRender, ALitLeafDrawsNoMirrorFace)
{
	Load(CWorldDesc::TwoRooms());
	const int iFloor = 1;
	M().m_lspSurfaces[iFloor]->m_Flags |= XW_SURFFLAGS_REFLECTION;
	M().PostRead_PLFaceLists();
	M().CreateVBFP();
	M().InitializeListPtrs();
	m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);
	TPtr<CXR_WorldLightState> spWLS = new CXR_WorldLightState;
	spWLS->Create(256, 16, 4);
	spWLS->AddDynamic(CVec3Dfp32(64, 128, 64), CVec3Dfp32(1, 1, 1), 96.0f, 0, 0);
	Frame(CVec3Dfp32(64, 128, 64), 0, 0, spWLS);
	ASSERT_NE(M().m_lPortalLeaves[0].m_LightMarker, 0);
	EXPECT_EQ(PassesNamed(SurfaceTexture(iFloor)), 0);
	EXPECT_GT(PassesNamed(SurfaceTexture(0)), 0);
	// Room 0's walls, not its floor.
	const CBSP_PortalLeaf& PL = M().m_lPortalLeaves[0];
	int nWalls = 0;
	for (int i = 0; i < int(PL.m_nAllFaces); i++)
		nWalls += M().m_lFaces[M().m_liPLFaces[int(PL.m_iiAllFaces) + i]].m_iSurface != iFloor;
	EXPECT_LT(nWalls, int(PL.m_nAllFaces)) << "the floor is among the leaf's faces";
	EXPECT_EQ(CXR_Model_BSP::ms_nStatFacesQueued, nWalls);
	m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 0);
}

TEST_F(BSPRender, AFogPortalBreakRaisesThePrioritiesOfTheLaterLeaves)
{
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.AddRoom(CVec3Dfp32(512, 64, 0), CVec3Dfp32(640, 192, 96), XW_MEDIUM_AIR | XW_MEDIUM_FOG);
	Load(Desc);
	TPtr<CXR_FogState> spFog = new CXR_FogState;
	spFog->Create(&m_Engine);
	m_Engine.m_pFogState = spFog;
	ASSERT_TRUE(spFog->GetFogFlag3());
	// From inside the fog room, looking back through its fog portal.
	m_spVBM->Begin(&m_RC);
	m_Camera = NBSPViewTest::CameraLooking(CVec3Dfp32(600, 128, 48), CVec3Dfp32(-1, 0, 0));
	M().View_Init(0, &m_Engine, &m_RC, nullptr, m_Unit, m_Camera);
	M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 0);
	ASSERT_TRUE(Visible().count(1) && Visible().count(2));
	// The rooms behind are drawn first at the base; the fog room breaks the queues and
	// is drawn 30.0 higher.
	EXPECT_EQ(M().m_lPortalLeaves[1].m_BasePriority, 0.0f);
	EXPECT_EQ(M().m_lPortalLeaves[2].m_BasePriority, 30.0f);
	EXPECT_EQ(CXR_Model_BSP::ms_BasePriority_Opaque, 30.0f);
	EXPECT_EQ(CXR_Model_BSP::ms_BasePriority_Transparent, 45.0f);
	// The surface passes at the two bases; the fog portal's pass is the fog code's, drawn
	// with the fog texture and the engine's priority.
	std::set<fp32> lPriorities;
	int nFogPasses = 0, nVertexFog = 0;
	for (int i = 0; i < m_spVBM->GetVBCount(); i++)
	{
		const CXR_VertexBuffer* pVB = m_spVBM->GetVB(i);
		if (pVB->m_pAttrib->m_TextureID[0] == SurfaceTexture(0) || pVB->m_pAttrib->m_TextureID[0] == SurfaceTexture(1))
			lPriorities.insert(pVB->m_Priority);
		else if (pVB->m_Priority == 30.0f + 11.0f)
			nVertexFog++;
		else
			nFogPasses++;
	}
	EXPECT_EQ(lPriorities, (std::set<fp32>{0.0f, 30.0f}));
	EXPECT_EQ(nFogPasses, 1) << "the fog room's one visible fog portal";
	EXPECT_EQ(nVertexFog, 1) << "the vertex fog of the fog room's faces, at its base + 11";
	m_Engine.m_pFogState = nullptr;
}

// A fog leaf drawn as clip fog (a device with clip fog, a medium that asks for it) is
// drawn plainly: its face groups inside its render portal, each also given its vertex
// fog, and no face-by-face vertex fog of the leaf.
TEST_F(BSPRender, AClipFogLeafGivesEachFaceGroupInsideItsVertexFog)
{
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.AddRoom(CVec3Dfp32(512, 64, 0), CVec3Dfp32(640, 192, 96), XW_MEDIUM_AIR | XW_MEDIUM_FOG | XW_MEDIUM_CLIPFOG);
	Load(Desc);
	TPtr<CXR_FogState> spFog = new CXR_FogState;
	spFog->Create(&m_Engine);
	m_Engine.m_pFogState = spFog;
	ASSERT_TRUE(spFog->GetFogFlag3());
	const uint32 Caps = m_RC.Caps_Flags();
	for (const bool bClipFogCaps : {false, true})
	{
		m_RC.SetCaps(bClipFogCaps ? (Caps | 0x1000) : (Caps & ~0x41000u));
		m_spVBM->Begin(&m_RC);
		m_Camera = NBSPViewTest::CameraLooking(CVec3Dfp32(600, 128, 48), CVec3Dfp32(-1, 0, 0));
		M().View_Init(0, &m_Engine, &m_RC, nullptr, m_Unit, m_Camera);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 0);
		ASSERT_TRUE(Visible().count(2));
		// The fog room's buffers after its fog-portal break: 30.0 up, its vertex fog at + 11.
		int nVertexFog = 0;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			nVertexFog += m_spVBM->GetVB(i)->m_Priority == 30.0f + 11.0f;
		if (!bClipFogCaps)
		{
			EXPECT_EQ(nVertexFog, 1) << "the leaf's faces in one vertex-fog pass";
			continue;
		}
		const CBSP_PortalLeaf& PL = M().m_lPortalLeaves[2];
		const CRC_ClipVolume* pClip = View().GetPLClipVolume(2);
		ASSERT_TRUE(pClip);
		int nInside = 0;
		for (int g = 0; g < int(PL.m_nVBFP); g++)
			nInside += pClip->BoxInVolume(M().m_lVBFP[int(PL.m_iVBFP) + g].m_BoundBox) ? 1 : 0;
		ASSERT_GT(nInside, 0);
		EXPECT_EQ(nVertexFog, nInside);
		for (const CRC_PrimSubStream& S : References())
			EXPECT_TRUE(IsFaceGroupStream(S));
	}
	m_RC.SetCaps(Caps);
	m_Engine.m_pFogState = nullptr;
}

TEST_F(BSPRender, EachLeafDrawsItsWallMarksAndTheMainViewDropsTheTemporaryOnes)
{
	Load(CWorldDesc::TwoRooms());
	spCXW_Surface spSurf = new CXW_Surface;
	spSurf->m_Name = "BSPR_MARK";
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	CXW_SurfaceLayer Layer;
	SurfaceTexture(99);
	Layer.SetTextureName("BSPR99"); // the surface context resolves the name
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	TList_Vector<spCXW_Surface> lspSurfaces;
	lspSurfaces.Add(spSurf);
	m_Env.m_SurfaceContext->AddSurfaceList(lspSurfaces);
	CXR_WallmarkDesc Desc;
	Desc.m_SurfaceID = m_Env.m_SurfaceContext->GetSurfaceID("BSPR_MARK");
	// Marks on the wall x = 0 of room 0, facing into the room.
	CMat4Dfp32 OnWall;
	OnWall.Unit();
	const CVec3Dfp32 lRows[4] = {CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 128, 64)};
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 3; c++)
			OnWall.k[r][c] = lRows[r].k[c];
	ASSERT_EQ(M().Wallmark_CreateContext(64), 0);
	M().Wallmark_Create_3(Desc, OnWall, 4.0f, 0);
	m_Engine.SetVar(XR_ENGINE_WALLMARKS, 1);
	auto FrameTowardsTheWall = [&] {
		m_spVBM->Begin(&m_RC);
		m_Camera = NBSPViewTest::CameraLooking(CVec3Dfp32(200, 128, 64), CVec3Dfp32(-1, 0, 0));
		M().View_Init(0, &m_Engine, &m_RC, nullptr, m_Unit, m_Camera);
		M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Camera, 0);
	};
	M().Wallmark_CreateTemp(Desc, OnWall, 4.0f, 0);
	ASSERT_EQ(M().m_spTempWallmarkContext->GetNumMarks(), 1);
	m_Engine.m_VCDepth = 1;
	FrameTowardsTheWall();
	EXPECT_EQ(PassesNamed(SurfaceTexture(99)), 2) << "the permanent and the temporary mark";
	EXPECT_EQ(M().m_spTempWallmarkContext->GetNumMarks(), 1) << "kept through a portal's view";
	m_Engine.m_VCDepth = 0;
	FrameTowardsTheWall();
	EXPECT_EQ(PassesNamed(SurfaceTexture(99)), 2);
	EXPECT_EQ(M().m_spTempWallmarkContext->GetNumMarks(), 0) << "dropped after the main view";
	EXPECT_EQ(M().m_spWallmarkContext->GetNumMarks(), 1);
	m_Engine.SetVar(XR_ENGINE_WALLMARKS, 0);
}

TEST_F(BSPRender, RefusalsDrawNothing)
{
	Load(CWorldDesc::TwoRooms());
	M().m_iView = 99;
	const std::pair<std::string, std::string> r =
		NBSPHandMade::Raised([&] { M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Unit, 0); });
	EXPECT_EQ(r, std::make_pair(std::string("Render"), std::string("Invalid view index.")));
	EXPECT_EQ(CXR_Model_BSP::ms_pAnimState, nullptr);
	M().m_iView = 0;

	// No animation state, no engine, or a frame heap that refuses the matrix.
	M().OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, nullptr, m_Unit, m_Unit, 0);
	M().OnRender(nullptr, &m_RC, m_spVBM, nullptr, nullptr, &m_State, m_Unit, m_Unit, 0);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	TPtr<CXR_VBManager> spTiny = NTestSupport::NewBegunVBM(m_RC, m_VP, 32, 16);
	M().OnRender(&m_Engine, &m_RC, spTiny, nullptr, nullptr, &m_State, m_Unit, NBSPViewTest::CameraAt(CVec3Dfp32(64, 128, 64)), 0);
	EXPECT_EQ(spTiny->GetVBCount(), 0);
}

TEST_F(BSPRender, PreRenderGivesClippedMirrorsOfTheVisibleLeaves)
{
	Load(CWorldDesc::TwoRooms());
	// The floors become mirrors.
	const int iFloor = 1;
	M().m_lspSurfaces[iFloor]->m_Flags |= XW_SURFFLAGS_REFLECTION;
	M().PostRead_PLFaceLists();
	M().CreateVBFP();
	M().InitializeListPtrs();
	Frame(CVec3Dfp32(64, 128, 64));
	EXPECT_EQ(PassesNamed(SurfaceTexture(iFloor)), 0) << "a mirror face is never drawn as a face";
	m_Engine.m_lPortals.clear();
	M().PreRender(&m_Engine, nullptr, &m_State, m_Unit, m_Camera, 0);
	ASSERT_FALSE(m_Engine.m_lPortals.empty());
	for (size_t i = 0; i < m_Engine.m_lPortals.size(); i++)
	{
		const NTestSupport::CTestEngine::CPortalCall& Call = m_Engine.m_lPortals[i];
		EXPECT_STREQ(Call.m_Kind, "mirror");
		EXPECT_EQ(m_Engine.m_lMirrorColors[i], 0x407F7F7Fu);
		ASSERT_GE(Call.m_RenderValue, 0);
		EXPECT_EQ(int(M().m_lFaces[Call.m_RenderValue].m_iSurface), iFloor) << "the face index comes back";
		EXPECT_GE(Call.m_lV.size(), 3u);
		for (const CVec3Dfp32& v : Call.m_lV)
			EXPECT_NEAR(v.k[2], 0.0f, 0.01f) << "on the floor, in world space";
	}
}

// ---------------------------------------------------------------------------------
// Leaf clip culling
// ---------------------------------------------------------------------------------
// Triangles on z = 0 around (3i, 0); the render portal keeps x <= 10 and y <= 0.5.
class BSPLeafCull : public ::testing::Test
{
protected:
	NTestSupport::CRenderEnv m_Env;
	NBSPHandMade::CHandModel H;
	CRC_ClipVolume m_Clip;
	uint16 m_liNHF[CXR_Model_BSP::BSP_LEAF_NHFFACES];
	int m_nNHF = 0;

	void Build(int _nFaces)
	{
		const int s = H.AddSurface();
		for (int i = 0; i < _nFaces; i++)
			H.AddFace(3, s, XW_FACE_VISIBLE, 0, fp32(3 * i), 0);
		H.Finish();
		H.PostRead();
		CXR_Model_BSP& M = H.M;
		M.m_lVertexTags.SetLen(M.m_lVertices.Len());
		M.InitializeListPtrs();
		CBSP_PortalLeaf& PL = M.m_lPortalLeaves[0];
		PL.m_FaceBoundBox = CBox3Dfp32(CVec3Dfp32(-1, -1, 0), CVec3Dfp32(fp32(3 * _nFaces + 2), 1, 0));
		m_Clip.m_nPlanes = 2;
		m_Clip.m_Planes[0] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -10.0f);
		m_Clip.m_Planes[1] = CPlane3Dfp32(CVec3Dfp32(0, 1, 0), -0.5f);
	}
	std::vector<int> Queued()
	{
		const CBSP_VBFaceQueue& Q = H.M.m_lVBFaceQueues[0];
		return std::vector<int>(Q.m_pQueue, Q.m_pQueue + Q.m_nElem);
	}
	int Cull()
	{
		H.M.ClearFaceQueues();
		m_nNHF = 0;
		const CBSP_PortalLeaf& PL = H.M.m_lPortalLeaves[0];
		return H.M.CullLeafFaces(PL, m_Clip, &H.M.m_liPLFaces[PL.m_iiAllFaces], PL.m_nAllFaces, m_liNHF, m_nNHF);
	}
};

TEST_F(BSPLeafCull, SixFacesAreDrawnWholeSevenAreCulled)
{
	Build(6);
	EXPECT_EQ(Cull(), -1);
	EXPECT_TRUE(Queued().empty());
}

TEST_F(BSPLeafCull, SevenFacesAreCulledByTheCentreTest)
{
	Build(7);
	// Triangles at x = 0, 3, ... 18 (radius 1): those from x = 12 on lie wholly beyond
	// x = 10. The box centre (11, 0) is outside x <= 10 only: y <= 0.5 is not used.
	ASSERT_EQ(Cull(), 1);
	EXPECT_EQ(Queued(), (std::vector<int>{0, 1, 2, 3}));
	EXPECT_EQ(m_nNHF, 4);
}

TEST_F(BSPLeafCull, AFaceIsCulledOnlyWhenAllItsVerticesAreOutsideOnePlane)
{
	Build(21);
	// Above 20 faces a plane the box reaches beyond is used too: y <= 0.5. Every
	// triangle has a vertex above y = 0.5 and one below, so none is wholly outside it,
	// though each is partly.
	ASSERT_EQ(Cull(), 1);
	EXPECT_EQ(Queued(), (std::vector<int>{0, 1, 2, 3}));
	// The face at x = 9 with one vertex outside x <= 9.9 and another outside y <= 0.5
	// (outside different planes) is kept.
	m_Clip.m_Planes[0] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -9.9f);
	ASSERT_EQ(Cull(), 1);
	EXPECT_EQ(Queued(), (std::vector<int>{0, 1, 2, 3}));
	// The whole leaf outside one plane: nothing.
	m_Clip.m_Planes[0] = CPlane3Dfp32(CVec3Dfp32(-1, 0, 0), 100.0f);
	EXPECT_EQ(Cull(), 0);
	EXPECT_TRUE(Queued().empty());
}

// A leaf that no plane of its render portal is kept for queues every face without a
// face test.
TEST_F(BSPLeafCull, NoPlaneKeptQueuesEveryFace)
{
	Build(7);
	// The box centre (11, 0) lies inside both planes.
	m_Clip.m_Planes[0] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -100.0f);
	m_Clip.m_Planes[1] = CPlane3Dfp32(CVec3Dfp32(0, 1, 0), -0.5f);
	ASSERT_EQ(Cull(), 1);
	EXPECT_EQ(Queued(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
	EXPECT_EQ(m_nNHF, 7);
}

// A plane kept because the leaf's box reaches beyond it, when no vertex of the leaf
// does: the leaf is wholly inside and every face is queued.
TEST_F(BSPLeafCull, LeafWhollyInsideTheKeptPlanesQueuesEveryFace)
{
	Build(21);
	// The box reaches to x = 65, the triangles (of radius 1 around x = 0 ... 60) to 61.
	m_Clip.m_nPlanes = 1;
	m_Clip.m_Planes[0] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -64.0f);
	ASSERT_EQ(Cull(), 1);
	std::vector<int> lAll;
	for (int i = 0; i < 21; i++)
		lAll.push_back(i);
	EXPECT_EQ(Queued(), lAll);
}

TEST_F(BSPLeafCull, UntagVerticesClearsOnlyWhatIsListed)
{
	Build(7);
	CXR_Model_BSP& M = H.M;
	M.m_liTaggedVertices.SetLen(CXR_Model_BSP::BSP_MAXTAGGEDVERTICES);
	M.m_lVertexTags[2] = 5;
	M.m_lVertexTags[4] = 6;
	M.m_nTaggedVertices = 0;
	M.UntagVertices();
	EXPECT_EQ(M.m_lVertexTags[2], 5);
	M.m_liTaggedVertices[0] = 4;
	M.m_nTaggedVertices = 1;
	M.UntagVertices();
	EXPECT_EQ(M.m_lVertexTags[4], 0);
	EXPECT_EQ(M.m_lVertexTags[2], 5);
	EXPECT_EQ(M.m_nTaggedVertices, 0);
}
} // namespace

// ---------------------------------------------------------------------------------
// A view clip given to the frame
// ---------------------------------------------------------------------------------
namespace
{
CMat4Dfp32 Moved(fp32 _x)
{
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = _x;
	return M;
}
} // namespace

// A frame given a view clip asks it about the model's world box: a box it does not see
// draws nothing; one it sees draws the whole model (no portal walk of its own) at the
// priorities the clip's render info gives.
TEST_F(BSPRender, AViewClipDecidesWhetherAndAtWhichPriorityTheModelIsDrawn)
{
	Load(CWorldDesc::TwoRooms());
	NTestSupport::CTestViewClip Clip;
	Clip.m_Info.m_BasePriority_Opaque = 3.0f;
	Clip.m_Info.m_BasePriority_Transparent = 21.0f;
	m_Camera = NBSPViewTest::CameraAt(CVec3Dfp32(64, 128, 64));

	// Moved to x < 0, where the clip sees nothing.
	const CMat4Dfp32 Away = Moved(-1000.0f);
	M().OnRender(&m_Engine, &m_RC, m_spVBM, &Clip, nullptr, &m_State, Away, m_Camera, 0);
	EXPECT_EQ(Clip.m_nBoxQueries, 1);
	CBox3Dfp32 Box;
	M().Phys_GetBound_Box(Away, Box);
	EXPECT_EQ(Clip.m_BoxMin, Box.m_Min);
	EXPECT_EQ(Clip.m_BoxMax, Box.m_Max);
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	EXPECT_EQ(CXR_Model_BSP::ms_pAnimState, nullptr);

	m_spVBM->Begin(&m_RC);
	M().OnRender(&m_Engine, &m_RC, m_spVBM, &Clip, nullptr, &m_State, m_Unit, m_Camera, 0);
	EXPECT_EQ(Clip.m_nBoxQueries, 2);
	EXPECT_EQ(View().m_nVisiblePL, 0) << "no walk";
	EXPECT_FALSE(Env().m_Render.Written("No portal leaf!"));
	int nGroups = 0;
	for (int i = 0; i < M().m_nStructureLeaves; i++)
	{
		nGroups += M().m_lPortalLeaves[i].m_nVBFP;
		EXPECT_EQ(M().m_lPortalLeaves[i].m_BasePriority, 3.0f) << i;
	}
	EXPECT_GT(nGroups, 0);
	EXPECT_EQ(int(References().size()), nGroups);
	EXPECT_EQ(CXR_Model_BSP::ms_BasePriority_Opaque, 3.0f);
	EXPECT_EQ(CXR_Model_BSP::ms_BasePriority_Transparent, 21.0f);
}

// A model without portal leaves gives its mirror faces to the engine unclipped, in
// world space, when the view clip sees its world box; none when it does not.
TEST_F(BSPRender, PreRenderOfAModelWithoutPortalLeavesGivesAllItsMirrorsWhenSeen)
{
	CWorldDesc Desc = CWorldDesc::TwoRooms();
	Desc.m_bSubModel = true;
	Load(Desc, 1);
	ASSERT_EQ(M().m_lPortalLeaves.Len(), 0);
	for (int s = 0; s < M().m_lspSurfaces.Len(); s++)
		M().m_lspSurfaces[s]->m_Flags |= XW_SURFFLAGS_REFLECTION;
	M().PostRead_PLFaceLists();
	M().CreateVBFP();
	M().InitializeListPtrs();
	ASSERT_GT(M().m_liAllFaces.Len(), 0);
	NTestSupport::CTestViewClip Clip;
	m_Camera = NBSPViewTest::CameraAt(CVec3Dfp32(64, 128, 64));

	M().PreRender(&m_Engine, &Clip, &m_State, Moved(-1000.0f), m_Camera, 0);
	EXPECT_EQ(Clip.m_nBoxQueries, 1);
	EXPECT_TRUE(m_Engine.m_lPortals.empty());

	const CMat4Dfp32 Placed = Moved(10.0f);
	M().PreRender(&m_Engine, &Clip, &m_State, Placed, m_Camera, 0);
	ASSERT_EQ(int(m_Engine.m_lPortals.size()), M().m_liAllFaces.Len());
	for (size_t i = 0; i < m_Engine.m_lPortals.size(); i++)
	{
		const NTestSupport::CTestEngine::CPortalCall& Call = m_Engine.m_lPortals[i];
		EXPECT_STREQ(Call.m_Kind, "mirror");
		EXPECT_EQ(m_Engine.m_lMirrorColors[i], 0x407F7F7Fu);
		const int iFace = M().m_liAllFaces[int(i)];
		EXPECT_EQ(Call.m_RenderValue, iFace);
		const CBSP_Face& F = M().m_lFaces[iFace];
		ASSERT_EQ(int(Call.m_lV.size()), int(F.m_nVertices));
		for (int v = 0; v < int(F.m_nVertices); v++)
		{
			const CVec3Dfp32& p = M().m_lVertices[M().m_liVertices[int(F.m_iiVertices) + v]];
			EXPECT_EQ(Call.m_lV[size_t(v)], p + CVec3Dfp32(10, 0, 0)) << "face " << iFace << " vertex " << v;
		}
	}
}

namespace
{
// A sky model that keeps every polygon it is asked to open its frustum for.
class CRecordingSky : public CXR_Model, public CXR_SkyInterface
{
public:
	struct CExpand
	{
		CMat4Dfp32 m_Pos, m_VMat;
		std::vector<CVec3Dfp32> m_lV;
	};
	std::vector<CExpand> m_lExpands;
	void OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>,
		CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int) override
	{
	}
	void Sky_PrepareFrame(CXR_Engine*) override {}
	void Sky_ClearFrustrum(CXR_Engine*) override {}
	void Sky_OpenFrustrum(CXR_Engine*) override {}
	void Sky_ExpandFrustrum(CXR_Engine*, const CMat4Dfp32& _Pos, const CMat4Dfp32& _VMat, const CVec3Dfp32* _pV, int _nV) override
	{
		m_lExpands.push_back({_Pos, _VMat, std::vector<CVec3Dfp32>(_pV, _pV + _nV)});
	}
	CXR_SkyInterface* Sky_GetInterface() override { return this; }
};

// A view context whose world has that sky (the engine hands skies over as their model).
class CSkyViewContext : public NTestSupport::CTestViewContext
{
public:
	CXR_Model* m_pSky = nullptr;
	CXR_Model_Sky* GetSky() override { return reinterpret_cast<CXR_Model_Sky*>(m_pSky); }
};
} // namespace

// With a sky in the current view, the sky faces of every visible leaf open the sky's
// frustum: their whole polygons in model space, with the placement and model-to-view.
TEST_F(BSPRender, PreRenderOpensTheSkyForTheSkyFacesOfTheVisibleLeaves)
{
	Load(CWorldDesc::TwoRooms());
	const int iFloor = 1;
	M().m_lspSurfaces[iFloor]->m_Flags |= XW_SURFFLAGS_SKY;
	M().PostRead_PLFaceLists();
	M().CreateVBFP();
	M().InitializeListPtrs();
	Frame(CVec3Dfp32(64, 128, 64));
	ASSERT_EQ(Visible(), (std::set<int>{0, 1}));

	TPtr<CRecordingSky> spSky = new CRecordingSky;
	CSkyViewContext VC;
	VC.m_pSky = spSky;
	m_Engine.m_pVC = &VC;
	const CMat4Dfp32 Placed = Moved(10.0f);
	M().PreRender(&m_Engine, nullptr, &m_State, Placed, m_Camera, 0);
	m_Engine.m_pVC = nullptr;

	std::vector<int> liSkyFaces;
	for (int iPL : Visible())
	{
		const CBSP_PortalLeaf& PL = M().m_lPortalLeaves[iPL];
		for (int k = 0; k < int(PL.m_nMask512Faces); k++)
			liSkyFaces.push_back(M().m_liPLFaces[int(PL.m_iiMask512Faces) + k]);
	}
	ASSERT_EQ(liSkyFaces.size(), 2u) << "one floor in each room";
	ASSERT_EQ(spSky->m_lExpands.size(), liSkyFaces.size());
	CMat4Dfp32 ModelToView;
	Placed.Multiply(m_Camera, ModelToView);
	std::set<int> liMet;
	for (const CRecordingSky::CExpand& E : spSky->m_lExpands)
	{
		EXPECT_EQ(memcmp(&E.m_Pos, &Placed, sizeof(CMat4Dfp32)), 0);
		EXPECT_EQ(memcmp(&E.m_VMat, &ModelToView, sizeof(CMat4Dfp32)), 0);
		// Which sky face it is: the one with these model-space vertices.
		for (int iFace : liSkyFaces)
		{
			const CBSP_Face& F = M().m_lFaces[iFace];
			bool bSame = E.m_lV.size() == size_t(F.m_nVertices);
			for (int v = 0; bSame && v < int(F.m_nVertices); v++)
				bSame = E.m_lV[size_t(v)] == M().m_lVertices[M().m_liVertices[int(F.m_iiVertices) + v]];
			if (bSame)
				liMet.insert(iFace);
		}
	}
	EXPECT_EQ(liMet, std::set<int>(liSkyFaces.begin(), liSkyFaces.end()));
}
