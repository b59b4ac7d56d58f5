// Data computed from a triangle mesh: bounds, 16-bit triangles, frame counts and
// interpolation, edges, tangents, packed matrix indices and weights, the bone matrix
// map and copies of clusters restricted to a vertex list.
#include "XMDCommn.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <cfloat>
#include <cmath>
#include <unordered_map>

namespace
{
void ExpandBox(CBox3Dfp32& _Box, const CBox3Dfp32& _By)
{
	_Box.Expand(_By.m_Min);
	_Box.Expand(_By.m_Max);
}

// Copies the listed elements of _lSrc (all of them without a list) into _lDst.
template <class T>
void CopyListed(TList_Vector<T>& _lDst, const TList_Vector<T>& _lSrc, const int* _piV, int _nV)
{
	// The destination is emptied first, so a null list gives a plain copy of the source, whatever
	// _nV holds. With the list {4, 1} the result is {_lSrc[4], _lSrc[1]}.
	_lDst.Clear();
	if (!_piV)
	{
		_lDst.Add(_lSrc);
		return;
	}
	// An absent attribute, such as tangents that were not built, stays empty instead of being read
	// through the vertex list.
	if (!_lSrc.Len())
		return;
	_lDst.SetLen(_nV);
	for (int i = 0; i < _nV; i++)
		_lDst[i] = _lSrc[_piV[i]];
}
} // namespace

// ---------------------------------------------------------------------------------
// Mesh level
// ---------------------------------------------------------------------------------
void CTriangleMeshCore::CalcBound()
{
	// The box starts at the origin and the radius at 1, so the mesh box contains the origin and
	// the radius does not fall below 1. The frames' own bounds are inputs:
	// CTM_VertexFrame::CalcBound has to run first when vertices have changed.
	m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	m_BoundRadius = 1.0f;
	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pC = m_lspClusters[c];
		pC->m_BoundBox = CBox3Dfp32(CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX), CVec3Dfp32(-FLT_MAX, -FLT_MAX, -FLT_MAX));
		for (int f = 0; f < pC->m_lFrames.Len(); f++)
		{
			const CTM_VertexFrame& F = pC->m_lFrames.GetBasePtr()[f];
			// The mesh sphere is centred on the origin, so a frame counts with its farthest reach
			// from there: a centre 3 units away with radius 2 needs a radius of 5.
			const fp32 r = F.m_BoundCenter.Length() + F.m_BoundRadius;
			if (r > m_BoundRadius)
				m_BoundRadius = r;
			ExpandBox(pC->m_BoundBox, F.m_BoundBox);
		}
		ExpandBox(m_BoundBox, pC->m_BoundBox);
	}
}

void CTriangleMeshCore::CreateTriFromTri32()
{
	MRTC_ProfileScope Scope("CTriangleMeshCore::CreateTriFromTri32", "MODEL_TRIMESH");
	for (int c = 0; c < m_lspClusters.Len(); c++)
		m_lspClusters[c]->CreateTriFromTri32();
}

// ---------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------
void CTM_VertexFrame::CalcBound()
{
	const int n = m_lVertices.Len();
	if (!n)
	{
		m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
		m_BoundCenter = CVec3Dfp32(0, 0, 0);
		m_BoundRadius = 0;
		return;
	}
	const CVec3Dfp32* pV = m_lVertices.GetBasePtr();
	m_BoundBox = CBox3Dfp32(pV[0], pV[0]);
	for (int i = 1; i < n; i++)
		m_BoundBox.Expand(pV[i]);
	// The sphere shares the box's centre and reaches to the farthest vertex. For (0,0,0), (2,0,0)
	// and (0,2,0) the centre is (1,1,0) and the radius sqrt(2). Comparing squares leaves a single
	// root to take at the end.
	m_BoundBox.GetCenter(m_BoundCenter);
	fp32 r2 = 0;
	for (int i = 0; i < n; i++)
	{
		const fp32 d = pV[i].DistanceSqr(m_BoundCenter);
		if (d > r2)
			r2 = d;
	}
	m_BoundRadius = std::sqrt(r2);
}

