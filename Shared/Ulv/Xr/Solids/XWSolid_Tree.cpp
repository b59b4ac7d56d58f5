// The solid tree's housekeeping and the size-bucketed spatial index of solids.
#include "XWSolidTree.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XRSurf.h"

#include <algorithm>
#include <new>

// ---------------------------------------------------------------------------------
// CSolidNode
// ---------------------------------------------------------------------------------
CSolidNode::CSolidNode() : m_Operation(0)
{
}

CSolidNode::~CSolidNode()
{
	m_spResult = nullptr;
	m_lspChildren.Clear();
	m_spSolid = nullptr;
}

int CSolidNode::GetNumSolids() const
{
	int n = m_spSolid ? 1 : 0;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		n += m_lspChildren[i]->GetNumSolids();
	return n;
}

void CSolidNode::Purge()
{
	// Running backwards lets children be added at the end and slot i deleted without disturbing
	// the slots still to come. With g lacking a solid, the children A, g(B, C), D become A, D, B,
	// C. The node the call starts on stays even without a solid of its own.
	for (int i = m_lspChildren.Len() - 1; i >= 0; i--)
	{
		// A pointer of its own, since the list grows below while the child is still being read.
		TPtr<CSolidNode> spChild = m_lspChildren[i];
		spChild->Purge();
		if (!spChild->m_spSolid)
		{
			// Its children (already purged) move up to this node.
			for (int k = 0; k < spChild->m_lspChildren.Len(); k++)
				m_lspChildren.Add(spChild->m_lspChildren[k]);
			m_lspChildren.Del(i);
			LogToSystemLog("Purge.");
		}
	}
}

void CSolidNode::ClearResults()
{
	m_spResult = nullptr;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->ClearResults();
}

void CSolidNode::UpdateMedium(TList_Vector<TPtr<CXW_Surface>> _lspSurfaces)
{
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		TList_Vector<TPtr<CXW_Surface>> lspCopy;
		// The child gets a list filled anew for its own branch; the surfaces in it are still
		// shared.
		lspCopy.Add(_lspSurfaces);
		m_lspChildren[i]->UpdateMedium(lspCopy);
	}
	if (m_spSolid)
		m_spSolid->UpdateMedium(_lspSurfaces);
}

// ---------------------------------------------------------------------------------
// CSolid_SpaceEnum
// ---------------------------------------------------------------------------------
namespace
{
// A grid spans m_nSide cells of 2^m_CellBits units: 128 cells of 64 make 8192, 32 cells of 1024
// make 32768.
struct CSpaceEnumLevel
{
	int m_nSide;
	int m_CellBits;
	bool m_bLarge;
};

// Cells per side, cell size (2^bits) and the large list of the four grids.
const CSpaceEnumLevel g_lSpaceEnumLevels[CSolid_SpaceEnum::NUMLEVELS] = {
	{128, 6, false},
	{64, 7, false},
	{64, 8, false},
	{32, 10, true},
};
} // namespace

void CSolid_SpaceEnum::Create(int _nMaxIDs)
{
	try
	{
		// A solid of any ID may land in any level, so all four take the full ID range.
		for (int i = 0; i < NUMLEVELS; i++)
			m_lHash[i].Create(g_lSpaceEnumLevels[i].m_nSide, g_lSpaceEnumLevels[i].m_CellBits, _nMaxIDs,
				g_lSpaceEnumLevels[i].m_bLarge);
	}
	catch (std::bad_alloc&)
	{
		ThrowMemError("CSolid_SpaceEnum::Create");
	}
}

// On levels 0 to 2 the cell is larger than the solid, which thus touches at most two cells along x
// and along y. A solid of 100 by 30 goes to level 1, with cells of 128.
int CSolid_SpaceEnum::GetLevel(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	// Extents truncated to whole units; NaN or negative extents count as 0. The z extent
	// plays no part.
	const fp32 dx = _Max.x - _Min.x, dy = _Max.y - _Min.y;
	// The largest float below 2^31, so the conversion to int32 cannot overflow.
	const fp32 Limit = 2147483520.0f;
	int32 d = (dx > 0.0f) ? int32(std::min(dx, Limit)) : 0;
	if (dy > fp32(d))
		d = int32(std::min(dy, Limit));
	if (d < 64)
		return 0;
	if (d < 128)
		return 1;
	if (d < 256)
		return 2;
	return 3;
}

void CSolid_SpaceEnum::Insert(int _ID, const CSolid& _Solid)
{
	// The bounds may have changed since the last insert, and with them the level; clearing all
	// levels keeps an ID in one grid at most.
	for (int i = 0; i < NUMLEVELS; i++)
		m_lHash[i].Remove(_ID);
	const CVec3Dfp32& Min = _Solid.m_BoundBox.m_Min;
	const CVec3Dfp32& Max = _Solid.m_BoundBox.m_Max;
	m_lHash[GetLevel(Min, Max)].Insert(_ID, Min, Max);
}

void CSolid_SpaceEnum::Remove(int _ID)
{
	for (int i = 0; i < NUMLEVELS; i++)
		m_lHash[i].Remove(_ID);
}

int CSolid_SpaceEnum::GetLevelOf(int _ID) const
{
	for (int i = 0; i < NUMLEVELS; i++)
		if (m_lHash[i].IsCreated() && _ID >= 0 && _ID < m_lHash[i].GetNumIDs() && m_lHash[i].GetIDInfo(_ID).m_Flags)
			return i;
	return -1;
}

int CSolid_SpaceEnum::EnumerateBox(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int32* _piRet, int _MaxRet)
{
	MRTC_ProfileScope Scope("CSolid_SpaceEnum::EnumerateBox");
	// A null array or a negative size means room for 0 entries. Below, each level gets the rest of
	// the array and the room left in it.
	if (!_piRet || _MaxRet < 0)
		_MaxRet = 0;
	int nRet = 0;
	for (int i = 0; i < NUMLEVELS; i++)
		nRet += m_lHash[i].EnumerateBoxUpTo(_Min, _Max, _piRet ? _piRet + nRet : nullptr, _MaxRet - nRet);
	return nRet;
}

int CSolid_SpaceEnum::EnumerateBox(const CSolid& _Solid, int32* _piRet, int _MaxRet)
{
	return EnumerateBox(_Solid.m_BoundBox.m_Min, _Solid.m_BoundBox.m_Max, _piRet, _MaxRet);
}

CStr CSolid_SpaceEnum::GetString() const
{
	return CStr("%s, %s, %s", m_lHash[0].GetString().Str(), m_lHash[1].GetString().Str(), m_lHash[2].GetString().Str());
}

void CSolid_SpaceEnum::LogStats() const
{
	for (int i = 0; i < NUMLEVELS; i++)
		LogToSystemLog(CStr("Hash%d: %s", i, m_lHash[i].GetString().Str()));
}
