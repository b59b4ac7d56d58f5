// The game client's console commands, key-bind constants and the control commands
// they send to the server.
//
// Per-player input commands carry the client's control prefix (none for the first
// local player, "pl2_" for the second ...), client-side tools its name prefix ("cl_",
// "cl2_" ...), and the rest none. Every control command goes through the engine
// client's queue; all but "exitlevel" are dropped while the client holds commands back.
#include "WClient_Quorvel.h"

#include "MWnd.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"

#include <cmath>
#include <cstring>

namespace
{
// Scales an argument range of -255 to 255 down to -127 to 127. An argument of 100 becomes 49.8,
// which TruncArg then sends as 49.
const fp32 g_FreeLookScale = 127.0f / 255.0f; // 0.49803922

// Limits the difference of two opposed inputs to -1 to 1. A NaN fails both comparisons and comes
// back unchanged.
fp32 Clamp1(fp32 _v) { return (_v < -1.0f) ? -1.0f : (_v > 1.0f) ? 1.0f : _v; }

// A float argument as a command byte: truncated towards zero, saturated to the int
// range first so no out-of-range conversion happens.
int TruncArg(fp32 _v)
{
	// The comparison is negated so that a NaN, which compares false with everything, also enters
	// this branch and yields 0. The bound is the largest float below 2^31, so whatever passes
	// converts without overflow; 3e9 gives 2147483647 and -3e9 gives -2147483648.
	if (!(std::fabs(_v) < 2147483520.0f))
		return std::isnan(_v) ? 0 : (_v < 0.0f ? -2147483647 - 1 : 2147483647);
	return int(_v);
}

// Replaces a null Str() with an empty literal, so that %s formatting and memcpy are given a real
// pointer.
const char* S(const CStr& _s) { return _s.Str() ? _s.Str() : ""; }
} // namespace

