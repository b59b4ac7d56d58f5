// Strip building: each strip starts at the unused triangle that shares the most
// vertices with the simulated cache (the next unused triangle in input order when
// none does), is grown forward from each of its three rotations across edges of
// consistent winding, and the longest of the three is kept. Strips are kept short
// enough that the band they sweep stays in the cache, so the next strip, started
// beside the last one, reuses its vertices.
#include "TriStrip.h"

#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <algorithm>

namespace
{
// Triangles of one strip at most, per cache entry (a strip of k triangles brings
// k + 2 vertices through the cache).
constexpr int STRIP_TRIS_PER_ENTRY_NUM = 1;
constexpr int STRIP_TRIS_PER_ENTRY_DEN = 1;

struct CEdgeEntry
{
	uint32 m_Key; // first vertex << 16 | second vertex, in winding order
	int32 m_iTri;
	bool operator<(const CEdgeEntry& _o) const { return m_Key < _o.m_Key || (m_Key == _o.m_Key && m_iTri < _o.m_iTri); }
};

uint32 EdgeKey(uint16 _a, uint16 _b)
{
	return (uint32(_a) << 16) | _b;
}

// First-in-first-out cache: a vertex inserted at time t is held until time t + size.
class CFifo
{
public:
	std::vector<int> m_lStamp; // insertion time + 1 per vertex, 0 = never
	std::vector<uint16> m_lRing;
	int m_Time = 0;
	int m_Size;

	// _nV: one more than the largest vertex index touched.
	CFifo(int _Size, int _nV) : m_lStamp(size_t(_nV), 0), m_lRing(size_t(_Size), 0), m_Size(_Size) {}
	bool Contains(uint16 _v) const { return m_lStamp[_v] && m_Time - (m_lStamp[_v] - 1) < m_Size; }
	// True on a miss.
	bool Touch(uint16 _v)
	{
		if (Contains(_v))
			return false;
		m_lRing[size_t(m_Time % m_Size)] = _v;
		m_lStamp[_v] = ++m_Time;
		return true;
	}
	int NumEntries() const { return m_Time < m_Size ? m_Time : m_Size; }
	// Entry _i from the newest (0) back.
	uint16 Entry(int _i) const { return m_lRing[size_t((m_Time - 1 - _i) % m_Size)]; }
};

class CBuilder
{
public:
	const uint16* m_piIdx;
	int m_nTris;
	int m_MaxStripTris;
	std::vector<CEdgeEntry> m_lEdges;
	std::vector<int> m_liVertFirst; // vertex -> triangles (CSR over m_liVertTris)
	std::vector<int> m_liVertTris;
	std::vector<uint8> m_lUsed;
	std::vector<uint8> m_lDegenerate;
	std::vector<int> m_lMark;
	int m_Experiment = 0;
	int m_nV = 0; // one more than the largest index

