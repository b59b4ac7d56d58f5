// The game context's local and remote games: the server, the local clients, joining a
// remote server, disconnecting and changing the world that is played.
#include "WGameContext.h"

#include "Client/WClientClass.h"
#include "Server/WServer_Core.h"
#include "WClass.h"
#include "WData.h"
#include "WObjCore.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "Raster/MTextureContext.h"
#include "Sound/MSoundContext.h"

#include <cstring>

namespace
{
// A client object of the class name, or null when the class makes no world client.
TPtr<CWorld_ClientCore> NewClient(const CStr& _Class)
{
	// If the cast fails, the result is null and the object goes with spObj; both callers test for
	// null and throw.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_Class.Str());
	return TPtr<CWorld_ClientCore>(dynamic_cast<CWorld_ClientCore*>(spObj.Get()));
}

// The run-time class name of the server's game object, or empty without one.
CStr GameObjectClass(CWorld_ServerCore* _pServer)
{
	// An empty result tells Command_ChangeMap that there is no game object to compare, and the
	// running server is kept.
	const int iObj = _pServer->Object_FindTarget("__GAMECONTROL__");
	CWObject* pObj = iObj > 0 ? _pServer->Object_Get(iObj) : nullptr;
	if (!pObj || !pObj->m_pRTC || !pObj->m_pRTC->m_ClassName)
		return CStr();
	return CStr(pObj->m_pRTC->m_ClassName);
}
} // namespace

// ---------------------------------------------------------------------------------
// The local game
// ---------------------------------------------------------------------------------
void CGameContext::InitServer(int _NetDevice, CStr _NetSettings)
{
	MSCOPE(CGameContext::InitServer, GAMECONTEXT);
	// The old game is ended before the new server is made, and the flags are then replaced as a
	// whole, so a demo playback or time demo flag does not carry over.
	Command_Disconnect();
	ConsoleWriteL(CStr("InitServer (") + _NetSettings + ")");
	ConsoleWriteL(CStr("Creating game server: ") + m_ServerClass);
	m_Flags = CGC_FLAGS_SERVER;

	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(m_ServerClass.Str());
	TPtr<CWorld_ServerCore> spServer = dynamic_cast<CWorld_ServerCore*>(spObj.Get());
	if (!spServer)
		ThrowError("InitServer", "Unable to create server-object.");
	m_spServer = spServer;
	m_spServer->Create(0, m_spGameReg, m_spWData);

	// Without a network device the server is complete at this point. Failures of the network
	// further down are reported but leave the server in place, so the game can still be played
	// locally.
	if (!_NetDevice)
		return;
	try
	{
		ConsoleWriteL("Creating network device");
		if (!CreateNetwork())
		{
			ConsoleWriteL("(CGameContext::InitServer) No network");
			return;
		}
		m_spServer->Net_SetNetwork(m_spNetwork);
		if (!m_spNetwork->Server_AddListenDevice(_NetDevice, _NetSettings, -1))
			ConsoleWrite("Failed to add UDP listen device.");
	}
	catch (CCException&)
	{
		ConsoleWriteL("Failed initializing TCP/IP server.");
	}

	CStr ServerName("Noname's server");
	if (m_spGameReg)
	{
		CRegistry* pUser = m_spGameReg->CreateDir("USER");
		if (pUser)
		{
			// A missing server name is built from the user's name, so "Player" becomes "Player's
			// server", and is stored in the registry, where the next start finds it.
			if (!pUser->FindChild("SERVERNAME"))
				pUser->SetKey("SERVERNAME", pUser->GetValue("NAME", CStr("Noname")) + "'s server");
			ServerName = pUser->GetValue("SERVERNAME", ServerName);
		}
	}
	if (m_spNetwork)
	{
		const CStr Info = ServerName + ", No game.";
		// The first argument is the game name, a semicolon and the world path. Connect splits the
		// name field at that semicolon.
		m_spNetwork->Server_SetConnectionInfo(m_GameName + ";" + m_WorldPathRel, Info.Str(), Info.Len());
	}
}

