// The render-target containers: plain render textures, the blur chain's sizes, and the
// shadow-decal cache across frames (free textures, reuse by key and age, the first
// frame, portal views, and the recursion check).
#include "EngineTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace NEngineTest;

namespace
{
class EngineRenderTargets : public ::testing::Test
{
protected:
	CEngineEnv m_E;
	CXR_EngineImpl* m_pEngine = nullptr;
	// What Shadow_Begin answered in each frame's main-view enumeration.
	std::vector<std::vector<int>> m_lFrames;
	std::vector<int> m_lKeys; // the keys asked for, every frame
	int m_MaxAge = 10;

	void SetUp() override
	{
		m_pEngine = m_E.NewEngine(2);
		ASSERT_TRUE(m_pEngine);
		// Each main view opens, fills and closes one decal per key.
		m_E.m_Client.m_Enumerate = [this](CXR_Engine* _pEngine, int _iView, int _Pass) {
			if (_iView != 0 || _Pass != XR_ENGINE_PASS_NORMAL)
				return;
			CTextureContainer_ShadowDecals* pDecals =
				(CTextureContainer_ShadowDecals*)_pEngine->GetInterface(XR_ENGINE_INTERFACE_SHADOWDECALS);
			std::vector<int> lHandles;
			for (int Key : m_lKeys)
			{
				CMat4Dfp32 Camera = At(CVec3Dfp32(0, 0, 50));
				const int Handle = pDecals->Shadow_Begin(Camera, 10.0f, Key, m_MaxAge);
				if (Handle)
				{
					pDecals->Shadow_AddModel(&m_Caster, At(CVec3Dfp32(0, 0, 100)), nullptr);
					pDecals->Shadow_End(Handle);
				}
				lHandles.push_back(Handle);
			}
			m_lFrames.push_back(lHandles);
		};
	}
	// The shadow-decal texture IDs the render context built so far.
	int DecalsBuilt()
	{
		int n = 0;
		for (int ID : m_E.m_pRC->GetPrecached())
			for (int i = 0; i < m_pEngine->GetShadowDecals()->GetNumLocal(); i++)
				n += (m_pEngine->GetShadowDecals()->GetTextureID(i) == ID) ? 1 : 0;
		return n;
	}

public:
	CNoteModel m_Caster;
};
} // namespace

TEST_F(EngineRenderTargets, APlainRenderTextureCannotBeBuiltAndFreesItsIDs)
{
	TPtr<CTextureContainer_Render> spTC = new CTextureContainer_Render;
	spTC->CreateTextures(2, m_pEngine);
	const int ID = spTC->GetTextureID(1);
	ASSERT_NE(ID, 0);
	EXPECT_EQ(MessageOf([&] { spTC->BuildInto(1, m_E.m_pRC); }),
		std::string(CStr("Invalid call. This texture is a render-texture. Local 1, TextureID %d", ID).Str()));
	CImage Desc;
	int nMip = 0;
	spTC->GetTextureDesc(1, &Desc, nMip);
	EXPECT_EQ(nMip, 1);
	EXPECT_EQ(Desc.GetWidth(), 256);
	EXPECT_EQ(Desc.GetFormat(), 32);
	CTC_TextureProperties Props;
	spTC->GetTextureProperties(0, Props);
	EXPECT_EQ(Props.m_Flags, 127u);
	spTC = nullptr;
	EXPECT_FALSE(m_E.m_Env.m_spTC->IsValidID(ID));
}

