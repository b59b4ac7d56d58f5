// The post-read steps that prepare rendering: the face lists of the portal leaves, the
// grouping of faces and spline-brush faces into vertex buffers by surface and
// light-map cluster, the face groups of the portal leaves, the leaves' vertex ranges,
// the fog buffers and the per-buffer face queues; and the vertex-buffer ids.
//
// Grouping. Faces of one key (surface, light-map cluster) share a buffer as long as it
// stays within 65535 vertices. The BSP faces (sorted by key, then first vertex) and the
// spline-brush faces (sorted by key) are merged into runs of one key; a run too large
// is split (BSP faces from spline faces, else into halves) until every part fits. The
// sorts are total orders (ties by face index, or by brush and face), so one world
// always gives the same buffers.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "WBSPPrim.h"
#include "XRMediumDesc.h"

#include <algorithm>
#include <cfloat>
#include <vector>

namespace
{
// Surface flag bits of faces that never join a face group (mask 0x20C): invisible faces
// are not drawn, mirrors are drawn by the engine as portals and sky faces by the sky.
const uint32 FACEGROUP_SKIPSURFACE = XW_SURFFLAGS_INVISIBLE | XW_SURFFLAGS_REFLECTION | XW_SURFFLAGS_SKY;

class CVBKey
{
public:
	int m_iSurface;
	int m_iCluster; // -1: no light map

	bool operator==(const CVBKey& _Other) const = default;
	bool operator<(const CVBKey& _Other) const
	{
		return (m_iSurface != _Other.m_iSurface) ? m_iSurface < _Other.m_iSurface : m_iCluster < _Other.m_iCluster;
	}
};

CVBKey FaceKey(const CXR_Model_BSP& _Model, int _iFace)
{
	const CBSP_Face& Face = _Model.m_lFaces[_iFace];
	const int iCluster =
		(Face.m_Flags & XW_FACE_LIGHTMAP) ? int(_Model.m_lLightMapInfo[Face.m_iLightInfo].m_iCluster) : -1;
	return CVBKey{int(Face.m_iSurface), iCluster};
}

CVBKey SBFaceKey(const CXR_Model_BSP& _Model, CBSP_SBFaceID _ID)
{
	const CSplineBrush_Face& Face = _Model.m_lspSplineBrushes[_ID.m_iBrush]->m_lFaces[_ID.m_iFace];
	const int iCluster = (Face.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED)
		? int(_Model.m_lLightMapInfo[Face.m_iLightMapInfo].m_iCluster)
		: -1;
	return CVBKey{int(Face.m_iSurface), iCluster};
}

// Face order: key, first vertex index, face index.
void SortFaces(const CXR_Model_BSP& _Model, uint16* _piFaces, int _nFaces)
{
	class CElem
	{
	public:
		CVBKey m_Key;
		int m_iFirstVertex;
		uint16 m_iFace;
	};
	std::vector<CElem> lElem(_nFaces);
	for (int i = 0; i < _nFaces; i++)
	{
		const CBSP_Face& Face = _Model.m_lFaces[_piFaces[i]];
		lElem[i] = CElem{FaceKey(_Model, _piFaces[i]), int(_Model.m_liVertices[int(Face.m_iiVertices)]), _piFaces[i]};
	}
	std::sort(lElem.begin(), lElem.end(), [](const CElem& _a, const CElem& _b) {
		if (!(_a.m_Key == _b.m_Key))
			return _a.m_Key < _b.m_Key;
		if (_a.m_iFirstVertex != _b.m_iFirstVertex)
			return _a.m_iFirstVertex < _b.m_iFirstVertex;
		return _a.m_iFace < _b.m_iFace;
	});
	for (int i = 0; i < _nFaces; i++)
		_piFaces[i] = lElem[i].m_iFace;
}

// Order by buffer, then face index.
void SortFacesByVB(const CXR_Model_BSP& _Model, uint16* _piFaces, int _nFaces)
{
	std::sort(_piFaces, _piFaces + _nFaces, [&_Model](uint16 _a, uint16 _b) {
		const int a = _Model.m_lFaces[_a].m_iVB, b = _Model.m_lFaces[_b].m_iVB;
		return (a != b) ? a < b : _a < _b;
	});
}

bool SurfaceNeedsTangents(CXW_Surface* _pSurf)
{
	uint32 Flags = 0;
	for (CXW_Surface* p = _pSurf; p; p = p->m_spNextSurf.Get())
		Flags |= p->m_Flags;
	if (Flags & XW_SURFFLAGS_NEEDTANGENTS)
		return true;
	// A surface without a key frame has no layer to ask for them.
	if (_pSurf->GetNumSequences() == 0 || _pSurf->m_lspSequences[0]->GetNumKeyFrames() == 0)
		return false;
	return _pSurf->GetBaseFrame()->GetBumpLayer() != nullptr;
}

// A missing brush counts no faces here; CreateVBs refuses it by number.
int SBFaceCount(const CXR_Model_BSP& _Model)
{
	int n = 0;
	for (int b = 0; b < _Model.m_lspSplineBrushes.Len(); b++)
		if (_Model.m_lspSplineBrushes[b])
			n += _Model.m_lspSplineBrushes[b]->m_lFaces.Len();
	return n;
}
} // namespace

