// The world server's world: opening an empty world for a map (World_Init), closing it,
// changing to another map with the game object and the read-order archive, a change
// asked for by game code, the game type and its registry, the memory report; spawning
// objects from entity keys, compiled worlds, save files and transit zones with the
// spawn mask and the name-prefix stack; and the save folders (XSV, SaveInfo.XSI and
// saved XTZ files) with their writing, loading, clearing and copying.
#include "WServer_Core.h"

#include "WBlockNavGrid.h"

#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"
#include "Misc/MSubSystem.h"
#include "Raster/MTextureContext.h"
#include "MDataFile.h"
#include "MDA_MemoryManager.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "WData.h"
#include "WObjCore.h"
#include "XRSceneGraph.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// The target name that ties the game object to its messages: World_InitGameObject gives it to the
// new object, and World_Change looks the object up and sends to it under this name.
const char* const GAMECONTROL_NAME = "__GAMECONTROL__";
// The working save. A change that keeps state saves into it and loads from it, loading another
// save first copies that save here, and transit zones look here before they look at the map files.
const char* const CURRENT_SAVE = "Current";

enum
{
	// The WORLDCHANGE bits are tested in the _Flags argument. SERVER_FLAGS_WORLDCHANGE has the
	// same value as WORLDCHANGE_PATH but is a bit of m_ServerFlags, so the two must not be mixed.
	WORLDCHANGE_KEEPSTATE = 0x01,
	WORLDCHANGE_KEEPGAMEOBJECT = 0x02,
	WORLDCHANGE_KEEPRESOURCES = 0x04,
	// Read only when WORLDCHANGE_KEEPRESOURCES is set as well; without that bit all unreferenced
	// resources are deleted and this one has no effect.
	WORLDCHANGE_KEEPRESOURCES_CLASS2 = 0x08,
	WORLDCHANGE_PATH = 0x10,
	SERVER_FLAGS_WORLDCHANGE = 0x10,

	MSG_GAME_CLOSE = 0x16,
	MSG_GAME_INIT = 0x13,
	MSG_GAME_ADDCLIENT = 0x10,
	MSG_GAME_CLIENTJOINED = 0x14,

	COPY_CHUNK = 32768,
	// Pause and resume must be given the same value, so both sides in World_Change use this
	// constant.
	ASYNC_PAUSE_WORLDCHANGE = 2,
	// Length of the per-class totals in the memory report. A resource whose class number is not
	// below this is left out of the sums.
	NUM_RESOURCE_CLASSES = 64,
};

// A name that game code or a console line gives: refused when it could reach outside
// the folder it is looked up in, or (for names put into console lines) could end the
// quoted argument or start another line.
bool IsContainedName(const CStr& _Name, bool _bAllowFolders)
{
	const char* p = _Name.Str() ? _Name.Str() : "";
	// The empty name, absolute paths in either slash style and anything with a colon, such as a
	// drive prefix, are refused.
	if (!*p || p[0] == '/' || p[0] == '\\' || strchr(p, ':'))
		return false;
	for (const char* q = p; *q; q++)
	{
		// The cast matters where char is signed: a byte such as 0xE9 would compare as negative and
		// be taken for a control character, while as uint8 it passes.
		if (uint8(*q) < 0x20 || *q == '"' || *q == 0x7f)
			return false;
		if (!_bAllowFolders && (*q == '/' || *q == '\\'))
			return false;
	}
	// A ".." step anywhere in the path.
	for (const char* q = p; (q = strstr(q, "..")) != nullptr; q += 2)
	{
		// Only a whole ".." step counts: "a/../b" is refused, "a..b" and "..." pass. Reading q[2]
		// stays in the string, since strstr has matched two characters and the terminator follows
		// at the latest. Stepping on by two cannot skip a real step, because one in mid-path has a
		// separator before it.
		const bool bStart = (q == p) || q[-1] == '/' || q[-1] == '\\';
		const bool bEnd = q[2] == 0 || q[2] == '/' || q[2] == '\\';
		if (bStart && bEnd)
			return false;
	}
	return true;
}

// The result keeps its last separator, so a file name can be appended directly: "a/b/c.xw" gives
// "a/b/". A name without a separator gives the empty string.
CStr FolderOf(const CStr& _Path)
{
	const char* p = _Path.Str() ? _Path.Str() : "";
	int iLast = -1;
	for (int i = 0; p[i]; i++)
		if (p[i] == '/' || p[i] == '\\')
			iLast = i;
	return (iLast < 0) ? CStr() : _Path.Left(iLast + 1);
}

bool HasExtension(const CStr& _Name)
{
	return _Name.GetFilenameExtension().Len() > 0;
}

// The entry's bytes as a memory file: record offsets are counted from the entry's
// start, and no read can run past the entry.
struct CEntryFile
{
	// Declared before m_File on purpose: members are built in this order and destroyed in reverse,
	// so the bytes exist before the file is opened on them and outlive it.
	TList_Vector<uint8> m_lBytes;
	CCFile m_File;
	// The whole entry is read here, so a caller may close the data file before it parses the
	// records.
	explicit CEntryFile(CDataFile& _DFile) : m_lBytes(_DFile.ReadEntry())
	{
		m_File.Open(m_lBytes, FILEMODE_READ | FILEMODE_BINARY);
	}
};

