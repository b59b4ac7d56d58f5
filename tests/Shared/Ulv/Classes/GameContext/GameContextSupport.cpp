/*
 * Stands between a game context and the engine: the overrides note what they are asked for, and a
 * test reads the notes afterwards. Ticks, pause calls, world changes and messages then go on to
 * the base classes, while a budgeted slice and a drawn view end here. SetUp must have written the
 * registry and the world before NewContext runs, because the context finds the test classes by the
 * names in that registry.
 */
#include "GameContextSupport.h"

#include "MFile_DiskUtil.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Viewport.h"
#include "WNetMsg.h"

#include <filesystem>
#include <fstream>

MRTC_IMPLEMENT_DYNAMIC(CGCTestServer, CWorld_ServerCore);
MRTC_IMPLEMENT_DYNAMIC(CGCTestClient, CWorld_ClientCore);
MRTC_IMPLEMENT_DYNAMIC(CGCTestFrontEnd, CWFrontEnd);

CGCTestServer* CGCTestServer::ms_pLast = nullptr;

bool CGCTestServer::Simulate(CPerfGraph* _pGraph)
{
	// Counted before the early return, so a tick that m_bEndTicks cuts short still shows in
	// m_nTicks although the world did not move.
	m_nTicks++;
	if (m_bEndTicks)
		return true;
	return CWorld_ServerCore::Simulate(_pGraph);
}

bool CGCTestServer::Simulate(CPerfGraph*, fp64 _Budget)
{
	// The base class is not called: a slice leaves the world as it is.
	m_lSlices.push_back(_Budget);
	return false;
}

void CGCTestServer::Simulate_SetPaused(bool _bPaused)
{
	m_lPaused.push_back(_bPaused);
	CWorld_ServerCore::Simulate_SetPaused(_bPaused);
}

void CGCTestServer::World_Change(CStr _WorldName, int _Flags)
{
	// Both throws come before the base class, so a failed change leaves its world untouched. With
	// both flags set the file exception wins.
	if (m_bThrowFileOnChange)
		throw CCExceptionFile(nullptr, "World_Change", "test", "The world file is unreadable.", 0);
	if (m_bThrowOnChange)
		throw CCException(nullptr, "World_Change", "test", "The world lost its objects.", 0);
	CWorld_ServerCore::World_Change(_WorldName, _Flags);
}

void CGCTestClient::Create(int _Mode, CRegistry* _pGameReg, spCWorldData _spWData, spCMapData _spMapData,
	CWorld_Client* _pRef, int _PlayerNr)
{
	m_CreateMode = _Mode;
	m_CreateNr = _PlayerNr;
	m_pCreateRef = _pRef;
	CPrecacheClient::Create(_Mode, _pGameReg, _spWData, _spMapData, _pRef, _PlayerNr);
}

void CGCTestClient::Net_OnMessage(const CNetMsg& _Msg)
{
	if (_Msg.m_MsgType == WNET_SERVERFRAMEFRACTION)
	{
		// Reading through a local position leaves the message whole for the base class.
		int Pos = 0;
		m_lFractions.push_back(_Msg.Getfp32(Pos));
	}
	CPrecacheClient::Net_OnMessage(_Msg);
}

void CGCTestClient::Render(CRenderContext*, int, const CRC_Viewport& _VP, fp32, bool)
{
	// Throwing comes first, so m_lViews holds just the views whose drawing succeeded.
	if (m_Throw == 1)
		throw CCException(nullptr, "Render", "test", "The client cannot draw.", 0);
	if (m_Throw == 2)
		throw CCExceptionFile(nullptr, "Render", "test", "A file of the client is unreadable.", 0);
	m_lViews.push_back(_VP.GetViewRect());
}

namespace NGameContextTest
{
namespace fs = std::filesystem;

std::string GameRegistryText(const char* _pServer, const char* _pClient, const char* _pFrontEnd)
{
	std::string Text = "*RESOURCECLASS CWorldDataCore\n*GameClass Game\n";
	// A null name leaves its line out.
	if (_pServer)
		Text += std::string("*SERVERCLASS ") + _pServer + "\n";
	if (_pClient)
		Text += std::string("*CLIENTCLASS ") + _pClient + "\n";
	if (_pFrontEnd)
		Text += std::string("*CLIENTGAMECLASS ") + _pFrontEnd + "\n";
	return Text;
}

void WriteText(const std::string& _Path, const std::string& _Text)
{
	// The stream creates no folders itself. Truncating lets a test replace the registry SetUp
	// wrote.
	fs::create_directories(fs::path(_Path).parent_path());
	std::ofstream(_Path, std::ios::binary | std::ios::trunc) << _Text;
}

void GameContextTest::SetUp()
{
	CDiskUtil::RemoveCorrupt(3);
	m_System.m_pSystem->m_ExePath = (m_Temp.m_Path + "/").c_str();
	m_System.m_pSystem->GetEnvironment()->SetKeyi("NET_DEVICE", 0);
	WriteText(Data() + "Test.xrg", GameRegistryText());
	NServerTest::WriteWorld(Data() + "WORLDS/base.XW", {NServerTest::Entity("WorldSpawn", {{"BSPMODELINDEX", "0"}})});
}

void GameContextTest::TearDown()
{
	m_spGC = nullptr;
	CDiskUtil::RemoveCorrupt(3);
}

TPtr<CGameContext> GameContextTest::NewContext(const char* _pPaths, const char* _pGame)
{
	// Releasing first keeps two contexts from living at once; the assignment below alone would
	// build the second beside the first.
	m_spGC = nullptr;
	m_spGC = new CGameContext;
	m_spGC->Create(_pPaths, _pGame);
	return m_spGC;
}

void GameContextTest::StartLocalGame()
{
	GC()->InitServer(0, "");
	GC()->ChangeWorld("base", 0);
	GC()->InitLocalGame();
}

void GameContextTest::Frames(int _n, fp64 _Step)
{
	for (int i = 0; i < _n; i++)
	{
		// The clock stands still by itself, so without this step Refresh would see no time pass.
		m_Clock.Advance(_Step);
		GC()->Refresh();
	}
}
} // namespace NGameContextTest
