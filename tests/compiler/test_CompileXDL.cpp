// The precache step: every mission of the game flow that names a map is played on a
// local server until the first player is in the game, while the level loads are
// recorded; a last pass plays "campaign". The step's environment keys go back to 0 on
// every way out; a mission that cannot be played is one error and the others still
// run; the console platforms get their recording render context and the mission's
// texture detail through "r_picmip".
#include "ZDK_CompileXDL.h"

#include "MDisplayContextGL.h"
#include "MRenderGCXDF.h"
#include "MRenderPS2XDF.h"
#include "WFrontEnd.h"
#include "WGameContext.h"
#include "WNetMsg.h"
#include "Client/WClientClass.h"
#include "Server/WServer_Core.h"
#include "WorldFixture.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"

#include "CompileStepSupport.h"
#include "LogCapture.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace NTestSupport;

// A client that is done with its precache as soon as it is asked, and keeps the
// texture detail of the environment ("r_picmip0" to "r_picmip8", "-" when absent) at
// every creation as the game's own client.
class CXDLTestClient : public CWorld_ClientCore
{
	MRTC_DECLARE;

public:
	static std::vector<std::string> ms_lPicmips;
	static std::vector<std::string> ms_lRCs; // the kind of render context of every view drawn

	void Create(int _Mode, CRegistry* _pGameReg, spCWorldData _spWData, spCMapData _spMapData, CWorld_Client* _pRef,
		int _PlayerNr) override
	{
		if (!(_Mode & MODE_PRIMARY))
		{
			CWorld_ClientCore::Create(_Mode, _pGameReg, _spWData, _spMapData, _pRef, _PlayerNr);
			return;
		}
		std::string s;
		CRegistry* pEnv = MSystem_GetSystem()->GetEnvironment();
		for (int i = 0; i <= 8; i++)
		{
			const CRegistry* pKey = pEnv->FindChild(CStr("r_picmip%d", i).Str());
			s += pKey ? std::string(pKey->GetThisValue().Str()) : std::string("-");
		}
		ms_lPicmips.push_back(s);
		CWorld_ClientCore::Create(_Mode, _pGameReg, _spWData, _spMapData, _pRef, _PlayerNr);
	}
	void Render(CRenderContext* _pRC, int _Unused, const CRC_Viewport& _VP, fp32 _Frac, bool _bLoading) override
	{
		ms_lRCs.push_back(dynamic_cast<CRenderContextPS2XDF*>(_pRC) ? "PS2" : dynamic_cast<CRenderContextGCXDF*>(_pRC) ? "GC" : "window");
		CWorld_ClientCore::Render(_pRC, _Unused, _VP, _Frac, _bLoading);
	}
	void Net_OnMessage_Precache(const CNetMsg& _Msg) override
	{
		CWorld_ClientCore::Net_OnMessage_Precache(_Msg);
		Net_PutMsg(CNetMsg(WNET_PRECACHEDONE));
	}
};
MRTC_IMPLEMENT_DYNAMIC(CXDLTestClient, CWorld_ClientCore);
std::vector<std::string> CXDLTestClient::ms_lPicmips;
std::vector<std::string> CXDLTestClient::ms_lRCs;

// The headless display, counting its windows.
class CXDLTestDisplay : public CDisplayContextGL
{
	MRTC_DECLARE;

public:
	int m_nSpawned = 0;
	int m_nDeleted = 0;
	int SpawnWindow(int _Flags) override
	{
		m_nSpawned++;
		return CDisplayContextGL::SpawnWindow(_Flags);
	}
	void DeleteWindow(int _iWnd) override
	{
		m_nDeleted++;
		CDisplayContextGL::DeleteWindow(_iWnd);
	}
	// Where the windows were placed, and how many presented frames were 320 x 240 and
	// white in both far corners.
	std::vector<CRct> m_lPlaced;
	int m_nFlips = 0;
	int m_nWhiteFrames = 0;
	void SetWindowPosition(int _iWnd, const CRct& _Rect) override
	{
		m_lPlaced.push_back(_Rect);
		CDisplayContextGL::SetWindowPosition(_iWnd, _Rect);
	}
	void PageFlip() override
	{
		m_nFlips++;
		CClipRect Clip;
		CImage* pFrame = GetFrameBuffer(Clip);
		if (pFrame && pFrame->GetWidth() == 320 && pFrame->GetHeight() == 240 &&
			(uint32(pFrame->GetPixel(Clip, CPnt(0, 0))) & 0xFFFFFF) == 0xFFFFFF &&
			(uint32(pFrame->GetPixel(Clip, CPnt(319, 239))) & 0xFFFFFF) == 0xFFFFFF)
			m_nWhiteFrames++;
		CDisplayContextGL::PageFlip();
	}
};
MRTC_IMPLEMENT_DYNAMIC(CXDLTestDisplay, CDisplayContextGL);

