// The game context's creation: the game registry's classes, the world paths, the game's
// files, the string tables and the order of the teardown.
#include "GameContextSupport.h"

#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"
#include "MWnd.h"
#include "Sound/MSoundContext.h"
#include "MRTC_ObjectManager.h"

#include <filesystem>

using namespace NGameContextTest;

// A front end whose creation fails.
class CGCFailingFrontEnd : public CWFrontEnd
{
	// The game registry names a front end by string, so the class needs this declaration and the
	// macro below the class to be creatable from the text "CGCFailingFrontEnd".
	MRTC_DECLARE;

public:
	void Create(CWFrontEndOwner*, CReferenceCount*, CSoundContext*, CStr) override
	{
		// The object itself can be made and only its start fails. That leads the context to its
		// "Failure initializing" message instead of the "Unable to create" one for a class that
		// yields no object.
		ThrowError("Create", "The front end cannot start.");
	}
};
MRTC_IMPLEMENT_DYNAMIC(CGCFailingFrontEnd, CWFrontEnd);

namespace
{
class GameContextCreate : public GameContextTest
{
};
} // namespace

TEST_F(GameContextCreate, ConcreteClassesStartALocalGameOnACompiledWorld)
{
	NewContext();
	ASSERT_TRUE(FrontEnd());
	EXPECT_EQ(FrontEnd()->m_lMenus.size(), 0u);
	StartLocalGame();
	ASSERT_TRUE(Server());
	ASSERT_EQ(GC()->m_lspClients.Len(), 1);
	// An exact comparison: 0x23 is 0x20 + 0x02 + 0x01, so one flag more or less fails here. 0x20
	// is the bit that stands for a game being set.
	EXPECT_EQ(GC()->m_Flags, 0x23);
	EXPECT_TRUE(m_Log.Has("Creating game server: CGCTestServer"));
	EXPECT_TRUE(m_Log.HasPart("ChangeWorld: "));
	EXPECT_TRUE(m_Log.Has("InitLocalGame..."));
	// The client is not yet in game when the local game has just been started; it receives its
	// world over the following frames.
	Frames(60);
	EXPECT_EQ(Client()->GetState(), CWorld_Client::STATE_INGAME);
	EXPECT_GT(Server()->m_nTicks, 0);
}

TEST_F(GameContextCreate, TheDefaultClassesAreNotConcrete)
{
	// No server, client or front end class is named, so the context falls back on its defaults.
	// The file has to be in place before NewContext, which reads it while setting the game.
	WriteText(Data() + "Test.xrg", GameRegistryText(nullptr, nullptr, nullptr));
	NewContext();
	EXPECT_TRUE(ConsoleHas("Unable to create client-game 'CWClientGame', GUI unavailable."));
	EXPECT_FALSE(GC()->m_spFrontEnd);
	// OperationOf hands back the operation name of the raised exception and fills Message with its
	// text.
	std::string Message;
	EXPECT_EQ(NServerTest::OperationOf([&] { GC()->InitServer(0, ""); }, &Message), "InitServer");
	EXPECT_EQ(Message, "Unable to create server-object.");
	// Only the server class is replaced by hand. InitServer then succeeds, and the next failure
	// can come only from the client class, which is still the default.
	GC()->m_ServerClass = "CGCTestServer";
	GC()->InitServer(0, "");
	EXPECT_EQ(NServerTest::OperationOf([&] { GC()->CreateLocalClient(false); }, &Message), "CreateLocalClient");
	EXPECT_EQ(Message, "Unable to create client-object.");
}

TEST_F(GameContextCreate, WithoutAResourceClassTheGameIsNotSetAndItsRegistryGoes)
{
	// The text has a server class but no RESOURCECLASS, without which no world data can be made.
	// SetGame reports this by returning false.
	WriteText(Data() + "Test.xrg", "*SERVERCLASS CGCTestServer\n");
	m_spGC = new CGameContext;
	EXPECT_FALSE(GC()->SetGame("data\\", "Test"));
	EXPECT_FALSE(GC()->m_spWData);
	// A game's registry hangs below the system registry under the game's name, and a failed
	// SetGame must take it out again.
	EXPECT_FALSE(m_System.m_pSystem->GetRegistry()->Find("Test"));
	// Create turns the same failure into an exception, where SetGame only returns false.
	EXPECT_EQ(NTestSupport::MessageOf([&] { GC()->Create("data\\", "Test"); }), "Failed to initialize game 'Test' at data\\");
}