// ---------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::Register(CParser& _Parser)
{
	CWorld_ClientCore::Register(_Parser);

	enum
	{
		PREFIX_NONE = 0,
		PREFIX_CONTROL = 1,
		PREFIX_NAME = 2,
	};
	// The entry points share one signature, which lets a single table hold them and lets the
	// parser hand each its arguments as a CScriptArgs.
	typedef void (CWClient_Quorvel::*PFN)(const CScriptArgs&, NumStrValue&);
	struct CEntry
	{
		int m_Prefix;
		const char* m_pSyntax;
		PFN m_pfn;
	};
// Pastes the name into Con_<Name>Args, the form the WCLIENT_QUORVEL_CONSOLE list in the header
// declares. A new command therefore needs three things: a name in that list, a line in this table
// and a CON body further down.
#define E(Prefix, Syntax, Name) {Prefix, Syntax, &CWClient_Quorvel::Con_##Name##Args}
	// The syntax text holds the command name followed by its argument types, and the indices used
	// with _A in the CON bodies follow that order. Names such as cl_closewnd have "cl_" spelt out
	// and take no prefix, so they read the same for every client, while the PREFIX_NAME entries
	// get m_CmdPrefix put in front.
	static const CEntry s_lEntries[] = {
		E(PREFIX_CONTROL, "hidegui", HideGUI),
		E(PREFIX_CONTROL, "freelook<f_expr>,<f_expr>", FreeLook),
		E(PREFIX_CONTROL, "freelookup<f_expr>", FreeLookUp),
		E(PREFIX_CONTROL, "freelookdown<f_expr>", FreeLookDown),
		E(PREFIX_CONTROL, "freelookleft<f_expr>", FreeLookLeft),
		E(PREFIX_CONTROL, "freelookright<f_expr>", FreeLookRight),
		E(PREFIX_CONTROL, "lockcamera", LockCamera),
		E(PREFIX_CONTROL, "toggletarget_dir<f_expr>,<f_expr>", ToggleTargetDir),
		E(PREFIX_CONTROL, "toggletarget_step<i_expr>", ToggleTargetStep),
		E(PREFIX_CONTROL, "moveforward<f_expr>", MoveForward),
		E(PREFIX_CONTROL, "movebackward<f_expr>", MoveBackward),
		E(PREFIX_CONTROL, "moveleft<f_expr>", MoveLeft),
		E(PREFIX_CONTROL, "moveright<f_expr>", MoveRight),
		E(PREFIX_CONTROL, "moveup<f_expr>", MoveUp),
		E(PREFIX_CONTROL, "movedown<f_expr>", MoveDown),
		E(PREFIX_CONTROL, "strafeleft<f_expr>", StrafeLeft),
		E(PREFIX_CONTROL, "straferight<f_expr>", StrafeRight),
		E(PREFIX_CONTROL, "look<f_expr>,<f_expr>", Look),
		E(PREFIX_CONTROL, "lookvelocity0<f_expr>,<f_expr>", LookVelocity0),
		E(PREFIX_CONTROL, "lookvelocity1<f_expr>,<f_expr>", LookVelocity1),
		E(PREFIX_CONTROL, "lookvelocity2<f_expr>,<f_expr>", LookVelocity2),
		E(PREFIX_CONTROL, "lookvelocity3<f_expr>,<f_expr>", LookVelocity3),
		E(PREFIX_CONTROL, "lookvelocity_x<f_expr>", LookVelocityX),
		E(PREFIX_CONTROL, "lookvelocity_y<f_expr>", LookVelocityY),
		E(PREFIX_CONTROL, "press<i_expr>", Press),
		E(PREFIX_CONTROL, "release<i_expr>", Release),
		E(PREFIX_CONTROL, "presspad<f_expr>,<f_expr>", PressPad),
		E(PREFIX_CONTROL, "releasepad", ReleasePad),
		E(PREFIX_CONTROL, "releaseall", ReleaseAll),
		E(PREFIX_CONTROL, "cmdstr<i_expr>,<str_expr>", StringCmd),
		E(PREFIX_CONTROL, "debugimpulse<str_expr>,<i_expr>", DebugImpulse),
		E(PREFIX_CONTROL, "summon<str_expr>", Summon),
		E(PREFIX_CONTROL, "spawn<str_expr>", Spawn),
		E(PREFIX_CONTROL, "giveskill<str_expr>", GiveSkill),
		E(PREFIX_CONTROL, "gui_prev<i_expr>", GuiPrev),
		E(PREFIX_CONTROL, "gui_next<i_expr>", GuiNext),
		E(PREFIX_CONTROL, "challenge<str_expr>", Challenge),
		E(PREFIX_CONTROL, "challengequick<str_expr>", ChallengeQuick),
		E(PREFIX_CONTROL, "endchallenge<i_expr>", EndChallenge),
		E(PREFIX_CONTROL, "showbriefing<i_expr>", ShowBriefing),
		E(PREFIX_CONTROL, "openmessagewnd<str_expr>,<i_expr>,<f_expr>", OpenMessageWnd),
		E(PREFIX_CONTROL, "closemessagewnd", CloseMessageWnd),
		E(PREFIX_CONTROL, "savegame", SaveGame),
		E(PREFIX_CONTROL, "setposition<f_expr>,<f_expr>,<f_expr>", SetPosition),
		E(PREFIX_CONTROL, "nextcameramode<i_expr>", NextCameraMode),
		E(PREFIX_CONTROL, "prevcameramode<i_expr>", PrevCameraMode),
		E(PREFIX_CONTROL, "cyclecameramode<i_expr>,<i_expr>", CycleCameraMode),
		E(PREFIX_CONTROL, "screenfx_regchanged", ScreenFXRegChanged),
		E(PREFIX_CONTROL, "screenfx_setdefault", ScreenFXSetDefault),
		E(PREFIX_CONTROL, "screenfx_enable<i_expr>", ScreenFXEnable),
		E(PREFIX_CONTROL, "glow_showsettings", GlowShowSettings),
		E(PREFIX_CONTROL, "overlay_showsettings", OverlayShowSettings),
		E(PREFIX_CONTROL, "overlay_setmode<i_expr>", OverlaySetMode),
		E(PREFIX_CONTROL, "overlay_setcolor<i_expr>,<i_expr>,<i_expr>", OverlaySetColor),
		E(PREFIX_CONTROL, "overlay_setcolorred<i_expr>", OverlaySetColorRed),
		E(PREFIX_CONTROL, "overlay_setcolorgreen<i_expr>", OverlaySetColorGreen),
		E(PREFIX_CONTROL, "overlay_setcolorblue<i_expr>", OverlaySetColorBlue),
		E(PREFIX_CONTROL, "glow_setmode<i_expr>", GlowSetMode),
		E(PREFIX_CONTROL, "glow_togglemode", GlowToggleMode),
		E(PREFIX_CONTROL, "glow_setlevel<f_expr>", GlowSetLevel),
		E(PREFIX_CONTROL, "glow_increase", GlowIncrease),
		E(PREFIX_CONTROL, "glow_decrease", GlowDecrease),
		E(PREFIX_CONTROL, "secret_guidance<i_expr>", SecretGuidance),
		E(PREFIX_NAME, "envboxsnapshot", EnvBoxSnapshot),
		E(PREFIX_NAME, "dumpwnd", DumpWnd),
		E(PREFIX_NONE, "qadfu_wim", CheatMode),
		E(PREFIX_NONE, "deactivatecheats", DeactivateCheats),
		E(PREFIX_NONE, "godmode<i_expr>", GodMode),
		E(PREFIX_NONE, "cheatsword<i_expr>", CheatSword),
		E(PREFIX_NONE, "allstuff", AllStuff),
		E(PREFIX_NONE, "exitlevel", ExitLevel),
		E(PREFIX_NONE, "displaycharpos", DisplayCharPos),
		E(PREFIX_NONE, "seteventid<i_expr>", SetEventID),
		E(PREFIX_NONE, "cl_openinventory", OpenInventory),
		E(PREFIX_NONE, "cl_openstatuswnd", OpenStatusWnd),
		E(PREFIX_NONE, "cl_closewnd", CloseWnd),
		E(PREFIX_NONE, "cl_opencontrolinfo", OpenControlInfo),
		E(PREFIX_NONE, "setcharcontroltype<i_expr>", SetCharControlType),
		E(PREFIX_NONE, "togglecharcontroltype", ToggleCharControlType),
		E(PREFIX_NONE, "togglepolyview", TogglePolyView),
		E(PREFIX_NONE, "cl_printrootreg", PrintRootReg),
		E(PREFIX_NONE, "fadescreen", FadeScreen),
		E(PREFIX_NONE, "toggledevcontrol", ToggleDevControl),
		E(PREFIX_NONE, "setcontrolmode<i_expr>", SetControlMode),
		E(PREFIX_NONE, "nextbspmodelflags", NextBSPModelFlags),
		E(PREFIX_NONE, "clntscrmsg<str_expr>,<f_expr>", ClntScrMsg),
		E(PREFIX_NONE, "clntscrpopup<str_expr>,<f_expr>", ClntScrPopup),
		E(PREFIX_NONE, "changeglow<i_expr>,<i_expr>", ChangeGlow),
		E(PREFIX_NONE, "setfov<i_expr>", SetFOV),
		E(PREFIX_NONE, "setsurvivalstart<i_expr>", SetSurvivalStart),
	};
#undef E
	for (const CEntry& Entry : s_lEntries)
	{
		// The last branch makes a temporary, so the whole expression yields one; binding it to a
		// const reference keeps it alive to the end of the loop body.
		const CStr& Prefix = (Entry.m_Prefix == PREFIX_CONTROL) ? m_CtrlPrefix
							 : (Entry.m_Prefix == PREFIX_NAME)  ? m_CmdPrefix
																: CStr();
		// With the control prefix "pl2_", the entry "press<i_expr>" is registered as
		// "pl2_press<i_expr>".
		_Parser.RegCommand(CStr("%s%s", S(Prefix), Entry.m_pSyntax).Str(), Entry.m_pfn, eCallType_Args, SCRIPT_TYPE_VOID);
	}

	// The key-bind constants, once per console: a client made with a client reference
	// shares the console of the client it refers to.
	if (m_Mode & MODE_CLIENTREF)
		return;
	struct CConstant
	{
		const char* m_pName;
		int32 m_Value;
	};
	// The values up to "padright" are single bits for press and release and may be added together:
	// button0 plus button2 is 5. The four pad values together make up PAD_BITS (0x3C000) and must
	// stay in step with it and with Cmd_PressPad. The later values are plain numbers, not bits.
	// The last four match the modes of CScreenFX: 1 and 2 for the glow, 1 and 2 for the overlay.
	static const CConstant s_lConstants[] = {
		{"button0", 1}, {"button1", 2}, {"button2", 4}, {"button3", 8}, {"button4", 16}, {"button5", 32},
		{"trigger0", 64}, {"trigger1", 128}, {"trigger2", 256}, {"trigger3", 512}, {"stickbutton0", 1024},
		{"stickbutton1", 2048}, {"padup", 0x4000}, {"paddown", 0x8000}, {"padleft", 0x10000}, {"padright", 0x20000},
		{"cleartarget", 89}, {"togglebowmode", 88}, {"togglecombatzoom", 78}, {"toggleattach", 80},
		{"agi_debug_low", 98}, {"agi_debug_high", 99}, {"playcustomanim", 100}, {"bullettime", 102},
		{"headcap", 101}, {"noclip", 32}, {"physlog", 33}, {"giveall", 34}, {"rpgdump", 35}, {"drop", 36},
		{"activate", 37}, {"pickitem", 39}, {"placeitem", 40}, {"equipitem", 41}, {"triggerupdate", 43},
		{"noclip2", 44}, {"nextweapon", 50}, {"prevweapon", 51}, {"weapon", 52}, {"nextitem", 53},
		{"previtem", 54}, {"selfsummon", 55}, {"kill", 56}, {"joingame", 57}, {"leavegame", 58},
		{"spectator", 59}, {"option", 60}, {"gamestate", 61}, {"skipingamecutscene", 62}, {"nextcharacter", 65},
		{"prevcharacter", 66}, {"addplayer", 67}, {"equipnext", 68}, {"loadinginforeceived", 69},
		{"startgame", 76}, {"bullettimetest", 77}, {"showrpgwnd", 72}, {"goreinc", 90}, {"goredec", 91},
		{"simpleglow", 1}, {"fullglow", 2}, {"blackwhite", 1}, {"color", 2},
	};
	for (const CConstant& c : s_lConstants)
		_Parser.RegConstant(c.m_pName, SCRIPT_TYPE_INT, NumStrValue::FromInt(c.m_Value));
}

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
int CWClient_Quorvel::Client_GetGameState()
{
	// Without a valid game object the answer is -1, which differs from GAMESTATE_GAMEON, so
	// Client_GameIsOn is false and the commands that ask it do nothing.
	const int iGame = Game_GetObject();
	if (iGame <= 0 || !ClientObject_Get(iGame))
		return -1;
	CWObject_Message Msg(OBJMSG_GAME_GETSTATE);
	return int(ClientMessage_SendToObject(Msg, iGame));
}

