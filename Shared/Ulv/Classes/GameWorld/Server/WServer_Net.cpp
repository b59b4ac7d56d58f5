// The server's side of the world protocol: accepting connections, the packs each
// client's messages travel in (one packet per pack, or a local client's queues),
// Net_Refresh with the connection sequence, pause state, game frames and registry
// updates, the handling of every message a client sends (client variables, controls,
// chat, the remote console) and the server's outgoing texts, commands, object
// messages and sounds.
//
// Every message the server reads comes from a peer: each read is bounded by the bytes
// received, a bad message throws CCException, and Net_Refresh ends that one connection
// with the reason in the log while every other slot is served.
#include "WServer_Core.h"

#include "Client/WClientClass.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace
{
constexpr int MSG_GAME_ENTEREDGAME = 0x12;
constexpr int MSG_GAME_CLIENTVARS = 0x14;
constexpr int MSG_GAME_SAY = 0x15;
// The game's handler is addressed by this name; the entered-game, client-variable and say messages
// sent to it each carry the client's index.
const char* const GAMECONTROL_NAME = "__GAMECONTROL__";
// The literal is in two pieces because "\xA7ccfc" would be read as one long hex escape: the c and
// f that follow are hex digits too.
const char* const RCON_REPLYPREFIX = "\xA7" "ccfc";

// These numbers are the message types carried between client and server, so a value can only
// change together with the code at the other end.
enum
{
	WNET_CONTROLS = 1,
	WNET_PLAYERINFO = 2,
	WNET_DELTAFRAME = 3,
	WNET_SOUND = 5,
	WNET_OBJECTSOUND = 6,
	WNET_WORLD = 16,
	WNET_FILEREQUEST = 17,
	WNET_COMMAND = 19,
	WNET_RESOURCEID = 20,
	WNET_ENTERGAME = 21,
	WNET_DELTAREGISTRY = 22,
	WNET_CLIENTVAR = 23,
	WNET_OBJECTNETMSG = 24,
	WNET_CLASSNETMSG = 25,
	WNET_SAY = 26,
	WNET_PRECACHEDONE = 27,
	WNET_PRECACHE = 28,
	WNET_PAUSE = 29,
};

// The text with control characters and bytes above 126 shown as \xNN.
std::string Printable(const char* _pText)
{
	std::string Out;
	for (const char* p = _pText ? _pText : ""; *p; p++)
	{
		// Without the cast a byte above 127 would be negative where char is signed, and would be
		// printed with leading ff digits.
		const uint8 c = uint8(*p);
		if (c < 32 || c > 126)
		{
			// Four characters and the terminator fit the buffer: a line feed (10) becomes "\x0a".
			char lBuf[8];
			snprintf(lBuf, sizeof(lBuf), "\\x%.2x", c);
			Out += lBuf;
		}
		else
			Out += char(c);
	}
	return Out;
}

// Equal texts, compared over the whole length whatever differs first, so the time
// taken tells nothing of how much of a guess was right.
bool SecretEqual(const CStr& _a, const CStr& _b)
{
	const char* a = _a.Str() ? _a.Str() : "";
	const char* b = _b.Str() ? _b.Str() : "";
	const size_t na = strlen(a), nb = strlen(b);
	const size_t n = std::max(na, nb);
	// Starts at 1 when the lengths differ, so unequal lengths can never end up equal. Volatile
	// keeps the compiler from leaving the loop at the first difference. Past its end the shorter
	// text counts as zero bytes.
	volatile uint8 Diff = uint8(na != nb);
	for (size_t i = 0; i < n; i++)
		Diff = uint8(Diff | (uint8(i < na ? a[i] : 0) ^ uint8(i < nb ? b[i] : 0)));
	return Diff == 0;
}

// A name a peer may give a client variable: 1 to 255 printable characters without a
// path separator (the registry would take "\" as a path into other nodes).
bool IsValidVarName(const CStr& _Name)
{
	// Only bytes below 32 and the two separators are refused. Bytes from 127 up pass, which is why
	// names go through Printable before they reach a log or the console.
	const char* p = _Name.Str();
	if (!p || !*p || strlen(p) > 255)
		return false;
	for (; *p; p++)
		if (uint8(*p) < 32 || *p == '\\' || *p == '/')
			return false;
	return true;
}

// The console of a remote command's client: every non-empty line goes back to it.
struct CRemoteConsoleContext
{
	// The context lives on the stack of Net_OnRemoteCommand, so it is valid only while that
	// command runs.
	CWorld_ServerCore* m_pServer;
	int m_iClient;
};

// Called by the console for each line written while the callback is registered. The reply is only
// queued in the client's pack; it goes out when the pack is full or at the next flush.
void RemoteConsoleWrite(const CStr& _Line, void* _pContext)
{
	CRemoteConsoleContext* pContext = static_cast<CRemoteConsoleContext*>(_pContext);
	if (_Line.Len() == 0)
		return;
	pContext->m_pServer->Net_SendConsoleText(pContext->m_iClient, CStr(RCON_REPLYPREFIX) + _Line);
}
} // namespace

// ---------------------------------------------------------------------------------
// The network
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Net_SetNetwork(CNetwork* _pNetwork) { m_spNetwork = _pNetwork; }

void CWorld_ServerCore::Net_SetConnectionInfo(const CStr& _Description, const uint8* _pData, int _Size)
{
	if (m_spNetwork)
		m_spNetwork->Server_SetConnectionInfo(_Description, _pData, _Size);
}

