/*
 * Lets an AI character hand an objective to the other attackers of its target, and adds the
 * actions for wielding, aiming and shooting a weapon. Parameters arrive as text, int or real and
 * are stored in the units the tests need, such as ticks and squared distances. For an order, the
 * estimate checks melee, chance, interval, range and the placing of the grunts, and leaves behind
 * the grunt list that the action then uses. Carrying it out takes several ticks: the gesture is
 * requested until the animation state shows it, and then the orders go out once. The last order
 * tick lives in the handler, so it outlasts a stop of the action. The weapon actions build on the
 * aim action, whose validity test guarantees a target and a weapon.
 */
#include "AI_Action_GiveOrder.h"

#include "AI_Action_Helpers.h"
#include "WObj_Interface_AI.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"

using namespace AI_ActionHelpers;

namespace
{
template <class T>
spCAI_Action Create(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new T(_pHandler, _Priority);
}

// Nothing below reads these constants; they matter for their constructors, which receive each type
// id together with the factory for its class.
const CAI_ActionRegistrar g_RegisterGiveOrder(CAI_Action::GIVEORDER, Create<CAI_Action_GiveOrder>);
const CAI_ActionRegistrar g_RegisterWeaponWield(CAI_Action::WEAPONWIELD, Create<CAI_Action_WeaponWield>);
const CAI_ActionRegistrar g_RegisterWeaponAim(CAI_Action::WEAPONAIM, Create<CAI_Action_WeaponAim>);
const CAI_ActionRegistrar g_RegisterWeaponAttackRanged(CAI_Action::WEAPONATTACKRANGED,
	Create<CAI_Action_WeaponAttackRanged>);
const CAI_ActionRegistrar g_RegisterWeaponAttackCone(CAI_Action::WEAPONATTACKCONE, Create<CAI_Action_WeaponAttackCone>);
const CAI_ActionRegistrar g_RegisterWeaponAttackBow(CAI_Action::WEAPONATTACKBOW, Create<CAI_Action_WeaponAttackBow>);

// The position of a word decides the value it parses to, so the order must stay in step with the
// objective constants. The same holds for the flag words below.
const char* const g_lpObjectiveWords[] = {"CHARGE", "FLANK", "PASSIVE", nullptr};
const char* const g_lpOrderFlags[] = {"SURROUNDED", "EXCLUDEINITIATIVE", nullptr};
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Action_GiveOrder
// ---------------------------------------------------------------------------------
CAI_Action_GiveOrder::CAI_Action_GiveOrder(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_OrderFlags(0), m_Objective(0), m_Interval(0), m_Frequency(0.0f),
	  m_Duration(0), m_MinGrunts(0), m_MinRangeSqr(0.0f), m_GroupThreshold(1.0f), m_Patience(-1),
	  m_ValidSinceTick(-1), m_bOrderGiven(0)
{
	m_Type = GIVEORDER;
}

// The int and real overloads forward to each other, but each handles the ids the other passes on,
// so a call is forwarded at most once.
void CAI_Action_GiveOrder::SetParameter(int _Param, int _Value)
{
	switch (_Param)
	{
	case PARAM_OBJECTIVE: m_Objective = uint8(_Value); break;
	// Clamped because the field has eight bits: 300 becomes 255, where a bare cast would wrap it
	// to 44.
	case PARAM_MINGRUNTS: m_MinGrunts = uint8(std::clamp(_Value, 0, 255)); break;
	case PARAM_FLAGS: m_OrderFlags = uint8(_Value); break;
	case PARAM_INTERVAL:
	case PARAM_FREQUENCY:
	case PARAM_DURATION:
	case PARAM_PATIENCETIME:
	case PARAM_GROUPTHRESHOLD:
	case PARAM_MINRANGE: SetParameter(_Param, fp32(_Value)); break;
	default: CAI_Action::SetParameter(_Param, _Value); break;
	}
}

void CAI_Action_GiveOrder::SetParameter(int _Param, fp32 _Value)
{
	switch (_Param)
	{
	// The limits are those of int16, so a very long time saturates instead of wrapping in the
	// cast.
	case PARAM_INTERVAL: m_Interval = int16(SecondsToTicks(_Value, -32768, 32767)); break;
	// Stored at half the given value: 1.0 becomes 0.5, which GetEstimate compares with a fresh
	// random fraction at each call that gets that far.
	case PARAM_FREQUENCY: m_Frequency = _Value * 0.5f; break;
	case PARAM_DURATION: m_Duration = int16(SecondsToTicks(_Value, -32768, 32767)); break;
	case PARAM_PATIENCETIME: m_Patience = int16(SecondsToTicks(_Value, -32768, 32767)); break;
	case PARAM_GROUPTHRESHOLD: m_GroupThreshold = _Value; break;
	// Squared once here so that the estimate can compare it with a squared distance without a
	// root; 3 is kept as 9.
	case PARAM_MINRANGE: m_MinRangeSqr = _Value * _Value; break;
	case PARAM_OBJECTIVE:
	case PARAM_MINGRUNTS:
	case PARAM_FLAGS: SetParameter(_Param, ClampToInt(_Value, INT_MIN, INT_MAX)); break;
	default: CAI_Action::SetParameter(_Param, _Value); break;
	}
}

void CAI_Action_GiveOrder::SetParameter(int _Param, const CStr& _Value)
{
	switch (_Param)
	{
	case PARAM_OBJECTIVE:
		SetParameter(_Param, AnsiText(_Value).TranslateFlags((const char**)g_lpObjectiveWords));
		break;
	case PARAM_MINGRUNTS: SetParameter(_Param, _Value.Val_int()); break;
	case PARAM_FLAGS: SetParameter(_Param, StrToValue(_Value)); break;
	case PARAM_INTERVAL:
	case PARAM_FREQUENCY:
	case PARAM_DURATION:
	case PARAM_PATIENCETIME:
	case PARAM_GROUPTHRESHOLD:
	case PARAM_MINRANGE: SetParameter(_Param, fp32(_Value.Val_fp8())); break;
	default: CAI_Action::SetParameter(_Param, _Value); break;
	}
}

// _pKind may be null when the caller wants only the id. Keys not in the table fall through to the
// base class.
int CAI_Action_GiveOrder::StrToParam(const CStr& _Key, int* _pKind)
{
	struct SKey
	{
		const char* m_pKey;
		int m_Param, m_Kind;
	};
	static const SKey s_lKeys[] = {
		{"OBJECTIVE", PARAM_OBJECTIVE, PARAMKIND_STRING}, {"INTERVAL", PARAM_INTERVAL, PARAMKIND_FLOAT},
		{"FREQUENCY", PARAM_FREQUENCY, PARAMKIND_FLOAT}, {"DURATION", PARAM_DURATION, PARAMKIND_FLOAT},
		{"PATIENCETIME", PARAM_PATIENCETIME, PARAMKIND_FLOAT}, {"MINGRUNTS", PARAM_MINGRUNTS, PARAMKIND_INT},
		{"GROUPTHRESHOLD", PARAM_GROUPTHRESHOLD, PARAMKIND_FLOAT}, {"FLAGS", PARAM_FLAGS, PARAMKIND_WORDLIST},
		{"MINRANGE", PARAM_MINRANGE, PARAMKIND_FLOAT},
	};
	for (const SKey& k : s_lKeys)
		if (_Key == k.m_pKey)
		{
			if (_pKind)
				*_pKind = k.m_Kind;
			return k.m_Param;
		}
	return CAI_Action::StrToParam(_Key, _pKind);
}

int CAI_Action_GiveOrder::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpOrderFlags);
}

