// Players: the table of player records, the link between a player and its world
// object (with the PLAYERNR key on the object and PLAYEROBJ and GAMEOBJ on the
// player's client), look-ups and the spawning of a player's object.
#include "WServer_Core.h"
#include "WServer_Client.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

namespace
{
// Evaluates PLAYERNR = _Value on the object, as a one-key registry.
void EvalPlayerNr(CWObject* _pObj, const CStr& _Value)
{
	spCRegistry spKey = new CRegistry_Dynamic;
	spKey->SetThisKey("PLAYERNR", _Value);
	_pObj->OnEvalKey(spKey);
}
} // namespace

CPlayer* CWorld_ServerCore::Player_Get(int _iPlayer)
{
	// Only the range is checked, so the record of a destroyed player is still returned;
	// Player_IsValid also tests PLAYER_INUSE.
	return (_iPlayer >= 0 && _iPlayer < m_lspPlayers.Len()) ? m_lspPlayers[_iPlayer].Get() : nullptr;
}

int CWorld_ServerCore::Player_Alloc()
{
	// Freed numbers go first, the lowest before the others: with players 0 to 2 and 1 destroyed,
	// the next is 1, and the table grows only when no slot is free. The slot isn't marked as taken
	// here; Player_Create does that.
	for (int i = 0; i < m_lspPlayers.Len(); i++)
		if (CPlayer* pPlayer = m_lspPlayers[i].Get(); pPlayer && !(pPlayer->m_Flags & PLAYER_INUSE))
		{
			// A reused slot starts as a new record: no commands of the player before.
			pPlayer->Clear();
			pPlayer->m_iObject = -1;
			pPlayer->m_bControlsFed = 1;
			return i;
		}
	TPtr<CPlayer> spPlayer = new CPlayer;
	if (!spPlayer)
		return -1;
	return m_lspPlayers.Add(spPlayer);
}

int CWorld_ServerCore::Player_Create()
{
	const int iPlayer = Player_Alloc();
	// A failed allocation gives -1, which Player_Get turns into null.
	if (CPlayer* pPlayer = Player_Get(iPlayer))
	{
		pPlayer->m_Flags = PLAYER_INUSE;
		return iPlayer;
	}
	return -1;
}

void CWorld_ServerCore::Player_Destroy(int _iPlayer)
{
	CPlayer* pPlayer = Player_Get(_iPlayer);
	if (!pPlayer)
		return;
	LogToSystemLog("Destroying player...");
	if (pPlayer->m_Flags & PLAYER_HASOBJECT)
		Object_Destroy(pPlayer->m_iObject);
	pPlayer->m_iObject = -1;
	// The record stays in the table, so other players keep their numbers; the cleared flags let
	// Player_Alloc reuse this one.
	pPlayer->m_Flags = 0;
}

void CWorld_ServerCore::Player_DestroyObject(int _iPlayer)
{
	CPlayer* pPlayer = Player_Get(_iPlayer);
	if (!pPlayer)
		return;
	if (pPlayer->m_Flags & PLAYER_HASOBJECT)
		Object_Destroy(pPlayer->m_iObject);
	Player_SetObject(_iPlayer, -1);
}

