// The ocean patch model on the effect test bench: creation keys and their bounds, the
// distance-tessellated grid and its strip stream, the bump texture swap and the one
// update per frame time.
#include "FxFrame.h"
#include "LogCapture.h"
#include "Raster/MRC_VertexBuffer.h"
#include "Raster/MTextureContainer_DynBump.h"
#include "Vav/RuravevaWater.h"
#include "WModel_Ruraveva.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <cstring>

namespace
{
// Fixture that gives each test a frame bench plus a dynamic bump container of its own. Members are
// built in declaration order and destroyed in reverse, so m_AsideDynBump is set up before the
// bench exists and is destroyed after everything else, once TearDown has unregistered this test's
// container.
class RuravevaTest : public ::testing::Test
{
protected:
	NTestSupport::CPutAside m_AsideDynBump{"SYSTEM.TCDYNBUMP"};
	NFxFrame::CFxFrame m_Frame;
	TPtr<CTextureContainer_DynBump> m_spDynBump;

	void SetUp() override
	{
		m_spDynBump = new CTextureContainer_DynBump;
		m_spDynBump->Create(nullptr);
	}
	void TearDown() override
	{
		// Takes the water's image out of the container before the registration goes. The pointer
		// is still null if SetUp failed before assigning it.
		if (m_spDynBump)
			m_spDynBump->SetDynBump(0, "DynWaterBump", nullptr);
		MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.TCDYNBUMP");
	}

	// Builds the model through the bench's class-name factory and narrows it to the tested class.
	// The cast gives null for a model of another class, so callers assert the result before using
	// it.
	TPtr<CXR_Model_Ruraveva> Create(const char* _pKeys)
	{
		TPtr<CXR_Model> spModel = NFxFrame::CFxFrame::CreateModel("CXR_Model_Ruraveva", _pKeys);
		return TPtr<CXR_Model_Ruraveva>(dynamic_cast<CXR_Model_Ruraveva*>(spModel.Get()));
	}
	// A surface of the name whose one layer names the texture.
	int AddSurface(const char* _pName, const char* _pTexture)
	{
		m_Frame.AddTexture(_pTexture);
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = _pName;
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		CXW_SurfaceLayer Layer;
		Layer.SetTextureName(_pTexture);
		spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
		TList_Vector<spCXW_Surface> lspSurfaces;
		lspSurfaces.Add(spSurf);
		m_Frame.m_spSC->AddSurfaceList(lspSurfaces);
		return m_Frame.m_spSC->GetSurfaceID(_pName);
	}
	bool HasLine(const std::string& _Line) const
	{
		return std::find(m_Frame.m_lConsole.begin(), m_Frame.m_lConsole.end(), _Line) != m_Frame.m_lConsole.end();
	}
	bool HasLineStarting(const std::string& _Start) const
	{
		// rfind with position 0 can match only at index 0, which makes this a prefix test that
		// never scans the rest of the line.
		for (const std::string& s : m_Frame.m_lConsole)
			if (s.rfind(_Start, 0) == 0)
				return true;
		return false;
	}
	std::vector<NFxFrame::CFxQueued> RenderWithEyeAt(CXR_Model* _pModel, const CVec3Dfp32& _Eye, fp32 _Time)
	{
		// Resetting the matrix first drops what an earlier call left, so the view depends only on
		// _Eye, which goes into the translation row.
		m_Frame.m_Camera.Unit();
		m_Frame.m_Camera.SetRow(3, _Eye);
		NFxFrame::CFxAnimState S;
		S.m_Time = _Time;
		return m_Frame.Render(_pModel, S);
	}
};
} // namespace

