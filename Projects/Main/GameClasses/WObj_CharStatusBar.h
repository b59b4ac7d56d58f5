// The painter the character's status bars draw with, on a virtual screen of 640 x 480
// units: select a texture by name, set its scale and origin, draw a rectangle clipped
// to the screen in a colour (0xAARRGGBB), and draw text with the HUD font. The game
// draws through CRC_Util2D; tests draw on a recording painter.
#ifndef WOBJ_CHARSTATUSBAR_H
#define WOBJ_CHARSTATUSBAR_H

#include "WObj_Char.h"

class CWO_Character_ClientData;

class CWO_HUDPainter
{
public:
	virtual ~CWO_HUDPainter() {}
	// Selects the named texture (or an icon's surface); false, with nothing selected,
	// when it does not exist. Its size is then known (0 x 0 without one).
	virtual bool SelectTexture(const char* _pName) = 0;
	virtual bool SelectSurface(int _iSurface) = 0;
	virtual int GetTextureWidth() = 0;
	virtual int GetTextureHeight() = 0;
	virtual void SetTextureScale(fp32 _sx, fp32 _sy) = 0;
	virtual void SetTextureOrigin(int _x, int _y) = 0;
	// (_x0, _y0) - (_x1, _y1), clipped to the screen.
	virtual void Rect(int _x0, int _y0, int _x1, int _y1, uint32 _Color) = 0;
	// Text of the HUD font ("Quendal"): false / 0 without the font.
	virtual bool HasFont() = 0;
	virtual void Text(int _x, int _y, const char* _pText, uint32 _Color, fp32 _Size) = 0;
	// Boxed text (_Width x _Height) with a shadow colour.
	virtual void TextBox(int _x, int _y, int _Width, int _Height, const char* _pText, uint32 _Color, uint32 _Shadow) = 0;
	virtual int GetTextWidth(const char* _pText, fp32 _Size) = 0;
	// The 2D context's current time (seconds), for the anim graph's HUD time.
	virtual fp32 GetTime() = 0;
};

// The three status bars drawn with a painter at real time _Now (seconds of the
// performance counter). They advance the fade and panel states of the client data.
class CWO_CharStatusBar
{
public:
	enum
	{
		SCREEN_W = 640,
		SCREEN_H = 480,
		PANEL_NONE = 256,
		PANEL_DIVINE = 1024,
		PANEL_SPECIAL = 1280,
		PANEL_WEAPON_BOW = 1536,
		PANEL_WEAPON_FIRST = 1537,
		PANEL_WEAPON_LAST = 1540,
		OBJMSG_GAME_GETSURVIVALSCORE = 0x14A,
	};
	static void DrawCampaign(CWObject_Client* _pObj, CWorld_Client* _pWClient, CWO_HUDPainter& _P, fp64 _Now);
	static void DrawSurvival(CWObject_Client* _pObj, CWorld_Client* _pWClient, CWO_HUDPainter& _P, fp64 _Now);
	static void DrawTwoPlayer(CWObject_Client* _pObj, CWorld_Client* _pWClient, CWO_HUDPainter& _P);

	// The width of a bar of _Full units filled to _Value of _Max, rounded; 0 for a
	// maximum that is not above 0.
	static int BarWidth(fp32 _Value, fp32 _Max, int _Full);
	// The target bar's fade: state and alpha at _Now with _bTarget telling whether a
	// target is shown (a dead player shows none).
	static fp32 TargetBarFade(CWO_Character_ClientData* _pCD, bool _bTarget, fp64 _Now);
	// The panel mode after the GUI events at _Now, and its alpha (0..1).
	static fp32 UpdatePanel(CWO_Character_ClientData* _pCD, fp64 _Now, CStr& _Announced);
	// The arrow count's place on the bow texture of _TexW x _TexH: false when the
	// texture has no size (nothing is drawn then).
	static bool ArrowCountPos(int _TexW, int _TexH, int& _x, int& _y);
};

#endif
