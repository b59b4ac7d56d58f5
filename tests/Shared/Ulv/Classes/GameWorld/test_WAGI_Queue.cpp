// The records of the anim-graph instance (new, cleared, copied, token lookups) and the
// state-instance queue on a frozen clock: blend timing, leave and enter together,
// wrong predictions, pruning and the queue's limit.
#include "AGITestSupport.h"

#include "MDA_MemoryManager.h"

using namespace NAGITest;

namespace
{
// States: 0 and 1 animated (layers 0 and 1), 2 without animation, flags 0x12 on 1.
// Actions: 0 start -> 0; 1 -> 1 blend 0.25 delay 0.1; 2 -> 1 blend -1; 3 -> 2 blend
// 0.1; 4 -> 1 blend 0.5.
class AGIQueue : public AGITest
{
public:
	// Holds the hand-built graph for the whole test. SetUp fills it, and the indices below are
	// whatever its State and Action calls returned.
	CHandGraph m_G;
	int m_S0 = 0, m_S1 = 0, m_S2 = 0;
	int16 m_A0 = 0, m_A1 = 0, m_A2 = 0, m_A3 = 0, m_A4 = 0;

	void SetUp() override
	{
		AGITest::SetUp();
		// States are added before the actions because each action names its target by the index
		// returned here. S2 is given no layer, which is what later leaves m_bHasAnimation false on
		// a state instance entered by action 3.
		m_S0 = m_G.State(-1, -1, int16(m_G.Layer(0)), 1);
		m_S1 = m_G.State(-1, -1, int16(m_G.Layer(1)), 1, -1, 0x12);
		m_S2 = m_G.State(-1, -1);
		m_A0 = int16(m_G.Action(int16(m_S0)));
		m_A1 = int16(m_G.Action(int16(m_S1), XRAG_TOKEN_CURRENT, 0.25f, 0.1f));
		// The negative blend time is deliberate: it yields an enter blend that has no end, which
		// EnterBlendTiming checks.
		m_A2 = int16(m_G.Action(int16(m_S1), XRAG_TOKEN_CURRENT, -1.0f));
		m_A3 = int16(m_G.Action(int16(m_S2), XRAG_TOKEN_CURRENT, 0.1f));
		m_A4 = int16(m_G.Action(int16(m_S1), XRAG_TOKEN_CURRENT, 0.5f));
		Use(m_G.m_spGraph);
		Resolve();
		ASSERT_TRUE(m_AGI.m_bResourcesValid);
	}
	// Creates the token on first use and returns the same one afterwards, so a test may call
	// Token(3) repeatedly and keep working on one queue.
	CWAGI_Token* Token(int8 _ID) { return m_AGI.GetTokenFromID_2(_ID, true); }
	// A token in state 0 since 10 s, leaving by _iLeave and entering by _iEnter at 11 s.
	CWAGI_Token* Crossfade(int8 _ID, int16 _iLeave, int16 _iEnter)
	{
		// The leave and the enter take separate actions, so the two halves of the cross-fade can
		// differ in length. The queue ends up with the left entry at index 0 and the entered one
		// at index 1. EXPECT is used because gtest's ASSERT macros cannot be used in a function
		// that returns a value.
		CWAGI_Token* pToken = Token(_ID);
		EXPECT_TRUE(pToken->OnEnterState(Context(10.0f), m_A0));
		EXPECT_TRUE(pToken->OnLeaveState(Context(11.0f), _iLeave));
		EXPECT_TRUE(pToken->OnEnterState(Context(11.0f), _iEnter));
		return pToken;
	}
};
} // namespace

