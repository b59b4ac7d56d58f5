// World-file resources: the model index, the BSP models, the object resources and the
// navigation grid and graph of a compiled world.
#include "WDataRes_XW.h"

#include "MDA_MemoryManager.h"
#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "WBSPModel.h"
#include "XRBlockNav.h"
#include "XRNavGraph.h"

MRTC_IMPLEMENT_DYNAMIC(CWRes_XWIndex, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Model_XW, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Model_XW2, CWRes_Model_XW);
MRTC_IMPLEMENT_DYNAMIC(CWRes_XWResource, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_XWNavGrid, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_XWNavGraph, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_XW, CReferenceCount);

CStr WRes_WorldPath(CWorldData* _pWData, const CStr& _World)
{
	if (_pWData->HasWorldFolder())
		return _pWData->GetWorldFolder() + _World;
	return _pWData->ResolvePath(CStr("WORLDS\\") + _World, true);
}

namespace
{
// The world of "world [":" rest]": the text before the first colon.
CStr WorldBeforeFirstColon(const CStr& _Name)
{
	CStr Rest = WRes_NameRest(_Name);
	return Rest.GetStrSep(":");
}

// The world file opened as a data file.
TPtr<CDataFile> OpenWorld(CObj* _pThrower, const CStr& _Path)
{
	TPtr<CDataFile> spDFile = new CDataFile;
	if (!spDFile)
		throw CCExceptionMemory(_pThrower, "Read", MRTC_LOCATION);
	spDFile->Open(_Path.Str());
	return spDFile;
}

// Whether the world file of a resource name exists and holds the directory _pDir (an
// entry with entries of its own): what a navigation resource needs at creation.
bool WorldHasDirectory(CObj* _pThrower, CWorldData* _pWData, const CStr& _Name, const char* _pDir)
{
	const CStr Path = WRes_WorldPath(_pWData, WorldBeforeFirstColon(_Name));
	if (!CDiskUtil::FileExists(Path))
		return false;
	TPtr<CDataFile> spDFile = OpenWorld(_pThrower, Path);
	const bool bDir = spDFile->GetNext(_pDir) && spDFile->HasSubDir();
	spDFile->Close();
	return bDir;
}

// The world file of a resource name opened inside its directory _pDir, which were there
// at creation: "!" from OnLoad when either has gone since.
TPtr<CDataFile> OpenWorldDirectory(CObj* _pThrower, CWorldData* _pWData, const CStr& _Name, const char* _pDir)
{
	const CStr Path = _pWData ? WRes_WorldPath(_pWData, WorldBeforeFirstColon(_Name)) : CStr();
	if (!_pWData || !CDiskUtil::FileExists(Path))
		throw CCException(_pThrower, "OnLoad", MRTC_LOCATION, "!", 0);
	TPtr<CDataFile> spDFile = OpenWorld(_pThrower, Path);
	if (!spDFile->GetNext(_pDir) || !spDFile->GetSubDir())
		throw CCException(_pThrower, "OnLoad", MRTC_LOCATION, "!", 0);
	return spDFile;
}

// Enters the BSPMODELS directory of an opened world file; answers the count its entry
// records.
int EnterModels(CObj* _pThrower, CDataFile& _DFile)
{
	if (!_DFile.GetNext("BSPMODELS"))
		throw CCException(_pThrower, "Create", MRTC_LOCATION, "No BSP-Models in file.", 0);
	const int Count = _DFile.GetUserData();
	if (!_DFile.GetSubDir())
		throw CCException(_pThrower, "Create", MRTC_LOCATION, "No BSP-Models in file.", 0);
	return Count;
}

[[noreturn]] void ThrowCount(CObj* _pThrower, const char* _pFunction, const char* _pFormat, int _nEntries, int _Count)
{
	throw CCException(_pThrower, _pFunction, MRTC_LOCATION, CStr(_pFormat, _nEntries, _Count).Str(), 0);
}
} // namespace

