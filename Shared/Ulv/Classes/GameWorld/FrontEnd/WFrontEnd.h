// CWFrontEnd: the host of the window system around a game. It keeps the current
// window tree (the menus the game opens), the dialog window built from the GUI
// registry "GUI\MainGui", the GUI's coordinate space and the front end's own sound
// channel; the game context creates it by class name, then forwards keys, refreshes
// and renders to it every frame, and the console reaches it through the "cg_"
// commands.
//
// A game derives its own front end from this class and overrides Create, OpenMenu,
// NewGame and the hooks. Main thread only; nothing here locks.
#ifndef WFRONTEND_H
#define WFRONTEND_H

#include "Misc/MConsole.h"
#include "MRTC_Str.h"

class CMWnd;
class CMapData;
class CRegistry;
class CRenderContext;
class CScanKey;
class CSoundContext;
class CSystem;
class CWorldData;
class CXR_VBManager;

// What a front end asks of its owner (the game context).
class CWFrontEndOwner
{
public:
	virtual ~CWFrontEndOwner() {}
	// The owner's resource manager, or null.
	virtual CWorldData* FrontEnd_GetWorldData() = 0;
};

class CWFrontEnd : public CConsoleClient
{
	MRTC_DECLARE;

public:
	// The pending menu name that means "no menu to open".
	static const char* const ms_pNoMenu; // "$$$"

	TPtr<CMWnd> m_spWindow;         // the current window tree, set by the game
	TPtr<CMWnd> m_spDialog;         // the dialog window "DIALOG", or null
	CSystem* m_pSystem;             // not owned
	CWFrontEndOwner* m_pOwner;      // the game context; not owned
	TPtr<CWorldData> m_spWData;
	TPtr<CMapData> m_spMapData;     // the front end's own look-ups over the world data
	TPtr<CRegistry> m_spGameReg;
	TPtr<CReferenceCount> m_spShared; // the owner's second object, kept alive here
	TPtr<CXR_VBManager> m_spVBM;
	CStr m_PendingMenu;
	CStr m_LastMenu;
	int32 m_GUIWidth;
	int32 m_GUIHeight;
	CStr m_LoadingTexture;
	int32 m_LoadingWidth;
	int32 m_LoadingHeight;
	uint8 m_bUnlocked;
	TPtr<CSoundContext> m_spSoundContext;
	int32 m_hChannel; // -1 when none

	CWFrontEnd();
	// Leaves the console (a failure there is ignored) and releases what it holds.
	~CWFrontEnd();

	// ---- Console -------------------------------------------------------------------
	void Register(CParser& _Parser) override;

	// ---- Creation and the game's hooks ---------------------------------------------
	// Stores the owner (not owned) and keeps _pShared, takes the owner's world data
	// and its registry as the game registry ("No game-reg." without one), reads the
	// GUI settings of "GUI\MainGui", makes the dialog window, joins the console and
	// creates the vertex-buffer manager. The window name is not read here.
	virtual void Create(CWFrontEndOwner* _pOwner, CReferenceCount* _pShared, CSoundContext* _pSoundContext,
		CStr _WindowName);
	virtual CMWnd* GetWindow() { return m_spWindow.Get(); }
	virtual CMWnd* GetDialog() { return m_spDialog.Get(); }
	// A further window the game may expose; none here.
	virtual CMWnd* GetOverlayWindow() { return nullptr; }
	// True when the menu is open; the engine's front end accepts every name and opens
	// nothing.
	virtual bool OpenMenu(CStr _Name);
	// Starts a new game of the named kind; nothing in the engine.
	virtual void NewGame(CStr _Name);
	// Routes a key to the open dialog, the current window's open sub-window or the
	// current window; false when there is no window.
	virtual bool OnScanKey(const CScanKey& _Key);
	// Opens a pending menu, then runs the timed scripts of the dialog and the current
	// window.
	virtual void Refresh();
	// Draws the current window, the open dialog and the cursor over the render
	// context's viewport in the GUI's coordinate space.
	virtual void Render(CRenderContext* _pRC);
	// True when the current window is a full-screen one: the game's view is hidden.
	virtual bool IsInputLocked();

	// ---- Console handlers ----------------------------------------------------------
	virtual void Con_Menu(const CScriptArgs& _Args, NumStrValue& _Ret);
	virtual void Con_LastMenu(const CScriptArgs& _Args, NumStrValue& _Ret);
	virtual void Con_SubMenu(const CScriptArgs& _Args, NumStrValue& _Ret);
	virtual void Con_Dialog(const CScriptArgs& _Args, NumStrValue& _Ret);
	virtual void Con_DumpWnd(const CScriptArgs& _Args, NumStrValue& _Ret);
	virtual void Con_NewGame(const CScriptArgs& _Args, NumStrValue& _Ret);

	// ---- Sound ---------------------------------------------------------------------
	// With a context: holds it and allocates a channel of 4 voices; with null: the
	// channel is freed.
	virtual void Sound_SetSoundContext(CSoundContext* _pSoundContext);
	virtual void Sound_SetVolume(fp32 _Volume);
	virtual void Con_PlaySound(const CScriptArgs& _Args, NumStrValue& _Ret);
	// The named sound's first wave on the front end's channel (priority 0, pitch and
	// volume 1.0); the voice, -1 when nothing plays.
	int PlaySound(CStr _Name, int _Value);
	// Stops the voice when it still plays.
	void StopSound(int _hVoice);

	// The pending menu is opened when OpenMenu takes it.
	void HandlePendingMenu();
	// Reads "width,height" into the two values; a missing part keeps its value.
	static void ParseDimension(CStr _Text, int32& _Width, int32& _Height);
};

typedef TPtr<CWFrontEnd> spCWFrontEnd;

#endif
