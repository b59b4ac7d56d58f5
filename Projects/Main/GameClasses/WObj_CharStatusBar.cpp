// The heads-up display a player's character draws on the client: health, stamina and
// mana bars, the target's bar with its fades, the inventory icons, the god-mode line,
// the bottom-left panel of weapons, specials or divine powers with its buttons and
// the arrow count, the survival score, and the two-player bars. Fades and panel
// times run on real time and advance only while the bar is drawn.
#include "WObj_CharStatusBar.h"
#include "WObj_CharClientData.h"
#include "WClient_MessageWindow.h"

#include "Client/WClientClass.h"
#include "MRC_Util2D.h"
#include "MRTC_CallGraph.h"
#include "MRTC_System.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGInventory.h"
#include "Wrpg/WRPGItem.h"

#include <algorithm>
#include <cmath>

namespace
{
// Three entry points at the end wrap the 2D renderer in a painter and pass it to a draw routine
// for the campaign, survival or two-player view. A routine reads the character's client data and
// draws bars, icons and text through the painter. Fade states, panel mode and pending GUI events
// live in that client data, not here, so they carry over from one draw to the next. In the
// campaign and survival views UpdatePanel must run before Panel, since it settles the mode that
// Panel reads and returns the alpha it draws with.
typedef CWO_CharStatusBar SB;

// Opaque mid grey. The fading parts build the same 7f7f7f grey with their own alpha through
// AlphaColor.
const uint32 BAR_COLOR = 0xff7f7f7f;

fp64 Clamp01(fp64 _v) { return (_v < 0.0) ? 0.0 : ((_v > 1.0) ? 1.0 : _v); }

uint32 AlphaColor(fp64 _Alpha, uint32 _Rgb)
{
	// The alpha goes into the top byte and replaces whatever _Rgb had there. Alpha 0.5 gives
	// 127.5, cut to 127, so 0x7f7f7f becomes 0x7f7f7f7f.
	return (uint32(Clamp01(_Alpha) * 255.0) << 24) | (_Rgb & 0xFFFFFF);
}

// A bar texture cut to the rectangle: the image's top-left at the origin, scale 1.
void BarRect(CWO_HUDPainter& _P, int _ox, int _oy, int _x0, int _y0, int _x1, int _y1, uint32 _Color)
{
	// Scale and origin are painter state that the next Rect uses, so both are set first. With the
	// scale fixed at 1, a narrower rectangle shows less of the image instead of squeezing it,
	// which is how the bars shrink.
	_P.SetTextureScale(1.0f, 1.0f);
	_P.SetTextureOrigin(_ox, _oy);
	_P.Rect(_x0, _y0, _x1, _y1, _Color);
}

// The whole texture drawn at its place.
void Background(CWO_HUDPainter& _P, const char* _pName, int _x, int _y, uint32 _Color)
{
	// The size below is that of the selected texture, so the selection has to succeed before it is
	// read.
	if (!_P.SelectTexture(_pName))
		return;
	BarRect(_P, _x, _y, _x, _y, _x + _P.GetTextureWidth(), _y + _P.GetTextureHeight(), _Color);
}

// Each colour channel multiplied by _f and clamped, alpha kept.
uint32 ScaleRgb(uint32 _Color, fp32 _f)
{
	// With the panel grey 7f, a factor of 2.0 gives 254 (fe) and 0.5 gives 63 (3f). The min keeps
	// a bright channel from spilling into the next one.
	uint32 r = _Color & 0xFF000000;
	for (int s = 0; s < 24; s += 8)
		r |= uint32(std::min(255, int(fp32((_Color >> s) & 0xFF) * _f))) << s;
	return r;
}

// The use information goes to the game client's message window while the character
// holds a text; when the text is gone the window is closed once (empty text, flags -1).
void HandOverUseInformation(CWorld_Client* _pWClient, CWO_Character_ClientData* _pCD)
{
	// The cast gives null for a null client or one without a message window. The shown flag is
	// still kept up to date then, and only the window calls are skipped.
	IWClient_MessageWindow* pWindow = dynamic_cast<IWClient_MessageWindow*>(_pWClient);
	const CAutoVar_Text252& Text = _pCD->m_UseInfoText.Get();
	if (Text.m_Len > 0)
	{
		// This runs on every draw while the text lasts, so a changed text or changed flags reach
		// the window with the next frame.
		if (pWindow)
			pWindow->OpenMessageWindow(CStr(Text.Str()), int(_pCD->m_UseInfoFlags.Get()), 0.0f);
		_pCD->m_bUseInfoShown = 1;
	}
	else if (_pCD->m_bUseInfoShown)
	{
		if (pWindow)
			pWindow->OpenMessageWindow(CStr(), -1, 0.0f);
		_pCD->m_bUseInfoShown = 0;
	}
}

CWO_Character_ClientData* StatusData(CWObject_Client* _pObj)
{
	return CWObject_Character::GetClientData(_pObj);
}

// A cutscene draws no bar: the panel's time follows the clock instead (unless it is
// -1), so a panel shown when the cutscene began does not run out while it plays. True
// when the copy is in a cutscene.
bool KeepPanelTimeInCutscene(CWObject_Client* _pObj, CWO_Character_ClientData* _pCD, fp64 _Now)
{
	if (!(_pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_CUTSCENE))
		return false;
	// UpdatePanel measures its three-second limit from this time, so after the cutscene the panel
	// has the full three seconds again.
	if (_pCD->m_HudPanelTime != -1.0)
		_pCD->m_HudPanelTime = _Now;
	return true;
}

// The bars are cut from one texture laid at the screen's origin, so screen and image coordinates
// are the same. The left edges stay fixed and the right edges follow the values: health at 50 of
// 100 is 93 pixels wide and ends at x 142.
void PlayerBars(CWO_HUDPainter& _P, CRPG_Object_Char* _pRPG, bool _bMana)
{
	Background(_P, "GUI_BAR_PLAYER_BKG", 0, 0, BAR_COLOR);
	if (!_P.SelectTexture("GUI_BAR_PLAYER"))
		return;
	const CRPG_Attrib H = _pRPG->Health(), S = _pRPG->Stamina(), M = _pRPG->Mana();
	BarRect(_P, 0, 0, 49, 28, 49 + SB::BarWidth(H.m_Value, H.m_Max, 185), 38, BAR_COLOR);
	BarRect(_P, 0, 0, 50, 39, 50 + SB::BarWidth(S.m_Value, S.m_Max, 170), 49, BAR_COLOR);
	if (_bMana)
		BarRect(_P, 0, 0, 50, 50, 50 + SB::BarWidth(M.m_Value, M.m_Max, 166), 60, BAR_COLOR);
}

// Draws a column of 32 x 32 icons down the right side, starting at y 75, with the count of a stack
// to the left of its icon.
void InventoryIcons(CWO_HUDPainter& _P, CRPG_Object_Char* _pRPG)
{
	CRPG_Object_Inventory* pInv = _pRPG->GetInventory(1);
	if (!pInv)
		return;
	// Counts the icons really drawn, not the list index, so skipped items leave no gap: the third
	// icon drawn is at y 139 wherever its item stands in the list.
	int nDrawn = 0;
	for (int i = 0; i < pInv->GetNumItems(); i++)
	{
		CRPG_Object_Item* pItem = pInv->GetItem(i);
		if (!pItem || pItem->GetItemClass() == 0x1000 || pItem->GetIconSurface() <= 0)
			continue;
		if (!_P.SelectSurface(pItem->GetIconSurface()))
			continue;
		const int y = 75 + 32 * nDrawn;
		const int w = _P.GetTextureWidth(), h = _P.GetTextureHeight();
		// The scale is in texture pixels per screen pixel: a 64 pixel wide icon gets 2.0 and so
		// fills exactly 32 pixels.
		_P.SetTextureScale(fp32(w) / 32.0f, fp32(h) / 32.0f);
		_P.SetTextureOrigin(583, y);
		_P.Rect(583, y, 615, y + 32, 0xff808080);
		if (pItem->m_NumItems > 1 && _P.HasFont())
		{
			const CStr Count("%d", int(pItem->m_NumItems));
			// The text is placed by its width so that it ends at the icon's left edge, however
			// many digits it has. The dark copy, one pixel down and right, is drawn first so that
			// the lighter text lies over it as a shadow.
			const int x = 583 - _P.GetTextWidth(Count.Str(), 15.0f);
			_P.Text(x + 1, y + 1, Count.Str(), 0xff402000, 15.0f);
			_P.Text(x, y, Count.Str(), 0xff808080, 15.0f);
		}
		nDrawn++;
	}
}

// Draws the target's health at the top right. The bar outlives its target by the length of the
// fade-out, so losing the target does not end the drawing; state 0 without a target does.
void TargetBar(CWO_HUDPainter& _P, CWObject_Client* _pObj, CWO_Character_ClientData* _pCD, fp64 _Now)
{
	const bool bTarget = _pCD->m_iTarget != 0 && CWObject_Character::Char_IsAlive(_pObj);
	if (!bTarget && _pCD->m_TargetBarState == 0)
		return;
	const fp32 Alpha = SB::TargetBarFade(_pCD, bTarget, _Now);
	// The fade-out may have ended in the call just above, which leaves nothing to draw in this
	// frame.
	if (_pCD->m_TargetBarState == 0 && Alpha <= 0.0f && !bTarget)
		return;
	const uint32 Color = AlphaColor(Alpha, 0x7f7f7f);
	if (!_P.SelectTexture("GUI_BAR_TARGET_BKG"))
		return;
	// The background's width sets the left edge for both textures, so the bar's image lines up
	// with its background.
	const int x0 = SB::SCREEN_W - _P.GetTextureWidth();
	BarRect(_P, x0, 0, x0, 0, x0 + _P.GetTextureWidth(), _P.GetTextureHeight(), Color);
	if (!_P.SelectTexture("GUI_BAR_TARGET"))
		return;
	// Target health is on a scale of 0 to 255. The right end stays at x0 + 221 and the bar grows
	// to the left: health 128 gives 93 pixels, from x0 + 128 to x0 + 221.
	const int w = SB::BarWidth(fp32(_pCD->m_TargetHealth.Get()), 255.0f, 186);
	BarRect(_P, x0, 0, x0 + 221 - w, 0, x0 + 221, 38, Color);
}

// The panel textures of a mode, drawn in panel colour P.
void Panel(CWO_HUDPainter& _P, CWO_Character_ClientData* _pCD, CRPG_Object_Char* _pRPG, fp32 _Alpha,
	const CStr& _Announced, bool _bSurvival)
{
	const int Mode = _pCD->m_HudPanelMode;
	const uint32 P = AlphaColor(_Alpha, 0x7f7f7f);
	const char* pPanel = nullptr;
	const char* pButtons = nullptr;
	uint32 Buttons = 0;
	// The range starts at PANEL_WEAPON_BOW here, while bWeaponMode in UpdatePanel starts at
	// PANEL_WEAPON_FIRST.
	const bool bWeapon = Mode >= SB::PANEL_WEAPON_BOW && Mode <= SB::PANEL_WEAPON_LAST;
	// The level icons of the divine powers 1-4 (skills 13, 15, 14, 16) and, in the
	// divine mode, the icons of their pending levels.
	CStr lLevelIcons[4];
	CStr lPendingIcons[4];
	if (Mode == SB::PANEL_DIVINE && !_bSurvival)
	{
		pPanel = "GUI_DIVINE_HUD";
		pButtons = "GUI_DIVINE_HUD_BUTTONS";
		// Both tables are indexed by power minus one and must stay in step. The bits name the
		// button strips drawn below: 1 top, 2 right, 4 bottom, 8 left. Power 2 at level 3 reads
		// skill 15, picks GUI_DIVINE2_3 and lights the bottom strip.
		const int lSkills[4] = {13, 15, 14, 16};
		const uint32 Bits[4] = {2, 4, 8, 1};
		for (int i = 0; i < 4; i++)
		{
			// A power without a level is skipped whole, so a pending level shows only for a power
			// that already has one.
			const int Level = _pRPG->GetSkillLevel(lSkills[i]);
			if (Level <= 0)
				continue;
			lLevelIcons[i] = CStr("GUI_DIVINE%d_%d", i + 1, Level);
			Buttons |= Bits[i];
			if (const int Pending = _pRPG->GetPendingSkillLevel(lSkills[i]); Pending > 0)
				lPendingIcons[i] = CStr("GUI_DIVINE%d_%d", i + 1, Pending);
		}
	}
	else if (Mode == SB::PANEL_SPECIAL)
	{
		pPanel = "GUI_SPECIAL_HUD";
		pButtons = "GUI_SPECIAL_HUD_BUTTONS";
		// Specials 9 to 12 light the bottom, right, left and top strips, in that order.
		const uint32 Bits[4] = {4, 2, 8, 1};
		for (int i = 0; i < 4; i++)
			if (_pRPG->IsSpecialAvailable(9 + i))
				Buttons |= Bits[i];
	}
	else if (bWeapon)
		pPanel = "GUI_WEAPON_HUD";
	else
		return;

	// Stretches a whole texture over the 100 x 100 square in the bottom-left corner. Panel, icons
	// and markers share this square, so their images lie exactly over each other. A texture that
	// cannot be selected is left out.
	auto Whole = [&](const char* _pName, uint32 _Color) {
		if (!_P.SelectTexture(_pName))
			return;
		_P.SetTextureScale(fp32(_P.GetTextureWidth()) / 100.0f, fp32(_P.GetTextureHeight()) / 100.0f);
		_P.SetTextureOrigin(0, 380);
		_P.Rect(0, 380, 100, 480, _Color);
	};
	Whole(pPanel, P);
	if (pButtons && Buttons && _P.SelectTexture(pButtons))
	{
		// The same scale and origin as for the panel: each strip below then shows its own part of
		// the button image, in its right place, and unlit buttons are simply not drawn.
		_P.SetTextureScale(fp32(_P.GetTextureWidth()) / 100.0f, fp32(_P.GetTextureHeight()) / 100.0f);
		_P.SetTextureOrigin(0, 380);
		if (Buttons & 1)
			_P.Rect(0, 380, 100, 403, P);
		if (Buttons & 2)
			_P.Rect(70, 380, 100, 480, P);
		if (Buttons & 4)
			_P.Rect(0, 450, 100, 480, P);
		if (Buttons & 8)
			_P.Rect(0, 380, 23, 480, P);
	}
	// Levels go down first at 0.4 of the panel's alpha, then the pending levels at full panel
	// colour over them. Both loops use the order of powers 1, 3, 2, 4.
	const int lIconOrder[4] = {0, 2, 1, 3};
	for (int i : lIconOrder)
		if (lLevelIcons[i].Len())
			Whole(lLevelIcons[i].Str(), AlphaColor(_Alpha * 0.4, 0x7f7f7f));
	for (int i : lIconOrder)
		if (lPendingIcons[i].Len())
			Whole(lPendingIcons[i].Str(), P);
	if (bWeapon)
	{
		// Markers are numbered 1 to 4 as item types, with the bow as 4. A mode n above
		// PANEL_WEAPON_BOW selects marker n.
		const int Selected = (Mode == SB::PANEL_WEAPON_BOW) ? 4 : Mode - SB::PANEL_WEAPON_BOW;
		const char* lpMarkers[4] = {"GUI_WEAPON_HUD_SWORD", "GUI_WEAPON_HUD_AXE", "GUI_WEAPON_HUD_MACE",
			"GUI_WEAPON_HUD_BOW"};
		// Only weapons the character has get a marker. The selected one is drawn at double
		// brightness and the others at half, all with the panel's alpha.
		for (int w = 1; w <= 4; w++)
			if (_pRPG->HasItemOfType(w))
				Whole(lpMarkers[w - 1], ScaleRgb(P, (w == Selected) ? 2.0f : 0.5f));
		if (Selected == 4)
		{
			const int nArrows = _pRPG->GetNumArrows();
			// The picture for an empty quiver needs a weapon event still waiting in the list as
			// well as a count of zero, and survival never shows it.
			bool bWeaponEvent = false;
			for (int i = 0; i < _pCD->m_GuiEvents.Len(); i++)
				if (_pCD->m_GuiEvents[i].m_Event & 0x10000)
					bWeaponEvent = true;
			const char* pBow =
				(nArrows == 0 && bWeaponEvent && !_bSurvival) ? "GUI_BOW_HUD_NOARROWS" : "GUI_BOW_HUD_ARROWS";
			// These stay 0 when the bow texture cannot be selected; ArrowCountPos then refuses and
			// no count is drawn.
			int TexW = 0, TexH = 0;
			if (_P.SelectTexture(pBow))
			{
				TexW = _P.GetTextureWidth();
				TexH = _P.GetTextureHeight();
				_P.SetTextureScale(fp32(TexW) / 128.0f, fp32(TexH) / 128.0f);
				_P.SetTextureOrigin(542, 367);
				_P.Rect(542, 367, 670, 495, P);
			}
			int x = 0, y = 0;
			// The count is drawn in a fixed opaque colour and cannot fade with the panel. It is
			// dropped once the alpha is down to about 0.78, roughly a tenth of a second into the
			// half-second fade.
			if (_P.HasFont() && _Alpha * 255.0f > 200.0f && SB::ArrowCountPos(TexW, TexH, x, y))
			{
				const CStr Text("\xA7Z16%d", nArrows);
				// The box is as wide as four digits whatever the count is, so its size does not
				// change as arrows are spent.
				_P.TextBox(x, y, _P.GetTextWidth("1000", 16.0f), 20, Text.Str(), 0xff9999ff, 0xff9999ff);
			}
		}
	}
	// Drawn last, so the announced power lies over the rest of the panel. A mode without a panel
	// has returned above and shows no announcement.
	if (_Announced.Len())
		Whole(_Announced.Str(), ScaleRgb(P, 2.0f));
}
} // namespace

