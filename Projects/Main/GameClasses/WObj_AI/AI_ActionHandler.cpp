#include "AI_ActionHandler.h"

#include "AICore.h"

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
		pAction->ClearTaken();
		if (pAction->IsExpired())
		{
			ReleaseFrom(i);
			return;
		}
	}
}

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
	  m_ActionState(0), m_LastOrderTick(-1000)
{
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
	m_EventMask |= 1u << (uint32(_Event) & 31u);
	m_LockedActions.ReleaseBelow(EVENT_RELEASE_PRIORITY);
	return 0;
}

bool CAI_ActionHandler::OnAim(CMat4Dfp32& _FiringMatrix)
{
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
