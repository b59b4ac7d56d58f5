// The client's physics: a moving physics state against the client's objects (state
// against state, or through a potential-collision set), filling such a set, the
// bounds of a move, and placing and moving an object with that test. The candidate,
// matrix and contact code is the server's (WPhysWorld.h); the client has no
// intersection notices.
#include "WClientClass.h"

#include "WPhysWorld.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XRCollisionInfo.h"
#include "XRPotColSet.h"

using namespace NWPhysWorld;

// Tests the moving state directly against each candidate object. Without _pInfo the first hit ends
// the search; with it, every candidate is tried and the earliest contact is kept. A valid contact
// already in _pInfo on entry takes part in that comparison, so callers wanting a fresh answer
// clear it first.
bool CWorld_ClientCore::Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
	const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CWorld_ClientCore::Phys_IntersectWorld_NoPCS", "WORLD_CLIENT");
	CStatScope Stat(m_TimeIntersectWorld, m_nIntersectWorld);
	if (_State.m_nPrim <= 0)
		return false;
	// Both ends of the move are turned into matrices of the physics state, the form in which
	// candidates are gathered and tested.
	const CMat4Dfp32 P0 = StateMatrix(_State, _Pos0);
	const CMat4Dfp32 P1 = StateMatrix(_State, _Pos1);
	const uint16* piObj = nullptr;
	const int nObj =
		GetCandidates(this, _iSel, _State, P0, P1, _State.m_ObjectIntersectFlags, _State.m_ObjectFlags, 0, piObj);

	int iHit = -1;
	CCollisionInfo Scratch;
	for (int i = 0; i < nObj; i++)
	{
		const int iCand = piObj[i];
		// A candidate can still drop out here, by its index or by the flags that Collides
		// compares, so a null result is normal and not an error.
		CWObject_CoreData* pCand = GetCandidate(this, iCand, _iObj, _State);
		if (!pCand || !Collides(_State, pCand->m_PhysState))
			continue;
		const CWO_PhysicsState& Cand = pCand->m_PhysState;
		const CMat4Dfp32 CandPos = StateMatrix(Cand, pCand->m_LinkedPos);
		// Scratch is shared by all candidates; without this reset a hit that fills in no contact
		// would appear to have the previous candidate's.
		Scratch.m_bIsValid = 0;
		CCollisionInfo* pScratch = _pInfo ? &Scratch : nullptr;
		// The higher index goes first, so two objects meet the same way whichever
		// moves.
		bool bHit;
		// The candidate stands still, so its matrix is passed as both start and end. With object 7
		// moving against candidate 12, object 12 is the first state; against candidate 3, object 7
		// is.
		if (iCand > _iObj)
			bHit = Phys_IntersectStates(Cand, _State, CandPos, CandPos, P0, P1, pScratch);
		else
		{
			bHit = Phys_IntersectStates(_State, Cand, P0, P1, CandPos, CandPos, pScratch);
			// The contact seen from the moving object: the same plane, turned round.
			if (bHit)
				Scratch.m_Plane.Inverse();
		}
		if (!bHit)
			continue;
		if (!_pInfo)
			return true;
		Scratch.m_iObject = iCand;
		// The first hit is stored even without a valid contact, and any later hit then replaces
		// it. After that only an earlier time wins: hits at 0.6, 0.3 and 0.5 leave the one at 0.3.
		// A hit that is not stored still counts through iHit.
		if (!_pInfo->m_bIsValid || (Scratch.m_bIsValid && Scratch.m_Time < _pInfo->m_Time))
		{
			*_pInfo = Scratch;
			iHit = iCand;
		}
		else if (iHit < 0)
			iHit = iCand;
	}
	if (_pInfo && _pInfo->m_bIsValid && iHit >= 0)
		SetHitVelocity(Object_GetCD(_pInfo->m_iObject), _pInfo);
	return iHit >= 0;
}

