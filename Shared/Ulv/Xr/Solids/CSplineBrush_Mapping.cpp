// CSplineBrush: texture mapping of faces. Four mapping types (face flag bits 11-12):
//   0 parameter:   u = s m0 + t m2 + m4,  v = s m1 + t m3 + m5
//   1 planar:      u = x m0 + y m2 + z m4 + m6,  v = x m1 + y m3 + z m5 + m7
//   2 parameter, with the editor scale read as a world length per repetition
//   3 none:        all coordinates 0
// Editor parameters: offset, scale and rotation (turns), plus the axes for display.
#include "CSplineBrush.h"
#include "CSplineBrush_FaceEval.h"

#include <algorithm>
#include <cmath>

namespace
{
// The parameter mapping's rotation, row lengths and mirror state: a mirrored mapping
// gives a negative second length and a negated rotation.
void GetParameterMapping(const fp32* _m, fp32& _Rot, fp32& _L0, fp32& _L1)
{
	const fp32 Len0 = CVec2Dfp32(_m[0], _m[1]).Length();
	const fp32 Len1 = CVec2Dfp32(_m[2], _m[3]).Length();
	// SetParameterRows stores m0 = a cos and m2 = b sin, so dividing by the row lengths gives back
	// the cosine and sine. A zero row contributes 0 instead of a division by zero.
	const fp32 cx = (Len0 > 0.0f) ? _m[0] / Len0 : 0.0f;
	const fp32 cy = (Len1 > 0.0f) ? _m[2] / Len1 : 0.0f;
	fp32 Rot = CVec2Dfp32(cx, cy).GetAngle();
	if (!(Rot == Rot))
		Rot = 0.0f;
	// Both rows turned back by the rotation.
	const fp64 a = fp64(Rot) * MMATH_2PI;
	const fp32 c = fp32(std::cos(a)), s = fp32(std::sin(a));
	// For rows built by SetParameterRows with positive lengths this gives r0 = (a, 0) and r1 = (0,
	// b), a quarter turn apart.
	const CVec2Dfp32 r0(_m[0] * c - _m[1] * s, _m[0] * s + _m[1] * c);
	const CVec2Dfp32 r1(_m[2] * c - _m[3] * s, _m[2] * s + _m[3] * c);
	const fp32 a1 = r0.GetAngle(), a2 = r1.GetAngle();
	_L0 = Len0;
	_L1 = Len1;
	_Rot = Rot;
	// A mirrored mapping has its second row a quarter turn on the other side, which reads as -0.25
	// or 0.75. Rows (2, 0) and (0, -3) give lengths 2 and -3. A negative first length comes back
	// as a half turn: (-2, 0) and (0, 3) also read as 2 and -3.
	if (a2 - a1 > 0.5f || a2 - a1 < 0.0f)
	{
		_L1 = -_L1;
		_Rot = -_Rot;
	}
}

// m0..m3 from lengths and a rotation in turns.
void SetParameterRows(fp32* _m, fp32 _a, fp32 _b, fp32 _Rot)
{
	// The counterpart of GetParameterMapping, and the two must keep the same signs. Lengths 2 and
	// 3 with a quarter turn give m0..m3 = 0, -2, 3, 0, so u = 3t and v = -2s.
	const fp64 Alpha = fp64(_Rot) * MMATH_2PI;
	const fp32 c = fp32(std::cos(Alpha)), s = fp32(std::sin(Alpha));
	_m[0] = _a * c;
	_m[1] = -_a * s;
	_m[2] = _b * s;
	_m[3] = _b * c;
}

// The planar axes into the mapping: U = (m0, m2, m4), V = (m1, m3, m5).
void SetPlanarAxes(fp32* _m, const CVec3Dfp32& _U, const CVec3Dfp32& _V)
{
	for (int i = 0; i < 3; i++)
	{
		_m[2 * i] = _U.k[i];
		_m[2 * i + 1] = _V.k[i];
	}
}

void Rotate3x3(CVec3Dfp32& _v, const CVec3Dfp32& _Axis, fp32 _Turns)
{
	CMat4Dfp32 M;
	_Axis.CreateAxisRotateMatrix(_Turns, M);
	_v.MultiplyMatrix3x3(M);
}
} // namespace

