// The profile-name text and the game-start buttons over a temporary content folder.
#include "GuiTestSupport.h"

#include "MWinCtrlMod_Lists.h"
#include "WDataCore.h"
#include "WMapData.h"

#include "Misc/MRegistry.h"

#include <filesystem>
#include <fstream>

using namespace NGuiTest;
namespace fs = std::filesystem;

namespace
{
// Records the level commands the resume button runs, as "name arg".
class CLevelCommands : public CConsoleClient
{
public:
	// Entries stay in call order and the tests compare the whole list, so it has to be cleared
	// before each press that is checked on its own.
	std::vector<std::string> m_lRun;
	void Register(CParser& _Parser) override
	{
		// The parser hands over the string argument without its quotes, so the command loadgame
		// "Newest" is recorded as loadgame Newest.
		_Parser.RegCommand("loadgame<str_expr>", &CLevelCommands::Load, eCallType_Args, 0);
		_Parser.RegCommand("restartlevel<i_expr>", &CLevelCommands::Restart, eCallType_Args, 0);
	}
	void Load(const CScriptArgs& _Args, NumStrValue&) { m_lRun.push_back(std::string("loadgame ") + _Args.GetStr(0).Str()); }
	void Restart(const CScriptArgs& _Args, NumStrValue&) { m_lRun.push_back("restartlevel " + std::to_string(_Args.GetInt(0))); }
};

// SetUp builds an empty data folder, a world registry pointing at it and map data on top, then
// lets the probe window answer with that map data. Build puts the widgets under a probe as their
// root. Tests change the folder or the answers and mostly run Init again before they press.
class GuiGameStart : public GuiTest
{
protected:
	NTestSupport::CTempFolder m_Folder;
	std::string m_Data;
	spCRegistry m_spWorldReg;
	TPtr<CWorldDataCore> m_spWData;
	// The probe's answer holds only the address as an integer, so this reference must keep the map
	// data alive for as long as a widget may ask for it.
	spCMapData m_spMapData;
	// Owns the window tree. The plain pointers that Build and FindItem give out are good only
	// until the next Build or TearDown.
	TPtr<CMWnd> m_spRoot;

	void SetUp() override
	{
		GuiTest::SetUp();
		// The trailing slash is needed because tests append relative names such as "SAVE/PLAYER3"
		// by plain string concatenation.
		m_Data = m_Folder.m_Path + "/data/";
		fs::create_directories(m_Data);
		m_spWorldReg = new CRegistry_Dynamic;
		m_spWorldReg->AddKey("WORLDPATH", m_Data.c_str());
		m_spWData = new CWorldDataCore;
		m_spWData->Create(m_spWorldReg, 0);
		m_spMapData = new CMapData;
		m_spMapData->Create(spCWorldData(m_spWData.Get()));
		// The answer table is reached through the class and shared by every probe window, which is
		// why TearDown has to empty it before another test runs.
		CMWnd_GuiProbe::Answers()[GUIMSG_GETMAPDATA] = mint(m_spMapData.Get());
	}
	void TearDown() override
	{
		// The windows go first, while the answers and the base fixture's environment still exist.
		m_spRoot = nullptr;
		CMWnd_GuiProbe::Answers().clear();
		GuiTest::TearDown();
	}
	// Creates a small file below the data folder along with its parent folders. With _Seconds at 0
	// the file keeps the time of its creation; other values give a fixed order of age that does
	// not depend on how fast the test runs.
	void Touch(const std::string& _Rel, int64 _Seconds = 0)
	{
		const fs::path Path = fs::path(m_Data) / _Rel;
		fs::create_directories(Path.parent_path());
		// The temporary stream closes at the end of this statement, so the write is finished
		// before the time is set below and cannot change it afterwards.
		std::ofstream(Path) << "x";
		if (_Seconds)
		{
			CFileInfo Info = CDiskUtil::FileTimeGet(Path.string().c_str());
			// Only the differences matter: files touched with 10 and 20 end up 100000000 units
			// apart, the second one newer. The sum is formed in 64 bits, as the base alone does
			// not fit in 32.
			Info.m_TimeLastWrite = Info.m_TimeLastAccess = (int64(13000000000) + _Seconds) * 10000000;
			CDiskUtil::FileTimeSet(Path.string().c_str(), Info);
		}
	}
	// _Children must hold complete *WINDOW blocks, each ending in a newline, because the root's
	// closing brace is appended directly after them.
	CMWnd* Build(const std::string& _Children)
	{
		m_spRoot = Make("*WINDOW Main\n{\n*CLASSNAME GuiProbe\n*RGN \"0,0,640,480\"\n" + _Children + "}\n", "Main");
		return m_spRoot;
	}
	// Calls the handler directly with the window's own name in the message, so neither focus nor
	// real input is involved. The result is the handler's: the refusing buttons in these tests
	// give 0.
	mint Press(CMWnd* _pWnd)
	{
		CMWnd_Message Msg(WMSG_PRESSED, _pWnd->m_ID.Str(), 0, 0);
		return _pWnd->OnPress(&Msg);
	}
	std::string Text(CMWnd* _pWnd) { return TextOf(_pWnd); }
};

// The limit of 5 applies to text passing through SetText. The numbered default made by Init may be
// longer, as PLAYER0 with its seven characters shows.
const char* const g_pName = "*WINDOW Name\n{\n*CLASSNAME K7Text_ProfileName\n*RGN \"0,0,200,20\"\n*TEXT PLAYER\n*MAXCHARS 5\n}\n";
} // namespace

