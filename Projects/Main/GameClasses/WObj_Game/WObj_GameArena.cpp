// The arena: the players' weapons and models, the end of the fight with its result in
// the game registry, the save command and the restart.
#include "WObj_GameArena.h"

#include "WObj_Char.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGCore.h"

#include "Server/WServer.h"
#include "Server/WServer_Core.h"
#include "WControlFrame.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstring>

namespace
{

// An empty name and "none" in any letter case both mean no weapon; "none" is also what
// ClientWeapon returns for an unset variable.
bool IsNoWeapon(const CStr& _Weapon) { return _Weapon.Len() == 0 || _Weapon.CompareNoCase("none") == 0; }
} // namespace

CWObject_QuorvelArena::CWObject_QuorvelArena() { m_iAnim1 = GAMETYPE; }

void CWObject_QuorvelArena::OnCreate()
{
	// The MAIN_ARENA key has to exist before a fight ends: OnPlayerDied looks it up and records no
	// result without it.
	if (CRegistry* pGame = GameRegistryOf(m_pWServer))
		pGame->SetKey("MAIN_ARENA", "Current battle");
	else
		ConsoleWrite("FATAL ERROR: (CWObject_QuorvelArena::OnMessage_CloseWorld) No gamereg");
	CWObject_Quorvel::OnCreate();
}

CStr CWObject_QuorvelArena::ClientWeapon(CWorld_Server* _pWServer, int _iClient)
{
	CRegistry* pVar = _pWServer ? _pWServer->Registry_GetClientVar(_iClient) : nullptr;
	return pVar ? pVar->GetValue("MP_WEAPON", CStr("none")) : CStr("none");
}

// Includes the templates of the weapons that clients 0 and 1 have chosen, read through the same
// ClientWeapon that GiveArenaWeapon uses, so both see one value.
void CWObject_QuorvelArena::IncludeArenaClasses(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	if (!_pWServer)
		return;
	for (int iClient = 0; iClient < 2; iClient++)
	{
		if (!_pWServer->Registry_GetClientVar(iClient))
			continue;
		const CStr Weapon = ClientWeapon(_pWServer, iClient);
		if (!IsNoWeapon(Weapon))
			CRPG_Object::IncludeRPGTemplate(Weapon.Str(), _pMapData, _pWServer, false);
	}
}

int CWObject_QuorvelArena::OnMessage_InitWorld()
{
	if (m_pWServer)
	{
		CMat4Dfp32 Origin;
		Origin.Unit();
		// The loop walks a copy of the list, so it stays valid even if creating a team object
		// changes m_DefaultTeams.
		for (const CStr& Team : std::vector<CStr>(m_DefaultTeams))
			m_pWServer->Object_Create(Team.Str(), Origin);
	}
	SetGameState(QGAME_STATE_INITIAL);
	CMapData* pMapData = GetMapData();
	for (int iClient = 0; iClient < 2 && m_pWServer; iClient++)
		if (CRegistry* pVar = m_pWServer->Registry_GetClientVar(iClient))
		{
			// The class index is not kept; the lookup is made for its effect on the map data.
			const CStr Model = pVar->GetValue("MODEL", CStr());
			if (pMapData && Model.Len())
				pMapData->GetResourceIndex_Class(Model.Str());
		}
	return CWObject_Quorvel::OnMessage_InitWorld();
}

bool CWObject_QuorvelArena::OnClientCommand(CQuorvelChar* _pChar, const CCmd& _Cmd)
{
	// The save command counts as handled even when nothing is saved, as with no savegame name in
	// the registry or a server that is not a CWorld_ServerCore.
	if (_Cmd.m_Cmd != QARENA_CMD_SAVE)
		return CWObject_Quorvel::OnClientCommand(_pChar, _Cmd);
	CRegistry* pGame = GameRegistryOf(m_pWServer);
	const CStr Save = pGame ? pGame->GetValue("CURRENT_ARENASAVEGAME", CStr()) : CStr();
	if (Save.Len())
		if (CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer))
			pCore->World_Save(Save);
	return true;
}

void CWObject_QuorvelArena::UpdateClientState(CQuorvelChar* _pChar)
{
	// Only these two states clear the window. In any other state, one such as the "endarena"
	// window set by OnPlayerDied stays open.
	if (m_GameState == QGAME_STATE_INITIAL || m_GameState == QGAME_STATE_GAMEON)
		SetClientWindow(_pChar, CStr());
	UpdateRanking(_pChar);
}

