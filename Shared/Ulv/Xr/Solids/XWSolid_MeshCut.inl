// The mesh update's back cut and its chains of cuts, written once for every lane
// width: XWSolid_Mesh.cpp includes this file inside one namespace per width, after
// that width's MeshClassify and MeshCopyPoint (two lanes with SSE2; four, in a region
// compiled for AVX2, for a processor that has it). Every width classifies each point by the same
// multiplications and additions in the same order and shares the rest of the cut,
// so all of them give the same bits. No include guard: it is included once per width.

#ifdef __SSE2__
// The rest of the back cut of a padded winding of 1 to MESH_MASKPOINTS points, from
// the sides of its points: the points and crossings of CutPointsMaskedFinish, from the
// same operations in the same order, each point copied by this width's MeshCopyPoint.
[[gnu::always_inline]] inline int MeshCutFinish(const CVec3Dfp64* _pIn, int _n, uint64 _Pos, uint64 _Neg, const CMeshPlane& _L,
	CVec3Dfp64* _pOut)
{
	const uint64 All = ~uint64(0) >> (64 - _n);
	const uint64 Pos = _Pos & All, Neg = _Neg & All;
	if (!Pos)
		return CUT_UNCHANGED;
	if (Pos == All)
	{
		StorePoint(_pOut[0], LoadPoint(_pIn[0]));
		return 0;
	}
	// Bit i of the turned words is the side of point i + 1 (point 0 for the last).
	const int Last = _n - 1;
	const uint64 PosNext = (Pos >> 1) | ((Pos & 1) << Last), NegNext = (Neg >> 1) | ((Neg & 1) << Last);
	const uint64 Cross = (Pos & NegNext) | (Neg & PosNext);
	const uint64 Keep = All & ~Pos;
	if (2 * _n > SOLID_MAXWINDING && std::popcount(Keep) + std::popcount(Cross) > SOLID_MAXWINDING)
		ThrowError_static("CutWindingBack", "Too many vertices.");
	const __m128d nxy = _mm_load_pd(_L.m_nxy), nz = _mm_load_pd(_L.m_nz), d0 = _mm_load_pd(_L.m_d0);
	CVec3Dfp64* pOut = _pOut;
	uint64 KeepFrom = Keep, CrossFrom = Cross; // bit 0: point i
	for (int i = 0; i < _n; i++, KeepFrom >>= 1, CrossFrom >>= 1)
	{
		// Every point is written and counted only when kept; the next write goes over
		// one that is not. The step is a branch: once predicted, the next cut's reads
		// of this winding go ahead before its sides are known (an add of the side bit
		// would hold them back until then).
		MeshCopyPoint(pOut, _pIn + i);
		if (KeepFrom & 1)
		{
			XWSOLID_KEEP_BRANCH();
			pOut++;
		}
		if (CrossFrom & 1)
		{
			bool bParallel;
			StorePoint(*pOut++, EdgeCrossing(LoadPoint(_pIn[i]), LoadPoint(_pIn[(i == Last) ? 0 : i + 1]), nxy, nz, d0, bParallel));
		}
	}
	StorePoint(*pOut, LoadPoint(_pIn[0]));
	return int(pOut - _pOut);
}
#endif

// The back cut of a padded winding of _n points into _pOut (room for WINDING_BUFFER
// points): the points kept, or CUT_UNCHANGED when no point lies in front of the plane
// (then _pOut is as it was). Throws "Too many vertices." from "CutWindingBack".
[[gnu::always_inline]] inline int MeshCut(const CVec3Dfp64* _pIn, int _n, const CPlane3Dfp64& _P, const CMeshPlane& _L,
	CVec3Dfp64* _pOut)
{
#ifdef __SSE2__
	if (_n <= MESH_MASKPOINTS)
	{
		uint64 Pos = 0, Neg = 0;
		MeshClassify(_pIn, _n, _L, Pos, Neg);
		return MeshCutFinish(_pIn, _n, Pos, Neg, _L, _pOut);
	}
#else
	(void)_L;
#endif
	return MeshCutLong(_pIn, _n, _P, _pOut);
}

// One cut of a chain: its winding is replaced when the plane cuts it.
[[gnu::always_inline]] inline void ChainCut(CMeshChain& _C, const CPlane3Dfp64& _P, const CMeshPlane& _L)
{
	const int nCut = MeshCut(_C.m_pW, _C.m_n, _P, _L, _C.m_pNext);
	if (nCut != CUT_UNCHANGED)
	{
		_C.m_n = nCut;
		std::swap(_C.m_pW, _C.m_pNext);
	}
}

// The _nChains chains of planes _iFirst, _iFirst + 1 ... cut side by side, plane by
// plane in order, while the first runs (one cut waits on the one before, so the
// chains' cuts overlap). A later chain's cuts must not fail before the faces before
// it are recorded: a cut of at most CUT_SAFEPOINTS points cannot fail, and a later
// chain whose winding is longer waits there (its m_iWait is set). Returns the plane
// at which the first chain stopped.
int MeshCutSideBySide(CMeshChain* _pC, int _nChains, int _iFirst, const CPlane3Dfp64* _pPlanes, const CMeshPlane* _pLanes,
	int _nPlanes)
{
	int i = 0;
	for (; i < _nPlanes && _pC[0].m_n > 2; i++)
	{
		if (i != _iFirst)
			ChainCut(_pC[0], _pPlanes[i], _pLanes[i]);
		for (int k = 1; k < _nChains; k++)
		{
			CMeshChain& C = _pC[k];
			if (C.m_n > 2 && i != _iFirst + k && C.m_iWait < 0)
			{
				if (C.m_n > CUT_SAFEPOINTS)
					C.m_iWait = i;
				else
					ChainCut(C, _pPlanes[i], _pLanes[i]);
			}
		}
	}
	return i;
}

// The rest of a chain's cuts, from plane _iFrom on, skipping its own plane _iSelf.
void MeshCutToEnd(CMeshChain& _C, int _iFrom, int _iSelf, const CPlane3Dfp64* _pPlanes, const CMeshPlane* _pLanes, int _nPlanes)
{
	for (int j = _iFrom; j < _nPlanes && _C.m_n > 2; j++)
		if (j != _iSelf)
			ChainCut(_C, _pPlanes[j], _pLanes[j]);
}