TEST_F(AGIQueue, ANewInstanceAndClear)
{
	CWAGI AGI;
	// The first pass checks what the constructor sets, then fills the fields and clears them. The
	// second pass runs the same checks on the cleared instance, so Clear has to restore the
	// constructor's values.
	for (int Pass = 0; Pass < 2; Pass++)
	{
		EXPECT_EQ(AGI.m_RefreshCount, 0);
		EXPECT_EQ(AGI.m_iAGRes, -1);
		// The two unset resource indices are different negative numbers, -1 for the graph and -2
		// for the list.
		EXPECT_EQ(AGI.m_iALRes, -2);
		EXPECT_EQ(AGI.m_spAnimGraph.Get(), nullptr);
		EXPECT_EQ(AGI.m_spAnimList.Get(), nullptr);
		EXPECT_FALSE(AGI.m_bResourcesValid);
		EXPECT_EQ(AGI.GetNumTokens(), 0);
		EXPECT_EQ(AGI.m_OverlayAnim.m_iAnimContainerResource, 0);
		EXPECT_EQ(AGI.m_OverlayAnim.m_iAnimSeq, -1);
		EXPECT_EQ(AGI.m_OverlayAnim.m_StartTime, CFixedTime(-1.0f));
		EXPECT_FALSE(AGI.m_bOverlayAnimStarted);
		EXPECT_FALSE(AGI.IsOverlayAnimActive());
		// Fill everything, then Clear; the interface stays.
		AGI.m_pInterface = &m_Interface;
		AGI.m_RefreshCount = 9;
		AGI.SetResourceIndex_AnimGraph(3);
		AGI.SetResourceIndex_AnimList(4);
		AGI.m_spAnimGraph = m_G.m_spGraph;
		AGI.m_bResourcesValid = true;
		// Gives Clear a token to drop; the second pass expects a count of 0 again.
		AGI.GetTokenFromID_2(2, true);
		AGI.SetOverlayAnim(5, 1, 2.0f);
		EXPECT_TRUE(AGI.IsOverlayAnimActive());
		EXPECT_TRUE(AGI.m_bOverlayAnimStarted);
		AGI.Clear();
		EXPECT_EQ(AGI.m_pInterface, &m_Interface);
	}
	// A new token: empty queue, evaluation time 0, playing nothing.
	CWAGI_Token* pToken = AGI.GetTokenFromID_2(4, true);
	EXPECT_EQ(pToken->GetTokenID(), 4);
	EXPECT_EQ(pToken->GetAGI(), &AGI);
	EXPECT_EQ(pToken->m_EvalTime, CFixedTime());
	EXPECT_EQ(pToken->GetNumStateInstances(), 0);
	EXPECT_FALSE(pToken->m_PlayingSIID.IsValid());
	EXPECT_EQ(pToken->GetStateIndex(), -1);
	// With an empty queue the getters answer with -1 and -1 s instead of failing, so a caller can
	// ask before anything has been entered.
	EXPECT_EQ(pToken->GetEnterStateTime(), CFixedTime(-1.0f));
	// A new state instance.
	const CWAGI_StateInstance SI(CWAGI_SIID(CFixedTime(3.0f), 7), &AGI, pToken);
	// 0xFFFF is -1 in 16 unsigned bits. The token's GetStateIndex reports a missing state as plain
	// -1, so the two must not be compared directly.
	EXPECT_EQ(SI.m_iState, 0xFFFF);
	EXPECT_EQ(SI.m_PMFlags, 0);
	EXPECT_EQ(SI.m_AnimTimeOffsetType, 1);
	EXPECT_FALSE(SI.m_bHasAnimation);
	EXPECT_EQ(SI.m_iLeaveAction, -1);
	for (const CFixedTime* pTime : {&SI.m_EnterTime, &SI.m_EnterBlendStart, &SI.m_EnterBlendEnd, &SI.m_LeaveTime,
			 &SI.m_LeaveBlendStart, &SI.m_LeaveBlendEnd})
		EXPECT_EQ(*pTime, CFixedTime(-1.0f));
	EXPECT_TRUE(SI.GetSIID() == CWAGI_SIID(CFixedTime(3.0f), 7));
	// An identity needs both halves. The default one is invalid, and so is one with action -1 or
	// with a queue time of -1 s, even when the other half is good.
	EXPECT_FALSE(CWAGI_SIID().IsValid());
	EXPECT_FALSE(CWAGI_SIID(CFixedTime(3.0f), -1).IsValid());
	EXPECT_FALSE(CWAGI_SIID(CFixedTime(-1.0f), 2).IsValid());
}

