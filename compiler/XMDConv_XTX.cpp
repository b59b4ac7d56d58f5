// The model node of an XTX registry: a source model with its skeleton source, the
// sources of its levels of detail and the distances they apply at, a shadow level
// built from one of them, attach points and free keys, compiled into this model.
#include "XMDConv.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "XMDConv_Skeleton.h"

namespace
{
// The bias of the shadow level: never chosen by distance.
constexpr fp32 g_ShadowLODBias = 10000000.0f;

// Reads _Path into _pMesh by its extension (any case): "ase" and "lwo" with the
// skeleton as it is (may be null), "xrg" with the skeleton made empty first when the
// job has none, so the loader can fill it. Other extensions read nothing.
void ReadSourceByExtension(CTriangleMesh* _pMesh, const CStr& _Path, spCXW_Skeleton& _spSkel, CRegistry* _pConvTable)
{
	const CStr Ext = _Path.GetFilenameExtension().LowerCase();
	if (Ext == "ase")
		_pMesh->ReadASESource(_Path, _spSkel);
	else if (Ext == "lwo")
		_pMesh->LoadLWO(_Path, _spSkel);
	else if (Ext == "xrg")
	{
		if (!_spSkel)
		{
			_spSkel = new CXW_Skeleton;
			if (!_spSkel)
				ThrowMemError_static("XTX_Compile");
		}
		_pMesh->ReadXRGSource(_Path, _spSkel, _pConvTable);
	}
}
} // namespace

CStr CTriangleMesh::XTX_Compile(const CRegistry* _pNode, CStr _BasePath, CRegistry* _pConvTable)
{
	// The skeleton first, whatever its place among the children.
	spCXW_Skeleton spSkel;
	const CStr SkeletonSource = _pNode->GetValue("SOURCE_SKELETON", CStr());
	if (SkeletonSource.Len())
		spSkel = ReadSkeletonASE(_BasePath + SkeletonSource, "XTX_Compile");

	CStr Result;
	int iShadow = -1;
	for (int iChild = 0; iChild < _pNode->GetNumChildren(); iChild++)
	{
		const CRegistry* pChild = _pNode->GetChild(iChild);
		const CStr Name = pChild->GetThisName();
		const CStr Value = pChild->GetThisValue();
		if (Name == "MODEL")
			Result = Value; // and stored as a key below
		if (Name == "SOURCE_MODEL")
			ReadSourceByExtension(this, _BasePath + Value, spSkel, _pConvTable);
		else if (Name == "SOURCE_LODS")
		{
			CStr Files = Value;
			while (Files.Len())
			{
				const CStr File = Files.GetStrSep(";");
				if (!File.Len())
					continue;
				TPtr<CTriangleMesh> spLOD = new CTriangleMesh;
				if (!spLOD)
					ThrowMemError("XTX_Compile");
				for (int s = 0; s < m_lspSourceSurfaces.Len(); s++)
					spLOD->AddSourceSurface(m_lspSourceSurfaces[s]);
				ReadSourceByExtension(spLOD, _BasePath + File, spSkel, _pConvTable);
				spLOD->CreateOptimizedPrimitives();
				m_lspLOD.Add(spLOD);
			}
		}
		else if (Name == "LOD_DISTANCES")
		{
			CStr Numbers = Value;
			while (Numbers.Len())
			{
				const CStr Number = Numbers.GetStrSep(";");
				if (!Number.Len())
					continue;
				m_lLODBias.Add(fp32(Number.Val_fp8()));
			}
		}
		else if (Name == "SHADOWLOD")
			iShadow = pChild->GetThisValuei();
		else if (Name == "VERTEXFORMAT")
		{
			const int Format = pChild->GetThisValuei();
			if (Format == 8)
				m_VertexFormat = 0;
			else if (Format == 16)
				m_VertexFormat = 1;
			else if (Format == 32)
				m_VertexFormat = 2;
		}
		else if (Name.Find("ATTACH") == 0)
			ApplyAttachKey(Name, Value, "XTX_Compile");
		else
			m_Keys.AddKey(Name, Value);
	}

	// One bias per level of detail. Levels the distances leave out take the last
	// distance given, or never switch in when none was given.
	const int nLOD = m_lspLOD.Len();
	if (m_lLODBias.Len() > nLOD)
		m_lLODBias.SetLen(nLOD);
	else if (m_lLODBias.Len() < nLOD)
	{
		const fp32 Fill = m_lLODBias.Len() ? m_lLODBias[m_lLODBias.Len() - 1] : g_ShadowLODBias;
		LogToSystemLog(CStr("WARNING: LOD_DISTANCES gives %d distances for %d levels of detail; the others use %g",
			m_lLODBias.Len(), nLOD, fp64(Fill)));
		while (m_lLODBias.Len() < nLOD)
			m_lLODBias.Add(Fill);
	}

	CreateOptimizedPrimitives();

	if (iShadow >= 0)
	{
		LogToSystemLog("Creating shadow model...");
		const int iSource = (iShadow < nLOD) ? iShadow : nLOD;
		CTriangleMesh* pSource = iSource ? m_lspLOD[iSource - 1].Get() : this;
		TPtr<CTriangleMesh> spShadow = new CTriangleMesh;
		if (!spShadow)
			ThrowMemError("XTX_Compile");
		spShadow->CreateShadowModel(pSource, spSkel);
		spShadow->CreateOptimizedPrimitives();
		m_lspLOD.Add(spShadow);
		m_lLODBias.Add(g_ShadowLODBias);
		CTM_Cluster* pCluster = spShadow->m_lspClusters[0];
		LogToSystemLog(CStr("    %d triangles", pCluster->m_lTriangles.Len()));
		LogToSystemLog(CStr("    %d vertices", pCluster->m_lFrames[0].m_lVertices.Len()));
	}

	return Result;
}
