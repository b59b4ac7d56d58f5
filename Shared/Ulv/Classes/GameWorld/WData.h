// The resource base class and the resource-manager interface.
//
// Every piece of shared game data a world uses at run time (models, animations,
// sounds, waves, surfaces, fonts, registries, templates, classes, world-file parts) is
// a resource: an object of a class derived from CWResource, owned by the one resource
// manager of the process and addressed by its resource index. Users reach the manager
// only through CWorldData; its implementation is CWorldDataCore (WDataCore.h), which
// the game context creates by class name ("CWorldData" itself is abstract).
//
// A resource name is a three-letter class prefix, a colon and a class-specific rest
// ("XMD:Box", "XFC:MINIFONT2"); prefixes and whole names compare without regard to
// case. Index 0 is never a resource and stands for none.
#ifndef WDATA_H
#define WDATA_H

#include "Misc/MConsole.h"
#include "MDA_Vector.h"
#include "MRTC_Str.h"

class CWorldData;
class CMapData;
class CXR_Engine;
class CRegistry;
class CTextureContainer;
class CWaveContainer_Plain;

// State bits of a resource's flag byte.
enum : uint8
{
	WRESOURCE_LOADED = 0x01,   // OnLoad has run (also when it failed)
	WRESOURCE_RESIDENT = 0x02, // loaded at creation and never unloaded by the timer
	WRESOURCE_LOADING = 0x04,  // OnLoad is running
	WRESOURCE_FAILED = 0x10,   // OnLoad threw: users treat the resource as unusable
	// Create flags are masked with this when a resource is made: a new resource never
	// carries the loaded or loading bit, nor bit 0x08.
	WRESOURCE_CREATEMASK = 0xF2,
};

// The resource classes, by their index in the manager's class table.
enum
{
	WRESOURCE_CLASS_DLL = 0,
	WRESOURCE_CLASS_CLASS = 1,
	WRESOURCE_CLASS_BSPMODEL = 2,
	WRESOURCE_CLASS_XMD = 3,
	WRESOURCE_CLASS_CUSTOMMODEL = 4,
	WRESOURCE_CLASS_CUSTOMMODELFILE = 5,
	WRESOURCE_CLASS_ANIM = 6,
	WRESOURCE_CLASS_XTC = 7,
	WRESOURCE_CLASS_SOUND = 8,
	WRESOURCE_CLASS_WAVE = 9,
	WRESOURCE_CLASS_XWINDEX = 10,
	WRESOURCE_CLASS_SURFACE = 11,
	WRESOURCE_CLASS_REGISTRY = 12,
	WRESOURCE_CLASS_FONT = 13,
	WRESOURCE_CLASS_XWRESOURCE = 14,
	WRESOURCE_CLASS_TEMPLATE = 15,
	WRESOURCE_CLASS_XWNAVGRID = 16,
	WRESOURCE_CLASS_XW2MODEL = 17,
	WRESOURCE_CLASS_ANIMLIST = 18,
	WRESOURCE_CLASS_DIALOGUE = 19,
	WRESOURCE_CLASS_XWNAVGRAPH = 20,
	WRESOURCE_CLASS_ANIMGRAPH = 21,
	WRESOURCE_CLASS_AGANIMLIST = 22,
	WRESOURCE_NUMCLASSES = 23,
};

// ---------------------------------------------------------------------------------
// CWResource: one resource. Created by the manager through the class registry, given
// its index by AddResource, loaded and unloaded any number of times, destroyed when
// the manager's table and every user have released it. Its index and class never
// change.
// ---------------------------------------------------------------------------------
class CWResource : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CStr m_Name;      // the full name as requested, prefix and colon included
	uint8 m_Flags;    // WRESOURCE_* bits
	uint8 m_iClass;   // index in the manager's class table
	uint16 m_iRc;     // own slot in the manager's table (written by AddResource)
	fp32 m_LastUse;   // manager clock of the last use or hibernation
	int32 m_MemUsed;  // growth of the memory manager's used bytes over loads and the like

	CWResource();

	// Base: stores the name and class, zeroes the memory counter, answers true. A
	// subclass reads its data description here; false means no such resource exists
	// and the manager discards the object. _pMapData may be null.
	virtual bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass);
	// Empty in every resource class.
	virtual CStr GetDescription();
	virtual CStr GetName();
	virtual int GetClass();
	virtual int IsLoaded();
	virtual int IsResident();
	virtual int IsLoading();
	// Called by auto-hibernation while the resource is in use. Base: nothing.
	virtual void OnRefresh();
	// Called when the resource has been idle for its class's hibernate time.
	virtual void OnHibernate();
	// Reads the data; may throw. Only the loader calls it.
	virtual void OnLoad();
	// Releases the loaded data.
	virtual void OnUnload();
	// Makes the loaded data ready for rendering or playing (the engine may be null).
	virtual void OnPrecache(CXR_Engine* _pEngine);
};

typedef TPtr<CWResource> spCWResource;

// ---------------------------------------------------------------------------------
// CWorldData: the resource-manager interface. Implements only the world folder and
// the reserved hook; CWorldDataCore implements the rest.
// ---------------------------------------------------------------------------------
class CWorldData : public CConsoleClient
{
	MRTC_DECLARE;

public:
	fp32 m_Clock;        // manager clock in seconds (written by Create and OnRefresh)
	CStr m_WorldFolder;  // empty until set

