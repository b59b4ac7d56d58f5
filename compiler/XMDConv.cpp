#include "XMDConv.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "XRAnim.h"

#include <vector>

MRTC_IMPLEMENT_UNREGISTERED(CTriangleMesh, CReferenceCount);

CTriangleMesh::CTriangleMesh() : m_VertexFormat(0)
{
	Clear();
}

CTriangleMesh::~CTriangleMesh()
{
	m_lspSourceSurfaces.Clear();
	m_spAnim = nullptr;
	m_lspLOD.Clear();
}

void CTriangleMesh::Clear()
{
	CTriangleMeshCore::Clear();
	m_lspLOD.Clear();
	m_lspSourceSurfaces.Clear();
	m_spAnim = nullptr;
	m_nFrames = 1;
	m_nTFrames = 1;
	m_Transform.Unit();
	m_Scale = CVec3Dfp32(1.0f, 1.0f, 1.0f);
	m_XMDPath = "";
	m_ASEPath = "";
	m_SurfacesPath = "";
	m_SurfaceFiles = "";
	m_SurfLODSuffix = "";
	m_spWeld.reset();
}

void CTriangleMesh::WriteExtendedModel(CDataFile* _pDFile)
{
	_pDFile->BeginEntry("EXTENDEDMODEL");
	_pDFile->EndEntry(0, 0);
	_pDFile->BeginSubDir();
	CTriangleMeshCore::Write(_pDFile);
	_pDFile->EndSubDir();
	if (m_spAnim)
		m_spAnim->Write(_pDFile, 3);
}

namespace
{
// What WriteXMD changes on the model, kept so a failed write can put it back.
class CWriteState
{
public:
	struct CLevel
	{
		TPtr<CTriangleMesh> m_spMesh;
		TList_Vector<spCXW_Surface> m_lspSurfaces;
		TThinArray<CXR_ThinSolid> m_lSolids;
		TList_Vector<int32> m_liSurface; // cluster surface indices
	};
	TList_Vector<spCXW_Surface> m_lspBaseSurfaces;
	TList_Vector<CLevel> m_lLevels;
};
} // namespace

void CTriangleMesh::WriteXMD(CStr _Path)
{
	// Deferred blocks are read first: the file written may be the one they live in.
	LoadAll();
	for (int l = 0; l < m_lspLOD.Len(); l++)
		m_lspLOD[l]->LoadAll();

	// The surface lists are merged into copies; the model is changed only once the
	// file is complete.
	TList_Vector<spCXW_Surface> lspMerged;
	TList_Vector<TList_Vector<int32>> llLODSurface;
	if (m_lspLOD.Len())
	{
		std::vector<CTriangleMeshCore*> lpLOD;
		for (int l = 0; l < m_lspLOD.Len(); l++)
			lpLOD.push_back(m_lspLOD[l].Get());
		TM_MergeLODSurfaces(m_lspSurfaces, lpLOD.data(), m_lspLOD.Len(), lspMerged, llLODSurface, "WriteXMD");
	}

	// Put the merged state in place for the write, remembering what it replaces.
	CWriteState Saved;
	Saved.m_lspBaseSurfaces.Add(m_lspSurfaces);
	for (int l = 0; l < m_lspLOD.Len(); l++)
	{
		CWriteState::CLevel Level;
		Level.m_spMesh = m_lspLOD[l];
		Level.m_lspSurfaces.Add(Level.m_spMesh->m_lspSurfaces);
		Level.m_lSolids = Level.m_spMesh->m_lSolids;
		for (int c = 0; c < Level.m_spMesh->m_lspClusters.Len(); c++)
			Level.m_liSurface.Add(Level.m_spMesh->m_lspClusters[c]->m_iSurface);
		Saved.m_lLevels.Add(Level);
	}
	auto Restore = [this, &Saved]() {
		m_lspSurfaces = TList_Vector<spCXW_Surface>();
		m_lspSurfaces.Add(Saved.m_lspBaseSurfaces);
		for (int l = 0; l < Saved.m_lLevels.Len(); l++)
		{
			CWriteState::CLevel& Level = Saved.m_lLevels[l];
			Level.m_spMesh->m_lspSurfaces = TList_Vector<spCXW_Surface>();
			Level.m_spMesh->m_lspSurfaces.Add(Level.m_lspSurfaces);
			Level.m_spMesh->m_lSolids = Level.m_lSolids;
			for (int c = 0; c < Level.m_liSurface.Len(); c++)
				Level.m_spMesh->m_lspClusters[c]->m_iSurface = Level.m_liSurface[c];
		}
	};

	const CStr TempPath = _Path + ".tmp";
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		throw CCExceptionMemory(this, "WriteXMD", MRTC_LOCATION);
	try
	{
		if (m_lspLOD.Len())
		{
			m_lspSurfaces = lspMerged;
			for (int l = 0; l < m_lspLOD.Len(); l++)
			{
				CTriangleMesh* pLOD = m_lspLOD[l];
				pLOD->m_lSolids.SetLen(0);
				pLOD->m_lspSurfaces = TList_Vector<spCXW_Surface>();
				for (int c = 0; c < pLOD->m_lspClusters.Len(); c++)
					pLOD->m_lspClusters[c]->m_iSurface = llLODSurface[l][c];
			}
		}
		spDFile->Create(TempPath, 3, COMPRESSTYPE_NONE, ESettings(1));
		WriteExtendedModel(spDFile);
		for (int l = 0; l < m_lspLOD.Len(); l++)
			m_lspLOD[l]->WriteExtendedModel(spDFile);
		spDFile->Close();
		spDFile = nullptr;
		if (!CDiskUtil::RenameFile(TempPath, _Path))
			ThrowError("WriteXMD", CStr("Unable to replace %s", _Path.Str()).Str());
	}
	catch (...)
	{
		spDFile = nullptr;
		CDiskUtil::DelFile(TempPath);
		Restore();
		throw;
	}
	// Every level shares the merged list from now on.
	for (int l = 0; l < m_lspLOD.Len(); l++)
		m_lspLOD[l]->m_lspSurfaces = m_lspSurfaces;
}