// ---------------------------------------------------------------------------------
// Checks of what a buffer build will read
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::CheckDrawableFace(int _iFace)
{
	const CBSP_Face& Face = m_lFaces[_iFace];
	const int n = int(Face.m_nVertices);
	auto Fail = [&](const CStr& _Why) { ThrowError("CreateVBs", (CStr("Face %d: ", _iFace) + _Why).Str()); };
	if (n > BSP_PRIM_TRILIST_MAXFACEV)
		Fail(CStr("%d vertices; at most %d fit one primitive block.", n, int(BSP_PRIM_TRILIST_MAXFACEV)));
	if (int(Face.m_iiVertices) + n > m_liVertices.Len())
		Fail("vertex indices outside the list.");
	for (int v = 0; v < n; v++)
		if (m_liVertices[int(Face.m_iiVertices) + v] >= m_lVertices.Len())
			Fail("vertex outside the list.");
	if (Face.m_iSurface >= m_lspSurfaces.Len() || !m_lspSurfaces[Face.m_iSurface])
		Fail(CStr("surface %d outside the list.", int(Face.m_iSurface)));
	if (Face.m_iMapping >= m_lMappings.Len())
		Fail(CStr("mapping %d outside the list.", int(Face.m_iMapping)));
	if (Face.m_iPlane >= m_lPlanes.Len())
		Fail(CStr("plane %d outside the list.", int(Face.m_iPlane)));
	if (Face.m_Flags & XW_FACE_LIGHTMAP)
	{
		if (Face.m_iLightInfo >= m_lLightMapInfo.Len())
			Fail(CStr("light-map info %d outside the list.", int(Face.m_iLightInfo)));
		const CBSP_LightMapInfo& LMI = m_lLightMapInfo[Face.m_iLightInfo];
		if (LMI.m_iCluster >= m_lspLMClusters.Len() || !m_lspLMClusters[LMI.m_iCluster])
			Fail(CStr("light-map cluster %d outside the list.", int(LMI.m_iCluster)));
		const CXW_LMCluster_Ext& Cluster = *m_lspLMClusters[LMI.m_iCluster];
		if (LMI.m_CoordBias == 0 || Cluster.m_Width <= 0 || Cluster.m_Height <= 0)
			Fail(CStr("light map of texel size %d in a cluster of %dx%d.", int(LMI.m_CoordBias), Cluster.m_Width,
				Cluster.m_Height));
	}
	if (Face.m_Flags & XW_FACE_LIGHTVERTICES)
		for (int k = 0; k < int(Face.m_nLightInfo); k++)
		{
			const int iInfo = int(Face.m_iLightInfo) + k;
			if (iInfo >= m_lLightVerticesInfo.Len())
				Fail(CStr("light-vertices info %d outside the list.", iInfo));
			const CBSP_LightVerticesInfo& Info = m_lLightVerticesInfo[iInfo];
			if (Info.m_iLightVertices < 0 || int64(Info.m_iLightVertices) + n > m_lLightVertices.Len())
				Fail(CStr("light-vertex colours outside the list."));
		}
	if (Face.m_Flags & XW_FACE_LIGHTNORMALS)
	{
		if (int(Face.m_iiLightNormals) + n > m_liLightNormals.Len())
			Fail("light normals outside the list.");
		for (int v = 0; v < n; v++)
			if (m_liLightNormals[int(Face.m_iiLightNormals) + v] >= m_lVertices.Len())
				Fail("light normal outside the vertex list.");
	}
}

