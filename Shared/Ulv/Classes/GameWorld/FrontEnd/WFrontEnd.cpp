// The front end: creation from the GUI registry, the "cg_" commands, key routing,
// painting with the cursor, and the interface sounds.
#include "WFrontEnd.h"

#include "WData.h"
#include "WMapData.h"

#include "MRC_Util2D.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Input/MInput.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Font.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "Sound/MSFXDesc.h"
#include "Sound/MSoundContext.h"
#include "MWnd.h"
#include "MWnd_Dialog.h"
#include "MWnd_Menu.h"

// Menu changes are requests: the console commands only store a name in m_PendingMenu, and Refresh,
// OnScanKey and Render each hand it to OpenMenu before they touch the windows. Create has to run
// first, since it supplies the registry, map data, dialog and vertex buffer manager that the rest
// relies on. An open dialog takes precedence over the current window for keys and hover, and is
// painted on top of it. Interface sounds share one channel, held from Sound_SetSoundContext until
// the context is replaced or the object dies.
MRTC_IMPLEMENT_DYNAMIC(CWFrontEnd, CReferenceCount);

// Marks that no menu is pending. An empty string is not the marker, so an empty name still reaches
// OpenMenu as a request.
const char* const CWFrontEnd::ms_pNoMenu = "$$$";

namespace
{
// The dialog part of a window, or null.
CMWnd_Dialog* AsDialog(CMWnd* _pWnd) { return dynamic_cast<CMWnd_Dialog*>(_pWnd); }
} // namespace

CWFrontEnd::CWFrontEnd()
	: m_pSystem(nullptr), m_pOwner(nullptr), m_PendingMenu(ms_pNoMenu), m_GUIWidth(640), m_GUIHeight(480),
	  m_LoadingWidth(0), m_LoadingHeight(0), m_bUnlocked(0), m_hChannel(-1)
{
}

CWFrontEnd::~CWFrontEnd()
{
	// Each step has its own try block: an exception must not leave a destructor, and a failure to
	// leave the console must not keep the sound channel from being freed.
	try
	{
		RemoveFromConsole();
	}
	catch (CCException&)
	{
	}
	try
	{
		Sound_SetSoundContext(nullptr);
	}
	catch (CCException&)
	{
	}
	// The windows are released first, while the map data and registry are still held here.
	m_spDialog = nullptr;
	m_spWindow = nullptr;
	m_spVBM = nullptr;
	m_spMapData = nullptr;
	m_spGameReg = nullptr;
	m_spWData = nullptr;
	m_spShared = nullptr;
}

