// The in-game client menus and the dialogue window, opened by name through the game
// client from its client GUI registry and fed from its replicated registry.
#include "ClientQuorvelSupport.h"

#include "Gui/MWinCtrlMod_InGameLists.h"
#include "Gui/WClientWndMod.h"

#include "MWnd_Text.h"
#include "Misc/MInput_Scankey.h"
#include "Misc/MRegistry.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

using namespace NQuorvelTest;

namespace
{
// The nesting here is what the tests rely on. Sub lies directly in a client menu, while SubSub and
// Probe lie one level further down, inside a sub menu. DialogueBare is a dialogue with neither the
// Text nor the Name child. Windows are opened and looked up by these names, so renaming or moving
// a block changes what the tests find.
const char* const g_pInGameGui = R"(*WINDOW Menu
{
	*CLASSNAME K7ClientMenu
	*RGN "0,0,640,480"
	*WINDOW Sub
	{
		*CLASSNAME K7ClientSubMenu
		*RGN "0,0,320,240"
		*WINDOW SubSub
		{
			*CLASSNAME K7ClientSubMenu
			*RGN "0,0,100,100"
		}
		*WINDOW Probe
		{
			*CLASSNAME TestProbe
			*RGN "0,0,10,10"
		}
	}
}
*WINDOW Dialogue
{
	*CLASSNAME K7Dialogue
	*RGN "0,0,640,480"
	*WINDOW Text
	{
		*CLASSNAME Text
		*RGN "0,0,640,400"
	}
	*WINDOW Name
	{
		*CLASSNAME Text
		*RGN "0,400,640,480"
	}
}
*WINDOW Bag
{
	*CLASSNAME K7ClientMenu
	*RGN "0,0,640,480"
	*WINDOW Inv
	{
		*CLASSNAME K7Inventory
		*RGN "0,0,320,240"
		*LISTSPACING 20
	}
}
*WINDOW Chars
{
	*CLASSNAME K7ClientMenu
	*RGN "0,0,640,480"
	*WINDOW List
	{
		*CLASSNAME K7CharacterList
		*RGN "0,0,320,240"
		*REGISTRY "Templates.xrg"
	}
}
*WINDOW DialogueBare
{
	*CLASSNAME K7Dialogue
	*RGN "0,0,640,480"
}
)";

// "§" of the texts, the 8-bit character the text renderer reads.
std::string S(const std::string& _s)
{
	// Expected texts are written with '$' in place of the byte A7, so "$Z20Bo" becomes A7 followed
	// by "Z20Bo". That keeps the literals plain ASCII, whatever encoding the source is read in. A
	// real dollar sign cannot be expressed this way.
	std::string r;
	for (char c : _s)
		r += (c == '$') ? char(0xA7) : c;
	return r;
}

// Fixture for the window tests, also the base of the inventory and character list fixtures. Open
// makes the client show a window, Ask sends it a message and hands back the raw answer, and
// DialogueDir and TextOf cover the dialogue's input and output.
class ClientWindows : public QuorvelClientTest
{
public:
	void SetUp() override
	{
		// Assigned ahead of the base SetUp, so the window script is already in place when the base
		// fixture runs.
		m_ClientGui = g_pInGameGui;
		QuorvelClientTest::SetUp();
	}
	// Goes the way the game does: the window name is written to the game registry, and Refresh
	// makes the client act on it. The result is a borrowed pointer to whatever window the client
	// then holds, possibly null, so tests assert it before use.
	CMWnd* Open(const char* _pName)
	{
		SetGameKey("WINDOW", _pName);
		m_spClient->Refresh();
		return m_spClient->m_spWindow.Get();
	}
	// Answers come back as a plain integer even when they carry a pointer, which is why callers
	// cast the expected pointer to mint. The window is dereferenced unchecked and must not be
	// null.
	static mint Ask(CMWnd* _pWnd, int _Msg, mint _p1 = 0)
	{
		CMWnd_Message Msg(_Msg, "", _p1);
		return _pWnd->OnMessage(&Msg);
	}
	// The dialogue directory, emptied.
	CRegistry* DialogueDir()
	{
		// The dialogue directory is child 7 of the client's registry, reached by index. Index 0 is
		// deleted until none are left, because the remaining children move down after a deletion.
		CRegistry* pDir = m_spClient->Registry_GetChild(7);
		while (pDir->GetNumChildren() > 0)
			pDir->DeleteKey(0);
		return pDir;
	}
	static std::string TextOf(CMWnd* _pWnd, const char* _pChild)
	{
		CMWnd_Text* pText = dynamic_cast<CMWnd_Text*>(_pWnd->FindChild(_pChild));
		// "(none)" means the child is missing or is not a text window, while "" means it exists
		// and is empty, so a failed lookup cannot pass for an empty text. The characters are
		// copied into the std::string before the temporaries from GetText and Ansi end.
		return pText ? std::string(pText->GetText().Ansi().Str() ? pText->GetText().Ansi().Str() : "") : "(none)";
	}
};

