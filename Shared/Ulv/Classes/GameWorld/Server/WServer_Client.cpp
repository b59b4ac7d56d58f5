// The server's client slots: making and freeing them (a mirror client and a record per
// slot), the look-ups the tick and the game ask of them, the per-client object words,
// and the two things built for a client against its mirror: the game frame
// (CreateClientUpdate) and the registry update (CreateClientRegUpdate).
#include "WServer_Core.h"

#include "Client/WClientClass.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "WRegReplicator.h"
#include "XRSceneGraph.h"

#include <cstring>

namespace
{
// Both messages go to the object target below with the client index as first parameter; the second
// is 0 on connecting and the disconnect reason on leaving.
constexpr int MSG_GAME_CLIENTCONNECTED = 0x10;
constexpr int MSG_GAME_CLIENTLEFT = 0x11;
const char* const GAMECONTROL_NAME = "__GAMECONTROL__";

// Dividing before multiplying by 1000 keeps it all in floating point: at 2,000,000,000 cycles per
// second, 1,000,000 cycles give 0.0005 and so 0.5 ms.
fp64 Milliseconds(int64 _Cycles)
{
	return fp64(_Cycles) / MRTC_GetSystemInfo().m_CyclesPerSecond * 1000.0;
}
} // namespace

// ---------------------------------------------------------------------------------
// Look-ups
// ---------------------------------------------------------------------------------
CWServer_ClientInfo* CWorld_ServerCore::Client_GetInfo(int _iClient)
{
	// A slot is one index into two parallel lists, so the index must lie inside both.
	if (_iClient < 0 || _iClient >= m_lspClientInfo.Len() || _iClient >= m_lspClients.Len())
		return nullptr;
	// A record without its mirror counts as no client. The accessors below rely on this one test
	// and turn null into their own default.
	if (!m_lspClients[_iClient])
		return nullptr;
	return m_lspClientInfo[_iClient].Get();
}

// The counterpart of Client_GetInfo: it answers the mirror only when the slot's record exists too,
// so both look-ups agree on which slots are taken.
CWorld_Client* CWorld_ServerCore::Client_GetMirror(int _iClient)
{
	if (_iClient < 0 || _iClient >= m_lspClients.Len() || _iClient >= m_lspClientInfo.Len())
		return nullptr;
	if (!m_lspClientInfo[_iClient])
		return nullptr;
	return m_lspClients[_iClient].Get();
}

int CWorld_ServerCore::Client_GetPlayer(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	// -1 stands for an invalid client as well as for a slot whose player is gone.
	return pInfo ? pInfo->m_iPlayer : -1;
}

int CWorld_ServerCore::Client_GetPing(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	return pInfo ? pInfo->m_Ping : 0;
}

int CWorld_ServerCore::Client_GetState(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	// 0 is also the answer for a free slot, so a caller that must tell the two apart has to ask
	// Client_GetInfo.
	return pInfo ? pInfo->m_State : 0;
}

int CWorld_ServerCore::Client_GetSubState(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	return pInfo ? pInfo->m_ConnectStep : 0;
}

int CWorld_ServerCore::Client_GetFrameGap(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	return pInfo ? pInfo->m_FrameGap : 0;
}

void CWorld_ServerCore::Client_SetFrameGap(int _iClient, int _Gap)
{
	if (CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient))
		pInfo->m_FrameGap = _Gap;
}

int CWorld_ServerCore::Client_GetUpdateFlags(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	return pInfo ? int(pInfo->m_UpdateMask) : 0;
}

void CWorld_ServerCore::Client_SetUpdateFlags(int _iClient, int _Flags)
{
	// Flags are only added here: with 1 pending, setting 4 leaves 5. Client_CreatePlayer is where
	// the mask is assigned afresh.
	if (CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient))
		pInfo->m_UpdateMask |= uint32(_Flags);
}

void CWorld_ServerCore::Client_SetPVS(int _iClient, const uint8* _pPVS)
{
	// Only the pointer is stored. A set that was there before is not released by this call;
	// Client_Disconnect releases the one held at the end.
	if (CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient))
		pInfo->m_pPVS = _pPVS;
}

