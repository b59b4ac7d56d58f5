// CMBitmap: the image slide show of the controls, its keys, its timing and its paint.
#include "MWnd_Text.h"

#include "MRC_Util2D.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "Raster/MRenderContext.h"

#include <algorithm>

namespace
{
// Keeps a list of timed images for a control and draws the current one, blending into the next.
// AddSlide stores end times summed along one clock that runs from m_StartTime. Paint first lets
// UpdateSlides settle the index and m_Fade, then works out size, place and colour and draws one
// rectangle, plus a second over it while m_Fade differs from 1. PaintHighlighted reuses Paint with
// a borrowed tint. The style words and bits are two tables read with one index, so a new word
// needs its bit at the same place.
const char* const g_lImageStyleWords[] = {"IMG_CENTERX", "IMG_CENTERY", "IMG_STRETCHX", "IMG_STRETCHY",
	"IMG_STRETCHFITX", "IMG_STRETCHFITY", "IMG_STRETCH"};
const int32 g_lImageStyleBits[] = {WIMG_CENTERX, WIMG_CENTERY, WIMG_STRETCHX, WIMG_STRETCHY, WIMG_STRETCHFITX,
	WIMG_STRETCHFITY, WIMG_STRETCH};
// The position of a name is the mode number that IMAGE_RASTERMODE stores: ALPHABLEND is 1, the
// constructor's default, and ALPHAADD is 5. The null entry ends the list.
const char* g_lRasterModeNames[] = {"NONE", "ALPHABLEND", "LIGHTMAPBLEND", "MULTIPLY", "ADD", "ALPHAADD",
	"ALPHAMULTIPLY", "MULTIPLY2", "MULADD", "ONE_ALPHA", "ONE_INVALPHA", "DESTALPHABLEND", "NULL", nullptr};

// x, y, w, h as a rectangle (x1 and y1 raised to x0 and y0).
CRct KeyRect(const CStr& _Value)
{
	// Each call takes one number off the front of Rest, so the calls must stay in this order:
	// "10,20,30,40" becomes the corners 10,20 and 40,60.
	CStr Rest = _Value;
	const int32 x = MWnd_NextKeyCoord(Rest), y = MWnd_NextKeyCoord(Rest);
	const int32 w = MWnd_NextKeyCoord(Rest), h = MWnd_NextKeyCoord(Rest);
	return CRct(x, y, x + w, y + h);
}
} // namespace

CMBitmap::CMBitmap()
	: m_iCurrentSlide(0), m_Fade(1.0f), m_SlideTime(5.0f), m_StartTime(MRTC_GetTime()), m_ImageStyle(0),
	  m_FitMarginX(0), m_FitMarginY(0), m_StretchWidth(0), m_StretchHeight(0), m_bIsSurface(false),
	  m_ImagePulse(0.0f), m_ImagePulseSeed(0), m_ImageAlpha(1.0f), m_ImageColor(0x888888), m_RasterMode(1)
{
}

// End times add up: slides of 5 and 3 seconds end at 5 and 8, which lets UpdateSlides compare them
// with one running clock.
void CMBitmap::AddSlide(const CStr& _Name, fp32 _Seconds)
{
	CImageSlide Slide;
	Slide.m_Name = _Name;
	Slide.m_EndTime = _Seconds + (m_lSlides.Len() > 0 ? m_lSlides[m_lSlides.Len() - 1].m_EndTime : 0.0f);
	m_lSlides.Add(Slide);
}