TEST_F(ClientWindows, TheClientMenuAnswersTheHostQueriesFromTheClient)
{
	CMWnd* pMenu = Open("Menu");
	ASSERT_TRUE(dynamic_cast<CMWnd_K7ClientMenu*>(pMenu));
	CWorld_ClientCore* pCore = m_spClient.Get();
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETUSERREG), mint(pCore->GetUserRegistry()));
	// Guards the equality above, which would also hold if both sides were null. The same is done
	// for child 7 below.
	EXPECT_NE(Ask(pMenu, GUIMSG_GETUSERREG), mint(0));
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETGAMEREG), mint(pCore->GetGameRegistry()));
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETMAPDATA), mint(m_spClient->m_spMapData.Get()));
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETCLIENT), mint(m_spClient.Get()));
	EXPECT_EQ(Ask(pMenu, GUIMSG_ISGAMEGUI), mint(1));
	EXPECT_EQ(Ask(pMenu, GUIMSG_ISINGAME), mint(1));
	// The parameter is a child index, with -1 standing for the root itself. The valid range
	// therefore ends at the number of children minus one; the count itself and -2 lie just outside
	// it and must give 0.
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETCLIENTREG, mint(-1)), mint(m_spClient->Registry_GetRoot()));
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETCLIENTREG, 7), mint(m_spClient->Registry_GetChild(7)));
	EXPECT_NE(Ask(pMenu, GUIMSG_GETCLIENTREG, 7), mint(0));
	const int nChildren = m_spClient->Registry_GetRoot()->GetNumChildren();
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETCLIENTREG, mint(nChildren)), mint(0));
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETCLIENTREG, mint(-2)), mint(0));

	// 30 and 32 are the base menu's, as for a plain menu.
	TPtr<CMWnd_Menu> spPlain = new CMWnd_Menu;
	// Compared with a freshly made base menu instead of a constant, so the check holds whatever
	// the base class answers.
	EXPECT_EQ(Ask(pMenu, GUIMSG_ISUNLOCKED), Ask(spPlain, GUIMSG_ISUNLOCKED));
	EXPECT_EQ(Ask(pMenu, GUIMSG_GETLEVELNAME), Ask(spPlain, GUIMSG_GETLEVELNAME));

	// A widget deep inside asks the top window.
	CMWnd* pProbe = pMenu->FindItem("Probe");
	// Probe is two levels below Menu and is not a menu itself, so the right client can come back
	// only if the query climbs past Sub to the top window.
	ASSERT_TRUE(pProbe);
	EXPECT_EQ(K7Gui_Query(pProbe, GUIMSG_GETCLIENT), mint(m_spClient.Get()));
	EXPECT_EQ(K7Gui_QueryRegistry(pProbe, GUIMSG_GETCLIENTREG, 7), m_spClient->Registry_GetChild(7));
}

