// The environment-coordinate operators and the operators that rewrite per-vertex
// data (wave, view-normal colour, lava alpha). They touch only the vertices the
// primitives use and take new arrays from the frame's vertex-buffer manager.
#include "XRVBOperators.h"

#include "Misc/MConsole_Write.h"
#include "MMisc.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "XREngine.h"
#include "XREnvTexCoords.h"
#include "XRSurf.h"
#include "XRUtil.h"

#include <cfloat>
#include <cmath>
#include <new>

MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_GenReflection, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_GenEnv, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_GenEnv2, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_Wave, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_Particles, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_Debug_Normals, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_NV20_Transform, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_Debug_Tangents, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_GenColorViewN, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_GenAlphaLava, CReferenceCount);

namespace
{
const fp32 kMax = FLT_MAX;
// The lower bound is -FLT_MAX because FLT_MIN is the smallest positive normal number, not the most
// negative one.
const fp32 kMin = -FLT_MAX;

// The row order is the index that OnOperate passes to XR_VBOperatorParam: 0 amplitude, 1
// frequency, 2 to 4 the periods. Moving a row here means changing those indices as well. The other
// tables below work the same way.
const CXR_VBOperatorParamDesc s_lWaveParams[] = {
	{"Amplitude", "Amplitude in units.", 32.0f, kMin, kMax},
	{"Frequency", "Oscillations per second.", 1.0f, kMin, kMax},
	{"PeriodX", "Distance in units between wave tops projected on the X-Axis.", 256.0f, kMin, kMax},
	{"PeriodY", "Distance in units between wave tops projected on the Y-Axis.", 256.0f, kMin, kMax},
	{"PeriodZ", "Distance in units between wave tops projected on the Z-Axis.", 256.0f, kMin, kMax},
};
const CXR_VBOperatorParamDesc s_lGenColorViewNParams[] = {
	{"Scale", "Scale in the expression Color.[r][g][b][a] = 255.0f * (Abs(N.z) * Scale + Offset)", 1.0f, 0.0f, kMax},
	{"Offset", "Offset in the expression Color.[r][g][b][a] = 255.0f * (Abs(N.z) * Scale + Offset)", 0.0f, 0.0f, kMax},
};
const CXR_VBOperatorParamDesc s_lGenAlphaLavaParams[] = {
	{"ProjScale", "Scale before DotProd(vertex delta, normal) is converted to alpha.", 1.0f, 0.0f, kMax},
	{"ProjOffset", "Offset projection before it is converted to alpha.", 1.0f, 0.0f, kMax},
};

const CXR_VBOperatorParamDesc s_lParticlesParams[] = {
	{"Size", "Particle size in units.", 16.0f, 0.0f, kMax},
};

const CXR_VBOperatorParamDesc s_lDebugNormalsParams[] = {
	{"Length", "Normal length.", 8.0f, kMin, kMax},
};
const CXR_VBOperatorParamDesc s_lDebugTangentsParams[] = {
	{"Length", "Tangents length.", 8.0f, kMin, kMax},
};

void Warn(const char* _pClass, const char* _pWhat)
{
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows
	// it, and c, f, 8 and 0 are all hex digits.
	ConsoleWrite(CStr("\xA7" "cf80WARNING: (%s::OnOperate) %s", _pClass, _pWhat));
}

// round(255 x clamp(x, 0, 1)), halves to even.
uint32 UnitToByte(fp32 _x)
{
	// The clamp comes before the conversion because turning a negative or too large float into an
	// unsigned integer is undefined.
	const fp32 c = std::max(0.0f, std::min(1.0f, _x));
	// With the default rounding mode, 0.5 gives 127.5 and so 128, the even neighbour.
	return uint32(std::nearbyint(double(255.0f * c)));
}

// The used vertices of _pSrc: builds the list when the primitives use only some of the
// vertices. *_ppiV is null when every vertex 0 to *_pnV - 1 is used. False when the
// list cannot be built.
bool UsedVertices(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pSrc, const uint16** _ppiV, int* _pnV)
{
	// The list is built on the source record, so its indices follow the source's vertex numbering.
	// Callers that use them on the pass's arrays must compare the two vertex counts first, as
	// UsedCovered does.
	if (!_pSrc->BuildVertexUsage(_Context.m_pVBM))
		return false;
	if (_pSrc->m_piVertexUsage)
	{
		*_ppiV = _pSrc->m_piVertexUsage;
		*_pnV = _pSrc->m_nVertexUsage;
	}
	else
	{
		*_ppiV = nullptr;
		*_pnV = _pSrc->m_nV;
	}
	return true;
}


// The used vertices of the source; false without a list, or when the pass's arrays
// (read at the source's indices) do not cover the source's vertices.
bool UsedCovered(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst,
	const uint16*& _piV, int& _nV)
{
	// With 100 source vertices and 80 in the pass, a listed index of 90 would read past the pass's
	// arrays, so the answer is false even if the list itself was built.
	return UsedVertices(_Context, _pSrc, &_piV, &_nV) && _pDst->m_nV >= _pSrc->m_nV;
}

// The first steps of generating coordinates into the pass's free set: the set, the used
// vertices and a 2-D array for the source's vertices. False (with a warning naming
// _pClass when there is no free set) when the coordinates cannot be made.
bool BeginCoordinates(CXR_VBOperatorContext& _Context, const char* _pClass, CXR_VertexBuffer* _pSrc,
	CXR_VertexBuffer* _pDst, int& _iSet, const uint16*& _piV, int& _nV, CVec2Dfp32*& _pTV)
{
	// The set number later indexes m_pTV and m_nTVComp, which hold sets 0 to 3, so it is checked
	// before anything is allocated.
	_iSet = _Context.m_iFreeTexCoordSet;
	if (_iSet < 0 || _iSet > 3)
	{
		Warn(_pClass, "No free texture-coordinate set.");
		return false;
	}
	if (!UsedCovered(_Context, _pSrc, _pDst, _piV, _nV))
		return false;
	// Sized by the source's full vertex count and not by the used count, because results are
	// stored at the vertex's own index: a used list of 2 and 90 needs 91 entries. Entries of
	// unused vertices are not filled in.
	_pTV = _Context.m_pVBM->Alloc_V2(_pSrc->m_nV);
	// A null array counts as a failure only if there are vertices to write; an empty source
	// passes.
	return _pTV || !_pSrc->m_nV;
}

// The used vertices and a colour array for the source's vertices; false when there is
// no used-vertex list or no room.
bool BeginColours(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst,
	const uint16*& _piV, int& _nV, CPixel32*& _pCol)
{
	if (!UsedCovered(_Context, _pSrc, _pDst, _piV, _nV))
		return false;
	// The colours live in an int32 array, which relies on CPixel32 having the size of an int32. As
	// with coordinates, the array covers all the source's vertices and is indexed by vertex.
	_pCol = reinterpret_cast<CPixel32*>(_Context.m_pVBM->Alloc_Int32(_pSrc->m_nV));
	return _pCol || !_pSrc->m_nV;
}

// The generated coordinates become set _iSet of the pass, read by the layer's unit.
void EndCoordinates(CXR_VertexBuffer* _pDst, int _iUnit, int _iSet, CVec2Dfp32* _pTV)
{
	_pDst->m_pTV[_iSet] = reinterpret_cast<fp32*>(_pTV);
	_pDst->m_nTVComp[_iSet] = 2;
	// Storing the set does not depend on the unit: without attributes, or with a unit out of
	// range, the coordinates are still in the record but no unit is pointed at them.
	if (_pDst->m_pAttrib && _iUnit >= 0 && _iUnit < CRC_MAXTEXTURES)
		_pDst->m_pAttrib->Attrib_TexCoordSet(_iUnit, _iSet);
}
} // namespace

