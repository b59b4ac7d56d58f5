// Spectators: characters without a body in play, for players who watch.
// CWObject_Spectator pumps its controls and keeps its client data's clock running;
// CWObject_SpectatorIntermission cannot move and takes its view from the object it is
// attached to (an intermission camera). Everything else is the character's.
//
// Main thread only.
#ifndef WOBJ_ONLOOKER_H
#define WOBJ_ONLOOKER_H

#include "WObj_Char.h"

class CWObject_Spectator : public CWObject_Character
{
	MRTC_DECLARE_WOBJECT;

public:
	// The character's key finishing does not run for a spectator.
	void OnFinishEvalKeys() override;
	// The server tick (profiling scope "CWObject_Spectator::OnRefresh"): the client
	// data's game time advances 0.05 s; the controls are pumped; unless the pump
	// reports that nothing was processed, the player's server window is updated (while
	// the server registry's "CHAR_MECHANICS", default 1, is not 0) and the client
	// data's dirty mask moves into the object's dirty bits (shifted left by 16).
	// Nothing without client data.
	void OnRefresh() override;
	// A spectator's copy has no client refresh of its own.
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
};

class CWObject_SpectatorIntermission : public CWObject_Spectator
{
	MRTC_DECLARE_WOBJECT;

public:
	// Client flags 0x200000 (no horizontal movement) and 0x400000 (the body does not
	// follow the look).
	void OnFinishEvalKeys() override;
	// OBJSYSMSG_GETCAMERA (data a 64-byte matrix): the spectator's position matrix, or
	// what its parent (the parent's parent when there is one) writes, turned -0.25
	// turn about x and 0.25 turn about y; 1. A message of another size is refused (0).
	// Every other message is the character's.
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

#endif
