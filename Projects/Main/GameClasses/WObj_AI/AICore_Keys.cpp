// The AI controller's template keys: every "AI_" key that the character does not
// handle itself comes here before the character's last Init, which then gives every
// setting still unset its default. Keys are matched case-sensitively in the order of
// the tables below (a few by prefix); durations in seconds become server ticks,
// angles in degrees become revolutions, and ranges are kept squared because the AI
// compares squared distances.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WObjCore.h"

#include <algorithm>
#include <cmath>

namespace
{
// Seconds as server ticks (x 20, truncated towards zero), held within the int range;
// a value that is not a number gives 0.
int64 SecondsToTicks64(fp32 _Seconds)
{
	const fp64 t = std::trunc(fp64(_Seconds) * 20.0);
	if (!(t == t))
		return 0;
	return int64(std::clamp(t, -2147483648.0, 2147483647.0));
}

int32 SecondsToTicks(fp32 _Seconds)
{
	return int32(SecondsToTicks64(_Seconds));
}

fp32 Sqr(fp32 _v)
{
	return _v * _v;
}

int ClampInt(int _v, int _Min, int _Max)
{
	return std::clamp(_v, _Min, _Max);
}

// A value that does not fit its member: clamped, with a warning naming the key.
int FitToRange(const CRegistry* _pKey, int64 _Value, int _Min, int _Max, const char* _pUnit)
{
	if (_Value >= _Min && _Value <= _Max)
		return int(_Value);
	const int Fitted = int(std::clamp(_Value, int64(_Min), int64(_Max)));
	ConsoleWriteL(CStr("\xA7"
					   "cf80WARNING: (CAI_Core::OnEvalKey) %s \"%s\" gives %d %s, outside %d..%d; %d used.",
		_pKey->GetThisName().Str(), _pKey->GetThisValue().Str(), int(std::clamp<int64>(_Value, -2147483647 - 1, 2147483647)),
		_pUnit, _Min, _Max, Fitted));
	return Fitted;
}

bool BeginsWith(const CStr& _Name, const char* _pPrefix)
{
	return _Name.Find(_pPrefix) == 0;
}

// The names of AI_USEFLAGS, bit 0 first.
const char* g_lpUseFlagNames[] = {"shockwave", "magicshield", "summon", "combo", "switchweapon", "alwaysblock",
	"scriptmute", "alwaysaggressive", "allowmeleeattack", "guardstance", "guardturntotarget", nullptr};

// The behaviour names of AI_BEHAVIOUR with their codes.
const struct
{
	const char* m_pName;
	int m_Code;
} g_lBehaviourNames[] = {{"SURVIVE", CAI_Behaviour::SURVIVE}, {"PATROL", CAI_Behaviour::PATROL},
	{"GUARD", CAI_Behaviour::GUARD}, {"FOLLOW", CAI_Behaviour::FOLLOW}, {"EXPLORE", CAI_Behaviour::EXPLORE},
	{"HOLD", CAI_Behaviour::HOLD}, {"ESCAPE", CAI_Behaviour::ESCAPE}, {"AMBUSH", CAI_Behaviour::AMBUSH},
	{"ENGAGE", CAI_Behaviour::ENGAGE}, {"AVOID", CAI_Behaviour::AVOID}};

// "AI_CUSTOM_EVENTS" names its bits with these; the flag translation splits its text at
// blanks, so the names never match and the bits come as a number.
const char* g_lpCustomEventNames[] = {"OnEnemySpotted: Release", "OnStart: Pause", "OnStart: Immune",
	"OnStart: Aggressive", nullptr};

// The impulse message and the impulses the start orders of AI_CUSTOM_EVENTS give.
constexpr int OBJMSG_AI_IMPULSE = 0x111;
constexpr int IMPULSE_PAUSE = 2;
constexpr int IMPULSE_AGGRESSIVE = 36;

// The impulse message an event key attaches: message 0x111 to the character itself,
// whose AI takes it as the impulse.
CWO_SimpleMessage ImpulseMessage(int _Impulse, const CStr& _Text = CStr())
{
	CWO_SimpleMessage Msg;
	Msg.m_Msg = OBJMSG_AI_IMPULSE;
	Msg.m_Param0 = _Impulse;
	Msg.m_TargetType = CWO_SimpleMessage::TARGET_THIS;
	Msg.m_StrParam = _Text;
	return Msg;
}

// The keys whose (name, value) pairs are the behaviour's parameters.
const char* const g_lpBehaviourParamKeys[] = {"AI_PATH", "AI_LEADER", "AI_TARGET", "AI_POSITION", "AI_DISTANCE",
	"AI_MAXDISTANCE", "AI_AREA"};
} // namespace

