// The operator classes' descriptions, parameter tables and surface hooks, and the
// texture-matrix operators (offset, scroll, scale, rotation) and texture animation.
#include "XRVBOperators.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MTextureContext.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"
#include "XRSurf.h"

#include <cfloat>
#include <cmath>

// The class list names the reference-counted base as every operator's parent.
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_TextureAnim, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_Offset, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_Scroll, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_Scale, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_Rotate, CReferenceCount);

namespace
{
// The largest finite float and its negative: the open limits of the tables.
const fp32 kMax = FLT_MAX;
const fp32 kMin = -FLT_MAX;

const int kTexCoordComps = XW_LAYEROPCOMP_U | XW_LAYEROPCOMP_V | XW_LAYEROPCOMP_W;

// x rounded to the nearest integer, halves to even.
fp32 RoundEven(fp32 _x)
{
	return fp32(std::nearbyint(double(_x)));
}

// The components u, v, w (0, 1, 2) the mask names, in that order; returns how many.
int TexCoordComponents(int _Mask, int* _piComp)
{
	int n = 0;
	for (int c = 0; c < 3; c++)
		if (_Mask & (XW_LAYEROPCOMP_U << c))
			_piComp[n++] = c;
	return n;
}

void WarnComponents(const char* _pClass, int _Mask)
{
	ConsoleWrite(CStr("\xA7" "cf80WARNING: (%s::OnOperate) Unsupported components: %.4x", _pClass, _Mask));
}

// The registered texture context, or null. The object manager keeps it alive.
CTextureContext* RegisteredTextureContext()
{
	return MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT").Get();
}

// The texture context operators look texture flags up in: the engine's, else the
// registered one.
CTextureContext* TextureContext(CXR_Engine* _pEngine)
{
	if (_pEngine && _pEngine->GetTC())
		return _pEngine->GetTC();
	return RegisteredTextureContext();
}

// _TextureID when the texture context reports it as an existing texture (flag 0x2),
// else 0.
int ExistingTexture(CTextureContext* _pTC, int _TextureID)
{
	return (_pTC && (_pTC->GetTextureFlags(_TextureID) & CTC_TXTIDFLAGS_ALLOCATED)) ? _TextureID : 0;
}

// Offset or scroll position wrapped into a range: floor-like except that an exact
// multiple of the range may give the range itself. A range of 0 does not wrap.
fp32 WrapScroll(fp32 _x, fp32 _r)
{
	if (_r == 0.0f)
		return _x;
	fp32 k = (_x >= 0.0f) ? RoundEven(_x / _r - 0.5f) : RoundEven(_x / _r + 0.5f) - 1.0f;
	return _x - _r * k;
}

const CXR_VBOperatorParamDesc s_lTextureAnimParams[] = {
	{"TextureCount", "TextureCount.", 0.0f, 1.0f, kMax},
	{"AnimationTime", "AnimationTime.", 0.0f, 0.0f, kMax},
};
const CXR_VBOperatorParamDesc s_lOffsetParams[] = {
	{"Offset 1", "Component 1 offset.", 0.0f, kMin, kMax},
	{"Offset 2", "Component 2 offset.", 0.0f, kMin, kMax},
	{"Offset n", "Component n offset.", 0.0f, kMin, kMax},
};
const CXR_VBOperatorParamDesc s_lScrollParams[] = {
	{"Velocity 1", "Component 1 velocity. Units per second.", 0.0f, kMin, kMax},
	{"Velocity 2", "Component 2 velocity. Units per second.", 0.0f, kMin, kMax},
	{"Velocity n", "Component n velocity. Units per second.", 0.0f, kMin, kMax},
	{"Wrap 1", "[Optional] Component 1 wrap range.", 0.0f, 0.0f, 128.0f},
	{"Wrap 2", "[Optional] Component 2 wrap range.", 0.0f, 0.0f, 128.0f},
	{"Wrap n", "[Optional] Component n wrap range.", 0.0f, 0.0f, 128.0f},
};
const CXR_VBOperatorParamDesc s_lScaleParams[] = {
	{"Scale 1", "Component 1 scale.", 1.0f, kMin, kMax},
	{"Scale 2", "Component 2 scale.", 1.0f, kMin, kMax},
	{"Scale n", "Component n scale.", 1.0f, kMin, kMax},
};
const CXR_VBOperatorParamDesc s_lRotateParams[] = {
	{"AngularVelocity", "Angular velocity in revolutions per second.", 1.0f, kMin, kMax},
	{"AngularOffset", "Angular offset in revolutions. (1.0f equals 360 degrees)", 0.0f, kMin, kMax},
	{"Origin 1", "Origin of rotation component 1.", 0.0f, kMin, kMax},
	{"Origin 2", "Origin of rotation component 2.", 0.0f, kMin, kMax},
	{"Origin 3", "Origin of rotation component 3.", 0.0f, kMin, kMax},
	{"Axis component 1", "Rotations axis component 1.", 0.0f, kMin, kMax},
	{"Axis component 2", "Rotations axis component 2.", 0.0f, kMin, kMax},
	{"Axis component 3", "Rotations axis component 3.", 1.0f, kMin, kMax},
};
} // namespace

