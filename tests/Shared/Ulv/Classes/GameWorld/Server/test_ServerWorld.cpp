// World change and world init, spawning world objects, and the save folders.
#include "ServerTickSupport.h"

#include "MRTC_ObjectManager.h"

#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "WData.h"
#include "WNetMsg.h"
#include "WBlockNavGrid.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "XRNavGraph.h"
#include "WDataRes_Models.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <functional>

using namespace NServerTest;
namespace fs = std::filesystem;

namespace
{
// Drives a test server through world changes, world init, spawning, saving and loading, and
// compares what is left in its object list, on its console and log, and on disk. The fixture
// writes two small world files before each test, and the tests then call the server's World_
// functions on them. World_Change starts a world from its file, or from the "Current" save folder
// when state is kept; World_Save writes a named folder, and World_Load brings that folder back by
// way of "Current". Helpers read the written files record by record, so the stored form is checked
// apart from the server's own loading. Further tests build navigation grids and graphs in memory,
// store them in a world file and look at what World_Init makes of them.
class ServerWorldChange : public ServerTick
{
public:
	void SetUp() override
	{
		ServerTick::SetUp();
		// The game object is made from this class name, so it is a probe whose messages and data
		// the tests can read through Game(). The name is given without the "CWObject_" prefix.
		m_spReg->SetKey("GameClass", "TickProbe");
		// Target names are written in lower case here and looked up in upper case, because the
		// server translates them: "aone" is found as "AONE".
		WriteWorld(DataPath() + "WORLDS/A.XW", {Entity("TickProbe"), Entity("TickProbe", {{"TARGETNAME", "aone"}})});
		// B has one entity more than A, so the object count tells the worlds apart: with the game
		// object, A gives 3 and B gives 4.
		WriteWorld(DataPath() + "WORLDS/B.XW",
			{Entity("TickProbe"), Entity("TickProbe", {{"TARGETNAME", "bone"}}), Entity("TickProbe")});
	}
	std::string SaveFolder(const char* _pName) const { return DataPath() + "Save/" + _pName; }
	std::vector<std::string> SaveFiles(const char* _pName) const
	{
		std::vector<std::string> lNames;
		// Iterating a folder that does not exist would throw, so a missing folder gives an empty
		// list. A test that expects no files therefore also passes when the folder itself is gone.
		if (fs::exists(SaveFolder(_pName)))
			for (auto& Entry : fs::directory_iterator(SaveFolder(_pName)))
				lNames.push_back(Entry.path().filename().string());
		// The order of a directory iteration is not specified; sorting lets the tests compare with
		// fixed lists. The order is by byte value, so capitals come before small letters.
		std::sort(lNames.begin(), lNames.end());
		return lNames;
	}
	int CountObjects()
	{
		// The object list has a fixed number of slots, 2048 after World_Init, and free slots are
		// null. Its length therefore says nothing about how many objects live, and the filled
		// slots are counted.
		int n = 0;
		for (int i = 0; i < T()->m_lspObjects.Len(); i++)
			n += T()->m_lspObjects[i] ? 1 : 0;
		return n;
	}
	// The game object is looked up by its target name on each call, so the result follows a change
	// that replaces it. A test that compares old with new must keep the serial or a TPtr of its
	// own.
	CWObject_TickProbe* Game() { return TickAt(T()->Object_FindTarget("__GAMECONTROL__")); }
	// A player with a probe object at the origin (player 0).
	int AddPlayer(const char* _pName)
	{
		// The number returned here also forms the name a save gives the player's object, "PLAYER0"
		// for player 0. The tests look loaded objects up by that name.
		const int iPlayer = T()->Player_Create();
		T()->Player_Get(iPlayer)->m_Name = _pName;
		T()->Player_SetObject(iPlayer, TickProbe());
		return iPlayer;
	}
};

std::vector<uint8> ReadBytes(const std::string& _Path)
{
	// Binary mode keeps bytes such as line endings as they are. A file that cannot be opened gives
	// an empty vector, not an error, so callers must check the size before they index.
	std::ifstream File(_Path, std::ios::binary);
	return std::vector<uint8>(std::istreambuf_iterator<char>(File), {});
}

void WriteBytes(const std::string& _Path, const std::vector<uint8>& _lBytes)
{
	// The stream is a temporary and closes at the end of this statement, so the bytes are in the
	// file when the function returns. Truncating matters when a shorter version replaces a longer
	// file.
	std::ofstream(_Path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(_lBytes.data()),
		std::streamsize(_lBytes.size()));
}

int32 Le32(const std::vector<uint8>& _l, size_t _i)
{
	// Builds the value from single bytes, lowest first, so the result does not depend on the
	// machine's byte order: 2, 0, 0, 0 gives 2. Widening to uint32 before the shift keeps a high
	// top byte from overflowing a signed int. Four bytes must stand at _i; nothing here checks
	// that.
	return int32(uint32(_l[_i]) | (uint32(_l[_i + 1]) << 8) | (uint32(_l[_i + 2]) << 16) | (uint32(_l[_i + 3]) << 24));
}

// The bytes of one top-level entry of a data file, with its first user word.
std::vector<uint8> EntryBytes(const std::string& _Path, const char* _pEntry, int* _pUserData = nullptr)
{
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	// GetNext must come first, because the user word and the bytes read below belong to the entry
	// it finds. A missing entry marks the test as failed but does not stop it.
	EXPECT_TRUE(DFile.GetNext(_pEntry)) << _pEntry;
	if (_pUserData)
		*_pUserData = DFile.GetUserData();
	TList_Vector<uint8> lBytes = DFile.ReadEntry();
	DFile.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// One record of an object list as read back: where it stood, its position check, its
// class, and the name and x position its state holds (read by the object's own
// reader).
struct CStoredObject
{
	// The file position at which the record begins. The first record stands at 4, behind the four
	// bytes of the count.
	int32 m_Pos;
	// The number stored at the start of the record, which equals m_Pos in a sound list. The
	// server's loading uses the same number to notice that it is out of step.
	int32 m_Check;
	std::string m_Class;
	std::string m_Name;
	fp32 m_x;
};

// Walks the list from front to back. The records carry no length, so the next one is found only
// because the object's own OnLoad consumes exactly its own state; a reader of the wrong class
// would shift everything after it. _pAtEnd tells whether the last record ended where the bytes do.
std::vector<CStoredObject> ReadObjectList(const std::vector<uint8>& _lBytes, CMapData* _pMapData, bool* _pAtEnd = nullptr)
{
	TList_Vector<uint8> lList;
	for (uint8 b : _lBytes)
		lList.Add(b);
	CCFile File;
	File.Open(lList, FILEMODE_READ | FILEMODE_BINARY);
	int32 Count = 0;
	File.ReadLE(Count);
	std::vector<CStoredObject> lObjects;
	for (int i = 0; i < Count; i++)
	{
		CStoredObject Rec;
		// The position is taken before the check value is read, since that value holds the offset
		// of the record's start, not of its state.
		Rec.m_Pos = File.Pos();
		File.ReadLE(Rec.m_Check);
		CStr Class;
		Class.Read(&File);
		// An empty CStr may hand out a null pointer, from which a std::string cannot be built.
		Rec.m_Class = Class.Str() ? Class.Str() : "";
		// Each record in its own class's saved form, as the server's loading reads it.
		TPtr<CReferenceCount> spMade = MRTC_GetObjectManager()->CreateObject((CStr("CWObject_") + Class).Str());
		// spMade keeps its own reference during the cast, so the object stays alive until spObj
		// holds it too. If the object is of another kind the cast gives null.
		TPtr<CWObject> spObj = dynamic_cast<CWObject*>(spMade.Get());
		// A class that cannot be made is read as a probe, so the walk goes on. If its saved form
		// differs, the next record's m_Check no longer matches its m_Pos.
		if (!spObj)
			spObj = new CWObject_TickProbe;
		spObj->OnLoad(&File, _pMapData);
		Rec.m_Name = spObj->m_Name;
		// Row 3 of the matrix holds the position, so [3][0] is x and [3][1] is y.
		Rec.m_x = spObj->m_Pos.k[3][0];
		lObjects.push_back(Rec);
	}
	if (_pAtEnd)
		*_pAtEnd = File.Pos() == File.Length();
	return lObjects;
}
} // namespace

// ---------------------------------------------------------------------------------
// World change
// ---------------------------------------------------------------------------------
TEST_F(ServerWorldChange, ChangeWithoutFlagsMakesANewWorldAndGameObject)
{
	T()->AddTickClient(-1);
	T()->AddTickClient(-1);
	T()->World_Change("A", 0);
	EXPECT_EQ(std::string(T()->m_WorldName.Str()), "A");
	ASSERT_NE(Game(), nullptr);
	// The whole sequence is compared, so an extra, missing or reordered message to the new game
	// object fails the test.
	EXPECT_EQ(Game()->m_lMessages, (std::vector<int>{19, 16, 20, 16, 20}));
	EXPECT_EQ(CountObjects(), 3); // the game object and the two entities
	EXPECT_GT(T()->Object_FindTarget("AONE"), 0);
	EXPECT_EQ(m_Commands.m_lCalls, (std::vector<std::string>{"pause 1"}));
	EXPECT_EQ(T()->TakeUpdates(0), (std::vector<int>{1}));
	// Every object heard that the world is complete, then the second notice.
	auto& lEvents = CWObject_SrvProbe::ms_lEvents;
	// Finds an event by its ending. For " spawn" it returns the last match, for other endings the
	// first one: with "1 spawn", "2 spawn", "1 finishspawn" it gives 1 for " spawn" and 2 for "
	// finishspawn". The leading space matters, because "finishspawn" also ends in "spawn". Without
	// a match it returns -1.
	auto Last = [&](const std::string& _Suffix) {
		int i = -1;
		for (size_t k = 0; k < lEvents.size(); k++)
			if (lEvents[k].size() > _Suffix.size() && lEvents[k].substr(lEvents[k].size() - _Suffix.size()) == _Suffix)
				i = (i < 0 || _Suffix == " spawn") ? int(k) : i;
		return i;
	};
	const int iLastSpawn = Last(" spawn");
	const int iFirstFinish = Last(" finishspawn");
	ASSERT_GE(iLastSpawn, 0);
	// The earliest finish lies behind the latest spawn, so no object is told that the world is
	// complete while others are still being made.
	EXPECT_GT(iFirstFinish, iLastSpawn);

	// The serial is kept instead of the pointer: the old game object does not outlive the change,
	// and a new one could be placed at the same address and compare equal.
	const int OldGame = Game()->m_Serial;
	const int iOld = T()->Object_FindTarget("AONE");
	// Puts a stale file into the running save. A change that does not keep state must empty this
	// folder, or a later change that keeps state could take the old file for the world's saved
	// state.
	fs::create_directories(SaveFolder("Current"));
	std::ofstream(SaveFolder("Current") + "/A.XSV") << "left over";
	T()->World_Change("B", 0);
	EXPECT_EQ(T()->Object_FindTarget("AONE"), -1);
	ASSERT_NE(Game(), nullptr);
	EXPECT_NE(Game()->m_Serial, OldGame);
	(void)iOld;
	EXPECT_EQ(CountObjects(), 4);
	EXPECT_TRUE(SaveFiles("Current").empty());
	EXPECT_TRUE(m_Log.Has("(CWorld_ServerCore::World_Change) Almost done!"));
	// Bit 2 of the pause flags is set while a change holds up resource copying; it must be clear
	// again whether the change succeeds or fails.
	EXPECT_EQ(m_spWData->AsyncCache_GetPauseFlags() & 2, 0);
}

TEST_F(ServerWorldChange, KeepingTheGameObjectTellsItBeforeAndAfter)
{
	T()->AddTickClient(-1);
	T()->World_Change("A", 0);
	// Holding a reference keeps the object alive across the change, so the pointer comparison
	// below cannot be fooled by a new object at a reused address.
	TPtr<CWObject_TickProbe> spGame = Game();
	spGame->m_Data[3] = 1234;
	// Drops what the object heard while A was made, so that just the messages of the change to B
	// remain: 22 first, then 19, the message that also comes first for a newly made game object.
	spGame->m_lMessages.clear();
	T()->World_Change("B", 2);
	EXPECT_EQ(Game(), spGame.Get());
	EXPECT_EQ(Game()->m_Data[3], 1234);
	EXPECT_EQ(Game()->m_lMessages, (std::vector<int>{22, 19}));
	EXPECT_GT(Game()->m_iClass, 0);
	// The kept game object and B's three entities; nothing of A is carried over with it.
	EXPECT_EQ(CountObjects(), 4);
}

TEST_F(ServerWorldChange, KeepingStateWithoutAWorldFailsBeforeClosingAnything)
{
	// An object exists but no world was started by name, so there is nothing under which the state
	// could be saved. The object must survive, which shows that the refusal comes before the old
	// world is closed.
	const int iObj = TickProbe("STAY");
	std::string Message;
	// OperationOf runs the call and returns the name of the operation that failed, with the
	// exception's text in Message. An empty result stands for a call that did not fail.
	EXPECT_EQ(OperationOf([&] { T()->World_Change("A", 1); }, &Message), "World_Change");
	EXPECT_EQ(Message, "No world is currenly running.");
	EXPECT_NE(T()->Object_Get(iObj), nullptr);
	EXPECT_TRUE(m_Log.Has("(CWorld_ServerCore::World_Change) SOMETHING WENT WRONG!!!!!"));
	EXPECT_EQ(m_spWData->AsyncCache_GetPauseFlags() & 2, 0);
}

TEST_F(ServerWorldChange, KeepingStateBringsAWorldBackAsItWasLeft)
{
	T()->World_Change("A", 0);
	const int iOne = T()->Object_FindTarget("AONE");
	// A new name and a changed data word mark the live state, so it can later be told from a fresh
	// spawn of A's map.
	T()->Object_SetName(iOne, "MOVED");
	T()->Object_Get(iOne)->m_Data[2] = 77;
	// Flag 1 saves the world being left into "Current" before it is closed. B has no file there
	// yet, so it is spawned from its map.
	T()->World_Change("B", 1);
	EXPECT_EQ(SaveFiles("Current"), (std::vector<std::string>{"A.XSV", "SaveInfo.XSI"}));
	EXPECT_GT(T()->Object_FindTarget("BONE"), 0); // B came from its map
	EXPECT_TRUE(m_Log.Has("(CWorld_ServerCore::World_Change) Has loaded the world: B"));

	// Going back saves B in turn and then finds A.XSV in "Current", so A comes from that file and
	// its map is not spawned.
	T()->World_Change("A", 1);
	const int iBack = T()->Object_FindTarget("MOVED");
	ASSERT_GT(iBack, 0);
	EXPECT_EQ(T()->Object_Get(iBack)->m_Data[2], 77);
	EXPECT_EQ(T()->Object_FindTarget("AONE"), -1);
	// Still the game object and two entities: the saved objects take the place of the map's, they
	// are not added to them.
	EXPECT_EQ(CountObjects(), 3);
	EXPECT_EQ(SaveFiles("Current"), (std::vector<std::string>{"A.XSV", "B.XSV", "SaveInfo.XSI"}));
}

TEST_F(ServerWorldChange, AnExistingRecordingIsNotRecordedAgain)
{
	CRegistry* pEnv = m_System.m_pSystem->GetEnvironment();
	pEnv->SetKeyi("XDF_CREATE", 1);
	pEnv->SetKey("XDF_PATH", m_Temp.m_Path.c_str());
	// The recording's name is made of the world's name and "_Server.XDL". A file already standing
	// there makes the change skip recording.
	std::ofstream(m_Temp.m_Path + "/A_Server.XDL") << "recorded";
	T()->World_Change("A", 0);
	// The server joins the folder and the file name with a backslash, so the expected text has one
	// although the file was written with a slash.
	EXPECT_TRUE(ConsoleHas("Skippng creating of XDF file, because it already exists (" + m_Temp.m_Path +
		"\\A_Server.XDL)"));
	EXPECT_EQ(CDiskUtil::XDF_GetRecord().Len(), 0);
}

TEST_F(ServerWorldChange, MemoryReportIsWrittenExceptForTheCampaign)
{
	T()->World_Change("A", 0);
	const std::string Report = DataPath() + "MemUsage/Mem__Data.txt";
	std::ifstream File(Report);
	std::vector<std::string> lLines;
	// Cuts carriage returns and line feeds from the end. A line with nothing else gives npos, and
	// npos + 1 wraps to 0, so it becomes an empty string.
	for (std::string Line; std::getline(File, Line);)
		lLines.push_back(Line.substr(0, Line.find_last_not_of("\r\n") + 1));
	// Stops the test here if the report is too short, since fixed lines up to index 9 and lines
	// counted from the end are read below.
	ASSERT_GE(lLines.size(), 12u);
	EXPECT_EQ(lLines[0], "Memory Report:");
	EXPECT_EQ(lLines[1], "");
	EXPECT_EQ(lLines[2], "  WorldName:       A");
	EXPECT_EQ(lLines[4], "  SpawnMask:       1");
	EXPECT_EQ(lLines[7], "  Configuration:   Release");
	EXPECT_EQ(lLines[9].substr(0, 12), "  Allocated:");
	EXPECT_NE(std::find(lLines.begin(), lLines.end(), "Resource Summary:"), lLines.end());
	EXPECT_EQ(lLines[lLines.size() - 3].substr(0, 37), "  All resources                      ");
	EXPECT_EQ(lLines.back(), "");
	std::ifstream Log(DataPath() + "MemUsage/_Resources_Log.txt");
	std::string LogLine;
	std::getline(Log, LogLine);
	LogLine = LogLine.substr(0, LogLine.find_last_not_of("\r\n") + 1);
	// The world name is padded to 30 characters and followed by a space: one letter, 29 blanks and
	// the separator make the 31 characters compared.
	EXPECT_EQ(LogLine.substr(0, 31), std::string("A") + std::string(29, ' ') + " ");
	EXPECT_EQ(LogLine.substr(LogLine.size() - 3), " MB");

	// A resource's memory is listed under its class and by its name without prefix.
	CWResource* pRc = nullptr;
	// The last index is itself valid, hence <=. Slots may be empty, so the pointer is tested
	// before its name is read, and the loop ends at the first match.
	for (int i = 0; i <= m_spWData->GetLastResourceIndex() && !pRc; i++)
		if (CWResource* p = m_spWData->GetResource(i); p && std::string(p->m_Name.Str()).find("TickProbe") != std::string::npos)
			pRc = p;
	ASSERT_NE(pRc, nullptr);
	// A made-up size gives the report a known figure: 5 * 1024 bytes must be shown as 5 KB.
	pRc->m_MemUsed = 5 * 1024;
	const std::string Direct = m_Temp.m_Path + "/report.txt";
	T()->World_WriteMemoryReport(Direct.c_str());
	std::ifstream Again(Direct);
	std::vector<std::string> lAgain;
	for (std::string Line; std::getline(Again, Line);)
		lAgain.push_back(Line.substr(0, Line.find_last_not_of("\r\n") + 1));
	const std::string ClassName = m_spWData->GetResourceClassName(pRc->m_iClass);
	char Expected[128];
	snprintf(Expected, sizeof(Expected), "  %-35s %6i KB", ClassName.c_str(), 5);
	EXPECT_EQ(std::count(lAgain.begin(), lAgain.end(), std::string(Expected)), 2) << Expected;
	// substr(4) removes a four-character prefix such as "DLL:", because the report lists the bare
	// name. The class line is expected twice above, the resource's own line once.
	snprintf(Expected, sizeof(Expected), "  %-35s %6i KB", std::string(pRc->m_Name.Str()).substr(4).c_str(), 5);
	EXPECT_EQ(std::count(lAgain.begin(), lAgain.end(), std::string(Expected)), 1) << Expected;
	pRc->m_MemUsed = 0;

	// The report of world A must go first, or the file would still be there and the check after
	// the campaign change would prove nothing.
	fs::remove(Report);
	WriteWorld(DataPath() + "WORLDS/Campaign.XW", {Entity("TickProbe")});
	T()->World_Change("Campaign", 0);
	EXPECT_FALSE(fs::exists(Report));
}

TEST_F(ServerWorldChange, AFailedChangeIsReportedAndResumesCopying)
{
	// The archive beside the world is used for the change and stopped by its failure.
	fs::create_directories(DataPath() + "XDF");
	std::ofstream(DataPath() + "XDF/Missing_Server.XDF") << "archive";
	std::string Message;
	// No world file of this name was written. The test requires just that some operation fails,
	// not which one.
	EXPECT_NE(OperationOf([&] { T()->World_Change("Missing", 0); }, &Message), "");
	EXPECT_TRUE(m_Log.Has("(CWorld_ServerCore::World_Change) SOMETHING WENT WRONG!!!!!"));
	EXPECT_EQ(CDiskUtil::XDF_GetUse().Len(), 0);
	EXPECT_EQ(m_spWData->AsyncCache_GetPauseFlags() & 2, 0);
}

TEST_F(ServerWorldChange, ARecordingIsStartedForTheChangeAndWrittenAtItsEnd)
{
	CRegistry* pEnv = m_System.m_pSystem->GetEnvironment();
	pEnv->SetKeyi("XDF_CREATE", 1);
	pEnv->SetKey("XDF_PATH", m_Temp.m_Path.c_str());
	T()->World_Change("A", 0);
	// An empty name means that no recording is running any more. Together with the file found
	// below it shows that one ran during the change and was ended by it.
	EXPECT_EQ(CDiskUtil::XDF_GetRecord().Len(), 0);
	EXPECT_TRUE(fs::exists(m_Temp.m_Path + "/A_Server.XDL"));
}

TEST_F(ServerWorldChange, AnArchiveBesideTheWorldsIsReadForTheChange)
{
	// The archive is looked for under XDF in the world paths; one that cannot be read
	// fails the change.
	fs::create_directories(DataPath() + "XDF");
	std::ofstream(DataPath() + "XDF/A_Server.XDF") << "not an archive";
	EXPECT_NE(OperationOf([&] { T()->World_Change("A", 0); }), "");
	EXPECT_EQ(CDiskUtil::XDF_GetUse().Len(), 0);
	// With the archive gone the same change succeeds, so the unreadable archive was what made it
	// fail.
	fs::remove(DataPath() + "XDF/A_Server.XDF");
	T()->World_Change("A", 0);
	EXPECT_EQ(std::string(T()->m_WorldName.Str()), "A");
}

TEST_F(ServerWorldChange, ANetworkedServerDescribesEachNewWorld)
{
	T()->m_bHasNetwork = true;
	T()->AddTickClient(-1);
	T()->AddTickClient(-1);
	// Turns a description packet into a map. The data is a run of strings, key and value by turns,
	// and GetStr moves Pos past each one, so the loop ends when the size is reached. A repeated
	// key would keep its last value.
	auto Pairs = [](const std::vector<uint8>& _lData) {
		CNetMsg Msg(0);
		// The size field is a single byte, so a description must stay within 255 bytes to be read
		// back whole here.
		Msg.m_MsgSize = uint8(_lData.size());
		std::copy(_lData.begin(), _lData.end(), Msg.m_Data);
		std::map<std::string, std::string> Values;
		for (int Pos = 0; Pos < Msg.m_MsgSize;)
		{
			const CStr Key = Msg.GetStr(Pos);
			const CStr Value = Msg.GetStr(Pos);
			Values[Key.Str() ? Key.Str() : ""] = Value.Str() ? Value.Str() : "";
		}
		return Values;
	};
	T()->World_Change("A", 0);
	// Set between the two changes on purpose: the first description must use the fallback names,
	// the second the names given here.
	m_spReg->SetKey("GAMENAME", "Quorvel");
	m_spReg->SetKey("WORLDPATHREL", "Worlds");
	T()->World_Change("B", 0);
	ASSERT_EQ(T()->m_lConnectionInfo.size(), 2u);
	EXPECT_EQ(T()->m_lConnectionInfo[0].first, "Noname;Nopath");
	EXPECT_EQ(T()->m_lConnectionInfo[1].first, "Quorvel;Worlds");
	auto Values = Pairs(T()->m_lConnectionInfo[1].second);
	EXPECT_EQ(Values["Game"], std::string(T()->m_GameName.Str() ? T()->m_GameName.Str() : ""));
	EXPECT_EQ(Values["Map"], "B");
	// The two clients added at the start of the test, written as text like the other values.
	EXPECT_EQ(Values["Cl"], "2");
	EXPECT_EQ(Values["MaxCl"], "16");
	EXPECT_EQ(Values["FL"], "0");
	EXPECT_EQ(Values["TL"], "0");
	// count() looks for the key without adding it. Reading it with [] would create an empty value
	// and hide a missing key.
	EXPECT_EQ(Values.count("Name"), 1u);
	// The game was paused by the first change only: it stays paused until resumed.
	EXPECT_EQ(m_Commands.m_lCalls, (std::vector<std::string>{"pause 1"}));
}

// A change drops the resources nothing holds unless told to keep them; keeping them
// with the class-2 flag drops only the world models (class 2), not the others.
TEST_F(ServerWorldChange, AChangeKeepsUnheldResourcesOnlyWhenAskedTo)
{
	const struct
	{
		int m_Flags;
		bool m_bKept;
	} lCases[] = {{0, false}, {0x04, true}, {0x0C, true}};
	for (const auto& Case : lCases)
	{
		// Asks for the resource again in each round, because the round with flags 0 drops it.
		// Nothing here keeps hold of it, so its fate depends on the flags alone: 0x0C is 0x04
		// together with 0x08, and this resource survives that too.
		const int iRc = m_spWData->GetResourceIndex_2("DLL:Unheld", nullptr);
		ASSERT_GT(iRc, 0);
		T()->World_Change("A", Case.m_Flags);
		EXPECT_EQ(m_spWData->FindResource("DLL:Unheld") > 0, Case.m_bKept) << Case.m_Flags;
	}
}

TEST_F(ServerWorldChange, AMissingGameClassFailsTheChange)
{
	m_spReg->SetKey("GameClass", "NoSuchGame");
	std::string Message;
	// The failure is reported by World_Init, which World_Change runs, and the message has the
	// class name as the registry gives it, without prefix.
	EXPECT_EQ(OperationOf([&] { T()->World_Change("A", 0); }, &Message), "World_Init");
	EXPECT_EQ(Message, "Unable to create game object: NoSuchGame");
}

TEST_F(ServerWorldChange, WorldInitMakesAnEmptyWorldAndCloseEndsIt)
{
	// Folder and extension are cut from the name, so "Maps\Level02.xmp" becomes "Level02", and the
	// map data gets the world file's own extension. World_Init spawns nothing: that is a separate
	// step.
	T()->World_Init("Maps\\Level02.xmp", 0);
	EXPECT_EQ(std::string(T()->m_WorldName.Str()), "Level02");
	EXPECT_EQ(T()->m_lspObjects.Len(), 2048);
	EXPECT_EQ(CountObjects(), 0);
	EXPECT_EQ(T()->m_iWorldModel, -1);
	EXPECT_EQ(std::string(T()->GetMapData()->GetWorld().Str()), "Level02.XW");
	// Index 0 is never an object's.
	EXPECT_EQ(TickProbe(), 1);
	const int iPlayer = AddPlayer("p");
	// Moves the counter away from its start value, so the reset to 1 by World_Close can be seen.
	T()->m_NextGUID = 50;
	T()->World_Close();
	EXPECT_EQ(T()->GetMapData(), nullptr);
	EXPECT_EQ(T()->m_lspObjects.Len(), 0);
	// The player outlives the world but loses its object. Keeping the old index would point it at
	// whatever object later takes that slot.
	EXPECT_EQ(T()->Player_GetObjectIndex(iPlayer), -1);
	EXPECT_EQ(T()->m_NextGUID, 1);
	EXPECT_EQ(T()->m_WorldName.Len(), 0);
}

TEST_F(ServerWorldChange, PathFlagKeepsTheWholeNameAndItsFolder)
{
	const std::string Folder = m_Temp.m_Path + "/elsewhere/";
	WriteWorld(Folder + "C.XW", {Entity("TickProbe"), Entity("TickProbe", {{"TARGETNAME", "cone"}})});
	// Flag 0x10 makes the server take the name as a path: the file is read from its own folder
	// instead of WORLDS, and that folder becomes the world folder of the resource data.
	T()->World_Change((Folder + "C.XW").c_str(), 0x10);
	EXPECT_GT(T()->Object_FindTarget("CONE"), 0);
	EXPECT_EQ(std::string(m_spWData->GetWorldFolder().Str()), Folder);
	// Takes the folder back, since it would otherwise stay set on the resource data after the
	// test.
	m_spWData->SetWorldFolder(CStr());
}

TEST_F(ServerWorldChange, GameTypesTakeTheirServerRegistry)
{
	m_spReg->SetKey("SERVERREG", "Registry\\Server");
	fs::create_directories(DataPath() + "Registry");
	std::ofstream(DataPath() + "Registry/Server.XRG") << "*TIMESCALE 2\n*TEMPLATES\n{\n\t*Door\n\t{\n\t\t*CLASSNAME TickProbe\n\t}\n}\n";
	// The game's file adds plain keys; its folders are left out.
	std::ofstream(DataPath() + "Registry/ServerDuel.XRG") << "*FRAGLIMIT 10\n*TEMPLATES\n{\n\t*Other\n\t{\n\t}\n}\n";
	// The game's file is named by the SERVERREG path with the game's name added, "Registry\Server"
	// and "Duel". Its plain keys are laid over those of the common file, while the templates come
	// from the common file alone.
	T()->World_SetGame("Duel");
	CRegistry* pServer = T()->Registry_GetServer();
	EXPECT_EQ(pServer->GetValuei("FRAGLIMIT"), 10);
	EXPECT_EQ(pServer->GetValuef("TIMESCALE"), 2.0f);
	EXPECT_EQ(T()->GetTimeScale(), 2.0f);
	ASSERT_NE(T()->m_spTemplateReg, nullptr);
	EXPECT_NE(T()->m_spTemplateReg->FindChild("Door"), nullptr);
	EXPECT_EQ(T()->m_spTemplateReg->FindChild("Other"), nullptr);
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::World_SetGame) Gametype: 'Duel'"));
	EXPECT_NE(T()->Registry_GetWorld(), nullptr);

