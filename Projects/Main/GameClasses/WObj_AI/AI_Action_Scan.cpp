/*
 * Turns what an AI perceives into looking, standing and walking, one tick at a time. GetEstimate
 * asks IsValid and leaves the estimate cleared when the action cannot run, OnTakeAction drives the
 * core, and OnStop, where overridden, clears progress. Scan and Investigate follow the phenomenon
 * in the knowledge base, Freeze and Hunt the handler's target, and Watch, Threaten and Warn an
 * agent whose choice is kept in the handler, so that they share it. The registrars hand over a
 * factory for each class during static initialisation.
 */
#include "AI_Action_Scan.h"

#include "AI_Action_Helpers.h"
#include "AI_Action_PatrolPath.h"
#include "AI_Phenomenon.h"
#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

using namespace AI_ActionHelpers;

namespace
{
template <class T>
spCAI_Action Create(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new T(_pHandler, _Priority);
}

const CAI_ActionRegistrar g_RegisterScan(CAI_Action::SCAN, Create<CAI_Action_Scan>);
const CAI_ActionRegistrar g_RegisterInvestigate(CAI_Action::INVESTIGATE, Create<CAI_Action_Investigate>);
const CAI_ActionRegistrar g_RegisterFreeze(CAI_Action::FREEZE, Create<CAI_Action_Freeze>);
const CAI_ActionRegistrar g_RegisterHunt(CAI_Action::HUNT, Create<CAI_Action_Hunt>);
const CAI_ActionRegistrar g_RegisterWatch(CAI_Action::WATCH, Create<CAI_Action_Watch>);
const CAI_ActionRegistrar g_RegisterThreaten(CAI_Action::THREATEN, Create<CAI_Action_Threaten>);
const CAI_ActionRegistrar g_RegisterWarn(CAI_Action::WARN, Create<CAI_Action_Warn>);

// A word's place in its list is the number it stands for, so the order matters: CORPSE is 3 and
// idle is 3. The null closes the list, as the lookup is given no length.
const char* const g_lpKindWords[] = {"UNDEFINED", "ANOMALY", "DISTURBANCE", "CORPSE", "FIGHT", nullptr};
const char* const g_lpAlertnessWords[] = {"oblivious", "sleeping", "drowsy", "idle", "watchful", "jumpy", nullptr};

// The look speed of the perception actions: AI_REACTION x 5.
fp32 LookSpeed(CAI_Core* _pCore)
{
	return 5.0f * fp32(Reaction(_pCore));
}

// The heading from the AI toward a position.
fp32 HeadingTo(CAI_Core* _pCore, const CVec3Dfp32& _Pos)
{
	return CAI_Core::HeadingToPosition(OwnPos(_pCore), _Pos, 1.0f);
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Action_Scan
// ---------------------------------------------------------------------------------
CAI_Action_Scan::CAI_Action_Scan(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_Threshold(0), m_Alertness(-1), m_PhenomenonPos(NOPOS), m_LookUntilTick(0)
{
	// A derived class's constructor runs after this one and overwrites the type, as Investigate
	// does.
	m_Type = SCAN;
}

// The two values are narrowed differently: a threshold keeps its low eight bits (256 becomes 0),
// while an alertness is clamped (200 becomes 127).
void CAI_Action_Scan::SetParameter(int _Param, int _Value)
{
	if (_Param == PARAM_THRESHOLD)
		m_Threshold = uint8(_Value);
	else if (_Param == PARAM_ALERTNESS)
		m_Alertness = int8(std::clamp(_Value, -128, 127));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_Scan::SetParameter(int _Param, const CStr& _Value)
{
	// Without a core the text is dropped for the base parameters too, not just for the two handled
	// here.
	if (!GetCore())
		return;
	// The word becomes a number and goes through the int overload, so both ways of setting share
	// the same narrowing.
	if (_Param == PARAM_THRESHOLD)
		SetParameter(_Param, AnsiText(_Value).TranslateInt((const char**)g_lpKindWords));
	else if (_Param == PARAM_ALERTNESS)
		SetParameter(_Param, AnsiText(_Value).TranslateInt((const char**)g_lpAlertnessWords));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_Scan::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1;
	if (_Key == "THRESHOLD")
		Param = PARAM_THRESHOLD;
	else if (_Key == "ALERTNESS")
		Param = PARAM_ALERTNESS;
	else
		return CAI_Action::StrToParam(_Key, _pKind);
	// Both keys are reported as strings although they end as numbers, so that the caller uses the
	// text overload, which knows the words.
	if (_pKind)
		*_pKind = PARAMKIND_STRING;
	return Param;
}

CAI_Phenomenon* CAI_Action_Scan::GetPhenomenon()
{
	CAI_Core* pCore = GetCore();
	return pCore ? pCore->m_KB.GetPhenomenon() : nullptr;
}

bool CAI_Action_Scan::IsValid()
{
	// The base rule has to come first: the alertness test below uses the core without checking it.
	if (!CAI_Action::IsValid())
		return false;
	if (GetCore()->m_KB.GetAlertness() < m_Alertness)
		return false;
	CAI_Phenomenon* pPhenomenon = GetPhenomenon();
	// The default threshold 0 lets each kind through; with 3 a DISTURBANCE (2) is ignored and a
	// CORPSE (3) is not.
	return pPhenomenon && pPhenomenon->GetKind() >= m_Threshold;
}

void CAI_Action_Scan::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 0, 10, 15, 0, 25, 0, 0);
}

// Tells a new or moved phenomenon from one already being handled, by exact comparison. The stored
// position outlives OnStop, so taking up the same spot again does not start a new look period.
bool CAI_Action_Scan::NotePosition(const CVec3Dfp32& _Pos)
{
	if (_Pos == m_PhenomenonPos)
		return false;
	m_PhenomenonPos = _Pos;
	return true;
}

void CAI_Action_Scan::LookAt(const CVec3Dfp32& _Pos)
{
	CAI_Core* pCore = GetCore();
	pCore->Debug_RenderWire(pCore->GetAimPosition(), _Pos, 0xffffffff, 1.0f);
	LookAtPosition(pCore, _Pos, LookSpeed(pCore), true);
}

void CAI_Action_Scan::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !pCore->m_pCharacter || !GetCurrentTick(Tick))
		return;
	CAI_Phenomenon* pPhenomenon = GetPhenomenon();
	if (!pPhenomenon)
	{
		// The phenomenon can vanish between the estimate and this tick; the AI then just stands
		// with a short expiry.
		SetExpiry(0, 10);
		Stand(pCore);
		return;
	}
	const CVec3Dfp32 Pos = pPhenomenon->GetPosition(pCore->m_pServer);
	if (NotePosition(Pos))
	{
		// Only a changed position restarts the look period: noted at tick 100, it is looked at
		// through tick 129, and afterwards the core idles while this action still holds. The
		// default heading is turned as well, so it already points that way when the look ends.
		m_LookUntilTick = Tick + LOOK_TICKS;
		pCore->m_fDefaultHeading = HeadingTo(pCore, Pos);
	}
	if (Tick < m_LookUntilTick)
		LookAt(Pos);
	else
	{
		pCore->Debug_RenderWire(pCore->GetAimPosition(), Pos, 0xffffffff, 1.0f);
		pCore->OnIdle();
	}
	SetExpiry(40, 60);
	Stand(pCore);
}

