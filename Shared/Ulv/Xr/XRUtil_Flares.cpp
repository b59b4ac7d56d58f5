// Flares: view-facing quads (drawn on a plane just behind the front plane unless kept
// in space) whose alpha fades with distance, and the pre-render step that, once the
// scene's depth is drawn, measures how much of each flare's centre is visible through
// the render context (a rectangle occlusion query, or reading depth pixels back) and
// fades or drops it accordingly.
#include "XRUtil.h"

#include "MMath.h"

#include "MRTC_CallGraph.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"

#include <algorithm>
#include <cmath>

namespace
{
// Words of the flare data before the per-flare entries.
enum
{
	FLAREDATA_DEPTHBIAS,
	FLAREDATA_SAMPLESIZE,
	FLAREDATA_COUNT,
	FLAREDATA_FLARES, // then x, y, depth, query key per kept flare
};

const fp32 kFlareWidthScale = 0.00078125f; // 1 / 1280
const int kMaxSampleSize = 10;

// _Alpha x _Factor rounded, halves to even.
int ScaleAlpha(int _Alpha, fp32 _Factor)
{
	return int(std::nearbyint(double(fp32(_Alpha) * _Factor)));
}

CPixel32 WithAlpha(CPixel32 _Color, int _Alpha)
{
	_Alpha = std::max(0, std::min(255, _Alpha));
	return CPixel32((uint32(_Color) & 0x00FFFFFFu) | (uint32(_Alpha) << 24));
}

// Visible pixels of one flare, -1 when they cannot be measured. _x, _y are pixel
// offsets from the view centre.
int VisiblePixels(CRenderContext* _pRC, CRC_Viewport* _pVP, fp32 _x, fp32 _y, fp32 _z, fp32 _Key, fp32 _Bias, int _n)
{
	if (_pRC->Caps_Flags() & CRC_CAPS_FLAGS_OCCLUSIONQUERY)
	{
		// Positions and keys truncate as int(x); values past the 32-bit range (a flare
		// projected from beside the eye, a key summed from far coordinates) convert
		// without undefined behaviour.
		const int x0 = M_TruncToInt(_x), y0 = M_TruncToInt(_y);
		const CRct Rect(x0, y0, std::max(x0, M_TruncToInt(_x + fp32(_n))), std::max(y0, M_TruncToInt(_y + fp32(_n))));
		return _pRC->OcclusionQuery_Rect(M_TruncToInt(_Key), Rect, _z - _Bias);
	}

	const int Half = (_n - 1) / 2;
	fp32 lDepth[kMaxSampleSize * kMaxSampleSize];
	if (!_pRC->ReadDepthPixels(M_TruncToInt(_x - fp32(Half)), M_TruncToInt(_y - fp32(2 * Half)), _n, _n, lDepth))
		return -1;
	// Depth-buffer values back to view distance.
	const fp32 a = 0.5f * _pVP->GetFrontPlane();
	const fp32 b = _pVP->GetBackPlane();
	int nVisible = 0;
	for (int i = 0; i < _n * _n; i++)
	{
		const fp32 Dist = -2.0f * a * b / ((lDepth[i] - 0.5f) * 2.0f * (b - a) - (a + b)) + _Bias;
		nVisible += (Dist >= _z) ? 1 : 0;
	}
	return nVisible;
}
} // namespace

