// The trigger kinds: the message trigger's wait, the destroy trigger's hit points and
// name-wide end, the damage trigger's interval and record, the mana trigger's gifts
// and duration, the RPG switch's recharge and light, the music trigger's net
// messages and the rail-camera trigger's request.
#include "TriggerTestSupport.h"

#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "WObj_Trigger.h"

#include <cstring>

using namespace NTriggerTest;

namespace
{
class TriggerKinds : public TriggerWorld
{
public:
	int Volume(const char* _pClass, const CKeyList& _lKeys = {})
	{
		CKeyList lKeys = {{"BSPMODELINDEX", "1"}};
		lKeys.insert(lKeys.end(), _lKeys.begin(), _lKeys.end());
		return Spawn(_pClass, lKeys);
	}
	mint Damage(int _iTrigger, int _Amount)
	{
		CWO_DamageMsg Rec(_Amount, 1);
		return S()->Message_SendToObject(Rec.GetMessage(-1), _iTrigger);
	}
	void SetTick(int _Tick) { S()->m_GameTick = _Tick; }
};
} // namespace

TEST_F(TriggerKinds, MessageTriggerWaits)
{
	const int iDoor = Probe("door");
	const int iTrigger = Volume("Trigger_Message", {{"MESSAGE", "Mind the gap"}, {"WAIT", "1"}, {"TARGET", "door"},
		{"MODE", "5"}});
	const int iP = Player();
	std::vector<int> liFired;
	for (int i = 1; i <= 21; i++)
	{
		const size_t n = R::Of(OBJMSG_IMPULSE, iDoor).size();
		Send(iTrigger, OBJMSG_TRIGGER_FIRE, iP);
		if (R::Of(OBJMSG_IMPULSE, iDoor).size() > n)
			liFired.push_back(i);
	}
	// Fires, ignores the next 19 notifications, fires on the one after.
	EXPECT_EQ(liFired, (std::vector<int> {1, 21}));
	EXPECT_EQ(R::Of(OBJMSG_IMPULSE, iDoor)[0].m_Param0, 5);
	EXPECT_EQ(ConsoleCount("Mind the gap"), 2);
	EXPECT_FALSE(Destroyed(iTrigger));
	// Without a wait it ends after firing.
	const int iOnce = Volume("Trigger_Message", {{"TARGET", "door"}});
	Send(iOnce, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_TRUE(Destroyed(iOnce));
}

TEST_F(TriggerKinds, DestroyTriggerEndsEveryTriggerOfItsName)
{
	const int iDoor = Probe("door");
	const int iA = Volume("Trigger_Destroy", {{"HITPOINTS", "100"}, {"MINDAMAGE", "10"}, {"TARGET", "door"},
		{"MODE", "7"}, {"TARGETNAME", "crate"}});
	const int iB = Volume("Trigger_Destroy", {{"TARGETNAME", "crate"}});
	const int iOther = Probe("crate");
	CWObject_Trigger_Destroy* pA = As<CWObject_Trigger_Destroy>(iA);
	ASSERT_TRUE(pA);
	EXPECT_EQ(pA->m_IntersectNotifyFlags, 0);
	EXPECT_EQ(pA->m_PhysState.m_ObjectIntersectFlags, OBJECT_FLAGS_PROJECTILE);
	EXPECT_EQ(Damage(iA, 10), 1);
	EXPECT_EQ(pA->m_HitPoints, 100);
	EXPECT_EQ(Damage(iA, 60), 1);
	EXPECT_EQ(pA->m_HitPoints, 40);
	EXPECT_TRUE(R::Of(OBJMSG_IMPULSE).empty());
	EXPECT_EQ(Damage(iA, 40), 1);
	const std::vector<R::CReceived> lDoor = R::Of(OBJMSG_IMPULSE, iDoor);
	ASSERT_EQ(lDoor.size(), 1u);
	EXPECT_EQ(lDoor[0].m_Param0, 7);
	EXPECT_EQ(lDoor[0].m_iSender, -1);
	EXPECT_TRUE(Destroyed(iA));
	EXPECT_TRUE(Destroyed(iB));
	EXPECT_EQ(R::Of(OBJMSG_IMPULSE, iOther).size(), 1u);
	EXPECT_FALSE(Destroyed(iOther));
	// A message without a record is not handled.
	EXPECT_EQ(Send(iB, OBJMSG_PHYSICS_DAMAGE, 50), 0);
}

TEST_F(TriggerKinds, DamageTriggerInterval)
{
	const int iVictim = Probe("victim", CVec3Dfp32(100, 0, 0), OBJECT_FLAGS_CHARACTER);
	Probe("gun", CVec3Dfp32(0, 0, 0));
	const int iTrigger = Volume("Trigger_Damage", {{"DAMAGE", "20"}, {"HITSPERSECOND", "4"}, {"DAMAGETYPE", "2"},
		{"SENDER", "gun"}});
	EXPECT_EQ(As<CWObject_Trigger_Damage>(iTrigger)->m_HitInterval, 5);
	std::vector<int> liHitTicks;
	for (int t = 0; t <= 15; t++)
	{
		SetTick(t);
		const size_t n = R::Of(OBJMSG_PHYSICS_DAMAGE).size();
		Send(iTrigger, OBJMSG_TRIGGER_INSIDE, iVictim);
		Send(iTrigger, OBJMSG_TRIGGER_INSIDE, iVictim); // twice a tick: once
		if (R::Of(OBJMSG_PHYSICS_DAMAGE).size() > n)
			liHitTicks.push_back(t);
	}
	EXPECT_EQ(liHitTicks, (std::vector<int> {5, 10, 15}));
	const R::CReceived Hit = R::Of(OBJMSG_PHYSICS_DAMAGE)[0];
	ASSERT_TRUE(Hit.m_bDamage);
	EXPECT_EQ(Hit.m_iSender, iTrigger);
	EXPECT_EQ(Hit.m_DamageRec.m_Damage, 5);
	EXPECT_EQ(Hit.m_DamageRec.m_DamageType, 2);
	EXPECT_EQ(Hit.m_DamageRec.m_HitLocation, 8);
	EXPECT_EQ(Hit.m_DamageRec.m_Attack, 1);
	EXPECT_EQ(Hit.m_DamageRec.m_Position.z, 32.0f);
	EXPECT_EQ(Hit.m_DamageRec.m_Force.x, 20.0f); // away from the sender, x DAMAGE
	EXPECT_EQ(Hit.m_DamageRec.m_Flags & 3u, 3u);

	// A dead character is not hurt; with -1 every notification hurts for 16960.
	Obj(iVictim)->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	R::ms_lReceived.clear();
	SetTick(20);
	Send(iTrigger, OBJMSG_TRIGGER_INSIDE, iVictim);
	EXPECT_TRUE(R::Of(OBJMSG_PHYSICS_DAMAGE).empty());
	const int iKill = Volume("Trigger_Damage", {{"HITSPERSECOND", "-1"}});
	for (int i = 0; i < 3; i++)
		Send(iKill, OBJMSG_TRIGGER_FIRE, iVictim);
	ASSERT_EQ(R::Of(OBJMSG_PHYSICS_DAMAGE).size(), 3u);
	EXPECT_EQ(R::Of(OBJMSG_PHYSICS_DAMAGE)[2].m_DamageRec.m_Damage, 16960);

	// Settings that give no interval: one hit a tick, with a warning for the invalid.
	struct SCase
	{
		const char* m_pValue;
		int m_Interval, m_nWarnings;
	};
	const SCase lCases[] = {{"0", 1, 1}, {"-3", 1, 1}, {"40", 1, 0}, {"3", 6, 0}, {"20", 1, 0}};
	for (const SCase& c : lCases)
	{
		const int n = ConsoleCount("\xA7"
								   "cf80WARNING: (CWObject_Trigger_Damage::OnEvalKey) Invalid HITSPERSECOND");
		const int i = Volume("Trigger_Damage", {{"HITSPERSECOND", c.m_pValue}});
		EXPECT_EQ(As<CWObject_Trigger_Damage>(i)->m_HitInterval, c.m_Interval) << c.m_pValue;
		EXPECT_EQ(ConsoleCount("\xA7"
							   "cf80WARNING: (CWObject_Trigger_Damage::OnEvalKey) Invalid HITSPERSECOND") -
				n,
			c.m_nWarnings)
			<< c.m_pValue;
	}
}

TEST_F(TriggerKinds, ManaTriggerGiftsAndDuration)
{
	const int iP = Probe(nullptr, CVec3Dfp32(0, 0, 0), OBJECT_FLAGS_PLAYER);
	const int iTrigger = Volume("Trigger_Mana", {{"MANA", "10"}, {"DURATION", "100"}});
	CWObject_Trigger_Mana* p = As<CWObject_Trigger_Mana>(iTrigger);
	EXPECT_EQ(p->m_Duration, 5);
	SetTick(1);
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_TRUE(R::Of(OBJMSG_TRIGGER_MANA).empty()); // not active yet
	EXPECT_EQ(Send(iTrigger, OBJMSG_IMPULSE, 1), 1);
	EXPECT_EQ(p->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, iP);
	Send(iTrigger, OBJMSG_TRIGGER_INSIDE, iP);
	SetTick(2);
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, iP);
	const std::vector<R::CReceived> l = R::Of(OBJMSG_TRIGGER_MANA, iP);
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[0].m_Param0, 50);
	EXPECT_EQ(l[0].m_iSender, -1);
	Ticks(4);
	EXPECT_FALSE(Destroyed(iTrigger));
	Ticks(1);
	EXPECT_TRUE(Destroyed(iTrigger));
	// Active from the start, and never running out.
	const int iFree = Volume("Trigger_Mana", {{"WAITFORACTIVATION", "0"}});
	SetTick(9);
	Send(iFree, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(R::Of(OBJMSG_TRIGGER_MANA).back().m_Param0, 15);
	EXPECT_NE(Obj(iFree)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	// A duration past the 16-bit field stops at its limit instead of wrapping.
	EXPECT_EQ(As<CWObject_Trigger_Mana>(Volume("Trigger_Mana", {{"DURATION", "1000000"}}))->m_Duration, 32767);
	EXPECT_EQ(As<CWObject_Trigger_Mana>(Volume("Trigger_Mana", {{"DURATION", "655360"}}))->m_Duration, 32767);
}

TEST_F(TriggerKinds, RPGTriggerRecharges)
{
	const int iDoor = Probe("door");
	const int iTrigger = Volume("Trigger_RPG", {{"RPGOBJECT", "Probe"}, {"RECHARGETIME", "2"}, {"IMPULSE_OFF", "3"},
		{"IMPULSE_ON", "4"}, {"TARGET", "door"}, {"LIGHTID", "2"}});
	CWObject_Trigger_RPG* p = As<CWObject_Trigger_RPG>(iTrigger);
	ASSERT_TRUE(p);
	ASSERT_TRUE(p->m_spRPGObject);
	EXPECT_EQ(p->m_ClientFlags & 0x30000u, 0x30000u);
	EXPECT_EQ(p->m_PhysState.m_ObjectFlags, OBJECT_FLAGS_TRIGGER);
	const int iP = Player();
	Ticks(1); // objects are first refreshed the tick after they were made
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, iP);
	std::vector<R::CReceived> l = R::Of(OBJMSG_IMPULSE, iDoor);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Param0, 3);
	EXPECT_EQ(l[0].m_iSender, iTrigger);
	EXPECT_EQ(p->m_ClientFlags & 0x30000u, 0x10000u);
	Ticks(20);
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, iP);
	Ticks(19);
	EXPECT_EQ(R::Of(OBJMSG_IMPULSE, iDoor).size(), 1u);
	Ticks(1);
	l = R::Of(OBJMSG_IMPULSE, iDoor);
	ASSERT_EQ(l.size(), 2u);
	EXPECT_EQ(l[1].m_Param0, 4);
	EXPECT_EQ(p->m_ClientFlags & 0x30000u, 0x30000u);

	// Without an RPG object it removes itself; without a world sub-model it is not made.
	const int iBare = Volume("Trigger_RPG");
	EXPECT_TRUE(ConsoleHas("CWObject_Trigger_RPG::OnFinishEvalKeys, No RPGObject specified"));
	EXPECT_TRUE(Destroyed(iBare));
	TPtr<CWObject_Trigger_RPG> spLost = new CWObject_Trigger_RPG;
	EXPECT_NE(NTestSupport::MessageOf([&] { spLost->OnEvalKey(NWorldTest::Keys({{"BSPMODELINDEX", "1"}})->GetChild(0)); })
				  .find("Failed to acquire world-model."),
		std::string::npos);
}