const uint8* CWorld_ServerCore::Client_GetPVS(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	return pInfo ? pInfo->m_pPVS : nullptr;
}

CRegistry* CWorld_ServerCore::Registry_GetClientVar(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo)
		return nullptr;
	// The directory is made on first use and named after the slot, so client 3 gets
	// "CLIENTMIRROR3" in the server registry.
	if (!pInfo->m_spClientVars)
		pInfo->m_spClientVars = Registry_GetServer()->CreateDir(CStr("CLIENTMIRROR%d", _iClient).Str());
	return pInfo->m_spClientVars.Get();
}

CRegistry* CWorld_ServerCore::Registry_GetClientRoot(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	// Unlike the other look-ups this one throws, so its callers may use the result without a null
	// test.
	if (!pInfo || !pInfo->m_spNetReg)
		ThrowError("Registry_GetClientRoot", "NULL registry.");
	return pInfo->m_spNetReg.Get();
}

void CWorld_ServerCore::Client_InitNetReg(int _iClient, int _nRegs)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo || _nRegs < 0)
		return;
	if (!pInfo->m_spNetReg)
	{
		pInfo->m_spNetReg = new CRegistry_Dynamic;
		if (!pInfo->m_spNetReg)
			ThrowMemError("Client_InitNetReg");
	}
	CRegistry_Dynamic* pReg = pInfo->m_spNetReg;
	const int nOld = pReg->GetNumChildren();
	// The count is applied in both directions: a value below the present one would cut the list. A
	// caller that only wants growth compares first, as Registry_GetClientNetReg does.
	pReg->SetNumChildren(_nRegs);
	// Only children added by this call are named. Going from 10 to 12 names NETREG10 and NETREG11
	// and leaves the first ten with their keys.
	for (int i = nOld; i < _nRegs; i++)
		pReg->GetChild(i)->SetThisKey(CStr("NETREG%d", i).Str(), "");
}

CRegistry* CWorld_ServerCore::Registry_GetClientNetReg(int _iClient, int _iReg)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo || _iReg < 0)
		return nullptr;
	// Asking for an index past the end grows the list just far enough: index 12 makes 13 children.
	// After this the registry exists, so the line below needs no null test.
	if (!pInfo->m_spNetReg || pInfo->m_spNetReg->GetNumChildren() <= _iReg)
		Client_InitNetReg(_iClient, _iReg + 1);
	return pInfo->m_spNetReg->GetChild(_iReg);
}

CWS_ClientObjInfo* CWorld_ServerCore::Client_GetObjInfo(int _iObj, int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo || _iObj < 0 || _iObj >= pInfo->m_lObjInfo.Len())
		return nullptr;
	// This points into the slot's own list, so it must not be kept across a call that clears or
	// resizes the list, such as Client_ResetObjInfo.
	return &pInfo->m_lObjInfo[_iObj];
}

void CWorld_ServerCore::Client_SetVar(int _iClient, const CStr& _Name, const CStr& _Value)
{
	if (CRegistry* pVars = Registry_GetClientVar(_iClient))
		pVars->SetKey(_Name.Str() ? _Name.Str() : "", _Value);
}

void CWorld_ServerCore::Client_ResetObjInfo()
{
	// To be called when the object heap changes its length: CreateClientUpdate throws when a
	// client's list and the heap differ in size.
	for (int i = 0; i < m_lspClientInfo.Len(); i++)
		if (CWServer_ClientInfo* pInfo = m_lspClientInfo[i].Get())
		{
			pInfo->m_lObjInfo.Clear();
			pInfo->m_lObjInfo.SetLen(m_lspObjects.Len());
		}
}

void CWorld_ServerCore::Client_ClearObjInfo(int _iObj)
{
	// Runs over every slot's record, since an index reused by another object must not inherit the
	// flags and dirty bits of the former one.
	for (int i = 0; i < m_lspClientInfo.Len(); i++)
		if (CWServer_ClientInfo* pInfo = m_lspClientInfo[i].Get(); pInfo && _iObj >= 0 && _iObj < pInfo->m_lObjInfo.Len())
			pInfo->m_lObjInfo[_iObj] = CWS_ClientObjInfo();
}

