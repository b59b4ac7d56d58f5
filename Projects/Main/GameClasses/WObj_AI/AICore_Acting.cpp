// The core's acting: the tick of acting (the scripted action or the behaviour, gated
// by the action level drawn from how busy all AIs were in the previous tick), aiming by
// angles, the reaction to damage, death and re-initialisation, the spawn step, the
// activation state, the initiative between the agents attacking this AI, target names,
// the path priority, the tension queries and the wave and team services.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"

#include <algorithm>
#include <vector>

namespace
{
// FLT_MAX in all three coordinates stands for "no position". IsNoPos compares exactly, which works
// because the marker is assigned and not computed; a point with one or two such coordinates is
// still taken as a position.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _Pos)
{
	return _Pos.x == FLT_MAX && _Pos.y == FLT_MAX && _Pos.z == FLT_MAX;
}

// Scales the random number to 0.._Range with the fraction cut off. A draw of MRTC_RAND_MAX gives
// _Range itself, so callers that use the result as an index clamp it to count - 1.
int RandomUpTo(int _Range)
{
	return int(fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX) * fp32(_Range));
}
} // namespace

// ---------------------------------------------------------------------------------
// Aiming
// ---------------------------------------------------------------------------------
void CAI_Core::OnStub54(fp32, fp32, int) {}

void CAI_Core::AimAtPosition(const CVec3Dfp32& _Pos, int _Value, bool _bNoElevation)
{
	// Both angles are taken from this one point, so heading and elevation belong to the same line
	// of aim. _bNoElevation keeps the aim level however high or low the target is.
	const CVec3Dfp32 Aim = GetAimPosition();
	const fp32 Heading = HeadingToPosition(Aim, _Pos, FLT_MAX, 0.0f);
	const fp32 Elevation = _bNoElevation ? 0.0f : ElevationToPosition(Aim, _Pos, FLT_MAX, 0.0f);
	OnStub54(Heading, Elevation, _Value);
}

// ---------------------------------------------------------------------------------
// Action level
// ---------------------------------------------------------------------------------
int CAI_Core::GetActionLevelRenewal(int _Level)
{
	// How many ticks a newly set level holds before the regular update may change it: 20 to 100
	// for level 1, 50 to 100 for level 2, 100 to 200 for level 3 and 10 to 60 for the rest, level
	// 0 among them. The random part keeps AIs that changed level together from all changing again
	// on the same tick.
	switch (_Level)
	{
	case 1: return 20 + RandomUpTo(80);
	case 2: return 50 + RandomUpTo(50);
	case 3: return 100 + RandomUpTo(100);
	default: return 10 + RandomUpTo(50);
	}
}

void CAI_Core::SetActionLevel(int _Level, bool _bForce)
{
	// Asking for the current level returns before the hold tick is touched, so repeating a request
	// does not prolong it. _bForce skips the hold below, but not this test.
	if (!m_pServer || _Level == m_iActionLevel)
		return;
	const int Now = m_pServer->GetGameTick();
	if (!_bForce && Now <= m_iActionLevelTick)
		return;
	m_iActionLevel = _Level;
	m_iActionLevelTick = Now + GetActionLevelRenewal(_Level);
}

void CAI_Core::UpdateActionLevel()
{
	CAI_WorldContext* pContext = GetWorldContext();
	// Runs on every tenth AI tick, and only once the hold set by SetActionLevel has run out.
	if (!m_pServer || !pContext || (m_iAITick % 10) != 0 || m_pServer->GetGameTick() <= m_iActionLevelTick)
		return;
	const int Total = pContext->m_Activity.m_PrevSum;
	// The busier the AIs were, the lower the level: a sum of 20 gives 3, 21 gives 2, 41 gives 1
	// and 61 gives 0. An ally of the player gets one level more, up to 3, so with a sum of 70 it
	// still gets level 1 where others get 0 and idle.
	int Level = Total < 21 ? 3 : Total < 41 ? 2 : Total < 61 ? 1 : 0;
	if (m_KB.IsPlayerAlly())
		Level = std::min(Level + 1, 3);
	SetActionLevel(Level, false);
}