bool CWClient_Quorvel::Client_ExecuteConsoleLine(const CStr& _Line)
{
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon)
		return false;
	// Logged before the line runs, so a line that fails still shows on the console.
	ConsoleWrite(CStr("Execute: ") + _Line);
	// Only CCException is turned into a false result; its text is not printed, and any other
	// exception type passes on to the caller.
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

void CWClient_Quorvel::Cmd_Bytes(int _Kind, const uint8* _pData, int _Size, bool _bForced)
{
	// The size is checked by the queue (AddCmd refuses more than 32 bytes); only what
	// fits the record is copied.
	CCmd Cmd;
	Cmd.m_Cmd = uint8(_Kind);
	// Capped before the cast, because a plain cast would wrap: 260 would become 4, a size the
	// queue accepts. 255 is still over the limit and is refused.
	Cmd.m_Size = uint8(std::min(_Size, 255));
	Cmd.m_dTime = uint8(Cmd_GetDuration());
	Cmd.m_ID = 0;
	// Commands without data pass a null pointer and size 0. The test keeps that null away from
	// memcpy, which must not be given one even for zero bytes.
	if (_Size > 0)
		memcpy(Cmd.m_Data, _pData, size_t(std::min(_Size, int(CCmd::MAX_DATA))));
	// AddCmd queues directly, while Cmd_Add is the way that drops commands while the client holds
	// them back. Cmd_ExitLevel is the caller that asks for the direct way.
	if (_bForced)
		AddCmd(Cmd);
	else
		Cmd_Add(Cmd);
}