// -------------------------------------------------------------------------------------
// Descriptions, tables and hooks
// -------------------------------------------------------------------------------------
CStr CXR_VBOperator_GenReflection::GetDesc()
{
	return CStr("Environment-mapping generation for cube maps using view-space pos/normal.");
}
int CXR_VBOperator_GenReflection::GetNumParams() { return 0; }
const CXR_VBOperatorParamDesc* CXR_VBOperator_GenReflection::GetParamDesc() { return nullptr; }
bool CXR_VBOperator_GenReflection::OnTestHWAccelerated(CXR_VBOperatorContext& _Context, CXR_VertexBuffer*, const CXW_LayerOperation&)
{
	// OnOperate tests this same bit before it sets up the generation, so the two tests must change
	// together.
	return XR_VBOperatorHasCaps(_Context, 0x20);
}
void CXR_VBOperator_GenReflection::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&)
{
	_pSurf->m_Flags |= XW_SURFFLAGS_NEEDNORMALS;
	_pSurf->m_Requirements |= XW_SURFREQ_CUBEMAP;
}

CStr CXR_VBOperator_GenEnv::GetDesc()
{
	return CStr("Simple and fast environment-mapping generation using view-space normals.");
}
int CXR_VBOperator_GenEnv::GetNumParams() { return 0; }
const CXR_VBOperatorParamDesc* CXR_VBOperator_GenEnv::GetParamDesc() { return nullptr; }
bool CXR_VBOperator_GenEnv::OnTestHWAccelerated(CXR_VBOperatorContext& _Context, CXR_VertexBuffer*, const CXW_LayerOperation&)
{
	// This must match the first branch of OnOperate, which with this capability leaves the
	// vertices alone and only sets a generation mode.
	return XR_VBOperatorHasCaps(_Context, CRC_CAPS_FLAGS_TEXGENENV);
}
void CXR_VBOperator_GenEnv::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&)
{
	_pSurf->m_Flags |= XW_SURFFLAGS_NEEDNORMALS;
}