// Takes every waiting connection in one call. The slots are counted anew for each one, since a
// connection accepted a moment ago has filled one.
void CWorld_ServerCore::Net_CheckPendingConnections()
{
	if ((m_ServerFlags & SERVER_FLAGS_NONET) || !m_spNetwork)
		return;
	while (m_spNetwork->Server_Connection_Avail())
	{
		LogToSystemLog("New connection...");
		int nUsed = 0;
		for (int i = 0; i < m_lspClients.Len(); i++)
			nUsed += m_lspClients[i] ? 1 : 0;
		// Checked before the accept, so that a full server refuses the connection and never owns a
		// handle without a slot.
		if (nUsed >= MAXCLIENTS)
		{
			LogToSystemLog(CStr("\t-Refusing connection: all %d client slots are taken", int(MAXCLIENTS)));
			m_spNetwork->Server_Connection_Refuse();
			continue;
		}
		LogToSystemLog("\t-Accepting connection");
		const int hCon = m_spNetwork->Server_Connection_Accept();
		// Leaves the remaining connections to the next refresh instead of asking again at once,
		// which could keep the loop spinning on the same failure.
		if (hCon < 0)
			break;
		int iClient = -1;
		try
		{
			iClient = Client_Connect(hCon);
		}
		catch (CCException& _Ex)
		{
			LogToSystemLog(CStr("\t-Failed: ") + _Ex.GetExceptionText());
			iClient = -1;
		}
		if (iClient < 0)
		{
			// A connect that failed after it took a slot leaves the slot to this
			// connection: free it with the connection, so that no slot keeps a handle
			// the network may give to the next connection.
			int iHeld = -1;
			for (int i = 0; i < Client_GetCount() && iHeld < 0; i++)
				if (CWServer_ClientInfo* pHeld = Client_GetInfo(i))
					if (!pHeld->IsLocal() && pHeld->m_hConnection == hCon)
						iHeld = i;
			// A slot that holds the handle is dropped together with it; with no such slot, only
			// the connection itself is left to close.
			if (iHeld >= 0)
				Net_DropClient(iHeld, "The connect failed.");
			else
				m_spNetwork->Client_Destroy(hCon);
			continue;
		}
		LogToSystemLog("\t-Done");
	}
}

// ---------------------------------------------------------------------------------
// Packs
// ---------------------------------------------------------------------------------
bool CWorld_ServerCore::Net_PutMsg(int _iClient, const CNetMsg& _Msg)
{
	// No client to send to counts as sent. False is kept for "the pack is full and cannot go out
	// now", which makes callers stop and repeat the step in a later refresh.
	if (_iClient < 0)
		return true;
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo)
		return true;
	if (pInfo->m_OutPack.AddMsg(_Msg))
		return true;
	// The pack has no room: send it and start a new one. If it cannot be sent, it stays as it is
	// and _Msg is not queued.
	if (!Net_FlushMessages(_iClient))
		return false;
	// The pack is empty by now, so a message that still does not fit can never be sent, and
	// waiting would not help.
	if (!pInfo->m_OutPack.AddMsg(_Msg))
		ThrowError("Net_PutMsg", "Internal error.");
	return true;
}

// Each filter is switched off by a negative argument. A message held back by a filter returns
// true, because there is nothing for the caller to repeat.
bool CWorld_ServerCore::Net_PutMsgEx(int _iClient, const CNetMsg& _Msg, int _Bit, int _State, int _FrameGapLimit)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo)
		return true;
	if (_State >= 0 && _State != pInfo->m_State)
		return true;
	if (_FrameGapLimit >= 0 && pInfo->m_FrameGap > _FrameGapLimit)
		return true;
	// One bit per index, eight to a byte: _Bit 13 tests byte 1 with mask 32. A client without a
	// PVS table gets the message unfiltered.
	if (_Bit >= 0 && pInfo->m_pPVS && !(pInfo->m_pPVS[_Bit >> 3] & (1 << (_Bit & 7))))
		return true;
	return Net_PutMsg(_iClient, _Msg);
}

// The results are not collected: a client whose full pack cannot be flushed at this moment misses
// the message, and the others still get it.
void CWorld_ServerCore::Net_PutMsgAll(const CNetMsg& _Msg, int _Bit, int _State, int _FrameGapLimit)
{
	for (int i = 0; i < Client_GetCount(); i++)
		Net_PutMsgEx(i, _Msg, _Bit, _State, _FrameGapLimit);
}

bool CWorld_ServerCore::Net_FlushMessages(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo || pInfo->m_OutPack.m_Len == 0)
		return true;
	if (pInfo->IsLocal())
	{
		// A slot without a local client has no one to deliver to.
		if (pInfo->m_spLocalClient && !pInfo->m_spLocalClient->Local_PutInMsg(pInfo->m_OutPack))
			return false;
	}
	else if (!m_spNetwork || !m_spNetwork->SendPacket(pInfo->m_hConnection, pInfo->m_OutPack.m_Data, pInfo->m_OutPack.m_Len))
		return false;
	// Cleared only after delivery. On a false return the messages stay in the pack, in order, for
	// the next flush.
	pInfo->m_OutPack.Clear();
	return true;
}

void CWorld_ServerCore::Net_FlushAllMessages()
{
	for (int i = 0; i < Client_GetCount(); i++)
	{
		// One try per client, so a connection that throws is dropped alone. A plain false is no
		// error here: that pack waits for the next refresh.
		try
		{
			Net_FlushMessages(i);
		}
		catch (CCException& _Ex)
		{
			Net_DropClient(i, _Ex.GetExceptionText().Str());
		}
	}
}

