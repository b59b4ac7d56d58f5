// The server's physics queries over its object heap: a moving physics state against
// the other objects (state against state, or through a potential-collision set),
// placing and moving an object with that test, the bounds of a move, filling a
// potential-collision set, and the intersect notices. Objects whose flags ask for it
// are gathered into two selections while an object is placed or moved; each side is
// then posted an intersection notice (object message 3) with the other's index.
//
// The placing and moving operations take local matrices (relative to the parent);
// the intersection tests work in world space.
#include "WServer_Core.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XRCollisionInfo.h"
#include "XRPhysicsModel.h"
#include "XRPotColSet.h"
#include "WPhysWorld.h"

namespace
{
using NWPhysWorld::Collides;
using NWPhysWorld::PrimMatrix;
using NWPhysWorld::StateMatrix;
using NWPhysWorld::ThrowPrimType;
constexpr int MAXPCSRESULTS = NWPhysWorld::MAXPCSRESULTS;

// Adds an index to a selection: appended when the selection was empty when the query
// began (the enumeration lists each object once), through Selection_AddObject (no
// repeats) otherwise.
void AddNotify(CWorld_PhysState* _pState, int _iSel, bool _bWasEmpty, int _iObj)
{
	if (_bWasEmpty)
	{
		const uint16 iAdd = uint16(_iObj);
		_pState->Selection_AddObjects(_iSel, &iAdd, 1);
	}
	else
		_pState->Selection_AddObject(_iSel, _iObj);
}
} // namespace

// ---------------------------------------------------------------------------------
// Parent space and contacts
// ---------------------------------------------------------------------------------
bool CWorld_ServerCore::Phys_ToWorld(const CWObject* _pObj, const CMat4Dfp32& _Local, CMat4Dfp32& _World)
{
	return NWPhysWorld::ToWorld(this, _pObj, _Local, _World);
}

void CWorld_ServerCore::Phys_ToParent(const CWObject* _pObj, CCollisionInfo* _pInfo)
{
	NWPhysWorld::ToParent(this, _pObj, _pInfo);
}

void CWorld_ServerCore::Phys_SetHitVelocity(int _iHit, CCollisionInfo* _pInfo)
{
	NWPhysWorld::SetHitVelocity(Object_Get(_iHit), _pInfo);
}

// ---------------------------------------------------------------------------------
// Intersection tests
// ---------------------------------------------------------------------------------
int CWorld_ServerCore::Phys_GetCandidates(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
	const CMat4Dfp32& _Pos1, int _ObjectFlags, int _IntersectFlags, int _NotifyFlags, const uint16*& _piObj)
{
	return NWPhysWorld::GetCandidates(this, _iSel, _State, _Pos0, _Pos1, _ObjectFlags, _IntersectFlags, _NotifyFlags, _piObj);
}

CWObject* CWorld_ServerCore::Phys_GetCandidate(int _iCand, int _iObj, const CWO_PhysicsState& _State)
{
	return NWPhysWorld::GetCandidate(this, _iCand, _iObj, _State) ? Object_Get(_iCand) : nullptr;
}