// Table has to be a real array, since the parameter count is its size divided by that of one row;
// a pointer would give a wrong count. A row added to a table is then counted without further
// changes. The surface hook asks for normals only, so an operator with other needs writes its
// functions out by hand.
#define XR_VBOPERATOR_SOFTWARE(Class, Desc, Table)                                                                  \
	CStr Class::GetDesc() { return CStr(Desc); }                                                                    \
	int Class::GetNumParams() { return int(sizeof(Table) / sizeof(Table[0])); }                                   \
	const CXR_VBOperatorParamDesc* Class::GetParamDesc() { return Table; }                                          \
	bool Class::OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&) { return false; } \
	void Class::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&) { _pSurf->m_Flags |= XW_SURFFLAGS_NEEDNORMALS; }

CStr CXR_VBOperator_GenEnv2::GetDesc()
{
	return CStr("Environment-mapping suitable for world geometry.");
}
int CXR_VBOperator_GenEnv2::GetNumParams() { return 0; }
const CXR_VBOperatorParamDesc* CXR_VBOperator_GenEnv2::GetParamDesc() { return nullptr; }
bool CXR_VBOperator_GenEnv2::OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&)
{
	return false;
}
void CXR_VBOperator_GenEnv2::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&)
{
	_pSurf->m_Flags |= XW_SURFFLAGS_NEEDNORMALS;
}

CStr CXR_VBOperator_Particles::GetDesc()
{
	return CStr("Convert mesh to particles.");
}
int CXR_VBOperator_Particles::GetNumParams() { return 1; }
const CXR_VBOperatorParamDesc* CXR_VBOperator_Particles::GetParamDesc() { return s_lParticlesParams; }
bool CXR_VBOperator_Particles::OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&)
{
	return false;
}
// Nothing is requested from the surface: OnOperate reads only positions and the pass's constant
// colour.
void CXR_VBOperator_Particles::OnInitSurface(CXW_Surface*, const CXW_LayerOperation&)
{
}

XR_VBOPERATOR_SOFTWARE(CXR_VBOperator_Debug_Normals, "Draw normals.", s_lDebugNormalsParams)
CStr CXR_VBOperator_Debug_Tangents::GetDesc() { return CStr("Draw tangents."); }
int CXR_VBOperator_Debug_Tangents::GetNumParams() { return 1; }
const CXR_VBOperatorParamDesc* CXR_VBOperator_Debug_Tangents::GetParamDesc() { return s_lDebugTangentsParams; }
bool CXR_VBOperator_Debug_Tangents::OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&)
{
	return false;
}
void CXR_VBOperator_Debug_Tangents::OnInitSurface(CXW_Surface* _pSurf, const CXW_LayerOperation&)
{
	// Tangents are needed besides the normals, which the shared macro does not ask for. OnOperate
	// looks for them in coordinate sets 2 and 3.
	_pSurf->m_Flags |= XW_SURFFLAGS_NEEDNORMALS | XW_SURFFLAGS_NEEDTANGENTS;
}

XR_VBOPERATOR_SOFTWARE(CXR_VBOperator_Wave, "Sine-wave vertex pertubation with normal.", s_lWaveParams)
XR_VBOPERATOR_SOFTWARE(CXR_VBOperator_GenColorViewN, "View normal color-component generator.", s_lGenColorViewNParams)
XR_VBOPERATOR_SOFTWARE(CXR_VBOperator_GenAlphaLava, "Lava vertex alpha-component generator.", s_lGenAlphaLavaParams)

// -------------------------------------------------------------------------------------
// Environment coordinates
// -------------------------------------------------------------------------------------
bool CXR_VBOperator_GenReflection::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation&, CXR_VertexBuffer*,
	CXR_VertexBuffer* _pDst)
{
	if (!XR_VBOperatorHasCaps(_Context, 0x20))
	{
		// The pass is left as it was and the answer is still true, so this case is reported but is
		// not treated as a failure.
		Warn("CXR_VBOperator_GenReflection", "Software fallback not implemented.");
		return true;
	}
	CRC_Attributes* pA = _pDst->m_pAttrib;
	const int iUnit = _Context.m_iTexChannel;
	if (!pA || iUnit < 0 || iUnit >= CRC_MAXTEXTURES)
		return true;
	pA->Attrib_TexGen(iUnit, 5, nullptr, nullptr, nullptr, nullptr);
	if (!_Context.m_pWorld2View)
	{
		ConsoleWrite(CStr("(CXR_VBOperator_GenReflection::OnOperate) WARNING: No world-2-view transform available."));
		return true;
	}
	CMat4Dfp32* pM = _Context.m_pVBM->Alloc_M4();
	// The matrices of the texture units start at slot 2 of m_pTransform, after the model transform
	// in slot 0: unit 0 uses slot 2 and unit 3 uses slot 5. The slot is checked before it is
	// written.
	if (!pM || iUnit + 2 >= CXR_VB_MATRICES)
		return false;
	// The inverse of world-to-view turns view-space vectors into world space. Its translation row
	// is then cleared because a reflection vector is a direction and must not shift with the
	// camera's position.
	_Context.m_pWorld2View->InverseOrthogonal(*pM);
	pM->k[3][0] = pM->k[3][1] = pM->k[3][2] = 0.0f;
	_pDst->m_pTransform[2 + iUnit] = pM;
	return true;
}

