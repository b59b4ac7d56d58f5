// The register-combiner operators: bump-mapped reflection (two-dimensional and cube
// map), the Fresnel alpha term and single-pass multitexturing. Each attaches an
// extended-attribute record to the pass's attributes on the first record pair: the
// name of a back-end program when the device runs named programs, else register
// combiner and texture-shader set-ups for a back end that drives those extensions.
#include "XRVBOperators.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"
#include "XRSurf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_NV20_RMBM2D, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_NV20_GenEnv, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_MultiTxt, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_NV20_Fresnel, CReferenceCount);

namespace
{
// Capabilities that choose a form besides the named programs.
const int kCapsRegisterCombiners = 0x20000;
const int kCapsTexEnvModes = 0x200000;

const fp32 kDefaultBumpScale = 0.1f;

// Multitexturing modes (the raster modes of the same numbers).
enum
{
	MULTITXT_NONE = 0,
	MULTITXT_ALPHABLEND = 1,
	MULTITXT_MULTIPLY2 = 7,
	MULTITXT_MULADD = 8,
};

void WarnOperate(const char* _pClass, const char* _pWhat)
{
	ConsoleWrite(CStr("\xA7" "cf80WARNING: (%s::OnOperate) %s", _pClass, _pWhat));
}

// The pass's attributes, or null with the warning.
CRC_Attributes* PassAttributes(CXR_VertexBuffer* _pDst, const char* _pClass)
{
	if (!_pDst || !_pDst->m_pAttrib)
	{
		WarnOperate(_pClass, "No attributes.");
		return nullptr;
	}
	return _pDst->m_pAttrib;
}

// A default-constructed T in the frame's memory, or null when the heap is full.
template <class T>
T* NewRecord(CXR_VBManager* _pVBM)
{
	void* pMem = _pVBM->Alloc(int(sizeof(T)));
	return pMem ? new (pMem) T : nullptr;
}

// A cleared named-program record (every parameter unset) with the name, or null.
CRC_ExtAttributes_TexEnv* NewProgram(CXR_VBManager* _pVBM, const char* _pName)
{
	CRC_ExtAttributes_TexEnv* pExt = NewRecord<CRC_ExtAttributes_TexEnv>(_pVBM);
	if (pExt)
	{
		pExt->Clear();
		pExt->m_pProgramName = _pName;
	}
	return pExt;
}

void SetInput(CRC_NV10CombinerInput& _In, int _Register, int _Mapping, int _Usage)
{
	_In.m_Register = uint16(_Register);
	_In.m_Mapping = uint16(_Mapping);
	_In.m_ComponentUsage = uint16(_Usage);
}

// Inputs of the RGB and alpha portions.
void RGB(CRC_NV10CombinerInput& _In, int _Register, int _Mapping = CRC_NV_UNSIGNED_IDENTITY)
{
	SetInput(_In, _Register, _Mapping, CRC_NV_RGB);
}
void Alpha(CRC_NV10CombinerInput& _In, int _Register, int _Mapping = CRC_NV_UNSIGNED_IDENTITY)
{
	SetInput(_In, _Register, _Mapping, CRC_NV_ALPHA);
}
// The constant 1: the zero register inverted.
void RGBOne(CRC_NV10CombinerInput& _In) { RGB(_In, CRC_NV_ZERO, CRC_NV_UNSIGNED_INVERT); }
void AlphaOne(CRC_NV10CombinerInput& _In) { Alpha(_In, CRC_NV_ZERO, CRC_NV_UNSIGNED_INVERT); }

// A product A x B into _AB and C x D into _CD, or their sum into _Sum, of one portion.
void Output(CRC_NV10CombinerOutput& _Out, int _AB, int _CD, int _Sum, int _Scale = CRC_NV_ZERO, bool _bABDot = false)
{
	CRC_ExtAttributes_NV10::SetCombinerOutput(_Out, _AB, _CD, _Sum, _Scale, CRC_NV_ZERO, _bABDot, false, false);
}

// Clears stages 0 to _nStages - 1 and puts the count into the control word.
void UseStages(CRC_ExtAttributes_NV10* _pExt, int _nStages)
{
	for (int i = 0; i < _nStages; i++)
		_pExt->ClearCombiner(i);
	_pExt->SetControlWord((_pExt->m_Control & ~uint32(0xFF)) | uint32(_nStages));
}

enum
{
	FINAL_A,
	FINAL_B,
	FINAL_C,
	FINAL_D,
	FINAL_E,
	FINAL_F,
	FINAL_G,
};

// An NV20 record whose final combiner draws texture _iTexture x the primary colour (RGB)
// with the primary alpha, one cleared general stage, the first constant colour white
// and the texture shaders switched on; _lShaders are the four shader operations, each
// reading texture unit 0.
CRC_ExtAttributes_NV20* NewShaderRecord(CXR_VBManager* _pVBM, int _TextureRegister, const int (&_lShaders)[4])
{
	CRC_ExtAttributes_NV20* pExt = NewRecord<CRC_ExtAttributes_NV20>(_pVBM);
	if (!pExt)
		return nullptr;
	pExt->ClearAll();
	for (int i = 0; i < CRC_ExtAttributes_NV20::TEXTURESHADERS; i++)
	{
		pExt->m_lTextureShaders[i].m_Operation = uint16(_lShaders[i]);
		pExt->m_lTextureShaders[i].m_PreviousTexture = uint16(CRC_NV_TEXTURE0);
	}
	UseStages(pExt, 1);
	RGB(pExt->m_lFinalCombiner[FINAL_A], _TextureRegister);
	RGB(pExt->m_lFinalCombiner[FINAL_B], CRC_NV_PRIMARY_COLOR);
	Alpha(pExt->m_lFinalCombiner[FINAL_G], CRC_NV_PRIMARY_COLOR);
	pExt->m_lConst0[0] = CPixel32(0xFFFFFFFFu);
	pExt->m_TextureShaderSwitch = 1;
	return pExt;
}

// A pass record drawn from its own arrays (no stored geometry) without coordinates of
// set 1 reads the source's tangent set 2 there.
void BorrowTangentSet(CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst)
{
	if (!_pSrc || !_pDst || _pDst->m_VBID || _pDst->m_pTV[1])
		return;
	_pDst->m_pTV[1] = _pSrc->m_pTV[2];
	_pDst->m_nTVComp[1] = _pSrc->m_nTVComp[2];
}

enum EBumpStart
{
	BUMP_FAIL, // the operator answers false
	BUMP_DONE, // the operator answers true: a later record pair
	BUMP_GO,   // set up the first pair's attributes
};

// The common start of the two bump operators: both need the engine and lend every
// pass record the source's tangents; the first pair's attributes are then set up.
EBumpStart BeginBumpPass(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst,
	const char* _pClass, CRC_Attributes*& _pA)
{
	if (!_Context.m_pEngine)
		return BUMP_FAIL;
	BorrowTangentSet(_pSrc, _pDst);
	if (_Context.m_iVB != 0)
		return BUMP_DONE;
	_pA = PassAttributes(_pDst, _pClass);
	return _pA ? BUMP_GO : BUMP_FAIL;
}

// Units 0 to 3 read coordinate sets 0 to 3.
void StraightCoordinateSets(CRC_Attributes* _pA)
{
	for (int i = 0; i < CRC_MAXTEXTURES; i++)
		_pA->Attrib_TexCoordSet(i, i);
}

void RaiseTexChannels(CXR_VBOperatorContext& _Context, int _n)
{
	_Context.m_iTexChannelNext = std::max(_Context.m_iTexChannelNext, int32(_n));
}

// A Fresnel factor as a grey constant: round(factor x 127) in 0-255, in all four bytes.
CPixel32 FactorColor(fp32 _Factor)
{
	const double c = std::nearbyint(double(_Factor) * 127.0);
	const uint32 b = uint32(std::max(0.0, std::min(255.0, c)));
	return CPixel32(b * 0x01010101u);
}

// The four general-combiner programs of MultiTxt; false for a mode without one.
bool MultiTxtProgram(CRC_ExtAttributes_NV10* _pExt, int _Mode)
{
	CRC_NV10CombinerStage* S = _pExt->m_lCombiners;
	enum { A, B, C, D };
	switch (_Mode)
	{
	case MULTITXT_NONE:
		UseStages(_pExt, 1);
		RGB(S[0].m_lRGBInputs[A], CRC_NV_TEXTURE0);
		RGB(S[0].m_lRGBInputs[B], CRC_NV_PRIMARY_COLOR);
		Output(S[0].m_RGBOutput, CRC_NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD);
		Alpha(S[0].m_lAlphaInputs[A], CRC_NV_TEXTURE1);
		Alpha(S[0].m_lAlphaInputs[B], CRC_NV_PRIMARY_COLOR);
		Output(S[0].m_AlphaOutput, CRC_NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD);
		return true;

	case MULTITXT_ALPHABLEND:
		UseStages(_pExt, 2);
		RGB(S[0].m_lRGBInputs[A], CRC_NV_TEXTURE0);
		RGB(S[0].m_lRGBInputs[B], CRC_NV_PRIMARY_COLOR);
		RGB(S[0].m_lRGBInputs[C], CRC_NV_TEXTURE1);
		RGB(S[0].m_lRGBInputs[D], CRC_NV_PRIMARY_COLOR);
		Output(S[0].m_RGBOutput, CRC_NV_SPARE0, CRC_NV_SPARE1, CRC_NV_DISCARD);
		Alpha(S[0].m_lAlphaInputs[A], CRC_NV_TEXTURE0);
		AlphaOne(S[0].m_lAlphaInputs[B]);
		Alpha(S[0].m_lAlphaInputs[C], CRC_NV_TEXTURE1);
		AlphaOne(S[0].m_lAlphaInputs[D]);
		Output(S[0].m_AlphaOutput, CRC_NV_SPARE0, CRC_NV_SPARE1, CRC_NV_DISCARD);
		// spare1 x (1 - spare0.a) + spare0 x spare0.a
		RGB(S[1].m_lRGBInputs[A], CRC_NV_SPARE1);
		SetInput(S[1].m_lRGBInputs[B], CRC_NV_SPARE0, CRC_NV_UNSIGNED_INVERT, CRC_NV_ALPHA);
		RGB(S[1].m_lRGBInputs[C], CRC_NV_SPARE0);
		SetInput(S[1].m_lRGBInputs[D], CRC_NV_SPARE0, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_ALPHA);
		Output(S[1].m_RGBOutput, CRC_NV_DISCARD, CRC_NV_DISCARD, CRC_NV_SPARE0);
		Alpha(S[1].m_lAlphaInputs[A], CRC_NV_PRIMARY_COLOR);
		Alpha(S[1].m_lAlphaInputs[B], CRC_NV_SPARE1);
		Output(S[1].m_AlphaOutput, CRC_NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD);
		return true;

	case MULTITXT_MULTIPLY2:
		UseStages(_pExt, 2);
		RGB(S[0].m_lRGBInputs[A], CRC_NV_TEXTURE0);
		RGB(S[0].m_lRGBInputs[B], CRC_NV_PRIMARY_COLOR);
		Output(S[0].m_RGBOutput, CRC_NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD);
		Alpha(S[0].m_lAlphaInputs[A], CRC_NV_TEXTURE0);
		Alpha(S[0].m_lAlphaInputs[B], CRC_NV_PRIMARY_COLOR);
		Alpha(S[0].m_lAlphaInputs[C], CRC_NV_TEXTURE1);
		Alpha(S[0].m_lAlphaInputs[D], CRC_NV_PRIMARY_COLOR);
		Output(S[0].m_AlphaOutput, CRC_NV_SPARE0, CRC_NV_SPARE1, CRC_NV_DISCARD);
		RGB(S[1].m_lRGBInputs[A], CRC_NV_TEXTURE1);
		RGB(S[1].m_lRGBInputs[B], CRC_NV_SPARE0);
		Output(S[1].m_RGBOutput, CRC_NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD, CRC_NV_SCALE_BY_TWO);
		Alpha(S[1].m_lAlphaInputs[A], CRC_NV_SPARE1);
		AlphaOne(S[1].m_lAlphaInputs[B]);
		Output(S[1].m_AlphaOutput, CRC_NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD);
		return true;

	case MULTITXT_MULADD:
		UseStages(_pExt, 2);
		RGB(S[0].m_lRGBInputs[A], CRC_NV_TEXTURE0);
		RGBOne(S[0].m_lRGBInputs[B]);
		RGB(S[0].m_lRGBInputs[C], CRC_NV_TEXTURE1);
		RGB(S[0].m_lRGBInputs[D], CRC_NV_PRIMARY_COLOR);
		Output(S[0].m_RGBOutput, CRC_NV_SPARE0, CRC_NV_SPARE1, CRC_NV_DISCARD);
		Alpha(S[0].m_lAlphaInputs[A], CRC_NV_TEXTURE0);
		AlphaOne(S[0].m_lAlphaInputs[B]);
		Alpha(S[0].m_lAlphaInputs[C], CRC_NV_TEXTURE1);
		Alpha(S[0].m_lAlphaInputs[D], CRC_NV_PRIMARY_COLOR);
		Output(S[0].m_AlphaOutput, CRC_NV_SPARE0, CRC_NV_SPARE1, CRC_NV_DISCARD);
		// spare1 x spare0 + spare1
		RGB(S[1].m_lRGBInputs[A], CRC_NV_SPARE1);
		RGB(S[1].m_lRGBInputs[B], CRC_NV_SPARE0);
		RGB(S[1].m_lRGBInputs[C], CRC_NV_SPARE1);
		RGBOne(S[1].m_lRGBInputs[D]);
		Output(S[1].m_RGBOutput, CRC_NV_DISCARD, CRC_NV_DISCARD, CRC_NV_SPARE0);
		Alpha(S[1].m_lAlphaInputs[A], CRC_NV_SPARE1);
		AlphaOne(S[1].m_lAlphaInputs[B]);
		Output(S[1].m_AlphaOutput, CRC_NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD);
		return true;
	}
	return false;
}

// The final combiner that fogs spare 0: fog factor x spare0 + (1 - fog factor) x fog
// colour, with spare 0's alpha.
void FogFinalCombiner(CRC_ExtAttributes_NV10* _pExt)
{
	_pExt->ClearFinalCombiner();
	Alpha(_pExt->m_lFinalCombiner[FINAL_A], CRC_NV_FOG);
	RGB(_pExt->m_lFinalCombiner[FINAL_B], CRC_NV_SPARE0);
	RGB(_pExt->m_lFinalCombiner[FINAL_C], CRC_NV_FOG);
	Alpha(_pExt->m_lFinalCombiner[FINAL_G], CRC_NV_SPARE0);
}

const char* MultiTxtProgramName(int _Mode)
{
	switch (_Mode)
	{
	case MULTITXT_NONE: return "MultiTxt_None";
	case MULTITXT_ALPHABLEND: return "MultiTxt_AlphaBlend";
	case MULTITXT_MULTIPLY2: return "MultiTxt_Multiply2";
	case MULTITXT_MULADD: return "MultiTxt_MulAdd";
	}
	return nullptr;
}

// The texture environment of unit 0 for a mode, or -1.
int MultiTxtTexEnv(int _Mode)
{
	switch (_Mode)
	{
	case MULTITXT_NONE: return 6;
	case MULTITXT_ALPHABLEND: return 7;
	case MULTITXT_MULTIPLY2: return 9;
	case MULTITXT_MULADD: return 8;
	}
	return -1;
}

void WarnMultiTxtMode(int _Mode)
{
	ConsoleWrite(CStr("(CXR_VBOperator_MultiTxt::OnOperate) Unsupported mode %d", _Mode));
}
} // namespace

