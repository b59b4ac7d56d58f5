/*
 * Answers physics queries on the objects of a world: bounds of a physics state, overlap of two
 * states, lines against objects and the medium at given points, with debug drawing beside them.
 * Line and medium queries first ask m_spSpaceEnum for candidate object indices, then test each
 * candidate through its class's line handler or its model primitives. They share the buffer
 * m_liEnumObj, so a line handler must not start another such query while the list is being walked.
 * Pair tests use one shared sphere and one shared box model, set up anew for each test that needs
 * them.
 */
#include "WPhysState.h"
#include "WClass.h"
#include "WMapData.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MWireContainer.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"
#include "XRPhysOBB.h"
#include "XRSkeleton.h"

#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MRTC_CallGraph.h"

#include <algorithm>
#include <cmath>

MRTC_IMPLEMENT_UNREGISTERED(CWorld_PhysState, CConsoleClient);

// Counts the call at once and adds the elapsed clock ticks in the destructor, so a query that
// returns early is still counted and timed. The time reference must outlive the scope.
CWorld_PhysState::CStatScope::CStatScope(fp64& _rTime, int32& _rCount)
	: m_rTime(_rTime), m_Start(MRTC_SystemInfo::OS_Clock())
{
	_rCount++;
}

CWorld_PhysState::CStatScope::~CStatScope()
{
	m_rTime += fp64(MRTC_SystemInfo::OS_Clock() - m_Start);
}

CWorld_PhysState::CWorld_PhysState()
{
	// Object_GetPositionMatrix returns a reference to this matrix for an object that does not
	// exist, so it must stay the unit matrix.
	m_Unit.Unit();
}

CWorld_PhysState::~CWorld_PhysState()
{
	m_spMapData = nullptr;
	m_spSpaceEnum = nullptr;
}

namespace
{
void GrowBox(CBox3Dfp32& _Box, const CBox3Dfp32& _Add)
{
	for (int k = 0; k < 3; k++)
	{
		_Box.m_Min.k[k] = std::min(_Box.m_Min.k[k], _Add.m_Min.k[k]);
		_Box.m_Max.k[k] = std::max(_Box.m_Max.k[k], _Add.m_Max.k[k]);
	}
}

CBox3Dfp32 Cube(const CVec3Dfp32& _c, fp32 _r)
{
	return CBox3Dfp32(_c - CVec3Dfp32(_r, _r, _r), _c + CVec3Dfp32(_r, _r, _r));
}

// The primitive's matrix: translation only without ROTATION, moved by the offset
// (rotated with the object under ROTATION) with OFFSET.
CMat4Dfp32 PrimMatrix(const CWO_PhysicsState& _State, const CWO_PhysicsPrim& _Prim, const CMat4Dfp32& _Pos)
{
	CMat4Dfp32 Mat;
	if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
		Mat = _Pos;
	else
	{
		Mat.Unit();
		Mat.SetRow(3, _Pos.GetRow(3));
	}
	if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_OFFSET)
	{
		CVec3Dfp32 Ofs = _Prim.GetOffset();
		if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
			Ofs.MultiplyMatrix3x3(_Pos, Ofs);
		Mat.SetRow(3, Mat.GetRow(3) + Ofs);
	}
	return Mat;
}

// The translation moved by the primitive's offset, the rotation kept.
CMat4Dfp32 OffsetMatrix(const CWO_PhysicsState& _State, const CWO_PhysicsPrim& _Prim, const CMat4Dfp32& _Pos)
{
	CMat4Dfp32 Mat = _Pos;
	if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_OFFSET)
	{
		CVec3Dfp32 Ofs = _Prim.GetOffset();
		if (_State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
			Ofs.MultiplyMatrix3x3(_Pos, Ofs);
		Mat.SetRow(3, Mat.GetRow(3) + Ofs);
	}
	return Mat;
}
} // namespace

