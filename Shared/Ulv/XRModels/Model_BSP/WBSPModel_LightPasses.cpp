// The dynamic-light passes of the BSP model: the render state that draws one dynamic
// light once more over the faces it reaches. Attenuation comes from the radial texture
// "Special_Attn3RGBA" looked up on two units (Light_SetAttenuation); the light's angle
// to the surface from the normalisation cube map and, for bump-mapped surfaces, from
// the surface's bump layer, with a specular pass through the half-angle vector.
//
// A back end that runs named fragment programs (render capability bit 22) gets the
// pass's program name and parameters; any other gets the same units and coordinate
// generation with register-combiner settings, and texture-shader settings for the
// specular pass. Every block, record and parameter array lives in the frame's heap.
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "Raster/MXR_VBManager.h"
#include "XRSurf.h"

#include <new>

namespace
{
// Texture-coordinate generation modes, as the back ends number them.
enum
{
	TEXGEN_OBJECTLINEAR = 1,
	TEXGEN_NORMAL = 4,       // the vertex normal
	TEXGEN_TANGENTLIGHT = 7, // the vector to a point, in each vertex's tangent space
	TEXGEN_TANGENTSPACE = 9, // the rows of each vertex's tangent space
	TEXGEN_HALFANGLE = 10,   // the half-angle vector of a light and an eye (two points, w = 1)
};

// Blend factors of the specular pass (source: destination alpha; destination: one).
constexpr int kBlendDestAlpha = 7;
constexpr int kBlendOne = 2;

// Priority of the two copies of a bump-mapped light, 0.01 apart per light.
constexpr fp32 kDestAlphaPriority = 9.0f;
constexpr fp32 kSpecularPriority = 9.001f;
constexpr fp32 kPriorityPerLight = 0.01f;

template <class T>
T* NewExt(CXR_VBManager* _pVBM)
{
	void* pMem = _pVBM->Alloc(int(sizeof(T)));
	return pMem ? new (pMem) T : nullptr;
}

// A cleared program record naming _pName, its first two parameters _P0 and _P1 (-1:
// unset, as every other parameter).
CRC_ExtAttributes* NewProgram(CXR_VBManager* _pVBM, const char* _pName, int32 _P0 = -1, int32 _P1 = -1)
{
	CRC_ExtAttributes_TexEnv* pExt = NewExt<CRC_ExtAttributes_TexEnv>(_pVBM);
	if (!pExt)
		return nullptr;
	pExt->Clear();
	pExt->m_pProgramName = _pName;
	pExt->m_lParams[0] = _P0;
	pExt->m_lParams[1] = _P1;
	return pExt;
}

CRC_NV10CombinerInput In(int _Register, int _Mapping, int _Usage)
{
	CRC_NV10CombinerInput Input;
	Input.m_Register = uint16(_Register);
	Input.m_Mapping = uint16(_Mapping);
	Input.m_ComponentUsage = uint16(_Usage);
	return Input;
}
CRC_NV10CombinerInput Rgb(int _Register) { return In(_Register, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_RGB); }
CRC_NV10CombinerInput AlphaOf(int _Register) { return In(_Register, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_ALPHA); }
CRC_NV10CombinerInput BlueOf(int _Register) { return In(_Register, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_BLUE); }
CRC_NV10CombinerInput Expanded(int _Register) { return In(_Register, CRC_NV_EXPAND_NORMAL, CRC_NV_RGB); }

// A product (a dot product with _bDot) of the stage's inputs A and B into _Register.
void Product(CRC_NV10CombinerOutput& _Out, int _Register, int _Scale = CRC_NV_ZERO, bool _bDot = false)
{
	CRC_ExtAttributes_NV10::SetCombinerOutput(_Out, _Register, CRC_NV_DISCARD, CRC_NV_DISCARD, _Scale, CRC_NV_ZERO,
		_bDot, false, false);
}

// The record cleared with _nStages general stages in use.
template <class T>
void BeginStages(T* _pExt, int _nStages)
{
	_pExt->Clear();
	for (int i = 0; i < _nStages; i++)
		_pExt->ClearCombiner(i);
	_pExt->SetControlWord((_pExt->m_Control & ~uint32(0xFF)) | uint32(_nStages));
}

enum
{
	FINAL_A = 0,
	FINAL_B = 1,
	FINAL_G = 6,
};

// The blue of units _iTxt and _iTxt + 1 multiplied into the alpha of spare 0 (for two
// attenuation units: the falloff A).
void BlueProduct(CRC_NV10CombinerStage& _Stage, int _iTxt)
{
	_Stage.m_lAlphaInputs[0] = BlueOf(CRC_NV_TEXTURE0 + _iTxt);
	_Stage.m_lAlphaInputs[1] = BlueOf(CRC_NV_TEXTURE0 + _iTxt + 1);
	Product(_Stage.m_AlphaOutput, CRC_NV_SPARE0);
}

// The lit colour of the two simple passes: stage 0 the dot product of _A and _B (scaled
// by _Scale) into spare 0 with the falloff A of units 2 and 3 in its alpha; stage 1 that
// clamped to 0..1 times register _Color into spare 1; the final colour spare 1 x A.
void DotTimesColor(CRC_ExtAttributes_NV10* _pExt, CRC_NV10CombinerInput _A, CRC_NV10CombinerInput _B, int _Scale,
	int _Color)
{
	CRC_NV10CombinerStage& S0 = _pExt->m_lCombiners[0];
	S0.m_lRGBInputs[0] = _A;
	S0.m_lRGBInputs[1] = _B;
	Product(S0.m_RGBOutput, CRC_NV_SPARE0, _Scale, true);
	BlueProduct(S0, 2);
	CRC_NV10CombinerStage& S1 = _pExt->m_lCombiners[1];
	S1.m_lRGBInputs[0] = Rgb(CRC_NV_SPARE0);
	S1.m_lRGBInputs[1] = Rgb(_Color);
	Product(S1.m_RGBOutput, CRC_NV_SPARE1);
	_pExt->m_lFinalCombiner[FINAL_A] = Rgb(CRC_NV_SPARE1);
	_pExt->m_lFinalCombiner[FINAL_B] = AlphaOf(CRC_NV_SPARE0);
}

int32 ColorParam(CPixel32 _Color)
{
	return int32(uint32(_Color));
}

// A default block from the frame's heap with the light's attenuation on units _iTxt and
// _iTxt + 1 (none for a negative _iTxt), and _nFloats parameter floats in _pParams (when
// asked for); null when the heap refuses either.
CRC_Attributes* NewPassBlock(CXR_VBManager* _pVBM, const CXR_Light& _Light, int _iTxt, int _nFloats = 0,
	fp32** _pParams = nullptr)
{
	CRC_Attributes* pA = _pVBM->Alloc_Attrib();
	fp32* pParams = _nFloats ? _pVBM->Alloc_fp4(_nFloats) : nullptr;
	if (!pA || (_nFloats && !pParams))
		return nullptr;
	pA->SetDefault();
	if (_iTxt >= 0 && !CXR_Model_BSP::Light_SetAttenuation(_pVBM, pA, _Light, _iTxt))
		return nullptr;
	if (_pParams)
		*_pParams = pParams;
	return pA;
}

// The pass's extended record, attached to _pA: for a back end of named programs
// (_bPrograms) the program _pName with parameters _P0 and _P1, and null is returned;
// otherwise a combiner record T with _nStages cleared general stages, returned for the
// caller to fill. A refused allocation leaves _pA without a record.
template <class T>
T* AttachPassRecord(CXR_VBManager* _pVBM, bool _bPrograms, CRC_Attributes* _pA, const char* _pName, int _nStages,
	int32 _P0 = -1, int32 _P1 = -1)
{
	if (_bPrograms)
	{
		_pA->m_pExtAttrib = NewProgram(_pVBM, _pName, _P0, _P1);
		return nullptr;
	}
	T* pExt = NewExt<T>(_pVBM);
	if (pExt)
		BeginStages(pExt, _nStages);
	_pA->m_pExtAttrib = pExt;
	return pExt;
}
} // namespace