// -------------------------------------------------------------------------------------
// Descriptions and surface hooks: every one of them runs on stored geometry
// -------------------------------------------------------------------------------------
#define XR_VBOPERATOR_COMBINER(Class, Desc)                                                                        \
	CStr Class::GetDesc() { return CStr(Desc); }                                                                   \
	int Class::GetNumParams() { return 0; }                                                                        \
	const CXR_VBOperatorParamDesc* Class::GetParamDesc() { return nullptr; }                                       \
	bool Class::OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&) { return true; }

XR_VBOPERATOR_COMBINER(CXR_VBOperator_NV20_RMBM2D, "NV20-only Reflection mapped bump mapping.")
XR_VBOPERATOR_COMBINER(CXR_VBOperator_NV20_GenEnv, "NV20-only perturbed reflection vector cube mapping.")
XR_VBOPERATOR_COMBINER(CXR_VBOperator_NV20_Fresnel, "NV20-only perturbed reflection vector cube mapping.")
XR_VBOPERATOR_COMBINER(CXR_VBOperator_MultiTxt, "Single pass multitexturing blending setup.")

void CXR_VBOperator_NV20_RMBM2D::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&)
{
	_pSurf->m_Requirements |= XW_SURFREQ_NV20;
}

void CXR_VBOperator_NV20_GenEnv::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&)
{
	_pSurf->m_Flags |= XW_SURFFLAGS_NEEDNORMALS | XW_SURFFLAGS_NEEDTANGENTS;
	_pSurf->m_Requirements |= XW_SURFREQ_NV20;
}

