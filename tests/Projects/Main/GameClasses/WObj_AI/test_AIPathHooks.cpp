// Where the path finder and the path meet the rest of the core: binding and copying,
// the refresh's debug drawing, the debugger's navigation modes and the take-back
// message.
#include "AIPathSupport.h"

#include <algorithm>

using namespace NAITest;

namespace
{
class AIPathHookWorld : public AIPathWorld
{
public:
	void Refresh(int _Tick)
	{
		SetTick(_Tick);
		m_spAI->OnRefresh(false);
	}
	int WiresOf(uint32 _Color) const
	{
		const auto& l = const_cast<AIPathHookWorld*>(this)->S()->m_lWires;
		return int(std::count_if(l.begin(), l.end(), [&](const CAITestServer::CWire& _w) { return _w.m_Color == _Color; }));
	}
};
} // namespace

TEST_F(AIPathHookWorld, ACopiedCoreHasAFinderOfItsOwn)
{
	m_spAI->m_Path.SetStraight(&PF(), At(40, 20));
	PF().FindNewPath(At(51, 70), At(76, 70), 10, false);
	ASSERT_GT(PF().m_iGridSearch, 0);
	spCAI_Core spCopy = new CAI_Core(m_spAI.Get());
	EXPECT_EQ(spCopy->m_Pathfinder.m_pAI, spCopy.Get());
	EXPECT_EQ(spCopy->m_Pathfinder.GetBlockNav(), m_spNav.Get());
	EXPECT_EQ(spCopy->m_Pathfinder.m_Width, 24);
	// The running search stays the source's; the copy's path is empty.
	EXPECT_EQ(spCopy->m_Pathfinder.m_iGridSearch, 0);
	EXPECT_EQ(spCopy->m_Pathfinder.GetStatus(), CAI_Pathfinder::STATUS_IDLE);
	EXPECT_NE(spCopy->m_Pathfinder.m_spGridPath.Get(), PF().m_spGridPath.Get());
	EXPECT_FALSE(spCopy->m_Path.IsValid());
	EXPECT_GT(PF().m_iGridSearch, 0);
	EXPECT_TRUE(m_spAI->m_Path.IsValid());
	// Binding the copy resets its search state.
	spCopy->Init(m_pChar, S());
	EXPECT_EQ(spCopy->m_iPathState, CAI_Core::PATHSTATE_RESET);
}

TEST_F(AIPathHookWorld, AnUnboundCoreHasNoFinder)
{
	spCAI_Core spAI = new CAI_Core;
	spAI->Init(m_pChar, nullptr);
	EXPECT_FALSE(spAI->m_Pathfinder.IsReady());
	Tick();
	EXPECT_FALSE(spAI->OnMove(At(40, 20)));
	EXPECT_FALSE(spAI->IsTraversable(At(20, 20)));
	EXPECT_TRUE(m_spAI->IsTraversable(At(20, 20)));
	EXPECT_FALSE(m_spAI->IsTraversable(At(63, 70)));
}

TEST_F(AIPathHookWorld, TheRefreshDrawsThePathWhileTheDebuggerDraws)
{
	MakeValid(m_spAI);
	m_pChar->Place(At(20, 20), 0.0f);
	m_spAI->m_Path.SetStraight(&PF(), At(40, 20));
	Refresh(1);
	EXPECT_EQ(WiresOf(0xFFFFFF00), 0);
	Context()->m_bDebugRender = 1;
	Refresh(2);
	EXPECT_GE(WiresOf(0xFFFFFF00), 1);
}