TEST_F(RuravevaTest, KeysSizeTheSimulationAndCreationIsLogged)
{
	struct Case
	{
		const char* m_pKeys;
		uint32 m_N;
		// RES is the exponent of the grid side: 5 gives 2^5 = 32. The last two rows pin its
		// limits, since 20 is cut to 10 (1024) and 0 is raised to 2 (4). Without RES the side is
		// 128, and MD=1 leaves one initial spectrum instead of two.
		int m_nSpectra;
	} lCases[] = {{"", 128, 2}, {"RES=5", 32, 2}, {"RES=5,MD=1", 32, 1}, {"RES=20", 1024, 2}, {"RES=0", 4, 2}};
	for (const Case& C : lCases)
	{
		m_Frame.m_lConsole.clear();
		TPtr<CXR_Model_Ruraveva> spModel = Create(C.m_pKeys);
		ASSERT_TRUE(spModel) << C.m_pKeys;
		ASSERT_TRUE(spModel->m_pWater) << C.m_pKeys;
		EXPECT_EQ(spModel->m_pWater->m_N, C.m_N) << C.m_pKeys;
		EXPECT_EQ(spModel->m_nInitialSpectra, C.m_nSpectra) << C.m_pKeys;
		// The literal is split after \xA7 because a hex escape takes every hex digit that follows,
		// and c, f, 8 and 0 are all hex digits.
		EXPECT_TRUE(HasLine("\xA7" "cf80RURAVEVA: Constructor")) << C.m_pKeys;
		// The sizes 1024 and 4 stand in for "RES was limited". That holds only while no row asks
		// for RES=10 or RES=2 directly.
		EXPECT_EQ(HasLineStarting("\xA7" "cf80WARNING: (CXR_Model_Ruraveva::OnCreate) RES"), C.m_N == 1024 || C.m_N == 4)
			<< C.m_pKeys;
	}
	// The loop's last model has already logged its destructor line. Without this clear, that line
	// would satisfy the destructor check after the block.
	m_Frame.m_lConsole.clear();
	{
		// The inner block ends the model's life at its closing brace, so the destructor line and
		// the emptied bump slot can be checked afterwards.
		TPtr<CXR_Model_Ruraveva> spModel = Create("RES=6,LP=0.5,HP=0.25,CH=0.3,HGT=12,WS=10,SC=80,SI=50");
		ASSERT_TRUE(spModel);
		EXPECT_TRUE(HasLine("\xA7" "cf80RURAVEVA: 6, 64, 0.50, 0.25, 0.30, 12.00"));
		const vav::CChoppy& W = *spModel->m_pWater;
		EXPECT_EQ(W.m_LowCut, 0.5f);
		EXPECT_EQ(W.m_HighCut, 0.25f);
		EXPECT_EQ(W.m_Lambda, 0.3f);
		EXPECT_EQ(W.m_HeightScale, 12.0f);
		EXPECT_EQ(W.m_PatchSize, 80.0f);
		// The wave number step follows SI (50) and not the patch size SC (80), so the two keys
		// must stay separate.
		EXPECT_FLOAT_EQ(W.m_dK, fp32(2.0 * M_PI / 50.0));
		EXPECT_EQ(W.m_Wind.k[0], 30.0f);
		EXPECT_EQ(W.m_Wind.k[2], 10.0f);
		CBox3Dfp32 Box;
		spModel->GetBound_Box(Box);
		// The bound is centred on the owner: half of SC=80 to each side, and half of HGT=12
		// upwards.
		EXPECT_EQ(Box.m_Min.k[0], -40.0f);
		EXPECT_EQ(Box.m_Max.k[2], 6.0f);
		// The dynamic bump texture shows the water's normal map.
		EXPECT_EQ(m_spDynBump->GetTexture(0, 0), W.GetNormalMap());
		EXPECT_EQ(spModel->m_DynBumpTextureID, m_spDynBump->GetTextureID(0));
	}
	EXPECT_TRUE(HasLine("\xA7" "cf80RURAVEVA: Destructor"));
	EXPECT_EQ(m_spDynBump->GetTexture(0, 0), nullptr);
}

TEST_F(RuravevaTest, TessellationLevelsAreBounded)
{
	struct Case
	{
		const char* m_pKeys;
		uint32 m_T1, m_T2;
		// T1 is at least 1 and stays below T2, which stops at 127. With T1=40,T2=10 the coarse
		// level drops to 9, while T1=1,T2=2 is accepted without a warning.
		bool m_bWarned;
	} lCases[] = {{"RES=3", 4, 32, false}, {"RES=3,T1=0", 1, 32, true}, {"RES=3,T2=400", 4, 127, true},
		{"RES=3,T1=40,T2=10", 9, 10, true}, {"RES=3,T1=1,T2=2", 1, 2, false}};
	for (const Case& C : lCases)
	{
		m_Frame.m_lConsole.clear();
		TPtr<CXR_Model_Ruraveva> spModel = Create(C.m_pKeys);
		ASSERT_TRUE(spModel);
		EXPECT_EQ(spModel->m_T1, C.m_T1) << C.m_pKeys;
		EXPECT_EQ(spModel->m_T2, C.m_T2) << C.m_pKeys;
		// The prefix ends in "T", so a warning about either level matches but one about RES does
		// not.
		EXPECT_EQ(HasLineStarting("\xA7" "cf80WARNING: (CXR_Model_Ruraveva::OnCreate) T"), C.m_bWarned) << C.m_pKeys;
	}
	// A side counts vertices, one more than the level rounded up to whole cells: 4.0 gives 4 + 1,
	// and 4.3 gives 5 + 1.
	EXPECT_EQ(CXR_Model_Ruraveva::GridSide(4.0f), 5);
	EXPECT_EQ(CXR_Model_Ruraveva::GridSide(4.3f), 6);
}

