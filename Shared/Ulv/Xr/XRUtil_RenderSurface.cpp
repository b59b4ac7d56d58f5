// CXR_Util::Render_Surface: one evaluated surface key frame over a chain of geometry
// records becomes render passes in the vertex-buffer manager.
//
// The steps, in order: resolve the model-to-view matrix; decide whether fog fits
// inside the layer passes; apply vertex fog to the geometry (or build its fog pass);
// copy stored geometry out of the vertex-buffer context when an operator needs the
// vertex data; build one pass per layer group (lighting folded in or drawn as a pass
// of its own, operators run on the pass); add the separate depth-fog passes; add the
// debug overlays. Nothing is drawn here and nothing outlives the call but what was
// taken from the manager's heap.
#include "XRUtil.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_Light.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRVBOperator.h"

#include <algorithm>

CXR_RenderSurfExtParam::CXR_RenderSurfExtParam()
	: m_TextureIDLightMap(0), m_TextureIDReflectionMap(0), m_TextureIDRefractionMap(0), m_DepthFogScale(1.0f),
	  m_TextureID{0, 0, 0, 0}, m_Color(0xFFFFFFFF), m_pLights(nullptr), m_nLights(0)
{
}

namespace
{
const char* const kFunction = "CXR_Util::Render_Surface";
const uint32 kWhite = 0xFFFFFFFF;
// Attribute flag of blocks lit by their own light list.
const int kAttribLights = 0x80000;
const fp32 kLightingPassPriority = -3.0f;
const fp32 kDebugOverlayPriority = 9998.0f;

// Each channel of _Color times _Factor / 256.
uint32 ScaleChannels(uint32 _Color, int _Factor)
{
	uint32 r = 0;
	for (int Shift = 0; Shift < 32; Shift += 8)
		r |= ((((_Color >> Shift) & 255) * uint32(_Factor)) >> 8) << Shift;
	return r;
}

// The geometry of a pass record (the full form: normals, fog values and texture
// coordinates too) or of a fog or overlay record (positions and primitives only).
void CopyGeometry(const CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst, bool _bFull)
{
	_pDst->m_nV = _pSrc->m_nV;
	_pDst->m_pV = _pSrc->m_pV;
	if (_bFull)
	{
		_pDst->m_pN = _pSrc->m_pN;
		_pDst->m_pFog = _pSrc->m_pFog;
		for (int i = 0; i < 4; i++)
		{
			_pDst->m_pTV[i] = _pSrc->m_pTV[i];
			_pDst->m_nTVComp[i] = _pSrc->m_nTVComp[i];
		}
	}
	_pDst->m_piPrim = _pSrc->m_piPrim;
	_pDst->m_nPrim = _pSrc->m_nPrim;
	_pDst->m_PrimType = _pSrc->m_PrimType;
	_pDst->m_pPrimSubStreams = _pSrc->m_pPrimSubStreams;
	_pDst->m_nPrimSubStreams = _pSrc->m_nPrimSubStreams;
	_pDst->m_piVertexUsage = _pSrc->m_piVertexUsage;
	_pDst->m_nVertexUsage = _pSrc->m_nVertexUsage;
	_pDst->m_VBID = _pSrc->m_VBID;
	_pDst->m_Flags = _pSrc->m_Flags;
	// A palette is only of use with the per-vertex indices and weights that go with it.
	_pDst->m_pMatrixPalette = _pSrc->m_pMatrixPalette;
	_pDst->m_nMatrixPalette = _pSrc->m_nMatrixPalette;
	_pDst->m_nMWComp = _pSrc->m_nMWComp;
	_pDst->m_pMI = _pSrc->m_pMI;
	_pDst->m_pMW = _pSrc->m_pMW;
}

// The state of one call.
class CRenderSurface
{
public:
	int m_Flags = 0;
	CXW_Surface* m_pSurf = nullptr;
	CXW_SurfaceKeyFrame* m_pKey = nullptr;
	CXR_Engine* m_pEngine = nullptr;
	CXR_VBManager* m_pVBM = nullptr;
	const CMat4Dfp32* m_pM2W = nullptr;
	const CMat4Dfp32* m_pW2V = nullptr;
	const CMat4Dfp32* m_pM2V = nullptr; // as resolved: what every pass record is transformed by
	CXR_VertexBuffer* m_pSrc = nullptr; // the geometry: the caller's chain or copies of it
	int m_nChain = 0;
	fp32 m_BasePriority = 0.0f;
	fp32 m_PriorityOffset = 0.0f;
	const CXR_RenderSurfExtParam* m_pParams = nullptr;

	CRenderContext* m_pRC = nullptr;
	CXR_FogState* m_pFog = nullptr;
	CXR_SurfaceContext* m_pSC = nullptr;
	TPtr<CXR_SurfaceContext> m_spSC; // holds the registered context during the call
	bool m_bDepthFog = false;
	bool m_bVertexFog = false;
	bool m_bSinglePassFog = false;
	fp32 m_FogScale = 1.0f;
	int m_nTexUnits = 2;
	int m_DebugMode = 0;
	int m_LightMap = 0;
	bool m_bAllHWAccelerated = true;

	// Pass bookkeeping.
	fp32 m_RunningOffset = 0.0f;
	int m_nUnitsUsed = 1;
	CXR_VertexBuffer* m_pPass = nullptr;
	CXR_VertexBuffer* m_pFirstPass = nullptr;
	int m_nPasses = 0;

	bool Render();

private:
	const TList_Vector<CXW_SurfaceLayer>& Layers() const { return m_pKey->m_lTextures; }
	bool ResolveModelToView();
	void Setup();
	bool TestSinglePassFog(bool& _bSinglePass);
	// Vertex fog: false when the heap ran out; _bDraw false when nothing is to be drawn.
	bool ApplyVertexFog(bool& _bDraw);
	bool CopyOutStoredGeometry();
	bool RenderLayers();
	bool RenderFogPasses();
	bool RenderDebug();

