// The selection stack: sixteen lists of object indices that code fills by criteria,
// reads and narrows, pushed and popped without allocating.
#include "WPhysState.h"
#include "WMapData.h"
#include "WObjCore.h"
#include "Misc/MConsole_Write.h"
#include "MMisc.h"
#include "MRTC_Misc.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"

#include <algorithm>

// Keeps a fixed stack of object index lists that callers fill by class, volume or intersection,
// narrow, and then read or trace lines against. World_InitSelectionStack must size the lists first
// and leaves level 0 live; the live levels run from 0 to m_iSelectionStack. The volume queries
// gather candidates from the space enumerator, mostly through the shared scratch buffer
// m_liEnumObj, and SelectionAddList decides how results are appended. Popping only lowers the top
// index, so a list must be used before its level is popped and filled again.
void CWorld_PhysState::World_InitSelectionStack(int _Capacity, int)
{
	_Capacity = std::max(_Capacity, 0);
	for (int i = 0; i < MAXSELECTIONS; i++)
	{
		// Each vector is as long as the capacity and m_nSelection counts the used part. Later code
		// writes by index and must not resize the vectors.
		m_lSelection[i].assign(size_t(_Capacity), 0);
		m_nSelection[i] = 0;
	}
	m_iSelectionStack = 0;
	m_SelectionCapacity = _Capacity;
	// At least one element, so data() points at real storage even with a capacity of 0.
	m_liEnumObj.resize(size_t(std::max(_Capacity, 1)));
}

void CWorld_PhysState::CheckSelection(int _iSel) const
{
	// After the last pop m_iSelectionStack is -1, and every index is refused until something is
	// pushed.
	if (_iSel < 0 || _iSel > m_iSelectionStack)
		ThrowError_static("Selection_AddObject", "Invalid selection index.");
}

// Copies the top list to a new level, so a caller can narrow the copy and pop back to the
// original. With no live level there is nothing to copy, so an empty one is pushed.
int CWorld_PhysState::Selection_Push()
{
	if (m_iSelectionStack < 0)
		return Selection_PushEmpty();
	if (m_iSelectionStack + 1 >= MAXSELECTIONS)
		ThrowError_static("Selection_Push", "Selection stack overflow.");
	const int iSrc = m_iSelectionStack++;
	std::copy(m_lSelection[iSrc].begin(), m_lSelection[iSrc].begin() + m_nSelection[iSrc], m_lSelection[m_iSelectionStack].begin());
	m_nSelection[m_iSelectionStack] = m_nSelection[iSrc];
	return m_iSelectionStack;
}

int CWorld_PhysState::Selection_PushEmpty()
{
	// With sixteen lists the top index can reach 15. A push from there throws before the index
	// moves, so the stack stays intact.
	if (m_iSelectionStack + 1 >= MAXSELECTIONS)
		ThrowError_static("Selection_PushEmpty", "Selection stack overflow.");
	m_nSelection[++m_iSelectionStack] = 0;
	return m_iSelectionStack;
}

void CWorld_PhysState::Selection_Pop()
{
	// Level 0 may be popped too, which leaves the index at -1; only a pop beyond that throws.
	if (m_iSelectionStack < 0)
		ThrowError_static("Selection_Pop", "Selection stack underflow.");
	m_iSelectionStack--;
}

void CWorld_PhysState::Selection_AddAll(int _iSel)
{
	CheckSelection(_iSel);
	// Starts the list over, so each index goes in once and no duplicate search is needed.
	m_nSelection[_iSel] = 0;
	const int n = Object_GetNumObjects();
	for (int i = 0; i < n; i++)
		if (Object_GetCD(i))
		{
			const uint16 iObj = uint16(i);
			Selection_AddObjects(_iSel, &iObj, 1);
		}
}

void CWorld_PhysState::Selection_AddObject(int _iSel, int _iObj)
{
	if (_iSel < 0 || _iSel > m_iSelectionStack)
		ThrowError_static("Selection_AddObject", CStr("Invalid selection index: %d, Object: %d", _iSel, _iObj).Str());
	// Unknown and already listed objects are skipped silently. This comes before the capacity
	// test, so adding a listed object to a full list does not throw.
	if (!Object_GetCD(_iObj) || Selection_ContainsObject(_iSel, _iObj))
		return;
	if (m_nSelection[_iSel] >= m_SelectionCapacity)
		ThrowError_static("Selection_AddObject", "Selection space overflow.");
	m_lSelection[_iSel][size_t(m_nSelection[_iSel]++)] = uint16(_iObj);
}

