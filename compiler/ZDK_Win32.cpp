// The compiler application and its window: dialog resource 101, the settings record
// and its controls, and the window's life cycle.
#include "ZDK_Win32.h"
#include "ZDK_CommandLine.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <cmath>
#include <new>

// Builds the compiler's dialog from a table of controls and moves its options between three forms:
// command-line text, controls and a settings record. CZdkApp::DoModal creates the dialog object
// and registers the template, then either hands over to a running batch or runs the window. When
// the window initialises, it fills its combos, shows the settings and puts its list box and
// progress bar in place as system log and progress handler. Dropped files are queued as jobs. The
// log and progress handlers are process-wide, so they are taken down again with the window.
MRTC_IMPLEMENT(CZdkDlg, CWin32_Dialog);
MRTC_IMPLEMENT_DYNAMIC(CZdkApp, CReferenceCount);

// ---------------------------------------------------------------------------------
// Dialog resource 101
// ---------------------------------------------------------------------------------
namespace
{
// Window-system style bits of the resource (the values the desktop system uses).
enum : uint32
{
	STYLE_TABSTOP = 0x00010000,
	STYLE_GROUP = 0x00020000,
	// These two share their bits with STYLE_TABSTOP and STYLE_GROUP. The window system reads them
	// as title-bar buttons on a captioned window and as tab and group marks on a control, so the
	// dialog and its controls must not swap them.
	STYLE_MAXIMIZEBOX = 0x00010000,
	STYLE_MINIMIZEBOX = 0x00020000,
	STYLE_SYSMENU = 0x00080000,
	STYLE_HSCROLL = 0x00100000,
	STYLE_VSCROLL = 0x00200000,
	STYLE_BORDER = 0x00800000,
	STYLE_CAPTION = 0x00C00000,
	STYLE_CLIPSIBLINGS = 0x04000000,
	EXSTYLE_CLIENTEDGE = 0x00000200,

