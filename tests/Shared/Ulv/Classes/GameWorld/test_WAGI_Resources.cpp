// The instance's resources (kept, released, refused), its state constants and the
// dispatch of the owner's callback tables.
#include "AGITestSupport.h"

using namespace NAGITest;

namespace
{
// S0 animated, with constants (3: 1.5), (3: 2.5), (0: 7), (10: 0x182000).
class AGIResources : public AGITest
{
public:
	CHandGraph m_G;
	void SetUp() override
	{
		AGITest::SetUp();
		m_G.Action(0);
		m_G.State(-1, -1, int16(m_G.Layer(0)), 1);
		CXRAG_State_Full& S = m_G.GetState(0);
		S.m_iBaseConstant = int16(m_G.Constant(3, CXRAG_TypedValue(1.5f)));
		m_G.Constant(3, CXRAG_TypedValue(2.5f));
		m_G.Constant(0, CXRAG_TypedValue(int32(7)));
		m_G.Constant(10, CXRAG_TypedValue(int32(0x182000)));
		S.m_nConstants = 4;
		Use(m_G.m_spGraph);
	}
};
} // namespace

TEST_F(AGIResources, IndicesThatStopResolvingKeepWhatWasResolved)
{
	m_AGI.Refresh(Context(1.0f));
	ASSERT_TRUE(m_AGI.m_bResourcesValid);
	ASSERT_EQ(m_AGI.GetNumTokens(), 1);
	const CXRAG* pGraph = m_AGI.m_spAnimGraph;
	const CXRAG_AnimList* pList = m_AGI.m_spAnimList;

	// A list resource under the graph index, an index out of range, an empty entry, a
	// failed resource: the graph played last stays, and so does the instance.
	TPtr<CWRes_AnimGraph> spFailed = new CWRes_AnimGraph;
	spFailed->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
	spFailed->m_spAnimGraph = new CXRAG;
	spFailed->m_Flags = WRESOURCE_FAILED;
	m_spMapData->m_lspResources.SetLen(5);
	m_spMapData->m_lspResources[4] = spCWResource(spFailed.Get());
	for (int iRes : {int(LIST_INDEX), 7, -3, 3, 4, 0})
	{
		m_AGI.SetResourceIndex_AnimGraph(iRes);
		m_AGI.RefreshAllResources(Context(1.05f));
		EXPECT_TRUE(m_AGI.m_bResourcesValid) << iRes;
		EXPECT_EQ(m_AGI.m_spAnimGraph.Get(), pGraph) << iRes;
		EXPECT_EQ(m_AGI.m_spAnimList.Get(), pList) << iRes;
	}
	EXPECT_EQ(m_spMapData->GetResource_AnimGraph(4), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_AnimGraph(LIST_INDEX), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_AnimList(GRAPH_INDEX), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_AnimList(LIST_INDEX), m_spListRc.Get());
	EXPECT_EQ(m_spMapData->GetResource_AnimGraph(5), nullptr);
	// A graph resource that holds no graph releases both.
	m_AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
	m_spGraphRc->m_spAnimGraph = nullptr;
	m_AGI.RefreshAllResources(Context(1.1f));
	EXPECT_FALSE(m_AGI.m_bResourcesValid);
	EXPECT_EQ(m_AGI.m_spAnimGraph.Get(), nullptr);
	EXPECT_EQ(m_AGI.m_spAnimList.Get(), nullptr);

	// Without a world and without map data nothing resolves.
	m_spGraphRc->m_spAnimGraph = m_G.m_spGraph;
	CWAGI_Context Bare = Context(1.15f);
	Bare.m_pMapData = nullptr;
	m_AGI.Refresh(Bare);
	EXPECT_FALSE(m_AGI.m_bResourcesValid);
}