void CWorld_PhysState::Selection_AddObjectChildren(int, int)
{
	ThrowError_static("Selection_AddObjectChildren", "Not implemented.");
}

// Appends without checking that the objects exist or are not yet listed; callers answer for both.
// On overflow the entries copied so far stay in the list.
void CWorld_PhysState::Selection_AddObjects(int _iSel, const uint16* _piObj, int _nObj)
{
	CheckSelection(_iSel);
	for (int i = 0; i < _nObj; i++)
	{
		if (m_nSelection[_iSel] >= m_SelectionCapacity)
			ThrowError_static("Selection_AddObjects", "Selection space overflow.");
		m_lSelection[_iSel][size_t(m_nSelection[_iSel]++)] = _piObj[i];
	}
}

int CWorld_PhysState::Selection_AddClass(int _iSel, const char* _pClassName)
{
	CheckSelection(_iSel);
	const int iClass = GetMapData() ? GetMapData()->GetResourceIndex_Class(_pClassName) : 0;
	// A name that does not resolve leaves the selection as it was, and the caller gets the failing
	// index.
	if (iClass < 1)
		return iClass;
	return Selection_AddClass(_iSel, iClass);
}

int CWorld_PhysState::Selection_AddClass(int _iSel, int _iClass)
{
	CheckSelection(_iSel);
	const int n = Object_GetNumObjects();
	// Existing entries are not consulted, so an object already in the list is listed again.
	for (int i = 0; i < n; i++)
		if (CWObject_CoreData* pObj = Object_GetCD(i); pObj && pObj->m_iClass == _iClass)
		{
			const uint16 iObj = uint16(i);
			Selection_AddObjects(_iSel, &iObj, 1);
		}
	return _iClass;
}

// _bWasEmpty tells whether the list was empty before the whole query, not whether it is empty now.
// If it was, and the enumeration reports each object once, no duplicates can arise and the search
// is skipped.
void CWorld_PhysState::SelectionAddList(int _iSel, const uint16* _piObj, int _nObj, bool _bWasEmpty)
{
	if (_bWasEmpty)
	{
		// Cuts the batch to the space left: with a capacity of 100 and 98 used, 5 found objects
		// add 2. The other branch throws when the list is full.
		const int n = std::min(_nObj, m_SelectionCapacity - m_nSelection[_iSel]);
		Selection_AddObjects(_iSel, _piObj, n);
	}
	else
		for (int i = 0; i < _nObj; i++)
			Selection_AddObject(_iSel, _piObj[i]);
}

void CWorld_PhysState::Selection_AddBoundSphere(int _iSel, int _Flags, const CVec3Dfp32& _Pos, fp32 _Radius)
{
	CStatScope Stat(m_TimeSelection, m_nSelectionFill);
	CheckSelection(_iSel);
	if (!m_spSpaceEnum)
		return;
	// The query is the cube around the sphere and no distance test follows. With radius 10, an
	// object at offset (9, 9, 9) lies within the cube although it is about 15.6 away.
	CWO_HashQueryBox Q;
	Q.m_Min = _Pos - CVec3Dfp32(_Radius, _Radius, _Radius);
	Q.m_Max = _Pos + CVec3Dfp32(_Radius, _Radius, _Radius);
	Q.m_ObjectFlags = uint16(_Flags);
	// Room for every object in the world. The buffer is shared, so nothing may refill it while its
	// results are being read.
	m_liEnumObj.resize(size_t(std::max({Object_GetNumObjects(), m_SelectionCapacity, 1})));
	const int n = m_spSpaceEnum->EnumerateBox(Q, m_liEnumObj.data(), int(m_liEnumObj.size()));
	SelectionAddList(_iSel, m_liEnumObj.data(), n, m_nSelection[_iSel] == 0);
}

