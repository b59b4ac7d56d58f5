/*
 * Chooses and runs the actions of one AI character each tick. AddAction files actions by falling
 * priority; OnTakeAction settles the objective, drops expired locks, then either carries on with
 * the locked actions or makes a new choice in RunSelection. A chosen action is locked: it runs
 * again on later ticks until it expires, turns invalid or gives way to a higher priority. The
 * taken flag and the lock list's cursor track what has run this tick, so BeginTick must reset them
 * before anything runs.
 */
#include "AI_ActionHandler.h"

#include "AICore.h"
#include "AI_Personality.h"
#include "AI_ResourceHandler.h"
#include "WObj_Interface_AI.h"

#include "MMisc.h"
#include "MRTC_Misc.h"
#include "Server/WServer.h"

#include <algorithm>

// ---------------------------------------------------------------------------------
// CAI_LockedActionList
// ---------------------------------------------------------------------------------
void CAI_LockedActionList::Create(int _nEntries)
{
	m_lspEntries.Clear();
	m_lspEntries.SetLen(std::max(_nEntries, 0));
	m_nCount = 0;
	m_iCursor = 0;
}

// Drops the whole tail, since the entries behind a released one have no higher priority. m_nCount
// falls only after the loop, so during an OnStop the released slots still count but read as null;
// loops over the list have to test for that.
void CAI_LockedActionList::ReleaseFrom(int _iFirst)
{
	if (_iFirst < 0 || _iFirst > m_nCount)
		return;
	for (int i = _iFirst; i < m_nCount; i++)
	{
		// Taken out of the list before it is told, so an OnStop that reaches back into
		// the list finds the entry gone.
		spCAI_Action spAction = m_lspEntries[i];
		m_lspEntries[i] = nullptr;
		if (spAction)
			spAction->OnStop();
	}
	m_nCount = _iFirst;
	m_iCursor = std::min(m_iCursor, m_nCount);
}

// With locks of 240, 200 and 160, a priority of 200 releases the 160 and keeps its equal. Stopping
// at the first lower entry relies on the falling order that Add keeps.
void CAI_LockedActionList::ReleaseBelow(int _Priority)
{
	for (int i = 0; i < m_nCount; i++)
		if (!m_lspEntries[i] || m_lspEntries[i]->GetPriority() < _Priority)
		{
			ReleaseFrom(i);
			return;
		}
}

int CAI_LockedActionList::Add(CAI_Action* _pAction)
{
	if (!_pAction)
		return -1;
	// Held for the length of the call: releasing the lower priorities may drop the
	// last other reference of an action that is locked again.
	spCAI_Action spAction = _pAction;
	// Must come before the append: with everything lower gone, adding at the end keeps the falling
	// order. Locks of equal priority stay side by side.
	ReleaseBelow(_pAction->GetPriority());
	if (m_nCount >= m_lspEntries.Len())
		// A list created empty still grows: doubling 0 would leave no room.
		m_lspEntries.SetLen(std::max(m_lspEntries.Len() * 2, 1));
	m_iCursor = std::min(m_iCursor, m_nCount);
	const int iEntry = m_nCount;
	m_lspEntries[iEntry] = spAction;
	m_nCount++;
	_pAction->OnStart();
	return iEntry;
}

int CAI_LockedActionList::AddAndRun(CAI_Action* _pAction)
{
	spCAI_Action spAction = _pAction;
	const int iEntry = Add(_pAction);
	if (iEntry < 0)
		return iEntry;
	_pAction->OnTakeAction();
	_pAction->SetTaken();
	// Moves the cursor behind the new entry, so a later RunLocked in this tick does not run it a
	// second time.
	m_iCursor = iEntry + 1;
	return iEntry;
}

void CAI_LockedActionList::BeginTick()
{
	m_iCursor = 0;
	for (int i = 0; i < m_nCount; i++)
	{
		CAI_Action* pAction = m_lspEntries[i];
		if (!pAction)
			continue;
		// RunLocked tests IsValid, which refuses a taken action, so last tick's mark has to go
		// first.
		pAction->ClearTaken();
		// Locks behind an expired one are released with it, even if their own time has not run
		// out.
		if (pAction->IsExpired())
		{
			ReleaseFrom(i);
			return;
		}
	}
}