bool CAI_Action_GiveOrder::IsValid()
{
	return CAI_Action::IsValid() && m_pHandler->GetTarget() != nullptr;
}

// Collects the target's other opponents, without this character, into m_liGrunts and returns their
// number. Without _bRefresh a list that has entries is kept as it is, while an empty one is built
// again. If the core or the target's agent is gone, the list is left empty and the result is 0.
int CAI_Action_GiveOrder::RefreshGrunts(CAI_AgentInfo* _pTarget, bool _bRefresh)
{
	if (m_liGrunts.Len() > 0 && !_bRefresh)
		return m_liGrunts.Len();
	m_liGrunts.Clear();
	CAI_Core* pCore = GetCore();
	CWObject_Interface_AI* pTarget = _pTarget ? _pTarget->GetAgent() : nullptr;
	if (!pCore || !pTarget)
		return 0;
	TList_Vector<int> liOpponents;
	pTarget->AI_GetOpponents(pCore->GetCharacterIndex(), pCore->m_iRank, &liOpponents);
	for (int i = 0; i < liOpponents.Len(); i++)
		if (liOpponents[i] != pCore->GetCharacterIndex())
			m_liGrunts.Add(liOpponents[i]);
	return m_liGrunts.Len();
}

// True when no two grunts stand closer together, seen from the target, than the limit. The
// headings come from the target's own knowledge base, so a target without an AI core gives false,
// as do fewer than two grunts.
bool CAI_Action_GiveOrder::SpreadTest(CAI_AgentInfo* _pTarget)
{
	CWObject_Interface_AI* pTarget = _pTarget ? _pTarget->GetAgent() : nullptr;
	CAI_Core* pTargetAI = pTarget ? pTarget->AI_GetAI() : nullptr;
	const int n = m_liGrunts.Len();
	if (n < 2 || !pTargetAI)
		return false;
	// Angles are in revolutions and the threshold is shared among the grunts: 0.5 with four grunts
	// gives 0.125, so each compared pair must be at least 45 degrees apart.
	const fp32 Limit = m_GroupThreshold / fp32(n);
	for (int i = 0; i < n; i++)
	{
		CAI_AgentInfo* pA = pTargetAI->m_KB.GetAgentInfo(m_liGrunts[i]);
		// A grunt the target has no entry for is skipped, though it still counts in n and so
		// narrows the limit.
		if (!pA)
			continue;
		for (int j = i + 1; j < n; j++)
		{
			CAI_AgentInfo* pB = pTargetAI->m_KB.GetAgentInfo(m_liGrunts[j]);
			if (!pB)
				continue;
			const fp32 Angle = CAI_Core::AngleDistance(pA->GetRelativeHeading(), pB->GetRelativeHeading());
			if (Angle < Limit)
			{
				ConsoleWrite(CStr("Grouping: %f", Angle * 360.0f));
				return false;
			}
		}
	}
	return true;
}

