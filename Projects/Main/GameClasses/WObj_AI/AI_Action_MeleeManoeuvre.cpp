/*
 * Scores and runs one configurable melee move against the handler's current target. Template text
 * is matched to a parameter id through g_lKeys, and the SetParameter overloads hand a value to one
 * another until it reaches the form that stores the field. GetEstimate passes the move through a
 * row of gates, leaving a cleared estimate when one refuses, and then scales the offensive and
 * defensive values by a single factor. OnTakeAction turns the type and flags into a device request
 * and sets a new expiry at each call with a target. OnStop writes an action state to the handler,
 * which the next manoeuvre's GetEstimate may require, so the order of a chain rests on that shared
 * value.
 */
#include "AI_Action_MeleeManoeuvre.h"

#include "AICore.h"
#include "AI_ActionHandler.h"
#include "AI_KnowledgeBase.h"
#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

#include <algorithm>
#include <cmath>

namespace
{
spCAI_Action CreateManoeuvre(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CAI_Action_MeleeManoeuvre(_pHandler, _Priority);
}

// The registrar receives the type id and the factory during static initialisation, before any
// handler can ask for the action.
const CAI_ActionRegistrar g_RegisterManoeuvre(CAI_Action::MELEEMANOEUVRE, CreateManoeuvre);

// The position of a word is its MM_ type, because ManoeuvreFromName stores the index it finds and
// GetManoeuvreName indexes the list directly. Insert a word here and the enum and
// g_lManoeuvreRequests must change at the same place. The null closes the list for the lookup.
const char* const g_lpManoeuvreNames[] = {"WAIT", "ADVANCE", "RETREAT", "FLANKLEFT", "FLANKRIGHT", "TURN",
	"ATTACKNORMAL", "ATTACKHEAVY", "ATTACKSPECIAL0", "ATTACKSPECIAL1", "ATTACKSPECIAL2", "ATTACKSPECIAL3", nullptr};

// Word i sets bit i, so the order must follow the FLAGS_ enum: BLOCK is word 8 and stands for 1 <<
// 8.
const char* const g_lpManoeuvreFlags[] = {"SKILLEST", "RANDOMEST", "CHECKATTACK", "CHECKPATH", "ATTACKEST",
	"MOVEEST", "FASTEXP", "CHECKTARGETPATH", "BLOCK", "BUTTONMASH", "ALWAYSBLOCK", "OBJECTIVEONLY", "RUSH",
	"CHECKLOS", nullptr};

// The melee request of each manoeuvre type (0 for WAIT).
const int g_lManoeuvreRequests[CAI_Action_MeleeManoeuvre::MM_NUMTYPES] = {0, AI_MeleeRequests::ADVANCE,
	AI_MeleeRequests::RETREAT, AI_MeleeRequests::FLANKLEFT, AI_MeleeRequests::FLANKRIGHT, AI_MeleeRequests::MODIFIER,
	AI_MeleeRequests::ATTACKNORMAL, AI_MeleeRequests::ATTACKHEAVY, AI_MeleeRequests::ATTACKSPECIAL0,
	AI_MeleeRequests::ATTACKSPECIAL1, AI_MeleeRequests::ATTACKSPECIAL2, AI_MeleeRequests::ATTACKSPECIAL3};

struct SKey
{
	const char* m_pName;
	int m_Param;
	int m_Kind;
};

// This table serves two purposes: StrToParam finds ids by name, and FindKeyById decides whether an
// id belongs to this class or to the base. Id 20 has no row, so a value for it goes to the base
// class.
const SKey g_lKeys[] = {
	{"TYPE", CAI_Action_MeleeManoeuvre::PARAM_TYPE, CAI_Action::PARAMKIND_STRING},
	{"FLAGS", CAI_Action_MeleeManoeuvre::PARAM_FLAGS, CAI_Action::PARAMKIND_WORDLIST},
	{"OFFENSIVE", CAI_Action_MeleeManoeuvre::PARAM_OFFENSIVE, CAI_Action::PARAMKIND_INT},
	{"DEFENSIVE", CAI_Action_MeleeManoeuvre::PARAM_DEFENSIVE, CAI_Action::PARAMKIND_INT},
	{"MINRANGE", CAI_Action_MeleeManoeuvre::PARAM_MINRANGE, CAI_Action::PARAMKIND_FLOAT},
	{"MAXRANGE", CAI_Action_MeleeManoeuvre::PARAM_MAXRANGE, CAI_Action::PARAMKIND_FLOAT},
	{"OPTIMALRANGE", CAI_Action_MeleeManoeuvre::PARAM_OPTIMALRANGE, CAI_Action::PARAMKIND_FLOAT},
	{"MOVELENGTH", CAI_Action_MeleeManoeuvre::PARAM_MOVELENGTH, CAI_Action::PARAMKIND_FLOAT},
	{"INTERVAL", CAI_Action_MeleeManoeuvre::PARAM_INTERVAL, CAI_Action::PARAMKIND_FLOAT},
	{"ANGLE", CAI_Action_MeleeManoeuvre::PARAM_ANGLE, CAI_Action::PARAMKIND_FLOAT},
	{"MINEXPIRATION", CAI_Action_MeleeManoeuvre::PARAM_MINEXPIRATION, CAI_Action::PARAMKIND_FLOAT},
	{"MAXEXPIRATION", CAI_Action_MeleeManoeuvre::PARAM_MAXEXPIRATION, CAI_Action::PARAMKIND_FLOAT},
	{"CANTBLOCKMOD", CAI_Action_MeleeManoeuvre::PARAM_CANTBLOCKMOD, CAI_Action::PARAMKIND_FLOAT},
	{"UNDERATTACKMOD", CAI_Action_MeleeManoeuvre::PARAM_UNDERATTACKMOD, CAI_Action::PARAMKIND_FLOAT},
	{"ACTIONSTATE", CAI_Action_MeleeManoeuvre::PARAM_ACTIONSTATE, CAI_Action::PARAMKIND_INT},
	{"SETACTIONSTATE", CAI_Action_MeleeManoeuvre::PARAM_SETACTIONSTATE, CAI_Action::PARAMKIND_INT},
	{"MAXDURATION", CAI_Action_MeleeManoeuvre::PARAM_MAXDURATION, CAI_Action::PARAMKIND_FLOAT},
	{"POSPREDICTIONTIME", CAI_Action_MeleeManoeuvre::PARAM_POSPREDICTIONTIME, CAI_Action::PARAMKIND_FLOAT},
	{"UNDERATTACKDURATION", CAI_Action_MeleeManoeuvre::PARAM_UNDERATTACKDURATION, CAI_Action::PARAMKIND_FLOAT},
};

const SKey* FindKeyById(int _Param)
{
	for (const SKey& k : g_lKeys)
		if (k.m_Param == _Param)
			return &k;
	return nullptr;
}

// The word lists are plain char strings, so text in another form is converted before it is
// compared with them.
CStr AnsiText(const CStr& _Text)
{
	return _Text.IsAnsi() ? _Text : _Text.Ansi();
}

// Seconds as game ticks (20 a second), truncated; a value that is not a number or
// lies outside the 16-bit count is held at its ends rather than wrapped.
uint16 SecondsToTicks(fp32 _Seconds)
{
	// The product is taken in double precision and then cut: 0.33 s gives 6.6 and so 6 ticks, and
	// 0.04 s gives 0.8 and so 0.
	const fp64 Ticks = fp64(_Seconds) * 20.0;
	// Written as a negated comparison so that a value that is not a number also lands here, since
	// it fails every ordered comparison.
	if (!(Ticks > 0.0))
		return 0;
	if (Ticks >= 65535.0)
		return 65535;
	return uint16(Ticks);
}

// An integer of the table's 8-bit signed fields, held within -128..127.
int8 ClampInt8(int _Value)
{
	// Without the clamp a template value of 200 would wrap to -56 and turn a strong move into a
	// discouraged one.
	return int8(std::clamp(_Value, -128, 127));
}

// A real as an integer, truncated; not a number gives 0 and the ends hold.
int RealToInt(fp32 _Value)
{
	if (!(_Value == _Value))
		return 0;
	// 2147483520 is the largest 32-bit real below 2^31. Converting anything beyond the integer
	// range is undefined, so the ends are handled before the cast.
	if (_Value >= 2147483520.0f)
		return 2147483647;
	if (_Value <= -2147483520.0f)
		return -2147483647 - 1;
	return int(_Value);
}

// The base value scaled by the factor, truncated toward zero; a product that
// truncates to 0 keeps the base value's sign as +-1; clamped to -100..100.
int ScaleValue(int _Base, fp32 _Factor)
{
	// Base 40 with factor 0.5 gives 20; with factor 0.01 it gives 0.4, which truncates to 0 and is
	// then raised to 1. The comparisons come before the cast so that a huge product is not
	// converted to int.
	const fp64 Product = fp64(_Base) * fp64(_Factor);
	int v;
	if (!(Product == Product))
		v = 0;
	else if (Product >= 100.0)
		v = 100;
	else if (Product <= -100.0)
		v = -100;
	else
		v = int(Product);
	// A factor of 0 therefore weakens a move to 1 or -1 but does not remove it from the choice; a
	// move is excluded by the gates in GetEstimate.
	if (v == 0 && _Base != 0)
		v = (_Base > 0) ? 1 : -1;
	return std::clamp(v, -100, 100);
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
} // namespace

// ---------------------------------------------------------------------------------
CAI_Action_MeleeManoeuvre::CAI_Action_MeleeManoeuvre(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_MMType(MM_WAIT), m_MMFlags(0), m_MaxRangeSqr(FLT_MAX), m_MinRangeSqr(0.0f),
	  m_OptimalRangeSqr(-1.0f), m_AngleCos(-1.0f), m_Offensive(0), m_Defensive(0), m_MoveLength(0.0f),
	  m_MaxDuration(0), m_Interval(0), m_MinExpiration(0), m_MaxExpiration(0), m_UnderAttackMod(1.0f),
	  m_CantBlockMod(1.0f), m_ActionState(ACTIONSTATE_NONE), m_SetActionState(ACTIONSTATE_NONE),
	  m_UnderAttackDuration(0), m_PosPredictionTime(0)
{
	// The initial values leave the optional gates open (no maximum range, cosine -1, no action
	// state, zero times and flags), and with both values at 0 an unconfigured manoeuvre scores
	// nothing.
	m_Type = MELEEMANOEUVRE;
}

const char* CAI_Action_MeleeManoeuvre::GetManoeuvreName(int _Type)
{
	// The check is needed because PARAM_TYPE can store any number up to 255, while the list has
	// twelve names.
	return (_Type >= 0 && _Type < MM_NUMTYPES) ? g_lpManoeuvreNames[_Type] : nullptr;
}

int CAI_Action_MeleeManoeuvre::ManoeuvreFromName(const CStr& _Word)
{
	return AnsiText(_Word).TranslateInt((const char**)g_lpManoeuvreNames);
}

// ---- Parameters ----------------------------------------------------------------
void CAI_Action_MeleeManoeuvre::SetParameter(int _Param, int _Value)
{
	switch (_Param)
	{
	case PARAM_TYPE:
		// A number outside the table is kept (within 8 bits) and shows as "INVALID!".
		m_MMType = uint8(std::clamp(_Value, 0, 255));
		break;
	case PARAM_FLAGS:
		m_MMFlags = uint16(_Value);
		break;
	case PARAM_OFFENSIVE:
		m_Offensive = ClampInt8(_Value);
		break;
	case PARAM_DEFENSIVE:
		m_Defensive = ClampInt8(_Value);
		break;
	case PARAM_ACTIONSTATE:
		// 255 itself is the "none" mark, so states that can really be required are 0 to 254.
		m_ActionState = (_Value >= 0 && _Value < 256) ? uint8(_Value) : uint8(ACTIONSTATE_NONE);
		break;
	case PARAM_SETACTIONSTATE:
		m_SetActionState = (_Value >= 0 && _Value < 256) ? uint8(_Value) : uint8(ACTIONSTATE_NONE);
		break;
	default:
		// Ids of the table that are not integers are stored by the real form. The two forms call
		// each other, so an id that the real form sends back here needs its own case above;
		// otherwise the calls would never end.
		if (FindKeyById(_Param))
			SetParameter(_Param, fp32(_Value));
		else
			CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

void CAI_Action_MeleeManoeuvre::SetParameter(int _Param, fp32 _Value)
{
	switch (_Param)
	{
	case PARAM_MINRANGE:
		// Ranges are kept squared so that they compare with squared distances without a root.
		// Squaring drops the sign, so no parameter value can bring back the -1 that marks the
		// optimal range as unset.
		m_MinRangeSqr = _Value * _Value;
		break;
	case PARAM_MAXRANGE:
		m_MaxRangeSqr = _Value * _Value;
		break;
	case PARAM_OPTIMALRANGE:
		m_OptimalRangeSqr = _Value * _Value;
		break;
	case PARAM_MOVELENGTH:
		m_MoveLength = _Value;
		break;
	case PARAM_INTERVAL:
		m_Interval = SecondsToTicks(_Value);
		break;
	case PARAM_ANGLE:
		// 60 degrees becomes 0.5 and accepts a target up to 60 degrees to either side of the
		// facing. 180 degrees becomes -1, the value that switches the angle test off.
		m_AngleCos = fp32(std::cos(fp64(_Value) * 3.14159265358979323846 / 180.0));
		break;
	case PARAM_MINEXPIRATION:
		m_MinExpiration = SecondsToTicks(_Value);
		break;
	case PARAM_MAXEXPIRATION:
		m_MaxExpiration = SecondsToTicks(_Value);
		break;
	case PARAM_CANTBLOCKMOD:
		m_CantBlockMod = _Value;
		break;
	case PARAM_UNDERATTACKMOD:
		m_UnderAttackMod = _Value;
		break;
	case PARAM_MAXDURATION:
		m_MaxDuration = SecondsToTicks(_Value);
		break;
	case PARAM_POSPREDICTIONTIME:
		m_PosPredictionTime = SecondsToTicks(_Value);
		break;
	case PARAM_UNDERATTACKDURATION:
		m_UnderAttackDuration = SecondsToTicks(_Value);
		break;
	case PARAM_TYPE:
	case PARAM_FLAGS:
	case PARAM_OFFENSIVE:
	case PARAM_DEFENSIVE:
	case PARAM_ACTIONSTATE:
	case PARAM_SETACTIONSTATE:
		SetParameter(_Param, RealToInt(_Value));
		break;
	default:
		CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

void CAI_Action_MeleeManoeuvre::SetParameter(int _Param, const CStr& _Value)
{
	// An id outside the table goes to the base class as unchanged text, before any conversion to a
	// number.
	const SKey* pKey = FindKeyById(_Param);
	if (!pKey)
	{
		CAI_Action::SetParameter(_Param, _Value);
		return;
	}
	switch (_Param)
	{
	case PARAM_TYPE:
	{
		// A word of no type leaves the type as it is.
		const int Type = ManoeuvreFromName(_Value);
		// The lookup's -1 must be stopped here, because the integer form would clamp it to 0 and
		// turn an unknown word into WAIT.
		if (Type >= 0)
			SetParameter(_Param, Type);
		break;
	}
	case PARAM_FLAGS:
		SetParameter(_Param, StrToValue(_Value));
		break;
	case PARAM_OFFENSIVE:
	case PARAM_DEFENSIVE:
	case PARAM_ACTIONSTATE:
	case PARAM_SETACTIONSTATE:
		SetParameter(_Param, _Value.Val_int());
		break;
	default:
		SetParameter(_Param, fp32(_Value.Val_fp8()));
		break;
	}
}

int CAI_Action_MeleeManoeuvre::StrToParam(const CStr& _Key, int* _pKind)
{
	// Own keys are tried before the base class's, and the caller may pass null when it does not
	// need the kind.
	for (const SKey& k : g_lKeys)
		if (_Key == k.m_pName)
		{
			if (_pKind)
				*_pKind = k.m_Kind;
			return k.m_Param;
		}
	return CAI_Action::StrToParam(_Key, _pKind);
}

int CAI_Action_MeleeManoeuvre::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpManoeuvreFlags);
}

// ---- Names ---------------------------------------------------------------------
int CAI_Action_MeleeManoeuvre::GetSubType()
{
	// The type stays below 256, so the added parts cannot collide with it: RETREAT with BLOCK
	// gives 2 + 256 = 258, and with RUSH as well 770.
	int SubType = m_MMType;
	if (m_MMFlags & FLAGS_BLOCK)
		SubType += 256;
	if (m_MMFlags & FLAGS_RUSH)
		SubType += 512;
	return SubType;
}

CStr CAI_Action_MeleeManoeuvre::GetDebugText()
{
	const char* pName = GetManoeuvreName(m_MMType);
	if (!pName)
		return CStr("INVALID!");
	CStr Text(pName);
	if (m_MMFlags & FLAGS_BLOCK)
		Text += " + Block";
	if (m_MMFlags & FLAGS_RUSH)
		Text += " + Rush";
	return Text;
}

// ---- Estimate ------------------------------------------------------------------
bool CAI_Action_MeleeManoeuvre::IsInAttackState(CAI_AgentInfo* _pTarget)
{
	CWObject_Interface_AI* pAgent = _pTarget ? _pTarget->GetAgent() : nullptr;
	// 0xC00 is 0x400 and 0x800 together, and either bit is enough. A missing target or agent
	// counts as not being in the attack state.
	return pAgent && (pAgent->AI_GetStateFlags() & 0xC00) != 0;
}

bool CAI_Action_MeleeManoeuvre::IsValid()
{
	// The base rule comes first because the core and the handler are used below without a null
	// test of their own.
	if (!CAI_Action::IsValid())
		return false;
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	if (!pTarget)
		return false;
	// Either sign of melee is enough; the action is refused when both the knowledge base and the
	// handler's range test say no.
	if (!pCore->m_KB.IsInMelee() && !m_pHandler->IsInMeleeRange(pTarget))
		return false;
	if ((m_MMFlags & FLAGS_CHECKATTACK) && !IsInAttackState(pTarget) && pTarget->IsAttacking())
		return false;
	return true;
}

int CAI_Action_MeleeManoeuvre::GetMoveDirection() const
{
	// The codes are those CheckMoveRoom takes in GetEstimate, not the MM_ values: RETREAT is type
	// 2 but direction 1.
	switch (m_MMType)
	{
	case MM_RETREAT:
		return 1;
	case MM_FLANKLEFT:
		return 2;
	case MM_FLANKRIGHT:
		return 3;
	default:
		return 0;
	}
}

fp32 CAI_Action_MeleeManoeuvre::GetAttackRangeFactor(fp32 _d) const
{
	// The factor is 1 at the optimal range and falls in a straight line, over squared distances,
	// to 0 at either limit. With ranges 100, 200 and 300 the squares are 10000, 40000 and 90000; a
	// target at 250 (62500) gives 1 - 22500 / 50000 = 0.55.
	const fp32 o = m_OptimalRangeSqr, lo = m_MinRangeSqr, hi = m_MaxRangeSqr;
	if (o < 0.0f)
		return 1.0f;
	// An unset maximum gives no fall-off on the far side, as a minimum of 0 gives none on the near
	// side. The test hi != o keeps the division from dividing by zero.
	const bool bMaxSet = (hi != FLT_MAX);
	if (_d > o && _d <= hi && bMaxSet && hi != o)
		return 1.0f - (_d - o) / (hi - o);
	if (_d < o && _d >= lo && lo > 0.0f)
		return (_d - lo) / (o - lo);
	return 1.0f;
}

fp32 CAI_Action_MeleeManoeuvre::GetMoveRangeFactor(fp32 _d) const
{
	// This works the other way round from the attack factor: the further the target is from the
	// optimal range, the more the move that corrects it is worth.
	const fp32 o = m_OptimalRangeSqr;
	if (o < 0.0f)
		return 1.0f;
	if (m_MMType == MM_RETREAT)
	{
		// A quarter of the square is half the distance. With an optimal range of 200 and no
		// minimum, a target at 150 gives 1 - (22500 - 10000) / 30000, about 0.58, and one at 100
		// or nearer gives 1.
		const fp32 lo = (m_MinRangeSqr == 0.0f) ? o * 0.25f : m_MinRangeSqr;
		if (_d < o && lo != o)
			return (_d < lo) ? 1.0f : 1.0f - (_d - lo) / (o - lo);
		return 0.0f;
	}
	if (m_MMType == MM_FLANKLEFT || m_MMType == MM_FLANKRIGHT)
		return 1.0f;
	// Four times the square is twice the distance. With an optimal range of 200, a target at 300
	// gives (90000 - 40000) / 120000, about 0.42. Types other than RETREAT and the flanks, attacks
	// included, also use this rule.
	const fp32 hi = (m_MaxRangeSqr == FLT_MAX) ? 4.0f * o : m_MaxRangeSqr;
	if (_d > o && hi != o)
		return (_d > hi) ? 1.0f : (_d - o) / (hi - o);
	return 0.0f;
}

void CAI_Action_MeleeManoeuvre::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	// Cleared before the first gate, so every early return below reports a move with no value.
	_Estimate.Clear();
	int32 Now;
	if (!IsValid() || !GetCurrentTick(Now))
		return;
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget();
	CWObject_Interface_AI* pAgent = pTarget ? pTarget->GetAgent() : nullptr;
	if (!pAgent || !pCore->m_pCharacter)
		return;

	// Chaining, orders and timing.
	if (m_ActionState != ACTIONSTATE_NONE && m_ActionState != m_pHandler->GetActionState())
		return;
	if ((m_MMFlags & FLAGS_OBJECTIVEONLY) && m_pHandler->GetObjective() == 0)
		return;
	// With an interval of 40 ticks, a maximum duration of 20, m_StartTick 1000 and m_StopTick
	// 1010, the move is refused from tick 1020 to 1049. Before 1020 it may still be picked up
	// again.
	if (m_Interval >= 1 && Now < m_StopTick + m_Interval && Now >= m_StartTick + m_MaxDuration)
		return;
	if (m_UnderAttackDuration > 0 && pCore->m_KB.GetTicksUnderFire() < m_UnderAttackDuration)
		return;

	// Range, with the target's predicted position when asked.
	fp32 d = pCore->SqrDistanceToAgent(pAgent);
	if (m_PosPredictionTime > 0)
	{
		// The target's last displacement is taken as its movement per tick and extended in a
		// straight line. At 10 units a tick and half a second, 10 ticks, the predicted point lies
		// 100 units further on.
		const CVec3Dfp32 Pos = Position(pAgent);
		const CVec3Dfp32 Last = pAgent->m_LastPos.GetRow(3);
		const fp32 p = fp32(m_PosPredictionTime);
		const CVec3Dfp32 Predicted(Pos.x + p * (Pos.x - Last.x), Pos.y + p * (Pos.y - Last.y),
			Pos.z + p * (Pos.z - Last.z));
		// The larger distance is kept, so prediction can rule out a target that is running away
		// but does not bring an approaching one into range early.
		d = std::max(d, SqrDistance(Position(pCore->m_pCharacter), Predicted));
	}
	if (m_MaxRangeSqr != FLT_MAX && d > m_MaxRangeSqr)
		return;
	if (m_MinRangeSqr > 0.0f && d < m_MinRangeSqr)
		return;

	// Angle between the facing and the direction to the target, horizontally.
	if (m_AngleCos != -1.0f)
	{
		const CVec3Dfp32 Facing = pCore->m_pCharacter->m_LinkedPos.GetRow(0);
		const CVec3Dfp32 Own = Position(pCore->m_pCharacter), To = Position(pAgent);
		const fp32 fx = Facing.x, fy = Facing.y, tx = To.x - Own.x, ty = To.y - Own.y;
		// One root of the product of both squared lengths normalises both vectors at once.
		const fp32 Len = std::sqrt((fx * fx + fy * fy) * (tx * tx + ty * ty));
		// A length of 0, for example a target straight above, has no horizontal direction and
		// counts as directly ahead.
		const fp32 Cos = (Len > 0.0f) ? (fx * tx + fy * ty) / Len : 1.0f;
		if (Cos < m_AngleCos)
			return;
	}

	if ((m_MMFlags & FLAGS_CHECKTARGETPATH) && !m_pHandler->CanReachTarget(pTarget))
		return;
	if ((m_MMFlags & FLAGS_CHECKPATH) && !m_pHandler->CheckMoveRoom(pTarget, GetMoveDirection(), m_MoveLength))
		return;
	if ((m_MMFlags & FLAGS_CHECKLOS) && !pTarget->CanSee())
		return;

	// The factor of the values.
	fp32 f = 1.0f;
	// From here on factors multiply together. With OFFENSIVE 60, skill 50 gives 0.5 and a value of
	// 30.
	if (m_MMFlags & FLAGS_SKILLEST)
		f = fp32(pCore->m_iSkill) * 0.01f;
	// The roll is new at each estimate, so the same move can rank differently from one call to the
	// next.
	if (m_MMFlags & FLAGS_RANDOMEST)
		f *= fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
	if (m_CantBlockMod != 1.0f && !pCore->CanBlock(pTarget))
		f *= m_CantBlockMod;
	// With CHECKATTACK set, IsValid has already refused this same situation, so the modifier
	// matters for moves without that flag.
	if (m_UnderAttackMod != 1.0f && !IsInAttackState(pTarget) && pTarget->IsAttacking())
		f *= m_UnderAttackMod;
	if (m_MMFlags & FLAGS_ATTACKEST)
		f *= GetAttackRangeFactor(d);
	if (m_MMFlags & FLAGS_MOVEEST)
		f *= GetMoveRangeFactor(d);

	_Estimate.Set(CAI_ActionEstimate::VALUE_OFFENSIVE, ScaleValue(m_Offensive, f));
	_Estimate.Set(CAI_ActionEstimate::VALUE_DEFENSIVE, ScaleValue(m_Defensive, f));
}

// ---- Running -------------------------------------------------------------------
void CAI_Action_MeleeManoeuvre::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = (pCore && m_pHandler) ? m_pHandler->GetTarget() : nullptr;
	CWObject_Interface_AI* pAgent = pTarget ? pTarget->GetAgent() : nullptr;
	int32 Now;
	if (!pAgent || !GetCurrentTick(Now))
	{
		// Without a target agent or a tick no device is touched, and the expiry is put at tick 0.
		m_ExpiryTick = 0;
		return;
	}
	pCore->m_DeviceControlMode.Use(1, int(pAgent->m_iObject));

	int Type = m_MMType;
	// On odd AI ticks the request is dropped to WAIT, so the device sees a press and a release in
	// turn. The start tick is exempt, so the first request goes out whatever its parity.
	if ((m_MMFlags & FLAGS_BUTTONMASH) && (pCore->m_iAITick & 1) && m_StartTick < Now)
		Type = MM_WAIT;

	int Request = 0, Param = 0;
	if (Type >= MM_ADVANCE && Type < MM_NUMTYPES)
	{
		// The range check above keeps WAIT and types outside the table from being looked up; those
		// stop the move device instead.
		Request = g_lManoeuvreRequests[Type];
		if (Type == MM_TURN)
			Param = AI_MeleeRequests::PARAM_TURN;
	}
	else
		pCore->m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);

	// ALWAYSBLOCK skips the CanBlock test that BLOCK depends on. The bit joins whatever request is
	// there, so WAIT with BLOCK becomes a plain block.
	if ((m_MMFlags & FLAGS_ALWAYSBLOCK) || ((m_MMFlags & FLAGS_BLOCK) && pCore->CanBlock(pTarget)))
		Request |= AI_MeleeRequests::BLOCK;
	if (m_MMFlags & FLAGS_RUSH)
	{
		// This comes after the TURN case and replaces its parameter, so a TURN with RUSH is sent
		// as a rush.
		Request |= AI_MeleeRequests::MODIFIER;
		Param = AI_MeleeRequests::PARAM_RUSH;
	}

	// The comparison is exact: an advance carrying BLOCK is 8 + 4 = 12 and still goes to the melee
	// device, as does a rushed one.
	if (Request == AI_MeleeRequests::ADVANCE && IsInAttackState(pTarget))
		pCore->MoveTo(Position(pAgent), -1.0f, 18);
	else
		pCore->m_DeviceMelee.Use(Request, Param);

	// Expiry: the template's window, else one by skill.
	if (m_MinExpiration != 0 || m_MaxExpiration != 0)
	{
		// A window of 10 to 30 ticks passes base 10 and spread 20. When just the minimum is set,
		// the maximum is still 0 and the spread is held at 0 instead of going negative.
		const int Spread = (m_MaxExpiration < m_MinExpiration) ? 0 : m_MaxExpiration - m_MinExpiration;
		SetExpiry(m_MinExpiration, Spread);
	}
	else
	{
		// Without a template window the skill factor supplies both the base and the spread;
		// FASTEXP drops the base, so the action can end sooner.
		const int s = pCore->GetSkillFactor();
		if (m_MMFlags & FLAGS_FASTEXP)
			SetExpiry(0, s);
		else
			SetExpiry(s, s);
	}
}

void CAI_Action_MeleeManoeuvre::OnStop()
{
	// A value of none leaves the handler's state untouched, so a manoeuvre outside a chain does
	// not break one in progress.
	if (m_SetActionState != ACTIONSTATE_NONE && m_pHandler)
		m_pHandler->SetActionState(m_SetActionState);
	CAI_Action::OnStop();
}