// Bounds and time are copied unchanged, so for a vertex list the bounds may be larger than the
// copied vertices need. CalcBound on the result tightens them.
CTM_VertexFrame CTM_VertexFrame::Duplicate(const int* _piV, int _nV) const
{
	CTM_VertexFrame Frame;
	Frame.m_BoundBox = m_BoundBox;
	Frame.m_BoundRadius = m_BoundRadius;
	Frame.m_BoundCenter = m_BoundCenter;
	Frame.m_Time = m_Time;
	CopyListed(Frame.m_lVertices, m_lVertices, _piV, _nV);
	CopyListed(Frame.m_lNormals, m_lNormals, _piV, _nV);
	CopyListed(Frame.m_lTangentU, m_lTangentU, _piV, _nV);
	CopyListed(Frame.m_lTangentV, m_lTangentV, _piV, _nV);
	return Frame;
}

CTM_TVertexFrame CTM_TVertexFrame::Duplicate(const int* _piV, int _nV) const
{
	CTM_TVertexFrame Frame;
	CopyListed(Frame.m_lTVertices, m_lTVertices, _piV, _nV);
	return Frame;
}

// ---------------------------------------------------------------------------------
// Cluster
// ---------------------------------------------------------------------------------
void CTM_Cluster::CreateTriFromTri32()
{
	// The indices are checked in a pass of their own, so a failure leaves m_lTriangles untouched.
	// 65535 still fits; 65536 raises instead of wrapping to vertex 0.
	const int n = m_lTriangles32.Len();
	for (int t = 0; t < n; t++)
		for (int k = 0; k < 3; k++)
			if (m_lTriangles32[t].m_iV[k] > 0xffff)
				ThrowError("CreateTriFromTri32",
					CStr("Triangle index %d does not fit 16 bits.", int(m_lTriangles32[t].m_iV[k])).Str());
	m_lTriangles.SetLen(n);
	for (int t = 0; t < n; t++)
		for (int k = 0; k < 3; k++)
			m_lTriangles[t].m_iV[k] = uint16(m_lTriangles32[t].m_iV[k]);
}

// Frame 0 sets the vertex count for the cluster. It is read before SetLen, which may remove that
// frame. Frames of another length get room for that many positions and normals, and the caller
// fills them in.
void CTM_Cluster::SetNumFrames(int _nFrames)
{
	const int nV = m_lFrames.Len() ? m_lFrames.GetBasePtr()[0].m_lVertices.Len() : 0;
	m_lFrames.SetLen(_nFrames);
	for (int f = 0; f < _nFrames; f++)
	{
		CTM_VertexFrame& F = m_lFrames.GetBasePtr()[f];
		if (F.m_lVertices.Len() != nV)
		{
			F.m_lVertices.SetLen(nV);
			F.m_lNormals.SetLen(nV);
		}
	}
}

void CTM_Cluster::SetNumTFrames(int _nFrames)
{
	const int nV = m_lTFrames.Len() ? m_lTFrames.GetBasePtr()[0].m_lTVertices.Len() : 0;
	m_lTFrames.SetLen(_nFrames);
	for (int f = 0; f < _nFrames; f++)
	{
		CTM_TVertexFrame& F = m_lTFrames.GetBasePtr()[f];
		if (F.m_lTVertices.Len() != nV)
			F.m_lTVertices.SetLen(nV);
	}
}