TEST_F(ClientWindows, TheClientLinksTheMenuAndGivesItItsFonts)
{
	CMWnd* pMenu = Open("Menu");
	CMWnd_K7ClientMenu* pClientMenu = dynamic_cast<CMWnd_K7ClientMenu*>(pMenu);
	ASSERT_TRUE(pClientMenu);
	EXPECT_EQ(pClientMenu->m_pClient, m_spClient.Get());
	EXPECT_EQ(pClientMenu->m_Value, 0);
	// The menu's font names and the client's font list are separate: POPUPFONT is expected in slot
	// 1 of the menu, while the client's list holds BOOK alone.
	ASSERT_EQ(pMenu->m_lFontNames.Len(), 2);
	EXPECT_EQ(pMenu->m_lFontNames[1], "POPUPFONT");
	EXPECT_EQ(m_spClient->m_lFonts, std::vector<std::string> {"BOOK"});
	// Only the top window is linked.
	CMWnd_K7ClientSubMenu* pSub = dynamic_cast<CMWnd_K7ClientSubMenu*>(pMenu->FindItem("Sub"));
	ASSERT_TRUE(pSub);
	// With no client pointer of its own, a sub menu depends on its owner for the answers tested
	// further down.
	EXPECT_EQ(pSub->m_pClient, nullptr);
}

TEST_F(ClientWindows, AnUnlinkedClientMenuAnswersOnlyTheGameGuiAndInGameQueries)
{
	// Created directly instead of through the client, so nothing has set m_pClient. Queries that
	// need the client must then answer 0 and not follow a null pointer; the two yes/no queries do
	// not need it.
	TPtr<CMWnd_K7ClientMenu> spMenu = new CMWnd_K7ClientMenu;
	for (int Msg : {GUIMSG_GETUSERREG, GUIMSG_GETGAMEREG, GUIMSG_GETMAPDATA, GUIMSG_GETCLIENT})
		EXPECT_EQ(Ask(spMenu, Msg), mint(0)) << Msg;
	EXPECT_EQ(Ask(spMenu, GUIMSG_GETCLIENTREG, mint(-1)), mint(0));
	EXPECT_EQ(Ask(spMenu, GUIMSG_GETCLIENTREG, 7), mint(0));
	EXPECT_EQ(Ask(spMenu, GUIMSG_ISGAMEGUI), mint(1));
	EXPECT_EQ(Ask(spMenu, GUIMSG_ISINGAME), mint(1));
}

TEST_F(ClientWindows, ASubMenuPassesTheMappingAndClientToItsMenuAndOneUnderASubMenuAnswersZero)
{
	CMWnd* pMenu = Open("Menu");
	CMWnd_K7ClientSubMenu* pSub = dynamic_cast<CMWnd_K7ClientSubMenu*>(pMenu->FindItem("Sub"));
	CMWnd_K7ClientSubMenu* pSubSub = dynamic_cast<CMWnd_K7ClientSubMenu*>(pMenu->FindItem("SubSub"));
	ASSERT_TRUE(pSub && pSubSub);
	// The owner is set when the direct parent is a client menu. SubSub's parent is another sub
	// menu, so its owner stays null and its queries end there with 0 instead of climbing on to
	// Menu.
	EXPECT_EQ(pSub->m_pOwner, pMenu);
	EXPECT_EQ(Ask(pSub, GUIMSG_GETMAPDATA), mint(m_spClient->m_spMapData.Get()));
	EXPECT_EQ(Ask(pSub, GUIMSG_GETCLIENT), mint(m_spClient.Get()));
	// The other queries are not passed on.
	TPtr<CMWnd_SubMenu> spPlain = new CMWnd_SubMenu;
	EXPECT_EQ(Ask(pSub, GUIMSG_GETGAMEREG), Ask(spPlain, GUIMSG_GETGAMEREG));
	EXPECT_EQ(pSubSub->m_pOwner, nullptr);
	EXPECT_EQ(Ask(pSubSub, GUIMSG_GETMAPDATA), mint(0));
	EXPECT_EQ(Ask(pSubSub, GUIMSG_GETCLIENT), mint(0));
}