// Turns a value into a width from 0 to _Full, rounded to the nearest pixel: 50 of 200 with a full
// width of 185 is 46.25, so 46. Values above the maximum give the full width and negative ones 0.
// The test is written as a negation so that a maximum that is not a number also gives 0.
int CWO_CharStatusBar::BarWidth(fp32 _Value, fp32 _Max, int _Full)
{
	if (!(_Max > 0.0f) || !std::isfinite(_Value))
		return 0;
	return int(std::lround(Clamp01(fp64(_Value) / fp64(_Max)) * fp64(_Full)));
}

bool CWO_CharStatusBar::ArrowCountPos(int _TexW, int _TexH, int& _x, int& _y)
{
	// The count sits at a place of the 128 x 128 bow image: a texture without size
	// has no such place.
	if (_TexW <= 0 || _TexH <= 0)
		return false;
	// 73 and 135 are in texture pixels; dividing by the scale used for the bow image turns them
	// into screen pixels. A 256 x 256 texture has scale 2, which puts the count at (578, 434).
	_x = 542 + int(73.0f / (fp32(_TexW) / 128.0f));
	_y = 367 + int(135.0f / (fp32(_TexH) / 128.0f));
	return true;
}

// Steps the fade by at most one state per call and returns the alpha. State 0 is hidden, 1 fading
// in, 2 fully shown and 3 fading out; each fade takes half a second. The fades are not cut short:
// a target lost in state 1 is noticed in state 2, and one gained in state 3 waits for state 0, so
// the alpha never jumps.
fp32 CWO_CharStatusBar::TargetBarFade(CWO_Character_ClientData* _pCD, bool _bTarget, fp64 _Now)
{
	uint8& State = _pCD->m_TargetBarState;
	fp64& Start = _pCD->m_TargetBarTime;
	fp64 t = _Now - Start;
	switch (State)
	{
	case 0:
		if (!_bTarget)
			return 0.0f;
		State = 1;
		Start = _Now;
		return 0.0f;
	case 1:
	{
		// 0.2 seconds into the fade gives 0.4. The lower bound on the return covers a clock that
		// reads earlier than the start.
		const fp64 a = std::min(2.0 * t, 1.0);
		if (a >= 1.0)
		{
			State = 2;
			Start = _Now;
		}
		return fp32(std::max(a, 0.0));
	}
	case 2:
		if (!_bTarget)
		{
			State = 3;
			Start = _Now;
		}
		return 1.0f;
	default:
	{
		const fp64 a = 1.0 - Clamp01(2.0 * t);
		if (a <= 0.0)
			State = 0;
		return fp32(a);
	}
	}
}

