// The spatial indices of the BSP model's vertex and plane adders (XWBSPWeld.h).
#include "XWBSPWeld.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace
{
// Grid coordinates are kept within this range so that cell arithmetic never overflows;
// entries beyond it go to the side list.
constexpr fp64 g_MaxCell = 1.0e9;

// Normals are unit length within this much (on the squared length) to be gridded.
constexpr fp64 g_UnitTolerance = 1.0e-12;

// Plane grid: normal components in unit cells centred on 0 and +-1 (so axial normals
// lie mid-cell, and a normal's reach crosses a border on few axes), distances in cells
// of 1 unit shifted off whole and eighth units.
constexpr fp64 g_NormalCells = 1.0;
constexpr fp64 g_NormalOffset = 0.5;
constexpr fp64 g_DistanceCell = 1.0;
constexpr fp64 g_DistanceOffset = 1.0 / 16.0;
// Two unit normals the plane test accepts (1 - cos < 0.0001) differ by less than
// sqrt(2 x 0.0001) = 0.014142 in each component.
constexpr fp64 g_NormalReach = 0.0142;
// A distance query wider than this many cells scans every plane instead.
constexpr int g_MaxDistanceCells = 64;

// Vertex grid: cells of a power of two from 32 x epsilon up to twice that, so that
// points on the power-of-two grids maps are drawn on lie mid-cell whatever the
// epsilon; rebuilt when a query's epsilon leaves [cell / 256, cell / 2].
constexpr fp64 g_VertexCellsPerEpsilon = 32.0;
constexpr fp64 g_DefaultVertexCell = 1.0 / 16.0;

// The power of two at or above _x (> 0).
fp64 PowerOfTwoAtLeast(fp64 _x)
{
	int Exp = 0;
	const fp64 m = std::frexp(_x, &Exp); // _x = m 2^Exp, m in [0.5, 1)
	return std::ldexp(1.0, (m == 0.5) ? Exp - 1 : Exp);
}

bool IsFinite(const CVec3Dfp64& _v)
{
	return std::isfinite(_v.x) && std::isfinite(_v.y) && std::isfinite(_v.z);
}
} // namespace

// ---------------------------------------------------------------------------------
// CXW_WeldSlots and the two cell tables
// ---------------------------------------------------------------------------------
void CXW_WeldSlots::ClearSlots()
{
	m_lSlots.clear();
	m_Mask = 0;
	m_Shift = 0;
	m_nCells = 0;
}

void CXW_WeldSlots::Grow()
{
	// Cells move, what they hold stays.
	std::vector<CSlot> lOld;
	lOld.swap(m_lSlots);
	m_lSlots.assign(lOld.empty() ? 1024 : lOld.size() * 2, CSlot{0, EMPTY});
	m_Mask = uint32(m_lSlots.size() - 1);
	m_Shift = uint32(32 - __builtin_ctzll(m_lSlots.size()));
	for (const CSlot& Slot : lOld)
		if (Slot.m_Head != EMPTY)
			m_lSlots[Locate(Slot.m_Hash)] = Slot;
}

void CXW_WeldCells::Clear()
{
	ClearSlots();
	m_liNext.clear();
}

void CXW_WeldCells::Link(int _iEntry, int _iOlder)
{
	if (m_liNext.size() <= size_t(_iEntry))
		m_liNext.resize(size_t(_iEntry) * 2 + 64, -1);
	m_liNext[_iEntry] = _iOlder;
}

// ---------------------------------------------------------------------------------
// CXW_WeldIndex
// ---------------------------------------------------------------------------------
void CXW_WeldIndex::Reset()
{
	ResetBase();
	m_Epsilon = -1.0;
	m_CellSize = 0.0;
	m_InvCellSize = 0.0;
}