	// There is no file for this game, which gives a warning and not a failure. The registry is
	// built anew, so FRAGLIMIT from the game before is gone and the default -1 comes back.
	T()->World_SetGame("Race");
	// The literal is split behind \xA7 because a hex escape takes in as many hex digits as follow;
	// unsplit, it would swallow "cf80" too.
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ServerCore::World_SetGame) No server registry for game 'Race'"));
	EXPECT_EQ(T()->Registry_GetServer()->GetValuei("FRAGLIMIT", -1), -1);
	EXPECT_EQ(std::string(T()->m_GameName.Str()), "Race");
}

// A compiled server registry of the game wins over the text ones and becomes the server
// registry under the name "SERVER"; a damaged one fails with the reader's message and
// leaves the server able to take a game again.
TEST_F(ServerWorldChange, ACompiledServerRegistryIsTakenAsItIs)
{
	m_spReg->SetKey("SERVERREG", "Registry\\Server");
	fs::create_directories(DataPath() + "Registry");
	std::ofstream(DataPath() + "Registry/Server.XRG") << "*TIMESCALE 2\n";
	std::ofstream(DataPath() + "Registry/ServerCTF.XRG") << "*FRAGLIMIT 10\n";
	{
		spCRegistry spRoot = new CRegistry_Dynamic;
		// The root is given another name on purpose, so that finding it as "SERVER" later shows
		// that it was renamed when taken.
		spRoot->SetThisKey("COMPILED", "");
		// 3 here against 2 in the text file tells which registry was used.
		spRoot->SetKey("TIMESCALE", "3");
		spRoot->CreateDir("TEMPLATES")->CreateDir("Door")->SetKey("CLASSNAME", "TickProbe");
		CRegistryCompiled Compiled;
		Compiled.Compile(spRoot);
		Compiled.Write_XCR((DataPath() + "Registry/ServerCTF.XCR").c_str());
	}
	T()->World_SetGame("CTF");
	CRegistry* pServer = T()->Registry_GetServer();
	ASSERT_TRUE(pServer);
	EXPECT_EQ(std::string(pServer->GetThisName().Str()), "SERVER");
	EXPECT_EQ(pServer->GetValuef("TIMESCALE"), 3.0f);
	// The text file of the same game sets this key to 10. Getting the default shows that it is not
	// merged into the compiled registry.
	EXPECT_EQ(pServer->GetValuei("FRAGLIMIT", -1), -1);
	ASSERT_NE(T()->m_spTemplateReg, nullptr);
	EXPECT_NE(T()->m_spTemplateReg->FindChild("Door"), nullptr);
	EXPECT_NE(T()->Registry_GetWorld(), nullptr);
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::World_SetGame) Gametype: 'CTF'"));

	// Not a compiled registry at all.
	std::ofstream(DataPath() + "Registry/ServerBad.XCR", std::ios::binary | std::ios::trunc) << "not a data file";
	std::string Message;
	EXPECT_NE(OperationOf([&] { T()->World_SetGame("Bad"); }, &Message), "");
	EXPECT_FALSE(Message.empty());
	// Until a game is taken, asking for the server registry is refused, not a crash.
	EXPECT_NE(OperationOf([&] { T()->Registry_GetServer(); }, &Message), "");
	EXPECT_EQ(Message, "No server-registry created.");
	// This game has no file of its own here, so its values come from the common text file, which
	// is why TIMESCALE is 2 again.
	T()->World_SetGame("Duel");
	ASSERT_TRUE(T()->Registry_GetServer());
	EXPECT_EQ(T()->Registry_GetServer()->GetValuef("TIMESCALE"), 2.0f);
	EXPECT_EQ(std::string(T()->m_GameName.Str()), "Duel");
}