// Resources that hold their graph or list already: one of another class id or a
// failed one is refused as the map data's lookup refuses it (the last one stays), a
// sound one is taken. Each case puts one resource at map index 4 and points the graph
// or the list index at it.
TEST_F(AGIResources, ResourcesHoldingTheirDataAreJudgedAsTheLookupJudgesThem)
{
	m_AGI.Refresh(Context(1.0f));
	ASSERT_TRUE(m_AGI.m_bResourcesValid);
	const CXRAG* pGraph = m_AGI.m_spAnimGraph;
	const CXRAG_AnimList* pList = m_AGI.m_spAnimList;
	m_spMapData->m_lspResources.SetLen(5);

	struct SCase
	{
		bool m_bGraph;  // a graph resource under the graph index, else a list under the list index
		uint8 m_iClass; // its class id
		uint8 m_Flags;
		bool m_bTaken; // the instance plays the new one
	};
	const SCase lCases[] = {
		{true, WRESOURCE_CLASS_ANIMGRAPH, 0, true},
		{true, WRESOURCE_CLASS_AGANIMLIST, 0, false},
		{true, WRESOURCE_CLASS_ANIMGRAPH, WRESOURCE_FAILED, false},
		{false, WRESOURCE_CLASS_AGANIMLIST, 0, true},
		{false, WRESOURCE_CLASS_ANIMGRAPH, 0, false},
		{false, WRESOURCE_CLASS_AGANIMLIST, WRESOURCE_FAILED, false},
	};
	for (const SCase& Case : lCases)
	{
		const int iCase = int(&Case - lCases);
		m_AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
		m_AGI.SetResourceIndex_AnimList(LIST_INDEX);
		m_AGI.RefreshAllResources(Context(1.0f));
		TPtr<CXRAG> spNewGraph = new CXRAG;
		spCXRAG_AnimList spNewList = new CXRAG_AnimList;
		spCWResource spRc;
		if (Case.m_bGraph)
		{
			TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
			spGraphRc->m_spAnimGraph = spNewGraph;
			spRc = spCWResource(spGraphRc.Get());
		}
		else
		{
			TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
			spListRc->m_spAnimList = spNewList;
			spRc = spCWResource(spListRc.Get());
		}
		spRc->m_iClass = Case.m_iClass;
		spRc->m_Flags = Case.m_Flags;
		m_spMapData->m_lspResources[4] = spRc;
		if (Case.m_bGraph)
			m_AGI.SetResourceIndex_AnimGraph(4);
		else
			m_AGI.SetResourceIndex_AnimList(4);
		m_AGI.RefreshAllResources(Context(1.05f));
		EXPECT_TRUE(m_AGI.m_bResourcesValid) << iCase;
		const bool bGraphTaken = Case.m_bGraph && Case.m_bTaken, bListTaken = !Case.m_bGraph && Case.m_bTaken;
		EXPECT_EQ(m_AGI.m_spAnimGraph.Get(), bGraphTaken ? spNewGraph.Get() : pGraph) << iCase;
		EXPECT_EQ(m_AGI.m_spAnimList.Get(), bListTaken ? spNewList.Get() : pList) << iCase;
		// The map data's own lookup agrees.
		if (Case.m_bGraph)
			EXPECT_EQ(m_spMapData->GetResource_AnimGraph(4) != nullptr, Case.m_bTaken) << iCase;
		else
			EXPECT_EQ(m_spMapData->GetResource_AnimList(4) != nullptr, Case.m_bTaken) << iCase;
	}
}

namespace
{
// Resources of types derived from the graph and list resources: their data comes from
// their lookups, not from the fields they inherit.
class CDerivedGraphRc : public CWRes_AnimGraph
{
public:
	spCXRAG m_spAnswer;
	CXRAG* GetAnimGraph() override { return m_spAnswer; }
};
class CDerivedListRc : public CWRes_AGAnimList
{
public:
	spCXRAG_AnimList m_spAnswer;
	CXRAG_AnimList* GetAnimList() override { return m_spAnswer; }
};

// A resource of class _iClass to put under a held index: of the derived type TDerived,
// holding _Held in its field and answering _New through its lookup, or of the exact
// type TRc holding _New.
template <class TRc, class TDerived, class TSp>
spCWResource Exchanged(bool _bDerived, TSp TRc::*_pField, const TSp& _Held, const TSp& _New, uint8 _iClass)
{
	TPtr<TRc> spRc;
	if (_bDerived)
	{
		TPtr<TDerived> spDerived = new TDerived;
		(*spDerived).*_pField = _Held;
		spDerived->m_spAnswer = _New;
		spRc = spDerived.Get();
	}
	else
	{
		spRc = new TRc;
		(*spRc).*_pField = _New;
	}
	spRc->m_iClass = _iClass;
	return spCWResource(spRc.Get());
}
} // namespace