void CXR_VBOperator_MultiTxt::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&)
{
	_pSurf->m_Requirements |= XW_SURFREQ_MULTITEXOPERATOR;
}

void CXR_VBOperator_NV20_Fresnel::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&)
{
	_pSurf->m_Flags |= XW_SURFFLAGS_NEEDNORMALS | XW_SURFFLAGS_NEEDTANGENTS;
	_pSurf->m_Requirements |= XW_SURFREQ_NV20;
	CTextureContext* pTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT").Get();
	m_NormalizeTextureID = pTC ? pTC->GetTextureID("SPECIAL_NORMALIZE0") : 0;
}

int CXR_VBOperator_NV20_Fresnel::GetNumTextures(CXR_VBOperatorContext*, const CXW_SurfaceLayer&, const CXW_LayerOperation&)
{
	return 1;
}

int CXR_VBOperator_NV20_Fresnel::GetTexture(CXR_VBOperatorContext*, const CXW_SurfaceLayer&, const CXW_LayerOperation&, int)
{
	return m_NormalizeTextureID;
}

// -------------------------------------------------------------------------------------
// NV20_RMBM2D
// -------------------------------------------------------------------------------------
bool CXR_VBOperator_NV20_RMBM2D::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
	CXR_VertexBuffer*, CXR_VertexBuffer* _pDst)
{
	if (_Context.m_iVB != 0)
		return true;
	CRC_Attributes* pA = PassAttributes(_pDst, "CXR_VBOperator_NV20_RMBM2D");
	if (!pA)
		return false;
	const fp32 BumpScale = XR_VBOperatorParam(_Oper, 0, kDefaultBumpScale);

	// The two dot-product rows: the bump map's offsets scaled into the second map's u
	// and v.
	CMat4Dfp32* pU = _Context.m_pVBM->Alloc_M4();
	CMat4Dfp32* pV = _Context.m_pVBM->Alloc_M4();
	if (!pU || !pV)
		return false;
	pU->Unit();
	pU->k[3][1] = BumpScale;
	pU->k[1][1] = pU->k[2][2] = 0.0f;
	pV->Unit();
	pV->k[3][2] = BumpScale;
	pV->k[0][0] = 0.0f;
	pV->k[1][0] = 1.0f;
	pV->k[1][1] = pV->k[2][2] = 0.0f;

	CRC_ExtAttributes* pExt;
	if (XR_VBOperatorHasCaps(_Context, CRC_CAPS_FLAGS_TEXENVPROGRAMS))
		pExt = NewProgram(_Context.m_pVBM, "RMBM2D");
	else
	{
		static const int s_lShaders[4] = {CRC_NV_TEXTURE_2D, CRC_NV_DOT_PRODUCT, CRC_NV_DOT_PRODUCT_TEXTURE_2D,
			CRC_NV_PASS_THROUGH};
		pExt = NewShaderRecord(_Context.m_pVBM, CRC_NV_TEXTURE2, s_lShaders);
	}
	if (!pExt)
		return false;
	pA->m_pExtAttrib = pExt;

	pA->Attrib_TextureID(2, pA->m_TextureID[1]);
	pA->Attrib_TexGenU(1, 1, &pU->k[0][0]);
	pA->Attrib_TexGenU(2, 1, &pV->k[0][0]);
	pA->Attrib_TexCoordSet(2, 1);
	return true;
}

