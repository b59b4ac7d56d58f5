// The disk-backed game list over a temporary content folder: save games newest first
// with their empty slots, profiles, maps, AI characters and survival maps, the save
// description and the save check, and the events of an opening list.
#include "GuiTestSupport.h"

#include "MWinCtrlMod.h"
#include "MWinCtrlMod_Lists.h"
#include "WDataCore.h"
#include "WMapData.h"

#include "MFile.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "TextureSupport.h"
#include "MFile_DiskUtil.h"
#include "Misc/MRegistry.h"

#include <filesystem>
#include <fstream>

using namespace NGuiTest;
namespace fs = std::filesystem;

namespace
{
// The save format of the game server, written here from its definition: the payload
// XORed with 0xA5, then the CRC-16/ARC of the plain payload, 4 bytes low first.
uint32 Crc16Arc(const std::vector<uint8>& _lBytes)
{
	// The register starts at 0 and takes each byte low bit first, without a final XOR. It stays
	// within 16 bits, since it only shifts right and XORs values of at most 16 bits. The single
	// byte 0x01 gives 0xC0C1, and an empty payload gives 0.
	uint32 Crc = 0;
	for (uint8 b : _lBytes)
	{
		Crc ^= b;
		for (int i = 0; i < 8; i++)
			Crc = (Crc & 1) ? (Crc >> 1) ^ 0xA001 : (Crc >> 1);
	}
	return Crc;
}

std::vector<uint8> EncodeSave(const std::vector<uint8>& _lPayload)
{
	std::vector<uint8> lFile;
	for (uint8 b : _lPayload)
		lFile.push_back(uint8(b ^ 0xA5));
	// The checksum covers the payload before the XOR, so a reader has to decode first and compare
	// afterwards.
	const uint32 Crc = Crc16Arc(_lPayload);
	// A checksum of 0xBB3D is stored as 3D BB 00 00; the last two bytes are 0 for any payload. The
	// file is therefore four bytes longer than its payload.
	for (int i = 0; i < 4; i++)
		lFile.push_back(uint8(Crc >> (8 * i)));
	return lFile;
}

// A save registry in the registry's stored form.
std::vector<uint8> SavePayload(const char* _pLevel, int _Difficulty, int _Health)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->AddKey("LEVEL", _pLevel);
	spReg->AddKeyi("GAME_DIFFICULTY", _Difficulty);
	spReg->AddKey("DATE", "2026-12-01");
	spReg->AddKey("TIME", "12:34");
	// A negative health leaves out the whole CHAR directory, while 0 writes it with Health 0. The
	// save check counts both as an empty character.
	if (_Health >= 0)
		spReg->CreateDir("CHAR")->AddKeyi("Health", _Health);
	TList_Vector<uint8> lBytes;
	{
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		spReg->Write(&File);
		File.Close();
	}
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

class GuiGameList : public GuiTest
{
protected:
	NTestSupport::CTempFolder m_Folder;
	std::string m_Data;
	spCRegistry m_spWorldReg;
	TPtr<CWorldDataCore> m_spWData;
	spCMapData m_spMapData;

	void SetUp() override
	{
		GuiTest::SetUp();
		// The closing slash matters, because the tests join paths by plain concatenation, such as
		// m_Data + "SAVE/x".
		m_Data = m_Folder.m_Path + "/data/";
		fs::create_directories(m_Data);
		m_spWorldReg = new CRegistry_Dynamic;
		m_spWorldReg->AddKey("WORLDPATH", m_Data.c_str());
		m_spWData = new CWorldDataCore;
		m_spWData->Create(m_spWorldReg, 0);
		m_spMapData = new CMapData;
		m_spMapData->Create(spCWorldData(m_spWData.Get()));
		// The probe window at the root answers the list's request for the map data with this raw
		// pointer, so m_spMapData has to keep the object alive as long as a window may ask.
		CMWnd_GuiProbe::Answers()[GUIMSG_GETMAPDATA] = mint(m_spMapData.Get());
	}
	void TearDown() override
	{
		// The answers are reached through a static call and outlive the test, so the pointer
		// stored by SetUp() must not stay behind for the next one.
		CMWnd_GuiProbe::Answers().clear();
		GuiTest::TearDown();
	}

	void WriteFile(const std::string& _Rel, const std::vector<uint8>& _lBytes, int64 _WriteTime = 0)
	{
		const fs::path Path = fs::path(m_Data) / _Rel;
		fs::create_directories(Path.parent_path());
		// The temporary stream is destroyed, and so closed, at the end of this statement. The time
		// set below would otherwise be overwritten when the data is flushed.
		std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(_lBytes.data()), std::streamsize(_lBytes.size()));
		if (_WriteTime)
		{
			// The current info is read first so that only the write and access times change. A
			// _WriteTime of 0 leaves the time the file system gave.
			CFileInfo Info = CDiskUtil::FileTimeGet(Path.string().c_str());
			Info.m_TimeLastWrite = _WriteTime;
			Info.m_TimeLastAccess = _WriteTime;
			CDiskUtil::FileTimeSet(Path.string().c_str(), Info);
		}
	}
	void WriteText(const std::string& _Rel, const std::string& _Text)
	{
		WriteFile(_Rel, std::vector<uint8>(_Text.begin(), _Text.end()));
	}
	// A save of the profile at a write time in seconds (100 ns units on disk).
	void WriteSave(const char* _pProfile, const char* _pName, int64 _Seconds, int _Difficulty = 1, int _Health = 80)
	{
		// Ten seconds become (13000000000 + 10) * 10000000 = 130000000100000000, which needs the
		// 64-bit type. Saves one second apart differ by 10000000 units, and a higher _Seconds
		// means a newer save.
		WriteFile(std::string("SAVE/") + _pProfile + "/" + _pName, EncodeSave(SavePayload("LEVEL01", _Difficulty, _Health)),
			(int64(13000000000) + _Seconds) * 10000000);
	}

