/*
 * Scores and runs melee actions that wait facing a target, advance on it, strike it with an
 * optional shove, or move around a hostile. Registrars enter a factory for each type at static
 * initialisation. Text parameters pass through StrToParam and the SetParameter overloads, which
 * store ranges squared and angles as cosines so that the checks compare them directly. GetEstimate
 * clears its result, asks IsValid and only then scores; OnTakeAction does the work and renews the
 * expiry. The waiting class supplies the distance and facing helpers that the advance and the
 * attack reuse, while the move works on the handler's hostile instead of its target.
 */
#include "AI_Action_CustomMelee.h"

#include "AI_Action_Helpers.h"
#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

#include <cstring>

using namespace AI_ActionHelpers;

namespace
{
// The registrars hold plain function pointers of one signature, so each action class gets its own
// instance of this factory. A class registered this way needs a constructor taking the handler and
// the priority.
template <class T>
spCAI_Action Create(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new T(_pHandler, _Priority);
}

// These objects exist for the side effect of their constructors, so they must stay although no
// code names them.
const CAI_ActionRegistrar g_RegisterWait(CAI_Action::CUSTOMMELEEWAIT, Create<CAI_Action_CustomMeleeWait>);
const CAI_ActionRegistrar g_RegisterAdvance(CAI_Action::CUSTOMMELEEADVANCE, Create<CAI_Action_CustomMeleeAdvance>);
const CAI_ActionRegistrar g_RegisterAttack(CAI_Action::CUSTOMATTACK, Create<CAI_Action_CustomAttack>);
const CAI_ActionRegistrar g_RegisterMove(CAI_Action::CUSTOMMELEEMOVE, Create<CAI_Action_CustomMeleeMove>);

// A word stands for its position in the table, and that number later becomes a shift count in
// OnTakeAction, so reordering or inserting words changes which melee request is sent. The closing
// null marks the end, as the table is passed without a length.
const char* const g_lpDeviceWords[] = {"MOVE_FWD", "MOVE_BWD", "MOVE_LEFT", "MOVE_RIGHT", "ATTACK_FAST",
	"ATTACK_HEAVY", "ATTACK_MEDIUM", "ATTACK_SHIELD", "ATTACK_CUSTOM", nullptr};
const char* const g_lpAttackFlags[] = {"LOS", "REAR", "CLOSEEST", "RANDOMEST", "STATIONARY", nullptr};
const char g_ShoveState[] = "DummyStates.Action_ShoveBwd";

struct SKey
{
	const char* m_pKey;
	int m_Param, m_Kind;
};

// Leaves _pKind untouched on a miss, so a caller can hand the same pointer on to its base class
// when -1 comes back. A null _pKind is accepted.
template <size_t N>
int FindKey(const SKey (&_lKeys)[N], const CStr& _Key, int* _pKind)
{
	for (const SKey& k : _lKeys)
		if (_Key == k.m_pKey)
		{
			if (_pKind)
				*_pKind = k.m_Kind;
			return k.m_Param;
		}
	return -1;
}

fp32 SquaredRange(fp32 _v)
{
	// FLT_MAX is the mark for no limit and is tested by equality. Squaring it would overflow to
	// infinity and lose the mark.
	return (_v == FLT_MAX) ? FLT_MAX : _v * _v;
}

// The cosine of an angle limit in degrees: above 180 no limit, below 0 as 0.
fp32 AngleLimitCos(fp32 _Degrees)
{
	// The self-comparison fails only for NaN, which therefore counts as no limit too.
	if (!(_Degrees == _Degrees) || _Degrees > 180.0f)
		return -1.0f;
	// The limit is measured to either side of the facing: 60 degrees gives 0.5 and admits a cone
	// 120 degrees wide. A larger angle gives a smaller cosine, so targets whose facing cosine lies
	// below the limit are outside.
	return std::cos(std::max(_Degrees, 0.0f) * fp32(M_PI) / 180.0f);
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Action_CustomMeleeWait
// ---------------------------------------------------------------------------------
CAI_Action_CustomMeleeWait::CAI_Action_CustomMeleeWait(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_MaxRangeSqr(FLT_MAX), m_MinRangeSqr(0.0f), m_AngleCos(-1.0f)
{
	// Until parameters arrive nothing is ruled out by range or angle: FLT_MAX, 0 and -1 are the
	// open values. Derived constructors run later and replace this type with their own.
	m_Type = CUSTOMMELEEWAIT;
}

void CAI_Action_CustomMeleeWait::SetParameter(int _Param, int _Value)
{
	// Whole numbers for the range and angle parameters go through the float overload, so that
	// squaring and the cosine are done in one place.
	if (_Param >= PARAM_MAXRANGE && _Param <= PARAM_ANGLE)
		SetParameter(_Param, fp32(_Value));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_CustomMeleeWait::SetParameter(int _Param, fp32 _Value)
{
	switch (_Param)
	{
	case PARAM_MAXRANGE: m_MaxRangeSqr = SquaredRange(_Value); break;
	case PARAM_MINRANGE: m_MinRangeSqr = _Value * _Value; break;
	case PARAM_ANGLE: m_AngleCos = AngleLimitCos(_Value); break;
	default: CAI_Action::SetParameter(_Param, _Value); break;
	}
}

void CAI_Action_CustomMeleeWait::SetParameter(int _Param, const CStr& _Value)
{
	if (_Param >= PARAM_MAXRANGE && _Param <= PARAM_ANGLE)
		SetParameter(_Param, fp32(_Value.Val_fp8()));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_CustomMeleeWait::StrToParam(const CStr& _Key, int* _pKind)
{
	static const SKey s_lKeys[] = {{"MAXRANGE", PARAM_MAXRANGE, PARAMKIND_FLOAT},
		{"MINRANGE", PARAM_MINRANGE, PARAMKIND_FLOAT}, {"ANGLE", PARAM_ANGLE, PARAMKIND_FLOAT}};
	const int Param = FindKey(s_lKeys, _Key, _pKind);
	return (Param >= 0) ? Param : CAI_Action::StrToParam(_Key, _pKind);
}

// Without a core or an agent the distance is FLT_MAX, which fails a maximum range that has been
// set but passes a minimum range.
fp32 CAI_Action_CustomMeleeWait::SqrDistanceTo(CAI_AgentInfo* _pTarget)
{
	CAI_Core* pCore = GetCore();
	CWObject_Interface_AI* pAgent = _pTarget ? _pTarget->GetAgent() : nullptr;
	return (pCore && pAgent) ? pCore->SqrDistanceToAgent(pAgent) : FLT_MAX;
}

// An unknown position gives -1, the cosine of a target straight behind, so it fails a forward
// angle limit.
fp32 CAI_Action_CustomMeleeWait::FacingCosTo(CAI_AgentInfo* _pTarget)
{
	CAI_Core* pCore = GetCore();
	const CVec3Dfp32 Pos = AgentPos(_pTarget);
	if (!pCore || !pCore->m_pCharacter || !HasPos(Pos))
		return -1.0f;
	return CAI_Core::FacingDot(pCore->m_pCharacter, Pos.x, Pos.y);
}

bool CAI_Action_CustomMeleeWait::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
		return false;
	const fp32 SqrDist = SqrDistanceTo(pTarget);
	// All values are squared: a MAXRANGE of 200 is held as 40000, and a target 250 away gives
	// 62500 and is refused. A distance equal to either bound is accepted.
	if (m_MaxRangeSqr != FLT_MAX && SqrDist > m_MaxRangeSqr)
		return false;
	if (m_MinRangeSqr > 0.0f && SqrDist < m_MinRangeSqr)
		return false;
	return !(HasAngleLimit() && FacingCosTo(pTarget) < m_AngleCos);
}

void CAI_Action_CustomMeleeWait::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	// A cosine of 0.9 is about 26 degrees off the facing. A target outside that cone scores 50 and
	// 10 instead of 5 and 5, so waiting, which turns the character, is worth most while it still
	// has to turn.
	const bool bFacing = FacingCosTo(m_pHandler->GetTarget()) >= 0.9f;
	_Estimate.Set(0, bFacing ? 5 : 50);
	_Estimate.Set(1, bFacing ? 5 : 10);
}

void CAI_Action_CustomMeleeWait::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	// Standing still is intended here, so the stuck record is reset before it can count against
	// the character.
	pCore->ResetStuckInfo();
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
	{
		SetExpiry(0, 0);
		return;
	}
	LookAtPosition(pCore, AgentPos(pTarget), 2.0f * fp32(Reaction(pCore)), false);
	Stand(pCore);
	SetExpiry(0, m_pHandler->GetSkill());
}

// ---------------------------------------------------------------------------------
// CAI_Action_CustomMeleeAdvance
// ---------------------------------------------------------------------------------
CAI_Action_CustomMeleeAdvance::CAI_Action_CustomMeleeAdvance(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_CustomMeleeWait(_pHandler, _Priority), m_AdvancePos(NOPOS)
{
	m_Type = CUSTOMMELEEADVANCE;
}

void CAI_Action_CustomMeleeAdvance::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	const fp32 SqrDist = SqrDistanceTo(m_pHandler->GetTarget());
	// Dividing the square by 16 and by 4 puts the steps at a quarter and a half of the range. With
	// MAXRANGE 400 they lie at 100 and 200, so a target 150 away scores 20 and -10. Without a
	// MAXRANGE even the first step is enormous, and a measurable distance scores 10 and -20.
	if (SqrDist < m_MaxRangeSqr / 16.0f)
		_Estimate.Set(0, 10), _Estimate.Set(1, -20);
	else if (SqrDist < m_MaxRangeSqr / 4.0f)
		_Estimate.Set(0, 20), _Estimate.Set(1, -10);
	else
		_Estimate.Set(0, 50), _Estimate.Set(1, -5);
}

void CAI_Action_CustomMeleeAdvance::OnTakeAction()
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
	// The place is kept while the target stays within 32 units of it (1024 squared), which spares
	// a search on each call. The distance is taken from the stored place, not from where the
	// target stood when it was found.
	if (!HasPos(m_AdvancePos) || SqrDistance(TargetPos, m_AdvancePos) > 1024.0f)
	{
		// The standable place at the target's character: up to 8 cells up or down, or
		// a cell beside it when its own cell holds no floor to stand on.
		const CVec3Dfp32 Standable = pCore->m_Pathfinder.GetPathPosition_2(pTarget->GetAgent(), true);
		// A failed search keeps the earlier place. The raw target position serves as the goal only
		// when no place has been found in this run.
		if (HasPos(Standable))
			m_AdvancePos = Standable;
	}
	if (HasPos(m_AdvancePos))
		pCore->OnMove_2(m_AdvancePos, true, -1.0f);
	else
		MoveToPosition(pCore, TargetPos, -1.0f, 0);
	SetExpiry(5, m_pHandler->GetSkill());
}

void CAI_Action_CustomMeleeAdvance::OnStop()
{
	// The place belongs to one run: clearing it makes the next run search again instead of heading
	// for where an earlier target stood.
	m_AdvancePos = NOPOS;
	if (CAI_Core* pCore = GetCore())
		StopMoving(pCore);
	CAI_Action_CustomMeleeWait::OnStop();
}

// ---------------------------------------------------------------------------------
// CAI_Action_CustomAttack
// ---------------------------------------------------------------------------------
CAI_Action_CustomAttack::CAI_Action_CustomAttack(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_CustomMeleeWait(_pHandler, _Priority), m_DeviceChoice(DEVICE_ATTACK_CUSTOM), m_AutoAim(0.0f),
	  m_AttackID(0), m_Interval(0), m_Offensive(0), m_Defensive(0), m_PushForce(0.0f), m_PushDelay(0),
	  m_AttackFlags(0)
{
	m_Type = CUSTOMATTACK;
}

int CAI_Action_CustomAttack::DeviceFromName(const CStr& _Word)
{
	return AnsiText(_Word).TranslateInt((const char**)g_lpDeviceWords);
}

void CAI_Action_CustomAttack::SetParameter(int _Param, int _Value)
{
	switch (_Param)
	{
	case PARAM_DEVICE: m_DeviceChoice = uint8(_Value); break;
	case PARAM_ATTACKID: m_AttackID |= uint8(_Value); break;
	// Held within the int8 range before narrowing, as 200 would otherwise wrap to -56 and turn a
	// strong score into a penalty.
	case PARAM_OFFENSIVE: m_Offensive = int8(std::clamp(_Value, -128, 127)); break;
	case PARAM_DEFENSIVE: m_Defensive = int8(std::clamp(_Value, -128, 127)); break;
	case PARAM_FLAGS: m_AttackFlags = uint8(_Value); break;
	default:
		// What the cases above don't take goes to the float overload. That one sends back only the
		// five parameters listed above, so the two can't call each other endlessly.
		if (_Param >= PARAM_MAXRANGE && _Param <= PARAM_PUSHDELAY)
			SetParameter(_Param, fp32(_Value));
		else
			CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

void CAI_Action_CustomAttack::SetParameter(int _Param, fp32 _Value)
{
	switch (_Param)
	{
	// The tick count is bounded to what the 16-bit field can hold before it is narrowed.
	case PARAM_INTERVAL: m_Interval = uint16(SecondsToTicks(_Value, 0, 65535)); break;
	case PARAM_AUTOAIM: m_AutoAim = Clamp01(_Value); break;
	// NaN becomes 0, which switches the push off; otherwise it would pass the test for a nonzero
	// force and spoil the victim's velocity.
	case PARAM_PUSHFORCE: m_PushForce = (_Value == _Value) ? _Value : 0.0f; break;
	case PARAM_PUSHDELAY: m_PushDelay = uint16(SecondsToTicks(_Value, 0, 65535)); break;
	case PARAM_DEVICE:
	case PARAM_ATTACKID:
	case PARAM_OFFENSIVE:
	case PARAM_DEFENSIVE:
	case PARAM_FLAGS: SetParameter(_Param, ClampToInt(_Value, INT_MIN, INT_MAX)); break;
	default: CAI_Action_CustomMeleeWait::SetParameter(_Param, _Value); break;
	}
}

void CAI_Action_CustomAttack::SetParameter(int _Param, const CStr& _Value)
{
	switch (_Param)
	{
	// The word is turned into its number first, and the int overload then stores it like a number
	// given directly.
	case PARAM_DEVICE: SetParameter(_Param, DeviceFromName(_Value)); break;
	case PARAM_ATTACKID:
	case PARAM_OFFENSIVE:
	case PARAM_DEFENSIVE: SetParameter(_Param, _Value.Val_int()); break;
	case PARAM_FLAGS: SetParameter(_Param, StrToValue(_Value)); break;
	case PARAM_INTERVAL:
	case PARAM_AUTOAIM:
	case PARAM_PUSHFORCE:
	case PARAM_PUSHDELAY: SetParameter(_Param, fp32(_Value.Val_fp8())); break;
	default: CAI_Action_CustomMeleeWait::SetParameter(_Param, _Value); break;
	}
}

int CAI_Action_CustomAttack::StrToParam(const CStr& _Key, int* _pKind)
{
	static const SKey s_lKeys[] = {{"DEVICE", PARAM_DEVICE, PARAMKIND_STRING},
		{"ATTACKID", PARAM_ATTACKID, PARAMKIND_INT}, {"INTERVAL", PARAM_INTERVAL, PARAMKIND_FLOAT},
		{"OFFENSIVE", PARAM_OFFENSIVE, PARAMKIND_INT}, {"DEFENSIVE", PARAM_DEFENSIVE, PARAMKIND_INT},
		{"AUTOAIM", PARAM_AUTOAIM, PARAMKIND_FLOAT}, {"FLAGS", PARAM_FLAGS, PARAMKIND_WORDLIST},
		{"PUSHFORCE", PARAM_PUSHFORCE, PARAMKIND_FLOAT}, {"PUSHDELAY", PARAM_PUSHDELAY, PARAMKIND_FLOAT}};
	const int Param = FindKey(s_lKeys, _Key, _pKind);
	return (Param >= 0) ? Param : CAI_Action_CustomMeleeWait::StrToParam(_Key, _pKind);
}

int CAI_Action_CustomAttack::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpAttackFlags);
}

int CAI_Action_CustomAttack::GetDeviceMask()
{
	// A choice above DEVICE_ATTACK_CUSTOM claims no melee device, and OnTakeAction makes no melee
	// request for it either.
	int Mask = (m_DeviceChoice <= DEVICE_ATTACK_CUSTOM) ? DEVICE_MELEE : 0;
	if (m_AttackFlags & FLAGS_STATIONARY)
		Mask |= DEVICE_ITEM;
	return Mask;
}

bool CAI_Action_CustomAttack::IsValid()
{
	// Calls the root class's check and not the waiting class's, whose minimum range and forward
	// cone would refuse targets that CLOSEEST and REAR are meant to admit.
	if (!CAI_Action::IsValid())
		return false;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	int32 Tick;
	if (!pTarget || !GetCurrentTick(Tick))
		return false;
	const fp32 SqrDist = SqrDistanceTo(pTarget);
	if (m_MaxRangeSqr != FLT_MAX && SqrDist > m_MaxRangeSqr)
		return false;
	// With CLOSEEST a target nearer than the minimum is still accepted, and GetEstimate gives it
	// the full score.
	if (m_MinRangeSqr > 0.0f && !(m_AttackFlags & FLAGS_CLOSEEST) && SqrDist < m_MinRangeSqr)
		return false;
	// The pause counts from the end of the last run, not from its start. The sum is made in 64
	// bits so that a large tick can't overflow.
	if (m_Interval > 0 && int64(Tick) < int64(m_StopTick) + m_Interval)
		return false;
	if (HasAngleLimit())
	{
		const fp32 Cos = FacingCosTo(pTarget);
		// REAR mirrors the cone to the back: with an ANGLE of 60 the cosine must be at most -0.5,
		// so the target has to be within 60 degrees of straight behind. Without an angle limit the
		// flag has no effect.
		if ((m_AttackFlags & FLAGS_REAR) ? (Cos > -m_AngleCos) : (Cos < m_AngleCos))
			return false;
	}
	return !((m_AttackFlags & FLAGS_LOS) && !pTarget->CanSee());
}

void CAI_Action_CustomAttack::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Set(0, m_Offensive);
	_Estimate.Set(1, m_Defensive);
	fp32 f = 1.0f;
	if (m_AttackFlags & FLAGS_CLOSEEST)
	{
		const fp32 SqrDist = SqrDistanceTo(m_pHandler->GetTarget());
		// The factor falls from 1 at the minimum range to 0 at the maximum, linear in the squared
		// distance. With ranges 100 and 300, a target 200 away gives 1 - 30000 / 80000 = 0.625.
		// The second test keeps the divisor above zero.
		if (SqrDist > m_MinRangeSqr && m_MinRangeSqr < m_MaxRangeSqr)
			f = 1.0f - (SqrDist - m_MinRangeSqr) / (m_MaxRangeSqr - m_MinRangeSqr);
	}
	// The draw multiplies the closeness factor, so with both flags set the distance caps the score
	// and chance lowers it. Each call draws anew, and repeated estimates of the same situation can
	// differ.
	if (m_AttackFlags & FLAGS_RANDOMEST)
		f *= RandomFraction();
	if (f < 1.0f)
	{
		_Estimate.Scale(0, f);
		_Estimate.Scale(1, f);
	}
}

void CAI_Action_CustomAttack::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !pCore->m_pCharacter || !GetCurrentTick(Tick))
		return;
	if (m_AttackFlags & FLAGS_STATIONARY)
		Stand(pCore);
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	CWObject_Interface_AI* pVictim = pTarget ? pTarget->GetAgent() : nullptr;
	if (!pVictim)
	{
		SetExpiry(0, 0);
		return;
	}
	if (CAI_Weapon* pWeapon = pCore->m_Weapons.GetWeapon())
		pWeapon->OnUse(pTarget, 0);
	// The weapon device is freed before the melee device is asked for the strike.
	pCore->m_DeviceWeapon.Free();
	// The plain attacks and moves are single request bits starting at 8: choice 2 requests 8 << 2
	// = 32. The custom attack has its own request and is the one that passes on the attack ID.
	if (m_DeviceChoice < DEVICE_ATTACK_CUSTOM)
		pCore->m_DeviceMelee.Use(8 << m_DeviceChoice, 0);
	else if (m_DeviceChoice == DEVICE_ATTACK_CUSTOM)
		pCore->m_DeviceMelee.Use(REQUEST_ATTACK_CUSTOM, m_AttackID);
	// Turning follows the position where the target is suspected, whereas the push below uses the
	// victim's real one.
	if (m_AutoAim > 0.0f)
		pCore->TurnTowards(pTarget->GetSuspectedPosition(), m_AutoAim);
	// Equality with one tick makes the push a single event of the run, although this method can
	// run on many ticks. A delay of 0 pushes on the start tick.
	if (m_PushForce != 0.0f && int64(Tick) == int64(m_StartTick) + m_PushDelay && pCore->m_pServer)
	{
		const CVec3Dfp32 Own = OwnPos(pCore);
		const CVec3Dfp32 Victim = pVictim->m_LinkedPos.GetRow(3);
		// The fixed height of 50 lifts the victim and also keeps the length above zero when both
		// stand on the same spot. The vector is then scaled to the push force: 120 units away the
		// length is 130, so a force of 260 gives 240 outward and 100 up.
		CVec3Dfp32 Dir(Victim.x - Own.x, Victim.y - Own.y, 50.0f);
		Dir = Dir * (m_PushForce / std::sqrt(Dir.x * Dir.x + Dir.y * Dir.y + Dir.z * Dir.z));
		pCore->m_pServer->Object_AddVelocity(pVictim->m_iObject, Dir);
		CWObject_Message Msg(OBJMSG_CHAR_MOVETOKEN, 0, 0, int16(pCore->GetCharacterIndex()));
		Msg.m_pData = const_cast<char*>(g_ShoveState);
		// The size counts the terminating zero, so the receiver gets a complete string. The data
		// is a static array and outlives the message.
		Msg.m_DataSize = int32(sizeof(g_ShoveState));
		pCore->m_pServer->Message_SendToObject(Msg, pVictim->m_iObject);
	}
	const int Spread = 2 * m_pHandler->GetSkill();
	// The push happens only inside this method, so the expiry base has to reach past the delay; a
	// run that ended sooner would never shove.
	if (m_PushDelay > 0)
		SetExpiry(m_PushDelay + 1, Spread);
	else
		SetExpiry(0, Spread);
}

