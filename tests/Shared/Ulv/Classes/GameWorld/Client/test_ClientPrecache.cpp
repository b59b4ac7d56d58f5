// The world client's precache: the phases with their names and progress, the texture,
// wave and vertex-buffer marks, the PrecacheDone handshake, the read-order recording
// switches, abandoned precaches, and the texture memory report read back.
#include "ClientFrameSupport.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "Raster/MImage.h"
#include "Raster/MTexture.h"

#include <deque>
#include <fstream>

using namespace NClientTest;

namespace
{
// Textures of given sizes, property flags and picmip groups.
class CReportTextures : public CTextureContainer
{
public:
	struct CTex
	{
		std::string m_Name;
		int m_Width, m_Height;
		uint32 m_Flags;
		int m_Group;
	};
	// push_back on a deque leaves the existing elements in place, so a c_str() taken from an
	// earlier entry stays valid. A vector would move the strings when it grows.
	std::deque<CTex> m_lTex; // the texture context keeps pointers to the names
	std::vector<int> m_lIDs;
	// One entry for each ReleaseTexture call in call order, as name and mip, for example "Wall 0".
	std::vector<std::string> m_lReleased;

	// Stores the texture before asking for its ID: the local index is then the new size minus one,
	// and the name passed on belongs to the stored copy, not to the caller's temporary. Returns
	// the global texture ID, which the flag and memory calls of the tests expect.
	int Add(const CTex& _Tex)
	{
		m_lTex.push_back(_Tex);
		m_lIDs.push_back(m_spTC->AllocID(m_iTextureClass, int(m_lTex.size()) - 1, m_lTex.back().m_Name.c_str()));
		return m_lIDs.back();
	}
	int GetNumLocal() override { return int(m_lTex.size()); }
	CStr GetName(int _iLocal) override { return CStr(m_lTex[size_t(_iLocal)].m_Name.c_str()); }
	int GetTextureID(int _iLocal) override { return m_lIDs[size_t(_iLocal)]; }
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override
	{
		const CTex& T = m_lTex[size_t(_iLocal)];
		// The description is optional; a caller that passes null still gets the mipmap count and
		// the return value.
		if (_pDesc)
			_pDesc->CreateVirtual(T.m_Width, T.m_Height, IMAGE_FORMAT_RGBA32, IMAGE_MEM_VIRTUAL);
		_nMipmaps = 1;
		return 2;
	}
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Prop) override
	{
		_Prop.m_Flags = m_lTex[size_t(_iLocal)].m_Flags;
		// The group is narrowed to 8 bits, so test groups must stay within 0..255.
		_Prop.m_PicMip = uint8(m_lTex[size_t(_iLocal)].m_Group);
	}
	void ReleaseTexture(int _iLocal, int _iMip) override
	{
		m_lReleased.push_back(m_lTex[size_t(_iLocal)].m_Name + " " + std::to_string(_iMip));
	}
	void BuildInto(int, CImage**, int, int, int) override {}
};

class ClientPrecache : public ClientFrameFixture
{
public:
	TPtr<CReportTextures> m_spTex;

	void SetUp() override
	{
		ClientFrameFixture::SetUp();
		m_spTex = new CReportTextures;
	}
	// Undoes SetUp in reverse: the container goes first, while the environment of the base fixture
	// still exists.
	void TearDown() override
	{
		m_spTex = nullptr;
		ClientFrameFixture::TearDown();
	}
	CTextureContext* TC() { return m_Env.m_spTC; }
	int TexFlags(int _ID) { return TC()->GetTextureFlags(_ID); }
	// Runs one step per call (every clock reading moves a second).
	void Step()
	{
		// The clock moves 1.0 at each reading while the call below gets a budget of 0.1, so the
		// budget is spent by the next reading. That is what keeps a call to a single step and lets
		// the tests look at the client between steps.
		m_spClient->m_Step = 1.0;
		// The render context is set just for the duration of the call, so code that runs between
		// steps finds none.
		m_spClient->m_pRender = m_spRC;
		m_spClient->Precache_Perform(0.1);
		m_spClient->m_pRender = nullptr;
	}
	// Lines of a text file through the engine's reader.
	static std::vector<std::string> ReadLines(const CStr& _File)
	{
		std::vector<std::string> l;
		CCFile File;
		File.Open(_File, FILEMODE_READ);
		while (!File.EndOfFile())
			l.push_back(File.Readln().Str());
		File.Close();
		return l;
	}
};
} // namespace

