// Generated graphs of 10, 40 and 200 states with one to three tokens, played tick by tick
// the way bench_AnimGraph plays them: every state has three actions into other states,
// taken when the owner's pulse condition falls inside the tick. After every tick the
// whole record of every instance (tokens, evaluation times, every state instance with
// its blend times and flags, the playing identity) and every enter the interface heard
// are folded into one FNV-1a digest, so any change to what a refresh computes shows.
#include "AGITestSupport.h"

#include <cstring>

using namespace NAGITest;

namespace
{
constexpr int kGenPulses = 3;
constexpr int kGenPeriods[kGenPulses] = {20, 35, 50};
constexpr fp32 kGenTick = 0.05f;
constexpr fp32 kGenBlend = 0.2f;

int GenTarget(int _iState, int _k, int _nStates)
{
	const int lStep[kGenPulses] = {_iState + 1, _iState + 3, _iState * 7 + 2};
	return lStep[_k] % _nStates;
}
int GenStartState(int _iToken, int _nStates) { return (_iToken * _nStates) / 3; }

// Action 0 starts token 0, actions 1 and 2 tokens 1 and 2; state i has nodes 3i .. 3i+2
// (pulse k true: action k, false: the next pulse) and actions 3 + 3i .. 5 + 3i.
spCXRAG GenGraph(int _nStates)
{
	spCXRAG spGraph = new CXRAG;
	CXRAG& G = *spGraph;
	const int nActions = 3 + kGenPulses * _nStates;
	G.m_lFullStates.SetLen(_nStates);
	G.m_lNodes.SetLen(kGenPulses * _nStates);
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
		A.m_AnimBlendDuration = kGenBlend;
		A.m_iTargetState =
			int16(a < 3 ? GenStartState(a, _nStates) : GenTarget((a - 3) / kGenPulses, (a - 3) % kGenPulses, _nStates));
	}
	for (int s = 0; s < _nStates; s++)
	{
		CXRAG_State_Full& S = G.m_lFullStates[s];
		S.m_iBaseNode = int16(kGenPulses * s);
		S.m_iBaseAction = int16(3 + kGenPulses * s);
		S.m_iBaseAnimLayer = 0;
		S.m_nAnimLayers = 1;
		for (int k = 0; k < kGenPulses; k++)
			G.m_lNodes[kGenPulses * s + k] = CXRAG_ConditionNode(
				uint8(k), 0, 0, 0, XRAG_BRANCH_ACTION + k, k + 1 < kGenPulses ? k + 1 : XRAG_BRANCH_FAIL, 0.0f);
	}
	return spGraph;
}

class CDigest
{
public:
	uint64 m_Value = 0xcbf29ce484222325ull;
	int m_nEnters = 0;

	void Bytes(const void* _p, size_t _n)
	{
		const uint8* p = static_cast<const uint8*>(_p);
		for (size_t i = 0; i < _n; i++)
			m_Value = (m_Value ^ p[i]) * 0x100000001b3ull;
	}
	void Int(int64 _v) { Bytes(&_v, sizeof(_v)); }
	void Float(fp32 _v)
	{
		uint32 Bits;
		std::memcpy(&Bits, &_v, sizeof(Bits));
		Int(Bits);
	}
	void Time(const CFixedTime& _T) { Int(_T.GetRaw()); }
};

// Pulse k of object _iObj falls half-way through tick _iTick; its condition holds from
// there when that lies after the start of the span, with the fraction of the span.
class CPulseOwner : public CWO_ClientData_AnimGraphInterface
{
public:
	int m_iObj = 0;
	int m_iTick = 0;
	bool m_bQuiet = true;
	CFixedTime m_TickStart;
	CDigest* m_pDigest = nullptr;
	PFN_ANIMGRAPH_CONDITION m_lConditions[kGenPulses];

	template <int K>
	bool Pulse(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*, uint8, fp32, fp32& _Fraction)
	{
		if (m_bQuiet || ((m_iTick + m_iObj * 7) % kGenPeriods[K]) != 0)
			return false;
		const CFixedTime At = m_TickStart + CFixedTime(kGenTick * 0.5f);
		if (!(_pContext->m_GameTime < At) || !(At < _pContext->GetEndTime()))
			return false;
		_Fraction = (At - _pContext->m_GameTime).GetTime() / _pContext->m_TimeSpan;
		return true;
	}
	void RegisterCallbacks() override
	{
		m_lConditions[0] = static_cast<PFN_ANIMGRAPH_CONDITION>(&CPulseOwner::Pulse<0>);
		m_lConditions[1] = static_cast<PFN_ANIMGRAPH_CONDITION>(&CPulseOwner::Pulse<1>);
		m_lConditions[2] = static_cast<PFN_ANIMGRAPH_CONDITION>(&CPulseOwner::Pulse<2>);
		m_lpfnConditions = m_lConditions;
		m_nConditions = kGenPulses;
	}
	void OnEnterState(const CWAGI_Context* _pContext, int _iToken, int _iState, int _iAction) override
	{
		if (!m_pDigest)
			return;
		m_pDigest->m_nEnters++;
		m_pDigest->Time(_pContext->m_GameTime);
		m_pDigest->Float(_pContext->m_TimeSpan);
		m_pDigest->Int(_iToken);
		m_pDigest->Int(_iState);
		m_pDigest->Int(_iAction);
	}
};