TEST_F(EngineRenderTargets, BlurLevelsHalveFrom256)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CTextureContainer_Blur");
	CTextureContainer_Blur* pBlur = dynamic_cast<CTextureContainer_Blur*>(spObj.Get());
	ASSERT_TRUE(pBlur);
	pBlur->CreateTextures(5, m_pEngine);
	pBlur->SetTextureSize(640, 480); // the chain keeps its own sizes
	std::vector<int> lSizes;
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(pBlur->GetWidth(i), pBlur->GetHeight(i));
		lSizes.push_back(pBlur->GetWidth(i));
	}
	EXPECT_EQ(lSizes, (std::vector<int>{256, 128, 64, 32, 16}));

	// Blurring builds every level in order and answers the smallest.
	m_E.m_pRC->BeginScene(&m_E.m_VP);
	m_pEngine->Engine_SetRenderTarget(m_E.m_pRC);
	m_E.m_pRC->ClearPrecached();
	EXPECT_EQ(pBlur->Blur(0, CVec2Dfp32(0, 0), CVec2Dfp32(1, 1), 0, 0), pBlur->GetTextureID(4));
	std::vector<int> lBuilt = m_E.m_pRC->GetPrecached();
	std::vector<int> lIDs;
	for (int i = 0; i < 5; i++)
		lIDs.push_back(pBlur->GetTextureID(i));
	EXPECT_EQ(lBuilt, lIDs);
	EXPECT_EQ(pBlur->m_SourceTextureID, 0);
}

TEST_F(EngineRenderTargets, NoDecalIsMadeInTheFirstFrameOfTheCache)
{
	m_lKeys = {1};
	m_E.Frame();
	m_E.Frame();
	ASSERT_EQ(m_lFrames.size(), 2u);
	EXPECT_EQ(m_lFrames[0], (std::vector<int>{0}));
	EXPECT_EQ(m_lFrames[1], (std::vector<int>{1}));
	// The caster was drawn into the decal's view, one level down.
	EXPECT_EQ(m_Caster.m_lRenderDepths, (std::vector<int>{1}));
	EXPECT_EQ(DecalsBuilt(), 1);
}

TEST_F(EngineRenderTargets, TheNinthNewKeyOfAFrameAndEveryLaterBeginGetNothing)
{
	m_lKeys = {};
	m_E.Frame();
	m_lKeys = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1};
	m_E.Frame();
	EXPECT_EQ(m_lFrames.back(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0}));
	EXPECT_EQ(DecalsBuilt(), 8);
	// The next frame has no free texture yet (all were used last frame), but the
	// cached keys are drawn again as they are.
	m_lKeys = {3, 10};
	m_E.Frame();
	EXPECT_EQ(m_lFrames.back(), (std::vector<int>{3, 0}));
	EXPECT_EQ(DecalsBuilt(), 8);
}

TEST_F(EngineRenderTargets, ADecalIsRenderedOnceAndReusedUntilItsMaximumAge)
{
	m_lKeys = {};
	m_E.Frame();
	m_lKeys = {42};
	for (int i = 0; i < 10; i++)
		m_E.Frame();
	EXPECT_EQ(DecalsBuilt(), 1);
	EXPECT_EQ(m_Caster.m_lRenderDepths.size(), 1u);
	for (size_t i = 1; i < m_lFrames.size(); i++)
		EXPECT_EQ(m_lFrames[i], (std::vector<int>{m_lFrames[1][0]})) << i;
	// Ten frames old: made again, in another texture (its own was used last frame).
	m_E.Frame();
	EXPECT_EQ(DecalsBuilt(), 2);
	EXPECT_NE(m_lFrames.back()[0], m_lFrames[1][0]);
}

