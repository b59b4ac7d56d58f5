// Anim-graph replication: one client update of an instance, as the server writes it and
// the client applies it. No library does this job; the peer is the plain form an
// engineer would write first: the whole packed state every update.
//
// The instance has three tokens with three state instances each. Per update, each side:
// - Diff (CWAGI): the server packs the instance and writes its difference from what the
//   client holds (OnCreateClientUpdate), brings its copy of the client's state up to
//   date (OnClientUpdate without instance), and the client reads the update into its
//   packed state and synchronises its instance (OnClientUpdate).
// - Full (peer): the server packs the instance and writes all of it; the client reads
//   it into a cleared packed state and synchronises its instance.
// Rows: "unchanged" (the refresh count moves, nothing else: an instance whose graph is
// frozen by an overlay, or one refreshed without evaluation), "ticking" (every token's
// evaluation time moves, as in a refresh without actions), "state_change" (token 0
// takes an action, the queue prunes the state it left) and "full_state" (a receiver
// that holds nothing). Counters: "bytes" per update and "allocs" per update (the
// memory manager's allocations inside the timed part; goals: 5 bytes and no allocation
// for an unchanged instance, no allocation in a steady update). Times are of the update
// part only (manual timing), not of the instance changes between updates.
#include "WAGI_Packed.h"
#include "WMapData.h"

#include "MDA_MemoryManager.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
class CBenchInterface : public CWO_ClientData_AnimGraphInterface
{
public:
	void RegisterCallbacks() override {}
};

// States 0 and 1 with one layer each; actions 0 start -> 0, 1 -> 1 blend 0.2, 2 -> 0
// blend 0.2. No condition holds: tokens move only by MoveAction.
spCXRAG MakeGraph()
{
	spCXRAG spGraph = new CXRAG;
	spGraph->m_lFullAnimLayers.SetLen(2);
	spGraph->m_liAnimLayersMap.SetLen(2);
	spGraph->m_lFullStates.SetLen(2);
	for (int i = 0; i < 2; i++)
	{
		spGraph->m_lFullAnimLayers[i].m_iAnim = int16(i);
		spGraph->m_liAnimLayersMap[i] = int16(i);
		CXRAG_State_Full& S = spGraph->m_lFullStates[i];
		S.m_iBaseNode = -1;
		S.m_iBaseAction = -1;
		S.m_iBaseAnimLayer = int16(i);
		S.m_nAnimLayers = 1;
	}
	const int16 lTarget[3] = {0, 1, 0};
	spGraph->m_lFullActions.SetLen(3);
	spGraph->m_liActionsMap.SetLen(3);
	for (int i = 0; i < 3; i++)
	{
		spGraph->m_lFullActions[i].m_iTargetState = lTarget[i];
		spGraph->m_lFullActions[i].m_AnimBlendDuration = (i == 0) ? 0.0f : 0.2f;
		spGraph->m_liActionsMap[i] = int16(i);
	}
	return spGraph;
}

enum EMode
{
	MODE_UNCHANGED,
	MODE_TICKING,
	MODE_STATECHANGE,
	MODE_FULLSTATE,
};

struct CReplication
{
	spCMapData m_spMapData = new CMapData;
	TPtr<CWRes_AnimGraph> m_spGraphRc = new CWRes_AnimGraph;
	TPtr<CWRes_AGAnimList> m_spListRc = new CWRes_AGAnimList;
	CBenchInterface m_Interface;
	CWAGI m_Server, m_Client;
	CWAGI_Packed m_ServerView, m_ClientView;
	std::vector<uint8> m_lWire = std::vector<uint8>(16384);
	CFixedTime m_Now = CFixedTime(10.0f);
	int m_iMove = 0;