TEST_F(ClientPrecache, PhasesNamesAndProgress)
{
	// Drives a whole precache with nothing marked and notes each phase as number and name.
	TPtr<CRecordingSC> spSC = new CRecordingSC;
	m_spClient->Sound_SetSoundContext(spSC);
	m_spClient->Precache_Init();
	EXPECT_TRUE(ConsoleWritten("(CWorld_ClientCore::Precache_Init)"));
	std::vector<std::string> lPhases;
	// The bound turns a phase that never ends into a failed expectation instead of a hanging test.
	// The other loops use it for the same reason.
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 0; n++)
	{
		const std::string Entry = std::to_string(m_spClient->Precache_GetPhase()) + " '" + m_spClient->Precache_GetPhaseName().Str() + "'";
		// Compares with the last entry only, so the many steps of one phase collapse into one
		// entry, while a phase that came back later would be listed again and fail the comparison.
		if (lPhases.empty() || lPhases.back() != Entry)
			lPhases.push_back(Entry);
		const fp32 Progress = m_spClient->Precache_GetProgress();
		EXPECT_GE(Progress, 0.0f);
		EXPECT_LE(Progress, 1.0f);
		Step();
	}
	EXPECT_EQ(lPhases, (std::vector<std::string> {"1 '-'", "2 '-'", "3 'resources'", "4 'textures'", "5 'sounds'", "6 ''",
						   "7 ''", "8 ''"}));
	EXPECT_EQ(m_spClient->Precache_GetPhaseName(), CStr(""));
	EXPECT_TRUE(ConsoleWritten("\xA7" "c0f0NOTE: (CWorld_ClientCore::Precache_Perform) 0 sounds to precache."));
	// Begin and End are sent as a pair even when the count is 0.
	EXPECT_EQ(spSC->Count("Wave_PrecacheBegin 0"), 1);
	EXPECT_EQ(spSC->Count("Wave_PrecacheEnd"), 1);
	m_spClient->Sound_SetSoundContext(nullptr);
}

TEST_F(ClientPrecache, WithoutASoundContextTheSoundPhaseEndsAtOnce)
{
	m_spClient->Precache_Init();
	// Stops as soon as phase 5 is reached and before any of its work is done, so the single step
	// below is the whole sound phase.
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 5; n++)
		Step();
	Step();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 6);
}

TEST_F(ClientPrecache, ResidentTexturesInEveryWorldAndRenderTexturesUnmarked)
{
	const int A = m_spTex->Add({"Font", 8, 8, 0, 0});
	const int B = m_spTex->Add({"OldWall", 8, 8, 0, 0});
	const int C = m_spTex->Add({"Mirror", 8, 8, CTC_TEXTUREFLAGS_RENDER, 0});
	// A carries only the resident flag and B only a leftover precache mark. Precache_Init has to
	// give A the mark and take B's away.
	TC()->SetTextureParam(A, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_RESIDENT);
	TC()->SetTextureParam(B, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
	m_spClient->Precache_Init();
	EXPECT_EQ(TexFlags(A) & CTC_TXTIDFLAGS_PRECACHE, CTC_TXTIDFLAGS_PRECACHE);
	EXPECT_EQ(TexFlags(B) & CTC_TXTIDFLAGS_PRECACHE, 0);
	// Set after Precache_Init because that call clears old marks, as B shows. If the mark is gone
	// at the end, a later phase must have dropped it.
	TC()->SetTextureParam(C, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE); // marked by this world's load

	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 5; n++)
		Step();
	// Only A is left to upload, so the announced count is 1 and a single Precache call stands
	// between Begin and End.
	EXPECT_EQ(m_spRC->m_lPrecache, (std::vector<std::string> {"Flush", "Begin 1", "Precache " + std::to_string(A), "End"}));
	EXPECT_EQ(TexFlags(C) & CTC_TXTIDFLAGS_PRECACHE, 0);
	EXPECT_TRUE(ConsoleWritten("\xA7" "c0f0NOTE: (CWorld_ClientCore::Precache_Perform) 1 textures to precache."));
}

