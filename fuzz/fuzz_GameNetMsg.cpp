// Reads arbitrary bytes as game net messages from a server to the game client: records
// of a type byte (31 plus the byte modulo 10, so every record is one of the game's
// types 31 to 40), a length byte and that many bytes of message data, each handed to
// the client's message handler. A short or malformed message must raise CCException
// and nothing else; a message that is read must leave the client usable (a refresh
// and the screen-effect commands run on after it).
#include "WClient_Quorvel.h"

#include "TestSystem.h"

#include <algorithm>
#include <cstring>

namespace
{
class CFuzzGameClient : public CWClient_Quorvel
{
public:
	fp64 m_Now = 10.0;
	fp64 GetTime() override { return m_Now; }
	bool Net_PutMsg(const CNetMsg&) override { return true; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 16))
		return 0;
	TPtr<CFuzzGameClient> spClient = new CFuzzGameClient;
	try
	{
		spCMapData spMapData = new CMapData;
		spMapData->Create(nullptr);
		spMapData->SetNumResources(8);
		spClient->Create(0x80, nullptr, nullptr, spMapData, nullptr, 0);
		spClient->World_InitClientExecuteObjects();
		spClient->World_Init(16, 8, CStr());
		spClient->m_State = CWorld_ClientCore::STATE_INGAME;
	}
	catch (CCException&)
	{
		__builtin_trap(); // the client itself must come up
	}

	size_t Pos = 0;
	while (Pos + 2 <= _Size)
	{
		CNetMsg Msg(31 + _pData[Pos] % 10);
		const size_t Len = std::min(size_t(_pData[Pos + 1]), std::min(_Size - Pos - 2, size_t(CNetMsg::MAX_DATA)));
		memcpy(Msg.m_Data, _pData + Pos + 2, Len);
		Msg.m_MsgSize = uint8(Len);
		Pos += 2 + Len;
		try
		{
			spClient->Net_ProcessMessage(Msg);
		}
		catch (CCException&)
		{
		}
		spClient->m_Now += 0.6;
		spClient->Refresh();
	}
	spClient->Glow_Step(0.01f);
	spClient->ScreenFX_SetDefault();
	return 0;
}