int CXR_Model_BSP::Light_ExponentTexture(int _Exponent)
{
	int j = 0;
	while (j < 7 && (1 << j) < _Exponent)
		j++;
	return j;
}

bool CXR_Model_BSP::Light_ProjectDynamic_2(int _nFaces, const uint16* _piFaces, const CXR_Light& _Light, CXR_VertexBuffer* _pVB)
{
	if (_nFaces > BSP_MAXDYNAMICFACES || _nFaces <= 0 || !ms_pVBM)
		return false;
	CRC_Attributes* pA = ms_pVBM->Alloc_Attrib();
	if (!pA)
		return false;
	pA->SetDefault();
	pA->Attrib_Enable(CRC_FLAGS_CULL);
	uint32 liFirst[BSP_MAXDYNAMICFACES];
	if (!RenderTesselate(_piFaces, _nFaces, 0, ms_pVBM, _pVB, liFirst))
		return false;
	CVec2Dfp32* pTV = ms_pVBM->Alloc_V2(_pVB->m_nV);
	CPixel32* pCol = ms_pVBM->Alloc_CPixel32(_pVB->m_nV);
	if (!pTV || !pCol)
		return false;
	for (int f = 0; f < _nFaces; f++)
		Light_ProjectDynamic(_piFaces[f], _Light, pTV, pCol, int(liFirst[f]));
	_pVB->m_pTV[0] = &pTV[0].k[0];
	_pVB->m_nTVComp[0] = 2;
	_pVB->m_pCol = pCol;
	_pVB->m_pAttrib = pA;
	return true;
}

