// Building a font: from a font script that places the glyphs of a ready texture, or by
// rasterising a system font into a new 8-bit alpha texture.
#include "Raster/MRC_Font.h"

#include "Raster/MFontRasterizer.h"
#include "Raster/MImage.h"
#include "Raster/MTextureContainer_Plain.h"

#include "MDA_KeyContainer.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Borrowed, not owned: whoever sets it must keep the object alive until it is set back to null.
// ReadFromScriptWin32 looks at it on each call and makes a rasteriser of its own only when it is
// null.
CFontRasterizer* g_pRasterizerOverride = nullptr;

// One argument of a font-script line: the text up to the next ",".
CStr NextArg(CStr& _Args)
{
	// Taking the argument also removes it from _Args, so repeated calls walk along the line.
	// Callers read each value in a statement of its own, since the order in which C++ evaluates
	// the arguments of one call is not fixed.
	CStr a = _Args.GetStrSep(",");
	a.Trim();
	return a;
}
int NextInt(CStr& _Args) { return NextArg(_Args).Val_int(); }
fp32 NextFloat(CStr& _Args) { return fp32(NextArg(_Args).Val_fp8()); }

// A width or offset the script's factors made, as a whole number of pixels: beyond
// what any texture could hold it stops at +-2^24 (a cell that wide then fails to fit,
// with the usual error), so no factor can overflow the conversion. NaN gives 0.
int PixelsFrom(fp32 _Value)
{
	constexpr fp32 Limit = fp32(1 << 24);
	// NaN is the one value that differs from itself. It has to be caught here because the clamp
	// would pass it through, and converting it to int is undefined.
	if (!(_Value == _Value))
		return 0;
	return int(std::clamp(_Value, -Limit, Limit));
}

// Names are compared without regard to case, and an unlisted name gives 0, the same value as
// "Western".
int CharSetValue(const CStr& _Name)
{
	static const struct
	{
		const char* m_pName;
		int m_Value;
	} s_lSets[] = {{"Dos", 255}, {"Arabic", 178}, {"Baltic", 186}, {"Eastern Europe", 238}, {"Russian", 204},
		{"Greek", 161}, {"Hewbrew", 0}, {"Thai", 222}, {"Turkish", 162}, {"Western", 0}, {"Vietnamese", 163}};
	for (const auto& s : s_lSets)
		if (_Name.CompareNoCase(s.m_pName) == 0)
			return s.m_Value;
	return 0;
}

// The texture-coordinate pass of a font script: pixel positions become coordinates.
void PixelsToCoordinates(TList_Vector<CRC_FontChar>& _lChars, CTextureContainer* _pTC)
{
	for (int i = 0; i < _lChars.Len(); i++)
	{
		CRC_FontChar& c = _lChars[i];
		// In a script font the list index is the character code. It is set before the texture
		// test, so entries without a glyph get their code too and the hash can be built over the
		// whole list.
		c.m_Char = uint16(i);
		if (c.m_iTexture < 0)
			continue;
		CImage Desc;
		int nMipmaps = 0;
		_pTC->GetTextureDesc(c.m_iTexture, &Desc, nMipmaps);
		// A reported size of 0 counts as 1, which keeps the divisions below defined.
		const fp32 W = fp32(std::max(Desc.GetWidth(), 1));
		const fp32 H = fp32(std::max(Desc.GetHeight(), 1));
		const fp32 x = c.m_LeftU, y = c.m_TopV;
		c.m_LeftU = x / W;
		c.m_TopV = y / H;
		// A glyph 16 pixels wide at x = 64 in a texture 256 wide runs from 64 / 256 = 0.25 to 0.25
		// + 16 / 256 = 0.3125.
		c.m_RightU = x / W + c.m_Width / W;
		c.m_BottomV = y / H + c.m_Height / H;
	}
}
} // namespace

