// The item pickup: keys, the pickup attempt, carried and dropped items, lifetime and
// settling on the ground.
#include "WeaponsTestSupport.h"

#include "TestEngine.h"

#include "WObj_Item.h"
#include "Wrpg/WRPGItem.h"
#include "XRCollisionInfo.h"
#include "XRPhysicsModel.h"

using namespace NGameClassesTest;

namespace
{
// Drives item pickups in a test world and checks their state and the messages they cause. SetUp
// loads the "relic" template, which Pickup refers to through its RPGOBJECT key; Toucher makes a
// target that records what it receives, and Touch sends the pickup a touch from that target. A
// touch goes to the pickup, which may ask the toucher to take the item, send its own pickup
// messages and then be destroyed. Time passes by calling OnRefresh directly, one tick a call, and
// the world's m_bWorldSolid switch decides whether moves and placements succeed.
class WeaponsItem : public WeaponsWorld
{
public:
	void SetUp() override
	{
		// The base set-up must come first, because the templates are loaded into the world it
		// prepares.
		WeaponsWorld::SetUp();
		SetTemplates(R"(
*relic
{
	*RPGCLASS "Item"
	*MODEL "Relic01"
}
)");
	}
	// Makes a pickup from key and value pairs given in order. The order matters: a PICKUPMODEL
	// ahead of RPGOBJECT keeps its model.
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
	// Sends the touch as the engine would and returns the pickup's answer. That answer is 0 both
	// when the item is taken and when it is refused, so callers look at Destroyed to tell the two
	// apart.
	mint Touch(CWObject_Item* _pItem, CWObject_WeaponsTarget* _pToucher)
	{
		return Send(_pItem->m_iObject, OBJMSG_ITEM_TOUCHED, _pToucher->m_iObject);
	}
};
} // namespace

TEST_F(WeaponsItem, AnRPGObjectKeyGivesTheItemAndItsModel)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}});
	// The later checks dereference the item, so a missing one has to stop the test here.
	ASSERT_TRUE(pItem && pItem->m_spItem);
	EXPECT_EQ(CStr(pItem->m_ItemTemplate.Str()), "relic");
	EXPECT_EQ(pItem->m_iModel[0], Model("Relic01"));
	// Slot 0 holds the item's own model and slot 1 the glimmer, which is set without any key
	// asking for it.
	EXPECT_EQ(pItem->m_iModel[1], Model("glimmer2"));
	// A lifetime of -1 is what a pickup has when none was set.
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
	// Applies only when the name really made no item; a touch must then leave the pickup in place,
	// even though this toucher would accept.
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
	// The order counts: the question comes first, and the pickup message follows only once the
	// taker has answered 1.
	EXPECT_EQ(pToucher->Ids(), (std::vector<int>{OBJMSG_RPG_GIVEITEM, 0x4001}));
	// The question carries the item three ways: its identifier in parameter 0, the object itself
	// in parameter 1 and the template name as data. The data size covers the five letters of
	// "relic" without a terminating zero.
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
	// The question is the sole message received, so 0x4001 was held back along with the item.
	EXPECT_EQ(pToucher->Ids(), (std::vector<int>{OBJMSG_RPG_GIVEITEM}));
}

TEST_F(WeaponsItem, MessagesOnlySendsWithoutAsking)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}, {"FLAGS", "onlymezz"}, {"MSG_ONPICKUP1", "0x4002;$activator"}});
	// This toucher would refuse if asked, so the pickup's removal shows that "onlymezz" skips the
	// question altogether.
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
	// Enabling with 0 is answered with 1 as well, so the answer says the message was handled, not
	// that the pickup is now open.
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_ENABLE, 0), 1);
	Touch(pItem, pToucher);
	EXPECT_FALSE(Destroyed(pItem->m_iObject));
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_ENABLE, 1), 1);
	Touch(pItem, pToucher);
	EXPECT_TRUE(Destroyed(pItem->m_iObject));
}