	CWorldData();

	virtual void SetWorldFolder(CStr _Folder);
	virtual CStr GetWorldFolder();
	virtual bool HasWorldFolder();

	// Builds the manager from the game registry (kept by reference) and the scan flags
	// (1 textures, 2 waves, 4 surfaces, 8 videos).
	virtual void Create(CRegistry* _pGameReg, int _ScanFlags) = 0;
	// Per-frame service: clock and auto-hibernation.
	virtual void OnRefresh() = 0;
	virtual void ReservedHookA();

	// Full path of a data file across the world paths, cached when _bUseCache. An
	// absolute name, or one holding a ".." part, gives an empty path and a warning.
	virtual CStr ResolvePath(CStr _FileName, bool _bUseCache = true) = 0;
	// The folder part (up to and including the last separator) of ResolvePath.
	virtual CStr ResolveFolder(CStr _FileName) = 0;
	// Names found in the sub-folder of every world path, each once; folders when
	// _bFolders, else files.
	virtual TList_SortableVector<CStr> ListFiles(CStr _SubFolder, bool _bFolders) = 0;
	// The first world path.
	virtual CStr GetWorldPath() = 0;
	virtual CRegistry* GetRegistry() = 0;
	virtual TList_Vector<TPtr<CTextureContainer>>* GetTextureContainers() = 0;

	// Name and three-letter prefix of a class; "Invalid resource class index." for a
	// class outside the table.
	virtual const char* GetResourceClassName(int _iClass) = 0;
	virtual const char* GetResourceClassPrefix(int _iClass) = 0;
	// Index of an existing resource of that name (any case), else 0.
	virtual int FindResource(const char* _pName) = 0;
	// Enters a created resource and answers its index ("Resource table full." when no
	// slot below 32768 is free).
	virtual int AddResource(spCWResource _spRc) = 0;
	// Index by full name, creating the resource when needed; 0 when it cannot be made.
	virtual int GetResourceIndex_2(const char* _pName, CMapData* _pMapData) = 0;
	// Index by name in a known class, creating when needed; 0 when it cannot be made.
	virtual int GetResourceIndex(const char* _pName, int _iClass, CMapData* _pMapData) = 0;
	// The resource, or null for an index out of range or free.
	virtual CWResource* GetResource(int _iRc) = 0;
	virtual CWResource* GetResource(const char* _pName, int _iClass, CMapData* _pMapData) = 0;
	virtual spCWResource GetResourceRef(int _iRc) = 0;

	virtual int Resource_GetCreateFlags() = 0;
	virtual void Resource_PushCreateFlags(int _Flags) = 0;
	virtual void Resource_PopCreateFlags() = 0;
	// Number of table slots minus 1 (-1 before Create).
	virtual int GetLastResourceIndex() = 0;

	// One step of the background cache copier; false while a copy is still running.
	virtual bool AsyncCache_Update(CStr _FileName) = 0;
	virtual void AsyncCache_Resume(int _Bits) = 0;
	virtual void AsyncCache_Pause(int _Bits) = 0;
	virtual int AsyncCache_GetPauseFlags() = 0;
	virtual void AsyncCacheBlock(int _Value) = 0;
	virtual void ReservedHookB(int _Value, CStr _Text) = 0;
	virtual bool ReservedHookC(int _Value) = 0;
	virtual bool ReservedHookD(int _Value, CStr _Text) = 0;

	// Read-only accessors: 0, false, -1 or null for an index that holds no resource.
	virtual int GetResourceFlags(int _iRc) = 0;
	virtual bool IsValidResource(int _iRc) = 0;
	virtual int GetResourceClass(int _iRc) = 0;
	virtual const char* GetResourceName(int _iRc) = 0;
	virtual const char* GetResourcePrefix(int _iRc) = 0;

	// Life cycle; each does nothing for an index that holds no resource.
	virtual void Resource_Delete(int _iRc) = 0;
	virtual void Resource_Unload(int _iRc) = 0;
	virtual void Resource_load(int _iRc) = 0;
	virtual void Resource_loadWait(int _iRc) = 0;
	virtual void Resource_Precache(int _iRc, CXR_Engine* _pEngine) = 0;
	virtual CWResource* Resource_Touch(int _iRc) = 0;
	virtual void Resource_AutoHibernate() = 0;
	virtual void Resource_DeleteUnreferenced(int _ClassMask) = 0;

	// A copy of the list of loaded wave containers.
	virtual TList_Vector<TPtr<CWaveContainer_Plain>> GetWaveContainers() = 0;
	// ClearStatistics of every class resource (CLS).
	virtual void ResetClassResources() = 0;
	// The prefix put before the world's name where a client is told which world to
	// load; none by default.
	virtual bool HasNamePrefix() { return GetNamePrefix().Len() > 0; }
	virtual CStr GetNamePrefix() { return m_NamePrefix; }
	virtual void SetNamePrefix(const CStr& _Prefix) { m_NamePrefix = _Prefix; }

protected:
	CStr m_NamePrefix;
};

typedef TPtr<CWorldData> spCWorldData;

#endif
