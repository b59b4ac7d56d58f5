// Local and remote games of the game context: the local players, joining a server
// (over UDP on 127.0.0.1; the loopback network where no server answers), the names a
// server may give, map changes and their failures, and what a disconnect leaves.
#include "GameContextSupport.h"

#include "MFile_DiskUtil.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "Network/MNetwork_Loopback.h"
#include "Raster/MTextureContext.h"

#include <chrono>
#include <filesystem>
#include <thread>

using namespace NGameContextTest;

namespace
{
// Two contexts run in one process and one thread: m_spGC connects and m_spServerGC answers.
// Connecting waits inside the call, so the server moves only when the client's wait hook or the
// test itself refreshes it. Both follow the test clock m_Clock.
class GameContextGame : public GameContextTest
{
public:
	// A second game context on the same game: the server of the remote tests.
	TPtr<CGameContext> m_spServerGC;

	void TearDown() override
	{
		// The client goes first because the wait hook of its network reaches through m_spServerGC.
		// Both have to be gone before the base fixture takes down what they run on.
		m_spGC = nullptr;
		m_spServerGC = nullptr;
		GameContextTest::TearDown();
	}
	// A network object for a context, on the loopback hub when one is given.
	static TPtr<CNetworkCore> NewNetwork(CNet_LoopbackHub* _pHub)
	{
		TPtr<CNetworkCore> spNet = new CNetworkCore;
		if (_pHub)
		{
			TPtr<CNet_LoopbackHub> spHub = _pHub;
			// The lambda holds its own TPtr, so the hub lives as long as the factory that uses it.
			// Without a hub the factory CNetworkCore comes with stays in place, which is what the
			// UDP tests use.
			spNet->m_DeviceFactory = [spHub]() { return spHub->CreateDevice(); };
		}
		spNet->Create(true, 16);
		return spNet;
	}
	// A UDP port the system hands out, free again when this returns.
	static int FreePort()
	{
		// Port 0 lets the system choose. The number has to be read while the probe is still bound;
		// callers check that it is above 0.
		TPtr<CNetworkDevice_Socket_UDP> spProbe = new CNetworkDevice_Socket_UDP;
		spProbe->Create(0, 0);
		return spProbe->GetBoundPort();
	}
	// The server context with a world and a UDP listen device on the port (its
	// network is made by InitServer).
	void StartServer(int _Port)
	{
		m_spServerGC = new CGameContext;
		m_spServerGC->Create("data\\", "Test");
		// InitServer comes before ChangeWorld, which throws when the context has no server. The
		// port is passed as text.
		m_spServerGC->InitServer(1, CStr("%d", _Port));
		m_spServerGC->ChangeWorld("base", 0);
	}
	// The connecting side's waits run the server's side.
	void HookWaits(bool _bSleep)
	{
		CNetworkCore* pNet = dynamic_cast<CNetworkCore*>(GC()->m_spNetwork.Get());
		ASSERT_TRUE(pNet);
		// The hook runs each time the connecting side waits for an answer. Without it nothing
		// would refresh the server and the connect could only time out. The sleep gives real UDP
		// packets time to arrive, while the clock step of 0.01 s lets time-outs run in test time.
		pNet->m_WaitHook = [this, _bSleep]() {
			if (_bSleep)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			m_Clock.Advance(0.01);
			m_spServerGC->m_spNetwork->Refresh();
			m_spServerGC->m_spServer->Net_CheckPendingConnections();
		};
	}
	void Unhook()
	{
		// A failed connect may already have taken the network with it, so the cast can give null
		// and there is then nothing to unhook.
		if (CNetworkCore* pNet = dynamic_cast<CNetworkCore*>(GC()->m_spNetwork.Get()))
			pNet->m_WaitHook = nullptr;
	}
};
} // namespace