// Whether a save-folder entry is a regular file (not a folder, not a link): only those
// are cleared and copied, so a link in a save folder is never followed.
bool IsPlainFile(const CStr& _Path)
{
	CStr Resolved;
	// Save paths are joined with backslashes, while lstat wants a path of the host system, so the
	// resolved form is tested.
	MRTC_SystemInfo::OS_ResolvePath(_Path.Str(), Resolved);
	struct stat St;
	// lstat describes a link itself rather than its target, so a link to a regular file yields
	// false here. A failed call, for instance on a missing file, yields false too.
	return lstat(Resolved.Str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool IsFolder(const CStr& _Path)
{
	CStr Resolved;
	MRTC_SystemInfo::OS_ResolvePath(_Path.Str(), Resolved);
	struct stat St;
	// Unlike IsPlainFile this uses stat, which follows links, so a link to a folder counts as a
	// folder.
	return stat(Resolved.Str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// The plain files of a folder, under the names they have on disk.
TList_Vector<CStr> ListPlainFiles(const CStr& _Folder)
{
	TList_Vector<CStr> lNames;
	CStr Resolved;
	MRTC_SystemInfo::OS_ResolvePath(_Folder.Str(), Resolved);
	DIR* pDir = opendir(Resolved.Str());
	// A missing or unreadable folder gives an empty list and no error; World_CopySave then simply
	// copies nothing.
	if (!pDir)
		return lNames;
	std::vector<std::string> lFound;
	while (const dirent* pEntry = readdir(pDir))
		lFound.push_back(pEntry->d_name);
	closedir(pDir);
	// readdir gives no fixed order; sorting by byte value makes deleting, copying and the log
	// lines run in the same order each time.
	std::sort(lFound.begin(), lFound.end());
	// The name is appended to _Folder as it stands, so the folder must end in a separator, as
	// World_GetSaveFolder's result does.
	for (const std::string& Name : lFound)
		if (Name != "." && Name != ".." && IsPlainFile(_Folder + Name.c_str()))
			lNames.Add(CStr(Name.c_str()));
	return lNames;
}
// The world's navigation grid or graph resource, 0 for none. A program that has no
// resource class for them loads worlds without navigation.
int NavResource(CMapData* _pMapData, bool _bGrid)
{
	// Only CCException is turned into "no navigation"; other exceptions pass through to
	// World_Init's caller.
	try
	{
		return _bGrid ? _pMapData->GetResourceIndex_XWNavGrid("$WORLD") : _pMapData->GetResourceIndex_XWNavGraph("$WORLD");
	}
	catch (CCException& _Ex)
	{
		LogToSystemLog(CStr("(CWorld_ServerCore::World_Init) No navigation: ") + CStr(_Ex.GetMessage()));
		return 0;
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// World init and close
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::World_Init(CStr _WorldName, int _Flags)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_Init", "WORLD_SERVER");
	Statistics_Clear();
	// Without WORLDCHANGE_PATH only the bare name is kept, so "sub\m01.XW" becomes "m01". With the
	// flag the path is stored whole. World_Save and World_Load build the .XSV file name from this
	// member.
	m_WorldName = (_Flags & WORLDCHANGE_PATH) ? _WorldName : _WorldName.GetFilenameNoExt();
	ConsoleWriteL(CStr("(CWorld_ServerCore::World_Init) WorldName: ") + _WorldName);

	{
		MRTC_ProfileScope ScopeData("WorldData");
		// Created and named through a local pointer first; m_spMapData changes only once that has
		// succeeded, so a throw on the way leaves the member as it was.
		spCMapData spMapData = new CMapData;
		if (!spMapData)
			ThrowMemError("World_Init");
		spMapData->m_pWServer = this;
		spMapData->Create(m_spWData);
		spMapData->SetWorld(m_WorldName);
		m_spMapData = spMapData;
		// World_LoadObjects asks m_spWData for this folder. A world opened without a path hands
		// over an empty string, so that the folder of an earlier world is not kept.
		if (m_spWData)
			m_spWData->SetWorldFolder((_Flags & WORLDCHANGE_PATH) ? FolderOf(_WorldName) : CStr());
		spMapData->GetResourceIndex_XFC("MINIFONT2");
	}

	// The object heap, the free-index heap (index 0 taken), the GUID hash, the message
	// queue, the selection stack and the space enumeration.
	World_InitObjects(DEFAULT_MAXOBJECTS);
	{
		MRTC_ProfileScope ScopeGraph("PerfGraph", "IGNORE");
		// Cleared before the length is set, so no graph of the previous world's objects is carried
		// over into the new slots.
		m_lObjectPerfGraphs.Clear();
		m_lObjectPerfGraphs.SetLen(DEFAULT_MAXOBJECTS);
		m_PerfGraphStamp = 0;
	}
	m_iWorldModel = -1;
	m_spSceneGraph = nullptr;
	m_pSceneGraph = nullptr;
	m_iBlockNavRc = 0;
	m_iNavGraphRc = 0;
	m_pNavListener = nullptr;

	{
		MRTC_ProfileScope ScopeNav("Navigation");
		m_iBlockNavRc = NavResource(m_spMapData, true);
		// A resource index above zero does not yet mean a usable grid: the pointer may still be
		// null, and then the world runs without block navigation.
		CXR_BlockNav_Grid* pGrid = m_iBlockNavRc > 0 ? m_spMapData->GetResource_XWNavGrid(m_iBlockNavRc) : nullptr;
		if (pGrid)
		{
			MRTC_ProfileScope ScopeBlockNav("BlockNav");
			// The game world's grid applies the blocking objects to the tiles it decodes
			// and hears from the physics state when they move.
			if (CXR_BlockNav_Grid_GameWorld* pWorldGrid = dynamic_cast<CXR_BlockNav_Grid_GameWorld*>(pGrid))
			{
				pWorldGrid->Create(64, this);
				// A plain pointer that owns nothing: the grid is kept alive by m_spBlockNavGrid,
				// so this one must be cleared no later than that reference, as World_Close does.
				m_pNavListener = pWorldGrid;
			}
			else
				pGrid->Create(64);
			m_spBlockNavGrid = pGrid;
			// The class is made by name. An unknown class and an object of the wrong type both end
			// as a null spNav, because dynamic_cast passes null through, so the one test below
			// covers both.
			TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CWorld_BlockNav_Impl", nullptr);
			TPtr<CWorld_BlockNav> spNav(dynamic_cast<CWorld_BlockNav*>(spObj.Get()));
			if (!spNav)
				ThrowError("World_Init", "Unable to create CWorld_BlockNav_Impl object.");
			spNav->Create(this, pGrid, 2);
			m_spBlockNav = spNav;
		}
		else
		{
			m_spBlockNav = nullptr;
			m_spBlockNavGrid = nullptr;
		}

		// The graph comes after the grid because World_InitPathFinder reads the cell dimensions
		// from m_spBlockNavGrid. If the grid's index was found but the grid did not load, that
		// method sees the null pointer and gives up.
		m_iNavGraphRc = NavResource(m_spMapData, false);
		if (m_iNavGraphRc > 0 && m_iBlockNavRc <= 0)
		{
			// The graph's search hash is laid over the grid's cells: without a grid
			// there is nothing to lay it over, and the world goes without path finding.
			ConsoleWriteL("\xA7" "cf80WARNING: (CWorld_ServerCore::World_Init) Navigation graph without a navigation grid, "
						  "no path finder.");
			m_spPathFinder = nullptr;
			m_spNavGraph = nullptr;
		}
		else if (m_iNavGraphRc > 0)
		{
			MRTC_ProfileScope ScopeGraph("NavGraph");
			World_InitPathFinder(m_spMapData->GetResource_XWNavGraph(m_iNavGraphRc));
		}
		else
		{
			m_spPathFinder = nullptr;
			m_spNavGraph = nullptr;
		}
	}

	// Clients stay connected across a world change, so each existing one has to be pointed at the
	// new map data.
	for (int i = 0; i < Client_GetCount(); i++)
		if (Client_Exists(i))
			Client_SetMapData(i, m_spMapData);
	Script_Init();
}

// The graph's node hash, laid over the grid's cells in buckets of (s, s, 5 s) cells of
// the node spacing s, and the path finder with two searches of 1024 nodes. A graph that
// did not load, or whose hash the grid cannot hold, leaves the world without one.
void CWorld_ServerCore::World_InitPathFinder(CXR_NavGraph* _pGraph)
{
	// Both members are emptied first and set together at the very end, so an early return or a
	// throw in between leaves neither, and never a graph without its finder.
	m_spPathFinder = nullptr;
	m_spNavGraph = nullptr;
	if (!_pGraph || !m_spBlockNavGrid)
	{
		ConsoleWriteL("\xA7" "cf80WARNING: (CWorld_ServerCore::World_Init) The navigation graph did not load, no path finder.");
		return;
	}
	// The hash takes 16-bit sizes. A spacing of 7000 makes 5 * s = 35000, which a plain cast would
	// wrap to -30536; the clamp gives 32767. Negative values become 0.
	auto Cells = [](int32 _v) { return int16(std::clamp(_v, int32(0), int32(32767))); };
	const int32 s = _pGraph->GetNodeSpacing();
	const TVector3Int32 Dim = m_spBlockNavGrid->CellGridDim;
	// A hash that cannot be laid costs the world only its path finder and is logged. A path finder
	// class that cannot be created, below, is treated as an error and stops World_Init.
	try
	{
		_pGraph->InitNodeHash(TVector3Int16(Cells(s), Cells(s), Cells(5 * s)), TVector3Int16(Cells(Dim.x), Cells(Dim.y), Cells(Dim.z)));
	}
	catch (CCException& _Ex)
	{
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWorld_ServerCore::World_Init) No path finder: ") + CStr(_Ex.GetMessage()));
		return;
	}
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CWorld_Navgraph_Pathfinder_AStar", nullptr);
	TPtr<CWorld_Navgraph_Pathfinder> spFinder(dynamic_cast<CWorld_Navgraph_Pathfinder*>(spObj.Get()));
	if (!spFinder)
		ThrowError("World_Init", "Unable to create CWorld_Navgraph_Pathfinder_AStar object.");
	spFinder->Create(_pGraph, 2, 1024);
	m_spNavGraph = _pGraph;
	m_spPathFinder = spFinder;
}

// Also runs when no world is open: World_Load calls it again from its catch block after it has
// already closed the old world. Each step must therefore cope with null pointers and empty tables.
void CWorld_ServerCore::World_Close()
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_Close", "WORLD_SERVER");
	Statistics_Dump();
	m_spSceneGraph = nullptr;
	m_pSceneGraph = nullptr;
	// The players' objects go first, while the object heap, the name tree and the client
	// connections are still there.
	for (int i = 0; i < m_lspPlayers.Len(); i++)
		Player_DestroyObject(i);
	for (int i = 0; i < Client_GetCount(); i++)
		if (Client_Exists(i))
			Client_CloseWorld(i);

	m_iBlockNavRc = 0;
	m_iNavGraphRc = 0;
	// Users are let go before what they use: the block navigation and the listener before the grid
	// they refer to, and the path finder before its graph.
	m_spBlockNav = nullptr;
	m_pNavListener = nullptr;
	m_spBlockNavGrid = nullptr;
	m_spPathFinder = nullptr;
	m_spNavGraph = nullptr;
	// The objects are released before the GUID hash, the heap and the map data, so that those
	// still exist while the objects go.
	World_ReleaseObjects();
	m_spSpaceEnum = nullptr;
	m_GUIDHash.Create(0);
	World_InitSelectionStack(0, MAXSELECTIONS);
	m_ObjectHeap.Create(0, false);
	m_spMessageQueue = nullptr;
	m_spMapData = nullptr;
	m_WorldName = CStr();
	// Numbering starts again with each world. When saved objects are loaded,
	// World_SpawnObjectsFromFile raises this above the highest GUID it meets.
	m_NextGUID = 1;
}

// ---------------------------------------------------------------------------------
// World change
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::World_Change(CStr _WorldName, int _Flags)
{
	// There are two routes. With WORLDCHANGE_KEEPSTATE the running world is saved to "Current" and
	// the target is loaded from there. Otherwise the old world is closed, "Current" is emptied and
	// the target is spawned fresh from its map file. Both then set the network information, the
	// map data flags and the client update flags.
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_Change", "WORLD_SERVER");
	LogToSystemLog(CStr("(CWorld_ServerCore::World_Change) Changing world to: ") + _WorldName);

	// Checked before anything is paused or started, so this throw has nothing to undo.
	TPtr<CReferenceCount> spSystem = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	if (!spSystem)
		ThrowError("World_Change", "No system.");

	// The cache stays paused for the whole change. Both the normal end and the catch block resume
	// it, so a new return inside the try block would have to do so as well.
	if (m_spWData)
		m_spWData->AsyncCache_Pause(ASYNC_PAUSE_WORLDCHANGE);
	// Set only after XDF_Record or XDF_Use has returned, so XDF_Stop is called only for an archive
	// that was really started.
	bool bArchive = false;
	try
	{
		const CStr BaseName = _WorldName.GetFilenameNoExt();
		{
			// For "m01.XW" the archive is "XDF\m01_Server.XDF", or it lies in the world's own
			// folder when a path was given. With XDF_CREATE set, a recording is made instead and
			// an existing archive is not used.
			MRTC_ProfileScope ScopeXDF("WSERVER_XDF_SUPPORT");
			CStr Archive;
			if (_Flags & WORLDCHANGE_PATH)
				Archive = FolderOf(_WorldName) + "\\" + BaseName + "_Server.XDF";
			else if (m_spWData)
				Archive = m_spWData->ResolvePath(CStr("XDF\\") + BaseName + "_Server.XDF");
			CStr BaseFolder = m_spWData ? m_spWData->GetWorldPath() : CStr();

			ISystemServices* pSys = MSystem_GetServices();
			CRegistry* pEnv = pSys ? pSys->GetEnvironment() : nullptr;
			if (pEnv && pEnv->GetValuei("XDF_CREATE", 0) != 0)
			{
				const CStr XDFPath = pEnv->GetValue("XDF_PATH", CStr());
				CStr Recording;
				if (XDFPath.Len())
					Recording = XDFPath + "\\" + BaseName + "_Server.XDL";
				else if (m_spWData)
					Recording = m_spWData->ResolvePath(CStr("XDF\\") + BaseName + "_Server.XDL");
				// An existing recording is never overwritten; to record a map again its .XDL file
				// has to be removed first.
				if (!CDiskUtil::FileExists(Recording))
				{
					CDiskUtil::XDF_Record(Recording.Str(), BaseFolder.Str());
					bArchive = true;
				}
				else
					ConsoleWriteL(CStr("Skippng creating of XDF file, because it already exists (%s)", Recording.Str()));
			}
			else if (Archive.Len() && CDiskUtil::FileExists(Archive))
			{
				CDiskUtil::XDF_Use(Archive.Str(), BaseFolder.Str());
				bArchive = true;
			}
		}

		LogToSystemLog("(CWorld_ServerCore::World_Change) Starting to try!");
		// The flag makes sure the console gets "pause 1" once, even over several changes in a row.
		// This method does not lift the pause again.
		if (TPtr<CConsole> spCon = TPtr<CConsole>(FindConsole()); spCon && !m_bPausedByWorldChange)
		{
			spCon->ExecuteString("pause 1");
			m_bPausedByWorldChange = 1;
		}

		ConsoleWriteL(CStr("(CWorld_ServerCore::World_Change) WorldName: ") + _WorldName);
		m_ServerFlags |= SERVER_FLAGS_WORLDCHANGE;
		if (m_spMapData)
			m_spMapData->SetFlags(0);
		const CStr WorldName = (_Flags & WORLDCHANGE_PATH) ? _WorldName : BaseName;

		// With the game unchanged and the server registry present this returns at once; on the
		// first change it is what loads the registry.
		World_SetGame(m_GameName);

		if (_Flags & WORLDCHANGE_KEEPSTATE)
		{
			// An empty m_WorldName means that no world is open, as World_Close leaves it, so there
			// would be nothing to save.
			if (!m_WorldName.Len())
				ThrowError("World_Change", "No world is currenly running.");
			// Example: leaving A for B writes A.XSV. World_Load then finds a B.XSV only if B was
			// left earlier in the same chain, and otherwise spawns B from its map file. Going back
			// to A restores it as it was left.
			World_Save(CURRENT_SAVE);
			World_Load(CURRENT_SAVE, WorldName, false, nullptr);
			LogToSystemLog(CStr("(CWorld_ServerCore::World_Change) Has loaded the world: ") + WorldName);
		}
		else
		{
			spCWObject spGame;
			CStr GameClass;
			if (_Flags & WORLDCHANGE_KEEPGAMEOBJECT)
			{
				// Slot 0 is reserved, so only an index above zero is a found object. If there is
				// none, spGame stays null and a new game object is made further down.
				const int iGame = Object_FindTarget(GAMECONTROL_NAME);
				if (iGame > 0 && Object_Get(iGame))
				{
					// This reference keeps the object alive while World_Close releases the others.
					// Its class is remembered by name, because m_iClass is an index for the old
					// map data and is looked up again in the new one.
					spGame = Object_Get(iGame);
					GameClass = m_spMapData ? m_spMapData->GetResourceName(spGame->m_iClass) : CStr();
					{
						MRTC_ProfileScope ScopeClose("CloseGameObject");
						Message_SendToTarget(CWObject_Message(MSG_GAME_CLOSE, 0, 0, -1), GAMECONTROL_NAME);
					}
					// The name tree goes with the old world; the message above still
					// needed the object's node in it.
					Object_RemoveNameNode(spGame);
				}
			}

			// Closing comes before the resource cleanup: resources that the old map data and
			// objects still refer to would not count as unreferenced.
			World_Close();
			LogToSystemLog("(CWorld_ServerCore::World_Change) Has closed the old world ");
			if (m_spWData)
			{
				if (!(_Flags & WORLDCHANGE_KEEPRESOURCES))
					m_spWData->Resource_DeleteUnreferenced(-1);
				else if (_Flags & WORLDCHANGE_KEEPRESOURCES_CLASS2)
					m_spWData->Resource_DeleteUnreferenced(4);
			}
			// A fresh start must forget the saved worlds and zones. A zone file left in "Current"
			// would be preferred by World_SpawnTransitZone and bring back objects from the earlier
			// run.
			World_ClearSave(CURRENT_SAVE);
			Registry_ClearWorld();

			World_Init(WorldName, _Flags);
			LogToSystemLog(CStr("(CWorld_ServerCore::World_Change) Has inited the new world: ") + WorldName);

			if (TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT"))
			{
				// Texture ids that are marked for precaching but never became resident lose the
				// mark before the new world's objects spawn; resident ones keep it.
				for (int i = 1; i < spTC->GetIDCapacity(); i++)
				{
					const int IDFlags = spTC->GetTxtIDInfo(i).GetFlags();
					if ((IDFlags & CTC_TXTIDFLAGS_ALLOCATED) && (IDFlags & CTC_TXTIDFLAGS_PRECACHE) &&
						!(IDFlags & CTC_TXTIDFLAGS_RESIDENT))
						spTC->SetTextureParam(i, CTC_TEXTUREPARAM_CLEARFLAGS, CTC_TXTIDFLAGS_PRECACHE);
				}
			}
			LogToSystemLog("(CWorld_ServerCore::World_Change) Has cleared precahced textures");

			if (spGame)
			{
				if (Object_Insert(spGame) <= 0)
					ThrowError("World_Change", "Unable to reinsert game object in new world.");
				spGame->m_iClass = int16(m_spMapData->GetResourceIndex_2(GameClass.Str()));
			}
			else
				World_InitGameObject();
			LogToSystemLog("(CWorld_ServerCore::World_Change) Has inited the game object");
			{
				// The game object gets its init message before any entity of the map is spawned,
				// so it is set up by the time they are created.
				MRTC_ProfileScope ScopeInit("InitGameObject");
				Message_SendToTarget(CWObject_Message(MSG_GAME_INIT, 0, 0, -1), GAMECONTROL_NAME);
			}

			LogToSystemLog("(CWorld_ServerCore::World_Change) About to spawn objects");
			World_SpawnObjectsFromWorld(m_WorldName, _Flags, nullptr, false);
			World_DoOnSpawnWorld();
			LogToSystemLog("(CWorld_ServerCore::World_Change) Has spawned the world");

			// Only a newly made game object is told about the clients; one that was kept is not
			// told a second time. The messages go out after the spawn, when the world's objects
			// are in place.
			if (!spGame)
			{
				MRTC_ProfileScope ScopeClients("AddClients");
				for (int i = 0; i < Client_GetCount(); i++)
					if (Client_Exists(i))
					{
						Message_SendToTarget(CWObject_Message(MSG_GAME_ADDCLIENT, i, 0, -1), GAMECONTROL_NAME);
						Message_SendToTarget(CWObject_Message(MSG_GAME_CLIENTJOINED, i, 0, -1), GAMECONTROL_NAME);
					}
			}
		}

		LogToSystemLog("(CWorld_ServerCore::World_Change) Adjusting the network");
		if (Net_HasNetwork())
		{
			MRTC_ProfileScope ScopeNet("SetConnectionInfo");
			CRegistry* pGame = Registry_GetGame();
			int nClients = 0;
			for (int i = 0; i < Client_GetCount(); i++)
				nClients += Client_Exists(i) ? 1 : 0;
			CNetMsg Msg(0);
			const char* lpPairs[7][2] = {{"Name", "Server"}, {"Game", m_GameName.Str()}, {"Map", m_WorldName.Str()},
				{"Cl", nullptr}, {"MaxCl", "16"}, {"FL", "0"}, {"TL", "0"}};
			// The table holds plain pointers, so this string needs a name and must live until the
			// loop below has copied it into the message; a temporary would leave a dangling
			// pointer in the "Cl" row.
			const CStr Clients("%d", nClients);
			lpPairs[3][1] = Clients.Str();
			for (auto& Pair : lpPairs)
			{
				Msg.AddStr(Pair[0]);
				Msg.AddStr(Pair[1] ? Pair[1] : "");
			}
			ConsoleWriteL(CStr("(CWorld_ServerCore::World_Change) GameName: ") + pGame->GetValue("GAMENAME"));
			ConsoleWriteL(CStr("(CWorld_ServerCore::World_Change) WorldPathes: ") + pGame->GetValue("WORLDPATHREL"));
			// The connection name is the game name and the relative world path joined by a
			// semicolon, which gives "Noname;Nopath" when neither key is set.
			Net_SetConnectionInfo(pGame->GetValue("GAMENAME", CStr("Noname")) + ";" +
					pGame->GetValue("WORLDPATHREL", CStr("Nopath")),
				Msg.m_Data, Msg.m_MsgSize);
			LogToSystemLog("(CWorld_ServerCore::World_Change) Done with the network");
		}

		if (m_spMapData)
			m_spMapData->SetFlags(CMapData::MAPDATA_CLOSED);
		Client_SetUpdateFlagsAll(1);
		m_ServerFlags &= ~uint32(SERVER_FLAGS_WORLDCHANGE);
		LogToSystemLog("(CWorld_ServerCore::World_Change) Almost done!");

		if (bArchive)
			CDiskUtil::XDF_Stop();
		// Reset so that an exception from the memory report below does not stop the archive a
		// second time in the catch block.
		bArchive = false;
		if (m_spWData)
			m_spWData->AsyncCache_Resume(ASYNC_PAUSE_WORLDCHANGE);

		if (m_spMapData)
		{
			const CStr Folder = m_spMapData->ResolvePath("MemUsage\\");
			CDiskUtil::CreatePath(Folder);
			World_WriteMemoryReport(Folder + "Mem_" + WorldName.GetFilenameExtension() + "_Data.txt");
		}
	}
	catch (...)
	{
		LogToSystemLog("(CWorld_ServerCore::World_Change) SOMETHING WENT WRONG!!!!!");
		if (bArchive)
			CDiskUtil::XDF_Stop();
		if (m_spWData)
			m_spWData->AsyncCache_Resume(ASYNC_PAUSE_WORLDCHANGE);
		// Passed on after the archive and the cache are released; the caller has to deal with a
		// change that did not finish.
		throw;
	}
}

// Only notes the request in the m_PendingWorld members. Changing at once would close the world,
// and release its objects, beneath the game code that is asking. True means that the name was
// accepted, not that the world has changed, and a later request replaces an earlier one.
bool CWorld_ServerCore::World_ChangeFromGame(CStr _WorldName, int _Flags)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_ChangeFromGame", "WORLD_SERVER");
	// The name goes into a console line between double quotes: one that could close
	// the quotes, start a line or leave the world folders is refused.
	if (!IsContainedName(_WorldName, true))
	{
		ConsoleWrite(CStr("(CWorld_ServerCore::World_ChangeFromGame) Refusing world name: ") + _WorldName);
		return false;
	}
	// The existence test gives the caller a refusal right away, while the running world is still
	// untouched.
	const CStr Path = m_spWData ? m_spWData->ResolvePath(CStr("WORLDS\\") + _WorldName) : CStr();
	if (!Path.Len() || !CDiskUtil::FileExists(Path))
	{
		ConsoleWrite(Path + " doesn't exist.");
		return false;
	}
	m_PendingWorld = _WorldName;
	m_PendingWorldFlags = _Flags;
	m_bPendingWorld = 1;
	return true;
}

void CWorld_ServerCore::World_SetGame(CStr _GameName)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_SetGame", "WORLD_SERVER");
	// The name alone is not enough for the shortcut: after a load that threw, m_spServerReg is
	// null, and the same game has to be loaded again.
	if (_GameName == m_GameName && m_spServerReg)
		return;
	CRegistry* pGame = Registry_GetGame();
	// References into the old tree are dropped before its "SERVER" directory is deleted from the
	// game registry.
	m_spServerReg = nullptr;
	m_spTemplateReg = nullptr;
	pGame->DeleteDir("SERVER");
	const CStr ServerReg = pGame->GetValue("SERVERREG", CStr());

	// The registry path is a prefix. With SERVERREG "reg\srv" and game "coop", "reg\srvcoop.XCR"
	// is tried first; without it "reg\srv.XRG" is read and then overlaid with "reg\srvcoop.XRG" if
	// that exists.
	const CStr Compiled = m_spWData ? m_spWData->ResolvePath(ServerReg + _GameName + ".XCR") : CStr();
	if (Compiled.Len() && CDiskUtil::FileExists(Compiled))
	{
		TPtr<CRegistryCompiled> spCompiled = new CRegistryCompiled;
		spCompiled->Read_XCR(Compiled.Str());
		spCRegistry spCompiledRoot = spCompiled->GetRoot();
		if (!spCompiledRoot)
			ThrowError("World_SetGame", CStr("Empty compiled registry %s", Compiled.Str()).Str());
		// The compiled tree's nodes and strings live in the compiled registry, which is
		// released at the end of this block; the server registry is a copy of its own,
		// which the world registry can also be added to.
		spCRegistry spRoot = spCompiledRoot->Duplicate();
		// The copy must be called "SERVER" before it is added, since DeleteDir above looks for
		// that name when the game is next changed.
		spRoot->RenameThisKey("SERVER");
		pGame->AddReg(spRoot);
		m_spServerReg = spRoot;
	}
	else if (ServerReg.Len())
	{
		MRTC_ProfileScope ScopeReg("ServerReg");
		m_spServerReg = pGame->CreateDir("SERVER");
		m_spServerReg->XRG_Read(m_spWData->ResolvePath(ServerReg + ".XRG"));
		const CStr GameFile = m_spWData->ResolvePath(ServerReg + _GameName + ".XRG");
		if (CDiskUtil::FileExists(GameFile))
		{
			MRTC_ProfileScope ScopeGame("GameReg");
			spCRegistry spTemp = new CRegistry_Dynamic;
			spTemp->SetThisKey(m_spServerReg->GetThisName().Str(), m_spServerReg->GetThisValue());
			spTemp->XRG_Read(GameFile);
			// Only childless top-level keys of the game's file survive to be copied over the
			// server registry. The loop runs from the end because deleting key i moves the later
			// ones down, and those have been looked at already.
			for (int i = spTemp->GetNumChildren() - 1; i >= 0; i--)
				if (spTemp->GetChild(i)->GetNumChildren() > 0)
					spTemp->DeleteKey(i);
			m_spServerReg->CopyDir(spTemp);
		}
		else
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWorld_ServerCore::World_SetGame) No server registry for game '%s'",
				_GameName.Str()));
	}
	// With no registry file at all, an empty directory stands in, so the Find calls below have a
	// node to search.
	if (!m_spServerReg)
		m_spServerReg = pGame->CreateDir("SERVER");
	m_spTemplateReg = m_spServerReg->Find("TEMPLATES");
	// Stored only after the registry is in place, so a failed load does not claim the new game.
	m_GameName = _GameName;
	ConsoleWriteL(CStr("(CWorld_ServerCore::World_SetGame) Gametype: '%s'", m_GameName.Str()));
	Registry_Refresh();
	// The world registry lives under the server registry: a new server registry
	// needs a new one.
	if (!m_spServerReg->Find("WORLD"))
		Registry_ClearWorld();
	else
		m_spWorldReg = m_spServerReg->Find("WORLD");
}