void CXW_WeldIndex::Sync(const CVec3Dfp64* _pV, int _nV)
{
	if (_nV < m_nIndexed)
	{
		// The list was shortened behind the index: start over with the same grid.
		fp64 CellSize = m_CellSize;
		Reset();
		m_CellSize = CellSize;
		m_InvCellSize = 1.0 / CellSize;
	}
	for (int i = m_nIndexed; i < _nV; i++)
	{
		const CVec3Dfp64& v = _pV[i];
		if (!IsFinite(v))
			continue; // can never match
		int32 c[3];
		if (CellOf(v.x, c[0]) && CellOf(v.y, c[1]) && CellOf(v.z, c[2]))
			m_Cells.Add(CXW_WeldCells::Hash(c[0], c[1], c[2], 0), i);
		else
			m_liFar.push_back(i);
	}
	m_nIndexed = _nV;
}

int CXW_WeldIndex::Find(const CVec3Dfp64* _pV, int _nV, const CVec3Dfp64& _v, fp64 _Epsilon, int _iStart)
{
	if (_iStart < 0)
		_iStart = 0;
	if (_Epsilon != m_Epsilon || m_CellSize <= 0.0)
	{
		// A grid that fits the epsilon: a match lies at most one cell away on each axis.
		if (m_CellSize <= 0.0 || _Epsilon > m_CellSize * 0.5 || (_Epsilon > 0.0 && _Epsilon * 256.0 < m_CellSize))
		{
			fp64 CellSize = (_Epsilon > 0.0) ? PowerOfTwoAtLeast(_Epsilon * g_VertexCellsPerEpsilon)
											 : (m_CellSize > 0.0 ? m_CellSize : g_DefaultVertexCell);
			Reset();
			m_CellSize = CellSize;
			m_InvCellSize = 1.0 / CellSize;
		}
		m_Epsilon = _Epsilon;
		// In cell units, padded for the rounding of coordinates below the grid's limit.
		m_ReachCells = _Epsilon * m_InvCellSize + 1.0e-6;
	}
	if (m_nIndexed != _nV)
		Sync(_pV, _nV);

	auto Matches = [&](int _i) { return _pV[_i].AlmostEqual(_v, _Epsilon); };

	// The point's own cell on each axis, and the neighbour below or above when the point
	// lies within epsilon of that border.
	const fp64 c[3] = {_v.x * m_InvCellSize + OFFSET, _v.y * m_InvCellSize + OFFSET,
		_v.z * m_InvCellSize + OFFSET};
	const bool bGrid = c[0] > -g_MaxCell && c[0] < g_MaxCell && c[1] > -g_MaxCell && c[1] < g_MaxCell &&
					   c[2] > -g_MaxCell && c[2] < g_MaxCell;
	m_iPending = _nV;
	m_bPendingInGrid = bGrid;
	if (!bGrid)
	{
		// Beyond the grid's range: a plain scan keeps the answer exact.
		for (int i = _iStart; i < _nV; i++)
			if (Matches(i))
				return i;
		return -1;
	}
	// The point's own cell first, so that its slot loads while the reach is worked out.
	const int32 home[3] = {XW_WeldFloor(c[0]), XW_WeldFloor(c[1]), XW_WeldFloor(c[2])};
	m_PendingHash = CXW_WeldCells::Hash(home[0], home[1], home[2], 0);
	m_Cells.Prefetch(m_PendingHash);
	const fp64 R = m_ReachCells;
	int32 lo[3], hi[3];
	for (int a = 0; a < 3; a++)
	{
		const fp64 f = c[a] - fp64(home[a]);
		lo[a] = home[a] - int32(f < R);
		hi[a] = home[a] + int32(1.0 - f <= R);
	}
	m_Cells.Reserve();
	int iBest = INT_MAX;
	auto Visit = [&](int i) {
		if (i >= _iStart && i < iBest && Matches(i))
			iBest = i;
	};
	if (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2])
	{
		// The common case: the point's own cell alone.
		m_PendingSlot = m_Cells.Locate(m_PendingHash);
		m_Cells.ForEachAt(m_PendingSlot, Visit);
	}
	else
	{
		// The neighbours' slots are fetched together, then visited.
		uint32 lHash[8];
		int nCells = 0;
		for (int32 z = lo[2]; z <= hi[2]; z++)
			for (int32 y = lo[1]; y <= hi[1]; y++)
				for (int32 x = lo[0]; x <= hi[0]; x++)
				{
					lHash[nCells] = CXW_WeldCells::Hash(x, y, z, 0);
					m_Cells.Prefetch(lHash[nCells++]);
				}
		for (int i = 0; i < nCells; i++)
			m_Cells.ForEach(lHash[i], Visit);
		m_PendingSlot = m_Cells.Locate(m_PendingHash);
	}
	for (int i : m_liFar)
	{
		if (i >= iBest)
			break;
		if (i >= _iStart && Matches(i))
		{
			iBest = i;
			break;
		}
	}
	return (iBest == INT_MAX) ? -1 : iBest;
}