void CAI_Action_GiveOrder::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
	{
		// The patience time counts from the start of an unbroken valid spell, so an invalid
		// estimate restarts it.
		m_ValidSinceTick = -1;
		return;
	}
	int32 Tick;
	if (!GetCurrentTick(Tick))
		return;
	if (m_ValidSinceTick == -1)
		m_ValidSinceTick = Tick;
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pCore->m_KB.IsInMelee() && !m_pHandler->IsInMeleeRange(pTarget))
		return;
	if (!(RandomFraction() < m_Frequency))
		return;
	const int64 LastOrder = m_pHandler->GetLastOrderTick();
	// An interval of zero or less switches this test off. With 100 ticks and a last order at tick
	// 500, the next order is possible from tick 600. The sum is made in 64 bits so that it cannot
	// overflow.
	if (m_Interval > 0 && int64(Tick) < LastOrder + m_Interval)
		return;
	if (m_MinRangeSqr > 0.0f)
	{
		CWObject_Interface_AI* pAgent = pTarget->GetAgent();
		if (!pAgent || pCore->SqrDistanceToAgent(pAgent) < m_MinRangeSqr)
			return;
	}
	// Rebuilt at each estimate that gets here, even when MINGRUNTS is 0, because SpreadTest and
	// later OnTakeAction read this list.
	if (RefreshGrunts(pTarget, true) < int(m_MinGrunts))
		return;
	bool bValid;
	// Inside the patience window, counted from the later of the valid start and the last order,
	// the placing of the grunts is not tested. After it, SURROUNDED asks for spread grunts, and
	// without that flag they must be bunched, unless the threshold is 1 or more. A lone grunt
	// fails SpreadTest, so it blocks a SURROUNDED order but allows the other kind.
	if (m_Patience != -1 && int64(Tick) < std::max<int64>(m_ValidSinceTick, LastOrder) + m_Patience)
		bValid = true;
	else if (m_OrderFlags & FLAGS_SURROUNDED)
		bValid = SpreadTest(pTarget);
	else
		bValid = (m_GroupThreshold >= 1.0f) || !SpreadTest(pTarget);
	if (!bValid)
		return;
	_Estimate.Set(3, 100);
	_Estimate.Set(6, 100);
}