void CMBitmap::EvaluateKey(CMWnd_Param*, CStr _Key, CStr _Value)
{
	if (_Key == "IMAGE")
	{
		CStr Rest = _Value;
		const CStr Name = MWnd_LocalizeImageName(Rest.GetStrSep(","), true);
		AddSlide(Name, MWnd_KeyFloat(Rest));
	}
	else if (_Key == "IMAGE_SLIDETIME")
		m_SlideTime = fp32(_Value.Val_int());
	else if (_Key == "IMAGE_ISSURFACE")
		m_bIsSurface = _Value.CompareNoCase("FALSE") != 0;
	else if (_Key == "IMAGE_PULSE")
		m_ImagePulse = MWnd_KeyFloat(_Value);
	else if (_Key == "IMAGE_PULSESEED")
		m_ImagePulseSeed = _Value.Val_int();
	else if (_Key == "IMAGE_ALPHA")
		m_ImageAlpha = MWnd_KeyFloat(_Value);
	else if (_Key == "IMAGE_COLOR")
		m_ImageColor = uint32(_Value.Val_int());
	else if (_Key == "IMAGE_STRETCHSIZE")
	{
		CStr Rest = _Value;
		m_StretchWidth = MWnd_NextKeyCoord(Rest);
		m_StretchHeight = MWnd_NextKeyCoord(Rest);
		m_ImageStyle |= WIMG_STRETCH;
	}
	else if (_Key == "IMAGE_SIZE")
	{
		CStr Rest = _Value;
		const int32 w = MWnd_NextKeyCoord(Rest), h = MWnd_NextKeyCoord(Rest);
		m_SourceClip = CRct(0, 0, w, h);
		m_ImageStyle |= WIMG_CLIP;
	}
	else if (_Key == "IMAGE_CLIP")
	{
		m_SourceClip = KeyRect(_Value);
		m_ImageStyle |= WIMG_CLIP;
	}
	else if (_Key == "IMAGE_RGN")
		m_Region = KeyRect(_Value);
	else if (_Key == "IMAGE_POS")
	{
		// A region of one pixel sets the place alone: Paint takes a size from m_Region when both
		// sides are above 1.
		CStr Rest = _Value;
		const int32 x = MWnd_NextKeyCoord(Rest), y = MWnd_NextKeyCoord(Rest);
		m_Region = CRct(x, y, x + 1, y + 1);
	}
	else if (_Key == "IMAGE_STYLE")
	{
		CStr Rest = _Value;
		while (Rest.Len() > 0)
		{
			CStr Word = Rest.GetStrSep(",");
			Word.Trim();
			int i = 0;
			const int n = int(sizeof(g_lImageStyleWords) / sizeof(g_lImageStyleWords[0]));
			while (i < n && Word != g_lImageStyleWords[i])
				i++;
			if (i < n)
				m_ImageStyle |= g_lImageStyleBits[i];
			else
				LogToSystemLog(CStr("(CMWnd_Edit::EvaluateKey) Unknown text-style: ") + Word);
		}
	}
	else if (_Key == "IMAGE_RASTERMODE")
		m_RasterMode = _Value.TranslateInt(g_lRasterModeNames);
}

void CMBitmap::Init(const char* _pName, int _Style, int _FitMarginX, int _FitMarginY, int _StretchWidth,
	int _StretchHeight, CRct _SourceClip, bool _bIsSurface)
{
	if (_pName)
	{
		CImageSlide Slide;
		Slide.m_Name = MWnd_LocalizeImageName(CStr(_pName), false);
		// An end time of 0 keeps this slide on show even if others follow, since UpdateSlides
		// moves on for end times above 0.
		Slide.m_EndTime = 0.0f;
		m_lSlides.Add(Slide);
	}
	m_ImageStyle = _Style;
	m_FitMarginX = _FitMarginX;
	m_FitMarginY = _FitMarginY;
	m_StretchWidth = _StretchWidth;
	m_StretchHeight = _StretchHeight;
	m_SourceClip = _SourceClip;
	m_bIsSurface = _bIsSurface;
	if (_StretchWidth || _StretchHeight)
		m_ImageStyle |= WIMG_STRETCH;
	if ((_SourceClip.x0 || _SourceClip.y0) && (_SourceClip.x1 || _SourceClip.y1))
		m_ImageStyle |= WIMG_CLIP;
}

CStr CMBitmap::GetCurrentImage()
{
	if (m_iCurrentSlide < 0 || m_iCurrentSlide >= m_lSlides.Len())
		return CStr();
	return m_lSlides[m_iCurrentSlide].m_Name;
}

CStr CMBitmap::GetNextImage()
{
	if (m_iCurrentSlide + 1 >= 0 && m_iCurrentSlide + 1 < m_lSlides.Len())
		return m_lSlides[m_iCurrentSlide + 1].m_Name;
	return GetCurrentImage();
}

