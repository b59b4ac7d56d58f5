// The trigger volume: enter order, random, sequential, once and loop dispatch, the
// delay, damage with its limits and filters, leaving, the keys that change the
// intersection flags and the auto-target name, the use information and the light.
#include "TriggerTestSupport.h"

#include "TestEngine.h"
#include "WDamageMsg.h"
#include "WObj_Trigger.h"

#include <cmath>
#include <set>

using namespace NTriggerTest;

namespace
{
class TriggerVolume : public TriggerWorld
{
public:
	// A trigger volume of world sub-model 1 with the keys after it.
	int Volume(const CKeyList& _lKeys = {}, const char* _pClass = "Trigger_Ext")
	{
		CKeyList lKeys = {{"BSPMODELINDEX", "1"}};
		lKeys.insert(lKeys.end(), _lKeys.begin(), _lKeys.end());
		return Spawn(_pClass, lKeys);
	}
	CWObject_Trigger_Ext* X(int _iObj) { return As<CWObject_Trigger_Ext>(_iObj); }
	std::vector<int> Params(int _Msg)
	{
		std::vector<int> l;
		for (const R::CReceived& r : R::Of(_Msg))
			l.push_back(r.m_Param0);
		return l;
	}
	mint Damage(int _iTrigger, int _Amount, int _Type, int _iSender)
	{
		CWO_DamageMsg Rec(_Amount, _Type);
		return S()->Message_SendToObject(Rec.GetMessage(_iSender), _iTrigger);
	}
	// Runs up to six ticks, one at a time, and gives the tick during which _iRecv first
	// received message 0x2003 (the leave message of these tests); -1 when it never did.
	int TickUntilLeft(int _iRecv)
	{
		for (int i = 0; i < 6; i++)
		{
			const int t = Tick();
			Ticks(1);
			if (!R::Of(0x2003, _iRecv).empty())
				return t;
		}
		return -1;
	}
};
} // namespace

TEST_F(TriggerVolume, KeysAndPhysics)
{
	const int iTrigger = Volume({{"MESSAGE", "0x2001;RECV;1"}, {"MESSAGE_ENTER5", "0x2002;RECV"},
		{"MESSAGE_ENTER6", "0x2003;RECV"}, {"TRIGGERFLAGS", "once+RANDOM, 0x200 Bogus"}, {"TRIGGERFLAGS2", "Sequential"},
		{"DELAY", "1.5"}, {"LIGHTID", "3"}});
	CWObject_Trigger_Ext* p = X(iTrigger);
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_TriggerFlags, 0x008 | 0x010 | 0x200 | 0x002);
	EXPECT_EQ(p->m_Delay, 30);
	EXPECT_EQ(p->m_llMessages[CWObject_Trigger_Ext::LIST_INSTANT].size(), 1u);
	EXPECT_EQ(p->m_llMessages[CWObject_Trigger_Ext::LIST_ENTER].size(), 2u);
	// Two coordinators: one for each index of the longest list.
	ASSERT_EQ(p->m_lCoordinators.size(), 2u);
	EXPECT_EQ(p->m_lCoordinators[1].m_lAvailable[CWObject_Trigger_Ext::LIST_INSTANT], 0);
	EXPECT_EQ(p->m_lCoordinators[1].m_lAvailable[CWObject_Trigger_Ext::LIST_ENTER], 1);
	EXPECT_EQ(p->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(p->m_PhysState.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_PHYSMODEL);
	EXPECT_EQ(p->m_PhysState.m_ObjectFlags, OBJECT_FLAGS_TRIGGER);
	EXPECT_EQ(p->m_PhysState.m_ObjectIntersectFlags, 0);
	EXPECT_EQ(p->m_ClientFlags & 0x30000u, 0x30000u);
	EXPECT_EQ(p->m_Data[0], 3);
	// Nothing pending: not refreshed.
	EXPECT_NE(p->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);

	struct SCase
	{
		const char* m_pKey;
		const char* m_pValue;
		int m_Flags, m_Delay;
	};
	const SCase lCases[] = {
		{"TRIGGERFLAGS3", "singleloop", 0xC, 0},
		{"TRIGGERFLAGS3", "Loop", 0x4, 0},
		{"TRIGGERFLAGS3", "Loops", 0, 0},
		{"TRIGGERFLAGS3", "ONCE", 0x8, 0},
		{"TRIGGERFLAGS", "Destroyable Waitspawn", 0x60, 0},
		{"DELAY", "-0.2", 0, -1},
		{"DELAY", "1e30", 0, 0x7FFFFFFF},
		{"DELAY", "soon", 0, 0},
	};
	for (const SCase& c : lCases)
	{
		CWObject_Trigger_Ext* q = X(Volume({{c.m_pKey, c.m_pValue}}));
		ASSERT_TRUE(q) << c.m_pKey;
		EXPECT_EQ(q->m_TriggerFlags, c.m_Flags) << c.m_pKey << " " << c.m_pValue;
		EXPECT_EQ(q->m_Delay, c.m_Delay) << c.m_pKey << " " << c.m_pValue;
	}
	// The light's first state, alone or after LIGHTID (which only lights a trigger that
	// has no light yet).
	const struct
	{
		CKeyList m_lKeys;
		uint32 m_Light;
	} lLights[] = {{{{"LIGHTSTATE_INITIAL", "0"}}, 0x10000u}, {{{"LIGHTSTATE_INITIAL", "2"}}, 0x30000u},
		{{{"LIGHTID", "3"}, {"LIGHTSTATE_INITIAL", "0"}}, 0x10000u}, {{{"LIGHTSTATE_INITIAL", "0"}, {"LIGHTID", "3"}}, 0x10000u}};
	for (const auto& Light : lLights)
	{
		CWObject_Trigger_Ext* q = X(Volume(Light.m_lKeys));
		ASSERT_TRUE(q);
		EXPECT_EQ(q->m_ClientFlags & 0x30000u, Light.m_Light) << Light.m_lKeys[0].first << " " << Light.m_lKeys[0].second;
	}
	// A text-showing message is noted only from the instant list.
	EXPECT_EQ(X(Volume({{"MESSAGE_INSTANT2", "0x1021;RECV"}}))->m_State & 0x04, 0x04);
	EXPECT_EQ(X(Volume({{"MESSAGE_ENTER", "0x1021;RECV"}}))->m_State & 0x04, 0);
	// A trigger with a model of its own sees as far as that model's box.
	CWObject_Trigger_Ext* pModelled = X(Volume());
	const int iBox = m_spMapData->GetResourceIndex_Model("Box");
	ASSERT_GT(iBox, 0);
	pModelled->m_iModel[0] = int16(iBox);
	pModelled->OnFinishEvalKeys();
	CBox3Dfp32 ModelBox;
	m_spMapData->GetResource_Model(iBox)->GetBound_Box(ModelBox);
	const CBox3Dfp32 Vis = pModelled->GetVisBoundBox();
	for (int k = 0; k < 3; k++)
	{
		EXPECT_NEAR(Vis.m_Min.k[k], ModelBox.m_Min.k[k], 8.0f) << k;
		EXPECT_NEAR(Vis.m_Max.k[k], ModelBox.m_Max.k[k], 8.0f) << k;
	}

	// A destroyable trigger that does not wait for spawn is hit by projectiles.
	EXPECT_EQ(X(Volume({{"TRIGGERFLAGS", "Destroyable"}}))->m_PhysState.m_ObjectIntersectFlags, OBJECT_FLAGS_PROJECTILE);

	// A trigger of no world sub-model is not made.
	TPtr<CWObject_Trigger_Ext> spLost = new CWObject_Trigger_Ext;
	EXPECT_NE(NTestSupport::MessageOf([&] { spLost->OnEvalKey(NWorldTest::Keys({{"BSPMODELINDEX", "1"}})->GetChild(0)); })
				  .find("Failed to acquire bsp-model."),
		std::string::npos);
}

