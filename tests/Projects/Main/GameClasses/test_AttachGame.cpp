// The game's side of the engine's scripted movers, on a world server: a blocked mover
// with damage damages what blocks it and then gives up its collision, a push of a
// damaging mover damages the pushed object, message 0x1106 spawns a pickup with its
// item, a precache request naming 0x1106 makes the item with the forced include on,
// and a damage record with a force launches a destructible's debris along it.
#include "GameClassesTestSupport.h"

#include "WDamageMsg.h"
#include "WObjects/WObj_Attach.h"
#include "WObjects/WObj_Debris.h"
#include "WServer_Core.h"

#include "Misc/MRegistry.h"

namespace
{
// What the objects of these tests were sent.
struct CGot
{
	int m_iObj;
	int m_Msg;
	int m_Param0, m_Param1, m_iSender;
	int m_Damage;
	const void* m_pData;
	std::string m_Item; // the name of an RPG object carried as data
	CVec3Dfp32 m_Vec0 = CVec3Dfp32(0.0f, 0.0f, 0.0f);
};
std::vector<CGot> g_lGot;
// The forced-include switch of the server as each RPG probe saw it at its creation.
std::vector<int> g_lForcedAtCreate;
} // namespace

// A mover sliding along x at 32 units a second.
class CWObject_GameSlider : public CWObject_Attach
{
	MRTC_DECLARE_WOBJECT;

public:
	void Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat) override
	{
		_Mat.Unit();
		_Mat.k[3][0] = 32.0f * _Time;
	}
	fp32 Attach_GetDuration() override { return 20.0f; }
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_GameSlider, CWObject_Attach);

// Records what it gets; a damage record's amount.
class CWObject_AttachTarget : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		CGot Got{m_iObject, _Msg.m_Msg, _Msg.m_Param0, _Msg.m_Param1, _Msg.m_iSender, -1, _Msg.m_pData, "",
			_Msg.m_VecParam0};
		if (CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg))
			Got.m_Damage = pDamage->m_Damage;
		if (_Msg.m_Msg == OBJMSG_ITEM_SETRPGOBJECT && _Msg.m_pData)
			Got.m_Item = static_cast<CRPG_Object*>(_Msg.m_pData)->m_Name.Str();
		g_lGot.push_back(Got);
		return 1;
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_AttachTarget, CWObject);

// The pickup the mover spawns.
class CWObject_pickup_large : public CWObject_AttachTarget
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_pickup_large, CWObject_AttachTarget);

// An item that notes the server's forced-include switch when it is made.
class CRPG_Object_AttachItem : public CRPG_Object
{
	MRTC_DECLARE;

public:
	void OnCreate() override
	{
		CRPG_TemplateCache* pCache = dynamic_cast<CRPG_TemplateCache*>(m_pWServer);
		g_lForcedAtCreate.push_back(pCache ? int(pCache->m_bRPGForcedInclude) : -1);
		CRPG_Object::OnCreate();
	}
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_AttachItem, CRPG_Object);

namespace
{
// The game's world server: the engine's server with the RPG template cache.
class CGameServer : public CWorld_ServerCore, public CRPG_TemplateCache
{
public:
	CRegistry* FindTemplate(const char*) override { return nullptr; }
	void AddTemplate(spCRegistry) override {}
};

class AttachGame : public NWorldTest::WObjWorld
{
public:
	TPtr<CGameServer> m_spGame;

	void SetUp() override
	{
		NWorldTest::WObjWorld::SetUp();
		g_lGot.clear();
		g_lForcedAtCreate.clear();
		m_spGame = new CGameServer;
		m_spGame->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
		m_spGame->GetMapData()->SetWorld("Maps\\Level01.xmp");
		m_spGame->World_InitObjects(64);
		m_spGame->Registry_GetGame()->SetKeyi("XR_MODE", 0);
	}
	void TearDown() override
	{
		m_spGame = nullptr;
		g_lGot.clear();
		NWorldTest::WObjWorld::TearDown();
	}
	CGameServer* G() { return m_spGame; }
	int Spawn(const char* _pClass, std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		spCRegistry spKeys = new CRegistry_Dynamic;
		spKeys->AddKey("CLASSNAME", _pClass);
		for (const auto& Key : _lKeys)
			spKeys->AddKey(Key.first, Key.second);
		return G()->Object_Create_2(spKeys);
	}
	// A target with a box of half-size 8 at x = _x.
	int Target(fp32 _x, int _PhysFlags = 0)
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.k[3][0] = _x;
		const int iObj = G()->Object_Create_3("AttachTarget", Mat);
		CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, _PhysFlags, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS,
			CVec3Dfp32(8.0f, 8.0f, 8.0f), OBJECT_FLAGS_PHYSOBJECT, OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_PHYSMODEL, 0);
		G()->Object_SetPhysics(iObj, State, Mat);
		return iObj;
	}
	std::vector<CGot> Of(int _Msg)
	{
		std::vector<CGot> l;
		for (const CGot& Got : g_lGot)
			if (Got.m_Msg == _Msg)
				l.push_back(Got);
		return l;
	}
};
} // namespace