// ---------------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------------
void CWorld_PhysState::Phys_GetMinMaxBox(const CWO_PhysicsState& _State, const CWO_PhysicsPrim& _Prim,
	const CMat4Dfp32& _Pos, CBox3Dfp32& _Box)
{
	const CMat4Dfp32 Mat = PrimMatrix(_State, _Prim, _Pos);
	const CVec3Dfp32 c = Mat.GetRow(3);
	switch (_Prim.m_PrimType)
	{
	// A point still gets a box of 16 units to each side, about the margin a sphere has on top of
	// its radius: radius 32 gives 48.0001 to each side. The box and model cases add no margin
	// here.
	case OBJECT_PRIMTYPE_NONE:
	case OBJECT_PRIMTYPE_POINT:
		_Box = Cube(c, 16.0f);
		return;
	case OBJECT_PRIMTYPE_PHYSMODEL:
	{
		// Missing map data, resource or physics interface leaves a box of zero size at the
		// primitive's position, which Phys_GetPhysBox can still merge.
		CXR_Model* pModel = GetMapData() ? GetMapData()->GetResource_Model(_Prim.m_iPhysModel) : nullptr;
		CXR_PhysicsModel* pPhys = pModel ? pModel->Phys_GetInterface() : nullptr;
		if (pPhys)
			pPhys->Phys_GetBound_Box(Mat, _Box);
		else
			_Box = CBox3Dfp32(c, c);
		return;
	}
	case OBJECT_PRIMTYPE_SPHERE:
		_Box = Cube(c, fp32(_Prim.m_Dim[0]) + 16.0001f);
		return;
	case OBJECT_PRIMTYPE_BOX:
	{
		CPhysOBB Obb;
		Obb.SetPosition(Mat);
		Obb.SetDimensions(_Prim.GetDim());
		Obb.GetBoundBox(_Box);
		return;
	}
	default:
		ThrowError_static("Phys_GetMinMaxBox", "Can't be here.");
	}
}

void CWorld_PhysState::Phys_GetPhysBox(const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos, CBox3Dfp32& _Box)
{
	// The first cube gives GrowBox a real box to start from, and gives a state without primitives
	// an extent of 8 units to each side. One sphere of radius 32 without an offset widens that to
	// 48.0001.
	_Box = Cube(_Pos.GetRow(3), 8.0f);
	for (int i = 0; i < _State.m_nPrim && i < CWO_PhysicsState::MAXPRIM; i++)
	{
		CBox3Dfp32 Prim;
		Phys_GetMinMaxBox(_State, _State.m_Prim[i], _Pos, Prim);
		GrowBox(_Box, Prim);
	}
}

// ---------------------------------------------------------------------------------
// Primitive and state intersection
// ---------------------------------------------------------------------------------
bool CWorld_PhysState::IntersectAABB(const CWO_PhysicsPrim& _PrimA, const CWO_PhysicsPrim& _PrimB,
	const CMat4Dfp32& _Pos0A, const CMat4Dfp32& _Pos1A, const CMat4Dfp32& _Pos0B, const CMat4Dfp32& _Pos1B,
	CCollisionInfo* _pInfo)
{
	// The dimensions act as half extents, since their sum is compared with the distance between
	// centres. Only the end positions decide whether there is a hit; the start positions serve to
	// pick the axis and the time. Boxes that just touch count as a hit.
	const CVec3Dfp32 eA = _PrimA.GetDim(), eB = _PrimB.GetDim();
	const CVec3Dfp32 a0 = _Pos0A.GetRow(3), a1 = _Pos1A.GetRow(3), b0 = _Pos0B.GetRow(3), b1 = _Pos1B.GetRow(3);
	for (int k = 0; k < 3; k++)
		if (std::fabs(b1.k[k] - a1.k[k]) > eA.k[k] + eB.k[k])
			return false;
	if (!_pInfo)
		return true;

	// Signed gap per axis at the start of the move, negative where the boxes already overlap. With
	// half extents of 16 and start centres 0 and 40 the gap is 40 - 32 = 8.
	fp32 Gap0[3];
	for (int k = 0; k < 3; k++)
		Gap0[k] = std::fabs(b0.k[k] - a0.k[k]) - eA.k[k] - eB.k[k];
	// The first axis on which the boxes were apart or just touching at the start gives the normal.
	// If there is none, a second pass accepts less than one unit of overlap, again in the order x,
	// y, z.
	int Axis = -1;
	for (int k = 0; k < 3 && Axis < 0; k++)
		if (Gap0[k] > -0.001f)
			Axis = k;
	for (int k = 0; k < 3 && Axis < 0; k++)
		if (Gap0[k] > -1.0f)
			Axis = k;
	if (Axis < 0)
	{
		// Too deep at the start to choose a normal: the hit is still reported, but the record is
		// marked invalid, and Phys_IntersectStates then takes no plane from it.
		_pInfo->m_bIsValid = 0;
		return true;
	}

	CVec3Dfp32 n(0.0f, 0.0f, 0.0f);
	n.k[Axis] = (b0.k[Axis] >= a0.k[Axis]) ? 1.0f : -1.0f;
	_pInfo->m_bIsValid = 1;
	// The gap along the normal, signed: a move that carries B past A's centre gives the
	// whole penetration, where the distance between the centres would give too little.
	_pInfo->m_Distance = (b1.k[Axis] - a1.k[Axis]) * n.k[Axis] - eA.k[Axis] - eB.k[Axis] - 0.01f;
	const CVec3Dfp32 Face = a1 + n * eA.k[Axis];
	_pInfo->m_Plane.Create(n, Face);
	// The contact point is the midpoint of the end centres, pulled into A's box and then into B's,
	// so a small box against a large one gets a point near the small one. Last, it is laid on A's
	// face.
	CVec3Dfp32 p = (a1 + b1) * 0.5f;
	for (int k = 0; k < 3; k++)
	{
		p.k[k] = std::clamp(p.k[k], a1.k[k] - eA.k[k], a1.k[k] + eA.k[k]);
		p.k[k] = std::clamp(p.k[k], b1.k[k] - eB.k[k], b1.k[k] + eB.k[k]);
	}
	p.k[Axis] = Face.k[Axis];
	_pInfo->m_Pos = p;

	// Movement of B relative to A. For B going from 40 to 30 while A stays at 0, with half extents
	// of 16, the distance is 30 - 32 - 0.01 = -2.01 and w is -10, so the time is 1 - 0.201 =
	// 0.799, just before contact at 0.8.
	const CVec3Dfp32 r = (b1 - b0) - (a1 - a0);
	const fp32 w = r.Dot(n);
	// The move must go against the normal by more than a thousandth of its length. One that slides
	// along the face would divide by almost zero, and one that leaves it has no time of contact,
	// so both get 1.
	if (w < 0.0f && w * w > 0.000001f * r.LengthSqr())
		_pInfo->m_Time = std::clamp(1.0f - _pInfo->m_Distance / w, 0.0f, 1.0f);
	else
		_pInfo->m_Time = 1.0f;
	return true;
}

