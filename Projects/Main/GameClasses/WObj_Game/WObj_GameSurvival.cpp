// The survival game mode: the kill count, its replication, the music of the survival
// maps, the end window with the count and the restart of the same world.
#include "WObj_GameSurvival.h"

#include "WObj_Char.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "Server/WServer_Core.h"
#include "WData.h"
#include "WMapData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

CWObject_QuorvelSurvival::CWObject_QuorvelSurvival() : m_SurvivalType(0), m_Kills(0), m_TicksSurvived(0)
{
	m_iAnim1 = GAMETYPE;
}

void CWObject_QuorvelSurvival::OnCreate()
{
	CWObject_Quorvel::OnCreate();
	// Scores and campaign progress of an earlier game do not carry into survival.
	if (CRegistry* pGame = GameRegistryOf(m_pWServer))
	{
		pGame->DeleteKey("SurvivalScores");
		pGame->DeleteKey("MAIN_GAME");
	}
}

int CWObject_QuorvelSurvival::OnMessage_InitWorld()
{
	m_TicksSurvived = 0;
	// The AI team objects of the world.
	if (m_pWServer)
	{
		CMat4Dfp32 Origin;
		Origin.Unit();
		for (const CStr& Team : std::vector<CStr>(m_DefaultTeams))
			m_pWServer->Object_Create(Team.Str(), Origin);
	}
	SetGameState(QGAME_STATE_INITIAL);
	SetMusicKey();
	if (CRegistry* pVar = m_pWServer ? m_pWServer->Registry_GetClientVar(0) : nullptr)
	{
		const CStr Model = pVar->GetValue("MODEL", CStr());
		if (CMapData* pMapData = GetMapData(); pMapData && Model.Len())
			pMapData->GetResourceIndex_Class(Model.Str());
		m_SurvivalType = uint8(pVar->GetValuei("SURVIVALTYPE", 0));
	}
	m_Kills = 0;
	return CWObject_Quorvel::OnMessage_InitWorld();
}

void CWObject_QuorvelSurvival::SetMusicKey()
{
	CRegistry* pReg = m_pWServer ? m_pWServer->Registry_GetClientNetReg(0, 0) : nullptr;
	if (!pReg)
	{
		ConsoleWrite("ERROR: (CWObject_QuorvelGame::SetMusicKey) No client reg found");
		return;
	}
	pReg->DeleteKey("MUSIC");
	pReg->AddKey("MUSIC", "");
	CRegistry* pMusic = pReg->FindChild("MUSIC");
	if (!pMusic)
		return;
	static const char* const s_lTracks[][2] = {
		{"AMBIENT", "Survival_bat1"},
		{"BATTLE", "Survival_bat1"},
		{"AMBIENT_LOWHEALTH", "generic_battle_lh"},
		{"BATTLE_LOWHEALTH", "generic_battle_lh"},
		{"DEATH", "generic_death_track"},
	};
	for (const auto& Track : s_lTracks)
		pMusic->AddKey(Track[0], Track[1]);
}

void CWObject_QuorvelSurvival::OnRefresh()
{
	CClientData* pCD = GetClientData(this);
	if (m_Kills != pCD->m_SurvivalKills.Get())
	{
		pCD->m_SurvivalKills = m_Kills;
		if (m_pWServer)
			m_pWServer->Object_SetDirty(m_iObject, int(0xFFFF | (uint32(CClientData::FULLMASK) << 16)));
	}
	m_TicksSurvived++;
	// The survival game starts at once, without the level start.
	if (m_GameState == QGAME_STATE_INITIAL)
		SetGameState(QGAME_STATE_GAMEON);
	CWObject_Quorvel::OnRefresh();
}

void CWObject_QuorvelSurvival::UpdateClientState(CQuorvelChar* _pChar)
{
	if (m_GameState == QGAME_STATE_INITIAL || m_GameState == QGAME_STATE_GAMEON)
		SetClientWindow(_pChar, CStr());
	UpdateRanking(_pChar);
}

void CWObject_QuorvelSurvival::OpenEndMenu()
{
	// The menu name comes from the level: it stays one argument of the command.
	const CStr Text = m_EndMenu + "," + "TEXTWINDOW:\xA7LSTD_SURVIVALKILLS\xA7p0" + CStr("%d", int(m_Kills)) + "\xA7pq";
	ConExecute(CStr("cg_menu ") + CWObject_Character::Char_QuoteConsoleText(Text));
}

int CWObject_QuorvelSurvival::RestartSurvival()
{
	m_iAnim1 = GAMETYPE;
	SetGameState(QGAME_STATE_INITIAL);
	SetPicMips("1,1,1,1,1,1,1,1");
	if (CRegistry* pReg = m_pWServer ? m_pWServer->Registry_GetClientNetReg(0, 0) : nullptr)
		pReg->SetKeyi("CHEATS", 0);
	CRegistry* pServer = ServerRegistryOf(m_pWServer);
	if (!pServer)
	{
		ConsoleWrite("FATAL ERROR: (CWObject_QuorvelGame::InitNewGame) No server registry");
		return 1;
	}
	const CRegistry* pOverride = pServer->FindChild("GAMESTART_MAP_OVERRIDE");
	if (!pOverride || pOverride->GetThisValue().CompareNoCase("RESTART_CURRENT") != 0)
		return 1;
	CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer);
	if (!pCore)
		return 1;
	CStr World = pCore->m_WorldName + ".xw";
	int Flags = 6;
	if (pCore->m_spWData && pCore->m_spWData->HasWorldFolder())
	{
		World = pCore->m_spWData->GetWorldFolder() + World;
		Flags = 22;
	}
	// The server refuses names that leave its world folders.
	pCore->World_ChangeFromGame(World, Flags);
	return 1;
}

mint CWObject_QuorvelSurvival::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_QSURVIVAL_NOTPASSEDON:
		return 0;
	case OBJMSG_QSURVIVAL_RESTART:
		return RestartSurvival();
	case OBJMSG_QSURVIVAL_PLAYERDIED:
		// The player's death ends nothing here: the end window comes with message 296.
		return 1;
	case OBJMSG_QSURVIVAL_CHARDIED:
		m_Kills++;
		return 1;
	case OBJMSG_QSURVIVAL_SHORTCORPSES:
		return 1;
	default:
		return CWObject_Quorvel::OnMessage(_Msg);
	}
}

mint CWObject_QuorvelSurvival::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_QSURVIVAL_GETKILLS)
		return _pObj ? mint(GetClientData(_pObj)->m_SurvivalKills.Get()) : 0;
	return CWObject_Quorvel::OnClientMessage(_pObj, _pWClient, _Msg);
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_QuorvelSurvival, CWObject_Game);