// Works through the waiting GUI events, settles which panel is wanted, and returns its alpha.
// Wanted is found anew on each call, starting from the current mode, so the cause that closes a
// panel must still hold on the next frame for the fade to go on.
fp32 CWO_CharStatusBar::UpdatePanel(CWO_Character_ClientData* _pCD, fp64 _Now, CStr& _Announced)
{
	int32& Mode = _pCD->m_HudPanelMode;
	fp64& Time = _pCD->m_HudPanelTime;
	int Wanted = Mode;
	fp64 Expiry = -1.0;
	TList_Vector<CGuiEvent>& lEvents = _pCD->m_GuiEvents;
	// A weapon event shows its panel for half a second.
	auto IsOldWeaponEvent = [_Now](const CGuiEvent& _Ev) { return (_Ev.m_Event & 0x10000) && _Now - _Ev.m_Time > 0.5; };
	// The index moves on only where an event is kept; after a deletion the next event stands at
	// the same index.
	for (int i = 0; i < lEvents.Len();)
	{
		const CGuiEvent Ev = lEvents[i];
		if (Ev.m_Event == 0x20100)
		{
			// An expiry event carries the time at which it falls due, and the earliest one counts.
			// It has to be tested before the next branch, which would otherwise match it as well
			// and take 0x100 for a panel mode.
			if (Expiry < 0.0 || Ev.m_Time < Expiry)
				Expiry = Ev.m_Time;
			i++;
		}
		else if ((Ev.m_Event & 0xFFFF0000) == 0x20000)
		{
			// The low 16 bits are the wanted mode, so 0x20003 asks for mode 3. With several such
			// events the last in the list wins.
			Wanted = Ev.m_Event & 0xFFFF;
			lEvents.Del(i);
		}
		else if ((Ev.m_Event & ~0xFF) == 0x2000)
		{
			// The two low hex digits are power and level: 0x2023 announces GUI_DIVINE2_3. The
			// event is used up here, so the name is handed out by this one call. A power outside 1
			// to 4 is dropped without an icon.
			const int Power = (Ev.m_Event >> 4) & 0xF, Level = Ev.m_Event & 0xF;
			if (Power >= 1 && Power <= 4)
				_Announced = CStr("GUI_DIVINE%d_%d", Power, Level);
			lEvents.Del(i);
		}
		else if (Ev.m_Event & 0x10000)
		{
			// Half a second of the weapon panel, then none. The old event is kept, as the
			// expiry is, until the fade it starts has ended: dropped at once, the next
			// frame would want the weapon panel again and the fade would stop.
			if (IsOldWeaponEvent(Ev))
			{
				Wanted = PANEL_NONE;
				if (Mode == PANEL_NONE)
					lEvents.Del(i);
				else
					i++;
			}
			else
			{
				Wanted = PANEL_WEAPON_LAST;
				i++;
			}
		}
		else
			i++;
	}
	const bool bWeaponMode = Mode >= PANEL_WEAPON_FIRST && Mode <= PANEL_WEAPON_LAST;
	// Weapon modes do not heed the expiry; they end by the age of their event or by the limit
	// below.
	if (Expiry >= 0.0 && _Now >= Expiry && !bWeaponMode)
		Wanted = PANEL_NONE;
	if (Mode >= PANEL_WEAPON_BOW && Mode <= PANEL_WEAPON_LAST && _Now - Time > 3.0)
		Wanted = PANEL_NONE;

	if (Wanted == PANEL_NONE && Mode != PANEL_NONE)
	{
		// A negative start means that no fade is running, so the start is set once and kept for
		// the following frames. Mode stays as it is meanwhile, because Panel still needs to know
		// which panel to draw.
		if (_pCD->m_HudPanelFadeStart < 0.0)
			_pCD->m_HudPanelFadeStart = _Now;
		const fp64 a = 1.0 - Clamp01(2.0 * (_Now - _pCD->m_HudPanelFadeStart));
		if (a > 0.0)
			return fp32(a);
		// The fade has ended: the panel is gone, and so are the expiry and the old
		// weapon events it waited for.
		Mode = PANEL_NONE;
		Time = 0.0;
		_pCD->m_HudPanelFadeStart = -1.0;
		// Runs backwards so that deleting does not shift events still to be visited. Expiry events
		// go whether due or not, while weapon events younger than half a second stay.
		for (int i = lEvents.Len() - 1; i >= 0; i--)
			if (lEvents[i].m_Event == 0x20100 || IsOldWeaponEvent(lEvents[i]))
				lEvents.Del(i);
		return 0.0f;
	}
	if (Wanted != Mode)
	{
		// Changing from one panel to another has no fade: the new one shows at full alpha at once
		// and its time starts now.
		Mode = Wanted;
		Time = _Now;
	}
	// Reached when a panel is wanted, or none is open. A fade under way is dropped, so a panel at
	// alpha 0.6 that is wanted again goes straight back to 1.
	_pCD->m_HudPanelFadeStart = -1.0;
	return (Mode == PANEL_NONE) ? 0.0f : 1.0f;
}