TEST_F(TriggerVolume, EnterMessagesInKeyOrderToEachNewObject)
{
	const int iRecv = Probe("recv");
	const int iTrigger =
		Volume({{"MESSAGE_ENTER0", "0x2001;RECV;10"}, {"MESSAGE_ENTER1", "0x2002;RECV;11"}, {"MESSAGE", "0x2003;RECV"}});
	const int iA = Player(), iB = Player();
	Send(iTrigger, 3, iA);
	Send(iTrigger, 0x300, iA); // already inside: no enter messages
	Send(iTrigger, 3, iB);
	std::vector<std::pair<int, int>> lEnter; // (message, activator)
	for (const R::CReceived& r : R::Of(0, iRecv))
		if (r.m_Msg != 0x2003 && r.m_Msg != OBJSYSMSG_PRECACHEMESSAGE)
			lEnter.emplace_back(r.m_Msg, r.m_Param1);
	EXPECT_EQ(lEnter, (std::vector<std::pair<int, int>> {{0x2001, iA}, {0x2002, iA}, {0x2001, iB}, {0x2002, iB}}));
	// Every touch activates (no delay): three instant messages.
	EXPECT_EQ(R::Of(0x2003).size(), 3u);
}

TEST_F(TriggerVolume, RandomDispatchAndSingleLoop)
{
	Probe("recv");
	const CKeyList lMessages = {{"MESSAGE", "0x2001;RECV;1"}, {"MESSAGE_INSTANT1", "0x2001;RECV;2"},
		{"MESSAGE_INSTANT2", "0x2001;RECV;3"}};
	for (bool bSingleLoop : {false, true})
	{
		R::ms_lReceived.clear();
		CKeyList lKeys = lMessages;
		lKeys.push_back({"TRIGGERFLAGS", "Random"});
		if (bSingleLoop)
			lKeys.push_back({"TRIGGERFLAGS3", "SingleLoop"});
		const int iTrigger = Volume(lKeys);
		const int iP = Player();
		for (int i = 0; i < 3; i++)
			X(iTrigger)->Trigger_Activate(iP);
		const std::vector<int> lFirst = Params(0x2001);
		EXPECT_EQ(std::set<int>(lFirst.begin(), lFirst.end()), (std::set<int> {1, 2, 3})) << bSingleLoop;
		EXPECT_FALSE(Destroyed(iTrigger));
		// All used: the fourth sends nothing and starts over, or ends a single loop.
		X(iTrigger)->Trigger_Activate(iP);
		EXPECT_EQ(Params(0x2001).size(), 3u);
		EXPECT_EQ(Destroyed(iTrigger), bSingleLoop);
		if (!bSingleLoop)
		{
			for (int i = 0; i < 3; i++)
				X(iTrigger)->Trigger_Activate(iP);
			const std::vector<int> lAll = Params(0x2001);
			EXPECT_EQ(std::set<int>(lAll.begin() + 3, lAll.end()), (std::set<int> {1, 2, 3}));
		}
	}
}

