// CWorldDataCore: the resource manager, the one implementation of CWorldData. It is
// created by class name ("CWorldDataCore") and built by Create from the game
// registry: world paths and cache folder, the 23 resource classes, the texture- and
// wave-container scans, the bump and video containers, the surfaces and the resources
// named by LOADRESOURCES. It turns names into resource indices, loads, precaches,
// hibernates and unloads resources, finds data files across the world paths with a
// cache folder, copies whole file categories into a local folder in the background
// and offers the "rs_" console commands.
//
// Everything runs on the main thread. The resource table, the name hash and the
// create-flag stack are touched under the object manager's global lock.
#ifndef WDATACORE_H
#define WDATACORE_H

#include "WData.h"

#include "MDA_Hash.h"
#include "MFile_Copy.h"
#include "MFile_DiskUtil.h"

#include <memory>

class CTextureContainer_DynBump;
class CTextureContainer_Video;

// Implemented by the class resources (CLS): what ResetClassResources clears.
class IWResourceStatistics
{
public:
	virtual ~IWResourceStatistics() {}
	virtual void ClearStatistics() = 0;
};

// ---------------------------------------------------------------------------------
// CWorldDataLoader: runs the OnLoad of resources for the manager and keeps the code
// of the most recent failure. Every load runs at once on the caller's thread; no
// worker is started and nothing is queued, so Start and Cancel do nothing.
// ---------------------------------------------------------------------------------
class CWorldDataLoader : public CReferenceCount
{
public:
	enum
	{
		FAILURE_NONE = 0,
		FAILURE_APP = 1,  // an engine exception
		FAILURE_FILE = 2, // a file exception
	};

	int32 m_FailureCode; // 0 until a load fails; never reset

	CWorldDataLoader() : m_FailureCode(FAILURE_NONE) {}

	virtual void Start();
	// Loads the resource now, unless it is loaded already; complete on return whatever
	// _bWait says. A failing OnLoad marks the resource loaded and failed and sets the
	// failure code; exceptions that are no CCException pass through.
	virtual void Load(CWResource* _pRc, bool _bWait);
	virtual void Cancel(CWResource* _pRc);
};

// ---------------------------------------------------------------------------------
// CAsyncCopy: the state of the background cache copy (AsyncCache_Update).
// ---------------------------------------------------------------------------------
class CAsyncCopy : public CReferenceCount
{
public:
	class CCategory
	{
	public:
		TPtr<CStringHashConst> m_spHash; // name -> position in m_lFiles (any case)
		TList_Vector<CStr> m_lFiles;     // relative to the executable folder
	};

	CFileAsyncCopy m_Copier;
	int32 m_Pass;                 // 0: stale copies are removed; 1: files are copied
	TList_Vector<CCategory> m_lCategories;
	int32 m_iCategory;
	int32 m_iFile;
	CFileInfo m_SourceInfo;       // given to the copy when it is complete
	CStr m_Target;                // final path of the copy in progress
	CStr m_Destination;
	bool m_bCopyPending;

	CAsyncCopy() : m_Pass(0), m_iCategory(0), m_iFile(0), m_bCopyPending(false) {}
};

// ---------------------------------------------------------------------------------
// CWorldDataCore
// ---------------------------------------------------------------------------------
class CWorldDataCore : public CWorldData
{
	MRTC_DECLARE;

public:
	// One resource class: name, prefix, timeouts, and the totals of the class dump.
	class CWD_ResourceClassDesc : public CObj
	{
	public:
		CStr m_ClassName;
		char m_Prefix[4];
		fp32 m_HibernateTimeout; // seconds, 0 = never
		fp32 m_UnloadTimeout;    // seconds, 0 = never
		int32 m_MemUsed;
		int32 m_nResources;

		CWD_ResourceClassDesc();
		// "Resource class prefix must be 3 chars." for a prefix of another length.
		CWD_ResourceClassDesc(const char* _pClassName, const char* _pPrefix, fp64 _Hibernate, fp64 _Unload);
	};

