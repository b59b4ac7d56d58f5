// The game context's creation: the game registry's classes, the world paths, the game's
// files, the string tables and the order of the teardown.
#include "GameContextSupport.h"

#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"

using namespace NGameContextTest;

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
	EXPECT_EQ(GC()->m_Flags, 0x23);
	EXPECT_TRUE(m_Log.Has("Creating game server: CGCTestServer"));
	EXPECT_TRUE(m_Log.HasPart("ChangeWorld: "));
	EXPECT_TRUE(m_Log.Has("InitLocalGame..."));
	Frames(60);
	EXPECT_EQ(Client()->GetState(), CWorld_Client::STATE_INGAME);
	EXPECT_GT(Server()->m_nTicks, 0);
}

TEST_F(GameContextCreate, TheDefaultClassesAreNotConcrete)
{
	WriteText(Data() + "Test.xrg", GameRegistryText(nullptr, nullptr, nullptr));
	NewContext();
	EXPECT_TRUE(ConsoleHas("Unable to create client-game 'CWClientGame', GUI unavailable."));
	EXPECT_FALSE(GC()->m_spFrontEnd);
	std::string Message;
	EXPECT_EQ(NServerTest::OperationOf([&] { GC()->InitServer(0, ""); }, &Message), "InitServer");
	EXPECT_EQ(Message, "Unable to create server-object.");
	GC()->m_ServerClass = "CGCTestServer";
	GC()->InitServer(0, "");
	EXPECT_EQ(NServerTest::OperationOf([&] { GC()->CreateLocalClient(false); }, &Message), "CreateLocalClient");
	EXPECT_EQ(Message, "Unable to create client-object.");
}

TEST_F(GameContextCreate, WithoutAResourceClassTheGameIsNotSetAndItsRegistryGoes)
{
	WriteText(Data() + "Test.xrg", "*SERVERCLASS CGCTestServer\n");
	m_spGC = new CGameContext;
	EXPECT_FALSE(GC()->SetGame("data\\", "Test"));
	EXPECT_FALSE(GC()->m_spWData);
	EXPECT_FALSE(m_System.m_pSystem->GetRegistry()->Find("Test"));
	EXPECT_EQ(NTestSupport::MessageOf([&] { GC()->Create("data\\", "Test"); }), "Failed to initialize game 'Test' at data\\");
}

TEST_F(GameContextCreate, WorldPathsWithoutAPieceRaise)
{
	m_spGC = new CGameContext;
	std::string Message;
	EXPECT_EQ(NServerTest::OperationOf([&] { GC()->SetGame(";;", "Test"); }, &Message), "Create");
	EXPECT_EQ(Message, "WORLDPATH did not contain a path.");
}

TEST_F(GameContextCreate, WorldPathsEndInASeparatorAndRelativePiecesGetTheProgramFolder)
{
	WriteText(m_Temp.m_Path + "/b/Test.xrg", GameRegistryText());
	m_spGC = new CGameContext;
	ASSERT_TRUE(GC()->SetGame("a;b\\", "Test"));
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
	WriteText(m_Temp.m_Path + "/A/Test.xrg", GameRegistryText());
	WriteText(m_Temp.m_Path + "/A/f.txt", "a");
	WriteText(m_Temp.m_Path + "/B/f.txt", "b");
	m_spGC = new CGameContext;
	ASSERT_TRUE(GC()->SetGame("A/;B/", "Test"));
	const std::string Exe = m_Temp.m_Path + "/";
	EXPECT_EQ(std::string(GC()->ResolveWorldFile("f.txt").Str()), Exe + "B/f.txt");
	EXPECT_EQ(std::string(GC()->ResolveWorldFile("none.txt").Str()), Exe + "A/none.txt");
}

TEST_F(GameContextCreate, TheSameGameInOtherCaseChangesNothing)
{
	NewContext("data\\", "Test");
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
		Compiled.Write_XCR((Data() + "Packed.XCR").c_str());
	}
	WriteText(Data() + "Test.xrg", GameRegistryText() + "*STRINGTABLES \"Text.xrg;Packed.xrg\"\n");
	NewContext();
	CRegistry* pTables = m_System.m_pSystem->GetRegistry()->Find("STRINGTABLES");
	ASSERT_TRUE(pTables);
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
		const int i = m_Log.m_spLog->Find(pStep);
		EXPECT_GT(i, Last) << pStep;
		Last = i;
	}
}
