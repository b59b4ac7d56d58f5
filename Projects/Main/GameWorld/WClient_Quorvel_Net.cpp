// The game client's net messages 31 to 40 from the game server, and the glow and
// overlay screen-effect settings that the messages and the console commands keep.
//
// A message is the server's bytes: every field is read before anything changes, so a
// short or malformed message raises CCException (the engine client then ends the
// connection with the reason) and leaves the client as it was. Fades are recorded
// (source, target, time, end); nothing advances them. The settings are mirrored into
// the client options registry.
#include "WClient_Quorvel.h"

#include "MWnd.h"
#include "MWnd_Menu.h"

#include "Misc/MRegistry.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// The values of a setting text: separated by ",", each trimmed.
std::vector<std::string> SplitValues(const CStr& _Text)
{
	// The list has at least one entry, because the last Flush runs even for an empty or null text.
	// Empty parts keep their place, so later indexes don't shift: "1,, 3" gives "1", "" and "3".
	std::vector<std::string> lValues;
	const char* p = _Text.Str() ? _Text.Str() : "";
	std::string Cur;
	auto Flush = [&]() {
		const size_t b = Cur.find_first_not_of(" \t\r\n");
		const size_t e = Cur.find_last_not_of(" \t\r\n");
		lValues.push_back(b == std::string::npos ? std::string() : Cur.substr(b, e - b + 1));
		Cur.clear();
	};
	for (; *p; p++)
	{
		if (*p == ',')
			Flush();
		else
			Cur += *p;
	}
	// The last value has no comma behind it, so it is stored here.
	Flush();
	return lValues;
}

// Value _i as an unsigned number in base 0 kept in 32 bits; 0 when missing.
int32 ValueInt(const std::vector<std::string>& _lValues, size_t _i)
{
	if (_i >= _lValues.size())
		return 0;
	// Base 0 takes "0x10" as 16 and "010" as 8. A minus sign wraps: "-1" becomes the largest
	// 64-bit number, its low 32 bits are 0xFFFFFFFF, and the result is -1. A text that doesn't
	// start with a number gives 0, the same as a missing value.
	return int32(uint32(std::strtoull(_lValues[_i].c_str(), nullptr, 0)));
}

// Value _i as a float; 0 when missing or not finite.
fp32 ValueFloat(const std::vector<std::string>& _lValues, size_t _i)
{
	if (_i >= _lValues.size())
		return 0.0f;
	// strtof accepts "nan" and "inf" and returns infinity for a number too large, so the result is
	// tested before it can reach a level or a time.
	const fp32 v = std::strtof(_lValues[_i].c_str(), nullptr);
	return std::isfinite(v) ? v : 0.0f;
}

// Brings a mode into 0 to 2: 5 gives 2, -3 gives 0.
int32 LimitMode(int32 _Mode) { return (_Mode > 1) ? 2 : (_Mode <= 0) ? 0 : _Mode; }
// NaN fails both comparisons and gives 0.
fp32 Limit01(fp32 _v) { return (_v > 1.0f) ? 1.0f : (_v >= 0.0f) ? _v : 0.0f; }
} // namespace

// Packs the parts as 0x00RRGGBB, with the top byte left 0. For example (300, 16, -1) gives
// 0xFF10FF.
uint32 CWClient_Quorvel::ScreenFX_Color(int _r, int _g, int _b)
{
	// The parts are unsigned numbers: anything above 255, negative inputs included,
	// gives 255.
	auto Part = [](int _v) { return std::min(uint32(_v), uint32(255)); };
	return (Part(_r) << 16) | (Part(_g) << 8) | Part(_b);
}

