// CMWnd painting: the tree drawn back to front with a clip per window, the focus frame,
// and the colour and text helpers the controls share.
#include "MWnd.h"

#include "MRC_Util2D.h"
#include "MRTC_System.h"
#include "Raster/MRenderContext.h"

#include <algorithm>
#include <cmath>

// Paints the window tree recursively: DoPaint narrows the parent's clip to the window, calls
// OnPaint or the view between a push and a pop of the render attributes, adds the focus frame, and
// then descends into the children. The scope object here pairs that push with one pop, even when a
// paint throws. The colour and text functions at the end keep no state of their own.
CMWnd_AttribScope::CMWnd_AttribScope(CRenderContext* _pRC) : m_pRC(_pRC)
{
	m_pRC->Attrib_Push();
}

CMWnd_AttribScope::~CMWnd_AttribScope()
{
	if (m_pRC)
		m_pRC->Attrib_Pop();
}

// Ends the scope early. Clearing the pointer keeps the destructor from popping a second time.
void CMWnd_AttribScope::Pop()
{
	if (m_pRC)
		m_pRC->Attrib_Pop();
	m_pRC = nullptr;
}

void CMWnd::OnPaint(CRC_Util2D*, const CClipRect&, const CRct&)
{
}

void CMWnd::DoPaint(CRC_Util2D* _pUtil, CClipRect _Clip)
{
	// Either flag hides the whole subtree, as the children are painted from this call.
	if (m_Status & (WSTATUS_DISABLED | WSTATUS_NOPAINT))
		return;
	if (!_Clip.Visible(m_Pos) && !(m_Style & WSTYLE_NOCLIPPING))
		return;

	const int32 w = std::max(0, m_Pos.GetWidth()), h = std::max(0, m_Pos.GetHeight());
	CClipRect Clip(CRct(0, 0, w, h), 0, 0);
	CClipRect Parent = _Clip;
	// The offsets add up on the way down: a parent offset of 100, 50 and a window at 10, 20 give
	// 110, 70.
	Parent.m_Ofs.x = MWnd_Sat(int64(Parent.m_Ofs.x) + m_Pos.x0);
	Parent.m_Ofs.y = MWnd_Sat(int64(Parent.m_Ofs.y) + m_Pos.y0);
	Clip += Parent;

	// -1 means that the window sets no fade of its own.
	if (m_FadeFactor != -1.0f)
		_pUtil->SetAlphaFade(m_FadeFactor);

	// With this flag the window draws nothing itself, but its children are still painted.
	if (!(m_Status & WSTATUS_NOOWNPAINT))
	{
		CRenderContext* pRC = _pUtil->GetRC();
		CMWnd_AttribScope Attribs1(pRC);
		pRC->Attrib_RasterMode(1);
		pRC->Attrib_Disable(6);
		CMWnd* pRoot = m_pWndRoot ? m_pWndRoot : this;
		if (!(m_Style & WSTYLE_NOCLIPPING))
		{
			const CRct Area = pRoot->m_ScreenRect;
			if (m_spView)
				m_spView->OnPaint(_pUtil, Clip, Area);
			else
				OnPaint(_pUtil, Clip, Area);
		}
		else
		{
			// Without clipping, the window's own limits give way to the root's size plus the
			// offset: a root of 640 by 480 and an offset of 100, 50 give 740 by 530. The children
			// inherit this wider clip.
			Clip.m_Clip = CRct(0, 0, MWnd_Sat(int64(pRoot->GetWidth()) + Clip.m_Ofs.x), MWnd_Sat(int64(pRoot->GetHeight()) + Clip.m_Ofs.y));
			const CRct Area = Clip.m_Clip;
			OnPaint(_pUtil, Clip, Area);
		}
		// Popped before the focus frame, which is therefore drawn with the caller's attributes.
		Attribs1.Pop();
		if ((m_Status & WSTATUS_FOCUS) && !(m_Style & WSTYLE_HIDDENFOCUS))
			PaintFocus(_pUtil, Clip, CRct(0, 0, w, h));
	}

	// By index from the back, re-reading the count: a paint may change the tree.
	for (int i = m_lspChildren.Len() - 1; i >= 0; i--)
	{
		if (i >= m_lspChildren.Len())
			continue;
		m_lspChildren[i]->DoPaint(_pUtil, Clip);
	}
}

void CMWnd::PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct&)
{
	// The alpha is added and not masked in, so the highlight colour must have a top byte of 0.
	const CPixel32 Color = (uint32(m_ColorAlpha) << 24) + m_Col_Highlight;
	_pUtil->Frame(_Clip, CRct(0, 0, GetWidth() - 1, GetHeight() - 1), Color, Color, true);
}

// The alpha swings and the colour stays: with amplitude 1 the wave runs from 1 to 255 and the
// alpha from 50 to 101. The seed shifts the phase, so items with different seeds do not pulse
// together. The top byte of _Color is dropped.
CPixel32 GetPulsingColor(fp32 _Amplitude, fp32 _Rate, int _Seed, bool _bDim, uint32 _Color)
{
	const fp64 t = MRTC_GetTime();
	const fp64 s = (std::sin(t * _Rate * 5.0 + fp64(_Seed) * 15.0) * 127.0 + 128.0) * _Amplitude;
	const uint32 Alpha = uint32(std::clamp(MWnd_TruncSat(s * 0.2 + 50.0), 0, 255));
	const uint32 d = _bDim ? 2 : 1;
	const uint32 r = std::min(255u, ((_Color >> 16) & 0xFF) / d);
	const uint32 g = std::min(255u, ((_Color >> 8) & 0xFF) / d);
	const uint32 b = std::min(255u, (_Color & 0xFF) / d);
	return CPixel32((Alpha << 24) | (r << 16) | (g << 8) | b);
}

// The values have a top byte of 0, and an unknown name gives grey.
uint32 ColorFromName(CStr _Name)
{
	if (_Name == "BLUE")
		return 0xB4C8FA;
	if (_Name == "YELLOW")
		return 0xF5D7BE;
	if (_Name == "RED")
		return 0xBE0000;
	if (_Name == "WHITE")
		return 0xDCDCDC;
	if (_Name == "BLACK")
		return 0x000000;
	return 0xAAAAAA;
}

void MWnd_DrawText(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int _x, int _y,
	int _Style, CPixel32 _Color, CPixel32 _HLColor, CPixel32 _ShadowColor, int _Width, int _Height)
{
	_pUtil->Text_Box(_Clip, _pFont, _Text, _x, _y, _Style, _Color, _HLColor, _ShadowColor, _Width, _Height);
}

// The same call for fractional positions.
void MWnd_DrawText(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, fp32 _x, fp32 _y,
	int _Style, CPixel32 _Color, CPixel32 _HLColor, CPixel32 _ShadowColor, int _Width, int _Height)
{
	_pUtil->Text_Box(_Clip, _pFont, _Text, _x, _y, _Style, _Color, _HLColor, _ShadowColor, _Width, _Height);
}
