// Helpers beside the main conversion: the shadow level of detail (one welded cluster
// of positions only, or more when it passes a cluster's vertex count, skinned like the
// model), textures in the mesh's own container
// for the build scripts, and an empty floating-point image for normal maps.
#include "XMDConv.h"

#include "MRTC_Exception.h"
#include "Raster/MImage.h"
#include "Raster/MTextureContainer_Plain.h"

void CTriangleMesh::CreateShadowModel(CTriangleMesh* _pSource, CXW_Skeleton* _pSkel)
{
	// The source's first surface, shared (a source without surfaces raises the list's
	// range error here).
	m_lspSurfaces.Add(_pSource->m_lspSurfaces[0]);

	// One corner over one-entry lists: positions change, normal and texture
	// coordinate stay zero, so corners weld by position alone.
	TList_Vector<CVec3Dfp32> lPos;
	TList_Vector<CVec3Dfp32> lNrm;
	TList_Vector<CVec2Dfp32> lTV;
	lPos.SetLen(1);
	lNrm.SetLen(1);
	lTV.SetLen(1);
	lNrm[0] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	lTV[0] = CVec2Dfp32(0.0f, 0.0f);
	CConvVertex Corner;
	Corner.m_plPositions = &lPos;
	Corner.m_plNormals = &lNrm;
	Corner.m_plTVertices = &lTV;

	auto NewCluster = [this]() {
		TPtr<CTM_Cluster> spNew = new CTM_Cluster;
		if (!spNew)
			ThrowMemError("CreateShadowModel");
		spNew->m_pMesh = this;
		spNew->SetNumFrames(1);
		spNew->SetNumTFrames(1);
		spNew->m_iSurface = 0;
		m_lspClusters.Add(spNew);
		return spNew;
	};
	m_lspClusters.Clear();
	TPtr<CTM_Cluster> spCluster = NewCluster();

	for (int c = 0; c < _pSource->m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pSrc = _pSource->m_lspClusters[c];
		if (!pSrc->m_lFrames.Len())
			continue;
		const TList_Vector<CVec3Dfp32>& lSrcPos = pSrc->m_lFrames[0].m_lVertices;
		for (int t = 0; t < pSrc->m_lTriangles.Len(); t++)
		{
			const CTM_Triangle& SrcTri = pSrc->m_lTriangles[t];
			// A cluster that could not take three more vertices is closed: the
			// renderer's records count them in 16 bits.
			if (spCluster->GetNumVertices() > CTM_CLUSTER_MAXVERTICES - 3)
				spCluster = NewCluster();
			CTM_Triangle Tri;
			for (int k = 0; k < 3; k++)
			{
				// Indexing raises the list's range error for a triangle that names a
				// vertex its cluster does not have.
				lPos[0] = lSrcPos[SrcTri.m_iV[k]];
				Tri.m_iV[k] = uint16(FindVertex(spCluster, Corner));
			}
			spCluster->m_lTriangles.Add(Tri);
		}
	}

	CalcBounds();
	Bones_Apply(_pSkel);
}

int CTriangleMesh::AddTexture(CStr _FileName, CStr _TextureName, int _Convert)
{
	if (!m_spTextures)
	{
		m_spTextures = new CTextureContainer_Plain;
		if (!m_spTextures)
			ThrowMemError("AddTexture");
	}
	return m_spTextures->AddTexture(_FileName, CTC_TextureProperties(), _TextureName, _Convert, 0.0f);
}

TPtr<CImage> CTriangleMesh::CreateNormalMap(int _Width, int _Height)
{
	TPtr<CImage> spImage = new CImage;
	if (!spImage)
		ThrowMemError("CreateNormalMap");
	spImage->Create(_Width, _Height, IMAGE_FORMAT_RGB_FLOAT, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	return spImage;
}