	// An automatic check box toggles itself when clicked, so OnMessage has no click handling and
	// the state is simply read back when the settings are needed.
	STYLE_AUTOCHECKBOX = 0x0003 | STYLE_TABSTOP,
	STYLE_COMBO = 0x0002 | 0x0040 | 0x0400 | STYLE_VSCROLL | STYLE_TABSTOP, // drop-down, auto h-scroll, no integral height
	STYLE_LABEL = 0x0000 | STYLE_GROUP,
	STYLE_LIST = 0x0001 | 0x0100 | 0x4000 | STYLE_BORDER | STYLE_VSCROLL | STYLE_HSCROLL | STYLE_TABSTOP, // notify, no integral height, no selection
};

// Each row gives ID, kind, text, left, top, width, height and extra style, in dialog units. The
// group boxes have ID -1 because nothing looks them up. The other IDs must stay unique, since
// GetItem finds a control by its ID.
const CWin32_ControlTemplate g_lZdkControls[] = {
	{ZDK_IDC_PROGRESS, EWin32Control_ProgressBar, "Progress1", 86, 231, 350, 7, 0},
	{ZDK_IDC_LOG, EWin32Control_ListBox, nullptr, 86, 4, 350, 221, STYLE_LIST},
	{-1, EWin32Control_GroupBox, "Compile options", 3, 28, 80, 86, 0},
	{-1, EWin32Control_GroupBox, "XW Process", 4, 184, 79, 55, 0},
	{ZDK_IDC_UPDATESURFACES, EWin32Control_CheckBox, "Update surfaces", 10, 215, 68, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_RERENDER, EWin32Control_CheckBox, "Re-render", 10, 193, 67, 9, STYLE_AUTOCHECKBOX},
	{-1, EWin32Control_GroupBox, "Lightmap options", 4, 116, 79, 39, 0},
	{1018, EWin32Control_Label, "Resolution", 12, 128, 38, 8, STYLE_LABEL},
	{ZDK_IDC_LIGHTMAPRES, EWin32Control_ComboBox, nullptr, 52, 125, 29, 44, STYLE_COMBO},
	{1020, EWin32Control_Label, "Multisample", 11, 141, 39, 8, STYLE_LABEL},
	{ZDK_IDC_MULTISAMPLE, EWin32Control_ComboBox, nullptr, 52, 139, 29, 44, STYLE_COMBO},
	{ZDK_IDC_STRUCTUREONLY, EWin32Control_CheckBox, "Structure only", 10, 38, 60, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_NOUSERPORTALS, EWin32Control_CheckBox, "No user-portals", 10, 48, 60, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_UNIFIEDLIGHTING, EWin32Control_CheckBox, "Unified lighting", 10, 58, 69, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_PVS, EWin32Control_CheckBox, "PVS", 10, 69, 69, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_RENDERLIGHTING, EWin32Control_CheckBox, "Render lighting", 10, 80, 69, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_OBJECTSONLY, EWin32Control_CheckBox, "Objects only", 10, 90, 69, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_NAVGRID, EWin32Control_CheckBox, "Nav. Grid", 10, 101, 67, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_ITERATERADIOSITY, EWin32Control_CheckBox, "Iterate radiosity", 10, 204, 67, 9, STYLE_AUTOCHECKBOX},
	{ZDK_IDC_UPDATENAVGRID, EWin32Control_CheckBox, "Update nav.grid", 10, 226, 68, 9, STYLE_AUTOCHECKBOX},
	{1024, EWin32Control_Label, "Resolution", 12, 169, 38, 8, STYLE_LABEL},
	{ZDK_IDC_LIGHTGRIDRES, EWin32Control_ComboBox, nullptr, 51, 167, 29, 44, STYLE_COMBO},
	{-1, EWin32Control_GroupBox, "Lightgrid options", 4, 157, 79, 25, 0},
	{ZDK_IDC_PLATFORM, EWin32Control_ComboBox, nullptr, 3, 12, 81, 48, STYLE_COMBO},
	{1034, EWin32Control_Label, "Platform", 4, 3, 29, 8, STYLE_LABEL},
};

// Check-box controls and the settings field each shows, in table order.
struct CZdkCheckBinding
{
	int32 m_ID;
	// A pointer to member lets one loop copy every check box to or from its field, whatever the
	// field is called.
	int32 CZdkSettings::*m_pField;
};
// A check box without a row here is neither shown from nor read into the settings, and SetControl
// would treat its ID as a combo.
const CZdkCheckBinding g_lZdkChecks[] = {
	{ZDK_IDC_OBJECTSONLY, &CZdkSettings::m_bObjectsOnly},
	{ZDK_IDC_STRUCTUREONLY, &CZdkSettings::m_bStructureOnly},
	{ZDK_IDC_NOUSERPORTALS, &CZdkSettings::m_bNoUserPortals},
	{ZDK_IDC_UNIFIEDLIGHTING, &CZdkSettings::m_bUnifiedLighting},
	{ZDK_IDC_PVS, &CZdkSettings::m_bPVS},
	{ZDK_IDC_RENDERLIGHTING, &CZdkSettings::m_bRenderLighting},
	{ZDK_IDC_NAVGRID, &CZdkSettings::m_bNavGrid},
	{ZDK_IDC_UPDATESURFACES, &CZdkSettings::m_bUpdateSurfaces},
	{ZDK_IDC_RERENDER, &CZdkSettings::m_bReRender},
	{ZDK_IDC_UPDATENAVGRID, &CZdkSettings::m_bUpdateNavGrid},
	{ZDK_IDC_ITERATERADIOSITY, &CZdkSettings::m_bIterateRadiosity},
};

// The position is the multisample level and the text is its side, 1 shifted left by the level:
// position 2 gives "4x4". SettingsToControls builds the same text to find the entry, so the two
// must agree.
const char* const g_lZdkMultisampleItems[] = {"1x1", "2x2", "4x4"};

// The command line's names of the settings (Zdk_ParseSetting).
struct CZdkSettingName
{
	const char* m_pName;
	int32 m_ID;
};
// Any ID that Zdk_ParseSetting does not test for by name is taken as a check box with the values 0
// and 1. A new combo therefore needs its own branch there as well as a row here.
const CZdkSettingName g_lZdkSettingNames[] = {
	{"objects-only", ZDK_IDC_OBJECTSONLY},
	{"structure-only", ZDK_IDC_STRUCTUREONLY},
	{"no-user-portals", ZDK_IDC_NOUSERPORTALS},
	{"unified-lighting", ZDK_IDC_UNIFIEDLIGHTING},
	{"pvs", ZDK_IDC_PVS},
	{"render-lighting", ZDK_IDC_RENDERLIGHTING},
	{"nav-grid", ZDK_IDC_NAVGRID},
	{"update-surfaces", ZDK_IDC_UPDATESURFACES},
	{"re-render", ZDK_IDC_RERENDER},
	{"iterate-radiosity", ZDK_IDC_ITERATERADIOSITY},
	{"update-nav-grid", ZDK_IDC_UPDATENAVGRID},
	{"lightmap-resolution", ZDK_IDC_LIGHTMAPRES},
	{"multisample", ZDK_IDC_MULTISAMPLE},
	{"lightgrid-resolution", ZDK_IDC_LIGHTGRIDRES},
};

// Whether _Value is "%d" of a power of two from _Min to _Max.
bool IsListedResolution(const CStr& _Value, int32 _Min, int32 _Max)
{
	// From 64 to 512 this tries 64, 128, 256 and 512. Comparing text instead of numbers also
	// refuses spellings such as "064". _Min must be above 0, because doubling 0 would never pass
	// _Max.
	for (int32 Res = _Min; Res <= _Max; Res *= 2)
		if (_Value == CStr("%d", Res))
			return true;
	return false;
}

// The item data of a combo's current selection, or _Default without a selection.
int32 ComboSelectionData(HWin32 _hCombo, int32 _Default)
{
	IWin32Backend* pBackend = Win32_GetBackend();
	int32 iSel = pBackend->ComboBox_GetCurSel(_hCombo);
	if (iSel == WIN32_CB_ERR)
		return _Default;
	return int32(pBackend->ComboBox_GetItemData(_hCombo, iSel));
}

// Selects the combo entry whose text is _Text (no selection when none matches).
void ComboSelectText(HWin32 _hCombo, const CStr& _Text)
{
	IWin32Backend* pBackend = Win32_GetBackend();
	// The start index -1 searches the list from its top. A failed search returns -1 too, and
	// selecting entry -1 clears the selection.
	pBackend->ComboBox_SetCurSel(_hCombo, pBackend->ComboBox_FindStringExact(_hCombo, -1, _Text.Str()));
}

void ComboAdd(HWin32 _hCombo, const char* _pText, intptr_t _Data)
{
	IWin32Backend* pBackend = Win32_GetBackend();
	int32 Index = pBackend->ComboBox_AddString(_hCombo, _pText);
	// A negative index reports that the entry was not added, so there is nothing to attach the
	// data to.
	if (Index >= 0)
		pBackend->ComboBox_SetItemData(_hCombo, Index, _Data);
}
} // namespace

