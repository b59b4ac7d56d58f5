// The AI controller's behaviour: the default behaviour, the behaviour made for a code
// with a target and its numbers (from the template keys at spawn and from impulses),
// and the one the template's AI_BEHAVIOUR key and behaviour parameters name.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"

#include <algorithm>
#include <cstdint>

namespace
{
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

// An avoid behaviour without a length of its own lasts this many ticks.
constexpr int AVOID_DEFAULTTICKS = 50;
constexpr fp32 TICKS_PER_SECOND = 20.0f;

// A number of a target text; the text is outside input, so a value too large for a
// float is taken as the largest float rather than infinity.
fp32 TextValue(const CStr& _Text)
{
	const fp64 v = _Text.Val_fp8();
	if (v != v)
		return 0.0f;
	return fp32(std::clamp(v, -fp64(FLT_MAX), fp64(FLT_MAX)));
}

// The ticks of an avoid behaviour for a length in seconds; negative lengths take the
// default, and a length too long for a tick count lasts the longest count.
int AvoidTicks(fp32 _Seconds)
{
	if (!(_Seconds >= 0.0f))
		return AVOID_DEFAULTTICKS;
	const fp64 Ticks = fp64(_Seconds) * fp64(TICKS_PER_SECOND);
	return (Ticks >= fp64(INT32_MAX)) ? INT32_MAX : int(Ticks);
}
} // namespace

spCAI_Behaviour CAI_Core::DefaultBehaviour()
{
	MSCOPE(CAI_Core::DefaultBehaviour, AI);
	return CAI_Behaviour::CreateBehaviour(CAI_Behaviour::SURVIVE, CAI_BehaviourArgs(this));
}

bool CAI_Core::SetBehaviour(int _Code, const CStr& _Text, fp32 _a, fp32 _b, int _iActivator)
{
	MSCOPE(CAI_Core::SetBehaviour, AI);
	if (_Code < CAI_Behaviour::SURVIVE || _Code > CAI_Behaviour::LEAD)
		return false;

	// An explore or hold text may carry its numbers after the target's name.
	CStr Name = _Text;
	const int iColon = _Text.Find(":");
	if (iColon >= 0 && _Code == CAI_Behaviour::EXPLORE)
	{
		// "name:radius".
		Name = _Text.Left(iColon);
		const CStr Radius = _Text.SubStrFrom(iColon + 1);
		if (Radius.Len() > 0)
			_a = TextValue(Radius);
	}
	else if (iColon >= 0 && _Code == CAI_Behaviour::HOLD)
	{
		// "name:distance" or "name:distance:maximum distance".
		Name = _Text.Left(iColon);
		const CStr Rest = _Text.SubStrFrom(iColon + 1);
		const int iSecond = Rest.Find(":");
		const CStr First = (iSecond >= 0) ? Rest.Left(iSecond) : Rest;
		const CStr Second = (iSecond >= 0) ? Rest.SubStrFrom(iSecond + 1) : CStr();
		_a = (First.Len() == 0 || Name.Len() == 0) ? -1.0f : TextValue(First);
		_b = (Second.Len() == 0) ? -1.0f : TextValue(Second);
	}

	// An empty name stands for the activator; without one there is no target (index 0
	// names no object a behaviour could follow).
	CWObject* pTarget = nullptr;
	if (Name.Len() > 0 || _iActivator > 0)
		pTarget = GetSingleTarget(_iActivator, Name, GetCharacterIndex());
	const int iTarget = pTarget ? pTarget->m_iObject : 0;
	const int bFound = pTarget ? 1 : 0;

	CAI_BehaviourArgs Args(this);
	switch (_Code)
	{
	case CAI_Behaviour::SURVIVE:
		break;
	case CAI_Behaviour::PATROL:
	case CAI_Behaviour::GUARD:
	case CAI_Behaviour::LEAD:
		Args.m_iTarget = iTarget;
		break;
	case CAI_Behaviour::FOLLOW:
	case CAI_Behaviour::AMBUSH:
	case CAI_Behaviour::ENGAGE:
		Args.m_iTarget = iTarget;
		Args.m_Flag = bFound;
		break;
	case CAI_Behaviour::EXPLORE:
		Args.m_Value = _a;
		Args.m_Pos = pTarget ? pTarget->m_LinkedPos.GetRow(3) : g_NoPos;
		Args.m_Priority = -1;
		break;
	case CAI_Behaviour::HOLD:
	{
		// Where the target stands and faces, or the own character without one.
		const CWObject_CoreData* pAt = pTarget ? static_cast<const CWObject_CoreData*>(pTarget) : m_pCharacter;
		if (pAt)
		{
			Args.m_Pos = pAt->m_LinkedPos.GetRow(3);
			Args.m_Dir = pAt->m_LinkedPos.GetRow(0);
		}
		Args.m_Value = _a;
		Args.m_Value2 = _b;
		break;
	}
	case CAI_Behaviour::ESCAPE:
	{
		// Every object of the name is a way out.
		TList_Vector<int> liObjects;
		AddObjectsByName(_Text, m_pServer, liObjects);
		for (int i = 0; i < liObjects.Len(); i++)
			if (CWObject* pObj = m_pServer ? m_pServer->Object_Get(liObjects[i]) : nullptr)
				Args.m_lPositions.Add(pObj->m_LinkedPos.GetRow(3));
		break;
	}
	case CAI_Behaviour::AVOID:
		Args.m_iTarget = iTarget;
		Args.m_Value = fp32(AvoidTicks(_a));
		break;
	default:
		return false;
	}

	spCAI_Behaviour spBehaviour = CAI_Behaviour::CreateBehaviour(_Code, Args);
	if (!spBehaviour)
		return false;
	m_spBehaviour = spBehaviour;
	return true;
}