bool CWorld_PhysState::Phys_IntersectPrimitives(const CWO_PhysicsState& _StateA, const CWO_PhysicsPrim& _PrimA,
	const CWO_PhysicsState& _StateB, const CWO_PhysicsPrim& _PrimB, const CMat4Dfp32& _Pos0A, const CMat4Dfp32& _Pos1A,
	const CMat4Dfp32& _Pos0B, const CMat4Dfp32& _Pos1B, CCollisionInfo* _pInfo)
{
	const int TypeA = _PrimA.m_PrimType, TypeB = _PrimB.m_PrimType;
	// The offsets move both tests' boxes alike, so the axis-aligned path sees them too.
	const CMat4Dfp32 A0 = OffsetMatrix(_StateA, _PrimA, _Pos0A), A1 = OffsetMatrix(_StateA, _PrimA, _Pos1A);
	const CMat4Dfp32 B0 = OffsetMatrix(_StateB, _PrimB, _Pos0B), B1 = OffsetMatrix(_StateB, _PrimB, _Pos1B);
	// Rotation on either state rules out the plain axis test, and the pair then goes through the
	// box model below.
	if (TypeA == OBJECT_PRIMTYPE_BOX && TypeB == OBJECT_PRIMTYPE_BOX &&
		!((_StateA.m_PhysFlags | _StateB.m_PhysFlags) & OBJECT_PHYSFLAGS_ROTATION))
	{
		MRTC_ProfileScope Scope("Phys_Intersect_AABB");
		return IntersectAABB(_PrimA, _PrimB, A0, A1, B0, B1, _pInfo);
	}

	CXR_PhysicsModel* pModel = nullptr;
	const char* pKind = nullptr;
	switch (TypeA)
	{
	case OBJECT_PRIMTYPE_NONE:
	case OBJECT_PRIMTYPE_POINT:
		return false;
	case OBJECT_PRIMTYPE_PHYSMODEL:
	{
		CXR_Model* pM = GetMapData() ? GetMapData()->GetResource_Model(_PrimA.m_iPhysModel) : nullptr;
		pModel = pM ? pM->Phys_GetInterface() : nullptr;
		if (!pModel)
			return false;
		pModel->Phys_Init(A1, nullptr, World_GetModelContext());
		pKind = "PhysModel";
		break;
	}
	case OBJECT_PRIMTYPE_SPHERE:
		m_PhysModel_Sphere.SetRadius(fp32(_PrimA.m_Dim[0]));
		m_PhysModel_Sphere.Phys_Init(A1, nullptr, nullptr);
		pModel = &m_PhysModel_Sphere;
		pKind = "Sphere";
		break;
	case OBJECT_PRIMTYPE_BOX:
		m_PhysModel_Box.SetDimensions(_PrimA.GetDim());
		m_PhysModel_Box.Phys_Init(A1, nullptr, nullptr);
		pModel = &m_PhysModel_Box;
		pKind = "Box";
		break;
	default:
		ThrowError_static("Phys_IntersectPrimitives", CStr("Invalid primitive type 1. (%d, %d)", TypeA, TypeB).Str());
	}

	const int ModelMedium = (TypeA == OBJECT_PRIMTYPE_PHYSMODEL) ? _StateB.m_MediumFlags : 0;
	switch (TypeB)
	{
	case OBJECT_PRIMTYPE_PHYSMODEL:
		// Two models are not tested against each other and count as no hit. A model as B with a
		// sphere or box as A is the wrong order and ends in the error below.
		if (TypeA == OBJECT_PRIMTYPE_PHYSMODEL)
			return false;
		break;
	case OBJECT_PRIMTYPE_SPHERE:
		return pModel->Phys_IntersectSphere(B0, B1.GetRow(3), fp32(_PrimB.m_Dim[0]), ModelMedium, _pInfo);
	case OBJECT_PRIMTYPE_BOX:
	{
		CPhysOBB Start, End;
		Start.SetPosition(B0);
		Start.SetDimensions(_PrimB.GetDim());
		End.SetPosition(B1);
		End.SetDimensions(_PrimB.GetDim());
		return pModel->Phys_IntersectBox(Start, End, ModelMedium, _pInfo);
	}
	case OBJECT_PRIMTYPE_POINT:
	{
		CVec3Dfp32 p1 = B1.GetRow(3);
		if (TypeA == OBJECT_PRIMTYPE_PHYSMODEL || TypeA == OBJECT_PRIMTYPE_SPHERE)
			p1 = p1 - (A1.GetRow(3) - A0.GetRow(3));
		return pModel->Phys_IntersectLine(B0.GetRow(3), p1, _StateB.m_MediumFlags, _pInfo);
	}
	default:
		break;
	}
	ThrowError_static("Phys_IntersectPrimitives", CStr("Invalid primitive type 2. (%s <-> %d)", pKind, TypeB).Str());
}