// Goes on from the cursor, highest priority first. -1 runs the rest of the list; otherwise it
// halts at the first lock below _Priority with the cursor still on it, so a later call with a
// lower bound picks up there. RunSelection uses this to fit locks between its groups.
void CAI_LockedActionList::RunLocked(int _Priority)
{
	while (m_iCursor < m_nCount)
	{
		const int i = m_iCursor;
		spCAI_Action spAction = m_lspEntries[i];
		if (!spAction)
		{
			m_iCursor++;
			continue;
		}
		if (_Priority != -1 && spAction->GetPriority() < _Priority)
			return;
		// Advanced before the action runs, so a call back into RunLocked from OnTakeAction does
		// not start the same entry again.
		m_iCursor = i + 1;
		if (spAction->IsExpired() || !spAction->IsValid())
		{
			ReleaseFrom(i);
			return;
		}
		spAction->OnTakeAction();
		spAction->SetTaken();
	}
}

int CAI_LockedActionList::GetTopPriority()
{
	return (m_nCount > 0 && m_lspEntries[0]) ? m_lspEntries[0]->GetPriority() : 0;
}

// ---------------------------------------------------------------------------------
// CAI_ActionHandler
// ---------------------------------------------------------------------------------
CAI_ActionHandler::CAI_ActionHandler(CAI_Core* _pCore)
	: m_pCore(_pCore), m_SingleDeviceMask(0), m_bWeaponHandling(false), m_EventMask(0), m_PendingObjectiveTick(-1),
	  m_ActionState(0), m_LastOrderTick(-1000), m_iLeader(0), m_NextLeaderSearchTick(0), m_iWatched(0),
	  m_NextWatchTick(0), m_iTarget(0), m_NextTargetSearchTick(0), m_iHostile(0), m_NextHostileSearchTick(0),
	  m_ProbeOwnPos(FLT_MAX, FLT_MAX, FLT_MAX), m_ProbeTargetPos(FLT_MAX, FLT_MAX, FLT_MAX), m_nProbeQueries(0),
	  m_iReachTarget(0), m_bReachResult(1), m_NextReachTick(0)
{
	for (int i = 0; i < 4; i++)
	{
		m_lProbeFree[i] = 0.0f;
		m_lbProbeBlocked[i] = false;
	}
	m_LockedActions.Create(NUMLOCKEDACTIONS);
}

CAI_ActionHandler& CAI_ActionHandler::operator=(const CAI_ActionHandler& _Other)
{
	if (this == &_Other)
		return *this;
	m_pCore = _Other.m_pCore;
	m_lpActions = _Other.m_lpActions;
	m_lspOwnedActions = _Other.m_lspOwnedActions;
	m_LockedActions = _Other.m_LockedActions;
	m_SingleDeviceMask = _Other.m_SingleDeviceMask;
	m_lDeviceMaskGroups = _Other.m_lDeviceMaskGroups;
	m_bWeaponHandling = _Other.m_bWeaponHandling;
	m_lExcludedTypes = _Other.m_lExcludedTypes;
	m_lspActionSets = _Other.m_lspActionSets;
	m_EventMask = _Other.m_EventMask;
	m_Objective = _Other.m_Objective;
	m_PendingObjective = _Other.m_PendingObjective;
	m_PendingObjectiveTick = _Other.m_PendingObjectiveTick;
	m_ActionState = _Other.m_ActionState;
	m_LastOrderTick = _Other.m_LastOrderTick;
	m_ForcedAction = _Other.m_ForcedAction;
	m_iLeader = _Other.m_iLeader;
	m_NextLeaderSearchTick = _Other.m_NextLeaderSearchTick;
	m_iWatched = _Other.m_iWatched;
	m_NextWatchTick = _Other.m_NextWatchTick;
	m_iTarget = _Other.m_iTarget;
	m_NextTargetSearchTick = _Other.m_NextTargetSearchTick;
	m_iHostile = _Other.m_iHostile;
	m_NextHostileSearchTick = _Other.m_NextHostileSearchTick;
	m_ProbeOwnPos = _Other.m_ProbeOwnPos;
	m_ProbeTargetPos = _Other.m_ProbeTargetPos;
	for (int i = 0; i < 4; i++)
	{
		m_lProbeFree[i] = _Other.m_lProbeFree[i];
		m_lbProbeBlocked[i] = _Other.m_lbProbeBlocked[i];
	}
	m_nProbeQueries = _Other.m_nProbeQueries;
	m_iReachTarget = _Other.m_iReachTarget;
	m_bReachResult = _Other.m_bReachResult;
	m_NextReachTick = _Other.m_NextReachTick;

	// The action objects are shared with _Other, not duplicated. They find their core through the
	// handler pointer, so they are bound to this handler from here on.
	for (int i = 0; i < m_lspOwnedActions.Len(); i++)
		if (m_lspOwnedActions[i])
			m_lspOwnedActions[i]->SetHandler(this);
	for (int i = 0; i < m_LockedActions.GetLength(); i++)
		if (CAI_Action* pAction = m_LockedActions.Get(i))
			pAction->SetHandler(this);
	return *this;
}