void CWorld_PhysState::Selection_AddBoundBox(int _iSel, int _Flags, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	CStatScope Stat(m_TimeSelection, m_nSelectionFill);
	CheckSelection(_iSel);
	if (!m_spSpaceEnum)
		return;
	CWO_HashQueryBox Q;
	Q.m_Min = _Min;
	Q.m_Max = _Max;
	Q.m_ObjectFlags = Q.m_ObjectIntersectFlags = Q.m_ObjectNotifyFlags = uint16(_Flags);
	// An empty list has no entries to compare with, and its vector is exactly m_SelectionCapacity
	// long, which is the limit passed along.
	if (m_nSelection[_iSel] == 0)
	{
		// Straight into the selection's storage.
		m_nSelection[_iSel] = m_spSpaceEnum->EnumerateBox(Q, m_lSelection[_iSel].data(), m_SelectionCapacity);
		return;
	}
	m_liEnumObj.resize(size_t(std::max({Object_GetNumObjects(), m_SelectionCapacity, 1})));
	const int n = m_spSpaceEnum->EnumerateBox(Q, m_liEnumObj.data(), int(m_liEnumObj.size()));
	SelectionAddList(_iSel, m_liEnumObj.data(), n, false);
}

// Adds objects whose origin lies in solid medium of the model named by the state's first
// primitive. The box query only gathers candidates, and a first primitive of another type adds
// nothing.
void CWorld_PhysState::Selection_AddOriginInside(int _iSel, const CMat4Dfp32& _Pos, const CWO_PhysicsState& _State)
{
	CStatScope Stat(m_TimeSelection, m_nSelectionFill);
	CheckSelection(_iSel);
	if (_State.m_nPrim < 1 || !m_spSpaceEnum)
		return;
	const char* pPrefix = "(CWorld_PhysState::Selection_AddOriginInside)";
	ConsoleWriteL(CStr("%s 1", pPrefix));
	CBox3Dfp32 Box;
	Phys_GetPhysBox(_State, _Pos, Box);
	CWO_HashQueryBox Q;
	Q.m_Min = Box.m_Min;
	Q.m_Max = Box.m_Max;
	Q.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
	m_liEnumObj.resize(size_t(std::max({Object_GetNumObjects(), m_SelectionCapacity, 1})));
	const int nEnum = m_spSpaceEnum->EnumerateBox(Q, m_liEnumObj.data(), int(m_liEnumObj.size()));
	ConsoleWriteL(CStr("%s nEnum %d", pPrefix, nEnum));
	// Read before the loop, because the first hit makes the list non-empty and would send later
	// hits through the duplicate search.
	const bool bWasEmpty = m_nSelection[_iSel] == 0;
	const CWO_PhysicsPrim& Prim = _State.m_Prim[0];
	if (Prim.m_PrimType == OBJECT_PRIMTYPE_PHYSMODEL)
	{
		ConsoleWriteL(CStr("%s 2", pPrefix));
		CXR_Model* pModel = GetMapData() ? GetMapData()->GetResource_Model(Prim.m_iPhysModel) : nullptr;
		if (pModel)
		{
			ConsoleWriteL(CStr("%s 3", pPrefix));
			CXR_PhysicsModel* pPhys = pModel->Phys_GetInterface();
			ConsoleWriteL(CStr("%s 4", pPrefix));
			if (pPhys)
			{
				ConsoleWriteL(CStr("%s 5", pPrefix));
				CXR_AnimStateRec Anim;
				pPhys->Phys_Init(_Pos, &Anim, World_GetModelContext());
				ConsoleWriteL(CStr("%s 6", pPrefix));
				for (int i = 0; i < nEnum; i++)
				{
					CWObject_CoreData* pObj = Object_GetCD(m_liEnumObj[size_t(i)]);
					if (!pObj || !(pPhys->Phys_GetMedium(pObj->m_LinkedPos.GetRow(3)) & XW_MEDIUM_SOLID))
						continue;
					ConsoleWriteL(CStr("    %s Adding object %d", pPrefix, int(m_liEnumObj[size_t(i)])));
					SelectionAddList(_iSel, &m_liEnumObj[size_t(i)], 1, bWasEmpty);
				}
			}
		}
	}
	ConsoleWriteL(CStr("%s 7", pPrefix));
}

void CWorld_PhysState::Selection_AddIntersection(int _iSel, const CVec3Dfp32& _Pos, const CWO_PhysicsState& _State)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, _Pos);
	Selection_AddIntersection(_iSel, Mat, _State);
}

