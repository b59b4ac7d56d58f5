// The records of the anim-graph instance: construction, clearing and copying, the
// overlay and the token lookups.
#include "WAGI.h"

#include "MRTC_Exception.h"
#include "WAGI_Packed.h"

// ---------------------------------------------------------------------------------
// CWAGI_SIQ
// ---------------------------------------------------------------------------------
CWAGI_SIQ::~CWAGI_SIQ() = default;

void CWAGI_SIQ::Clear()
{
	m_PMFlags = 0;
	m_PlayingSIID = CWAGI_SIID();
	m_lStateInstances.clear();
}

// Deep copy: each state instance is cloned, so the two queues share none and either can be cleared
// alone.
void CWAGI_SIQ::CopyFrom(const CWAGI_SIQ& _Other, CWAGI* _pAGI)
{
	// Without this test a self-copy would empty the list below before reading from it.
	if (&_Other == this)
		return;
	m_PMFlags = _Other.m_PMFlags;
	m_PlayingSIID = _Other.m_PlayingSIID;
	m_lStateInstances.clear();
	m_lStateInstances.reserve(_Other.m_lStateInstances.size());
	for (const std::unique_ptr<CWAGI_StateInstance>& spSI : _Other.m_lStateInstances)
	{
		std::unique_ptr<CWAGI_StateInstance> spCopy(new CWAGI_StateInstance(*spSI));
		// Both back pointers must name the receiving side, or the clone would refer to the
		// instance and queue it was copied from.
		spCopy->m_pAGI = _pAGI;
		spCopy->m_pToken = this;
		m_lStateInstances.push_back(std::move(spCopy));
	}
}

// ---------------------------------------------------------------------------------
// CWAGI_Token
// ---------------------------------------------------------------------------------
int16 CWAGI_Token::GetStateIndex() const
{
	const CWAGI_StateInstance* pSI = GetTokenStateInstance();
	// -1 stands for an empty queue as well as an unknown token's state.
	return pSI ? int16(pSI->m_iState) : int16(-1);
}

CFixedTime CWAGI_Token::GetEnterStateTime() const
{
	const CWAGI_StateInstance* pSI = GetTokenStateInstance();
	return pSI ? pSI->m_QueueTime : AGI_TimeUnset();
}

// ---------------------------------------------------------------------------------
// CWAGI
// ---------------------------------------------------------------------------------
CWAGI::CWAGI()
	: m_RefreshCount(0), m_iAGRes(-1), m_iALRes(-2), m_bResourcesValid(false), m_bOverlayAnimStarted(false),
	  m_pInterface(nullptr), m_DebugFlags(0), m_bDebugFlagsRead(false), m_CallDepth(0)
{
}

CWAGI::~CWAGI() = default;

// Returns to the constructed state except for the interface, the debug flags and the call depth,
// which stay. Token pointers handed out earlier dangle afterwards.
void CWAGI::Clear()
{
	m_RefreshCount = 0;
	// Both indices are negative, so the unsigned range test in ResourcesHeld rejects them and the
	// next unfrozen Refresh resolves the resources anew.
	m_iAGRes = -1;
	m_iALRes = -2;
	m_spAnimGraph = nullptr;
	m_spAnimList = nullptr;
	m_bResourcesValid = false;
	m_lTokens.clear();
	ClearOverlayAnim();
}

void CWAGI::CopyFrom(const CWAGI& _Other)
{
	if (&_Other == this)
		return;
	m_RefreshCount = _Other.m_RefreshCount;
	m_iAGRes = _Other.m_iAGRes;
	m_iALRes = _Other.m_iALRes;
	m_spAnimGraph = _Other.m_spAnimGraph;
	m_spAnimList = _Other.m_spAnimList;
	// The copied resources count as valid only once a Refresh has checked them against its own
	// context; until then GetTokenStateFlags returns 0.
	m_bResourcesValid = false;
	m_OverlayAnim = _Other.m_OverlayAnim;

	m_lTokens.clear();
	m_lTokens.reserve(_Other.m_lTokens.size());
	for (const std::unique_ptr<CWAGI_Token>& spToken : _Other.m_lTokens)
	{
		// The token's ID and evaluation time are not part of the queue copy, so they are carried
		// over separately.
		std::unique_ptr<CWAGI_Token> spCopy(new CWAGI_Token(spToken->m_TokenID, this));
		spCopy->m_EvalTime = spToken->m_EvalTime;
		spCopy->CopyFrom(*spToken, this);
		m_lTokens.push_back(std::move(spCopy));
	}
}

void CWAGI::SetOverlayAnim(int _iAnimContainerResource, int _iAnimSeq, fp32 _StartTime)
{
	// Both indices are narrowed to 16 bits: 40000 would be stored as -25536.
	m_OverlayAnim.m_iAnimContainerResource = int16(_iAnimContainerResource);
	m_OverlayAnim.m_iAnimSeq = int16(_iAnimSeq);
	m_OverlayAnim.m_StartTime = CFixedTime(_StartTime);
	m_bOverlayAnimStarted = true;
}

void CWAGI::ClearOverlayAnim()
{
	m_OverlayAnim = COverlayAnim();
	m_bOverlayAnimStarted = false;
}

// The instance owns the returned token. Its address survives growth of the list, since only the
// owning pointers move, but not the token's removal when Refresh finds its queue empty.
CWAGI_Token* CWAGI::GetTokenFromID_2(int8 _TokenID, bool _bCreate)
{
	if (CWAGI_Token* pToken = GetTokenFromID(_TokenID))
		return pToken;
	// -1 is never given to a new token.
	if (!_bCreate || _TokenID == -1)
		return nullptr;
	m_lTokens.push_back(std::make_unique<CWAGI_Token>(_TokenID, this));
	return m_lTokens.back().get();
}

CWAGI_StateInstance* CWAGI::GetTokenStateInstance(int8 _TokenID) const
{
	const CWAGI_Token* pToken = GetTokenFromID(_TokenID);
	return pToken ? pToken->GetTokenStateInstance() : nullptr;
}

// A result of 0 can mean no flags, no such token or state, or resources not yet validated.
uint32 CWAGI::GetTokenStateFlags(int8 _TokenID, uint8 _iWord) const
{
	const CWAGI_Token* pToken = GetTokenFromID(_TokenID);
	if (!pToken || !m_bResourcesValid || !m_spAnimGraph)
		return 0;
	const CXRAG_State* pState = m_spAnimGraph->GetState(pToken->GetStateIndex());
	return pState ? pState->GetFlags(_iWord) : 0;
}

void CWAGI::ThrowNoInterface(const char* _pFunction)
{
	ThrowError_static(_pFunction, "No anim-graph interface set: the owner sets it before the first refresh.");
}
