// CRC_Font: the engine's bitmap font. A list of character descriptions places each
// glyph in a font texture; a hash maps character codes to descriptions; the original
// size is the height in pixels the glyphs were made at, and every size handed to the
// font is relative to it. The glyph texture lives in the font's texture container.
//
// Texts are 8-bit (each byte taken as its unsigned code) or 16-bit. They may carry
// markup codes: the character 0xA7 followed by a letter and a fixed number of further
// characters, which set colours, pen positions and sizes (see GetFormatCodeLength).
//
// Fonts are read from and written to "XFC" data files, built from a font script over a
// ready glyph texture or rasterised from a system font (MRC_FontBuild.cpp), and turn
// texts into textured quads drawn at once or queued in the vertex-buffer manager
// (MRC_FontRender.cpp). Used on the main thread.
#ifndef MRC_FONT_H
#define MRC_FONT_H

#include "Mrtc.h"
#include "MDA_Hash.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MMath_Shapes.h"
#include "Raster/MTexture.h"

#include <vector>

class CDataFile;
class CRenderContext;
class CXR_VBManager;
class CXR_VertexBuffer;

// The markup code's first character.
constexpr int CRC_FONT_CODECHAR = 0xA7;

// Length of the markup code at _pText (0 when no code starts there). In 16-bit text
// the low byte of the character after 0xA7 decides.
int GetFormatCodeLength(const char* _pText);
int GetFormatCodeLength(const wchar* _pText);
int GetFormatCodeLength(const CStr& _Text, int _iPos);
// The same with the text taken to end after _nMax characters.
int GetFormatCodeLength(const char* _pText, int _nMax);
int GetFormatCodeLength(const wchar* _pText, int _nMax);

// Copies only the markup codes of _pSrc, in order, into _pDst (room for _Capacity
// characters, the final 0 included) and returns the characters copied. A code that
// would leave no room for the final 0 ends the copy; a capacity of 0 writes nothing.
int CopyFormatCodes(const char* _pSrc, char* _pDst, int _Capacity);
int CopyFormatCodes(const wchar* _pSrc, wchar* _pDst, int _Capacity);

// One character: where its glyph is in the texture and how it is placed. While a font
// script is read, m_LeftU/m_TopV hold the glyph's pixel position instead.
class CRC_FontChar
{
public:
	int16 m_OffsetX;  // quad offset from the pen, pixels at the original size
	int16 m_OffsetY;
	fp32 m_LeftU;
	fp32 m_TopV;
	fp32 m_RightU;
	fp32 m_BottomV;
	fp32 m_Width;     // quad size, pixels at the original size
	fp32 m_Height;
	int16 m_iTexture; // local texture of the container; -1: no glyph
	int16 m_Advance;  // pen advance, pixels at the original size
	uint16 m_Char;    // the character code
	uint16 m_Pad;

	CRC_FontChar()
		: m_OffsetX(0), m_OffsetY(0), m_LeftU(0), m_TopV(0), m_RightU(0), m_BottomV(0), m_Width(0), m_Height(0),
		  m_iTexture(-1), m_Advance(0), m_Char(0), m_Pad(0)
	{
	}
};

// The platform's text rasteriser as the system-font builder needs it: make a font,
// measure and draw one character into an 8-bit canvas of its own, read coverage.
class CFontRasterizer;

class CRC_Font : public CReferenceCount
{
	MRTC_DECLARE;

public:
	class CRC_CharHashElem
	{
	public:
		uint16 m_Char;
		CRC_CharHashElem() : m_Char(0) {}
	};
	// Character code to character index: 256 buckets by the code's low byte, the
	// newest element first in its chain.
	class CRC_CharHash : public THash<int32, CRC_CharHashElem>
	{
	public:
		void Create(int _nChars) { THash<int32, CRC_CharHashElem>::Create(_nChars, 256, false); }
		void Insert(int _iChar, uint16 _Char)
		{
			m_lIDInfo[_iChar].m_Element.m_Char = _Char;
			THash<int32, CRC_CharHashElem>::Insert(_iChar, _Char & 0xff);
		}
		// The index of the first element of the code's chain with that code, or -1.
		int GetIndex(uint16 _Char) const
		{
			if (!m_pHash)
				return -1;
			for (int i = m_pHash[_Char & 0xff]; i != -1; i = m_pIDInfo[i].m_iNext)
				if (m_pIDInfo[i].m_Element.m_Char == _Char)
					return i;
			return -1;
		}
	};