// The box query, with all flag bits set, only gathers candidates; the flags and shapes are tested
// for each object below.
void CWorld_PhysState::Selection_AddIntersection(int _iSel, const CMat4Dfp32& _Pos, const CWO_PhysicsState& _State)
{
	CStatScope Stat(m_TimeSelection, m_nSelectionFill);
	CheckSelection(_iSel);
	if (_State.m_nPrim < 1 || !m_spSpaceEnum)
		return;
	CBox3Dfp32 Box;
	Phys_GetPhysBox(_State, _Pos, Box);
	CWO_HashQueryBox Q;
	Q.m_Min = Box.m_Min;
	Q.m_Max = Box.m_Max;
	Q.m_ObjectFlags = Q.m_ObjectIntersectFlags = Q.m_ObjectNotifyFlags = 0xffff;
	m_liEnumObj.resize(size_t(std::max({Object_GetNumObjects(), m_SelectionCapacity, 1})));
	const int n = m_spSpaceEnum->EnumerateBox(Q, m_liEnumObj.data(), int(m_liEnumObj.size()));
	const bool bWasEmpty = m_nSelection[_iSel] == 0;
	for (int i = 0; i < n; i++)
	{
		const int iObj = m_liEnumObj[size_t(i)];
		CWObject_CoreData* pObj = Object_GetCD(iObj);
		if (!pObj || iObj == _State.m_iExclude)
			continue;
		const CWO_PhysicsState& S = pObj->m_PhysState;
		// Either side may ask for the contact: one match between one side's intersect flags and
		// the other's object flags is enough.
		if (!((S.m_ObjectIntersectFlags & _State.m_ObjectFlags) || (S.m_ObjectFlags & _State.m_ObjectIntersectFlags)))
			continue;
		CMat4Dfp32 Mat;
		// An object without the rotation flag collides unrotated, so only its translation is used.
		if (S.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
			Mat = pObj->m_LinkedPos;
		else
		{
			Mat.Unit();
			Mat.SetRow(3, pObj->m_LinkedPos.GetRow(3));
		}
		// Start and end placements are equal for both states, so this tests overlap at rest.
		if (Phys_IntersectStates(S, _State, Mat, Mat, _Pos, _Pos, nullptr))
			SelectionAddList(_iSel, &m_liEnumObj[size_t(i)], 1, bWasEmpty);
	}
}

void CWorld_PhysState::Selection_RemoveOnIndex(int _iSel, int _iObj)
{
	CheckSelection(_iSel);
	std::vector<uint16>& l = m_lSelection[_iSel];
	// Removes by object index, not list position, and takes out every copy in one pass: removing 5
	// from 5, 7, 5, 9 leaves 7, 9 and a count of 2. The vector keeps its length.
	m_nSelection[_iSel] = int32(std::remove(l.begin(), l.begin() + m_nSelection[_iSel], uint16(_iObj)) - l.begin());
}

void CWorld_PhysState::Selection_RemoveOnFlagsSet(int, int)
{
	ThrowError_static("Selection_RemoveOnFlagsSet", "Not implemented.");
}

void CWorld_PhysState::Selection_RemoveOnNotFlagsSet(int, int)
{
	ThrowError_static("Selection_RemoveOnNotFlagsSet", "Not implemented.");
}

int CWorld_PhysState::Selection_RemoveOnClass(int _iSel, const char* _pClassName)
{
	CheckSelection(_iSel);
	const int iClass = GetMapData() ? GetMapData()->GetResourceIndex_Class(_pClassName) : 0;
	if (iClass < 1)
		return iClass;
	return Selection_RemoveOnClass(_iSel, iClass);
}

int CWorld_PhysState::Selection_RemoveOnClass(int _iSel, int _iClass)
{
	CheckSelection(_iSel);
	std::vector<uint16>& l = m_lSelection[_iSel];
	m_nSelection[_iSel] = int32(std::remove_if(l.begin(), l.begin() + m_nSelection[_iSel], [&](uint16 _i) {
		CWObject_CoreData* pObj = Object_GetCD(_i);
		// Objects that no longer exist are dropped as well, since their class cannot be read.
		return !pObj || pObj->m_iClass == _iClass;
	}) - l.begin());
	return _iClass;
}

void CWorld_PhysState::Selection_RemoveOnNotClass(int, int)
{
	ThrowError_static("Selection_RemoveOnNotClass", "Not implemented.");
}

bool CWorld_PhysState::Selection_ContainsObject(int _iSel, int _iObj)
{
	CheckSelection(_iSel);
	// Only the used part is searched; entries beyond the count are leftovers from earlier fills.
	const std::vector<uint16>& l = m_lSelection[_iSel];
	return std::find(l.begin(), l.begin() + m_nSelection[_iSel], uint16(_iObj)) != l.begin() + m_nSelection[_iSel];
}

bool CWorld_PhysState::Selection_IntersectLine(int _iSel, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1,
	int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo, int _iExclude)
{
	CStatScope Stat(m_TimeIntersectLine, m_nIntersectLine);
	CheckSelection(_iSel);
	bool bHit = false;
	for (int i = 0; i < m_nSelection[_iSel]; i++)
	{
		const int iObj = m_lSelection[_iSel][size_t(i)];
		if (iObj == _iExclude || !Object_IntersectLine(iObj, _p0, _p1, 0, _ObjectFlags, _MediumFlags, _pInfo))
			continue;
		// Without _pInfo a yes or no is enough, so the first hit ends the loop. With it, the
		// remaining objects are tested too.
		if (!_pInfo)
			return true;
		bHit = true;
	}
	return bHit;
}

int CWorld_PhysState::Selection_Get(int _iSel, const uint16** _ppiObj)
{
	if (_iSel < 0 || _iSel > m_iSelectionStack)
		ThrowError_static("Selection_Get", CStr("Invalid selection index: %d", _iSel).Str());
	// Hands out the list's own storage, so later changes to this level show through the pointer.
	if (_ppiObj)
		*_ppiObj = m_lSelection[_iSel].data();
	return m_nSelection[_iSel];
}

// Borrows a selection level to gather the class and picks one entry. An unknown class or one
// without objects gives -1.
int CWorld_PhysState::Object_FindRandomOfClass(const char* _pClassName)
{
	const int iSel = Selection_PushEmpty();
	// Pops on every way out, exceptions included. The returned index is read from the list before
	// the pop runs.
	struct CPop
	{
		CWorld_PhysState* m_pW;
		~CPop() { m_pW->Selection_Pop(); }
	} Pop {this};
	Selection_AddClass(iSel, _pClassName);
	const uint16* piObj = nullptr;
	const int n = Selection_Get(iSel, &piObj);
	if (n <= 0)
		return -1;
	// A draw of 16384 gives 536887296 / 1073741824, just over 0.5, which with n = 4 picks entry 2.
	// The min below keeps the index in range should the fraction reach 1.
	const fp64 r = fp64(MRTC_Rand()) * 32769.0 / 1073741824.0;
	const int i = std::min(n - 1, int(r * fp64(n)));
	return piObj[i];
}

void CWorld_PhysState::Selection_Dump(int _iSel, const char* _pTitle)
{
	CheckSelection(_iSel);
	const CStr Dashes("-------------------------------------------------------------------");
	LogToSystemLog(Dashes);
	LogToSystemLog(CStr("SELECTION DUMP (") + (_pTitle ? _pTitle : "") + ")");
	LogToSystemLog(Dashes);
	// Entries whose object is gone are skipped, so the dump may be shorter than the count.
	for (int i = 0; i < m_nSelection[_iSel]; i++)
		if (CWObject_CoreData* pObj = Object_GetCD(m_lSelection[_iSel][size_t(i)]))
			LogToSystemLog(pObj->GetDump(GetMapData()));
	LogToSystemLog(Dashes);
}

bool CWorld_PhysState::Phys_IntersectLine(int _iSel, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1,
	int _ObjectIntersectFlags, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo)
{
	// A negative index means no selection, and the world-wide version answers. That path returns
	// before the stat scope, so it is not counted here.
	if (_iSel < 0)
		return Phys_IntersectLine_2(_p0, _p1, _ObjectIntersectFlags, _ObjectFlags, _MediumFlags, _pInfo, -1);
	CStatScope Stat(m_TimeIntersectLine, m_nIntersectLine);
	CheckSelection(_iSel);
	// A line that fails this test counts as no hit.
	if (!TraceValid(_p0, _p1))
		return false;
	return Phys_IntersectLine_List(m_lSelection[_iSel].data(), m_nSelection[_iSel], _p0, _p1, _ObjectIntersectFlags,
		_ObjectFlags, _MediumFlags, _pInfo);
}

void CWorld_PhysState::Phys_GetMediums(int _iSel, const CVec3Dfp32* _pV, int _nV, CXR_MediumDesc* _pRetMedium)
{
	// Follows the same convention as Phys_IntersectLine: a negative index asks the whole world,
	// any other must be a live level.
	if (_iSel < 0)
		return Phys_GetMediums_2(_pV, _nV, _pRetMedium);
	CStatScope Stat(m_TimeGetMedium, m_nGetMedium);
	CheckSelection(_iSel);
	Phys_GetMediums_List(m_lSelection[_iSel].data(), m_nSelection[_iSel], _pV, _nV, _pRetMedium);
}