	TPtr<CMWnd> MakeList(const char* _pMode, int _nEmpty, const char* _pExtra = "")
	{
		// The probe at the root holds the list and two targets for its SETINFO events: Info takes
		// texts and Thumb takes a bitmap name. _pExtra lands inside the List block, so it can add
		// keys such as *ONFOCUS to the list.
		const std::string Gui = std::string("*WINDOW Main\n{\n*CLASSNAME GuiProbe\n*RGN \"0,0,640,480\"\n") +
								"*WINDOW List\n{\n*CLASSNAME GameList\n*RGN \"0,0,200,200\"\n*MODE " + _pMode +
								"\n*EMPTYSLOTS " + std::to_string(_nEmpty) + "\n" + _pExtra +
								"}\n*WINDOW Info\n{\n*CLASSNAME K7Text\n*RGN \"0,200,200,220\"\n}\n"
								"*WINDOW Thumb\n{\n*CLASSNAME K7Bitmap\n*RGN \"0,220,200,300\"\n}\n}\n";
		return Make(Gui, "Main");
	}
	// The pointer belongs to the window tree, so the root from MakeList() has to be held while it
	// is used.
	CMWnd_GameList* List(CMWnd* _pRoot) { return dynamic_cast<CMWnd_GameList*>(_pRoot->FindItem("List")); }
	static std::vector<std::string> Texts(CMWnd_GameList* _pList)
	{
		std::vector<std::string> l;
		for (int i = 0; i < _pList->m_lItems.Len(); i++)
			l.push_back(_pList->m_lItems[i].m_Text.Ansi().Str() ? _pList->m_lItems[i].m_Text.Ansi().Str() : "");
		return l;
	}
	static std::string Query(CMWnd* _pWnd, bool _bWide = false)
	{
		const CStr Text = MWnd_AskText(_pWnd, _bWide);
		return Text.Ansi().Str() ? Text.Ansi().Str() : "";
	}
	void AddStrings(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		CRegistry* pTables = Env()->CreateDir("STRINGTABLES");
		spCRegistry spTable = new CRegistry_Dynamic;
		spTable->RenameThisKey("TEST");
		for (const auto& Key : _lKeys)
			spTable->AddKey(Key.first, Key.second);
		pTables->AddReg(spTable);
	}
};
const std::string E = "...empty...";
} // namespace

TEST_F(GuiGameList, TheSaveFormatHereIsCrc16Arc)
{
	// The check value of CRC-16/ARC.
	EXPECT_EQ(Crc16Arc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xBB3Du);
}

