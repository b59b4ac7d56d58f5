// The game-mode object on the server: its keys, world start (what every world
// precaches), the game states, the message table, the one-shot relays to the clients
// and the time scale of all characters.
#include "WObj_GameMod.h"

#include "Server/WServer.h"
#include "Server/WServer_Core.h"
#include "WMapData.h"
#include "WNetMsg.h"
#include "Wrpg/WRPGCore.h"
#include "WObj_AI/AICore.h"

#include "XRAnim.h"

#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"

#include <cmath>
#include <cstring>

namespace
{
// Runs a console line on "SYSTEM.CONSOLE"; a missing console or a line that throws is
// ignored (false).
bool RunConsoleLine(const CStr& _Line)
{
	// The empty-line test keeps the compiler from being handed nothing, so callers can pass text
	// built from unset settings without checking it first.
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon || _Line.Len() == 0)
		return false;
	// The guard spans both compiling and running the line. It stops CCException and types derived
	// from it; an exception of another type still reaches the caller.
	try
	{
		TPtr<CScript> spScript = spCon->CompileScript(_Line, true, true);
		if (!spScript)
			return false;
		int32 iInstance = spScript->NewInstance();
		spScript->Execute(iInstance);
	}
	catch (CCException&)
	{
		return false;
	}
	return true;
}

// A text as a quoted string argument of a console line: quotes and backslashes are
// escaped and control characters become spaces, so the text can never end the string.
CStr QuoteText(const CStr& _Text)
{
	// The size is tested before a character is added, and an escaped one adds two bytes. The worst
	// case is therefore 249 + 2 = 251, and the closing quote makes 252, still under the limit of
	// 255. Longer text is cut without notice, but never between a backslash and the character it
	// escapes.
	std::string Out = "\"";
	// A literal holds at most 255 bytes with its quotes and escapes.
	for (const char* p = _Text.Str() ? _Text.Str() : ""; *p && Out.size() < 250; p++)
	{
		const uint8 c = uint8(*p);
		if (c == '"' || c == '\\')
			Out.push_back('\\');
		Out.push_back((c < 32 || c == 127) ? ' ' : char(c));
	}
	Out.push_back('"');
	return CStr(Out.c_str());
}

// Gives null both when nothing is registered as "SYSTEM" and when the object there does not offer
// ISystemServices, because the cast of a null pointer is null as well. The result carries no
// reference, so use it at once and do not store it.
CRegistry* SystemEnvironment()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	ISystemServices* pSystem = dynamic_cast<ISystemServices*>(spObj.Get());
	return pSystem ? pSystem->GetEnvironment() : nullptr;
}

// The names of a list's children, in order; nothing for a missing list.
template <class F>
void ForEachChildName(const CRegistry* _pList, F _f)
{
	// Accepting null lets callers pass the result of FindChild straight in, so an absent list
	// simply adds nothing.
	if (!_pList)
		return;
	for (int i = 0; i < _pList->GetNumChildren(); i++)
		if (const CRegistry* pChild = _pList->GetChild(i))
			_f(pChild->GetThisName());
}
} // namespace

bool CWObject_Quorvel::ConExecute(const CStr& _Line) { return RunConsoleLine(_Line); }

CRegistry* CWObject_Quorvel::GameRegistryOf(CWorld_Server* _pWServer)
{
	if (!_pWServer)
		return nullptr;
	try
	{
		return _pWServer->Registry_GetGame();
	}
	catch (CCException&)
	{
		return nullptr;
	}
}

CRegistry* CWObject_Quorvel::ServerRegistryOf(CWorld_Server* _pWServer)
{
	if (!_pWServer)
		return nullptr;
	try
	{
		return _pWServer->Registry_GetServer();
	}
	catch (CCException&)
	{
		return nullptr;
	}
}

CWObject_Quorvel::CWObject_Quorvel()
	: m_iHurtSound(0), m_bEnterSpectator(false), m_bAllInvulnerable(false), m_GameTime(0.0), m_PendingPairA(255),
	  m_PendingPairB(0), m_CountdownEndTick(0), m_CountdownFadeTicks(0), m_GameState(0), m_AILimits{3, 10},
	  m_MinClearanceLevel(0), m_TimeScaleTarget(1.0f), m_TimeScaleStart(1.0f), m_TimeScaleHold(0),
	  m_TimeScaleDuration(0), m_TimeScaleReturn(0), m_TimeScaleStartTick(0), m_CurrentTimeScale(1.0f)
{
	// The game type (second animation word) is 0 until a mode sets its own.
	m_iAnim1 = 0;
}

