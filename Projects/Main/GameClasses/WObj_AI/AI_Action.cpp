/*
 * Implements the estimate values of an action, the tables that tie type numbers to names,
 * priorities and factories, and the default behaviour of the action base class. Registrars fill
 * the factory table, and CreateAction looks a type up there. The base class reads the clock
 * through handler, core and server and keeps start, stop and expiry ticks from it. A run goes from
 * OnStart over OnTakeAction to OnStop; the taken flag set in between makes IsValid refuse the
 * action until it is cleared.
 */
#include "AI_Action.h"

#include "AICore.h"
#include "AI_ActionHandler.h"

#include "MMisc.h"
#include "Server/WServer.h"

#include <algorithm>
#include <climits>
#include <cmath>

// ---------------------------------------------------------------------------------
// CAI_ActionEstimate
// ---------------------------------------------------------------------------------
namespace
{
constexpr int64 MINVALUE = CAI_ActionEstimate::MINVALUE;
constexpr int64 MAXVALUE = CAI_ActionEstimate::MAXVALUE;

// Takes 64 bits so that a value is narrowed only once it lies within the limits.
int ClampValue(int64 _v)
{
	return int((_v < MINVALUE) ? MINVALUE : (_v > MAXVALUE) ? MAXVALUE : _v);
}
} // namespace

void CAI_ActionEstimate::Clear()
{
	m_bValid = 0;
	for (int32& v : m_lValues)
		v = 0;
}

void CAI_ActionEstimate::Init(int _nValues, int _v0, int _v1, int _v2, int _v3, int _v4, int _v5, int _v6)
{
	const int lGiven[NUMVALUES] = {_v0, _v1, _v2, _v3, _v4, _v5, _v6};
	for (int i = 0; i < NUMVALUES; i++)
		m_lValues[i] = (i < _nValues) ? lGiven[i] : 0;
	m_bValid = (_nValues >= 1) ? 1 : 0;
}

int CAI_ActionEstimate::Set(int _i, int _Value)
{
	if (_i < 0 || _i >= NUMVALUES)
		return 0;
	m_lValues[_i] = ClampValue(_Value);
	m_bValid = 1;
	return m_lValues[_i];
}

int CAI_ActionEstimate::Scale(int _i, fp32 _Factor)
{
	if (_i < 0 || _i >= NUMVALUES)
		return 0;
	// Truncation goes toward zero on both sides: -55 times 0.5 is -27.5 and becomes -27.
	const fp64 v = std::trunc(fp64(m_lValues[_i]) * fp64(_Factor));
	// The product is clamped as a real number, so a huge or non-finite factor cannot
	// overflow the conversion; one that is not a number gives 0.
	m_lValues[_i] = (v != v) ? 0 : ClampValue(int64(std::clamp(v, fp64(MINVALUE), fp64(MAXVALUE))));
	return m_lValues[_i];
}

int CAI_ActionEstimate::Get(int _i) const
{
	return (_i >= 0 && _i < NUMVALUES) ? m_lValues[_i] : 0;
}

int CAI_ActionEstimate::GetMax() const
{
	int Max = 0;
	for (int v : m_lValues)
		if (v > Max)
			Max = v;
	return Max;
}