// ---------------------------------------------------------------------------------
// Spawning
// ---------------------------------------------------------------------------------
TEST_F(ServerWorldChange, SpawnMaskAndSkipFirstDecideWhatIsSpawned)
{
	WriteWorld(DataPath() + "WORLDS/S.XW",
		{Entity("TickProbe", {{"TARGETNAME", "world"}}), Entity("TickProbe", {{"TARGETNAME", "s1"}, {"SERVERFLAGS", "s1"}}),
			Entity("TickProbe", {{"TARGETNAME", "empty"}, {"SERVERFLAGS", ""}}),
			Entity("TickProbe", {{"TARGETNAME", "s0"}, {"SERVERFLAGS", "s0 s2"}})});
	// The last argument skips the first entity, "world". The spawn mask is 1 at this point, which
	// is bit 0: "s0 s2" matches it, "s1" does not, and an entity with empty flags is spawned as
	// well.
	T()->World_SpawnObjectsFromWorld("S", 0, nullptr, true);
	EXPECT_EQ(T()->Object_FindTarget("WORLD"), -1);
	EXPECT_EQ(T()->Object_FindTarget("S1"), -1);
	EXPECT_GT(T()->Object_FindTarget("EMPTY"), 0);
	EXPECT_GT(T()->Object_FindTarget("S0"), 0);
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::World_SpawnObjectsFromMap) Spawning objects."));

	// Mask 2 is bit 1, so now "s1" matches. With the first entity no longer skipped, "world" is
	// spawned too.
	T()->m_SpawnMask = 2;
	T()->World_SpawnObjectsFromWorld("S", 0, nullptr, false);
	EXPECT_GT(T()->Object_FindTarget("WORLD"), 0);
	EXPECT_GT(T()->Object_FindTarget("S1"), 0);
	// The map data's world name is put back after the spawn.
	EXPECT_EQ(std::string(T()->GetMapData()->GetWorld().Str()), "Level01.XW");
}