// Draws the full campaign view. The use information is handed over first, so it still reaches the
// window, or closes it, during a cutscene and for a dead character, when nothing else is drawn.
void CWO_CharStatusBar::DrawCampaign(CWObject_Client* _pObj, CWorld_Client* _pWClient, CWO_HUDPainter& _P, fp64 _Now)
{
	CWO_Character_ClientData* pCD = StatusData(_pObj);
	if (!pCD)
		return;
	HandOverUseInformation(_pWClient, pCD);
	if (KeepPanelTimeInCutscene(_pObj, pCD, _Now))
		return;
	if (_pObj->m_ClientFlags & (CWObject_Character::CLIENTFLAGS_DEAD | CWObject_Character::CLIENTFLAGS_NOCLIP))
		return;
	if ((pCD->m_CharFlags & 0x200) && _P.HasFont())
		_P.Text(15, 457, "\xA7Z16God Mode", 0xff9999ff, -1.0f);
	CRPG_Object_Char* pRPG = pCD->GetRPGChar();
	if (!pRPG)
		return;
	InventoryIcons(_P, pRPG);
	TargetBar(_P, _pObj, pCD, _Now);
	PlayerBars(_P, pRPG, true);
	CStr Announced;
	// This has to come before Panel, which reads the mode it leaves in the client data.
	const fp32 Alpha = UpdatePanel(pCD, _Now, Announced);
	Panel(_P, pCD, pRPG, Alpha, Announced, false);
}