// ---------------------------------------------------------------------------------
// Type and priority tables
// ---------------------------------------------------------------------------------
namespace
{
// The index is the type number, so the order must follow the enum of CAI_Action.
const char* const g_lpTypeNames[CAI_Action::NUMTYPES + 1] = {
	"INVALID", "MAKEIDLENOISE", "MAKEEVENTNOISE", "TAKESTANCE", "IDLE", "FOLLOW", "HOLD", "PATROLPATH", "ROAM",
	"LEAD", "SCAN", "INVESTIGATE", "FREEZE", "HUNT", "WATCH", "THREATEN", "WARN", "AVOID", "EVADE", "PURSUE",
	"KEEPDISTANCE", "MELEEMANOEUVRE", "GENTLEMANFIGHTING", "MELEEBREAKOFF", "GIVEORDER", "WEAPONWIELD",
	"WEAPONAIM", "WEAPONATTACKRANGED", "WEAPONATTACKCONE", "WEAPONATTACKBOW", "CUSTOMMELEEWAIT",
	"CUSTOMMELEEADVANCE", "CUSTOMATTACK", "CUSTOMMELEEMOVE", "BISHOP_SUMMONDEMON", "BISHOP_LASSO", "BISHOP_AVOID",
	nullptr,
};

// Also indexed by type: entry 10, SCAN, is 120 and entry 20, KEEPDISTANCE, is 240. A new type
// needs its entry here too, since a list that is too short leaves the rest at 0 without an error.
const uint8 g_lDefaultPriorities[CAI_Action::NUMTYPES] = {
	0, 40, 40, 80, 80, 80, 80, 80, 80, 80, 120, 120, 160, 160, 160, 160, 160, 200, 200, 200, 240, 200, 240,
	160, 200, 200, 200, 200, 200, 200, 200, 200, 200, 160, 200, 200, 240,
};

// The order follows the objective bits: CHARGE 1, FLANK 2, PASSIVE 4.
const char* const g_lpObjectiveNames[] = {"CHARGE", "FLANK", "PASSIVE", nullptr};

struct SPriorityWord
{
	const char* m_pWord;
	int m_Priority;
};
const SPriorityWord g_lPriorityWords[] = {
	{"AUXILIARY", CAI_Action::PRIO_AUXILIARY}, {"IDLE", CAI_Action::PRIO_IDLE}, {"ALERT", CAI_Action::PRIO_ALERT},
	{"DANGER", CAI_Action::PRIO_DANGER}, {"COMBAT", CAI_Action::PRIO_COMBAT}, {"FORCED", CAI_Action::PRIO_FORCED},
	{"MAX", CAI_Action::PRIO_MAX},
};

// The factories of the action classes by type; constant-initialised, so registrars
// running at start-up in any order find it ready.
constinit PFN_AI_CreateAction g_lpfnCreateAction[CAI_Action::NUMTYPES] = {};

// Template text as 8-bit text for the name tables (a 16-bit text is converted).
CStr AnsiText(const CStr& _Text)
{
	return _Text.IsAnsi() ? _Text : _Text.Ansi();
}
} // namespace

int CAI_Action::TypeFromName(const CStr& _Name)
{
	const int Type = AnsiText(_Name).TranslateInt((const char**)g_lpTypeNames);
	return (Type >= 0 && Type < NUMTYPES) ? Type : INVALID;
}

int CAI_Action::PriorityFromName(const CStr& _Name)
{
	const CStr Word = AnsiText(_Name);
	for (const SPriorityWord& w : g_lPriorityWords)
		if (Word.CompareNoCase(w.m_pWord) == 0)
			return w.m_Priority;
	return 0;
}

const char* CAI_Action::GetTypeName(int _Type)
{
	return g_lpTypeNames[(_Type >= 0 && _Type < NUMTYPES) ? _Type : INVALID];
}

int CAI_Action::GetDefaultPriority(int _Type)
{
	return (_Type > INVALID && _Type < NUMTYPES) ? g_lDefaultPriorities[_Type] : 0;
}

spCAI_Action CAI_Action::CreateAction(int _Type, CAI_ActionHandler* _pHandler)
{
	if (_Type <= INVALID || _Type >= NUMTYPES || !g_lpfnCreateAction[_Type])
		return nullptr;
	return g_lpfnCreateAction[_Type](_pHandler, g_lDefaultPriorities[_Type]);
}

CAI_ActionRegistrar::CAI_ActionRegistrar(int _Type, PFN_AI_CreateAction _pfnCreate) : m_Type(_Type)
{
	if (_Type <= CAI_Action::INVALID || _Type >= CAI_Action::NUMTYPES)
		ThrowError_static("CAI_ActionRegistrar",
			CStr("Action type %d is no type of the action table (1..36); register the class under its own number.",
				_Type).Str());
	m_pfnPrevious = g_lpfnCreateAction[_Type];
	g_lpfnCreateAction[_Type] = _pfnCreate;
}

