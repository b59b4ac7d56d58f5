// Client synchronisation: a client runs its instance ahead of the server, and every
// server update brings it back into line. State instances the server also has stay and
// are re-timed from its data (flag 0x04), ones the client missed are inserted and
// replace what the client queued after them (0x01), and ones the client predicted
// wrongly are ended now (0x02). The flags last until the token has been synchronised.
#include "WAGI_Packed.h"

#include "Misc/MConsole_Write.h"

namespace
{
// The blend of an action from _Time on, as the queue initiates it: start after the
// delay, end after the duration; a negative duration never ends and is kept as the
// inverse duration.
void BlendFrom(const CFixedTime& _Time, fp32 _Delay, fp32 _Duration, CFixedTime& _Start, CFixedTime& _End,
	fp32& _InvDuration)
{
	if (_Time == AGI_TimeUnset())
	{
		_Start = _End = AGI_TimeUnset();
		_InvDuration = 0.0f;
		return;
	}
	_Start = _Time + CFixedTime(_Delay);
	if (_Duration < 0.0f)
	{
		_End = AGI_TimeNever();
		_InvDuration = _Duration;
	}
	else
	{
		_End = _Time + CFixedTime(_Delay + _Duration);
		_InvDuration = (_Duration == 0.0f) ? 0.0f : 1.0f / _Duration;
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// CWAGI_StateInstance
// ---------------------------------------------------------------------------------
void CWAGI_StateInstance::PackSIP(CWAGI_SIP& _SIP) const
{
	_SIP.m_iEnterAction = m_iEnterAction;
	_SIP.m_iLeaveAction = m_iLeaveAction;
	_SIP.m_QueueTime = m_QueueTime;
	_SIP.m_EnterTime = m_EnterTime;
	_SIP.m_LeaveTime = m_LeaveTime;
	_SIP.m_LeaveBlendEnd = m_LeaveBlendEnd;
}

void CWAGI_StateInstance::UnpackSIP(const CWAGI_Context& _Context, const CWAGI_SIP& _SIP)
{
	m_EnterTime = _SIP.m_EnterTime;
	m_iLeaveAction = _SIP.m_iLeaveAction;
	m_LeaveTime = _SIP.m_LeaveTime;
	m_LeaveBlendEnd = _SIP.m_LeaveBlendEnd;

	const CXRAG* pGraph = m_pAGI ? m_pAGI->m_spAnimGraph.Get() : nullptr;
	if (pGraph && pGraph->GetAction(_SIP.m_iEnterAction))
	{
		// The entering action's setup gives state, blend timing and animation; its
		// times are then the server's.
		EnterState_Setup(_Context, _SIP.m_iEnterAction);
		m_EnterTime = _SIP.m_EnterTime;
		BlendFrom(m_EnterTime, m_EnterBlendDelay, m_EnterBlendDuration, m_EnterBlendStart, m_EnterBlendEnd,
			m_EnterBlendInvDuration);
	}
	m_QueueTime = _SIP.m_QueueTime;
	m_iEnterAction = _SIP.m_iEnterAction;

	if (const CXRAG_Action* pLeave = pGraph ? pGraph->GetAction(_SIP.m_iLeaveAction) : nullptr)
	{
		m_LeaveBlendDuration = pLeave->GetAnimBlendDuration();
		m_LeaveBlendDelay = pLeave->GetAnimBlendDelay();
		BlendFrom(m_LeaveTime, m_LeaveBlendDelay, m_LeaveBlendDuration, m_LeaveBlendStart, m_LeaveBlendEnd,
			m_LeaveBlendInvDuration);
	}
	else if (m_LeaveTime == AGI_TimeUnset())
	{
		// Not left on the server: a leave the client predicted is undone whole, so no
		// start of its blend stays behind.
		m_LeaveBlendStart = AGI_TimeUnset();
		m_LeaveBlendInvDuration = 0.0f;
	}
}

void CWAGI_StateInstance::PredictionMiss_Add(const CWAGI_Context& _Context, const CWAGI_SIP& _SIP)
{
	m_PMFlags |= AGI_SIPMFLAGS_ADDED;
	UnpackSIP(_Context, _SIP);
}

void CWAGI_StateInstance::SyncWithSIP(const CWAGI_Context& _Context, const CWAGI_SIP& _SIP)
{
	m_PMFlags |= AGI_SIPMFLAGS_SYNCED;
	UnpackSIP(_Context, _SIP);
}

// ---------------------------------------------------------------------------------
// CWAGI_SIQ
// ---------------------------------------------------------------------------------
CWAGI_StateInstance* CWAGI_SIQ::GetMatchingStateInstance(const CWAGI_SIID& _SIID, bool _bCreate)
{
	for (const std::unique_ptr<CWAGI_StateInstance>& spSI : m_lStateInstances)
		if (spSI->GetSIID() == _SIID)
			return spSI.get();
	if (!_bCreate)
		return nullptr;
	if (m_lStateInstances.size() >= size_t(AGI_MAX_STATEINSTANCES) && !MakeRoom())
		return nullptr;
	m_lStateInstances.push_back(std::make_unique<CWAGI_StateInstance>(_SIID, GetAGI(), this));
	return m_lStateInstances.back().get();
}

CWAGI_StateInstance* CWAGI_SIQ::PredictionMiss_AddStateInstance(const CWAGI_Context& _Context, const CWAGI_SIP& _SIP)
{
	// What the client queued after the server's state instance was predicted wrongly.
	for (size_t i = 0; i < m_lStateInstances.size(); i++)
		if (m_lStateInstances[i]->m_QueueTime > _SIP.m_QueueTime)
		{
			m_lStateInstances.erase(m_lStateInstances.begin() + ptrdiff_t(i), m_lStateInstances.end());
			break;
		}
	if (m_lStateInstances.size() >= size_t(AGI_MAX_STATEINSTANCES) && !MakeRoom())
	{
		ConsoleWriteL(CStr("ERROR: AGI Token %d has %d state instances in its queue, none of them left.", int(GetTokenID()),
			GetNumStateInstances()));
		return nullptr;
	}
	m_lStateInstances.push_back(std::make_unique<CWAGI_StateInstance>(_SIP.GetSIID(), GetAGI(), this));
	CWAGI_StateInstance* pSI = m_lStateInstances.back().get();
	pSI->PredictionMiss_Add(_Context, _SIP);
	return pSI;
}

void CWAGI_SIQ::PredictionMiss_RemoveStateInstance(const CWAGI_Context& _Context, const CWAGI_SIID& _SIID)
{
	for (const std::unique_ptr<CWAGI_StateInstance>& spSI : m_lStateInstances)
		if (spSI->GetSIID() == _SIID)
			spSI->PredictionMiss_Remove(_Context);
}

void CWAGI_SIQ::PredictionMiss_Remove(const CWAGI_Context& _Context)
{
	m_PMFlags |= AGI_SIQPMFLAGS_REMOVED;
	for (const std::unique_ptr<CWAGI_StateInstance>& spSI : m_lStateInstances)
		spSI->PredictionMiss_Remove(_Context);
}

void CWAGI_SIQ::ResetPMFlags()
{
	m_PMFlags = 0;
	for (const std::unique_ptr<CWAGI_StateInstance>& spSI : m_lStateInstances)
		spSI->m_PMFlags = 0;
}

// ---------------------------------------------------------------------------------
// CWAGI
// ---------------------------------------------------------------------------------
void CWAGI::PredictionMiss_AddToken(const CWAGI_Context&, int8 _TokenID) { GetTokenFromID_2(_TokenID, true); }

void CWAGI::PredictionMiss_RemoveToken(const CWAGI_Context& _Context, int8 _TokenID)
{
	if (CWAGI_Token* pToken = GetTokenFromID(_TokenID))
		pToken->PredictionMiss_Remove(_Context);
}

void CWAGI::SyncWithPAGI(const CWAGI_Context& _Context, const CWAGI_Packed& _Packed)
{
	m_RefreshCount = _Packed.m_RefreshCount;
	if (!(_Packed.m_Flags & AGI_PACKED_RESOURCES))
	{
		ConsoleWriteL("ERROR: CWAGI::SyncWithPAGI() - ClientPAGI has no resource indices.");
		return;
	}
	if (_Packed.m_iAGRes == 0)
		ConsoleWriteL("ERROR: CWAGI::SyncWithPAGI() - Invalid iAGRes");
	if (_Packed.m_iALRes == 0)
		ConsoleWriteL("ERROR: CWAGI::SyncWithPAGI() - Invalid iALRes");
	m_iAGRes = _Packed.m_iAGRes;
	m_iALRes = _Packed.m_iALRes;
	if (_Packed.m_Flags & AGI_PACKED_OVERLAY)
		m_OverlayAnim = _Packed.m_OverlayAnim;

	if (!m_bResourcesValid || !(_Packed.m_Flags & AGI_PACKED_TOKENS))
		return;

	for (int iPT = 0; iPT < _Packed.m_lTokens.Len(); iPT++)
	{
		const CWAGI_Token_Packed& PT = _Packed.m_lTokens[iPT];
		const int8 TokenID = int8(PT.m_TokenID);
		CWAGI_Token* pToken = GetTokenFromID(TokenID);
		if (!pToken)
		{
			PredictionMiss_AddToken(_Context, TokenID);
			pToken = GetTokenFromID(TokenID);
		}
		// Id 255 is no token's: nothing to bring into line.
		if (!pToken)
			continue;
		if (PT.m_Flags & AGI_TOKENPACKED_EVALTIME)
			pToken->m_EvalTime = PT.m_EvalTime;
		if (!(PT.m_Flags & AGI_TOKENPACKED_SIPS))
		{
			ConsoleWriteL("ERROR: CWAGI::SyncWithPAGI() - ClientPAGI Token has no SIPs.");
			continue;
		}

		for (int i = 0; i < PT.m_lSIPs.Len(); i++)
		{
			const CWAGI_SIP& SIP = PT.m_lSIPs[i];
			if (CWAGI_StateInstance* pSI = pToken->GetMatchingStateInstance(SIP.GetSIID(), false))
				pSI->SyncWithSIP(_Context, SIP);
			else
				pToken->PredictionMiss_AddStateInstance(_Context, SIP);
		}
		for (int i = 0; i < pToken->GetNumStateInstances(); i++)
		{
			const CWAGI_StateInstance* pSI = pToken->GetStateInstance(i);
			if (!(pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED) && !PT.GetMatchingSIP(pSI->GetSIID()))
				pToken->PredictionMiss_RemoveStateInstance(_Context, pSI->GetSIID());
		}

		if (!(PT.m_Flags & AGI_TOKENPACKED_PLAYING))
		{
			ConsoleWriteL("ERROR: CWAGI::SyncWithPAGI() ClientPAGI Token has no playing state instance.");
			continue;
		}
		if (pToken->m_PlayingSIID != PT.m_PlayingSIID)
			pToken->m_PlayingSIID = PT.m_PlayingSIID;
		pToken->ResetPMFlags();
	}

	// Tokens the server no longer has were predicted wrongly.
	for (size_t i = 0; i < m_lTokens.size(); i++)
	{
		CWAGI_Token* pToken = m_lTokens[i].get();
		if (!_Packed.GetTokenFromID(uint8(pToken->m_TokenID)) && !(pToken->m_PMFlags & AGI_SIQPMFLAGS_REMOVED))
			PredictionMiss_RemoveToken(_Context, pToken->m_TokenID);
	}
}

CStr CWAGI::Log(const CStr& _Name) const
{
	auto Secs = [](const CFixedTime& _t) { return fp64(_t.GetTime()); };
	CStr Text = CStr("%s (%X): iAGRes %d, iALRes %d, nTokens %d", _Name.Str(), uint32(mint(this)), int(m_iAGRes),
		int(m_iALRes), GetNumTokens());
	Text += CStr("\n  OverlayAnim: iAnimContainerResource %d, iAnimSeq %d, StartTime %3.3f",
		int(m_OverlayAnim.m_iAnimContainerResource), int(m_OverlayAnim.m_iAnimSeq), Secs(m_OverlayAnim.m_StartTime));
	for (const std::unique_ptr<CWAGI_Token>& spToken : m_lTokens)
	{
		Text += CStr("\n  Token %d: nSIs %d, PSI <QT %3.3f, iEA %d>", int(spToken->m_TokenID),
			spToken->GetNumStateInstances(), Secs(spToken->m_PlayingSIID.m_QueueTime),
			int(spToken->m_PlayingSIID.m_iEnterAction));
		for (int i = 0; i < spToken->GetNumStateInstances(); i++)
		{
			const CWAGI_StateInstance* pSI = spToken->GetStateInstance(i);
			Text += CStr("\n    SI %d: Flags [%s%s%s] <QT %3.3f, iEA %d, ET %3.3f, iLA %d, LT %3.3f>", i,
				(pSI->m_PMFlags & AGI_SIPMFLAGS_ADDED) ? "A" : "a", (pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED) ? "R" : "r",
				(pSI->m_PMFlags & AGI_SIPMFLAGS_SYNCED) ? "U" : "u", Secs(pSI->m_QueueTime), int(pSI->m_iEnterAction),
				Secs(pSI->m_EnterTime), int(pSI->m_iLeaveAction), Secs(pSI->m_LeaveTime));
		}
	}
	return Text;
}