// Tests each primitive of the state against a set gathered beforehand, so only what was put into
// the set can be hit. The unnamed parameters have no effect on the result.
bool CWorld_ClientCore::Phys_IntersectWorld_PCS(CPotColSet* _pPCS, const CWO_PhysicsState& _State,
	const CMat4Dfp32& _Pos0, const CMat4Dfp32& _Pos1, int, CCollisionInfo* _pInfo, int, int, int)
{
	MRTC_ProfileScope Scope("CWorld_ClientCore::Phys_IntersectWorld_PCS", "WORLD_CLIENT");
	CStatScope Stat(m_TimeIntersectPrim, m_nIntersectPrim);
	if (!_pPCS)
		return false;
	const CMat4Dfp32 P0 = StateMatrix(_State, _Pos0);
	const CMat4Dfp32 P1 = StateMatrix(_State, _Pos1);
	CCollisionInfo lResults[MAXPCSRESULTS];
	bool bHit = false;
	for (int iPrim = 0; iPrim < _State.m_nPrim && iPrim < CWO_PhysicsState::MAXPRIM; iPrim++)
	{
		const CWO_PhysicsPrim& Prim = _State.m_Prim[iPrim];
		lResults[0].Clear();
		int nResults = CollidePrimitive(_pPCS, Prim, PrimMatrix(_State, Prim, P0), PrimMatrix(_State, Prim, P1), lResults);
		if (nResults < 0)
			continue;
		// The set's own contact stands in when nothing else was hit.
		if (nResults == 0 && iPrim == _State.m_nPrim - 1 && !bHit && _pPCS->m_bIsInside)
		{
			// Reached only on the last primitive, with no hit so far and the set marked as inside;
			// the contact then names the set's owner as the object hit.
			lResults[0].m_iObject = _pPCS->m_iOwner;
			lResults[0].m_iObjectTag = _pPCS->m_OwnerTag;
			nResults = 1;
		}
		for (int i = 0; i < nResults && i < MAXPCSRESULTS; i++)
		{
			const CCollisionInfo& Contact = lResults[i];
			// Same rule as in the direct test: the first contact is taken as it is, later ones
			// only if valid and earlier.
			if (_pInfo && (!_pInfo->m_bIsValid || (Contact.m_bIsValid && Contact.m_Time < _pInfo->m_Time)))
				*_pInfo = Contact;
			bHit = true;
		}
	}
	if (_pInfo && _pInfo->m_bIsValid && bHit)
		SetHitVelocity(Object_GetCD(_pInfo->m_iObject), _pInfo);
	return bHit;
}

// Fills a potential-collision set for a move from _Origin to _Dest, using the same candidate
// filter as Phys_IntersectWorld_NoPCS. Primitives are added to whatever the set holds already;
// nothing here empties it.
void CWorld_ClientCore::Selection_GetArray(CPotColSet* _pPCS, int _iSel, const CWO_PhysicsState& _State, int _iObj,
	const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest)
{
	MRTC_ProfileScope Scope("CWorld_ClientCore::Selection_GetArray", "WORLD_CLIENT");
	if (_State.m_nPrim <= 0 || !_pPCS)
		return;
	const CMat4Dfp32 P0 = StateMatrix(_State, _Origin);
	const CMat4Dfp32 P1 = StateMatrix(_State, _Dest);
	const uint16* piObj = nullptr;
	const int nObj =
		GetCandidates(this, _iSel, _State, P0, P1, _State.m_ObjectIntersectFlags, _State.m_ObjectFlags, 0, piObj);
	for (int i = 0; i < nObj; i++)
	{
		const int iCand = piObj[i];
		CWObject_CoreData* pCand = GetCandidate(this, iCand, _iObj, _State);
		if (!pCand || !Collides(_State, pCand->m_PhysState))
			continue;
		// Candidates enter the set at their linked position, so one that moves later is still
		// tested where it stood at this point.
		AddPrimitives(this, _pPCS, pCand->m_PhysState, StateMatrix(pCand->m_PhysState, pCand->m_LinkedPos), iCand, 1,
			_State.m_MediumFlags);
	}
}