void CXR_Model_BSP::CheckSplineFace(CBSP_SBFaceID _ID, int& _nV, int& _nPrim)
{
	CSplineBrush* pSB = m_lspSplineBrushes[_ID.m_iBrush];
	const CSplineBrush_Face& Face = pSB->m_lFaces[_ID.m_iFace];
	auto Fail = [&](const CStr& _Why) {
		ThrowError("CreateVBs", (CStr("Spline brush %d, face %d: ", int(_ID.m_iBrush), int(_ID.m_iFace)) + _Why).Str());
	};
	if (int(Face.m_iSurface) >= m_lspSurfaces.Len() || !m_lspSurfaces[int(Face.m_iSurface)])
		Fail(CStr("surface %d outside the list.", int(Face.m_iSurface)));
	if (Face.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED)
	{
		if (Face.m_iLightMapInfo >= m_lLightMapInfo.Len())
			Fail(CStr("light-map info %d outside the list.", int(Face.m_iLightMapInfo)));
		const int iCluster = m_lLightMapInfo[Face.m_iLightMapInfo].m_iCluster;
		if (iCluster >= m_lspLMClusters.Len() || !m_lspLMClusters[iCluster])
			Fail(CStr("light-map cluster %d outside the list.", iCluster));
	}
	pSB->SetTessLevel(m_SplineTessLevel);
	int nI = 0, nS = 0, nT = 0;
	pSB->GetTessSize(_ID.m_iFace, _nV, nI, nS, nT);
	if (_nV == 0)
		Fail(CStr("its grid exceeds %d vertices.", int(SPLINEBRUSH_TESS_CAPACITY)));
	if (2 * nT + 2 > BSP_PRIM_MAXBLOCK)
		Fail(CStr("rows of %d vertices do not fit one strip.", nT));
	_nPrim = BSPPrim_SplineStripLen(nS, nT);
	if (_nPrim != nI || _nPrim > 0xffff)
		Fail(CStr("%d strip words do not fit its primitive length.", _nPrim));
}

// ---------------------------------------------------------------------------------
// Step 10: the face lists of the portal leaves
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::PostRead_PLFaceLists()
{
	MSCOPE(PLFaceLists, XR_BSPMODEL);
	const int nLF = m_liFaces.Len();
	TThinArray<uint16> liScratch;
	liScratch.SetLen(nLF);
	uint16* piScratch = liScratch.GetBasePtr();

	if (m_lPortalLeaves.Len() == 0)
	{
		const int n = (m_lNodes.Len() > 1) ? GetFaceList_r(1, piScratch, 0, nLF, -1, XW_SURFFLAGS_REFLECTION) : 0;
		SortFaces(*this, piScratch, n);
		m_liAllFaces.SetLen(n);
		for (int i = 0; i < n; i++)
			m_liAllFaces[i] = piScratch[i];
		return;
	}

	int nMirror = 0, nSky = 0;
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const uint32 Flags = m_lspSurfaces[m_lFaces[f].m_iSurface]->m_Flags;
		nMirror += (Flags & XW_SURFFLAGS_REFLECTION) ? 1 : 0;
		nSky += (Flags & XW_SURFFLAGS_SKY) ? 1 : 0;
	}
	SceneGraph_PVSInitCache(32);
	m_liPLFaces.SetLen(nLF + nMirror + nSky);
	const int Len = m_liPLFaces.Len();

	int Pos = 0;
	// One list into m_liPLFaces at Pos; returns its count and sets its start.
	auto StoreList = [&](int _iNode, int _Mask, uint32& _iiStart) -> uint16 {
		const int n = GetFaceList_r(_iNode, piScratch, 0, nLF, -1, _Mask);
		// Every list is checked: a face listed by two leaves counts twice here.
		if (n + Pos > Len)
			ThrowError("ModelChanged", CStr("Internal error. (m_liPLFaces overrun. %d+%d > %d, nF %d)", n, Pos, Len, nLF).Str());
		SortFaces(*this, piScratch, n);
		for (int i = 0; i < n; i++)
			m_liPLFaces[Pos + i] = piScratch[i];
		_iiStart = (n > 0) ? uint32(Pos) : 0;
		Pos += n;
		return uint16(n);
	};
	for (int iPL = 0; iPL < m_lPortalLeaves.Len(); iPL++)
	{
		CBSP_PortalLeaf& PL = m_lPortalLeaves[iPL];
		// A leaf that no node refers to has no faces.
		if (!(PL.m_LeafWord & 1) || PL.m_iNode == 0)
			continue;
		PL.m_nMask8Faces = StoreList(PL.m_iNode, XW_SURFFLAGS_REFLECTION, PL.m_iiMask8Faces);
		PL.m_nMask512Faces = StoreList(PL.m_iNode, XW_SURFFLAGS_SKY, PL.m_iiMask512Faces);
		PL.m_nAllFaces = StoreList(PL.m_iNode, -1, PL.m_iiAllFaces);
	}
}

// ---------------------------------------------------------------------------------
// Step 11: vertex buffers
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::CountRunVertices(const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB, int _nSB,
	int& _nSBPrim)
{
	int nV = 0, nPrim = 0;
	RenderGetPrimCount(_piFaces, _nFaces, nV, nPrim);
	_nSBPrim = 0;
	for (int j = 0; j < _nSB; j++)
	{
		int nSBV = 0, nSBPrim = 0;
		CheckSplineFace(_pSB[j], nSBV, nSBPrim);
		nV += nSBV;
		_nSBPrim += nSBPrim;
	}
	return nV;
}