bool CXR_VBOperator_GenEnv::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation&, CXR_VertexBuffer* _pSrc,
	CXR_VertexBuffer* _pDst)
{
	const int iUnit = _Context.m_iTexChannel;
	if (XR_VBOperatorHasCaps(_Context, CRC_CAPS_FLAGS_TEXGENENV))
	{
		// This branch uses no free coordinate set and no vertex memory, so it works even when
		// BeginCoordinates would fail.
		if (_pDst->m_pAttrib && iUnit >= 0 && iUnit < CRC_MAXTEXTURES)
			_pDst->m_pAttrib->Attrib_TexGen(iUnit, 6, nullptr, nullptr, nullptr, nullptr);
		return true;
	}
	if (!_pDst->m_pN)
	{
		Warn("CXR_VBOperator_GenEnv", "Missing normals.");
		return true;
	}
	int iSet, nV;
	const uint16* piV;
	CVec2Dfp32* pTV;
	if (!BeginCoordinates(_Context, "CXR_VBOperator_GenEnv", _pSrc, _pDst, iSet, piV, nV, pTV))
		return false;
	// The model transform is taken from the head record and not from _pDst. It stays null when
	// there is no head record or the head has no transform.
	const CMat4Dfp32* pM = _Context.m_pVBHeadDst ? _Context.m_pVBHeadDst->m_pTransform[0] : nullptr;
	XR_GenEnvTexCoords(pM, nV, piV, _pDst->m_pN, pTV);
	// The record is changed only here, after the steps that can fail, so a false answer leaves its
	// coordinate sets as they were.
	EndCoordinates(_pDst, iUnit, iSet, pTV);
	return true;
}

bool CXR_VBOperator_GenEnv2::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation&, CXR_VertexBuffer* _pSrc,
	CXR_VertexBuffer* _pDst)
{
	const int iUnit = _Context.m_iTexChannel;
	const CMat4Dfp32* pModel = _Context.m_pVBHeadDst ? _Context.m_pVBHeadDst->m_pTransform[0] : nullptr;
	CMat4Dfp32 Inv;
	// Without a model transform the inverse stays the identity, and the eye computed further down
	// is then the origin.
	Inv.Unit();
	if (pModel)
		pModel->InverseOrthogonal(Inv);
	if (XR_VBOperatorHasCaps(_Context, CRC_CAPS_FLAGS_TEXGENENV2))
	{
		if (_pDst->m_pAttrib && iUnit >= 0 && iUnit < CRC_MAXTEXTURES)
		{
			// The record keeps the pointer after this call returns, so the matrix has to be in the
			// frame's memory and not in the local Inv. Allocating before the two assignments
			// leaves the pass unchanged when the memory runs out.
			CMat4Dfp32* pM = _Context.m_pVBM->Alloc_M4(Inv);
			if (!pM)
				return false;
			_pDst->m_pAttrib->Attrib_TexGen(iUnit, 12, nullptr, nullptr, nullptr, nullptr);
			_pDst->m_pTransform[2 + iUnit] = pM;
		}
		return true;
	}
	if (!_pSrc->m_pN || !_pDst->m_pN || !_pDst->m_pV)
	{
		Warn("CXR_VBOperator_GenEnv2", "Missing normals.");
		return true;
	}
	int iSet, nV;
	const uint16* piV;
	CVec2Dfp32* pTV;
	if (!BeginCoordinates(_Context, "CXR_VBOperator_GenEnv2", _pSrc, _pDst, iSet, piV, nV, pTV))
		return false;
	// The fourth row of the inverse is the point that the transform takes to the origin, which is
	// the eye in the vertices' own space. A transform that only moves by (10, 0, 50) gives (-10,
	// 0, -50).
	const CVec3Dfp32 Eye(Inv.k[3][0], Inv.k[3][1], Inv.k[3][2]);
	CXR_Util::CalcEnvMapCoords(Eye, nV, piV, _pDst->m_pN, _pDst->m_pV, pTV);
	EndCoordinates(_pDst, iUnit, iSet, pTV);
	return true;
}