bool CWorld_PhysState::Phys_IntersectStates(const CWO_PhysicsState& _StateA, const CWO_PhysicsState& _StateB,
	const CMat4Dfp32& _Pos0A, const CMat4Dfp32& _Pos1A, const CMat4Dfp32& _Pos0B, const CMat4Dfp32& _Pos1B,
	CCollisionInfo* _pInfo)
{
	bool bHit = false;
	for (int a = 0; a < _StateA.m_nPrim && a < CWO_PhysicsState::MAXPRIM; a++)
		for (int b = 0; b < _StateB.m_nPrim && b < CWO_PhysicsState::MAXPRIM; b++)
		{
			const CWO_PhysicsPrim& PA = _StateA.m_Prim[a];
			const CWO_PhysicsPrim& PB = _StateB.m_Prim[b];
			// Phys_IntersectPrimitives is given the lower type number as A, so a pair in the other
			// order is swapped together with its states and positions.
			const bool bSwap = PB.m_PrimType < PA.m_PrimType;
			CCollisionInfo Info;
			CCollisionInfo* pInfo = _pInfo ? &Info : nullptr;
			const bool bPair = bSwap ? Phys_IntersectPrimitives(_StateB, PB, _StateA, PA, _Pos0B, _Pos1B, _Pos0A, _Pos1A, pInfo)
									 : Phys_IntersectPrimitives(_StateA, PA, _StateB, PB, _Pos0A, _Pos1A, _Pos0B, _Pos1B, pInfo);
			if (!bPair)
				continue;
			if (!_pInfo)
				return true;
			bHit = true;
			if (!Info.m_bIsValid)
				continue;
			// The swapped call gave the plane as seen from the other state; turning it round keeps
			// the normal relative to _StateA for the caller.
			if (bSwap)
				Info.m_Plane.Inverse();
			// The earliest time wins, and on equal times the smaller distance: times 0.4 and 0.7
			// keep 0.4. What _pInfo holds on entry takes part in the comparison if it is marked
			// valid, so a caller starting afresh must clear m_bIsValid.
			if (!_pInfo->m_bIsValid || Info.m_Time < _pInfo->m_Time ||
				(Info.m_Time == _pInfo->m_Time && Info.m_Distance < _pInfo->m_Distance))
				*_pInfo = Info;
		}
	return bHit;
}