// ---------------------------------------------------------------------------------
// CWRes_XWIndex
// ---------------------------------------------------------------------------------
bool CWRes_XWIndex::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_XWIndex::Create, RES_XW);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	const CStr Path = WRes_WorldPath(_pWData, WorldBeforeFirstColon(m_Name));
	if (!CDiskUtil::FileExists(Path))
		return false;

	TPtr<CDataFile> spDFile = OpenWorld(this, Path);
	const int Count = EnterModels(this, *spDFile);

	// The count comes from the file: it sizes nothing until the entries the file
	// really holds are counted.
	int nHeld = 0;
	spDFile->PushPosition();
	while (spDFile->GetNext("BSPMODEL"))
		nHeld++;
	spDFile->PopPosition();
	if (Count > nHeld)
		ThrowCount(this, "Create", "Invalid number of BSPMODEL entries. %d != %d", nHeld, Count);

	m_lModelOffsets.Clear();
	m_lModelOffsets.SetLen((Count > 0) ? Count : 0);
	int nEntries = 0;
	while (spDFile->GetNext("BSPMODEL"))
	{
		if (nEntries + 1 > Count)
			ThrowCount(this, "Create", "Invalid number of BSPMODEL entries. %d > %d", nEntries + 1, Count);
		m_lModelOffsets[nEntries++] = spDFile->GetEntryDataFileOffset();
	}
	if (nEntries != Count)
		ThrowCount(this, "Create", "Invalid number of BSPMODEL entries. %d != %d", nEntries, Count);
	spDFile->Close();
	return true;
}

uint32 CWRes_XWIndex::GetModelFileOffset(int _iModel)
{
	if (_iModel < 0 || _iModel >= m_lModelOffsets.Len())
		ThrowError("GetModelFileOffset", CStr("Invalid model index. %d/%d", _iModel, m_lModelOffsets.Len()).Str());
	return m_lModelOffsets[_iModel];
}

// ---------------------------------------------------------------------------------
// CWRes_Model_XW
// ---------------------------------------------------------------------------------
CWRes_Model_XW::CWRes_Model_XW() : m_pWData(nullptr) {}
CWRes_Model_XW::~CWRes_Model_XW() { m_spModel = nullptr; }

CXR_Model* CWRes_Model_XW::GetModel() { return m_spModel; }

bool CWRes_Model_XW::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	return true;
}

bool CWRes_Model_XW::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass,
	TPtr<CXR_Model> _spModel)
{
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	m_spModel = _spModel;
	m_Flags |= WRESOURCE_LOADED;
	return true;
}