TEST_F(WeaponsItem, ADroppedPickupWaitsNineteenTicks)
{
	// Starts with no keys and so with no item; Drop supplies both the item and, through it, the
	// model checked below.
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
	// Each round touches first and refreshes afterwards. The touches after 0 to 18 refreshes are
	// ignored and the one after 19 takes the item, so nTicks ends at 19. The limit of 40 ends the
	// loop if the pickup is never taken.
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

// Carrying hands the pickup to a holder by message instead of by touch: parameter 0 names the
// holder and the data pointer is the item itself. The holder is not asked whether it wants the
// item.
TEST_F(WeaponsItem, CarryingAnItemSendsTheHeldMessagesAndSetsTheDelay)
{
	CWObject_Item* pItem = Pickup({{"MSG_ONPICKUP", "0x4003;$activator"}});
	CWObject_WeaponsTarget* pHolder = Toucher();
	CWObject_Item* pSource = Pickup({{"RPGOBJECT", "relic"}});
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_CARRY, pHolder->m_iObject, 1, -1, pSource->m_spItem.Get()), 1);
	EXPECT_EQ(pHolder->Ids(), (std::vector<int>{0x4003}));
	// The list is emptied once sent, so the same messages cannot go out a second time.
	EXPECT_EQ(pItem->m_lPickupMessages.Len(), 0);
	// While carried, the delay field holds the holder's object index, not a number of ticks as it
	// does after Drop.
	EXPECT_EQ(pItem->m_PickupDelay, pHolder->m_iObject);
	EXPECT_EQ(pItem->m_spItem.Get(), pSource->m_spItem.Get());
	// With no holder and no item the request is answered with 0.
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_CARRY, 0, 0, -1, nullptr), 0);
}

TEST_F(WeaponsItem, TheLifetimeEndsThePickup)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}, {"FLAGS", "nofall"}});
	// A lifetime of 3 outlasts two refreshes and ends on the third.
	EXPECT_EQ(Send(pItem->m_iObject, OBJMSG_ITEM_SETLIFETIME, 3), 1);
	pItem->OnRefresh();
	pItem->OnRefresh();
	EXPECT_FALSE(Destroyed(pItem->m_iObject));
	pItem->OnRefresh();
	EXPECT_TRUE(Destroyed(pItem->m_iObject));
}

// A settling pickup is pressed downwards on each refresh, and blocked moves are counted in the
// RESTMASK bits of m_Flags. At five the pressing stops, which spares a resting pickup further
// moves.
TEST_F(WeaponsItem, ARestingPickupStopsBeingPressedAfterFiveBlockedMoves)
{
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}});
	CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, 0, 11, CVec3Dfp32(4.0f, 4.0f, 4.0f), 0, OBJECT_FLAGS_WORLD, 0);
	m_spServer->Object_SetPhysics_3(pItem->m_iObject, State);
	W()->m_bWorldSolid = true; // every move is blocked
	const CVec3Dfp32 Start = pItem->m_LinkedPos.GetRow(3);
	for (int i = 0; i < 5; i++)
		pItem->OnRefresh();
	// The count shares m_Flags with the other flags, so it has to be masked out before it is
	// compared.
	EXPECT_EQ(pItem->m_Flags & CWObject_Item::FLAGS_RESTMASK, 5u);
	// A sixth refresh does not press it any more.
	pItem->OnRefresh();
	// Zero velocity after the sixth refresh, with the count still at 5, shows that the pickup is
	// left alone and the count does not run on.
	EXPECT_EQ(pItem->m_PhysVelocity.LengthSqr(), 0.0f);
	EXPECT_EQ(pItem->m_Flags & CWObject_Item::FLAGS_RESTMASK, 5u);
	EXPECT_EQ(pItem->m_LinkedPos.GetRow(3), Start);

	// A move that goes through restarts the count.
	CWObject_Item* pOther = Pickup({{"RPGOBJECT", "relic"}});
	m_spServer->Object_SetPhysics_3(pOther->m_iObject, State);
	for (int i = 0; i < 3; i++)
		pOther->OnRefresh();
	// Three blocked moves stay below the limit of five, so the next refresh still tries to move.
	EXPECT_EQ(pOther->m_Flags & CWObject_Item::FLAGS_RESTMASK, 3u);
	W()->m_bWorldSolid = false;
	pOther->OnRefresh();
	EXPECT_EQ(pOther->m_Flags & CWObject_Item::FLAGS_RESTMASK, 0u);
}

TEST_F(WeaponsItem, TheGlimmerKeyAndTheTemplatePrecache)
{
	// EFFECT_PICKUP replaces the glimmer model.
	CWObject_Item* pItem = Pickup({{"EFFECT_PICKUP", "Sparkle"}});
	EXPECT_EQ(pItem->m_iModel[1], Model("Sparkle"));
	EXPECT_NE(pItem->m_iModel[1], Model("glimmer2"));

	// The template include precaches the models of both keys.
	TPtr<CRecordingMapData> spMapData = NewRecordingMapData(m_spWData, S());
	spCRegistry spTemplate = ParseRegistry("*EFFECT_PICKUP \"Sparkle2\"\n*PICKUPMODEL \"Chest2\"\n*OTHER \"Nothing\"\n");
	// Works on a template registry without any pickup being made; the recording map data notes
	// each resource name it is asked for.
	CWObject_Item::OnIncludeTemplate(spTemplate, spMapData, S());
	std::vector<std::string> lModels;
	for (const auto& Asked : spMapData->m_lAsked)
		lModels.push_back(Asked.second);
	EXPECT_NE(std::find(lModels.begin(), lModels.end(), "Sparkle2"), lModels.end());
	EXPECT_NE(std::find(lModels.begin(), lModels.end(), "Chest2"), lModels.end());
	// A key the pickup does not know must not cause a resource to be loaded.
	EXPECT_EQ(std::find(lModels.begin(), lModels.end(), "Nothing"), lModels.end());
}

