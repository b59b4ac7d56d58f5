// The hint-glow surface in the render states of the effect model and of the pickup,
// and the pickup's intersect-notify word.
#include "WeaponsTestSupport.h"

#include "LogCapture.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "WObj_Item.h"
#include "WObj_Weapons/WObj_ExtModel.h"

#include "Raster/MTextureContext.h"
#include "MRTC_ObjectManager.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

using namespace NGameClassesTest;

namespace
{
class WeaponsHintGlow : public WeaponsWorld
{
public:
	NTestSupport::CPutAside m_TCAside{"SYSTEM.TEXTURECONTEXT"};
	TPtr<CTextureContext> m_spTC;
	NTestSupport::CSurfaceContextScope m_SC;

	void SetUp() override
	{
		WeaponsWorld::SetUp();
		m_spTC = new CTextureContext;
		m_spTC->Create(64, 0);
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spTC.Get()), "SYSTEM.TEXTURECONTEXT");
		SetTemplates(R"(
*relic
{
	*RPGCLASS "Item"
	*MODEL "Relic01"
}
)");
	}
	void TearDown() override
	{
		MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM.TEXTURECONTEXT");
		m_spTC = nullptr;
		WeaponsWorld::TearDown();
	}
	// Registers a surface of the name in the process's surface context; its id.
	int AddSurface(const char* _pName)
	{
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = _pName;
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		TList_Vector<spCXW_Surface> lspSurfaces;
		lspSurfaces.Add(spSurf);
		m_SC->AddSurfaceList(lspSurfaces);
		return m_SC->GetSurfaceID(_pName);
	}
	// The render calls of a fresh client copy of the object.
	std::vector<NTestSupport::CTestEngine::CModelCall> Render(int _iObj, NTestSupport::CTestEngine& _Engine)
	{
		CWeaponsClient Client;
		CWObject_Client* pCopy = Copy(Client, _iObj);
		_Engine.m_lModels.clear();
		if (pCopy)
			pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &_Engine);
		return _Engine.m_lModels;
	}
};
} // namespace

TEST_F(WeaponsHintGlow, TheEffectModelGlowsOnlyWithItsFlagAndAKnownSurface)
{
	NTestSupport::CTestEngine Engine;
	// No "hintglow" surface yet: the flag alone changes nothing.
	CWObject_Ext_Model* pEarly = MakeAs<CWObject_Ext_Model>("Ext_Model", {{"MODEL", "Rock"}, {"HINTGLOW", "1"}});
	ASSERT_EQ(Render(pEarly->m_iObject, Engine).size(), 1u);
	EXPECT_EQ(Engine.m_lModels[0].m_AnimState.m_lpSurfaces[1], nullptr);

	AddSurface("sparkle");
	const int iGlow = AddSurface("hintglow");
	ASSERT_GT(iGlow, 0);
	CXW_Surface* pGlow = m_SC->GetSurface(iGlow);
	const struct
	{
		const char* m_pHintGlow;
		bool m_bGlow;
	} lCases[] = {{"1", true}, {"0", false}, {nullptr, false}};
	for (const auto& Case : lCases)
	{
		CWObject_Ext_Model* pObj = Case.m_pHintGlow
									   ? MakeAs<CWObject_Ext_Model>("Ext_Model", {{"MODEL", "Rock"}, {"HINTGLOW", Case.m_pHintGlow}})
									   : MakeAs<CWObject_Ext_Model>("Ext_Model", {{"MODEL", "Rock"}});
		const auto lDrawn = Render(pObj->m_iObject, Engine);
		ASSERT_EQ(lDrawn.size(), 1u);
		EXPECT_EQ(lDrawn[0].m_AnimState.m_lpSurfaces[1], Case.m_bGlow ? pGlow : nullptr) << (Case.m_pHintGlow ? Case.m_pHintGlow : "-");
		// Only the overlay word: the override in place of the model's own stays empty.
		EXPECT_EQ(lDrawn[0].m_AnimState.m_lpSurfaces[0], nullptr);
	}
	// Switched on by message, and the extra models glow too.
	CWObject_Ext_Model* pObj = MakeAs<CWObject_Ext_Model>("Ext_Model", {{"MODEL", "Rock"}, {"NUMEXTRAMODELS", "1"}});
	CWObject_Ext_Model::SetExtraModel(pObj, 0, Model("Pebble"));
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_EXTMODEL_HINTGLOW, 1), 1);
	const auto lDrawn = Render(pObj->m_iObject, Engine);
	ASSERT_EQ(lDrawn.size(), 2u);
	EXPECT_EQ(lDrawn[0].m_AnimState.m_lpSurfaces[1], pGlow);
	EXPECT_EQ(lDrawn[1].m_AnimState.m_lpSurfaces[1], pGlow);
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_EXTMODEL_HINTGLOW, 0), 1);
	EXPECT_EQ(Render(pObj->m_iObject, Engine)[0].m_AnimState.m_lpSurfaces[1], nullptr);
}

