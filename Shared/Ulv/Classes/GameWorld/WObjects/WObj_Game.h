// The game-mode object and the per-map game settings.
//
// CWObject_Game is the engine's base of the object that carries a game's rules: the
// world server creates one before a map's entities and names it "__GAMECONTROL__",
// which is how other objects reach it (the "$game" target of simple messages). The
// game derives its own mode object from it. CWObject_Game_Settings is a map entity
// that hands each of its keys to the game object instead of evaluating them itself.
//
// Main thread only, like every world object.
#ifndef WOBJ_GAME_H
#define WOBJ_GAME_H

#include "WClass.h"

// Object messages the game object answers.
enum
{
	OBJMSG_GAME_SAY = 0x15, // a player's chat text in the data (data size = its length), player in the first parameter
};

class CWObject_Game : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	CStr m_GameMenu; // GAMEMENU: what the mode object hands each joining player's client

	void OnEvalKey(const CRegistry* _pKey) override;
	// Linked everywhere (LINKINFINITE), so every client knows the object.
	void OnCreate() override;
	// OBJMSG_GAME_SAY goes to OnPlayerText and then still to CWObject::OnMessage, whose
	// answer it gives; a change-world request (0x8A) to OnChangeWorldRequest.
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	// Echoes the text on the console of every client; the echo can never run as a
	// command there. Answers 1.
	virtual int OnPlayerText(int _Param0, int _Param1, const CStr& _Text);
	// A trigger asks for another level; the base does not handle it and answers 0.
	virtual int OnChangeWorldRequest(int _Param0, int _Param1, int _iSender);
};

class CWObject_Game_Settings : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	// Every key goes to the game object's OnEvalKey; without one, a console warning.
	void OnEvalKey(const CRegistry* _pKey) override;
	// Runs the game object's OnFinishEvalKeys once more.
	void OnFinishEvalKeys() override;

private:
	CWObject* GameObject();
};

#endif
