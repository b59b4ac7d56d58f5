#include "ZDK_CompileXDL.h"

#include "MRenderGCXDF.h"
#include "MRenderPS2XDF.h"
#include "WGameContext.h"

#include "Client/WClientClass.h"
#include "Server/WServer_Core.h"
#include "WData.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "MSystem_Core.h"
#include "Misc/MRegistry.h"
#include "MRC_Util2D.h"
#include "Raster/MRC_Viewport.h"
#include "MRC_Util2D.h"
#include "Raster/MRenderContext.h"
#include "Sound/MSoundContext.h"

MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_XDL, CZdk_Compile);

namespace
{
const char* const g_pDashes36 = "------------------------------------";

// The overlapped, visible window that clips its siblings and children.
const int g_XDLWindowStyle = 0x16CF0000;
// Where the window is placed on the screen.
const CRct g_XDLWindowRect(20, 20, 340, 260);

// Runs a console line; a command that fails is ignored.
void TryConsole(const CStr& _Line)
{
	try
	{
		CGameContext::ConExecute(_Line);
	}
	catch (CCException&)
	{
	}
}

// Sets the keys of a running step and puts them back to 0 on every way out.
class CXDLEnvScope
{
	CRegistry* m_pEnv;

public:
	explicit CXDLEnvScope(CRegistry* _pEnv) : m_pEnv(_pEnv) { m_pEnv->SetKeyi("XDF_CREATE", 1); }
	~CXDLEnvScope()
	{
		try
		{
			m_pEnv->SetKeyi("XDF_CREATE", 0);
			m_pEnv->SetKeyi("ZDK_NOGUI", 0);
		}
		catch (CCException&)
		{
		}
	}
	CXDLEnvScope(const CXDLEnvScope&) = delete;
	CXDLEnvScope& operator=(const CXDLEnvScope&) = delete;
};

// The console sound context registered as "SYSTEM.SOUND" for the step.
class CSoundScope
{
public:
	TPtr<CSoundContext> m_spSC;
	~CSoundScope()
	{
		if (m_spSC)
			MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spSC.Get()), "SYSTEM.SOUND");
	}
};

// A mission's window, closed on every way out.
class CWindowScope
{
public:
	CDisplayContext* m_pDC = nullptr;
	int m_iWnd = -1;
	~CWindowScope()
	{
		if (m_pDC && m_iWnd >= 0)
		{
			try
			{
				m_pDC->DeleteWindow(m_iWnd);
			}
			catch (CCException&)
			{
			}
		}
	}
};

CDisplayContext* DisplayOf(CSystem* _pSystem)
{
	return _pSystem ? dynamic_cast<CDisplayContext*>(_pSystem->m_spDisplay.Get()) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------
// The step
// ---------------------------------------------------------------------------------
TPtr<CGameContext> CZdk_Compile_XDL::NewGameContext(CSystem* _pSystem)
{
	CRegistry* pEnv = _pSystem->GetEnvironment();
	const CStr Game = pEnv->GetValue("ZDK_GAME", CStr("Quorvel"), false);
	const CStr GamePath = pEnv->GetValue("ZDK_GAMEPATH", CStr("nqx1\\"), false);
	TPtr<CGameContext> spGC = new CGameContext;
	if (!spGC)
		ThrowMemError("Execute");
	// A game folder given as a whole path is taken as it is.
	const bool bWhole = GamePath.GetDevice().Len() > 0 || CDiskUtil::IsAbsolutePath(GamePath);
	spGC->Create(bWhole ? GamePath : m_pOwner->m_DestPath + GamePath, Game);
	return spGC;
}

void CZdk_Compile_XDL::Execute(CRegistry*)
{
	MSCOPE(CZdk_Compile_XDL::Execute, ZDK);
	CSystem* pSystem = MSystem_GetSystem();
	if (!pSystem)
		ThrowError("Execute", "No system");
	CRegistry* pEnv = pSystem->GetEnvironment();
	if (!pEnv)
		ThrowError("Execute", "No env");

	// From here every way out resets the keys: a failed step must not leave the
	// environment (and the environment file) recording level loads.
	CXDLEnvScope EnvScope(pEnv);
	pSystem->DC_Set(0);

	CSoundScope Sound;
	TPtr<CRenderContext> spConsoleRC;
	const int32 Flags = m_pOwner->m_PlatformFlags;
	if (Flags & (CZdk_Compiler::PLATFORMFLAG_PS2 | CZdk_Compiler::PLATFORMFLAG_GAMECUBE))
	{
		const bool bPS2 = (Flags & CZdk_Compiler::PLATFORMFLAG_PS2) != 0;
		Sound.m_spSC = MCreateSoundContext(bPS2 ? "CSoundContext_PS2XDF" : "CSoundContext_GCXDF", 36);
		if (Sound.m_spSC)
			MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(Sound.m_spSC.Get()), "SYSTEM.SOUND");
		if (bPS2)
			spConsoleRC = new CRenderContextPS2XDF;
		else
			spConsoleRC = new CRenderContextGCXDF;
		if (!spConsoleRC)
			ThrowMemError("Execute");
		spConsoleRC->Create(nullptr, "");
	}

	// The game flow's missions.
	spCRegistry spLevels;
	{
		TPtr<CGameContext> spGC = NewGameContext(pSystem);
		const CStr File = spGC->m_spWData ? spGC->m_spWData->ResolvePath("Registry\\GameFlow.XRG") : CStr();
		spCRegistry spFlow = new CRegistry_Dynamic;
		if (!spFlow)
			ThrowMemError("Execute");
		spFlow->XRG_Read(File);
		spLevels = spFlow->FindChild("levels");
		if (!spLevels)
		{
			m_nErrors++;
			LogToSystemLog(CStr("ERROR: The game flow ") + File + " has no \"levels\".");
			return;
		}
	}

	pEnv->SetKeyi("ZDK_NOGUI", 1);
	for (int i = 0; i < spLevels->GetNumChildren(); i++)
	{
		const CRegistry* pMission = spLevels->GetChild(i);
		const CStr Map = pMission->GetValue("map", CStr());
		const CStr Picmips = pMission->GetValue("picmips", CStr());
		if (Map.Len() == 0)
			continue;
		const CStr Name = pMission->GetThisName();
		LogToSystemLog(g_pDashes36);
		LogToSystemLog(CStr("Precaching mission %i: ", i) + Name);
		LogToSystemLog(g_pDashes36);
		try
		{
			RunMission(pSystem, Name, Map, Picmips, spConsoleRC, Sound.m_spSC);
		}
		catch (CCException&)
		{
			m_nErrors++;
			LogToSystemLog(CStr("Failed to build XDL for mission ") + Name);
		}
	}

	// The last pass: the campaign world at full texture detail.
	try
	{
		RunMission(pSystem, "campaign", "campaign", "0,0,0,0,0,0,0,0,0", spConsoleRC, Sound.m_spSC);
	}
	catch (CCException&)
	{
		m_nErrors++;
	}
}