TEST_F(WeaponsHintGlow, APickupAlwaysGlowsWhenTheRendererKnowsTheSurface)
{
	CWObject_Item* pItem = MakeAs<CWObject_Item>("Item", {{"RPGOBJECT", "relic"}});
	ASSERT_TRUE(pItem && pItem->m_spItem);
	NTestSupport::CTestEngine Engine;
	// Unknown surface: drawn plain (the item and its glimmer).
	auto lDrawn = Render(pItem->m_iObject, Engine);
	ASSERT_EQ(lDrawn.size(), 2u);
	EXPECT_EQ(lDrawn[0].m_AnimState.m_lpSurfaces[1], nullptr);

	const int iGlow = AddSurface("hintglow");
	ASSERT_GT(iGlow, 0);
	// The engine's own surface context, at the engine's options.
	Engine.m_pSC = m_SC.m_spSC;
	CXW_Surface* pForEngine = m_SC->GetSurfaceVersionForEngine(iGlow, &Engine);
	ASSERT_TRUE(pForEngine);
	lDrawn = Render(pItem->m_iObject, Engine);
	ASSERT_EQ(lDrawn.size(), 2u);
	EXPECT_EQ(lDrawn[0].m_pModel, m_spMapData->GetResource_Model(Model("Relic01")));
	EXPECT_EQ(lDrawn[0].m_AnimState.m_lpSurfaces[1], pForEngine);
	EXPECT_EQ(lDrawn[1].m_AnimState.m_lpSurfaces[1], pForEngine);
	// An engine without a surface context: the process's.
	Engine.m_pSC = nullptr;
	EXPECT_EQ(Render(pItem->m_iObject, Engine)[0].m_AnimState.m_lpSurfaces[1], m_SC->GetSurface(iGlow));
}

TEST_F(WeaponsHintGlow, APickupAsksToHearOfPlayersThatRunIntoIt)
{
	CWObject_Item* pItem = MakeAs<CWObject_Item>("Item", {{"RPGOBJECT", "relic"}});
	ASSERT_TRUE(pItem);
	EXPECT_EQ(pItem->m_IntersectNotifyFlags, 16);
	EXPECT_EQ(pItem->m_IntersectNotifyFlags, OBJECT_FLAGS_PLAYER);
	// Dropped and held pickups keep it.
	CWObject_Item* pDropped = MakeAs<CWObject_Item>("Item", {});
	pDropped->m_IntersectNotifyFlags = 0;
	pDropped->Drop(0, pItem->m_spItem, CVec3Dfp32(0.0f, 0.0f, 40.0f));
	ASSERT_FALSE(Destroyed(pDropped->m_iObject));
	EXPECT_EQ(pDropped->m_IntersectNotifyFlags, 16);
	CWObject_WeaponsTarget* pHolder = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(100.0f, 0.0f, 0.0f));
	CWObject_Item* pHeld = MakeAs<CWObject_Item>("Item", {{"RPGOBJECT", "relic"}});
	pHeld->m_IntersectNotifyFlags = 0;
	pHeld->AttachTo(pHolder->m_iObject, 2);
	ASSERT_FALSE(Destroyed(pHeld->m_iObject));
	EXPECT_EQ(pHeld->m_IntersectNotifyFlags, 16);
}
