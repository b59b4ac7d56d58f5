// The character's answers to the numbered callbacks of its anim graph: 80 special
// conditions, 80 properties, 16 operators and 64 effects. The ids are a contract with
// the compiled graphs and keep their values; an id not answered here stays empty, so
// the instance's defaults (0, false, nothing) apply.
#include "WObj_CharAnimGraph.h"

#include "MRTC_System.h"
#include "Server/WServer.h"
#include "WDamageMsg.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGWeapon.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace
{
// Control passes from the tables built here to the entry templates, and the switches of
// CompareCharOperator, GetCharProperty and InvokeCharEffect hold one case for each listed id.
typedef CWO_Clientdata_Character_AnimGraph CLayer;
typedef CWO_ClientData_AnimGraphInterface CInterface;

// The ids each table answers.
constexpr int g_lPropertyIDs[] = {0, 1, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 30, 31, 32, 33, 34, 40,
	41, 42, 43, 50, 51, 52, 53, 55, 56, 57, 60, 61, 65, 70, 71, 75};
// Keep this list in step with the switch of InvokeCharEffect. An id missing here leaves its slot
// null even if the switch has a case for it. The values must stay below NUMEFFECTS.
constexpr int g_lEffectIDs[] = {7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 20, 21, 22, 23, 29, 30, 31, 40, 41, 50, 60};
// The operator ids run from 0 to 8 without gaps, so a count is enough here where the properties
// and effects need lists.
constexpr int NUMOPERATORIDS = 9;

// The four callback tables. The empty initialisers set every slot to null first, and the
// constructor then fills the answered ids, so an unanswered id reads as null.
struct CTables
{
	CInterface::PFN_ANIMGRAPH_CONDITION m_lConditions[CLayer::NUMCONDITIONS] = {};
	CInterface::PFN_ANIMGRAPH_PROPERTY m_lProperties[CLayer::NUMPROPERTIES] = {};
	CInterface::PFN_ANIMGRAPH_OPERATOR m_lOperators[CLayer::NUMOPERATORS] = {};
	CInterface::PFN_ANIMGRAPH_EFFECT m_lEffects[CLayer::NUMEFFECTS] = {};

	// The fold expression makes one assignment per list entry. Index 2, for example, holds id 6,
	// so slot 6 receives Property_Entry<6>. The id is a template argument, which is why the list
	// has to be constexpr.
	template <size_t... I>
	void FillProperties(std::index_sequence<I...>)
	{
		((m_lProperties[g_lPropertyIDs[I]] =
				 static_cast<CInterface::PFN_ANIMGRAPH_PROPERTY>(&CLayer::Property_Entry<g_lPropertyIDs[I]>)),
			...);
	}
	// Works as FillProperties does: index 14 of the effect list holds id 29, so slot 29 receives
	// Effect_Entry<29>.
	template <size_t... I>
	void FillEffects(std::index_sequence<I...>)
	{
		((m_lEffects[g_lEffectIDs[I]] = static_cast<CInterface::PFN_ANIMGRAPH_EFFECT>(&CLayer::Effect_Entry<g_lEffectIDs[I]>)),
			...);
	}
	template <size_t... I>
	void FillOperators(std::index_sequence<I...>)
	{
		((m_lOperators[I] = static_cast<CInterface::PFN_ANIMGRAPH_OPERATOR>(&CLayer::Operator_Entry<int(I)>)), ...);
	}

	CTables()
	{
		// The conditions are set by hand because each has a method of its own instead of a shared
		// switch behind a template. The cast gives the layer's member pointer the type of the
		// interface, so an entry has to be called on an object that really is such a layer.
		m_lConditions[0] = static_cast<CInterface::PFN_ANIMGRAPH_CONDITION>(&CLayer::Condition_StateTime);
		m_lConditions[1] = static_cast<CInterface::PFN_ANIMGRAPH_CONDITION>(&CLayer::Condition_AnimLoopedTime);
		m_lConditions[2] = static_cast<CInterface::PFN_ANIMGRAPH_CONDITION>(&CLayer::Condition_AnimLoopCount);
		m_lConditions[3] = static_cast<CInterface::PFN_ANIMGRAPH_CONDITION>(&CLayer::Condition_AnimLoopCountAnim);
		m_lConditions[4] = static_cast<CInterface::PFN_ANIMGRAPH_CONDITION>(&CLayer::Condition_AnimEvent);
		FillProperties(std::make_index_sequence<sizeof(g_lPropertyIDs) / sizeof(g_lPropertyIDs[0])>());
		FillEffects(std::make_index_sequence<sizeof(g_lEffectIDs) / sizeof(g_lEffectIDs[0])>());
		FillOperators(std::make_index_sequence<NUMOPERATORIDS>());
	}
};

const CTables& Tables()
{
	// Built on the first call and kept until the program ends. The language makes this
	// initialisation run once even with several threads, and the pointers handed out by the table
	// getters stay valid.
	static const CTables s_Tables;
	return s_Tables;
}

// A parameter as an integer: truncated, NaN and values outside the int32 range give
// _Default (graph data is outside input).
int32 ParamInt(const CXRAG_ICallbackParams* _pParams, int _i, int32 _Default)
{
	// Just the upper end is tested, so _i must not be negative; the callers here pass literals.
	if (!_pParams || _i >= _pParams->GetNum())
		return _Default;
	const fp32 v = _pParams->Get(_i);
	// The negated test also catches NaN, for which both comparisons are false. The upper limit is
	// exclusive because 2147483648 is exact in fp32 while 2147483647 is not, and converting a
	// value outside the range would be undefined.
	if (!(v >= -2147483648.0f && v < 2147483648.0f))
		return _Default;
	// Truncates towards zero: 2.9 gives 2 and -1.9 gives -1.
	return int32(v);
}

bool IsClientWorld(const CWAGI_Context* _pContext)
{
	// Without a context or a world the answer is false, and ServerOf gives null as well, so such a
	// call counts as neither client nor server.
	return _pContext && _pContext->m_pWPhysState && !_pContext->m_pWPhysState->IsServer();
}

CWorld_Server* ServerOf(const CWAGI_Context* _pContext)
{
	if (!_pContext || !_pContext->m_pWPhysState || !_pContext->m_pWPhysState->IsServer())
		return nullptr;
	// The downcast is unchecked and relies on IsServer being true just for worlds that are a
	// CWorld_Server.
	return static_cast<CWorld_Server*>(_pContext->m_pWPhysState);
}

mint SendToSelf(const CWAGI_Context* _pContext, const CWObject_Message& _Msg)
{
	// Returns 0 when there is nobody to send to, otherwise the result of the message.
	if (!_pContext || !_pContext->m_pWPhysState || !_pContext->m_pObj)
		return 0;
	return _pContext->m_pWPhysState->Phys_Message_SendToObject(_Msg, _pContext->m_pObj->m_iObject);
}

// The translation of joint 8 of object _iObj, or its position when it does not answer.
CVec3Dfp32 JointOrPosition(CWorld_PhysState* _pWorld, int _iObj, int _iFallback)
{
	// The receiver writes its answer through m_pData into this local matrix, so the matrix has to
	// outlive the send. It starts as the unit matrix to hold defined values.
	CMat4Dfp32 Joint;
	Joint.Unit();
	CWObject_Message Msg(CLayer::OBJMSG_CHAR_JOINTMATRIX, 8);
	Msg.m_pData = &Joint;
	Msg.m_DataSize = int32(sizeof(Joint));
	// The joint counts as answered when the message returns non-zero. In any other case the
	// position of _iFallback is used, and the origin if that object does not exist.
	if (_iObj > 0 && _pWorld->Phys_Message_SendToObject(Msg, _iObj))
		return Joint.GetRow(3);
	CWObject_CoreData* pObj = _pWorld->Object_GetCD(_iFallback);
	return pObj ? pObj->m_Pos.GetRow(3) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}
} // namespace