TEST_F(ServerWorldChange, WorldFilesAreFoundUnderWorldsWithTheirExtension)
{
	WriteWorld(DataPath() + "WORLDS/Zone.XTZ", {Entity("TickProbe"), Entity("TickProbe")});
	// A name without an extension gets ".XW". World_LoadObjects returns the entity list, here both
	// entities of A, the first one included.
	EXPECT_EQ(T()->World_LoadObjects("A", 0).Len(), 2);
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::World_LoadObjects) Spawning objects from " + DataPath() + "WORLDS\\A.XW"));
	// An extension already in the name is kept, so a transit zone file is found under WORLDS by
	// its full name.
	EXPECT_EQ(T()->World_LoadObjects("Zone.XTZ", 0).Len(), 2);
	EXPECT_TRUE(
		ConsoleHas("(CWorld_ServerCore::World_LoadObjects) Spawning objects from " + DataPath() + "WORLDS\\Zone.XTZ"));

	// The last argument leaves out the object entry; a world file without it is an error and does
	// not count as an empty world.
	WriteWorld(DataPath() + "WORLDS/NoObj.XW", {}, false);
	std::string Message;
	EXPECT_EQ(OperationOf([&] { T()->World_LoadObjects("NoObj", 0); }, &Message), "ReadWorld");
	EXPECT_EQ(Message, "No OBJECTATTRIBS entry.");
}

TEST_F(ServerWorldChange, AnEntityCountTheEntryCannotHoldIsRefused)
{
	// The file claims 0x10000000, or 268435456, entities but holds the bytes of one. The count
	// must be checked against the entry's size before it is used to size or fill a list.
	WriteWorld(DataPath() + "WORLDS/Big.XW", {Entity("TickProbe")}, true, 0x10000000);
	std::string Message;
	EXPECT_EQ(OperationOf([&] { T()->World_LoadObjects("Big", 0); }, &Message), "ReadWorld");
	EXPECT_NE(Message.find("Corrupt OBJECTATTRIBS entry"), std::string::npos) << Message;
}

TEST_F(ServerWorldChange, ASavedTransitZoneWinsOverTheCompiledOne)
{
	WriteWorld(DataPath() + "WORLDS/Gate.XTZ", {Entity("TickProbe", {{"TARGETNAME", "compiled"}})});
	const int iCarried = TickProbe("CARRIED");
	{
		// The selection belongs to this block and is given back at its end, before the selected
		// object is destroyed.
		CWS_SelectionScope Sel(T());
		T()->Selection_AddObject(Sel.m_iSel, iCarried);
		fs::create_directories(SaveFolder("Current"));
		CDataFile DFile;
		DFile.Create((SaveFolder("Current") + "/Gate.XTZ").c_str());
		TList_Vector<uint8> lBytes;
		CCFile Mem;
		Mem.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		// The number of objects written goes into the entry's user word below, as World_Save does
		// for its own OBJECTS entry.
		const int n = T()->World_SaveObjects(&Mem, Sel.m_iSel, nullptr);
		// The length is taken while the memory file is still open, and it is this length that is
		// written out, not the length of the list behind it.
		const int Len = Mem.Length();
		Mem.Close();
		DFile.BeginEntry("OBJECTS");
		DFile.GetFile()->Write(lBytes.GetBasePtr(), Len);
		DFile.EndEntry(n, 0);
		DFile.Close();
	}
	// With the original gone, finding "CARRIED" afterwards can only come from the saved file.
	T()->Object_DestroyInstant(iCarried);

	T()->World_SpawnTransitZone("Gate", nullptr);
	EXPECT_GT(T()->Object_FindTarget("CARRIED"), 0);
	EXPECT_EQ(T()->Object_FindTarget("COMPILED"), -1);

	// Without the saved file the same call falls back to the compiled zone under WORLDS.
	fs::remove(SaveFolder("Current") + "/Gate.XTZ");
	T()->World_SpawnTransitZone("Gate", nullptr);
	EXPECT_GT(T()->Object_FindTarget("COMPILED"), 0);

	// A zone found in neither place gives a warning and nothing else; the call does not throw.
	T()->World_SpawnTransitZone("Nowhere", nullptr);
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: Could not find transitzone " + DataPath() + "WORLDS\\Nowhere.XTZ"));
}

TEST_F(ServerWorldChange, NamePrefixesNest)
{
	EXPECT_EQ(std::string(T()->World_ApplyNamePrefix("door").Str()), "DOOR");
	// Prefixes are joined in the order they are pushed, outermost first, and stay as written,
	// while the name behind them is put in upper case: "a_", "b_" and "door" give "a_b_DOOR".
	T()->World_PushNamePrefix("a_");
	T()->World_PushNamePrefix("b_");
	EXPECT_EQ(std::string(T()->World_ApplyNamePrefix("door").Str()), "a_b_DOOR");
	// Entity keys are translated with the same prefix.
	EXPECT_EQ(std::string(T()->TranslateTargetName("door").Str()), "a_b_DOOR");
	T()->World_PopNamePrefix();
	EXPECT_EQ(std::string(T()->World_ApplyNamePrefix("door").Str()), "a_DOOR");
	T()->World_PopNamePrefix();
	// One pop more than there were pushes: popping with no prefix left has no effect.
	T()->World_PopNamePrefix();
	EXPECT_EQ(std::string(T()->World_ApplyNamePrefix("door").Str()), "DOOR");
	EXPECT_EQ(T()->World_GetNamePrefix().Len(), 0);
}

// ---------------------------------------------------------------------------------
// Saves
// ---------------------------------------------------------------------------------
TEST_F(ServerWorldChange, SaveFilesHoldPlayersObjectsAndTheWorldRegistry)
{
	// No world was started, so the name is set by hand; the save file is named after it, A.XSV.
	T()->m_WorldName = "A";
	AddPlayer("Bob");
	TickProbe("OTHER");
	T()->m_NextGUID = 41;
	T()->World_Save("Slot1");
	EXPECT_EQ(SaveFiles("Slot1"), (std::vector<std::string>{"A.XSV", "SaveInfo.XSI"}));

	const std::string XSV = SaveFolder("Slot1") + "/A.XSV";
	int nPlayers = 0;
	const std::vector<uint8> lPlayers = EntryBytes(XSV, "PLAYERS", &nPlayers);
	EXPECT_EQ(nPlayers, 1);
	// The first four bytes are the player number 0, the next four the length 3, and the letters of
	// the name follow.
	const std::vector<uint8> lExpected = {0, 0, 0, 0, 3, 0, 0, 0, 'B', 'o', 'b', ' ', 3, 0};
	EXPECT_EQ(lPlayers, lExpected);
	// AddPlayer gave the object no such name: saving names it after the player's number, and a
	// load uses that name to give the player its object back.
	EXPECT_EQ(T()->Object_FindTarget("PLAYER0"), T()->Player_GetObjectIndex(0));

	int nObjects = 0;
	std::vector<uint8> lObjects = EntryBytes(XSV, "OBJECTS", &nObjects);
	EXPECT_EQ(nObjects, 2);
	ASSERT_GE(lObjects.size(), 4u);
	// The count stands in the data as well as in the entry's user word, and the two must agree.
	EXPECT_EQ(Le32(lObjects, 0), 2);
	// Each record: its own offset, "TickProbe" without the class prefix, the state
	// (read back with the object's own reader).
	bool bAtEnd = false;
	std::vector<std::string> lNames;
	for (const CStoredObject& Rec : ReadObjectList(lObjects, T()->GetMapData(), &bAtEnd))
	{
		EXPECT_EQ(Rec.m_Check, Rec.m_Pos);
		EXPECT_EQ(Rec.m_Class, "TickProbe");
		lNames.push_back(Rec.m_Name);
	}
	// No bytes are left behind the second record, so each object read exactly what it had written.
	EXPECT_TRUE(bAtEnd);
	EXPECT_EQ(lNames, (std::vector<std::string>{"PLAYER0", "OTHER"}));

	spCRegistry spWorld = new CRegistry_Dynamic;
	CDataFile XSI;
	XSI.Open((SaveFolder("Slot1") + "/SaveInfo.XSI").c_str());
	ASSERT_TRUE(spWorld->Read(&XSI, "WORLDREGISTRY"));
	EXPECT_EQ(std::string(spWorld->GetValue("WORLD").Str()), "A");
	EXPECT_EQ(spWorld->GetValuei("NEXTGUID"), T()->m_NextGUID);
}

