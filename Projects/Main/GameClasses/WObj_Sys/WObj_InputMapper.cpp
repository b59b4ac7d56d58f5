// The input mapper: impulse 1 takes the nearest player character's buttons, each
// press then sends the scripted messages of its button, impulse 2 or more pauses and
// resumes that, and impulse 0 gives the buttons back.
#include "WObj_MessageLogic.h"
#include "WObj_Trigger.h"

#include "Server/WServer.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstdlib>
#include <cstring>

// Redirects a player's input into lists of scripted messages that were filled from keys. OnMessage
// is the entry point: impulses lead to Start, Close or the pause toggle, and a stolen input
// message picks the list of one button. Start stores the player in m_iPlayer, and both Close and
// Send rely on it afterwards, so a start has to come before the others for them to concern a real
// player.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_InputMapper, CWObject);

namespace
{
const char* g_lpMapperFlags[] = {"Once", nullptr};

bool StartsWith(const CStr& _Name, const char* _pPrefix)
{
	const int n = int(strlen(_pPrefix));
	return _Name.Len() >= n && _Name.Left(n) == _pPrefix;
}
} // namespace

CWObject_InputMapper::CWObject_InputMapper() : m_iPlayer(0), m_Flags(0), m_bPaused(0) {}

void CWObject_InputMapper::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CWO_SimpleMessage Msg;
	if (Name == "FLAGS")
		m_Flags |= Value.TranslateFlags(g_lpMapperFlags);
	else if (StartsWith(Name, "MESSAGE_START"))
	{
		Msg.Parse(Value, m_pWServer);
		m_lStartMessages.push_back(Msg);
	}
	else if (StartsWith(Name, "MESSAGE_CLOSE"))
	{
		Msg.Parse(Value, m_pWServer);
		m_lCloseMessages.push_back(Msg);
	}
	else if (StartsWith(Name, "MESSAGE_BUTTON"))
	{
		// The number between "BUTTON" and the next "_" or the end.
		CStr Rest = Name.SubStrFrom(int(strlen("MESSAGE_BUTTON")));
		// For MESSAGE_BUTTON3_2 the rest is "3_2" and the number 3; what follows the "_" lets
		// several keys serve the same button, and their messages are appended in the order the
		// keys are read.
		const CStr Number = Rest.GetStrSep("_");
		const int iButton = Number.Val_int();
		if (iButton < 0 || iButton >= NUMBUTTONS)
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: (CWObject_InputMapper::OnEvalKey) Button %d of key %s is not 0 to 7, the key "
							   "is ignored.",
				iButton, Name.Str()));
			return;
		}
		Msg.Parse(Value, m_pWServer);
		m_llButtonMessages[iButton].push_back(Msg);
	}
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_InputMapper::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
}

// Compares squared distances, which order the same way without a root. iBest 0 doubles as "none
// found yet", so the first player is taken whatever its distance, and on a tie the earlier player
// stays.
int CWObject_InputMapper::FindNearestPlayer(int _iRef)
{
	CWObject* pRef = m_pWServer ? m_pWServer->Object_Get(_iRef) : nullptr;
	if (!pRef)
		return 0;
	const CVec3Dfp32 RefPos = pRef->m_LinkedPos.GetRow(3);
	int iBest = 0;
	fp32 BestDist = 0.0f;
	for (int i = 0; i < m_pWServer->Player_GetNum(); i++)
	{
		CWObject* pPlayer = m_pWServer->Player_GetObject(i);
		if (!pPlayer)
			continue;
		const fp32 d = (pPlayer->m_LinkedPos.GetRow(3) - RefPos).LengthSqr();
		if (iBest == 0 || d < BestDist)
		{
			iBest = pPlayer->m_iObject;
			BestDist = d;
		}
	}
	return iBest;
}

int CWObject_InputMapper::ButtonOf(int _Mask)
{
	// The position in this table is the button number used by the MESSAGE_BUTTON keys. With
	// several bits set the lowest position wins: 0x8002 gives button 1, not 5.
	static const int s_lBits[NUMBUTTONS] = {0x1, 0x2, 0x4, 0x8, 0x4000, 0x8000, 0x10000, 0x20000};
	for (int i = 0; i < NUMBUTTONS; i++)
		if (_Mask & s_lBits[i])
			return i;
	return -1;
}

void CWObject_InputMapper::Send(const std::vector<CWO_SimpleMessage>& _lMessages)
{
	// A copy: a receiver may reach back into the mapper while it is sent to.
	const std::vector<CWO_SimpleMessage> lCopy = _lMessages;
	for (const CWO_SimpleMessage& Msg : lCopy)
		Msg.SendMessage(m_iObject, m_iPlayer, m_pWServer);
}

void CWObject_InputMapper::Start(int _iRef)
{
	if (!m_pWServer)
		return;
	// Must be set before the sends below: it is the receiver of the steal request and the
	// activator handed to the start messages. It is 0 when no player was found.
	m_iPlayer = FindNearestPlayer(_iRef);
	// The last argument names the mapper as the new owner of the input; Close sends the same
	// message with -1 to give it up.
	m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_STEALINPUT, 0, 0, int16(m_iObject)), m_iPlayer);
	Send(m_lStartMessages);
}

void CWObject_InputMapper::Close()
{
	if (!m_pWServer)
		return;
	m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_STEALINPUT, 0, 0, -1), m_iPlayer);
	Send(m_lCloseMessages);
	// Destroying comes last because the close messages are still sent in this object's name.
	if (m_Flags & FLAGS_ONCE)
		m_pWServer->Object_Destroy(m_iObject);
}

mint CWObject_InputMapper::OnMessage(const CWObject_Message& _Msg)
{
	// Holds a reference until the return, since Close may destroy this object, and so may a
	// receiver of its messages.
	TPtr<CWObject> spKeep = this;
	if (_Msg.m_Msg == OBJMSG_IMPULSE)
	{
		if (_Msg.m_Param0 == 0)
			Close();
		else if (_Msg.m_Param0 == 1)
			// Measured from the one who sent the impulse, or from the mapper itself.
			Start(_Msg.m_iSender > 0 ? _Msg.m_iSender : m_iObject);
		else if (_Msg.m_Param0 >= 2)
			m_bPaused = m_bPaused ? 0 : 1;
		return 1;
	}
	if (_Msg.m_Msg == OBJMSG_TRIGGER_STOLENINPUT)
	{
		// A press during a pause is answered with 1 but sends nothing, while a mask without a
		// known button is answered with 0.
		if (m_bPaused)
			return 1;
		const int iButton = ButtonOf(_Msg.m_Param0);
		if (iButton < 0)
			return 0;
		Send(m_llButtonMessages[iButton]);
		return 1;
	}
	return CWObject::OnMessage(_Msg);
}

void CWObject_InputMapper::OnIncludeTemplate(CRegistry*, CMapData*, CWorld_Server*) {}