void CMBitmap::UpdateSlides(fp64 _t)
{
	const int n = m_lSlides.Len();
	if (n == 0)
		return;
	if (m_iCurrentSlide < 0 || m_iCurrentSlide >= n)
		m_iCurrentSlide = 0;
	const int k = m_iCurrentSlide;
	const fp64 E = m_lSlides[k].m_EndTime;
	// The fade starts once the end time has passed and takes m_SlideTime seconds. With an end at 5
	// and a fade of 5 seconds, time 6 gives m_Fade 0.8, and time 10 gives 0 and moves to the next
	// slide. A fade time of 0 makes the quotient infinite, so the change is immediate.
	if (k + 1 < n && E > 0.0 && E < _t)
	{
		m_Fade = fp32(1.0 - (_t - E) / fp64(m_SlideTime));
		if (!(m_Fade > 0.0f))
		{
			m_iCurrentSlide = k + 1;
			m_Fade = 1.0f;
		}
	}
	else if (k + 1 < n)
		m_Fade = 1.0f;
	else if (E <= _t)
		m_Fade = 1.0f;
	else
	{
		m_iCurrentSlide = 0;
		m_StartTime = MRTC_GetTime();
	}
}

void CMBitmap::DrawSlide(CRC_Util2D* _pUtil, const CClipRect&, const CStr& _Name, int _SurfaceArg)
{
	if (m_bIsSurface)
		_pUtil->SetSurface(_Name.Str(), fp32(_SurfaceArg), 0);
	else
		_pUtil->SetTexture(_Name.Str());
}

void CMBitmap::Paint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CMWnd*, int _Offset, int _SurfaceArg)
{
	if (m_lSlides.Len() == 0)
		return;
	if ((m_ImageStyle & (WIMG_STRETCHX | WIMG_STRETCHY)) && !(m_ImageStyle & WIMG_STRETCH))
		m_ImageStyle &= ~(WIMG_STRETCHX | WIMG_STRETCHY);
	UpdateSlides(MRTC_GetTime() - m_StartTime);
	const CStr Name = GetCurrentImage();
	if (Name.Len() == 0)
		return;

	CRenderContext* pRC = _pUtil->GetRC();
	CMWnd_AttribScope Attribs1(pRC);
	pRC->Attrib_RasterMode(m_RasterMode);
	DrawSlide(_pUtil, _Clip, Name, _SurfaceArg);

	int32 SrcW = _pUtil->GetTextureWidth(), SrcH = _pUtil->GetTextureHeight();
	if (m_ImageStyle & WIMG_CLIP)
	{
		SrcW = m_SourceClip.GetWidth();
		SrcH = m_SourceClip.GetHeight();
	}
	// The size is picked in steps: control, then region, then stretch size or fit margins, and a
	// later step wins. Fitting measures from the control, so a width of 100 with a margin of 3
	// gives 94.
	int64 DstW = _Rect.GetWidth(), DstH = _Rect.GetHeight();
	if (m_Region.GetWidth() > 1 && m_Region.GetHeight() > 1)
	{
		DstW = m_Region.GetWidth();
		DstH = m_Region.GetHeight();
	}
	if (m_ImageStyle & (WIMG_STRETCH | WIMG_STRETCHX))
		DstW = m_StretchWidth;
	else if (m_ImageStyle & WIMG_STRETCHFITX)
		DstW = int64(_Rect.GetWidth()) - 2 * int64(m_FitMarginX);
	if (m_ImageStyle & (WIMG_STRETCH | WIMG_STRETCHY))
		DstH = m_StretchHeight;
	else if (m_ImageStyle & WIMG_STRETCHFITY)
		DstH = int64(_Rect.GetHeight()) - 2 * int64(m_FitMarginY);
	const int32 w = MWnd_Sat(DstW), h = MWnd_Sat(DstH);
	_pUtil->SetTextureScale(fp32(SrcW) / fp32(w), fp32(SrcH) / fp32(h));

	// Centring replaces the region's corner: a width of 40 in a control of 100 starts at 30. The
	// offset is added afterwards, so a pressed button's image still shifts by one pixel.
	int64 x = m_Region.x0, y = m_Region.y0;
	if (m_ImageStyle & WIMG_CENTERX)
		x = (int64(_Rect.GetWidth()) - w) / 2;
	if (m_ImageStyle & WIMG_CENTERY)
		y = (int64(_Rect.GetHeight()) - h) / 2;
	const int32 x0 = MWnd_Sat(x + _Offset), y0 = MWnd_Sat(y + _Offset);
	const CPnt TexOrigin(MWnd_Sat(-int64(m_SourceClip.x0)), MWnd_Sat(-int64(m_SourceClip.y0)));
	_pUtil->SetTextureOrigin(_Clip, TexOrigin);

	// Alpha goes in the top byte above the colour: 1.0 over 0x888888 gives 0xFF888888. The pulse
	// below takes effect just when the alpha differs from 1.
	uint32 Color = ((uint32(MWnd_TruncSat(fp64(m_ImageAlpha) * 255.0)) & 0xFF) << 24) + m_ImageColor;
	if (m_ImageAlpha != 1.0f && m_ImagePulse != 0.0f)
		Color = GetPulsingColor(m_ImageAlpha, m_ImagePulse, m_ImagePulseSeed, false, m_ImageColor);
	// Margins wider than the control make w or h negative; the far corner is then raised to the
	// start, which leaves an empty rectangle.
	const CRct Dest(x0, y0, std::max(x0, MWnd_Sat(int64(x0) + w)), std::max(y0, MWnd_Sat(int64(y0) + h)));
	_pUtil->Rect(_Clip, Dest, Color);
	_pUtil->SetTexture(0);
	Attribs1.Pop();

	// During a fade the next slide is drawn over the current one with the scale and place of the
	// first pass. Its alpha comes from 1 - m_Fade, so it grows as m_Fade falls.
	if (m_Fade != 1.0f)
	{
		CMWnd_AttribScope Attribs2(pRC);
		pRC->Attrib_RasterMode(m_RasterMode);
		DrawSlide(_pUtil, _Clip, GetNextImage(), _SurfaceArg);
		_pUtil->SetTextureScale(fp32(SrcW) / fp32(w), fp32(SrcH) / fp32(h));
		_pUtil->SetTextureOrigin(_Clip, TexOrigin);
		const uint32 r = std::min(255u, (m_ImageColor >> 16) & 0xFF), g = std::min(255u, (m_ImageColor >> 8) & 0xFF),
					 b = std::min(255u, m_ImageColor & 0xFF);
		const uint32 a = uint32(std::clamp(MWnd_TruncSat((1.0 - fp64(m_Fade)) * 255.0), 0, 255));
		_pUtil->Rect(_Clip, Dest, CPixel32((a << 24) | (r << 16) | (g << 8) | b));
		_pUtil->SetTexture(0);
		Attribs2.Pop();
	}
}