void CAI_ActionHandler::OnEvalKey(const CRegistry* _pKey)
{
	if (!_pKey || !m_pCore || !m_pCore->IsValid(false))
		return;
	const CStr Name = _pKey->GetThisName();
	// Tested first, because a name that begins with AI_ACTIONSETS also begins with AI_ACTIONS and
	// would match the branch below.
	if (Name.Find("AI_ACTIONSETS") == 0)
	{
		for (int i = 0; i < _pKey->GetNumChildren(); i++)
		{
			const CRegistry* pChild = _pKey->GetChild(i);
			if (pChild->GetThisName().CompareNoCase("WEAPONHANDLING") != 0)
				continue;
			m_bWeaponHandling = true;
			for (int j = 0; j < pChild->GetNumChildren(); j++)
			{
				const CRegistry* pEntry = pChild->GetChild(j);
				if (!(pEntry->GetThisName() == "EXCLUDE"))
					continue;
				const int Type = CAI_Action::TypeFromName(pEntry->GetThisValue());
				if (Type != CAI_Action::INVALID)
					m_lExcludedTypes.Add(Type);
			}
		}
	}
	else if (Name.Find("AI_ACTIONS") == 0)
	{
		for (int i = 0; i < _pKey->GetNumChildren(); i++)
			m_lspActionSets.Add(_pKey->GetChild(i)->Duplicate());
	}
}

void CAI_ActionHandler::LockAction(CAI_Action* _pAction)
{
	if (_pAction)
		m_LockedActions.AddAndRun(_pAction);
}

void CAI_ActionHandler::ReleaseActionLocks(int _Priority)
{
	m_LockedActions.ReleaseBelow(_Priority);
}

int CAI_ActionHandler::ReportEvent(int _Event)
{
	// Only the low five bits count, so event 33 sets the same bit as event 1. A mask other than 0
	// makes OnTakeAction choose anew instead of just running its locks.
	m_EventMask |= 1u << (uint32(_Event) & 31u);
	m_LockedActions.ReleaseBelow(EVENT_RELEASE_PRIORITY);
	// A new enemy or hostile is looked for at the next question.
	if (_Event == EVENT_ENEMY_SPOTTED)
		m_NextTargetSearchTick = 0;
	else if (_Event == EVENT_SPOT_HOSTILE)
		m_NextHostileSearchTick = 0;
	return 0;
}

bool CAI_ActionHandler::OnAim(CMat4Dfp32& _FiringMatrix)
{
	// Asked in lock order, so the highest priority that replaces the matrix wins and the rest are
	// not asked.
	for (int i = 0; i < m_LockedActions.GetCount(); i++)
		if (CAI_Action* pAction = m_LockedActions.Get(i))
			if (pAction->OnAim(_FiringMatrix))
				return true;
	return false;
}

CStr CAI_ActionHandler::GetDebugText()
{
	CStr Text = "Actions: ";
	for (int i = 0; i < m_LockedActions.GetCount(); i++)
		if (CAI_Action* pAction = m_LockedActions.Get(i))
			Text = Text + CAI_Action::GetTypeName(pAction->GetType()) + " " + pAction->GetDebugText() + "; ";
	return Text;
}

// ---------------------------------------------------------------------------------
// CAI_Objective
// ---------------------------------------------------------------------------------
CAI_Objective::CAI_Objective(uint8 _Objective, int _Duration, CWorld_Server* _pServer) : m_Objective(_Objective)
{
	// -1 stands for no time limit. A duration of 0 still lasts through the current tick, since
	// IsDone wants the expiry tick to lie in the past.
	m_ExpiryTick = (_Duration >= 0 && _pServer) ? _pServer->GetGameTick() + _Duration : -1;
}