TEST_F(AGIQueue, CopyFromPointsEveryCopyAtItsNewOwner)
{
	// The source gets two tokens with two and one state instances, and values away from the
	// defaults, so that a field left out of the copy shows up below.
	Crossfade(0, m_A1, m_A1);
	Token(3)->OnEnterState(Context(12.0f), m_A4);
	Token(3)->m_EvalTime = CFixedTime(12.5f);
	Token(3)->m_PMFlags = AGI_SIQPMFLAGS_REMOVED;
	m_AGI.m_RefreshCount = 17;
	m_AGI.SetOverlayAnim(6, 2, 4.0f);

	CTestInterface Other;
	std::unique_ptr<CWAGI> spCopy(new CWAGI);
	spCopy->m_pInterface = &Other;
	spCopy->CopyFrom(m_AGI);
	EXPECT_EQ(spCopy->m_pInterface, &Other);
	// The source has both of these flags set. They are not carried over, although the indices and
	// the graph and list pointers are, so the copy starts with its resources unconfirmed and its
	// overlay not started.
	EXPECT_FALSE(spCopy->m_bOverlayAnimStarted);
	EXPECT_FALSE(spCopy->m_bResourcesValid);
	EXPECT_EQ(spCopy->m_RefreshCount, 17);
	EXPECT_EQ(spCopy->m_iAGRes, int(GRAPH_INDEX));
	EXPECT_EQ(spCopy->m_iALRes, int(LIST_INDEX));
	EXPECT_EQ(spCopy->m_spAnimGraph.Get(), m_AGI.m_spAnimGraph.Get());
	EXPECT_EQ(spCopy->m_spAnimList.Get(), m_AGI.m_spAnimList.Get());
	EXPECT_EQ(spCopy->m_OverlayAnim.m_iAnimContainerResource, 6);
	EXPECT_EQ(spCopy->m_OverlayAnim.m_StartTime, CFixedTime(4.0f));
	ASSERT_EQ(spCopy->GetNumTokens(), 2);
	for (int t = 0; t < 2; t++)
	{
		const CWAGI_Token* pFrom = m_AGI.GetToken(t);
		const CWAGI_Token* pTo = spCopy->GetToken(t);
		// Tokens and state instances must be new objects with equal contents. Their back pointers
		// have to lead to the copy, because pointers to the source would dangle once it is cleared
		// at the end of this test.
		EXPECT_NE(pFrom, pTo);
		EXPECT_EQ(pTo->m_pAGI, spCopy.get());
		EXPECT_EQ(pTo->m_TokenID, pFrom->m_TokenID);
		EXPECT_EQ(pTo->m_EvalTime, pFrom->m_EvalTime);
		EXPECT_EQ(pTo->m_PMFlags, pFrom->m_PMFlags);
		EXPECT_TRUE(pTo->m_PlayingSIID == pFrom->m_PlayingSIID);
		ASSERT_EQ(pTo->GetNumStateInstances(), pFrom->GetNumStateInstances());
		for (int i = 0; i < pFrom->GetNumStateInstances(); i++)
		{
			const CWAGI_StateInstance* pA = pFrom->GetStateInstance(i);
			const CWAGI_StateInstance* pB = pTo->GetStateInstance(i);
			EXPECT_NE(pA, pB);
			EXPECT_EQ(pB->m_pAGI, spCopy.get());
			EXPECT_EQ(pB->m_pToken, static_cast<const CWAGI_SIQ*>(pTo));
			EXPECT_TRUE(pB->GetSIID() == pA->GetSIID());
			EXPECT_EQ(pB->m_EnterBlendEnd, pA->m_EnterBlendEnd);
			EXPECT_EQ(pB->m_LeaveTime, pA->m_LeaveTime);
			EXPECT_EQ(pB->m_iState, pA->m_iState);
		}
	}
	// The copy lives on its own: the first instance gone, its state instances still
	// answer through their new owner.
	m_AGI.Clear();
	// The resource gives up its graph pointer as well, so the three states are counted through the
	// copy's own pointer.
	m_spGraphRc->m_spAnimGraph = nullptr;
	EXPECT_EQ(spCopy->GetToken(1)->GetTokenStateInstance()->m_pAGI->m_spAnimGraph->GetNumStates(), 3);
	// GetToken takes a position and not an ID: position 0 is token 0, last entered by action 1,
	// and position 1 is token 3.
	EXPECT_EQ(spCopy->GetToken(0)->GetStateIndex(), m_S1);
}

