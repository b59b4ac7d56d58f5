// The game's world server: the CRC-16 signature, the save-file format, saving and
// loading profile save games, the switched-off engine saves and the template cache.
#include "GameControlStandIn.h"
#include "WServerMod.h"

#include "ConsoleScope.h"
#include "LogCapture.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "TestSupport.h"
#include "WDataCore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using NGameTest::LevelPayload;
using NGameTest::ReadBytes;

// The length is set before the loop, because the elements are assigned by index; an empty vector
// gives a list of length 0.
TList_Vector<uint8> ToList(const std::vector<uint8>& _l)
{
	TList_Vector<uint8> l;
	l.SetLen(int(_l.size()));
	for (size_t i = 0; i < _l.size(); i++)
		l[int(i)] = _l[i];
	return l;
}
// The length test keeps an empty list's base pointer out of the arithmetic and returns an empty
// vector directly.
std::vector<uint8> ToVector(const TList_Vector<uint8>& _l)
{
	return _l.Len() ? std::vector<uint8>(_l.GetBasePtr(), _l.GetBasePtr() + _l.Len()) : std::vector<uint8>();
}
std::vector<uint8> Bytes(const std::string& _s) { return std::vector<uint8>(_s.begin(), _s.end()); }

// Feeds one byte at a time; the cast keeps characters from 0x80 up from being sign-extended.
uint32 Crc(const std::string& _s)
{
	CCrcCheck Crc;
	for (char c : _s)
		Crc.Update(uint8(c));
	return Crc.Get();
}

// ---------------------------------------------------------------------------------
// The signature and the file format
// ---------------------------------------------------------------------------------
TEST(CrcCheck, GivesCrc16ArcOfTheCheckStrings)
{
	// The CRC-16/ARC catalogue values.
	struct
	{
		const char* m_pText;
		uint32 m_Crc;
	} lCases[] = {{"", 0x0000}, {"abc", 0x9738}, {"123456789", 0xBB3D}, {"a", 0xE8C1}};
	// The empty string leaves the state at 0, which is why an empty payload is later expected to
	// carry a signature of four zero bytes.
	for (auto& c : lCases)
		EXPECT_EQ(Crc(c.m_pText), c.m_Crc) << c.m_pText;

	// The buffer overload must agree with the bytewise one. GetBytes lays the value out low byte
	// first, so 0x9738 becomes 38 97 00 00.
	CCrcCheck Abc;
	Abc.Update(reinterpret_cast<const uint8*>("abc"), 3);
	uint8 aBytes[4];
	Abc.GetBytes(aBytes);
	EXPECT_EQ(std::vector<uint8>(aBytes, aBytes + 4), (std::vector<uint8>{0x38, 0x97, 0x00, 0x00}));
}

TEST(CrcCheck, StateNeverPassesSixteenBits)
{
	CCrcCheck Crc;
	// 37 is odd, so i * 37 + 11 taken modulo 256 runs through all byte values every 256 steps. The
	// two upper signature bytes are zero only as long as this bound holds.
	for (int i = 0; i < 5000; i++)
	{
		Crc.Update(uint8(i * 37 + 11));
		ASSERT_LE(Crc.Get(), 0xFFFFu);
	}
}

TEST(SaveFormat, EncodesScrambledPayloadAndSignature)
{
	const uint8 K = NQuorvelSave::SCRAMBLE;
	// The signature is taken over the payload before scrambling: 38 97 is the CRC of plain "abc".
	// It follows the payload and is not scrambled itself.
	EXPECT_EQ(ToVector(NQuorvelSave::Encode(ToList(Bytes("abc")))),
		(std::vector<uint8>{uint8('a' ^ K), uint8('b' ^ K), uint8('c' ^ K), 0x38, 0x97, 0x00, 0x00}));
	// With no payload only the signature is left, so four zero bytes make a valid file, while the
	// files of 0 to 3 bytes in the next test are refused.
	EXPECT_EQ(ToVector(NQuorvelSave::Encode(TList_Vector<uint8>())), (std::vector<uint8>{0, 0, 0, 0}));
	// Decoding gives the payload back.
	const std::vector<uint8> Payload = LevelPayload("level07");
	EXPECT_EQ(ToVector(NQuorvelSave::Decode(NQuorvelSave::Encode(ToList(Payload)))), Payload);
}

