// The AIs' shared pools and their world context: path-search slots handed over
// through take-back and reservation, activity tokens kept by polling, taken from
// holders that stopped polling or outranked after their minimum hold, the pool sizes
// the world gives, and one context per world server that two servers do not share.
#include "AITestSupport.h"

#include "WBlockNav.h"

using namespace NAITest;

namespace
{
// Adds path-search holders to the AI world fixture. The path-search pools get only an object index
// and the server, so a holder has to be in the server before a test requests a search for it.
class AIResourceWorld : public AIWorld
{
public:
	// A path-search holder added to the server; its object index.
	CTestSearchHolder* NewHolder()
	{
		// The fixture keeps no list of holders; a test works through the returned pointer to read
		// the recorded take-backs or to make the holder refuse.
		CTestSearchHolder* pHolder = new CTestSearchHolder;
		S()->Add(pHolder);
		return pHolder;
	}
};
} // namespace

TEST_F(AIResourceWorld, AHigherPriorityGetsASearchOnTheNextTick)
{
	CAI_Resource_Pathfinding Pool;
	Pool.Init(2, CAI_Resource_Pathfinding::KIND_GRID, S());
	CTestSearchHolder* pA = NewHolder();
	CTestSearchHolder* pB = NewHolder();
	CTestSearchHolder* pC = NewHolder();
	SetTick(5);
	EXPECT_TRUE(Pool.Request(pA->m_iObject, 10, S()));
	EXPECT_TRUE(Pool.Request(pB->m_iObject, 10, S()));
	EXPECT_FALSE(Pool.HasFreeSlot());

	// The first holder of the lowest priority gives its search back; the slot waits.
	EXPECT_FALSE(Pool.Request(pC->m_iObject, 20, S()));
	// The recorded value follows the pool's kind, not the slot: 0 for this grid pool, 1 for the
	// graph pool in the next test, though slot 0 is involved in both.
	EXPECT_EQ(pA->m_lTakeBacks, std::vector<int>{0});
	EXPECT_TRUE(pB->m_lTakeBacks.empty());
	EXPECT_FALSE(Pool.IsHolding(pA->m_iObject));
	EXPECT_FALSE(Pool.IsHolding(pC->m_iObject));
	// The slot is neither held nor free: it is reserved and stamped with the tick of the
	// take-back. Asking again within tick 5 therefore still fails, even for the request that
	// caused it.
	EXPECT_EQ(Pool.m_lHolders[0].m_bReserved, 1);
	EXPECT_EQ(Pool.m_lHolders[0].m_Tick, 5);
	EXPECT_FALSE(Pool.Request(pC->m_iObject, 20, S()));

	SetTick(6);
	EXPECT_TRUE(Pool.Request(pC->m_iObject, 20, S()));
	EXPECT_TRUE(Pool.IsHolding(pC->m_iObject));
	// A slot in use carries -1 instead of a tick.
	EXPECT_EQ(Pool.m_lHolders[0].m_Tick, -1);
	EXPECT_EQ(Pool.m_bDenied, 0);
}

TEST_F(AIResourceWorld, AskingAgainWhileHoldingRestartsNextTick)
{
	CAI_Resource_Pathfinding Pool;
	Pool.Init(1, CAI_Resource_Pathfinding::KIND_GRAPH, S());
	CTestSearchHolder* pA = NewHolder();
	SetTick(1);
	ASSERT_TRUE(Pool.Request(pA->m_iObject, 10, S()));
	// The holder's own search is taken back and the slot kept for it at the new priority, so the
	// call fails now and succeeds at tick 2. Callers must treat false as "ask again", even when
	// they already hold a search.
	EXPECT_FALSE(Pool.Request(pA->m_iObject, 30, S()));
	EXPECT_EQ(pA->m_lTakeBacks, std::vector<int>{1});
	EXPECT_EQ(Pool.m_lHolders[0].m_Priority, 30);
	SetTick(2);
	EXPECT_TRUE(Pool.Request(pA->m_iObject, 30, S()));

	// A holder that does not give its search back keeps the slot.
	pA->m_bGivesBack = false;
	EXPECT_FALSE(Pool.Request(pA->m_iObject, 30, S()));
	EXPECT_TRUE(Pool.IsHolding(pA->m_iObject));
}

