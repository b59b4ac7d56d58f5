// The character's press handling (button words into choices, messages, HUD events
// and queued inputs) and its input queue.
#include "CharAnimGraphTestSupport.h"

#include "WControlFrame.h"

#include <gtest/gtest.h>

#include <algorithm>

using NCharAnimGraphTest::CharAnimGraphWorld;

namespace
{
class CharPress : public CharAnimGraphWorld
{
public:
	void Press(uint32 _Current, uint32 _Previous, fp32 _Seconds = 10.0f)
	{
		const CWAGI_Context C = Context(_Seconds);
		m_pCD->RefreshPress(&C, _Current, _Previous);
	}
	std::vector<int32> Events() const
	{
		std::vector<int32> l;
		for (int i = 0; i < m_pCD->m_GuiEvents.Len(); i++)
			l.push_back(m_pCD->m_GuiEvents[i].m_Event);
		return l;
	}
};
} // namespace

TEST_F(CharPress, HeldDivineModifierShowsItsPanelOnEveryCall)
{
	PlayState("*FLAGS 1");
	UseRPG("Knight"); // divine power 13 learned
	Press(0x80, 0x80);
	Press(0x80, 0x80);
	EXPECT_EQ(Events(), (std::vector<int32>{0x20400, 0x20400}));
	// Not while the bow holds the presses.
	m_pCD->m_GuiEvents.Clear();
	m_pCD->m_PressLock = 1;
	Press(0x80, 0x80);
	EXPECT_TRUE(Events().empty());
	// Without a divine special available nothing is appended.
	m_pCD->m_PressLock = 0;
	UseRPG("Peasant");
	Press(0x80, 0x80);
	EXPECT_TRUE(Events().empty());
}

TEST_F(CharPress, GuiEventsKeepTheNewest32)
{
	PlayState("*FLAGS 1");
	UseRPG("Knight");
	for (int i = 0; i < 40; i++)
		Press(0x80, 0x80);
	ASSERT_EQ(m_pCD->m_GuiEvents.Len(), 32);
	for (int i = 1; i < 32; i++)
		EXPECT_LE(m_pCD->m_GuiEvents[i - 1].m_Time, m_pCD->m_GuiEvents[i].m_Time);
	m_pCD->AddGuiEvent(0x1234);
	EXPECT_EQ(m_pCD->m_GuiEvents.Len(), 32);
	EXPECT_EQ(m_pCD->m_GuiEvents[31].m_Event, 0x1234);
}

TEST_F(CharPress, WeaponButtonsTheLaterBitWins)
{
	PlayState("*FLAGS 1");
	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	ASSERT_NE(pRPG->AddItem("sword"), nullptr);
	ASSERT_NE(pRPG->AddItem("axe"), nullptr);
	Press(0x8000 | 0x20000, 0);
	EXPECT_EQ(m_pCD->m_LastWeapon, 2);
	EXPECT_EQ(m_pCD->m_RestoreWeapon, 2);
	EXPECT_EQ(m_pCD->m_PressLock, 0);
	EXPECT_EQ(Events(), (std::vector<int32>{0x20602}));
}

TEST_F(CharPress, BowPresses)
{
	PlayState("*FLAGS 1");
	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	ASSERT_NE(pRPG->AddItem("bow"), nullptr);
	// Without arrows the bow is refused: the no-arrows event.
	Press(0x4000, 0);
	EXPECT_EQ(m_pCD->m_PressLock, 0);
	EXPECT_EQ(Events(), (std::vector<int32>{0x10000}));
	// With arrows it is taken and locks the presses.
	ASSERT_NE(pRPG->AddItem("arrows"), nullptr);
	m_pCD->m_GuiEvents.Clear();
	Press(0x4000, 0, 10.1f);
	EXPECT_EQ(m_pCD->m_PressLock, 1);
	EXPECT_EQ(m_pCD->m_LastWeapon, 4);
	EXPECT_EQ(Events(), (std::vector<int32>{0x20604}));
	// A press while the bow is taken still shows the weapon panel, 0x600 + choice.
	m_pCD->m_GuiEvents.Clear();
	Press(0x1, 0x4000, 10.2f);
	EXPECT_EQ(Events(), (std::vector<int32>{0x20600}));
}

TEST_F(CharPress, UseButtonMessagesTheCharacter)
{
	PlayState("*FLAGS 1");
	UseRPG("Peasant");
	const int iChar = m_pChar->m_iObject;
	Server()->m_lMessages.clear();
	Press(0x8, 0);
	Press(0, 0x8, 10.1f);
	std::vector<std::pair<int, int>> lUse;
	for (const auto& m : Server()->m_lMessages)
		if (m.first == 0x1040 || m.first == 0x1041)
			lUse.push_back(m);
	EXPECT_EQ(lUse, (std::vector<std::pair<int, int>>{{0x1040, iChar}, {0x1041, iChar}}));
}

