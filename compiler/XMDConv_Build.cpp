// The mesh builder of the converter: source triangles into one cluster per surface
// with welded vertices, the ASE scene into such triangles, and the bounds, draw order
// and log table of the clusters.
#include "MAX_Scene.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XMDConv.h"
#include "XMDConv_Weld.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace
{
bool WeldEqual(fp32 _a, fp32 _b)
{
	return std::fabs(_a - _b) <= WELD_TOLERANCE;
}

// A cluster holds this many vertices: the renderer's records count them in 16 bits.
constexpr int CLUSTER_MAXVERTICES = CTM_CLUSTER_MAXVERTICES;

// Appends with a growth step of half the length: the lists' fixed step would copy a
// large cluster's lists once per few vertices.
template <class T>
void AddGrowing(TList_Vector<T>& _lList, const T& _Element)
{
	const int n = _lList.Len();
	if (n >= 64 && _lList.GetGrow() < n / 2)
		_lList.SetGrow(n / 2);
	_lList.Add(_Element);
}

const char* SurfaceNameOf(const CTriangleMeshCore* _pMesh, int _iSurface)
{
	if (_iSurface >= 0 && _iSurface < _pMesh->m_lspSurfaces.Len() && _pMesh->m_lspSurfaces[_iSurface])
		return _pMesh->m_lspSurfaces[_iSurface]->m_Name.Str();
	return "<NULL>";
}
} // namespace

// ---------------------------------------------------------------------------------
// Scene pass
// ---------------------------------------------------------------------------------
void CTriangleMesh::ASE_Parse(const CParamNode* _pRoot, int)
{
	spCMAX_Scene spScene = new CMAX_Scene;
	if (!spScene)
		ThrowMemError("ASE_Parse");
	for (int i = 0; i < _pRoot->m_lChildren.Len(); i++)
	{
		const CParamNode* pChild = _pRoot->m_lChildren[i];
		if (pChild->m_Name == "MATERIAL_LIST")
			spScene->ASE_AddMaterialList(pChild);
		else if (pChild->m_Name == "GEOMOBJECT")
			spScene->ASE_AddGeomObject(pChild);
	}
	if (!spScene->m_lspMeshes.Len())
		ThrowError("ASE_Parse", "No meshes.");
	MAX_ConvertScene(spScene);
}

void CTriangleMesh::ASE_ConvertFile(CStr _FileName)
{
	try
	{
		spCParamNode spRoot = new CParamNode;
		if (!spRoot)
			ThrowMemError("ASE_ConvertFile");
		spRoot->ReadASE(_FileName);
		ASE_Parse(spRoot);
		SortClusters();
		CalcBounds();
	}
	catch (CCException& _Ex)
	{
		throw CCException(this, "ASE_ConvertFile", MRTC_LOCATION,
			CStr("%s (%s)", _Ex.GetMessage(), _FileName.Str()).Str(), _Ex.GetErrorValue());
	}
}

// ---------------------------------------------------------------------------------
// Scene conversion
// ---------------------------------------------------------------------------------
void CTriangleMesh::MAX_ConvertScene(CMAX_Scene* _pScene)
{
	int nFrames = 1;
	int nTFrames = 1;
	for (int i = 0; i < _pScene->m_lspMeshes.Len(); i++)
	{
		CMAX_Mesh* pMesh = _pScene->m_lspMeshes[i];
		if (pMesh->m_lVertices.Len() && pMesh->m_lVertices[0].Len() > nFrames)
			nFrames = pMesh->m_lVertices[0].Len();
		if (pMesh->m_lTVertices.Len() && pMesh->m_lTVertices[0].Len() > nTFrames)
			nTFrames = pMesh->m_lTVertices[0].Len();
	}
	LogToSystemLog(CStr("NFRAMES %d", nFrames));
	if (nTFrames > 1 && nTFrames != nFrames)
		ThrowError("MAX_ConvertScene", "TexCoord animation mismatch.");
	m_nFrames = nFrames;
	m_nTFrames = nTFrames;

	// Geometry parented to bones is the skeleton's (influence volumes and solids).
	for (int i = 0; i < _pScene->m_lspMeshes.Len(); i++)
	{
		CMAX_Mesh* pMesh = _pScene->m_lspMeshes[i];
		if (pMesh->m_ParentName.UpperCase().Find("BONE") < 0)
			MAX_ConvertMesh(_pScene, pMesh);
	}
}