TEST_F(GameContextGame, ThreeLocalPlayersShareTheFirstClient)
{
	NewContext();
	Con("splitscreen 3");
	StartLocalGame();
	ASSERT_EQ(GC()->m_lspClients.Len(), 3);
	// The later players have bit 0x04 on top of the first one's mode (0x91 | 0x04 = 0x95), and
	// they alone are given client 0 as their reference.
	const int lModes[] = {0x91, 0x95, 0x95};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(Client(i)->m_CreateMode, lModes[i]) << i;
		EXPECT_EQ(Client(i)->m_CreateNr, i);
		EXPECT_EQ(Client(i)->m_pCreateRef, i ? static_cast<CWorld_Client*>(Client(0)) : nullptr);
	}
}

TEST_F(GameContextGame, AnAddressWithoutAPortGetsTheGamePort)
{
	NewContext();
	TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
	GC()->m_spNetwork = NewNetwork(spHub).Get();
	// Nobody listens on the hub, so the connect has to time out. Each wait moves the test clock by
	// a quarter of a second, which gets there without real waiting.
	dynamic_cast<CNetworkCore*>(GC()->m_spNetwork.Get())->m_WaitHook = [this]() { m_Clock.Advance(0.25); };
	GC()->Command_Connect("127.0.0.1");
	EXPECT_TRUE(ConsoleHas("Failed to connect to 127.0.0.1:28000"));
	// Command_Connect disconnected, which took the network: a new one for the next try.
	GC()->m_spNetwork = NewNetwork(spHub).Get();
	dynamic_cast<CNetworkCore*>(GC()->m_spNetwork.Get())->m_WaitHook = [this]() { m_Clock.Advance(0.25); };
	// An address that already has a port keeps it: the message must show 28001, with no 28000
	// appended.
	GC()->Command_Connect("127.0.0.1:28001");
	EXPECT_TRUE(ConsoleHas("Failed to connect to 127.0.0.1:28001"));
	EXPECT_EQ(GC()->m_lspClients.Len(), 0);
}

TEST_F(GameContextGame, AServerNamingPathsOutsideTheProgramIsRefused)
{
	// Each text is "game name;world path". The first two have a good name with a path that is
	// absolute or climbs out, the last two a good path with a name that climbs out or holds a
	// separator.
	for (const char* pInfo : {"Test;C:\\x\\", "Test;..\\x\\", "..;data\\", "a/b;data\\"})
	{
		SCOPED_TRACE(pInfo);
		const int Port = FreePort();
		ASSERT_GT(Port, 0);
		StartServer(Port);
		const char aData[] = "x";
		// This is set after StartServer, so that the server answers the connect with this text and
		// not with its own name and path.
		m_spServerGC->m_spNetwork->Server_SetConnectionInfo(pInfo, aData, 1);
		NewContext();
		GC()->m_spNetwork = NewNetwork(nullptr).Get();
		HookWaits(true);
		ConsoleBusyMode(true);
		GC()->Connect(1, CStr("127.0.0.1:%d", Port));
		// The part before the first semicolon is the name. The refusal reports the name even where
		// the path is at fault: "Test;C:\x\" gives "Game-type not available: Test".
		const std::string Name = CStr(pInfo).GetStrSep(";").Str();
		EXPECT_TRUE(ConsoleHas("Game-type not available: " + Name));
		EXPECT_EQ(GC()->m_lspClients.Len(), 0);
		// The refused path must not have been taken over, not even in part.
		EXPECT_STREQ(GC()->m_WorldPathRel.Str(), "data\\");
		Unhook();
		m_spGC = nullptr;
		m_spServerGC = nullptr;
	}
}

TEST_F(GameContextGame, TwoContextsConnectOverUDPOnTheLocalHost)
{
	const int Port = FreePort();
	ASSERT_GT(Port, 0);
	StartServer(Port);
	NewContext();
	GC()->m_spNetwork = NewNetwork(nullptr).Get();
	HookWaits(true);
	GC()->Command_Connect(CStr("127.0.0.1:%d", Port));
	EXPECT_TRUE(m_Log.Has("Connected..."));
	EXPECT_TRUE(m_Log.Has("        GameName: Test"));
	EXPECT_TRUE(m_Log.Has("        WorldPathes: data\\"));
	ASSERT_EQ(GC()->m_lspClients.Len(), 1);
	EXPECT_EQ(Client()->m_CreateMode, 1);
	// From here both sides are refreshed by hand, in turn. The bound of 2000 rounds, 20 s of test
	// time, makes a client that never gets in fail the check below instead of hanging the test.
	for (int i = 0; i < 2000 && Client()->GetState() != CWorld_Client::STATE_INGAME; i++)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
		m_Clock.Advance(0.01);
		m_spServerGC->Refresh();
		GC()->Refresh();
	}
	EXPECT_EQ(Client()->GetState(), CWorld_Client::STATE_INGAME);
	m_spGC = nullptr;
}

