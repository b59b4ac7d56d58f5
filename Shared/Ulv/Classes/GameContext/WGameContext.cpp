// The game context: construction, creation, the game (game registry, string tables,
// resource manager), the front end, the sound hook-up and teardown.
#include "WGameContext.h"

#include "Client/WClientClass.h"
#include "Server/WServer_Core.h"
#include "WData.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"
#include "Network/MNetwork_Core.h"
#include "Sound/MSoundContext.h"


namespace
{
// The system object's environment, or null.
CRegistry* SystemEnv(CSystem* _pSystem) { return _pSystem ? _pSystem->GetEnvironment() : nullptr; }

// A piece of a world-path list with its folder separator at the end. Both separators
// end a folder; "\" is added to a piece that ends in neither.
CStr EndWithSeparator(const CStr& _Piece)
{
	// Callers skip empty pieces first: an empty string would come back as "\", the root of the
	// drive.
	const int n = _Piece.Len();
	if (n > 0 && (_Piece.GetChar(n - 1) == '\\' || _Piece.GetChar(n - 1) == '/'))
		return _Piece;
	return _Piece + "\\";
}

// True when a path holds the step "..", whichever separator surrounds it.
bool HasParentStep(const CStr& _Path)
{
	CStr Rest = _Path;
	// Each pass cuts the next step off Rest and compares it whole, so "a\..\b" gives "a", ".." and
	// is caught, while a folder called "a..b" passes.
	while (Rest.Len())
	{
		CStr Step = Rest.GetStrMSep("\\/");
		if (Step.Compare("..") == 0)
			return true;
	}
	return false;
}
} // namespace

// ---------------------------------------------------------------------------------
// Construction and teardown
// ---------------------------------------------------------------------------------
CGameContext::CGameContext()
	: m_pSystem(nullptr), m_TimeDemoTime(0.0), m_LastSimulateTime(0.0), m_SimulateFractional(1), m_ServerCycles(0),
	  m_ServerTime(0.0f), m_ServerTimeDelta(0.0f), m_nSplitScreen(1), m_SplitAxis(0), m_hQueryConnection(-1), m_Flags(0),
	  m_bShowBootScreen(false), m_iDemo(0), m_TimeDemoRate(0.05), m_DemoTick(0), m_DemoTickLimit(0x7fffffff),
	  m_TimeDemoCycles(0.0), m_NetDevice(1), m_NetDeviceSettings("28000"), m_bShowFPS(false), m_bSimpleFPS(false),
	  m_bShowStat(false), m_TimeLeap(0), m_FadeStart(0.0), m_FadeDuration(0.1f), m_FadeColor(0u), m_bFadedDown(false),
	  m_bSkipSave(false), m_nPause(0), m_bCaptureMap(false), m_CaptureMapFrames(0), m_CaptureMapValue(0.0f), m_bDemoMusicStarted(false)
{
	for (fp32& Volume : m_Volumes)
		Volume = 1.0f;
	m_pSystem = MSystem_GetSystem();
	// The flag is read here, not in Create, so it is already valid while Create is still running;
	// CreateFrontEnd clears it.
	if (CRegistry* pEnv = SystemEnv(m_pSystem))
		m_bShowBootScreen = pEnv->GetValuei("CON_SHOWBOOTSCREEN", 0, false) != 0;
}