TEST(SaveFormat, RefusesShortFilesAndEveryOneBitChange)
{
	NTestSupport::CConsoleScope Con(4096);
	for (int n = 0; n < 4; n++)
	{
		std::string Message;
		// Decode is called directly here, yet the error must name World_Load as the function it
		// came from.
		const std::string Function = NTestSupport::FunctionOf(
			[&] { NQuorvelSave::Decode(ToList(std::vector<uint8>(size_t(n), 0))); }, &Message);
		EXPECT_EQ(Message, "Corrupt signature for save game.") << n << " bytes";
		EXPECT_NE(Function.find("World_Load"), std::string::npos) << Function;
	}
	// 11 payload bytes and 4 signature bytes make 15, so the loops try 120 single-bit changes.
	const std::vector<uint8> File = ToVector(NQuorvelSave::Encode(ToList(Bytes("hello world"))));
	for (size_t i = 0; i < File.size(); i++)
		for (int Bit = 0; Bit < 8; Bit++)
		{
			// A fresh copy each time, so exactly one bit differs from the good file.
			std::vector<uint8> Damaged = File;
			Damaged[i] ^= uint8(1 << Bit);
			EXPECT_EQ(NTestSupport::MessageOf([&] { NQuorvelSave::Decode(ToList(Damaged)); }),
				"Corrupt signature for save game.")
				<< "byte " << i << " bit " << Bit;
			// A payload change shows in signature byte 0 or 1, never in the upper two.
			const bool bInPayload = i + 4 < File.size();
			// Takes the line printed by the Decode call just above, so nothing else may write to
			// the console in between.
			const std::string& Last = Con.m_lLines.back();
			// Bytes 0 to 10 are payload and 11 to 14 signature. A damaged signature byte is
			// reported by its own index: for i = 12, 12 + 4 - 15 gives 1.
			if (bInPayload)
				EXPECT_TRUE(Last.find("Signature 0 missmatch") != std::string::npos ||
					Last.find("Signature 1 missmatch") != std::string::npos)
					<< Last;
			else
				EXPECT_NE(Last.find(CStr("Signature %d missmatch", int(i + 4 - File.size())).Str()), std::string::npos)
					<< Last;
		}
	// The line names the computed and the stored byte.
	std::vector<uint8> Damaged = File;
	// Index 11 is signature byte 0. The payload stays intact, so the computed byte equals the one
	// in File and the stored byte is the one in Damaged.
	Damaged[File.size() - 4] ^= 0xFF;
	NTestSupport::MessageOf([&] { NQuorvelSave::Decode(ToList(Damaged)); });
	// The literal is split after \xA7 because the hex digits "cf80" would otherwise be read as
	// part of the escape.
	EXPECT_TRUE(Con.Has(CStr("\xA7" "cf80WARNING: (CWServer_K7::World_Load) Signature 0 missmatch. (%.8x != %.8x)",
		uint32(File[File.size() - 4]), uint32(Damaged[File.size() - 4])).Str()));
}

TEST(SaveFormat, NameRules)
{
	struct
	{
		const char* m_pName;
		bool m_bUsable;
		bool m_bPlain;
	} lCases[] = {{"hero", true, true}, {"", false, false}, {"a\\b", false, false}, {"a/b", false, false},
		{"..", false, false}, {"x..y", false, false}, {".", true, false}, {" hero", true, false},
		{"hero ", true, false}, {" ", true, false}};
	// A usable name is not empty and has no slash, backslash or ".." anywhere, even inside as in
	// "x..y". A plain name must also not be "." nor begin or end with a space.
	for (auto& c : lCases)
	{
		EXPECT_EQ(NQuorvelSave::IsUsableName(c.m_pName), c.m_bUsable) << "'" << c.m_pName << "'";
		EXPECT_EQ(NQuorvelSave::IsPlainName(c.m_pName), c.m_bPlain) << "'" << c.m_pName << "'";
	}
}

// ---------------------------------------------------------------------------------
// The server
// ---------------------------------------------------------------------------------
class GameServer : public ::testing::Test
{
public:
	// Declared first and so destroyed last, after the members that work on files inside it.
	NTestSupport::CTempFolder m_Temp;
	NGameTest::CProfileSystemScope m_System;
	NTestSupport::CConsoleScope m_Con{4096};
	NTestSupport::CLogCapture m_Log;
	spCRegistry m_spReg;
	TPtr<CWorldDataCore> m_spWData;
	TPtr<CWServer_Quorvel> m_spServer;

