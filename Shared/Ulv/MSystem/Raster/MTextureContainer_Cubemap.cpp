// Cube maps of the editable texture container: seam smoothing and the conversion of
// six-face chains into dual-paraboloid maps.
//
// A cube map is one texture flagged "cubemap", or six consecutive textures whose first
// is flagged "cubemapchain", holding the faces +X, -X, +Y, -Y, +Z, -Z (0 to 5). Texels
// are (x, y), column from the left and row from the top, read and written as colour
// words through each image's full clip rectangle.
#include "Raster/MTextureContainer_Plain.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>
#include <exception>

namespace
{
constexpr int CUBE_FACES = 6;

// Per-channel averages of colour words (blue, green, red, alpha).
CPixel32 Average2(CPixel32 _a, CPixel32 _b)
{
	uint32 r = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
	{
		uint32 c = ((((_a.m_Pixel >> Shift) & 255) * 128 + ((_b.m_Pixel >> Shift) & 255) * 128) >> 8);
		r |= ((c > 255) ? 255 : c) << Shift;
	}
	return CPixel32(r);
}

CPixel32 Average3(CPixel32 _a, CPixel32 _b, CPixel32 _c)
{
	uint32 r = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
	{
		uint32 c = (((_a.m_Pixel >> Shift) & 255) + ((_b.m_Pixel >> Shift) & 255) + ((_c.m_Pixel >> Shift) & 255)) / 3;
		r |= ((c > 255) ? 255 : c) << Shift;
	}
	return CPixel32(r);
}

CPixel32 Average4(CPixel32 _a, CPixel32 _b, CPixel32 _c, CPixel32 _d)
{
	uint32 r = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
	{
		uint32 c = (((_a.m_Pixel >> Shift) & 255) + ((_b.m_Pixel >> Shift) & 255) + ((_c.m_Pixel >> Shift) & 255) +
			((_d.m_Pixel >> Shift) & 255)) >> 2;
		r |= c << Shift;
	}
	return CPixel32(r);
}

// One texel of a face.
struct CCubeTexel
{
	int m_Face;
	int m_x;
	int m_y;
};

// The six images of one level of a cube map.
class CCubeLevel
{
public:
	CImage* m_lpFaces[CUBE_FACES];

	CPixel32 Get(const CCubeTexel& _T) const
	{
		CImage* p = m_lpFaces[_T.m_Face];
		return p->GetPixel(p->GetClipRect(), CPnt(_T.m_x, _T.m_y));
	}
	void Set(const CCubeTexel& _T, CPixel32 _Color) const
	{
		CImage* p = m_lpFaces[_T.m_Face];
		p->SetPixel(p->GetClipRect(), CPnt(_T.m_x, _T.m_y), _Color);
	}
	void AveragePair(const CCubeTexel& _A, const CCubeTexel& _B) const
	{
		const CPixel32 c = Average2(Get(_A), Get(_B));
		Set(_A, c);
		Set(_B, c);
	}
	void AverageCorner(const CCubeTexel& _A, const CCubeTexel& _B, const CCubeTexel& _C) const
	{
		const CPixel32 c = Average3(Get(_A), Get(_B), Get(_C));
		Set(_A, c);
		Set(_B, c);
		Set(_C, c);
	}

