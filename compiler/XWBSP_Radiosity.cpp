// Radiosity: the sampling context (CXW_RadContext) and the face walk of the compiler's
// BSP model (Radiosity_LightFaces, Radiosity_LightFace).
#include "XWBSP_Radiosity.h"

#include "XWBSPModel.h"
#include "XWBSP_LightSample.h"

#include "WGameContext.h"
#include "Client/WClientClass.h"
#include "MRC_Util2D.h"
#include "MSystem_Core.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContext.h"
#include "XRMediumDesc.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const char* const g_pSampleFunc = "RenderHemicubeSample";
const char* const g_pMaskName = "LIGHT_PHONG2";

[[noreturn]] void Raise(const CObj* _pObj, const char* _pFunction, const CStr& _Message)
{
	throw CCException(_pObj, _pFunction, MRTC_LOCATION, _Message.Str(), 0);
}

CVec3Dfp64 ToD(const CVec3Dfp32& _v)
{
	return CVec3Dfp64(_v.x, _v.y, _v.z);
}

CVec3Dfp32 ToF(const CVec3Dfp64& _v)
{
	return CVec3Dfp32(fp32(_v.x), fp32(_v.y), fp32(_v.z));
}

// _v scaled to unit length; the zero vector stays zero.
CVec3Dfp64 UnitOrZero(const CVec3Dfp64& _v)
{
	const fp64 Len = std::sqrt(_v.x * _v.x + _v.y * _v.y + _v.z * _v.z);
	if (!(Len > 0.0))
		return CVec3Dfp64(0, 0, 0);
	return CVec3Dfp64(_v.x / Len, _v.y / Len, _v.z / Len);
}

CVec3Dfp64 Cross(const CVec3Dfp64& _a, const CVec3Dfp64& _b)
{
	CVec3Dfp64 c;
	_a.CrossProduct(_b, c);
	return c;
}

// Whether light passes the point: a leaf whose medium has "vis". Solid space (node 0)
// does not; a model without a tree has no walls. The same rule as the light maps'.
bool InVisSpace(CXR_BSP_Model& _Model, const CVec3Dfp64& _p)
{
	if (_Model.m_lNodes.Len() < 2)
		return true;
	return _Model.GetLeaf(_p) != 0 && (_Model.GetMedium(_p) & XW_MEDIUM_VIS) != 0;
}

// The render context's state pushed for one scope and popped on every exit.
class CAttribScope
{
	CRenderContext* m_pRC;

public:
	explicit CAttribScope(CRenderContext* _pRC) : m_pRC(_pRC) { m_pRC->Attrib_Push(); }
	~CAttribScope() { m_pRC->Attrib_Pop(); }
	CAttribScope(const CAttribScope&) = delete;
	CAttribScope& operator=(const CAttribScope&) = delete;
};

// The image locked for one scope.
class CImageLock
{
	CImage* m_pImage;

public:
	uint8* m_pMem;
	explicit CImageLock(CImage* _pImage) : m_pImage(_pImage), m_pMem(static_cast<uint8*>(_pImage->Lock())) {}
	~CImageLock()
	{
		if (m_pMem)
			m_pImage->Unlock();
	}
	CImageLock(const CImageLock&) = delete;
	CImageLock& operator=(const CImageLock&) = delete;
};
} // namespace

// ---------------------------------------------------------------------------------
// CXW_RadContext
// ---------------------------------------------------------------------------------
CXW_RadContext::CXW_RadContext() : m_pGameContext(nullptr), m_pDisplayContext(nullptr), m_nSamples(0), m_iPass(0)
{
}

CXW_RadContext::~CXW_RadContext()
{
}

