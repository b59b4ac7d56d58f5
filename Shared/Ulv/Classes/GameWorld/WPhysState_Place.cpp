// Filing, placement, velocities, linkage and the object hierarchy.
#include "WPhysState.h"
#include "WObjCore.h"
#include "Misc/MConsole_Write.h"
#include "XRSceneGraph.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------
// Filing
// ---------------------------------------------------------------------------------
bool CWorld_PhysState::LinkMatrix(CWObject_CoreData* _pObj)
{
	// m_Pos is relative to the parent and m_LinkedPos is the world placement derived from it. The
	// parent's m_LinkedPos is read as it stands, so a parent must be linked before its children.
	// False means the named parent was not found; m_LinkedPos then falls back to m_Pos.
	CWObject_CoreData* pParent = _pObj->m_iObjectParent ? Object_GetCD(_pObj->m_iObjectParent) : nullptr;
	if (!pParent)
	{
		_pObj->m_LinkedPos = _pObj->m_Pos;
		return _pObj->m_iObjectParent == 0;
	}
	if (_pObj->m_ClientFlags & CLIENTFLAGS_FOLLOWPOSITION)
	{
		// Only the parent's translation is inherited here. A parent at (10, 0, 0) and an offset of
		// (0, 5, 0) link to (10, 5, 0), however the parent is turned.
		_pObj->m_LinkedPos = _pObj->m_Pos;
		_pObj->m_LinkedPos.SetRow(3, _pObj->m_Pos.GetRow(3) + pParent->m_LinkedPos.GetRow(3));
	}
	else
		_pObj->m_Pos.Multiply(pParent->m_LinkedPos, _pObj->m_LinkedPos);
	return true;
}

// Files the object from the box and matrices it already holds, so callers must refresh those
// first. A null _pOldBox reports the current box as both old and new.
void CWorld_PhysState::LinkObject(CWObject_CoreData* _pObj, const CBox3Dfp32* _pOldBox)
{
	const int iObj = _pObj->m_iObject;
	// The navigation grid hears of every filing of a blocking object, linked or not,
	// with the box it left and the box it holds now.
	if (m_pNavListener && (_pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_NAVIGATION))
		m_pNavListener->Navigation_OnObjectMoved(iObj, _pOldBox ? *_pOldBox : _pObj->m_PhysAbsBoundBox,
			_pObj->m_PhysAbsBoundBox);
	// HASHDIRTY keeps an object unfiled: this branch takes it out of both structures.
	// CWO_CLIENTFLAGS_VELOCITY records that it is out, which Object_EnableLinkage tests before
	// filing it again.
	if (_pObj->m_ClientFlags & CWO_CLIENTFLAGS_HASHDIRTY)
	{
		if (m_spSpaceEnum)
			m_spSpaceEnum->Remove(iObj);
		_pObj->m_ClientFlags |= CWO_CLIENTFLAGS_VELOCITY;
		if (m_spSceneGraph)
			m_spSceneGraph->SceneGraph_UnlinkElement(uint16(iObj));
		return;
	}
	if (m_spSpaceEnum)
		m_spSpaceEnum->Insert(_pObj);
	_pObj->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_VELOCITY);
	if (!m_spSceneGraph)
		return;
	// An invisible object leaves only the scene graph; the space enumerator was given it above.
	if (_pObj->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE)
		m_spSceneGraph->SceneGraph_UnlinkElement(uint16(iObj));
	else if (_pObj->m_ClientFlags & CWO_CLIENTFLAGS_LINKINFINITE)
		m_spSceneGraph->SceneGraph_LinkInfiniteElement(uint16(iObj), 0);
	else
	{
		// The scene graph gets the union of the visual and physical boxes, so a collision shape
		// that sticks out of the visual box is still covered.
		CBox3Dfp32 Box = _pObj->GetAbsVisBoundBox();
		Box.Expand(_pObj->m_PhysAbsBoundBox.m_Min);
		Box.Expand(_pObj->m_PhysAbsBoundBox.m_Max);
		m_spSceneGraph->SceneGraph_LinkElement(uint16(iObj), Box, 0);
	}
}

