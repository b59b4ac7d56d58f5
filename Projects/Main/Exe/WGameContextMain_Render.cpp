// What the game's context draws itself: the loading screen, the split-screen bars,
// the safe-area frame and the bad-data notice, in a virtual 640 x 480 screen (the
// loading screen in the front end's GUI resolution) scaled to the viewport.
#include "WGameContextMain.h"

#include "FrontEnd/WFrontEnd.h"
#include "MFile_DiskUtil.h"
#include "MRC_Util2D.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "WDataRes_MiscMedia.h"
#include "WData.h"
#include "Misc/MRegistry.h"

#include <cmath>

namespace
{
// Pushes the render context's attributes (and its viewport, when asked) for the
// length of a drawing and pops them on every way out.
class CRenderStateScope
{
	CRenderContext* m_pRC;
	bool m_bViewport;

public:
	CRenderStateScope(CRenderContext* _pRC, bool _bViewport) : m_pRC(_pRC), m_bViewport(_bViewport)
	{
		// The viewport is pushed first and popped last, so the two stacks unwind in reverse order.
		if (m_bViewport)
			m_pRC->Viewport_Push();
		m_pRC->Attrib_Push();
	}
	~CRenderStateScope()
	{
		m_pRC->Attrib_Pop();
		if (m_bViewport)
			m_pRC->Viewport_Pop();
	}
	// A copy would pop the same state a second time.
	CRenderStateScope(const CRenderStateScope&) = delete;
	CRenderStateScope& operator=(const CRenderStateScope&) = delete;
};

// Ends a 2D pass on every way out.
class CUtil2DScope
{
	CRC_Util2D& m_Util;

public:
	CUtil2DScope(CRC_Util2D& _Util, CRenderContext* _pRC, CRC_Viewport* _pVP, int _W, int _H) : m_Util(_Util)
	{
		m_Util.Begin(_pRC, _pVP, nullptr);
		const CRct View = _pVP->GetViewRect();
		// Drawing code can then use virtual units: on a 1280 x 960 viewport with 640 x 480 units
		// the scale is 2 by 2, and x 320 lands on pixel 640.
		m_Util.SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / fp32(_W), fp32(View.GetHeight()) / fp32(_H)));
	}
	~CUtil2DScope() { m_Util.End(); }
	CUtil2DScope(const CUtil2DScope&) = delete;
	CUtil2DScope& operator=(const CUtil2DScope&) = delete;
};

const CPixel32 GREY(0xFF888888u);
const CPixel32 BLACK(0xFF000000u);
} // namespace

// ---------------------------------------------------------------------------------
// Drawing primitives
// ---------------------------------------------------------------------------------
void CGameContextQuorvel::Draw_Rect(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Color)
{
	_pUtil->Rect(_Clip, _Rect, _Color);
}

void CGameContextQuorvel::Draw_Frame(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CPixel32 _Light,
	CPixel32 _Dark)
{
	_pUtil->Frame(_Clip, _Rect, _Light, _Dark, true);
}

bool CGameContextQuorvel::Draw_SetTexture(CRC_Util2D* _pUtil, const char* _pName)
{
	// No name is a valid request for untextured drawing and counts as success; false is left for a
	// name that SetTexture does not accept.
	if (!_pName || !*_pName)
	{
		_pUtil->SetTexture(0);
		return true;
	}
	return _pUtil->SetTexture(_pName);
}

void CGameContextQuorvel::Draw_Text(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text,
	int _x, int _y, int _Style, CPixel32 _Col1, CPixel32 _Col2, CPixel32 _Col3, int _Width, int _Height)
{
	_pUtil->Text_Box(_Clip, _pFont, _Text, _x, _y, _Style, _Col1, _Col2, _Col3, _Width, _Height);
}

