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

#include <cmath>
#include <vector>

// floor(_x) as an integer for |_x| < 1e9 (callers check the range first), without a
// branch: the sign of the coordinates of a map is no pattern a predictor learns.
inline int32 XW_WeldFloor(fp64 _x)
{
	const int32 i = int32(_x);
	return i - int32(fp64(i) > _x);
}

// Grid cells to what they hold: an open-addressed table of cells (half full at most),
// each slot a cell's 32-bit hash and a head word whose meaning the derived table
// gives. Cells whose hashes collide share a slot; the owner tests every candidate
// itself, so a collision only costs a comparison.
//
// A search that may be followed by an add locates the cell's slot once: Reserve first
// (room for one more cell), then Locate, then visit and add at that slot while the
// table is otherwise unchanged.
class CXW_WeldSlots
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

	// Makes room for one more cell; slot positions change only here.
	void Reserve()
	{
		if (size_t(m_nCells + 1) * 4 > m_lSlots.size() * 3)
			Grow();
	}
	// The slot of _Hash's cell, or the free slot where it would go. Needs Reserve (or a
	// non-empty table) first.
	uint32 Locate(uint32 _Hash) const
	{
		uint32 i = Home(_Hash);
		while (m_lSlots[i].m_Head != EMPTY && m_lSlots[i].m_Hash != _Hash)
			i = (i + 1) & m_Mask;
		return i;
	}
	// Starts loading the home slot of _Hash's cell (a hint, no effect on results).
	void Prefetch(uint32 _Hash) const
	{
		if (!m_lSlots.empty())
			__builtin_prefetch(&m_lSlots[Home(_Hash)]);
	}

protected:
	// EMPTY marks a free slot; MORE is a flag bit of the head word for the derived table.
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
	uint32 m_Mask = 0;
	uint32 m_Shift = 0; // 32 - log2 of the length
	int m_nCells = 0;

	// A cell's first slot is taken from the top bits of its hash, so the slots keep the
	// order of their hashes (but for the few that wrap past the end): growth moves them
	// in one forward pass through both tables.
	uint32 Home(uint32 _Hash) const { return _Hash >> m_Shift; }

	void ClearSlots();
	// Takes _Slot (a free slot from Locate) for a new cell.
	void Occupy(CSlot& _Slot, uint32 _Hash, uint32 _Head)
	{
		_Slot.m_Hash = _Hash;
		_Slot.m_Head = _Head;
		m_nCells++;
	}

private:
	void Grow();
};

// Cells of entries that each lie in one cell: a chain from the newest entry to the
// oldest, linked through a table indexed by entry. Adding is constant time however
// many entries a cell holds.
class CXW_WeldCells : public CXW_WeldSlots
{
public:
	void Clear();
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
			Occupy(Slot, _Hash, uint32(_iEntry));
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
	// As ForEachAt, until _f answers true; whether it did.
	template <class F>
	bool FindAt(uint32 _iSlot, F&& _f) const
	{
		const CSlot& Slot = m_lSlots[_iSlot];
		if (Slot.m_Head == EMPTY)
			return false;
		const int iHead = int(Slot.m_Head & ~MORE);
		if (_f(iHead))
			return true;
		if (Slot.m_Head & MORE)
			for (int e = m_liNext[iHead]; e >= 0; e = m_liNext[e])
				if (_f(e))
					return true;
		return false;
	}

private:
	// A slot's head is its newest entry, with MORE set when the cell holds older entries
	// too.
	// Per entry: the next older entry of its cell, -1 none. Written only when a cell
	// gains its second entry or more; entries past its end, and every entry never given
	// an older one, read -1.
	std::vector<int32> m_liNext;

	void Link(int _iEntry, int _iOlder);
};

// What both indices share: the cell table, the side list, how far the list is taken
// in, and the entry the last unsuccessful search would become.
template <class TCells>
class TXW_WeldIndexBase
{
protected:
	TCells m_Cells;
	std::vector<int32> m_liFar; // entries outside the grid, ascending
	int m_nIndexed = 0;
	int m_iPending = -1;
	bool m_bPendingInGrid = false;
	uint32 m_PendingHash = 0;
	uint32 m_PendingSlot = 0; // where m_PendingHash's cell is or would go

