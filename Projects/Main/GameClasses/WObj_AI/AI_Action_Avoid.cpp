/*
 * Gives an AI four movement choices: get away from danger, dodge threats, chase the target, or
 * just hold the move device. Parameters arrive as text, ints or floats and end in one typed
 * overload that stores them, with ranges squared to match squared distances. An estimate is filled
 * in only when IsValid holds, and OnTakeAction then moves the AI and renews the expiry in all but
 * the last. Avoid keeps a chosen position and a grace tick between calls, and OnStop must clear
 * both. Pursue derives from Evade for its limits but applies them at a different point.
 */
#include "AI_Action_Avoid.h"

#include "AI_Action_Helpers.h"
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

// Each registrar ties a type number to a factory for the class, so a new action in this group
// needs its own line here.
const CAI_ActionRegistrar g_RegisterAvoid(CAI_Action::AVOID, Create<CAI_Action_Avoid>);
const CAI_ActionRegistrar g_RegisterEvade(CAI_Action::EVADE, Create<CAI_Action_Evade>);
const CAI_ActionRegistrar g_RegisterPursue(CAI_Action::PURSUE, Create<CAI_Action_Pursue>);
const CAI_ActionRegistrar g_RegisterKeepDistance(CAI_Action::KEEPDISTANCE, Create<CAI_Action_KeepDistance>);

// The position of a word gives its bit, so the order has to follow the FLAGS_ values in the
// header: EVADE is 1, CHECKATTACK 2 and FASTEXP 4. The null entry ends the list.
const char* const g_lpAvoidFlags[] = {"LOS", nullptr};
const char* const g_lpPursueFlags[] = {"EVADE", "CHECKATTACK", "FASTEXP", nullptr};

// The squared distance from the AI to an agent record's object (FLT_MAX when gone).
fp32 SqrDistanceTo(CAI_Core* _pCore, CAI_AgentInfo* _pAgent)
{
	// FLT_MAX makes a vanished agent fail a set maximum range but pass a minimum range, so callers
	// need no separate test for it.
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	return pAgent ? _pCore->SqrDistanceToAgent(pAgent) : FLT_MAX;
}

