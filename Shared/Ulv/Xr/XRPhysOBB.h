// CPhysOBB: the oriented physics box (a centre, three axes, three half-sizes) in which
// the world physics moves objects, and the separating-axis tests of boxes against
// boxes and triangles, with their swept forms that fill a CCollisionInfo.
//
// Conventions shared by every test here:
// - Box space is the box's own frame, where it spans (-e0, -e1, -e2) to (e0, e1, e2).
//   The axes r0, r1, r2 are the box's directions in world space (rows 0-2 of its
//   placement), so a point goes into box space as the dot products (d . r0, d . r1,
//   d . r2) of d = p - c and comes back as c + q0 r0 + q1 r1 + q2 r2. Every
//   conversion, the face planes and the axis tests use this one convention.
// - A separating-axis test answers 0 when the shapes overlap (touching counts as
//   overlap), otherwise the number of the first axis that separates them.
// - A swept contact's plane faces against the movement; its time is the fraction of
//   the movement after which contact began, its distance negative when penetrating.
// All of it is plain arithmetic on the values given: no allocation, no state.
#ifndef XRPHYSOBB_H
#define XRPHYSOBB_H

#include "MMath.h"

class CCollisionInfo;
class CStr;

class CPhysOBB
{
public:
	CVec3Dfp32 m_C;    // centre
	CVec3Dfp32 m_A[3]; // axes r0, r1, r2 (expected orthonormal, not enforced)
	CVec3Dfp32 m_E;    // half-sizes e0, e1, e2 along the axes

	// Leaves the fifteen floats undefined, as plain values do.
	CPhysOBB() = default;

	// Centre from the translation row, axes from rows 0, 1, 2; the half-sizes stay.
	void SetPosition(const CMat4Dfp32& _Pos);
	void SetDimensions(const CVec3Dfp32& _E) { m_E = _E; }

	// Axis-aligned bounds: c +- (sum over i of abs(ri[k]) ei) on world axis k.
	void GetBoundBox(CBox3Dfp32& _Box) const;
	// The eight corners into _pV (room for 8), as signs of (e0 r0, e1 r1, e2 r2):
	// 0 (-,-,-), 1 (+,-,-), 2 (+,+,-), 3 (-,+,-), 4 (-,-,+), 5 (+,-,+), 6 (+,+,+), 7 (-,+,+).
	void GetVertices(CVec3Dfp32* _pV) const;
	// The largest squared length of the half-diagonals e0 r0 -+ e1 r1 -+ e2 r2.
	fp32 GetRadiusSqr() const;

	// World point into box space and back (see the head of this file).
	void TransformToBoxSpace(const CVec3Dfp32& _p, CVec3Dfp32& _Out) const;
	void TransformFromBoxSpace(const CVec3Dfp32& _q, CVec3Dfp32& _Out) const;

	// Signed distance of the box's nearest (farthest) point from the plane:
	// n . c + d -+ sum of abs(n . ri) ei. The double forms compute in double.
	fp32 MinDistance(const CPlane3Dfp32& _Plane) const;
	fp32 MaxDistance(const CPlane3Dfp32& _Plane) const;
	fp64 MinDistance(const CPlane3Dfp64& _Plane) const;
	fp64 MaxDistance(const CPlane3Dfp64& _Plane) const;
	// The plane of normal _n touching the box with the whole box behind it.
	void GetSupportPlane(const CVec3Dfp32& _n, CPlane3Dfp32& _Plane) const;

	// Box-space point tests: inside (faces included), squared distance to the box (0
	// inside), squared distance to the farthest corner.
	bool LocalPointInside(const CVec3Dfp32& _p) const;
	fp32 LocalPointDistanceSqr(const CVec3Dfp32& _p) const;
	fp32 LocalPointMaxDistanceSqr(const CVec3Dfp32& _p) const;
	// Clips the box-space segment p0-p1 to the box; on a hit (touching a face counts)
	// writes the entry point, or p0 itself when it lies inside, and returns true.
	bool LocalIntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CVec3Dfp32& _Hit) const;
	// The world plane of the face on which the box-space point lies (within 0.001; x
	// faces first, then y, then z; the -e face before the +e face), normal out of the
	// box. A point on no face writes "(CPhysOBB::GetPlaneFromLocalPoint) Invalid
	// point." to the console and gives the face x = -e0 as if the box had half-size 1.
	void GetPlaneFromLocalPoint(const CVec3Dfp32& _p, CPlane3Dfp32& _Plane) const;

	// Axes times the 3x3 part of _M (row vectors), centre transformed as a point,
	// half-sizes copied. _Out may be this box.
	void Transform(const CMat4Dfp32& _M, CPhysOBB& _Out) const;
};