// Calls _Part(faces, n, spline faces, m, vertices, spline words) for every part of a
// run that fits one buffer, in order: a run over the vertex limit splits its spline
// faces from its BSP faces, else into halves (spline faces alone halve like BSP faces).
template <class FPart>
static void ForEachBufferOfRun(CXR_Model_BSP& _Model, const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB,
	int _nSB, const FPart& _Part)
{
	int nSBPrim = 0;
	const int nV = _Model.CountRunVertices(_piFaces, _nFaces, _pSB, _nSB, nSBPrim);
	if (nV <= BSP_VB_MAXVERTICES || _nFaces + _nSB <= 1)
	{
		_Part(_piFaces, _nFaces, _pSB, _nSB, nV, nSBPrim);
		return;
	}
	int nFaces0 = _nFaces, nSB0 = 0;
	if (_nFaces == 0 || _nSB == 0)
	{
		nFaces0 = _nFaces / 2;
		nSB0 = _nSB / 2;
	}
	ForEachBufferOfRun(_Model, _piFaces, nFaces0, _pSB, nSB0, _Part);
	ForEachBufferOfRun(_Model, _piFaces + nFaces0, _nFaces - nFaces0, _pSB + nSB0, _nSB - nSB0, _Part);
}

void CXR_Model_BSP::CountVertexBuffer(const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB, int _nSB,
	int& _nVB, int& _nSBPrim)
{
	ForEachBufferOfRun(*this, _piFaces, _nFaces, _pSB, _nSB,
		[&](const uint16*, int, const CBSP_SBFaceID*, int, int, int _nPartSBPrim) {
			_nVB++;
			_nSBPrim += _nPartSBPrim;
		});
}

int CXR_Model_BSP::GetVBQueueIndex(int _iSurface, int _iCluster)
{
	for (int i = 0; i < m_lVBQueues.Len(); i++)
		if (m_lVBQueues[i].m_iSurface == _iSurface && m_lVBQueues[i].m_iCluster == _iCluster)
			return i;
	return m_lVBQueues.Add(CBSP_VBQueue(_iSurface, _iCluster));
}

void CXR_Model_BSP::PrepareVertexBuffer(const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB, int _nSB,
	int& _iVB, int& _iSBPrim)
{
	ForEachBufferOfRun(*this, _piFaces, _nFaces, _pSB, _nSB,
		[&](const uint16* _piF, int _nF, const CBSP_SBFaceID* _pS, int _nS, int _nV, int _nSBPrim) {
			PrepareBuffer(_piF, _nF, _pS, _nS, _nV, _nSBPrim, _iVB, _iSBPrim);
		});
}