// Splits and checks one NAME=VALUE text. _Control and _Value are written only on success and
// _Error only on failure, so the caller must look at the result first.
bool Zdk_ParseSetting(const CStr& _Text, int32& _Control, CStr& _Value, CStr& _Error)
{
	const int iEquals = _Text.Find("=");
	if (iEquals < 0)
	{
		_Error = "--set needs NAME=VALUE.";
		return false;
	}
	const CStr Name = _Text.Left(iEquals);
	// For "pvs=1" the sign is at 3 and the length is 5, so the name is the left 3 characters and
	// the value the right 5 - 3 - 1 = 1.
	const CStr Value = _Text.Right(_Text.Len() - iEquals - 1);
	for (const CZdkSettingName& Setting : g_lZdkSettingNames)
	{
		if (Name != Setting.m_pName)
			continue;
		bool bValid;
		// These ranges repeat the entries OnMessage puts into the combos. If they drift apart, an
		// accepted value may find no entry in SetControl and clear the selection.
		if (Setting.m_ID == ZDK_IDC_LIGHTMAPRES)
			bValid = IsListedResolution(Value, 4, 512);
		else if (Setting.m_ID == ZDK_IDC_LIGHTGRIDRES)
			bValid = IsListedResolution(Value, 64, 512);
		else if (Setting.m_ID == ZDK_IDC_MULTISAMPLE)
			bValid = Value == "1x1" || Value == "2x2" || Value == "4x4";
		else
			bValid = Value == "0" || Value == "1";
		if (!bValid)
		{
			_Error = CStr("--set %s: the value %s is not one the setting takes.", Name.Str(), Value.Str());
			return false;
		}
		_Control = Setting.m_ID;
		_Value = Value;
		return true;
	}
	_Error = CStr("--set: unknown setting %s (one of %s).", Name.Str(), Zdk_GetSettingNames().Str());
	return false;
}

