// The shared parts of the worlds' physics queries (see WPhysWorld.h).
#include "WPhysWorld.h"

#include "WMapData.h"
#include "WObjCore.h"
#include "WSpaceEnum.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XRCollisionInfo.h"
#include "XRModel.h"
#include "XRPhysicsModel.h"
#include "XRPotColSet.h"

#include <algorithm>

namespace NWPhysWorld
{
// Callers get a matrix fit for testing whatever the state allows: with OBJECT_PHYSFLAGS_ROTATION
// the input comes back whole, otherwise its rotation rows are replaced by the identity so that a
// turned object is still tested unturned.
CMat4Dfp32 StateMatrix(const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos)
{
	if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
		return _Pos;
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, _Pos.GetRow(3));
	return Mat;
}

CMat4Dfp32 PrimMatrix(const CWO_PhysicsState& _State, const CWO_PhysicsPrim& _Prim, const CMat4Dfp32& _Pos)
{
	if (!(_State.m_PhysFlags & OBJECT_PHYSFLAGS_OFFSET))
		return _Pos;
	CVec3Dfp32 Offset = _Prim.GetOffset();
	// The offset is given in the object's own axes only under OBJECT_PHYSFLAGS_ROTATION. Without
	// that flag it is added along the world axes, even if _Pos carries a rotation.
	if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
		Offset.MultiplyMatrix3x3(_Pos, Offset);
	CMat4Dfp32 Mat = _Pos;
	Mat.SetRow(3, _Pos.GetRow(3) + Offset);
	return Mat;
}

CPlane3Dfp32 TransformPlane(const CPlane3Dfp32& _Plane, const CMat4Dfp32& _Mat)
{
	// The plane satisfies n·p + d = 0, so n * -d is a point on it: n = (0,0,1) with d = -5 gives
	// (0,0,5). That point takes the full matrix, while the normal takes only the 3x3 part, because
	// a translation must not bend a direction.
	CVec3Dfp32 Point = _Plane.n * -_Plane.d;
	CVec3Dfp32 Normal;
	_Plane.n.MultiplyMatrix3x3(_Mat, Normal);
	Point.MultiplyMatrix(_Mat, Point);
	CPlane3Dfp32 Out;
	Out.Create(Normal, Point);
	return Out;
}

bool Collides(const CWO_PhysicsState& _A, const CWO_PhysicsState& _B)
{
	// One matching direction is enough, so swapping _A and _B gives the same answer.
	return (_A.m_ObjectFlags & _B.m_ObjectIntersectFlags) || (_B.m_ObjectFlags & _A.m_ObjectIntersectFlags);
}

void ThrowPrimType(int _Type)
{
	ThrowError_static("Phys_", CStr("Invalid primitive type. (%d)", _Type).Str());
}

bool ToWorld(CWorld_PhysState* _pWorld, const CWObject_CoreData* _pObj, const CMat4Dfp32& _Local, CMat4Dfp32& _World)
{
	// Copied before the parent is looked up, so _World is usable even when the result is false.
	// Parent index 0 counts as no parent.
	_World = _Local;
	const CWObject_CoreData* pParent = _pObj->m_iObjectParent ? _pWorld->Object_GetCD(_pObj->m_iObjectParent) : nullptr;
	if (!pParent)
		return false;
	// A follower ignores its parent's rotation: local (1,0,0) under a parent at (10,0,0) lands at
	// (11,0,0) however the parent is turned. ToParent must branch on the same flag, or a hit would
	// not return to the space it came from.
	if (_pObj->m_ClientFlags & CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION)
		_World.SetRow(3, _Local.GetRow(3) + pParent->m_LinkedPos.GetRow(3));
	else
		_Local.Multiply(pParent->m_LinkedPos, _World);
	return true;
}

void ToParent(CWorld_PhysState* _pWorld, const CWObject_CoreData* _pObj, CCollisionInfo* _pInfo)
{
	const CWObject_CoreData* pParent = _pObj->m_iObjectParent ? _pWorld->Object_GetCD(_pObj->m_iObjectParent) : nullptr;
	if (!pParent || !_pInfo || !_pInfo->m_bIsValid)
		return;
	CMat4Dfp32 ToParentMat;
	if (_pObj->m_ClientFlags & CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION)
	{
		// The inverse of a pure translation, undoing what ToWorld adds for a follower.
		ToParentMat.Unit();
		ToParentMat.SetRow(3, -pParent->m_LinkedPos.GetRow(3));
	}
	else
		pParent->m_LinkedPos.InverseOrthogonal(ToParentMat);
	// Only m_Pos and m_Plane change space here; m_LocalPos and m_Velocity stay as they were.
	_pInfo->m_Pos.MultiplyMatrix(ToParentMat, _pInfo->m_Pos);
	_pInfo->m_Plane = TransformPlane(_pInfo->m_Plane, ToParentMat);
}

