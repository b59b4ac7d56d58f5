// What the game-context tests share: a server, a client and a front end that record
// what the game context asks of them (registered by name, so that a game registry
// names them), and a fixture with a system over a temporary folder, a console with a
// texture, a VB and a surface context, a captured log, the frozen clock, a game
// folder "data/" with the game registry "Test.xrg" and the compiled world
// "WORLDS/base.XW" (one room and its world-spawn entity), and a game context on it.
#ifndef GAMECONTEXTSUPPORT_H
#define GAMECONTEXTSUPPORT_H

#include "ServerNetSupport.h"
#include "ServerTickSupport.h"

#include "WGameContext.h"
#include "WFrontEnd.h"

#include "FrozenClock.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The server: counts full ticks and keeps the budgets of the time slices, the pause
// calls and the debug draws. m_bEndTicks makes every full tick answer true (a world
// change was issued).
class CGCTestServer : public CWorld_ServerCore
{
	MRTC_DECLARE;

public:
	static CGCTestServer* ms_pLast;
	int m_nTicks = 0;
	std::vector<fp64> m_lSlices;
	std::vector<bool> m_lPaused;
	int m_nDebugRender = 0;
	bool m_bEndTicks = false;
	bool m_bThrowFileOnChange = false;
	bool m_bThrowOnChange = false; // an engine exception that is no file exception

	CGCTestServer() { ms_pLast = this; }
	~CGCTestServer() { if (ms_pLast == this) ms_pLast = nullptr; }
	bool Simulate(CPerfGraph* _pGraph) override;
	bool Simulate(CPerfGraph* _pGraph, fp64 _Budget) override;
	void Simulate_SetPaused(bool _bPaused) override;
	void Debug_Render(CRenderContext*, const CMat4Dfp32&, int) override { m_nDebugRender++; }
	void World_Change(CStr _WorldName, int _Flags) override;
};

// The client: answers the precache at once (as the server tests' client does), records
// how it was created, the frame fractions (message 30), the keys it is offered and the
// views it is asked to draw. m_ViewMode is its view mode; m_Throw makes its drawing
// raise an engine exception (1) or a file exception (2).
class CGCTestClient : public NServerTest::CPrecacheClient
{
	MRTC_DECLARE;

public:
	int m_CreateMode = -1;
	int m_CreateNr = -1;
	CWorld_Client* m_pCreateRef = nullptr;
	std::vector<fp32> m_lFractions;
	std::vector<uint32> m_lKeys;
	std::vector<CRct> m_lViews;
	int m_ViewMode = 1;
	int m_Throw = 0;
	int m_nRefresh = 0; // Refresh calls

	void Refresh() override
	{
		m_nRefresh++;
		NServerTest::CPrecacheClient::Refresh();
	}

	void Create(int _Mode, CRegistry* _pGameReg, spCWorldData _spWData, spCMapData _spMapData, CWorld_Client* _pRef,
		int _PlayerNr) override;
	void Net_OnMessage(const CNetMsg& _Msg) override;
	int GetViewMode() override { return m_ViewMode; }
	bool m_bTakeKeys = false; // whether the client says it used the keys it is given
	bool Client_OnScanKey(const CScanKey& _Key) override
	{
		m_lKeys.push_back(_Key.m_ScanKey32);
		return m_bTakeKeys;
	}
	void Render(CRenderContext* _pRC, int _Unused, const CRC_Viewport& _VP, fp32 _Frac, bool _bLoading) override;
};

// The front end: records the menus it is asked to open and the keys it is offered.
class CGCTestFrontEnd : public CWFrontEnd
{
	MRTC_DECLARE;

public:
	std::vector<std::string> m_lMenus;
	std::vector<uint32> m_lKeys;
	bool OpenMenu(CStr _Name) override
	{
		m_lMenus.push_back(_Name.Str() ? _Name.Str() : "");
		return true;
	}
	bool OnScanKey(const CScanKey& _Key) override
	{
		m_lKeys.push_back(_Key.m_ScanKey32);
		return CWFrontEnd::OnScanKey(_Key);
	}
};

namespace NGameContextTest
{
// The keys of a game registry that names the test classes.
std::string GameRegistryText(const char* _pServer = "CGCTestServer", const char* _pClient = "CGCTestClient",
	const char* _pFrontEnd = "CGCTestFrontEnd");
void WriteText(const std::string& _Path, const std::string& _Text);

class GameContextTest : public ::testing::Test
{
public:
	NTestSupport::CTempFolder m_Temp;
	NTestSupport::CSystemScope m_System;
	NTestSupport::CRenderEnv m_Env{1024, 1024};
	NTestSupport::CSurfaceContextScope m_SC;
	NTestSupport::CLogCapture m_Log;
	NTestSupport::CFrozenClock m_Clock{1000.0};
	TPtr<CGameContext> m_spGC;

	void SetUp() override;
	void TearDown() override;

	// The game folder ("<temp>/data/").
	std::string Data() const { return m_Temp.m_Path + "/data/"; }
	// A game context created on "data\" with the game "Test".
	TPtr<CGameContext> NewContext(const char* _pPaths = "data\\", const char* _pGame = "Test");
	CGameContext* GC() { return m_spGC; }
	CGCTestServer* Server() { return dynamic_cast<CGCTestServer*>(GC()->m_spServer.Get()); }
	CGCTestClient* Client(int _i = 0) { return dynamic_cast<CGCTestClient*>(GC()->m_lspClients[_i].Get()); }
	CGCTestFrontEnd* FrontEnd() { return dynamic_cast<CGCTestFrontEnd*>(GC()->m_spFrontEnd.Get()); }
	// InitServer without a network, ChangeWorld base and InitLocalGame.
	void StartLocalGame();
	// _n frames of Refresh, the clock advancing _Step seconds before each.
	void Frames(int _n, fp64 _Step = 0.05);
	// Runs a console line.
	void Con(const std::string& _Line) { m_Env.m_spCon->ExecuteString(_Line.c_str()); }
	bool ConsoleHas(const std::string& _Line) const { return m_Env.Written(_Line) > 0; }
};
} // namespace NGameContextTest

#endif