CStr Zdk_GetSettingNames()
{
	CStr Names;
	// The separator goes in front of every name but the first, so the list has no trailing comma.
	for (const CZdkSettingName& Setting : g_lZdkSettingNames)
		Names += CStr(Names.Len() ? ", " : "") + Setting.m_pName;
	return Names;
}

// Registers the template under the ID that CreateFromResource is given, so it has to run before
// the window is created.
bool Zdk_AddDialogResource()
{
	CWin32_DialogTemplate Template;
	Template.m_pCaption = "Zdk Compiler, Second Edition";
	Template.m_Width = 440;
	Template.m_Height = 240;
	Template.m_Style = uint32(WIN32_WS_VISIBLE) | STYLE_CAPTION | STYLE_SYSMENU | uint32(WIN32_WS_THICKFRAME) | STYLE_MINIMIZEBOX | STYLE_MAXIMIZEBOX |
		STYLE_CLIPSIBLINGS;
	// The accept-files style makes the desktop send WIN32MSG_DROPFILES. Without it, files could
	// not be dropped on the window.
	Template.m_ExStyle = uint32(WIN32_WS_EX_ACCEPTFILES) | EXSTYLE_CLIENTEDGE;
	Template.m_pControls = g_lZdkControls;
	Template.m_nControls = int32(sizeof(g_lZdkControls) / sizeof(g_lZdkControls[0]));
	return Win32_GetBackend()->AddDialogTemplate(ZDK_RESOURCE_DIALOG, Template);
}

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
void CZdkSettings::SetDefaults(int32 _Platform)
{
	m_Platform = _Platform;
	m_bObjectsOnly = 0;
	m_bStructureOnly = 0;
	m_bNoUserPortals = 0;
	// No control shows this field, so ControlsToSettings puts it back to this default on each
	// read.
	m_WorldOption2 = 1;
	m_bUnifiedLighting = 0;
	m_bPVS = 1;
	m_bRenderLighting = 1;
	m_bNavGrid = 1;
	m_bUpdateSurfaces = 0;
	m_bReRender = 0;
	m_bUpdateNavGrid = 0;
	m_bIterateRadiosity = 0;
	m_LightingOption1 = 0;
	m_LightingOption10 = 0;
	m_LightingOption20 = 0;
	m_LightingOption2 = 0;
	// The resolutions must be among the combo entries, because SettingsToControls finds them by
	// text.
	m_LightmapResolution = 64;
	m_MultisampleLevel = 0;
	m_LightGridResolution = 64;
	m_WorldQuality = 0;
}