void CMBitmap::PaintHighlighted(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CMWnd* _pOwner,
	int _Offset, int _SurfaceArg)
{
	const fp64 t = MRTC_GetTime();
	// The grey level swings between 55 and 255, repeating about once a second; v * 0x010101 copies
	// it to red, green and blue.
	const uint32 v = uint32(std::clamp(MWnd_TruncSat(std::sin(t * 6.0) * 100.0 + 155.0), 0, 255));
	CPixel32 Color(0xFF000000u + v * 0x010101u);
	if (_pUtil->GetAlphaFade() != -1.0f)
		Color = Color * _pUtil->GetAlphaFade();
	// Paint reads its tint from the member, so the pulse colour is put there for one call and the
	// own colour is set back.
	const uint32 Saved = m_ImageColor;
	m_ImageColor = Color;
	Paint(_pUtil, _Clip, _Rect, _pOwner, _Offset, _SurfaceArg);
	m_ImageColor = Saved;
}

mint CMBitmap::OnMessage(const CMWnd_Message* _pMsg)
{
	// The text is "name,seconds". A second parameter of 0 replaces the list, another value
	// appends. Clearing comes before AddSlide, whose end time builds on the last slide in the
	// list.
	if (_pMsg->m_Msg != WMSG_IMAGESLIDES)
		return 0;
	CStr Rest(_pMsg->m_Param1 ? reinterpret_cast<const char*>(_pMsg->m_Param1) : "");
	const CStr Name = MWnd_LocalizeImageName(Rest.GetStrSep(","), true);
	const int32 Seconds = Rest.Val_int();
	if (_pMsg->m_Param2 == 0)
	{
		m_lSlides.Clear();
		// The show starts again at the new list's first slide.
		m_iCurrentSlide = 0;
	}
	AddSlide(Name, fp32(Seconds));
	return 1;
}