// ---- The dialogue window -------------------------------------------------------------
TEST_F(ClientWindows, TheDialogueShowsTheLineTheNumberedAnswersAndTheName)
{
	// The body is "$Z15", the line, "||$Ccf8", then one "number. answer|" for each option shown.
	// Numbers start at 1, so OPTION0 = a and OPTION1 = b give "1. a|2. b|". Listing stops at the
	// first gap: with OPTION0 and OPTION2 just the first appears, and OPTION1 alone gives no
	// answers. Missing TEXT or NAME leaves its prefix with nothing after it.
	struct
	{
		std::vector<std::pair<const char*, const char*>> m_lKeys;
		std::string m_Body, m_Name;
	} lCases[] = {
		{{{"TEXT", "t"}, {"NAME", "Bo"}, {"OPTION0", "a"}, {"OPTION1", "b"}}, "$Z15t||$Ccf81. a|2. b|", "$Z20Bo"},
		{{}, "$Z15||$Ccf8", "$Z20"},
		{{{"TEXT", "x"}, {"OPTION0", "a"}, {"OPTION2", "c"}}, "$Z15x||$Ccf81. a|", "$Z20"},
		{{{"OPTION1", "b"}}, "$Z15||$Ccf8", "$Z20"},
	};
	CMWnd* pWnd = Open("Dialogue");
	ASSERT_TRUE(dynamic_cast<CMWnd_K7Dialogue*>(pWnd));
	for (const auto& c : lCases)
	{
		// One window serves all the cases, so the directory is emptied first; otherwise an option
		// left from the previous case would show up in the next. The change message then makes the
		// window rebuild its texts.
		CRegistry* pDir = DialogueDir();
		for (const auto& kv : c.m_lKeys)
			pDir->AddKey(kv.first, CStr(kv.second));
		Ask(pWnd, GUIMSG_CLIENTREGCHANGED);
		EXPECT_EQ(TextOf(pWnd, "Text"), S(c.m_Body));
		EXPECT_EQ(TextOf(pWnd, "Name"), S(c.m_Name));
	}
}

TEST_F(ClientWindows, ADigitKeyQueuesTheAnswerCommandAndOthersGoToTheWindow)
{
	CMWnd* pWnd = Open("Dialogue");
	ASSERT_TRUE(pWnd);
	// TakeCmds also empties the queue. This call discards anything queued while opening, so the
	// counts below cover the key presses alone.
	m_spClient->TakeCmds();
	// "5" is scan code 6: the fifth answer, number 4, whether or not it exists.
	EXPECT_EQ(Ask(pWnd, WMSG_KEY, 6), mint(1));
	std::vector<CQueuedCmd> lCmds = m_spClient->TakeCmds();
	ASSERT_EQ(lCmds.size(), 1u);
	EXPECT_EQ(lCmds[0].m_Kind, 0);
	// Two bytes: the command, then the answer number, which is the scan code minus 2. Code 6 gives
	// 04, and the ends of the range, 2 and 10, give 00 and 08.
	EXPECT_EQ(Hex(lCmds[0].m_Data), "3C 04") << Hex(lCmds[0].m_Data);
	// "1" and "9" are the ends of the range.
	Ask(pWnd, WMSG_KEY, 2);
	Ask(pWnd, WMSG_KEY, 10);
	lCmds = m_spClient->TakeCmds();
	ASSERT_EQ(lCmds.size(), 2u);
	EXPECT_EQ(Hex(lCmds[0].m_Data), "3C 00");
	EXPECT_EQ(Hex(lCmds[1].m_Data), "3C 08");

	// A released digit, a digit with shift and "0" (11) are no answers.
	TPtr<CMWnd> spPlain = new CMWnd;
	// The expected answer is taken from a plain CMWnd, which shows that such keys fall through to
	// the base window. The flags are part of the key value, so the scan code must not be picked
	// out while ignoring them.
	for (mint Key : {mint(6 | SCANKEY_UP), mint(6 | SCANKEY_SHIFT), mint(11)})
	{
		EXPECT_EQ(Ask(pWnd, WMSG_KEY, Key), Ask(spPlain, WMSG_KEY, Key)) << Key;
		EXPECT_TRUE(m_spClient->TakeCmds().empty()) << Key;
	}
}