	CBuilder(const uint16* _piIdx, int _nTris, int _MaxStripTris)
		: m_piIdx(_piIdx), m_nTris(_nTris), m_MaxStripTris(_MaxStripTris), m_lUsed(size_t(_nTris), 0),
		  m_lDegenerate(size_t(_nTris), 0), m_lMark(size_t(_nTris), 0)
	{
		for (int i = 0; i < m_nTris * 3; i++)
			if (m_piIdx[i] >= m_nV)
				m_nV = m_piIdx[i] + 1;
		m_liVertFirst.assign(size_t(m_nV) + 1, 0);
		for (int t = 0; t < m_nTris; t++)
		{
			const uint16* p = Tri(t);
			if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2])
			{
				m_lDegenerate[size_t(t)] = 1;
				continue;
			}
			for (int k = 0; k < 3; k++)
			{
				m_lEdges.push_back({EdgeKey(p[k], p[(k + 1) % 3]), t});
				m_liVertFirst[size_t(p[k]) + 1]++;
			}
		}
		std::sort(m_lEdges.begin(), m_lEdges.end());
		for (size_t v = 0; v < size_t(m_nV); v++)
			m_liVertFirst[v + 1] += m_liVertFirst[v];
		m_liVertTris.resize(size_t(m_liVertFirst[size_t(m_nV)]));
		std::vector<int> liNext(m_liVertFirst.begin(), m_liVertFirst.end() - 1);
		for (int t = 0; t < m_nTris; t++)
			if (!m_lDegenerate[size_t(t)])
				for (int k = 0; k < 3; k++)
					m_liVertTris[size_t(liNext[Tri(t)[k]]++)] = t;
	}

	const uint16* Tri(int _t) const { return m_piIdx + size_t(_t) * 3; }

	// The first unused triangle, not taken by experiment _e, holding the directed edge
	// _a -> _b; its third vertex in *_pThird. -1 when none.
	int FindAcross(uint16 _a, uint16 _b, int _e, uint16* _pThird) const
	{
		const uint32 Key = EdgeKey(_a, _b);
		auto It = std::lower_bound(m_lEdges.begin(), m_lEdges.end(), CEdgeEntry{Key, -1});
		for (; It != m_lEdges.end() && It->m_Key == Key; ++It)
		{
			const int t = It->m_iTri;
			if (m_lUsed[size_t(t)] || m_lMark[size_t(t)] == _e)
				continue;
			const uint16* p = Tri(t);
			for (int k = 0; k < 3; k++)
				if (p[k] == _a && p[(k + 1) % 3] == _b)
				{
					*_pThird = p[(k + 2) % 3];
					return t;
				}
		}
		return -1;
	}

	// Grows a strip from triangle _t rotated by _r; fills the strip's indices and
	// triangles.
	void Grow(int _t, int _r, std::vector<uint16>& _liStrip, std::vector<int>& _liTris)
	{
		const int e = ++m_Experiment;
		const uint16* p = Tri(_t);
		_liStrip.assign({p[_r], p[(_r + 1) % 3], p[(_r + 2) % 3]});
		_liTris.assign({_t});
		m_lMark[size_t(_t)] = e;
		while (int(_liTris.size()) < m_MaxStripTris)
		{
			const size_t n = _liStrip.size();
			const uint16 x = _liStrip[n - 2], y = _liStrip[n - 1];
			const bool bEven = (_liTris.size() % 2) == 0;
			uint16 z = 0;
			const int tNext = bEven ? FindAcross(x, y, e, &z) : FindAcross(y, x, e, &z);
			if (tNext < 0)
				break;
			m_lMark[size_t(tNext)] = e;
			_liStrip.push_back(z);
			_liTris.push_back(tNext);
		}
	}

	// Unused neighbours across the triangle's edges.
	int FreeNeighbours(int _t) const
	{
		const uint16* p = Tri(_t);
		int n = 0;
		uint16 z;
		for (int k = 0; k < 3; k++)
			if (FindAcross(p[(k + 1) % 3], p[k], -1, &z) >= 0)
				n++;
		return n;
	}
};
} // namespace

CTriStripper::CTriStripper() : m_CacheSize(24), m_MinStripSize(2), m_bStitch(false), m_bListsOnly(false) {}

void CTriStripper::SetCacheSize(int _nEntries)
{
	m_CacheSize = (_nEntries < 3) ? 3 : _nEntries;
}

void CTriStripper::SetStitchStrips(bool _bStitch)
{
	m_bStitch = _bStitch;
}

void CTriStripper::SetMinStripSize(int _nTriangles)
{
	m_MinStripSize = (_nTriangles < 1) ? 1 : _nTriangles;
}

void CTriStripper::SetListsOnly(bool _bListsOnly)
{
	m_bListsOnly = _bListsOnly;
}

