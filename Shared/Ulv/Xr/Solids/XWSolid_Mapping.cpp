// Face texture mappings: the box (editor) mapping and the plane mapping of brush
// faces, their texture coordinates, editing, comparison, copies and text form, and
// the solid's operations on the mappings of its planes.
#include "XWSolid.h"

#include "MRTC_Exception.h"
#include "XRSurf.h"

#include <cmath>

namespace
{
// x becomes the nearest multiple of _Step when that is within _Tolerance of it.
fp32 Snap(fp32 _x, fp64 _Step, fp64 _Tolerance)
{
	// With a step of 0.1 and a tolerance of 0.001, 12.0996 rounds to 121 steps and returns 12.1,
	// while 12.05 is too far from a multiple and returns unchanged.
	const fp64 g = std::round(fp64(_x) / _Step) * _Step;
	return (std::fabs(g - fp64(_x)) <= _Tolerance) ? fp32(g) : _x;
}

// Turns a null string pointer into an empty string, since a null must not reach a %s argument. The
// result can point into _s, so it is valid only as long as that string is.
const char* Num(const CStr& _s)
{
	return _s.Str() ? _s.Str() : "";
}

CStr Dec4(fp32 _v)
{
	return MRTC_FloatToStr(fp64(_v), 4);
}
} // namespace

// ---------------------------------------------------------------------------------
// CSolid_Mapping
// ---------------------------------------------------------------------------------
void CSolid_Mapping::Modify(const CPlane3Dfp64&, const fp32*, const fp32*, fp32, const CVec3Dfp32*)
{
}

// The base leaves all the outputs untouched, so a caller that may hold such a mapping has to
// initialise them first.
void CSolid_Mapping::GetParams(const CPlane3Dfp64&, fp32*, fp32*, fp32&, fp32*, fp32*)
{
}

TPtr<CSolid_Mapping> CSolid_Mapping::Duplicate() const
{
	ThrowError_static("Duplicate", "Illegal call.");
}

// The range tests are written negated so that NaN fails them too. One bad dimension resets both:
// 512 by 0 becomes 256 by 256.
void CSolid_Mapping::GetReferenceSize(fp32& _W, fp32& _H) const
{
	_W = _H = 256.0f;
	if (m_pSurface)
	{
		const CVec3Dfp32 Dim = m_pSurface->GetTextureMappingReferenceDimensions();
		_W = Dim[0];
		_H = Dim[1];
	}
	// A surface without a texture to measure gives no size: the standard one keeps the
	// coordinates finite.
	if (!(_W > 0.0f && _W < 1.0e30f) || !(_H > 0.0f && _H < 1.0e30f))
		_W = _H = 256.0f;
}

// Projects each vertex on the two mapping axes, adds the offset in texels and divides by the
// texture size, giving coordinates in repeats. With U = (2,0,0), an offset of 8 and a width of
// 256, a vertex at x = 496 gives 496 * 2 / 4 + 8 = 256 texels, so u = 1.
void CSolid_Mapping::CalcTVerticesUV(const CXR_PlaneMapping& _UV, const CVec3Dfp64* _pV, const uint32* _piV, int _nV,
	CVec2Dfp32* _pTV) const
{
	if (_nV <= 0)
		return;
	fp32 W, H;
	GetReferenceSize(W, H);
	// Dividing by the squared length both normalises the axis and applies its scale, the length
	// being world units per texel. Both axes must therefore be nonzero.
	const fp32 InvU2 = 1.0f / _UV.m_U.LengthSqr(), InvV2 = 1.0f / _UV.m_V.LengthSqr();
	const fp32 InvW = 1.0f / W, InvH = 1.0f / H;
	const CVec3Dfp64 U(_UV.m_U.x, _UV.m_U.y, _UV.m_U.z), V(_UV.m_V.x, _UV.m_V.y, _UV.m_V.z);
	fp32 uMin = 0, uMax = 0, vMin = 0, vMax = 0;
	for (int k = 0; k < _nV; k++)
	{
		const CVec3Dfp64& p = _pV[_piV[k]];
		const fp32 u = fp32((U.Dot(p) * InvU2 + _UV.m_UOffset) * InvW);
		const fp32 v = fp32((V.Dot(p) * InvV2 + _UV.m_VOffset) * InvH);
		_pTV[k] = CVec2Dfp32(u, v);
		if (k == 0 || u < uMin)
			uMin = u;
		if (k == 0 || u > uMax)
			uMax = u;
		if (k == 0 || v < vMin)
			vMin = v;
		if (k == 0 || v > vMax)
			vMax = v;
	}
	// Whole multiples of 16 repeats bring the face's middle near the origin; the look
	// on a repeating texture is the same.
	const fp32 cu = 16.0f * std::round(0.0625f * (uMin + uMax) * 0.5f);
	// For a range of 30 to 36 the middle is 33, the nearest multiple of 16 is 32, and the face
	// ends up at -2 to 4. A range of 0 to 10 rounds to zero and stays put.
	const fp32 cv = 16.0f * std::round(0.0625f * (vMin + vMax) * 0.5f);
	// The same shift goes to every vertex; shifting them one by one would change the differences
	// between them and distort the texture across the face.
	for (int k = 0; k < _nV; k++)
	{
		_pTV[k].x -= cu;
		_pTV[k].y -= cv;
	}
}