int32 Zdk_PlatformFromName(const CStr& _Name)
{
	int32 Platform = Zdk_FindPlatform(_Name.Str());
	// A negative index means the name is unknown. Falling back to PC keeps the result usable as a
	// combo position.
	return Platform < 0 ? ZDK_PLATFORM_PC : Platform;
}

CStr Zdk_GetJobExtension(const CStr& _Path)
{
	// Taking the file name first keeps a dot in a folder name out of the extension. Upper case
	// lets callers compare against one spelling.
	return _Path.GetFilename().GetFilenameExtension().UpperCase();
}

CStr Zdk_FormatTotalTime(fp64 _Seconds)
{
	fp64 s = _Seconds;
	// For 3725.5 seconds, 1.035 less a half rounds to 1 hour and leaves 125.5. Then 2.092 less a
	// half rounds to 2 minutes and leaves 5.5, which prints as "1 : 2 : 5.50".
	int32 h = int32(std::nearbyint(fp32(s / 3600.0 - 0.5)));
	s -= 3600.0 * h;
	int32 m = int32(std::nearbyint(fp32(s / 60.0 - 0.5)));
	s -= 60.0 * m;
	return CStr("Total time    %d : %d : %.2f", h, m, s);
}

// ---------------------------------------------------------------------------------
// CZdkDlg: construction, messages, settings
// ---------------------------------------------------------------------------------
CZdkDlg::CZdkDlg(CZdkApp* _pApp) : m_pApp(_pApp), m_pSystem(nullptr), m_nJobsRun(0), m_nJobsFailed(0), m_pObserver(nullptr)
{
	m_pSystem = MSystem_GetSystem();
	if (!m_pSystem)
		ThrowError("CZdkDlg::CZdkDlg", "No system");
	m_pSystem->GetOptions(true);

	CStr PlatformName;
	if (CRegistry* pEnv = m_pSystem->GetEnvironment())
		PlatformName = pEnv->GetValue("ZDK_PLATFORM", CStr());
	// The settings are complete before any window exists, so the dialog's initialisation can copy
	// them straight to the controls.
	m_Settings.SetDefaults(Zdk_PlatformFromName(PlatformName));
}

CZdkDlg::~CZdkDlg()
{
	// Destroying the window runs WM_DESTROY only while it is bound; the log and the
	// progress bar must not outlive the window in any case.
	Destroy();
	RemoveLogAndProgress();
}

// Runs at initialisation, on WM_DESTROY and from the destructor. Each member is cleared as it is
// handled, so a repeated call finds nothing left to do.
void CZdkDlg::RemoveLogAndProgress()
{
	if (m_spProgress)
	{
		// The local reference keeps the handler alive for the removal call while the member is
		// already null, so the member stays cleared even when the removal throws.
		TPtr<CReferenceCount> spHandler(m_spProgress.Get());
		m_spProgress = nullptr;
		try
		{
			RemoveProgressHandler(spHandler);
		}
		catch (CCException&)
		{
			// Someone took it out of the chain already.
		}
	}
	if (m_spLog)
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		// The name is released only while it still refers to this log. If another log has been
		// registered since, that one stays in place.
		if (pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get() == static_cast<CReferenceCount*>(m_spLog.Get()))
			pObjMgr->UnregisterObject(TPtr<CReferenceCount>(m_spLog.Get()), "SYSTEM.LOG");
		// The last reference goes here: the list-box log puts the earlier log back.
		m_spLog = nullptr;
	}
}