// Each getter returns the first element of a shared, constant array, indexed by callback id. A
// caller has to expect null slots.
const CInterface::PFN_ANIMGRAPH_CONDITION* CLayer::GetConditionTable() { return Tables().m_lConditions; }
const CInterface::PFN_ANIMGRAPH_PROPERTY* CLayer::GetPropertyTable() { return Tables().m_lProperties; }
const CInterface::PFN_ANIMGRAPH_OPERATOR* CLayer::GetOperatorTable() { return Tables().m_lOperators; }
const CInterface::PFN_ANIMGRAPH_EFFECT* CLayer::GetEffectTable() { return Tables().m_lEffects; }

fp32 CLayer::Param(const CXRAG_ICallbackParams* _pParams, int _i)
{
	// A missing parameter reads as 0. Unlike ParamInt, the value is passed on unchanged, so NaN
	// and fractions reach the caller.
	return (_pParams && _i >= 0 && _i < _pParams->GetNum()) ? _pParams->Get(_i) : 0.0f;
}

// ---------------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------------
bool CLayer::IsWholeMultiple(fp32 _a, fp32 _b)
{
	// Repeated subtraction never ends for b <= 0 and runs long for a huge a / b.
	if (!(_b > 0.0f) || !std::isfinite(_a) || !std::isfinite(_b))
		return false;
	// Below one period 0 is the single multiple, so a negative _a gives false: -4 is not counted
	// as a multiple of 2.
	if (_a < _b)
		return _a == 0.0f;
	// The remainder has to be exactly 0. 6 and 2 give true, 7 and 2 give false, and 0.3 and 0.1
	// give false because neither is exact in fp32.
	return std::fmod(_a, _b) == 0.0f;
}

