// The headless render context's software rasteriser: what Internal_RenderPolygon
// records is also drawn into the window's frame image.
//
// A polygon arrives in the space of the model transform's input; it is carried into
// view space by the device model matrix (as the capture records it), cut by the
// viewport's front plane, projected with the viewport's projection matrix onto the view
// area (x / w and -y / w are pixels from the area's centre, z / w the depth from 0 at the
// front plane to 1 at the back plane) and filled as a fan of triangles. Pixels are
// covered when their centre lies inside a triangle, or on a top or left edge, so two
// triangles that share an edge never both draw a pixel. Attributes are interpolated
// with perspective correction; the depth is interpolated in screen space.
#include "MDisplayContextGL.h"

#include "Raster/MTexture.h"
#include "Raster/MTextureContext.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <cmath>

// One vertex of the polygon being drawn.
struct CRasterVertex
{
	CVec3Dfp32 m_P;      // view space
	fp32 m_lCol[4];      // red, green, blue, alpha, 0 to 1
	fp32 m_lTV[4][4];    // coordinate sets 0-3 after their texture matrices
	// After projection.
	fp32 m_sx, m_sy, m_Depth, m_InvW;
};

namespace
{
enum
{
	BLEND_ZERO = 1,
	BLEND_ONE = 2,
	BLEND_SRCCOLOR = 3,
	BLEND_INVSRCCOLOR = 4,
	BLEND_SRCALPHA = 5,
	BLEND_INVSRCALPHA = 6,
	BLEND_DESTALPHA = 7,
	BLEND_INVDESTALPHA = 8,
	BLEND_DESTCOLOR = 9,
	BLEND_INVDESTCOLOR = 10,
	BLEND_SRCALPHASAT = 11,

	TEXENV_MUL = 0,
	TEXENV_BLEND = 1,
	TEXENV_DECAL = 2,
	TEXENV_ADD = 3,
	TEXENV_SUB = 4,

