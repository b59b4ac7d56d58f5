// The render-state block CRC_Attributes: every draw is made with exactly one block in
// force. The render context keeps a stack of them, every queued vertex-buffer record
// points to one, and the vertex-buffer manager sorts its records with Compare so that
// draws with equal state follow each other.
//
// The block is plain data. Its setters write the fields directly and check no lock;
// the render context's setters of the same names honour the locks and track what
// changed. Pointers in the block (lights, generation parameters, extended record) are
// not owned and must outlive the draws that use the block.
//
// A block may point to an extended record (CRC_ExtAttributes) with a device-specific
// pixel-pipeline set-up: register combiners, texture shaders or the name of a back-end
// program. The core copies and compares that pointer but never reads the record.
#ifndef MRC_ATTRIBUTES_H
#define MRC_ATTRIBUTES_H

#include "Mrtc.h"
#include "MMath.h"

class CRC_Light;

// Number of texture units a block describes.
enum
{
	CRC_MAXTEXTURES = 4,
};

// Enable bits of CRC_Attributes::m_Flags. Bits without a name go to the back end as
// they are; 0x10 and 0x200 are set in the default block.
enum
{
	CRC_FLAGS_ZCOMPARE = 0x2,
	CRC_FLAGS_ZWRITE = 0x4,
	CRC_FLAGS_BLEND = 0x8,
	CRC_FLAGS_FOG = 0x40,
	CRC_FLAGS_ALPHAWRITE = 0x400,
	CRC_FLAGS_CULL = 0x800,
	CRC_FLAGS_CULLINVERT = 0x1000,
	CRC_FLAGS_COLORWRITE = 0x8000,
	CRC_FLAGS_POLYGONOFFSET = 0x40000,

	CRC_FLAGS_DEFAULT = 0x8616,
};

// Change categories: the bits of the lock mask, and of the render context's dirty mask.
enum
{
	CRC_ATTRCHG_FLAGS = 0x1,
	CRC_ATTRCHG_RASTERMODE = 0x2,
	CRC_ATTRCHG_BLEND = 0x4,
	CRC_ATTRCHG_ZCOMPARE = 0x8,
	CRC_ATTRCHG_TEXTURES = 0x10,
	CRC_ATTRCHG_TEXENVMODE = 0x20,
	CRC_ATTRCHG_TEXENVCOLOR = 0x40,
	CRC_ATTRCHG_ALPHACOMPARE = 0x80,
	CRC_ATTRCHG_FOG = 0x100,
	CRC_ATTRCHG_POLYGONOFFSET = 0x200,
	CRC_ATTRCHG_STENCIL = 0x400,
	CRC_ATTRCHG_TEXGEN = 0x800,
	CRC_ATTRCHG_MATRIXPALETTE = 0x1000, // dirty mask only
	CRC_ATTRCHG_TEXTUREMATRIX = 0x2000, // dirty mask only
	CRC_ATTRCHG_LIGHTS = 0x10000,
};

// Raster (blend) modes, numbered as the surface scripts name them.
enum
{
	CRC_RASTERMODE_NONE = 0,        // "replace": the blend factors decide
	CRC_RASTERMODE_ALPHABLEND = 1,  // "alphablend"
	CRC_RASTERMODE_LIGHTMAPBLEND = 2,
	CRC_RASTERMODE_MULTIPLY = 3,    // "mul"
	CRC_RASTERMODE_ADD = 4,
	CRC_RASTERMODE_ALPHAADD = 5,
	CRC_RASTERMODE_ALPHAMULTIPLY = 6,
	CRC_RASTERMODE_MULTIPLY2 = 7,   // "mul2"
	CRC_RASTERMODE_MULADD = 8,
	CRC_RASTERMODE_ONE_ALPHA = 9,
	CRC_RASTERMODE_ONE_INVALPHA = 10,
	CRC_RASTERMODE_DESTALPHABLEND = 11,
	CRC_RASTERMODE_DESTADD = 12,
};

// Depth and alpha compare functions.
enum
{
	CRC_COMPARE_NEVER = 1,
	CRC_COMPARE_LESS = 2,
	CRC_COMPARE_EQUAL = 3,
	CRC_COMPARE_LESSEQUAL = 4,
	CRC_COMPARE_GREATER = 5,
	CRC_COMPARE_NOTEQUAL = 6,
	CRC_COMPARE_GREATEREQUAL = 7,
	CRC_COMPARE_ALWAYS = 8,
};