TEST_F(AIResourceWorld, NoSlotForAnEqualPriorityOrARefusingHolder)
{
	CAI_Resource_Pathfinding Pool;
	Pool.Init(1, CAI_Resource_Pathfinding::KIND_GRID, S());
	CTestSearchHolder* pA = NewHolder();
	CTestSearchHolder* pB = NewHolder();
	SetTick(1);
	ASSERT_TRUE(Pool.Request(pA->m_iObject, 10, S()));
	// Priority 10 does not outrank 10, so the holder is not even asked to give back, and the pool
	// notes the denial.
	EXPECT_FALSE(Pool.Request(pB->m_iObject, 10, S()));
	EXPECT_TRUE(pA->m_lTakeBacks.empty());
	EXPECT_EQ(Pool.m_bDenied, 1);

	pA->m_bGivesBack = false;
	// Priority 50 does outrank 10, but the take-back needs the holder's consent; without it the
	// slot does not change hands.
	EXPECT_FALSE(Pool.Request(pB->m_iObject, 50, S()));
	EXPECT_TRUE(Pool.IsHolding(pA->m_iObject));
	EXPECT_FALSE(Pool.Request(pB->m_iObject, 50, nullptr));
}

TEST_F(AIResourceWorld, ReleaseFreesTheSlots)
{
	CAI_Resource_Pathfinding Pool;
	// A negative size gives an empty pool, and a later Init can still size it properly.
	Pool.Init(-3, CAI_Resource_Pathfinding::KIND_GRID, S());
	EXPECT_EQ(Pool.GetNumSlots(), 0);
	EXPECT_FALSE(Pool.HasFreeSlot());
	Pool.Init(2, CAI_Resource_Pathfinding::KIND_GRID, S());
	CTestSearchHolder* pA = NewHolder();
	SetTick(7);
	ASSERT_TRUE(Pool.Request(pA->m_iObject, 10, S()));
	// The last argument decides whether the holder hears of the release: true releases silently,
	// false sends it a take-back as well.
	Pool.Release(pA->m_iObject, S(), true);
	EXPECT_TRUE(pA->m_lTakeBacks.empty());
	EXPECT_EQ(Pool.m_lHolders[0].m_iObject, 0);
	EXPECT_EQ(Pool.m_lHolders[0].m_Tick, 7);
	// Works in the very tick of the release. With two slots this does not depend on slot 0 being
	// usable again at once.
	ASSERT_TRUE(Pool.Request(pA->m_iObject, 10, S()));
	Pool.Release(pA->m_iObject, S(), false);
	EXPECT_EQ(pA->m_lTakeBacks, std::vector<int>{0});
	// Nothing held: nothing to tell.
	Pool.Release(pA->m_iObject, S(), false);
	EXPECT_EQ(pA->m_lTakeBacks.size(), 1u);
}

TEST(AIResourceActivity, TokensOfHoldersThatStoppedPollingGoToTheNextPoller)
{
	CAI_Resource_Activity Pool;
	// One token with a minimum hold of 100 ticks. Poll takes the object, its priority and the
	// tick, and both requests and renews a token.
	Pool.Init(1, 100);
	EXPECT_TRUE(Pool.Poll(10, 50, 1));
	EXPECT_TRUE(Pool.Poll(10, 50, 2));
	// Held, polled last tick, within the minimum hold: kept whatever the priority.
	EXPECT_FALSE(Pool.Poll(11, 200, 3));
	EXPECT_TRUE(Pool.Poll(10, 50, 3));
	// Tick 4 passes without a poll: at tick 5 a lower priority takes it.
	EXPECT_TRUE(Pool.Poll(11, 1, 5));
	EXPECT_TRUE(Pool.IsHolding(11));
	EXPECT_FALSE(Pool.IsHolding(10));
	// Priority 50 beats 1, but the new holder took the token at this very tick, so its minimum
	// hold protects it.
	EXPECT_FALSE(Pool.Poll(10, 50, 5));
}