void CWorld_ServerCore::Object_SetDirty(int _iObj, int _Mask)
{
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
		return;
	// The bits go into the object's own mask and into each client's word. The client words are
	// what decide about sending, because each client is served, and its word cleared, at its own
	// time.
	pObj->m_DirtyMask |= uint32(_Mask);
	for (int i = 0; i < m_lspClientInfo.Len(); i++)
		if (CWServer_ClientInfo* pInfo = m_lspClientInfo[i].Get(); pInfo && _iObj < pInfo->m_lObjInfo.Len())
			pInfo->m_lObjInfo[_iObj].m_DirtyMask |= uint32(_Mask);
}

// ---------------------------------------------------------------------------------
// Making and freeing slots
// ---------------------------------------------------------------------------------
int CWorld_ServerCore::Client_Connect(int _hConnection)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Client_Connect", "WORLD_SERVER");
	// Free slots stay in the list as null entries, so the length says nothing about how many
	// clients are connected.
	int nUsed = 0;
	for (int i = 0; i < m_lspClients.Len(); i++)
		nUsed += m_lspClients[i] ? 1 : 0;
	// The refusal comes before anything is created, so a full server has nothing to undo.
	if (nUsed >= MAXCLIENTS)
	{
		LogToSystemLog(CStr("(CWorld_ServerCore::Client_Connect) Refused: all %d client slots are taken.", int(MAXCLIENTS)));
		return -1;
	}

	LogToSystemLog("\t-Creating new client mirror");
	TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject(m_ClientClassName.Str()));
	spCWorld_Client spMirror = TDynamicCast<CWorld_Client>(spObj);
	// The frames are built against the mirror's copies, which the engine's client keeps.
	if (!spMirror || !dynamic_cast<CWorld_ClientCore*>(spMirror.Get()))
		ThrowError("Net_CheckPendingConnections", "Unable to create client-object.");
	spMirror->Create(CWorld_Client::MODE_LIGHT, Registry_GetGame(), nullptr, m_spMapData, nullptr, 0);

	spCWServer_ClientInfo spInfo = new CWServer_ClientInfo;
	if (!spInfo)
		ThrowMemError("Client_Connect");

	// Every path that adds to one list adds to the other; unequal lengths would pair a mirror with
	// a foreign record.
	if (m_lspClients.Len() != m_lspClientInfo.Len())
		ThrowError("Net_CheckPendingConnections", "Internal error.");
	int iClient = -1;
	// The lowest free slot is reused: with clients 0, 1 and 2 and slot 1 freed, the next
	// connection becomes client 1.
	for (int i = 0; i < m_lspClients.Len(); i++)
		if (!m_lspClients[i])
		{
			iClient = i;
			break;
		}
	if (iClient < 0)
	{
		iClient = m_lspClients.Add(spCWorld_Client());
		m_lspClientInfo.Add(spCWServer_ClientInfo());
		if (m_lspClients.Len() != m_lspClientInfo.Len())
			ThrowError("Net_CheckPendingConnections", "Internal error.");
	}
	// Both halves must be in place before the calls below, because Client_InitNetReg and
	// Client_CreatePlayer find the slot through Client_GetInfo and do nothing for an incomplete
	// one.
	m_lspClients[iClient] = spMirror;
	m_lspClientInfo[iClient] = spInfo;
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(spMirror.Get()))
		pCore->m_iOwnerClient = iClient;

	spInfo->m_hConnection = _hConnection;
	spInfo->m_lObjInfo.Clear();
	// One entry per heap index, the length that CreateClientUpdate insists on.
	spInfo->m_lObjInfo.SetLen(m_lspObjects.Len());
	Client_InitNetReg(iClient, 10);
	// Connections leave "CHEATS" as the server's configuration set it: a client that
	// connects gains no cheats.
	Client_CreatePlayer(iClient);
	// Sent last, so the receivers find a client with its player, variables and net registry
	// already made.
	Message_SendToTarget(CWObject_Message(MSG_GAME_CLIENTCONNECTED, iClient, 0, -1), GAMECONTROL_NAME);
	return iClient;
}