// -------------------------------------------------------------------------------------
// Vertex operators
// -------------------------------------------------------------------------------------
namespace
{
// Wires from each used vertex along one of its vectors, through the engine's render
// context at once (the matrix stack set to identity meanwhile).
void DrawVectors(CXR_VBOperatorContext& _Context, CXR_VertexBuffer* _pDst, const uint16* _piV, int _nV,
	const CVec3Dfp32* _pDir, fp32 _Length, CPixel32 _Color)
{
	// Without a render context nothing is drawn and the callers are not told.
	CRenderContext* pRC = XR_VBOperatorRC(_Context);
	if (!pRC)
		return;
	CMat4Dfp32 M;
	M.Unit();
	if (_pDst->m_pTransform[0])
		M = *_pDst->m_pTransform[0];
	// The loop multiplies the points by M itself, so the stack must be the identity or a transform
	// would be applied twice. Nothing may leave the function between the push and the pop.
	pRC->Matrix_Push();
	pRC->Matrix_SetUnit();
	for (int i = 0; i < _nV; i++)
	{
		const int iV = _piV ? _piV[i] : i;
		// These are copies because the multiplications change them in place, and the pass's own
		// arrays must stay as they are.
		CVec3Dfp32 p = _pDst->m_pV[iV], d = _pDir[iV];
		p.MultiplyMatrix(M);
		// Only the 3x3 part is applied, as a direction takes no translation. The result is not
		// normalised again, so a scale in M also scales the wire. With M the identity, a vertex at
		// (10, 0, 0) with normal (0, 0, 1) and length 8 gives a wire to (10, 0, 8).
		d.MultiplyMatrix3x3(M);
		pRC->Render_Wire(p, p + d * _Length, _Color);
	}
	pRC->Matrix_Pop();
}
} // namespace

bool CXR_VBOperator_Debug_Normals::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
	CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst)
{
	const uint16* piV;
	int nV;
	if (!UsedVertices(_Context, _pSrc, &piV, &nV))
		return false;
	// A pass with too few vertices is answered here with a warning and true, unlike in
	// UsedCovered, where it makes the answer false.
	if (!_pDst->m_pN || !_pDst->m_pV || _pDst->m_nV < _pSrc->m_nV)
	{
		Warn("CXR_VBOperator_Debug_Normals", "Missing normals.");
		return true;
	}
	DrawVectors(_Context, _pDst, piV, nV, _pDst->m_pN, XR_VBOperatorParam(_Oper, 0, 8.0f), CPixel32(0xFFFFFF00));
	return true;
}

bool CXR_VBOperator_Debug_Tangents::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
	CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst)
{
	const uint16* piV;
	int nV;
	if (!UsedVertices(_Context, _pSrc, &piV, &nV))
		return false;
	// Both sets must have exactly three components because they are read below as arrays of
	// CVec3Dfp32; any other count would give the wrong stride.
	if (!_pDst->m_pTV[2] || !_pDst->m_pTV[3] || _pDst->m_nTVComp[2] != 3 || _pDst->m_nTVComp[3] != 3 || !_pDst->m_pV ||
		_pDst->m_nV < _pSrc->m_nV)
	{
		Warn("CXR_VBOperator_Debug_Tangents", "Missing tangents.");
		return true;
	}
	const fp32 Length = XR_VBOperatorParam(_Oper, 0, 8.0f);
	DrawVectors(_Context, _pDst, piV, nV, reinterpret_cast<const CVec3Dfp32*>(_pDst->m_pTV[2]), Length, CPixel32(0xFFFF0000));
	DrawVectors(_Context, _pDst, piV, nV, reinterpret_cast<const CVec3Dfp32*>(_pDst->m_pTV[3]), Length, CPixel32(0xFF00FF00));
	return true;
}

