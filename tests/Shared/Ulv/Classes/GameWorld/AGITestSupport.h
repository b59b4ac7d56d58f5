// What the tests of the anim-graph instance share: graphs built by hand or compiled
// from source text, a map data holding them as resources, a callback interface whose
// tables call test functions by id and keep a trace, and contexts on a frozen clock.
#ifndef AGITESTSUPPORT_H
#define AGITESTSUPPORT_H

#include "WAGI.h"
#include "WMapData.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include "Misc/MRegistry.h"
#include "XRAnimGraphCompiler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace NAGITest
{
// A graph built record by record (Full records only). Action 0 is the start action.
class CHandGraph
{
	template <class T>
	static int Append(TThinArray<T>& _l, const T& _Value)
	{
		const int i = _l.Len();
		_l.SetLen(i + 1);
		_l[i] = _Value;
		return i;
	}

public:
	spCXRAG m_spGraph = new CXRAG;

	int State(int16 _iBaseNode, int16 _iBaseAction, int16 _iBaseLayer = -1, uint8 _nLayers = 0, int16 _iBaseParam = -1,
		uint32 _Flags0 = 0)
	{
		CXRAG_State_Full S;
		S.m_iBaseNode = _iBaseNode;
		S.m_iBaseAction = _iBaseAction;
		S.m_iBaseAnimLayer = _iBaseLayer;
		S.m_nAnimLayers = _nLayers;
		S.m_iBasePropertyParam = _iBaseParam;
		S.m_Flags[0] = _Flags0;
		return Append(m_spGraph->m_lFullStates, S);
	}
	CXRAG_State_Full& GetState(int _i) { return m_spGraph->m_lFullStates[_i]; }
	int Action(int16 _iTarget, uint8 _MoveToken = XRAG_TOKEN_CURRENT, fp32 _Blend = 0.0f, fp32 _Delay = 0.0f,
		int16 _iBaseEffect = -1, uint8 _nEffects = 0)
	{
		CXRAG_Action_Full A;
		A.m_iTargetState = _iTarget;
		A.m_MoveToken = _MoveToken;
		A.m_AnimBlendDuration = _Blend;
		A.m_AnimBlendDelay = _Delay;
		A.m_iBaseEffectInstance = _iBaseEffect;
		A.m_nEffectInstances = _nEffects;
		const int i = Append(m_spGraph->m_lFullActions, A);
		Append(m_spGraph->m_liActionsMap, int16(i));
		return i;
	}
	// Branch codes: 0x40 + action offset, node offset, or XRAG_BRANCH_FAIL.
	int Node(uint8 _iProperty, int _TrueBranch, int _FalseBranch, int _iOperator = 0, fp32 _Constant = 0.0f,
		int _ParamOffset = 0, int _nParams = 0)
	{
		return Append(m_spGraph->m_lNodes,
			CXRAG_ConditionNode(_iProperty, _ParamOffset, _nParams, _iOperator, _TrueBranch, _FalseBranch, _Constant));
	}
	int Layer(int16 _iAnim)
	{
		CXRAG_AnimLayer_Full L;
		L.m_iAnim = _iAnim;
		const int i = Append(m_spGraph->m_lFullAnimLayers, L);
		Append(m_spGraph->m_liAnimLayersMap, int16(i));
		return i;
	}
	int Effect(uint8 _iEffect, int16 _iParams = -1, uint8 _nParams = 0)
	{
		CXRAG_EffectInstance E;
		E.m_iEffect = _iEffect;
		E.m_iParams = _iParams;
		E.m_nParams = _nParams;
		return Append(m_spGraph->m_lEffectInstances, E);
	}
	int Param(fp32 _Value) { return Append(m_spGraph->m_lCallbackParams, _Value); }
	int Constant(uint8 _ID, const CXRAG_TypedValue& _Value)
	{
		CXRAG_StateConstant C;
		C.m_ID = _ID;
		C.m_Value = _Value;
		return Append(m_spGraph->m_lStateConstants, C);
	}
};

// Compiles an ANIMGRAPH source text written as _Folder/Graph.xrg; null when the compile
// fails.
inline spCXRAG CompileGraph(const std::string& _Text, const std::string& _Folder)
{
	const std::string Path = _Folder + "/Graph.xrg";
	NTestSupport::WriteFile(Path, _Text);
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr());
	spCXRAG spGraph = new CXRAG;
	CXRAG_Compiler Compiler;
	CStr Output;
	return Compiler.Compile(spReg->GetChild(0), spGraph, Path.c_str(), Output) ? spGraph : spCXRAG();
}