TEST_F(GameContextCreate, WorldPathsWithoutAPieceRaise)
{
	m_spGC = new CGameContext;
	std::string Message;
	// The expected operation is "Create", though SetGame is called: the name belongs to the code
	// that raises, further down the call.
	EXPECT_EQ(NServerTest::OperationOf([&] { GC()->SetGame(";;", "Test"); }, &Message), "Create");
	EXPECT_EQ(Message, "WORLDPATH did not contain a path.");
}

TEST_F(GameContextCreate, WorldPathsEndInASeparatorAndRelativePiecesGetTheProgramFolder)
{
	// Only folder b holds the game file, so SetGame has to look past the first piece of "a;b\" to
	// find it.
	WriteText(m_Temp.m_Path + "/b/Test.xrg", GameRegistryText());
	m_spGC = new CGameContext;
	ASSERT_TRUE(GC()->SetGame("a;b\\", "Test"));
	// Piece a gains a backslash, while b, which already ends in one, does not get a second.
	EXPECT_STREQ(GC()->m_WorldPathRel.Str(), "a\\;b\\");
	const std::string Exe = m_Temp.m_Path + "/";
	EXPECT_EQ(std::string(GC()->m_WorldPath.Str()), Exe + "a\\;" + Exe + "b\\");
	EXPECT_STREQ(GC()->m_spGameReg->GetValue("WORLDPATHREL").Str(), "a\\;b\\");
	// An absolute piece is kept as it is.
	const std::string Abs = m_Temp.m_Path + "/b/";
	ASSERT_TRUE(GC()->SetGame(Abs.c_str(), "Test"));
	EXPECT_EQ(std::string(GC()->m_WorldPath.Str()), Abs);
}

TEST_F(GameContextCreate, TheNewestPathHoldingAFileResolvesIt)
{
	// The game file lies in A alone and f.txt in both folders, so the order of the search decides
	// which f.txt is found.
	WriteText(m_Temp.m_Path + "/A/Test.xrg", GameRegistryText());
	WriteText(m_Temp.m_Path + "/A/f.txt", "a");
	WriteText(m_Temp.m_Path + "/B/f.txt", "b");
	m_spGC = new CGameContext;
	ASSERT_TRUE(GC()->SetGame("A/;B/", "Test"));
	const std::string Exe = m_Temp.m_Path + "/";
	// The path listed last wins. A file found in none of them still resolves, to a name below the
	// first path, so a non-empty result does not prove that the file exists.
	EXPECT_EQ(std::string(GC()->ResolveWorldFile("f.txt").Str()), Exe + "B/f.txt");
	EXPECT_EQ(std::string(GC()->ResolveWorldFile("none.txt").Str()), Exe + "A/none.txt");
}

TEST_F(GameContextCreate, TheSameGameInOtherCaseChangesNothing)
{
	NewContext("data\\", "Test");
	// The addresses are kept to show that the second SetGame builds nothing anew. Paths and name
	// are compared without case, and the stored name keeps its first spelling.
	CRegistry* pReg = GC()->m_spGameReg;
	CWorldData* pWData = GC()->m_spWData;
	EXPECT_TRUE(GC()->SetGame("DATA\\", "TEST"));
	EXPECT_EQ(GC()->m_spGameReg.Get(), pReg);
	EXPECT_EQ(GC()->m_spWData.Get(), pWData);
	EXPECT_STREQ(GC()->m_GameName.Str(), "Test");
}

TEST_F(GameContextCreate, StringTablesFromCompiledAndTextFilesFollowTheDynamicTable)
{
	// One table as text, one compiled next to its text name.
	WriteText(Data() + "Text.xrg", "*TEXTKEY one\n");
	{
		spCRegistry spRoot = new CRegistry_Dynamic;
		spRoot->AddKey("COMPILEDKEY", "two");
		CRegistryCompiled Compiled;
		Compiled.Compile(spRoot);
		// The file is written as Packed.XCR while the table list below says Packed.xrg, so the
		// loader must find the compiled file by its base name.
		Compiled.Write_XCR((Data() + "Packed.XCR").c_str());
	}
	WriteText(Data() + "Test.xrg", GameRegistryText() + "*STRINGTABLES \"Text.xrg;Packed.xrg\"\n");
	NewContext();
	CRegistry* pTables = m_System.m_pSystem->GetRegistry()->Find("STRINGTABLES");
	ASSERT_TRUE(pTables);
	// Three children: DYNAMIC, which comes first, then one key from each file in the order of the
	// list.
	ASSERT_EQ(pTables->GetNumChildren(), 3);
	EXPECT_STREQ(pTables->GetChild(0)->GetThisName().Str(), "DYNAMIC");
	EXPECT_STREQ(pTables->GetChild(1)->GetThisName().Str(), "TEXTKEY");
	EXPECT_STREQ(pTables->GetChild(2)->GetThisName().Str(), "COMPILEDKEY");
	EXPECT_STREQ(pTables->GetChild(2)->GetThisValue().Str(), "two");
	EXPECT_EQ(GC()->m_lspStringTables.Len(), 1);
}