namespace
{
// A model resource that is loaded and holds the model given.
class CHeldZoneModel : public CWRes_Model
{
public:
	// Holds a reference to the model, so the caller can pass a fresh one without keeping it.
	TPtr<CXR_Model> m_spModel;
	explicit CHeldZoneModel(CXR_Model* _pModel) : m_spModel(_pModel) {}
	// Reports itself as loaded, so the model given is used as it is and no file is needed.
	int IsLoaded() override { return 1; }
	CXR_Model* GetModel() override { return m_spModel; }
};

// The object records of a saved list: name -> x of the stored position.
std::map<std::string, fp32> StoredObjects(const std::string& _Path, CMapData* _pMapData)
{
	std::map<std::string, fp32> lObjects;
	// Keyed by name, so two records of one name would leave a single entry, and unnamed objects
	// share the empty key. Tests that count names must give each object its own.
	for (const CStoredObject& Rec : ReadObjectList(EntryBytes(_Path, "OBJECTS"), _pMapData))
		lObjects[Rec.m_Name] = Rec.m_x;
	return lObjects;
}
} // namespace

TEST_F(ServerWorldChange, ObjectsInANamedTransitZoneGoToItsFileRelativeToIt)
{
	T()->m_WorldName = "A";
	// The index under which the map data keeps the model; the zones name their volume by it in
	// their physics state.
	const int iModel =
		T()->GetMapData()->m_lspResources.Add(spCWResource(new CHeldZoneModel(new NWorldTest::CTestLiquidModel(XW_MEDIUM_SOLID))));
	// Two zones, 8 units around their origins: a named one at x = 100, one without a
	// name at x = 200.
	auto Zone = [&](fp32 _x, const char* _pName) {
		const int iZone = T()->Object_Create_3("Trigger_TransitZone", At(_x, 0, 0));
		T()->Object_Get(iZone)->m_PhysState =
			CWO_PhysicsState(OBJECT_PRIMTYPE_PHYSMODEL, 0, 0, CVec3Dfp32(0, 0, 0), 0, 0, iModel);
		if (_pName)
			T()->Object_SetName(iZone, _pName);
		return iZone;
	};
	auto Thing = [&](fp32 _x, const char* _pName) {
		const int iObj = TickProbe(_pName);
		CWObject* pObj = T()->Object_Get(iObj);
		// Set before the position, so that the object already carries its flag when it is put in
		// place.
		pObj->m_PhysState.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
		T()->Object_SetPosition_2(iObj, At(_x, 0, 0), true);
		return iObj;
	};
	Zone(100, "GATE");
	Zone(200, nullptr);
	Thing(103, "CARRIED");
	Thing(202, "UNNAMED");
	// In neither zone. "CARRIED" is 3 units from the first origin and "UNNAMED" 2 from the second,
	// both within the 8 units of a zone.
	Thing(50, "HOME");
	T()->World_Save("Slot1");

	EXPECT_EQ(SaveFiles("Slot1"), (std::vector<std::string>{"A.XSV", "GATE.XTZ", "SaveInfo.XSI"}));
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ServerCore::World_Save) Trigger_TransitZone with no targetname."));
	const auto lZone = StoredObjects(SaveFolder("Slot1") + "/GATE.XTZ", T()->GetMapData());
	// 103 less the zone's 100 is 3. The map is compared as a whole, so the zone object itself must
	// not be in its own file.
	EXPECT_EQ(lZone, (std::map<std::string, fp32>{{"CARRIED", 3.0f}}));
	// The objects of the unnamed zone stay with the world.
	const auto lWorld = StoredObjects(SaveFolder("Slot1") + "/A.XSV", T()->GetMapData());
	EXPECT_EQ(lWorld.count("HOME"), 1u);
	EXPECT_EQ(lWorld.count("UNNAMED"), 1u);
	EXPECT_EQ(lWorld.count("CARRIED"), 0u);
	// The live object stayed where it was.
	EXPECT_EQ(T()->Object_Get(T()->Object_FindTarget("CARRIED"))->m_Pos.k[3][0], 103.0f);
}

TEST_F(ServerWorldChange, SavedObjectsTransformedAreStoredRelativeToTheZone)
{
	const int iObj = TickProbe("CARRIED");
	T()->Object_SetPosition_2(iObj, At(10, 2, 0), true);
	CWS_SelectionScope Sel(T());
	T()->Selection_AddObject(Sel.m_iSel, iObj);
	const CMat4Dfp32 Zone = At(4, 0, 0);
	CMat4Dfp32 Inverse;
	// Saving applies the matrix it is given, so the inverse of the zone's is passed to store
	// positions relative to the zone: x becomes 10 - 4 = 6 and y stays 2.
	Zone.InverseOrthogonal(Inverse);
	TList_Vector<uint8> lBytes;
	CCFile Mem;
	Mem.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	EXPECT_EQ(T()->World_SaveObjects(&Mem, Sel.m_iSel, &Inverse), 1);
	// Goes back to the start and reads the record by hand. The count, the check value and the
	// class name stand before the object's state and must be read first.
	Mem.Seek(0);
	int32 Count = 0, Check = 0;
	Mem.ReadLE(Count);
	Mem.ReadLE(Check);
	CStr Class;
	Class.Read(&Mem);
	TPtr<CWObject_TickProbe> spObj = new CWObject_TickProbe;
	spObj->OnLoad(&Mem, T()->GetMapData());
	EXPECT_EQ(spObj->m_Pos.k[3][0], 6.0f);
	EXPECT_EQ(spObj->m_Pos.k[3][1], 2.0f);
	// The live object is where it was.
	EXPECT_EQ(TickAt(iObj)->m_Pos.k[3][0], 10.0f);
}

// Objects loaded from a file with a transform are placed at position x transform; an
// object list whose count its bytes cannot hold is refused before anything is made.
TEST_F(ServerWorldChange, ObjectsLoadedWithATransformAreMovedByIt)
{
	int iObj = TickProbe("MOVED");
	T()->Object_SetPosition_2(iObj, At(10, 2, 0), true);
	// A probe that notes the transform it is told of.
	int iProbe = T()->Object_Create_3("SrvProbe", At(1, 0, 0));
	ASSERT_GT(iProbe, 0);
	const std::string Path = m_Temp.m_Path + "/zone.XSV";
	// Saves the selected objects as an OBJECTS entry in a file of its own. With -1 the list keeps
	// its true count; with another number that count is put in its place. The lambda captures by
	// reference, so it uses the values iObj and iProbe have at the time of each call.
	auto WriteList = [&](int _nClaimed) {
		CWS_SelectionScope Sel(T());
		T()->Selection_AddObject(Sel.m_iSel, iObj);
		if (iProbe > 0)
			T()->Selection_AddObject(Sel.m_iSel, iProbe);
		TList_Vector<uint8> lBytes;
		CCFile Mem;
		Mem.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		const int n = T()->World_SaveObjects(&Mem, Sel.m_iSel, nullptr);
		const int Len = Mem.Length();
		Mem.Close();
		// Overwrites the first four bytes, where the list keeps its count. The entry's user word
		// still gets the true number n, so the count in the data is what gets tested.
		if (_nClaimed >= 0)
			MRTC_StoreLE32(lBytes.GetBasePtr(), uint32(_nClaimed));
		CDataFile DFile;
		DFile.Create(Path.c_str());
		DFile.BeginEntry("OBJECTS");
		DFile.GetFile()->Write(lBytes.GetBasePtr(), Len);
		DFile.EndEntry(n, 0);
		DFile.Close();
	};
	WriteList(-1);
	T()->Object_DestroyInstant(iObj);
	T()->Object_DestroyInstant(iProbe);
	auto& lEvents = CWObject_SrvProbe::ms_lEvents;
	// Counts the events that end in the given text. The leading space keeps a longer word with the
	// same ending from being counted.
	auto Told = [&](const std::string& _What) {
		return std::count_if(lEvents.begin(), lEvents.end(), [&](const std::string& _e) {
			return _e.size() > _What.size() && _e.compare(_e.size() - _What.size(), _What.size(), _What) == 0;
		});
	};
	lEvents.clear();
	// Without a transform the object returns to its stored place, and the probe is not told of
	// one.
	T()->World_SpawnObjectsFromXSV(Path.c_str(), nullptr);
	EXPECT_EQ(Told(" finish"), 1);
	EXPECT_EQ(Told(" transform"), 0);
	const int iUnmoved = T()->Object_FindTarget("MOVED");
	ASSERT_GT(iUnmoved, 0);
	EXPECT_EQ(TickAt(iUnmoved)->m_Pos.k[3][0], 10.0f);
	T()->Object_DestroyInstant(iUnmoved);
	// Clears the probe of the first load, or there would be two after the second. It has no name
	// to look up, so it is found by its class; the cast gives null for empty slots.
	for (int i = 0; i < T()->m_lspObjects.Len(); i++)
		if (dynamic_cast<CWObject_SrvProbe*>(T()->m_lspObjects[i].Get()))
			T()->Object_DestroyInstant(i);

	lEvents.clear();
	const CMat4Dfp32 Zone = At(4, 0, 0);
	T()->World_SpawnObjectsFromXSV(Path.c_str(), &Zone);
	const int iLoaded = T()->Object_FindTarget("MOVED");
	ASSERT_GT(iLoaded, 0);
	// 10 + 4 = 14 in x, while y stays 2.
	EXPECT_EQ(TickAt(iLoaded)->m_Pos.k[3][0], 14.0f);
	EXPECT_EQ(TickAt(iLoaded)->m_Pos.k[3][1], 2.0f);
	EXPECT_EQ(Told(" transform"), 1);
	// The probe of that index was destroyed above, so WriteList must no longer select it.
	iProbe = -1;

	// A count of 100000 records in a few bytes.
	const int nBefore = CountObjects();
	iObj = iLoaded;
	WriteList(100000);
	std::string Message;
	EXPECT_EQ(OperationOf([&] { T()->World_SpawnObjectsFromXSV(Path.c_str(), nullptr); }, &Message),
		"World_SpawnObjectsFromXSV");
	// rfind with start 0 matches at the very beginning or not at all, which makes this a prefix
	// test. The byte count at the end of the message is left open.
	EXPECT_EQ(Message.rfind("Corrupt object list in " + Path + ": 100000 objects in ", 0), 0u) << Message;
	EXPECT_EQ(CountObjects(), nBefore);
}