void CAI_Action_Scan::OnStop()
{
	m_LookUntilTick = 0;
	CAI_Action::OnStop();
}

// ---------------------------------------------------------------------------------
// CAI_Action_Investigate
// ---------------------------------------------------------------------------------
CAI_Action_Investigate::CAI_Action_Investigate(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_Scan(_pHandler, _Priority), m_bRoaming(0)
{
	// Replaces the SCAN type set by the base constructor. The roam created next is never handed to
	// the handler here; this action calls its OnTakeAction and OnStop itself.
	m_Type = INVESTIGATE;
	m_spRoam = new CAI_Action_Roam(_pHandler, PRIO_IDLE);
}

// Defined here because the header only declares CAI_Action_Roam, and releasing m_spRoam needs the
// complete class.
CAI_Action_Investigate::~CAI_Action_Investigate() {}

void CAI_Action_Investigate::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	if (m_bRoaming)
		_Estimate.Init(7, 0, -20, 75, 0, -20, 0, 20);
	else
		_Estimate.Init(7, 10, -10, 75, 0, -20, 0, 20);
}

// Works in phases: look at the spot, walk to it, pause for 20 ticks, then roam. A phenomenon that
// moves puts it back to the first phase, even out of roaming.
void CAI_Action_Investigate::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !pCore->m_pCharacter || !GetCurrentTick(Tick))
		return;
	CAI_Phenomenon* pPhenomenon = GetPhenomenon();
	if (!pPhenomenon)
		return;
	// The owned roam works for the same handler as this action.
	m_spRoam->SetHandler(m_pHandler);
	const CVec3Dfp32 Pos = pPhenomenon->GetPosition(pCore->m_pServer);
	if (NotePosition(Pos))
	{
		// The first look lasts ten times the reaction: with a reaction of 6 the AI stands for 60
		// ticks before it walks.
		m_LookUntilTick = Tick + 10 * Reaction(pCore);
		m_bRoaming = 0;
		SetExpiry(-1, 0);
	}
	if (!m_bRoaming)
	{
		LookAt(Pos);
		if (Tick < m_LookUntilTick)
		{
			Stand(pCore);
			return;
		}
		// A destination already within 128 units of the phenomenon is kept, which spares a path
		// search on each tick of the walk. Otherwise a new place near it is asked for.
		CVec3Dfp32 Walk = pCore->m_Destination;
		if (!HasPos(Walk) || SqrDistance(Walk, Pos) > 128.0f * 128.0f)
			Walk = pCore->m_Pathfinder.GetPathPosition(Pos, 8, 3);
		if (!HasPos(Walk))
		{
			// Nowhere to stand near it: roam about at once.
			m_spRoam->OnTakeAction();
			m_bRoaming = 1;
			return;
		}
		pCore->OnMove(Walk, pCore->m_fIdleSpeed, true);
		// Tested after OnMove, which may have changed the movement state. The walk counts as over
		// within 48 units of the goal, but also when the move stopped or the AI is escaping, so a
		// blocked walk does not hold the action in this phase.
		const bool bUnderWay = !pCore->m_bEscaping && !MoveStopped(pCore);
		if (bUnderWay && pCore->SqrDistanceToPos(Walk) >= 48.0f * 48.0f)
			return;
		m_bRoaming = 1;
		// m_LookUntilTick is used again here, now as the end of the pause before roaming.
		m_LookUntilTick = Tick + 20;
		SetExpiry(19, 0);
		return;
	}
	if (Tick < m_LookUntilTick)
		Stand(pCore);
	else
	{
		m_spRoam->OnTakeAction();
		SetExpiry(100, 300);
	}
}