void CTriangleMesh::MAX_ConvertMesh(CMAX_Scene* _pScene, CMAX_Mesh* _pMesh)
{
	// Sub-materials in use: up to the largest material id, at most as many as exist.
	int nSub = 0;
	for (int f = 0; f < _pMesh->m_lFaces.Len(); f++)
		if (_pMesh->m_lFaces[f].m_iMaterial + 1 > nSub)
			nSub = _pMesh->m_lFaces[f].m_iMaterial + 1;
	CMAX_Material* pMaterial = _pScene->m_lspMaterials[_pMesh->m_iMaterial];
	if (pMaterial->GetNumSubMaterials() <= nSub)
		nSub = pMaterial->GetNumSubMaterials();

	// Resolve each sub-material's surface once per scene: by name (with the LOD
	// suffix) in the mesh and the surface library, else a texture surface.
	for (int i = 0; i < nSub; i++)
	{
		CMAX_Material* pSub = pMaterial->GetSubMaterial(i);
		CMAX_Map* pMap = pSub->GetDiffuseMap();
		if (!pMap)
			ThrowError("MAX_ConvertMesh", CStr("Material %s has a null diffuse-map.", pSub->m_Name.Str()).Str());
		if (pMap->m_iSurface == -1)
		{
			pMap->m_iSurface = FindSurface(pSub->m_Name + m_SurfLODSuffix);
			if (pMap->m_iSurface >= 0)
				LogToSystemLog(CStr("Using surface: ") + pSub->m_Name + m_SurfLODSuffix);
		}
		if (pMap->m_iSurface == -1)
		{
			pMap->m_iSurface = AddSurface_Texture(pSub->m_Name);
			if (pMap->m_iSurface < 0)
				LogToSystemLog(CStr("    FAILED: ") + pSub->m_Name + " (" + pMap->m_BitmapName + ")");
		}
		if (pMap->m_iSurface == -1)
			ThrowError("MAX_AddMesh",
				CStr("Undefined surface: %s(%s)", pSub->m_Name.Str(), pMap->m_BitmapName.Str()).Str());
	}

	// Per-corner scratch lists, kept across faces (AddTriangle copies what it keeps).
	TList_Vector<CVec2Dfp32> lTV[3];
	TList_Vector<CVec3Dfp32> lNegNormals[3];
	// The cosine and sine of the last plain map's angle (by the angle's bits), so the
	// corners of its faces do not compute them again.
	const CMAX_Map* pTrigMap = nullptr;
	uint32 TrigAngleBits = 0;
	fp32 TrigCos = 1.0f, TrigSin = 0.0f;
	for (int f = 0; f < _pMesh->m_lFaces.Len(); f++)
	{
		CMAX_Face& Face = _pMesh->m_lFaces[f];
		const int iMtl = (Face.m_iMaterial < nSub - 1) ? Face.m_iMaterial : nSub - 1;
		CMAX_Material* pSub = pMaterial->GetSubMaterial(iMtl);
		if (typeid(*pSub) != typeid(CMAX_Material_Standard))
			ThrowError("MAX_ConvertMesh", (CStr("Found non-standard material: ") + pSub->MRTC_ClassName()).Str());
		CMAX_Material_Standard* pStd = static_cast<CMAX_Material_Standard*>(pSub);
		CMAX_Map* pMap = pStd->GetDiffuseMap();
		if (!pMap)
			ThrowError("MAX_AddMesh", "Unexpected NULL-map.");
		// A map the resolution above did not reach (a material id below 0 on a
		// standard material) has no surface; a cluster of surface -1 is refused.
		if (pMap->m_iSurface < 0)
			ThrowError("MAX_AddMesh",
				CStr("Undefined surface: %s(%s)", pSub->m_Name.Str(), pMap->m_BitmapName.Str()).Str());

		const bool bPlainMap = typeid(*pMap) == typeid(CMAX_Map);
		if (bPlainMap)
		{
			uint32 AngleBits;
			memcpy(&AngleBits, &pMap->m_Angle, sizeof(AngleBits));
			if (pMap != pTrigMap || AngleBits != TrigAngleBits)
			{
				pTrigMap = pMap;
				TrigAngleBits = AngleBits;
				TrigCos = std::cos(pMap->m_Angle);
				TrigSin = std::sin(pMap->m_Angle);
			}
		}
		for (int k = 0; k < 3; k++)
		{
			const TList_Vector<CVec2Dfp32>& lSource = _pMesh->m_lTVertices[Face.m_iTV[k]];
			lTV[k].SetLen(lSource.Len());
			for (int t = 0; t < lSource.Len(); t++)
				if (bPlainMap)
					pMap->CMAX_Map::TransformUV(lTV[k][t], lSource[t], TrigCos, TrigSin);
				else
					pMap->TransformUV(lTV[k][t], lSource[t]);
		}

		// The face's corners go in reversed: the exporter winds the other way.
		CConvTriangle Tri;
		Tri.m_iSurface = pMap->m_iSurface;
		for (int k = 0; k < 3; k++)
		{
			CConvVertex& V = Tri.m_lV[2 - k];
			V.m_plPositions = &_pMesh->m_lVertices[Face.m_iV[k]];
			V.m_plNormals = &Face.m_lNormals[k];
			V.m_plTVertices = &lTV[k];
			V.m_Tag = -1;
		}
		AddTriangle(Tri);

		if (pStd->m_bTwoSided)
		{
			CConvTriangle Back;
			Back.m_iSurface = pMap->m_iSurface;
			for (int k = 0; k < 3; k++)
			{
				const TList_Vector<CVec3Dfp32>& lN = Face.m_lNormals[k];
				lNegNormals[k].SetLen(lN.Len());
				for (int n = 0; n < lN.Len(); n++)
					lNegNormals[k][n] = -lN[n];
				CConvVertex& V = Back.m_lV[k];
				V.m_plPositions = &_pMesh->m_lVertices[Face.m_iV[k]];
				V.m_plNormals = &lNegNormals[k];
				V.m_plTVertices = &lTV[k];
				V.m_Tag = -1;
			}
			AddTriangle(Back);
		}
	}

	// Frame durations from this mesh's frame times, on every cluster of the model.
	const int nTimes = _pMesh->m_lFrameTimes.Len();
	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pCluster = m_lspClusters[c];
		pCluster->m_AnimTime = 0.0f;
		int i = 0;
		for (; i < nTimes - 1; i++)
		{
			const fp32 Duration = _pMesh->m_lFrameTimes[i + 1] - _pMesh->m_lFrameTimes[i];
			pCluster->m_lFrames[i].m_Time = Duration;
			pCluster->m_AnimTime += Duration;
		}
		pCluster->m_lFrames[i].m_Time = 0.0f;
	}
}