void FoldInstance(CDigest& _D, const CWAGI& _AGI)
{
	_D.Int(_AGI.m_RefreshCount);
	_D.Int(_AGI.GetNumTokens());
	for (int t = 0; t < _AGI.GetNumTokens(); t++)
	{
		const CWAGI_Token* pToken = _AGI.GetToken(t);
		_D.Int(pToken->m_TokenID);
		_D.Time(pToken->m_EvalTime);
		_D.Int(pToken->m_PMFlags);
		_D.Time(pToken->m_PlayingSIID.m_QueueTime);
		_D.Int(pToken->m_PlayingSIID.m_iEnterAction);
		_D.Int(pToken->GetNumStateInstances());
		for (int i = 0; i < pToken->GetNumStateInstances(); i++)
		{
			const CWAGI_StateInstance& SI = *pToken->GetStateInstance(i);
			_D.Int(SI.m_PMFlags);
			_D.Int(SI.m_iState);
			_D.Int(SI.m_iEnterAction);
			_D.Int(SI.m_iLeaveAction);
			_D.Int(SI.m_bHasAnimation);
			for (const CFixedTime* pT : {&SI.m_QueueTime, &SI.m_EnterTime, &SI.m_EnterBlendStart, &SI.m_EnterBlendEnd,
					 &SI.m_LeaveTime, &SI.m_LeaveBlendStart, &SI.m_LeaveBlendEnd})
				_D.Time(*pT);
			for (fp32 f : {SI.m_EnterBlendDuration, SI.m_EnterBlendDelay, SI.m_EnterBlendInvDuration,
					 SI.m_LeaveBlendDuration, SI.m_LeaveBlendDelay, SI.m_LeaveBlendInvDuration, SI.m_AnimLoopDuration})
				_D.Float(f);
		}
	}
}

// Plays _nObjects instances of one generated graph for _nTicks ticks and returns the
// digest; _nEnters gets the number of states entered.
uint64 PlayGenerated(int _nStates, int _nTokens, int _nObjects, int _nTicks, int& _nEnters)
{
	NTestSupport::CLogCapture Log;
	CDigest Digest;
	spCMapData spMapData = new CMapData;
	TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
	spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
	spGraphRc->m_spAnimGraph = GenGraph(_nStates);
	TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
	spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
	spListRc->m_spAnimList = new CXRAG_AnimList;
	spMapData->m_lspResources.SetLen(3);
	spMapData->m_lspResources[1] = spCWResource(spGraphRc.Get());
	spMapData->m_lspResources[2] = spCWResource(spListRc.Get());
	auto Context = [&](const CFixedTime& _Start) {
		CWAGI_Context C(nullptr, nullptr, _Start, kGenTick);
		C.m_pMapData = spMapData;
		return C;
	};

	std::vector<std::unique_ptr<CPulseOwner>> lOwners;
	std::vector<std::unique_ptr<CWAGI>> lAGI;
	for (int i = 0; i < _nObjects; i++)
	{
		lOwners.push_back(std::make_unique<CPulseOwner>());
		lOwners.back()->m_iObj = i;
		lOwners.back()->m_pDigest = &Digest;
		lOwners.back()->RegisterCallbacks();
		lAGI.push_back(std::make_unique<CWAGI>());
		CWAGI& AGI = *lAGI.back();
		AGI.m_pInterface = lOwners.back().get();
		AGI.SetResourceIndex_AnimGraph(1);
		AGI.SetResourceIndex_AnimList(2);
		AGI.Refresh(Context(CFixedTime()));
		for (int t = 1; t < _nTokens; t++)
			AGI.MoveAction(Context(CFixedTime()), int8(t), int16(t));
		FoldInstance(Digest, AGI);
	}
	for (int iTick = 0; iTick < _nTicks; iTick++)
	{
		const CFixedTime Start = CFixedTime::FromRaw(CFixedTime(kGenTick).GetRaw() * (iTick + 1));
		for (int i = 0; i < _nObjects; i++)
		{
			CPulseOwner& O = *lOwners[size_t(i)];
			O.m_iTick = iTick;
			// Every seventh tick is quiet: nothing fires, queues only age.
			O.m_bQuiet = (iTick % 7) == 6;
			O.m_TickStart = Start;
			lAGI[size_t(i)]->Refresh(Context(Start));
			FoldInstance(Digest, *lAGI[size_t(i)]);
		}
	}
	_nEnters = Digest.m_nEnters;
	return Digest.m_Value;
}
} // namespace

TEST(AGIGeneratedGraphs, RefreshResultsMatchTheirDigest)
{
	struct SCase
	{
		int m_nStates, m_nTokens;
		uint64 m_Digest;
	};
	const SCase lCases[] = {
		{10, 1, 3648789438028827399ull},
		{10, 2, 10441945753619734528ull},
		{10, 3, 6216479991823629704ull},
		{40, 1, 15808802659046550459ull},
		{40, 2, 7686149493781703202ull},
		{40, 3, 10915169559301891830ull},
		{200, 1, 10150578230746051863ull},
		{200, 2, 7251243363065639316ull},
		{200, 3, 14913909086282536894ull},
	};
	for (const SCase& Case : lCases)
	{
		int nEnters = 0;
		const uint64 Digest = PlayGenerated(Case.m_nStates, Case.m_nTokens, 16, 240, nEnters);
		// Every token moves several times in 240 ticks, beyond its start.
		EXPECT_GT(nEnters, 16 * Case.m_nTokens * 8);
		EXPECT_EQ(Digest, Case.m_Digest) << Case.m_nStates << " states, " << Case.m_nTokens << " tokens: " << Digest << "ull";
	}
}