TEST_F(ServerWorldChange, SaveAndLoadGiveTheWorldBackWithItsPlayer)
{
	T()->World_Change("A", 0);
	const int iPlayer = AddPlayer("Bob");
	T()->Object_Get(T()->Player_GetObjectIndex(iPlayer))->m_Data[1] = 5;
	const int nBefore = CountObjects();
	T()->World_Save("Slot1");
	// A change without flags empties "Current" but leaves named saves alone, so "Slot1" can still
	// be loaded afterwards.
	T()->World_Change("B", 0);
	EXPECT_EQ(T()->Player_GetObjectIndex(iPlayer), -1);
	// A player whose object went with the old world is re-attached by name.
	T()->Player_SetObject(iPlayer, TickProbe());

	// Loaded without a world name: the world comes from "Saveinfo.XSI", found in
	// any letter case.
	T()->World_Load("Slot1", CStr(), true, nullptr);
	EXPECT_EQ(std::string(T()->m_WorldName.Str()), "A");
	EXPECT_EQ(CountObjects(), nBefore);
	const int iObj = T()->Player_GetObjectIndex(iPlayer);
	// The object's index may differ from the one before the save. What has to hold is that the
	// player's index and the object named "PLAYER0" agree.
	ASSERT_GT(iObj, 0);
	EXPECT_EQ(iObj, T()->Object_FindTarget("PLAYER0"));
	EXPECT_EQ(T()->Object_Get(iObj)->m_Data[1], 5);
	EXPECT_TRUE(m_Log.Has("Assigning players."));
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::World_LoadPlayers) 1 players."));
	// Loading first copies the save into "Current", so that folder now holds the state of the
	// running world.
	EXPECT_EQ(SaveFiles("Current"), (std::vector<std::string>{"A.XSV", "SaveInfo.XSI"}));
}

TEST_F(ServerWorldChange, ObjectsMadeAfterALoadGetGUIDsNoLoadedObjectHas)
{
	T()->World_Change("A", 0);
	T()->World_Save("Slot1");
	// With the world named, the save info is not read: the GUIDs come from the objects.
	T()->World_Load("Slot1", "A", false, nullptr);
	std::vector<int> lGUIDs;
	for (int i = 0; i < T()->m_lspObjects.Len(); i++)
		if (CWObject* pObj = T()->m_lspObjects[i])
			lGUIDs.push_back(pObj->m_GUID);
	// The game object and A's two entities, all with the GUIDs from the file.
	ASSERT_EQ(lGUIDs.size(), 3u);
	for (int k = 0; k < 3; k++)
	{
		const int GUID = T()->Object_Get(TickProbe())->m_GUID;
		EXPECT_EQ(std::count(lGUIDs.begin(), lGUIDs.end(), GUID), 0) << GUID;
		// Each new GUID joins the list, so the new objects are checked against one another as well
		// as against the loaded ones.
		lGUIDs.push_back(GUID);
	}
}

TEST_F(ServerWorldChange, OnlyPlayersInUseAreSavedAndOnlyThoseWithObjectsAreLookedFor)
{
	T()->World_Change("A", 0);
	const int iGone = AddPlayer("Gone");
	const int iAnn = T()->Player_Create(); // in use, without an object
	T()->Player_Get(iAnn)->m_Name = "Ann";
	const int iBob = AddPlayer("Bob");
	// Frees the first player, so the players left in use no longer start at 0.
	T()->Player_Destroy(iGone);
	T()->World_Save("Slot1");
	int nPlayers = 0;
	const std::vector<uint8> lPlayers = EntryBytes(SaveFolder("Slot1") + "/A.XSV", "PLAYERS", &nPlayers);
	EXPECT_EQ(nPlayers, 2);
	ASSERT_GE(lPlayers.size(), 4u);
	// The first record belongs to Ann: the freed player leaves no empty record, and each record
	// carries the player's own number.
	EXPECT_EQ(Le32(lPlayers, 0), iAnn);

	T()->World_Load("Slot1", CStr(), false, nullptr);
	const int iObj = T()->Player_GetObjectIndex(iBob);
	EXPECT_GT(iObj, 0);
	EXPECT_EQ(iObj, T()->Object_FindTarget(("PLAYER" + std::to_string(iBob)).c_str()));
	EXPECT_EQ(T()->Player_GetObjectIndex(iAnn), -1);
	// Neither may be searched for: one is no longer in use, and the other had no object. Bob kept
	// his number, so his object is found by it.
	for (int iPlayer : {iGone, iAnn})
		EXPECT_FALSE(ConsoleHas(CStr("\xA7" "cf80WARNING: Could not find object for player %d", iPlayer).Str()));
}

TEST_F(ServerWorldChange, ARecordOfAnUnknownClassDesynchronisesTheLoad)
{
	T()->World_Change("A", 0);
	T()->World_Save("Slot1");
	const std::string XSV = SaveFolder("Slot1") + "/A.XSV";
	std::vector<uint8> lBytes = ReadBytes(XSV);
	// Rename the first record's class (same length) to one no map data can make.
	const std::string From = "TickProbe";
	auto It = std::search(lBytes.begin(), lBytes.end(), From.begin(), From.end());
	ASSERT_NE(It, lBytes.end());
	// Turns "TickProbe" into "TickProbX". The length stays the same, so all stored offsets remain
	// right and nothing but the class is wrong.
	It[8] = 'X';
	WriteBytes(XSV, lBytes);

	std::string Message;
	EXPECT_EQ(OperationOf([&] { T()->World_Load("Slot1", "A", false, nullptr); }, &Message), "World_Load") << Message;
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ServerCore::World_Load) Could not create object of class TickProbX"));
	// The object of the first record could not be made, so its state was not read past. The next
	// check value is then taken from inside that state and does not match, which is why the
	// failure names object 1 of 3 and not object 0.
	EXPECT_EQ(Message.rfind("Object serialization out of sync on object 1/3, Offset ", 0), 0u) << Message;
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::CWorld_Load) Failed to load game."));
	// A failed load leaves no world.
	EXPECT_EQ(T()->GetMapData(), nullptr);
}

TEST_F(ServerWorldChange, ARefusedLoadLeavesTheRunningWorld)
{
	T()->World_Change("A", 0);
	// Fills "Current", so the end of the test can show that a refused load does not clear it.
	T()->World_Save("Current");
	fs::create_directories(SaveFolder("Empty"));
	struct
	{
		const char* m_pSave;
		const char* m_pWorld;
		const char* m_pMessage;
	} lCases[] = {{"Nope", "", "Save not found: Nope"},
		{"Empty", "", "No world-name was specified and save-folder did not contain a SaveInfo.XSI file."},
		{"..", "A", "Invalid save name: .."}, {"a/b", "A", "Invalid save name: a/b"}};
	for (auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pSave);
		std::string Message;
		// These cases are refused before the running world is touched, unlike errors found once
		// the load has begun, which close it.
		EXPECT_NE(OperationOf([&] { T()->World_Load(Case.m_pSave, Case.m_pWorld, false, nullptr); }, &Message), "");
		EXPECT_EQ(Message, Case.m_pMessage);
		EXPECT_EQ(std::string(T()->m_WorldName.Str()), "A");
		EXPECT_GT(T()->Object_FindTarget("AONE"), 0);
	}
	EXPECT_EQ(SaveFiles("Current"), (std::vector<std::string>{"A.XSV", "SaveInfo.XSI"}));
}

// A save whose world name or player list cannot be trusted fails the load with the
// save's own message; the world is closed, as after any failed load.
TEST_F(ServerWorldChange, ABadSaveInfoOrPlayerListFailsTheLoadAndClosesTheWorld)
{
	// Saveinfo.XSI without its registry entry.
	auto NoRegistry = [&](const std::string& _Folder) {
		CDataFile DFile;
		DFile.Create((_Folder + "/SaveInfo.XSI").c_str());
		// A readable data file with the wrong entry, so the failure concerns its content and not
		// the file format.
		DFile.BeginEntry("OTHER");
		DFile.EndEntry(0, 0);
		DFile.Close();
	};
	// Saveinfo.XSI naming a world outside the world folder.
	auto OutsideWorld = [&](const std::string& _Folder) {
		spCRegistry spReg = new CRegistry_Dynamic;
		spReg->SetKey("WORLD", "../A");
		CDataFile DFile;
		DFile.Create((_Folder + "/SaveInfo.XSI").c_str());
		spReg->Write(&DFile, "WORLDREGISTRY");
		DFile.Close();
	};
	// A player list claiming more records than its bytes hold.
	auto ManyPlayers = [&](const std::string& _Folder) {
		CDataFile DFile;
		DFile.Create((_Folder + "/A.XSV").c_str());
		DFile.BeginEntry("PLAYERS");
		DFile.GetFile()->WriteLE(int32(0));
		// The user word claims 100000 players while the entry holds four bytes.
		DFile.EndEntry(100000, 0);
		DFile.Close();
	};
	struct
	{
		const char* m_pName;
		std::function<void(const std::string&)> m_Damage;
		const char* m_pWorld;
		std::string m_Message;
		const char* m_pFile; // the file the message names
	} lCases[] = {
		{"noregistry", NoRegistry, "", "Corrupt save-info file.", ""},
		{"outside", OutsideWorld, "", "Corrupt save-info file.", ""},
		{"players", ManyPlayers, "A", "Corrupt PLAYERS entry in " + DataPath() + "Save", "Current\\A.XSV"},
	};
	for (auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		// Each round needs a new world, because the failed load before it closed the old one.
		// Saving again also replaces the files the previous case damaged.
		T()->World_Change("A", 0);
		T()->World_Save("Slot1");
		Case.m_Damage(SaveFolder("Slot1"));
		// The failure line of an earlier round would otherwise satisfy the check below.
		m_Con.m_lLines.clear();
		std::string Message;
		EXPECT_NE(OperationOf([&] { T()->World_Load("Slot1", Case.m_pWorld, true, nullptr); }, &Message), "");
		EXPECT_EQ(Message.find(Case.m_Message), 0u) << Message;
		// For the first two cases the name is empty, and an empty string is found in any text, so
		// the check counts just for "players". There it shows that the list is read from the copy
		// in "Current" and not from "Slot1".
		EXPECT_NE(Message.find(Case.m_pFile), std::string::npos) << Message;
		EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::CWorld_Load) Failed to load game."));
		EXPECT_EQ(T()->GetMapData(), nullptr);
	}
}

TEST_F(ServerWorldChange, APlayerWhoseObjectIsNotInTheSaveIsLeftWithout)
{
	T()->World_Change("A", 0);
	T()->World_Save("Slot1");
	// The player joins after the save: the save has no object named for it.
	const int iPlayer = AddPlayer("Late");
	T()->World_Load("Slot1", CStr(), false, nullptr);
	// A missing object costs a warning and leaves the player without one; the world itself still
	// loads.
	EXPECT_EQ(T()->Player_GetObjectIndex(iPlayer), -1);
	EXPECT_TRUE(ConsoleHas(CStr("\xA7" "cf80WARNING: Could not find object for player %d", iPlayer).Str()));
	EXPECT_EQ(std::string(T()->m_WorldName.Str()), "A");
}

