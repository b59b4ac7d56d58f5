/*
 * Turns one light and a lit mesh into vertex buffers that add the light to the picture. Create
 * must run first: it fetches the vertex-buffer manager and texture ids and settles the mode that
 * RenderLight branches on. RenderLight fills the record's coordinate set 0 with light vectors if
 * it is empty, builds a pass that shares the mesh's arrays, gives it textures, attenuation planes,
 * blending and a combiner record, and hands it to the manager last. Pass, planes and combiners are
 * separate heap allocations, and a failed pass or combiner allocation returns before that pass is
 * submitted.
 */
#include "XRShader.h"

#include "MRTC_CallGraph.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"
#include "XRLight.h"
#include "XRSurf.h"

#include <cstring>
#include <new>

MRTC_IMPLEMENT_DYNAMIC(CXR_Shader, CReferenceCount);

namespace
{
// Register-combiner tokens the passes use, beside those of MRC_Attributes.h.
enum
{
	// These are the enum values of OpenGL and its NV_register_combiners extension, so they cannot
	// be renumbered.
	NV_BLUE = 0x1905,
	NV_TEXTURE1 = 0x84C1,
	NV_TEXTURE2 = 0x84C2,
	NV_TEXTURE3 = 0x84C3,
	NV_CONSTANT_COLOR0 = 0x852A,
	NV_CONSTANT_COLOR1 = 0x852B,
	NV_SPARE0 = 0x852E,
	NV_E_TIMES_F = 0x8531,
	NV_EXPAND_NORMAL = 0x8538,
	NV_HALF_BIAS_NORMAL = 0x853A,
	NV_SCALE_BY_TWO = 0x853E,
};

// Blend factors and the stencil function of the passes (the render context's codes).
enum
{
	BLEND_ONE = 2,
	BLEND_DESTALPHA = 7,
	STENCIL_EQUAL = 4,
	PASS_FLAG_LIGHTPASS = 0x4000,
};

void SetInput(CRC_NV10CombinerInput& _Input, int _Register, int _Mapping, int _Usage)
{
	_Input.m_Register = uint16(_Register);
	_Input.m_Mapping = uint16(_Mapping);
	_Input.m_ComponentUsage = uint16(_Usage);
}

// A combiner record of the frame heap with stage 0 cleared and one stage in use, or
// null when the heap is full.
CRC_ExtAttributes_NV10* AllocCombiners(CXR_VBManager* _pVBM)
{
	void* pMem = _pVBM->Alloc(int(sizeof(CRC_ExtAttributes_NV10)));
	if (!pMem)
		return nullptr;
	CRC_ExtAttributes_NV10* pExt = new (pMem) CRC_ExtAttributes_NV10;
	pExt->Clear();
	pExt->ClearCombiner(0);
	// Only the low byte, the number of stages in use, is replaced; the bits above it stay as Clear
	// left them.
	pExt->SetControlWord((pExt->m_Control & ~uint32(0xFF)) | 1);
	return pExt;
}

// Stage 0 RGB: tex0 (the light vector through the normalisation map) dot tex1 (the bump
// normal) into spare 0, scaled by two.
void SetDot3Stage(CRC_ExtAttributes_NV10* _pExt)
{
	CRC_NV10CombinerStage& Stage = _pExt->m_lCombiners[0];
	// Half-bias maps a texel from 0..1 to -0.5..0.5 and expand maps it to -1..1, so the raw dot
	// product is half of N.L and the output scale of two restores it. Two texels (0.5, 0.5, 1)
	// become (0, 0, 0.5) and (0, 0, 1): the dot is 0.5, the result 1.
	SetInput(Stage.m_lRGBInputs[0], CRC_NV_TEXTURE0, NV_HALF_BIAS_NORMAL, CRC_NV_RGB);
	SetInput(Stage.m_lRGBInputs[1], NV_TEXTURE1, NV_EXPAND_NORMAL, CRC_NV_RGB);
	CRC_ExtAttributes_NV10::SetCombinerOutput(Stage.m_RGBOutput, NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD,
		NV_SCALE_BY_TWO, CRC_NV_ZERO, true, false, false);
}

// Stage 0 alpha: the blue of two attenuation lookups multiplied into spare 0.
void SetAttenuationStage(CRC_ExtAttributes_NV10* _pExt, int _TexA, int _TexB)
{
	// This fills only the alpha half of stage 0, so it can share a record with SetDot3Stage, which
	// fills only the RGB half.
	CRC_NV10CombinerStage& Stage = _pExt->m_lCombiners[0];
	SetInput(Stage.m_lAlphaInputs[0], _TexA, CRC_NV_UNSIGNED_IDENTITY, NV_BLUE);
	SetInput(Stage.m_lAlphaInputs[1], _TexB, CRC_NV_UNSIGNED_IDENTITY, NV_BLUE);
	CRC_ExtAttributes_NV10::SetCombinerOutput(Stage.m_AlphaOutput, NV_SPARE0, CRC_NV_DISCARD, CRC_NV_DISCARD,
		CRC_NV_ZERO, CRC_NV_ZERO, false, false, false);
}
} // namespace