bool CXR_VBOperator_Particles::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
	CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst)
{
	const int Mask = _Oper.m_Components;
	// One of the three position components is enough to go on. The mask has no further effect, and
	// the particles use the whole position.
	if (!(Mask & (XW_LAYEROPCOMP_X | XW_LAYEROPCOMP_Y | XW_LAYEROPCOMP_Z)))
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_VBOperator_Particles::OnOperate) Unsupported components: %.4x", Mask));
		return true;
	}
	const uint16* piV;
	int nV;
	if (!UsedVertices(_Context, _pSrc, &piV, &nV) || !_pDst->m_pV || _pDst->m_nV < _pSrc->m_nV)
	{
		ConsoleWrite(CStr("(CXR_VBOperator_Particles::OnOperate) Unable to built vertex usage."));
		return false;
	}
	// The particle array is packed, with one entry per used vertex: a used list of 4 and 9 gives
	// two particles, at entries 0 and 1. With no used vertices the pointer stays null, and that is
	// not an error.
	CXR_Particle2* pParticles = (nV > 0) ? (CXR_Particle2*)_Context.m_pVBM->Alloc(int(sizeof(CXR_Particle2)) * nV) : nullptr;
	if (nV > 0 && !pParticles)
	{
		ConsoleWrite(CStr("(CXR_VBOperator_Particles::OnOperate) Unable to allocate particles."));
		return false;
	}
	const fp32 Size = XR_VBOperatorParam(_Oper, 0, 16.0f);
	for (int i = 0; i < nV; i++)
	{
		CXR_Particle2& P = pParticles[i];
		P.m_Pos = _pDst->m_pV[piV ? piV[i] : i];
		P.m_Angle = 0.0f;
		P.m_Size = Size;
		// Each particle gets the pass's constant colour; per-vertex colours of the mesh are not
		// read.
		P.m_Color = _pDst->m_Color;
	}
	CMat4Dfp32 M2V;
	M2V.Unit();
	if (_Context.m_pModel2View)
		M2V = *_Context.m_pModel2View;
	// The particles go into a temporary record first, so the pass keeps its mesh when
	// Render_Particles fails. Only the geometry fields are then taken over, and the pass keeps its
	// attributes.
	CXR_VertexBuffer Tmp;
	Tmp.Clear();
	if (!CXR_Util::Render_Particles(_Context.m_pVBM, &Tmp, M2V, pParticles, nV))
	{
		ConsoleWrite(CStr("(CXR_VBOperator_Particles::OnOperate) CXR_Util::Render_Particles Failed."));
		return false;
	}
	_pDst->m_nV = Tmp.m_nV;
	_pDst->m_pV = Tmp.m_pV;
	_pDst->m_piPrim = Tmp.m_piPrim;
	_pDst->m_nPrim = Tmp.m_nPrim;
	_pDst->m_PrimType = Tmp.m_PrimType;
	_pDst->m_pTV[0] = Tmp.m_pTV[0];
	_pDst->m_nTVComp[0] = Tmp.m_nTVComp[0];
	_pDst->m_pCol = Tmp.m_pCol;
	// The mesh's other per-vertex arrays are shorter than the particle vertices: a
	// draw would read past them.
	_pDst->m_pN = nullptr;
	_pDst->m_pSpec = nullptr;
	_pDst->m_pFog = nullptr;
	_pDst->m_pMI = nullptr;
	_pDst->m_pMW = nullptr;
	_pDst->m_nMWComp = 0;
	for (int i = 1; i < 4; i++)
	{
		_pDst->m_pTV[i] = nullptr;
		_pDst->m_nTVComp[i] = 0;
	}
	// The list names vertices of the mesh, which no longer exist in this record, so the list, its
	// count and the partial-use flag are dropped together.
	_pDst->m_piVertexUsage = nullptr;
	_pDst->m_nVertexUsage = 0;
	_pDst->m_Flags &= ~CXR_VBFLAGS_PARTIALVERTEXUSE;
	// The model-to-view matrix already went into Render_Particles, so the mesh's transform is not
	// kept for the new vertices.
	_pDst->m_pTransform[0] = nullptr;
	return true;
}

bool CXR_VBOperator_Wave::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper, CXR_VertexBuffer* _pSrc,
	CXR_VertexBuffer* _pDst)
{
	if (!_pDst->m_pN || !_pDst->m_pV)
	{
		Warn("CXR_VBOperator_Wave", "Missing normals.");
		return true;
	}
	const uint16* piV;
	int nV;
	if (!UsedCovered(_Context, _pSrc, _pDst, piV, nV))
		return false;

	const fp32 A = XR_VBOperatorParam(_Oper, 0, 32.0f);
	const fp32 Frequency = XR_VBOperatorParam(_Oper, 1, 1.0f);
	// Each period falls back on the one before it: with X alone set to 100, Y and Z are 100 too.
	const fp32 PeriodX = XR_VBOperatorParam(_Oper, 2, 64.0f);
	const fp32 PeriodY = XR_VBOperatorParam(_Oper, 3, PeriodX);
	const fp32 PeriodZ = XR_VBOperatorParam(_Oper, 4, PeriodY);
	// A period of 0 gives a factor of 0, so the phase does not vary along that axis and nothing is
	// divided by zero.
	const CVec3Dfp32 K(PeriodX != 0.0f ? 1.0f / PeriodX : 0.0f, PeriodY != 0.0f ? 1.0f / PeriodY : 0.0f,
		PeriodZ != 0.0f ? 1.0f / PeriodZ : 0.0f);
	const fp32 Time = _Context.m_AnimTime;
	// Takes whole multiples of 20000 off the time, so that the phase keeps its precision as a
	// float after a long run: 45000 x 0.00005 is 2.25, which truncates to 2 and leaves 5000. The
	// part removed is a whole number of cycles when Frequency x 20000 is whole, so the wave then
	// carries on without a jump.
	const fp32 t = Time - 20000.0f * std::trunc(Time * 0.00005f);
	const fp32 Omega = Frequency * fp32(2.0 * MMATH_PI);

	const int nAll = _pDst->m_nV;
	CVec3Dfp32* pV = _pDst->m_pV;
	CVec3Dfp32* pN = _pDst->m_pN;
	// With the flag set, the record's array must not be written, so the wave goes into a copy;
	// otherwise the array is changed in place. The normals follow the same rule with their own
	// flag.
	if (_Context.m_VBArrayReuse & XR_VBOPREUSE_COPYPOSITIONS)
	{
		pV = _Context.m_pVBM->Alloc_V3(nAll);
		if (!pV)
			return false;
		// All the pass's vertices are copied, not only the used ones, because the copy replaces
		// the whole array and the loop below writes used entries only.
		memcpy(pV, _pDst->m_pV, sizeof(CVec3Dfp32) * nAll);
	}
	if (_Context.m_VBArrayReuse & XR_VBOPREUSE_COPYNORMALS)
	{
		pN = _Context.m_pVBM->Alloc_V3(nAll);
		if (!pN)
			return false;
		memcpy(pN, _pDst->m_pN, sizeof(CVec3Dfp32) * nAll);
	}
	const int Mask = _Oper.m_Components;
	for (int i = 0; i < nV; i++)
	{
		const int iV = piV ? piV[i] : i;
		// Position and normal are read by value before anything is written, because without the
		// copy flags pV and pN are these same arrays.
		const CVec3Dfp32 p = _pDst->m_pV[iV];
		const CVec3Dfp32 n = _pDst->m_pN[iV];
		const fp32 Phi = p.x * K.x + p.y * K.y + p.z * K.z + Omega * t;
		fp32 Sin, Cos;
		CXR_Util::SinCos(Phi, Sin, Cos);
		const fp32 s = A * Sin;
		CVec3Dfp32 q = p;
		// The components choose the axes along which the vertex moves. With Z alone, a slanted
		// normal still moves the vertex only in z.
		if (Mask & XW_LAYEROPCOMP_X)
			q.x += s * n.x;
		if (Mask & XW_LAYEROPCOMP_Y)
			q.y += s * n.y;
		if (Mask & XW_LAYEROPCOMP_Z)
			q.z += s * n.z;
		// A x Cos x K is the gradient of A x Sin(Phi), weighted here by the sum of the normal's
		// components; the component mask plays no part. With A = 2, Cos = 1, K = (1/64, 0, 0) and
		// n = (0, 0, 1), m is (-0.03125, 0, 1) before it is normalised.
		const fp32 d = A * Cos * (n.x + n.y + n.z);
		CVec3Dfp32 m(n.x - d * K.x, n.y - d * K.y, n.z - d * K.z);
		// A vector of length zero has no direction and is left as it is, which avoids a division
		// by zero.
		if (m.LengthSqr() > 0.0f)
			m.Normalize();
		pV[iV] = q;
		pN[iV] = m;
	}
	// The record gets its new pointers only after both allocations have succeeded, so a false
	// answer leaves it with its old arrays.
	_pDst->m_pV = pV;
	_pDst->m_pN = pN;
	return true;
}

