// Plays an arbitrary compiled animation graph file: when CXRAG::ReadFile accepts the
// input, an instance of the graph is refreshed tick after tick by an owner whose
// conditions, properties, operators and effects answer from a generator seeded by the
// input (odd fractions included: negative, above one, NaN, huge), whose effects and
// enter-state callbacks move tokens of their own (the calls back into the instance that
// the owner protocol allows), with time running forward, standing still and jumping
// back. Between ticks the instance is asked for its layers and constants, packed,
// dumped and copied, and its update to a client is read back: the client's copy of the
// packed state must then equal the server's. A graph that passed its consistency check
// must play without a fault: nothing but a CCException may leave a call, the queues
// stay within 255 state instances and the layers within the capacity given.
//
// Input: a graph file (seeds: the sample hero's and menus' graphs, a two-state graph
// and one whose tokens end and are made again).
#include "FuzzRamFile.h"
#include "WAGI_Packed.h"
#include "WMapData.h"

#include "MRTC_Exception.h"
#include "XRSkeleton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
const char* const g_pGraphFile = "RAM:fuzz_animgraphrun/graph.xag";

// xorshift64, seeded from the input.
struct CRandom
{
	uint64 m_State;
	explicit CRandom(uint64 _Seed) : m_State(_Seed ? _Seed : 0x9E3779B97F4A7C15ull) {}
	uint32 Next()
	{
		m_State ^= m_State << 13;
		m_State ^= m_State >> 7;
		m_State ^= m_State << 17;
		return uint32(m_State >> 16);
	}
	int Below(int _n) { return _n > 0 ? int(Next() % uint32(_n)) : 0; }
};

class COwner : public CWO_ClientData_AnimGraphInterface
{
public:
	CRandom& m_Random;
	CWAGI* m_pAGI = nullptr;
	int m_nActions = 0;
	int m_Depth = 0; // calls back into the instance in progress
	PFN_ANIMGRAPH_CONDITION m_lConditions[256];
	PFN_ANIMGRAPH_PROPERTY m_lProperties[256];
	PFN_ANIMGRAPH_OPERATOR m_lOperators[256];
	PFN_ANIMGRAPH_EFFECT m_lEffects[256];

	explicit COwner(CRandom& _Random) : m_Random(_Random) {}

	fp32 OddValue()
	{
		static const fp32 s_lValues[] = {0.0f, 0.25f, 0.5f, 1.0f, -0.5f, 1.5f, 1e30f, -1e30f, 1e-30f,
			std::numeric_limits<fp32>::quiet_NaN(), std::numeric_limits<fp32>::infinity()};
		return s_lValues[m_Random.Below(int(sizeof(s_lValues) / sizeof(s_lValues[0])))];
	}
	// Sometimes moves a token (an existing id, a new one or -1) by any action index, the
	// graph's and some outside it; at most two calls deep.
	void MaybeMove(const CWAGI_Context* _pContext)
	{
		if (!m_pAGI || m_Depth >= 2 || m_Random.Below(4) != 0)
			return;
		m_Depth++;
		try
		{
			// Drawn in order, so that every compiler plays an input alike.
			const int8 TokenID = int8(m_Random.Below(6) - 1);
			const int16 iAction = int16(m_Random.Below(m_nActions + 4) - 2);
			m_pAGI->MoveAction(*_pContext, TokenID, iAction);
		}
		catch (CCException&)
		{
		}
		m_Depth--;
	}