// ---------------------------------------------------------------------------------
// Extended attribute records. The values are OpenGL tokens of the NVIDIA
// register-combiner and texture-shader extensions: the engine fills them, only a
// back end reads them.
// ---------------------------------------------------------------------------------
enum
{
	CRC_EXTATTRIBUTES_NV10 = 1,   // register combiners
	CRC_EXTATTRIBUTES_NV20 = 2,   // register combiners and texture shaders
	CRC_EXTATTRIBUTES_TEXENV = 3, // a named back-end program
};

// The tokens the Clear forms write.
enum
{
	CRC_NV_ZERO = 0x0000,             // zero register, and "none"
	CRC_NV_DISCARD = 0x8530,          // output discarded
	CRC_NV_UNSIGNED_IDENTITY = 0x8536,
	CRC_NV_ALPHA = 0x1906,            // alpha component usage
	CRC_NV_RGB = 0x1907,              // RGB component usage
	CRC_NV_TEXTURE0 = 0x84C0,         // texture unit 0
};

// The further tokens the engine's combiner set-ups write (register-combiner and
// texture-shader extensions, and the core tokens they reuse).
enum
{
	CRC_NV_TEXTURE1 = 0x84C1,
	CRC_NV_TEXTURE2 = 0x84C2,
	CRC_NV_TEXTURE3 = 0x84C3,
	CRC_NV_FOG = 0x0B60,              // fog factor (alpha usage) and fog colour (RGB)
	CRC_NV_BLUE = 0x1905,             // blue component usage
	CRC_NV_CONSTANT_COLOR0 = 0x852A,
	CRC_NV_CONSTANT_COLOR1 = 0x852B,
	CRC_NV_PRIMARY_COLOR = 0x852C,
	CRC_NV_SPARE0 = 0x852E,
	CRC_NV_SPARE1 = 0x852F,
	CRC_NV_UNSIGNED_INVERT = 0x8537,  // 1 - x
	CRC_NV_EXPAND_NORMAL = 0x8538,    // 2x - 1
	CRC_NV_HALF_BIAS_NORMAL = 0x853A, // x - 0.5
	CRC_NV_SCALE_BY_TWO = 0x853E,
	CRC_NV_TEXTURE_2D = 0x0DE1,       // texture-shader operations
	CRC_NV_PASS_THROUGH = 0x86E6,
	CRC_NV_DOT_PRODUCT = 0x86EC,
	CRC_NV_DOT_PRODUCT_TEXTURE_2D = 0x86EE,
	CRC_NV_DOT_PRODUCT_REFLECT_CUBE_MAP = 0x86F2,
	CRC_NV_EXPAND_NEGATE = 0x8539,                 // 1 - 2x
	CRC_NV_DOT_PRODUCT_TEXTURE_CUBE_MAP = 0x86F0,  // a cube-map lookup along three dot products
};

class CRC_ExtAttributes
{
public:
	uint32 m_AttribType; // CRC_EXTATTRIBUTES_*

	// Assigning as the base copies the kind word only.
	CRC_ExtAttributes& operator=(const CRC_ExtAttributes& _Other)
	{
		m_AttribType = _Other.m_AttribType;
		return *this;
	}
};

// One combiner input: register, mapping and component usage tokens.
class CRC_NV10CombinerInput
{
public:
	uint16 m_Register;
	uint16 m_Mapping;
	uint16 m_ComponentUsage;
};

// Flag bits of a combiner output.
enum
{
	CRC_NV10OUTPUT_ABDOT = 0x1,
	CRC_NV10OUTPUT_CDDOT = 0x2,
	CRC_NV10OUTPUT_MUXSUM = 0x4,
};

class CRC_NV10CombinerOutput
{
public:
	uint16 m_ABOutput;
	uint16 m_CDOutput;
	uint16 m_SumOutput;
	uint16 m_Scale;
	uint16 m_Bias;
	uint16 m_Flags; // CRC_NV10OUTPUT_*
};

