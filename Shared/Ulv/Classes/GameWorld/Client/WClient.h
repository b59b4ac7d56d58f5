// CWorld_Client: the abstract world client: what the world objects, the world server's
// per-client mirrors and the game context ask of a client. Client copies of server
// objects hold indices 0 to C - 1, client-execute objects (made by the client alone)
// C to C + 511; index 0 is never a usable object. CWorld_ClientCore implements it.
#ifndef WCLIENT_H
#define WCLIENT_H

#include "WPhysState.h"
#include "WData.h"
#include "WMapData.h"
#include "Misc/MSubSystem.h"
#include "MRTC_Str.h"

class CWObject_Client;
class CNetMsg;
class CNetMsgPack;
class CNetwork;
class CRegistry;
class CWObjectUpdateBuffer;

class CWorld_Client : public CWorld_PhysState, public CSubSystem
{
	MRTC_DECLARE;

public:
	// Connection states (GetState).
	enum
	{
		STATE_CREATED = 0,  // no world
		STATE_WORLD = 1,    // world received; resources are announced
		STATE_PRECACHE = 2, // precaching; waits to enter the game
		STATE_INGAME = 3,   // object net messages are taken
	};
	// Mode word bits.
	enum
	{
		MODE_PRIMARY = 0x01,
		MODE_LIGHT = 0x02,   // the server's per-client mirror carries exactly this
		MODE_CLIENTREF = 0x04,
		MODE_PAUSED = 0x20,
		MODE_NOQUERYPAUSE = 0x40,
		MODE_LOCAL = 0x80,   // a client of a server in the same process
	};

	~CWorld_Client();

	// The client object for an index (ClientObject_Get), or null.
	virtual CWObject_Client* Object_Get(int _iObj) = 0;
	// The time of the frame being rendered within the current tick, in seconds (0 to
	// 0.05); twenty times it is the frame fraction.
	virtual fp32 GetRenderTime() = 0;
	// One client tick: OnClientExecute of client-execute objects, OnClientRefresh of the
	// client copies.
	virtual void Simulate() = 0;

	// Creation: mode word, game registry (held), world data, map data (may be null;
	// when given it is shared and its world data used), another client or null, and
	// the player number of this client.
	virtual void Create(int _Mode, CRegistry* _pGameReg, spCWorldData _spWData, spCMapData _spMapData,
		CWorld_Client* _pClientRef, int _PlayerNr) = 0;
	virtual int GetMode() = 0;
	virtual int GetState() = 0;
	// "Client %s, S %d, CWS %d, Pl %s".
	virtual CStr GetDesc() = 0;
	virtual void OnRegistryChange() = 0;
	// The net registry replicated from the server; "NULL registry." when absent.
	virtual CRegistry* Registry_GetRoot() = 0;
	virtual CRegistry* GetUserRegistry() = 0;
	virtual int Player_GetLocalObject() = 0;

	virtual CWObject_Client* ClientObject_Get(int _iObj) = 0;
	// A client-execute object of the class at the matrix: its index, -1 on failure, 0
	// on a mirror (mode exactly 2).
	virtual int ClientObject_Create(const char* _pClassName, const CMat4Dfp32& _Pos) = 0;
	virtual void ClientObject_Destroy(int _iObj) = 0;
	virtual mint ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj) = 0;

	virtual void World_Close() = 0;
	// The client copies linked into the cells of a PVS the caller holds (every copy
	// index in order without a scene graph); answers the count written to _piRet.
	virtual int World_EnumeratePVS(const uint8* _pPVS, uint16* _piRet, int _MaxRet) = 0;
	// Once per game-context frame: receive and handle messages, send, unpack frames.
	virtual void Refresh() = 0;
	virtual void Client_SetPaused(bool _bPaused) = 0;

	// The world protocol. Messages are a server's bytes: a bad one throws CCException.
	virtual void Net_UnpackClientUpdate(CWObjectUpdateBuffer* _pFrame, int _Flags) = 0;
	virtual void Net_OnRegistryFrame(CWObjectUpdateBuffer* _pFrame) = 0;
	virtual void Net_OnMessage(const CNetMsg& _Msg) = 0;
	virtual bool Net_PutMsg(const CNetMsg& _Msg) = 0;
	virtual bool Net_FlushMessages() = 0;
	virtual bool Net_SendClientVar(const CStr& _Name, const CStr& _Value) = 0;
	virtual void Net_SetConnection(CNetwork* _pNetwork, int _hConnection) = 0;
	virtual int Net_GetConnection() = 0;
	virtual int Net_GetConnectionStatus() = 0;

	// The queues of a client served by a server in the same process.
	virtual bool Local_OutQueueEmpty() = 0;
	virtual CNetMsgPack* Local_GetOutMsg() = 0;
	virtual bool Local_PutInMsg(const CNetMsgPack& _Pack) = 0;

	// Does nothing here; a client may keep the text.
	virtual void SetString(const CStr&) {}
	// The debug listing of the client into the log (the owner's "wdump"); a client
	// that holds nothing lists nothing.
	virtual void Dump(int _Flags) { (void)_Flags; }
};

typedef TPtr<CWorld_Client> spCWorld_Client;

#endif