TEST_F(ClientWindows, TheKeyURefreshesAndRepeatedUpdatesAddTheFontOnce)
{
	CMWnd* pWnd = Open("Dialogue");
	ASSERT_TRUE(pWnd);
	// Forgets the fonts noted while opening, so the final check sees just those added by the
	// updates below.
	m_spClient->m_lFonts.clear();
	CRegistry* pDir = DialogueDir();
	pDir->AddKey("TEXT", CStr("hello"));
	// Scan code 22 is U. No change message has been sent since TEXT was added, so the new text can
	// only come from the key.
	EXPECT_EQ(Ask(pWnd, WMSG_KEY, 22), mint(1));
	EXPECT_EQ(TextOf(pWnd, "Text"), S("$Z15hello||$Ccf8"));
	Ask(pWnd, GUIMSG_CLIENTREGCHANGED);
	Ask(pWnd, GUIMSG_CLIENTREGCHANGED);
	int nQuendal = 0;
	for (int i = 0; i < pWnd->m_lFontNames.Len(); i++)
		nQuendal += pWnd->m_lFontNames[i] == "QUENDAL" ? 1 : 0;
	// Three updates have run by now, the key and two messages, yet the name stands once in the
	// window's list and once in the client's.
	EXPECT_EQ(nQuendal, 1);
	EXPECT_EQ(m_spClient->m_lFonts, std::vector<std::string> {"QUENDAL"});
	EXPECT_EQ(Ask(pWnd, GUIMSG_GETMAPDATA), mint(m_spClient->m_spMapData.Get()));
}

TEST_F(ClientWindows, ADialogueWithoutItsChildrenOrWithoutAClientDoesNothing)
{
	CMWnd* pWnd = Open("DialogueBare");
	ASSERT_TRUE(pWnd);
	DialogueDir()->AddKey("TEXT", CStr("t"));
	// There is no text child to write to, but the message still counts as handled.
	EXPECT_EQ(Ask(pWnd, GUIMSG_CLIENTREGCHANGED), mint(1));

	TPtr<CMWnd_K7Dialogue> spLoose = new CMWnd_K7Dialogue;
	m_spClient->TakeCmds();
	// Scan code 3 would be answer 1. Without a client the key is still answered with 1, but no
	// command is queued.
	EXPECT_EQ(Ask(spLoose, WMSG_KEY, 3), mint(1));
	EXPECT_TRUE(m_spClient->TakeCmds().empty());
	EXPECT_EQ(Ask(spLoose, GUIMSG_CLIENTREGCHANGED), mint(1));
	EXPECT_EQ(spLoose->m_lFontNames.Len(), 0);
	EXPECT_EQ(Ask(spLoose, GUIMSG_GETMAPDATA), mint(0));
}
// ---- The inventory --------------------------------------------------------------------
class ClientInventory : public ClientWindows
{
public:
	CMWnd_K7Inventory* OpenInventory()
	{
		CMWnd* pBag = Open("Bag");
		return pBag ? dynamic_cast<CMWnd_K7Inventory*>(pBag->FindItem("Inv")) : nullptr;
	}
	// Replaces the directory, so a test starts from an empty inventory. Fill it before calling
	// Reopen, which is what makes the list read it.
	CRegistry* Inventory()
	{
		GameReg()->DeleteKey("INVENTORY");
		return GameReg()->CreateDir("INVENTORY");
	}
	// Sends the "Open" press that a list reacts to. Value 0 asks for a rebuild and must be
	// answered with 1; for other values the answer is left unchecked and the caller looks at the
	// list instead.
	static void Reopen(CMWnd* _pList, mint _Value = 0)
	{
		CMWnd_Message Msg(WMSG_PRESSED, "Open", _Value);
		const mint Answer = _pList->OnMessage(&Msg);
		if (_Value == 0)
		{
			EXPECT_EQ(Answer, mint(1));
		}
	}
	static std::vector<std::string> Names(const CMWnd_K7Inventory* _pList)
	{
		std::vector<std::string> l;
		for (int i = 0; i < _pList->m_lItems.Len(); i++)
			l.push_back(_pList->m_lItems[i].m_Name.Str());
		return l;
	}
};

TEST_F(ClientInventory, TheEquippedSlotsAreSkippedAndAValidEntryIsListed)
{
	CRegistry* pInv = Inventory();
	// The EQ_ entries are slots whose value names the equipped item, not items themselves. Of the
	// three children only "sword" becomes a row, with its texts "3" and "7" converted to numbers.
	pInv->AddKey("EQ_WEAPON", CStr("sword"));
	pInv->AddKey("EQ_ITEM", CStr("lamp"));
	pInv->AddKey("sword", CStr(""));
	pInv->FindChild("sword")->AddKey("NAME", CStr("Long Sword"));
	pInv->FindChild("sword")->AddKey("ITEMTYPE", CStr("3"));
	pInv->FindChild("sword")->AddKey("ICON", CStr("7"));
	CMWnd_K7Inventory* pList = OpenInventory();
	ASSERT_TRUE(pList);
	// The 20 comes from *LISTSPACING in the window script.
	EXPECT_EQ(pList->m_ItemSize, 20);
	Reopen(pList);
	ASSERT_EQ(pList->m_nItems, 1);
	ASSERT_EQ(pList->m_lItems.Len(), 1);
	EXPECT_STREQ(pList->m_lItems[0].m_Key.Str(), "sword");
	EXPECT_STREQ(pList->m_lItems[0].m_Name.Str(), "Long Sword");
	EXPECT_EQ(pList->m_lItems[0].m_ItemType, 3);
	EXPECT_EQ(pList->m_lItems[0].m_Icon, 7);
}