// ---------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------
void CWFrontEnd::Register(CParser& _Parser)
{
	_Parser.RegCommand("cg_newgame<str_expr>", &CWFrontEnd::Con_NewGame, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cg_menu<str_expr>", &CWFrontEnd::Con_Menu, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cg_lastmenu", &CWFrontEnd::Con_LastMenu, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cg_dialog<str_expr>", &CWFrontEnd::Con_Dialog, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cg_submenu<str_expr>", &CWFrontEnd::Con_SubMenu, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cg_dumpwnd", &CWFrontEnd::Con_DumpWnd, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("cg_playsound<str_expr>", &CWFrontEnd::Con_PlaySound, eCallType_Args, SCRIPT_TYPE_VOID);
}

void CWFrontEnd::Con_NewGame(const CScriptArgs& _Args, NumStrValue&) { NewGame(_Args.GetStr(0)); }

// Only the latest request survives: a second cg_menu before the next Refresh, key or Render
// replaces the first.
void CWFrontEnd::Con_Menu(const CScriptArgs& _Args, NumStrValue&) { m_PendingMenu = _Args.GetStr(0); }

void CWFrontEnd::Con_LastMenu(const CScriptArgs&, NumStrValue&) { m_PendingMenu = m_LastMenu; }

void CWFrontEnd::Con_Dialog(const CScriptArgs& _Args, NumStrValue&)
{
	CMWnd_Dialog* pDialog = AsDialog(m_spDialog);
	if (!pDialog)
		return;
	const CStr Name = _Args.GetStr(0);
	// An empty name is the request to close; it does nothing when no dialog is open.
	if (Name.Len() == 0)
	{
		if (pDialog->IsOpen())
			pDialog->CloseDialog(0);
		return;
	}
	pDialog->OpenDialog(Name, m_spWindow, m_spGameReg);
}

void CWFrontEnd::Con_SubMenu(const CScriptArgs& _Args, NumStrValue&)
{
	// Ignored unless the current window is a menu; the cast also covers there being no window.
	if (CMWnd_Menu* pMenu = dynamic_cast<CMWnd_Menu*>(m_spWindow.Get()))
		pMenu->OpenSubMenu(_Args.GetStr(0));
}

void CWFrontEnd::Con_DumpWnd(const CScriptArgs&, NumStrValue&)
{
	if (!m_spWindow)
	{
		ConsoleWrite("No current window system.");
		return;
	}
	m_spWindow->Dump(0);
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CWFrontEnd::ParseDimension(CStr _Text, int32& _Width, int32& _Height)
{
	// Reads "width,height" and leaves the caller's value in place for a part that is empty.
	// "800,600" sets 800 and 600, while ",600" changes only the height. The text is a by-value
	// copy, so cutting it up does not affect the caller.
	if (_Text.Len() == 0)
		return;
	const CStr First = _Text.GetStrSep(",");
	if (First.Len())
		_Width = First.Val_int();
	if (_Text.Len())
		_Height = _Text.Val_int();
}

void CWFrontEnd::Create(CWFrontEndOwner* _pOwner, CReferenceCount* _pShared, CSoundContext* _pSoundContext, CStr)
{
	MSCOPE(CWFrontEnd::Create, FRONTEND);
	m_pOwner = _pOwner;
	m_spShared = _pShared;
	m_PendingMenu = ms_pNoMenu;
	// Without an owner there is no world data and hence no registry, so creation ends in the "No
	// game-reg." exception below.
	m_spWData = m_pOwner ? m_pOwner->FrontEnd_GetWorldData() : nullptr;
	// The channel is allocated before the checks that may throw; after a failed Create it stays
	// held until the destructor or the next context change.
	Sound_SetSoundContext(_pSoundContext);

	m_spGameReg = m_spWData ? m_spWData->GetRegistry() : nullptr;
	if (!m_spGameReg)
		ThrowError("Create", "No game-reg.");

	m_spMapData = new CMapData;
	if (!m_spMapData)
		ThrowMemError("Create");
	m_spMapData->Create(m_spWData);

	m_pSystem = MSystem_GetSystem();
	if (!m_pSystem)
		ThrowError("Create", "Could not get system-object.");

	m_bUnlocked = 0;
	m_GUIWidth = 640;
	m_GUIHeight = 480;

	// An index of 0 or less counts as not found. Without this registry creation goes on with the
	// 640 by 480 defaults and no new dialog.
	const int iGui = m_spMapData->GetResourceIndex_Registry("GUI\\MainGui");
	const CRegistry* pGui = iGui > 0 ? m_spMapData->GetResource_Registry(iGui) : nullptr;
	if (pGui)
	{
		if (const CRegistry* pSettings = pGui->FindChild("GUI_SETTINGS"))
		{
			ParseDimension(pSettings->GetValue("Resolution", CStr()), m_GUIWidth, m_GUIHeight);
			m_LoadingTexture = pSettings->GetValue("LoadingScreen_Texture", CStr());
			ParseDimension(pSettings->GetValue("LoadingScreen_Dimension", CStr()), m_LoadingWidth, m_LoadingHeight);
			// Only the exact text "false" keeps the game locked.
			if (pSettings->GetValue("Unlock", CStr("false")).Compare("false") != 0)
				m_bUnlocked = 1;
		}
		TPtr<CMWnd> spDialog = MWnd_CreateWindow(pGui, "DIALOG", nullptr);
		if (spDialog)
		{
			m_spDialog = spDialog;
			const int iFont = m_spMapData->GetResourceIndex_XFC("Quendal");
			if (CRC_Font* pFont = iFont > 0 ? m_spMapData->GetResource_XFC(iFont) : nullptr)
				m_spDialog->AddFont(pFont, "QUENDAL");
		}
		else
			ConsoleWriteL("(CWFrontEnd::Create) Could not create a dialog window");
	}

	// Comes after the registry and system checks, so a Create that fails on those adds no commands
	// to the console.
	AddToConsole();

	// The manager is created by class name, so the cast catches both a failed creation and an
	// object of another class.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_VBManager");
	m_spVBM = dynamic_cast<CXR_VBManager*>(spObj.Get());
	if (!m_spVBM)
		ThrowError("Create", "Unable to create CXR_VBManager");
	m_spVBM->Create(32768, 256);
}

bool CWFrontEnd::OpenMenu(CStr) { return true; }

void CWFrontEnd::NewGame(CStr) {}

bool CWFrontEnd::IsInputLocked() { return m_spWindow && m_spWindow->m_bFullscreen; }

// ---------------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------------
void CWFrontEnd::HandlePendingMenu()
{
	if (m_PendingMenu.Compare(ms_pNoMenu) == 0)
		return;
	const CStr Name = m_PendingMenu;
	// When OpenMenu returns false the request stays, and the next frame or key tries it again.
	if (OpenMenu(Name))
		m_PendingMenu = ms_pNoMenu;
}

void CWFrontEnd::Refresh()
{
	HandlePendingMenu();
	// A script may replace the windows: each tree is held while it runs.
	if (TPtr<CMWnd> spDialog = m_spDialog)
	{
		spDialog->Refresh();
		spDialog->UpdateTimedScripts();
	}
	if (TPtr<CMWnd> spWindow = m_spWindow)
	{
		spWindow->Refresh();
		spWindow->UpdateTimedScripts();
	}
}

// The result tells whether a dialog or window was there to receive the key, not whether it had a
// use for it.
bool CWFrontEnd::OnScanKey(const CScanKey& _Key)
{
	HandlePendingMenu();
	CMWnd_Dialog* pDialog = AsDialog(m_spDialog);
	if (pDialog && pDialog->IsOpen())
	{
		TPtr<CMWnd> spHold = m_spDialog;
		spHold->ProcessKey(_Key);
		return true;
	}
	if (TPtr<CMWnd> spWindow = m_spWindow)
	{
		if (CMWnd* pSub = spWindow->GetActiveSubWindow())
			pSub->ProcessKey(_Key);
		else
			spWindow->ProcessKey(_Key);
		return true;
	}
	return false;
}

void CWFrontEnd::Render(CRenderContext* _pRC)
{
	MSCOPE(CWFrontEnd::Render, FRONTEND);
	HandlePendingMenu();
	CMWnd_Dialog* pDialog = AsDialog(m_spDialog);
	const bool bDialogOpen = pDialog && pDialog->IsOpen();
	// Leaves before Attrib_Push, so that push and pop stay paired.
	if (!m_spWindow && !bDialogOpen)
		return;
	// A paint script may replace the windows: the trees are held while painted.
	TPtr<CMWnd> spWindow = m_spWindow;
	TPtr<CMWnd> spDialog = bDialogOpen ? m_spDialog : nullptr;

	_pRC->Attrib_Push();
	_pRC->Attrib_Disable(2);
	if (m_spVBM)
		m_spVBM->Begin(_pRC);
	CRC_Viewport* pVP = _pRC->Viewport_Get();
	CRC_Util2D Util;
	Util.Begin(_pRC, pVP, m_spVBM);
	const CRct View = pVP->GetViewRect();
	// Windows are laid out in GUI units and scaled to the view: a 1280 by 960 view with a 640 by
	// 480 GUI gives a factor of 2 on both axes.
	Util.SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / fp32(m_GUIWidth), fp32(View.GetHeight()) / fp32(m_GUIHeight)));

	CInputContext* pInput = m_pSystem ? dynamic_cast<CInputContext*>(m_pSystem->m_spInput.Get()) : nullptr;
	CPnt Cursor(0, 0);
	if (pInput)
	{
		// Limits the mouse to the GUI's dimensions, so the cursor position can be compared with
		// window coordinates without conversion.
		pInput->SetMouseArea(CRct(0, 0, m_GUIWidth, m_GUIHeight));
		Cursor = pInput->GetMousePosition();
	}

	CMWnd* pHover = nullptr;
	if (spDialog)
		pHover = spDialog->GetWindowAt(Cursor.x, Cursor.y);
	else if (spWindow)
	{
		if (CMWnd* pSub = spWindow->GetActiveSubWindow())
			pHover = pSub->GetWindowAt(Cursor.x, Cursor.y);
		else
			pHover = spWindow->GetWindowAt(Cursor.x, Cursor.y);
	}
	// Held because the flag set here is cleared after painting, when a script may already have
	// dropped the window.
	TPtr<CMWnd> spHover = pHover;
	if (spHover)
		spHover->m_Status |= WSTATUS_CURSOROVER;

	const CClipRect Clip(0, 0, m_GUIWidth, m_GUIHeight);
	if (spWindow)
		spWindow->DoPaint(&Util, Clip);
	if (spDialog)
		spDialog->DoPaint(&Util, Clip);
	if (spHover)
		spHover->m_Status &= ~WSTATUS_CURSOROVER;

	// Drawn after both trees so the cursor lies on top; a current window can hide it, even while a
	// dialog is open.
	if (pInput && pInput->GetShowCursor() && !(spWindow && spWindow->m_bHideCursor))
	{
		_pRC->Attrib_RasterMode(1);
		TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
		Util.SetTexture(spTC ? spTC->GetTextureID("cursor") : 0);
		Util.SetTextureScale(1.0f, 1.0f);
		Util.Rect(Clip, CRct(Cursor.x, Cursor.y, Cursor.x + 32, Cursor.y + 32), CPixel32(0xFF808080u));
	}

	Util.End();
	if (m_spVBM)
		m_spVBM->Render(_pRC, 0);
	_pRC->Attrib_Pop();
}