TEST_F(GameContextGame, AMapChangeLooksForTheWorldFile)
{
	NewContext();
	GC()->Command_ChangeMap("base", "0");
	ASSERT_TRUE(Server());
	EXPECT_STREQ(Server()->m_WorldName.GetFilenameNoExt().Str(), "base");
	ASSERT_EQ(GC()->m_lspClients.Len(), 1);

	// The file is looked for at every change, even to the map that is already running, so removing
	// it makes the same command fail.
	std::filesystem::remove(Data() + "WORLDS/base.XW");
	GC()->Command_ChangeMap("base", "0");
	EXPECT_TRUE(ConsoleHas("World doesn't exist: base.xw"));
	EXPECT_TRUE(m_Log.Has("World doesn't exist: base.xw"));
}

TEST_F(GameContextGame, AFileExceptionDuringAMapChangeMarksTheDataAndDisconnects)
{
	NewContext();
	GC()->Command_ChangeMap("base", "0");
	ASSERT_TRUE(Server());
	// The flag sits on the server object, so a first, good change is needed to create one.
	Server()->m_bThrowFileOnChange = true;
	GC()->Command_ChangeMap("base", "0");
	// Of the two low bits, 2 marks the data and 1 the program; a file exception sets only the
	// first of these.
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
	EXPECT_FALSE(GC()->m_spServer);
	EXPECT_EQ(GC()->m_lspClients.Len(), 0);
}

TEST_F(GameContextGame, ADisconnectUnmarksThePrecacheOfAllButResidentTextures)
{
	CTextureContext* pTC = m_Env.m_spTC;
	const int idA = pTC->AllocID(0, 0, "gc_a");
	const int idB = pTC->AllocID(0, 1, "gc_b");
	ASSERT_GT(idA, 0);
	ASSERT_GT(idB, 0);
	// Both textures start with the precache flag and differ only in the resident flag, so the
	// difference after the disconnect can come from nothing else.
	pTC->SetTextureParam(idA, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
	pTC->SetTextureParam(idB, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE | CTC_TXTIDFLAGS_RESIDENT);
	NewContext();
	GC()->Disconnect(true);
	EXPECT_EQ(pTC->GetTextureFlags(idA) & CTC_TXTIDFLAGS_PRECACHE, 0);
	EXPECT_EQ(pTC->GetTextureFlags(idB) & CTC_TXTIDFLAGS_PRECACHE, CTC_TXTIDFLAGS_PRECACHE);
}

// A network that can make no devices: no listen device, no client connection.
class CGCNoDeviceNetwork : public CNetworkCore
{
	MRTC_DECLARE;

public:
	CGCNoDeviceNetwork() { m_DeviceFactory = nullptr; }
};
// The class is registered under its name because the context creates its network from the class
// name in the NET_Context key.
MRTC_IMPLEMENT_DYNAMIC(CGCNoDeviceNetwork, CNetworkCore);

namespace
{
// The system environment names the network class for the length of a scope.
class CNetworkClassScope
{
	CRegistry* m_pEnv;

public:
	// The destructor deletes the key and does not restore an earlier value, so these scopes must
	// not be nested. The registry is not owned and has to outlive the scope.
	CNetworkClassScope(CRegistry* _pEnv, const char* _pClass) : m_pEnv(_pEnv) { m_pEnv->SetKey("NET_Context", _pClass); }
	~CNetworkClassScope() { m_pEnv->DeleteKey("NET_Context"); }
};
} // namespace

TEST_F(GameContextGame, ALocalServerWithoutAWorkingNetworkStillRuns)
{
	const struct
	{
		const char* m_pClass; // of the network
		int m_Device;
		const char* m_pLine;
		bool m_bNetwork;      // a network is kept
		bool m_bServerName;   // the server's name was made
	} lCases[] = {
		{"CWorldDataCore", 1, "(CGameContext::InitServer) No network", false, false},
		{"CGCNoDeviceNetwork", 1, "Failed to add UDP listen device.", true, true},
		{"CGCNoDeviceNetwork", 7, "Failed initializing TCP/IP server.", true, true}, // no such device
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pLine);
		// The scope covers InitServer, where the network is made. CWorldDataCore can be created by
		// name but is no network, so that case ends with none.
		CNetworkClassScope Net(m_System.m_pSystem->GetEnvironment(), Case.m_pClass);
		NewContext();
		// With USER gone, a SERVERNAME found afterwards must come from this InitServer. No player
		// name is left either, hence "Noname's server".
		GC()->m_spGameReg->DeleteKey("USER");
		GC()->InitServer(Case.m_Device, "0");
		EXPECT_TRUE(ConsoleHas(Case.m_pLine));
		ASSERT_TRUE(Server());
		EXPECT_EQ(bool(GC()->m_spNetwork), Case.m_bNetwork);
		const CRegistry* pUser = GC()->m_spGameReg->FindChild("USER");
		EXPECT_EQ(pUser && pUser->FindChild("SERVERNAME"), Case.m_bServerName);
		if (Case.m_bServerName)
		{
			EXPECT_STREQ(pUser->GetValue("SERVERNAME").Str(), "Noname's server");
		}
		// The local game goes on on that server.
		GC()->ChangeWorld("base", 0);
		GC()->InitLocalGame();
		EXPECT_EQ(GC()->m_lspClients.Len(), 1);
		m_spGC = nullptr;
	}
}