	int ResolveTexture(int _TextureID) const;
	int UnitLimit() const { return std::clamp(m_nTexUnits, 1, int(CRC_MAXTEXTURES)); }
	CXR_VertexBuffer* NewPassChain();
	CXR_VertexBuffer* NewGeometryChain(bool _bFull);
	CXR_VertexBuffer* CopyRecord(const CXR_VertexBuffer* _pVB);
	void SetCullAndOffset(CRC_Attributes* _pA) const;
	bool SetSourceColours(CXR_VertexBuffer* _pPass, uint32 _Color, bool _bSpecular);
	bool SetLights(CRC_Attributes* _pA, uint32 _Color);
	void SetPassState(const CXW_SurfaceLayer& _Layer, int _iLayer);
	bool RunOperators(const CXW_SurfaceLayer& _Layer, int _iUnit);
	bool ClosePass(const CXW_SurfaceLayer& _Layer);
	CXR_VertexBuffer* OpenLightingPass(fp32 _Priority);
	bool AddLightingPass(uint32 _Color);
	void Submit(CXR_VertexBuffer* _pVB, bool _bCount);
	void RefuseGroup(int _nUnits);
};

bool CRenderSurface::Render()
{
	m_pVBM->m_nSurfaceRenders++;
	if (!ResolveModelToView())
		return false;
	Setup();
	if (!m_pSrc)
		return true;

	if (!TestSinglePassFog(m_bSinglePassFog))
		return false;
	if (m_bVertexFog)
	{
		bool bDraw = true;
		if (!ApplyVertexFog(bDraw))
			return false;
		if (!bDraw)
			return true;
	}
	if (!CopyOutStoredGeometry())
		return false;
	if (!RenderLayers())
		return false;
	if (!RenderFogPasses())
		return false;
	return RenderDebug();
}

// The matrix every pass record is drawn with: a given model-to-view matrix, else the
// product of the two halves, else the one half that is given.
bool CRenderSurface::ResolveModelToView()
{
	auto Copy = [this](const CMat4Dfp32* _pM) -> bool {
		m_pM2V = m_pVBM->Alloc_M4(*_pM);
		return m_pM2V != nullptr;
	};
	const CMat4Dfp32* pM2V = m_pM2V;
	m_pM2V = nullptr;
	if (pM2V)
	{
		if (m_Flags & RENDERSURFACE_M2VALLOCATED)
		{
			m_pM2V = pM2V;
			return true;
		}
		return Copy(pM2V);
	}
	if (m_Flags & RENDERSURFACE_M2VALLOCATED)
		return true;
	if (m_pM2W && m_pW2V)
	{
		CMat4Dfp32* pM = m_pVBM->Alloc_M4();
		if (!pM)
			return false;
		m_pM2W->Multiply(*m_pW2V, *pM);
		m_pM2V = pM;
		return true;
	}
	if (m_pM2W)
	{
		if (m_Flags & RENDERSURFACE_M2WISM2V)
		{
			m_pM2V = m_pM2W;
			return true;
		}
		return Copy(m_pM2W);
	}
	if (m_pW2V)
	{
		if (m_Flags & RENDERSURFACE_W2VISM2V)
		{
			m_pM2V = m_pW2V;
			return true;
		}
		return Copy(m_pW2V);
	}
	return true;
}

void CRenderSurface::Setup()
{
	m_nChain = m_pSrc ? m_pSrc->GetChainLen() : 0;
	if (m_pEngine)
	{
		// The context the engine has bound; before its first frame, the one the
		// manager was begun with.
		m_pRC = m_pEngine->GetRenderContext();
		if (!m_pRC)
			m_pRC = m_pVBM->GetRenderContext();
		m_pFog = m_pEngine->GetFogState();
		m_DebugMode = m_pEngine->GetVar(XR_ENGINE_SHOWVBTYPES);
	}
	const bool bFogAllowed = m_pFog && !(m_pSurf->m_Flags & XW_SURFFLAGS_NOFOG);
	m_bDepthFog = bFogAllowed && m_pFog->DepthFogEnable();
	m_bVertexFog = bFogAllowed && (m_Flags & RENDERSURFACE_VERTEXFOG) && m_pFog->VertexFogEnable();
	m_FogScale = m_pParams ? m_pParams->m_DepthFogScale : 1.0f;
	m_nTexUnits = m_pRC ? m_pRC->Attrib_GlobalGetVar(CRC_GLOBALVAR_LEVEL) : 2;
	m_LightMap = m_pParams ? m_pParams->m_TextureIDLightMap : 0;
}

// Fog inside the layer passes needs every pass to take the fog as it is drawn: no
// separate lighting, no NV20 operators, and every group a blend the fog survives and
// few enough units to leave room for a light map.
bool CRenderSurface::TestSinglePassFog(bool& _bSinglePass)
{
	_bSinglePass = false;
	if (!(m_bDepthFog || m_bVertexFog) || (m_Flags & RENDERSURFACE_SEPARATELIGHTING))
		return true;
	if (m_pSurf->m_Requirements & XW_SURFREQ_NV20)
	{
		if (m_DebugMode == 3)
			ConsoleWrite(CStr("bNeverSinglePassFog on buffer %.16lx, Surface %s, Req %.4x, Flags %.8x",
				uint64(reinterpret_cast<uintptr_t>(m_pSrc)), m_pSurf->m_Name.Str(), int(uint16(m_pSurf->m_Requirements)),
				m_pSurf->m_Flags));
		return true;
	}
	const TList_Vector<CXW_SurfaceLayer>& lLayers = Layers();
	const int nLayers = lLayers.Len();
	if (nLayers == 1 && (m_nTexUnits > 1 || !m_LightMap))
	{
		_bSinglePass = true;
		return true;
	}
	for (int i = 0; i < nLayers;)
	{
		int iLast = i;
		int nUnits = 1;
		while (iLast < nLayers && (lLayers[iLast].m_Flags & XW_LAYERFLAGS_GROUP))
		{
			if (!(lLayers[iLast].m_Flags & XW_LAYERFLAGS_INVISIBLE))
				nUnits++;
			iLast++;
		}
		if (iLast >= nLayers)
		{
			ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_Util::Render_Surface) Last layer in surface '%s' was grouped with nothing.",
				m_pSurf->m_Name.Str()));
			return false;
		}
		const CXW_SurfaceLayer& Last = lLayers[iLast];
		if (!(Last.m_Flags & XW_LAYERFLAGS_INVISIBLE))
		{
			const int Mode = Last.m_RasterMode;
			if (Mode != CRC_RASTERMODE_NONE && Mode != CRC_RASTERMODE_ALPHABLEND && Mode != CRC_RASTERMODE_ADD &&
				Mode != CRC_RASTERMODE_ALPHAADD)
				return true;
			if (!(Last.m_Flags & XW_LAYERFLAGS_MULTITEXSECOND))
			{
				if (Last.m_Flags & XW_LAYERFLAGS_LIGHTING)
				{
					if (m_LightMap)
						nUnits++;
					else if (nUnits > 1)
						return true;
				}
				if (nUnits > m_nTexUnits)
					return true;
			}
		}
		i = iLast + 1;
	}
	_bSinglePass = true;
	return true;
}

