// The glyph rasterisers of the system-font builder: the canvas, the synthetic glyph
// boxes and FreeType faces.
#include "Raster/MFontRasterizer.h"

#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

// ---------------------------------------------------------------------------------
// Canvas
// ---------------------------------------------------------------------------------
void CFontRasterizer::Cover(int _Right, int _Bottom)
{
	// The canvas only grows, and each axis grows on its own: a 10 x 20 canvas asked to cover (30,
	// 5) becomes 30 x 20. Pixels gained this way start at 0.
	if (_Right <= m_CanvasWidth && _Bottom <= m_CanvasHeight)
		return;
	const int w = std::max(m_CanvasWidth, _Right);
	const int h = std::max(m_CanvasHeight, _Bottom);
	std::vector<uint8> l(size_t(w) * size_t(h), 0);
	// Row y starts at y * m_CanvasWidth in the old buffer but at y * w in the new one, so rows are
	// moved one at a time; a single block copy would skew the picture.
	for (int y = 0; y < m_CanvasHeight; y++)
		std::copy_n(&m_lCanvas[size_t(y) * size_t(m_CanvasWidth)], m_CanvasWidth, &l[size_t(y) * size_t(w)]);
	m_lCanvas.swap(l);
	m_CanvasWidth = w;
	m_CanvasHeight = h;
}

void CFontRasterizer::FillBlack(int _Right, int _Bottom)
{
	_Right = std::max(_Right, 0);
	_Bottom = std::max(_Bottom, 0);
	// Cover has to come first: it may replace the buffer and change m_CanvasWidth, which is the
	// row stride of the fill below. Pixels outside the rectangle keep their coverage.
	Cover(_Right, _Bottom);
	for (int y = 0; y < _Bottom; y++)
		std::fill_n(&m_lCanvas[size_t(y) * size_t(m_CanvasWidth)], _Right, uint8(0));
}

uint32 CFontRasterizer::GetPixel(int _x, int _y) const
{
	if (_x < 0 || _y < 0 || _x >= m_CanvasWidth || _y >= m_CanvasHeight)
		return 0;
	const uint32 c = m_lCanvas[size_t(_y) * size_t(m_CanvasWidth) + size_t(_x)];
	// The coverage is repeated in the three low bytes, so 0x80 reads back as 0x00808080, a grey
	// with the top byte 0.
	return c | (c << 8) | (c << 16);
}

void CFontRasterizer::Plot(int _x, int _y, uint8 _Coverage)
{
	if (_x < 0 || _y < 0 || _x >= m_CanvasWidth || _y >= m_CanvasHeight)
		return;
	uint8& p = m_lCanvas[size_t(_y) * size_t(m_CanvasWidth) + size_t(_x)];
	// Taking the larger value lets overlapping glyphs share pixels: a faint edge drawn later
	// cannot thin out ink already there, and drawing a glyph twice changes nothing.
	p = std::max(p, _Coverage);
}

// ---------------------------------------------------------------------------------
// Synthetic glyph boxes
// ---------------------------------------------------------------------------------
bool CFontRasterizer_Synthetic::CreateFont(const CParams& _Params)
{
	m_Params = _Params;
	// The sign of the height is dropped and 0 becomes 1, so MeasureChar and DrawChar work with a
	// cell at least one pixel high.
	m_Params.m_Height = std::max(std::abs(_Params.m_Height), 1);
	m_bCreated = true;
	return true;
}

bool CFontRasterizer_Synthetic::MeasureChar(wchar _Char, int& _Width, int& _Height)
{
	if (!m_bCreated)
		return false;
	const int h = m_Params.m_Height;
	// With height 10 and no set width, 'A' (code 65) is 10 / 2 + 65 % 3 = 7 wide. The lower bound
	// matters at height 1, where a code divisible by 3 would otherwise give width 0.
	_Width = m_Params.m_Width > 0 ? m_Params.m_Width : std::max(h / 2 + int(uint16(_Char)) % 3, 1);
	_Height = h;
	return true;
}

void CFontRasterizer_Synthetic::DrawChar(int _x, int _y, wchar _Char)
{
	int w, h;
	if (_Char == ' ' || !MeasureChar(_Char, w, h))
		return;
	Cover(_x + w, _y + h);
	// Cells of 3 or more columns keep a blank column on each side (width 7 inks columns 1 to 5);
	// narrower ones are inked right across, since the margins would leave nothing.
	const int x0 = (w > 2) ? 1 : 0;
	const int x1 = (w > 2) ? w - 2 : w - 1;
	// Height 10 inks rows 2 to 8; height 1 still inks row 0.
	for (int y = h / 5; y <= h - 1 - h / 10; y++)
		for (int x = x0; x <= x1; x++)
			Plot(_x + x, _y + y, 255);
}

