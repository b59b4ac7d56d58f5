/*
 * Drives the Bishop's two weapon actions and his way of keeping clear of a target. The lasso gates
 * its estimate by timing, range, path and sight, asks the melee device for an animation and
 * supplies the firing matrix. The summoning derives from it and reuses that estimate and request,
 * but picks an object when the animation reaches its moment, aims at it and sends it an impulse.
 * That pick is shared state: OnAim fails until OnTakeAction has made it, and OnStop drops it. The
 * avoiding action stands apart and walks to a position it renews at intervals.
 */
#include "AI_Action_Boss.h"

#include "AICore.h"
#include "AI_ActionHandler.h"
#include "AI_KnowledgeBase.h"
#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

#include <algorithm>
#include <cmath>

namespace
{
spCAI_Action CreateLasso(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CAI_Action_BishopLasso(_pHandler, _Priority);
}
spCAI_Action CreateSummon(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CAI_Action_BishopSummonDemon(_pHandler, _Priority);
}
spCAI_Action CreateAvoid(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CAI_Action_BishopAvoid(_pHandler, _Priority);
}

const CAI_ActionRegistrar g_RegisterLasso(CAI_Action::BISHOP_LASSO, CreateLasso);
const CAI_ActionRegistrar g_RegisterSummon(CAI_Action::BISHOP_SUMMONDEMON, CreateSummon);
const CAI_ActionRegistrar g_RegisterAvoid(CAI_Action::BISHOP_AVOID, CreateAvoid);

// Bit i of the flag list is word i.
const char* const g_lpLassoFlags[] = {"RANDOMEST", "CHECKATTACK", "CHECKTARGETPATH", "CHECKLOS", nullptr};

// OnAdd compares the first BHVRPARAM_PREFIX_LEN characters of a name with this whole text, so that
// constant has to equal its length of 20.
const char* const g_pBishopParamPrefix = "AI_BHVR_PARAM_BISHOP";

// One row links a key's text to its parameter number and to the kind of value it takes.
struct SKey
{
	const char* m_pName;
	int m_Param;
	int m_Kind;
};

// StrToParam finds the lasso's own keys only here. A new parameter needs a row as well as a case
// in the SetParameter overloads.
const SKey g_lLassoKeys[] = {
	{"FLAGS", CAI_Action_BishopLasso::PARAM_FLAGS, CAI_Action::PARAMKIND_WORDLIST},
	{"OFFENSIVE", CAI_Action_BishopLasso::PARAM_OFFENSIVE, CAI_Action::PARAMKIND_INT},
	{"DEFENSIVE", CAI_Action_BishopLasso::PARAM_DEFENSIVE, CAI_Action::PARAMKIND_INT},
	{"MINRANGE", CAI_Action_BishopLasso::PARAM_MINRANGE, CAI_Action::PARAMKIND_FLOAT},
	{"MAXRANGE", CAI_Action_BishopLasso::PARAM_MAXRANGE, CAI_Action::PARAMKIND_FLOAT},
	{"MAXDURATION", CAI_Action_BishopLasso::PARAM_MAXDURATION, CAI_Action::PARAMKIND_FLOAT},
	{"INTERVAL", CAI_Action_BishopLasso::PARAM_INTERVAL, CAI_Action::PARAMKIND_FLOAT},
};

CStr AnsiText(const CStr& _Text)
{
	return _Text.IsAnsi() ? _Text : _Text.Ansi();
}

// Seconds as game ticks (20 a second), truncated; held within the 16-bit count.
uint16 SecondsToTicks(fp32 _Seconds)
{
	// 1.5 seconds give 30 ticks and 0.04 seconds give 0. The negated test below also turns NaN
	// into 0.
	const fp64 Ticks = fp64(_Seconds) * 20.0;
	if (!(Ticks > 0.0))
		return 0;
	if (Ticks >= 65535.0)
		return 65535;
	return uint16(Ticks);
}

// Converting a float outside the int range is undefined in C++, so both ends are caught first.
// 2147483520 is the largest float below 2^31. NaN gives 0.
int RealToInt(fp32 _Value)
{
	if (!(_Value == _Value))
		return 0;
	if (_Value >= 2147483520.0f)
		return 2147483647;
	if (_Value <= -2147483520.0f)
		return -2147483647 - 1;
	return int(_Value);
}

// trunc(_Factor x _Base); a product that truncates to 0 from a base other than 0
// keeps the base's sign as +-1.
int ScaleValue(int _Base, fp32 _Factor)
{
	// 40 x 0.6 gives 24, while 5 x 0.1 truncates to 0 and is returned as 1. A random factor, even
	// 0, can therefore never wipe out a value that was set. The clamp keeps the conversion to int
	// in range.
	const fp64 Product = fp64(_Base) * fp64(_Factor);
	int v = (Product == Product) ? int(std::clamp(Product, -1000.0, 1000.0)) : 0;
	if (v == 0 && _Base != 0)
		v = (_Base > 0) ? 1 : -1;
	return v;
}

CVec3Dfp32 Position(const CWObject_CoreData* _pObj)
{
	return _pObj->m_LinkedPos.GetRow(3);
}

bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

// The unit vector from _From to _To; false when the two are one point.
bool UnitDirection(const CVec3Dfp32& _From, const CVec3Dfp32& _To, CVec3Dfp32& _Dir)
{
	const CVec3Dfp32 d = _To - _From;
	// Summed in double, where the squares of even the largest floats don't overflow. On failure
	// _Dir is left as it was.
	const fp64 Len = std::sqrt(fp64(d.x) * d.x + fp64(d.y) * d.y + fp64(d.z) * d.z);
	if (!(Len > 0.0) || !std::isfinite(Len))
		return false;
	_Dir = CVec3Dfp32(fp32(d.x / Len), fp32(d.y / Len), fp32(d.z / Len));
	return true;
}
} // namespace