CXR_VertexBuffer* CRenderSurface::CopyRecord(const CXR_VertexBuffer* _pVB)
{
	CXR_VertexBuffer* pCopy = m_pVBM->Alloc_VB();
	if (pCopy)
	{
		*pCopy = *_pVB;
		pCopy->m_pNextVB = nullptr;
	}
	return pCopy;
}

// Vertex fog is drawn as a fog pass of the vertex fog over the geometry, also when the
// layers could take fog in their passes: fog values in a pass would need the fog state
// to set fog coordinates, which it does not support, so a fogged surface would raise
// an error in the middle of every frame. Records the fog does not reach (the fog state
// answers nothing for them) are left out; the chain kept is made of copies, so the
// caller's records are not relinked, and its first copy carries the state of the
// caller's first record.
bool CRenderSurface::ApplyVertexFog(bool& _bDraw)
{
	_bDraw = true;
	m_pFog->SetTransform(m_pM2W);
	const CXR_VertexBuffer* pHead = m_pSrc;
	CXR_VertexBuffer* pNewHead = nullptr;
	CXR_VertexBuffer* pNewTail = nullptr;
	int nKept = 0;
	auto Keep = [&](CXR_VertexBuffer* _pCopy) {
		if (pNewTail)
			pNewTail->m_pNextVB = _pCopy;
		else
			pNewHead = _pCopy;
		pNewTail = _pCopy;
		nKept++;
	};

	CXR_VertexBuffer* pFogChain = NewGeometryChain(true);
	if (!pFogChain)
		return false;
	const bool bSecond = Layers().Len() && (Layers()[0].m_Flags & XW_LAYERFLAGS_NOZWRITE);
	CXR_VertexBuffer* pFogHead = nullptr;
	CXR_VertexBuffer* pFogTail = nullptr;
	CXR_VertexBuffer* pFogVB = pFogChain;
	for (const CXR_VertexBuffer* pVB = m_pSrc; pVB; pVB = pVB->m_pNextVB)
	{
		CXR_VertexBuffer* pThisFog = pFogVB;
		pFogVB = pFogVB->m_pNextVB;
		pThisFog->m_pNextVB = nullptr;
		pThisFog->m_Priority = m_BasePriority + 7.0f * m_PriorityOffset;
		// Stored geometry has no positions here to evaluate the fog at.
		if (!pThisFog->m_pV || !m_pFog->VertexFog_EvalTex(m_pVBM, pThisFog, bSecond))
		{
			if (m_pVBM->OutOfMemory())
				return false;
			continue;
		}
		CXR_VertexBuffer* pCopy = CopyRecord(pVB);
		if (!pCopy)
			return false;
		Keep(pCopy);
		if (pFogTail)
			pFogTail->m_pNextVB = pThisFog;
		else
			pFogHead = pThisFog;
		pFogTail = pThisFog;
	}
	if (pFogHead)
		m_pVBM->AddVB(pFogHead);

	if (!pNewHead)
	{
		_bDraw = false;
		return true;
	}
	pNewHead->m_pAttrib = pHead->m_pAttrib;
	for (int i = 0; i < CXR_VB_MATRICES; i++)
		pNewHead->m_pTransform[i] = pHead->m_pTransform[i];
	pNewHead->m_pfnPreRender = pHead->m_pfnPreRender;
	pNewHead->m_pPreRenderContext = pHead->m_pPreRenderContext;
	pNewHead->m_Priority = pHead->m_Priority;
	m_pSrc = pNewHead;
	m_nChain = nKept;
	return true;
}

