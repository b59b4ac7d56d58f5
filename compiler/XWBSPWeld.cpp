// The spatial indices of the BSP model's vertex and plane adders (XWBSPWeld.h).
#include "XWBSPWeld.h"

#include <climits>
#include <cmath>

namespace
{
// Grid coordinates are kept within this range so that cell arithmetic never overflows;
// entries beyond it go to the side list.
constexpr fp64 g_MaxCell = 1.0e9;

// Normals are unit length within this much (on the squared length) to be gridded.
constexpr fp64 g_UnitTolerance = 1.0e-12;

// Plane grid: normal components in cells of 1/8, distances in cells of 1 unit.
constexpr fp64 g_NormalCells = 8.0;
constexpr fp64 g_DistanceCell = 1.0;
// Two unit normals the plane test accepts (1 - cos < 0.0001) differ by less than
// sqrt(2 x 0.0001) = 0.014142 in each component.
constexpr fp64 g_NormalReach = 0.0142;
// A distance query wider than this many cells scans every plane instead.
constexpr int g_MaxDistanceCells = 64;

// Vertex grid: cells of 32 x epsilon; rebuilt when a query's epsilon leaves
// [cell / 256, cell / 2].
constexpr fp64 g_VertexCellsPerEpsilon = 32.0;
constexpr fp64 g_DefaultVertexCell = 1.0 / 16.0;

bool IsFinite(const CVec3Dfp64& _v)
{
	return std::isfinite(_v.x) && std::isfinite(_v.y) && std::isfinite(_v.z);
}
} // namespace

// ---------------------------------------------------------------------------------
// CXW_WeldCells
// ---------------------------------------------------------------------------------
void CXW_WeldCells::Clear()
{
	m_lSlots.clear();
	m_liNext.clear();
	m_nUsed = 0;
}

uint32 CXW_WeldCells::Hash(const CKey& _Key)
{
	uint64 h = uint64(uint32(_Key.k[0])) * 0x9E3779B97F4A7C15ull;
	h ^= uint64(uint32(_Key.k[1])) * 0xC2B2AE3D27D4EB4Full;
	h ^= uint64(uint32(_Key.k[2])) * 0x165667B19E3779F9ull;
	h ^= uint64(uint32(_Key.k[3])) * 0xD6E8FEB86659FD93ull;
	h ^= h >> 29;
	return uint32(h ^ (h >> 32));
}

void CXW_WeldCells::ReserveEntries(int _nEntries)
{
	if (int(m_liNext.size()) < _nEntries)
		m_liNext.resize(size_t(_nEntries) + size_t(_nEntries) / 2 + 16, -1);
}

void CXW_WeldCells::Grow()
{
	std::vector<CSlot> lOld;
	lOld.swap(m_lSlots);
	size_t nSlots = lOld.empty() ? 1024 : lOld.size() * 2;
	CSlot Empty;
	Empty.m_iHead = -1;
	Empty.m_iTail = -1;
	Empty.m_Key = CKey{{0, 0, 0, 0}};
	m_lSlots.assign(nSlots, Empty);
	const size_t Mask = nSlots - 1;
	for (const CSlot& Slot : lOld)
	{
		if (Slot.m_iHead < 0)
			continue;
		size_t i = Hash(Slot.m_Key) & Mask;
		while (m_lSlots[i].m_iHead >= 0)
			i = (i + 1) & Mask;
		m_lSlots[i] = Slot;
	}
}

void CXW_WeldCells::Add(const CKey& _Key, int _iEntry)
{
	if (size_t(m_nUsed + 1) * 2 > m_lSlots.size())
		Grow();
	ReserveEntries(_iEntry + 1);
	m_liNext[_iEntry] = -1;
	const size_t Mask = m_lSlots.size() - 1;
	size_t i = Hash(_Key) & Mask;
	while (true)
	{
		CSlot& Slot = m_lSlots[i];
		if (Slot.m_iHead < 0)
		{
			Slot.m_Key = _Key;
			Slot.m_iHead = _iEntry;
			Slot.m_iTail = _iEntry;
			m_nUsed++;
			return;
		}
		if (Slot.m_Key == _Key)
		{
			m_liNext[Slot.m_iTail] = _iEntry;
			Slot.m_iTail = _iEntry;
			return;
		}
		i = (i + 1) & Mask;
	}
}