	TList_Vector<CRC_FontChar> m_lChars;
	CRC_CharHash m_CharHash;
	// GetCharDesc's answer for the codes 0-255 (fallbacks included), -1 when the font
	// has no characters; rebuilt with the hash.
	int32 m_lQuickIndex[256];
	fp32 m_OriginalSize;
	CStr m_TextureName;
	spCTextureContainer m_spTC;
	int32 m_TextureID;

	CRC_Font();
	~CRC_Font();

	virtual fp32 GetOriginalSize();

	// Width of a text drawn at _Size (size codes change the running size).
	virtual fp32 GetWidth(fp32 _Size, const CStr& _Text);
	virtual fp32 GetWidth(fp32 _Size, const wchar* _pText);
	virtual fp32 GetWidth(fp32 _Size, const char* _pText);
	// Width of the first _Count characters; the running size starts at 0 and only an
	// absolute size code gives the characters after it a width.
	virtual fp32 GetWidthOfFirst(int _Count, const CStr& _Text);
	virtual fp32 GetWidthOfFirst(int _Count, const wchar* _pText);
	virtual fp32 GetWidthOfFirst(int _Count, const char* _pText);
	// Height of a line: the largest size a size code sets, else _Size.
	virtual fp32 GetHeight(fp32 _Size, const CStr& _Text);
	virtual fp32 GetHeight(fp32 _Size, const wchar* _pText);
	virtual fp32 GetHeight(fp32 _Size, const char* _pText);
	// How many characters fit in _MaxWidth; with _bWordBreak the index after the last
	// " ", "-", "." or "," that fitted (0 when none did). 16-bit text breaks after "|".
	virtual int GetFit(fp32 _Size, const CStr& _Text, int _MaxWidth, bool _bWordBreak);
	virtual int GetFit(fp32 _Size, const wchar* _pText, int _MaxWidth, bool _bWordBreak);
	virtual int GetFit(fp32 _Size, const char* _pText, int _MaxWidth, bool _bWordBreak);

	// XFC: the font from the root directory of a data file, or from the current
	// directory of an open one.
	virtual void ReadFromXFC(const CStr& _FileName);
	virtual void ReadFromXFC(CDataFile* _pDFile);
	// Builds the font from a font script over a ready texture, or by rasterising the
	// system font a definition names (MRC_FontBuild.cpp).
	virtual void ReadFromScript(const CStr& _Path);
	virtual void ReadFromScriptWin32(const CStr& _Path);
	// "IMAGELIST", "CHARDESC", "ORIGINALSIZE" and, with a texture name, "TEXTURENAME"
	// into the current directory. "No texture container." without one.
	virtual void Write(CDataFile* _pDFile);