TEST_F(AGIQueue, TokenLookups)
{
	// A negative ID names no token even when creation is asked for, and a lookup without creation
	// adds nothing; the count of 0 confirms both.
	EXPECT_EQ(m_AGI.GetTokenFromID_2(-1, true), nullptr);
	EXPECT_EQ(m_AGI.GetTokenFromID_2(3, false), nullptr);
	EXPECT_EQ(m_AGI.GetNumTokens(), 0);
	CWAGI_Token* pToken = m_AGI.GetTokenFromID_2(3, true);
	ASSERT_NE(pToken, nullptr);
	EXPECT_EQ(m_AGI.GetTokenFromID_2(3, true), pToken);
	EXPECT_EQ(m_AGI.GetTokenFromID(3), pToken);
	EXPECT_EQ(m_AGI.GetNumTokens(), 1);

	ASSERT_TRUE(pToken->OnEnterState(Context(10.0f), m_A1));
	CWAGI_StateInstance* pSI = pToken->GetTokenStateInstance();
	ASSERT_NE(pSI, nullptr);
	EXPECT_EQ(m_AGI.GetTokenStateInstance(3), pSI);
	EXPECT_EQ(pToken->GetStateIndex(), m_S1);
	EXPECT_EQ(pToken->GetEnterStateTime(), CFixedTime(10.0f));
	// The second argument picks the flag word: the state's 0x12 is in word 0 and word 1 is empty.
	// The result 0 is ambiguous, since a missing token, invalid resources and a state that was
	// left give it too.
	EXPECT_EQ(m_AGI.GetTokenStateFlags(3, 0), 0x12u);
	EXPECT_EQ(m_AGI.GetTokenStateFlags(3, 1), 0u);
	EXPECT_EQ(m_AGI.GetTokenStateFlags(4, 0), 0u);
	// Only the flag changes here and the graph pointer stays in place, so it is the flag that
	// decides whether the graph is consulted.
	m_AGI.m_bResourcesValid = false;
	EXPECT_EQ(m_AGI.GetTokenStateFlags(3, 0), 0u);
	m_AGI.m_bResourcesValid = true;
	// Once left, the last entry is no current state instance.
	pSI->m_LeaveTime = CFixedTime(11.0f);
	// The entry is still queued. Setting its leave time, without any leave action, is enough for
	// the token to report no current state.
	EXPECT_EQ(pToken->GetTokenStateInstance(), nullptr);
	EXPECT_EQ(m_AGI.GetTokenStateInstance(3), nullptr);
	EXPECT_EQ(pToken->GetStateIndex(), -1);
	EXPECT_EQ(m_AGI.GetTokenStateFlags(3, 0), 0u);
}

TEST_F(AGIQueue, EnterBlendTiming)
{
	CWAGI_Token* pToken = Token(0);
	ASSERT_TRUE(pToken->OnEnterState(Context(10.0f), m_A1));
	const CWAGI_StateInstance* pSI = pToken->GetTokenStateInstance();
	ASSERT_NE(pSI, nullptr);
	EXPECT_EQ(pSI->m_QueueTime, Secs(10.0f));
	EXPECT_EQ(pSI->m_iEnterAction, m_A1);
	EXPECT_EQ(pSI->m_iState, m_S1);
	EXPECT_TRUE(pSI->m_bHasAnimation);
	EXPECT_EQ(pSI->m_EnterTime, Secs(10.0f));
	// Action 1 has a 0.1 s delay and a 0.25 s blend, so entering at 10 s gives a blend from 10.1 s
	// to 10.35 s and an inverse duration of 1 / 0.25 = 4.
	EXPECT_EQ(pSI->m_EnterBlendStart, Secs(10.0f) + Secs(0.1f));
	// The delay and duration are added as floats before conversion. The comparison is exact, so
	// converting them separately could differ by rounding.
	EXPECT_EQ(pSI->m_EnterBlendEnd, Secs(10.0f) + Secs(0.1f + 0.25f));
	EXPECT_EQ(pSI->m_EnterBlendInvDuration, 4.0f);
	EXPECT_TRUE(pToken->m_PlayingSIID == pSI->GetSIID());
	EXPECT_EQ(pToken->ResolvePlayingSIID(), 0);

	// A negative duration never ends and is kept as the inverse.
	CWAGI_Token* pNever = Token(1);
	ASSERT_TRUE(pNever->OnEnterState(Context(10.0f), m_A2));
	// The end time -2 s marks a blend without an end and is distinct from -1 s, the value of a
	// time that was never set.
	EXPECT_EQ(pNever->GetTokenStateInstance()->m_EnterBlendEnd, CFixedTime(-2.0f));
	EXPECT_EQ(pNever->GetTokenStateInstance()->m_EnterBlendInvDuration, -1.0f);
	// A state without animation layers.
	ASSERT_TRUE(Token(2)->OnEnterState(Context(10.0f), m_A3));
	EXPECT_FALSE(Token(2)->GetTokenStateInstance()->m_bHasAnimation);
	// A missing action enqueues nothing.
	EXPECT_FALSE(Token(5)->OnEnterState(Context(10.0f), 40));
	EXPECT_EQ(Token(5)->GetNumStateInstances(), 0);

	// No entry matches a playing identity that is not in the queue.
	pToken->m_PlayingSIID = CWAGI_SIID(Secs(5.0f), 9);
	// 255 means not found. It cannot clash with a real position, because a queue holds at most 255
	// entries and its last index is 254.
	EXPECT_EQ(pToken->ResolvePlayingSIID(), 255);
	pToken->m_PlayingSIID = CWAGI_SIID();
	EXPECT_EQ(pToken->ResolvePlayingSIID(), 255);
}