// =================================================================================
// The lasso
// =================================================================================
CAI_Action_BishopLasso::CAI_Action_BishopLasso(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_LassoFlags(0), m_MaxRangeSqr(FLT_MAX), m_MinRangeSqr(0.0f), m_Offensive(0),
	  m_Defensive(0), m_MaxDuration(0), m_Interval(0)
{
	m_Type = BISHOP_LASSO;
}

// Only parses the text; the typed overloads do the storing, so squaring, tick conversion and
// clamping happen once.
void CAI_Action_BishopLasso::SetParameter(int _Param, const CStr& _Value)
{
	switch (_Param)
	{
	case PARAM_FLAGS:
		SetParameter(_Param, StrToValue(_Value));
		break;
	case PARAM_OFFENSIVE:
	case PARAM_DEFENSIVE:
		SetParameter(_Param, _Value.Val_int());
		break;
	case PARAM_MINRANGE:
	case PARAM_MAXRANGE:
	case PARAM_MAXDURATION:
	case PARAM_INTERVAL:
		SetParameter(_Param, fp32(_Value.Val_fp8()));
		break;
	default:
		CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

void CAI_Action_BishopLasso::SetParameter(int _Param, fp32 _Value)
{
	switch (_Param)
	{
	case PARAM_MINRANGE:
		m_MinRangeSqr = _Value * _Value;
		break;
	case PARAM_MAXRANGE:
		m_MaxRangeSqr = _Value * _Value;
		break;
	case PARAM_MAXDURATION:
		m_MaxDuration = SecondsToTicks(_Value);
		break;
	case PARAM_INTERVAL:
		m_Interval = SecondsToTicks(_Value);
		break;
	// These go to the int overload, which in turn sends the ranges and times back here. A
	// parameter must be stored by one of the two, or they would call each other without end.
	case PARAM_FLAGS:
	case PARAM_OFFENSIVE:
	case PARAM_DEFENSIVE:
		SetParameter(_Param, RealToInt(_Value));
		break;
	default:
		CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

void CAI_Action_BishopLasso::SetParameter(int _Param, int _Value)
{
	switch (_Param)
	{
	case PARAM_FLAGS:
		m_LassoFlags = uint16(_Value);
		break;
	case PARAM_OFFENSIVE:
		// The field is an int8, so a value of 200 is held at 127 rather than wrapping to a
		// negative one.
		m_Offensive = int8(std::clamp(_Value, -128, 127));
		break;
	case PARAM_DEFENSIVE:
		m_Defensive = int8(std::clamp(_Value, -128, 127));
		break;
	case PARAM_MINRANGE:
	case PARAM_MAXRANGE:
	case PARAM_MAXDURATION:
	case PARAM_INTERVAL:
		SetParameter(_Param, fp32(_Value));
		break;
	default:
		CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

int CAI_Action_BishopLasso::StrToParam(const CStr& _Key, int* _pKind)
{
	for (const SKey& k : g_lLassoKeys)
		if (_Key == k.m_pName)
		{
			if (_pKind)
				*_pKind = k.m_Kind;
			return k.m_Param;
		}
	return CAI_Action::StrToParam(_Key, _pKind);
}

int CAI_Action_BishopLasso::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpLassoFlags);
}

bool CAI_Action_BishopLasso::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget(false);
	// The target is checked here, but whether its agent still exists is left to GetLassoEstimate.
	if (!pTarget)
		return false;
	return !((m_LassoFlags & FLAGS_CHECKATTACK) && pTarget->IsAttacking());
}

// Shared with the summoning, which adds its own conditions afterwards. The estimate stays cleared
// whenever a test fails. As an example of the timing test, take MAXDURATION at 40 ticks, INTERVAL
// at 100, a start at tick 1000 and a stop at 1030: the action can be chosen up to tick 1039, is
// barred from 1040 to 1129 and is open again at 1130. The sums use 64 bits so that they can't
// overflow.
void CAI_Action_BishopLasso::GetLassoEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	int32 Now;
	if (!IsValid() || !GetCurrentTick(Now))
		return;
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = m_pHandler->GetTarget(false);
	CWObject_Interface_AI* pAgent = pTarget ? pTarget->GetAgent() : nullptr;
	if (!pAgent || !pCore->m_pCharacter)
		return;

	// Timing: the first MAXDURATION of a run, or once the interval has passed since the
	// last one stopped.
	if (m_Interval != 0 && int64(Now) < int64(m_StopTick) + m_Interval && int64(Now) >= int64(m_StartTick) + m_MaxDuration)
		return;
	// Compared squared throughout, as the limits are stored squared. FLT_MAX switches the maximum
	// off and 0 the minimum.
	const fp32 d = pCore->SqrDistanceToAgent(pAgent);
	if (m_MaxRangeSqr != FLT_MAX && d > m_MaxRangeSqr)
		return;
	if (m_MinRangeSqr > 0.0f && d < m_MinRangeSqr)
		return;
	if ((m_LassoFlags & FLAGS_CHECKTARGETPATH) && !m_pHandler->CanReachTarget(pTarget))
		return;
	if ((m_LassoFlags & FLAGS_CHECKLOS) && !pTarget->CanSee())
		return;
	// One factor between 0 and 1 is drawn per estimate and used for both values, so their
	// proportion holds apart from rounding: 60 and -20 at 0.5 become 30 and -10.
	const fp32 c = (m_LassoFlags & FLAGS_RANDOMEST) ? fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX) : 1.0f;
	_Estimate.Set(CAI_ActionEstimate::VALUE_OFFENSIVE, ScaleValue(m_Offensive, c));
	_Estimate.Set(CAI_ActionEstimate::VALUE_DEFENSIVE, ScaleValue(m_Defensive, c));
}

void CAI_Action_BishopLasso::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	GetLassoEstimate(_Estimate);
}

int CAI_Action_BishopLasso::GetAnimStateFlags()
{
	CAI_Core* pCore = GetCore();
	// Without a character no flag is set, so callers can test bits without checking for it
	// themselves.
	return (pCore && pCore->m_pCharacter) ? pCore->m_pCharacter->AI_GetStateFlags() : 0;
}

// The caller must have checked the core and the target, as neither is tested here.
void CAI_Action_BishopLasso::RequestAnimation(CAI_AgentInfo* _pTarget, int _Request, int32 _Now)
{
	CAI_Core* pCore = GetCore();
	CWObject_Interface_AI* pAgent = _pTarget->GetAgent();
	pCore->m_DeviceControlMode.Use(1, pAgent ? int(pAgent->m_iObject) : 0);
	int Request = _Request;
	// After the start tick, odd AI ticks send 0 in place of the request and zero the movement, so
	// request and 0 alternate. On the start tick itself the request goes out whether the count is
	// odd or even.
	if ((pCore->m_iAITick & 1) && m_StartTick < _Now)
	{
		pCore->m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
		Request = 0;
	}
	pCore->m_DeviceMelee.Use(Request, 0);
}

void CAI_Action_BishopLasso::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = (pCore && m_pHandler) ? m_pHandler->GetTarget(false) : nullptr;
	int32 Now;
	// Losing the target or its agent, or being hurt recently, sets the expiry to zero before any
	// device is used.
	if (!pTarget || !pTarget->GetAgent() || !pCore->m_pCharacter || !GetCurrentTick(Now) || pCore->m_KB.WasHurt(10))
	{
		SetExpiry(0, 0);
		return;
	}
	RequestAnimation(pTarget, REQUEST_LASSO, Now);
	const int Flags = GetAnimStateFlags();
	// The lock is renewed on each call until the weapon is in use and the animation is active but
	// outside its moment. The summoning ends at the opposite point, inside the moment.
	if (pCore->m_KB.IsUsingWeapon() && (Flags & ANIMSTATE_ACTIVE) && !(Flags & ANIMSTATE_MOMENT))
		SetExpiry(0, 0);
	else
		SetExpiry(LOCK_TICKS, 0);
}

