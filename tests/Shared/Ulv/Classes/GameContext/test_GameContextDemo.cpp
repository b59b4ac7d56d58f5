// Demos through the game context: recording a local game into "Demos\*.XDM" (the
// layout read back entry by entry), playing lists of demos in real time and as time
// demos, refusing bad demo files, captures into a video file, and the client's
// console commands and statistics on a running game.
#include "GameContextSupport.h"
#include "NullDisplayContext.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_ByteOrder.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "Raster/MImage.h"
#include "MAviFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace NGameContextTest;

namespace
{
namespace fs = std::filesystem;

// One entry of a demo's sub-directory.
struct CDemoEntry
{
	std::string m_Name;
	std::vector<uint8> m_lData;
	// The meaning depends on the entry: a count of records for OBJECTS, CLIENTOBJECTS and
	// MESSAGESTREAM, the number of resources for RESOURCES.
	int32 m_UserData = 0;
	int32 m_UserData2 = 0;
};

// A demo file as its entries: the "DEMO" user words and the sub-entries in order.
struct CDemo
{
	int32 m_Version = 0;
	int32 m_Version2 = 0;
	std::vector<CDemoEntry> m_lEntries;

	// Gives the first entry of that name or null. The pointer leads into m_lEntries, so adding or
	// erasing entries makes it invalid.
	const CDemoEntry* Find(const std::string& _Name) const
	{
		for (const CDemoEntry& E : m_lEntries)
			if (E.m_Name == _Name)
				return &E;
		return nullptr;
	}
	// The same search for callers that damage an entry in place before the demo is written back.
	CDemoEntry* Find(const std::string& _Name)
	{
		for (CDemoEntry& E : m_lEntries)
			if (E.m_Name == _Name)
				return &E;
		return nullptr;
	}
};

// Reads a whole demo into memory without the client's own reader, so the layout is checked
// independently of the playback code. Problems with the DEMO entry or its directory are reported
// as expectations, and reading goes on.
CDemo ReadDemo(const std::string& _Path)
{
	CDemo Demo;
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	EXPECT_TRUE(DFile.GetNext("DEMO"));
	// The user words belong to the entry found last, so they are fetched before GetSubDir and the
	// next GetNext move on.
	Demo.m_Version = DFile.GetUserData();
	Demo.m_Version2 = DFile.GetUserData2();
	EXPECT_TRUE(DFile.GetSubDir());
	for (;;)
	{
		const char* pName = DFile.GetNext();
		// The end of the directory shows as a null or an empty name.
		if (!pName || !*pName)
			break;
		CDemoEntry E;
		E.m_Name = pName;
		E.m_UserData = DFile.GetUserData();
		E.m_UserData2 = DFile.GetUserData2();
		TList_Vector<uint8> lData = DFile.ReadEntry();
		E.m_lData.assign(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len());
		Demo.m_lEntries.push_back(E);
	}
	DFile.Close();
	return Demo;
}

// The counterpart of ReadDemo: a demo read, changed in one place and written again differs only
// there. With _bSubDir false the file has its DEMO entry and version but no directory below it.
void WriteDemo(const std::string& _Path, const CDemo& _Demo, bool _bSubDir = true)
{
	CDataFile DFile;
	DFile.Create(_Path.c_str(), 3);
	DFile.BeginEntry("DEMO");
	// The DEMO entry carries no data; the version travels in its two user words.
	DFile.EndEntry(_Demo.m_Version, _Demo.m_Version2);
	if (_bSubDir)
	{
		DFile.BeginSubDir();
		for (const CDemoEntry& E : _Demo.m_lEntries)
		{
			DFile.BeginEntry(E.m_Name.c_str());
			// An entry may be empty, and data() of an empty vector need not point anywhere, so the
			// write is skipped while the entry itself is still made.
			if (!E.m_lData.empty())
				DFile.GetFile()->Write(E.m_lData.data(), mint(E.m_lData.size()));
			DFile.EndEntry(E.m_UserData, E.m_UserData2);
		}
		DFile.EndSubDir();
	}
	DFile.Close();
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index
// into it.
std::vector<uint8> ReadBytes(const std::string& _Path)
{
	std::ifstream In(_Path, std::ios::binary);
	return std::vector<uint8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Writes the first _n bytes only, which is how cut files are made; _n must not exceed the size of
// the list. The stream is a temporary, so the file is closed when the statement ends and can be
// opened by the next one.
void WriteBytes(const std::string& _Path, const std::vector<uint8>& _lBytes, size_t _n)
{
	std::ofstream(_Path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(_lBytes.data()),
		std::streamsize(_n));
}

// Reads four bytes at _Pos with no check of the length; callers have to assert the size first.
uint32 LE32(const std::vector<uint8>& _l, size_t _Pos) { return MRTC_LoadLE32(_l.data() + _Pos); }

// A display whose frame buffer is an image of 64 x 48 (none while m_bNoFrame).
struct CFrameDisplay : public NTestSupport::CNullDisplayContext
{
	spCImage m_spFrame;
	bool m_bNoFrame = false;
	CFrameDisplay()
	{
		m_spFrame = new CImage;
		// Three bytes per pixel make 64 * 48 * 3 = 9216 bytes a frame, the figure the size check
		// of the captured video builds on.
		m_spFrame->Create(64, 48, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | 1);
		m_spFrame->Fill(m_spFrame->GetClipRect(), 0x203040); // a drawn frame, so captures hold set bytes
	}
	// The image stays owned by m_spFrame and the caller only borrows it. _Clip is left untouched
	// when there is no frame.
	CImage* GetFrameBuffer(CClipRect& _Clip) override
	{
		if (m_bNoFrame)
			return nullptr;
		_Clip = m_spFrame->GetClipRect();
		return m_spFrame;
	}
};

class GameContextDemo : public GameContextTest
{
public:
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;

	void SetUp() override
	{
		GameContextTest::SetUp();
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_RC.BeginScene(&m_VP);
	}
	void TearDown() override
	{
		// The context goes first, while the system and display it works with are still there. Then
		// the display some tests put into the system is taken out, and only after that does the
		// base class tear down the rest.
		m_spGC = nullptr;
		m_System.m_pSystem->m_spDisplay = nullptr;
		GameContextTest::TearDown();
	}
	std::string DemoPath(const std::string& _Name) const { return Data() + "Demos/" + _Name + ".XDM"; }

	// A local game with its client in game.
	void StartInGame(bool _bNewContext = true)
	{
		// A caller that has to give console commands before the game starts makes the context
		// itself and passes false.
		if (_bNewContext)
			NewContext();
		StartLocalGame();
		// The cap of 200 frames turns a client that never gets its world into a failure instead of
		// an endless loop. An ASSERT in a helper leaves only the helper, so the calling test still
		// runs on.
		for (int i = 0; i < 200 && Client()->GetState() != CWorld_Client::STATE_INGAME; i++)
			Frames(1);
		ASSERT_EQ(Client()->GetState(), CWorld_Client::STATE_INGAME);
	}
	// Records _nFrames frames of the running game into Demos\_Name.XDM.
	void Record(const std::string& _Name, int _nFrames)
	{
		// Needs a client that is in game; otherwise "record" only prints a message and the check
		// for the file fails. The file is complete only after "stop", so nothing may read it
		// earlier.
		Con("record " + _Name);
		Frames(_nFrames);
		Con("stop");
		ASSERT_TRUE(fs::exists(DemoPath(_Name))) << DemoPath(_Name);
	}
	// Refreshes and draws one frame.
	void Frame(fp64 _Step = 0.05)
	{
		// Time moves before Refresh, which then sees _Step seconds gone by. The default of 0.05 is
		// one tick of the game.
		m_Clock.Advance(_Step);
		// The test client draws nothing, so the precache a playback starts runs here.
		if (GC()->m_lspClients.Len() && Client() && Client()->Precache_GetPhase() != 0)
			Client()->Precache_Perform(10.0);
		// A refresh may end a playback and change what the context holds, so the world data is
		// looked at only afterwards, just before drawing.
		GC()->Refresh();
		if (GC()->m_spWData)
			GC()->Render(&m_RC, &m_VP, &m_VP, 0);
	}
	// Frames until no demo plays (at most _nMax); the frames run.
	int PlayOut(int _nMax = 2000)
	{
		// The number of frames comes back, so 0 says that no demo was playing. Reaching _nMax
		// leaves the playback flag set.
		int n = 0;
		while (n < _nMax && (GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK))
		{
			Frame();
			n++;
		}
		return n;
	}
	// A fresh client of the game's class for direct demo reads.
	TPtr<CWorld_ClientCore> NewDemoClient()
	{
		// This client is not put into the context's list, so the context's Refresh does not drive
		// it and the tests call Demo_Get and Demo_Refresh themselves. It borrows the game's
		// registry and world data, so a game must be set, though none needs to run.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CGCTestClient");
		TPtr<CWorld_ClientCore> spClient(dynamic_cast<CWorld_ClientCore*>(spObj.Get()));
		spClient->Create(CWorld_Client::MODE_PRIMARY, GC()->m_spGameReg, GC()->m_spWData, nullptr, nullptr, 0);
		return spClient;
	}
	// The state sizes of the "OBJECTS" records, read with each class's own reader (the
	// first client's map data names the classes); the byte count after each state must
	// equal what the reader took, and the records must end at the entry's end.
	std::vector<int> RecordSizes(const CDemoEntry& _Objects)
	{
		// Works through the running client's map data and copies, so it has to be called before
		// the context disconnects.
		std::vector<int> lSizes;
		TList_Vector<uint8> l;
		l.SetLen(int(_Objects.m_lData.size()));
		if (l.Len())
			memcpy(l.GetBasePtr(), _Objects.m_lData.data(), _Objects.m_lData.size());
		CCFile File;
		File.Open(l, FILEMODE_READ | FILEMODE_BINARY);
		CMapData* pMapData = Client()->GetMapData();
		for (int r = 0; r < _Objects.m_UserData; r++)
		{
			int32 iObj = 0, iClass = 0, nStored = 0;
			File.ReadLE(iObj);
			File.ReadLE(iClass);
			// Slot 0 is no valid object, so an index lies between 1 and the number of copies less
			// one.
			EXPECT_GT(iObj, 0);
			EXPECT_LT(iObj, Client()->Object_GetNumCopies());
			MRTC_RuntimeClass_WObject* pRTC = pMapData->GetResource_Class(iClass);
			EXPECT_TRUE(pRTC) << iClass;
			// The length of a state is stored behind it, so without the class's reader the start
			// of the next record is unknown. The list so far is returned, and its size gives the
			// gap away.
			if (!pRTC)
				return lSizes;
			// Each record is read into a new object, so nothing left from the last one can
			// influence the reader.
			CWObject_Client Obj;
			const int32 Start = File.Pos();
			pRTC->m_pfnOnClientLoad(&Obj, Client(), &File, pMapData, 0);
			const int32 nRead = File.Pos() - Start;
			// The count follows the state and does not include the index, the class or itself. A
			// state of 40 bytes thus makes a record of 4 + 4 + 40 + 4 = 52 bytes.
			File.ReadLE(nStored);
			EXPECT_EQ(nStored, nRead) << "record " << r;
			lSizes.push_back(nRead);
		}
		EXPECT_EQ(File.Pos(), File.Length());
		return lSizes;
	}
	// A resource index of the client's map data that names no class (0 when all do).
	int NonClassResource()
	{
		CMapData* pMapData = Client()->GetMapData();
		// The search begins at 1 because 0 is the answer for "none found"; callers assert a result
		// above 0.
		for (int i = 1; i < pMapData->GetNumResources(); i++)
			if (!pMapData->GetResource_Class(i))
				return i;
		return 0;
	}
	// The bytes CIDHeap::Write gives for a heap of _nIDs.
	static std::vector<uint8> HeapBytes(int _nIDs, bool _bGrowable)
	{
		// Both arguments show in the bytes, so heaps of the wrong size or kind can be put into a
		// demo.
		CIDHeap Heap(_nIDs, _bGrowable);
		TList_Vector<uint8> l;
		CCFile File;
		File.Open(l, FILEMODE_WRITE | FILEMODE_BINARY);
		Heap.Write(&File);
		const int Len = File.Length();
		File.Close();
		return std::vector<uint8>(l.GetBasePtr(), l.GetBasePtr() + Len);
	}
	// Returns the message of a CCException, or an empty string when nothing was raised. Other
	// exception types are not caught and fail the test.
	static std::string ErrorOf(const std::function<void()>& _Fn)
	{
		try
		{
			_Fn();
		}
		catch (CCException& _Ex)
		{
			return _Ex.GetMessage();
		}
		return "";
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------------
TEST_F(GameContextDemo, RecordingWritesTheDemoLayout)
{
	StartInGame();
	Con("record d1");
	EXPECT_TRUE(ConsoleHas("Recording started. (" + std::string(Client()->Demo_GetFileName().Str()) + ")"));
	// The states seen in these tests are 0 for idle, 1 while recording and 2 while playing.
	EXPECT_EQ(Client()->Demo_GetState(), 1);
	Frames(10);
	Con("stop");
	EXPECT_TRUE(ConsoleHas("Recording ended."));
	EXPECT_EQ(Client()->Demo_GetState(), 0);

	const CDemo Demo = ReadDemo(DemoPath("d1"));
	EXPECT_EQ(Demo.m_Version, 0x0101);
	EXPECT_EQ(Demo.m_Version2, 0);
	std::vector<std::string> lNames;
	for (const CDemoEntry& E : Demo.m_lEntries)
		lNames.push_back(E.m_Name);
	// The order is part of the format. The cases with a missing entry further down erase by
	// position in this list, with CLIENT at index 2, so a change here has to be made there too.
	EXPECT_EQ(lNames, (std::vector<std::string> {"NAME", "RESOURCES", "CLIENT", "REGISTRY", "OBJECTS", "CLIENTOBJECTS",
						  "MESSAGESTREAM"}));

	// CLIENT: the tick, the copy slots and the 512 client-execute slots.
	const CDemoEntry* pClient = Demo.Find("CLIENT");
	ASSERT_TRUE(pClient);
	// Three 32-bit words: the tick at offset 0, the number of copies at 4 and the number of
	// execute slots at 8.
	ASSERT_EQ(pClient->m_lData.size(), 12u);
	EXPECT_EQ(LE32(pClient->m_lData, 4), uint32(Client()->Object_GetNumCopies()));
	EXPECT_EQ(LE32(pClient->m_lData, 8), 512u);

	// RESOURCES: one record per resource index (class or -1, then the name).
	const CDemoEntry* pRes = Demo.Find("RESOURCES");
	ASSERT_TRUE(pRes);
	EXPECT_EQ(pRes->m_UserData, Client()->GetMapData()->GetNumResources());
	{
		TList_Vector<uint8> l;
		l.SetLen(int(pRes->m_lData.size()));
		memcpy(l.GetBasePtr(), pRes->m_lData.data(), pRes->m_lData.size());
		CCFile File;
		File.Open(l, FILEMODE_READ | FILEMODE_BINARY);
		for (int i = 0; i < pRes->m_UserData; i++)
		{
			int32 iClass = 0;
			File.ReadLE(iClass);
			CStr Name;
			Name.Read(&File);
			// Str() may be null for an empty name, and a std::string must not be built from null,
			// so both sides turn it into "".
			EXPECT_EQ(std::string(Name.Str() ? Name.Str() : ""),
				std::string(Client()->GetMapData()->GetResourceName(i).Str() ? Client()->GetMapData()->GetResourceName(i).Str() : ""))
				<< i;
			EXPECT_EQ(iClass, Client()->GetMapData()->GetResourceClass(i)) << i;
		}
		// Standing exactly at the end shows that the count in the user word and the records agree,
		// with no bytes left over.
		EXPECT_EQ(File.Pos(), File.Length());
	}

	// OBJECTS: index, class, the state as the class's reader takes it, the state's
	// byte count.
	const CDemoEntry* pObjects = Demo.Find("OBJECTS");
	ASSERT_TRUE(pObjects);
	EXPECT_GT(pObjects->m_UserData, 0);
	EXPECT_EQ(RecordSizes(*pObjects).size(), size_t(pObjects->m_UserData));

	// CLIENTOBJECTS: no client-execute objects, then the ID heap of 512 IDs.
	const CDemoEntry* pClObjects = Demo.Find("CLIENTOBJECTS");
	ASSERT_TRUE(pClObjects);
	EXPECT_EQ(pClObjects->m_UserData, 0);
	ASSERT_GE(pClObjects->m_lData.size(), 4u);
	EXPECT_EQ(LE32(pClObjects->m_lData, 0), 512u / 32 + 1); // the heap's words and its sentinel
	// 512 / 32 + 1 = 17 words: the count takes 4 bytes, the words 68, and 20 more follow, 92 in
	// all. With no object records in front, that is the whole entry.
	EXPECT_EQ(pClObjects->m_lData.size(), 4 + 4 * (512u / 32 + 1) + 20);

	// MESSAGESTREAM: time 0.0, type, size, data; first the player record.
	const CDemoEntry* pStream = Demo.Find("MESSAGESTREAM");
	ASSERT_TRUE(pStream);
	const std::vector<uint8>& s = pStream->m_lData;
	// Ten bytes cover the first message: four of time, one of type, one of size, then its data
	// from offset 6.
	ASSERT_GE(s.size(), 10u);
	EXPECT_EQ(LE32(s, 0), 0u);
	EXPECT_EQ(s[4], 2);
	EXPECT_EQ(s[6], 0);
	EXPECT_EQ(s[7], 255);
	EXPECT_EQ(s[8], 0xFF);
	EXPECT_EQ(s[9], 0xFF);
	int nMsgs = 0;
	// Each message has a header of 6 bytes whose last byte is the size of the data, so the next
	// one begins at Pos + 6 + size. With 4 bytes of data that is 10 further on. The assertions
	// stop the walk before it reads past the end.
	for (size_t Pos = 0; Pos < s.size(); nMsgs++)
	{
		ASSERT_LE(Pos + 6, s.size());
		EXPECT_EQ(LE32(s, Pos), 0u) << "time of message " << nMsgs;
		Pos += 6 + s[Pos + 5];
		ASSERT_LE(Pos, s.size());
	}
	EXPECT_EQ(pStream->m_UserData, nMsgs);
	EXPECT_GT(nMsgs, 10); // the frames of the ten refreshes
}

TEST_F(GameContextDemo, RecordingNeedsAGameAndAStartedRecording)
{
	// StartInGame is avoided on purpose: no frame runs after the start, so the client exists but
	// is still in its first state.
	NewContext();
	StartLocalGame();
	// The client has not received its world yet.
	ASSERT_EQ(Client()->GetState(), CWorld_Client::STATE_CREATED);
	Con("record d0");
	EXPECT_TRUE(ConsoleHas("No game is running."));
	EXPECT_FALSE(fs::exists(DemoPath("d0")));
	EXPECT_EQ(Client()->Demo_GetState(), 0);

	Con("stop");
	EXPECT_TRUE(ConsoleHas("Recording not started."));
	// The same refusal reaches a direct caller as an exception and the console user as a printed
	// line.
	EXPECT_EQ(ErrorOf([&] { Client()->Demo_Stop(); }), "Recording not started.");

	// Without a client only the busy display changes.
	GC()->Disconnect(true);
	// The console is emptied after the disconnect, whose own lines would otherwise spoil the check
	// that "record" prints nothing.
	m_Env.m_lConsole.clear();
	Con("record d2");
	EXPECT_FALSE(fs::exists(DemoPath("d2")));
	EXPECT_TRUE(m_Env.m_lConsole.empty());
}

TEST_F(GameContextDemo, OneDemoAtATime)
{
	StartInGame();
	Con("record busy");
	ASSERT_EQ(Client()->Demo_GetState(), 1);
	// The client is called directly, as its exceptions carry the exact text. Both refusals must
	// come before the running recording is touched, which the state, the absent file and the
	// normal end confirm.
	EXPECT_EQ(ErrorOf([&] { Client()->Demo_Start(DemoPath("other").c_str()); }),
		"A demo is already being recorded or played.");
	EXPECT_EQ(ErrorOf([&] { Client()->Demo_Get(DemoPath("busy").c_str()); }), "A demo is being recorded.");
	// The recording goes on and ends as usual.
	EXPECT_EQ(Client()->Demo_GetState(), 1);
	EXPECT_FALSE(fs::exists(DemoPath("other")));
	Frames(2);
	Con("stop");
	EXPECT_TRUE(ConsoleHas("Recording ended."));
	// MESSAGESTREAM is the last entry, so finding it shows that the file was finished properly
	// despite the refused calls.
	EXPECT_TRUE(ReadDemo(DemoPath("busy")).Find("MESSAGESTREAM"));
}

TEST_F(GameContextDemo, AStartThatCannotWriteRecordsNothing)
{
	StartInGame();
	// A folder that cannot be made: a plain file stands in its way.
	const std::string Blocker = Data() + "blocker";
	// With a plain file named "blocker", no folder can be made below that name, whatever rights
	// the user has.
	WriteBytes(Blocker, {1, 2, 3}, 3);
	m_Env.m_lConsole.clear();
	// This failure raises nothing: the empty string means that Demo_Start returned normally. The
	// only sign is the console line looked for below, and the state stays 0.
	EXPECT_EQ(ErrorOf([&] { Client()->Demo_Start((Blocker + "/sub/x.XDM").c_str()); }), "");
	bool bShown = false;
	for (const std::string& Line : m_Env.m_lConsole)
		bShown |= Line.rfind("Unable to create path ", 0) == 0 && Line.find(Blocker) != std::string::npos;
	EXPECT_TRUE(bShown);
	EXPECT_EQ(Client()->Demo_GetState(), 0);
	EXPECT_FALSE(ConsoleHas("Recording started. (" + Blocker + "/sub/x.XDM)"));

	// A file that cannot be created: the error goes to the caller, nothing records.
	fs::create_directories(DemoPath("folder"));
	// The name of the demo is already taken by a folder, so creating the file fails even though
	// the path to it exists. The folder must survive the clean-up.
	EXPECT_NE(ErrorOf([&] { Client()->Demo_Start(DemoPath("folder").c_str()); }), "");
	EXPECT_EQ(Client()->Demo_GetState(), 0);
	EXPECT_TRUE(fs::is_directory(DemoPath("folder")));

	// A copy whose class the map data does not know: the half-written file is deleted.
	const int iBad = NonClassResource();
	ASSERT_GT(iBad, 0);
	CWObject_Client* pCopy = nullptr;
	// Takes the first copy that has a class, from slot 1 on. Its class index is kept, swapped for
	// a resource that is no class, and put back later.
	for (int i = 1; i < Client()->Object_GetNumCopies() && !pCopy; i++)
		if (Client()->m_lspObjects[size_t(i)] && Client()->m_lspObjects[size_t(i)]->m_iClass > 0)
			pCopy = Client()->m_lspObjects[size_t(i)];
	ASSERT_TRUE(pCopy);
	const int16 iClass = pCopy->m_iClass;
	pCopy->m_iClass = int16(iBad);
	// The wrong class is met only while the objects are being written, when the file already
	// exists; hence the checks that the file is gone and that no recording is left open.
	EXPECT_EQ(ErrorOf([&] { Client()->Demo_Start(DemoPath("badclass").c_str()); }), "Invalid class found.");
	EXPECT_EQ(Client()->Demo_GetState(), 0);
	EXPECT_FALSE(fs::exists(DemoPath("badclass")));
	EXPECT_EQ(ErrorOf([&] { Client()->Demo_Stop(); }), "Recording not started.");

	// The client records again once the copy is sound.
	pCopy->m_iClass = iClass;
	// The same name is used again, which shows that the failed attempt left neither an open file
	// nor a stuck state behind.
	Record("badclass", 2);
	EXPECT_EQ(Client()->Demo_GetState(), 0);

	// A client said to be in game without a world's map data: refused, no file left.
	TPtr<CWorld_ClientCore> spBare = NewDemoClient();
	ASSERT_FALSE(spBare->GetMapData());
	// The state is forced so that the test for being in game passes and the missing map data alone
	// has to stop the recording.
	spBare->m_State = CWorld_Client::STATE_INGAME;
	EXPECT_EQ(ErrorOf([&] { spBare->Demo_Start(DemoPath("bare").c_str()); }), "No game is running.");
	EXPECT_EQ(spBare->Demo_GetState(), 0);
	EXPECT_FALSE(fs::exists(DemoPath("bare")));
}

TEST_F(GameContextDemo, ClientObjectsPlayBackInTheirSlotsWithTheirIDs)
{
	StartInGame();
	CMat4Dfp32 Pos;
	Pos.Unit();
	// Row 3 of the matrix holds the translation; its middle value, 20, is looked up again after
	// playback.
	Pos.k[3][0] = 10.0f;
	Pos.k[3][1] = 20.0f;
	Pos.k[3][2] = 30.0f;
	const int nCopies = Client()->Object_GetNumCopies();
	const int iFirst = Client()->ClientObject_Create("CoordinateSystem", Pos);
	const int iSecond = Client()->ClientObject_Create("CoordinateSystem", Pos);
	// IDs of client objects begin right after the copies, so the slot is the ID less nCopies:
	// nCopies sits in slot 0 and nCopies + 1 in slot 1.
	ASSERT_EQ(iFirst, nCopies);
	ASSERT_EQ(iSecond, nCopies + 1);
	const int16 iClass = Client()->m_lspClientExecute[1]->m_iClass;
	// The first slot is free again while the second is recorded.
	Client()->ClientObject_Destroy(iFirst);
	// The gap in slot 0 is the point of the test: a reader that simply filled the slots from the
	// front would put the second object in the wrong place.
	ASSERT_FALSE(Client()->m_lspClientExecute[0]);
	Record("clobj", 2);
	GC()->Disconnect(true);

	const CDemo Demo = ReadDemo(DemoPath("clobj"));
	const CDemoEntry* pClObjects = Demo.Find("CLIENTOBJECTS");
	ASSERT_TRUE(pClObjects);
	EXPECT_EQ(pClObjects->m_UserData, 1);
	ASSERT_GE(pClObjects->m_lData.size(), 8u);
	// A record starts with the object's ID, not its slot, followed by its class.
	EXPECT_EQ(int32(LE32(pClObjects->m_lData, 0)), nCopies + 1);
	EXPECT_EQ(int32(LE32(pClObjects->m_lData, 4)), int32(iClass));

	TPtr<CWorld_ClientCore> spClient = NewDemoClient();
	spClient->Demo_Get(DemoPath("clobj").c_str());
	ASSERT_EQ(spClient->Demo_GetState(), 2);
	EXPECT_FALSE(spClient->m_lspClientExecute[0]);
	ASSERT_TRUE(spClient->m_lspClientExecute[1]);
	EXPECT_EQ(spClient->m_lspClientExecute[1]->m_iClass, iClass);
	EXPECT_EQ(spClient->m_lspClientExecute[1]->m_iObject, nCopies + 1);
	EXPECT_FLOAT_EQ(spClient->m_lspClientExecute[1]->m_Pos.k[3][1], 20.0f);
	// The recorded ID heap: the free first ID is handed out next, then the third.
	EXPECT_EQ(spClient->ClientObject_Create("CoordinateSystem", Pos), nCopies);
	EXPECT_EQ(spClient->ClientObject_Create("CoordinateSystem", Pos), nCopies + 2);
}

TEST_F(GameContextDemo, DamagedClientObjectRecordsAreRefused)
{
	StartInGame();
	CMat4Dfp32 Pos;
	Pos.Unit();
	// One object is needed so that CLIENTOBJECTS begins with a record, whose class lies at offset
	// 4 for the cases below.
	ASSERT_GE(Client()->ClientObject_Create("CoordinateSystem", Pos), 0);
	const int iBad = NonClassResource();
	ASSERT_GT(iBad, 0);
	Record("clgood", 2);
	GC()->Disconnect(true);
	const CDemo Good = ReadDemo(DemoPath("clgood"));
	// Built with the size and kind the client uses, so its length tells how many bytes at the end
	// of CLIENTOBJECTS belong to the heap.
	const std::vector<uint8> lHeap = HeapBytes(CWorld_ClientCore::NUM_CLIENTEXECUTE, false);
	// Replaces the heap that ends CLIENTOBJECTS.
	auto SetHeap = [&](CDemo& _D, const std::vector<uint8>& _lNew) {
		std::vector<uint8>& l = _D.Find("CLIENTOBJECTS")->m_lData;
		ASSERT_GE(l.size(), lHeap.size());
		// The old heap is cut from the end and the new one appended, which leaves the object
		// records in front as they were.
		l.resize(l.size() - lHeap.size());
		l.insert(l.end(), _lNew.begin(), _lNew.end());
	};
	struct CCase
	{
		const char* m_pName;
		std::function<void(CDemo&)> m_Change;
		const char* m_pMessage;
	};
	// A resource that is no class and class 0 give different messages. The two heaps are well
	// formed, but one has 32 IDs in place of 512 and the other may grow. The last two cases damage
	// only the record counts.
	const CCase lCases[] = {
		{"clclass", [&](CDemo& _D) { MRTC_StoreLE32(_D.Find("CLIENTOBJECTS")->m_lData.data() + 4, uint32(iBad)); },
			"Invalid class found."},
		{"clnoclass", [&](CDemo& _D) { MRTC_StoreLE32(_D.Find("CLIENTOBJECTS")->m_lData.data() + 4, 0u); },
			"Corrupt demo-file."},
		{"clsmallheap", [&](CDemo& _D) { SetHeap(_D, HeapBytes(32, false)); }, "Corrupt demo-file."},
		{"clgrowheap", [&](CDemo& _D) { SetHeap(_D, HeapBytes(CWorld_ClientCore::NUM_CLIENTEXECUTE, true)); }, "Corrupt demo-file."},
		{"clmany", [&](CDemo& _D) { _D.Find("CLIENTOBJECTS")->m_UserData = 0x10000000; }, "Corrupt demo-file."},
		{"objnegative", [&](CDemo& _D) { _D.Find("OBJECTS")->m_UserData = -1; }, "Corrupt demo-file."},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		// Every case starts from an undamaged copy, so the changes do not add up.
		CDemo Bad = Good;
		c.m_Change(Bad);
		WriteDemo(DemoPath(c.m_pName), Bad);
		TPtr<CWorld_ClientCore> spClient = NewDemoClient();
		const std::string Error = ErrorOf([&] { spClient->Demo_Get(DemoPath(c.m_pName).c_str()); });
		// A position of 0 means that the error begins with the expected text; more may follow it.
		EXPECT_EQ(Error.find(c.m_pMessage), 0u) << Error;
		EXPECT_EQ(spClient->Demo_GetState(), 0);
		// A refused demo must leave the client as it was made, not halfway into a game.
		EXPECT_EQ(spClient->GetState(), CWorld_Client::STATE_CREATED);
	}

	// A negative record count stands for no records and a fresh heap of 512 IDs.
	CDemo NoRecords = Good;
	// The count of -1 goes with an entry without data, so the client must not try to read a heap
	// from it. For OBJECTS the same count is refused above.
	NoRecords.Find("CLIENTOBJECTS")->m_UserData = -1;
	NoRecords.Find("CLIENTOBJECTS")->m_lData.clear();
	WriteDemo(DemoPath("clnone"), NoRecords);
	TPtr<CWorld_ClientCore> spClient = NewDemoClient();
	spClient->Demo_Get(DemoPath("clnone").c_str());
	EXPECT_EQ(spClient->Demo_GetState(), 2);
	for (const TPtr<CWObject_ClientExecute>& spObj : spClient->m_lspClientExecute)
		EXPECT_FALSE(spObj);
	ASSERT_TRUE(spClient->m_spClientObjectHeap);
	EXPECT_EQ(spClient->m_spClientObjectHeap->GetCapacity(), CWorld_ClientCore::NUM_CLIENTEXECUTE);
	EXPECT_FALSE(spClient->m_spClientObjectHeap->IsGrowable());
}

TEST_F(GameContextDemo, DestroyingARecordingClientClosesTheDemo)
{
	// No "stop" is given: the disconnect destroys the client while it is recording, and the end of
	// the client has to finish the file.
	StartInGame();
	Con("record d3");
	Frames(3);
	GC()->Disconnect(true);
	const CDemo Demo = ReadDemo(DemoPath("d3"));
	ASSERT_TRUE(Demo.Find("MESSAGESTREAM"));
	EXPECT_GT(Demo.Find("MESSAGESTREAM")->m_UserData, 0);
}

// ---------------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------------
TEST_F(GameContextDemo, AListPlaysInOrderAndReturnsToTheMenu)
{
	StartInGame();
	Record("a", 6);
	Record("b", 8);
	GC()->Disconnect(true);

	// An empty list plays nothing and logs nothing; a list tests the guard area of the
	// command's frame after the first playback started.
	m_Log.Clear();
	Con("demo \"\"");
	EXPECT_EQ(m_Log.Count("CHECK_PAD"), 0);
	Con("demo a;b");
	ASSERT_TRUE(GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK);
	// Both names are held by the context, which moves on to the second demo without another
	// command.
	EXPECT_EQ(GC()->m_lDemos.Len(), 2);
	const int iPad = m_Log.m_spLog->Find("CHECK_PAD: Con_Demo");
	ASSERT_GE(iPad, 0);
	ASSERT_LT(size_t(iPad + 1), m_Log.Lines().size());
	EXPECT_EQ(m_Log.Lines()[size_t(iPad + 1)], "CHECK_PAD: done.");
	// One line that opens the check and one that ends it, so the check ran once for the whole
	// list, not once per demo.
	EXPECT_EQ(m_Log.Count("CHECK_PAD"), 2);
	ASSERT_TRUE(Client());
	EXPECT_EQ(Client()->Demo_GetState(), 2);
	EXPECT_EQ(Client()->GetState(), CWorld_Client::STATE_INGAME);
	const std::string First = Client()->Demo_GetFileName().Str();
	// The world path "data\" resolved, then "Demos\a.XDM".
	EXPECT_EQ(First, m_Temp.m_Path + "/data\\Demos\\a.XDM");

	// The first demo is already open when the command returns, so the list begins with it and the
	// loop adds a name only when it changes.
	std::vector<std::string> lPlayed = {First};
	int nFrames = 0;
	while (nFrames < 500 && (GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK))
	{
		Frame();
		nFrames++;
		// The list of clients is tested first, since the refresh that ends the last demo also
		// removes the client.
		if (GC()->m_lspClients.Len() && Client()->Demo_GetFileName().Str() != lPlayed.back())
			lPlayed.push_back(Client()->Demo_GetFileName().Str());
	}
	Frame(); // the front end opens the menu asked for
	ASSERT_EQ(lPlayed.size(), 2u);
	EXPECT_EQ(lPlayed[1], m_Temp.m_Path + "/data\\Demos\\b.XDM");
	EXPECT_FALSE(GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK);
	EXPECT_EQ(GC()->m_lspClients.Len(), 0);
	ASSERT_TRUE(FrontEnd());
	ASSERT_FALSE(FrontEnd()->m_lMenus.empty());
	EXPECT_EQ(FrontEnd()->m_lMenus.back(), "menu");
}

TEST_F(GameContextDemo, PlaybackRebuildsTheRecordedCopies)
{
	StartInGame();
	// The commands are given one by one instead of through Record, because the copies have to be
	// noted after the recording starts and before the next frame changes them.
	Con("record c1");
	// The copies as recording starts.
	std::vector<int> lClasses;
	// An empty slot is noted as 0, so position i in the list is always slot i and gaps are
	// compared too.
	for (int i = 0; i < Client()->Object_GetNumCopies(); i++)
		lClasses.push_back(Client()->m_lspObjects[size_t(i)] ? Client()->m_lspObjects[size_t(i)]->m_iClass : 0);
	const int nCopies = Client()->Object_GetNumCopies();
	Frames(4);
	Con("stop");
	GC()->Disconnect(true);

	TPtr<CWorld_ClientCore> spClient = NewDemoClient();
	spClient->Demo_Get(DemoPath("c1").c_str());
	EXPECT_EQ(spClient->Demo_GetState(), 2);
	ASSERT_EQ(spClient->Object_GetNumCopies(), nCopies);
	for (int i = 0; i < nCopies; i++)
		EXPECT_EQ(spClient->m_lspObjects[size_t(i)] ? spClient->m_lspObjects[size_t(i)]->m_iClass : 0, lClasses[size_t(i)]) << i;
	// Each refresh applies one recorded frame until the stream ends.
	int nFrames = 0;
	// Demo_Refresh returns false once the stream has ended. The limit of 100 is far above the four
	// recorded frames, so staying below it shows that the stream ended the loop.
	while (nFrames < 100 && spClient->Demo_Refresh())
	{
		EXPECT_FLOAT_EQ(spClient->GetTickLength(), 0.05f);
		nFrames++;
	}
	EXPECT_GE(nFrames, 3);
	EXPECT_LT(nFrames, 100);
}

TEST_F(GameContextDemo, DemoRefreshOutsidePlaybackReadsNothing)
{
	NewContext();
	TPtr<CWorld_ClientCore> spClient = NewDemoClient();
	// A value slightly off the standard tick is set, so the test can see that a refresh without a
	// demo still puts 0.05 back although it reads nothing.
	spClient->m_TickLength = 0.048f;
	EXPECT_FALSE(spClient->Demo_Refresh());
	EXPECT_FLOAT_EQ(spClient->GetTickLength(), 0.05f);
}

TEST_F(GameContextDemo, BadDemoFilesAreRefusedWithTheirMessage)
{
	StartInGame();
	Record("good", 4);
	GC()->Disconnect(true);
	const CDemo Good = ReadDemo(DemoPath("good"));

	struct CCase
	{
		const char* m_pName;
		std::function<void(CDemo&)> m_Change;
		const char* m_pMessage;
		bool m_bSubDir;
	};
	// The positions erased follow the order of entries in a recording: 0 is NAME, 2 CLIENT, 3
	// REGISTRY, 4 OBJECTS, 5 CLIENTOBJECTS, and the last one is MESSAGESTREAM. The change for
	// "nosubdir" is empty, as its damage comes from the flag passed to WriteDemo.
	const CCase lCases[] = {
		{"version", [](CDemo& _D) { _D.m_Version = 0x0100; }, "Wrong demo-file version (0100 should be 0101)", true},
		{"nosubdir", [](CDemo&) {}, "Not a valid demo-file.", false},
		{"noclient", [](CDemo& _D) { _D.m_lEntries.erase(_D.m_lEntries.begin() + 2); }, "Corrupt demo-file.", true},
		{"noregistry", [](CDemo& _D) { _D.m_lEntries.erase(_D.m_lEntries.begin() + 3); }, "Corrupt demo-file.", true},
		{"noobjects", [](CDemo& _D) { _D.m_lEntries.erase(_D.m_lEntries.begin() + 4); }, "Corrupt demo-file.", true},
		{"noclobjects", [](CDemo& _D) { _D.m_lEntries.erase(_D.m_lEntries.begin() + 5); }, "Corrupt demo-file.", true},
		{"nostream", [](CDemo& _D) { _D.m_lEntries.pop_back(); }, "Corrupt demo-file.", true},
		{"noname", [](CDemo& _D) { _D.m_lEntries.erase(_D.m_lEntries.begin()); }, "Corrupt demo-file. (NAME)", true},
		// An object index past the copy slots.
		{"objindex",
			[](CDemo& _D) {
				// The index is the first word of the first record. If the recording holds none, a
				// record of 12 bytes is made up: index, class and byte count.
				CDemoEntry* p = _D.Find("OBJECTS");
				if (p->m_lData.size() >= 4)
					MRTC_StoreLE32(p->m_lData.data(), 0x7FFF0000u);
				else
				{
					p->m_UserData = 1;
					p->m_lData.assign(12, 0);
					MRTC_StoreLE32(p->m_lData.data(), 0x7FFF0000u);
				}
			},
			"Corrupt demo-file.", true},
		// A client-execute object outside the 512 slots.
		{"clindex",
			[](CDemo& _D) {
				// A new record of ID and class is put in front of whatever is there, and the count
				// is set to 1, so the reader meets the ID 100000 first.
				CDemoEntry* p = _D.Find("CLIENTOBJECTS");
				std::vector<uint8> l(8, 0);
				MRTC_StoreLE32(l.data(), 100000u);
				MRTC_StoreLE32(l.data() + 4, 1u);
				p->m_lData.insert(p->m_lData.begin(), l.begin(), l.end());
				p->m_UserData = 1;
			},
			"Corrupt demo-file.", true},
		// More copy slots than the world protocol carries.
		{"slots", [](CDemo& _D) { MRTC_StoreLE32(_D.Find("CLIENT")->m_lData.data() + 4, 0x10000000u); },
			"Corrupt demo-file.", true},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CDemo Bad = Good;
		c.m_Change(Bad);
		const std::string Path = DemoPath(c.m_pName);
		WriteDemo(Path, Bad, c.m_bSubDir);
		// A new client for every case, so that the state checked at the end cannot stem from an
		// earlier demo.
		TPtr<CWorld_ClientCore> spClient = NewDemoClient();
		const std::string Error = ErrorOf([&] { spClient->Demo_Get(Path.c_str()); });
		EXPECT_EQ(Error.find(c.m_pMessage), 0u) << Error;
		EXPECT_NE(Error.find(Path), std::string::npos) << Error; // the message names the file
		EXPECT_EQ(spClient->Demo_GetState(), 0);
		EXPECT_EQ(spClient->GetState(), CWorld_Client::STATE_CREATED);
	}

	// Not a demo at all.
	{
		const std::string Path = DemoPath("other");
		CDataFile DFile;
		// This is a proper data file, only without an entry named DEMO, so the refusal comes from
		// the content and not from the container.
		DFile.Create(Path.c_str(), 3);
		DFile.BeginEntry("SOMETHING");
		DFile.EndEntry(1, 0);
		DFile.Close();
		TPtr<CWorld_ClientCore> spClient = NewDemoClient();
		EXPECT_EQ(ErrorOf([&] { spClient->Demo_Get(Path.c_str()); }).find("Not a valid demo-file."), 0u);
	}

	// Through the console: reported, nothing plays.
	Con("demo version");
	// The file "version" is the one written by the loop above. The console command must not let
	// the exception out, and the client made for the playback has to be gone.
	EXPECT_FALSE(GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK);
	EXPECT_EQ(GC()->m_lspClients.Len(), 0);
}

TEST_F(GameContextDemo, AChangedStateSizeIsACorruptObject)
{
	StartInGame();
	Record("size", 2);
	CDemo Demo = ReadDemo(DemoPath("size"));
	CDemoEntry* pObjects = Demo.Find("OBJECTS");
	ASSERT_TRUE(pObjects);
	if (pObjects->m_UserData == 0)
		GTEST_SKIP() << "The test world records no client copies.";
	// The first record's stored count is one more than its state.
	const int32 iObj = int32(LE32(pObjects->m_lData, 0));
	const int32 iClass = int32(LE32(pObjects->m_lData, 4));
	// The sizes are read before the count is altered and while the client still exists, because
	// RecordSizes expects intact records and uses the client's map data.
	const std::vector<int> lSizes = RecordSizes(*pObjects);
	ASSERT_FALSE(lSizes.empty());
	const uint32 Size = uint32(lSizes[0]);
	// Index and class take 8 bytes and the state follows, so the stored count lies at 8 + Size.
	// For a state of 40 bytes that is offset 48, where 41 is written, and the message must then
	// say "Size 40 != 41)".
	const size_t Next = 8 + Size;
	MRTC_StoreLE32(pObjects->m_lData.data() + Next, Size + 1);
	GC()->Disconnect(true);
	WriteDemo(DemoPath("size"), Demo);
	TPtr<CWorld_ClientCore> spClient = NewDemoClient();
	const std::string Error = ErrorOf([&] { spClient->Demo_Get(DemoPath("size").c_str()); });
	CMapData MapData;
	// Only the beginning and the end of the message are compared; the class name in between
	// depends on the test world.
	const std::string Expected(CStr("Corrupt object. (Obj %d, Class %d, ClassName ", iObj, iClass).Str());
	EXPECT_EQ(Error.find(Expected), 0u) << Error;
	EXPECT_NE(Error.find(CStr("Size %d != %d)", int(Size), int(Size) + 1).Str()), std::string::npos) << Error;
}

TEST_F(GameContextDemo, EveryTruncationOfADemoEndsInAnException)
{
	StartInGame();
	Record("cut", 3);
	GC()->Disconnect(true);
	const std::vector<uint8> lBytes = ReadBytes(DemoPath("cut"));
	ASSERT_GT(lBytes.size(), 100u);
	const std::string Path = DemoPath("cutn");
	// One client serves for all the cuts, so each failed attempt has to leave it fit to open the
	// next file.
	TPtr<CWorld_ClientCore> spClient = NewDemoClient();
	// Runs from an empty file up to one that lacks only its last byte; the complete file is not
	// among them.
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		WriteBytes(Path, lBytes, n);
		bool bThrown = false;
		try
		{
			// The exception may come from opening the demo or from a later refresh, as both stand
			// inside the try. The bound of 1000 keeps a stream that never ends from hanging the
			// test.
			spClient->Demo_Get(Path.c_str());
			// A cut inside the last entry may still open: its playback must end cleanly.
			for (int i = 0; i < 1000 && spClient->Demo_Refresh(); i++)
				;
		}
		catch (CCException&)
		{
			bThrown = true;
		}
		EXPECT_TRUE(bThrown) << "cut at " << n << " of " << lBytes.size();
	}
}

TEST_F(GameContextDemo, RecordedCommandsRunOnlyEcho)
{
	NewContext();
	TPtr<CWorld_ClientCore> spClient = NewDemoClient();
	// cl_set is put on the list of commands the server may send, so its refusal below is due to
	// the playback rule and not to an unknown command.
	spClient->Net_AddServerCommand("cl_set");
	// Playback is simulated by setting the state; no demo file is needed for the question of what
	// is allowed.
	spClient->m_DemoState = 2;
	EXPECT_TRUE(spClient->Net_IsDemoCommandAllowed("echo \"hello\""));
	EXPECT_FALSE(spClient->Net_IsDemoCommandAllowed("cl_set \"a\",\"b\""));
	EXPECT_FALSE(spClient->Net_IsDemoCommandAllowed("quit"));
	// Beginning with "echo" is not enough: a second command behind the semicolon refuses the whole
	// line.
	EXPECT_FALSE(spClient->Net_IsDemoCommandAllowed("echo 1; quit"));
	// Outside playback the server's allow-list holds.
	EXPECT_TRUE(spClient->Net_IsServerCommandAllowed("cl_set \"a\",\"b\""));
}

// ---------------------------------------------------------------------------------
// Time demos and pacing
// ---------------------------------------------------------------------------------
TEST_F(GameContextDemo, TimeDemoSnipEndsAfterItsFrames)
{
	StartInGame();
	// 130 recorded frames are more than the limit of 100, so the limit ends the playback and not
	// the end of the file.
	Record("long", 130);
	GC()->Disconnect(true);
	m_Env.m_lConsole.clear();
	Con("timedemosnip long,100");
	ASSERT_TRUE(GC()->m_Flags & CGameContext::CGC_FLAGS_TIMEDEMO);
	EXPECT_EQ(GC()->m_DemoTickLimit, 100);
	PlayOut();
	EXPECT_EQ(GC()->m_DemoTick, 100);
	EXPECT_TRUE(ConsoleHas(std::string(53, '-')));
	// The report is found by its fixed beginning, since the elapsed time and the frame rate differ
	// from run to run. The lines after it are then checked by their place: the average, then the
	// closing rule.
	const auto it = std::find_if(m_Env.m_lConsole.begin(), m_Env.m_lConsole.end(),
		[](const std::string& _s) { return _s.rfind("Frames played 100, Time elapsed ", 0) == 0; });
	ASSERT_NE(it, m_Env.m_lConsole.end());
	EXPECT_EQ(it->substr(it->size() - 1), "s");
	ASSERT_NE(it + 1, m_Env.m_lConsole.end());
	EXPECT_EQ((it + 1)->rfind("Average FPS ", 0), 0u);
	EXPECT_EQ(*(it + 2), std::string(53, '-'));

	m_Env.m_lConsole.clear();
	// The number of frames is checked before anything starts, so 0 leaves no playback behind.
	Con("timedemosnip long,0");
	EXPECT_TRUE(ConsoleHas("Number of frames must be at least 1."));
	EXPECT_FALSE(GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK);
}

TEST_F(GameContextDemo, AStallPlaysOneTickAndMovesTheClock)
{
	StartInGame();
	Record("stall", 20);
	GC()->Disconnect(true);
	Con("demo stall");
	// The precache ends in the client's drawing.
	for (int i = 0; i < 100 && Client()->Precache_GetPhase() != 0; i++)
		Frame();
	ASSERT_EQ(Client()->Precache_GetPhase(), 0);
	// One ordinary frame after the precache, so the refresh measured next differs only in its long
	// step.
	Frame();
	CGCTestClient* pClient = Client();
	const int nBefore = pClient->m_nRefresh;
	// At 0.05 s a tick, one second would be worth 20 ticks. Only one is played, and the simulation
	// time jumps to the present, so the missed ticks are not caught up later either.
	m_Clock.Advance(1.0);
	GC()->Refresh();
	EXPECT_EQ(pClient->m_nRefresh - nBefore, 1);
	EXPECT_NEAR(GC()->m_LastSimulateTime, MRTC_GetTime(), 1e-9);
}

// ---------------------------------------------------------------------------------
// Captures
// ---------------------------------------------------------------------------------
TEST_F(GameContextDemo, CaptureNeedsAPlayingDemo)
{
	NewContext();
	Con("capture x.avi,25");
	EXPECT_TRUE(ConsoleHas("Can only capture in demo playback mode."));
}

TEST_F(GameContextDemo, CaptureDemoWritesAFrameEvery25th)
{
	TPtr<CFrameDisplay> spDisplay = new CFrameDisplay;
	// The capture takes its pictures from the system's display, so this one has to be in place
	// before the command runs.
	m_System.m_pSystem->m_spDisplay = spDisplay.Get();
	StartInGame();
	Record("cap", 30);
	GC()->Disconnect(true);
	const std::string Video = m_Temp.m_Path + "/cap.avi";
	Con("capturedemo cap," + Video + ",25");
	ASSERT_TRUE(GC()->m_spCaptureFile);
	EXPECT_TRUE(ConsoleHas("Capturing to " + Video));
	// The rate of 25 frames a second gives 1 / 25 = 0.04 s of demo time for each picture.
	EXPECT_DOUBLE_EQ(GC()->m_TimeDemoRate, 0.04);
	CAviFile* pAvi = dynamic_cast<CAviFile*>(GC()->m_spCaptureFile.Get());
	ASSERT_TRUE(pAvi);
	// Each drawn frame is 0.04 s of demo time further, whatever the real time.
	int nDrawn = 0;
	fp64 LastDemoTime = GC()->m_TimeDemoTime;
	while (nDrawn < 400 && (GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK))
	{
		// The real steps switch between 0.5 s and 0.001 s, so demo time that followed the clock
		// would be noticed at once.
		Frame(nDrawn % 2 ? 0.5 : 0.001);
		nDrawn++;
		if (GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK)
		{
			// Demo time may stand still during the precache or in a frame that does not advance
			// it, so only frames in which it moved are compared with 0.04.
			if (Client()->Precache_GetPhase() == 0 && GC()->m_TimeDemoTime != LastDemoTime)
			{
				EXPECT_NEAR(GC()->m_TimeDemoTime - LastDemoTime, 0.04, 1e-9);
			}
			LastDemoTime = GC()->m_TimeDemoTime;
		}
	}
	// The end of the demo also closes the video, so the file is complete when it is read back.
	EXPECT_FALSE(GC()->m_spCaptureFile);
	// The RIFF file holds the frames drawn after the capture began.
	const std::vector<uint8> lAvi = ReadBytes(Video);
	ASSERT_GT(lAvi.size(), 12u);
	EXPECT_EQ(std::string(lAvi.begin(), lAvi.begin() + 4), "RIFF");
	EXPECT_EQ(std::string(lAvi.begin() + 8, lAvi.begin() + 12), "AVI ");
	// 64 * 48 * 3 * 10 = 92160 bytes, the size of ten raw pictures. The 30 recorded frames last
	// 1.5 s, about 37 pictures at 0.04 s, which leaves room for those lost at the start.
	EXPECT_GT(lAvi.size(), size_t(64 * 48 * 3 * 10));
}

TEST_F(GameContextDemo, AVideoThatCannotBeMadeLetsTheDemoPlayOn)
{
	TPtr<CFrameDisplay> spDisplay = new CFrameDisplay;
	m_System.m_pSystem->m_spDisplay = spDisplay.Get();
	StartInGame();
	Record("nocap", 10);
	GC()->Disconnect(true);
	// The folders do not exist, so the video cannot be created although the demo itself is fine.
	Con("capturedemo nocap," + m_Temp.m_Path + "/missing/folder/x.avi,25");
	EXPECT_TRUE(m_Log.HasPart("(CGameContext::Capture) Video aborted."));
	EXPECT_TRUE(ConsoleHas("(CGameContext::Capture) Video aborted."));
	EXPECT_FALSE(GC()->m_spCaptureFile);
	EXPECT_TRUE(GC()->m_Flags & CGameContext::CGC_FLAGS_DEMOPLAYBACK);
	EXPECT_GT(PlayOut(), 0);

	// A rate below 1 is refused.
	Con("demo nocap");
	m_Env.m_lConsole.clear();
	Con("capture y.avi,0");
	EXPECT_FALSE(GC()->m_spCaptureFile);
	// The list must not be empty before back() is called; the message about the rate is expected
	// as the last line printed.
	ASSERT_FALSE(m_Env.m_lConsole.empty());
	EXPECT_NE(m_Env.m_lConsole.back().find("Invalid rate 0"), std::string::npos);
	// A relative name goes below the working folder.
	Con("capture rel.avi,10");
	EXPECT_EQ(std::string(GC()->m_CaptureName.Str()), (fs::current_path() / "rel.avi").string());
	// The disconnect comes first because it ends the capture and lets go of the file. The file
	// lies outside the test's own folder, so it has to be removed by hand.
	GC()->Disconnect(true);
	fs::remove(fs::current_path() / "rel.avi");
}

// ---------------------------------------------------------------------------------
// The client's console
// ---------------------------------------------------------------------------------
namespace
{
// The prefixed signatures, as registered for player 0 and player 2.
struct CPrefixCase
{
	const char* m_pLine0;
	const char* m_pLine2;
};
} // namespace

TEST_F(GameContextDemo, ClientCommandsCarryThePlayersPrefix)
{
	NewContext();
	// The number of players is read when the local game starts. The command therefore needs a
	// context but no running game, which is why StartInGame is told not to make a new one.
	Con("splitscreen 3");
	StartInGame(false);
	ASSERT_EQ(GC()->m_lspClients.Len(), 3);
	CWorld_ClientCore* p0 = Client(0);
	CWorld_ClientCore* p2 = Client(2);
	// Setters through the command prefix.
	const CPrefixCase lCases[] = {
		{"cl_netload 3", "cl3_netload 4"},
		{"cl_perfgraph 5", "cl3_perfgraph 6"},
		{"cl_physrender 7", "cl3_physrender 8"},
		{"cl_nodraw 2", "cl3_nodraw 9"},
		{"cl_netshowmsg 1", "cl3_netshowmsg 1"},
	};
	// The number in the prefix counts from one, so player 2 answers to "cl3_" and player 0 to
	// plain "cl_". Most pairs use two different values, which shows that each command reaches its
	// own player only.
	for (const CPrefixCase& c : lCases)
	{
		Con(c.m_pLine0);
		Con(c.m_pLine2);
	}
	EXPECT_EQ(p0->m_bNetLoad, 3);
	EXPECT_EQ(p2->m_bNetLoad, 4);
	EXPECT_EQ(p0->m_bPerfGraph, 5);
	EXPECT_EQ(p2->m_bPerfGraph, 6);
	EXPECT_EQ(p0->m_PhysRenderMask, 7);
	EXPECT_EQ(p2->m_PhysRenderMask, 8);
	EXPECT_EQ(p0->Render_GetDebugFlags(), 2);
	EXPECT_EQ(p2->Render_GetDebugFlags(), 9);
	// Control commands: none for player 0, "pl3_" for player 2.
	CCmdQueue* pQ0 = p0->Player_GetLocal()->m_spCmdQueue;
	CCmdQueue* pQ2 = p2->Player_GetLocal()->m_spCmdQueue;
	// The queue is a ring, so the number waiting is (put - get + length) % length. With a length
	// of 64, put at 2 and get at 62, it is 4. The counts before the commands are subtracted later.
	const int n0 = (pQ0->GetPutIndex() - pQ0->GetGetIndex() + pQ0->GetLen()) % pQ0->GetLen();
	const int n2 = (pQ2->GetPutIndex() - pQ2->GetGetIndex() + pQ2->GetLen()) % pQ2->GetLen();
	Con("cmd 5");
	Con("impulse 6");
	Con("pl3_cmd2 7,1");
	Con("pl3_cmd4_forced 7,1,2,3");
	// "cmd" and "impulse" both land in player 0's queue, and the two commands with "pl3_" in
	// player 2's.
	EXPECT_EQ((pQ0->GetPutIndex() - pQ0->GetGetIndex() + pQ0->GetLen()) % pQ0->GetLen() - n0, 2);
	EXPECT_EQ((pQ2->GetPutIndex() - pQ2->GetGetIndex() + pQ2->GetLen()) % pQ2->GetLen() - n2, 2);
	// Time scale and game menu.
	m_Env.m_lConsole.clear();
	Con("cl_timescale 0.5");
	EXPECT_TRUE(ConsoleHas("Can only change client time-scale for demo playback. Use sv_timescale for all other situations."));
	// The refused command must leave the scale at 1, not merely print its message.
	EXPECT_FLOAT_EQ(p0->GetTimeScale(), 1.0f);
}

TEST_F(GameContextDemo, ControlCommandDurations)
{
	StartInGame();
	CWorld_ClientCore* p = Client();
	// Without a stored time there is nothing to measure from: the first call returns 0 and sets
	// the starting point for the next.
	p->m_bCmdTimeSet = false;
	EXPECT_EQ(p->Cmd_GetDuration(), 0);
	p->m_TimeScale = 0.5f;
	m_Clock.Advance(0.040);
	// 40 ms of real time at a scale of 0.5 are 20 ms of game time.
	EXPECT_EQ(p->Cmd_GetDuration(), 20);
	p->m_TimeScale = 1.0f;
	m_Clock.Advance(0.400);
	// 400 ms are cut to the limit of 250. The other 150 are dropped and not carried over, as the
	// next result of 2 shows.
	EXPECT_EQ(p->Cmd_GetDuration(), 250);
	// Fractions of a millisecond carry over: 2.5 ms twice make 5.
	m_Clock.Advance(0.0025);
	EXPECT_EQ(p->Cmd_GetDuration(), 2);
	m_Clock.Advance(0.0025);
	// The half millisecond left from the last call joins the 2.5 ms of this one, giving 3.
	EXPECT_EQ(p->Cmd_GetDuration(), 3);
}

TEST_F(GameContextDemo, CommandQueueLimits)
{
	StartInGame();
	CWorld_ClientCore* p = Client();
	CCmd Big;
	Big.m_Size = 33;
	EXPECT_EQ(ErrorOf([&] { p->AddCmd(Big); }), "Invalid CCmd size. You've probably trashed your stackframe. lol!");
	CCmdQueue* pQ = p->Player_GetLocal()->m_spCmdQueue;
	bool bDropped = false;
	// No frame runs in the loop, so nothing is taken out of the queue and it must fill up within
	// its own length. The two extra rounds are a margin.
	for (int i = 0; i < pQ->GetLen() + 2 && !bDropped; i++)
		bDropped = !p->Cmd_Forced1(1);
	EXPECT_TRUE(bDropped);
	EXPECT_TRUE(ConsoleHas("(CWorld_Client::Net_OnMessage) Cmd buffer full. Zonking it..."));
	// A full queue is emptied altogether; the commands already waiting are lost along with the new
	// one.
	EXPECT_EQ(pQ->GetPutIndex(), pQ->GetGetIndex()); // emptied
	// A paused client refuses ordinary commands, not forced ones.
	p->m_Mode |= CWorld_Client::MODE_PAUSED;
	EXPECT_FALSE(p->Cmd_1(1));
	EXPECT_TRUE(p->Cmd_Forced1(1));
	p->m_Mode &= ~CWorld_Client::MODE_PAUSED;
}

namespace
{
// A network whose connections take a rate and send nothing.
class CRateNetwork : public CNetwork
{
public:
	// Each call of SetConnectionRate is kept as a pair of connection and rate, so a test can see
	// both what was set and how often.
	std::vector<std::pair<int, int>> m_lRates;
	int m_Status = 1; // what every connection reports
	void Create(bool, int) override {}
	bool Server_AddListenDevice(int, CStr, int) override { return false; }
	bool Server_AddListenDevice(spCNetworkDevice, int) override { return false; }
	void Server_SetConnectionInfo(CStr, const void*, int) override {}
	int Server_ClearInfo() override { return 0; }
	bool Server_Connection_Avail() override { return false; }
	int Server_Connection_Peek(void*, int) override { return 0; }
	int Server_Connection_Accept() override { return -1; }
	void Server_Connection_Refuse() override {}
	int Client_Create(int, int) override { return 0; }
	void Client_Destroy(int) override {}
	CNet_Address Client_GetAddress(int, CStr) override { return CNet_Address(); }
	bool Client_QueryConnection(int, int) override { return false; }
	bool Client_ServerInfoAvail(int) override { return false; }
	const char* Client_GetServerInfo(int, CNet_Address&, char*, int&) override { return nullptr; }
	CNet_ServerInfo* Client_OpenConnection(int, const CNet_Address&) override { return nullptr; }
	// The answer is the same for every connection handle, so a test steers the context's view of
	// the server through m_Status alone.
	int GetConnectionStatus(int) override { return m_Status; }
	fp32 GetPing(int) override { return 0.0f; }
	// Packets are reported as sent and thrown away, which lets a client work without a server at
	// the other end.
	bool SendPacket(int, const void*, int) override { return true; }
	int ReceivePacket(int, void*) override { return 0; }
	bool SendUnreliable(int, const void*, int) override { return false; }
	int ReceiveUnreliable(int, void*) override { return 0; }
	void SetConnectionRate(int _hCon, int _Rate) override { m_lRates.emplace_back(_hCon, _Rate); }
	bool FlushSendQueue(int) override { return true; }
	void Refresh() override {}
	void CloseConnection(int) override {}
};
} // namespace

TEST_F(GameContextDemo, NetRateAndRemoteControl)
{
	StartInGame();
	CWorld_ClientCore* p = Client();
	m_Env.m_lConsole.clear();
	// The client of a local game has no network connection, so the command is refused before the
	// rate is even looked at.
	Con("cl_netrate 5000");
	EXPECT_TRUE(ConsoleHas("Client is not using the network."));

	TPtr<CRateNetwork> spNet = new CRateNetwork;
	TPtr<CWorld_ClientCore> spRemote = NewDemoClient();
	spRemote->Net_SetConnection(spNet, 2);
	struct CCase
	{
		int m_Rate;
		bool m_bTaken;
	};
	// The values lie on both sides of each limit: 500 and 999999 are the lowest and highest rates
	// taken, 499 and 1000000 are just outside.
	for (const CCase& c : {CCase {499, false}, CCase {1000000, false}, CCase {500, true}, CCase {999999, true}})
	{
		m_Env.m_lConsole.clear();
		spNet->m_lRates.clear();
		spRemote->Con_NetRate(c.m_Rate);
		EXPECT_EQ(ConsoleHas("Invalid rate."), !c.m_bTaken) << c.m_Rate;
		EXPECT_EQ(spNet->m_lRates.size(), c.m_bTaken ? 1u : 0u) << c.m_Rate;
		if (c.m_bTaken)
		{
			// The connection, handle 2 from above, is given 100000 whichever rate was typed; the
			// typed number goes into the NET_RATE setting.
			EXPECT_EQ(spNet->m_lRates[0], std::make_pair(2, 100000));
			EXPECT_EQ(std::string(m_System.m_pSystem->GetEnvironment()->GetValue("NET_RATE", CStr()).Str()),
				std::to_string(c.m_Rate));
		}
	}

	// Remote control needs a password first and then sends "Command".
	const int nOut = p->m_OutPack.m_Len;
	m_Env.m_lConsole.clear();
	Con("cl_rcon status");
	EXPECT_TRUE(ConsoleHas("No remote control password."));
	// The length of the outgoing pack is unchanged, so without a password nothing was queued for
	// the server.
	EXPECT_EQ(p->m_OutPack.m_Len, nOut);
	Con("cl_rcon_password secret");
	// The password must not show up in any console line, neither as an echo nor in a message.
	for (const std::string& s : m_Env.m_lConsole)
		EXPECT_EQ(s.find("secret"), std::string::npos) << s;
	spRemote->Con_RconPassword("secret");
	// The pack is emptied so that its first byte is known to belong to the command sent next.
	spRemote->m_OutPack.Clear();
	spRemote->Con_Rcon("status");
	ASSERT_GE(spRemote->m_OutPack.m_Len, 2);
	EXPECT_EQ(spRemote->m_OutPack.m_Data[0], CWorld_ClientCore::WNET_COMMAND);
}

// A remote game ends when its connection times out (status bit 0x80) or is no longer
// open (bit 0x01 clear); an open connection keeps the client.
TEST_F(GameContextDemo, ARemoteGameEndsWhenTheServerTimesOutOrQuits)
{
	struct
	{
		int m_Status;
		// 0x81 has both bits set and 0x80 only the timeout bit, and both report a timeout: that
		// bit is judged before the open bit. 0x00 has neither and counts as a server that quit.
		const char* m_pLine; // null: the client stays
	} lCases[] = {{0x81, "Server timeout."}, {0x80, "Server timeout."}, {0x00, "Server quit."}, {0x01, nullptr}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Status);
		NewContext();
		TPtr<CRateNetwork> spNet = new CRateNetwork;
		spNet->m_Status = Case.m_Status;
		GC()->m_spNetwork = spNet.Get();
		TPtr<CWorld_ClientCore> spRemote = NewDemoClient();
		spRemote->Net_SetConnection(spNet, 3);
		// The client is added to the list directly, as if it had joined a game, so that the
		// context's Refresh looks at its connection.
		GC()->m_lspClients.Add(spRemote);
		m_Env.m_lConsole.clear();
		GC()->Refresh();
		if (Case.m_pLine)
		{
			EXPECT_TRUE(ConsoleHas(Case.m_pLine));
			EXPECT_EQ(GC()->m_lspClients.Len(), 0);
		}
		else
		{
			EXPECT_FALSE(ConsoleHas("Server timeout."));
			EXPECT_FALSE(ConsoleHas("Server quit."));
			// An open connection must not only stay silent; the client also has to remain in the
			// list.
			EXPECT_EQ(GC()->m_lspClients.Len(), 1);
		}
		// The client uses the network, so it is let go first. Both are removed before the next
		// round makes its own context.
		GC()->m_lspClients.Clear();
		GC()->m_spNetwork = nullptr;
	}
}

TEST_F(GameContextDemo, GameMenuNamesFromTheServerAreChecked)
{
	StartInGame();
	CWorld_ClientCore* p = Client();
	CRegistry* pReg = p->Registry_GetChild(0);
	ASSERT_TRUE(pReg);
	ASSERT_TRUE(FrontEnd());
	// The key is set by hand in place of a server's change of the player's registry.
	pReg->SetKey("GAMEMENU", "options");
	Con("cl_opengamemenu");
	// The command only asks for the menu; the front end opens it during the next frame.
	Frames(1);
	ASSERT_FALSE(FrontEnd()->m_lMenus.empty());
	EXPECT_EQ(FrontEnd()->m_lMenus.back(), "options");
	const size_t nMenus = FrontEnd()->m_lMenus.size();
	// The quote would close the name inside a console command and let "quit" run as one of its
	// own, so such a name has to be refused as a whole.
	pReg->SetKey("GAMEMENU", "x\"; quit; \"");
	Con("cl_opengamemenu");
	Frames(1);
	// An unchanged number of menus shows that the refused name opened nothing, not even under a
	// shortened name.
	EXPECT_EQ(FrontEnd()->m_lMenus.size(), nMenus);
	EXPECT_TRUE(ConsoleHas("(CWorld_ClientCore::Con_OpenGameMenu) Refused game menu name from the server."));
}

TEST_F(GameContextDemo, ClientStatistics)
{
	NewContext();
	TPtr<CWorld_ClientCore> spClient = NewDemoClient();
	// Never ticked: nothing is written, the statistics are cleared all the same.
	spClient->m_StatExecuteTime = 3.0;
	m_Log.Clear();
	spClient->Con_DumpStats();
	EXPECT_FALSE(m_Log.HasPart("CLIENT STATISTICS"));
	EXPECT_EQ(spClient->m_StatExecuteTime, 0.0);

	// The lines of a client with two ticks, four renders and known times.
	StartInGame();
	CWorld_ClientCore* p = Client();
	// The counters gathered while the game started are cleared first. No frame runs after this, so
	// the values set by hand reach the dump unchanged.
	p->Con_ClearStats();
	p->m_nStatTicks = 2;
	p->m_nStatRenders = 4;
	// Times are kept in seconds and printed in milliseconds: 0.008 over four renders is 2.00 ms a
	// frame, 0.002 is 0.50 ms. The 0.003 of execution is divided by the two ticks, giving 1.50 ms.
	p->m_StatRenderTotal = 0.008;
	p->m_StatRenderTime = 0.002;
	p->m_StatExecuteTime = 0.003;
	p->m_nMovePhysical = 0;
	TList_Vector<CStr> lLines;
	p->Statistics_WriteDump(lLines);
	// The expected lines up to the first function. The null entry keeps the place of the line that
	// depends on the test world, so the indices still match the dump.
	const char* const lGolden[] = {
		"-------------------------------------------------------------------",
		" CLIENT STATISTICS",
		"-------------------------------------------------------------------",
		"Number of ticks:                   2",
		"Number of renders:                 4",
		nullptr, // the object heap
		" ",
		"TOTALS:                              Time",
		"Render:                           8.00 ms,     2.00 ms per frame",
		"  PVS:                            2.00 ms,     0.50 ms per frame",
		"Execution:                        3.00 ms,     1.50 ms per tick",
		" ",
		"FUNCTIONS:                           Time     Time/Exe    Time/Tick      nX   nX/Tick    Quick%",
		// The runtime's formatter prints a zero of "%6.d" as "0".
		"MovePhysical:                     0.00 ms,     0.00 ms,     0.00 ms,      0,     0.00,     0.00",
	};
	// More functions may follow the first one, so the dump is allowed to be longer than the list.
	ASSERT_GE(lLines.Len(), int(std::size(lGolden)));
	for (int i = 0; i < int(std::size(lGolden)); i++)
	{
		if (lGolden[i])
		{
			EXPECT_EQ(std::string(lLines[i].Str()), lGolden[i]) << i;
		}
	}
	// Index 5 is the place left open above; its number is the running client's count of copies.
	EXPECT_EQ(std::string(lLines[5].Str()), std::string(CStr("Object heap:                  %6d", p->Object_GetNumCopies()).Str()));
	EXPECT_EQ(std::string(lLines[lLines.Len() - 1].Str()), std::string(67, '-'));
}
