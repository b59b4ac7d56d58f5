// The front end's disk-backed list: the save games of the current profile (to save or
// to load), the profiles, the maps, the AI characters of the character templates and
// the survival maps with their names, descriptions and thumbnails.
//
// Every file is reached through the resource mapping that the top window answers to
// host query 27; names read from the disk are outside data: a profile or file name
// holding a separator, ".." or a drive form is never joined into a path, and a save
// file that does not read or check is described as a failed load, never parsed.
// Main thread only.
#ifndef MWINCTRLMOD_LISTS_H
#define MWINCTRLMOD_LISTS_H

#include "MWinCtrlMod.h"
#include "MWnd_SimpleList.h"
#include "Misc/MRegistry.h"

class CMapData;
class CTextureContainer_VirtualXTC;

// One entry of a disk-backed list.
class CListItem
{
public:
	CStr m_Key;         // the entry's identity
	CStr m_Text;        // what the list draws
	CStr m_Third;       // kept empty
	uint64 m_SortKey = 0;
};

// A survival map found while filling.
struct SDownloadedMap
{
	CStr m_Path;
	uint8 m_bValid = 0;
};

class CMWnd_GameList : public CMWnd_SimpleList
{
	MRTC_DECLARE;

public:
	enum
	{
		MODE_SAVEGAMES = 0,
		MODE_LOADGAMES = 1,
		MODE_PROFILES = 2,
		MODE_MAPS = 3,
		MODE_CHARS = 4,
		MODE_DOWNLOADMAPS = 5,
	};
	enum : uint64
	{
		SORTKEY_EMPTY = ~uint64(0),
	};
	// The largest save file that is read for its description.
	static constexpr int64 MAXSAVESIZE = 16 * 1024 * 1024;

	int32 m_Mode = MODE_MAPS;
	int32 m_nEmptySlots = 0;
	TList_Vector<CListItem> m_lItems;
	// One thumbnail container per survival map path; dropped when the map is no longer
	// listed.
	TList_Vector<TPtr<CTextureContainer_VirtualXTC>> m_lspThumbnails;
	TList_Vector<CStr> m_lThumbnailPaths;
	bool m_bLoadFailed = false;
	bool m_bEmptySave = false;

	CMWnd_GameList();
	~CMWnd_GameList();

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void SetNumItems(int _n) override;
	void PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i) override;
	// The selection mark only while the list has the focus.
	void PaintCursor(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i) override;
	// SETINFO here; SOUND is skipped while the events of an opening run silently; the
	// rest as the base list.
	void RunEvent(int _Type, CStr _Command) override;

	// The first entry whose display text equals _Text (case-sensitive), or -1.
	virtual int FindItem(const CStr& _Text);
	virtual void AddItem(const CListItem& _Item);

	// Rebuilds the entries from the disk; without a resource mapping nothing changes.
	void Fill();
	// The current save game's registry; FILESTATUS 1 when it cannot be read or checked.
	spCRegistry LoadSaveGame();
	// The registry of a save file's bytes; FILESTATUS 1 when they do not check or read.
	static spCRegistry ReadSaveBytes(const TList_Vector<uint8>& _lFile);
	// The description of a save's registry; sets the two flags message 33 reads.
	CStr DescribeSaveGame(CRegistry* _pSave);
	// Every ONFOCUS event once (SOUND ones skipped when _bSilent).
	void RunFocusEvents(bool _bSilent);

	// The empty-slot entry.
	static CListItem EmptySlot();
	// True for a name that may be joined into a path below the content folders: not
	// empty, no separator, no ":", not "." or "..".
	static bool IsSafeName(const CStr& _Name);
	// Stable ascending sort by the unsigned sort key.
	static void SortByKey(TList_Vector<CListItem>& _lItems);

protected:
	bool m_bSilent = false;
	bool m_bFilling = false;
	CMapData* GetMapData();
	void FillSaves(CMapData* _pMapData);
	void FillProfiles(CMapData* _pMapData);
	void FillMaps(CMapData* _pMapData);
	void FillChars(CMapData* _pMapData);
	void FillDownloadMaps(CMapData* _pMapData);
	void AddEmptySlots(int _n);
	void SetInfo(const CStr& _Command);
	CStr CurrentText();
};

// The front end's strip of character portraits: CHARS names the characters, the
// options key UNLOCKED (or the front end's Unlock flag) the ones shown with their
// portrait "GUI_" + the name without its first seven characters; the others show
// LOCKED_IMAGE and run the ONFAIL events when chosen. Lists named in SYNCSELECT give
// up their selection mark when this one takes the focus.
class CMWnd_CharList : public CMWnd_SimpleList
{
	MRTC_DECLARE;

public:
	TList_Vector<CButtonEvent> m_lFailEvents;
	TList_Vector<CListItem> m_lItems;
	int32 m_ImageOffsetX = 0, m_ImageOffsetY = 0;
	CStr m_Chars;
	CStr m_SyncSelect;
	CStr m_LockedImage;
	bool m_bSynchronised = false;