// ---------------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------------
void CAI_Core::OnTakeDamage(int _iAttacker, int _Damage, int _Type)
{
	(void)_Type;
	// The damage is not yet taken off this health, so the tests below work with Health - _Damage.
	// With a maximum of 100 the limit is 25: a hit of 20 at health 40 leaves 20 and also raises
	// ON_BADLY_INJURED.
	const int Health = GetHealth();
	m_Events.RaiseEvent(CAI_EventHandler::ON_SURPRISED, _iAttacker);
	m_Events.RaiseEvent(CAI_EventHandler::ON_INJURED, _iAttacker);
	if (Health - _Damage < GetMaxHealth() / 4)
		m_Events.RaiseEvent(CAI_EventHandler::ON_BADLY_INJURED, _iAttacker);
	SetActivationState(2);
	// Sets the level directly, so a hit AI reacts at full level even while a lower level is still
	// held. An AI already at 3 keeps its current hold tick.
	if (m_iActionLevel != 3)
	{
		m_iActionLevel = 3;
		m_iActionLevelTick = (m_pServer ? m_pServer->GetGameTick() : 0) + GetActionLevelRenewal(3);
	}
	// m_bImmortal is used as a number, the health the character must not fall below. The heal
	// makes up the shortfall in advance: with a floor of 10, health 30 and damage 50 it is 10 + 50
	// - 30 = 30, and 30 + 30 - 50 leaves 10.
	if (m_bImmortal > 0 && Health - _Damage < m_bImmortal && m_pServer && m_pCharacter)
		m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_HEAL, m_bImmortal + _Damage - Health),
			m_pCharacter->m_iObject);
	m_KB.OnTakeDamage(_iAttacker);
}

// ---------------------------------------------------------------------------------
// Activation
// ---------------------------------------------------------------------------------
bool CAI_Core::IsActive()
{
	// States 2 and 3 count as awake, state 1 as asleep.
	return m_iActivationState > 1;
}

bool CAI_Core::SetActivationState(int _State)
{
	// ACTIVATION_ALWAYS is final: once it is set, no later call changes the state, and the caller
	// is told so by false.
	if (m_iActivationState == ACTIVATION_ALWAYS)
		return false;
	// State 2 restarts the activation time on each call, state 3 only on entry. The attack code
	// may therefore set 3 again and again without pushing back the moment at which
	// OnDeactivationCheck lets the AI sleep.
	if (_State == 2 || (_State == 3 && m_iActivationState != 3))
		m_iActivationTick = m_pServer ? m_pServer->GetGameTick() : 0;
	m_iActivationState = _State;
	return true;
}

// ---------------------------------------------------------------------------------
// Initiative
// ---------------------------------------------------------------------------------
bool CAI_Core::IsPressingHolder()
{
	// The holder blocks others only while it is a valid agent and this AI's knowledge says it is
	// targeting this AI. One that has gone or turned to another target loses its claim without
	// having to release it.
	if (m_iInitiativeHolder <= 0 || !IsValidAgent(m_iInitiativeHolder))
		return false;
	CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(m_iInitiativeHolder);
	return pInfo && pInfo->IsTargetingMe();
}

bool CAI_Core::RequestInitiative(int _iAgent, int* _piPrevious)
{
	MSCOPE(CAI_Core::RequestInitiative, AI);
	const int Now = m_pServer ? m_pServer->GetGameTick() : 0;
	// A request by the present holder, or one made while no holder is pressing, skips this block
	// and is granted.
	if (m_iInitiativeHolder > 0 && m_iInitiativeHolder != _iAgent && IsPressingHolder())
	{
		if (!m_bInitiativeYield || !m_pServer)
			return false;
		CWObject* pRequester = m_pServer->Object_Get(_iAgent);
		CWObject* pHolder = m_pServer->Object_Get(m_iInitiativeHolder);
		if (!pRequester || !pHolder || SqrDistanceToAgent(pRequester) <= SqrDistanceToAgent(pHolder))
			return false;
	}
	else if (_piPrevious)
		*_piPrevious = m_iInitiativeHolder;
	SetInitiativeHolder(_iAgent);
	m_iInitiativeTick = Now;
	// A yield belongs to the holder that offered it; the new holder starts without one.
	m_bInitiativeYield = 0;
	return true;
}

