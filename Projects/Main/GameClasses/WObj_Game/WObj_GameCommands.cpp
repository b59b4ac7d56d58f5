// What the game mode takes from its clients: the game commands of their controls (a
// remote peer's bytes, checked before use), entering the game, chat, the client
// windows and notifications, the world change a level asks for, the cutscene
// countdown, and the client's status-bar relay.
#include "WObj_GameMod.h"

#include "WControlFrame.h"
#include "WNetMsg.h"

#include "Client/WClient.h"
#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "Server/WServer_Core.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <cstring>
#include <string>

namespace
{
enum
{
	OBJMSG_CHAR_ENDTIMELEAP = 319,       // the character's end of a cutscene time leap
	CHAR_CLIENTFLAGS_CUTSCENE = 0x4000000,
	// In game ticks. At the 0.05 seconds per tick that CheckCountdown reckons with, 39 ticks are
	// 1.95 seconds.
	SLOWMOTION_TICKS = 39,
	CHEAT_SPAWN = 7,
};

CStr Trimmed(const std::string& _s)
{
	// The text kept is the range from b up to but not including e. For nothing but blanks the two
	// meet and the result is empty; "\tbot \n" gives "bot".
	size_t b = 0, e = _s.size();
	while (b < e && (_s[b] == ' ' || _s[b] == '\t' || _s[b] == '\r' || _s[b] == '\n'))
		b++;
	while (e > b && (_s[e - 1] == ' ' || _s[e - 1] == '\t' || _s[e - 1] == '\r' || _s[e - 1] == '\n'))
		e--;
	return CStr(_s.substr(b, e - b).c_str());
}
} // namespace

bool CWObject_Quorvel::CheatsAllowed()
{
	// Cheats are off unless the server registry exists and holds a "CHEATS" value other than 0.
	CRegistry* pServer = m_pWServer ? m_pWServer->Registry_GetServer() : nullptr;
	return pServer && pServer->GetValuei("CHEATS", 0) != 0;
}

// ---------------------------------------------------------------------------------
// Game commands
// ---------------------------------------------------------------------------------
int CWObject_Quorvel::OnClientCommandMsg(int _iPlayer, const void* _pData, int _Size)
{
	CQuorvelChar* pChar = GetCharByPlayer(_iPlayer);
	// Exactly one whole command, or nothing is read.
	if (!pChar || !_pData || _Size != int(sizeof(CCmd)))
		return 0;
	// Read byte by byte, so the buffer needs no alignment: four header bytes, then the data block.
	// The memcpy stays inside the buffer because _Size equals sizeof(CCmd), which has to cover 4 +
	// MAX_DATA bytes.
	const uint8* p = static_cast<const uint8*>(_pData);
	CCmd Cmd;
	Cmd.m_Cmd = p[0];
	Cmd.m_Size = p[1];
	Cmd.m_dTime = p[2];
	Cmd.m_ID = p[3];
	memcpy(Cmd.m_Data, p + 4, CCmd::MAX_DATA);
	return OnClientCommand(pChar, Cmd) ? 1 : 0;
}

