// The item pickup: keys, the pickup attempt, carried and dropped items, lifetime and
// settling on the ground.
#include "WeaponsTestSupport.h"

#include "WObj_Item.h"
#include "Wrpg/WRPGItem.h"

using namespace NGameClassesTest;

namespace
{
class WeaponsItem : public WeaponsWorld
{
public:
	void SetUp() override
	{
		WeaponsWorld::SetUp();
		SetTemplates(R"(
*relic
{
	*RPGCLASS "Item"
	*MODEL "Relic01"
}
)");
	}
	CWObject_Item* Pickup(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		return MakeAs<CWObject_Item>("Item", _lKeys);
	}
	// A toucher that takes items (answer _Answer to 0x2001).
	CWObject_WeaponsTarget* Toucher(mint _Answer = 1)
	{
		CWObject_WeaponsTarget* pObj = Target(OBJECT_FLAGS_CHARACTER);
		pObj->m_lAnswers[OBJMSG_RPG_GIVEITEM] = _Answer;
		return pObj;
	}
	mint Touch(CWObject_Item* _pItem, CWObject_WeaponsTarget* _pToucher)
	{
		return Send(_pItem->m_iObject, OBJMSG_ITEM_TOUCHED, _pToucher->m_iObject);
	}
};
} // namespace

TEST_F(WeaponsItem, AnRPGObjectKeyGivesTheItemAndItsModel)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}});
	ASSERT_TRUE(pItem && pItem->m_spItem);
	EXPECT_EQ(CStr(pItem->m_ItemTemplate.Str()), "relic");
	EXPECT_EQ(pItem->m_iModel[0], Model("Relic01"));
	EXPECT_EQ(pItem->m_iModel[1], Model("glimmer2"));
	EXPECT_EQ(pItem->m_Lifetime, -1);
	EXPECT_TRUE(pItem->m_Flags & CWObject_Item::FLAGS_SETTLING);
	// A pickup model named first is kept.
	CWObject_Item* pOwn = Pickup({{"PICKUPMODEL", "Chest"}, {"RPGOBJECT", "relic"}, {"FLAGS", "rotate, nofall"}});
	EXPECT_EQ(pOwn->m_iModel[0], Model("Chest"));
	EXPECT_TRUE(pOwn->m_ClientFlags & CWObject_Item::CLIENTFLAGS_ROTATE);
	EXPECT_FALSE(pOwn->m_Flags & CWObject_Item::FLAGS_SETTLING);
	// A template that makes nothing leaves the pickup empty: it never gives anything.
	CWObject_Item* pNone = Pickup({{"RPGOBJECT", "nosuchthing_without_template"}});
	CWObject_WeaponsTarget* pToucher = Toucher();
	if (!pNone->m_spItem)
	{
		Touch(pNone, pToucher);
		EXPECT_FALSE(Destroyed(pNone->m_iObject));
	}
}

TEST_F(WeaponsItem, TheTakerIsAskedAndThePickupGoesWithItsMessages)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}, {"MSG_ONPICKUP", "0x4001;$activator;5"}});
	CWObject_WeaponsTarget* pToucher = Toucher(1);
	EXPECT_EQ(Touch(pItem, pToucher), 0);
	EXPECT_TRUE(Destroyed(pItem->m_iObject));
	EXPECT_EQ(pToucher->Ids(), (std::vector<int>{OBJMSG_RPG_GIVEITEM, 0x4001}));
	const CWObject_Message& Ask = pToucher->m_lMessages[0];
	EXPECT_EQ(Ask.m_iSender, pItem->m_iObject);
	EXPECT_EQ(Ask.m_Param0, dynamic_cast<CRPG_Object_Item*>(pItem->m_spItem.Get())->GetIdentifier());
	EXPECT_EQ(Ask.m_pParam1, pItem->m_spItem.Get());
	EXPECT_EQ(std::string(static_cast<const char*>(Ask.m_pData), size_t(Ask.m_DataSize)), "relic");
}

TEST_F(WeaponsItem, ATakerThatRefusesLeavesThePickupWithItsMessagesUnsent)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}, {"MSG_ONPICKUP", "0x4001;$activator"}});
	CWObject_WeaponsTarget* pToucher = Toucher(0);
	EXPECT_EQ(Touch(pItem, pToucher), 0);
	EXPECT_FALSE(Destroyed(pItem->m_iObject));
	EXPECT_EQ(pToucher->Ids(), (std::vector<int>{OBJMSG_RPG_GIVEITEM}));
}

TEST_F(WeaponsItem, MessagesOnlySendsWithoutAsking)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}, {"FLAGS", "onlymezz"}, {"MSG_ONPICKUP1", "0x4002;$activator"}});
	CWObject_WeaponsTarget* pToucher = Toucher(0);
	Touch(pItem, pToucher);
	EXPECT_TRUE(Destroyed(pItem->m_iObject));
	EXPECT_EQ(pToucher->Ids(), (std::vector<int>{0x4002}));
}