void SetHitVelocity(const CWObject_CoreData* _pHit, CCollisionInfo* _pInfo)
{
	if (!_pHit || !_pInfo || !_pInfo->m_bIsValid)
		return;
	// The contact point where the hit object is now and where it will be a tick
	// later: its rotation turned on by the rotational velocity, its translation moved
	// by the linear velocity (once: the velocity matrix's translation is the same
	// linear velocity).
	const CMat4Dfp32 Vel = _pHit->GetVelocityMatrix();
	CMat4Dfp32 Next;
	// Only the rotation comes from this product. The fourth column, the translation row and the
	// corner are then written by hand, so Next is a complete affine matrix whatever the 3x3
	// product leaves there.
	_pHit->m_LinkedPos.Multiply3x3(Vel, Next);
	Next.k[0][3] = Next.k[1][3] = Next.k[2][3] = 0.0f;
	Next.SetRow(3, _pHit->m_LinkedPos.GetRow(3) + _pHit->m_PhysVelocity);
	Next.k[3][3] = 1.0f;
	CVec3Dfp32 p0, p1;
	// m_LocalPos is read as a point in the hit object's own space, so it has to be filled in
	// before this call. An object moving by (2,0,0) without turning yields (2,0,0) at whatever
	// point it is hit; a turning one yields more the farther the contact lies from its origin.
	_pInfo->m_LocalPos.MultiplyMatrix(_pHit->m_LinkedPos, p0);
	_pInfo->m_LocalPos.MultiplyMatrix(Next, p1);
	_pInfo->m_Velocity = p1 - p0;
}

int GetCandidates(CWorld_PhysState* _pWorld, int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
	const CMat4Dfp32& _Pos1, int _ObjectFlags, int _IntersectFlags, int _NotifyFlags, const uint16*& _piObj)
{
	// Cleared first, so the early return without a space enumeration leaves a null list beside the
	// count of 0.
	_piObj = nullptr;
	if (_iSel != -1)
		return _pWorld->Selection_Get(_iSel, &_piObj);
	if (!_pWorld->m_spSpaceEnum)
		return 0;
	CBox3Dfp32 Box, Box1;
	_pWorld->Phys_GetPhysBox(_State, _Pos0, Box);
	_pWorld->Phys_GetPhysBox(_State, _Pos1, Box1);
	// Growing the first box by both corners of the second covers the whole straight move: -1..1 at
	// the start and 9..11 at the end become -1..11.
	Box.Expand(Box1.m_Min);
	Box.Expand(Box1.m_Max);
	CWO_HashQueryBox Query;
	Query.m_Min = Box.m_Min;
	Query.m_Max = Box.m_Max;
	Query.m_ObjectFlags = uint16(_ObjectFlags);
	Query.m_ObjectIntersectFlags = uint16(_IntersectFlags);
	Query.m_ObjectNotifyFlags = uint16(_NotifyFlags);
	// The scratch belongs to the world, so the returned pointer holds only until the next
	// enumeration. Code that starts another query while walking the list must copy the indices
	// first.
	std::vector<uint16>& lEnum = _pWorld->m_liEnumObj;
	// One slot for each object the world counts, and at least one so that data() has storage
	// behind it in an empty world.
	lEnum.resize(size_t(std::max(_pWorld->Object_GetNumObjects(), 1)));
	_piObj = lEnum.data();
	return _pWorld->m_spSpaceEnum->EnumerateBox(Query, lEnum.data(), int(lEnum.size()));
}

CWObject_CoreData* GetCandidate(CWorld_PhysState* _pWorld, int _iCand, int _iObj, const CWO_PhysicsState& _State)
{
	// Exclusion works both ways: the mover's state can name the candidate, and below the
	// candidate's state can name the mover.
	if (_iCand == _iObj || _iCand == _State.m_iExclude)
		return nullptr;
	CWObject_CoreData* pCand = _pWorld->Object_GetCD(_iCand);
	return (pCand && pCand->m_PhysState.m_iExclude != _iObj) ? pCand : nullptr;
}

