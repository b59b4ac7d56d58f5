#include "WSpaceEnum.h"
#include "WClass.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <algorithm>

#include <cmath>

namespace
{
// The floor of a world or cell coordinate as a cell coordinate before masking. Values
// far outside any world (and NaN) give 0; the caller's box or line test still rules.
inline int32 FloorCoord(fp64 _x)
{
	const fp64 f = std::floor(_x);
	return (f > -1073741824.0 && f < 1073741824.0) ? int32(f) : 0;
}

inline uint16 LinkNext(uint32 _Link) { return uint16(_Link & 0xffff); }
inline uint16 LinkPrev(uint32 _Link) { return uint16(_Link >> 16); }
inline uint32 MakeLink(uint32 _Next, uint32 _Prev) { return (_Next & 0xffff) | (_Prev << 16); }
} // namespace

void CWO_Hash::Create(int _nCellsPerSide, int _Shift, int _nObjects, bool _bOverSize, bool _bNotify)
{
	if (_nObjects < 0 || _nObjects > int(MAXOBJECTS))
		ThrowError_static("CWO_Hash::Create",
			CStr("Too many objects for the spatial hash: %d (at most %d, as four 16-bit links per object must "
				 "fit). Lower the world's object capacity.",
				_nObjects, int(MAXOBJECTS))
				.Str());
	if (_nCellsPerSide <= 0 || (_nCellsPerSide & (_nCellsPerSide - 1)) || _nCellsPerSide * _nCellsPerSide > 65534 ||
		_Shift < 0 || _Shift > 24)
		ThrowError_static("CWO_Hash::Create",
			CStr("Invalid grid: %d cells per side (a power of two, at most 255 squared cells), shift %d.",
				_nCellsPerSide, _Shift)
				.Str());

	m_Shift = _Shift;
	m_CellSize = 1 << _Shift;
	m_ColumnMask = m_RowMask = _nCellsPerSide - 1;
	m_Width = m_Height = _nCellsPerSide;
	m_nCellsAndOptions = uint32(m_Width * m_Height) | (_bNotify ? OPTION_NOTIFY : 0u) | (_bOverSize ? OPTION_OVERSIZE : 0u);
	m_CellSizeInv = 1.0f / fp32(m_CellSize);
	m_WholeRowX = fp32(m_CellSize) * fp32(m_Width - 2);
	m_WholeRowY = fp32(m_CellSize) * fp32(m_Height - 2);

	m_lLinks.SetLen(_nObjects * 4);
	m_lObjects.SetLen(_nObjects);
	m_lHeads.SetLen(GetCellCount() + 2);
	m_lTested.SetLen(_nObjects);
	m_TestStamp = 0;
	if (_nObjects)
	{
		memset(m_lTested.GetBasePtr(), 0, sizeof(uint32) * size_t(_nObjects));
		memset(m_lLinks.GetBasePtr(), 0, sizeof(uint32) * size_t(_nObjects) * 4);
		memset(m_lObjects.GetBasePtr(), 0, sizeof(CObjectRecord) * size_t(_nObjects));
	}
	memset(m_lHeads.GetBasePtr(), 0, sizeof(uint16) * size_t(GetCellCount() + 2));
}

bool CWO_Hash::IndexValid(int _iObj, const char* _pWhere) const
{
	if (_iObj > 0 && _iObj < m_lObjects.Len())
		return true;
	MRTC_AssertReport(CStr("%s: object index %d outside 1 to %d (or the hash is not created).", _pWhere, _iObj,
		m_lObjects.Len() - 1)
						  .Str());
	return false;
}

int CWO_Hash::GetObjectCell(int _iObj, int _iCorner) const
{
	if (_iObj <= 0 || _iObj >= m_lObjects.Len() || _iCorner < 0 || _iCorner > 3)
		return 0;
	return m_lObjects[_iObj].m_iCell[_iCorner] & ~uint16(TAG);
}