// The nearest of the agents (optionally only those in one sector) that has a
// standable position; that position, unset when none has one.
template <class F>
CVec3Dfp32 NearestStandable(CAI_Core* _pCore, const TList_Vector<CWObject_Interface_AI*>& _lpAgents, F _Accept)
{
	// Null entries and rejected agents are dropped before sorting, because the comparison
	// dereferences both of its arguments.
	TList_Vector<CWObject_Interface_AI*> lpOrder;
	for (int i = 0; i < _lpAgents.Len(); i++)
		if (_lpAgents[i] && _Accept(_lpAgents[i]))
			lpOrder.Add(_lpAgents[i]);
	// Nearest first; equal distances keep their order.
	std::stable_sort(lpOrder.GetBasePtr(), lpOrder.GetBasePtr() + lpOrder.Len(),
		[&](CWObject_Interface_AI* _a, CWObject_Interface_AI* _b)
		{ return _pCore->SqrDistanceToAgent(_a) < _pCore->SqrDistanceToAgent(_b); });
	for (int i = 0; i < lpOrder.Len(); i++)
	{
		// Positions are looked up in order of distance and the loop stops at the first hit, so
		// farther agents cost no lookup.
		const CVec3Dfp32 Pos = _pCore->m_Pathfinder.GetPathPosition_2(lpOrder[i], false);
		if (HasPos(Pos))
			return Pos;
	}
	return NOPOS;
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Action_Avoid
// ---------------------------------------------------------------------------------
CAI_Action_Avoid::CAI_Action_Avoid(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_MaxUncertainty(FLT_MAX), m_RangeSqr(FLT_MAX), m_Delay(0), m_AvoidFlags(0),
	  m_ValidUntilTick(0), m_AvoidPos(NOPOS)
{
	m_Type = AVOID;
}

void CAI_Action_Avoid::SetParameter(int _Param, int _Value)
{
	// The range test below relies on MAXUNCERTAINTY, RANGE and DELAY being consecutive (3 to 5). A
	// new parameter placed between them would be taken for a float.
	if (_Param == PARAM_FLAGS)
		m_AvoidFlags = uint8(_Value);
	else if (_Param >= PARAM_MAXUNCERTAINTY && _Param <= PARAM_DELAY)
		SetParameter(_Param, fp32(_Value));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_Avoid::SetParameter(int _Param, fp32 _Value)
{
	switch (_Param)
	{
	case PARAM_MAXUNCERTAINTY: m_MaxUncertainty = _Value; break;
	// FLT_MAX stands for no limit and is stored as it is, since its square would overflow to
	// infinity. A range of 200 is stored as 40000.
	case PARAM_RANGE: m_RangeSqr = (_Value == FLT_MAX) ? FLT_MAX : _Value * _Value; break;
	case PARAM_DELAY: m_Delay = SecondsToTicks(_Value, INT_MIN / 2, INT_MAX / 2); break;
	// This ends in the int overload, which stores FLAGS itself and doesn't come back here.
	case PARAM_FLAGS: SetParameter(_Param, ClampToInt(_Value, INT_MIN, INT_MAX)); break;
	default: CAI_Action::SetParameter(_Param, _Value); break;
	}
}

void CAI_Action_Avoid::SetParameter(int _Param, const CStr& _Value)
{
	if (!GetCore())
		return;
	if (_Param == PARAM_FLAGS)
		SetParameter(_Param, StrToValue(_Value));
	else if (_Param >= PARAM_MAXUNCERTAINTY && _Param <= PARAM_DELAY)
		SetParameter(_Param, fp32(_Value.Val_fp8()));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_Avoid::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1, Kind = PARAMKIND_FLOAT;
	if (_Key == "MAXUNCERTAINTY")
		Param = PARAM_MAXUNCERTAINTY;
	else if (_Key == "RANGE")
		Param = PARAM_RANGE;
	else if (_Key == "DELAY")
		Param = PARAM_DELAY;
	else if (_Key == "FLAGS")
		Param = PARAM_FLAGS, Kind = PARAMKIND_WORDLIST;
	else
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = Kind;
	return Param;
}

int CAI_Action_Avoid::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpAvoidFlags);
}

// m_ValidUntilTick holds the grace state: 0 means no grace has been started. The first failing
// test starts it, and it stays set after running out, so the action then stays invalid until the
// target passes the test again. With a delay of 40 and a failure at tick 100 it becomes 140: ticks
// 101 to 139 are valid without looking at the target, and tick 140 tests it again. Calling this
// method therefore changes state.
bool CAI_Action_Avoid::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	int32 Tick;
	if (!GetCurrentTick(Tick))
		return false;
	if (Tick < m_ValidUntilTick)
		return true;
	// Having no target at all fails at once and starts no grace.
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
		return false;
	if (SqrDistanceTo(GetCore(), pTarget) <= m_RangeSqr && pTarget->GetSuspectedPosUncertainty() <= m_MaxUncertainty &&
		(!(m_AvoidFlags & FLAGS_LOS) || pTarget->CanSee()))
	{
		// Clearing the tick allows a new grace period the next time the target fails the test.
		m_ValidUntilTick = 0;
		return true;
	}
	if (m_ValidUntilTick != 0 || m_Delay < 1)
		return false;
	// The sum is made in 64 bits and capped, so a long delay late in a game can't wrap to a
	// negative tick.
	m_ValidUntilTick = int32(std::min<int64>(int64(Tick) + m_Delay, INT_MAX));
	return true;
}

void CAI_Action_Avoid::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	// This call can start the grace period, so asking for an estimate isn't free of side effects.
	if (!IsValid())
		return;
	// Below the 0.25 health mark value 1 rises from 75 to 100 and the penalty in value 4 is
	// dropped, which makes avoiding weigh more.
	const bool bBadlyHurt = GetCore()->IsHealthBelow(0.25f);
	_Estimate.Set(0, -75);
	_Estimate.Set(1, bBadlyHurt ? 100 : 75);
	_Estimate.Set(2, 10);
	_Estimate.Set(4, bBadlyHurt ? 0 : -10);
}