// The plane of normal _n touching the box with the whole box behind it, in double.
void Phys_OBBSupportPlane(const CPhysOBB& _Box, const CVec3Dfp64& _n, CPlane3Dfp64& _Plane);

// ----- box against box ---------------------------------------------------------------

// 0 when A and B overlap, else the first separating axis: 1-3 A's axes, 4-6 B's axes,
// 7-15 the cross products ai x bj in the order i = 0..2, j = 0..2.
int Phys_TestOBB_OBB(const CPhysOBB& _A, const CPhysOBB& _B);
// Whether the static box S overlaps the moving box at its end B1. With a record, also
// the contact of the movement from B0 to B1: the plane of S (face or edge) that B1
// ran into. A separated pair leaves the record untouched.
bool Phys_IntersectOBB_OBB(const CPhysOBB& _S, const CPhysOBB& _B0, const CPhysOBB& _B1, CCollisionInfo* _pInfo);

// ----- box against triangle ----------------------------------------------------------

// Separating axes of a box against a triangle P0 P1 P2 (E0 = P1 - P0, E1 = P2 - P0,
// E2 = P2 - P1, N = E0 x E1): 1 the normal, 2-4 the box axes, 5-13 ri x Ej for i =
// 0..2, j = 0..2.
enum
{
	PHYS_OBBTRI_AXIS_NORMAL = 1,
	PHYS_OBBTRI_AXIS_BOX = 2,
	PHYS_OBBTRI_AXIS_EDGE = 5,
};

// 0 when the box overlaps the triangle (_pTri: 3 vertices), else the first separating
// axis, 1-13. A degenerate triangle is not rejected by its normal.
int Phys_TestOBB_Triangle(const CVec3Dfp64* _pTri, const CPhysOBB& _Box);
// The same axes for the box moved by _t (_To - _From): an axis separates only when the
// triangle lies beyond it on the same side both for the box in place and moved.
int Phys_TestOBB_TriangleSwept(fp32 _t, const CVec3Dfp32* _pTri, const CVec3Dfp32& _From, const CPhysOBB& _Box,
	const CVec3Dfp32& _To);
// Whether the box at its end placement B1 overlaps the triangle. With a record, the
// contact of the movement from B0 to B1 (a degenerate triangle never hits then).
// _bReversed makes the box the obstacle and the triangle the mover: the plane is
// turned to face the triangle and the contact point is taken on the triangle.
bool Phys_IntersectOBB_Triangle(const CVec3Dfp32& _P0, const CVec3Dfp32& _P1, const CVec3Dfp32& _P2,
	const CPhysOBB& _B0, const CPhysOBB& _B1, bool _bReversed, CCollisionInfo* _pInfo);
// The mean of the box's corners strictly behind the plane, each pushed onto it. With
// none behind, writes "(Phys_CalcIntersectionPoint) No point on backside of plane." to
// the console and gives (0, 0, 0).
void Phys_CalcIntersectionPoint(const CPhysOBB& _Box, const CPlane3Dfp32& _Plane, CVec3Dfp32& _Point);
// "Intersection", "Triangle", "Axis 0".."Axis 2", "Edge 0".."Edge 8" for the results.
CStr Phys_OBB_Triangle_AxisName(int _Axis);

// The helpers of the swept triangle test, in double.
// The plane of normal _n through the vertex of largest n . P (the first of equals).
void Phys_TriangleSupportPlane(const CVec3Dfp64& _n, const CVec3Dfp64* _pTri, CPlane3Dfp64& _Plane);
// The smallest signed vertex distance from the plane; *_piVertex gets its vertex (the
// first of equals).
fp64 Phys_TriangleMinDistance(const CVec3Dfp64* _pTri, const CPlane3Dfp64& _Plane, int* _piVertex);
// One candidate contact axis _L for the end box: skipped (false) when nearly zero,
// when the movement runs along it, or when the box was already behind the triangle's
// support plane before it moved; otherwise taken when its box distance beats _Best.
bool Phys_OBB_Triangle_TryAxis(const CPhysOBB& _B1, const CVec3Dfp64* _pTri, const CVec3Dfp64& _Move, CVec3Dfp64 _L,
	bool _bNormalize, fp64& _Best, CPlane3Dfp64& _Plane);
// The triangle's support plane along _L turned against the movement, and the end
// box's distance from it.
void Phys_OBB_Triangle_SeparatingPlane(const CPhysOBB& _B1, const CVec3Dfp64* _pTri, const CVec3Dfp64& _Move,
	const CVec3Dfp64& _L, fp64& _Distance, CPlane3Dfp64& _Plane);

#endif