namespace
{
void WriteText(const fs::path& _Path, const std::string& _Text)
{
	fs::create_directories(_Path.parent_path());
	std::ofstream(_Path, std::ios::binary | std::ios::trunc) << _Text;
}

// One room of air and its world-spawn entity.
void WriteWorld(const fs::path& _Path)
{
	fs::create_directories(_Path.parent_path());
	NWorldFixture::CWorldDesc Desc;
	Desc.m_lRooms.push_back({CVec3Dfp32(-256, -256, -256), CVec3Dfp32(256, 256, 256), XW_MEDIUM_AIR});
	NWorldFixture::CWorldFixture Fixture(Desc);
	CDataFile DFile;
	DFile.Create(_Path.string().c_str());
	DFile.BeginEntry("BSPMODELS");
	DFile.EndEntry(1, 0);
	DFile.BeginSubDir();
	DFile.BeginEntry("BSPMODEL");
	DFile.EndEntry(0, 0);
	DFile.BeginSubDir();
	Fixture.WriteModel(DFile, 0);
	DFile.EndSubDir();
	DFile.EndSubDir();
	DFile.BeginEntry("OBJECTATTRIBS");
	spCRegistry spKeys = new CRegistry_Dynamic;
	spKeys->AddKey("CLASSNAME", "WorldSpawn");
	spKeys->AddKey("BSPMODELINDEX", "0");
	spKeys->Write(DFile.GetFile().Get());
	DFile.EndEntry(1, 0);
	DFile.Close();
}

const char* const g_pFlow =
	"*levels\n"
	"{\n"
	"\t*Mission1\n\t{\n\t\t*map base\n\t\t*picmips \"4,5,6\"\n\t}\n"
	"\t*Skipped\n\t{\n\t\t*picmips \"1,1,1\"\n\t}\n"
	"\t*Mission3\n\t{\n\t\t*map nowhere\n\t}\n"
	"}\n";

class CompileXDL : public ::testing::Test
{
public:
	CTempFolder m_Temp;
	CSystemScope m_System;
	CRenderEnv m_Env{1024, 1024};
	CSurfaceContextScope m_SC;
	CLogCapture m_Log;
	TPtr<CXDLTestDisplay> m_spDC;
	CZdk_Compiler m_Compiler{0};

	void SetUp() override
	{
		CDiskUtil::RemoveCorrupt(3);
		CXDLTestClient::ms_lPicmips.clear();
		CXDLTestClient::ms_lRCs.clear();
		CTestSystem* pSystem = m_System.m_pSystem;
		pSystem->m_ExePath = (m_Temp.m_Path + "/").c_str();
		CRegistry* pEnv = pSystem->GetEnvironment();
		pEnv->SetKeyi("NET_DEVICE", 0);
		pEnv->SetKey("ZDK_GAME", "Test");
		pEnv->SetKey("ZDK_GAMEPATH", "game\\");
		m_spDC = new CXDLTestDisplay;
		m_spDC->Create();
		pSystem->m_spDisplay = m_spDC.Get();
		m_Compiler.m_DestPath = (m_Temp / "dst/").c_str();
		m_Compiler.m_BasePath = (m_Temp / "src/").c_str();
		WriteText(Game() / "Test.xrg", "*RESOURCECLASS CWorldDataCore\n*GameClass Game\n*SERVERCLASS CWorld_ServerCore\n"
									   "*CLIENTCLASS CXDLTestClient\n*CLIENTGAMECLASS CWFrontEnd\n");
		WriteWorld(Game() / "WORLDS/base.XW");
		WriteWorld(Game() / "WORLDS/campaign.XW");
		WriteText(Game() / "Registry/GameFlow.XRG", g_pFlow);
	}
	void TearDown() override
	{
		m_System.m_pSystem->m_spDisplay = nullptr;
		CDiskUtil::RemoveCorrupt(3);
	}
	fs::path Game() const { return m_Temp / "dst/game"; }
	CRegistry* Env() { return m_System.m_pSystem->GetEnvironment(); }
	int EnvKey(const char* _pName) { return Env()->GetValuei(_pName, -1); }