// Placement setters end here. The order matters: the matrix feeds the box, the box feeds the
// filing, and the children are linked from this object's fresh m_LinkedPos.
void CWorld_PhysState::Phys_InsertPosition(int _iObj, CWObject_CoreData* _pObj)
{
	if (!_pObj)
		_pObj = Object_GetCD(_iObj);
	if (!_pObj)
		return;
	LinkMatrix(_pObj);
	if (_pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH)
		_pObj->m_LastPos = _pObj->m_LinkedPos;
	// Copied before the next call overwrites it, because the navigation listener needs the box the
	// object left.
	const CBox3Dfp32 OldBox = _pObj->m_PhysAbsBoundBox;
	Phys_GetPhysBox(_pObj->m_PhysState, _pObj->m_LinkedPos, _pObj->m_PhysAbsBoundBox);
	LinkObject(_pObj, &OldBox);
	_pObj->m_DirtyMask |= uint32(m_PhysDirtyMask);
	if (_pObj->m_iObjectChild)
		Phys_UpdateTree_r(_iObj, _pObj);
}

// Relinks the objects below _pObj, depth first, after its m_LinkedPos has changed. Each child is
// linked before its own children are visited, since LinkMatrix reads the parent's m_LinkedPos.
void CWorld_PhysState::Phys_UpdateTree_r(int _iObj, CWObject_CoreData* _pObj)
{
	if (!_pObj)
		return;
	// The flag is set while an object's children are being walked, so meeting it again means the
	// hierarchy loops back on itself.
	if (_pObj->m_ClientFlags & CLIENTFLAGS_TREEGUARD)
	{
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWorld_PhysState::Phys_UpdateTree_r) Recursion error at object %d", _iObj));
		return;
	}
	_pObj->m_ClientFlags |= CLIENTFLAGS_TREEGUARD;
	// Clears the flag on every way out; one left behind would make the next update skip this
	// object's children. It is built after the test above, so the early return does not clear a
	// flag an outer call still holds.
	struct CGuard
	{
		CWObject_CoreData* m_pObj;
		~CGuard() { m_pObj->m_ClientFlags &= ~uint32(CLIENTFLAGS_TREEGUARD); }
	} Guard {_pObj};

	int nChildren = 0;
	for (int iChild = _pObj->m_iObjectChild; iChild;)
	{
		CWObject_CoreData* pChild = Object_GetCD(iChild);
		if (!pChild)
			break;
		// Bounds a sibling list that links back to itself, which the guard flag would miss because
		// finished children have theirs cleared.
		if (nChildren++ > MAXTREECHILDREN)
		{
			ConsoleWriteL(CStr("(CWorld_PhysState::Phys_UpdateTree_r) More than %d recursions! (%d)", int(MAXTREECHILDREN), iChild));
			break;
		}
		if (!LinkMatrix(pChild))
		{
			ConsoleWriteL(CStr("(CWorld_PhysState::Phys_UpdateTree_r) Could not access parent %d", int(pChild->m_iObjectParent)));
			break;
		}
		const CBox3Dfp32 OldBox = pChild->m_PhysAbsBoundBox;
		Phys_GetPhysBox(pChild->m_PhysState, pChild->m_LinkedPos, pChild->m_PhysAbsBoundBox);
		LinkObject(pChild, &OldBox);
		if (pChild->m_iObjectChild)
			Phys_UpdateTree_r(iChild, pChild);
		iChild = pChild->m_iObjectChildNext;
	}
}

// ---------------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------------
bool CWorld_PhysState::Fits(CWObject_CoreData* _pObj, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos)
{
	// Start and end placement are the same, so this tests standing at _Pos and not the path there.
	// Nothing is stored, so callers can refuse a placement before changing the object.
	return !Phys_IntersectWorld_NoPCS(-1, _State, _Pos, _Pos, _pObj->m_iObject, nullptr);
}

bool CWorld_PhysState::Object_SetPhysics(int _iObj, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj || !Fits(pObj, _State, _Pos))
		return false;
	// Written only after the fit test has passed, so on false the object keeps both its old state
	// and its old placement.
	pObj->m_PhysState = _State;
	pObj->m_Pos = _Pos;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}

bool CWorld_PhysState::Object_SetPhysics_2(int _iObj, const CWO_PhysicsState& _State, const CVec3Dfp32& _Pos)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return false;
	CMat4Dfp32 Mat = pObj->m_LinkedPos;
	Mat.SetRow(3, _Pos);
	return Object_SetPhysics(_iObj, _State, Mat);
}

bool CWorld_PhysState::Object_SetPhysics_3(int _iObj, const CWO_PhysicsState& _State)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	// The placement stays, but the new state may change the physical box, so the object is tested
	// again and refiled.
	if (!pObj || !Fits(pObj, _State, pObj->m_LinkedPos))
		return false;
	pObj->m_PhysState = _State;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}

// With _bCheckFit false the placement goes through even when it overlaps something, and the call
// fails only for an unknown object.
bool CWorld_PhysState::Object_SetPosition_2(int _iObj, const CMat4Dfp32& _Pos, bool _bCheckFit)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj || (_bCheckFit && !Fits(pObj, pObj->m_PhysState, _Pos)))
		return false;
	pObj->m_Pos = _Pos;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}