void CWorld_ServerCore::Player_SetObject(int _iPlayer, int _iObj)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Player_SetObject", "WORLD_SERVER");
	// The counted reference holds the record while the objects run their own code in OnEvalKey.
	TPtr<CPlayer> spPlayer = Player_Get(_iPlayer);
	if (!spPlayer)
		return;
	// The old object is released before the new one is told: moving player 2 from object 40 to 57
	// evaluates "-1" on 40, then "2" on 57.
	if (CWObject* pOld = Object_Get(spPlayer->m_iObject))
		EvalPlayerNr(pOld, "-1");
	// Stored before the new object evaluates its key, so Player_FindByObject already finds the
	// player from there. PLAYER_HASOBJECT follows afterwards, so on a first link Player_GetObject
	// still gives null during that call.
	spPlayer->m_iObject = _iObj;
	if (CWObject* pNew = Object_Get(_iObj))
	{
		EvalPlayerNr(pNew, CStr("%d", _iPlayer));
		spPlayer->m_Flags = int16(spPlayer->m_Flags | PLAYER_HASOBJECT);
	}
	else
		spPlayer->m_Flags = int16(spPlayer->m_Flags & ~PLAYER_HASOBJECT);

	// For a player without a client the link is complete at this point; the rest only informs the
	// client.
	const int iClient = Player_GetClient(_iPlayer);
	if (iClient < 0)
		return;
	CRegistry* pNetReg = Registry_GetClientNetReg(iClient, 0);
	if (!pNetReg)
		return;
	// Sent for -1 too, so the client learns that its object is gone; GAMEOBJ then keeps its last
	// value.
	pNetReg->SetKeyi("PLAYEROBJ", _iObj);
	if (_iObj != -1)
	{
		const int iGame = Game_GetObjectIndex();
		if (iGame >= 0)
			pNetReg->SetKeyi("GAMEOBJ", iGame);
	}
}

int CWorld_ServerCore::Player_GetObjectIndex(int _iPlayer)
{
	CPlayer* pPlayer = Player_Get(_iPlayer);
	// Unlike the other look-ups this one throws on a bad number, as -1 is a valid answer for a
	// player without an object.
	if (!pPlayer)
		ThrowError("Player_GetObjectIndex", "Invalid player nr.");
	return pPlayer->m_iObject;
}

CWObject* CWorld_ServerCore::Player_GetObject(int _iPlayer)
{
	CPlayer* pPlayer = Player_Get(_iPlayer);
	return (pPlayer && (pPlayer->m_Flags & PLAYER_HASOBJECT)) ? Object_Get(pPlayer->m_iObject) : nullptr;
}

CControlFrame* CWorld_ServerCore::Player_GetControlFrame(int _iPlayer)
{
	CPlayer* pPlayer = Player_Get(_iPlayer);
	return pPlayer ? &pPlayer->m_ControlFrame : nullptr;
}

int CWorld_ServerCore::Player_FindByObject(int _iObj)
{
	// Needs a real object index: -1 would match the first player in use that has no object.
	for (int i = 0; i < m_lspPlayers.Len(); i++)
		if (CPlayer* pPlayer = m_lspPlayers[i].Get();
			pPlayer && (pPlayer->m_Flags & PLAYER_INUSE) && pPlayer->m_iObject == _iObj)
			return i;
	return -1;
}

bool CWorld_ServerCore::Player_IsValid(int _iPlayer)
{
	CPlayer* pPlayer = Player_Get(_iPlayer);
	return pPlayer && (pPlayer->m_Flags & PLAYER_INUSE);
}

int CWorld_ServerCore::Player_GetClient(int _iPlayer)
{
	if (!Player_Get(_iPlayer))
		return -1;
	for (int i = 0; i < Client_GetCount(); i++)
		if (Client_GetPlayer(i) == _iPlayer)
			return i;
	return -1;
}

bool CWorld_ServerCore::Player_IsLocal(int _iPlayer)
{
	CWServer_ClientInfo* pInfo = Client_GetInfo(Player_GetClient(_iPlayer));
	return pInfo && pInfo->IsLocal() && pInfo->m_spLocalClient;
}

bool CWorld_ServerCore::Player_SpawnObject(int _iPlayer, const char* _pName, const CMat4Dfp32& _Pos)
{
	if (!Player_Get(_iPlayer))
		return false;
	// The old object goes first, so if the creation below fails the player is left with none.
	Player_DestroyObject(_iPlayer);
	const int iObj = Object_Create_3(_pName, _Pos, 0, _iPlayer, 1);
	if (iObj < 0)
		return false;
	Player_SetObject(_iPlayer, iObj);
	return true;
}

bool CWorld_ServerCore::Player_PrintMessage(int _iPlayer, CStr _Text)
{
	const int iClient = Player_GetClient(_iPlayer);
	if (iClient < 0)
		return false;
	// True means that a client was found for the player, not that the text has arrived.
	Net_SendConsoleText(iClient, _Text);
	return true;
}
