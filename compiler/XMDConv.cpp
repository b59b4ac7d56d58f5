/*
 * Moves a model with its levels of detail between memory and an extended model file. Writing hands
 * the mesh and raw pointers to its levels to the shared file writer, which calls back for the
 * entries, base mesh first. Reading follows the same order, and since the data file's current
 * position is shared by every reader, each search ahead is wrapped in a push and pop.
 */
#include "XMDConv.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "XRAnim.h"

#include <vector>

MRTC_IMPLEMENT_UNREGISTERED(CTriangleMesh, CReferenceCount);

// Clear does not touch the vertex format, so its starting value has to be set here.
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
	TM_WriteExtendedModel(this, m_spAnim, _pDFile);
}

void CTriangleMesh::WriteXMD(CStr _Path)
{
	std::vector<CTriangleMeshCore*> lpLOD;
	// Borrowed pointers: m_lspLOD keeps the levels alive during the call.
	for (int l = 0; l < m_lspLOD.Len(); l++)
		lpLOD.push_back(m_lspLOD[l].Get());
	TM_WriteLODFile(this, lpLOD.data(), m_lspLOD.Len(), _Path,
		[this](CDataFile* _pDFile) {
			WriteExtendedModel(_pDFile);
			for (int l = 0; l < m_lspLOD.Len(); l++)
				m_lspLOD[l]->WriteExtendedModel(_pDFile);
		},
		"WriteXMD");
}

void CTriangleMesh::Read(CDataFile* _pDFile)
{
	if (!_pDFile->GetNext("EXTENDEDMODEL"))
		ThrowError("Read", "Can't find EXTENDEDMODEL");
	if (!_pDFile->GetSubDir())
		ThrowError("Read", CStr("Corrupt model. (1) (%s)", _pDFile->GetFile()->GetFileName().Str()).Str());
	CTriangleMeshCore::Read(_pDFile);
	// Back up to the entry's own level, so that the next GetNext searches the entries beside this
	// one and not the mesh directory.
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
		// Wherever the set reader stopped, the search for levels starts again from the base
		// model's entry.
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
				// With 4 base surfaces, 0 to 3 pass. The level is not in the list yet, so Len() +
				// 1 reports the first one as level 1.
				if (iSurf < 0 || iSurf >= m_lspSurfaces.Len())
					ThrowError("Read", CStr("Corrupt model. (level %d cluster %d uses surface %d of %d) (%s)",
						m_lspLOD.Len() + 1, c, iSurf, m_lspSurfaces.Len(), _Path.Str()).Str());
			}
		m_lspLOD.Add(spLOD);
	}
	spDFile->Close();
}