void CRC_Font::SetRasterizerOverride(CFontRasterizer* _pRasterizer)
{
	g_pRasterizerOverride = _pRasterizer;
}

// ---------------------------------------------------------------------------------
// Font scripts
// ---------------------------------------------------------------------------------
void CRC_Font::ReadFromScript(const CStr& _Path)
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	if (!spTC)
		ThrowMemError("ReadFromScript");
	m_spTC = spTC.Get();
	m_lChars.Clear();
	// One entry for each code 0-255. A new entry has texture -1, so a code the script never places
	// stays without a glyph.
	m_lChars.SetLen(256);

	// Running state of the script: ROW copies whatever WIDTH, HEIGHT, SPACING and the texture
	// commands last set, so those lines must come before the rows they are meant for.
	int Width = 0, Height = 0, Advance = 0, iTexture = -1;
	const CStr BasePath = _Path.GetPath();
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(_Path, FILEMODE_READ);

	auto AddedTexture = [&](int _iLocal) {
		if (_iLocal > 0)
			ThrowError("ReadFromScript", "Sorry, but fonts can only have a sole texture nowdays.");
		iTexture = _iLocal;
	};

	while (!spFile->EndOfFile())
	{
		CStr Line = spFile->Readln();
		Line.Trim();
		// Two backslashes start a comment anywhere in a line, while ";" does so only as the first
		// character. TEXTURE lines can therefore use ";" between their keys.
		const int iComment = Line.Find("\\\\");
		if (iComment >= 0)
			Line = Line.Left(iComment);
		if (!Line.Len() || Line.Str()[0] == ';')
			continue;
		CStr Cmd = Line.GetStrSep(",");
		// Only the command is made upper case. The arguments keep their case, which matters for
		// texture names and paths.
		Cmd.MakeUpperCase();
		Cmd.Trim();
		CStr Args = Line;

		if (Cmd == "WIDTH")
			Width = NextInt(Args);
		else if (Cmd == "HEIGHT")
			Height = NextInt(Args);
		else if (Cmd == "SPACING")
			Advance = NextInt(Args);
		else if (Cmd == "TEXTURENR")
		{
			const int n = NextInt(Args);
			// The texture must already be in the container, so the line that adds it has to come
			// before TEXTURENR.
			if (n < 0 || n >= spTC->GetNumTextures())
				ThrowError("ReadFromScript", CStr("Invalid texture nr. (%d)", n).Str());
			iTexture = n;
		}
		else if (Cmd == "TEXTURENAME")
			m_TextureName = Args;
		else if (Cmd == "ROW")
		{
			const int x = NextInt(Args);
			const int y = NextInt(Args);
			const fp32 Step = NextFloat(Args);
			const int First = NextInt(Args);
			const int Count = NextInt(Args);
			for (int i = 0; i < Count; i++)
			{
				// ROW is the only command that gives a character its texture; CHARPOS, CHARSIZE
				// and the CHARTAB commands just adjust an entry. They belong after the ROW that
				// covers the character, as a later ROW overwrites position, size and advance.
				CRC_FontChar& c = m_lChars[First + i];
				c.m_OffsetX = 0;
				c.m_OffsetY = 0;
				// Step may be fractional and is independent of WIDTH: with x = 10 and Step = 16.5
				// the third glyph (i = 2) starts at 43.
				c.m_LeftU = fp32(x) + fp32(i) * Step;
				c.m_TopV = fp32(y);
				c.m_Width = fp32(Width);
				c.m_Height = fp32(Height);
				c.m_iTexture = int16(iTexture);
				c.m_Advance = int16(Advance);
			}
		}
		else if (Cmd == "CHARPOS")
		{
			const int i = NextInt(Args);
			const int x = NextInt(Args);
			const int y = NextInt(Args);
			CRC_FontChar& c = m_lChars[i];
			// A negative coordinate leaves that axis as it was, so one axis can be moved alone.
			if (x >= 0)
				c.m_LeftU = fp32(x);
			if (y >= 0)
				c.m_TopV = fp32(y);
		}
		else if (Cmd == "CHARSIZE")
		{
			const int i = NextInt(Args);
			CRC_FontChar& c = m_lChars[i];
			c.m_Width = fp32(NextInt(Args));
			c.m_Height = fp32(NextInt(Args));
			c.m_Advance = int16(NextInt(Args));
		}
		else if (Cmd == "CHARTAB_X" || Cmd == "CHARTAB_WIDTH" || Cmd == "CHARTAB_SPACING")
		{
			const int First = NextInt(Args);
			const int Count = NextInt(Args);
			for (int i = 0; i < Count; i++)
			{
				CRC_FontChar& c = m_lChars[First + i];
				// Each character takes the next value on the line, so the values must stand in
				// character order after First and Count.
				const int v = NextInt(Args);
				if (Cmd == "CHARTAB_X")
					c.m_LeftU = fp32(v);
				else if (Cmd == "CHARTAB_WIDTH")
					c.m_Width = fp32(v);
				else
					c.m_Advance = int16(v);
			}
		}
		else if (Cmd == "$")
			AddedTexture(spTC->AddFromScriptLine(Args, BasePath));
		else if (Cmd == "TEXTURE")
		{
			TPtr<CKeyContainer> spKeys = new CKeyContainer;
			CStr Rest = Args;
			// Reads "key=value" pairs separated by ";". Each pass cuts one pair off Rest, and a
			// pair with an empty key is dropped.
			while (Rest.Len())
			{
				CStr Key = Rest.GetStrSep("=");
				CStr Value = Rest.GetStrSep(";");
				Key.Trim();
				Value.Trim();
				if (Key.Len())
					spKeys->AddKey(Key, Value);
			}
			AddedTexture(spTC->AddFromKeys(spKeys, BasePath));
		}
		else if (Cmd == "ORGSIZE")
		{
			// Every width and scale divides by it: it must be a finite size above 0, as
			// "Size" must be for system fonts.
			const fp32 Size = NextFloat(Args);
			// The negated comparison also rejects NaN, for which every ordered comparison is
			// false.
			if (!(Size > 0.0f) || !std::isfinite(Size))
				ThrowError("ReadFromScript", CStr("Invalid ORGSIZE %f", Size).Str());
			m_OriginalSize = Size;
		}
		else
			ThrowError("ReadFromScript", CStr("Invalid command: '%s'", Cmd.Str()).Str());
	}
	spFile->Close();

	// Runs only after the last line, since any line may still change a position or size in pixels.
	// The hash comes after it because this pass fills in the codes the hash is built from.
	PixelsToCoordinates(m_lChars, spTC);
	UpdateCharHash();
}

