// Box against triangle: the static separating-axis test (in double), its swept form,
// and the swept contact that the collision set and the world model's box queries use.
#include "XRPhysOBB.h"
#include "XRCollisionInfo.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_Str.h"

#include <algorithm>

namespace
{
template <class T>
TVector3<T> Cross(const TVector3<T>& _a, const TVector3<T>& _b)
{
	TVector3<T> c;
	_a.CrossProduct(_b, c);
	return c;
}

template <class T>
TVector3<T> BoxAxis(const CPhysOBB& _Box, int _i)
{
	return TVector3<T>(T(_Box.m_A[_i].x), T(_Box.m_A[_i].y), T(_Box.m_A[_i].z));
}

// Whether the triangle's values on an axis, relative to the box centre (the smallest
// and largest over its vertices), lie wholly beyond the box's radius: +1 above, -1
// below, 0 not separated.
template <class T>
int Side(T _Min, T _Max, T _Radius)
{
	if (_Min > _Radius)
		return 1;
	if (_Max < -_Radius)
		return -1;
	return 0;
}

// The thirteen axes of a box against a triangle, in the test order. For each axis the
// triangle's vertices project to D . L plus offsets that do not depend on the box
// centre; the callback gets the axis number, the offsets' range (lo, hi: the smallest
// and largest of 0 and the vertex offsets) and the box's radius, and answers whether the
// axis separates.
template <class T, class FAxis>
int ForEachTriangleAxis(const TVector3<T>* _pTri, const CPhysOBB& _Box, FAxis _Axis)
{
	const TVector3<T> E0 = _pTri[1] - _pTri[0];
	const TVector3<T> E1 = _pTri[2] - _pTri[0];
	const TVector3<T> E2 = _pTri[2] - _pTri[1];
	const TVector3<T> N = Cross(E0, E1);
	const TVector3<T> r[3] = {BoxAxis<T>(_Box, 0), BoxAxis<T>(_Box, 1), BoxAxis<T>(_Box, 2)};
	const T e[3] = {T(_Box.m_E.x), T(_Box.m_E.y), T(_Box.m_E.z)};

	// 1: the normal; every vertex has the same value.
	{
		const T Radius = e[0] * M_Fabs(r[0].Dot(N)) + e[1] * M_Fabs(r[1].Dot(N)) + e[2] * M_Fabs(r[2].Dot(N));
		if (_Axis(PHYS_OBBTRI_AXIS_NORMAL, N, T(0), T(0), Radius))
			return PHYS_OBBTRI_AXIS_NORMAL;
	}
	// 2-4: the box axes.
	for (int i = 0; i < 3; i++)
	{
		const T a = E0.Dot(r[i]), b = E1.Dot(r[i]);
		if (_Axis(PHYS_OBBTRI_AXIS_BOX + i, r[i], std::min({T(0), a, b}), std::max({T(0), a, b}), e[i]))
			return PHYS_OBBTRI_AXIS_BOX + i;
	}
	// 5-13: ri x Ej; two of the vertices coincide on each, the other lies q away.
	const TVector3<T>* lpE[3] = {&E0, &E1, &E2};
	for (int i = 0; i < 3; i++)
	{
		const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
		const T rN = r[i].Dot(N);
		for (int j = 0; j < 3; j++)
		{
			const TVector3<T>& E = *lpE[j];
			const T q = (j == 0) ? rN : -rN;
			const T Radius = e[i1] * M_Fabs(E.Dot(r[i2])) + e[i2] * M_Fabs(E.Dot(r[i1]));
			const TVector3<T> L = Cross(r[i], E);
			const int Axis = PHYS_OBBTRI_AXIS_EDGE + 3 * i + j;
			if (_Axis(Axis, L, std::min(T(0), q), std::max(T(0), q), Radius))
				return Axis;
		}
	}
	return 0;
}
} // namespace

int Phys_TestOBB_Triangle(const CVec3Dfp64* _pTri, const CPhysOBB& _Box)
{
	const CVec3Dfp64 D = _pTri[0] - CVec3Dfp64(_Box.m_C.x, _Box.m_C.y, _Box.m_C.z);
	return ForEachTriangleAxis<fp64>(_pTri, _Box, [&](int, const CVec3Dfp64& _L, fp64 _Lo, fp64 _Hi, fp64 _Radius) {
		const fp64 p = D.Dot(_L);
		return Side(p + _Lo, p + _Hi, _Radius) != 0;
	});
}