// Gives the next message of the client, or null when nothing more has arrived. The rest of the
// current pack comes first; only when it is used up is the next one fetched. The message belongs
// to the slot's input pack, so a caller that keeps it must copy it.
const CNetMsg* CWorld_ServerCore::Net_GetMsg(int _iClient)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo)
		return nullptr;
	CNetMsgPack& Pack = pInfo->m_InPack;
	if (const CNetMsg* pMsg = Pack.GetMsg())
		return pMsg;
	// Null from the pack with bytes still unread means those bytes do not form a message. Going on
	// would drop them silently, so the client is dropped instead.
	if (Pack.m_iRead < Pack.m_Len)
		ThrowError("Net_GetMsg", CStr("Invalid message in pack. (Pos %d, Len %d)", Pack.m_iRead, Pack.m_Len).Str());
	Pack.Clear();
	if (pInfo->IsLocal())
	{
		CWorld_Client* pLocal = pInfo->m_spLocalClient;
		if (!pLocal || pLocal->Local_OutQueueEmpty())
			return nullptr;
		const CNetMsgPack* pIn = pLocal->Local_GetOutMsg();
		// The length comes from the other side and must be checked before it is used as the size
		// of the copy.
		if (!pIn || pIn->m_Len < 0 || pIn->m_Len > CNetMsgPack::MAX_DATA)
			ThrowError("Net_GetMsg", CStr("Invalid pack length. (%d)", pIn ? pIn->m_Len : -1).Str());
		memcpy(Pack.m_Data, pIn->m_Data, size_t(pIn->m_Len));
		Pack.m_Len = pIn->m_Len;
	}
	else
	{
		if (!m_spNetwork)
			return nullptr;
		// ReceivePacket is given no size, so the buffer has to hold the largest packet the network
		// delivers. The pack's own limit is checked afterwards.
		uint8 lBuffer[NET_PACKET_MAXSIZE];
		const int Len = m_spNetwork->ReceivePacket(pInfo->m_hConnection, lBuffer);
		if (Len <= 0)
			return nullptr;
		if (Len > CNetMsgPack::MAX_DATA)
			ThrowError("Net_GetMsg", CStr("Invalid pack length. (%d)", Len).Str());
		memcpy(Pack.m_Data, lBuffer, size_t(Len));
		Pack.m_Len = Len;
	}
	const CNetMsg* pMsg = Pack.GetMsg();
	// A new pack with content must begin with a readable message. A pack of length 0 is no error
	// and just ends the reading for this refresh.
	if (!pMsg && Pack.m_Len > 0)
		ThrowError("Net_GetMsg", CStr("Invalid message in pack. (Pos %d, Len %d)", Pack.m_iRead, Pack.m_Len).Str());
	return pMsg;
}

// ---------------------------------------------------------------------------------
// The refresh
// ---------------------------------------------------------------------------------
namespace
{
// A log line of the connection sequence, written only while the show-messages flag is
// set.
void SeqLog(const CWorld_ServerCore& _S, const CStr& _Line)
{
	if (_S.m_bShowMsg)
		LogToSystemLog(CStr("(CWorld_ServerCore::Net_Refresh) ") + _Line);
}
} // namespace

void CWorld_ServerCore::Net_Refresh()
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Net_Refresh", "WORLD_SERVER");
	try
	{
		// Has its own try, so that a failure while accepting leaves the clients already connected
		// to be served below.
		Net_CheckPendingConnections();
	}
	catch (CCException& _Ex)
	{
		LogToSystemLog(CStr("(CWorld_ServerCore::Net_Refresh) Accepting a connection failed: ") + _Ex.GetExceptionText());
	}

	for (int i = 0; i < Client_GetCount(); i++)
	{
		if (!Client_GetInfo(i))
			continue;
		bool bDownload = false;
		try
		{
			bDownload = Net_RefreshClient(i);
		}
		catch (CCException& _Ex)
		{
			Net_DropClient(i, _Ex.GetExceptionText().Str());
		}
		catch (std::exception& _Ex)
		{
			Net_DropClient(i, _Ex.what());
		}
		if (bDownload)
		{
			LogToSystemLog(CStr("Client upd, Download. %d", i));
			ThrowError("Refresh", "Shouldn't be here. Download not operational.");
		}
	}
	// Comes after all slots are handled, so that what one client's message queued for the others,
	// such as a chat line, leaves in the same refresh.
	Net_FlushAllMessages();
}

void CWorld_ServerCore::Net_DropClient(int _iClient, const char* _pReason)
{
	// The reason can quote bytes the client sent, so it is made printable before it reaches the
	// log and the console.
	const CStr Line("(CWorld_ServerCore::Net_Refresh) Client %d dropped: %s", _iClient, Printable(_pReason).c_str());
	LogToSystemLog(Line);
	ConsoleWrite(Line);
	try
	{
		Client_Disconnect(_iClient, 2);
	}
	catch (CCException& _Ex)
	{
		// The game's handler of the leave notice failed: the slot is freed all the same.
		LogToSystemLog(CStr("(CWorld_ServerCore::Net_Refresh) Disconnecting client %d failed: %s", _iClient,
			Printable(_Ex.GetExceptionText().Str()).c_str()));
		// Asked again because the disconnect may have freed the slot before it threw; then nothing
		// is left to do.
		if (CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient))
		{
			if (pInfo->m_hConnection >= 0 && m_spNetwork)
			{
				try
				{
					m_spNetwork->Client_Destroy(pInfo->m_hConnection);
				}
				catch (CCException&)
				{
					// Nothing more can be done for a connection that cannot close.
				}
			}
			pInfo->m_hConnection = -1;
			// The player goes with the slot, or it would stay in the world unowned.
			if (pInfo->m_iPlayer >= 0)
			{
				// The slot gives up the index before the player is destroyed, so a throw inside
				// Player_Destroy cannot leave the slot pointing at a player that is half gone.
				const int iPlayer = pInfo->m_iPlayer;
				pInfo->m_iPlayer = -1;
				try
				{
					Player_Destroy(iPlayer);
				}
				catch (CCException&)
				{
				}
			}
			// Both lists are cleared together: Net_CheckPendingConnections counts the used slots
			// by m_lspClients, so an entry left there would keep the slot taken.
			m_lspClientInfo[_iClient] = nullptr;
			m_lspClients[_iClient] = nullptr;
		}
	}
}