bool CAI_Objective::IsDone(int _iOwn, CWorld_Server* _pServer, CAI_AgentInfo* _pEnemy) const
{
	if (!_pServer || m_Objective == 0)
		return false;
	if (m_ExpiryTick != -1 && m_ExpiryTick < _pServer->GetGameTick())
		return true;
	// CHARGE ends once there is no enemy; FLANK ends then too, or once the enemy's initiative
	// holder is 0 or the character itself. An enemy without AI does not end a FLANK. PASSIVE falls
	// to the default and ends by time alone.
	switch (m_Objective)
	{
	case CAI_Action::OBJECTIVE_CHARGE:
		return !_pEnemy;
	case CAI_Action::OBJECTIVE_FLANK:
	{
		if (!_pEnemy)
			return true;
		CWObject_Interface_AI* pEnemy = _pEnemy->GetAgent();
		CAI_Core* pEnemyAI = pEnemy ? pEnemy->AI_GetAI() : nullptr;
		if (!pEnemyAI)
			return false;
		const int iHolder = pEnemyAI->GetInitiativeHolder();
		return iHolder == 0 || iHolder == _iOwn;
	}
	default:
		return false;
	}
}

// ---------------------------------------------------------------------------------
// CAI_ActionHeap
// ---------------------------------------------------------------------------------
void CAI_ActionHeap::Create(int _Capacity)
{
	m_lpElements.Clear();
	// One slot more than asked: the heap counts from 1, so the children of i are 2i and 2i + 1 and
	// slot 0 stays empty.
	m_lpElements.SetLen(std::max(_Capacity, 0) + 1);
	m_nElements = 0;
}

bool CAI_ActionHeap::Push(CAI_EstimatedAction* _pPair)
{
	if (!_pPair || m_nElements >= GetCapacity())
		return false;
	int i = ++m_nElements;
	m_lpElements[i] = _pPair;
	// Swaps upward while the parent scores less: pushing 10, 40 and 30 leaves 40, 10, 30.
	while (i > 1 && m_lpElements[i / 2]->m_Score < m_lpElements[i]->m_Score)
	{
		std::swap(m_lpElements[i / 2], m_lpElements[i]);
		i /= 2;
	}
	return true;
}

CAI_EstimatedAction* CAI_ActionHeap::Pop()
{
	if (m_nElements <= 0)
		return nullptr;
	CAI_EstimatedAction* pTop = m_lpElements[1];
	// The last element fills the root and sinks below better children: popping 40, 10, 30 hands
	// out 40 and leaves 30, 10. A lone element is moved onto itself, and the next line empties its
	// slot.
	m_lpElements[1] = m_lpElements[m_nElements];
	m_lpElements[m_nElements] = nullptr;
	m_nElements--;
	int i = 1;
	for (;;)
	{
		const int c0 = 2 * i, c1 = 2 * i + 1;
		if (c0 > m_nElements)
			break;
		int c = c0;
		if (c1 <= m_nElements && m_lpElements[c1]->m_Score > m_lpElements[c0]->m_Score)
			c = c1;
		if (!(m_lpElements[c]->m_Score > m_lpElements[i]->m_Score))
			break;
		std::swap(m_lpElements[c], m_lpElements[i]);
		i = c;
	}
	return pTop;
}

// ---------------------------------------------------------------------------------
// Creating and filing
// ---------------------------------------------------------------------------------
spCAI_Action CAI_ActionHandler::CreateAction(CAI_ActionDefinition* _pDefinition)
{
	if (!_pDefinition)
		return nullptr;
	spCAI_Action spAction = CAI_Action::CreateAction(_pDefinition->GetType(), this);
	if (!spAction)
		return nullptr;
	TList_Vector<int32> lParams, lKinds;
	_pDefinition->ListParameters(&lParams, &lKinds);
	// Applied in the order listed, which matters for priorities: from a default of 80, PRIO 120
	// then PRIOADD 20 gives 140, the other way round 120.
	for (int i = 0; i < lParams.Len(); i++)
	{
		const int Param = lParams[i];
		switch (lKinds[i])
		{
		case CAI_Action::PARAMKIND_FLOAT:
		{
			fp32 v;
			if (_pDefinition->GetFloat(Param, v))
				spAction->SetParameter(Param, v);
			break;
		}
		case CAI_Action::PARAMKIND_VECTOR:
		{
			CVec3Dfp32 v;
			if (_pDefinition->GetVector(Param, v))
				spAction->SetParameter(Param, v);
			break;
		}
		case CAI_Action::PARAMKIND_STRING:
		{
			CStr v;
			if (_pDefinition->GetString(Param, v))
				spAction->SetParameter(Param, v);
			break;
		}
		// Priorities and word lists land here beside the integers, so a definition hands them over
		// as numbers and the integer overload takes them.
		default:
		{
			int v;
			if (_pDefinition->GetInt(Param, v))
				spAction->SetParameter(Param, v);
			break;
		}
		}
	}
	return spAction;
}