TEST_F(GameContextCreate, TeardownLogsItsStepsInOrder)
{
	NewContext();
	StartLocalGame();
	// Lines logged during the start are dropped, so that each Find below can match only a line of
	// the teardown.
	m_Log.Clear();
	m_spGC = nullptr;
	const char* const lSteps[] = {
		"(CGameContext::~CGameContext) Begin",
		"(CGameContext::Con_Disconnect) Destroying client...",
		"(CGameContext::Con_Disconnect) Destroying server...",
		"(CGameContext::~CGameContext) Destroying frontend...",
		"(CGameContext::~CGameContext) Destroying worlddata...",
		"(CGameContext::~CGameContext) Destroying game...",
		"(CGameContext::~CGameContext) Removing console...",
		"(CGameContext::~CGameContext) Destroying string tables...",
		"(CGameContext::~CGameContext) Done",
	};
	int Last = -1;
	for (const char* pStep : lSteps)
	{
		// Find gives the line's index, negative when there is none. As Last starts at -1, a
		// missing step fails just as one out of order does.
		const int i = m_Log.m_spLog->Find(pStep);
		EXPECT_GT(i, Last) << pStep;
		Last = i;
	}
}

TEST_F(GameContextCreate, CreationNeedsTheSystemAndANetworkClassIsCheckedByType)
{
	MRTC_GetObjectManager()->UnregisterObject(m_System.m_spSystem, "SYSTEM");
	m_spGC = new CGameContext;
	std::string Message;
	// The outcome is stored and checked only after the system is registered again, so a failed
	// expectation cannot leave the later steps without a system object.
	const std::string Operation = NServerTest::OperationOf([&] { GC()->Create("data\\", "Test"); }, &Message);
	MRTC_GetObjectManager()->RegisterObject(m_System.m_spSystem, "SYSTEM");
	EXPECT_EQ(Operation, "Create");
	EXPECT_EQ(Message, "No system object available.");

	// A network class that makes no network leaves the context without one.
	m_System.m_pSystem->m_spEnv->SetKey("NET_Context", "CWorldDataCore");
	NewContext();
	EXPECT_FALSE(GC()->m_spNetwork);
	EXPECT_TRUE(GC()->m_spFrontEnd);
	m_System.m_pSystem->m_spEnv->DeleteKey("NET_Context");
}

TEST_F(GameContextCreate, GameNamesThatAreNoPlainFileNameAreRefused)
{
	NewContext();
	// The name becomes part of a file name, so separators, a drive colon and the two dot folders
	// are refused before any file is looked for.
	for (const char* pName : {"a/b", "a\\b", "c:x", "..", "."})
	{
		m_Env.m_lConsole.clear();
		EXPECT_FALSE(GC()->SetGame("data\\", pName)) << pName;
		EXPECT_TRUE(ConsoleHas(std::string("(CGameContext::SetGame) Invalid game name '") + pName + "'")) << pName;
	}
	// The empty string is no valid name here, yet SetGame("", "") succeeds elsewhere in these
	// tests: that call asks for no game at all.
	EXPECT_FALSE(CGameContext::IsSafeGameName(""));
	// Empty pieces of a path list are passed over.
	EXPECT_TRUE(CGameContext::IsSafeWorldPaths("data\\;;more\\", true));
	// Skipping the empty pieces must not end the check early; the ".." in the last piece still
	// refuses the whole list.
	EXPECT_FALSE(CGameContext::IsSafeWorldPaths(";;..\\x", true));
}

TEST_F(GameContextCreate, AGameThatCannotBeSetGivesTheOldOneBack)
{
	NewContext();
	m_Log.Clear();
	// False means that the new game was not set. The context is not left empty: name, paths and
	// registry are those of the old game again.
	EXPECT_FALSE(GC()->SafeSetGame("data\\", "Missing"));
	EXPECT_TRUE(m_Log.Has("(CGameContext::SafeSetGame) Failed to set game Missing at data\\"));
	EXPECT_STREQ(GC()->m_GameName.Str(), "Test");
	EXPECT_STREQ(GC()->m_WorldPathRel.Str(), "data\\");
	ASSERT_TRUE(GC()->m_spGameReg);
	EXPECT_FALSE(m_System.m_pSystem->GetRegistry()->Find("Missing"));

	// When the old game is gone too, the failure is raised.
	m_System.m_pSystem->GetRegistry()->DeleteDir("Test");
	std::filesystem::remove(Data() + "Test.xrg");
	std::string Message;
	EXPECT_EQ(NServerTest::OperationOf([&] { GC()->SafeSetGame("data\\", "Missing"); }, &Message), "SafeSetGame");
	EXPECT_EQ(Message, "Failed to restore old game.");
}