CVec3Dfp32 CAI_Action_BishopLasso::GetHeadPoint(const CWObject_CoreData* _pObj)
{
	// Both OnAim methods take their origin from here, so the shot starts at the chest point.
	return CAI_Core::GetChestPoint(_pObj);
}

void CAI_Action_BishopLasso::BuildFiringMatrix(const CVec3Dfp32& _Dir, const CVec3Dfp32& _Head, CMat4Dfp32& _Mat)
{
	_Mat.Unit();
	_Mat.SetRow(0, _Dir);
	// Row 2 is only an up hint and must not be parallel to the direction. Within about 8 degrees
	// of vertical the z axis would nearly coincide with it, so the y axis is used instead.
	_Mat.SetRow(2, (std::fabs(_Dir.z) >= 0.99f) ? CVec3Dfp32(0.0f, 1.0f, 0.0f) : CVec3Dfp32(0.0f, 0.0f, 1.0f));
	_Mat.RecreateMatrix(0, 2);
	_Mat.SetRow(3, _Head);
}

bool CAI_Action_BishopLasso::OnAim(CMat4Dfp32& _FiringMatrix)
{
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = (pCore && m_pHandler && pCore->m_pCharacter) ? m_pHandler->GetTarget(false) : nullptr;
	CWObject_Interface_AI* pAgent = pTarget ? pTarget->GetAgent() : nullptr;
	if (!pAgent)
		return false;
	const CVec3Dfp32 Head = GetHeadPoint(pCore->m_pCharacter);
	// Aims by the position the AI suspects, not simply by where the agent is.
	const CVec3Dfp32 Goal = CAI_Core::GetAgentChestPoint(pAgent, pTarget->GetSuspectedPosition());
	CVec3Dfp32 Dir;
	// With no goal, or a goal at the origin point itself, there is no direction; the matrix is
	// left untouched and the caller gets false.
	if (IsNoPos(Goal) || !UnitDirection(Head, Goal, Dir))
		return false;
	BuildFiringMatrix(Dir, Head, _FiringMatrix);
	return true;
}