// ---------------------------------------------------------------------------------
// Creation and keys
// ---------------------------------------------------------------------------------
void CWObject_Quorvel::OnCreate()
{
	CWObject_Game::OnCreate();
	m_GameTime = 0.0;
	m_iHurtSound = 0;
	m_bEnterSpectator = false;
	m_bAllInvulnerable = false;
	m_CountdownFadeTicks = 0;
	m_CountdownEndTick = 0;
	// 255 marks the pair as not pending, since OnRefresh sends it only while this byte is below
	// 128. The second byte needs no reset because it is read only together with a valid first one.
	m_PendingPairA = 255;
	m_AILimits[0] = 3;
	m_AILimits[1] = 10;
	m_MinClearanceLevel = 0;
	// Ten zeros run "r_picmip 0,0" to "r_picmip 9,0", so a new game object starts with these ten
	// settings at zero whatever an earlier list had set.
	SetPicMips("0,0,0,0,0,0,0,0,0,0");
	m_TimeScaleTarget = 1.0f;
	m_TimeScaleStart = 1.0f;
	m_TimeScaleHold = 0;
	m_TimeScaleDuration = 0;
	m_TimeScaleReturn = 0;
	m_TimeScaleStartTick = 0;
}

void CWObject_Quorvel::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// The names are compared with their case, so a key must be in capitals to be taken here; other
	// keys go on to the base class. OnFinishEvalKeys feeds server settings through this same
	// method, so each branch has to cope with being run a second time.
	const char* pName = Name.Str() ? Name.Str() : "";
	if (strcmp(pName, "SND_HURTPLAYER") == 0)
		m_HurtSoundName = Value;
	else if (strcmp(pName, "ENTERSPECTATOR") == 0)
		m_bEnterSpectator = Value.Val_int() != 0;
	else if (strcmp(pName, "ENTERWINDOW") == 0)
		m_EnterWindow = Value;
	else if (strcmp(pName, "ALLINVURNABLE") == 0)
		m_bAllInvulnerable = Value.Val_int() != 0;
	else if (strcmp(pName, "AI_NUMPURSUITS") == 0)
		m_AILimits[0] = Value.Val_int();
	else if (strcmp(pName, "AI_NUMMELEE") == 0)
		m_AILimits[1] = Value.Val_int();
	else if (strcmp(pName, "AI") == 0)
	{
		// The value is not used: each child is an AI resource definition.
		for (int i = 0; i < _pKey->GetNumChildren(); i++)
			m_AIResources.OnEvalKey(_pKey->GetChild(i));
	}
	else if (strcmp(pName, "DEFAULTTEAMS") == 0)
	{
		// Cleared first so that a later key of the same name replaces the list instead of adding
		// to it. With "A;B;;C" the result is A and B, as the empty third piece stops the loop
		// before C.
		m_DefaultTeams.clear();
		CStr Rest = Value;
		while (Rest.Len() > 0)
		{
			const CStr Piece = Rest.GetStrSep(";");
			// The first empty piece ends the list.
			if (Piece.Len() == 0)
				break;
			m_DefaultTeams.push_back(Piece);
		}
	}
	else if (strcmp(pName, "ENDMENU") == 0)
		m_EndMenu = Value;
	else if (strcmp(pName, "SAVEMENU") == 0)
		m_SaveMenu = Value;
	else if (strcmp(pName, "MINIMUMCLEARANCELEVEL") == 0)
		m_MinClearanceLevel = _pKey->GetThisValuei();
	else
		CWObject_Game::OnEvalKey(_pKey);
}

void CWObject_Quorvel::OnFinishEvalKeys()
{
	// Settings of the server registry override the map's keys of the same name.
	CRegistry* pServer = m_pWServer ? m_pWServer->Registry_GetServer() : nullptr;
	if (!pServer)
		return;
	// Runs after the map's keys were read, so the last value written is the server's. The "AI" key
	// is different: its children are handed to the same resource handler again, with no reset here
	// in between.
	for (int i = 0; i < pServer->GetNumChildren(); i++)
		if (const CRegistry* pChild = pServer->GetChild(i))
			OnEvalKey(pChild);
}