void CAI_Core::SetBehaviourFromKeys()
{
	MSCOPE(CAI_Core::SetBehaviourFromKeys, AI);
	// The value of the first parameter of the name (names compared exactly).
	auto Value = [this](const char* _pName) -> CStr {
		for (int i = 0; i < m_lBehaviourParams.Len(); i++)
			if (m_lBehaviourParams[i].m_Name == _pName)
				return m_lBehaviourParams[i].m_Value;
		return CStr();
	};
	// The last parameter of the name, as a number; -1 without one.
	auto LastNumber = [this](const char* _pName) -> fp32 {
		fp32 v = -1.0f;
		for (int i = 0; i < m_lBehaviourParams.Len(); i++)
			if (m_lBehaviourParams[i].m_Name == _pName)
				v = TextValue(m_lBehaviourParams[i].m_Value);
		return v;
	};

	CStr Text;
	fp32 Distance = -1.0f;
	fp32 MaxDistance = -1.0f;
	switch (m_iBehaviourType)
	{
	case CAI_Behaviour::PATROL:
	case CAI_Behaviour::LEAD:
		Text = Value("AI_PATH");
		break;
	case CAI_Behaviour::GUARD:
	case CAI_Behaviour::FOLLOW:
		Text = Value("AI_LEADER");
		break;
	case CAI_Behaviour::EXPLORE:
	case CAI_Behaviour::ESCAPE:
		Text = Value("AI_POSITION");
		break;
	case CAI_Behaviour::HOLD:
		Text = Value("AI_POSITION");
		Distance = LastNumber("AI_DISTANCE");
		MaxDistance = LastNumber("AI_MAXDISTANCE");
		break;
	case CAI_Behaviour::AMBUSH:
	case CAI_Behaviour::ENGAGE:
		Text = Value("AI_TARGET");
		break;
	case CAI_Behaviour::AVOID:
		Text = Value("AI_TARGET");
		Distance = LastNumber("AI_DISTANCE");
		break;
	default:
		break;
	}
	if (SetBehaviour(m_iBehaviourType, Text, Distance, MaxDistance, 0))
		return;
	// Refused: the default behaviour; while none can be made the current one stays, so
	// the AI is not left without a behaviour.
	if (spCAI_Behaviour spDefault = DefaultBehaviour())
		m_spBehaviour = spDefault;
}
