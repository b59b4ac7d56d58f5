/*
 * Converts texture mappings between the editor form, with offsets, scales and a rotation, and the
 * pair of texture axes, and stores both forms as little-endian floats. Going to axes, the face
 * normal picks two base axes, which are turned and then scaled. Going back, the normal is
 * recovered as the cross product of the axes, the same choice is made, and angle and lengths are
 * measured against it. Both directions must share ChooseBaseAxes, or a mapping would not survive
 * the round trip.
 */
#include "XRTextureMapping.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"

#include <cmath>

namespace
{
struct CBaseAxes
{
	CVec3Dfp64 m_U;
	CVec3Dfp64 m_V;
	int m_a, m_b; // the components the rotation turns
};

// The base axes of a face normal. The floor test adds the tolerance to n.z before
// taking its absolute value, so a slightly downward normal still counts as a floor.
CBaseAxes ChooseBaseAxes(const CVec3Dfp64& _n, fp64 _e)
{
	CBaseAxes Base;
	// On a 45-degree slope the tolerance decides. With 0.001, the normal (0.6, 0, 0.6) compares
	// 0.6 with 0.601 and is a floor, while (0.6, 0, -0.6) compares 0.6 with 0.599 and is a wall.
	if (std::sqrt(_n.x * _n.x + _n.y * _n.y) < std::fabs(_n.z + _e))
	{
		Base.m_U = CVec3Dfp64(1, 0, 0);
		Base.m_V = CVec3Dfp64(0, -1, 0);
		Base.m_a = 0;
		Base.m_b = 1;
	}
	else if (std::fabs(_n.y) < std::fabs(_n.x) + _e)
	{
		// A wall with |n.x| equal to |n.y| also comes here, through the tolerance.
		Base.m_U = CVec3Dfp64(0, 1, 0);
		Base.m_V = CVec3Dfp64(0, 0, -1);
		Base.m_a = 1;
		Base.m_b = 2;
	}
	else
	{
		Base.m_U = CVec3Dfp64(1, 0, 0);
		Base.m_V = CVec3Dfp64(0, 0, -1);
		Base.m_a = 0;
		Base.m_b = 2;
	}
	return Base;
}

fp64 Dot(const CVec3Dfp64& _a, const CVec3Dfp64& _b)
{
	return _a.x * _b.x + _a.y * _b.y + _a.z * _b.z;
}
CVec3Dfp64 Cross(const CVec3Dfp64& _a, const CVec3Dfp64& _b)
{
	return CVec3Dfp64(_a.y * _b.z - _a.z * _b.y, _a.z * _b.x - _a.x * _b.z, _a.x * _b.y - _a.y * _b.x);
}
CVec3Dfp64 Widen(const CVec3Dfp32& _v)
{
	return CVec3Dfp64(_v.x, _v.y, _v.z);
}
fp64 Len(const CVec3Dfp64& _v)
{
	return std::sqrt(Dot(_v, _v));
}

fp32 LoadFloat(const uint8* _p)
{
	const uint32 Bits = MRTC_LoadLE32(_p);
	fp32 f;
	memcpy(&f, &Bits, 4);
	return f;
}
void StoreFloat(uint8* _p, fp32 _f)
{
	uint32 Bits;
	memcpy(&Bits, &_f, 4);
	MRTC_StoreLE32(_p, Bits);
}
} // namespace

// ---------------------------------------------------------------------------------
// CXR_PlaneMapping
// ---------------------------------------------------------------------------------
CXR_PlaneMapping::CXR_PlaneMapping() : m_U(1, 0, 0), m_UOffset(0), m_V(0, 1, 0), m_VOffset(0)
{
}