TEST_F(GuiGameStart, TheProfileNameTakesTheNextFreeNumberAndCleansWhatIsTyped)
{
	CMWnd* pRoot = Build(g_pName);
	CMWnd* pName = pRoot->FindItem("Name");
	ASSERT_TRUE(dynamic_cast<CMWnd_K7Text_ProfileName*>(pName));
	EXPECT_EQ(Init(pName), 1);
	EXPECT_EQ(Text(pName), "PLAYER0");
	// The next number is one above the highest in use, not the first gap: 0 and 3 give 4. Other12
	// has a different stem and does not count.
	for (const char* p : {"PLAYER0", "PLAYER3", "Other12"})
		fs::create_directories(m_Data + "SAVE/" + p);
	// Writing the member goes round SetText and its cleaning, which puts back the bare stem for
	// Init to number again.
	dynamic_cast<CMWnd_Text*>(pName)->m_Text = "PLAYER";
	Init(pName);
	EXPECT_EQ(Text(pName), "PLAYER4");
	// The first key replaces the default; erasing leaves nothing.
	CMWnd_Text* pText = dynamic_cast<CMWnd_Text*>(pName);
	pText->SetText("PLAYER4a");
	EXPECT_EQ(Text(pName), "a");
	pText->SetText("");
	EXPECT_EQ(Text(pName), "");
	// Leading and trailing blanks are dropped, an inner space or any other character outside A-Z,
	// a-z and 0-9 becomes an underscore, and the rest is cut to five. The last case holds the
	// direct neighbours of the letter ranges: @ and [ around A-Z, ` and { around a-z.
	const struct
	{
		const char* m_pTyped;
		const char* m_pText;
	} lCases[] = {{" a b", "a_b"}, {"x.y!", "x_y_"}, {"abcdefgh", "abcde"}, {"\xE9t\xE9", "_t_"}, {"ab \t", "ab"},
		{"Zz9Aa", "Zz9Aa"}, {"0@[`{", "0____"}};
	for (const auto& Case : lCases)
	{
		pText->SetText(Case.m_pTyped);
		EXPECT_EQ(Text(pName), Case.m_pText) << Case.m_pTyped;
	}
	// An existing name in any case is refused by the text query.
	pText->SetText("player");
	// Set directly because SetText would cut these seven characters to five and the name would no
	// longer match the folder PLAYER3.
	pText->m_Text = "player3";
	// The literal is split after the first \xA7 because F and A are hex digits and would be read
	// as part of the escape. The second one needs no split, since p is not a hex digit.
	EXPECT_EQ(std::string(MWnd_AskText(pName, false).Str()), "\xA7" "FAIL\xA7player3");
	pText->m_Text = "Ada";
	EXPECT_EQ(std::string(MWnd_AskText(pName, true).Ansi().Str()), "Ada");
	// Without a mapping "Init" answers 0 and adds no number.
	CMWnd_GuiProbe::Answers().erase(GUIMSG_GETMAPDATA);
	pText->m_Text = "P";
	EXPECT_EQ(Init(pName), 0);
	EXPECT_EQ(Text(pName), "P");
}