int CWorld_ServerCore::Client_ConnectLocal(CWorld_Client* _pClient)
{
	if (!_pClient)
		ThrowError("Client_ConnectLocal", "NULL client.");
	// Connection -1 marks a client without transport; Client_Disconnect then skips closing one. On
	// a full server the index is -1 too, the look-up yields null and -1 is passed on.
	const int iClient = Client_Connect(-1);
	if (CWServer_ClientInfo* pInfo = Client_GetInfo(iClient))
		pInfo->m_spLocalClient = _pClient;
	return iClient;
}

void CWorld_ServerCore::Client_CreatePlayer(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo)
		return;
	pInfo->m_spClientVars = Registry_GetServer()->CreateDir(CStr("CLIENTMIRROR%d", _iClient).Str());
	const int iPlayer = Player_Create();
	if (iPlayer < 0)
		ThrowError("Net_CheckPendingConnections", "Unable to create player.");
	pInfo->m_iPlayer = iPlayer;
	// An assignment, so flags left from before are dropped and the client starts with the world
	// update alone pending.
	pInfo->m_UpdateMask = CWServer_ClientInfo::UPDATE_WORLD;
}

void CWorld_ServerCore::Client_Disconnect(int _iClient, int _Reason)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo)
		return;
	// The slot's own reference goes away at the end, and code run by the message or by
	// Player_Destroy could drop it earlier. This one keeps pInfo valid until the function returns.
	spCWServer_ClientInfo spKeep = pInfo;
	LogToSystemLog(CStr("(CWorld_ServerCore::Client_Disconnect) Client %d, reason %d", _iClient, _Reason));
	if (pInfo->m_iPlayer >= 0)
	{
		// The message precedes Player_Destroy so that its receivers can still reach the leaving
		// client's player.
		Message_SendToTarget(CWObject_Message(MSG_GAME_CLIENTLEFT, _iClient, _Reason, -1), GAMECONTROL_NAME);
		Player_Destroy(pInfo->m_iPlayer);
		pInfo->m_iPlayer = -1;
	}
	// The slot index will be handed to a later client, which must not take over remote control
	// with it.
	if (m_iRemoteControlClient == _iClient)
		m_iRemoteControlClient = -1;
	if (pInfo->m_hConnection >= 0)
	{
		if (m_spServerReg)
			m_spServerReg->DeleteDir(CStr("CLIENTMIRROR%d", _iClient).Str());
		// The slot is freed whatever the transport makes of the close.
		try
		{
			if (m_spNetwork)
				m_spNetwork->Client_Destroy(pInfo->m_hConnection);
		}
		catch (CCException& _Ex)
		{
			LogToSystemLog(CStr("(CWorld_ServerCore::Client_Disconnect) Closing connection %d: ", pInfo->m_hConnection) +
				_Ex.GetExceptionText());
		}
		pInfo->m_hConnection = -1;
	}
	// The set has to go back to the scene graph while the record still knows its pointer.
	if (pInfo->m_pPVS && m_pSceneGraph)
		m_pSceneGraph->SceneGraph_PVSRelease(pInfo->m_pPVS);
	pInfo->m_pPVS = nullptr;
	// The entries are emptied, not erased, so the indices of the other clients stay valid and
	// Client_Connect can fill this slot again.
	m_lspClientInfo[_iClient] = nullptr;
	m_lspClients[_iClient] = nullptr;
}

void CWorld_ServerCore::Client_SetMapData(int _iClient, CMapData*)
{
	// The mirror takes the map data with the next "World" it consumes; the slot's
	// words start again for the new heap.
	if (CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient))
	{
		pInfo->m_lObjInfo.Clear();
		pInfo->m_lObjInfo.SetLen(m_lspObjects.Len());
	}
}

void CWorld_ServerCore::Client_CloseWorld(int _iClient)
{
	// Only the mirror's world is closed; the slot, its player and its registries remain.
	if (CWorld_Client* pMirror = Client_GetMirror(_iClient))
		pMirror->World_Close();
}