	// The order matters: the registry needs WORLDPATH before the world data is created from it,
	// and the server is created on both. Tests can add objects only after World_InitObjects.
	void SetUp() override
	{
		NGameTest::FixCampaignClock();
		fs::create_directories(Data());
		fs::create_directories(m_Temp.m_Path + "/exe/");
		m_System.m_pSystem->m_ExePath = (m_Temp.m_Path + "/exe/").c_str();
		m_System.SetProfile("ann");
		m_spReg = new CRegistry_Dynamic;
		m_spReg->AddKey("WORLDPATH", Data().c_str());
		m_spWData = new CWorldDataCore;
		m_spWData->Create(m_spReg, 0);
		m_spServer = new CWServer_Quorvel;
		m_spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
		m_spServer->GetMapData()->SetWorld("Maps\\Level01.xmp");
		m_spServer->World_InitObjects(64);
	}
	void TearDown() override
	{
		// The server is released while its world data and registry are still held. The clock
		// setting is static and would outlast the fixture, so it is reset here.
		m_spServer = nullptr;
		CWObject_QuorvelGame::SetWallClock(nullptr);
	}

	std::string Data() const { return m_Temp.m_Path + "/data/"; }
	// Uses the names exactly as given, so the caller chooses the case; the tests rely on this to
	// tell "ANN" from "ann".
	std::string SaveFile(const char* _pProfile, const char* _pName) const
	{
		return Data() + "Save/" + _pProfile + "/" + _pName + ".xrg";
	}
	CWServer_Quorvel* S() { return m_spServer; }
	// The campaign's game-control object (of _pClass); its index.
	int Game(const char* _pClass = "QuorvelGame")
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		// A positive index means the object was created. The control name goes to whatever class
		// was asked for, which lets TestFailingSave take the campaign's place.
		const int iObj = S()->Object_Create_3(_pClass, Mat);
		if (iObj > 0)
			S()->Object_SetName(iObj, "__GAMECONTROL__");
		return iObj;
	}
	// Writes the bytes as they are, without the server's upper-casing or signing, so damaged files
	// and lower-case names can be planted.
	void WriteSave(const char* _pProfile, const char* _pName, const std::vector<uint8>& _lFile)
	{
		fs::create_directories(Data() + "Save/" + _pProfile);
		NTestSupport::WriteBytes(SaveFile(_pProfile, _pName), _lFile);
	}
	std::vector<uint8> SignedLevel(const char* _pLevel) { return ToVector(NQuorvelSave::Encode(ToList(LevelPayload(_pLevel)))); }
	// Sets the same value that LoadedLevel reads, so a marker such as "untouched" stays visible
	// until a load replaces it.
	void SetSaveLevel(const char* _pLevel) { NGameTest::SetSaveLevel(m_spReg, _pLevel); }
	std::string LoadedLevel() { return NGameTest::LoadedLevel(m_spReg); }
};

TEST_F(GameServer, SavesTheGameObjectIntoTheProfileFolderUpperCased)
{
	ASSERT_GT(Game(), 0);
	SetSaveLevel("level03");
	S()->World_Save("hero");
	const std::vector<uint8> File = ReadBytes(SaveFile("ANN", "HERO"));
	EXPECT_EQ(File, SignedLevel("level03"));
	// A finished save must leave no temporary file behind.
	EXPECT_FALSE(fs::exists(SaveFile("ANN", "HERO") + ".tmp"));

	// Every reader given the names as typed finds the file: the server's load ...
	S()->World_Load("hero", CStr(), 0, TList_Vector<uint8>());
	EXPECT_EQ(LoadedLevel(), "level03");
	// ... and the shared checked read.
	const CStr SaveFolder = m_spWData->ResolvePath("Save\\");
	// ReadSave returns the decoded payload, so it is compared with LevelPayload and not with the
	// signed file.
	EXPECT_EQ(ToVector(NQuorvelSave::ReadSave(SaveFolder, "ann", "hero", "LoadGame")), LevelPayload("level03"));
}

