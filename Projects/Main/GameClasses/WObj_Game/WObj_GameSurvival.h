// The survival game mode CWObject_QuorvelSurvival: one player fights waves of enemies
// on a survival map while the object counts the enemies killed. The count travels to
// the clients in the client data (m_SurvivalKills) and shows in the end window.
//
// Main thread only, like every world object.
#ifndef WOBJ_GAMESURVIVAL_H
#define WOBJ_GAMESURVIVAL_H

#include "WObj_GameMod.h"

// The messages the survival mode answers beyond the base's.
enum
{
	OBJMSG_QSURVIVAL_NOTPASSEDON = 139,
	OBJMSG_QSURVIVAL_RESTART = 323,
	OBJMSG_QSURVIVAL_PLAYERDIED = 325,
	OBJMSG_QSURVIVAL_CHARDIED = 326,
	OBJMSG_QSURVIVAL_SHORTCORPSES = 327,
	// Client message: the kill count of the copy's client data.
	OBJMSG_QSURVIVAL_GETKILLS = 330,
};

class CWObject_QuorvelSurvival : public CWObject_Quorvel
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		GAMETYPE = 3,
	};

	uint8 m_SurvivalType;    // "SURVIVALTYPE" of client 0's variable registry (kept, not used)
	int32 m_Kills;           // enemies killed
	uint64 m_TicksSurvived;  // refreshes since world start

	CWObject_QuorvelSurvival();

	// Base creation; then the game registry's "SurvivalScores" and "MAIN_GAME" go.
	void OnCreate() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	// A changed kill count goes to every client in full; the game starts on the first
	// refresh (state 0 -> 3) without the level start.
	void OnRefresh() override;
	// The teams, state 0, the music key, client 0's model and survival type, no kills.
	int OnMessage_InitWorld() override;
	// In state 0 or 3 the entry's window closes; then its ranking.
	void UpdateClientState(CQuorvelChar* _pChar) override;
	// "cg_menu" with the end menu and the kill text whose parameter is the count.
	void OpenEndMenu() override;
	void AfterRespawn(CQuorvelChar*) override {}

	// "MUSIC" of client 0's registry 0 with the survival tracks (an existing key is
	// replaced); a console error without that registry.
	void SetMusicKey();
	// Message 323: state 0, full texture detail, no cheats, and the same world again
	// when the server registry asks for "RESTART_CURRENT". Answers 1.
	int RestartSurvival();

	// Class-include handler: the standard class lists of the world data.
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
	{
		IncludeStandardClasses(_pMapData, _pWServer);
	}
	// Client message 330 answers the copy's kill count; the rest go to the base.
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

#endif