// -------------------------------------------------------------------------------------
// NV20_GenEnv
// -------------------------------------------------------------------------------------
bool CXR_VBOperator_NV20_GenEnv::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
	CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst)
{
	CRC_Attributes* pA = nullptr;
	const EBumpStart Start = BeginBumpPass(_Context, _pSrc, _pDst, "CXR_VBOperator_NV20_GenEnv", pA);
	if (Start != BUMP_GO)
		return Start == BUMP_DONE;
	const fp32 BumpScale = XR_VBOperatorParam(_Oper, 0, kDefaultBumpScale);

	CMat4Dfp32 M2W;
	M2W.Unit();
	if (_Context.m_pModel2World)
		M2W = *_Context.m_pModel2World;
	else
		WarnOperate("CXR_VBOperator_NV20_GenEnv", "No M2W matrix.");
	CXR_ViewContext* pVC = _Context.m_pEngine->GetVC();
	CMat4Dfp32 Camera;
	Camera.Unit();
	if (pVC)
		Camera = pVC->GetCamera();

	// Unit 1's generation reads both matrices: the transposed model-to-world matrix, whose
	// fourth row (always (0, 0, 0, 1) for the transforms a model has) carries the bump
	// map's scales (bump scale on x and y, 1 on z), then the camera.
	CVec4Dfp32* pBlock = _Context.m_pVBM->Alloc_V4(8);
	if (!pBlock)
		return false;
	CMat4Dfp32 T;
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++)
			T.k[i][j] = M2W.k[j][i];
	T.k[3][0] = BumpScale;
	T.k[3][1] = BumpScale;
	T.k[3][2] = 1.0f;
	T.k[3][3] = 0.0f;
	fp32* pF = reinterpret_cast<fp32*>(pBlock);
	memcpy(pF, &T.k[0][0], 16 * sizeof(fp32));
	memcpy(pF + 16, &Camera.k[0][0], 16 * sizeof(fp32));

	CRC_ExtAttributes* pExt;
	const bool bProgram = XR_VBOperatorHasCaps(_Context, CRC_CAPS_FLAGS_TEXENVPROGRAMS);
	if (bProgram)
		pExt = NewProgram(_Context.m_pVBM, "GenEnv");
	else
	{
		static const int s_lShaders[4] = {CRC_NV_TEXTURE_2D, CRC_NV_DOT_PRODUCT, CRC_NV_DOT_PRODUCT,
			CRC_NV_DOT_PRODUCT_REFLECT_CUBE_MAP};
		pExt = NewShaderRecord(_Context.m_pVBM, CRC_NV_TEXTURE3, s_lShaders);
	}
	if (!pExt)
		return false;
	pA->m_pExtAttrib = pExt;
	if (!bProgram)
		StraightCoordinateSets(pA);

	// The cube map moves to unit 3; units 1 and 2 read the bump map as unit 0 does.
	pA->Attrib_TextureID(3, pA->m_TextureID[1]);
	pA->Attrib_TextureID(1, pA->m_TextureID[0]);
	pA->Attrib_TextureID(2, pA->m_TextureID[0]);
	pA->Attrib_TexGen(1, 8, pF, nullptr, nullptr, nullptr);
	pA->Attrib_TexGen(2, 9, nullptr, nullptr, nullptr, nullptr);
	pA->Attrib_TexGen(3, 9, nullptr, nullptr, nullptr, nullptr);
	RaiseTexChannels(_Context, 4);
	return true;
}

