// CXR_Model_TriangleMesh: stencil shadow volumes. For one light, the triangles of a
// cluster that face it are capped twice (near at the vertices, far at the vertices
// pushed to the light's range), every silhouette edge between a lit and an unlit
// triangle is extruded into a quad, and the volume is drawn in two stencil passes
// that share one index list. Everything comes from the vertex-buffer manager; a
// failed allocation drops the volume.
#include "WTriMesh.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "Raster/MRC_Attributes.h"
#include "XRLight.h"

void CXR_Model_TriangleMesh::Cluster_RenderProjection(CTM_Cluster* _pC, const CVec3Dfp32& _LightPos,
	const CXR_Light* _pLight)
{
	MSCOPE(CXR_Model_TriangleMesh::Cluster_RenderProjection, MODEL_TRIMESH);
	CXR_VBManager* pVBM = ms_pVBM;
	if (!pVBM || !ms_pV || !_pLight)
		return;
	const int n = _pC->GetNumVertices();
	// The near and far copies of every vertex are addressed with 16 bits and counted
	// in a 16-bit vertex count.
	if (2 * n > 0xffff)
	{
		LogToSystemLog(CStr("CXR_Model_TriangleMesh::Cluster_RenderProjection, %d vertices are too many for a shadow "
							"volume (%s)",
			2 * n, m_FileName.Str()));
		return;
	}
	if (!n)
		return;

	CVec3Dfp32* pV = pVBM->Alloc_V3(2 * n);
	if (!pV)
		return;
	for (int i = 0; i < n; i++)
		pV[i] = ms_pV[i];
	Cluster_ProjectVertices(ms_pV, pV + n, n, _LightPos, _pLight->m_Range);

	const int nTri = _pC->GetNumTriangles();
	const CTM_Triangle* pTri = _pC->GetTriangles();
	const int nEdge = (_pC->GetNumEdgeTris() == _pC->GetNumEdges()) ? _pC->GetNumEdges() : 0;
	const CTM_Edge* pEdges = nEdge ? _pC->GetEdges() : nullptr;
	const CTM_EdgeTris* pEdgeTris = nEdge ? _pC->GetEdgeTris() : nullptr;
	const int nMaxIndex = nTri * 6 + nEdge * 12;
	if (!nMaxIndex || !pTri)
		return;

	CXR_VertexBuffer* pVB0 = pVBM->Alloc_VB();
	CXR_VertexBuffer* pVB1 = pVB0 ? pVBM->Alloc_VB() : nullptr;
	uint16* piIndex = pVB1 ? pVBM->Alloc_Int16(nMaxIndex) : nullptr;
	uint8* pMarks = piIndex ? static_cast<uint8*>(pVBM->Alloc(nTri)) : nullptr;
	if (!pMarks)
		return;

	int nIndex = 0;
	for (int t = 0; t < nTri; t++)
	{
		pMarks[t] = 0;
		const int i0 = pTri[t].m_iV[0], i1 = pTri[t].m_iV[1], i2 = pTri[t].m_iV[2];
		if (i0 >= n || i1 >= n || i2 >= n)
			continue;
		const CVec3Dfp32& P0 = ms_pV[i0];
		const CVec3Dfp32& P1 = ms_pV[i1];
		const CVec3Dfp32& P2 = ms_pV[i2];
		CVec3Dfp32 N;
		(P0 - P1).CrossProduct(P2 - P1, N);
		if ((_LightPos - P1).Dot(N) >= 0.0f)
			continue;
		pMarks[t] = 1;
		piIndex[nIndex++] = uint16(i0 + n);
		piIndex[nIndex++] = uint16(i1 + n);
		piIndex[nIndex++] = uint16(i2 + n);
		piIndex[nIndex++] = uint16(i0);
		piIndex[nIndex++] = uint16(i2);
		piIndex[nIndex++] = uint16(i1);
	}

	auto IsMarked = [&](int _iTri) { return _iTri >= 0 && _iTri < nTri && pMarks[_iTri]; };
	for (int e = 0; e < nEdge; e++)
	{
		const int a = pEdges[e].m_iV[0], b = pEdges[e].m_iV[1];
		if (a >= n || b >= n)
			continue;
		// A missing triangle is stored as 0xffff and counts as unmarked.
		const bool bM0 = IsMarked(pEdgeTris[e].m_iTri[0]);
		const bool bM1 = IsMarked(pEdgeTris[e].m_iTri[1]);
		if (bM0 == bM1)
			continue;
		const uint16 lQuad0[6] = {uint16(a), uint16(b), uint16(b + n), uint16(a), uint16(b + n), uint16(a + n)};
		const uint16 lQuad1[6] = {uint16(a), uint16(b + n), uint16(b), uint16(a), uint16(a + n), uint16(b + n)};
		const uint16* pQuad = bM0 ? lQuad0 : lQuad1;
		for (int k = 0; k < 6; k++)
			piIndex[nIndex++] = pQuad[k];
	}
	if (!nIndex || nIndex / 3 > 0xffff)
		return;

	CRC_Attributes* pA0 = pVBM->Alloc_Attrib();
	CRC_Attributes* pA1 = pA0 ? pVBM->Alloc_Attrib() : nullptr;
	if (!pA1)
		return;
	CRC_Attributes* lpA[2] = {pA0, pA1};
	CXR_VertexBuffer* lpVB[2] = {pVB0, pVB1};
	// Pass 0 increments where the volume's back faces fail the depth test, pass 1
	// decrements for its front faces (stencil operations 4 and 3).
	const uint32 lClear[2] = {0x8404, 0x9404};
	const uint32 lSet[2] = {0x5800, 0x4800};
	const int lOp[2] = {4, 3};
	const fp32 lPriority[2] = {0.1f, 0.2f};
	for (int p = 0; p < 2; p++)
	{
		CRC_Attributes* pA = lpA[p];
		pA->SetDefault();
		pA->m_RasterMode = 5;
		pA->Attrib_StencilFunction(8, 1, 255);
		pA->Attrib_StencilWriteMask(255);
		pA->Attrib_StencilOp(0, 0, lOp[p]);
		pA->m_Flags = (pA->m_Flags & ~lClear[p]) | lSet[p];

		CXR_VertexBuffer* pVB = lpVB[p];
		pVB->m_nV = uint16(2 * n);
		pVB->m_pV = pV;
		pVB->Render_IndexedTriangles(piIndex, nIndex / 3);
		pVB->m_pTransform[0] = ms_pVBMatrix;
		pVB->m_pAttrib = pA;
		pVB->m_Priority = fp32(_pLight->m_iLight) + lPriority[p];
		pVBM->AddVB(pVB);
	}
}
