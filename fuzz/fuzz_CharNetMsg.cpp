// Object net messages 0x20 to 0x24 of arbitrary bytes to a character copy (the first
// byte picks the type, the rest is the message's data). Any fault must be the net
// message's CCException, and a refused message leaves the copy's client data as it
// was.
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "TestSystem.h"
#include "WNetMsg.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size < 1 || _Size > 1 + CNetMsg::MAX_DATA)
		return 0;
	static TPtr<CWObject_Client> s_spCopy;
	if (!s_spCopy)
	{
		s_spCopy = new CWObject_Client;
		s_spCopy->m_iObject = 5;
		s_spCopy->m_pRTC = &CWObject_Character::m_RuntimeClass;
		CWObject_Character::InitClientObjects(s_spCopy, nullptr);
	}
	CNetMsg Msg(0x20 + (_pData[0] % 5));
	Msg.AddData(_pData + 1, int(_Size - 1));
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(s_spCopy.Get());
	const int32 Voice = pCD ? pCD->m_hSpeechVoice : 0;
	try
	{
		CWObject_Character::OnClientNetMsg(s_spCopy, nullptr, Msg);
	}
	catch (CCException&)
	{
		if (pCD && pCD->m_hSpeechVoice != Voice)
			__builtin_trap();
	}
	return 0;
}