// ---------------------------------------------------------------------------------
// Object state
// ---------------------------------------------------------------------------------
CVec3Dfp32 CWorld_PhysState::Object_GetPosition(int _iObj)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	return pObj ? pObj->m_LinkedPos.GetRow(3) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

const CMat4Dfp32& CWorld_PhysState::Object_GetPositionMatrix(int _iObj)
{
	// The result refers to the object's own matrix, so it follows later moves and must not be kept
	// past the object's life.
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	return pObj ? pObj->m_LinkedPos : m_Unit;
}

CVec3Dfp32 CWorld_PhysState::Object_GetVelocity(int _iObj)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	return pObj ? pObj->m_PhysVelocity : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

const CMat4Dfp32& CWorld_PhysState::Object_GetVelocityMatrix(int _iObj)
{
	if (Object_GetCD(_iObj))
		ConsoleWriteL("Object_GetVelocityMatrix");
	return m_Unit;
}

bool CWorld_PhysState::Phys_SetPosition(int, int, const CMat4Dfp32&, CCollisionInfo*)
{
	// An error instead of a return value, so a call that ends up here cannot pass for a finished
	// move.
	ThrowError_static("Phys_SetPosition", "Internal error.");
}

bool CWorld_PhysState::Phys_MovePosition_PCS(CPotColSet*, int, const CMat4Dfp32&, const CMat4Dfp32&, CCollisionInfo*)
{
	ThrowError_static("Phys_MovePosition", "Internal error.");
}

void CWorld_PhysState::GetMovementBounds(fp32*, int, const CMat4Dfp32&, const CMat4Dfp32&)
{
	ThrowError_static("Phys_SetPosition", "Internal error.");
}

void CWorld_PhysState::Selection_GetArray(CPotColSet*, int, const CWO_PhysicsState&, int, const CMat4Dfp32&,
	const CMat4Dfp32&)
{
	ThrowError_static("Selection_GetArray", "internal error while building PCS");
}

// ---------------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------------
bool CWorld_PhysState::Object_IntersectLine(int _iObj, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1,
	int _ObjectIntersectFlags, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return false;
	// One shared bit in either mask is enough; with both masks 0 no object can be hit.
	if (!((_ObjectFlags & pObj->m_PhysState.m_ObjectFlags) || (_ObjectIntersectFlags & pObj->m_PhysState.m_ObjectIntersectFlags)))
		return false;
	// The handler fills a local record, which keeps a worse hit from overwriting a better one in
	// _pInfo. The collision type is copied in first so that the handler starts from the caller's
	// setting.
	CCollisionInfo Info;
	if (_pInfo)
		Info.m_CollisionType = _pInfo->m_CollisionType;
	PFN_WOBJECT_INTERSECTLINE pfn = (pObj->m_pRTC && pObj->m_pRTC->m_pfnOnIntersectLine) ? pObj->m_pRTC->m_pfnOnIntersectLine
																							: &CWObject::OnIntersectLine;
	if (!pfn(pObj, this, _p0, _p1, _ObjectFlags, _MediumFlags, _pInfo ? &Info : nullptr))
		return false;
	// A hit that is no improvement still returns true; only the record and its object index stay
	// as they were.
	if (_pInfo && _pInfo->IsImprovedBy(Info))
	{
		*_pInfo = Info;
		_pInfo->m_iObject = _iObj;
	}
	return true;
}