// -------------------------------------------------------------------------------------
// NV20_Fresnel
// -------------------------------------------------------------------------------------
bool CXR_VBOperator_NV20_Fresnel::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
	CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst)
{
	CRC_Attributes* pA = nullptr;
	const EBumpStart Start = BeginBumpPass(_Context, _pSrc, _pDst, "CXR_VBOperator_NV20_Fresnel", pA);
	if (Start != BUMP_GO)
		return Start == BUMP_DONE;
	if (!_Context.m_pModel2View)
	{
		WarnOperate("CXR_VBOperator_NV20_Fresnel", "No M2V matrix.");
		return false;
	}
	const CPixel32 Const0 = FactorColor(XR_VBOperatorParam(_Oper, 0, 1.0f));
	const CPixel32 Const1 = FactorColor(XR_VBOperatorParam(_Oper, 1, 0.0f));

	// The eye in model space, for unit 1's generation.
	CVec4Dfp32* pEye = _Context.m_pVBM->Alloc_V4(1);
	if (!pEye)
		return false;
	CMat4Dfp32 Inv;
	_Context.m_pModel2View->InverseOrthogonal(Inv);
	*pEye = CVec4Dfp32(Inv.k[3][0], Inv.k[3][1], Inv.k[3][2], 0.0f);

	CRC_ExtAttributes* pExt;
	const bool bProgram = XR_VBOperatorHasCaps(_Context, CRC_CAPS_FLAGS_TEXENVPROGRAMS);
	if (bProgram)
	{
		CRC_ExtAttributes_TexEnv* pProgram = NewProgram(_Context.m_pVBM, "Fresnel");
		if (pProgram)
		{
			pProgram->m_lParams[0] = int32(uint32(Const0));
			pProgram->m_lParams[1] = int32(uint32(Const1));
		}
		pExt = pProgram;
	}
	else
	{
		CRC_ExtAttributes_NV10* pNV = NewRecord<CRC_ExtAttributes_NV10>(_Context.m_pVBM);
		if (pNV)
		{
			enum { A, B, C, D };
			pNV->Clear();
			UseStages(pNV, 2);
			CRC_NV10CombinerStage* S = pNV->m_lCombiners;
			// spare0 = expand(normal) . half-bias(normalised eye vector)
			RGB(S[0].m_lRGBInputs[A], CRC_NV_TEXTURE0, CRC_NV_EXPAND_NORMAL);
			RGB(S[0].m_lRGBInputs[B], CRC_NV_TEXTURE1, CRC_NV_HALF_BIAS_NORMAL);
			Output(S[0].m_RGBOutput, CRC_NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD, CRC_NV_ZERO, true);
			// spare0 = 2 (spare0 x constant 0 + constant 1)
			RGB(S[1].m_lRGBInputs[A], CRC_NV_SPARE0);
			RGB(S[1].m_lRGBInputs[B], CRC_NV_CONSTANT_COLOR0);
			RGB(S[1].m_lRGBInputs[C], CRC_NV_CONSTANT_COLOR1);
			RGBOne(S[1].m_lRGBInputs[D]);
			Output(S[1].m_RGBOutput, CRC_NV_DISCARD, CRC_NV_DISCARD, CRC_NV_SPARE0, CRC_NV_SCALE_BY_TWO);
			// Both stages see the factors, whether the back end reads the constants per
			// stage or once.
			for (int i = 0; i < 2; i++)
			{
				pNV->m_lConst0[i] = Const0;
				pNV->m_lConst1[i] = Const1;
			}
			// Colour = primary colour, alpha = 1 - spare0.b.
			RGB(pNV->m_lFinalCombiner[FINAL_D], CRC_NV_PRIMARY_COLOR);
			SetInput(pNV->m_lFinalCombiner[FINAL_G], CRC_NV_SPARE0, CRC_NV_UNSIGNED_INVERT, CRC_NV_BLUE);
		}
		pExt = pNV;
	}
	if (!pExt)
		return false;
	pA->m_pExtAttrib = pExt;
	if (!bProgram)
		StraightCoordinateSets(pA);

	pA->Attrib_TextureID(1, m_NormalizeTextureID);
	pA->Attrib_TexGen(1, 7, &pEye->k[0], nullptr, nullptr, nullptr);
	RaiseTexChannels(_Context, 4);
	return true;
}