// ---------------------------------------------------------------------------------
// Triangles, vertices and surfaces
// ---------------------------------------------------------------------------------
namespace
{
TPtr<CTM_Cluster> NewCluster(CTriangleMesh* _pMesh, int _iSurface)
{
	TPtr<CTM_Cluster> spCluster = new CTM_Cluster;
	if (!spCluster)
		ThrowMemError_static("AddTriangle");
	_pMesh->m_lspClusters.Add(spCluster);
	spCluster->m_pMesh = _pMesh;
	spCluster->SetNumFrames(_pMesh->m_nFrames);
	spCluster->SetNumTFrames(_pMesh->m_nTFrames);
	spCluster->m_iSurface = _iSurface;
	return spCluster;
}
} // namespace

void CTriangleMesh::AddTriangle(const CConvTriangle& _Tri)
{
	// The surface's last cluster takes the triangle; one that could not take three more
	// vertices is left as it is and the surface goes on in a new cluster.
	CTM_Cluster* pCluster = nullptr;
	for (int c = m_lspClusters.Len() - 1; c >= 0 && !pCluster; c--)
		if (m_lspClusters[c]->m_iSurface == _Tri.m_iSurface)
			pCluster = m_lspClusters[c];
	if (!pCluster || pCluster->GetNumVertices() > CLUSTER_MAXVERTICES - 3)
		pCluster = NewCluster(this, _Tri.m_iSurface);

	CTM_Triangle Tri;
	for (int k = 0; k < 3; k++)
		Tri.m_iV[k] = uint16(FindVertex(pCluster, _Tri.m_lV[k]));
	AddGrowing(pCluster->m_lTriangles, Tri);
}

