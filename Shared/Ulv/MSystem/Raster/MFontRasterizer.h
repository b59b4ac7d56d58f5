// The text rasteriser the system-font builder draws glyphs with: make a font from a
// face name and sizes, measure and draw one character into an 8-bit canvas the
// rasteriser owns (never the screen), and read the coverage back. Two forms:
// CFontRasterizer_Synthetic computes glyph boxes from the character code and the
// height (deterministic, for tests and tools without fonts), CFontRasterizer_FreeType
// renders the faces of a font folder through FreeType.
#ifndef MFONTRASTERIZER_H
#define MFONTRASTERIZER_H

#include "Mrtc.h"
#include "MRTC_Str.h"

#include <memory>
#include <vector>

class CFontRasterizer
{
public:
	// What a font is made from (the system-font definition's settings).
	struct CParams
	{
		int m_Height = 10;   // em height in pixels
		int m_Width = 0;     // average character width, 0 = the face's own
		int m_Weight = 400;
		bool m_bItalic = false;
		int m_CharSet = 0;
		bool m_bAntialias = false;
		int m_Pitch = 0;     // 0 default, 1 fixed, 2 variable
		CStr m_FaceName;
	};

	virtual ~CFontRasterizer() {}

	// Makes the font; false (with a log line) when the face cannot be had.
	virtual bool CreateFont(const CParams& _Params) = 0;
	// The extent of one character: pen advance and line height; false when the
	// character cannot be measured.
	virtual bool MeasureChar(wchar _Char, int& _Width, int& _Height) = 0;
	// Draws one character white on the canvas with its cell's top-left at (_x, _y).
	virtual void DrawChar(int _x, int _y, wchar _Char) = 0;

	// Fills (0, 0) - (_Right, _Bottom) black (the canvas grows to cover it).
	void FillBlack(int _Right, int _Bottom);
	// The canvas pixel as a colour whose low byte is the coverage (0 outside).
	uint32 GetPixel(int _x, int _y) const;

protected:
	int m_CanvasWidth = 0;
	int m_CanvasHeight = 0;
	std::vector<uint8> m_lCanvas;

	// Makes the canvas cover (0, 0) - (_Right, _Bottom), keeping what it holds.
	void Cover(int _Right, int _Bottom);
	// Coverage at a pixel (the larger of the old and new), clipped to the canvas.
	void Plot(int _x, int _y, uint8 _Coverage);
};

// Glyph boxes from the code: the extent is the "Width" setting or height / 2 + code
// mod 3 wide and the height high; the ink is the box from column 1 to width - 2 and
// from row height / 5 to height - 1 - height / 10, full coverage; a space has none.
class CFontRasterizer_Synthetic : public CFontRasterizer
{
	CParams m_Params;
	bool m_bCreated = false;

public:
	bool CreateFont(const CParams& _Params) override;
	bool MeasureChar(wchar _Char, int& _Width, int& _Height) override;
	void DrawChar(int _x, int _y, wchar _Char) override;
};

// A FreeType face from a font folder, chosen by the face name (letters compared
// without spaces or case, "Bold"/"Oblique"/"Italic" files by weight and slant);
// a name with no file falls back to "DejaVuSans.ttf" with a log line.
class CFontRasterizer_FreeType : public CFontRasterizer
{
	struct CState;
	std::unique_ptr<CState> m_pState;

public:
	// The folder of the faces (the environment key "ZDK_FONTFOLDER", else
	// /usr/share/fonts/truetype/dejavu).
	explicit CFontRasterizer_FreeType(const CStr& _Folder);
	~CFontRasterizer_FreeType();
	static CStr DefaultFolder();
	// The file a face name resolves to in _Folder, or "" when none does.
	static CStr FindFace(const CStr& _Folder, const CStr& _FaceName, int _Weight, bool _bItalic);

	bool CreateFont(const CParams& _Params) override;
	bool MeasureChar(wchar _Char, int& _Width, int& _Height) override;
	void DrawChar(int _x, int _y, wchar _Char) override;
};

#endif