// When an operator cannot work on geometry kept in the vertex-buffer context, the
// chain's stored buffers are copied into the frame's heap so the operators can read
// and write their arrays.
bool CRenderSurface::CopyOutStoredGeometry()
{
	if (m_pEngine)
		m_pSC = m_pEngine->GetSC();
	if (!m_pSC)
	{
		m_spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
		m_pSC = m_spSC.Get();
	}
	if (!m_pSC)
		ThrowError_static(kFunction, "No surface-context available.");

	CXR_VBOperatorContext Ctx;
	Ctx.m_pEngine = m_pEngine;
	const TList_Vector<CXW_SurfaceLayer>& lLayers = Layers();
	for (int i = 0; i < lLayers.Len() && m_bAllHWAccelerated; i++)
	{
		const CXW_SurfaceLayer& Layer = lLayers[i];
		const int nOper = std::min(Layer.m_nOper, Layer.m_lOper.Len());
		for (int k = 0; k < nOper; k++)
		{
			const CXW_LayerOperation& Oper = Layer.m_lOper[k];
			CXR_VBOperator* pOp = Oper.m_State == 0 ? m_pSC->VBOperator_GetOperator(Oper.m_iOperatorID) : nullptr;
			if (pOp && !pOp->OnTestHWAccelerated(Ctx, nullptr, Oper))
			{
				m_bAllHWAccelerated = false;
				break;
			}
		}
	}
	if (m_bAllHWAccelerated)
		return true;

	bool bStored = false;
	for (const CXR_VertexBuffer* pVB = m_pSrc; pVB; pVB = pVB->m_pNextVB)
		bStored |= pVB->m_VBID != 0;
	if (!bStored)
		return true;

	CXR_VBContext* pVBC = nullptr;
	TPtr<CXR_VBContext> spVBC;
	if (m_pEngine)
		pVBC = m_pRC ? m_pRC->VB_GetVBContext() : nullptr;
	else
	{
		spVBC = MRTC_GetRegisteredObject<CXR_VBContext>("SYSTEM.VBCONTEXT");
		pVBC = spVBC.Get();
	}
	if (!pVBC)
		ThrowError_static(kFunction, "No VB-context found.");

	CXR_VertexBuffer* pHead = nullptr;
	CXR_VertexBuffer* pTail = nullptr;
	for (const CXR_VertexBuffer* pVB = m_pSrc; pVB; pVB = pVB->m_pNextVB)
	{
		CXR_VertexBuffer* pCopy = CopyRecord(pVB);
		if (!pCopy)
			return false;
		if (pVB->m_VBID)
		{
			pVBC->VB_Get(pVB->m_VBID, pCopy, 2, nullptr);
			pCopy->m_VBID = 0;
			if (pVB->m_piPrim)
			{
				pCopy->m_piPrim = pVB->m_piPrim;
				pCopy->m_nPrim = pVB->m_nPrim;
				pCopy->m_PrimType = pVB->m_PrimType;
				pCopy->m_pPrimSubStreams = pVB->m_pPrimSubStreams;
				pCopy->m_nPrimSubStreams = pVB->m_nPrimSubStreams;
			}
			// The stored buffer's own primitives may differ from the caller's.
			pCopy->m_piVertexUsage = nullptr;
			pCopy->m_nVertexUsage = 0;
		}
		if (pTail)
			pTail->m_pNextVB = pCopy;
		else
			pHead = pCopy;
		pTail = pCopy;
	}
	m_pSrc = pHead;
	return true;
}

int CRenderSurface::ResolveTexture(int _TextureID) const
{
	if (_TextureID < XW_SURFTEX_SPECIALBASE)
		return _TextureID;
	if (!m_pParams)
		return 0;
	switch (_TextureID)
	{
	case XW_SURFTEX_REFLECTIONMAP: return m_pParams->m_TextureIDReflectionMap;
	case XW_SURFTEX_REFRACTIONMAP: return m_pParams->m_TextureIDRefractionMap;
	case XW_SURFTEX_LIGHTMAP: return m_pParams->m_TextureIDLightMap;
	case XW_SURFTEX_TEXTUREMAP0:
	case XW_SURFTEX_TEXTUREMAP0 + 1:
	case XW_SURFTEX_TEXTUREMAP0 + 2:
	case XW_SURFTEX_TEXTUREMAP0 + 3: return m_pParams->m_TextureID[_TextureID - XW_SURFTEX_TEXTUREMAP0];
	default: return 0;
	}
}

// A chain of records over the geometry, without attributes.
CXR_VertexBuffer* CRenderSurface::NewGeometryChain(bool _bFull)
{
	CXR_VertexBuffer* pChain = m_pVBM->Alloc_VBChain(0, m_nChain);
	if (!pChain)
		return nullptr;
	CXR_VertexBuffer* pDst = pChain;
	for (const CXR_VertexBuffer* pSrc = m_pSrc; pSrc && pDst; pSrc = pSrc->m_pNextVB, pDst = pDst->m_pNextVB)
	{
		CopyGeometry(pSrc, pDst, _bFull);
		pDst->m_pTransform[0] = m_pM2V;
	}
	return pChain;
}

// A pass: records over the full geometry sharing one attribute block.
CXR_VertexBuffer* CRenderSurface::NewPassChain()
{
	CXR_VertexBuffer* pChain = m_pVBM->Alloc_VBChain(CXR_VB_ATTRIB, m_nChain);
	if (!pChain)
		return nullptr;
	if (m_pEngine)
		m_pEngine->SetMirrorCull(*pChain->m_pAttrib);
	CXR_VertexBuffer* pDst = pChain;
	for (const CXR_VertexBuffer* pSrc = m_pSrc; pSrc && pDst; pSrc = pSrc->m_pNextVB, pDst = pDst->m_pNextVB)
	{
		CopyGeometry(pSrc, pDst, true);
		pDst->m_pTransform[0] = m_pM2V;
	}
	return pChain;
}

void CRenderSurface::SetCullAndOffset(CRC_Attributes* _pA) const
{
	if (m_pSurf->m_Flags & XW_SURFFLAGS_POLYGONOFFSET)
		_pA->Attrib_PolygonOffset(m_pKey->m_PolygonOffsetScale, m_pKey->m_PolygonOffsetUnits);
	if (m_pSurf->m_Flags & XW_SURFFLAGS_NOCULL)
		_pA->Attrib_Disable(CRC_FLAGS_CULL);
	else
		_pA->Attrib_Enable(CRC_FLAGS_CULL);
}

// Each pass record takes its source record's colours (or specular colours), multiplied
// by _Color when that is not white, and the source's constant colour likewise.
bool CRenderSurface::SetSourceColours(CXR_VertexBuffer* _pPass, uint32 _Color, bool _bSpecular)
{
	CXR_VertexBuffer* pDst = _pPass;
	for (const CXR_VertexBuffer* pSrc = m_pSrc; pSrc && pDst; pSrc = pSrc->m_pNextVB, pDst = pDst->m_pNextVB)
	{
		CPixel32* pCol = _bSpecular ? pSrc->m_pSpec : pSrc->m_pCol;
		if (_Color != kWhite && pCol)
		{
			CPixel32* pMul = m_pVBM->Alloc_CPixel32(pSrc->m_nV);
			if (!pMul)
				return false;
			PPA_Mul_RGBA32(int32(_Color), pCol, pMul, pSrc->m_nV);
			pCol = pMul;
		}
		pDst->m_pCol = pCol;
		pDst->m_Color = (_Color == kWhite) ? pSrc->m_Color : CPixel32(pSrc->m_Color) * CPixel32(_Color);
	}
	return true;
}