// -------------------------------------------------------------------------------------
// MultiTxt
// -------------------------------------------------------------------------------------
bool CXR_VBOperator_MultiTxt::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer*,
	CXR_VertexBuffer* _pDst)
{
	if (_Context.m_iVB != 0)
		return true;
	CRC_Attributes* pA = PassAttributes(_pDst, "CXR_VBOperator_MultiTxt");
	if (!pA)
		return false;
	const int Mode = int(XR_VBOperatorParam(_Oper, 0, 0.0f));

	if (XR_VBOperatorHasCaps(_Context, CRC_CAPS_FLAGS_TEXENVPROGRAMS))
	{
		const char* pName = MultiTxtProgramName(Mode);
		if (!pName)
			WarnMultiTxtMode(Mode);
		CRC_ExtAttributes_TexEnv* pExt = NewProgram(_Context.m_pVBM, pName);
		if (!pExt)
			return false;
		pA->m_pExtAttrib = pExt;
		return true;
	}
	if (XR_VBOperatorHasCaps(_Context, kCapsRegisterCombiners))
	{
		CRC_ExtAttributes_NV10* pExt = NewRecord<CRC_ExtAttributes_NV10>(_Context.m_pVBM);
		if (!pExt)
			return false;
		pExt->Clear();
		if (!MultiTxtProgram(pExt, Mode))
			WarnMultiTxtMode(Mode);
		FogFinalCombiner(pExt);
		pA->m_pExtAttrib = pExt;
		return true;
	}
	if (XR_VBOperatorHasCaps(_Context, kCapsTexEnvModes))
	{
		const int TexEnv = MultiTxtTexEnv(Mode);
		if (TexEnv < 0)
			WarnMultiTxtMode(Mode);
		else
			pA->Attrib_TexEnvMode(0, TexEnv);
		return true;
	}
	return false;
}