TEST_F(WeaponsItem, PickupMessagesArePrecachedAtSpawnAndCanBeAdded)
{
	CWObject_WeaponsTarget* pPlayer = Toucher(1);
	// The inner message lives only for the call: copied as it comes.
	std::vector<CWObject_Message> lInner;
	// Keeps a copy of each precache message's inner message. Other messages get 0 here, which
	// leaves the toucher's preset answer of 1 to the item question in force; the touch at the end
	// relies on that.
	pPlayer->m_fnHandler = [&](const CWObject_Message& _Msg) -> mint {
		if (_Msg.m_Msg != OBJSYSMSG_PRECACHEMESSAGE || !_Msg.m_pData)
			return 0;
		lInner.push_back(*static_cast<const CWObject_Message*>(_Msg.m_pData));
		return 1;
	};
	// The player has to be listed before OnSpawnWorld runs, since the precache messages are sent
	// to it.
	W()->m_liPlayers.push_back(pPlayer->m_iObject);
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}, {"MSG_ONPICKUP", "0x4001;$activator;5"}});

	// A message handed over by 0x2003 joins the list; the parent's answer is given.
	CWO_SimpleMessage Extra;
	Extra.Parse(CStr("0x4002;$activator"), m_spServer);
	Send(pItem->m_iObject, OBJMSG_ITEM_ADDPICKUPMESSAGE, 0, 0, -1, &Extra, int(sizeof(Extra)));
	Send(pItem->m_iObject, OBJMSG_ITEM_ADDPICKUPMESSAGE); // no message: nothing added
	// One message from the MSG_ONPICKUP key plus the one handed over make two; the empty request
	// adds none.
	EXPECT_EQ(pItem->m_lPickupMessages.Len(), 2);

	// Spawning sends each one's precache form, the player standing in for the taker.
	pPlayer->m_lMessages.clear();
	// Spawning sends the precache forms but keeps the list, so both messages are still there for
	// the real touch below.
	pItem->OnSpawnWorld();
	ASSERT_EQ(pPlayer->Ids(), (std::vector<int> {OBJSYSMSG_PRECACHEMESSAGE, OBJSYSMSG_PRECACHEMESSAGE}));
	ASSERT_EQ(lInner.size(), 2u);
	EXPECT_EQ(lInner[0].m_Msg, 0x4001);
	// The third field of "0x4001;$activator;5" arrives as parameter 0.
	EXPECT_EQ(lInner[0].m_Param0, 5);
	EXPECT_EQ(lInner[1].m_Msg, 0x4002);

	// Taken, both are sent to the taker.
	pPlayer->m_lMessages.clear();
	EXPECT_EQ(Touch(pItem, pPlayer), 0);
	EXPECT_EQ(pPlayer->Ids(), (std::vector<int> {OBJMSG_RPG_GIVEITEM, 0x4001, 0x4002}));
}