int CAI_Action_Avoid::ThreatWeight(fp32 _SqrDistance)
{
	// NaN counts as distance 0 and so gets full weight. The cap keeps the conversion within int64,
	// and FLT_MAX, capped to 1.0e18, still ends at weight 0.
	int64 d = (_SqrDistance == _SqrDistance) ? int64(std::min(_SqrDistance, 1.0e18f)) : 0;
	int Weight = 16;
	// At 96 units the square is 9216, which takes two halvings to reach 2304 and gives weight 14.
	// Doubling the distance therefore costs two points.
	while (d > 2304 && Weight > 0)
	{
		d /= 2;
		Weight--;
	}
	return Weight;
}

int CAI_Action_Avoid::SectorOf(const CVec3Dfp32& _Pos)
{
	// A heading of 0.3 gives 4.8 and so sector 4. The clamp puts a heading of exactly 1.0 into
	// sector 15 instead of one past the end.
	const fp32 Heading = CAI_Core::HeadingToPosition(OwnPos(GetCore()), _Pos, 1.0f);
	return std::clamp(int(Heading * fp32(NUMSECTORS)), 0, NUMSECTORS - 1);
}

// Works in two passes. The first adds each threat's weight twice to its own sector and once to
// both neighbours; the second ranks the untouched sectors by their distance from danger. Filled
// sectors end up above 0 and clear ones at 0 or below, so the lowest score is the best way out.
bool CAI_Action_Avoid::BuildDangerMap(const TList_Vector<CWObject_Interface_AI*>& _lpThreats,
	int (&_lScores)[NUMSECTORS])
{
	CAI_Core* pCore = GetCore();
	for (int& s : _lScores)
		s = 0;
	bool bAny = false;
	for (int i = 0; i < _lpThreats.Len(); i++)
	{
		CWObject_Interface_AI* pThreat = _lpThreats[i];
		if (!pThreat)
			continue;
		int Weight = ThreatWeight(pCore->SqrDistanceToAgent(pThreat));
		if (Weight <= 0)
			continue;
		// A threat with no record in the knowledge base keeps its plain distance weight. The
		// factors multiply: one at 48 units that is aware, seen and attacking counts 16 x 12 =
		// 192, which adds 384 to its sector and 192 to each neighbour.
		if (CAI_AgentInfo* pInfo = pCore->m_KB.GetAgentInfo(pThreat->m_iObject))
		{
			if (pInfo->GetAwarenessOfMe() >= CAI_AgentInfo::AWARENESS_SPOT)
				Weight *= 2;
			if (pInfo->CanSee())
				Weight *= 3;
			if (pInfo->IsAttacking())
				Weight *= 2;
		}
		const int s = SectorOf(pThreat->m_LinkedPos.GetRow(3));
		_lScores[s] += 2 * Weight;
		_lScores[(s + 1) % NUMSECTORS] += Weight;
		// Adding NUMSECTORS - 1 steps one sector back without a negative remainder, so sector 0
		// wraps to 15.
		_lScores[(s + NUMSECTORS - 1) % NUMSECTORS] += Weight;
		bAny = true;
	}
	if (!bAny)
		return false;
	// Clear sectors score lower the farther they lie from any danger.
	int lFilled[NUMSECTORS];
	// The search below reads this copy, because the negative scores it writes would otherwise look
	// like danger to the sectors that follow.
	for (int s = 0; s < NUMSECTORS; s++)
		lFilled[s] = _lScores[s];
	for (int s = 0; s < NUMSECTORS; s++)
	{
		if (lFilled[s] != 0)
			continue;
		// k is the number of steps to the nearest filled sector on either side. One threat in
		// sector 4 fills 3 to 5; sector 6 then has k = 1 and scores 0, while sector 12 has k = 7
		// and scores -6.
		int k = 1;
		while (k < NUMSECTORS && lFilled[(s + k) % NUMSECTORS] == 0 && lFilled[(s + NUMSECTORS - k) % NUMSECTORS] == 0)
			k++;
		_lScores[s] = 1 - k;
	}
	return true;
}