TEST_F(AIPathHookWorld, TheNavigationDebugModes)
{
	MakeValid(m_spAI);
	m_pChar->Place(At(20, 20), 0.0f);
	Refresh(1);

	// 10: the cells around the character, for 10 seconds, then the mode is cleared.
	S()->m_lWires.clear();
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_NAVCELLS);
	Refresh(2);
	EXPECT_EQ(Context()->m_DebugMode, 0);
	// Solid floor cells are green, free ones where the body fits cyan.
	EXPECT_GT(WiresOf(0xFF00FF00), 0);
	EXPECT_GT(WiresOf(0xFF00FFFF), 0);
	EXPECT_EQ(S()->m_lWires.size() % 3, 0u);

	// 15: a bot target at the character's standing position, the search reset.
	m_spAI->m_iPathState = CAI_Pathfinder::STATUS_FOUND;
	m_pChar->Place(At(20, 20, 4), 0.0f);
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_BOTTARGET);
	Refresh(3);
	EXPECT_EQ(Context()->m_bBotTarget, 1);
	EXPECT_NEAR(Context()->m_BotTarget.z, At(20, 20).z, 1.0e-3f);
	EXPECT_EQ(m_spAI->m_iPathState, CAI_Core::PATHSTATE_RESET);
	Refresh(4);

	// 18: the bot target and the functionality flag cleared, the search reset.
	Context()->m_bFunctionality = 1;
	m_spAI->m_iPathState = CAI_Pathfinder::STATUS_FOUND;
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_RESET);
	Refresh(5);
	EXPECT_EQ(Context()->m_bBotTarget, 0);
	EXPECT_EQ(Context()->m_bFunctionality, 0);
	EXPECT_EQ(m_spAI->m_iPathState, CAI_Core::PATHSTATE_RESET);
	Refresh(6);

	// 13 and 14 with a grid and a graph: the cell, the nearby nodes, the standing point.
	MakeGraph({TVector3Int16(22, 20, 1), TVector3Int16(40, 20, 1)}, {{0, 1}});
	MakeValid(m_spAI);
	S()->m_lWires.clear();
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_NAVQUERY);
	Refresh(7);
	EXPECT_GE(WiresOf(0xFF00FFFF), 3);
	EXPECT_GE(WiresOf(0xFF00FF00), 1); // the node near the character
	Refresh(8);
	S()->m_lWires.clear();
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_NAVQUERY2);
	Refresh(9);
	EXPECT_GE(WiresOf(0xFFFFFF00), 1); // down to the floor
}

TEST_F(AIPathHookWorld, TheTakeBackMessageAnswersWhenTheCoreGaveBack)
{
	// Nothing held: the finder still takes the message as its own.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6003, 1)), 1);
	// A search held by the AI and taken back by its pool for a caller of higher rank.
	Context()->InitPools(S());
	PF().FindNewPath(At(51, 70), At(76, 70), 1, false);
	ASSERT_GT(PF().m_iGridSearch, 0);
	CTestSearchHolder* pHolder = new CTestSearchHolder;
	S()->Add(pHolder);
	ASSERT_TRUE(Context()->m_GridPool.Request(pHolder->m_iObject, 200, S()));
	// The second slot is the AI's: taking it asks the character, which forwards to its AI.
	m_pChar->m_pOwnAI = m_spAI;
	CTestSearchHolder* pOther = new CTestSearchHolder;
	S()->Add(pOther);
	EXPECT_FALSE(Context()->m_GridPool.Request(pOther->m_iObject, 250, S()));
	EXPECT_EQ(PF().m_iGridSearch, 0);
	EXPECT_EQ(GridSearchesInUse(), 0);
}

TEST_F(AIPathHookWorld, ASlotOfADestroyedHolderIsTakenAgain)
{
	Context()->InitPools(S());
	std::vector<int> liHolders;
	for (int i = 0; i < Context()->m_GridPool.GetNumSlots(); i++)
	{
		CTestSearchHolder* pHolder = new CTestSearchHolder;
		S()->Add(pHolder);
		ASSERT_TRUE(Context()->m_GridPool.Request(pHolder->m_iObject, 255, S()));
		liHolders.push_back(pHolder->m_iObject);
	}
	// Every slot held above the AI's priority: nothing for it.
	PF().FindNewPath(At(51, 70), At(76, 70), 10, false);
	EXPECT_EQ(PF().m_iGridSearch, 0);
	// One holder goes without giving its slot back: the AI gets the slot.
	S()->m_lspObjects[size_t(liHolders[0])] = nullptr;
	ASSERT_EQ(S()->Object_Get(liHolders[0]), nullptr);
	SetTick(S()->m_GameTick + 1);
	EXPECT_EQ(PF().FindPath(), CAI_Pathfinder::STATUS_SEARCHING);
	EXPECT_GT(PF().m_iGridSearch, 0);
	EXPECT_TRUE(Context()->m_GridPool.IsHolding(m_pChar->m_iObject));
}