TEST_F(AGIQueue, ALeaveAndTheNextEnterStartTogether)
{
	CWAGI_Token* pToken = Token(2);
	ASSERT_TRUE(pToken->OnEnterState(Context(10.0f), m_A0));
	// One call does both the leave and the enter at the same game time. With action 1 both halves
	// run from 11.1 s to 11.35 s, so the old state fades out exactly as the new one fades in.
	m_AGI.MoveAction(Context(11.0f), 2, m_A1);
	ASSERT_EQ(pToken->GetNumStateInstances(), 2);
	const CWAGI_StateInstance* pOld = pToken->GetStateInstance(0);
	const CWAGI_StateInstance* pNew = pToken->GetStateInstance(1);
	EXPECT_EQ(pOld->m_iLeaveAction, m_A1);
	EXPECT_EQ(pOld->m_LeaveTime, Secs(11.0f));
	EXPECT_EQ(pNew->m_EnterTime, Secs(11.0f));
	// One action times both halves of the cross-fade.
	EXPECT_EQ(pOld->m_LeaveBlendStart, pNew->m_EnterBlendStart);
	EXPECT_EQ(pOld->m_LeaveBlendEnd, pNew->m_EnterBlendEnd);
	EXPECT_EQ(pOld->m_LeaveBlendInvDuration, 4.0f);
	EXPECT_TRUE(pToken->m_PlayingSIID == pNew->GetSIID());
	EXPECT_EQ(pToken->GetTokenStateInstance(), pNew);
}

TEST_F(AGIQueue, EnqueuingEarlierEndsLaterEntries)
{
	CWAGI_Token* pToken = Crossfade(3, m_A1, m_A1);
	// The queue holds entries from 10 s and 11 s. Entering at 10.5 s cuts off the 11 s one, spares
	// the 10 s one and appends the new entry, so the order becomes 10, 11, 10.5: position does not
	// imply queue time.
	ASSERT_TRUE(pToken->OnEnterState(Context(10.5f), m_A4));
	ASSERT_EQ(pToken->GetNumStateInstances(), 3);
	const CWAGI_StateInstance* pFirst = pToken->GetStateInstance(0);
	const CWAGI_StateInstance* pLater = pToken->GetStateInstance(1);
	const CWAGI_StateInstance* pAdded = pToken->GetStateInstance(2);
	EXPECT_EQ(pFirst->m_PMFlags, 0);
	EXPECT_EQ(pLater->m_PMFlags, AGI_SIPMFLAGS_REMOVED);
	// Entered, not left: it leaves now, at once.
	EXPECT_EQ(pLater->m_EnterTime, Secs(11.0f));
	// The leave time lies before the enter time of 11 s. Code that reads a removed entry cannot
	// assume that it left after it entered.
	EXPECT_EQ(pLater->m_LeaveTime, Secs(10.5f));
	EXPECT_EQ(pLater->m_LeaveBlendStart, Secs(10.5f));
	EXPECT_EQ(pLater->m_LeaveBlendEnd, Secs(10.5f));
	EXPECT_EQ(pAdded->m_PMFlags, 0);

	// The removed one is neither played nor pruned; the new one plays.
	for (fp32 t : {12.0f, 13.0f})
	{
		pToken->RefreshQueue(Context(t));
		ASSERT_EQ(pToken->GetNumStateInstances(), 2) << t;
		// The first entry's leave blend ended at 11.35 s and it has been dropped, which moves the
		// removed one to index 0 and the playing one to index 1.
		EXPECT_EQ(pToken->GetStateInstance(0), pLater);
		EXPECT_EQ(pToken->GetStateInstance(1), pAdded);
		EXPECT_EQ(pToken->ResolvePlayingSIID(), 1);
		// The enter time is that of the first refresh, 12 s, and not the queue time of 10.5 s. The
		// refresh at 13 s must not enter it again.
		EXPECT_EQ(pAdded->m_EnterTime, Secs(12.0f));
	}
	// Enqueuing the same identity again ends the first one too.
	ASSERT_TRUE(pToken->OnEnterState(Context(10.5f), m_A4));
	// An entry with the same queue time and action is cut off as well, not just strictly later
	// ones.
	EXPECT_EQ(pAdded->m_PMFlags, AGI_SIPMFLAGS_REMOVED);
}

