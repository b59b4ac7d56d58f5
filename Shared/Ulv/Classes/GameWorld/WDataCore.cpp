// The resource manager: Create, the class table, names and indices, and the life
// cycle of resources (load, precache, unload, delete, auto-hibernation, the
// create-flag stack). Data files and the cache are in WDataCore_Files.cpp, the
// container scans in WDataCore_Scan.cpp, the console in WDataCore_Console.cpp.
#include "WDataCore.h"

#include "MDA_MemoryManager.h"
#include "MDataFile.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "Raster/MTextureContainer_DynBump.h"
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MTextureContext.h"
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveContext.h"
#include "XRSurfaceContext.h"

MRTC_IMPLEMENT_DYNAMIC(CWorldDataCore, CWorldData);

namespace
{
// The resource classes in table order: class name, prefix, hibernate timeout.
struct CResourceClassEntry
{
	const char* m_pClassName;
	const char* m_pPrefix;
	// Seconds without use before OnHibernate is called; 0 switches hibernation off for the class.
	fp64 m_Hibernate;
};

// The position of an entry is its class index, so the order must match the WRESOURCE_CLASS_
// constants: "XMD" stands fourth and is class 3. A missing entry would leave a null prefix, which
// the constructor of the class description rejects with an error.
constexpr CResourceClassEntry g_lResourceClasses[WRESOURCE_NUMCLASSES] = {
	{"CWRes_DLL", "DLL", 0.0},
	{"CWRes_Class", "CLS", 0.0},
	{"CWRes_Model_XW", "BSP", 0.0},
	{"CWRes_Model_XMD", "XMD", 0.0},
	{"CWRes_Model_Custom", "CTM", 0.0},
	{"CWRes_Model_Custom_File", "CMF", 0.0},
	{"CWRes_Anim", "ANM", 1.0},
	// No class of this name exists, so every request of the prefix fails.
	{"__CWRes_XTC (Dont use)", "XTC", 0.0},
	{"CWRes_Sound", "SND", 0.0},
	{"CWRes_Wave", "WAV", 0.0},
	{"CWRes_XWIndex", "XWI", 0.0},
	{"CWRes_Surface", "SUR", 0.0},
	{"CWRes_Registry", "XRG", 0.0},
	{"CWRes_XFC", "XFC", 0.0},
	{"CWRes_XWResource", "XWD", 0.0},
	{"CWRes_Template", "TPL", 0.0},
	{"CWRes_XWNavGrid", "XWG", 0.0},
	{"CWRes_Model_XW2", "XW2", 0.0},
	{"CWRes_AnimList", "ANL", 0.0},
	{"CWRes_Dialogue", "DLG", 0.0},
	{"CWRes_XWNavGraph", "XNG", 0.0},
	{"CWRes_AnimGraph", "XAG", 0.0},
	{"CWRes_AGAnimList", "XAL", 0.0},
};

// Methods here take this lock while already holding it, as Resource_Delete does through
// IsValidResource and GetResource, so it has to be re-entrant within a thread.
MRTC_CriticalSection* GlobalLock() { return MRTC_GetObjectManager()->GetGlobalLock(); }

// Null when nothing is registered under the name or the object has another type. The local
// reference ends with the call, so the plain pointer is good only while some other holder keeps
// the object alive.
template <class T>
T* FindNamed(const char* _pName)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject(_pName);
	return dynamic_cast<T*>(spObj.Get());
}

// The memory manager's used bytes; the growth over a step is what a resource's
// counter adds.
int32 UsedMem() { return MRTC_GetUsedMem(); }
} // namespace

// Works on its own copy of the string: GetStrSep takes one piece after another off the front until
// nothing is left, so "A;B" gives A and B, and an empty string gives an empty list.
TList_Vector<CStr> WData_SplitList(CStr _List)
{
	TList_Vector<CStr> lParts;
	while (_List.Len() > 0)
		lParts.Add(_List.GetStrSep(";"));
	return lParts;
}

// ---------------------------------------------------------------------------------
// CWorldDataLoader
// ---------------------------------------------------------------------------------
void CWorldDataLoader::Start() {}
void CWorldDataLoader::Cancel(CWResource*) {}

// Runs OnLoad in the calling thread and turns the two kinds of exception into a failure code and a
// flag. The second argument is ignored. A resident resource (0x02) carries 0x06 during OnLoad and
// 0x03 afterwards, or 0x13 when the load failed.
void CWorldDataLoader::Load(CWResource* _pRc, bool)
{
	if (!_pRc || _pRc->IsLoaded())
		return;
	_pRc->m_Flags |= WRESOURCE_LOADING;
	{
		MRTC_ProfileScope Scope("CWResource::OnLoad", _pRc->MRTC_ClassName());
		const int32 Before = UsedMem();
		try
		{
			_pRc->OnLoad();
		}
		catch (CCExceptionFile&)
		{
			m_FailureCode = FAILURE_FILE;
			_pRc->m_Flags |= WRESOURCE_FAILED;
		}
		catch (CCException&)
		{
			m_FailureCode = FAILURE_APP;
			_pRc->m_Flags |= WRESOURCE_FAILED;
		}
		// Reached after a caught failure too, so memory that a broken load left allocated is still
		// charged to the resource.
		_pRc->m_MemUsed += UsedMem() - Before;
	}
	// Loaded is set even after a failure, so a class that answers IsLoaded from this bit is not
	// loaded again until it has been unloaded.
	_pRc->m_Flags = uint8((_pRc->m_Flags | WRESOURCE_LOADED) & ~WRESOURCE_LOADING);
}