// Puts back what was found at construction, so two registrars of one type must end in reverse
// order; otherwise the last to end brings back a factory whose registrar is already gone.
CAI_ActionRegistrar::~CAI_ActionRegistrar()
{
	g_lpfnCreateAction[m_Type] = m_pfnPrevious;
}

// ---------------------------------------------------------------------------------
// CAI_Action
// ---------------------------------------------------------------------------------
CAI_Action::CAI_Action(CAI_ActionHandler* _pHandler, int _Priority)
	: m_Type(INVALID), m_pHandler(_pHandler), m_Priority(uint8(_Priority)), m_Objectives(0), m_ExpiryTick(0),
	  m_StartTick(0), m_StopTick(0), m_Flags(0)
{
}

void CAI_Action::SetParameter(int _Param, const CStr& _Value)
{
	switch (_Param)
	{
	case PARAM_PRIO:
		// An unknown word gives 0, which replaces the priority the action was created with.
		m_Priority = uint8(PriorityFromName(_Value));
		break;
	case PARAM_PRIOADD:
		// Goes through the virtual integer form, so an override in a derived class sees the number
		// too.
		SetParameter(_Param, _Value.Val_int());
		break;
	case PARAM_OBJECTIVES:
		m_Objectives = uint8(AnsiText(_Value).TranslateFlags((const char**)g_lpObjectiveNames));
		break;
	default:
		break;
	}
}

void CAI_Action::SetParameter(int, const CVec3Dfp32&) {}

void CAI_Action::SetParameter(int, fp32) {}

void CAI_Action::SetParameter(int _Param, int _Value)
{
	switch (_Param)
	{
	case PARAM_PRIO:
		m_Priority = uint8(_Value);
		break;
	case PARAM_PRIOADD:
		// Added in 64 bits and capped before narrowing: 200 + 100 gives 255, where uint8 alone
		// would wrap to 44. Zero and negative values are ignored.
		if (_Value > 0)
			m_Priority = uint8(std::min<int64>(int64(m_Priority) + _Value, PRIO_MAX));
		break;
	case PARAM_OBJECTIVES:
		m_Objectives = uint8(_Value);
		break;
	default:
		break;
	}
}

void CAI_Action::SetParameter(int, const CWO_SimpleMessage&) {}

void CAI_Action::OnAdd(CAI_Core*) {}

int CAI_Action::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1, Kind = PARAMKIND_UNKNOWN;
	if (_Key == "PRIO")
		Param = PARAM_PRIO, Kind = PARAMKIND_PRIO;
	else if (_Key == "PRIOADD")
		Param = PARAM_PRIOADD, Kind = PARAMKIND_INT;
	else if (_Key == "OBJECTIVES")
		Param = PARAM_OBJECTIVES, Kind = PARAMKIND_STRING;
	if (_pKind)
		*_pKind = Kind;
	return Param;
}

int CAI_Action::StrToValue(const CStr&) { return 0; }

void CAI_Action::OnAdded() {}

CAI_Core* CAI_Action::GetCore() const
{
	return m_pHandler ? m_pHandler->GetCore() : nullptr;
}

bool CAI_Action::GetCurrentTick(int32& _Tick) const
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pServer)
		return false;
	_Tick = pCore->m_pServer->GetGameTick();
	return true;
}

bool CAI_Action::IsValid()
{
	// The taken flag counts here as well, so an action that has run this tick is refused until
	// ClearTaken.
	if (!GetCore() || m_Flags != 0 || !AreDevicesAvailable())
		return false;
	// With objective 2 (FLANK) in force, an action with objectives 3 passes and one with 0 does
	// not: actions without objectives are held back while an objective stands.
	const int Objective = m_pHandler->GetObjective();
	return Objective == 0 || (Objective & m_Objectives) != 0;
}

