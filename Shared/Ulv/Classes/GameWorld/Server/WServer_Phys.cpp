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

namespace
{
constexpr int MAXPCSRESULTS = 30;

// A state without ROTATION is tested at the translation only.
CMat4Dfp32 StateMatrix(const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos)
{
	if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
		return _Pos;
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, _Pos.GetRow(3));
	return Mat;
}

// The matrix of one primitive: moved by its offset under OFFSET (turned by the
// matrix under ROTATION).
CMat4Dfp32 PrimMatrix(const CWO_PhysicsState& _State, const CWO_PhysicsPrim& _Prim, const CMat4Dfp32& _Pos)
{
	if (!(_State.m_PhysFlags & OBJECT_PHYSFLAGS_OFFSET))
		return _Pos;
	CVec3Dfp32 Offset = _Prim.GetOffset();
	if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
		Offset.MultiplyMatrix3x3(_Pos, Offset);
	CMat4Dfp32 Mat = _Pos;
	Mat.SetRow(3, _Pos.GetRow(3) + Offset);
	return Mat;
}

// Transforms a plane by a matrix (a point of it and its normal).
CPlane3Dfp32 TransformPlane(const CPlane3Dfp32& _Plane, const CMat4Dfp32& _Mat)
{
	CVec3Dfp32 Point = _Plane.n * -_Plane.d;
	CVec3Dfp32 Normal;
	_Plane.n.MultiplyMatrix3x3(_Mat, Normal);
	Point.MultiplyMatrix(_Mat, Point);
	CPlane3Dfp32 Out;
	Out.Create(Normal, Point);
	return Out;
}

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

// Whether either side's object flags meet the other's intersection flags.
bool Collides(const CWO_PhysicsState& _A, const CWO_PhysicsState& _B)
{
	return (_A.m_ObjectFlags & _B.m_ObjectIntersectFlags) || (_B.m_ObjectFlags & _A.m_ObjectIntersectFlags);
}

[[noreturn]] void ThrowPrimType(int _Type)
{
	ThrowError_static("Phys_", CStr("Invalid primitive type. (%d)", _Type).Str());
}
} // namespace

// ---------------------------------------------------------------------------------
// Parent space and contacts
// ---------------------------------------------------------------------------------
bool CWorld_ServerCore::Phys_ToWorld(const CWObject* _pObj, const CMat4Dfp32& _Local, CMat4Dfp32& _World)
{
	_World = _Local;
	const CWObject* pParent = _pObj->m_iObjectParent ? Object_Get(_pObj->m_iObjectParent) : nullptr;
	if (!pParent)
		return false;
	if (_pObj->m_ClientFlags & CLIENTFLAGS_FOLLOWPOSITION)
		_World.SetRow(3, _Local.GetRow(3) + pParent->m_LinkedPos.GetRow(3));
	else
		_Local.Multiply(pParent->m_LinkedPos, _World);
	return true;
}

void CWorld_ServerCore::Phys_ToParent(const CWObject* _pObj, CCollisionInfo* _pInfo)
{
	const CWObject* pParent = _pObj->m_iObjectParent ? Object_Get(_pObj->m_iObjectParent) : nullptr;
	if (!pParent || !_pInfo || !_pInfo->m_bIsValid)
		return;
	CMat4Dfp32 ToParent;
	if (_pObj->m_ClientFlags & CLIENTFLAGS_FOLLOWPOSITION)
	{
		ToParent.Unit();
		ToParent.SetRow(3, -pParent->m_LinkedPos.GetRow(3));
	}
	else
		pParent->m_LinkedPos.InverseOrthogonal(ToParent);
	_pInfo->m_Pos.MultiplyMatrix(ToParent, _pInfo->m_Pos);
	_pInfo->m_Plane = TransformPlane(_pInfo->m_Plane, ToParent);
}

void CWorld_ServerCore::Phys_SetHitVelocity(int _iHit, CCollisionInfo* _pInfo)
{
	const CWObject* pHit = Object_Get(_iHit);
	if (!pHit || !_pInfo || !_pInfo->m_bIsValid)
		return;
	// The contact point where the hit object is now and where it will be a tick
	// later: its rotation turned on by the rotational velocity, its translation moved
	// by the linear velocity (once: the velocity matrix's translation is the same
	// linear velocity).
	const CMat4Dfp32 Vel = pHit->GetVelocityMatrix();
	CMat4Dfp32 Next;
	pHit->m_LinkedPos.Multiply3x3(Vel, Next);
	Next.k[0][3] = Next.k[1][3] = Next.k[2][3] = 0.0f;
	Next.SetRow(3, pHit->m_LinkedPos.GetRow(3) + pHit->m_PhysVelocity);
	Next.k[3][3] = 1.0f;
	CVec3Dfp32 p0, p1;
	_pInfo->m_LocalPos.MultiplyMatrix(pHit->m_LinkedPos, p0);
	_pInfo->m_LocalPos.MultiplyMatrix(Next, p1);
	_pInfo->m_Velocity = p1 - p0;
}

