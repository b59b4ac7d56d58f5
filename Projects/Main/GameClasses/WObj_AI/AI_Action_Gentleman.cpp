/*
 * Melee with turn-taking: several attackers share one target, and the target's core hands out an
 * initiative that decides who may attack. GetEstimate asks for that initiative, or bids for
 * waiting and gives it back. OnTakeAction fills the waiting with dodges, blocks, quick openings
 * and movement round the target; DecideMove picks a state and a move, and CarryOut turns them into
 * device requests. The two sides are linked by the taunt stage, which a finished taunt advances
 * and GetEstimate reads as leave to attack. Distances are compared as squares and bearings are
 * fractions of a full turn.
 */
#include "AI_Action_Gentleman.h"

#include "AICore.h"
#include "AI_ActionHandler.h"
#include "AI_Action_MeleeManoeuvre.h"
#include "AI_KnowledgeBase.h"
#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

#include <algorithm>
#include <cmath>

namespace
{
typedef CAI_Action_MeleeGentlemanFighting CGF;

spCAI_Action CreateGentleman(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CAI_Action_MeleeGentlemanFighting(_pHandler, _Priority);
}

const CAI_ActionRegistrar g_RegisterGentleman(CAI_Action::GENTLEMANFIGHTING, CreateGentleman);

// The table carries names alone, so a word's place in it is what picks the flag. Keep the order in
// step with the FLAGS_ constants and the nullptr at the end.
const char* const g_lpGentlemanFlags[] = {"BLOCK", "HITRELINIT", "COMMANDER", "FLANK", "ORDERFLANK", "AGGRESSIVE",
	"RANGEFORCERELINIT", "DODGELEFT", "DODGERIGHT", "DODGEBACK", "LOSRELINIT", "COWARD", "CIRCLE", "REACTIVE",
	"RANDOMFAILSAFE", "SYNCHEDCHARGE", "TAUNTPATTERN", "SHARK3HYENA2", "CALLFORHELP", "BISHOP", nullptr};

// StrToParam adds the index here to PARAM_DISTANCE, so the order must match the parameter ids,
// with FLAGS last.
const char* const g_lpKeyNames[] = {"DISTANCE", "ATTACKRANGE", "ATTACKFREQ", "RETALIATIONTIME", "RANGERELINIT",
	"INITDURATION", "FLANKANGLETHRESHOLD", "DEFENCEFREQ", "FAILSAFETIME", "TAUNTCHANCE", "TAUNTFAILSAFECHANCE",
	"SOUNDCHANCE", "BLOCKRELIEFDURATION", "FLAGS"};

const CVec3Dfp32 NOPOS(FLT_MAX, FLT_MAX, FLT_MAX);

// Local directions of the side walks (forward, left).
const CVec3Dfp32 WALK_LEFT(0.5f, 0.87f, 0.0f);
// Each is about one unit long (0.25 + 0.7569 = 1.0069) and points some 60 degrees off straight
// ahead, so the walk also closes in.
const CVec3Dfp32 WALK_RIGHT(0.5f, -0.87f, 0.0f);

CStr AnsiText(const CStr& _Text)
{
	return _Text.IsAnsi() ? _Text : _Text.Ansi();
}

bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

fp32 Random01()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// rand / 32767 x 100, compared with whole-percent chances.
fp32 RandomPercent()
{
	// A chance of 0 can never win: the draw is at least 0, and callers test for a draw below the
	// chance.
	return Random01() * 100.0f;
}

// Seconds as ticks (x 20, truncated), held within _Lo.._Hi; not a number gives 0.
int32 SecondsToTicks(fp32 _Seconds, int32 _Lo, int32 _Hi)
{
	// Clamping happens on the real number, before the cast, because converting an out-of-range
	// value to an integer is undefined. 0.99 seconds give 19.8 and so 19 ticks.
	const fp64 Ticks = std::trunc(fp64(_Seconds) * 20.0);
	// True for a NaN alone, which compares unequal to itself and would pass through the clamp.
	if (!(Ticks == Ticks))
		return 0;
	return int32(std::clamp(Ticks, fp64(_Lo), fp64(_Hi)));
}

// A fraction as a whole percent, truncated, within 0..100.
int32 FractionToPercent(fp32 _Fraction)
{
	// Truncation can lose a percent: 0.29 as a 32-bit float lies just under 0.29 and gives 28.
	const fp64 p = std::trunc(fp64(_Fraction) * 100.0);
	if (!(p == p))
		return 0;
	return int32(std::clamp(p, 0.0, 100.0));
}

CVec3Dfp32 Position(const CWObject_CoreData* _pObj)
{
	return _pObj->m_LinkedPos.GetRow(3);
}

fp32 SqrDistance(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y, dz = _a.z - _b.z;
	return dx * dx + dy * dy + dz * dz;
}

CVec3Dfp32 Horizontal(const CVec3Dfp32& _v)
{
	return CVec3Dfp32(_v.x, _v.y, 0.0f);
}

fp32 SqrLength(const CVec3Dfp32& _v)
{
	return _v.x * _v.x + _v.y * _v.y + _v.z * _v.z;
}

// The bearing the agent's knowledge gives an object around it, made positive (0..1,
// 0 in front of it); false when the agent has no core or knows nothing of the object.
bool GetKnownBearing(CAI_Core* _pAgentAI, int _iObject, fp32& _Bearing)
{
	CAI_AgentInfo* pInfo = _pAgentAI ? _pAgentAI->m_KB.GetAgentInfo(_iObject) : nullptr;
	if (!pInfo)
		return false;
	// A bearing of -0.25 becomes 0.75, so bearings of different attackers can be subtracted on one
	// scale.
	fp32 b = pInfo->GetRelativeHeading();
	if (b < 0.0f)
		b += 1.0f;
	_Bearing = b;
	return true;
}
} // namespace

