// The music trigger: for each object that enters, every client is told the stream,
// mute state and fade of each music slot the keys set.
#include "WObj_Trigger.h"

#include "Server/WServer.h"
#include "WNetMsg.h"

#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Music, CWObject_Trigger_Ext);

CWObject_Trigger_Music::CWObject_Trigger_Music() : m_lbMute{0, 0, 0, 0, 0}, m_FadeTime(2.0f), m_bFadeLinear(0) {}

void CWObject_Trigger_Music::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	for (int i = 0; i < 3; i++)
	{
		if (Name == CStr("STREAM%d", i))
		{
			m_lStreams[i] = Value;
			return;
		}
		if (Name == CStr("STREAM%d_MUTE", i))
		{
			m_lbMute[i] = Value.Val_int() != 0 ? 1 : 0;
			return;
		}
	}
	if (Name == "FADE_TIME")
		m_FadeTime = fp32(Value.Val_fp8());
	else if (Name == "FADE_LINEAR")
		m_bFadeLinear = Value.Val_int() != 0 ? 1 : 0;
	else
		CWObject_Trigger_Ext::OnEvalKey(_pKey);
}

CNetMsg CWObject_Trigger_Music::GetSlotMessage(int _iSlot) const
{
	CNetMsg Msg(NETMSG_TRIGGER_MUSIC);
	Msg.AddInt8(_iSlot);
	// 8-bit text; a stream name too long for the message is sent empty rather than cut.
	const CStr Stream = m_lStreams[_iSlot].Ansi();
	Msg.AddStr((Stream.Len() > 0 && Stream.Len() < 200) ? Stream.Str() : "");
	Msg.AddInt8(m_lbMute[_iSlot]);
	Msg.Addfp32(m_FadeTime);
	Msg.AddInt8(m_bFadeLinear);
	return Msg;
}

void CWObject_Trigger_Music::Trigger_Activate(int) {}
void CWObject_Trigger_Music::Trigger_MessageExit(int) {}

void CWObject_Trigger_Music::Trigger_MessageEnter(int)
{
	if (!m_pWServer)
		return;
	for (int i = 0; i < NUMSLOTS; i++)
		if (m_lStreams[i].Len() || m_lbMute[i])
			m_pWServer->NetMsg_SendToClient(GetSlotMessage(i), -1);
}
