// The campaign's progress: checkpoints and their save names, the record in a save
// stream written and read back, loads that fail or name a missing level, the
// level-start snapshot and the restart, the Ombrel choice and the options file.
#include "CampaignSupport.h"

#include "MFile.h"
#include "MSystem_Core.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace NCampaignTest;

namespace
{
// Writes the mode's record to a memory file. The file is closed before the bytes are copied out,
// so that the list is complete.
std::vector<uint8> SaveBytes(CWObject_QuorvelGame* _pGame)
{
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	_pGame->OnSave(spFile, nullptr, 0);
	spFile->Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Feeds the bytes to OnLoad through a memory file. An exception from OnLoad passes through to the
// caller, which the test of the truncated records relies on.
void LoadBytes(CWObject_QuorvelGame* _pGame, const std::vector<uint8>& _lBytes)
{
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(_lBytes.size()));
	// An empty record is a valid input here, the shortest of the truncated ones, and has nothing
	// to copy.
	if (!_lBytes.empty())
		memcpy(lBytes.GetBasePtr(), _lBytes.data(), _lBytes.size());
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	_pGame->OnLoad(spFile, nullptr, 0);
}

// Reads the record with the registry's own reader and without the mode, so what was saved can be
// checked apart from what OnLoad makes of it.
spCRegistry ReadRegistry(const std::vector<uint8>& _lBytes)
{
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(_lBytes.size()));
	memcpy(lBytes.GetBasePtr(), _lBytes.data(), _lBytes.size());
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->Read(spFile);
	return spReg;
}

// Single digits show the padding with zeros, and a day unlike the month shows their order: these
// values are saved as "09:05:02" and "07-03-2026".
CWObject_QuorvelGame::CWallTime FixedClock() { return {2026, 3, 7, 9, 5, 2}; }
} // namespace

TEST_F(Campaign, CheckpointSaveNamesCarryTheWordAndFromTwoTheNumber)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	// No world start ran here, so the map name from which the save name is looked up is set by
	// hand.
	m_pGame->m_MapName = "Level01";
	AddString("SAVE_LEVEL01", "First Hall");
	AddString("SAVENAME_CHECKPOINT", "Checkpoint");
	// The number 0 gives the plain level name, 1 adds the word alone, and from 2 on the number
	// follows the word.
	const struct
	{
		int m_Number;
		const char* m_pSave;
	} lCases[] = {
		{0, "First Hall"},
		{1, "First Hall-Checkpoint"},
		{2, "First Hall-Checkpoint 2"},
		{3, "First Hall-Checkpoint 3"},
	};
	for (const auto& Case : lCases)
	{
		m_spGame->m_lSaves.clear();
		const std::string Name = "cp" + std::to_string(Case.m_Number);
		// The checkpoint number travels in the second parameter and the start position's name as
		// the message data.
		CWObject_Message Msg(OBJMSG_QGAME_CHECKPOINT, 0, Case.m_Number);
		// The message only points to the text, so Name has to outlive the OnMessage call.
		Msg.m_pData = const_cast<char*>(Name.c_str());
		// The size includes the terminating zero.
		Msg.m_DataSize = int32(Name.size() + 1);
		EXPECT_EQ(m_pGame->OnMessage(Msg), 1);
		EXPECT_EQ(m_spGame->m_lSaves, (std::vector<std::string>{Case.m_pSave})) << Case.m_Number;
		EXPECT_EQ(Text(MainGame()->GetValue("STARTPOS")), Name);
		EXPECT_EQ(Text(m_pGame->m_StartPos), Name);
	}
	// From difficulty 2 checkpoints are refused with the dialog.
	m_spGame->m_lSaves.clear();
	m_spRec->m_lRun.clear();
	MainGame()->SetKeyi("GAME_DIFFICULTY", 2);
	m_pGame->SaveCheckpoint(CStr("late"), 1);
	EXPECT_TRUE(m_spGame->m_lSaves.empty());
	EXPECT_EQ(m_spRec->m_lRun, (std::vector<std::string>{"releaseall", "cg_dialog MSG_SAVINGNOTALLOWED"}));
	// The refused checkpoint leaves the start position of the last accepted one, so "late" was not
	// stored.
	EXPECT_EQ(Text(MainGame()->GetValue("STARTPOS")), "cp3");
}