TEST(AIResourceActivity, AfterTheMinimumHoldAHigherPriorityTakesOver)
{
	CAI_Resource_Activity Pool;
	Pool.Init(1, 20);
	ASSERT_TRUE(Pool.Poll(10, 10, 100));
	for (int Tick = 101; Tick <= 121; Tick++)
	{
		// The challenger polls first each tick; the holder keeps polling.
		const bool bTaken = Pool.Poll(11, 20, Tick);
		// The hold must be exceeded, not just reached: taken at 100, the token has been held 20
		// ticks at tick 120 and is kept, and 21 ticks at 121, when it goes.
		EXPECT_EQ(bTaken, Tick == 121) << Tick;
		if (bTaken)
			break;
		// An equal or lower priority never outranks it.
		EXPECT_FALSE(Pool.Poll(12, 10, Tick)) << Tick;
		// The holder renews after the challenger's attempt, so its last poll is one tick old when
		// challenged. That still counts as polling, which leaves priority and hold time as the
		// only way to lose the token.
		EXPECT_TRUE(Pool.Poll(10, 10, Tick)) << Tick;
	}
	EXPECT_EQ(Pool.m_lHolders[0].m_iObject, 11);
	// The take-over starts a new minimum hold for the new holder.
	EXPECT_EQ(Pool.m_lHolders[0].m_TakenTick, 121);
}

TEST(AIResourceActivity, ReleaseKeepsTheLastPoll)
{
	CAI_Resource_Activity Pool;
	Pool.Init(2, 5);
	EXPECT_EQ(Pool.GetNumTokens(), 2);
	ASSERT_TRUE(Pool.Poll(10, 10, 3));
	ASSERT_TRUE(Pool.Poll(11, 10, 3));
	EXPECT_FALSE(Pool.Poll(12, 10, 3));
	// Finds which token object 10 got, so the test does not depend on the order in which tokens
	// are handed out.
	const int iToken = (Pool.m_lHolders[0].m_iObject == 10) ? 0 : 1;
	ASSERT_EQ(Pool.m_lHolders[iToken].m_iObject, 10);
	Pool.Release(10);
	EXPECT_FALSE(Pool.IsHolding(10));
	EXPECT_EQ(Pool.m_lHolders[iToken].m_iObject, 0);
	EXPECT_EQ(Pool.m_lHolders[iToken].m_PollTick, 3);
	EXPECT_EQ(Pool.m_lHolders[iToken].m_TakenTick, -1);
	EXPECT_TRUE(Pool.Poll(12, 10, 4));
	// 0 is what a released token stores as its holder, so a poll for object 0 must not report a
	// token.
	EXPECT_FALSE(Pool.Poll(0, 10, 4));
	Pool.Init(-1, 5);
	EXPECT_EQ(Pool.GetNumTokens(), 0);
	EXPECT_FALSE(Pool.Poll(13, 10, 5));
}

