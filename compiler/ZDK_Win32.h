// The content compiler application: the application object CZdkApp that the system
// creates by class name, its drag-and-drop window CZdkDlg (dialog resource 101) with
// the compile settings, the job queue and the dispatch of each queued path by file
// kind. The command line (ZDK_CommandLine.h) runs the same window code headless.
//
// Everything here runs on the main thread. The window pumps messages while jobs log
// or report progress, so its message handler runs again inside jobs: drops only
// append to the queue.
#ifndef ZDK_WIN32_H
#define ZDK_WIN32_H

#include "MSystem.h"
#include "Misc/MPlatform.h"
#include "MWin32_Log.h"
#include "MWin32_Window.h"

class CXWorld;
class CZdkApp;
class CZdkBatch;

// Control ids of dialog resource 101.
enum
{
	ZDK_RESOURCE_DIALOG = 101,
	ZDK_IDC_PROGRESS = 1000,
	ZDK_IDC_LOG = 1010,
	ZDK_IDC_UPDATESURFACES = 1015,
	ZDK_IDC_RERENDER = 1016,
	ZDK_IDC_STRUCTUREONLY = 1019,
	ZDK_IDC_LIGHTMAPRES = 1021,
	ZDK_IDC_MULTISAMPLE = 1022,
	ZDK_IDC_NOUSERPORTALS = 1023,
	ZDK_IDC_NAVGRID = 1025,
	ZDK_IDC_LIGHTGRIDRES = 1026,
	ZDK_IDC_UNIFIEDLIGHTING = 1027,
	ZDK_IDC_PVS = 1028,
	ZDK_IDC_RENDERLIGHTING = 1029,
	ZDK_IDC_OBJECTSONLY = 1030,
	ZDK_IDC_UPDATENAVGRID = 1031,
	ZDK_IDC_ITERATERADIOSITY = 1032,
	ZDK_IDC_PLATFORM = 1033,
};

// The compile settings of the window, 21 signed 32-bit fields in this order.
struct CZdkSettings
{
	int32 m_Platform;             // ZDK_PLATFORM_*
	int32 m_bObjectsOnly;
	int32 m_bStructureOnly;
	int32 m_bNoUserPortals;
	int32 m_WorldOption2;         // no control: always 1
	int32 m_bUnifiedLighting;
	int32 m_bPVS;
	int32 m_bRenderLighting;
	int32 m_bNavGrid;
	int32 m_bUpdateSurfaces;
	int32 m_bReRender;
	int32 m_bUpdateNavGrid;
	int32 m_bIterateRadiosity;
	int32 m_LightingOption1;      // no control: always 0
	int32 m_LightingOption10;     // no control: always 0
	int32 m_LightingOption20;     // no control: always 0
	int32 m_LightingOption2;      // no control: always 0
	int32 m_LightmapResolution;   // 4 to 512
	int32 m_MultisampleLevel;     // 0, 1, 2 (1x1, 2x2, 4x4)
	int32 m_LightGridResolution;  // 64 to 512
	int32 m_WorldQuality;         // no control: always 0

	// Every field at its default; the platform from _Platform.
	void SetDefaults(int32 _Platform);
};

// ---------------------------------------------------------------------------------
// Helpers of the window, public for tests and the command line.
// ---------------------------------------------------------------------------------

// The platform a "ZDK_PLATFORM" text names ("PC", "Xbox", "PS2", "GameCube", any
// case); 0 for anything else, the empty text included.
int32 Zdk_PlatformFromName(const CStr& _Name);
// The upper-cased extension that selects a job's branch: the text after the last "."
// of the file-name part (after the last "/" or "\"), so a dot in a folder name never
// counts. Empty for folders and files without extension.
CStr Zdk_GetJobExtension(const CStr& _Path);
// The batch time line "Total time    %d : %d : %.2f" for a duration in seconds.
CStr Zdk_FormatTotalTime(fp64 _Seconds);
// A setting of the window as a command line gives it ("--set NAME=VALUE"): a check box
// by its caption in lower case with "-" for blanks and dots ("objects-only",
// "structure-only", "no-user-portals", "unified-lighting", "pvs", "render-lighting",
// "nav-grid", "update-surfaces", "re-render", "iterate-radiosity", "update-nav-grid";
// VALUE 0 or 1), or one of the lists ("lightmap-resolution" 4 to 512 and
// "lightgrid-resolution" 64 to 512, powers of two; "multisample" 1x1, 2x2 or 4x4).
// _Control gets the control and _Value the text to set; false, with the reason in
// _Error, for an unknown name or value.
bool Zdk_ParseSetting(const CStr& _Text, int32& _Control, CStr& _Value, CStr& _Error);
// The names Zdk_ParseSetting takes, joined by ", ".
CStr Zdk_GetSettingNames();
// Makes dialog resource 101 (with its controls) available in the current back end.
// Returns false when the back end refuses the template.
bool Zdk_AddDialogResource();