CVec3Dfp32 CAI_Action_Avoid::FindAvoidPosition()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter)
		return NOPOS;
	CAI_AgentCriteria ThreatCriteria;
	ThreatCriteria.SetAwareness(CAI_AgentInfo::AWARENESS_SPOT, -1);
	ThreatCriteria.SetRelation(CAI_AgentInfo::RELATION_ENEMY, -1);
	CAI_AgentCriteria FriendCriteria;
	FriendCriteria.SetRelation(CAI_AgentInfo::RELATION_FRIENDLY, CAI_AgentInfo::RELATION_FRIENDLY);
	TList_Vector<CWObject_Interface_AI*> lpThreats, lpFriends;
	pCore->m_KB.FindAllAgents(ThreatCriteria, &lpThreats);
	pCore->m_KB.FindAllAgents(FriendCriteria, &lpFriends);

	int lScores[NUMSECTORS];
	// Without threats, or when every threat is too far to count, the nearest friend.
	if (lpThreats.Len() == 0 || !BuildDangerMap(lpThreats, lScores))
		return NearestStandable(pCore, lpFriends, [](CWObject_Interface_AI*) { return true; });

	// The strict comparison lets the lowest sector number win a tie.
	int Best = 0;
	for (int s = 1; s < NUMSECTORS; s++)
		if (lScores[s] < lScores[Best])
			Best = s;
	CVec3Dfp32 Result = NOPOS;
	// Clear sectors score 0 or less and pass both limits, so the limits matter only when danger
	// reaches all the way round. A best score of 20 skips the friends but still tries a free spot;
	// 40 gives no position, and OnTakeAction then crouches if no escape is under way.
	if (lScores[Best] < 16 && lpFriends.Len() > 0)
		Result = NearestStandable(pCore, lpFriends,
			[&](CWObject_Interface_AI* _pFriend) { return SectorOf(_pFriend->m_LinkedPos.GetRow(3)) == Best; });
	// The added 0.03125 is half a sector, so the search aims at the sector's middle: sector 3
	// gives heading 0.21875.
	if (!HasPos(Result) && lScores[Best] < 32)
		Result = m_pHandler->FindFreePosition(200.0f, fp32(Best) * 0.0625f + 0.03125f);
	return Result;
}

void CAI_Action_Avoid::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter)
		return;
	const bool bHasPos = HasPos(m_AvoidPos);
	// Without a position the search runs only on every 20th AI tick. With one, it is repeated once
	// the AI is within 32 units, so the AI moves on from a spot it has reached.
	if ((!bHasPos && pCore->m_iAITick % SEARCH_PERIOD == 0) || (bHasPos && pCore->SqrDistanceToPos(m_AvoidPos) < 1024.0f))
		m_AvoidPos = FindAvoidPosition();
	bool bStuck = false;
	// Walking to the spot is only the fallback: while EscapeThreats returns true, no other move is
	// given this tick.
	if (!EscapeThreats(pCore, nullptr, &m_AvoidPos, &bStuck))
	{
		if (bStuck || !HasPos(m_AvoidPos))
		{
			pCore->m_DeviceStance.Use(CAI_Device_Stance::STANCE_CROUCH, false);
			pCore->OnIdle();
		}
		else
			pCore->OnMove_2(m_AvoidPos, true, -1.0f);
	}
	SetExpiry(100, 200);
}

void CAI_Action_Avoid::OnStop()
{
	if (CAI_Core* pCore = GetCore())
		StopMoving(pCore);
	// Both are cleared so that the next run searches afresh and can have its own grace period.
	m_AvoidPos = NOPOS;
	m_ValidUntilTick = 0;
	CAI_Action::OnStop();
}