TEST_F(GameServer, SaveIsSkippedWithoutProfileNameOrWhenDisabled)
{
	Game();
	struct
	{
		const char* m_pProfile;
		const char* m_pName;
		// Of the values tried, 1 stops the save and 2 does not. The rows with 0 are skipped
		// because of their profile or save name.
		int m_Disable;
		const char* m_pFile; // the file expected afterwards, or null
	} lCases[] = {
		{"ann", "one", 1, nullptr},
		{"ann", "two", 2, "ANN/TWO"},
		{"", "three", 0, nullptr},
		{"a/b", "four", 0, nullptr},
		{"..", "five", 0, nullptr},
		{"ann", "..\\six", 0, nullptr},
		{"ann", "se/ven", 0, nullptr},
	};
	for (auto& c : lCases)
	{
		m_System.SetProfile(c.m_pProfile);
		m_spReg->SetKeyi("DISABLESAVE", c.m_Disable);
		// A skipped save returns quietly; an exception here would end the test.
		S()->World_Save(c.m_pName);
		if (c.m_pFile)
		{
			EXPECT_TRUE(fs::exists(Data() + "Save/" + c.m_pFile + ".xrg")) << c.m_pName;
		}
	}
	// Nothing else was written anywhere under the game folder.
	int nFiles = 0;
	// Counts from the root of the temporary folder, so a file that "..\\six" put outside the
	// profile folder would be noticed too. The one file expected is ANN/TWO.xrg.
	for (auto& Entry : fs::recursive_directory_iterator(m_Temp.m_Path))
		if (Entry.is_regular_file())
			nFiles++;
	EXPECT_EQ(nFiles, 1);

	// DISABLESAVE stops saving but not loading.
	m_System.SetProfile("ann");
	m_spReg->SetKeyi("DISABLESAVE", 1);
	// Written directly, since the server will not save while DISABLESAVE is 1.
	WriteSave("ANN", "LOADME", SignedLevel("level09"));
	S()->World_Load("LOADME", CStr(), 0, TList_Vector<uint8>());
	EXPECT_EQ(LoadedLevel(), "level09");
}

TEST_F(GameServer, EmptyNameTakesTheCurrentSaveName)
{
	Game();
	m_spReg->SetKey("CURRENT_SAVENAME", "Slot2");
	S()->World_Save("");
	// The name from the registry is upper-cased just like a typed one.
	EXPECT_TRUE(fs::exists(SaveFile("ANN", "SLOT2")));
	m_spReg->SetKey("CURRENT_SAVENAME", "");
	S()->World_Save("");
	EXPECT_FALSE(fs::exists(SaveFile("ANN", ".xrg")));
}

TEST_F(GameServer, FailedSaveWarnsRaisesAndKeepsTheOldFile)
{
	const int iGame = Game();
	S()->World_Save("hero");
	const std::vector<uint8> Old = ReadBytes(SaveFile("ANN", "HERO"));
	ASSERT_FALSE(Old.empty());

	// The object's save fails: a game-control object whose save raises takes the
	// campaign's place.
	SetSaveLevel("changed");
	// The old object goes first, so only one object carries the control name when the server looks
	// for it.
	S()->Object_DestroyInstant(iGame);
	const int iFailing = Game("TestFailingSave");
	ASSERT_GT(iFailing, 0);
	// The server prints its warning and still passes the object's own exception on to the caller.
	EXPECT_EQ(NTestSupport::MessageOf([&] { S()->World_Save("hero"); }), "The game object cannot save.");
	EXPECT_TRUE(m_Con.Has("\xA7" "cf80WARNING: (CWServer_K7::World_Save) Exception during save."));
	EXPECT_EQ(ReadBytes(SaveFile("ANN", "HERO")), Old);

	// The disk write fails part-way (its temporary file cannot be made).
	S()->Object_DestroyInstant(iFailing);
	// A working game object again, so this time the payload is produced and only the disk write
	// can fail.
	ASSERT_GT(Game(), 0);
	// A folder that is not empty now occupies the temporary file's path, so no file can be created
	// there.
	fs::create_directories(SaveFile("ANN", "HERO") + ".tmp/blocker");
	EXPECT_NE(NTestSupport::MessageOf([&] { S()->World_Save("hero"); }), "");
	EXPECT_EQ(ReadBytes(SaveFile("ANN", "HERO")), Old);
}