// ---------------------------------------------------------------------------------
// The net messages
// ---------------------------------------------------------------------------------
bool CWClient_Quorvel::Net_ProcessMessage(const CNetMsg& _Msg)
{
	// The reads share this position and each goes on where the last one stopped, so the order of
	// the Get calls is the layout of the message.
	int Pos = 0;
	switch (_Msg.m_MsgType)
	{
	case NETMSG_MUSIC:
	{
		const CStr Text = _Msg.GetStr(Pos);
		m_PendingMusic = Text;
		return true;
	}
	case NETMSG_BRIEFING_SHOW:
	{
		// It is still read before the flag changes, so a message with a broken text raises its
		// exception while the briefing state is untouched.
		_Msg.GetStr(Pos); // the text is not kept
		m_bBriefingVisible = true;
		m_BriefingTime = GetTime();
		return true;
	}
	case NETMSG_BRIEFING_HIDE: m_bBriefingVisible = false; return true;
	case NETMSG_RELEASEALL: Cmd_ReleaseAll(); return true;
	case NETMSG_WINDOWVALUE:
	{
		const int32 Value = _Msg.GetInt32(Pos);
		CMWnd_Message Msg(WNDMSG_SERVERVALUE, mint(0), mint(Value));
		// Both pointers are copied before either window gets the message, so a handler that
		// replaces the client's windows doesn't change who receives it.
		TPtr<CMWnd_Menu> spMessage = m_spMessageWindow;
		TPtr<CMWnd> spWindow = m_spWindow;
		if (spMessage)
			spMessage->OnMessage(&Msg);
		if (spWindow)
			spWindow->OnMessage(&Msg);
		return true;
	}
	case NETMSG_GLOW: ScreenFX_OnGlow(_Msg.GetStr(Pos)); return true;
	case NETMSG_GLOWOVERLAY: ScreenFX_OnGlowOverlay(_Msg.GetStr(Pos)); return true;
	case NETMSG_OVERLAY: ScreenFX_OnOverlay(_Msg.GetStr(Pos)); return true;
	case NETMSG_SCREENFXSLOT:
	{
		// The casts make the bytes signed: 0xFF is slot -1, which ScreenFX_OnSlot ignores, and a
		// time byte above 127 turns negative and switches without a fade.
		const int Slot = int8(_Msg.GetInt8(Pos));
		const int Time = int8(_Msg.GetInt8(Pos));
		ScreenFX_OnSlot(Slot, Time);
		return true;
	}
	case NETMSG_MUSICSTREAM:
	{
		const int Index = int8(_Msg.GetInt8(Pos));
		const CStr Name = _Msg.GetStr(Pos);
		const int Silent = int8(_Msg.GetInt8(Pos));
		const fp32 FadeTime = _Msg.Getfp32(Pos);
		// The byte belongs to the message all the same: one that ends before it raises here,
		// before a stream is changed.
		_Msg.GetInt8(Pos); // not used
		ScreenFX_OnMusicStream(Index, Name, Silent, FadeTime);
		return true;
	}
	// Types not listed here belong to the base class, whose result is passed on.
	default: return CWorld_ClientCore::Net_ProcessMessage(_Msg);
	}
}

void CWClient_Quorvel::ScreenFX_OnMusicStream(int _Index, const CStr& _Name, int _Silent, fp32 _FadeTime)
{
	// Stored before the index is checked, so a message with an index outside the table still sets
	// the fade time.
	m_MusicFadeTime = _FadeTime;
	if (_Index < 0 || _Index >= NUM_MUSICSTREAMS)
		return;
	// One leading '$' is dropped: "$cave" is kept as "cave".
	m_MusicStream[_Index] = (_Name.Len() > 0 && _Name.Str()[0] == '$') ? _Name.DelLeft(1) : _Name;
	m_bMusicStreamSilent[_Index] = (_Silent != 0) ? 1 : 0;
	// The stream is recorded above in either case, but the pending music is not rebuilt while the
	// death mood holds or when the death stream itself was set.
	if (m_MusicMood == MUSIC_DEATH || _Index == MUSIC_DEATH)
		return;
	// Gives a non-null text for the "%s" below; a silent stream counts as an empty name, though
	// its real name stays in the table.
	auto Name = [this](int _i) -> const char* {
		return m_bMusicStreamSilent[_i] ? "" : (m_MusicStream[_i].Str() ? m_MusicStream[_i].Str() : "");
	};
	// The separator stays when a half is empty: with the battle stream silent and "cave" as
	// ambient, the result is "cave;".
	m_PendingMusic = CStr("%s;%s", Name(MUSIC_AMBIENT), Name(MUSIC_BATTLE));
}