// =================================================================================
// The summoning
// =================================================================================
CAI_Action_BishopSummonDemon::CAI_Action_BishopSummonDemon(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_BishopLasso(_pHandler, _Priority), m_iCurSummonObject(-1)
{
	// Replaces the BISHOP_LASSO type that the base constructor has just set.
	m_Type = BISHOP_SUMMONDEMON;
}

// Maps a number from 0 to 1 onto an index. With three entries 0.5 gives 1, and exactly 1.0 would
// give 3 and is held at 2. An empty list gives -1, which must not be used as an index.
int CAI_Action_BishopSummonDemon::PickIndex(fp32 _u, int _n)
{
	if (_n <= 0)
		return -1;
	const fp64 x = fp64(_u) * fp64(_n);
	if (!(x > 0.0))
		return 0;
	return std::min(int(std::min(x, fp64(_n))), _n - 1);
}

void CAI_Action_BishopSummonDemon::AddSummonObject(CAI_Core* _pCore, const CStr& _Name)
{
	if (!_pCore)
		return;
	// A name that matches no object adds nothing. A match is stored through the int overload as an
	// object number, not a pointer, so it is looked up again at each use.
	if (CWObject* pObj = _pCore->GetSingleTarget(0, AnsiText(_Name), _pCore->GetCharacterIndex()))
		SetParameter(PARAM_SUMMONOBJECT, int(pObj->m_iObject));
}

void CAI_Action_BishopSummonDemon::SetParameter(int _Param, const CStr& _Value)
{
	// Here the text is an object name, and resolving it needs a core; without one the value is
	// dropped.
	if (_Param == PARAM_SUMMONOBJECT)
		AddSummonObject(GetCore(), _Value);
	else
		CAI_Action_BishopLasso::SetParameter(_Param, _Value);
}

void CAI_Action_BishopSummonDemon::SetParameter(int _Param, int _Value)
{
	if (_Param == PARAM_SUMMONOBJECT)
	{
		// Entries are appended without a check for duplicates, so an object added twice is twice
		// as likely to be picked.
		if (_Value > 0)
			m_liSummonObjects.Add(_Value);
	}
	else
		CAI_Action_BishopLasso::SetParameter(_Param, _Value);
}

int CAI_Action_BishopSummonDemon::StrToParam(const CStr& _Key, int* _pKind)
{
	if (_Key == "SUMMONOBJECT")
	{
		if (_pKind)
			*_pKind = PARAMKIND_STRING;
		return PARAM_SUMMONOBJECT;
	}
	return CAI_Action_BishopLasso::StrToParam(_Key, _pKind);
}

void CAI_Action_BishopSummonDemon::OnAdd(CAI_Core* _pCore)
{
	CAI_Action_BishopLasso::OnAdd(_pCore);
	if (!_pCore)
		return;
	// A copy: the lookup may not change the list, but nothing here relies on it.
	const TList_Vector<CNameValue> lParams = _pCore->m_lBehaviourParams;
	for (int i = 0; i < lParams.Len(); i++)
	{
		const CStr Name = AnsiText(lParams[i].m_Name);
		// The prefix is all that is compared, so any ending works and several parameters can each
		// name an object.
		if (Name.Len() >= BHVRPARAM_PREFIX_LEN && Name.Left(BHVRPARAM_PREFIX_LEN) == g_pBishopParamPrefix)
			AddSummonObject(_pCore, lParams[i].m_Value);
	}
}

void CAI_Action_BishopSummonDemon::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	GetLassoEstimate(_Estimate);
	if (!_Estimate.IsValid())
		return;
	// With nothing to summon from, the estimate is withdrawn, however good the lasso's conditions
	// were.
	if (m_liSummonObjects.Len() == 0)
	{
		_Estimate.Clear();
		return;
	}
	// No new demon while one lives.
	CAI_Core* pCore = GetCore();
	if (const CAI_IDList* plAgents = pCore->GetAllAgents())
		for (int i = 0; i < plAgents->Len(); i++)
		{
			if (!plAgents->IsValid(i))
				continue;
			CWObject_Interface_AI* pAgent = pCore->GetInterfaceAI(plAgents->Get(i));
			CAI_Core* pAI = pAgent ? pAgent->AI_GetAI() : nullptr;
			// Every listed agent counts, whoever summoned it; a dead demon no longer blocks a new
			// one.
			if (pAI && pAgent->AI_IsAlive() && pAI->GetType() == CAI_Core::TYPE_BLACKDEMON)
			{
				_Estimate.Clear();
				return;
			}
		}
}

