// Anim-graph instance refresh (CWAGI::Refresh) against a hand-coded state machine of
// the same graph. No library does this job, so the peer is the floor: what an engineer
// would write for one fixed graph without a graph format.
//
// Both sides run 64 animated objects on generated graphs of 10, 40 and 200 states with
// one to three tokens, one 0.05 s tick per iteration. Every state has three actions
// into other states, each taken when its pulse falls inside the tick (the pulses of an
// object come every 20, 35 and 50 ticks, half-way through the tick, and the first one
// in action order wins a tie):
// - CWAGI: the compiled-graph form. Per object and tick: the resources are resolved,
//   AGI_DEBUG_FLAGS read, and per token the queue refreshed (playing state instance,
//   finished ones dropped) and the state's condition tree walked: all three pulse
//   conditions through the owner's condition callbacks, the earliest taken; an action
//   enters its target state with a 0.2 s blend and the rest of the tick is walked
//   again while more than 0.01 s of it is left.
// - Switch: the same work written out for this one graph. Per token: the previous
//   state dropped once the current one has blended in; all three pulse tests of the
//   owner (the same test, with its fraction) inline, the earliest taken (the first on
//   a tie); a switch over the pulse that computes the target state the way the
//   generator does, with the same blend bookkeeping (enter time, blend end); the rest
//   of the tick tested again after a move while more than 0.01 s of it is left. It
//   keeps no queue records, calls no interface and looks nothing up: that is the
//   floor a graph format pays for.
// Both must end every token in the same state; the program checks that before timing.
// Counters: instance refreshes per second (items); "allocs_steady", the memory
// manager's allocations in a tick in which no pulse falls (goal: none), and
// "allocs_tick", those of the timed ticks.
#include "WAGI.h"
#include "WMapData.h"

#include "MDA_MemoryManager.h"

#include "BenchMain.h"
#include "TestSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int kObjects = 64;
constexpr int kPulses = 3;
constexpr int kPeriods[kPulses] = {20, 35, 50};
constexpr fp32 kTick = 0.05f;
constexpr fp32 kBlend = 0.2f;

int Target(int _iState, int _k, int _nStates)
{
	const int lStep[kPulses] = {_iState + 1, _iState + 3, _iState * 7 + 2};
	return lStep[_k] % _nStates;
}
int StartState(int _iToken, int _nStates) { return (_iToken * _nStates) / 3; }

// Whether pulse _k of object _iObj falls in tick _iTick (half-way through it).
bool Pulse(int _iObj, int _k, int _iTick, bool _bQuiet)
{
	return !_bQuiet && ((_iTick + _iObj * 7) % kPeriods[_k]) == 0;
}

// The graph: action 0 starts token 0, actions 1 and 2 tokens 1 and 2; state i has
// nodes 3i .. 3i+2 and actions 3 + 3i .. 5 + 3i.
spCXRAG BuildGraph(int _nStates)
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

// The owner: condition k holds from the pulse on, when the pulse lies after the start
// of the span (so a state entered at the pulse does not fire again at once).
class COwner : public CWO_ClientData_AnimGraphInterface
{
public:
	int m_iObj = 0;
	int m_iTick = 0;
	bool m_bQuiet = false;
	CFixedTime m_TickStart;
	PFN_ANIMGRAPH_CONDITION m_lConditions[kPulses];

	template <int K>
	bool PulseCondition(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*, uint8, fp32, fp32& _Fraction)
	{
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
		m_lConditions[0] = static_cast<PFN_ANIMGRAPH_CONDITION>(&COwner::PulseCondition<0>);
		m_lConditions[1] = static_cast<PFN_ANIMGRAPH_CONDITION>(&COwner::PulseCondition<1>);
		m_lConditions[2] = static_cast<PFN_ANIMGRAPH_CONDITION>(&COwner::PulseCondition<2>);
		m_lpfnConditions = m_lConditions;
		m_nConditions = kPulses;
	}
};

