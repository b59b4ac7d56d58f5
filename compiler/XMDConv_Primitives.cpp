/*
 * Turns the triangles of each cluster into a stream of strip and list primitives.
 * CreateOptimizedPrimitives walks the clusters, has CreatePrimitives make each stream and halves a
 * cluster that breaks a limit. On platform 2 a greedy stripifier links triangles that share edges
 * and grows strips from neighbour to neighbour, leaving the vertices as they are. Otherwise
 * CTriStripper runs twice, and the order matters: the first pass fixes the vertex numbering that
 * the strips of the second refer to. Edges are built last, when the clusters no longer change.
 */
#include "XMDConv_Primitives.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MSystem.h"
#include "Misc/MRegistry.h"
#include "TriStrip.h"
#include "XMDConv.h"

#include <chrono>
#include <unordered_set>
#include <vector>

namespace
{
constexpr int PS2_NONE = -1;
constexpr int PS2_NOCOST = 999999;
constexpr int PLATFORM_PS2 = 2;

// The platform of the job: "Zdk\PLATFORM" of the system's registry, 0 without one.
int JobPlatform()
{
	CSystem* pSystem = MSystem_GetSystem();
	CRegistry* pRegistry = pSystem ? pSystem->GetRegistry() : nullptr;
	return pRegistry ? pRegistry->GetValuei("Zdk\\PLATFORM", 0) : 0;
}

// The length must stay below 256 or its upper bits are lost in the mask. A strip of 5 indices has
// 7 words, giving 7 * 256 + 3 = 0x0703.
uint16 Header(int _Type, int _nWords)
{
	return uint16((_nWords * 256 + _Type) & 0xffff);
}
} // namespace

// ---------------------------------------------------------------------------------
// CPrimitiveOptimizerNv
// ---------------------------------------------------------------------------------
CPrimitiveOptimizerNv::CPrimitiveOptimizerNv()
{
	m_liInput.SetGrow(2048);
	m_liOutput.SetGrow(2048);
}

void CPrimitiveOptimizerNv::Pass(int _Pass, int _nV)
{
	CTriStripper Stripper;
	Stripper.SetCacheSize(24);
	Stripper.SetStitchStrips(false);
	Stripper.SetMinStripSize(2);
	Stripper.SetListsOnly(_Pass == 0);

	// Checked before the stripper runs, because the remap of pass 0 is sized by _nV and indexed by
	// these values.
	for (int i = 0; i < m_liInput.Len(); i++)
		if (m_liInput[i] >= _nV)
			ThrowError("Pass", CStr("Index %d is not below the vertex count %d.", int(m_liInput[i]), _nV).Str());
	std::vector<CTriStripGroup> lGroups;
	Stripper.GenerateStrips(m_liInput.GetBasePtr(), m_liInput.Len(), lGroups);
	// A fresh list, so the result of pass 0 does not stay in front of the stream of pass 1.
	m_liOutput = TList_Vector<uint16>();
	m_liOutput.SetGrow(2048);

	if (_Pass == 0)
	{
		std::vector<CTriStripGroup> lRemapped;
		std::vector<int> liRemap;
		CTriStripper::RemapIndices(lGroups, _nV, lRemapped, liRemap);
		for (const CTriStripGroup& G : lRemapped)
			m_liOutput.Insertx(m_liOutput.Len(), G.m_liIndices.data(), int(G.m_liIndices.size()));
		m_liRemap = TList_Vector<int32>();
		m_liRemap.Insertx(0, liRemap.data(), int(liRemap.size()));
		return;
	}

	WriteGroups(lGroups, m_liOutput);
}