TEST_F(GuiGameStart, NewGameRefusesAnExistingOrEmptyName)
{
	fs::create_directories(m_Data + "SAVE/PLAYER3");
	CMWnd* pRoot = Build(std::string(g_pName) +
						 "*WINDOW New\n{\n*CLASSNAME K7Button_NewGame\n*RGN \"0,30,200,50\"\n*INPUT Name\n*FAILDIALOG T\n"
						 "*FAILSOUND nope\n*ONPRESS \"SCRIPT,note \\\"go\\\"\"\n}\n"
						 "*WINDOW Plain\n{\n*CLASSNAME K7Button_NewGame\n*RGN \"0,60,200,80\"\n*INPUT Name\n*FAILSOUND nope\n"
						 "*ONPRESS \"SCRIPT,note \\\"plain\\\"\"\n}\n");
	CMWnd* pName = pRoot->FindItem("Name");
	CMWnd* pNew = pRoot->FindItem("New");
	ASSERT_TRUE(pName && dynamic_cast<CMWnd_K7Button_NewGame*>(pNew));
	const struct
	{
		const char* m_pName;
		// The whole command list is compared, so a refused name must play the fail sound and must
		// not run the press script as well.
		std::vector<std::string> m_lCommands;
	} lCases[] = {
		{"Player3", {"cg_playsound \"nope\""}},
		{"", {"cg_playsound \"nope\""}},
		{"Fresh", {"note \"go\""}},
	};
	for (const auto& Case : lCases)
	{
		// Init puts its number on this throwaway text. The name under test is then written
		// straight to the member, so neither the numbering nor the five-character limit alters it.
		dynamic_cast<CMWnd_Text*>(pName)->m_Text = "x";
		Init(pName);
		dynamic_cast<CMWnd_Text*>(pName)->m_Text = Case.m_pName;
		ClearCommands();
		Press(pNew);
		EXPECT_EQ(Commands(), Case.m_lCommands) << Case.m_pName;
		// Without a fail dialog the name is not checked.
		ClearCommands();
		// This button still has a *FAILSOUND, which shows that the missing *FAILDIALOG alone turns
		// the check off.
		Press(pRoot->FindItem("Plain"));
		EXPECT_EQ(Commands(), std::vector<std::string>{"note \"plain\""}) << Case.m_pName;
	}
}