TEST_F(AGIQueue, AFinishedLeaveStaysUntilTheNextHasBlendedIn)
{
	// Left by a 0.1 s blend while the next blends in over 0.5 s.
	CWAGI_Token* pToken = Crossfade(4, m_A3, m_A4);
	const CWAGI_StateInstance* pOld = pToken->GetStateInstance(0);
	EXPECT_EQ(pOld->m_LeaveBlendEnd, Secs(11.0f) + Secs(0.1f));
	EXPECT_EQ(pToken->GetStateInstance(1)->m_EnterBlendEnd, Secs(11.0f) + Secs(0.5f));
	for (fp32 t : {11.2f, 11.4f})
	{
		// The old entry's leave blend is over at 11.1 s, but the new one reaches full weight only
		// at 11.5 s. Dropping the old one in between would leave the new one blending in over
		// nothing.
		pToken->RefreshQueue(Context(t));
		EXPECT_EQ(pToken->GetNumStateInstances(), 2) << t;
	}
	// The limit is inclusive: at exactly 11.5 s the old entry goes.
	pToken->RefreshQueue(Context(11.5f));
	ASSERT_EQ(pToken->GetNumStateInstances(), 1);
	EXPECT_EQ(pToken->GetStateInstance(0)->m_iEnterAction, m_A4);

	// A queue of one finished state instance empties.
	CWAGI_Token* pAlone = Token(5);
	ASSERT_TRUE(pAlone->OnEnterState(Context(10.0f), m_A0));
	ASSERT_TRUE(pAlone->OnLeaveState(Context(11.0f), m_A3));
	pAlone->RefreshQueue(Context(11.0f));
	ASSERT_EQ(pAlone->GetNumStateInstances(), 1);
	// The leave time reads 1 ms past the 11 s of the call, so comparing with a plain 11 s would
	// fail here.
	EXPECT_EQ(pAlone->GetStateInstance(0)->m_LeaveTime, Secs(11.0f) + Secs(0.001f));
	EXPECT_FALSE(pAlone->m_PlayingSIID.IsValid());
	pAlone->RefreshQueue(Context(11.2f));
	// The 0.1 s leave blend has ended by 11.2 s and no later entry has to cover it, so even the
	// last entry is dropped.
	EXPECT_EQ(pAlone->GetNumStateInstances(), 0);
}