// The values are mode, level in percent, fade time and slot. "1,50,2,1" sets mode 1 in slot 1 and
// records a fade to level 0.5 over a time of 2. A missing slot reads as 0.
void CWClient_Quorvel::ScreenFX_OnGlow(const CStr& _Values)
{
	const std::vector<std::string> lV = SplitValues(_Values);
	const int s = ValueInt(lV, 3);
	// Tested before anything is changed, as the slot indexes m_ScreenFX; a text with another slot
	// is dropped whole.
	if (s != 0 && s != 1)
		return;
	// The slot active so far, noted before m_iScreenFXSlot changes at the end, because a fade
	// starts from its level.
	const int Prev = m_iScreenFXSlot;
	const int32 Mode = LimitMode(ValueInt(lV, 0));
	fp32 Level = ValueFloat(lV, 1) * 0.01f;
	const fp32 Time = ValueFloat(lV, 2);
	CRegistry* pOpt = GetUserRegistry();
	CScreenFX& FX = m_ScreenFX[s];

	m_bScreenFXEnabled = Mode != 0;
	if (pOpt)
		pOpt->SetKeyi("GLOW_MODE", Mode);
	FX.m_GlowMode = Mode;
	if (Time > 0.0f)
	{
		FX.m_GlowFadeTime = Time;
		FX.m_GlowFadeEnd = GetGameTime() + Time;
		// When the message names the slot that is already active, this is that slot's own current
		// level.
		FX.m_GlowSourceLevel = m_ScreenFX[Prev].m_GlowLevel;
		FX.m_GlowTargetLevel = Level;
	}
	else
	{
		// Without a fade, level, source and target become equal, so no difference is left to fade
		// over.
		Level = Limit01(Level);
		FX.m_GlowLevel = FX.m_GlowTargetLevel = FX.m_GlowSourceLevel = Level;
		if (pOpt)
			pOpt->SetKeyf("GLOW_LEVEL", Level);
	}
	// A message for slot 0 also renews the overlay that ScreenFX_SetDefault restores.
	if (s == 0)
	{
		m_DefaultOverlayMode = m_ScreenFX[0].m_OverlayMode;
		m_DefaultOverlayColor = m_ScreenFX[0].m_OverlayColor;
	}
	m_iScreenFXSlot = s;
}

// Sets both effects from eight values: glow mode, glow percent, overlay mode, red, green, blue,
// time and slot. Glow and overlay share one time and one end, so their fades run together.
void CWClient_Quorvel::ScreenFX_OnGlowOverlay(const CStr& _Values)
{
	const std::vector<std::string> lV = SplitValues(_Values);
	const int s = ValueInt(lV, 7);
	if (s != 0 && s != 1)
		return;
	const int Prev = m_iScreenFXSlot;
	const int32 GlowMode = LimitMode(ValueInt(lV, 0));
	fp32 Level = ValueFloat(lV, 1) * 0.01f;
	const int32 OverlayMode = LimitMode(ValueInt(lV, 2));
	// The parts are kept as received for the options, while Color holds them limited. Reading the
	// options back goes through ScreenFX_Color again and gives the same colour.
	const int32 r = ValueInt(lV, 3), g = ValueInt(lV, 4), b = ValueInt(lV, 5);
	const uint32 Color = ScreenFX_Color(r, g, b);
	const fp32 Time = ValueFloat(lV, 6);
	CRegistry* pOpt = GetUserRegistry();
	CScreenFX& FX = m_ScreenFX[s];

	m_bScreenFXEnabled = GlowMode != 0 || OverlayMode != 0;
	if (pOpt)
	{
		pOpt->SetKeyi("GLOW_MODE", GlowMode);
		pOpt->SetKeyi("OVERLAY_MODE", OverlayMode);
	}
	FX.m_GlowMode = GlowMode;
	FX.m_OverlayMode = OverlayMode;
	if (Time > 0.0f)
	{
		FX.m_GlowFadeTime = FX.m_OverlayFadeTime = Time;
		FX.m_GlowFadeEnd = FX.m_OverlayFadeEnd = GetGameTime() + Time;
		FX.m_GlowSourceLevel = m_ScreenFX[Prev].m_GlowLevel;
		FX.m_GlowTargetLevel = Level;
		FX.m_OverlaySourceColor = m_ScreenFX[Prev].m_OverlayColor;
		FX.m_OverlayTargetColor = Color;
	}
	else
	{
		// The targets take the new values too: the step below gives the previously
		// active slot its targets, which would otherwise undo a change of that slot.
		Level = Limit01(Level);
		FX.m_GlowLevel = FX.m_GlowTargetLevel = Level;
		FX.m_OverlayColor = FX.m_OverlayTargetColor = Color;
		if (pOpt)
		{
			pOpt->SetKeyi("OVERLAY_RED", r);
			pOpt->SetKeyi("OVERLAY_GREEN", g);
			pOpt->SetKeyi("OVERLAY_BLUE", b);
			pOpt->SetKeyf("GLOW_LEVEL", Level);
		}
	}
	if (s == 0)
	{
		m_DefaultOverlayMode = m_ScreenFX[0].m_OverlayMode;
		m_DefaultOverlayColor = m_ScreenFX[0].m_OverlayColor;
	}
	// Settles the slot being left at its targets. This must follow the source reads above: if slot
	// 0 is at 0.2 on its way to 0.8 and slot 1 is named with a fade, slot 1 starts from 0.2 and
	// slot 0 is then set to 0.8.
	m_ScreenFX[Prev].m_GlowLevel = m_ScreenFX[Prev].m_GlowTargetLevel;
	m_ScreenFX[Prev].m_OverlayColor = m_ScreenFX[Prev].m_OverlayTargetColor;
	m_iScreenFXSlot = s;
}