TEST_F(TriggerKinds, MusicTriggerTellsEveryClient)
{
	const int iTrigger = Volume("Trigger_Music", {{"STREAM0", "Theme"}, {"STREAM1_MUTE", "1"}});
	const int iA = Player(), iB = Player();
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, iA);
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, iA);
	ASSERT_EQ(T()->m_lNetMsgs.size(), 2u);
	const auto Bytes = [&](size_t i) {
		const CNetMsg& m = T()->m_lNetMsgs[i];
		return std::vector<uint8>(m.m_Data, m.m_Data + m.m_MsgSize);
	};
	EXPECT_EQ(T()->m_lNetMsgs[0].m_MsgType, 40);
	EXPECT_EQ(T()->m_liNetClients[0], -1);
	// Slot, counted name, mute, fade time 2.0 as a float, linear.
	EXPECT_EQ(Bytes(0), (std::vector<uint8> {0, 5, 'T', 'h', 'e', 'm', 'e', 0, 0x00, 0x00, 0x00, 0x40, 0}));
	EXPECT_EQ(Bytes(1), (std::vector<uint8> {1, 0, 1, 0x00, 0x00, 0x00, 0x40, 0}));
	// Read back as a client reads it.
	{
		const CNetMsg& m = T()->m_lNetMsgs[0];
		int Pos = 0;
		EXPECT_EQ(m.GetInt8(Pos), 0);
		EXPECT_EQ(std::string(m.GetStr(Pos).Str()), "Theme");
		EXPECT_EQ(m.GetInt8(Pos), 0);
		EXPECT_EQ(m.Getfp32(Pos), 2.0f);
		EXPECT_EQ(m.GetInt8(Pos), 0);
		EXPECT_EQ(Pos, int(m.m_MsgSize));
	}
	// Leaving sends nothing; a new object entering the same two.
	Ticks(5);
	EXPECT_EQ(T()->m_lNetMsgs.size(), 2u);
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, iB);
	ASSERT_EQ(T()->m_lNetMsgs.size(), 4u);
	EXPECT_EQ(Bytes(3), Bytes(1));
	// Its activation does nothing.
	EXPECT_EQ(As<CWObject_Trigger_Ext>(iTrigger)->m_DelayCountdown, 0);
}