void CWObject_Quorvel::IncludeStandardClasses(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	if (!_pMapData)
		return;
	CRegistry* pReg = _pMapData->GetRegistry();
	const CRegistry* pInc = pReg ? pReg->Find("SERVER\\INCLUDECLASS") : nullptr;
	if (!pInc)
		return;
	// Each list is optional and its entries count by name alone; their values are not read. Asking
	// the map data for a resource index is what brings the resource into the world, so the
	// returned indices can be dropped.
	ForEachChildName(pInc->FindChild("CLASSES"), [&](const CStr& _Name) { _pMapData->GetResourceIndex_Class(_Name.Str()); });
	ForEachChildName(pInc->FindChild("RPGTEMPLATES"),
		[&](const CStr& _Name) { CRPG_Object::IncludeRPGTemplate(_Name.Str(), _pMapData, _pWServer, false); });
	ForEachChildName(pInc->FindChild("CUSTOMMODELS"), [&](const CStr& _Name) { _pMapData->GetResourceIndex_Model(_Name.Str()); });
	ForEachChildName(pInc->FindChild("MODELS"), [&](const CStr& _Name) { _pMapData->GetResourceIndex_Model(_Name.Str()); });
	ForEachChildName(pInc->FindChild("ANIMS"), [&](const CStr& _Name) { _pMapData->GetResourceIndex_Anim(_Name.Str()); });
	ForEachChildName(pInc->FindChild("SOUNDS"), [&](const CStr& _Name) { _pMapData->GetResourceIndex_Sound(_Name.Str()); });
	ForEachChildName(pInc->FindChild("FONTS"), [&](const CStr& _Name) { _pMapData->GetResourceIndex_XFC(_Name.Str()); });
}

int CWObject_Quorvel::PrecacheHurtSound()
{
	CMapData* pMapData = GetMapData();
	// 0 stands for no sound, and is also the result when there is no map data yet.
	m_iHurtSound = (m_HurtSoundName.Len() && pMapData) ? pMapData->GetResourceIndex_Sound(m_HurtSoundName.Str()) : 0;
	return m_iHurtSound;
}

int CWObject_Quorvel::OnMessage_InitWorld()
{
	// The flag and the AI's own script-only state are both reset, so a world does not start with
	// what a previous one set through the script-only message.
	if (CRegistry* pServer = m_pWServer ? m_pWServer->Registry_GetServer() : nullptr)
		pServer->SetKeyi("AI_SCRIPTONLY", 0);
	if (m_pWServer)
		CAI_Core::ClearScriptOnlyAll(m_pWServer);

	// The player templates.
	CMapData* pMapData = GetMapData();
	// An empty name or missing map data is skipped here, which spares each caller below the same
	// test.
	auto Include = [&](const CStr& _Name) {
		if (pMapData && _Name.Len())
			pMapData->GetResourceIndex_Class(_Name.Str());
	};
	if (CRegistry* pEnv = SystemEnvironment())
	{
		if (pEnv->GetValuei("PRECACHE_ALL", 0) != 0)
		{
			CRegistry* pServer = m_pWServer ? m_pWServer->Registry_GetServer() : nullptr;
			const CRegistry* pTemplates = pServer ? pServer->FindChild("TEMPLATES") : nullptr;
			// The template list is walked once per prefix, so the player templates are included
			// before the AI ones. The prefix test respects case: "AI_GUARD" matches, "Ai_Guard"
			// does not.
			for (const char* pPrefix : {"PLAYER_", "AI_"})
				ForEachChildName(pTemplates, [&](const CStr& _Name) {
					if (_Name.Str() && strncmp(_Name.Str(), pPrefix, strlen(pPrefix)) == 0)
						Include(_Name);
				});
		}
		else
		{
			// The default is stored in the member as well as included, so later readers of
			// m_PlayerTemplate see the same name that was precached.
			if (m_PlayerTemplate.Len() == 0)
				m_PlayerTemplate = "Player_Quorvel0";
			Include(m_PlayerTemplate);
		}
	}
	else
		Include(CStr("Player_Quorvel0"));

	// The bots of the world.
	for (const CQuorvelCharSpawn& Spawn : std::vector<CQuorvelCharSpawn>(m_BotSpawns))
		AddBot(Spawn.m_Template, Spawn.m_Second);
	// The templates the entries will spawn as.
	for (TPtr<CQuorvelChar>& spChar : m_Chars)
		if (spChar && spChar->m_Template.Len())
		{
			ConsoleWrite(CStr("CWObject_Quorvel::OnMessage_InitWorld() %s", spChar->m_Template.Str()));
			Include(spChar->m_Template);
		}

	// Start black and clear over 1.5 s from the next tick.
	SetScreenFade(CPixel32(0x00000000u), 1.5f, 1);
	// Must follow SetScreenFade, which takes the start colour from what the screen shows at that
	// moment. Set earlier, the black would be overwritten and the world could appear without a
	// fade.
	GetClientData(this)->m_FadeStartColor = 0xFF000000u;
	return 1;
}

