// The game client's class, creation, registry changes, world init and close, the
// per-frame refresh and the adaptive music.
#include "WClient_Quorvel.h"

#include "MWnd.h"
#include "MWnd_Menu.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "Sound/MSoundContext.h"
#include "XRLight.h"

#include <cstdlib>
#include <cstring>

// Sets up the game client and, on each refresh, drives its windows and adaptive music from values
// read out of the registry. OnRegistryChange only records the wanted window and stream names and
// resets the music mood; Refresh acts on them later. There Music_Refresh turns the player's mood
// into a pair of streams in m_PendingMusic, Music_PlayPending hands the pair to the sound context,
// and Refresh fades between the two. World_Init ends with OnRegistryChange, so a new world starts
// from its current registry values.
MRTC_IMPLEMENT_DYNAMIC(CWClient_Quorvel, CWorld_Client);

namespace
{
const char* const g_lpMusicKeys[CWClient_Quorvel::NUM_MUSICSTREAMS] = {
	"AMBIENT", "BATTLE", "DEATH", "AMBIENT_LOWHEALTH", "BATTLE_LOWHEALTH"};

// The number the leading digits of _p make in base 0 (decimal, "0x" hexadecimal,
// leading-0 octal); 0 for nothing numeric. Values past the int32 range count as 0.
int32 ReadUnsignedBase0(const char* _p)
{
	if (!_p)
		return 0;
	// Reading stops at the first character that is no digit, so "640,480" gives 640. "0640" is
	// octal and gives 416. "-1" wraps to a huge value and so counts as 0.
	const unsigned long long v = std::strtoull(_p, nullptr, 0);
	return (v > 0x7FFFFFFFull) ? 0 : int32(v);
}
} // namespace

// The cheat sequences: button codes 2 to 11 of the key scan, ended by 0.
namespace NQuorvelCheats
{
extern const uint32 g_lGreeting[17];
extern const uint32 g_lGuidance[6];
extern const uint32 g_lCheatMode[11];
} // namespace NQuorvelCheats

// ---------------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------------
CWClient_Quorvel::CWClient_Quorvel()
	: m_bScreenFXEnabled(false), m_iScreenFXSlot(0), m_DefaultOverlayMode(0), m_DefaultOverlayColor(0x808080),
	  m_DefaultGlowMode(0), m_DefaultGlowLevel(0.0f), m_bWindowOpen(0), m_StrafeLeft(0.0f), m_StrafeRight(0.0f),
	  m_MoveForward(0.0f), m_MoveBackward(0.0f), m_MoveLeft(0.0f), m_MoveRight(0.0f), m_MoveUp(0.0f),
	  m_MoveDown(0.0f), m_Buttons(0), m_LookVelocity{}, m_LastLookTime(0.0), m_FreeLookYaw(0.0f),
	  m_FreeLookPitch(0.0f), m_BriefingTime(-1.0), m_bShowEnemyCount(false), m_bHideGUI(false),
	  m_SurvivalStart(0), m_bCharControlType(false), m_bFadeToggle(false), m_bDevControl(false),
	  m_BSPFlagCounter(0), m_MusicMood(MOOD_NONE), m_bMusicStreamSilent{}, m_MusicFadeTime(2.0f),
	  m_MusicBattleMix(0.0f), m_bPolyView(false), m_ForceCameraTarget(0), m_bBriefingVisible(false),
	  m_GUIWidth(640), m_GUIHeight(480), m_MessageTimeout(0.0f), m_MessageFadeStart(0.0), m_MessageState(0),
	  m_bMessageExamine(0), m_bMessageDrawn(0), m_bMessageUse(0), m_pClientGUI(nullptr), m_EnvBoxFace(-1),
	  m_EnvBoxSize(0), m_EnvBoxPos(0.0f, 0.0f, 0.0f)
{
	// Colour and target start equal, at the same value as m_DefaultOverlayColor, so slot 0 begins
	// with no colour change under way.
	m_ScreenFX[0].m_OverlayColor = 0x808080;
	m_ScreenFX[0].m_OverlayTargetColor = 0x808080;
}

