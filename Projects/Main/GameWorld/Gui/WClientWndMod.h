// The in-game windows the game client opens by name from its client GUI registry, and
// the two menus that form the top of such a window tree.
//
// A window with the CMWnd_ClientInfo base is linked by the client right after it is
// made; from then on it reaches the client through m_pClient. Widgets inside an
// in-game tree find the client's registries, resource mapping and the client itself
// through the host queries of the front end's windows (K7Gui_Query), answered here by
// CMWnd_K7ClientMenu from the client.
//
// What these windows show comes from the player's replicated registry, which the
// server writes: a missing directory, key or child window is skipped, never assumed.
// Only the client's engine-side interface (CWorld_ClientCore, reached by the client's
// virtual operations) is used, so the window library needs nothing of the game client
// but its declaration. Main thread only; nothing here locks.
#ifndef WCLIENTWNDMOD_H
#define WCLIENTWNDMOD_H

#include "WFrontEndMod.h"
#include "MWnd_ClientInfo.h"

#include "GUICharacter.h"

#include "MWnd.h"
#include "MWnd_Menu.h"

class CWorld_ClientCore;
class CRC_Font;

// The hosting client's engine side, or null before the window is linked.
CWorld_ClientCore* K7Gui_ClientCore(const CMWnd_ClientInfo* _pInfo);
// The hosting client's font of that name, or null (also before the link).
CRC_Font* K7Gui_ClientFont(const CMWnd_ClientInfo* _pInfo, const char* _pName);

// The top-level in-game menu: answers the host queries from the client that linked
// it. Every answer is 0 before the link, except "is game GUI" (31) and "in game" (34),
// which are always 1; 30 and 32 and everything else go to the base menu.
class CMWnd_K7ClientMenu : public CMWnd_Menu, public CMWnd_ClientInfo, public CMWnd_K7QueryHost
{
	MRTC_DECLARE;

public:
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

	// The answer to a host query, or false when _pMsg is none this menu answers.
	bool AnswerHostQuery(const CMWnd_Message* _pMsg, mint& _Answer);
};

// A panel of an in-game menu: the resource mapping (27) and the client (28) are asked
// of the client menu it sits in directly (0 under anything else). Its own client
// pointer stays null: the client links only the top window.
class CMWnd_K7ClientSubMenu : public CMWnd_SubMenu, public CMWnd_ClientInfo
{
	MRTC_DECLARE;

public:
	CMWnd_K7ClientMenu* m_pOwner = nullptr; // the parent when it is a client menu; not owned

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// The conversation window: shows directory 7 of the client's replicated registry
// (TEXT, NAME, OPTION0, OPTION1, ...) in its child text windows "Text" and "Name", and
// sends the answer chosen with the keys "1" to "9" as control command 60 with the
// answer's number. It keeps no conversation of its own: every registry update (26)
// and the key "U" refresh it.
class CMWnd_K7Dialogue : public CMWnd, public CMWnd_ClientInfo
{
	MRTC_DECLARE;

public:
	enum
	{
		DIALOGUE_REGCHILD = 7,
		CMD_DIALOGUEANSWER = 60,
		KEY_1 = 2,
		KEY_9 = 10,
		KEY_U = 22,
	};

	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	// Re-reads the dialogue directory into the two child windows; nothing without a
	// client.
	void Refresh();

	// The body and name texts of a dialogue directory (null: an empty one).
	static CStr BodyText(const CRegistry* _pDir);
	static CStr NameText(const CRegistry* _pDir);
};

// The preview of the player's own character: at "Init" it asks the local player object
// for its model description (message 0x1073 with a 512-byte text buffer), so the preview
// wears the same model and the same item in hand, and drives a CGUICharacter by the
// system clock in its rectangle. Message 38 plays a named action; "CHEAT" with 1 starts
// the hidden dance with its own music, which closing the window ends.
class CMWnd_K7Model : public CMWnd, public CMWnd_ClientInfo
{
	MRTC_DECLARE;

public:
	enum
	{
		OBJMSG_CHAR_GETMODELDESC = 0x1073,
	};

	CGUICharacter m_Character;
	CStr m_Action; // the last action message 38 gave

	~CMWnd_K7Model() override;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnDestroy() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

	// Runs a console line on "SYSTEM.CONSOLE" after writing "Execute: " and the line to
	// the console; false without a console or when the line throws.
	static bool ExecuteCommand(const CStr& _Command);

private:
	bool m_bDestroyed = false;
	// The start sequence of "Init".
	void Start();
};

#endif