bool CWorld_PhysState::Object_SetPosition(int _iObj, const CVec3Dfp32& _Pos)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return false;
	CMat4Dfp32 Mat = pObj->m_LinkedPos;
	Mat.SetRow(3, _Pos);
	if (!Fits(pObj, pObj->m_PhysState, Mat))
		return false;
	pObj->m_Pos = Mat;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}

bool CWorld_PhysState::Object_SetPosition_3(int _iObj, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Angles, int _Priority)
{
	if (!Object_GetCD(_iObj))
		return false;
	CMat4Dfp32 Mat;
	_Angles.CreateMatrixFromAngles(_Priority, Mat);
	Mat.SetRow(3, _Pos);
	return Object_SetPosition_2(_iObj, Mat, true);
}

bool CWorld_PhysState::Object_SetRotation(int _iObj, const CMat4Dfp32& _Rot)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return false;
	CMat4Dfp32 Mat = _Rot;
	Mat.SetRow(3, pObj->m_LinkedPos.GetRow(3));
	// The fit is tested only for an unparented object whose physics uses rotation; without that
	// flag, turning does not change the shape that collides.
	if (!pObj->m_iObjectParent && (pObj->m_PhysState.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION) &&
		!Fits(pObj, pObj->m_PhysState, Mat))
		return false;
	pObj->m_Pos = Mat;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}

// Takes a world placement and works out the m_Pos that LinkMatrix will turn back into it. A change
// to either method's arithmetic must be matched in the other.
bool CWorld_PhysState::Object_SetPosition_World(int _iObj, const CMat4Dfp32& _Pos)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj || !Fits(pObj, pObj->m_PhysState, _Pos))
		return false;
	if (pObj->m_iObjectParent)
	{
		CWObject_CoreData* pParent = Object_GetCD(pObj->m_iObjectParent);
		if (!pParent)
			return false;
		if (pObj->m_ClientFlags & CLIENTFLAGS_FOLLOWPOSITION)
		{
			pObj->m_Pos = _Pos;
			// With the parent at (10, 0, 0), a world target of (10, 5, 0) is stored as (0, 5, 0),
			// and LinkMatrix adds the 10 back.
			pObj->m_Pos.SetRow(3, _Pos.GetRow(3) - pParent->m_LinkedPos.GetRow(3));
		}
		else
		{
			CMat4Dfp32 Inv;
			// LinkMatrix computes linked = local * parent, so local = world * inverse parent, in
			// that order.
			pParent->m_LinkedPos.InverseOrthogonal(Inv);
			_Pos.Multiply(Inv, pObj->m_Pos);
		}
	}
	else
		pObj->m_Pos = _Pos;
	Phys_InsertPosition(_iObj, pObj);
	return true;
}

void CWorld_PhysState::Object_SetVisBox(int _iObj, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return;
	// The scene graph is linked with a box that includes the visual one, so the object must be
	// filed again.
	pObj->SetVisBoundBox(CBox3Dfp32(_Min, _Max));
	Phys_InsertPosition(_iObj, pObj);
}

// ---------------------------------------------------------------------------------
// Velocities
// ---------------------------------------------------------------------------------
void CWorld_PhysState::Object_SetVelocity(int _iObj, const CVec3Dfp32& _Vel)
{
	// Velocity affects neither placement nor box, so the velocity setters do not refile the
	// object. An unknown index is ignored.
	if (CWObject_CoreData* pObj = Object_GetCD(_iObj))
		pObj->m_PhysVelocity = _Vel;
}

void CWorld_PhysState::Object_SetRotVelocity(int _iObj, const CAxisRotfp32& _Rot, const CVec3Dfp32& _Vel)
{
	if (CWObject_CoreData* pObj = Object_GetCD(_iObj))
	{
		pObj->m_PhysRotVelocity = _Rot;
		pObj->m_PhysVelocity = _Vel;
	}
}

void CWorld_PhysState::Object_AddVelocity(int _iObj, const CVec3Dfp32& _dVel)
{
	if (CWObject_CoreData* pObj = Object_GetCD(_iObj))
		pObj->m_PhysVelocity = pObj->m_PhysVelocity + _dVel;
}

void CWorld_PhysState::Object_SetRotVelocityAxis(int _iObj, const CAxisRotfp32& _Rot)
{
	if (CWObject_CoreData* pObj = Object_GetCD(_iObj))
		pObj->m_PhysRotVelocity = _Rot;
}