// ---------------------------------------------------------------------------------
// CSolid_MappingMAP
// ---------------------------------------------------------------------------------
CXR_PlaneMapping CSolid_MappingMAP::GetUV(const CPlane3Dfp64& _Plane) const
{
	// The axes depend on the plane's normal as well as on the stored parameters, so they are built
	// anew on each call and follow a changed plane.
	CXR_PlaneMapping UV;
	UV.Create(m_Mapping, _Plane.n);
	return UV;
}

void CSolid_MappingMAP::CalcTVertices(const CPlane3Dfp64& _Plane, const CVec3Dfp64* _pV, const uint32* _piV, int _nV,
	CVec2Dfp32* _pTV)
{
	CalcTVerticesUV(GetUV(_Plane), _pV, _piV, _nV, _pTV);
}

// Offsets are added and scales multiplied, so 0 and 1 are the neutral values. Both arrays must
// hold two values; only the pivot may be null, which skips the turning of the offsets but not the
// rotation itself.
void CSolid_MappingMAP::Modify(const CPlane3Dfp64& _Plane, const fp32* _pOffset, const fp32* _pScale, fp32 _Rotate,
	const CVec3Dfp32* _pPivot)
{
	m_Mapping.m_UOffset += _pOffset[0];
	m_Mapping.m_VOffset += _pOffset[1];
	m_Mapping.m_UScale *= _pScale[0];
	m_Mapping.m_VScale *= _pScale[1];
	if (_pPivot)
	{
		// Turn the offsets about the pivot's texel position.
		const CVec3Dfp64 Pivot(_pPivot->x, _pPivot->y, _pPivot->z);
		const uint32 iPivot = 0;
		CVec2Dfp32 t;
		// This sees the new offsets and scales but still the old rotation, which is why m_Rotation
		// is updated only after this block.
		CalcTVertices(_Plane, &Pivot, &iPivot, 1, &t);
		fp32 W, H;
		GetReferenceSize(W, H);
		// Offsets are in texels and t is in repeats, so t is scaled back up: 0.5 on a width of 256
		// is 128.
		const fp32 a = W * t.x, b = H * t.y;
		const fp32 u = m_Mapping.m_UOffset - a, v = m_Mapping.m_VOffset - b;
		// The sign is flipped for the formulas below: with a _Rotate of 90, s is -1 and c is 0,
		// and an offset of (10, 0) from the pivot becomes (0, 10).
		const fp64 Angle = -fp64(_Rotate) * 3.14159265358979323846 / 180.0;
		const fp32 s = fp32(std::sin(Angle)), c = fp32(std::cos(Angle));
		m_Mapping.m_UOffset = u * c + s * v + a;
		m_Mapping.m_VOffset = c * v - s * u + b;
	}
	m_Mapping.m_Rotation += _Rotate;
	// Snapping comes last so that it clears the rounding noise of all the steps above: a rotation
	// of 89.9995 becomes 90, while 89.95 is kept.
	m_Mapping.m_UOffset = Snap(m_Mapping.m_UOffset, 0.1, 0.001);
	m_Mapping.m_VOffset = Snap(m_Mapping.m_VOffset, 0.1, 0.001);
	m_Mapping.m_Rotation = Snap(m_Mapping.m_Rotation, 1.0, 0.001);
	m_Mapping.m_UScale = Snap(m_Mapping.m_UScale, 0.001, 0.00001);
	m_Mapping.m_VScale = Snap(m_Mapping.m_VScale, 0.001, 0.00001);
}

void CSolid_MappingMAP::GetParams(const CPlane3Dfp64& _Plane, fp32* _pOffset, fp32* _pScale, fp32& _Rotation,
	fp32* _pUAxis, fp32* _pVAxis)
{
	_pOffset[0] = m_Mapping.m_UOffset;
	_pOffset[1] = m_Mapping.m_VOffset;
	_pScale[0] = m_Mapping.m_UScale;
	_pScale[1] = m_Mapping.m_VScale;
	_Rotation = m_Mapping.m_Rotation;
	const CXR_PlaneMapping UV = GetUV(_Plane);
	for (int i = 0; i < 3; i++)
	{
		_pUAxis[i] = UV.m_U.k[i];
		_pVAxis[i] = UV.m_V.k[i];
	}
}

