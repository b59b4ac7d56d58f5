// What the world server's and the world client's physics queries share: the matrices
// a physics state and its primitives are tested at, the move from an object's parent
// space into world space and back, the velocity of a hit object at the contact, the
// candidates of a test (a selection, or the space enumeration's objects in the box of
// the move) and the requests a potential-collision set answers for one primitive.
// Both worlds look their objects up through Object_GetCD.
#ifndef WPHYSWORLD_H
#define WPHYSWORLD_H

#include "WPhysState.h"

class CPotColSet;

namespace NWPhysWorld
{
enum
{
	MAXPCSRESULTS = 30, // contacts one request of a set may answer
};

// The state's matrix: without ROTATION the translation alone.
CMat4Dfp32 StateMatrix(const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos);
// The matrix of one primitive: moved by its offset under OFFSET (turned by the matrix
// under ROTATION).
CMat4Dfp32 PrimMatrix(const CWO_PhysicsState& _State, const CWO_PhysicsPrim& _Prim, const CMat4Dfp32& _Pos);
// A plane moved by a matrix (a point of it and its normal).
CPlane3Dfp32 TransformPlane(const CPlane3Dfp32& _Plane, const CMat4Dfp32& _Mat);
// Whether either side's object flags meet the other's intersection flags.
bool Collides(const CWO_PhysicsState& _A, const CWO_PhysicsState& _B);
// "Invalid primitive type. (%d)" from "Phys_".
[[noreturn]] void ThrowPrimType(int _Type);

// The world matrix of an object's local one: with a parent, the parent's translation
// added (client flag 0x2000) or the parent's world matrix applied. False without a
// parent (the matrix is copied).
bool ToWorld(CWorld_PhysState* _pWorld, const CWObject_CoreData* _pObj, const CMat4Dfp32& _Local, CMat4Dfp32& _World);
// A valid hit's position and plane taken back into the object's parent space.
void ToParent(CWorld_PhysState* _pWorld, const CWObject_CoreData* _pObj, CCollisionInfo* _pInfo);
// A valid hit gets the hit object's velocity at the contact: the contact placed with
// its world matrix and with its next tick's matrix, the difference.
void SetHitVelocity(const CWObject_CoreData* _pHit, CCollisionInfo* _pInfo);

// The candidate indices of a test: the selection's (_iSel not -1) or what the space
// enumeration finds in the merged boxes of the state at _Pos0 and _Pos1 with the masks
// given (0 without a space enumeration). _piObj points into the selection or the
// world's enumeration scratch.
int GetCandidates(CWorld_PhysState* _pWorld, int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
	const CMat4Dfp32& _Pos1, int _ObjectFlags, int _IntersectFlags, int _NotifyFlags, const uint16*& _piObj);
// The candidate's core data, or null when it is the mover, the state's exclusion, no
// object, or an object that excludes the mover.
CWObject_CoreData* GetCandidate(CWorld_PhysState* _pWorld, int _iCand, int _iObj, const CWO_PhysicsState& _State);

// One primitive's request of a set between two matrices into _pResults (room for
// MAXPCSRESULTS): the contacts found, or -1 for the kinds a set does not handle
// (none, physics model). Other kinds throw ThrowPrimType.
int CollidePrimitive(CPotColSet* _pPCS, const CWO_PhysicsPrim& _Prim, const CMat4Dfp32& _Pos0, const CMat4Dfp32& _Pos1,
	CCollisionInfo* _pResults);
// Adds every primitive of a candidate at its world matrix to the set, tagged _Tag and
// carrying _iCand; physics models collect their faces (a missing model or interface
// is reported as an assertion and skipped).
void AddPrimitives(CWorld_PhysState* _pWorld, CPotColSet* _pPCS, const CWO_PhysicsState& _Cand, const CMat4Dfp32& _CandPos,
	int _iCand, uint8 _Tag, int _MediumFlags);
} // namespace NWPhysWorld

#endif