// Follows the campaign's order but leaves out the inventory icons and the mana bar and adds the
// score.
void CWO_CharStatusBar::DrawSurvival(CWObject_Client* _pObj, CWorld_Client* _pWClient, CWO_HUDPainter& _P, fp64 _Now)
{
	CWO_Character_ClientData* pCD = StatusData(_pObj);
	if (!pCD)
		return;
	HandOverUseInformation(_pWClient, pCD);
	if (KeepPanelTimeInCutscene(_pObj, pCD, _Now))
		return;
	if (_pObj->m_ClientFlags & (CWObject_Character::CLIENTFLAGS_DEAD | CWObject_Character::CLIENTFLAGS_NOCLIP))
		return;
	if ((pCD->m_CharFlags & 0x200) && _P.HasFont())
		_P.Text(15, 457, "\xA7Z16God Mode", 0xff9999ff, -1.0f);
	CRPG_Object_Char* pRPG = pCD->GetRPGChar();
	if (!pRPG)
		return;
	TargetBar(_P, _pObj, pCD, _Now);
	PlayerBars(_P, pRPG, false);
	CStr Announced;
	const fp32 Alpha = UpdatePanel(pCD, _Now, Announced);
	// The empty text drops the announced icon, though UpdatePanel has already taken its event off
	// the list.
	Panel(_P, pCD, pRPG, Alpha, CStr(), true);
	// The score panel, its bottom-right corner at (608, 448).
	if (_P.SelectTexture("GUI_HUD_PLAYER_SCORE"))
	{
		// The text starts at the panel's top-left corner, found from the texture's size: a 128 x
		// 64 image puts it at (480, 384).
		const int w = _P.GetTextureWidth(), h = _P.GetTextureHeight();
		BarRect(_P, 608 - w, 448 - h, 608 - w, 448 - h, 608, 448, BAR_COLOR);
		CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient);
		const int iGame = pCore ? pCore->m_iGameObj : 0;
		// The score is asked of the game object on each draw. Without a client core or a game
		// object it reads 0.
		const int Score = (iGame > 0)
			? int(_pWClient->ClientMessage_SendToObject(CWObject_Message(OBJMSG_GAME_GETSURVIVALSCORE), iGame)) : 0;
		if (_P.HasFont())
			_P.Text(608 - w, 448 - h, CStr("\xA7Z16\xA7LSURVIVAL_SCORE\xA7p0%d\xA7pq", Score).Str(), BAR_COLOR, -1.0f);
	}
}