spCAI_Action CAI_ActionHandler::CreateActionByName(const CStr& _Name)
{
	CAI_ResourceHandler* pResources = m_pCore ? m_pCore->GetAIResources() : nullptr;
	// A definition wins over a type word of the same name. If its type has no registered class the
	// result is null, and the type word is not tried.
	if (CAI_ActionDefinition* pDefinition = pResources ? pResources->GetActionDefinition(_Name) : nullptr)
		return CreateAction(pDefinition);
	return CAI_Action::CreateAction(CAI_Action::TypeFromName(_Name), this);
}

namespace
{
// Each round clears the lowest set bit, so 1011 takes three: 1010, 1000, 0.
int CountBits(uint32 _Mask)
{
	int n = 0;
	for (; _Mask; _Mask &= _Mask - 1)
		n++;
	return n;
}
} // namespace

void CAI_ActionHandler::AddAction(CAI_Action* _pAction)
{
	if (!_pAction)
		return;
	spCAI_Action spAction = _pAction;
	// Comes before priority and mask are read, so a change made in OnAdd still counts for the
	// filing.
	_pAction->OnAdd(m_pCore);

	int iPos = 0;
	// RunSelection needs this falling order for its groups. The new action goes in front of its
	// equals: 200, 120 plus a new 120 gives 200, new, old. A priority changed later does not move
	// the action.
	while (iPos < m_lpActions.Len() && m_lpActions[iPos]->GetPriority() > _pAction->GetPriority())
		iPos++;
	m_lpActions.Insert(iPos, _pAction);
	// m_lpActions holds plain pointers; this reference keeps the action alive.
	m_lspOwnedActions.Add(spAction);

	const uint32 Mask = uint32(_pAction->GetDeviceMask());
	// Collects the devices AnyDeviceAvailable asks about. A mask sharing a device with the single
	// mask adds nothing: once some action needs just MOVE (4), a group of TURN and MOVE (6) is
	// left out, as it cannot run either while MOVE is busy.
	bool bKnown = (Mask & m_SingleDeviceMask) != 0;
	int iFree = -1;
	for (int i = 0; i < m_lDeviceMaskGroups.Len() && !bKnown; i++)
	{
		if (uint32(m_lDeviceMaskGroups[i]) == Mask && Mask != 0)
			bKnown = true;
		else if (m_lDeviceMaskGroups[i] == 0 && iFree < 0)
			iFree = i;
	}
	if (!bKnown)
	{
		if (CountBits(Mask) >= 2)
		{
			if (iFree >= 0)
				m_lDeviceMaskGroups[iFree] = int32(Mask);
			else
				m_lDeviceMaskGroups.Add(int32(Mask));
		}
		else
		{
			m_SingleDeviceMask |= Mask;
			// Groups now covered by a single device leave the list (their place free).
			for (int i = m_lDeviceMaskGroups.Len() - 1; i >= 0; i--)
				if (uint32(m_lDeviceMaskGroups[i]) & m_SingleDeviceMask)
					m_lDeviceMaskGroups.Del(i);
		}
	}
	_pAction->OnAdded();
}

void CAI_ActionHandler::AddActionByName(const CStr& _Name)
{
	spCAI_Action spAction = CreateActionByName(_Name);
	if (!spAction)
		return;
	// The new action is needed to learn type and sub type. If the handler already has such an
	// action, that one is switched on and the new one dropped.
	if (CAI_Action* pSame = FindSameAction(spAction))
		pSame->Enable();
	else
		AddAction(spAction);
}

void CAI_ActionHandler::DisableActionByName(const CStr& _Name)
{
	// Built only for comparison. The match stays in the list with its disabled flag until it is
	// enabled again.
	spCAI_Action spAction = CreateActionByName(_Name);
	if (CAI_Action* pSame = FindSameAction(spAction))
		pSame->Disable();
}

