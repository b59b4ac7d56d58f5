// Arbitrary simple-message texts: parsed, then sent with and without an activator,
// precached and copied on a fresh world of a world server that holds a game object,
// an owner, two objects of one name and a player. Any fault must be a CCException.
#include "FuzzWorldData.h"

#include "Misc/MRegistry.h"
#include "Server/WServer_Core.h"
#include "WObjects/WObj_SimpleMessage.h"

#include <string>

namespace
{
CWorld_ServerCore* SimpleMessageServer()
{
	static TPtr<CWorld_ServerCore> s_spServer;
	if (!s_spServer)
	{
		CWorldDataCore* pWData = Fuzz_WorldData();
		if (!pWData)
			return nullptr;
		spCRegistry spGame = new CRegistry_Dynamic;
		TPtr<CWorld_ServerCore> spServer = new CWorld_ServerCore;
		spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, spGame, pWData);
		s_spServer = spServer;
	}
	return s_spServer;
}

int Spawn(CWorld_ServerCore* _pServer, const char* _pClass, const char* _pName, fp32 _x)
{
	const int iObj = _pServer->Object_Create_4(_pClass, _x, 0.0f, 0.0f);
	if (iObj > 0 && _pName)
		_pServer->Object_SetName(iObj, _pName);
	return iObj;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 14))
		return 0;
	CWorld_ServerCore* pServer = SimpleMessageServer();
	if (!pServer)
		return 0;
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		Spawn(pServer, "Game", "__GAMECONTROL__", 0.0f);
		const int iOwner = Spawn(pServer, "Null", "OWNER", 0.0f);
		Spawn(pServer, "Null", "DOOR", 10.0f);
		Spawn(pServer, "Null", "DOOR", -10.0f);
		const int iPlayer = pServer->Player_Create();
		pServer->Player_SetObject(iPlayer, Spawn(pServer, "Null", nullptr, 5.0f));

		const std::string Text((const char*)_pData, _Size);
		CWO_SimpleMessage Msg;
		Msg.Parse(Text.c_str(), pServer);
		Msg.SendMessage(iOwner, iOwner, pServer);
		Msg.SendMessage(iOwner, 0, pServer);
		Msg.SendPrecache(iOwner, pServer);
		(void)Msg.GetDesc();
		CWO_SimpleMessage Copy(Msg);
		Copy.SendMessage(iOwner, -1, pServer);
		pServer->Player_Destroy(iPlayer);
	}
	catch (CCException&)
	{
	}
	// Every run starts from an empty world.
	if (pServer->GetMapData())
		pServer->World_Close();
	return 0;
}