// Compares _a with _b by operator id. With NaN on either side the ordered comparisons and equality
// are false and id 5 is true. An unknown id gives false.
bool CLayer::CompareCharOperator(int _ID, fp32 _a, fp32 _b)
{
	switch (_ID)
	{
	case 0: return _a == _b;
	case 1: return _a > _b;
	case 2: return _a < _b;
	case 3: return _a >= _b;
	case 4: return _a <= _b;
	case 5: return _a != _b;
	case 6: return IsWholeMultiple(_a, _b);
	case 7:
	case 8:
	{
		// The range is tested before the conversion to int32; a value outside it, or NaN, takes
		// part as 0.
		const bool ba = _a >= -2147483648.0f && _a < 2147483648.0f;
		const bool bb = _b >= -2147483648.0f && _b < 2147483648.0f;
		const int32 ia = ba ? int32(_a) : 0, ib = bb ? int32(_b) : 0;
		// Id 7 asks for a shared bit: 6 and 4 give true, 6 and 1 give false. Id 8 is true when
		// either side is non-zero after truncation, so 0.9 counts as 0.
		return (_ID == 7) ? (ia & ib) != 0 : (ia != 0 || ib != 0);
	}
	default: return false;
	}
}

// ---------------------------------------------------------------------------------
// Special conditions
// ---------------------------------------------------------------------------------
bool CLayer::ConditionHelper(const CWAGI_Context* _pContext, uint8 _iOperator, fp32 _t, fp32& _Fraction)
{
	// _t is the time left until the watched clock reaches its threshold, negative once it has
	// passed. The operator is tried on small numbers to learn whether it holds at, above and below
	// the threshold, so the cases below need not know its id.
	const bool bEqual = ApplyOperator(_pContext, _iOperator, 0.0f, 0.0f);
	const bool bGreater = ApplyOperator(_pContext, _iOperator, 1.0f, 0.0f);
	const bool bLess = ApplyOperator(_pContext, _iOperator, 0.0f, 1.0f);
	const fp32 Step = _pContext ? _pContext->m_TimeSpan : 0.0f;
	_Fraction = 0.0f;
	if (_t == 0.0f)
	{
		// Exactly at the threshold, equality counts when the context flag is set. Otherwise the
		// moment just after is judged: the fraction moves a little into the step and the operator
		// has to hold above the threshold.
		if (bEqual && _pContext && _pContext->m_bFlag)
			return true;
		_Fraction = 0.0001f;
		return bGreater;
	}
	// The threshold was passed before this step, so the clock is above it throughout.
	if (_t < 0.0f)
		return bGreater;
	// The threshold lies beyond this step, so the clock stays below it. The negated test sends a
	// NaN time the same way.
	if (!(_t <= Step))
		return bLess;
	// The threshold is reached inside the step, and _Fraction tells where. With 0.01 left and a
	// step of 0.05 it is 0.2. Here 0 < _t <= Step holds, so the division cannot be by zero.
	_Fraction = _t / Step;
	return true;
}

bool CLayer::Condition_StateTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*, uint8 _iOperator,
	fp32 _Constant, fp32& _Fraction)
{
	_Fraction = 0.0f;
	const fp32 StateTime = GetStateTime(_pContext);
	// "Every n seconds": an operator true at 0, 1 and 2 times a period and false half
	// way between. The period is the constant; one of 0 or less has no multiples.
	const fp32 Probe = (_Constant > 0.0f) ? _Constant : 1.0f;
	// With the whole-multiple operator and a constant of 2 the probes are 0, 1, 2, 3 and 4,
	// answered yes, no, yes, no, yes. The plain comparisons fail this pattern: "less" already
	// holds at the half period, and "equal" fails at 0.
	const bool bEvery = ApplyOperator(_pContext, _iOperator, 0.0f, Probe) &&
						!ApplyOperator(_pContext, _iOperator, 0.5f * Probe, Probe) &&
						ApplyOperator(_pContext, _iOperator, Probe, Probe) &&
						!ApplyOperator(_pContext, _iOperator, 1.5f * Probe, Probe) &&
						ApplyOperator(_pContext, _iOperator, 2.0f * Probe, Probe);
	// An ordinary comparison with the state time as the clock. A constant of 3 at state time 2.98
	// leaves 0.02, which is fraction 0.4 of a 0.05 step.
	if (!bEvery)
		return ConditionHelper(_pContext, _iOperator, _Constant - StateTime, _Fraction);
	// The probes used 1 in place of a constant of 0 or less, so such a constant can get this far.
	// It has to stop here, before it becomes the divisor of fmod.
	if (!(_Constant > 0.0f) || !_pContext)
		return false;
	// The next multiple of the period from the start of the step: now (when the state
	// time is one) or after the rest of the period.
	const fp32 Rest = std::fmod(StateTime < 0.0f ? 0.0f : StateTime, _Constant);
	// As in ConditionHelper, a hit at the very start of the step counts when the flag is set.
	// Without the flag Rest is 0 and the next multiple lies a full period away.
	if (Rest == 0.0f && _pContext->m_bFlag)
		return true;
	// Period 2 at state time 3.98 has a rest of 1.98, so 0.02 remains. In a step of 0.05 that
	// fires at fraction 0.4.
	const fp32 t = _Constant - Rest;
	if (!(t <= _pContext->m_TimeSpan) || !(_pContext->m_TimeSpan > 0.0f))
		return false;
	_Fraction = t / _pContext->m_TimeSpan;
	return true;
}