bool CWObject_Quorvel::OnClientCommand(CQuorvelChar* _pChar, const CCmd& _Cmd)
{
	// A size past the data block is a corrupt command: nothing of it is used.
	if (!_pChar || _Cmd.m_Size > CCmd::MAX_DATA)
		return false;
	// At most MAX_DATA from here on. It is the number of data bytes the client filled in, so each
	// case checks it before reading further into m_Data.
	const int Len = _Cmd.m_Size;
	const int Now = m_pWServer ? m_pWServer->GetGameTick() : 0;
	switch (_Cmd.m_Cmd)
	{
	case 0:
	{
		// Command 0 carries its real command as a character in the first data byte, so an empty
		// one is refused.
		if (Len < 1)
			return false;
		switch (_Cmd.m_Data[0])
		{
		case '9':
			return true;
		case ';':
		{
			// Without its argument byte the command is accepted but does nothing.
			if (Len < 2)
				return true;
			const int s = _Cmd.m_Data[1];
			// Non-zero makes the player a spectator; zero brings a spectator back. Zero from
			// someone already playing changes nothing, so it forces no respawn.
			if (s != 0 || (_pChar->m_Flags & CQuorvelChar::FLAGS_SPECTATOR))
			{
				uint32 Flags = (_pChar->m_Flags & ~uint32(CQuorvelChar::FLAGS_SPECTATOR)) | CQuorvelChar::FLAGS_RESPAWN;
				if (s != 0)
					Flags |= CQuorvelChar::FLAGS_SPECTATOR;
				_pChar->m_Flags = Flags;
				SetClientWindow(_pChar, CStr());
			}
			return true;
		}
		case '=':
			// The client index must be checked: Net_SendConsoleText takes -1 as "all clients", as
			// OnPlayerEntered uses it, and a character without a client would otherwise answer
			// everyone.
			if (m_pWServer && _pChar->m_iClient >= 0)
			{
				m_pWServer->Net_SendConsoleText(_pChar->m_iClient, CStr("GAME STATE"));
				m_pWServer->Net_SendConsoleText(_pChar->m_iClient, CStr("GameState: %i", m_GameState));
				m_pWServer->Net_SendConsoleText(_pChar->m_iClient, CStr("Time: %.0f", m_GameTime));
			}
			return true;
		case 'L':
			// Unlike ';' with zero, this asks for a respawn whether or not the player was a
			// spectator.
			_pChar->m_Flags = (_pChar->m_Flags & ~uint32(CQuorvelChar::FLAGS_SPECTATOR)) | CQuorvelChar::FLAGS_RESPAWN;
			SetClientWindow(_pChar, CStr());
			return true;
		case 'M':
		{
			// Slow motion for everyone but the players' characters, or back.
			m_TimeScaleExcluded.clear();
			if (m_pWServer)
			{
				// The list in piObj belongs to this selection, so it is used only while Sel is in
				// scope.
				CWS_SelectionScope Sel(m_pWServer);
				m_pWServer->Selection_AddClass(Sel.m_iSel, "character");
				const uint16* piObj = nullptr;
				const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
				for (int i = 0; i < n; i++)
				{
					CWObject* pObj = m_pWServer->Object_Get(piObj[i]);
					if (pObj && (pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER))
						m_TimeScaleExcluded.push_back(int16(piObj[i]));
				}
			}
			// The ramp starts from the speed of this moment, not from the old target, so a second
			// 'M' in the middle of a ramp causes no jump.
			m_TimeScaleStart = m_CurrentTimeScale;
			// Toggles on the target, not the current speed: 1.0 goes to 0.2 and 0.2 back to 1.0.
			// The threshold of 0.5 avoids comparing floats for equality.
			m_TimeScaleTarget = (m_TimeScaleTarget > 0.5f) ? 0.2f : 1.0f;
			m_TimeScaleDuration = SLOWMOTION_TICKS;
			m_TimeScaleStartTick = Now;
			m_TimeScaleHold = -1;
			m_TimeScaleReturn = -1;
			return true;
		}
		default:
			return false;
		}
	}
	case CHEAT_SPAWN:
	{
		if (!CheatsAllowed())
		{
			if (m_pWServer && _pChar->m_iClient >= 0)
				m_pWServer->Net_SendConsoleText(_pChar->m_iClient, CStr("Spawn is cheat protected."));
			// True although nothing was spawned: the command was recognised, and the player has
			// been told why it had no effect.
			return true;
		}
		// The text may come without a terminating zero, so strnlen stops at Len.
		const std::string Text(reinterpret_cast<const char*>(_Cmd.m_Data), strnlen(reinterpret_cast<const char*>(_Cmd.m_Data), size_t(Len)));
		// Only the part before the first comma names the template: "guard , 2" gives "guard".
		// Without a comma the whole text is used.
		const CStr Template = Trimmed(Text.substr(0, Text.find(',')));
		if (Template.Len())
			AddBot(Template, CStr());
		return true;
	}
	default:
		return false;
	}
}