TEST_F(GuiGameStart, TheLoadMenuNeedsAProfileAndTheLoadButtonAUsableEntry)
{
	// The options folder lies among the profiles but is not one, so the menu must still refuse
	// while it is the only entry.
	fs::create_directories(m_Data + "SAVE/options");
	CMWnd* pRoot = Build(
		"*WINDOW Menu\n{\n*CLASSNAME K7Button_LoadGameMenu\n*RGN \"0,0,100,20\"\n*ONFAIL \"SOUND,nope\"\n*ONPRESS \"SOUND,open\"\n}\n"
		"*WINDOW Load\n{\n*CLASSNAME K7Button_LoadGame\n*RGN \"0,30,100,50\"\n*LIST List\n*ONFAIL \"SOUND,nope\"\n"
		"*ONPRESS_OUTGAME \"SOUND,out\"\n*ONPRESS_INGAME \"SOUND,in\"\n}\n"
		"*WINDOW Orphan\n{\n*CLASSNAME K7Button_LoadGame\n*RGN \"0,60,100,80\"\n*LIST Nothing\n*ONFAIL \"SOUND,nope\"\n}\n"
		"*WINDOW Token\n{\n*CLASSNAME K7Button_LoadGame\n*RGN \"0,130,100,150\"\n*LIST List\n*INPUTSENSITIVE 1\n*ONFAIL \"SOUND,nope\"\n"
		"*ONPRESS_OUTGAME \"SOUND,$TEXT@Blank$\"\n*ONPRESS_INGAME \"SOUND,$TEXT@Blank$\"\n}\n"
		"*WINDOW Blank\n{\n*CLASSNAME K7Text\n*RGN \"0,160,100,180\"\n}\n"
		"*WINDOW List\n{\n*CLASSNAME GuiProbe\n*RGN \"0,90,100,120\"\n}\n");
	CMWnd* pMenu = pRoot->FindItem("Menu");
	ClearCommands();
	EXPECT_EQ(Press(pMenu), 0);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"nope\""});
	// The menu gets no new Init after this, so the press itself has to notice the new profile.
	fs::create_directories(m_Data + "SAVE/PLAYER0");
	ClearCommands();
	Press(pMenu);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"open\""});

	CMWnd_K7Button_LoadGame* pLoad = dynamic_cast<CMWnd_K7Button_LoadGame*>(pRoot->FindItem("Load"));
	ASSERT_TRUE(pLoad);
	EXPECT_TRUE(pLoad->m_lPressEvents.Len() == 0);
	Init(pLoad);
	// The second call checks that Init replaces the press events instead of appending to them; the
	// count must stay at 1.
	Init(pLoad);
	ASSERT_EQ(pLoad->m_lPressEvents.Len(), 1);
	EXPECT_EQ(std::string(pLoad->m_lPressEvents[0].m_Command.Str()), "out");
	// The in-game state is read by Init, so the button changes from its *ONPRESS_OUTGAME to its
	// *ONPRESS_INGAME events only after another call.
	CMWnd_GuiProbe::Answers()[GUIMSG_ISINGAME] = 1;
	Init(pLoad);
	ASSERT_EQ(pLoad->m_lPressEvents.Len(), 1);
	EXPECT_EQ(std::string(pLoad->m_lPressEvents[0].m_Command.Str()), "in");
	// The list (the probe) answers 33 with 0, then with 1.
	CMWnd_GuiProbe::Answers()[GUIMSG_CANUSESELECTION] = 0;
	ClearCommands();
	EXPECT_EQ(Press(pLoad), 0);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"nope\""});
	// No Init follows here: the list is asked again on each press.
	CMWnd_GuiProbe::Answers()[GUIMSG_CANUSESELECTION] = 1;
	ClearCommands();
	Press(pLoad);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"in\""});
	// An input-sensitive press event whose text token names an empty text refuses too.
	Init(pRoot->FindItem("Token"));
	ClearCommands();
	// The list still answers 1, so this refusal can come only from the empty text of Blank.
	EXPECT_EQ(Press(pRoot->FindItem("Token")), 0);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"nope\""});
	// A list that names no window refuses.
	ClearCommands();
	EXPECT_EQ(Press(pRoot->FindItem("Orphan")), 0);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"nope\""});
}