// ---------------------------------------------------------------------------------
// FreeType
// ---------------------------------------------------------------------------------
struct CFontRasterizer_FreeType::CState
{
	CStr m_Folder;
	FT_Library m_Library = nullptr;
	FT_Face m_Face = nullptr;
	bool m_bAntialias = false;
	// Advance that replaces the face's own in MeasureChar when above 0; CreateFont sets it for
	// fixed pitch only.
	int m_FixedWidth = 0;
	int m_Ascender = 0;
	int m_LineHeight = 0;

	~CState()
	{
		// The face goes before the library: FT_Done_FreeType also destroys the faces still open,
		// so the reverse order would release this one twice.
		if (m_Face)
			FT_Done_Face(m_Face);
		if (m_Library)
			FT_Done_FreeType(m_Library);
	}
};

CFontRasterizer_FreeType::CFontRasterizer_FreeType(const CStr& _Folder) : m_pState(new CState)
{
	m_pState->m_Folder = _Folder.Len() ? _Folder : DefaultFolder();
}

// Defined here because CState is complete only in this file, and the unique_ptr needs the complete
// type to delete it.
CFontRasterizer_FreeType::~CFontRasterizer_FreeType()
{
}

CStr CFontRasterizer_FreeType::DefaultFolder()
{
	ISystemServices* pSys = MSystem_GetServices();
	CRegistry* pEnv = pSys ? pSys->GetEnvironment() : nullptr;
	CStr Folder = pEnv ? pEnv->GetValue("ZDK_FONTFOLDER", CStr()) : CStr();
	if (!Folder.Len())
	{
		// The process environment is asked only when the engine's environment has no value; a
		// variable that is set but empty counts as unset.
		const char* pVar = std::getenv("ZDK_FONTFOLDER");
		Folder = (pVar && *pVar) ? CStr(pVar) : CStr("/usr/share/fonts/truetype/dejavu");
	}
	return Folder;
}

namespace
{
// Letters and digits only, lower case: "DejaVu Sans" and "DejaVuSans" compare equal.
std::string FoldName(const char* _pName)
{
	// Hyphens go as well, so the stem "DejaVuSans-BoldOblique" folds to "dejavusansboldoblique",
	// the form FindFace builds from name and style. A null name gives an empty string, and the
	// uint8 casts keep negative char values away from the character functions, which do not accept
	// them.
	std::string s;
	for (const char* p = _pName; p && *p; p++)
		if (std::isalnum(uint8(*p)))
			s += char(std::tolower(uint8(*p)));
	return s;
}
} // namespace

CStr CFontRasterizer_FreeType::FindFace(const CStr& _Folder, const CStr& _FaceName, int _Weight, bool _bItalic)
{
	namespace fs = std::filesystem;
	std::error_code Ec;
	if (!fs::is_directory(_Folder.Str(), Ec))
		return CStr();
	const std::string Base = FoldName(_FaceName.Str());
	const bool bBold = _Weight >= 600;
	// Wanted names in order of preference, ending with the plain name. A bold italic request with
	// neither combined file present therefore gets the plain face, not the bold one.
	std::vector<std::string> lWanted;
	if (bBold && _bItalic)
		lWanted = {Base + "boldoblique", Base + "bolditalic"};
	else if (bBold)
		lWanted = {Base + "bold"};
	else if (_bItalic)
		lWanted = {Base + "oblique", Base + "italic"};
	lWanted.push_back(Base);

	std::vector<std::pair<std::string, std::string>> lFiles; // folded stem, path
	for (const fs::directory_entry& e : fs::directory_iterator(_Folder.Str(), Ec))
	{
		const fs::path& p = e.path();
		std::string Ext = p.extension().string();
		std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](char c) { return char(std::tolower(uint8(c))); });
		if (Ext == ".ttf" || Ext == ".otf")
			lFiles.emplace_back(FoldName(p.stem().string().c_str()), p.string());
	}
	// Directory order is unspecified; sorting makes the choice repeatable. If two files fold to
	// the same name, the lower path wins, so a ".otf" comes before a ".ttf" of the same stem.
	std::sort(lFiles.begin(), lFiles.end());
	for (const std::string& w : lWanted)
		for (const auto& f : lFiles)
			if (f.first == w)
				return CStr(f.second.c_str());
	return CStr();
}