// Combines the rotations as matrices, because axis and angle pairs cannot simply be added when
// their axes differ. The product goes through a quaternion to be split back into axis and angle.
void CWorld_PhysState::Object_AddRotVelocity(int _iObj, const CAxisRotfp32& _dRot)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return;
	CMat4Dfp32 A, B, AB;
	_dRot.CreateMatrix(A);
	pObj->m_PhysRotVelocity.CreateMatrix(B);
	A.Multiply3x3(B, AB);
	CQuatfp32 q;
	q.CreateFromMatrix(AB);
	// Rounding can push w slightly past 1, where acos would return NaN.
	const fp32 w = std::clamp(q.k[3], -1.0f, 1.0f);
	CVec3Dfp32 Axis(q.k[0], q.k[1], q.k[2]);
	// The vector part's length is the sine of half the rotation. A half turn has w = 0 and s = 1,
	// and acos(0) / pi gives 0.5 turns.
	const fp32 s = Axis.Length();
	// Angles are in turns: w = cos(angle * pi).
	const fp32 Angle = fp32(std::acos(w) / MMATH_PI);
	// Near zero rotation the vector part has no usable direction and dividing by s would blow up,
	// so the velocity becomes the unit rotation.
	if (s > 0.000001f)
		pObj->m_PhysRotVelocity = CAxisRotfp32(Axis * (1.0f / s), Angle);
	else
		pObj->m_PhysRotVelocity.Unit();
}

// Moves the velocity toward _Target by at most the length of _Limit per call. A zero component in
// _Limit leaves that axis untouched.
void CWorld_PhysState::Object_AccelerateTo(int _iObj, const CVec3Dfp32& _Target, const CVec3Dfp32& _Limit)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return;
	CVec3Dfp32 d(0.0f, 0.0f, 0.0f);
	for (int k = 0; k < 3; k++)
		if (_Limit.k[k] != 0.0f)
			d.k[k] = _Target.k[k] - pObj->m_PhysVelocity.k[k];
	const fp32 d2 = d.LengthSqr();
	// The negated comparison also catches NaN, and it keeps a zero d2 out of the division below.
	if (!(d2 > 0.0001f))
		return;
	// Scales the whole difference, so its direction is kept. From rest toward (10, 0, 0) with a
	// limit of (2, 0, 0), f = sqrt(4 / 100) = 0.2 and the velocity gains 2. Within the limit f is
	// 1.
	const fp32 f = std::sqrt(std::min(d2, _Limit.LengthSqr()) / d2);
	pObj->m_PhysVelocity = pObj->m_PhysVelocity + d * f;
}

// ---------------------------------------------------------------------------------
// Linkage
// ---------------------------------------------------------------------------------
void CWorld_PhysState::Object_DisableLinkage(int _iObj)
{
	// Only marks the object; it stays filed until the next LinkObject call sees the flag.
	if (CWObject_CoreData* pObj = Object_GetCD(_iObj))
		pObj->m_ClientFlags |= CWO_CLIENTFLAGS_HASHDIRTY;
}

void CWorld_PhysState::Object_EnableLinkage(int _iObj)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return;
	pObj->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_HASHDIRTY);
	// If LinkObject never ran while linkage was off, the object was not taken out and there is
	// nothing to put back.
	if (pObj->m_ClientFlags & CWO_CLIENTFLAGS_VELOCITY)
	{
		// Back in as it stands: neither its matrices nor its box are derived again. An
		// invisible object stays out of the scene graph.
		LinkObject(pObj);
	}
}

// ---------------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------------
bool CWorld_PhysState::Object_IsDescendant(int _iObj, int _iAncestor)
{
	// Climbs the parent links from _iObj; an object is not its own descendant. The step bound ends
	// the climb if the chain is damaged.
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj || _iAncestor <= 0)
		return false;
	const int nMax = Object_GetNumObjects();
	for (int n = 0; pObj && pObj->m_iObjectParent && n <= nMax; n++)
	{
		if (pObj->m_iObjectParent == _iAncestor)
			return true;
		pObj = Object_GetCD(pObj->m_iObjectParent);
	}
	return false;
}

