// The game's front end, its menus and the helpers its windows share.
#include "WFrontEndMod.h"

#include "WGameContext.h"
#include "WMapData.h"
#include "Client/WClientClass.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "MSystem_Core.h"
#include "MWnd_Text.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MInput_Scankey.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Font.h"

#include <algorithm>
#include <cstring>
#include <string>

// Opens and closes the front end's screens by name and answers the questions that widgets inside
// them ask. OpenMenu builds a window from the GUI registry in the map data, gives it fonts, links
// it to the front end and then sends it "Init". A widget's K7Gui_Query goes to its root window,
// where CMWnd_K7Menu answers from the linked front end and its game context. Music and sound
// requests are turned into quoted console lines by K7Gui_IssueQuoted and run by K7Gui_Execute.
MRTC_IMPLEMENT_DYNAMIC(CWFrontEnd_K7, CWFrontEnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Menu, CMWnd_Menu);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7SubMenu, CMWnd_SubMenu);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7SubMenu_Input, CMWnd_K7SubMenu);

// -------------------------------------------------------------------------------------
// Helpers
// -------------------------------------------------------------------------------------
mint K7Gui_Query(CMWnd* _pWnd, int _Msg, mint _Value)
{
	if (!_pWnd)
		return 0;
	CMWnd* pRoot = _pWnd->GetRoot() ? _pWnd->GetRoot() : _pWnd;
	if (!dynamic_cast<CMWnd_FrontEndInfo*>(pRoot) && !dynamic_cast<CMWnd_K7QueryHost*>(pRoot))
		return 0;
	// The ID is copied: a handler may rename or close windows.
	const CStr ID = pRoot->m_ID;
	// A root without ID text sends "", so a handler that reads p0 gets a valid string.
	CMWnd_Message Msg(_Msg, ID.Str() ? ID.Str() : "", _Value);
	return pRoot->OnMessage(&Msg, nullptr);
}

CRegistry* K7Gui_QueryRegistry(CMWnd* _pWnd, int _Msg, mint _Value)
{
	// The answer is cast without a check, so pass only messages whose answer is a CRegistry*, such
	// as GUIMSG_GETUSERREG. GUIMSG_GETMAPDATA would yield a pointer of the wrong type.
	return reinterpret_cast<CRegistry*>(K7Gui_Query(_pWnd, _Msg, _Value));
}

bool K7Gui_Execute(const CStr& _Line)
{
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon)
		return false;
	try
	{
		spCon->ExecuteString(_Line);
	}
	catch (CCException&)
	{
		return false;
	}
	return true;
}

bool K7Gui_IsQuotable(const CStr& _Name)
{
	const int n = _Name.Len();
	for (int i = 0; i < n; i++)
	{
		// The uint8 step matters where char is signed: byte 0xE9 would otherwise read as -23 and
		// be refused as a control character. An empty name passes, which the "stream_play" calls
		// need for their empty arguments.
		const int c = _Name.IsUnicode() ? int(_Name.StrW()[i]) : int(uint8(_Name.GetChar(i)));
		if (c == '"' || c < 32 || c == 127)
			return false;
	}
	return true;
}

bool K7Gui_IssueQuoted(const char* _pHead, std::initializer_list<CStr> _lNames, const char* _pTail)
{
	std::string Line(_pHead);
	bool bFirst = true;
	for (const CStr& Name : _lNames)
	{
		if (!K7Gui_IsQuotable(Name))
		{
			ConsoleWrite(CStr("(K7Gui) Not issued: a name for '%s' holds a double quote or a control character.",
				CStr(_pHead).Ansi().Str()));
			return false;
		}
		const CStr Text = Name.Ansi();
		if (!bFirst)
			Line += ',';
		bFirst = false;
		Line += '"';
		for (int i = 0; i < Text.Len(); i++)
		{
			const char c = Text.GetChar(i);
			// Only the backslash needs escaping, since names with a double quote were refused
			// above. A name a\b is written as a\\b.
			if (c == '\\')
				Line += '\\';
			Line += c;
		}
		Line += '"';
	}
	Line += _pTail;
	return K7Gui_Execute(CStr(Line.c_str()));
}