TEST_F(ClientInventory, InvalidEntriesAreReportedAndLeftOut)
{
	CRegistry* pInv = Inventory();
	auto Entry = [&](const char* _pKey, std::vector<std::pair<const char*, const char*>> _lKeys) {
		pInv->AddKey(_pKey, CStr(""));
		// Takes the last child as the entry just added, which relies on AddKey appending.
		CRegistry* pEntry = pInv->GetChild(pInv->GetNumChildren() - 1);
		for (const auto& kv : _lKeys)
			pEntry->AddKey(kv.first, CStr(kv.second));
	};
	Entry("a", {{"NAME", "A"}, {"ITEMTYPE", "abc"}});
	Entry("b", {{"NAME", ""}, {"ITEMTYPE", "2"}});
	Entry("c", {{"ITEMTYPE", "4"}});
	Entry("d", {{"NAME", "D"}});
	CMWnd_K7Inventory* pList = OpenInventory();
	ASSERT_TRUE(pList);
	// Cleared after opening, so the message counts below belong to this one rebuild.
	m_Env.m_lConsole.clear();
	Reopen(pList);
	// The single row is "b": an empty NAME is accepted as long as the key exists. "a" has a type
	// that is no number and "d" has none, which makes the two itemtype errors. "c" has a type but
	// no NAME key, which makes the one warning.
	EXPECT_EQ(Names(pList), (std::vector<std::string> {""}));
	EXPECT_EQ(ConsoleCountOf("ERROR: No itemtype could be converted from keyname"), 2);
	EXPECT_EQ(ConsoleCountOf("WARNING: Item has no NAME"), 1);
}

TEST_F(ClientInventory, LongNamesAreCutAndAMissingInventoryIsReported)
{
	CRegistry* pInv = Inventory();
	const std::string Long(80, 'k');
	pInv->AddKey(Long.c_str(), CStr(""));
	pInv->GetChild(0)->AddKey("NAME", CStr(std::string(70, 'n').c_str()));
	pInv->GetChild(0)->AddKey("ITEMTYPE", CStr("1"));
	CMWnd_K7Inventory* pList = OpenInventory();
	ASSERT_TRUE(pList);
	Reopen(pList);
	ASSERT_EQ(pList->m_lItems.Len(), 1);
	// Key and name are each cut to their first 31 characters, from 80 and 70, and the entry is
	// still listed.
	EXPECT_EQ(std::string(pList->m_lItems[0].m_Key.Str()), std::string(31, 'k'));
	EXPECT_EQ(std::string(pList->m_lItems[0].m_Name.Str()), std::string(31, 'n'));

	// "Open" with another value changes nothing; without the directory the list empties.
	GameReg()->DeleteKey("INVENTORY");
	// The directory is already gone here, so the surviving row proves that value 1 did not
	// rebuild. The rebuild with 0 then empties the list and logs the warning.
	Reopen(pList, 1);
	EXPECT_EQ(pList->m_nItems, 1);
	m_Env.m_lConsole.clear();
	Reopen(pList);
	EXPECT_EQ(pList->m_nItems, 0);
	EXPECT_EQ(pList->m_lItems.Len(), 0);
	EXPECT_TRUE(ConsoleSaid("WARNING: No inventory key found in registry"));
}

// ---- The character list ---------------------------------------------------------------
const char* const g_pTemplates = R"(*Player_a
{
	*classname Knight_T
}
*Knight_T
{
	*character Knight
}
*Other_b
{
	*classname Knight_T
}
*PLAYER
{
}
*player_x
{
	*classname Missing
}
)";

