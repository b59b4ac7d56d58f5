/*
 * Takes an AI out of melee with the handler's current target and, when a destination is set, walks
 * it there. OnStart resets the step state and gives up the initiative; OnTakeAction then compares
 * squared distances with the flank range and settles whether to walk round the target and whether
 * to stay in melee control mode. Close in, ChooseStep picks a step that becomes a melee request;
 * otherwise the core walks to the destination. On arrival the end messages go out and the lock
 * ends. m_StepState, m_Move and m_NextDecisionTick carry a choice across ticks.
 */
#include "AI_Action_MeleeBreakOff.h"

#include "AICore.h"
#include "AI_ActionHandler.h"
#include "AI_Action_MeleeManoeuvre.h"
#include "AI_KnowledgeBase.h"
#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

#include <cmath>

namespace
{
spCAI_Action CreateBreakOff(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CAI_Action_MeleeBreakOff(_pHandler, _Priority);
}

const CAI_ActionRegistrar g_RegisterBreakOff(CAI_Action::MELEEBREAKOFF, CreateBreakOff);

const char* const g_lpBreakOffFlags[] = {"BLOCK", nullptr};

struct SKey
{
	const char* m_pName;
	int m_Param;
	int m_Kind;
};

// StrToParam tries these keys first and leaves others to the base class; the kind tells the caller
// what sort of value follows.
const SKey g_lKeys[] = {
	{"FLANKRANGE", CAI_Action_MeleeBreakOff::PARAM_FLANKRANGE, CAI_Action::PARAMKIND_FLOAT},
	{"DESTINATION", CAI_Action_MeleeBreakOff::PARAM_DESTINATION, CAI_Action::PARAMKIND_STRING},
	{"ENDMESSAGE", CAI_Action_MeleeBreakOff::PARAM_ENDMESSAGE, CAI_Action::PARAMKIND_STRING},
	{"FLAGS", CAI_Action_MeleeBreakOff::PARAM_FLAGS, CAI_Action::PARAMKIND_WORDLIST},
};

const CVec3Dfp32 NOPOS(FLT_MAX, FLT_MAX, FLT_MAX);

// The melee request of each chosen move 0..3.
const int g_lMoveRequests[4] = {AI_MeleeRequests::ADVANCE, AI_MeleeRequests::RETREAT, AI_MeleeRequests::FLANKLEFT,
	AI_MeleeRequests::FLANKRIGHT};

CStr AnsiText(const CStr& _Text)
{
	return _Text.IsAnsi() ? _Text : _Text.Ansi();
}

fp32 Random01()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

CVec3Dfp32 Position(const CWObject_CoreData* _pObj)
{
	return _pObj->m_LinkedPos.GetRow(3);
}

// The cosine between the horizontal directions _a and _b (0 when either has no
// length).
fp32 HorizontalCos(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp64 la = std::sqrt(fp64(_a.x) * _a.x + fp64(_a.y) * _a.y);
	const fp64 lb = std::sqrt(fp64(_b.x) * _b.x + fp64(_b.y) * _b.y);
	// Written as a negated comparison so that NaN ends here too, not just a zero length.
	if (!(la > 0.0) || !(lb > 0.0))
		return 0.0f;
	return fp32((fp64(_a.x) * _b.x + fp64(_a.y) * _b.y) / (la * lb));
}
} // namespace