bool CAI_Core::OnEvalKey(const CRegistry* _pKey)
{
	MSCOPE(CAI_Core::OnEvalKey, AI);
	if (!_pKey)
		return false;
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	const int32 Valuei = _pKey->GetThisValuei();
	const fp32 Valuef = _pKey->GetThisValuef();

	// ---- Numbers and ranges ----------------------------------------------------------
	if (Name == "AI_RANK")
		m_iRank = uint8(ClampInt(Valuei, 0, 255));
	else if (Name == "AI_DESTROYTIMER")
		m_iDestroyTimer = SecondsToTicks(Valuef);
	else if (Name == "AI_LIFETIMER")
		m_iLifeTimer = SecondsToTicks(Valuef);
	else if (Name == "AI_LIFEDRAIN")
	{
		// Health per second as a change of whole points every so many ticks.
		const fp64 d = fp64(Valuef) * 0.05;
		if (!(d == d) || d == 0.0)
		{
			m_iLifeDrainInterval = 1;
			m_iLifeDrain = 0;
		}
		else if (std::fabs(d) > 1.0)
		{
			m_iLifeDrainInterval = 1;
			m_iLifeDrain = int32(std::clamp(std::trunc(d), -2147483647.0, 2147483647.0));
		}
		else
		{
			m_iLifeDrainInterval = int32(std::min(std::trunc(1.0 / std::fabs(d)), 2147483647.0));
			m_iLifeDrain = (d > 0.0) ? 1 : -1;
		}
	}
	else if (Name == "AI_IMMORTAL")
		m_bImmortal = Valuei;
	else if (Name == "AI_DEFAULTHEADING")
		m_fDefaultHeading = Valuef / 360.0f;
	else if (Name == "AI_ACTIVATED")
	{
		if (Valuei != 0)
			SetActivationState(ACTIVATION_ALWAYS);
	}
	else if (Name == "AI_ACTIVATIONRANGE")
		m_fSqrActivationRange = Sqr(Valuef);
	else if (Name == "AI_ACTIVATIONTIME")
		m_iActivationTime = SecondsToTicks(Valuef);
	else if (Name == "AI_USEFLAGS")
	{
		if (Value.CompareNoCase("all") == 0)
			m_UseFlags = 0xFFFF;
		else
		{
			try
			{
				m_UseFlags = uint16(Value.TranslateFlags(g_lpUseFlagNames));
			}
			catch (CCException&)
			{
				ConsoleWriteL(CStr("\xA7"
								   "cf80WARNING: (CAI_Core::OnEvalKey) AI_USEFLAGS: the flags could not be read; "
								   "the use flags are left as they were."));
			}
		}
	}
	else if (Name == "AI_STUCKTIMER")
		m_iStuckTimer = uint8(FitToRange(_pKey, SecondsToTicks64(Valuef), 0, 255, "ticks"));
	else if (Name == "AI_USERANGED")
		m_fSqrUseRanged = Sqr(Valuef);
	else if (Name == "AI_SECURITY")
		m_iSecurity = int8(FitToRange(_pKey, Valuei, -128, 127, "points"));
	else if (Name == "AI_PERSONALSPACE")
	{
		// Up to four distances separated by ";"; missing ones are 0.
		CStr Rest = Value;
		for (fp32& Space : m_lfSqrPersonalSpace)
		{
			const CStr Part = Rest.GetStrSep(";");
			const fp64 d = Part.Val_fp8();
			Space = Sqr(fp32(d));
		}
	}
	else if (Name == "AI_MELEEINITRANGE")
	{
		m_fSqrMeleeInitRange = Sqr(Valuef);
		return false;
	}
	else if (Name == "AI_MELEEBREAKOFFRANGE")
	{
		m_fSqrMeleeBreakOffRange = Sqr(Valuef);
		return false;
	}
	else if (Name == "AI_GUARDDELAY")
	{
		m_iGuardDelay = SecondsToTicks(Valuef);
		return false;
	}
	else if (Name == "AI_AWARENESS")
		m_fAwarenessRange = Valuef;
	else if (Name == "AI_SIGHTRANGE")
		m_fSightRange = Valuef;
	else if (Name == "AI_HEARINGRANGE")
		m_fHearingRange = Valuef;
	else if (Name == "AI_FOV")
		m_fFOV = Valuef / 360.0f;
	else if (Name == "AI_SIGHT")
		m_iSight = ClampInt(Valuei, 0, 100);
	else if (Name == "AI_HEARING")
		m_iHearing = int8(ClampInt(Valuei, 0, 100));
	else if (Name == "AI_REASONING")
		m_iReasoning = int8(ClampInt(Valuei, 0, 100));
	else if (Name == "AI_SKILL")
		m_iSkill = int8(ClampInt(Valuei, 0, 100));
	else if (Name == "AI_PATIENCE")
		m_iPatience = int8(ClampInt(Valuei, 0, 100));
	else if (Name == "AI_MEETINGRANGE")
		m_fSqrMeetingRange = Sqr(Valuef);
	else if (Name == "AI_REACTION")
	{
		// A negative reaction is no reaction time; a long one is as long as fits.
		const int64 Ticks = std::max<int64>(SecondsToTicks64(Valuef), 0);
		m_iReaction = int8(FitToRange(_pKey, Ticks, 0, 127, "ticks"));
	}
	else if (Name == "AI_HITRATIO")
		m_iHitRatio = int8(ClampInt(Valuei, 0, 100));
	else if (Name == "AI_AIMBONUS")
		m_fAimBonus = Valuef * 0.05f;

	// ---- Objects ---------------------------------------------------------------------
	else if (Name == "AI_PERSONALITY")
	{
		// A name outside the list, or one whose class is not there, keeps the current one.
		const int Code = CAI_Personality::CodeFromName(Value);
		if (Code >= 0)
			if (spCAI_Personality spPersonality = CAI_Personality::CreatePersonality(Code, this))
				m_spPersonality = spPersonality;
	}
	else if (Name == "AI_BEHAVIOUR")
	{
		for (const auto& Entry : g_lBehaviourNames)
			if (Value.CompareNoCase(Entry.m_pName) == 0)
				m_iBehaviourType = Entry.m_Code;
	}
	else if (BeginsWith(Name, "AI_ACTION"))
		m_Actions.OnEvalKey(_pKey);
	else if (BeginsWith(Name, "AI_BHVR_PARAM") ||
			 std::any_of(std::begin(g_lpBehaviourParamKeys), std::end(g_lpBehaviourParamKeys),
				 [&](const char* _pKeyName) { return Name == _pKeyName; }))
	{
		CNameValue Param;
		Param.m_Name = Name;
		Param.m_Value = m_pServer ? m_pServer->TranslateTargetName(Value) : Value;
		m_lBehaviourParams.Add(Param);
	}
	else if (Name == "AI_IDLESPEED")
	{
		if (Valuef != 0.0f)
			m_fIdleSpeed = Valuef;
		else
			m_fIdleSpeed = (Value.CompareNoCase("WALK") == 0) ? GetMaxSpeedWalk() : GetMaxSpeedForward();
	}
	else if (Name == "AI_EVADESPEED")
		m_fEvadeSpeed = Valuef;
	else if (Name == "AI_MAXSPEED")
		m_fMaxSpeed = Valuef;

	// ---- Keys that act at once -------------------------------------------------------
	else if (BeginsWith(Name, "AI_IMPULSE"))
		OnImpulse(Valuei, 0, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f), CStr());
	else if (Name == "AI_ONSTART_PAUSE")
	{
		if (Valuei == 1)
			OnImpulse(2, 0, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f), CStr());
	}
	else if (Name == "AI_ONSTART_AGGRESSIVE")
	{
		if (Valuei != 1)
			return false;
		OnImpulse(36, 0, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f), CStr());
	}
	else if (Name == "AI_ONSTART_IMMUNE")
	{
		if (Valuei == 1 && m_pCharacter && m_pServer)
			m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_IMMUNE, 1, 0, -1), m_pCharacter->m_iObject);
	}
	else if (BeginsWith(Name, "AI_SOUND_"))
		m_DeviceSound.AddSoundFromKey(_pKey);

	// ---- Knowledge and events ----------------------------------------------------------
	else if (Name == "AI_ALERTNESS")
		m_KB.ParseAlertness(Value, true);
	else if (Name == "AI_ALERTNESSRANGE")
		m_KB.SetAlertnessRange(Valuef);
	else if (BeginsWith(Name, "AI_EVENT_"))
		m_Events.AddEventMessage(_pKey);
	else if (Name == "AI_ONALARM_RELEASE")
	{
		if (Valuei == 1)
			m_Events.AddMessage(CAI_EventHandler::ON_ALARM, ImpulseMessage(0));
	}
	else if (Name == "AI_ONATTACKED_RELEASE")
	{
		if (Valuei == 1)
			m_Events.AddMessage(CAI_EventHandler::ON_ATTACKED, ImpulseMessage(72));
	}
	else if (Name == "AI_ONSPAWN_PUSH")
	{
		if (Valuei == 1)
			m_Events.AddMessage(CAI_EventHandler::ON_SPAWN, ImpulseMessage(14, Value));
	}
	else if (Name == "AI_CUSTOM_EVENTS")
	{
		if (Value != "0")
		{
			int Flags = 0;
			try
			{
				Flags = Value.TranslateFlags(g_lpCustomEventNames);
			}
			catch (CCException&)
			{
				ConsoleWriteL(CStr("\xA7"
								   "cf80WARNING: (CAI_Core::OnEvalKey) AI_CUSTOM_EVENTS: the flags could not be read; "
								   "no event gets a message."));
			}
			if (Flags & 1)
				m_Events.AddMessage(CAI_EventHandler::ON_ENEMY_SPOTTED, ImpulseMessage(0));
			// The start orders: pause, immunity, aggression. The impulses go through the
			// core's own message handler, which takes the impulse message.
			if (Flags & 2)
				OnMessage(CWObject_Message(OBJMSG_AI_IMPULSE, IMPULSE_PAUSE));
			if ((Flags & 4) && m_pCharacter && m_pServer)
				m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_IMMUNE, 1), m_pCharacter->m_iObject);
			if (Flags & 8)
				OnMessage(CWObject_Message(OBJMSG_AI_IMPULSE, IMPULSE_AGGRESSIVE));
		}
	}

	// ---- Sounds and fighting habits --------------------------------------------------
	else if (Name == "AI_MAX_IDLE_SOUND_INTERVAL")
		m_iMaxIdleSoundInterval = SecondsToTicks(Valuef);
	else if (Name == "AI_MIN_IDLE_SOUND_INTERVAL")
		m_iMinIdleSoundInterval = SecondsToTicks(Valuef);
	else if (Name == "AI_CHARGE")
		m_iCharge = Valuei;
	else if (Name == "AI_DODGE")
		m_iDodge = Valuei;
	else if (Name == "AI_RIPOSTE")
		m_iRiposte = Valuei;
	else if (Name == "AI_FLANK")
		m_iFlank = Valuei;
	else if (Name == "AI_WAIT")
		m_iWait = Valuei;
	else if (Name == "AI_STANDFAST")
		m_iStandFast = Valuei;
	else if (Name == "AI_TAUNTCHANCE")
		m_iTauntChance = Valuei;
	else
		return false;
	return true;
}
