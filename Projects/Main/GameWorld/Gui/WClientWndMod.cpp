// The in-game client menus and the dialogue window.
#include "WClientWndMod.h"

#include "../WClient_Quorvel.h"

#include "WMapData.h"
#include "WControlFrame.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MWnd_Text.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Font.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"

#include <cstdio>
#include <cstring>

// Connects in-game windows to the game client that hosts them. The client menu answers host
// queries from that client, and its panels pass two of those queries up to it. The dialogue window
// re-reads a registry directory whenever it is told to refresh and sends the chosen answer back as
// a command. The model window asks its root for the client and map data, then has the local player
// object describe itself for the preview. The client pointer is the shared link, and code that
// uses it has to cope with null before linking.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7ClientMenu, CMWnd_Menu);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7ClientSubMenu, CMWnd_SubMenu);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Dialogue, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_K7Model, CMWnd);

// The two reach the game client through its declaration only: the window library is
// linked without the game client's code, so the sanitizer's check of the dynamic type
// (which needs the client's type record) is left out here. The pointer is the client
// that linked the window, set by the client itself.
#if defined(__clang__) || defined(__GNUC__)
#define K7GUI_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define K7GUI_NO_VPTR_CHECK
#endif

K7GUI_NO_VPTR_CHECK CWorld_ClientCore* K7Gui_ClientCore(const CMWnd_ClientInfo* _pInfo)
{
	return (_pInfo && _pInfo->m_pClient) ? static_cast<CWorld_ClientCore*>(_pInfo->m_pClient) : nullptr;
}

K7GUI_NO_VPTR_CHECK CRC_Font* K7Gui_ClientFont(const CMWnd_ClientInfo* _pInfo, const char* _pName)
{
	return (_pInfo && _pInfo->m_pClient) ? _pInfo->m_pClient->Client_GetFont(_pName) : nullptr;
}

// -------------------------------------------------------------------------------------
// CMWnd_K7ClientMenu
// -------------------------------------------------------------------------------------
void CMWnd_K7ClientMenu::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	CMWnd_Menu::EvaluateKey(_pParam, _Key, _Value);
}

// The return value says whether the query belongs to this menu, not whether there was anything to
// give. An unlinked menu therefore returns true with 0, and the base menu is not asked.
bool CMWnd_K7ClientMenu::AnswerHostQuery(const CMWnd_Message* _pMsg, mint& _Answer)
{
	CWorld_ClientCore* pClient = K7Gui_ClientCore(this);
	_Answer = 0;
	switch (_pMsg->m_Msg)
	{
	case GUIMSG_GETUSERREG:
		if (pClient)
			_Answer = mint(pClient->GetUserRegistry());
		return true;
	case GUIMSG_GETGAMEREG:
		if (pClient)
			_Answer = mint(pClient->GetGameRegistry());
		return true;
	case GUIMSG_GETMAPDATA:
		if (pClient)
			_Answer = mint(pClient->m_spMapData.Get());
		return true;
	case GUIMSG_GETCLIENT:
		// Hands out the pointer in its own class, not as the engine-side base, because
		// CMWnd_K7Model::Start casts the number straight back to that class.
		_Answer = mint(m_pClient);
		return true;
	case GUIMSG_ISGAMEGUI:
	case GUIMSG_ISINGAME: _Answer = 1; return true;
	case GUIMSG_GETCLIENTREG:
		if (pClient)
		{
			// A parameter of -1 asks for the root; any other value is a child index.
			if (intptr_t(_pMsg->m_Param1) == -1)
			{
				// A client without a replicated registry has no root to give.
				try
				{
					_Answer = mint(pClient->Registry_GetRoot());
				}
				catch (CCException&)
				{
					_Answer = 0;
				}
			}
			else
			{
				const intptr_t i = intptr_t(_pMsg->m_Param1);
				// Checked at full width before narrowing: on a 64-bit build 0x100000007 would
				// otherwise turn into child 7. Negative values other than -1 give 0.
				_Answer = (i >= 0 && i <= 0x7FFFFFFF) ? mint(pClient->Registry_GetChild(int(i))) : 0;
			}
		}
		return true;
	default: return false;
	}
}