// Runs one client through steps a to j. False is the usual result, also when the output is full
// and the rest waits for the next refresh, or when the client is gone. Only a set download bit
// gives true.
bool CWorld_ServerCore::Net_RefreshClient(int _iClient)
{
	const int i = _iClient;
	// These pointers keep the info and its mirror alive if a message ends the connection midway.
	// The later comparisons with pInfo rely on it: while the old info exists, no new one can have
	// its address.
	spCWServer_ClientInfo spInfo = Client_GetInfo(i);
	spCWorld_Client spMirror = Client_GetMirror(i);
	CWServer_ClientInfo* pInfo = spInfo;
	CWorld_Client* pMirror = spMirror;

	// a. The connection.
	if (!pInfo->IsLocal())
	{
		// Without a network the status is 0, so the open bit is missing and a remote client is
		// disconnected below.
		const int Status = m_spNetwork ? m_spNetwork->GetConnectionStatus(pInfo->m_hConnection) : 0;
		// Tested before the open bit, so a connection that carries both bits counts as timed out.
		if (Status & NET_CONNECTION_TIMEDOUT)
		{
			Client_Disconnect(i, 2);
			return false;
		}
		if (!(Status & NET_CONNECTION_OPEN))
		{
			Client_Disconnect(i, 1);
			return false;
		}
	}

	// b. What the client sent.
	while (const CNetMsg* pMsg = Net_GetMsg(i))
	{
		// Copied because the original belongs to the slot's input pack, which the handler should
		// not depend on.
		const CNetMsg Msg = *pMsg;
		Net_OnMessage(i, Msg);
		if (Client_GetInfo(i) != pInfo)
			return false; // the message ended the connection
	}

	// c. Ping.
	pInfo->m_Ping = (pInfo->IsLocal() || !m_spNetwork) ? 0 : int(m_spNetwork->GetPing(pInfo->m_hConnection) * 1000.0f);

	// d. Pause.
	const bool bPaused = (m_ServerFlags & SERVER_FLAGS_PAUSED) != 0;
	// The mirror stands for what this client has been told. It gets the pause message only once
	// that message is queued, so after a failed put the two still differ and the next refresh
	// tries again.
	if (((pMirror->GetMode() & CWorld_Client::MODE_PAUSED) != 0) != bPaused)
	{
		CNetMsg Msg(WNET_PAUSE);
		Msg.AddInt8(bPaused ? 1 : 0);
		if (Net_PutMsg(i, Msg))
			pMirror->Net_OnMessage(Msg);
	}

	// e. The world.
	if (pInfo->m_UpdateMask & CWServer_ClientInfo::UPDATE_WORLD)
	{
		SeqLog(*this, CStr("World, Client %d.", i));
		// Set, not added: requests for a full frame, delta or registry update made for the
		// previous world are dropped here.
		pInfo->m_UpdateMask = CWServer_ClientInfo::UPDATE_WORLD;
		// A frame still partly unsent belongs to the old world and is thrown away with its buffer.
		pInfo->m_bFramePending = 0;
		pInfo->m_FrameBuffer.Clear();
		CNetMsg Msg(WNET_WORLD);
		Msg.AddInt16(m_lspObjects.Len());
		Msg.AddInt16(m_spMapData ? m_spMapData->GetNumResources() : 0);
		CStr Name = m_WorldName.GetFilenameNoExt().Ansi();
		if (m_spWData && m_spWData->HasNamePrefix())
			Name = m_spWData->GetNamePrefix().Ansi() + Name;
		if (!Msg.AddData(Name.Str() ? Name.Str() : "", Name.Len() + 1))
			ThrowError("Net_Refresh", CStr("World name too long. (%d)", Name.Len()).Str());
		// The world bit is still set at this point, so a client whose output is full gets this
		// whole step again in the next refresh.
		if (!Net_PutMsg(i, Msg))
			return false;
		pInfo->m_iNextResource = 0;
		pInfo->m_ConnectStep = CWServer_ClientInfo::STEP_RESOURCES;
		pInfo->m_UpdateMask &= ~uint32(CWServer_ClientInfo::UPDATE_WORLD);
		// While connecting, the client is passed over by messages sent to in-game clients only,
		// such as those for objects and classes.
		pInfo->m_State = CWServer_ClientInfo::STATE_CONNECTING;
		SeqLog(*this, "World, calling mirror.");
		// The mirror gets the same message as the client, and only after it was queued, so that
		// both hold the same world.
		pMirror->Net_OnMessage(Msg);
		SeqLog(*this, CStr("World, Client %d, switch to state_changelevel.", i));
	}

	// f. The connection sequence.
	if (pInfo->m_State == CWServer_ClientInfo::STATE_CONNECTING)
		Net_ConnectSequence(i);
	// Entering the game calls the game's handler, which may have dropped the client; the rest must
	// not work on a freed slot.
	if (Client_GetInfo(i) != pInfo)
		return false;

	// g. The hold lasts one refresh.
	pInfo->m_UpdateMask &= ~uint32(CWServer_ClientInfo::UPDATE_HOLD);

	// h. The game frame.
	if (pInfo->m_UpdateMask & CWServer_ClientInfo::UPDATE_DELTA)
	{
		// A frame is built once and then sent over as many refreshes as it takes. A new one is
		// made only after the last packet of the old one is queued.
		if (!pInfo->m_bFramePending)
		{
			CWObjectUpdateBuffer& Frame = pInfo->m_FrameBuffer;
			Frame.Clear();
			pInfo->m_bFrameComplete =
				CreateClientUpdate(i, &Frame, (pInfo->m_UpdateMask & CWServer_ClientInfo::UPDATE_FULL) != 0) ? 1 : 0;
			if (CPlayer* pPlayer = Player_Get(pInfo->m_iPlayer))
			{
				// The frame tells the client which of its commands the server handled last. Only
				// the low 16 bits go out, so 65537 is sent as 1.
				Frame.m_LastCmdID = uint16(pPlayer->m_LastCmdID);
				Frame.m_MilliSeconds = int16(pPlayer->m_TimeCarry);
			}
			SeqLog(*this, CStr("Client upd %d, iC %d, Complete %d", Frame.m_Size, i, int(pInfo->m_bFrameComplete)));
			// The mirror takes the whole frame as soon as it is built, before the client has any
			// of it. Dropping a pending frame without a world change would leave the mirror ahead
			// of the client.
			pMirror->Net_UnpackClientUpdate(&Frame, 0);
			pInfo->m_bFramePending = 1;
		}
		// With packets left over, the registry update waits too; the next refresh goes on with
		// this same frame.
		if (!Net_SendBuffer(i, pInfo->m_FrameBuffer, WNET_DELTAFRAME, pInfo->m_bFramePending))
			return false;
		SeqLog(*this, CStr("Client update complete, iC %d, UpdateMask %.8x (1)", i, pInfo->m_UpdateMask));
		if (pInfo->m_UpdateMask & CWServer_ClientInfo::UPDATE_FULL)
		{
			if (pInfo->m_bFrameComplete)
			{
				// Clearing both bits is what lets the connection sequence leave STEP_FULLFRAME. An
				// incomplete frame keeps them set, so the next refresh builds a further full one.
				pInfo->m_UpdateMask &= ~uint32(CWServer_ClientInfo::UPDATE_FULL | CWServer_ClientInfo::UPDATE_DELTA);
				SeqLog(*this, CStr("Client update complete, iC %d, UpdateMask %.8x", i, pInfo->m_UpdateMask));
			}
			else
				SeqLog(*this, CStr("Client update not complete, iC %d, UpdateMask %.8x", i, pInfo->m_UpdateMask));
		}
		else
			pInfo->m_UpdateMask &= ~uint32(CWServer_ClientInfo::UPDATE_DELTA);
	}

	// i. The registry update.
	if (pInfo->m_UpdateMask & CWServer_ClientInfo::UPDATE_REGISTRY)
	{
		bool bSend = true;
		if (!pInfo->m_bRegPending)
		{
			pInfo->m_RegBuffer.Clear();
			// True means there is nothing left to send, which ends the request. Otherwise this
			// part is sent and the bit stays set, so a later refresh asks for the next part.
			if (CreateClientRegUpdate(i, &pInfo->m_RegBuffer))
			{
				pInfo->m_UpdateMask &= ~uint32(CWServer_ClientInfo::UPDATE_REGISTRY);
				bSend = false;
			}
			else
			{
				pMirror->Net_OnRegistryFrame(&pInfo->m_RegBuffer);
				pInfo->m_bRegPending = 1;
			}
		}
		if (bSend && !Net_SendBuffer(i, pInfo->m_RegBuffer, WNET_DELTAREGISTRY, pInfo->m_bRegPending))
			return false;
	}

	// j. There is no download.
	return (pInfo->m_UpdateMask & CWServer_ClientInfo::UPDATE_DOWNLOAD) != 0;
}