TEST_F(Campaign, SavedRecordCarriesTheClockAndLoadsBack)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	m_pGame->m_MapName = "Level01";
	CWObject_QuorvelGame::SetWallClock(&FixedClock);
	MainGame()->AddKey("ITEMS\\sword", "1");
	MainGame()->AddKey("STARTPOS", "gate");
	MainGame()->SetKeyi("GAME_DIFFICULTY", 3);
	// The saved task differs from the first level, so the task expected after the load can only
	// come from the record.
	MainGame()->CreateDir("TASK")->AddKey("TASK", "LEVEL level02");
	const std::vector<uint8> lBytes = SaveBytes(m_pGame);

	// The engine's reader reads the record back.
	spCRegistry spSaved = ReadRegistry(lBytes);
	EXPECT_EQ(Text(spSaved->GetThisName()), "MAIN_GAME");
	EXPECT_EQ(Text(spSaved->GetValue("Time")), "09:05:02");
	EXPECT_EQ(Text(spSaved->GetValue("Date")), "07-03-2026");
	EXPECT_EQ(Text(spSaved->GetValue("Level")), "Level01");
	EXPECT_EQ(spSaved->GetValuei("ITEMS\\sword"), 1);
	// The save changed nothing of the running game.
	EXPECT_FALSE(MainGame()->FindChild("Time"));

	// A new game loads it: the progress, the start, the difficulty and the task.
	CRegistry* pMain = MainGame();
	// The progress is emptied first, so that whatever is found after the load was read from the
	// bytes.
	pMain->Clear();
	pMain->SetThisKey("MAIN_GAME", "");
	m_spRec->m_lRun.clear();
	LoadBytes(m_pGame, lBytes);
	// The whole tree is compared: after a load, "MAIN_GAME" also holds the Time, Date and Level
	// that the save had added to the record only.
	EXPECT_TRUE(*MainGame() == *spSaved);
	EXPECT_EQ(Text(m_pGame->m_StartPos), "gate");
	EXPECT_EQ(m_pGame->m_LoadedDifficulty, 3);
	// The difficulty is also copied from the progress to the game's own key.
	EXPECT_EQ(Game()->GetValuei("GAME_DIFFICULTY"), 3);
	EXPECT_EQ(Task(), "1 level02");
	EXPECT_EQ(m_pGame->m_iAnim1, 1);
	EXPECT_EQ(m_spRec->Named("setloadingtexture"), (std::vector<std::string>{"setloadingtexture Level02"}));
	// Keep world: the level is applied where it stands.
	EXPECT_TRUE(m_spGame->m_lChanges.empty());
}

TEST_F(Campaign, LoadOfAMissingLevelKeepsTheTask)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	ASSERT_EQ(m_pGame->InitNewGame(), 1);
	ASSERT_EQ(Task(), "1 level01");
	// The record is built by hand, as the mode would not save a task for a level that does not
	// exist.
	spCRegistry spRecord = new CRegistry_Dynamic;
	spRecord->SetThisKey("MAIN_GAME", "");
	spRecord->CreateDir("TASK")->AddKey("TASK", "LEVEL level09");
	TList_Vector<uint8> lBytes;
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		spRecord->Write(spFile);
		spFile->Close();
	}
	LoadBytes(m_pGame, std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len()));
	EXPECT_TRUE(m_Con.Has("ERROR: Couldn't find \"level09\""));
	// The unknown level is reported and the task from before the load stays, although the rest of
	// the record is taken over.
	EXPECT_EQ(Task(), "1 level01");
	// Without "STARTPOS" and "GAME_DIFFICULTY" the defaults apply.
	EXPECT_EQ(Text(m_pGame->m_StartPos), "start");
	EXPECT_EQ(m_pGame->m_LoadedDifficulty, 1);
}