void CAI_Core::ReleaseInitiative(int _iAgent, bool _bYield)
{
	// Only the current holder can give the initiative up, so a late release from an earlier holder
	// does not take it from its successor.
	if (_iAgent <= 0 || _iAgent != m_iInitiativeHolder)
		return;
	if (_bYield)
	{
		// Yielding keeps the holder and the tick in place; it merely lets RequestInitiative
		// consider another agent while this one is still pressing.
		m_bInitiativeYield = 1;
		return;
	}
	SetInitiativeHolder(0);
	m_iInitiativeTick = m_pServer ? m_pServer->GetGameTick() : 0;
}

int CAI_Core::GetInitiativeHolder()
{
	return m_iInitiativeHolder;
}

int CAI_Core::GetInitiativeReleaseTick()
{
	// The tick is stamped by a grant as well as by a full release, so while an agent holds the
	// initiative this is the tick at which it was granted.
	return m_iInitiativeTick;
}

bool CAI_Core::HasInitiativeHolder(int _iAgent)
{
	// True when somebody other than _iAgent holds the initiative and is still pressing; the
	// agent's own hold does not count.
	return _iAgent != m_iInitiativeHolder && IsPressingHolder();
}

// ---------------------------------------------------------------------------------
// Path priority
// ---------------------------------------------------------------------------------
int CAI_Core::GetPathPrio()
{
	MSCOPE(CAI_Core::GetPathPrio, AI);
	// A stored priority from 1 to 254 is reused until the next AI tick divisible by ten, which
	// spares the loop over the players. The values 0 and 255 are worked out anew on each call, so
	// waking up or ceasing to be an ally takes effect at once.
	if (m_iPathPrio >= 1 && m_iPathPrio <= 254 && (m_iAITick % 10) != 0)
		return m_iPathPrio & 0xff;
	// Cleared first, so the early return leaves no old priority behind.
	m_iPathPrio = 0;
	if (!m_pServer || !IsValid(true) || !IsActive())
		return 0;
	if (m_KB.IsPlayerAlly())
	{
		m_iPathPrio = 255;
		return 255;
	}
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	fp32 Nearness = 0.0f;
	int nCounted = 0;
	const int nPlayers = m_pServer->Player_GetNum();
	for (int i = 0; i < nPlayers; i++)
	{
		const int iPlayer = m_pServer->Player_GetObjectIndex(i);
		CWObject_Interface_AI* pPlayer = GetInterfaceAI(iPlayer);
		if (!pPlayer || iPlayer == m_pCharacter->m_iObject || !pPlayer->AI_IsAlive() || pPlayer->AI_IsBot())
			continue;
		// Preset to the marker, so a player that answers without filling in a position comes out
		// far beyond the range below.
		CVec3Dfp32 Pos = g_NoPos;
		CWObject_Message Msg(OBJMSG_CHAR_GETPOSITION);
		Msg.m_pParam0 = &Pos;
		if (!m_pServer->Message_SendToObject(Msg, iPlayer))
			continue;
		const fp32 d = Own.DistanceSqr(Pos);
		// A player within 1000 units adds between 0 and 1, falling with the squared distance: at
		// 500 units d is 250000 and adds 0.75. Players farther off add nothing but are still
		// counted, so a second, distant player halves the average to 0.375.
		if (d < 1000000.0f)
			Nearness += 1.0f - d * 0.000001f;
		nCounted++;
	}
	if (nCounted > 1)
		Nearness /= fp32(nCounted);
	const int Prio = m_spBehaviour ? m_spBehaviour->GetPathPrio(Nearness) : 0;
	// Clamped before it is stored, so the result fits the low byte that is returned.
	m_iPathPrio = int16(std::clamp(Prio, 0, 255));
	return m_iPathPrio & 0xff;
}