TEST_F(CharPress, InputStateQueuesOnlyButtonOne)
{
	PlayState("*FLAGS 0x10");
	UseRPG("Peasant");
	m_pCD->m_InputTimeout = 0.5f;
	Press(0x1 | 0x2, 0, 12.0f);
	ASSERT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
	const CWO_Character_InputQueue::CEntry& E = m_pCD->m_InputQueue.m_lEntries[m_pCD->m_InputQueue.m_iHead];
	EXPECT_EQ(E.m_Value, 2);
	EXPECT_EQ(E.m_Time, 12.0f);
	EXPECT_EQ(E.m_Timeout, 0.5f);
	// Outside an input state nothing is queued.
	PlayState("*FLAGS 1");
	Press(0x2, 0, 12.1f);
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
}

TEST_F(CharPress, NothingInACutscene)
{
	PlayState("*FLAGS 0x10");
	UseRPG("Knight");
	m_pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_CUTSCENE;
	Press(0x80 | 0x1, 0);
	EXPECT_TRUE(Events().empty());
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 0);
}

// The control pump hands every new press word to the press handling: a press of
// button 1 in an input state is queued once, however long it is held.
TEST_F(CharPress, TheControlPumpHandsOverThePresses)
{
	PlayState("*FLAGS 0x10");
	UseRPG("Peasant");
	Server()->AddPlayer(0, 3);
	m_pCD->m_iPlayer = 0;
	m_pCD->m_PlayerFlags |= 0x4;
	m_pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK);
	CControlFrame& Frame = Server()->Player_Get(0)->m_ControlFrame;
	Frame.AddStateBits(0x1, 10);
	EXPECT_TRUE(m_pChar->OnPumpControl());
	ASSERT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
	EXPECT_EQ(m_pCD->m_InputQueue.m_lEntries[m_pCD->m_InputQueue.m_iHead].m_Value, 2);
	EXPECT_EQ(m_pCD->m_LastPressBits, 0x1u);
	Server()->Player_Get(0)->m_ControlFrame.AddStateBits(0x1, 10);
	EXPECT_TRUE(m_pChar->OnPumpControl());
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
}

// ---------------------------------------------------------------------------------
// The queue
// ---------------------------------------------------------------------------------
TEST(CharInputQueue, AFullQueueDropsItsOldest)
{
	CWO_Character_InputQueue Q;
	Q.Push(1.0f, 1.0f, 7);
	EXPECT_EQ(Q.m_iHead, 0);
	EXPECT_EQ(Q.m_iTail, 1);
	for (int i = 1; i < 33; i++)
		Q.Push(1.0f, 1.0f, 100 + i);
	EXPECT_EQ(Q.m_nCount, 32);
	EXPECT_EQ(Q.m_lEntries[Q.m_iHead].m_Value, 101); // the first push is gone
	const fp32 One = 101.0f;
	EXPECT_TRUE(Q.MatchSequence(&One, 1));
}

TEST(CharInputQueue, ExpiryIsAtTimePlusTimeout)
{
	for (fp32 t : {2.0f, 2.25f, 2.4999f})
	{
		CWO_Character_InputQueue Q;
		Q.Push(2.0f, 0.5f, 4);
		Q.Refresh(t);
		EXPECT_EQ(Q.m_nCount, 1) << t;
	}
	CWO_Character_InputQueue Q;
	Q.Push(2.0f, 0.5f, 4);
	Q.Refresh(2.5f);
	EXPECT_EQ(Q.m_nCount, 0);
	EXPECT_EQ(Q.NextIndex(0), -1);
}

TEST(CharInputQueue, ALiveHeadHoldsLaterExpiredEntries)
{
	CWO_Character_InputQueue Q;
	Q.Push(1.0f, 5.0f, 2);   // lives to 6
	Q.Push(1.0f, 0.5f, 4);   // expires at 1.5
	Q.Push(1.0f, 0.5f, 8);
	Q.Refresh(2.0f);
	EXPECT_EQ(Q.m_nCount, 3);
	EXPECT_EQ(Q.m_lEntries[0].m_Value, 2);
	EXPECT_EQ(Q.m_lEntries[1].m_Value, int32(0x80000004u));
	EXPECT_EQ(Q.m_lEntries[2].m_Value, int32(0x80000008u));
	// The held entries take part in a sequence.
	const fp32 Seq[3] = {2.0f, 4.0f, 8.0f};
	EXPECT_TRUE(Q.MatchSequence(Seq, 3));
	const fp32 Wrong[3] = {2.0f, 8.0f, 4.0f};
	EXPECT_FALSE(Q.MatchSequence(Wrong, 3));
	// Popping the live head takes the held entries behind it along.
	Q.PopFirstLive();
	EXPECT_EQ(Q.m_nCount, 0);
}