void CGameContext::InitLocalGame()
{
	MSCOPE(CGameContext::InitLocalGame, GAMECONTEXT);
	ConsoleWriteL("InitLocalGame...");
	if (!m_spServer)
	{
		InitServer(m_NetDevice, m_NetDeviceSettings);
		if (!m_spServer)
			return;
	}
	ConsoleWriteL("CreateLocalClient...");
	// Clients left from before are dropped, so that the number of clients matches m_nSplitScreen
	// and the first one made gets index 0.
	DestroyClients();
	for (int i = 0; i < m_nSplitScreen; i++)
		CreateLocalClient(m_nSplitScreen > 1);
	ResetFrameTimers();
}

void CGameContext::CreateLocalClient(bool _bSplitScreen)
{
	MSCOPE(CGameContext::CreateLocalClient, GAMECONTEXT);
	TPtr<CWorld_ClientCore> spClient = NewClient(m_ClientClass);
	if (!spClient)
		ThrowError("CreateLocalClient", "Unable to create client-object.");
	// A lone client gets mode 0x81. With a split screen the first gets 0x91 and the later ones
	// 0x95, together with the first client as their reference.
	int Mode = _bSplitScreen ? 0x91 : 0x81;
	CWorld_Client* pRef = nullptr;
	if (m_lspClients.Len())
	{
		Mode |= 0x04;
		pRef = m_lspClients[0];
	}
	// The last argument is the client's index. It equals the list length because the client is
	// added further down.
	spClient->Create(Mode, m_spGameReg, m_spWData, nullptr, pRef, m_lspClients.Len());
	if (m_spServer)
		m_spServer->Client_ConnectLocal(spClient);
	m_lspClients.Add(spClient);
	// The sound context goes to the first client alone, also with a split screen.
	if (m_lspClients.Len() == 1)
		spClient->Sound_SetSoundContext(m_spSoundContext);
}

void CGameContext::DestroyClients()
{
	// Released from the last to the first, so that the client the others were given as a reference
	// goes last.
	for (int i = m_lspClients.Len() - 1; i >= 0; i--)
		m_lspClients[i] = nullptr;
	m_lspClients.Clear();
}

void CGameContext::Disconnect(bool _bDestroyNetwork)
{
	MSCOPE(CGameContext::Disconnect, GAMECONTEXT);
	ConsoleBusyMode(true);
	m_spCaptureFile = nullptr;
	m_CaptureName = CStr();

	// The order matters: clients go before the server, and the server before the network that it
	// may have been given.
	for (int i = m_lspClients.Len() - 1; i >= 0; i--)
	{
		LogToSystemLog("(CGameContext::Con_Disconnect) Destroying client...");
		m_lspClients[i] = nullptr;
	}
	m_lspClients.Clear();

	if (m_spServer)
	{
		m_spServer->World_EndLoadPause();
		LogToSystemLog("(CGameContext::Con_Disconnect) Destroying server...");
		m_spServer = nullptr;
	}
	// The query handle belongs to the network, so it is closed while the network is still there.
	// Setting it to -1 also stops Refresh from asking for answers.
	if (m_hQueryConnection >= 0 && m_spNetwork)
		m_spNetwork->Client_Destroy(m_hQueryConnection);
	m_hQueryConnection = -1;
	if (_bDestroyNetwork && m_spNetwork)
	{
		LogToSystemLog("(CGameContext::Con_Disconnect) Destroying network...");
		m_spNetwork = nullptr;
	}

	// Textures marked for the precache of the world that was played lose the mark,
	// except those that stay resident.
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (spTC)
	{
		const int nIDs = spTC->GetIDCapacity();
		for (int i = 0; i < nIDs; i++)
		{
			const int Flags = spTC->GetTextureFlags(i);
			if ((Flags & CTC_TXTIDFLAGS_PRECACHE) && !(Flags & CTC_TXTIDFLAGS_RESIDENT))
				spTC->SetTextureParam(i, CTC_TEXTUREPARAM_CLEARFLAGS, CTC_TXTIDFLAGS_PRECACHE);
		}
	}
}