void CPrimitiveOptimizerNv::WriteGroups(const std::vector<CTriStripGroup>& _lGroups, TList_Vector<uint16>& _liStream)
{
	for (const CTriStripGroup& G : _lGroups)
	{
		const int n = int(G.m_liIndices.size());
		const uint16* pi = G.m_liIndices.data();
		if (G.m_Type == TRISTRIP_STRIP)
		{
			// A strip past one primitive's length goes out as overlapping strips, each
			// starting on an even triangle so the winding is kept.
			int iFirst = 0;
			while (true)
			{
				// A strip of 400 indices goes out as 252 (250 triangles, an even number) and then,
				// from index 250, as the remaining 150. The step back by two repeats the last
				// edge, so no triangle is lost at the seam.
				int nChunk = n - iFirst;
				if (nChunk > PRIM_MAXSTRIPINDICES)
					nChunk = PRIM_MAXSTRIPINDICES - 1; // an even number of triangles
				_liStream.Add(Header(PRIM_TYPE_STRIP, nChunk + 2));
				_liStream.Add(uint16(nChunk));
				_liStream.Insertx(_liStream.Len(), pi + iFirst, nChunk);
				if (iFirst + nChunk >= n)
					break;
				iFirst += nChunk - 2;
			}
		}
		else if (G.m_Type == TRISTRIP_LIST)
		{
			int iFirst = 0;
			while (iFirst < n)
			{
				int c = n - iFirst;
				if (c > PRIM_MAXSTRIPINDICES)
					c = PRIM_MAXSTRIPINDICES;
				// Only whole triangles are written: 300 indices become chunks of 252 and 48. A
				// tail of one or two indices rounds to zero, and the break then keeps the loop
				// from running forever.
				c -= c % 3;
				if (c == 0)
					break;
				_liStream.Add(Header(PRIM_TYPE_LIST, c + 2));
				_liStream.Add(uint16(c / 3));
				_liStream.Insertx(_liStream.Len(), pi + iFirst, c);
				iFirst += c;
			}
		}
		else
			ThrowError_static("NV Generate Strips", "A primitive that isn't a strip was returned");
	}
}

// ---------------------------------------------------------------------------------
// CPrimitiveOptimizerPS2
// ---------------------------------------------------------------------------------
CPrimitiveOptimizerPS2::CPrimitiveOptimizerPS2() : m_StripLen(0)
{
	m_lTriangles.SetGrow(2048);
}

void CPrimitiveOptimizerPS2::AddTriangle(int _A, int _B, int _C)
{
	CPOPS2_Triangle T;
	T.m_iV[0] = _A;
	T.m_iV[1] = _B;
	T.m_iV[2] = _C;
	for (int k = 0; k < 3; k++)
		T.m_iNeighbour[k] = PS2_NONE;
	T.m_bUsed = 0;
	m_lTriangles.Add(T);
}

bool CPrimitiveOptimizerPS2::Contains(int _iTri, int _iV) const
{
	const CPOPS2_Triangle& T = m_lTriangles[_iTri];
	return T.m_iV[0] == _iV || T.m_iV[1] == _iV || T.m_iV[2] == _iV;
}