TEST_F(TriggerKinds, RailCameraTriggerSetsTheRequest)
{
	const int iRail = Probe("rail");
	const int iTrigger = Volume("Trigger_RailCamera_Pos", {{"RAIL_NAME", "rail"}, {"RAIL_POS", "0.25"}});
	Obj(iTrigger)->OnSpawnWorld();
	CWObject_Trigger_RailCamera_Pos* p = As<CWObject_Trigger_RailCamera_Pos>(iTrigger);
	EXPECT_EQ(p->m_iRailObject, iRail);
	CWObject* pChar = NewObject("Character");
	ASSERT_TRUE(pChar);
	CWObject_Character::InitClientObjects(pChar, S());
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
	ASSERT_TRUE(pCD);
	pChar->m_PhysState.m_ObjectFlags = OBJECT_FLAGS_PLAYER | OBJECT_FLAGS_CHARACTER;
	pCD->m_Camera.m_CurPoint.m_iRailObj = iRail;
	pCD->AutoVar_TakeDirtyMask();
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, pChar->m_iObject);
	EXPECT_EQ(pCD->m_RailCameraRequest.Get(), 0.25f);
	EXPECT_NE(pCD->AutoVar_TakeDirtyMask() & 0x80, 0);
	// Staying inside changes nothing more.
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, pChar->m_iObject);
	EXPECT_EQ(pCD->AutoVar_TakeDirtyMask() & 0x80, 0);
	// Leaving clears it.
	Ticks(4);
	EXPECT_EQ(pCD->m_RailCameraRequest.Get(), -1.0f);
	EXPECT_NE(pCD->AutoVar_TakeDirtyMask() & 0x80, 0);
	// A camera on another rail is told to clear its request.
	pCD->m_Camera.m_CurPoint.m_iRailObj = -1;
	pCD->m_RailCameraRequest = 0.5f;
	Send(iTrigger, OBJMSG_TRIGGER_FIRE, pChar->m_iObject);
	EXPECT_EQ(pCD->m_RailCameraRequest.Get(), -1.0f);
}