// ---------------------------------------------------------------------------------
// Sound
// ---------------------------------------------------------------------------------
void CWFrontEnd::Sound_SetSoundContext(CSoundContext* _pSoundContext)
{
	// The handle belongs to the old context, so it is freed there before the context is replaced.
	if (m_spSoundContext && m_hChannel >= 0)
		m_spSoundContext->Chn_Free(m_hChannel);
	m_hChannel = -1;
	m_spSoundContext = _pSoundContext;
	if (m_spSoundContext)
		m_hChannel = m_spSoundContext->Chn_Alloc(4);
}

void CWFrontEnd::Sound_SetVolume(fp32 _Volume)
{
	// The volume is not remembered: a channel allocated later for another context does not receive
	// it.
	if (m_spSoundContext && m_hChannel >= 0)
		m_spSoundContext->Chn_SetVolume(m_hChannel, _Volume);
}

void CWFrontEnd::Con_PlaySound(const CScriptArgs& _Args, NumStrValue&)
{
	if (m_hChannel < 0 || !m_spMapData || !m_spSoundContext)
		return;
	const int iSound = m_spMapData->GetResourceIndex_Sound(_Args.GetStr(0).Str());
	CSC_SFXDesc* pDesc = iSound > 0 ? m_spMapData->GetResource_SoundDesc(iSound) : nullptr;
	if (!pDesc || pDesc->GetNumWaves() <= 0)
		return;
	// Takes priority and pitch from the sound description, unlike PlaySound, which passes fixed
	// values. The voice handle is dropped, so StopSound cannot be used on it.
	m_spSoundContext->Voice_Create(m_hChannel, pDesc->GetWaveId(0), pDesc->GetPriority(), pDesc->GetPitch(), 1.0f, 0.0f,
		false, true, false);
}

// Plays the first wave of the named sound and returns its voice for StopSound, or -1 when there is
// no channel, no such sound or no wave in it.
int CWFrontEnd::PlaySound(CStr _Name, int _Value)
{
	if (m_hChannel < 0 || !m_spMapData || !m_spSoundContext)
		return -1;
	const int iSound = m_spMapData->GetResourceIndex_Sound(_Name.Str());
	CSC_SFXDesc* pDesc = iSound > 0 ? m_spMapData->GetResource_SoundDesc(iSound) : nullptr;
	if (!pDesc || pDesc->GetNumWaves() <= 0)
		return -1;
	return m_spSoundContext->Voice_Create(m_hChannel, pDesc->GetWaveId(0), 0, 1.0f, 1.0f, 0.0f, _Value != 0, true, false);
}

void CWFrontEnd::StopSound(int _hVoice)
{
	// Accepts the -1 of a failed PlaySound, and leaves a voice alone that has already finished.
	if (m_spSoundContext && _hVoice >= 0 && m_spSoundContext->Voice_IsPlaying(_hVoice))
		m_spSoundContext->Voice_Destroy(_hVoice);
}