// ---------------------------------------------------------------------------------
// The remote game
// ---------------------------------------------------------------------------------
void CGameContext::Connect(int _NetDevice, CStr _Address)
{
	MSCOPE(CGameContext::Connect, GAMECONTEXT);
	// An address without a port gets the default one: "gamehost" becomes "gamehost:28000".
	if (_Address.Find(":") < 0)
		_Address += ":28000";
	LogToSystemLog("(CGameContext::Connect)...");
	// An existing game with clients is not ended here; the caller has to disconnect first.
	if (m_lspClients.Len())
	{
		ConsoleWriteL("(CGameContext::Connect) Already connected.");
		return;
	}

	DestroyClients();
	// A local server has to go, because Refresh takes its server branch whenever there is one and
	// would not handle the remote connection.
	m_spServer = nullptr;
	if (m_spNetwork)
		m_spNetwork->Server_ClearInfo();
	m_lspClients.Clear();
	LogToSystemLog("(CGameContext::Connect) Creating network...");
	if (!CreateNetwork())
		ThrowMemError("Connect");

	LogToSystemLog("(CGameContext::Connect) Creating network client...");
	const int hCon = m_spNetwork->Client_Create(_NetDevice, 0);
	if (hCon < 0)
	{
		ConsoleWrite("Failed to open connection.");
		return;
	}
	// Until a client holds it, the connection is this operation's to close.
	bool bHandedOver = false;
	// The guard closes the connection on each early return and exception below. It holds its own
	// pointer to the network, and it reads the flag by reference, so the value at the time of
	// leaving counts.
	struct CConnectionGuard
	{
		TPtr<CNetwork> m_spNetwork;
		int m_hCon;
		bool& m_bHandedOver;
		~CConnectionGuard()
		{
			if (!m_bHandedOver && m_spNetwork)
				m_spNetwork->Client_Destroy(m_hCon);
		}
	} Guard{m_spNetwork, hCon, bHandedOver};

	LogToSystemLog("(CGameContext::Connect) Open connection...");
	CNet_ServerInfo* pInfo = nullptr;
	// An address that cannot be resolved is handled like a refused connection: both end with pInfo
	// null.
	try
	{
		const CNet_Address Address = m_spNetwork->Client_GetAddress(hCon, _Address);
		pInfo = m_spNetwork->Client_OpenConnection(hCon, Address);
	}
	catch (CCException&)
	{
		pInfo = nullptr;
	}
	if (!pInfo)
	{
		LogToSystemLog("(CGameContext::Connect) Failed...");
		ConsoleWrite(CStr("Failed to connect to ") + _Address);
		return;
	}

	// The server's name field: game name ";" world paths.
	char aName[CNet_ServerInfo::NAME_SIZE + 1];
	// The extra byte ends the string even when the name fills the whole field.
	std::memcpy(aName, pInfo->m_Name, CNet_ServerInfo::NAME_SIZE);
	aName[CNet_ServerInfo::NAME_SIZE] = 0;
	CStr Paths(aName);
	// GetStrSep takes the part before the semicolon out of Paths: "Arena;base" leaves "Arena" in
	// GameName and "base" in Paths.
	const CStr GameName = Paths.GetStrSep(";");
	ConsoleWriteL("Connected...");
	ConsoleWriteL(CStr("        GameName: ") + GameName);
	ConsoleWriteL(CStr("        WorldPathes: ") + Paths);

	// Names from a server become file names: they stay inside the program's folders.
	bool bAvailable = IsSafeGameName(GameName) && IsSafeWorldPaths(Paths, true);
	// SafeSetGame runs only after both names have passed the checks; an exception from it counts
	// as a game that is not available.
	if (bAvailable)
	{
		try
		{
			bAvailable = SafeSetGame(Paths, GameName);
		}
		catch (CCException&)
		{
			bAvailable = false;
		}
	}
	if (!bAvailable)
	{
		ConsoleWrite(CStr("Game-type not available: ") + GameName);
		return;
	}

	CreateFrontEnd();
	LogToSystemLog("(CGameContext::Connect) Creating client...");
	TPtr<CWorld_ClientCore> spClient = NewClient(m_ClientClass);
	if (!spClient)
		ThrowError("Connect", "Unable to create client-object.");
	spClient->Create(1, m_spGameReg, m_spWData, nullptr, nullptr, 0);
	spClient->Net_SetConnection(m_spNetwork, hCon);
	// Set after Net_SetConnection has returned: if that call throws, the guard still closes the
	// connection.
	bHandedOver = true;
	LogToSystemLog("(CGameContext::Connect) Adding client to sub-client list.");
	spClient->Sound_SetSoundContext(m_spSoundContext);
	m_lspClients.Add(spClient);
	LogToSystemLog("(CGameContext::Connect) Done.");
	ResetFrameTimers();
}