	enum
	{
		STATE_CREATED = 0x04,
		// Slots a table can hold: the name hash numbers its names in 16 bits.
		MAX_RESOURCES = 32768,
		CREATEFLAGS_DEPTH = 16,
		ASYNCCACHE_PAUSE_DONE = 1, // pause bit 1: the background copy is finished or off
	};

	CWorldDataLoader m_Loader;
	uint32 m_State;
	TList_Vector<TPtr<CTextureContainer>> m_lspTextureContainers;
	TList_Vector<TPtr<CWaveContainer_Plain>> m_lspWaveContainers;
	TPtr<CTextureContainer_Video> m_spVideoContainer;
	TPtr<CTextureContainer_DynBump> m_spBumpContainer;
	TList_Vector<CWD_ResourceClassDesc> m_lClasses;
	TList_Vector<spCWResource> m_lspResources; // slot = index; slot 0 always empty
	int32 m_iFirstFree;                        // no slot from 1 below this is empty
	fp64 m_RefreshTime;
	fp64 m_HibernateTime;
	int32 m_iHibernateCursor;
	TList_Vector<spCWResource> m_lspKeptResources; // LOADRESOURCES
	TPtr<CStringHash> m_spNameHash;
	int32 m_NameHashCapacity;
	TPtr<CAsyncCopy> m_spAsyncCopy;
	uint32 m_AsyncCachePause;
	// The one file asked for by name ahead of the background copy.
	struct CPriorityRequest
	{
		bool m_bPending = false;
		bool m_bRunning = false;  // its own copier is working on it
		CStr m_Name;
		CStr m_Source;
		CStr m_Target;
		int32 m_iFile = -1;       // its position in the current category, -1 when absent
		CFileInfo m_SourceInfo;
		std::unique_ptr<CFileAsyncCopy> m_spCopier;
	} m_Priority;
	CStr m_CachePath;
	TList_Vector<CStr> m_lWorldPaths; // registry order, the cache path last
	TPtr<CRegistry> m_spGameReg;
	uint8 m_CreateFlags[CREATEFLAGS_DEPTH];
	int32 m_iCreateFlags;

	CWorldDataCore();
	~CWorldDataCore();

	void Create(CRegistry* _pGameReg, int _ScanFlags) override;
	void OnRefresh() override;

	// Data files (WDataCore_Files.cpp).
	CStr ResolvePath(CStr _FileName, bool _bUseCache = true) override;
	CStr ResolveFolder(CStr _FileName) override;
	TList_SortableVector<CStr> ListFiles(CStr _SubFolder, bool _bFolders) override;
	CStr GetWorldPath() override;
	CRegistry* GetRegistry() override;
	TList_Vector<TPtr<CTextureContainer>>* GetTextureContainers() override;

	const char* GetResourceClassName(int _iClass) override;
	const char* GetResourceClassPrefix(int _iClass) override;
	int FindResource(const char* _pName) override;
	int AddResource(spCWResource _spRc) override;
	int GetResourceIndex_2(const char* _pName, CMapData* _pMapData) override;
	int GetResourceIndex(const char* _pName, int _iClass, CMapData* _pMapData) override;
	CWResource* GetResource(int _iRc) override;
	CWResource* GetResource(const char* _pName, int _iClass, CMapData* _pMapData) override;
	spCWResource GetResourceRef(int _iRc) override;

	int Resource_GetCreateFlags() override;
	void Resource_PushCreateFlags(int _Flags) override;
	void Resource_PopCreateFlags() override;
	int GetLastResourceIndex() override;