// The parameters' lights on a block: as they are under a white colour, else copies
// whose colours are multiplied by _Color.
bool CRenderSurface::SetLights(CRC_Attributes* _pA, uint32 _Color)
{
	const CRC_Light* pLights = m_pParams->m_pLights;
	const int nLights = m_pParams->m_nLights;
	if (_Color != kWhite)
	{
		CRC_Light* pCopy = static_cast<CRC_Light*>(m_pVBM->Alloc(int(sizeof(CRC_Light)) * nLights));
		if (!pCopy)
			return false;
		for (int i = 0; i < nLights; i++)
		{
			pCopy[i] = pLights[i];
			pCopy[i].m_Color = pLights[i].m_Color * CPixel32(_Color);
		}
		pLights = pCopy;
	}
	_pA->Attrib_Lights(pLights, nLights);
	_pA->Attrib_Enable(kAttribLights);
	return true;
}

void CRenderSurface::SetPassState(const CXW_SurfaceLayer& _Layer, int _iLayer)
{
	CRC_Attributes* pA = m_pPass->m_pAttrib;
	m_pPass->m_Priority = m_BasePriority + m_RunningOffset;
	m_RunningOffset += m_PriorityOffset;
	SetCullAndOffset(pA);
	auto Write = [pA](bool _bOff, int _Flag) {
		if (_bOff)
			pA->Attrib_Disable(_Flag);
		else
			pA->Attrib_Enable(_Flag);
	};
	Write(_Layer.m_Flags & XW_LAYERFLAGS_NOCOLORWRITE, CRC_FLAGS_COLORWRITE);
	Write(_Layer.m_Flags & XW_LAYERFLAGS_NOALPHAWRITE, CRC_FLAGS_ALPHAWRITE);
	Write(_Layer.m_Flags & XW_LAYERFLAGS_NOZWRITE, CRC_FLAGS_ZWRITE);
	pA->Attrib_ZCompare(_Layer.m_ZFunc);
	if (_Layer.m_Flags & XW_LAYERFLAGS_ALPHACOMPARE)
		pA->Attrib_AlphaCompare(_Layer.m_AlphaFunc, _Layer.m_AlphaRef);
	else
		pA->Attrib_AlphaCompare(CRC_COMPARE_ALWAYS, 0);
	pA->Attrib_RasterMode(_Layer.m_RasterMode);

	if (m_bSinglePassFog && m_bDepthFog && !(_Layer.m_Flags & XW_LAYERFLAGS_NOFOG))
	{
		if (_Layer.m_Flags & XW_LAYERFLAGS_FORCEFOGBLACK)
			m_pFog->DepthFog_SetAttribBlack(pA, m_FogScale);
		else if (_Layer.m_Flags & XW_LAYERFLAGS_FORCEFOGCOLOR)
			m_pFog->DepthFog_SetAttrib(pA, -1, m_FogScale);
		else
			m_pFog->DepthFog_SetAttrib(pA, _iLayer, m_FogScale);
	}
	if (m_pPass->m_pFog && m_pFog)
		m_pFog->VertexFog_SetFogCoord(pA);
}

bool CRenderSurface::RunOperators(const CXW_SurfaceLayer& _Layer, int _iUnit)
{
	const int nOper = std::min(_Layer.m_nOper, _Layer.m_lOper.Len());
	if (nOper <= 0)
		return true;
	CXR_VBOperatorContext Ctx;
	Ctx.m_pEngine = m_pEngine;
	Ctx.m_pVBM = m_pVBM;
	Ctx.m_pVBHeadDst = m_pPass;
	Ctx.m_pVBHeadSrc = m_pSrc;
	Ctx.m_AnimTime = m_pKey->m_Time;
	Ctx.m_AnimTimeWrapped = m_pKey->m_SequenceTime;
	Ctx.m_iVB = 0;
	Ctx.m_iTexChannel = _iUnit;
	Ctx.m_iTexChannelNext = _iUnit;
	Ctx.m_iFreeTexCoordSet = -1;
	for (int i = 0; i < 4; i++)
		if (!m_pSrc->m_pTV[i])
		{
			Ctx.m_iFreeTexCoordSet = i;
			break;
		}
	Ctx.m_VBArrayReuse = -1;
	Ctx.m_pModel2World = m_pM2W;
	Ctx.m_pWorld2View = m_pW2V;
	Ctx.m_pModel2View = m_pM2V;

	for (int k = 0; k < nOper; k++)
	{
		const CXW_LayerOperation& Oper = _Layer.m_lOper[k];
		CXR_VBOperator* pOp = Oper.m_State == 0 ? m_pSC->VBOperator_GetOperator(Oper.m_iOperatorID) : nullptr;
		if (!pOp)
			continue;
		Ctx.m_iVB = 0;
		CXR_VertexBuffer* pDst = m_pPass;
		for (CXR_VertexBuffer* pSrc = m_pSrc; pSrc && pDst; pSrc = pSrc->m_pNextVB, pDst = pDst->m_pNextVB)
		{
			if (!pOp->OnOperate(Ctx, Oper, pSrc, pDst))
				return false;
			Ctx.m_iVB++;
		}
		if (!pOp->OnOperateFinish(Ctx, Oper, m_pSrc, m_pPass))
			return false;
	}
	m_nUnitsUsed = std::max(m_nUnitsUsed, Ctx.m_iTexChannelNext + 1);
	return true;
}

void CRenderSurface::Submit(CXR_VertexBuffer* _pVB, bool _bCount)
{
	m_pVBM->AddVB(_pVB);
	if (_bCount)
	{
		if (!m_pFirstPass)
			m_pFirstPass = _pVB;
		m_nPasses++;
	}
}