// The values are mode, red, green, blue, fade time and slot. "2,255,128,0,1.5,1" records a fade of
// slot 1 to 0xFF8000 over 1.5. The glow fields stay as they are.
void CWClient_Quorvel::ScreenFX_OnOverlay(const CStr& _Values)
{
	const std::vector<std::string> lV = SplitValues(_Values);
	const int s = ValueInt(lV, 5);
	if (s != 0 && s != 1)
		return;
	const int Prev = m_iScreenFXSlot;
	const int32 Mode = LimitMode(ValueInt(lV, 0));
	const int32 r = ValueInt(lV, 1), g = ValueInt(lV, 2), b = ValueInt(lV, 3);
	const uint32 Color = ScreenFX_Color(r, g, b);
	const fp32 Time = ValueFloat(lV, 4);
	CRegistry* pOpt = GetUserRegistry();
	CScreenFX& FX = m_ScreenFX[s];

	m_bScreenFXEnabled = Mode != 0;
	if (pOpt)
		pOpt->SetKeyi("OVERLAY_MODE", Mode);
	FX.m_OverlayMode = Mode;
	if (Time > 0.0f)
	{
		FX.m_OverlayFadeTime = Time;
		FX.m_OverlayFadeEnd = GetGameTime() + Time;
		FX.m_OverlaySourceColor = m_ScreenFX[Prev].m_OverlayColor;
		FX.m_OverlayTargetColor = Color;
	}
	else
	{
		FX.m_OverlayColor = FX.m_OverlayTargetColor = FX.m_OverlaySourceColor = Color;
		if (pOpt)
		{
			pOpt->SetKeyi("OVERLAY_RED", r);
			pOpt->SetKeyi("OVERLAY_GREEN", g);
			pOpt->SetKeyi("OVERLAY_BLUE", b);
		}
	}
	if (s == 0)
	{
		m_DefaultOverlayMode = m_ScreenFX[0].m_OverlayMode;
		m_DefaultOverlayColor = m_ScreenFX[0].m_OverlayColor;
	}
	m_iScreenFXSlot = s;
}