// Adds a template file on disk to the window fixture. The file has to be written before OpenList,
// because the list reads it while its window is being opened.
class ClientCharacters : public ClientWindows
{
public:
	void SetUp() override
	{
		ClientWindows::SetUp();
		// The list looks for its file in the default game path, so this key and the folder created
		// below must name the same place under the executable's path.
		m_System.m_pSystem->m_spEnv->SetKey("DEFAULTGAMEPATH", CStr("game/"));
		const std::string Folder = std::string(m_System.m_pSystem->m_ExePath.Str()) + "game/";
		fs::create_directories(Folder);
		std::ofstream Out(Folder + "Templates.xrg", std::ios::binary);
		Out << g_pTemplates;
	}
	CMWnd_K7CharacterList* OpenList()
	{
		CMWnd* pMenu = Open("Chars");
		return pMenu ? dynamic_cast<CMWnd_K7CharacterList*>(pMenu->FindItem("List")) : nullptr;
	}
	// Gives a row as "key=character", so one comparison covers content, order and count.
	static std::vector<std::string> Rows(const CMWnd_K7CharacterList* _pList)
	{
		std::vector<std::string> l;
		for (int i = 0; i < _pList->m_lItems.Len(); i++)
			l.push_back(std::string(_pList->m_lItems[i].m_Key.Str()) + "=" + _pList->m_lItems[i].m_CharName.Str());
		return l;
	}
};

// Player_a leads through its classname to Knight_T and from there to the character Knight. The
// classname of player_x names no template, so its row shows the rest of the key, X. Other_b has a
// character but lacks the prefix and is left out.
TEST_F(ClientCharacters, PlayerTemplatesAreListedByTheirCharacterAndASelectionSetsTheModel)
{
	CMWnd_K7CharacterList* pList = OpenList();
	ASSERT_TRUE(pList);
	// The registry text reader gives key names in capitals; "player_x" is listed all the
	// same (the prefix is compared without regard to case), "PLAYER" without "_" is not.
	EXPECT_EQ(Rows(pList), (std::vector<std::string> {"PLAYER_A=Knight", "PLAYER_X=X"}));
	EXPECT_EQ(pList->m_nItems, 2);

	// Emptied so that the 23 searched for below must come from the selection. Other sends beside
	// it are allowed.
	m_spClient->m_lSent.clear();
	pList->SelectItem(0);
	EXPECT_EQ(std::string(m_spClient->GetUserRegistry()->GetValue("model").Str()), "PLAYER_A");
	EXPECT_NE(std::find(m_spClient->m_lSent.begin(), m_spClient->m_lSent.end(), 23), m_spClient->m_lSent.end());
	pList->SelectItem(1);
	EXPECT_EQ(std::string(m_spClient->GetUserRegistry()->GetValue("model").Str()), "PLAYER_X");
}

TEST_F(ClientCharacters, OpenWithZeroRebuildsAndAnotherValueDoesNot)
{
	CMWnd_K7CharacterList* pList = OpenList();
	ASSERT_TRUE(pList);
	// Emptied by hand to make a rebuild visible: the count stays 0 after value 1 and returns to 2
	// after value 0.
	pList->SetNumItems(0);
	CMWnd_Message Other(WMSG_PRESSED, "Open", 1);
	pList->OnMessage(&Other);
	EXPECT_EQ(pList->m_nItems, 0);
	CMWnd_Message Open0(WMSG_PRESSED, "Open", 0);
	EXPECT_EQ(pList->OnMessage(&Open0), mint(1));
	EXPECT_EQ(pList->m_nItems, 2);
}