// Must run after the last AddTriangle and before any strip step, since Cost and NextTriangle read
// the links made here. The vertex table reaches up to the highest index in use, and the range
// check comes first because strips store indices in 16 bits. Comparing every pair makes the time
// grow with the square of the triangle count.
void CPrimitiveOptimizerPS2::BuildAdjacency()
{
	const int nTris = m_lTriangles.Len();
	int nV = 0;
	for (int t = 0; t < nTris; t++)
		for (int k = 0; k < 3; k++)
		{
			const int iV = m_lTriangles[t].m_iV[k];
			if (iV < 0 || iV > 0xffff)
				ThrowError("Optimize", CStr("Vertex index %d of triangle %d is not a 16-bit index.", iV, t).Str());
			if (iV + 1 > nV)
				nV = iV + 1;
		}
	m_lVertices.SetLen(nV);
	for (int v = 0; v < nV; v++)
	{
		CPOPS2_Vertex& V = m_lVertices[v];
		for (int s = 0; s < PS2_VERTEX_TRIANGLES; s++)
			V.m_iTriangles[s] = PS2_NONE;
		V.m_bUsed = 0;
	}
	for (int t = 0; t < nTris; t++)
		for (int k = 0; k < 3; k++)
		{
			CPOPS2_Vertex& V = m_lVertices[m_lTriangles[t].m_iV[k]];
			// A vertex remembers its first 32 triangles and further ones are not recorded. The
			// slots only feed the busiest-vertex count in Cost, so this affects the choice of
			// strips, not which triangles are written.
			for (int s = 0; s < PS2_VERTEX_TRIANGLES; s++)
				if (V.m_iTriangles[s] == PS2_NONE)
				{
					V.m_iTriangles[s] = t;
					break;
				}
		}

	// Every pair with at least two equal index pairs shares an edge.
	for (int i = 0; i < nTris; i++)
	{
		for (int j = i + 1; j < nTris; j++)
		{
			CPOPS2_Triangle& A = m_lTriangles[i];
			CPOPS2_Triangle& B = m_lTriangles[j];
			int nShared = 0;
			for (int a = 0; a < 3; a++)
				for (int b = 0; b < 3; b++)
					nShared += int(A.m_iV[a] == B.m_iV[b]);
			if (nShared < 2)
				continue;
			// Each triangle has three slots, filled in order of the other triangle's index. With
			// more than three edge partners the later ones are dropped, and a link can then exist
			// on one side only.
			for (int s = 0; s < 3; s++)
				if (A.m_iNeighbour[s] == PS2_NONE)
				{
					A.m_iNeighbour[s] = j;
					break;
				}
			for (int s = 0; s < 3; s++)
				if (B.m_iNeighbour[s] == PS2_NONE)
				{
					B.m_iNeighbour[s] = i;
					break;
				}
		}
	}
}

// Finds the vertex of the triangle that the strip does not end with yet, which is the one to
// append to draw it. With a strip ending in 4, 7 the triangle (4, 7, 9) gives 9. An empty strip,
// or a triangle with no other vertex, gives the third corner.
int CPrimitiveOptimizerPS2::ThirdVertex(int _iTri) const
{
	const CPOPS2_Triangle& T = m_lTriangles[_iTri];
	if (m_StripLen == 0)
		return T.m_iV[2];
	const int Last = m_liStrip[m_StripLen - 1];
	const int Prev = (m_StripLen >= 2) ? m_liStrip[m_StripLen - 2] : Last;
	for (int k = 2; k >= 0; k--)
		if (T.m_iV[k] != Last && T.m_iV[k] != Prev)
			return T.m_iV[k];
	return T.m_iV[2];
}

// Lower is better. The base is the number of unused neighbours, so triangles that are running out
// of partners are taken before they become isolated. For a follower, touching the busiest vertex
// adds 2, and needing a swap costs 2 more than continuing directly. With one free neighbour, a
// direct follower away from the busiest vertex costs 1 - 1 - 1 = -1; one that touches it and needs
// a swap costs 1 + 2 - 1 + 1 = 3.
int CPrimitiveOptimizerPS2::Cost(int _iTri, int _iAfter) const
{
	if (_iTri == PS2_NONE)
		return PS2_NOCOST;
	const CPOPS2_Triangle& T = m_lTriangles[_iTri];
	int Cost = 0;
	for (int s = 0; s < 3; s++)
		if (T.m_iNeighbour[s] != PS2_NONE && !m_lTriangles[T.m_iNeighbour[s]].m_bUsed)
			Cost++;
	if (_iAfter == PS2_NONE)
		return Cost;

	// The vertex of the previous triangle with the most unused triangles.
	const CPOPS2_Triangle& B = m_lTriangles[_iAfter];
	int iBusiest = B.m_iV[0];
	int BusiestCount = -1;
	for (int k = 0; k < 3; k++)
	{
		const CPOPS2_Vertex& V = m_lVertices[B.m_iV[k]];
		int n = 0;
		// Slots are filled from the front, so the first empty one ends the list.
		for (int s = 0; s < PS2_VERTEX_TRIANGLES && V.m_iTriangles[s] != PS2_NONE; s++)
			n += int(!m_lTriangles[V.m_iTriangles[s]].m_bUsed);
		if (n > BusiestCount)
		{
			BusiestCount = n;
			iBusiest = B.m_iV[k];
		}
	}
	if (Contains(_iTri, iBusiest))
		Cost += 2;
	Cost -= 1;
	// An empty strip has no last index: -1 matches no vertex.
	const int Last = m_StripLen ? m_liStrip[m_StripLen - 1] : -1;
	const int Third = ThirdVertex(_iAfter);
	// The strip will end in Last and Third once the previous triangle is written. A follower that
	// holds both can go on without a repeated index.
	if (Contains(_iTri, Last) && Contains(_iTri, Third))
		Cost -= 1;
	else
		Cost += 1;
	return Cost;
}

