// CWObject_Player: the class between the AI query interface and the character. It
// adds no members; its class record names "CWObject_RPG" as parent (the interface
// has no record of its own) and is where the client prediction handler of player
// characters lives.
#ifndef WOBJ_PLAYER_H
#define WOBJ_PLAYER_H

#include "WObj_Interface_AI.h"

class CWObject_Player : public CWObject_Interface_AI
{
	MRTC_DECLARE_WOBJECT;
};

#endif
