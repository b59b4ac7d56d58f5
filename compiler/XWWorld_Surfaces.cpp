// The surfaces and texture containers of a world: the scans of the game's "Surfaces\",
// "Textures\" and "Models\" folders that CXWorld::Create runs before a map is read, and
// the exchange of a compiled world's surfaces for the current ones. XWWorld.h.
#include "XWWorld.h"

#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MDA_KeyContainer.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "XRSurfaceContext.h"

namespace
{
// Folders nest at most this deep below a scanned folder (a link back to a parent
// would otherwise recurse without end).
const int g_MaxScanDepth = 64;

bool IsHiddenName(const CStr& _Name)
{
	return _Name.Len() && _Name.Str()[0] == '.';
}

int FolderDepth(const CStr& _Folder)
{
	int n = 0;
	for (int i = 0; i < _Folder.Len(); i++)
		n += (_Folder.Str()[i] == '/' || _Folder.Str()[i] == '\\');
	return n;
}

void CheckDepth(const CStr& _Root, const CStr& _Folder, const char* _pFunction)
{
	if (FolderDepth(_Folder) - FolderDepth(_Root) > g_MaxScanDepth)
		ThrowError_static(_pFunction, CStr("Folders nested deeper than %d levels: %s", g_MaxScanDepth, _Folder.Str()).Str());
}
} // namespace

void CXWorld::ScanSurfaces_r(const CStr& _Folder)
{
	ScanSurfaces_Walk(_Folder, _Folder);
}

void CXWorld::ScanSurfaces_Walk(const CStr& _Root, const CStr& _Folder)
{
	CheckDepth(_Root, _Folder, "ScanSurfaces_r");
	TPtr<CDirectoryNode> spDir = new CDirectoryNode;
	if (!spDir)
		ThrowMemError("ScanSurfaces_r");
	spDir->ReadDirectory(_Folder + "*.*");
	for (int i = 0; i < spDir->GetFileCount(); i++)
	{
		const CStr Name = spDir->GetFileName(i);
		if (spDir->IsDirectory(i))
		{
			if (!IsHiddenName(Name))
				ScanSurfaces_Walk(_Root, _Folder + Name + "\\");
			continue;
		}

		TPtr<CXR_SurfaceContext> spContext = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
		if (!spContext)
			ThrowError("ScanSurfaces_r", "No surface context.");
		const CStr Path = _Folder + Name;
		TPtr<CKeyContainerNode> spTree = spContext->ReadSurfaceScript(Path.Str(), false);
		if (!spTree)
			continue;
		TList_Vector<TPtr<CXW_Surface>> lspSurfaces = spContext->ParseSurfaceNode(spTree);
		LogToSystemLog("        " + Path);
		for (int s = 0; s < lspSurfaces.Len(); s++)
			m_lspSurfaces.Add(lspSurfaces[s]);
	}
}

void CXWorld::ReadTextureContainers_r(const CStr& _Folder)
{
	ReadTextureContainers_Walk(_Folder, _Folder);
}

void CXWorld::ReadTextureContainers_Walk(const CStr& _Root, const CStr& _Folder)
{
	CheckDepth(_Root, _Folder, "ReadTextureContainers_r");
	TPtr<CDirectoryNode> spDir = new CDirectoryNode;
	if (!spDir)
		ThrowMemError("ReadTextureContainers_r");
	spDir->ReadDirectory(_Folder + "*.*");

	// The containers of the folder first, then those of its sub-folders; thumbnail
	// containers ("T_") are not textures of their own.
	for (int i = 0; i < spDir->GetFileCount(); i++)
	{
		if (!spDir->GetFileRec(i)->IsArchive())
			continue;
		const CStr Name = spDir->GetFileName(i);
		if (Name.GetFilenameExtension().UpperCase() != "XTC" || Name.UpperCase().Find("T_") == 0)
			continue;
		try
		{
			ReadTextureContainer(_Folder + Name);
		}
		catch (CCException&)
		{
			LogToSystemLog("WARNING: Failure reading texture-container: " + _Folder + Name);
		}
	}
	for (int i = 0; i < spDir->GetFileCount(); i++)
	{
		const CStr Name = spDir->GetFileName(i);
		if (spDir->IsDirectory(i) && !IsHiddenName(Name))
			ReadTextureContainers_Walk(_Root, _Folder + Name + "\\");
	}
}

void CXWorld::ReadTextureContainer(const CStr& _Path)
{
	TPtr<CTextureContainer_VirtualXTC> spContainer = new CTextureContainer_VirtualXTC;
	if (!spContainer)
		ThrowMemError("CXWorld::ReadTextureContainer");
	spContainer->Create(_Path, 4);
	m_lspTextureContainers.Add(spContainer);
}

void CXWorld::UpdateSurfaces()
{
	LogToSystemLog("Updating surfaces...");
	for (int m = 0; m < m_lspModels.Len(); m++)
	{
		CXR_BSP_Model* pModel = m_lspModels[m];
		if (!pModel)
			continue;
		// Checked before the model changes: a surface that is no longer defined leaves
		// the model as it was.
		TList_Vector<TPtr<CXW_Surface>> lspNew;
		lspNew.SetLen(pModel->m_lspSurfaces.Len());
		for (int s = 0; s < pModel->m_lspSurfaces.Len(); s++)
		{
			const CStr Name = pModel->m_lspSurfaces[s] ? pModel->m_lspSurfaces[s]->m_Name : CStr();
			const int iWorld = CXW_Surface::GetSurfaceIndex(m_lspSurfaces, Name);
			if (iWorld < 0)
				ThrowError("UpdateSurfaces", ("Surface not found: " + Name).Str());
			lspNew[s] = m_lspSurfaces[iWorld];
		}
		for (int s = 0; s < lspNew.Len(); s++)
		{
			lspNew[s]->m_Name.MakeUpperCase();
			pModel->m_lspSurfaces[s] = lspNew[s];
		}
	}
}