// Attaches the child without moving it in the world; parent 0 only detaches it. Asking for the
// parent it already has succeeds and changes nothing.
bool CWorld_PhysState::Object_AddChild(int _iParent, int _iChild)
{
	if (_iParent == _iChild)
		return false;
	CWObject_CoreData* pChild = Object_GetCD(_iChild);
	CWObject_CoreData* pParent = _iParent ? Object_GetCD(_iParent) : nullptr;
	// A parent below the child would close a loop that later walks never leave.
	if (!pChild || (_iParent && !pParent) || (_iParent && Object_IsDescendant(_iParent, _iChild)))
		return false;
	if (pChild->m_iObjectParent == _iParent)
		return true;

	if (pChild->m_iObjectParent)
	{
		CWObject_CoreData* pOld = Object_GetCD(pChild->m_iObjectParent);
		CWObject_CoreData* pPrev = pChild->m_iObjectChildPrev ? Object_GetCD(pChild->m_iObjectChildPrev) : nullptr;
		CWObject_CoreData* pNext = pChild->m_iObjectChildNext ? Object_GetCD(pChild->m_iObjectChildNext) : nullptr;
		// Without a previous sibling the child was first in the list, so the old parent's
		// m_iObjectChild must move on to the next one.
		if (pPrev)
			pPrev->m_iObjectChildNext = pChild->m_iObjectChildNext;
		else if (pOld)
			pOld->m_iObjectChild = pChild->m_iObjectChildNext;
		if (pNext)
			pNext->m_iObjectChildPrev = pChild->m_iObjectChildPrev;
		pChild->m_iObjectParent = pChild->m_iObjectChildPrev = pChild->m_iObjectChildNext = 0;
	}
	if (!pParent)
		return true;

	// New children go in at the head, which relies on the child's previous link being 0, as the
	// unlinking above leaves it.
	pChild->m_iObjectParent = int16(_iParent);
	pChild->m_iObjectChildNext = pParent->m_iObjectChild;
	if (CWObject_CoreData* pFirst = pParent->m_iObjectChild ? Object_GetCD(pParent->m_iObjectChild) : nullptr)
		pFirst->m_iObjectChildPrev = int16(_iChild);
	pParent->m_iObjectChild = int16(_iChild);

	// The inverse of LinkMatrix: expresses the child's current world placement relative to the new
	// parent, so attaching does not make it jump.
	if (pChild->m_ClientFlags & CLIENTFLAGS_FOLLOWPOSITION)
	{
		pChild->m_Pos = pChild->m_LinkedPos;
		pChild->m_Pos.SetRow(3, pChild->m_LinkedPos.GetRow(3) - pParent->m_LinkedPos.GetRow(3));
	}
	else
	{
		CMat4Dfp32 Inv;
		pParent->m_LinkedPos.InverseOrthogonal(Inv);
		pChild->m_LinkedPos.Multiply(Inv, pChild->m_Pos);
	}
	Phys_InsertPosition(_iChild, pChild);
	pChild->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOUPDATE);
	pParent->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOUPDATE);
	return true;
}

bool CWorld_PhysState::Object_RemoveChild(int _iParent, int _iChild)
{
	CWObject_CoreData* pChild = Object_GetCD(_iChild);
	// Refuses unless _iParent is the actual parent, so a caller with outdated knowledge cannot
	// detach the child from another object.
	if (!pChild || !_iParent || pChild->m_iObjectParent != _iParent)
		return false;
	Object_AddChild(0, _iChild);
	return true;
}

int CWorld_PhysState::Object_GetParent(int _iObj)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	// 0 stands for both no parent and an unknown object.
	return pObj ? pObj->m_iObjectParent : 0;
}

int CWorld_PhysState::Object_GetFirstChild(int _iObj)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	return pObj ? pObj->m_iObjectChild : 0;
}

int CWorld_PhysState::Object_GetPrevSibling(int _iObj)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	return pObj ? pObj->m_iObjectChildPrev : 0;
}

int CWorld_PhysState::Object_GetNextSibling(int _iObj)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	return pObj ? pObj->m_iObjectChildNext : 0;
}

int CWorld_PhysState::Object_GetNumChildren(int _iObj, bool _bRecursive)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return 0;
	// The sibling lists are acyclic (Object_AddChild refuses loops); the bound keeps a
	// damaged list from hanging the count all the same.
	int n = 0;
	const int nMax = Object_GetNumObjects();
	for (int i = pObj->m_iObjectChild, nSteps = 0; i && nSteps <= nMax; nSteps++)
	{
		CWObject_CoreData* pChild = Object_GetCD(i);
		if (!pChild)
			break;
		// A child with two childless children adds 3 when recursive and 1 otherwise.
		n += 1 + (_bRecursive ? Object_GetNumChildren(i, true) : 0);
		i = pChild->m_iObjectChildNext;
	}
	return n;
}

bool CWorld_PhysState::Object_IsChild(int _iParent, int _iChild)
{
	CWObject_CoreData* pChild = Object_GetCD(_iChild);
	// Direct parentage only. Parent 0 is refused, or every unparented object would count as its
	// child.
	return pChild && _iParent && pChild->m_iObjectParent == _iParent;
}