// ---------------------------------------------------------------------------------
// Game states
// ---------------------------------------------------------------------------------
void CWObject_Quorvel::SetGameState(int _State)
{
	// A null entry, or a state past the end of the table, is still set but not printed. States 2
	// and 4 have no name, and 9 lies outside the nine entries.
	static const char* const s_lNames[] = {"Initial", "MainMenu", nullptr, "Gameon", nullptr, "Cutscene",
		"Levelended", "Scoreboard", "Gameended"};
	if (_State >= 0 && _State < int(sizeof(s_lNames) / sizeof(s_lNames[0])) && s_lNames[_State])
		ConsoleWrite(CStr("Gamestate = %s", s_lNames[_State]));
	m_GameState = _State;
	// Only the low byte carries the state; the high byte is kept for its other users. With 0x0203
	// in the word, state 5 gives 0x0205.
	m_iAnim0 = int16((m_iAnim0 & ~0xFF) | (_State & 0xFF));
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	if (m_pWServer)
		SetAnimTick(m_pWServer, 0.0f);
	// The loop goes by index and holds a reference to each entry, since UpdateClientState is
	// virtual and may change the table or release the entry while it runs.
	for (size_t i = 0; i < m_Chars.size(); i++)
		if (TPtr<CQuorvelChar> spChar = m_Chars[i])
			UpdateClientState(spChar);
}

void CWObject_Quorvel::OnLevelStart()
{
	if (CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer))
		for (int i = 0; i < pCore->Client_GetCount(); i++)
			pCore->Net_SendConsoleText(i, CStr("(CWObject_Quorvel::OnLevelStart)"));
	// Flags and scores are reset before SetGameState, because that call updates the client state
	// of each entry and so ranks it by its score. In the other order the ranking would be built
	// from the old scores.
	for (TPtr<CQuorvelChar>& spChar : m_Chars)
		if (spChar)
		{
			spChar->m_Flags &= ~uint32(CQuorvelChar::FLAGS_HOLD);
			spChar->m_Score = 0;
		}
	m_GameTime = 0.0;
	SetGameState(QGAME_STATE_GAMEON);
	if (m_pWServer)
		SetAnimTick(m_pWServer, 0.0f);
}

void CWObject_Quorvel::OpenEndMenu()
{
	RunConsoleLine(CStr("cg_menu %s", QuoteText(m_EndMenu).Str()));
}

// ---------------------------------------------------------------------------------
// Relays
// ---------------------------------------------------------------------------------
void CWObject_Quorvel::SetMusic(const char* _pName, const char* _pSecond)
{
	const char* pName = _pName ? _pName : "";
	// A null name is allowed and gives the command ";". That is not empty, so OnRefresh still
	// sends it. A name without a second text gives "NAME;".
	ConsoleWrite(CStr("(CWObject_Quorvel::SetMusic) %s, %s", pName, _pSecond ? _pSecond : ""));
	CStr Command = CStr(pName) + ";";
	if (_pSecond)
		Command += _pSecond;
	// Cut before the comparison, so a long command matches its stored, already shortened form and
	// is not queued again at each call.
	Command = Command.Left(251);
	if (Command.CompareNoCase(m_CurrentMusic) != 0)
	{
		m_PendingMusic = Command;
		// Set when the command is queued, not when it is sent, so a repeat before the next refresh
		// is dropped. Two different commands within one refresh leave only the later one to be
		// sent.
		m_CurrentMusic = Command;
	}
}

int CWObject_Quorvel::SetPicMips(const char* _pList)
{
	const char* p = _pList ? _pList : "";
	int n = 0;
	while (*p)
	{
		// Runs up to the next separator. Empty pieces do not use up a number: "1,,2" sets level 0
		// to 1 and level 1 to 2. The final step past the separator is skipped at the end of the
		// text, so the loop never reads beyond the terminating zero.
		const size_t Len = strcspn(p, ";, ");
		if (Len > 0)
		{
			RunConsoleLine(CStr("r_picmip %i,%i", n, CStr(std::string(p, Len).c_str()).Val_int()));
			n++;
		}
		p += Len;
		if (*p)
			p++;
	}
	return 0;
}

void CWObject_Quorvel::BuildStringMsg(CNetMsg& _Msg, int _Type, const CStr& _Text)
{
	_Msg = CNetMsg(_Type);
	const char* pText = _Text.Str() ? _Text.Str() : "";
	size_t Len = strlen(pText);
	// A length byte and the characters must fit the message's payload.
	const size_t MaxLen = CNetMsg::MAX_DATA - 1;
	if (Len > MaxLen)
	{
		ConsoleWrite(CStr("\xA7""cf80WARNING: Text of %d characters for game message %d cut to %d.", int(Len), _Type,
			int(MaxLen)));
		Len = MaxLen;
	}
	// The text goes out without a terminating zero, so the receiver depends on this length. An
	// empty text is a single zero byte.
	_Msg.AddInt8(int(Len));
	_Msg.AddData(pText, int(Len));
}