CXR_Shader::CXR_Shader()
	: m_pEngine(nullptr), m_pVBM(nullptr), m_TextureID_Normalize(0), m_TextureID_Attenuation(0), m_Mode(0), m_Spare(0)
{
}

// A null engine or render context counts as no capabilities and no texture units, so it ends in
// the exception rather than in a mode.
void CXR_Shader::Create(CXR_Engine* _pEngine)
{
	MRTC_ProfileScope Scope("CXR_Shader::Create", "XR_ENGINE");
	m_pEngine = _pEngine;
	m_pVBM = _pEngine ? _pEngine->GetVBM() : nullptr;
	CTextureContext* pTC = _pEngine ? _pEngine->GetTC() : nullptr;
	m_TextureID_Normalize = pTC ? pTC->GetTextureID("SPECIAL_NORMALIZE0") : 0;
	m_TextureID_Attenuation = pTC ? pTC->GetTextureID("SPECIAL_ATTENUATION3") : 0;

	CRenderContext* pRC = _pEngine ? _pEngine->GetRenderContext() : nullptr;
	const int Caps = pRC ? pRC->Caps_Flags() : 0;
	const int nTextureUnits = pRC ? pRC->Attrib_GlobalGetVar(10) : 0;
	// A capability bit decides alone, and the one-pass bit wins when both are set; the number of
	// texture units matters only when neither is.
	if (Caps & XR_SHADER_CAPS_ONEPASS)
		m_Mode = XR_SHADER_MODE_ONEPASS;
	else if (Caps & XR_SHADER_CAPS_TWOPASS)
		m_Mode = XR_SHADER_MODE_TWOPASS;
	else if (nTextureUnits < 2)
		ThrowError("Create", "Insufficient renderer feature set to create shader.");
	else
		m_Mode = XR_SHADER_MODE_VECTORSONLY;
	m_Spare = 0;
}

int CXR_Shader::GetMode() { return m_Mode; }
int CXR_Shader::GetUnused() { return 0; }

void CXR_Shader::CalcTangentSpaceLightVectors(const CVec3Dfp32& _LightPos, int _nV, const CVec3Dfp32* _pV,
	const CVec3Dfp32* _pN, const CVec3Dfp32* _pTangU, const CVec3Dfp32* _pTangV, CVec3Dfp32* _pOut)
{
	for (int i = 0; i < _nV; i++)
	{
		const CVec3Dfp32 d = _LightPos - _pV[i];
		_pOut[i] = CVec3Dfp32(d.Dot(_pTangU[i]), d.Dot(_pTangV[i]), d.Dot(_pN[i]));
	}
}