// ---------------------------------------------------------------------------------
// Coordinates
// ---------------------------------------------------------------------------------
CVec2Dfp32 CSplineBrush_Face::CalcTVertex(fp32 _s, fp32 _t, const CVec3Dfp32& _Pos) const
{
	const fp32* m = m_Mapping;
	switch (GetMappingType())
	{
	case SPLINEBRUSH_MAPPING_PLANAR:
		return CVec2Dfp32(_Pos.x * m[0] + _Pos.y * m[2] + _Pos.z * m[4] + m[6],
			_Pos.x * m[1] + _Pos.y * m[3] + _Pos.z * m[5] + m[7]);
	case SPLINEBRUSH_MAPPING_NONE: return CVec2Dfp32(0, 0);
	// Type 2 shares the formula of type 0: its world lengths were turned into row lengths when the
	// mapping was set, so no face size is needed here.
	default: return CVec2Dfp32(_s * m[0] + _t * m[2] + m[4], _s * m[1] + _t * m[3] + m[5]);
	}
}

CVec2Dfp32 CSplineBrush_Face::CalcTVertex(fp32 _s, fp32 _t) const
{
	// A planar mapping needs a position, which this form lacks, so it yields zeros. The overload
	// that takes only a position does the same for the parameter types.
	if (GetMappingType() == SPLINEBRUSH_MAPPING_PLANAR)
		return CVec2Dfp32(0, 0);
	return CalcTVertex(_s, _t, CVec3Dfp32(0, 0, 0));
}

CVec2Dfp32 CSplineBrush_Face::CalcTVertex(const CVec3Dfp32& _Pos) const
{
	if (GetMappingType() != SPLINEBRUSH_MAPPING_PLANAR)
		return CVec2Dfp32(0, 0);
	return CalcTVertex(0.0f, 0.0f, _Pos);
}

CVec2Dfp32 CSplineBrush_Face::CalcLMVertex(fp32 _s, fp32 _t) const
{
	if (GetMappingType() == SPLINEBRUSH_MAPPING_NONE)
		return CVec2Dfp32(0, 0);
	// These coordinates always come from s and t, for planar faces too: a scale and an offset per
	// axis, without rotation.
	return CVec2Dfp32(_s * m_LMMapping[0] + m_LMMapping[2], _t * m_LMMapping[1] + m_LMMapping[3]);
}

void CSplineBrush_Face::CalcTVertices(int _n, const CVec3Dfp32* _pPos, const CVec2Dfp32* _pST, CVec2Dfp32* _pTV) const
{
	const fp32* m = m_Mapping;
	// The type is decided once, outside the loops. The formulas repeat those of CalcTVertex and
	// must change together with them. Planar mapping never reads _pST, and the parameter types
	// never read _pPos.
	switch (GetMappingType())
	{
	case SPLINEBRUSH_MAPPING_PLANAR:
		for (int i = 0; i < _n; i++)
		{
			const CVec3Dfp32& p = _pPos[i];
			_pTV[i] = CVec2Dfp32(p.x * m[0] + p.y * m[2] + p.z * m[4] + m[6], p.x * m[1] + p.y * m[3] + p.z * m[5] + m[7]);
		}
		break;
	case SPLINEBRUSH_MAPPING_NONE:
		for (int i = 0; i < _n; i++)
			_pTV[i] = CVec2Dfp32(0, 0);
		break;
	default:
		for (int i = 0; i < _n; i++)
		{
			const CVec2Dfp32& st = _pST[i];
			_pTV[i] = CVec2Dfp32(st.x * m[0] + st.y * m[2] + m[4], st.x * m[1] + st.y * m[3] + m[5]);
		}
		break;
	}
}

void CSplineBrush_Face::CalcTVerticesLM(
	int _n, const CVec3Dfp32* _pPos, const CVec2Dfp32* _pST, CVec2Dfp32* _pTV, CVec2Dfp32* _pLMTV) const
{
	// _pST must be filled for planar faces too, as the second set of coordinates is computed from
	// it below.
	CalcTVertices(_n, _pPos, _pST, _pTV);
	if (GetMappingType() == SPLINEBRUSH_MAPPING_NONE)
	{
		for (int i = 0; i < _n; i++)
			_pLMTV[i] = CVec2Dfp32(0, 0);
		return;
	}
	const fp32* l = m_LMMapping;
	for (int i = 0; i < _n; i++)
		_pLMTV[i] = CVec2Dfp32(_pST[i].x * l[0] + l[2], _pST[i].y * l[1] + l[3]);
}