// -------------------------------------------------------------------------------------
// Shared helpers
// -------------------------------------------------------------------------------------
CRenderContext* XR_VBOperatorRC(const CXR_VBOperatorContext& _Context)
{
	if (!_Context.m_pEngine)
		return nullptr;
	CXR_VBManager* pVBM = _Context.m_pEngine->GetVBM();
	return pVBM ? pVBM->GetRenderContext() : nullptr;
}

bool XR_VBOperatorHasCaps(const CXR_VBOperatorContext& _Context, int _Caps)
{
	CRenderContext* pRC = XR_VBOperatorRC(_Context);
	return pRC && (pRC->Caps_Flags() & _Caps) == _Caps;
}

fp32 XR_VBOperatorParam(const CXW_LayerOperation& _Oper, int _i, fp32 _Default)
{
	return (_i >= 0 && _i < _Oper.m_lParams.Len()) ? _Oper.m_lParams[_i] : _Default;
}

bool CXR_VBOperator_Util::ApplyTextureMatrix(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _Matrix)
{
	const int iMode = 2 + _Context.m_iTexChannel;
	if (!_pVB || iMode < 2 || iMode >= CXR_VB_MATRICES || !_Context.m_pVBM)
		return false;
	CMat4Dfp32* pNew = _Context.m_pVBM->Alloc_M4();
	if (!pNew)
		return false;
	if (_pVB->m_pTransform[iMode])
		_pVB->m_pTransform[iMode]->Multiply(_Matrix, *pNew);
	else
		*pNew = _Matrix;
	_pVB->m_pTransform[iMode] = pNew;
	return true;
}

void CXR_VBOperator_Util::UVW_FlattenTransform()
{
	throw CCException(this, "UVW_FlattenTransform", MRTC_LOCATION, "Not implemented.", 0);
}

// -------------------------------------------------------------------------------------
// Descriptions, tables and hooks of the texture-matrix operators (all accelerated: they
// only set a matrix)
// -------------------------------------------------------------------------------------
#define XR_VBOPERATOR_COMMON(Class, Desc, Table)                                                                   \
	CStr Class::GetDesc() { return CStr(Desc); }                                                                   \
	int Class::GetNumParams() { return int(sizeof(Table) / sizeof(Table[0])); }                                  \
	const CXR_VBOperatorParamDesc* Class::GetParamDesc() { return Table; }                                         \
	bool Class::OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&) { return true; } \
	void Class::OnInitSurface(CXW_Surface*, const CXW_LayerOperation&) {}

