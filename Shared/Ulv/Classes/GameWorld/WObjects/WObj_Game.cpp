// The game-mode object's base behaviour and the settings entity that configures it.
#include "WObj_Game.h"
#include "WObj_System.h"

#include "Server/WServer.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Game, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Game_Settings, CWObject);

// ---------------------------------------------------------------------------------
// CWObject_Game
// ---------------------------------------------------------------------------------
void CWObject_Game::OnEvalKey(const CRegistry* _pKey)
{
	MRTC_ProfileScope Scope("CWObject_Game::OnEvalKey");
	if (_pKey->GetThisName() == "GAMEMENU")
		m_GameMenu = _pKey->GetThisValue();
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_Game::OnCreate()
{
	CWObject::OnCreate();
	m_ClientFlags |= CWO_CLIENTFLAGS_LINKINFINITE;
	m_DirtyMask |= 0x1; // the client flags changed
}

mint CWObject_Game::OnMessage(const CWObject_Message& _Msg)
{
	MRTC_ProfileScope Scope("CWObject_Game::OnMessage");
	switch (_Msg.m_Msg)
	{
	case OBJMSG_GAME_SAY:
	{
		// The first data-size characters (fewer when the text ends before).
		CStr Text;
		if (_Msg.m_pData && _Msg.m_DataSize > 0)
		{
			const char* p = (const char*)_Msg.m_pData;
			Text.Capture(p, int(strnlen(p, size_t(_Msg.m_DataSize))));
		}
		OnPlayerText(_Msg.m_Param0, _Msg.m_Param1, Text);
		return CWObject::OnMessage(_Msg);
	}
	case OBJMSG_GAME_CHANGEWORLD: return OnChangeWorldRequest(_Msg.m_Param0, _Msg.m_Param1, _Msg.m_iSender);
	default: return CWObject::OnMessage(_Msg);
	}
}

void CWObject_Game::OnRefresh() { MRTC_ProfileScope Scope("CWObject_Game::OnRefresh"); }

int CWObject_Game::OnPlayerText(int, int, const CStr& _Text)
{
	// The server's console text travels as the quoted argument of "echo" with its
	// quotes escaped: a quote in chat cannot end the echo and run what follows.
	if (m_pWServer)
		m_pWServer->Net_SendConsoleText(-1, _Text);
	return 1;
}

int CWObject_Game::OnChangeWorldRequest(int, int, int) { return 0; }

// ---------------------------------------------------------------------------------
// CWObject_Game_Settings
// ---------------------------------------------------------------------------------
CWObject* CWObject_Game_Settings::GameObject()
{
	// A settings entity that carries the game object's name itself is no game object:
	// it would hand each key on to itself without end.
	CWObject* pGame = m_pWServer ? m_pWServer->Object_Get(m_pWServer->Game_GetObjectIndex()) : nullptr;
	return (pGame == this || dynamic_cast<CWObject_Game_Settings*>(pGame)) ? nullptr : pGame;
}

void CWObject_Game_Settings::OnEvalKey(const CRegistry* _pKey)
{
	MRTC_ProfileScope Scope("CWObject_Game_Settings::OnEvalKey");
	if (CWObject* pGame = GameObject())
		pGame->OnEvalKey(_pKey);
	else
		ConsoleWrite("\xA7" "cf80WARNING: (CWObject_Game_Settings::OnEvalKey) No game object.");
}

void CWObject_Game_Settings::OnFinishEvalKeys()
{
	MRTC_ProfileScope Scope("CWObject_Game_Settings::OnFinishEvalKeys");
	if (CWObject* pGame = GameObject())
		pGame->OnFinishEvalKeys();
	else
		ConsoleWrite("\xA7" "cf80WARNING: (CWObject_Game_Settings::OnFinishEvalKeys) No game object.");
}