// Walks along the frame times to find two frames and the blend between them. With frame times 1,
// 1, 2 and a cycle of 4, time 2.5 leaves 0.5 after two frames: frame 2, next frame 0, fraction
// 0.25. Time -1 becomes 3 and gives frame 2 with fraction 0.5.
void CTM_Cluster::GetFrameInterpolation(fp32 _Time, int& _iFrame0, int& _iFrame1, fp32& _Fraction) const
{
	_iFrame0 = 0;
	_iFrame1 = 0;
	_Fraction = 0.0f;
	const int nFrames = m_lFrames.Len();
	if (nFrames < 2 || !(m_AnimTime > 0.0f))
		return;
	const CTM_VertexFrame* pFrames = m_lFrames.GetBasePtr();
	// A frame time below 0 counts as 0.
	auto FrameTime = [pFrames](int _i) { return (pFrames[_i].m_Time > 0.0f) ? pFrames[_i].m_Time : 0.0f; };
	fp32 Total = 0.0f;
	for (int f = 0; f < nFrames; f++)
		Total += FrameTime(f);
	if (!(Total > 0.0f) || !std::isfinite(_Time) || !std::isfinite(Total))
		return;
	fp32 t = std::fmod(_Time, m_AnimTime);
	// A negative time counts back from the end of the cycle.
	if (t < 0.0f)
		t += m_AnimTime;
	// Frame times may sum to less than the cycle: whole rounds through the frames are
	// taken off at once, so the walk below passes each frame at most once.
	if (t >= Total)
		t = std::fmod(t, Total);
	// Frames with time 0 are passed over, because t >= 0 holds for them. The step limit ends the
	// walk even if rounding in the subtractions leaves t too large for the last frame.
	int iFrame = 0;
	for (int Step = 0; Step < nFrames && t >= FrameTime(iFrame); Step++)
	{
		t -= FrameTime(iFrame);
		iFrame = (iFrame + 1 == nFrames) ? 0 : iFrame + 1;
	}
	_iFrame0 = iFrame;
	_Fraction = (FrameTime(iFrame) > 0.0f) ? t / FrameTime(iFrame) : 0.0f;
	if (_Fraction > 1.0f)
		_Fraction = 1.0f;
	_iFrame1 = (iFrame + 1 == nFrames) ? 0 : iFrame + 1;
}

// Existing triangle edges count as finished work, so the edge lists must be emptied before new
// triangles can get edges. Triangles (0,1,2) and (0,2,3) give five edges: the second asks for 0-2,
// finds edge 2, made as 2-0, and its entry becomes {2, 3, 4}.
void CTM_Cluster::CreateEdges()
{
	if (m_lTriEdges.Len())
		return;
	const int nTris = GetNumTriangles();
	if (nTris > CTM_CLUSTER_MAXTRIANGLES)
		ThrowError("CreateEdges", CStr("Cluster of surface %s has %d triangles; its edges name at most %d.",
			GetSurfaceName().Str(), nTris, int(CTM_CLUSTER_MAXTRIANGLES)).Str());
	const CTM_Triangle* pTris = GetTriangles();
	m_lEdges.SetGrow(2 * nTris + 16);
	m_lEdgeTris.SetGrow(2 * nTris + 16);
	m_lTriEdges.SetLen(nTris);
	// Each vertex pair is an edge once, so a table of the pairs finds what AddEdge's
	// search from the start finds, without the search.
	std::unordered_map<uint32, int> lEdgeOf;
	lEdgeOf.reserve(size_t(2 * nTris));
	auto Edge = [&](int _a, int _b, int _t) {
		// The smaller index goes into the upper half, so 3-7 and 7-3 both give 0x00030007 and
		// neighbours that run the edge in opposite directions meet at one entry. This relies on
		// 16-bit vertex indices.
		const uint32 Key = (_a < _b) ? (uint32(_a) << 16 | uint32(_b)) : (uint32(_b) << 16 | uint32(_a));
		auto It = lEdgeOf.find(Key);
		if (It != lEdgeOf.end())
		{
			// The second triangle takes the side that AppendEdge left at -1. A further triangle on
			// the same edge replaces side 1.
			CTM_EdgeTris& ET = m_lEdgeTris[It->second];
			if (ET.m_iTri[0] == -1)
				ET.m_iTri[0] = int16(_t);
			else
				ET.m_iTri[1] = int16(_t);
			return uint16(It->second);
		}
		if (m_lEdges.Len() >= CTM_CLUSTER_MAXEDGES)
			ThrowError("CreateEdges", CStr("Cluster of surface %s has more than %d edges; triangles name at most %d.",
				GetSurfaceName().Str(), int(CTM_CLUSTER_MAXEDGES), int(CTM_CLUSTER_MAXEDGES)).Str());
		const int e = AppendEdge(_a, _b, _t);
		lEdgeOf.emplace(Key, e);
		return uint16(e);
	};
	for (int t = 0; t < nTris; t++)
	{
		const int a = pTris[t].m_iV[0], b = pTris[t].m_iV[1], c = pTris[t].m_iV[2];
		m_lTriEdges[t].m_iEdges[0] = Edge(a, b, t);
		m_lTriEdges[t].m_iEdges[1] = Edge(b, c, t);
		m_lTriEdges[t].m_iEdges[2] = Edge(c, a, t);
	}
	m_lEdges.OptimizeMemory();
	m_lEdgeTris.OptimizeMemory();
}