// ---------------------------------------------------------------------------------
// Look, movement and buttons
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::LookVelocity_Step(fp32 _MinStep)
{
	// Turns the held look velocities into one look command for the time since the last one.
	// Render_GetCamera calls it while in the game with a step of 1/120 second, and the
	// lookvelocity commands call it with 0.02 before they change a velocity.
	const fp64 Now = GetTime();
	const fp64 d = Now - m_LastLookTime;
	// The absolute values clamp d to 0 to 1 second without a branch: 0.25 gives (0.25 - 0.75 + 1)
	// * 0.5 = 0.25, 3 gives (3 - 2 + 1) * 0.5 = 1, and -1 gives (1 - 2 + 1) * 0.5 = 0. A long
	// stall thus turns the view by one second's worth at most. The time scale is applied after the
	// clamp, so a scale of 0 stops the turning.
	const fp64 t = (std::fabs(d) - std::fabs(d - 1.0) + 1.0) * 0.5 * fp64(GetTimeScale());
	// Returning here leaves m_LastLookTime alone, so short steps add up until they pass the
	// minimum and no time is lost.
	if (!(t > fp64(_MinStep)))
		return;
	// A velocity of 1 turns by 20 look units per second: over 0.05 seconds T is 1, and Cmd_Look is
	// given exactly the summed velocity.
	const fp32 T = fp32(20.0 * t);
	fp32 x = 0.0f, y = 0.0f;
	// The four slots are added up, so inputs bound to different lookvelocity commands work
	// together instead of overwriting each other.
	for (int i = 0; i < 4; i++)
	{
		x += m_LookVelocity[i][0];
		y += m_LookVelocity[i][1];
	}
	Cmd_Look(T * x, T * y);
	m_LastLookTime = Now;
}

void CWClient_Quorvel::Cmd_Look(fp32 _Yaw, fp32 _Pitch)
{
	CCmd Cmd;
	// Pitch goes negated into the second component and yaw into the third; the first stays 0. A
	// yaw of 10 is sent as 327.68.
	Cmd.Create_Look(CVec3Dfp32(0.0f, -_Pitch * 32.768f, _Yaw * 32.768f), Cmd_GetDuration());
	Cmd_Add(Cmd);
}

void CWClient_Quorvel::Control_SendMove()
{
	CCmd Cmd;
	// Each axis is the difference of two opposed inputs, so forward and backward held together
	// cancel to 0. Forward alone at 1 sends 256, at 0.5 it sends 128. The clamp keeps an input
	// above 1 from exceeding full speed.
	Cmd.Create_Move(CVec3Dfp32(Clamp1(m_MoveForward - m_MoveBackward) * 256.0f, Clamp1(m_MoveLeft - m_MoveRight) * 256.0f,
						Clamp1(m_MoveUp - m_MoveDown) * 256.0f),
		Cmd_GetDuration());
	Cmd_Add(Cmd);
}

void CWClient_Quorvel::Control_SendStrafe()
{
	CCmd Cmd;
	// Strafing has its own command and uses the first component only; it follows the same
	// difference, clamp and 256 scale as the move command.
	Cmd.Create_VectorCmd3(CVec3Dfp32(Clamp1(m_StrafeLeft - m_StrafeRight) * 256.0f, 0.0f, 0.0f), Cmd_GetDuration());
	Cmd_Add(Cmd);
}

void CWClient_Quorvel::Net_SendNullCmd() { Control_SendMove(); }

void CWClient_Quorvel::Cmd_SendButtons()
{
	CCmd Cmd;
	// The whole mask is sent, not the change, so each command describes the complete button state
	// by itself.
	Cmd.Create_StateBits(m_Buttons, Cmd_GetDuration());
	Cmd_Add(Cmd);
}

void CWClient_Quorvel::Cmd_Press(uint32 _Bits)
{
	// Bits are set, not counted. Pressing 1 and then 4 gives 5; if two keys hold the same bit, the
	// first release already clears it.
	m_Buttons |= _Bits;
	Cmd_SendButtons();
}

void CWClient_Quorvel::Cmd_Release(uint32 _Bits)
{
	m_Buttons &= ~_Bits;
	Cmd_SendButtons();
}

void CWClient_Quorvel::Cmd_PressPad(fp32 _x, fp32 _y)
{
	// All four directions are cleared first, so that moving from left to right does not leave both
	// set. The other buttons keep their state.
	m_Buttons &= ~uint32(PAD_BITS);
	if (_y > 0.0f)
		m_Buttons |= 0x4000;
	if (_y < 0.0f)
		m_Buttons |= 0x8000;
	// Positive x is left and positive y is up, matching the padleft and padup constants. Only the
	// sign counts: (1, 1) sets 0x14000, and (0, 0) leaves the pad released.
	if (_x > 0.0f)
		m_Buttons |= 0x10000;
	if (_x < 0.0f)
		m_Buttons |= 0x20000;
	Cmd_SendButtons();
}

void CWClient_Quorvel::Cmd_ReleasePad()
{
	m_Buttons &= ~uint32(PAD_BITS);
	Cmd_SendButtons();
}

void CWClient_Quorvel::Cmd_ReleaseAll()
{
	// With no button held nothing is sent, so repeating the command does not fill the queue.
	if (m_Buttons != 0)
	{
		m_Buttons = 0;
		Cmd_SendButtons();
	}
	bool bMoved = false;
	for (fp32* p : {&m_StrafeLeft, &m_StrafeRight, &m_MoveForward, &m_MoveBackward, &m_MoveLeft, &m_MoveRight, &m_MoveUp,
			 &m_MoveDown})
		if (*p != 0.0f)
		{
			*p = 0.0f;
			bMoved = true;
		}
	if (bMoved)
		Control_SendMove();
}

