// The message queue: an invisible sequencer that sends its timed messages and sounds
// in time order once started, with loops, resets, waits for impulses and a deferred
// spawn, like the attach objects but without a model, motion or client data.
#include "WObj_Attach.h"

#include "Server/WServer.h"

#include "Misc/MRegistry.h"

#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Message_Queue, CWObject);

namespace
{
const char* g_lpQueueFlagNames[] = {"autostart", "autoreset", "loop", "waitspawn", nullptr};

// Sending steps nested through impulses the queue sends itself: deeper steps send
// nothing, so such a map cannot recurse for ever.
enum
{
	MAXSENDDEPTH = 4,
};
} // namespace

CWObject_Message_Queue::CWObject_Message_Queue()
	: m_iNextMessage(0), m_WaitingForImpulse(-1), m_iActivator(0), m_QueueFlags(0), m_Time(0.0f), m_Duration(0.0f),
	  m_ScriptValue(0), m_SendDepth(0)
{
}

void CWObject_Message_Queue::OnCreate()
{
	CWObject::OnCreate();
	m_iNextMessage = 0;
	m_WaitingForImpulse = -1;
	m_iActivator = 0;
	m_QueueFlags = 0;
	m_Time = 0.0f;
	m_Duration = 0.0f;
	m_ScriptValue = 0;
}

void CWObject_Message_Queue::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	CTimedMessage Msg;
	if (Msg.ParseKey(_pKey, m_pWServer))
	{
		if (Msg.m_Time > m_Duration)
			m_Duration = Msg.m_Time;
		CTimedMessage::Insert(m_lTimedMessages, Msg);
	}
	else if (Name == "FLAGS")
		m_QueueFlags = uint8(_pKey->GetThisValue().TranslateFlags(g_lpQueueFlagNames));
	else if (strncmp(Name.Str() ? Name.Str() : "", "TIMEDMESSAGE", 12) != 0 &&
			 strncmp(Name.Str() ? Name.Str() : "", "TIMEDSOUND", 10) != 0)
		CWObject::OnEvalKey(_pKey);
}

void CWObject_Message_Queue::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	if ((m_QueueFlags & CWO_QUEUE_AUTOSTART) && !(m_QueueFlags & CWO_QUEUE_WAITSPAWN))
		m_QueueFlags |= CWO_QUEUE_RUNNING;
}

void CWObject_Message_Queue::OnSpawnWorld()
{
	for (int i = 0; i < m_lTimedMessages.Len(); i++)
		m_lTimedMessages[i].SendPrecache(m_iObject, m_pWServer);
	CWObject::OnSpawnWorld();
}

void CWObject_Message_Queue::Queue_OnImpulse(int _Impulse, int _iSender)
{
	if (m_WaitingForImpulse != -1)
	{
		if (_Impulse == m_WaitingForImpulse)
		{
			m_WaitingForImpulse = -1;
			m_QueueFlags |= CWO_QUEUE_RUNNING;
		}
		return;
	}
	switch (_Impulse)
	{
	case 0:
		m_QueueFlags &= ~uint8(CWO_QUEUE_RUNNING);
		SendDue(IMPULSE_NONE);
		break;
	case -1:
		m_Time = 0.0f;
		m_iNextMessage = 0;
		SendDue(IMPULSE_NONE);
		break;
	case -3:
		// Everything counts as sent.
		m_Time = m_Duration + 0.05f;
		m_iNextMessage = m_lTimedMessages.Len();
		SendDue(IMPULSE_NONE);
		break;
	default:
	{
		const bool bWasRunning = IsRunning();
		if (!(m_Time > m_Duration))
		{
			m_iActivator = _iSender;
			m_QueueFlags |= CWO_QUEUE_RUNNING;
		}
		SendDue(bWasRunning ? _Impulse : int(IMPULSE_NONE));
		break;
	}
	}
}

void CWObject_Message_Queue::SendDue(int _PendingImpulse)
{
	if (m_SendDepth >= MAXSENDDEPTH)
		return;
	m_SendDepth++;
	struct CLeave
	{
		int32& m_Depth;
		~CLeave() { m_Depth--; }
	} Leave{m_SendDepth};

	// Each message at most once per step: one that resets the queue is met again at a
	// later refresh, never in a loop here.
	int nBudget = m_lTimedMessages.Len();
	while (nBudget-- > 0 && m_iNextMessage >= 0 && m_iNextMessage < m_lTimedMessages.Len() && m_WaitingForImpulse == -1 &&
		   m_lTimedMessages[m_iNextMessage].m_Time < m_Time + 0.001f)
	{
		const CTimedMessage Msg = m_lTimedMessages[m_iNextMessage++];
		const CWObject_Message Built = Msg.BuildMessage(m_iObject, m_iActivator);
		if (Built.m_Msg == OBJMSG_TIMEDMESSAGE_WAIT)
		{
			const int32 w = Built.m_Param0;
			if (w < -127 || w > 127)
				ThrowError("UpdateTimedMessages", CStr("WaitingForImpulse is outof range (%i)", int(w)).Str());
			// An impulse that came with this step already satisfies the wait.
			if (_PendingImpulse != w)
			{
				m_WaitingForImpulse = w;
				m_QueueFlags &= ~uint8(CWO_QUEUE_RUNNING);
			}
			_PendingImpulse = IMPULSE_NONE;
		}
		else
			Msg.SendMessage(m_iObject, m_iActivator, m_pWServer);
	}
}

mint CWObject_Message_Queue::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_IMPULSE:
		if (!(m_QueueFlags & CWO_QUEUE_WAITSPAWN))
			Queue_OnImpulse(_Msg.m_Param0, _Msg.m_iSender);
		return 1;
	case OBJMSG_SPAWN:
		if (!(m_QueueFlags & CWO_QUEUE_WAITSPAWN))
			return 0;
		m_QueueFlags &= ~uint8(CWO_QUEUE_WAITSPAWN);
		if (m_QueueFlags & CWO_QUEUE_AUTOSTART)
			m_QueueFlags |= CWO_QUEUE_RUNNING;
		return 1;
	case OBJMSG_SCRIPT_SETVALUE: m_ScriptValue = int8(uint8(_Msg.m_Param0 & 0xFF)); return 1;
	case OBJMSG_SCRIPT_GETVALUE: return mint(m_ScriptValue);
	case OBJMSG_SCRIPT_ADDVALUE:
		m_ScriptValue = int8(uint8(uint8(m_ScriptValue) + uint8(_Msg.m_Param0 & 0xFF)));
		return 1;
	default: return CWObject::OnMessage(_Msg);
	}
}

void CWObject_Message_Queue::OnRefresh()
{
	if (!IsRunning())
		return;
	m_Time += (m_pWServer ? m_pWServer->GetTimeScale() : 1.0f) * 0.05f;
	SendDue(IMPULSE_NONE);
	if (!(m_Time >= m_Duration) || m_iNextMessage < m_lTimedMessages.Len())
		return;
	if (m_QueueFlags & CWO_QUEUE_LOOP)
	{
		// The time that ran over carries into the next pass.
		m_iNextMessage = 0;
		m_Time -= m_Duration;
		return;
	}
	if (m_QueueFlags & CWO_QUEUE_AUTORESET)
	{
		m_Time = 0.0f;
		m_iNextMessage = 0;
	}
	m_QueueFlags &= ~uint8(CWO_QUEUE_RUNNING);
}