TEST_F(RuravevaTest, GridFollowsTheEyeAndTheStreamWalksCleanly)
{
	AddSurface("OCEANPLAIN", "P_SOFT1");
	struct Case
	{
		const char* m_pKeys;
		CVec3Dfp32 m_Eye;
		fp32 m_Level;
		// A distant eye brings the level down to the default T1 of 4, hence 5 vertices a side. An
		// eye at the centre gives 30.99375, which rounds up to 31 cells and 32 vertices.
		int m_Side;
	} lCases[] = {{"SU=OCEANPLAIN,RES=5,CH=0", CVec3Dfp32(100000.0f, 0, 0), 4.0f, 5},
		{"SU=OCEANPLAIN,RES=5,CH=0", CVec3Dfp32(0, 0, 0), 31.0f - 0.1f / 16.0f, 32},
		// The finest level of T2 127 would round up to 127 columns, one more than a
		// strip's header can count: the level stops at 125, the grid at 126.
		{"SU=OCEANPLAIN,RES=5,CH=0,T2=127", CVec3Dfp32(0, 0, 0), 125.0f, 126}};
	fp32 Time = 0.1f;
	for (const Case& C : lCases)
	{
		TPtr<CXR_Model_Ruraveva> spModel = Create(C.m_pKeys);
		ASSERT_TRUE(spModel && m_Frame.IsReady());
		const std::vector<NFxFrame::CFxQueued> l = RenderWithEyeAt(spModel, C.m_Eye, Time += 0.1f);
		for (fp32 Level : spModel->m_lLevels)
			EXPECT_NEAR(Level, C.m_Level, 1e-4);
		EXPECT_EQ(spModel->m_LastCX, C.m_Side);
		EXPECT_EQ(spModel->m_LastCY, C.m_Side);
		ASSERT_EQ(l.size(), 1u);
		const CXR_VertexBuffer& VB = *l[0].m_pVB;
		const int cx = C.m_Side, cy = C.m_Side;
		EXPECT_EQ(VB.m_nV, cx * cy);
		// Each of the cy - 1 strips takes a header, an index count and 2 * cx indices, and one
		// terminator word ends the stream. For a side of 5 that is 4 * 12 + 1 = 49 words.
		ASSERT_EQ(VB.m_nPrim, (cy - 1) * (cx + 1) * 2 + 1);
		// The header holds the strip's length in words above the low byte and the type, 3, in it.
		// A side of 126 gives a length of 254; 127 would give 256, too large for eight bits.
		EXPECT_EQ(VB.m_piPrim[0], (2 * cx + 2) * 256 + 3);
		EXPECT_EQ(VB.m_piPrim[1], 2 * cx);
		// Indices alternate between a row and the next one, so the first pair is vertex 0 and the
		// vertex cx places on.
		EXPECT_EQ(VB.m_piPrim[2], 0);
		EXPECT_EQ(VB.m_piPrim[3], cx);
		// 256 is a length of 1 with type 0, the word that ends the stream.
		EXPECT_EQ(VB.m_piPrim[VB.m_nPrim - 1], 256);
		CRCPrimStreamIterator It(VB.m_piPrim, VB.m_nPrim);
		int nStrips = 0;
		// The iterator already stands on the first primitive, hence do/while. An invalid stream
		// leaves nStrips at 0 and fails the count below.
		if (It.IsValid())
			do
			{
				EXPECT_EQ(It.GetCurrentType(), 3);
				EXPECT_EQ(*It.GetCurrentPointer(), 2 * cx);
				nStrips++;
			} while (It.Next());
		EXPECT_EQ(nStrips, cy - 1);
		// The patch's corners in world space (the owner stands at the origin; no
		// choppiness, so x is not displaced).
		EXPECT_NEAR(VB.m_pV[0].k[0], -32.0f, 1e-3);
		EXPECT_NEAR(VB.m_pV[0].k[1], -32.0f, 1e-3);
		EXPECT_NEAR(VB.m_pV[cx * cy - 1].k[0], 32.0f, 1e-3);
		EXPECT_NEAR(VB.m_pV[cx * cy - 1].k[1], 32.0f, 1e-3);
		// Texture set 0 is four repeats across the patch.
		EXPECT_EQ(VB.m_pTV[0][0], 0.0f);
		EXPECT_EQ(VB.m_nTVComp[0], 2);
		EXPECT_EQ(VB.m_nTVComp[1], 2);
		EXPECT_EQ(VB.m_pTV[2], nullptr) << "tangents only for surfaces that ask for them";
	}
}