TEST(CharInputQueue, ConsumeCountsPresses)
{
	CWO_Character_InputQueue Q;
	for (int32 v : {3, 5, 7})
		Q.Push(1.0f, 5.0f, v);
	Q.Consume(0);
	EXPECT_EQ(Q.m_nCount, 3);
	Q.Consume(2);
	EXPECT_EQ(Q.m_nCount, 1);
	EXPECT_EQ(Q.m_lEntries[Q.m_iHead].m_Value, 7);
	// A value with bit 0 clear does not count while entries remain: the next goes too.
	CWO_Character_InputQueue R;
	for (int32 v : {2, 5, 7})
		R.Push(1.0f, 5.0f, v);
	R.Consume(1);
	EXPECT_EQ(R.m_nCount, 1);
	R.Consume(5);
	EXPECT_EQ(R.m_nCount, 0);
	R.Consume(1);
	EXPECT_EQ(R.m_nCount, 0);
}

// In a bow state the bow button and, outside it, button 4 go back to the weapon the bow
// was taken from; the fire buttons are held while the bow is the weapon.
TEST_F(CharPress, BowStateButtons)
{
	PlayState("*FLAGS 0x400");
	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	ASSERT_NE(pRPG->AddItem("bow"), nullptr);
	ASSERT_NE(pRPG->AddItem("arrows"), nullptr);
	m_pCD->m_SelectedWeapon = uint8(4);
	// The bow taken from the axe: button 1 holds the press, its release lets it go.
	m_pCD->m_PressLock = 1;
	m_pCD->m_LastWeapon = 4;
	m_pCD->m_RestoreWeapon = 2;
	Press(0x1, 0);
	EXPECT_EQ(m_pCD->m_PressedButton, 1);
	Press(0, 0x1, 10.1f);
	EXPECT_EQ(m_pCD->m_PressedButton, 0);
	// The bow button puts the axe back.
	m_pCD->m_GuiEvents.Clear();
	Press(0x800, 0, 10.2f);
	EXPECT_EQ(m_pCD->m_LastWeapon, 2);
	EXPECT_EQ(m_pCD->m_PressLock, 0);
	EXPECT_EQ(Events(), (std::vector<int32>{0x20602}));
	// With the weapon chosen, button 4 does the same.
	m_pCD->m_RestoreWeapon = 1;
	m_pCD->m_GuiEvents.Clear();
	Press(0x4, 0x800, 10.3f);
	EXPECT_EQ(m_pCD->m_LastWeapon, 1);
	EXPECT_EQ(Events(), (std::vector<int32>{0x20601}));
}

TEST_F(CharPress, ABowStateWithTheLastArrowRefuses)
{
	PlayState("*FLAGS 0x800");
	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	ASSERT_NE(pRPG->AddItem("bow"), nullptr);
	m_pCD->m_SelectedWeapon = uint8(4);
	m_pCD->m_LastWeapon = 4;
	Press(0x1, 0);
	EXPECT_EQ(m_pCD->m_PressedButton, 1);
	EXPECT_EQ(Events(), (std::vector<int32>{0x10000}));
}

// In an input state the bow button takes the bow: an AI character always, a player only
// with arrows; button 2 alone queues 4.
TEST_F(CharPress, InputStateBowButtonAndButtonTwo)
{
	PlayState("*FLAGS 0x10");
	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	ASSERT_NE(pRPG->AddItem("sword"), nullptr);
	ASSERT_NE(pRPG->AddItem("bow"), nullptr);
	ASSERT_TRUE(pRPG->SelectWeaponType(m_pChar->m_iObject, 1));
	Press(0x800, 0);
	EXPECT_EQ(m_pCD->m_PressLock, 1);
	EXPECT_EQ(m_pCD->m_LastWeapon, 4);
	EXPECT_EQ(m_pCD->m_RestoreWeapon, 1);

	m_pCD->m_PressLock = 0;
	m_pCD->m_LastWeapon = 0;
	m_pCD->m_GuiEvents.Clear();
	m_pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	Press(0x800, 0, 10.1f);
	EXPECT_EQ(m_pCD->m_PressLock, 0);
	EXPECT_EQ(m_pCD->m_LastWeapon, 0);
	EXPECT_EQ(Events(), (std::vector<int32>{0x10000}));

	m_pCD->m_InputTimeout = 0.5f;
	Press(0x2, 0, 10.2f);
	ASSERT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
	EXPECT_EQ(m_pCD->m_InputQueue.m_lEntries[m_pCD->m_InputQueue.m_iHead].m_Value, 4);
}