// Queues the buffer packet by packet until it is through or the output is full. _bPending is the
// slot's own flag, so it keeps the state between refreshes; the result is true once nothing is
// pending.
bool CWorld_ServerCore::Net_SendBuffer(int _iClient, CWObjectUpdateBuffer& _Buffer, int _MsgType, uint8& _bPending)
{
	while (_bPending)
	{
		CNetMsg Msg(_MsgType);
		if (!_Buffer.GetPacket(Msg, _MsgType))
		{
			_bPending = 0;
			break;
		}
		// Leaves before NextPacket, so the buffer stays on this packet and the next call fetches
		// the same one again.
		if (!Net_PutMsg(_iClient, Msg))
			break;
		if (_Buffer.NextPacket())
			_bPending = 0;
	}
	return !_bPending;
}

bool CWorld_ServerCore::Net_Slot0AllowsEnter()
{
	CWServer_ClientInfo* pFirst = Client_GetInfo(0);
	// Relies on the order of the step values: STEP_ENTERGAME has to be higher than each step
	// before it.
	return !pFirst || pFirst->m_ConnectStep >= CWServer_ClientInfo::STEP_ENTERGAME;
}

// The steps are separate ifs and not an else chain, so one call can pass through several of them.
// A put that fails returns with the step unchanged, and the next refresh resumes there.
void CWorld_ServerCore::Net_ConnectSequence(int _iClient)
{
	const int i = _iClient;
	CWServer_ClientInfo* pInfo = Client_GetInfo(i);
	CWorld_Client* pMirror = Client_GetMirror(i);
	if (pInfo->m_ConnectStep == CWServer_ClientInfo::STEP_RESOURCES)
	{
		SeqLog(*this, CStr("Client %d, connect state 0", i));
		const int nResources = m_spMapData ? m_spMapData->GetNumResources() : 0;
		while (pInfo->m_iNextResource < nResources)
		{
			// m_iNextResource keeps the place: with 300 resources and a failed put at 120, ids 0
			// to 119 are done and the next refresh starts at 120.
			const int iRc = pInfo->m_iNextResource;
			CNetMsg Msg(WNET_RESOURCEID);
			const CStr Name = m_spMapData->GetResourceName(iRc).Ansi();
			Msg.AddInt16(iRc);
			Msg.AddInt8(m_spMapData->GetResourceClass(iRc));
			if (!Msg.AddStr(Name.Str() ? Name.Str() : ""))
				ThrowError("Net_Refresh", CStr("Resource name too long. (%d)", iRc).Str());
			if (!Net_PutMsg(i, Msg))
				return;
			pMirror->Net_OnMessage(Msg);
			pInfo->m_iNextResource++;
		}
		SeqLog(*this, CStr("Client %d, connect state 0 -> 1", i));
		pInfo->m_ConnectStep = CWServer_ClientInfo::STEP_FULLFRAME;
		// Asks for the full frame that step h of Net_RefreshClient sends later in this same
		// refresh.
		pInfo->m_UpdateMask |= CWServer_ClientInfo::UPDATE_FULL | CWServer_ClientInfo::UPDATE_HOLD |
							   CWServer_ClientInfo::UPDATE_DELTA;
	}
	if (pInfo->m_ConnectStep == CWServer_ClientInfo::STEP_FULLFRAME)
	{
		SeqLog(*this, CStr("Client %d, connect state 1, UpdateMask %.8x", i, pInfo->m_UpdateMask));
		// The hold bit is set together with the frame request and cleared after this function
		// returns, so this step cannot pass in the refresh that entered it. If that refresh sends
		// a complete frame, the next one finds all four bits clear and goes on.
		const uint32 Held = CWServer_ClientInfo::UPDATE_PENDING | CWServer_ClientInfo::UPDATE_DELTA |
							CWServer_ClientInfo::UPDATE_HOLD | CWServer_ClientInfo::UPDATE_FULL;
		if (pInfo->m_UpdateMask & Held)
			return;
		SeqLog(*this, CStr("Client %d, connect state 1->2", i));
		pInfo->m_ConnectStep = CWServer_ClientInfo::STEP_PRECACHE;
	}
	if (pInfo->m_ConnectStep == CWServer_ClientInfo::STEP_PRECACHE)
	{
		if (!Net_PutMsg(i, CNetMsg(WNET_PRECACHE)))
			return;
		pInfo->m_ConnectStep = CWServer_ClientInfo::STEP_WAITPRECACHE;
	}
	if (pInfo->m_ConnectStep == CWServer_ClientInfo::STEP_WAITPRECACHE)
	{
		// Slot 0 waits for its own [PrecacheDone]; the others go on once slot 0 is in
		// (or there is no slot 0 to wait for).
		if (i == 0 || !Net_Slot0AllowsEnter())
			return;
		pInfo->m_ConnectStep = CWServer_ClientInfo::STEP_ENTERGAME;
	}
	if (pInfo->m_ConnectStep == CWServer_ClientInfo::STEP_ENTERGAME)
	{
		SeqLog(*this, CStr("Client %d, connect state 2", i));
		CNetMsg Msg(WNET_ENTERGAME);
		if (!Net_PutMsg(i, Msg))
			return;
		pMirror->Net_OnMessage(Msg);
		// Set before the game is told, so that in-game messages its handler sends at once also
		// reach this client. It also ends the sequence, which runs only for clients that are
		// connecting.
		pInfo->m_State = CWServer_ClientInfo::STATE_INGAME;
		Message_SendToTarget(CWObject_Message(MSG_GAME_ENTEREDGAME, i, 0, -1), GAMECONTROL_NAME);
		SeqLog(*this, CStr("Client %d, connect complete.", i));
	}
}