mint CMWnd_K7ClientMenu::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	mint Answer = 0;
	if (AnswerHostQuery(_pMsg, Answer))
		return Answer;
	return CMWnd_Menu::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7ClientSubMenu
// -------------------------------------------------------------------------------------
void CMWnd_K7ClientSubMenu::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	CMWnd_SubMenu::EvaluateKey(_pParam, _Key, _Value);
}

void CMWnd_K7ClientSubMenu::OnCreate()
{
	// Found before the base class creates the panel, so a query that arrives during creation
	// already has its owner.
	m_pOwner = dynamic_cast<CMWnd_K7ClientMenu*>(GetParent());
	CMWnd_SubMenu::OnCreate();
}

mint CMWnd_K7ClientSubMenu::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// Without an owner these two answer 0 and do not fall back to the base panel.
	if (_pMsg->m_Msg == GUIMSG_GETMAPDATA || _pMsg->m_Msg == GUIMSG_GETCLIENT)
		return m_pOwner ? m_pOwner->OnMessage(_pMsg, _pData) : 0;
	return CMWnd_SubMenu::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7Dialogue
// -------------------------------------------------------------------------------------
CStr CMWnd_K7Dialogue::BodyText(const CRegistry* _pDir)
{
	// The last literal is split because C is a hex digit and would be read as part of the \xA7
	// escape; Z is not one and can follow directly. A null directory still gives both codes, with
	// no text between them.
	CStr Text = CStr("\xA7Z15") + (_pDir ? _pDir->GetValue("TEXT", CStr()) : CStr()) + "||\xA7" "Ccf8";
	if (!_pDir)
		return Text;
	// Stops at the first missing number: with OPTION0, OPTION1 and OPTION3, only the first two are
	// listed.
	for (int i = 0;; i++)
	{
		char Name[32];
		std::snprintf(Name, sizeof(Name), "OPTION%d", i);
		const CRegistry* pOption = _pDir->FindChild(Name);
		if (!pOption)
			break;
		// Shown one higher than the key name, so OPTION0 reads "1." and matches the key that
		// answers it.
		Text += CStr("%d. ", i + 1) + pOption->GetThisValue() + "|";
	}
	return Text;
}

CStr CMWnd_K7Dialogue::NameText(const CRegistry* _pDir)
{
	return CStr("\xA7Z20") + (_pDir ? _pDir->GetValue("NAME", CStr()) : CStr());
}

void CMWnd_K7Dialogue::Refresh()
{
	CWorld_ClientCore* pClient = K7Gui_ClientCore(this);
	if (!pClient)
		return;
	// Held for the calls: a child's handler may make the client drop this window.
	TPtr<CMWnd> spKeep;
	// Only a window that is already counted can be held; for any other, releasing this single
	// reference would delete it.
	if (MRTC_ReferenceCount() > 0)
		spKeep = this;

	bool bHasFont = false;
	// Refresh runs on every registry change, so the font is added only while its name is not in
	// the list. If the client has no such font yet, the next refresh tries again.
	for (int i = 0; i < m_lFontNames.Len(); i++)
		bHasFont |= m_lFontNames[i] == "QUENDAL";
	if (!bHasFont)
	{
		CRC_Font* pFont = K7Gui_ClientFont(this, "QUENDAL");
		if (pFont)
			AddFont(TPtr<CRC_Font>(pFont), "QUENDAL");
	}

	const CRegistry* pDir = pClient->Registry_GetChild(DIALOGUE_REGCHILD);
	// Without the directory the two child windows keep the text they had.
	if (!pDir)
		return;
	// The messages carry bare character pointers, so these copies must live until both calls
	// return, even if a handler changes this window. Null strings are sent as "".
	const CStr ID = m_ID;
	const CStr Body = BodyText(pDir);
	const CStr Name = NameText(pDir);
	if (CMWnd* pText = FindChild("Text"))
	{
		CMWnd_Message Msg(GUIMSG_SETTEXT, ID.Str() ? ID.Str() : "", mint(Body.Str() ? Body.Str() : ""), 0);
		pText->OnMessage(&Msg);
	}
	if (CMWnd* pName = FindChild("Name"))
	{
		CMWnd_Message Msg(GUIMSG_SETTEXT, ID.Str() ? ID.Str() : "", mint(Name.Str() ? Name.Str() : ""), 0);
		pName->OnMessage(&Msg);
	}
}

