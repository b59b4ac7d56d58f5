// The AI controller's impulses: the numbered orders of level scripts, triggers, teams,
// event messages and template keys, turned into script-handler orders, behaviour
// changes, settings, knowledge and messages to the character; the script-only switch
// of all AIs; and the bot controls with which a bot's controller drives its AI.
#include "AICore.h"

#include "AI_ResourceHandler.h"
#include "WDamageMsg.h"
#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WBlockNav.h"
#include "WObjCore.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>

namespace
{
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

// Script-only mode switched on or off by these messages (param0 1: for every AI).
constexpr int OBJMSG_AI_SCRIPTONLY = 0x6610;
constexpr int OBJMSG_AI_CLEARSCRIPTONLY = 0x6611;
// The character's ghost switch.
constexpr int OBJMSG_CHAR_GHOST = 0x1044;
// The parameter of the break-off action that takes the impulse's text.
constexpr int IMPULSE_BREAKOFF_TEXTPARAM = 4;
// The number of cells the navigation display reaches from the character's cell.
constexpr int BOTCONTROL_NAVCELLRANGE = 15;

// A script's word on an agent: the awareness at once, without the reaction delay of
// perception, and no rise left pending.
void SetAwarenessNow(CAI_AgentInfo& _Info, int _Level, int _Tick)
{
	_Info.m_Awareness = int8(_Level);
	_Info.m_PendingAwareness = -1;
	_Info.m_bSurprised = 0;
	_Info.m_AwarenessTick = _Tick;
}

// The scripted path modes of impulses 1, 3, 8, 9, 16 and 18.
int PathModeOfImpulse(int _Impulse)
{
	switch (_Impulse)
	{
	case 1: return 0;
	case 3: return 1;
	case 8: return 2;
	case 9: return 5;
	case 16: return 8;
	case 18: return 18;
	default: return -1;
	}
}

// A float of outside text as an int of the member's range: no value outside it wraps.
int ClampToInt(fp64 _Value, int _Min, int _Max)
{
	if (!(_Value >= fp64(_Min)))
		return _Min;
	if (_Value >= fp64(_Max))
		return _Max;
	return int(_Value);
}
} // namespace

// ---------------------------------------------------------------------------------
// Reading impulse texts
// ---------------------------------------------------------------------------------
int CAI_Core::TextToInt(const CStr& _Text)
{
	return ClampToInt(fp64(std::strtol(_Text.Str(), nullptr, 10)), INT_MIN, INT_MAX);
}

fp32 CAI_Core::TextToFloat(const CStr& _Text)
{
	const fp64 v = std::strtod(_Text.Str(), nullptr);
	// Out-of-range numbers come back as +-HUGE_VAL; they stay at the float range.
	if (!(v == v))
		return 0.0f;
	return fp32(std::clamp(v, -fp64(FLT_MAX), fp64(FLT_MAX)));
}

bool CAI_Core::ParseItemKind(const CStr& _Text, int& _Kind)
{
	if (_Text == "0")
		return _Kind = 0, true;
	if (_Text == "-1")
		return _Kind = -1, true;
	const int iSep = _Text.Find("_");
	const CStr First = (iSep >= 0) ? _Text.Left(iSep) : _Text;
	const CStr Second = (iSep >= 0) ? _Text.DelTo(iSep) : CStr();
	if (First == "SHIELD")
		return _Kind = 1, true;
	if (First == "AMMO")
		return _Kind = 3, true;
	if (First == "POTION")
		return _Kind = (Second == "HEALING") ? 6 : 5, true;
	if (First == "ARMOUR")
		return _Kind = 8, true;
	return false;
}