// ---------------------------------------------------------------------------------
// Messages from clients
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Net_OnMessage(int _iClient, const CNetMsg& _Msg)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Net_OnMessage", "WORLD_SERVER");
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	if (!pInfo)
		return;
	if (m_bShowMsg && _Msg.m_MsgType != WNET_CONTROLS)
	{
		const CStr Where = pInfo->IsLocal()
			? CStr("Local")
			: CStr("hCon %d, Status %d", pInfo->m_hConnection,
				  m_spNetwork ? m_spNetwork->GetConnectionStatus(pInfo->m_hConnection) : 0);
		const CStr Line("Client %d (%s), Msg %s, MsgSize %d", _iClient, Where.Str(), CWorld_ClientCore::Net_GetMsgTypeName(_Msg.m_MsgType),
			_Msg.m_MsgSize);
		ConsoleWrite(Line);
		LogToSystemLog(Line);
	}

	switch (_Msg.m_MsgType)
	{
	case WNET_CONTROLS:
	{
		CPlayer* pPlayer = Player_Get(pInfo->m_iPlayer);
		if (!pPlayer || !pPlayer->m_spCmdQueue)
			return;
		CControlFrame Frame;
		// Copies only the CNetMsg part of the frame; the line below then gives it the type a
		// control frame must have.
		static_cast<CNetMsg&>(Frame) = _Msg;
		Frame.m_MsgType = CControlFrame::MSG_TYPE;
		if (!pPlayer->m_spCmdQueue->AddFrame(Frame))
		{
			ConsoleWrite("(CWorld_ServerCore::Net_OnMessage) Client cmd buffer full. Zonking it...");
			// The new queue is empty: the commands still waiting are lost, and so is the frame
			// that did not fit.
			pPlayer->m_spCmdQueue = new CCmdQueue(CWC_Player::CMDQUEUE_LEN);
		}
		return;
	}
	case WNET_PLAYERINFO:
	{
		// The message is a row of name and value pairs. A last name without a value gets an empty
		// one. The game is told once, after all pairs are stored; a bad name throws before that.
		int Pos = 0;
		while (Pos < _Msg.m_MsgSize)
		{
			const CStr Name = _Msg.GetStr(Pos);
			const CStr Value = (Pos < _Msg.m_MsgSize) ? _Msg.GetStr(Pos) : CStr("");
			Net_SetClientVarFromPeer(_iClient, Name, Value);
		}
		Message_SendToTarget(CWObject_Message(MSG_GAME_CLIENTVARS, _iClient, 0, -1), GAMECONTROL_NAME);
		return;
	}
	case WNET_FILEREQUEST:
		ConsoleWrite("Got a filerequest!");
		return;
	case WNET_COMMAND:
		Net_OnRemoteCommand(_iClient, _Msg);
		return;
	case WNET_CLIENTVAR:
	{
		int Pos = 0;
		// Read only to move Pos past the number; the value is not used.
		_Msg.GetInt16(Pos);
		const CStr Name = _Msg.GetStr(Pos);
		CStr Value = _Msg.GetStr(Pos);
		const bool bRate = MRTC_StrCompareNoCaseNull(Name.Str(), "RATE") == 0;
		int Rate = 0;
		if (bRate && !pInfo->IsLocal())
		{
			// The connection's rate, within what the client's own setting allows.
			const fp64 Reading = atof(Value.Str() ? Value.Str() : "");
			// Clamped while still a floating-point number, because converting an out-of-range one
			// to int is undefined. "1e300" gives NETRATE_MAX; a text that is no number reads as 0
			// and is clamped like any other; infinity and NaN give NETRATE_MIN.
			Rate = std::isfinite(Reading) ? int(std::clamp(Reading, fp64(NETRATE_MIN), fp64(NETRATE_MAX))) : NETRATE_MIN;
			// The clamped number replaces the client's text, so the stored variable agrees with
			// the rate set on the connection.
			Value = CStr("%d", Rate);
		}
		Net_SetClientVarFromPeer(_iClient, Name, Value);
		Message_SendToTarget(CWObject_Message(MSG_GAME_CLIENTVARS, _iClient, 0, -1), GAMECONTROL_NAME);
		// The game's handler may have dropped the client during the notice, so the slot is checked
		// before its connection is used.
		if (!bRate || Client_GetInfo(_iClient) != pInfo)
			return;
		if (pInfo->IsLocal())
			Net_SendConsoleText(_iClient, "Cannot set network rate on local client.");
		else
		{
			if (m_spNetwork)
				m_spNetwork->SetConnectionRate(pInfo->m_hConnection, Rate);
			Net_SendConsoleText(_iClient, CStr("Network rate changed to %d", Rate));
		}
		return;
	}
	case WNET_SAY:
	{
		int Pos = 0;
		const int Team = _Msg.GetInt16(Pos);
		const CStr Text = _Msg.GetStr(Pos);
		// The mask keeps the team within 16 bits without a sign: -1 arrives as 65535.
		CWObject_Message Msg(MSG_GAME_SAY, _iClient, Team & 0xFFFF, -1);
		// Points into the local Text, so a handler that wants to keep the line must copy it. The
		// size set below does not count the terminator.
		Msg.m_pData = const_cast<char*>(Text.Str() ? Text.Str() : "");
		Msg.m_DataSize = Text.Len();
		Message_SendToTarget(Msg, GAMECONTROL_NAME);
		return;
	}
	case WNET_PRECACHEDONE:
		// An early or repeated notice has no effect. One from another slot that is ignored while
		// slot 0 is still loading is not missed later, as Net_ConnectSequence moves those slots on
		// by itself.
		if (pInfo->m_ConnectStep != CWServer_ClientInfo::STEP_WAITPRECACHE)
			return;
		// A slot other than 0 enters only after slot 0 (see Net_ConnectSequence).
		if (_iClient != 0 && !Net_Slot0AllowsEnter())
			return;
		if (m_bPausedByWorldChange && FindConsole())
			World_EndLoadPause();
		// Messages are handled before the connection sequence, so a connecting client goes on to
		// enter the game in this same refresh.
		pInfo->m_ConnectStep = CWServer_ClientInfo::STEP_ENTERGAME;
		return;
	default:
		ConsoleWrite(CStr("(Net_OnMessage) Unknown msg. (%d, %d)", _Msg.m_MsgType, _Msg.m_MsgSize));
		return;
	}
}

