// Polygon clipping by planes, polygon areas and interpolation of 4x4 float matrices.
//
// CutFence clips a convex polygon by a list of planes, one plane after the other. The
// clipper alternates between the caller's arrays and a buffer of its own on the stack
// and copies the result back, so the caller's vertex array (and every texture-
// coordinate array passed) must have room for CUTFENCE_MAXVERTICES vertices whatever
// the input count. Every function here is reentrant.
//
// The matrix helpers follow the maths conventions of MMath.h: rows, translation in
// the fourth row, vectors multiplied on the left.
#ifndef MMATH_CLIP_H
#define MMATH_CLIP_H

#include "MMath.h"

enum
{
	// Most vertices a clipped polygon (intermediate or final) may have.
	CUTFENCE_MAXVERTICES = 31,
	// Most input vertices of the plain single-precision form.
	CUTFENCE_MAXINPUT_FP4 = 64,
	// Most input vertices of the double-precision and texture-mapping forms.
	CUTFENCE_MAXINPUT = 32,
};

// Clips the polygon _pV (_nV vertices) by the _np planes _pP in order, keeping on each
// plane the part where n . v + d is below 0.0001. The result replaces the polygon in
// _pV (room for CUTFENCE_MAXVERTICES entries required) and its count is returned: 0
// when the polygon is clipped away or fewer than 3 vertices remain. _bClipped becomes
// 1 when any plane rejected or cut the polygon, else 0. A count of 0 or less returns 0;
// a plane count of 0 or less returns the count unchanged. More than
// CUTFENCE_MAXINPUT_FP4 input vertices raise CCException "Too many vertices." under
// "CutFence"; a clip that would need more than 31 vertices raises the same message
// under "CutFace". _pP may be null only when _np <= 0.
int CutFence(CVec3Dfp32* _pV, int _nV, const CPlane3Dfp32* _pP, int _np, int& _bClipped);

// The same in double precision with the tolerance 1e-7 (the float constant widened).
// The input limit is CUTFENCE_MAXINPUT vertices.
int CutFence(CVec3Dfp64* _pV, int _nV, const CPlane3Dfp64* _pP, int _np, int& _bClipped);

// The same clip carrying up to three texture-coordinate sets along (each may be null;
// non-null sets are parallel to _pV and need room for CUTFENCE_MAXVERTICES entries).
// The kept side is where n . v + d is above -0.0001, or with _bBack where it is below
// 0.0001. No clipped flag. The input limit is CUTFENCE_MAXINPUT vertices.
int CutFence(CVec3Dfp32* _pV, int _nV, const CPlane3Dfp32* _pP, int _np, bool _bBack, CVec2Dfp32* _pTV0,
	CVec2Dfp32* _pTV1, CVec2Dfp32* _pTV2);

// The area of a convex polygon: the sum of the triangle areas |(v[i] - v[0]) x
// (v[i + 1] - v[0])| / 2 of the fan from its first vertex; 0 for fewer than 3
// vertices. The indexed forms take vertex _piV[k] as the polygon's k-th vertex (every
// index must lie inside _pV). Accumulated in the vertex type's precision.
fp32 CalcPolygonArea(const CVec3Dfp32* _pV, int _nV);
fp64 CalcPolygonArea(const CVec3Dfp64* _pV, int _nV);
fp32 CalcPolygonArea(const CVec3Dfp32* _pV, const uint32* _piV, int _nV);
fp64 CalcPolygonArea(const CVec3Dfp64* _pV, const uint32* _piV, int _nV);

// Out = the interpolation from A (t = 0) to B (t = 1): the normalised linear
// quaternion interpolation of the rotations along the shorter arc, the linear
// interpolation of the translations; elements 3, 7, 11 = 0 and 15 = 1. _Out may be
// _A or _B.
void MatrixLerp(const CMat4Dfp32& _A, const CMat4Dfp32& _B, fp32 _t, CMat4Dfp32& _Out);

// Out = the Catmull-Rom curve segment between M1 (t = 0) and M2 (t = 1) with the
// neighbours M0 and M3: the quaternion spline of the rotations (unit time spans) and
// the cubic Hermite curve of the translations; elements 3, 7, 11 = 0 and 15 = 1.
// _Out may be any of the inputs.
void MatrixSpline(const CMat4Dfp32& _M0, const CMat4Dfp32& _M1, const CMat4Dfp32& _M2, const CMat4Dfp32& _M3,
	fp32 _t, CMat4Dfp32& _Out);

// Out = A mirrored towards B: with d = B's translation - A's translation, s = d . (A's
// first row) and v = the normalised (d.x - s, d.y - s, d.z - s), the translation
// becomes A's + 2 (v . d) v and the first two rows A's rows minus 2 (row . v) v; the
// rows are then made orthonormal (row 0 normalised, row 2 = row 0 x row 1 normalised,
// row 1 = row 2 x row 0). Elements 3, 7, 11 and 15 of _Out are left as they are. _Out
// may be _A or _B.
void MatrixReflect(const CMat4Dfp32& _A, const CMat4Dfp32& _B, CMat4Dfp32& _Out);

#endif