TEST_F(AGIQueue, APrunedStateInstanceIsReusedAsANewOne)
{
	// Entered by _iAction at _t, left by action 3 at _t + 1 and pruned at _t + 1.2.
	const auto EnterLeavePrune = [&](CWAGI_Token* _pToken, fp32 _t, int16 _iAction) {
		// These assertions return from the lambda only, so the test carries on after a failure.
		// The refresh at _t + 1 handles the leave itself, and the one at _t + 1.2 comes after the
		// 0.1 s blend and empties the queue.
		ASSERT_TRUE(_pToken->OnEnterState(Context(_t), _iAction));
		ASSERT_TRUE(_pToken->OnLeaveState(Context(_t + 1.0f), m_A3));
		_pToken->RefreshQueue(Context(_t + 1.0f));
		_pToken->RefreshQueue(Context(_t + 1.2f));
		ASSERT_EQ(_pToken->GetNumStateInstances(), 0);
	};
	CWAGI_Token* pToken = Token(8);
	// Action 2 leaves an endless enter blend behind, with an end of -2 s and an inverse of -1. Any
	// of that surviving the reuse would differ from what action 1 sets.
	EnterLeavePrune(pToken, 10.0f, m_A2);

	// The next enter takes the pruned one back with a new one's fields, set up and
	// entered as if it had just been made: compared with a token that never pruned.
	const CDA_MemoryManager::SBlockCounts Start = CDA_MemoryManager::GetThreadSystemBlocks();
	ASSERT_TRUE(pToken->OnEnterState(Context(20.0f), m_A1));
	// The count is closed before token 9 is made, since building a new token and its queue may
	// allocate and would spoil the result.
	const CDA_MemoryManager::SBlockCounts End = CDA_MemoryManager::GetThreadSystemBlocks();
	EXPECT_EQ(End.m_nAllocs - Start.m_nAllocs, 0);
	CWAGI_Token* pFresh = Token(9);
	ASSERT_TRUE(pFresh->OnEnterState(Context(20.0f), m_A1));
	ASSERT_EQ(pToken->GetNumStateInstances(), 1);
	const CWAGI_StateInstance& R = *pToken->GetStateInstance(0);
	const CWAGI_StateInstance& F = *pFresh->GetStateInstance(0);
	EXPECT_EQ(R.m_pAGI, &m_AGI);
	EXPECT_EQ(R.m_pToken, pToken);
	EXPECT_EQ(R.m_PMFlags, F.m_PMFlags);
	EXPECT_EQ(R.m_QueueTime, F.m_QueueTime);
	EXPECT_EQ(R.m_iEnterAction, F.m_iEnterAction);
	EXPECT_EQ(R.m_iState, F.m_iState);
	EXPECT_EQ(R.m_Priority, F.m_Priority);
	EXPECT_EQ(R.m_iLoopControlAnimLayer, F.m_iLoopControlAnimLayer);
	EXPECT_EQ(R.m_AnimLoopDuration, F.m_AnimLoopDuration);
	EXPECT_EQ(R.m_bHasAnimation, F.m_bHasAnimation);
	EXPECT_EQ(R.m_EnterTime, F.m_EnterTime);
	EXPECT_EQ(R.m_EnterBlendDuration, F.m_EnterBlendDuration);
	EXPECT_EQ(R.m_EnterBlendDelay, F.m_EnterBlendDelay);
	EXPECT_EQ(R.m_AnimTimeOffset, F.m_AnimTimeOffset);
	EXPECT_EQ(R.m_AnimTimeOffsetType, F.m_AnimTimeOffsetType);
	EXPECT_EQ(R.m_EnterBlendStart, F.m_EnterBlendStart);
	EXPECT_EQ(R.m_EnterBlendEnd, F.m_EnterBlendEnd);
	EXPECT_EQ(R.m_EnterBlendInvDuration, F.m_EnterBlendInvDuration);
	// Not left: the earlier state instance's leave is gone.
	EXPECT_EQ(R.m_iLeaveAction, -1);
	EXPECT_EQ(R.m_LeaveTime, AGI_TimeUnset());
	EXPECT_EQ(R.m_LeaveBlendDuration, 0.0f);
	EXPECT_EQ(R.m_LeaveBlendDelay, 0.0f);
	EXPECT_EQ(R.m_LeaveBlendStart, AGI_TimeUnset());
	EXPECT_EQ(R.m_LeaveBlendEnd, AGI_TimeUnset());
	EXPECT_EQ(R.m_LeaveBlendInvDuration, 0.0f);
	EXPECT_EQ(pToken->GetTokenStateInstance(), &R);
	EXPECT_TRUE(pToken->m_PlayingSIID == R.GetSIID());

	// Cycles of entering, leaving and pruning allocate nothing once the queue is warm.
	const CDA_MemoryManager::SBlockCounts CycleStart = CDA_MemoryManager::GetThreadSystemBlocks();
	// The entry from 20 s has to be left and pruned first, because every cycle expects to end with
	// an empty queue. The cycles start 2 s apart and last 1.2 s, so they never overlap and their
	// queue times keep rising.
	ASSERT_TRUE(pToken->OnLeaveState(Context(21.0f), m_A3));
	pToken->RefreshQueue(Context(21.0f));
	pToken->RefreshQueue(Context(21.2f));
	for (int i = 0; i < 10; i++)
		EnterLeavePrune(pToken, 30.0f + fp32(i) * 2.0f, m_A0);
	EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - CycleStart.m_nAllocs, 0);
}