CRC_Attributes* CXR_Model_BSP::Light_Pass_NdotL(const CXR_Light& _Light)
{
	fp32* pPlanes = nullptr;
	CRC_Attributes* pA = NewPassBlock(ms_pVBM, _Light, 2, 12, &pPlanes);
	if (!pA)
		return nullptr;
	// Unit 0: the vector from the light to the vertex, through the normalisation map;
	// unit 1: the vertex normal through the same map.
	const CVec3Dfp32& P = _Light.m_Pos;
	const fp32 lPlanes[12] = {1, 0, 0, -P.k[0], 0, 1, 0, -P.k[1], 0, 0, 1, -P.k[2]};
	for (int i = 0; i < 12; i++)
		pPlanes[i] = lPlanes[i];
	pA->Attrib_TextureID(0, ms_TextureID_Normalize);
	pA->Attrib_TextureID(1, ms_TextureID_Normalize);
	pA->Attrib_TexGenU(0, TEXGEN_OBJECTLINEAR, pPlanes);
	pA->Attrib_TexGenV(0, TEXGEN_OBJECTLINEAR, pPlanes + 4);
	pA->Attrib_TexGenW(0, TEXGEN_OBJECTLINEAR, pPlanes + 8);
	pA->Attrib_TexGen(1, TEXGEN_NORMAL, nullptr, nullptr, nullptr, nullptr);
	pA->Attrib_Enable(CRC_FLAGS_CULL);
	pA->Attrib_RasterMode(CRC_RASTERMODE_ADD);

	if (CRC_ExtAttributes_NV10* pExt = AttachPassRecord<CRC_ExtAttributes_NV10>(
			ms_pVBM, ms_RenderCaps & BSP_RENDERCAPS_PROGRAMS, pA, "ExpAttn_NdotL", 2))
	{
		// Stage 0: -2 x expand(0) . expand(1) into spare 0, A into its alpha. Stage 1:
		// that clamped to 0..1 times the vertex colour into spare 1. Final: spare 1 x A,
		// alpha A.
		DotTimesColor(pExt, Expanded(CRC_NV_TEXTURE0), In(CRC_NV_TEXTURE1, CRC_NV_EXPAND_NEGATE, CRC_NV_RGB),
			CRC_NV_SCALE_BY_TWO, CRC_NV_PRIMARY_COLOR);
		pExt->m_lFinalCombiner[FINAL_G] = AlphaOf(CRC_NV_SPARE0);
	}
	return pA->m_pExtAttrib ? pA : nullptr;
}

CRC_Attributes* CXR_Model_BSP::Light_Pass_NMapdotL(const CXR_Light& _Light, int _BumpTexture)
{
	fp32* pPos = nullptr;
	CRC_Attributes* pA = NewPassBlock(ms_pVBM, _Light, 2, 3, &pPos);
	if (!pA)
		return nullptr;
	for (int i = 0; i < 3; i++)
		pPos[i] = _Light.m_Pos.k[i];
	pA->Attrib_TextureID(0, _BumpTexture);
	pA->Attrib_TextureID(1, ms_TextureID_Normalize);
	pA->Attrib_TexGen(1, TEXGEN_TANGENTLIGHT, pPos, nullptr, nullptr, nullptr);
	pA->Attrib_Enable(CRC_FLAGS_CULL);
	pA->Attrib_RasterMode(CRC_RASTERMODE_ADD);

	const CPixel32 Intensity = Light_ScaledColor(_Light, 1.0f);
	if (CRC_ExtAttributes_NV10* pExt = AttachPassRecord<CRC_ExtAttributes_NV10>(
			ms_pVBM, ms_RenderCaps & BSP_RENDERCAPS_PROGRAMS, pA, "ExpAttn_NMapdotL", 2, ColorParam(Intensity)))
	{
		// Stage 0: expand(1) . expand(0) into spare 0, A into its alpha. Stage 1: that
		// clamped times the light's colour (constant 0) into spare 1. Final: spare 1 x
		// A, alpha 0.
		DotTimesColor(pExt, Expanded(CRC_NV_TEXTURE1), Expanded(CRC_NV_TEXTURE0), CRC_NV_ZERO, CRC_NV_CONSTANT_COLOR0);
		pExt->m_lConst0[1] = Intensity;
	}
	return pA->m_pExtAttrib ? pA : nullptr;
}