void CXR_Model_BSP::PrepareBuffer(const uint16* _piFaces, int _nFaces, const CBSP_SBFaceID* _pSB, int _nSB, int _nV,
	int _nSBPrim, int& _iVB, int& _iSBPrim)
{
	if (_nFaces == 0 && _nSB == 0)
		ThrowError("PrepareVertexBuffer", "No data.");
	if (_iVB >= m_lspVBInfo.Len() || _iSBPrim + _nSBPrim > m_liSBPrim.Len())
	{
		MRTC_AssertReport("!");
		ThrowError("PrepareVertexBuffer", "Internal error.");
	}

	const CVBKey Key = (_nFaces > 0) ? FaceKey(*this, _piFaces[0]) : SBFaceKey(*this, _pSB[0]);
	const bool bColors = _nFaces > 0 && (m_lFaces[_piFaces[0]].m_Flags & XW_FACE_LIGHTVERTICES);
	const int iQueue = GetVBQueueIndex(Key.m_iSurface, Key.m_iCluster);

	m_lspVB[_iVB] = nullptr;
	int Comp = BSP_VBCOMP_TV | BSP_VBCOMP_NORMAL;
	if (Key.m_iCluster >= 0)
		Comp |= BSP_VBCOMP_LMTV;
	if (bColors)
		Comp |= BSP_VBCOMP_COLOR;
	if (SurfaceNeedsTangents(m_lspSurfaces[Key.m_iSurface]))
		Comp |= BSP_VBCOMP_TANGENTS;

	TPtr<CBSP_VBInfo> spInfo = new CBSP_VBInfo;
	if (!spInfo)
		throw CCExceptionMemory(this, "PrepareVertexBuffer", MRTC_LOCATION);
	CBSP_VBInfo& Info = *spInfo;
	Info.m_liFaces.SetLen(_nFaces);
	for (int i = 0; i < _nFaces; i++)
		Info.m_liFaces[i] = _piFaces[i];
	Info.m_lSBFaces.SetLen(_nSB);
	for (int j = 0; j < _nSB; j++)
		Info.m_lSBFaces[j] = _pSB[j];
	Info.m_Flags = uint32(Comp);
	Info.SetVBQueue(iQueue);
	Info.m_nVertices = uint16(_nV);
	Info.m_iSurface = uint32(Key.m_iSurface);
	// Batch capacity: a reference per spline face, per batch of queued faces (the face
	// queue of the buffer is drained BSP_FACEQUEUE_BATCH faces at a time) and, added
	// below, per face group; one word for the end.
	const int nQueueBatches = (_nFaces + CXR_Model_BSP::BSP_FACEQUEUE_BATCH - 1) / CXR_Model_BSP::BSP_FACEQUEUE_BATCH;
	Info.m_MaxPrim = BSP_VBPRIM_REFLEN * (_nSB + nQueueBatches) + 1;

	int B = 0;
	for (int i = 0; i < _nFaces; i++)
	{
		CBSP_Face& Face = m_lFaces[_piFaces[i]];
		Face.m_iVB = int16(_iVB);
		Face.m_iVBVertex = uint16(B);
		B += int(Face.m_nVertices);
	}
	Info.m_nBSPVertices = uint16(B);
	m_lspVBInfo[_iVB] = spInfo;

	for (int j = 0; j < _nSB; j++)
	{
		CSplineBrush* pSB = m_lspSplineBrushes[_pSB[j].m_iBrush];
		CSplineBrush_Face& Face = pSB->m_lFaces[_pSB[j].m_iFace];
		pSB->SetTessLevel(m_SplineTessLevel);
		int nSBV = 0, nI = 0, nS = 0, nT = 0;
		pSB->GetTessSize(_pSB[j].m_iFace, nSBV, nI, nS, nT);
		const int nPrim = BSPPrim_WriteSplineStrips(nS, nT, B, m_liSBPrim.GetBasePtr() + _iSBPrim);
		if (nPrim != nI)
			MRTC_AssertReport("!");
		Face.m_iVB = uint16(_iVB);
		Face.m_iSBPrim = _iSBPrim;
		Face.m_nSBPrim = uint16(nPrim);
		Face.m_iVBVertex = uint16(B);
		_iSBPrim += nPrim;
		B += nSBV;
	}
	if (B != _nV)
		ThrowError("PrepareVertexBuffer", CStr("Internal error. (%d != %d)", B, _nV).Str());
	_iVB++;
}