	// Whether _iEntry is the element of the last search that answered -1, appended
	// right after it.
	bool IsPending(int _iEntry) const { return _iEntry == m_iPending && _iEntry == m_nIndexed; }
	// The owner appended the element of the last search that answered -1 as entry
	// _iEntry: it is taken in with the cell that search computed.
	void TakeIn(int _iEntry)
	{
		if (!IsPending(_iEntry))
			return; // taken in by the next search
		if (m_bPendingInGrid)
			m_Cells.AddAt(m_PendingSlot, m_PendingHash, _iEntry);
		else
			m_liFar.push_back(_iEntry);
		m_nIndexed = _iEntry + 1;
		m_iPending = -1;
	}
	void ResetBase()
	{
		m_Cells.Clear();
		m_liFar.clear();
		m_nIndexed = 0;
		m_iPending = -1;
	}
};

// The vertex adder's index: the first vertex at or after a start index whose three
// coordinates each lie within epsilon of the query.
class CXW_WeldIndex : public TXW_WeldIndexBase<CXW_WeldCells>
{
public:
	void Reset();
	// The owner appended the point of the last search that answered -1 as entry
	// _iEntry.
	void Appended(int _iEntry) { TakeIn(_iEntry); }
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

// The model's plane test: the point -d n of the new plane lies within 0.0001 of the
// existing plane and 1 - cos(angle between the normals) has magnitude under 0.0001.
inline bool XW_PlanesAlmostEqual(const CPlane3Dfp64& _New, const CPlane3Dfp64& _Existing)
{
	CVec3Dfp64 p = _New.n * -_New.d;
	if (!(std::fabs(_Existing.n.Dot(p) + _Existing.d) < 0.0001))
		return false;
	fp64 Cos = _New.n.Dot(_Existing.n) / (_New.n.Length() * _Existing.n.Length());
	return std::fabs(1.0 - Cos) < 0.0001;
}

// The plane adder's index over planes 1 ... of a list.
class CXW_PlaneWeldIndex : public TXW_WeldIndexBase<CXW_WeldCells>
{
public:
	void Reset();
	// The lowest i in [1, _nPlanes) whose plane _pPlanes[i] XW_PlanesAlmostEqual(_Plane,
	// _pPlanes[i]) accepts, or -1.
	int Find(const CPlane3Dfp64* _pPlanes, int _nPlanes, const CPlane3Dfp64& _Plane);
	// The owner appended the plane of the last search that answered -1 as entry _iEntry.
	void Appended(int _iEntry)
	{
		if (!IsPending(_iEntry))
			return; // taken in by the next search
		// No plane before it accepts it: the search said so.
		const size_t w = size_t(_iEntry) >> 6;
		if (m_lFirstOfKind.size() <= w)
			m_lFirstOfKind.resize(w * 2 + 16, 0);
		m_lFirstOfKind[w] |= uint64(1) << (_iEntry & 63);
		TakeIn(_iEntry);
	}

private:
	// The side list holds the planes without a unit normal as well.

	// A bit per entry: set for a plane appended after a search for it found nothing, so
	// that no earlier plane accepts it. A search for the same bits then needs look no
	// further once that plane accepts it.
	std::vector<uint64> m_lFirstOfKind;

	bool IsFirstOfKind(int _iEntry) const
	{
		const size_t w = size_t(_iEntry) >> 6;
		return w < m_lFirstOfKind.size() && ((m_lFirstOfKind[w] >> (_iEntry & 63)) & 1);
	}
	static bool IsUnit(const CPlane3Dfp64& _Plane);
	// The cell coordinates of a normal and a distance; false beyond the grid's range.
	static bool KeyOf(const CVec3Dfp64& _n, fp64 _d, int32* _pKey);
	void Sync(const CPlane3Dfp64* _pPlanes, int _nPlanes);
};

#endif