// ---------------------------------------------------------------------------------
// Impulses
// ---------------------------------------------------------------------------------
bool CAI_Core::OnImpulse(int _Impulse, int _iActivator, int _Param, const CVec3Dfp32& _Pos, const CStr& _Text)
{
	MSCOPE(CAI_Core::OnImpulse, AI);
	if (!m_pServer || !m_pCharacter)
		return false;
	// Every impulse wakes the AI.
	SetActivationState(2);

	const int iChar = m_pCharacter->m_iObject;
	if (_Impulse >= CAI_Behaviour::FIRSTTYPE && _Impulse <= 95)
	{
		// A behaviour of its own ends every script order.
		SetBehaviour(_Impulse, _Text, -1.0f, -1.0f, _Param);
		m_Script.Clear();
		m_Actions.ReleaseActionLocks(255);
		m_spScriptAction = nullptr;
		return true;
	}

	// The object the text names, for the impulses that act on a target.
	auto Target = [&]() { return GetSingleTarget(_Param, _Text, _iActivator); };
	auto TargetIndex = [&]() {
		CWObject* pTarget = Target();
		return pTarget ? int(pTarget->m_iObject) : 0;
	};
	const CVec3Dfp32 NoVector(0.0f, 0.0f, 0.0f);

	switch (_Impulse)
	{
	case 0:
		m_Script.Clear();
		SetActivationState(2);
		return true;

	case 1:
	case 3:
	case 8:
	case 9:
	case 16:
	case 18:
		m_Script.SetPath(_iActivator, PathModeOfImpulse(_Impulse));
		return true;

	case 2:
		// Pause: a vector move holds the AI where it is.
		m_Script.Clear();
		m_Script.SetVectorAction(CAI_ScriptHandler::ACTION_VECTORMOVE, _Pos);
		return true;

	case 4:
	case 40:
	case 33:
	case 34:
	case 35:
		return true;

	case 5:
	case 6:
		m_Script.SetAnimation(SendGameControl(_Text), _Impulse == 6);
		return true;

	case 7:
	{
		const int n = TextToInt(_Text);
		if (n > 0)
			CWO_DamageMsg(n, 0).Send(iChar, iChar, m_pServer);
		else if (n < 0)
			m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_HEAL, (n == INT_MIN) ? INT_MAX : -n), iChar);
		return true;
	}

	case 10:
	{
		// Speech: one console line whatever the debug setting, and the sound.
		const uint8 bDebugText = m_bDebugText;
		m_bDebugText = 1;
		DebugSay(_Text);
		m_bDebugText = bDebugText;
		if (m_DeviceSound.IsAvailable())
			m_DeviceSound.PlayWave(_Text);
		return true;
	}

	case 11:
	{
		// Spot: every valid agent named becomes spotted at its exact position.
		TList_Vector<int> liObjects;
		if (_Text.CompareNoCase("$activator") == 0)
			liObjects.Add(_iActivator);
		else if (_Text.CompareNoCase("$this") == 0)
			liObjects.Add(iChar);
		else if (_Text.CompareNoCase("$player") == 0)
			liObjects.Add(GetNearestPlayer());
		else if (_Text.CompareNoCase("$allplayers") == 0)
			AddAllPlayers(liObjects);
		else
			AddObjectsByName(_Text, m_pServer, liObjects);
		for (int i = 0; i < liObjects.Len(); i++)
		{
			const int iObj = liObjects[i];
			if (!IsValidAgent(iObj))
				continue;
			CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(iObj);
			if (!pInfo)
				pInfo = m_KB.AddAgent(iObj);
			if (!pInfo)
				continue;
			SetAwarenessNow(*pInfo, CAI_AgentInfo::AWARENESS_SPOT, m_pServer->GetGameTick());
			pInfo->SetUncertainty(0.0f);
		}
		return true;
	}

	case 14:
	{
		// Push along the activator's forward axis.
		CWObject* pActivator = m_pServer->Object_Get(_iActivator);
		if (pActivator)
		{
			CVec3Dfp32 Dir = pActivator->m_LinkedPos.GetRow(0);
			const fp32 Len = Dir.Length();
			if (Len > 0.0f)
				m_pServer->Object_SetVelocity(iChar, Dir * (TextToFloat(_Text) / Len));
		}
		return true;
	}

	case 15:
		m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_GHOST, TextToInt(_Text)), iChar);
		return true;

	case 17:
		if (const int iPath = TargetIndex())
			m_Script.SetPath(iPath, 0);
		else
			m_Script.SetVectorAction(CAI_ScriptHandler::ACTION_VECTORMOVE, _Pos);
		return true;

	case 20:
	case 21:
		m_Script.SetVectorAction(
			(_Impulse == 20) ? CAI_ScriptHandler::ACTION_VECTORMOVE : CAI_ScriptHandler::ACTION_VECTORLOOK,
			ParseVector(_Text, ","));
		return true;

	case 22:
		if (m_DeviceStance.IsAvailable())
			m_DeviceStance.Use(CAI_Device_Stance::STANCE_CROUCH, true);
		else
			m_DeviceStance.Use(CAI_Device_Stance::STANCE_DEFAULT, false);
		return true;

	case 23:
		m_Script.SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, NoVector);
		return true;

	case 24:
		m_Script.SetAction(CAI_ScriptHandler::ACTION_SWITCHWEAPON, TextToInt(_Text), NoVector);
		return true;

	case 25:
	{
		int Kind = 0;
		if (ParseItemKind(_Text, Kind))
			m_Script.SetAction(CAI_ScriptHandler::ACTION_SWITCHITEM, Kind, NoVector);
		return true;
	}

	case 26:
	case 27:
		m_Script.SetAction((_Impulse == 26) ? CAI_ScriptHandler::ACTION_USEWEAPON : CAI_ScriptHandler::ACTION_USEITEM,
			ClampToInt(TextToFloat(_Text), INT_MIN, INT_MAX), NoVector);
		return true;

	case 28:
		if (CWObject* pTarget = Target())
			m_Script.SetAction(CAI_ScriptHandler::ACTION_MOVETO, 0, pTarget->m_LinkedPos.GetRow(3));
		else
			m_Script.SetVectorAction(CAI_ScriptHandler::ACTION_VECTORMOVE, _Pos);
		return true;

	case 29:
	case 30:
	case 31:
	case 32:
	case 36:
	{
		static const int s_lActions[] = {CAI_ScriptHandler::ACTION_LOOKAT, CAI_ScriptHandler::ACTION_SNAPLOOKAT,
			CAI_ScriptHandler::ACTION_ATTACK, CAI_ScriptHandler::ACTION_AIMAT};
		const int Action = (_Impulse == 36) ? int(CAI_ScriptHandler::ACTION_AGGRESSIVE) : s_lActions[_Impulse - 29];
		m_Script.SetAction(Action, TargetIndex(), NoVector);
		return true;
	}

	case 37:
		// Forget every known agent.
		for (int i = 0; i < m_KB.GetNumAgents(); i++)
			if (CAI_AgentInfo* pInfo = m_KB.GetAgentInfoByIndex(i))
				SetAwarenessNow(*pInfo, CAI_AgentInfo::AWARENESS_UNAWARE, m_pServer->GetGameTick());
		return true;

	case 38:
	case 39:
		for (int e = 0; e < CAI_EventHandler::NUMEVENTS; e++)
			if (_Text == CAI_EventHandler::GetEventName(e))
			{
				if (_Impulse == 38)
					m_Events.DisableEvent(e);
				else
					m_Events.EnableEvent(e);
			}
		return true;

	case 41:
		m_iRank = uint8(std::clamp(TextToInt(_Text), 0, 255));
		return true;
	case 42:
		m_fAwarenessRange = std::max(TextToFloat(_Text), 0.0f);
		return true;
	case 43:
		m_fSightRange = std::max(TextToFloat(_Text), 0.0f);
		return true;
	case 53:
		m_fHearingRange = std::max(TextToFloat(_Text), 0.0f);
		return true;
	case 44:
		m_fFOV = std::max(TextToFloat(_Text) / 360.0f, 0.0f);
		return true;

	case 45:
	case 46:
	case 47:
	case 48:
	case 52:
	case 57:
	{
		const int v = std::clamp(TextToInt(_Text), 0, 100);
		switch (_Impulse)
		{
		case 45: m_iSight = v; break;
		case 46: m_iHearing = int8(v); break;
		case 47: m_iReasoning = int8(v); break;
		case 48: m_iSkill = int8(v); break;
		case 52: m_iHitRatio = int8(v); break;
		default: m_iPatience = int8(v); break;
		}
		return true;
	}

	case 49:
		// Seconds to ticks, within the member's range.
		m_iReaction = int8(ClampToInt(fp64(TextToFloat(_Text)) * 20.0, 0, 127));
		return true;
	case 50:
	{
		const fp32 Range = std::max(TextToFloat(_Text), 0.0f);
		m_fSqrActivationRange = Range * Range;
		return true;
	}
	case 51:
		m_fDefaultHeading = TextToFloat(_Text) / 360.0f;
		return true;
	case 54:
	{
		const fp32 Speed = TextToFloat(_Text);
		if (Speed != 0.0f)
			m_fIdleSpeed = Speed;
		else
			m_fIdleSpeed = (_Text.CompareNoCase("WALK") == 0) ? GetMaxSpeedWalk() : GetMaxSpeedForward();
		return true;
	}

	case 55:
	{
		const int n = TextToInt(_Text);
		if (n <= 0)
			m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_KILL, 0, 0, -1, int16(iChar)), iChar);
		else
		{
			const int64 Change = int64(n) - int64(GetHealth());
			m_pServer->Message_SendToObject(
				CWObject_Message(OBJMSG_CHAR_HEAL, int32(std::clamp<int64>(Change, INT_MIN, INT_MAX))), iChar);
		}
		return true;
	}

	case 56:
		m_KB.ParseAlertness(_Text, true);
		return true;
	case 58:
	{
		const fp32 Range = TextToFloat(_Text);
		m_fSqrMeetingRange = Range * Range;
		return true;
	}

	case 59:
		m_Actions.AddActionByName(_Text);
		return true;
	case 60:
		m_Actions.DisableActionByName(_Text);
		return true;

	case 96:
	case 97:
	case 98:
	case 99:
	case 100:
		if (!m_spPersonality || m_spPersonality->m_PersonalityCode != _Impulse)
			if (spCAI_Personality spNew = CAI_Personality::CreatePersonality(_Impulse, this))
				m_spPersonality = spNew;
		return true;

	case 110:
	case 111:
	case 112:
	case 113:
	case 114:
	case 115:
	case 116:
	case 117:
	case 118:
		// A scripted order kept with its target; without a target it has no effect.
		if (const int iTarget = TargetIndex())
			m_Script.SetHold(iTarget, _Impulse);
		return true;

	case 121:
	{
		// Break off melee: the game's definition of the action, else the built-in one,
		// as the scripted action, which the acting tick hands to the action handler.
		spCAI_Action spAction;
		if (CAI_ResourceHandler* pResources = GetAIResources())
			if (CAI_ActionDefinition* pDefinition = pResources->GetActionDefinition(CStr("MELEEBREAKOFF")))
				spAction = m_Actions.CreateAction(pDefinition);
		if (!spAction)
			spAction = CAI_Action::CreateAction(CAI_Action::MELEEBREAKOFF, &m_Actions);
		if (spAction)
		{
			spAction->SetParameter(CAI_Action::PARAM_PRIO, 240);
			spAction->SetParameter(IMPULSE_BREAKOFF_TEXTPARAM, _Text);
			spAction->SetParameter(CAI_Action::PARAM_OBJECTIVES, 7);
			m_spScriptAction = spAction;
		}
		m_Script.Clear();
		return true;
	}

	case 122:
		if (const int iTarget = TargetIndex())
		{
			CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(iTarget);
			if (!pInfo)
				pInfo = m_KB.AddAgent(iTarget, 0, 0, 0, CAI_AgentInfo::RELATION_ENEMY);
			if (pInfo)
				pInfo->SetRelation(CAI_AgentInfo::RELATION_ENEMY);
		}
		return true;

	case 123:
		m_GuardReleaseTick = 0;
		return true;

	default:
		return false;
	}
}