void CXR_Model_BSP::CreateVBs()
{
	MSCOPE(CreateVBs, XR_BSPMODEL);
	// Step 1: every face under node 1, once.
	TThinArray<uint16> liFaces;
	liFaces.SetLen(m_liFaces.Len());
	int nFaces = 0;
	if (m_lNodes.Len() > 1)
	{
		nFaces = EnumFaces_All(1, liFaces.GetBasePtr(), liFaces.Len());
		EnumFaces_Untag();
	}
	for (int i = 0; i < nFaces; i++)
		CheckDrawableFace(liFaces[i]);
	{
		MSCOPE(SortFaceList, XR_BSPMODEL);
		SortFaces(*this, liFaces.GetBasePtr(), nFaces);
	}

	// Step 3: every face of every spline brush, sorted by key, then brush and face.
	if (m_lspSplineBrushes.Len() > 0xffff)
		ThrowError("CreateVBs", CStr("%d spline brushes; at most 65535 are drawn.", m_lspSplineBrushes.Len()).Str());
	std::vector<CBSP_SBFaceID> lSB;
	lSB.reserve(SBFaceCount(*this));
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		if (!m_lspSplineBrushes[b])
			ThrowError("CreateVBs", CStr("Spline brush %d is missing.", b).Str());
		for (int f = 0; f < m_lspSplineBrushes[b]->m_lFaces.Len(); f++)
			lSB.push_back(CBSP_SBFaceID{uint16(b), uint16(f)});
	}
	if (int(lSB.size()) != SBFaceCount(*this))
		MRTC_AssertReport("!");
	std::vector<CVBKey> lSBKeys(lSB.size());
	for (size_t j = 0; j < lSB.size(); j++)
	{
		int nV = 0, nPrim = 0;
		CheckSplineFace(lSB[j], nV, nPrim);
		lSBKeys[j] = SBFaceKey(*this, lSB[j]);
	}
	{
		std::vector<int> liOrder(lSB.size());
		for (size_t j = 0; j < lSB.size(); j++)
			liOrder[j] = int(j);
		// The face list was built brush by brush, face by face: its index is that order.
		std::sort(liOrder.begin(), liOrder.end(), [&lSBKeys](int _a, int _b) {
			return (lSBKeys[_a] == lSBKeys[_b]) ? _a < _b : lSBKeys[_a] < lSBKeys[_b];
		});
		std::vector<CBSP_SBFaceID> lSorted(lSB.size());
		std::vector<CVBKey> lSortedKeys(lSB.size());
		for (size_t j = 0; j < lSB.size(); j++)
		{
			lSorted[j] = lSB[liOrder[j]];
			lSortedKeys[j] = lSBKeys[liOrder[j]];
		}
		lSB.swap(lSorted);
		lSBKeys.swap(lSortedKeys);
	}
	const int nSB = int(lSB.size());

	// Steps 4 and 7: the merge walk, counting or preparing each run.
	std::vector<CVBKey> lFaceKeys(nFaces);
	for (int i = 0; i < nFaces; i++)
		lFaceKeys[i] = FaceKey(*this, liFaces[i]);
	auto Walk = [&](auto _Run) {
		int i = 0, j = 0;
		while (i < nFaces || j < nSB)
		{
			int i1 = i, j1 = j;
			if (i < nFaces && (j >= nSB || !(lSBKeys[j] < lFaceKeys[i])))
			{
				while (i1 < nFaces && lFaceKeys[i1] == lFaceKeys[i])
					i1++;
				while (j1 < nSB && lSBKeys[j1] == lFaceKeys[i])
					j1++;
			}
			else
				while (j1 < nSB && lSBKeys[j1] == lSBKeys[j])
					j1++;
			_Run(liFaces.GetBasePtr() + i, i1 - i, lSB.data() + j, j1 - j);
			i = i1;
			j = j1;
		}
	};

	int nVB = 0, nSBPrim = 0;
	{
		MSCOPE(CountVertexBuffer, XR_BSPMODEL);
		Walk([&](const uint16* _piF, int _nF, const CBSP_SBFaceID* _pS, int _nS) {
			CountVertexBuffer(_piF, _nF, _pS, _nS, nVB, nSBPrim);
		});
	}

	// Step 6: sizing.
	m_lspVB.SetLen(0);
	m_lspVB.SetLen(nVB);
	m_lspVBInfo.SetLen(0);
	m_lspVBInfo.SetLen(nVB);
	m_liSBPrim.SetLen(nSBPrim);
	m_lVBQueues.SetLen(0);
	m_lVBQueues.SetGrow(std::max(nVB, 1));

	int iVB = 0, iSBPrim = 0;
	{
		MSCOPE(PrepareVertexBuffer, XR_BSPMODEL);
		Walk([&](const uint16* _piF, int _nF, const CBSP_SBFaceID* _pS, int _nS) {
			PrepareVertexBuffer(_piF, _nF, _pS, _nS, iVB, iSBPrim);
		});
	}
	if (iVB != nVB || iSBPrim != nSBPrim)
		MRTC_AssertReport("!");

	// Step 8: the render queue of every spline-brush face.
	{
		MSCOPE(VBQueueIndex, XR_BSPMODEL);
		for (int j = 0; j < nSB; j++)
			m_lspSplineBrushes[lSB[j].m_iBrush]->m_lFaces[lSB[j].m_iFace].m_iVBQueue =
				uint16(GetVBQueueIndex(lSBKeys[j].m_iSurface, lSBKeys[j].m_iCluster));
	}

	// Step 9.
	VB_AllocVBID();
}

void CXR_Model_BSP::VB_AllocVBID()
{
	MSCOPE(VB_AllocVBID, XR_BSPMODEL);
	if (m_iVBClass < 0 || !m_pVBContext)
		return;
	for (int i = 0; i < m_lspVBInfo.Len(); i++)
		m_lspVBInfo[i]->m_VBID = m_pVBContext->AllocID(m_iVBClass, i);
}

void CXR_Model_BSP::VB_FreeVBID()
{
	if (m_iVBClass < 0 || !m_pVBContext)
		return;
	for (int i = 0; i < m_lspVBInfo.Len(); i++)
	{
		CBSP_VBInfo* pInfo = m_lspVBInfo[i];
		if (pInfo && pInfo->m_VBID >= 0)
		{
			m_pVBContext->FreeID(pInfo->m_VBID);
			pInfo->m_VBID = -1;
		}
	}
}