// No case returns early: each message, handled here or not, also reaches the base dialog at the
// end.
intptr_t CZdkDlg::OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam)
{
	IWin32Backend* pBackend = Win32_GetBackend();
	switch (_Msg)
	{
	// The order matters: the combos need their entries before the settings can select one, and the
	// log must be registered before the first line meant for the list box is written.
	case WIN32MSG_INITDIALOG:
	{
		SetPosition(100, 100);

		HWin32 hLightmap = GetItem(ZDK_IDC_LIGHTMAPRES);
		// Eight entries, 4 to 512. The number is also stored as item data, so ControlsToSettings
		// reads it without parsing the text.
		for (int32 Res = 4; Res <= 512; Res *= 2)
			ComboAdd(hLightmap, CStr("%d", Res).Str(), Res);
		HWin32 hLightGrid = GetItem(ZDK_IDC_LIGHTGRIDRES);
		for (int32 Res = 64; Res <= 512; Res *= 2)
			ComboAdd(hLightGrid, CStr("%d", Res).Str(), Res);
		HWin32 hPlatform = GetItem(ZDK_IDC_PLATFORM);
		// The combo style has no sorting, so entries keep the order they are added in and position
		// equals platform number. SettingsToControls relies on this when it selects by position.
		for (int32 i = 0; i < ZDK_PLATFORM_COUNT; i++)
			ComboAdd(hPlatform, g_lZdkPlatforms[i].m_pItem, i);
		HWin32 hMultisample = GetItem(ZDK_IDC_MULTISAMPLE);
		for (int32 i = 0; i < 3; i++)
			ComboAdd(hMultisample, g_lZdkMultisampleItems[i], i);

		// A list box does not measure its own text. Without an extent wider than the box, its
		// horizontal scroll bar would have no range for long log lines.
		pBackend->ListBox_SetHorizontalExtent(GetItem(ZDK_IDC_LOG), 1400);
		SettingsToControls();

		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		// Takes down handlers left from an earlier initialisation, so that a second one does not
		// stack another log on top.
		RemoveLogAndProgress();
		m_spLog = new CWin32_ListBoxLog(GetItem(ZDK_IDC_LOG));
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spLog.Get()), "SYSTEM.LOG");
		m_spProgress = new CWin32_ProgressBar(GetItem(ZDK_IDC_PROGRESS), true);
		AddProgressHandler(TPtr<CReferenceCount>(m_spProgress.Get()));

		LogToSystemLog("Drop files here.");
		// A probe of the class registry kept from the original window: no class of
		// this name exists, so the line reads "Ptr 00000000".
		CReferenceCount* pTest = pObjMgr->GetClassRegistry()->CreateObject("CTestClass");
		// Holding a created object in a smart pointer releases it at the end of the block.
		TPtr<CReferenceCount> spTest = pTest;
		LogToSystemLog(CStr("Ptr %.8x", uint32(uintptr_t(pTest))));
		if (spTest)
			LogToSystemLog(CStr(spTest->MRTC_ClassName()));
		break;
	}
	case WIN32MSG_SIZE:
		// The size message packs the client width in the low 16 bits and the height in the next
		// 16: 0x00F001B8 gives 440 by 240.
		Layout(int32(_lParam & 0xFFFF), int32((_lParam >> 16) & 0xFFFF));
		break;
	case WIN32MSG_KEYDOWN:
		// Posting the close request queues it, so the window is not torn down while this key
		// message is still being handled.
		if (_wParam == WIN32_VK_ESCAPE && m_hWnd)
			pBackend->PostMsg(m_hWnd, WIN32MSG_CLOSE, 0, 0);
		break;
	case WIN32MSG_DESTROY:
		RemoveLogAndProgress();
		break;
	case WIN32MSG_DROPFILES:
	{
		int32 nFiles = pBackend->QueryDropCount(_wParam);
		for (int32 i = 0; i < nFiles; i++)
			m_lJobs.Add(pBackend->QueryDropFile(_wParam, i).Ansi());
		// Finishing the drop frees its handle, so all names must have been copied into m_lJobs by
		// now. This case only queues the files and starts no job.
		pBackend->FinishDrop(_wParam);
		break;
	}
	default:
		break;
	}
	return CWin32_Dialog::OnMessage(_Msg, _wParam, _lParam);
}