// ---------------------------------------------------------------------------------
// Text commands
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::Con_StringCmd(int _Kind, const CStr& _Text)
{
	const int Len = _Text.Len();
	// Both checks run before Cmd_Bytes, so a refused text or kind queues nothing.
	if (Len > MAX_STRINGCMD)
		ThrowError("Con_StringCmd", "Invalid string length.");
	// The kind travels as one byte: a larger one would arrive as another command.
	if (_Kind < 0 || _Kind > 255)
		ThrowError("Con_StringCmd", CStr("Invalid command kind %d: kinds are 0 to 255.", _Kind).Str());
	Cmd_Bytes(_Kind, reinterpret_cast<const uint8*>(S(_Text)), Len);
}

void CWClient_Quorvel::Con_DebugImpulse(const CStr& _Text, int _Value)
{
	const int Len = _Text.Len();
	// The limit of 236 also bounds the copy into the fixed array below; with the four value bytes
	// the data comes to 240, the same total as MAX_STRINGCMD.
	if (Len == 0 || Len > MAX_DEBUGIMPULSE)
		ThrowError("Con_DebugImpulse", "Invalid string length.");
	uint8 Data[4 + MAX_DEBUGIMPULSE];
	// The value is written lowest byte first whatever the machine's own byte order: 0x01020304
	// becomes 04 03 02 01. The shifts work on an unsigned copy, so negative values keep their bit
	// pattern, and -2 becomes FE FF FF FF.
	Data[0] = uint8(_Value);
	Data[1] = uint8(uint32(_Value) >> 8);
	Data[2] = uint8(uint32(_Value) >> 16);
	Data[3] = uint8(uint32(_Value) >> 24);
	memcpy(Data + 4, S(_Text), size_t(Len));
	Cmd_Bytes(CMD_DEBUGIMPULSE, Data, 4 + Len);
}

void CWClient_Quorvel::Cmd_TextKind(int _Kind, const CStr& _Text)
{
	// An empty text is skipped quietly here, whereas Con_DebugImpulse raises an error for one.
	if (_Text.Len() == 0)
		return;
	Con_StringCmd(_Kind, _Text);
}

void CWClient_Quorvel::Cmd_SetPosition(fp32 _x, fp32 _y, fp32 _z)
{
	uint8 Data[12];
	const fp32 v[3] = {_x, _y, _z};
	for (int i = 0; i < 3; i++)
	{
		uint32 Bits;
		// Copying the bits avoids reading a float through an integer pointer, which the language
		// does not allow. They go out lowest byte first in the order x, y, z, so 1.0 (0x3F800000)
		// is sent as 00 00 80 3F.
		memcpy(&Bits, &v[i], 4);
		for (int b = 0; b < 4; b++)
			Data[i * 4 + b] = uint8(Bits >> (8 * b));
	}
	Cmd_Bytes(CMD_SETPOSITION, Data, 12);
}

// ---------------------------------------------------------------------------------
// Camera mode, free look and settings
// ---------------------------------------------------------------------------------
int CWClient_Quorvel::Cmd_GetCameraMode()
{
	CRegistry* pOpt = GetUserRegistry();
	// Mode 1 stands in both for a missing registry and for a missing value.
	return pOpt ? pOpt->GetValuei("control_cameramode", 1) : 1;
}

// Only sends the variable. Cmd_GetCameraMode reads the user registry, so the next, previous and
// cycle commands build on a new mode only once that registry holds it.
void CWClient_Quorvel::Cmd_CameraMode(int _Value) { Net_SendClientVar("control_cameramode", CStr("%i", _Value)); }

void CWClient_Quorvel::Cmd_FreeLook(fp32 _Yaw, fp32 _Pitch)
{
	// The direct form sends both axes without storing them, so a later freelookup still combines
	// with the yaw kept in m_FreeLookYaw.
	Cmd_3(70, TruncArg(_Yaw * g_FreeLookScale), TruncArg(_Pitch * g_FreeLookScale)); // 'F'
}

namespace
{
// One node and its subtree as the three console lines of each node. A registry from
// the server is bounded in depth here so that a deep one cannot exhaust the stack.
void PrintRegistry_r(CRegistry* _pReg, int _Depth)
{
	if (!_pReg || _Depth > 64)
		return;
	// The root's three lines start with a dash, and deeper nodes are indented by four spaces plus
	// four per level, so a node at depth 2 starts after twelve. The braces reuse the node's own
	// indent.
	CStr Indent = (_Depth == 0) ? CStr("-   ") : CStr("    ");
	for (int i = 0; i < _Depth; i++)
		Indent += "    ";
	ConsoleWrite(Indent + _pReg->GetThisName() + "    " + _pReg->GetThisValue());
	ConsoleWrite(Indent + "{");
	for (int i = 0; i < _pReg->GetNumChildren(); i++)
		PrintRegistry_r(_pReg->GetChild(i), _Depth + 1);
	ConsoleWrite(Indent + "}");
}
} // namespace

void CWClient_Quorvel::Cmd_PrintRootReg() { PrintRegistry_r(Registry_GetRoot(), 0); }