bool CXR_Util::Render_Flares(CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
	const CXR_Particle2* _pFlares, int _nFlares, fp32 _FadeDist, fp32 _DepthBias, int _SampleSize, bool _bKeepInSpace)
{
	if (!_pRC || !(_pRC->Caps_Flags() & (CRC_CAPS_FLAGS_OCCLUSIONQUERY | CRC_CAPS_FLAGS_READDEPTH)))
		return false;
	InitTables();
	if (_nFlares < 1 || _nFlares > CXR_UTIL_MAXPARTICLES || !_pFlares)
		return false;
	CVec3Dfp32* pV = _pVBM->Alloc_V3(4 * _nFlares);
	CPixel32* pCol = _pVBM->Alloc_CPixel32(4 * _nFlares);
	fp32* pData = _pVBM->Alloc_fp4(4 * _nFlares + FLAREDATA_FLARES);
	CRC_Viewport* pVP = _pRC->Viewport_Get();
	if (!pV || !pCol || !pData || !pVP)
		return false;
	pData[FLAREDATA_DEPTHBIAS] = _DepthBias;
	pData[FLAREDATA_SAMPLESIZE] = fp32(_SampleSize);

	const fp32 k = (_FadeDist != 0.0f) ? 1.0f / _FadeDist : 0.0f;
	const fp32 Front = pVP->GetFrontPlane();
	const fp32 Back = pVP->GetBackPlane();
	const fp32 xs = pVP->GetXScale();
	const fp32 ys = pVP->GetYScale();
	const fp32 e = Front + 1.0f;
	const fp32 f = _bKeepInSpace ? 1.0f : e / xs;
	const fp32 g = _bKeepInSpace ? 1.0f : e / ys;
	const fp32 Width = fp32(pVP->GetViewRect().GetWidth());

	int nKept = 0;
	for (int i = 0; i < _nFlares; i++)
	{
		const CXR_Particle2& Flare = _pFlares[i];
		CVec3Dfp32 p = Flare.m_Pos;
		p.MultiplyMatrix(_WMat);
		const fp32 m = 1.0f - k * p.z;
		// Outside the depth range, or faded out (a NaN position fails every test too).
		if (!(p.z >= Front && p.z <= Back && m >= 0.0f))
			continue;
		const fp32 sx = xs * p.x / p.z;
		const fp32 sy = ys * p.y / p.z;
		const CVec3Dfp32 Centre = _bKeepInSpace ? p : CVec3Dfp32(f * sx, g * sy, e);
		const fp32 E = Width * f * kFlareWidthScale * Flare.m_Size;
		const fp32 D = Width * g * kFlareWidthScale * Flare.m_Size;
		CVec3Dfp32* pQ = pV + 4 * nKept;
		pQ[0] = Centre + CVec3Dfp32(-E, -D, 0);
		pQ[1] = Centre + CVec3Dfp32(E, -D, 0);
		pQ[2] = Centre + CVec3Dfp32(E, D, 0);
		pQ[3] = Centre + CVec3Dfp32(-E, D, 0);
		const CPixel32 Col = WithAlpha(Flare.m_Color, ScaleAlpha(Flare.m_Color.GetA(), m));
		for (int c = 0; c < 4; c++)
			pCol[4 * nKept + c] = Col;
		fp32* pEntry = pData + FLAREDATA_FLARES + 4 * nKept;
		pEntry[0] = sx;
		pEntry[1] = sy;
		pEntry[2] = p.z;
		pEntry[3] = Flare.m_Pos.x + Flare.m_Pos.y + Flare.m_Pos.z;
		nKept++;
	}
	if (!nKept)
		return false;
	pData[FLAREDATA_COUNT] = fp32(nKept);

	// Only the kept flares' vertices are written, so only they are counted.
	_pVB->m_pV = pV;
	_pVB->m_nV = uint16(4 * nKept);
	_pVB->m_pCol = pCol;
	_pVB->m_pTV[0] = QuadTexCoords();
	_pVB->m_nTVComp[0] = 2;
	_pVB->Render_IndexedTriangles(QuadIndices(), 2 * nKept);
	_pVB->m_pfnPreRender = Render_FlaresPreRender;
	_pVB->m_pPreRenderContext = pData;
	return true;
}

void CXR_Util::Render_FlaresPreRender(CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, void* _pContext)
{
	MSCOPE(CXR_Util::Render_FlaresPreRender, XR);
	const fp32* pData = static_cast<const fp32*>(_pContext);
	_pVB->m_nPrim = 0;
	if (!_pRC || !_pVBM || !pData)
		return;
	CRC_Viewport* pVP = _pRC->Viewport_Get();
	if (!pVP)
		return;
	const int n = std::max(1, std::min(kMaxSampleSize, M_TruncToInt(pData[FLAREDATA_SAMPLESIZE])));
	const fp32 Bias = pData[FLAREDATA_DEPTHBIAS];
	const int nFlares = std::max(0, std::min(M_TruncToInt(pData[FLAREDATA_COUNT]), _pVB->m_nV / 4));

	// Visibility of every flare; 0 drops it.
	fp32 lVisibility[CXR_UTIL_MAXPARTICLES];
	int nVisible = 0;
	for (int j = 0; j < nFlares; j++)
	{
		const fp32* pEntry = pData + FLAREDATA_FLARES + 4 * j;
		const int nPixels = VisiblePixels(_pRC, pVP, pEntry[0] * 0.5f, pEntry[1] * 0.5f, pEntry[2], pEntry[3], Bias, n);
		lVisibility[j] = 0.0f;
		if (nPixels <= 0)
			continue;
		// A query may count more pixels than the rectangle has; the flare is at most fully
		// visible.
		lVisibility[j] = std::min(1.0f, fp32(nPixels) / fp32(n * n));
		nVisible++;
	}
	if (!nVisible)
		return;

	uint16* piPrim = _pVBM->Alloc_Int16(6 * nVisible);
	if (!piPrim)
		return;
	int iIndex = 0;
	for (int j = 0; j < nFlares; j++)
	{
		const fp32 Visibility = lVisibility[j];
		if (Visibility <= 0.0f)
			continue;
		for (int c = 0; c < 4; c++)
		{
			CPixel32& Col = _pVB->m_pCol[4 * j + c];
			Col = WithAlpha(Col, ScaleAlpha(Col.GetA(), Visibility));
		}
		const int v = 4 * j;
		const uint16 lQuad[6] = {uint16(v), uint16(v + 1), uint16(v + 3), uint16(v + 3), uint16(v + 1), uint16(v + 2)};
		for (int i = 0; i < 6; i++)
			piPrim[iIndex++] = lQuad[i];
	}
	_pVB->Render_IndexedTriangles(piPrim, 2 * nVisible);
}