CRC_Attributes* CXR_Model_BSP::Light_Pass_DestAlpha(const CXR_Light& _Light, int _SpecularTexture)
{
	CRC_Attributes* pA = NewPassBlock(ms_pVBM, _Light, 1);
	if (!pA)
		return nullptr;
	pA->Attrib_TextureID(0, _SpecularTexture);
	pA->Attrib_TexCoordSet(0, 0);
	// Only the destination alpha is written: the specular mask times A.
	pA->Attrib_Enable(CRC_FLAGS_ALPHAWRITE | CRC_FLAGS_CULL);
	pA->Attrib_Disable(CRC_FLAGS_COLORWRITE);

	if (CRC_ExtAttributes_NV10* pExt = AttachPassRecord<CRC_ExtAttributes_NV10>(
			ms_pVBM, ms_RenderCaps & BSP_RENDERCAPS_PROGRAMS, pA, "DestAlphaExpAttn", 2))
	{
		// Stage 0: unit 0 blue x unit 1 blue; stage 1: that x unit 2 blue. Final: colour
		// 0, alpha the product.
		CRC_NV10CombinerStage& S0 = pExt->m_lCombiners[0];
		BlueProduct(S0, 0);
		CRC_NV10CombinerStage& S1 = pExt->m_lCombiners[1];
		S1.m_lAlphaInputs[0] = AlphaOf(CRC_NV_SPARE0);
		S1.m_lAlphaInputs[1] = BlueOf(CRC_NV_TEXTURE2);
		Product(S1.m_AlphaOutput, CRC_NV_SPARE0);
		pExt->m_lFinalCombiner[FINAL_G] = AlphaOf(CRC_NV_SPARE0);
	}
	return pA->m_pExtAttrib ? pA : nullptr;
}

CRC_Attributes* CXR_Model_BSP::Light_Pass_HSpaceCubeMap(const CXR_Light& _Light, int _BumpTexture, int _iExponent)
{
	fp32* pPoints = nullptr;
	CRC_Attributes* pA = NewPassBlock(ms_pVBM, _Light, -1, 8, &pPoints);
	if (!pA)
		return nullptr;
	const CVec3Dfp32 Eye = m_pView ? m_pView->m_EyePos : CVec3Dfp32(0, 0, 0);
	const fp32 lPoints[8] = {_Light.m_Pos.k[0], _Light.m_Pos.k[1], _Light.m_Pos.k[2], 1, Eye.k[0], Eye.k[1], Eye.k[2], 1};
	for (int i = 0; i < 8; i++)
		pPoints[i] = lPoints[i];
	for (int u = 0; u < 3; u++)
		pA->Attrib_TextureID(u, _BumpTexture);
	pA->Attrib_TextureID(3, ms_lTextureID_Specular[_iExponent]);
	pA->Attrib_TexGen(1, TEXGEN_HALFANGLE, pPoints, nullptr, nullptr, nullptr);
	pA->Attrib_TexGen(2, TEXGEN_TANGENTSPACE, nullptr, nullptr, nullptr, nullptr);
	pA->Attrib_TexGen(3, TEXGEN_TANGENTSPACE, nullptr, nullptr, nullptr, nullptr);
	pA->Attrib_Enable(CRC_FLAGS_CULL | CRC_FLAGS_BLEND);
	pA->Attrib_SourceBlend(kBlendDestAlpha);
	pA->Attrib_DestBlend(kBlendOne);

	const CPixel32 Half = Light_ScaledColor(_Light, 0.5f);
	if (CRC_ExtAttributes_NV20* pExt = AttachPassRecord<CRC_ExtAttributes_NV20>(
			ms_pVBM, ms_RenderCaps & BSP_RENDERCAPS_PROGRAMS, pA, "ExpAttn_NMapHSpaceCubeMap", 1, ColorParam(Half), 0))
	{
		// Texture shaders: the bump normal on unit 0; units 1 and 2 dot it with the
		// first two rows of the half-angle frame, unit 3 with the third and looks the
		// result up in the exponent cube map. Combiner: unit 3 x half the light's
		// colour (constant 0); alpha 0.
		for (int i = 0; i < CRC_ExtAttributes_NV20::TEXTURESHADERS; i++)
			pExt->ClearTextureShader(i);
		const int lShaders[4] = {CRC_NV_TEXTURE_2D, CRC_NV_DOT_PRODUCT, CRC_NV_DOT_PRODUCT,
			CRC_NV_DOT_PRODUCT_TEXTURE_CUBE_MAP};
		for (int i = 0; i < 4; i++)
		{
			pExt->m_lTextureShaders[i].m_Operation = uint16(lShaders[i]);
			pExt->m_lTextureShaders[i].m_PreviousTexture = uint16(CRC_NV_TEXTURE0);
		}
		pExt->m_TextureShaderSwitch = 1;
		CRC_NV10CombinerStage& S0 = pExt->m_lCombiners[0];
		S0.m_lRGBInputs[0] = Rgb(CRC_NV_TEXTURE3);
		S0.m_lRGBInputs[1] = Rgb(CRC_NV_CONSTANT_COLOR0);
		Product(S0.m_RGBOutput, CRC_NV_SPARE0);
		pExt->m_lConst0[0] = Half;
		pExt->m_lFinalCombiner[FINAL_A] = Rgb(CRC_NV_SPARE0);
		pExt->m_lFinalCombiner[FINAL_B] = In(CRC_NV_ZERO, CRC_NV_UNSIGNED_INVERT, CRC_NV_RGB);
	}
	return pA->m_pExtAttrib ? pA : nullptr;
}

