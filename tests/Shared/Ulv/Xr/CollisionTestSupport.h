// Boxes and turns for the collision tests, and the plain separating-axis reference the
// box tests are checked against: every candidate axis built as a vector, both shapes'
// corners projected on it, separated when the two intervals do not meet.
#ifndef COLLISIONTESTSUPPORT_H
#define COLLISIONTESTSUPPORT_H

#include "XRPhysOBB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace NCollisionTest
{
// A box with the given centre and half-sizes and axes rows 0-2 of _pAxes (the unit axes
// when null).
inline CPhysOBB Box(const CVec3Dfp32& _C, const CVec3Dfp32& _E, const CVec3Dfp32* _pAxes = nullptr)
{
	CPhysOBB B;
	B.m_C = _C;
	B.m_E = _E;
	for (int i = 0; i < 3; i++)
		B.m_A[i] = _pAxes ? _pAxes[i] : CVec3Dfp32(i == 0, i == 1, i == 2);
	return B;
}

// A placement turned by _Angle radians about z (rows are the turned axes), at _Pos.
inline CMat4Dfp32 TurnZ(fp32 _Angle, const CVec3Dfp32& _Pos)
{
	CMat4Dfp32 M;
	M.Unit();
	const fp32 c = std::cos(_Angle), s = std::sin(_Angle);
	M.k[0][0] = c;
	M.k[0][1] = s;
	M.k[1][0] = -s;
	M.k[1][1] = c;
	M.SetRow(3, _Pos);
	return M;
}

// The three axes of a rotation given by a quaternion (normalised here).
inline void QuatAxes(fp64 _x, fp64 _y, fp64 _z, fp64 _w, CVec3Dfp32* _pAxes)
{
	const fp64 Len = std::sqrt(_x * _x + _y * _y + _z * _z + _w * _w);
	const fp64 x = _x / Len, y = _y / Len, z = _z / Len, w = _w / Len;
	_pAxes[0] = CVec3Dfp32(fp32(1 - 2 * (y * y + z * z)), fp32(2 * (x * y + z * w)), fp32(2 * (x * z - y * w)));
	_pAxes[1] = CVec3Dfp32(fp32(2 * (x * y - z * w)), fp32(1 - 2 * (x * x + z * z)), fp32(2 * (y * z + x * w)));
	_pAxes[2] = CVec3Dfp32(fp32(2 * (x * z + y * w)), fp32(2 * (y * z - x * w)), fp32(1 - 2 * (x * x + y * y)));
}

inline void ExpectVec(const CVec3Dfp32& _v, fp32 _x, fp32 _y, fp32 _z, fp32 _Eps = 1e-5f)
{
	EXPECT_NEAR(_v.x, _x, _Eps);
	EXPECT_NEAR(_v.y, _y, _Eps);
	EXPECT_NEAR(_v.z, _z, _Eps);
}

inline CVec3Dfp64 D(const CVec3Dfp32& _v)
{
	return CVec3Dfp64(_v.x, _v.y, _v.z);
}

inline CVec3Dfp64 CrossD(const CVec3Dfp64& _a, const CVec3Dfp64& _b)
{
	CVec3Dfp64 c;
	_a.CrossProduct(_b, c);
	return c;
}

// The corners of a box in double.
inline std::vector<CVec3Dfp64> Corners(const CPhysOBB& _B)
{
	std::vector<CVec3Dfp64> l;
	for (int v = 0; v < 8; v++)
	{
		CVec3Dfp64 p = D(_B.m_C);
		for (int i = 0; i < 3; i++)
			p += D(_B.m_A[i]) * (((v >> i) & 1) ? fp64(_B.m_E.k[i]) : -fp64(_B.m_E.k[i]));
		l.push_back(p);
	}
	return l;
}

// The gap between two point sets along L (normalised here): positive when they are
// apart, negative when their intervals overlap.
inline fp64 Gap(const std::vector<CVec3Dfp64>& _A, const std::vector<CVec3Dfp64>& _B, CVec3Dfp64 _L)
{
	_L.Normalize();
	fp64 a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
	for (const CVec3Dfp64& p : _A)
	{
		a0 = std::min(a0, p.Dot(_L));
		a1 = std::max(a1, p.Dot(_L));
	}
	for (const CVec3Dfp64& p : _B)
	{
		b0 = std::min(b0, p.Dot(_L));
		b1 = std::max(b1, p.Dot(_L));
	}
	return std::max(b0 - a1, a0 - b1);
}

// The reference answer over the candidate axes in order: 0 when none separates, else
// the first (1-based) that does. _bClear tells whether every axis decided by more than
// a small margin (and no cross axis was nearly degenerate), so float rounding in the
// code under test cannot flip it.
inline int ReferenceSAT(const std::vector<CVec3Dfp64>& _A, const std::vector<CVec3Dfp64>& _B,
	const std::vector<CVec3Dfp64>& _lAxes, bool& _bClear)
{
	_bClear = true;
	int First = 0;
	for (size_t k = 0; k < _lAxes.size(); k++)
	{
		if (_lAxes[k].LengthSqr() < 1e-4)
		{
			_bClear = false;
			continue;
		}
		const fp64 g = Gap(_A, _B, _lAxes[k]);
		if (std::fabs(g) < 1e-3)
			_bClear = false;
		if (g > 0 && !First)
			First = int(k) + 1;
	}
	return First;
}
} // namespace NCollisionTest

#endif