// ---------------------------------------------------------------------------------
CAI_Action_MeleeBreakOff::CAI_Action_MeleeBreakOff(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_Destination(NOPOS), m_FlankRangeSqr(40000.0f), m_BreakOffFlags(0),
	  m_StepState(255), m_NextDecisionTick(0), m_Move(MOVE_NONE), m_BlockUntilTick(0), m_bFlanking(0)
{
	m_Type = MELEEBREAKOFF;
}

bool CAI_Action_MeleeBreakOff::HasDestination() const
{
	return !(m_Destination.x == FLT_MAX && m_Destination.y == FLT_MAX && m_Destination.z == FLT_MAX);
}

// ---- Parameters ----------------------------------------------------------------
void CAI_Action_MeleeBreakOff::SetParameter(int _Param, const CStr& _Value)
{
	switch (_Param)
	{
	case PARAM_FLANKRANGE:
		SetParameter(_Param, fp32(_Value.Val_fp8()));
		break;
	case PARAM_DESTINATION:
	{
		// The name is resolved once: the object's position at this moment is kept, so its later
		// movement is not followed. When no object is found the old destination stays.
		CAI_Core* pCore = GetCore();
		if (!pCore)
			break;
		CWObject* pObj = pCore->GetSingleTarget(0, AnsiText(_Value), pCore->GetCharacterIndex());
		if (pObj)
			SetParameter(_Param, Position(pObj));
		break;
	}
	case PARAM_ENDMESSAGE:
	{
		CAI_Core* pCore = GetCore();
		CWO_SimpleMessage Msg;
		Msg.Parse(AnsiText(_Value), pCore ? pCore->m_pServer : nullptr);
		// Added, not replaced: a further ENDMESSAGE puts one more message on the list.
		m_lEndMessages.Add(Msg);
		break;
	}
	case PARAM_FLAGS:
		SetParameter(_Param, StrToValue(_Value));
		break;
	default:
		CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

void CAI_Action_MeleeBreakOff::SetParameter(int _Param, const CVec3Dfp32& _Value)
{
	if (_Param == PARAM_DESTINATION)
		m_Destination = _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_MeleeBreakOff::SetParameter(int _Param, fp32 _Value)
{
	// Squared to match the distances in OnTakeAction: 200 is kept as 40000. A real FLAGS value is
	// checked for NaN and size before the cast, which is undefined beyond the int range.
	if (_Param == PARAM_FLANKRANGE)
		m_FlankRangeSqr = _Value * _Value;
	else if (_Param == PARAM_FLAGS)
		SetParameter(_Param, (_Value == _Value && std::fabs(_Value) < 2.0e9f) ? int(_Value) : 0);
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_MeleeBreakOff::SetParameter(int _Param, int _Value)
{
	switch (_Param)
	{
	case PARAM_FLAGS:
		m_BreakOffFlags = uint8(_Value);
		break;
	case PARAM_FLANKRANGE:
		SetParameter(_Param, fp32(_Value));
		break;
	case PARAM_ENDMESSAGE:
	case PARAM_DESTINATION:
		// A message or a position travels by its own overload; a bare number carries
		// neither.
		break;
	default:
		CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

void CAI_Action_MeleeBreakOff::SetParameter(int _Param, const CWO_SimpleMessage& _Msg)
{
	if (_Param == PARAM_ENDMESSAGE)
		m_lEndMessages.Add(_Msg);
	else
		CAI_Action::SetParameter(_Param, _Msg);
}

int CAI_Action_MeleeBreakOff::StrToParam(const CStr& _Key, int* _pKind)
{
	for (const SKey& k : g_lKeys)
		if (_Key == k.m_pName)
		{
			if (_pKind)
				*_pKind = k.m_Kind;
			return k.m_Param;
		}
	return CAI_Action::StrToParam(_Key, _pKind);
}

int CAI_Action_MeleeBreakOff::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpBreakOffFlags);
}

// ---- Choice --------------------------------------------------------------------
bool CAI_Action_MeleeBreakOff::IsValid()
{
	return CAI_Action::IsValid() && m_pHandler->GetTarget() != nullptr;
}

void CAI_Action_MeleeBreakOff::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Set(CAI_ActionEstimate::VALUE_DEFENSIVE, 100);
	_Estimate.Set(3, 50);
}

int CAI_Action_MeleeBreakOff::OnStart()
{
	CAI_Core* pCore = GetCore();
	if (pCore && HasDestination())
		m_Destination = pCore->m_Pathfinder.GetPathPositionOr(m_Destination, 3, 3);
	m_bFlanking = 0;
	m_NextDecisionTick = 0;
	m_BlockUntilTick = 0;
	// Sets every bit, STEP_CANBACKOFF among them, so the first step inside the flank range
	// considers a retreat.
	m_StepState = 255;
	// The target's own AI is told to release this character's initiative; a target without an AI
	// is passed over.
	if (pCore && m_pHandler)
		if (CAI_AgentInfo* pTarget = m_pHandler->GetTarget())
			if (CAI_Core* pTargetAI = pCore->GetAI(pTarget->m_iObject))
				pTargetAI->ReleaseInitiative(pCore->GetCharacterIndex(), false);
	return CAI_Action::OnStart();
}

void CAI_Action_MeleeBreakOff::OnStop()
{
	if (CAI_Core* pCore = GetCore())
		pCore->ResetPathSearch(true);
	CAI_Action::OnStop();
}

void CAI_Action_MeleeBreakOff::OnPrecache()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pServer)
		return;
	for (int i = 0; i < m_lEndMessages.Len(); i++)
		m_lEndMessages[i].SendPrecache(pCore->GetCharacterIndex(), pCore->m_pServer);
}

// The caller must already have checked the core; only its server pointer is tested here.
void CAI_Action_MeleeBreakOff::SendEndMessages(int _iTarget)
{
	CAI_Core* pCore = GetCore();
	if (!pCore->m_pServer)
		return;
	// A copy: a message may make the AI change its actions while they are sent.
	const TList_Vector<CWO_SimpleMessage> lMessages = m_lEndMessages;
	for (int i = 0; i < lMessages.Len(); i++)
		lMessages[i].SendMessage(pCore->GetCharacterIndex(), _iTarget, pCore->m_pServer);
}

// ---- Running -------------------------------------------------------------------
bool CAI_Action_MeleeBreakOff::HasRoom(CAI_AgentInfo* _pTarget, int _Move)
{
	return m_pHandler->CheckMoveRoom(_pTarget, _Move, GetCore()->GetShortRange());
}

// Sets m_Move and the tick of the next choice; _d and _F are both squares. Backing off comes first
// when close, then a step toward the destination's side, or a random one without a destination.
void CAI_Action_MeleeBreakOff::ChooseStep(CAI_AgentInfo* _pTarget, fp32 _d, fp32 _F, int32 _Now)
{
	CAI_Core* pCore = GetCore();
	if ((m_StepState & STEP_CANBACKOFF) && _d < _F)
	{
		// Backing off while there is room behind, looked at every 20 ticks.
		if (_Now >= m_NextDecisionTick)
		{
			m_NextDecisionTick = _Now + 20;
			if (HasRoom(_pTarget, MOVE_RETREAT))
				m_StepState |= STEP_CANBACKOFF;
			else
				m_StepState &= ~STEP_CANBACKOFF;
		}
		if (m_StepState & STEP_CANBACKOFF)
			m_Move = MOVE_RETREAT;
		else
		{
			// No room behind: with the bit cleared and the tick zeroed, the next call goes
			// straight on to the choice below instead of waiting out the 20 ticks.
			m_Move = MOVE_NONE;
			m_NextDecisionTick = 0;
		}
		return;
	}
	if (_Now < m_NextDecisionTick)
		return;

	m_StepState &= ~STEP_CANBACKOFF;
	if (HasDestination())
	{
		// Side-step toward the side the destination lies on, seen past the target.
		const CVec3Dfp32 Own = Position(pCore->m_pCharacter);
		const CWObject_Interface_AI* pAgent = _pTarget->GetAgent();
		const fp32 ToTarget = CAI_Core::HeadingToPosition(Own, Position(pAgent));
		// The destination's heading measured from the heading to the target. Beyond 0.45 either
		// way it lies almost opposite the target, so no side-step is chosen and OnTakeAction walks
		// there; 0.2 gives MOVE_FLANKRIGHT, -0.2 MOVE_FLANKLEFT.
		const fp32 h = CAI_Core::HeadingToPosition(Own, m_Destination, 0.5f, ToTarget);
		if (std::fabs(h) > 0.45f)
			m_Move = MOVE_NONE;
		else
			m_Move = (h > 0.0f) ? MOVE_FLANKRIGHT : MOVE_FLANKLEFT;
		if (m_Move != MOVE_NONE && !HasRoom(_pTarget, m_Move))
		{
			// With the side blocked, an advance is tried and looked at again after 10 ticks; with
			// the front blocked too, the wait is 100 ticks unless OnTakeAction cuts it short.
			if (HasRoom(_pTarget, MOVE_ADVANCE))
			{
				m_Move = MOVE_ADVANCE;
				m_StepState &= ~STEP_CANBACKOFF;
				m_NextDecisionTick = _Now + 10;
			}
			else
			{
				m_Move = MOVE_NONE;
				m_NextDecisionTick = _Now + 100;
			}
		}
		else
			m_NextDecisionTick = _Now + 20;
		return;
	}

	// No destination: now and then a new move, none or a side-step.
	if (Random01() < 0.5f)
	{
		// Over all these decisions half keep the old move, a quarter choose none and an eighth go
		// to each side, before the room test.
		if (Random01() < 0.5f)
			m_Move = MOVE_NONE;
		else
			m_Move = (Random01() < 0.5f) ? MOVE_FLANKLEFT : MOVE_FLANKRIGHT;
	}
	if (m_Move != MOVE_NONE && !HasRoom(_pTarget, m_Move))
	{
		if (m_Move == MOVE_FLANKLEFT || m_Move == MOVE_FLANKRIGHT)
		{
			const int Other = (m_Move == MOVE_FLANKLEFT) ? MOVE_FLANKRIGHT : MOVE_FLANKLEFT;
			m_Move = HasRoom(_pTarget, Other) ? uint8(Other) : uint8(MOVE_NONE);
		}
	}
	m_NextDecisionTick = _Now + 20;
}

void CAI_Action_MeleeBreakOff::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = (pCore && m_pHandler) ? m_pHandler->GetTarget() : nullptr;
	CWObject_Interface_AI* pAgent = pTarget ? pTarget->GetAgent() : nullptr;
	int32 Now;
	// Nothing can be done without a target object, a character or the time, so the zero ends a
	// lock left by an earlier tick.
	if (!pAgent || !pCore->m_pCharacter || !GetCurrentTick(Now))
	{
		m_ExpiryTick = 0;
		return;
	}
	// Locked until it arrives.
	m_ExpiryTick = -1;

	const CVec3Dfp32 Own = Position(pCore->m_pCharacter);
	const CVec3Dfp32 TargetPos = Position(pAgent);
	const bool bDestination = HasDestination();
	if (bDestination)
	{
		pCore->Debug_RenderWire(Own, m_Destination, 0xFFFFFFFF, 1.0f);
		pCore->Debug_RenderWire(m_Destination, m_Destination + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xFFFFFFFF, 0.1f);
	}

	// Both are squares, so the factors below are too: with a flank range of 200, 4 F means 400
	// units, 0.25 F means 100 and 1.44 F means 240.
	const fp32 d = pCore->SqrDistanceToAgent(pAgent);
	const fp32 F = m_FlankRangeSqr;

	// Walking round the target toward the destination: started when far, or when the
	// AI already stands on the destination's side; stopped once close again.
	if ((pCore->m_iAITick % 20) == 0 && bDestination)
	{
		// Between 100 and 400 units the walk starts only within about 32 degrees of the
		// destination's direction as seen from the target. This runs before the fight choice, so a
		// walk begun at 500 units can leave melee mode on the same tick.
		if (!m_bFlanking)
		{
			if (d > 4.0f * F || (d > 0.25f * F && HorizontalCos(m_Destination - TargetPos, Own - TargetPos) > 0.85f))
				m_bFlanking = 1;
		}
		else if (d < 0.25f * F)
		{
			pCore->ResetPathSearch(true);
			m_bFlanking = 0;
		}
	}

	// Fight or walk away.
	bool bFight = (pCore->GetOwnControlMode() == 1);
	// Between 200 and 240 units neither test applies and the current mode carries on, which stops
	// the AI from flipping back and forth at the edge.
	if ((pCore->m_iAITick % 10) == 0)
	{
		if (d < F)
			bFight = true;
		else if (m_bFlanking && d > 1.44f * F)
			bFight = false;
	}
	if (bFight)
	{
		pCore->m_DeviceControlMode.Use(1, int(pAgent->m_iObject));
		// Each tick of attack or threat moves the end of the block 20 ticks ahead, so the guard
		// outlasts the last one by a second.
		if ((m_BreakOffFlags & FLAGS_BLOCK) && pCore->CanBlock(pTarget) &&
			(pTarget->IsAttacking() || pTarget->IsThreatening()))
			m_BlockUntilTick = Now + 20;
	}
	else
	{
		pCore->m_DeviceControlMode.Free();
		pCore->m_DeviceControlMode.Use(0, 0);
	}

	int Request = 0;
	// The walk takes precedence over melee steps: at 150 units m_bFlanking can still be set while
	// bFight is true.
	if (m_bFlanking || !bFight)
	{
		const fp32 Medium = pCore->GetMediumRange();
		if (pCore->SqrDistanceToPos(m_Destination) < Medium * Medium)
		{
			// Arrived.
			pCore->OnIdle();
			SendEndMessages(int(pAgent->m_iObject));
			// Replaces the -1 set at the top of this tick, so it has to come after that
			// assignment.
			SetExpiry(0, 0);
		}
		else
			pCore->OnMove_2(m_Destination, true, -1.0f);
	}
	else
	{
		ChooseStep(pTarget, d, F, Now);
		// Keeps MOVE_NONE from being used as an index into the four-entry table.
		if (m_Move <= MOVE_FLANKRIGHT)
		{
			Request = g_lMoveRequests[m_Move];
			// A side-step allows backing off again, so the next ChooseStep inside the flank range
			// takes its retreat branch first.
			if (m_Move == MOVE_FLANKLEFT || m_Move == MOVE_FLANKRIGHT)
				m_StepState |= STEP_CANBACKOFF;
		}
		else
		{
			pCore->OnMove_2(m_Destination, true, -1.0f);
			// 4096 is 64 units squared: this near, the wait set by ChooseStep is dropped and the
			// next tick may choose afresh.
			if (d < 4096.0f)
				m_NextDecisionTick = 0;
		}
	}

	if (Now < m_BlockUntilTick)
	{
		// Joined to the step's request, so the AI can step and block in one tick; during a walk it
		// is the whole request.
		Request |= AI_MeleeRequests::BLOCK;
		pCore->ResetStuckInfo();
	}
	if (Request != 0)
		pCore->m_DeviceMelee.Use(Request, 0);
}
