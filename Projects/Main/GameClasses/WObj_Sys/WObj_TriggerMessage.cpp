// The message trigger: a console text and the engine trigger's impulse on a
// movement notification, then a wait of WAIT seconds' worth of notifications, or its
// own end when it has no wait.
#include "WObj_Trigger.h"

#include "Server/WServer.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Message, CWObject_Trigger);

CWObject_Trigger_Message::CWObject_Trigger_Message() : m_WaitCounter(0), m_WaitTicks(0) {}

void CWObject_Trigger_Message::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "MESSAGE")
		m_Text = _pKey->GetThisValue();
	else if (Name == "WAIT")
		m_WaitTicks = WObj_TruncToInt(_pKey->GetThisValue().Val_fp8() * 20.0);
	else
		CWObject_Trigger::OnEvalKey(_pKey);
}

mint CWObject_Trigger_Message::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_TRIGGER_FIRE)
		return CWObject_Trigger::OnMessage(_Msg);
	if (m_WaitCounter >= 1)
	{
		m_WaitCounter--;
		return 0;
	}
	TPtr<CWObject> spKeep = this;
	if (m_Text.Len())
		ConsoleWrite(m_Text);
	Trigger(_Msg.m_iSender);
	if (m_WaitTicks != 0)
		m_WaitCounter = m_WaitTicks - 1;
	else if (m_pWServer)
		m_pWServer->Object_Destroy(m_iObject);
	return 0;
}