	// Runs the step for the platform _Flags; returns its errors.
	int Run(int _Flags = 0, int _MaxFrames = 200)
	{
		m_Compiler.m_PlatformFlags = _Flags;
		TPtr<CZdk_Compile_XDL> spStep = new CZdk_Compile_XDL;
		spStep->m_pOwner = &m_Compiler;
		spStep->m_MaxFrames = _MaxFrames;
		spCRegistry spNode = new CRegistry_Dynamic;
		spNode->SetThisKey("compile", "XDL");
		spStep->Execute(spNode);
		return spStep->m_nErrors;
	}
};
} // namespace

TEST_F(CompileXDL, PlaysTheMissionsWithAMapAndRecordsTheirLevelLoads)
{
	EXPECT_EQ(Run(), 1);
	const std::string Dashes(36, '-');
	EXPECT_EQ(m_Log.Count(Dashes), 4);
	EXPECT_TRUE(m_Log.Has("Precaching mission 0: MISSION1"));
	EXPECT_FALSE(m_Log.HasPart("Precaching mission 1"));
	EXPECT_TRUE(m_Log.Has("Precaching mission 2: MISSION3"));
	EXPECT_TRUE(m_Log.HasPart("Mission MISSION3 did not enter the game."));
	EXPECT_TRUE(m_Log.Has("Failed to build XDL for mission MISSION3"));
	EXPECT_LT(m_Log.m_spLog->Find("Mission MISSION3 did not enter the game."), m_Log.m_spLog->Find("Failed to build XDL for mission MISSION3"));
	EXPECT_FALSE(m_Log.HasPart("Failed to build XDL for mission campaign"));

	for (const char* pFile : {"base_Server.XDL", "base_Precache.XDL", "campaign_Server.XDL", "campaign_Precache.XDL"})
		EXPECT_TRUE(fs::exists(Game() / "XDF" / pFile)) << pFile;
	EXPECT_FALSE(fs::exists(Game() / "XDF/nowhere_Server.XDL"));
	EXPECT_EQ(EnvKey("XDF_CREATE"), 0);
	EXPECT_EQ(EnvKey("ZDK_NOGUI"), 0);

	// PC: the window's own render context, no texture-detail keys, no sound context;
	// one window per pass, each closed again.
	EXPECT_EQ(m_spDC->m_nSpawned, 3);
	EXPECT_EQ(m_spDC->m_nDeleted, 3);
	// Each window at (20, 20)-(340, 260). A frame the client draws nothing into is
	// covered white over the whole 320 x 240 view: all 200 of the mission that never
	// enters the game.
	ASSERT_EQ(m_spDC->m_lPlaced.size(), 3u);
	for (const CRct& R : m_spDC->m_lPlaced)
		EXPECT_EQ(std::vector<int>({R.x0, R.y0, R.x1, R.y1}), std::vector<int>({20, 20, 340, 260}));
	EXPECT_GT(m_spDC->m_nFlips, 0);
	EXPECT_GE(m_spDC->m_nWhiteFrames, 200);
	EXPECT_LE(m_spDC->m_nWhiteFrames, m_spDC->m_nFlips);
	ASSERT_EQ(CXDLTestClient::ms_lPicmips.size(), 2u);
	EXPECT_EQ(CXDLTestClient::ms_lPicmips[0], "---------");
	ASSERT_FALSE(CXDLTestClient::ms_lRCs.empty());
	EXPECT_EQ(std::count(CXDLTestClient::ms_lRCs.begin(), CXDLTestClient::ms_lRCs.end(), "window"), long(CXDLTestClient::ms_lRCs.size()));
	EXPECT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SOUND"));
}