bool K7Gui_IsInit(const CMWnd_Message* _pMsg)
{
	const char* p = _pMsg->GetText0();
	// p is tested first because strcmp on a null pointer is undefined.
	return _pMsg->m_Msg == WMSG_PRESSED && p && std::strcmp(p, "Init") == 0;
}

CRegistry* K7Gui_GetOptions()
{
	CSystem* pSys = MSystem_GetSystem();
	return pSys ? pSys->GetOptions(false) : nullptr;
}

CRegistry* K7Gui_GetEnvironment()
{
	CSystem* pSys = MSystem_GetSystem();
	return pSys ? pSys->GetEnvironment() : nullptr;
}

// -------------------------------------------------------------------------------------
// CWFrontEnd_K7
// -------------------------------------------------------------------------------------
const char* const CWFrontEnd_K7::ms_lFonts[3][2] = {
	{"QUENDAL", "Quendal"},
	{"SYSTEM", "MINIFONT2"},
	{"GUI", "Quendal"},
};

void CWFrontEnd_K7::NewGame(CStr) {}

bool CWFrontEnd_K7::OnScanKey(const CScanKey& _Key)
{
	const CScanKey Copy = _Key;
	return CWFrontEnd::OnScanKey(Copy);
}

CGameContext* CWFrontEnd_K7::GetGameContext() { return dynamic_cast<CGameContext*>(m_pOwner); }

bool CWFrontEnd_K7::OpenMenu(CStr _Request)
{
	MSCOPE(CWFrontEnd_K7::Create, FRONTEND);
	CStr Name = _Request;
	CStr Param;
	// With "MENU,A" the comma is at 4, so Param becomes "A" and Name "MENU". Without a comma the
	// whole request is the name and Param stays empty.
	const int iComma = Name.Find(",");
	if (iComma >= 0)
	{
		Param = Name.SubStrFrom(iComma + 1);
		Name = Name.Left(iComma);
	}

	// This reference keeps the old window, and so pOpenMenu, alive until its creation time has
	// been read. A request for the window already open ends here: it gets no second "Init" and no
	// parameter.
	TPtr<CMWnd> spOpen = m_spWindow;
	if (spOpen && spOpen->m_ID == Name)
		return true;
	// Only a menu can delay the change. When Leave returns false, nothing in the front end has
	// been changed yet, so the same request can be made again. Other windows are replaced without
	// being asked.
	CMWnd_Menu* pOpenMenu = dynamic_cast<CMWnd_Menu*>(spOpen.Get());
	if (pOpenMenu && !pOpenMenu->Leave(Name))
		return false;
	if (spOpen)
		m_LastMenu = spOpen->m_ID;
	// An empty name closes the screen. m_LastMenu was set just before, so it still names the
	// window that closed.
	if (Name.Len() == 0)
	{
		m_spWindow = nullptr;
		return true;
	}
	const fp64 StartTime = pOpenMenu ? pOpenMenu->m_CreationTime : 0.0;

	// An index of 0 or less counts as not found, for this registry and for the fonts below.
	const int iGui = m_spMapData ? m_spMapData->GetResourceIndex_Registry("GUI\\MainGui") : 0;
	const CRegistry* pGui = iGui > 0 ? m_spMapData->GetResource_Registry(iGui) : nullptr;
	if (pGui)
	{
		TPtr<CMWnd> spNew;
		try
		{
			spNew = MWnd_CreateWindow(pGui, Name, nullptr);
		}
		catch (CCException& _Ex)
		{
			// A damaged window node: the screen is not opened.
			ConsoleWrite(CStr("(CWFrontEnd_K7::Create) ") + _Ex.GetMessage());
			// An exception and a null result both end in the check below, which also drops the old
			// window, so no screen stays open after a failure.
			spNew = nullptr;
		}
		if (!spNew)
		{
			ConsoleWrite(CStr("(CWFrontEnd_K7::Create) Could not create window ") + Name);
			m_spWindow = nullptr;
			return true;
		}
		m_spWindow = spNew;
		spOpen = spNew;
		// The new menu takes over the creation time of the menu it replaces, so that time runs on
		// across a change of screens. 0.0 stands for no earlier menu and leaves the new menu's own
		// time alone.
		if (CMWnd_Menu* pMenu = dynamic_cast<CMWnd_Menu*>(spNew.Get()))
			if (StartTime != 0.0)
				pMenu->m_CreationTime = StartTime;
		for (const auto& Font : ms_lFonts)
		{
			// A font that is not found is still added, as a null pointer under its name, so each
			// window gets the same names in the same order.
			const int iFont = m_spMapData->GetResourceIndex_XFC(Font[1]);
			CRC_Font* pFont = iFont > 0 ? m_spMapData->GetResource_XFC(iFont) : nullptr;
			spNew->AddFont(pFont, Font[0]);
		}
	}

	spOpen = m_spWindow;
	if (spOpen)
	{
		if (CMWnd_FrontEndInfo* pInfo = dynamic_cast<CMWnd_FrontEndInfo*>(spOpen.Get()))
		{
			// The link must come before OnFrontEndSet and "Init": a handler that queries the host
			// at that point gets 0 from a CMWnd_K7Menu whose m_pFrontEnd is still null.
			pInfo->SetFrontEnd(this);
			pInfo->OnFrontEndSet();
		}
		else
			ConsoleWrite("Window was not an object of class CMWnd_FrontEndInfo");
		CMWnd_Message Init(WMSG_PRESSED, "Init");
		spOpen->OnMessage(&Init, nullptr);
		if (Param.Len() > 0)
		{
			// Text holds the converted characters for as long as the message is in use. The
			// parameter follows "Init", so the window has started before it arrives.
			const CStr Text = Param.Ansi();
			CMWnd_Message SetText(WMSG_COMMAND, Text.Str());
			spOpen->OnMessage(&SetText, nullptr);
		}
	}
	return true;
}