void CWO_Hash::LinkCorner(int _iObj, int _iCorner, int _iCell)
{
	uint32* pLinks = m_lLinks.GetBasePtr();
	uint16* pHeads = m_lHeads.GetBasePtr();
	const uint32 iLink = uint32(_iObj * 4 + _iCorner);
	const uint16 iHead = pHeads[_iCell];
	m_lObjects[_iObj].m_iCell[_iCorner] = uint16(_iCell);
	pLinks[iLink] = MakeLink(iHead, 0);
	if (iHead)
		pLinks[iHead] = MakeLink(LinkNext(pLinks[iHead]), iLink);
	pHeads[_iCell] = uint16(iLink);
}

void CWO_Hash::Insert(CWObject_CoreData* _pObj)
{
	const int iObj = _pObj ? int(_pObj->m_iObject) : 0;
	if (!IndexValid(iObj, "CWO_Hash::Insert"))
		return;
	m_lObjects[iObj].m_pObj = _pObj;
	const CBox3Dfp32& Box = _pObj->m_PhysAbsBoundBox;

	if (m_nCellsAndOptions & OPTION_OVERSIZE)
	{
		const int32 wx = M_RoundToInt(Box.m_Max.k[0] - Box.m_Min.k[0] + 0.5f);
		const int32 wy = M_RoundToInt(Box.m_Max.k[1] - Box.m_Min.k[1] + 0.5f);
		const fp32 w = std::max(Box.m_Max.k[0] - Box.m_Min.k[0], Box.m_Max.k[1] - Box.m_Min.k[1]);
		// A box too large (or not finite) to be rounded goes to the list as well.
		if (!(w <= 1.0e9f) || std::max(wx, wy) > m_CellSize)
		{
			LinkCorner(iObj, 0, GetCellCount() + 1);
			return;
		}
	}

	// Floor (not truncation toward zero), so cells left of the origin are the cells the
	// queries visit; the 0.001 keeps a box that ends on a cell border out of the next.
	const int x1 = (FloorCoord(fp64(Box.m_Min.k[0]) + 0.001) >> m_Shift) & m_ColumnMask;
	const int y1 = (FloorCoord(fp64(Box.m_Min.k[1]) + 0.001) >> m_Shift) & m_RowMask;
	const int x2 = (FloorCoord(fp64(Box.m_Max.k[0]) - 0.001) >> m_Shift) & m_ColumnMask;
	const int y2 = (FloorCoord(fp64(Box.m_Max.k[1]) - 0.001) >> m_Shift) & m_RowMask;

	LinkCorner(iObj, 0, GetCell(x1, y1));
	if (x1 == x2)
	{
		if (y2 != y1)
			LinkCorner(iObj, 1, GetCell(x1, y2));
	}
	else if (y2 != y1)
	{
		LinkCorner(iObj, 1, GetCell(x1, y2));
		LinkCorner(iObj, 2, GetCell(x2, y1));
		LinkCorner(iObj, 3, GetCell(x2, y2));
	}
	else
		LinkCorner(iObj, 1, GetCell(x2, y1));
}

void CWO_Hash::Remove(int _iObj)
{
	if (!IndexValid(_iObj, "CWO_Hash::Remove"))
		return;
	CObjectRecord& Rec = m_lObjects[_iObj];
	uint32* pLinks = m_lLinks.GetBasePtr();
	uint16* pHeads = m_lHeads.GetBasePtr();
	for (int c = 0; c < 4; c++)
	{
		const int iCell = Rec.m_iCell[c] & ~uint16(TAG);
		if (!iCell)
			continue;
		const uint32 iLink = uint32(_iObj * 4 + c);
		const uint16 iNext = LinkNext(pLinks[iLink]);
		const uint16 iPrev = LinkPrev(pLinks[iLink]);
		if (iPrev)
			pLinks[iPrev] = MakeLink(iNext, LinkPrev(pLinks[iPrev]));
		else
			pHeads[iCell] = iNext;
		if (iNext)
			pLinks[iNext] = MakeLink(LinkNext(pLinks[iNext]), iPrev);
		pLinks[iLink] = 0;
		Rec.m_iCell[c] = 0;
	}
}