	// The texels that meet at the cube's twelve edges, then its eight corners, become
	// their average. W and H are face 0's size.
	void Smooth(int W, int H) const
	{
		for (int m = 1; m <= W - 2; m++)
		{
			AveragePair({1, m, 0}, {2, 0, m});
			AveragePair({1, m, H - 1}, {3, 0, H - 1 - m});
			AveragePair({0, m, 0}, {2, W - 1, H - 1 - m});
			AveragePair({0, m, H - 1}, {3, W - 1, m});
			AveragePair({4, W - 1, m}, {0, 0, m});
			AveragePair({4, 0, m}, {1, W - 1, m});
			AveragePair({4, m, 0}, {2, m, H - 1});
			AveragePair({4, m, H - 1}, {3, m, 0});
			AveragePair({0, W - 1, m}, {5, 0, m});
			AveragePair({1, 0, m}, {5, W - 1, m});
			AveragePair({2, W - 1 - m, 0}, {5, m, 0});
			AveragePair({3, m, H - 1}, {5, W - 1 - m, H - 1});
		}
		AverageCorner({4, 0, 0}, {1, W - 1, 0}, {2, 0, H - 1});
		AverageCorner({4, W - 1, 0}, {0, 0, 0}, {2, W - 1, H - 1});
		AverageCorner({4, 0, H - 1}, {1, W - 1, H - 1}, {3, 0, 0});
		AverageCorner({4, W - 1, H - 1}, {0, 0, H - 1}, {3, W - 1, 0});
		AverageCorner({5, 0, 0}, {2, W - 1, 0}, {0, W - 1, 0});
		AverageCorner({5, W - 1, 0}, {2, 0, 0}, {1, 0, 0});
		AverageCorner({5, 0, H - 1}, {3, W - 1, H - 1}, {0, W - 1, H - 1});
		AverageCorner({5, W - 1, H - 1}, {3, 0, H - 1}, {1, 0, H - 1});
	}
};

// The borders of one image averaged so that it tiles in both directions.
void SmoothTiling(CImage* _pImage)
{
	const int W = _pImage->GetWidth();
	const int H = _pImage->GetHeight();
	if (W <= 2 || H <= 2)
		return;
	const CClipRect Clip = _pImage->GetClipRect();
	auto Pair = [&](CPnt _a, CPnt _b) {
		const CPixel32 c = Average2(_pImage->GetPixel(Clip, _a), _pImage->GetPixel(Clip, _b));
		_pImage->SetPixel(Clip, _a, c);
		_pImage->SetPixel(Clip, _b, c);
	};
	for (int m = 1; m <= H - 2; m++)
		Pair(CPnt(0, m), CPnt(W - 1, m));
	for (int m = 1; m <= W - 2; m++)
		Pair(CPnt(m, 0), CPnt(m, H - 1));
	const CPnt lCorners[4] = {CPnt(0, 0), CPnt(W - 1, 0), CPnt(0, H - 1), CPnt(W - 1, H - 1)};
	const CPixel32 c = Average4(_pImage->GetPixel(Clip, lCorners[0]), _pImage->GetPixel(Clip, lCorners[1]),
		_pImage->GetPixel(Clip, lCorners[2]), _pImage->GetPixel(Clip, lCorners[3]));
	for (const CPnt& p : lCorners)
		_pImage->SetPixel(Clip, p, c);
}

// The face and texel of a W x H cube map seen in the direction (u, v, zs), z = |zs|.
CCubeTexel SelectFaceTexel(fp32 u, fp32 v, fp32 z, fp32 zs, int W, int H)
{
	CCubeTexel T;
	fp32 s, t;
	if (std::fabs(u) > std::fabs(v) && std::fabs(u) > z)
	{
		T.m_Face = (u >= 0.0f) ? 0 : 1;
		s = -zs / u;
		t = -v / std::fabs(u);
	}
	else if (std::fabs(v) > z)
	{
		T.m_Face = (v >= 0.0f) ? 2 : 3;
		s = u / std::fabs(v);
		t = zs / v;
	}
	else
	{
		T.m_Face = (zs >= 0.0f) ? 4 : 5;
		s = u / zs;
		t = -v / z;
	}
	int x = int((s + 1.0f) * fp32(W) * 0.5f);
	int y = int((t + 1.0f) * fp32(H) * 0.5f);
	T.m_x = (x < 0) ? 0 : (x > W - 1 ? W - 1 : x);
	T.m_y = (y < 0) ? 0 : (y > H - 1 ? H - 1 : y);
	return T;
}

// One hemisphere map (sign +1 back, -1 front) of the faces, written into _pDest.
void BuildParaboloid(const CCubeLevel& _Faces, int W, int H, fp32 _Sign, CImage* _pDest)
{
	LogToSystemLog(CStr((_Sign > 0.0f) ? "[paraboloiding back (%dx%d)]" : "[paraboloiding front (%dx%d)]", W, H));
	TList_Vector<uint32> lBuffer;
	lBuffer.SetLen(W * H);
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++)
		{
			fp32 u = (2.0f * fp32(x) / fp32(W) - 1.0f) * _Sign;
			fp32 v = -(2.0f * fp32(y) / fp32(H) - 1.0f);
			fp32 r2 = u * u + v * v;
			if (r2 > 1.0f)
			{
				const fp32 r = std::sqrt(r2);
				u /= r;
				v /= r;
				r2 = 1.0f;
			}
			const fp32 z = std::sqrt((r2 < 1.0f) ? 1.0f - r2 : 0.0f);
			lBuffer[y * W + x] = _Faces.Get(SelectFaceTexel(u, v, z, z * _Sign, W, H));
		}
	const CClipRect Clip = _pDest->GetClipRect();
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++)
			_pDest->SetPixel(Clip, CPnt(x, y), CPixel32(lBuffer[y * W + x]));
}