TEST_F(TriggerVolume, SequentialAndOnce)
{
	Probe("recv");
	const int iSeq = Volume(
		{{"MESSAGE", "0x2001;RECV;1"}, {"MESSAGE_INSTANT1", "0x2001;RECV;2"}, {"TRIGGERFLAGS2", "Sequential"}});
	const int iP = Player();
	for (int i = 0; i < 5; i++)
		X(iSeq)->Trigger_Activate(iP);
	// Two messages in turn; the third activation finds none left and starts over.
	EXPECT_EQ(Params(0x2001), (std::vector<int> {1, 2, 1, 2}));

	// Once without Loop: destroyed after the first dispatch of any list, the enter
	// list too.
	R::ms_lReceived.clear();
	const int iOnce = Volume({{"MESSAGE_ENTER", "0x2002;RECV"}, {"TRIGGERFLAGS", "Once"}});
	Send(iOnce, 3, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
	EXPECT_TRUE(Destroyed(iOnce));
	// Destruction under way blocks activation.
	const int iLoop = Volume({{"MESSAGE", "0x2003;RECV"}, {"TRIGGERFLAGS3", "Loop"}});
	X(iLoop)->m_ClientFlags |= CWO_CLIENTFLAGS_DESTROYED;
	X(iLoop)->Trigger_Activate(iP);
	EXPECT_TRUE(R::Of(0x2003).empty());
}

TEST_F(TriggerVolume, DelayCountsTicksAndSendsToTheFirstActivator)
{
	const int iRecv = Probe("recv");
	const int iTrigger =
		Volume({{"MESSAGE", "0x2001;RECV"}, {"MESSAGE_DELAYED", "0x2002;RECV"}, {"DELAY", "1.5"}, {"LIGHTID", "2"}});
	const int iA = Player(), iB = Player();
	Ticks(1); // objects are first refreshed the tick after they were made
	Send(iTrigger, 3, iA);
	EXPECT_EQ(X(iTrigger)->m_DelayCountdown, 30);
	EXPECT_EQ(X(iTrigger)->m_ClientFlags & 0x20000u, 0u); // the light went off
	EXPECT_EQ(X(iTrigger)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	Send(iTrigger, 3, iB);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);
	Ticks(29);
	EXPECT_TRUE(R::Of(0x2002).empty());
	Ticks(1);
	const std::vector<R::CReceived> lDelayed = R::Of(0x2002, iRecv);
	ASSERT_EQ(lDelayed.size(), 1u);
	EXPECT_EQ(lDelayed[0].m_Param1, iA);
	EXPECT_NE(X(iTrigger)->m_ClientFlags & 0x20000u, 0u); // and on again
	// Leaving waits for the countdown; then nothing is pending.
	EXPECT_EQ(X(iTrigger)->m_lIntersecting.size(), 2u);
	Ticks(1);
	EXPECT_TRUE(X(iTrigger)->m_lIntersecting.empty());
	EXPECT_NE(X(iTrigger)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	// Ready again.
	Send(iTrigger, 3, iB);
	EXPECT_EQ(R::Of(0x2001).size(), 2u);

	// A negative delay: one activation for good, exits still handled.
	R::ms_lReceived.clear();
	const int iForGood = Volume({{"MESSAGE", "0x2001;RECV"}, {"MESSAGE_EXIT", "0x2003;RECV"}, {"DELAY", "-1"}});
	Send(iForGood, 3, iA);
	Ticks(1);
	Send(iForGood, 3, iA);
	Ticks(10);
	Send(iForGood, 3, iB);
	Ticks(10);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);
	EXPECT_EQ(R::Of(0x2003).size(), 2u);
	EXPECT_EQ(X(iForGood)->m_DelayCountdown, -1);
}

TEST_F(TriggerVolume, LeavingThreeTicksAfterTheLastNotification)
{
	const int iRecv = Probe("recv");
	const int iTrigger = Volume({{"MESSAGE_EXIT", "0x2003;RECV"}});
	const int iP = Player();
	Ticks(4);
	Send(iTrigger, 3, iP);
	const int Touched = Tick();
	EXPECT_EQ(X(iTrigger)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	const int LeftAt = TickUntilLeft(iRecv);
	EXPECT_EQ(LeftAt, Touched + 3);
	EXPECT_EQ(R::Of(0x2003, iRecv)[0].m_Param1, iP);
	EXPECT_TRUE(X(iTrigger)->m_lIntersecting.empty());
	EXPECT_NE(X(iTrigger)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	// A missing object is ignored.
	EXPECT_EQ(Send(iTrigger, 3, 999), 0);
	EXPECT_TRUE(X(iTrigger)->m_lIntersecting.empty());
}

TEST_F(TriggerVolume, IntersectionFlagsNamesAndAutoTarget)
{
	CWObject_Trigger_Ext* pUse = X(Volume({{"INTERSECTIONFLAGS", "USE"}, {"USE_RPGOBJECT", "key;lamp"}}));
	EXPECT_EQ(pUse->m_IntersectNotifyFlags, OBJECT_FLAGS_USE | OBJECT_FLAGS_PLAYER);
	EXPECT_EQ(pUse->m_lIntersectNames.size(), 2u);
	// Without INTERSECTOBJECTS the names USE_RPGOBJECT added are dropped.
	CWObject_Trigger_Ext* pPlain = X(Volume({{"USE_RPGOBJECT", "key"}}));
	EXPECT_TRUE(pPlain->m_lIntersectNames.empty());
	EXPECT_EQ(pPlain->m_IntersectNotifyFlags, OBJECT_FLAGS_PLAYER);

	// Only the named objects count.
	Probe("recv");
	const int iNamed = Volume({{"INTERSECTOBJECTS", "door,bob"}, {"MESSAGE", "0x2001;RECV"}});
	const int iBob = Probe("Bob", CVec3Dfp32(0, 0, 0), OBJECT_FLAGS_PLAYER);
	const int iEve = Probe("eve", CVec3Dfp32(0, 0, 0), OBJECT_FLAGS_PLAYER);
	Send(iNamed, 3, iEve);
	EXPECT_TRUE(R::Of(0x2001).empty());
	Send(iNamed, 3, iBob);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);

	const std::string Long = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
	const int iTarget = Volume({{"AUTOTARGETNAME", Long}, {"TRIGGERFLAGS", "Destroyable"}});
	EXPECT_EQ(std::string(CWObject_Trigger_Ext::GetAutoTargetName(Obj(iTarget)).Str()), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
	EXPECT_EQ(Send(iTarget, OBJMSG_TRIGGER_AUTOTARGET), 1);
	EXPECT_EQ(Send(Volume({{"AUTOTARGETNAME", "x"}}), OBJMSG_TRIGGER_AUTOTARGET), 0); // not destroyable
	// The client copy answers the name and the health.
	TPtr<CWObject_Client> spCopy = new CWObject_Client;
	for (int i = 0; i < CWObject_CoreData::NUMDATA; i++)
		spCopy->m_Data[i] = Obj(iTarget)->m_Data[i];
	CTrigger_TargetInfo Info;
	CWObject_Message Query(OBJMSG_TRIGGER_TARGETINFO);
	Query.m_pParam0 = &Info;
	EXPECT_EQ(CWObject_Trigger_Ext::OnClientMessage(spCopy, nullptr, Query), 1);
	ASSERT_TRUE(Info.m_pName);
	EXPECT_EQ(std::string(Info.m_pName), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
	EXPECT_EQ(CWObject_Trigger_Ext::OnClientMessage(spCopy, nullptr, CWObject_Message(OBJMSG_TRIGGER_TARGETINFO)), 0);
}

TEST_F(TriggerVolume, DamageLimitsAndFilters)
{
	const int iRecv = Probe("recv");
	const int iLinked = Probe("twin");
	struct SCase
	{
		CKeyList m_lKeys;
		int m_Damage, m_Type;
		int m_nDamaged, m_HitPoints;
		bool m_bDestroyed;
	};
	const SCase lCases[] = {
		{{{"HITPOINTS", "10"}, {"MINDAMAGE", "0"}, {"MAXDAMAGE", "4"}, {"MAXDAMAGETYPE", "1"}}, 9, 1, 3, 1, false},
		// The rest is below the minimum: taken off, no extra hit.
		{{{"HITPOINTS", "10"}, {"MINDAMAGE", "2"}, {"MAXDAMAGE", "4"}, {"MAXDAMAGETYPE", "1"}}, 9, 1, 2, 2, false},
		// Pieces of 1: three, and the rest of 0 is not below the minimum of 0.
		{{{"HITPOINTS", "10"}, {"MAXDAMAGE", "1"}, {"MAXDAMAGETYPE", "1"}}, 3, 1, 4, 7, false},
		{{{"HITPOINTS", "10"}, {"MAXDAMAGE", "4"}}, 9, 1, 1, 6, false},
		{{{"HITPOINTS", "10"}, {"SPECIALDAMAGE", "Fire"}}, 9, DAMAGETYPE_COLD, 0, 10, false},
		{{{"HITPOINTS", "10"}, {"SPECIALDAMAGE", "Fire,Cold"}}, 9, DAMAGETYPE_COLD, 1, 1, false},
		{{{"HITPOINTS", "10"}, {"MINDAMAGE", "9"}}, 9, 1, 0, 10, false},
		{{{"HITPOINTS", "10"}, {"MAXDAMAGE", "4"}, {"MAXDAMAGETYPE", "2"}}, 9, 1, 1, 0, true},
		{{{"HITPOINTS", "10"}, {"MAXDAMAGE", "4"}, {"MAXDAMAGETYPE", "3"}}, 9, 1, 0, 10, true},
		{{{"HITPOINTS", "5"}, {"LINKEDTRIGGERS", "twin"}}, 6, 1, 1, 0, true},
		// A mode of no meaning: as under the limit.
		{{{"HITPOINTS", "10"}, {"MAXDAMAGE", "4"}, {"MAXDAMAGETYPE", "7"}}, 9, 1, 1, 1, false},
		// Cut to a limit of 0: nothing is left of the hit.
		{{{"HITPOINTS", "10"}, {"MAXDAMAGE", "0"}}, 3, 1, 0, 10, false},
		// A limit of 0 cannot split the hit: no limit, with a warning at key time.
		{{{"HITPOINTS", "10"}, {"MAXDAMAGE", "0"}, {"MAXDAMAGETYPE", "1"}}, 3, 1, 1, 7, false},
	};
	int iCase = 0;
	for (const SCase& c : lCases)
	{
		R::ms_lReceived.clear();
		CKeyList lKeys = c.m_lKeys;
		lKeys.push_back({"TRIGGERFLAGS", "Destroyable"});
		lKeys.push_back({"MESSAGE_DAMAGED", "0x2004;RECV"});
		const int iTrigger = Volume(lKeys);
		const int iShooter = Player();
		EXPECT_EQ(Damage(iTrigger, c.m_Damage, c.m_Type, iShooter), 1) << iCase;
		EXPECT_EQ(int(R::Of(0x2004, iRecv).size()), c.m_nDamaged) << iCase;
		EXPECT_EQ(X(iTrigger)->m_HitPoints, c.m_HitPoints) << iCase;
		EXPECT_EQ(Destroyed(iTrigger), c.m_bDestroyed) << iCase;
		iCase++;
	}
	EXPECT_EQ(R::Of(OBJMSG_TRIGGER_LINKEDDESTROY, iLinked).size(), 0u); // cleared by the last case
	EXPECT_EQ(Warnings("\xA7"
					   "cf80WARNING: (CWObject_Trigger_Ext::OnFinishEvalKeys) MAXDAMAGE 0"),
		1);

	// The linked trigger hears of the destruction; the damage level is replicated.
	R::ms_lReceived.clear();
	const int iTrigger = Volume({{"TRIGGERFLAGS", "Destroyable"}, {"HITPOINTS", "4"}, {"LINKEDTRIGGERS", "twin"}});
	Damage(iTrigger, 1, 1, -1);
	EXPECT_EQ(X(iTrigger)->m_Data[1], 255 - 3 * 255 / 4);
	Damage(iTrigger, 3, 1, -1);
	EXPECT_EQ(R::Of(OBJMSG_TRIGGER_LINKEDDESTROY, iLinked).size(), 1u);
	EXPECT_TRUE(Destroyed(iTrigger));
	// Not destroyable, or without a record: not handled.
	const int iSolid = Volume();
	EXPECT_EQ(Damage(iSolid, 50, 1, -1), 0);
	const int iWrong = Volume({{"TRIGGERFLAGS", "Destroyable"}});
	EXPECT_EQ(Send(iWrong, OBJMSG_PHYSICS_DAMAGE), 0);
	EXPECT_EQ(X(iWrong)->m_HitPoints, 5);
}

TEST_F(TriggerVolume, UseInformationForms)
{
	const int iTrigger = Volume({{"INTERSECTIONFLAGS", "USE"}, {"USE_RPGOBJECT", "Key"}, {"USE_HASMESSAGE", "Has"},
		{"USE_NOTHASMESSAGE", "Not"}, {"USE_TYPE", "7"}, {"USE_MSGFLAGS", "InsertName NoExamine"}});
	const int iP = Player();
	Ticks(10);
	// Long after the last full information: the short form, no text.
	Send(iTrigger, 3, iP);
	std::vector<R::CReceived> l = R::Of(OBJMSG_CHAR_USEINFORMATION, iP);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Param0, 0x81 | 0x40);
	EXPECT_EQ(l[0].m_Param1, 7);
	EXPECT_EQ(l[0].m_iSender, iTrigger);
	EXPECT_FALSE(l[0].m_bData);
	// A use wakes the full information for 5 ticks.
	Send(iTrigger, OBJMSG_IMPULSE, 1, iP);
	Ticks(4);
	Send(iTrigger, 3, iP);
	l = R::Of(OBJMSG_CHAR_USEINFORMATION, iP);
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[1].m_Param0, 0x81);
	EXPECT_EQ(l[1].m_Data, "Key;Has;Not");
	// Leaving (3 ticks after the touch) sends the information and clears the use.
	Ticks(4);
	l = R::Of(OBJMSG_CHAR_USEINFORMATION, iP);
	ASSERT_EQ(l.size(), 3u);
	EXPECT_EQ(l[2].m_Param0, 0x81); // within 5 ticks of the last full one
	EXPECT_EQ(l[2].m_Data, "Key;Has;Not");
	Ticks(6);
	Send(iTrigger, 3, iP);
	EXPECT_EQ(R::Of(OBJMSG_CHAR_USEINFORMATION, iP).back().m_Param0, 0x81 | 0x40);

	// The examine form, and flag 0x200 that keeps every information full.
	const int iExamine = Volume({{"INTERSECTIONFLAGS", "USE"}, {"USE_EXAMINEMESSAGE", "Look closer"},
		{"USE_MSGFLAGS", "512"}});
	Ticks(10);
	Send(iExamine, 3, iP);
	const R::CReceived Last = R::Of(OBJMSG_CHAR_USEINFORMATION, iP).back();
	EXPECT_EQ(Last.m_iSender, iExamine);
	EXPECT_EQ(Last.m_Param0, 0x200 | 0x80);
	EXPECT_EQ(Last.m_Data, "Look closer");
}

TEST_F(TriggerVolume, LightThroughTheEngine)
{
	NTestSupport::CTestEngine Engine;
	const int iTrigger = Volume({{"LIGHTID", "3"}});
	TPtr<CWObject_Client> spCopy = new CWObject_Client;
	spCopy->m_ClientFlags = Obj(iTrigger)->m_ClientFlags;
	spCopy->m_Data[0] = Obj(iTrigger)->m_Data[0];
	Engine.m_spWLS->m_lLightIDs[3].m_Color = 0x123456;
	CWObject_Trigger_Ext::OnClientRender(spCopy, nullptr, &Engine);
	EXPECT_EQ(Engine.m_spWLS->m_lLightIDs[3].m_Color, 0x00FFFFFFu);
	spCopy->m_ClientFlags &= ~0x20000u;
	CWObject_Trigger_Ext::OnClientRender(spCopy, nullptr, &Engine);
	EXPECT_EQ(Engine.m_spWLS->m_lLightIDs[3].m_Color, 0u);

	// The scale itself: clamped, packed, indices outside 1 .. count - 1 ignored.
	struct SCase
	{
		int m_iLight;
		fp32 m_r, m_g, m_b;
		uint32 m_Color;
	};
	const SCase lCases[] = {{5, 1.0f, 0.5f, 0.0f, 0x00FF7F00u}, {5, 2.0f, -1.0f, 0.2f, 0x00FF0033u},
		{0, 0.0f, 0.0f, 0.0f, 0x00FFFFFFu}, {256, 0.0f, 0.0f, 0.0f, 0x00FFFFFFu}};
	for (const SCase& c : lCases)
	{
		Engine.Engine_SetLightScale(c.m_iLight, c.m_r, c.m_g, c.m_b);
		const int i = (c.m_iLight >= 1 && c.m_iLight < 256) ? c.m_iLight : 0;
		EXPECT_EQ(Engine.m_spWLS->m_lLightIDs[i].m_Color, c.m_Color) << c.m_iLight;
	}
	EXPECT_EQ(Engine.m_spWLS->m_lLightIDs[255].m_Color, 0x00FFFFFFu);

	// No light: the engine's scales are left alone.
	const int iDark = Volume();
	spCopy->m_ClientFlags = Obj(iDark)->m_ClientFlags;
	spCopy->m_Data[0] = 3;
	Engine.m_spWLS->m_lLightIDs[3].m_Color = 0x123456;
	CWObject_Trigger_Ext::OnClientRender(spCopy, nullptr, &Engine);
	EXPECT_EQ(Engine.m_spWLS->m_lLightIDs[3].m_Color, 0x123456u);

	// An activation flips the light.
	X(iTrigger)->Trigger_Activate(Player());
	EXPECT_EQ(Obj(iTrigger)->m_ClientFlags & 0x30000u, 0x10000u);
}

TEST_F(TriggerVolume, OrigoSkipsPrimitivesWithoutModels)
{
	const int iTrigger = Volume({{"TRIGGERFLAGS", "Origo"}, {"MESSAGE", "0x2001;RECV"}});
	Probe("recv");
	const int iIn = Player(CVec3Dfp32(2, 2, 2));
	const int iOut = Player(CVec3Dfp32(40, 0, 0));
	EXPECT_TRUE(CWObject_Trigger_Ext::PointInsideVolume(Obj(iTrigger), CVec3Dfp32(2, 2, 2)));
	Send(iTrigger, 3, iOut);
	EXPECT_TRUE(R::Of(0x2001).empty());
	Send(iTrigger, 3, iIn);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);
	// A damaged world: the primitive's model is missing; reported and skipped.
	Obj(iTrigger)->m_PhysState.m_Prim[0].m_iPhysModel = 30000;
	EXPECT_FALSE(CWObject_Trigger_Ext::PointInsideVolume(Obj(iTrigger), CVec3Dfp32(2, 2, 2)));
}

TEST_F(TriggerVolume, StateMessages)
{
	Probe("recv");
	const int iTrigger = Volume({{"TRIGGERFLAGS", "Waitspawn Destroyable"}, {"MESSAGE", "0x2001;RECV"}});
	const int iP = Player();
	EXPECT_EQ(X(iTrigger)->m_PhysState.m_ObjectIntersectFlags, 0);
	Send(iTrigger, 3, iP);
	EXPECT_TRUE(X(iTrigger)->m_lIntersecting.empty());
	CStr Text;
	CWObject_Message Status(OBJMSG_TRIGGER_STATUSTEXT);
	Status.m_pData = &Text;
	Status.m_DataSize = int32(sizeof(CStr));
	EXPECT_EQ(S()->Message_SendToObject(Status, iTrigger), 1);
	EXPECT_NE(std::string(Text.Str()).find("Waiting for spawn"), std::string::npos);
	Send(iTrigger, OBJMSG_SPAWN, 0);
	EXPECT_EQ(X(iTrigger)->m_TriggerFlags & 0x40, 0);
	EXPECT_EQ(X(iTrigger)->m_PhysState.m_ObjectIntersectFlags, OBJECT_FLAGS_PROJECTILE);
	// Deactivated and back.
	Send(iTrigger, OBJMSG_TRIGGER_ACTIVATE, 0);
	X(iTrigger)->Trigger_Activate(iP);
	EXPECT_TRUE(R::Of(0x2001).empty());
	Send(iTrigger, OBJMSG_TRIGGER_ACTIVATE, 1);
	X(iTrigger)->Trigger_Activate(iP);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);
	EXPECT_EQ(Send(iTrigger, OBJMSG_TRIGGER_ONCEQUERY), 1);
	EXPECT_EQ(Send(iTrigger, OBJMSG_TRIGGER_ONCEQUERY), 0);
	EXPECT_EQ(Send(iTrigger, OBJMSG_TRIGGER_LINKEDDESTROY), 1);
	EXPECT_TRUE(Destroyed(iTrigger));
}

