// The refresh steps of a character that follow its anim graph's current state: the
// first-person view that keeps nothing hanging on the body, and the bow mode of a
// bow-aiming state.
#include "CharAnimGraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using NCharAnimGraphTest::CharAnimGraphWorld;

namespace
{
class CharRefreshGraph : public CharAnimGraphWorld
{
public:
	void MakePlayer()
	{
		Server()->AddPlayer(0, 1);
		m_pCD->m_iPlayer = 0;
		m_pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	}
	bool Destroyed(int _iObj) const
	{
		const std::vector<std::string>& l = const_cast<CharRefreshGraph*>(this)->Server()->m_lCalls;
		return std::find(l.begin(), l.end(), "Destroy " + std::to_string(_iObj)) != l.end();
	}
};
} // namespace

TEST_F(CharRefreshGraph, FirstPersonDestroysEveryChild)
{
	MakePlayer();
	std::vector<int> liChildren;
	for (int i = 0; i < 3; i++)
	{
		const int iChild = NewObject("TestThing")->m_iObject;
		ASSERT_TRUE(m_spServer->Object_AddChild(m_pChar->m_iObject, iChild));
		liChildren.push_back(iChild);
	}
	// A third-person state keeps them.
	PlayState("*VIEW 0");
	m_pChar->OnRefresh_ServerOnly();
	for (int iChild : liChildren)
		EXPECT_FALSE(Destroyed(iChild)) << iChild;
	// A first-person state destroys every one.
	PlayState("*VIEW 1");
	ASSERT_TRUE(m_pCD->IsInFirstPersonMode(nullptr));
	m_pChar->OnRefresh_ServerOnly();
	for (int iChild : liChildren)
		EXPECT_TRUE(Destroyed(iChild)) << iChild;
}

TEST_F(CharRefreshGraph, ABowAimingStateEntersTheBowModeByItsName)
{
	MakePlayer();
	PlayState("*FLAGS 0x400");
	std::vector<std::string> lLines = ConsoleOf([&] { m_pChar->Char_RefreshBowMode(Context(10.0f)); });
	EXPECT_EQ(m_pChar->m_bBowMode, 1);
	EXPECT_NE(std::find(lLines.begin(), lLines.end(), "Entering BowMode S."), lLines.end());
	PlayState("*FLAGS 1");
	lLines = ConsoleOf([&] { m_pChar->Char_RefreshBowMode(Context(10.0f)); });
	EXPECT_EQ(m_pChar->m_bBowMode, 0);
	EXPECT_NE(std::find(lLines.begin(), lLines.end(), "Exiting BowMode S."), lLines.end());
	// A character that is not a player's body has no bow mode.
	m_pChar->m_PhysState.m_ObjectFlags &= ~uint32(OBJECT_FLAGS_PLAYER);
	PlayState("*FLAGS 0x800");
	m_pChar->Char_RefreshBowMode(Context(10.0f));
	EXPECT_EQ(m_pChar->m_bBowMode, 0);
}

// A cutscene copy takes its root motion from the graph; a graph that gives none leaves
// no motion and no turn rather than last step's.
TEST_F(CharRefreshGraph, ACutsceneWithoutRootMotionKeepsNone)
{
	PlayState("*FLAGS 1");
	for (bool bCutscene : {true, false})
	{
		SCOPED_TRACE(bCutscene);
		m_pChar->m_ClientFlags = bCutscene ? uint32(CWObject_Character::CLIENTFLAGS_CUTSCENE) : 0u;
		m_pCD->m_CutsceneRootMove = CVec3Dfp32(1.0f, 2.0f, 3.0f);
		m_pCD->m_CutsceneRootRot.k[0] = 0.5f;
		m_pCD->m_CutsceneRootRot.k[3] = 0.5f;
		CWObject_Character::Char_RefreshCutsceneRootMotion(m_pChar, m_spServer, m_pCD);
		EXPECT_EQ(m_pCD->m_CutsceneRootMove.LengthSqr(), 0.0f);
		EXPECT_EQ(m_pCD->m_CutsceneRootRot.k[0], 0.0f);
		EXPECT_EQ(m_pCD->m_CutsceneRootRot.k[3], 1.0f);
	}
}