// The vectors are stored in the caller's record, and RenderLight computes them only while set 0 is
// null. A record reused for another light must have set 0 cleared first, or it is lit with the
// earlier light's directions.
bool CXR_Shader::CalcLightVectors(const CVec3Dfp32& _LightPos, CXR_VertexBuffer* _pVB)
{
	if (!m_pVBM || !_pVB->m_pV || !_pVB->m_pN || !_pVB->m_pTV[2] || !_pVB->m_pTV[3])
		return false;
	// The tangents are read as three floats a vertex: sets of another width are not
	// tangents, and reading them so would run past their arrays.
	if (_pVB->m_nTVComp[2] != 3 || _pVB->m_nTVComp[3] != 3)
		return false;
	CVec3Dfp32* pLV = m_pVBM->Alloc_V3(_pVB->m_nV);
	if (!pLV)
		return false;
	CalcTangentSpaceLightVectors(_LightPos, _pVB->m_nV, _pVB->m_pV, _pVB->m_pN, (const CVec3Dfp32*)_pVB->m_pTV[2],
		(const CVec3Dfp32*)_pVB->m_pTV[3], pLV);
	_pVB->m_pTV[0] = (fp32*)pLV;
	_pVB->m_nTVComp[0] = 3;
	return true;
}

// The pass points at the vertices, normals and primitives of _pVB instead of copying them, so
// those arrays must stay alive and unchanged until the pass has been drawn.
CXR_VertexBuffer* CXR_Shader::AllocPass(const CXR_VertexBuffer* _pVB, const CXR_Light* _pLight, fp32 _PriorityOffset,
	bool _bTexCoords)
{
	CXR_VertexBuffer* pPass = m_pVBM->Alloc_VB_2(CXR_VB_ATTRIB, 0);
	if (!pPass)
		return nullptr;
	pPass->m_nV = _pVB->m_nV;
	pPass->m_pV = _pVB->m_pV;
	// Only the partial-use bit is taken from the mesh; the other flags are those the allocator
	// gave the pass.
	pPass->m_Flags = uint16((pPass->m_Flags & ~CXR_VBFLAGS_PARTIALVERTEXUSE) | (_pVB->m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE));
	pPass->m_pN = _pVB->m_pN;
	pPass->m_piPrim = _pVB->m_piPrim;
	pPass->m_nPrim = _pVB->m_nPrim;
	pPass->m_PrimType = _pVB->m_PrimType;
	pPass->m_pPrimSubStreams = _pVB->m_pPrimSubStreams;
	pPass->m_nPrimSubStreams = _pVB->m_nPrimSubStreams;
	pPass->m_pTransform[0] = _pVB->m_pTransform[0];
	if (_bTexCoords)
		for (int i = 0; i < 2; i++)
		{
			// Set 0 holds the light vectors and set 1 the bump coordinates. The tangents in sets 2
			// and 3 have done their work by now and are not passed on.
			pPass->m_pTV[i] = _pVB->m_pTV[i];
			pPass->m_nTVComp[i] = _pVB->m_nTVComp[i];
		}

	CRC_Attributes* pA = pPass->m_pAttrib;
	pA->Attrib_Enable(int(CRC_FLAGS_CULL) | int(PASS_FLAG_LIGHTPASS));
	pA->Attrib_StencilFunction(STENCIL_EQUAL, 128, 255);
	// With a write mask of 0 the stencil is tested but not altered, so the second pass of the
	// light meets the same values as the first.
	pA->Attrib_StencilWriteMask(0);
	pA->Attrib_StencilOp(0, 0, 0);
	// Light index 5 gives priorities 5.3 and 5.4, both below the 6.3 of light 6, which keeps the
	// passes of one light together and in order.
	pPass->m_Priority = fp32(_pLight->m_iLight) + _PriorityOffset;
	return pPass;
}

// Texture-coordinate generation mode 1 for U with plane _pU and for V with plane _pV,
// each plane copied into the frame heap; a full heap leaves the unit as it was.
void CXR_Shader::SetAttenuationPlanes(CRC_Attributes* _pA, int _iTxt, const fp32* _pU, const fp32* _pV)
{
	// The planes passed in are local arrays of RenderLight and are gone once it returns, hence the
	// copy; one block holds both.
	fp32* pPlanes = (fp32*)m_pVBM->Alloc(int(8 * sizeof(fp32)));
	if (!pPlanes)
		return;
	memcpy(pPlanes, _pU, 4 * sizeof(fp32));
	memcpy(pPlanes + 4, _pV, 4 * sizeof(fp32));
	_pA->Attrib_TexGen(_iTxt, 1 | (1 << 4), pPlanes, pPlanes + 4, nullptr, nullptr);
}

