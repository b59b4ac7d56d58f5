// The client operations a test world client does not exercise, answered with neutral
// values, so that a double of CWorld_Client only writes what its tests look at. Free of
// GoogleTest, so fuzz programs may share it.
#ifndef CLIENTINTERFACEDOUBLE_H
#define CLIENTINTERFACEDOUBLE_H

#include "Client/WClient.h"
#include "WNetMsg.h"

namespace NWorldTest
{
// Answers the client's virtual calls with fixed results and no side effects, except for two that
// pass through: object lookup goes to Object_Get and object messages go to
// Phys_Message_SendToObject. A derived double therefore still reaches its objects, while network,
// registry and world calls change nothing. The only state added here is one matrix, set at
// construction.
class CTestClientInterface : public CWorld_Client
{
public:
	CMat4Dfp32 m_Identity;
	CTestClientInterface() { m_Identity.Unit(); }

	void Create(int, CRegistry*, spCWorldData, spCMapData, CWorld_Client*, int) override {}
	int GetMode() override { return 0; }
	int GetState() override { return 0; }
	CStr GetDesc() override { return CStr("Test client"); }
	void OnRegistryChange() override {}
	CRegistry* Registry_GetRoot() override { return nullptr; }
	CRegistry* GetUserRegistry() override { return nullptr; }
	int Player_GetLocalObject() override { return -1; }
	CWObject_Client* ClientObject_Get(int _iObj) override { return Object_Get(_iObj); }
	// Nothing is created and -1 stands for no object, so the empty destroy below has nothing to
	// undo.
	int ClientObject_Create(const char*, const CMat4Dfp32&) override { return -1; }
	void ClientObject_Destroy(int) override {}
	mint ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		return Phys_Message_SendToObject(_Msg, _iObj);
	}
	void World_Close() override {}
	// A count of 0 with the output array left unwritten, so callers must not read its entries.
	int World_EnumeratePVS(const uint8*, uint16*, int) override { return 0; }
	void Refresh() override {}
	void Client_SetPaused(bool) override {}
	void Net_UnpackClientUpdate(CWObjectUpdateBuffer*, int) override {}
	void Net_OnRegistryFrame(CWObjectUpdateBuffer*) override {}
	void Net_OnMessage(const CNetMsg&) override {}
	// The message is dropped and reported as not accepted; the flush below can still succeed
	// because nothing is queued.
	bool Net_PutMsg(const CNetMsg&) override { return false; }
	bool Net_FlushMessages() override { return true; }
	bool Net_SendClientVar(const CStr&, const CStr&) override { return false; }
	void Net_SetConnection(CNetwork*, int) override {}
	int Net_GetConnection() override { return -1; }
	int Net_GetConnectionStatus() override { return 0; }
	// Agrees with the null message below: a loop that drains until empty ends at once.
	bool Local_OutQueueEmpty() override { return true; }
	CNetMsgPack* Local_GetOutMsg() override { return nullptr; }
	bool Local_PutInMsg(const CNetMsgPack&) override { return false; }
};
} // namespace NWorldTest

#endif