TEST_F(GameContextGame, ConnectRefusesASecondGameAndReportsAMissingNetworkOrConnection)
{
	NewContext();
	StartLocalGame();
	CGCTestClient* pLocal = Client();
	// The refusal must leave the running game alone: same client object, server still there.
	GC()->Connect(1, "127.0.0.1");
	EXPECT_TRUE(ConsoleHas("(CGameContext::Connect) Already connected."));
	ASSERT_EQ(GC()->m_lspClients.Len(), 1);
	EXPECT_EQ(Client(), pLocal);
	EXPECT_TRUE(Server());

	// No network can be made: the connect ends with no game at all.
	{
		CNetworkClassScope Net(m_System.m_pSystem->GetEnvironment(), "CWorldDataCore");
		NewContext();
		// The same failure is tried twice: Connect itself throws, while Command_Connect handles
		// the exception and leaves no client, server or network.
		EXPECT_THROW(GC()->Connect(1, "127.0.0.1"), CCException);
		GC()->Command_Connect("127.0.0.1");
		EXPECT_EQ(GC()->m_lspClients.Len(), 0);
		EXPECT_FALSE(GC()->m_spServer);
		EXPECT_FALSE(GC()->m_spNetwork);
	}
	// A network that opens no connection.
	{
		CNetworkClassScope Net(m_System.m_pSystem->GetEnvironment(), "CGCNoDeviceNetwork");
		NewContext();
		GC()->Command_Connect("127.0.0.1");
		EXPECT_TRUE(ConsoleHas("Failed to open connection."));
		EXPECT_EQ(GC()->m_lspClients.Len(), 0);
	}
}

TEST_F(GameContextGame, AnEngineExceptionDuringAMapChangeMarksTheProgramAndDisconnects)
{
	NewContext();
	GC()->Command_ChangeMap("base", "0");
	ASSERT_TRUE(Server());
	// The counterpart of the file exception: this one sets bit 1 and also writes a line to the
	// console and the log.
	Server()->m_bThrowOnChange = true;
	GC()->Command_ChangeMap("base", "0");
	EXPECT_TRUE(ConsoleHas("Corrupted app in CGameContext::Command_ChangeMap"));
	EXPECT_TRUE(m_Log.Has("Corrupted app in CGameContext::Command_ChangeMap"));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
	EXPECT_FALSE(GC()->m_spServer);
	EXPECT_EQ(GC()->m_lspClients.Len(), 0);
}

