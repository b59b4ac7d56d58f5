// The message branch: impulse n sends the scripted message of key MSG_IMPULSEn.
#include "WObj_MessageLogic.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstring>

// Uses the impulse number directly as an index into m_lMessages, which OnEvalKey fills and
// OnSpawnWorld precaches. An impulse inside the list is answered here with 1, and everything else
// goes to the base class.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_MessageBranch, CWObject);

void CWObject_MessageBranch::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const int nPrefix = int(strlen("MSG_IMPULSE"));
	if (Name.Len() < nPrefix || Name.Left(nPrefix) != "MSG_IMPULSE")
	{
		CWObject::OnEvalKey(_pKey);
		return;
	}
	const int n = Name.SubStrFrom(nPrefix).Val_int();
	if (n < 1)
		return;
	if (n > MAXIMPULSE)
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (CWObject_MessageBranch::OnEvalKey) Impulse %d of key %s is above %d, the key is "
						   "ignored.",
			n, Name.Str(), int(MAXIMPULSE)));
		return;
	}
	// Grows the list so that index n exists: a first key for impulse 5 makes six entries, 0 to 4
	// being default messages. A later key with the same number replaces the earlier message.
	if (int(m_lMessages.size()) < n + 1)
		m_lMessages.resize(size_t(n) + 1);
	CWO_SimpleMessage Msg;
	Msg.Parse(_pKey->GetThisValue(), m_pWServer);
	m_lMessages[size_t(n)] = Msg;
}

void CWObject_MessageBranch::OnSpawnWorld()
{
	CWObject::OnSpawnWorld();
	for (const CWO_SimpleMessage& Msg : m_lMessages)
		Msg.SendPrecache(m_iObject, m_pWServer);
}

mint CWObject_MessageBranch::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_IMPULSE && _Msg.m_Param0 >= 1 && _Msg.m_Param0 < int(m_lMessages.size()))
	{
		TPtr<CWObject> spKeep = this;
		// The copy and the reference above keep message and object valid if a receiver changes or
		// destroys this branch during the send.
		const CWO_SimpleMessage Msg = m_lMessages[size_t(_Msg.m_Param0)];
		Msg.SendMessage(m_iObject, _Msg.m_iSender, m_pWServer);
		return 1;
	}
	return CWObject::OnMessage(_Msg);
}

void CWObject_MessageBranch::OnIncludeTemplate(CRegistry*, CMapData*, CWorld_Server*) {}