TEST_F(GuiGameList, SaveListsAreNewestFirstWithTheirEmptySlots)
{
	Options()->SetKey("CURRENT_PROFILE", "PLAYER0");
	WriteSave("PLAYER0", "Beta.xrg", 10);
	WriteSave("PLAYER0", "Alpha.xrg", 30);
	WriteSave("PLAYER0", "Gamma.xrg", 20);
	// The profile's own file is the newest one here, yet it appears in none of the lists expected
	// below.
	WriteSave("PLAYER0", "Profile.xrg", 99);
	// SAVEGAMES adds the empty slots after the saves, 3 + 5 = 8 rows, while LOADGAMES only fills
	// up to their number: 5 gives two empty rows, and 2 gives none because three saves already
	// exceed it.
	const struct
	{
		const char* m_pMode;
		int m_nEmpty;
		std::vector<std::string> m_lTexts;
	} lCases[] = {
		{"SAVEGAMES", 5, {"Alpha", "Gamma", "Beta", E, E, E, E, E}},
		{"LOADGAMES", 5, {"Alpha", "Gamma", "Beta", E, E}},
		{"LOADGAMES", 2, {"Alpha", "Gamma", "Beta"}},
		{"SAVEGAMES", 0, {"Alpha", "Gamma", "Beta"}},
	};
	for (const auto& Case : lCases)
	{
		TPtr<CMWnd> spRoot = MakeList(Case.m_pMode, Case.m_nEmpty);
		ASSERT_TRUE(spRoot);
		CMWnd_GameList* pList = List(spRoot);
		ASSERT_TRUE(pList);
		EXPECT_EQ(Texts(pList), Case.m_lTexts) << Case.m_pMode << Case.m_nEmpty;
		EXPECT_EQ(pList->m_nItems, int(Case.m_lTexts.size()));
		// The key keeps the profile folder and the extension that the shown text drops.
		EXPECT_EQ(pList->m_lItems[0].m_Key.Ansi().Str(), std::string("PLAYER0\\Alpha.xrg"));
		EXPECT_TRUE(pList->m_lItems[0].m_Key.IsUnicode());
	}
	// Equal write times keep the descending name order.
	for (const char* p : {"Alpha.xrg", "Beta.xrg", "Gamma.xrg"})
		WriteSave("PLAYER0", p, 5);
	TPtr<CMWnd> spRoot = MakeList("LOADGAMES", 0);
	EXPECT_EQ(Texts(List(spRoot)), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
	// An empty slot answers the text query with 0 and an empty text.
	spRoot = MakeList("SAVEGAMES", 1);
	List(spRoot)->SetCursor(3);
	EXPECT_EQ(Query(List(spRoot)), "");
	List(spRoot)->SetCursor(0);
	EXPECT_EQ(Query(List(spRoot)), "Gamma");
	EXPECT_EQ(Query(List(spRoot), true), "Gamma");
}

TEST_F(GuiGameList, TheOptionsFolderAndUnsafeProfilesGiveNoList)
{
	WriteSave("Options", "A.xrg", 1);
	WriteSave("PLAYER0", "A.xrg", 1);
	// With SAVE/x on disk, "x/../PLAYER0" leads to a real folder with a save in it. The empty list
	// then comes from the form of the name, not from a path that leads nowhere.
	fs::create_directories(m_Data + "SAVE/x");
	for (const char* pProfile : {"Options", "OPTIONS", "", "..", "..\\PLAYER0", "x/../PLAYER0", "C:PLAYER0"})
	{
		Options()->SetKey("CURRENT_PROFILE", pProfile);
		TPtr<CMWnd> spRoot = MakeList("SAVEGAMES", 3);
		ASSERT_TRUE(spRoot);
		EXPECT_TRUE(Texts(List(spRoot)).empty()) << pProfile;
	}
}

TEST_F(GuiGameList, ProfilesAscendWithoutOptionsAndOnlyAnUpperCaseFolderIsMadeCurrent)
{
	// "Player0" is listed once, whichever of its two folders the scan finds first.
	for (const char* p : {"PLAYER3", "PLAYER0", "Player0", "options", "bob"})
		fs::create_directories(m_Data + "SAVE/" + p);
	WriteSave("PLAYER0", "Profile.xrg", 1);
	const struct
	{
		const char* m_pCurrent;
		// The expected cursor row, or -1 when the current profile must not be selected. "player3"
		// finds PLAYER3 without regard to case.
		int m_iCurrent;
	} lCases[] = {{"player3", 1}, {"PLAYER0", 0}, {"bob", -1}};
	for (const auto& Case : lCases)
	{
		Options()->SetKey("CURRENT_PROFILE", Case.m_pCurrent);
		// Three profiles are filled up to five rows. An upper-case folder is shown as a capital
		// and small letters, "bob" stays as it is, and "options" is left out.
		TPtr<CMWnd> spRoot = MakeList("PROFILES", 5);
		CMWnd_GameList* pList = List(spRoot);
		EXPECT_EQ(Texts(pList), (std::vector<std::string>{"Player0", "Player3", "bob", E, E}));
		// "bob" is listed in row 2, but its folder is not upper case, so the cursor must not be
		// put on it.
		if (Case.m_iCurrent >= 0)
			EXPECT_EQ(pList->GetCursor(), Case.m_iCurrent) << Case.m_pCurrent;
		else
			EXPECT_NE(Query(pList), "bob");
	}
}

TEST_F(GuiGameList, MapsAndCharacters)
{
	WriteText("Worlds/Castle.XW", "x");
	WriteText("Worlds/notes.txt", "x");
	TPtr<CMWnd> spRoot = MakeList("MAPS", 3);
	CMWnd_GameList* pList = List(spRoot);
	ASSERT_EQ(Texts(pList), std::vector<std::string>{"Castle"});
	EXPECT_EQ(std::string(pList->m_lItems[0].m_Key.Ansi().Str()), m_spMapData->ResolvePath("Worlds\\Castle.XW").Ansi().Str());
	EXPECT_TRUE(CDiskUtil::FileExists(pList->m_lItems[0].m_Key));

	// Without the template file the list is empty. Registry node names are upper case.
	spRoot = MakeList("CHARS", 0);
	EXPECT_TRUE(Texts(List(spRoot)).empty());
	// AI_KNIGHT has neither a class nor a character name and is shown without its prefix.
	// AI_ARCHER goes through its classname to Tpl_Bow and takes "Bowman" from there. AI_LOST names
	// a class that does not exist and falls back to its own name. AIknight, without the
	// underscore, and Tpl_Bow are not listed.
	WriteText("Registry/Templates/TplCharacters_AI.xrg",
		"*ai_knight\n{\n*hp 5\n}\n*AI_Archer\n{\n*classname Tpl_Bow\n}\n*AIknight\n{\n}\n*Tpl_Bow\n{\n*character Bowman\n}\n"
		"*ai_Lost\n{\n*classname Nowhere\n}\n");
	spRoot = MakeList("CHARS", 0);
	pList = List(spRoot);
	EXPECT_EQ(Texts(pList), (std::vector<std::string>{"KNIGHT", "Bowman", "LOST"}));
	pList->SetCursor(1);
	EXPECT_EQ(Query(pList), "AI_ARCHER");
}

TEST_F(GuiGameList, TheSaveDescriptionAndTheSaveCheck)
{
	// The labels carry their own trailing space, since the description joins label and value
	// directly. The level's name is found under the saved LEVEL with "_NAME" added, here
	// LEVEL01_NAME.
	AddStrings({{"SAVE_PROFILE", "Profile: "}, {"SAVE_LEVEL", "Level: "}, {"SAVE_DIFFICULTY", "Difficulty: "},
		{"SAVE_HEALTH", "Health: "}, {"SAVE_TIME", "Saved: "}, {"LEVEL01_NAME", "The Keep"}, {"MENU_EASYLEVEL", "Easy"},
		{"MENU_MEDIUMLEVEL", "Medium"}, {"MENU_HARDLEVEL", "Hard"}, {"MENU_IMPOSSIBLELEVEL", "Impossible"}});
	Options()->SetKey("CURRENT_PROFILE", "PLAYER0");
	const char* const lDifficulty[] = {"Easy", "Medium", "Hard", "Impossible", ""};
	// Difficulties 0 to 3 have a name. 4 is out of range: its name is empty, but the save can
	// still be used.
	for (int d = 0; d <= 4; d++)
	{
		WriteSave("PLAYER0", "A.xrg", 1, d, 75);
		TPtr<CMWnd> spRoot = MakeList("LOADGAMES", 0, "*ONFOCUS \"SETINFO,Info\"\n");
		CMWnd_GameList* pList = List(spRoot);
		pList->SetCursor(0);
		Send(pList, WMSG_UPDATE);
		EXPECT_EQ(TextOf(spRoot->FindItem("Info")), std::string("Profile: PLAYER0||Level: The Keep||Difficulty: ") +
														lDifficulty[d] + "|Health: 75|Saved: 2026-12-01, 12:34")
			<< d;
		EXPECT_EQ(Send(pList, GUIMSG_CANUSESELECTION), 1);
	}
	// A flipped byte, a truncation, an empty character.
	std::vector<uint8> lGood = EncodeSave(SavePayload("LEVEL01", 0, 50));
	std::vector<uint8> lFlipped = lGood;
	lFlipped[2] ^= 0x10;
	// Three bytes cannot even hold the checksum. The payload 1 to 5 has a correct checksum but is
	// no registry. The last two files load, but their character has no health or is absent, which
	// gives a message of its own.
	const struct
	{
		std::vector<uint8> m_lFile;
		const char* m_pText;
	} lCases[] = {
		{lFlipped, "\xA7LMSG_GAMELOADFAILED"},
		{std::vector<uint8>(lGood.begin(), lGood.begin() + 3), "\xA7LMSG_GAMELOADFAILED"},
		{EncodeSave({1, 2, 3, 4, 5}), "\xA7LMSG_GAMELOADFAILED"},
		{EncodeSave(SavePayload("LEVEL01", 0, 0)), "\xA7LMSG_EMPTYSAVEGAME"},
		{EncodeSave(SavePayload("LEVEL01", 0, -1)), "\xA7LMSG_EMPTYSAVEGAME"},
	};
	for (const auto& Case : lCases)
	{
		WriteFile("SAVE/PLAYER0/A.xrg", Case.m_lFile);
		TPtr<CMWnd> spRoot = MakeList("LOADGAMES", 0, "*ONFOCUS \"SETINFO,Info\"\n");
		CMWnd_GameList* pList = List(spRoot);
		pList->SetCursor(0);
		Send(pList, WMSG_UPDATE);
		const CStr Text = dynamic_cast<CMWnd_Text*>(spRoot->FindItem("Info"))->GetText();
		EXPECT_EQ(CStr(Text).Ansi().Str(), std::string(Case.m_pText));
		EXPECT_EQ(Send(pList, GUIMSG_CANUSESELECTION), 0);
	}
	// Every truncation of a written save fails to load.
	for (size_t n = 0; n < lGood.size(); n++)
	{
		WriteFile("SAVE/PLAYER0/A.xrg", std::vector<uint8>(lGood.begin(), lGood.begin() + std::ptrdiff_t(n)));
		TPtr<CMWnd> spRoot = MakeList("LOADGAMES", 0);
		CMWnd_GameList* pList = List(spRoot);
		pList->SetCursor(0);
		// A failed load still gives a registry, with FILESTATUS 1 in it, so callers test that key
		// rather than a null pointer.
		spCRegistry spSave = pList->LoadSaveGame();
		EXPECT_EQ(spSave->GetValuei("FILESTATUS", 0), 1) << n;
	}
}

TEST_F(GuiGameList, OpenRunsTheFocusEventsSilentlyAndUpdateWithSound)
{
	WriteText("Worlds/Castle.XW", "x");
	TPtr<CMWnd> spRoot = MakeList("MAPS", 0, "*ONFOCUS_1 \"SOUND,click\"\n*ONFOCUS_2 \"SETINFO,Info\"\n");
	CMWnd_GameList* pList = List(spRoot);
	pList->SetCursor(0);
	ClearCommands();
	// With "x" in Info beforehand, "Castle" below can only come from the event that "Open" ran.
	dynamic_cast<CMWnd_Text*>(spRoot->FindItem("Info"))->SetText("x");
	CMWnd_Message Open(WMSG_PRESSED, "Open", 0);
	EXPECT_EQ(pList->OnMessage(&Open), 1);
	EXPECT_TRUE(Commands().empty());
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), "Castle");
	EXPECT_EQ(Send(pList, WMSG_UPDATE), 1);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"click\""});
	// After a silent "Open" the sounds play again.
	EXPECT_EQ(pList->OnMessage(&Open), 1);
	ClearCommands();
	pList->OnCursorChanged(0);
	EXPECT_EQ(Commands(), std::vector<std::string>{"cg_playsound \"click\""});
	// Without a resource mapping the list keeps what it showed.
	CMWnd_GuiProbe::Answers().erase(GUIMSG_GETMAPDATA);
	// With the map's file gone, a refill would empty the list; "Castle" still being there shows
	// that none took place.
	fs::remove(m_Data + "Worlds/Castle.XW");
	Send(pList, WMSG_UPDATE);
	EXPECT_EQ(Texts(pList), std::vector<std::string>{"Castle"});
}