void CAI_ActionHandler::AddWeaponHandlerActions(int _Kind)
{
	if (!m_bWeaponHandling || !m_pCore || !m_pCore->IsValid(false))
		return;
	CAI_ResourceHandler* pResources = m_pCore->GetAIResources();
	CAI_ResourceHandler::CNameList lNames;
	if (!pResources || !pResources->GetWeaponHandlerActions(_Kind, lNames))
		return;
	for (int i = 0; i < lNames.Len(); i++)
		AddAction(CreateActionByName(lNames[i]));
}

CAI_Action* CAI_ActionHandler::FindAction(int _Type, int _SubType)
{
	for (int i = 0; i < m_lpActions.Len(); i++)
		if (m_lpActions[i]->Matches(_Type, _SubType))
			return m_lpActions[i];
	return nullptr;
}

CAI_Action* CAI_ActionHandler::FindSameAction(CAI_Action* _pAction)
{
	return _pAction ? FindAction(_pAction->GetType(), _pAction->GetSubType()) : nullptr;
}

void CAI_ActionHandler::OnSpawn()
{
	if (!m_pCore)
		return;
	// Taken first: an action's parameters may reach back into the handler.
	TList_Vector<spCRegistry> lspSets = m_lspActionSets;
	// Emptied, so a second spawn does not file the same actions again.
	m_lspActionSets = TList_Vector<spCRegistry>();
	for (int i = 0; i < lspSets.Len(); i++)
	{
		const CRegistry* pEntry = lspSets[i];
		if (!pEntry)
			continue;
		const CRegistry* pClass = pEntry->FindChild("CLASSNAME");
		// A CLASSNAME child overrides the key's own name, so differently named keys can make the
		// same kind of action.
		const CStr Name = pClass ? pClass->GetThisValue() : pEntry->GetThisName();
		spCAI_Action spAction = CreateActionByName(Name);
		if (!spAction)
			continue;
		// Parameters go in before AddAction, since a PRIO key decides the place in the list.
		for (int j = 0; j < pEntry->GetNumChildren(); j++)
		{
			const CRegistry* pChild = pEntry->GetChild(j);
			const int Param = spAction->StrToParam(pChild->GetThisName(), nullptr);
			if (Param != -1)
				spAction->SetParameter(Param, pChild->GetThisValue());
		}
		AddAction(spAction);
	}
}

void CAI_ActionHandler::OnPrecache()
{
	for (int i = 0; i < m_lpActions.Len(); i++)
		m_lpActions[i]->OnPrecache();
}

// ---------------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------------
bool CAI_ActionHandler::GetTick(int32& _Tick) const
{
	if (!m_pCore || !m_pCore->m_pServer)
		return false;
	_Tick = m_pCore->m_pServer->GetGameTick();
	return true;
}

bool CAI_ActionHandler::AnyDeviceAvailable()
{
	if (!m_pCore)
		return false;
	// One free device of the mask is enough here, unlike AreDevicesAvailable, which wants them
	// all. A true answer means only that a choice may be worth making.
	auto Available = [this](uint32 _Mask) {
		for (int i = 0; i < CAI_Action::NUMDEVICES; i++)
			if ((_Mask & (1u << i)) && m_pCore->m_lpDevices[i] && m_pCore->m_lpDevices[i]->IsAvailable())
				return true;
		return false;
	};
	if (Available(m_SingleDeviceMask))
		return true;
	for (int i = 0; i < m_lDeviceMaskGroups.Len(); i++)
		if (Available(uint32(m_lDeviceMaskGroups[i])))
			return true;
	return false;
}

void CAI_ActionHandler::SetObjective(const CAI_Objective& _Objective, int _Delay)
{
	int32 Tick = 0;
	// Without a delay or a clock the objective holds at once. Otherwise it waits in the single
	// pending place: set at tick 100 with delay 10, it takes over at 111 at the earliest.
	if (_Delay <= 0 || !GetTick(Tick))
	{
		m_Objective = _Objective;
		return;
	}
	m_PendingObjective = _Objective;
	m_PendingObjectiveTick = Tick + _Delay;
}

int CAI_ActionHandler::GetSkill()
{
	return m_pCore ? m_pCore->GetSkillFactor() : 0;
}