// ---------------------------------------------------------------------------------
// IZdkBatchObserver: hears a batch of the window as it runs (the command line shows
// progress and results from it). Every call comes on the main thread, from IsOpen.
// ---------------------------------------------------------------------------------
class IZdkBatchObserver
{
public:
	virtual ~IZdkBatchObserver() {}
	virtual void OnBatchBegin() = 0;
	// Job _iJob (counted from 1) of _nJobs, the jobs run so far and still queued
	// (paths dropped while the batch runs add to it).
	virtual void OnJobBegin(int32 _iJob, int32 _nJobs, const CStr& _Path) = 0;
	// The path names nothing on disk: the job fails without being dispatched.
	virtual void OnJobMissing(const CStr& _Path) = 0;
	// The job is done, before the progress bar is reset.
	virtual void OnJobEnd(bool _bFailed) = 0;
	// After the time block of the batch: its jobs, the failed ones, its duration.
	virtual void OnBatchEnd(int32 _nJobs, int32 _nFailed, fp64 _Seconds) = 0;
};

// Rewrites every animation set (".XSA" holding "ANIMATIONSET") and model (".XMD")
// below _Folder (no trailing separator) in listing order, each written beside itself
// and renamed over it. A set that cannot be written logs "        Unable to write
// file.", a model that fails in any way "FNISS!", and the walk goes on; other errors
// (a damaged set) end it. Folders nest at most ZDK_REWRITE_MAXDEPTH deep.
enum
{
	ZDK_REWRITE_MAXDEPTH = 64,
};
void RewriteXMD_r(const CStr& _Folder, int _Depth = 0);

// ---------------------------------------------------------------------------------
// CZdkDlg: the compiler window.
// ---------------------------------------------------------------------------------
class CZdkDlg : public CWin32_Dialog
{
	MRTC_DECLARE;

protected:
	CZdkSettings m_Settings;
	TList_Vector<CStr> m_lJobs;             // queued paths in drop order
	CZdkApp* m_pApp;                        // the owner; not used after construction
	TPtr<CWin32_ListBoxLog> m_spLog;        // installed on list box 1010 while open
	TPtr<CWin32_ProgressBar> m_spProgress;  // installed on control 1000 while open
	CSystem* m_pSystem;                     // "SYSTEM", found at construction; not owned
	int32 m_nJobsRun;                       // jobs run since construction
	int32 m_nJobsFailed;                    // of them, jobs that did not do their work
	IZdkBatchObserver* m_pObserver;         // not owned; null: none

