// The campaign's progress: "MAIN_GAME" rebuilt from the players, the level-start
// snapshot a restart returns to, save games and checkpoints, and the campaign's record
// in a save stream (written and read as a registry).
#include "WObj_GameCampaign.h"

#include "WObj_Char.h"
#include "Wrpg/WRPGChar_Player.h"

#include "Server/WServer.h"
#include "Server/WServer_Core.h"

#include "MFile.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstring>
#include <ctime>

namespace
{
CWObject_QuorvelGame::CWallTime LocalWallTime()
{
	// localtime_r fills the caller's own buffer, so no static std::tm is shared between callers as
	// it would be with localtime.
	const std::time_t Now = std::time(nullptr);
	std::tm Local{};
	localtime_r(&Now, &Local);
	// std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1; the day
	// and time fields need no shift.
	return {Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec};
}

// Null selects the machine's local clock. The pointer lives at file scope, so one clock serves all
// campaign objects at once.
CWObject_QuorvelGame::PFN_WALLCLOCK g_pfnWallClock = nullptr;

// Whether a key's name is exactly _pName (letter case counts).
bool IsNamed(const CRegistry* _pKey, const char* _pName)
{
	const CStr Name = _pKey->GetThisName();
	return strcmp(Name.Str() ? Name.Str() : "", _pName) == 0;
}

// A copy of _pNode without its children named _pName (at the top level).
spCRegistry CopyWithout(const CRegistry* _pNode, const char* _pName, const char* _pName2 = nullptr)
{
	spCRegistry spCopy = _pNode->Duplicate();
	// Runs from the last child down: deleting child i shifts only those behind it, which were
	// already looked at. Duplicates of a name all go, and letter case is ignored here, unlike in
	// IsNamed.
	for (int i = spCopy->GetNumChildren() - 1; i >= 0; i--)
	{
		const CStr Name = spCopy->GetChild(i)->GetThisName();
		if (Name.CompareNoCase(_pName) == 0 || (_pName2 && Name.CompareNoCase(_pName2) == 0))
			spCopy->DeleteKey(i);
	}
	return spCopy;
}
} // namespace

void CWObject_QuorvelGame::SetWallClock(PFN_WALLCLOCK _pfnClock) { g_pfnWallClock = _pfnClock; }

CWObject_QuorvelGame::CWallTime CWObject_QuorvelGame::GetWallTime()
{
	return g_pfnWallClock ? g_pfnWallClock() : LocalWallTime();
}

// ---------------------------------------------------------------------------------
// The progress record
// ---------------------------------------------------------------------------------
void CWObject_QuorvelGame::TakeLevelStartSnapshot()
{
	CRegistry* pMain = GetMainGame();
	if (!pMain)
	{
		ConsoleWrite("Couldn't find the current game key");
		return;
	}
	// The "LEVEL_START" key must already exist, since it is overwritten in place below and not
	// created here.
	CRegistry* pStart = pMain->FindChild("LEVEL_START");
	if (!pStart)
	{
		ConsoleWrite("Couldn't find the level start key");
		return;
	}
	// Leaving the old "LEVEL_START" out keeps snapshots from nesting; otherwise each new one would
	// carry the one before it and the record would grow level by level.
	spCRegistry spSnapshot = CopyWithout(pMain, "MAIN_GAME", "LEVEL_START");
	spSnapshot->SetThisKey("LEVEL_START", "");
	spSnapshot->SetKey("STARTPOS", m_StartPos);
	*pStart = *spSnapshot;
}

// Rebuilds "MAIN_GAME" from nothing. What must survive, the difficulty and the level-start
// snapshot, is taken out before Clear and added back afterwards. Other keys, "STARTPOS" among
// them, are lost, so a caller that needs them sets them after this call.
void CWObject_QuorvelGame::StoreLevelState(bool _bKeepStats, bool _bKeepInventory, const CRegistry* _pExit)
{
	CRegistry* pMain = GetMainGame();
	if (!pMain)
	{
		ConsoleWrite("Couldn't find the current game key");
		return;
	}
	const int Difficulty = GetDifficulty();
	spCRegistry spSnapshot;
	// A copy, because Clear below destroys the node pStart points to.
	if (const CRegistry* pStart = pMain->FindChild("LEVEL_START"))
		spSnapshot = CopyWithout(pStart, "LEVEL_START");
	else
		ConsoleWrite("Couldn't find the level start key");
	// The exit key may live in the task's node, never in "MAIN_GAME"; still, a copy
	// keeps it valid whatever the players' records hold.
	const spCRegistry spExit = _pExit ? _pExit->Duplicate() : spCRegistry();

	pMain->Clear();
	pMain->SetThisKey("MAIN_GAME", "");
	SavePlayers(pMain, _bKeepStats, _bKeepInventory, spExit);
	if (spSnapshot)
		pMain->AddReg(spSnapshot);
	spCRegistry spDifficulty = new CRegistry_Dynamic;
	spDifficulty->SetThisKey("GAME_DIFFICULTY", CStr("%d", Difficulty));
	pMain->AddReg(spDifficulty);
}