void CAI_ActionHandler::OnTakeAction()
{
	int32 Tick;
	if (!m_pCore || !m_pCore->IsValid(false) || !GetTick(Tick))
		return;
	// Held for the tick: an action may drop the last other reference of the core's
	// scripted action.
	CAI_Core* pCore = m_pCore;

	// 1. Objectives.
	if (m_PendingObjectiveTick != -1 && m_PendingObjectiveTick < Tick)
	{
		m_Objective = m_PendingObjective;
		m_PendingObjective = CAI_Objective();
		m_PendingObjectiveTick = -1;
	}
	else if (m_Objective.IsDone(pCore->GetCharacterIndex(), pCore->m_pServer, GetTarget(false)))
		m_Objective = CAI_Objective();

	// 2. The locks' new tick.
	m_LockedActions.BeginTick();

	// 3. Locked actions go on while nothing calls for a choice.
	const bool bRecheck = (pCore->m_iAITick % 10 == 0) && AnyDeviceAvailable();
	// On every tenth AI tick a free device is enough to reopen the choice although locks stand.
	// BeginTick has already dropped expired locks, so an empty list leads to a choice at once.
	if (m_LockedActions.GetCount() > 0 && m_EventMask == 0 && !bRecheck)
		m_LockedActions.RunLocked(-1);
	else
		RunSelection();

	// 5.
	m_EventMask = 0;
	if (m_LockedActions.GetCount() == 0)
		m_ActionState = 0;
}

void CAI_ActionHandler::RunSelection()
{
	const int nActions = m_lpActions.Len();
	const int TopPriority = (nActions > 0) ? m_lpActions[0]->GetPriority() : CAI_Action::PRIO_MAX;
	// Locks at or above the best priority on offer run first, since no listed action could push
	// them out.
	m_LockedActions.RunLocked(TopPriority);

	TList_Vector<CAI_EstimatedAction> lEstimated;
	// Set to full length before the heap takes pointers to its entries; growing it later could
	// move them.
	lEstimated.SetLen(nActions);
	CAI_ActionHeap Heap;
	Heap.Create(nActions);
	int GroupPriority = TopPriority;
	CAI_Personality* pPersonality = m_pCore->m_spPersonality;
	for (int i = 0; i < nActions; i++)
	{
		// The list must not change under the walk: the pairs are indexed by the count
		// taken at its start. A change ends the selection for this tick.
		if (m_lpActions.Len() != nActions)
		{
			MRTC_AssertReport("Length has changed -> Length() cannot be cached!");
			return;
		}
		CAI_Action* pAction = m_lpActions[i];
		const int Score = pPersonality ? pPersonality->ScoreAction(pAction) : 0;
		if (Score >= 1)
		{
			lEstimated[i].m_spAction = pAction;
			lEstimated[i].m_Score = Score;
			Heap.Push(&lEstimated[i]);
		}
		// Also true when scoring changed the list, so i + 1 is not read past its end; the length
		// test then stops the walk.
		const bool bLast = (i + 1 >= nActions) || (m_lpActions.Len() != nActions);
		// Neighbours of equal priority form a group: with 200, 200, 120 the first two are scored
		// together, then GroupPriority drops to 120 and the better one runs.
		if (!bLast && m_lpActions[i + 1]->GetPriority() >= GroupPriority)
			continue;
		if (!bLast)
			GroupPriority = m_lpActions[i + 1]->GetPriority();

		// The group's best runs, then every further one whose devices are still free.
		if (CAI_EstimatedAction* pBest = Heap.Pop())
		{
			spCAI_Action spBest = pBest->m_spAction;
			m_LockedActions.AddAndRun(spBest);
			m_pCore->DebugSay(CStr(CAI_Action::GetTypeName(spBest->GetType())) + " " + spBest->GetDebugText() +
							  CStr(" - %d", pBest->m_Score));
			while (CAI_EstimatedAction* pNext = Heap.Pop())
			{
				spCAI_Action spNext = pNext->m_spAction;
				// Asked again because an action just run may have taken a device this one needs.
				if (!spNext->AreDevicesAvailable())
					continue;
				m_LockedActions.AddAndRun(spNext);
				m_pCore->DebugSay(CStr("(Secondary)") + CAI_Action::GetTypeName(spNext->GetType()) + " " +
								  spNext->GetDebugText() + CStr(" - %d", pNext->m_Score));
			}
		}
		Heap.Clear();
		// GroupPriority already names the next group if there is one, so locks down to that level
		// run before it is scored.
		m_LockedActions.RunLocked(GroupPriority);
		if (!AnyDeviceAvailable())
			return;
	}
}