void CXW_RadContext::RegisterMask()
{
	CTextureContext* pTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT").Get();
	if (!pTC)
		Raise(this, "Init", "No texture-context available.");
	if (pTC->GetTextureID(g_pMaskName) != 0)
		return;
	// White in the middle, falling off as the cosine of the distance from the centre to
	// black at the inscribed circle; the corners stay black.
	spCImage spMask = new CImage;
	if (!spMask)
		ThrowMemError("Init");
	const int n = XW_RADIOSITY_MASKSIZE;
	spMask->Create(n, n, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	const CClipRect Clip(0, 0, n, n);
	for (int y = 0; y < n; y++)
		for (int x = 0; x < n; x++)
		{
			const fp64 dx = (fp64(x) + 0.5) / (0.5 * n) - 1.0, dy = (fp64(y) + 0.5) / (0.5 * n) - 1.0;
			const fp64 r = std::sqrt(dx * dx + dy * dy);
			const fp64 c = (r < 1.0) ? std::cos(r * 0.5 * M_PI) : 0.0;
			const uint32 v = uint32(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
			spMask->SetPixel(Clip, CPnt(x, y), CPixel32(0xFF000000u | (v << 16) | (v << 8) | v));
		}
	m_spMaskTextures = new CTextureContainer_Plain;
	if (!m_spMaskTextures)
		ThrowMemError("Init");
	CTC_TextureProperties Props;
	m_spMaskTextures->AddTexture(spMask, Props, 1, g_pMaskName);
}

void CXW_RadContext::Init(CGameContext* _pGameContext, CDisplayContext* _pDisplayContext)
{
	if (!_pDisplayContext)
		Raise(this, "Init", "No display context.");
	m_pGameContext = _pGameContext;
	m_pDisplayContext = _pDisplayContext;
	CClipRect FrameClip;
	CImage* pFrame = m_pDisplayContext->GetFrameBuffer(FrameClip);
	if (!pFrame || pFrame->GetWidth() <= 0 || pFrame->GetHeight() <= 0)
		Raise(this, "Init", "No frame buffer.");
	// The sample is read as 3 bytes a pixel, blue, green, red: the image has that
	// format whatever the frame's, and Blt converts.
	m_spImage = new CImage;
	if (!m_spImage)
		ThrowMemError("Init");
	m_spImage->Create(pFrame->GetWidth(), pFrame->GetHeight(), IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	RegisterMask();
	m_spUtil2D = new CRC_Util2D;
	if (!m_spUtil2D)
		ThrowMemError("Init");
	m_nSamples = 0;
}

void CXW_RadContext::RenderWorld(CRenderContext* _pRC, const CMat4Dfp32& _Camera)
{
	CWorld_ClientCore* pClient = m_pGameContext ? m_pGameContext->GetFirstClient() : nullptr;
	if (!pClient)
		Raise(this, g_pSampleFunc, "No client.");
	pClient->Render_World(_pRC, _Camera, 0.0f);
}

CVec3Dfp32* CXW_RadContext::RenderHemicubeSample(CVec3Dfp32* _pOut, CVec3Dfp64 _Pos, CVec3Dfp64 _Dir)
{
	// 1, 2. The render context and the frame it draws into.
	CRenderContext* pRC = m_pDisplayContext ? m_pDisplayContext->GetRenderContext(-1) : nullptr;
	if (!pRC)
		Raise(this, g_pSampleFunc, "No RC.");
	if (!m_spImage || !m_spUtil2D)
		Raise(this, g_pSampleFunc, "The radiosity context is not initialised (Init was not called).");
	CClipRect FrameClip;
	CImage* pFrame = m_pDisplayContext->GetFrameBuffer(FrameClip);
	if (!pFrame)
		Raise(this, g_pSampleFunc, "No frame buffer.");

	// 3. A 64 x 64 view, 150 degrees wide.
	const int n = XW_RADIOSITY_VIEWSIZE;
	const CRct ViewRect(0, 0, n, n);
	const CClipRect ViewClip(ViewRect, CPnt(0, 0));
	CRC_Viewport VP;
	VP.SetView(ViewClip, ViewRect);
	VP.SetFOV(150.0f);
	VP.SetFOVAspect(1.0f);
	VP.SetAspectRatio(1.0f);
	VP.GetProjectionMatrix();
	pRC->Viewport_Set(&VP);

	// 4. The front view.
	m_pDisplayContext->ClearFrameBuffer(3, CPixel32(0));
	CMat4Dfp32 Camera;
	GetHemicubeViewMatrix(XW_RADIOSITY_FRONTVIEW, ToF(_Pos), ToF(_Dir), &Camera);
	pRC->BeginScene(&VP);
	try
	{
		RenderWorld(pRC, Camera);
	}
	catch (...)
	{
		pRC->EndScene();
		throw;
	}
	pRC->EndScene();

	// The weighting mask multiplied over every pixel of the view: depth plays no part.
	{
		CAttribScope Attrib(pRC);
		m_spUtil2D->Begin(pRC, &VP);
		struct CEnd
		{
			CRC_Util2D* m_pUtil;
			~CEnd() { m_pUtil->End(); }
		} End {m_spUtil2D};
		if (!m_spUtil2D->SetTexture(g_pMaskName))
			Raise(this, g_pSampleFunc, CStr("The weighting mask \"%s\" is not in the texture context.", g_pMaskName));
		pRC->Attrib_RasterMode(CRC_RASTERMODE_MULTIPLY);
		pRC->Attrib_Disable(CRC_FLAGS_ZCOMPARE | CRC_FLAGS_ZWRITE);
		m_spUtil2D->DrawTextureStretched(ViewClip, CPnt(0, 0), n, n, CPixel32(0xFFFFFFFFu));
	}

	// 5-8. Read back and summed per channel.
	m_spImage->Blt(ViewClip, *pFrame, IMAGE_OPER_COPY, CPnt(0, 0));
	fp64 Sum[3] = {0.0, 0.0, 0.0}; // blue, green, red
	int64 Count = 0;
	{
		CImageLock Lock(m_spImage);
		if (!Lock.m_pMem)
			Raise(this, g_pSampleFunc, "Failed to lock.");
		const int w = std::min(m_spImage->GetWidth(), n), h = std::min(m_spImage->GetHeight(), n);
		const int Modulo = m_spImage->GetModulo();
		for (int y = 0; y < h; y++)
		{
			const uint8* p = Lock.m_pMem + size_t(y) * size_t(Modulo);
			for (int x = 0; x < w; x++, p += 3)
			{
				Sum[0] += p[0];
				Sum[1] += p[1];
				Sum[2] += p[2];
				Count++;
			}
		}
	}

	// 5. The frame is shown once every 101 samples.
	if (m_nSamples == XW_RADIOSITY_PRESENTEVERY - 1)
	{
		m_pDisplayContext->PageFlip();
		m_nSamples = 0;
	}
	else
		m_nSamples++;

	// 6.
	const fp64 k = Count ? XW_RADIOSITY_SCALE / fp64(Count) : 0.0;
	*_pOut = CVec3Dfp32(fp32(Sum[2] * k), fp32(Sum[1] * k), fp32(Sum[0] * k));
	return _pOut;
}

void CXW_RadContext::LightWorld(CGameContext* _pGameContext, CDisplayContext* _pDisplayContext, int _iPass,
	const TList_Vector<TPtr<CXR_BSP_Model>>& _lspModels)
{
	Init(_pGameContext, _pDisplayContext);
	m_iPass = _iPass;
	// A first view that sets up the renderer's state; its light is not used.
	CVec3Dfp32 Dropped;
	RenderHemicubeSample(&Dropped, CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 1));
	for (int i = 0; i < _lspModels.Len(); i++)
		if (_lspModels[i])
			_lspModels[i]->Radiosity_LightFaces(this);
}

void CXW_RadContext::GetHemicubeViewMatrix(int _iView, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir, CMat4Dfp32* _pOut)
{
	if (_iView != XW_RADIOSITY_FRONTVIEW)
		Raise(nullptr, "GetHemicubeViewMatrix", CStr("Hemicube view %d does not exist: only the front view (4) is rendered.", _iView));
	CMat4Dfp32& M = *_pOut;
	M.Unit();
	const CVec3Dfp32 Aux = (std::fabs(_Dir.x) < 0.1f) ? CVec3Dfp32(1, 0, 0) : CVec3Dfp32(0, 0, 1);
	M.SetRow(0, Aux);
	M.SetRow(1, CVec3Dfp32(0, 1, 0));
	M.SetRow(2, _Dir);
	M.RecreateMatrix(2, 0);
	M.SetRow(3, _Pos + _Dir);
}

void CXW_RadContext::Radiosity_GetPerpendicular(const CVec3Dfp64& _v, CVec3Dfp64* _pOut)
{
	// (1, 0, 0) x v = (0, -v.z, v.y); (0, 0, 1) x v = (-v.y, v.x, 0).
	if (std::fabs(_v.x) < 0.1)
		*_pOut = UnitOrZero(CVec3Dfp64(0.0, -_v.z, _v.y));
	else
		*_pOut = UnitOrZero(CVec3Dfp64(-_v.y, _v.x, 0.0));
}

// ---------------------------------------------------------------------------------
// The faces of the compiler's BSP model
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Radiosity_LightFaces(CXW_RadContext* _pContext)
{
	if (!_pContext)
		Raise(this, "Radiosity_LightFaces", "No radiosity context.");
	const int nFaces = m_lFaces.Len();
	for (int i = 0; i < nFaces; i++)
	{
		MRTC_SetProgress(fp32(i) / fp32(nFaces), 0);
		Radiosity_LightFace(_pContext, i);
	}
}

void CXR_BSP_Model::Radiosity_LightFace(CXW_RadContext* _pContext, int _iFace)
{
	static const char* const s_pFunc = "Radiosity_LightFace";
	if (!_pContext)
		Raise(this, s_pFunc, "No radiosity context.");
	if (_iFace < 0 || _iFace >= m_lFaces.Len())
		Raise(this, s_pFunc, CStr("Face %d is outside the model's %d faces.", _iFace, m_lFaces.Len()));

	// 1. Only lit faces with light maps.
	const CBSP_FaceZdk& Face = m_lFaces[_iFace];
	if (!(Face.m_Flags & XW_BSPFACE_LIGHTMAP) || !(Face.m_Flags & XW_BSPFACE_VISIBLE))
		return;

	// 2. The face's first light map, its texel size, mapping and plane, all checked.
	const int iMap = int(Face.m_iLightInfo);
	if (Face.m_nLightInfo == 0 || iMap >= m_lspLightMaps.Len() || iMap >= m_lLightMapInfo.Len() || !m_lspLightMaps[iMap])
		Raise(this, s_pFunc, CStr("Face %d names light map %d of %d; the model has %d maps and %d info records.", _iFace,
			iMap, int(Face.m_nLightInfo), m_lspLightMaps.Len(), m_lLightMapInfo.Len()));
	CImage* pImage = m_lspLightMaps[iMap];
	if (pImage->GetFormat() != IMAGE_FORMAT_RGB_FLOAT)
		Raise(this, s_pFunc, CStr("Light map %d of face %d is not RGB_FLOAT.", iMap, _iFace));
	const fp32 s = fp32(m_lLightMapInfo[iMap].m_CoordBias);
	if (Face.m_iMapping >= m_lMappings.Len() || Face.m_iPlane >= m_lPlanes.Len())
		Raise(this, s_pFunc, CStr("Face %d names mapping %d and plane %d; the model has %d and %d.", _iFace,
			int(Face.m_iMapping), int(Face.m_iPlane), m_lMappings.Len(), m_lPlanes.Len()));
	const CXR_PlaneMapping& Mapping = m_lMappings[Face.m_iMapping];
	const CVec3Dfp64 N = m_lPlanes[Face.m_iPlane].n;
	const fp64 d = m_lPlanes[Face.m_iPlane].d;

	// 3. Positions, light-map coordinates and smoothed normals, sized by the face.
	const int nV = int(Face.m_nVertices), iiV = int(Face.m_iiVertices);
	if (nV < 3 || iiV + nV > m_liVertices.Len())
		Raise(this, s_pFunc, CStr("Face %d has %d vertices from index %d; the vertex-index list has %d.", _iFace, nV, iiV,
			m_liVertices.Len()));
	std::vector<CVec3Dfp64> lV(static_cast<size_t>(nV)), lN(static_cast<size_t>(nV));
	std::vector<CVec2Dfp32> lST(static_cast<size_t>(nV));
	const CVec3Dfp64 U = ToD(Mapping.m_U), V = ToD(Mapping.m_V);
	const fp64 U2 = U.LengthSqr(), V2 = V.LengthSqr();
	for (int j = 0; j < nV; j++)
	{
		const uint32 iV = m_liVertices[iiV + j];
		if (int64(iV) >= m_lVertices.Len())
			Raise(this, s_pFunc, CStr("Face %d names vertex %u; the model has %d.", _iFace, iV, m_lVertices.Len()));
		const CVec3Dfp64& P = m_lVertices[int(iV)];
		lV[size_t(j)] = P;
		lST[size_t(j)] = CVec2Dfp32(fp32(U.Dot(P) / U2 + Mapping.m_UOffset), fp32(V.Dot(P) / V2 + Mapping.m_VOffset));
		lN[size_t(j)] = Light_CalcNormal(_iFace, j);
	}

	// 4, 5. The light-map frame of the face, its axes one texel long.
	CVec2Dfp32 STMin, STMax;
	CalcBoundBox2D(lST.data(), nV, STMin, STMax);
	CLightMapFrame Frame;
	Light_CalcLightMapFrame(Mapping, N, d, STMin, lV.data(), nV, [](const CStr& _Line) { LogToSystemLog(_Line); }, Frame);
	const CVec3Dfp64 Xu = Frame.m_Xu * fp64(s), Xv = Frame.m_Xv * fp64(s);
	const CVec3Dfp64 O = Frame.m_Origin;

	// 6. The new sample's weight: 1/3 in pass 0, 1/4 in pass 1, ...
	const fp64 Keep = 1.0 - 1.0 / fp64(_pContext->m_iPass + 3);

	// The probe directions around a texel: the same for every texel of the face.
	CVec3Dfp64 q;
	CXW_RadContext::Radiosity_GetPerpendicular(N, &q);
	const CVec3Dfp64 w = UnitOrZero(Cross(q, N));

	// 7. Texel by texel in row order.
	const int Width = pImage->GetWidth(), Height = pImage->GetHeight();
	const CClipRect Clip(0, 0, Width, Height);
	for (int y = 0; y < Height; y++)
		for (int x = 0; x < Width; x++)
		{
			CVec3Dfp64 G = O + Xu * fp64(x) + Xv * fp64(y);
			const CVec3Dfp64 Ns = Light_InterpolateNormal(lN.data(), lV.data(), nV, G);
			if (!InVisSpace(*this, G + N * 0.01))
				G = Light_ClampToPolygon(lV.data(), nV, G, N);
			const CVec3Dfp64 C = G + N * 0.1;
			if (!InVisSpace(*this, C) || !InVisSpace(*this, C + q) || !InVisSpace(*this, C - q) || !InVisSpace(*this, C + w) ||
				!InVisSpace(*this, C - w))
				continue;
			const CVec3Dfp32 Old = pImage->GetPixel3f(Clip, CPnt(x, y));
			CVec3Dfp32 Sample;
			_pContext->RenderHemicubeSample(&Sample, G, Ns);
			CVec3Dfp32 New;
			for (int c = 0; c < 3; c++)
				New.k[c] = fp32(Keep * Old.k[c] + (1.0 - Keep) * Sample.k[c]);
			pImage->SetPixel3f(Clip, CPnt(x, y), New);
		}
}
