// The world file (XW): CXWorld::Write and CXWorld::Read, and the readers of single
// models for the light build (CXWorld::ReadBSPModel, ReadShadowModel,
// ReadTriangleMesh). XWWorld.h.
//
// The file is a data file (in-memory form, version 3, uncompressed) whose top level
// holds, in this order:
//   "BSPMODELS"       UD1 = models; one "BSPMODEL" directory per model (XWBSPModel_File.cpp)
//   "RESOURCES"       UD1 = resources; one "RESOURCE" entry per included file (only with resources)
//   "OBJECTATTRIBS"   UD1 = entities; the entity registries one after another in their stream form
//   "NAVIGATIONGRID"  the grid's directory (only with a grid)
//   "NAVIGATIONGRAPH" the graph's directory (only with a graph)
// Light maps are gathered into model 0 and packed into clusters for the file
// (XWLightmapLayout.cpp) and handed back to their models afterwards.
#include "XWWorld.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "WTriMesh.h"
#include "XRBlockNav.h"
#include "XRNavGraph.h"

#include <sys/stat.h>

namespace
{
// Whether the file exists and its owner may not write it: such a target is not
// replaced (the rename beside it would succeed all the same).
bool IsWriteProtected(const CStr& _Path)
{
	CStr Resolved;
	if (!MRTC_SystemInfo::OS_ResolvePath(_Path.Str(), Resolved))
		return false;
	struct stat St;
	return stat(Resolved.Str(), &St) == 0 && S_ISREG(St.st_mode) && !(St.st_mode & S_IWUSR);
}

// A memory file over the bytes (which must outlive it).
TPtr<CCFile> MemoryFile(TList_Vector<uint8>& _lData)
{
	TPtr<CCFile> spFile = new CCFile;
	if (!spFile)
		ThrowMemError_static("CXWorld::Read");
	static uint8 s_Empty = 0;
	uint8* pData = _lData.Len() ? _lData.GetBasePtr() : &s_Empty;
	spFile->Open(pData, _lData.Len(), _lData.Len());
	return spFile;
}

void EnterOrFail(bool _bOk)
{
	if (!_bOk)
		ThrowError_static("CXWorld::Read", "Internal error");
}
} // namespace

bool XW_IsNameBelowFolder(const CStr& _Name)
{
	if (!_Name.Len() || CDiskUtil::IsAbsolutePath(_Name))
		return false;
	const char* p = _Name.Str();
	const int Len = _Name.Len();
	int iStart = 0;
	for (int i = 0; i <= Len; i++)
		if (i == Len || p[i] == '/' || p[i] == '\\')
		{
			if (i - iStart == 2 && p[iStart] == '.' && p[iStart + 1] == '.')
				return false;
			iStart = i + 1;
		}
	return true;
}

bool XW_IsPlainFileName(const CStr& _Name)
{
	return XW_IsNameBelowFolder(_Name) && _Name.Find("/") < 0 && _Name.Find("\\") < 0 && _Name != ".";
}

// ---------------------------------------------------------------------------------
// Write
// ---------------------------------------------------------------------------------
void CXWorld::Write()
{
	try
	{
		Light_OptimizeLayout();
		Write_File();
	}
	catch (...)
	{
		// The light maps go back to their models whatever failed; the write's own fault
		// is the one reported.
		try
		{
			Light_ScatterLightmaps();
		}
		catch (CCException&)
		{
		}
		throw;
	}
	Light_ScatterLightmaps();
}

void CXWorld::Write_File()
{
	if (!m_OutputFile.Len())
		ThrowError("Write", "No output file.");
	if (IsWriteProtected(m_OutputFile))
		ThrowError("Write", CStr("%s is write-protected.", m_OutputFile.Str()).Str());
	const CStr Folder = m_OutputFile.GetPath();
	if (Folder.Len() && !CDiskUtil::CreatePath(Folder))
		ThrowError("Write", CStr("Unable to create the folder %s", Folder.Str()).Str());

	// The world goes to a temporary file beside the target and replaces it only when
	// it is complete.
	CDataFile::WriteReplacing(m_OutputFile.Str(), "CXWorld::Write", [this](CDataFile& _DFile) { Write_Entries(_DFile); });

	for (int i = 0; i < m_lspTransitZones.Len(); i++)
	{
		CXWorld* pZone = m_lspTransitZones[i];
		if (!pZone)
			continue;
		// The zone's file stands beside the world under the zone's own file name.
		pZone->m_OutputFile = Folder + pZone->m_SourcePath.GetFilename();
		LogToSystemLog("    Writing transitzone: " + pZone->m_OutputFile);
		pZone->Write();
	}
}