// ---------------------------------------------------------------------------------
// Game frames
// ---------------------------------------------------------------------------------
bool CWorld_ServerCore::CreateClientUpdate(int _iClient, CWObjectUpdateBuffer* _pFrame, bool _bFull)
{
	// Writes one record for each changed object into the frame, as a difference from the mirror's
	// copy. True means that every candidate was handled; false means the frame ran full and the
	// rest still waits in the dirty words.
	MRTC_ProfileScope Scope("CWorld_ServerCore::CreateClientUpdate", "WORLD_SERVER");
	CWorld_ClientCore* pMirror = dynamic_cast<CWorld_ClientCore*>(Client_GetMirror(_iClient));
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!_pFrame)
		ThrowError("CreateClientUpdate", "_pDeltaBuffer == NULL");
	if (!pMirror || !pInfo)
		ThrowError("CreateClientUpdate", CStr("Invalid client. (%d)", _iClient).Str());
	_pFrame->Clear();

	const int nHeap = m_lspObjects.Len();
	// The mirror's list simply follows the heap's length, whereas the object words must already
	// match, since resizing them here would lose what they record.
	if (int(pMirror->m_lspObjects.size()) != nHeap)
		pMirror->m_lspObjects.resize(size_t(nHeap));
	if (pInfo->m_lObjInfo.Len() != nHeap)
		ThrowError("CreateClientUpdate", "Client object-info not initialized.");
	if (nHeap > MAXFRAMEOBJECTS)
		ThrowError("CreateClientUpdate", "Too many objects.");

	// The scratch objects and buffers are made once and shared by all clients, so nothing in them
	// may be relied on from one call to the next.
	if (!m_spUpdateScratchObj)
	{
		m_spUpdateScratchObj = new CWObject;
		m_spUpdateScratchCopy = new CWObject_CoreData;
		m_liUpdateScratch.resize(MAXFRAMEOBJECTS);
		m_liUpdateCandidates.resize(MAXFRAMEOBJECTS);
		m_lUpdateRecord.resize(UPDATE_RECORDHEAD + UPDATE_SCRATCHSIZE);
	}

	// The candidates: what the player can see and what the mirror still holds, or
	// every index.
	int64 tPVS = 0, tEnum = 0;
	const uint8* pPVS = nullptr;
	// -1 means that no candidate list was made; 0 is a valid, empty list.
	int nCand = -1;
	const int iPlayerObj = Player_GetObject(pInfo->m_iPlayer) ? Player_Get(pInfo->m_iPlayer)->m_iObject : -1;
	// Without a player object there is no view to cull from, and a full update wants every object,
	// so both fall through to walking the whole heap.
	if (iPlayerObj >= 0 && m_pSceneGraph && m_spSceneGraph && !_bFull)
	{
		const int64 t0 = Simulate_Clock();
		pPVS = m_pSceneGraph->SceneGraph_PVSLock(0, Client_GetViewPosition(_iClient));
		const int64 t1 = Simulate_Clock();
		tPVS = t1 - t0;
		if (pPVS)
		{
			// The mirror's objects are gathered first and handed to the scene graph's enumeration,
			// so an object that has moved away or vanished on the server is still compared and the
			// client hears of it.
			const int nMirror = pMirror->World_EnumeratePVS(pPVS, m_liUpdateScratch.data(), MAXFRAMEOBJECTS);
			nCand = m_spSceneGraph->SceneGraph_EnumeratePVS(pPVS, m_liUpdateCandidates.data(), MAXFRAMEOBJECTS,
				m_liUpdateScratch.data(), nMirror);
			// The player's own object is appended when the enumeration missed it, provided the
			// list has room.
			bool bHasPlayer = false;
			for (int i = 0; i < nCand && !bHasPlayer; i++)
				bHasPlayer = m_liUpdateCandidates[size_t(i)] == iPlayerObj;
			if (!bHasPlayer && nCand < MAXFRAMEOBJECTS)
				m_liUpdateCandidates[size_t(nCand++)] = uint16(iPlayerObj);
		}
		tEnum = Simulate_Clock() - t1;
	}
	// The set stays locked only while the candidates are compared.
	struct CPVSRelease
	{
		CXR_SceneGraphInterface* m_pSG;
		const uint8* m_pPVS;
		~CPVSRelease()
		{
			if (m_pPVS)
				m_pSG->SceneGraph_PVSRelease(m_pPVS);
		}
	} Release {m_pSceneGraph, pPVS};
	// Has to be read before nCand is overwritten with the heap's length.
	const bool bAll = nCand < 0;
	if (bAll)
		nCand = nHeap;

	const int64 tCompare0 = Simulate_Clock();
	bool bComplete = true;
	int nEnts = 0;
	// A frame record is the object index followed by the object's own record.
	uint8* pHead = m_lUpdateRecord.data();
	// The object writes directly behind the space for the index, so index and record go into the
	// frame as one piece.
	uint8* pRecord = pHead + UPDATE_RECORDHEAD;
	for (int iCand = 0; iCand < nCand; iCand++)
	{
		const int iObj = bAll ? iCand : int(m_liUpdateCandidates[size_t(iCand)]);
		if (iObj < 0 || iObj >= nHeap)
		{
			ConsoleWrite(CStr("Object out of range %d/%d", iObj, nHeap));
			continue;
		}
		// This may be null: a freed index is still processed so that the client can drop its copy.
		CWObject* pObj = m_lspObjects[iObj].Get();
		CWS_ClientObjInfo& ObjInfo = pInfo->m_lObjInfo[iObj];
		if (pObj && pObj->m_DirtyMask)
		{
			const uint32 Mask = pObj->m_DirtyMask;
			// Bits set directly on the object reach all clients here, whichever client is served
			// first. Object_SetDirty also ORs them into the object again, so the clearing must
			// come after it.
			Object_SetDirty(iObj, int(Mask));
			pObj->m_DirtyMask = 0;
		}
		if (!_bFull && ObjInfo.m_DirtyMask == 0)
			continue;
		// The client's dirty word is left as it is, so changes made meanwhile are sent once the
		// flag is gone.
		if (pObj && (pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOUPDATE))
			continue;
		if (pObj && (pObj->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED))
			ThrowError("CreateClientUpdate", CStr("Object not destroyed. %d", iObj).Str());

		CWObject_CoreData* pRef = pMirror->m_lspObjects[size_t(iObj)].Get();
		// With no copy in the mirror the object is compared with a cleared one.
		if (!pRef)
		{
			m_spUpdateScratchCopy->Clear();
			pRef = m_spUpdateScratchCopy;
		}
		int Size;
		const uint32 lEntry[2] = {ObjInfo.m_ClientFlags, ObjInfo.m_DirtyMask};
		if (pObj && pObj->m_iClass != 0)
			Size = pObj->OnCreateClientUpdate(_iClient, lEntry, pRef, pRecord, UPDATE_SCRATCHSIZE, 0);
		else
		{
			// An index without a live object is written as class 0 through the shared scratch
			// object, whose index must be set anew each time.
			CWObject* pEmpty = m_spUpdateScratchObj;
			pEmpty->m_iObject = iObj;
			pEmpty->m_iClass = 0;
			Size = pEmpty->OnCreateClientUpdate(_iClient, lEntry, pRef, pRecord, UPDATE_SCRATCHSIZE, 0);
		}
		// A writer that claims more than its area is a fault of the writer.
		if (Size < 0 || Size > UPDATE_SCRATCHSIZE)
			ThrowError("CreateClientUpdate", "Temporary buffer overrun. Possible stack-trashing.");
		if (pObj)
		{
			// Nothing differs from the mirror, so the bits are settled without a record.
			if (Size == 0)
			{
				ObjInfo.m_DirtyMask = 0;
				continue;
			}
			if (uint8* pStats = static_cast<uint8*>(m_spMapData ? m_spMapData->GetResource_ClassStatistics(pObj->m_iClass) : nullptr))
			{
				// The update bytes and count follow the server's time and call count.
				int32 lStats[2];
				// Copied out and back because the counters are reached through a byte pointer
				// behind the structure. Records of 40 and 24 bytes add 64 to the first and 2 to
				// the second.
				memcpy(lStats, pStats + sizeof(CWS_ClassStatistics), sizeof(lStats));
				lStats[0] += Size;
				lStats[1] += 1;
				memcpy(pStats + sizeof(CWS_ClassStatistics), lStats, sizeof(lStats));
			}
			nEnts++;
		}
		if (Size == 0)
		{
			ObjInfo.m_DirtyMask = 0;
			continue;
		}
		// Low byte first: object 300 (0x012C) is written as 0x2C, 0x01.
		pHead[0] = uint8(iObj);
		pHead[1] = uint8(iObj >> 8);
		// When the record does not fit, the loop ends before this object's dirty word is cleared,
		// so it and those after it are candidates again for a later frame.
		if (!_pFrame->AddData(pHead, UPDATE_RECORDHEAD + Size))
		{
			if (!_bFull)
				ConsoleWrite(CStr("(CWorld_ServerCore::CreateClientUpdate) Max frame-size exceeded. %d ents -> %d+%d", nEnts,
					_pFrame->m_Size, UPDATE_RECORDHEAD + Size));
			bComplete = false;
			break;
		}
		// Cleared only now that the frame has taken the record; any earlier and a refused record
		// would be lost.
		ObjInfo.m_DirtyMask = 0;
	}
	const int64 tCompare = Simulate_Clock() - tCompare0;

	_pFrame->m_nClientSimTicks = uint8(pInfo->m_FrameGap);
	// The gap has been handed to the client with this frame, so counting starts again from zero.
	pInfo->m_FrameGap = 0;
	_pFrame->m_GameTick = uint32(m_GameTick);

	// The timings are sent only to a client whose own variable asks for them.
	if (CRegistry* pVars = Registry_GetClientVar(_iClient); pVars && pVars->GetValuei("SHOWUPDATETIME", 0) != 0)
		Net_SendConsoleText(_iClient, CStr("%s %0.2f ms", "Client Update, PVS", Milliseconds(tPVS)) +
			CStr("%s %0.2f ms", ", Enum PVS", Milliseconds(tEnum)) +
			CStr("%s %0.2f ms", ", Compare", Milliseconds(tCompare)));
	return bComplete;
}