// Submits the layer pass and opens the pass of its lighting at _Priority, culled and
// offset as the layer pass; the running offset steps on.
CXR_VertexBuffer* CRenderSurface::OpenLightingPass(fp32 _Priority)
{
	Submit(m_pPass, true);
	CXR_VertexBuffer* pL = NewPassChain();
	if (!pL)
		return nullptr;
	pL->m_Priority = _Priority;
	m_RunningOffset += m_PriorityOffset;
	SetCullAndOffset(pL->m_pAttrib);
	return pL;
}

// The layer's lighting as a "mul" pass over the pass just submitted: from the light
// map, the parameters' lights or the source colours.
bool CRenderSurface::AddLightingPass(uint32 _Color)
{
	CXR_VertexBuffer* pL = OpenLightingPass(m_BasePriority + m_RunningOffset);
	if (!pL)
		return false;
	CRC_Attributes* pA = pL->m_pAttrib;
	const bool bOffset = (m_pSurf->m_Flags & XW_SURFFLAGS_POLYGONOFFSET) != 0;
	pA->Attrib_ZCompare((bOffset && pA->m_AlphaCompare == CRC_COMPARE_ALWAYS) ? CRC_COMPARE_LESSEQUAL : CRC_COMPARE_EQUAL);
	if (m_LightMap)
	{
		pA->Attrib_TextureID(0, m_LightMap);
		pA->Attrib_TexCoordSet(0, 1);
	}
	else if (m_pParams && m_pParams->m_pLights && m_pParams->m_nLights > 0)
	{
		if (!SetLights(pA, _Color))
			return false;
	}
	else if (!SetSourceColours(pL, _Color, false))
		return false;
	pA->Attrib_RasterMode(CRC_RASTERMODE_MULTIPLY);
	m_pVBM->AddVB(pL);
	return true;
}

bool CRenderSurface::ClosePass(const CXW_SurfaceLayer& _Layer)
{
	CRC_Attributes* pA = m_pPass->m_pAttrib;
	uint32 c = _Layer.m_Color;
	const bool bLit = (_Layer.m_Flags & XW_LAYERFLAGS_LIGHTING) != 0;
	const bool bSpecular = (_Layer.m_Flags & XW_LAYERFLAGS_SPECULAR) != 0;
	const bool bHasLights = m_pParams && m_pParams->m_pLights && m_pParams->m_nLights > 0;
	const bool bMultiTexSecond = (_Layer.m_Flags & XW_LAYERFLAGS_MULTITEXSECOND) != 0;

	if (m_Flags & RENDERSURFACE_MODULATECOLOR)
	{
		const uint32 m = m_pParams ? uint32(m_pParams->m_Color) : kWhite;
		const int mA = int(m >> 24);
		switch (pA->m_RasterMode)
		{
		case CRC_RASTERMODE_NONE:
			c = CPixel32(c) * CPixel32(m);
			pA->Attrib_RasterMode(CRC_RASTERMODE_ALPHABLEND);
			break;
		case CRC_RASTERMODE_ALPHABLEND:
		case CRC_RASTERMODE_ALPHAADD: c = CPixel32(c) * CPixel32(m); break;
		case CRC_RASTERMODE_MULTIPLY:
		case CRC_RASTERMODE_MULTIPLY2:
			c = ScaleChannels(c, mA);
			pA->Attrib_RasterMode(CRC_RASTERMODE_NONE);
			pA->Attrib_Enable(CRC_FLAGS_BLEND);
			pA->Attrib_SourceBlend(9);
			pA->Attrib_DestBlend(6);
			break;
		case CRC_RASTERMODE_ONE_INVALPHA: c = ScaleChannels(c, mA); break;
		default: break;
		}
		if (pA->m_AlphaCompare != CRC_COMPARE_ALWAYS)
			pA->m_AlphaRef = uint8((pA->m_AlphaRef * mA) >> 8);
		if (bLit)
		{
			if (bHasLights)
			{
				pA->Attrib_Lights(m_pParams->m_pLights, m_pParams->m_nLights);
				pA->Attrib_Enable(kAttribLights);
				m_pPass->m_Color = c;
			}
			else if (m_pPass->m_VBID == 0 && !SetSourceColours(m_pPass, c, bSpecular))
				return false;
		}
		else
			m_pPass->m_Color = c;
		Submit(m_pPass, true);
		return true;
	}
	if ((m_Flags & RENDERSURFACE_NOLIGHTING) || !bLit)
	{
		for (CXR_VertexBuffer* pVB = m_pPass; pVB; pVB = pVB->m_pNextVB)
			pVB->m_Color = c;
		Submit(m_pPass, true);
		return true;
	}
	if (m_Flags & RENDERSURFACE_LIGHTINGMULTIPLY)
	{
		pA->Attrib_RasterMode(CRC_RASTERMODE_MULTIPLY);
		Submit(m_pPass, true);
		return true;
	}
	if (m_Flags & RENDERSURFACE_SEPARATELIGHTING)
	{
		m_pPass->m_Priority += m_PriorityOffset;
		pA->Attrib_RasterMode(CRC_RASTERMODE_MULTIPLY);
		CXR_VertexBuffer* pL = OpenLightingPass(m_BasePriority + kLightingPassPriority);
		if (!pL)
			return false;
		CRC_Attributes* pLA = pL->m_pAttrib;
		if (m_LightMap)
		{
			pLA->Attrib_TextureID(0, m_LightMap);
			pLA->Attrib_TexCoordSet(0, 1);
		}
		else if (!SetSourceColours(pL, c, bSpecular))
			return false;
		pLA->Attrib_ZCompare(CRC_COMPARE_LESSEQUAL);
		pLA->Attrib_RasterMode(CRC_RASTERMODE_NONE);
		m_pVBM->AddVB(pL);
		return true;
	}
	if (m_LightMap)
	{
		if (m_nUnitsUsed < UnitLimit() && !bMultiTexSecond)
		{
			pA->Attrib_TextureID(m_nUnitsUsed, m_LightMap);
			pA->Attrib_TexCoordSet(m_nUnitsUsed, 1);
			if (!SetSourceColours(m_pPass, c, bSpecular))
				return false;
			Submit(m_pPass, true);
			return true;
		}
		return AddLightingPass(c);
	}
	if (m_nUnitsUsed > 1 && !bMultiTexSecond)
		return AddLightingPass(c);

	// The pass lights itself.
	if (bHasLights)
	{
		if (!SetLights(pA, c))
			return false;
	}
	else if (m_pPass->m_VBID == 0 && !SetSourceColours(m_pPass, c, bSpecular))
		return false;
	Submit(m_pPass, true);
	return true;
}