void CXR_Shader::RenderLight(const CXR_Light* _pLight, CXR_VertexBuffer* _pVB, CXW_Surface* _pSurface)
{
	if (!_pVB || !_pSurface || !_pLight || !m_pVBM)
		return;
	// The vectors come before the mode check because in the vectors-only mode they are the whole
	// result.
	if (!_pVB->m_pTV[0] && !CalcLightVectors(_pLight->m_TransformedPos, _pVB))
		return;
	if (m_Mode != XR_SHADER_MODE_TWOPASS && m_Mode != XR_SHADER_MODE_ONEPASS)
		return;
	// A light without range has no attenuation to map: 0.5 / range would be infinite.
	const fp32 Range = _pLight->m_Range;
	// Written as a negated comparison so that a NaN range is rejected too.
	if (!(Range > 0.0f))
		return;

	const CVec3Dfp32& L = _pLight->m_TransformedPos;
	// Each plane maps a coordinate to 0.5 + (x - L) / (2 * Range), so the light sits in the middle
	// of the texture and its range ends at the edges. With Range 200 and L 100, s is 0.0025 and
	// the offset 0.25: x = 100 gives 0.5, x = 300 gives 1 and x = -100 gives 0. The V plane for Z
	// is constant, so that lookup stays on one row.
	const fp32 s = 0.5f / Range;
	const fp32 lPlaneXY_U[4] = {s, 0.0f, 0.0f, 0.5f - 0.5f * L.k[0] / Range};
	const fp32 lPlaneXY_V[4] = {0.0f, s, 0.0f, 0.5f - 0.5f * L.k[1] / Range};
	const fp32 lPlaneZ_U[4] = {0.0f, 0.0f, s, 0.5f - 0.5f * L.k[2] / Range};
	const fp32 lPlaneZ_V[4] = {0.0f, 0.0f, 0.0f, 0.5f};
	CTextureContext* pTC = m_pEngine ? m_pEngine->GetTC() : nullptr;
	const int TestBumpID = pTC ? pTC->GetTextureID("SPECIAL_TESTBUMP") : 0;

	if (m_Mode == XR_SHADER_MODE_TWOPASS)
	{
		// Attenuation into destination alpha.
		CXR_VertexBuffer* pPass = AllocPass(_pVB, _pLight, 0.3f, false);
		if (!pPass)
			return;
		CRC_Attributes* pA = pPass->m_pAttrib;
		pA->Attrib_Disable(CRC_FLAGS_COLORWRITE);
		pA->Attrib_TextureID(0, m_TextureID_Attenuation);
		pA->Attrib_TextureID(1, m_TextureID_Attenuation);
		SetAttenuationPlanes(pA, 0, lPlaneXY_U, lPlaneXY_V);
		SetAttenuationPlanes(pA, 1, lPlaneZ_U, lPlaneZ_V);
		CRC_ExtAttributes_NV10* pExt = AllocCombiners(m_pVBM);
		if (!pExt)
			return;
		SetAttenuationStage(pExt, CRC_NV_TEXTURE0, NV_TEXTURE1);
		// Slots 0 to 6 are the final combiner's inputs A to G: RGB comes out as A * B + (1 - A) *
		// C + D, and alpha as G. The attenuation in G is what the second pass needs.
		SetInput(pExt->m_lFinalCombiner[0], NV_SPARE0, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_ALPHA);
		SetInput(pExt->m_lFinalCombiner[1], NV_CONSTANT_COLOR0, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_RGB);
		SetInput(pExt->m_lFinalCombiner[6], NV_SPARE0, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_ALPHA);
		pA->m_pExtAttrib = pExt;
		m_pVBM->AddVB(pPass);

		// The lit colour, weighted by the destination alpha.
		pPass = AllocPass(_pVB, _pLight, 0.4f, true);
		if (!pPass)
			return;
		pA = pPass->m_pAttrib;
		pA->Attrib_TextureID(0, m_TextureID_Normalize);
		pA->Attrib_TextureID(1, TestBumpID);
		pA->Attrib_Enable(CRC_FLAGS_BLEND);
		// The result is colour * destination alpha + what is already there: a lit colour of 0.8 at
		// alpha 0.5 over 0.1 gives 0.5.
		pA->Attrib_SourceBlend(BLEND_DESTALPHA);
		pA->Attrib_DestBlend(BLEND_ONE);
		// A full heap here leaves the attenuation pass submitted alone; it writes no colour, so
		// the light is simply missing.
		if (!(pExt = AllocCombiners(m_pVBM)))
			return;
		SetDot3Stage(pExt);
		pExt->m_lConst0[0] = CPixel32(0x00FF0000);
		pExt->m_lConst1[0] = CPixel32(_pLight->m_ColorPacked);
		SetInput(pExt->m_lFinalCombiner[0], NV_SPARE0, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_RGB);
		SetInput(pExt->m_lFinalCombiner[1], NV_CONSTANT_COLOR1, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_RGB);
		SetInput(pExt->m_lFinalCombiner[6], CRC_NV_ZERO, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_ALPHA);
		pA->m_pExtAttrib = pExt;
		m_pVBM->AddVB(pPass);
		return;
	}

	// One pass: N.L on units 0 and 1, attenuation on units 2 and 3.
	CXW_SurfaceLayer* pBump = _pSurface->GetBaseFrame()->GetBumpLayer();
	CXR_VertexBuffer* pPass = AllocPass(_pVB, _pLight, 0.3f, true);
	if (!pPass)
		return;
	CRC_Attributes* pA = pPass->m_pAttrib;
	pA->Attrib_TextureID(0, m_TextureID_Normalize);
	pA->Attrib_TextureID(1, pBump ? pBump->m_TextureID : TestBumpID);
	pA->Attrib_TextureID(2, m_TextureID_Attenuation);
	pA->Attrib_TextureID(3, m_TextureID_Attenuation);
	SetAttenuationPlanes(pA, 2, lPlaneXY_U, lPlaneXY_V);
	SetAttenuationPlanes(pA, 3, lPlaneZ_U, lPlaneZ_V);
	pA->Attrib_Enable(CRC_FLAGS_BLEND);
	// The attenuation is already multiplied into the source colour in this mode, so both factors
	// are one.
	pA->Attrib_SourceBlend(BLEND_ONE);
	pA->Attrib_DestBlend(BLEND_ONE);
	CRC_ExtAttributes_NV10* pExt = AllocCombiners(m_pVBM);
	if (!pExt)
		return;
	SetDot3Stage(pExt);
	SetAttenuationStage(pExt, NV_TEXTURE2, NV_TEXTURE3);
	pExt->m_lConst0[0] = CPixel32(_pLight->m_ColorPacked);
	// A is N.L and B the product of E (attenuation) and F (light colour), which multiplies all
	// three in the final combiner: 0.5 * 0.5 * 0.8 adds 0.2.
	SetInput(pExt->m_lFinalCombiner[0], NV_SPARE0, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_RGB);
	SetInput(pExt->m_lFinalCombiner[1], NV_E_TIMES_F, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_RGB);
	SetInput(pExt->m_lFinalCombiner[4], NV_SPARE0, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_ALPHA);
	SetInput(pExt->m_lFinalCombiner[5], NV_CONSTANT_COLOR0, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_RGB);
	SetInput(pExt->m_lFinalCombiner[6], CRC_NV_ZERO, CRC_NV_UNSIGNED_IDENTITY, CRC_NV_ALPHA);
	pA->m_pExtAttrib = pExt;
	m_pVBM->AddVB(pPass);
}