TEST_F(GameServer, WithoutTheGameObjectAnEmptyPayloadIsSavedAndLoadRestoresNothing)
{
	S()->World_Save("hero");
	EXPECT_EQ(ReadBytes(SaveFile("ANN", "HERO")), (std::vector<uint8>{0, 0, 0, 0}));
	S()->World_Load("hero", CStr(), 0, TList_Vector<uint8>());
	EXPECT_EQ(LoadedLevel(), "");
}

TEST_F(GameServer, LoadRefusesMissingAndDamagedFilesWithoutTouchingTheWorld)
{
	const int iGame = Game();
	WriteSave("ann", "good", SignedLevel("level02"));
	std::vector<uint8> OneBit = SignedLevel("level02");
	// Byte 3 lies in the payload, so the stored signature no longer matches.
	OneBit[3] ^= 0x10;
	WriteSave("ann", "onebit", OneBit);
	WriteSave("ann", "short", {0x38, 0x97});
	WriteSave("ann", "empty", {});

	struct
	{
		const char* m_pName;
		const char* m_pMessage;
	} lCases[] = {
		{"missing", "The profile 'ann' did not contain the save-file 'missing'."},
		{"onebit", "Corrupt signature for save game."},
		{"short", "Corrupt signature for save game."},
		{"empty", "Corrupt signature for save game."},
	};
	for (auto& c : lCases)
	{
		std::string Message;
		const std::string Function =
			NTestSupport::FunctionOf([&] { S()->World_Load(c.m_pName, CStr(), 0, TList_Vector<uint8>()); }, &Message);
		EXPECT_EQ(Message, c.m_pMessage) << c.m_pName;
		EXPECT_NE(Function.find("World_Load"), std::string::npos) << Function;
		EXPECT_EQ(LoadedLevel(), "") << c.m_pName;
		// The object is still there because the file is checked before the world is closed.
		EXPECT_NE(S()->Object_Get(iGame), nullptr) << c.m_pName;
	}
	// That warning belongs to failures while objects are being restored; a refused file never gets
	// that far.
	EXPECT_FALSE(m_Con.Has("(CWorld_Server::CWorld_Load) Failed to load game."));

	// The context's reader names its own operation.
	EXPECT_NE(NTestSupport::FunctionOf([&] {
		// The last argument is the operation name that the error reports as its function.
		NQuorvelSave::ReadSave(m_spWData->ResolvePath("Save\\"), "ann", "missing", "LoadGame");
	}).find("LoadGame"), std::string::npos);

	// Every truncation of a save the server wrote is refused the same way.
	SetSaveLevel("level02");
	S()->World_Save("written");
	// The profile folder exists as "ann": the writer's "ANN" is found as that folder.
	EXPECT_FALSE(fs::exists(SaveFile("ANN", "WRITTEN")));
	// The folder keeps its existing lower-case name, while the file name is still upper-cased.
	const std::vector<uint8> Good = ReadBytes(SaveFile("ann", "WRITTEN"));
	ASSERT_GT(Good.size(), 4u);
	// What a load would restore is marked out.
	SetSaveLevel("untouched");
	// Below 4 bytes there is no room for a signature; from there on, the last four bytes left are
	// taken as one and do not match.
	for (size_t n = 0; n < Good.size(); n++)
	{
		WriteSave("ann", "cut", std::vector<uint8>(Good.begin(), Good.begin() + long(n)));
		EXPECT_EQ(NTestSupport::MessageOf([&] { S()->World_Load("cut", CStr(), 0, TList_Vector<uint8>()); }),
			"Corrupt signature for save game.")
			<< n;
	}
	EXPECT_EQ(LoadedLevel(), "untouched");
	EXPECT_NE(S()->Object_Get(iGame), nullptr);

	S()->World_Load("good", CStr(), 0, TList_Vector<uint8>());
	EXPECT_EQ(LoadedLevel(), "level02");
}