TEST_F(GuiGameList, SurvivalMapsInTheLanguageWithDescriptionsAndThumbnailNames)
{
	// With "ger" the _GER keys are read: Arena becomes "Kampfplatz". Bare and Q have no
	// description and show their file name. Keyless has a description without NAME_GER and shows
	// an empty name, not the English one. Escape includes a file of the parent folder, so its
	// whole description is dropped and the file name stays.
	Env()->SetKey("LANGUAGE", "ger");
	WriteText("Survival/Arena.XW", "x");
	WriteText("Survival/Arena.xrg",
		"*DESCRIPTION\n{\n*NAME_ENG Arena\n*NAME_GER Kampfplatz\n*DESC_ENG Sand\n*DESC_GER Sandig\n}\n");
	WriteText("Survival/Bare.XW", "x");
	WriteText("Survival/Keyless.XW", "x");
	WriteText("Survival/Keyless.xrg", "*DESCRIPTION\n{\n*NAME_ENG Only\n}\n");
	WriteText("Survival/Q.XW", "x");
	WriteText("Survival/Escape.XW", "x");
	WriteText("Survival/Escape.xrg", "*INCLUDE ..\\Secret.xrg\n*DESCRIPTION\n{\n*NAME_GER Flucht\n}\n");
	WriteText("Secret.xrg", "*DESCRIPTION\n{\n*NAME_GER Geheim\n}\n");
	TPtr<CMWnd> spRoot = MakeList("DOWNLOADMAPS", 6, "*ONFOCUS_1 \"SETINFO,Info\"\n*ONFOCUS_2 \"SETINFO,Thumb\"\n");
	CMWnd_GameList* pList = List(spRoot);
	// Collected by file name, so the test does not depend on the order of the maps. Empty slots
	// are passed over.
	std::map<std::string, std::string> Names;
	for (int i = 0; i < pList->m_lItems.Len(); i++)
		if (pList->m_lItems[i].m_Key.Len() && pList->m_lItems[i].m_Text != "...empty...")
			Names[CStr(pList->m_lItems[i].m_Key).GetFilenameNoExt().Ansi().Str()] = pList->m_lItems[i].m_Text.Ansi().Str()
																					   ? pList->m_lItems[i].m_Text.Ansi().Str()
																					   : "";
	EXPECT_EQ(Names, (std::map<std::string, std::string>{{"Arena", "Kampfplatz"}, {"Bare", "Bare"}, {"Keyless", ""}, {"Escape", "Escape"}, {"Q", "Q"}}));
	// Five maps are filled up to six rows, which leaves one empty slot in row 5.
	EXPECT_EQ(pList->m_nItems, 6);
	int nRefused = 0;
	for (const std::string& Line : m_Env.m_lConsole)
		nRefused += (Line.find("(CMWnd_GameList) Description not read: an include of") == 0 &&
						Line.find("Escape.xrg leaves its folder.") != std::string::npos);
	EXPECT_EQ(nRefused, 1);
	int iArena = -1;
	for (int i = 0; i < pList->m_lItems.Len(); i++)
		if (pList->m_lItems[i].m_Text == "Kampfplatz")
			iArena = i;
	ASSERT_GE(iArena, 0);
	pList->SetCursor(iArena);
	Send(pList, WMSG_UPDATE);
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), "Sandig");
	CMWnd_K7Bitmap* pThumb = dynamic_cast<CMWnd_K7Bitmap*>(spRoot->FindItem("Thumb"));
	ASSERT_TRUE(pThumb);
	ASSERT_EQ(pThumb->m_lSlides.Len(), 1);
	// The bitmap name is "cd_" and the file name from the key, not the translated name that is
	// shown.
	EXPECT_EQ(std::string(pThumb->m_lSlides[0].m_Name.Str()), "cd_Arena");
	EXPECT_EQ(Query(pList), pList->m_lItems[iArena].m_Key.Ansi().Str());
	// An empty slot gives an empty text; message 33 accepts a listed map.
	pList->SetCursor(5);
	Send(pList, WMSG_UPDATE);
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), "");
	EXPECT_EQ(Send(pList, GUIMSG_CANUSESELECTION), 1);
	// A map of a one-letter name has its thumbnail too.
	for (int i = 0; i < pList->m_lItems.Len(); i++)
		if (pList->m_lItems[i].m_Text == "Q")
			pList->SetCursor(i);
	ASSERT_EQ(pList->m_lItems[pList->GetCursor()].m_Text, CStr("Q"));
	// Running the event directly avoids the refill that WMSG_UPDATE does.
	pList->RunEvent(K7BUTTONEVENT_SETINFO, "Thumb");
	ASSERT_EQ(pThumb->m_lSlides.Len(), 1);
	EXPECT_EQ(std::string(pThumb->m_lSlides[0].m_Name.Str()), "cd_Q");
	// A map whose description gives it no name has no thumbnail.
	for (int i = 0; i < pList->m_lItems.Len(); i++)
		if (pList->m_lItems[i].m_Text.Len() == 0)
			pList->SetCursor(i);
	ASSERT_EQ(pList->m_lItems[pList->GetCursor()].m_Text.Len(), 0);
	pList->RunEvent(K7BUTTONEVENT_SETINFO, "Thumb");
	EXPECT_TRUE(pThumb->m_lSlides.Len() == 0 || pThumb->m_lSlides[0].m_Name.Len() == 0);
	// An entry without a key cannot be used, shows why, and has no thumbnail.
	CListItem Keyless;
	Keyless.m_Text = "Lost";
	// The added row exists only until the next refill, so the checks below send no WMSG_UPDATE.
	pList->AddItem(Keyless);
	pList->SetCursor(pList->m_lItems.Len() - 1);
	EXPECT_EQ(Send(pList, GUIMSG_CANUSESELECTION), 0);
	pList->RunEvent(K7BUTTONEVENT_SETINFO, "Info");
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), "\xA7LSTD_UNABLETOLOADCONTENT");
	pList->RunEvent(K7BUTTONEVENT_SETINFO, "Thumb");
	EXPECT_TRUE(pThumb->m_lSlides.Len() == 0 || pThumb->m_lSlides[0].m_Name.Len() == 0);
}