// ---------------------------------------------------------------------------------
CAI_Action_MeleeGentlemanFighting::CAI_Action_MeleeGentlemanFighting(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_DistanceSqr(FLT_MAX), m_GFFlags(0), m_AttackRangeSqr(0.0f), m_AttackChance(0),
	  m_RetaliationTicks(0), m_ReleaseRangeSqr(0.0f), m_InitDuration(0), m_FlankAngleThreshold(0.1f),
	  m_DefenceChance(100), m_FailsafeTicks(10000), m_TauntChance(0), m_TauntFailsafeChance(0), m_SoundChance(0),
	  m_BlockReliefTicks(-1), m_StepFlags(-1), m_NextDecisionTick(0), m_Move(MOVE_NONE), m_BlockUntilTick(0),
	  m_HoldUntilTick(0), m_DodgeUntilTick(0), m_FlankOffset(NOPOS), m_State(STATE_NORMAL), m_FailsafeTick(-1),
	  m_TauntStage(0)
{
	// With the defaults there are no openings, since no squared distance is below the attack range
	// of 0. A failsafe tick of -1 means that none is running, and negative block relief ticks
	// switch the relief off.
	m_Type = GENTLEMANFIGHTING;
}

// ---- Parameters ----------------------------------------------------------------
void CGF::SetParameter(int _Param, const CStr& _Value)
{
	if (_Param == PARAM_FLAGS)
		SetParameter(_Param, StrToValue(_Value));
	else if (_Param >= PARAM_DISTANCE && _Param < PARAM_FLAGS)
		SetParameter(_Param, fp32(_Value.Val_fp8()));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CGF::SetParameter(int _Param, fp32 _Value)
{
	switch (_Param)
	{
	case PARAM_DISTANCE:
		m_DistanceSqr = _Value * _Value;
		break;
	case PARAM_ATTACKRANGE:
		m_AttackRangeSqr = _Value * _Value;
		break;
	case PARAM_ATTACKFREQ:
		m_AttackChance = FractionToPercent(_Value);
		break;
	case PARAM_RETALIATIONTIME:
		m_RetaliationTicks = SecondsToTicks(_Value, 0, 0x7FFFFFFF);
		break;
	case PARAM_RANGERELINIT:
		m_ReleaseRangeSqr = _Value * _Value;
		break;
	case PARAM_INITDURATION:
		m_InitDuration = uint16(SecondsToTicks(_Value, 0, 65535));
		break;
	case PARAM_FLANKANGLETHRESHOLD:
		// Degrees to a fraction of a turn: 36 becomes 0.1, the default.
		m_FlankAngleThreshold = _Value / 360.0f;
		break;
	case PARAM_DEFENCEFREQ:
		m_DefenceChance = FractionToPercent(_Value);
		break;
	case PARAM_FAILSAFETIME:
		m_FailsafeTicks = SecondsToTicks(_Value, 0, 0x7FFFFFFF);
		break;
	case PARAM_TAUNTCHANCE:
		m_TauntChance = FractionToPercent(_Value);
		break;
	case PARAM_TAUNTFAILSAFECHANCE:
		m_TauntFailsafeChance = FractionToPercent(_Value);
		break;
	case PARAM_SOUNDCHANCE:
		m_SoundChance = FractionToPercent(_Value);
		break;
	case PARAM_BLOCKRELIEFDURATION:
		m_BlockReliefTicks = int16(SecondsToTicks(_Value, -32768, 32767));
		break;
	case PARAM_FLAGS:
		// A NaN or a size that might not fit an int gives no flags. The integer overload stores
		// the result and does not come back here.
		SetParameter(_Param, (_Value == _Value && std::fabs(_Value) < 2.0e9f) ? int(_Value) : 0);
		break;
	default:
		CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

void CGF::SetParameter(int _Param, int _Value)
{
	// The flags end here while the numeric ids go to the real overload, so the two overloads never
	// pass the same id back and forth.
	if (_Param == PARAM_FLAGS)
		m_GFFlags = uint32(_Value);
	else if (_Param >= PARAM_DISTANCE && _Param < PARAM_FLAGS)
		SetParameter(_Param, fp32(_Value));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CGF::StrToParam(const CStr& _Key, int* _pKind)
{
	for (int i = 0; i < int(sizeof(g_lpKeyNames) / sizeof(g_lpKeyNames[0])); i++)
		if (_Key == g_lpKeyNames[i])
		{
			const int Param = PARAM_DISTANCE + i;
			if (_pKind)
				*_pKind = (Param == PARAM_FLAGS) ? PARAMKIND_WORDLIST : PARAMKIND_FLOAT;
			return Param;
		}
	return CAI_Action::StrToParam(_Key, _pKind);
}

int CGF::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpGentlemanFlags);
}

// ---- Small operations ----------------------------------------------------------
bool CGF::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
		return false;
	return GetCore()->m_KB.IsInMelee() || m_pHandler->IsInMeleeRange(pTarget);
}

int CGF::OnStart()
{
	int32 Now;
	// A pause of at most one tick counts as the same fight. At tick 500, a stop at 499 keeps the
	// flank place, state and failsafe, while a stop at 498 clears them.
	const bool bContinues = GetCurrentTick(Now) && m_StartTick != 0 && int64(m_StopTick) >= int64(Now) - 1;
	if (!bContinues)
	{
		m_FlankOffset = NOPOS;
		m_StepFlags = -1;
		m_State = STATE_NORMAL;
		m_FailsafeTick = -1;
	}
	return CAI_Action::OnStart();
}

void CGF::OnStop()
{
	// Only a relocation has to be undone, because it owns the path search. Other states stay, so a
	// fight resumed at once goes on where it was.
	if (m_State == STATE_RELOCATING)
	{
		m_State = STATE_NORMAL;
		if (CAI_Core* pCore = GetCore())
			pCore->ResetPathSearch(true);
	}
	CAI_Action::OnStop();
}

bool CGF::OnSignal(int _Signal, int _Value)
{
	// The stage can only be raised from outside. Attackers that keep telling each other their
	// stage therefore settle on the highest one.
	if (_Signal != SIGNAL_TAUNTSTAGE || _Value <= m_TauntStage)
		return false;
	m_TauntStage = int8(std::clamp(_Value, -128, 127));
	return true;
}

void CGF::Relocate()
{
	m_State = STATE_RELOCATING;
	if (CAI_Core* pCore = GetCore())
		pCore->ResetPathSearch(true);
	// OnTakeAction sets no new expiry while relocating, so this value stands until CarryOut ends
	// the relocation and puts 0 there.
	m_ExpiryTick = -1;
}

void CGF::StartFailsafe(int32 _Now)
{
	// The first wait starts the clock and later ones do not push it back; an attack, a request for
	// the initiative or a fresh start clears it.
	if (m_FailsafeTick != -1)
		return;
	// With RANDOMFAILSAFE attackers waiting together get different times: at tick 1000 with 200
	// ticks, a draw of 0.5 gives 1100. The sum is formed as a real number and capped so that it
	// fits the field.
	const fp64 r = (m_GFFlags & FLAGS_RANDOMFAILSAFE) ? fp64(Random01()) : 1.0;
	m_FailsafeTick = int32(std::min(fp64(_Now) + std::trunc(fp64(m_FailsafeTicks) * r), fp64(0x7FFFFFFE)));
}

bool CGF::IsTargetBusy(CWObject_Interface_AI* _pTarget)
{
	if (!_pTarget)
		return false;
	if (CAI_Core* pTargetAI = _pTarget->AI_GetAI())
		if (pTargetAI->m_KB.IsUsingWeapon())
			return true;
	// Having moved more than 6 units since its last position also counts as busy.
	return SqrDistance(Position(_pTarget), _pTarget->m_LastPos.GetRow(3)) > 36.0f;
}

bool CGF::HasRoom(CAI_AgentInfo* _pTarget, int _Move, fp32 _Distance)
{
	return m_pHandler->CheckMoveRoom(_pTarget, _Move, _Distance);
}

void CGF::SpreadTauntStage(CWObject_Interface_AI* _pTarget)
{
	CAI_Core* pCore = GetCore();
	TList_Vector<int> liOthers;
	_pTarget->AI_GetOpponents(pCore->GetCharacterIndex(), 0, &liOthers);
	for (int i = 0; i < liOthers.Len(); i++)
	{
		CAI_Core* pOther = pCore->GetAI(liOthers[i]);
		CAI_Action* pAction = pOther ? pOther->m_Actions.FindAction(GENTLEMANFIGHTING, 0) : nullptr;
		if (pAction && pAction != this)
			pAction->OnSignal(SIGNAL_TAUNTSTAGE, m_TauntStage);
	}
}

// ---- Estimate: the turn-taking -----------------------------------------------------
void CGF::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	// Asking for an estimate changes state: it can use up a taunt stage, rewrite role flags, start
	// or clear the failsafe, and take or release the initiative. An extra call is therefore not
	// neutral.
	_Estimate.Clear();
	int32 Now;
	if (!IsValid() || !GetCurrentTick(Now))
		return;
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	CWObject_Interface_AI* pAgent = pTarget->GetAgent();
	CAI_Core* pTargetAI = pAgent ? pAgent->AI_GetAI() : nullptr;
	if (!pTargetAI || !pCore->m_pCharacter)
		return;

	const int nOthers = pCore->GetOpponentCount(pAgent, false);
	// Read before any request, so that a newly granted initiative can be told from one already
	// held.
	const int iHolder = pTargetAI->GetInitiativeHolder();
	const int iMe = pCore->GetCharacterIndex();

	// May the AI go for the initiative now?
	bool bGo = false;
	// Leave is given during the hold time, after the failsafe, or by a taunt. The failsafe needs a
	// target without a valid holder, this AI's own tick reached, and the full time since the last
	// release: with a release at 1000 and 200 ticks, not before 1201.
	if (iHolder == iMe && Now < m_HoldUntilTick)
		bGo = true;
	else if (!pCore->IsValidAgent(iHolder) && m_FailsafeTick != -1 &&
			 int64(pTargetAI->GetInitiativeReleaseTick()) + m_FailsafeTicks < int64(Now) && Now >= m_FailsafeTick)
		bGo = true;
	else if ((m_GFFlags & FLAGS_TAUNTPATTERN) && (m_TauntStage == 1 || m_TauntStage == 4))
	{
		// Stepping on to 2 or 5 uses the leave up, so stages 1 and 4 each grant it once.
		bGo = true;
		m_TauntStage++;
	}
	else if (m_TauntChance > 0 && m_TauntStage == -1)
	{
		// OnTakeAction sets -1 when a taunt ends in an attack; 10 takes the stage out of the
		// granting values.
		bGo = true;
		m_TauntStage = 10;
	}

	// The pack's roles by its size.
	if (m_GFFlags & FLAGS_SHARK3HYENA2)
	{
		// The roles are written into the configured flags on each estimate, so COWARD, CIRCLE,
		// REACTIVE and SYNCHEDCHARGE set by hand do not last beside this flag.
		if (nOthers > 1)
			m_GFFlags = (m_GFFlags & ~FLAGS_COWARD) | FLAGS_CIRCLE | FLAGS_REACTIVE | FLAGS_SYNCHEDCHARGE;
		else
			m_GFFlags = (m_GFFlags & ~(FLAGS_CIRCLE | FLAGS_REACTIVE | FLAGS_SYNCHEDCHARGE)) | FLAGS_COWARD;
	}

	const fp32 d = pCore->SqrDistanceToAgent(pAgent);
	// The first matching rule decides. AGGRESSIVE and retaliation attack without asking for the
	// initiative. Leave lifts the waiting of COMMANDER, COWARD and REACTIVE, but the AI then still
	// has to pass the rules below. BISHOP attacks only from beyond DISTANCE.
	bool bAttack;
	if ((m_GFFlags & FLAGS_AGGRESSIVE) && (nOthers == 0 || CAI_Core::GetControlMode(pAgent) != 1))
		bAttack = true;
	else if (m_RetaliationTicks > 0 && pCore->m_KB.WasHurt(m_RetaliationTicks))
		bAttack = true;
	else if ((m_GFFlags & FLAGS_COMMANDER) && !bGo && pCore->GetOpponentCount(pAgent, true) > 0)
	{
		bAttack = false;
		StartFailsafe(Now);
	}
	else if ((m_GFFlags & FLAGS_COWARD) && !bGo && nOthers > 0 &&
			 CAI_Core::FacingDot(pAgent, Position(pCore->m_pCharacter).x, Position(pCore->m_pCharacter).y) > 0.15f)
	{
		bAttack = false;
		StartFailsafe(Now);
	}
	else if ((m_GFFlags & FLAGS_REACTIVE) && !bGo && nOthers > 0 && !IsTargetBusy(pAgent))
	{
		bAttack = false;
		StartFailsafe(Now);
	}
	else if (m_GFFlags & FLAGS_BISHOP)
		bAttack = !(d <= m_DistanceSqr);
	else
	{
		const bool bGranted = pTargetAI->RequestInitiative(iMe, nullptr);
		// Only a new grant starts the hold time, so a holder asking again does not prolong it.
		// With 40 ticks, a grant at 1000 protects the attack until 1040, and a synchronised charge
		// is ordered for the same span.
		if (bGranted && iHolder != iMe)
		{
			m_HoldUntilTick = Now + m_InitDuration;
			if (m_GFFlags & FLAGS_SYNCHEDCHARGE)
			{
				// The other attackers: the holder itself goes on with its own attacks, which
				// an order of its own would restrict to charging actions.
				TList_Vector<int> liOpponents;
				pAgent->AI_GetOpponents(iMe, 0, &liOpponents);
				for (int i = 0; i < liOpponents.Len(); i++)
				{
					CAI_Core* pOpp = pCore->GetAI(liOpponents[i]);
					if (pOpp && !pOpp->m_KB.IsAttacked())
						pOpp->m_Actions.SetObjective(CAI_Objective(OBJECTIVE_CHARGE, m_InitDuration, pCore->m_pServer), 0);
				}
			}
		}
		m_FailsafeTick = -1;
		bAttack = bGranted;
	}

	if (!bAttack)
	{
		// Wait, and never keep the initiative while waiting.
		_Estimate.Set(VALUE_WAIT, 100);
		pTargetAI->ReleaseInitiative(iMe, false);
	}
	else
	{
		m_FailsafeTick = -1;
		// Releasing here does not turn this estimate into a wait; it opens the initiative to
		// others. The distance rule applies after the hold time, and with the default release
		// range of 0 it fires at any distance above 0.
		if (((m_GFFlags & FLAGS_HITRELINIT) && pCore->m_KB.WasHurt(40)) ||
			((m_GFFlags & FLAGS_LOSRELINIT) && !pTarget->CanSee()))
			pTargetAI->ReleaseInitiative(iMe, false);
		else if (Now >= m_HoldUntilTick && d > m_ReleaseRangeSqr)
			pTargetAI->ReleaseInitiative(iMe, !(m_GFFlags & FLAGS_RANGEFORCERELINIT));
	}

	// Comes last so that the others receive the stage as changed above.
	if ((m_GFFlags & FLAGS_TAUNTPATTERN) && nOthers > 0)
		SpreadTauntStage(pAgent);
}

// ---- Running: waiting round the target ---------------------------------------------
bool CGF::ChooseFlankSide(CAI_AgentInfo* _pTarget, CWObject_Interface_AI* _pAgent, fp32 _d, fp32 _D)
{
	CAI_Core* pCore = GetCore();
	CAI_Core* pTargetAI = _pAgent->AI_GetAI();
	const int iMe = pCore->GetCharacterIndex();
	fp32 b;
	if (!GetKnownBearing(pTargetAI, iMe, b))
	{
		// Without a bearing no side can be chosen. The action expires, and the false result makes
		// OnTakeAction return before it sets a new expiry.
		m_ExpiryTick = 0;
		return false;
	}
	TList_Vector<int> liOthers;
	_pAgent->AI_GetOpponents(iMe, 0, &liOthers);
	fp32 f;
	bool bFirst = true;
	fp32 cw = 0.0f, ccw = 0.0f;
	for (int i = 0; i < liOthers.Len(); i++)
	{
		fp32 o;
		if (!GetKnownBearing(pTargetAI, liOthers[i], o))
			continue;
		if (bFirst)
		{
			// One of the two gaps is negative or both are 0, and a full turn corrects it. With the
			// AI at 0.5 and others at 0.9 and 0.4, the first gives 0.4 and 0.6, the second cuts
			// the 0.6 to 0.1, and half the difference, 0.15, sends the AI left at the default
			// threshold.
			cw = o - b;
			ccw = b - o;
			if (ccw <= 0.0f && cw >= 0.0f)
				ccw += 1.0f;
			else if (cw < 0.0f)
				cw += 1.0f;
			bFirst = false;
		}
		else if (o <= b)
			ccw = std::min(ccw, b - o);
		else
			cw = std::min(cw, o - b);
	}
	// This value is never negative, so a lone AI goes left until it is within the threshold of the
	// back.
	if (bFirst)
		f = std::fabs(b - 0.5f); // alone: the angular distance from the target's back
	else
		f = (cw - ccw) * 0.5f;

	if (std::fabs(f) >= m_FlankAngleThreshold)
		m_Move = (f >= 0.0f) ? MOVE_FLANKLEFT : MOVE_FLANKRIGHT;
	else
	{
		// Well enough placed: the present offset from the target becomes the AI's place, and the
		// zero tick lets the next run decide again at once.
		m_FlankOffset = Horizontal(Position(pCore->m_pCharacter) - Position(_pAgent));
		m_NextDecisionTick = 0;
		m_Move = (m_GFFlags & FLAGS_CIRCLE) ? MOVE_FLANKRIGHT : MOVE_NONE;
	}
	if (m_Move != MOVE_NONE && !HasRoom(_pTarget, m_Move, pCore->GetShortRange()))
	{
		m_Move = MOVE_NONE;
		if (_d > 1.44f * _D)
			Relocate();
	}
	return true;
}

// Chooses the move and state until the next decision tick. Both distances are squares, so the
// factors are squared too: for DISTANCE 200, 0.25 means 100 units, 1.44 means 240, 1.69 means 260
// and 2.25 means 300.
void CGF::DecideMove(CAI_AgentInfo* _pTarget, CWObject_Interface_AI* _pAgent, bool _bFlanking, fp32 _d, fp32 _D,
	int32 _Now, bool& _bEnd)
{
	CAI_Core* pCore = GetCore();
	const fp32 Short = pCore->GetShortRange();
	const CVec3Dfp32 Own = Position(pCore->m_pCharacter);
	const CVec3Dfp32 TargetPos = Position(_pAgent);

	// Too close: back off while there is room.
	if ((m_StepFlags & 1) && _d < (_bFlanking ? _D * 0.25f : _D))
	{
		// Room behind is checked every 10 ticks. Once bit 0 is cleared this branch is no longer
		// entered, until a sideways move in CarryOut or a fresh start sets the bit again.
		if (_Now >= m_NextDecisionTick)
		{
			m_NextDecisionTick = _Now + 10;
			if (HasRoom(_pTarget, MOVE_RETREAT, Short))
				m_StepFlags |= 1;
			else
				m_StepFlags &= ~1;
		}
		m_FlankOffset = NOPOS;
		m_Move = (m_StepFlags & 1) ? MOVE_RETREAT : MOVE_NONE;
		m_State = STATE_NORMAL;
		return;
	}

	// A retreat begun inside DISTANCE may run on to 1.2 times that distance, which avoids flipping
	// back and forth at the edge.
	if (m_Move == MOVE_RETREAT && _d > 1.44f * _D)
		m_Move = MOVE_NONE;
	if (_Now < m_NextDecisionTick)
		return;
	m_State = STATE_NORMAL;

	if (!_bFlanking || _d <= _D * 0.25f)
	{
		if (_d <= 1.69f * _D)
		{
			if (RandomPercent() >= fp32(m_TauntChance))
			{
				m_NextDecisionTick = _Now + 20;
				// Half the time the old move simply goes on, except that an advance is always
				// replaced. A new draw stops in half the cases and otherwise picks either side
				// evenly.
				if (Random01() < 0.5f || m_Move == MOVE_ADVANCE)
				{
					if (Random01() < 0.5f)
						m_Move = MOVE_NONE;
					else
						m_Move = (Random01() < 0.5f) ? MOVE_FLANKLEFT : MOVE_FLANKRIGHT;
				}
				if ((m_Move == MOVE_FLANKLEFT || m_Move == MOVE_FLANKRIGHT) && !HasRoom(_pTarget, m_Move, Short))
				{
					// A blocked side is swapped for the other one; with both blocked the AI
					// stands, or relocates if it is also too far out.
					const int Other = (m_Move == MOVE_FLANKLEFT) ? MOVE_FLANKRIGHT : MOVE_FLANKLEFT;
					if (HasRoom(_pTarget, Other, Short))
						m_Move = uint8(Other);
					else
					{
						m_Move = MOVE_NONE;
						if (_d > 1.44f * _D)
							Relocate();
					}
				}
			}
			else
			{
				// The decision tick is not moved on, so the next run decides afresh and can end
				// the taunt.
				m_State = STATE_TAUNTING;
				m_Move = MOVE_NONE;
			}
		}
		else
		{
			m_Move = MOVE_ADVANCE;
			if (!HasRoom(_pTarget, MOVE_ADVANCE, Short))
				Relocate();
		}
		return;
	}

	// Flanking the target from afar.
	m_NextDecisionTick = _Now + 10;
	// The target has got away, so the place is rebuilt along the present direction. At 400 units
	// with DISTANCE 200 the offset is 280, and without CIRCLE the correction below cuts it to 238.
	if (!IsNoPos(m_FlankOffset) && _d > 2.25f * _D)
		m_FlankOffset = Horizontal(Own - TargetPos) * 0.7f;
	if (IsNoPos(m_FlankOffset))
	{
		if (!ChooseFlankSide(_pTarget, _pAgent, _d, _D))
			_bEnd = true;
		return;
	}
	const bool bFlankMove = (m_Move == MOVE_FLANKLEFT || m_Move == MOVE_FLANKRIGHT);
	if ((m_GFFlags & FLAGS_CIRCLE) && bFlankMove)
	{
		const CVec3Dfp32 Side = pCore->m_pCharacter->m_LinkedPos.GetRow(1);
		const fp32 Shift = 0.4f * Short * ((m_Move == MOVE_FLANKRIGHT) ? -1.0f : 1.0f);
		// Shifting sideways off the line to the target lengthens the offset; the factor 0.98 takes
		// some of that back.
		m_FlankOffset = Horizontal(Own + Side * Shift - TargetPos) * 0.98f;
	}
	// One step per decision brings the place to between 1 and 1.2 times DISTANCE: with 200, an
	// offset of 150 grows to 180 and next time to 216.
	const fp32 OffsetSqr = SqrLength(m_FlankOffset);
	if (OffsetSqr < _D)
		m_FlankOffset = m_FlankOffset * 1.2f;
	else if (OffsetSqr > 1.44f * _D)
		m_FlankOffset = m_FlankOffset * 0.85f;
	const CVec3Dfp32 FlankPoint = TargetPos + m_FlankOffset;
	pCore->Debug_RenderWire(FlankPoint, FlankPoint + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xFFFFFF00, 0.1f);
	const fp32 p = SqrDistance(Own, FlankPoint);
	const fp32 HalfShortSqr = (Short * 0.5f) * (Short * 0.5f);

	if (p <= HalfShortSqr)
	{
		// At the flank point.
		if (RandomPercent() >= fp32(m_TauntChance))
		{
			if ((m_GFFlags & FLAGS_CIRCLE) && !bFlankMove)
				m_Move = MOVE_FLANKRIGHT;
			if (m_Move == MOVE_NONE || !HasRoom(_pTarget, m_Move, Short))
				m_Move = MOVE_NONE;
		}
		else
		{
			m_State = STATE_TAUNTING;
			m_Move = MOVE_NONE;
		}
	}
	else
	{
		// The turn is split into four quarters, so 0.2 (72 degrees) falls to FLANKRIGHT. The move
		// serves the room test and later circling; the walk to the point is done by MoveTo in
		// CarryOut.
		const fp32 h = CAI_Core::HeadingToPosition(Own, FlankPoint, 0.5f, pCore->GetOwnHeading());
		if (std::fabs(h) < 0.125f)
			m_Move = MOVE_ADVANCE;
		else if (h >= 0.125f && h <= 0.375f)
			m_Move = MOVE_FLANKRIGHT;
		else if (h >= -0.375f && h <= -0.125f)
			m_Move = MOVE_FLANKLEFT;
		else
			m_Move = MOVE_RETREAT;
		if (HasRoom(_pTarget, m_Move, Short))
			m_State = STATE_FLANKPOINT;
		else
		{
			// A place that cannot be reached is forgotten, and the zero tick has a new one sought
			// on the next run.
			m_FlankOffset = NOPOS;
			m_Move = MOVE_NONE;
			m_NextDecisionTick = 0;
			if (_d > 1.44f * _D)
				Relocate();
		}
	}

	// Crowding: too near another attacker's place round the target.
	if (Random01() < 0.5f && p < 1024.0f)
	{
		CAI_Core* pTargetAI = _pAgent->AI_GetAI();
		const int iMe = pCore->GetCharacterIndex();
		fp32 b;
		TList_Vector<int> liOthers;
		const int n = _pAgent->AI_GetOpponents(iMe, 0, &liOthers);
		if (GetKnownBearing(pTargetAI, iMe, b) && n >= 1 && n <= 9)
		{
			// The fair share of the circle less the threshold, but at least 0.1: three others and
			// a threshold of 0.1 give 0.25 - 0.1 = 0.15. Anyone nearer than that makes this AI
			// give up its place.
			const fp32 Limit = std::max(1.0f / fp32(n + 1) - m_FlankAngleThreshold, 0.1f);
			for (int i = 0; i < liOthers.Len(); i++)
			{
				fp32 o;
				if (GetKnownBearing(pTargetAI, liOthers[i], o) && CAI_Core::AngleDistance(o, b) < Limit)
				{
					m_FlankOffset = NOPOS;
					m_Move = MOVE_NONE;
					m_NextDecisionTick = 0;
					break;
				}
			}
		}
	}
}

// The state goes first; the chosen move matters only in the normal state.
void CGF::CarryOut(CAI_AgentInfo* _pTarget, CWObject_Interface_AI* _pAgent, bool _bFlanking, fp32 _d, fp32 _D,
	int32 _Now)
{
	CAI_Core* pCore = GetCore();
	const fp32 Short = pCore->GetShortRange();
	switch (m_State)
	{
	case STATE_RELOCATING:
		// Arrival inside DISTANCE always ends the relocation; up to 1.2 times that, the target
		// must also be reachable directly.
		if (_d < _D || (_d < 1.44f * _D && m_pHandler->CanReachTarget(_pTarget)))
		{
			m_State = STATE_NORMAL;
			pCore->ResetPathSearch(true);
			m_ExpiryTick = 0;
			pCore->m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
		}
		else
		{
			pCore->m_PathFollowTick = _Now + 1;
			pCore->ApproachAgent(_pTarget);
		}
		return;
	case STATE_FLANKPOINT:
	{
		// The crowding check can drop the place while this state is still set; the distance then
		// counts as 0 and the AI stands.
		const CVec3Dfp32 FlankPoint = IsNoPos(m_FlankOffset) ? NOPOS : Position(_pAgent) + m_FlankOffset;
		const fp32 p = IsNoPos(FlankPoint) ? 0.0f : pCore->SqrDistanceToPos(FlankPoint);
		if (p > (Short * 0.5f) * (Short * 0.5f))
			pCore->MoveTo(FlankPoint, -1.0f, 14);
		else
			pCore->m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
		return;
	}
	case STATE_TAUNTING:
		pCore->m_DeviceMelee.Use(AI_MeleeRequests::MODIFIER, AI_MeleeRequests::PARAM_TAUNT);
		return;
	default:
		break;
	}

	switch (m_Move)
	{
	case MOVE_ADVANCE:
		pCore->m_DeviceMelee.Use(AI_MeleeRequests::ADVANCE, 0);
		break;
	case MOVE_RETREAT:
		if (m_GFFlags & FLAGS_DODGEBACK)
			pCore->m_DeviceMelee.Use(AI_MeleeRequests::MODIFIER | AI_MeleeRequests::RETREAT, AI_MeleeRequests::PARAM_RUSH);
		else
			pCore->m_DeviceMelee.Use(AI_MeleeRequests::RETREAT, 0);
		break;
	case MOVE_FLANKLEFT:
	case MOVE_FLANKRIGHT:
	{
		const bool bLeft = (m_Move == MOVE_FLANKLEFT);
		// Far out the AI walks diagonally inwards with the move device. From 1.2 times DISTANCE
		// inwards it uses the melee flank step, and a flanking AI inside DISTANCE uses the side
		// step.
		if (!_bFlanking || _d >= _D)
		{
			if (_d > 1.44f * _D)
			{
				const CVec3Dfp32& Dir = bLeft ? WALK_LEFT : WALK_RIGHT;
				pCore->m_DeviceMove.Use(Dir.x, Dir.y, Dir.z, 14);
			}
			else
				pCore->m_DeviceMelee.Use(bLeft ? AI_MeleeRequests::FLANKLEFT : AI_MeleeRequests::FLANKRIGHT, 0);
		}
		else
			pCore->m_DeviceMelee.Use(AI_MeleeRequests::MODIFIER |
										 (bLeft ? AI_MeleeRequests::FLANKLEFT : AI_MeleeRequests::FLANKRIGHT),
				AI_MeleeRequests::PARAM_SIDESTEP);
		// The AI has shifted, so there may be room behind it again and DecideMove may try a
		// retreat.
		m_StepFlags |= 1;
		break;
	}
	default:
		pCore->m_DeviceMelee.Use(0, 0);
		break;
	}
}

void CGF::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter)
	{
		m_ExpiryTick = 0;
		return;
	}
	const CVec3Dfp32 Own = Position(pCore->m_pCharacter);
	pCore->Debug_RenderWire(Own, Own + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xFF00FF00, 0.1f);

	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	CWObject_Interface_AI* pAgent = pTarget ? pTarget->GetAgent() : nullptr;
	CAI_Core* pTargetAI = pAgent ? pAgent->AI_GetAI() : nullptr;
	int32 Now;
	if (!pTargetAI || !GetCurrentTick(Now))
	{
		m_ExpiryTick = 0;
		return;
	}
	pCore->m_DeviceControlMode.Use(1, int(pAgent->m_iObject));

	// While this holds, no opening is taken.
	const bool bRelief = m_BlockReliefTicks >= 0 && pCore->m_KB.IsAnimFlagHeld(m_BlockReliefTicks);
	const bool bPressed = pTarget->IsAttacking() || pTarget->IsThreatening();
	const fp32 d = pCore->SqrDistanceToAgent(pAgent);
	const fp32 D = m_DistanceSqr;
	const bool bFlanking =
		(m_GFFlags & FLAGS_FLANK) || ((m_GFFlags & FLAGS_ORDERFLANK) && (m_pHandler->GetObjective() & OBJECTIVE_FLANK));

	// Calling the initiative holder to charge when the target turns on this AI.
	if ((m_GFFlags & FLAGS_CALLFORHELP) && (pCore->m_iAITick % 5) == 0 && pTarget->IsAttacking())
		if (CAI_Core* pHolder = pCore->GetAI(pTargetAI->GetInitiativeHolder()))
			pHolder->m_Actions.SetObjective(CAI_Objective(OBJECTIVE_CHARGE, 20, pCore->m_pServer), 0);

	// Set by a dodge, a block or an opening, in that order of precedence; it keeps the later ones
	// and DecideMove from running.
	bool bDone = false;
	// Dodges.
	if ((m_GFFlags & (FLAGS_DODGELEFT | FLAGS_DODGERIGHT | FLAGS_DODGEBACK)) &&
		RandomPercent() < fp32(m_DefenceChance) && Now >= m_DodgeUntilTick && bPressed)
	{
		const fp32 Medium = pCore->GetMediumRange();
		int Dir = -1;
		if ((m_GFFlags & FLAGS_DODGEBACK) && Random01() < 0.5f && HasRoom(pTarget, MOVE_RETREAT, Medium))
			Dir = MOVE_RETREAT;
		if (Dir < 0)
		{
			// Used when the first draw for a dodge back fails. With all three flags the order is
			// left, right, back or right, left, back at even odds, and the first direction with
			// room wins. The list can stay empty, and then there is no dodge on this run.
			int lOrder[3];
			int n = 0;
			if ((m_GFFlags & FLAGS_DODGELEFT) && Random01() < 0.5f)
			{
				lOrder[n++] = MOVE_FLANKLEFT;
				if (m_GFFlags & FLAGS_DODGERIGHT)
					lOrder[n++] = MOVE_FLANKRIGHT;
				if (m_GFFlags & FLAGS_DODGEBACK)
					lOrder[n++] = MOVE_RETREAT;
			}
			else if (m_GFFlags & FLAGS_DODGERIGHT)
			{
				lOrder[n++] = MOVE_FLANKRIGHT;
				if (m_GFFlags & FLAGS_DODGELEFT)
					lOrder[n++] = MOVE_FLANKLEFT;
				if (m_GFFlags & FLAGS_DODGEBACK)
					lOrder[n++] = MOVE_RETREAT;
			}
			for (int i = 0; i < n && Dir < 0; i++)
				if (HasRoom(pTarget, lOrder[i], Medium))
					Dir = lOrder[i];
		}
		if (Dir >= 0)
		{
			m_Move = uint8(Dir);
			// The dodge lasts 10 ticks without a new draw, and m_Move keeps its direction because
			// DecideMove is skipped meanwhile.
			m_DodgeUntilTick = Now + 10;
		}
	}
	if (Now < m_DodgeUntilTick)
	{
		const int Request = (m_Move == MOVE_FLANKLEFT)	? (AI_MeleeRequests::MODIFIER | AI_MeleeRequests::FLANKLEFT)
							: (m_Move == MOVE_FLANKRIGHT) ? (AI_MeleeRequests::MODIFIER | AI_MeleeRequests::FLANKRIGHT)
														  : (AI_MeleeRequests::MODIFIER | AI_MeleeRequests::RETREAT);
		pCore->m_DeviceMelee.Use(Request, AI_MeleeRequests::PARAM_RUSH);
		bDone = true;
	}

	// Blocks.
	if (!bDone)
	{
		// A block lasts 20 ticks, and a new draw is made only after it has run out.
		if ((m_GFFlags & FLAGS_BLOCK) && RandomPercent() < fp32(m_DefenceChance) && Now >= m_BlockUntilTick &&
			pCore->CanBlock(pTarget) && bPressed)
			m_BlockUntilTick = Now + 20;
		if (Now < m_BlockUntilTick)
		{
			pCore->m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
			pCore->m_DeviceMelee.Use(AI_MeleeRequests::BLOCK, 0);
			bDone = true;
		}
	}

	// Openings.
	if (!bDone && !bRelief && m_pHandler->GetObjective() != OBJECTIVE_PASSIVE && d < m_AttackRangeSqr &&
		(pCore->m_iAITick % 2) == 0 && RandomPercent() < fp32(m_AttackChance) && pTarget->CanSee())
	{
		// Drawn on even AI ticks only, so a chance of 10 percent comes to about one opening in
		// twenty AI ticks while the other conditions hold.
		pCore->m_DeviceMelee.Use((Random01() < 0.5f) ? AI_MeleeRequests::ATTACKHEAVY : AI_MeleeRequests::ATTACKNORMAL, 0);
		bDone = true;
	}

	if (!bDone)
	{
		// Noted before DecideMove, which may leave the taunting state; the change is what marks a
		// finished taunt.
		const bool bWasTaunting = (m_State == STATE_TAUNTING);
		if (m_State != STATE_RELOCATING)
		{
			bool bEnd = false;
			DecideMove(pTarget, pAgent, bFlanking, d, D, Now, bEnd);
			if (bEnd)
				return;
		}
		if (bWasTaunting && m_State != STATE_TAUNTING)
		{
			// A finished taunt moves the stage on by one or, if the draw falls below the failsafe
			// chance, sets -1, which GetEstimate takes as leave to attack. Under TAUNTPATTERN
			// stages below 5 always count up.
			if (RandomPercent() >= fp32(m_TauntFailsafeChance) || ((m_GFFlags & FLAGS_TAUNTPATTERN) && m_TauntStage < 5))
				m_TauntStage = int8(std::min(int(m_TauntStage) + 1, 127));
			else
				m_TauntStage = -1;
		}
	}
	// CarryOut may end the relocation and set the expiry to 0, so the earlier state is kept to
	// stop SetExpiry below from overwriting that.
	const bool bWasRelocating = (m_State == STATE_RELOCATING);
	CarryOut(pTarget, pAgent, bFlanking, d, D, Now);
	// A relocation that ended here has expired the action; it stays so.
	const bool bRelocationEnded = bWasRelocating && m_State != STATE_RELOCATING;

	if (m_State != STATE_TAUNTING && (pCore->m_iAITick % 60) == 0 && RandomPercent() < fp32(m_SoundChance))
		pCore->m_DeviceSound.Play(CAI_Device_Sound::TAUNT_LONG, -1);
	if (m_State != STATE_RELOCATING && !bRelocationEnded)
	{
		const int s = pCore->GetSkillFactor();
		SetExpiry(s + 1, s);
	}
}
