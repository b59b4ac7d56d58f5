// The simplest controls: CMWnd_Text (one text in the font "Quendal" with colours, a
// pulsing alpha and a size code), CMBitmap (a timed list of image slides with a
// cross-fade, carried by most controls as a second base), CMWnd_TextScroller (credits
// scrolling up over an image, then an exit script) and CMWnd_Divider (a filled
// rectangle). Texts, slides and scroller in MWnd_Text.cpp, MWnd_Bitmap.cpp and
// MWnd_TextScroller.cpp.
#ifndef MWND_TEXT_H
#define MWND_TEXT_H

#include "MWnd.h"

// Text style bits ("TEXT_STYLE"), passed unchanged to the 2D utility's text boxes.
enum
{
	WTEXT_CUTOUT = 0x1,
	WTEXT_SHADOW = 0x2,
	WTEXT_HIGHLIGHT = 0x4,
	WTEXT_CENTER = 0x8,
	WTEXT_CENTERY = 0x10,
	WTEXT_WORDWRAP = 0x20,
	WTEXT_RIGHT = 0x40,
};

// Image style bits ("IMAGE_STYLE" and the keys that set them).
enum
{
	WIMG_CENTERX = 0x1,
	WIMG_CENTERY = 0x2,
	WIMG_STRETCHX = 0x4,
	WIMG_STRETCHY = 0x8,
	WIMG_STRETCHFITX = 0x10,
	WIMG_STRETCHFITY = 0x20,
	WIMG_CLIP = 0x40,
	WIMG_STRETCH = 0x80,
};

// The name of the font the controls draw with, "Quendal" (one shared text, so a paint
// makes no string).
const CStr& MWnd_FontName();
// A float from a key, limited to +-1e9 (NaN as 0) so later conversions stay defined.
fp32 MWnd_KeyFloat(const CStr& _Value);
// The length of the markup code starting at _Pos of the text (0 when there is none).
int MWnd_GetSizeCodeLen(const CStr& _Text, int _Pos);
// The bits of the comma-separated text style words (unknown words skipped).
int MWnd_TextStyleFromWords(CStr _Words);
// An image name as "IMAGE" keys take it: localised (1023 16-bit characters), 8-bit,
// optionally trimmed.
CStr MWnd_LocalizeImageName(const CStr& _Name, bool _bTrim);

class CMWnd_Text : public CMWnd
{
	MRTC_DECLARE;

public:
	CStr m_Text;
	int32 m_TextStyle;
	uint32 m_TextColor;
	uint32 m_TextShadowColor;
	uint32 m_TextHighlightColor;
	int32 m_TextSize; // 0: no size code before the text
	fp32 m_TextPulse;
	int32 m_TextPulseSeed;
	fp32 m_TextAlpha;

	CMWnd_Text();

	virtual CStr GetText();
	virtual void SetText(CStr _Text);

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	// 15: the text into the buffer (_pData, p2 bytes, 16-bit when p1), cut to fit with
	// its terminator; 16: the text from p1 (16-bit when p2).
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void OnCommand(CStr _Command) override;

	// The text as drawn: a size code (when the size is not 0) and the text. Kept until
	// the text or the size changes, so a frame that changes nothing allocates nothing.
	const CStr& GetDrawText(int _ExtraSize = 0);

protected:
	CStr m_DrawText;
	CStr m_DrawSource;
	int32 m_DrawSize = -1;
};

// One slide: the image name and its end time (seconds since the show's start).
class CImageSlide
{
public:
	CStr m_Name;
	fp32 m_EndTime = 0.0f;
};

class CMBitmap
{
public:
	TList_Vector<CImageSlide> m_lSlides;
	int32 m_iCurrentSlide;
	fp32 m_Fade;
	fp32 m_SlideTime;
	fp64 m_StartTime;
	int32 m_ImageStyle;
	int32 m_FitMarginX, m_FitMarginY;
	int32 m_StretchWidth, m_StretchHeight;
	CRct m_SourceClip;
	CRct m_Region;
	bool m_bIsSurface;
	fp32 m_ImagePulse;
	int32 m_ImagePulseSeed;
	fp32 m_ImageAlpha;
	uint32 m_ImageColor;
	int32 m_RasterMode;

	CMBitmap();

	// The keys beginning with "IMAGE".
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value);
	void Init(const char* _pName, int _Style, int _FitMarginX, int _FitMarginY, int _StretchWidth, int _StretchHeight,
		CRct _SourceClip, bool _bIsSurface);
	// Draws the current slide (and the next one during a cross-fade) into the owner's
	// rectangle; _Rect gives only the width and height.
	void Paint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CMWnd* _pOwner, int _Offset, int _SurfaceArg);
	void PaintHighlighted(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Rect, CMWnd* _pOwner, int _Offset, int _SurfaceArg);
	// Message 21; 1 when handled.
	mint OnMessage(const CMWnd_Message* _pMsg);
	CStr GetCurrentImage();
	CStr GetNextImage();
	void UpdateSlides(fp64 _t);

protected:
	void AddSlide(const CStr& _Name, fp32 _Seconds);
	void DrawSlide(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CStr& _Name, int _SurfaceArg);
};

class CMWnd_TextScroller : public CMWnd_Text, public CMBitmap
{
	MRTC_DECLARE;

public:
	class CScrollLine
	{
	public:
		CStr m_Text;
		int32 m_Style = 0;
	};

	TList_Vector<CScrollLine> m_lLines;
	bool m_bAllowSkip;
	int32 m_LineHeight;
	fp32 m_ScrollOffset;
	fp32 m_HorizontalOffset;
	fp64 m_ScrollTime;
	fp64 m_PreDelay;
	fp64 m_PostDelay;
	CStr m_ExitScript;
	fp64 m_ScrollStart;
	fp64 m_Duration;
	int32 m_bVSyncWasOn;

	CMWnd_TextScroller();

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

	void UpdateScroll(fp64 _t);
	bool IsLineVisible(int _i);
	void PaintLine(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area, int _i);
	void RestoreVSync();

protected:
	void RunExitScript();
};

class CMWnd_Divider : public CMWnd
{
	MRTC_DECLARE;

public:
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
};

#endif