bool CXR_Model_BSP::Light_RenderPasses(CXR_VertexBuffer* _pVB, int _iLight, const CXR_Light& _Light, CXW_Surface* _pSurf)
{
	if (!_pVB || !ms_pVBM)
		return false;
	// The first bump layer with a texture, and the next bump layer after it (the
	// specular texture, its "ALPHAREF" the specular exponent).
	const CXW_SurfaceLayer* pBump = nullptr;
	const CXW_SurfaceLayer* pSpecular = nullptr;
	if (_pSurf)
	{
		const CXW_SurfaceKeyFrame* pKey = _pSurf->GetBaseFrame();
		for (int i = 0; i < pKey->m_lTextures.Len() && !pSpecular; i++)
		{
			const CXW_SurfaceLayer& Layer = pKey->m_lTextures[i];
			if (!(Layer.m_Flags & XW_LAYERFLAGS_BUMP))
				continue;
			if (pBump)
				pSpecular = &Layer;
			else if (Layer.m_TextureID)
				pBump = &Layer;
		}
	}

	if (!pBump)
	{
		// One block per light and frame, shared by every surface the light reaches.
		const bool bCached = _iLight >= 0 && _iLight < BSP_MAXCACHEDLIGHTS;
		CRC_Attributes* pA = bCached ? ms_lpLightAttrib[_iLight] : nullptr;
		if (!pA)
		{
			if (!(pA = Light_Pass_NdotL(_Light)))
				return false;
			if (bCached)
				ms_lpLightAttrib[_iLight] = pA;
		}
		_pVB->m_pAttrib = pA;
		return true;
	}

	// Everything is allocated before anything is handed to the manager, so a refusal
	// draws nothing.
	const int iExponent = Light_ExponentTexture(pSpecular ? pSpecular->m_AlphaRef : 0);
	CRC_Attributes* pDiffuse = Light_Pass_NMapdotL(_Light, pBump->m_TextureID);
	CRC_Attributes* pDestAlpha = pDiffuse ? Light_Pass_DestAlpha(_Light, pSpecular ? pSpecular->m_TextureID : 0) : nullptr;
	CRC_Attributes* pSpecularPass = pDestAlpha ? Light_Pass_HSpaceCubeMap(_Light, pBump->m_TextureID, iExponent) : nullptr;
	CXR_VertexBuffer* pCopy2 = pSpecularPass ? ms_pVBM->Alloc_VB() : nullptr;
	CXR_VertexBuffer* pCopy3 = pCopy2 ? ms_pVBM->Alloc_VB() : nullptr;
	if (!pCopy3)
		return false;
	_pVB->m_pAttrib = pDiffuse;
	*pCopy2 = *_pVB;
	pCopy2->m_pAttrib = pDestAlpha;
	pCopy2->m_Priority = kDestAlphaPriority + kPriorityPerLight * fp32(_iLight);
	ms_pVBM->AddVB(pCopy2);
	*pCopy3 = *_pVB;
	pCopy3->m_pAttrib = pSpecularPass;
	pCopy3->m_Priority = kSpecularPriority + kPriorityPerLight * fp32(_iLight);
	ms_pVBM->AddVB(pCopy3);
	return true;
}