// ---------------------------------------------------------------------------------
// Waking and sleeping
// ---------------------------------------------------------------------------------
bool CAI_Core::OnActivationCheck()
{
	MSCOPE(CAI_Core::OnActivationCheck, AI);
	// A running script makes the AI count as awake without changing its activation state.
	if (IsActive() || m_Script.IsActive())
		return true;
	if (!m_pServer || !m_pCharacter || (m_pServer->GetGameTick() % 10) != 0)
		return false;
	const int nPlayers = m_pServer->Player_GetNum();
	// State 1 is what OnDeactivationCheck sets. From it an AI wakes only when it sees a player,
	// while the other sleeping state below needs just a living player in range.
	if (m_iActivationState == 1)
	{
		for (int i = 0; i < nPlayers; i++)
		{
			const int iPlayer = m_pServer->Player_GetObjectIndex(i);
			if (iPlayer <= 0)
				continue;
			CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(iPlayer);
			// For a player the AI already knows, its knowledge answers; for the others a visible
			// point is searched for.
			const bool bSeen = pInfo ? pInfo->CanSee() : !IsNoPos(FindVisiblePoint(iPlayer, false));
			if (bSeen)
				return SetActivationState(2), true;
		}
		return false;
	}
	if (IsPlayer(m_pCharacter->m_iObject))
	{
		// A character that is itself a player stays active for good, as SetActivationState refuses
		// later changes.
		SetActivationState(ACTIVATION_ALWAYS);
		return true;
	}
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	for (int i = 0; i < nPlayers; i++)
	{
		const int iPlayer = m_pServer->Player_GetObjectIndex(i);
		CWObject_Interface_AI* pPlayer = GetInterfaceAI(iPlayer);
		if (!pPlayer || !pPlayer->AI_IsAlive())
			continue;
		if (Own.DistanceSqr(pPlayer->m_LinkedPos.GetRow(3)) < m_fSqrActivationRange)
			return SetActivationState(2), true;
	}
	return false;
}

bool CAI_Core::OnDeactivationCheck()
{
	// Only state 3 can fall asleep, and not while a scripted action is pending.
	if (!m_pServer || (m_iAITick % 10) != 0 || m_iActivationState != 3 || m_spScriptAction)
		return false;
	// Both conditions are needed to stay awake here: the time has not run out and the action level
	// is 3. Activated at tick 1000 with a time of 200, a level 3 AI stays up through tick 1200; at
	// level 2 it may sleep earlier.
	if (m_iActivationTick + m_iActivationTime >= m_pServer->GetGameTick() && m_iActionLevel >= 3)
		return false;
	const int nPlayers = m_pServer->Player_GetNum();
	for (int i = 0; i < nPlayers; i++)
	{
		const int iPlayer = m_pServer->Player_GetObjectIndex(i);
		// One visible player is enough to keep the AI awake, even after its time is up.
		if (iPlayer > 0 && !IsNoPos(FindVisiblePoint(iPlayer, false)))
			return false;
	}
	SetActivationState(1);
	// The path search is dropped too, so the AI does not wake with a path to an old destination.
	ResetPathSearch(true);
	return true;
}

// ---------------------------------------------------------------------------------
// Target names
// ---------------------------------------------------------------------------------
void CAI_Core::AddObjectsByName(const CStr& _Name, CWorld_Server* _pServer, TList_Vector<int>& _liObjects)
{
	if (!_pServer)
		return;
	try
	{
		CWS_SelectionScope Sel(_pServer);
		_pServer->Selection_AddTarget(Sel.m_iSel, _Name.Str());
		const uint16* piObj = nullptr;
		const int n = _pServer->Selection_Get(Sel.m_iSel, &piObj);
		// The indices are copied while the selection scope is still open, and appended: what the
		// caller's list already held stays.
		for (int i = 0; i < n; i++)
			_liObjects.Add(int(piObj[i]));
	}
	catch (const CCException&)
	{
		// A failed selection adds nothing.
	}
}

int CAI_Core::AddAllPlayers(TList_Vector<int>& _liObjects)
{
	if (!m_pServer)
		return 0;
	int nAdded = 0;
	const int nPlayers = m_pServer->Player_GetNum();
	for (int i = 0; i < nPlayers; i++)
	{
		const int iPlayer = m_pServer->Player_GetObjectIndex(i);
		CWObject* pObj = m_pServer->Object_Get(iPlayer);
		if (!pObj || IsBotObject(pObj))
			continue;
		_liObjects.Add(iPlayer);
		// Counts the players added by this call, not the length of the list, which may have held
		// entries before.
		nAdded++;
	}
	return nAdded;
}

int CAI_Core::GetNearestPlayer()
{
	if (!m_pServer || !m_pCharacter)
		return 0;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	// 0 is the answer when no player qualifies, so callers must test for it.
	int iBest = 0;
	fp32 Best = FLT_MAX;
	const int nPlayers = m_pServer->Player_GetNum();
	for (int i = 0; i < nPlayers; i++)
	{
		const int iPlayer = m_pServer->Player_GetObjectIndex(i);
		CWObject* pObj = m_pServer->Object_Get(iPlayer);
		if (!pObj || IsBotObject(pObj))
			continue;
		const fp32 d = Own.DistanceSqr(pObj->m_LinkedPos.GetRow(3));
		if (d < Best)
		{
			Best = d;
			iBest = iPlayer;
		}
	}
	return iBest;
}