void CXR_PlaneMapping::Create(const CXR_BoxMapping& _Mapping, const CVec3Dfp64& _Normal)
{
	MSCOPE(CXR_PlaneMapping::Create, XR);
	CBaseAxes Base = ChooseBaseAxes(_Normal, 0.001);

	// Degrees to radians through the single-precision factor -1/360, as stored
	// mappings were made with it.
	const fp32 MinusOneOver360 = -0.0027777778f;
	// The negative factor sets the turning direction. A rotation of 90 gives minus a quarter turn,
	// so c is 0 and s is -1: the floor axes U (1,0,0) and V (0,-1,0) become (0,1,0) and (1,0,0).
	const fp64 Theta = fp64(_Mapping.m_Rotation) * fp64(MinusOneOver360) * 2.0 * 3.14159265358979323846;
	const fp64 c = std::cos(Theta), s = std::sin(Theta);
	CVec3Dfp64* lpAxes[2] = {&Base.m_U, &Base.m_V};
	for (CVec3Dfp64* pAxis : lpAxes)
	{
		// Both components are copied first, because the second assignment still needs the old
		// value of the first.
		const fp64 a = pAxis->k[Base.m_a], b = pAxis->k[Base.m_b];
		pAxis->k[Base.m_a] = a * c + b * s;
		pAxis->k[Base.m_b] = b * c - a * s;
	}
	for (int i = 0; i < 3; i++)
	{
		// The base axes have unit length, so the scale becomes the length of the axis; the
		// conversion back reads it from there.
		m_U.k[i] = fp32(Base.m_U.k[i] * _Mapping.m_UScale);
		m_V.k[i] = fp32(Base.m_V.k[i] * _Mapping.m_VScale);
	}
	m_UOffset = _Mapping.m_UOffset;
	m_VOffset = _Mapping.m_VOffset;
}

void CXR_PlaneMapping::Create(const CXR_BoxMapping& _Mapping, const CPlane3Dfp32& _Plane)
{
	MSCOPE(CXR_PlaneMapping::Create_2, XR);
	Create(_Mapping, Widen(_Plane.n));
}

bool CXR_PlaneMapping::AlmostEqual(const CXR_PlaneMapping& _Other, fp32 _Epsilon) const
{
	fp32 dU = 0, dV = 0;
	for (int i = 0; i < 3; i++)
	{
		dU += (m_U.k[i] - _Other.m_U.k[i]) * (m_U.k[i] - _Other.m_U.k[i]);
		dV += (m_V.k[i] - _Other.m_V.k[i]) * (m_V.k[i] - _Other.m_V.k[i]);
	}
	const fp32 e2 = _Epsilon * _Epsilon;
	return dU <= e2 && dV <= e2 && std::fabs(m_UOffset - _Other.m_UOffset) <= _Epsilon &&
		std::fabs(m_VOffset - _Other.m_VOffset) <= _Epsilon;
}

void CXR_PlaneMapping::Read(CCFile* _pFile)
{
	fp32 l[8];
	for (fp32& f : l)
		_pFile->ReadLE(f);
	m_U = CVec3Dfp32(l[0], l[1], l[2]);
	m_UOffset = l[3];
	m_V = CVec3Dfp32(l[4], l[5], l[6]);
	m_VOffset = l[7];
}

void CXR_PlaneMapping::ReadRaw(CCFile* _pFile)
{
	uint8 Block[32];
	_pFile->Read(Block, mint(sizeof(Block)));
	m_U = CVec3Dfp32(LoadFloat(Block), LoadFloat(Block + 4), LoadFloat(Block + 8));
	m_UOffset = LoadFloat(Block + 12);
	m_V = CVec3Dfp32(LoadFloat(Block + 16), LoadFloat(Block + 20), LoadFloat(Block + 24));
	m_VOffset = LoadFloat(Block + 28);
}

void CXR_PlaneMapping::Write(CCFile* _pFile) const
{
	uint8 Block[32];
	const fp32 l[8] = {m_U.x, m_U.y, m_U.z, m_UOffset, m_V.x, m_V.y, m_V.z, m_VOffset};
	for (int i = 0; i < 8; i++)
		StoreFloat(Block + 4 * i, l[i]);
	_pFile->Write(Block, mint(sizeof(Block)));
}