// The record is cut at each length from 0 to one byte short of the whole. Each cut must throw
// before anything is applied, so a load has to read the full record first and only then change the
// game.
TEST_F(Campaign, EveryTruncatedRecordThrowsAndChangesNothing)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	m_pGame->m_MapName = "Level01";
	ASSERT_EQ(m_pGame->InitNewGame(), 1);
	MainGame()->AddKey("ITEMS\\potion", "3");
	// The saved task is level03 while level01 is running, so a task applied too early would show.
	MainGame()->CreateDir("TASK")->AddKey("TASK", "LEVEL level03");
	const std::vector<uint8> lBytes = SaveBytes(m_pGame);
	// Added after saving, so the running progress differs from the record and a partial takeover
	// cannot pass unnoticed.
	MainGame()->AddKey("MARK", "before");
	// A copy, not a second pointer to the same tree; otherwise the comparison in the loop would
	// hold whatever a load changed.
	const spCRegistry spBefore = MainGame()->Duplicate();
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		const std::vector<uint8> lCut(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n));
		EXPECT_THROW(LoadBytes(m_pGame, lCut), CCException) << n;
		ASSERT_TRUE(*MainGame() == *spBefore) << n;
		ASSERT_EQ(Task(), "1 level01") << n;
	}
	// The whole record still loads after all the failed attempts, and replaces the progress
	// including MARK.
	LoadBytes(m_pGame, lBytes);
	EXPECT_EQ(Task(), "1 level03");
	EXPECT_FALSE(MainGame()->FindChild("MARK"));
}

TEST_F(Campaign, LoadingPictureTakesTheMapAsText)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	// The map name holds quotes and a semicolon. Pasted into a console line, it would end the
	// first command and run "note" as a second one; the name has to arrive as one argument
	// instead.
	Level("level02")->SetKey("MAP", "Lev\"; note \"x");
	spCRegistry spRecord = new CRegistry_Dynamic;
	spRecord->SetThisKey("MAIN_GAME", "");
	spRecord->CreateDir("TASK")->AddKey("TASK", "LEVEL level02");
	TList_Vector<uint8> lBytes;
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		spRecord->Write(spFile);
		spFile->Close();
	}
	m_spRec->m_lRun.clear();
	LoadBytes(m_pGame, std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len()));
	EXPECT_EQ(m_spRec->Named("setloadingtexture"), (std::vector<std::string>{"setloadingtexture Lev\"; note \"x"}));
	EXPECT_TRUE(m_spRec->Named("note").empty());
	EXPECT_EQ(Task(), "1 level02");

	// A saved task never runs console commands, in either script form.
	for (const bool bChild : {false, true})
	{
		spCRegistry spScript = new CRegistry_Dynamic;
		spScript->SetThisKey("MAIN_GAME", "");
		CRegistry* pTask = spScript->CreateDir("TASK");
		if (bChild)
			pTask->CreateDir("TASK")->AddKey("SCRIPT", "note \"child\"");
		else
			pTask->AddKey("TASK", "SCRIPT note \"value\"");
		TList_Vector<uint8> lScript;
		{
			TPtr<CCFile> spFile = new CCFile;
			spFile->Open(lScript, FILEMODE_WRITE | FILEMODE_BINARY);
			spScript->Write(spFile);
			spFile->Close();
		}
		// Cleared in each round, so that the warning found below belongs to this form and not to
		// the one before.
		m_Con.m_lLines.clear();
		LoadBytes(m_pGame, std::vector<uint8>(lScript.GetBasePtr(), lScript.GetBasePtr() + lScript.Len()));
		EXPECT_TRUE(m_spRec->Named("note").empty()) << bChild;
		EXPECT_TRUE(m_Con.Has("WARNING: (CWObject_QuorvelGame::OnLoad) A saved script task is not run.")) << bChild;
		EXPECT_EQ(Task(), "1 level02") << bChild;
	}
}