// ---------------------------------------------------------------------------------
// System fonts
// ---------------------------------------------------------------------------------
bool CRC_Font::PlaceCells(const std::vector<int>& _lWidths, int _CellHeight, int& _TexWidth, int& _TexHeight,
	std::vector<CPnt>& _lPositions)
{
	// Rows from x = 1, each cell taking its width + 2; a cell that would pass the
	// texture's width starts the next row. The texture is 256 wide unless the rows are
	// higher than that or a cell is wider, then it doubles until both fit.
	int WidestCell = 0;
	for (int w : _lWidths)
		WidestCell = std::max(WidestCell, w);
	// Must break rows by the same rule as the placing loop below, or cells would land outside the
	// computed height. With cells 20 wide in a texture 256 wide, x grows by 22 and the twelfth
	// cell (243 + 22 = 265) starts a new row.
	auto CountRows = [&](int _TexWidth) {
		int Rows = 1, x = 1;
		for (int w : _lWidths)
		{
			if (x + w + 2 > _TexWidth)
			{
				Rows++;
				x = 1;
			}
			x += w + 2;
		}
		return Rows;
	};
	const int64 RowHeight = int64(_CellHeight) + 2;
	int TexWidth = 256;
	int64 v = RowHeight * CountRows(TexWidth);
	// The widest cell needs its width + 3: it starts at x = 1 and takes 2 pixels of spacing. For
	// example, 100 cells of 20x30 make 10 rows of 32 = 320 here, too high; at 512 they make 5 rows
	// = 160, and the height becomes 256.
	if (v > 256 || WidestCell + 3 > 256)
	{
		TexWidth = 512;
		v = RowHeight * CountRows(TexWidth);
		// Doubling the width also lowers the row count, so v is counted again each time. On
		// failure the output arguments have not been touched.
		while (TexWidth < v || TexWidth < WidestCell + 3)
		{
			if (TexWidth >= 4096)
				return false;
			TexWidth *= 2;
			v = RowHeight * CountRows(TexWidth);
		}
	}
	int TexHeight = 1;
	while (TexHeight < v)
		TexHeight *= 2;

	_lPositions.resize(_lWidths.size());
	int x = 1, y = 1;
	for (size_t i = 0; i < _lWidths.size(); i++)
	{
		// The width chosen above holds the widest cell from x = 1, so a cell that starts a row
		// always fits in it.
		if (_lWidths[i] + x + 2 > TexWidth)
		{
			y += _CellHeight + 2;
			x = 1;
		}
		_lPositions[i] = CPnt(x, y);
		x += _lWidths[i] + 2;
	}
	_TexWidth = TexWidth;
	_TexHeight = TexHeight;
	return true;
}