void CWorld_ServerCore::World_InitGameObject()
{
	// The class comes from the game registry with a built-in default. Slot 0 is never a valid
	// object, so zero counts as failure along with the negative results.
	const CStr Class = Registry_GetGame()->GetValue("GameClass", CStr("QuorvelGame"));
	const int iObj = Object_Create_4(Class.Str(), 0.0f, 0.0f, 0.0f, -1);
	if (iObj <= 0)
		ThrowError("World_Init", (CStr("Unable to create game object: ") + Class).Str());
	Object_SetName(iObj, GAMECONTROL_NAME);
}

void CWorld_ServerCore::World_DoOnSpawnWorld()
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_DoOnSpawnWorld", "WORLD_SERVER");
	CWS_SelectionScope Sel(this);
	Selection_AddAll(Sel.m_iSel);
	const uint16* piObj = nullptr;
	const int n = Selection_Get(Sel.m_iSel, &piObj);
	// The indices are copied out of the selection because the callbacks below may create or remove
	// objects. Each index is fetched again before its call, so an object removed meanwhile is
	// skipped, and one created meanwhile gets neither call from here.
	TList_Vector<uint16> liObj;
	for (int i = 0; i < n; i++)
		liObj.Add(piObj[i]);
	for (int i = 0; i < liObj.Len(); i++)
		if (spCWObject spObj = Object_Get(liObj[i]))
			spObj->OnSpawnWorld();
	// A second pass, so every object in the list has had its OnSpawnWorld turn before the first
	// OnFinishSpawnWorld runs and can rely on what the others set up.
	for (int i = 0; i < liObj.Len(); i++)
		if (spCWObject spObj = Object_Get(liObj[i]))
			spObj->OnFinishSpawnWorld();
}