int Phys_TestOBB_TriangleSwept(fp32 _t, const CVec3Dfp32* _pTri, const CVec3Dfp32& _From, const CPhysOBB& _Box,
	const CVec3Dfp32& _To)
{
	const CVec3Dfp32 D0 = _pTri[0] - _Box.m_C;
	const CVec3Dfp32 D1 = _pTri[0] - (_Box.m_C + (_To - _From) * _t);
	return ForEachTriangleAxis<fp32>(_pTri, _Box, [&](int, const CVec3Dfp32& _L, fp32 _Lo, fp32 _Hi, fp32 _Radius) {
		const fp32 p0 = D0.Dot(_L), p1 = D1.Dot(_L);
		const int s = Side(p0 + _Lo, p0 + _Hi, _Radius);
		return s != 0 && s == Side(p1 + _Lo, p1 + _Hi, _Radius);
	});
}

CStr Phys_OBB_Triangle_AxisName(int _Axis)
{
	if (_Axis == 0)
		return CStr("Intersection");
	if (_Axis == PHYS_OBBTRI_AXIS_NORMAL)
		return CStr("Triangle");
	if (_Axis < PHYS_OBBTRI_AXIS_EDGE)
		return CStr("Axis %d", _Axis - PHYS_OBBTRI_AXIS_BOX);
	return CStr("Edge %d", _Axis - PHYS_OBBTRI_AXIS_EDGE);
}

void Phys_TriangleSupportPlane(const CVec3Dfp64& _n, const CVec3Dfp64* _pTri, CPlane3Dfp64& _Plane)
{
	int iBest = 0;
	fp64 Best = _n.Dot(_pTri[0]);
	for (int i = 1; i < 3; i++)
	{
		const fp64 v = _n.Dot(_pTri[i]);
		if (v > Best)
		{
			Best = v;
			iBest = i;
		}
	}
	_Plane = CPlane3Dfp64(_n, -_n.Dot(_pTri[iBest]));
}

fp64 Phys_TriangleMinDistance(const CVec3Dfp64* _pTri, const CPlane3Dfp64& _Plane, int* _piVertex)
{
	int iMin = 0;
	fp64 Min = _Plane.Distance(_pTri[0]);
	for (int i = 1; i < 3; i++)
	{
		const fp64 v = _Plane.Distance(_pTri[i]);
		if (v < Min)
		{
			Min = v;
			iMin = i;
		}
	}
	if (_piVertex)
		*_piVertex = iMin;
	return Min;
}

bool Phys_OBB_Triangle_TryAxis(const CPhysOBB& _B1, const CVec3Dfp64* _pTri, const CVec3Dfp64& _Move, CVec3Dfp64 _L,
	bool _bNormalize, fp64& _Best, CPlane3Dfp64& _Plane)
{
	if (_L.Dot(_L) < 0.001)
		return false;
	if (_bNormalize)
		_L.Normalize();
	const fp64 k = _Move.Dot(_L);
	if (M_Fabs(k) < 0.001)
		return false;
	const CVec3Dfp64 n = (k < 0.0) ? _L : -_L;
	CPlane3Dfp64 Plane;
	Phys_TriangleSupportPlane(n, _pTri, Plane);
	const fp64 h = _B1.MinDistance(Plane);
	// Behind the plane already before the movement: not the face it ran into.
	if (h < _Move.Dot(n) - 0.001)
		return false;
	if (!(h > _Best))
		return false;
	_Best = h;
	_Plane = Plane;
	return true;
}

void Phys_OBB_Triangle_SeparatingPlane(const CPhysOBB& _B1, const CVec3Dfp64* _pTri, const CVec3Dfp64& _Move,
	const CVec3Dfp64& _L, fp64& _Distance, CPlane3Dfp64& _Plane)
{
	const CVec3Dfp64 n = (_Move.Dot(_L) < 0.0) ? _L : -_L;
	Phys_TriangleSupportPlane(n, _pTri, _Plane);
	_Distance = _B1.MinDistance(_Plane);
}

