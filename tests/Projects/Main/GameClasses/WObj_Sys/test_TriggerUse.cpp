// The use spot: use states on touch and press, the held input, the impulse texts,
// Once, and users in a cutscene.
#include "TriggerTestSupport.h"

#include "WObj_Char.h"
#include "WObj_Trigger.h"

using namespace NTriggerTest;

namespace
{
class TriggerUse : public TriggerWorld
{
public:
	int Spot(const CKeyList& _lKeys = {})
	{
		CKeyList lKeys = {{"BSPMODELINDEX", "1"}};
		lKeys.insert(lKeys.end(), _lKeys.begin(), _lKeys.end());
		return Spawn("Trigger_Use", lKeys);
	}
	CWObject_Trigger_Use* U(int _iObj) { return As<CWObject_Trigger_Use>(_iObj); }
	std::vector<R::CReceived> UseInfo(int _iUser) { return R::Of(OBJMSG_CHAR_USEINFORMATION, _iUser); }
	// The input messages the user got: the sender of each (the spot takes, -1 gives back).
	std::vector<int> Steals(int _iUser)
	{
		std::vector<int> l;
		for (const R::CReceived& r : R::Of(OBJMSG_CHAR_STEALINPUT, _iUser))
			l.push_back(r.m_iSender);
		return l;
	}
};
} // namespace

TEST_F(TriggerUse, KeysAndDefaults)
{
	const int iSpot = Spot({{"TRIGGERFLAGS", "Once+OnRelease"}, {"TRIGGERFLAGS_2", "Origo"}, {"USE_MSGFLAGS", "NeedButton"},
		{"USE_LOCKCHAR", "WhileExamine"}, {"IMPULSE_MESSAGE", "Pull:1"}, {"EXAMINE_MESSAGE", "Rusty"}});
	CWObject_Trigger_Use* p = U(iSpot);
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_TriggerFlags, 0x2 | 0x20 | 0x8);
	EXPECT_EQ(p->m_UseMsgFlags, 0x2);
	EXPECT_EQ(p->m_LockMode, 2);
	ASSERT_EQ(p->m_lImpulses.size(), 1u);
	EXPECT_EQ(std::string(p->m_lImpulses[0].m_Text.Str()), "Pull");
	EXPECT_EQ(p->m_lImpulses[0].m_Impulse, 2);
	struct SCase
	{
		const char* m_pValue;
		const char* m_pText;
		int m_Impulse;
	};
	const SCase lCases[] = {{"Push:7", "Push", 7}, {"Nothing", "Nothing", 2}, {"A:B:9", "A", 2}, {":-4", "", 2}};
	for (const SCase& c : lCases)
	{
		CWObject_Trigger_Use* q = U(Spot({{"IMPULSE_MESSAGE", c.m_pValue}}));
		ASSERT_EQ(q->m_lImpulses.size(), 1u) << c.m_pValue;
		EXPECT_EQ(std::string(q->m_lImpulses[0].m_Text.Str()), c.m_pText) << c.m_pValue;
		EXPECT_EQ(q->m_lImpulses[0].m_Impulse, c.m_Impulse) << c.m_pValue;
	}
	EXPECT_EQ(p->m_IntersectNotifyFlags, OBJECT_FLAGS_USE | OBJECT_FLAGS_PLAYER);
	EXPECT_EQ(p->m_PhysState.m_ObjectIntersectFlags, 0);
	EXPECT_NE(p->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	EXPECT_EQ(U(Spot({{"USE_LOCKCHAR", "bogus"}}))->m_LockMode, -1);
	// Only player characters use it.
	const int iBot = Probe(nullptr, CVec3Dfp32(0, 0, 0), OBJECT_FLAGS_CHARACTER);
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_FIRE, iBot), 0);
	EXPECT_TRUE(p->m_lIntersecting.empty());
}

TEST_F(TriggerUse, WithoutNeedButtonTheFirstTouchUsesAndHoldsTheInput)
{
	Probe("recv");
	const int iSpot = Spot({{"USE_LOCKCHAR", "WhileUsing"}, {"MESSAGE_ENTER", "0x2001;RECV"}, {"USE_TYPE", "9"}});
	const int iP = Player();
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_FIRE, iP), 1);
	EXPECT_EQ(U(iSpot)->m_UseState, 1);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot}));
	EXPECT_NE(U(iSpot)->m_State & 0x01, 0);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);
	const std::vector<R::CReceived> l = UseInfo(iP);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Param0, 0);
	EXPECT_EQ(l[0].m_Param1, 9);
	EXPECT_EQ(l[0].m_Data, ";;");
	// Touching again holds nothing twice; leaving gives the input back.
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(Steals(iP).size(), 1u);
	Ticks(4);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot, -1}));
	EXPECT_EQ(U(iSpot)->m_State & 0x01, 0);
	EXPECT_NE(U(iSpot)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
}

