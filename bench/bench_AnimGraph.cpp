// Anim-graph instance refresh (CWAGI::Refresh) against a hand-coded state machine of
// the same graph. No library does this job, so the peer is the floor: what an engineer
// would write for one fixed graph without a graph format.
//
// Both sides run 64 animated objects on generated graphs (AGIGeneratedGraphs.h) of 10,
// 40 and 200 states with one to three tokens, one 0.05 s tick per iteration. Every
// state has three actions into other states, each taken when its pulse falls inside
// the tick (the pulses of an object come every 20, 35 and 50 ticks, half-way through
// the tick, and the first one in action order wins a tie):
// - CWAGI: the compiled-graph form. Per object and tick: the resources are resolved
//   and per token the queue refreshed (playing state instance, finished ones dropped)
//   and the state's condition tree walked: all three pulse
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
// The contexts name no object in a world, so AGI_DEBUG_FLAGS is not looked up (an
// object's refresh looks it up once). Both must end every token in the same state
// after the same number of condition tests; the program checks that before timing.
// Counters: instance refreshes per second (items); "allocs_steady", the memory
// manager's allocations in a tick in which no pulse falls (goal: none), and
// "allocs_tick", those of the timed ticks.
#include "Shared/Ulv/Classes/GameWorld/AGIGeneratedGraphs.h"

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
using namespace NAGIGenerated;

constexpr int kObjects = 64;

struct CAGIWorld
{
	spCMapData m_spMapData;
	std::vector<std::unique_ptr<CPulseOwner>> m_lOwners;
	std::vector<std::unique_ptr<CWAGI>> m_lAGI;
	int m_iTick = 0;

	CAGIWorld(int _nStates, int _nTokens)
	{
		NTestSupport::ProcessTestSystem();
		m_spMapData = MakeMapData(_nStates);
		for (int i = 0; i < kObjects; i++)
		{
			m_lOwners.push_back(std::make_unique<CPulseOwner>());
			m_lOwners.back()->m_iObj = i;
			m_lAGI.push_back(std::make_unique<CWAGI>());
			StartInstance(*m_lAGI.back(), m_lOwners.back().get(), m_spMapData, _nTokens);
		}
	}
	void Tick(bool _bQuiet)
	{
		const CFixedTime Start = TickStart(m_iTick);
		const CWAGI_Context C = TickContext(m_spMapData, Start);
		for (int i = 0; i < kObjects; i++)
		{
			CPulseOwner& O = *m_lOwners[size_t(i)];
			O.m_iTick = m_iTick;
			O.m_bQuiet = _bQuiet;
			O.m_TickStart = Start;
			m_lAGI[size_t(i)]->Refresh(C);
		}
		m_iTick++;
	}
	// The conditions the owners were asked so far.
	int64 Tests() const
	{
		int64 n = 0;
		for (const std::unique_ptr<CPulseOwner>& spOwner : m_lOwners)
			n += spOwner->m_nTests;
		return n;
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
	int64 m_nTests = 0; // pulse tests made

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
		const CFixedTime Start = TickStart(m_iTick);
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
						m_nTests++;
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

// Both sides agree on every token's state after the warm-up and made the same number
// of condition tests in it (_nAGITests those of the graph), or the program stops.
void CheckAgreement(CAGIWorld& _AGI, CSwitchWorld& _Switch, int _nTokens, int64 _nAGITests)
{
	if (_nAGITests != _Switch.m_nTests)
	{
		std::fprintf(stderr, "bench_AnimGraph: CWAGI asked %lld conditions, the switch tested %lld\n",
			static_cast<long long>(_nAGITests), static_cast<long long>(_Switch.m_nTests));
		std::exit(1);
	}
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
	const int64 nTestsBefore = World.Tests();
	for (int i = 0; i < kWarmTicks; i++)
	{
		World.Tick(false);
		Check.Tick(false);
	}
	CheckAgreement(World, Check, nTokens, World.Tests() - nTestsBefore);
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