CStr CTM_Cluster::GetSurfaceName() const
{
	if (m_pMesh && m_iSurface >= 0 && m_iSurface < m_pMesh->m_lspSurfaces.Len() && m_pMesh->m_lspSurfaces[m_iSurface])
		return m_pMesh->m_lspSurfaces[m_iSurface]->m_Name;
	return CStr("<NULL>");
}

// Returns an empty string when the counts fit, and Write tests its length. The first count over
// its limit in table order is the one reported.
CStr CTM_Cluster::GetLimitFault()
{
	struct CCount
	{
		int m_n, m_Max;
		const char* m_pWhat;
	};
	const int nTris = GetNumTriangles();
	// Edge records name triangles by a signed 16-bit number, so a cluster with edge data is held
	// to a triangle limit of its own.
	const bool bEdges = GetNumEdgeTris() > 0;
	const CCount lCounts[] = {
		{GetNumVertices(), CTM_CLUSTER_MAXVERTICES, "vertices"},
		{nTris, bEdges ? int(CTM_CLUSTER_MAXTRIANGLES) : int(CTM_CLUSTER_MAXLISTTRIANGLES), "triangles"},
		{GetNumPrimitives(), CTM_CLUSTER_MAXPRIMITIVES, "primitive words"},
		{GetNumEdges(), CTM_CLUSTER_MAXEDGES, "edges"},
	};
	for (const CCount& C : lCounts)
		if (C.m_n > C.m_Max)
			return CStr("Cluster of surface %s has %d %s; a cluster holds at most %d.", GetSurfaceName().Str(), C.m_n,
				C.m_pWhat, C.m_Max);
	return CStr();
}

// The search is linear, which suits single additions. CreateEdges looks edges up in a table
// instead and must fill the two sides by the same rule.
int CTM_Cluster::AddEdge(int _iV0, int _iV1, int _iTri)
{
	const int nEdges = m_lEdges.Len();
	for (int e = 0; e < nEdges; e++)
	{
		const CTM_Edge& E = m_lEdges[e];
		if ((E.m_iV[0] == _iV0 && E.m_iV[1] == _iV1) || (E.m_iV[0] == _iV1 && E.m_iV[1] == _iV0))
		{
			CTM_EdgeTris& ET = m_lEdgeTris[e];
			if (ET.m_iTri[0] == -1)
				ET.m_iTri[0] = int16(_iTri);
			else
				ET.m_iTri[1] = int16(_iTri);
			return e;
		}
	}
	return AppendEdge(_iV0, _iV1, _iTri);
}

// Does not look for a duplicate, so callers search first. Side 0 holds a triangle that runs the
// edge as stored, side 1 one that runs against it. For vertex 5 at (1,0,0) and vertex 2 at
// (0,3,0), 1 > 0 in x swaps them: the edge is stored as 2-5 with the triangle in side 1.
int CTM_Cluster::AppendEdge(int _iV0, int _iV1, int _iTri)
{
	const int nEdges = m_lEdges.Len();
	// A new edge runs from the lower position to the higher (x, then y, then z).
	const CVec3Dfp32* pV = GetVertices(0);
	const int nV = GetNumVertices();
	bool bSwap = false;
	if (pV && _iV0 < nV && _iV1 < nV)
	{
		const CVec3Dfp32& A = pV[_iV0];
		const CVec3Dfp32& B = pV[_iV1];
		for (int k = 0; k < 3; k++)
			if (A.k[k] != B.k[k])
			{
				bSwap = A.k[k] > B.k[k];
				break;
			}
	}
	CTM_Edge E;
	CTM_EdgeTris ET;
	if (bSwap)
	{
		E.m_iV[0] = uint16(_iV1);
		E.m_iV[1] = uint16(_iV0);
		ET.m_iTri[0] = -1;
		ET.m_iTri[1] = int16(_iTri);
	}
	else
	{
		E.m_iV[0] = uint16(_iV0);
		E.m_iV[1] = uint16(_iV1);
		ET.m_iTri[0] = int16(_iTri);
		ET.m_iTri[1] = -1;
	}
	// Entry e of both lists describes the same edge, so they must grow together.
	m_lEdges.Add(E);
	m_lEdgeTris.Add(ET);
	return nEdges;
}

