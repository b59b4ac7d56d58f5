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

// floor(_x) as an integer for |_x| < 1e9 (callers check the range first), without a
// branch: the sign of the coordinates of a map is no pattern a predictor learns.
inline int32 XW_WeldFloor(fp64 _x)
{
	const int32 i = int32(_x);
	return i - int32(fp64(i) > _x);
}

// Grid cells to the entries in them: an open-addressed table of cells (half full at
// most), each with a chain of its entries from the newest to the oldest. Cells whose
// 32-bit hashes collide share a chain; the owner tests every candidate itself, so a
// collision only costs a comparison. Adding is constant time however many entries a
// cell holds.
//
// A search that may be followed by an add locates the cell's slot once: Reserve first
// (room for one more cell), then Locate, then visit and add at that slot while the
// table is otherwise unchanged.
class CXW_WeldCells
{
public:
	// The hash of a cell of up to four 32-bit coordinates.
	static uint32 Hash(int32 _a, int32 _b, int32 _c, int32 _d)
	{
		uint64 h = uint64(uint32(_a)) * 0x9E3779B97F4A7C15ull;
		h ^= uint64(uint32(_b)) * 0xC2B2AE3D27D4EB4Full;
		h ^= uint64(uint32(_c)) * 0x165667B19E3779F9ull;
		h ^= uint64(uint32(_d)) * 0xD6E8FEB86659FD93ull;
		h ^= h >> 29;
		return uint32(h ^ (h >> 32));
	}

	void Clear();
	// Makes room for one more cell; slot positions change only here.
	void Reserve()
	{
		if (size_t(m_nCells + 1) * 2 > m_lSlots.size())
			Grow();
	}
	// The slot of _Hash's cell, or the free slot where it would go. Needs Reserve (or a
	// non-empty table) first.
	uint32 Locate(uint32 _Hash) const
	{
		uint32 i = _Hash & m_Mask;
		while (m_lSlots[i].m_Head != EMPTY && m_lSlots[i].m_Hash != _Hash)
			i = (i + 1) & m_Mask;
		return i;
	}
	// Starts loading the home slot of _Hash's cell (a hint, no effect on results).
	void Prefetch(uint32 _Hash) const
	{
		if (!m_lSlots.empty())
			__builtin_prefetch(&m_lSlots[_Hash & m_Mask]);
	}
	// Adds entry _iEntry (greater than every entry added before) to _Hash's cell.
	void Add(uint32 _Hash, int _iEntry)
	{
		Reserve();
		AddAt(Locate(_Hash), _Hash, _iEntry);
	}
	// Add at the slot Locate gave for _Hash, with no add or growth since.
	void AddAt(uint32 _iSlot, uint32 _Hash, int _iEntry)
	{
		CSlot& Slot = m_lSlots[_iSlot];
		if (Slot.m_Head == EMPTY)
		{
			Slot.m_Hash = _Hash;
			Slot.m_Head = uint32(_iEntry);
			m_nCells++;
			return;
		}
		Link(_iEntry, int32(Slot.m_Head & ~MORE));
		Slot.m_Head = uint32(_iEntry) | MORE;
	}
	// Calls _f(entry) for every entry of the cell at _iSlot (from Locate), newest first.
	template <class F>
	void ForEachAt(uint32 _iSlot, F&& _f) const
	{
		const CSlot& Slot = m_lSlots[_iSlot];
		if (Slot.m_Head == EMPTY)
			return;
		const int iHead = int(Slot.m_Head & ~MORE);
		_f(iHead);
		if (Slot.m_Head & MORE)
			for (int e = m_liNext[iHead]; e >= 0; e = m_liNext[e])
				_f(e);
	}
	// Calls _f(entry) for every entry of _Hash's cell, newest first.
	template <class F>
	void ForEach(uint32 _Hash, F&& _f) const
	{
		if (!m_lSlots.empty())
			ForEachAt(Locate(_Hash), _f);
	}

private:
	// A slot: the cell's hash and its newest entry, with MORE set when the cell holds
	// older entries too; EMPTY marks a free slot.
	enum : uint32
	{
		MORE = 0x80000000u,
		EMPTY = 0xFFFFFFFFu,
	};
	struct CSlot
	{
		uint32 m_Hash;
		uint32 m_Head;
	};
	std::vector<CSlot> m_lSlots; // a power of two long
	// Per entry: the next older entry of its cell, -1 none. Written only when a cell
	// gains its second entry or more; entries past its end, and every entry never given
	// an older one, read -1.
	std::vector<int32> m_liNext;
	uint32 m_Mask = 0;
	int m_nCells = 0;