void CWClient_Quorvel::Cmd_FadeScreen()
{
	// The flag picks the sign: 5000 while it is clear, -5000 while it is set, and it flips after
	// every call whatever the game object answered.
	CWObject_Message Msg(OBJMSG_GAME_TOGGLEFADE, m_bFadeToggle ? -5000 : 5000);
	ClientMessage_SendToObject(Msg, Game_GetObject());
	m_bFadeToggle = !m_bFadeToggle;
}

void CWClient_Quorvel::Cmd_SetControlMode(int _Mode)
{
	ISystemServices* pSys = MSystem_GetServices();
	// The option is stored before "option_update" runs, so that anything the line reads from the
	// options already has the new value. The line runs even when there is no options registry.
	if (CRegistry* pOpt = pSys ? pSys->GetOptions(true) : nullptr)
		pOpt->SetKeyi("CONTROLLER_TYPE", _Mode);
	Client_ExecuteConsoleLine("option_update");
}

void CWClient_Quorvel::Cmd_ToggleDevControl()
{
	m_bDevControl = !m_bDevControl;
	Cmd_SetControlMode(m_bDevControl ? 3 : 0);
}

void CWClient_Quorvel::Cmd_NextBSPModelFlags()
{
	// The counter walks through three steps: 0 runs the line with 64, 1 runs both lines, and 2
	// runs the one with 16. Over a full round each line runs exactly twice.
	if (m_BSPFlagCounter == 0 || m_BSPFlagCounter == 1)
		Client_ExecuteConsoleLine("wswitch 64");
	if (m_BSPFlagCounter == 1 || m_BSPFlagCounter == 2)
		Client_ExecuteConsoleLine("wswitch 16");
	m_BSPFlagCounter = (m_BSPFlagCounter + 1) % 3;
}

void CWClient_Quorvel::Cmd_SetCharControlType(int _Type) { Cmd_2(84, _Type != 0 ? 1 : 0); } // 'T'

void CWClient_Quorvel::Cmd_TogglePolyView()
{
	m_bPolyView = !m_bPolyView;
	// The mode sent follows m_bPolyView and is not read back, so an xr_drawmode typed on the
	// console does not change what the next toggle does.
	Client_ExecuteConsoleLine(m_bPolyView ? "xr_drawmode 1" : "xr_drawmode 0");
}

void CWClient_Quorvel::Cmd_ShowBriefing(int _Show)
{
	m_bBriefingVisible = _Show != 0;
	Client_ExecuteConsoleLine(m_bBriefingVisible ? "pause 1" : "pause 0");
}

void CWClient_Quorvel::Cmd_DumpWnd()
{
	if (m_spWindow)
		m_spWindow->Dump(0);
	else
		ConsoleWrite("No current window system.");
}

void CWClient_Quorvel::Con_OpenGameMenu()
{
	if (Client_GameIsOn())
		CWorld_ClientCore::Con_OpenGameMenu();
}

void CWClient_Quorvel::Cmd_CodeJ(int _a, int _b)
{
	// Outside a running game the command is dropped without a message. The codes 74 here and 75
	// and 86 below are the ASCII values of J, K and V.
	if (Client_GameIsOn())
		Cmd_3(74, _a, _b);
}

void CWClient_Quorvel::Cmd_CodeK(int _a)
{
	if (Client_GameIsOn())
		Cmd_2(75, _a);
}

void CWClient_Quorvel::Cmd_CodeV(int _a, int _b)
{
	if (Client_GameIsOn())
		Cmd_3(86, _a, _b);
}

void CWClient_Quorvel::Cmd_Kind23() { Cmd_Bytes(CMD_CONTROL23, nullptr, 0); }

// ---------------------------------------------------------------------------------
// Console entry points
// ---------------------------------------------------------------------------------
#define CON(Name) void CWClient_Quorvel::Con_##Name##Args(const CScriptArgs& _A, NumStrValue&)

