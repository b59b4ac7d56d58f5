// The AI controller's tick. The character calls OnRefresh once per server tick from
// its control pump: a full refresh when the AI drives the character, a passive one
// when a player or another controller does. The full refresh resets the devices for
// the tick and lets the AI decide through them; both kinds keep the timers running,
// and every AI of a non-player character adds how busy it was to the world's activity
// total, from which the AIs draw their permission to act in the next tick.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WObjCore.h"

#include <algorithm>

namespace
{
// The bot has reached the debugger's target within 100 units.
constexpr fp32 BOTTARGET_SQRREACHED = 10000.0f;
} // namespace

void CAI_Core::OnRefresh(bool _bPassive)
{
	MSCOPE(CAI_Core::OnRefresh, AI);
	if (!m_pCharacter || !m_pServer)
		return;
	// The refresh may destroy its own character, whose reference may be the last one
	// to this core: a held core stays alive until the refresh has returned.
	spCAI_Core spKeepAlive;
	if (MRTC_ReferenceCount() > 0)
		spKeepAlive = this;

	CAI_WorldContext* pContext = GetWorldContext();
	m_DebugText = CStr();
	OnDebug();
	m_RefreshStart = pContext->GetClock()->GetCycles();

	m_CharacterFlag = uint8(m_pCharacter->AI_IsFlyer());
	m_iCharacterIndex = m_pCharacter->m_iObject;
	m_iActivityLevel = 0;
	m_fOwnHeading = -1.0f;

	if (!IsValid(true))
	{
		// A character found dead stops being alive once; a core that was running is
		// bound afresh on every invalid tick until it is valid again.
		if (m_bAlive && !m_pCharacter->AI_IsAlive())
		{
			m_Events.RaiseEvent(CAI_EventHandler::ON_DIE, 0);
			m_bAlive = 0;
			m_Script.Clear();
			UnregisterAI();
		}
		if (m_bReinit)
		{
			OnDeath(true);
			Init(m_pCharacter, m_pServer);
		}
		return;
	}

	if (m_bFirstRefresh)
		OnFirstRefresh();

	m_iAITick++;
	const bool bPaused = m_pCharacter->AI_IsStateLocked();

	if (!bPaused && (!_bPassive || m_iAITick % 10 == 0))
		m_KB.OnRefresh();
	ForgetStaleInitiativeHolder();

	if (!_bPassive)
		OnFullRefresh(bPaused);

	m_fMovedDistance = -1.0f;

	// The destroy timer may remove the character: what the rest of the tick needs of
	// it is read before.
	const bool bPlayer = IsPlayer(m_pCharacter->m_iObject);
	if (!RefreshDestroyTimer())
	{
		// The object is gone: nothing of the character is touched again.
		if (!bPlayer)
			pContext->m_Activity.Add(m_iActivityLevel, m_pServer->GetGameTick());
		m_RefreshCycles = fp64(pContext->GetClock()->GetCycles()) - fp64(m_RefreshStart);
		return;
	}
	RefreshLifeDrain();

	if (m_PendingEvent != NOEVENT)
	{
		const int Event = m_PendingEvent;
		const int Param = m_PendingEventParam;
		m_PendingEvent = NOEVENT;
		m_PendingEventParam = 0;
		m_Events.RaiseEvent(Event, Param);
	}
	BotGoTo();

	if (!bPlayer)
		pContext->m_Activity.Add(m_iActivityLevel, m_pServer->GetGameTick());

	m_RefreshCycles = fp64(pContext->GetClock()->GetCycles()) - fp64(m_RefreshStart);
}

void CAI_Core::OnFirstRefresh()
{
	if (!m_bSpawned)
		OnSpawnWorld();
	m_bAlive = 1;
	m_bReinit = 1;
	m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_FIRSTREFRESH), m_pCharacter->m_iObject);
	m_KB.OnSpawn();
	m_Weapons.SelectWieldedWeapon();
	m_Items.SelectFirstValidItem();
	OnActivationCheck();

	// The game may run its AIs on scripts only.
	m_bScriptOnly = 0;
	try
	{
		if (CRegistry* pGame = m_pServer->Registry_GetGame())
			m_bScriptOnly = (pGame->GetValuei("AI_SCRIPTONLY", 0) != 0) ? 1 : 0;
	}
	catch (CCException&)
	{
		// No game registry: the exception has been logged; the AI acts on its own.
	}
	m_Events.RaiseEvent(CAI_EventHandler::ON_SPAWN, 0);
	// The other AIs may want to know this one.
	SendToTeamsOrAll(1, CWObject_Message(OBJMSG_AI_ANNOUNCE, 0, 0, int16(m_pCharacter->m_iObject)));
	m_bFirstRefresh = 0;
}