// A group needs a unit per layer; the attribute block has four and the render context
// may have fewer. Such a group is not drawn rather than given units that do not exist.
void CRenderSurface::RefuseGroup(int _nUnits)
{
	ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_Util::Render_Surface) Layer group in surface '%s' needs %d texture units, %d available.",
		m_pSurf->m_Name.Str(), _nUnits, UnitLimit()));
	m_pPass = nullptr;
	m_nUnitsUsed = 1;
}

bool CRenderSurface::RenderLayers()
{
	const TList_Vector<CXW_SurfaceLayer>& lLayers = Layers();
	const int nLayers = lLayers.Len();
	// Past the layers of the group that starts at _i, up to and including its first
	// layer without "group".
	auto SkipGroup = [&](int _i) {
		while (_i < nLayers && (lLayers[_i].m_Flags & XW_LAYERFLAGS_GROUP))
			_i++;
		return _i;
	};
	for (int i = 0; i < nLayers; i++)
	{
		const CXW_SurfaceLayer& Layer = lLayers[i];
		if (Layer.m_Flags & XW_LAYERFLAGS_INVISIBLE)
		{
			if (Layer.m_Flags & XW_LAYERFLAGS_GROUP)
				i = SkipGroup(i + 1);
			continue;
		}
		if ((m_Flags & RENDERSURFACE_NODETAIL) && (Layer.m_Flags & XW_LAYERFLAGS_DETAIL))
			continue;

		const int iUnit = Layer.m_GroupLength;
		if (iUnit >= UnitLimit())
		{
			RefuseGroup(iUnit + 1);
			if (Layer.m_Flags & XW_LAYERFLAGS_GROUP)
				i = SkipGroup(i + 1);
			continue;
		}
		if (!m_pPass)
		{
			m_pPass = NewPassChain();
			if (!m_pPass)
				return false;
		}
		m_nUnitsUsed = std::max(m_nUnitsUsed, iUnit + 1);
		CRC_Attributes* pA = m_pPass->m_pAttrib;
		pA->Attrib_TexCoordSet(iUnit, Layer.m_TexCoordSet);
		pA->Attrib_TextureID(iUnit, ResolveTexture(Layer.m_TextureID));
		pA->Attrib_TexEnvMode(iUnit, Layer.m_TexEnv);

		const bool bClose = !(Layer.m_Flags & XW_LAYERFLAGS_GROUP);
		if (bClose)
			SetPassState(Layer, i);
		if (!RunOperators(Layer, iUnit))
			return false;
		if (bClose)
		{
			if (!ClosePass(Layer))
				return false;
			m_pPass = nullptr;
			m_nUnitsUsed = 1;
		}
	}
	// A pass the last drawn layer left open is not drawn.
	m_pPass = nullptr;
	return true;
}

// Depth fog over passes that could not take it: a black "mul" pass that darkens by the
// fog amount, and an "add" pass of the fog colour, both drawn where the first pass
// drew (depth "equal", or the first pass's alpha test).
bool CRenderSurface::RenderFogPasses()
{
	if (!m_bDepthFog || m_bSinglePassFog || m_nPasses == 0)
		return true;
	const CRC_Attributes* pFirst = m_pFirstPass->m_pAttrib;
	const bool bFirstZWrite = (pFirst->m_Flags & CRC_FLAGS_ZWRITE) != 0;
	const bool bFirstAlphaTest = pFirst->m_AlphaCompare != CRC_COMPARE_ALWAYS;
	auto NewBlock = [this]() -> CRC_Attributes* {
		CRC_Attributes* pA = m_pVBM->Alloc_Attrib();
		if (!pA)
			return nullptr;
		pA->SetDefault();
		if (m_pEngine)
			m_pEngine->SetMirrorCull(*pA);
		return pA;
	};
	auto FinishBlock = [pFirst](CRC_Attributes* _pA) {
		if (pFirst->m_Flags & CRC_FLAGS_CULL)
			_pA->Attrib_Enable(CRC_FLAGS_CULL);
		else
			_pA->Attrib_Disable(CRC_FLAGS_CULL);
		_pA->Attrib_Disable(CRC_FLAGS_ZWRITE);
	};

	CXR_VertexBuffer* pBlack = NewGeometryChain(false);
	if (!pBlack)
		return false;
	CRC_Attributes* pA = NewBlock();
	if (!pA)
		return false;
	m_pFog->DepthFog_SetAttribBlack(pA, m_FogScale);
	pA->Attrib_RasterMode(CRC_RASTERMODE_MULTIPLY);
	FinishBlock(pA);
	if (bFirstZWrite)
		pA->Attrib_ZCompare(CRC_COMPARE_EQUAL);
	else if (bFirstAlphaTest)
	{
		pA->Attrib_AlphaCompare(pFirst->m_AlphaCompare, pFirst->m_AlphaRef);
		pA->Attrib_TextureID(0, pFirst->m_TextureID[0]);
		// The alpha the test reads comes from the coordinates unit 0 of the first pass reads.
		const int iSet = pFirst->m_iTexCoordSet[0] & 3;
		CXR_VertexBuffer* pPassVB = m_pFirstPass;
		for (CXR_VertexBuffer* pVB = pBlack; pVB && pPassVB; pVB = pVB->m_pNextVB, pPassVB = pPassVB->m_pNextVB)
		{
			pVB->m_pTV[0] = pPassVB->m_pTV[iSet];
			pVB->m_nTVComp[0] = pPassVB->m_nTVComp[iSet];
		}
	}
	pBlack->m_pAttrib = pA;
	pBlack->m_Priority = m_BasePriority + 7.0f * m_PriorityOffset;
	m_pVBM->AddVB(pBlack);

	if (uint32(m_pFog->m_DepthFogColor) == 0)
		return true;
	CXR_VertexBuffer* pAdd = NewGeometryChain(true);
	if (!pAdd)
		return false;
	CRC_Attributes* pB = NewBlock();
	if (!pB)
		return false;
	m_pFog->DepthFog_SetAttrib(pB, 0, m_FogScale);
	pB->Attrib_RasterMode(CRC_RASTERMODE_ADD);
	FinishBlock(pB);
	pB->Attrib_TextureID(0, m_pFog->m_TextureID_Black);
	if (bFirstZWrite)
		pB->Attrib_ZCompare(CRC_COMPARE_EQUAL);
	else if (bFirstAlphaTest)
	{
		pB->Attrib_AlphaCompare(pFirst->m_AlphaCompare, pFirst->m_AlphaRef);
		pB->Attrib_TextureID(0, pFirst->m_TextureID[0]);
		for (CXR_VertexBuffer* pVB = pAdd; pVB; pVB = pVB->m_pNextVB)
			pVB->m_Color = 0xFF000000;
	}
	pAdd->m_pAttrib = pB;
	pAdd->m_Priority = m_BasePriority + 7.5f * m_PriorityOffset;
	m_pVBM->AddVB(pAdd);
	return true;
}