	bool Condition(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams, uint8, fp32, fp32& _Fraction)
	{
		if (_pParams)
			for (int i = 0; i < _pParams->GetNum(); i++)
				(void)_pParams->Get(i);
		(void)_pContext->GetEndTime();
		if (m_Random.Below(3) != 0)
			return false;
		_Fraction = (m_Random.Below(2) == 0) ? fp32(m_Random.Below(5)) * 0.25f : OddValue();
		return true;
	}
	fp32 Property(const CWAGI_Context*, const CXRAG_ICallbackParams*) { return OddValue(); }
	bool Operator(const CWAGI_Context*, fp32 _Value, fp32 _Constant) { return (m_Random.Below(2) == 0) ? _Value < _Constant : true; }
	void Effect(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
	{
		if (_pParams)
			(void)_pParams->GetStr();
		MaybeMove(_pContext);
	}
	void OnEnterState(const CWAGI_Context* _pContext, int, int, int) override { MaybeMove(_pContext); }
	bool DisableStateInstanceAnims(const CWAGI_Context*, const CWAGI_StateInstance*) override { return m_Random.Below(8) == 0; }

	void RegisterCallbacks() override
	{
		// Some ids left empty, so the defaults are taken too.
		for (int i = 0; i < 256; i++)
		{
			const bool bSet = (i % 7) != 6;
			m_lConditions[i] = bSet ? static_cast<PFN_ANIMGRAPH_CONDITION>(&COwner::Condition) : nullptr;
			m_lProperties[i] = bSet ? static_cast<PFN_ANIMGRAPH_PROPERTY>(&COwner::Property) : nullptr;
			m_lOperators[i] = bSet ? static_cast<PFN_ANIMGRAPH_OPERATOR>(&COwner::Operator) : nullptr;
			m_lEffects[i] = bSet ? static_cast<PFN_ANIMGRAPH_EFFECT>(&COwner::Effect) : nullptr;
		}
		// Conditions of every third id go through the property and operator tables.
		for (int i = 0; i < 256; i += 3)
			m_lConditions[i] = nullptr;
		m_lpfnConditions = m_lConditions;
		m_lpfnProperties = m_lProperties;
		m_lpfnOperators = m_lOperators;
		m_lpfnEffects = m_lEffects;
		m_nConditions = m_nProperties = m_nOperators = m_nEffects = 256;
	}
};

// Whether no token of the packed state holds two state instances of one identity. An
// owner that moves a token by the same action twice at one time queues two (the
// second flags the first removed); updates name state instances by identity, so a
// client holds them as one, and its copy is not compared then.
bool HasUniqueSIIDs(const CWAGI_Packed& _Packed)
{
	for (int t = 0; t < _Packed.m_lTokens.Len(); t++)
	{
		const CWAGI_Token_Packed& T = _Packed.m_lTokens[t];
		for (int i = 0; i < T.m_lSIPs.Len(); i++)
			for (int j = 0; j < i; j++)
				if (T.m_lSIPs[i].m_QueueTime == T.m_lSIPs[j].m_QueueTime && T.m_lSIPs[i].m_iEnterAction == T.m_lSIPs[j].m_iEnterAction)
					return false;
	}
	return true;
}

// Whether two packed states hold the same instance: count, resources, overlay and each
// token with its playing state instance, evaluation time and state instances (their
// identities, enter and leave). A list whose flag is clear counts as empty (an update
// that removes the last token leaves the receiver's flag set over no tokens). Token ids
// are unique within a state.
bool SameState(const CWAGI_Packed& _A, const CWAGI_Packed& _B)
{
	if (_A.m_RefreshCount != _B.m_RefreshCount || _A.m_iAGRes != _B.m_iAGRes || _A.m_iALRes != _B.m_iALRes ||
		_A.m_OverlayAnim.m_iAnimContainerResource != _B.m_OverlayAnim.m_iAnimContainerResource ||
		_A.m_OverlayAnim.m_iAnimSeq != _B.m_OverlayAnim.m_iAnimSeq || _A.m_OverlayAnim.m_StartTime != _B.m_OverlayAnim.m_StartTime)
		return false;
	const int nA = (_A.m_Flags & AGI_PACKED_TOKENS) ? _A.m_lTokens.Len() : 0;
	const int nB = (_B.m_Flags & AGI_PACKED_TOKENS) ? _B.m_lTokens.Len() : 0;
	if (nA != nB)
		return false;
	// Tokens travel by id: one that ends and is made again between two updates keeps its
	// old place in the receiver's list, so they are matched by id.
	for (int t = 0; t < nA; t++)
	{
		const CWAGI_Token_Packed& TA = _A.m_lTokens[t];
		int u = 0;
		while (u < nB && _B.m_lTokens[u].m_TokenID != TA.m_TokenID)
			u++;
		if (u == nB)
			return false;
		const CWAGI_Token_Packed& TB = _B.m_lTokens[u];
		if (!(TA.m_PlayingSIID == TB.m_PlayingSIID) || TA.m_EvalTime != TB.m_EvalTime || TA.m_lSIPs.Len() != TB.m_lSIPs.Len())
			return false;
		// As the updates compare them (a change of the leave blend's end alone, a wrong
		// prediction ended at once, sends nothing), and as sets: a token made again keeps
		// the receiver's record, whose state instances of one queue time can then stand
		// in another order.
		auto Sorted = [](const CWAGI_Token_Packed& _T) {
			std::vector<std::tuple<int64, int, int64, int, int64>> l;
			for (int i = 0; i < _T.m_lSIPs.Len(); i++)
			{
				const CWAGI_SIP& S = _T.m_lSIPs[i];
				l.emplace_back(S.m_QueueTime.GetRaw(), S.m_iEnterAction, S.m_EnterTime.GetRaw(), S.m_iLeaveAction, S.m_LeaveTime.GetRaw());
			}
			std::sort(l.begin(), l.end());
			return l;
		};
		if (Sorted(TA) != Sorted(TB))
			return false;
	}
	return true;
}

uint64 Seed(const uint8* _pData, size_t _Size)
{
	uint64 h = 0xCBF29CE484222325ull;
	for (size_t i = 0; i < _Size; i++)
		h = (h ^ _pData[i]) * 0x100000001B3ull;
	return h;
}

// What a caller reads of an instance between ticks, and the bounds it may rely on; the
// instance packed into _Packed.
void UseInstance(CWAGI& _AGI, const CWAGI_Context& _Context, CWAGI_Packed& _Packed)
{
	CXR_AnimLayer lLayers[8];
	int nLayers = 8;
	_AGI.GetAnimLayers(_Context, lLayers, nLayers);
	if (nLayers < 0 || nLayers > 8)
		__builtin_trap();
	(void)_AGI.HasAnimVelocity(_Context);
	for (int t = 0; t < _AGI.GetNumTokens(); t++)
	{
		const CWAGI_Token* pToken = _AGI.GetToken(t);
		if (pToken->GetNumStateInstances() > AGI_MAX_STATEINSTANCES)
			__builtin_trap();
		fp32 Value = 0.0f;
		(void)_AGI.GetTokenStateConstantValue(_Context, pToken->m_TokenID, int16(t), Value);
		(void)_AGI.GetTokenStateFlags(pToken->m_TokenID, uint8(t & 1));
	}
	_AGI.CreatePackedState(_Packed);
	(void)_Packed.Log();
	(void)_AGI.Log();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	try
	{
		WriteRamFile(g_pGraphFile, _pData, _Size);
	}
	catch (CCException&)
	{
		return 0;
	}
	TPtr<CXRAG> spGraph = new CXRAG;
	const bool bRead = spGraph->ReadFile(g_pGraphFile);
	RemoveRamFile(g_pGraphFile);
	if (!bRead)
		return 0;

	spCMapData spMapData = new CMapData;
	TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
	TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
	spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
	spGraphRc->m_spAnimGraph = spGraph;
	spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
	spListRc->m_spAnimList = new CXRAG_AnimList;
	spMapData->m_lspResources.SetLen(3);
	spMapData->m_lspResources[1] = spCWResource(spGraphRc.Get());
	spMapData->m_lspResources[2] = spCWResource(spListRc.Get());

	CRandom Random(Seed(_pData, _Size));
	COwner Owner(Random);
	Owner.RegisterCallbacks();
	Owner.m_nActions = spGraph->GetNumActions();
	CWAGI AGI, Copy;
	Owner.m_pAGI = &AGI;
	AGI.m_pInterface = &Owner;
	Copy.m_pInterface = &Owner;
	AGI.SetResourceIndex_AnimGraph(1);
	AGI.SetResourceIndex_AnimList(2);

	// The client side of the instance's updates: what the server believes the client
	// holds, and a client instance brought into line by each update.
	class CQuietOwner : public CWO_ClientData_AnimGraphInterface
	{
	public:
		void RegisterCallbacks() override {}
	} ClientOwner;
	CWAGI_Packed Receiver;
	CWAGI Client;
	Client.m_pInterface = &ClientOwner;
	static std::vector<uint8> s_lUpdate(1 << 20);

	CFixedTime Now = CFixedTime(100.0f);
	auto Context = [&](fp32 _Span) {
		CWAGI_Context C(nullptr, nullptr, Now, _Span);
		C.m_pMapData = spMapData;
		return C;
	};
	for (int Tick = 0; Tick < 48; Tick++)
	{
		// Mostly one tick on, sometimes no time at all or a step back.
		const int Kind = Random.Below(10);
		const fp32 Span = (Kind == 0) ? 0.0f : 0.05f;
		if (Kind == 1)
			Now -= CFixedTime(0.3f);
		try
		{
			const CWAGI_Context C = Context(Span);
			AGI.Refresh(C);
			CWAGI_Packed Full;
			UseInstance(AGI, C, Full);
			// The update the server would send: read back whole, it leaves the
			// receiver holding the server's packed state.
			const int n = AGI.OnCreateClientUpdate(s_lUpdate.data(), int(s_lUpdate.size()), &Receiver);
			if (n <= 0 || CWAGI::OnClientUpdate(C, s_lUpdate.data(), n, &Receiver, &Client) != n)
				__builtin_trap();
			if (HasUniqueSIIDs(Full) && !SameState(Full, Receiver))
				__builtin_trap();
			if (Random.Below(6) == 0)
				AGI.RefreshPredictionMisses(C);
			if (Random.Below(12) == 0)
			{
				// The copy's callbacks move the copy's tokens.
				Copy.CopyFrom(AGI);
				Owner.m_pAGI = &Copy;
				Copy.Refresh(C);
				CWAGI_Packed CopyPacked;
				UseInstance(Copy, C, CopyPacked);
				Owner.m_pAGI = &AGI;
			}
		}
		catch (CCException&)
		{
			Owner.m_pAGI = &AGI;
		}
		Now += CFixedTime(Span);
	}
	return 0;
}