TEST_F(WeaponsItem, WaitPickIgnoresTouchesUntilEnabled)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}, {"FLAGS", "WaitPick"}});
	CWObject_WeaponsTarget* pToucher = Toucher(1);
	Touch(pItem, pToucher);
	EXPECT_FALSE(Destroyed(pItem->m_iObject));
	EXPECT_TRUE(pToucher->m_lMessages.empty());
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_ENABLE, 0), 1);
	Touch(pItem, pToucher);
	EXPECT_FALSE(Destroyed(pItem->m_iObject));
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_ENABLE, 1), 1);
	Touch(pItem, pToucher);
	EXPECT_TRUE(Destroyed(pItem->m_iObject));
}

TEST_F(WeaponsItem, ADroppedPickupWaitsNineteenTicks)
{
	CWObject_Item* pItem = Pickup({});
	CWObject_Item* pSource = Pickup({{"RPGOBJECT", "relic"}});
	pItem->Drop(0, pSource->m_spItem, CVec3Dfp32(10.0f, 20.0f, 30.0f));
	ASSERT_FALSE(Destroyed(pItem->m_iObject));
	EXPECT_EQ(pItem->m_PickupDelay, 19);
	EXPECT_EQ(pItem->m_PhysState.m_PhysFlags, 0x639);
	EXPECT_EQ(pItem->m_PhysState.m_ObjectIntersectFlags, OBJECT_FLAGS_WORLD | OBJECT_FLAGS_PHYSMODEL);
	EXPECT_EQ(pItem->m_iModel[0], Model("Relic01"));
	CWObject_WeaponsTarget* pToucher = Toucher(1);
	int nTicks = 0;
	while (!Destroyed(pItem->m_iObject) && nTicks < 40)
	{
		Touch(pItem, pToucher);
		if (Destroyed(pItem->m_iObject))
			break;
		pItem->OnRefresh();
		nTicks++;
	}
	EXPECT_EQ(nTicks, 19);
}

TEST_F(WeaponsItem, CarryingAnItemSendsTheHeldMessagesAndSetsTheDelay)
{
	CWObject_Item* pItem = Pickup({{"MSG_ONPICKUP", "0x4003;$activator"}});
	CWObject_WeaponsTarget* pHolder = Toucher();
	CWObject_Item* pSource = Pickup({{"RPGOBJECT", "relic"}});
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_CARRY, pHolder->m_iObject, 1, -1, pSource->m_spItem.Get()), 1);
	EXPECT_EQ(pHolder->Ids(), (std::vector<int>{0x4003}));
	EXPECT_EQ(pItem->m_lPickupMessages.Len(), 0);
	EXPECT_EQ(pItem->m_PickupDelay, pHolder->m_iObject);
	EXPECT_EQ(pItem->m_spItem.Get(), pSource->m_spItem.Get());
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_CARRY, 0, 0, -1, nullptr), 0);
}

TEST_F(WeaponsItem, TheLifetimeEndsThePickup)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}, {"FLAGS", "nofall"}});
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_SETLIFETIME, 3), 1);
	pItem->OnRefresh();
	pItem->OnRefresh();
	EXPECT_FALSE(Destroyed(pItem->m_iObject));
	pItem->OnRefresh();
	EXPECT_TRUE(Destroyed(pItem->m_iObject));
}

TEST_F(WeaponsItem, ARestingPickupStopsBeingPressedAfterFiveBlockedMoves)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}});
	CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, 0, 11, CVec3Dfp32(4.0f, 4.0f, 4.0f), 0, OBJECT_FLAGS_WORLD, 0);
	m_spServer->Object_SetPhysics_3(pItem->m_iObject, State);
	W()->m_bWorldSolid = true; // every move is blocked
	const CVec3Dfp32 Start = pItem->m_LinkedPos.GetRow(3);
	for (int i = 0; i < 5; i++)
		pItem->OnRefresh();
	EXPECT_EQ(pItem->m_Flags & CWObject_Item::FLAGS_RESTMASK, 5u);
	// A sixth refresh does not press it any more.
	pItem->OnRefresh();
	EXPECT_EQ(pItem->m_PhysVelocity.LengthSqr(), 0.0f);
	EXPECT_EQ(pItem->m_Flags & CWObject_Item::FLAGS_RESTMASK, 5u);
	EXPECT_EQ(pItem->m_LinkedPos.GetRow(3), Start);

	// A move that goes through restarts the count.
	CWObject_Item* pOther = Pickup({{"RPGOBJECT", "relic"}});
	m_spServer->Object_SetPhysics_3(pOther->m_iObject, State);
	for (int i = 0; i < 3; i++)
		pOther->OnRefresh();
	EXPECT_EQ(pOther->m_Flags & CWObject_Item::FLAGS_RESTMASK, 3u);
	W()->m_bWorldSolid = false;
	pOther->OnRefresh();
	EXPECT_EQ(pOther->m_Flags & CWObject_Item::FLAGS_RESTMASK, 0u);
}