bool CAI_Action::AreDevicesAvailable()
{
	const uint32 Mask = uint32(GetDeviceMask());
	if (!Mask)
		return true;
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return false;
	// Covers all 32 bits, so a mask bit beyond the 12 devices makes the action unavailable instead
	// of being ignored.
	for (int i = 0; i < 32; i++)
		if (Mask & (1u << i))
			if (i >= NUMDEVICES || !pCore->m_lpDevices[i] || !pCore->m_lpDevices[i]->IsAvailable())
				return false;
	return true;
}

// The division is on integers, so the result moves in whole steps: for a run started at 1000 and
// not stopped since, it is 1 at tick 1798 (799 / 400) and 2 at tick 1799 (800 / 400).
fp32 CAI_Action::GetTimeFactor()
{
	int32 Tick;
	if (!GetCurrentTick(Tick))
		return 0.0f;
	if (m_StartTick <= m_StopTick && int64(m_StopTick) <= int64(Tick) - 2)
		return 0.0f;
	// Never below 0, also for a start tick that lies ahead of the clock.
	return fp32(std::max<int64>(0, (int64(Tick) - m_StartTick + 1) / 400));
}

int CAI_Action::OnStart()
{
	int32 Tick;
	if (!GetCurrentTick(Tick))
		return m_StartTick;
	// A stop in this tick or the one before counts as no break and m_StartTick is kept: after a
	// stop at 250, a start at 251 goes on and one at 252 begins anew. A start tick of 0 stands for
	// no run yet.
	if (m_StartTick != 0 && int64(m_StopTick) >= int64(Tick) - 1)
		return Tick - 1;
	m_StartTick = Tick;
	return Tick;
}

void CAI_Action::OnStop()
{
	int32 Tick;
	if (GetCurrentTick(Tick))
		m_StopTick = Tick;
	// Done even without a clock, so the mark of a finished run cannot keep the action invalid.
	ClearTaken();
}

void CAI_Action::OnPrecache() {}

bool CAI_Action::OnAim(CMat4Dfp32&) { return false; }

int CAI_Action::GetSubType() { return 0; }

bool CAI_Action::OnSignal(int, int) { return false; }

CStr CAI_Action::GetDebugText() { return CStr(); }

bool CAI_Action::IsSameAction(CAI_Action* _pOther)
{
	return _pOther && Matches(_pOther->GetType(), _pOther->GetSubType());
}

bool CAI_Action::Matches(int _Type, int _SubType)
{
	return GetType() == _Type && GetSubType() == _SubType;
}

bool CAI_Action::IsExpired()
{
	int32 Tick;
	if (!GetCurrentTick(Tick))
		return true;
	if (m_ExpiryTick == -1)
		return false;
	// The expiry tick itself still counts as running. A new action has expiry 0, so unless it sets
	// one its lock ends at the next BeginTick.
	return m_ExpiryTick < Tick;
}

int CAI_Action::SetExpiry(int _Delay, int _Spread)
{
	if (_Delay == -1)
	{
		m_ExpiryTick = -1;
		return -1;
	}
	if (_Delay == 0 && _Spread == 0)
	{
		m_ExpiryTick = 0;
		return -1;
	}
	// A running expiry is left alone, so an action can call this on each run without pushing its
	// end further away. A standing -1 does not hold: a new delay replaces it.
	if (m_ExpiryTick != -1 && !IsExpired())
		return m_ExpiryTick;
	int32 Tick = 0;
	GetCurrentTick(Tick);
	// Tick 5000, delay 20, spread 10 and a draw at half the range give 5000 + 20 + 5 = 5025.
	const fp64 r = fp64(MRTC_Rand()) / fp64(MRTC_RAND_MAX) * fp64(_Spread);
	// Kept within the tick range: a delay near the integer limit cannot wrap into the
	// past.
	const fp64 Expiry = std::trunc(fp64(Tick) + fp64(_Delay) + r);
	m_ExpiryTick = (Expiry >= fp64(INT_MAX)) ? INT_MAX : (Expiry <= fp64(INT_MIN)) ? INT_MIN : int32(Expiry);
	return m_ExpiryTick;
}