// Refreshes that find the resources they hold keep them without the full lookup; a
// resource exchanged under a held index is judged afresh, even when it holds the same
// graph or list in its fields and even after resources of the exact type were seen
// there: one of a derived type answers through its lookup, one of the exact type with
// other data is taken.
TEST_F(AGIResources, ResourcesExchangedUnderHeldIndicesAreJudgedAfresh)
{
	struct SCase
	{
		bool m_bGraph;   // the graph resource is exchanged, else the list resource
		bool m_bDerived; // by one of a derived type, else by one of the exact type
	};
	const SCase lCases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
	fp32 Time = 1.0f;
	for (const SCase& Case : lCases)
	{
		const int iCase = int(&Case - lCases);
		m_spMapData->m_lspResources[GRAPH_INDEX] = spCWResource(m_spGraphRc.Get());
		m_spMapData->m_lspResources[LIST_INDEX] = spCWResource(m_spListRc.Get());
		for (int i = 0; i < 2; i++, Time += 0.05f)
			m_AGI.Refresh(Context(Time));
		ASSERT_TRUE(m_AGI.m_bResourcesValid) << iCase;
		ASSERT_EQ(m_AGI.m_spAnimGraph.Get(), m_G.m_spGraph.Get()) << iCase;
		ASSERT_EQ(m_AGI.m_spAnimList.Get(), m_spListRc->m_spAnimList.Get()) << iCase;

		spCXRAG spNewGraph = new CXRAG;
		spCXRAG_AnimList spNewList = new CXRAG_AnimList;
		const spCWResource spRc = Case.m_bGraph
			? Exchanged<CWRes_AnimGraph, CDerivedGraphRc>(Case.m_bDerived, &CWRes_AnimGraph::m_spAnimGraph, m_G.m_spGraph,
				  spNewGraph, WRESOURCE_CLASS_ANIMGRAPH)
			: Exchanged<CWRes_AGAnimList, CDerivedListRc>(Case.m_bDerived, &CWRes_AGAnimList::m_spAnimList,
				  m_spListRc->m_spAnimList, spNewList, WRESOURCE_CLASS_AGANIMLIST);
		m_spMapData->m_lspResources[Case.m_bGraph ? GRAPH_INDEX : LIST_INDEX] = spRc;
		m_AGI.Refresh(Context(Time));
		Time += 0.05f;
		EXPECT_TRUE(m_AGI.m_bResourcesValid) << iCase;
		EXPECT_EQ(m_AGI.m_spAnimGraph.Get(), Case.m_bGraph ? spNewGraph.Get() : m_G.m_spGraph.Get()) << iCase;
		EXPECT_EQ(m_AGI.m_spAnimList.Get(), Case.m_bGraph ? m_spListRc->m_spAnimList.Get() : spNewList.Get()) << iCase;

		// Back to the first resources: they are taken again.
		m_spMapData->m_lspResources[GRAPH_INDEX] = spCWResource(m_spGraphRc.Get());
		m_spMapData->m_lspResources[LIST_INDEX] = spCWResource(m_spListRc.Get());
		m_AGI.Refresh(Context(Time));
		Time += 0.05f;
		EXPECT_EQ(m_AGI.m_spAnimGraph.Get(), m_G.m_spGraph.Get()) << iCase;
		EXPECT_EQ(m_AGI.m_spAnimList.Get(), m_spListRc->m_spAnimList.Get()) << iCase;
	}
}