void CSplineBrush_Face::ScaleMapping(fp32 _fx, fp32 _fy)
{
	// Even elements feed u and odd ones v, in every mapping type. The offsets are scaled along
	// with the axes: u = 2s + 1 with a factor of 3 becomes 6s + 3.
	for (int i = 0; i < 8; i += 2)
	{
		m_Mapping[i] *= _fx;
		m_Mapping[i + 1] *= _fy;
	}
}

void CSplineBrush_Face::ApplyMapping(const CVec2Dfp32& _Offset, const CVec2Dfp32& _Scale, fp32 _Rotation)
{
	fp32* m = m_Mapping;
	const int Type = GetMappingType();
	if (Type == SPLINEBRUSH_MAPPING_NONE)
		return;
	if (Type == SPLINEBRUSH_MAPPING_PLANAR)
	{
		CVec3Dfp32 U(m[0], m[2], m[4]), V(m[1], m[3], m[5]), N;
		// The axis is taken before either vector turns, so that both rotate about the same one.
		U.CrossProduct(V, N);
		Rotate3x3(U, N, _Rotation);
		Rotate3x3(V, N, _Rotation);
		// A larger scale stretches the texture, so the axes shrink: a scale of 2 halves them. The
		// offset is added as it is, neither turned nor scaled.
		SetPlanarAxes(m, U * (1.0f / _Scale.x), V * (1.0f / _Scale.y));
		m[6] += _Offset.x;
		m[7] += _Offset.y;
		return;
	}
	CVec2Dfp32 f = _Scale;
	if (Type == SPLINEBRUSH_MAPPING_SIZESCALED)
		f = CVec2Dfp32(1.0f / _Scale.x, 1.0f / _Scale.y);
	fp32 r, L0, L1;
	GetParameterMapping(m, r, L0, L1);
	// Changes are relative to the current lengths and rotation. The rows are rebuilt
	// perpendicular, so a shear in the old mapping is not kept.
	SetParameterRows(m, L0 * f.x, L1 * f.y, r + _Rotation);
	m[4] += _Offset.x;
	m[5] += _Offset.y;
}

