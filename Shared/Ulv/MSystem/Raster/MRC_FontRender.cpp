// Text geometry: one textured quad per glyph along two directions from an origin,
// coloured and positioned by the markup codes and clipped to a rectangle in the
// text's plane; drawn at once on a render context or handed to the renderer as a
// vertex buffer of the frame's heap.
#include "Raster/MRC_Font.h"

#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"

#include "MRTC_Exception.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
constexpr int FONT_MAXCHARS = 512;        // the longest text drawn
constexpr int FONT_MAXCONVERTED = 511;    // 8-bit texts are cut to this many characters
constexpr int FONT_VERTICES = 4 * FONT_MAXCHARS;
constexpr int FONT_INDICES = 6 * FONT_MAXCHARS;

// The buffers direct drawing builds into, made on first use and shared by every font.
struct CFontBuffers
{
	CVec3Dfp32 m_lV[FONT_VERTICES];
	CVec2Dfp32 m_lTV[FONT_VERTICES];
	CPixel32 m_lCol[FONT_VERTICES];
	uint16 m_lIndices[FONT_INDICES];
};
CFontBuffers& FontBuffers()
{
	static std::unique_ptr<CFontBuffers> s_pBuffers(new CFontBuffers);
	return *s_pBuffers;
}

// An 8-bit text as 16-bit, at most 511 characters, each byte as its unsigned code.
struct CWideText
{
	wchar m_lText[FONT_MAXCHARS];
	explicit CWideText(const char* _pText)
	{
		int n = 0;
		if (_pText)
			for (; n < FONT_MAXCONVERTED && _pText[n]; n++)
				m_lText[n] = wchar(uint8(_pText[n]));
		m_lText[n] = 0;
	}
};

int WideLen(const wchar* _pText)
{
	int n = 0;
	while (_pText && _pText[n])
		n++;
	return n;
}

inline int Digit(wchar _c) { return int(_c & 0xff) - '0'; }
// A hexadecimal digit as a channel value: min(h x 255 / 15, 255).
inline int Channel(wchar _c)
{
	int h = Digit(_c);
	if (h > 9)
		h -= 39;
	return std::min(h * 255 / 15, 255);
}
} // namespace

