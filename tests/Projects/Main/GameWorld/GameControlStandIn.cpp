#include "GameControlStandIn.h"

#include "MFile.h"

#include <fstream>
#include <iterator>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_QuorvelGame, CWObject_Game);

std::string CWObject_QuorvelGame::ms_SaveLevel;
std::string CWObject_QuorvelGame::ms_LoadedLevel;
int CWObject_QuorvelGame::ms_nLoads = 0;
bool CWObject_QuorvelGame::ms_bThrowOnLoad = false;
bool CWObject_QuorvelGame::ms_bThrowOnSave = false;
mint CWObject_QuorvelGame::ms_Answer323 = 1;
std::vector<int> CWObject_QuorvelGame::ms_lMessages;
std::vector<int> CWObject_QuorvelGame::ms_lParams;

void CWObject_QuorvelGame::Reset()
{
	ms_SaveLevel = "level01";
	ms_LoadedLevel.clear();
	ms_nLoads = 0;
	ms_bThrowOnLoad = false;
	ms_bThrowOnSave = false;
	ms_Answer323 = 1;
	ms_lMessages.clear();
	ms_lParams.clear();
}

void CWObject_QuorvelGame::OnSave(CCFile* _pFile, CMapData*, int)
{
	if (ms_bThrowOnSave)
		throw CCException(nullptr, "OnSave", "test", "The game object cannot save.", 0);
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->SetKey("LEVEL", ms_SaveLevel.c_str());
	spReg->Write(_pFile);
}

void CWObject_QuorvelGame::OnLoad(CCFile* _pFile, CMapData*, int)
{
	ms_nLoads++;
	if (ms_bThrowOnLoad)
		throw CCException(nullptr, "OnLoad", "test", "The game object cannot load.", 0);
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->Read(_pFile);
	const CStr Level = spReg->GetValue("LEVEL");
	ms_LoadedLevel = Level.Str() ? Level.Str() : "";
}

mint CWObject_QuorvelGame::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case 20:
	case 308:
	case 329:
		ms_lMessages.push_back(_Msg.m_Msg);
		ms_lParams.push_back(int(_Msg.m_Param0));
		return 1;
	case 323:
		ms_lMessages.push_back(_Msg.m_Msg);
		ms_lParams.push_back(int(_Msg.m_Param0));
		return ms_Answer323;
	default: return CWObject_Game::OnMessage(_Msg);
	}
}

namespace NGameTest
{
CProfileSystemScope::CProfileSystemScope()
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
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
	pObjMgr->UnregisterObject(m_spSystem, "SYSTEM");
	if (m_spPrevious)
		pObjMgr->RegisterObject(m_spPrevious, "SYSTEM");
}

std::vector<uint8> LevelPayload(const char* _pLevel)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->SetKey("LEVEL", _pLevel);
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