inline bool CWO_Hash::Candidate(const CObjectRecord& _Rec, uint16 _ObjectFlags, uint16 _IntersectFlags,
	uint16 _NotifyFlags) const
{
	const CWO_PhysicsState& Phys = _Rec.m_pObj->m_PhysState;
	if ((_ObjectFlags & Phys.m_ObjectFlags) || (_IntersectFlags & Phys.m_ObjectIntersectFlags))
		return true;
	// Only the world server's hash has the notify option, and its objects are server
	// objects.
	return (m_nCellsAndOptions & OPTION_NOTIFY) &&
		   (_NotifyFlags & static_cast<const CWObject*>(_Rec.m_pObj)->m_IntersectNotifyFlags);
}

template <bool TGeometryFirst, class TTest>
bool CWO_Hash::WalkCell(int _iCell, const TTest& _Test, uint16 _ObjectFlags, uint16 _IntersectFlags,
	uint16 _NotifyFlags, uint16* _piRet, int _MaxRet, int& _nRet)
{
	const uint32* pLinks = m_lLinks.GetBasePtr();
	CObjectRecord* pRecs = m_lObjects.GetBasePtr();
	uint32* pTested = m_lTested.GetBasePtr();
	const uint32 Stamp = m_TestStamp;
	uint16 iLink = m_lHeads.GetBasePtr()[_iCell];
	// Counted in a local: the stores of the loop could otherwise alias the count.
	int nRet = _nRet;
	while (iLink)
	{
		const uint16 iNext = LinkNext(pLinks[iLink]);
		const int iObj = iLink >> 2;
		// The objects live apart from the hash: ask for the next one's box while this
		// one is tested.
		if (iNext)
			__builtin_prefetch(&pRecs[iNext >> 2].m_pObj->m_PhysAbsBoundBox);
		// An object tested already under another corner is passed over: the test
		// answers the same here. With the cheap box test the box is tested either way
		// and the stamp joins the answer without a branch, as whether an object was
		// met before is as unpredictable as the test.
		const bool bFresh = pTested[iObj] != Stamp;
		if (!TGeometryFirst && !bFresh)
		{
			iLink = iNext;
			continue;
		}
		pTested[iObj] = Stamp;
		CObjectRecord& Rec = pRecs[iObj];
		// An object this enumeration reported is stamped too, so its tag needs no
		// reading here.
		const bool bHit = TGeometryFirst
							  ? bool(int(bFresh) & int(_Test(Rec.m_pObj->m_PhysAbsBoundBox))) &&
									Candidate(Rec, _ObjectFlags, _IntersectFlags, _NotifyFlags)
							  : Candidate(Rec, _ObjectFlags, _IntersectFlags, _NotifyFlags) &&
									_Test(Rec.m_pObj->m_PhysAbsBoundBox);
		if (bHit)
		{
			if (nRet >= _MaxRet)
			{
				_nRet = nRet;
				return false;
			}
			Rec.m_iCell[0] |= TAG;
			_piRet[nRet++] = uint16(iObj);
		}
		iLink = iNext;
	}
	_nRet = nRet;
	return true;
}

void CWO_Hash::UnTag(const uint16* _piRet, int _nRet)
{
	CObjectRecord* pRecs = m_lObjects.GetBasePtr();
	for (int i = 0; i < _nRet; i++)
		pRecs[_piRet[i]].m_iCell[0] &= ~uint16(TAG);
}

uint32 CWO_Hash::BeginEnumeration()
{
	if (++m_TestStamp == 0)
	{
		// The stamp wrapped: forget every old one.
		if (m_lTested.Len())
			memset(m_lTested.GetBasePtr(), 0, sizeof(uint32) * size_t(m_lTested.Len()));
		m_TestStamp = 1;
	}
	return m_TestStamp;
}