XR_VBOPERATOR_COMMON(CXR_VBOperator_TextureAnim, "Texture animation", s_lTextureAnimParams)
XR_VBOPERATOR_COMMON(CXR_VBOperator_Offset, "UVW Coordinate offset.", s_lOffsetParams)
XR_VBOPERATOR_COMMON(CXR_VBOperator_Scroll, "UVW Coordinate Scroll.", s_lScrollParams)
XR_VBOPERATOR_COMMON(CXR_VBOperator_Scale, "UVW Coordinate scaling.", s_lScaleParams)
XR_VBOPERATOR_COMMON(CXR_VBOperator_Rotate, "UVW Coordinate rotation.", s_lRotateParams)

// -------------------------------------------------------------------------------------
// Texture-coordinate operators: record 0 only (the pass chain shares its state)
// -------------------------------------------------------------------------------------
namespace
{
// The components a texture-matrix operator sets, for record 0 of the pass only (the
// chain shares its state); 0 for the other records and, with a warning, for an
// operation that names no texture component.
int TexMatrixComponents(const CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, const char* _pClass,
	int* _piComp)
{
	if (_Context.m_iVB != 0)
		return 0;
	const int nComp = TexCoordComponents(_Oper.m_Components, _piComp);
	if (!nComp)
		WarnComponents(_pClass, _Oper.m_Components);
	return nComp;
}
} // namespace

bool CXR_VBOperator_Offset::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer*,
	CXR_VertexBuffer* _pDst)
{
	int liComp[3];
	const int nComp = TexMatrixComponents(_Context, _Oper, "CXR_VBOperator_Offset", liComp);
	if (!nComp)
		return true;
	CMat4Dfp32 M;
	M.Unit();
	for (int i = 0; i < nComp; i++)
		M.k[3][liComp[i]] = XR_VBOperatorParam(_Oper, i, 0.0f);
	return ApplyTextureMatrix(_Context, _pDst, M);
}

bool CXR_VBOperator_Scale::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer*,
	CXR_VertexBuffer* _pDst)
{
	int liComp[3];
	const int nComp = TexMatrixComponents(_Context, _Oper, "CXR_VBOperator_Scale", liComp);
	if (!nComp)
		return true;
	CMat4Dfp32 M;
	M.Unit();
	for (int i = 0; i < nComp; i++)
		M.k[liComp[i]][liComp[i]] = XR_VBOperatorParam(_Oper, i, 0.0f);
	return ApplyTextureMatrix(_Context, _pDst, M);
}

bool CXR_VBOperator_Scroll::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer*,
	CXR_VertexBuffer* _pDst)
{
	int liComp[3];
	const int nComp = TexMatrixComponents(_Context, _Oper, "CXR_VBOperator_Scroll", liComp);
	if (!nComp)
		return true;
	CMat4Dfp32 M;
	M.Unit();
	for (int i = 0; i < nComp; i++)
	{
		const fp32 Velocity = XR_VBOperatorParam(_Oper, i, 0.0f);
		const fp32 Wrap = XR_VBOperatorParam(_Oper, nComp + i, 64.0f);
		M.k[3][liComp[i]] = WrapScroll(Velocity * _Context.m_AnimTime, Wrap);
	}
	return ApplyTextureMatrix(_Context, _pDst, M);
}

