// The render-state block: clearing, the default block, the sort order, and the Clear
// forms of the extended records.
#include "Raster/MRC_Attributes.h"

#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <cstdint>

namespace
{
// -1, 0 or +1 of a against b.
template <class T>
int Cmp(T _a, T _b)
{
	// Compares rather than subtracts, so far-apart operands cannot overflow or wrap into the wrong
	// sign.
	return (_a > _b) ? 1 : ((_a < _b) ? -1 : 0);
}

// Floats: a pair that is neither greater nor smaller (a NaN included) is equal.
int CmpFloat(fp32 _a, fp32 _b)
{
	if (_a > _b)
		return 1;
	if (_a < _b)
		return -1;
	return 0;
}

// Pointers as unsigned addresses.
int CmpPtr(const void* _a, const void* _b)
{
	// Relational operators on pointers to unrelated objects have no specified result in C++;
	// integers give a consistent order. That order follows addresses, so it can differ from run to
	// run.
	return Cmp(uintptr_t(_a), uintptr_t(_b));
}

// Bytes compared as signed values.
int CmpSigned8(uint8 _a, uint8 _b)
{
	// Values from 128 up turn negative and sort first: 200 becomes -56, which comes before 1.
	return Cmp(int8(_a), int8(_b));
}
} // namespace

// ---------------------------------------------------------------------------------
// CRC_Attributes
// ---------------------------------------------------------------------------------
void CRC_Attributes::Clear()
{
	// Pointers further down are simply dropped, since the block owns none of them. The constructor
	// also runs this, so a new field must be added here or it starts out indeterminate.
	m_AttribLock = 0;
	m_AttribLockFlags = 0;
	m_Flags = 0;
	m_RasterMode = 0;
	m_SourceBlend = 0;
	m_DestBlend = 0;
	m_ZCompare = 0;
	m_AlphaCompare = 0;
	m_AlphaRef = 0;
	m_StencilFunction = 0;
	m_StencilRef = 0;
	m_StencilFuncMask = 0;
	m_StencilWriteMask = 0;
	m_lStencilOp[0] = m_lStencilOp[1] = m_lStencilOp[2] = 0;
	m_FogColor = CPixel32(0);
	m_FogStart = 0.0f;
	m_FogEnd = 0.0f;
	m_FogDensity = 0.0f;
	m_PolygonOffsetScale = 0.0f;
	m_PolygonOffsetUnits = 0.0f;
	m_pLights = nullptr;
	m_nLights = 0;
	for (int i = 0; i < CRC_MAXTEXTURES; i++)
	{
		m_TextureID[i] = 0;
		m_iTexCoordSet[i] = 0;
		m_TexEnvMode[i] = 0;
		m_TexEnvColor[i] = CPixel32(0);
		m_TexGenMode[i] = 0;
		for (int c = 0; c < 4; c++)
			m_pTexGenParams[i][c] = nullptr;
	}
	m_pExtAttrib = nullptr;
	m_pVPConst = nullptr;
	m_nVPConst = 0;
	m_VPMode = 0;
}

void CRC_Attributes::SetDefault()
{
	// Locks, textures, lights, stencil and the extended record get no value below, so their
	// defaults are the zeros written here.
	Clear();
	// 0x8616 has depth compare, depth write, colour write and alpha write on, plus the unnamed
	// bits 0x10 and 0x200. Blending, culling and fog are off.
	m_Flags = CRC_FLAGS_DEFAULT;
	m_RasterMode = CRC_RASTERMODE_NONE;
	m_SourceBlend = 2;
	m_DestBlend = 1;
	m_ZCompare = CRC_COMPARE_LESSEQUAL;
	m_AlphaCompare = CRC_COMPARE_ALWAYS;
	m_AlphaRef = 128;
	m_FogColor = CPixel32(0);
	m_FogStart = 0.0f;
	m_FogEnd = 2048.0f;
	m_FogDensity = 1.0f;
}

void CRC_Attributes::ThrowInvalidUnit(int _iTxt, const char* _pFunction) const
{
	// Must not return: the per-unit setters index their arrays straight after the check.
	ThrowError(_pFunction,
		CStr("Texture unit %d is outside 0-%d: a block holds four units.", _iTxt, CRC_MAXTEXTURES - 1).Str());
}