TEST_F(Campaign, LevelStartSnapshotAndRestart)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	MainGame()->AddKey("ITEMS\\sword", "1");
	// The world start sets the map, the task and the start position, and copies the progress into
	// LEVEL_START.
	EXPECT_EQ(m_pGame->OnMessage(CWObject_Message(OBJMSG_QGAME_INITWORLD)), 1);
	EXPECT_EQ(Text(m_pGame->m_MapName), "Level01");
	EXPECT_EQ(Task(), "1 level01");
	EXPECT_EQ(Text(m_pGame->m_StartPos), "start");
	const CRegistry* pStart = MainGame()->FindChild("LEVEL_START");
	ASSERT_TRUE(pStart);
	EXPECT_EQ(pStart->GetValuei("ITEMS\\sword"), 1);
	EXPECT_EQ(Text(pStart->GetValue("STARTPOS")), "start");
	// The snapshot must not contain an older snapshot, or the progress would nest one level deeper
	// with each level.
	EXPECT_FALSE(pStart->FindChild("LEVEL_START"));
	EXPECT_FALSE(pStart->FindChild("MAIN_GAME"));

	// A restart returns "MAIN_GAME" to the snapshot and loads the level anew.
	MainGame()->SetKey("ITEMS\\sword", "0");
	MainGame()->AddKey("ITEMS\\bow", "1");
	// This value makes InitNewGame restart the current level; it is replaced once the restart is
	// under way.
	Server()->SetKey("GAMESTART_MAP_OVERRIDE", "restart_current");
	EXPECT_EQ(m_pGame->InitNewGame(), 1);
	EXPECT_EQ(Text(Server()->GetValue("GAMESTART_MAP_OVERRIDE")), "MAP_RESTARTED");
	EXPECT_EQ(MainGame()->GetValuei("ITEMS\\sword"), 1);
	EXPECT_FALSE(MainGame()->Find("ITEMS\\bow"));
	// The start position stays in the snapshot but is not brought back to the progress itself.
	EXPECT_FALSE(MainGame()->FindChild("STARTPOS"));
	ASSERT_TRUE(MainGame()->FindChild("LEVEL_START"));
	EXPECT_EQ(Text(MainGame()->GetValue("LEVEL_START\\STARTPOS")), "start");
	EXPECT_EQ(m_spGame->m_lChanges, (std::vector<std::string>{"Level01.xw 6"}));
}

// The second toggle comes after 30 ticks and starts the wait again: nothing happens in the 59
// ticks after it, and the 60th, 90 ticks after the first toggle, runs the restart.
TEST_F(Campaign, OmbrelChoiceRestartsSixtyTicksAfterTheLastToggle)
{
	S()->AddClient(0);
	ASSERT_TRUE(Create());
	CQuorvelChar* pChar = AddClientEntry();
	CCmd Cmd;
	Cmd.m_Cmd = QGAME_CMD_TOGGLEOMBREL;
	Cmd.m_Size = 0;
	m_spRec->m_lRun.clear();
	ASSERT_TRUE(m_pGame->OnClientCommand(pChar, Cmd));
	EXPECT_TRUE(m_pGame->m_bPlayAsOmbrel);
	for (int i = 0; i < 30; i++)
		Tick();
	ASSERT_TRUE(m_pGame->OnClientCommand(pChar, Cmd));
	EXPECT_FALSE(m_pGame->m_bPlayAsOmbrel);
	// Each toggle shows its own message at once. The escape \xA7 ends before the L, which is not a
	// hex digit.
	EXPECT_EQ(m_spRec->m_lRun, (std::vector<std::string>{"openmessagewnd \xA7LPLAY_AS_OMBREL,256,5.0",
									"openmessagewnd \xA7LBACK_TO_NORMAL,256,5.0"}));
	for (int i = 0; i < 59; i++)
		Tick();
	EXPECT_TRUE(m_spRec->Named("restartlevel").empty());
	Tick();
	EXPECT_EQ(m_spRec->Named("restartlevel"), (std::vector<std::string>{"restartlevel 0"}));
	// The restart is run once; further ticks must not repeat it.
	for (int i = 0; i < 100; i++)
		Tick();
	EXPECT_EQ(m_spRec->Named("restartlevel").size(), 1u);
}