// One general combiner stage: RGB inputs A-D, alpha inputs A-D, then the two outputs.
class CRC_NV10CombinerStage
{
public:
	CRC_NV10CombinerInput m_lRGBInputs[4];
	CRC_NV10CombinerInput m_lAlphaInputs[4];
	CRC_NV10CombinerOutput m_RGBOutput;
	CRC_NV10CombinerOutput m_AlphaOutput;
};

class CRC_ExtAttributes_NV10 : public CRC_ExtAttributes
{
public:
	enum
	{
		MAXSTAGES = 8,
		FINALINPUTS = 7,
	};

	CRC_NV10CombinerStage m_lCombiners[MAXSTAGES];
	CRC_NV10CombinerInput m_lFinalCombiner[FINALINPUTS]; // inputs A to G
	uint16 m_FinalPad;
	CPixel32 m_lConst0[MAXSTAGES];
	CPixel32 m_lConst1[MAXSTAGES];
	// Low byte: general stages in use; bits 8, 9, 10: switches of the back end.
	uint32 m_Control;

	// Stage _iStage (0-7) reads the zero register through the unsigned identity (RGB
	// usage for the RGB inputs, alpha usage for the alpha inputs); both outputs discard
	// with scale, bias and flags 0. A stage outside 0-7 raises CCException.
	void ClearCombiner(int _iStage);
	// Writes one output of a stage; each boolean becomes its bit of the flag word.
	static void SetCombinerOutput(CRC_NV10CombinerOutput& _Output, int _ABOutput, int _CDOutput, int _SumOutput,
		int _Scale, int _Bias, bool _bABDot, bool _bCDDot, bool _bMuxSum);
	// Final inputs A-F read zero with RGB usage, G with alpha usage.
	void ClearFinalCombiner();
	// Kind 1, all sixteen constant colours 0xFFFFFFFF, control word 0x200 (no stage in
	// use, switch 9 on) and the final combiner cleared. The general stages are left as
	// they are: a user clears the stages it uses and sets the count in the control word.
	void Clear();
	void SetControlWord(uint32 _Control) { m_Control = _Control; }
};

// A texture-shader stage.
class CRC_NV20TextureShader
{
public:
	uint16 m_Operation;
	uint16 m_PreviousTexture;
	uint32 m_Value;
};

class CRC_ExtAttributes_NV20 : public CRC_ExtAttributes_NV10
{
public:
	enum
	{
		TEXTURESHADERS = 4,
	};

	CRC_NV20TextureShader m_lTextureShaders[TEXTURESHADERS];
	uint8 m_TextureShaderSwitch;
	uint8 m_lPad[3];
	uint32 m_lTrailing[4]; // passed through to the back end
	// A name for the back end in place of the first trailing word, which cannot hold a
	// pointer on 64-bit builds; null = none.
	const char* m_pTrailingName;

	// Operation 0, previous texture unit 0, value 0. A stage outside 0-3 raises
	// CCException.
	void ClearTextureShader(int _iStage);
	// The register-combiner Clear, then kind 2, switch 0, the trailing words 0 and no
	// trailing name; the
	// texture-shader stages are left as they are.
	void Clear();
	// Every texture-shader stage cleared, then Clear.
	void ClearAll();
};

class CRC_ExtAttributes_TexEnv : public CRC_ExtAttributes
{
public:
	enum
	{
		MAXPARAMS = 8,
	};

	const char* m_pProgramName; // not owned, e.g. "RMBM2D"; null = none
	int32 m_lParams[MAXPARAMS]; // -1 = unset

	// Kind 3, no program, every parameter -1.
	void Clear();
};