int CollidePrimitive(CPotColSet* _pPCS, const CWO_PhysicsPrim& _Prim, const CMat4Dfp32& _Pos0, const CMat4Dfp32& _Pos1,
	CCollisionInfo* _pResults)
{
	switch (_Prim.m_PrimType)
	{
	case OBJECT_PRIMTYPE_NONE:
	{
		MRTC_ProfileScope NotHandled("PCS_NotHandled_NONE");
		return -1;
	}
	case OBJECT_PRIMTYPE_PHYSMODEL:
	{
		MRTC_ProfileScope NotHandled("PCS_NotHandled_PHYSMODEL");
		return -1;
	}
	case OBJECT_PRIMTYPE_SPHERE:
		// The radius is m_Dim[0] plus 0.0001, the same margin AddPrimitives gives a candidate's
		// sphere, so a radius of 0 is still tested as 0.0001.
		return _pPCS->CollideClosestSphere_NotImplemented(_Pos0.GetRow(3), _Pos1.GetRow(3), fp32(_Prim.m_Dim[0]) + 0.0001f,
			_pResults, MAXPCSRESULTS);
	case OBJECT_PRIMTYPE_BOX:
	{
		// The dimensions are half sizes around the primitive's centre: 2 on an axis spans -2 to 2.
		// The two matrices carry the position and any rotation.
		const CVec3Dfp32 Dim = _Prim.GetDim();
		return _pPCS->CollideBox(_Pos0, _Pos1, CBox3Dfp32(-Dim, Dim), _pResults, MAXPCSRESULTS);
	}
	case OBJECT_PRIMTYPE_POINT:
		return _pPCS->CollideClosestPoint_NotImplemented(_Pos0.GetRow(3), _Pos1.GetRow(3), _pResults, MAXPCSRESULTS);
	default:
		// Needs no return after it, as ThrowPrimType is declared noreturn.
		ThrowPrimType(_Prim.m_PrimType);
	}
}

void AddPrimitives(CWorld_PhysState* _pWorld, CPotColSet* _pPCS, const CWO_PhysicsState& _Cand, const CMat4Dfp32& _CandPos,
	int _iCand, uint8 _Tag, int _MediumFlags)
{
	CMapData* pMapData = _pWorld->GetMapData();
	// Bounded by MAXPRIM as well as the state's own count, so a count larger than the array does
	// not read past m_Prim.
	for (int iPrim = 0; iPrim < _Cand.m_nPrim && iPrim < CWO_PhysicsState::MAXPRIM; iPrim++)
	{
		const CWO_PhysicsPrim& Prim = _Cand.m_Prim[iPrim];
		const CMat4Dfp32 M = PrimMatrix(_Cand, Prim, _CandPos);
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
			// Phys_Init has to come before CollectPCS: it hands the model the matrix at which this
			// candidate's faces are wanted, and several candidates may use the same model.
			pPhysModel->Phys_Init(M, nullptr, _pWorld->World_GetModelContext());
			pPhysModel->CollectPCS(_Tag, _pPCS, _iCand, _MediumFlags);
			// An owner of -1 means none is recorded yet. The first physics model after which the
			// set reports being inside claims it, and later ones leave that owner and tag alone.
			if (_pPCS->m_bIsInside && _pPCS->m_iOwner == -1)
			{
				_pPCS->m_iOwner = _iCand;
				_pPCS->m_OwnerTag = _Tag;
			}
			break;
		}
		case OBJECT_PRIMTYPE_SPHERE:
			_pPCS->Add(_Tag, _iCand, Centre, fp32(Prim.m_Dim[0]) + 0.0001f);
			break;
		case OBJECT_PRIMTYPE_BOX:
		{
			const CVec3Dfp32 Dim = Prim.GetDim();
			_pWorld->m_PhysModel_Box.SetDimensions(Dim);
			_pPCS->AddBox(_Tag, _iCand, CBox3Dfp32(Centre - Dim, Centre + Dim));
			break;
		}
		case OBJECT_PRIMTYPE_POINT:
			_pPCS->Add(_Tag, _iCand, Centre);
			break;
		default:
			ThrowPrimType(Prim.m_PrimType);
		}
	}
}
} // namespace NWPhysWorld
