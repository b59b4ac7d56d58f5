// The bow a press took holds the presses only while the character still has a bow
// and arrows: both refreshes of the client data (the server's and a client copy's)
// put the weapon back the moment either is gone, and say so on the weapon panel.
#include "CharAnimGraphTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using NCharAnimGraphTest::CharAnimGraphWorld;

namespace
{
class CharPressLockRelease : public CharAnimGraphWorld
{
public:
	// Takes the bow with a press, after the sword was the weapon in hand.
	CRPG_Object_Char* TakeBow()
	{
		PlayState("*FLAGS 1");
		CRPG_Object_Char* pRPG = UseRPG("Peasant");
		EXPECT_NE(pRPG->AddItem("sword"), nullptr);
		EXPECT_NE(pRPG->AddItem("bow"), nullptr);
		EXPECT_NE(pRPG->AddItem("arrows"), nullptr);
		const CWAGI_Context C = Context(10.0f);
		m_pCD->RefreshPress(&C, 0x4000, 0);
		EXPECT_EQ(m_pCD->m_PressLock, 1);
		EXPECT_EQ(m_pCD->m_LastWeapon, 4);
		m_pCD->m_GuiEvents.Clear();
		return pRPG;
	}
	std::vector<int32> Events() const
	{
		std::vector<int32> l;
		for (int i = 0; i < m_pCD->m_GuiEvents.Len(); i++)
			l.push_back(m_pCD->m_GuiEvents[i].m_Event);
		return l;
	}
	void Refresh(bool _bServer)
	{
		if (_bServer)
			m_pCD->OnRefresh(m_pChar, Server(), CFixedTime(10.05f), 0.05f);
		else
			m_pCD->OnClientRefresh(m_pChar, Server(), CFixedTime(10.05f));
	}
};
} // namespace

TEST_F(CharPressLockRelease, TheLockLastsWhileBowAndArrowsDo)
{
	struct
	{
		const char* m_pName;
		const char* m_pRemove; // the item taken away, or none
		bool m_bServer;
		bool m_bReleased;
	} lCases[] = {
		{"server, bow and arrows kept", nullptr, true, false},
		{"client, bow and arrows kept", nullptr, false, false},
		{"server, arrows gone", "arrows", true, true},
		{"client, arrows gone", "arrows", false, true},
		{"server, bow gone", "bow", true, true},
		{"client, bow gone", "bow", false, true},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CRPG_Object_Char* pRPG = TakeBow();
		const int Restore = m_pCD->m_RestoreWeapon;
		if (c.m_pRemove)
		{
			ASSERT_TRUE(pRPG->RemoveItemByName(m_pChar->m_iObject, c.m_pRemove));
		}
		Refresh(c.m_bServer);
		if (c.m_bReleased)
		{
			EXPECT_EQ(m_pCD->m_PressLock, 0);
			EXPECT_EQ(m_pCD->m_PressedButton, 0);
			EXPECT_EQ(m_pCD->m_LastWeapon, Restore);
			EXPECT_EQ(Events(), std::vector<int32>{0x20000 | 0x600 | Restore});
		}
		else
		{
			EXPECT_EQ(m_pCD->m_PressLock, 1);
			EXPECT_EQ(m_pCD->m_LastWeapon, 4);
			EXPECT_TRUE(Events().empty());
		}
	}
}

TEST_F(CharPressLockRelease, WithoutAnRPGObjectTheLockGoes)
{
	TakeBow();
	m_pCD->m_pRPGObjectRef = CAutoVar_LocalRef(nullptr);
	Refresh(false);
	EXPECT_EQ(m_pCD->m_PressLock, 0);
}