TEST_F(TriggerVolume, AIOnlyAndFacingTheLookTarget)
{
	Probe("recv");
	const int iAIOnly = Volume({{"TRIGGERFLAGS", "AIOnly"}, {"MESSAGE", "0x2001;RECV;1"}});
	const int iThing = Probe("thing", CVec3Dfp32(0, 0, 0), 0);
	const int iBot = Probe("bot", CVec3Dfp32(0, 0, 0), OBJECT_FLAGS_CHARACTER);
	Send(iAIOnly, 3, Player());
	Send(iAIOnly, 3, iThing);
	EXPECT_TRUE(R::Of(0x2001).empty());
	Send(iAIOnly, 3, iBot);
	EXPECT_EQ(Params(0x2001), std::vector<int>{1});

	// The toucher at the origin, the look target ahead along x. The measure is
	// (1 - cos a) x 90, against half the spread: with 90, a turn of 55 degrees (38.4)
	// is let in, one of 70 (59.2) is not.
	Probe("spot", CVec3Dfp32(100, 0, 0));
	const int iFacing =
		Volume({{"TRIGGERFLAGS", "AngleDep"}, {"ANGLESPREAD", "90"}, {"LOOKTARGET", "spot"}, {"MESSAGE", "0x2001;RECV;2"}});
	struct
	{
		fp32 m_Turn; // about the vertical, in degrees
		bool m_bIn;
	} lCases[] = {{180.0f, false}, {70.0f, false}, {-70.0f, false}, {55.0f, true}, {-55.0f, true}, {0.0f, true}};
	for (const auto& Case : lCases)
	{
		R::ms_lReceived.clear();
		const int iP = Player();
		CMat4Dfp32& M = Obj(iP)->m_LinkedPos;
		const fp32 a = Case.m_Turn * 3.14159265f / 180.0f;
		M.k[0][0] = std::cos(a);
		M.k[0][1] = std::sin(a);
		M.k[1][0] = -std::sin(a);
		M.k[1][1] = std::cos(a);
		Send(iFacing, 3, iP);
		EXPECT_EQ(R::Of(0x2001).size(), Case.m_bIn ? 1u : 0u) << Case.m_Turn;
		Ticks(5); // gone again before the next
	}
	// A look target that does not exist: the angle is not asked.
	const int iNoSpot = Volume({{"TRIGGERFLAGS", "AngleDep"}, {"LOOKTARGET", "nowhere"}, {"MESSAGE", "0x2001;RECV;3"}});
	const int iBack = Player();
	Obj(iBack)->m_LinkedPos.k[0][0] = -1.0f;
	R::ms_lReceived.clear();
	Send(iNoSpot, 3, iBack);
	EXPECT_EQ(Params(0x2001), std::vector<int>{3});
	EXPECT_EQ(X(iNoSpot)->m_iLookTarget, -1);
}