TEST_F(GuiGameList, OneThumbnailContainerPerListedMap)
{
	// Declared first and so destroyed last, after the window tree and the containers it holds.
	NTextureTest::CContextScope Scope;
	WriteText("Survival/Arena.XW", "x");
	{
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		spTC->SetSource("src");
		spTC->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x * 40, y * 40, 0, 255); }),
			CTC_TextureProperties(), 1, "cd_Arena");
		spTC->WriteXTC((m_Data + "Survival/Arena.xtc").c_str());
	}
	TPtr<CMWnd> spRoot = MakeList("DOWNLOADMAPS", 0);
	CMWnd_GameList* pList = List(spRoot);
	ASSERT_EQ(pList->m_lspThumbnails.Len(), 1);
	// Held here, so a new container could not take the first one's address.
	TPtr<CTextureContainer_VirtualXTC> spFirst = pList->m_lspThumbnails[0];
	EXPECT_GE(spFirst->GetLocal("cd_Arena"), 0);
	// Two refills in a row must neither add a second container nor replace the first.
	Send(pList, WMSG_UPDATE);
	Send(pList, WMSG_UPDATE);
	ASSERT_EQ(pList->m_lspThumbnails.Len(), 1);
	EXPECT_EQ(pList->m_lspThumbnails[0].Get(), spFirst.Get());
	spFirst = nullptr;
	// A map no longer listed releases its container.
	fs::remove(m_Data + "Survival/Arena.XW");
	// Only the .XW file was removed. The .xtc file is still on disk, so the container goes because
	// of the list, not because of its own file.
	Send(pList, WMSG_UPDATE);
	EXPECT_EQ(pList->m_lspThumbnails.Len(), 0);
}