// Draws both fighters' bars straight from their current values, without fades, panels or use
// information. Only noclip hides it, so unlike the other views it keeps drawing for a dead
// character and in cutscenes.
void CWO_CharStatusBar::DrawTwoPlayer(CWObject_Client* _pObj, CWorld_Client* _pWClient, CWO_HUDPainter& _P)
{
	CWO_Character_ClientData* pCD = StatusData(_pObj);
	if (!pCD || (_pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_NOCLIP))
		return;
	if (CRPG_Object_Char* pRPG = pCD->GetRPGChar())
	{
		Background(_P, "GUI_BAR_PLAYER1_BKG", 0, 0, BAR_COLOR);
		if (_P.SelectTexture("GUI_BAR_PLAYER1"))
		{
			const CRPG_Attrib H = pRPG->Health(), S = pRPG->Stamina();
			BarRect(_P, 0, 0, 49, 28, 49 + BarWidth(H.m_Value, H.m_Max, 185), 38, BAR_COLOR);
			BarRect(_P, 0, 0, 50, 39, 50 + BarWidth(S.m_Value, S.m_Max, 170), 49, BAR_COLOR);
		}
	}
	// The second player is whatever the character has as its target; without one, or without its
	// character data, only the left bars appear.
	CWObject_Client* pTarget = (pCD->m_iTarget != 0 && _pWClient) ? _pWClient->Object_Get(pCD->m_iTarget) : nullptr;
	CWO_Character_ClientData* pTCD = StatusData(pTarget);
	CRPG_Object_Char* pTRPG = pTCD ? pTCD->GetRPGChar() : nullptr;
	if (!pTRPG || !_P.SelectTexture("GUI_BAR_PLAYER2_BKG"))
		return;
	const int x0 = SCREEN_W - _P.GetTextureWidth();
	BarRect(_P, x0, 0, x0, 0, x0 + _P.GetTextureWidth(), _P.GetTextureHeight(), BAR_COLOR);
	if (!_P.SelectTexture("GUI_BAR_PLAYER2"))
		return;
	const CRPG_Attrib H = pTRPG->Health(), S = pTRPG->Stamina();
	const int wh = BarWidth(H.m_Value, H.m_Max, 185), ws = BarWidth(S.m_Value, S.m_Max, 170);
	// The right ends are fixed and the left ends move: health at half is 93 pixels, which puts the
	// left edge at x0 + 141, and full health puts it at x0 + 49.
	BarRect(_P, x0, 0, x0 + 234 - wh, 28, x0 + 283, 38, BAR_COLOR);
	BarRect(_P, x0, 0, x0 + 220 - ws, 39, x0 + 270, 49, BAR_COLOR);
}