bool CXR_VBOperator_Wave::OnOperateFinish(CXR_VBOperatorContext& _Context, const CXW_LayerOperation&, CXR_VertexBuffer*,
	CXR_VertexBuffer*)
{
	// The pass now has its own copies, so later operators can write in place. This is a separate
	// step because the context is shared by the record pairs: clearing the flags in OnOperate
	// would make the next pair write into arrays not yet copied. Other reuse flags are kept.
	_Context.m_VBArrayReuse &= ~(XR_VBOPREUSE_COPYPOSITIONS | XR_VBOPREUSE_COPYNORMALS);
	return true;
}

bool CXR_VBOperator_GenColorViewN::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
	CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst)
{
	const int ChannelComps = XW_LAYEROPCOMP_R | XW_LAYEROPCOMP_G | XW_LAYEROPCOMP_B | XW_LAYEROPCOMP_A;
	const int Mask = _Oper.m_Components;
	if (!(Mask & ChannelComps))
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_VBOperator_GenColorViewN::OnOperate) Unsupported components: %.4x", Mask));
		return true;
	}
	if (!_pDst->m_pN)
	{
		Warn("CXR_VBOperator_GenColorViewN", "Missing normals.");
		return true;
	}
	const uint16* piV;
	int nV;
	CPixel32* pCol;
	if (!BeginColours(_Context, _pSrc, _pDst, piV, nV, pCol))
		return false;
	const fp32 Scale = XR_VBOperatorParam(_Oper, 0, 1.0f);
	const fp32 Offset = XR_VBOperatorParam(_Oper, 1, 0.0f);
	// Bytes of a colour word per channel component: b, g, r, a from the low byte up.
	uint32 Keep = 0xFFFFFFFF;
	// Keep ends with ones in the bytes to preserve and zeros in the bytes to replace.
	if (Mask & XW_LAYEROPCOMP_B)
		Keep &= ~0x000000FFu;
	if (Mask & XW_LAYEROPCOMP_G)
		Keep &= ~0x0000FF00u;
	if (Mask & XW_LAYEROPCOMP_R)
		Keep &= ~0x00FF0000u;
	if (Mask & XW_LAYEROPCOMP_A)
		Keep &= ~0xFF000000u;
	for (int i = 0; i < nV; i++)
	{
		const int iV = piV ? piV[i] : i;
		CVec3Dfp32 n = _pDst->m_pN[iV];
		// Without a matrix the normal is used in its own space. After the multiplication it is not
		// normalised again, so a scale in the matrix also scales the result.
		if (_Context.m_pModel2View)
			n.MultiplyMatrix3x3(*_Context.m_pModel2View);
		// The absolute value makes normals towards and away from the viewer count alike. With n.z
		// = -1, Scale 0.5 and Offset 0.25 the sum is 0.75, which is 191.25 and so byte 191.
		const uint32 c = UnitToByte(M_Fabs(n.z) * Scale + Offset);
		const uint32 Base = _pSrc->m_pCol ? uint32(_pSrc->m_pCol[iV]) : uint32(_pDst->m_Color);
		// The multiplication puts c into all four bytes and the mask picks the selected ones. With
		// R and A selected, Keep is 0x0000FFFF, so c = 0x80 over 0x11223344 gives 0x80803344.
		pCol[iV] = CPixel32((Base & Keep) | ((c * 0x01010101u) & ~Keep));
	}
	_pDst->m_pCol = pCol;
	return true;
}