void CWObject_QuorvelArena::GiveArenaWeapon(CQuorvelChar* _pChar)
{
	if (!_pChar || !m_pWServer || _pChar->m_iClient < 0 || !m_pWServer->Registry_GetClientVar(_pChar->m_iClient))
		return;
	const CStr Weapon = ClientWeapon(m_pWServer, _pChar->m_iClient);
	if (IsNoWeapon(Weapon))
		return;
	// A client may have chosen a weapon before its player has an object; nothing is sent then.
	CWObject* pObj = PlayerHasObject(_pChar) ? m_pWServer->Player_GetObject(_pChar->m_iPlayer) : nullptr;
	if (!pObj)
		return;
	CWObject_Message Msg(0x1038, 1, 1, int16(m_iObject));
	// The message points into the local Weapon string, so the data is valid only until this method
	// returns. The size counts the closing zero: a name of 5 letters sends 6 bytes.
	Msg.m_pData = const_cast<char*>(Weapon.Str());
	Msg.m_DataSize = Weapon.Len() + 1;
	m_pWServer->Message_SendToObject(Msg, pObj->m_iObject);
}

// Records the result of the fight in the registry and opens the end window for the player who
// died. Missing registry keys cost only the record; the window is set regardless.
void CWObject_QuorvelArena::OnPlayerDied(int _iObj)
{
	CQuorvelChar* pDying = GetCharByObject(_iObj);
	if (!pDying)
		return;
	CRegistry* pGame = GameRegistryOf(m_pWServer);
	CRegistry* pArena = pGame ? pGame->FindChild("MAIN_ARENA") : nullptr;
	if (!pGame)
		ConsoleWrite("FATAL ERROR: (CWObject_QuorvelArena::OnPlayerDied) No gamereg");
	else if (!pArena)
		ConsoleWrite("FATAL ERROR: (CWObject_QuorvelArena::OnPlayerDied) No Arena key");
	else
	{
		// The winner is numbered from 1 while clients count from 0: when client 0 dies the value
		// is 2, otherwise 1.
		pArena->SetKeyi("WINNER", (pDying->m_iClient == 0) ? 2 : 1);
		// Both keys are set before the loop so that FindChild has a child to return for
		// WriteStats. A client without a character leaves its key empty.
		pArena->SetKey("P1", "");
		pArena->SetKey("P2", "");
		const char* const lpKeys[2] = {"P1", "P2"};
		for (int iClient = 0; iClient < 2; iClient++)
		{
			CQuorvelChar* pChar = GetCharByClient(iClient);
			CWObject* pObj = PlayerHasObject(pChar) ? m_pWServer->Player_GetObject(pChar->m_iPlayer) : nullptr;
			CWObject_Character* pCharObj = CWObject_Character::IsCharacter(pObj);
			CRPG_Object_Char* pRPG = pCharObj ? pCharObj->Char_GetRPGChar() : nullptr;
			if (pRPG)
				pRPG->WriteStats(pArena->FindChild(lpKeys[iClient]));
		}
		DumpRegistry(pArena, 0);
	}
	SetClientWindow(pDying, "endarena");
}

// Only the game type and state are reset; the result in the registry stays until the next death
// overwrites it.
bool CWObject_QuorvelArena::RestartGame()
{
	m_iAnim1 = GAMETYPE;
	SetGameState(QGAME_STATE_INITIAL);
	return true;
}

void CWObject_QuorvelArena::QuitToMenu() { ConExecute("disconnect; cg_menu \"menu\""); }

// Prints a key, its value and its children recursively, in braces. The top level is marked with a
// dash; below it the indent is four spaces times depth + 1, so depth 1 has 8.
void CWObject_QuorvelArena::DumpRegistry(const CRegistry* _pReg, int _Depth)
{
	if (!_pReg)
		return;
	std::string Prefix;
	if (_Depth <= 0)
		Prefix = "-   ";
	else
		for (int i = 0; i <= _Depth; i++)
			Prefix += "    ";
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	// A null string is replaced by an empty one, as appending a null pointer to std::string is
	// undefined.
	ConsoleWrite(CStr((Prefix + (Name.Str() ? Name.Str() : "") + "    " + (Value.Str() ? Value.Str() : "")).c_str()));
	ConsoleWrite(CStr((Prefix + "{").c_str()));
	for (int i = 0; i < _pReg->GetNumChildren(); i++)
		DumpRegistry(_pReg->GetChild(i), _Depth + 1);
	ConsoleWrite(CStr((Prefix + "}").c_str()));
}

mint CWObject_QuorvelArena::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_QARENA_RESTART:
		RestartGame();
		return 1;
	case OBJMSG_QARENA_PLAYERDIED:
		// The dead player is identified by the message's sender, so the dying object itself has to
		// be named as sender.
		OnPlayerDied(_Msg.m_iSender);
		return 1;
	default:
		return CWObject_Quorvel::OnMessage(_Msg);
	}
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_QuorvelArena, CWObject_Game);