int CTriangleMesh::FindVertex(CTM_Cluster* _pCluster, const CConvVertex& _Vertex)
{
	const TList_Vector<CVec3Dfp32>& lPos = *_Vertex.m_plPositions;
	const TList_Vector<CVec3Dfp32>& lNrm = *_Vertex.m_plNormals;
	const TList_Vector<CVec2Dfp32>& lTV = *_Vertex.m_plTVertices;
	const int nFrames = _pCluster->m_lFrames.Len();
	const int nTFrames = _pCluster->m_lTFrames.Len();
	if (lPos.Len() != nFrames)
		ThrowError("CTriangleMesh::FindVertex", CStr("Vertex-anim length missmatch. (%d != %d)", lPos.Len(), nFrames).Str());
	if (lTV.Len() != nTFrames)
		ThrowError("CTriangleMesh::FindVertex", CStr("TVertex-anim length missmatch. (%d != %d)", lTV.Len(), nTFrames).Str());

	const CVec3Dfp32 P = lPos[0];
	const CVec3Dfp32 N = lNrm[0];
	const CVec2Dfp32 T = lTV[0];
	CTM_VertexFrame& Frame0 = _pCluster->m_lFrames[0];
	CTM_TVertexFrame& TFrame0 = _pCluster->m_lTFrames[0];

	if (!m_spWeld)
		m_spWeld = std::make_shared<CMeshWeldIndex>();
	CMeshWeldIndex::CCluster& Weld = m_spWeld->Sync(_pCluster);

	// A corner whose frame-0 attributes have the same bits as a recent corner's of
	// this cluster gets that corner's answer: the search compares frame 0 alone, the
	// cluster's vertices only ever get appended (the index assumes as much), so the
	// first match of equal attributes stays the same vertex. Attributes that are not
	// all finite match nothing, also themselves, and are never remembered.
	const fp32 lAttr[8] = {P.k[0], P.k[1], P.k[2], N.k[0], N.k[1], N.k[2], T.k[0], T.k[1]};
	bool bFinite = true;
	uint32 lBits[8];
	uint64 h = 0x9E3779B97F4A7C15ull;
	for (int i = 0; i < 8; i++)
	{
		bFinite = bFinite && std::isfinite(lAttr[i]);
		memcpy(&lBits[i], &lAttr[i], sizeof(uint32));
		h = (h ^ lBits[i]) * 0xff51afd7ed558ccdull;
	}
	CMeshWeldIndex::CCluster::CRecent* pRecent = nullptr;
	if (bFinite)
	{
		constexpr size_t RECENT = 4096;
		if (Weld.m_lRecent.empty())
			Weld.m_lRecent.assign(RECENT, CMeshWeldIndex::CCluster::CRecent{{}, -1});
		pRecent = &Weld.m_lRecent[size_t(h ^ (h >> 32)) & (RECENT - 1)];
		if (pRecent->m_iV >= 0 && memcmp(pRecent->m_lBits, lBits, sizeof(lBits)) == 0)
			return pRecent->m_iV;
	}
	auto Remember = [&](int _iV) {
		if (pRecent)
		{
			memcpy(pRecent->m_lBits, lBits, sizeof(lBits));
			pRecent->m_iV = _iV;
		}
		return _iV;
	};

	const int iMatch = m_spWeld->Find(Weld, P, [&](int _iV) {
		const CVec3Dfp32& VP = Frame0.m_lVertices[_iV];
		const CVec3Dfp32& VN = Frame0.m_lNormals[_iV];
		const CVec2Dfp32& VT = TFrame0.m_lTVertices[_iV];
		return WeldEqual(VP.k[0], P.k[0]) && WeldEqual(VP.k[1], P.k[1]) && WeldEqual(VP.k[2], P.k[2]) &&
			WeldEqual(VN.k[0], N.k[0]) && WeldEqual(VN.k[1], N.k[1]) && WeldEqual(VN.k[2], N.k[2]) &&
			WeldEqual(VT.k[0], T.k[0]) && WeldEqual(VT.k[1], T.k[1]);
	});
	if (iMatch >= 0)
		return Remember(iMatch);

	const int iNew = Frame0.m_lVertices.Len();
	if (iNew >= CLUSTER_MAXVERTICES)
		ThrowError("CTriangleMesh::FindVertex",
			CStr("Surface %s has more than %d vertices in one cluster; split the mesh or its material.",
				SurfaceNameOf(this, _pCluster->m_iSurface), CLUSTER_MAXVERTICES).Str());
	for (int f = 0; f < nFrames; f++)
	{
		CTM_VertexFrame& Frame = _pCluster->m_lFrames[f];
		AddGrowing(Frame.m_lVertices, lPos[f]);
		AddGrowing(Frame.m_lNormals, lNrm[f]);
	}
	for (int t = 0; t < nTFrames; t++)
		AddGrowing(_pCluster->m_lTFrames[t].m_lTVertices, lTV[t]);
	m_spWeld->Insert(Weld, P, iNew);
	Weld.m_nIndexed = iNew + 1;
	return Remember(iNew);
}

