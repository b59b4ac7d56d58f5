// CWObject_Player: the class between the AI query interface and the character. It
// adds no members; its class record names "CWObject_RPG" as parent (the interface
// has no record of its own) and is where the client prediction handler of player
// characters lives.
//
// Client prediction: the world client keeps the local player's object (the head,
// copy 0) and a chain of copies linked after it. Each copy simulates one control
// frame of queued commands on top of the one before it, with the movement code the
// server runs, so the player sees the result of its input before the server answers.
// When a server frame arrives (mode 1) the command it processed last is replayed onto
// the head, and the copies are rebuilt; a check (mode 2) drops copies whose position
// the server contradicts; any other mode predicts up to 20 frames ahead.
//
// Main thread only.
#ifndef WOBJ_PLAYER_H
#define WOBJ_PLAYER_H

#include "WObj_Interface_AI.h"

class CWO_Player_ClientData;

class CWObject_Player : public CWObject_Interface_AI
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		PREDICT_MAXFRAMES = 20,
		// m_PlayerFlags of the client data.
		PLAYERFLAGS_PREDICTAHEAD = 0x1,
		PLAYERFLAGS_PREDICTING = 0x2,
		PLAYERFLAGS_SERVER = 0x4,
		PLAYERFLAGS_FIRSTOFTICK = 0x8,
		// m_PredictFlags of the client data.
		PREDICTFLAGS_VALID = 0x1,
		PREDICTFLAGS_COMPLETE = 0x2,
	};

	// The object's player client data, or null (checked cast).
	static CWO_Player_ClientData* GetPlayerClientData(const CWObject_CoreData* _pObj);
	// The same, throwing "NULL clientdata." from "CWObject_Player::GetCD" when there is
	// none.
	static CWO_Player_ClientData* GetCD(const CWObject_CoreData* _pObj);

	// Links back to the head (0 for the head or an unlinked object).
	static int Player_GetCopyNumber(CWObject_Client* _pObj);
	// From _pObj along the copies whose next copy holds a valid prediction: the last.
	static CWObject_Client* Player_GetLastValidPrediction(CWObject_Client* _pObj);
	// The first copy from _pFirst on whose simulated command id is _ID, or null.
	static CWObject_Client* Player_FindCopyWithCmdID(CWObject_Client* _pFirst, int _ID);
	// Clears the valid bit of _pFirst and of every copy after it.
	static void Player_InvalidatePredictions(CWObject_Client* _pFirst);
	// Whether the client predicts _pObj: not playing a demo, the client's own player
	// object, not under AI control, and no "NOPREDICT" in the client's user registry.
	static bool IsPredicted(CWObject_Client* _pObj, CWorld_Client* _pWClient);

	// The prediction handler: mode 1 retires (a server frame processed command
	// _iFrame), mode 2 checks the copy of that command against the head, any other
	// mode predicts ahead. Needs a world client with a local player and command queue.
	static void OnClientPredict(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _Mode, int _iFrame, int _Param);
};

#endif