void CAI_Action_GiveOrder::OnTakeAction()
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
	// First phase: the gesture is requested again at each call until the animation state reports
	// it. No order leaves before that, so grunts react to a gesture that has begun.
	if (!(pCore->m_pCharacter->AI_GetStateFlags() & ANIMSTATE_ORDERGESTURE))
	{
		const int Param = (m_Objective == OBJECTIVE_CHARGE) ? GESTURE_CHARGE
			: (m_Objective == OBJECTIVE_FLANK)              ? GESTURE_FLANK
															: 0;
		pCore->m_DeviceMelee.Use(REQUEST_GESTURE, Param);
		SetExpiry(-1, 0);
	}
	else if (!m_bOrderGiven)
	{
		// Set before the orders go out so that later ticks of the same gesture do not repeat them;
		// OnStop clears it for the next run.
		m_bOrderGiven = 1;
		m_pHandler->SetLastOrderTick(Tick);
		// No forced refresh, so the orders go to the same grunts that the estimate counted and
		// tested.
		RefreshGrunts(pTarget, false);
		const CAI_Objective Order(m_Objective, m_Duration, pCore->m_pServer);
		CWObject_Interface_AI* pTargetAgent = pTarget->GetAgent();
		CAI_Core* pTargetAI = pTargetAgent ? pTargetAgent->AI_GetAI() : nullptr;
		const int iHolder = pTargetAI ? pTargetAI->GetInitiativeHolder() : 0;
		for (int i = 0; i < m_liGrunts.Len(); i++)
		{
			const int iGrunt = m_liGrunts[i];
			// The attacker holding the target's initiative can be left out, so that its attack is
			// not interrupted by a new objective.
			if ((m_OrderFlags & FLAGS_EXCLUDEINITIATIVE) && iGrunt == iHolder)
				continue;
			// Orders go to the grunts' handlers directly.
			if (CAI_Core* pGruntAI = pCore->GetAI(iGrunt))
				pGruntAI->m_Actions.SetObjective(Order, ORDER_DELAY);
		}
		m_ExpiryTick = 0;
		SetExpiry(STAY_TICKS, 0);
	}
	Stand(pCore);
}

void CAI_Action_GiveOrder::OnStop()
{
	// Both fields belong to one run. A leftover m_bOrderGiven would make the next gesture pass
	// without any orders.
	m_ValidSinceTick = -1;
	m_bOrderGiven = 0;
	CAI_Action::OnStop();
}

// ---------------------------------------------------------------------------------
// Weapon actions
// ---------------------------------------------------------------------------------
CAI_Action_WeaponWield::CAI_Action_WeaponWield(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority)
{
	m_Type = WEAPONWIELD;
}

void CAI_Action_WeaponWield::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Set(0, 10);
	_Estimate.Set(6, 15);
}