TEST_F(AIResourceWorld, ThePoolsAreSizedByTheWorld)
{
	CWorld_BlockNav_Impl Grid;
	// The last argument, 4, is the number of grid searches the context's pool is expected to offer
	// below.
	Grid.Create(S(), nullptr, 4);
	S()->m_pBlockNav = &Grid;
	// Has to be set before InitPools reads it. Entry 0 sizes pool B, giving the 5 in the second
	// row of the table below.
	m_pGame->m_lTokens[0] = 5;
	CAI_WorldContext* pContext = CAI_WorldContext::Get(S());
	pContext->InitPools(S());
	EXPECT_EQ(pContext->m_GridPool.GetNumSlots(), 4);
	EXPECT_EQ(pContext->m_GridPool.m_Kind, CAI_Resource_Pathfinding::KIND_GRID);
	// No graph was set up in this world, so its pool has no slots but still gets its kind.
	EXPECT_EQ(pContext->m_GraphPool.GetNumSlots(), 0);
	EXPECT_EQ(pContext->m_GraphPool.m_Kind, CAI_Resource_Pathfinding::KIND_GRAPH);
	// Tokens and minimum hold of each activity pool, in pool order.
	const int lExpected[][2] = {{3, 100}, {5, 20}, {2, 5}, {2, 5}};
	for (int i = 0; i < CAI_WorldContext::NUMACTIVITYPOOLS; i++)
	{
		EXPECT_EQ(pContext->m_lActivityPools[i].GetNumTokens(), lExpected[i][0]) << i;
		EXPECT_EQ(pContext->m_lActivityPools[i].m_MinHold, lExpected[i][1]) << i;
	}
	// Pools already sized stay as they are.
	m_pGame->m_lTokens[0] = 9;
	pContext->InitPools(S());
	EXPECT_EQ(pContext->m_lActivityPools[CAI_WorldContext::POOL_B].GetNumTokens(), 5);
	// Grid is a local of this test while the server belongs to the fixture, so the pointer must be
	// cleared before Grid is destroyed.
	S()->m_pBlockNav = nullptr;

	// A game object granting more tokens than make sense is cut with a warning.
	TPtr<CAITestServer> spOther = new CAITestServer;
	CTestGameObject* pGame = new CTestGameObject;
	spOther->Add(pGame);
	pGame->m_TargetName = "__GAMECONTROL__";
	// Entry 1 feeds both pool C and pool D, which is why a single excessive value gives two
	// warnings.
	pGame->m_lTokens[1] = 1000000;
	CAI_WorldContext* pOther = CAI_WorldContext::Get(spOther);
	const std::vector<std::string> lLines = ConsoleOf([&] { pOther->InitPools(spOther); });
	EXPECT_EQ(pOther->m_lActivityPools[CAI_WorldContext::POOL_C].GetNumTokens(), int(CAI_WorldContext::MAXTOKENS));
	// Entry 0 was left alone here, so pool B has 3 tokens rather than the 5 of the first world.
	EXPECT_EQ(pOther->m_lActivityPools[CAI_WorldContext::POOL_B].GetNumTokens(), 3);
	EXPECT_EQ(lLines.size(), 2u); // pools C and D
}