// The callback interface: each table entry of an id calls the test function set for that
// id (entries without one stay empty, so the instance's defaults apply). Ids 0-31 can
// hold functions; the counts say how long the tables look.
class CTestInterface : public CWO_ClientData_AnimGraphInterface
{
public:
	enum
	{
		NUMIDS = 32,
		TABLESIZE = 256,
	};
	typedef std::function<bool(const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32&)> FCondition;
	typedef std::function<fp32(const CWAGI_Context&, const CXRAG_ICallbackParams*)> FProperty;
	typedef std::function<bool(fp32, fp32)> FOperator;
	typedef std::function<void(const CWAGI_Context&, const CXRAG_ICallbackParams*)> FEffect;

	FCondition m_lfnCondition[NUMIDS];
	FProperty m_lfnProperty[NUMIDS];
	FOperator m_lfnOperator[NUMIDS];
	FEffect m_lfnEffect[NUMIDS];
	std::function<void(const CWAGI_Context&, const CWAGI_StateInstance*)> m_fnStateInstanceProperties;
	std::vector<std::string> m_lTrace; // enters and effects, as text

	PFN_ANIMGRAPH_CONDITION m_Conditions[TABLESIZE] = {};
	PFN_ANIMGRAPH_PROPERTY m_Properties[TABLESIZE] = {};
	PFN_ANIMGRAPH_OPERATOR m_Operators[TABLESIZE] = {};
	PFN_ANIMGRAPH_EFFECT m_Effects[TABLESIZE] = {};
	int m_TableCount = TABLESIZE;

	// Operators 0 "=", 1 "!=", 2 ">", 3 "<".
	CTestInterface()
	{
		m_lfnOperator[0] = [](fp32 a, fp32 b) { return a == b; };
		m_lfnOperator[1] = [](fp32 a, fp32 b) { return a != b; };
		m_lfnOperator[2] = [](fp32 a, fp32 b) { return a > b; };
		m_lfnOperator[3] = [](fp32 a, fp32 b) { return a < b; };
	}

	void RegisterCallbacks() override
	{
		Fill(std::make_index_sequence<NUMIDS>());
		m_lpfnConditions = m_Conditions;
		m_lpfnProperties = m_Properties;
		m_lpfnOperators = m_Operators;
		m_lpfnEffects = m_Effects;
		m_nConditions = m_nProperties = m_nOperators = m_nEffects = m_TableCount;
	}
	void RefreshStateInstanceProperties(const CWAGI_Context* _pContext, const CWAGI_StateInstance* _pSI) override
	{
		if (m_fnStateInstanceProperties)
			m_fnStateInstanceProperties(*_pContext, _pSI);
	}
	void OnEnterState(const CWAGI_Context* _pContext, int _iToken, int _iState, int _iAction) override
	{
		m_lTrace.push_back(std::string(CStr("enter %.4f token %d state %d action %d", fp64(_pContext->m_GameTime.GetTime()),
			_iToken, _iState, _iAction).Str()));
	}