void CGameContext::Command_Connect(CStr _Address)
{
	MSCOPE(CGameContext::Command_Connect, GAMECONTEXT);
	ConsoleBusyMode(true);
	try
	{
		Connect(1, _Address);
	}
	catch (CCException&)
	{
		Command_Disconnect();
	}
	// Connect reports some failures by returning without a client, so the empty list is tested as
	// well as the exception. When it returns because clients already exist, the running game is
	// left alone.
	if (!m_lspClients.Len())
		Command_Disconnect();
	ConsoleBusyMode(false);
}

// ---------------------------------------------------------------------------------
// World changes
// ---------------------------------------------------------------------------------
void CGameContext::Command_ChangeMap(CStr _WorldName, CStr _Flags)
{
	MSCOPE(CGameContext::Command_ChangeMap, GAMECONTEXT);
	ConsoleBusyMode(true);
	if (_WorldName.GetFilenameExtension().Len() == 0)
		_WorldName += ".xw";

	// The file is looked for before anything is closed, so a mistyped name leaves the running game
	// as it is. ResetFrameTimers also ends the busy mode set above.
	const CStr File = m_spWData ? m_spWData->ResolvePath(CStr("worlds\\") + _WorldName, true) : CStr();
	if (File.Len() == 0 || !CDiskUtil::FileExists(File))
	{
		ConsoleWriteL(CStr("World doesn't exist: ") + _WorldName);
		ResetFrameTimers();
		return;
	}

	bool bRestart = !m_spServer;
	if (m_spServer)
	{
		const CStr Running = GameObjectClass(m_spServer);
		// The server is replaced when its game object is of another class than the chosen game:
		// for the game class "Arena" the object has to be "CWObject_Arena", whatever the case of
		// the letters.
		bRestart = Running.Len() && Running.CompareNoCase(CStr("CWObject_") + GetGameClass()) != 0;
	}
	if (bRestart)
	{
		Command_Disconnect();
		InitServer(m_NetDevice, m_NetDeviceSettings);
		if (!m_spServer)
		{
			ResetFrameTimers();
			return;
		}
	}

	try
	{
		// The clients close their world before the server changes to the new one.
		for (int i = 0; i < m_lspClients.Len(); i++)
			if (m_lspClients[i])
				m_lspClients[i]->World_Close();
		ConExecute("cg_menu \"\"");
		ConExecute("stream_stop 1");
		m_spServer->World_Change(_WorldName, _Flags.Val_int());
	}
	catch (CCExceptionFile&)
	{
		// A file error and other errors set different corrupt flags. In both cases the game and
		// its network are closed, so no half-changed world goes on running.
		CDiskUtil::AddCorrupt(2);
		Disconnect(true);
		ResetFrameTimers();
		return;
	}
	catch (CCException&)
	{
		ConsoleWriteL("Corrupted app in CGameContext::Command_ChangeMap");
		CDiskUtil::AddCorrupt(1);
		Disconnect(true);
		ResetFrameTimers();
		return;
	}

	// InitLocalGame finds the server already there and just adds the local clients.
	if (!HasFirstClient())
		InitLocalGame();
	ResetFrameTimers();
}

void CGameContext::ChangeWorld(CStr _WorldName, int _Flags)
{
	MSCOPE(CGameContext::ChangeWorld, GAMECONTEXT);
	// "arena" becomes "arena.XW" and is then looked up under WORLDS. m_LevelName keeps the bare
	// "arena", without folder and extension.
	if (_WorldName.GetFilenameExtension().Len() == 0)
		_WorldName += ".XW";
	// A name with a root is a file of its own; any other is a world of the game's.
	if (_WorldName.GetDevice().Len() == 0 && !CDiskUtil::IsAbsolutePath(_WorldName))
		_WorldName = ResolveWorldFile(CStr("WORLDS\\") + _WorldName);
	ConsoleWriteL(CStr("ChangeWorld: ") + _WorldName);
	m_LevelName = _WorldName.GetFilenameNoExt();
	// A server has to exist already; unlike Command_ChangeMap, this method does not create one,
	// and errors go on to the caller.
	if (!m_spServer)
		ThrowError("ChangeWorld", "No server.");
	if (CRegistry* pVar = m_spServer->Registry_GetClientVar(0))
		pVar->SetKey("MODEL", "player_quorvel0");
	ConExecute("stream_stop 1");
	m_spServer->World_Change(_WorldName, _Flags);
	ConExecute("cg_menu \"\"");
}