CRC_Font* CGameContextQuorvel::GetFont()
{
	if (!m_spWData)
		return nullptr;
	// The cast yields null for a missing resource as well as for one of another type, and callers
	// then skip their text.
	CWRes_XFC* pRes = dynamic_cast<CWRes_XFC*>(m_spWData->GetResource(m_spWData->GetResourceIndex_2("XFC:QUENDAL", nullptr)));
	return pRes ? pRes->GetFont() : nullptr;
}

// Starts at 130 for 0 seconds, reaches 230 after about 0.39 seconds (4 t = pi / 2) and repeats
// about every 1.57 seconds.
int CGameContextQuorvel::LoadingPulse(fp64 _Seconds) { return int(std::lround(std::sin(4.0 * _Seconds) * 100.0 + 130.0)); }

void CGameContextQuorvel::Render_Overlay(CRenderContext* _pRC, CRC_Viewport* _pVP)
{
	(void)_pRC;
	(void)_pVP;
}

// ---------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------
void CGameContextQuorvel::Render(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP, int _Flags)
{
	CGameContext::Render(_pRC, _pScreenVP, _pViewVP, _Flags);
	// With a data-state mark the engine has drawn the notice in place of the game;
	// nothing is drawn over it.
	if (!_pRC || !_pViewVP || (CDiskUtil::GetCorrupt() & 3) != 0)
		return;

	if (m_LoadingTexture.Len())
	{
		// Declared before the 2D pass, so the pass ends first and the attributes and viewport are
		// restored after it.
		CRenderStateScope State(_pRC, true);
		_pRC->Viewport_Set(_pViewVP);
		_pRC->Attrib_Disable(0x806);
		_pRC->Attrib_RasterMode(0);
		CRC_Util2D Util;
		CUtil2DScope Pass(Util, _pRC, _pViewVP, 640, 480);
		Render_Loading(_pRC, &Util);
		// Drawn after the loading picture, which fills the whole area and would otherwise cover
		// the briefing menu.
		if (m_spFrontEnd)
			m_spFrontEnd->Render(_pRC);
	}

	if (m_bSafeArea)
	{
		// The frame belongs to the whole screen, not to one view, and falls back to the view only
		// without a screen viewport.
		CRC_Viewport* pVP = _pScreenVP ? _pScreenVP : _pViewVP;
		CRenderStateScope State(_pRC, true);
		_pRC->Viewport_Set(pVP);
		_pRC->Attrib_Disable(0x806);
		_pRC->Attrib_RasterMode(0);
		CRC_Util2D Util;
		CUtil2DScope Pass(Util, _pRC, pVP, 640, 480);
		Draw_SetTexture(&Util, nullptr);
		const CPixel32 White(0xFFFFFFFFu);
		// The margins are 7.5 percent on each side: 48 of 640 and 36 of 480, leaving a frame of
		// 544 x 408.
		Draw_Frame(&Util, CClipRect(0, 0, 640, 480), CRct(48, 36, 592, 444), White, White);
	}

	if (m_spWData)
		Render_Overlay(_pRC, _pScreenVP ? _pScreenVP : _pViewVP);
}