	// A condition that holds from _Fraction on, or never.
	void SetCondition(int _iProperty, bool _bHolds, fp32 _Fraction = 0.0f)
	{
		m_lfnCondition[_iProperty] = [=](const CWAGI_Context&, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
			f = _Fraction;
			return _bHolds;
		};
	}

private:
	template <int I>
	bool Cond(const CWAGI_Context* _pC, const CXRAG_ICallbackParams* _pP, uint8 _Op, fp32 _K, fp32& _F)
	{
		return m_lfnCondition[I](*_pC, _pP, _Op, _K, _F);
	}
	template <int I>
	fp32 Prop(const CWAGI_Context* _pC, const CXRAG_ICallbackParams* _pP)
	{
		return m_lfnProperty[I](*_pC, _pP);
	}
	template <int I>
	bool Oper(const CWAGI_Context*, fp32 _V, fp32 _K)
	{
		return m_lfnOperator[I](_V, _K);
	}
	template <int I>
	void Eff(const CWAGI_Context* _pC, const CXRAG_ICallbackParams* _pP)
	{
		std::string Text = CStr("effect %d at %.4f (", I, fp64(_pC->m_GameTime.GetTime())).Str();
		Text += _pP ? _pP->GetStr().Str() : "";
		m_lTrace.push_back(Text + ")");
		if (m_lfnEffect[I])
			m_lfnEffect[I](*_pC, _pP);
	}
	template <size_t... I>
	void Fill(std::index_sequence<I...>)
	{
		((m_Conditions[I] = m_lfnCondition[I] ? static_cast<PFN_ANIMGRAPH_CONDITION>(&CTestInterface::Cond<I>) : nullptr), ...);
		((m_Properties[I] = m_lfnProperty[I] ? static_cast<PFN_ANIMGRAPH_PROPERTY>(&CTestInterface::Prop<I>) : nullptr), ...);
		((m_Operators[I] = m_lfnOperator[I] ? static_cast<PFN_ANIMGRAPH_OPERATOR>(&CTestInterface::Oper<I>) : nullptr), ...);
		((m_Effects[I] = static_cast<PFN_ANIMGRAPH_EFFECT>(&CTestInterface::Eff<I>)), ...);
	}
};

// A map data without a resource manager holding the graph at map index 1 and the
// animation list at 2; an instance over them with the test interface.
class AGITest : public ::testing::Test
{
public:
	NTestSupport::CLogCapture m_Log;
	spCMapData m_spMapData = new CMapData;
	TPtr<CWRes_AnimGraph> m_spGraphRc = new CWRes_AnimGraph;
	TPtr<CWRes_AGAnimList> m_spListRc = new CWRes_AGAnimList;
	CTestInterface m_Interface;
	CWAGI m_AGI;

	enum
	{
		GRAPH_INDEX = 1,
		LIST_INDEX = 2,
	};

	void SetUp() override
	{
		m_spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
		m_spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
		m_spListRc->m_spAnimList = new CXRAG_AnimList;
		m_spMapData->m_lspResources.SetLen(3);
		m_spMapData->m_lspResources[GRAPH_INDEX] = spCWResource(m_spGraphRc.Get());
		m_spMapData->m_lspResources[LIST_INDEX] = spCWResource(m_spListRc.Get());
		m_AGI.m_pInterface = &m_Interface;
		m_AGI.SetResourceIndex_AnimGraph(GRAPH_INDEX);
		m_AGI.SetResourceIndex_AnimList(LIST_INDEX);
	}
	// Plays _spGraph; the interface's tables are registered now.
	void Use(const spCXRAG& _spGraph)
	{
		m_spGraphRc->m_spAnimGraph = _spGraph;
		m_Interface.RegisterCallbacks();
	}
	// A context of the map data (no object, no world) at _Seconds.
	CWAGI_Context Context(fp32 _Seconds, fp32 _Span = 0.05f) const
	{
		CWAGI_Context C(nullptr, nullptr, CFixedTime(_Seconds), _Span);
		C.m_pMapData = m_spMapData;
		return C;
	}
	// Resolves the resources without refreshing the graph.
	void Resolve() { m_AGI.RefreshAllResources(Context(0.0f)); }
	std::vector<std::string> Lines(const std::string& _Prefix = "") const { return m_Log.Lines(_Prefix); }
};

inline CFixedTime Secs(fp32 _Seconds) { return CFixedTime(_Seconds); }
} // namespace NAGITest

#endif