// Per-vertex tangents of one frame; every triangle counts equally.
void CalcTangents(CVec3Dfp32* _pV, CVec3Dfp32* _pU, const CTM_Triangle* _pTris, int _nTris, int _nV,
	const CVec3Dfp32* _pP, const CVec3Dfp32* _pN, const CVec2Dfp32* _pT)
{
	for (int i = 0; i < _nV; i++)
	{
		_pU[i] = CVec3Dfp32(0, 0, 0);
		_pV[i] = CVec3Dfp32(0, 0, 0);
	}
	for (int t = 0; t < _nTris; t++)
	{
		const int i0 = _pTris[t].m_iV[0], i1 = _pTris[t].m_iV[1], i2 = _pTris[t].m_iV[2];
		const int lI[3] = {i0, i1, i2};
		for (int k = 0; k < 3; k++)
			if (lI[k] >= _nV)
				ThrowError_static("CalcTangents", CStr("Invalid vertex index: %d/%d", lI[k], _nV).Str());
		const CVec3Dfp32 e1 = _pP[i1] - _pP[i0];
		const CVec3Dfp32 e2 = _pP[i2] - _pP[i0];
		const fp32 du1 = _pT[i1].x - _pT[i0].x, dv1 = _pT[i1].y - _pT[i0].y;
		const fp32 du2 = _pT[i2].x - _pT[i0].x, dv2 = _pT[i2].y - _pT[i0].y;
		const fp32 Det = du1 * dv2 - dv1 * du2;
		CVec3Dfp32 U, V;
		// The texture coordinates span no area here, so the tangent equations have no solution and
		// the two edges stand in as directions.
		if (Det == 0.0f)
		{
			U = e1;
			V = e2;
		}
		else
		{
			// Solves e1 = du1*U + dv1*V and e2 = du2*U + dv2*V. With e1 = (2,0,0) for (1,0) and e2
			// = (0,2,0) for (0,1), Det is 1, U is (2,0,0) and V is (0,2,0).
			U = (e1 * dv2 - e2 * dv1) * (1.0f / Det);
			V = (e2 * du1 - e1 * du2) * (1.0f / Det);
		}
		U.Normalize();
		V.Normalize();
		for (int k = 0; k < 3; k++)
		{
			_pU[lI[k]] = _pU[lI[k]] + U;
			_pV[lI[k]] = _pV[lI[k]] + V;
		}
	}
	for (int i = 0; i < _nV; i++)
	{
		CVec3Dfp32 U = _pU[i], V = _pV[i];
		const CVec3Dfp32& N = _pN[i];
		U.Normalize();
		V.Normalize();
		// Removing the part along N lays the tangent in the surface plane, which takes N to have
		// unit length. U and V are projected separately and need not be at right angles to each
		// other.
		U = U - N * U.Dot(N);
		V = V - N * V.Dot(N);
		_pU[i] = U.Normalize();
		_pV[i] = V.Normalize();
	}
}