void CWorld_ServerCore::World_WriteMemoryReport(CStr _FileName)
{
	// No report is written for a world named "campaign", in any letter case.
	if (m_WorldName.CompareNoCase("campaign") == 0)
		return;
	CCFile File;
	File.Open(_FileName, FILEMODE_WRITE | FILEMODE_TRUNCATE);
	File.Writeln("Memory Report:");
	File.Writeln("");
	File.Writeln(CStr("  WorldName:       %s", m_WorldName.Str()));
	File.Writeln(CStr("  GameType:        %s", m_GameName.Str()));
	File.Writeln(CStr("  SpawnMask:       %i", m_SpawnMask));
	File.Writeln(CStr("  Build date:      %s", __DATE__));
	File.Writeln(CStr("  Build time:      %s", __TIME__));
	File.Writeln("  Configuration:   Release");
	File.Writeln("");
	CDA_MemoryManager* pMem = MRTC_GetMemoryManager();
	File.Writeln(CStr("  Allocated:                      %10i KB", pMem ? pMem->GetUsedMem() / 1024 : 0));
	File.Writeln(CStr("  Free:                           %10i KB", pMem ? pMem->GetFreeMem() / 1024 : 0));

	// Sums are gathered before anything about resources is printed, because the class summary
	// comes first and classes with a zero sum are left out of both lists. Sixty-four bits keep
	// totals above 2 GB from overflowing.
	int64 lClassMem[NUM_RESOURCE_CLASSES] = {};
	int64 Total = 0;
	const int nRc = m_spWData ? m_spWData->GetLastResourceIndex() + 1 : 0;
	// A class number without a name may make the lookup throw; the report then prints the number,
	// so one unknown class does not end it.
	auto ClassName = [this](int _iClass) {
		try
		{
			const char* pName = m_spWData->GetResourceClassName(_iClass);
			return CStr(pName ? pName : "");
		}
		catch (CCException&)
		{
			return CStr("%d", _iClass);
		}
	};
	for (int i = 0; i < nRc; i++)
		if (CWResource* pRc = m_spWData->GetResource(i))
			if (pRc->m_iClass < NUM_RESOURCE_CLASSES)
			{
				lClassMem[pRc->m_iClass] += pRc->m_MemUsed;
				Total += pRc->m_MemUsed;
			}
	File.Writeln(CStr("  Resources:                      %10i KB", int(Total / 1024)));
	for (int i = 0; i < 3; i++)
		File.Writeln("");
	File.Writeln("Resource Summary:");
	File.Writeln("");
	for (int c = 0; c < NUM_RESOURCE_CLASSES; c++)
		if (lClassMem[c])
			File.Writeln(CStr("  %-35s %6i KB", ClassName(c).Str(), int(lClassMem[c] / 1024)));
	File.Writeln("  ---------------------------------------------");
	File.Writeln(CStr("  All resources                       %6i KB", int(Total / 1024)));
	for (int i = 0; i < 3; i++)
		File.Writeln("");
	File.Writeln("Resources:");
	File.Writeln("");
	for (int c = 0; c < NUM_RESOURCE_CLASSES; c++)
	{
		if (!lClassMem[c])
			continue;
		for (int i = 0; i < nRc; i++)
			if (CWResource* pRc = m_spWData->GetResource(i); pRc && pRc->m_iClass == c)
			{
				// Names longer than four characters are printed without their first four, so
				// "ABC_crate" appears as "crate".
				const CStr Name = pRc->m_Name.Len() > 4 ? pRc->m_Name.DelLeft(4) : pRc->m_Name;
				File.Writeln(CStr("  %-35s %6i KB", Name.Str(), int(pRc->m_MemUsed / 1024)));
			}
		File.Writeln("  ---------------------------------------------");
		File.Writeln(CStr("  %-35s %6i KB", ClassName(c).Str(), int(lClassMem[c] / 1024)));
		File.Writeln("");
		File.Writeln("");
	}
	File.Writeln("  ---------------------------------------------");
	File.Writeln(CStr("  All resources                       %6i KB", int(Total / 1024)));
	File.Writeln("");
	File.Writeln("");
	File.Close();

	CCFile Log;
	// Opened for appending, so each report adds one line to a running log beside it. The total is
	// in bytes: 3145728 / 1048576 prints as "3.00 MB".
	Log.Open(FolderOf(_FileName) + "_Resources_Log.txt", FILEMODE_WRITE | FILEMODE_APPEND);
	Log.Writeln(CStr("%-30s %s MB", m_WorldName.Str(), CStr("%.2f", fp64(Total) / 1048576.0).Str()));
	Log.Close();
}