// Without a triangle it picks the seed of a new strip from all unused ones; with one it looks only
// at that triangle's unused neighbours. Ties go to the first candidate found, and PS2_NONE means
// that nothing is left to take.
int CPrimitiveOptimizerPS2::NextTriangle(int _iTri) const
{
	int iBest = PS2_NONE;
	int BestCost = 0;
	if (_iTri == PS2_NONE)
	{
		for (int t = 0; t < m_lTriangles.Len(); t++)
		{
			if (m_lTriangles[t].m_bUsed)
				continue;
			const int c = Cost(t, PS2_NONE);
			if (iBest == PS2_NONE || c < BestCost)
			{
				iBest = t;
				BestCost = c;
			}
		}
		return iBest;
	}
	const CPOPS2_Triangle& T = m_lTriangles[_iTri];
	for (int s = 0; s < 3; s++)
	{
		const int n = T.m_iNeighbour[s];
		if (n == PS2_NONE || m_lTriangles[n].m_bUsed)
			continue;
		const int c = Cost(n, _iTri);
		if (iBest == PS2_NONE || c < BestCost)
		{
			iBest = n;
			BestCost = c;
		}
	}
	return iBest;
}

void CPrimitiveOptimizerPS2::StripAppend(int _iV)
{
	// Optimize stays below this limit: a strip of at most 200 indices grows by up to two in one
	// step, and the closing call adds one more, 203 in all.
	if (m_StripLen >= PS2_STRIP_BUFFER)
		ThrowError("Optimize", "Strip buffer overflow.");
	m_liStrip[m_StripLen++] = uint16(_iV);
	m_lVertices[_iV].m_bUsed = 1;
}

// Writes the current triangle, not the next one; the next only decides how the strip must end so
// that it can follow. The next is marked used at once, which reserves it, so the caller has to
// write it with a later call.
void CPrimitiveOptimizerPS2::AddToStrip(int _iNext, int _iCurrent)
{
	const CPOPS2_Triangle& Cur = m_lTriangles[_iCurrent];
	if (_iNext == PS2_NONE)
	{
		if (m_StripLen == 0)
		{
			for (int k = 0; k < 3; k++)
				StripAppend(Cur.m_iV[k]);
		}
		else
			StripAppend(ThirdVertex(_iCurrent));
	}
	else if (m_StripLen == 0)
	{
		// Start so that the edge shared with the next triangle comes last.
		int i = 0;
		// The corner that the next triangle lacks goes first, by rotation, so the winding stays.
		// For (2, 3, 1) followed by (3, 2, 4) that corner is 1, and the strip starts 1, 2, 3.
		for (int k = 0; k < 3; k++)
			if (!Contains(_iNext, Cur.m_iV[k]))
			{
				i = k;
				break;
			}
		for (int k = 0; k < 3; k++)
			StripAppend(Cur.m_iV[(i + k) % 3]);
		m_lTriangles[_iNext].m_bUsed = 1;
	}
	else
	{
		// Both are read before anything is appended, because ThirdVertex depends on the last two
		// indices of the strip.
		const int Third = ThirdVertex(_iCurrent);
		const int Last = m_liStrip[m_StripLen - 1];
		// After 1, 2, 3 the triangle (3, 2, 4) has third vertex 4. If the next one shares edge
		// 2-4, index 2 is repeated first: 1, 2, 3, 2, 4. The extra triangle 2, 3, 2 has no area,
		// and the strip now ends on the shared edge.
		if (!(Contains(_iNext, Last) && Contains(_iNext, Third)))
			StripAppend(m_StripLen >= 2 ? m_liStrip[m_StripLen - 2] : Last); // a swap keeps the orientation
		StripAppend(Third);
		m_lTriangles[_iNext].m_bUsed = 1;
	}
	m_lTriangles[_iCurrent].m_bUsed = 1;
}