// ---------------------------------------------------------------------------------
// Editor parameters
// ---------------------------------------------------------------------------------
void CSplineBrush::Face_GetMapping(int _iFace, CVec2Dfp32& _Offset, CVec2Dfp32& _Scale, fp32& _Rotation,
	CVec3Dfp32* _pU, CVec3Dfp32* _pV) const
{
	const CSplineBrush_Face& Face = m_lFaces[_iFace];
	const fp32* m = Face.m_Mapping;
	const int Type = Face.GetMappingType();
	// The outputs stay untouched here, so callers must preset them, as Face_SetMappingType does.
	if (Type == SPLINEBRUSH_MAPPING_NONE)
		return;
	if (Type == SPLINEBRUSH_MAPPING_PLANAR)
	{
		const CVec3Dfp32 U(m[0], m[2], m[4]), V(m[1], m[3], m[5]);
		CVec3Dfp32 N;
		U.CrossProduct(V, N);
		// The dominant direction is judged on the unit normal: U x V of texel-scale axes
		// is far shorter than the 0.001 of the test.
		CSplineBrush_FaceEval::NormalizeOrZero(N);
		CVec3Dfp32 BaseU, BaseV;
		// Must choose the same base axes as Face_GetDefaultPlanarAxes, or the rotation read here
		// would not match the one set there.
		if (std::sqrt(N.x * N.x + N.y * N.y) < std::fabs(N.z + 0.001f))
			BaseU = CVec3Dfp32(1, 0, 0), BaseV = CVec3Dfp32(0, -1, 0);
		else if (std::fabs(N.y) < std::fabs(N.x) + 0.001f)
			BaseU = CVec3Dfp32(0, 1, 0), BaseV = CVec3Dfp32(0, 0, -1);
		else
			BaseU = CVec3Dfp32(1, 0, 0), BaseV = CVec3Dfp32(0, 0, -1);
		const fp32 LenU = U.Length(), LenV = V.Length();
		fp32 c = BaseU.Dot(U) / (BaseU.Length() * LenU);
		// A zero-length U gives 0 / 0, read as no rotation. The clamp below keeps rounding just
		// past 1 from making acos fail.
		if (!(c == c))
			c = 1.0f;
		c = std::min(1.0f, std::max(-1.0f, c));
		fp32 Rot = fp32(std::acos(fp64(c)) / MMATH_2PI);
		CVec3Dfp32 UxB, BxB;
		U.CrossProduct(BaseU, UxB);
		BaseU.CrossProduct(BaseV, BxB);
		// acos yields only 0 to half a turn; the side on which U lies of BaseU supplies the sign.
		if (UxB.Dot(BxB) < 0.0f)
			Rot = -Rot;
		_Rotation = Rot;
		_Scale = CVec2Dfp32(1.0f / LenU, 1.0f / LenV);
		// Stored axes whose normal opposes that of the base pair are mirrored, reported as a
		// negative v scale.
		if (BxB.Dot(N) < 0.0f)
			_Scale.y = -_Scale.y;
		_Offset = CVec2Dfp32(m[6], m[7]);
		if (_pU)
			*_pU = U;
		if (_pV)
			*_pV = V;
		return;
	}

	fp32 Rot, L0, L1;
	GetParameterMapping(m, Rot, L0, L1);
	_Rotation = Rot;
	_Scale = CVec2Dfp32(L0, L1);
	_Offset = CVec2Dfp32(m[4], m[5]);
	if (_pU || _pV)
	{
		// The parameter types store no axes in space, so unit directions along s and t from corner
		// (0, 0) are turned within the face. The planar branch returns its stored axes at their
		// own length.
		const CSplineBrush_FaceEval Eval(*this, _iFace);
		CVec3Dfp32 P00, P10, P01;
		Eval.Eval(0.0f, 0.0f, P00);
		Eval.Eval(1.0f, 0.0f, P10);
		Eval.Eval(0.0f, 1.0f, P01);
		CVec3Dfp32 U = P10 - P00, V = P01 - P00, N;
		CSplineBrush_FaceEval::NormalizeOrZero(U);
		CSplineBrush_FaceEval::NormalizeOrZero(V);
		U.CrossProduct(V, N);
		CSplineBrush_FaceEval::NormalizeOrZero(N);
		Rotate3x3(U, N, -Rot);
		Rotate3x3(V, N, -Rot);
		if (_pU)
			*_pU = U;
		if (_pV)
			*_pV = V;
	}
	if (Type == SPLINEBRUSH_MAPPING_SIZESCALED)
	{
		const CVec2Dfp32 Size = Face_GetSize(_iFace);
		// Inverts the division in Face_SetDefaultMapping: a side of length 8 with row length 4
		// reads as 2 world units per repetition.
		_Scale = CVec2Dfp32(Size.x / _Scale.x, Size.y / _Scale.y);
	}
}

void CSplineBrush::Face_SetDefaultMapping(int _iFace, const CVec2Dfp32& _Offset, const CVec2Dfp32& _Scale, fp32 _Rotation)
{
	CSplineBrush_Face& Face = m_lFaces[_iFace];
	fp32* m = Face.m_Mapping;
	const int Type = Face.GetMappingType();
	if (Type == SPLINEBRUSH_MAPPING_NONE)
		return;
	if (Type == SPLINEBRUSH_MAPPING_PLANAR)
	{
		CVec3Dfp32 U, V;
		Face_GetDefaultPlanarAxes(_iFace, _Rotation, U, V);
		SetPlanarAxes(m, U * (1.0f / _Scale.x), V * (1.0f / _Scale.y));
		m[6] = _Offset.x;
		m[7] = _Offset.y;
		return;
	}
	fp32 a = _Scale.x, b = _Scale.y;
	if (Type == SPLINEBRUSH_MAPPING_SIZESCALED)
	{
		const CVec2Dfp32 Size = Face_GetSize(_iFace);
		a = Size.x / _Scale.x;
		b = Size.y / _Scale.y;
	}
	// Replaces the old mapping outright, unlike ApplyMapping. The offset goes to m4 and m5, which
	// in a planar mapping are the axes' z components.
	SetParameterRows(m, a, b, _Rotation);
	m[4] = _Offset.x;
	m[5] = _Offset.y;
}