void CTM_Cluster::CreateTangents()
{
	MRTC_ProfileScope Scope("CTM_Cluster::CreateTangents", "MODEL_TRIMESH");
	const int n = GetNumVertices();
	// Without texture coordinates there is nothing to orient tangents by.
	if (!m_lTFrames.Len())
		return;
	for (int f = 0; f < m_lFrames.Len(); f++)
	{
		const CVec3Dfp32* pP = GetVertices(f);
		const CVec3Dfp32* pN = GetNormals(f);
		CTM_VertexFrame& F = m_lFrames.GetBasePtr()[f];
		// A vertex frame without a texture frame of its own uses the last one, so one texture
		// frame can serve a whole vertex animation.
		const int iTF = (f < m_lTFrames.Len()) ? f : m_lTFrames.Len() - 1;
		const CVec2Dfp32* pT = GetTVertices(iTF);
		if (F.m_lVertices.Len() != n || F.m_lNormals.Len() != n || m_lTFrames.GetBasePtr()[iTF].m_lTVertices.Len() != n)
			ThrowError("CreateTangents", CStr("Frame %d does not have %d positions, normals and coordinates.", f, n).Str());
		F.m_lTangentU.SetLen(n);
		F.m_lTangentV.SetLen(n);
		const int nTris = GetNumTriangles();
		CalcTangents(F.m_lTangentV.GetBasePtr(), F.m_lTangentU.GetBasePtr(), GetTriangles(), nTris, n, pP, pN, pT);
	}
}

// Packs up to four bone numbers into one word, lowest byte first, and keeps three weights.
// NormalizeWeights makes a vertex's weights sum to 1, so a fourth is the remainder. Bones 5 and 9
// with weights 0.75 and 0.25 give 0x00000905 and {0.75, 0.25, 0}.
void CTM_Cluster::CreateMatrixIW()
{
	if (!(m_Flags & TM_CLUSTER_BONEDEFORM))
		return;
	GetBDVertexInfo();
	const int n = GetNumVertices();
	const int nInfo = m_lBDVertexInfo.Len();
	const int nInf = m_lBDInfluence.Len();
	int MaxBones = 0;
	for (int i = 0; i < n && i < nInfo; i++)
		if (m_lBDVertexInfo[i].m_nBones > MaxBones)
			MaxBones = m_lBDVertexInfo[i].m_nBones;
	if (MaxBones > TM_MAXINFLUENCES)
		ThrowError("CreateMatrixIW", CStr("Too many bones/vertex %d/4 (%s)", MaxBones, FileName()).Str());
	m_liMatrixIndices.SetLen(n);
	m_lMatrixWeights.SetLen(3 * n);
	uint32* piIndex = m_liMatrixIndices.GetBasePtr();
	fp32* pWeights = m_lMatrixWeights.GetBasePtr();
	for (int i = 0; i < n; i++)
	{
		uint32 Word = 0;
		fp32 lW[3] = {0, 0, 0};
		if (i < nInfo)
		{
			const CTM_BDVertexInfo& VI = m_lBDVertexInfo[i];
			const int f = VI.m_iBoneInfluence, c = VI.m_nBones;
			if (f + c > nInf)
				ThrowError("CreateMatrixIW", CStr("Corrupt model. (influence run %d+%d/%d) (%s)", f, c, nInf, FileName()).Str());
			for (int j = 0; j < c; j++)
			{
				const CTM_BDInfluence& Inf = m_lBDInfluence[f + j];
				Word |= uint32(Inf.m_iBone & 0xff) << (8 * j);
				if (j < 3)
					lW[j] = Inf.m_Influence;
			}
		}
		piIndex[i] = Word;
		pWeights[3 * i + 0] = lW[0];
		pWeights[3 * i + 1] = lW[1];
		pWeights[3 * i + 2] = lW[2];
	}
}

// lTable is the inverse of _piBones. With {7, 12}, an influence on bone 12 becomes 1, and
// m_liBDMatrixMap[1] leads back to 12. The influences are rewritten in place, so on entry they
// must hold bone numbers, not the results of an earlier call. A bone listed twice resolves to its
// last position.
void CTM_Cluster::CreateBDMatrixMap(const uint8* _piBones, int _nBones)
{
	m_liBDMatrixMap.SetLen(_nBones);
	int lTable[256];
	for (int i = 0; i < 256; i++)
		lTable[i] = -1;
	for (int i = 0; i < _nBones; i++)
	{
		m_liBDMatrixMap[i] = _piBones[i];
		lTable[_piBones[i]] = i;
	}
	for (int i = 0; i < m_lBDInfluence.Len(); i++)
	{
		CTM_BDInfluence& Inf = m_lBDInfluence[i];
		if (Inf.m_iBone > 255)
			ThrowError("CreateBDMatrixMap", CStr("Index out of range. %d/%d", int(Inf.m_iBone), 256).Str());
		if (lTable[Inf.m_iBone] == -1)
			ThrowError("CreateBDMatrixMap", CStr("Bone %d was used but is not in matrix map.", int(Inf.m_iBone)).Str());
		Inf.m_iBone = uint16(lTable[Inf.m_iBone]);
	}
}

