// The game's front end and its top-level menus.
//
// CWFrontEnd_K7 opens the game's screens by name from the GUI registry "GUI\MainGui"
// (the request of "cg_menu": a window name, optionally a comma and a parameter), gives
// every opened window the game's fonts, links it back through CMWnd_FrontEndInfo and
// starts it with message 7 "Init". Widgets inside a screen reach the front end only
// through the host-query messages below, sent to the top window of their tree and
// answered by CMWnd_K7Menu (0 means "not available").
//
// Every console command these windows compose from a name between double quotes goes
// through K7Gui_IssueQuoted, which refuses a name that could end its argument.
// Main thread only; nothing here locks.
#ifndef WFRONTENDMOD_H
#define WFRONTENDMOD_H

#include "FrontEnd/WFrontEnd.h"
#include "MWnd_Menu.h"

#include <initializer_list>

class CGameContext;

// Window messages of the game's windows.
enum
{
	GUIMSG_BLOCKACCELERATORS = 6,
	GUIMSG_SETTEXT = 16,
	GUIMSG_GETUSERREG = 22,      // p0 the top window's ID; answer a CRegistry*
	GUIMSG_GETGAMEREG = 23,      // as 22
	GUIMSG_CLIENTREGCHANGED = 26,
	GUIMSG_GETMAPDATA = 27,      // answer a CMapData*
	GUIMSG_GETCLIENT = 28,       // answer the game client (0 in the front end)
	GUIMSG_ISUNLOCKED = 30,      // answer 0 or 1
	GUIMSG_ISGAMEGUI = 31,       // answer 1 inside a game menu
	GUIMSG_GETLEVELNAME = 32,    // answer a const char* (the current level), or 0
	GUIMSG_CANUSESELECTION = 33,
	GUIMSG_ISINGAME = 34,        // answer 1 while the first client is in a game
	GUIMSG_GETCLIENTREG = 35,    // p1 a child index or -1; answer a CRegistry* (0 here)
	GUIMSG_ANIMACTION = 38,
};

// ---- Helpers shared by the game's windows -------------------------------------------
// A top window that answers the host queries other than through CMWnd_FrontEndInfo
// (an in-game menu, a test's stand-in host).
class CMWnd_K7QueryHost
{
public:
	virtual ~CMWnd_K7QueryHost() {}
};
// The answer of the top window of _pWnd's tree (the window itself without a parent) to
// a host query; p0 is the top window's ID text, p1 _Value. Only a host answers (a
// CMWnd_FrontEndInfo or a CMWnd_K7QueryHost): other windows answer messages they do
// not know with anything (an image answers 1 to all), which must not be taken for a
// registry; without a host the answer is 0.
mint K7Gui_Query(CMWnd* _pWnd, int _Msg, mint _Value = 0);
// A registry answered by a host query, or null.
CRegistry* K7Gui_QueryRegistry(CMWnd* _pWnd, int _Msg, mint _Value = 0);
// Runs one console line on "SYSTEM.CONSOLE"; false without a console or when the line
// raised CCException (which is swallowed).
bool K7Gui_Execute(const CStr& _Line);
// True when a name may stand between double quotes of a console line: no double quote
// and no control character.
bool K7Gui_IsQuotable(const CStr& _Name);
// Issues _pHead followed by each name in double quotes (backslashes doubled so the
// console reads them back as they are), separated by commas, then _pTail; for example
// ("stream_play ", {"x", ""}, ",1") issues stream_play "x","",1. A name that is not
// quotable refuses the whole command with one console line; nothing is issued then.
// True when the command was issued and ran.
bool K7Gui_IssueQuoted(const char* _pHead, std::initializer_list<CStr> _lNames, const char* _pTail = "");
// True for message 7 with the text "Init".
bool K7Gui_IsInit(const CMWnd_Message* _pMsg);
// The options registry of the system object (GetOptions(false)), or null.
CRegistry* K7Gui_GetOptions();
// The environment registry of the system object, or null.
CRegistry* K7Gui_GetEnvironment();

// ---- The front end ------------------------------------------------------------------
class CWFrontEnd_K7 : public CWFrontEnd
{
	MRTC_DECLARE;

public:
	// The fonts every opened window gets, in this order: (name in the window, font
	// resource).
	static const char* const ms_lFonts[3][2];

	// The window form of the request: true when done (opened, already open, closed, or
	// failed with a console line), false while the open menu has not finished closing.
	bool OpenMenu(CStr _Request) override;
	// Starts nothing: "cg_newgame" has no effect in this game's front end.
	void NewGame(CStr _Name) override;
	// The base's key routing with a copy of the key.
	bool OnScanKey(const CScanKey& _Key) override;

	// The game context that created the front end, or null.
	CGameContext* GetGameContext();
};

// The second base through which the front end links itself to a window it opens.
class CMWnd_FrontEndInfo
{
public:
	CWFrontEnd* m_pFrontEnd = nullptr; // not owned

	virtual ~CMWnd_FrontEndInfo() {}
	virtual void SetFrontEnd(CWFrontEnd* _pFrontEnd) { m_pFrontEnd = _pFrontEnd; }
	virtual void OnFrontEndSet() {}
};

// The top-level menu of a front-end screen: answers the host queries and starts the
// screen's music ("MUSIC": a stream, or "NONE" to stop the music) when linked.
class CMWnd_K7Menu : public CMWnd_Menu, public CMWnd_FrontEndInfo
{
	MRTC_DECLARE;

public:
	CStr m_Music;
	bool m_bNoMusic = false;

	CMWnd_K7Menu();
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void SetFrontEnd(CWFrontEnd* _pFrontEnd) override;

	// The answer to a host query, or false when _Msg is none.
	bool AnswerHostQuery(const CMWnd_Message* _pMsg, mint& _Answer);
};

// A panel of a game menu; the resource mapping (27) is asked of the menu it sits in.
class CMWnd_K7SubMenu : public CMWnd_SubMenu, public CMWnd_FrontEndInfo
{
	MRTC_DECLARE;

public:
	CMWnd_K7Menu* m_pOwnerMenu = nullptr; // the parent when it is a game menu; not owned
	bool m_bStopBeforePlay = false;       // read from SOUND_STOPBEFOREPLAY; nothing uses it

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	// "cg_playsound" with the quoted name, through K7Gui_IssueQuoted.
	void PlaySound(CStr _Name) override;
};

// A panel whose key presses type into the text window INPUT_BOX (letters, digits,
// space; BACKSPACE erases), playing INPUT_SOUND after each input.
class CMWnd_K7SubMenu_Input : public CMWnd_K7SubMenu
{
	MRTC_DECLARE;

public:
	CStr m_InputBox;
	CStr m_InputSound;

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	// "ERASE" drops the last character, "CLEAR" empties, anything else is appended.
	void Input(const CStr& _Input);
	// The typed text of a key value: empty for a release, a modified key or another key.
	static CStr TypedInput(uint32 _KeyValue);
};

#endif