TEST_F(ClientCharacters, ARegistryFileNameLeavingTheGameFolderIsRefused)
{
	// Two dots inside a longer name are fine, as in "a..b.xrg". Refused are ".." as a path part, a
	// slash of either kind at the start, a drive letter and an empty name. The backslash counts as
	// a separator too.
	struct
	{
		const char* m_pName;
		bool m_bSafe;
	} lCases[] = {{"Templates.xrg", true}, {"sub/t.xrg", true}, {"a..b.xrg", true}, {"../t.xrg", false},
		{"sub\\..\\..\\t.xrg", false}, {"/etc/t.xrg", false}, {"\\t.xrg", false}, {"C:t.xrg", false}, {"..", false},
		{"", false}};
	for (const auto& c : lCases)
		EXPECT_EQ(CMWnd_K7CharacterList::IsSafeFileName(CStr(c.m_pName)), c.m_bSafe) << c.m_pName;

	CMWnd_K7CharacterList* pList = OpenList();
	ASSERT_TRUE(pList);
	// This path leads back to the very file the fixture wrote, so an empty list can only come from
	// the refusal and not from a missing file.
	pList->m_RegistryFile = "../game/Templates.xrg";
	m_Env.m_lConsole.clear();
	pList->Rebuild();
	EXPECT_EQ(pList->m_nItems, 0);
	EXPECT_TRUE(ConsoleSaid("(CMWnd_K7CharacterList) Refused the registry file name ../game/Templates.xrg"));
}

TEST_F(ClientCharacters, EveryTruncationOfTheTemplateFileListsWithoutACrash)
{
	CMWnd_K7CharacterList* pList = OpenList();
	ASSERT_TRUE(pList);
	const std::string Folder = std::string(m_System.m_pSystem->m_ExePath.Str()) + "game/";
	const std::string Text = g_pTemplates;
	// Starts with an empty file and grows it by three bytes a round, so cuts fall inside names,
	// values and braces. The complete text gives two rows, and a shorter one must not give more.
	for (size_t n = 0; n <= Text.size(); n += 3)
	{
		{
			// The inner block closes the stream, and so flushes it, before Rebuild reads the file.
			std::ofstream Out(Folder + "Templates.xrg", std::ios::binary | std::ios::trunc);
			Out << Text.substr(0, n);
		}
		pList->Rebuild();
		EXPECT_LE(pList->m_nItems, 2) << n;
		// The count and the array are separate members and must agree even after a broken file,
		// since rows are indexed by them.
		EXPECT_EQ(pList->m_lItems.Len(), pList->m_nItems) << n;
	}
}

TEST(ClientItemList, BindingTakesTheNamedChildAndRowNamesSplitAtTheFirstComma)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->AddKey("LIST", CStr(""));
	spReg->FindChild("LIST")->AddKey("a,b", CStr(""));
	spReg->FindChild("LIST")->AddKey("x", CStr(""));
	spReg->FindChild("LIST")->AddKey("p,q,r", CStr(""));
	TPtr<CMWnd_K7ItemList> spList = new CMWnd_K7ItemList;
	EXPECT_EQ(spList->m_ItemSize, 32);
	// No child name is set yet, so the list binds to the registry it is given, whose one child is
	// LIST. With "LIST" set it binds to that child and counts its three entries; a name that is
	// not found gives an empty list.
	spList->SetListRegistry(spReg);
	EXPECT_EQ(spList->m_nItems, 1);
	spList->m_ListRegistry = "LIST";
	spList->SetListRegistry(spReg);
	EXPECT_EQ(spList->m_nItems, 3);
	spList->m_ListRegistry = "NONE";
	spList->SetListRegistry(spReg);
	EXPECT_EQ(spList->m_nItems, 0);
	spList->SetListRegistry(nullptr);
	EXPECT_EQ(spList->m_pRegistry, nullptr);

	// The right part ends at a second comma, so "p,q,r" gives "p" and "q" and the "r" is dropped.
	// Without a comma the whole name is the left part, and a leading comma leaves the left part
	// empty.
	struct
	{
		const char* m_pName;
		const char* m_pLeft;
		const char* m_pRight;
	} lCases[] = {{"a,b", "a", "b"}, {"x", "x", ""}, {"p,q,r", "p", "q"}, {",z", "", "z"}, {"", "", ""}};
	for (const auto& c : lCases)
	{
		CStr Left, Right;
		CMWnd_K7ItemList::SplitName(CStr(c.m_pName), Left, Right);
		// Str may return null for an empty CStr, and a std::string must not be built from null.
		EXPECT_EQ(std::string(Left.Str() ? Left.Str() : ""), c.m_pLeft) << c.m_pName;
		EXPECT_EQ(std::string(Right.Str() ? Right.Str() : ""), c.m_pRight) << c.m_pName;
	}
}
} // namespace