bool CWorld_ServerCore::Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
	const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo, int _NotifyFlags, int _iNotifySel1, int _iNotifySel2)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Phys_IntersectWorld_NoPCS", "WORLD_SERVER");
	CStatScope Stat(m_TimeIntersectWorld, m_nIntersectWorld);
	if (_State.m_nPrim <= 0)
		return false;
	const CMat4Dfp32 P0 = StateMatrix(_State, _Pos0);
	const CMat4Dfp32 P1 = StateMatrix(_State, _Pos1);
	// A negative selection index means that the caller wants no notices of that kind, and the
	// matching flags are then left out of the candidate search too.
	const bool bSel1 = _iNotifySel1 >= 0, bSel2 = _iNotifySel2 >= 0;

	const uint16* piObj = nullptr;
	const int nObj = Phys_GetCandidates(_iSel, _State, P0, P1, _State.m_ObjectIntersectFlags | (bSel1 ? _NotifyFlags : 0),
		_State.m_ObjectFlags, bSel2 ? _State.m_ObjectFlags : 0, piObj);

	// Both are noted before the loop fills anything, because AddNotify needs to know how the
	// selections stood when the query began.
	const bool bSel1Empty = bSel1 && Selection_Get(_iNotifySel1) == 0;
	const bool bSel2Empty = bSel2 && Selection_Get(_iNotifySel2) == 0;
	int iHit = -1;
	CCollisionInfo Scratch;
	for (int i = 0; i < nObj; i++)
	{
		const int iCand = piObj[i];
		CWObject* pCand = Phys_GetCandidate(iCand, _iObj, _State);
		if (!pCand)
			continue;
		const CWO_PhysicsState& Cand = pCand->m_PhysState;
		// A candidate can matter for three separate reasons: it collides with the mover, the mover
		// wants to hear of it, or it wants to hear of the mover. Only when none of them holds is
		// the costly intersection skipped.
		const bool bCollide = Collides(_State, Cand);
		const bool bNotify1 = bSel1 && (_NotifyFlags & Cand.m_ObjectFlags);
		const bool bNotify2 = bSel2 && (pCand->m_IntersectNotifyFlags & _State.m_ObjectFlags);
		if (!bCollide && !bNotify1 && !bNotify2)
			continue;

		const CMat4Dfp32 CandPos = StateMatrix(Cand, pCand->m_LinkedPos);
		// Scratch is used again for every candidate, so its valid mark is reset to keep an earlier
		// contact from passing for a new one.
		Scratch.m_bIsValid = 0;
		CCollisionInfo* pScratch = _pInfo ? &Scratch : nullptr;
		bool bHit;
		// The state with the higher index always goes first, so a pair is tested the same way
		// round whichever of the two moves: mover 5 against 9 and mover 9 against 5 both put 9
		// first. The candidate stands still and passes one matrix as both its start and its end.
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

		// Notices are gathered before the collision flag is looked at, so an object that only
		// wants to be told is listed and does not stop the move.
		if (bNotify1)
			AddNotify(this, _iNotifySel1, bSel1Empty, iCand);
		if (bNotify2)
			AddNotify(this, _iNotifySel2, bSel2Empty, iCand);
		if (!bCollide)
			continue;
		if (_pInfo)
		{
			Scratch.m_iObject = iCand;
			// The earliest contact wins: of the times 0.6, 0.3 and 0.5 the one at 0.3 remains. As
			// long as _pInfo holds no valid contact, whatever was hit is taken.
			if (!_pInfo->m_bIsValid || (Scratch.m_bIsValid && Scratch.m_Time < _pInfo->m_Time))
			{
				*_pInfo = Scratch;
				iHit = iCand;
			}
		}
		else
			iHit = iCand;
		// With neither a contact nor notices wanted, one collision answers the question. Otherwise
		// every candidate must be seen, since a later one may be hit earlier or need a notice.
		if (!_pInfo && !bSel1 && !bSel2)
			return true;
	}

	if (_pInfo && _pInfo->m_bIsValid && iHit >= 0)
		Phys_SetHitVelocity(iHit, _pInfo);
	return iHit >= 0;
}

bool CWorld_ServerCore::Phys_IntersectWorld_PCS(CPotColSet* _pPCS, const CWO_PhysicsState& _State,
	const CMat4Dfp32& _Pos0, const CMat4Dfp32& _Pos1, int, CCollisionInfo* _pInfo, int, int _iNotifySel1,
	int _iNotifySel2)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Phys_IntersectWorld_PCS", "WORLD_SERVER");
	CStatScope Stat(m_TimeIntersectPrim, m_nIntersectPrim);
	if (!_pPCS)
		return false;
	const CMat4Dfp32 P0 = StateMatrix(_State, _Pos0);
	const CMat4Dfp32 P1 = StateMatrix(_State, _Pos1);
	CCollisionInfo lResults[MAXPCSRESULTS];
	bool bHit = false;
	int iHit = -1;
	for (int iPrim = 0; iPrim < _State.m_nPrim && iPrim < CWO_PhysicsState::MAXPRIM; iPrim++)
	{
		const CWO_PhysicsPrim& Prim = _State.m_Prim[iPrim];
		const CMat4Dfp32 M0 = PrimMatrix(_State, Prim, P0);
		const CMat4Dfp32 M1 = PrimMatrix(_State, Prim, P1);
		lResults[0].Clear();
		int nResults = NWPhysWorld::CollidePrimitive(_pPCS, Prim, M0, M1, lResults);
		if (nResults < 0)
			continue;

		// The set's own contact stands in when nothing else was hit.
		if (nResults == 0 && iPrim == _State.m_nPrim - 1 && !bHit && _pPCS->m_bIsInside)
		{
			lResults[0].m_iObject = _pPCS->m_iOwner;
			lResults[0].m_iObjectTag = _pPCS->m_OwnerTag;
			nResults = 1;
		}
		for (int i = 0; i < nResults && i < MAXPCSRESULTS; i++)
		{
			const CCollisionInfo& Contact = lResults[i];
			const int Tag = Contact.m_iObjectTag;
			// The tag bits are those set in Selection_GetArray: 1 blocks the move, 2 lists the
			// object for the mover's notices, 4 for the object's own. Several primitives can touch
			// one object, so it is added with the check for repeats.
			if ((Tag & 2) && _iNotifySel1 >= 0)
				Selection_AddObject(_iNotifySel1, Contact.m_iObject);
			if ((Tag & 4) && _iNotifySel2 >= 0)
				Selection_AddObject(_iNotifySel2, Contact.m_iObject);
			if (Tag & 1)
			{
				if (_pInfo && (!_pInfo->m_bIsValid || (Contact.m_bIsValid && Contact.m_Time < _pInfo->m_Time)))
					*_pInfo = Contact;
				iHit = Contact.m_iObject;
				bHit = true;
			}
		}
	}
	if (_pInfo && _pInfo->m_bIsValid && bHit)
		Phys_SetHitVelocity(iHit, _pInfo);
	return bHit;
}