	bool AsyncCache_Update(CStr _FileName) override;
	void AsyncCache_Resume(int _Bits) override;
	void AsyncCache_Pause(int _Bits) override;
	int AsyncCache_GetPauseFlags() override;
	void AsyncCacheBlock(int _Value) override;
	void ReservedHookB(int _Value, CStr _Text) override;
	bool ReservedHookC(int _Value) override;
	bool ReservedHookD(int _Value, CStr _Text) override;

	int GetResourceFlags(int _iRc) override;
	bool IsValidResource(int _iRc) override;
	int GetResourceClass(int _iRc) override;
	const char* GetResourceName(int _iRc) override;
	const char* GetResourcePrefix(int _iRc) override;

	void Resource_Delete(int _iRc) override;
	void Resource_Unload(int _iRc) override;
	void Resource_load(int _iRc) override;
	void Resource_loadWait(int _iRc) override;
	void Resource_Precache(int _iRc, CXR_Engine* _pEngine) override;
	CWResource* Resource_Touch(int _iRc) override;
	void Resource_AutoHibernate() override;
	void Resource_DeleteUnreferenced(int _ClassMask) override;

	TList_Vector<TPtr<CWaveContainer_Plain>> GetWaveContainers() override;
	void ResetClassResources() override;

	// Unloads and loads again every resource whose class prefix is _pPrefix (exact
	// case), then broadcasts system message 4.
	virtual void UpdateResourceClass(const char* _pPrefix);

	// Console (WDataCore_Console.cpp).
	void Register(CParser& _Parser) override;
	void Con_RS_UpdateSurfaces(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_RS_UpdateAnims(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_RS_UpdateXMD(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_RS_Classes(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_RS_Resources(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_RS_ResourcesByClass(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_RS_ResourcesSorted(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_RS_AsyncCacheBlock(const CScriptArgs& _Args, NumStrValue& _Result);
	// The dumps behind the commands.
	void DumpClasses();
	void DumpResources();
	void DumpResourcesByClass(int _iClass);
	void DumpResourcesSorted();

	// Container scans (WDataCore_Scan.cpp). Relative folders end in a separator or are
	// empty; they lie below the first world path.
	void ScanTextureContainers(CStr _RelFolder);
	void ReadTextureContainer(CStr _RelPath);
	void ScanWaveContainers(CStr _RelFolder);
	TPtr<CWaveContainer_Plain> ReadWaveContainer(CStr _Path);
	void ScanVideos(CStr _RelFolder, CTextureContainer_Video* _pVideo);
	// Marks the waves named in "Waves.wul" (state folder) as used (wave-ID flag 2). A
	// missing or damaged file gives a warning and stops at the last whole name.
	void ReadWaveUsageLog();

protected:
	// Whether a global corrupt bit (1 application data, 2 file) is set.
	static bool IsCorrupt();
	// Name hash of one slot (under the global lock).
	void UpdateNameHash(int _iRc);
	// Reads the AsyncCache key into a new CAsyncCopy; without the key, sets pause bit 1
	// and leaves none.
	void AsyncCache_Setup(const CStr& _ExePath);
	void ClearPriorityRequest();
	// Busy notification of the system's application, when there is one.
	void Busy();
	// Whether a relative data-file name may be joined to a data folder: not absolute,
	// no ".." part. A refused name is logged once per call with _pFunction.
	static bool IsSafeRelativeName(const CStr& _Name, const char* _pFunction);
};

class CCFile;
class CWaveContext;
// Reads a wave-usage log (a 32-bit little-endian count, then that many stored strings)
// from the file's position and adds the used flag (2) to each named wave the context
// knows; answers how many were marked. Stops at the end of the file when the count
// promises more; a name cut short raises the file layer's exception. Safe on
// untrusted input.
int WData_ReadWaveUsageLog(CCFile* _pFile, CWaveContext* _pWC);

// Splits a ";"-separated list as the registry keys hold it: "a;;b" gives "a", "" and
// "b"; a trailing ";" adds nothing.
TList_Vector<CStr> WData_SplitList(CStr _List);

#endif
