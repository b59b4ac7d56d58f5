// Generated anim graphs and their owner, shared by the refresh benchmark and the test
// that pins the refresh results on the same graphs.
//
// A graph of _nStates states: every state has three actions into other states, each
// taken when the owner's pulse condition falls inside the tick. The pulses of an object
// come every 20, 35 and 50 ticks, half-way through the tick; the first one in action
// order wins a tie. Action 0 starts token 0, actions 1 and 2 tokens 1 and 2; state i
// has nodes 3i .. 3i+2 (pulse k true: action k, false: the next pulse) and actions
// 3 + 3i .. 5 + 3i.
#ifndef AGIGENERATEDGRAPHS_H
#define AGIGENERATEDGRAPHS_H

#include "WAGI.h"
#include "WMapData.h"

namespace NAGIGenerated
{
constexpr int kPulses = 3;
constexpr int kPeriods[kPulses] = {20, 35, 50};
constexpr fp32 kTick = 0.05f;
constexpr fp32 kBlend = 0.2f;

// The target state of pulse _k's action in state _iState.
inline int Target(int _iState, int _k, int _nStates)
{
	const int lStep[kPulses] = {_iState + 1, _iState + 3, _iState * 7 + 2};
	return lStep[_k] % _nStates;
}
inline int StartState(int _iToken, int _nStates) { return (_iToken * _nStates) / 3; }

// Whether pulse _k of object _iObj falls in tick _iTick (half-way through it).
inline bool Pulse(int _iObj, int _k, int _iTick, bool _bQuiet)
{
	return !_bQuiet && ((_iTick + _iObj * 7) % kPeriods[_k]) == 0;
}

// The start time of tick _iTick: tick 0 starts one tick after time 0.
inline CFixedTime TickStart(int _iTick) { return CFixedTime::FromRaw(CFixedTime(kTick).GetRaw() * (_iTick + 1)); }

inline spCXRAG BuildGraph(int _nStates)
{
	spCXRAG spGraph = new CXRAG;
	CXRAG& G = *spGraph;
	const int nActions = 3 + kPulses * _nStates;
	G.m_lFullStates.SetLen(_nStates);
	G.m_lNodes.SetLen(kPulses * _nStates);
	G.m_lFullActions.SetLen(nActions);
	G.m_liActionsMap.SetLen(nActions);
	G.m_lFullAnimLayers.SetLen(1);
	G.m_lFullAnimLayers[0].m_iAnim = 0;
	G.m_liAnimLayersMap.SetLen(1);
	G.m_liAnimLayersMap[0] = 0;
	for (int a = 0; a < nActions; a++)
	{
		G.m_liActionsMap[a] = int16(a);
		CXRAG_Action_Full& A = G.m_lFullActions[a];
		A.m_AnimBlendDuration = kBlend;
		A.m_iTargetState = int16(a < 3 ? StartState(a, _nStates) : Target((a - 3) / kPulses, (a - 3) % kPulses, _nStates));
	}
	for (int s = 0; s < _nStates; s++)
	{
		CXRAG_State_Full& S = G.m_lFullStates[s];
		S.m_iBaseNode = int16(kPulses * s);
		S.m_iBaseAction = int16(3 + kPulses * s);
		S.m_iBaseAnimLayer = 0;
		S.m_nAnimLayers = 1;
		for (int k = 0; k < kPulses; k++)
			G.m_lNodes[kPulses * s + k] =
				CXRAG_ConditionNode(uint8(k), 0, 0, 0, XRAG_BRANCH_ACTION + k, k + 1 < kPulses ? k + 1 : XRAG_BRANCH_FAIL, 0.0f);
	}
	return spGraph;
}

// The owner: condition k holds from its pulse on, when the pulse lies after the start
// of the span (so a state entered at the pulse does not fire again at once), with the
// fraction of the span at which it falls.
class CPulseOwner : public CWO_ClientData_AnimGraphInterface
{
public:
	int m_iObj = 0;
	int m_iTick = 0;
	bool m_bQuiet = true; // the start refresh fires nothing
	CFixedTime m_TickStart;
	int64 m_nTests = 0; // conditions asked
	PFN_ANIMGRAPH_CONDITION m_lConditions[kPulses];

	template <int K>
	bool PulseCondition(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*, uint8, fp32, fp32& _Fraction)
	{
		m_nTests++;
		if (!Pulse(m_iObj, K, m_iTick, m_bQuiet))
			return false;
		const CFixedTime At = m_TickStart + CFixedTime(kTick * 0.5f);
		if (!(_pContext->m_GameTime < At) || !(At < _pContext->GetEndTime()))
			return false;
		_Fraction = (At - _pContext->m_GameTime).GetTime() / _pContext->m_TimeSpan;
		return true;
	}
	void RegisterCallbacks() override
	{
		m_lConditions[0] = static_cast<PFN_ANIMGRAPH_CONDITION>(&CPulseOwner::PulseCondition<0>);
		m_lConditions[1] = static_cast<PFN_ANIMGRAPH_CONDITION>(&CPulseOwner::PulseCondition<1>);
		m_lConditions[2] = static_cast<PFN_ANIMGRAPH_CONDITION>(&CPulseOwner::PulseCondition<2>);
		m_lpfnConditions = m_lConditions;
		m_nConditions = kPulses;
	}
};

// A map data without a resource manager holding a generated graph at index 1 and an
// empty animation list at 2.
inline spCMapData MakeMapData(int _nStates)
{
	spCMapData spMapData = new CMapData;
	TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
	spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
	spGraphRc->m_spAnimGraph = BuildGraph(_nStates);
	TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
	spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
	spListRc->m_spAnimList = new CXRAG_AnimList;
	spMapData->m_lspResources.SetLen(3);
	spMapData->m_lspResources[1] = spCWResource(spGraphRc.Get());
	spMapData->m_lspResources[2] = spCWResource(spListRc.Get());
	return spMapData;
}

// A context of the map data (no object, no world) covering one tick from _Start.
inline CWAGI_Context TickContext(CMapData* _pMapData, const CFixedTime& _Start)
{
	CWAGI_Context C(nullptr, nullptr, _Start, kTick);
	C.m_pMapData = _pMapData;
	return C;
}

// Starts an instance of the map data's graph for _pOwner at time 0: token 0 by the
// refresh, tokens 1 .. _nTokens - 1 by their start actions.
inline void StartInstance(CWAGI& _AGI, CPulseOwner* _pOwner, CMapData* _pMapData, int _nTokens)
{
	_pOwner->RegisterCallbacks();
	_AGI.m_pInterface = _pOwner;
	_AGI.SetResourceIndex_AnimGraph(1);
	_AGI.SetResourceIndex_AnimList(2);
	_AGI.Refresh(TickContext(_pMapData, CFixedTime()));
	for (int t = 1; t < _nTokens; t++)
		_AGI.MoveAction(TickContext(_pMapData, CFixedTime()), int8(t), int16(t));
}
} // namespace NAGIGenerated

#endif
