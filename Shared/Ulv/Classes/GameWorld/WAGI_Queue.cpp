// State instances and the state-instance queue of a token: entering and leaving with
// their blends, which state instance plays, and when finished ones are dropped; and
// the firing of an action that moves a token, which does all of that at once.
#include "WAGI.h"
#include "WAGI_GraphRecords.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "XRAnim.h"

#include <new>
#include <type_traits>

// ---------------------------------------------------------------------------------
// CWAGI_StateInstance
// ---------------------------------------------------------------------------------
namespace
{
const CXRAG* GraphOf(const CWAGI* _pAGI) { return _pAGI ? _pAGI->m_spAnimGraph.Get() : nullptr; }

// A blend that starts at _Time + delay and ends after the duration; a negative duration
// never ends (-2.0 s) and is kept as the inverse duration.
void InitiateBlend(const CFixedTime& _Time, fp32 _Delay, fp32 _Duration, CFixedTime& _Start, CFixedTime& _End,
	fp32& _InvDuration)
{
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

bool CWAGI_StateInstance::EnterState_Setup(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown)
{
	m_QueueTime = _Context.m_GameTime;
	m_iEnterAction = _iAction;
	const CXRAG* pGraph = GraphOf(m_pAGI);
	CWAGI_ActionRecord Store;
	const CWAGI_ActionRecord* pAction = pGraph ? AGI_FindAction(*pGraph, _iAction, _pKnown, Store) : nullptr;
	if (!pAction)
		return false;
	const CWAGI_ActionRecord& Action = *pAction;
	m_EnterBlendDuration = Action.m_BlendDuration;
	m_EnterBlendDelay = Action.m_BlendDelay;
	m_AnimTimeOffset = Action.m_TimeOffset;
	m_AnimTimeOffsetType = Action.m_TimeOffsetType;

	m_iState = uint16(Action.m_iTargetState) & 0x7FFF;
	const CXRAG_State_Common* pState = AGI_StateRecord(*pGraph, int16(m_iState));
	if (!pState)
		return false;
	// No storage keeps a loop-control layer: it is the first layer of every state.
	m_iLoopControlAnimLayer = 0;
	m_Priority = pState->m_Priority;
	// GetAnimLoopDuration on the state found here: the first layer is read once, for
	// the duration (with an animation list) and for the animation test below, in the
	// order GetAnimLoopDuration and then the test would read it.
	const int16 iBaseLayer = pState->m_iBaseAnimLayer;
	const CXRAG_AnimList* pList = m_pAGI->m_spAnimList.Get();
	bool bFirstRead = false, bFirstLayer = false;
	int16 iFirstAnim = -1;
	fp32 LoopDuration = 0.0f;
	if (pList)
	{
		bFirstRead = true;
		bFirstLayer = AGI_AnimLayerAnim(*pGraph, int16(iBaseLayer + m_iLoopControlAnimLayer), iFirstAnim);
		if (bFirstLayer)
		{
			TPtr<CXR_Anim_SequenceData> spSeq = pList->GetAnimSequence(CWAGI::GetWorldData(_Context), iFirstAnim);
			LoopDuration = spSeq ? spSeq->GetDuration() : 0.0f;
		}
	}
	m_AnimLoopDuration = LoopDuration;
	m_bHasAnimation = false;
	for (int i = 0; i < pState->m_nAnimLayers && !m_bHasAnimation; i++)
	{
		int16 iAnim = -1;
		const bool bLayer = (i == 0 && bFirstRead) ? (iAnim = iFirstAnim, bFirstLayer)
												   : AGI_AnimLayerAnim(*pGraph, int16(iBaseLayer + i), iAnim);
		m_bHasAnimation = bLayer && iAnim != -1;
	}

	m_EnterTime = AGI_TimeUnset();
	m_EnterBlendStart = AGI_TimeUnset();
	m_EnterBlendEnd = AGI_TimeUnset();
	m_EnterBlendInvDuration = 0.0f;
	return true;
}

void CWAGI_StateInstance::EnterState_Initiate(const CWAGI_Context& _Context)
{
	m_EnterTime = _Context.m_GameTime;
	InitiateBlend(m_EnterTime, m_EnterBlendDelay, m_EnterBlendDuration, m_EnterBlendStart, m_EnterBlendEnd,
		m_EnterBlendInvDuration);
}

bool CWAGI_StateInstance::LeaveState_Setup(const CWAGI_Context&, int16 _iAction, const CWAGI_KnownAction* _pKnown)
{
	m_iLeaveAction = _iAction;
	const CXRAG* pGraph = GraphOf(m_pAGI);
	CWAGI_ActionRecord Store;
	const CWAGI_ActionRecord* pAction = pGraph ? AGI_FindAction(*pGraph, _iAction, _pKnown, Store) : nullptr;
	if (!pAction)
		return false;
	const CWAGI_ActionRecord& Action = *pAction;
	m_LeaveBlendDuration = Action.m_BlendDuration;
	m_LeaveBlendDelay = Action.m_BlendDelay;
	m_LeaveTime = AGI_TimeUnset();
	m_LeaveBlendStart = AGI_TimeUnset();
	m_LeaveBlendEnd = AGI_TimeUnset();
	m_LeaveBlendInvDuration = 0.0f;
	return true;
}

void CWAGI_StateInstance::LeaveState_Initiate(const CWAGI_Context& _Context)
{
	m_LeaveTime = _Context.m_GameTime;
	InitiateBlend(m_LeaveTime, m_LeaveBlendDelay, m_LeaveBlendDuration, m_LeaveBlendStart, m_LeaveBlendEnd,
		m_LeaveBlendInvDuration);
}

fp32 CWAGI_StateInstance::GetAnimLoopDuration(const CWAGI_Context& _Context) const
{
	const CXRAG* pGraph = GraphOf(m_pAGI);
	const CXRAG_AnimList* pList = m_pAGI ? m_pAGI->m_spAnimList.Get() : nullptr;
	if (!pGraph || !pList)
		return 0.0f;
	const CXRAG_State_Common* pState = AGI_StateRecord(*pGraph, int16(m_iState));
	if (!pState)
		return 0.0f;
	int16 iAnim = -1;
	if (!AGI_AnimLayerAnim(*pGraph, int16(pState->m_iBaseAnimLayer + m_iLoopControlAnimLayer), iAnim))
		return 0.0f;
	TPtr<CXR_Anim_SequenceData> spSeq = pList->GetAnimSequence(CWAGI::GetWorldData(_Context), iAnim);
	return spSeq ? spSeq->GetDuration() : 0.0f;
}

void CWAGI_StateInstance::PredictionMiss_Remove(const CWAGI_Context& _Context)
{
	const CFixedTime Now = _Context.m_GameTime;
	m_PMFlags |= AGI_SIPMFLAGS_REMOVED;
	if (m_EnterTime == AGI_TimeUnset())
	{
		m_EnterTime = m_EnterBlendStart = m_EnterBlendEnd = Now;
		m_LeaveTime = m_LeaveBlendStart = m_LeaveBlendEnd = Now;
		m_EnterBlendInvDuration = 0.0f;
		m_LeaveBlendInvDuration = 0.0f;
	}
	else if (m_LeaveTime == AGI_TimeUnset() || m_LeaveBlendEnd > Now)
	{
		m_LeaveTime = m_LeaveBlendStart = m_LeaveBlendEnd = Now;
		m_LeaveBlendInvDuration = 0.0f;
	}
}

// ---------------------------------------------------------------------------------
// CWAGI_SIQ
// ---------------------------------------------------------------------------------
bool CWAGI_SIQ::MakeRoom()
{
	for (size_t i = 0; i < m_lStateInstances.size(); i++)
	{
		const CWAGI_StateInstance* pSI = m_lStateInstances[i].get();
		if ((pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED) || pSI->m_LeaveTime != AGI_TimeUnset())
		{
			m_lStateInstances.erase(m_lStateInstances.begin() + ptrdiff_t(i));
			return true;
		}
	}
	return false;
}

std::unique_ptr<CWAGI_StateInstance> CWAGI_SIQ::NewStateInstance(const CWAGI_SIID& _SIID)
{
	enum
	{
		// Spares a queue keeps: a token seldom has more state instances blending out.
		AGI_SPARE_STATEINSTANCES = 4,
	};
	if (m_lSpareStateInstances.capacity() == 0)
		m_lSpareStateInstances.reserve(AGI_SPARE_STATEINSTANCES);
	if (m_lSpareStateInstances.empty())
		return std::make_unique<CWAGI_StateInstance>(_SIID, GetAGI(), this);
	std::unique_ptr<CWAGI_StateInstance> spSI = std::move(m_lSpareStateInstances.back());
	m_lSpareStateInstances.pop_back();
	// The record owns nothing, so a spare is made a new one in place rather than
	// through a temporary copied over it.
	static_assert(std::is_trivially_destructible_v<CWAGI_StateInstance>);
	new (spSI.get()) CWAGI_StateInstance(_SIID, GetAGI(), this);
	return spSI;
}

void CWAGI_SIQ::RecycleStateInstance(std::unique_ptr<CWAGI_StateInstance>&& _spSI)
{
	// Only within the room reserved, so that pruning never allocates.
	if (m_lSpareStateInstances.size() < m_lSpareStateInstances.capacity())
		m_lSpareStateInstances.push_back(std::move(_spSI));
	else
		_spSI.reset();
}

CWAGI_StateInstance* CWAGI_SIQ::CreateAndEnqueueStateInstance(const CWAGI_Context& _Context, const CWAGI_SIID& _SIID)
{
	// The same state instance again, or one from a time after it: what was queued
	// there was a wrong prediction.
	for (const std::unique_ptr<CWAGI_StateInstance>& spSI : m_lStateInstances)
		if (!(spSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED) && (spSI->GetSIID() == _SIID || spSI->m_QueueTime > _SIID.m_QueueTime))
			spSI->PredictionMiss_Remove(_Context);

	// Positions are 8-bit: the 256th entry makes room first.
	if (m_lStateInstances.size() >= size_t(AGI_MAX_STATEINSTANCES) && !MakeRoom())
	{
		ConsoleWriteL(CStr("ERROR: AGI Token %d has %d state instances in its queue, none of them left.", int(GetTokenID()),
			GetNumStateInstances()));
		return nullptr;
	}
	m_lStateInstances.push_back(NewStateInstance(_SIID));
	return m_lStateInstances.back().get();
}

bool CWAGI_SIQ::OnEnterState(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown)
{
	m_PMFlags &= uint8(~AGI_SIQPMFLAGS_REMOVED);
	const CXRAG* pGraph = GraphOf(GetAGI());
	CWAGI_ActionRecord Store;
	const CWAGI_ActionRecord* pAction = pGraph ? AGI_FindAction(*pGraph, _iAction, _pKnown, Store) : nullptr;
	if (!pAction)
		return false;
	if (pAction->m_iTargetState == XRAG_STATE_TERMINATE)
		return true;

	CWAGI_StateInstance* pAdded = CreateAndEnqueueStateInstance(_Context, CWAGI_SIID(_Context.m_GameTime, _iAction));
	if (!pAdded)
		return false;
	CWAGI_StateInstance* pSI = GetTokenStateInstance();
	if (!pSI)
		return false;
	if (pSI != pAdded)
		ConsoleWriteL("ERROR: TokenStateInstance != AddedStateInstance");
	if (!pSI->EnterState_Setup(_Context, _iAction, _pKnown))
		return false;

	if (m_PlayingSIID.IsValid())
	{
		const int iPlaying = ResolvePlayingSIID();
		if (iPlaying != AGI_SIQ_NONE)
		{
			CWAGI_Context Context = _Context;
			ProceedChain(iPlaying, Context, 1);
		}
	}
	else
	{
		m_PlayingSIID = pSI->GetSIID();
		pSI->EnterState_Initiate(_Context);
	}
	return true;
}

void CWAGI_SIQ::ProceedChain(int _iPos, CWAGI_Context& _Context, uint8 _bMinStep)
{
	int iPos = _iPos;
	for (;;)
	{
		bool bLeft = false;
		fp32 Fraction = 0.0f;
		while (iPos < GetNumStateInstances() && GetStateInstance(iPos)->ProceedQuery(_Context, Fraction))
		{
			_Context.AdvanceToFraction(Fraction, _bMinStep);
			GetStateInstance(iPos)->LeaveState_Initiate(_Context);
			iPos++;
			bLeft = true;
			// A state instance ended as a wrong prediction is never played.
			while (iPos < GetNumStateInstances() && (GetStateInstance(iPos)->m_PMFlags & AGI_SIPMFLAGS_REMOVED))
				iPos++;
		}
		if (!bLeft)
			return;
		if (iPos >= GetNumStateInstances())
		{
			m_PlayingSIID = CWAGI_SIID();
			return;
		}
		CWAGI_StateInstance* pNext = GetStateInstance(iPos);
		m_PlayingSIID = pNext->GetSIID();
		pNext->EnterState_Initiate(_Context);
	}
}

bool CWAGI_SIQ::OnLeaveState(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown)
{
	if (m_PMFlags & AGI_SIQPMFLAGS_REMOVED)
		return true;
	CWAGI_StateInstance* pSI = GetTokenStateInstance();
	return pSI && pSI->LeaveState_Setup(_Context, _iAction, _pKnown);
}

// Compiled with the pruning it calls into one function, as the fire is.
[[gnu::flatten]] void CWAGI_SIQ::RefreshQueue_Walk(const CWAGI_Context& _Context)
{
	const int iPlaying = ResolvePlayingSIID();
	if (iPlaying != AGI_SIQ_NONE)
	{
		// The chain only moves on from a state instance that was left (and then prunes
		// from where it moved the context); most refreshes find the playing one not
		// left and have nothing to proceed.
		if (GetStateInstance(iPlaying)->m_iLeaveAction != -1)
		{
			CWAGI_Context Context = _Context;
			ProceedChain(iPlaying, Context, 0);
			RefreshPredictionMisses(Context);
			return;
		}
	}
	else
	{
		// Nothing plays: the last state instance neither left nor removed does, entered
		// now if it was not yet.
		for (int i = 0; i < GetNumStateInstances(); i++)
		{
			CWAGI_StateInstance* pSI = GetStateInstance(i);
			if ((pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED) || pSI->m_LeaveTime != AGI_TimeUnset())
				continue;
			m_PlayingSIID = pSI->GetSIID();
			if (pSI->m_EnterTime == AGI_TimeUnset())
				pSI->EnterState_Initiate(_Context);
		}
	}
	RefreshPredictionMisses(_Context);
}

bool CWAGI_SIQ::IsCovered(int _iPos, const CWAGI_Context& _Context) const
{
	const CFixedTime Now = _Context.m_GameTime;
	const CWAGI_StateInstance* pSI = GetStateInstance(_iPos);
	for (int j = _iPos + 1; j < GetNumStateInstances(); j++)
	{
		const CWAGI_StateInstance* pLater = GetStateInstance(j);
		if (!pLater->m_bHasAnimation)
			continue;
		const CFixedTime EnterEnd = pLater->m_EnterBlendEnd;
		const CFixedTime LeaveEnd = pLater->m_LeaveBlendEnd;
		const bool bEnterEnded = EnterEnd != AGI_TimeUnset() && EnterEnd != AGI_TimeNever() && EnterEnd <= Now;
		const bool bLeaveOpen = LeaveEnd == AGI_TimeUnset() || (LeaveEnd != AGI_TimeNever() && LeaveEnd <= Now);
		if (bEnterEnded && bLeaveOpen)
			return true;
		if (EnterEnd == AGI_TimeNever() && pSI->m_LeaveBlendEnd != AGI_TimeNever())
			return true;
	}
	return false;
}

void CWAGI_SIQ::RefreshPredictionMisses(const CWAGI_Context& _Context)
{
	const CFixedTime Now = _Context.m_GameTime;
	// Most refreshes find no leave blend ended: the state instances before the first
	// one whose blend ended stay, so the pruning below starts there.
	const int n = GetNumStateInstances();
	const std::unique_ptr<CWAGI_StateInstance>* pList = m_lStateInstances.data();
	int i = 0;
	while (i < n)
	{
		const CWAGI_StateInstance* pSI = pList[i].get();
		if (!(pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED) && pSI->m_LeaveBlendEnd != AGI_TimeUnset() &&
			pSI->m_LeaveBlendEnd <= Now)
			break;
		i++;
	}
	while (i < GetNumStateInstances())
	{
		const CWAGI_StateInstance* pSI = GetStateInstance(i);
		if (pSI->m_PMFlags & AGI_SIPMFLAGS_REMOVED)
		{
			i++;
			continue;
		}
		// Only a state instance whose leave blend has ended can go, so whether it is
		// still visible is only asked of those.
		const bool bEnded = pSI->m_LeaveBlendEnd != AGI_TimeUnset() && pSI->m_LeaveBlendEnd <= Now;
		bool bBlocked = false;
		if (bEnded && pSI->m_bHasAnimation && pSI->m_LeaveBlendStart != AGI_TimeUnset() && pSI->m_LeaveBlendStart <= Now)
			bBlocked = GetNumStateInstances() > 1 && !IsCovered(i, _Context);
		if (bEnded && !bBlocked)
		{
			RecycleStateInstance(std::move(m_lStateInstances[size_t(i)]));
			m_lStateInstances.erase(m_lStateInstances.begin() + ptrdiff_t(i));
		}
		else
			i++;
	}
}

bool CWAGI_SIQ::DisableStateInstanceAnims(const CWAGI_Context& _Context, const CWAGI_StateInstance* _pSI)
{
	const CWAGI* pAGI = GetAGI();
	return pAGI && pAGI->m_pInterface && pAGI->m_pInterface->DisableStateInstanceAnims(&_Context, _pSI);
}

// ---------------------------------------------------------------------------------
// Firing an action and moving a token (the rest of a token pass, WAGI_Refresh.cpp)
// ---------------------------------------------------------------------------------
// The whole chain of a fire (the move, the leave, the enter, the queue and the state
// instances' set-up) is compiled into this function: calls that a fire always makes
// would cost more than a good part of what they do.
[[gnu::flatten]] int CWAGI_Token::FireAction(
	CWAGI_Context& _Context, int16 _iAction, fp32 _Fraction, const CFixedTime& _End, bool _bDebug)
{
	const CXRAG* pGraph = m_pAGI->m_spAnimGraph;
	const int16 iAction = _iAction;
	const CFixedTime End = _End;
	const bool bDebug = _bDebug;
	fp32 Fraction = _Fraction;
	CWAGI_ActionRecord Action;
	if (!AGI_ActionRecord(*pGraph, iAction, Action))
		return AGI_TOKENREFRESH_MISSING;
	const int8 TargetToken = (Action.m_MoveToken == XRAG_TOKEN_CURRENT) ? m_TokenID : int8(Action.m_MoveToken);
	const bool bMoves = Action.m_iTargetState != -1;
	const bool bSame = bMoves && TargetToken == m_TokenID;

	// An action that does not move this token consumes at least 1 ms, so the token
	// cannot fire it again at the same moment.
	if (!bSame)
		Fraction += 0.001f;
	_Context.AdvanceToFraction(Fraction, bSame ? 1 : 0);
	if (bDebug)
		ConsoleWriteL(CStr("(%s) Splitting at %3.4f", _Context.DebugText().Str(), fp64(Fraction)));
	m_EvalTime = _Context.m_GameTime;
	if (bDebug)
	{
		const CStr Message = pGraph->GetActionDebugMessage(iAction);
		ConsoleWriteL(CStr("Token::Refresh() (%s) Action%d (%s)%s", _Context.DebugText().Str(), int(iAction),
			pGraph->GetExportedActionName(iAction).Str(), Message.Len() ? CStr(" '%s'", Message.Str()).Str() : ""));
	}

	const int nEffects = Action.m_nEffects;
	if (nEffects > 0)
		m_pAGI->InvokeEffects(_Context, Action.m_iBaseEffect, nEffects);
	else
		m_pAGI->GetInterface("CWAGI::InvokeEffects");
	if (bMoves)
	{
		// The move reads the action again unless no effect's callback ran since it was
		// read here.
		const CWAGI_KnownAction Known {pGraph, iAction, &Action};
		m_pAGI->MoveAction(_Context, TargetToken, iAction, nEffects > 0 ? nullptr : &Known);
	}
	else if (nEffects == 0 && Fraction <= 0.01f)
		return AGI_TOKENREFRESH_FIRED;

	return (_Context.m_GameTime < End - CFixedTime(0.01f)) ? (AGI_TOKENREFRESH_FIRED | AGI_TOKENREFRESH_AGAIN)
														   : AGI_TOKENREFRESH_FIRED;
}

void CWAGI::MoveAction(const CWAGI_Context& _Context, int8 _TokenID, int16 _iAction, const CWAGI_KnownAction* _pKnown)
{
	MSCOPESHORT(CWAGI::MoveAction);
	CCallScope Scope(*this, _Context);
	if (CWAGI_Token* pToken = GetTokenFromID(_TokenID))
	{
		pToken->LeaveState(_Context, _iAction, _pKnown);
		pToken->EnterState(_Context, _iAction, _pKnown);
	}
	else if (CWAGI_Token* pNew = GetTokenFromID_2(_TokenID, true))
		pNew->EnterState(_Context, _iAction, _pKnown);
	else
		ConsoleWriteL(CStr("ERROR: Can't create AGI Token %d.", int(_TokenID)));
}

void CWAGI_Token::EnterState(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown)
{
	const CXRAG* pGraph = m_pAGI->m_spAnimGraph;
	CWAGI_ActionRecord Store;
	const CWAGI_ActionRecord* pAction = pGraph ? AGI_FindAction(*pGraph, _iAction, _pKnown, Store) : nullptr;
	if (pGraph && m_pAGI->IsDebugging(_Context))
		WriteEnterDebug(_Context, _iAction, pAction);

	m_EvalTime = _Context.m_GameTime;
	// The debug line above writes to the console only, so the action read here holds
	// for the queue too.
	const CWAGI_KnownAction Known {pGraph, _iAction, pAction};
	OnEnterState(_Context, _iAction, pGraph ? &Known : _pKnown);
	if (pAction && pAction->m_iTargetState != -1)
	{
		const int iTarget =
			(pAction->m_iTargetState == XRAG_STATE_TERMINATE) ? int(AGI_STATE_TERMINATE) : int(pAction->m_iTargetState);
		m_pAGI->GetInterface("CWAGI_Token::EnterState")->OnEnterState(&_Context, m_TokenID, iTarget, _iAction);
	}
}

void CWAGI_Token::LeaveState(const CWAGI_Context& _Context, int16 _iAction, const CWAGI_KnownAction* _pKnown)
{
	OnLeaveState(_Context, _iAction, _pKnown);
}

// ---------------------------------------------------------------------------------
// CWAGI
// ---------------------------------------------------------------------------------
void CWAGI::RefreshPredictionMisses(const CWAGI_Context& _Context)
{
	for (size_t i = 0; i < m_lTokens.size(); i++)
		m_lTokens[i]->RefreshPredictionMisses(_Context);
}