// ---------------------------------------------------------------------------------
// Intersection tests
// ---------------------------------------------------------------------------------
int CWorld_ServerCore::Phys_GetCandidates(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
	const CMat4Dfp32& _Pos1, int _ObjectFlags, int _IntersectFlags, int _NotifyFlags, const uint16*& _piObj)
{
	_piObj = nullptr;
	if (_iSel != -1)
		return Selection_Get(_iSel, &_piObj);
	if (!m_spSpaceEnum)
		return 0;
	CBox3Dfp32 Box, Box1;
	Phys_GetPhysBox(_State, _Pos0, Box);
	Phys_GetPhysBox(_State, _Pos1, Box1);
	Box.Expand(Box1.m_Min);
	Box.Expand(Box1.m_Max);
	CWO_HashQueryBox Query;
	Query.m_Min = Box.m_Min;
	Query.m_Max = Box.m_Max;
	Query.m_ObjectFlags = uint16(_ObjectFlags);
	Query.m_ObjectIntersectFlags = uint16(_IntersectFlags);
	Query.m_ObjectNotifyFlags = uint16(_NotifyFlags);
	m_liEnumObj.resize(size_t(std::max(m_lspObjects.Len(), 1)));
	_piObj = m_liEnumObj.data();
	return m_spSpaceEnum->EnumerateBox(Query, m_liEnumObj.data(), int(m_liEnumObj.size()));
}

CWObject* CWorld_ServerCore::Phys_GetCandidate(int _iCand, int _iObj, const CWO_PhysicsState& _State)
{
	if (_iCand == _iObj || _iCand == _State.m_iExclude)
		return nullptr;
	CWObject* pCand = Object_Get(_iCand);
	return (pCand && pCand->m_PhysState.m_iExclude != _iObj) ? pCand : nullptr;
}

bool CWorld_ServerCore::Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
	const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo, int _NotifyFlags, int _iNotifySel1, int _iNotifySel2)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Phys_IntersectWorld_NoPCS", "WORLD_SERVER");
	if (_State.m_nPrim <= 0)
		return false;
	const CMat4Dfp32 P0 = StateMatrix(_State, _Pos0);
	const CMat4Dfp32 P1 = StateMatrix(_State, _Pos1);
	const bool bSel1 = _iNotifySel1 >= 0, bSel2 = _iNotifySel2 >= 0;

	const uint16* piObj = nullptr;
	const int nObj = Phys_GetCandidates(_iSel, _State, P0, P1, _State.m_ObjectIntersectFlags | (bSel1 ? _NotifyFlags : 0),
		_State.m_ObjectFlags, bSel2 ? _State.m_ObjectFlags : 0, piObj);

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
		const bool bCollide = Collides(_State, Cand);
		const bool bNotify1 = bSel1 && (_NotifyFlags & Cand.m_ObjectFlags);
		const bool bNotify2 = bSel2 && (pCand->m_IntersectNotifyFlags & _State.m_ObjectFlags);
		if (!bCollide && !bNotify1 && !bNotify2)
			continue;

		const CMat4Dfp32 CandPos = StateMatrix(Cand, pCand->m_LinkedPos);
		Scratch.m_bIsValid = 0;
		CCollisionInfo* pScratch = _pInfo ? &Scratch : nullptr;
		bool bHit;
		if (iCand > _iObj)
			bHit = Phys_IntersectStates(Cand, _State, CandPos, CandPos, P0, P1, pScratch);
		else
		{
			bHit = Phys_IntersectStates(_State, Cand, P0, P1, CandPos, CandPos, pScratch);
			if (bHit)
				Scratch.m_Plane.n = -Scratch.m_Plane.n;
		}
		if (!bHit)
			continue;

		if (bNotify1)
			AddNotify(this, _iNotifySel1, bSel1Empty, iCand);
		if (bNotify2)
			AddNotify(this, _iNotifySel2, bSel2Empty, iCand);
		if (!bCollide)
			continue;
		if (_pInfo)
		{
			Scratch.m_iObject = iCand;
			if (!_pInfo->m_bIsValid || (Scratch.m_bIsValid && Scratch.m_Time < _pInfo->m_Time))
			{
				*_pInfo = Scratch;
				iHit = iCand;
			}
		}
		else
			iHit = iCand;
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
		int nResults = 0;
		switch (Prim.m_PrimType)
		{
		case OBJECT_PRIMTYPE_NONE:
		{
			MRTC_ProfileScope NotHandled("PCS_NotHandled_NONE");
			continue;
		}
		case OBJECT_PRIMTYPE_PHYSMODEL:
		{
			MRTC_ProfileScope NotHandled("PCS_NotHandled_PHYSMODEL");
			continue;
		}
		case OBJECT_PRIMTYPE_SPHERE:
			nResults = _pPCS->CollideClosestSphere_NotImplemented(M0.GetRow(3), M1.GetRow(3), fp32(Prim.m_Dim[0]) + 0.0001f,
				lResults, MAXPCSRESULTS);
			break;
		case OBJECT_PRIMTYPE_BOX:
		{
			const CVec3Dfp32 Dim = Prim.GetDim();
			nResults = _pPCS->CollideBox(M0, M1, CBox3Dfp32(-Dim, Dim), lResults, MAXPCSRESULTS);
			break;
		}
		case OBJECT_PRIMTYPE_POINT:
			nResults = _pPCS->CollideClosestPoint_NotImplemented(M0.GetRow(3), M1.GetRow(3), lResults, MAXPCSRESULTS);
			break;
		default:
			ThrowPrimType(Prim.m_PrimType);
		}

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
	Phys_ToParent(pObj, _pInfo);
	if (bHit)
		return false;
	pObj->m_Pos = _Dest;
	pObj->m_DirtyMask |= uint32(Phys_GetDirtyMask());
	Phys_InsertPosition(_iObj, pObj);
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
	if (!_pPCS)
		ThrowError("Phys_MovePosition", "NULL potential-collision set.");
	return Phys_Move(_pPCS, -1, _iObj, _Origin, _Dest, _pInfo);
}

