// Vertex-cache reordering of clusters: triangles picked greedily against a simulated
// first-in-first-out cache of 15 vertices, then vertices renumbered in order of first
// use so fetches run forward through memory.
#include "MDA_Queue.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XMDConv.h"

#include <vector>

namespace
{
// The post-transform cache: 16 ring slots, one kept empty, so 15 vertices.
class CVertexCacheFIFO
{
	TQueue<uint16> m_Queue;

public:
	enum
	{
		SLOTS = 16,
	};

	CVertexCacheFIFO() : m_Queue(SLOTS) {}

	// Rank of _iV from the oldest entry (the newest ranks highest); 0 when absent, so
	// the oldest entry and an absent vertex score alike.
	int Position(uint16 _iV) const
	{
		int Rank = 0;
		for (const uint16* p = m_Queue.GetOldest(); p; p = m_Queue.GetNext(p), Rank++)
			if (*p == _iV)
				return Rank;
		return 0;
	}
	bool Contains(uint16 _iV) const
	{
		for (const uint16* p = m_Queue.GetOldest(); p; p = m_Queue.GetNext(p))
			if (*p == _iV)
				return true;
		return false;
	}
	// A full ring drops its oldest entry first.
	void Insert(uint16 _iV)
	{
		if (m_Queue.IsFull())
			m_Queue.Get();
		m_Queue.Put(_iV);
	}
};
} // namespace

TList_Vector<CTM_Triangle> CTriangleMesh::OptimizeTriangleOrder(const TList_Vector<CTM_Triangle>& _lTriangles, int _nV)
{
	TList_Vector<CTM_Triangle> lRemaining;
	lRemaining.Add(_lTriangles);
	TList_Vector<CTM_Triangle> lOutput;
	lOutput.SetGrow(_lTriangles.Len() > 16 ? _lTriangles.Len() : 16);
	CVertexCacheFIFO Cache;
	int nTransforms = 0;

	while (lRemaining.Len())
	{
		int iBest = 0;
		int BestScore = -1;
		for (int t = 0; t < lRemaining.Len(); t++)
		{
			const CTM_Triangle& Tri = lRemaining[t];
			const int Score = Cache.Position(Tri.m_iV[2]) + Cache.Position(Tri.m_iV[1]) + Cache.Position(Tri.m_iV[0]);
			if (Score > BestScore)
			{
				BestScore = Score;
				iBest = t;
			}
		}

		const CTM_Triangle Tri = lRemaining[iBest];
		const uint16 P = Tri.m_iV[0], Q = Tri.m_iV[1], R = Tri.m_iV[2];
		nTransforms += int(!Cache.Contains(P)) + int(!Cache.Contains(Q)) + int(!Cache.Contains(R));
		const int PosP = Cache.Position(P), PosQ = Cache.Position(Q), PosR = Cache.Position(R);
		const int h = (PosP < PosQ) ? 1 : ((PosP < PosR) ? 2 : 0);
		for (int k = 0; k < 3; k++)
			if (!Cache.Contains(Tri.m_iV[k]))
				Cache.Insert(Tri.m_iV[k]);

		// A rotation of the corners: the winding stays.
		CTM_Triangle Out;
		for (int k = 0; k < 3; k++)
			Out.m_iV[k] = Tri.m_iV[(h + k) % 3];
		lOutput.Add(Out);

		lRemaining[iBest] = lRemaining[lRemaining.Len() - 1];
		lRemaining.SetLen(lRemaining.Len() - 1);
	}

	LogToSystemLog(CStr("CACHE MISSES %d (Transforms %d / %d)", nTransforms - _nV, nTransforms, _nV));
	return lOutput;
}

int CTriangleMesh::Build_OptimizeVertexArray(CTM_Cluster* _pCluster)
{
	const int nV = _pCluster->GetNumVertices();
	TList_Vector<CTM_Triangle>& lTris = _pCluster->m_lTriangles;

	// The renumbering is checked before anything changes, so a cluster with a vertex
	// no triangle uses is refused whole.
	TList_Vector<int32> liRemap;
	liRemap.SetLen(nV);
	for (int v = 0; v < nV; v++)
		liRemap[v] = -1;
	int Next = 0;
	for (int t = 0; t < lTris.Len(); t++)
		for (int k = 0; k < 3; k++)
		{
			int32& r = liRemap[lTris[t].m_iV[k]];
			if (r == -1)
				r = Next++;
		}
	if (Next != nV)
		throw CCException(this, "Build_OptimizeVertexArray", MRTC_LOCATION,
			CStr("Internal error. (%d != %d)", Next, nV).Str(), 0);

	for (int t = 0; t < lTris.Len(); t++)
		for (int k = 0; k < 3; k++)
			lTris[t].m_iV[k] = uint16(liRemap[lTris[t].m_iV[k]]);

	for (int f = 0; f < _pCluster->m_lFrames.Len(); f++)
	{
		CTM_VertexFrame& Frame = _pCluster->m_lFrames[f];
		TList_Vector<CVec3Dfp32> lV, lN;
		lV.SetLen(nV);
		lN.SetLen(nV);
		for (int k = 0; k < nV; k++)
		{
			lV[liRemap[k]] = Frame.m_lVertices[k];
			lN[liRemap[k]] = Frame.m_lNormals[k];
		}
		Frame.m_lVertices = lV;
		Frame.m_lNormals = lN;
	}
	for (int f = 0; f < _pCluster->m_lTFrames.Len(); f++)
	{
		CTM_TVertexFrame& TFrame = _pCluster->m_lTFrames[f];
		TList_Vector<CVec2Dfp32> lT;
		lT.SetLen(nV);
		for (int k = 0; k < nV; k++)
			lT[liRemap[k]] = TFrame.m_lTVertices[k];
		TFrame.m_lTVertices = lT;
	}
	return 0;
}

int CTriangleMesh::OptimizeVertexArrays()
{
	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pCluster = m_lspClusters[c];
		const int nV = pCluster->GetNumVertices();
		TList_Vector<CTM_Triangle> lOrdered = OptimizeTriangleOrder(pCluster->m_lTriangles, nV);
		pCluster->m_lTriangles = TList_Vector<CTM_Triangle>();
		pCluster->m_lTriangles.Add(lOrdered);
		Build_OptimizeVertexArray(pCluster);
	}
	return m_lspClusters.Len();
}