bool CFontRasterizer_FreeType::CreateFont(const CParams& _Params)
{
	CState& S = *m_pState;
	// The library is started by the first call and kept for later ones; after a failure the
	// pointer is null again, so the next call retries.
	if (!S.m_Library && FT_Init_FreeType(&S.m_Library))
	{
		S.m_Library = nullptr;
		LogToSystemLog("(CFontRasterizer_FreeType::CreateFont) FreeType could not be started.");
		return false;
	}
	// The old face is dropped before the search, so a failed call leaves no face: MeasureChar then
	// returns false and DrawChar draws nothing.
	if (S.m_Face)
	{
		FT_Done_Face(S.m_Face);
		S.m_Face = nullptr;
	}
	CStr File = FindFace(S.m_Folder, _Params.m_FaceName, _Params.m_Weight, _Params.m_bItalic);
	if (!File.Len())
	{
		File = FindFace(S.m_Folder, "DejaVu Sans", _Params.m_Weight, _Params.m_bItalic);
		LogToSystemLog(CStr("(CFontRasterizer_FreeType::CreateFont) No face '%s' in %s, using '%s'.",
			_Params.m_FaceName.Str(), S.m_Folder.Str(), File.Len() ? File.Str() : "nothing"));
		if (!File.Len())
			return false;
	}
	if (FT_New_Face(S.m_Library, File.Str(), 0, &S.m_Face))
	{
		S.m_Face = nullptr;
		LogToSystemLog(CStr("(CFontRasterizer_FreeType::CreateFont) Unable to read %s", File.Str()));
		return false;
	}
	const int Height = std::max(std::abs(_Params.m_Height), 1);
	FT_Set_Pixel_Sizes(S.m_Face, 0, FT_UInt(Height));
	if (_Params.m_bItalic && !(S.m_Face->style_flags & FT_STYLE_FLAG_ITALIC))
	{
		// No slanted file: shear the outlines.
		FT_Matrix Shear = {0x10000, 0x0366A, 0, 0x10000};
		// The matrix is in 16.16 fixed point: 0x366A / 0x10000 is about 0.21, so a point 10 pixels
		// above the baseline moves about 2 pixels right. The transform belongs to this face and
		// applies whenever a glyph is loaded.
		FT_Set_Transform(S.m_Face, &Shear, nullptr);
	}
	S.m_bAntialias = _Params.m_bAntialias;
	S.m_FixedWidth = (_Params.m_Pitch == 1) ? _Params.m_Width : 0;
	// Metrics are in 1/64 pixel and the descender is negative below the baseline: 640 and -192
	// give an ascender of 10 and a line height of 13.
	S.m_Ascender = int(S.m_Face->size->metrics.ascender >> 6);
	S.m_LineHeight = int((S.m_Face->size->metrics.ascender - S.m_Face->size->metrics.descender) >> 6);
	return true;
}

bool CFontRasterizer_FreeType::MeasureChar(wchar _Char, int& _Width, int& _Height)
{
	CState& S = *m_pState;
	if (!S.m_Face)
		return false;
	// A character the face lacks maps to glyph 0, the missing-glyph shape, so it is still measured
	// and drawn.
	const FT_UInt iGlyph = FT_Get_Char_Index(S.m_Face, FT_ULong(uint16(_Char)));
	if (FT_Load_Glyph(S.m_Face, iGlyph, FT_LOAD_DEFAULT))
		return false;
	// Adding 32 rounds to the nearest pixel: an advance of 360 (5.6 pixels) becomes 6, and 350
	// (5.5 less a little) becomes 5.
	_Width = S.m_FixedWidth > 0 ? S.m_FixedWidth : int((S.m_Face->glyph->advance.x + 32) >> 6);
	_Height = S.m_LineHeight;
	return true;
}

void CFontRasterizer_FreeType::DrawChar(int _x, int _y, wchar _Char)
{
	CState& S = *m_pState;
	if (!S.m_Face)
		return;
	const FT_UInt iGlyph = FT_Get_Char_Index(S.m_Face, FT_ULong(uint16(_Char)));
	const FT_Int32 Flags = FT_LOAD_RENDER | (S.m_bAntialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
	if (FT_Load_Glyph(S.m_Face, iGlyph, Flags))
		return;
	const FT_GlyphSlot g = S.m_Face->glyph;
	const FT_Bitmap& B = g->bitmap;
	const int x0 = _x + g->bitmap_left;
	// bitmap_top counts upwards from the baseline, which lies m_Ascender rows below the cell's
	// top: ascender 10 and top 8 put the first row at _y + 2.
	const int y0 = _y + S.m_Ascender - g->bitmap_top;
	// Ink may reach past the cell, so the canvas grows to the bitmap's extent. It cannot grow left
	// or up; Plot drops pixels at negative positions.
	Cover(std::max(x0 + int(B.width), 0), std::max(y0 + int(B.rows), 0));
	for (int r = 0; r < int(B.rows); r++)
	{
		const uint8* pRow = B.buffer + r * B.pitch;
		for (int c = 0; c < int(B.width); c++)
		{
			uint8 v;
			// Monochrome rows pack eight pixels to a byte, leftmost in the high bit: column 10 is
			// bit 0x20 of byte 1.
			if (B.pixel_mode == FT_PIXEL_MODE_MONO)
				v = (pRow[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
			else
				v = pRow[c];
			if (v)
				Plot(x0 + c, y0 + r, v);
		}
	}
}