// Writes six numbers to _pBox6: minimum x, y, z, then maximum x, y, z. The caller must provide
// room for all six.
void CWorld_ClientCore::GetMovementBounds(fp32* _pBox6, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest)
{
	MRTC_ProfileScope Scope("CWorld_ClientCore::GetMovementBounds", "WORLD_CLIENT");
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
	{
		MRTC_AssertReport("GetMovementBounds - NULL Object.");
		ThrowError("GetMovementBounds", "NULL Object.");
	}
	CMat4Dfp32 World0, World1;
	// _Origin and _Dest are relative to the object's parent, while the box is in world space.
	ToWorld(this, pObj, _Origin, World0);
	ToWorld(this, pObj, _Dest, World1);
	const CWO_PhysicsState& State = pObj->m_PhysState;
	CBox3Dfp32 Box, Box1;
	Phys_GetPhysBox(State, StateMatrix(State, World0), Box);
	Phys_GetPhysBox(State, StateMatrix(State, World1), Box1);
	// Adding both corners of the second box gives the union of the two: x ranges 0..10 and 5..15
	// become 0..15.
	Box.Expand(Box1.m_Min);
	Box.Expand(Box1.m_Max);
	for (int i = 0; i < 3; i++)
	{
		_pBox6[i] = Box.m_Min.k[i];
		_pBox6[3 + i] = Box.m_Max.k[i];
	}
}

bool CWorld_ClientCore::Phys_SetPosition(int _iSel, int _iObj, const CMat4Dfp32& _Pos, CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CWorld_ClientCore::Phys_SetPosition", "WORLD_CLIENT");
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		ThrowError("Phys_SetPosition", "NULL Object.");
	CMat4Dfp32 World;
	ToWorld(this, pObj, _Pos, World);
	// Placing is tested as a move of zero length, with the same matrix at both ends.
	const bool bHit = Phys_IntersectWorld_NoPCS(_iSel, pObj->m_PhysState, World, World, _iObj, _pInfo);
	// The contact was found in world space and is handed back in the space of the object's parent,
	// the one _Pos is given in.
	ToParent(this, pObj, _pInfo);
	if (bHit)
		return false;
	// Reached only when nothing was hit, so a refused placement leaves the object where it was.
	// The position is stored before the insert, which is given the object itself.
	pObj->m_Pos = _Pos;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}

// A move is all or nothing: on any hit the object stays put and the caller works out a response
// from _pInfo. _Origin is used for the test alone and is not compared with the object's stored
// position.
bool CWorld_ClientCore::Phys_MovePosition_NoPCS(int _iSel, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
	CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CWorld_ClientCore::Phys_MovePosition_NoPCS", "WORLD_CLIENT");
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		ThrowError("Phys_MovePosition", "NULL Object.");
	// Needed because the world test keeps an earlier valid contact, so one left from a previous
	// move could hide this one's.
	if (_pInfo)
		_pInfo->Clear();
	CMat4Dfp32 World0, World1;
	ToWorld(this, pObj, _Origin, World0);
	ToWorld(this, pObj, _Dest, World1);
	const bool bHit = Phys_IntersectWorld_NoPCS(_iSel, pObj->m_PhysState, World0, World1, _iObj, _pInfo);
	ToParent(this, pObj, _pInfo);
	if (bHit)
		return false;
	pObj->m_Pos = _Dest;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}

// The same move against a prepared set. The set has to cover the whole way from _Origin to _Dest,
// as Selection_GetArray gathers it, because objects outside it are not noticed.
bool CWorld_ClientCore::Phys_MovePosition_PCS(CPotColSet* _pPCS, int _iObj, const CMat4Dfp32& _Origin,
	const CMat4Dfp32& _Dest, CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CWorld_ClientCore::Phys_MovePosition_PCS", "WORLD_CLIENT");
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
	{
		MRTC_AssertReport("Phys_MovePosition, NULL Object");
		ThrowError("Phys_MovePosition", "NULL Object.");
	}
	if (!_pPCS)
		ThrowError("Phys_MovePosition", "NULL potential-collision set.");
	if (_pInfo)
		_pInfo->Clear();
	CMat4Dfp32 World0, World1;
	ToWorld(this, pObj, _Origin, World0);
	ToWorld(this, pObj, _Dest, World1);
	const bool bHit = Phys_IntersectWorld_PCS(_pPCS, pObj->m_PhysState, World0, World1, _iObj, _pInfo, 0, -1, -1);
	ToParent(this, pObj, _pInfo);
	if (bHit)
		return false;
	pObj->m_Pos = _Dest;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}