// -------------------------------------------------------------------------------------
// CMWnd_K7Menu
// -------------------------------------------------------------------------------------
CMWnd_K7Menu::CMWnd_K7Menu()
{
	m_AlphaW = 0;
	m_AlphaH = 0;
}

void CMWnd_K7Menu::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "MUSIC")
	{
		if (_Value == "NONE")
		{
			// Nothing here clears the flag again and SetFrontEnd tests it first, so "NONE" wins
			// even over a stream name in a later MUSIC key.
			m_bNoMusic = true;
			m_Music = CStr();
		}
		else
			m_Music = _Value;
	}
	else
		CMWnd_Menu::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7Menu::SetFrontEnd(CWFrontEnd* _pFrontEnd)
{
	m_pFrontEnd = _pFrontEnd;
	// "NONE" issues stream_play with two empty names. A menu with no MUSIC key issues nothing, so
	// whatever is playing goes on.
	if (m_bNoMusic)
		K7Gui_IssueQuoted("stream_play ", {CStr(), CStr()}, ",1");
	else if (m_Music.Len() > 0)
		K7Gui_IssueQuoted("stream_play ", {m_Music, CStr()}, ",1");
}

bool CMWnd_K7Menu::AnswerHostQuery(const CMWnd_Message* _pMsg, mint& _Answer)
{
	CWFrontEnd* pFE = m_pFrontEnd;
	CGameContext* pGC = pFE ? dynamic_cast<CGameContext*>(pFE->m_pOwner) : nullptr;
	// True with an answer of 0 means the query is known but has no value now. False makes
	// OnMessage pass the message on to CMWnd_Menu.
	_Answer = 0;
	switch (_pMsg->m_Msg)
	{
	case GUIMSG_GETUSERREG:
		if (pFE && pFE->m_spGameReg)
			_Answer = mint(pFE->m_spGameReg->GetDir("User"));
		return true;
	case GUIMSG_GETGAMEREG:
		if (pFE)
			_Answer = mint(pFE->m_spGameReg.Get());
		return true;
	case GUIMSG_GETMAPDATA:
		if (pFE)
			_Answer = mint(pFE->m_spMapData.Get());
		return true;
	case GUIMSG_ISUNLOCKED:
		if (pFE)
			_Answer = pFE->m_bUnlocked ? 1 : 0;
		return true;
	case GUIMSG_ISGAMEGUI: _Answer = 1; return true;
	case GUIMSG_GETLEVELNAME:
		// The answer points into the context's own string, so a caller must copy it if it is to
		// outlast a change of m_LevelName.
		if (pGC)
			_Answer = mint(pGC->m_LevelName.Str());
		return true;
	case GUIMSG_ISINGAME:
		if (pGC)
		{
			CWorld_ClientCore* pClient = pGC->GetFirstClient();
			_Answer = (pClient && pClient->GetState() == 3) ? 1 : 0;
		}
		return true;
	default: return false;
	}
}