void CPrimitiveOptimizerPS2::EmitStrip()
{
	m_liOutput.Add(Header(PRIM_TYPE_STRIP, m_StripLen + 2));
	m_liOutput.Add(uint16(m_StripLen));
	m_liOutput.Insertx(m_liOutput.Len(), m_liStrip, m_StripLen);
	m_StripLen = 0;
}

// Each outer round makes one strip: a seed is chosen, the inner loop writes a triangle whenever
// its follower is known, and the closing call writes the last one. Every round marks at least its
// seed as used, so the loop ends.
void CPrimitiveOptimizerPS2::Optimize()
{
	BuildAdjacency();
	m_StripLen = 0;
	int a;
	while ((a = NextTriangle(PS2_NONE)) != PS2_NONE)
	{
		m_StripLen = 0;
		int b;
		while (true)
		{
			b = NextTriangle(a);
			if (b == PS2_NONE)
			{
				// The triangle without a follower is still unwritten, so it is handed to the
				// closing call. A lone triangle comes here at once and is written with all three
				// corners.
				b = a;
				break;
			}
			AddToStrip(b, a);
			// The follower in b is already reserved, so the closing call must still write it
			// before the strip is sent out.
			if (m_StripLen > PS2_STRIP_SPLIT)
				break;
			a = b;
		}
		AddToStrip(PS2_NONE, b);
		EmitStrip();
	}
	m_liOutput.Add(PRIM_END);
}

// ---------------------------------------------------------------------------------
// The driver step
// ---------------------------------------------------------------------------------
TPtr<CTM_Cluster> CTriangleMesh::CreatePrimitives(CTM_Cluster* _pCluster)
{
	// This branch returns the cluster it was given, with only its stream replaced; the other
	// returns a new cluster and leaves the source's triangles as they were.
	if (JobPlatform() == PLATFORM_PS2)
	{
		TPtr<CPrimitiveOptimizerPS2> spOpt = new CPrimitiveOptimizerPS2;
		if (!spOpt)
			ThrowMemError("CreatePrimitives");
		for (int t = 0; t < _pCluster->m_lTriangles.Len(); t++)
		{
			const CTM_Triangle& T = _pCluster->m_lTriangles[t];
			spOpt->AddTriangle(T.m_iV[0], T.m_iV[1], T.m_iV[2]);
		}
		LogToSystemLog("Triangle-strip optimization...");
		spOpt->Optimize();
		_pCluster->m_liPrimitives = TList_Vector<uint16>();
		_pCluster->m_liPrimitives.Add(spOpt->m_liOutput);
		return _pCluster;
	}

	TPtr<CPrimitiveOptimizerNv> spOpt = new CPrimitiveOptimizerNv;
	if (!spOpt)
		ThrowMemError("CreatePrimitives");
	for (int t = 0; t < _pCluster->m_lTriangles.Len(); t++)
		for (int k = 0; k < 3; k++)
			spOpt->m_liInput.Add(_pCluster->m_lTriangles[t].m_iV[k]);
	const int nV = _pCluster->GetFrame(0)->m_lVertices.Len();
	spOpt->Pass(0, nV);

	// The copy holds the vertices the triangles use, in their new order; a vertex no
	// triangle uses is dropped.
	std::vector<int> liInverse(size_t(nV > 0 ? nV : 0), -1);
	int nUsed = 0;
	for (int i = 0; i < spOpt->m_liRemap.Len(); i++)
	{
		// The remap leads from old to new index, while Duplicate is given the old index of each
		// new vertex. A remap of 1, -1, 0 gives the inverse 2, 0 and two used vertices.
		const int r = spOpt->m_liRemap[i];
		if (r >= 0)
		{
			liInverse[size_t(r)] = i;
			nUsed++;
		}
	}
	TPtr<CTM_Cluster> spNew = _pCluster->Duplicate(liInverse.data(), nUsed);
	spNew->m_AnimTime = _pCluster->m_AnimTime;
	const TList_Vector<uint16>& liTris = spOpt->m_liOutput;
	spNew->m_lTriangles.SetGrow(liTris.Len() / 3 + 16);
	for (int i = 0; i + 2 < liTris.Len(); i += 3)
	{
		CTM_Triangle T;
		for (int k = 0; k < 3; k++)
		{
			if (liTris[i + k] >= nUsed)
				ThrowError("CreatePrimitives", "Trangle index out of range");
			T.m_iV[k] = liTris[i + k];
		}
		spNew->m_lTriangles.Add(T);
	}

	spOpt->m_liInput = TList_Vector<uint16>();
	// liTris refers to the optimiser's own output, which the next pass replaces, so the triangles
	// are copied to the input first. They carry the new numbering, hence nUsed as the vertex
	// count.
	spOpt->m_liInput.Add(liTris);
	spOpt->Pass(1, nUsed);
	spNew->m_liPrimitives = TList_Vector<uint16>();
	spNew->m_liPrimitives.Add(spOpt->m_liOutput);
	return spNew;
}