namespace
{
// (_Target - _Now) / _Speed, with a speed of 0 giving "never", "now" or "passed".
fp32 TimeAtSpeed(fp32 _Target, fp32 _Now, fp32 _Speed)
{
	// Converts a distance on the animation clock into time: from 1 to 3 at speed 2 takes 1. A
	// negative speed works too, as the signs cancel when the target lies behind.
	if (_Speed != 0.0f)
		return (_Target - _Now) / _Speed;
	// The three values are chosen for ConditionHelper: FLT_MAX falls beyond the step, -1 counts as
	// passed, and 0 is the threshold itself.
	return (_Target > _Now) ? FLT_MAX : ((_Target < _Now) ? -1.0f : 0.0f);
}
} // namespace

bool CLayer::Condition_AnimLoopedTime(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*, uint8 _iOperator,
	fp32 _Constant, fp32& _Fraction)
{
	// The constant is a time on the animation clock, which runs at m_AnimSpeed, so the distance is
	// divided by the speed before it is compared with the step.
	return ConditionHelper(_pContext, _iOperator, TimeAtSpeed(_Constant, GetAnimTime(_pContext).GetTime(), m_AnimSpeed),
		_Fraction);
}

bool CLayer::Condition_AnimLoopCount(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*, uint8 _iOperator,
	fp32 _Constant, fp32& _Fraction)
{
	// Loops are counted here on the state time, bent by the time curve if there is one, and the
	// animation speed plays no part. Condition_AnimLoopCountAnim uses the animation clock instead.
	fp32 t = GetStateTime(_pContext);
	if (m_spAnimTimeCurve)
		t = m_spAnimTimeCurve->Eval(t);
	// The constant is a number of loops: 2 loops of length 1.5 put the threshold at 3.
	return ConditionHelper(_pContext, _iOperator, _Constant * m_AnimLoopLength - t, _Fraction);
}

bool CLayer::Condition_AnimLoopCountAnim(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*,
	uint8 _iOperator, fp32 _Constant, fp32& _Fraction)
{
	// The same loop threshold as in Condition_AnimLoopCount, but measured on the animation clock
	// and converted by its speed.
	return ConditionHelper(_pContext, _iOperator,
		TimeAtSpeed(_Constant * m_AnimLoopLength, GetAnimTime(_pContext).GetTime(), m_AnimSpeed), _Fraction);
}

bool CLayer::Condition_AnimEvent(const CWAGI_Context*, const CXRAG_ICallbackParams*, uint8, fp32, fp32& _Fraction)
{
	// The answer is fixed, whatever operator and constant the graph gives. The fraction is still
	// set so that the caller reads a defined value.
	_Fraction = 0.0f;
	return false;
}

// ---------------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------------
fp32 CLayer::Property_Action(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*)
{
	// The first match wins, so the order of the tests is the priority and the returned numbers are
	// not: a pending pickup hides everything else, and queued input is reported last. 0 means that
	// nothing is asked for.
	CWO_Character_ClientData* pCD = GetClientData();
	if (pCD && pCD->m_PickupPending.Get())
		return 6.0f;
	if ((m_DivineModifier || m_DivinePowers.GetActivePower()) && m_DivinePowers.GetLevel() > 0)
		return 4.0f;
	// The value lasts while m_LastWeapon is set; Effect_SelectWeapon clears it.
	if (_pContext && CWObject_Character::IsPlayerObject(_pContext->m_pObj) && m_LastWeapon)
		return 5.0f;
	// In either bow state the held button is not reported here, and the tests below still get
	// their turn.
	if (m_Button4Held && !(GetStateFlags(_pContext) & (STATEFLAGS_BOW0 | STATEFLAGS_BOW1)))
		return 1.0f;
	if (m_PressLock)
		return 3.0f;
	return (m_InputQueue.m_nCount > 0) ? 2.0f : 0.0f;
}

fp32 CLayer::Property_RandMod(const CWAGI_Context*, const CXRAG_ICallbackParams* _pParams)
{
	if (!_pParams || _pParams->GetNum() < 1)
		return 0.0f;
	// A whole number from the state's random value: 0.7 with parameter 3 gives 2.1 and so 2.
	// Without a parameter the result is 0, whereas property 6 then returns the random value
	// itself.
	return std::trunc(m_StateRandom * _pParams->Get(0));
}