bool CWorld_PhysState::TraceValid(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	// The limit holds for all six coordinates together: both ends at 300000 on x and y add up to
	// 1200000, and the line is refused.
	fp32 Sum = 0.0f;
	bool bFinite = true;
	for (int k = 0; k < 3; k++)
	{
		bFinite = bFinite && std::isfinite(_p0.k[k]) && std::isfinite(_p1.k[k]);
		Sum += std::fabs(_p0.k[k]) + std::fabs(_p1.k[k]);
	}
	if (bFinite && Sum <= 1000000.0f)
		return true;
	MRTC_Trace("(CWorld_PhysState::Phys_IntersectLine) Invalid trace %s - %s\n", _p0.GetString().Str(), _p1.GetString().Str());
	return false;
}

bool CWorld_PhysState::Phys_IntersectLine_List(const uint16* _piObj, int _nObj, const CVec3Dfp32& _p0,
	const CVec3Dfp32& _p1, int _ObjectIntersectFlags, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo)
{
	bool bHit = false;
	for (int i = 0; i < _nObj; i++)
	{
		CWObject_CoreData* pObj = Object_GetCD(_piObj[i]);
		// Objects whose bound box the line misses are dropped before the handler is called, so
		// that box must enclose whatever the handler can hit.
		if (!pObj || !pObj->m_PhysAbsBoundBox.IntersectLine(_p0, _p1))
			continue;
		if (Object_IntersectLine(_piObj[i], _p0, _p1, _ObjectIntersectFlags, _ObjectFlags, _MediumFlags, _pInfo))
		{
			// The first hit settles a yes or no question; with a record the loop goes on, since a
			// better hit may come later in the list.
			if (!_pInfo)
				return true;
			bHit = true;
		}
	}
	return bHit;
}

bool CWorld_PhysState::Phys_IntersectLine_2(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectIntersectFlags,
	int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo, int _iExclude)
{
	CStatScope Stat(m_TimeIntersectLine, m_nIntersectLine);
	if (!TraceValid(_p0, _p1) || !m_spSpaceEnum)
		return false;
	CWO_HashQueryLine Q;
	Q.m_P0 = _p0;
	Q.m_P1 = _p1;
	Q.m_ObjectFlags = uint16(_ObjectFlags);
	Q.m_ObjectIntersectFlags = uint16(_ObjectIntersectFlags);
	m_liEnumObj.resize(size_t(std::max(Object_GetNumObjects(), 1)));
	int n = m_spSpaceEnum->EnumerateLine(Q, m_liEnumObj.data(), int(m_liEnumObj.size()));
	// Packs the list in place without the excluded object: 4, 7, 9 without 7 becomes 4, 9 with
	// nKept 2. nKept never passes i, so no unread entry is overwritten.
	int nKept = 0;
	for (int i = 0; i < n; i++)
		if (m_liEnumObj[size_t(i)] != _iExclude)
			m_liEnumObj[size_t(nKept++)] = m_liEnumObj[size_t(i)];
	return Phys_IntersectLine_List(m_liEnumObj.data(), nKept, _p0, _p1, _ObjectIntersectFlags, _ObjectFlags,
		_MediumFlags, _pInfo);
}

// ---------------------------------------------------------------------------------
// Mediums
// ---------------------------------------------------------------------------------
namespace
{
// The physics model of the object's model primitive, initialised where the object
// stands and as it is animated; null when the primitive has none.
CXR_PhysicsModel* InitMediumModel(CWorld_PhysState* _pWorld, CWObject_CoreData* _pObj, const CWO_PhysicsPrim& _Prim,
	CXR_AnimStateRec& _Anim)
{
	if (_Prim.m_PrimType != OBJECT_PRIMTYPE_PHYSMODEL || !_pWorld->GetMapData())
		return nullptr;
	CXR_Model* pModel = _pWorld->GetMapData()->GetResource_Model(_Prim.m_iPhysModel);
	CXR_PhysicsModel* pPhys = pModel ? pModel->Phys_GetInterface() : nullptr;
	if (!pPhys)
		return nullptr;
	// The state belongs to the caller because Phys_Init gets its address; it should live as long
	// as the returned model is queried. An object created at tick 100 is 20 * 0.05 = 1 second old
	// at tick 120.
	_Anim = CXR_AnimStateRec((fp32(_pWorld->GetGameTick()) - _pObj->m_CreationGameTick) * 0.05f, _pObj->m_iAnim0,
		_pObj->m_iAnim1, nullptr, _pObj->m_iObject);
	pPhys->Phys_Init(_pObj->m_LinkedPos, &_Anim, _pWorld->World_GetModelContext());
	return pPhys;
}

// The lower value in the low nine bits wins, and equal values keep the earlier medium. Against a
// best of 256, 16 wins, then 4 beats 16, and 8 loses to 4. Flags of 0 do not win at all.
inline bool MediumWins(int _Flags, int _BestBits) { return _Flags && (_Flags & 0x1ff) < _BestBits; }
} // namespace

