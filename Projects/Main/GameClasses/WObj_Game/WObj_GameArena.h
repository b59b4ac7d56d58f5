// The two-player arena CWObject_QuorvelArena: clients 0 and 1 (split screen) each take
// a character and a weapon and fight until one dies. The result, the winner and both
// players' fight statistics, goes into the game registry's "MAIN_ARENA", where the
// game's menus read it.
//
// Main thread only, like every world object.
#ifndef WOBJ_GAMEARENA_H
#define WOBJ_GAMEARENA_H

#include "WObj_GameMod.h"

class CRegistry;

// The messages and client command the arena answers beyond the base's.
enum
{
	OBJMSG_QARENA_RESTART = 323,
	OBJMSG_QARENA_PLAYERDIED = 325,
	// The client's save command (a control command of this kind).
	QARENA_CMD_SAVE = 22,
};

class CWObject_QuorvelArena : public CWObject_Quorvel
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		GAMETYPE = 2,
	};

	CWObject_QuorvelArena();

	// "MAIN_ARENA" of the game registry becomes "Current battle"; then the base.
	void OnCreate() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	// The teams, state 0, the models of clients 0 and 1, then the base's world start.
	int OnMessage_InitWorld() override;
	// The save command saves under "CURRENT_ARENASAVEGAME" (nothing when empty) and is
	// always handled; other commands go to the base.
	bool OnClientCommand(CQuorvelChar* _pChar, const CCmd& _Cmd) override;
	// In state 0 or 3 the entry's window closes; then its ranking.
	void UpdateClientState(CQuorvelChar* _pChar) override;
	void AfterRespawn(CQuorvelChar* _pChar) override { GiveArenaWeapon(_pChar); }

	// The entry's character picks up its client's "MP_WEAPON" (none for "none", in
	// any letter case, or without a variable registry).
	void GiveArenaWeapon(CQuorvelChar* _pChar);
	// A player's character died: the winner and both statistics under "MAIN_ARENA",
	// logged, and the end window on the dying player's screen.
	void OnPlayerDied(int _iObj);
	// Message 323: the arena's game type and state 0 again. True.
	virtual bool RestartGame();
	// Back to the main menu.
	virtual void QuitToMenu();

	// The node and its subtree on the console: prefix + name + "    " + value, then
	// "{", the children one level deeper and "}", each with the same prefix ("-   " at
	// depth 0, else four spaces depth + 1 times). Null writes nothing.
	static void DumpRegistry(const CRegistry* _pReg, int _Depth);
	// The "MP_WEAPON" of a client's variable registry ("none" without one).
	static CStr ClientWeapon(CWorld_Server* _pWServer, int _iClient);

	// Class-include handler: the weapons of clients 0 and 1, nothing else.
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer) { IncludeArenaClasses(_pMapData, _pWServer); }
	static void IncludeArenaClasses(CMapData* _pMapData, CWorld_Server* _pWServer);
};

#endif