TEST_F(AIResourceWorld, TwoWorldServersShareNothing)
{
	TPtr<CAITestServer> spOther = new CAITestServer;
	CTestAIChar* pOtherChar = new CTestAIChar;
	spOther->Add(pOtherChar);
	// A second complete AI in its own server, so that each context is reached through a core as
	// well as through Get.
	spCAI_Core spOtherAI = new CAI_Core;
	spOtherAI->Init(pOtherChar, spOther);
	MakeValid(spOtherAI);

	CAI_WorldContext* pMine = m_spAI->GetWorldContext();
	CAI_WorldContext* pTheirs = spOtherAI->GetWorldContext();
	ASSERT_NE(pMine, nullptr);
	ASSERT_NE(pMine, pTheirs);
	EXPECT_EQ(CAI_WorldContext::Get(S()), pMine);

	// Debug modes.
	CAI_Core::SetDebugMode(S(), CAI_Core::DEBUG_TEXT);
	EXPECT_EQ(pTheirs->m_DebugMode, 0);
	SetTick(3);
	// Both servers stand at the same tick, so differences below cannot come from their clocks.
	spOther->m_GameTick = 3;
	m_spAI->OnRefresh(false);
	spOtherAI->OnRefresh(false);
	// The core picks up its world's debug mode during OnRefresh, so the mode set above shows only
	// after the refresh.
	EXPECT_EQ(m_spAI->m_bDebugText, 1);
	EXPECT_EQ(spOtherAI->m_bDebugText, 0);

	// Statistics.
	EXPECT_EQ(pMine->m_Activity.m_Sum, 1);
	EXPECT_EQ(pTheirs->m_Activity.m_Sum, 1);
	// Refreshing one AI again within the same tick raises its own world's sum from 1 to 2 and
	// leaves the other at 1.
	m_spAI->OnRefresh(false);
	EXPECT_EQ(pMine->m_Activity.m_Sum, 2);
	EXPECT_EQ(pTheirs->m_Activity.m_Sum, 1);

	// Pools.
	pMine->m_GridPool.Init(1, CAI_Resource_Pathfinding::KIND_GRID, S());
	EXPECT_TRUE(pMine->m_GridPool.Request(m_pChar->m_iObject, 10, S()));
	EXPECT_EQ(pTheirs->m_GridPool.GetNumSlots(), 0);
	pMine->m_lActivityPools[CAI_WorldContext::POOL_B].Init(1, 20);
	pTheirs->m_lActivityPools[CAI_WorldContext::POOL_B].Init(1, 20);
	EXPECT_TRUE(pMine->m_lActivityPools[CAI_WorldContext::POOL_B].Poll(1, 10, 3));
	EXPECT_TRUE(pTheirs->m_lActivityPools[CAI_WorldContext::POOL_B].Poll(1, 10, 3));
	// Both worlds gave a token to the same object number, 1. Releasing it in one context must not
	// reach the equal number in the other.
	pMine->ReleaseActivityTokens(1);
	EXPECT_FALSE(pMine->m_lActivityPools[CAI_WorldContext::POOL_B].IsHolding(1));
	EXPECT_TRUE(pTheirs->m_lActivityPools[CAI_WorldContext::POOL_B].IsHolding(1));
}

TEST_F(AIResourceWorld, TheContextGoesWithItsServer)
{
	EXPECT_EQ(CAI_WorldContext::Get(nullptr), nullptr);
	EXPECT_EQ(CAI_WorldContext::Find(nullptr), nullptr);
	spCAI_WorldContext spContext;
	{
		TPtr<CAITestServer> spServer = new CAITestServer;
		// Find only looks up and leaves a new server without a context; Get creates one and stores
		// it with the server.
		EXPECT_EQ(CAI_WorldContext::Find(spServer), nullptr);
		spContext = CAI_WorldContext::Get(spServer);
		EXPECT_EQ(CAI_WorldContext::Find(spServer), spContext.Get());
		// One reference is spContext's, the other the server's.
		EXPECT_EQ(spContext->MRTC_ReferenceCount(), 2);
	}
	// The server released its reference.
	EXPECT_EQ(spContext->MRTC_ReferenceCount(), 1);

	// Shared data by name: replaced, removed by null, nothing for a null name.
	TPtr<CAITestServer> spServer = new CAITestServer;
	spCAI_WorldContext spA = new CAI_WorldContext, spB = new CAI_WorldContext;
	spServer->Server_SetSharedData("X", spA);
	spServer->Server_SetSharedData("Y", spB);
	EXPECT_EQ(spServer->Server_GetSharedData("X"), spA.Get());
	spServer->Server_SetSharedData("X", spB);
	EXPECT_EQ(spServer->Server_GetSharedData("X"), spB.Get());
	// Replacing the entry dropped the server's reference, leaving only the local one.
	EXPECT_EQ(spA->MRTC_ReferenceCount(), 1);
	spServer->Server_SetSharedData("X", nullptr);
	EXPECT_EQ(spServer->Server_GetSharedData("X"), nullptr);
	EXPECT_EQ(spServer->Server_GetSharedData("Y"), spB.Get());
	spServer->Server_SetSharedData(nullptr, spA);
	EXPECT_EQ(spServer->Server_GetSharedData(nullptr), nullptr);
	// Still 1: the call with a null name kept no reference to spA.
	EXPECT_EQ(spA->MRTC_ReferenceCount(), 1);
}