int CWorld_PhysState::Phys_GetMedium(const CVec3Dfp32& _Pos, CXR_MediumDesc* _pMedium)
{
	CStatScope Stat(m_TimeGetMedium, m_nGetMedium);
	CXR_MediumDesc Best;
	Best.SetAir();
	// The value to beat, and also the return value when no object's medium wins.
	int BestFlags = 256;
	if (m_spSpaceEnum)
	{
		CWO_HashQueryBox Q;
		Q.m_Min = Q.m_Max = _Pos;
		Q.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
		m_liEnumObj.resize(size_t(std::max(Object_GetNumObjects(), 1)));
		const int n = m_spSpaceEnum->EnumerateBox(Q, m_liEnumObj.data(), int(m_liEnumObj.size()));
		for (int i = 0; i < n; i++)
		{
			const int iObj = m_liEnumObj[size_t(i)];
			CWObject_CoreData* pObj = Object_GetCD(iObj);
			if (!pObj)
				continue;
			for (int p = 0; p < pObj->m_PhysState.m_nPrim && p < CWO_PhysicsState::MAXPRIM; p++)
			{
				CXR_AnimStateRec Anim;
				CXR_PhysicsModel* pPhys = InitMediumModel(this, pObj, pObj->m_PhysState.m_Prim[p], Anim);
				if (!pPhys)
					continue;
				CXR_MediumDesc Medium;
				pPhys->Phys_GetMedium(_Pos, Medium);
				if (MediumWins(Medium.m_MediumFlags, BestFlags & 0x1ff))
				{
					Best = Medium;
					Best.m_User2 = iObj;
					BestFlags = Medium.m_MediumFlags;
				}
			}
		}
	}
	if (_pMedium)
		*_pMedium = Best;
	return BestFlags;
}

void CWorld_PhysState::Phys_GetMediums_List(const uint16* _piObj, int _nObj, const CVec3Dfp32* _pV, int _nV,
	CXR_MediumDesc* _pRetMedium)
{
	for (int v = 0; v < _nV; v++)
		_pRetMedium[v].SetAir();
	CXR_MediumDesc lMedium[32];
	for (int i = 0; i < _nObj; i++)
	{
		CWObject_CoreData* pObj = Object_GetCD(_piObj[i]);
		if (!pObj || !(pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PHYSMODEL))
			continue;
		for (int p = 0; p < pObj->m_PhysState.m_nPrim && p < CWO_PhysicsState::MAXPRIM; p++)
		{
			CXR_AnimStateRec Anim;
			CXR_PhysicsModel* pPhys = InitMediumModel(this, pObj, pObj->m_PhysState.m_Prim[p], Anim);
			if (!pPhys)
				continue;
			// lMedium is fixed at 32 entries, and a larger count would write past its end.
			if (_nV > 32)
				ThrowError_static("Phys_GetMediums", "Maximum number of vertices is 32.");
			pPhys->Phys_GetMedium(_pV, _nV, lMedium);
			// Each vertex is judged on its own. A result whose low nine bits are 0 counts as 256,
			// so a medium of lower value can still replace it.
			for (int v = 0; v < _nV; v++)
				if (MediumWins(lMedium[v].m_MediumFlags, _pRetMedium[v].m_MediumFlags & 0x1ff ? _pRetMedium[v].m_MediumFlags & 0x1ff : 256))
				{
					_pRetMedium[v] = lMedium[v];
					// The object's velocity is added to the medium's own, so the flow inside a
					// moving object includes the object's motion.
					_pRetMedium[v].m_Velocity = _pRetMedium[v].m_Velocity + pObj->m_PhysVelocity;
				}
		}
	}
}