TEST_F(RuravevaTest, PlaceholderLayerDrawsWithTheBumpAndOneUpdatePerTime)
{
	AddSurface("OCEANBUMP", "RuravevaBump");
	AddSurface("OCEANPLAIN", "P_SOFT1");
	const int PlainID = m_Frame.m_spTC->GetTextureID("P_SOFT1");
	TPtr<CXR_Model_Ruraveva> spBump = Create("SU=OCEANBUMP,RES=4");
	TPtr<CXR_Model_Ruraveva> spPlain = Create("SU=OCEANPLAIN,RES=4");
	ASSERT_TRUE(spBump && spPlain);
	// Rules out an unset ID, so the texture comparison below cannot pass on two zeros.
	ASSERT_GT(spBump->m_DynBumpTextureID, 0);
	std::vector<NFxFrame::CFxQueued> l = RenderWithEyeAt(spBump, CVec3Dfp32(0, 0, 100), 1.0f);
	ASSERT_EQ(l.size(), 1u);
	// The swap shows up in the queued attributes only, which is what lets the surface be matched
	// against the placeholder again.
	EXPECT_EQ(l[0].m_pVB->m_pAttrib->m_TextureID[0], spBump->m_DynBumpTextureID);
	// The surface itself still names the placeholder for the next frame.
	CXW_Surface* pSurf = m_Frame.m_spSC->GetSurface(m_Frame.m_spSC->GetSurfaceID("OCEANBUMP"));
	EXPECT_EQ(pSurf->GetBaseFrame()->m_lTextures[0].m_TextureID, spBump->m_PlaceholderTextureID);

	// A surface without the placeholder keeps its texture; the normal map still updates.
	CImage* pMap = spPlain->m_pWater->GetNormalMap();
	uint8* pTexel = static_cast<uint8*>(pMap->Lock());
	const uint32 Before = 0; // planted, so the update has to write the texel
	memcpy(pTexel, &Before, sizeof(Before));
	pMap->Unlock();
	l = RenderWithEyeAt(spPlain, CVec3Dfp32(0, 0, 100), 1.0f);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_pVB->m_pAttrib->m_TextureID[0], PlainID);
	pTexel = static_cast<uint8*>(pMap->Lock());
	EXPECT_NE(*reinterpret_cast<const uint32*>(pTexel), Before);
	EXPECT_EQ(pTexel[2], 254);
	pMap->Unlock();

	// Two renders at one time: the second leaves the fields as they were.
	const fp32 Low0 = spPlain->m_pWater->m_pLowFreq[5][0];
	// A planted value shows whether the field was recomputed: it must survive a render at the same
	// time from another eye position, and be overwritten once the time moves to 1.5.
	spPlain->m_pWater->m_pLowFreq[5][0] = 1234.0f;
	RenderWithEyeAt(spPlain, CVec3Dfp32(0, 0, 50), 1.0f);
	EXPECT_EQ(spPlain->m_pWater->m_pLowFreq[5][0], 1234.0f);
	EXPECT_EQ(spPlain->m_LastUpdateTime, 1.0f);
	RenderWithEyeAt(spPlain, CVec3Dfp32(0, 0, 50), 1.5f);
	EXPECT_NE(spPlain->m_pWater->m_pLowFreq[5][0], 1234.0f);
	(void)Low0;
}

TEST_F(RuravevaTest, NoRenderContextStillAdvancesTheWater)
{
	TPtr<CXR_Model_Ruraveva> spModel = Create("RES=3");
	ASSERT_TRUE(spModel);
	CXR_AnimStateRec State(0.5f, 0, 0, nullptr);
	// With no render context nothing can be drawn, yet the water must still take the time from the
	// animation state.
	spModel->OnRender(nullptr, nullptr, nullptr, nullptr, TPtr<CXR_WorldLightState>(), &State, m_Frame.OwnerPos(),
		m_Frame.ViewMatrix(), 0);
	EXPECT_EQ(spModel->m_LastUpdateTime, 0.5f);
	// The default patch of 64 units is divided by the 2^3 = 8 cells of RES=3.
	EXPECT_FLOAT_EQ(spModel->m_pWater->m_GridSpacing, 64.0f / 8.0f);
}