TEST_F(ClientPrecache, PrecacheDoneIsSentInThePrecacheState)
{
	m_spClient->m_State = CWorld_Client::STATE_PRECACHE;
	m_spClient->m_WorldName = "Level01";
	m_spClient->Precache_Init();
	// While the send is refused the client must stay in phase 8 and try again on each step; the
	// five extra steps check that it neither gives up nor moves on.
	m_spClient->m_bRefuseSend = true;
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 8; n++)
		Step();
	for (int i = 0; i < 5; i++)
		Step();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 8);
	EXPECT_TRUE(m_spClient->m_lSent.empty());
	m_spClient->m_bRefuseSend = false;
	// The first accepted send ends the precache within the same step, and the message goes out
	// exactly once.
	Step();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 0);
	EXPECT_EQ(m_spClient->m_lSent, (std::vector<int> {CWorld_ClientCore::WNET_PRECACHEDONE}));
	// The texture report of the precache state was written under MemUsage.
	const CStr Report = m_spMapData->ResolvePath(CStr("MemUsage\\")) + "Mem_Level01_Textures.txt";
	EXPECT_TRUE(CDiskUtil::FileExists(Report)) << Report.Str();

	// Outside the precache state nothing is sent.
	m_spClient->m_lSent.clear();
	m_spClient->m_State = CWorld_Client::STATE_INGAME;
	m_spClient->Precache_Init();
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 0; n++)
		Step();
	EXPECT_TRUE(m_spClient->m_lSent.empty());
}

TEST_F(ClientPrecache, LevelLoadIsRecordedOnce)
{
	const CStr Folder = CStr(m_Temp.m_Path.c_str());
	// XDF_CREATE turns recording on and XDF_PATH names the folder for it. Both have to be set
	// before Precache_Init, which starts the recording.
	m_System.m_pSystem->m_spEnv->SetKeyi("XDF_CREATE", 1);
	m_System.m_pSystem->m_spEnv->SetKey("XDF_PATH", Folder);
	m_spClient->m_WorldName = "Level01";
	m_spClient->m_State = CWorld_Client::STATE_WORLD;
	const CStr Recording = Folder + "\\Level01_Precache.XDL";

	m_spClient->Precache_Init();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 1);
	EXPECT_NE(CDiskUtil::XDF_GetRecord(), CStr(""));
	// Ends the first recording, so that the empty record name checked at the end can only come
	// from the second Precache_Init declining to start one.
	CDiskUtil::XDF_Stop();

	{
		// Written under the separator this machine uses: the client's name for it
		// holds a backslash, which the file layer must read as one.
		std::ofstream(m_Temp.File("Level01_Precache.XDL")) << "recorded";
	}
	m_Env.m_lConsole.clear();
	m_spClient->Precache_Init();
	EXPECT_TRUE(ConsoleWritten(std::string("Skippng creating of XDL file, because it already exists (") + Recording.Str() + ")"));
	EXPECT_EQ(CDiskUtil::XDF_GetRecord(), CStr(""));
}

TEST_F(ClientPrecache, AnExceptionAbandonsThePrecache)
{
	// Without the system object the engine cannot be made.
	CDiskUtil::RemoveCorrupt(3);
	// This reference keeps the system object alive while it is unregistered, so the same object
	// can be registered again right after the call.
	TPtr<CReferenceCount> spSystem = m_System.m_spSystem;
	MRTC_GetObjectManager()->UnregisterObject(spSystem, "SYSTEM");
	m_spClient->Precache_Init();
	MRTC_GetObjectManager()->RegisterObject(spSystem, "SYSTEM");
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 0);
	// Of the two corrupt bits only 1, the program error's, may be set. The flags outlive a client,
	// which is why the test clears both before and after.
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
	EXPECT_TRUE(m_Log.Has("Corrupted app in CWorld_ClientCore::Precache_Init"));
	CDiskUtil::RemoveCorrupt(3);
}