CON(HideGUI)
{
	(void)_A;
	// Changes this client only; no command goes to the server.
	m_bHideGUI = !m_bHideGUI;
}
CON(FreeLook) { Cmd_FreeLook(_A.GetFloat(0), _A.GetFloat(1)); }
CON(FreeLookUp)
{
	if (!Client_GameIsOn())
		return;
	// Up and down write the same pitch field, and left and right the same yaw field, so the latest
	// command wins and an argument of 0 centres that axis. Command 70 carries both axes, which is
	// why the stored yaw goes along: up 100 and then left 100 sends yaw -49 with pitch 49.
	m_FreeLookPitch = _A.GetFloat(0) * g_FreeLookScale;
	Cmd_3(70, TruncArg(m_FreeLookYaw), TruncArg(m_FreeLookPitch));
}
CON(FreeLookDown)
{
	if (!Client_GameIsOn())
		return;
	m_FreeLookPitch = -(_A.GetFloat(0) * g_FreeLookScale);
	Cmd_3(70, TruncArg(m_FreeLookYaw), TruncArg(m_FreeLookPitch));
}
CON(FreeLookLeft)
{
	if (!Client_GameIsOn())
		return;
	m_FreeLookYaw = -(_A.GetFloat(0) * g_FreeLookScale);
	Cmd_3(70, TruncArg(m_FreeLookYaw), TruncArg(m_FreeLookPitch));
}
CON(FreeLookRight)
{
	if (!Client_GameIsOn())
		return;
	m_FreeLookYaw = _A.GetFloat(0) * g_FreeLookScale;
	Cmd_3(70, TruncArg(m_FreeLookYaw), TruncArg(m_FreeLookPitch));
}
CON(LockCamera)
{
	(void)_A;
	if (Client_GameIsOn())
		Cmd_1(71); // 'G'
}
CON(ToggleTargetDir)
{
	if (Client_GameIsOn())
		Cmd_3(82, TruncArg(_A.GetFloat(0) * g_FreeLookScale), TruncArg(_A.GetFloat(1) * g_FreeLookScale)); // 'R'
}
CON(ToggleTargetStep)
{
	if (Client_GameIsOn())
		Cmd_2(83, _A.GetInt(0)); // 'S'
}
CON(MoveForward)
{
	// Each direction keeps its own value until its command runs again, so a key has to send 0 when
	// it is let go. The complete move vector is sent every time, built from all six values.
	m_MoveForward = _A.GetFloat(0);
	Control_SendMove();
}
CON(MoveBackward)
{
	m_MoveBackward = _A.GetFloat(0);
	Control_SendMove();
}
CON(MoveLeft)
{
	m_MoveLeft = _A.GetFloat(0);
	Control_SendMove();
}
CON(MoveRight)
{
	m_MoveRight = _A.GetFloat(0);
	Control_SendMove();
}
CON(MoveUp)
{
	m_MoveUp = _A.GetFloat(0);
	Control_SendMove();
}
CON(MoveDown)
{
	m_MoveDown = _A.GetFloat(0);
	Control_SendMove();
}
CON(StrafeLeft)
{
	m_StrafeLeft = _A.GetFloat(0);
	Control_SendStrafe();
}
CON(StrafeRight)
{
	m_StrafeRight = _A.GetFloat(0);
	Control_SendStrafe();
}
CON(Look) { Cmd_Look(_A.GetFloat(0), _A.GetFloat(1)); }
// The step comes first so that the time already passed is turned at the old velocity. If no more
// than 0.02 seconds have gathered, the step does nothing and that short remainder is turned at the
// new velocity.
#define LOOKVELOCITY(i)                  \
	CON(LookVelocity##i)                 \
	{                                    \
		LookVelocity_Step(0.02f);        \
		m_LookVelocity[i][0] = _A.GetFloat(0); \
		m_LookVelocity[i][1] = _A.GetFloat(1); \
	}
LOOKVELOCITY(0)
LOOKVELOCITY(1)
LOOKVELOCITY(2)
LOOKVELOCITY(3)
#undef LOOKVELOCITY
CON(LookVelocityX)
{
	LookVelocity_Step(0.02f);
	// Writes slot 0, which lookvelocity0 also sets, and leaves that slot's other axis as it was.
	m_LookVelocity[0][0] = _A.GetFloat(0);
}
CON(LookVelocityY)
{
	LookVelocity_Step(0.02f);
	m_LookVelocity[0][1] = _A.GetFloat(0);
}
CON(Press) { Cmd_Press(uint32(_A.GetInt(0))); }
CON(Release) { Cmd_Release(uint32(_A.GetInt(0))); }
CON(PressPad) { Cmd_PressPad(_A.GetFloat(0), _A.GetFloat(1)); }
CON(ReleasePad)
{
	(void)_A;
	Cmd_ReleasePad();
}
CON(ReleaseAll)
{
	(void)_A;
	Cmd_ReleaseAll();
}
CON(StringCmd) { Con_StringCmd(_A.GetInt(0), _A.GetStr(1)); }
CON(DebugImpulse) { Con_DebugImpulse(_A.GetStr(0), _A.GetInt(1)); }
CON(Summon) { Cmd_TextKind(CMD_SUMMON, _A.GetStr(0)); }
CON(Spawn) { Cmd_TextKind(CMD_SPAWN, _A.GetStr(0)); }
CON(GiveSkill) { Cmd_TextKind(CMD_GIVESKILL, _A.GetStr(0)); }
CON(GuiPrev)
{
	// Only the low eight bits travel: 256 arrives as 0 and -1 as 255. The same holds for gui_next
	// and endchallenge.
	const uint8 b = uint8(_A.GetInt(0));
	Cmd_Bytes(CMD_GUIPREV, &b, 1);
}
CON(GuiNext)
{
	const uint8 b = uint8(_A.GetInt(0));
	Cmd_Bytes(CMD_GUINEXT, &b, 1);
}
CON(Challenge) { Cmd_TextKind(CMD_CHALLENGE, _A.GetStr(0)); }
CON(ChallengeQuick) { Cmd_TextKind(CMD_CHALLENGEQUICK, _A.GetStr(0)); }
CON(EndChallenge)
{
	const uint8 b = uint8(_A.GetInt(0));
	Cmd_Bytes(CMD_ENDCHALLENGE, &b, 1);
}
CON(ShowBriefing) { Cmd_ShowBriefing(_A.GetInt(0)); }
CON(OpenMessageWnd) { OpenMessageWindow(_A.GetStr(0), _A.GetInt(1), _A.GetFloat(2)); }
CON(CloseMessageWnd)
{
	(void)_A;
	// Closing goes through the same call as opening, with an empty text.
	OpenMessageWindow(CStr(), 0, 0.0f);
}
CON(SaveGame)
{
	(void)_A;
	Cmd_Bytes(CMD_SAVEGAME, nullptr, 0);
}
CON(SetPosition) { Cmd_SetPosition(_A.GetFloat(0), _A.GetFloat(1), _A.GetFloat(2)); }
// The argument is the highest mode: at mode 3 with a limit of 3, min(4, 3) stays at 3. A current
// mode above the limit drops straight to it. The previous command mirrors this with a lowest mode.
CON(NextCameraMode) { Cmd_CameraMode(std::min(Cmd_GetCameraMode() + 1, int(_A.GetInt(0)))); }
CON(PrevCameraMode) { Cmd_CameraMode(std::max(Cmd_GetCameraMode() - 1, int(_A.GetInt(0)))); }
CON(CycleCameraMode)
{
	const int v = Cmd_GetCameraMode() + 1;
	// The first argument is the mode to wrap to and the second the highest one: with 1 and 3, mode
	// 2 goes to 3, and mode 3 gives 4, which is over the limit and returns to 1.
	Cmd_CameraMode((v > _A.GetInt(1)) ? _A.GetInt(0) : v);
}
CON(EnvBoxSnapshot)
{
	(void)_A;
	// Starts again at face 0 from the last camera position, even while an earlier snapshot is
	// still under way; the faces follow in later frames.
	EnvBox_Begin();
}
CON(DumpWnd)
{
	(void)_A;
	Cmd_DumpWnd();
}
CON(DisplayCharPos)
{
	(void)_A;
	Cmd_1(96);
}
CON(SetEventID) { Cmd_2(97, _A.GetInt(0)); }
CON(OpenInventory)
{
	(void)_A;
	if (Client_GameIsOn())
		Cmd_3('H', 0, 1);
}
CON(OpenStatusWnd)
{
	(void)_A;
	if (Client_GameIsOn())
		Cmd_3('H', 1, 1);
}
CON(CloseWnd)
{
	(void)_A;
	if (Client_GameIsOn())
		Cmd_3('H', 0, 0);
}
CON(OpenControlInfo)
{
	(void)_A;
	if (Client_GameIsOn())
		Cmd_3('H', 2, 1);
}
CON(SetCharControlType) { Cmd_SetCharControlType(_A.GetInt(0)); }
CON(ToggleCharControlType)
{
	(void)_A;
	// The toggle follows its own flag, which setcharcontroltype neither reads nor changes.
	m_bCharControlType = !m_bCharControlType;
	Cmd_SetCharControlType(m_bCharControlType ? 1 : 0);
}
CON(TogglePolyView)
{
	(void)_A;
	Cmd_TogglePolyView();
}
CON(PrintRootReg)
{
	(void)_A;
	Cmd_PrintRootReg();
}
CON(FadeScreen)
{
	(void)_A;
	Cmd_FadeScreen();
}
CON(ToggleDevControl)
{
	(void)_A;
	Cmd_ToggleDevControl();
}
CON(SetControlMode) { Cmd_SetControlMode(_A.GetInt(0)); }
CON(NextBSPModelFlags)
{
	(void)_A;
	Cmd_NextBSPModelFlags();
}
CON(ClntScrMsg) { OpenMessageWindow(_A.GetStr(0), MSGWND_NOTUSABLE, 5.0f); }
CON(ClntScrPopup) { OpenMessageWindow(_A.GetStr(0), MSGWND_NOTUSABLE, 10.0f); }
CON(ChangeGlow) { Cmd_ChangeGlow(_A.GetInt(0), _A.GetInt(1)); }
CON(SetFOV) { Cmd_2(103, _A.GetInt(0)); }
CON(SetSurvivalStart) { m_SurvivalStart = _A.GetInt(0); }
CON(CheatMode)
{
	(void)_A;
	Cmd_CheatMode();
}
CON(DeactivateCheats)
{
	(void)_A;
	// Sends god mode 0 and cheat sword 0 as two separate commands; it sends nothing to take back
	// what allstuff asked for.
	Cmd_DeactivateCheats();
}
// The number is passed on as typed, while cheatsword reduces its own to 0 or 1.
CON(GodMode) { Cmd_GodMode(_A.GetInt(0)); }
CON(CheatSword) { Cmd_CheatSword(_A.GetInt(0)); }
CON(AllStuff)
{
	(void)_A;
	Cmd_AllStuff();
}
CON(ExitLevel)
{
	(void)_A;
	Cmd_ExitLevel();
}
// Sends nothing to the server: the value goes to the CHARMODEL item of the open window, and
// nothing happens when there is no window or no such item.
CON(SecretGuidance) { Cmd_SecretGuidance(_A.GetInt(0)); }
CON(ScreenFXRegChanged)
{
	(void)_A;
	ScreenFX_RegChanged();
}
CON(ScreenFXSetDefault)
{
	(void)_A;
	ScreenFX_SetDefault();
}
CON(ScreenFXEnable) { ScreenFX_Enable(_A.GetInt(0)); }
CON(GlowShowSettings) { (void)_A; }
CON(OverlayShowSettings) { (void)_A; }
CON(OverlaySetMode) { Overlay_SetMode(_A.GetInt(0)); }
CON(OverlaySetColor) { Overlay_SetColor(_A.GetInt(0), _A.GetInt(1), _A.GetInt(2)); }
CON(OverlaySetColorRed) { Overlay_SetComponent(0, _A.GetInt(0)); }
CON(OverlaySetColorGreen) { Overlay_SetComponent(1, _A.GetInt(0)); }
CON(OverlaySetColorBlue) { Overlay_SetComponent(2, _A.GetInt(0)); }
CON(GlowSetMode) { Glow_SetMode(_A.GetInt(0)); }
CON(GlowToggleMode)
{
	(void)_A;
	Glow_ToggleMode();
}
CON(GlowSetLevel) { Glow_SetLevel(_A.GetFloat(0)); }
CON(GlowIncrease)
{
	(void)_A;
	// Asks for a change of 0.01 per call; glow_decrease passes the same amount negated.
	Glow_Step(0.01f);
}
CON(GlowDecrease)
{
	(void)_A;
	Glow_Step(-0.01f);
}
#undef CON