// ---------------------------------------------------------------------------------
// Entering, chat, windows and notifications
// ---------------------------------------------------------------------------------
int CWObject_Quorvel::OnPlayerEntered(CQuorvelChar* _pChar)
{
	if (!_pChar || !m_pWServer || !m_pWServer->Player_Get(_pChar->m_iPlayer))
		return 0;
	// A player who already has an object keeps it; the respawn comes first so that
	// UpdateClientState sees a character with its object.
	if (!PlayerHasObject(_pChar))
		RespawnChar(_pChar, 0);
	m_pWServer->Net_SendConsoleText(-1, CStr("%s entered this realm.", _pChar->m_Name.Str() ? _pChar->m_Name.Str() : ""));
	UpdateClientState(_pChar);
	ConExecute(CStr("cmd startgame"));
	// The menu goes to this client's own net registry, and only if the game mode has set one.
	if (m_GameMenu.Len() && _pChar->m_iClient >= 0)
		if (CRegistry* pReg = m_pWServer->Registry_GetClientNetReg(_pChar->m_iClient, 0))
			pReg->SetKey("GAMEMENU", m_GameMenu);
	return 1;
}

int CWObject_Quorvel::OnClientEntered(int _iClient)
{
	CQuorvelChar* pChar = GetCharByClient(_iClient);
	if (!pChar)
		return 1;
	if (m_pWServer && m_pWServer->Player_Get(pChar->m_iPlayer))
		OnPlayerEntered(pChar);
	else
		ConsoleWrite("\xA7" "cf80WARNING: (OnMessage) Client does not have a player-object.");
	// Ranked even when the player object is missing and the warning was written.
	RankChar(pChar);
	return 1;
}

void CWObject_Quorvel::Say(const CQuorvelChar* _pChar, int _Param, const CStr& _Text)
{
	(void)_Param;
	// The server's console text is the quoted argument of "echo": a client's chat is
	// printed on the other consoles, never run there.
	if (_pChar && m_pWServer)
		m_pWServer->Net_SendConsoleText(-1, CStr("%s: \xA7" "cFF8%s", _pChar->m_Name.Str() ? _pChar->m_Name.Str() : "",
												_Text.Str() ? _Text.Str() : ""));
}

int CWObject_Quorvel::OnPlayerText(int _Param0, int _Param1, const CStr& _Text)
{
	// An unknown client gives no character, and Say then prints nothing; the message still counts
	// as handled.
	Say(GetCharByClient(_Param0), _Param1, _Text);
	return 1;
}

int CWObject_Quorvel::OnChangeWorldMessage(const CStr& _World)
{
	CStr World = _World;
	const char* p = World.Str() ? World.Str() : "";
	const char* pDot = strrchr(p, '.');
	// A missing or empty extension becomes ".xw": "prison" and "prison." both give "prison.xw",
	// while "prison.xw" stays as it is.
	if (!pDot || pDot[1] == 0)
		World = CStr(std::string(p, pDot ? size_t(pDot - p) : strlen(p)).c_str()) + ".xw";
	// The server refuses names that leave the world folders.
	if (CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer))
		pCore->World_ChangeFromGame(World, 6);
	return 1;
}

int CWObject_Quorvel::SetClientWindow(const CQuorvelChar* _pChar, const CStr& _Text)
{
	CRegistry* pReg = (_pChar && m_pWServer && _pChar->m_iClient >= 0)
		? m_pWServer->Registry_GetClientNetReg(_pChar->m_iClient, 0) : nullptr;
	// Characters without a client have no window; 0 tells the caller that nothing was set.
	if (!pReg)
		return 0;
	const std::string Text = _Text.Str() ? _Text.Str() : "";
	// Only the first comma splits: "shop,a,b" opens "shop" with the input "a,b". Both keys are
	// written each time, so an empty text clears the window and its old input together.
	const size_t Comma = Text.find(',');
	pReg->SetKey("WINDOW", CStr(Text.substr(0, Comma).c_str()));
	pReg->SetKey("WINDOW_INPUT", CStr((Comma == std::string::npos) ? "" : Text.substr(Comma + 1).c_str()));
	return 1;
}