void CWorld_ServerCore::GetMovementBounds(fp32* _pBox6, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::GetMovementBounds", "WORLD_SERVER");
	CWObject* pObj = Object_Get(_iObj);
	if (!pObj)
		ThrowError("GetMovementBounds", "NULL Object.");
	CMat4Dfp32 World0, World1;
	Phys_ToWorld(pObj, _Origin, World0);
	Phys_ToWorld(pObj, _Dest, World1);
	const CWO_PhysicsState& State = pObj->m_PhysState;
	CBox3Dfp32 Box, Box1;
	Phys_GetPhysBox(State, StateMatrix(State, World0), Box);
	Phys_GetPhysBox(State, StateMatrix(State, World1), Box1);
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
	const CMat4Dfp32 P0 = StateMatrix(_State, _Origin);
	const CMat4Dfp32 P1 = StateMatrix(_State, _Dest);

	const uint16* piObj = nullptr;
	const int nObj = Phys_GetCandidates(_iSel, _State, P0, P1, _State.m_ObjectIntersectFlags | NotifyFlags,
		_State.m_ObjectFlags, _State.m_ObjectFlags, piObj);

	CMapData* pMapData = GetMapData();
	for (int i = 0; i < nObj; i++)
	{
		const int iCand = piObj[i];
		CWObject* pCand = Phys_GetCandidate(iCand, _iObj, _State);
		if (!pCand)
			continue;
		const CWO_PhysicsState& Cand = pCand->m_PhysState;
		uint8 Tag = Collides(_State, Cand) ? 1 : 0;
		if (Cand.m_ObjectFlags & NotifyFlags)
			Tag |= 2;
		if (pCand->m_IntersectNotifyFlags & _State.m_ObjectFlags)
			Tag |= 4;
		if (!Tag)
			continue;

		const CMat4Dfp32 CandPos = StateMatrix(Cand, pCand->m_LinkedPos);
		for (int iPrim = 0; iPrim < Cand.m_nPrim && iPrim < CWO_PhysicsState::MAXPRIM; iPrim++)
		{
			const CWO_PhysicsPrim& Prim = Cand.m_Prim[iPrim];
			const CMat4Dfp32 M = PrimMatrix(Cand, Prim, CandPos);
			const CVec3Dfp32 Centre = M.GetRow(3);
			switch (Prim.m_PrimType)
			{
			case OBJECT_PRIMTYPE_NONE:
				break;
			case OBJECT_PRIMTYPE_PHYSMODEL:
			{
				CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(Prim.m_iPhysModel) : nullptr;
				if (!pModel)
				{
					MRTC_AssertReport("Physics, a primitive is lacking a CXR_Model!");
					break;
				}
				CXR_PhysicsModel* pPhysModel = pModel->Phys_GetInterface();
				if (!pPhysModel)
				{
					MRTC_AssertReport("Physics, a CXR_Model is lacking an CXR_PhysicsModel interface!");
					break;
				}
				pPhysModel->Phys_Init(M, nullptr, World_GetModelContext());
				pPhysModel->CollectPCS(Tag, _pPCS, iCand, _State.m_MediumFlags);
				if (_pPCS->m_bIsInside && _pPCS->m_iOwner == -1)
				{
					_pPCS->m_iOwner = iCand;
					_pPCS->m_OwnerTag = Tag;
				}
				break;
			}
			case OBJECT_PRIMTYPE_SPHERE:
				_pPCS->Add(Tag, iCand, Centre, fp32(Prim.m_Dim[0]) + 0.0001f);
				break;
			case OBJECT_PRIMTYPE_BOX:
			{
				const CVec3Dfp32 Dim = Prim.GetDim();
				m_PhysModel_Box.SetDimensions(Dim);
				_pPCS->AddBox(Tag, iCand, CBox3Dfp32(Centre - Dim, Centre + Dim));
				break;
			}
			case OBJECT_PRIMTYPE_POINT:
				_pPCS->Add(Tag, iCand, Centre);
				break;
			default:
				ThrowPrimType(Prim.m_PrimType);
			}
		}
	}
}