int CXW_WeldCells::First(const CKey& _Key) const
{
	if (m_lSlots.empty())
		return -1;
	const size_t Mask = m_lSlots.size() - 1;
	size_t i = Hash(_Key) & Mask;
	while (true)
	{
		const CSlot& Slot = m_lSlots[i];
		if (Slot.m_iHead < 0)
			return -1;
		if (Slot.m_Key == _Key)
			return Slot.m_iHead;
		i = (i + 1) & Mask;
	}
}

// ---------------------------------------------------------------------------------
// CXW_WeldIndex
// ---------------------------------------------------------------------------------
void CXW_WeldIndex::Reset()
{
	m_Cells.Clear();
	m_liFar.clear();
	m_nIndexed = 0;
	m_CellSize = 0.0;
	m_InvCellSize = 0.0;
}

bool CXW_WeldIndex::CellOf(fp64 _x, int32& _c) const
{
	fp64 c = std::floor(_x * m_InvCellSize);
	if (!(c > -g_MaxCell && c < g_MaxCell))
		return false;
	_c = int32(c);
	return true;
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
	m_Cells.ReserveEntries(_nV);
	for (int i = m_nIndexed; i < _nV; i++)
	{
		const CVec3Dfp64& v = _pV[i];
		if (!IsFinite(v))
			continue; // can never match
		CXW_WeldCells::CKey Key{{0, 0, 0, 0}};
		if (CellOf(v.x, Key.k[0]) && CellOf(v.y, Key.k[1]) && CellOf(v.z, Key.k[2]))
			m_Cells.Add(Key, i);
		else
			m_liFar.push_back(i);
	}
	m_nIndexed = _nV;
}