namespace
{
// A core system whose options file lies in a folder of the test.
class COptionsSystem : public CSystemCore
{
public:
	explicit COptionsSystem(const std::string& _File)
	{
		// The registry and its ENV folder are made here because the Create below does nothing.
		m_spRegistry = new CRegistry_Dynamic;
		m_spRegistry->CreateDir("ENV");
		m_OptionsFile = _File.c_str();
	}
	using CSystemCore::Create;
	// The window and platform calls are empty, so the system works without a window.
	void Create(void*, void*, char*, int, const char*) override {}
	void Win32_CreateInfo() override {}
	void* Win32_GethWnd(int) override { return nullptr; }
	void* Win32_GethInstance() override { return nullptr; }
	void* Win32_GethAppIcon() override { return nullptr; }
};

// Registers the system as "SYSTEM" for the scope in place of what was there.
class CSystemSwap
{
	// Holds the earlier system for the length of the scope, so that it can be registered again
	// afterwards.
	TPtr<CReferenceCount> m_spPrevious;
	TPtr<CReferenceCount> m_spSystem;

public:
	// Takes a reference to the system, so the object lives at least as long as its registration.
	explicit CSystemSwap(CSystemCore* _pSystem) : m_spSystem(_pSystem)
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		m_spPrevious = pObjMgr->GetRegisteredObject("SYSTEM");
		// The earlier object leaves the name before the new one takes it.
		if (m_spPrevious)
			pObjMgr->UnregisterObject(m_spPrevious, "SYSTEM");
		pObjMgr->RegisterObject(m_spSystem, "SYSTEM");
	}
	// Being a destructor, this also restores the earlier system when a failed ASSERT leaves the
	// test early.
	~CSystemSwap()
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		pObjMgr->UnregisterObject(m_spSystem, "SYSTEM");
		if (m_spPrevious)
			pObjMgr->RegisterObject(m_spPrevious, "SYSTEM");
	}
};
} // namespace

TEST_F(Campaign, UnlocksRewriteTheOptionsFileThroughATemporaryFile)
{
	const std::string File = m_Temp.m_Path + "/Options.cfg";
	{
		// The inner scope closes the file, so its line is on disk before ReadOptions runs.
		std::ofstream Old(File);
		Old << "OLDKEY=1\n";
	}
	TPtr<COptionsSystem> spSystem = new COptionsSystem(File);
	ASSERT_EQ(spSystem->ReadOptions(), 1);
	// The swap comes before the mode is created, so the mode meets this system and its options
	// under the name "SYSTEM".
	CSystemSwap Swap(spSystem);
	ASSERT_TRUE(Create());
	CRegistry* pOptions = spSystem->GetOptions(false);
	ASSERT_TRUE(pOptions);
	pOptions->SetKey("UNLOCKED", ",a");
	// Deleted in memory only; it must be gone from the file too, which shows that the file is
	// rewritten and not added to.
	pOptions->DeleteKey("OLDKEY");
	// "a" is already unlocked and "q" is new, so the list ",a" becomes ",a,q".
	m_pGame->m_PendingUnlocks = ",q,a";
	m_pGame->MergeUnlocks();

	// The temporary file must not be left behind after a successful write.
	EXPECT_FALSE(std::filesystem::exists(File + ".tmp"));
	// A fresh system reads the file back.
	TPtr<COptionsSystem> spReader = new COptionsSystem(File);
	ASSERT_EQ(spReader->ReadOptions(), 1);
	const CRegistry* pRead = spReader->GetOptions(false);
	ASSERT_TRUE(pRead);
	EXPECT_EQ(Text(pRead->GetValue("UNLOCKED")), ",a,q");
	EXPECT_FALSE(pRead->FindChild("OLDKEY"));

	// A folder in the way of the temporary file: the write fails, the old file stays.
	std::filesystem::create_directory(File + ".tmp");
	// With something inside it, the folder cannot be removed by a plain delete, so the temporary
	// file cannot be made.
	std::filesystem::create_directory(File + ".tmp/x");
	m_pGame->m_PendingUnlocks = ",r";
	m_pGame->MergeUnlocks();
	TPtr<COptionsSystem> spReader2 = new COptionsSystem(File);
	ASSERT_EQ(spReader2->ReadOptions(), 1);
	// "r" did not reach the file, and the list from the last successful write is still whole.
	EXPECT_EQ(Text(spReader2->GetOptions(false)->GetValue("UNLOCKED")), ",a,q");
}