TEST_F(ClientPrecache, TextureReportGoldenLines)
{
	const int A = m_spTex->Add({"Wall", 64, 64, 0, 0});
	const int B = m_spTex->Add({"Sky", 128, 64, CTC_TEXTUREFLAGS_NOMIPMAP | CTC_TEXTUREFLAGS_NOPICMIP, 2});
	const int C = m_spTex->Add({"Unmarked", 8, 8, 0, 0});
	TC()->SetTextureParam(A, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
	TC()->SetTextureParam(B, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
	(void)C;
	// Memory is keyed by texture ID and given in bytes: 1024 and 2048 become the 1 KB and 2 KB of
	// the report, and their sum the 3 KB total.
	m_spRC->m_lMem[A] = 1024;
	m_spRC->m_lMem[B] = 2048;
	const CStr Folder = CStr(m_Temp.m_Path.c_str()) + "/Report/";
	CDiskUtil::CreatePath(Folder);
	const CStr File = Folder + "Mem_Level01_Textures.txt";
	m_spClient->m_WorldName = "Level01";
	// The report is called directly here and not through Step, so the test has to set the render
	// context itself and clear it at the end.
	m_spClient->m_pRender = m_spRC;
	m_spClient->Precache_WriteTextureReport(File, false);

	// A holds 1 KB, B 2 KB; a group's picmip is the group + 1.
	const std::vector<std::string> lExpected = {
		"----------------------------------------------",
		"Texture summary:",
		"",
		"  Picmipgroup  0, Picmip 1                1 KB",
		"  Picmipgroup  2, Picmip 3                2 KB",
		"  --------------------------------------------",
		"  All textures                        3 KB",
		"",
		"",
		"Textures:",
		"",
		"  Picmipgroup  0, Picmip 1                1 KB",
		"  --------------------------------------------",
		"  Wall                      64x64       1 KB  ",
		"",
		"  Picmipgroup  2, Picmip 3                2 KB",
		"  --------------------------------------------",
		"  Sky                      128x64       2 KB  nomipmap+nopicmip",
		"",
	};
	EXPECT_EQ(ReadLines(File), lExpected);
	// Writing the report also releases each listed texture at mip 0, in report order. The unmarked
	// texture is neither listed nor released.
	EXPECT_EQ(m_spTex->m_lReleased, (std::vector<std::string> {"Wall 0", "Sky 0"}));
	// The summary log lies beside the report and gets one line per report. Its eight memory
	// columns follow the picmip groups: group 0 puts 1 KB in the first, group 2 puts 2 KB in the
	// third.
	EXPECT_EQ(ReadLines(Folder + "_Textures_Log.txt"),
		(std::vector<std::string> {"Level01              Picmip: 1,2,3,4,5,6,7,8    0.00 MB,  PicmipMem      1 KB,     0 KB,"
								   "     2 KB,     0 KB,     0 KB,     0 KB,     0 KB,     0 KB"}));

	// Appending adds a second report; the summary log grows by a line.
	m_spClient->Precache_WriteTextureReport(File, true);
	// With true the file is extended, so the line count doubles; the call with false above started
	// it afresh.
	EXPECT_EQ(ReadLines(File).size(), 2 * lExpected.size());
	EXPECT_EQ(ReadLines(Folder + "_Textures_Log.txt").size(), 2u);

	// No report for the campaign world, in any case.
	const CStr Other = Folder + "Mem_Campaign_Textures.txt";
	m_spClient->m_WorldName = "Campaign";
	m_spClient->Precache_WriteTextureReport(Other, false);
	EXPECT_FALSE(CDiskUtil::FileExists(Other));
	// Still two lines: the campaign world is turned away before the summary log is written as
	// well.
	EXPECT_EQ(ReadLines(Folder + "_Textures_Log.txt").size(), 2u);
	m_spClient->m_pRender = nullptr;
}

TEST_F(ClientPrecache, UnallocatedVertexBuffersAreUnmarked)
{
	m_spClient->Precache_Init();
	// Bit 1 is the precache mark. It is set after Precache_Init, so its removal below is the work
	// of a later phase, and the buffer is not counted in the console line.
	m_Env.m_spVBC->VB_SetFlags(5, 1);
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 7; n++)
		Step();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 7);
	EXPECT_EQ(m_Env.m_spVBC->VB_GetFlags(5) & 1, 0);
	EXPECT_TRUE(ConsoleWritten("\xA7" "c0f0NOTE: (CWorld_ClientCore::Precache_Perform) 0 vertex buffers to precache."));
}