TEST_F(CompileXDL, AConsolePlatformGetsTheMissionsTextureDetail)
{
	WriteText(Game() / "Registry/GameFlow.XRG", "*levels\n{\n\t*Mission1\n\t{\n\t\t*map base\n\t\t*picmips \"4,5,6\"\n\t}\n}\n");
	EXPECT_EQ(Run(CZdk_Compiler::PLATFORMFLAG_PS2), 0);
	// Group 0 to 2 from the mission, the rest missing; the campaign at full detail.
	ASSERT_EQ(CXDLTestClient::ms_lPicmips.size(), 2u);
	EXPECT_EQ(CXDLTestClient::ms_lPicmips[0], "456------");
	EXPECT_EQ(CXDLTestClient::ms_lPicmips[1], "000000000");
	ASSERT_FALSE(CXDLTestClient::ms_lRCs.empty());
	EXPECT_EQ(std::count(CXDLTestClient::ms_lRCs.begin(), CXDLTestClient::ms_lRCs.end(), "PS2"), long(CXDLTestClient::ms_lRCs.size()));
	// The console's windows are opened all the same, and closed.
	EXPECT_EQ(m_spDC->m_nSpawned, 2);
	EXPECT_EQ(m_spDC->m_nDeleted, 2);
	EXPECT_TRUE(fs::exists(Game() / "XDF/base_Precache.XDL"));
	EXPECT_EQ(EnvKey("XDF_CREATE"), 0);
	EXPECT_EQ(EnvKey("ZDK_NOGUI"), 0);

	CXDLTestClient::ms_lPicmips.clear();
	EXPECT_EQ(Run(CZdk_Compiler::PLATFORMFLAG_GAMECUBE), 0);
	ASSERT_EQ(CXDLTestClient::ms_lPicmips.size(), 2u);
	EXPECT_EQ(CXDLTestClient::ms_lPicmips[0], "456000000");
	EXPECT_EQ(CXDLTestClient::ms_lRCs.back(), "GC");
}

TEST_F(CompileXDL, AGameFlowWithoutLevelsIsOneErrorNamingTheFile)
{
	WriteText(Game() / "Registry/GameFlow.XRG", "*missions\n{\n}\n");
	EXPECT_EQ(Run(), 1);
	EXPECT_TRUE(m_Log.HasPart("GameFlow.XRG has no \"levels\"."));
	EXPECT_FALSE(m_Log.HasPart("Precaching mission"));
	EXPECT_EQ(m_spDC->m_nSpawned, 0);
	EXPECT_EQ(EnvKey("XDF_CREATE"), 0);
	EXPECT_EQ(EnvKey("ZDK_NOGUI"), 0);
}

TEST_F(CompileXDL, TheKeysAreResetWhenTheStepFails)
{
	fs::remove(Game() / "Registry/GameFlow.XRG");
	EXPECT_NE(RaisedOf([&] { Run(); }).first, "");
	EXPECT_EQ(EnvKey("XDF_CREATE"), 0);
	EXPECT_EQ(EnvKey("ZDK_NOGUI"), 0);

	// No game at all.
	Env()->SetKey("ZDK_GAME", "Absent");
	EXPECT_NE(RaisedOf([&] { Run(); }).first, "");
	EXPECT_EQ(EnvKey("XDF_CREATE"), 0);
}

TEST_F(CompileXDL, TheDriverRunsTheStepByItsName)
{
	WriteText(Game() / "Registry/GameFlow.XRG", "*levels\n{\n\t*Mission1\n\t{\n\t\t*map base\n\t}\n}\n");
	EXPECT_EQ(RunStep(m_Temp, "XDL", {}), 0);
	EXPECT_TRUE(m_Log.Has("Precaching mission 0: MISSION1"));
	EXPECT_TRUE(fs::exists(Game() / "XDF/base_Server.XDL"));
}
