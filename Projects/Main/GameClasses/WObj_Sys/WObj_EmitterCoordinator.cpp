// The emitter coordinator: impulses raise a count of pending emissions, at once or
// after DELAY seconds; each tick it asks its emitters, from a random one on, until the
// pending emissions are made or no emitter accepts. Impulse 0 pauses it, -1 resumes.
#include "WObj_LevelScripts.h"

#include "Server/WServer.h"

#include "MMisc.h"
#include "Misc/MRegistry.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Keeps a running debt of emissions and pays it off through other objects. The names gathered from
// keys become object indices at spawn; after that, messages and ticks share m_Pending and
// m_lSchedule. An impulse raises m_Pending directly or parks a schedule entry, which OnRefresh
// later moves into m_Pending before it calls Attempt.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_EmitterCoordinator, CWObject);

void CWObject_EmitterCoordinator::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "DELAY")
	{
		// Seconds become ticks at 20 a second, so 1.5 gives 30. The upper clamp is a day of ticks.
		const fp64 Ticks = _pKey->GetThisValue().Val_fp8() * 20.0;
		m_Delay = std::isfinite(Ticks) ? int32(std::min(1728000.0, std::max(-1.0, Ticks))) : 0;
	}
	else if (Name.Left(7) == "EMITTER")
		m_lEmitterNames.Add(_pKey->GetThisValue());
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_EmitterCoordinator::OnSpawnWorld()
{
	if (!m_pWServer)
		return;
	for (int i = 0; i < m_lEmitterNames.Len(); i++)
	{
		CWS_SelectionScope Sel(m_pWServer);
		m_pWServer->Selection_AddTarget(Sel.m_iSel, m_lEmitterNames[i].Str() ? m_lEmitterNames[i].Str() : "");
		const uint16* piObj = nullptr;
		const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
		for (int k = 0; k < n; k++)
			m_liEmitters.Add(int16(piObj[k]));
	}
	m_lEmitterNames.Clear();
}

void CWObject_EmitterCoordinator::Schedule(int32 _DueTick, int32 _Count)
{
	// Two zeros mark a free slot, so such an entry could not be told from an empty one.
	if (_DueTick == 0 && _Count == 0)
		return;
	CScheduledEmission Entry;
	Entry.m_DueTick = _DueTick;
	Entry.m_Count = _Count;
	int iUsed;
	if (m_iFirstFree < m_lSchedule.Len())
	{
		m_lSchedule[m_iFirstFree] = Entry;
		iUsed = m_iFirstFree;
	}
	else
		iUsed = m_lSchedule.Add(Entry);
	// m_iFirstFree has to stay the lowest free index, or the length when no slot is free. With
	// slots 1 and 3 free, filling 1 moves it to 3.
	m_iFirstFree = m_lSchedule.Len();
	for (int i = iUsed + 1; i < m_lSchedule.Len(); i++)
		if (m_lSchedule[i].IsFree())
		{
			m_iFirstFree = i;
			break;
		}
}

mint CWObject_EmitterCoordinator::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_IMPULSE)
		return CWObject::OnMessage(_Msg);
	const int32 n = _Msg.m_Param0;
	if (n == 0)
		m_bPaused = 1;
	else if (n == -1)
		m_bPaused = 0;
	else if (n > 0)
	{
		if (m_Delay <= 0)
			m_Pending = (m_Pending > INT_MAX - n) ? INT_MAX : m_Pending + n;
		else if (m_pWServer)
			Schedule(m_pWServer->GetGameTick() + m_Delay, n);
	}
	return 1;
}

bool CWObject_EmitterCoordinator::Attempt()
{
	const int n = m_liEmitters.Len();
	if (n == 0 || !m_pWServer)
		return false;
	// A roll of 32767 would give n itself, hence the min. With 4 emitters and a roll of 16384 the
	// order is 2, 3, 0, 1.
	const int Start = std::min(n - 1, int(fp32(MRTC_Rand()) / 32767.0f * fp32(n)));
	for (int i = 0; i < n; i++)
	{
		const int iEmitter = m_liEmitters[(Start + i) % n];
		if (int(m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_EMITTER_EMIT, 0, 0, -1), iEmitter)) > 0)
			return true;
	}
	return false;
}

void CWObject_EmitterCoordinator::OnRefresh()
{
	if (!m_pWServer)
		return;
	const int Now = m_pWServer->GetGameTick();
	for (int i = 0; i < m_lSchedule.Len(); i++)
	{
		CScheduledEmission& Entry = m_lSchedule[i];
		// The comparison is strict: an impulse at tick 100 with a delay of 30 is due at 130 and
		// counted at 131.
		if (Entry.IsFree() || !(Now > Entry.m_DueTick))
			continue;
		m_Pending = (m_Pending > INT_MAX - Entry.m_Count) ? INT_MAX : m_Pending + Entry.m_Count;
		Entry = CScheduledEmission();
		m_iFirstFree = std::min(m_iFirstFree, int32(i));
	}
	// Tested after the schedule, so emissions that fall due during a pause pile up in m_Pending
	// and wait for the resume.
	if (m_bPaused)
		return;
	while (m_Pending > 0 && Attempt())
		m_Pending--;
}