// Changes the active slot without new settings: the slot's own stored level and colour become the
// target, and those of the slot active before become the source. The modes are not touched.
void CWClient_Quorvel::ScreenFX_OnSlot(int _Slot, int _Time)
{
	if (_Slot != 0 && _Slot != 1)
		return;
	const int Prev = m_iScreenFXSlot;
	CScreenFX& FX = m_ScreenFX[_Slot];
	if (_Time > 0)
	{
		// The time counts in steps of 0.05, so 40 gives 2.0.
		const fp32 d = fp32(_Time) * 0.05f;
		FX.m_GlowFadeTime = d;
		FX.m_GlowFadeEnd = GetGameTime() + d;
		FX.m_GlowTargetLevel = FX.m_GlowLevel;
		FX.m_GlowSourceLevel = m_ScreenFX[Prev].m_GlowLevel;
		FX.m_OverlayFadeTime = d;
		FX.m_OverlayFadeEnd = GetGameTime() + d;
		FX.m_OverlayTargetColor = FX.m_OverlayColor;
		FX.m_OverlaySourceColor = m_ScreenFX[Prev].m_OverlayColor;
	}
	else
	{
		// A time of 0 or less switches at once: the fade fields are cleared, and source and target
		// match the slot's stored values.
		FX.m_GlowTargetLevel = FX.m_GlowSourceLevel = FX.m_GlowLevel;
		FX.m_OverlayTargetColor = FX.m_OverlaySourceColor = FX.m_OverlayColor;
		FX.m_GlowFadeTime = FX.m_GlowFadeEnd = 0.0f;
		FX.m_OverlayFadeTime = FX.m_OverlayFadeEnd = 0.0f;
	}
	m_iScreenFXSlot = _Slot;
}

// ---------------------------------------------------------------------------------
// The screen-effect commands (slot 0)
// ---------------------------------------------------------------------------------
void CWClient_Quorvel::ScreenFX_RegChanged()
{
	CRegistry* pOpt = GetUserRegistry();
	CScreenFX& FX = m_ScreenFX[0];
	if (pOpt)
	{
		FX.m_GlowMode = pOpt->GetValuei("GLOW_MODE", FX.m_GlowMode);
		FX.m_GlowLevel = FX.m_GlowTargetLevel = pOpt->GetValuef("GLOW_LEVEL", FX.m_GlowLevel);
		FX.m_OverlayMode = pOpt->GetValuei("OVERLAY_MODE", FX.m_OverlayMode);
		// The defaults are the bytes of the present colour: with 0x204060 and only OVERLAY_GREEN
		// stored, as 255, the result is 0x20FF60.
		const int r = pOpt->GetValuei("OVERLAY_RED", int((FX.m_OverlayColor >> 16) & 0xFF));
		const int g = pOpt->GetValuei("OVERLAY_GREEN", int((FX.m_OverlayColor >> 8) & 0xFF));
		const int b = pOpt->GetValuei("OVERLAY_BLUE", int(FX.m_OverlayColor & 0xFF));
		FX.m_OverlayColor = FX.m_OverlayTargetColor = ScreenFX_Color(r, g, b);
	}
	m_iScreenFXSlot = 0;
}

// Restores slot 0 from the default fields. The options are not written, so a later
// ScreenFX_RegChanged brings their values back.
void CWClient_Quorvel::ScreenFX_SetDefault()
{
	CScreenFX& FX = m_ScreenFX[0];
	FX.m_GlowMode = m_DefaultGlowMode;
	FX.m_GlowLevel = FX.m_GlowTargetLevel = m_DefaultGlowLevel;
	FX.m_OverlayMode = m_DefaultOverlayMode;
	FX.m_OverlayColor = FX.m_OverlayTargetColor = m_DefaultOverlayColor;
	m_iScreenFXSlot = 0;
}

// -1 toggles, 0 turns the effects off and other values turn them on.
void CWClient_Quorvel::ScreenFX_Enable(int _v) { m_bScreenFXEnabled = (_v == -1) ? !m_bScreenFXEnabled : (_v != 0); }

void CWClient_Quorvel::Overlay_SetMode(int _Mode)
{
	const int32 Mode = LimitMode(_Mode);
	m_ScreenFX[0].m_OverlayMode = Mode;
	// One effect is enough to keep the pass enabled, so turning the overlay off leaves a glow
	// running.
	m_bScreenFXEnabled = m_ScreenFX[0].m_GlowMode != 0 || Mode > 0;
	if (CRegistry* pOpt = GetUserRegistry())
		pOpt->SetKeyi("OVERLAY_MODE", Mode);
	m_iScreenFXSlot = 0;
}