TEST_F(AGIResources, AListIndexLeftAtItsStartReleasesTheGraph)
{
	CWAGI AGI;
	AGI.m_pInterface = &m_Interface;
	AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
	EXPECT_EQ(AGI.m_iALRes, -2);
	AGI.Refresh(Context(1.0f));
	EXPECT_FALSE(AGI.m_bResourcesValid);
	EXPECT_EQ(AGI.m_spAnimGraph.Get(), nullptr);
	EXPECT_EQ(AGI.m_spAnimList.Get(), nullptr);
	EXPECT_EQ(AGI.GetNumTokens(), 0);
	EXPECT_EQ(AGI.m_RefreshCount, 1);
	// The token forms find nothing while the resources are not valid.
	EXPECT_EQ(AGI.GetTokenStateConstantValueDef(Context(1.0f), 0, 10, int32(-5)), -5);
}

TEST_F(AGIResources, StateConstants)
{
	m_AGI.Refresh(Context(1.0f));
	const CXRAG_State* pState = m_G.m_spGraph->GetState(0);
	fp32 f = 0.0f;
	int32 i = 0;
	CXRAG_TypedValue V;
	// The first record of an id wins.
	EXPECT_TRUE(m_AGI.GetStateConstantValue_2(pState, 3, f));
	EXPECT_EQ(f, 1.5f);
	EXPECT_TRUE(m_AGI.GetStateConstantValue_2(pState, 0, i));
	EXPECT_EQ(i, 7);
	EXPECT_TRUE(m_AGI.GetStateConstantValue_2(pState, 10, V));
	EXPECT_FALSE(V.IsFloat());
	// An id above 255 never matches (256 would be 0 in the record's byte).
	i = 99;
	EXPECT_FALSE(m_AGI.GetStateConstantValue_2(pState, 256, i));
	EXPECT_EQ(i, 99);
	EXPECT_FALSE(m_AGI.GetStateConstantValue_2(pState, -1, i));
	EXPECT_EQ(m_AGI.GetStateConstantValueDef(pState, 4, 8.5f), 8.5f);
	EXPECT_EQ(m_AGI.GetStateConstantValueDef(pState, 3, int32(0)), 1);
	EXPECT_EQ(m_AGI.GetStateConstantValueDef(pState, 0, 0.0f), 7.0f);
	EXPECT_FALSE(m_AGI.GetStateConstantValue_2(nullptr, 3, f));
	// By state index.
	EXPECT_TRUE(m_AGI.GetStateConstantValue(int16(0), 3, f));
	EXPECT_TRUE(m_AGI.GetStateConstantValue(int16(0), 10, V));
	EXPECT_FALSE(m_AGI.GetStateConstantValue(int16(1), 3, f));
	EXPECT_EQ(m_AGI.GetStateConstantValueDef(int16(0), 3, 0.0f), 1.5f);
	EXPECT_EQ(m_AGI.GetStateConstantValueDef(int16(1), 3, int32(-4)), -4);

	// By token: the character's "target" test reads constant 10 of token 0.
	const CWAGI_Context C = Context(1.05f);
	EXPECT_EQ(m_AGI.GetTokenStateConstantValueDef(C, 0, 10, int32(0)), 0x182000);
	EXPECT_EQ(m_AGI.GetTokenStateConstantValueDef(C, 0, 10, int32(0)), 1581056);
	EXPECT_EQ(m_AGI.GetTokenStateConstantValueDef(C, 0, 3, 0.0f), 1.5f);
	EXPECT_TRUE(m_AGI.GetTokenStateConstantValue(C, 0, 0, i));
	EXPECT_TRUE(m_AGI.GetTokenStateConstantValue(C, 0, 3, f));
	EXPECT_TRUE(m_AGI.GetTokenStateConstantValue(C, 0, 3, V));
	EXPECT_EQ(m_AGI.GetTokenStateConstantValueDef(C, 1, 10, int32(3)), 3); // no such token
	// A token without a current state instance.
	m_AGI.GetToken(0)->GetTokenStateInstance()->m_LeaveTime = Secs(1.0f);
	EXPECT_FALSE(m_AGI.GetTokenStateConstantValue(C, 0, 10, i));
	EXPECT_FALSE(m_AGI.GetTokenStateConstantValue(C, 0, 3, f));
	EXPECT_EQ(m_AGI.GetTokenStateConstantValueDef(C, 0, 10, int32(0)), 0);
	EXPECT_EQ(m_AGI.GetTokenStateConstantValueDef(C, 0, 3, 2.0f), 2.0f);
}