void CWorld_ServerCore::Net_SetClientVarFromPeer(int _iClient, const CStr& _Name, const CStr& _Value)
{
	if (!IsValidVarName(_Name))
		ThrowError("Net_OnMessage", CStr("Invalid client variable name '%s'.", Printable(_Name.Str()).c_str()).Str());
	CRegistry* pVars = Registry_GetClientVar(_iClient);
	if (!pVars)
		return;
	// The limit stops new names only; a variable the client already has can still be changed when
	// the count is reached.
	if (!pVars->FindChild(_Name.Str()) && pVars->GetNumChildren() >= MAXCLIENTVARS)
	{
		ConsoleWrite(CStr("(CWorld_ServerCore::Net_OnMessage) Client %d has %d client variables, '%s' is not kept.", _iClient,
			int(MAXCLIENTVARS), Printable(_Name.Str()).c_str()));
		return;
	}
	Client_SetVar(_iClient, _Name, _Value);
}

void CWorld_ServerCore::Net_OnRemoteCommand(int _iClient, const CNetMsg& _Msg)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(_iClient);
	const CStr Password = Registry_GetServer()->GetValue("RCON_PASSWORD", CStr(""));
	// Must come before the comparison: SecretEqual calls two empty texts equal, so without this
	// test a password that is not set could be matched.
	if (Password.Len() == 0)
	{
		Net_SendConsoleText(_iClient, "Remote control not enabled.");
		return;
	}
	int Pos = 0;
	const CStr Given = _Msg.GetStr(Pos);
	const CStr Command = _Msg.GetStr(Pos);
	if (!SecretEqual(Given, Password))
	{
		// Counted per slot and not set back here by a right password in between.
		pInfo->m_nBadPasswords++;
		LogToSystemLog(CStr("(CWorld_ServerCore::Net_OnMessage) Client %d, wrong remote-console password (%d).", _iClient,
			pInfo->m_nBadPasswords));
		Net_SendConsoleText(_iClient, "Invalid password.");
		if (pInfo->m_nBadPasswords >= RCON_MAXBADPASSWORDS)
		{
			// Sends the refusal now, because the disconnect below would leave it unsent in the
			// pack.
			Net_FlushMessages(_iClient);
			LogToSystemLog(CStr("(CWorld_ServerCore::Net_OnMessage) Client %d dropped after %d wrong passwords.", _iClient,
				int(RCON_MAXBADPASSWORDS)));
			Client_Disconnect(_iClient, 2);
		}
		return;
	}
	TPtr<CConsole> spCon = TPtr<CConsole>(FindConsole());
	if (!spCon)
		return;
	CRemoteConsoleContext Context {this, _iClient};
	// Marks whose command is running for as long as it runs; -1 means none.
	m_iRemoteControlClient = _iClient;
	// The console holds a pointer to Context on this stack, so the callback has to be removed
	// before the function returns.
	spCon->AddWriteCallback(RemoteConsoleWrite, &Context);
	try
	{
		spCon->ExecuteString(Command);
	}
	catch (CCException& _Ex)
	{
		spCon->RemoveWriteCallback(RemoteConsoleWrite, &Context);
		m_iRemoteControlClient = -1;
		Net_SendConsoleText(_iClient, CStr(RCON_REPLYPREFIX) + _Ex.GetExceptionText() + " (Command: " + Command + ")");
		return;
	}
	spCon->RemoveWriteCallback(RemoteConsoleWrite, &Context);
	m_iRemoteControlClient = -1;
}

// ---------------------------------------------------------------------------------
// Texts and commands for clients
// ---------------------------------------------------------------------------------
bool CWorld_ServerCore::Net_SendCommand(int _iClient, const CStr& _Text)
{
	// An empty command or an unused slot counts as sent. False is left for a text too long for one
	// message or an output that is full.
	if (_Text.Len() == 0 || !Client_GetInfo(_iClient))
		return true;
	CNetMsg Msg(WNET_COMMAND);
	if (!Msg.AddData(_Text.Str(), _Text.Len()))
	{
		ConsoleWrite(CStr("(CWorld_ServerCore::Net_SendCommand) Command too long for a message. (%d)", _Text.Len()));
		return false;
	}
	return Net_PutMsg(_iClient, Msg);
}