mint CMWnd_K7Dialogue::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	switch (_pMsg->m_Msg)
	{
	case WMSG_KEY:
	{
		const mint Key = _pMsg->m_Param1;
		// Compared without masking, so a parameter with flag bits above the key code matches none
		// of these. The key counts as handled even when no client is linked.
		if (Key >= KEY_1 && Key <= KEY_9)
		{
			if (CWorld_ClientCore* pClient = K7Gui_ClientCore(this))
			{
				CCmd Cmd;
				// Sends the option's index from 0: key "3" has code 4, and 4 - 2 gives 2, which is
				// OPTION2, listed as "3.".
				Cmd.Create_Cmd1(CMD_DIALOGUEANSWER, int(Key - KEY_1), pClient->Cmd_GetDuration());
				pClient->AddCmd(Cmd);
			}
			return 1;
		}
		if (Key == KEY_U)
		{
			Refresh();
			return 1;
		}
		break;
	}
	case GUIMSG_CLIENTREGCHANGED: Refresh(); return 1;
	case GUIMSG_GETMAPDATA:
	{
		CWorld_ClientCore* pClient = K7Gui_ClientCore(this);
		return pClient ? mint(pClient->m_spMapData.Get()) : 0;
	}
	default: break;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}

// -------------------------------------------------------------------------------------
// CMWnd_K7Model
// -------------------------------------------------------------------------------------
namespace
{
// The level's music comes back with the client's registry change.
K7GUI_NO_VPTR_CHECK void K7Gui_RestartMusic(CWClient_Quorvel* _pClient)
{
	if (_pClient)
		static_cast<CWorld_Client*>(_pClient)->OnRegistryChange();
}

// The model description of the local player object, or an empty text: the player
// character writes it into a 512-byte buffer, which is read only up to a NUL within it.
K7GUI_NO_VPTR_CHECK CStr K7Gui_PlayerModelText(CWClient_Quorvel* _pClient)
{
	// The client must not be null here; Start checks it before calling.
	CWorld_ClientCore* pCore = static_cast<CWorld_ClientCore*>(_pClient);
	// Zero-filled, so a receiver that writes nothing leaves an empty text.
	char Buffer[CGUICharacter::MODELTEXT_SIZE] = {};
	CWObject_Message Msg(CMWnd_K7Model::OBJMSG_CHAR_GETMODELDESC, 0, 0, -1, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f),
		CVec3Dfp32(0.0f, 0.0f, 0.0f), Buffer, int32(sizeof(Buffer)));
	const int iPlayer = pCore->Player_GetLocalObject();
	// No local player, or a message that was not delivered, gives an empty text, and Start then
	// sets no model.
	if (iPlayer <= 0 || !pCore->ClientMessage_SendToObject(Msg, iPlayer))
		return CStr();
	return CGUICharacter::ModelTextFromBuffer(Buffer, int(sizeof(Buffer)));
}
} // namespace

CMWnd_K7Model::~CMWnd_K7Model()
{
	// The base destructor's destroy step no longer reaches this class.
	if ((m_Status & WSTATUS_CREATED) && !m_bDestroyed)
	{
		m_bDestroyed = true;
		K7Gui_RestartMusic(m_pClient);
	}
}