bool CXR_VBOperator_GenAlphaLava::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation& _Oper,
	CXR_VertexBuffer* _pSrc, CXR_VertexBuffer* _pDst)
{
	if (!_pDst->m_pN || !_pSrc->m_pN || !_pSrc->m_pV || !_pDst->m_pV)
	{
		Warn("CXR_VBOperator_GenAlphaLava", "Missing normals.");
		return true;
	}
	const uint16* piV;
	int nV;
	CPixel32* pCol;
	if (!BeginColours(_Context, _pSrc, _pDst, piV, nV, pCol))
		return false;
	const fp32 Scale = XR_VBOperatorParam(_Oper, 0, 1.0f);
	const fp32 Offset = XR_VBOperatorParam(_Oper, 1, 0.0f);
	for (int i = 0; i < nV; i++)
	{
		const int iV = piV ? piV[i] : i;
		// This is how far the pass's vertex has been moved away from the source's, so an operator
		// that displaces vertices, such as the wave, has to run first. Where nothing has moved,
		// the alpha comes from Offset alone.
		const CVec3Dfp32 d = _pDst->m_pV[iV] - _pSrc->m_pV[iV];
		// Only the movement along the source's normal counts, and inward movement is negative.
		// Three units outward along a unit normal, with Scale 0.25 and Offset 0.125, give 0.875
		// and so alpha 223; results below 0 are clamped to alpha 0.
		const fp32 x = d.Dot(_pSrc->m_pN[iV]) * Scale + Offset;
		// The base is the pass's current colour, so red, green and blue set by an earlier operator
		// survive and only the top byte is replaced.
		const uint32 Base = _pDst->m_pCol ? uint32(_pDst->m_pCol[iV]) : uint32(_pDst->m_Color);
		pCol[iV] = CPixel32((UnitToByte(x) << 24) | (Base & 0x00FFFFFF));
	}
	_pDst->m_pCol = pCol;
	return true;
}

// -------------------------------------------------------------------------------------
// NV20_Transform
// -------------------------------------------------------------------------------------
CStr CXR_VBOperator_NV20_Transform::GetDesc() { return CStr("Dummy vertex program to fix z-fighting"); }
int CXR_VBOperator_NV20_Transform::GetNumParams() { return 0; }
const CXR_VBOperatorParamDesc* CXR_VBOperator_NV20_Transform::GetParamDesc() { return nullptr; }
bool CXR_VBOperator_NV20_Transform::OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&)
{
	// Always true, since OnOperate only attaches an attribute record and reads no vertices.
	return true;
}
void CXR_VBOperator_NV20_Transform::OnInitSurface(CXW_Surface*, const CXW_LayerOperation&)
{
}

bool CXR_VBOperator_NV20_Transform::OnOperate(CXR_VBOperatorContext& _Context, const CXW_LayerOperation&, CXR_VertexBuffer*,
	CXR_VertexBuffer* _pDst)
{
	// Only the first record pair's attributes are set up; later pairs succeed without any work.
	if (_Context.m_iVB != 0)
		return true;
	if (!_pDst->m_pAttrib)
	{
		Warn("CXR_VBOperator_NV20_Transform", "No attributes.");
		return false;
	}
	void* pMem = _Context.m_pVBM->Alloc(int(sizeof(CRC_ExtAttributes_NV20)));
	if (!pMem)
		return false;
	// The record is constructed in the frame manager's memory, so it must not be freed with
	// delete.
	CRC_ExtAttributes_NV20* pExt = new (pMem) CRC_ExtAttributes_NV20;
	// Clearing has to come first, as the settings that follow would otherwise be overwritten.
	pExt->ClearAll();
	pExt->m_Control &= ~uint32(0x200);
	pExt->m_TextureShaderSwitch = 0;
	pExt->m_pTrailingName = "NV20_Transform";
	// This replaces an extended record attached earlier to the same attributes; the two are not
	// merged.
	_pDst->m_pAttrib->m_pExtAttrib = pExt;
	return true;
}