void CSplineBrush::Face_ApplyMapping(int _iFace, const CVec2Dfp32& _Offset, const CVec2Dfp32& _Scale, fp32 _Rotation)
{
	m_lFaces[_iFace].ApplyMapping(_Offset, _Scale, _Rotation);
}

void CSplineBrush::Face_GetDefaultPlanarAxes(int _iFace, fp32 _Rotation, CVec3Dfp32& _U, CVec3Dfp32& _V) const
{
	const CVec3Dfp32 C[4] = {Face_GetCorner(_iFace, 0), Face_GetCorner(_iFace, 1), Face_GetCorner(_iFace, 2),
		Face_GetCorner(_iFace, 3)};
	// Each triangle leaves out one corner and keeps the others in rising order, so the normals of
	// a convex face add up instead of cancelling.
	static const int s_lTri[4][3] = {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}};
	CVec3Dfp32 N(0, 0, 0);
	for (int i = 0; i < 4; i++)
	{
		CPlane3Dfp32 P;
		P.Create(C[s_lTri[i][0]], C[s_lTri[i][1]], C[s_lTri[i][2]]);
		N += P.n;
	}
	CSplineBrush_FaceEval::NormalizeOrZero(N);

	const fp64 Alpha = fp64(_Rotation) * MMATH_2PI;
	const fp32 c = fp32(std::cos(Alpha)), s = fp32(std::sin(Alpha));
	// The axes and the pair of components they turn in.
	int a0, a1;
	// Ties between x and y go to x. A zero normal takes the first branch, since 0 < 0.001.
	if (std::sqrt(N.x * N.x + N.y * N.y) < std::fabs(N.z + 0.001f))
		_U = CVec3Dfp32(1, 0, 0), _V = CVec3Dfp32(0, -1, 0), a0 = 0, a1 = 1;
	else if (std::fabs(N.y) < std::fabs(N.x) + 0.001f)
		_U = CVec3Dfp32(0, 1, 0), _V = CVec3Dfp32(0, 0, -1), a0 = 1, a1 = 2;
	else
		_U = CVec3Dfp32(1, 0, 0), _V = CVec3Dfp32(0, 0, -1), a0 = 0, a1 = 2;
	for (CVec3Dfp32* pAxis : {&_U, &_V})
	{
		// Both components are copied first because the next line overwrites one of them. A quarter
		// turn takes (1, 0) to (0, 1).
		const fp32 p = pAxis->k[a0], q = pAxis->k[a1];
		pAxis->k[a0] = p * c - q * s;
		pAxis->k[a1] = p * s + q * c;
	}
}

bool CSplineBrush::Face_SetMappingType(int _iFace, int _Type)
{
	CVec2Dfp32 Offset(0, 0), Scale(1, 1);
	fp32 Rotation = 0.0f;
	// The order matters: the values are read under the old type, then the bits change, then a
	// neutral mapping is laid down for ApplyMapping to work on. The editor's numbers carry over,
	// not the look: a scale of 2 means two repetitions across the face in type 0, but 2 world
	// units per repetition in type 2.
	Face_GetMapping(_iFace, Offset, Scale, Rotation);
	m_lFaces[_iFace].SetMappingTypeBits(_Type);
	Face_SetDefaultMapping(_iFace, CVec2Dfp32(0, 0), CVec2Dfp32(1, 1), 0.0f);
	m_lFaces[_iFace].ApplyMapping(Offset, Scale, Rotation);
	return true;
}

void CSplineBrush::RescaleSizeMappings(CVec2Dfp32* _pSizes, bool _bApply)
{
	// Meant for two passes around a change of shape: the first records sizes, the second applies
	// them. _pSizes is indexed by face, so face order and mapping types must not change in
	// between.
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		if (m_lFaces[f].GetMappingType() != SPLINEBRUSH_MAPPING_SIZESCALED)
			continue;
		const CVec2Dfp32 Size = Face_GetSize(f);
		if (!_bApply)
		{
			_pSizes[f] = Size;
			continue;
		}
		// ApplyMapping inverts the scale for this type. A side growing from 4 to 8 passes 0.5,
		// which doubles the row length and keeps the world length per repetition.
		m_lFaces[f].ApplyMapping(CVec2Dfp32(0, 0), CVec2Dfp32(_pSizes[f].x / Size.x, _pSizes[f].y / Size.y), 0.0f);
	}
}