TEST_F(TriggerUse, NeedButtonAndPressesInUse)
{
	Probe("recv");
	const int iSpot = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"MESSAGE_INSTANT", "0x2002;RECV"}, {"LIGHTID", "4"},
		{"USE_RPGOBJECT", "Lever"}});
	const int iP = Player();
	for (int i = 0; i < 3; i++)
		Send(iSpot, OBJMSG_TRIGGER_INSIDE, iP);
	std::vector<R::CReceived> l = UseInfo(iP);
	ASSERT_EQ(l.size(), 3u);
	for (const R::CReceived& r : l)
		EXPECT_EQ(r.m_Param0, 0x2 | 0x40);
	EXPECT_EQ(l[0].m_Data, "Lever;;");
	// The button: state 0 begins the use and fires once.
	EXPECT_EQ(Send(iSpot, OBJMSG_IMPULSE, 1, iP), 1);
	EXPECT_EQ(U(iSpot)->m_UseState, 1);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
	const uint32 Light = U(iSpot)->m_ClientFlags & 0x20000u;
	// A press in state 1 fires twice; the light toggles twice and ends as before.
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 3u);
	EXPECT_EQ(U(iSpot)->m_ClientFlags & 0x20000u, Light);
	EXPECT_EQ(U(iSpot)->m_UseState, 0);
	Send(iSpot, OBJMSG_TRIGGER_INSIDE, iP);
	EXPECT_EQ(UseInfo(iP).back().m_Param0, 0x2 | 0x40);
}

TEST_F(TriggerUse, ImpulseTexts)
{
	const int iSpot = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"IMPULSE_MESSAGE", "Pull:1"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(U(iSpot)->m_lImpulses[0].m_Impulse, 2);
	EXPECT_EQ(Send(iSpot, OBJMSG_IMPULSE, 2, iP), 1);
	EXPECT_EQ(U(iSpot)->m_iSelectedImpulse, 0);
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	const R::CReceived Last = UseInfo(iP).back();
	EXPECT_EQ(Last.m_Param0, 0x2 | 0x88);
	EXPECT_EQ(Last.m_Data, "Pull");
	// An impulse no entry has clears the selection.
	Send(iSpot, OBJMSG_IMPULSE, 5, iP);
	EXPECT_EQ(U(iSpot)->m_iSelectedImpulse, -1);
}

TEST_F(TriggerUse, OnceGivesTheInputBackAndEnds)
{
	Probe("recv");
	const int iSpot = Spot({{"TRIGGERFLAGS", "Once"}, {"USE_MSGFLAGS", "NeedButton"}, {"USE_LOCKCHAR", "WhileUsing"},
		{"MESSAGE_INSTANT", "0x2002;RECV"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot, -1}));
	EXPECT_TRUE(Destroyed(iSpot));
	// Destruction under way blocks any further use.
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
}

TEST_F(TriggerUse, HeldInputButtons)
{
	const int iSpot = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"EXAMINE_MESSAGE", "Old"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	struct SCase
	{
		int m_Bits, m_Answer, m_State;
	};
	// From state 0: 0x8 begins, then examines (examine text: state 2), then back to 0.
	const SCase lCases[] = {{0x1, 1, 0}, {0x8, 1, 1}, {0x8, 1, 2}, {0x8, 1, 0}, {0x4000, 1, 0}, {0x100, 0, 0}};
	for (const SCase& c : lCases)
	{
		EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_STOLENINPUT, c.m_Bits, iP), c.m_Answer) << c.m_Bits;
		EXPECT_EQ(U(iSpot)->m_UseState, c.m_State) << c.m_Bits;
	}
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_ONCEQUERY), 1);
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_ONCEQUERY), 0);
}

TEST_F(TriggerUse, UserInACutsceneDoesNotLeave)
{
	Probe("recv");
	const int iSpot = Spot({{"MESSAGE_EXIT", "0x2003;RECV"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	Obj(iP)->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_CUTSCENE;
	Ticks(50);
	EXPECT_TRUE(R::Of(0x2003).empty());
	EXPECT_EQ(U(iSpot)->m_lIntersecting.size(), 1u);
	Obj(iP)->m_ClientFlags &= ~uint32(CWObject_Character::CLIENTFLAGS_CUTSCENE);
	Ticks(1);
	EXPECT_EQ(R::Of(0x2003).size(), 1u);
	EXPECT_TRUE(U(iSpot)->m_lIntersecting.empty());
}

TEST_F(TriggerUse, OnReleaseEndsOnTheButtonsRelease)
{
	Probe("recv");
	const int iSpot = Spot({{"TRIGGERFLAGS", "OnRelease Once"}, {"USE_LOCKCHAR", "WhileUsing"},
		{"MESSAGE_INSTANT", "0x2002;RECV"}, {"MESSAGE_EXIT", "0x2003;RECV"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP); // in use at once, input held
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 2u);
	EXPECT_FALSE(Destroyed(iSpot));
	// The use made the spot need the button from now on, until the user leaves.
	EXPECT_EQ(U(iSpot)->m_UseMsgFlags & 0x2, 0x2);
	EXPECT_EQ(U(iSpot)->m_AddedFlags, 0x2);
	EXPECT_EQ(U(iSpot)->m_UseState, 1);
	Send(iSpot, OBJMSG_IMPULSE, 0, iP);
	EXPECT_EQ(R::Of(0x2003).size(), 1u);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot, -1}));
	EXPECT_TRUE(Destroyed(iSpot));
}