int CTriangleMesh::FindSurface(CStr _Name)
{
	for (int i = 0; i < m_lspSurfaces.Len(); i++)
		if (m_lspSurfaces[i]->m_Name.CompareNoCase(_Name) == 0)
			return i;
	for (int i = 0; i < m_lspSourceSurfaces.Len(); i++)
		if (m_lspSourceSurfaces[i]->m_Name.CompareNoCase(_Name) == 0)
			return m_lspSurfaces.Add(m_lspSourceSurfaces[i]);
	return -1;
}

int CTriangleMesh::AddSurface_Texture(CStr _Name)
{
	if (_Name.Len() == 0)
		return -1;
	spCXW_Surface spSurface = new CXW_Surface;
	if (!spSurface)
		ThrowMemError("AddSurface_Texture");
	spSurface->SetNumSequences(1);
	spSurface->m_lspSequences[0]->SetNumKeyFrames(1);
	spSurface->m_Name = _Name;
	spSurface->m_Flags |= XW_SURFFLAGS_LIGHTING;

	// The layer's name field holds XW_LAYER_MAXTEXTURENAME characters and its end.
	CXW_SurfaceLayer Layer;
	Layer.SetTextureName(_Name.Left(XW_LAYER_MAXTEXTURENAME).Str());
	Layer.m_Flags |= XW_LAYERFLAGS_LIGHTING;
	spSurface->GetBaseFrame()->m_lTextures.Add(Layer);
	return m_lspSurfaces.Add(spSurface);
}

CTM_Cluster* CTriangleMesh::GetClusterForSurface(CStr _Name)
{
	int iSurface = FindSurface(_Name);
	if (iSurface == -1)
		iSurface = AddSurface_Texture(_Name);
	if (iSurface == -1)
		return nullptr;
	for (int c = 0; c < m_lspClusters.Len(); c++)
		if (m_lspClusters[c]->m_iSurface == iSurface)
			return m_lspClusters[c];
	TPtr<CTM_Cluster> spCluster = NewCluster(this, iSurface);
	spCluster->m_lBDVertexInfo.Clear();
	spCluster->m_lBDInfluence.SetGrow(512);
	return spCluster;
}

void CTriangleMesh::AddSourceSurface(spCXW_Surface _spSurface)
{
	m_lspSourceSurfaces.Add(_spSurface);
}