// ---------------------------------------------------------------------------------
// CXW_PlaneWeldIndex
// ---------------------------------------------------------------------------------
void CXW_PlaneWeldIndex::Reset()
{
	ResetBase();
	m_lFirstOfKind.clear();
}

inline bool CXW_PlaneWeldIndex::IsUnit(const CPlane3Dfp64& _Plane)
{
	return std::fabs(_Plane.n.LengthSqr() - 1.0) < g_UnitTolerance && std::isfinite(_Plane.d);
}

inline bool CXW_PlaneWeldIndex::KeyOf(const CVec3Dfp64& _n, fp64 _d, int32* _pKey)
{
	fp64 dc = _d / g_DistanceCell + g_DistanceOffset;
	if (!(dc > -g_MaxCell && dc < g_MaxCell))
		return false;
	for (int a = 0; a < 3; a++)
		_pKey[a] = XW_WeldFloor(_n.k[a] * g_NormalCells + g_NormalOffset);
	_pKey[3] = XW_WeldFloor(dc);
	return true;
}

void CXW_PlaneWeldIndex::Sync(const CPlane3Dfp64* _pPlanes, int _nPlanes)
{
	if (_nPlanes < m_nIndexed)
		Reset();
	if (m_nIndexed < 1)
		m_nIndexed = 1; // plane 0 is never a match
	for (int i = m_nIndexed; i < _nPlanes; i++)
	{
		const CPlane3Dfp64& P = _pPlanes[i];
		int32 k[4];
		if (IsUnit(P) && KeyOf(P.n, P.d, k))
			m_Cells.Add(CXW_WeldSlots::Hash(k[0], k[1], k[2], k[3]), i);
		else
			m_liFar.push_back(i); // other normals compare to everything
	}
	m_nIndexed = _nPlanes;
}

namespace
{
bool SameBits(const CPlane3Dfp64& _a, const CPlane3Dfp64& _b)
{
	return std::memcmp(&_a, &_b, sizeof(CPlane3Dfp64)) == 0;
}
} // namespace

