// Leaving a campaign level: the "EXIT" key's inventory and statistics choices, the
// unlocked game progress and characters, skills granted by the exit, and the choice
// of the next task.
#include "WObj_GameCampaign.h"

#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGSkill.h"

#include "Server/WServer.h"

#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The comma-separated names of a list, empty pieces left out.
std::vector<std::string> SplitNames(const CStr& _List)
{
	// Cuts at each comma and keeps only pieces with text: ",A,,B" gives "A" and "B". The pending
	// list begins with a comma when it grows from empty, so this dropping of empty pieces is
	// needed. Spaces are kept as part of a name.
	std::vector<std::string> lNames;
	const std::string Text(_List.Str() ? _List.Str() : "");
	size_t Start = 0;
	while (Start <= Text.size())
	{
		const size_t Comma = Text.find(',', Start);
		const std::string Piece = Text.substr(Start, (Comma == std::string::npos) ? std::string::npos : Comma - Start);
		if (!Piece.empty())
			lNames.push_back(Piece);
		if (Comma == std::string::npos)
			break;
		Start = Comma + 1;
	}
	return lNames;
}
} // namespace

// Applies the exit's choices, stores the players' state and points m_Task at what follows, but
// does not execute it; OnRefresh does that after the fade.
int CWObject_QuorvelGame::OnLevelExit()
{
	if (m_iAnim1 == 0)
	{
		QuitToMenu();
		return 0;
	}
	// Once an exit has succeeded, further ones are ignored until the next level's start clears the
	// flag, so unlocks and skills are not applied twice.
	if (m_bExiting)
		return 0;
	const CRegistry* pExit = m_Task.m_spNode ? m_Task.m_spNode->FindChild("EXIT") : nullptr;
	if (!pExit)
	{
		ConsoleWrite("FATAL ERROR: No Exit key was found");
		QuitToMenu();
		return 0;
	}

	// Read before SetGameState overwrites it; the end of the method needs it to decide on a save.
	const int PreviousState = m_GameState;
	SetGameState(QGAME_STATE_LEVELENDED);
	SetScreenFade(CPixel32(0xFF000000u), 1.0f, 0);
	m_StartPos = CStr();

	bool bKeepInventory = false;
	bool bKeepStats = false;
	CParsedTask Next;
	CRegistry* pNextKey = nullptr;
	// The children take effect in registry order, and with more than one "TASK" the last one
	// decides.
	for (int i = 0; i < pExit->GetNumChildren(); i++)
	{
		const CRegistry* pChild = pExit->GetChild(i);
		const CStr Name = pChild->GetThisName();
		const char* pName = Name.Str() ? Name.Str() : "";
		if (strcmp(pName, "KEEPINVENTORY") == 0)
			bKeepInventory = pChild->GetThisValuei() != 0;
		else if (strcmp(pName, "KEEPSTATS") == 0)
			bKeepStats = pChild->GetThisValuei() != 0;
		else if (strcmp(pName, "UNLOCK_GAME") == 0)
		{
			if (CRegistry* pOptions = SystemOptions())
			{
				// Progress never goes down: 10 stored and 7 unlocked stays 10. On difficulty 3 a
				// result of 25 becomes 26.
				int Progress = std::max(pOptions->GetValuei("PROGRESS", 0), int(pChild->GetThisValuei()));
				if (Progress == 25 && GetDifficulty() == 3)
					Progress = 26;
				pOptions->SetKeyi("PROGRESS", Progress);
			}
		}
		else if (strcmp(pName, "UNLOCK_CHAR") == 0)
			m_PendingUnlocks = m_PendingUnlocks + "," + pChild->GetThisValue();
		else if (strcmp(pName, "UNLOCK_CHAR_HARDONLY") == 0)
		{
			if (GetDifficulty() >= 2)
				m_PendingUnlocks = m_PendingUnlocks + "," + pChild->GetThisValue();
		}
		else if (strcmp(pName, "SKILL") == 0)
			ApplySkill(pChild->GetThisValue());
		else if (strcmp(pName, "TASK") == 0)
		{
			Next = ParseTaskKey(pChild);
			pNextKey = const_cast<CRegistry*>(pChild);
		}
	}

	// The exit key is held: storing the state must not release the level's node.
	const spCRegistry spHold = m_Task.m_spNode;
	// Comes after the loop because it needs both keep choices, and because skills granted by this
	// exit must already be on the characters when their state is stored.
	StoreLevelState(bKeepStats, bKeepInventory, pExit);

	CRegistry* pNode = FindTaskNode(Next, pNextKey);
	if (!pNode)
	{
		ConsoleWrite(CStr("ERROR: Couldn't find \"%s\"", Next.m_Name.Str() ? Next.m_Name.Str() : ""));
		return 0;
	}
	m_Task.m_spNode = pNode;
	m_Task.m_Type = Next.m_Type;
	if (CRegistry* pServer = ServerReg())
		pServer->SetKey("GAMESTART_MAP_OVERRIDE", "NEW_MAP");
	m_bExiting = true;
	// Only an exit from running play asks for a save, which OnRefresh then makes.
	if (PreviousState == QGAME_STATE_GAMEON)
		m_bSaveRequested = true;
	return 1;
}

void CWObject_QuorvelGame::MergeUnlocks()
{
	CRegistry* pOptions = SystemOptions();
	if (!pOptions)
		return;
	CStr Unlocked = pOptions->GetValue("UNLOCKED", CStr());
	for (const std::string& Name : SplitNames(m_PendingUnlocks))
	{
		// The list is split again for each name, so a name pending twice is added once. With "A,B"
		// stored and ",B,C,C" pending, the result is "A,B,C". Names are compared with their letter
		// case.
		const std::vector<std::string> lHave = SplitNames(Unlocked);
		if (std::find(lHave.begin(), lHave.end(), Name) == lHave.end())
			Unlocked = Unlocked + "," + Name.c_str();
	}
	pOptions->SetKey("UNLOCKED", Unlocked);
	m_PendingUnlocks = CStr();
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	if (CSystem* pSystem = dynamic_cast<CSystem*>(spObj.Get()))
	{
		try
		{
			pSystem->WriteOptions();
		}
		catch (CCException& _Ex)
		{
			// The options stay in memory and are written with the next change.
			ConsoleWrite(CStr("ERROR: (CWObject_QuorvelGame::MergeUnlocks) %s", _Ex.GetMessage()));
		}
	}
}

void CWObject_QuorvelGame::ApplySkill(const CStr& _Text)
{
	const char* pText = _Text.Str() ? _Text.Str() : "";
	const char* pComma = strchr(pText, ',');
	const CStr Name = pComma ? CStr(std::string(pText, size_t(pComma - pText)).c_str()) : CStr(pText);
	// A missing comma counts as level 0 and is raised to 1: "X" and "X,0" both give 1, "X,3" gives
	// 3.
	const int Level = std::max(1, pComma ? CStr(pComma + 1).Val_int() : 0);
	// Characters without an RPG object and those that are not players are passed over.
	for (const TPtr<CQuorvelChar>& spChar : m_Chars)
		if (CRPG_Object_Char* pRPG = GetCharRPG(spChar))
			if (pRPG->IsPlayer())
				pRPG->SetSkillLevel(Name.Str(), Level);
}