bool CSolid_MappingMAP::IsEqual(const CSolid_Mapping& _Other) const
{
	// Mappings of different classes compare unequal even if they give the same coordinates.
	// Surfaces are compared by name, ignoring case, and not by m_pSurface.
	const CSolid_MappingMAP* pOther = dynamic_cast<const CSolid_MappingMAP*>(&_Other);
	if (!pOther || m_SurfaceName.CompareNoCase(pOther->m_SurfaceName) != 0)
		return false;
	return m_Mapping.AlmostEqual(pOther->m_Mapping, 0.001f);
}

void CSolid_MappingMAP::SetUV(const CXR_PlaneMapping& _UV, const CPlane3Dfp64&)
{
	// The axes themselves are not kept, only the box parameters derived from them; GetUV rebuilds
	// axes from those and the normal.
	m_Mapping.Create(_UV, 0.001f);
}

int CSolid_MappingMAP::GetMemorySize() const
{
	return int(sizeof(*this)) + 16 + m_SurfaceName.Len();
}

// The leading 0 marks a box mapping and 1 a plane mapping; these are not the type numbers
// SetMappingType takes.
CStr CSolid_MappingMAP::GetString() const
{
	const CStr ou = Dec4(m_Mapping.m_UOffset), ov = Dec4(m_Mapping.m_VOffset), r = Dec4(m_Mapping.m_Rotation);
	const CStr su = Dec4(m_Mapping.m_UScale), sv = Dec4(m_Mapping.m_VScale);
	return CStr("0, %s,%s, %s, %s,%s", Num(ou), Num(ov), Num(r), Num(su), Num(sv));
}

TPtr<CSolid_Mapping> CSolid_MappingMAP::Duplicate() const
{
	TPtr<CSolid_MappingMAP> spMapping = new CSolid_MappingMAP;
	if (!spMapping)
		ThrowMemError("Duplicate");
	spMapping->m_Mapping = m_Mapping;
	spMapping->CopySurface(*this);
	return TPtr<CSolid_Mapping>(spMapping);
}

// ---------------------------------------------------------------------------------
// CSolid_MappingPlane
// ---------------------------------------------------------------------------------
void CSolid_MappingPlane::CalcTVertices(const CPlane3Dfp64&, const CVec3Dfp64* _pV, const uint32* _piV, int _nV,
	CVec2Dfp32* _pTV)
{
	CalcTVerticesUV(m_Mapping, _pV, _piV, _nV, _pTV);
}

bool CSolid_MappingPlane::IsEqual(const CSolid_Mapping& _Other) const
{
	const CSolid_MappingPlane* pOther = dynamic_cast<const CSolid_MappingPlane*>(&_Other);
	if (!pOther || m_SurfaceName.CompareNoCase(pOther->m_SurfaceName) != 0)
		return false;
	return m_Mapping.AlmostEqual(pOther->m_Mapping, 0.001f);
}

void CSolid_MappingPlane::SetUV(const CXR_PlaneMapping& _UV, const CPlane3Dfp64&)
{
	// Axes and offsets are stored as given, so GetUV hands back the same mapping whatever the
	// plane.
	m_Mapping = _UV;
}

CXR_PlaneMapping CSolid_MappingPlane::GetUV(const CPlane3Dfp64&) const
{
	return m_Mapping;
}

int CSolid_MappingPlane::GetMemorySize() const
{
	return int(sizeof(*this)) + 16 + m_SurfaceName.Len();
}

CStr CSolid_MappingPlane::GetString() const
{
	const CXR_PlaneMapping& M = m_Mapping;
	const CStr ux = Dec4(M.m_U.x), uy = Dec4(M.m_U.y), uz = Dec4(M.m_U.z), uo = Dec4(M.m_UOffset);
	const CStr vx = Dec4(M.m_V.x), vy = Dec4(M.m_V.y), vz = Dec4(M.m_V.z), vo = Dec4(M.m_VOffset);
	return CStr("1, %s,%s,%s, %s, %s,%s,%s, %s", Num(ux), Num(uy), Num(uz), Num(uo), Num(vx), Num(vy), Num(vz), Num(vo));
}

TPtr<CSolid_Mapping> CSolid_MappingPlane::Duplicate() const
{
	TPtr<CSolid_MappingPlane> spMapping = new CSolid_MappingPlane;
	if (!spMapping)
		ThrowMemError("Duplicate");
	spMapping->m_Mapping = m_Mapping;
	spMapping->CopySurface(*this);
	return TPtr<CSolid_Mapping>(spMapping);
}

