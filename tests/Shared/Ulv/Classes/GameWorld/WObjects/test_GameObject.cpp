// The game-mode object: its keys and link flag, chat echoed to the clients (as text
// only, whatever quotes it holds), the change-world request, and the settings entity
// that hands its keys to the game object.
#include "ServerNetSupport.h"

#include "Misc/MRegistry.h"
#include "WObjects/WObj_Game.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using NServerTest::At;
typedef std::vector<std::string> CLines;

class GameObject : public NServerTest::ServerWorld
{
public:
	int Game()
	{
		const int iGame = S()->Object_Create_3("Game", At(0, 0, 0));
		EXPECT_GT(iGame, 0);
		S()->Object_SetName(iGame, "__GAMECONTROL__");
		return iGame;
	}
	CWObject_Game* G(int _iObj) { return dynamic_cast<CWObject_Game*>(S()->Object_Get(_iObj)); }
	static void Key(CWObject* _pObj, const char* _pName, const char* _pValue)
	{
		spCRegistry spKey = new CRegistry_Dynamic;
		spKey->SetThisKey(_pName, _pValue);
		_pObj->OnEvalKey(spKey);
	}
	// Message 21 from player 2 with _Size bytes of _pText as data.
	mint Say(int _iGame, const char* _pText, int _Size)
	{
		return S()->Message_SendToObject(
			CWObject_Message(OBJMSG_GAME_SAY, 2, 0, -1, 0, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0),
				const_cast<char*>(_pText), _Size),
			_iGame);
	}
};

const std::string Warning = "\xA7" "cf80WARNING: ";
} // namespace

TEST_F(GameObject, KeysAndTheLinkFlag)
{
	const int iGame = Game();
	CWObject_Game* pGame = G(iGame);
	ASSERT_TRUE(pGame);
	EXPECT_TRUE(pGame->m_ClientFlags & CWO_CLIENTFLAGS_LINKINFINITE);
	EXPECT_TRUE(pGame->m_DirtyMask & 0x1);
	EXPECT_EQ(pGame->m_GameMenu.Len(), 0);
	// Only the exact name is the game's own key; any other goes to the base keys.
	Key(pGame, "gamemenu", "Lower");
	EXPECT_EQ(pGame->m_GameMenu.Len(), 0);
	Key(pGame, "GAMEMENU", "Menu_Deathmatch");
	EXPECT_EQ(std::string(pGame->m_GameMenu.Str()), "Menu_Deathmatch");
	Key(pGame, "ORIGIN", "1 2 3");
	EXPECT_EQ(pGame->m_LinkedPos.GetRow(3), CVec3Dfp32(1, 2, 3));
}

TEST_F(GameObject, ChatIsEchoedAndTheRequestsAnswerZero)
{
	const int iGame = Game();
	// The first data-size characters reach every client; the base's answer stays.
	const struct
	{
		const char* m_pText;
		int m_Size;
		const char* m_pEcho;
	} lCases[] = {{"Hello world", 5, "-1 Hello"}, {"Hello world", 1, "-1 H"}, {"Hi", 40, "-1 Hi"}};
	for (const auto& Case : lCases)
	{
		S()->m_lConsoleTexts.clear();
		EXPECT_EQ(Say(iGame, Case.m_pText, Case.m_Size), 0);
		EXPECT_EQ(S()->m_lConsoleTexts, CLines {Case.m_pEcho}) << Case.m_Size;
	}
	// A change-world request is not the base's to handle.
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(0x8A, 1, 2, 3), iGame), 0);
	EXPECT_EQ(G(iGame)->OnChangeWorldRequest(1, 2, 3), 0);
}