void CTriStripper::GenerateStrips(const uint16* _piIndices, int _nIndices, std::vector<CTriStripGroup>& _lGroups) const
{
	_lGroups.clear();
	const int nTris = (_piIndices && _nIndices >= 3) ? _nIndices / 3 : 0;
	if (!nTris)
		return;
	const int MaxStripTris = std::max(2, m_CacheSize * STRIP_TRIS_PER_ENTRY_NUM / STRIP_TRIS_PER_ENTRY_DEN);
	CBuilder B(_piIndices, nTris, MaxStripTris);
	CFifo Cache(m_CacheSize, B.m_nV);

	std::vector<std::vector<uint16>> llStrips; // in formation order
	std::vector<uint16> liStrip, liBest;
	std::vector<int> liTris, liBestTris;
	int iCursor = 0;
	while (true)
	{
		// Start beside what the cache holds: most cached vertices, then fewest free
		// neighbours (strip ends first), newest cache entry first.
		int iStart = -1;
		int BestScore = -1;
		for (int c = 0; c < Cache.NumEntries(); c++)
		{
			const uint16 v = Cache.Entry(c);
			for (int a = B.m_liVertFirst[v]; a < B.m_liVertFirst[size_t(v) + 1]; a++)
			{
				const int t = B.m_liVertTris[size_t(a)];
				if (B.m_lUsed[size_t(t)])
					continue;
				const uint16* p = B.Tri(t);
				const int nCached = int(Cache.Contains(p[0])) + int(Cache.Contains(p[1])) + int(Cache.Contains(p[2]));
				const int Score = nCached * 4 + (3 - B.FreeNeighbours(t));
				if (Score > BestScore)
				{
					BestScore = Score;
					iStart = t;
				}
			}
		}
		if (iStart < 0)
		{
			while (iCursor < nTris && (B.m_lUsed[size_t(iCursor)] || B.m_lDegenerate[size_t(iCursor)]))
				iCursor++;
			if (iCursor >= nTris)
				break;
			iStart = iCursor;
		}

		liBest.clear();
		for (int r = 0; r < 3; r++)
		{
			B.Grow(iStart, r, liStrip, liTris);
			if (liTris.size() > liBestTris.size() || liBest.empty())
			{
				liBest.swap(liStrip);
				liBestTris.swap(liTris);
			}
		}
		for (int t : liBestTris)
			B.m_lUsed[size_t(t)] = 1;
		for (uint16 v : liBest)
			Cache.Touch(v);
		llStrips.push_back(liBest);
		liBestTris.clear();
	}

	// Triangles with a repeated index, after the rest, in input order.
	std::vector<uint16> liDegenerate;
	for (int t = 0; t < nTris; t++)
		if (B.m_lDegenerate[size_t(t)])
			liDegenerate.insert(liDegenerate.end(), B.Tri(t), B.Tri(t) + 3);

	auto AppendAsList = [](std::vector<uint16>& _liList, const std::vector<uint16>& _liStrip) {
		for (size_t i = 0; i + 2 < _liStrip.size(); i++)
		{
			if (i % 2 == 0)
				_liList.insert(_liList.end(), {_liStrip[i], _liStrip[i + 1], _liStrip[i + 2]});
			else
				_liList.insert(_liList.end(), {_liStrip[i + 1], _liStrip[i], _liStrip[i + 2]});
		}
	};

	if (m_bListsOnly)
	{
		CTriStripGroup G;
		G.m_Type = TRISTRIP_LIST;
		for (const std::vector<uint16>& l : llStrips)
			AppendAsList(G.m_liIndices, l);
		G.m_liIndices.insert(G.m_liIndices.end(), liDegenerate.begin(), liDegenerate.end());
		_lGroups.push_back(std::move(G));
		return;
	}

	// Strips in formation order; short ones gather into list groups where they fall.
	for (const std::vector<uint16>& l : llStrips)
	{
		const int nStripTris = int(l.size()) - 2;
		if (nStripTris < m_MinStripSize)
		{
			if (_lGroups.empty() || _lGroups.back().m_Type != TRISTRIP_LIST)
				_lGroups.emplace_back();
			AppendAsList(_lGroups.back().m_liIndices, l);
			continue;
		}
		if (m_bStitch && !_lGroups.empty() && _lGroups.back().m_Type == TRISTRIP_STRIP)
		{
			// Repeated indices make empty triangles between the two; an odd length
			// gets one more so the next strip starts on an even triangle.
			std::vector<uint16>& liJoined = _lGroups.back().m_liIndices;
			const uint16 Last = liJoined.back();
			liJoined.push_back(Last);
			if (liJoined.size() % 2 == 0)
				liJoined.push_back(l[0]);
			liJoined.push_back(l[0]);
			liJoined.insert(liJoined.end(), l.begin(), l.end());
			continue;
		}
		CTriStripGroup G;
		G.m_Type = TRISTRIP_STRIP;
		G.m_liIndices = l;
		_lGroups.push_back(std::move(G));
	}
	if (!liDegenerate.empty())
	{
		CTriStripGroup G;
		G.m_Type = TRISTRIP_LIST;
		G.m_liIndices = liDegenerate;
		_lGroups.push_back(std::move(G));
	}
}

void CTriStripper::RemapIndices(const std::vector<CTriStripGroup>& _lGroups, int _nV, std::vector<CTriStripGroup>& _lOut,
	std::vector<int>& _liRemap)
{
	_liRemap.assign(size_t(_nV > 0 ? _nV : 0), -1);
	std::vector<CTriStripGroup> lOut(_lGroups.size());
	int Next = 0;
	for (size_t g = 0; g < _lGroups.size(); g++)
	{
		lOut[g].m_Type = _lGroups[g].m_Type;
		lOut[g].m_liIndices.resize(_lGroups[g].m_liIndices.size());
		for (size_t i = 0; i < _lGroups[g].m_liIndices.size(); i++)
		{
			const int iOld = _lGroups[g].m_liIndices[i];
			if (iOld >= _nV)
				ThrowError_static("RemapIndices", CStr("Index %d is not below the vertex count %d.", iOld, _nV).Str());
			int& r = _liRemap[size_t(iOld)];
			if (r < 0)
				r = Next++;
			lOut[g].m_liIndices[i] = uint16(r);
		}
	}
	_lOut.swap(lOut);
}

int CTriStripper::CountCacheMisses(const std::vector<CTriStripGroup>& _lGroups, int _nEntries)
{
	int nV = 0;
	for (const CTriStripGroup& G : _lGroups)
		for (uint16 v : G.m_liIndices)
			if (v >= nV)
				nV = v + 1;
	CFifo Cache(_nEntries < 1 ? 1 : _nEntries, nV);
	int nMisses = 0;
	for (const CTriStripGroup& G : _lGroups)
		for (uint16 v : G.m_liIndices)
			nMisses += int(Cache.Touch(v));
	return nMisses;
}