// ---------------------------------------------------------------------------------
// Registry updates
// ---------------------------------------------------------------------------------
bool CWorld_ServerCore::CreateClientRegUpdate(int _iClient, CWObjectUpdateBuffer* _pFrame)
{
	// Packs the differences between the client's net registry and the mirror's. True means there
	// was nothing to send; false means the frame holds a delta.
	MRTC_ProfileScope Scope("CWorld_ServerCore::CreateClientRegUpdate", "WORLD_SERVER");
	if (!_pFrame)
		ThrowError("CreateClientRegUpdate", "_pDeltaBuffer == NULL");
	_pFrame->Clear();
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo || !pInfo->m_spNetReg)
		ThrowError("CreateClientRegUpdate", "No client registry.");
	CWorld_Client* pMirror = Client_GetMirror(_iClient);
	CRegistry* pMirrorReg = nullptr;
	try
	{
		// A mirror may throw here when it has no registry; that case is turned into the same error
		// as a null one.
		pMirrorReg = pMirror ? pMirror->Registry_GetRoot() : nullptr;
	}
	catch (CCException&)
	{
		pMirrorReg = nullptr;
	}
	if (!pMirrorReg)
		ThrowError("CreateClientRegUpdate", "Mirror registry not created.");

	const int Free = _pFrame->GetFreeSize();
	uint8* pOut = _pFrame->GetWritePtr();
	// The packer writes straight into the frame's free area, so it is filled first and bytes the
	// packer skips hold no remains of an earlier frame.
	memset(pOut, 0xDD, size_t(Free));
	const int n = PackDeltaUpdate_r(pInfo->m_spNetReg, pMirrorReg, pOut, 150, Free, 0);
	if (n <= 0)
		return true;
	// The bytes belong to the frame only after CommitData has accepted their count.
	if (n > Free || !_pFrame->CommitData(n))
		ThrowError("CreateClientRegUpdate", CStr("Registry delta larger than its room. (%d/%d)", n, Free).Str());
	return false;
}