// ---------------------------------------------------------------------------------
// CAI_Action_Evade
// ---------------------------------------------------------------------------------
CAI_Action_Evade::CAI_Action_Evade(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_MinRangeSqr(0.0f), m_MaxUncertainty(FLT_MAX)
{
	m_Type = EVADE;
}

void CAI_Action_Evade::SetParameter(int _Param, fp32 _Value)
{
	if (_Param == PARAM_MINRANGE)
		m_MinRangeSqr = _Value * _Value;
	else if (_Param == PARAM_MAXUNCERTAINTY)
		m_MaxUncertainty = _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_Evade::SetParameter(int _Param, const CStr& _Value)
{
	if (_Param == PARAM_MINRANGE || _Param == PARAM_MAXUNCERTAINTY)
		SetParameter(_Param, fp32(_Value.Val_fp8()));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_Evade::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1;
	if (_Key == "MINRANGE")
		Param = PARAM_MINRANGE;
	else if (_Key == "MAXUNCERTAINTY")
		Param = PARAM_MAXUNCERTAINTY;
	else
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = PARAMKIND_FLOAT;
	return Param;
}

// A target is required even when the threat comes from somebody else, and the range and
// uncertainty limits apply to that target alone. The target and the last attacker are tried before
// the loop over all known agents.
bool CAI_Action_Evade::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
		return false;
	if (m_MinRangeSqr > 0.0f && SqrDistanceTo(pCore, pTarget) < m_MinRangeSqr)
		return false;
	if (m_MaxUncertainty != FLT_MAX && pTarget->GetSuspectedPosUncertainty() > m_MaxUncertainty)
		return false;
	if (pTarget->IsThreatening())
		return true;
	CAI_AgentInfo* pAttacker = pCore->m_KB.GetLastAttacker();
	if (pAttacker && pAttacker->IsThreatening())
		return true;
	for (int i = 0; i < pCore->m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = pCore->m_KB.GetAgentInfoByIndex(i);
		if (pInfo && pInfo->m_iObject > 0 && pInfo->GetCurRelation() == CAI_AgentInfo::RELATION_ENEMY &&
			pInfo->IsThreatening())
			return true;
	}
	return false;
}

void CAI_Action_Evade::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Set(0, -10);
	_Estimate.Set(1, 50);
	_Estimate.Set(4, -5);
}

void CAI_Action_Evade::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	// Without a target, Look is passed on as an unset position.
	const CVec3Dfp32 Look = pTarget ? pTarget->GetSuspectedPosition() : NOPOS;
	// The result is ignored: unlike Avoid, this action has no position to walk to when there is
	// nothing to step away from.
	EscapeThreats(pCore, &Look, nullptr, nullptr);
	SetExpiry(40, 60);
}

void CAI_Action_Evade::OnStop()
{
	if (CAI_Core* pCore = GetCore())
		StopMoving(pCore);
	CAI_Action::OnStop();
}

// ---------------------------------------------------------------------------------
// CAI_Action_Pursue
// ---------------------------------------------------------------------------------
CAI_Action_Pursue::CAI_Action_Pursue(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_Evade(_pHandler, _Priority), m_PursueFlags(0), m_bReachableAtStart(0)
{
	// Evade's constructor has already set EVADE, so the type has to be overwritten here.
	m_Type = PURSUE;
}

void CAI_Action_Pursue::SetParameter(int _Param, int _Value)
{
	if (_Param == PARAM_FLAGS)
		m_PursueFlags = uint8(_Value);
	else
		CAI_Action_Evade::SetParameter(_Param, _Value);
}

void CAI_Action_Pursue::SetParameter(int _Param, const CStr& _Value)
{
	if (_Param == PARAM_FLAGS)
		SetParameter(_Param, StrToValue(_Value));
	else
		CAI_Action_Evade::SetParameter(_Param, _Value);
}

int CAI_Action_Pursue::StrToParam(const CStr& _Key, int* _pKind)
{
	if (_Key != "FLAGS")
		return CAI_Action_Evade::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = PARAMKIND_WORDLIST;
	return PARAM_FLAGS;
}

int CAI_Action_Pursue::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpPursueFlags);
}

// Calls the root class and skips Evade's version, which would demand a threat. MINRANGE and
// MAXUNCERTAINTY are tested in GetEstimate instead, so coming close to the target doesn't by
// itself make the pursuit invalid.
bool CAI_Action_Pursue::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
		return false;
	return !((m_PursueFlags & FLAGS_CHECKATTACK) && pTarget->IsAttacking());
}

void CAI_Action_Pursue::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (m_MinRangeSqr > 0.0f && SqrDistanceTo(pCore, pTarget) < m_MinRangeSqr)
		return;
	if (m_MaxUncertainty != FLT_MAX && pTarget->GetSuspectedPosUncertainty() > m_MaxUncertainty)
		return;
	CAI_Weapon* pWeapon = pCore->m_Weapons.GetWeapon();
	// The strong value of 60 needs a weapon that can't reach the target yet; an AI without a
	// weapon gets 10.
	_Estimate.Set(0, (pWeapon && !pWeapon->IsInRange(pTarget)) ? 60 : 10);
	_Estimate.Set(1, (m_PursueFlags & FLAGS_EVADE) ? -10 : -20);
	_Estimate.Set(2, 30);
	_Estimate.Set(4, -10);
	_Estimate.Set(6, 5);
}