fp32 CLayer::Property_HealthFrac(const CWAGI_Context*, const CXRAG_ICallbackParams*)
{
	CRPG_Object_Char* pRPG = GetRPGChar();
	return pRPG ? CRPG_Object_Char::AttribFraction(pRPG->Health()) : 0.0f;
}

fp32 CLayer::Property_IsDead(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*)
{
	// A missing context or object reads as not dead.
	return (_pContext && _pContext->m_pObj && !CWObject_Character::Char_IsAlive(_pContext->m_pObj)) ? 1.0f : 0.0f;
}

fp32 CLayer::Property_TargetStateGroup(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*)
{
	CWO_Character_ClientData* pCD = GetClientData();
	// A target number of 0 means no target and gives no flags. The target's client data is tested
	// separately below, as the object may be gone or have none.
	if (!pCD || !pCD->m_iCurTarget || !_pContext || !_pContext->m_pWPhysState)
		return 0.0f;
	CWO_Character_ClientData* pTargetCD =
		CWObject_Character::GetClientData(_pContext->m_pWPhysState->Object_GetCD(pCD->m_iCurTarget));
	return pTargetCD ? fp32(pTargetCD->GetStateFlags(_pContext)) : 0.0f;
}

// The switch behind the property table; a new case also needs its id in g_lPropertyIDs. Ids that
// share a case, such as 51 and 55, are two numbers for the same answer.
fp32 CLayer::GetCharProperty(int _ID, const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	CWO_Character_ClientData* pCD = GetClientData();
	CRPG_Object_Char* pRPG = nullptr;
	switch (_ID)
	{
	case 0: return GetStateTime(_pContext);
	case 1: return GetAnimTime(_pContext).GetTime();
	case 6: return (_pParams && _pParams->GetNum() > 0) ? m_StateRandom * _pParams->Get(0) : m_StateRandom;
	case 7: return Property_RandMod(_pContext, _pParams);
	case 8:
	{
		CWAGI* pAGI = GetAGI();
		if (!pAGI || !_pParams || _pParams->GetNum() < 2)
			return 0.0f;
		const int32 iToken = ParamInt(_pParams, 0, -1), iConst = ParamInt(_pParams, 1, -1);
		// A missing or unreadable parameter arrives as -1 and is refused here. The limits match
		// the casts below: the token has to fit a byte and the constant the positive half of
		// int16.
		if (iToken < 0 || iToken > 255 || iConst < 0 || iConst > 32767)
			return 0.0f;
		const CWAGI_Context Context = _pContext ? *_pContext : CWAGI_Context();
		// The token goes through uint8 to keep its bit pattern, so 200 is passed as -56.
		return pAGI->GetTokenStateConstantValueDef(Context, int8(uint8(iToken)), int16(iConst), 0.0f);
	}
	case 10: return Property_Action(_pContext, _pParams);
	case 11: return fp32(m_MoveDirBits);
	case 12: return fp32(m_MoveInputStrength);
	case 13: return m_InputQueue.MatchSequence(_pParams ? _pParams->m_pParams : nullptr, _pParams ? _pParams->GetNum() : 0)
						? 1.0f
						: 0.0f;
	case 14: return (m_InputQueue.m_nCount > 0) ? 1.0f : 0.0f;
	case 16: return fp32(m_DivinePowers.GetActivePower());
	case 17: return GetPressedButtonByte(_pContext, _pParams);
	case 18: return GetOne(_pContext, _pParams);
	case 19: return CanBlock(_pContext, _pParams);
	case 20:
	{
		pRPG = GetRPGChar();
		const int Type = pRPG ? pRPG->GetEquippedItemType() : 0;
		// Equipped ammo is reported as a bow, so the graph needs no separate test for it.
		return fp32(Type == RPG_ITEMTYPE_AMMO ? RPG_ITEMTYPE_BOW : Type);
	}
	case 21: return fp32(m_LastWeapon);
	case 30: return (pCD && pCD->m_iCurTarget) ? 1.0f : 0.0f;
	case 31: return m_TargetDistance;
	case 32: return m_TargetAngle;
	case 33: return fp32(m_TargetZone);
	case 34: return Property_TargetStateGroup(_pContext, _pParams);
	// Ids 40 and 41, like 42 and 43, are one axis with opposite signs, so a graph can test either
	// direction with the same operator.
	case 40: return m_MoveInputY;
	case 41: return -m_MoveInputY;
	case 42: return m_MoveInputX;
	case 43: return -m_MoveInputX;
	// On a client Effect_ConsumeHit leaves the response id as it is and sets just the flag, so the
	// consumed hit is hidden here. Elsewhere the id itself has been set to -1.
	case 50: return (IsClientWorld(_pContext) && m_HitConsumed) ? -1.0f : fp32(m_HitResponseID);
	case 51:
	case 55: return Property_HealthFrac(_pContext, _pParams);
	case 52:
	case 56: return Property_IsDead(_pContext, _pParams);
	// Holds the state flags stored by effect 22 until that effect stores others or effect 23
	// clears them.
	case 53: return fp32(m_StateTypeMemo);
	case 57:
	case 60: return IsNotPlayer(_pContext, _pParams);
	case 61: return m_GraphValue;
	case 65: return fp32(m_ControlHint);
	case 70:
		pRPG = GetRPGChar();
		return (pRPG && pRPG->CanUseSpecial(ParamInt(_pParams, 0, -1))) ? 1.0f : 0.0f;
	case 71:
		pRPG = GetRPGChar();
		return pRPG ? fp32(pRPG->GetSpecialCharges(ParamInt(_pParams, 0, -1))) : 0.0f;
	case 75: return (pCD && pCD->m_PickupPending.Get()) ? 1.0f : 0.0f;
	default: return 0.0f;
	}
}