struct CAGIWorld
{
	spCMapData m_spMapData = new CMapData;
	std::vector<std::unique_ptr<COwner>> m_lOwners;
	std::vector<std::unique_ptr<CWAGI>> m_lAGI;
	int m_iTick = 0;

	CAGIWorld(int _nStates, int _nTokens)
	{
		NTestSupport::ProcessTestSystem();
		TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
		spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
		spGraphRc->m_spAnimGraph = BuildGraph(_nStates);
		TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
		spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
		spListRc->m_spAnimList = new CXRAG_AnimList;
		m_spMapData->m_lspResources.SetLen(3);
		m_spMapData->m_lspResources[1] = spCWResource(spGraphRc.Get());
		m_spMapData->m_lspResources[2] = spCWResource(spListRc.Get());
		for (int i = 0; i < kObjects; i++)
		{
			m_lOwners.push_back(std::make_unique<COwner>());
			m_lOwners.back()->m_iObj = i;
			m_lOwners.back()->m_bQuiet = true; // the start refresh fires nothing
			m_lOwners.back()->RegisterCallbacks();
			m_lAGI.push_back(std::make_unique<CWAGI>());
			CWAGI& AGI = *m_lAGI.back();
			AGI.m_pInterface = m_lOwners.back().get();
			AGI.SetResourceIndex_AnimGraph(1);
			AGI.SetResourceIndex_AnimList(2);
			AGI.Refresh(Context(CFixedTime()));
			for (int t = 1; t < _nTokens; t++)
				AGI.MoveAction(Context(CFixedTime()), int8(t), int16(t));
		}
	}
	CWAGI_Context Context(const CFixedTime& _Start) const
	{
		CWAGI_Context C(nullptr, nullptr, _Start, kTick);
		C.m_pMapData = m_spMapData;
		return C;
	}
	CFixedTime TickStart(int _iTick) const { return CFixedTime::FromRaw(CFixedTime(kTick).GetRaw() * (_iTick + 1)); }
	void Tick(bool _bQuiet)
	{
		const CFixedTime Start = TickStart(m_iTick);
		const CWAGI_Context C = Context(Start);
		for (int i = 0; i < kObjects; i++)
		{
			COwner& O = *m_lOwners[size_t(i)];
			O.m_iTick = m_iTick;
			O.m_bQuiet = _bQuiet;
			O.m_TickStart = Start;
			m_lAGI[size_t(i)]->Refresh(C);
		}
		m_iTick++;
	}
};

// The hand-coded machine.
struct CSwitchToken
{
	int m_iState = 0;
	int m_iPrevState = -1;
	CFixedTime m_EnterTime, m_BlendEnd;
};

struct CSwitchWorld
{
	int m_nStates;
	std::vector<std::vector<CSwitchToken>> m_lObjects;
	int m_iTick = 0;

