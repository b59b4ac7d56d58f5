// The spatial hash of world objects: which objects may touch a box or a segment,
// without a scan of the object table. CWO_Hash folds the horizontal plane onto a
// square grid of cells that repeats across the world; an object is filed in every
// cell its horizontal box covers (at most 2 by 2, as objects filed in a grid are never
// wider than one cell). CWO_SpaceEnum holds a grid of small cells for small objects
// and one of large cells, with a list for over-size objects, for the rest. Height only
// enters the final box or segment test. Main thread only: an enumeration tags the
// records it reports, so two enumerations of one hash must never overlap.
#ifndef WSPACEENUM_H
#define WSPACEENUM_H

#include "MMath.h"
#include "MDA_ThinArray.h"

class CWObject_CoreData;

// Query records, read only. An object is a candidate when its object flags meet the
// object-flag mask, its intersection flags meet the intersection-flag mask or, in a
// hash with the notify option, its intersect-notify flags meet the notify mask.
struct CWO_HashQueryBox
{
	CVec3Dfp32 m_Min;
	CVec3Dfp32 m_Max;
	uint16 m_ObjectFlags = 0;
	uint16 m_ObjectIntersectFlags = 0;
	uint16 m_ObjectNotifyFlags = 0;
};

struct CWO_HashQueryLine
{
	CVec3Dfp32 m_P0;
	CVec3Dfp32 m_P1;
	uint16 m_ObjectFlags = 0;
	uint16 m_ObjectIntersectFlags = 0;
	uint16 m_ObjectNotifyFlags = 0;
};

class CWO_Hash
{
public:
	enum
	{
		MAXOBJECTS = 16383,         // four 16-bit links per object index
		OPTION_NOTIFY = 1u << 30,   // also test the intersect-notify flags
		OPTION_OVERSIZE = 1u << 31, // objects wider than a cell go to one list
		CELLCOUNT_MASK = (1u << 30) - 1,
		TAG = 0x8000,               // bit 15 of the first cell number while an enumeration runs
		MAXTRACESTEPS = 1024,
	};

	// Four cell numbers (0: corner unused) and the object.
	struct CObjectRecord
	{
		uint16 m_iCell[4];
		CWObject_CoreData* m_pObj;
	};

	int32 m_CellSize = 0;
	int32 m_Shift = 0;
	int32 m_ColumnMask = 0;
	int32 m_RowMask = 0;
	int32 m_Width = 0;
	int32 m_Height = 0;
	uint32 m_nCellsAndOptions = 0;
	fp32 m_CellSizeInv = 0.0f;
	fp32 m_WholeRowX = 0.0f;
	fp32 m_WholeRowY = 0.0f;
	TThinArray<uint32> m_lLinks;           // next link in the low 16 bits, previous in the high
	TThinArray<CObjectRecord> m_lObjects;
	TThinArray<uint16> m_lHeads;           // first link of each cell number, 0: empty
	// The enumeration each index was last tested by: an object filed in several cells
	// under one query is tested once, whether it was reported or not.
	TThinArray<uint32> m_lTested;
	uint32 m_TestStamp = 0;

	// Sizes every store for _nObjects indices and clears it; again re-sizes and drops
	// everything filed. More than 16,383 object indices do not fit the 16-bit links
	// and are refused with a CCException, as is a grid that is not a power of two.
	void Create(int _nCellsPerSide, int _Shift, int _nObjects, bool _bOverSize, bool _bNotify);
	// Files the object under its own index, by its physics box. The object must not be
	// filed already.
	void Insert(CWObject_CoreData* _pObj);
	// Unlinks every used corner of the index; harmless for an index not filed.
	void Remove(int _iObj);
	// Write at most _MaxRet indices to _piRet and return how many were written.
	int EnumerateBox(const CWO_HashQueryBox& _Box, uint16* _piRet, int _MaxRet);
	int EnumerateLine(const CWO_HashQueryLine& _Line, uint16* _piRet, int _MaxRet);

	int GetCellCount() const { return int(m_nCellsAndOptions & CELLCOUNT_MASK); }
	int GetNumObjects() const { return m_lObjects.Len(); }
	// Cell number of column x and row y (1 to the cell count); the over-size list is
	// the cell count plus 1.
	int GetCell(int _x, int _y) const { return _y * m_Width + _x + 1; }
	// The cell numbers an index is filed in, tags cleared (0: corner unused).
	int GetObjectCell(int _iObj, int _iCorner) const;

private:
	bool IndexValid(int _iObj, const char* _pWhere) const;
	void LinkCorner(int _iObj, int _iCorner, int _iCell);
	bool Candidate(const CObjectRecord& _Rec, uint16 _ObjectFlags, uint16 _IntersectFlags, uint16 _NotifyFlags) const;
	// Walks one cell's list with a query; answers false once the output is full.
	// TGeometryFirst runs the box or segment test before the flag test (for a test
	// cheaper than the flags' read).
	template <bool TGeometryFirst, class TTest>
	bool WalkCell(int _iCell, const TTest& _Test, uint16 _ObjectFlags, uint16 _IntersectFlags, uint16 _NotifyFlags,
		uint16* _piRet, int _MaxRet, int& _nRet);
	void UnTag(const uint16* _piRet, int _nRet);
	// Starts an enumeration: a new stamp for m_lTested.
	uint32 BeginEnumeration();
};

class CWO_SpaceEnum : public CReferenceCount
{
public:
	CWO_Hash m_Small; // 64 cells of 128 units per side
	CWO_Hash m_Large; // 32 cells of 512 units per side, with the over-size list

	~CWO_SpaceEnum();

	void Create(int _nObjects, bool _bNotify);
	// Removes the index from both hashes and files it in one: the small hash when the
	// larger horizontal extent, rounded, is at most 128.
	void Insert(CWObject_CoreData* _pObj);
	void Remove(int _iObj);
	// The small hash's results, then the large hash's into the rest of the array.
	int EnumerateBox(const CWO_HashQueryBox& _Box, uint16* _piRet, int _MaxRet);
	int EnumerateLine(const CWO_HashQueryLine& _Line, uint16* _piRet, int _MaxRet);
};

typedef TPtr<CWO_SpaceEnum> spCWO_SpaceEnum;

#endif