	MAXRASTERVERTICES = 2 * CAPTURE_POLY_MAXVERTICES + 2,
};

// The blend factors of each raster mode (source, destination); mode 0 uses the block's.
const uint8 g_lRasterModeBlend[13][2] = {
	{BLEND_ONE, BLEND_ZERO},             // replace
	{BLEND_SRCALPHA, BLEND_INVSRCALPHA}, // alphablend
	{BLEND_DESTCOLOR, BLEND_SRCCOLOR},   // lightmapblend
	{BLEND_DESTCOLOR, BLEND_ZERO},       // mul
	{BLEND_ONE, BLEND_ONE},              // add
	{BLEND_SRCALPHA, BLEND_ONE},         // alphaadd
	{BLEND_ZERO, BLEND_SRCALPHA},        // alphamul
	{BLEND_DESTCOLOR, BLEND_SRCCOLOR},   // mul2
	{BLEND_DESTCOLOR, BLEND_ONE},        // muladd
	{BLEND_ONE, BLEND_SRCALPHA},         // one_alpha
	{BLEND_ONE, BLEND_INVSRCALPHA},      // one_invalpha
	{BLEND_DESTALPHA, BLEND_INVDESTALPHA}, // destalphablend
	{BLEND_DESTALPHA, BLEND_ONE},        // destadd
};

bool Compare(int _Function, fp32 _a, fp32 _b)
{
	switch (_Function)
	{
	case CRC_COMPARE_NEVER: return false;
	case CRC_COMPARE_LESS: return _a < _b;
	case CRC_COMPARE_EQUAL: return _a == _b;
	case CRC_COMPARE_LESSEQUAL: return _a <= _b;
	case CRC_COMPARE_GREATER: return _a > _b;
	case CRC_COMPARE_NOTEQUAL: return _a != _b;
	case CRC_COMPARE_GREATEREQUAL: return _a >= _b;
	default: return true;
	}
}

// The factor _Factor of a blend, per channel, into _pOut.
void BlendFactor(int _Factor, const fp32* _pSrc, const fp32* _pDst, fp32* _pOut)
{
	for (int c = 0; c < 4; c++)
	{
		fp32 f = 1.0f;
		switch (_Factor)
		{
		case BLEND_ZERO: f = 0.0f; break;
		case BLEND_ONE: f = 1.0f; break;
		case BLEND_SRCCOLOR: f = _pSrc[c]; break;
		case BLEND_INVSRCCOLOR: f = 1.0f - _pSrc[c]; break;
		case BLEND_SRCALPHA: f = _pSrc[3]; break;
		case BLEND_INVSRCALPHA: f = 1.0f - _pSrc[3]; break;
		case BLEND_DESTALPHA: f = _pDst[3]; break;
		case BLEND_INVDESTALPHA: f = 1.0f - _pDst[3]; break;
		case BLEND_DESTCOLOR: f = _pDst[c]; break;
		case BLEND_INVDESTCOLOR: f = 1.0f - _pDst[c]; break;
		case BLEND_SRCALPHASAT: f = (c == 3) ? 1.0f : std::min(_pSrc[3], 1.0f - _pDst[3]); break;
		default: break;
		}
		_pOut[c] = f;
	}
}

uint8 ToByte(fp32 _v)
{
	return uint8(std::lround(std::clamp(_v, 0.0f, 1.0f) * 255.0f));
}

// Where a value goes between two vertices cut by the front plane.
void Lerp(const CRasterVertex& _a, const CRasterVertex& _b, fp32 _t, CRasterVertex& _Out)
{
	_Out.m_P = _a.m_P + (_b.m_P - _a.m_P) * _t;
	for (int c = 0; c < 4; c++)
		_Out.m_lCol[c] = _a.m_lCol[c] + (_b.m_lCol[c] - _a.m_lCol[c]) * _t;
	for (int t = 0; t < 4; t++)
		for (int c = 0; c < 4; c++)
			_Out.m_lTV[t][c] = _a.m_lTV[t][c] + (_b.m_lTV[t][c] - _a.m_lTV[t][c]) * _t;
}

// The edge function of a, b at p: positive on the inner side of a counter-clockwise
// (in screen pixels, y down: clockwise on screen) triangle.
fp64 Edge(fp64 _ax, fp64 _ay, fp64 _bx, fp64 _by, fp64 _px, fp64 _py)
{
	return (_bx - _ax) * (_py - _ay) - (_by - _ay) * (_px - _ax);
}

// Whether a pixel centre on the edge a-b (value 0) is drawn: top and left edges only.
bool IsTopLeft(fp64 _ax, fp64 _ay, fp64 _bx, fp64 _by)
{
	const fp64 dx = _bx - _ax, dy = _by - _ay;
	return (dy == 0.0 && dx > 0.0) || dy < 0.0;
}

// The 4-byte words, 3-byte pixels or other formats of a frame, read and written as
// red, green, blue, alpha in 0 to 1.
class CFramePixels
{
	CImage* m_pImage;
	uint8* m_pMem;
	int m_Modulo;
	int m_Format;
	CClipRect m_Clip;

public:
	explicit CFramePixels(CImage* _pImage)
		: m_pImage(_pImage), m_pMem(nullptr), m_Modulo(_pImage->GetModulo()), m_Format(_pImage->GetFormat()),
		  m_Clip(_pImage->GetClipRect())
	{
		if (m_Format == IMAGE_FORMAT_RGB32 || m_Format == IMAGE_FORMAT_RGBA32 || m_Format == IMAGE_FORMAT_RGB24)
			m_pMem = static_cast<uint8*>(m_pImage->Lock());
	}
	~CFramePixels()
	{
		if (m_pMem)
			m_pImage->Unlock();
	}
	CFramePixels(const CFramePixels&) = delete;
	CFramePixels& operator=(const CFramePixels&) = delete;

	void Get(int _x, int _y, fp32* _pRGBA) const
	{
		uint32 c;
		if (m_pMem && m_Format == IMAGE_FORMAT_RGB24)
		{
			const uint8* p = m_pMem + size_t(_y) * size_t(m_Modulo) + 3 * size_t(_x);
			c = 0xFF000000u | (uint32(p[2]) << 16) | (uint32(p[1]) << 8) | p[0];
		}
		else if (m_pMem)
		{
			const uint8* p = m_pMem + size_t(_y) * size_t(m_Modulo) + 4 * size_t(_x);
			c = uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
		}
		else
			c = uint32(m_pImage->GetPixel(m_Clip, CPnt(_x, _y)));
		const fp32 k = 1.0f / 255.0f;
		_pRGBA[0] = fp32((c >> 16) & 0xFF) * k;
		_pRGBA[1] = fp32((c >> 8) & 0xFF) * k;
		_pRGBA[2] = fp32(c & 0xFF) * k;
		_pRGBA[3] = fp32(c >> 24) * k;
	}
	void Set(int _x, int _y, const fp32* _pRGBA)
	{
		const uint8 r = ToByte(_pRGBA[0]), g = ToByte(_pRGBA[1]), b = ToByte(_pRGBA[2]), a = ToByte(_pRGBA[3]);
		if (m_pMem && m_Format == IMAGE_FORMAT_RGB24)
		{
			uint8* p = m_pMem + size_t(_y) * size_t(m_Modulo) + 3 * size_t(_x);
			p[0] = b;
			p[1] = g;
			p[2] = r;
		}
		else if (m_pMem)
		{
			uint8* p = m_pMem + size_t(_y) * size_t(m_Modulo) + 4 * size_t(_x);
			p[0] = b;
			p[1] = g;
			p[2] = r;
			p[3] = a;
		}
		else
			m_pImage->SetPixel(m_Clip, CPnt(_x, _y), CPixel32((uint32(a) << 24) | (uint32(r) << 16) | (uint32(g) << 8) | b));
	}
};

// The frame being drawn by one polygon.
thread_local CFramePixels* g_pFrame = nullptr;
} // namespace