// ---------------------------------------------------------------------------------
// Bounds, order and log
// ---------------------------------------------------------------------------------
namespace
{
// Box of the frame's positions and the farthest one from _Center; stores box, radius
// and centre in the frame. *_pFarthest is _Center when no position lies farther than 0.
fp32 EvalBound(CTM_VertexFrame& _Frame, const CVec3Dfp32& _Center, CVec3Dfp32* _pFarthest)
{
	CBox3Dfp32 Box(CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX), CVec3Dfp32(-FLT_MAX, -FLT_MAX, -FLT_MAX));
	fp32 R = 0.0f;
	*_pFarthest = _Center;
	for (int v = 0; v < _Frame.m_lVertices.Len(); v++)
	{
		const CVec3Dfp32& p = _Frame.m_lVertices[v];
		for (int i = 0; i < 3; i++)
		{
			if (p.k[i] < Box.m_Min.k[i])
				Box.m_Min.k[i] = p.k[i];
			if (p.k[i] > Box.m_Max.k[i])
				Box.m_Max.k[i] = p.k[i];
		}
		const fp32 d = p.Distance(_Center);
		if (d > R)
		{
			R = d;
			*_pFarthest = p;
		}
	}
	_Frame.m_BoundBox = Box;
	_Frame.m_BoundRadius = R;
	_Frame.m_BoundCenter = _Center;
	return R;
}
} // namespace

void CTriangleMesh::CalcBounds()
{
	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pCluster = m_lspClusters[c];
		for (int f = 0; f < pCluster->m_lFrames.Len(); f++)
		{
			CTM_VertexFrame& Frame = pCluster->m_lFrames[f];
			CVec3Dfp32 Center(0.0f, 0.0f, 0.0f);
			CVec3Dfp32 Far;
			fp32 R = EvalBound(Frame, Center, &Far);
			const fp32 Step0 = 0.3f * R;
			fp32 Step = Step0;
			Center = Far * 0.5f;
			// Walk the centre towards the farthest position with a shrinking step;
			// the frame keeps the sphere of the last evaluation, which holds every
			// position.
			for (int i = 0; i < 40; i++)
			{
				const fp32 R2 = EvalBound(Frame, Center, &Far);
				if (R2 < R)
					Step = (Step0 < R - R2) ? Step0 : R - R2;
				R = R2;
				CVec3Dfp32 d = Far - Center;
				const fp32 Len = d.Length();
				d = (Len > 0.0f) ? d * (1.0f / Len) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
				Center = Center + d * (Step * 1.2f);
			}
		}
		if (pCluster->m_lFrames.Len())
			pCluster->m_BoundBox = pCluster->m_lFrames[0].m_BoundBox;
	}
	CalcBound();
}

void CTriangleMesh::LogClusters()
{
	int nTris = 0;
	int nVerts = 0;
	for (int c = 0; c < m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pC = m_lspClusters[c];
		const int nT = pC->m_lTriangles.Len();
		const int nV = pC->m_lFrames[0].m_lVertices.Len();
		LogToSystemLog(CStr("Cluster %d, nTri %d, nV %d, nVFrames %d, nTV %d, nTVFrames %d, Surface %d, BoundR %f", c, nT,
			nV, pC->m_lFrames.Len(), pC->m_lTFrames[0].m_lTVertices.Len(), pC->m_lTFrames.Len(), pC->m_iSurface,
			fp64(pC->m_lFrames[0].m_BoundRadius)));
		nTris += nT;
		nVerts += nV;
	}
	LogToSystemLog(CStr("Triangles %d, Vertices %d", nTris, nVerts));
}

void CTriangleMesh::SortClusters()
{
	const int n = m_lspClusters.Len();
	std::vector<fp32> lKeys(size_t(n > 0 ? n : 0));
	for (int c = 0; c < n; c++)
		lKeys[size_t(c)] = m_lspSurfaces[m_lspClusters[c]->m_iSurface]->m_DrawOrder;
	for (int j = 0; j + 1 < n; j++)
		for (int k = j + 1; k < n; k++)
			if (lKeys[size_t(k)] < lKeys[size_t(j)])
			{
				spCTM_Cluster spTmp = m_lspClusters[j];
				m_lspClusters[j] = m_lspClusters[k];
				m_lspClusters[k] = spTmp;
				const fp32 Key = lKeys[size_t(j)];
				lKeys[size_t(j)] = lKeys[size_t(k)];
				lKeys[size_t(k)] = Key;
			}
}