// Appends "TASK", "ITEMS" and "SKILLS" for each player character, plus "CHAR" if stats are kept.
// The records go straight into _pNode in the order of m_Chars, with no node per player around
// them.
void CWObject_QuorvelGame::SavePlayers(CRegistry* _pNode, bool _bKeepStats, bool _bKeepInventory,
	const CRegistry* _pExit)
{
	if (!_pNode)
		return;
	for (const TPtr<CQuorvelChar>& spChar : m_Chars)
	{
		// The cast gives null for a character without a player's RPG object, so those are skipped
		// along with non-players.
		CRPG_Object_Char_Player* pPlayer = dynamic_cast<CRPG_Object_Char_Player*>(GetCharRPG(spChar));
		if (!pPlayer || !pPlayer->IsPlayer())
			continue;
		spCRegistry spTask = new CRegistry_Dynamic;
		spTask->SetThisKey("TASK", "");
		// With several "TASK" children in the exit key the last one wins, as the loop does not
		// stop at a match.
		const CRegistry* pExitTask = nullptr;
		if (_pExit)
			for (int i = 0; i < _pExit->GetNumChildren(); i++)
				if (IsNamed(_pExit->GetChild(i), "TASK"))
					pExitTask = _pExit->GetChild(i);
		if (pExitTask)
			spTask->AddKey(pExitTask);
		else
		{
			// Without an exit task the player stays in the current level: a level node named
			// "prison" gives "level prison", the form ParseTaskKey splits at the blank. On a map
			// outside the level list the name is empty.
			const CRegistry* pLevel = FindLevelByMap(m_MapName);
			spTask->AddKey("TASK", CStr("level ") + (pLevel ? pLevel->GetThisName() : CStr()));
		}
		_pNode->AddReg(spTask);

		spCRegistry spItems = new CRegistry_Dynamic;
		spItems->SetThisKey("ITEMS", "");
		// The "ITEMS" key is added even when the inventory is dropped; it is then just empty.
		if (_bKeepInventory)
			pPlayer->WriteItems(spItems);
		_pNode->AddReg(spItems);

		spCRegistry spSkills = new CRegistry_Dynamic;
		spSkills->SetThisKey("SKILLS", "");
		pPlayer->WriteSkillLevels(spSkills);
		_pNode->AddReg(spSkills);

		if (_bKeepStats)
		{
			spCRegistry spStats = new CRegistry_Dynamic;
			spStats->SetThisKey("CHAR", "");
			pPlayer->WriteStats(spStats);
			pPlayer->WriteHealthMana(spStats);
			_pNode->AddReg(spStats);
		}
	}
}

// ---------------------------------------------------------------------------------
// Saves and checkpoints
// ---------------------------------------------------------------------------------
int CWObject_QuorvelGame::SaveGame(const CStr& _Name)
{
	// The refusals return 1 just as a finished save does, so the result does not tell a caller
	// whether a save was written.
	if (_Name.Len() == 0)
		return 1;
	if (m_GameReg && m_GameReg->GetValuei("DISABLESAVE", 0) == 1)
		return 1;
	// Difficulty 4 rules out saving altogether; SaveCheckpoint already refuses from 2 upwards.
	if (GetDifficulty() == 4)
		return 1;
	ConExecute(CStr("releaseall;pauseai 1; cg_dialog \"MSG_SAVING\""));
	MergeUnlocks();
	if (CWorld_ServerCore* pCore = ServerCore())
		pCore->World_Save(_Name);
	return 1;
}

void CWObject_QuorvelGame::SaveCheckpoint(const CStr& _Name, int _Number)
{
	if (GetDifficulty() >= 2)
	{
		ConExecute(CStr("releaseall; cg_dialog \"MSG_SAVINGNOTALLOWED\""));
		return;
	}
	// Set before the save is attempted, so the new start position holds even if SaveGame then
	// refuses.
	m_StartPos = _Name;
	StoreLevelState(true, true, nullptr);
	// Has to follow StoreLevelState, whose Clear would wipe the key again.
	if (CRegistry* pMain = GetMainGame())
		pMain->SetKey("STARTPOS", _Name);

	const CRegistry* pLevel = FindLevelByMap(m_MapName);
	CStr SaveName = LocalizedText(pLevel ? pLevel->GetValue("savename", CStr()) : CStr());
	// The number shapes the name: 0 gives the level's save name alone, 1 adds "-" and the
	// localized checkpoint word, and 3 adds that and " 3".
	if (_Number >= 1)
		SaveName = SaveName + "-" + LocalizedText(CStr("\xA7LSAVENAME_CHECKPOINT"));
	if (_Number >= 2)
		SaveName = SaveName + CStr(" %d", _Number);
	SaveGame(SaveName);
}