TEST_F(GuiGameList, OutsideDataIsRefusedWithoutLosingTheList)
{
	Options()->SetKey("CURRENT_PROFILE", "PLAYER0");
	WriteSave("PLAYER0", "Good.xrg", 10);
	// A name holding a separator of the other form is never joined into a path.
	WriteSave("PLAYER0", "..\\Evil.xrg", 20);
	// A save above 16 MB is not read.
	std::vector<uint8> lHuge = EncodeSave(SavePayload("LEVEL01", 0, 50));
	// Each 0xA5 byte decodes to 0, and leading zero bytes leave a checksum that starts at 0
	// unchanged. The trailing checksum therefore still matches, and it is not what turns the file
	// down; the total is 16 MB plus the small save.
	lHuge.insert(lHuge.begin(), size_t(16 * 1024 * 1024), uint8(0xA5));
	WriteFile("SAVE/PLAYER0/Huge.xrg", lHuge, (int64(13000000000) + 30) * 10000000);
	TPtr<CMWnd> spRoot = MakeList("LOADGAMES", 0, "*ONFOCUS \"SETINFO,Info\"\n");
	CMWnd_GameList* pList = List(spRoot);
	// A save that cannot be loaded is still listed, and the newer one comes first. Huge.xrg fails
	// only when it is loaded for its description.
	EXPECT_EQ(Texts(pList), (std::vector<std::string>{"Huge", "Good"}));
	pList->SetCursor(0);
	Send(pList, WMSG_UPDATE);
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), "\xA7LMSG_GAMELOADFAILED");
	EXPECT_EQ(Send(pList, GUIMSG_CANUSESELECTION), 0);
	// A malformed survival description keeps the map's file name and says so once.
	WriteText("Survival/Broken.XW", "x");
	WriteText("Survival/Broken.xrg", "*DESCRIPTION\n{\n*NAME_ENG \"unterminated\n");
	spRoot = MakeList("DOWNLOADMAPS", 0);
	EXPECT_EQ(Texts(List(spRoot)), std::vector<std::string>{"Broken"});
	int nLines = 0;
	for (const std::string& Line : m_Env.m_lConsole)
		nLines += Line.find("(CMWnd_GameList) Description not read:") == 0 && Line.find("Broken.xrg") != std::string::npos;
	EXPECT_EQ(nLines, 1);
}

namespace
{
// The draws of the recording context: their count and screen height by colour (a
// 640 x 480 view of field of view 90 puts (x, y, z) at (320 + 320 x / z, 240 + 320 y / z)).
struct CDrawn
{
	int m_n = 0;
	uint32 m_Color = 0; // of the first draw
	// The limits start reversed, so the first vertex sets both. Without a vertex Height() is about
	// -2e9, so it means something only when m_n is above 0.
	fp32 m_y0 = 1e9f, m_y1 = -1e9f;
	fp32 Height() const { return m_y1 - m_y0; }
};
CDrawn DrawnOf(const NTestSupport::CRecordingRC& _RC)
{
	CDrawn d;
	for (const auto& c : _RC.m_lCalls)
	{
		if (c.m_Name.compare(0, 7, "Render_") != 0 || c.m_lV.empty())
			continue;
		// The colour is that of the first counted draw: its first vertex colour if it has any,
		// else the colour of the whole call.
		if (d.m_n++ == 0)
			d.m_Color = c.m_lCol.empty() ? c.m_Color : c.m_lCol[0];
		for (const CVec3Dfp32& v : c.m_lV)
		{
			// For y = -0.75 and z = 1 this gives 240 - 240 = 0, the top of the view, and y = 0.75
			// gives 480, the bottom.
			const fp32 sy = 240.0f + 320.0f * v[1] / v[2];
			d.m_y0 = std::min(d.m_y0, sy);
			d.m_y1 = std::max(d.m_y1, sy);
		}
	}
	return d;
}
} // namespace

TEST_F(GuiGameList, EntriesAreDrawnInThePulsingTextColourAndTheMarkOnlyWithTheFocus)
{
	// No profile exists, so the list has just its three empty slots. There are select events but
	// no focus events, so moving the cursor records nothing.
	TPtr<CMWnd> spRoot = MakeList("PROFILES", 3,
		"*TEXT_COLOR 0x20C040\n*TEXT_ALPHA 1\n*TEXT_PULSE 0\n*LISTSPACING 20\n*ONSELECT_1 \"SOUND,pick\"\n"
		"*ONSELECT_2 \"SETINFO,Info\"\n");
	CMWnd_GameList* pList = List(spRoot);
	ASSERT_TRUE(pList);
	ASSERT_EQ(Texts(pList), (std::vector<std::string> {E, E, E}));
	EXPECT_EQ(pList->m_ItemSize, 20);
	const CClipRect Clip(0, 0, 640, 480);
	const CRct Row(0, 0, 200, 20);
	// The calls are cleared after Begin(), so only what PaintItem() itself draws is counted. pList
	// is captured by reference, so the lambda follows it when it is set to another list near the
	// end.
	auto PaintItem = [&](int _i) {
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		pList->PaintItem(m_spUtil, Clip, Row, _i);
		m_spUtil->End();
		return DrawnOf(m_RC);
	};
	auto PaintMark = [&](int _i) {
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		pList->PaintCursor(m_spUtil, Clip, Row, _i);
		m_spUtil->End();
		return DrawnOf(m_RC);
	};

	// Without a pulse every entry has phase 0: one colour, the text colour's RGB.
	const CDrawn d0 = PaintItem(0), d2 = PaintItem(2);
	ASSERT_GT(d0.m_n, 0);
	EXPECT_EQ(d0.m_Color & 0xFFFFFF, 0x20C040u);
	EXPECT_EQ(d2.m_Color, d0.m_Color);
	// With a pulse the item index is the phase.
	pList->m_TextPulse = 1.0f;
	// Row 2 keeps its RGB under the pulse, so it is the alpha that moves with the phase.
	EXPECT_NE(PaintItem(2).m_Color, PaintItem(0).m_Color);
	EXPECT_EQ(PaintItem(2).m_Color & 0xFFFFFF, 0x20C040u);
	// The text size goes in front of the text: larger glyphs with a larger size.
	pList->m_TextSize = 0;
	const fp32 Plain = PaintItem(0).Height();
	pList->m_TextSize = 30;
	EXPECT_GT(PaintItem(0).Height(), Plain + 1.0f);
	// Indices outside the entries draw nothing.
	for (int i : {-1, 3, 1 << 30})
		EXPECT_EQ(PaintItem(i).m_n, 0) << i;

	// The selection mark needs the focus.
	pList->m_Status &= ~WSTATUS_FOCUS;
	EXPECT_EQ(PaintMark(1).m_n, 0);
	pList->m_Status |= WSTATUS_FOCUS;
	EXPECT_GT(PaintMark(1).m_n, 0);

	// Selecting runs the select events; a profile slot shows its display text.
	ClearCommands();
	pList->SetCursor(1);
	pList->SelectItem(1);
	EXPECT_EQ(Commands(), (std::vector<std::string> {"cg_playsound \"pick\""}));
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), E);

	// Without the "QUENDAL" font nothing is drawn.
	TPtr<CMWnd> spBare = MWnd_CreateWindow(m_spGui, CStr("Main"), nullptr);
	// spBare comes straight from MWnd_CreateWindow(), without the fonts that windows from
	// MakeList() have.
	pList = List(spBare);
	ASSERT_TRUE(pList);
	EXPECT_EQ(PaintItem(0).m_n, 0);
}