	CMWnd_CharList();

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void SetNumItems(int _n) override;
	// A locked character (or an index outside the entries) runs the fail events.
	void SelectItem(int _i) override;
	// The first focus takes the selection over from the synchronised lists.
	void ClampCursor() override;
	void PaintItem(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i) override;
	void PaintCursor(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, int _i) override;
	// MSG only with ANIMACTION, REG as the game button, SETINFO nothing; the rest as
	// the base list.
	void RunEvent(int _Type, CStr _Command) override;

	virtual void AddItem(const CListItem& _Item);
	// Clears the synchronised flag and every selected mark, without notification.
	virtual void DeselectAll();
	void Fill();
	// The portrait of a character: "GUI_" + the name without its first seven
	// characters (nothing of a shorter name).
	static CStr PortraitName(const CStr& _Name);
	// The grey level of the selection mark at _t seconds: 128 to 255.
	static int SelectionGrey(fp64 _t);

protected:
	void DeselectSynchronised();
};

// Runs one console line on "SYSTEM.CONSOLE"; false without a console or when it threw.
bool MWnd_K7RunConsoleCommand(const CStr& _Line);

// The text in which the player types a new profile's name. "Init" appends the lowest
// number above those of the profiles whose name begins with the text; the typed text
// is cut to MAXCHARS and keeps only letters and digits ("_" for the rest); the text
// query answers "\xA7FAIL\xA7" + the name when a profile of that name exists.
class CMWnd_K7Text_ProfileName : public CMWnd_K7Text
{
	MRTC_DECLARE;

public:
	int32 m_MaxChars = 20;
	TList_Vector<CStr> m_lExisting;
	CStr m_Answer;
	bool m_bFirstInput = false;

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	// The assignment of the typed text.
	void SetText(CStr _Text) override;
};

// Runs the fail events of a game-start button: token resolution, then the game
// button's events (an event whose text does not resolve is skipped).
// A plain C++ base shared by the buttons below: it is no registered class of its own,
// so each button stays registered as a CMWnd_K7Button.
class CMWnd_K7StartButton : public CMWnd_K7Button
{
public:
	TList_Vector<CButtonEvent> m_lFailEvents;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void RunFailEvents();
};

// New game: refuses an empty or existing profile name with the fail sound (and the
// fail dialog for an existing one).
class CMWnd_K7Button_NewGame : public CMWnd_K7Button
{
	MRTC_DECLARE;

public:
	CStr m_Input, m_FailDialog, m_FailSound;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void ExecuteEvent(int _Type, CStr _Command, int _bFromPress) override;
};

// The load-game menu entry: available with at least one profile folder.
class CMWnd_K7Button_LoadGameMenu : public CMWnd_K7StartButton
{
	MRTC_DECLARE;

public:
	mint OnPress(const CMWnd_Message* _pMsg) override;
};

// The load button under a save list: one game-state event (in or out of a game) set
// at "Init"; refused when the list refuses its entry or names no window.
class CMWnd_K7Button_LoadGame : public CMWnd_K7StartButton
{
	MRTC_DECLARE;

public:
	CButtonEvent m_OutGameEvent, m_InGameEvent;
	CStr m_List;
	int32 m_iStateEvent = -1; // the press event "Init" set, -1 before the first
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnPress(const CMWnd_Message* _pMsg) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// Resume: loads the current profile's newest save, or restarts the level.
class CMWnd_K7Button_Resume : public CMWnd_K7Button
{
	MRTC_DECLARE;

public:
	CStr m_Command;  // the console line, as issued
	CStr m_SaveName; // the save it loads, empty for a restart
	mint OnPress(const CMWnd_Message* _pMsg) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// Survival: available when "Survival\*.XW" names a map at "Init".
class CMWnd_K7Button_Survival : public CMWnd_K7StartButton
{
	MRTC_DECLARE;

public:
	bool m_bMapsExist = false;
	mint OnPress(const CMWnd_Message* _pMsg) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// The disk-space widgets: no disk-space check on this platform; MODE is kept.
class CMWnd_K7Button_HDSpace : public CMWnd_K7StartButton
{
	MRTC_DECLARE;

public:
	CStr m_Mode;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnPress(const CMWnd_Message* _pMsg) override;
};

class CMWnd_K7Text_HDSpace : public CMWnd_K7Text
{
	MRTC_DECLARE;

public:
	CStr m_Mode;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
};

// The save games of a profile in the list's order (newest first; equal times in
// descending name order), "Profile.xrg" and unsafe names left out. Key: profile + "\"
// + file name; text: the file name without extension.
TList_Vector<CListItem> K7Gui_ScanSaves(CMapData* _pMapData, const CStr& _Profile);
// The names in a folder below the content paths that end in _pExt (any case; every
// name when _pExt is null), folders when _bFolders; "." and ".." are never given.
TList_Vector<CStr> K7Gui_ScanFolder(CMapData* _pMapData, const CStr& _Folder, const char* _pExt, bool _bFolders);

#endif