// ---------------------------------------------------------------------------------
// CWD_ResourceClassDesc
// ---------------------------------------------------------------------------------
CWorldDataCore::CWD_ResourceClassDesc::CWD_ResourceClassDesc()
	: m_Prefix{0, 0, 0, 0}, m_HibernateTimeout(0.0f), m_UnloadTimeout(0.0f), m_MemUsed(0), m_nResources(0)
{
}

CWorldDataCore::CWD_ResourceClassDesc::CWD_ResourceClassDesc(const char* _pClassName, const char* _pPrefix,
	fp64 _Hibernate, fp64 _Unload)
	: CWD_ResourceClassDesc()
{
	if (!_pPrefix || strlen(_pPrefix) != 3)
		ThrowError_static("CWResourceDesc", "Resource class prefix must be 3 chars.");
	m_ClassName = _pClassName;
	// Four bytes are the three letters and the terminator, so the prefix can be used as a C
	// string.
	memcpy(m_Prefix, _pPrefix, 4);
	m_HibernateTimeout = fp32(_Hibernate);
	m_UnloadTimeout = fp32(_Unload);
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CWorldDataCore::CWorldDataCore()
	: m_State(0), m_iFirstFree(1), m_RefreshTime(0.0), m_HibernateTime(0.0), m_iHibernateCursor(0), m_NameHashCapacity(0),
	  m_AsyncCachePause(0), m_CreateFlags{}, m_iCreateFlags(0)
{
	// The bottom of the stack: a resource made while nothing is pushed is resident and is
	// therefore loaded as soon as it is created.
	m_CreateFlags[0] = WRESOURCE_RESIDENT;
}

CWorldDataCore::~CWorldDataCore()
{
	if (m_State & STATE_CREATED)
	{
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
			// The console went first; nothing of ours is left in it.
		}
	}
	// The bump container registered itself for other code to find; it goes with the
	// manager that made it.
	if (m_spBumpContainer)
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		// Compared by identity, so that a container someone else has since registered under this
		// name stays registered.
		if (pObjMgr->GetRegisteredObject("SYSTEM.TCDYNBUMP").Get() == static_cast<CReferenceCount*>(m_spBumpContainer.Get()))
			pObjMgr->UnregisterObject(nullptr, "SYSTEM.TCDYNBUMP");
	}
	m_spGameReg = nullptr;
	m_lspKeptResources.Clear();
	m_lspResources.Clear();
}

// This class adds 1 after application exceptions and 2 after file exceptions. While either bit is
// set, loading, precaching and auto-hibernation do nothing, but unloading and deleting still work.
bool CWorldDataCore::IsCorrupt() { return (CDiskUtil::GetCorrupt() & 3) != 0; }

void CWorldDataCore::Busy()
{
	CSystem* pSys = MSystem_GetSystem();
	if (pSys && pSys->GetApp())
		pSys->GetApp()->OnBusy(0);
}