TEST_F(AGIQueue, AQueueHoldsAtMost255StateInstances)
{
	// Every enter leaves the one before: the oldest left ones make room.
	CWAGI_Token* pToken = Token(6);
	// No refresh runs in this loop, so any room has to be made by the enter itself.
	for (int i = 0; i < 300; i++)
	{
		const CWAGI_Context C = Context(10.0f + fp32(i));
		if (i)
		{
			ASSERT_TRUE(pToken->OnLeaveState(C, m_A3));
		}
		ASSERT_TRUE(pToken->OnEnterState(C, m_A0)) << i;
		ASSERT_LE(pToken->GetNumStateInstances(), 255) << i;
	}
	ASSERT_EQ(pToken->GetNumStateInstances(), 255);
	// Entries were queued at 10 s to 309 s. Keeping 255 of the 300 drops the 45 oldest, which
	// makes 55 s the first one left.
	EXPECT_EQ(pToken->GetStateInstance(0)->m_QueueTime, Secs(55.0f));
	EXPECT_EQ(pToken->GetTokenStateInstance()->m_QueueTime, Secs(309.0f));
	EXPECT_EQ(pToken->ResolvePlayingSIID(), 254);

	// Nothing left to drop: the 256th is refused.
	CWAGI_Token* pFull = Token(7);
	for (int i = 0; i < 255; i++)
		ASSERT_TRUE(pFull->OnEnterState(Context(10.0f + fp32(i)), m_A0)) << i;
	// Without a left entry to discard, the enter fails and the queue stays as it was. The caller
	// learns of it by the false result, and the console gets one error line.
	EXPECT_FALSE(pFull->OnEnterState(Context(300.0f), m_A0));
	EXPECT_EQ(pFull->GetNumStateInstances(), 255);
	EXPECT_EQ(Lines("ERROR: AGI Token 7"),
		std::vector<std::string>{"ERROR: AGI Token 7 has 255 state instances in its queue, none of them left."});
}

TEST_F(AGIQueue, PredictionMissRemoveEndsAStateInstanceNow)
{
	CWAGI_Token* pToken = Token(0);
	const CWAGI_Context Now = Context(20.0f);
	// Never entered: every time becomes now.
	CWAGI_StateInstance Fresh(CWAGI_SIID(Secs(19.0f), 1), &m_AGI, pToken);
	// Non-zero values, so that the reset to 0 below is visible.
	Fresh.m_EnterBlendInvDuration = Fresh.m_LeaveBlendInvDuration = 3.0f;
	Fresh.PredictionMiss_Remove(Now);
	for (const CFixedTime* pTime : {&Fresh.m_EnterTime, &Fresh.m_EnterBlendStart, &Fresh.m_EnterBlendEnd,
			 &Fresh.m_LeaveTime, &Fresh.m_LeaveBlendStart, &Fresh.m_LeaveBlendEnd})
		EXPECT_EQ(*pTime, Now.m_GameTime);
	EXPECT_EQ(Fresh.m_EnterBlendInvDuration, 0.0f);
	EXPECT_EQ(Fresh.m_LeaveBlendInvDuration, 0.0f);
	EXPECT_EQ(Fresh.m_PMFlags, AGI_SIPMFLAGS_REMOVED);

	// Left with the blend still running: it ends now; already ended: unchanged.
	CWAGI_StateInstance Left(CWAGI_SIID(Secs(19.0f), 1), &m_AGI, pToken);
	// The leave blend runs from 19.5 s to 21 s and is cut at 20 s. The leave time moves up to 20 s
	// too, while the enter time stays at 19 s because this state had really been entered.
	Left.m_EnterTime = Secs(19.0f);
	Left.m_LeaveTime = Secs(19.5f);
	Left.m_LeaveBlendStart = Secs(19.5f);
	Left.m_LeaveBlendEnd = Secs(21.0f);
	Left.m_LeaveBlendInvDuration = 0.5f;
	Left.PredictionMiss_Remove(Now);
	EXPECT_EQ(Left.m_LeaveTime, Now.m_GameTime);
	EXPECT_EQ(Left.m_LeaveBlendEnd, Now.m_GameTime);
	EXPECT_EQ(Left.m_LeaveBlendInvDuration, 0.0f);
	EXPECT_EQ(Left.m_EnterTime, Secs(19.0f));
	// The same object now has a leave blend from 18 s to 19 s, over before 20 s. Moving those
	// times to now would make a finished leave look recent.
	Left.m_LeaveTime = Left.m_LeaveBlendStart = Secs(18.0f);
	Left.m_LeaveBlendEnd = Secs(19.0f);
	Left.m_LeaveBlendInvDuration = 2.0f;
	Left.PredictionMiss_Remove(Now);
	EXPECT_EQ(Left.m_LeaveTime, Secs(18.0f));
	EXPECT_EQ(Left.m_LeaveBlendEnd, Secs(19.0f));
	EXPECT_EQ(Left.m_LeaveBlendInvDuration, 2.0f);
}