namespace
{
// Triangles [_iFirst, _iFirst + _n) of the cluster as a cluster of their own, with the
// vertices they use in order of first use.
TPtr<CTM_Cluster> ClusterPart(CTM_Cluster* _pC, int _iFirst, int _n)
{
	const int nV = _pC->GetNumVertices();
	std::vector<int> liNew(size_t(nV), -1), liOld;
	TList_Vector<CTM_Triangle> lTris;
	lTris.SetGrow(_n + 16);
	for (int t = _iFirst; t < _iFirst + _n; t++)
	{
		CTM_Triangle T = _pC->m_lTriangles[t];
		for (int k = 0; k < 3; k++)
		{
			const int v = T.m_iV[k];
			if (v >= nV)
				ThrowError_static("CreatePrimitives", "Trangle index out of range");
			// liNew leads from old to new index, liOld back. Triangles (7, 3, 9) and (9, 3, 2)
			// become (0, 1, 2) and (2, 1, 3), with 7, 3, 9, 2 as the old vertices. A vertex used
			// by both halves of a split ends up in each.
			if (liNew[size_t(v)] < 0)
			{
				liNew[size_t(v)] = int(liOld.size());
				liOld.push_back(v);
			}
			T.m_iV[k] = uint16(liNew[size_t(v)]);
		}
		lTris.Add(T);
	}
	TPtr<CTM_Cluster> spPart = _pC->Duplicate(liOld.data(), int(liOld.size()));
	spPart->m_AnimTime = _pC->m_AnimTime;
	spPart->m_lTriangles = lTris;
	return spPart;
}

// Distinct edges of the cluster's triangles: what CreateEdges would make.
int CountEdges(CTM_Cluster* _pC)
{
	std::unordered_set<uint32> lEdges;
	lEdges.reserve(size_t(2 * _pC->m_lTriangles.Len()));
	for (int t = 0; t < _pC->m_lTriangles.Len(); t++)
		for (int k = 0; k < 3; k++)
		{
			const uint32 a = _pC->m_lTriangles[t].m_iV[k], b = _pC->m_lTriangles[t].m_iV[(k + 1) % 3];
			// The smaller index goes into the upper 16 bits, so both directions of an edge give
			// one key: 2-5 and 5-2 are both 0x00020005.
			lEdges.insert(a < b ? (a << 16 | b) : (b << 16 | a));
		}
	return int(lEdges.size());
}
} // namespace