void CAI_Action_BishopSummonDemon::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = (pCore && m_pHandler) ? m_pHandler->GetTarget(false) : nullptr;
	int32 Now;
	if (!pTarget || !pTarget->GetAgent() || !pCore->m_pCharacter || !pCore->m_pServer || !GetCurrentTick(Now) ||
		pCore->m_KB.WasHurt(10))
	{
		SetExpiry(0, 0);
		return;
	}
	RequestAnimation(pTarget, REQUEST_SUMMON, Now);

	const int Flags = GetAnimStateFlags();
	const bool bMoment = (Flags & ANIMSTATE_ACTIVE) && (Flags & ANIMSTATE_MOMENT);
	if (bMoment)
	{
		// The pick is made once and kept for the run, so that turning, aiming and the impulse all
		// concern the same object.
		if (m_iCurSummonObject < 1 && m_liSummonObjects.Len() > 0)
		{
			const int i = PickIndex(fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX), m_liSummonObjects.Len());
			m_iCurSummonObject = m_liSummonObjects[i];
		}
		// The object may have been removed since it was picked. In that case the pick is reset
		// below, and the next tick inside the moment draws again.
		CWObject* pObj = (m_iCurSummonObject > 0) ? pCore->m_pServer->Object_Get(m_iCurSummonObject) : nullptr;
		if (pObj)
		{
			pCore->TurnTowards(Position(pObj), 0.1f);
			CWObject_Message Msg(CAI_Core::OBJMSG_CHAR_SETLOOKATPOSITION, 1);
			Msg.m_VecParam0 = CAI_Core::GetBoxCenter(pObj);
			pCore->m_pServer->Message_SendToObject(Msg, pCore->GetCharacterIndex());
		}
		else
			m_iCurSummonObject = -1;
	}
	// Comes after the pick, so an object chosen on this very tick can already receive the impulse.
	// If the pick was reset, no impulse is sent, but the expiry still drops to zero.
	if (pCore->m_KB.IsUsingWeapon() && bMoment)
	{
		if (m_iCurSummonObject > 0)
		{
			CWObject_Message Impulse(0x110, 1, 0, int16(pCore->GetCharacterIndex()));
			pCore->m_pServer->Message_SendToObject(Impulse, m_iCurSummonObject);
		}
		SetExpiry(0, 0);
	}
	else
		SetExpiry(LOCK_TICKS, 0);
}