// ---------------------------------------------------------------------------------
// Step 12: face groups
// ---------------------------------------------------------------------------------
// One pass over one face list: counts its groups and their words, or (with _pGroups)
// fills them from _iGroup and _iPrim on.
int CXR_Model_BSP::VBFP_Pass(uint16* _piFaces, int _nFaces, CBSP_VBFacePrim* _pGroups, int& _iGroup, int& _iPrim)
{
	SortFacesByVB(*this, _piFaces, _nFaces);
	int nGroups = 0;
	for (int i = 0; i < _nFaces;)
	{
		const int iVB = m_lFaces[_piFaces[i]].m_iVB;
		int i1 = i;
		while (i1 < _nFaces && m_lFaces[_piFaces[i1]].m_iVB == iVB)
			i1++;
		if (iVB >= 0 && !(m_lspSurfaces[int(m_lspVBInfo[iVB]->m_iSurface & 0xffff)]->m_Flags & FACEGROUP_SKIPSURFACE))
		{
			int nV = 0, nPrim = 0;
			RenderGetPrimCount(_piFaces + i, i1 - i, nV, nPrim);
			if (_pGroups)
			{
				if (_iPrim + nPrim > m_liVBFPPrim.Len() || _iGroup >= m_lVBFP.Len())
				{
					MRTC_AssertReport("!");
					ThrowError("CreateVBFP", "Internal error.");
				}
				CBSP_VBFacePrim& G = _pGroups[_iGroup];
				G.m_iVB = uint16(iVB);
				G.m_iPrim = uint32(_iPrim);
				G.m_nPrim = uint32(RenderTesselatePrim(_piFaces + i, i1 - i, m_liVBFPPrim.GetBasePtr() + _iPrim));
				if (int(G.m_nPrim) != nPrim)
					MRTC_AssertReport("!");
				CBox3Dfp32 Box(CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX), CVec3Dfp32(-FLT_MAX, -FLT_MAX, -FLT_MAX));
				for (int k = i; k < i1; k++)
				{
					const CBSP_Face& Face = m_lFaces[_piFaces[k]];
					for (int v = 0; v < int(Face.m_nVertices); v++)
					{
						const CVec3Dfp32& p = m_lVertices[m_liVertices[int(Face.m_iiVertices) + v]];
						for (int c = 0; c < 3; c++)
						{
							Box.m_Min.k[c] = std::min(Box.m_Min.k[c], p.k[c]);
							Box.m_Max.k[c] = std::max(Box.m_Max.k[c], p.k[c]);
						}
					}
				}
				if (Box.m_Min.k[0] > Box.m_Max.k[0])
					Box = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
				G.m_BoundBox = Box;
				m_lspVBInfo[iVB]->m_MaxPrim += BSP_VBPRIM_REFLEN;
			}
			_iGroup++;
			_iPrim += nPrim;
			nGroups++;
		}
		i = i1;
	}
	return nGroups;
}

void CXR_Model_BSP::CreateVBFP()
{
	MSCOPE(CreateVBFP, XR_BSPMODEL);
	const int nLeaves = std::min(int(m_nStructureLeaves), m_lPortalLeaves.Len());
	TThinArray<uint16> liList;
	liList.SetLen(m_liFaces.Len());
	// The face list of one pass: a structure leaf's all-faces list, or every face
	// under node 1 for a model without portal leaves.
	auto GetList = [&](int _iPL) -> int {
		if (_iPL < 0)
			return (m_lNodes.Len() > 1) ? GetFaceList_r(1, liList.GetBasePtr(), 0, liList.Len(), -1, -1) : 0;
		const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
		if (int(PL.m_nAllFaces) > liList.Len() || int64(PL.m_iiAllFaces) + PL.m_nAllFaces > m_liPLFaces.Len())
			ThrowError("CreateVBFP", CStr("Portal leaf %d: face list outside the list.", _iPL).Str());
		for (int i = 0; i < PL.m_nAllFaces; i++)
			liList[i] = m_liPLFaces[int(PL.m_iiAllFaces) + i];
		return PL.m_nAllFaces;
	};
	const bool bLeaves = m_lPortalLeaves.Len() > 0;
	const int iFirst = bLeaves ? 0 : -1, iEnd = bLeaves ? nLeaves : 0;

	int nGroups = 0, nPrim = 0;
	for (int iPL = iFirst; iPL < iEnd; iPL++)
		VBFP_Pass(liList.GetBasePtr(), GetList(iPL), nullptr, nGroups, nPrim);
	m_lVBFP.SetLen(nGroups);
	m_liVBFPPrim.SetLen(nPrim);

	int iGroup = 0, iPrim = 0;
	for (int iPL = iFirst; iPL < iEnd; iPL++)
	{
		const int iGroupStart = iGroup;
		const int n = VBFP_Pass(liList.GetBasePtr(), GetList(iPL), m_lVBFP.GetBasePtr(), iGroup, iPrim);
		if (iPL >= 0)
		{
			CBSP_PortalLeaf& PL = m_lPortalLeaves[iPL];
			PL.m_iVBFP = uint32((n > 0) ? iGroupStart : 0);
			PL.m_nVBFP = uint16(n);
		}
	}
	if (iGroup != nGroups || iPrim != nPrim)
		MRTC_AssertReport("!");

	// The boxes the frame's group culling reads: every group's as centre and half
	// extents, computed as the clip-volume box test does.
	auto CentreExtent = [](const CBox3Dfp32& _Box) {
		return CGroupBox{(_Box.m_Min + _Box.m_Max) * 0.5f, (_Box.m_Max - _Box.m_Min) * 0.5f};
	};
	m_lVBFPBox.SetLen(nGroups);
	for (int g = 0; g < nGroups; g++)
		m_lVBFPBox[g] = CentreExtent(m_lVBFP[g].m_BoundBox);
}