void CZdkDlg::OnCreate()
{
	CRegistry* pEnv = m_pSystem ? m_pSystem->GetEnvironment() : nullptr;
	// Without a stored position the window stays where it is. Testing for the key keeps the "0, 0"
	// fallback below from moving it to the corner.
	if (!pEnv || !pEnv->FindChild("ZDK_POSITION"))
		return;
	CStr Position = pEnv->GetValue("ZDK_POSITION", CStr("0, 0"));
	// Each call takes the next number off the front of the text, so x must be read before y: "120,
	// 80" gives 120, then 80.
	int32 x = Position.GetIntSep(",");
	int32 y = Position.GetIntSep(",");
	SetPosition(x, y);
}

// Saves the position in the "x, y" form OnCreate reads. It needs the window handle, so it has to
// run while the window still exists.
void CZdkDlg::OnDestroy()
{
	CRegistry* pEnv = m_pSystem ? m_pSystem->GetEnvironment() : nullptr;
	if (!pEnv || !m_hWnd)
		return;
	CWin32_Point Pos = GetPosition();
	pEnv->SetKey("ZDK_POSITION", CStr("%d, %d", Pos.m_X, Pos.m_Y));
}

void CZdkDlg::SettingsToControls()
{
	IWin32Backend* pBackend = Win32_GetBackend();
	pBackend->ComboBox_SetCurSel(GetItem(ZDK_IDC_PLATFORM), m_Settings.m_Platform);
	for (const CZdkCheckBinding& Check : g_lZdkChecks)
		pBackend->Button_SetCheck(GetItem(Check.m_ID), m_Settings.*Check.m_pField);
	ComboSelectText(GetItem(ZDK_IDC_LIGHTMAPRES), CStr("%d", m_Settings.m_LightmapResolution));
	ComboSelectText(GetItem(ZDK_IDC_LIGHTGRIDRES), CStr("%d", m_Settings.m_LightGridResolution));
	// A level outside 0 to 30 cannot be shifted; it matches no entry either way.
	int32 Level = m_Settings.m_MultisampleLevel;
	// Level 2 gives side 4 and the text "4x4". The -1 gives "-1x-1", which clears the selection.
	int32 Side = (Level >= 0 && Level < 31) ? (1 << Level) : -1;
	ComboSelectText(GetItem(ZDK_IDC_MULTISAMPLE), CStr("%dx%d", Side, Side));
}

// Reads the whole window back into the settings. A combo without a selection leaves its setting as
// it was, while the check boxes always overwrite theirs.
void CZdkDlg::ControlsToSettings()
{
	IWin32Backend* pBackend = Win32_GetBackend();
	CZdkSettings Defaults;
	// Only the fields without a control are taken from these defaults. The platform passed in is
	// not read back.
	Defaults.SetDefaults(m_Settings.m_Platform);

	m_Settings.m_Platform = ComboSelectionData(GetItem(ZDK_IDC_PLATFORM), m_Settings.m_Platform);
	m_Settings.m_LightmapResolution = ComboSelectionData(GetItem(ZDK_IDC_LIGHTMAPRES), m_Settings.m_LightmapResolution);
	// The item data here is the level, 0 to 2, not the side shown in the text.
	m_Settings.m_MultisampleLevel = ComboSelectionData(GetItem(ZDK_IDC_MULTISAMPLE), m_Settings.m_MultisampleLevel);
	m_Settings.m_LightGridResolution = ComboSelectionData(GetItem(ZDK_IDC_LIGHTGRIDRES), m_Settings.m_LightGridResolution);
	for (const CZdkCheckBinding& Check : g_lZdkChecks)
		m_Settings.*Check.m_pField = pBackend->Button_GetCheck(GetItem(Check.m_ID)) ? 1 : 0;

	// These six fields have no control, so a value set elsewhere does not survive this call.
	m_Settings.m_WorldOption2 = Defaults.m_WorldOption2;
	m_Settings.m_LightingOption1 = Defaults.m_LightingOption1;
	m_Settings.m_LightingOption10 = Defaults.m_LightingOption10;
	m_Settings.m_LightingOption20 = Defaults.m_LightingOption20;
	m_Settings.m_LightingOption2 = Defaults.m_LightingOption2;
	m_Settings.m_WorldQuality = Defaults.m_WorldQuality;
}