	CSwitchWorld(int _nStates, int _nTokens) : m_nStates(_nStates)
	{
		m_lObjects.resize(kObjects);
		for (std::vector<CSwitchToken>& lTokens : m_lObjects)
			for (int t = 0; t < _nTokens; t++)
			{
				lTokens.emplace_back();
				lTokens.back().m_iState = StartState(t, _nStates);
				lTokens.back().m_BlendEnd = CFixedTime(kBlend);
			}
	}
	void Tick(bool _bQuiet)
	{
		const CFixedTime Start = CFixedTime::FromRaw(CFixedTime(kTick).GetRaw() * (m_iTick + 1));
		const CFixedTime End = Start + CFixedTime(kTick);
		for (int i = 0; i < kObjects; i++)
			for (CSwitchToken& T : m_lObjects[size_t(i)])
			{
				// The previous state goes once the current one has blended in.
				if (T.m_iPrevState >= 0 && T.m_BlendEnd <= Start)
					T.m_iPrevState = -1;
				// Each pass tests all three pulses over the rest of the span, as the graph's
				// tree does, and takes the earliest (the first on a tie); after a move the
				// rest of the span is tested again while more than 0.01 s of it is left.
				CFixedTime PassStart = Start;
				for (;;)
				{
					int kFired = -1;
					fp32 FiredFraction = 0.0f;
					CFixedTime FiredAt;
					const fp32 PassSpan = (End - PassStart).GetTime();
					for (int k = 0; k < kPulses; k++)
					{
						// The same test as the owner's condition: the pulse inside the span,
						// after its start, and the fraction of the span at which it falls.
						if (!Pulse(i, k, m_iTick, _bQuiet))
							continue;
						const CFixedTime At = Start + CFixedTime(kTick * 0.5f);
						if (!(PassStart < At) || !(At < End))
							continue;
						const fp32 Fraction = (At - PassStart).GetTime() / PassSpan;
						if (kFired < 0 || Fraction < FiredFraction)
						{
							kFired = k;
							FiredFraction = Fraction;
							FiredAt = At;
						}
					}
					if (kFired < 0)
						break;
					benchmark::DoNotOptimize(FiredFraction);
					T.m_iPrevState = T.m_iState;
					switch (kFired)
					{
					case 0: T.m_iState = (T.m_iState + 1) % m_nStates; break;
					case 1: T.m_iState = (T.m_iState + 3) % m_nStates; break;
					default: T.m_iState = (T.m_iState * 7 + 2) % m_nStates; break;
					}
					T.m_EnterTime = FiredAt;
					T.m_BlendEnd = FiredAt + CFixedTime(kBlend);
					PassStart = FiredAt;
					if (!(PassStart < End - CFixedTime(0.01f)))
						break;
				}
			}
		m_iTick++;
	}
};

constexpr int kWarmTicks = 400;

// Both sides agree on every token's state after the warm-up, or the program stops.
void CheckAgreement(CAGIWorld& _AGI, CSwitchWorld& _Switch, int _nTokens)
{
	for (int i = 0; i < kObjects; i++)
		for (int t = 0; t < _nTokens; t++)
		{
			const int iAGI = _AGI.m_lAGI[size_t(i)]->GetTokenFromID(int8(t))->GetStateIndex();
			const int iSwitch = _Switch.m_lObjects[size_t(i)][size_t(t)].m_iState;
			if (iAGI != iSwitch)
			{
				std::fprintf(stderr, "bench_AnimGraph: object %d token %d: CWAGI in state %d, switch in %d\n", i, t, iAGI,
					iSwitch);
				std::exit(1);
			}
		}
}

void BM_CWAGI(benchmark::State& _State)
{
	const int nStates = int(_State.range(0)), nTokens = int(_State.range(1));
	CAGIWorld World(nStates, nTokens);
	CSwitchWorld Check(nStates, nTokens);
	for (int i = 0; i < kWarmTicks; i++)
	{
		World.Tick(false);
		Check.Tick(false);
	}
	CheckAgreement(World, Check, nTokens);
	// The allocations of ticks in which nothing is entered.
	World.Tick(true);
	const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	for (int i = 0; i < 20; i++)
		World.Tick(true);
	_State.counters["allocs_steady"] = fp64(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore) / 20.0;
	// And of the ticks timed below, in which some objects enter states.
	const int64 nTimedBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;

	for (auto _ : _State)
		World.Tick(false);
	_State.SetItemsProcessed(_State.iterations() * kObjects);
	_State.counters["allocs_tick"] =
		fp64(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nTimedBefore) / fp64(std::max<int64>(_State.iterations(), 1));
}

void BM_Switch(benchmark::State& _State)
{
	const int nStates = int(_State.range(0)), nTokens = int(_State.range(1));
	CSwitchWorld World(nStates, nTokens);
	for (int i = 0; i < kWarmTicks; i++)
		World.Tick(false);
	for (auto _ : _State)
	{
		World.Tick(false);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * kObjects);
}

void Sizes(benchmark::internal::Benchmark* _pBench)
{
	for (int nStates : {10, 40, 200})
		for (int nTokens : {1, 2, 3})
			_pBench->Args({nStates, nTokens});
}
} // namespace

BENCHMARK(BM_CWAGI)->Apply(Sizes);
BENCHMARK(BM_Switch)->Apply(Sizes);

ZDK_BENCH_MAIN()