int CXW_PlaneWeldIndex::Find(const CPlane3Dfp64* _pPlanes, int _nPlanes, const CPlane3Dfp64& _Plane)
{
	if (m_nIndexed != _nPlanes)
		Sync(_pPlanes, _nPlanes);
	m_iPending = _nPlanes;
	m_bPendingInGrid = false;
	auto Scan = [&]() {
		for (int i = 1; i < _nPlanes; i++)
			if (XW_PlanesAlmostEqual(_Plane, _pPlanes[i]))
				return i;
		return -1;
	};
	// The query's own cell first, so that its slot loads while the reach is worked out.
	int32 Lo[4], Hi[4], Home[4];
	if (!IsUnit(_Plane) || !KeyOf(_Plane.n, _Plane.d, Home))
		return Scan();
	m_PendingHash = CXW_WeldSlots::Hash(Home[0], Home[1], Home[2], Home[3]);
	m_Cells.Prefetch(m_PendingHash);

	// An accepted unit plane has each normal component within g_NormalReach of the
	// query's, and with c = n.n' in (1 - 0.0001, 1] its distance d' lies within 0.0001 of
	// d c: from d - 0.0001 |d| - 0.0001 to d + 0.0001 for a positive d, mirrored for a
	// negative one (padded for normals that are unit length within rounding).
	const fp64 Abs = std::fabs(_Plane.d);
	const fp64 Slop = 1.0e-7 + Abs * 1.0e-9;
	const fp64 Tilt = 1.0001e-4 * Abs;
	const fp64 Below = 1.0e-4 + Tilt * fp64(_Plane.d > 0.0) + Slop; // no branch on the sign
	const fp64 Above = 1.0e-4 + Tilt * fp64(_Plane.d < 0.0) + Slop;
	const fp64 dc = _Plane.d / g_DistanceCell + g_DistanceOffset;
	const fp64 nReach = g_NormalReach * g_NormalCells;
	for (int a = 0; a < 3; a++)
	{
		const fp64 f = (_Plane.n.k[a] * g_NormalCells + g_NormalOffset) - fp64(Home[a]);
		Lo[a] = Home[a] - int32(f < nReach);
		Hi[a] = Home[a] + int32(1.0 - f <= nReach);
	}
	Lo[3] = XW_WeldFloor(dc - Below / g_DistanceCell);
	Hi[3] = XW_WeldFloor(dc + Above / g_DistanceCell);
	if (Hi[3] - Lo[3] > g_MaxDistanceCells)
		return Scan();
	m_bPendingInGrid = true;
	m_Cells.Reserve();
	m_PendingSlot = m_Cells.Locate(m_PendingHash);

	int iBest = INT_MAX;
	auto Visit = [&](int i) {
		const fp64 dd = _pPlanes[i].d - _Plane.d;
		if (i < iBest && dd >= -Below && dd <= Above && XW_PlanesAlmostEqual(_Plane, _pPlanes[i]))
			iBest = i;
	};
	// The query's own cell first. A plane of the query's very bits that no earlier
	// plane accepts, and that accepts the query, is the answer: every plane before it
	// rejects the query as it rejected that plane.
	if (m_Cells.FindAt(m_PendingSlot, [&](int i) {
			Visit(i);
			return iBest == i && SameBits(_pPlanes[i], _Plane) && IsFirstOfKind(i);
		}))
		return iBest;
	if (Lo[0] != Hi[0] || Lo[1] != Hi[1] || Lo[2] != Hi[2] || Lo[3] != Hi[3])
	{
		// The slots of up to 8 neighbour cells are fetched together before any is
		// visited; cells of the home cell's hash share its slot, visited already.
		uint32 lHash[8];
		int nHash = 0;
		auto Flush = [&] {
			for (int i = 0; i < nHash; i++)
				m_Cells.ForEach(lHash[i], Visit);
			nHash = 0;
		};
		for (int32 d = Lo[3]; d <= Hi[3]; d++)
			for (int32 z = Lo[2]; z <= Hi[2]; z++)
				for (int32 y = Lo[1]; y <= Hi[1]; y++)
					for (int32 x = Lo[0]; x <= Hi[0]; x++)
					{
						const uint32 Hash = CXW_WeldSlots::Hash(x, y, z, d);
						if (Hash == m_PendingHash)
							continue;
						if (nHash == 8)
							Flush();
						lHash[nHash] = Hash;
						m_Cells.Prefetch(lHash[nHash++]);
					}
		Flush();
	}
	for (int i : m_liFar)
	{
		if (i >= iBest)
			break;
		if (XW_PlanesAlmostEqual(_Plane, _pPlanes[i]))
		{
			iBest = i;
			break;
		}
	}
	return (iBest == INT_MAX) ? -1 : iBest;
}
