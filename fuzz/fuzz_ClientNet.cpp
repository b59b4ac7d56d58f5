// Reads arbitrary bytes as what a world server sends a client: a flags byte (bit 0: a
// client of a server in the same process, bit 1: already in game), then packs, each a
// length byte and that many bytes, handed to the client's in queue and handled by its
// Refresh (every message through Net_GetMsg and the handlers); what is left after
// the packs is unpacked as one game frame. A bad pack or message must end the
// connection through a CCException; a refused frame must throw nothing else.
#include "Client/WClientClass.h"

#include "TestSystem.h"

#include <algorithm>
#include <cstring>

namespace
{
// The client on a clock that advances with the input.
class CFuzzClient : public CWorld_ClientCore
{
public:
	fp64 m_Now = 10.0;
	fp64 GetTime() override { return m_Now; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size < 1 || _Size > (1 << 16))
		return 0;
	const uint8 Flags = _pData[0];
	TPtr<CFuzzClient> spClient = new CFuzzClient;
	try
	{
		spCMapData spMapData = new CMapData;
		spMapData->Create(nullptr);
		spMapData->SetNumResources(8);
		spClient->Create((Flags & 1) ? 0x80 : 0x00, nullptr, nullptr, spMapData, nullptr, 0);
		spClient->World_InitClientExecuteObjects();
		spClient->World_Init(16, 8, CStr());
		if (Flags & 2)
			spClient->m_State = CWorld_ClientCore::STATE_INGAME;
	}
	catch (CCException&)
	{
		__builtin_trap(); // the client itself must come up
	}

	size_t Pos = 1;
	while (Pos < _Size && !spClient->m_bConnectionLost)
	{
		const size_t Len = _pData[Pos];
		if (Len == 0 || Pos + 1 + Len > _Size)
			break;
		CNetMsgPack Pack;
		const size_t n = std::min(Len, size_t(CNetMsgPack::MAX_DATA));
		memcpy(Pack.m_Data, _pData + Pos + 1, n);
		Pack.m_Len = int32(n);
		Pos += 1 + Len;
		if (!spClient->Local_PutInMsg(Pack))
			break;
		spClient->m_Now += 0.03;
		// Refresh never lets a server's bytes throw.
		spClient->Refresh();
	}

	// The rest as a game frame.
	if (Pos < _Size)
	{
		CWObjectUpdateBuffer Frame;
		const int n = int(std::min(_Size - Pos, size_t(CWObjectUpdateBuffer::MAX_SIZE)));
		memcpy(Frame.m_lData.GetBasePtr(), _pData + Pos, size_t(n));
		Frame.m_Size = std::max(n, int(CWObjectUpdateBuffer::HEADER_SIZE));
		Frame.ReadHeader();
		try
		{
			spClient->Net_UnpackClientUpdate(&Frame, 5);
		}
		catch (CCException&)
		{
		}
	}
	spClient = nullptr;
	return 0;
}