// ---------------------------------------------------------------------------------
// Placing and moving
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Phys_PostNotices(int _iObj, int _iSel1, int _iSel2)
{
	// With mover 5, first selection {8} and second {8, 9}, object 5 is posted index 8, and objects
	// 8 and 9 are each posted index 5. The messages are only queued here; their handlers run in
	// Message_FlushPosted, after the physics call has finished with its selections.
	const uint16* piObj = nullptr;
	const int n1 = Selection_Get(_iSel1, &piObj);
	for (int i = 0; i < n1; i++)
		Message_Post(CWObject_Message(MSG_INTERSECTION, piObj[i], 0, -1, 0), _iObj);
	const int n2 = Selection_Get(_iSel2, &piObj);
	for (int i = 0; i < n2; i++)
		Message_Post(CWObject_Message(MSG_INTERSECTION, _iObj, 0, -1, 0), piObj[i]);
}

bool CWorld_ServerCore::Phys_SetPosition(int _iSel, int _iObj, const CMat4Dfp32& _Pos, CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Phys_SetPosition", "WORLD_SERVER");
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
		ThrowError("Phys_SetPosition", "NULL Object.");
	const int NotifyFlags = pObj->m_IntersectNotifyFlags;
	CWS_SelectionScope Sel1(this);
	CWS_SelectionScope Sel2(this);
	CMat4Dfp32 World;
	Phys_ToWorld(pObj, _Pos, World);
	// The same matrix serves as start and end, so this tests the place itself and no path towards
	// it. On a hit the object stays where it was and no notices are posted.
	const bool bHit =
		Phys_IntersectWorld_NoPCS(_iSel, pObj->m_PhysState, World, World, _iObj, _pInfo, NotifyFlags, Sel1.m_iSel, Sel2.m_iSel);
	Phys_ToParent(pObj, _pInfo);
	if (bHit)
		return false;
	// A placement is no move: the filing leaves the dirty mask as it was.
	const uint32 DirtyMask = pObj->m_DirtyMask;
	pObj->m_Pos = _Pos;
	Phys_InsertPosition(_iObj, pObj);
	pObj->m_DirtyMask = DirtyMask;
	Phys_PostNotices(_iObj, Sel1.m_iSel, Sel2.m_iSel);
	return true;
}

bool CWorld_ServerCore::Phys_Move(CPotColSet* _pPCS, int _iSel, int _iObj, const CMat4Dfp32& _Origin,
	const CMat4Dfp32& _Dest, CCollisionInfo* _pInfo)
{
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
		ThrowError("Phys_MovePosition", "NULL Object.");
	if (_pInfo)
		_pInfo->Clear();
	const int NotifyFlags = pObj->m_IntersectNotifyFlags;
	CWS_SelectionScope Sel1(this);
	CWS_SelectionScope Sel2(this);
	CMat4Dfp32 World0, World1;
	// The start is the _Origin given by the caller; the object's stored m_Pos is not consulted.
	Phys_ToWorld(pObj, _Origin, World0);
	Phys_ToWorld(pObj, _Dest, World1);
	bool bHit;
	if (_pPCS)
	{
		bHit = Phys_IntersectWorld_PCS(_pPCS, pObj->m_PhysState, World0, World1, _iObj, _pInfo, NotifyFlags, Sel1.m_iSel,
			Sel2.m_iSel);
		// The set's tags decided the notices: they go whether or not the move is made.
		Phys_PostNotices(_iObj, Sel1.m_iSel, Sel2.m_iSel);
	}
	else
		bHit = Phys_IntersectWorld_NoPCS(_iSel, pObj->m_PhysState, World0, World1, _iObj, _pInfo, NotifyFlags, Sel1.m_iSel,
			Sel2.m_iSel);
	// The contact was found in world space, while callers work in the parent's space. It is
	// converted before the hit test so that a refused move reports it in that space too.
	Phys_ToParent(pObj, _pInfo);
	if (bHit)
		return false;
	pObj->m_Pos = _Dest;
	pObj->m_DirtyMask |= uint32(Phys_GetDirtyMask());
	Phys_InsertPosition(_iObj, pObj);
	// Without a set, notices go out only for a move that was made, and after the object has its
	// new position.
	if (!_pPCS)
		Phys_PostNotices(_iObj, Sel1.m_iSel, Sel2.m_iSel);
	return true;
}