void CWObject_Quorvel::SendString(const CQuorvelChar* _pChar, int _Type, const CStr& _Text)
{
	CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer);
	// Bots have client -1 and are passed over here, which is why the relays can be called for each
	// entry without a check of their own.
	if (!pCore || !_pChar || _pChar->m_iClient < 0)
		return;
	CNetMsg Msg;
	BuildStringMsg(Msg, _Type, _Text);
	pCore->Net_PutMsg(_pChar->m_iClient, Msg);
}

// The answer 1, here and in the three relays below, does not tell whether a message went out; an
// entry without a client gives 1 too.
int CWObject_Quorvel::SendMusic(const CQuorvelChar* _pChar, const CStr& _Text)
{
	SendString(_pChar, NETMSG_QGAME_MUSIC, _Text);
	return 1;
}

int CWObject_Quorvel::SendGlow(const CQuorvelChar* _pChar, const CStr& _Text)
{
	SendString(_pChar, NETMSG_QGAME_GLOW, _Text);
	return 1;
}

int CWObject_Quorvel::SendEffect(const CQuorvelChar* _pChar, const CStr& _Text)
{
	SendString(_pChar, NETMSG_QGAME_EFFECT, _Text);
	return 1;
}

int CWObject_Quorvel::SendOverlay(const CQuorvelChar* _pChar, const CStr& _Text)
{
	SendString(_pChar, NETMSG_QGAME_OVERLAY, _Text);
	return 1;
}

// ---------------------------------------------------------------------------------
// Time scale
// ---------------------------------------------------------------------------------
void CWObject_Quorvel::SendTimeScale(fp32 _Scale, bool _bExclude)
{
	// Stored even without a server, as the next transition takes this value as its starting point.
	// A change requested in mid-transition therefore continues from the scale now in force instead
	// of jumping.
	m_CurrentTimeScale = _Scale;
	if (!m_pWServer)
		return;
	CWS_SelectionScope Sel(m_pWServer);
	m_pWServer->Selection_AddClass(Sel.m_iSel, "character");
	if (_bExclude)
		for (int16 iObj : m_TimeScaleExcluded)
			m_pWServer->Selection_RemoveOnIndex(Sel.m_iSel, iObj);
	// The scale travels as whole hundredths and is cut, not rounded: 0.625 is sent as 62. The
	// unrounded value stays in m_CurrentTimeScale.
	CWObject_Message Msg(OBJMSG_QGAME_TIMESCALE, int32(_Scale * 100.0f), 0, int16(m_iObject));
	m_pWServer->Message_SendToSelection(Msg, Sel.m_iSel);
}

void CWObject_Quorvel::RefreshTimeScale()
{
	const int Now = m_pWServer ? m_pWServer->GetGameTick() : 0;
	// A change to the scale already in force has no transition: its hold starts at once.
	if (m_TimeScaleStart != m_TimeScaleTarget && m_TimeScaleDuration != 0 &&
		Now <= m_TimeScaleStartTick + m_TimeScaleDuration)
	{
		// Linear from start to target. From 1.0 to 0.5 over 4 ticks begun at tick 100, tick 102
		// gives 1.0 + 2/4 * -0.5 = 0.75, and tick 104 reaches 0.5 because the end tick is
		// included.
		const fp32 Scale = m_TimeScaleStart + fp32(Now - m_TimeScaleStartTick) / fp32(m_TimeScaleDuration) *
			(m_TimeScaleTarget - m_TimeScaleStart);
		SendTimeScale(Scale, true);
		return;
	}
	if (m_TimeScaleHold >= 1)
	{
		// Clearing the duration keeps the transition from running again. The start tick moves
		// along with each held refresh, so the return below is measured from the last of them. A
		// hold of 40 thus takes 40 refreshes.
		m_TimeScaleDuration = 0;
		m_TimeScaleHold--;
		m_TimeScaleStartTick = Now;
		return;
	}
	if (m_TimeScaleReturn > 0 && Now <= m_TimeScaleStartTick + m_TimeScaleReturn)
	{
		// Mirrors the first phase, from the target back to 1.0. From 0.5 over 4 ticks, the first
		// tick after the hold gives 0.625. On the end tick the scale is set to exactly 1.0, free
		// of rounding, and the zeroed return stops further sends.
		fp32 Scale =
			m_TimeScaleTarget + fp32(Now - m_TimeScaleStartTick) / fp32(m_TimeScaleReturn) * (1.0f - m_TimeScaleTarget);
		if (Now == m_TimeScaleStartTick + m_TimeScaleReturn)
		{
			Scale = 1.0f;
			m_TimeScaleReturn = 0;
		}
		SendTimeScale(Scale, true);
	}
}