void CMWnd_K7Model::OnDestroy()
{
	if (!m_bDestroyed)
	{
		// Set before the call, so destruction reached again from the client's handler does not
		// restart the music twice.
		m_bDestroyed = true;
		// Closing the window during the dance ends its music.
		K7Gui_RestartMusic(m_pClient);
	}
	CMWnd::OnDestroy();
}

void CMWnd_K7Model::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	if (m_pClient)
		m_Character.Render(_pUtil, _Clip, _Area);
}

void CMWnd_K7Model::EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value)
{
	// These four go to the character alone and do not reach the base class. MODEL is not among
	// them: Start passes it to the character directly.
	if (_Key == "ANIMLIST" || _Key == "ANIMGRAPH" || _Key == "ANIMSTATE" || _Key == "OFFSET")
		m_Character.EvaluateKey(_Key, _Value);
	else
		CMWnd::EvaluateKey(_pParam, _Key, _Value);
}

bool CMWnd_K7Model::ExecuteCommand(const CStr& _Command)
{
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon)
		return false;
	// Written before the line runs, so a line that throws still shows up in the console.
	ConsoleWrite(CStr("Execute: ") + _Command);
	try
	{
		// An exception from the line becomes a false result and does not escape into the message
		// handling that called it.
		spCon->ExecuteString(_Command);
	}
	catch (CCException&)
	{
		return false;
	}
	return true;
}

void CMWnd_K7Model::Start()
{
	CMWnd* pRoot = GetRoot();
	if (!pRoot)
		return;
	// The root is asked because the client links only the top window, so a model window deeper in
	// the tree has no pointer of its own.
	CMWnd_Message AskClient(GUIMSG_GETCLIENT);
	CMWnd_Message AskMapData(GUIMSG_GETMAPDATA);
	// A preview that is its own top window asks itself, and gets no answer.
	CWClient_Quorvel* pClient = reinterpret_cast<CWClient_Quorvel*>(pRoot->OnMessage(&AskClient));
	// Stored even when the map data is missing, since painting and the music restart both depend
	// on it.
	m_pClient = pClient;
	CMapData* pMapData = reinterpret_cast<CMapData*>(pRoot->OnMessage(&AskMapData));
	if (!pClient || !pMapData)
		return;
	const CStr Model = K7Gui_PlayerModelText(pClient);
	// An empty description leaves the character's model as it was. The key must come before Init
	// to be in place when the preview is set up.
	if (Model.Len() > 0)
		m_Character.EvaluateKey("MODEL", Model);
	m_Character.Init(pMapData, pClient);
}

mint CMWnd_K7Model::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	if (_pMsg->m_Msg == WMSG_PRESSED)
	{
		const char* pText = _pMsg->GetText0();
		if (pText && std::strcmp(pText, "Init") == 0)
		{
			Start();
			return 1;
		}
		// Unlike "Init", this message still goes on to the base class after the dance has been
		// started.
		if (pText && std::strcmp(pText, "CHEAT") == 0 && _pMsg->m_Param1 == 1)
		{
			m_Character.PlayAction(0, "IDLE.ACTION_SECRETDANCE1");
			ExecuteCommand("stream_play \"easter_housemusic\",\"\",1");
			m_Character.m_bMusicOverride = true;
		}
	}
	else if (_pMsg->m_Msg == GUIMSG_ANIMACTION)
	{
		// The first parameter is a text pointer and the second says whether it is wide. Null
		// clears the action, so PlayAction gets an empty name. The text is copied into the member
		// and stays valid after the sender's buffer is gone.
		if (!_pMsg->m_Param1)
			m_Action = CStr();
		else if (_pMsg->m_Param2)
			m_Action = CStr(reinterpret_cast<const wchar*>(_pMsg->m_Param1));
		else
			m_Action = CStr(reinterpret_cast<const char*>(_pMsg->m_Param1));
		m_Character.PlayAction(0, m_Action);
		return 1;
	}
	return CMWnd::OnMessage(_pMsg, _pData);
}