// ---------------------------------------------------------------------------------
// CRC_Attributes
// ---------------------------------------------------------------------------------
class CRC_Attributes : public CObj
{
public:
	uint32 m_AttribLock;       // change categories the render context's setters leave alone
	uint32 m_AttribLockFlags;  // flag bits its Enable, Disable and Switch leave alone
	uint32 m_Flags;            // CRC_FLAGS_*
	uint8 m_RasterMode;        // CRC_RASTERMODE_*
	uint8 m_SourceBlend;       // used when the raster mode is 0
	uint8 m_DestBlend;
	uint8 m_ZCompare;          // CRC_COMPARE_*
	uint8 m_AlphaCompare;      // CRC_COMPARE_*
	uint8 m_AlphaRef;          // 0-255
	uint8 m_StencilFunction;
	uint8 m_StencilRef;
	uint8 m_StencilFuncMask;
	uint8 m_StencilWriteMask;
	uint8 m_lStencilOp[3];     // in Attrib_StencilOp argument order
	CPixel32 m_FogColor;
	fp32 m_FogStart;
	fp32 m_FogEnd;
	fp32 m_FogDensity;
	fp32 m_PolygonOffsetScale; // slope factor
	fp32 m_PolygonOffsetUnits;
	const CRC_Light* m_pLights; // not owned
	int32 m_nLights;
	int32 m_TextureID[CRC_MAXTEXTURES];     // 0 = untextured
	uint8 m_iTexCoordSet[CRC_MAXTEXTURES];  // the coordinate array each unit reads
	uint8 m_TexEnvMode[CRC_MAXTEXTURES];
	CPixel32 m_TexEnvColor[CRC_MAXTEXTURES];
	// Per unit four 4-bit fields: U bits 0-3, V 4-7, W 8-11, Q 12-15.
	uint16 m_TexGenMode[CRC_MAXTEXTURES];
	// Per unit the parameter arrays of U, V, W and Q; not owned.
	fp32* m_pTexGenParams[CRC_MAXTEXTURES][4];
	CRC_ExtAttributes* m_pExtAttrib; // null = none; not owned
	// Constants for a back end's vertex program: m_nVPConst 4-vectors (not owned), and
	// the program mode word (bits 0-1 select the program, 0 = fixed function).
	const CVec4Dfp32* m_pVPConst;
	uint16 m_nVPConst;
	uint16 m_VPMode;

	// Every field zero. Copies copy every field.
	CRC_Attributes() { Clear(); }

	// Every field zero.
	void Clear();
	// Every field zero, then flags CRC_FLAGS_DEFAULT, source blend 2, destination blend
	// 1, Z compare "lessequal", alpha compare "always", alpha reference 128, fog end
	// 2048 and fog density 1.
	void SetDefault();
	// Blending off with the default factors (source 2, destination 1).
	void ClearRasterModeSettings()
	{
		m_Flags &= ~uint32(CRC_FLAGS_BLEND);
		m_SourceBlend = 2;
		m_DestBlend = 1;
	}

	void Attrib_Lock(int _Mask) { m_AttribLock = uint32(_Mask); }
	void Attrib_LockFlags(int _Mask) { m_AttribLockFlags = uint32(_Mask); }
	void Attrib_Enable(int _Flags) { m_Flags |= uint32(_Flags); }
	void Attrib_Disable(int _Flags) { m_Flags &= ~uint32(_Flags); }
	void Attrib_Switch(int _Flags) { m_Flags ^= uint32(_Flags); }
	// These keep the low byte of the value.
	void Attrib_ZCompare(int _Compare) { m_ZCompare = uint8(_Compare); }
	void Attrib_RasterMode(int _Mode) { m_RasterMode = uint8(_Mode); }
	void Attrib_SourceBlend(int _Blend) { m_SourceBlend = uint8(_Blend); }
	void Attrib_DestBlend(int _Blend) { m_DestBlend = uint8(_Blend); }
	void Attrib_StencilWriteMask(int _Mask) { m_StencilWriteMask = uint8(_Mask); }
	void Attrib_AlphaCompare(int _Compare, int _AlphaRef)
	{
		m_AlphaCompare = uint8(_Compare);
		m_AlphaRef = uint8(_AlphaRef);
	}
	void Attrib_StencilFunction(int _Function, int _Ref, int _FuncMask)
	{
		m_StencilFunction = uint8(_Function);
		m_StencilRef = uint8(_Ref);
		m_StencilFuncMask = uint8(_FuncMask);
	}
	void Attrib_StencilOp(int _Op1, int _Op2, int _Op3)
	{
		m_lStencilOp[0] = uint8(_Op1);
		m_lStencilOp[1] = uint8(_Op2);
		m_lStencilOp[2] = uint8(_Op3);
	}
	void Attrib_FogColor(CPixel32 _Color) { m_FogColor = _Color; }
	void Attrib_FogStart(fp32 _Start) { m_FogStart = _Start; }
	void Attrib_FogEnd(fp32 _End) { m_FogEnd = _End; }
	void Attrib_FogDensity(fp32 _Density) { m_FogDensity = _Density; }
	// Stores both and enables CRC_FLAGS_POLYGONOFFSET.
	void Attrib_PolygonOffset(fp32 _Scale, fp32 _Units)
	{
		m_PolygonOffsetScale = _Scale;
		m_PolygonOffsetUnits = _Units;
		m_Flags |= CRC_FLAGS_POLYGONOFFSET;
	}
	void Attrib_Lights(const CRC_Light* _pLights, int _nLights)
	{
		m_pLights = _pLights;
		m_nLights = _nLights;
	}

