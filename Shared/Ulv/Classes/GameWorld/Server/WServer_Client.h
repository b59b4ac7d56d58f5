// The server's records of its clients: the per-client, per-object update words
// (CWS_ClientObjInfo) and the record of one client slot (CWServer_ClientInfo). A slot
// is index i of the server's mirror list and of its record list; both are null for a
// free slot. CWorld_ServerCore (WServer_Core.h) holds them and drives them through
// WServer_Client.cpp (slots, frames, registry updates) and WServer_Net.cpp (the
// transport, the connection sequence and the messages).
#ifndef WSERVER_CLIENT_H
#define WSERVER_CLIENT_H

#include "Client/WClient.h"
#include "Client/WClient_Transfer.h"
#include "WNetMsg.h"

#include "MDA_Vector.h"
#include "Misc/MRegistry.h"

// Two words per object index per client: client-flag bits the object's update writer
// adds for this client only, and the parts of the object this client has not yet
// received (0: up to date). Both become 0 when an object is placed into the index.
class CWS_ClientObjInfo
{
public:
	uint32 m_ClientFlags = 0;
	uint32 m_DirtyMask = 0;
};

class CWServer_ClientInfo : public CReferenceCount
{
public:
	enum
	{
		// Update mask.
		UPDATE_WORLD = 0x01,    // send "World" (the sequence starts again)
		UPDATE_PENDING = 0x02,  // held by the sequence like the bits below
		UPDATE_DELTA = 0x08,    // send a game frame
		UPDATE_REGISTRY = 0x10, // send a registry update
		UPDATE_DOWNLOAD = 0x20, // download: there is none
		UPDATE_HOLD = 0x40,     // hold the connection sequence for one refresh
		UPDATE_FULL = 0x80,     // the next frame is a full frame

		// Client state.
		STATE_NEW = 0,
		STATE_CONNECTING = 1,
		STATE_INGAME = 3,

		// Connect steps.
		STEP_RESOURCES = 0,
		STEP_FULLFRAME = 1,
		STEP_PRECACHE = 2,
		STEP_WAITPRECACHE = 3,
		STEP_ENTERGAME = 4,
	};

	CNetMsgPack m_OutPack;
	CNetMsgPack m_InPack;          // with its read position
	spCWorld_Client m_spLocalClient; // a client in the same process, else null
	int32 m_hConnection = -1;      // the network's connection id, -1 for a local client
	int32 m_Ping = 0;              // milliseconds
	int32 m_iPlayer = -1;
	int32 m_State = STATE_NEW;
	int32 m_iNextResource = 0;
	int32 m_ConnectStep = 0;
	uint32 m_UpdateMask = 0;
	int32 m_FrameGap = 0;
	const uint8* m_pPVS = nullptr; // locked and released by the tick; not owned
	uint8 m_bFramePending = 0;
	uint8 m_bFrameComplete = 0;
	CWObjectUpdateBuffer m_FrameBuffer;
	TPtr<CRegistry> m_spClientVars; // the server registry's "CLIENTMIRROR%d"
	TPtr<CRegistry_Dynamic> m_spNetReg;
	uint8 m_bRegPending = 0;
	uint8 m_bRegDone = 0;
	CWObjectUpdateBuffer m_RegBuffer;
	TList_Vector<CWS_ClientObjInfo> m_lObjInfo; // as long as the object heap
	int32 m_nBadPasswords = 0;      // wrong remote-console passwords so far

	bool IsLocal() const { return m_hConnection < 0; }
};

typedef TPtr<CWServer_ClientInfo> spCWServer_ClientInfo;

#endif