// ---------------------------------------------------------------------------------
// Effects
// ---------------------------------------------------------------------------------
void CLayer::Effect_SetTimeScale(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	CWorld_Server* pServer = ServerOf(_pContext);
	// Server only, and both parameters are required. The effect changes nothing itself; it sends
	// the values to the game control object, with this object as sender or -1 if there is none.
	if (!pServer || !_pParams || _pParams->GetNum() < 2)
		return;
	CWObject_Message Msg(OBJMSG_GAME_SETTIMESCALE, ParamInt(_pParams, 0, 0), ParamInt(_pParams, 1, 0),
		_pContext->m_pObj ? int16(_pContext->m_pObj->m_iObject) : int16(-1));
	pServer->Message_SendToTarget(Msg, "__GAMECONTROL__");
}

void CLayer::Effect_GetClosestEnemy(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*)
{
	// An attack on nothing takes the closest enemy as its target.
	CWO_Character_ClientData* pCD = GetClientData();
	CWorld_PhysState* pWorld = pCD ? pCD->GetWorldRef() : nullptr;
	CWObject_CoreData* pObj = (_pContext && _pContext->m_pObj) ? _pContext->m_pObj : (pCD ? pCD->m_pObj : nullptr);
	// An existing target is kept, and clients leave the choice to the server. The object comes
	// from the context, or from the client data if the context has none.
	if (!pCD || pCD->m_iCurTarget || !pWorld || !pWorld->IsServer() || !pObj)
		return;
	CWObject_CoreData* pChar = pWorld->Object_GetCD(pObj->m_iObject);
	if (!pChar)
		return;
	const int iEnemy = pCD->GetClosestEnemy(pWorld, pChar, 0);
	// The target is set through a message to the character itself instead of writing m_iCurTarget
	// here, so its own handler carries out the change.
	pWorld->Phys_Message_SendToObject(
		CWObject_Message(CWO_Character_ClientData::OBJMSG_CHAR_SETTARGET, iEnemy, 0, int16(pChar->m_iObject)),
		pChar->m_iObject);
}

void CLayer::Effect_SendDamgeToTarget(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	CWorld_Server* pServer = ServerOf(_pContext);
	CWO_Character_ClientData* pCD = GetClientData();
	CRPG_Object_Char* pRPG = GetRPGChar();
	if (!pServer || !pCD || !pRPG || !_pContext->m_pObj)
		return;
	// The cast gives null for an empty slot as well as for an item that is no weapon, and in both
	// cases no hit is dealt.
	CRPG_Object_Weapon* pWeapon = dynamic_cast<CRPG_Object_Weapon*>(pRPG->GetEquippedItem(0));
	const int iTarget = pCD->m_iCurTarget;
	if (!pWeapon || iTarget <= 0 || !pServer->Object_GetCD(iTarget))
		return;
	// The hit is placed at joint 8 of the target, or at the target's position if the joint is not
	// answered.
	const CVec3Dfp32 Pos = JointOrPosition(pServer, iTarget, iTarget);
	pWeapon->ApplyHit(_pContext->m_pObj->m_iObject, iTarget, Pos, ParamInt(_pParams, 0, 0));
}

void CLayer::Effect_SendDamgeToSelf(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	CWorld_Server* pServer = ServerOf(_pContext);
	CWO_Character_ClientData* pCD = GetClientData();
	if (!pServer || !_pContext->m_pObj)
		return;
	const int iSelf = _pContext->m_pObj->m_iObject;
	const CVec3Dfp32 Pos = JointOrPosition(pServer, iSelf, pCD ? int(pCD->m_iCurTarget) : 0);
	// The record keeps no scalar force, and a force vector would be taken as the hit
	// direction: the position alone, so the response reads the hit as frontal.
	CWO_DamageMsg Damage(ParamInt(_pParams, 0, 0), 8, &Pos);
	// The character is both sender and receiver of the damage.
	Damage.Send(iSelf, iSelf, pServer);
}

