// Feeds arbitrary bytes to the campaign's load (CWObject_QuorvelGame::OnLoad) on a world
// server whose "GAMEFLOW" holds two levels, a briefing, a video and a cutscene. Any
// fault must be a CCException, after which "MAIN_GAME" and the current task are as they
// were. A record that loads is saved again, and that save must load.
#include "FuzzWorldData.h"

#include "MFile.h"
#include "Misc/MRegistry.h"
#include "WObj_Game/WObj_GameCampaign.h"
#include "WServer_Core.h"

#include <cstring>
#include <vector>

namespace
{
const char g_Server[] = R"(
*GAMEFLOW
{
	*LEVELS
	{
		*level01
		{
			*MAP "Level01"
			*EXIT
			{
				*TASK "LEVEL level02"
			}
		}
		*level02
		{
			*MAP "Level02"
		}
	}
	*BRIEFINGS
	{
		*brief01
		{
			*WINDOW "briefing_one"
		}
	}
	*FMV
	{
		*intro
		{
			*VIDEO "intro"
		}
	}
	*CUTSCENES
	{
		*cut01
		{
			*MAP "Level01"
		}
	}
	*GAME_START
	{
		*LEVEL "level01"
	}
}
)";

CWObject_QuorvelGame* FuzzGame()
{
	static TPtr<CWorld_ServerCore> s_spServer;
	static CWObject_QuorvelGame* s_pGame = nullptr;
	if (!s_spServer)
	{
		CWorldDataCore* pWData = Fuzz_WorldData();
		if (!pWData)
			return nullptr;
		spCRegistry spGame = new CRegistry_Dynamic;
		spCRegistry spServer = new CRegistry_Dynamic;
		spServer->XRG_Parse(g_Server, g_Server, int(sizeof(g_Server) - 1), CStr());
		spServer->RenameThisKey("SERVER");
		spGame->AddReg(spServer);
		TPtr<CWorld_ServerCore> spWServer = new CWorld_ServerCore;
		spWServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, spGame, pWData);
		spWServer->World_InitObjects(64);
		spWServer->m_WorldName = "Level01";
		CMat4Dfp32 Mat;
		Mat.Unit();
		const int iObj = spWServer->Object_Create_3("QuorvelGame", Mat);
		s_pGame = dynamic_cast<CWObject_QuorvelGame*>(spWServer->Object_Get(iObj));
		if (!s_pGame)
			return nullptr;
		s_pGame->OnFinishEvalKeys();
		s_pGame->m_MapName = "Level01";
		s_spServer = spWServer;
	}
	return s_pGame;
}

void Load(CWObject_QuorvelGame* _pGame, const uint8_t* _pData, size_t _Size)
{
	std::vector<uint8_t> Copy(_pData, _pData + _Size);
	Copy.reserve(Copy.size() + 1);
	CCFile File;
	File.Open(Copy.data(), int(_Size), int(_Size));
	_pGame->OnLoad(&File, nullptr, 0);
}

std::vector<uint8_t> Save(CWObject_QuorvelGame* _pGame)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	_pGame->OnSave(&File, nullptr, 0);
	File.Close();
	return std::vector<uint8_t>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 16))
		return 0;
	CWObject_QuorvelGame* pGame = FuzzGame();
	if (!pGame || !pGame->m_GameReg)
		return 0;
	const CRegistry* pMain = pGame->m_GameReg->FindChild("MAIN_GAME");
	const spCRegistry spBefore = pMain ? pMain->Duplicate() : spCRegistry();
	const int TaskType = pGame->m_Task.m_Type;
	const CRegistry* pTaskNode = pGame->m_Task.m_spNode;
	try
	{
		Load(pGame, _pData, _Size);
	}
	catch (CCException&)
	{
		// A refused record changes nothing.
		pMain = pGame->m_GameReg->FindChild("MAIN_GAME");
		if (!pMain != !spBefore || (pMain && !(*pMain == *spBefore)))
			__builtin_trap();
		if (pGame->m_Task.m_Type != TaskType || pGame->m_Task.m_spNode.Get() != pTaskNode)
			__builtin_trap();
		return 0;
	}
	// What loaded is saved again, and that save loads.
	const std::vector<uint8_t> Again = Save(pGame);
	try
	{
		Load(pGame, Again.data(), Again.size());
	}
	catch (CCException&)
	{
		__builtin_trap();
	}
	return 0;
}