TEST_F(GameContextCreate, AKeyValueGameFileAndThePlayersOwnSettings)
{
	// There is no Cfg.xrg, so the game is read from the key=value file. User.cfg ends up under the
	// USER key, and GAMENAME, which neither file holds, is added by SetGame.
	WriteText(Data() + "Cfg.cfg", "RESOURCECLASS=CWorldDataCore\nSERVERCLASS=CGCTestServer\n");
	WriteText(Data() + "User.cfg", "NAME=Kim\n");
	WriteText(Data() + "Text.xrg", "*TEXTKEY one\n");
	m_spGC = new CGameContext;
	ASSERT_TRUE(GC()->SetGame("data\\", "Cfg"));
	EXPECT_STREQ(GC()->m_ServerClass.Str(), "CGCTestServer");
	ASSERT_TRUE(GC()->m_spGameReg->Find("USER"));
	EXPECT_STREQ(GC()->m_spGameReg->Find("USER")->GetValue("NAME").Str(), "Kim");
	EXPECT_STREQ(GC()->m_spGameReg->GetValue("GAMENAME").Str(), "Cfg");

	// Empty names in the table list are passed over.
	GC()->CreateStringTables(";Text.xrg;;");
	CRegistry* pTables = m_System.m_pSystem->GetRegistry()->Find("STRINGTABLES");
	ASSERT_TRUE(pTables);
	// DYNAMIC and TEXTKEY; the three empty pieces around Text.xrg add no child.
	ASSERT_EQ(pTables->GetNumChildren(), 2);
	EXPECT_STREQ(pTables->GetChild(1)->GetThisName().Str(), "TEXTKEY");

	// Without world paths a file resolves to nothing; the folder of a resolved file.
	EXPECT_STREQ(GC()->ResolveWorldPath("WORLDS\\base.XW").Str(), (m_Temp.m_Path + "/data\\WORLDS\\").c_str());
	// Empty arguments drop the game and its paths. With no first path to fall back on, a file
	// resolves to an empty string.
	ASSERT_TRUE(GC()->SetGame("", ""));
	EXPECT_EQ(GC()->ResolveWorldFile("User.cfg").Len(), 0);
}

TEST_F(GameContextCreate, VolumesSoundAndTheInputTarget)
{
	NewContext();
	EXPECT_FALSE(GC()->HasInputTarget()); // no window, no client
	// A window alone is enough, without a client. It is taken away again so that the later answer
	// depends on the client only.
	FrontEnd()->m_spWindow = new CMWnd;
	EXPECT_TRUE(GC()->HasInputTarget());
	FrontEnd()->m_spWindow = nullptr;
	StartLocalGame();
	ASSERT_TRUE(Client());
	EXPECT_EQ(GC()->HasInputTarget(), Client()->Client_IsInputTarget());

	// The context keeps all four volumes, and the first three also reach the client's channels 0
	// to 2.
	GC()->Sound_SetVolumes(0.1f, 0.2f, 0.3f, 0.4f);
	EXPECT_EQ(GC()->m_Volumes[0], 0.1f);
	EXPECT_EQ(GC()->m_Volumes[3], 0.4f);
	EXPECT_EQ(Client()->m_lChannelVolume[0], 0.1f);
	EXPECT_EQ(Client()->m_lChannelVolume[1], 0.2f);
	EXPECT_EQ(Client()->m_lChannelVolume[2], 0.3f);

	// Taking the sound context away must reach the running client too, or it would go on using the
	// one the context gave up.
	GC()->SetSoundContext(nullptr);
	EXPECT_FALSE(GC()->m_spSoundContext);
	EXPECT_EQ(Client()->Sound_GetSoundContext(), nullptr);
}

TEST_F(GameContextCreate, AFrontEndThatFailsToStartLeavesTheGameWithoutAGui)
{
	// Server and client classes are the working ones, so what goes wrong comes from the front end
	// alone.
	WriteText(Data() + "Test.xrg", GameRegistryText("CGCTestServer", "CGCTestClient", "CGCFailingFrontEnd"));
	NewContext();
	EXPECT_TRUE(ConsoleHas("Failure initializing client-game 'CGCFailingFrontEnd', GUI unavailable."));
	EXPECT_FALSE(GC()->m_spFrontEnd);
	EXPECT_TRUE(GC()->m_Flags & 0x20); // the game itself is set
	// Another attempt fails the same way, with false and no exception reaching the caller.
	EXPECT_FALSE(GC()->CreateFrontEnd());
}