void CRenderContextGL::SetTarget(CImage* _pTarget)
{
	m_spTarget = _pTarget;
	if (_pTarget)
		m_lDepth.assign(size_t(std::max(0, _pTarget->GetWidth())) * size_t(std::max(0, _pTarget->GetHeight())), 1.0f);
	else
		m_lDepth.clear();
}

const CRenderContextGL::CRasterTexture* CRenderContextGL::RasterTexture(int _TextureID)
{
	CTextureContext* pTC = Texture_GetTC();
	if (!pTC || _TextureID <= 0 || _TextureID >= pTC->GetIDCapacity())
		return nullptr;
	if (size_t(_TextureID) >= m_lRasterTextures.size())
		m_lRasterTextures.resize(size_t(_TextureID) + 1);
	CRasterTexture& T = m_lRasterTextures[size_t(_TextureID)];
	// The texture context clears the held bit when the texture changes or its ID is
	// freed: the copy is built again then.
	CRC_TCIDInfo* pInfo = Texture_GetTCIDInfo();
	const bool bHeld = pInfo && _TextureID < pInfo->Len() && (pInfo->m_lEntries[_TextureID] & CRC_TCIDINFO_HELD);
	if (bHeld && !T.m_lTexels.empty())
		return &T;
	T = CRasterTexture();
	CImage Desc;
	int nMipmaps = 0;
	pTC->GetTextureDesc(_TextureID, &Desc, nMipmaps);
	CTC_TextureProperties Properties;
	pTC->GetTextureProperties(_TextureID, Properties);
	const int w = Desc.GetWidth(), h = Desc.GetHeight();
	if (w <= 0 || h <= 0 || nMipmaps <= 0 || (Properties.m_Flags & CTC_TEXTUREFLAGS_RENDER))
		return nullptr; // nothing to sample: drawn untextured
	CImage Level;
	Level.Create(w, h, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CImage* pLevel = &Level;
	pTC->BuildInto(_TextureID, &pLevel, 1, IMAGE_CONVERT_RGBA, 0);
	const uint8* pMem = static_cast<const uint8*>(Level.Lock());
	if (!pMem)
		return nullptr;
	T.m_Width = w;
	T.m_Height = h;
	T.m_lTexels.resize(size_t(w) * size_t(h));
	for (int y = 0; y < h; y++)
	{
		const uint8* p = pMem + size_t(y) * size_t(Level.GetModulo());
		for (int x = 0; x < w; x++, p += 4)
			T.m_lTexels[size_t(y) * size_t(w) + size_t(x)] = uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
	}
	Level.Unlock();
	if (pInfo && _TextureID < pInfo->Len())
		pInfo->m_lEntries[_TextureID] |= CRC_TCIDINFO_HELD;
	return &T;
}

void CRenderContextGL::Internal_RenderPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN, const CVec4Dfp32* _pCol,
	const CVec4Dfp32* _pSpec, const fp32* _pFog, const fp32* _pTV0, const fp32* _pTV1, const fp32* _pTV2, const fp32* _pTV3,
	CPixel32 _Color)
{
	CRenderContextCapture::Internal_RenderPolygon(_nV, _pV, _pN, _pCol, _pSpec, _pFog, _pTV0, _pTV1, _pTV2, _pTV3, _Color);
	if (!m_spTarget || _nV < 3 || !_pV || m_lDepth.size() != size_t(m_spTarget->GetWidth()) * size_t(m_spTarget->GetHeight()))
		return;
	CRC_Viewport* pVP = Viewport_Get();
	if (!pVP)
		return;
	const CMat4Dfp32 PMat = pVP->GetProjectionMatrix();
	const fp32 Front = pVP->GetFrontPlane();
	CRct Area = pVP->GetViewArea();
	Area.Clip(CRct(0, 0, m_spTarget->GetWidth(), m_spTarget->GetHeight()));
	if (Area.GetWidth() <= 0 || Area.GetHeight() <= 0)
		return;
	const CRct& ViewArea = pVP->GetViewArea();
	const fp32 cx = 0.5f * fp32(ViewArea.x0 + ViewArea.x1), cy = 0.5f * fp32(ViewArea.y0 + ViewArea.y1);

	// The vertices in view space with their colours and coordinates.
	CRasterVertex lIn[CAPTURE_POLY_MAXVERTICES];
	const int nV = std::min(_nV, int(CAPTURE_POLY_MAXVERTICES));
	const CMat4Dfp32& M = m_lDeviceMatrix[CRC_MATRIX_MODEL];
	const fp32* lpTV[4] = {_pTV0, _pTV1, _pTV2, _pTV3};
	const fp32 k = 1.0f / 255.0f;
	for (int i = 0; i < nV; i++)
	{
		CRasterVertex& R = lIn[i];
		_pV[i].MultiplyMatrix(M, R.m_P);
		if (_pCol)
			for (int c = 0; c < 4; c++)
				R.m_lCol[c] = _pCol[i].k[c];
		else
		{
			R.m_lCol[0] = fp32(_Color.GetR()) * k;
			R.m_lCol[1] = fp32(_Color.GetG()) * k;
			R.m_lCol[2] = fp32(_Color.GetB()) * k;
			R.m_lCol[3] = fp32(_Color.GetA()) * k;
		}
		for (int t = 0; t < 4; t++)
		{
			if (!lpTV[t])
			{
				R.m_lTV[t][0] = R.m_lTV[t][1] = R.m_lTV[t][2] = 0.0f;
				R.m_lTV[t][3] = 1.0f;
				continue;
			}
			const CMat4Dfp32& T = m_lDeviceMatrix[CRC_MATRIX_TEXTURE0 + t];
			const fp32* s = lpTV[t] + 4 * i;
			for (int c = 0; c < 4; c++)
				R.m_lTV[t][c] = s[0] * T.k[0][c] + s[1] * T.k[1][c] + s[2] * T.k[2][c] + s[3] * T.k[3][c];
		}
	}

	// Cut by the front plane: what lies before it is not seen.
	CRasterVertex lOut[MAXRASTERVERTICES];
	int nOut = 0;
	for (int i = 0; i < nV; i++)
	{
		const CRasterVertex& a = lIn[i];
		const CRasterVertex& b = lIn[(i + 1) % nV];
		const bool bA = a.m_P.z >= Front, bB = b.m_P.z >= Front;
		if (bA)
			lOut[nOut++] = a;
		if (bA != bB)
			Lerp(a, b, (Front - a.m_P.z) / (b.m_P.z - a.m_P.z), lOut[nOut++]);
	}
	if (nOut < 3)
		return;

	// Projected onto the view area.
	for (int i = 0; i < nOut; i++)
	{
		CRasterVertex& R = lOut[i];
		const CVec3Dfp32& p = R.m_P;
		fp32 h[4];
		for (int c = 0; c < 4; c++)
			h[c] = p.x * PMat.k[0][c] + p.y * PMat.k[1][c] + p.z * PMat.k[2][c] + PMat.k[3][c];
		if (!(h[3] > 0.0f))
			return;
		R.m_InvW = 1.0f / h[3];
		R.m_sx = cx + h[0] * R.m_InvW;
		R.m_sy = cy - h[1] * R.m_InvW;
		R.m_Depth = h[2] * R.m_InvW;
	}

	CFramePixels Frame(m_spTarget);
	g_pFrame = &Frame;
	struct CReset
	{
		~CReset() { g_pFrame = nullptr; }
	} Reset;
	for (int i = 1; i + 1 < nOut; i++)
		RasterTriangle(&lOut[0], &lOut[i], &lOut[i + 1], Area);
}

