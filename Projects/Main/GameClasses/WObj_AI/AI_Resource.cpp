#include "AI_Resource.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"
#include "WObjCore.h"

#include <climits>

// ---------------------------------------------------------------------------------
// Path-search pools
// ---------------------------------------------------------------------------------
void CAI_Resource_Pathfinding::Init(int _nSlots, int _Kind, CWorld_Server*)
{
	m_Kind = _Kind;
	m_bDenied = 0;
	m_lHolders.SetLen((_nSlots < 0) ? 0 : _nSlots);
}

bool CAI_Resource_Pathfinding::TakeBack(int _iObject, CWorld_Server* _pServer)
{
	return _pServer->Message_SendToObject(CWObject_Message(OBJMSG_RELEASESEARCH, m_Kind), _iObject) != 0;
}

bool CAI_Resource_Pathfinding::Request(int _iObject, int _Priority, CWorld_Server* _pServer)
{
	MSCOPE(CAI_Resource_Pathfinding::Request, AI);
	if (!_pServer)
		return false;
	const int Tick = _pServer->GetGameTick();
	const uint8 Priority = uint8((_Priority < 0) ? 0 : (_Priority > 255) ? 255 : _Priority);

	// A slot the object has already.
	for (int i = 0; i < m_lHolders.Len(); i++)
	{
		ResourceHolder& Slot = m_lHolders[i];
		if (Slot.m_iObject != _iObject || _iObject == 0)
			continue;
		if (Slot.m_bReserved)
		{
			// Reserved this tick: the previous holder's search may still be running.
			if (Slot.m_Tick == Tick)
				return false;
			Slot.m_bReserved = 0;
			Slot.m_Tick = -1;
			Slot.m_Priority = Priority;
			return true;
		}
		// Asking again while holding: the running search is given back and a new one
		// may start next tick.
		if (!TakeBack(_iObject, _pServer))
			return false;
		Slot.m_bReserved = 1;
		Slot.m_Tick = Tick;
		Slot.m_Priority = Priority;
		return false;
	}

	// A free slot. A slot whose holder no longer exists is free too: a destroyed AI
	// cannot give its search back, and its slot would be lost for good.
	for (int i = 0; i < m_lHolders.Len(); i++)
	{
		ResourceHolder& Slot = m_lHolders[i];
		if (Slot.m_iObject == 0 || !_pServer->Object_Get(Slot.m_iObject))
		{
			Slot.m_iObject = _iObject;
			Slot.m_Priority = Priority;
			Slot.m_bReserved = 0;
			Slot.m_Tick = -1;
			return true;
		}
	}

	// The slot of the lowest priority (the first on ties), when the caller outranks it.
	int iLowest = -1;
	for (int i = 0; i < m_lHolders.Len(); i++)
		if (iLowest < 0 || m_lHolders[i].m_Priority < m_lHolders[iLowest].m_Priority)
			iLowest = i;
	if (iLowest >= 0 && m_lHolders[iLowest].m_Priority < Priority && TakeBack(m_lHolders[iLowest].m_iObject, _pServer))
	{
		ResourceHolder& Slot = m_lHolders[iLowest];
		Slot.m_iObject = _iObject;
		Slot.m_Priority = Priority;
		Slot.m_bReserved = 1;
		Slot.m_Tick = Tick;
		return false;
	}
	m_bDenied = 1;
	return false;
}

void CAI_Resource_Pathfinding::Release(int _iObject, CWorld_Server* _pServer, bool _bQuiet)
{
	if (_iObject == 0)
		return;
	bool bFound = false;
	for (int i = 0; i < m_lHolders.Len(); i++)
	{
		ResourceHolder& Slot = m_lHolders[i];
		if (Slot.m_iObject != _iObject)
			continue;
		Slot.m_iObject = 0;
		Slot.m_Priority = 0;
		Slot.m_bReserved = 0;
		Slot.m_Tick = _pServer ? _pServer->GetGameTick() : -1;
		bFound = true;
	}
	if (bFound && !_bQuiet && _pServer)
		TakeBack(_iObject, _pServer);
}

bool CAI_Resource_Pathfinding::IsHolding(int _iObject) const
{
	for (int i = 0; i < m_lHolders.Len(); i++)
		if (_iObject != 0 && m_lHolders[i].m_iObject == _iObject && !m_lHolders[i].m_bReserved)
			return true;
	return false;
}

bool CAI_Resource_Pathfinding::HasFreeSlot() const
{
	for (int i = 0; i < m_lHolders.Len(); i++)
		if (m_lHolders[i].m_iObject == 0)
			return true;
	return false;
}

// ---------------------------------------------------------------------------------
// Activity pools
// ---------------------------------------------------------------------------------
void CAI_Resource_Activity::Init(int _nTokens, int _MinHold)
{
	m_lHolders.SetLen((_nTokens < 0) ? 0 : _nTokens);
	m_MinHold = _MinHold;
}

bool CAI_Resource_Activity::Poll(int _iObject, int _Priority, int _Tick)
{
	if (_iObject == 0)
		return false;
	const uint8 Priority = uint8((_Priority < 0) ? 0 : (_Priority > 255) ? 255 : _Priority);
	int iCandidate = -1;
	int Lowest = INT_MAX;
	bool bFreeFound = false;
	for (int i = 0; i < m_lHolders.Len(); i++)
	{
		ResourceHolder& Token = m_lHolders[i];
		if (Token.m_iObject == _iObject)
		{
			Token.m_Priority = Priority;
			Token.m_PollTick = _Tick;
			return true;
		}
		// A free token, unless it was given back in this very tick.
		if (!bFreeFound && Token.m_iObject == 0 && Token.m_PollTick < _Tick)
		{
			bFreeFound = true;
			iCandidate = i;
			Lowest = 0;
			continue;
		}
		if (Token.m_PollTick < _Tick - 1)
		{
			// The holder stopped polling: the token is abandoned.
			Token.m_iObject = 0;
			Token.m_Priority = 0;
			Token.m_TakenTick = -1;
			Token.m_PollTick = -1;
			iCandidate = i;
			Lowest = 0;
		}
		else if (int64(Token.m_TakenTick) + m_MinHold < _Tick && Token.m_Priority < Lowest)
		{
			iCandidate = i;
			Lowest = Token.m_Priority;
		}
	}
	if (iCandidate < 0)
		return false;
	ResourceHolder& Token = m_lHolders[iCandidate];
	if (Token.m_iObject != 0 && Token.m_Priority >= Priority)
		return false;
	Token.m_iObject = _iObject;
	Token.m_Priority = Priority;
	Token.m_TakenTick = _Tick;
	Token.m_PollTick = _Tick;
	return true;
}

void CAI_Resource_Activity::Release(int _iObject)
{
	if (_iObject == 0)
		return;
	for (int i = 0; i < m_lHolders.Len(); i++)
	{
		ResourceHolder& Token = m_lHolders[i];
		if (Token.m_iObject == _iObject)
		{
			Token.m_iObject = 0;
			Token.m_Priority = 0;
			Token.m_TakenTick = -1;
		}
	}
}

bool CAI_Resource_Activity::IsHolding(int _iObject) const
{
	for (int i = 0; i < m_lHolders.Len(); i++)
		if (_iObject != 0 && m_lHolders[i].m_iObject == _iObject)
			return true;
	return false;
}