TEST_F(ServerWorldChange, ATransitZoneNameThatLeavesItsFolderIsNotLookedFor)
{
	// Placed one folder above WORLDS, exactly where "../Gate" would lead, so following the name
	// would spawn "OUTSIDE".
	WriteWorld(DataPath() + "Gate.XTZ", {Entity("TickProbe", {{"TARGETNAME", "outside"}})});
	for (const char* pName : {"../Gate", "sub/Gate", "c:Gate", ""})
	{
		SCOPED_TRACE(pName);
		m_Con.m_lLines.clear();
		T()->World_SpawnTransitZone(pName, nullptr);
		// The warning has the name as given, with no path in front, unlike that of a plain name
		// whose file is missing.
		EXPECT_TRUE(ConsoleHas(std::string("\xA7" "cf80WARNING: Could not find transitzone ") + pName));
	}
	EXPECT_EQ(T()->Object_FindTarget("OUTSIDE"), -1);
}

TEST_F(ServerWorldChange, SaveNamesThatLeaveTheSavePathAreRefused)
{
	T()->m_WorldName = "A";
	// Parent folders, both kinds of slash, an absolute path, a drive letter and the empty name.
	// Saving, clearing and copying must each refuse all of them.
	for (const char* pName : {"..", "../x", "a\\b", "/tmp/x", "c:x", ""})
	{
		SCOPED_TRACE(pName);
		EXPECT_NE(OperationOf([&] { T()->World_Save(pName); }), "");
		EXPECT_NE(OperationOf([&] { T()->World_ClearSave(pName); }), "");
		EXPECT_NE(OperationOf([&] { T()->World_CopySave("Current", pName); }), "");
	}
	EXPECT_FALSE(fs::exists(m_Temp.m_Path + "/x"));
}

TEST_F(ServerWorldChange, ClearAndCopyTouchOnlyPlainFiles)
{
	fs::create_directories(SaveFolder("Slot1") + "/sub");
	std::ofstream(SaveFolder("Slot1") + "/A.XSV") << "a";
	std::ofstream(SaveFolder("Slot1") + "/sub/keep") << "k";
	const std::string Outside = m_Temp.m_Path + "/outside.txt";
	std::ofstream(Outside) << "o";
	// A link inside the save that leads out of it. Following it would copy or delete a file that
	// is not part of the save.
	fs::create_symlink(Outside, SaveFolder("Slot1") + "/link");

	T()->World_CopySave("Slot1", "Slot2");
	EXPECT_EQ(SaveFiles("Slot2"), (std::vector<std::string>{"A.XSV"}));
	// Equal names (any case) copy nothing.
	fs::create_directories(SaveFolder("Current"));
	std::ofstream(SaveFolder("Current") + "/X.XSV") << "x";
	T()->World_CopySave("Current", "current");
	// The names differ only in case, so they count as the same save even where the file system
	// would keep two folders.
	EXPECT_EQ(SaveFiles("Current"), (std::vector<std::string>{"X.XSV"}));

	T()->World_ClearSave("Slot1");
	// Clearing removed A.XSV alone: the link and the folder stay, and the file the link points to
	// is untouched.
	EXPECT_EQ(SaveFiles("Slot1"), (std::vector<std::string>{"link", "sub"}));
	EXPECT_TRUE(fs::exists(Outside));
	EXPECT_TRUE(m_Log.HasPart("    Deleting "));
}

// A save file that cannot be copied (a folder of its name stands in the target) fails
// the copy with both names; a load through it fails and leaves no world.
TEST_F(ServerWorldChange, ASaveThatCannotBeCopiedFailsWithItsNames)
{
	T()->World_Change("A", 0);
	T()->World_Save("Slot1");
	// A folder with the file's name. Clearing a save leaves folders standing, and a file cannot be
	// written over one, so the copy has to fail.
	fs::create_directories(SaveFolder("Current") + "/A.XSV");
	std::string Message;
	EXPECT_EQ(OperationOf([&] { T()->World_CopySave("Slot1", "Current"); }, &Message), "World_CopySave");
	EXPECT_EQ(Message.rfind("Unable to copy ", 0), 0u) << Message;
	EXPECT_NE(Message.find("A.XSV to "), std::string::npos) << Message;
	// The load reports the failing copy as the operation. By then the old world is closed, so no
	// map data is left.
	EXPECT_EQ(OperationOf([&] { T()->World_Load("Slot1", "A", false, nullptr); }, &Message), "World_CopySave");
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::CWorld_Load) Failed to load game."));
	EXPECT_EQ(T()->GetMapData(), nullptr);
}

TEST_F(ServerWorldChange, MigrateIsOutOfOrder)
{
	std::string Message;
	EXPECT_EQ(OperationOf([&] { T()->World_Migrate(); }, &Message), "World_Migrate");
	EXPECT_EQ(Message, "Out of order.");
}

TEST_F(ServerWorldChange, EveryTruncationOfASaveFailsCleanly)
{
	T()->World_Change("A", 0);
	AddPlayer("Bob");
	T()->World_Save("Slot1");
	const std::string XSV = SaveFolder("Slot1") + "/A.XSV";
	const std::vector<uint8> lFull = ReadBytes(XSV);
	const std::string Cut = m_Temp.m_Path + "/cut.XSV";
	const int nBefore = CountObjects();
	// Stops one byte short of the full length, so each file tried is cut somewhere, from empty to
	// nearly whole.
	for (size_t n = 0; n < lFull.size(); n++)
	{
		WriteBytes(Cut, std::vector<uint8>(lFull.begin(), lFull.begin() + std::ptrdiff_t(n)));
		// Objects and players are read in separate blocks, so the player list is tried even when
		// the object list has thrown. An exception of another type would escape both and fail the
		// test.
		try
		{
			T()->World_SpawnObjectsFromXSV(Cut.c_str(), nullptr);
			ADD_FAILURE() << "truncated at " << n << " loaded";
		}
		catch (CCException&)
		{
		}
		try
		{
			T()->World_LoadPlayers(Cut.c_str());
			ADD_FAILURE() << "truncated at " << n << " loaded";
		}
		catch (CCException&)
		{
		}
	}
	// Objects spawned before a failure stay; the world is still usable.
	EXPECT_GE(CountObjects(), nBefore);
	T()->Simulate(nullptr);
}

TEST_F(ServerWorldChange, AWorldWithANavigationGridGetsItsServiceAndTwoSearches)
{
	// A grid of one tile-tile: everything free above a floor in the lowest tile.
	TPtr<CXR_BlockNav_GridBuilder> spGrid = new CXR_BlockNav_GridBuilder;
	// 512 units at 8 units a cell make 64 cells each way, or four tiles of 16 cells.
	spGrid->Create(CBox3Dfp32(CVec3Dfp32(-256, -256, -256), CVec3Dfp32(255, 255, 255)), 8.0f);
	// Each cell takes one bit from each plane. Both set give the value 3, as read back at height 2
	// below; the loop clears both bits at heights 0 and 1, which gives 0.
	CXR_BlockNav_BitPlane lPlanes[2];
	lPlanes[0].Fill(0xFF);
	lPlanes[1].Fill(0xFF);
	for (int z = 0; z < 2; z++)
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				lPlanes[0].SetBit(x, y, z, 0), lPlanes[1].SetBit(x, y, z, 0);
	// Splits one counter into three tile coordinates, two bits each: 27 gives (3, 2, 1).
	for (int t = 0; t < 64; t++)
		spGrid->SetTile(TVector3Int32(t & 3, (t >> 2) & 3, t >> 4), lPlanes, 2);
	spGrid->Compile();
	WriteWorld(DataPath() + "WORLDS/N.XW", {Entity("TickProbe")}, true, -1, spGrid);

	T()->World_Init("N", 0);
	CWorld_BlockNav* pNav = T()->GetBlockNav();
	ASSERT_NE(pNav, nullptr);
	EXPECT_EQ(pNav->GetNumSearches(), 2);
	for (int i = 1; i <= 2; i++)
		EXPECT_EQ(pNav->GetSearch(i)->m_MaxNodes, 4096);
	CXR_BlockNav_Grid_GameWorld* pGrid = dynamic_cast<CXR_BlockNav_Grid_GameWorld*>(pNav->GetGrid());
	ASSERT_NE(pGrid, nullptr);
	EXPECT_EQ(pGrid->m_pWServer, T());
	EXPECT_EQ(pGrid->m_lTileCache.Len(), 64);
	// The listener is the grid itself, so closing the world must also clear this pointer, or it
	// would outlive the grid.
	EXPECT_EQ(T()->m_pNavListener, pGrid);
	EXPECT_EQ(pNav->GetCellValue(10, 10, 1), 0);
	EXPECT_EQ(pNav->GetCellValue(10, 10, 2), 3);

	// A search on the loaded world, drawn by the tick while it is in use.
	CWBN_SearchParams P;
	// A height of -236 is 20 units above the grid's lower edge. 20 / 8 is 2.5, so the search
	// starts in cell 2, the first free layer above the floor.
	P.m_SrcPos = CVec3Dfp32(-200, -200, -236);
	P.m_DstPos = CVec3Dfp32(-100, -180, -236);
	P.m_WidthX = P.m_WidthY = 24;
	P.m_Height = P.m_StandHeight = 32;
	const int iSearch = pNav->Search_Create(&P, -1);
	ASSERT_EQ(iSearch, 1);
	int Code = WBN_SEARCH_INPROGRESS;
	// Each call gets a fresh budget of 8 and the number of calls is limited, so a search that
	// never ends fails the test instead of hanging it.
	for (int n = 0; n < 100 && Code == WBN_SEARCH_INPROGRESS; n++)
	{
		int Budget = 8;
		Code = pNav->Search_Execute(iSearch, &Budget, 0, 2);
	}
	EXPECT_EQ(Code, WBN_SEARCH_FOUND);
	pNav->Search_Release(iSearch, 1);

	T()->World_Close();
	EXPECT_EQ(T()->GetBlockNav(), nullptr);
	EXPECT_EQ(T()->m_pNavListener, nullptr);
	// A world without a grid has no service.
	T()->World_Init("A", 0);
	EXPECT_EQ(T()->GetBlockNav(), nullptr);
}

