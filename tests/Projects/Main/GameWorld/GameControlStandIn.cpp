/*
 * Supplies campaign saves with a known time and level, and a temporary "SYSTEM" object that tests
 * can inspect. FixCampaignClock comes before the save, since LevelPayload spells out the same
 * moment and a save is compared with it byte for byte. SetSaveLevel and LoadedLevel write and read
 * the same registry path, one before a save and the other after a load.
 */
#include "GameControlStandIn.h"

#include "MFile.h"

#include <fstream>
#include <iterator>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestFailingSave, CWObject_Game);

void CWObject_TestFailingSave::OnSave(CCFile*, CMapData*, int)
{
	throw CCException(nullptr, "OnSave", "test", "The game object cannot save.", 0);
}

namespace
{
CWObject_QuorvelGame::CWallTime NoonOfNewYear() { return {2026, 1, 1, 12, 0, 0}; }
} // namespace

namespace NGameTest
{
void FixCampaignClock() { CWObject_QuorvelGame::SetWallClock(&NoonOfNewYear); }

void SetSaveLevel(CRegistry* _pGameReg, const char* _pLevel)
{
	// A new key is built rather than editing the old one, so progress left by an earlier load
	// cannot add to the save.
	spCRegistry spMain = new CRegistry_Dynamic;
	spMain->SetThisKey("MAIN_GAME", "");
	spMain->AddKey("LEVEL", _pLevel);
	_pGameReg->SetKey(spMain);
}

std::string LoadedLevel(CRegistry* _pGameReg)
{
	const CRegistry* pLevel = _pGameReg ? _pGameReg->Find("MAIN_GAME\\LEVEL") : nullptr;
	// The copy may hold a null text, so a missing key and an empty value both come back as "".
	const CStr Level = pLevel ? pLevel->GetThisValue() : CStr();
	return Level.Str() ? Level.Str() : "";
}

CProfileSystemScope::CProfileSystemScope()
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// The reference taken here keeps the earlier system alive while it is unregistered.
	m_spPrevious = pObjMgr->GetRegisteredObject("SYSTEM");
	if (m_spPrevious)
		pObjMgr->UnregisterObject(m_spPrevious, "SYSTEM");
	m_pSystem = new CProfileSystem;
	m_spSystem = m_pSystem;
	m_pPads = new CPadRecorder;
	m_pSystem->m_spInput = m_pPads;
	pObjMgr->RegisterObject(m_spSystem, "SYSTEM");
}

CProfileSystemScope::~CProfileSystemScope()
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// The name is freed before the earlier system takes it back.
	pObjMgr->UnregisterObject(m_spSystem, "SYSTEM");
	if (m_spPrevious)
		pObjMgr->RegisterObject(m_spPrevious, "SYSTEM");
}

std::vector<uint8> LevelPayload(const char* _pLevel)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->SetThisKey("MAIN_GAME", "");
	// Time and Date repeat NoonOfNewYear, so a change to either place needs the other.
	spReg->SetKey("LEVEL", _pLevel);
	spReg->SetKey("Time", "12:00:00");
	spReg->SetKey("Date", "01-01-2026");
	TList_Vector<uint8> lBytes;
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		spReg->Write(spFile);
		spFile->Close();
	}
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

std::vector<uint8> ReadBytes(const std::string& _Path)
{
	std::ifstream File(_Path, std::ios::binary);
	return std::vector<uint8>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}
} // namespace NGameTest
