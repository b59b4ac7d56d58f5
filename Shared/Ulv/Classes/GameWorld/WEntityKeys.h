// Entity-key helpers. An entity is a registry node whose keys describe one world
// object (CLASSNAME, ORIGIN, ANGLE or ANGLES or ROTATION, and the class's own keys);
// child nodes with a CLASSNAME are sub-entities placed relative to their parent.
// Angles in keys are degrees; inside the engine they are turns.
#ifndef WENTITYKEYS_H
#define WENTITYKEYS_H

#include "MMath.h"
#include "Misc/MRegistry.h"

// The entity's placement: ANGLE (about Z) wins over ANGLES, and ANGLES over ROTATION
// (about X, then Y, then Z); ORIGIN is the translation. No keys give the identity.
CMat4Dfp32 Entity_GetPosition(const CRegistry* _pEntity);
// Rewrites the placement keys: ANGLE and ANGLES go, ORIGIN and ROTATION are written
// so that Entity_GetPosition reads the same placement back.
void Entity_SetPosition(CRegistry* _pEntity, const CMat4Dfp32& _Mat);
// Moves the entity, and every sub-entity (a child with a CLASSNAME) recursively, by
// _Mat.
void Entity_Transform_r(CRegistry* _pEntity, const CMat4Dfp32& _Mat);
// Flattens the entity, evaluated through the templates when they are given (may be
// null), into _lspOut: every sub-entity placed and expanded, the "OBJECT" children
// also as they stand, and the top entity last. _pEntity is not changed.
void Entity_EvalTemplate_r(const CRegistry* _pTemplates, const CRegistry* _pEntity, TList_Vector<spCRegistry>& _lspOut);

#endif