void CGameContextQuorvel::Render_Loading(CRenderContext* _pRC, CRC_Util2D* _pUtil)
{
	if (!_pRC || !_pUtil)
		return;
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC || !m_spFrontEnd)
		return;
	ExecuteConsoleLine("cg_dialog \"\"");

	// Sizes of zero or below count as unset. The GUI falls back to 640 x 480, and the picture to
	// the GUI's size, which makes the texture scale below 1.
	const int W = m_spFrontEnd->m_GUIWidth > 0 ? m_spFrontEnd->m_GUIWidth : 640;
	const int H = m_spFrontEnd->m_GUIHeight > 0 ? m_spFrontEnd->m_GUIHeight : 480;
	const int DW = m_spFrontEnd->m_LoadingWidth > 0 ? m_spFrontEnd->m_LoadingWidth : W;
	const int DH = m_spFrontEnd->m_LoadingHeight > 0 ? m_spFrontEnd->m_LoadingHeight : H;

	CRenderStateScope State(_pRC, false);
	_pRC->Attrib_RasterMode(0);
	if (CRC_Viewport* pVP = _pRC->Viewport_Get())
	{
		const CRct View = pVP->GetViewRect();
		// Replaces the 640 x 480 scale that Render set for this pass, since the positions below
		// are in GUI units.
		_pUtil->SetCoordinateScale(CVec2Dfp32(fp32(View.GetWidth()) / fp32(W), fp32(View.GetHeight()) / fp32(H)));
	}
	const CClipRect Clip(0, 0, W, H);

	// The picture.
	if (m_LoadingTexture.Len() == 0)
	{
		Draw_SetTexture(_pUtil, nullptr);
		Draw_Rect(_pUtil, Clip, CRct(0, 0, W, H), BLACK);
	}
	else
	{
		Draw_SetTexture(_pUtil, m_LoadingTexture.Str());
		// The scale is the picture's size over the GUI's: a 512-wide picture in a 1024-wide GUI
		// gives 0.5.
		_pUtil->SetTextureScale(fp32(DW) / fp32(W), fp32(DH) / fp32(H));
		_pUtil->SetTextureOrigin(Clip, CPnt(0, 0));
		Draw_Rect(_pUtil, Clip, CRct(0, 0, W, H), GREY);
	}
	if (CRenderContext* pRC = _pUtil->GetRC())
		pRC->Attrib_RasterMode(1);
	Draw_SetTexture(_pUtil, nullptr);

	CRC_Font* pFont = GetFont();
	// Without the font the picture still shows, just with no text.
	if (!pFont)
		return;

	const int Grey = LoadingPulse(ClockSeconds());
	// Multiplying by 0x010101 copies the level into the three colour bytes: 130 is 0x82 and gives
	// 0xFF828282. The level must stay within 0 to 255, or it would carry into the next byte.
	const CPixel32 Pulse(0xFF000000u + uint32(Grey) * 0x010101u);
	const bool bCampaign = m_spGameReg && m_spGameReg->GetValuei("GAMETYPE", 0) == GAMETYPE_CAMPAIGN;
	if (bCampaign)
	{
		// The texture's name doubles as the text key: "a01" leads to A01_NAME and A01_DESC.
		const CStr Upper = m_LoadingTexture.UpperCase();
		Draw_Text(_pUtil, Clip, pFont, CStr("\xA7Z50\xA7L") + Upper + "_NAME", 112, 200, 0x3A, GREY, GREY, BLACK, 800, 50);
		m_LevelDescription = CStr("\xA7Z35\xA7L") + Upper + "_DESC";
		// The description box runs from 480 to 650 and so ends where the loading line begins.
		Draw_Text(_pUtil, Clip, pFont, m_LevelDescription, 112, 480, 0x3A, GREY, GREY, BLACK, 800, 170);
		// Hold and pending together mean that Refresh has paused the loaded game behind the
		// briefing. A steady "done" line then takes the place of the pulsing one, and the return
		// keeps the two from overlapping.
		if (m_bLoadingHold && m_bBriefingPending && m_LoadingTexture != "DEFAULT")
		{
			Draw_Text(_pUtil, Clip, pFont, "\xA7Z32\xA7LSTD_DONELOADING\xA7", 0, 650, 0x3A, GREY, GREY, BLACK, W, 80);
			return;
		}
	}
	Draw_Text(_pUtil, Clip, pFont, "\xA7Z32\xA7LSTD_LOADING\xA7", 0, 650, 0x3A, Pulse, Pulse, Pulse, W, 80);
}