bool Phys_IntersectOBB_Triangle(const CVec3Dfp32& _P0, const CVec3Dfp32& _P1, const CVec3Dfp32& _P2,
	const CPhysOBB& _B0, const CPhysOBB& _B1, bool _bReversed, CCollisionInfo* _pInfo)
{
	const CVec3Dfp64 Tri[3] = {CVec3Dfp64(_P0.x, _P0.y, _P0.z), CVec3Dfp64(_P1.x, _P1.y, _P1.z),
		CVec3Dfp64(_P2.x, _P2.y, _P2.z)};
	if (!_pInfo)
		return Phys_TestOBB_Triangle(Tri, _B1) == 0;

	const CVec3Dfp64 E0 = Tri[1] - Tri[0];
	const CVec3Dfp64 E1 = Tri[2] - Tri[0];
	CVec3Dfp64 N = Cross(E0, E1);
	if (N.Dot(N) < 0.0001)
		return false;
	const CVec3Dfp64 E2 = Tri[2] - Tri[1];
	if (Phys_TestOBB_Triangle(Tri, _B1))
		return false;

	const CVec3Dfp64 c0(_B0.m_C.x, _B0.m_C.y, _B0.m_C.z), c1(_B1.m_C.x, _B1.m_C.y, _B1.m_C.z);
	const CVec3Dfp64 m = c1 - c0;
	N.Normalize();
	fp64 Best = -100001.0;
	CPlane3Dfp64 Plane(CVec3Dfp64(0.0, 0.0, 0.0), 0.0);

	// Candidates: the normal, the end box's axes, then its axes crossed with the edges.
	const CVec3Dfp64* lpE[3] = {&E0, &E1, &E2};
	Phys_OBB_Triangle_TryAxis(_B1, Tri, m, N, false, Best, Plane);
	for (int i = 0; i < 3; i++)
		Phys_OBB_Triangle_TryAxis(_B1, Tri, m, BoxAxis<fp64>(_B1, i), false, Best, Plane);
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			Phys_OBB_Triangle_TryAxis(_B1, Tri, m, Cross(BoxAxis<fp64>(_B1, i), *lpE[j]), true, Best, Plane);

	if (Best < -100000.0)
	{
		// No axis faces the movement (the box slides along the triangle): take the axis
		// that separated them at the start.
		const int Axis = Phys_TestOBB_Triangle(Tri, _B0);
		CVec3Dfp64 L = N;
		if (Axis >= PHYS_OBBTRI_AXIS_EDGE)
		{
			const int i = (Axis - PHYS_OBBTRI_AXIS_EDGE) / 3, j = (Axis - PHYS_OBBTRI_AXIS_EDGE) % 3;
			L = Cross(BoxAxis<fp64>(_B0, i), *lpE[j]);
			L.Normalize();
		}
		else if (Axis >= PHYS_OBBTRI_AXIS_BOX)
			L = BoxAxis<fp64>(_B0, Axis - PHYS_OBBTRI_AXIS_BOX);
		Phys_OBB_Triangle_SeparatingPlane(_B1, Tri, m, L, Best, Plane);
	}

	if (_bReversed)
		Phys_OBBSupportPlane(_B1, -Plane.n, Plane);

	_pInfo->m_Plane = CPlane3Dfp32(CVec3Dfp32(fp32(Plane.n.x), fp32(Plane.n.y), fp32(Plane.n.z)), fp32(Plane.d));
	_pInfo->m_bIsValid = 1;
	_pInfo->m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);

	fp64 Distance;
	if (_bReversed)
	{
		int iVertex = 0;
		Distance = Phys_TriangleMinDistance(Tri, Plane, &iVertex) - 0.001;
		const CVec3Dfp64 p = Tri[iVertex] - Plane.n * Distance;
		_pInfo->m_LocalPos = CVec3Dfp32(fp32(p.x), fp32(p.y), fp32(p.z));
	}
	else
	{
		Distance = _B1.MinDistance(Plane) - 0.001;
		const CVec3Dfp64 p = c1 - Plane.n * Plane.Distance(c1);
		_pInfo->m_Pos = CVec3Dfp32(fp32(p.x), fp32(p.y), fp32(p.z));
		_pInfo->m_LocalPos = _pInfo->m_Pos;
	}
	_pInfo->m_Distance = fp32(Distance);

	const fp64 k = Plane.n.Dot(m);
	const fp64 Limit = -0.001 * m.Length();
	_pInfo->m_Time = (k < Limit) ? fp32(std::clamp(1.0 - Distance / k, 0.0, 1.0)) : 1.0f;
	return true;
}

void Phys_CalcIntersectionPoint(const CPhysOBB& _Box, const CPlane3Dfp32& _Plane, CVec3Dfp32& _Point)
{
	CVec3Dfp32 lV[8];
	_Box.GetVertices(lV);
	CVec3Dfp32 Sum(0.0f, 0.0f, 0.0f);
	int n = 0;
	for (const CVec3Dfp32& K : lV)
	{
		const fp32 s = _Plane.Distance(K);
		if (s < 0.0f)
		{
			Sum += K - _Plane.n * s;
			n++;
		}
	}
	if (!n)
	{
		ConsoleWrite("(Phys_CalcIntersectionPoint) No point on backside of plane.");
		_Point = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		return;
	}
	_Point = Sum / fp32(n);
}