void CWorld_PhysState::Phys_GetMediums_2(const CVec3Dfp32* _pV, int _nV, CXR_MediumDesc* _pRetMedium)
{
	CStatScope Stat(m_TimeGetMedium, m_nGetMedium);
	// The box below starts from _pV[0], so an empty list must leave first. Without a space
	// enumerator each point is answered with air.
	if (_nV <= 0 || !m_spSpaceEnum)
	{
		for (int v = 0; v < _nV; v++)
			_pRetMedium[v].SetAir();
		return;
	}
	CWO_HashQueryBox Q;
	// One enumeration over the box round all points replaces one per point. The box may bring in
	// objects that hold none of the points, which Phys_GetMediums_List settles vertex by vertex.
	Q.m_Min = Q.m_Max = _pV[0];
	for (int v = 1; v < _nV; v++)
		for (int k = 0; k < 3; k++)
		{
			Q.m_Min.k[k] = std::min(Q.m_Min.k[k], _pV[v].k[k]);
			Q.m_Max.k[k] = std::max(Q.m_Max.k[k], _pV[v].k[k]);
		}
	Q.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
	m_liEnumObj.resize(size_t(std::max(Object_GetNumObjects(), 1)));
	const int n = m_spSpaceEnum->EnumerateBox(Q, m_liEnumObj.data(), int(m_liEnumObj.size()));
	Phys_GetMediums_List(m_liEnumObj.data(), n, _pV, _nV, _pRetMedium);
}

// ---------------------------------------------------------------------------------
// Debug drawing: through the wire container, when the world draws its category.
// ---------------------------------------------------------------------------------
CWireContainer* CWorld_PhysState::DebugWires()
{
	// One gate for the drawing calls: null both without a wire container and with its category
	// switched off, and the callers then draw nothing.
	CWireContainer* pWC = World_GetWireContainer();
	return (pWC && Debug_IsEnabled(pWC->GetCategory())) ? pWC : nullptr;
}

void CWorld_PhysState::Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration,
	bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderWire(_p0, _p1, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderVertex(const CVec3Dfp32& _p, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderVertex(_p, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderPlane(const CVec3Dfp32& _p, const CVec3Dfp32& _v, CPixel32 _Color, fp32 _Duration,
	bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderVector(_p, _v, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderMatrix(const CMat4Dfp32& _Mat, fp32 _Duration, bool _bFlag, CPixel32 _ColorX,
	CPixel32 _ColorY, CPixel32 _ColorZ)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderMatrix(_Mat, _Duration, _bFlag, _ColorX, _ColorY, _ColorZ);
}

void CWorld_PhysState::Debug_RenderMatrix_2(const CMat4Dfp32& _Mat, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderMatrix(_Mat, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderQuaternion(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, CPixel32 _Color,
	fp32 _Duration, bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderQuaternion(_Pos, _Rot, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderAxisRot(const CVec3Dfp32& _Pos, const CAxisRotfp32& _Rot, CPixel32 _Color,
	fp32 _Duration, bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderAxisRot(_Pos, _Rot, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderBox(const CBox3Dfp32& _Box, CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderAABB(_Box, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderAABB(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, CPixel32 _Color,
	fp32 _Duration, bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderAABB(_Min, _Max, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderOBB(const CMat4Dfp32& _Mat, const CVec3Dfp32& _Extents, CPixel32 _Color,
	fp32 _Duration, bool _bFlag)
{
	if (CWireContainer* pWC = DebugWires())
		pWC->RenderOBB(_Mat, _Extents, _Color, _Duration, _bFlag);
}

void CWorld_PhysState::Debug_RenderSkeleton(CXR_Skeleton* _pSkel, const CMat4Dfp32* _pBones, int _nBones,
	CPixel32 _Color, fp32 _Duration, bool _bFlag)
{
	if (!_pSkel || !_pBones)
		return;
	// Node and matrix counts can differ, so the smaller one limits both indices: 60 nodes and 50
	// matrices leave nodes 1 to 49 to be joined to their parents.
	const int nNodes = std::min(_pSkel->m_lNodes.Len(), _nBones);
	for (int i = 1; i < nNodes; i++)
	{
		const int iParent = _pSkel->m_lNodes[i].m_iNodeParent;
		// A line needs a parent with a matrix of its own, so a node without a parent, with one
		// past the limit or naming itself is skipped.
		if (iParent < 0 || iParent >= nNodes || iParent == i)
			continue;
		CVec3Dfp32 p0, p1;
		_pSkel->m_lNodes[iParent].m_LocalCenter.MultiplyMatrix(_pBones[iParent], p0);
		_pSkel->m_lNodes[i].m_LocalCenter.MultiplyMatrix(_pBones[i], p1);
		Debug_RenderWire(p0, p1, _Color, _Duration, _bFlag);
	}
}