// The line test of an attached pickup does not use the pickup's own position. It asks the holder
// for the matrix and the model of the slot, then tests the line against that model's physics
// shape.
TEST_F(WeaponsItem, AnAttachedPickupIsHitWhereItsHolderHoldsIt)
{
	// The item model is a box of half size 4 that the holder places at (100, 0, 0).
	int iBox = Model("HeldBox");
	NWorldTest::CTestRc_Model* pRc = dynamic_cast<NWorldTest::CTestRc_Model*>(m_spMapData->m_lspResources[iBox].Get());
	ASSERT_TRUE(pRc);
	TPtr<CXR_PhysicsModel_Box> spBox = new CXR_PhysicsModel_Box;
	spBox->SetDimensions(CVec3Dfp32(4.0f, 4.0f, 4.0f));
	// Gives the resource a physics shape; a model without one cannot be hit, as the "PlainHeld"
	// case shows.
	pRc->m_spModel = spBox.Get();

	CWObject_WeaponsTarget* pHolder = Target(OBJECT_FLAGS_CHARACTER);
	// The handler captures bMatrix and iModel by reference, so changing them later changes the
	// holder's answers without a new handler.
	bool bMatrix = true;
	int iModel = iBox;
	std::vector<int> liSlots;
	pHolder->m_fnHandler = [&](const CWObject_Message& _Msg) -> mint {
		if (_Msg.m_Msg == OBJMSG_RPG_GETITEMMATRIX)
		{
			liSlots.push_back(_Msg.m_Param0);
			// The handler writes a whole matrix into the sender's buffer, so the size is checked
			// first.
			if (!bMatrix || _Msg.m_DataSize != int(sizeof(CMat4Dfp32)))
				return 0;
			CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
			Mat.Unit();
			Mat.SetRow(3, CVec3Dfp32(100.0f, 0.0f, 0.0f));
			return 1;
		}
		if (_Msg.m_Msg == OBJMSG_RPG_GETITEMMODEL)
		{
			liSlots.push_back(_Msg.m_Param0);
			return iModel;
		}
		return 0;
	};
	CWObject_Item* pItem = Pickup({{"RPGOBJECT", "relic"}});
	auto Hit = [&](const CVec3Dfp32& _p0, const CVec3Dfp32& _p1) {
		CCollisionInfo Info;
		return CWObject_Item::OnIntersectLine(pItem, m_spServer, _p0, _p1, 0, 0xffff, &Info);
	};
	// Runs along x from 90 to 110 and so crosses the held box, which spans 96 to 104.
	const CVec3Dfp32 Left(90.0f, 0.0f, 0.0f), Right(110.0f, 0.0f, 0.0f);

	// Not attached: no hit, nobody asked.
	EXPECT_FALSE(Hit(Left, Right));
	EXPECT_TRUE(liSlots.empty());

	pItem->AttachTo(pHolder->m_iObject, 2);
	ASSERT_EQ(pItem->m_iObjectParent, pHolder->m_iObject);
	EXPECT_TRUE(Hit(Left, Right));
	// One entry comes from the matrix request and one from the model request, both for slot 2, the
	// slot given to AttachTo.
	EXPECT_EQ(liSlots, (std::vector<int> {2, 2}));
	// A line past the held box, or through where the pickup itself stands, misses.
	EXPECT_FALSE(Hit(CVec3Dfp32(90.0f, 50.0f, 0.0f), CVec3Dfp32(110.0f, 50.0f, 0.0f)));
	// This line passes through the origin, far from the box at x = 100.
	EXPECT_FALSE(Hit(CVec3Dfp32(-10.0f, 0.0f, 0.0f), CVec3Dfp32(10.0f, 0.0f, 0.0f)));

	// No matrix, no model, or a model that is no physics model: no hit.
	bMatrix = false;
	EXPECT_FALSE(Hit(Left, Right));
	bMatrix = true;
	iModel = 0;
	EXPECT_FALSE(Hit(Left, Right));
	iModel = Model("PlainHeld");
	EXPECT_FALSE(Hit(Left, Right));
	// A null object is answered with no hit, and no collision record is needed for that.
	EXPECT_FALSE(CWObject_Item::OnIntersectLine(nullptr, m_spServer, Left, Right, 0, 0xffff, nullptr));
}

