// The mesh update's back cut and its chains of cuts, written once for every lane
// width: XWSolid_Mesh.cpp includes this file inside one namespace per width, after
// that width's MeshClassify (two lanes with SSE2; four, in a region compiled for
// AVX2, for a processor that has it). Every width classifies each point by the same
// multiplications and additions in the same order and shares the rest of the cut,
// so all of them give the same bits. No include guard: it is included once per width.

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
		return CutPointsMaskedFinish<true, false, true>(_pIn, _n, Pos, Neg, _mm_load_pd(_L.m_nxy), _mm_load_pd(_L.m_nz),
			_mm_load_pd(_L.m_d0), _pOut, "CutWindingBack", nullptr);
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