CStr CWObject_Quorvel::GetClientWindow(const CQuorvelChar* _pChar)
{
	CRegistry* pReg = (_pChar && m_pWServer && _pChar->m_iClient >= 0)
		? m_pWServer->Registry_GetClientNetReg(_pChar->m_iClient, 0) : nullptr;
	return pReg ? pReg->GetValue("WINDOW", CStr()) : CStr();
}

void CWObject_Quorvel::SendClientNotify(const CQuorvelChar* _pChar)
{
	// Net_PutMsg is called on the server core, so with another kind of server no notification is
	// sent.
	CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer);
	if (pCore && _pChar && _pChar->m_iClient >= 0)
		pCore->Net_PutMsg(_pChar->m_iClient, CNetMsg(NETMSG_QGAME_NOTIFY));
}

void CWObject_Quorvel::NotifyAllClients()
{
	for (TPtr<CQuorvelChar>& spChar : m_Chars)
		if (spChar)
			SendClientNotify(spChar);
}

// ---------------------------------------------------------------------------------
// Cutscene countdown
// ---------------------------------------------------------------------------------
void CWObject_Quorvel::StartGame()
{
	// Characters without an object in the world are passed over, as there is nothing to receive
	// the message.
	if (m_pWServer)
		for (TPtr<CQuorvelChar>& spChar : m_Chars)
			if (spChar && PlayerHasObject(spChar))
				m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_ENDTIMELEAP, 0, 0, int16(m_iObject)),
					m_pWServer->Player_GetObjectIndex(spChar->m_iPlayer));
	SendToChars(nullptr, 0, CHAR_CLIENTFLAGS_CUTSCENE);
	// The state changes only after the characters have been told that the cutscene is over.
	SetGameState(QGAME_STATE_GAMEON);
}

void CWObject_Quorvel::CheckCountdown()
{
	const int Now = m_pWServer ? m_pWServer->GetGameTick() : 0;
	// Starts the fade on exactly one tick, so this has to be called on each tick. With an end tick
	// of 500 and 40 fade ticks it starts at 460 and lasts 40 * 0.05 = 2 seconds. Zero fade ticks
	// means no fade.
	if (m_CountdownFadeTicks != 0 && Now == m_CountdownEndTick - m_CountdownFadeTicks)
		SetScreenFade(CPixel32(0xFF000000u), fp32(m_CountdownFadeTicks) * 0.05f, 0);
	// Compared with >=, unlike the fade, so a skipped tick delays the start but cannot lose it.
	if (Now >= m_CountdownEndTick)
		StartGame();
}

// ---------------------------------------------------------------------------------
// The client's status-bar relay
// ---------------------------------------------------------------------------------
mint CWObject_Quorvel::RelayStatusBar(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg)
{
	if (!_pObj || !_pWClient)
		return 0;
	// The client's copy carries the game state in the low byte of m_iAnim0 and the kind of status
	// bar in the low byte of m_iAnim1.
	const int State = _pObj->m_iAnim0 & 0xFF;
	const int iPlayer = _pWClient->Player_GetLocalObject();
	// The bar is drawn only while the game runs or the level has just ended, and only if the local
	// player's object exists on this client.
	if ((State != QGAME_STATE_GAMEON && State != QGAME_STATE_LEVELENDED) || iPlayer <= 0 ||
		!_pWClient->Object_Get(iPlayer))
		return 0;
	const int Type = _pObj->m_iAnim1 & 0xFF;
	// Kinds 2 and 3 have their own messages; other values, such as the 0 and 1 InitNewGame sets,
	// get the plain status bar.
	const int Msg = (Type == 2) ? OBJMSG_QGAME_RENDERSTATUSBAR2
								: ((Type == 3) ? OBJMSG_QGAME_RENDERSTATUSBARSURVIVAL : OBJMSG_QGAME_RENDERSTATUSBAR);
	CWObject_Message Relay(Msg, _Msg.m_Param0, _Msg.m_Param1, int16(_pObj->m_iObject));
	// The game client passes the render engine and its 2D utility as addresses.
	Relay.m_pParam0 = _Msg.m_pParam0;
	Relay.m_pParam1 = _Msg.m_pParam1;
	// The player's object does the drawing, and its answer is handed back unchanged.
	return _pWClient->ClientMessage_SendToObject(Relay, iPlayer);
}