// ---------------------------------------------------------------------------------
// The save stream
// ---------------------------------------------------------------------------------
void CWObject_QuorvelGame::OnSave(CCFile* _pFile, CMapData*, int)
{
	const CRegistry* pMain = GetMainGame();
	// The time, date and level keys go into a copy, so the live record never holds them. Without a
	// live record an empty one is written, which keeps a registry in the stream for OnLoad to
	// read.
	spCRegistry spCopy = pMain ? pMain->Duplicate() : spCRegistry(new CRegistry_Dynamic);
	spCopy->SetThisKey("MAIN_GAME", "");
	const CWallTime Now = GetWallTime();
	// "%.2d" pads with zeros: 9:05:03 becomes "09:05:03". The date is written day first.
	spCopy->SetKey("Time", CStr("%.2d:%.2d:%.2d", Now.m_Hour, Now.m_Minute, Now.m_Second));
	spCopy->SetKey("Date", CStr("%.2d-%.2d-%.4d", Now.m_Day, Now.m_Month, Now.m_Year));
	if (const CRegistry* pLevel = FindLevelByMap(m_MapName))
		spCopy->SetKey("Level", pLevel->GetValue("MAP", CStr("default")));
	spCopy->Write(_pFile);
}

void CWObject_QuorvelGame::OnLoad(CCFile* _pFile, CMapData*, int)
{
	// The whole record is read before anything changes: a stream that ends early or
	// holds no registry throws here, and "MAIN_GAME" and the task stay as they were.
	spCRegistry spLoaded = new CRegistry_Dynamic;
	spLoaded->Read(_pFile);

	m_GameReg = m_GameReg ? m_GameReg : (m_pWServer ? m_pWServer->Registry_GetGame() : nullptr);
	if (!m_GameReg)
		return;
	// The name is forced, whatever the stream called its root, because GetMainGame looks the
	// record up again just below.
	spLoaded->SetThisKey("MAIN_GAME", spLoaded->GetThisValue());
	m_GameReg->SetKey(spLoaded);
	const CRegistry* pMain = GetMainGame();
	m_StartPos = pMain->GetValue("STARTPOS", CStr("start"));
	m_LoadedDifficulty = pMain->GetValuei("GAME_DIFFICULTY", 1);
	// The difficulty is also copied out of "MAIN_GAME" to the top of the game registry; a record
	// without one counts as 1.
	m_GameReg->SetKeyi("GAME_DIFFICULTY", m_LoadedDifficulty);

	const CRegistry* pTask = pMain->FindChild("TASK");
	if (!pTask || pTask->GetNumChildren() == 0)
		return;
	CRegistry* pTaskKey = const_cast<CRegistry*>(pTask->GetChild(0));
	// A save can be loaded before InitNewGame has run, and FindTaskNode needs these lists.
	if (!m_Levels && !m_Briefings && !m_Cutscenes && !m_Videos)
		TakeGameFlow();
	// False keeps ParseTaskKey from running a "script ..." value while it is only being parsed.
	const CParsedTask Task = ParseTaskKey(pTaskKey, false);
	// Both tests are needed: a child named "SCRIPT" yields TASK_SCRIPT, while a value starting
	// with "script" sets only m_Kind.
	if (Task.m_Type == TASK_SCRIPT || Task.m_Kind.CompareNoCase("SCRIPT") == 0)
	{
		// A save game is outside data: it never names console commands to run.
		ConsoleWrite("WARNING: (CWObject_QuorvelGame::OnLoad) A saved script task is not run.");
		return;
	}
	CRegistry* pNode = FindTaskNode(Task, pTaskKey);
	if (!pNode)
	{
		ConsoleWrite(CStr("ERROR: Couldn't find \"%s\"", Task.m_Name.Str() ? Task.m_Name.Str() : ""));
		return;
	}
	if (Task.m_Type == TASK_LEVEL)
		ConExecute(CStr("setloadingtexture ") +
			CWObject_Character::Char_QuoteConsoleText(pNode->GetValue("MAP", CStr("default"))));
	m_iAnim1 = 1;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	m_Task.m_Type = Task.m_Type;
	m_Task.m_spNode = pNode;
	// With _bKeepWorld true a level task applies its settings and stops before the world change.
	m_Task.Execute(true, false, m_bPlayAsOmbrel);
}