void CTriangleMesh::SplitCluster(int _iCluster)
{
	// This reference keeps the cluster alive while its slot in the list is overwritten below. The
	// split needs at least two triangles: 7 give 3 and 4, but a single one would give an empty
	// half and the same cluster again.
	TPtr<CTM_Cluster> spC = m_lspClusters[_iCluster];
	const int nTris = spC->m_lTriangles.Len();
	const int nFirst = nTris / 2;
	LogToSystemLog(CStr("Cluster %d (surface %s, %d triangles, %d vertices) is split in two", _iCluster,
		spC->GetSurfaceName().Str(), nTris, spC->GetNumVertices()));
	m_lspClusters[_iCluster] = ClusterPart(spC, 0, nFirst);
	m_lspClusters.Insert(_iCluster + 1, ClusterPart(spC, nFirst, nTris - nFirst));
}

void CTriangleMesh::CreateOptimizedPrimitives()
{
	const auto Start = std::chrono::steady_clock::now();
	// Every cluster ends within what its stored fields and the renderer's records hold
	// (CTM_CLUSTER_MAX*): one past a limit is split in two halves of its triangles, in
	// its place, and each half is made again. The vertex count is kept by the builder,
	// the triangle count is known now, and the primitive words and edges once the
	// primitives are made.
	for (int c = 0; c < m_lspClusters.Len();)
	{
		TPtr<CTM_Cluster> spSrc = m_lspClusters[c];
		const int nTris = spSrc->m_lTriangles.Len();
		// A cluster with fewer than two triangles cannot be made smaller by splitting, so too many
		// vertices end the job here.
		if (spSrc->GetNumVertices() > CTM_CLUSTER_MAXVERTICES && nTris < 2)
			ThrowError("CreatePrimitives", CStr("Cluster of surface %s has %d vertices; a cluster holds at most %d.",
				spSrc->GetSurfaceName().Str(), spSrc->GetNumVertices(), int(CTM_CLUSTER_MAXVERTICES)).Str());
		if (nTris > CTM_CLUSTER_MAXTRIANGLES || spSrc->GetNumVertices() > CTM_CLUSTER_MAXVERTICES)
		{
			SplitCluster(c);
			// The index stays, so the first half is tested next and the second after it; either
			// may be split again.
			continue;
		}
		TPtr<CTM_Cluster> spNew = CreatePrimitives(spSrc);
		// These sizes are known only from the finished result. The slot still holds the source
		// cluster, so that is what gets split. A single triangle is accepted as it is, since
		// halving could not reduce it.
		if (nTris > 1 &&
			(spNew->m_liPrimitives.Len() > CTM_CLUSTER_MAXPRIMITIVES || CountEdges(spNew) > CTM_CLUSTER_MAXEDGES))
		{
			SplitCluster(c);
			continue;
		}
		m_lspClusters[c] = spNew;
		c++;
	}
	const fp64 Seconds = std::chrono::duration<fp64>(std::chrono::steady_clock::now() - Start).count();
	LogToSystemLog(CStr("Create optimizd primitives took %f seconds", Seconds));

	// Done after the loop, because splitting and renumbering would make earlier edges stale.
	for (int c = 0; c < m_lspClusters.Len(); c++)
		m_lspClusters[c]->CreateEdges();

	LogToSystemLog(CStr("FINAL CLUSTERS %d", m_lspClusters.Len()));
	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pC = m_lspClusters[c];
		LogToSystemLog(CStr("        Cluster %d, Flags %.4x, Vertices %d, Triangles %d, RIPLen %d", c,
			int((pC->m_Flags >> TM_CLUSTER_STOREDSHIFT) & 3), pC->GetNumVertices(), pC->m_lTriangles.Len(),
			pC->m_liPrimitives.Len()));
	}
}