bool CWorld_ServerCore::Phys_MovePosition_NoPCS(int _iSel, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
	CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Phys_MovePosition_NoPCS", "WORLD_SERVER");
	return Phys_Move(nullptr, _iSel, _iObj, _Origin, _Dest, _pInfo);
}

bool CWorld_ServerCore::Phys_MovePosition_PCS(CPotColSet* _pPCS, int _iObj, const CMat4Dfp32& _Origin,
	const CMat4Dfp32& _Dest, CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Phys_MovePosition_PCS", "WORLD_SERVER");
	// Phys_Move takes a null set as a request for the test by selection, and the -1 passed below
	// is no selection to use for that, so null has to be stopped here.
	if (!_pPCS)
		ThrowError("Phys_MovePosition", "NULL potential-collision set.");
	return Phys_Move(_pPCS, -1, _iObj, _Origin, _Dest, _pInfo);
}

void CWorld_ServerCore::GetMovementBounds(fp32* _pBox6, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::GetMovementBounds", "WORLD_SERVER");
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
	{
		MRTC_AssertReport("GetMovementBounds - NULL Object.");
		ThrowError("GetMovementBounds", "NULL Object.");
	}
	CMat4Dfp32 World0, World1;
	Phys_ToWorld(pObj, _Origin, World0);
	Phys_ToWorld(pObj, _Dest, World1);
	const CWO_PhysicsState& State = pObj->m_PhysState;
	CBox3Dfp32 Box, Box1;
	Phys_GetPhysBox(State, StateMatrix(State, World0), Box);
	Phys_GetPhysBox(State, StateMatrix(State, World1), Box1);
	// Taking in both corners of the second box makes the first one cover the two end positions. If
	// the object spans 0 to 2 along an axis at the start and 5 to 7 at the end, the result is 0 to
	// 7. The output holds the three minima first, then the three maxima, in world space.
	Box.Expand(Box1.m_Min);
	Box.Expand(Box1.m_Max);
	for (int i = 0; i < 3; i++)
	{
		_pBox6[i] = Box.m_Min.k[i];
		_pBox6[3 + i] = Box.m_Max.k[i];
	}
}

// ---------------------------------------------------------------------------------
// Filling a potential-collision set
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Selection_GetArray(CPotColSet* _pPCS, int _iSel, const CWO_PhysicsState& _State, int _iObj,
	const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Selection_GetArray", "WORLD_SERVER");
	if (_State.m_nPrim <= 0 || !_pPCS)
		return;
	CWObject* pMover = Object_Get(_iObj);
	if (!pMover || !m_spSpaceEnum)
		ThrowError("Selection_GetArray", "NULL Object.");
	const int NotifyFlags = pMover->m_IntersectNotifyFlags;
	// _Origin and _Dest go in without Phys_ToWorld, unlike in Phys_Move, so the caller must pass
	// world matrices.
	const CMat4Dfp32 P0 = StateMatrix(_State, _Origin);
	const CMat4Dfp32 P1 = StateMatrix(_State, _Dest);

	const uint16* piObj = nullptr;
	// The mover's notify flags always widen the search here, because the set is filled before it
	// is known which notices a later query will ask for.
	const int nObj = Phys_GetCandidates(_iSel, _State, P0, P1, _State.m_ObjectIntersectFlags | NotifyFlags,
		_State.m_ObjectFlags, _State.m_ObjectFlags, piObj);

	for (int i = 0; i < nObj; i++)
	{
		const int iCand = piObj[i];
		CWObject* pCand = Phys_GetCandidate(iCand, _iObj, _State);
		if (!pCand)
			continue;
		const CWO_PhysicsState& Cand = pCand->m_PhysState;
		// An object that blocks and that the mover wants to hear of gets 1 + 2 = 3; one that only
		// wants to hear of the mover gets 4. The tag goes into the set with the primitives, so
		// Phys_IntersectWorld_PCS decides by the flags as they stood at filling time.
		uint8 Tag = Collides(_State, Cand) ? 1 : 0;
		if (Cand.m_ObjectFlags & NotifyFlags)
			Tag |= 2;
		if (pCand->m_IntersectNotifyFlags & _State.m_ObjectFlags)
			Tag |= 4;
		if (!Tag)
			continue;

		NWPhysWorld::AddPrimitives(this, _pPCS, Cand, StateMatrix(Cand, pCand->m_LinkedPos), iCand, Tag, _State.m_MediumFlags);
	}
}