// Vertex _piV[i] becomes vertex i of the copy. Triangles, primitives and edges are not copied
// here, because their indices refer to the old numbering.
TPtr<CTM_Cluster> CTM_Cluster::Duplicate(const int* _piV, int _nV) const
{
	TPtr<CTM_Cluster> spC = new CTM_Cluster;
	if (!spC)
		throw CCExceptionMemory(this, "Cluster_SplitByMaxBones", MRTC_LOCATION);
	spC->m_pMesh = m_pMesh;
	if (m_lBDInfluence.Len() || m_lBDVertexInfo.Len())
	{
		if (_piV)
		{
			// The influences are packed into one run per listed vertex: vertices with 2 and 3
			// influences get runs that start at 0 and 2 in a list of 5. The copy's run starts
			// therefore differ from the source's.
			int nInf = 0;
			for (int i = 0; i < _nV; i++)
				nInf += m_lBDVertexInfo[_piV[i]].m_nBones;
			spC->m_lBDVertexInfo.SetLen(_nV);
			spC->m_lBDInfluence.SetLen(nInf);
			int iInf = 0;
			for (int i = 0; i < _nV; i++)
			{
				CTM_BDVertexInfo VI = m_lBDVertexInfo[_piV[i]];
				const int f = VI.m_iBoneInfluence;
				// The record addresses its first influence with 16 bits.
				if (iInf > 0xffff)
					ThrowError("Duplicate", CStr("Cluster of surface %s has more than %d bone influences.",
						GetSurfaceName().Str(), 0xffff).Str());
				VI.m_iBoneInfluence = uint16(iInf);
				spC->m_lBDVertexInfo[i] = VI;
				for (int j = 0; j < VI.m_nBones; j++)
					spC->m_lBDInfluence[iInf++] = m_lBDInfluence[f + j];
			}
			if (iInf != nInf)
				ThrowError("DUplicate", "Internal error.");
		}
		else
		{
			spC->m_lBDVertexInfo.Add(m_lBDVertexInfo);
			spC->m_lBDInfluence.Add(m_lBDInfluence);
		}
	}
	spC->m_liBDMatrixMap = m_liBDMatrixMap;
	spC->SetNumFrames(m_lFrames.Len());
	for (int f = 0; f < m_lFrames.Len(); f++)
		spC->m_lFrames[f] = m_lFrames.GetBasePtr()[f].Duplicate(_piV, _nV);
	spC->m_lTFrames.SetLen(m_lTFrames.Len());
	for (int f = 0; f < m_lTFrames.Len(); f++)
		spC->m_lTFrames[f] = m_lTFrames.GetBasePtr()[f].Duplicate(_piV, _nV);
	spC->m_Flags = (spC->m_Flags & ~uint32(TM_CLUSTER_STOREDMASK)) | (m_Flags & TM_CLUSTER_STOREDMASK);
	spC->m_iSurface = m_iSurface;
	spC->m_BoundRadius = m_BoundRadius;
	spC->m_BoundBox = m_BoundBox;
	return spC;
}

// A full copy keeps the vertex numbering, so both triangle lists stay valid and can be added as
// they are.
TPtr<CTM_Cluster> CTM_Cluster::Duplicate() const
{
	TPtr<CTM_Cluster> spC = Duplicate(nullptr, 0);
	spC->m_lTriangles.Add(m_lTriangles);
	spC->m_lTriangles32.Add(m_lTriangles32);
	return spC;
}