TEST_F(ClientPrecache, MarkedWavesArePrecachedInTheSoundPhase)
{
	TPtr<CRecordingSC> spSC = new CRecordingSC;
	m_spClient->Sound_SetSoundContext(spSC);
	m_WC->AddWaveIDFlag(3, 1); // a mark of an earlier world: cleared at the start
	m_spClient->Precache_Init();
	EXPECT_EQ(m_WC->GetWaveIDFlag(3) & 1, 0);
	m_WC->AddWaveIDFlag(3, 1);
	// The second bit checks that a wave with other flags besides the mark is still picked up.
	m_WC->AddWaveIDFlag(9, 1 | 2);
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 5; n++)
		Step();
	std::vector<fp32> lProgress;
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() == 5; n++)
	{
		Step();
		// The step that finishes the phase already moves the client on to phase 6, so its progress
		// would not belong to the sounds and is left out.
		if (m_spClient->Precache_GetPhase() == 5)
			lProgress.push_back(m_spClient->Precache_GetProgress());
	}
	EXPECT_TRUE(ConsoleWritten("\xA7" "c0f0NOTE: (CWorld_ClientCore::Precache_Perform) 2 sounds to precache."));
	// The waves follow in ascending ID order, between a Begin that carries their number and a
	// single End.
	EXPECT_EQ(spSC->With("Wave_"), (std::vector<std::string> {"Wave_PrecacheFlush", "Wave_PrecacheBegin 2", "Wave_Precache 3",
								  "Wave_Precache 9", "Wave_PrecacheEnd"}));
	// Items done over items to do: none, one, then both.
	ASSERT_FALSE(lProgress.empty());
	// With two waves the samples are 0/2, 1/2 and 2/2, all exact in floating point, so plain
	// equality works. The 0 comes from a step that has not finished a wave yet.
	EXPECT_EQ(lProgress.front(), 0.0f);
	EXPECT_EQ(lProgress.back(), 1.0f);
	EXPECT_NE(std::find(lProgress.begin(), lProgress.end(), 0.5f), lProgress.end());
	m_spClient->Sound_SetSoundContext(nullptr);
}

TEST_F(ClientPrecache, TheBackgroundPauseLiftedForTheVertexBuffersComesBackAtTheEnd)
{
	CWorldData* pWData = m_spClient->m_spWData;
	ASSERT_TRUE(pWData);
	// Flag 2 stands for a pause that was there before the precache. The mask 6 used below covers
	// it together with flag 4, which the precache adds itself, so the masked value runs 6, 0, 2.
	pWData->AsyncCache_Pause(2);
	m_spClient->m_State = CWorld_Client::STATE_WORLD;
	m_spClient->Precache_Init();
	EXPECT_EQ(pWData->AsyncCache_GetPauseFlags() & 6, 6) << "paused for the precache";
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 7; n++)
		Step();
	EXPECT_EQ(pWData->AsyncCache_GetPauseFlags() & 6, 0) << "both lifted after the vertex buffers";
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 0; n++)
		Step();
	EXPECT_EQ(pWData->AsyncCache_GetPauseFlags() & 6, 2) << "the lifted reason is set again";
	// A precache that did not lift it does not set it.
	pWData->AsyncCache_Resume(2);
	m_spClient->Precache_Init();
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 0; n++)
		Step();
	// Neither flag is left: the precache removed its own pause and had no earlier one to restore.
	EXPECT_EQ(pWData->AsyncCache_GetPauseFlags() & 6, 0);
	m_spClient->m_State = CWorld_Client::STATE_INGAME;
}