void CAI_Action_Investigate::OnStop()
{
	// The handler is passed on first, since a stop can come before OnTakeAction has ever done so.
	m_spRoam->SetHandler(m_pHandler);
	m_spRoam->OnStop();
	m_bRoaming = 0;
	CAI_Action_Scan::OnStop();
}

// ---------------------------------------------------------------------------------
// CAI_Action_Freeze and CAI_Action_Hunt
// ---------------------------------------------------------------------------------
CAI_Action_Freeze::CAI_Action_Freeze(CAI_ActionHandler* _pHandler, int _Priority) : CAI_Action(_pHandler, _Priority)
{
	m_Type = FREEZE;
}

// Hunt inherits this rule unchanged, so it too needs a target.
bool CAI_Action_Freeze::IsValid()
{
	return CAI_Action::IsValid() && m_pHandler->GetTarget() != nullptr;
}

void CAI_Action_Freeze::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 0, 0, 0, 0, 25, 10, -10);
}

void CAI_Action_Freeze::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
	{
		pCore->OnIdle();
		SetExpiry(0, 0);
		return;
	}
	// Faces where the target is believed to be, which can differ from where it really is.
	LookAtPosition(pCore, pTarget->GetSuspectedPosition(), LookSpeed(pCore), true);
	Stand(pCore);
	SetExpiry(60, 140);
}

CAI_Action_Hunt::CAI_Action_Hunt(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_Freeze(_pHandler, _Priority), m_HuntPos(NOPOS), m_LastUncertainty(FLT_MAX), m_NextSearchTick(0)
{
	m_Type = HUNT;
}

void CAI_Action_Hunt::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 20, -20, 75, 0, -20, 0, 20);
}