	void Grow();
	void Link(int _iEntry, int _iOlder);
};

// What both indices share: the cell table, the side list, how far the list is taken
// in, and the entry the last unsuccessful search would become.
class CXW_WeldIndexBase
{
public:
	// The owner appended the element of the last search that answered -1 as entry
	// _iEntry: it is taken in with the cell that search computed.
	void Appended(int _iEntry)
	{
		if (_iEntry != m_iPending || _iEntry != m_nIndexed)
			return; // taken in by the next search
		if (m_bPendingInGrid)
			m_Cells.AddAt(m_PendingSlot, m_PendingHash, _iEntry);
		else
			m_liFar.push_back(_iEntry);
		m_nIndexed = _iEntry + 1;
		m_iPending = -1;
	}

protected:
	CXW_WeldCells m_Cells;
	std::vector<int32> m_liFar; // entries outside the grid, ascending
	int m_nIndexed = 0;
	int m_iPending = -1;
	bool m_bPendingInGrid = false;
	uint32 m_PendingHash = 0;
	uint32 m_PendingSlot = 0; // where m_PendingHash's cell is or would go

	void ResetBase();
};

// The vertex adder's index: the first vertex at or after a start index whose three
// coordinates each lie within epsilon of the query.
class CXW_WeldIndex : public CXW_WeldIndexBase
{
public:
	void Reset();
	// The lowest i in [_iStart, _nV) with |_pV[i] - _v| <= _Epsilon per axis, or -1.
	// Takes in _pV[m_nIndexed .. _nV) first. _Epsilon must be >= 0 and _v finite.
	int Find(const CVec3Dfp64* _pV, int _nV, const CVec3Dfp64& _v, fp64 _Epsilon, int _iStart);

private:
	fp64 m_CellSize = 0.0;
	fp64 m_InvCellSize = 0.0;
	fp64 m_Epsilon = -1.0;   // the epsilon m_ReachCells was taken for
	fp64 m_ReachCells = 0.0; // epsilon in cell units, padded

	// Added to coordinates in cell units: keeps whole and grid units off the cell
	// borders.
	static constexpr fp64 OFFSET = 0.3719;

	// floor(_x / cell + OFFSET) when it lies within the grid's range.
	bool CellOf(fp64 _x, int32& _c) const
	{
		fp64 c = _x * m_InvCellSize + OFFSET;
		if (!(c > -1.0e9 && c < 1.0e9))
			return false;
		_c = XW_WeldFloor(c);
		return true;
	}
	void Sync(const CVec3Dfp64* _pV, int _nV);
};

// The plane adder's index over planes 1 ... of a list.
class CXW_PlaneWeldIndex : public CXW_WeldIndexBase
{
public:
	void Reset();
	// The lowest i in [1, _nPlanes) whose plane _pPlanes[i] _Test(_Plane, _pPlanes[i])
	// accepts, or -1. _Test must accept only planes that the model's plane test accepts.
	int Find(const CPlane3Dfp64* _pPlanes, int _nPlanes, const CPlane3Dfp64& _Plane,
		bool (*_Test)(const CPlane3Dfp64&, const CPlane3Dfp64&));

private:
	// The side list holds the planes without a unit normal as well.

	static bool IsUnit(const CPlane3Dfp64& _Plane);
	// The cell coordinates of a normal and a distance; false beyond the grid's range.
	static bool KeyOf(const CVec3Dfp64& _n, fp64 _d, int32* _pKey);
	void Sync(const CPlane3Dfp64* _pPlanes, int _nPlanes);
};

#endif
