// The weld index of the mesh builder and the model loaders: each cluster's vertices
// bucketed by frame-0 position, so finding the first vertex equal to a new corner
// does not scan the whole cluster.
#ifndef XMDCONV_WELD_H
#define XMDCONV_WELD_H

#include "XMDCommn.h"

#include <cmath>
#include <unordered_map>
#include <vector>

// Two corners are one vertex when every component differs by at most this.
constexpr fp32 WELD_TOLERANCE = 0.00001f;

// ---------------------------------------------------------------------------------
// Weld index: the vertices of each cluster bucketed by frame-0 position on a grid, so
// a corner is compared only with vertices of the cells its tolerance box touches. The
// first match in index order is the one the plain scan over all vertices would find:
// every vertex that can match lies in those cells, and the smallest matching index of
// them is taken. Vertices with a non-finite position component match nothing (every
// comparison with them fails) and are not bucketed.
// ---------------------------------------------------------------------------------
class CMeshWeldIndex
{
public:
	static constexpr fp64 CELL = 1.0 / 256.0;
	// The tolerance box is widened so rounding of the float differences cannot put a
	// match outside the cells searched. A search whose tolerance is larger passes its
	// own (at most CELL / 8).
	const fp64 m_Reach;

	explicit CMeshWeldIndex(fp64 _Tolerance = WELD_TOLERANCE) : m_Reach(4.0 * _Tolerance) {}

	// One cluster's cells: an open-addressed table from cell key to the cell's chain of
	// vertices in ascending order (cells whose keys collide share a chain, which only
	// adds candidates that the comparison rejects).
	struct CCluster
	{
		TPtr<CTM_Cluster> m_spCluster; // kept, so the address is not reused while indexed
		int m_nIndexed = 0;
		int m_nCells = 0;
		std::vector<uint64> m_lKey;
		std::vector<int> m_liHead; // per slot, -1 empty
		std::vector<int> m_liTail;
		std::vector<int> m_liNext; // per vertex: the next vertex of its cell, -1 at the end
		// Answers of the converter's vertex search for recent corners, by the bits of
		// their frame-0 attributes (filled on first use; see CTriangleMesh::FindVertex).
		struct CRecent
		{
			uint32 m_lBits[8];
			int m_iV; // -1: empty
		};
		std::vector<CRecent> m_lRecent;

		void Clear()
		{
			m_lRecent.clear();
			m_nIndexed = 0;
			m_nCells = 0;
			m_lKey.assign(64, 0);
			m_liHead.assign(64, -1);
			m_liTail.assign(64, -1);
			m_liNext.clear();
		}
		size_t Slot(uint64 _Key) const
		{
			const size_t Mask = m_lKey.size() - 1;
			size_t i = size_t(_Key ^ (_Key >> 29)) & Mask;
			while (m_liHead[i] >= 0 && m_lKey[i] != _Key)
				i = (i + 1) & Mask;
			return i;
		}
		void Grow()
		{
			std::vector<uint64> lKey;
			std::vector<int> liHead, liTail;
			lKey.swap(m_lKey);
			liHead.swap(m_liHead);
			liTail.swap(m_liTail);
			m_lKey.assign(lKey.size() * 2, 0);
			m_liHead.assign(lKey.size() * 2, -1);
			m_liTail.assign(lKey.size() * 2, -1);
			for (size_t i = 0; i < lKey.size(); i++)
				if (liHead[i] >= 0)
				{
					const size_t j = Slot(lKey[i]);
					m_lKey[j] = lKey[i];
					m_liHead[j] = liHead[i];
					m_liTail[j] = liTail[i];
				}
		}
	};
	std::unordered_map<const CTM_Cluster*, CCluster> m_Clusters;
	// The entry of the cluster synchronised last: the corners of a mesh mostly go to
	// the cluster of the previous corner. Map entries keep their address.
	const CTM_Cluster* m_pLastCluster = nullptr;
	CCluster* m_pLast = nullptr;

	// Cells are centred on the multiples of CELL, so the integer and grid-snapped
	// coordinates that exported meshes are full of lie in the middle of a cell and
	// their tolerance box touches that cell alone.
	static int64 CellOf(fp64 _x)
	{
		fp64 c = std::floor(_x / CELL + 0.5);
		if (c < -4.0e18)
			c = -4.0e18;
		if (c > 4.0e18)
			c = 4.0e18;
		return int64(c);
	}
	static uint64 Key(int64 _x, int64 _y, int64 _z)
	{
		uint64 h = uint64(_x) * 0x9E3779B97F4A7C15ull;
		h ^= uint64(_y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
		h ^= uint64(_z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
		return h;
	}
	static bool IsFinite(const CVec3Dfp32& _p)
	{
		return std::isfinite(_p.k[0]) && std::isfinite(_p.k[1]) && std::isfinite(_p.k[2]);
	}

	// Appends vertex _iV (the next index) at position _p.
	void Insert(CCluster& _C, const CVec3Dfp32& _p, int _iV)
	{
		_C.m_liNext.push_back(-1);
		if (!IsFinite(_p))
			return;
		const uint64 K = Key(CellOf(_p.k[0]), CellOf(_p.k[1]), CellOf(_p.k[2]));
		size_t i = _C.Slot(K);
		if (_C.m_liHead[i] < 0)
		{
			if (size_t(_C.m_nCells + 1) * 2 > _C.m_lKey.size())
			{
				_C.Grow();
				i = _C.Slot(K);
			}
			_C.m_nCells++;
			_C.m_lKey[i] = K;
			_C.m_liHead[i] = _iV;
		}
		else
			_C.m_liNext[size_t(_C.m_liTail[i])] = _iV;
		_C.m_liTail[i] = _iV;
	}

	// The cluster's entry, brought up to its current vertex list.
	CCluster& Sync(CTM_Cluster* _pCluster)
	{
		if (_pCluster != m_pLastCluster)
		{
			m_pLast = &m_Clusters[_pCluster];
			m_pLastCluster = _pCluster;
		}
		CCluster& C = *m_pLast;
		CTM_VertexFrame& Frame = _pCluster->m_lFrames[0];
		const int nV = Frame.m_lVertices.Len();
		if (!C.m_spCluster || C.m_nIndexed > nV)
		{
			C.m_spCluster = _pCluster;
			C.Clear();
		}
		for (; C.m_nIndexed < nV; C.m_nIndexed++)
			Insert(C, Frame.m_lVertices[C.m_nIndexed], C.m_nIndexed);
		return C;
	}

	// The candidates of every cell the tolerance box about _p touches, each chain in
	// ascending order; _Match tests one; the smallest matching index or -1.
	template <class TMatch>
	int Find(CCluster& _C, const CVec3Dfp32& _p, TMatch _Match) const
	{
		if (!IsFinite(_p))
			return -1;
		int64 lo[3], hi[3];
		for (int i = 0; i < 3; i++)
		{
			lo[i] = CellOf(fp64(_p.k[i]) - m_Reach);
			hi[i] = CellOf(fp64(_p.k[i]) + m_Reach);
		}
		int Best = -1;
		for (int64 x = lo[0]; x <= hi[0]; x++)
			for (int64 y = lo[1]; y <= hi[1]; y++)
				for (int64 z = lo[2]; z <= hi[2]; z++)
				{
					const size_t iSlot = _C.Slot(Key(x, y, z));
					for (int iV = _C.m_liHead[iSlot]; iV >= 0; iV = _C.m_liNext[size_t(iV)])
					{
						if (Best >= 0 && iV >= Best)
							break;
						if (_Match(iV))
						{
							Best = iV;
							break;
						}
					}
				}
		return Best;
	}
};

#endif