CAI_Action_WeaponAim::CAI_Action_WeaponAim(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_MaxAim(MAXAIM_LIMIT)
{
	m_Type = WEAPONAIM;
}

void CAI_Action_WeaponAim::SetParameter(int _Param, int _Value)
{
	// Only the upper end is limited; values below MAXAIM_LIMIT, negative ones included, are stored
	// as given.
	if (_Param == PARAM_MAXAIM)
		m_MaxAim = std::min<int32>(_Value, MAXAIM_LIMIT);
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_WeaponAim::SetParameter(int _Param, const CStr& _Value)
{
	if (_Param == PARAM_MAXAIM)
		SetParameter(_Param, _Value.Val_int());
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_WeaponAim::StrToParam(const CStr& _Key, int* _pKind)
{
	if (_Key != "MAXAIM")
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = PARAMKIND_INT;
	return PARAM_MAXAIM;
}

CAI_Weapon* CAI_Action_WeaponAim::GetWeapon()
{
	CAI_Core* pCore = GetCore();
	return pCore ? pCore->m_Weapons.GetWeapon() : nullptr;
}

// Callers rely on this test: after it holds, the estimates use the weapon and the target without
// checking for null.
bool CAI_Action_WeaponAim::IsValid()
{
	return CAI_Action::IsValid() && m_pHandler->GetTarget() != nullptr && GetWeapon() != nullptr;
}

void CAI_Action_WeaponAim::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	const int64 Aim = GetWeapon()->GetAimLevel(m_pHandler->GetTarget());
	const int64 Skill = GetCore()->m_iSkill;
	// What is still missing to the wanted aim, with skill counted as aim already gained. For a
	// maximum of 80, aim 30 and skill 20 the value is 30; once aim and skill reach the maximum it
	// is 0. The 64-bit sums cannot overflow.
	const int64 Value = int64(m_MaxAim) - std::min<int64>(m_MaxAim, Aim + Skill);
	_Estimate.Set(0, int(std::clamp<int64>(Value, -100, 100)));
}

void CAI_Action_WeaponAim::OnTakeAction()
{
	CAI_AgentInfo* pTarget = m_pHandler ? m_pHandler->GetTarget() : nullptr;
	CAI_Weapon* pWeapon = GetWeapon();
	if (pTarget && pWeapon)
		pWeapon->OnAim(pTarget);
}

CAI_Action_WeaponAttackRanged::CAI_Action_WeaponAttackRanged(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_WeaponAim(_pHandler, _Priority)
{
	// The base constructor has already stored WEAPONAIM, so the type must be set again here. The
	// derived attacks below overwrite it in the same way.
	m_Type = WEAPONATTACKRANGED;
}

void CAI_Action_WeaponAttackRanged::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Set(0, 50);
}

CAI_Action_WeaponAttackCone::CAI_Action_WeaponAttackCone(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_WeaponAttackRanged(_pHandler, _Priority)
{
	m_Type = WEAPONATTACKCONE;
}

CAI_Action_WeaponAttackBow::CAI_Action_WeaponAttackBow(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_WeaponAttackRanged(_pHandler, _Priority)
{
	m_Type = WEAPONATTACKBOW;
}

bool CAI_Action_WeaponAttackBow::IsValid()
{
	// The aim test comes first because it proves that the weapon exists before its type is read.
	return CAI_Action_WeaponAim::IsValid() && GetWeapon()->GetType() == CAI_Weapon::TYPE_RANGED_BOW;
}

void CAI_Action_WeaponAttackBow::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	// The weapon itself rates the shot, against a neutral fight situation, in place of the fixed
	// value the plain ranged attack uses.
	GetWeapon()->GetEstimate(_Estimate, m_pHandler->GetTarget(), 0, CAI_FightSituation::Neutral());
}

void CAI_Action_WeaponAttackBow::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	CAI_Weapon* pWeapon = GetWeapon();
	if (!pTarget || !pTarget->GetAgent() || !pWeapon)
	{
		SetExpiry(0, 0);
		return;
	}
	// The weapon is told of the use at each call that has a target and a weapon, before the shot
	// is requested from the melee device.
	pWeapon->OnUse(pTarget, 0);
	// The look and the stand go before the shot's melee request, which locks the look
	// and move devices for the rest of the tick.
	LookAtPosition(pCore, AgentPos(pTarget), 5.0f, true);
	Stand(pCore);
	pCore->m_DeviceMelee.Use(REQUEST_SHOOT, 0);
	SetExpiry(LOCK_TICKS, 0);
}