void CZdkDlg::Layout(int32 _Width, int32 _Height)
{
	IWin32Backend* pBackend = Win32_GetBackend();
	// The log begins right of the option controls and keeps 2 pixels free at the right edge. At
	// height 240 it spans 2 to 226 and the bar below spans 229 to 238. A control that does not
	// exist yet is skipped.
	if (HWin32 hList = GetItem(ZDK_IDC_LOG))
		pBackend->SetWndPos(hList, 128, 2, _Width - 130, _Height - 16, WIN32_SWP_NOZORDER);
	if (HWin32 hBar = GetItem(ZDK_IDC_PROGRESS))
		pBackend->SetWndPos(hBar, 128, _Height - 11, _Width - 130, 9, WIN32_SWP_NOZORDER);
}

void CZdkDlg::SelectPlatform(int32 _Platform)
{
	if (_Platform < 0 || _Platform > 3)
		return;
	HWin32 hCombo = GetItem(ZDK_IDC_PLATFORM);
	IWin32Backend* pBackend = Win32_GetBackend();
	int32 n = pBackend->ComboBox_GetCount(hCombo);
	// Looks for the platform number in the item data instead of assuming a position. The setting
	// is updated as well, so combo and record agree without a call to ControlsToSettings.
	for (int32 i = 0; i < n; i++)
		if (pBackend->ComboBox_GetItemData(hCombo, i) == _Platform)
			pBackend->ComboBox_SetCurSel(hCombo, i);
	m_Settings.m_Platform = _Platform;
}

// Applies a control and value pair as Zdk_ParseSetting returns it. Only the control changes;
// m_Settings follows at the next ControlsToSettings.
void CZdkDlg::SetControl(int32 _Control, const CStr& _Value)
{
	for (const CZdkCheckBinding& Check : g_lZdkChecks)
		if (Check.m_ID == _Control)
		{
			Win32_GetBackend()->Button_SetCheck(GetItem(_Control), _Value == "1" ? 1 : 0);
			return;
		}
	ComboSelectText(GetItem(_Control), _Value);
}

// ---------------------------------------------------------------------------------
// CZdkApp
// ---------------------------------------------------------------------------------
void CZdkApp::Create()
{
	CApplication::Create();
}

void CZdkApp::OnRender(CDisplayContext*, CImage*, CClipRect)
{
}

void CZdkApp::OnIdle()
{
}

void CZdkApp::DoModal()
{
	LogToSystemLog(CStr("Sizeof %d", 24));
	try
	{
		m_spDlg = new CZdkDlg(this);
	}
	catch (std::bad_alloc&)
	{
		ThrowMemError("DoModal");
	}

	IWin32Backend* pBackend = Win32_GetBackend();
	// The progress bar is a common control, whose window class must be registered before a dialog
	// containing one can be created.
	pBackend->InitCommonControls();
	Zdk_AddDialogResource();

	// A running batch takes the place of the interactive loop. Both paths find the dialog object
	// and its template ready.
	TPtr<CZdkBatch> spBatch = Zdk_GetRunningBatch();
	if (spBatch)
		RunBatch(spBatch);
	else
	{
		m_spDlg->CreateFromResource(ZDK_RESOURCE_DIALOG);
		m_spDlg->DoModal();
	}
	// If this is the last reference, the dialog's destructor removes its log and progress handlers
	// here, not at some later point in the application's shutdown.
	m_spDlg = nullptr;
}