TEST_F(ClientPrecache, ALightClientPrecachesNothingAndAnUnknownPhaseEnds)
{
	m_spClient->m_Mode |= CWorld_Client::MODE_LIGHT;
	m_spClient->Precache_Init();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 0);
	EXPECT_FALSE(ConsoleWritten("(CWorld_ClientCore::Precache_Init)"));
	// Puts the client by hand into a phase it would not reach in this mode. The step must return
	// without touching it, so the phase stays 3.
	m_spClient->m_PrecachePhase = 3;
	Step();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 3);
	m_spClient->m_Mode &= ~CWorld_Client::MODE_LIGHT;
	// Phases run from 1 to 8, so 9 has no work of its own and one step takes it to 0.
	m_spClient->m_PrecachePhase = 9;
	Step();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 0);
}

// A read-order archive of the world that cannot be read ends the precache at its start,
// with the corrupt flag of the error's kind: a file error's, or a program error's and
// its log line.
TEST_F(ClientPrecache, ACorruptReadOrderArchiveAbandonsThePrecache)
{
	CDiskUtil::RemoveCorrupt(3);
	CDiskUtil::CreatePath(CStr((m_Temp.m_Path + "/data/XDF").c_str()));
	{
		// The stream is a temporary and closes at the end of this statement, so the text is on
		// disk before the client opens the file.
		std::ofstream(m_Temp.m_Path + "/data/XDF/Level01_Precache.XDF") << "not an archive";
	}
	// Makes sure the client's backslash name leads to the file just written; otherwise the
	// precache would not meet the broken archive at all.
	ASSERT_TRUE(CDiskUtil::FileExists(m_spMapData->ResolvePath(CStr("XDF\\Level01_Precache.XDF"))));
	// With recording off, the client takes the path that reads an existing archive.
	m_System.m_pSystem->m_spEnv->SetKeyi("XDF_CREATE", 0);
	m_spClient->m_WorldName = "Level01";
	m_spClient->m_State = CWorld_Client::STATE_WORLD;
	m_Log.Clear();
	m_spClient->Precache_Init();
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 0);
	const int Corrupt = CDiskUtil::GetCorrupt() & 3;
	const bool bLogged = m_Log.Has("Corrupted app in CWorld_ClientCore::Precache_Init");
	// Either kind of error is accepted, but flag and log must agree: 2 without the log line, or 1
	// with it.
	EXPECT_TRUE((Corrupt == 2 && !bLogged) || (Corrupt == 1 && bLogged)) << Corrupt << " " << bLogged;
	EXPECT_EQ(CDiskUtil::XDF_GetUse(), CStr(""));
	CDiskUtil::RemoveCorrupt(3);
	m_spClient->m_State = CWorld_Client::STATE_INGAME;
}

// The sound phase needs the wave context: without it the precache is abandoned with the
// program error's flag and log line.
TEST_F(ClientPrecache, WithoutAWaveContextTheSoundPhaseAbandonsThePrecache)
{
	CDiskUtil::RemoveCorrupt(3);
	TPtr<CRecordingSC> spSC = new CRecordingSC;
	m_spClient->Sound_SetSoundContext(spSC);
	m_spClient->Precache_Init();
	// Reaches phase 5 with the wave context still registered, so the failure below belongs to the
	// sound phase alone.
	for (int n = 0; n < 100000 && m_spClient->Precache_GetPhase() != 5; n++)
		Step();
	ASSERT_EQ(m_spClient->Precache_GetPhase(), 5);
	// Holds the wave context while it is unregistered, so that the same object can be put back
	// after the step.
	TPtr<CReferenceCount> spWC(m_WC.m_spWC.Get());
	MRTC_GetObjectManager()->UnregisterObject(spWC, "SYSTEM.WAVECONTEXT");
	m_Log.Clear();
	Step();
	MRTC_GetObjectManager()->RegisterObject(spWC, "SYSTEM.WAVECONTEXT");
	EXPECT_EQ(m_spClient->Precache_GetPhase(), 0);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
	EXPECT_TRUE(m_Log.Has("Corrupted app in CWorld_ClientCore::Precache_Perform"));
	// No waves are marked, so a sound phase that got through would have sent Begin with 0. Its
	// absence shows that the error came before the sound context was told to begin.
	EXPECT_EQ(spSC->Count("Wave_PrecacheBegin 0"), 0);
	CDiskUtil::RemoveCorrupt(3);
	m_spClient->Sound_SetSoundContext(nullptr);
}