	// The per-unit setters take a texture unit 0-3; any other unit raises CCException
	// (nothing is written), since the block has room for four units only.
	void Attrib_TextureID(int _iTxt, int _TextureID)
	{
		CheckUnit(_iTxt, "Attrib_TextureID");
		m_TextureID[_iTxt] = _TextureID;
	}
	void Attrib_TexCoordSet(int _iTxt, int _iSet)
	{
		CheckUnit(_iTxt, "Attrib_TexCoordSet");
		m_iTexCoordSet[_iTxt] = uint8(_iSet);
	}
	void Attrib_TexEnvMode(int _iTxt, int _Mode)
	{
		CheckUnit(_iTxt, "Attrib_TexEnvMode");
		m_TexEnvMode[_iTxt] = uint8(_Mode);
	}
	void Attrib_TexEnvColor(int _iTxt, CPixel32 _Color)
	{
		CheckUnit(_iTxt, "Attrib_TexEnvColor");
		m_TexEnvColor[_iTxt] = _Color;
	}
	// The whole mode word and the four parameter pointers (any may be null).
	void Attrib_TexGen(int _iTxt, int _Mode, fp32* _pU, fp32* _pV, fp32* _pW, fp32* _pQ)
	{
		CheckUnit(_iTxt, "Attrib_TexGen");
		m_TexGenMode[_iTxt] = uint16(_Mode);
		m_pTexGenParams[_iTxt][0] = _pU;
		m_pTexGenParams[_iTxt][1] = _pV;
		m_pTexGenParams[_iTxt][2] = _pW;
		m_pTexGenParams[_iTxt][3] = _pQ;
	}
	// Only that coordinate's 4-bit field of the mode word (the low four bits of _Mode)
	// and that coordinate's pointer.
	void Attrib_TexGenU(int _iTxt, int _Mode, fp32* _pParams) { SetTexGenComp(_iTxt, 0, _Mode, _pParams, "Attrib_TexGenU"); }
	void Attrib_TexGenV(int _iTxt, int _Mode, fp32* _pParams) { SetTexGenComp(_iTxt, 1, _Mode, _pParams, "Attrib_TexGenV"); }
	void Attrib_TexGenW(int _iTxt, int _Mode, fp32* _pParams) { SetTexGenComp(_iTxt, 2, _Mode, _pParams, "Attrib_TexGenW"); }
	void Attrib_TexGenQ(int _iTxt, int _Mode, fp32* _pParams) { SetTexGenComp(_iTxt, 3, _Mode, _pParams, "Attrib_TexGenQ"); }

	// The sort order of blocks: -1, 0 or +1 as this block sorts before, with or after
	// _Other. The extended-record address comes first, then the lights, the texture
	// IDs, the settings of each unit textured in either block (units untextured in
	// both do not count), the locks, blending, flags, compares, polygon offset,
	// stencil and fog. Floats that are neither greater nor smaller (a NaN) count as
	// equal.
	int Compare(const CRC_Attributes& _Other) const;

private:
	void CheckUnit(int _iTxt, const char* _pFunction) const
	{
		if (uint32(_iTxt) >= CRC_MAXTEXTURES)
			ThrowInvalidUnit(_iTxt, _pFunction);
	}
	[[noreturn]] void ThrowInvalidUnit(int _iTxt, const char* _pFunction) const;
	void SetTexGenComp(int _iTxt, int _iComp, int _Mode, fp32* _pParams, const char* _pFunction)
	{
		CheckUnit(_iTxt, _pFunction);
		const int Shift = _iComp * 4;
		m_TexGenMode[_iTxt] = uint16((m_TexGenMode[_iTxt] & ~(0xF << Shift)) | ((_Mode & 0xF) << Shift));
		m_pTexGenParams[_iTxt][_iComp] = _pParams;
	}
};

#endif