void CAI_Action_Pursue::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	const CVec3Dfp32 TargetPos = AgentPos(pTarget);
	if (!pTarget || !HasPos(TargetPos))
	{
		SetExpiry(0, 0);
		return;
	}
	// Unless evading, the core's path following is told it was asked this tick.
	int32 Now;
	if (!(m_PursueFlags & FLAGS_EVADE) && GetCurrentTick(Now))
		pCore->m_PathFollowTick = Now + 1;
	CWObject_Interface_AI* pAgent = pTarget->GetAgent();
	if ((pAgent->AI_GetStateFlags() & 0xC00) != 0)
		pCore->m_DeviceMove.SetMoveFlags(MOVEMODE_ATTACKED);
	// The approach: along a path to where the target can be stood beside, straight at
	// it when there is no such place.
	if (!HasPos(pCore->m_FightPos) || SqrDistance(pCore->m_FightPos, TargetPos) > 1024.0f)
		pCore->m_FightPos = pCore->m_Pathfinder.GetPathPosition(TargetPos);
	// The fight position is kept on the core and looked up again only when it is unset or more
	// than 32 units from the target.
	if (HasPos(pCore->m_FightPos))
		pCore->OnMove(pCore->m_FightPos, -1.0f, true);
	else
		MoveToPosition(pCore, TargetPos, -1.0f, 0);

	// FASTEXP uses the reachability noted in OnStart, not the present one. A skill factor of 10
	// gives 50 for both values. Otherwise the expiry drops to 0 once the target is within melee
	// range and reachable.
	if ((m_PursueFlags & FLAGS_FASTEXP) && m_bReachableAtStart)
	{
		const int s = pCore->GetSkillFactor();
		SetExpiry(5 * s, 5 * s);
	}
	else if (pCore->SqrDistanceToAgent(pAgent) < pCore->m_fSqrMeleeInitRange && m_pHandler->CanReachTarget(pTarget))
		SetExpiry(0, 0);
	else
		SetExpiry(-1, 0);
}

int CAI_Action_Pursue::OnStart()
{
	CAI_AgentInfo* pTarget = m_pHandler ? m_pHandler->GetTarget() : nullptr;
	// Taken once for each run, because OnTakeAction needs to know whether the target could be
	// reached before the chase began.
	m_bReachableAtStart = (pTarget && m_pHandler->CanReachTarget(pTarget)) ? 1 : 0;
	return CAI_Action_Evade::OnStart();
}

// ---------------------------------------------------------------------------------
// CAI_Action_KeepDistance
// ---------------------------------------------------------------------------------
CAI_Action_KeepDistance::CAI_Action_KeepDistance(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_Pos(NOPOS), m_DistanceSqr(0.0f)
{
	m_Type = KEEPDISTANCE;
}

void CAI_Action_KeepDistance::SetParameter(int _Param, const CVec3Dfp32& _Value)
{
	if (_Param == PARAM_POS)
		m_Pos = _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_KeepDistance::SetParameter(int _Param, fp32 _Value)
{
	if (_Param == PARAM_DISTANCE)
		m_DistanceSqr = _Value * _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_KeepDistance::SetParameter(int _Param, const CStr& _Value)
{
	// Text is parsed here and passed to the typed overloads, so the squaring of DISTANCE stays in
	// one place.
	if (_Param == PARAM_POS)
		SetParameter(_Param, CAI_Core::ParseVector(_Value));
	else if (_Param == PARAM_DISTANCE)
		SetParameter(_Param, fp32(_Value.Val_fp8()));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_KeepDistance::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1, Kind = PARAMKIND_UNKNOWN;
	if (_Key == "POS")
		Param = PARAM_POS, Kind = PARAMKIND_VECTOR;
	else if (_Key == "DISTANCE")
		Param = PARAM_DISTANCE, Kind = PARAMKIND_FLOAT;
	else
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = Kind;
	return Param;
}

void CAI_Action_KeepDistance::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 0, 10, -10, 100, 20, 0, -20);
}