TEST_F(GameServer, LoadFromBufferNeedsProfileAndNameButNoFolder)
{
	Game();
	const TList_Vector<uint8> Payload = ToList(LevelPayload("level05"));
	ASSERT_FALSE(fs::exists(Data() + "Save/ann"));
	// A filled buffer replaces the file and is taken as the bare payload, with neither scrambling
	// nor signature.
	S()->World_Load("anything", CStr(), 0, Payload);
	EXPECT_EQ(LoadedLevel(), "level05");
	// What the refused loads below would restore is marked out.
	SetSaveLevel("untouched");

	const struct
	{
		const char* m_pProfile;
		const char* m_pName;
	} lRefused[] = {{"", "anything"}, {"ann", ""}, {"a\\b", "x"}, {"ann", "../x"}};
	for (auto& c : lRefused)
	{
		m_System.SetProfile(c.m_pProfile);
		// Bad names are refused without an exception, unlike a missing file, so the registry
		// marker is what shows that nothing was restored.
		S()->World_Load(c.m_pName, CStr(), 0, Payload);
	}
	EXPECT_EQ(LoadedLevel(), "untouched");
}

TEST_F(GameServer, FailureInsideTheObjectsLoadClosesTheWorld)
{
	const int iGame = Game();
	// A signed file whose record ends early: the object's reader raises.
	std::vector<uint8> Cut = LevelPayload("level02");
	// The byte is removed before encoding, so the signature fits the shortened record and the
	// failure comes only when the object reads it.
	Cut.pop_back();
	WriteSave("ann", "good", ToVector(NQuorvelSave::Encode(ToList(Cut))));
	EXPECT_NE(NTestSupport::MessageOf([&] { S()->World_Load("good", CStr(), false, nullptr); }), "");
	EXPECT_TRUE(m_Con.Has("(CWorld_Server::CWorld_Load) Failed to load game."));
	// By now the load had passed the file check, so the world is closed and the object gone,
	// unlike after a refused signature.
	EXPECT_EQ(S()->Object_Get(iGame), nullptr);
}

TEST_F(GameServer, EngineSaveClearAndCopyDoNothing)
{
	const std::string Folder = Data() + "Save/Keep/";
	fs::create_directories(Folder);
	NTestSupport::WriteBytes(Folder + "SaveInfo.XSI", {1, 2, 3});
	S()->World_ClearSave("Keep");
	// "Keep" is named once on each side of a copy, so both overwriting it and copying from it
	// would show.
	S()->World_CopySave("Other", "Keep");
	S()->World_CopySave("Keep", "Copy");
	EXPECT_EQ(ReadBytes(Folder + "SaveInfo.XSI"), (std::vector<uint8>{1, 2, 3}));
	EXPECT_FALSE(fs::exists(Data() + "Save/Copy"));
}

TEST_F(GameServer, TemplateCacheFindsFirstMatchIgnoringCaseUntilTheWorldCloses)
{
	auto Template = [](const char* _pName, int _Value) {
		spCRegistry spReg = new CRegistry_Dynamic;
		// The registry's own key serves as the template name, and the value tells two templates of
		// the same name apart.
		spReg->SetThisKeyi(_pName, _Value);
		return spReg;
	};
	CRPG_TemplateCache* pCache = S();
	pCache->AddTemplate(Template("Sword_Iron", 1));
	pCache->AddTemplate(Template("SWORD_IRON", 2));
	pCache->AddTemplate(Template("Shield", 3));
	pCache->AddTemplate(nullptr);
	ASSERT_NE(pCache->FindTemplate("sword_iron"), nullptr);
	EXPECT_EQ(pCache->FindTemplate("sword_iron")->GetThisValuei(), 1);
	EXPECT_EQ(pCache->FindTemplate("SHIELD")->GetThisValuei(), 3);
	EXPECT_EQ(pCache->FindTemplate("bow"), nullptr);
	EXPECT_EQ(pCache->FindTemplate(nullptr), nullptr);
	// The null template was dropped, but the second sword was kept although lookups return the
	// first: two swords and a shield make 3.
	EXPECT_EQ(S()->m_lspTemplates.Len(), 3);
	S()->World_Close();
	EXPECT_EQ(pCache->FindTemplate("Shield"), nullptr);
	EXPECT_EQ(S()->m_lspTemplates.Len(), 0);
}

TEST_F(GameServer, IsCreatedByItsClassName)
{
	// Creation goes through the class name as text, so the class must be registered with the
	// object manager under exactly this name.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CWServer_Quorvel");
	EXPECT_NE(dynamic_cast<CWServer_Quorvel*>(spObj.Get()), nullptr);
	EXPECT_NE(dynamic_cast<CRPG_TemplateCache*>(spObj.Get()), nullptr);
}
} // namespace