// ---------------------------------------------------------------------------------
// CXR_BoxMapping
// ---------------------------------------------------------------------------------
CXR_BoxMapping::CXR_BoxMapping() : m_UOffset(0), m_VOffset(0), m_UScale(1.0f), m_VScale(1.0f), m_Rotation(0)
{
}

// The rotation is measured on the U axis alone. V adds its length and its side, so a V axis that
// is not perpendicular to U comes back as a perpendicular one.
void CXR_BoxMapping::Create(const CXR_PlaneMapping& _Mapping, fp32 _Epsilon)
{
	MSCOPE(CXR_BoxMapping::Create, XR);
	const CVec3Dfp64 U = Widen(_Mapping.m_U), V = Widen(_Mapping.m_V);
	const CVec3Dfp64 N = Cross(U, V);
	const CBaseAxes Base = ChooseBaseAxes(N, _Epsilon);
	const CVec3Dfp64 Nb = Cross(Base.m_U, Base.m_V);

	const fp64 LenU = Len(U), LenV = Len(V);
	// A U axis of zero length gives rotation 0 and scale 0 instead of a division by zero.
	fp64 Cos = (LenU > 0.0) ? Dot(Base.m_U, U) / (Len(Base.m_U) * LenU) : 1.0;
	// Rounding can push the cosine slightly past 1, where acos gives no number.
	Cos = (Cos < -1.0) ? -1.0 : (Cos > 1.0 ? 1.0 : Cos);
	fp64 Turns = std::acos(Cos) / (2.0 * 3.14159265358979323846);
	// acos gives 0 to half a turn without a direction; the side of the base axis on which U lies
	// supplies the sign. For U (0,1,0) and V (1,0,0) on a floor the dot product is 1, so the
	// rotation is +90, the value that made these axes in the example above.
	if (Dot(Cross(U, Base.m_U), Nb) < 0.0)
		Turns = -Turns;
	m_Rotation = fp32(Turns * 360.0);

	m_UScale = fp32(LenU);
	// Lengths cannot be negative, so mirroring is kept in the V scale. A mapping made with U scale
	// -1 and rotation 0 returns as rotation 180 with U scale 1 and a negative V scale, which gives
	// the same axes.
	m_VScale = fp32((Dot(Nb, N) < 0.0) ? -LenV : LenV);
	m_UOffset = _Mapping.m_UOffset;
	m_VOffset = _Mapping.m_VOffset;
}

bool CXR_BoxMapping::AlmostEqual(const CXR_BoxMapping& _Other, fp32 _Epsilon) const
{
	if (std::fabs(m_Rotation - _Other.m_Rotation) > _Epsilon)
		return false;
	const fp32 dUO = m_UOffset - _Other.m_UOffset, dVO = m_VOffset - _Other.m_VOffset;
	if (std::sqrt(dUO * dUO + dVO * dVO) > _Epsilon)
		return false;
	const fp32 dUS = m_UScale - _Other.m_UScale, dVS = m_VScale - _Other.m_VScale;
	if (std::sqrt(dUS * dUS + dVS * dVS) > _Epsilon)
		return false;
	return true;
}

void CXR_BoxMapping::Read(CCFile* _pFile)
{
	fp32 l[5];
	for (fp32& f : l)
		_pFile->ReadLE(f);
	m_UOffset = l[0];
	m_VOffset = l[1];
	m_UScale = l[2];
	m_VScale = l[3];
	m_Rotation = l[4];
}

void CXR_BoxMapping::Write(CCFile* _pFile) const
{
	uint8 Block[20];
	const fp32 l[5] = {m_UOffset, m_VOffset, m_UScale, m_VScale, m_Rotation};
	for (int i = 0; i < 5; i++)
		StoreFloat(Block + 4 * i, l[i]);
	_pFile->Write(Block, mint(sizeof(Block)));
}