// A held special modifier and a ready special queue the special's input and tell the
// HUD; a special that is not learned does nothing.
TEST_F(CharPress, SpecialsQueueTheirInput)
{
	PlayState("*FLAGS 1");
	CRPG_Object_Char* pRPG = UseRPG("Knight");
	ASSERT_TRUE(pRPG->IsSpecialAvailable(9));
	pRPG->Stamina() = CRPG_Attrib(100.0f, 100.0f);
	ASSERT_TRUE(pRPG->CanUseSpecial(9));
	m_pCD->m_InputTimeout = 0.5f;
	Press(0x40 | 0x1, 0x40);
	ASSERT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
	EXPECT_EQ(m_pCD->m_InputQueue.m_lEntries[m_pCD->m_InputQueue.m_iHead].m_Value, 8);
	const std::vector<int32> lEvents = Events();
	EXPECT_NE(std::find(lEvents.begin(), lEvents.end(), 0x2009), lEvents.end());
	// Specials 10 to 12 are not learned: no input.
	for (uint32 Button : {0x2u, 0x4u, 0x8u})
	{
		Press(0x40 | Button, 0x40, 10.1f);
		EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 1) << Button;
	}
}

// A weapon-change state shows the divine panel and marks the change pending.
TEST_F(CharPress, AWeaponChangeStateShowsThePanel)
{
	PlayState("*FLAGS 0x200");
	UseRPG("Knight");
	Press(0x1, 0);
	EXPECT_EQ(m_pCD->m_WeaponChangePending, 1);
	EXPECT_EQ(Events(), (std::vector<int32>{0x20400}));
	PlayState("*FLAGS 1");
	Press(0, 0x1, 10.1f);
	EXPECT_EQ(m_pCD->m_WeaponChangePending, 0);
}

// Button 2 under the held divine modifier chooses healing: the queued input it would
// give is dropped, the HUD is told the power and its level, and releasing the
// modifier sets the power off.
TEST_F(CharPress, DivineModifierChoosesHealing)
{
	PlayState("*FLAGS 0x10");
	CRPG_Object_Char* pRPG = UseRPG("Knight");
	pRPG->Mana() = CRPG_Attrib(100.0f, 100.0f);
	Press(0x80 | 0x2, 0x80);
	EXPECT_EQ(m_pCD->m_DivinePowers.GetPowerType(), int(CDivinePowers::POWER_HEALING));
	EXPECT_EQ(m_pCD->m_DivinePowers.GetLevel(), 1);
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 0);
	const std::vector<int32> lEvents = Events();
	EXPECT_NE(std::find(lEvents.begin(), lEvents.end(), 0x2000 | (16 * 1 + 1)), lEvents.end());
	EXPECT_EQ(m_pCD->m_DivinePowers.m_bActive, 0);
	Press(0, 0x80 | 0x2, 10.05f);
	EXPECT_EQ(m_pCD->m_DivinePowers.m_bActive, 1);
	// Without mana for it, the same press only queues button 2's input.
	m_pCD->m_DivinePowers = CDivinePowers();
	pRPG->Mana() = CRPG_Attrib(0.0f, 100.0f);
	Press(0x80 | 0x2, 0x80, 10.1f);
	EXPECT_EQ(m_pCD->m_DivinePowers.GetLevel(), 0);
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
}

// The panel events: the special panel needs a learned special, the bow panel a bow
// and arrows, other panels and other kinds always go.
TEST_F(CharPress, PanelEventsNeedWhatThePanelShows)
{
	PlayState("*FLAGS 1");
	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	m_pCD->AddGuiEvent(0x20000, int32(CWO_Clientdata_Character_AnimGraph::HUDPANEL_SPECIAL));
	m_pCD->AddGuiEvent(0x20000, int32(768));
	ASSERT_NE(pRPG->AddItem("bow"), nullptr);
	m_pCD->AddGuiEvent(0x20000, int32(768));
	EXPECT_TRUE(Events().empty());
	ASSERT_NE(pRPG->AddItem("arrows"), nullptr);
	m_pCD->AddGuiEvent(0x20000, int32(768));
	m_pCD->AddGuiEvent(0x20000, int32(CWO_Clientdata_Character_AnimGraph::HUDPANEL_DEFAULT));
	m_pCD->AddGuiEvent(0x40000, int32(5));
	EXPECT_EQ(Events(), (std::vector<int32>{0x20300, 0x20200, 0x40005}));
	// A held special modifier shows the special panel once a special is learned.
	m_pCD->m_GuiEvents.Clear();
	Press(0x40, 0x40);
	EXPECT_TRUE(Events().empty());
	UseRPG("Knight");
	Press(0x40, 0x40);
	EXPECT_EQ(Events(), (std::vector<int32>{0x20500}));
}