void CXWorld::Write_Entries(CDataFile& _DFile)
{
	_DFile.BeginEntry("BSPMODELS");
	_DFile.EndEntry(m_lspModels.Len(), 0);
	_DFile.BeginSubDir();
	for (int i = 0; i < m_lspModels.Len(); i++)
	{
		CXR_BSP_Model* pModel = m_lspModels[i];
		if (!pModel)
			ThrowError("Write", CStr("Model %d is missing.", i).Str());
		pModel->m_BuildFlags |= m_Flags;
		_DFile.BeginEntry("BSPMODEL");
		_DFile.EndEntry(0, 0);
		_DFile.BeginSubDir();
		pModel->Write(&_DFile);
		_DFile.EndSubDir();
	}
	_DFile.EndSubDir();

	if (m_llResources.Len())
	{
		_DFile.BeginEntry("RESOURCES");
		_DFile.EndEntry(m_llResources.Len(), 0);
		_DFile.BeginSubDir();
		for (int i = 0; i < m_llResources.Len(); i++)
		{
			_DFile.BeginEntry("RESOURCE");
			const TList_Vector<uint8>& lData = m_llResources[i];
			if (lData.Len())
				_DFile.GetFile()->Write(lData.GetBasePtr(), mint(lData.Len()));
			_DFile.EndEntry(0, 0);
		}
		_DFile.EndSubDir();
	}

	_DFile.BeginEntry("OBJECTATTRIBS");
	{
		TPtr<CCFile> spFile = _DFile.GetFile();
		for (int i = 0; i < m_lspObjectAttributes.Len(); i++)
		{
			if (m_lspObjectAttributes[i])
				m_lspObjectAttributes[i]->Write(spFile);
			else
				CRegistry_Dynamic().Write(spFile);
		}
	}
	_DFile.EndEntry(m_lspObjectAttributes.Len(), 0);

	if (m_spNavGrid)
	{
		_DFile.BeginEntry("NAVIGATIONGRID");
		_DFile.EndEntry(0, 0);
		_DFile.BeginSubDir();
		m_spNavGrid->Write(&_DFile);
		_DFile.EndSubDir();
	}
	if (m_spNavGraph)
	{
		_DFile.BeginEntry("NAVIGATIONGRAPH");
		_DFile.EndEntry(0, 0);
		_DFile.BeginSubDir();
		m_spNavGraph->Write(&_DFile);
		_DFile.EndSubDir();
	}
}

// ---------------------------------------------------------------------------------
// Read
// ---------------------------------------------------------------------------------
void CXWorld::Read(const CStr& _Path)
{
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		ThrowMemError("Read");
	CDataFile& DFile = *spDFile;
	DFile.Open(_Path.Str());

	// Everything is read into lists of its own first: a world that fails to read keeps
	// what it had.
	TList_Vector<TPtr<CXR_BSP_Model>> lspModels;
	TList_Vector<TList_Vector<uint8>> llResources;
	TList_Vector<spCRegistry> lspEntities;
	TPtr<CXR_BlockNav_Grid> spGrid;
	TPtr<CXR_NavGraph_Writer> spGraph;

	// The models.
	if (!DFile.GetNext("BSPMODELS"))
		ThrowError("Read", "No BSPMODELS entry.");
	const int nModels = DFile.GetUserData();
	if (DFile.GetSubDir())
	{
		while (DFile.GetNext("BSPMODEL"))
		{
			if (!DFile.HasSubDir())
				continue;
			DFile.GetSubDir();
			TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
			if (!spModel)
				ThrowMemError("Read");
			spModel->Read(&DFile);
			lspModels.Add(spModel);
			EnterOrFail(DFile.GetParent());
		}
		EnterOrFail(DFile.GetParent());
	}
	if (lspModels.Len() != nModels)
		ThrowError("Read", CStr("Unexpected number of models read.  (%d should be %d)", lspModels.Len(), nModels).Str());

	// The included files.
	DFile.PushPosition();
	if (DFile.GetNext("RESOURCES") && DFile.GetSubDir())
	{
		while (DFile.GetNext("RESOURCE"))
			llResources.Add(DFile.ReadEntry());
		EnterOrFail(DFile.GetParent());
	}
	DFile.PopPosition();

	// The entities.
	DFile.PushPosition();
	if (DFile.GetNext("OBJECTATTRIBS"))
	{
		const int nEntities = DFile.GetUserData();
		const int Size = DFile.GetEntrySize();
		// Every registry record takes bytes of its own.
		if (nEntities < 0 || nEntities > Size)
			ThrowError("Read", CStr("Invalid OBJECTATTRIBS entry. (%d entities in %d bytes)", nEntities, Size).Str());
		TList_Vector<uint8> lData = DFile.ReadEntry();
		TPtr<CCFile> spFile = MemoryFile(lData);
		lspEntities.SetLen(nEntities);
		for (int i = 0; i < nEntities; i++)
		{
			spCRegistry spEntity = new CRegistry_Dynamic;
			if (!spEntity)
				ThrowMemError("Read");
			try
			{
				spEntity->Read(spFile);
			}
			catch (CCException& _Ex)
			{
				ThrowError("Read", CStr("Invalid OBJECTATTRIBS entry. (entity %d of %d: %s)", i, nEntities, _Ex.GetMessage()).Str());
			}
			lspEntities[i] = spEntity;
		}
	}
	DFile.PopPosition();

	// The navigation grid and graph: a damaged one is left out, the world is read all
	// the same.
	DFile.PushPosition();
	try
	{
		if (DFile.GetNext("NAVIGATIONGRID"))
		{
			if (!DFile.GetSubDir())
				ThrowError("Read", "Invalid NAVIGATIONGRID entry.");
			spGrid = new CXR_BlockNav_Grid;
			if (!spGrid)
				ThrowMemError("Read");
			spGrid->Read(&DFile);
		}
	}
	catch (CCException&)
	{
		spGrid = nullptr;
	}
	DFile.PopPosition();
	DFile.PushPosition();
	try
	{
		if (DFile.GetNext("NAVIGATIONGRAPH"))
		{
			if (!DFile.GetSubDir())
				ThrowError("Read", "Invalid NAVIGATIONGRAPH entry.");
			spGraph = new CXR_NavGraph_Writer;
			if (!spGraph)
				ThrowMemError("Read");
			spGraph->Read(&DFile);
			// The graph's reader reports missing records on the console and leaves the
			// graph empty: such a graph is left out like a damaged one.
			if (!spGraph->GetNumNodes())
				spGraph = nullptr;
		}
	}
	catch (CCException&)
	{
		spGraph = nullptr;
	}
	DFile.PopPosition();
	DFile.Close();

	// The light maps of every model are in model 0's lists: each model takes its own
	// back. Checked before the world changes.
	Light_CheckScatter(lspModels);

	m_lspModels = lspModels;
	m_llResources = llResources;
	m_lspObjectAttributes = lspEntities;
	m_spNavGrid = spGrid;
	m_spNavGraph = spGraph;
	m_SourcePath = _Path;
	m_OutputFile = _Path;
	m_BasePath = _Path.GetPath();
	Light_ScatterLightmaps();
}

