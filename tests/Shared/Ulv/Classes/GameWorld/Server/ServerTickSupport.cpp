/*
 * Tick probes count refreshes per object index and add their messages and spawn notices to the
 * same event list the server probes use, so one list gives the order of both. The fixture extends
 * the basic one: the base setup makes the registry and world data, and a second server is then
 * created over them, so two servers live side by side during a test. Free functions build entity
 * registries and write small compiled worlds holding them.
 */
#include "ServerTickSupport.h"

#include "Misc/MRegistry.h"
#include "MDataFile.h"
#include "WorldFixture.h"

#include <filesystem>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TickProbe, CWObject);

std::map<int, int> CWObject_TickProbe::ms_Refreshes;
bool CWObject_TickProbe::ms_bSyncFeed = false;
// Not reset in SetUp, so serials stay distinct across tests as well.
int CWObject_TickProbe::ms_nMade = 0;
std::function<void(CWObject_TickProbe*)> CWObject_TickProbe::ms_OnRefresh;

void CWObject_TickProbe::OnRefresh()
{
	// A first refresh starts from 0 and gives 1. The count rises before the hook runs, so the hook
	// sees its own refresh included.
	ms_Refreshes[m_iObject]++;
	if (ms_OnRefresh)
		ms_OnRefresh(this);
}

mint CWObject_TickProbe::OnMessage(const CWObject_Message& _Msg)
{
	// Answered before anything is recorded, so these queries show up neither in m_lMessages nor in
	// the events.
	if (_Msg.m_Msg == 0x36)
		return ms_bSyncFeed ? 1 : 0;
	m_lMessages.push_back(_Msg.m_Msg);
	// Object 3 getting message 5 with parameter 7 gives "3 msg 5 7"; unlike the server probe's
	// event, the sender is left out.
	CWObject_SrvProbe::ms_lEvents.push_back(std::to_string(m_iObject) + " msg " + std::to_string(_Msg.m_Msg) + " " +
		std::to_string(_Msg.m_Param0));
	return CWObject::OnMessage(_Msg);
}

void CWObject_TickProbe::OnSpawnWorld() { CWObject_SrvProbe::ms_lEvents.push_back(std::to_string(m_iObject) + " spawn"); }

void CWObject_TickProbe::OnFinishSpawnWorld()
{
	CWObject_SrvProbe::ms_lEvents.push_back(std::to_string(m_iObject) + " finishspawn");
}

namespace NServerTest
{
void CChangeMapCommands::Register(CParser& _Parser)
{
	_Parser.RegCommand("changemap<str_expr>,<i_expr>", &CChangeMapCommands::ChangeMap, eCallType_Args, 0);
	_Parser.RegCommand("pause<i_expr>", &CChangeMapCommands::Pause, eCallType_Args, 0);
}

void CChangeMapCommands::ChangeMap(const CScriptArgs& _Args, NumStrValue&)
{
	m_lCalls.push_back(std::string("changemap ") + _Args.GetStr(0).Str() + " " + std::to_string(_Args.GetInt(1)));
}

void CChangeMapCommands::Pause(const CScriptArgs& _Args, NumStrValue&)
{
	m_lCalls.push_back("pause " + std::to_string(_Args.GetInt(0)));
}

void ServerTick::SetUp()
{
	ServerWorld::SetUp();
	CWObject_TickProbe::ms_Refreshes.clear();
	CWObject_TickProbe::ms_bSyncFeed = false;
	CWObject_TickProbe::ms_OnRefresh = nullptr;
	// NewServer makes a plain CTestServer, so its steps are repeated here for the derived type.
	m_spTick = new CTickServer;
	m_spTick->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
	m_spTick->GetMapData()->SetWorld("Maps\\Level01.xmp");
	m_spTick->World_InitObjects(64);
	m_Con->AddSubSystem(&m_Commands);
}

void ServerTick::TearDown()
{
	// The console was given the address of a fixture member, so it must drop it before the fixture
	// is destroyed.
	m_Con->RemoveSubSystem(&m_Commands);
	// A hook may refer to locals of the test body, which are gone by now, so it is cleared before
	// the server is released.
	CWObject_TickProbe::ms_OnRefresh = nullptr;
	m_spTick = nullptr;
	ServerWorld::TearDown();
}

int ServerTick::TickProbe(const char* _pName)
{
	const int iObj = T()->Object_Create_3("TickProbe", At(0, 0, 0));
	if (_pName && iObj > 0)
		T()->Object_SetName(iObj, _pName);
	return iObj;
}

spCRegistry Entity(const char* _pClass, const std::vector<std::pair<std::string, std::string>>& _lKeys)
{
	spCRegistry spKeys = new CRegistry_Dynamic;
	spKeys->AddKey("CLASSNAME", _pClass);
	for (auto& Key : _lKeys)
		spKeys->AddKey(Key.first.c_str(), Key.second.c_str());
	return spKeys;
}

void WriteWorld(const std::string& _Path, const std::vector<spCRegistry>& _lspEntities, bool _bObjects, int _nCount,
	CXR_BlockNav_Grid* _pNavGrid, CXR_NavGraph_Writer* _pNavGraph)
{
	std::filesystem::create_directories(std::filesystem::path(_Path).parent_path());
	NWorldFixture::CWorldDesc Desc;
	// One air room, a cube from -256 to 256 on each axis.
	Desc.m_lRooms.push_back({CVec3Dfp32(-256, -256, -256), CVec3Dfp32(256, 256, 256), XW_MEDIUM_AIR});
	NWorldFixture::CWorldFixture Fixture(Desc);
	CDataFile DFile;
	DFile.Create(_Path.c_str());
	DFile.BeginEntry("BSPMODELS");
	DFile.EndEntry(1, 0);
	DFile.BeginSubDir();
	DFile.BeginEntry("BSPMODEL");
	DFile.EndEntry(0, 0);
	DFile.BeginSubDir();
	Fixture.WriteModel(DFile, 0);
	DFile.EndSubDir();
	DFile.EndSubDir();
	// Leaving the entry out differs from an empty entity list, which still writes the entry, with
	// a count of 0.
	if (_bObjects)
	{
		DFile.BeginEntry("OBJECTATTRIBS");
		TPtr<CCFile> spFile = DFile.GetFile();
		for (auto& spKeys : _lspEntities)
			spKeys->Write(spFile.Get());
		// Any negative _nCount means the real number. Passing 5 with two entities writes two but
		// claims five; passing 0 claims none.
		DFile.EndEntry(_nCount >= 0 ? _nCount : int32(_lspEntities.size()), 0);
	}
	if (_pNavGrid)
	{
		DFile.BeginEntry("NAVIGATIONGRID");
		DFile.EndEntry(0, 0);
		DFile.BeginSubDir();
		_pNavGrid->Write(&DFile);
		DFile.EndSubDir();
	}
	if (_pNavGraph)
	{
		DFile.BeginEntry("NAVIGATIONGRAPH");
		DFile.EndEntry(0, 0);
		DFile.BeginSubDir();
		_pNavGraph->Write(&DFile);
		DFile.EndSubDir();
	}
	DFile.Close();
}
} // namespace NServerTest