// "xr_showvbtypes": 1 marks geometry copied out for an operator, 2 geometry that is not
// stored in the vertex-buffer context, both in green over the scene; 4 and 8 draw the
// normals and tangent sets of dynamic records as wires.
bool CRenderSurface::RenderDebug()
{
	bool bDynamic = false;
	for (const CXR_VertexBuffer* pVB = m_pSrc; pVB; pVB = pVB->m_pNextVB)
		bDynamic |= pVB->m_VBID == 0;
	if ((m_DebugMode == 1 && !m_bAllHWAccelerated) || (m_DebugMode == 2 && bDynamic))
	{
		CXR_VertexBuffer* pOverlay = NewGeometryChain(false);
		if (!pOverlay)
			return false;
		CRC_Attributes* pA = m_pVBM->Alloc_Attrib();
		if (!pA)
			return false;
		pA->SetDefault();
		CTextureContext* pTC = m_pEngine ? m_pEngine->GetTC() : nullptr;
		pA->Attrib_TextureID(0, pTC ? pTC->GetTextureID("SPECIAL_00ff00") : 0);
		pA->Attrib_RasterMode(CRC_RASTERMODE_ADD);
		pOverlay->m_pAttrib = pA;
		pOverlay->m_Priority = kDebugOverlayPriority;
		m_pVBM->AddVB(pOverlay);
	}

	if (!(m_DebugMode & 12) || !m_pRC)
		return true;
	m_pRC->Matrix_SetMode(0);
	m_pRC->Matrix_Push();
	if (m_pM2V)
		m_pRC->Matrix_Set(*m_pM2V);
	else
		m_pRC->Matrix_SetUnit();
	bool bOk = true;
	for (CXR_VertexBuffer* pVB = m_pSrc; pVB && pVB->m_VBID == 0 && bOk; pVB = pVB->m_pNextVB)
	{
		if (!pVB->BuildVertexUsage(m_pVBM))
		{
			bOk = false;
			break;
		}
		if (!pVB->m_pV)
			continue;
		const bool bTangents = pVB->m_pTV[2] && pVB->m_pTV[3] && pVB->m_nTVComp[2] == 3 && pVB->m_nTVComp[3] == 3;
		const int nUsed = pVB->m_piVertexUsage ? pVB->m_nVertexUsage : pVB->m_nV;
		for (int k = 0; k < nUsed; k++)
		{
			const int iV = pVB->m_piVertexUsage ? pVB->m_piVertexUsage[k] : k;
			if (iV >= pVB->m_nV)
				continue;
			const CVec3Dfp32& p = pVB->m_pV[iV];
			if (pVB->m_pN)
				m_pRC->Render_Wire(p, p + pVB->m_pN[iV] * 8.0f, CPixel32(0xFF0000FF));
			if (bTangents)
			{
				const fp32* pT2 = pVB->m_pTV[2] + iV * 3;
				const fp32* pT3 = pVB->m_pTV[3] + iV * 3;
				m_pRC->Render_Wire(p, p + CVec3Dfp32(pT2[0], pT2[1], pT2[2]) * 8.0f, CPixel32(0xFFFF0000));
				m_pRC->Render_Wire(p, p + CVec3Dfp32(pT3[0], pT3[1], pT3[2]) * 8.0f, CPixel32(0xFF00FF00));
			}
		}
	}
	m_pRC->Matrix_Pop();
	return bOk;
}
} // namespace

bool CXR_Util::Render_Surface(int _Flags, CXW_Surface* _pSurf, CXW_SurfaceKeyFrame* _pKey, CXR_Engine* _pEngine,
	CXR_VBManager* _pVBM, const CMat4Dfp32* _pModel2World, const CMat4Dfp32* _pWorld2View,
	const CMat4Dfp32* _pModel2View, CXR_VertexBuffer* _pVB, fp32 _BasePriority, fp32 _PriorityOffset,
	const CXR_RenderSurfExtParam* _pParams)
{
	MRTC_ProfileScope Scope("Render_Surface", "XR");
	CRenderSurface RS;
	RS.m_Flags = _Flags & 0xFFFF;
	RS.m_pSurf = _pSurf;
	RS.m_pKey = _pKey;
	RS.m_pEngine = _pEngine;
	RS.m_pVBM = _pVBM;
	RS.m_pM2W = _pModel2World;
	RS.m_pW2V = _pWorld2View;
	RS.m_pM2V = _pModel2View;
	RS.m_pSrc = _pVB;
	RS.m_BasePriority = _BasePriority;
	RS.m_PriorityOffset = _PriorityOffset;
	RS.m_pParams = _pParams;
	return RS.Render();
}