// ---------------------------------------------------------------------------------
// Name prefixes
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::World_PushNamePrefix(CStr _Prefix)
{
	// Each level stores the whole prefix so far and not just its own part: pushing "A_" and then
	// "B_" stores "A_" and "A_B_". A pop therefore only has to drop the last entry, and
	// m_NamePrefix always mirrors the top.
	m_lNamePrefixStack.Add(World_GetNamePrefix() + _Prefix);
	m_NamePrefix = World_GetNamePrefix();
}

void CWorld_ServerCore::World_PopNamePrefix()
{
	// A pop without a matching push does nothing and leaves the prefix empty.
	if (m_lNamePrefixStack.Len())
		m_lNamePrefixStack.Del(m_lNamePrefixStack.Len() - 1);
	m_NamePrefix = World_GetNamePrefix();
}

CStr CWorld_ServerCore::World_GetNamePrefix()
{
	return m_lNamePrefixStack.Len() ? m_lNamePrefixStack[m_lNamePrefixStack.Len() - 1] : CStr();
}

CStr CWorld_ServerCore::World_ApplyNamePrefix(CStr _Name)
{
	// Only the name is put in upper case; the prefix is used as it was pushed. With prefix "a_",
	// "door" becomes "a_DOOR".
	return World_GetNamePrefix() + _Name.UpperCase();
}

// ---------------------------------------------------------------------------------
// Spawning
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::World_SpawnObjectsFromKeys(TList_Vector<spCRegistry>& _lspKeys, const CMat4Dfp32* _pTransform,
	bool _bSkipFirst)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_SpawnObjectsFromKeys", "WORLD_SERVER");
	ConsoleWriteL("(CWorld_ServerCore::World_SpawnObjectsFromMap) Spawning objects.");
	// The result of each spawn is ignored, so an entity that the mask refuses does not hold up the
	// rest. With _bSkipFirst the entity at index 0 is left out.
	for (int i = _bSkipFirst ? 1 : 0; i < _lspKeys.Len(); i++)
		World_SpawnObject(_lspKeys[i], _pTransform);
}

int CWorld_ServerCore::World_SpawnObject(CRegistry* _pKeys, const CMat4Dfp32* _pTransform)
{
	if (!_pKeys)
		return -1;
	const CStr Flags = _pKeys->GetValue("SERVERFLAGS", CStr());
	// An entity without the key gets 0xff and so matches any mask with one of the low eight bits
	// set. With mask 0x04, flags of 0x06 spawn and flags of 0x02 do not. Flags that translate to 0
	// keep the entity out of every game.
	const uint32 ServerFlags = Flags.Len() ? uint32(Flags.TranslateFlags(g_lpServerFlagNames)) : 0xffu;
	if (!(ServerFlags & uint32(m_SpawnMask)))
		return -1;
	return Object_Create_2(_pKeys, _pTransform, -1);
}