TEST_F(AGIResources, TheCallbackTables)
{
	int nPropertyCalls = 0;
	m_Interface.m_lfnProperty[1] = [&](const CWAGI_Context&, const CXRAG_ICallbackParams*) { return fp32(++nPropertyCalls); };
	m_Interface.m_lfnProperty[2] = [](const CWAGI_Context&, const CXRAG_ICallbackParams* p) { return p ? p->Get(0) : -1.0f; };
	m_Interface.SetCondition(1, true, 0.4f);
	m_Interface.RegisterCallbacks();
	const CWAGI_Context C = Context(1.0f);
	const fp32 lParams[] = {5.0f};
	const CXRAG_ICallbackParams Params(lParams, 1);

	struct SCase
	{
		int m_iProperty, m_iOperator;
		fp32 m_Constant;
		bool m_bResult;
		fp32 m_Fraction;
	} lCases[] = {
		{1, 3, 100.0f, true, 0.4f},  // the condition answers; property and operator unused
		{2, 2, 4.0f, true, 0.0f},    // 5 > 4 through the property and the operator
		{2, 3, 4.0f, false, 0.0f},   // 5 < 4
		{2, 7, 4.0f, false, 0.0f},   // no operator entry
		{5, 0, 0.0f, true, 0.0f},    // no property entry: 0.0 = 0
		{300, 0, 0.0f, true, 0.0f},  // beyond the tables: 0.0
		{-1, 1, 0.0f, false, 0.0f},
	};
	for (const SCase& Case : lCases)
	{
		fp32 Fraction = 0.7f;
		EXPECT_EQ(m_Interface.TestCondition(&C, Case.m_iProperty, &Params, Case.m_iOperator, Case.m_Constant, Fraction),
			Case.m_bResult)
			<< Case.m_iProperty << " " << Case.m_iOperator;
		EXPECT_EQ(Fraction, Case.m_Fraction) << Case.m_iProperty;
	}
	EXPECT_EQ(nPropertyCalls, 0);
	EXPECT_EQ(m_Interface.GetProperty(&C, 1, nullptr), 1.0f);
	EXPECT_EQ(m_Interface.GetProperty(&C, 2, nullptr), -1.0f);
	EXPECT_EQ(m_Interface.GetProperty(&C, 9, &Params), 0.0f);
	EXPECT_EQ(m_AGI.GetProperty(C, 2, &Params), 5.0f);
	EXPECT_TRUE(m_Interface.ApplyOperator(&C, 1, 2.0f, 3.0f));
	EXPECT_FALSE(m_Interface.ApplyOperator(&C, 12, 2.0f, 3.0f));

	// Effect 255 lies beyond a table of 200 entries even when the entry is set.
	m_Interface.m_Effects[255] = m_Interface.m_Effects[4];
	m_Interface.m_nEffects = 200;
	m_Interface.InvokeEffect(&C, 255, &Params);
	m_Interface.InvokeEffect(&C, 40, &Params);
	EXPECT_TRUE(m_Interface.m_lTrace.empty());
	m_Interface.InvokeEffect(&C, 4, &Params);
	m_Interface.m_nEffects = 256;
	m_Interface.InvokeEffect(&C, 255, nullptr);
	EXPECT_EQ(m_Interface.m_lTrace, (std::vector<std::string>{"effect 4 at 1.0000 (5.000)", "effect 4 at 1.0000 ()"}));

	// A missing interface is the owner's error, reported as such.
	CWAGI AGI;
	AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
	AGI.SetResourceIndex_AnimList(LIST_INDEX);
	EXPECT_EQ(NTestSupport::MessageOf([&] { AGI.Refresh(C); }),
		"No anim-graph interface set: the owner sets it before the first refresh.");
}