CGameContext::~CGameContext()
{
	// Each step on its own: one that fails leaves the rest to run.
	auto Step = [](auto _f) {
		// Only CCException is swallowed; an exception of another type would still leave the
		// destructor.
		try
		{
			_f();
		}
		catch (CCException&)
		{
		}
	};
	Step([] { LogToSystemLog("(CGameContext::~CGameContext) Begin"); });
	// Named with its class because a derived context's part is already gone here: this class's
	// version is the one that runs.
	Step([this] { CGameContext::Command_Disconnect(); });
	// The front end was created with this object and with plain pointers to the network and the
	// sound context, so it goes while all three still exist.
	Step([this] {
		LogToSystemLog("(CGameContext::~CGameContext) Destroying frontend...");
		m_spFrontEnd = nullptr;
	});
	Step([this] {
		m_spServer = nullptr;
		m_lspClients.Clear();
		m_spGameReg = nullptr;
	});
	Step([this] {
		LogToSystemLog("(CGameContext::~CGameContext) Destroying worlddata...");
		m_spWData = nullptr;
	});
	Step([this] {
		LogToSystemLog("(CGameContext::~CGameContext) Destroying game...");
		// With both strings empty, SetGame clears the name and the paths and loads nothing.
		SetGame(CStr(), CStr());
	});
	Step([this] {
		LogToSystemLog("(CGameContext::~CGameContext) Removing console...");
		RemoveFromConsole();
	});
	Step([this] {
		LogToSystemLog("(CGameContext::~CGameContext) Destroying string tables...");
		// An empty list drops the tables of the last game and leaves only the "DYNAMIC" entry in
		// the system registry.
		CreateStringTables(CStr());
	});
	Step([] { LogToSystemLog("(CGameContext::~CGameContext) Done"); });
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
bool CGameContext::CreateNetwork()
{
	// One network object serves the whole life of the context, so a second call changes nothing.
	if (m_spNetwork)
		return true;
	CRegistry* pEnv = SystemEnv(m_pSystem);
	const CStr Class = pEnv ? pEnv->GetValue("NET_Context", CStr("CNetworkCore"), false) : CStr("CNetworkCore");
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(Class.Str());
	// An unknown class gives no object, and an object of an unrelated class fails the cast; both
	// end as null in the test below.
	TPtr<CNetwork> spNetwork = dynamic_cast<CNetwork*>(spObj.Get());
	if (!spNetwork)
		return false;
	// The member is set only after Create has returned: if Create throws, m_spNetwork stays null
	// and a later call can try again.
	spNetwork->Create(true, 16);
	m_spNetwork = spNetwork;
	return true;
}

void CGameContext::Create(CStr _WorldPaths, CStr _GameName)
{
	MSCOPE(CGameContext::Create, GAMECONTEXT);
	AddToConsole();
	m_pSystem = MSystem_GetSystem();
	if (!m_pSystem)
		ThrowError("Create", "No system object available.");
	CRegistry* pEnv = SystemEnv(m_pSystem);
	m_NetDevice = pEnv ? pEnv->GetValuei("NET_DEVICE", 1, false) : 1;
	m_NetDeviceSettings = pEnv ? pEnv->GetValue("NET_DEVICESETTTINGS", CStr("28000"), false) : CStr("28000");
	// Device 0 means no network object at all. The result of CreateNetwork is not checked, so a
	// game without one still starts and the front end gets a null network.
	if (m_NetDevice)
	{
		MSCOPE(Network, GAMECONTEXT);
		CreateNetwork();
	}

	// Must come before CreateFrontEnd, which creates the class whose name SetGame reads from the
	// game registry into m_ClientGameClass.
	if (!SetGame(_WorldPaths, _GameName))
		ThrowError("Create", CStr("Failed to initialize game '%s' at %s", _GameName.Str(), _WorldPaths.Str()).Str());

	{
		MSCOPE(FrontEnd, GAMECONTEXT);
		CreateFrontEnd();
	}

	if (pEnv)
	{
		m_bShowFPS = pEnv->GetValuei("CON_SHOWFPS", 0, false) != 0;
		m_bSimpleFPS = pEnv->GetValuei("CON_SIMPLEFPS", 0, false) != 0;
		m_bShowStat = pEnv->GetValuei("CON_SHOWSTAT", 0, false) != 0;
	}
}

// ---------------------------------------------------------------------------------
// The game
// ---------------------------------------------------------------------------------
bool CGameContext::IsSafeGameName(const CStr& _Name)
{
	if (_Name.Len() == 0)
		return false;
	// The colon is refused along with the separators, so a name cannot carry a drive such as "C:".
	if (_Name.FindOneOf("\\/:") >= 0)
		return false;
	return _Name.Compare("..") != 0 && _Name.Compare(".") != 0;
}

bool CGameContext::IsSafeWorldPaths(const CStr& _Paths, bool _bRelativeOnly)
{
	CStr Rest = _Paths;
	while (Rest.Len())
	{
		// Empty pieces are skipped, so "a;;b" counts as two paths and an empty list passes.
		const CStr Piece = Rest.GetStrSep(";");
		if (Piece.Len() == 0)
			continue;
		if (HasParentStep(Piece))
			return false;
		// Both tests are needed: a piece such as "D:Maps" names a device without starting at a
		// root.
		if (_bRelativeOnly && (CDiskUtil::IsAbsolutePath(Piece) || Piece.GetDevice().Len() > 0))
			return false;
	}
	return true;
}

bool CGameContext::SetGame(CStr _WorldPaths, CStr _GameName)
{
	MSCOPE(CGameContext::SetGame, GAMECONTEXT);

	// The paths as they would be stored, so that the same paths written another way
	// (a separator more or less, other case) count as the same game.
	CStr Rel;
	{
		// For example "Base;;Mods/" becomes "Base\;Mods/", the same form m_WorldPathRel is stored
		// in.
		CStr Rest = _WorldPaths;
		while (Rest.Len())
		{
			const CStr Piece = Rest.GetStrSep(";");
			if (Piece.Len() == 0)
				continue;
			if (Rel.Len())
				Rel += ";";
			Rel += EndWithSeparator(Piece);
		}
	}
	// An unchanged name and paths count as done only if the registry is still there. After a
	// failed change the old name is still in m_GameName but m_spGameReg is null, so setting the
	// old game again really reloads it.
	if (_GameName.CompareNoCase(m_GameName) == 0 && Rel.CompareNoCase(m_WorldPathRel) == 0 &&
		(m_GameName.Len() == 0 || m_spGameReg))
		return true;

	// The new paths must be in place before anything is loaded, since ResolveWorldFile searches
	// m_lWorldPaths. A failure further down does not bring the old ones back; SafeSetGame keeps
	// its own copy for that.
	m_lWorldPaths.Clear();
	m_WorldPathRel = CStr();
	m_WorldPath = CStr();
	if (_GameName.Len() == 0)
	{
		// Only the name and the paths are cleared here. The registry and the resource manager stay
		// as they are; the destructor has released both before it takes this branch.
		m_GameName = CStr();
		return true;
	}
	// The game's name becomes the names of its files and of its registry directory.
	if (!IsSafeGameName(_GameName))
	{
		ConsoleWriteL(CStr("(CGameContext::SetGame) Invalid game name '%s'", _GameName.Str()));
		return false;
	}

	const CStr ExePath = m_pSystem ? m_pSystem->GetExePath() : CStr();
	{
		CStr Rest = _WorldPaths;
		while (Rest.Len())
		{
			CStr Piece = Rest.GetStrSep(";");
			if (Piece.Len() == 0)
				continue;
			Piece = EndWithSeparator(Piece);
			if (m_WorldPathRel.Len())
				m_WorldPathRel += ";";
			m_WorldPathRel += Piece;
			// Relative pieces are placed below the folder of the executable; a piece with a device
			// or an absolute path is used as given.
			const CStr Full = (Piece.GetDevice().Len() || CDiskUtil::IsAbsolutePath(Piece)) ? Piece : ExePath + Piece;
			if (m_WorldPath.Len())
				m_WorldPath += ";";
			m_WorldPath += Full;
			// The order is kept because it sets the priority: ResolveWorldFile searches from the
			// last entry to the first.
			m_lWorldPaths.Add(Full);
		}
	}
	if (m_lWorldPaths.Len() == 0)
		ThrowError("Create", "WORLDPATH did not contain a path.");

	ConsoleWriteL(CStr("(CGameContext::SetGame) Loading game '%s'", _GameName.Str()));
	CRegistry* pSysReg = m_pSystem ? m_pSystem->GetRegistry() : nullptr;
	// Undoes a half-made game: the reference is released first, then the directory it points to is
	// removed from the system registry.
	auto DropGame = [&]() {
		m_spGameReg = nullptr;
		if (pSysReg)
			pSysReg->DeleteDir(_GameName.Str());
	};
	try
	{
		// The order is fixed: the registry names the string tables, and the resource manager
		// created afterwards takes its class and its settings from the same registry.
		CreateGameRegistry(_GameName);
		if (!m_spGameReg)
			ThrowError("SetGame", "No game-registry.");
		ConsoleWriteL(CStr("GAMENAME ") + _GameName);
		ConsoleWriteL(CStr("WORLDPATH ") + m_WorldPath);
		ConsoleWriteL(CStr("WORLDPATHREL ") + m_WorldPathRel);
		CreateStringTables(m_spGameReg->GetValue("STRINGTABLES", CStr()));
	}
	catch (CCException& _Ex)
	{
		ConsoleWriteL(CStr("(CGameContext::SetGame) ") + _Ex.GetMessage());
		DropGame();
		return false;
	}

	try
	{
		CreateResourceManager();
	}
	catch (CCException& _Ex)
	{
		ConsoleWriteL(CStr("(CGameContext::SetGame) ") + _Ex.GetMessage());
		// Joins the exception with the quiet failure: CreateResourceManager also returns without a
		// manager when the class is missing or of the wrong kind, and the test below handles both.
		m_spWData = nullptr;
	}
	if (!m_spWData)
	{
		m_Flags &= ~CGC_FLAGS_NOGAME;
		DropGame();
		return false;
	}

	// The name is stored only once everything is loaded, so after a failed load m_GameName still
	// holds the previous game.
	m_GameName = _GameName;
	m_ServerClass = m_spGameReg->GetValue("SERVERCLASS", CStr("CWorld_Server"));
	m_ClientClass = m_spGameReg->GetValue("CLIENTCLASS", CStr("CWorld_Client"));
	m_ClientGameClass = m_spGameReg->GetValue("CLIENTGAMECLASS", CStr("CWClientGame"));
	m_Flags &= ~CGC_FLAGS_NOGAME;
	m_Flags |= CGC_FLAGS_GAMESET;
	return true;
}

bool CGameContext::SafeSetGame(const CStr& _WorldPaths, const CStr& _GameName)
{
	MSCOPE(CGameContext::SafeSetGame, GAMECONTEXT);
	auto Failed = [&]() {
		ConsoleWriteL(CStr("(CGameContext::SafeSetGame) Failed to set game ") + _GameName + " at " + _WorldPaths);
	};
	// A game name and world paths given from outside (the console, a server) are
	// names of files: they may not leave the game's folders.
	if (!IsSafeGameName(_GameName) || !IsSafeWorldPaths(_WorldPaths, false))
	{
		Failed();
		return false;
	}

	Disconnect(false);
	// Copied because SetGame overwrites m_WorldPathRel even when it fails. The stored pieces
	// already end in separators, so passing them in again gives the same paths.
	const CStr OldPaths = m_WorldPathRel;
	const CStr OldName = m_GameName;
	if (SetGame(_WorldPaths, _GameName))
	{
		// Returns at once when a front end exists: it outlives a change of game, and one is made
		// here only if there was none.
		CreateFrontEnd();
		return true;
	}
	Failed();
	// A successful restore still returns false, since the requested game was not set; the
	// exception is for having neither game.
	if (!SetGame(OldPaths, OldName))
		ThrowError("SafeSetGame", "Failed to restore old game.");
	return false;
}

void CGameContext::CreateGameRegistry(CStr _GameName)
{
	MSCOPE(CGameContext::CreateGameRegistry, GAMECONTEXT);
	CRegistry* pSysReg = m_pSystem ? m_pSystem->GetRegistry() : nullptr;
	if (!pSysReg)
		ThrowError("SetGame", "No game-registry.");
	m_spGameReg = nullptr;
	try
	{
		// The ".xrg" file has precedence; the ".cfg" is looked for only when no world path holds
		// an ".xrg".
		const CStr XRG = ResolveWorldFile(_GameName + ".xrg");
		if (CDiskUtil::FileExists(XRG))
		{
			CRegistry* pDir = pSysReg->CreateDir(_GameName.Str());
			// Stored before the file is read, so the handler below has to clear it when reading
			// throws.
			m_spGameReg = pDir;
			if (pDir)
				pDir->XRG_Read(XRG, true);
		}
		else
		{
			const CStr CFG = ResolveWorldFile(_GameName + ".cfg");
			if (CDiskUtil::FileExists(CFG))
				pSysReg->ReadRegistryDir(_GameName, CFG);
			// Without a ".cfg" file, a directory of this name that is already in the system
			// registry serves as the game's registry.
			m_spGameReg = pSysReg->Find(_GameName.Str());
		}
		if (!m_spGameReg)
			ThrowError("SetGame", "No game-registry.");
		// The player's own settings, when the game has them.
		const CStr User = ResolveWorldFile("User.cfg");
		// ResolveWorldFile returns a candidate path even when no file is found, so existence has
		// to be tested here.
		if (CDiskUtil::FileExists(User))
			m_spGameReg->ReadRegistryDir("USER", User);
	}
	catch (CCException&)
	{
		// No partly read directory may remain, or a later lookup by name could take it for a
		// complete game. The exception goes on to SetGame, which logs it.
		m_spGameReg = nullptr;
		pSysReg->DeleteDir(_GameName.Str());
		throw;
	}

	// Written after the files are read, so these keys describe the present run, and before the
	// resource manager is created, which receives this registry.
	m_spGameReg->SetKey("GAMENAME", _GameName);
	m_spGameReg->SetKey("WORLDPATH", m_WorldPath);
	m_spGameReg->SetKey("WORLDPATHREL", m_WorldPathRel);
	CRegistry* pEnv = SystemEnv(m_pSystem);
	m_spGameReg->SetKey("CACHEPATH", pEnv ? pEnv->GetValue("CACHEPATH", CStr(), false) : CStr());
}

void CGameContext::CreateStringTables(CStr _Tables)
{
	MSCOPE(CGameContext::CreateStringTables, GAMECONTEXT);
	CRegistry* pSysReg = m_pSystem ? m_pSystem->GetRegistry() : nullptr;
	if (!pSysReg)
		return;
	CRegistry* pTables = pSysReg->CreateDir("STRINGTABLES");
	if (!pTables)
		ThrowMemError("CreateStringTables");
	// Cutting the directory to one child removes the tables of the previous game; entry 0 is
	// reserved for "DYNAMIC" and the new tables are added behind it.
	pTables->SetNumChildren(1);
	pTables->RenameKey(0, "DYNAMIC");
	// The compiled tables are released only after their entries have left the directory.
	m_lspStringTables.Clear();

	CStr Rest = _Tables;
	while (Rest.Len())
	{
		const CStr Name = Rest.GetStrSep(";");
		if (Name.Len() == 0)
			continue;
		// A compiled table beside the source is preferred: for "Text\Main.xrg" the file looked for
		// is "Text\Main.XCR".
		const CStr Compiled = Name.GetPath() + Name.GetFilenameNoExt() + ".XCR";
		const CStr CompiledFile = ResolveWorldFile(Compiled);
		spCRegistry spTable;
		if (CDiskUtil::FileExists(CompiledFile))
		{
			TPtr<CRegistryCompiled> spCompiled = new CRegistryCompiled;
			if (!spCompiled)
				ThrowMemError("CreateStringTables");
			spCompiled->Read_XCR(CompiledFile.Str());
			// The list keeps the compiled object alive beyond this loop, while its entries hang in
			// the shared directory.
			m_lspStringTables.Add(spCompiled);
			spTable = spCompiled->GetRoot();
		}
		else
		{
			spTable = new CRegistry_Dynamic;
			if (!spTable)
				ThrowMemError("CreateStringTables");
			spTable->XRG_Read(ResolveWorldFile(Name));
		}
		// The children of the table's root are added, not the root itself, so the entries of all
		// tables lie side by side in one directory.
		for (int i = 0; spTable && i < spTable->GetNumChildren(); i++)
			pTables->AddReg(spCRegistry(spTable->GetChild(i)));
	}
}

void CGameContext::CreateResourceManager()
{
	MSCOPE(CGameContext::CreateResourceManager, GAMECONTEXT);
	// The old manager is released before the new one is made, so any early return or exception
	// below leaves null, which SetGame takes as failure.
	m_spWData = nullptr;
	if (!m_spGameReg)
		return;
	const CStr Class = m_spGameReg->GetValue("RESOURCECLASS", CStr("CWorldData"));
	ConsoleWriteL(CStr("(CGameContext::SetGame) Creating resource-manager '%s'", Class.Str()));
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(Class.Str());
	TPtr<CWorldData> spWData = dynamic_cast<CWorldData*>(spObj.Get());
	if (!spWData)
		return;
	spWData->Create(m_spGameReg, 15);
	m_spWData = spWData;
}

bool CGameContext::CreateFrontEnd()
{
	MSCOPE(CGameContext::CreateFrontEnd, GAMECONTEXT);
	if (m_spFrontEnd)
		return true;
	m_bShowBootScreen = false;
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(m_ClientGameClass.Str());
	TPtr<CWFrontEnd> spFrontEnd = dynamic_cast<CWFrontEnd*>(spObj.Get());
	if (!spFrontEnd)
	{
		ConsoleWrite(CStr("Unable to create client-game '%s', GUI unavailable.", m_ClientGameClass.Str()));
		return false;
	}
	// Set before Create runs, so the handler must clear it again; otherwise the early return above
	// would report a broken front end as ready.
	m_spFrontEnd = spFrontEnd;
	try
	{
		m_spFrontEnd->Create(this, m_spNetwork.Get(), m_spSoundContext.Get(), CStr());
	}
	catch (CCException&)
	{
		ConsoleWrite(CStr("Failure initializing client-game '%s', GUI unavailable.", m_ClientGameClass.Str()));
		m_spFrontEnd = nullptr;
		return false;
	}
	// Goes through the console, so without a registered console the intro menu is not opened, yet
	// the call still succeeds.
	ConExecute("cg_menu \"intro\"");
	return true;
}

// ---------------------------------------------------------------------------------
// Sound and queries
// ---------------------------------------------------------------------------------
void CGameContext::SetSoundContext(TPtr<CSoundContext> _spSoundContext)
{
	// Every client and the front end let go of the old context before the assignment below can
	// release it. Only the first client and the front end get the new one.
	for (int i = 0; i < m_lspClients.Len(); i++)
		if (m_lspClients[i])
			m_lspClients[i]->Sound_SetSoundContext(nullptr);
	if (m_spFrontEnd)
		m_spFrontEnd->Sound_SetSoundContext(nullptr);
	m_spSoundContext = _spSoundContext;
	if (CWorld_ClientCore* pClient = GetFirstClient())
		pClient->Sound_SetSoundContext(m_spSoundContext);
	if (m_spFrontEnd)
		m_spFrontEnd->Sound_SetSoundContext(m_spSoundContext);
}

void CGameContext::Sound_SetVolumes(fp32 _a, fp32 _b, fp32 _c, fp32 _d)
{
	// The levels are kept even when there is nobody to pass them to. The first three go to the
	// first client, the fourth to the front end.
	m_Volumes[0] = _a;
	m_Volumes[1] = _b;
	m_Volumes[2] = _c;
	m_Volumes[3] = _d;
	if (CWorld_ClientCore* pClient = GetFirstClient())
		pClient->Sound_SetVolumes(_a, _b, _c);
	if (m_spFrontEnd)
		m_spFrontEnd->Sound_SetVolume(_d);
}

CWorld_ClientCore* CGameContext::GetFirstClient() { return m_lspClients.Len() ? m_lspClients[0].Get() : nullptr; }

// The list can hold a null entry, so its length alone is not enough.
bool CGameContext::HasFirstClient() { return m_lspClients.Len() > 0 && m_lspClients[0]; }

bool CGameContext::HasInputTarget()
{
	// A front end with an open window takes the input whatever the client would answer.
	if (m_spFrontEnd && m_spFrontEnd->GetWindow())
		return true;
	if (CWorld_ClientCore* pClient = GetFirstClient())
		return pClient->Client_IsInputTarget();
	return false;
}

CStr CGameContext::ResolveWorldFile(CStr _FileName)
{
	if (m_lWorldPaths.Len() == 0)
		return CStr();
	// With "Base;Mod" the "Mod" folder is tried first, so its files hide those of the same name in
	// "Base".
	for (int i = m_lWorldPaths.Len() - 1; i >= 0; i--)
	{
		const CStr Candidate = m_lWorldPaths[i] + _FileName;
		if (CDiskUtil::FileExists(Candidate))
			return Candidate;
	}
	// The result may name a file that does not exist; callers for which the file is optional test
	// it themselves.
	return m_lWorldPaths[0] + _FileName;
}

CStr CGameContext::ResolveWorldPath(CStr _FileName) { return ResolveWorldFile(_FileName).GetPath(); }

void CGameContext::SetGameType(int _GameType)
{
	// Without a game registry the value is dropped, so a game must be set first.
	if (m_spGameReg)
		m_spGameReg->SetKeyi("GAMETYPE", _GameType);
}

void CGameContext::SetGameClass(CStr _GameClass)
{
	if (m_spGameReg)
		m_spGameReg->SetKey("GameClass", _GameClass);
}

CStr CGameContext::GetGameClass()
{
	return m_spGameReg ? m_spGameReg->GetValue("GameClass", CStr("QuorvelGame")) : CStr("QuorvelGame");
}

void CGameContext::ConExecute(const CStr& _Line)
{
	// Looked up on each call rather than kept, so the context never holds on to a console that has
	// been replaced.
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (spCon)
		spCon->ExecuteString(_Line);
}