// Collects the character codes, measures them all, places the cells, then draws each glyph a
// second time into the texture. Two passes are needed because the texture size and the common ink
// rows depend on every character.
void CRC_Font::ReadFromScriptWin32(const CStr& _Path)
{
	TPtr<CRegistry_Dynamic> spReg = new CRegistry_Dynamic;
	if (!spReg)
		ThrowMemError("ReadFromScriptWin32");
	spReg->ReadRegistryDir("Settings", _Path);
	const CRegistry* pSet = spReg->FindChild("Settings");
	// Without a "Settings" directory the font is left as it was, with no error.
	if (!pSet)
		return;

	const CStr OutputName = pSet->GetValue("OutputTextureName", CStr("FontTexture"));
	const CStr CharSet = pSet->GetValue("CharSet", CStr("Western"));
	const CStr FaceName = pSet->GetValue("FontName", CStr("Times Roman"));
	const int Height = pSet->GetValuei("Height", 10);
	const int Width = pSet->GetValuei("Width", 0);
	const int Weight = pSet->GetValuei("Weight", 400);
	const bool bAntialias = pSet->GetValuei("Antialias", 0) != 0;
	const bool bItalic = pSet->GetValuei("Italic", 0) != 0;
	const bool bOutline = pSet->GetValuei("Outline", 0) != 0;
	const fp32 CharSpace = pSet->GetValuef("CharSpace", 1.0f);
	const fp32 CharSpaceAdd = pSet->GetValuef("CharSpaceAdd", 0.0f);
	const CStr PitchText = pSet->GetValue("Pitch", CStr("Default"));
	const CStr WriteImage = pSet->GetValue("WriteImage", CStr());
	const fp32 OffsetY = pSet->GetValuef("OffsetY", 0.0f);
	const CStr Chars = pSet->GetValue("Chars", CStr());
	const CStr StringTable = pSet->GetValue("ScanAndAddCharsFromStringtable", CStr());
	const fp32 SizeDiv = pSet->GetValuef("Size", 1.0f);

	// A "Pitch" that is none of the three words is read as a cell width in pixels: "24" leaves
	// Pitch at 1 and sets FixedCellWidth to 24.
	int Pitch = 1, FixedCellWidth = 0;
	if (PitchText.CompareNoCase("Default") == 0)
		Pitch = 0;
	else if (PitchText.CompareNoCase("Fixed") == 0)
		Pitch = 1;
	else if (PitchText.CompareNoCase("Variable") == 0)
		Pitch = 2;
	else
		FixedCellWidth = PitchText.Val_int();

	// No cell can be larger than the largest texture: refused before anything is drawn,
	// so a definition cannot make the rasteriser's canvas huge.
	if (std::abs(int64(Height)) > 4096 || std::abs(int64(Width)) > 4096 || FixedCellWidth > 4096)
		ThrowError("ReadFromScriptWin32", "Font does not fit on a 4096x4096 texture.");
	if (!(SizeDiv > 0.0f))
		ThrowError("ReadFromScriptWin32", CStr("Invalid Size %f", SizeDiv).Str());

	// The characters: space to "?", then "Chars", then the string table's new ones.
	std::vector<wchar> lCodes;
	for (int c = 32; c < 64; c++)
		lCodes.push_back(wchar(c));
	{
		// Characters from "Chars" are added as they come, repeats included; only those from the
		// string table are checked against the list.
		const CStr w = Chars.Unicode();
		for (int i = 0; i < w.Len(); i++)
			lCodes.push_back(w.StrW()[i]);
	}
	if (StringTable.Len())
	{
		TPtr<CRegistry_Dynamic> spTable = new CRegistry_Dynamic;
		if (!spTable)
			ThrowMemError("ReadFromScriptWin32");
		spTable->XRG_Read(StringTable);
		if (spTable->GetNumChildren())
		{
			// Only the table's first child is scanned, and of that only the values of its direct
			// children.
			const CRegistry* pFirst = spTable->GetChild(0);
			for (int k = 0; k < pFirst->GetNumChildren(); k++)
			{
				const CStr w = pFirst->GetChild(k)->GetThisValue().Unicode();
				for (int i = 0; i < w.Len(); i++)
					if (std::find(lCodes.begin(), lCodes.end(), w.StrW()[i]) == lCodes.end())
						lCodes.push_back(w.StrW()[i]);
			}
		}
	}
	const int nChars = int(lCodes.size());

	// The rasteriser: a test's own, the synthetic boxes, or a FreeType face.
	std::unique_ptr<CFontRasterizer> pOwn;
	// pOwn is declared outside the branch so that a rasteriser made here lives until the function
	// ends and is freed on a throw as well.
	CFontRasterizer* pR = g_pRasterizerOverride;
	if (!pR)
	{
		if (FaceName.CompareNoCase("Synthetic") == 0)
			pOwn.reset(new CFontRasterizer_Synthetic);
		else
			pOwn.reset(new CFontRasterizer_FreeType(CFontRasterizer_FreeType::DefaultFolder()));
		pR = pOwn.get();
	}
	pR->FillBlack(400, 300);
	CFontRasterizer::CParams Params;
	Params.m_Height = Height;
	Params.m_Width = Width;
	Params.m_Weight = Weight;
	Params.m_bItalic = bItalic;
	Params.m_CharSet = CharSetValue(CharSet);
	Params.m_bAntialias = bAntialias;
	Params.m_Pitch = (FixedCellWidth > 0) ? 1 : Pitch;
	Params.m_FaceName = FaceName;
	if (!pR->CreateFont(Params))
		ThrowError("ReadFromScriptWin32", CStr("Unable to create the font '%s'.", FaceName.Str()).Str());

	// Measuring.
	const int Grow = bOutline ? 2 : 0;
	// InkTop starts below any real row, so the first inked pixel replaces it. If no glyph has ink,
	// InkBottom stays at or under InkTop, which the test after the loop detects.
	int CellHeight = 0, InkTop = 100000, InkBottom = 0, Widest = 0;
	std::vector<int> lWidths(size_t(nChars), 0);
	for (int i = 0; i < nChars; i++)
	{
		int ExtW = 0, ExtH = 0;
		const bool bMeasured = pR->MeasureChar(lCodes[size_t(i)], ExtW, ExtH);
		// Fixed pitch needs only the reported extents, so nothing is drawn while measuring.
		if (Params.m_Pitch == 1)
		{
			if (bMeasured)
				CellHeight = std::max(CellHeight, ExtH + Grow);
			if (Width != 0 && !FixedCellWidth)
				lWidths[size_t(i)] = Width;
			else
			{
				const int w = ExtW + Grow;
				const fp32 Spaced = fp32(w) * CharSpace + CharSpaceAdd;
				if (Spaced > fp32(Widest))
					Widest = PixelsFrom(Spaced);
				// Provisional: after the loop it is replaced by the "Pitch" number or by the
				// widest spaced width.
				lWidths[size_t(i)] = w;
			}
			continue;
		}
		// A character that cannot be measured keeps width 0 but stays in the list, so lCodes,
		// lWidths and m_lChars share one index.
		if (!bMeasured)
			continue;
		CellHeight = std::max(CellHeight, ExtH + Grow);
		// The canvas and the scan reach past the reported width, so ink that overhangs it is found
		// too. Drawing at (2, 2) leaves a margin, which the pixel reads add back.
		pR->FillBlack(ExtW + 15, CellHeight + 5);
		pR->DrawChar(2, 2, lCodes[size_t(i)]);
		int Right = -1;
		for (int y = 0; y < CellHeight; y++)
			for (int x = 0; x < ExtW + 10; x++)
				if (pR->GetPixel(x + 2, y + 2) & 0xffffff)
				{
					Right = std::max(Right, x);
					InkTop = std::min(InkTop, y);
					InkBottom = std::max(InkBottom, y + 1);
				}
		const int w = (Right >= 0) ? Right + 1 : 1;
		const fp32 Spaced = fp32(w) * CharSpace + CharSpaceAdd;
		// Spacing can only widen a cell: with a reported width of 10 and ink 9 wide, CharSpace 1
		// and CharSpaceAdd 3 give 12, while the defaults give 9 and the cell stays 10.
		if (Spaced > fp32(ExtW))
			ExtW = PixelsFrom(Spaced);
		lWidths[size_t(i)] = ExtW + Grow;
	}
	if (Params.m_Pitch == 1 || InkBottom <= InkTop)
	{
		// Fixed cells span the whole line; so does a font none of whose glyphs has ink.
		InkTop = 0;
		InkBottom = CellHeight;
	}
	// All glyphs share one height, from the highest to the lowest inked row of the whole set. Ink
	// in rows 3 to 17 gives InkTop 3, InkBottom 18 and a height of 15.
	const int GlyphHeight = InkBottom - InkTop;
	if (Params.m_Pitch == 1)
	{
		// A "Pitch" number wins over "Width", and the widest character decides only when neither
		// is given.
		if (FixedCellWidth)
			std::fill(lWidths.begin(), lWidths.end(), FixedCellWidth);
		else if (!Width)
			std::fill(lWidths.begin(), lWidths.end(), Widest);
	}
	// "Width" and the "Pitch" number may be negative in the definition, while the placing and
	// copying of cells need widths of 0 or more.
	for (int& w : lWidths)
		w = std::max(w, 0);

	// The texture and the cell positions.
	int TexWidth = 0, TexHeight = 0;
	std::vector<CPnt> lPositions;
	// No member of the font has changed up to here, so this error leaves an already loaded font
	// intact.
	if (!PlaceCells(lWidths, GlyphHeight, TexWidth, TexHeight, lPositions))
		ThrowError("ReadFromScriptWin32", "Font does not fit on a 4096x4096 texture.");

	spCImage spImage = new CImage;
	spImage->Create(TexWidth, TexHeight, IMAGE_FORMAT_ALPHA8, IMAGE_MEM_LOCKABLE | IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	const CClipRect Clip(0, 0, TexWidth, TexHeight);
	// Alpha 0 everywhere; the glyph loop then has to write only the pixels with coverage.
	spImage->Fill(Clip, 0x00ffffff);
	m_lChars.Clear();
	m_lChars.SetLen(nChars);
	// With glyphs 15 pixels high, a "Size" of 0.5 gives an original size of 30. "OffsetY" is a
	// fraction of that size, so 0.1 moves each quad by 3 pixels.
	m_OriginalSize = fp32(GlyphHeight) / SizeDiv;
	const int GlyphOffsetY = PixelsFrom(m_OriginalSize * OffsetY);

	// The glyphs, and their coverage copied into the texture.
	for (int i = 0; i < nChars; i++)
	{
		const int w = lWidths[size_t(i)];
		const int x = lPositions[size_t(i)].x, y = lPositions[size_t(i)].y;
		pR->FillBlack(w + 5, GlyphHeight + 5);
		// Drawn higher by InkTop so that the first inked row lands on canvas row 2, where copying
		// starts: with InkTop 3 the text is drawn at y = -1 and its row 3 falls on 2.
		pR->DrawChar(2, 2 - InkTop, lCodes[size_t(i)]);
		CRC_FontChar& c = m_lChars[i];
		c.m_OffsetX = 0;
		c.m_OffsetY = int16(GlyphOffsetY);
		// Pixel positions for now; they are divided by the texture size in the last loop.
		c.m_LeftU = fp32(x);
		c.m_TopV = fp32(y);
		c.m_Width = fp32(w);
		c.m_Height = fp32(GlyphHeight);
		c.m_Advance = int16(w);
		c.m_Char = uint16(lCodes[size_t(i)]);
		if (!bOutline)
			for (int r = 0; r < GlyphHeight; r++)
				for (int col = 0; col < w; col++)
				{
					const uint32 a = pR->GetPixel(col + 2, r + 2) & 0xff;
					if (a)
						spImage->SetPixel(Clip, CPnt(x + col, y + r), CPixel32(255, 255, 255, int(a)));
				}
	}

	if (WriteImage.Len())
	{
		// A relative name is taken from the definition's folder.
		const bool bAbsolute = WriteImage.Str()[0] == '/' || WriteImage.Str()[0] == '\\';
		const CStr ImagePath = bAbsolute ? WriteImage : _Path.GetPath() + WriteImage;
		spCImage spRGBA = spImage->Convert(IMAGE_FORMAT_RGBA32, IMAGE_CONVERT_RGBA);
		spRGBA->Write(CRct(0, 0, TexWidth, TexHeight), ImagePath);
	}

	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	if (!spTC)
		ThrowMemError("ReadFromScript");
	m_spTC = spTC.Get();
	CTC_TextureProperties Properties;
	const int iLocal = spTC->AddTexture(spImage, Properties, 1, OutputName);
	m_TextureName = OutputName;
	m_TextureID = spTC->GetTextureID(iLocal);
	spCTexture spTexture = spTC->GetTexture(iLocal, false);
	if (spTexture)
		spTexture->m_Properties.m_Flags |=
			CTC_TEXTUREFLAGS_NOPICMIP | CTC_TEXTUREFLAGS_HIGHQUALITY | CTC_TEXTUREFLAGS_NOCOMPRESS;

	for (int i = 0; i < nChars; i++)
	{
		CRC_FontChar& c = m_lChars[i];
		c.m_iTexture = int16(iLocal);
		c.m_LeftU = c.m_LeftU / fp32(TexWidth);
		c.m_TopV = c.m_TopV / fp32(TexHeight);
		// Builds on the left edge just converted, so the left and top divisions must come first.
		c.m_RightU = c.m_LeftU + c.m_Width / fp32(TexWidth);
		c.m_BottomV = c.m_TopV + fp32(GlyphHeight) / fp32(TexHeight);
	}
	// Has to come last: lookups work only once the list has its final length and each entry its
	// code.
	UpdateCharHash();
}