CWClient_Quorvel::~CWClient_Quorvel()
{
	// The screen-effect keys live only as long as the client.
	try
	{
		// An exception that left the destructor would end the program, so everything thrown here
		// is swallowed.
		if (CRegistry* pOpt = GetUserRegistry())
			for (const char* pKey : {"GLOW_MODE", "GLOW_LEVEL", "OVERLAY_MODE", "OVERLAY_RED", "OVERLAY_GREEN", "OVERLAY_BLUE"})
				pOpt->DeleteKey(pKey);
	}
	catch (...)
	{
	}
	m_spMessageWindow = nullptr;
	m_spWindow = nullptr;
	m_lCheats.Clear();
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::Create(int _Mode, CRegistry* _pGameReg, spCWorldData _spWData, spCMapData _spMapData,
	CWorld_Client* _pClientRef, int _PlayerNr)
{
	CWorld_ClientCore::Create(_Mode, _pGameReg, _spWData, _spMapData, _pClientRef, _PlayerNr);

	// The message window's bookkeeping starts empty.
	m_MessageFadeStart = 0.0;
	m_MessageState = 0;
	m_MessageTimeout = 0.0f;
	m_bMessageExamine = 0;
	m_bMessageDrawn = 0;
	m_bMessageUse = 0;
	m_pClientGUI = nullptr;

	// The virtual resolution of the client's windows. A part of 0 or less would
	// become a divisor of the drawing scale: it keeps its default.
	m_GUIWidth = 640;
	m_GUIHeight = 480;
	if (CRegistry* pGui = GetClientGUI())
		if (CRegistry* pSettings = pGui->FindChild("GUI_SETTINGS"))
			if (pSettings->FindChild("Resolution"))
			{
				const CStr Res = pSettings->GetValue("Resolution");
				const char* p = Res.Str() ? Res.Str() : "";
				const char* pComma = strchr(p, ',');
				// Each part falls back by itself: "800,600" gives 800 by 600, "800" gives 800 by
				// 480, and "0,600" gives 640 by 600.
				const int32 w = ReadUnsignedBase0(p);
				const int32 h = pComma ? ReadUnsignedBase0(pComma + 1) : 0;
				m_GUIWidth = (w > 0) ? w : 640;
				m_GUIHeight = (h > 0) ? h : 480;
			}

	// The three cheats.
	m_lCheats.Clear();
	// The list was emptied first, so a second Create does not add the cheats twice. Each entry
	// sets either a message or a console command and leaves the other at its default.
	Cheat Greeting;
	Greeting.m_pSequence = NQuorvelCheats::g_lGreeting;
	Greeting.m_Message = "Greetings from Drisk";
	m_lCheats.Add(Greeting);
	Cheat Guidance;
	Guidance.m_pSequence = NQuorvelCheats::g_lGuidance;
	Guidance.m_Command = "secret_guidance 1";
	m_lCheats.Add(Guidance);
	Cheat CheatMode;
	CheatMode.m_pSequence = NQuorvelCheats::g_lCheatMode;
	CheatMode.m_Command = "qadfu_wim";
	m_lCheats.Add(CheatMode);

	CRegistry* pEnv = GetEnvironment();
	m_bShowEnemyCount = pEnv && pEnv->GetValuei("CON_SHOWNUMENEMIES", 0) == 1;
}

void CWClient_Quorvel::Precache_Init()
{
	CWorld_ClientCore::Precache_Init();
	ConsoleWrite("Precache Init");
}

int CWClient_Quorvel::Game_QueryPause()
{
	if (!CWorld_ClientCore::Game_QueryPause())
		return 0;
	// Pausing needs all three: the base agrees, no registry window is open, and the world is not
	// "campaign" in any letter case.
	if (m_bWindowOpen == 1)
		return 0;
	return (m_WorldName.CompareNoCase("campaign") == 0) ? 0 : 1;
}

// ---------------------------------------------------------------------------------
// Registry changes
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::OnRegistryChange()
{
	MSCOPE(CWClient_Quorvel::OnRegistryChange, WORLD_CLIENT);
	CWorld_ClientCore::OnRegistryChange();

	// Without child 0 everything read here keeps its earlier value.
	if (CRegistry* pReg = Registry_GetChild(0))
	{
		m_WindowKey = pReg->GetValue("WINDOW", CStr());
		m_WindowInputKey = pReg->GetValue("WINDOW_INPUT", CStr());
		// A non-empty WINDOW key counts as open at once, before any window object exists. Refresh
		// later sets the mode bit anew and then also asks for a window object.
		m_bWindowOpen = (m_WindowKey.Len() > 0) ? 1 : 0;
		if (m_bWindowOpen)
			m_Mode |= MODE_NOQUERYPAUSE;
		else
			m_Mode &= ~MODE_NOQUERYPAUSE;

		// Without a MUSIC child the stream names stay, but the mood is still reset below, so the
		// same pair is requested again. A key missing inside MUSIC empties that stream's name.
		if (CRegistry* pMusic = pReg->FindChild("MUSIC"))
			for (int i = 0; i < NUM_MUSICSTREAMS; i++)
			{
				m_MusicStream[i] = pMusic->GetValue(g_lpMusicKeys[i], CStr());
				m_bMusicStreamSilent[i] = 0;
			}
		// The next music refresh asks for music again.
		m_MusicMood = MOOD_NONE;
		m_ForceCameraTarget = pReg->GetValuei("FORCECAMERATARGET", 0);
	}

	if (m_spWindow && !dynamic_cast<CMWnd_ClientInfo*>(m_spWindow.Get()))
		ConsoleWrite("(CWClient_Quorvel::OnRegistryChange) Window was not an object of class CMWnd_ClientInfo");
}

void CWClient_Quorvel::Net_OnMessage_DeltaRegistry(const CNetMsg& _Msg)
{
	// The base handles the message first, so the windows hear of the change only after it has been
	// processed.
	CWorld_ClientCore::Net_OnMessage_DeltaRegistry(_Msg);
	CMWnd_Message Msg(WNDMSG_REGCHANGED);
	// Held for the calls: a window's handler may make the client drop it.
	TPtr<CMWnd_Menu> spMessage = m_spMessageWindow;
	// Both windows are picked before either is called. If the message window's handler replaces
	// m_spWindow, the earlier window still gets this message.
	TPtr<CMWnd> spWindow = m_spWindow;
	if (spMessage)
		spMessage->OnMessage(&Msg);
	if (spWindow)
		spWindow->OnMessage(&Msg);
}

// ---------------------------------------------------------------------------------
// World
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::World_Init(int _nObjects, int _nResources, const CStr& _WorldName)
{
	CWorld_ClientCore::World_Init(_nObjects, _nResources, _WorldName);
	// Cleared before OnRegistryChange, which may set it again from the new world's WINDOW key.
	m_bWindowOpen = 0;
	m_spMessageWindow = nullptr;
	m_LastLookTime = 0.0;
	OnRegistryChange();
}

void CWClient_Quorvel::World_Close()
{
	m_bWindowOpen = 0;
	m_spMessageWindow = nullptr;
	ConsoleWrite("World Close");
	CWorld_ClientCore::World_Close();
}

bool CWClient_Quorvel::Client_IsReady()
{
	// Without a local player object only a FORCECAMERATARGET above 0 makes the client ready; the
	// state, map data and copies are not looked at then.
	if (!ClientObject_Get(Player_GetLocalObject()))
		return m_ForceCameraTarget > 0;
	return (m_State == STATE_INGAME || Demo_GetState() == 2) && m_spMapData && m_nClientCopies > 0;
}

// ---------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::Refresh()
{
	// Windows, music and the briefing command belong to the primary client alone. The pause bit,
	// the look step and the base refresh below run for every client.
	if (m_Mode & MODE_PRIMARY)
	{
		// The local reference keeps the window alive if its own Refresh makes the client drop it.
		if (TPtr<CMWnd> spWindow = m_spWindow)
			spWindow->Refresh();
		if (m_WindowKey != m_WindowName)
			SetInventoryWindow(m_WindowKey);
		MessageWindow_Refresh();

		if (Precache_GetPhase() == 0 && !(m_Mode & MODE_CLIENTREF))
		{
			// Queueing comes before playing, so a change of mood reaches the sound context in the
			// same refresh.
			Music_Refresh();
			Music_PlayPending();

			// The cross-fade between the two streams that play. A fade time of 0 or
			// less (or not a number) switches at once.
			if (m_MusicMood != MUSIC_DEATH)
			{
				// With the default fade time of 2.0 the step is 0.05 / 2.0 = 0.025, so a full fade
				// from 0 to 1 takes 40 refreshes.
				const fp32 Step = (m_MusicFadeTime > 0.0f) ? 0.05f / m_MusicFadeTime : 1.0f;
				if (m_MusicMood == MUSIC_AMBIENT || m_MusicMood == MUSIC_AMBIENT_LOWHEALTH)
					m_MusicBattleMix -= Step;
				else if (m_MusicMood == MUSIC_BATTLE || m_MusicMood == MUSIC_BATTLE_LOWHEALTH)
					m_MusicBattleMix += Step;
				m_MusicBattleMix = (m_MusicBattleMix < 0.0f) ? 0.0f : (m_MusicBattleMix > 1.0f) ? 1.0f : m_MusicBattleMix;
			}
			// Sent on each such refresh. In the death mood the mix stays where it was, as both
			// streams then carry the same name.
			if (CSoundContext* pSC = Sound_GetSoundContext())
				pSC->DualStream_Relation(m_MusicBattleMix, true);
		}

		// -1.0 means nothing is waiting. A time of 10.0 sends the command on the first refresh
		// after 11.0, and the reset keeps it from being sent again.
		if (m_BriefingTime != -1.0 && GetTime() - m_BriefingTime > 1.0)
		{
			Cmd_1(69); // loadinginforeceived
			m_BriefingTime = -1.0;
		}
	}

	// Worked out afresh before the base refresh, so the bit goes away as soon as neither window
	// exists, even if the WINDOW key is still set.
	m_Mode &= ~MODE_NOQUERYPAUSE;
	if (m_bWindowOpen == 1 && (m_spMessageWindow || m_spWindow))
		m_Mode |= MODE_NOQUERYPAUSE;
	LookVelocity_Step(0.05f);
	CWorld_ClientCore::Refresh();
}

void CWClient_Quorvel::Music_Refresh()
{
	// The message carries a pointer to this local, so the object must write its answer before the
	// call returns. If nothing writes it, 0 selects the ambient music.
	uint8 Mood = 0;
	CWObject_Message Msg(OBJMSG_CHAR_GETMUSICMOOD);
	Msg.m_pData = &Mood;
	Msg.m_DataSize = 1;
	ClientMessage_SendToObject(Msg, Player_GetLocalObject());

	auto Name = [this](int _i) -> const char* {
		return m_bMusicStreamSilent[_i] ? "" : (m_MusicStream[_i].Str() ? m_MusicStream[_i].Str() : "");
	};
	// -1 means the right pair is already chosen. Going from mood 0 to 1 changes only m_MusicMood
	// and leaves the rest to the fade, while going from 1 to 3 requests the low-health pair.
	int First = -1, Second = -1;
	switch (Mood)
	{
	case 4:
		if (m_MusicMood != MUSIC_DEATH)
		{
			First = Second = MUSIC_DEATH;
			m_MusicMood = MUSIC_DEATH;
		}
		break;
	case 2:
	case 3:
		if (m_MusicMood != MUSIC_AMBIENT_LOWHEALTH && m_MusicMood != MUSIC_BATTLE_LOWHEALTH)
		{
			First = MUSIC_AMBIENT_LOWHEALTH;
			Second = MUSIC_BATTLE_LOWHEALTH;
		}
		m_MusicMood = (Mood == 3) ? MUSIC_BATTLE_LOWHEALTH : MUSIC_AMBIENT_LOWHEALTH;
		break;
	default:
		if (m_MusicMood != MUSIC_AMBIENT && m_MusicMood != MUSIC_BATTLE)
		{
			First = MUSIC_AMBIENT;
			Second = MUSIC_BATTLE;
		}
		m_MusicMood = (Mood == 1) ? MUSIC_BATTLE : MUSIC_AMBIENT;
		break;
	}
	// The battle stream goes second. A newer request replaces one not yet played, and two silent
	// streams still give ";", which is not empty and so gets played.
	if (First >= 0)
		m_PendingMusic = CStr("%s;%s", Name(First), Name(Second));
}

void CWClient_Quorvel::Music_PlayPending()
{
	// Without a sound context the request is kept and tried again on a later refresh.
	CSoundContext* pSC = Sound_GetSoundContext();
	if (m_PendingMusic.Len() == 0 || !pSC)
		return;
	// The request as the fixed 252-character buffer kept it: at most 251 characters.
	std::string Request(m_PendingMusic.Str(), size_t(std::min(m_PendingMusic.Len(), 251)));
	// "calm;fight" splits at 4 into "calm" and "fight". Without a semicolon the second name is
	// empty.
	const size_t iSplit = Request.find(';');
	const std::string First = (iSplit == std::string::npos) ? Request : Request.substr(0, iSplit);
	const std::string Second = (iSplit == std::string::npos) ? std::string() : Request.substr(iSplit + 1);
	// Cleared so that the request is played once; First and Second are copies and stay valid for
	// the call.
	m_PendingMusic.Clear();
	pSC->DualStream_Play(First.c_str(), Second.c_str(), true);
}