TEST_F(GameContextGame, ChangeWorldNeedsAServerAndPlaysTheDefaultCharacter)
{
	NewContext();
	EXPECT_THROW(GC()->ChangeWorld("base", 0), CCException);
	StartLocalGame();
	CRegistry* pVar = Server()->Registry_GetClientVar(0);
	ASSERT_TRUE(pVar);
	// A model other than the default is set first, so that the reset done by ChangeWorld can be
	// seen.
	pVar->SetKey("MODEL", "player_other");
	GC()->ChangeWorld("base", 0);
	EXPECT_STREQ(pVar->GetValue("MODEL").Str(), "player_quorvel0");
	EXPECT_TRUE(ConsoleHas("ChangeWorld: " + std::string(GC()->ResolveWorldFile("WORLDS\\base.XW").Str())));
	EXPECT_STREQ(GC()->m_LevelName.Str(), "base");
}

TEST_F(GameContextGame, ANewLocalGameReplacesTheClients)
{
	NewContext();
	Con("splitscreen 2");
	StartLocalGame();
	ASSERT_EQ(GC()->m_lspClients.Len(), 2);
	// Holding the old client keeps its memory in use. Otherwise the new client could get the same
	// address and the comparison below would mean nothing.
	TPtr<CGCTestClient> spOld = Client(0);
	GC()->InitLocalGame();
	ASSERT_EQ(GC()->m_lspClients.Len(), 2);
	EXPECT_NE(Client(0), spOld.Get());
	EXPECT_EQ(Client(1)->m_pCreateRef, static_cast<CWorld_Client*>(Client(0)));
}

TEST_F(GameContextGame, AGameWhoseClientClassMakesNoClientEndsTheConnect)
{
	const int Port = FreePort();
	ASSERT_GT(Port, 0);
	StartServer(Port);
	// The server plays a game whose registry names a class that is no world client.
	WriteText(Data() + "Other.xrg", GameRegistryText("CGCTestServer", "CWorldDataCore"));
	const char aData[] = "x";
	// Other.xrg exists by now, so the name is accepted and the connect gets as far as creating the
	// client, where the class turns out to be none.
	m_spServerGC->m_spNetwork->Server_SetConnectionInfo("Other;data\\", aData, 1);
	NewContext();
	GC()->m_spNetwork = NewNetwork(nullptr).Get();
	HookWaits(true);
	ConsoleBusyMode(true);
	// The exception is caught by hand because its message is checked, not just its type.
	try
	{
		GC()->Connect(1, CStr("127.0.0.1:%d", Port));
		ADD_FAILURE() << "the connect made a client of a class that is none";
	}
	catch (CCException& _Ex)
	{
		EXPECT_NE(std::string(_Ex.GetMessage()).find("Unable to create client-object."), std::string::npos);
	}
	EXPECT_EQ(GC()->m_lspClients.Len(), 0);
	// Through the console command the game ends in the set state.
	GC()->Command_Connect(CStr("127.0.0.1:%d", Port));
	EXPECT_EQ(GC()->m_lspClients.Len(), 0);
	EXPECT_FALSE(GC()->m_spNetwork);
	m_spGC = nullptr;
}

TEST_F(GameContextGame, AnAddressThatDoesNotParseFailsTheConnect)
{
	NewContext();
	TPtr<CNet_LoopbackHub> spHub = new CNet_LoopbackHub;
	// A port above 65535, an empty host and a first octet above 255. The message must repeat the
	// address exactly as it was given.
	for (const char* pAddress : {"127.0.0.1:99999", ":28000", "300.1.2.3:28000"})
	{
		SCOPED_TRACE(pAddress);
		GC()->m_spNetwork = NewNetwork(spHub).Get();
		dynamic_cast<CNetworkCore*>(GC()->m_spNetwork.Get())->m_WaitHook = [this]() { m_Clock.Advance(0.25); };
		ConsoleBusyMode(true);
		GC()->Connect(1, pAddress);
		EXPECT_TRUE(ConsoleHas(std::string("Failed to connect to ") + pAddress));
		EXPECT_EQ(GC()->m_lspClients.Len(), 0);
	}
}