int CRC_Attributes::Compare(const CRC_Attributes& _Other) const
{
	const CRC_Attributes& o = _Other;
	int r;
// Returns from Compare itself at the first difference, so the order of the lines below is the sort
// order. The expansion ends in a bare if, so an else must not follow it.
#define CRC_CMP(Expr)          \
	if ((r = (Expr)) != 0)     \
		return r;

	// Only the address counts: two records with identical contents at different addresses keep
	// their blocks apart.
	CRC_CMP(CmpPtr(m_pExtAttrib, o.m_pExtAttrib));
	CRC_CMP(Cmp(m_nLights, o.m_nLights));
	CRC_CMP(CmpPtr(m_pLights, o.m_pLights));

	// All four IDs are settled before any unit's settings. With IDs {5,0,0,0} against {5,7,0,0}
	// the result is -1 at unit 1, whatever the modes of unit 0 are.
	for (int i = 0; i < CRC_MAXTEXTURES; i++)
		CRC_CMP(Cmp(m_TextureID[i], o.m_TextureID[i]));

	for (int i = 0; i < CRC_MAXTEXTURES; i++)
	{
		// The texture IDs are equal here; a unit without a texture has no settings.
		if (m_TextureID[i] == 0 && o.m_TextureID[i] == 0)
			continue;
		CRC_CMP(Cmp(m_TexGenMode[i], o.m_TexGenMode[i]));
		CRC_CMP(Cmp(m_iTexCoordSet[i], o.m_iTexCoordSet[i]));
		CRC_CMP(Cmp(m_TexEnvMode[i], o.m_TexEnvMode[i]));
		// Compared as signed, so a colour with its top bit set, such as 0xFF000000, sorts before
		// 0x00000001.
		CRC_CMP(Cmp(int32(m_TexEnvColor[i].m_Pixel), int32(o.m_TexEnvColor[i].m_Pixel)));
		for (int c = 0; c < 4; c++)
			CRC_CMP(CmpPtr(m_pTexGenParams[i][c], o.m_pTexGenParams[i][c]));
	}

	// Blocks that differ only in their locks do not compare equal, although locks only restrain
	// setters.
	CRC_CMP(Cmp(m_AttribLock, o.m_AttribLock));
	CRC_CMP(Cmp(m_AttribLockFlags, o.m_AttribLockFlags));

	CRC_CMP(CmpSigned8(m_RasterMode, o.m_RasterMode));
	CRC_CMP(CmpSigned8(m_SourceBlend, o.m_SourceBlend));
	CRC_CMP(CmpSigned8(m_DestBlend, o.m_DestBlend));

	CRC_CMP(Cmp(int32(m_Flags), int32(o.m_Flags)));

	CRC_CMP(CmpSigned8(m_ZCompare, o.m_ZCompare));
	CRC_CMP(CmpSigned8(m_AlphaCompare, o.m_AlphaCompare));
	// Unsigned, unlike the two compares above: a reference of 200 sorts after 100.
	CRC_CMP(Cmp(m_AlphaRef, o.m_AlphaRef));

	CRC_CMP(CmpFloat(m_PolygonOffsetScale, o.m_PolygonOffsetScale));
	CRC_CMP(CmpFloat(m_PolygonOffsetUnits, o.m_PolygonOffsetUnits));

	CRC_CMP(Cmp(m_StencilFunction, o.m_StencilFunction));
	CRC_CMP(Cmp(m_StencilRef, o.m_StencilRef));
	CRC_CMP(Cmp(m_StencilFuncMask, o.m_StencilFuncMask));
	CRC_CMP(Cmp(m_StencilWriteMask, o.m_StencilWriteMask));
	for (int i = 0; i < 3; i++)
		CRC_CMP(Cmp(m_lStencilOp[i], o.m_lStencilOp[i]));

	CRC_CMP(Cmp(int32(m_FogColor.m_Pixel), int32(o.m_FogColor.m_Pixel)));
	CRC_CMP(CmpFloat(m_FogStart, o.m_FogStart));
	CRC_CMP(CmpFloat(m_FogEnd, o.m_FogEnd));
	CRC_CMP(CmpFloat(m_FogDensity, o.m_FogDensity));

	// The vertex-program fields are this project's own: they sort after every field
	// above, so blocks without a program keep the order those fields give.
	CRC_CMP(Cmp(m_VPMode, o.m_VPMode));
	CRC_CMP(Cmp(m_nVPConst, o.m_nVPConst));
	CRC_CMP(CmpPtr(m_pVPConst, o.m_pVPConst));
#undef CRC_CMP
	// Zero does not promise identical bytes: settings of units untextured in both blocks were
	// skipped.
	return 0;
}

// ---------------------------------------------------------------------------------
// Extended records
// ---------------------------------------------------------------------------------
namespace
{
void SetInput(CRC_NV10CombinerInput& _Input, uint16 _Usage)
{
	_Input.m_Register = CRC_NV_ZERO;
	_Input.m_Mapping = CRC_NV_UNSIGNED_IDENTITY;
	_Input.m_ComponentUsage = _Usage;
}
} // namespace