TEST_F(GuiGameStart, ResumeLoadsTheNewestSaveButNeverTheProfileFile)
{
	Options()->SetKey("CURRENT_PROFILE", "PLAYER0");
	CMWnd* pRoot = Build("*WINDOW Resume\n{\n*CLASSNAME K7Button_Resume\n*RGN \"0,0,100,20\"\n*STYLE TABSTOP\n*ONPRESS \"SOUND,go\"\n}\n");
	CMWnd_K7Button_Resume* pResume = dynamic_cast<CMWnd_K7Button_Resume*>(pRoot->FindItem("Resume"));
	ASSERT_TRUE(pResume);
	TPtr<CLevelCommands> spLevel = new CLevelCommands;
	// The console must know both level commands before a press can run the one the button has
	// chosen.
	m_Env.m_spCon->AddSubSystem(spLevel);
	Init(pResume);
	// With no save for the profile yet, the button falls back to restarting the level.
	EXPECT_EQ(std::string(pResume->m_Command.Str()), "restartlevel 0");
	ClearCommands();
	EXPECT_EQ(Press(pResume), 1);
	EXPECT_EQ(spLevel->m_lRun, std::vector<std::string>{"restartlevel 0"});
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"go\""}); // a plain press first
	// Profile and Bad"name get later times than Newer, so choosing Newer at 20 shows that both are
	// passed over by name. A quote inside the name would end the quoted argument of loadgame too
	// early.
	Touch("SAVE/PLAYER0/Older.xrg", 10);
	Touch("SAVE/PLAYER0/Newer.xrg", 20);
	Touch("SAVE/PLAYER0/Profile.xrg", 30);
	Touch("SAVE/PLAYER0/Bad\"name.xrg", 40);
	Init(pResume);
	EXPECT_EQ(std::string(pResume->m_Command.Str()), "loadgame \"Newer\"");
	// The options folder and a profile name that leaves the save folder offer no save.
	Touch("SAVE/options/Settings.xrg", 50);
	Touch("Worlds/Castle.XW", 50);
	// From inside SAVE, ../Worlds leads to the Worlds folder beside it, and both kinds of slash
	// have to be caught.
	for (const char* pProfile : {"options", "..\\Worlds", "../Worlds"})
	{
		Options()->SetKey("CURRENT_PROFILE", pProfile);
		Init(pResume);
		EXPECT_EQ(std::string(pResume->m_Command.Str()), "restartlevel 0") << pProfile;
	}
	Options()->SetKey("CURRENT_PROFILE", "PLAYER0");
	Touch("SAVE/PLAYER0/Newest.xrg", 60);
	Init(pResume);
	EXPECT_EQ(std::string(pResume->m_Command.Str()), "loadgame \"Newest\"");
	spLevel->m_lRun.clear();
	Press(pResume);
	EXPECT_EQ(spLevel->m_lRun, std::vector<std::string>{"loadgame Newest"});
	spLevel->m_lRun.clear();
	// A game at difficulty 4 takes the button out of the focus order.
	spCRegistry spGame = new CRegistry_Dynamic;
	spGame->AddKeyi("GAME_DIFFICULTY", 4);
	CMWnd_GuiProbe::Answers()[GUIMSG_GETGAMEREG] = mint(spGame.Get());
	Init(pResume);
	// The command is empty although Newest is still on disk, so the difficulty outweighs an
	// available save.
	EXPECT_EQ(pResume->m_Command.Len(), 0);
	EXPECT_TRUE(pResume->m_Status & WSTATUS_INACTIVE);
	// The window text asked for TABSTOP, so it is Init that has removed the flag.
	EXPECT_FALSE(pResume->m_Style & WSTYLE_TABSTOP);
	EXPECT_TRUE(pResume->m_Style & WSTYLE_HIDDENFOCUS);
	ClearCommands();
	// The inactive button gives 1, unlike the refusals that give 0, yet runs neither its press
	// event nor a level command.
	EXPECT_EQ(Press(pResume), 1);
	EXPECT_TRUE(Commands().empty());
	EXPECT_TRUE(spLevel->m_lRun.empty());
}

TEST_F(GuiGameStart, SurvivalNeedsAMapAndTheDiskSpaceWidgetsAreTheirBases)
{
	CMWnd* pRoot = Build(
		"*WINDOW Survival\n{\n*CLASSNAME K7Button_Survival\n*RGN \"0,0,100,20\"\n*ONFAIL \"SOUND,nope\"\n*ONPRESS \"SOUND,go\"\n}\n"
		"*WINDOW Space\n{\n*CLASSNAME K7Button_HDSpace\n*RGN \"0,30,100,50\"\n*MODE SAVE\n*ONPRESS \"SOUND,go\"\n}\n"
		"*WINDOW SpaceText\n{\n*CLASSNAME K7Text_HDSpace\n*RGN \"0,60,100,80\"\n*MODE SAVE\n}\n");
	CMWnd* pSurvival = pRoot->FindItem("Survival");
	Init(pSurvival);
	ClearCommands();
	EXPECT_EQ(Press(pSurvival), 0);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"nope\""});
	// No time is given because only the presence of a map counts here, not its age.
	Touch("Survival/Arena.XW");
	Init(pSurvival);
	ClearCommands();
	Press(pSurvival);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"go\""});
	CMWnd_K7Button_HDSpace* pSpace = dynamic_cast<CMWnd_K7Button_HDSpace*>(pRoot->FindItem("Space"));
	ASSERT_TRUE(pSpace);
	EXPECT_EQ(std::string(pSpace->m_Mode.Str()), "SAVE");
	ClearCommands();
	Press(pSpace);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"go\""});
	EXPECT_EQ(std::string(dynamic_cast<CMWnd_K7Text_HDSpace*>(pRoot->FindItem("SpaceText"))->m_Mode.Str()), "SAVE");
	// A console line runs through the console.
	EXPECT_TRUE(MWnd_K7RunConsoleCommand("note \"x\""));
}
