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

// The quads of the first _Len characters of a text (8-bit or 16-bit, codes cut at the
// end as the text would be).
template <class T>
int BuildQuads(CRC_Font* _pFont, int _VertexCapacity, CVec3Dfp32* _pV, CVec2Dfp32* _pTV, CPixel32* _pCol,
	uint16* _piPrim, CPixel32 _Color, const CVec3Dfp32& _OriginIn, const CVec3Dfp32& _HorizIn, const CVec3Dfp32& _VertIn,
	const T* _pText, int Len, const CVec2Dfp32& _SizeIn, const CVec2Dfp32& _ClipMinIn, const CVec2Dfp32& _ClipMaxIn)
{
	if (!Len || _VertexCapacity < 4 * Len)
		return 0;
	// Copies: the output arrays could alias the arguments, which would otherwise be read
	// again after every store.
	const CVec3Dfp32 _Origin = _OriginIn, _Horiz = _HorizIn, _Vert = _VertIn;
	const CVec2Dfp32 _Size = _SizeIn, _ClipMin = _ClipMinIn, _ClipMax = _ClipMaxIn;
	const fp32 m_OriginalSize = _pFont->m_OriginalSize;

	fp32 ScaleX = _Size.k[0] / m_OriginalSize;
	fp32 ScaleY = _Size.k[1] / m_OriginalSize;
	fp32 PenX = 0.0f, PenY = 0.0f;
	const CPixel32 Initial = _Color;
	CPixel32 Color = _Color;
	int nV = 0;

	for (int i = 0; i < Len;)
	{
		const int nCode = (CharCode(_pText[i]) == CRC_FONT_CODECHAR) ? GetFormatCodeLength(_pText + i, Len - i) : 0;
		if (nCode)
		{
			// Only complete codes act; the letter is compared as the whole character.
			const T* p = _pText + i;
			const uint32 c = CharCode(p[1]);
			const bool bComplete = (nCode == 1) || (nCode == 3 && (c == 'A' || c == 'a' || c == 'D' || c == 'd')) ||
				(nCode == 4 && (c == 'Z' || c == 'z')) ||
				(nCode == 5 && (c == 'C' || c == 'c' || c == 'X' || c == 'x' || c == 'Y' || c == 'y'));
			if (bComplete)
				switch (c)
				{
				case 'A':
				case 'a':
					Color = CPixel32(Color.GetR(), Color.GetG(), Color.GetB(), Channel(p[2]));
					break;
				case 'C':
					Color = CPixel32(Channel(p[2]), Channel(p[3]), Channel(p[4]), Color.GetA());
					break;
				case 'c':
					Color = Initial * CPixel32(Channel(p[2]), Channel(p[3]), Channel(p[4]), 255);
					break;
				case 'D':
				case 'd':
					Color = Initial;
					break;
				case 'X':
				case 'x':
					PenX = fp32(Digit(p[2]) * 100 + Digit(p[3]) * 10 + Digit(p[4]));
					break;
				case 'Y':
				case 'y':
					PenY += fp32(Digit(p[2]) * 100 + Digit(p[3]) * 10 + Digit(p[4]));
					break;
				case 'Z':
					ScaleX = ScaleY = fp32(Digit(p[2]) * 10 + Digit(p[3])) / m_OriginalSize;
					break;
				case 'z':
				{
					const fp32 f = fp32(Digit(p[2])) + fp32(Digit(p[3])) * 0.1f;
					ScaleX = f / m_OriginalSize * _Size.k[0];
					ScaleY = f / m_OriginalSize * _Size.k[1];
					break;
				}
				default:
					break;
				}
			i += nCode;
			continue;
		}

		const CRC_FontChar Desc = _pFont->GetCharDesc(int(CharCode(_pText[i])));
		i++;
		if (Desc.m_iTexture < 0)
			continue;
		const fp32 x0 = ScaleX * fp32(Desc.m_OffsetX) + PenX;
		const fp32 y0 = ScaleY * fp32(Desc.m_OffsetY) + PenY;
		const fp32 w = ScaleX * Desc.m_Width;
		const fp32 h = ScaleY * Desc.m_Height;
		const bool bOutside = x0 + w < _ClipMin.k[0] || x0 > _ClipMax.k[0] || y0 + h < _ClipMin.k[1] || y0 > _ClipMax.k[1];
		if (!bOutside)
		{
			const CVec3Dfp32 P = _Origin + _Horiz * x0 + _Vert * y0;
			const bool bCut = x0 < _ClipMin.k[0] || x0 + w > _ClipMax.k[0] || y0 < _ClipMin.k[1] || y0 + h > _ClipMax.k[1];
			fp32 u0 = Desc.m_LeftU, u1 = Desc.m_RightU, v0 = Desc.m_TopV, v1 = Desc.m_BottomV;
			if (!bCut)
			{
				const CVec3Dfp32 Hw = _Horiz * w, Vh = _Vert * h;
				_pV[nV + 0] = P;
				_pV[nV + 1] = P + Hw;
				_pV[nV + 2] = P + Hw + Vh;
				_pV[nV + 3] = P + Vh;
			}
			else
			{
				fp32 l = 0.0f, r = w, t = 0.0f, b = h;
				if (x0 < _ClipMin.k[0])
					l = _ClipMin.k[0] - x0;
				if (x0 + w > _ClipMax.k[0])
					r = _ClipMax.k[0] - x0;
				if (y0 < _ClipMin.k[1])
					t = _ClipMin.k[1] - y0;
				if (y0 + h > _ClipMax.k[1])
					b = _ClipMax.k[1] - y0;
				const fp32 du = Desc.m_RightU - Desc.m_LeftU, dv = Desc.m_BottomV - Desc.m_TopV;
				const fp32 iw = (w != 0.0f) ? 1.0f / w : 0.0f, ih = (h != 0.0f) ? 1.0f / h : 0.0f;
				u0 = Desc.m_LeftU + du * (l * iw);
				u1 = Desc.m_LeftU + du * (r * iw);
				v0 = Desc.m_TopV + dv * (t * ih);
				v1 = Desc.m_TopV + dv * (b * ih);
				_pV[nV + 0] = P + _Horiz * l + _Vert * t;
				_pV[nV + 1] = P + _Horiz * r + _Vert * t;
				_pV[nV + 2] = P + _Horiz * r + _Vert * b;
				_pV[nV + 3] = P + _Horiz * l + _Vert * b;
			}
			_pTV[nV + 0] = CVec2Dfp32(u0, v0);
			_pTV[nV + 1] = CVec2Dfp32(u1, v0);
			_pTV[nV + 2] = CVec2Dfp32(u1, v1);
			_pTV[nV + 3] = CVec2Dfp32(u0, v1);
			for (int k = 0; k < 4; k++)
				_pCol[nV + k] = Color;
			nV += 4;
		}
		const fp32 a = fp32(Desc.m_Advance) * ScaleX;
		PenX += a;
		if (x0 + a > _ClipMax.k[0])
			break;
	}

	const int nQuads = nV / 4;
	for (int q = 0; q < nQuads; q++)
	{
		uint16* pI = _piPrim + 6 * q;
		const uint16 v = uint16(4 * q);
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
	int Len = 0;
	if (_pText)
		while (Len < FONT_MAXCONVERTED && _pText[Len])
			Len++;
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
	const int nTriangles = BuildGeometry(4 * Len, B.m_lV, B.m_lTV, B.m_lCol, B.m_lIndices, _Color, _Origin, _Horiz,
		_Vert, _pText, _Size, _ClipMin, _ClipMax);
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