void CAI_Action_BishopSummonDemon::OnStop()
{
	// Without this the next run would keep the old object, and OnAim would succeed before the new
	// run had picked one.
	m_iCurSummonObject = -1;
	CAI_Action_BishopLasso::OnStop();
}

bool CAI_Action_BishopSummonDemon::OnAim(CMat4Dfp32& _FiringMatrix)
{
	CAI_Core* pCore = GetCore();
	// Until the animation's moment there is no pick, so aiming fails and the matrix stays
	// untouched.
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer || m_iCurSummonObject < 1)
		return false;
	CWObject* pObj = pCore->m_pServer->Object_Get(m_iCurSummonObject);
	if (!pObj)
		return false;
	const CVec3Dfp32 Head = GetHeadPoint(pCore->m_pCharacter);
	CVec3Dfp32 Dir;
	if (!UnitDirection(Head, CAI_Core::GetBoxCenter(pObj), Dir))
		return false;
	BuildFiringMatrix(Dir, Head, _FiringMatrix);
	return true;
}

// =================================================================================
// Keeping away
// =================================================================================
CAI_Action_BishopAvoid::CAI_Action_BishopAvoid(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_MeleeManoeuvre(_pHandler, _Priority), m_AvoidPos(FLT_MAX, FLT_MAX, FLT_MAX), m_RecomputeTick(0)
{
	m_Type = BISHOP_AVOID;
}

void CAI_Action_BishopAvoid::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	CAI_AgentInfo* pTarget = (pCore && m_pHandler) ? m_pHandler->GetTarget() : nullptr;
	CWObject_Interface_AI* pAgent = pTarget ? pTarget->GetAgent() : nullptr;
	int32 Now;
	if (!pAgent || !pCore->m_pCharacter || !GetCurrentTick(Now))
	{
		SetExpiry(0, 0);
		return;
	}
	pCore->m_DeviceControlMode.Use(1, int(pAgent->m_iObject));

	// The squared distance is held against half the short range itself, so the
	// position is looked for again within 4 units of it (for characters).
	const fp32 Short = pCore->GetShortRange();
	// A search at tick 100 sets the limit to 120, so the next regular one comes at 121, or sooner
	// when the position is reached.
	if (Now > m_RecomputeTick || pCore->SqrDistanceToPos(m_AvoidPos) < Short * 0.5f)
	{
		m_RecomputeTick = Now + 20;
		// The heading runs from the target to the AI, so the search starts on the side where the
		// AI already stands.
		const fp32 Heading = CAI_Core::HeadingToPosition(Position(pAgent), Position(pCore->m_pCharacter));
		m_AvoidPos = pCore->FindReachablePosition(Heading, Short + 16.0f, 32.0f, 0.125f, 0.25f, 0);
	}
	if (IsNoPos(m_AvoidPos))
		pCore->OnIdle();
	else
		pCore->MoveTo(m_AvoidPos, -1.0f, 0);

	const fp32 d = pCore->SqrDistanceToAgent(pAgent);
	// An attack from inside the minimum range lets the action expire at once. Otherwise configured
	// expirations come first; the second argument is the width above the minimum, so 20 and 50
	// give SetExpiry(20, 30), and a maximum below the minimum gives a width of 0.
	if (d < m_MinRangeSqr && pTarget->IsAttacking())
		SetExpiry(0, 0);
	else if (m_MinExpiration != 0 || m_MaxExpiration != 0)
		SetExpiry(m_MinExpiration, std::max(int(m_MaxExpiration) - int(m_MinExpiration), 0));
	else
	{
		// With no expiration configured the skill decides, and FASTEXP removes the guaranteed part
		// and keeps only the second argument.
		const int Skill = m_pHandler->GetSkill();
		if (m_MMFlags & FLAGS_FASTEXP)
			SetExpiry(0, Skill);
		else
			SetExpiry(Skill, Skill);
	}
}