TEST_F(AttachGame, TheGamesServicesAreFoundByName)
{
	EXPECT_TRUE(CWO_AttachGameServices::Get());
}

TEST_F(AttachGame, ABlockedMoverDamagesWhatBlocksItThenGivesUpItsCollision)
{
	const int iBlock = Target(40.0f);
	const int iObj = Spawn("GameSlider", {{"MODEL", "Box"}, {"FLAGS", "autostart gamephysics"}, {"DAMAGE", "7.9"}});
	CWObject_Attach* pObj = dynamic_cast<CWObject_Attach*>(G()->Object_Get(iObj));
	ASSERT_TRUE(pObj);
	for (int i = 0; i < 60 && !(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED); i++)
		G()->Simulate();
	ASSERT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
	const std::vector<CGot> l = Of(OBJMSG_PHYSICS_DAMAGE);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_iObj, iBlock);
	EXPECT_EQ(l[0].m_Damage, 7);
	EXPECT_EQ(l[0].m_iSender, 0);
	// Without damage the mover gives up at once and damages nothing.
	g_lGot.clear();
	const int iBlock2 = Target(40.0f);
	(void)iBlock2;
	G()->Object_DestroyInstant(iObj);
	const int iPlain = Spawn("GameSlider", {{"MODEL", "Box"}, {"FLAGS", "autostart gamephysics"}});
	CWObject_Attach* pPlain = dynamic_cast<CWObject_Attach*>(G()->Object_Get(iPlain));
	for (int i = 0; i < 60 && !(pPlain->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED); i++)
		G()->Simulate();
	EXPECT_TRUE(pPlain->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
	EXPECT_TRUE(Of(OBJMSG_PHYSICS_DAMAGE).empty());
	// Any damage above 0 is dealt, truncated: 0.5 deals 0.
	G()->Object_DestroyInstant(iPlain);
	const int iWeak = Spawn("GameSlider", {{"MODEL", "Box"}, {"FLAGS", "autostart gamephysics"}, {"DAMAGE", "0.5"}});
	CWObject_Attach* pWeak = dynamic_cast<CWObject_Attach*>(G()->Object_Get(iWeak));
	for (int i = 0; i < 60 && !(pWeak->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED); i++)
		G()->Simulate();
	EXPECT_TRUE(pWeak->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
	const std::vector<CGot> lWeak = Of(OBJMSG_PHYSICS_DAMAGE);
	ASSERT_FALSE(lWeak.empty());
	EXPECT_EQ(lWeak[0].m_Damage, 0);
}

TEST_F(AttachGame, APushOfADamagingMoverDamagesThePushedObject)
{
	const int iTarget = Target(100.0f);
	const int iObj = Spawn("GameSlider", {{"MODEL", "Box"}, {"DAMAGE", "12"}});
	CWObject_Attach* pObj = dynamic_cast<CWObject_Attach*>(G()->Object_Get(iObj));
	ASSERT_TRUE(pObj && pObj->m_pRTC);
	const struct
	{
		int m_Event;
		size_t m_nDamage;
	} lCases[] = {{6, 1}, {2, 0}, {5, 0}};
	for (const auto& Case : lCases)
	{
		g_lGot.clear();
		CMat4Dfp32 Accel;
		const int Ret = pObj->m_pRTC->m_pfnOnPhysicsEvent(pObj, G()->Object_Get(iTarget), G(), Case.m_Event, 0.0f, 1.0f,
			&Accel, nullptr);
		EXPECT_EQ(Ret, 0);
		const std::vector<CGot> l = Of(OBJMSG_PHYSICS_DAMAGE);
		ASSERT_EQ(l.size(), Case.m_nDamage) << Case.m_Event;
		if (!l.empty())
		{
			EXPECT_EQ(l[0].m_iObj, iTarget);
			EXPECT_EQ(l[0].m_Damage, 12);
			EXPECT_EQ(l[0].m_iSender, iObj);
		}
	}
	// No damage, no message.
	pObj->m_Damage = 0.0f;
	g_lGot.clear();
	pObj->m_pRTC->m_pfnOnPhysicsEvent(pObj, G()->Object_Get(iTarget), G(), 6, 0.0f, 1.0f, nullptr, nullptr);
	EXPECT_TRUE(Of(OBJMSG_PHYSICS_DAMAGE).empty());
}

TEST_F(AttachGame, ThePickupMessageSpawnsAPickupWithItsItem)
{
	const int iObj = Spawn("GameSlider", {});
	CWObject_Attach* pObj = dynamic_cast<CWObject_Attach*>(G()->Object_Get(iObj));
	G()->Message_SendToObject(CWObject_Message(OBJMSG_ATTACH_SETTIME100, 150), iObj);
	const int nBefore = G()->Object_GetNumObjects();
	(void)nBefore;
	char lItem[] = "AttachItem";
	CWObject_Message Msg(OBJMSG_ATTACH_SPAWNPICKUP);
	Msg.m_pData = lItem;
	EXPECT_EQ(G()->Message_SendToObject(Msg, iObj), 1);
	const std::vector<CGot> l = Of(OBJMSG_ITEM_SETRPGOBJECT);
	ASSERT_EQ(l.size(), 1u);
	CWObject* pPickup = G()->Object_Get(l[0].m_iObj);
	ASSERT_TRUE(pPickup);
	EXPECT_EQ(std::string(pPickup->MRTC_ClassName()), "CWObject_pickup_large");
	// At the position of the mover's current time.
	EXPECT_EQ(pPickup->m_LinkedPos.k[3][0], 32.0f * 1.5f);
	EXPECT_EQ(l[0].m_Param1, 1);
	EXPECT_EQ(l[0].m_Item, "AttachItem");
	EXPECT_EQ(l[0].m_iSender, iObj);
	ASSERT_EQ(g_lForcedAtCreate.size(), 1u);
	EXPECT_EQ(g_lForcedAtCreate[0], 0);
	EXPECT_TRUE(pObj);
}

TEST_F(AttachGame, APrecacheRequestNamingThePickupMessageMakesTheItemWithTheForcedInclude)
{
	const int iObj = Spawn("GameSlider", {});
	char lItem[] = "AttachItem";
	CWObject_Message Inner(OBJMSG_ATTACH_SPAWNPICKUP);
	Inner.m_pData = lItem;
	CWObject_Message Request(OBJSYSMSG_PRECACHEMESSAGE);
	Request.m_pData = &Inner;
	Request.m_DataSize = int32(sizeof(CWObject_Message));
	EXPECT_EQ(G()->Message_SendToObject(Request, iObj), 1);
	ASSERT_EQ(g_lForcedAtCreate.size(), 1u);
	EXPECT_EQ(g_lForcedAtCreate[0], 1);
	EXPECT_FALSE(G()->m_bRPGForcedInclude);
	// Nothing is spawned by a precache.
	EXPECT_TRUE(Of(OBJMSG_ITEM_SETRPGOBJECT).empty());
	// Another inner message goes to the base.
	Inner.m_Msg = 0x4001;
	g_lForcedAtCreate.clear();
	G()->Message_SendToObject(Request, iObj);
	EXPECT_TRUE(g_lForcedAtCreate.empty());
}

TEST_F(AttachGame, ADamageRecordWithAForceLaunchesTheDebrisAlongIt)
{
	const int iCrate = Spawn("Destructable", {{"MODEL", "Box"}});
	const int iPiece = Target(0.0f);
	ASSERT_TRUE(G()->Object_AddChild(iCrate, iPiece));
	const CVec3Dfp32 Force(3.0f, 0.0f, 4.0f);
	EXPECT_EQ(CWO_DamageMsg(10, 0, nullptr, &Force).Send(iCrate, 0, G()), 1);
	const std::vector<CGot> l = Of(OBJMSG_LAUNCH_DIRECTED);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_iObj, iPiece);
	EXPECT_EQ(l[0].m_Param0, 0);
	EXPECT_EQ(l[0].m_Param1, 0);
	EXPECT_EQ(l[0].m_iSender, -1);
	EXPECT_EQ(l[0].m_Vec0.x, 3.0f);
	EXPECT_EQ(l[0].m_Vec0.y, 0.0f);
	EXPECT_EQ(l[0].m_Vec0.z, 4.0f);
	EXPECT_TRUE(Of(OBJMSG_IMPULSE).empty());
	// A record without a force launches as an impulse does.
	g_lGot.clear();
	const int iOther = Spawn("Destructable", {{"MODEL", "Box"}});
	const int iOtherPiece = Target(0.0f);
	ASSERT_TRUE(G()->Object_AddChild(iOther, iOtherPiece));
	EXPECT_EQ(CWO_DamageMsg(10, 0).Send(iOther, 0, G()), 1);
	EXPECT_TRUE(Of(OBJMSG_LAUNCH_DIRECTED).empty());
	const std::vector<CGot> lImpulse = Of(OBJMSG_IMPULSE);
	ASSERT_EQ(lImpulse.size(), 1u);
	EXPECT_EQ(lImpulse[0].m_iObj, iOtherPiece);
	EXPECT_EQ(lImpulse[0].m_Param0, 1);
}