// ---------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------
namespace
{
CStr DataText(const CWObject_Message& _Msg)
{
	if (!_Msg.m_pData || _Msg.m_DataSize <= 0)
		return CStr();
	const char* p = static_cast<const char*>(_Msg.m_pData);
	// The length is bounded by the data size, so a block without a terminating zero is not read
	// past its end. A zero inside the block ends the text early.
	return CStr(std::string(p, strnlen(p, size_t(_Msg.m_DataSize))).c_str());
}

// The text of a message that carries it in m_pParam0 (an address within this process,
// valid for the send); the data block when that is null.
CStr MessageText(const CWObject_Message& _Msg)
{
	if (_Msg.m_pParam0)
		return CStr(static_cast<const char*>(_Msg.m_pParam0));
	return DataText(_Msg);
}
} // namespace

mint CWObject_Quorvel::OnMessage(const CWObject_Message& _Msg)
{
	const int Now = m_pWServer ? m_pWServer->GetGameTick() : 0;
	switch (_Msg.m_Msg)
	{
	case OBJMSG_QGAME_CLIENTCONNECTED:
		return OnClientConnected(_Msg.m_Param0);
	case OBJMSG_QGAME_CLIENTLEFT:
		return OnClientLeft(_Msg.m_Param0, _Msg.m_Param1);
	case OBJMSG_QGAME_CLIENTSETTINGS:
		return OnClientSettings(_Msg.m_Param0);
	case OBJMSG_QGAME_CLIENTENTERED:
		return OnClientEntered(_Msg.m_Param0);
	case OBJMSG_QGAME_CLIENTREGISTRY:
	{
		CQuorvelChar* pChar = GetCharByPlayer(_Msg.m_Param0);
		CRegistry* pReg = (pChar && m_pWServer && pChar->m_iClient >= 0)
			? m_pWServer->Registry_GetClientNetReg(pChar->m_iClient, 1) : nullptr;
		if (!pReg)
			return 0;
		// The mode's handler gets bit 0x1 once the level has ended and bit 0x2 in other states, on
		// top of the sender's own bits. A parameter of 4 arrives as 5 or 6.
		OnClientRegistry(pChar, pReg, _Msg.m_Param1 | ((m_GameState == QGAME_STATE_LEVELENDED) ? 1 : 2));
		return 1;
	}
	case OBJMSG_QGAME_CLIENTCOMMAND:
		return OnClientCommandMsg(_Msg.m_Param0, _Msg.m_pData, _Msg.m_DataSize);
	case OBJMSG_QGAME_CLIENTWINDOW:
		SetClientWindow(GetCharByObject(_Msg.m_iSender), MessageText(_Msg));
		return 1;
	case OBJMSG_QGAME_CHANGEWORLD:
		return OnChangeWorldMessage(MessageText(_Msg));
	case OBJMSG_QGAME_SCRIPTONLY:
		if (m_pWServer)
		{
			if (_Msg.m_Param0 != 0)
				CAI_Core::SetScriptOnlyAll(m_pWServer);
			else
				CAI_Core::ClearScriptOnlyAll(m_pWServer);
		}
		return 0;
	case OBJMSG_QGAME_INITWORLD:
		return OnMessage_InitWorld();
	case OBJMSG_QGAME_RESETANIMTABLE:
		return ResetAnimTable();
	case OBJMSG_QGAME_GETGAMESTATE:
		return m_GameState;
	case OBJMSG_QGAME_RESOLVEANIMHANDLE:
		return mint(ResolveAnimHandle(DataText(_Msg).Str()));
	case OBJMSG_QGAME_GETANIMSEQUENCE:
		// The answer is a bare pointer without a reference, so the receiver must not keep it
		// beyond the life of the sequence held elsewhere.
		return mint(GetAnimSequence(GetClientData(this), m_AnimFileNames, GetMapData(), _Msg.m_Param0).Get());
	case OBJMSG_QGAME_SCREENFADE:
		// The sign picks the direction and the size is in milliseconds: -1500 clears the screen
		// over 1.5 s, 1500 fades to black. The value is negated as fp64 because the lowest int32
		// has no positive counterpart.
		if (_Msg.m_Param0 < 0)
			return SetScreenFade(CPixel32(0x00000000u), fp32(-fp64(_Msg.m_Param0) * 0.001), 0);
		return SetScreenFade(CPixel32(0xFF000000u), fp32(fp64(_Msg.m_Param0) * 0.001), 0);
	case OBJMSG_QGAME_SCREENFADEDELAYED:
		if (_Msg.m_Param0 < 0)
			return SetScreenFade(CPixel32(0x00000000u), fp32(-fp64(_Msg.m_Param0) * 0.001), _Msg.m_Param1);
		// Unlike the undelayed message, a positive time here fades to opaque white.
		return SetScreenFade(CPixel32(0xFFFFFFFFu), fp32(fp64(_Msg.m_Param0) * 0.001), _Msg.m_Param1);
	case OBJMSG_QGAME_SETGLOW:
		// Only stored; OnRefresh sends it. A second text before that replaces the first, and an
		// empty one cancels it, since empty means nothing pending.
		m_PendingGlow = DataText(_Msg);
		return 1;
	case OBJMSG_QGAME_SETOVERLAY:
		m_PendingOverlay = DataText(_Msg);
		return 1;
	case OBJMSG_QGAME_SETEFFECT:
		m_PendingEffect = DataText(_Msg);
		return 1;
	case OBJMSG_QGAME_SETPAIR:
		// Cut to a byte, so the value tested against 128 in OnRefresh is the low byte alone: 300
		// becomes 44 and is sent, 200 is dropped.
		m_PendingPairA = uint8(_Msg.m_Param0);
		m_PendingPairB = uint8(_Msg.m_Param1);
		return 1;
	case OBJMSG_QGAME_TIMESCALE:
	{
		m_TimeScaleStart = m_CurrentTimeScale;
		m_TimeScaleTarget = fp32(_Msg.m_Param0) * 0.01f;
		m_TimeScaleStartTick = Now;
		const int TextHold = DataText(_Msg).Val_int();
		// A hold written in the data text takes precedence over the parameter, unless it is 0 or
		// not a number.
		const int Hold = TextHold ? TextHold : _Msg.m_Param1;
		if (Hold != 0)
		{
			m_TimeScaleHold = Hold;
			// The way there and the way back each take a tenth of the hold, in addition to it. A
			// hold of 40 gives 4 ticks down, 40 held and 4 back.
			m_TimeScaleDuration = m_TimeScaleReturn = int32(fp64(Hold) * 0.1);
		}
		if (m_TimeScaleHold == 0 && m_TimeScaleDuration == 0)
			SendTimeScale(fp32(_Msg.m_Param0) * 0.01f, false);
		return 1;
	}
	case OBJMSG_QGAME_TIMESCALEEXCLUDE:
	{
		// At most as many indices as the data holds.
		const int nData = (_Msg.m_pData && _Msg.m_DataSize > 0) ? _Msg.m_DataSize / 2 : 0;
		const int n = (_Msg.m_Param0 < nData) ? ((_Msg.m_Param0 < 0) ? 0 : _Msg.m_Param0) : nData;
		m_TimeScaleExcluded.clear();
		const uint8* p = static_cast<const uint8*>(_Msg.m_pData);
		// Each index is two bytes, low byte first, put together by hand so the data needs no
		// alignment. A count of 5 with 7 bytes of data reads 3 indices.
		for (int i = 0; i < n; i++)
			m_TimeScaleExcluded.push_back(int16(p[2 * i] | (p[2 * i + 1] << 8)));
		m_TimeScaleStart = m_CurrentTimeScale;
		m_TimeScaleTarget = _Msg.m_VecParam0[0];
		const fp64 Ticks = fp64(_Msg.m_VecParam0[1]) * 20.0;
		// Seconds become ticks at 20 per second, so 0.5 gives 10. The range test comes before the
		// conversion because casting an out-of-range value to int32 is undefined; a NaN fails both
		// comparisons and also gives 0, an immediate change.
		m_TimeScaleDuration = (Ticks >= 0.0 && Ticks < 2147483647.0) ? int32(Ticks) : 0;
		m_TimeScaleStartTick = Now;
		// -1 passes neither the hold test nor the return test in RefreshTimeScale, so the target
		// stays in force until another time-scale message.
		m_TimeScaleHold = -1;
		m_TimeScaleReturn = -1;
		if (m_TimeScaleDuration == 0)
			SendTimeScale(m_TimeScaleTarget, true);
		return 1;
	}
	case OBJMSG_QGAME_MASK7FFF:
		return _Msg.m_Param1 & 0x7FFF;
	case OBJMSG_QGAME_ALWAYSONE:
		return 1;
	case OBJMSG_QGAME_GETFADECOLOR:
		return mint(uint32(GetFadeColor(GetClientData(this), fp32(Now))));
	case OBJMSG_QGAME_GETAILIMIT:
		// Other indices answer 0 instead of reading outside the two-element array.
		return (_Msg.m_Param0 == 0 || _Msg.m_Param0 == 1) ? m_AILimits[_Msg.m_Param0] : 0;
	case OBJMSG_QGAME_GETMINCLEARANCE:
		return m_MinClearanceLevel;
	case OBJMSG_QGAME_GETAIRESOURCES:
		return mint(&m_AIResources);
	case OBJMSG_QGAME_RESPAWNREQUEST:
		if (CQuorvelChar* pChar = GetCharByPlayer(_Msg.m_Param0))
			pChar->m_Flags |= CQuorvelChar::FLAGS_RESPAWN;
		return 1;
	case OBJMSG_QGAME_OPENENDMENU:
		OpenEndMenu();
		return 0;
	case OBJMSG_QGAME_PLAYVIDEO:
		// The level's text is an argument of the command, never a command itself.
		RunConsoleLine(CStr("cg_menu %s", QuoteText(CStr("Ingame_FMV,Video_Window:") + DataText(_Msg)).Str()));
		return 1;
	case OBJMSG_QGAME_PLAYSOUND:
	{
		const CStr Name = DataText(_Msg);
		CMapData* pMapData = GetMapData();
		if (!Name.Len() || !pMapData)
			return 0;
		const int iSound = pMapData->GetResourceIndex_Sound(Name.Str());
		if (CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer); pCore && iSound > 0)
			pCore->Sound_Global(iSound, 1.0f, 0, -1);
		return 1;
	}
	case OBJMSG_QGAME_PRECACHE:
	{
		// A sound-play message handed over for precaching: its text names the sound.
		if (_Msg.m_pData && _Msg.m_DataSize == int32(sizeof(CWObject_Message)))
		{
			const CWObject_Message* pInner = static_cast<const CWObject_Message*>(_Msg.m_pData);
			if (pInner->m_Msg == OBJMSG_QGAME_PLAYSOUND)
			{
				const CStr Name = DataText(*pInner);
				CMapData* pMapData = GetMapData();
				return (Name.Len() && pMapData && pMapData->GetResourceIndex_Sound(Name.Str()) > 0) ? 1 : 0;
			}
		}
		return CWObject_Game::OnMessage(_Msg);
	}
	default:
		return CWObject_Game::OnMessage(_Msg);
	}
}

