// Spatial indices behind the BSP model's vertex and plane adders. Both answer exactly
// what a first-match scan of the list answers (the lowest index that passes the adder's
// own test), but look only at the entries in the grid cells a match can lie in.
//
// An index covers the first entries of a list that it has seen; each query first takes
// in the entries appended since (however they were appended). Entries changed in place
// or removed are not noticed: the owner resets the index after such changes. Entries
// with coordinates too large for the grid are kept on a side list that every query
// scans; non-finite entries can never match and are left out.
#ifndef XWBSPWELD_H
#define XWBSPWELD_H

#include "MMath.h"

#include <vector>

// Grid cells (up to four 32-bit coordinates) to ascending chains of entry indices.
class CXW_WeldCells
{
public:
	struct CKey
	{
		int32 k[4];
		bool operator==(const CKey& _o) const { return k[0] == _o.k[0] && k[1] == _o.k[1] && k[2] == _o.k[2] && k[3] == _o.k[3]; }
	};

	void Clear();
	// Appends entry _iEntry (greater than every entry added before) to the chain of _Key.
	void Add(const CKey& _Key, int _iEntry);
	// The first entry of _Key's chain, or -1.
	int First(const CKey& _Key) const;
	// The entry after _iEntry in its chain, or -1.
	int Next(int _iEntry) const { return m_liNext[_iEntry]; }
	// Room for entries 0 .. _nEntries - 1 in the chains.
	void ReserveEntries(int _nEntries);

private:
	struct CSlot
	{
		CKey m_Key;
		int32 m_iHead; // -1: empty slot
		int32 m_iTail;
	};
	std::vector<CSlot> m_lSlots; // open addressing, a power of two long
	std::vector<int32> m_liNext; // per entry the next one of its chain
	int m_nUsed = 0;

	static uint32 Hash(const CKey& _Key);
	void Grow();
};

// The vertex adder's index: the first vertex at or after a start index whose three
// coordinates each lie within epsilon of the query.
class CXW_WeldIndex
{
public:
	void Reset();
	// The lowest i in [_iStart, _nV) with |_pV[i] - _v| <= _Epsilon per axis, or -1.
	// Takes in _pV[m_nIndexed .. _nV) first. _Epsilon must be >= 0 and _v finite.
	int Find(const CVec3Dfp64* _pV, int _nV, const CVec3Dfp64& _v, fp64 _Epsilon, int _iStart);

private:
	CXW_WeldCells m_Cells;
	std::vector<int32> m_liFar; // indexed entries outside the grid's range, ascending
	fp64 m_CellSize = 0.0;
	fp64 m_InvCellSize = 0.0;
	int m_nIndexed = 0;

	bool CellOf(fp64 _x, int32& _c) const;
	void Sync(const CVec3Dfp64* _pV, int _nV);
};

// The plane adder's index over planes 1 ... of a list.
class CXW_PlaneWeldIndex
{
public:
	void Reset();
	// The lowest i in [1, _nPlanes) whose plane _pPlanes[i] _Test(_Plane, _pPlanes[i])
	// accepts, or -1. _Test must accept only planes that the model's plane test accepts.
	int Find(const CPlane3Dfp64* _pPlanes, int _nPlanes, const CPlane3Dfp64& _Plane,
		bool (*_Test)(const CPlane3Dfp64&, const CPlane3Dfp64&));

private:
	CXW_WeldCells m_Cells;
	std::vector<int32> m_liFar; // planes without a unit normal or beyond the grid, ascending
	int m_nIndexed = 0;

	static bool IsUnit(const CPlane3Dfp64& _Plane);
	static bool KeyOf(const CVec3Dfp64& _n, fp64 _d, CXW_WeldCells::CKey& _Key);
	void Sync(const CPlane3Dfp64* _pPlanes, int _nPlanes);
};

#endif