void CGameContextQuorvel::Render_SplitScreenOverlay(CRenderContext* _pRC, bool _bWidthSplit, bool _bHeightSplit)
{
	CRC_Viewport* pVP = _pRC ? _pRC->Viewport_Get() : nullptr;
	if (!pVP)
		return;
	CRC_Util2D Util;
	CUtil2DScope Pass(Util, _pRC, pVP, 640, 480);
	CRenderStateScope State(_pRC, false);
	_pRC->Attrib_ZCompare(8);
	_pRC->Attrib_Enable(2);
	_pRC->Attrib_RasterMode(1);
	Util.SetTextureScale(1.0f, 1.0f);
	const CClipRect Clip(0, 0, 640, 480);
	const CPixel32 Color(0xFF808080u);

	if (_bHeightSplit)
	{
		// The three pieces add up to the full width, 256 + 256 + 128 = 640. The bar covers y 224
		// to 256, centred on 240.
		static const int s_lWidths[3] = {256, 256, 128};
		int x = 0;
		for (int i = 0; i < 3; i++)
		{
			Draw_SetTexture(&Util, CStr("GUI_SPLITBAR02_%.2d", i + 1).Str());
			// The origin moves with the piece, so its texture begins at the piece's own corner and
			// not at the screen's.
			Util.SetTextureOrigin(Clip, CPnt(x, 224));
			Draw_Rect(&Util, Clip, CRct(x, 224, x + s_lWidths[i], 256), Color);
			x += s_lWidths[i];
		}
	}
	if (_bWidthSplit)
	{
		// Four pieces add up to the full height, 256 + 128 + 64 + 32 = 480, and x 304 to 336 is
		// centred on 320. Their textures continue the numbering, 04 to 07 after 01 to 03.
		static const int s_lHeights[4] = {256, 128, 64, 32};
		int y = 0;
		for (int i = 0; i < 4; i++)
		{
			Draw_SetTexture(&Util, CStr("GUI_SPLITBAR02_%.2d", i + 4).Str());
			Util.SetTextureOrigin(Clip, CPnt(304, y));
			Draw_Rect(&Util, Clip, CRct(304, y, 336, y + s_lHeights[i]), Color);
			y += s_lHeights[i];
		}
	}
}

void CGameContextQuorvel::Render_Corrupt(CRenderContext* _pRC, CRC_Viewport* _pScreenVP, CRC_Viewport* _pViewVP,
	int _Flags)
{
	(void)_pScreenVP;
	(void)_Flags;
	if (!m_spFrontEnd || !_pRC || !_pViewVP)
		return;
	CRenderStateScope State(_pRC, true);
	_pRC->Viewport_Set(_pViewVP);
	_pRC->Attrib_Disable(0x806);
	_pRC->Attrib_RasterMode(1);
	CRC_Util2D Util;
	CUtil2DScope Pass(Util, _pRC, _pViewVP, 640, 480);
	_pRC->Attrib_Disable(2);
	_pRC->Attrib_RasterMode(1);
	const CClipRect Clip(0, 0, 640, 480);
	Draw_SetTexture(&Util, nullptr);
	Util.SetTextureScale(1.0f, 1.0f);
	Util.SetTextureOrigin(Clip, CPnt(0, 180));
	// A black band 120 units high, centred on y 240 and about 88 percent opaque (0xE0 of 0xFF), so
	// the view shows through faintly.
	Draw_Rect(&Util, Clip, CRct(0, 180, 640, 300), CPixel32(0xE0000000u));

	CRC_Font* pFont = GetFont();
	if (!pFont)
		return;
	// Bit 2 takes precedence: with both marks set, the disc text is shown and not the application
	// text.
	const char* pText = (CDiskUtil::GetCorrupt() & 2) ? "\xA7Z22\xA7LSTD_BADGAMEDISC" : "\xA7Z22\xA7LSTD_BADAPP";
	// The text box spans the whole virtual screen and not just the band.
	Draw_Text(&Util, Clip, pFont, pText, 0, 0, 0x38, CPixel32(0x7FFFFFFFu), CPixel32(0u), CPixel32(0u), 640, 480);
}