void CLayer::Effect_KneeRecovery(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	CRPG_Object_Char* pRPG = GetRPGChar();
	CWObject_Character* pChar =
		(_pContext && _pContext->m_pObj) ? dynamic_cast<CWObject_Character*>(_pContext->m_pObj) : nullptr;
	if (!pRPG || !pChar)
		return;
	// The graph's parameter goes before the percentage stored on the character.
	const fp32 Percent = (_pParams && _pParams->GetNum() > 0) ? _pParams->Get(0) : pChar->m_KneeRecoverPercent;
	// In double: 20 % of 100 is 20, not the 19.999998 of a float product.
	const fp64 Amount = fp64(Percent) * 0.01 * fp64(pRPG->Health().m_Max);
	// Less than one whole point adds nothing, and the upper limit keeps the conversion to int
	// defined; NaN fails both tests. 12.5 % of 90 is 11.25 and adds 11.
	if (Amount >= 1.0 && Amount < 2147483648.0)
		pRPG->AddHealth(int(Amount));
	// Set even when the amount was too small to add health, so the recovery counts as done either
	// way.
	pChar->m_bKneeRecovered = 1;
}

void CLayer::Effect_SetWeaponAttachPoint(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	// The effect just passes its first parameter on; the work lies with the object's message
	// handler. Effect_ActivateItem follows the same pattern with another message.
	SendToSelf(_pContext, CWObject_Message(0x102a, ParamInt(_pParams, 0, 0)));
}

void CLayer::Effect_ActivateItem(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	SendToSelf(_pContext, CWObject_Message(0x103a, ParamInt(_pParams, 0, 0)));
}

void CLayer::Effect_SelectItem(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	CRPG_Object_Char* pRPG = GetRPGChar();
	if (!pRPG || !_pContext || !_pContext->m_pObj)
		return;
	const int32 ID = ParamInt(_pParams, 0, -1);
	// The server changes the inventory. Any other world merely copies the item's models, so the
	// choice becomes visible without touching the selection.
	if (ServerOf(_pContext))
	{
		pRPG->SelectItem(_pContext->m_pObj->m_iObject, ID, -1);
		return;
	}
	CRPG_Object_Item* pItem = pRPG->FindItem(ID);
	if (!pItem)
		return;
	// The bits from 12 upwards are the inventory number. Inventories 0 and 2 use the first item
	// model and the others the second: 0x2003 gives 2 and the first, 0x1005 gives 1 and the
	// second.
	const int iInventory = ID >> 12;
	CAutoVar_AttachModel* pModel = (iInventory != 0 && iInventory != 2) ? GetItem1Model() : GetItem0Model();
	if (pModel)
		pModel->Copy(pItem->GetAttachModels());
}

void CLayer::Effect_SelectWeapon(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	CWO_Character_ClientData* pCD = GetClientData();
	// A weapon is taken from the graph if there is exactly one parameter, otherwise from the
	// request in m_LastWeapon.
	int Weapon = (_pParams && _pParams->GetNum() == 1) ? ParamInt(_pParams, 0, 0) : m_LastWeapon;
	// Cleared after it has been read and on every path, so Property_Action stops reporting the
	// request even if no weapon is found.
	m_LastWeapon = 0;
	// m_SelectedWeapon is a uint8, so a type that would not fit is treated as no weapon.
	if (Weapon < 0 || Weapon > 255)
		Weapon = 0;
	if (Weapon == 0)
	{
		// With no weapon given the stored type falls back to the bow, and the inventory and models
		// stay as they are.
		if (pCD)
			pCD->m_SelectedWeapon = uint8(RPG_ITEMTYPE_BOW);
		return;
	}
	if (pCD)
		pCD->m_SelectedWeapon = uint8(Weapon);
	CRPG_Object_Char* pRPG = GetRPGChar();
	if (!pRPG || !_pContext || !_pContext->m_pObj)
		return;
	// As in Effect_SelectItem, the server selects and other worlds copy the models, here into the
	// first item slot.
	if (ServerOf(_pContext))
		pRPG->SelectWeaponType(_pContext->m_pObj->m_iObject, Weapon);
	else if (CRPG_Object_Item* pItem = pRPG->FindWeaponOfType(Weapon))
	{
		if (CAutoVar_AttachModel* pModel = GetItem0Model())
			pModel->Copy(pItem->GetAttachModels());
	}
}