TEST_F(EngineRenderTargets, PortalViewsGetNoDecalAndTheDepthIsChecked)
{
	m_lKeys = {};
	m_E.Frame();
	m_E.Frame();
	m_E.m_pRC->BeginScene(&m_E.m_VP);
	m_pEngine->Engine_SetRenderTarget(m_E.m_pRC);
	CTextureContainer_ShadowDecals* pDecals = m_pEngine->GetShadowDecals();
	m_pEngine->m_iCurrentVC = 1;
	EXPECT_EQ(pDecals->Shadow_Begin(At(CVec3Dfp32(0, 0, 0)), 10.0f, 5, 10), 0);
	m_pEngine->m_iCurrentVC = 0;
	const int Handle = pDecals->Shadow_Begin(At(CVec3Dfp32(0, 0, 0)), 10.0f, 5, 10);
	ASSERT_NE(Handle, 0);
	EXPECT_EQ(m_pEngine->GetVCDepth(), 1);
	m_pEngine->Engine_PopViewContext();
	EXPECT_EQ(MessageOf([&] { pDecals->Shadow_End(Handle); }), "Recursion level missmatch.");
	EXPECT_EQ(pDecals->Shadow_GetPending(), 0);
	EXPECT_EQ(pDecals->Shadow_GetTextureID(Handle), pDecals->GetTextureID(Handle - 1));
}

// A decal abandoned by a caller left by an exception gives back its view and viewport
// and is not reused; abandoned after the engine unwound the view itself, it pops
// nothing more.
TEST_F(EngineRenderTargets, AnAbandonedDecalGivesBackItsViewAndIsNotReused)
{
	m_lKeys = {};
	m_E.Frame();
	m_E.Frame();
	m_E.m_pRC->BeginScene(&m_E.m_VP);
	m_pEngine->Engine_SetRenderTarget(m_E.m_pRC);
	CTextureContainer_ShadowDecals* pDecals = m_pEngine->GetShadowDecals();
	CRC_Viewport* pMain = m_E.m_pRC->Viewport_Get();
	const int Handle = pDecals->Shadow_Begin(At(CVec3Dfp32(0, 0, 0)), 10.0f, 5, 10);
	ASSERT_NE(Handle, 0);
	ASSERT_EQ(m_pEngine->GetVCDepth(), 1);
	ASSERT_NE(m_E.m_pRC->Viewport_Get(), pMain);
	pDecals->Shadow_Abandon(Handle);
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
	EXPECT_EQ(m_E.m_pRC->Viewport_Get(), pMain);
	// The same key is drawn anew, in another texture.
	const int Again = pDecals->Shadow_Begin(At(CVec3Dfp32(0, 0, 0)), 10.0f, 5, 10);
	ASSERT_NE(Again, 0);
	EXPECT_NE(Again, Handle);
	m_pEngine->Engine_PopViewContext(); // the engine unwinds the view itself
	pDecals->Shadow_Abandon(Again);
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
	m_E.m_pRC->Viewport_Pop();
	m_E.m_pRC->EndScene();
}