int CWO_Hash::EnumerateBox(const CWO_HashQueryBox& _Box, uint16* _piRet, int _MaxRet)
{
	MRTC_ProfileScope Scope("CWO_Hash::EnumerateBox");
	if (!m_lHeads.Len())
	{
		MRTC_AssertReport("CWO_Hash::EnumerateBox: the hash is not created.");
		return 0;
	}
	const CVec3Dfp32 QMin = _Box.m_Min, QMax = _Box.m_Max;
	// The query's corners by value, so they stay in registers over the walk.
	const fp32 q0 = QMin.k[0], q1 = QMin.k[1], q2 = QMin.k[2], q3 = QMax.k[0], q4 = QMax.k[1], q5 = QMax.k[2];
	auto Test = [q0, q1, q2, q3, q4, q5](const CBox3Dfp32& _B) {
		// Without branches: which corner rules an object out is unpredictable.
		return bool(int(_B.m_Min.k[0] <= q3) & int(_B.m_Min.k[1] <= q4) & int(_B.m_Min.k[2] <= q5) &
					int(_B.m_Max.k[0] >= q0) & int(_B.m_Max.k[1] >= q1) & int(_B.m_Max.k[2] >= q2));
	};
	BeginEnumeration();
	int nRet = 0;
	const uint16 OF = _Box.m_ObjectFlags, IF = _Box.m_ObjectIntersectFlags, NF = _Box.m_ObjectNotifyFlags;
	if ((m_nCellsAndOptions & OPTION_OVERSIZE) &&
		!WalkCell<true>(GetCellCount() + 1, Test, OF, IF, NF, _piRet, _MaxRet, nRet))
	{
		UnTag(_piRet, nRet);
		return nRet;
	}

	// The cells under the query, widened by the 0.001 of the filing so a box that
	// touches an object ending on a cell border still finds it.
	int x1 = 0, x2 = m_Width - 1, y1 = 0, y2 = m_Height - 1;
	if (!(QMax.k[0] - QMin.k[0] > m_WholeRowX))
	{
		x1 = (FloorCoord(fp64(QMin.k[0]) - 0.001) >> m_Shift) & m_ColumnMask;
		x2 = (FloorCoord(fp64(QMax.k[0]) + 0.001) >> m_Shift) & m_ColumnMask;
	}
	if (!(QMax.k[1] - QMin.k[1] > m_WholeRowY))
	{
		y1 = (FloorCoord(fp64(QMin.k[1]) - 0.001) >> m_Shift) & m_RowMask;
		y2 = (FloorCoord(fp64(QMax.k[1]) + 0.001) >> m_Shift) & m_RowMask;
	}
	for (int y = y1;; y = (y + 1) & m_RowMask)
	{
		for (int x = x1;; x = (x + 1) & m_ColumnMask)
		{
			if (!WalkCell<true>(GetCell(x, y), Test, OF, IF, NF, _piRet, _MaxRet, nRet))
			{
				UnTag(_piRet, nRet);
				return nRet;
			}
			if (x == x2)
				break;
		}
		if (y == y2)
			break;
	}
	UnTag(_piRet, nRet);
	return nRet;
}