	CReplication()
	{
		m_spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
		m_spGraphRc->m_spAnimGraph = MakeGraph();
		m_spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
		m_spListRc->m_spAnimList = new CXRAG_AnimList;
		m_spMapData->m_lspResources.SetLen(3);
		m_spMapData->m_lspResources[1] = spCWResource(m_spGraphRc.Get());
		m_spMapData->m_lspResources[2] = spCWResource(m_spListRc.Get());
		for (CWAGI* pAGI : {&m_Server, &m_Client})
		{
			pAGI->m_pInterface = &m_Interface;
			pAGI->SetResourceIndex_AnimGraph(1);
			pAGI->SetResourceIndex_AnimList(2);
			pAGI->RefreshAllResources(Context());
		}
		// Three tokens, each through three states that are all still blending.
		for (int t = 0; t < 3; t++)
		{
			m_Server.MoveAction(Context(), int8(t), 0);
			for (int k = 1; k <= 2; k++)
				m_Server.MoveAction(Context(0.01f * fp32(k)), int8(t), int16(k));
		}
	}
	CWAGI_Context Context(fp32 _dt = 0.0f) const
	{
		CWAGI_Context C(nullptr, nullptr, m_Now + CFixedTime(_dt), 0.05f);
		C.m_pMapData = m_spMapData;
		return C;
	}
	// What changes on the server before an update.
	void Change(EMode _Mode)
	{
		m_Now += CFixedTime(0.05f);
		m_Server.m_RefreshCount++;
		if (_Mode == MODE_TICKING)
			for (int t = 0; t < m_Server.GetNumTokens(); t++)
				m_Server.GetToken(t)->m_EvalTime = m_Now;
		if (_Mode == MODE_STATECHANGE)
		{
			// The oldest state's leave has ended: it goes, a new one comes.
			m_Now += CFixedTime(1.0f);
			m_Server.MoveAction(Context(), 0, int16(1 + (m_iMove++ & 1)));
			m_Server.RefreshPredictionMisses(Context());
			m_Client.RefreshPredictionMisses(Context());
		}
		if (_Mode == MODE_FULLSTATE)
			m_ServerView.Clear();
	}
	int DiffUpdate()
	{
		const int n = m_Server.OnCreateClientUpdate(m_lWire.data(), int(m_lWire.size()), &m_ServerView);
		CWAGI::OnClientUpdate(Context(), m_lWire.data(), n, &m_ServerView, nullptr, &m_Server.GetPackedScratch());
		CWAGI::OnClientUpdate(Context(), m_lWire.data(), n, &m_ClientView, &m_Client);
		return n;
	}
	int FullUpdate()
	{
		CWAGI_PackedScratch& Scratch = m_Server.GetPackedScratch();
		m_Server.CreatePackedState(Scratch.m_State);
		const int n = Scratch.m_State.Write(m_lWire.data(), int(m_lWire.size()));
		m_ClientView.Clear();
		m_ClientView.Read(m_lWire.data(), n);
		m_Client.SyncWithPAGI(Context(), m_ClientView);
		return n;
	}
};

// Both sides leave the client playing what the server plays.
void CheckAgreement(const CWAGI& _Server, const CWAGI& _Client, const char* _pRow)
{
	bool bSame = _Server.GetNumTokens() == _Client.GetNumTokens();
	for (int t = 0; bSame && t < _Server.GetNumTokens(); t++)
	{
		const CWAGI_Token* pS = _Server.GetToken(t);
		const CWAGI_Token* pC = _Client.GetTokenFromID(pS->m_TokenID);
		bSame = pC && pC->m_PlayingSIID == pS->m_PlayingSIID;
		for (int i = 0; bSame && i < pS->GetNumStateInstances(); i++)
		{
			const CWAGI_SIID SIID = pS->GetStateInstance(i)->GetSIID();
			bSame = false;
			for (int j = 0; j < pC->GetNumStateInstances() && !bSame; j++)
				bSame = pC->GetStateInstance(j)->GetSIID() == SIID;
		}
	}
	if (!bSame)
	{
		std::fprintf(stderr, "bench_AnimGraphPacked: %s: the client does not play what the server plays\n", _pRow);
		std::exit(1);
	}
}

template <bool bDiff>
void BM_Update(benchmark::State& _State)
{
	const EMode Mode = EMode(_State.range(0));
	CReplication R;
	// Warm: the lists have grown to their size.
	for (int i = 0; i < 8; i++)
	{
		R.Change(Mode);
		bDiff ? R.DiffUpdate() : R.FullUpdate();
	}
	CheckAgreement(R.m_Server, R.m_Client, bDiff ? "diff" : "full");
	int64 nBytes = 0, nAllocs = 0;
	for (auto _ : _State)
	{
		R.Change(Mode);
		const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
		const auto Start = std::chrono::steady_clock::now();
		const int n = bDiff ? R.DiffUpdate() : R.FullUpdate();
		const auto End = std::chrono::steady_clock::now();
		nAllocs += CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore;
		nBytes += n;
		_State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
	}
	CheckAgreement(R.m_Server, R.m_Client, bDiff ? "diff" : "full");
	const fp64 nIter = fp64(std::max<int64>(_State.iterations(), 1));
	_State.counters["bytes"] = fp64(nBytes) / nIter;
	_State.counters["allocs"] = fp64(nAllocs) / nIter;
}

void Rows(benchmark::internal::Benchmark* _pB)
{
	_pB->ArgName("mode");
	for (int m : {MODE_UNCHANGED, MODE_TICKING, MODE_STATECHANGE, MODE_FULLSTATE})
		_pB->Arg(m);
	_pB->UseManualTime();
}
} // namespace

BENCHMARK_TEMPLATE(BM_Update, true)->Name("Diff")->Apply(Rows);
BENCHMARK_TEMPLATE(BM_Update, false)->Name("Full")->Apply(Rows);

ZDK_BENCH_MAIN();