TList_Vector<spCRegistry> CWorld_ServerCore::World_LoadObjects(CStr _WorldName, int _Flags)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_LoadObjects", "WORLD_SERVER");
	(void)_Flags;
	CStr Name = _WorldName;
	// "m01" becomes "m01.XW", while a transit zone's "name.XTZ" keeps its own extension, so both
	// kinds go through this method.
	if (!HasExtension(Name))
		Name += ".XW";
	CStr Path;
	// A world opened by its path is read from that folder, and only the file name part is used.
	// Otherwise the name is resolved under WORLDS, including any subfolder in it.
	if (m_spWData && m_spWData->HasWorldFolder())
		Path = m_spWData->GetWorldFolder() + Name.GetFilename();
	else if (m_spWData)
		Path = m_spWData->ResolvePath(CStr("WORLDS\\") + Name);
	ConsoleWriteL(CStr("(CWorld_ServerCore::World_LoadObjects) Spawning objects from ") + Path);

	CDataFile DFile;
	DFile.Open(Path.Str());
	if (!DFile.GetNext("OBJECTATTRIBS"))
		ThrowError("ReadWorld", "No OBJECTATTRIBS entry.");
	// The count is kept in the entry's user data, not in its bytes. The test below multiplies in
	// 64 bits: a count of 0x40000000 times 4 would be 0 in 32 bits and would pass.
	const int nEntities = DFile.GetUserData();
	CEntryFile Entry(DFile);
	// Every entity is at least its 4-byte header: a count the entry cannot hold is
	// refused before anything is made.
	if (nEntities < 0 || int64(nEntities) * 4 > int64(Entry.m_lBytes.Len()))
		ThrowError("ReadWorld", CStr("Corrupt OBJECTATTRIBS entry in %s: %d entities in %d bytes", Path.Str(), nEntities,
			Entry.m_lBytes.Len()).Str());
	TList_Vector<spCRegistry> lspKeys;
	for (int i = 0; i < nEntities; i++)
	{
		spCRegistry spKeys = new CRegistry_Dynamic;
		if (!spKeys)
			ThrowMemError("Read");
		// Each read moves the shared file position on, so the key trees have to be read in file
		// order.
		spKeys->Read(&Entry.m_File);
		lspKeys.Add(spKeys);
	}
	DFile.Close();
	return lspKeys;
}

void CWorld_ServerCore::World_SpawnObjectsFromWorld(CStr _WorldName, int _Flags, const CMat4Dfp32* _pTransform,
	bool _bSkipFirst)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_SpawnObjectsFromWorld", "WORLD_SERVER");
	CMapData* pMapData = GetMapData();
	// The map data answers for the spawned file's name only while spawning. The old name is put
	// back on both ways out, which matters when a transit zone is spawned into a running world.
	const CStr OldWorld = pMapData ? pMapData->GetWorld() : CStr();
	if (pMapData)
		pMapData->SetWorld(_WorldName);
	try
	{
		TList_Vector<spCRegistry> lspKeys = World_LoadObjects(_WorldName, _Flags);
		World_SpawnObjectsFromKeys(lspKeys, _pTransform, _bSkipFirst);
	}
	catch (...)
	{
		if (pMapData)
			pMapData->SetWorld(OldWorld);
		throw;
	}
	if (pMapData)
		pMapData->SetWorld(OldWorld);
}

void CWorld_ServerCore::World_SpawnObjectsFromFile(CCFile* _pFile, int _nObjects, const CMat4Dfp32* _pTransform)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_SpawnObjectsFromFile", "WORLD_SERVER");
	ConsoleWriteL("(CWorld_ServerCore::World_SpawnObjectsFromMap) Spawning objects from file.");
	CMapData* pMapData = GetMapData();
	if (!pMapData)
		ThrowError("World_Load", "No world.");
	for (int b = 0; b < _nObjects; b++)
	{
		// Each record starts with its own offset, as World_SaveObjects wrote it. The count takes
		// four bytes, so the first record must hold 4. A class whose OnLoad reads more or less
		// than its OnSave wrote shows up here at the next record.
		const int32 Pos = _pFile->Pos();
		int32 Check = 0;
		_pFile->ReadLE(Check);
		if (Check != Pos)
			ThrowError("World_Load",
				CStr("Object serialization out of sync on object %d/%d, Offset %d != %d", b, _nObjects, Check, Pos).Str());
		LogToSystemLog(CStr("Loading object %d", b));
		CStr ClassName;
		ClassName.Read(_pFile);
		LogToSystemLog(CStr("Class ") + ClassName);

		CWObject* pNew = ClassName.Len() ? pMapData->CreateObject(ClassName.Str()) : nullptr;
		if (!pNew)
		{
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CWorld_ServerCore::World_Load) Could not create object of class %s",
				ClassName.Str()));
			continue;
		}
		// Holds the object for the rest of this pass, so pNew stays valid even if one of the
		// callbacks takes it out of the world.
		spCWObject spObj = pNew;
		const int iObj = Object_Place(pNew);
		if (iObj < 0)
			ThrowError("World_Load", "Unable to allocate object.");
		// The object already has its slot when OnLoad runs; if that throws, the slot is given back
		// before the exception goes on.
		try
		{
			pNew->OnLoad(_pFile, pMapData);
		}
		catch (...)
		{
			Object_FreeSlot(iObj);
			throw;
		}
		// Entered only after OnLoad, when the object has its saved GUID. With m_NextGUID at 1,
		// loading GUID 41 raises it to 42, so objects made later cannot repeat a loaded number; a
		// smaller GUID leaves it alone.
		m_GUIDHash.Insert(iObj, pNew->m_GUID);
		if (pNew->m_GUID >= m_NextGUID)
			m_NextGUID = pNew->m_GUID + 1;
		// A copy, so that m_LastPos gets the loaded position whatever the call below does to
		// m_Pos. Equal positions mean the object starts without apparent movement.
		const CMat4Dfp32 Mat = pNew->m_Pos;
		if (!Object_SetPosition_2(iObj, Mat, true))
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: Failed to set object-position (%d, %s, %s)", iObj, ClassName.Str(),
				Mat.GetString().Str()));
		pNew->m_LastPos = Mat;
		pNew->OnFinishEvalKeys();
		// The object may have left the world during the calls above; the transform is applied only
		// while its slot still holds it.
		if (_pTransform && Object_Get(iObj) == pNew)
		{
			CMat4Dfp32 Moved;
			pNew->m_Pos.Multiply(*_pTransform, Moved);
			pNew->m_Pos = Moved;
			pNew->OnTransform(*_pTransform);
		}
	}
}

void CWorld_ServerCore::World_SpawnObjectsFromXSV(CStr _FileName, const CMat4Dfp32* _pTransform)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_SpawnObjectsFromXSV", "WORLD_SERVER");
	CDataFile DFile;
	DFile.Open(_FileName.Str());
	if (!DFile.GetNext("OBJECTS"))
		ThrowError("World_SpawnObjectsFromXSV", "OBJECTS entry not found.");
	// Used for the log line only. The number of records to read is the first word inside the
	// entry.
	const int nUser = DFile.GetUserData();
	CEntryFile Entry(DFile);
	DFile.Close();
	// The count word itself takes four bytes and each record at least eight, so an entry of 36
	// bytes can hold (36 - 4) / 8 = 4 objects; a larger count is refused before any object is
	// made.
	int32 nObjects = 0;
	Entry.m_File.ReadLE(nObjects);
	// A record is at least its position check and the class name's length word.
	if (nObjects < 0 || int64(nObjects) * 8 > int64(Entry.m_lBytes.Len()) - 4)
		ThrowError("World_SpawnObjectsFromXSV",
			CStr("Corrupt object list in %s: %d objects in %d bytes", _FileName.Str(), nObjects, Entry.m_lBytes.Len()).Str());
	ConsoleWriteL(CStr("(CWorld_ServerCore::World_SpawnObjectsFromXSV) %d objects.", nUser));
	World_SpawnObjectsFromFile(&Entry.m_File, nObjects, _pTransform);
}

void CWorld_ServerCore::World_SpawnTransitZone(CStr _ZoneName, const CMat4Dfp32* _pTransform)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_SpawnTransitZone", "WORLD_SERVER");
	if (!IsContainedName(_ZoneName, false))
	{
		ConsoleWriteL(CStr("\xA7" "cf80WARNING: Could not find transitzone ") + _ZoneName);
		return;
	}
	// A saved zone wins over the one in the map files, since it holds the objects that were inside
	// when a world was last saved. Both are stored relative to the zone, and _pTransform puts them
	// in place in this world.
	const CStr Saved = World_GetSaveFolder(CURRENT_SAVE) + _ZoneName + ".XTZ";
	if (CDiskUtil::FileExists(Saved))
	{
		World_SpawnObjectsFromXSV(Saved, _pTransform);
		return;
	}
	const CStr Compiled = m_spWData ? m_spWData->ResolvePath(CStr("WORLDS\\") + _ZoneName + ".XTZ") : CStr();
	if (Compiled.Len() && CDiskUtil::FileExists(Compiled))
	{
		World_SpawnObjectsFromWorld(_ZoneName + ".XTZ", 0, _pTransform, false);
		return;
	}
	ConsoleWriteL(CStr("\xA7" "cf80WARNING: Could not find transitzone ") + Compiled);
}