CWObject* CAI_Core::GetSingleTarget(int _iActivator, const CStr& _Name, int _iSelf)
{
	MSCOPE(CAI_Core::GetSingleTarget, AI);
	if (!m_pServer)
		return nullptr;
	// A target without a name means the activator.
	if (_Name.Len() == 0)
		return m_pServer->Object_Get(_iActivator);
	// Names starting with '$' are keywords and are not looked up among the objects; an unknown one
	// ends in nullptr.
	if (_Name.Str()[0] == '$')
	{
		if (_Name.CompareNoCase("$activator") == 0)
			return m_pServer->Object_Get(_iActivator);
		if (_Name.CompareNoCase("$this") == 0)
			return m_pServer->Object_Get(_iSelf);
		const int nPlayers = m_pServer->Player_GetNum();
		if (_Name.CompareNoCase("$player") == 0)
		{
			CWObject* pBest = nullptr;
			fp32 Best = FLT_MAX;
			// Without a character there is no place to measure from. The distances then overflow
			// to infinity and none is smaller than another, so the !pBest test below picks the
			// first player that has an object.
			const CVec3Dfp32 Own = m_pCharacter ? m_pCharacter->m_LinkedPos.GetRow(3) : g_NoPos;
			for (int i = 0; i < nPlayers; i++)
			{
				CWObject* pObj = m_pServer->Object_Get(m_pServer->Player_GetObjectIndex(i));
				const fp32 d = pObj ? Own.DistanceSqr(pObj->m_LinkedPos.GetRow(3)) : FLT_MAX;
				if (pObj && (!pBest || d < Best))
				{
					pBest = pObj;
					Best = d;
				}
			}
			return pBest;
		}
		if (_Name.CompareNoCase("$allplayers") == 0 && nPlayers > 0)
		{
			// Starts at a random player and goes once round the ring, so a slot without an object
			// passes the choice to the next. With four players and a start of 3 the order is 3, 0,
			// 1, 2.
			const int iStart = std::min(RandomUpTo(nPlayers), nPlayers - 1);
			for (int k = 0; k < nPlayers; k++)
				if (CWObject* pObj = m_pServer->Object_Get(m_pServer->Player_GetObjectIndex((iStart + k) % nPlayers)))
					return pObj;
		}
		return nullptr;
	}
	TList_Vector<int> liCandidates;
	AddObjectsByName(_Name, m_pServer, liCandidates);
	const int n = liCandidates.Len();
	if (n == 0)
		return nullptr;
	// A single match is returned whether alive or not, in line with the fallback below.
	if (n == 1)
		return m_pServer->Object_Get(liCandidates[0]);
	// Draws candidates at random without repeating any until one is alive. The first object drawn
	// is remembered, so a name that matches only dead objects still yields a target.
	std::vector<bool> lbTried(size_t(n), false);
	CWObject* pFirst = nullptr;
	for (int nLeft = n; nLeft > 0; nLeft--)
	{
		// A random one among those not yet tried.
		int k = std::min(RandomUpTo(nLeft), nLeft - 1);
		int iPick = 0;
		// k counts only the untried entries, since k-- is not reached for a tried one. With four
		// candidates, entry 1 tried and k = 1, the walk passes 0, skips 1 and stops at 2. As k is
		// below nLeft, an untried entry is found before the end.
		while (lbTried[size_t(iPick)] || k-- > 0)
			iPick++;
		lbTried[size_t(iPick)] = true;
		CWObject* pObj = m_pServer->Object_Get(liCandidates[iPick]);
		if (!pFirst)
			pFirst = pObj;
		if (pObj && IsAliveObject(pObj))
			return pObj;
	}
	return pFirst;
}