void CAI_Core::OnFullRefresh(bool _bPaused)
{
	// How much the AI may do, and whether it wakes or falls asleep.
	UpdateActionLevel();
	if (OnActivationCheck())
		OnDeactivationCheck();

	for (CAI_Device* pDevice : m_lpDevices)
		pDevice->OnRefresh();

	if (!m_spBehaviour)
		m_spBehaviour = DefaultBehaviour();
	if (!m_spPersonality)
		m_spPersonality = CAI_Personality::CreatePersonality(CAI_Personality::NORMAL, this);

	if (!_bPaused)
	{
		if (m_fDefaultHeading == FLT_MAX)
			m_fDefaultHeading = GetOwnHeading();
		if (m_iAITick % 20 == 0)
			UpdateSkillFactor();
		m_Weapons.OnRefresh();
		m_Items.OnRefresh();
		m_Events.OnRefresh();
		m_bResetLookTargets = 1;
		OnTakeAction();
		// An explore behaviour that looks into the threat keeps it; otherwise a threat
		// being investigated is forgotten once the investigation is over.
		if (m_bInvestigating)
		{
			CAI_Behaviour* pSub = m_spBehaviour ? m_spBehaviour->GetSubBehaviour() : nullptr;
			if (pSub && pSub->GetType() == CAI_Behaviour::EXPLORE)
				m_bThreatPosNew = 0;
			else
				ClearThreatInfo();
		}
		else
			m_bThreatPosNew = 0;
	}

	if (m_bResetLookTargets)
	{
		m_lLookTargets[0] = -1.0f;
		m_lLookTargets[1] = -1.0f;
	}

	m_LastCharPos = m_pCharacter->m_LinkedPos.GetRow(3);
	// The path search and the path drawn while the debugger draws.
	CAI_WorldContext* pContext = GetWorldContext();
	if (pContext->m_bDebugRender)
	{
		m_Pathfinder.DebugRender(m_pServer);
		m_Path.DebugRender(m_LastCharPos, m_pServer);
	}
	m_iActivityLevel = std::max(m_iActivityLevel, 1);
}

bool CAI_Core::RefreshDestroyTimer()
{
	if (m_iDestroyTimer > 0)
		m_iDestroyTimer--;
	else if (m_iDestroyTimer == 0)
	{
		// The character may be gone after this: nothing of it is touched again.
		m_iDestroyTimer = -1;
		m_Events.RaiseEvent(CAI_EventHandler::ON_DIE, 0);
		OnDeath(true);
		m_pServer->Object_Destroy(m_pCharacter->m_iObject);
		// The character may be freed with its object: this core, which may outlive it
		// for the rest of the refresh, no longer knows it.
		m_pCharacter = nullptr;
		return false;
	}
	return true;
}

void CAI_Core::RefreshLifeDrain()
{
	if (m_iLifeTimer < 0 || m_iLifeDrain == 0)
		return;
	if (m_iLifeTimer > 0)
	{
		m_iLifeTimer--;
		return;
	}
	if (m_iAITick % std::max(1, m_iLifeDrainInterval) != 0)
		return;
	const int iChar = m_pCharacter->m_iObject;
	if (m_iLifeDrain < 1)
		m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_HEAL, -m_iLifeDrain), iChar);
	else
	{
		m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_APPLYDAMAGE, m_iLifeDrain), iChar);
		if (m_pCharacter->AI_GetRPGAttribute(0) <= 0)
			m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_KILL, 0, 0, -1, int16(iChar)), iChar);
	}
}

void CAI_Core::BotGoTo()
{
	CAI_WorldContext* pContext = GetWorldContext();
	if (!pContext || !pContext->m_bBotTarget || !m_pCharacter || !m_pCharacter->AI_IsBot())
		return;
	const CVec3Dfp32 Target = pContext->m_BotTarget;
	if (m_pCharacter->m_LinkedPos.GetRow(3).DistanceSqr(Target) < BOTTARGET_SQRREACHED)
	{
		// Arrived: the bot stops there, and no script order is left.
		m_Script.Clear();
		ResetPathSearch(true);
		m_Destination = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
		return;
	}
	OnMove(Target, -1.0f, true);
}