// ---------------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------------
void CWObject_Quorvel::OnRefresh()
{
	// One refresh is a twentieth of a second. On the first refresh OnLevelStart sets the time back
	// to 0, so counting begins with the second.
	m_GameTime += 0.05;
	if (m_GameState == QGAME_STATE_INITIAL)
		OnLevelStart();
	if (m_GameState == QGAME_STATE_CUTSCENE)
		CheckCountdown();

	// The relays go to the client of every entry that has one.
	auto ForEachEntry = [this](auto&& _Send) {
		for (const TPtr<CQuorvelChar>& spChar : m_Chars)
			if (spChar)
				_Send(spChar.Get());
	};
	if (m_PendingMusic.Len())
	{
		ForEachEntry([&](const CQuorvelChar* _pChar) { SendMusic(_pChar, m_PendingMusic); });
		m_PendingMusic = CStr();
	}
	if (m_PendingGlow.Len())
	{
		ForEachEntry([&](const CQuorvelChar* _pChar) { SendGlow(_pChar, m_PendingGlow); });
		// Kept after the pending text is cleared, so the glow last sent can still be read.
		m_LastGlow = m_PendingGlow;
		m_PendingGlow = CStr();
	}
	if (m_PendingEffect.Len())
	{
		ForEachEntry([&](const CQuorvelChar* _pChar) { SendEffect(_pChar, m_PendingEffect); });
		m_PendingEffect = CStr();
	}
	if (m_PendingPairA < 128)
	{
		if (CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer))
			ForEachEntry([&](const CQuorvelChar* _pChar) {
				if (_pChar->m_iClient < 0)
					return;
				CNetMsg Msg(NETMSG_QGAME_PAIR);
				Msg.AddInt8(m_PendingPairA);
				Msg.AddInt8(m_PendingPairB);
				pCore->Net_PutMsg(_pChar->m_iClient, Msg);
			});
		// Reset even when there was no server core to send through, so a pair does not wait for a
		// later refresh.
		m_PendingPairA = 255;
	}
	if (m_PendingOverlay.Len())
	{
		ForEachEntry([&](const CQuorvelChar* _pChar) { SendOverlay(_pChar, m_PendingOverlay); });
		m_PendingOverlay = CStr();
	}
	RefreshTimeScale();
	// A switch may release entries' references: each is held for its call.
	for (size_t i = 0; i < m_Chars.size(); i++)
		if (TPtr<CQuorvelChar> spChar = m_Chars[i])
			RefreshChar(spChar);
	// The client data's groups occupy the upper half of the object's dirty mask: group 0x4 becomes
	// 0x40000. This comes last so that changes made by the steps above go out with this refresh.
	m_DirtyMask |= uint32(GetClientData(this)->AutoVar_TakeDirtyMask()) << 16;
}