void CWClient_Quorvel::Overlay_SetColor(int _r, int _g, int _b)
{
	// The target is set with the colour because ScreenFX_OnGlowOverlay copies the targets of the
	// slot it leaves over its values; an old target would undo this command.
	m_ScreenFX[0].m_OverlayColor = m_ScreenFX[0].m_OverlayTargetColor = ScreenFX_Color(_r, _g, _b);
	if (CRegistry* pOpt = GetUserRegistry())
	{
		pOpt->SetKeyi("OVERLAY_RED", _r);
		pOpt->SetKeyi("OVERLAY_GREEN", _g);
		pOpt->SetKeyi("OVERLAY_BLUE", _b);
	}
	m_iScreenFXSlot = 0;
}

// Changes one byte of the colour. _iComponent must be 0 for red, 1 for green or 2 for blue, as it
// gives both the shift (16, 8, 0) and the key.
void CWClient_Quorvel::Overlay_SetComponent(int _iComponent, int _v)
{
	static const char* const s_lpKeys[3] = {"OVERLAY_RED", "OVERLAY_GREEN", "OVERLAY_BLUE"};
	const int Shift = 16 - 8 * _iComponent;
	const uint32 Part = std::min(uint32(_v), uint32(255));
	// The old byte is cleared before the new one is put in: 0x102030 with component 1 and value
	// 300 becomes 0x10FF30.
	const uint32 Color = (m_ScreenFX[0].m_OverlayColor & ~(0xFFu << Shift)) | (Part << Shift);
	m_ScreenFX[0].m_OverlayColor = m_ScreenFX[0].m_OverlayTargetColor = Color;
	if (CRegistry* pOpt = GetUserRegistry())
		pOpt->SetKeyi(s_lpKeys[_iComponent], _v);
	m_iScreenFXSlot = 0;
}

void CWClient_Quorvel::Glow_SetMode(int _Mode)
{
	const int32 Mode = LimitMode(_Mode);
	m_ScreenFX[0].m_GlowMode = Mode;
	m_bScreenFXEnabled = Mode != 0 || m_ScreenFX[0].m_OverlayMode != 0;
	if (CRegistry* pOpt = GetUserRegistry())
		pOpt->SetKeyi("GLOW_MODE", Mode);
	m_iScreenFXSlot = 0;
}

void CWClient_Quorvel::Glow_ToggleMode()
{
	// Steps 0, 1, 2 and back to 0; a negative mode also goes to 0.
	const int32 Mode = (m_ScreenFX[0].m_GlowMode >= 2 || m_ScreenFX[0].m_GlowMode < 0) ? 0 : m_ScreenFX[0].m_GlowMode + 1;
	m_ScreenFX[0].m_GlowMode = Mode;
	if (CRegistry* pOpt = GetUserRegistry())
		pOpt->SetKeyi("GLOW_MODE", Mode);
	m_iScreenFXSlot = 0;
}

void CWClient_Quorvel::Glow_SetLevel(fp32 _Level)
{
	const fp32 Level = Limit01(_Level);
	m_ScreenFX[0].m_GlowLevel = m_ScreenFX[0].m_GlowTargetLevel = Level;
	if (CRegistry* pOpt = GetUserRegistry())
		pOpt->SetKeyf("GLOW_LEVEL", Level);
	m_iScreenFXSlot = 0;
}

// Glow_SetLevel limits the sum, so stepping past either end stays at 0 or 1.
void CWClient_Quorvel::Glow_Step(fp32 _Delta) { Glow_SetLevel(m_ScreenFX[0].m_GlowLevel + _Delta); }

// Turns a movement into one glow step of 0.01, up for negative _y. It is ignored when both parts
// are within 128 or the sideways part is larger: (0, -200) raises the level, (200, 150) does
// nothing, and a tie such as (200, 200) counts as vertical and lowers it.
void CWClient_Quorvel::Cmd_ChangeGlow(int _x, int _y)
{
	// Widened first, because the absolute value of the smallest int does not fit in an int.
	const int64 ax = std::abs(int64(_x)), ay = std::abs(int64(_y));
	if ((ax <= 128 && ay <= 128) || ay < ax)
		return;
	Glow_Step(_y <= 0 ? 0.01f : -0.01f);
}
