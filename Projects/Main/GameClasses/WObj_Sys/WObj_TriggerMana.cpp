// The mana trigger: once activated it gives each player that touches it mana once a
// tick, for its duration.
#include "WObj_Trigger.h"

#include "Server/WServer.h"

#include "Misc/MRegistry.h"

// Drives a mana source with two independent halves: OnMessage answers touches with a mana message
// while m_bActive is set, and OnRefresh counts m_Duration down and destroys the object at the end.
// The keys set amount, duration and whether it starts active. An impulse or spawn message
// activates it later.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Mana, CWObject_Trigger);

CWObject_Trigger_Mana::CWObject_Trigger_Mana() : m_ManaPerTick(0.15f), m_Duration(60), m_bActive(0), m_LastGiftTick(0)
{
	m_TriggerObjects = OBJECT_FLAGS_PLAYER;
	m_IntersectNotifyFlags = OBJECT_FLAGS_PLAYER;
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
}

void CWObject_Trigger_Mana::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "MANA")
		m_ManaPerTick = fp32(Value.Val_int()) * 0.05f;
	else if (Name == "DURATION")
		m_Duration = Trigger_ClampInt16(WObj_TruncToInt(fp64(Value.Val_int()) * 0.05));
	else if (Name == "WAITFORACTIVATION")
		m_bActive = (Value.Val_int() == 0) ? 1 : 0;
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

mint CWObject_Trigger_Mana::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_TRIGGER_FIRE:
	case OBJMSG_TRIGGER_INSIDE:
	{
		if (!m_bActive || !m_pWServer)
			return 1;
		const int Tick = m_pWServer->GetGameTick();
		if (Tick == m_LastGiftTick)
			return 1;
		// The shared stamp stops a fire and an inside message in the same tick from paying twice.
		m_LastGiftTick = Tick;
		// The amount travels as whole hundredths: the default 0.15 is sent as 15.
		m_pWServer->Message_SendToObject(
			CWObject_Message(OBJMSG_TRIGGER_MANA, WObj_TruncToInt(fp64(m_ManaPerTick) * 100.0), 0, -1), _Msg.m_Param0);
		return 1;
	}
	case OBJMSG_IMPULSE:
	case OBJMSG_SPAWN:
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOREFRESH);
		m_bActive = 1;
		return 1;
	default: return CWObject::OnMessage(_Msg);
	}
}

void CWObject_Trigger_Mana::OnRefresh()
{
	if (!m_bActive)
		return;
	// The decrement comes before the test, so a duration of 60 ends on the 60th active refresh.
	if (--m_Duration <= 0 && m_pWServer)
		m_pWServer->Object_Destroy(m_iObject);
}