// ---------------------------------------------------------------------------------
// Saves
// ---------------------------------------------------------------------------------
CStr CWorld_ServerCore::World_GetSaveFolder(const CStr& _SaveName)
{
	// Save names come from the console and the remote console: a name that could
	// step out of the save path is refused.
	if (!IsContainedName(_SaveName, false))
		ThrowError("World_GetSaveFolder", CStr("Invalid save name: %s", _SaveName.Str()).Str());
	// Ends in a separator, as the callers append file names directly. A refused name throws, so
	// callers that ask for the folder first have changed nothing by then.
	return m_SavePath + _SaveName + "\\";
}

int CWorld_ServerCore::World_SaveObjects(CCFile* _pFile, int _iSel, const CMat4Dfp32* _pTransform)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_SaveObjects", "WORLD_SERVER");
	const uint16* piObj = nullptr;
	const int nSel = Selection_Get(_iSel, &piObj);
	// Empty slots are filtered out first because the count is written ahead of the records and has
	// to agree with them exactly.
	TList_Vector<uint16> liObj;
	for (int i = 0; i < nSel; i++)
		if (Object_Get(piObj[i]))
			liObj.Add(piObj[i]);
	_pFile->WriteLE(int32(liObj.Len()));
	CMat4Dfp32 Inverse;
	if (_pTransform)
		_pTransform->InverseOrthogonal(Inverse);
	int nWritten = 0;
	for (int i = 0; i < liObj.Len(); i++)
	{
		CWObject* pObj = Object_Get(liObj[i]);
		// The position check that World_SpawnObjectsFromFile compares. It counts from the start of
		// _pFile, so the reader must see the list at the same offset.
		_pFile->WriteLE(int32(_pFile->Pos()));
		CStr ClassName = m_spMapData ? CStr(m_spMapData->GetResourceName(pObj->m_iClass)) : CStr();
		// The resource name carries four characters before the class name that CreateObject
		// expects: "ABC_Door" is stored as "Door". A name of four characters or fewer is stored
		// empty.
		ClassName = (ClassName.Len() > 4) ? ClassName.DelLeft(4) : CStr();
		ClassName.Write(_pFile);
		if (_pTransform)
		{
			// The object is moved for the moment of saving only. Its position is restored from
			// this copy and not by multiplying with the inverse, which would leave rounding errors
			// in the running world. OnTransform with the inverse undoes the change in whatever
			// else the object keeps.
			const CMat4Dfp32 Keep = pObj->m_Pos;
			CMat4Dfp32 Moved;
			Keep.Multiply(*_pTransform, Moved);
			pObj->m_Pos = Moved;
			pObj->OnTransform(*_pTransform);
			pObj->OnSave(_pFile, m_spMapData);
			pObj->OnTransform(Inverse);
			pObj->m_Pos = Keep;
		}
		else
			pObj->OnSave(_pFile, m_spMapData);
		nWritten++;
	}
	return nWritten;
}

namespace
{
// An object list written into memory, so that its position checks count from the
// entry's start (the reader counts the same way), then stored as one entry.
void WriteObjectsEntry(CDataFile& _DFile, CWorld_ServerCore& _S, int _iSel, const CMat4Dfp32* _pTransform)
{
	TList_Vector<uint8> lBytes;
	CCFile Mem;
	Mem.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	const int n = _S.World_SaveObjects(&Mem, _iSel, _pTransform);
	// Taken before the file is closed; exactly this many bytes go into the entry, whatever length
	// the list itself has.
	const int Len = Mem.Length();
	Mem.Close();
	_DFile.BeginEntry("OBJECTS");
	_DFile.GetFile()->Write(lBytes.GetBasePtr(), Len);
	_DFile.EndEntry(n, 0);
}
} // namespace

void CWorld_ServerCore::World_Save(CStr _SaveName)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_Save", "WORLD_SERVER");
	// Throws on an invalid name before any file is touched.
	const CStr Folder = World_GetSaveFolder(_SaveName);
	ConsoleWriteL(CStr("(CWorld_ServerCore::World_Save) Saving game ") + _SaveName);
	CDiskUtil::CreatePath(Folder);
	const CStr XSV = Folder + m_WorldName + ".XSV";

	CDataFile::WriteReplacing(XSV.Str(), "World_Save", [&](CDataFile& _DFile) {
		_DFile.BeginEntry("PLAYERS");
		TPtr<CCFile> spFile = _DFile.GetFile();
		int nPlayers = 0;
		for (int i = 0; i < m_lspPlayers.Len(); i++)
		{
			CPlayer* pPlayer = m_lspPlayers[i];
			if (!pPlayer || !(pPlayer->m_Flags & PLAYER_INUSE))
				continue;
			// A record is the slot number, the name and the 16-bit flags. World_LoadPlayers reads
			// the fields in the same order, so both have to change together.
			spFile->WriteLE(int32(i));
			pPlayer->m_Name.Write(spFile.Get());
			spFile->WriteLE(int16(pPlayer->m_Flags));
			// Player 3's object is named "PLAYER3" before any object is written, so the name is
			// there to be saved with it. World_Load uses it to give the player its object back.
			if (pPlayer->m_Flags & PLAYER_HASOBJECT)
				Object_SetName(pPlayer->m_iObject, CStr("PLAYER%d", i).Str());
			nPlayers++;
		}
		_DFile.EndEntry(nPlayers, 0);
		for (int i = 0; i < m_lspPlayers.Len(); i++)
			if (CPlayer* pPlayer = m_lspPlayers[i];
				pPlayer && (pPlayer->m_Flags & PLAYER_INUSE) && (pPlayer->m_Flags & PLAYER_HASOBJECT))
				Object_SetName(pPlayer->m_iObject, CStr("PLAYER%d", i).Str());

		// m_ServerWord serves as a tag during the save: 0 means the world's own file, any other
		// value is the index of the transit zone that takes the object. As slot 0 is reserved, no
		// zone can have the tag 0.
		for (int i = 0; i < m_lspObjects.Len(); i++)
			if (CWObject* pObj = m_lspObjects[i].Get())
				pObj->m_ServerWord = 0;

		{
			CWS_SelectionScope Zones(this);
			Selection_AddClass(Zones.m_iSel, "Trigger_TransitZone");
			const uint16* piZones = nullptr;
			const int nZones = Selection_Get(Zones.m_iSel, &piZones);
			TList_Vector<uint16> liZones;
			for (int i = 0; i < nZones; i++)
				liZones.Add(piZones[i]);
			ConsoleWriteL(CStr("CWorld_ServerCore::World_Save) %d transitzones.", liZones.Len()));

			for (int z = 0; z < liZones.Len(); z++)
			{
				CWObject* pZone = Object_Get(liZones[z]);
				if (!pZone)
					continue;
				CWS_SelectionScope Inside(this);
				Selection_AddOriginInside(Inside.m_iSel, pZone->m_Pos, pZone->m_PhysState);
				// Zones, the world object and world-change triggers belong to the map itself, so
				// they are never carried over in a zone file even when their origin lies inside
				// one.
				Selection_RemoveOnClass(Inside.m_iSel, "Trigger_TransitZone");
				Selection_RemoveOnClass(Inside.m_iSel, "Worldspawn");
				Selection_RemoveOnClass(Inside.m_iSel, "Trigger_ChangeWorld");
				const uint16* piIn = nullptr;
				const int nIn = Selection_Get(Inside.m_iSel, &piIn);
				ConsoleWriteL(CStr("CWorld_ServerCore::World_Save) Tagging %d objects for transitzone %d.", nIn,
					int(liZones[z])));
				// A later zone overwrites an earlier tag. An object inside both zone 5 and zone 9,
				// visited in that order, ends up with 9 and is written only to that zone's file.
				for (int i = 0; i < nIn; i++)
					if (CWObject* pObj = Object_Get(piIn[i]))
						pObj->m_ServerWord = liZones[z];
			}

			// A separate loop, because the tags are final only after all zones have been visited;
			// writing in the loop above could store an object twice.
			for (int z = 0; z < liZones.Len(); z++)
			{
				CWObject* pZone = Object_Get(liZones[z]);
				if (!pZone)
					continue;
				const char* pName = Object_GetName(liZones[z]);
				if (!pName || !*pName)
				{
					// Its objects stay untagged and are kept in the world's own file.
					ConsoleWriteL("\xA7" "cf80WARNING: (CWorld_ServerCore::World_Save) Trigger_TransitZone with no targetname.");
					for (int i = 0; i < m_lspObjects.Len(); i++)
						if (CWObject* pObj = m_lspObjects[i].Get(); pObj && pObj->m_ServerWord == liZones[z])
							pObj->m_ServerWord = 0;
					continue;
				}
				CMat4Dfp32 Inverse;
				// Saving through the inverse of the zone's position stores the objects relative to
				// the zone, so they can be placed at the matching zone of another world.
				pZone->m_Pos.InverseOrthogonal(Inverse);
				CWS_SelectionScope Tagged(this);
				Selection_AddOnParam(Tagged.m_iSel, liZones[z]);
				const CStr XTZ = Folder + pName + ".XTZ";
				ConsoleWriteL(CStr("(CWorld_ServerCore::World_Save) Saving %s, %d objects.", XTZ.Str(),
					Selection_Get(Tagged.m_iSel)));
				CDataFile::WriteReplacing(XTZ.Str(), "World_Save", [&](CDataFile& _ZoneFile) {
					WriteObjectsEntry(_ZoneFile, *this, Tagged.m_iSel, &Inverse);
				});
			}
		}

		// What is left with tag 0 goes into the world's own file, including the zones themselves.
		// Tagged objects are left out, or they would exist both here and in their zone file.
		CWS_SelectionScope Rest(this);
		Selection_AddOnParam(Rest.m_iSel, 0);
		WriteObjectsEntry(_DFile, *this, Rest.m_iSel, nullptr);
	});

	// Brings the world registry up to date before it is written. World_Load reads it back and
	// takes the world name from it when none is given.
	World_WriteRegistry();
	const CStr XSI = Folder + "SaveInfo" + ".XSI";
	CDataFile::WriteReplacing(XSI.Str(), "World_Save",
		[&](CDataFile& _DFile) { Registry_GetWorld()->Write(&_DFile, "WORLDREGISTRY"); });
}