	// Takes the log and the progress bar out again (harmless when not installed).
	void RemoveLogAndProgress();
	// One batch: every queued path, then the time block and the beep.
	void RunBatch();
	// The branches of the dispatch table; each raises CCException on failure.
	void Convert_Folder(const CStr& _UpperPath);
	void Convert_BuildScript(const CStr& _Path);
	// False for a key script without "CLASSNAME".
	bool Convert_KeyScript(const CStr& _Path, bool& _bSkipProgress);
	void Convert_Names(const CStr& _Path);
	void Convert_TextureScript(const CStr& _Path);
	// False when the compile script's steps counted errors.
	bool Convert_Registry(const CStr& _Path);
	// Replaces a plain animation set by its compressed form. A compressed set fails
	// to read ("Invalid animation file, FileName %s ") and is left alone.
	void Convert_AnimationSet(const CStr& _Path);
	// Compiles an animation-graph source (the ANIMGRAPH key _pKey of the registry script
	// _Path) into a compiled graph file, ".xag" beside it unless the source names its
	// own. Raises when the source does not compile or the file is not written.
	void Convert_AnimGraph(const CStr& _Path, const CRegistry* _pKey);
	// Texture jobs (ZDK_TextureJobs.cpp). BuildXTC: a texture key script (root
	// "CLASSNAME" "XTC") into an XTC container, with the thumbnails and WAD archive its
	// root keys ask for. ConvertXTC: an XTC container converted into _Format and written
	// over itself (through a temporary file: a failed write keeps the old file).
	void BuildXTC(const CStr& _Script);
	void ConvertXTC(const CStr& _Path, int _Format);
	// A surface script (root "CLASSNAME" "NODE" or "SURFACE") into a WAD archive of one
	// image per surface: the first layer's texture, found in the containers its "XTC"
	// key lists, written to the "WAD" key's file or beside the script.
	void BuildWAD(const CStr& _Script);
	// World jobs (ZDK_Jobs.cpp). Convert_Map: a map (".xmp"; ".map" is refused by the
	// reader) compiled into the game's "Worlds" folder, written, lit and written again.
	// Convert_World: a compiled world read, its surfaces updated, its navigation grid
	// rebuilt, its timing reported (already lit) or relit, and written back in place.
	void Convert_Map(const CStr& _Path);
	void Convert_World(const CStr& _Path);
	// Logs the job's dash line and creates a world on the game of the environment
	// ("ZDK_GAME", "ZDK_GAMEPATH", added with their defaults when missing), with the
	// settings' world flags, surfaces and textures scanned. _GamePath gets the setting.
	TPtr<CXWorld> CreateWorld(CStr& _GamePath);
	// Writes the world; a failed write logs "Failed writing: " and writes once more
	// under the name + "_Copy.XW" (a second failure raises).
	void WriteWorld(CXWorld* _pWorld);
	// The words the settings make for the world compiler: the world flags
	// (XW_WORLDFLAGS_*), the map-reading flags (XMP_LOADFLAGS_*) and the light flags.
	int32 GetWorldFlags() const;
	int32 GetMapFlags() const;
	int32 GetLightFlags() const;

public:
	// Finds "SYSTEM" ("No system" when it is no CSystem), creates its options
	// directory and fills the settings with their defaults and "ZDK_PLATFORM".
	CZdkDlg(CZdkApp* _pApp);
	~CZdkDlg();

	intptr_t OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) override;
	// Restores the window position saved as "ZDK_POSITION".
	void OnCreate() override;
	// Saves the window position as "ZDK_POSITION" ("%d, %d").
	void OnDestroy() override;
	// Runs the queued jobs as one batch, then answers whether the window exists.
	bool IsOpen() override;
	// Runs one job; never throws CCException (a failing job is logged and counted). A
	// path that names nothing on disk fails before dispatch.
	void Convert(CStr _Path);

	void SettingsToControls();
	void ControlsToSettings();
	// Places the log list and the progress bar for a client area of the given size.
	void Layout(int32 _Width, int32 _Height);

	// Appends a path to the job queue, as a drop does.
	void QueuePath(const CStr& _Path) { m_lJobs.Add(_Path); }
	int32 GetNumQueued() const { return m_lJobs.Len(); }
	// The observer of the batches from now on (null: none); the caller keeps it alive
	// while it is set.
	void SetBatchObserver(IZdkBatchObserver* _pObserver) { m_pObserver = _pObserver; }
	// Selects a platform in the platform combo (a value outside 0 to 3 is ignored).
	void SelectPlatform(int32 _Platform);
	// Sets a check box (_Value "1" checks it) or selects the list entry of that text, as
	// Zdk_ParseSetting made them; the next batch takes the controls into the settings.
	void SetControl(int32 _Control, const CStr& _Value);

	const CZdkSettings& GetSettings() const { return m_Settings; }
	CZdkSettings& GetSettingsRef() { return m_Settings; }
	int32 GetNumJobsRun() const { return m_nJobsRun; }
	int32 GetNumJobsFailed() const { return m_nJobsFailed; }
};

// ---------------------------------------------------------------------------------
// CZdkApp: the application object, created by class name "CZdkApp".
// ---------------------------------------------------------------------------------
class CZdkApp : public CApplication
{
	MRTC_DECLARE;

protected:
	TPtr<CZdkDlg> m_spDlg;

	// The command-line road (ZDK_CommandLine.cpp): the window is created, the paths
	// are dropped on it, one batch runs and the window is destroyed.
	void RunBatch(CZdkBatch* _pBatch);

public:
	void Create() override;
	// Runs the compiler window until it is destroyed (or one batch, see CZdkBatch).
	void DoModal() override;
	void OnRender(CDisplayContext* _pDisplay, CImage* _pFrame, CClipRect _Clip) override;
	using CApplication::OnRender;
	// A hook of the application's own; does nothing.
	virtual void OnIdle();

	CZdkDlg* GetDialog() { return m_spDlg; }
};

#endif