bool CWorld_ServerCore::Net_SendCommandAll(const CStr& _Text)
{
	bool bAll = true;
	// Goes on after a failure, so one client with a full output does not keep the command from the
	// others.
	for (int i = 0; i < Client_GetCount(); i++)
		if (Client_GetInfo(i) && !Net_SendCommand(i, _Text))
			bAll = false;
	return bAll;
}

void CWorld_ServerCore::Net_SendConsoleText(int _iClient, CStr _Text)
{
	if (_Text.Len() == 0)
		return;
	// The text is the quoted argument of "echo": quotes and backslashes are escaped,
	// so the client's console can only print it. A text longer than one message keeps
	// what fits, never half an escape.
	const std::string Head = "echo(\"", Tail = "\")";
	std::string Line = Head;
	// The frame around the text takes 8 characters, 6 in front and 2 behind, and the finished line
	// has to fit one message.
	const size_t MaxBody = size_t(CNetMsg::MAX_DATA) - Head.size() - Tail.size();
	const CStr Text = _Text.Ansi();
	for (const char* p = Text.Str(); *p; p++)
	{
		const bool bEscape = (*p == '"' || *p == '\\');
		// An escaped character needs two places. With one place left a quote ends the text, while
		// a plain letter would still fit.
		if (Line.size() - Head.size() + (bEscape ? 2 : 1) > MaxBody)
			break;
		if (bEscape)
			Line += '\\';
		Line += *p;
	}
	// Added after the cut as well, so a shortened text is still a closed command. The text say
	// "hi" is sent as echo("say \"hi\"").
	Line += Tail;
	if (_iClient == -1)
		Net_SendCommandAll(CStr(Line.c_str()));
	else
		Net_SendCommand(_iClient, CStr(Line.c_str()));
}

// ---------------------------------------------------------------------------------
// Object and class net messages
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::NetMsg_SendToObject(const CNetMsg& _Msg, int _iObj, int _FrameGapLimit)
{
	CNetMsg Msg(WNET_OBJECTNETMSG);
	// The original type and the object's index go ahead of the data, so a message that fits by
	// itself can be too large once wrapped.
	if (!Msg.AddInt8(_Msg.m_MsgType) || !Msg.AddInt16(_iObj) || !Msg.AddData(_Msg.m_Data, _Msg.m_MsgSize))
	{
		ConsoleWrite("(CWorld_ServerCore::NetMsg_SendToObject) Too large object net-message. (1)");
		return;
	}
	// Clients that are still connecting are left out. There is no visibility filter, as the bit is
	// -1.
	Net_PutMsgAll(Msg, -1, CWServer_ClientInfo::STATE_INGAME, _FrameGapLimit);
}

void CWorld_ServerCore::NetMsg_SendToClass(const CNetMsg& _Msg, int _iClass, int _FrameGapLimit)
{
	CNetMsg Msg(WNET_CLASSNETMSG);
	if (!Msg.AddInt8(_Msg.m_MsgType) || !Msg.AddInt16(_iClass) || !Msg.AddData(_Msg.m_Data, _Msg.m_MsgSize))
	{
		ConsoleWrite("(CWorld_ServerCore::NetMsg_SendToClass) Too large object net-message. (2)");
		return;
	}
	// Follows the same rules as NetMsg_SendToObject, with the class index in place of the
	// object's.
	Net_PutMsgAll(Msg, -1, CWServer_ClientInfo::STATE_INGAME, _FrameGapLimit);
}

void CWorld_ServerCore::NetMsg_SendToClient(const CNetMsg& _Msg, int _iClient, int)
{
	// The message goes out as it is, without a wrapper, and also to clients that are not yet in
	// the game.
	if (_iClient == -1)
		Net_PutMsgAll(_Msg, -1, -1, -1);
	else
		Net_PutMsg(_iClient, _Msg);
}

// ---------------------------------------------------------------------------------
// Sounds
// ---------------------------------------------------------------------------------
namespace
{
int SoundVolume(fp32 _Volume)
{
	// Clamping would let a NaN through, and converting that to int is undefined, so such a volume
	// is sent as silence.
	if (!std::isfinite(_Volume))
		return 0;
	// Cut, not rounded: 0.5 gives 127, and anything from 1.0 up gives 255.
	return int(std::clamp(_Volume, 0.0f, 1.0f) * 255.0f);
}
} // namespace

void CWorld_ServerCore::Sound_Global(int _iSound, fp32 _Volume, int, int _iClient)
{
	if (m_bTimeLeap)
		return;
	// Has the same layout as the message in Sound_At, with play type 1, variant 0 and the origin
	// as position.
	CNetMsg Msg(WNET_SOUND);
	Msg.AddInt16(_iSound);
	Msg.AddInt8(SoundVolume(_Volume));
	Msg.AddInt8(1);
	Msg.AddInt8(0);
	Msg.AddVecInt16(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// Sent to clients in any state, while the broadcast in Sound_At reaches only those in the
	// game.
	if (_iClient == -1)
		Net_PutMsgAll(Msg, -1, -1, -1);
	else
		Net_PutMsg(_iClient, Msg);
}

void CWorld_ServerCore::Sound_At(const CVec3Dfp32& _Pos, int _iSound, int _PlayType, int _Variant, fp32 _Volume,
	int _iClient, const CVec3Dfp32& _Vector)
{
	if (m_bTimeLeap)
		return;
	// Play type 2 has its own message type because it carries one more vector at the end; the
	// reader can tell the two layouts apart only by the type.
	CNetMsg Msg((_PlayType == 2) ? WNET_OBJECTSOUND : WNET_SOUND);
	Msg.AddInt16(_iSound);
	Msg.AddInt8(SoundVolume(_Volume));
	Msg.AddInt8(_PlayType);
	Msg.AddInt8(_Variant);
	Msg.AddVecInt16(_Pos);
	if (_PlayType == 2)
		Msg.AddVecInt16(_Vector);
	// The in-game filter applies to the broadcast only; a sound meant for one client is queued
	// whatever its state.
	if (_iClient == -1)
		Net_PutMsgAll(Msg, -1, CWServer_ClientInfo::STATE_INGAME, -1);
	else
		Net_PutMsg(_iClient, Msg);
}