// ---------------------------------------------------------------------------------
// The solid's operations on its mappings
// ---------------------------------------------------------------------------------
void CSolid::CalcFaceTVertices(int _iFace)
{
	// The index is not checked here, so callers must pass a valid face.
	CSolid_Face* pFace = m_lspFaces[_iFace];
	CSolid_Plane* pPlane = pFace->m_spPlane;
	if (!pPlane || !pPlane->m_spMapping)
		return;
	// The smaller count keeps the loop inside both arrays; the coordinate array is not resized
	// here.
	const int n = (pFace->m_lTVertices.Len() < pFace->m_liVertices.Len()) ? pFace->m_lTVertices.Len()
																		   : pFace->m_liVertices.Len();
	pPlane->m_spMapping->CalcTVertices(pPlane->m_Plane, m_lVerticesD.GetBasePtr(), pFace->m_liVertices.GetBasePtr(), n,
		pFace->m_lTVertices.GetBasePtr());
}

int CSolid::GetMappingType(int _iPlane) const
{
	// A bad index, an empty plane slot and a plane without a mapping all give -1.
	if (!m_lspPlanes.ValidPos(_iPlane) || !m_lspPlanes[_iPlane] || !m_lspPlanes[_iPlane]->m_spMapping)
		return -1;
	return m_lspPlanes[_iPlane]->m_spMapping->GetType();
}

void CSolid::SetMappingType(int _iPlane, int _Type)
{
	CSolid_Plane* pPlane = m_lspPlanes[_iPlane];
	const TPtr<CSolid_Mapping> spOld = pPlane->m_spMapping;
	if (!spOld)
		return;
	// The old mapping is reduced to axes and offsets, the form both classes can read and write, so
	// the texture placement can carry over to the new type.
	const CXR_PlaneMapping UV = spOld->GetUV(pPlane->m_Plane);
	// Any type other than 2 or 3 keeps the existing mapping object, which then just gets its own
	// axes set again.
	TPtr<CSolid_Mapping> spNew = spOld;
	if (_Type == 2)
		spNew = new CSolid_MappingMAP;
	else if (_Type == 3)
		spNew = new CSolid_MappingPlane;
	if (!spNew)
		ThrowMemError("SetMappingType");
	spNew->SetUV(UV, pPlane->m_Plane);
	spNew->m_pSurface = spOld->m_pSurface;
	spNew->m_SurfaceName = spOld->m_SurfaceName;
	pPlane->m_spMapping = spNew;
	// Face and plane share an index, but there may be fewer faces than planes; without a face
	// there are no coordinates to refresh.
	if (_iPlane < m_lspFaces.Len())
		CalcFaceTVertices(_iPlane);
}

void CSolid::ModifyMapping(int _iPlane, const fp32* _pOffset, const fp32* _pScale, fp32 _Rotate,
	const CVec3Dfp32* _pPivot)
{
	if (_iPlane < 0 || _iPlane >= m_lspFaces.Len() || _iPlane >= m_lspPlanes.Len())
		return;
	CSolid_Plane* pPlane = m_lspPlanes[_iPlane];
	if (!pPlane->m_spMapping)
		return;
	pPlane->m_spMapping->Modify(pPlane->m_Plane, _pOffset, _pScale, _Rotate, _pPivot);
	// The face stores its computed coordinates, so they would go stale without this.
	CalcFaceTVertices(_iPlane);
}

// Changes only the mapping, so that the texture follows a moved solid; the coordinates stored in
// the face stay as they are until CalcFaceTVertices runs.
void CSolid::TransformMapping(int _iPlane, const CMat4Dfp32& _Mat)
{
	if (_iPlane < 0 || _iPlane >= m_lspFaces.Len() || _iPlane >= m_lspPlanes.Len())
		return;
	CSolid_Plane* pPlane = m_lspPlanes[_iPlane];
	if (!pPlane->m_spMapping)
		return;
	CXR_PlaneMapping UV = pPlane->m_spMapping->GetUV(pPlane->m_Plane);
	const fp32 InvU2 = 1.0f / UV.m_U.LengthSqr(), InvV2 = 1.0f / UV.m_V.LengthSqr();
	// The axes are turned before the offsets are corrected, because the translation is measured
	// along the new axes.
	UV.m_U.MultiplyMatrix3x3(_Mat);
	UV.m_V.MultiplyMatrix3x3(_Mat);
	const CVec3Dfp32 T = _Mat.GetRow(3);
	// Cancels the translation: with U = (1,0,0) and a move of 64 along x, the offset drops by 64,
	// so a vertex going from x = 10 to 74 still lands on texel 10.
	UV.m_UOffset -= UV.m_U.Dot(T) * InvU2;
	UV.m_VOffset -= UV.m_V.Dot(T) * InvV2;
	pPlane->m_spMapping->SetUV(UV, pPlane->m_Plane);
}