void CTriangleMesh::Read(CDataFile* _pDFile)
{
	if (!_pDFile->GetNext("EXTENDEDMODEL"))
		ThrowError("Read", "Can't find EXTENDEDMODEL");
	if (!_pDFile->GetSubDir())
		ThrowError("Read", CStr("Corrupt model. (1) (%s)", _pDFile->GetFile()->GetFileName().Str()).Str());
	CTriangleMeshCore::Read(_pDFile);
	_pDFile->GetParent();
}

void CTriangleMesh::ReadXMD(CStr _Path)
{
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		throw CCExceptionMemory(this, "ReadXMD", MRTC_LOCATION);
	spDFile->Open(_Path.Str());
	Read(spDFile);

	// The set reader takes the next set entry after the current one, so the search
	// only tells whether there is one; the reader then starts from the model's entry.
	spDFile->PushPosition();
	const bool bAnim = spDFile->GetNext("ANIMATIONSET");
	spDFile->PopPosition();
	if (bAnim)
	{
		TPtr<CXR_Anim_Base> spAnim = new CXR_Anim_Base;
		if (!spAnim)
			throw CCExceptionMemory(this, "ReadXMD", MRTC_LOCATION);
		m_spAnim = spAnim;
		spDFile->PushPosition();
		spAnim->ReadMultiFormat(spDFile, 0);
		spDFile->PopPosition();
	}

	for (;;)
	{
		spDFile->PushPosition();
		const bool bFound = spDFile->GetNext("EXTENDEDMODEL");
		spDFile->PopPosition();
		if (!bFound)
			break;
		TPtr<CTriangleMesh> spLOD = new CTriangleMesh;
		if (!spLOD)
			throw CCExceptionMemory(this, "ReadXMD", MRTC_LOCATION);
		spLOD->Read(spDFile);
		// The levels name surfaces of the base list.
		if (m_lspSurfaces.Len())
			for (int c = 0; c < spLOD->m_lspClusters.Len(); c++)
			{
				const int iSurf = spLOD->m_lspClusters[c]->m_iSurface;
				if (iSurf < 0 || iSurf >= m_lspSurfaces.Len())
					ThrowError("Read", CStr("Corrupt model. (level %d cluster %d uses surface %d of %d) (%s)",
						m_lspLOD.Len() + 1, c, iSurf, m_lspSurfaces.Len(), _Path.Str()).Str());
			}
		m_lspLOD.Add(spLOD);
	}
	spDFile->Close();
}