bool CWRes_Model_XW::ReadAllModels(CWorldData* _pWData, const char* _pModelClass)
{
	MSCOPE(CWRes_Model_XW::ReadAllModels, RES_XW);
	if (!_pWData)
		return false;

	// 1. World and own index: split at the last colon.
	const CStr Rest = WRes_NameRest(m_Name);
	const int iColon = Rest.FindReverse(":");
	const CStr World = (iColon >= 0) ? Rest.Left(iColon) : Rest;
	const int iOwn = (iColon >= 0) ? Rest.SubStrFrom(iColon + 1).Val_int() : 0;
	CStr Path = WRes_WorldPath(_pWData, World);
	if (!CDiskUtil::FileExists(Path))
	{
		// The server and the compiler name worlds by their own paths.
		Path = World;
		if (!CDiskUtil::FileExists(Path))
			return false;
	}

	// 2. The BSPMODELS directory.
	TPtr<CDataFile> spDFile = OpenWorld(this, Path);
	const int Count = EnterModels(this, *spDFile);

	// 3. Every model, model 0 being the master of the others.
	TPtr<CXR_Model_BSP> spMaster;
	int nEntries = 0;
	while (spDFile->GetNext("BSPMODEL"))
	{
		if (!spDFile->GetSubDir())
			ThrowError("Create", "Invalid BSP-Model entry.");
		const int32 MemBefore = MRTC_GetUsedMem();
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pModelClass);
		TPtr<CXR_Model_BSP> spModel = dynamic_cast<CXR_Model_BSP*>(spObj.Get());
		spObj = nullptr;
		if (!spModel)
			ThrowError("ReadAllModels", "Unable to create BSP-model.");
		spModel->Create(0, spDFile, 0, spMaster.Get());
		if (nEntries == 0)
			spMaster = spModel;

		if (nEntries == iOwn)
			m_spModel = spModel.Get();
		else
		{
			// The sibling of this index: an existing resource of that name that holds
			// no model is given this one, so a later load adds no second resource of
			// the same name.
			const CStr Name = m_Name.Left(4) + World + CStr(":%d", nEntries);
			CWResource* pRc = _pWData->GetResource(_pWData->FindResource(Name.Str()));
			CWRes_Model_XW* pSibling = dynamic_cast<CWRes_Model_XW*>(pRc);
			if (!pRc)
			{
				TPtr<CWRes_Model_XW> spSibling = new CWRes_Model_XW;
				if (!spSibling)
					ThrowMemError("ReadAllModels");
				spSibling->Create(_pWData, Name.Str(), nullptr, m_iClass, spModel.Get());
				_pWData->AddResource(spSibling.Get());
				pSibling = spSibling;
			}
			else if (pSibling && !pSibling->m_spModel)
			{
				pSibling->m_spModel = spModel.Get();
				pSibling->m_Flags |= WRESOURCE_LOADED;
			}
			else
				pSibling = nullptr;
			if (pSibling)
			{
				const int32 Used = MRTC_GetUsedMem() - MemBefore;
				m_MemUsed -= Used;
				pSibling->m_MemUsed += Used;
			}
		}

		nEntries++;
		if (nEntries > Count)
			ThrowCount(this, "Create", "Invalid number of BSPMODEL entries. %d > %d", nEntries, Count);
		spDFile->GetParent();
	}

	// 4. The count the directory promised.
	if (nEntries != Count)
		ThrowCount(this, "Create", "Invalid number of BSPMODEL entries. %d != %d", nEntries, Count);
	spDFile->Close();
	return true;
}

void CWRes_Model_XW::OnLoad()
{
	if (!(m_Flags & WRESOURCE_LOADED))
		ReadAllModels(m_pWData, "CXR_Model_BSP");
}

void CWRes_Model_XW2::OnLoad()
{
	if (!(m_Flags & WRESOURCE_LOADED))
		ReadAllModels(m_pWData, "CXR_Model_BSP2");
}

// ---------------------------------------------------------------------------------
// CWRes_XWResource
// ---------------------------------------------------------------------------------
CWRes_XWResource::CWRes_XWResource() : m_DataSize(0) {}

bool CWRes_XWResource::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_XWResource::Create, RES_XW);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;

	// 1. World and index.
	CStr Rest = WRes_NameRest(m_Name);
	const bool bIndex = Rest.Find(":") >= 0;
	const CStr World = Rest.GetStrSep(":");
	const int iIndex = bIndex ? Rest.Val_int() : 0;
	const CStr Path = WRes_WorldPath(_pWData, World);
	if (!CDiskUtil::FileExists(Path))
		return false;

	// 2. The RESOURCES directory.
	TPtr<CDataFile> spDFile = OpenWorld(this, Path);
	if (!spDFile->GetNext("RESOURCES") || iIndex < 0 || iIndex >= spDFile->GetUserData() || !spDFile->GetSubDir())
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: No resources in file: ") +
			Path);
		return true;
	}

	// 3. The entry of the index.
	bool bFound = false;
	for (int i = 0; spDFile->GetNext("RESOURCE"); i++)
		if (i == iIndex)
		{
			if (spDFile->GetEntrySize() < 1)
				ThrowError("Create", "Invalid resource size.");
			m_lData = spDFile->ReadEntry();
			m_DataSize = m_lData.Len();
			bFound = true;
			break;
		}
	if (!bFound)
		ThrowError("Create", CStr("Resource %d not found in %s.", iIndex, m_Name.Str()).Str());
	if (!spDFile->GetParent())
		ThrowError("Create", "Internal error");
	return true;
}