// Keeps a place to walk to while facing the suspected position. The place is renewed when the
// knowledge improves or the place is reached; with none found the AI stands.
void CAI_Action_Hunt::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !pCore->m_pCharacter || !GetCurrentTick(Tick))
		return;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
	{
		SetExpiry(0, 0);
		return;
	}
	const CVec3Dfp32 Suspected = pTarget->GetSuspectedPosition();
	const fp32 Uncertainty = pTarget->GetSuspectedPosUncertainty();
	// The uncertainty is compared with that of the previous run: a fall from 200 to 150 asks for a
	// new place, at most once in 20 ticks. Two path searches come first, then a free spot toward
	// the suspected position. Otherwise, a place reached within 48 units is swapped for a free
	// spot, so the hunt keeps moving.
	if ((!HasPos(m_HuntPos) || Uncertainty < m_LastUncertainty) && Tick >= m_NextSearchTick)
	{
		m_NextSearchTick = Tick + SEARCH_PERIOD;
		m_HuntPos = pCore->m_Pathfinder.GetPathPosition(Suspected, 8, 1);
		if (!HasPos(m_HuntPos))
			m_HuntPos = pCore->m_Pathfinder.GetPathPosition(Suspected, 10, 10);
		if (!HasPos(m_HuntPos))
			m_HuntPos = m_pHandler->FindFreePosition(400.0f, HeadingTo(pCore, Suspected));
	}
	else if (HasPos(m_HuntPos) && pCore->SqrDistanceToPos(m_HuntPos) < 48.0f * 48.0f)
		m_HuntPos = m_pHandler->FindFreePosition(400.0f, HeadingTo(pCore, Suspected));
	LookAtPosition(pCore, Suspected, LookSpeed(pCore), true);
	m_LastUncertainty = Uncertainty;
	if (!HasPos(m_HuntPos))
		Stand(pCore);
	else
		pCore->OnMove_2(m_HuntPos, true, -1.0f);
}

void CAI_Action_Hunt::OnStop()
{
	// m_NextSearchTick is kept: a hunt started again within 20 ticks of its last search stands
	// until that time is up.
	m_HuntPos = NOPOS;
	m_LastUncertainty = FLT_MAX;
	if (CAI_Core* pCore = GetCore())
		StopMoving(pCore);
	CAI_Action_Freeze::OnStop();
}

// ---------------------------------------------------------------------------------
// CAI_Action_Watch, CAI_Action_Threaten and CAI_Action_Warn
// ---------------------------------------------------------------------------------
CAI_Action_Watch::CAI_Action_Watch(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_RangeSqr(FLT_MAX)
{
	m_Type = WATCH;
}

void CAI_Action_Watch::SetParameter(int _Param, fp32 _Value)
{
	// Stored squared to compare with squared distances: 500 becomes 250000. FLT_MAX, meaning no
	// limit, is kept as it is because its square would overflow.
	if (_Param == PARAM_RANGE)
		m_RangeSqr = (_Value == FLT_MAX) ? FLT_MAX : _Value * _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_Watch::SetParameter(int _Param, const CStr& _Value)
{
	if (_Param == PARAM_RANGE)
	{
		// The cast selects the fp32 overload. Unlike in Scan, a missing core drops only this
		// parameter; others still reach the base class.
		if (GetCore())
			SetParameter(_Param, fp32(_Value.Val_fp8()));
	}
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_Watch::StrToParam(const CStr& _Key, int* _pKind)
{
	if (_Key != "RANGE")
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = PARAMKIND_FLOAT;
	return PARAM_RANGE;
}

// Asking relation and awareness is not a plain read: both may renew the stored knowledge, and a
// changed relation can raise events.
bool CAI_Action_Watch::IsWatchable(CAI_AgentInfo* _pInfo)
{
	CAI_Core* pCore = GetCore();
	CWObject_Interface_AI* pAgent = (_pInfo && _pInfo->m_iObject > 0) ? _pInfo->GetAgent() : nullptr;
	return pAgent && pCore->IsAlive(pAgent) && _pInfo->GetCurRelation() > CAI_AgentInfo::RELATION_UNFRIENDLY &&
		_pInfo->GetCurAwareness() > CAI_AgentInfo::AWARENESS_DETECT;
}

CAI_AgentInfo* CAI_Action_Watch::GetWatched()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !pCore->m_pCharacter || !GetCurrentTick(Tick))
		return nullptr;
	CAI_KnowledgeBase& KB = pCore->m_KB;
	// Between two choices the kept agent is tested again, so one that died or is no longer hostile
	// gives null at once, but no replacement is sought until the period is over.
	if (Tick < m_pHandler->m_NextWatchTick)
	{
		CAI_AgentInfo* pKept = (m_pHandler->m_iWatched > 0) ? KB.GetAgentInfo(m_pHandler->m_iWatched) : nullptr;
		return IsWatchable(pKept) ? pKept : nullptr;
	}
	// Set before the search, so that a search finding nobody also waits ten ticks.
	m_pHandler->m_NextWatchTick = Tick + CHOICE_PERIOD;
	const CVec3Dfp32 Own = OwnPos(pCore);
	CAI_AgentInfo* pBest = nullptr;
	fp32 BestUncertainty = FLT_MAX, BestSqrDist = FLT_MAX;
	for (int i = 0; i < KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = KB.GetAgentInfoByIndex(i);
		if (!IsWatchable(pInfo))
			continue;
		const fp32 Uncertainty = pInfo->GetSuspectedPosUncertainty();
		const fp32 SqrDist = SqrDistance(Own, pInfo->GetSuspectedPosition());
		// Certainty goes before distance: an agent with uncertainty 0 at 900 units beats one with
		// 50 at 100 units. The first watchable agent is taken whatever its values.
		if (!pBest || Uncertainty < BestUncertainty || (Uncertainty == BestUncertainty && SqrDist < BestSqrDist))
		{
			pBest = pInfo;
			BestUncertainty = Uncertainty;
			BestSqrDist = SqrDist;
		}
	}
	m_pHandler->m_iWatched = int16(pBest ? pBest->m_iObject : 0);
	return pBest;
}

bool CAI_Action_Watch::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	CAI_AgentInfo* pWatched = GetWatched();
	CWObject_Interface_AI* pAgent = pWatched ? pWatched->GetAgent() : nullptr;
	return pAgent && GetCore()->SqrDistanceToAgent(pAgent) < m_RangeSqr;
}

