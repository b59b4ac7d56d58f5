// The per-tick evaluation: the first refresh, the earliest action of a tree (nested
// trees in the order they are asked), actions on other tokens, chains through states
// without animation, the cut-off of endless graphs, the debug lines, callbacks that
// change the instance under it, and a golden trace of a compiled graph.
#include "AGITestSupport.h"

#include "WObjCore.h"
#include "WorldDoubles.h"

#include "TestSystem.h"

using namespace NAGITest;

namespace
{
class AGIRefresh : public AGITest
{
public:
	CHandGraph m_G;
	int m_nEvaluations[CTestInterface::NUMIDS] = {};

	// A condition on property _i, counted, holding from _Fraction on while *_pbHolds.
	void Condition(int _i, const bool* _pbHolds, fp32 _Fraction)
	{
		m_Interface.m_lfnCondition[_i] = [=, this](const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
			m_nEvaluations[_i]++;
			f = _Fraction;
			return *_pbHolds;
		};
	}
	int16 State(int _iToken) { return m_AGI.GetTokenFromID(int8(_iToken)) ? m_AGI.GetTokenFromID(int8(_iToken))->GetStateIndex() : -2; }
};

// A chain S0 -(1 at 0.95)-> S1 -(2)-> S2 -(3)-> S3; S0 and S3 animated, S1 animated
// only when asked.
void BuildChain(CHandGraph& _G, bool _bS1Animated)
{
	const int16 L = int16(_G.Layer(0));
	_G.Action(0);  // start -> S0
	_G.Action(1);  // S0's
	_G.Action(2);  // S1's
	_G.Action(3);  // S2's
	_G.State(int16(_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 1, L, 1);
	_G.State(int16(_G.Node(2, 0x40, XRAG_BRANCH_FAIL)), 2, _bS1Animated ? L : int16(-1), _bS1Animated ? 1 : 0);
	_G.State(int16(_G.Node(3, 0x40, XRAG_BRANCH_FAIL)), 3);
	_G.State(-1, -1, L, 1);
}
} // namespace

TEST_F(AGIRefresh, TheFirstRefreshStartsTheGraphAtTimeZero)
{
	// S0's tree: property 1 -> action 1 (no target, no effects).
	m_G.Action(0);
	m_G.Action(-1);
	m_G.State(int16(m_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 1, int16(m_G.Layer(0)), 1);
	CFixedTime Start = CFixedTime(-1.0f), End = CFixedTime(-1.0f);
	m_Interface.m_lfnCondition[1] = [&](const CWAGI_Context& C, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
		m_nEvaluations[1]++;
		Start = C.m_GameTime;
		End = C.GetEndTime();
		f = 0.0f;
		return true;
	};
	Use(m_G.m_spGraph);
	m_AGI.Refresh(Context(100.0f));
	EXPECT_EQ(m_AGI.m_RefreshCount, 1);
	ASSERT_EQ(m_AGI.GetNumTokens(), 1);
	EXPECT_EQ(m_AGI.GetToken(0)->GetTokenID(), 0);
	EXPECT_EQ(State(0), 0);
	EXPECT_EQ(m_Interface.m_lTrace, std::vector<std::string>{"enter 0.0000 token 0 state 0 action 0"});
	EXPECT_EQ(Start, CFixedTime());
	EXPECT_EQ(End, CFixedTime() + CFixedTime(100.05f));
	// The action without target and effects at fraction 0 ends the token's refresh,
	// 1 ms of the span on (the span is 100.05 s, so 0.1 s).
	EXPECT_EQ(m_nEvaluations[1], 1);
	EXPECT_NEAR(m_AGI.GetToken(0)->m_EvalTime.GetTime(), 0.10005f, 1e-6f);
	CWAGI_Context C = Context(100.05f);
	EXPECT_EQ(m_AGI.GetToken(0)->Refresh(C), AGI_TOKENREFRESH_FIRED);
	EXPECT_EQ(m_nEvaluations[1], 2);
	m_AGI.Refresh(Context(100.1f));
	EXPECT_EQ(m_nEvaluations[1], 3);
	EXPECT_EQ(m_AGI.m_RefreshCount, 2);

	// An overlay freezes the graph: counted, nothing evaluated.
	m_AGI.SetOverlayAnim(3, 0, 100.0f);
	m_AGI.Refresh(Context(100.15f));
	EXPECT_EQ(m_AGI.m_RefreshCount, 3);
	EXPECT_EQ(m_nEvaluations[1], 3);
}

TEST_F(AGIRefresh, TheActionPossibleFirstWinsTheTree)
{
	// Node 0: property 1 -> action +0 (S1), else node 1: property 2 -> action +1 (S2).
	struct SCase
	{
		fp32 m_TrueFraction, m_FalseFraction;
		bool m_bTrueHolds;
		int m_State;
	} lCases[] = {
		{0.3f, 0.3f, true, 1},  // a tie goes to the true branch
		{0.3f, 0.2f, true, 2},  // the false branch's action comes first
		{0.2f, 0.3f, true, 1},
		{0.0f, 0.3f, false, 2}, // only the false branch fires
	};
	for (const SCase& Case : lCases)
	{
		CHandGraph G;
		G.Action(0);
		G.Action(1);
		G.Action(2);
		const int16 L = int16(G.Layer(0));
		const int16 iRoot = int16(G.Node(1, 0x40, 1));
		G.Node(2, 0x41, XRAG_BRANCH_FAIL);
		G.State(iRoot, 1, L, 1);
		G.State(-1, -1, L, 1);
		G.State(-1, -1, L, 1);
		bool bArmed = false;
		m_Interface.m_lfnCondition[1] = [&](const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
			f = Case.m_TrueFraction;
			return bArmed && Case.m_bTrueHolds;
		};
		m_Interface.m_lfnCondition[2] = [&](const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
			f = Case.m_FalseFraction;
			return bArmed;
		};
		m_AGI.Clear();
		m_AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
		m_AGI.SetResourceIndex_AnimList(LIST_INDEX);
		Use(G.m_spGraph);
		m_AGI.Refresh(Context(10.0f));
		bArmed = true;
		m_AGI.Refresh(Context(10.05f));
		EXPECT_EQ(State(0), Case.m_State) << Case.m_TrueFraction << " " << Case.m_FalseFraction;
		// Fired at the fraction of the winning branch.
		const fp32 f = (Case.m_State == 1) ? Case.m_TrueFraction : Case.m_FalseFraction;
		EXPECT_EQ(m_AGI.GetToken(0)->GetEnterStateTime(), Secs(10.05f) + Secs(f * 0.05f));
	}
}

TEST_F(AGIRefresh, NestedTreesTakeTheEarliestActionAndAskInTreeOrder)
{
	// Node 0: property 1 -> node 1, else node 2. Node 1: property 2 -> action +0 (S1),
	// else action +1 (S2) at node 1's fraction. Node 2: property 3 -> action +2 (S3).
	// A true branch starts at the later of its condition's fraction and its node's.
	struct SCase
	{
		bool m_bHolds1;
		fp32 m_Fraction1, m_Fraction2;
		bool m_bHolds3;
		int m_State;
		fp32 m_At;
	} lCases[] = {
		{true, 0.2f, 0.1f, true, 1, 0.2f},  // S1 from 0.2 (its node's), before S3 at 0.4
		{true, 0.2f, 0.5f, true, 2, 0.2f},  // S1 only from 0.5: node 1's false action first
		{true, 0.5f, 0.1f, true, 3, 0.4f},  // the whole true side only from 0.5
		{true, 0.4f, 0.0f, true, 1, 0.4f},  // a tie at 0.4 goes to the true side
		{false, 0.2f, 0.1f, true, 3, 0.4f}, // node 1 is never asked
		{false, 0.2f, 0.1f, false, 0, 0.0f},
	};
	for (const SCase& Case : lCases)
	{
		CHandGraph G;
		for (int a = 0; a < 4; a++)
			G.Action(int16(a));
		const int16 L = int16(G.Layer(0));
		const int16 iRoot = int16(G.Node(1, 1, 2));
		G.Node(2, 0x40, 0x41);
		G.Node(3, 0x42, XRAG_BRANCH_FAIL);
		G.State(iRoot, 1, L, 1);
		for (int s = 1; s < 4; s++)
			G.State(-1, -1, L, 1);
		bool bArmed = false;
		std::vector<int> lAsked;
		auto Set = [&](int _i, bool _bHolds, fp32 _Fraction) {
			m_Interface.m_lfnCondition[_i] = [&, _i, _bHolds, _Fraction](const CWAGI_Context&, const CXRAG_ICallbackParams*,
												 uint8, fp32, fp32& f) {
				lAsked.push_back(_i);
				f = _Fraction;
				return bArmed && _bHolds;
			};
		};
		Set(1, Case.m_bHolds1, Case.m_Fraction1);
		Set(2, true, Case.m_Fraction2);
		Set(3, Case.m_bHolds3, 0.4f);
		m_AGI.Clear();
		m_AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
		m_AGI.SetResourceIndex_AnimList(LIST_INDEX);
		Use(G.m_spGraph);
		m_AGI.Refresh(Context(10.0f));
		bArmed = true;
		lAsked.clear();
		m_AGI.Refresh(Context(10.05f));
		EXPECT_EQ(State(0), Case.m_State) << Case.m_Fraction1 << " " << Case.m_Fraction2;
		// Each condition once, a true side before the rest of the chain.
		EXPECT_EQ(lAsked, Case.m_bHolds1 ? std::vector<int>({1, 2, 3}) : std::vector<int>({1, 3}));
		if (Case.m_State != 0)
		{
			EXPECT_EQ(m_AGI.GetToken(0)->GetEnterStateTime(), Secs(10.05f) + Secs(Case.m_At * 0.05f));
		}
	}
}

TEST_F(AGIRefresh, AnActionOnAnotherTokenCreatesItAndStepsThisOne)
{
	m_G.Action(0);
	m_G.Action(1, 1); // S1 on token 1
	const int16 L = int16(m_G.Layer(0));
	m_G.State(int16(m_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 1, L, 1);
	m_G.State(-1, -1, L, 1);
	bool bArmed = false;
	m_Interface.m_lfnCondition[1] = [&](const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
		f = 0.0f;
		return bArmed && !m_AGI.GetTokenFromID(1);
	};
	Use(m_G.m_spGraph);
	m_AGI.Refresh(Context(10.0f));
	bArmed = true;
	m_AGI.Refresh(Context(10.05f));
	ASSERT_EQ(m_AGI.GetNumTokens(), 2);
	EXPECT_EQ(State(0), 0);
	EXPECT_EQ(State(1), 1);
	// The firing point moved on by 1 ms: the span times 0.001 is less.
	EXPECT_EQ(m_AGI.GetTokenFromID(1)->GetEnterStateTime(), Secs(10.05f) + Secs(0.001f));
	EXPECT_EQ(m_Interface.m_lTrace.back(), "enter 10.0510 token 1 state 1 action 1");
	EXPECT_NEAR((m_AGI.GetTokenFromID(0)->m_EvalTime - Context(10.05f).GetEndTime()).GetTime(), 0.0f, 1e-6f);

	// No token -1 can be made.
	m_AGI.MoveAction(Context(11.0f), -1, 1);
	EXPECT_EQ(Lines("ERROR: Can't"), std::vector<std::string>{"ERROR: Can't create AGI Token -1."});
	EXPECT_EQ(m_AGI.GetNumTokens(), 2);
}

TEST_F(AGIRefresh, StatesWithoutAnimationAreFollowedInOneTick)
{
	for (bool bS1Animated : {false, true})
	{
		CHandGraph G;
		BuildChain(G, bS1Animated);
		bool bArmed = false;
		Condition(1, &bArmed, 0.95f);
		Condition(2, &bArmed, 0.0f);
		Condition(3, &bArmed, 0.0f);
		m_AGI.Clear();
		m_AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
		m_AGI.SetResourceIndex_AnimList(LIST_INDEX);
		Use(G.m_spGraph);
		m_AGI.Refresh(Context(10.0f));
		bArmed = true;
		m_AGI.Refresh(Context(10.05f));
		// Fired late in the tick: an animated state waits for the next tick.
		EXPECT_EQ(State(0), bS1Animated ? 1 : 3) << bS1Animated;
	}
}

TEST_F(AGIRefresh, AGraphThatConsumesNoTimeIsCutOff)
{
	// S1 moves into itself at once, for ever.
	m_G.Action(0);
	m_G.Action(1);
	m_G.Action(1);
	const int16 L = int16(m_G.Layer(0));
	m_G.State(int16(m_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 1, L, 1);
	m_G.State(int16(m_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 2, L, 1);
	bool bArmed = false;
	Condition(1, &bArmed, 0.0f);
	Use(m_G.m_spGraph);
	NWorldTest::CTestWorldServer Server;
	NWorldTest::CTestWorldClient Client;
	for (CWorld_PhysState* pWorld : {static_cast<CWorld_PhysState*>(&Server), static_cast<CWorld_PhysState*>(&Client)})
	{
		m_AGI.Clear();
		m_AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
		m_AGI.SetResourceIndex_AnimList(LIST_INDEX);
		m_Log.Clear();
		bArmed = false;
		CWAGI_Context C = Context(10.0f);
		C.m_pWPhysState = pWorld;
		m_AGI.Refresh(C);
		bArmed = true;
		m_nEvaluations[1] = 0;
		C.m_GameTime = Secs(10.05f);
		m_AGI.Refresh(C);
		EXPECT_EQ(m_nEvaluations[1], 101);
		const char* pTag = pWorld->IsServer() ? "(Server)" : "(Client)";
		EXPECT_EQ(Lines(pTag), std::vector<std::string>{std::string(pTag) +
														" ERROR: AGI::Refresh() - Possible infinite refreshs for Token 0 in State 1. Breaking out..."});
		EXPECT_EQ(State(0), 1);
		EXPECT_LE(m_AGI.GetToken(0)->GetNumStateInstances(), 255);
	}
}

TEST_F(AGIRefresh, DebugLinesForServerPlayerObjectsOnly)
{
	NTestSupport::CSystemScope System;
	System.m_pSystem->m_spEnv->AddKey("AGI_DEBUG_FLAGS", "5");
	// S0 (animated) moves at 0.5 into S1, which has no animation and no tree.
	m_G.Action(0);
	m_G.Action(1);
	m_G.State(int16(m_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 1, int16(m_G.Layer(0)), 1);
	m_G.State(-1, -1);
	bool bArmed = false;
	Condition(1, &bArmed, 0.5f);
	Use(m_G.m_spGraph);
	NWorldTest::CTestWorldServer Server;
	NWorldTest::CTestWorldClient Client;
	TPtr<CWObject_CoreData> spPlayer = new CWObject_CoreData, spOther = new CWObject_CoreData;
	spPlayer->m_iObject = 1;
	spPlayer->m_PhysState.m_ObjectFlags = OBJECT_FLAGS_PLAYER;
	spOther->m_iObject = 1;
	spOther->m_PhysState.m_ObjectFlags = OBJECT_FLAGS_CHARACTER;
	struct SCase
	{
		CWorld_PhysState* m_pWorld;
		CWObject_CoreData* m_pObj;
		bool m_bLines;
	} lCases[] = {{&Server, spPlayer, true}, {&Server, spOther, false}, {&Client, spPlayer, false}, {nullptr, spPlayer, false}};
	for (const SCase& Case : lCases)
	{
		m_AGI.Clear();
		m_AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
		m_AGI.SetResourceIndex_AnimList(LIST_INDEX);
		m_Log.Clear();
		bArmed = false;
		CWAGI_Context C = Context(10.0f);
		C.m_pWPhysState = Case.m_pWorld;
		C.m_pObj = Case.m_pObj;
		m_AGI.Refresh(C);
		bArmed = true;
		C.m_GameTime = Secs(10.05f);
		m_AGI.Refresh(C);
		EXPECT_EQ(State(0), 1);
		const std::vector<std::string> lLines = m_Log.Lines();
		auto Count = [&](const std::string& _Part) {
			return std::count_if(lLines.begin(), lLines.end(), [&](const std::string& s) { return s.find(_Part) != std::string::npos; });
		};
		const int n = Case.m_bLines ? 1 : 0;
		EXPECT_EQ(Count("(Server, iObj 1 ("), 2 * n); // the start state, then S1
		EXPECT_EQ(Count(") TokenID 0, GameTime 10.0750, iAction 1 '' -> State1"), n);
		EXPECT_EQ(Count(") TokenID 0, GameTime 0.0000, iAction 0 '' -> State0, iAnim 0"), n);
		EXPECT_EQ(Count("(SERVER, iObj 1 ("), 4 * n); // token lines of both refreshes, split, action
		EXPECT_EQ(Count(", GameTime 10.0500 - 10.1000, StateTime 0.0000, AnimLoopTime 0.0000) Token0, State0 (N/A)"), n);
		EXPECT_EQ(Count("Splitting at 0.5000"), n);
		EXPECT_EQ(Count("((SERVER, iObj 1 ("), 2 * n);
		EXPECT_EQ(Count("Token::Refresh() ((SERVER, iObj 1 ("), n);
		EXPECT_EQ(Count("), GameTime 10.0750)) Action1 ()"), n);
		EXPECT_EQ(Count("(Server) WARNING: Token0 in State1 has no animation."), n);
		EXPECT_EQ(Count("CLIENT"), 0);
		EXPECT_EQ(Count("(Client"), 0);
	}
}

TEST_F(AGIRefresh, CallbacksMayCreateTokensAndEnqueueUnderTheCaller)
{
	// S0 fires action 1 (effect 5, moves into S1) once; the effect starts token 9 and the
	// property refresh of S1 enqueues on its own token while the caller holds S1's
	// state instance.
	m_G.Action(0);
	m_G.Action(1, XRAG_TOKEN_CURRENT, 0.0f, 0.0f, int16(m_G.Effect(5)), 1);
	m_G.Action(0);
	const int16 L = int16(m_G.Layer(0));
	m_G.State(int16(m_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 1, L, 1);
	m_G.State(int16(m_G.Node(3, 0x40, XRAG_BRANCH_FAIL)), 2, L, 1);
	bool bArmed = false, bNever = false;
	Condition(3, &bNever, 0.0f);
	m_Interface.m_lfnCondition[1] = [&](const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
		f = 0.0f;
		return bArmed && m_AGI.GetTokenFromID(0)->GetStateIndex() == 0 && !m_AGI.GetTokenFromID(9);
	};
	m_Interface.m_lfnEffect[5] = [&](const CWAGI_Context& C, const CXRAG_ICallbackParams*) {
		for (int8 i = 9; i < 20; i++)
			m_AGI.MoveAction(C, i, 2);
	};
	int nHeld = 0;
	m_Interface.m_fnStateInstanceProperties = [&](const CWAGI_Context& C, const CWAGI_StateInstance* pSI) {
		if (pSI->m_iState != 1 || nHeld++)
			return;
		CWAGI_Token* pToken = static_cast<CWAGI_Token*>(pSI->m_pToken);
		for (int i = 0; i < 20; i++)
			pToken->CreateAndEnqueueStateInstance(C, CWAGI_SIID(C.m_GameTime + Secs(1.0f + fp32(i)), 2));
		EXPECT_EQ(pSI->m_iState, 1); // still readable
		EXPECT_EQ(pSI->m_pToken, pToken);
	};
	Use(m_G.m_spGraph);
	m_AGI.Refresh(Context(10.0f));
	bArmed = true;
	m_AGI.Refresh(Context(10.05f));
	EXPECT_EQ(m_AGI.GetNumTokens(), 12);
	EXPECT_EQ(State(9), 0);
	EXPECT_EQ(State(19), 0);
	// S0 went when S1 had blended in (at once, blend 0); the state instances enqueued
	// last are not set up, so the token stops there.
	EXPECT_EQ(nHeld, 1);
	EXPECT_EQ(m_AGI.GetTokenFromID(0)->GetNumStateInstances(), 21);
	EXPECT_EQ(m_AGI.GetTokenFromID(0)->GetStateInstance(0)->m_iState, 1);
}

// ---------------------------------------------------------------------------------
// A compiled graph: IDLE goes to WALK when GO holds (effect STEP(1, 2), blend 0.2), WALK
// ends its token when STOP holds. The trace is the interface's record of enters and
// effects; the times are worked out from the ticks below.
// ---------------------------------------------------------------------------------
TEST_F(AGIRefresh, GoldenTraceOfACompiledGraph)
{
	NTestSupport::CTempFolder Folder;
	const spCXRAG spGraph = CompileGraph("*ANIMGRAPH {"
										 " *DECLARATIONS { *PROPERTIES { *GO 1 *STOP 2 } *OPERATORS { *\"=\" 0 *\"!=\" 1 }"
										 "  *EFFECTS { *STEP 4 } *STATECONSTANTS { *TARGET 10 } }"
										 " *STATES IDLE {"
										 "  *IDLE { *ANIMATION 0 *CONSTANTS { *TARGET 1581056 } *ACTIONS {"
										 "   *ACTIONGO { *MOVETOKEN { *TARGETSTATE WALK *ANIMBLENDDURATION 0.2 }"
										 "    *EFFECTS { *STEP(1, 2) } *CONDITIONSET { *GO } } } }"
										 "  *WALK { *ANIMATION 1 *ACTIONS {"
										 "   *ACTIONSTOP { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *STOP } } } } } }",
		Folder.m_Path);
	ASSERT_NE(spGraph.Get(), nullptr);
	bool bGo = false, bStop = false;
	Condition(1, &bGo, 0.5f);
	Condition(2, &bStop, 0.0f);
	Use(spGraph);

	m_AGI.Refresh(Context(100.0f));
	EXPECT_EQ(m_AGI.GetTokenStateConstantValueDef(Context(100.0f), 0, 10, int32(0)), 0x182000);
	bGo = true;
	m_AGI.Refresh(Context(100.05f)); // GO at half the tick: 100.075
	EXPECT_EQ(State(0), 1);
	EXPECT_EQ(m_AGI.GetTokenStateConstantValueDef(Context(100.05f), 0, 10, int32(0)), 0);
	bGo = false;
	bStop = true;
	m_AGI.Refresh(Context(100.1f)); // STOP at once: the token's queue is left
	EXPECT_EQ(m_AGI.GetNumTokens(), 1);
	EXPECT_EQ(State(0), -1);
	EXPECT_EQ(m_AGI.GetToken(0)->GetNumStateInstances(), 2);
	// IDLE goes once WALK has blended in over it (100.075 + 0.2); WALK is alone then,
	// its leave has ended, and the token with it.
	m_AGI.Refresh(Context(100.25f));
	EXPECT_EQ(m_AGI.GetToken(0)->GetNumStateInstances(), 2);
	m_AGI.Refresh(Context(100.3f));
	EXPECT_EQ(m_AGI.GetNumTokens(), 0);

	EXPECT_EQ(m_Interface.m_lTrace, (std::vector<std::string>{
										"enter 0.0000 token 0 state 0 action 0",
										"effect 4 at 100.0750 (1.000 2.000)",
										"enter 100.0750 token 0 state 1 action 1",
										"enter 100.1000 token 0 state 32768 action 2",
									}));
	// The fifth refresh starts the graph again from its start action.
	m_AGI.Refresh(Context(100.35f));
	EXPECT_EQ(m_Interface.m_lTrace.back(), "enter 0.0000 token 0 state 0 action 0");
	EXPECT_EQ(m_AGI.m_RefreshCount, 6);
}