bool CXR_VBOperator_Rotate::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer*,
	CXR_VertexBuffer* _pDst)
{
	if (_Context.m_iVB != 0)
		return true;
	if (!(_Oper.m_Components & kTexCoordComps))
	{
		WarnComponents("CXR_VBOperator_Rotate", _Oper.m_Components);
		return true;
	}
	const fp32 Velocity = XR_VBOperatorParam(_Oper, 0, 1.0f);
	const fp32 Offset = XR_VBOperatorParam(_Oper, 1, 0.0f);
	const CVec3Dfp32 Origin(XR_VBOperatorParam(_Oper, 2, 0.0f), XR_VBOperatorParam(_Oper, 3, 0.0f),
		XR_VBOperatorParam(_Oper, 4, 0.0f));
	CVec3Dfp32 Axis(XR_VBOperatorParam(_Oper, 5, 0.0f), XR_VBOperatorParam(_Oper, 6, 0.0f), XR_VBOperatorParam(_Oper, 7, 1.0f));
	if (Axis.Length() > 0.00001f)
		Axis.Normalize();

	CMat4Dfp32 R;
	R.Unit();
	CAxisRotfp32(Axis, Offset + Velocity * _Context.m_AnimTime).CreateMatrix(R);
	CMat4Dfp32 ToOrigin, FromOrigin, Tmp, M;
	ToOrigin.Unit();
	ToOrigin.k[3][0] = -Origin.x;
	ToOrigin.k[3][1] = -Origin.y;
	ToOrigin.k[3][2] = -Origin.z;
	FromOrigin.Unit();
	FromOrigin.k[3][0] = Origin.x;
	FromOrigin.k[3][1] = Origin.y;
	FromOrigin.k[3][2] = Origin.z;
	ToOrigin.Multiply(R, Tmp);
	Tmp.Multiply(FromOrigin, M);
	return ApplyTextureMatrix(_Context, _pDst, M);
}

// -------------------------------------------------------------------------------------
// Texture animation
// -------------------------------------------------------------------------------------
namespace
{
// The most frames a texture animation counts: frames are textures of consecutive IDs,
// and no texture context has more IDs than this.
constexpr fp32 XR_TEXTUREANIM_MAXFRAMES = 65536.0f;

// "TextureCount" rounded, range-checked before it is converted (the parameter may be
// up to 3.4e38 or NaN); _Min for a count below it.
int TextureAnimCount(const CXW_LayerOperation& _Oper, int _Min)
{
	const fp32 Count = RoundEven(XR_VBOperatorParam(_Oper, 0, 1.0f));
	if (!(Count >= fp32(_Min)))
		return _Min;
	return int(std::min(Count, XR_TEXTUREANIM_MAXFRAMES));
}
} // namespace

bool CXR_VBOperator_TextureAnim::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer*,
	CXR_VertexBuffer* _pDst)
{
	if (_Context.m_iVB != 0)
		return true;
	CRC_Attributes* pA = _pDst ? _pDst->m_pAttrib : nullptr;
	if (!pA)
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_VBOperator_TextureAnim::OnOperate) No attributes."));
		return false;
	}
	const int iUnit = _Context.m_iTexChannel;
	if (iUnit < 0 || iUnit >= CRC_MAXTEXTURES)
		return true;

	const int n = TextureAnimCount(_Oper, 1);
	const fp32 AnimTime = XR_VBOperatorParam(_Oper, 1, 1.0f);
	// A zero or negative animation time shows the first frame instead of dividing by
	// zero.
	int Frame = 0;
	if (AnimTime > 0.0f)
	{
		const fp32 Pos = _Context.m_AnimTime / AnimTime;
		const fp32 k = RoundEven(Pos - 0.5f);
		// NaN when the time is not finite: the indefinite integer, clamped to frame 0.
		const int g = M_TruncToInt(RoundEven((Pos - k) * fp32(n)));
		Frame = std::max(0, std::min(n - 1, g));
	}
	pA->m_TextureID[iUnit] = ExistingTexture(TextureContext(_Context.m_pEngine), pA->m_TextureID[iUnit] + Frame);
	return true;
}

int CXR_VBOperator_TextureAnim::GetNumTextures(CXR_VBOperatorContext*, const CXW_SurfaceLayer&, const CXW_LayerOperation& _Oper)
{
	return TextureAnimCount(_Oper, 1);
}

int CXR_VBOperator_TextureAnim::GetTexture(CXR_VBOperatorContext*, const CXW_SurfaceLayer& _Layer,
	const CXW_LayerOperation& _Oper, int _iTexture)
{
	const int m = std::max(0, TextureAnimCount(_Oper, 0) - 1);
	return ExistingTexture(RegisteredTextureContext(), _Layer.m_TextureID + std::max(0, std::min(m, _iTexture)));
}
