#include "WObj_Player.h"

// The record's parent is the RPG object's record: the interface class between them has
// none.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Player, CWObject_RPG);