// ---------------------------------------------------------------------------------
// Single models
// ---------------------------------------------------------------------------------
TPtr<CXR_BSP_Model> CXWorld::ReadBSPModel(const CStr& _Path, int32 _iModel)
{
	if (!CDiskUtil::FileExists(_Path))
		return nullptr;
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		ThrowMemError("Read");
	CDataFile& DFile = *spDFile;
	DFile.Open(_Path.Str());
	if (!DFile.GetNext("BSPMODELS"))
		return nullptr;
	const int nModels = DFile.GetUserData();
	if (DFile.GetSubDir())
	{
		int iModel = 0;
		while (DFile.GetNext("BSPMODEL"))
		{
			if (!DFile.HasSubDir())
				continue;
			if (iModel++ < _iModel)
				continue;
			DFile.GetSubDir();
			TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
			if (!spModel)
				ThrowMemError("Read");
			spModel->Read(&DFile);
			return spModel;
		}
		EnterOrFail(DFile.GetParent());
	}
	if (nModels != 0)
		ThrowError("Read", CStr("Unexpected number of models read.  (%d should be %d)", 0, nModels).Str());
	return nullptr;
}

TPtr<CXR_BSP_Model> CXWorld::ReadShadowModel(const CStr& _Name)
{
	for (int i = 0; i < m_lShadowModelNames.Len(); i++)
		if (m_lShadowModelNames[i] == _Name)
			return m_lspShadowModels[i];

	CStr Path = m_SourcePath.GetPath() + _Name;
	if (!_Name.GetFilenameExtension().Len())
		Path += ".XW";
	// A map names its shadow models below its own folder.
	TPtr<CXR_BSP_Model> spModel = XW_IsNameBelowFolder(_Name) ? ReadBSPModel(Path, 0) : nullptr;
	if (!spModel)
	{
		LogToSystemLog("    Unable to read shadow-model " + Path);
		return nullptr;
	}
	LogToSystemLog("    Read shadow-model " + Path);
	m_lShadowModelNames.Add(_Name);
	m_lspShadowModels.Add(spModel);
	return spModel;
}

TPtr<CXR_Model_TriangleMesh> CXWorld::ReadTriangleMesh(const CStr& _Name)
{
	for (int i = 0; i < m_lTriangleMeshNames.Len(); i++)
		if (m_lTriangleMeshNames[i] == _Name)
			return m_lspTriangleMeshes[i];

	CStr Path = m_GamePath + "Models\\" + _Name;
	if (!_Name.GetFilenameExtension().Len())
		Path += ".XMD";
	TPtr<CXR_Model_TriangleMesh> spMesh;
	// A map names its engine models below the game's "Models" folder.
	if (XW_IsNameBelowFolder(_Name) && CDiskUtil::FileExists(Path))
	{
		try
		{
			spMesh = new CXR_Model_TriangleMesh;
			if (!spMesh)
				ThrowMemError("ReadTriangleMesh");
			spMesh->Read(Path);
		}
		catch (CCException&)
		{
			spMesh = nullptr;
		}
	}
	if (!spMesh)
	{
		LogToSystemLog("    Unable to read trianglemesh " + Path);
		return nullptr;
	}
	LogToSystemLog("    Read trianglemesh " + Path);
	m_lTriangleMeshNames.Add(_Name);
	m_lspTriangleMeshes.Add(spMesh);
	return spMesh;
}