TEST_F(GuiGameList, AnEmptyListAnswersEmptyTextsIntoBuffersOfAnySize)
{
	// No profile: the save list is empty.
	TPtr<CMWnd> spRoot = MakeList("LOADGAMES", 0, "*ONFOCUS_1 \"SETINFO,Info\"\n");
	CMWnd_GameList* pList = List(spRoot);
	ASSERT_TRUE(pList);
	EXPECT_EQ(pList->m_lItems.Len(), 0);
	// Row 4 does not exist in an empty list; the query and the events still have to answer with an
	// empty text.
	pList->SetCursor(4);
	EXPECT_EQ(Query(pList), "");
	EXPECT_EQ(Send(pList, WMSG_UPDATE), 1);
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), "");
	EXPECT_EQ(Send(pList, GUIMSG_CANUSESELECTION), 1);

	// A profile's list: the answer is cut to the buffer, which always ends in 0.
	Options()->SetKey("CURRENT_PROFILE", "Ann");
	WriteSave("Ann", "Chapter1", 5);
	// The same window reads CURRENT_PROFILE again on an update, so the new profile's save appears
	// without a new list.
	Send(pList, WMSG_UPDATE);
	ASSERT_EQ(Texts(pList), std::vector<std::string> {"Chapter1"});
	// m_Bytes counts bytes, also for wide text. Narrow, 4 bytes hold "Cha" and the 0. Wide, 9
	// bytes hold four whole units, so again "Cha" and the 0, and 10 bytes hold five, so "Chap".
	// Where not even the 0 fits, 0 bytes narrow or 1 byte wide, the buffer stays as it was.
	const struct
	{
		mint m_bWide;
		mint m_Bytes;
		const char* m_pText; // null: the buffer is not touched
	} lCases[] = {
		{0, 0, nullptr}, {0, 1, ""}, {0, 4, "Cha"}, {0, 64, "Chapter1"},
		{1, 1, nullptr}, {1, 2, ""}, {1, 9, "Cha"}, {1, 10, "Chap"}, {1, 64, "Chapter1"},
	};
	for (const auto& c : lCases)
	{
		char16_t lBuffer[40];
		// Both bytes of the fill are 0x77, so it is recognised in wide and narrow reading. No
		// tested text contains that character, a "w".
		std::fill(std::begin(lBuffer), std::end(lBuffer), char16_t(0x7777));
		CMWnd_Message Msg(WMSG_GETTEXT, "", c.m_bWide, c.m_Bytes);
		EXPECT_EQ(pList->OnMessage(&Msg, lBuffer), 1) << c.m_Bytes;
		std::string Got;
		bool bUntouched = lBuffer[0] == 0x7777;
		if (c.m_bWide)
			for (int i = 0; i < 40 && lBuffer[i] != 0 && lBuffer[i] != 0x7777; i++)
				Got += char(lBuffer[i]);
		else
		{
			const char* p = reinterpret_cast<const char*>(lBuffer);
			for (int i = 0; i < 80 && p[i] != 0 && uint8(p[i]) != 0x77; i++)
				Got += p[i];
		}
		if (!c.m_pText)
		{
			EXPECT_TRUE(bUntouched) << c.m_bWide << " " << c.m_Bytes;
			continue;
		}
		EXPECT_EQ(Got, c.m_pText) << c.m_bWide << " " << c.m_Bytes;
		// Nothing is written past the buffer.
		const uint8* pBytes = reinterpret_cast<const uint8*>(lBuffer);
		for (size_t i = size_t(c.m_Bytes); i < sizeof(lBuffer); i++)
			ASSERT_EQ(pBytes[i], 0x77) << c.m_bWide << " " << c.m_Bytes << " at " << i;
	}
}