// ---------------------------------------------------------------------------------
// CAI_Action_CustomMeleeMove
// ---------------------------------------------------------------------------------
CAI_Action_CustomMeleeMove::CAI_Action_CustomMeleeMove(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_FlankTurn(0.0f), m_MoveTurn(0.0f), m_FlankProb(0.0f),
	  m_BeginOptRangeSqr(0.0f), m_EndOptRangeSqr(0.0f), m_MaxRangeSqr(0.0f), m_AngleCos(-1.0f)
{
	// Unlike in the waiting class, the maximum range starts at 0, so IsValid refuses a hostile at
	// any distance above zero until MAXRANGE is given.
	m_Type = CUSTOMMELEEMOVE;
}

void CAI_Action_CustomMeleeMove::SetParameter(int _Param, int _Value)
{
	if (_Param >= PARAM_FLANKPROB && _Param <= PARAM_ANGLE)
		SetParameter(_Param, fp32(_Value));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_CustomMeleeMove::SetParameter(int _Param, fp32 _Value)
{
	switch (_Param)
	{
	case PARAM_FLANKPROB: m_FlankProb = Clamp01(_Value); break;
	case PARAM_FLANKTURN: m_FlankTurn = Clamp01(_Value); break;
	case PARAM_MOVETURN: m_MoveTurn = Clamp01(_Value); break;
	case PARAM_BEGINOPTRANGE: m_BeginOptRangeSqr = _Value * _Value; break;
	case PARAM_ENDOPTRANGE: m_EndOptRangeSqr = _Value * _Value; break;
	case PARAM_MAXRANGE: m_MaxRangeSqr = SquaredRange(_Value); break;
	case PARAM_ANGLE: m_AngleCos = std::cos(_Value * fp32(M_PI) / 180.0f); break;
	default: CAI_Action::SetParameter(_Param, _Value); break;
	}
}

void CAI_Action_CustomMeleeMove::SetParameter(int _Param, const CStr& _Value)
{
	if (_Param >= PARAM_FLANKPROB && _Param <= PARAM_ANGLE)
	{
		if (GetCore())
			SetParameter(_Param, fp32(_Value.Val_fp8()));
	}
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_CustomMeleeMove::StrToParam(const CStr& _Key, int* _pKind)
{
	static const SKey s_lKeys[] = {{"FLANKPROB", PARAM_FLANKPROB, PARAMKIND_FLOAT},
		{"FLANKTURN", PARAM_FLANKTURN, PARAMKIND_FLOAT}, {"MOVETURN", PARAM_MOVETURN, PARAMKIND_FLOAT},
		{"BEGINOPTRANGE", PARAM_BEGINOPTRANGE, PARAMKIND_FLOAT}, {"ENDOPTRANGE", PARAM_ENDOPTRANGE, PARAMKIND_FLOAT},
		{"MAXRANGE", PARAM_MAXRANGE, PARAMKIND_FLOAT}, {"ANGLE", PARAM_ANGLE, PARAMKIND_FLOAT}};
	const int Param = FindKey(s_lKeys, _Key, _pKind);
	return (Param >= 0) ? Param : CAI_Action::StrToParam(_Key, _pKind);
}

bool CAI_Action_CustomMeleeMove::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	CAI_AgentInfo* pHostile = m_pHandler->FindHostile(false);
	CWObject_Interface_AI* pAgent = pHostile ? pHostile->GetAgent() : nullptr;
	if (!pAgent)
		return false;
	// Reachability is asked only for a hostile already within range.
	return GetCore()->SqrDistanceToAgent(pAgent) <= m_MaxRangeSqr && m_pHandler->CanReachTarget(pHostile);
}

// Rates from 0 to 1 how much the character needs to move. With optimum ranges 100 and 200 and a
// maximum of 400, a hostile 50 away gives 0.5 and one 300 away gives 1. One 150 away is in the
// optimum band and gives 1 with the chance FLANKPROB, else 0.
fp32 CAI_Action_CustomMeleeMove::GetMoveFactor()
{
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pHostile = m_pHandler ? m_pHandler->FindHostile(false) : nullptr;
	CWObject_Interface_AI* pAgent = pHostile ? pHostile->GetAgent() : nullptr;
	if (!pCore || !pCore->m_pCharacter || !pAgent)
		return 0.0f;
	const CVec3Dfp32 Pos = pAgent->m_LinkedPos.GetRow(3);
	// Tested before the distances, so a hostile outside the facing cone gives the full factor even
	// when it is too close or at a good range.
	if (m_AngleCos > -1.0f && CAI_Core::FacingDot(pCore->m_pCharacter, Pos.x, Pos.y) < m_AngleCos)
		return 1.0f;
	const fp32 SqrDist = pCore->SqrDistanceToAgent(pAgent);
	if (SqrDist < m_BeginOptRangeSqr)
		return 0.5f;
	// The draw is made only inside the optimum band, since a hostile beyond the end range already
	// decides the test.
	if (SqrDist <= m_MaxRangeSqr && (SqrDist > m_EndOptRangeSqr || RandomFraction() < m_FlankProb))
		return 1.0f;
	return 0.0f;
}

void CAI_Action_CustomMeleeMove::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	// The factor is fetched once because it may contain a random draw; separate calls could give
	// scores that don't belong together. A factor of 0.5 yields 50, 50, -10 and 10, and 0 leaves
	// the action valid but without any score.
	const fp32 a = GetMoveFactor();
	_Estimate.Set(0, int(100.0f * a));
	_Estimate.Set(1, int(100.0f * a));
	_Estimate.Set(4, int(-20.0f * a));
	_Estimate.Set(5, int(20.0f * a));
}