TEST_F(TriggerVolume, OrigoFollowsTheOffsetAndTheRotation)
{
	// Sub-model 1 is a box of half-size 8 about its origin.
	const int iTrigger = Volume();
	CWObject* pT = Obj(iTrigger);
	CMat4Dfp32 Turned;
	Turned.Unit();
	Turned.k[0][0] = 0.0f;
	Turned.k[0][1] = 1.0f;
	Turned.k[1][0] = -1.0f;
	Turned.k[1][1] = 0.0f;
	Turned.SetRow(3, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	pT->m_LinkedPos = Turned;
	pT->m_PhysState.m_Prim[0].m_Offset[0] = 100;
	struct
	{
		int m_PhysFlags;
		CVec3Dfp32 m_In, m_Out;
	} lCases[] = {
		{OBJECT_PHYSFLAGS_ROTATION, {2, 2, 2}, {102, 2, 2}},                      // no offset
		{OBJECT_PHYSFLAGS_OFFSET, {102, 2, 2}, {2, 102, 2}},                      // offset unturned
		{OBJECT_PHYSFLAGS_OFFSET | OBJECT_PHYSFLAGS_ROTATION, {2, 102, 2}, {102, 2, 2}}, // turned with the trigger
	};
	for (const auto& Case : lCases)
	{
		pT->m_PhysState.m_PhysFlags = uint16(Case.m_PhysFlags);
		EXPECT_TRUE(CWObject_Trigger_Ext::PointInsideVolume(pT, Case.m_In)) << Case.m_PhysFlags;
		EXPECT_FALSE(CWObject_Trigger_Ext::PointInsideVolume(pT, Case.m_Out)) << Case.m_PhysFlags;
	}
	// A primitive of another type, or of a model without collision, holds nothing.
	pT->m_PhysState.m_PhysFlags = OBJECT_PHYSFLAGS_ROTATION;
	pT->m_PhysState.m_Prim[0].m_PrimType = OBJECT_PRIMTYPE_BOX;
	EXPECT_FALSE(CWObject_Trigger_Ext::PointInsideVolume(pT, CVec3Dfp32(2, 2, 2)));
	pT->m_PhysState.m_Prim[0].m_PrimType = OBJECT_PRIMTYPE_PHYSMODEL;
	const int iPlain = m_spMapData->GetResourceIndex_Model("Plain");
	ASSERT_GT(iPlain, 0);
	pT->m_PhysState.m_Prim[0].m_iPhysModel = uint16(iPlain);
	EXPECT_FALSE(CWObject_Trigger_Ext::PointInsideVolume(pT, CVec3Dfp32(2, 2, 2)));
}

TEST_F(TriggerVolume, UseImpulsesActivate)
{
	Probe("recv");
	const int iP = Player();
	// A use volume: the first impulse only wakes the full information; the next within
	// 5 ticks activates and marks the use; a third finds it used and does nothing more.
	const int iUse = Volume({{"INTERSECTIONFLAGS", "USE"}, {"MESSAGE", "0x2001;RECV;1"}});
	Ticks(10);
	Send(iUse, OBJMSG_IMPULSE, 1, iP);
	EXPECT_TRUE(R::Of(0x2001).empty());
	Ticks(4);
	EXPECT_EQ(Send(iUse, OBJMSG_IMPULSE, 1, iP), 1);
	EXPECT_EQ(Params(0x2001), std::vector<int>{1});
	EXPECT_EQ(X(iUse)->m_State & 0x01, 0x01);
	EXPECT_EQ(X(iUse)->m_UseMsgFlags & 0x40, 0x40);
	EXPECT_FALSE(R::Of(OBJMSG_CHAR_USEINFORMATION, iP).empty());
	Ticks(4);
	Send(iUse, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);
	// Too soon after the last use: nothing at all.
	Ticks(1);
	Send(iUse, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);

	// With exit messages every use activates again; impulse 0 sends the exit ones.
	R::ms_lReceived.clear();
	const int iExit = Volume({{"INTERSECTIONFLAGS", "USE"}, {"MESSAGE", "0x2001;RECV;2"}, {"MESSAGE_EXIT", "0x2003;RECV"}});
	Send(iExit, OBJMSG_IMPULSE, 0, iP);
	EXPECT_TRUE(R::Of(0x2003).empty()); // no full information yet
	Ticks(10);
	for (int i = 0; i < 3; i++)
	{
		Send(iExit, OBJMSG_IMPULSE, 1, iP);
		Ticks(4);
	}
	EXPECT_EQ(R::Of(0x2001).size(), 2u);
	EXPECT_EQ(X(iExit)->m_UseMsgFlags & 0x40, 0);
	Send(iExit, OBJMSG_IMPULSE, 0, iP);
	EXPECT_EQ(R::Of(0x2003).size(), 1u);

	// Not a use volume: a use within the window activates it as a touch would.
	R::ms_lReceived.clear();
	const int iPlain = Volume({{"MESSAGE", "0x2001;RECV;3"}});
	Ticks(10);
	Send(iPlain, OBJMSG_IMPULSE, 1, iP);
	Ticks(4);
	Send(iPlain, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(Params(0x2001), std::vector<int>{3});
	// A use in the next tick comes too soon after it.
	Ticks(1);
	Send(iPlain, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(Params(0x2001), std::vector<int>{3});

	// Three ticks after a use (here the one that woke the full information) the next
	// is still too soon.
	R::ms_lReceived.clear();
	const int iSoon = Volume({{"MESSAGE", "0x2001;RECV;4"}});
	Ticks(10);
	Send(iSoon, OBJMSG_IMPULSE, 1, iP);
	Ticks(3);
	Send(iSoon, OBJMSG_IMPULSE, 1, iP);
	EXPECT_TRUE(R::Of(0x2001).empty());

	// An activation by use leaves nothing inside: once the delay has run out the
	// trigger is idle again.
	R::ms_lReceived.clear();
	const int iDelayed = Volume({{"MESSAGE_DELAYED", "0x2002;RECV"}, {"DELAY", "0.5"}});
	Ticks(10);
	Send(iDelayed, OBJMSG_IMPULSE, 1, iP);
	Ticks(4);
	Send(iDelayed, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(X(iDelayed)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	Ticks(10);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
	EXPECT_NE(X(iDelayed)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
}

TEST_F(TriggerVolume, ShockwavesAndTheSpawnStates)
{
	const int iRecv = Probe("recv");
	const int iTrigger = Volume({{"TRIGGERFLAGS", "Destroyable"}, {"HITPOINTS", "100"}, {"MESSAGE_DAMAGED", "0x2004;RECV"}});
	CWO_ShockwaveMsg Wave(CVec3Dfp32(0.0f, 0.0f, 0.0f), 100.0f, 0.0f, 30, DAMAGETYPE_EXPLOSIVE, 1.0f);
	Wave.m_bTrace = 0;
	CWObject_Message Msg(OBJMSG_PHYSICS_SHOCKWAVE, 0, 0, -1);
	Msg.m_pData = &Wave;
	Msg.m_DataSize = int32(sizeof(Wave));
	EXPECT_EQ(S()->Message_SendToObject(Msg, iTrigger), 1);
	EXPECT_EQ(R::Of(0x2004, iRecv).size(), 1u);
	EXPECT_LT(X(iTrigger)->m_HitPoints, 100);
	// Out of its range, or no record: not handled.
	const int HitPoints = X(iTrigger)->m_HitPoints;
	Wave.m_Center = CVec3Dfp32(1000.0f, 0.0f, 0.0f);
	EXPECT_EQ(S()->Message_SendToObject(Msg, iTrigger), 0);
	Msg.m_DataSize = int32(sizeof(Wave)) - 1;
	EXPECT_EQ(S()->Message_SendToObject(Msg, iTrigger), 0);
	EXPECT_EQ(X(iTrigger)->m_HitPoints, HitPoints);

	// Back to waiting: no damage, no touch; the status text of any other size is not
	// filled.
	EXPECT_EQ(Send(iTrigger, OBJMSG_SPAWN, -1), 0);
	EXPECT_NE(X(iTrigger)->m_TriggerFlags & 0x40, 0);
	Wave.m_Center = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	Msg.m_DataSize = int32(sizeof(Wave));
	EXPECT_EQ(S()->Message_SendToObject(Msg, iTrigger), 0);
	CStr Text("old");
	CWObject_Message Status(OBJMSG_TRIGGER_STATUSTEXT);
	Status.m_pData = &Text;
	Status.m_DataSize = int32(sizeof(CStr)) + 1;
	EXPECT_EQ(S()->Message_SendToObject(Status, iTrigger), 0);
	EXPECT_STREQ(Text.Str(), "old");
}

TEST_F(TriggerVolume, ADeactivatedCountdownRunsDownSilently)
{
	Probe("recv");
	const int iTrigger = Volume({{"MESSAGE", "0x2001;RECV"}, {"MESSAGE_DELAYED", "0x2002;RECV"}, {"DELAY", "0.5"}});
	Ticks(1);
	Send(iTrigger, 3, Player());
	ASSERT_EQ(X(iTrigger)->m_DelayCountdown, 10);
	Send(iTrigger, OBJMSG_TRIGGER_ACTIVATE, 0);
	Ticks(12);
	EXPECT_EQ(X(iTrigger)->m_DelayCountdown, 0);
	EXPECT_TRUE(R::Of(0x2002).empty());
	// The object inside is not let out while deactivated.
	EXPECT_EQ(X(iTrigger)->m_lIntersecting.size(), 1u);
}

TEST_F(TriggerVolume, TheTemplatesUseObjectIsIncluded)
{
	SetTemplates("*Lamp\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	Events().clear();
	spCRegistry spTemplate = NGameClassesTest::ParseRegistry("*T\n{\n\t*USE_RPGOBJECT \"Lamp\"\n}\n");
	CWObject_Trigger_Ext::OnIncludeTemplate(spTemplate->GetChild(0), m_spMapData, S());
	ASSERT_FALSE(Events().empty());
	EXPECT_EQ(Events()[0].rfind("include", 0), 0u) << Events()[0];
	// No template: nothing.
	Events().clear();
	CWObject_Trigger_Ext::OnIncludeTemplate(nullptr, m_spMapData, S());
	EXPECT_TRUE(Events().empty());
}

TEST_F(TriggerVolume, APhysicsStateTheWorldRefusesIsReported)
{
	// A projectile lodged in a destroyable trigger that waits: at the spawn the trigger
	// would be hit by projectiles, and the world refuses that state while one is inside.
	const int iTrigger = Volume({{"TRIGGERFLAGS", "Destroyable Waitspawn"}});
	const int iArrow = Probe("arrow", CVec3Dfp32(0, 0, 0));
	CWO_PhysicsState Box;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_BOX, 0, CVec3Dfp32(4.0f, 4.0f, 4.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Box.AddPhysicsPrim(Prim);
	Box.m_ObjectFlags = OBJECT_FLAGS_PROJECTILE;
	ASSERT_TRUE(S()->Object_SetPhysics(iArrow, Box, Obj(iArrow)->m_LinkedPos));
	const CWO_PhysicsState Before = X(iTrigger)->m_PhysState;
	Send(iTrigger, OBJMSG_SPAWN, 0);
	EXPECT_EQ(Warnings("\xA7"
					   "cf80WARNING: Unable to set trigger physics state."),
		1);
	EXPECT_EQ(X(iTrigger)->m_PhysState.m_ObjectIntersectFlags, Before.m_ObjectIntersectFlags);
	EXPECT_EQ(X(iTrigger)->m_TriggerFlags & 0x40, 0);
}

TEST_F(TriggerVolume, EachNotificationKeepsTheObjectInsideThreeTicksMore)
{
	const int iRecv = Probe("recv");
	const int iTrigger = Volume({{"MESSAGE_ENTER", "0x2002;RECV"}, {"MESSAGE_EXIT", "0x2003;RECV"}});
	const int iP = Player();
	Ticks(4);
	int Last = 0;
	for (int i = 0; i < 5; i++)
	{
		Send(iTrigger, 3, iP);
		Last = Tick();
		Ticks(1);
	}
	EXPECT_EQ(R::Of(0x2002, iRecv).size(), 1u);
	EXPECT_TRUE(R::Of(0x2003, iRecv).empty());
	const int LeftAt = TickUntilLeft(iRecv);
	EXPECT_EQ(LeftAt, Last + 3);
}

TEST_F(TriggerVolume, OnlyAListWithMessagesIsDispatched)
{
	const int iRecv = Probe("recv");
	const int iP = Player();
	// Once: the empty enter and instant lists neither send nor end the trigger; the
	// exit list does both.
	const int iOnce = Volume({{"MESSAGE_EXIT", "0x2003;RECV"}, {"TRIGGERFLAGS", "Once"}});
	Send(iOnce, 3, iP);
	EXPECT_FALSE(Destroyed(iOnce));
	Ticks(4);
	EXPECT_EQ(R::Of(0x2003, iRecv).size(), 1u);
	EXPECT_TRUE(Destroyed(iOnce));
	// A single loop of random messages is not used up by a list it does not hold.
	const int iLoop = Volume({{"MESSAGE", "0x2001;RECV"}, {"TRIGGERFLAGS", "Random"}, {"TRIGGERFLAGS3", "SingleLoop"}});
	X(iLoop)->Trigger_MessageEnter(iP);
	X(iLoop)->Trigger_MessageExit(iP);
	EXPECT_FALSE(Destroyed(iLoop));

	// Waiting for its spawn, a trigger sends nothing when an object inside it leaves.
	R::ms_lReceived.clear();
	const int iWait = Volume({{"MESSAGE_EXIT", "0x2003;RECV"}});
	Send(iWait, 3, iP);
	Send(iWait, OBJMSG_SPAWN, -1);
	Ticks(5);
	EXPECT_TRUE(X(iWait)->m_lIntersecting.empty());
	EXPECT_TRUE(R::Of(0x2003, iRecv).empty());
}