void* CWRes_XWResource::GetData() { return m_DataSize ? m_lData.GetBasePtr() : nullptr; }
int CWRes_XWResource::GetDataSize() { return m_DataSize; }

// ---------------------------------------------------------------------------------
// CWRes_XWNavGrid
// ---------------------------------------------------------------------------------
CWRes_XWNavGrid::CWRes_XWNavGrid() : m_pWData(nullptr) {}
CWRes_XWNavGrid::~CWRes_XWNavGrid() { m_spGrid = nullptr; }

bool CWRes_XWNavGrid::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_XWNavGrid::Create, RES_XW);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	return WorldHasDirectory(this, _pWData, m_Name, "NAVIGATIONGRID");
}

void CWRes_XWNavGrid::OnLoad()
{
	MSCOPE(CWRes_XWNavGrid::OnLoad, RES_XW);
	// 1.-2. The world file and its directory, which were there at creation.
	TPtr<CDataFile> spDFile = OpenWorldDirectory(this, m_pWData, m_Name, "NAVIGATIONGRID");

	// 3. The grid class of the game world, by name.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_BlockNav_Grid_GameWorld");
	TPtr<CXR_BlockNav_Grid> spGrid = dynamic_cast<CXR_BlockNav_Grid*>(spObj.Get());
	spObj = nullptr;
	if (!spGrid)
		ThrowError("Create", "Unable to instance CXR_BlockNav_Grid object.");

	// 4. Held once it has read itself: a grid that fails to read is never handed out.
	m_spGrid = nullptr;
	spGrid->Read(spDFile);
	m_spGrid = spGrid;
	spDFile->GetParent();
	spDFile->Close();
}

void CWRes_XWNavGrid::OnUnload() { m_spGrid = nullptr; }

CXR_BlockNav_Grid* CWRes_XWNavGrid::GetNavGrid() { return m_spGrid; }

// ---------------------------------------------------------------------------------
// CWRes_XWNavGraph
// ---------------------------------------------------------------------------------
CWRes_XWNavGraph::CWRes_XWNavGraph() : m_pWData(nullptr) {}
CWRes_XWNavGraph::~CWRes_XWNavGraph() { m_spGraph = nullptr; }

bool CWRes_XWNavGraph::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_XWNavGraph::Create, RES_XW);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	return WorldHasDirectory(this, _pWData, m_Name, "NAVIGATIONGRAPH");
}

void CWRes_XWNavGraph::OnLoad()
{
	MSCOPE(CWRes_XWNavGraph::OnLoad, RES_XW);
	// 1.-2. The world file and its directory, which were there at creation.
	TPtr<CDataFile> spDFile = OpenWorldDirectory(this, m_pWData, m_Name, "NAVIGATIONGRAPH");

	// 3. The graph class, by name.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_NavGraph");
	TPtr<CXR_NavGraph> spGraph = dynamic_cast<CXR_NavGraph*>(spObj.Get());
	spObj = nullptr;
	if (!spGraph)
		ThrowError("Create", "Unable to instance CXR_NavGraph object.");

	// 4. Held once it has read itself whole: a graph that failed, or that missed an
	// entry and so is empty, is never handed out.
	m_spGraph = nullptr;
	spGraph->Read(spDFile);
	if (spGraph->GetNumNodes() > 0)
		m_spGraph = spGraph;
	spDFile->GetParent();
	spDFile->Close();
}

void CWRes_XWNavGraph::OnUnload() { m_spGraph = nullptr; }

CXR_NavGraph* CWRes_XWNavGraph::GetNavGraph() { return m_spGraph; }

// ---------------------------------------------------------------------------------
// CWRes_XW
// ---------------------------------------------------------------------------------
bool CWRes_XW::Create(CWorldData*, const char*, CMapData*, int) { return false; }