// ---------------------------------------------------------------------------------
// The painter over the render core's 2D drawing
// ---------------------------------------------------------------------------------
namespace
{
// Passes the painter's calls on to the 2D renderer and adds the screen's clip rectangle. It is
// made on the stack for a single draw and holds plain pointers that it does not release. The font
// and the map data may be null; text and icons are then left out.
class CUtil2DPainter : public CWO_HUDPainter
{
	CRC_Util2D* m_pUtil;
	CRC_Font* m_pFont;
	CMapData* m_pMapData;
	CClipRect m_Clip;

public:
	CUtil2DPainter(CRC_Util2D* _pUtil, CRC_Font* _pFont, CMapData* _pMapData)
		: m_pUtil(_pUtil), m_pFont(_pFont), m_pMapData(_pMapData),
		  m_Clip(0, 0, CWO_CharStatusBar::SCREEN_W, CWO_CharStatusBar::SCREEN_H)
	{
	}
	bool SelectTexture(const char* _pName) override { return m_pUtil->SetTexture(_pName); }
	// An item's icon is a surface resource of the map data, not a texture ID: the
	// surface is looked up there and drawn with; an index that names no surface selects
	// nothing. The texture is cleared first so that no earlier texture stays on the icon.
	bool SelectSurface(int _iSurface) override
	{
		CXW_Surface* pSurf = (m_pMapData && _iSurface > 0) ? m_pMapData->GetResource_Surface(_iSurface) : nullptr;
		if (!pSurf)
			return false;
		m_pUtil->SetTexture(0);
		m_pUtil->SetSurface(pSurf, 0.0f, 0);
		return true;
	}
	int GetTextureWidth() override { return m_pUtil->GetTextureWidth(); }
	int GetTextureHeight() override { return m_pUtil->GetTextureHeight(); }
	void SetTextureScale(fp32 _sx, fp32 _sy) override { m_pUtil->SetTextureScale(_sx, _sy); }
	void SetTextureOrigin(int _x, int _y) override { m_pUtil->SetTextureOrigin(m_Clip, CPnt(_x, _y)); }
	void Rect(int _x0, int _y0, int _x1, int _y1, uint32 _Color) override
	{
		m_pUtil->Rect(m_Clip, CRct(_x0, _y0, _x1, _y1), CPixel32(_Color));
	}
	bool HasFont() override { return m_pFont != nullptr; }
	void Text(int _x, int _y, const char* _pText, uint32 _Color, fp32 _Size) override
	{
		if (m_pFont)
			m_pUtil->Text(m_Clip, m_pFont, _x, _y, _pText, CPixel32(_Color), _Size);
	}
	void TextBox(int _x, int _y, int _Width, int _Height, const char* _pText, uint32 _Color, uint32 _Shadow) override
	{
		if (m_pFont)
			m_pUtil->Text_Box(m_Clip, m_pFont, CStr(_pText), _x, _y, 0, CPixel32(_Color), CPixel32(_Shadow),
				CPixel32(_Shadow), _Width, _Height);
	}
	// The size argument is ignored: the width is the one the font itself reports, whatever size
	// the caller draws with.
	int GetTextWidth(const char* _pText, fp32) override { return m_pFont ? CRC_Util2D::GetWidth(m_pFont, _pText) : 0; }
	fp32 GetTime() override { return 0.0f; }
};

CMapData* HudMapData(CWorld_Client* _pWClient) { return _pWClient ? _pWClient->GetMapData() : nullptr; }

// Gives null when there is no client, no map data or no such font, and an index of 0 counts as not
// found. The bars are drawn all the same, since text is skipped without a font.
CRC_Font* HudFont(CWorld_Client* _pWClient)
{
	CMapData* pMapData = HudMapData(_pWClient);
	if (!pMapData)
		return nullptr;
	const int iFont = pMapData->GetResourceIndex_XFC("Quendal");
	return (iFont > 0) ? pMapData->GetResource_XFC(iFont) : nullptr;
}
} // namespace