void CAI_Action_Watch::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 0, 30, 5, 0, 0, 0, 0);
}

void CAI_Action_Watch::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	CAI_AgentInfo* pWatched = GetWatched();
	CWObject_Interface_AI* pAgent = pWatched ? pWatched->GetAgent() : nullptr;
	if (!pAgent)
	{
		SetExpiry(0, 0);
		return;
	}
	LookAtPosition(pCore, GetLookPosition(pCore, pAgent), LookSpeed(pCore), true);
	if (Reaction(pCore) == 0)
		SetExpiry(0, 0);
	else
		SetExpiry(2 * Reaction(pCore), 0);
}

void CAI_Action_Watch::SetReactionExpiry()
{
	// The local variable hides the helper of the same name, hence the qualified call.
	const int Reaction = AI_ActionHelpers::Reaction(GetCore());
	if (Reaction == -1)
		SetExpiry(-1, 0);
	else if (Reaction == 0)
		SetExpiry(0, 0);
	else
		SetExpiry(Reaction, 0);
}

CAI_Action_Threaten::CAI_Action_Threaten(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_Watch(_pHandler, _Priority)
{
	m_Type = THREATEN;
}

void CAI_Action_Threaten::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 60, -10, 0, 0, 0, 0, 25);
}

void CAI_Action_Threaten::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !GetCurrentTick(Tick))
		return;
	// The first tick and random pauses skip the watching. A pause can fall only on AI ticks
	// divisible by 30, and then in about half the cases; the random number is drawn on those ticks
	// alone.
	const bool bFirst = (Tick == m_StartTick);
	const bool bPause = !bFirst && pCore->m_iAITick % 30 == 0 && RandomFraction() < 0.5f;
	if (bFirst || bPause)
		SetReactionExpiry();
	else
		CAI_Action_Watch::OnTakeAction();
}

CAI_Action_Warn::CAI_Action_Warn(CAI_ActionHandler* _pHandler, int _Priority) : CAI_Action_Watch(_pHandler, _Priority)
{
	m_Type = WARN;
}

void CAI_Action_Warn::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 30, -5, 0, 0, 0, 0, 20);
}

void CAI_Action_Warn::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !GetCurrentTick(Tick))
		return;
	// Like Threaten but without random pauses: only the starting tick does not watch.
	if (Tick == m_StartTick)
		SetReactionExpiry();
	else
		CAI_Action_Watch::OnTakeAction();
}