void CLayer::Effect_RegisterResponse(const CWAGI_Context*, const CXRAG_ICallbackParams* _pParams)
{
	CResponse R;
	R.m_ResponseID = ParamInt(_pParams, 0, -1);
	// The defaults make a short registration broad: -1 sets every required bit, and 0 excludes
	// none.
	R.m_RequiredStateBits = ParamInt(_pParams, 1, -1);
	R.m_ExcludedStateBits = ParamInt(_pParams, 2, 0);
	R.m_ResponseType = ParamInt(_pParams, 3, RESPONSE_HIT);
	R.m_AngleOffset = Param(_pParams, 4);
	R.m_Elevation = Param(_pParams, 5);
	R.m_Level = Param(_pParams, 6);
	// Param would turn a missing limit into 0, so it is read here with a default of 180.
	R.m_AngleLimit = (_pParams && _pParams->GetNum() > 7) ? _pParams->Get(7) : 180.0f;
	R.m_Flags = ParamInt(_pParams, 8, 0);
	// Response ids are unique in the list. Registering one again replaces the entry in place, so
	// repeated effects do not make the list grow.
	for (int i = 0; i < m_Responses.Len(); i++)
		if (m_Responses[i].m_ResponseID == R.m_ResponseID)
		{
			m_Responses[i] = R;
			return;
		}
	m_Responses.Add(R);
}

void CLayer::Effect_ConsumeHit(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams*)
{
	if (IsClientWorld(_pContext))
	{
		// The client keeps the response id and the hit bytes and sets just the flag, which
		// property 50 turns into -1.
		m_HitConsumed = 1;
		return;
	}
	// Outside a client world the hit record itself is emptied; -1 stands for no response.
	m_HitResponseID = -1;
	for (int i = 0; i < 4; i++)
		m_HitBytes[i] = 0;
	m_HitConsumed = 1;
}

void CLayer::Effect_UseSpecial(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	CRPG_Object_Char* pRPG = GetRPGChar();
	if (!ServerOf(_pContext) || !pRPG)
		return;
	// The second parameter defaults to 1, both when it is missing and when its value cannot be
	// converted.
	pRPG->UseSpecial(ParamInt(_pParams, 0, -1), (_pParams && _pParams->GetNum() > 1) ? ParamInt(_pParams, 1, 1) : 1);
}

// The switch behind the effect table. A new case also needs its id in g_lEffectIDs, or the table
// slot stays null.
void CLayer::InvokeCharEffect(int _ID, const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams)
{
	switch (_ID)
	{
	// Works on this layer from the current game time and keeps fractional parameters, while effect
	// 8 sends whole numbers to the game control object.
	case 7:
		if (_pContext)
			SetTimeScale(Param(_pParams, 0), Param(_pParams, 1), _pContext->m_GameTime);
		break;
	case 8: Effect_SetTimeScale(_pContext, _pParams); break;
	case 10: Effect_GetClosestEnemy(_pContext, _pParams); break;
	case 11: Effect_SendDamgeToTarget(_pContext, _pParams); break;
	case 12: Effect_SendDamgeToSelf(_pContext, _pParams); break;
	case 13: Effect_KneeRecovery(_pContext, _pParams); break;
	case 15: Effect_SetWeaponAttachPoint(_pContext, _pParams); break;
	case 16: Effect_SelectItem(_pContext, _pParams); break;
	case 17: Effect_ActivateItem(_pContext, _pParams); break;
	case 18: Effect_SelectWeapon(_pContext, _pParams); break;
	case 20: Effect_RegisterResponse(_pContext, _pParams); break;
	case 21: Effect_ConsumeHit(_pContext, _pParams); break;
	case 22:
	{
		const int32 Flags = GetStateFlags(_pContext);
		// A state with the no-memo flag leaves the stored flags alone, so property 53 still shows
		// those of an earlier state.
		if (!(Flags & STATEFLAGS_NOMEMO))
			m_StateTypeMemo = Flags;
		break;
	}
	case 23: m_StateTypeMemo = 0; break;
	case 29:
		// The death animation ended: on the server the character becomes a corpse.
		if (_pContext && _pContext->m_pWPhysState && _pContext->m_pWPhysState->IsServer())
			if (CWObject_Character* pChar = dynamic_cast<CWObject_Character*>(static_cast<CWObject_CoreData*>(_pContext->m_pObj)))
				pChar->Char_BecomeCorpse();
		break;
	case 30: m_InputQueue.Consume(ParamInt(_pParams, 0, 0)); break;
	case 31: m_DivinePowers.Reset(); break;
	case 40: m_DivinePowers.ExecutePhase(_pContext, GetRPGChar(), ParamInt(_pParams, 0, 0)); break;
	case 41: Effect_UseSpecial(_pContext, _pParams); break;
	case 50: m_GraphValue = 0.0f; break;
	// Id 60 is listed and therefore has a filled table slot, but it does nothing.
	case 60:
	default: break;
	}
}