void CWObject_Character::OnClientRenderStatusBar(CWObject_Client* _pObj, CWorld_Client* _pWClient, CRC_Util2D* _pUtil2D)
{
	if (!_pObj || !_pUtil2D)
		return;
	CUtil2DPainter Painter(_pUtil2D, HudFont(_pWClient), HudMapData(_pWClient));
	// The clock is read once here, so all fades and limits of one frame are measured against the
	// same moment.
	CWO_CharStatusBar::DrawCampaign(_pObj, _pWClient, Painter, MRTC_GetTime());
}

void CWObject_Character::OnClientRenderStatusBarTwoPlayer(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	CRC_Util2D* _pUtil2D)
{
	if (!_pObj || !_pUtil2D)
		return;
	CUtil2DPainter Painter(_pUtil2D, HudFont(_pWClient), HudMapData(_pWClient));
	// No time is passed, as nothing in the two-player view fades or runs out.
	CWO_CharStatusBar::DrawTwoPlayer(_pObj, _pWClient, Painter);
}

void CWObject_Character::OnClientRenderStatusBarSurvival(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	CRC_Util2D* _pUtil2D)
{
	if (!_pObj || !_pUtil2D)
		return;
	CUtil2DPainter Painter(_pUtil2D, HudFont(_pWClient), HudMapData(_pWClient));
	CWO_CharStatusBar::DrawSurvival(_pObj, _pWClient, Painter, MRTC_GetTime());
}