namespace
{
inline uint32 CharCode(char _c) { return uint8(_c); }
inline uint32 CharCode(wchar _c) { return uint16(_c); }

// Four float lanes. Each lane is rounded as the scalar operation would be, so a quad
// laid out in lanes has the same bits as one laid out component by component.
typedef fp32 TLanes __attribute__((vector_size(16)));
typedef int32 TIntLanes __attribute__((vector_size(16)));
typedef int16 TShortLanes __attribute__((vector_size(8)));
typedef uint32 TColorLanes __attribute__((vector_size(16)));

inline TLanes Splat(fp32 _x) { return TLanes{_x, _x, _x, _x}; }
inline void StoreLanes(fp32* _p, TLanes _v) { memcpy(_p, &_v, sizeof(_v)); }
// True when every lane of a comparison holds.
inline bool AllLanes(TIntLanes _Mask)
{
#if defined(__SSE__)
	return __builtin_ia32_movmskps((TLanes)_Mask) == 15;
#else
	return (_Mask[0] & _Mask[1] & _Mask[2] & _Mask[3]) != 0;
#endif
}
// True when any lane of a comparison holds.
inline bool AnyLane(TIntLanes _Mask)
{
#if defined(__SSE__)
	return __builtin_ia32_movmskps((TLanes)_Mask) != 0;
#else
	return (_Mask[0] | _Mask[1] | _Mask[2] | _Mask[3]) != 0;
#endif
}

// The markup code at _p (nCode characters, nCode > 0) applied to the running colour,
// pen and scale. Only complete codes act; the letter is compared as the whole character.
template <class T>
void ApplyCode(const T* _p, int _nCode, CPixel32 _Initial, CPixel32& _Color, fp32& _PenX, fp32& _PenY, fp32& _ScaleX,
	fp32& _ScaleY, fp32 _OriginalSize, const CVec2Dfp32& _Size)
{
	const uint32 c = CharCode(_p[1]);
	const bool bComplete = (_nCode == 1) || (_nCode == 3 && (c == 'A' || c == 'a' || c == 'D' || c == 'd')) ||
		(_nCode == 4 && (c == 'Z' || c == 'z')) ||
		(_nCode == 5 && (c == 'C' || c == 'c' || c == 'X' || c == 'x' || c == 'Y' || c == 'y'));
	if (!bComplete)
		return;
	switch (c)
	{
	case 'A':
	case 'a':
		_Color = CPixel32(_Color.GetR(), _Color.GetG(), _Color.GetB(), Channel(_p[2]));
		break;
	case 'C':
		_Color = CPixel32(Channel(_p[2]), Channel(_p[3]), Channel(_p[4]), _Color.GetA());
		break;
	case 'c':
		_Color = _Initial * CPixel32(Channel(_p[2]), Channel(_p[3]), Channel(_p[4]), 255);
		break;
	case 'D':
	case 'd':
		_Color = _Initial;
		break;
	case 'X':
	case 'x':
		_PenX = fp32(Digit(_p[2]) * 100 + Digit(_p[3]) * 10 + Digit(_p[4]));
		break;
	case 'Y':
	case 'y':
		_PenY += fp32(Digit(_p[2]) * 100 + Digit(_p[3]) * 10 + Digit(_p[4]));
		break;
	case 'Z':
		_ScaleX = _ScaleY = fp32(Digit(_p[2]) * 10 + Digit(_p[3])) / _OriginalSize;
		break;
	case 'z':
	{
		const fp32 f = fp32(Digit(_p[2])) + fp32(Digit(_p[3])) * 0.1f;
		_ScaleX = f / _OriginalSize * _Size.k[0];
		_ScaleY = f / _OriginalSize * _Size.k[1];
		break;
	}
	default:
		break;
	}
}

// The corners TL, TR, BR, BL of a quad, each in lanes x, y, z, packed as 12 floats.
inline void StoreQuad(fp32* __restrict _pV, TLanes TL, TLanes TR, TLanes BR, TLanes BL)
{
	const TLanes TLzTRx = __builtin_shufflevector(TL, TR, 2, 3, 4, 5);
	StoreLanes(_pV, __builtin_shufflevector(TL, TLzTRx, 0, 1, 4, 6));
	StoreLanes(_pV + 4, __builtin_shufflevector(TR, BR, 1, 2, 4, 5));
	const TLanes BRzBLx = __builtin_shufflevector(BR, BL, 2, 3, 4, 5);
	StoreLanes(_pV + 8, __builtin_shufflevector(BRzBLx, BL, 0, 2, 5, 6));
}

// The quad of a glyph at (x0, y0), w x h in the text's plane, cut to the clip rectangle:
// corners and texture coordinates moved in by the same share of the glyph. The origin
// and directions come in lanes x, y, z.
void CutQuad(const CRC_FontChar& _Desc, fp32 x0, fp32 y0, fp32 w, fp32 h, fp32 _MinX, fp32 _MinY, fp32 _MaxX,
	fp32 _MaxY, TLanes _Origin, TLanes _Horiz, TLanes _Vert, fp32* __restrict _pV, fp32* __restrict _pTV)
{
	const fp32 x1 = x0 + w, y1 = y0 + h;
	fp32 l = 0.0f, r = w, t = 0.0f, b = h;
	if (x0 < _MinX)
		l = _MinX - x0;
	if (x1 > _MaxX)
		r = _MaxX - x0;
	if (y0 < _MinY)
		t = _MinY - y0;
	if (y1 > _MaxY)
		b = _MaxY - y0;
	const fp32 du = _Desc.m_RightU - _Desc.m_LeftU, dv = _Desc.m_BottomV - _Desc.m_TopV;
	const fp32 iw = (w != 0.0f) ? 1.0f / w : 0.0f, ih = (h != 0.0f) ? 1.0f / h : 0.0f;
	const fp32 u0 = _Desc.m_LeftU + du * (l * iw);
	const fp32 u1 = _Desc.m_LeftU + du * (r * iw);
	const fp32 v0 = _Desc.m_TopV + dv * (t * ih);
	const fp32 v1 = _Desc.m_TopV + dv * (b * ih);
	// Per component: P = origin + horiz x0 + vert y0, corners P + horiz l or r + vert t
	// or b, each sum rounded in that order.
	const TLanes P = _Origin + _Horiz * Splat(x0) + _Vert * Splat(y0);
	const TLanes Hl = _Horiz * Splat(l), Hr = _Horiz * Splat(r), Vt = _Vert * Splat(t), Vb = _Vert * Splat(b);
	StoreQuad(_pV, P + Hl + Vt, P + Hr + Vt, P + Hr + Vb, P + Hl + Vb);
	const fp32 lUV[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
	memcpy(_pTV, lUV, sizeof(lUV));
}

// The quads of the first _Len characters of a text (8-bit or 16-bit, codes cut at the
// end as the text would be). The outputs are written through restrict pointers and the
// font's tables are read through locals, so nothing is reloaded after each store.
template <class T>
int BuildQuads(CRC_Font* _pFont, int _VertexCapacity, CVec3Dfp32* _pVOut, CVec2Dfp32* _pTVOut, CPixel32* _pColOut,
	uint16* _piPrimOut, CPixel32 _Color, const CVec3Dfp32& _OriginIn, const CVec3Dfp32& _HorizIn,
	const CVec3Dfp32& _VertIn, const T* _pText, int Len, const CVec2Dfp32& _SizeIn, const CVec2Dfp32& _ClipMinIn,
	const CVec2Dfp32& _ClipMaxIn)
{
	if (!Len || _VertexCapacity < 4 * Len)
		return 0;
	// Copies: the output arrays could alias the arguments, which would otherwise be read
	// again after every store.
	const CVec3Dfp32 _Origin = _OriginIn, _Horiz = _HorizIn, _Vert = _VertIn;
	const CVec2Dfp32 _Size = _SizeIn;
	const fp32 ClipMinX = _ClipMinIn.k[0], ClipMinY = _ClipMinIn.k[1];
	const fp32 ClipMaxX = _ClipMaxIn.k[0], ClipMaxY = _ClipMaxIn.k[1];
	const fp32 OriginalSize = _pFont->m_OriginalSize;
	const int32* const pQuick = _pFont->m_lQuickIndex;
	const CRC_FontChar* const pChars = _pFont->m_lChars.GetBasePtr();
	const uint32 nChars = uint32(_pFont->m_lChars.Len());
	fp32* __restrict pV = &_pVOut[0].k[0];
	fp32* __restrict pTV = &_pTVOut[0].k[0];
	uint32* __restrict pCol = &_pColOut[0].m_Pixel;

	// The origin and directions in lanes x, y, z (the fourth lane is unused).
	const TLanes O = {_Origin.k[0], _Origin.k[1], _Origin.k[2], 0.0f};
	const TLanes H = {_Horiz.k[0], _Horiz.k[1], _Horiz.k[2], 0.0f};
	const TLanes V = {_Vert.k[0], _Vert.k[1], _Vert.k[2], 0.0f};
	// A box (x0, y0, x1, y1) is cut where a lane of (x0 < min x, y0 < min y) or
	// (x1 > max x, y1 > max y) holds, and (x1, y1, x0, y0) tested the same way tells it
	// lies outside; the infinite lanes never hold.
	const fp32 Inf = std::numeric_limits<fp32>::infinity();
	const TLanes ClipLow = {ClipMinX, ClipMinY, -Inf, -Inf};
	const TLanes ClipHigh = {Inf, Inf, ClipMaxX, ClipMaxY};
	const TLanes ClipMin4 = {ClipMinX, ClipMinY, ClipMinX, ClipMinY};
	const TLanes ClipMax4 = {ClipMaxX, ClipMaxY, ClipMaxX, ClipMaxY};

	fp32 ScaleX = _Size.k[0] / OriginalSize;
	fp32 ScaleY = _Size.k[1] / OriginalSize;
	TLanes Scale = {ScaleX, ScaleY, ScaleX, ScaleY};
	fp32 PenX = 0.0f, PenY = 0.0f;
	const CPixel32 Initial = _Color;
	CPixel32 Color = _Color;
	TColorLanes Colors = {Color.m_Pixel, Color.m_Pixel, Color.m_Pixel, Color.m_Pixel};
	for (int i = 0; i < Len;)
	{
		const uint32 Char = CharCode(_pText[i]);
		if (Char == CRC_FONT_CODECHAR) [[unlikely]]
		{
			const int nCode = GetFormatCodeLength(_pText + i, Len - i);
			ApplyCode(_pText + i, nCode, Initial, Color, PenX, PenY, ScaleX, ScaleY, OriginalSize, _Size);
			Scale = TLanes{ScaleX, ScaleY, ScaleX, ScaleY};
			Colors = TColorLanes{Color.m_Pixel, Color.m_Pixel, Color.m_Pixel, Color.m_Pixel};
			i += nCode;
			continue;
		}
		i++;
		// GetCharDesc's lookup: the quick table for 0-255, else the hash and fallbacks.
		const CRC_FontChar* pDesc;
		if (Char < 256 && uint32(pQuick[Char]) < nChars) [[likely]]
			pDesc = pChars + pQuick[Char];
		else
			pDesc = &_pFont->GetCharDesc_Hashed(int(Char));
		const CRC_FontChar& Desc = *pDesc;
		if (Desc.m_iTexture < 0)
			continue;
		// x0 = scale x offset + pen, w = scale x width, x1 = x0 + w; the same for y, and
		// the box (x0, y0, x1, y1).
		TShortLanes Offsets;
		memcpy(&Offsets, &Desc.m_OffsetX, sizeof(Offsets));
		const TLanes Offset = __builtin_convertvector(__builtin_shufflevector(Offsets, Offsets, 0, 1, 0, 1), TLanes);
		const TLanes XY0 = Scale * Offset + TLanes{PenX, PenY, PenX, PenY};
		const TLanes WH = Scale * TLanes{Desc.m_Width, Desc.m_Height, Desc.m_Width, Desc.m_Height};
		const fp32 x0 = XY0[0];
		const TLanes Box = __builtin_shufflevector(XY0, XY0 + WH, 0, 1, 6, 7);
		// Wholly inside (both corners within the rectangle, no NaN): an uncut quad.
		// Otherwise the exact tests: outside draws nothing, cut is clipped.
		bool bWhole = AllLanes((ClipMin4 <= Box) & (Box <= ClipMax4));
		bool bDraw = true;
		if (!bWhole) [[unlikely]]
		{
			const TLanes Flipped = __builtin_shufflevector(Box, Box, 2, 3, 0, 1);
			bDraw = !AnyLane((Flipped < ClipLow) | (ClipHigh < Flipped));
			bWhole = !AnyLane((Box < ClipLow) | (ClipHigh < Box));
		}
		if (bDraw)
		{
			if (bWhole)
			{
				// The corners TL, TR = TL + Hw, BR = TR + Vh, BL = TL + Vh, each in
				// lanes x, y, z, packed as 12 floats.
				const TLanes TL = O + H * Splat(x0) + V * Splat(XY0[1]);
				const TLanes Hw = H * Splat(WH[0]), Vh = V * Splat(WH[1]);
				const TLanes TR = TL + Hw, BR = TR + Vh, BL = TL + Vh;
				StoreQuad(pV, TL, TR, BR, BL);
				// (u0, v0, u1, v0), (u1, v1, u0, v1).
				const TLanes UV = {Desc.m_LeftU, Desc.m_TopV, Desc.m_RightU, Desc.m_BottomV};
				StoreLanes(pTV, __builtin_shufflevector(UV, UV, 0, 1, 2, 1));
				StoreLanes(pTV + 4, __builtin_shufflevector(UV, UV, 2, 3, 0, 3));
			}
			else
				CutQuad(Desc, x0, XY0[1], WH[0], WH[1], ClipMinX, ClipMinY, ClipMaxX, ClipMaxY, O, H, V, pV, pTV);
			memcpy(pCol, &Colors, sizeof(Colors));
			pV += 12;
			pTV += 8;
			pCol += 4;
		}
		const fp32 a = fp32(Desc.m_Advance) * ScaleX;
		PenX += a;
		if (x0 + a > ClipMaxX)
			break;
	}

	const int nQuads = int(pCol - &_pColOut[0].m_Pixel) / 4;
	// Two triangles a quad, (v, v + 1, v + 3) and (v + 3, v + 1, v + 2), moved on by 4
	// vertices a quad: on little-endian machines as one 64-bit and one 32-bit word.
	uint16* __restrict piPrim = _piPrimOut;
	if constexpr (std::endian::native == std::endian::little)
	{
		uint64 First = 0x0003000300010000ull;
		uint32 Second = 0x00020001u;
		for (int iQuad = 0; iQuad < nQuads; iQuad++)
		{
			memcpy(piPrim + 6 * iQuad, &First, sizeof(First));
			memcpy(piPrim + 6 * iQuad + 4, &Second, sizeof(Second));
			First += 0x0004000400040004ull;
			Second += 0x00040004u;
		}
	}
	else
		for (int iQuad = 0; iQuad < nQuads; iQuad++)
		{
			uint16* __restrict pI = piPrim + 6 * iQuad;
			const uint16 v = uint16(4 * iQuad);
			pI[0] = v;
			pI[1] = uint16(v + 1);
			pI[2] = uint16(v + 3);
			pI[3] = uint16(v + 3);
			pI[4] = uint16(v + 1);
			pI[5] = uint16(v + 2);
		}
	return 2 * nQuads;
}

} // namespace

int CRC_Font::BuildGeometry(int _VertexCapacity, CVec3Dfp32* _pV, CVec2Dfp32* _pTV, CPixel32* _pCol, uint16* _piPrim,
	CPixel32 _Color, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz, const CVec3Dfp32& _Vert, const char* _pText,
	const CVec2Dfp32& _Size, const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax)
{
	// As the text converted to 16-bit: at most 511 characters.
	const int Len = _pText ? int(strnlen(_pText, FONT_MAXCONVERTED)) : 0;
	return BuildQuads(this, _VertexCapacity, _pV, _pTV, _pCol, _piPrim, _Color, _Origin, _Horiz, _Vert, _pText, Len,
		_Size, _ClipMin, _ClipMax);
}

int CRC_Font::BuildGeometry(int _VertexCapacity, CVec3Dfp32* _pV, CVec2Dfp32* _pTV, CPixel32* _pCol, uint16* _piPrim,
	CPixel32 _Color, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz, const CVec3Dfp32& _Vert,
	const wchar* _pText, const CVec2Dfp32& _Size, const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax)
{
	return BuildQuads(this, _VertexCapacity, _pV, _pTV, _pCol, _piPrim, _Color, _Origin, _Horiz, _Vert, _pText,
		WideLen(_pText), _Size, _ClipMin, _ClipMax);
}

void CRC_Font::Render(CRenderContext* _pRC, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz,
	const CVec3Dfp32& _Vert, const CStr& _Text, const CVec2Dfp32& _Size, CPixel32 _Color, const CVec2Dfp32& _ClipMin,
	const CVec2Dfp32& _ClipMax)
{
	if (_Text.IsUnicode())
		Render(_pRC, _Origin, _Horiz, _Vert, _Text.StrW(), _Size, _Color, _ClipMin, _ClipMax);
	else
		Render(_pRC, _Origin, _Horiz, _Vert, _Text.Str(), _Size, _Color, _ClipMin, _ClipMax);
}

void CRC_Font::Render(CRenderContext* _pRC, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz,
	const CVec3Dfp32& _Vert, const char* _pText, const CVec2Dfp32& _Size, CPixel32 _Color, const CVec2Dfp32& _ClipMin,
	const CVec2Dfp32& _ClipMax)
{
	const CWideText Wide(_pText);
	Render(_pRC, _Origin, _Horiz, _Vert, Wide.m_lText, _Size, _Color, _ClipMin, _ClipMax);
}

void CRC_Font::Render(CRenderContext* _pRC, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Horiz,
	const CVec3Dfp32& _Vert, const wchar* _pText, const CVec2Dfp32& _Size, CPixel32 _Color, const CVec2Dfp32& _ClipMin,
	const CVec2Dfp32& _ClipMax)
{
	const int Len = WideLen(_pText);
	if (!_pRC || !Len || Len > FONT_MAXCHARS)
		return;
	CFontBuffers& B = FontBuffers();
	const int nTriangles = BuildQuads(this, 4 * Len, B.m_lV, B.m_lTV, B.m_lCol, B.m_lIndices, _Color, _Origin, _Horiz,
		_Vert, _pText, Len, _Size, _ClipMin, _ClipMax);
	if (!nTriangles)
		return;
	_pRC->Attrib_Push();
	_pRC->Attrib_TextureID(0, GetDrawTextureID());
	_pRC->Geometry_Clear();
	_pRC->Geometry_VertexArray(B.m_lV, 2 * nTriangles, 1);
	_pRC->Geometry_TVertexArray(B.m_lTV, 0);
	_pRC->Geometry_ColorArray(B.m_lCol);
	_pRC->Render_IndexedTriangles(B.m_lIndices, nTriangles);
	_pRC->Geometry_Clear();
	_pRC->Attrib_Pop();
}

bool CRC_Font::RenderToVB(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Origin,
	const CVec3Dfp32& _Horiz, const CVec3Dfp32& _Vert, const CStr& _Text, const CVec2Dfp32& _Size, CPixel32 _Color,
	const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax)
{
	return _Text.IsUnicode()
		? RenderToVB(_pVBM, _pVB, _Origin, _Horiz, _Vert, _Text.StrW(), _Size, _Color, _ClipMin, _ClipMax)
		: RenderToVB(_pVBM, _pVB, _Origin, _Horiz, _Vert, _Text.Str(), _Size, _Color, _ClipMin, _ClipMax);
}

bool CRC_Font::RenderToVB(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Origin,
	const CVec3Dfp32& _Horiz, const CVec3Dfp32& _Vert, const char* _pText, const CVec2Dfp32& _Size, CPixel32 _Color,
	const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax)
{
	const CWideText Wide(_pText);
	return RenderToVB(_pVBM, _pVB, _Origin, _Horiz, _Vert, Wide.m_lText, _Size, _Color, _ClipMin, _ClipMax);
}

bool CRC_Font::RenderToVB(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Origin,
	const CVec3Dfp32& _Horiz, const CVec3Dfp32& _Vert, const wchar* _pText, const CVec2Dfp32& _Size, CPixel32 _Color,
	const CVec2Dfp32& _ClipMin, const CVec2Dfp32& _ClipMax)
{
	// Texts over 512 characters are refused as Render refuses them: 4 vertices a
	// character must stay within 16-bit indices.
	const int n = WideLen(_pText);
	if (!_pVBM || !_pVB || !n || n > FONT_MAXCHARS)
		return false;
	CVec3Dfp32* pV = _pVBM->Alloc_V3(4 * n);
	CVec2Dfp32* pTV = pV ? _pVBM->Alloc_V2(4 * n) : nullptr;
	CPixel32* pCol = pTV ? _pVBM->Alloc_CPixel32(4 * n) : nullptr;
	uint16* piPrim = pCol ? _pVBM->Alloc_Int16(6 * n) : nullptr;
	if (!piPrim)
		return false;
	const int nTriangles =
		BuildGeometry(4 * n, pV, pTV, pCol, piPrim, _Color, _Origin, _Horiz, _Vert, _pText, _Size, _ClipMin, _ClipMax);
	if (!nTriangles)
		return false;
	_pVB->Render_IndexedTriangles(piPrim, nTriangles);
	_pVB->m_pV = pV;
	_pVB->m_nV = uint16(2 * nTriangles);
	_pVB->m_pTV[0] = &pTV[0].k[0];
	_pVB->m_nTVComp[0] = 2;
	_pVB->m_pCol = pCol;
	if (_pVB->m_pAttrib)
		_pVB->m_pAttrib->Attrib_TextureID(0, GetDrawTextureID());
	return true;
}