// ---------------------------------------------------------------------------------
// Tension
// ---------------------------------------------------------------------------------
fp32 CAI_Core::GetTension()
{
	if (!IsValid(false) || !m_pServer)
		return 0.0f;
	const CAI_IDList* pAll = GetAllAgents();
	if (!pAll)
		return 0.0f;
	for (int i = 0; i < pAll->Len(); i++)
	{
		const int iAgent = pAll->Get(i);
		// The list can contain empty slots, marked by GetEmpty().
		if (iAgent == pAll->GetEmpty() || iAgent == m_pCharacter->m_iObject)
			continue;
		CAI_Core* pOther = GetAI(iAgent);
		// The question is put to the others' knowledge: does another AI know this character, count
		// it as hostile and see it? One such AI is enough, so the result is either 0 or 1.
		CAI_AgentInfo* pInfo = pOther ? pOther->m_KB.GetAgentInfo(m_pCharacter->m_iObject) : nullptr;
		if (pInfo && pInfo->m_Awareness > 2 && pInfo->m_Relation > 6 && pInfo->CanSee())
			return 1.0f;
	}
	return 0.0f;
}

// ---------------------------------------------------------------------------------
// Acting
// ---------------------------------------------------------------------------------
void CAI_Core::OnTakeAction()
{
	MSCOPE(CAI_Core::OnTakeAction, AI);
	if (!m_pCharacter)
		return;
	// Control mode 3 leaves the character to what holds it: it stands.
	if (GetOwnControlMode() == 3)
	{
		m_DeviceLook.Use(0.0f, 0.0f, 0.0f);
		Stand();
		return;
	}
	// A level script holds the AI: its handler takes the tick.
	if (m_Script.IsActive())
	{
		m_bScriptControl = 1;
		m_fCurMaxSpeed = GetMaxSpeedForward();
		m_Script.OnTakeAction();
		return;
	}
	// Script-only mode: nothing of the AI's own.
	if (m_bScriptOnly)
	{
		m_DeviceLook.Use(0.0f, 0.0f, 0.0f);
		Stand();
		return;
	}
	// Undoes what the script branch above set, so the AI's own acting runs under its own speed
	// limit again.
	m_bScriptControl = 0;
	m_fCurMaxSpeed = m_fMaxSpeed;
	// Level 0 idles even an awake AI. This comes before the scripted action, which therefore also
	// waits until the level rises.
	if (!IsActive() || m_iActionLevel == 0)
	{
		OnIdle();
		return;
	}
	if (!m_spBehaviour)
		m_spBehaviour = DefaultBehaviour();
	// A scripted action takes the whole tick; the behaviour is kept and resumes once the action is
	// gone.
	if (m_spScriptAction)
	{
		RunScriptAction();
		return;
	}
	// Held for the tick: the behaviour may replace itself.
	spCAI_Behaviour spBehaviour = m_spBehaviour;
	if (spBehaviour)
		spBehaviour->OnTakeAction();
}

void CAI_Core::RunScriptAction()
{
	// Held for the call: dropping it below must not free it while it runs.
	spCAI_Action spAction = m_spScriptAction;
	// The per-tick reset, as the handler gives its locked actions.
	spAction->ClearTaken();
	if (!spAction->IsValid())
	{
		m_spScriptAction = nullptr;
		return;
	}
	// The action handler runs it, locked from its first tick on.
	bool bLocked = false;
	// Looks for this very action object, since locking it a second time would enter it twice.
	for (int i = 0; i < m_Actions.m_LockedActions.GetCount() && !bLocked; i++)
		bLocked = (m_Actions.m_LockedActions.Get(i) == spAction.Get());
	if (bLocked)
	{
		spAction->OnTakeAction();
		spAction->SetTaken();
	}
	else
		m_Actions.LockAction(spAction);
	// The action may have put another one in its place while it ran; the comparison keeps that new
	// one from being dropped with the old.
	if (spAction->IsExpired() && m_spScriptAction == spAction)
		m_spScriptAction = nullptr;
}

// ---------------------------------------------------------------------------------
// Death, re-initialisation and spawning
// ---------------------------------------------------------------------------------
void CAI_Core::OnDeath(bool _bRaiseEvent)
{
	ReleasePath();
	const int iChar = GetCharacterIndex();
	// Only the world's shared state is touched: the character may be on its way out.
	CAI_WorldContext* pContext = m_pServer ? CAI_WorldContext::Find(m_pServer) : nullptr;
	if (pContext && iChar > 0)
		pContext->ReleaseActivityTokens(iChar);
	// m_bAlive lets ON_DIE be raised once however often this is called. The event comes before
	// UnregisterAI, so its handlers still find the AI registered.
	if (_bRaiseEvent && m_bAlive)
	{
		m_Events.RaiseEvent(CAI_EventHandler::ON_DIE, 0);
		m_bAlive = 0;
	}
	if (pContext && iChar > 0)
	{
		pContext->UnregisterAI(iChar);
		const CAI_Phenomenon_Global Own(CAI_Phenomenon(m_pServer, CAI_Phenomenon::UNDEFINED, iChar, -1, false), 1.0f, 1.0f);
		pContext->RemoveGlobalPhenomenon(Own, m_pServer);
	}
}