TEST_F(GuiGameList, DescriptionIncludesStayInTheMapsFolderAndUnreadableFilesAreReported)
{
	// Each map's description includes one file; only names inside the folder are read.
	struct CCase
	{
		const char* m_pMap;
		const char* m_pInclude;
		bool m_bRead;
	};
	// Drive, Rooted and Dotted name Part.xrg, which does lie in the folder; they are refused for
	// the drive, the leading separator and the dot in front of it. Nested and Deep use plain file
	// names and are refused for what those files include in turn.
	const CCase lCases[] = {
		{"Inside", "Part.xrg", true},
		{"Nested", "Hop.xrg", false}, // Hop.xrg itself includes a file outside
		{"Drive", "C:Part.xrg", false},
		{"Rooted", "\\\\Part.xrg", false},
		{"Slashed", "\"sub/Part.xrg\"", false},
		{"Dotted", ".\\\\Part.xrg", false},
		{"Deep", "D1.xrg", false}, // a chain of includes deeper than eight files
	};
	WriteText("Survival/Part.xrg", "*EXTRA 1\n");
	WriteText("Survival/Hop.xrg", "*INCLUDE ..\\\\Secret.xrg\n");
	WriteText("Secret.xrg", "*EXTRA 2\n");
	for (int i = 1; i <= 9; i++)
		WriteText("Survival/D" + std::to_string(i) + ".xrg", "*INCLUDE D" + std::to_string(i + 1) + ".xrg\n");
	// The chain ends here, ten files below Deep.xrg, so the refusal comes from its depth and not
	// from a loop.
	WriteText("Survival/D10.xrg", "*EXTRA 3\n");
	for (const CCase& c : lCases)
	{
		WriteText(std::string("Survival/") + c.m_pMap + ".XW", "x");
		// The description names the map "Read" plus its file name, so the shown text tells whether
		// it was used: "ReadInside" against "Nested".
		WriteText(std::string("Survival/") + c.m_pMap + ".xrg",
			std::string("*INCLUDE ") + c.m_pInclude + "\n*DESCRIPTION\n{\n*NAME_ENG Read" + c.m_pMap + "\n}\n");
	}
	TPtr<CMWnd> spRoot = MakeList("DOWNLOADMAPS", 0);
	CMWnd_GameList* pList = List(spRoot);
	ASSERT_TRUE(pList);
	std::vector<std::string> lTexts = Texts(pList);
	for (const CCase& c : lCases)
	{
		const std::string Expected = c.m_bRead ? std::string("Read") + c.m_pMap : std::string(c.m_pMap);
		EXPECT_NE(std::find(lTexts.begin(), lTexts.end(), Expected), lTexts.end()) << c.m_pMap;
		int nRefused = 0;
		// The line names the map's own description even when a file further down the chain has the
		// refused include, as with Nested.
		for (const std::string& Line : m_Env.m_lConsole)
			nRefused += Line.find("(CMWnd_GameList) Description not read: an include of") == 0 &&
						Line.find(std::string(c.m_pMap) + ".xrg leaves its folder.") != std::string::npos;
		EXPECT_EQ(nRefused, c.m_bRead ? 0 : 1) << c.m_pMap;
	}

	// A thumbnail file that is no texture container is reported; the map stays listed.
	WriteText("Survival/Inside.xtc", "not a container");
	m_Env.m_lConsole.clear();
	Send(pList, WMSG_UPDATE);
	EXPECT_EQ(pList->m_lItems.Len(), int(std::size(lCases)));
	EXPECT_EQ(pList->m_lspThumbnails.Len(), 0);
	bool bThumbLine = false;
	for (const std::string& Line : m_Env.m_lConsole)
		bThumbLine |= Line.find("(CMWnd_GameList) Thumbnails not read: ") == 0 && Line.find("Inside.xtc") != std::string::npos;
	EXPECT_TRUE(bThumbLine);

	// A character template file that cannot be read leaves the list empty and says so.
	WriteText("Registry/Templates/TplCharacters_AI.xrg", "*AI_Knight\n{\n*classname \"unterminated\n");
	m_Env.m_lConsole.clear();
	spRoot = MakeList("CHARS", 0);
	EXPECT_TRUE(Texts(List(spRoot)).empty());
	bool bCharsLine = false;
	for (const std::string& Line : m_Env.m_lConsole)
		bCharsLine |= Line.find("(CMWnd_GameList) Could not read ") == 0 && Line.find("TplCharacters_AI.xrg") != std::string::npos;
	EXPECT_TRUE(bCharsLine);
}

TEST_F(GuiGameList, ASaveThatWentAwayAfterTheFillIsDescribedAsFailed)
{
	Options()->SetKey("CURRENT_PROFILE", "Ann");
	WriteSave("Ann", "Chapter1", 5);
	TPtr<CMWnd> spRoot = MakeList("LOADGAMES", 0, "*ONFOCUS_1 \"SETINFO,Info\"\n");
	CMWnd_GameList* pList = List(spRoot);
	ASSERT_EQ(Texts(pList), std::vector<std::string> {"Chapter1"});
	pList->SetCursor(0);
	// The file goes away (another program, the user) before the entry is described.
	fs::remove(m_Data + "SAVE/Ann/Chapter1");
	// The save is read when it is asked for, not kept from the fill, so its absence shows up here
	// as FILESTATUS 1.
	spCRegistry spSave = pList->LoadSaveGame();
	CRegistry* pSave = spSave;
	ASSERT_TRUE(pSave);
	EXPECT_EQ(pSave->GetValuei("FILESTATUS", 0), 1);
	// An update would refill the list and drop the entry, so the event is run directly.
	pList->RunEvent(K7BUTTONEVENT_SETINFO, "Info");
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), "\xA7LMSG_GAMELOADFAILED");
	EXPECT_EQ(Send(pList, GUIMSG_CANUSESELECTION), 0);
}

TEST_F(GuiGameList, WithoutASystemSurvivalTextsAreEnglishAndSavesAreNotListed)
{
	Env()->SetKey("LANGUAGE", "ger");
	Options()->SetKey("CURRENT_PROFILE", "Ann");
	WriteSave("Ann", "Chapter1", 5);
	WriteText("Survival/Arena.XW", "x");
	WriteText("Survival/Arena.xrg", "*DESCRIPTION\n{\n*NAME_ENG Arena\n*NAME_GER Kampfplatz\n*DESC_ENG Sand\n*DESC_GER Sandig\n}\n");
	// Done after the registries are written and before the list is made. LANGUAGE stays "ger", yet
	// the English texts are used without the system.
	m_System.Remove();
	TPtr<CMWnd> spRoot = MakeList("DOWNLOADMAPS", 0, "*ONFOCUS_1 \"SETINFO,Info\"\n");
	CMWnd_GameList* pList = List(spRoot);
	ASSERT_EQ(Texts(pList), std::vector<std::string> {"Arena"});
	pList->SetCursor(0);
	Send(pList, WMSG_UPDATE);
	EXPECT_EQ(TextOf(spRoot->FindItem("Info")), "Sand");
	// No options registry: no current profile, an empty list (not even empty slots).
	spRoot = MakeList("LOADGAMES", 2);
	EXPECT_TRUE(Texts(List(spRoot)).empty());
}