void CRC_ExtAttributes_NV10::ClearCombiner(int _iStage)
{
	// The unsigned cast catches negatives with the same test: -1 becomes 4294967295.
	if (uint32(_iStage) >= MAXSTAGES)
		MRTC_ThrowError("CRC_ExtAttributes_NV10::ClearCombiner",
			CStr("Combiner stage %d is outside 0-%d.", _iStage, MAXSTAGES - 1).Str());
	CRC_NV10CombinerStage& Stage = m_lCombiners[_iStage];
	for (int i = 0; i < 4; i++)
	{
		SetInput(Stage.m_lRGBInputs[i], CRC_NV_RGB);
		SetInput(Stage.m_lAlphaInputs[i], CRC_NV_ALPHA);
	}
	SetCombinerOutput(Stage.m_RGBOutput, CRC_NV_DISCARD, CRC_NV_DISCARD, CRC_NV_DISCARD, 0, 0, false, false, false);
	SetCombinerOutput(Stage.m_AlphaOutput, CRC_NV_DISCARD, CRC_NV_DISCARD, CRC_NV_DISCARD, 0, 0, false, false, false);
}

void CRC_ExtAttributes_NV10::SetCombinerOutput(CRC_NV10CombinerOutput& _Output, int _ABOutput, int _CDOutput,
	int _SumOutput, int _Scale, int _Bias, bool _bABDot, bool _bCDDot, bool _bMuxSum)
{
	// Tokens are cut to 16 bits; CRC_NV_DISCARD (0x8530) fits because the fields are unsigned.
	_Output.m_ABOutput = uint16(_ABOutput);
	_Output.m_CDOutput = uint16(_CDOutput);
	_Output.m_SumOutput = uint16(_SumOutput);
	_Output.m_Scale = uint16(_Scale);
	_Output.m_Bias = uint16(_Bias);
	// For example, AB dot and mux sum without CD dot give 1 | 0 | 4 = 5.
	_Output.m_Flags = uint16((_bABDot ? CRC_NV10OUTPUT_ABDOT : 0) | (_bCDDot ? CRC_NV10OUTPUT_CDDOT : 0) |
							 (_bMuxSum ? CRC_NV10OUTPUT_MUXSUM : 0));
}

void CRC_ExtAttributes_NV10::ClearFinalCombiner()
{
	// Stops one short: indices 0-5 are A-F, and index 6 is G, which takes alpha usage.
	for (int i = 0; i < FINALINPUTS - 1; i++)
		SetInput(m_lFinalCombiner[i], CRC_NV_RGB);
	SetInput(m_lFinalCombiner[FINALINPUTS - 1], CRC_NV_ALPHA);
	m_FinalPad = 0;
}

void CRC_ExtAttributes_NV10::Clear()
{
	m_AttribType = CRC_EXTATTRIBUTES_NV10;
	for (int i = 0; i < MAXSTAGES; i++)
	{
		m_lConst0[i] = CPixel32(0xFFFFFFFF);
		m_lConst1[i] = CPixel32(0xFFFFFFFF);
	}
	m_Control = 0x200;
	ClearFinalCombiner();
}

void CRC_ExtAttributes_NV20::ClearTextureShader(int _iStage)
{
	if (uint32(_iStage) >= TEXTURESHADERS)
		MRTC_ThrowError("CRC_ExtAttributes_NV20::ClearTextureShader",
			CStr("Texture-shader stage %d is outside 0-%d.", _iStage, TEXTURESHADERS - 1).Str());
	m_lTextureShaders[_iStage].m_Operation = 0;
	m_lTextureShaders[_iStage].m_PreviousTexture = CRC_NV_TEXTURE0;
	m_lTextureShaders[_iStage].m_Value = 0;
}

void CRC_ExtAttributes_NV20::Clear()
{
	// Must come first, because it writes kind 1, which the next line replaces. Clear is not
	// virtual, so a call through a CRC_ExtAttributes_NV10 pointer runs only that base part.
	CRC_ExtAttributes_NV10::Clear();
	m_AttribType = CRC_EXTATTRIBUTES_NV20;
	m_TextureShaderSwitch = 0;
	m_lPad[0] = m_lPad[1] = m_lPad[2] = 0;
	for (int i = 0; i < 4; i++)
		m_lTrailing[i] = 0;
	m_pTrailingName = nullptr;
}

void CRC_ExtAttributes_NV20::ClearAll()
{
	// The general combiner stages stay untouched even here; ClearCombiner resets them one at a
	// time.
	for (int i = 0; i < TEXTURESHADERS; i++)
		ClearTextureShader(i);
	Clear();
}

void CRC_ExtAttributes_TexEnv::Clear()
{
	m_AttribType = CRC_EXTATTRIBUTES_TEXENV;
	m_pProgramName = nullptr;
	// Unset is -1, which leaves 0 usable as a real parameter value.
	for (int i = 0; i < MAXPARAMS; i++)
		m_lParams[i] = -1;
}