int CXW_WeldIndex::Find(const CVec3Dfp64* _pV, int _nV, const CVec3Dfp64& _v, fp64 _Epsilon, int _iStart)
{
	if (_iStart < 0)
		_iStart = 0;
	// A grid that fits the epsilon: a match lies at most one cell away on each axis.
	fp64 WantCell = (_Epsilon > 0.0) ? _Epsilon * g_VertexCellsPerEpsilon : (m_CellSize > 0.0 ? m_CellSize : g_DefaultVertexCell);
	if (m_CellSize <= 0.0 || _Epsilon > m_CellSize * 0.5 || (_Epsilon > 0.0 && _Epsilon * 256.0 < m_CellSize))
	{
		Reset();
		m_CellSize = WantCell;
		m_InvCellSize = 1.0 / WantCell;
	}
	Sync(_pV, _nV);

	int iBest = INT_MAX;
	auto Matches = [&](int _i) { return _pV[_i].AlmostEqual(_v, _Epsilon); };

	// Padding covers the rounding of v +- epsilon.
	int32 lo[3], hi[3];
	bool bGrid = true;
	for (int a = 0; a < 3 && bGrid; a++)
	{
		fp64 Pad = _Epsilon + (std::fabs(_v.k[a]) + 1.0) * 1.0e-12;
		bGrid = CellOf(_v.k[a] - Pad, lo[a]) && CellOf(_v.k[a] + Pad, hi[a]);
	}
	if (!bGrid)
	{
		// Near the grid's range limit: a plain scan keeps the answer exact.
		for (int i = _iStart; i < _nV; i++)
			if (Matches(i))
				return i;
		return -1;
	}

	CXW_WeldCells::CKey Key{{0, 0, 0, 0}};
	for (Key.k[2] = lo[2]; Key.k[2] <= hi[2]; Key.k[2]++)
		for (Key.k[1] = lo[1]; Key.k[1] <= hi[1]; Key.k[1]++)
			for (Key.k[0] = lo[0]; Key.k[0] <= hi[0]; Key.k[0]++)
				for (int i = m_Cells.First(Key); i >= 0 && i < iBest; i = m_Cells.Next(i))
					if (i >= _iStart && Matches(i))
					{
						iBest = i;
						break;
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
	m_Cells.Clear();
	m_liFar.clear();
	m_nIndexed = 0;
}

bool CXW_PlaneWeldIndex::IsUnit(const CPlane3Dfp64& _Plane)
{
	return std::fabs(_Plane.n.LengthSqr() - 1.0) < g_UnitTolerance && std::isfinite(_Plane.d);
}

bool CXW_PlaneWeldIndex::KeyOf(const CVec3Dfp64& _n, fp64 _d, CXW_WeldCells::CKey& _Key)
{
	fp64 dc = std::floor(_d / g_DistanceCell);
	if (!(dc > -g_MaxCell && dc < g_MaxCell))
		return false;
	for (int a = 0; a < 3; a++)
		_Key.k[a] = int32(std::floor(_n.k[a] * g_NormalCells));
	_Key.k[3] = int32(dc);
	return true;
}

void CXW_PlaneWeldIndex::Sync(const CPlane3Dfp64* _pPlanes, int _nPlanes)
{
	if (_nPlanes < m_nIndexed)
		Reset();
	if (m_nIndexed < 1)
		m_nIndexed = 1; // plane 0 is never a match
	m_Cells.ReserveEntries(_nPlanes);
	for (int i = m_nIndexed; i < _nPlanes; i++)
	{
		const CPlane3Dfp64& P = _pPlanes[i];
		CXW_WeldCells::CKey Key{{0, 0, 0, 0}};
		if (IsUnit(P) && KeyOf(P.n, P.d, Key))
			m_Cells.Add(Key, i);
		else
			m_liFar.push_back(i); // other normals compare to everything
	}
	m_nIndexed = _nPlanes;
}

int CXW_PlaneWeldIndex::Find(const CPlane3Dfp64* _pPlanes, int _nPlanes, const CPlane3Dfp64& _Plane,
	bool (*_Test)(const CPlane3Dfp64&, const CPlane3Dfp64&))
{
	Sync(_pPlanes, _nPlanes);
	auto Scan = [&]() {
		for (int i = 1; i < _nPlanes; i++)
			if (_Test(_Plane, _pPlanes[i]))
				return i;
		return -1;
	};
	if (!IsUnit(_Plane))
		return Scan();

	// An accepted unit plane has each normal component within g_NormalReach and its
	// distance within 0.0001 (1 + |d|) of the query's.
	fp64 Reach = 1.0e-4 * (1.0 + std::fabs(_Plane.d)) * 1.001 + 1.0e-12;
	CXW_WeldCells::CKey Lo{{0, 0, 0, 0}}, Hi{{0, 0, 0, 0}};
	CVec3Dfp64 nLo(_Plane.n.x - g_NormalReach, _Plane.n.y - g_NormalReach, _Plane.n.z - g_NormalReach);
	CVec3Dfp64 nHi(_Plane.n.x + g_NormalReach, _Plane.n.y + g_NormalReach, _Plane.n.z + g_NormalReach);
	if (!KeyOf(nLo, _Plane.d - Reach, Lo) || !KeyOf(nHi, _Plane.d + Reach, Hi) || Hi.k[3] - Lo.k[3] > g_MaxDistanceCells)
		return Scan();

	int iBest = INT_MAX;
	CXW_WeldCells::CKey Key{{0, 0, 0, 0}};
	for (Key.k[3] = Lo.k[3]; Key.k[3] <= Hi.k[3]; Key.k[3]++)
		for (Key.k[2] = Lo.k[2]; Key.k[2] <= Hi.k[2]; Key.k[2]++)
			for (Key.k[1] = Lo.k[1]; Key.k[1] <= Hi.k[1]; Key.k[1]++)
				for (Key.k[0] = Lo.k[0]; Key.k[0] <= Hi.k[0]; Key.k[0]++)
					for (int i = m_Cells.First(Key); i >= 0 && i < iBest; i = m_Cells.Next(i))
						if (_Test(_Plane, _pPlanes[i]))
						{
							iBest = i;
							break;
						}
	for (int i : m_liFar)
	{
		if (i >= iBest)
			break;
		if (_Test(_Plane, _pPlanes[i]))
		{
			iBest = i;
			break;
		}
	}
	return (iBest == INT_MAX) ? -1 : iBest;
}