void CAI_Core::ReInitIfInvalid()
{
	if (IsValid(false))
		return;
	// The old registration and tokens are given back before Init sets the AI up again. This path
	// raises ON_DIE as well if the AI still counted as alive.
	OnDeath(true);
	Init(m_pCharacter, m_pServer);
}

void CAI_Core::OnSpawnWorld()
{
	MSCOPE(CAI_Core::OnSpawnWorld, AI);
	SetBehaviourFromKeys();
	// The template's action entries become the character's actions.
	m_Actions.OnSpawn();
	// The first AI to spawn sizes the pools every AI of the world shares.
	if (CAI_WorldContext* pContext = GetWorldContext())
		pContext->InitPools(m_pServer);
	m_Events.OnPrecacheMessages();
	m_Actions.OnPrecache();
	m_bSpawned = 1;
}

// ---------------------------------------------------------------------------------
// Sounds and teams
// ---------------------------------------------------------------------------------
void CAI_Core::PlayWave(int _iWave)
{
	// A wave requested while the sound device is unavailable is dropped, not queued.
	if (!IsValid(false) || !m_DeviceSound.IsAvailable())
		return;
	m_DeviceSound.UseWaveTicks(_iWave, 20);
}

void CAI_Core::InformTeams(int _iAgent, int _Level, int _Relation)
{
	if (!m_pCharacter)
		return;
	SendToTeamsOrAll(0, CWObject_Message(CAI_EventHandler::OBJMSG_TEAM_INFO, _iAgent, _Level,
							int16(m_pCharacter->m_iObject), int16(_Relation)));
}

// ---------------------------------------------------------------------------------
// Stealth tension
// ---------------------------------------------------------------------------------
int CAI_Core::GetStealthTension()
{
	if (!IsValid(false) || !m_pServer || m_bScriptOnly)
		return 0;
	const int iOwn = GetCharacterIndex();
	// How much the character has done that the AIs would not let pass, less what its
	// teams are cleared for.
	int Offence = m_KB.GetAgentOffence(iOwn);
	// Clearance is only set against an actual offence. An offence of 5 with a team value of 2
	// leaves 3, which matters to an AI of security 2 but not to one of security 3.
	if (Offence > 0)
		Offence -= GetTeamsMaxValue(iOwn);
	const CAI_IDList* pAll = GetAllAgents();
	if (!pAll)
		return 0;
	int Tension = 0;
	for (int i = 0; i < pAll->Len(); i++)
	{
		const int iAgent = pAll->Get(i);
		if (iAgent == pAll->GetEmpty() || iAgent == iOwn)
			continue;
		CAI_Core* pOther = GetAI(iAgent);
		// An AI running a script is not watching for trespass.
		if (!pOther || pOther->m_Script.IsActive() || pOther->m_iSecurity < 0)
			continue;
		CAI_AgentInfo* pInfo = pOther->m_KB.GetAgentInfo(iOwn);
		if (!pInfo)
			continue;
		const bool bEnemy = pInfo->m_Relation > CAI_AgentInfo::RELATION_HOSTILE_2;
		// An enemy that has spotted the character gives the highest value, so the search ends
		// here.
		if (pInfo->m_Awareness == CAI_AgentInfo::AWARENESS_SPOT && bEnemy)
			return 3;
		// A detecting AI counts if the offence exceeds its security or it is an enemy. It adds 1
		// while its alertness is below watchful and 2 from there on, and the highest value among
		// the AIs is kept, not their sum.
		if (pInfo->m_Awareness == CAI_AgentInfo::AWARENESS_DETECT && (pOther->m_iSecurity < Offence || bEnemy))
			Tension = std::max(Tension, (pOther->m_KB.GetAlertness() < CAI_KnowledgeBase::ALERTNESS_WATCHFUL) ? 1 : 2);
	}
	return Tension;
}