	// Text geometry (MRC_FontRender.cpp). Render draws at once on a render context;
	// RenderToVB fills a vertex buffer from the frame's manager. Texts over 512
	// characters draw nothing; 8-bit texts are cut to 511 characters.
	virtual bool RenderToVB(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Origin,
		const CVec3Dfp32& _Horiz, const CVec3Dfp32& _Vert, const CStr& _Text, const CVec2Dfp32& _Size, CPixel32 _Color,
		const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax);
	virtual void Render(CRenderContext* _pRC, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz,
		const CVec3Dfp32& _Vert, const CStr& _Text, const CVec2Dfp32& _Size, CPixel32 _Color,
		const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax);
	virtual bool RenderToVB(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Origin,
		const CVec3Dfp32& _Horiz, const CVec3Dfp32& _Vert, const char* _pText, const CVec2Dfp32& _Size,
		CPixel32 _Color, const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax);
	virtual void Render(CRenderContext* _pRC, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz,
		const CVec3Dfp32& _Vert, const char* _pText, const CVec2Dfp32& _Size, CPixel32 _Color,
		const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax);
	virtual bool RenderToVB(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Origin,
		const CVec3Dfp32& _Horiz, const CVec3Dfp32& _Vert, const wchar* _pText, const CVec2Dfp32& _Size,
		CPixel32 _Color, const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax);
	virtual void Render(CRenderContext* _pRC, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz,
		const CVec3Dfp32& _Vert, const wchar* _pText, const CVec2Dfp32& _Size, CPixel32 _Color,
		const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax);
	// Writes 4 vertices and 6 indices per glyph; returns the triangle count, 0 (nothing
	// written) for an empty text or a capacity below 4 x its length.
	virtual int BuildGeometry(int _VertexCapacity, CVec3Dfp32* _pV, CVec2Dfp32* _pTV, CPixel32* _pCol,
		uint16* _piPrim, CPixel32 _Color, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz,
		const CVec3Dfp32& _Vert, const char* _pText, const CVec2Dfp32& _Size, const CVec2Dfp32& _ClipMin,
		const CVec2Dfp32& _ClipMax);
	virtual int BuildGeometry(int _VertexCapacity, CVec3Dfp32* _pV, CVec2Dfp32* _pTV, CPixel32* _pCol,
		uint16* _piPrim, CPixel32 _Color, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz,
		const CVec3Dfp32& _Vert, const wchar* _pText, const CVec2Dfp32& _Size, const CVec2Dfp32& _ClipMin,
		const CVec2Dfp32& _ClipMax);

	// The description of a character: the code, else "@", "?", "*", else the first.
	// "Font have no characters." when the font has none.
	const CRC_FontChar& GetCharDesc(int _Char)
	{
		if (uint32(_Char) < 256)
		{
			const int i = m_lQuickIndex[_Char];
			if (i >= 0 && i < m_lChars.Len())
				return m_lChars.GetBasePtr()[i];
		}
		return GetCharDesc_Hashed(_Char);
	}
	const CRC_FontChar& GetCharDesc_Hashed(int _Char);
	// Rebuilds the hash from the character list.
	void UpdateCharHash();

	// The texture the glyphs are drawn with: the font's texture ID, else the
	// container's ID of local texture 0 (0 without a container).
	int GetDrawTextureID();

	// The cells of a system font: positions in rows of a texture 256 wide, or wider
	// (doubling) until the rows' height and the widest cell fit; the height is the
	// rows' height rounded up to a power of two. False when no width up to 4096 holds
	// them.
	static bool PlaceCells(const std::vector<int>& _lWidths, int _CellHeight, int& _TexWidth, int& _TexHeight,
		std::vector<CPnt>& _lPositions);

	// The rasteriser ReadFromScriptWin32 uses. Null (the default) picks one by the
	// definition's "FontName": "Synthetic" gives glyph boxes computed from the code and
	// height, any other name a FreeType face from the font folder. Tests set their own.
	static void SetRasterizerOverride(CFontRasterizer* _pRasterizer);

private:
	template <class T>
	fp32 SumAdvances_t(const T* _pText, int _Count, fp32 _Start, fp32 _Relative);
	template <class T>
	fp32 Width_t(fp32 _Size, const T* _pText);
	template <class T>
	fp32 WidthOfFirst_t(int _Count, const T* _pText);
	template <class T>
	fp32 Height_t(fp32 _Size, const T* _pText);
	template <class T>
	int Fit_t(fp32 _Size, const T* _pText, int _MaxWidth, bool _bWordBreak);
};

typedef TPtr<CRC_Font> spCRC_Font;

#endif