mint CMWnd_K7Menu::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	mint Answer = 0;
	if (AnswerHostQuery(_pMsg, Answer))
		return Answer;
	return CMWnd_Menu::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7SubMenu
// -------------------------------------------------------------------------------------
void CMWnd_K7SubMenu::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "SOUND_STOPBEFOREPLAY")
		m_bStopBeforePlay = _Value == "TRUE";
	else
		CMWnd_SubMenu::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7SubMenu::OnCreate()
{
	// Set before the base's OnCreate, so a GUIMSG_GETMAPDATA that arrives during it already finds
	// the menu. Under any other kind of parent it is null and that query answers 0.
	m_pOwnerMenu = dynamic_cast<CMWnd_K7Menu*>(GetParent());
	CMWnd_SubMenu::OnCreate();
}

mint CMWnd_K7SubMenu::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == GUIMSG_GETMAPDATA)
		return m_pOwnerMenu ? m_pOwnerMenu->OnMessage(_pMsg, _pData) : 0;
	return CMWnd_SubMenu::OnMessage(_pMsg, _pData);
}

void CMWnd_K7SubMenu::PlaySound(CStr _Name) { K7Gui_IssueQuoted("cg_playsound ", {_Name}); }

// -------------------------------------------------------------------------------------
// CMWnd_K7SubMenu_Input
// -------------------------------------------------------------------------------------
void CMWnd_K7SubMenu_Input::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	if (_Key == "INPUT_BOX")
		m_InputBox = _Value;
	else if (_Key == "INPUT_SOUND")
		m_InputSound = _Value;
	else
		CMWnd_K7SubMenu::EvaluateKey(_pParam, _Key, _Value);
}

CStr CMWnd_K7SubMenu_Input::TypedInput(uint32 _KeyValue)
{
	const uint32 v = _KeyValue;
	// The whole value must match, and 57 is the largest one accepted, so a value with any higher
	// bit set yields no text. The gaps between the ranges, such as 12 and 13, yield none either.
	if ((v >= 2 && v <= 11) || (v >= 16 && v <= 25) || (v >= 30 && v <= 38) || (v >= 44 && v <= 50))
		return CScanKey::GetScanCodeName(int(v));
	if (v == 14)
		return CStr("ERASE");
	if (v == 57)
		return CStr(" ");
	return CStr();
}

void CMWnd_K7SubMenu_Input::Input(const CStr& _Input)
{
	// An empty INPUT_BOX names no window (it would find any window without an ID).
	if (m_InputBox.Len() == 0)
		return;
	CMWnd_Text* pBox = dynamic_cast<CMWnd_Text*>(FindItem(m_InputBox));
	if (!pBox)
		return;
	CStr Text = pBox->GetText();
	if (_Input == "ERASE")
		Text = Text.Left(std::max(0, Text.Len() - 1));
	else if (_Input == "CLEAR")
		Text = CStr();
	else
		Text = Text + _Input;
	pBox->SetText(Text);
	PlaySound(m_InputSound);
}

mint CMWnd_K7SubMenu_Input::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == WMSG_KEY)
	{
		const CStr Typed = TypedInput(uint32(_pMsg->m_Param1));
		if (Typed.Len() > 0)
		{
			TPtr<CMWnd> spKeep;
			// A window that no TPtr owns has a count of 0. A temporary TPtr would raise it to 1
			// and delete the window on release, so one is taken only when another owner exists.
			if (MRTC_ReferenceCount() > 0)
				spKeep = this;
			Input(Typed);
		}
	}
	// A key that typed something is still passed on, so the panel's usual key handling sees it
	// too.
	return CMWnd_K7SubMenu::OnMessage(_pMsg, _pData);
}