TEST_F(EngineRenderTargets, BlurLevelsDrawABaseAndTheirTaps)
{
	// A render context that notes the extended record of every block it is given.
	class CExtRC : public CRecordingRC
	{
	public:
		std::vector<std::pair<uint32, std::string>> m_lExt; // (kind, program or "")
		std::vector<std::pair<uint32, uint32>> m_lConst;    // combiner constants 0 and 1
		void Attrib_Set(const CRC_Attributes& _Attrib) override
		{
			if (const CRC_ExtAttributes* pExt = _Attrib.m_pExtAttrib)
			{
				const auto* pTexEnv = (pExt->m_AttribType == CRC_EXTATTRIBUTES_TEXENV)
					? static_cast<const CRC_ExtAttributes_TexEnv*>(pExt) : nullptr;
				m_lExt.push_back({pExt->m_AttribType, pTexEnv ? pTexEnv->m_pProgramName : ""});
				if (pExt->m_AttribType == CRC_EXTATTRIBUTES_NV10)
				{
					const auto* pNV = static_cast<const CRC_ExtAttributes_NV10*>(pExt);
					m_lConst.push_back({uint32(pNV->m_lConst0[0]), uint32(pNV->m_lConst1[0])});
				}
			}
			CRecordingRC::Attrib_Set(_Attrib);
		}
		void SetCapsFlags(uint32 _Flags) { m_Caps_Flags = _Flags; }
	};
	TPtr<CTextureContainer_Blur> spBlur = new CTextureContainer_Blur;
	spBlur->CreateTextures(2, m_pEngine);
	spBlur->m_SourceTextureID = 5;
	spBlur->m_Param[0] = 0x11223344;
	spBlur->m_Param[1] = 0x55667788;
	// {capabilities, level, extended records}
	const std::tuple<uint32, int, std::vector<std::pair<uint32, std::string>>> lCases[] = {
		{0, 0, {}},
		{0, 1, {}},
		{CRC_CAPS_FLAGS_TEXENVPROGRAMS, 0, {{CRC_EXTATTRIBUTES_TEXENV, "XREngine_Blur"}}},
		{0x40000, 0, {{CRC_EXTATTRIBUTES_NV10, ""}}},
		{0x40000, 1, {}},
	};
	for (const auto& [Caps, iLevel, lExt] : lCases)
	{
		CExtRC RC;
		RC.Create(nullptr, nullptr);
		RC.SetCapsFlags(Caps);
		RC.BeginScene(&m_E.m_VP);
		spBlur->BuildInto(iLevel, &RC);
		const std::vector<CRCCall> lDraws = RC.Calls("Render_IndexedTriangles");
		// The base and 5 taps on level 0, the base and 9 taps above it.
		ASSERT_EQ(lDraws.size(), (iLevel == 0) ? 6u : 10u) << Caps << " " << iLevel;
		EXPECT_EQ(lDraws[0].m_Color, 0xFFFFFFFFu);
		EXPECT_EQ(lDraws[1].m_Color, (iLevel == 0) ? 0xFF303030u : 0xFF1C1C1Cu);
		EXPECT_EQ(lDraws[1].m_lIndices, (std::vector<uint16>{0, 1, 2, 0, 2, 3}));
		EXPECT_EQ(RC.m_lExt, lExt) << Caps << " " << iLevel;
		if (!RC.m_lConst.empty())
		{
			EXPECT_EQ(RC.m_lConst[0], std::make_pair(0x11223344u, 0x55667788u));
		}
	}
}

// A client that throws while a decal's view is pushed: the frame ends back in the main
// view, and the next frame runs.
TEST_F(EngineRenderTargets, AClientThatThrowsInsideADecalViewLeavesTheMainViewCurrent)
{
	bool bThrow = true;
	m_E.m_Client.m_Enumerate = [&](CXR_Engine* _pEngine, int _iView, int _Pass) {
		if (_iView != 0 || _Pass != XR_ENGINE_PASS_NORMAL)
			return;
		CTextureContainer_ShadowDecals* pDecals =
			(CTextureContainer_ShadowDecals*)_pEngine->GetInterface(XR_ENGINE_INTERFACE_SHADOWDECALS);
		const int Handle = pDecals->Shadow_Begin(At(CVec3Dfp32(0, 0, 50)), 10.0f, 7, m_MaxAge);
		if (!Handle)
			return; // the cache's first frame
		if (bThrow)
		{
			EXPECT_EQ(_pEngine->GetVCDepth(), 1);
			throw CCException(nullptr, "Client", "test", "The client failed.");
		}
		pDecals->Shadow_AddModel(&m_Caster, At(CVec3Dfp32(0, 0, 100)), nullptr);
		pDecals->Shadow_End(Handle);
	};
	m_E.Frame();
	CMat4Dfp32 Camera;
	Camera.Unit();
	m_E.m_pRC->BeginScene(&m_E.m_VP);
	EXPECT_THROW(m_pEngine->Engine_Render(m_E.m_pRC, Camera, nullptr), CCException);
	m_E.m_pRC->EndScene();
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
	EXPECT_EQ(m_pEngine->GetVC(), m_pEngine->m_lspVC[0].Get());

	bThrow = false;
	EXPECT_NO_THROW(m_E.Frame());
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
}