// ---------------------------------------------------------------------------------
// Script-only mode of every AI
// ---------------------------------------------------------------------------------
namespace
{
void SendToAllAIs(CWorld_Server* _pServer, int _Msg)
{
	if (!_pServer)
		return;
	CAI_WorldContext* pContext = CAI_WorldContext::Find(_pServer);
	if (!pContext)
		return;
	// A copy: a receiver may change the list.
	const CAI_IDList& lAll = pContext->GetAllAIs(_pServer);
	TList_Vector<int> liAgents;
	for (int i = 0; i < lAll.Len(); i++)
		if (lAll.IsValid(i))
			liAgents.Add(lAll.Get(i));
	for (int i = 0; i < liAgents.Len(); i++)
		_pServer->Message_SendToObject(CWObject_Message(_Msg, 0), liAgents[i]);
}
} // namespace

void CAI_Core::SetScriptOnlyAll(CWorld_Server* _pServer)
{
	SendToAllAIs(_pServer, OBJMSG_AI_SCRIPTONLY);
}

void CAI_Core::ClearScriptOnlyAll(CWorld_Server* _pServer)
{
	SendToAllAIs(_pServer, OBJMSG_AI_CLEARSCRIPTONLY);
}

// ---------------------------------------------------------------------------------
// Bot controls
// ---------------------------------------------------------------------------------
int CAI_Core::OnBotControl(CControlFrame* _pOut, int _Flags, int _iOther)
{
	MSCOPE(CAI_Core::OnBotControl, AI);
	(void)_iOther;
	if (!IsValid(false) || !m_pServer)
		return 0;

	static const struct
	{
		int m_Flag;
		const char* m_pText;
	} s_lMoves[] = {{0x1, "Bot moving forward"}, {0x2, "Bot moving backward"}, {0x4, "Bot moving left"},
		{0x8, "Bot moving right"}, {0x10, "Bot moving up"}, {0x20, "Bot moving down"}};
	for (const auto& Move : s_lMoves)
		if (_Flags & Move.m_Flag)
			DebugText(Move.m_pText);

	int Yaw = 0, Pitch = 0;
	if (_Flags & 0x100)
		DebugText("Bot looking left"), Yaw -= 1;
	if (_Flags & 0x200)
		DebugText("Bot looking right"), Yaw += 1;
	if (_Flags & 0x400)
		DebugText("Bot looking up"), Pitch += 1;
	if (_Flags & 0x800)
		DebugText("Bot looking down"), Pitch -= 1;
	m_DeviceLook.Use(0.0f, fp32(Pitch) * 0.05f, fp32(Yaw) * 0.05f);

	if (_Flags & 0x40)
		m_DeviceJump.Use();
	if (_Flags & 0x80)
		m_DeviceStance.Use(CAI_Device_Stance::STANCE_CROUCH, false);
	if (_Flags & 0x1000)
		m_DeviceWeapon.Use(1, -1);
	if (_Flags & 0x20000)
		m_DeviceWeapon.Use(2, -1);
	if ((_Flags & 0x40000) && !IsValid(true))
	{
		OnDeath(true);
		Init(m_pCharacter, m_pServer);
	}
	if (_Flags & 0x80000)
	{
		// The navigation cells around the character, coloured by their flags.
		CWorld_BlockNav* pGrid = m_pServer->GetBlockNav();
		if (pGrid && m_pCharacter)
		{
			TVector3Int16 Cell;
			pGrid->GetGridPos(Cell, m_pCharacter->m_LinkedPos.GetRow(3));
			if (Cell.x >= 0)
				for (int z = -BOTCONTROL_NAVCELLRANGE; z <= BOTCONTROL_NAVCELLRANGE; z++)
					for (int y = -BOTCONTROL_NAVCELLRANGE; y <= BOTCONTROL_NAVCELLRANGE; y++)
						for (int x = -BOTCONTROL_NAVCELLRANGE; x <= BOTCONTROL_NAVCELLRANGE; x++)
						{
							const TVector3Int16 c(int16(Cell.x + x), int16(Cell.y + y), int16(Cell.z + z));
							CVec3Dfp32 Pos;
							pGrid->GetWorldPos(Pos, c);
							if (!IsNoPos(Pos))
								DrawNavCell(pGrid->GetCellValue(c.x, c.y, c.z), Pos.x, Pos.y, Pos.z, m_pServer, 10.0f);
						}
		}
	}
	if ((_Flags & 0x10000) && m_pCharacter)
	{
		OnRefresh(false);
		if (CControlFrame* pFrame = GetControlFrame(); pFrame && _pOut)
			*_pOut = *pFrame;
	}
	return 1;
}