// ---------------------------------------------------------------------------------
// Steps 13, 14 and 16
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::PostRead_VertexRanges()
{
	if (m_lPortalLeaves.Len() == 0)
		return m_lVertices.Len();
	int MaxRange = 0;
	for (int iPL = 0; iPL < m_lPortalLeaves.Len(); iPL++)
	{
		CBSP_PortalLeaf& PL = m_lPortalLeaves[iPL];
		int Min = 0x7fffffff, Max = -1;
		for (int i = 0; i < PL.m_nAllFaces; i++)
		{
			const CBSP_Face& Face = m_lFaces[m_liPLFaces[int(PL.m_iiAllFaces) + i]];
			for (int v = 0; v < int(Face.m_nVertices); v++)
			{
				const int iV = m_liVertices[int(Face.m_iiVertices) + v];
				Min = std::min(Min, iV);
				Max = std::max(Max, iV);
			}
		}
		PL.m_iVertexMin = (Max >= 0) ? uint32(Min) : 0;
		PL.m_nVertexRange = (Max >= 0) ? uint32(Max - Min + 1) : 0;
		MaxRange = std::max(MaxRange, int(PL.m_nVertexRange));
	}
	return MaxRange;
}

void CXR_Model_BSP::PostRead_Fog(int _MaxVertexRange)
{
	MSCOPE(FogStuff, XR_BSPMODEL);
	m_lspFogBoxes.SetLen(0);
	m_lspFogBoxes.Add(TPtr<CBSP_FogBox>());
	for (int iPL = 0; iPL < m_lPortalLeaves.Len(); iPL++)
	{
		CBSP_PortalLeaf& PL = m_lPortalLeaves[iPL];
		if ((PL.m_LeafWord & 1) && (PL.m_ContainsMedium & XW_MEDIUM_FOG))
			PL.m_ContainsMedium |= XW_MEDIUM_CLIPFOG;
	}
	if (CXR_Model_BSP* pMaster = GetMaster())
	{
		m_lFogVertexColors = pMaster->m_lFogVertexColors;
		m_lFogVertexTags = pMaster->m_lFogVertexTags;
		m_lFogVertexData = pMaster->m_lFogVertexData;
	}
	if (m_lFogVertexColors.Len() < _MaxVertexRange)
	{
		m_lFogVertexColors.SetLen(_MaxVertexRange);
		m_lFogVertexTags.SetLen(_MaxVertexRange);
		m_lFogVertexData.SetLen(_MaxVertexRange);
		for (int v = 0; v < _MaxVertexRange; v++)
		{
			m_lFogVertexColors[v] = CPixel32(0);
			m_lFogVertexTags[v] = 0;
		}
	}
	m_MaxFogTags = m_lFogVertexData.Len();
	m_nFogTags = 0;
}

void CXR_Model_BSP::PostRead_FaceQueues()
{
	MSCOPE(m_lFaceQueueHeap, XR_BSPMODEL);
	const int nVB = m_lspVBInfo.Len();
	if (nVB == 0)
		ThrowError("Create_PostRead", "Empty BSP model.");
	m_lVBFaceQueues.SetLen(0);
	m_lVBFaceQueues.SetLen(nVB);
	const int nFaces = m_lFaces.Len();
	for (int f = 0; f < nFaces; f++)
	{
		const int iVB = m_lFaces[f].m_iVB;
		if (iVB < 0 || iVB >= nVB)
			ThrowError("Create_PostRead", CStr("Face %d is in no vertex buffer: no leaf of the tree holds it.", f).Str());
		m_lVBFaceQueues[iVB].m_MaxElem++;
	}
	m_lFaceQueueHeap.SetLen(nFaces);
	int Pos = 0;
	for (int q = 0; q < nVB; q++)
	{
		CBSP_VBFaceQueue& Q = m_lVBFaceQueues[q];
		if (Q.m_MaxElem > 0)
		{
			Q.m_pQueue = m_lFaceQueueHeap.GetBasePtr() + Pos;
			Pos += Q.m_MaxElem;
		}
	}
	if (Pos != nFaces)
		ThrowError("ModelChanged", "Internal error.");
}