namespace
{
// The grid of the navigation tests: 64 cells each way, free above a floor of two cells.
TPtr<CXR_BlockNav_GridBuilder> FloorGrid()
{
	TPtr<CXR_BlockNav_GridBuilder> spGrid = new CXR_BlockNav_GridBuilder;
	spGrid->Create(CBox3Dfp32(CVec3Dfp32(-256, -256, -256), CVec3Dfp32(255, 255, 255)), 8.0f);
	CXR_BlockNav_BitPlane lPlanes[2];
	lPlanes[0].Fill(0xFF);
	lPlanes[1].Fill(0xFF);
	for (int z = 0; z < 2; z++)
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
				lPlanes[0].SetBit(x, y, z, 0), lPlanes[1].SetBit(x, y, z, 0);
	for (int t = 0; t < 64; t++)
		spGrid->SetTile(TVector3Int32(t & 3, (t >> 2) & 3, t >> 4), lPlanes, 2);
	spGrid->Compile();
	return spGrid;
}

// Nodes 0 (10, 10, 2), 1 (18, 10, 2) and 2 (10, 18, 2) of spacing 8, node 0 joined both
// ways to the others, and node 3 high above node 0 without edges.
TPtr<CXR_NavGraph_Writer> StarGraph()
{
	TPtr<CXR_NavGraph_Writer> spGraph = new CXR_NavGraph_Writer;
	spGraph->m_NodeSpacing = 8;
	spGraph->m_lNodes.SetLen(4);
	const TVector3Int16 lPos[] = {{10, 10, 2}, {18, 10, 2}, {10, 18, 2}, {11, 11, 60}};
	// Where each node's edges begin in the shared edge list, and how many it has. Node 0 owns
	// edges 0 and 1, node 1 owns edge 2 and node 2 owns edge 3; node 3 has a count of 0 and so
	// uses none.
	const int lFirst[] = {0, 2, 3, 0xFFFF}, lCount[] = {2, 1, 1, 0};
	for (int i = 0; i < 4; i++)
	{
		spGraph->m_lNodes[i].m_Pos = lPos[i];
		spGraph->m_lNodes[i].m_iFirstEdge = uint16(lFirst[i]);
		spGraph->m_lNodes[i].m_nEdges = uint8(lCount[i]);
	}
	// The targets in the order of the edge list: node 0 leads to 1 and 2, and the two last edges
	// lead back to 0.
	const int lTargets[] = {1, 2, 0, 0};
	spGraph->m_lEdges.SetLen(4);
	for (int i = 0; i < 4; i++)
	{
		spGraph->m_lEdges[i].m_iNode = uint16(lTargets[i]);
		spGraph->m_lEdges[i].m_Cost = 2;
	}
	return spGraph;
}
} // namespace

TEST_F(ServerWorldChange, AWorldWithANavigationGraphGetsItsPathFinder)
{
	WriteWorld(DataPath() + "WORLDS/G.XW", {Entity("TickProbe")}, true, -1, FloorGrid(), StarGraph());
	T()->World_Init("G", 0);
	CWorld_Navgraph_Pathfinder_AStar* pFinder = dynamic_cast<CWorld_Navgraph_Pathfinder_AStar*>(T()->GetPathFinder());
	ASSERT_NE(pFinder, nullptr);
	ASSERT_NE(T()->m_spNavGraph, nullptr);
	EXPECT_EQ(pFinder->m_pGraph, T()->m_spNavGraph.Get());
	EXPECT_EQ(pFinder->GetNumSearches(), 2);
	EXPECT_EQ(pFinder->GetSearch(1)->m_lNodes.Len(), 1024);
	// The hash in buckets of (s, s, 5 s) over the grid's cells.
	const CXR_NavGraph_NodeHash& Hash = T()->m_spNavGraph->m_NodeHash;
	EXPECT_EQ(Hash.m_BucketSize[0], 8);
	EXPECT_EQ(Hash.m_BucketSize[1], 8);
	EXPECT_EQ(Hash.m_BucketSize[2], 40);
	const TVector3Int32 Dim = T()->m_spBlockNavGrid->CellGridDim;
	// Division rounded up, so a partly filled bucket at the border still counts. With 64 cells
	// each way that is 8 * 8 * 2 = 128 buckets.
	EXPECT_EQ(Hash.m_lBuckets.Len(), ((Dim.x + 7) / 8) * ((Dim.y + 7) / 8) * ((Dim.z + 39) / 40));
	TThinArray<int16> liNodes;
	ASSERT_EQ(pFinder->GetNodesInRange(TVector3Int16(10, 10, 2), liNodes), 3);
	EXPECT_EQ(liNodes[0], 0);

	// A search from node 1 to node 2 through node 0, and its tree drawn for 0.05 s.
	const int iSearch = pFinder->Search_Create(1, 2, 0, -1, 1);
	int Budget = 10;
	ASSERT_EQ(pFinder->Search_Execute(iSearch, &Budget, nullptr), WNG_SEARCH_FOUND);
	CWorld_BlockNav* pNav = T()->GetBlockNav();
	// Gives the world position of a node through the navigation service, since nodes store grid
	// cells. In this test it hides the fixture's At, which builds a matrix.
	auto At = [&](int _iNode) {
		CVec3Dfp32 p;
		return pNav->GetWorldPos(p, T()->m_spNavGraph->m_lNodes[_iNode].m_Pos);
	};
	// Makes the server keep the wires it is asked to draw, so they can be compared below.
	T()->m_bKeepWires = true;
	EXPECT_EQ(pFinder->Debug_RenderSearch(iSearch, T()), 0);
	// Two wires for three nodes: the path is drawn as its steps, from node 1 to 0 and from 0 to 2.
	ASSERT_EQ(T()->m_lWires.size(), 2u);
	EXPECT_EQ(T()->m_lWires[0].m_p0, At(1));
	EXPECT_EQ(T()->m_lWires[0].m_p1, At(0));
	EXPECT_EQ(T()->m_lWires[1].m_p0, At(0));
	EXPECT_EQ(T()->m_lWires[1].m_p1, At(2));
	for (auto& w : T()->m_lWires)
	{
		EXPECT_EQ(w.m_Color, 0xFFFFFF00u);
		EXPECT_FLOAT_EQ(w.m_Duration, 0.05f);
	}

	// The graph within 7 cells in x and y: nodes 0 and 3 (z is not looked at), each a
	// post 50 units high, and node 0's edges from its top.
	T()->m_lWires.clear();
	// Nodes 1 and 2 are 8 cells away in one axis and fall outside 7, while node 3 is one cell off
	// in x and y and is drawn in spite of its height.
	pFinder->Debug_RenderGraph(T(), TVector3Int16(10, 10, 2), 7, 3.0f);
	const CVec3Dfp32 Up(0.0f, 0.0f, 50.0f);
	ASSERT_EQ(T()->m_lWires.size(), 4u);
	// The expected order is node by node, the post first and then its edges. An edge starts at the
	// top of its own post and ends at the foot of the other node.
	const std::tuple<CVec3Dfp32, CVec3Dfp32, uint32> lExpected[] = {
		{At(0), At(0) + Up, 0xFFFFFF00u}, {At(0) + Up, At(1), 0xFF00FF00u}, {At(0) + Up, At(2), 0xFF00FF00u},
		{At(3), At(3) + Up, 0xFFFFFF00u}};
	for (size_t i = 0; i < 4; i++)
	{
		EXPECT_EQ(T()->m_lWires[i].m_p0, std::get<0>(lExpected[i])) << i;
		EXPECT_EQ(T()->m_lWires[i].m_p1, std::get<1>(lExpected[i])) << i;
		EXPECT_EQ(T()->m_lWires[i].m_Color, std::get<2>(lExpected[i])) << i;
		EXPECT_FLOAT_EQ(T()->m_lWires[i].m_Duration, 3.0f);
	}
	// A distance of exactly 8 counts as inside. That adds 3 wires for node 0, 2 each for nodes 1
	// and 2, and 1 for node 3, so 8 on top of the 4 still in the list.
	pFinder->Debug_RenderGraph(T(), TVector3Int16(10, 10, 2), 8, 1.0f);
	// Within 8: node 0 (a post, two edges), nodes 1 and 2 (a post, one edge), node 3.
	EXPECT_EQ(T()->m_lWires.size(), 4u + 8u);
	// Nothing without a world.
	T()->m_lWires.clear();
	pFinder->Debug_RenderGraph(nullptr, TVector3Int16(10, 10, 2), 8, 1.0f);
	pFinder->Debug_RenderSearch(iSearch, nullptr);
	EXPECT_TRUE(T()->m_lWires.empty());
	pFinder->Search_Release(iSearch, 1);

	T()->World_Close();
	EXPECT_EQ(T()->GetPathFinder(), nullptr);
	EXPECT_EQ(T()->m_spNavGraph, nullptr);
	// A world without a graph has no path finder; one with a graph but no grid has none
	// either, and says so.
	T()->World_Init("A", 0);
	EXPECT_EQ(T()->GetPathFinder(), nullptr);
	// A world without a block navigation draws nothing.
	TPtr<CXR_NavGraph_Writer> spGraph = StarGraph();
	// A finder made by hand, since the server has none in this world. Its graph is complete, but
	// without the navigation service the nodes' cells have no world positions to draw at.
	TPtr<CWorld_Navgraph_Pathfinder_AStar> spFinder = new CWorld_Navgraph_Pathfinder_AStar;
	spFinder->Create(spGraph, 1, 16);
	spFinder->Debug_RenderGraph(T(), TVector3Int16(10, 10, 2), 8, 1.0f);
	EXPECT_TRUE(T()->m_lWires.empty());
	T()->World_Close();
	// The graph is stored with no grid beside it. Its nodes are given in grid cells, so a path
	// finder would have nothing to place them in.
	WriteWorld(DataPath() + "WORLDS/H.XW", {Entity("TickProbe")}, true, -1, nullptr, StarGraph());
	T()->World_Init("H", 0);
	EXPECT_EQ(T()->GetPathFinder(), nullptr);
}

// A graph that does not load leaves the world without a path finder and says so; the
// world and its grid load.
TEST_F(ServerWorldChange, AGraphThatDoesNotLoadLeavesTheWorldWithoutAPathFinder)
{
	// An edge list past the graph's edges.
	TPtr<CXR_NavGraph_Writer> spBroken = StarGraph();
	// Five edges from index 3 would reach index 7, but the list has four. The graph must be
	// refused as a whole and not loaded without this node.
	spBroken->m_lNodes[1].m_iFirstEdge = 3;
	spBroken->m_lNodes[1].m_nEdges = 5;
	WriteWorld(DataPath() + "WORLDS/K.XW", {Entity("TickProbe", {{"TARGETNAME", "kone"}})}, true, -1, FloorGrid(), spBroken);
	T()->World_Init("K", 0);
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ServerCore::World_Init) The navigation graph did not load, no path finder."));
	EXPECT_EQ(T()->GetPathFinder(), nullptr);
	EXPECT_EQ(T()->m_spNavGraph, nullptr);
	EXPECT_NE(T()->GetBlockNav(), nullptr);
	// Spawning and one tick show that the rest of the world works normally without the path
	// finder.
	T()->World_SpawnObjectsFromWorld("K", 0, nullptr, false);
	EXPECT_GT(T()->Object_FindTarget("KONE"), 0);
	T()->Simulate(nullptr);
}