void CZdk_Compile_XDL::RunMission(CSystem* _pSystem, const CStr& _Name, const CStr& _Map, const CStr& _Picmips,
	CRenderContext* _pConsoleRC, CSoundContext* _pSoundContext)
{
	CWindowScope Window;
	Window.m_pDC = DisplayOf(_pSystem);
	if (Window.m_pDC)
	{
		Window.m_iWnd = Window.m_pDC->SpawnWindow(g_XDLWindowStyle);
		if (Window.m_iWnd >= 0)
		{
			Window.m_pDC->SetWindowPosition(Window.m_iWnd, g_XDLWindowRect);
			Window.m_pDC->SelectWindow(Window.m_iWnd);
		}
	}
	CRenderContext* pRC = _pConsoleRC;
	if (!pRC && Window.m_pDC && Window.m_iWnd >= 0)
		pRC = Window.m_pDC->GetRenderContext(Window.m_iWnd);
	if (!pRC)
		ThrowError("CZdk_Compile_XDL::Execute", "No render context");

	TPtr<CGameContext> spGC = NewGameContext(_pSystem);
	spGC->InitServer(0, CStr());
	spGC->SetSoundContext(_pSoundContext);

	CStr Rest = _Picmips;
	for (int j = 0; j <= 8; j++)
	{
		const CStr Piece = Rest.Len() ? Rest.GetStrSep(",") : CStr();
		TryConsole(CStr("r_picmip %i,%s", j, Piece.Str()));
	}

	spGC->Command_ChangeMap(_Map, "0");
	if (!spGC->m_spServer)
		ThrowError("CZdk_Compile_XDL::Execute", "No server");

	// Frames until the server's record of the first client is in the game (connect
	// step 4 done, client state 3), at most m_MaxFrames.
	auto InGame = [&]() {
		CWorld_ServerCore* pServer = spGC->m_spServer;
		if (!pServer)
			ThrowError("CZdk_Compile_XDL::Execute", "No server");
		return pServer->Client_GetState(0) == 3 && pServer->Client_GetSubState(0) == 4;
	};
	for (int n = 0; !InGame(); n++)
	{
		if (n >= m_MaxFrames)
			ThrowError("CZdk_Compile_XDL::Execute", CStr("Mission %s did not enter the game.", _Name.Str()).Str());
		Frame(spGC, Window.m_pDC, pRC, _pSystem);
	}
	for (int n = 0; n < 10; n++)
		Frame(spGC, Window.m_pDC, pRC, _pSystem);

	spGC->Disconnect(true);
	spGC = nullptr;
}

void CZdk_Compile_XDL::Frame(CGameContext* _pGC, CDisplayContext* _pDC, CRenderContext* _pRC, CSystem* _pSystem)
{
	_pGC->Refresh();
	CRC_Viewport VP;
	CClipRect Clip(0, 0, 640, 480);
	if (_pDC)
	{
		_pDC->BeginFrame();
		_pDC->GetFrameBuffer(Clip);
	}
	VP.SetView(Clip, Clip.m_Clip);
	_pRC->BeginScene(&VP);
	if (CWorld_ClientCore* pClient = _pGC->GetFirstClient())
		pClient->Render(_pRC, 0, VP, 0.0f, false);
	// A frame the client drew nothing into is covered white on the virtual 640 x 480
	// screen, so the frame still goes through the 2-D drawing path.
	if (_pDC && !_pDC->Frame_IsDrawn())
	{
		TPtr<CRC_Util2D> spUtil = new CRC_Util2D;
		if (!spUtil)
			ThrowMemError_static("CZdk_Compile_XDL::Frame");
		const CRct View = VP.GetViewRect();
		spUtil->Begin(_pRC, &VP);
		spUtil->SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / 640.0f, fp32(View.GetHeight()) / 480.0f));
		const CClipRect Screen(0, 0, 640, 480);
		spUtil->Rect(Screen, CRct(0, 0, 640, 480), CPixel32(0xFFFFFFFFu));
		spUtil->End();
	}
	_pRC->EndScene();
	if (_pDC)
		_pDC->PageFlip();
	if (_pSystem)
		_pSystem->Refresh();
}