TEST_F(GameObject, SettingsGoToTheGameObject)
{
	const int iGame = Game();
	spCRegistry spKeys = new CRegistry_Dynamic;
	spKeys->AddKey("CLASSNAME", "Game_Settings");
	spKeys->AddKey("ORIGIN", "10 20 30");
	spKeys->AddKey("GAMEMENU", "Menu_Coop");
	const int iSettings = S()->Object_Create_2(spKeys);
	ASSERT_GT(iSettings, 0);
	EXPECT_EQ(G(iGame)->m_LinkedPos.GetRow(3), CVec3Dfp32(10, 20, 30));
	EXPECT_EQ(std::string(G(iGame)->m_GameMenu.Str()), "Menu_Coop");
	EXPECT_EQ(S()->Object_Get(iSettings)->m_LinkedPos.GetRow(3), CVec3Dfp32(0, 0, 0));
	EXPECT_FALSE(m_Con.Has(Warning + "(CWObject_Game_Settings::OnEvalKey) No game object."));
}

TEST_F(GameObject, SettingsWithoutAGameObjectWarn)
{
	const int iSettings = S()->Object_Create_3("Game_Settings", At(0, 0, 0));
	ASSERT_GT(iSettings, 0);
	CWObject* pSettings = S()->Object_Get(iSettings);
	const std::string KeyWarning = Warning + "(CWObject_Game_Settings::OnEvalKey) No game object.";
	const std::string FinishWarning = Warning + "(CWObject_Game_Settings::OnFinishEvalKeys) No game object.";
	m_Con.m_lLines.clear();
	Key(pSettings, "ORIGIN", "10 20 30");
	Key(pSettings, "GAMEMENU", "Menu");
	pSettings->OnFinishEvalKeys();
	EXPECT_EQ(m_Con.m_lLines, (CLines {KeyWarning, KeyWarning, FinishWarning}));
	EXPECT_EQ(pSettings->m_LinkedPos.GetRow(3), CVec3Dfp32(0, 0, 0));
	// A settings entity named as the game object is none: it does not hand keys to
	// itself.
	S()->Object_SetName(iSettings, "__GAMECONTROL__");
	m_Con.m_lLines.clear();
	Key(pSettings, "GAMEMENU", "Menu");
	EXPECT_EQ(m_Con.m_lLines, CLines {KeyWarning});
}

// Chat with a quote and ";" reaches each connected client as the text of an echo:
// the client prints it and runs nothing of it.
class GameObjectNet : public NServerTest::ServerNet
{
};

TEST_F(GameObjectNet, ChatWithQuotesIsOnlyEchoedOnEveryClient)
{
	const int iGame = N()->Object_Create_3("Game", At(0, 0, 0));
	ASSERT_GT(iGame, 0);
	std::vector<TPtr<NServerTest::CPrecacheClient>> lspClients;
	std::vector<NServerTest::CPrecacheClient*> lpClients;
	for (int i = 0; i < 2; i++)
	{
		lspClients.push_back(NewLocalClient(i));
		lpClients.push_back(lspClients.back());
		ASSERT_EQ(N()->Client_ConnectLocal(lspClients.back()), i);
	}
	ASSERT_TRUE(PumpInGame(lpClients));
	for (NServerTest::CPrecacheClient* pClient : lpClients)
		pClient->m_lCommands.clear();

	const char* pText = "hi\"); cl_quit(\"x";
	N()->Message_SendToObject(CWObject_Message(OBJMSG_GAME_SAY, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0),
								  const_cast<char*>(pText), int(strlen(pText))),
		iGame);
	m_Con.m_lLines.clear();
	Pump(lpClients, 1);
	for (NServerTest::CPrecacheClient* pClient : lpClients)
		EXPECT_EQ(pClient->m_lCommands, CLines {"echo(\"hi\\\"); cl_quit(\\\"x\")"});
	// Each client's console printed the text as written, and ran nothing else.
	EXPECT_EQ(m_Con.m_lLines, (CLines {pText, pText}));
	for (NServerTest::CPrecacheClient* pClient : lpClients)
		EXPECT_NE(pClient->GetState(), 0);
}