// Runs _Work for one texture; a fault that is not a CCException becomes one naming it.
template <class F>
void ProcessTexture(const char* _pFunction, const char* _pName, F _Work)
{
	try
	{
		_Work();
	}
	catch (CCException&)
	{
		throw;
	}
	catch (std::exception&)
	{
		ThrowError_static(_pFunction, CStr("Hardware exception processing %s", _pName).Str());
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// Seam smoothing
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::SmoothCubemaps()
{
	for (int n = 0; n < m_lspTextures.Len(); n++)
	{
		CTexture* pTex = Texture(n);
		const uint32 Flags = pTex->m_Properties.m_Flags;
		if (Flags & CTC_TEXTUREFLAGS_CUBEMAP)
		{
			ProcessTexture("SmoothCubemaps", pTex->m_Name, [&]() {
				for (int l = 0; l < pTex->m_nMipmaps; l++)
					if (CImage* pLevel = pTex->GetMipMap(l))
						SmoothTiling(pLevel);
			});
			continue;
		}
		if (!(Flags & CTC_TEXTUREFLAGS_CUBEMAPCHAIN) || n + 5 >= m_lspTextures.Len())
			continue;

		ProcessTexture("SmoothCubemaps", pTex->m_Name, [&]() {
			CTexture* lpFaces[CUBE_FACES];
			CCubeLevel Level;
			for (int f = 0; f < CUBE_FACES; f++)
			{
				lpFaces[f] = Texture(n + f);
				Level.m_lpFaces[f] = lpFaces[f]->GetMipMap(0);
				if (!Level.m_lpFaces[f])
					ThrowError("SmoothCubemaps", CStr("Unable to acquire cube-map face %d in cubemap %s", f, pTex->m_Name).Str());
			}
			CImage* pFace0 = Level.m_lpFaces[0];
			for (int f = 1; f < CUBE_FACES; f++)
			{
				CImage* p = Level.m_lpFaces[f];
				if (p->GetFormat() != pFace0->GetFormat() || p->GetWidth() != pFace0->GetWidth() || p->GetHeight() != pFace0->GetHeight())
					ThrowError("SmoothCubemaps", CStr("All textures in cubemap does not have same size and format. (%s)", pTex->m_Name).Str());
			}
			for (int l = 0; l < pTex->m_nMipmaps; l++)
			{
				for (int f = 0; f < CUBE_FACES; f++)
				{
					Level.m_lpFaces[f] = (l < lpFaces[f]->m_nMipmaps) ? lpFaces[f]->GetMipMap(l) : nullptr;
					if (!Level.m_lpFaces[f])
						ThrowError("SmoothCubemaps",
							CStr("Unable to acquire cube-map face %d, mipmap %d, in cubemap %s", f, l, pTex->m_Name).Str());
				}
				const int W = Level.m_lpFaces[0]->GetWidth();
				const int H = Level.m_lpFaces[0]->GetHeight();
				if (W > 2 && H > 2)
					Level.Smooth(W, H);
			}
		});
		n += 5;
	}
}

// ---------------------------------------------------------------------------------
// Dual-paraboloid maps
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::createDualParaboloidMaps()
{
	for (int n = 0; n < m_lspTextures.Len(); n++)
	{
		CTexture* pTex = Texture(n);
		const uint32 Flags = pTex->m_Properties.m_Flags;
		if (Flags & CTC_TEXTUREFLAGS_CUBEMAP)
		{
			// One image holds no separate faces to resample.
			LogToSystemLog(CStr("Skipping cubemap %s: a single cube-map texture has no faces to convert into dual-paraboloid maps.",
				pTex->m_Name));
			continue;
		}
		if (!(Flags & CTC_TEXTUREFLAGS_CUBEMAPCHAIN))
			continue;

		ProcessTexture("createDualParaboloidMaps", pTex->m_Name, [&]() {
			CTexture* lpFaces[CUBE_FACES];
			// The texture list's range check stops a chain that runs past the end.
			for (int f = 0; f < CUBE_FACES; f++)
				lpFaces[f] = m_lspTextures[n + f];
			for (int i = 0; i < pTex->m_nMipmaps; i++)
			{
				spCImage lspWork[CUBE_FACES];
				CCubeLevel Level;
				for (int f = 0; f < CUBE_FACES; f++)
				{
					CImage* pLevel = (i < lpFaces[f]->m_nMipmaps) ? lpFaces[f]->GetMipMap(i) : nullptr;
					if (!pLevel)
						ThrowError("createDualParaboloidMaps",
							CStr("Unable to acquire cube-map face %d, mipmap %d, in cubemap %s", f, i, pTex->m_Name).Str());
					lspWork[f] = pLevel->Duplicate();
					Level.m_lpFaces[f] = lspWork[f];
				}
				const int W = Level.m_lpFaces[0]->GetWidth();
				const int H = Level.m_lpFaces[0]->GetHeight();
				BuildParaboloid(Level, W, H, 1.0f, lpFaces[0]->GetMipMap(i));
				BuildParaboloid(Level, W, H, -1.0f, lpFaces[1]->GetMipMap(i));
			}
		});
		n += 5;
	}
}