int CWO_Hash::EnumerateLine(const CWO_HashQueryLine& _Line, uint16* _piRet, int _MaxRet)
{
	MRTC_ProfileScope Scope("CWO_Hash::EnumerateLine");
	if (!m_lHeads.Len())
	{
		MRTC_AssertReport("CWO_Hash::EnumerateLine: the hash is not created.");
		return 0;
	}
	const CVec3Dfp32 P0 = _Line.m_P0, P1 = _Line.m_P1;
	auto Test = [&P0, &P1](const CBox3Dfp32& _B) { return _B.IntersectLine(P0, P1); };
	BeginEnumeration();
	int nRet = 0;
	const uint16 OF = _Line.m_ObjectFlags, IF = _Line.m_ObjectIntersectFlags, NF = _Line.m_ObjectNotifyFlags;
	if ((m_nCellsAndOptions & OPTION_OVERSIZE) &&
		!WalkCell<false>(GetCellCount() + 1, Test, OF, IF, NF, _piRet, _MaxRet, nRet))
	{
		UnTag(_piRet, nRet);
		return nRet;
	}

	const fp64 Inv = m_CellSizeInv;
	const fp64 sx = fp64(P0.k[0]) * Inv, sy = fp64(P0.k[1]) * Inv;
	const fp64 ex = fp64(P1.k[0]) * Inv, ey = fp64(P1.k[1]) * Inv;
	const fp64 dx = ex - sx, dy = ey - sy;
	bool bFull = false;
	auto Visit = [&](int _Col, int _Row) {
		if (!bFull && !WalkCell<false>(GetCell(_Col & m_ColumnMask, _Row & m_RowMask), Test, OF, IF, NF, _piRet, _MaxRet, nRet))
			bFull = true;
	};

	if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(sx) > 1.0e9 || std::fabs(sy) > 1.0e9)
	{
		ConsoleWriteL(CStr("(CWO_Hash::EnumerateLine) Invalid trace %s - %s", P0.GetString().Str(), P1.GetString().Str()));
		UnTag(_piRet, nRet);
		return nRet;
	}
	if (dx == 0.0 && dy == 0.0)
		Visit(FloorCoord(sx), FloorCoord(sy));
	else
	{
		// Walk the main axis one cell at a time. Each step visits the cells where the
		// line enters and leaves the row (or column) of the main axis; the line's
		// slope is at most 1 there, so that is every cell it crosses.
		const bool bMainY = std::fabs(dy) > std::fabs(dx);
		const fp64 ms = bMainY ? sy : sx, me = bMainY ? ey : ex;
		const fp64 os = bMainY ? sx : sy;
		const fp64 dm = bMainY ? dy : dx, dother = bMainY ? dx : dy;
		const fp64 Slope = dother / std::fabs(dm);
		const int r0 = FloorCoord(ms), r1 = FloorCoord(me);
		const int Step = dm > 0.0 ? 1 : -1;
		// Where the line crosses the border it enters the first row through: the lower
		// one when it steps up, the upper one when it steps down (by the direction, so
		// a line that stays within one row is covered as well).
		fp64 Entry = (Step > 0) ? os + (fp64(r0) - ms) * Slope : os - (fp64(r0) + 1.0 - ms) * Slope;
		int nSteps = 0;
		for (int r = r0;;)
		{
			const int cEnter = FloorCoord(Entry);
			const int cLeave = FloorCoord(Entry + Slope);
			if (bMainY)
			{
				Visit(cEnter, r);
				if (cLeave != cEnter)
					Visit(cLeave, r);
			}
			else
			{
				Visit(r, cEnter);
				if (cLeave != cEnter)
					Visit(r, cLeave);
			}
			Entry += Slope;
			if (bFull || r == r1)
				break;
			r += Step;
			if (++nSteps > int(MAXTRACESTEPS))
			{
				ConsoleWriteL(
					CStr("(CWO_Hash::EnumerateLine) Invalid trace %s - %s", P0.GetString().Str(), P1.GetString().Str()));
				break;
			}
		}
	}
	UnTag(_piRet, nRet);
	return nRet;
}

// ---------------------------------------------------------------------------------
CWO_SpaceEnum::~CWO_SpaceEnum() = default;

void CWO_SpaceEnum::Create(int _nObjects, bool _bNotify)
{
	m_Small.Create(64, 7, _nObjects, false, _bNotify);
	m_Large.Create(32, 9, _nObjects, true, _bNotify);
}

void CWO_SpaceEnum::Insert(CWObject_CoreData* _pObj)
{
	if (!_pObj)
		return;
	const int iObj = _pObj->m_iObject;
	m_Small.Remove(iObj);
	m_Large.Remove(iObj);
	if (iObj <= 0 || iObj >= m_Small.GetNumObjects())
		return;
	const CBox3Dfp32& Box = _pObj->m_PhysAbsBoundBox;
	const fp32 w = std::max(Box.m_Max.k[0] - Box.m_Min.k[0], Box.m_Max.k[1] - Box.m_Min.k[1]);
	if (w <= 1.0e9f && fp32(M_RoundToInt(w)) < 128.001f)
		m_Small.Insert(_pObj);
	else
		m_Large.Insert(_pObj);
}

void CWO_SpaceEnum::Remove(int _iObj)
{
	m_Small.Remove(_iObj);
	m_Large.Remove(_iObj);
}

int CWO_SpaceEnum::EnumerateBox(const CWO_HashQueryBox& _Box, uint16* _piRet, int _MaxRet)
{
	const int n = m_Small.EnumerateBox(_Box, _piRet, _MaxRet);
	return n + m_Large.EnumerateBox(_Box, _piRet + n, _MaxRet - n);
}

int CWO_SpaceEnum::EnumerateLine(const CWO_HashQueryLine& _Line, uint16* _piRet, int _MaxRet)
{
	const int n = m_Small.EnumerateLine(_Line, _piRet, _MaxRet);
	return n + m_Large.EnumerateLine(_Line, _piRet + n, _MaxRet - n);
}