void CRenderContextGL::RasterTriangle(const CRasterVertex* _pV0, const CRasterVertex* _pV1, const CRasterVertex* _pV2, const CRct& _Area)
{
	const CRasterVertex* v[3] = {_pV0, _pV1, _pV2};
	fp64 Area2 = Edge(v[0]->m_sx, v[0]->m_sy, v[1]->m_sx, v[1]->m_sy, v[2]->m_sx, v[2]->m_sy);
	if (Area2 == 0.0 || !std::isfinite(Area2))
		return;
	if (Area2 < 0.0)
	{
		std::swap(v[1], v[2]);
		Area2 = -Area2;
	}
	const fp64 xMin = std::min({v[0]->m_sx, v[1]->m_sx, v[2]->m_sx}), xMax = std::max({v[0]->m_sx, v[1]->m_sx, v[2]->m_sx});
	const fp64 yMin = std::min({v[0]->m_sy, v[1]->m_sy, v[2]->m_sy}), yMax = std::max({v[0]->m_sy, v[1]->m_sy, v[2]->m_sy});
	const int x0 = std::max(_Area.x0, int(std::floor(std::max(xMin - 0.5, -1e9))));
	const int x1 = std::min(_Area.x1 - 1, int(std::ceil(std::min(xMax - 0.5, 1e9))));
	const int y0 = std::max(_Area.y0, int(std::floor(std::max(yMin - 0.5, -1e9))));
	const int y1 = std::min(_Area.y1 - 1, int(std::ceil(std::min(yMax - 0.5, 1e9))));
	if (x0 > x1 || y0 > y1)
		return;

	const CRC_Attributes& A = m_AttribApplied;
	const bool bZCompare = (A.m_Flags & CRC_FLAGS_ZCOMPARE) != 0;
	const bool bZWrite = (A.m_Flags & CRC_FLAGS_ZWRITE) != 0;
	const bool bColorWrite = (A.m_Flags & CRC_FLAGS_COLORWRITE) != 0;
	const bool bAlphaWrite = (A.m_Flags & CRC_FLAGS_ALPHAWRITE) != 0;
	int SrcBlend = BLEND_ONE, DstBlend = BLEND_ZERO;
	if (A.m_RasterMode != CRC_RASTERMODE_NONE && A.m_RasterMode < 13)
	{
		SrcBlend = g_lRasterModeBlend[A.m_RasterMode][0];
		DstBlend = g_lRasterModeBlend[A.m_RasterMode][1];
	}
	else if (A.m_RasterMode == CRC_RASTERMODE_NONE && (A.m_Flags & CRC_FLAGS_BLEND))
	{
		SrcBlend = A.m_SourceBlend;
		DstBlend = A.m_DestBlend;
	}
	const bool bReadDst = !(SrcBlend == BLEND_ONE && DstBlend == BLEND_ZERO);
	const CRasterTexture* lpTex[CRC_MAXTEXTURES] = {};
	// The table grows before any entry is taken, so no unit's entry moves.
	for (int u = 0; u < CRC_MAXTEXTURES; u++)
		if (A.m_TextureID[u] > 0 && size_t(A.m_TextureID[u]) >= m_lRasterTextures.size() && Texture_GetTC() &&
			A.m_TextureID[u] < Texture_GetTC()->GetIDCapacity())
			m_lRasterTextures.resize(size_t(A.m_TextureID[u]) + 1);
	for (int u = 0; u < CRC_MAXTEXTURES; u++)
		if (A.m_TextureID[u])
			lpTex[u] = RasterTexture(A.m_TextureID[u]);

	const int Width = m_spTarget->GetWidth();
	for (int y = y0; y <= y1; y++)
		for (int x = x0; x <= x1; x++)
		{
			const fp64 px = x + 0.5, py = y + 0.5;
			fp64 e[3];
			bool bInside = true;
			for (int i = 0; i < 3 && bInside; i++)
			{
				const CRasterVertex& a = *v[(i + 1) % 3];
				const CRasterVertex& b = *v[(i + 2) % 3];
				e[i] = Edge(a.m_sx, a.m_sy, b.m_sx, b.m_sy, px, py);
				bInside = e[i] > 0.0 || (e[i] == 0.0 && IsTopLeft(a.m_sx, a.m_sy, b.m_sx, b.m_sy));
			}
			if (!bInside)
				continue;
			const fp64 b0 = e[0] / Area2, b1 = e[1] / Area2, b2 = e[2] / Area2;
			const fp32 Depth = fp32(b0 * v[0]->m_Depth + b1 * v[1]->m_Depth + b2 * v[2]->m_Depth);
			if (Depth < 0.0f || Depth > 1.0f)
				continue;
			fp32& Stored = m_lDepth[size_t(y) * size_t(Width) + size_t(x)];
			if (bZCompare && !Compare(A.m_ZCompare, Depth, Stored))
				continue;

			// Perspective-correct weights.
			const fp64 q0 = b0 * v[0]->m_InvW, q1 = b1 * v[1]->m_InvW, q2 = b2 * v[2]->m_InvW;
			const fp64 qs = q0 + q1 + q2;
			const fp64 w0 = q0 / qs, w1 = q1 / qs, w2 = q2 / qs;
			fp32 Src[4];
			for (int c = 0; c < 4; c++)
				Src[c] = fp32(w0 * v[0]->m_lCol[c] + w1 * v[1]->m_lCol[c] + w2 * v[2]->m_lCol[c]);
			for (int u = 0; u < CRC_MAXTEXTURES; u++)
			{
				const CRasterTexture* pT = lpTex[u];
				if (!pT)
					continue;
				const int iSet = A.m_iTexCoordSet[u] & 3;
				fp64 tc[4];
				for (int c = 0; c < 4; c++)
					tc[c] = w0 * v[0]->m_lTV[iSet][c] + w1 * v[1]->m_lTV[iSet][c] + w2 * v[2]->m_lTV[iSet][c];
				if (tc[3] != 0.0 && tc[3] != 1.0)
				{
					tc[0] /= tc[3];
					tc[1] /= tc[3];
				}
				// Point sampling, wrapping.
				const fp64 fu = std::floor(tc[0] * pT->m_Width), fv = std::floor(tc[1] * pT->m_Height);
				if (!std::isfinite(fu) || !std::isfinite(fv))
					continue;
				const int64 iu = int64(std::fmod(fu, fp64(pT->m_Width))), iv = int64(std::fmod(fv, fp64(pT->m_Height)));
				const int tx = int((iu + pT->m_Width) % pT->m_Width), ty = int((iv + pT->m_Height) % pT->m_Height);
				const uint32 t = pT->m_lTexels[size_t(ty) * size_t(pT->m_Width) + size_t(tx)];
				const fp32 T[4] = {fp32((t >> 16) & 0xFF) / 255.0f, fp32((t >> 8) & 0xFF) / 255.0f, fp32(t & 0xFF) / 255.0f,
					fp32(t >> 24) / 255.0f};
				switch (A.m_TexEnvMode[u])
				{
				case TEXENV_BLEND:
				{
					const CPixel32 Env = A.m_TexEnvColor[u];
					const fp32 E[3] = {fp32(Env.GetR()) / 255.0f, fp32(Env.GetG()) / 255.0f, fp32(Env.GetB()) / 255.0f};
					for (int c = 0; c < 3; c++)
						Src[c] = Src[c] * (1.0f - T[c]) + E[c] * T[c];
					Src[3] *= T[3];
					break;
				}
				case TEXENV_DECAL:
					for (int c = 0; c < 3; c++)
						Src[c] = Src[c] * (1.0f - T[3]) + T[c] * T[3];
					break;
				case TEXENV_ADD:
					for (int c = 0; c < 3; c++)
						Src[c] = std::min(1.0f, Src[c] + T[c]);
					Src[3] *= T[3];
					break;
				case TEXENV_SUB:
					for (int c = 0; c < 3; c++)
						Src[c] = std::max(0.0f, Src[c] - T[c]);
					Src[3] *= T[3];
					break;
				default:
					for (int c = 0; c < 4; c++)
						Src[c] *= T[c];
					break;
				}
			}
			if (!Compare(A.m_AlphaCompare, fp32(ToByte(Src[3])), fp32(A.m_AlphaRef)))
				continue;
			if (bZWrite)
				Stored = Depth;
			if (!bColorWrite && !bAlphaWrite)
				continue;
			fp32 Dst[4] = {0, 0, 0, 1};
			if (bReadDst || !bColorWrite || !bAlphaWrite)
				g_pFrame->Get(x, y, Dst);
			fp32 Out[4];
			if (bReadDst)
			{
				fp32 fs[4], fd[4];
				BlendFactor(SrcBlend, Src, Dst, fs);
				BlendFactor(DstBlend, Src, Dst, fd);
				for (int c = 0; c < 4; c++)
					Out[c] = Src[c] * fs[c] + Dst[c] * fd[c];
			}
			else
				std::copy(Src, Src + 4, Out);
			if (!bColorWrite)
				std::copy(Dst, Dst + 3, Out);
			if (!bAlphaWrite)
				Out[3] = Dst[3];
			g_pFrame->Set(x, y, Out);
			m_nPixelsDrawn++;
		}
}