void CWorld_ServerCore::World_Load(CStr _SaveName, CStr _WorldName, bool _bLoadPlayers, const TList_Vector<CStr>* _plArgs)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_Load", "WORLD_SERVER");
	(void)_plArgs;
	ConsoleWriteL(CStr("(CWorld_ServerCore::World_Load) Loading save-game ") + _SaveName);
	if (_WorldName.Len())
		ConsoleWriteL(CStr("(CWorld_ServerCore::World_Load) World ") + _WorldName);

	// What the load needs is checked before the running world is closed, so a
	// refused load leaves it and "Current" as they were.
	const CStr Source = World_GetSaveFolder(_SaveName);
	// "Current" is let through without a folder test; a world without a saved file in it is then
	// spawned from the map.
	const bool bCurrent = _SaveName.CompareNoCase(CURRENT_SAVE) == 0;
	if (!bCurrent && !IsFolder(Source))
		ThrowError("World_Load", CStr("Save not found: %s", _SaveName.Str()).Str());
	if (!_WorldName.Len() && !CDiskUtil::FileExists(Source + "Saveinfo.XSI"))
		ThrowError("World_Load", "No world-name was specified and save-folder did not contain a SaveInfo.XSI file.");

	// The players that had objects are re-attached to the loaded ones by name.
	TList_Vector<int> liHadObject;
	// Gathered before World_Close, because that destroys the players' objects.
	for (int i = 0; i < m_lspPlayers.Len(); i++)
		if (CPlayer* pPlayer = m_lspPlayers[i];
			pPlayer && (pPlayer->m_Flags & PLAYER_INUSE) && (pPlayer->m_Flags & PLAYER_HASOBJECT))
			liHadObject.Add(i);

	try
	{
		World_Close();
		// Loading "Current" itself returns here without clearing or copying anything, so the files
		// just written by World_Change remain.
		World_CopySave(_SaveName, CURRENT_SAVE);
		const CStr Folder = World_GetSaveFolder(CURRENT_SAVE);
		CStr WorldName = _WorldName;
		if (!WorldName.Len())
		{
			CDataFile DFile;
			DFile.Open((Folder + "Saveinfo.XSI").Str());
			if (!Registry_GetWorld()->Read(&DFile, "WORLDREGISTRY"))
				ThrowError("World_Load", "Corrupt save-info file.");
			DFile.Close();
			// Brings back the saved values, among them m_WorldName, which World_Close has emptied.
			// The name comes from a file, so it is checked before paths are built from it.
			World_ReadRegistry();
			WorldName = m_WorldName;
			if (!IsContainedName(WorldName, true))
				ThrowError("World_Load", "Corrupt save-info file.");
		}
		World_Init(WorldName, 0);
		const CStr XSV = Folder + m_WorldName + ".XSV";
		if (_bLoadPlayers)
			World_LoadPlayers(XSV);
		// A saved file means that the world was visited before in this save; without one it is
		// spawned from its map file as on a first visit.
		if (CDiskUtil::FileExists(XSV))
			World_SpawnObjectsFromXSV(XSV, nullptr);
		else
			World_SpawnObjectsFromWorld(m_WorldName, 0, nullptr, false);
		World_DoOnSpawnWorld();

		LogToSystemLog("Assigning players.");
		for (int k = 0; k < liHadObject.Len(); k++)
		{
			const int iPlayer = liHadObject[k];
			const int iObj = Object_FindTarget(CStr("PLAYER%d", iPlayer).Str());
			// A player whose object was not found is set to -1 and thus left without one; the load
			// itself still counts as successful.
			Player_SetObject(iPlayer, iObj > 0 ? iObj : -1);
			if (iObj <= 0)
				ConsoleWriteL(CStr("\xA7" "cf80WARNING: Could not find object for player %d", iPlayer));
		}
		Client_SetUpdateFlagsAll(1);
	}
	catch (...)
	{
		ConsoleWriteL("(CWorld_ServerCore::CWorld_Load) Failed to load game.");
		// A half-loaded world is closed again before the exception goes on. "Current" may by then
		// already hold the files of the requested save.
		World_Close();
		throw;
	}
}

void CWorld_ServerCore::World_LoadPlayers(CStr _FileName)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_LoadPlayers", "WORLD_SERVER");
	CDataFile DFile;
	DFile.Open(_FileName.Str());
	if (!DFile.GetNext("PLAYERS"))
		ThrowError("World_LoadPlayers", "PLAYERS entry not found.");
	const int nPlayers = DFile.GetUserData();
	ConsoleWriteL(CStr("(CWorld_ServerCore::World_LoadPlayers) %d players.", nPlayers));
	CEntryFile Entry(DFile);
	DFile.Close();
	// Ten bytes are the smallest record: four for the slot, four for the name's length word and
	// two for the flags. An entry of 30 bytes can hold at most three players.
	if (nPlayers < 0 || int64(nPlayers) * 10 > int64(Entry.m_lBytes.Len()))
		ThrowError("World_LoadPlayers", CStr("Corrupt PLAYERS entry in %s", _FileName.Str()).Str());
	// The records are read past, not restored: the players of the running game stay
	// and find their objects by name after the load.
	for (int i = 0; i < nPlayers; i++)
	{
		int32 iPlayer = 0;
		CStr Name;
		int16 Flags = 0;
		Entry.m_File.ReadLE(iPlayer);
		Name.Read(&Entry.m_File);
		Entry.m_File.ReadLE(Flags);
	}
}

void CWorld_ServerCore::World_Migrate()
{
	ThrowError("World_Migrate", "Out of order.");
}

void CWorld_ServerCore::World_ClearSave(CStr _SaveName)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_ClearSave", "WORLD_SERVER");
	const CStr Folder = World_GetSaveFolder(_SaveName);
	LogToSystemLog(CStr("(CWorld_ServerCore::World_ClearSave) Clearing save-game ") + _SaveName);
	// Creates the folder when it is missing, so after a clear it exists and is ready for new
	// files. Subfolders and links in it are left alone.
	CDiskUtil::CreatePath(Folder);
	TList_Vector<CStr> lNames = ListPlainFiles(Folder);
	for (int i = 0; i < lNames.Len(); i++)
	{
		LogToSystemLog(CStr("    Deleting ") + Folder + lNames[i]);
		CDiskUtil::DelFile(Folder + lNames[i]);
	}
}

void CWorld_ServerCore::World_CopySave(CStr _Source, CStr _Target)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_CopySave", "WORLD_SERVER");
	// Both names are checked before the target is cleared, so an invalid source name does not cost
	// the target its files.
	const CStr Source = World_GetSaveFolder(_Source);
	const CStr Target = World_GetSaveFolder(_Target);
	// Has to come before the clear: with the same folder on both sides, the save would be deleted
	// before it could be copied. Case is ignored, so "current" and "Current" count as one.
	if (_Source.CompareNoCase(_Target) == 0)
		return;
	World_ClearSave(_Target);
	LogToSystemLog(CStr("(CWorld_ServerCore::World_ClearSave) Copying save-game ") + _Source + " to " + _Target);
	CDiskUtil::CreatePath(Target);
	TList_Vector<CStr> lNames = ListPlainFiles(Source);
	// The first file that cannot be copied stops the copy with an exception, and the target keeps
	// what was copied up to then.
	for (int i = 0; i < lNames.Len(); i++)
		if (!CDiskUtil::CpyFile(Source + lNames[i], Target + lNames[i], COPY_CHUNK))
			ThrowError("World_CopySave", CStr("Unable to copy %s to %s", (Source + lNames[i]).Str(), Target.Str()).Str());
}