TEST_F(WeaponsItem, ARotatingPickupTurnsAboutTheUpAxisAndAHeldOneIsNotDrawn)
{
	CWObject_Item* pStill = Pickup({{"RPGOBJECT", "relic"}});
	CWObject_Item* pSpin = Pickup({{"RPGOBJECT", "relic"}, {"FLAGS", "rotate"}});
	CMat4Dfp32 Pos;
	Pos.Unit();
	// The object is already turned a quarter about the up axis, so the spin has to be added to an
	// existing rotation rather than replace it.
	Pos.SetRow(0, CVec3Dfp32(0.0f, 1.0f, 0.0f));
	Pos.SetRow(1, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
	Pos.SetRow(3, CVec3Dfp32(5.0f, 6.0f, 7.0f));
	for (CWObject_Item* p : {pStill, pSpin})
		m_spServer->Object_SetPosition_2(p->m_iObject, Pos, false);
	// Client time 7.5 s and an object 100 ticks (5 s) old: 0.125 turns.
	auto Drawn = [&](CWObject_Item* _pItem) {
		CWeaponsClient Client;
		Client.m_GameTick = 150;
		Client.m_RenderTime = 0.0f;
		CWObject_Client* pCopy = Copy(Client, _pItem->m_iObject);
		NTestSupport::CTestEngine Engine;
		if (pCopy)
		{
			pCopy->m_CreationGameTick = 50.0f;
			pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
		}
		return Engine.m_lModels;
	};
	const auto lStill = Drawn(pStill);
	const auto lSpin = Drawn(pSpin);
	// Both lists are indexed below, so their sizes must be certain first.
	ASSERT_EQ(lStill.size(), 2u); // the item model and the glimmer
	ASSERT_EQ(lSpin.size(), 2u);
	// An eighth of a turn is 45 degrees, whose cosine is about 0.707.
	const fp32 c = std::cos(2.0f * 3.14159265f * 0.125f);
	for (size_t i = 0; i < 2; i++)
	{
		SCOPED_TRACE(i);
		const CMat4Dfp32& S = lStill[i].m_Pos;
		const CMat4Dfp32& R = lSpin[i].m_Pos;
		// The turn keeps the up axis and the place, and moves the others by 45 degrees.
		EXPECT_TRUE(R.GetRow(2).AlmostEqual(S.GetRow(2), 1e-5f));
		EXPECT_TRUE(R.GetRow(3).AlmostEqual(S.GetRow(3), 1e-5f));
		EXPECT_NEAR(R.GetRow(0).Dot(S.GetRow(0)), c, 1e-4f);
		EXPECT_NEAR(R.GetRow(1).Dot(S.GetRow(1)), c, 1e-4f);
		// At 45 degrees sine and cosine are equal, so the same value fits the crossed axes; the
		// absolute value accepts a turn either way.
		EXPECT_NEAR(std::fabs(R.GetRow(0).Dot(S.GetRow(1))), c, 1e-4f);
	}

	// Held, it is drawn by its holder, not by itself; dropped, it is free again.
	CWObject_WeaponsTarget* pHolder = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(100.0f, 0.0f, 0.0f));
	pStill->AttachTo(pHolder->m_iObject, 1);
	ASSERT_FALSE(Destroyed(pStill->m_iObject));
	EXPECT_TRUE(pStill->m_ClientFlags & CWObject_Item::CLIENTFLAGS_ATTACHED);
	EXPECT_TRUE(Drawn(pStill).empty());
	pStill->Drop(pHolder->m_iObject, nullptr, CVec3Dfp32(100.0f, 0.0f, 50.0f));
	ASSERT_FALSE(Destroyed(pStill->m_iObject));
	EXPECT_EQ(pStill->m_iObjectParent, 0);
	EXPECT_FALSE(pStill->m_ClientFlags & CWObject_Item::CLIENTFLAGS_ATTACHED);
	EXPECT_EQ(Drawn(pStill).size(), 2u);
	EXPECT_TRUE(pStill->m_spItem); // no item given: the one it had stays

	// A name that makes nothing leaves no item.
	EXPECT_FALSE(pStill->SetItemByName(nullptr));
	// A failed SetItemByName also clears the item held before, unlike Drop with a null item.
	EXPECT_FALSE(pStill->m_spItem);
	EXPECT_FALSE(pStill->SetItem(nullptr));
}

TEST_F(WeaponsItem, APickupWhosePhysicsIsRefusedIsRemoved)
{
	// The pickups are made while the world is still open, so the refusal falls on Drop and
	// AttachTo themselves.
	CWObject_Item* pSource = Pickup({{"RPGOBJECT", "relic"}});
	CWObject_WeaponsTarget* pHolder = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_Item* pDropped = Pickup({});
	CWObject_Item* pHeld = Pickup({{"RPGOBJECT", "relic"}});
	// The world refuses every box: dropped or held, the pickup goes.
	W()->m_bWorldSolid = true;
	pDropped->Drop(0, pSource->m_spItem, CVec3Dfp32(0.0f, 0.0f, 10.0f));
	EXPECT_TRUE(Destroyed(pDropped->m_iObject));
	pHeld->AttachTo(pHolder->m_iObject, 0);
	EXPECT_TRUE(Destroyed(pHeld->m_iObject));
	// Where the box fits, both stay.
	W()->m_bWorldSolid = false;
	CWObject_Item* pDropped2 = Pickup({});
	CWObject_Item* pHeld2 = Pickup({{"RPGOBJECT", "relic"}});
	// The source pickup still holds its item, so it can be dropped again although the first pickup
	// that received it is gone.
	pDropped2->Drop(0, pSource->m_spItem, CVec3Dfp32(0.0f, 0.0f, 10.0f));
	pHeld2->AttachTo(pHolder->m_iObject, 0);
	EXPECT_FALSE(Destroyed(pDropped2->m_iObject));
	EXPECT_FALSE(Destroyed(pHeld2->m_iObject));
}