// ---------------------------------------------------------------------------------
// Create: the steps in order, each named by what it builds.
// ---------------------------------------------------------------------------------
void CWorldDataCore::Create(CRegistry* _pGameReg, int _ScanFlags)
{
	MSCOPE(CWorldDataCore::Create, WORLDDATA);

	// The system object provides the executable folder, the environment and the
	// contexts the scans register with.
	CSystem* pSys = MSystem_GetSystem();
	if (!pSys)
		ThrowError("Create", "No system.");
	Busy();

	m_RefreshTime = MRTC_GetTime();
	m_HibernateTime = m_RefreshTime;
	m_Clock = fp32(m_RefreshTime);
	m_iHibernateCursor = 0;

	{
		MRTC_ScopedLock Lock(GlobalLock());
		// Slot 0 gets a null entry so that real resources start at 1 and index 0 can mean none.
		// AddResource does the same when it runs first.
		if (m_lspResources.Len() == 0)
		{
			m_lspResources.SetGrow(1024);
			m_lspResources.Add(spCWResource());
		}
	}

	if (m_State & STATE_CREATED)
		ThrowError("Create", "Already created.");
	// Set before AddToConsole, because the destructor decides by this bit whether there is a
	// console entry to remove.
	m_State |= STATE_CREATED;
	AddToConsole();

	m_spGameReg = _pGameReg;

	// The 23 resource classes.
	m_lClasses.Clear();
	for (const CResourceClassEntry& Entry : g_lResourceClasses)
		m_lClasses.Add(CWD_ResourceClassDesc(Entry.m_pClassName, Entry.m_pPrefix, Entry.m_Hibernate, 0.0));
	if (m_lClasses.Len() != WRESOURCE_NUMCLASSES)
		ThrowError("Create", "Internal error.");

	// World paths: the data folders of WORLDPATH in registry order.
	const CRegistry* pWorldPath = _pGameReg ? _pGameReg->FindChild("WORLDPATH") : nullptr;
	if (!pWorldPath)
		ThrowError("Create", "No WORLDPATH key in registry.");
	m_lWorldPaths.Clear();
	TList_Vector<CStr> lPaths = WData_SplitList(pWorldPath->GetThisValue());
	for (int i = 0; i < lPaths.Len(); i++)
	{
		LogToSystemLog(CStr("(CWorldDataCore::Create) WorldPath: ") + lPaths[i]);
		m_lWorldPaths.Add(lPaths[i]);
	}
	if (m_lWorldPaths.Len() == 0)
		ThrowError("Create", "WORLDPATH did not contain a path.");

	// The cache folder stands last, so it is searched first.
	m_CachePath = _pGameReg->GetValue("CACHEPATH", CStr());
	if (m_CachePath.Len() > 0)
	{
		// A cache path with neither a device nor an absolute start is taken as relative to the
		// executable folder. The two strings are joined as they stand, with no separator added.
		if (m_CachePath.GetDevice().Len() == 0 && !CDiskUtil::IsAbsolutePath(m_CachePath))
			m_CachePath = pSys->GetExePath() + m_CachePath;
		LogToSystemLog(CStr("(CWorldDataCore::Create) WorldPath: ") + m_CachePath);
		m_lWorldPaths.Add(m_CachePath);
	}
	Busy();

	m_Loader.Start();

	if (_ScanFlags & 1)
	{
		MSCOPE(ScanTextures, WORLDDATA_TEXTURECONTAINERS);
		ConsoleWriteL("(CWorldDataCore::Create) ScanTextureContainers...");
		ScanTextureContainers(CStr());
		ConsoleWriteL(CStr("        %d texture containers loaded.", m_lspTextureContainers.Len()));
		if (CTextureContext* pTC = FindNamed<CTextureContext>("SYSTEM.TEXTURECONTEXT"))
		{
			// The allocation is only a probe: the id it answers is reported as the number of
			// textures and is then given back.
			const int ID = pTC->AllocID(0, 0, (const char*)nullptr);
			if (ID > 0)
			{
				ConsoleWriteL(CStr("        %d textures scanned.", ID));
				pTC->FreeID(ID);
			}
		}
		Busy();
	}

	if (_ScanFlags & 2)
	{
		MSCOPE(ScanWaves, WORLDDATA_WAVECONTAINERS);
		ConsoleWriteL("(CWorldDataCore::Create) ScanWaveContainers...");
		CStr Folder = "Waves";
		CRegistry* pEnv = pSys->GetEnvironment();
		if (!pEnv)
			ThrowError("Create", "No env");
		// The platform number picks the folder: 1 gives "Waves_XBox", and a value outside 0 to 3
		// keeps "Waves". The choice is only a default, since SND_SCANDIR replaces it when set.
		if (pEnv->GetValuei("XDF_CREATE", 0) != 0)
		{
			static const char* s_lpPlatformFolders[4] = {"Waves", "Waves_XBox", "Waves_PS2", "Waves_GC"};
			CRegistry* pSysReg = pSys->GetRegistry();
			const int Platform = pSysReg ? pSysReg->GetValuei("ZDK\\PLATFORM", 0) : 0;
			if (Platform >= 0 && Platform < 4)
				Folder = s_lpPlatformFolders[Platform];
		}
		Folder = pEnv->GetValue("SND_SCANDIR", Folder);
		ScanWaveContainers(Folder + "\\");
		ConsoleWriteL(CStr("        %d wave containers loaded.", m_lspWaveContainers.Len()));
		if (CWaveContext* pWC = FindNamed<CWaveContext>("SYSTEM.WAVECONTEXT"))
		{
			const int ID = pWC->AllocID(0, 0);
			if (ID > 0)
			{
				ConsoleWriteL(CStr("        %d waves scanned.", ID));
				pWC->FreeID(ID);
			}
		}
		Busy();
	}

	// The waves an earlier run used are marked, so precaching can favour them.
	{
		CRegistry* pEnv = pSys->GetEnvironment();
		if (!pEnv)
			ThrowError("Create", "No env");
		if (pEnv->GetValuei("RESOURCES_LOG", 0) != 0)
			ReadWaveUsageLog();
	}

	// The bump-map container other code binds its images to.
	{
		// Its constructor refuses to run without a texture context: that counts as
		// not created.
		TPtr<CReferenceCount> spObj;
		try
		{
			spObj = MRTC_GetObjectManager()->CreateObject("CTextureContainer_DynBump");
		}
		catch (CCException&)
		{
		}
		// The cast gives null both when creation failed and when the object has another type;
		// either way Create goes on without a bump container. The local spObj keeps the object
		// alive until the member holds its own reference.
		m_spBumpContainer = dynamic_cast<CTextureContainer_DynBump*>(spObj.Get());
		if (!m_spBumpContainer)
			ConsoleWriteL("\xA7" "cf80WARNING: (CRC_ConsoleRender::-) Could not create CTextureContainer_DynBump");
		else
			m_spBumpContainer->Create(nullptr);
	}

	if (_ScanFlags & 8)
	{
		MSCOPE(ScanVideos, WORLDDATA_VIDEOS);
		ConsoleWriteL("(CWorldDataCore::Create) ScanVideos...");
		// A caught error in the video scan does not end Create. The container is dropped and the
		// corrupt bit stays behind, so the resources listed under LOADRESOURCES further down would
		// still be created but not loaded.
		try
		{
			TPtr<CReferenceCount> spObj;
			try
			{
				spObj = MRTC_GetObjectManager()->CreateObject("CTextureContainer_Video_Bink");
			}
			catch (CCException&)
			{
			}
			m_spVideoContainer = dynamic_cast<CTextureContainer_Video*>(spObj.Get());
			if (!m_spVideoContainer)
				ConsoleWriteL("\xA7" "cf80WARNING: (CRC_ConsoleRender::-) Could not create CTextureContainer_Video_Bink");
			else
			{
				m_spVideoContainer->Create(nullptr);
				ScanVideos("Videos\\", m_spVideoContainer);
				ConsoleWriteL(CStr("        %d videos scanned.", m_spVideoContainer->GetNumLocal()));
			}
		}
		catch (CCExceptionFile&)
		{
			CDiskUtil::AddCorrupt(2);
			m_spVideoContainer = nullptr;
		}
		catch (CCException&)
		{
			ConsoleWriteL("Corrupted app in CWorldDataCore::Create");
			CDiskUtil::AddCorrupt(1);
			m_spVideoContainer = nullptr;
		}
	}

	{
		CRegistry* pEnv = pSys->GetEnvironment();
		if (pEnv && pEnv->GetValuei("ZDK_DONTSCANSURFACES", 0) == 0 && (_ScanFlags & 4))
		{
			MSCOPE(ScanSurfaces, WORLDDATA_SURFACES);
			ConsoleWriteL("(CWorldDataCore::Create) ScanSurfaces...");
			if (CXR_SurfaceContext* pSC = FindNamed<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT"))
			{
				pSC->Create();
				// Runs from the last path to the first, so a cache folder's surfaces are read
				// before those of the world paths.
				for (int i = m_lWorldPaths.Len() - 1; i >= 0; i--)
					pSC->LoadSurfaceFolder(m_lWorldPaths[i] + "Surfaces\\");
				ConsoleWriteL(CStr("        %d surfaces loaded.", pSC->GetNumSurfaces()));
			}
		}
	}

	// Resources the game keeps for the manager's lifetime.
	if (const CRegistry* pLoad = _pGameReg->FindChild("LOADRESOURCES"))
	{
		MSCOPE(ForceLoadResources, WORLDDATA);
		TList_Vector<CStr> lNames = WData_SplitList(pLoad->GetThisValue());
		for (int i = 0; i < lNames.Len(); i++)
		{
			// The reference kept in the list holds the count above 1, so
			// Resource_DeleteUnreferenced passes these by. A resource that cannot be made gives
			// index 0 and is skipped, while a name with an unknown prefix throws and ends Create.
			spCWResource spRc = GetResourceRef(GetResourceIndex_2(lNames[i].Str(), nullptr));
			if (spRc)
				m_lspKeptResources.Add(spRc);
		}
	}
}

// ---------------------------------------------------------------------------------
// Classes, names and indices
// ---------------------------------------------------------------------------------
const char* CWorldDataCore::GetResourceClassName(int _iClass)
{
	if (_iClass < 0 || _iClass >= m_lClasses.Len())
		ThrowError("GetResourceClassName", "Invalid resource class index.");
	return m_lClasses[_iClass].m_ClassName.Str();
}

const char* CWorldDataCore::GetResourceClassPrefix(int _iClass)
{
	if (_iClass < 0 || _iClass >= m_lClasses.Len())
		ThrowError("GetResourceClassPrefix", "Invalid resource class index.");
	return m_lClasses[_iClass].m_Prefix;
}

int CWorldDataCore::FindResource(const char* _pName)
{
	MRTC_ScopedLock Lock(GlobalLock());
	if (!m_spNameHash || !_pName)
		return 0;
	const int iRc = m_spNameHash->GetIndex(_pName);
	return (iRc > 0) ? iRc : 0;
}

int CWorldDataCore::GetResourceIndex_2(const char* _pName, CMapData* _pMapData)
{
	const int Len = _pName ? int(strlen(_pName)) : 0;
	// Names of three characters or fewer are refused quietly; from four on, the colon must be in
	// place or the call throws.
	if (Len <= 3)
		return 0;
	if (_pName[3] != ':')
		ThrowError("GetResourceIndex", CStr("Invalid resource name: %s", _pName).Str());
	// "XMD:Box" matches the entry of class 3, and the whole name is passed on, prefix included.
	for (int i = 0; i < m_lClasses.Len(); i++)
		if (MRTC_StrCompareNoCase(CStr(_pName).Left(3).Str(), m_lClasses[i].m_Prefix) == 0)
			return GetResourceIndex(_pName, i, _pMapData);
	ThrowError("GetResourceIndex", CStr("Resource class not identified. (%s)", _pName).Str());
}

int CWorldDataCore::GetResourceIndex(const char* _pName, int _iClass, CMapData* _pMapData)
{
	// A name already in the table is answered whatever class was asked for; _iClass is checked
	// only when a new resource has to be made.
	const int iExisting = FindResource(_pName);
	if (iExisting > 0)
		return iExisting;
	if (_iClass < 0 || _iClass >= m_lClasses.Len())
		ThrowError("GetResourceIndex", CStr("Invalid resource-class. (%s, class %d)", _pName ? _pName : "", _iClass).Str());

	const CStr& ClassName = m_lClasses[_iClass].m_ClassName;
	CReferenceCount* pObj = MRTC_GetObjectManager()->CreateObject(ClassName.Str());
	if (!pObj)
		ThrowError("GetResourceIndex", (CStr("Invalid resource class: ") + ClassName).Str());
	TPtr<CReferenceCount> spObj = pObj;
	spCWResource spRc = dynamic_cast<CWResource*>(pObj);
	if (!spRc)
		ThrowError("GetResourceIndex", CStr("Resource class %s is not a subclass of CWResource.", ClassName.Str()).Str());

	// Set before Create runs, so a subclass can already read its flags there. Pushed flags of 0x07
	// come out as 0x02: resident passes, loaded and loading do not.
	spRc->m_Flags = uint8(Resource_GetCreateFlags() & WRESOURCE_CREATEMASK);
	bool bCreated = false;
	const int32 Before = UsedMem();
	// On a caught exception the object goes away with the local references and never enters the
	// table, so a later request for the same name tries to create it again.
	try
	{
		bCreated = spRc->Create(this, _pName, _pMapData, _iClass);
	}
	catch (CCExceptionFile&)
	{
		LogToSystemLog(CStr("(CWorldDataCore::GetResourceIndex) File exception creating resource ") + _pName + ".");
		CDiskUtil::AddCorrupt(2);
		return 0;
	}
	catch (CCException&)
	{
		LogToSystemLog(CStr("(CWorldDataCore::GetResourceIndex) Exception creating resource ") + _pName + ".");
		CDiskUtil::AddCorrupt(1);
		return 0;
	}
	spRc->m_MemUsed += UsedMem() - Before;
	if (!bCreated)
		return 0;
	if (spRc->GetClass() != _iClass)
		ThrowError("GetResourceIndex", CStr("Internal error, Resource: %s", _pName).Str());

	// Entered before it is loaded, since Resource_load works by index. A request for the same name
	// made from within OnLoad then finds this entry instead of creating a second one.
	const int iRc = AddResource(spRc);
	if (iRc == 0)
		ThrowError("GetResourceIndex", CStr("Internal error. (Rc %d)", iRc).Str());
	if (spRc->m_Flags & WRESOURCE_RESIDENT)
		Resource_load(iRc);
	return iRc;
}

int CWorldDataCore::AddResource(spCWResource _spRc)
{
	MRTC_ScopedLock Lock(GlobalLock());
	if (!_spRc)
		ThrowError("AddResource", "No resource.");
	if (m_lspResources.Len() == 0)
	{
		m_lspResources.SetGrow(1024);
		m_lspResources.Add(spCWResource());
	}
	// The first empty slot from 1 upward; no slot below the hint is empty, so the
	// search starts there.
	int iRc = -1;
	for (int i = (m_iFirstFree > 1) ? m_iFirstFree : 1; i < m_lspResources.Len(); i++)
		if (!m_lspResources[i])
		{
			iRc = i;
			break;
		}
	if (iRc < 0)
	{
		if (m_lspResources.Len() >= MAX_RESOURCES)
			ThrowError("AddResource", "Resource table full.");
		iRc = m_lspResources.Add(_spRc);
	}
	else
		m_lspResources[iRc] = _spRc;
	// Keeps the rule that no slot below the hint is empty. With slots 1 to 5 in use and 3 deleted,
	// the hint is 3; the next resource takes slot 3 and the hint becomes 4, from where the search
	// passes over the used slots.
	m_iFirstFree = iRc + 1;
	_spRc->m_iRc = uint16(iRc);
	UpdateNameHash(iRc);
	return iRc;
}

// Brings the name hash in line with one slot, which must be written first because the name is read
// from the table. Within the hash's capacity one insert or removal is enough; beyond it the hash
// is created anew and every name goes in again.
void CWorldDataCore::UpdateNameHash(int _iRc)
{
	if (_iRc < 0 || _iRc >= m_lspResources.Len())
		return;
	if (!m_spNameHash)
	{
		m_spNameHash = new CStringHash;
		if (!m_spNameHash)
			ThrowMemError("UpdateNameHash");
		m_NameHashCapacity = 0;
	}
	if (_iRc < m_NameHashCapacity)
	{
		if (m_lspResources[_iRc])
			m_spNameHash->Insert(_iRc, m_lspResources[_iRc]->GetName());
		else
			m_spNameHash->Remove(_iRc);
		return;
	}
	if (m_NameHashCapacity < m_lspResources.Len())
	{
		// The hash numbers its names in 16 bits: never more than MAX_RESOURCES ids,
		// which AddResource keeps the table within.
		int Capacity = 2 * m_lspResources.Len();
		// Doubling keeps the rebuilds rare. The first resource makes the table 2 long, which gives
		// 4 and is raised to 512; index 512 then arrives with a length of 513 and gives 1026.
		if (Capacity < 512)
			Capacity = 512;
		if (Capacity > MAX_RESOURCES)
			Capacity = MAX_RESOURCES;
		m_spNameHash->Create(Capacity, false, 8);
		m_NameHashCapacity = Capacity;
		for (int i = 0; i < m_lspResources.Len(); i++)
			if (m_lspResources[i])
				m_spNameHash->Insert(i, m_lspResources[i]->GetName());
	}
}

// The lock covers the lookup only, and the plain pointer carries no reference. Code that must keep
// the resource past a possible Resource_Delete should hold the result of GetResourceRef.
CWResource* CWorldDataCore::GetResource(int _iRc)
{
	MRTC_ScopedLock Lock(GlobalLock());
	if (_iRc <= 0 || _iRc >= m_lspResources.Len())
		return nullptr;
	return m_lspResources[_iRc];
}

CWResource* CWorldDataCore::GetResource(const char* _pName, int _iClass, CMapData* _pMapData)
{
	return GetResource(GetResourceIndex(_pName, _iClass, _pMapData));
}

spCWResource CWorldDataCore::GetResourceRef(int _iRc)
{
	MRTC_ScopedLock Lock(GlobalLock());
	if (_iRc <= 0 || _iRc >= m_lspResources.Len())
		return spCWResource();
	return m_lspResources[_iRc];
}

int CWorldDataCore::GetLastResourceIndex() { return m_lspResources.Len() - 1; }

bool CWorldDataCore::IsValidResource(int _iRc) { return GetResource(_iRc) != nullptr; }

int CWorldDataCore::GetResourceFlags(int _iRc)
{
	CWResource* pRc = GetResource(_iRc);
	return pRc ? pRc->m_Flags : 0;
}

int CWorldDataCore::GetResourceClass(int _iRc)
{
	CWResource* pRc = GetResource(_iRc);
	return pRc ? pRc->GetClass() : -1;
}

// The text belongs to the resource, so the pointer is good only as long as the resource lives.
const char* CWorldDataCore::GetResourceName(int _iRc)
{
	CWResource* pRc = GetResource(_iRc);
	return pRc ? pRc->m_Name.Str() : nullptr;
}

const char* CWorldDataCore::GetResourcePrefix(int _iRc)
{
	CWResource* pRc = GetResource(_iRc);
	if (!pRc)
		return nullptr;
	const int iClass = pRc->GetClass();
	return (iClass >= 0 && iClass < m_lClasses.Len()) ? m_lClasses[iClass].m_Prefix : nullptr;
}

CRegistry* CWorldDataCore::GetRegistry() { return m_spGameReg; }

CStr CWorldDataCore::GetWorldPath() { return m_lWorldPaths.Len() ? m_lWorldPaths[0] : CStr(); }

// Hands out the live list, so changes made through it reach the manager; GetWaveContainers answers
// a copy.
TList_Vector<TPtr<CTextureContainer>>* CWorldDataCore::GetTextureContainers() { return &m_lspTextureContainers; }

TList_Vector<TPtr<CWaveContainer_Plain>> CWorldDataCore::GetWaveContainers()
{
	TList_Vector<TPtr<CWaveContainer_Plain>> lCopy;
	for (int i = 0; i < m_lspWaveContainers.Len(); i++)
		lCopy.Add(m_lspWaveContainers[i]);
	return lCopy;
}

void CWorldDataCore::ResetClassResources()
{
	for (int i = 0; i < m_lspResources.Len(); i++)
	{
		CWResource* pRc = GetResource(i);
		if (pRc && pRc->GetClass() == WRESOURCE_CLASS_CLASS)
			if (IWResourceStatistics* pStats = dynamic_cast<IWResourceStatistics*>(pRc))
				pStats->ClearStatistics();
	}
}

void CWorldDataCore::AsyncCacheBlock(int) {}
void CWorldDataCore::ReservedHookB(int, CStr) {}
bool CWorldDataCore::ReservedHookC(int) { return true; }
bool CWorldDataCore::ReservedHookD(int, CStr) { return true; }

// ---------------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------------
void CWorldDataCore::Resource_load(int _iRc)
{
	CWResource* pRc = GetResource(_iRc);
	if (!pRc || IsCorrupt())
		return;
	m_Loader.Load(pRc, false);
	if (m_Loader.m_FailureCode)
		CDiskUtil::AddCorrupt(m_Loader.m_FailureCode);
}

void CWorldDataCore::Resource_loadWait(int _iRc)
{
	// The loader is synchronous: the load is complete when Load returns, so there is
	// nothing to wait for (some classes answer IsLoaded from state of their own and
	// would never end a wait on it).
	CWResource* pRc = GetResource(_iRc);
	if (!pRc || pRc->IsLoaded() || IsCorrupt())
		return;
	m_Loader.Load(pRc, true);
	if (m_Loader.m_FailureCode)
		CDiskUtil::AddCorrupt(m_Loader.m_FailureCode);
}

void CWorldDataCore::Resource_Precache(int _iRc, CXR_Engine* _pEngine)
{
	CWResource* pRc = GetResource(_iRc);
	if (!pRc || IsCorrupt())
		return;
	if (!pRc->IsLoaded())
		Resource_loadWait(_iRc);
	// Asked again because the load just made may itself have failed and set a corrupt bit.
	if (!IsCorrupt())
		pRc->OnPrecache(_pEngine);
}

// OnUnload is called even when the resource is not loaded. Only the loaded bit is cleared, so a
// resident resource keeps its resident bit and can be loaded again.
void CWorldDataCore::Resource_Unload(int _iRc)
{
	MRTC_ScopedLock Lock(GlobalLock());
	CWResource* pRc = GetResource(_iRc);
	if (!pRc)
		return;
	const int32 Before = UsedMem();
	m_Loader.Cancel(pRc);
	pRc->OnUnload();
	pRc->m_Flags &= uint8(~WRESOURCE_LOADED);
	// Freed memory makes the difference negative: after a load that added 5000 bytes, an unload
	// that frees them all brings the counter back to 0.
	pRc->m_MemUsed += UsedMem() - Before;
}

CWResource* CWorldDataCore::Resource_Touch(int _iRc)
{
	CWResource* pRc = GetResource(_iRc);
	// Auto-hibernation measures idle time from this stamp, so a resource in steady use has to be
	// touched repeatedly, not just once.
	if (pRc)
		pRc->m_LastUse = m_Clock;
	return pRc;
}

// Frees the slot and the name at once, without calling OnUnload. The object itself lives on while
// anyone else holds a reference, but its old index may by then belong to another resource.
void CWorldDataCore::Resource_Delete(int _iRc)
{
	MRTC_ScopedLock Lock(GlobalLock());
	if (!IsValidResource(_iRc))
		return;
	m_Loader.Cancel(m_lspResources[_iRc]);
	m_lspResources[_iRc] = nullptr;
	if (_iRc < m_iFirstFree)
		m_iFirstFree = _iRc;
	if (m_spNameHash && _iRc < m_NameHashCapacity)
		m_spNameHash->Remove(_iRc);
}

void CWorldDataCore::Resource_DeleteUnreferenced(int _ClassMask)
{
	// Deleting one resource can release the last outside reference of another, so
	// passes repeat until one deletes nothing.
	for (;;)
	{
		int nDeleted = 0;
		for (int i = 0; i < m_lspResources.Len(); i++)
		{
			CWResource* pRc = GetResource(i);
			if (!pRc)
				continue;
			// The bit number is the class index: animations are class 6 and are selected by 0x40.
			// A mask of 0 deletes nothing.
			if (!(_ClassMask & (1 << (pRc->GetClass() & 31))))
				continue;
			// A count of 1 means that the table is the last holder.
			if (pRc->MRTC_ReferenceCount() != 1)
				continue;
			Resource_Delete(i);
			nDeleted++;
		}
		LogToSystemLog(CStr("(CWorldDataCore::Resource_DeleteUnreferenced) %d resources deleted.", nDeleted));
		if (!nDeleted)
			break;
	}
}

void CWorldDataCore::OnRefresh()
{
	m_RefreshTime = MRTC_GetTime();
	// The clock has to move first, because auto-hibernation takes both its own time step and the
	// idle times from it.
	m_Clock = fp32(m_RefreshTime);
	Resource_AutoHibernate();
}

void CWorldDataCore::Resource_AutoHibernate()
{
	if (IsCorrupt())
		return;
	const fp64 dt = m_RefreshTime - m_HibernateTime;
	// A step of 0.25 s gives (0.25 - 0.75 + 1) * 0.5 = 0.25, one of 3 s gives (3 - 2 + 1) * 0.5 =
	// 1, and a clock that went back 1 s gives (1 - 2 + 1) * 0.5 = 0.
	const fp64 f = (fabs(dt) - fabs(dt - 1.0) + 1.0) * 0.5; // dt clamped to 0 .. 1
	m_HibernateTime = m_RefreshTime;

	// About one sweep of the table a second, never fewer than 10 visits.
	const int n = m_lspResources.Len();
	// With 1001 slots and f at 0.25 this is 250.75, which makes 251 visits. At f = 1 it is 1001.5,
	// which the default rounding takes to 1002; hence the cut to n below.
	const fp32 fk = fp32(fp64(n) * f + 0.5);
	int k = int(lrintf(fk));
	if (k > n)
		k = n;
	// Applied after the cut to n, so a table of fewer than 10 slots is walked round more than once
	// in a call. A resource hibernated on the first visit then has an idle time of 0 and gets
	// OnRefresh.
	if (k < 10)
		k = 10;
	if (n <= 0)
		return;
	if (m_iHibernateCursor >= n || m_iHibernateCursor < 0)
		m_iHibernateCursor = 0;

	int iCursor = m_iHibernateCursor;
	for (int v = 0; v < k; v++)
	{
		CWResource* pRc = GetResource(iCursor);
		if (pRc && pRc->IsLoaded())
		{
			const int iClass = pRc->GetClass();
			const CWD_ResourceClassDesc* pDesc = (iClass >= 0 && iClass < m_lClasses.Len()) ? &m_lClasses[iClass] : nullptr;
			const fp32 Idle = m_Clock - pRc->m_LastUse;
			if (pDesc)
			{
				// A zero timeout switches its step off, so a class with both at zero gets no call
				// at all, not even OnRefresh. With a hibernate time of 1.0, as for "ANM", 1.5 s of
				// idling leads to OnHibernate and 0.4 s to OnRefresh.
				if (!pRc->IsResident() && pDesc->m_UnloadTimeout != 0.0f && Idle > pDesc->m_UnloadTimeout)
					Resource_Unload(iCursor);
				else if (pDesc->m_HibernateTimeout == 0.0f)
				{
				}
				else if (Idle > pDesc->m_HibernateTimeout)
				{
					const int32 Before = UsedMem();
					pRc->OnHibernate();
					// Restarts the idle time, so the next OnHibernate comes only after another
					// full timeout.
					pRc->m_LastUse = m_Clock;
					pRc->m_MemUsed += UsedMem() - Before;
				}
				else
				{
					const int32 Before = UsedMem();
					pRc->OnRefresh();
					pRc->m_MemUsed += UsedMem() - Before;
				}
			}
		}
		iCursor++;
		if (iCursor >= n)
			iCursor = 0;
	}
	// Kept so that the next call goes on where this one stopped and the whole table gets its turn.
	m_iHibernateCursor = iCursor;
}

int CWorldDataCore::Resource_GetCreateFlags() { return m_CreateFlags[m_iCreateFlags]; }

void CWorldDataCore::Resource_PushCreateFlags(int _Flags)
{
	MRTC_ScopedLock Lock(GlobalLock());
	if (m_iCreateFlags >= CREATEFLAGS_DEPTH - 1)
		ThrowError("Resource_PushCreateFlags", "Stack overflow.");
	// The index moves up before the write, so the base entry in slot 0 is never overwritten and
	// CREATEFLAGS_DEPTH - 1 pushes fit. Only the low 8 bits are kept. Each push needs its pop, or
	// later resources go on being created with these flags.
	m_CreateFlags[++m_iCreateFlags] = uint8(_Flags);
}

void CWorldDataCore::Resource_PopCreateFlags()
{
	MRTC_ScopedLock Lock(GlobalLock());
	if (m_iCreateFlags <= 0)
		ThrowError("Resource_PopCreateFlags", "Stack underflow.");
	m_iCreateFlags--;
}

void CWorldDataCore::UpdateResourceClass(const char* _pPrefix)
{
	for (int i = 0; i < m_lspResources.Len(); i++)
	{
		const char* pPrefix = GetResourcePrefix(i);
		if (pPrefix && _pPrefix && strcmp(pPrefix, _pPrefix) == 0)
		{
			// The unload has to come first, because the loader returns at once for a resource that
			// counts as loaded. Matching resources that were not loaded before are loaded here as
			// well.
			Resource_Unload(i);
			Resource_load(i);
		}
	}
	if (CSystem* pSys = MSystem_GetSystem())
		pSys->System_BroadcastMessage(CSS_Msg(4));
}
