// The maths templates: vectors, matrices, planes, boxes, quaternions, splines and the
// packed colour.
#include "MMath.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

namespace
{
// A rotation of _Turns full turns about an axis, in the engine's convention: the
// half-angle in radians is turns x 0.5 x 2 pi.
CQuatfp32 QuatFromAxisTurns(CVec3Dfp32 _Axis, fp32 _Turns)
{
	_Axis.Normalize();
	const fp64 Half = fp64(_Turns) * 0.5 * MMATH_2PI;
	const fp32 s = fp32(std::sin(Half));
	return CQuatfp32(_Axis.x * s, _Axis.y * s, _Axis.z * s, fp32(std::cos(Half)));
}

CMat4Dfp32 MatrixFromQuat(const CQuatfp32& _q, const CVec3Dfp32& _Translation = CVec3Dfp32(0, 0, 0))
{
	CMat4Dfp32 M;
	M.Unit();
	_q.CreateMatrix3x3(M);
	M.SetRow(3, _Translation);
	return M;
}

void ExpectVecNear(const CVec3Dfp32& _v, fp32 _x, fp32 _y, fp32 _z, fp32 _Tol = 1e-5f)
{
	EXPECT_NEAR(_v.x, _x, _Tol);
	EXPECT_NEAR(_v.y, _y, _Tol);
	EXPECT_NEAR(_v.z, _z, _Tol);
}

void ExpectMatNear(const CMat4Dfp32& _a, const CMat4Dfp32& _b, fp32 _Tol = 1e-5f)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_NEAR(_a.k[r][c], _b.k[r][c], _Tol) << "element " << r << "," << c;
}

// Same rotation: q or -q.
void ExpectSameRotation(const CQuatfp32& _a, const CQuatfp32& _b, fp32 _Tol = 1e-5f)
{
	const fp32 Sign = (_a.DotProd(_b) < 0.0f) ? -1.0f : 1.0f;
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(_a.k[i], Sign * _b.k[i], _Tol) << "component " << i;
}

CMat4Dfp32 MatrixOfRows(const fp32 (&_lRows)[3][3])
{
	CMat4Dfp32 M;
	M.Unit();
	for (int r = 0; r < 3; r++)
		M.SetRow(r, CVec3Dfp32(_lRows[r][0], _lRows[r][1], _lRows[r][2]));
	return M;
}
} // namespace

// The types stay plain data: they can live in unions, arrays and memcpy'd buffers.
static_assert(std::is_trivially_copyable_v<CVec3Dfp32> && std::is_trivially_default_constructible_v<CVec3Dfp32>);
static_assert(std::is_trivially_copyable_v<CMat4Dfp32> && std::is_trivially_copyable_v<CQuatfp32>);
static_assert(sizeof(CVec3Dfp32) == 12 && sizeof(CVec3Dfp64) == 24 && sizeof(CMat4Dfp32) == 64);
static_assert(sizeof(CPlane3Dfp32) == 16 && sizeof(CBox3Dfp32) == 24 && sizeof(CQuatfp32) == 16);
static_assert(std::is_same_v<TVector3<float>, TVector3<float, CTypeDesc_fp4>>);
static_assert(std::is_same_v<TMatrix4<double>, TMatrix4<double, CTypeDesc_fp8>>);

// ---------------------------------------------------------------------------------
// Conventions: row vectors, translation in the fourth row, angles in turns
// ---------------------------------------------------------------------------------

TEST(Math, PointsAreRowsAndTranslationIsTheFourthRow)
{
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, CVec3Dfp32(10, 20, 30));
	M.k[0][1] = 2.0f; // x feeds into y' through row 0, column 1

	CVec3Dfp32 p(1, 2, 3);
	CVec3Dfp32 Out;
	p.MultiplyMatrix(M, Out);
	// x' = x m00 + y m10 + z m20 + m30, y' = x m01 + y m11 + z m21 + m31.
	ExpectVecNear(Out, 11, 24, 33);

	CVec3Dfp32 q = p;
	EXPECT_EQ(&(q *= M), &q);
	ExpectVecNear(q, 11, 24, 33);

	// The output may be the vector itself.
	p.MultiplyMatrix(M, p);
	ExpectVecNear(p, 11, 24, 33);

	// Directions ignore the translation.
	CVec3Dfp32 d(1, 0, 0);
	d.MultiplyMatrix3x3(M, d);
	ExpectVecNear(d, 1, 2, 0);
}

TEST(Math, ChainedMatricesApplyLeftFirst)
{
	CMat4Dfp32 A = MatrixFromQuat(QuatFromAxisTurns(CVec3Dfp32(0, 0, 1), 0.25f), CVec3Dfp32(1, 0, 0));
	CMat4Dfp32 B = MatrixFromQuat(QuatFromAxisTurns(CVec3Dfp32(1, 0, 0), 0.125f), CVec3Dfp32(0, 5, 0));
	CMat4Dfp32 AB;
	A.Multiply(B, AB);
	CVec3Dfp32 p(0.5f, -2.0f, 3.0f), Step, Direct;
	p.MultiplyMatrix(A, Step);
	Step.MultiplyMatrix(B, Step);
	p.MultiplyMatrix(AB, Direct);
	ExpectVecNear(Direct, Step.x, Step.y, Step.z);

	// The destination may be an operand.
	CMat4Dfp32 A2 = A;
	A2.Multiply(B, A2);
	ExpectMatNear(A2, AB);
}

TEST(Math, QuarterTurnQuaternionMatrix)
{
	// A quarter turn (0.25) about z: rows of the matrix as the engine writes them.
	CMat4Dfp32 M = MatrixFromQuat(QuatFromAxisTurns(CVec3Dfp32(0, 0, 1), 0.25f));
	const fp32 lExpect[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
	ExpectMatNear(M, MatrixOfRows(lExpect));
	// A point times the matrix takes row 0 for x.
	CVec3Dfp32 p(1, 0, 0);
	p *= M;
	ExpectVecNear(p, 0, -1, 0);

	// A whole turn is the identity again (the quaternion is -identity).
	CMat4Dfp32 Full = MatrixFromQuat(QuatFromAxisTurns(CVec3Dfp32(0.3f, 1, 0.2f), 1.0f));
	CMat4Dfp32 I;
	I.Unit();
	ExpectMatNear(Full, I);
}

TEST(Math, CreateMatrix3x3WritesOnlyTheRotation)
{
	CMat4Dfp32 M;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			M.k[r][c] = 99.0f;
	QuatFromAxisTurns(CVec3Dfp32(1, 1, 0), 0.1f).CreateMatrix3x3(M);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(M.k[i][3], 99.0f);
		EXPECT_EQ(M.k[3][i], 99.0f);
	}
	EXPECT_EQ(M.k[3][3], 99.0f);
}

// ---------------------------------------------------------------------------------
// Quaternions and matrices
// ---------------------------------------------------------------------------------

TEST(Math, QuaternionMatrixRoundTripInEveryBranch)
{
	struct CCase
	{
		const char* m_pBranch;
		CVec3Dfp32 m_Axis;
		fp32 m_Turns;
	};
	// The trace is positive for small angles; near a half turn the largest diagonal
	// element (the dominant axis) picks the branch.
	const CCase lCases[] = {
		{"w", CVec3Dfp32(1, 2, 3), 0.1f},
		{"x", CVec3Dfp32(1, 0.2f, 0.1f), 0.45f},
		{"y", CVec3Dfp32(0.2f, 1, 0.1f), 0.45f},
		{"z", CVec3Dfp32(0.1f, 0.2f, 1), 0.45f},
		{"x", CVec3Dfp32(1, 0, 0), 0.5f},
		{"y", CVec3Dfp32(0, 1, 0), 0.5f},
		{"z", CVec3Dfp32(0, 0, 1), 0.5f},
		{"w", CVec3Dfp32(0, 0, 1), 0.0f},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pBranch);
		const CQuatfp32 q = QuatFromAxisTurns(Case.m_Axis, Case.m_Turns);
		const CMat4Dfp32 M = MatrixFromQuat(q);

		// The case really exercises the branch it names.
		const fp32 Trace = M.k[0][0] + M.k[1][1] + M.k[2][2];
		const fp32 d0 = M.k[0][0], d1 = M.k[1][1], d2 = M.k[2][2];
		const char* pTaken = (Trace > 0) ? "w" : (d0 >= d1 && d0 >= d2) ? "x" : (d1 >= d2) ? "y" : "z";
		ASSERT_STREQ(pTaken, Case.m_pBranch);

		CQuatfp32 Back;
		Back.CreateFromMatrix(M);
		ExpectSameRotation(Back, q);
		ExpectMatNear(MatrixFromQuat(Back), M);
	}
}

TEST(Math, CreateFromMatrixOfTheIdentity)
{
	CMat4Dfp32 I;
	I.Unit();
	CQuatfp32 q;
	q.CreateFromMatrix(I);
	EXPECT_EQ(q.x, 0.0f);
	EXPECT_EQ(q.y, 0.0f);
	EXPECT_EQ(q.z, 0.0f);
	EXPECT_EQ(q.w, 1.0f);
}

TEST(Math, QuaternionLerpTakesTheShorterArc)
{
	const CQuatfp32 a = QuatFromAxisTurns(CVec3Dfp32(0, 0, 1), 0.0f);
	const CQuatfp32 b = QuatFromAxisTurns(CVec3Dfp32(0, 0, 1), 0.1f);
	const CQuatfp32 NegB(-b.x, -b.y, -b.z, -b.w);
	const CQuatfp32 Half = QuatFromAxisTurns(CVec3Dfp32(0, 0, 1), 0.05f);

	for (const CQuatfp32* pB : {&b, &NegB})
	{
		SCOPED_TRACE((pB == &b) ? "same hemisphere" : "opposite hemisphere");
		CQuatfp32 r;
		a.Lerp(*pB, 0.0f, r);
		ExpectSameRotation(r, a);
		a.Lerp(*pB, 1.0f, r);
		ExpectSameRotation(r, b);
		a.Lerp(*pB, 0.5f, r);
		ExpectSameRotation(r, Half); // the midpoint of the short arc, not of the long one
		EXPECT_NEAR(r.LengthSqr(), 1.0f, 1e-6f);
	}

	// The opposite-hemisphere form is t (a + b) - a.
	const CQuatfp32 p(1, 0, 0, 0), n(-0.6f, 0.8f, 0, 0);
	CQuatfp32 r;
	p.Lerp(n, 0.25f, r);
	const fp32 lRaw[4] = {0.25f * 0.4f - 1.0f, 0.25f * 0.8f, 0, 0};
	const fp32 Len = std::sqrt(lRaw[0] * lRaw[0] + lRaw[1] * lRaw[1]);
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(r.k[i], lRaw[i] / Len, 1e-6f);

	// A zero result is left unnormalised instead of becoming NaN.
	const CQuatfp32 Zero(0, 0, 0, 0);
	Zero.Lerp(Zero, 0.5f, r);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(r.k[i], 0.0f);

	// The output may be the quaternion itself.
	CQuatfp32 Self = a;
	Self.Lerp(b, 1.0f, Self);
	ExpectSameRotation(Self, b);
}

TEST(Math, QuaternionProductComposesLikeTheMatrices)
{
	// a (x) b turns by a first, then by b: its matrix is matrix(a) matrix(b).
	const CQuatfp32 a = QuatFromAxisTurns(CVec3Dfp32(1, 0, 0), 0.1f);
	const CQuatfp32 b = QuatFromAxisTurns(CVec3Dfp32(0, 1, 1), 0.3f);
	CQuatfp32 ab;
	a.Multiply(b, ab);
	CMat4Dfp32 Mab;
	MatrixFromQuat(a).Multiply(MatrixFromQuat(b), Mab);
	ExpectMatNear(MatrixFromQuat(ab), Mab);
	// The conjugate undoes the rotation; the product may be written into an operand.
	CQuatfp32 Inv = a;
	Inv.Inverse();
	CQuatfp32 r = a;
	r.Multiply(Inv, r);
	ExpectSameRotation(r, CQuatfp32(0, 0, 0, 1));
}

TEST(Math, Vector2AngleInTurns)
{
	struct CCase
	{
		fp32 x, y, Turns;
	} lCases[] = {{1, 0, 0.0f}, {1, 1, 0.125f}, {0, 2, 0.25f}, {-1, 0, 0.5f}, {0, -3, 0.75f}, {1, -1, 0.875f},
		{0, 0, 0.0f}, {1, -1e-9f, 0.0f}};
	for (const CCase& c : lCases)
	{
		fp32 a = CVec2Dfp32(c.x, c.y).GetAngle();
		EXPECT_NEAR(a, c.Turns, 1e-6f) << c.x << ", " << c.y;
		EXPECT_GE(a, 0.0f);
		EXPECT_LT(a, 1.0f);
	}
}

TEST(Math, DistanceToSegmentByRegion)
{
	const CVec3Dfp32 a(0, 0, 0), b(10, 0, 0);
	struct CCase
	{
		CVec3Dfp32 p;
		fp32 Dist;
	} lCases[] = {
		{CVec3Dfp32(-3, 4, 0), 5.0f},  // before the start: distance to a
		{CVec3Dfp32(13, 0, 4), 5.0f},  // beyond the end: distance to b
		{CVec3Dfp32(5, 3, 4), 5.0f},   // beside the segment: distance to the line
		{CVec3Dfp32(0, 2, 0), 2.0f},   // over the start exactly
		{CVec3Dfp32(10, 0, 0), 0.0f},  // on the end
	};
	for (const CCase& c : lCases)
		EXPECT_NEAR(CVec3Dfp32::DistanceToSegment(c.p, a, b), c.Dist, 1e-5f) << c.p.x;
	// A segment of length 0 is its point.
	EXPECT_NEAR(CVec3Dfp32::DistanceToSegment(CVec3Dfp32(3, 4, 0), a, a), 5.0f, 1e-6f);
}

// ---------------------------------------------------------------------------------
// Splines
// ---------------------------------------------------------------------------------

TEST(Math, QuaternionSplineEndsAndHemispheres)
{
	const CVec3Dfp32 Axis(0.2f, 0.3f, 1.0f);
	const CQuatfp32 q0 = QuatFromAxisTurns(Axis, 0.0f);
	const CQuatfp32 q1 = QuatFromAxisTurns(Axis, 0.1f);
	const CQuatfp32 q2 = QuatFromAxisTurns(Axis, 0.2f);
	const CQuatfp32 q3 = QuatFromAxisTurns(Axis, 0.3f);
	const CQuatfp32 n0(-q0.x, -q0.y, -q0.z, -q0.w), n2(-q2.x, -q2.y, -q2.z, -q2.w), n3(-q3.x, -q3.y, -q3.z, -q3.w);

	CQuatfp32 r;
	QuaternionSpline(&q0, &q1, &q2, &q3, &r, 0.0f, 1, 1, 1, 1, 1);
	ExpectSameRotation(r, q1);
	EXPECT_GT(r.DotProd(q1), 0.0f);
	QuaternionSpline(&q0, &q1, &q2, &q3, &r, 1.0f, 1, 1, 1, 1, 1);
	ExpectSameRotation(r, q2);
	// Evenly spaced keys about one axis: the middle is the middle rotation.
	QuaternionSpline(&q0, &q1, &q2, &q3, &r, 0.5f, 1, 1, 1, 1, 1);
	ExpectSameRotation(r, QuatFromAxisTurns(Axis, 0.15f), 1e-4f);
	const CQuatfp32 Mid = r;

	// Keys given on the other hemisphere describe the same curve.
	CQuatfp32 rFlipped;
	QuaternionSpline(&n0, &q1, &n2, &n3, &rFlipped, 0.5f, 1, 1, 1, 1, 1);
	ExpectSameRotation(rFlipped, Mid);
	QuaternionSpline(&n0, &q1, &n2, &n3, &rFlipped, 1.0f, 1, 1, 1, 1, 1);
	ExpectSameRotation(rFlipped, q2);
	QuaternionSpline(&q0, &q1, &q2, &n3, &rFlipped, 0.75f, 1, 1, 1, 1, 1);
	QuaternionSpline(&q0, &q1, &q2, &q3, &r, 0.75f, 1, 1, 1, 1, 1);
	ExpectSameRotation(rFlipped, r);

	// Arrays of several elements, the output over an input.
	CQuatfp32 lQ1[2] = {q1, q2};
	const CQuatfp32 lQ0[2] = {q0, q1}, lQ2[2] = {q2, q3}, lQ3[2] = {q3, q3};
	QuaternionSpline(lQ0, lQ1, lQ2, lQ3, lQ1, 0.0f, 1, 1, 1, 1, 2);
	ExpectSameRotation(lQ1[0], q1);
	ExpectSameRotation(lQ1[1], q2);
}

TEST(Math, VectorSplineEndsAndSpans)
{
	const CVec3Dfp32 p0(0, 0, 0), p1(1, 10, -1), p2(2, 20, -2), p3(3, 30, -3);
	CVec3Dfp32 r;
	VectorSpline(&p0, &p1, &p2, &p3, &r, 0.0f, 1, 1, 1, 1, 1);
	ExpectVecNear(r, 1, 10, -1);
	VectorSpline(&p0, &p1, &p2, &p3, &r, 1.0f, 1, 1, 1, 1, 1);
	ExpectVecNear(r, 2, 20, -2);
	// Evenly spaced points on a line: the curve is the line.
	VectorSpline(&p0, &p1, &p2, &p3, &r, 0.5f, 1, 1, 1, 1, 1);
	ExpectVecNear(r, 1.5f, 15, -1.5f);

	// Spans weight the neighbour differences: T1 = 0.5 x 2 + 0.5 x (1 / 2) x 1 = 1.25,
	// T2 = 0.5 x 2 + 0.5 x (1 / 4) x 4 = 1.5; at 0.5: 1 + 0.625 + 0.5 - 0.15625.
	const CVec3Dfp32 a0(0, 0, 0), a1(1, 0, 0), a2(3, 0, 0), a3(7, 0, 0);
	VectorSpline(&a0, &a1, &a2, &a3, &r, 0.5f, 2, 1, 1, 4, 1);
	ExpectVecNear(r, 1.96875f, 0, 0);
	VectorSpline(&a0, &a1, &a2, &a3, &r, 1.0f, 2, 1, 1, 4, 1);
	ExpectVecNear(r, 3, 0, 0);

	// The output may be an input array.
	CVec3Dfp32 lP1[1] = {p1};
	VectorSpline(&p0, lP1, &p2, &p3, lP1, 1.0f, 1, 1, 1, 1, 1);
	ExpectVecNear(lP1[0], 2, 20, -2);
}

// ---------------------------------------------------------------------------------
// TVector3
// ---------------------------------------------------------------------------------

TEST(Math, VectorArithmetic)
{
	const CVec3Dfp32 a(1, 2, 3), b(4, -5, 6);
	ExpectVecNear(a + b, 5, -3, 9);
	ExpectVecNear(a - b, -3, 7, -3);
	ExpectVecNear(a * 2.0f, 2, 4, 6);
	CVec3Dfp32 c = a;
	c += b;
	ExpectVecNear(c, 5, -3, 9);
	CVec3Dfp32 d;
	EXPECT_EQ(&(d = a), &d);
	ExpectVecNear(d, 1, 2, 3);
	a.Sub(b, d);
	ExpectVecNear(d, -3, 7, -3);
	a.Lerp(b, 0.25f, d);
	ExpectVecNear(d, 1.75f, 0.25f, 3.75f);
	EXPECT_FLOAT_EQ(a.Dot(b), 4 - 10 + 18);
	EXPECT_FLOAT_EQ(a.LengthSqr(), 14);
	EXPECT_FLOAT_EQ(CVec3Dfp32(2, 3, 6).Length(), 7);
	// x, y, z and k[] are the same storage.
	EXPECT_EQ(&a.k[0], &a.x);
	EXPECT_EQ(&a.k[2], &a.z);
	EXPECT_EQ(a[1], 2.0f);
}

TEST(Math, FourVectorsConstructScaleAndBlend)
{
	const CVec4Dfp32 a(1, 2, 3, 4), b(5, -6, 7, 0);
	const CVec4Dfp32 Copy = a;
	EXPECT_EQ(Copy.w, 4.0f);
	CVec4Dfp32 s = a * 0.5f;
	const fp32 lHalf[4] = {0.5f, 1, 1.5f, 2};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(s[i], lHalf[i]) << i;
	// out = a + (b - a) t per component, w included.
	CVec4Dfp32 l;
	a.Lerp(b, 0.25f, l);
	const fp32 lQuarter[4] = {2, 0, 4, 3};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(l[i], lQuarter[i]) << i;
	s = CVec4Dfp32(9, 8, 7, 6);
	EXPECT_EQ(s.x, 9.0f);
	EXPECT_EQ(s.w, 6.0f);
}

TEST(Math, VectorTimesMatrixWithTranslation)
{
	CMat4Dfp32 M;
	M.Unit();
	CVec3Dfp32 v(4, -5, 6);
	v *= M;
	EXPECT_EQ(v, CVec3Dfp32(4, -5, 6)) << "the identity leaves the vector";
	M.SetRow(3, CVec3Dfp32(1, 2, 3));
	v *= M;
	EXPECT_EQ(v, CVec3Dfp32(5, -3, 9)) << "a translation row adds itself";
}

TEST(Math, CrossProductIsRightHanded)
{
	CVec3Dfp32 Out;
	CVec3Dfp32(1, 0, 0).CrossProduct(CVec3Dfp32(0, 1, 0), Out);
	ExpectVecNear(Out, 0, 0, 1);
	CVec3Dfp32(0, 1, 0).CrossProduct(CVec3Dfp32(0, 0, 1), Out);
	ExpectVecNear(Out, 1, 0, 0);
	CVec3Dfp32(1, 2, 3).CrossProduct(CVec3Dfp32(4, 5, 6), Out);
	ExpectVecNear(Out, -3, 6, -3);
	// The output may be an operand.
	CVec3Dfp32 a(1, 2, 3);
	a.CrossProduct(CVec3Dfp32(4, 5, 6), a);
	ExpectVecNear(a, -3, 6, -3);
}

TEST(Math, Normalize)
{
	CVec3Dfp32 Zero(0, 0, 0);
	EXPECT_EQ(&Zero.Normalize(), &Zero);
	EXPECT_EQ(Zero.x, 0.0f);
	EXPECT_EQ(Zero.y, 0.0f);
	EXPECT_EQ(Zero.z, 0.0f);
	EXPECT_FALSE(std::isnan(Zero.x));

	CVec3Dfp32 v(3, 0, 4);
	v.Normalize();
	EXPECT_FLOAT_EQ(v.x, 0.6f);
	EXPECT_EQ(v.y, 0.0f);
	EXPECT_FLOAT_EQ(v.z, 0.8f);

	CVec3Dfp64 w(0, -2, 0);
	w.Normalize();
	EXPECT_EQ(w.y, -1.0);
}

TEST(Math, ParseString)
{
	struct CCase
	{
		const char* m_pText;
		fp32 m_x, m_y, m_z;
	};
	const CCase lCases[] = {
		{"1, 2", 1, 2, 2},              // the last value read repeats
		{nullptr, 0, 0, 0},
		{"", 0, 0, 0},
		{"no numbers", 0, 0, 0},
		{"7", 7, 7, 7},
		{"(1.5,-2,3)", 1.5f, -2, 3},
		{"x=1 y=2 z=3", 1, 2, 3},
		{"1 2 3 4", 1, 2, 3},
		{".5 -.25", 0.5f, -0.25f, -0.25f},
		{"10,20,", 10, 20, 20},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText ? Case.m_pText : "(null)");
		CVec3Dfp32 v(9, 9, 9);
		v.ParseString(Case.m_pText);
		EXPECT_FLOAT_EQ(v.x, Case.m_x);
		EXPECT_FLOAT_EQ(v.y, Case.m_y);
		EXPECT_FLOAT_EQ(v.z, Case.m_z);
	}
	CVec3Dfp32 s;
	s.ParseString(CStr("4 5 6"));
	ExpectVecNear(s, 4, 5, 6);
	CVec3Dfp64 d;
	d.ParseString("0.1 0.2 0.3");
	EXPECT_EQ(d.x, 0.1);
	EXPECT_EQ(d.z, 0.3);
}

TEST(Math, ParseStringOfVector2AndMatrix)
{
	// The same number search as the three-component form, over two and sixteen values.
	CVec2Dfp32 uv(9, 9);
	uv.ParseString("u=0.25 v=-1.5 w=3");
	EXPECT_FLOAT_EQ(uv.x, 0.25f);
	EXPECT_FLOAT_EQ(uv.y, -1.5f);
	uv.ParseString("7");
	EXPECT_FLOAT_EQ(uv.y, 7.0f);
	uv.ParseString(CStr());
	EXPECT_FLOAT_EQ(uv.x, 0.0f);

	CMat4Dfp32 m;
	m.ParseString("1,0,0,0, 0,2,0,0, 0,0,3,0, 4,5,6,1");
	EXPECT_FLOAT_EQ(m.k[1][1], 2.0f);
	EXPECT_FLOAT_EQ(m.k[3][0], 4.0f);
	EXPECT_FLOAT_EQ(m.k[3][3], 1.0f);
	// Rows after the text ends repeat the last value.
	m.ParseString("1 2");
	EXPECT_FLOAT_EQ(m.k[0][1], 2.0f);
	EXPECT_FLOAT_EQ(m.k[3][3], 2.0f);
	m.ParseString(nullptr);
	EXPECT_FLOAT_EQ(m.k[2][2], 0.0f);
}

TEST(Math, ParseStringOfEveryTruncation)
{
	// Texts come from entity keys in files; every prefix of a sample parses safely and
	// gives the numbers that survive the cut.
	const std::string Text = "(12.5, -3.25, 0.75)";
	for (size_t n = 0; n <= Text.size(); n++)
	{
		const std::string Part = Text.substr(0, n);
		CVec3Dfp32 v;
		v.ParseString(Part.c_str());
		ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << Part;
		if (n == Text.size())
			ExpectVecNear(v, 12.5f, -3.25f, 0.75f);
	}
	CVec3Dfp32 Extreme;
	Extreme.ParseString("1e999 -1e999 nan");
	EXPECT_EQ(Extreme.x, 0.0f); // out of range reads as 0
}

TEST(Math, ParseColor)
{
	struct CCase
	{
		const char* m_pText;
		bool m_bScale;
		fp32 m_x, m_y, m_z;
	};
	const CCase lCases[] = {
		{"0xFF8000", true, 1.0f, 128.0f / 255.0f, 0.0f},
		{"0xFF8000", false, 255, 128, 0},
		{"0x12345678", false, 0x34, 0x56, 0x78}, // only the low 24 bits
		{"0x", false, 0, 0, 0},
		{"0xzz", true, 0, 0, 0},
		{"0.5", true, 0.5f, 0.5f, 0.5f},         // one number sets all three
		{"255 128 64", true, 255, 128, 64},      // numbers are not scaled
		{"1 2", false, 1, 2, 9},                 // the missing component keeps its value
		{"none", false, 9, 9, 9},
		{nullptr, true, 0, 0, 0},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText ? Case.m_pText : "(null)");
		CVec3Dfp32 v(9, 9, 9);
		v.ParseColor(Case.m_pText, Case.m_bScale);
		EXPECT_NEAR(v.x, Case.m_x, 1e-6f);
		EXPECT_NEAR(v.y, Case.m_y, 1e-6f);
		EXPECT_NEAR(v.z, Case.m_z, 1e-6f);
	}
	CVec3Dfp32 c;
	c.ParseColor(CStr("0x0000FF"), true);
	ExpectVecNear(c, 0, 0, 1);
}

TEST(Math, ParseColorFourChannels)
{
	struct CCase
	{
		const char* m_pText;
		bool m_bScale;
		fp32 m_r, m_g, m_b, m_a;
		uint32 m_Packed; // CPixel32::ParseColor of the text
	};
	const CCase lCases[] = {
		{"0x80FF0000", false, 255, 0, 0, 128, 0x80FF0000},
		{"0x80FF0000", true, 1.0f, 0, 0, 128.0f / 255.0f, 0x80FF0000},
		{"0.5", false, 0.5f, 0.5f, 0.5f, 0.5f, 0x00000000},  // one number in all four
		{"10 20 30", false, 10, 20, 30, 255, 0xFF0A141E},    // three numbers: opaque
		{"10 20 30", true, 10, 20, 30, 1.0f, 0xFF0A141E},
		{"1,2", false, 1, 2, 9, 9, 0x00010200},              // two as read, the rest kept
		{"1 2 3 4 5", false, 1, 2, 3, 4, 0x04010203},
		{"300", false, 300, 300, 300, 300, 0xFFFFFFFF},      // limited to 255 when packed
		{"-5 300 7.9 -1", false, -5, 300, 7.9f, -1, 0x0000FF07}, // below 0 packs as 0
		{"", false, 0, 0, 0, 0, 0},
		{nullptr, true, 0, 0, 0, 0, 0},
		{"none", false, 9, 9, 9, 9, 0},
		{"1e999", false, 0, 999, 9, 9, 0x0000FF00}, // out of range reads as 0; the exponent's digits as the next number
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText ? Case.m_pText : "(null)");
		CVec4Dfp32 v(9, 9, 9, 9);
		v.ParseColor(Case.m_pText, Case.m_bScale);
		EXPECT_NEAR(v.x, Case.m_r, 1e-6f);
		EXPECT_NEAR(v.y, Case.m_g, 1e-6f);
		EXPECT_NEAR(v.z, Case.m_b, 1e-6f);
		EXPECT_NEAR(v.w, Case.m_a, 1e-6f);
		EXPECT_EQ(CPixel32::ParseColor(Case.m_pText).m_Pixel, Case.m_Packed);
	}
	EXPECT_EQ(CPixel32::ParseColor(CStr("0x12345678")).m_Pixel, 0x12345678u);
	CVec4Dfp64 d(0, 0, 0, 0);
	d.ParseColor(CStr("0xFF000080"), true);
	EXPECT_DOUBLE_EQ(d.w, 1.0);
	EXPECT_DOUBLE_EQ(d.z, 128.0 / 255.0);
}

// ---------------------------------------------------------------------------------
// TPlane3
// ---------------------------------------------------------------------------------

TEST(Math, PlaneCreateAndBoxDistances)
{
	CPlane3Dfp32 P;
	P.Create(CVec3Dfp32(0, 0, 1), CVec3Dfp32(3, 4, 5));
	EXPECT_FLOAT_EQ(P.d, -5.0f);
	EXPECT_FLOAT_EQ(P.Distance(CVec3Dfp32(0, 0, 7)), 2.0f);

	const CVec3Dfp32 Min(-1, -1, -1), Max(1, 2, 3);
	CPlane3Dfp32 Q(CVec3Dfp32(1, -1, 0), 0.5f);
	// Min: x from min (normal positive), y from max (normal negative), z from max (0).
	EXPECT_FLOAT_EQ(Q.GetBoxMinDistance(Min, Max), -1 - 2 + 0.5f);
	EXPECT_FLOAT_EQ(Q.GetBoxMaxDistance(Min, Max), 1 + 1 + 0.5f);
	// Every corner lies between the two.
	CBox3Dfp32 Box(Min, Max);
	CVec3Dfp32 lCorners[8];
	Box.GetVertices(lCorners);
	for (const CVec3Dfp32& c : lCorners)
	{
		EXPECT_GE(Q.Distance(c), Q.GetBoxMinDistance(Min, Max));
		EXPECT_LE(Q.Distance(c), Q.GetBoxMaxDistance(Min, Max));
	}
}

TEST(Math, PlaneSideMask)
{
	const CPlane3Dfp32 P(CVec3Dfp32(0, 0, 1), 0);
	const CVec3Dfp32 Within[] = {CVec3Dfp32(5, 0, 0.001f), CVec3Dfp32(-3, 2, -0.001f)};
	EXPECT_EQ(P.GetArrayPlaneSideMask(Within, 2, 0.01f), 4);
	const CVec3Dfp32 Both[] = {CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 0, -1), CVec3Dfp32(0, 0, 0)};
	EXPECT_EQ(P.GetArrayPlaneSideMask(Both, 3, 0.01f), 3); // stops before the on-plane point
	const CVec3Dfp32 Front[] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 2)};
	EXPECT_EQ(P.GetArrayPlaneSideMask(Front, 2, 0.01f), 5);
	EXPECT_EQ(P.GetArrayPlaneSideMask(nullptr, 0, 0.01f), 0);
}

TEST(Math, PlaneIntersectionPoint)
{
	const CPlane3Dfp64 P(CVec3Dfp64(0, 0, 1), -1);
	CVec3Dfp64 Out;
	P.GetIntersectionPoint(CVec3Dfp64(0, 0, 0), CVec3Dfp64(2, 4, 2), Out);
	EXPECT_DOUBLE_EQ(Out.x, 1);
	EXPECT_DOUBLE_EQ(Out.y, 2);
	EXPECT_DOUBLE_EQ(Out.z, 1);
	// Parallel to the plane: the first point.
	P.GetIntersectionPoint(CVec3Dfp64(1, 2, 3), CVec3Dfp64(5, 6, 3), Out);
	EXPECT_EQ(Out.x, 1);
	EXPECT_EQ(Out.y, 2);
	EXPECT_EQ(Out.z, 3);
}

// ---------------------------------------------------------------------------------
// TBox
// ---------------------------------------------------------------------------------

TEST(Math, BoxOverlapOnSharedFaces)
{
	const CBox3Dfp32 Unit(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	struct CCase
	{
		const char* m_pName;
		CBox3Dfp32 m_Other;
		bool m_bExpect;
	};
	const CCase lCases[] = {
		{"other starts at this max", CBox3Dfp32(CVec3Dfp32(1, 0, 0), CVec3Dfp32(2, 1, 1)), true},
		{"other ends at this min", CBox3Dfp32(CVec3Dfp32(-1, 0, 0), CVec3Dfp32(0, 1, 1)), false},
		{"other ends at this min (z)", CBox3Dfp32(CVec3Dfp32(0, 0, -1), CVec3Dfp32(1, 1, 0)), false},
		{"inside", CBox3Dfp32(CVec3Dfp32(0.2f, 0.2f, 0.2f), CVec3Dfp32(0.5f, 0.5f, 0.5f)), true},
		{"apart on y", CBox3Dfp32(CVec3Dfp32(0, 2, 0), CVec3Dfp32(1, 3, 1)), false},
		{"crossing", CBox3Dfp32(CVec3Dfp32(0.5f, -1, 0.5f), CVec3Dfp32(0.6f, 2, 3)), true},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Unit.IsOverlapping(Case.m_Other), Case.m_bExpect) << Case.m_pName;
}

TEST(Math, BoxCornersCentreDistanceAndExpand)
{
	CBox3Dfp32 Box(CVec3Dfp32(0, 1, 2), CVec3Dfp32(3, 4, 5));
	CVec3Dfp32 c;
	Box.GetCenter(c);
	ExpectVecNear(c, 1.5f, 2.5f, 3.5f);

	CVec3Dfp32 lV[8];
	Box.GetVertices(lV);
	ExpectVecNear(lV[0], 0, 1, 2);
	ExpectVecNear(lV[1], 3, 1, 2); // x varies fastest
	ExpectVecNear(lV[2], 0, 4, 2);
	ExpectVecNear(lV[4], 0, 1, 5);
	ExpectVecNear(lV[7], 3, 4, 5);

	EXPECT_EQ(Box.GetMinSqrDistance(CVec3Dfp32(1, 2, 3)), 0.0f);
	EXPECT_FLOAT_EQ(Box.GetMinSqrDistance(CVec3Dfp32(5, -1, 3)), 4 + 4);
	EXPECT_FLOAT_EQ(Box.GetMinSqrDistance(CVec3Dfp32(-1, 5, 8)), 1 + 1 + 9);

	Box.Expand(CVec3Dfp32(-1, 2, 9));
	ExpectVecNear(Box.m_Min, -1, 1, 2);
	ExpectVecNear(Box.m_Max, 3, 4, 9);

	EXPECT_STREQ(CBox3Dfp32(CVec3Dfp32(0, 1, 2), CVec3Dfp32(3, 4.5f, -5)).GetString().Str(),
		"(0.000,1.000,2.000), (3.000,4.500,-5.000)");
	EXPECT_STREQ(CBox3Dfp64(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1)).GetString().Str(),
		"(0.000,0.000,0.000), (1.000,1.000,1.000)");
}

TEST(Math, BoxIntersectLine)
{
	const CBox3Dfp32 Unit(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	struct CCase
	{
		const char* m_pName;
		CVec3Dfp32 m_p0, m_p1;
		bool m_bExpect;
	};
	const CCase lCases[] = {
		{"inside", CVec3Dfp32(0.2f, 0.2f, 0.2f), CVec3Dfp32(0.8f, 0.7f, 0.6f), true},
		{"through", CVec3Dfp32(-1, 0.5f, 0.5f), CVec3Dfp32(2, 0.5f, 0.5f), true},
		{"reversed", CVec3Dfp32(2, 0.5f, 0.5f), CVec3Dfp32(-1, 0.5f, 0.5f), true},
		{"above", CVec3Dfp32(-1, 2, 0.5f), CVec3Dfp32(2, 2, 0.5f), false},
		{"along a face", CVec3Dfp32(-1, 1, 0.5f), CVec3Dfp32(2, 1, 0.5f), true},
		{"ends on a face", CVec3Dfp32(-1, 0.5f, 0.5f), CVec3Dfp32(0, 0.5f, 0.5f), true},
		{"stops short", CVec3Dfp32(-1, 0.5f, 0.5f), CVec3Dfp32(-0.01f, 0.5f, 0.5f), false},
		// Overlaps the box on every axis alone but passes beside the corner.
		{"beside a corner", CVec3Dfp32(-0.5f, 0.3f, 0.5f), CVec3Dfp32(0.3f, -0.5f, 0.5f), false},
		{"across a corner", CVec3Dfp32(-0.5f, 0.7f, 0.5f), CVec3Dfp32(0.7f, -0.5f, 0.5f), true},
		{"beside on z", CVec3Dfp32(0.5f, -0.5f, 1.3f), CVec3Dfp32(0.5f, 1.5f, 2.5f), false},
		{"diagonal", CVec3Dfp32(-1, -1, -1), CVec3Dfp32(2, 2, 2), true},
		{"point inside", CVec3Dfp32(0.5f, 0.5f, 0.5f), CVec3Dfp32(0.5f, 0.5f, 0.5f), true},
		{"point outside", CVec3Dfp32(0.5f, 0.5f, 1.5f), CVec3Dfp32(0.5f, 0.5f, 1.5f), false},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Unit.IntersectLine(Case.m_p0, Case.m_p1), Case.m_bExpect) << Case.m_pName;
}

// ---------------------------------------------------------------------------------
// TMatrix4
// ---------------------------------------------------------------------------------

TEST(Math, TransposeAndOrthogonalInverse)
{
	CMat4Dfp32 M = MatrixFromQuat(QuatFromAxisTurns(CVec3Dfp32(1, 2, 2), 0.3f), CVec3Dfp32(1, 2, 3));

	CMat4Dfp32 T;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			T.k[r][c] = 99.0f;
	M.Transpose3x3(T);
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_EQ(T.k[r][c], M.k[c][r]);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(T.k[3][i], 99.0f);
		EXPECT_EQ(T.k[i][3], 99.0f);
	}

	CMat4Dfp32 Inv;
	M.InverseOrthogonal(Inv);
	EXPECT_EQ(Inv.k[0][3], 0.0f);
	EXPECT_EQ(Inv.k[1][3], 0.0f);
	EXPECT_EQ(Inv.k[2][3], 0.0f);
	EXPECT_EQ(Inv.k[3][3], 1.0f);
	CMat4Dfp32 Product, I;
	M.Multiply(Inv, Product);
	I.Unit();
	ExpectMatNear(Product, I);
	CVec3Dfp32 p(4, -5, 6);
	p *= M;
	p *= Inv;
	ExpectVecNear(p, 4, -5, 6, 1e-4f);

	// In place.
	CMat4Dfp32 Self = M;
	Self.InverseOrthogonal(Self);
	ExpectMatNear(Self, Inv);
}

TEST(Math, Inverse3x3)
{
	const fp32 lRows[3][3] = {{2, 0, 1}, {1, 3, 0}, {0, 1, 4}};
	CMat4Dfp32 M = MatrixOfRows(lRows);
	M.SetRow(3, CVec3Dfp32(7, 8, 9));
	CMat4Dfp32 Inv;
	ASSERT_TRUE(M.Inverse3x3(Inv));
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(Inv.k[3][i], 0.0f);
		EXPECT_EQ(Inv.k[i][3], 0.0f);
	}
	EXPECT_EQ(Inv.k[3][3], 1.0f);
	M.SetRow(3, CVec3Dfp32(0, 0, 0));
	CMat4Dfp32 Product, I;
	M.Multiply(Inv, Product);
	I.Unit();
	ExpectMatNear(Product, I);

	// In place gives the same.
	CMat4Dfp32 Self = M;
	ASSERT_TRUE(Self.Inverse3x3(Self));
	ExpectMatNear(Self, Inv);

	// Two equal rows: no inverse, the identity instead.
	const fp32 lSingular[3][3] = {{1, 2, 3}, {1, 2, 3}, {0, 1, 0}};
	CMat4Dfp32 S = MatrixOfRows(lSingular), Out;
	Out.SetRow(3, CVec3Dfp32(5, 5, 5));
	EXPECT_FALSE(S.Inverse3x3(Out));
	ExpectMatNear(Out, I, 0.0f);
}

TEST(Math, RecreateMatrixInEveryOrder)
{
	const fp32 lRows[3][3] = {{2, 0.1f, 0}, {0.3f, 1, 0.2f}, {0, 0.5f, 3}};
	const int lOrders[6][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 0}, {2, 1}, {0, 2}};
	for (const auto& Order : lOrders)
	{
		const int a = Order[0], b = Order[1], c = 3 - a - b;
		SCOPED_TRACE(testing::Message() << "rows " << a << ", " << b);
		const CMat4Dfp32 Skewed = MatrixOfRows(lRows);
		CMat4Dfp32 M = Skewed;
		M.SetRow(3, CVec3Dfp32(7, 8, 9));
		M.RecreateMatrix(a, b);

		// Orthonormal and right-handed: row 0 x row 1 = row 2.
		for (int i = 0; i < 3; i++)
			for (int j = 0; j < 3; j++)
				EXPECT_NEAR(M.GetRow(i).Dot(M.GetRow(j)), (i == j) ? 1.0f : 0.0f, 1e-5f);
		CVec3Dfp32 Cross;
		M.GetRow(0).CrossProduct(M.GetRow(1), Cross);
		ExpectVecNear(Cross, M.k[2][0], M.k[2][1], M.k[2][2]);
		// Row a keeps its direction; row c is normal to the plane of the old rows a, b.
		CVec3Dfp32 OldA = Skewed.GetRow(a);
		OldA.Normalize();
		ExpectVecNear(M.GetRow(a), OldA.x, OldA.y, OldA.z);
		EXPECT_NEAR(M.GetRow(c).Dot(Skewed.GetRow(b)), 0.0f, 1e-5f);
		EXPECT_GT(M.GetRow(b).Dot(Skewed.GetRow(b)), 0.0f);
		// The translation row is not touched.
		ExpectVecNear(M.GetRow(3), 7, 8, 9, 0.0f);
	}

	const int lBad[][2] = {{-1, 1}, {0, 3}, {0, 0}, {3, 0}, {1, -1}, {2, 2}};
	for (const auto& Bad : lBad)
	{
		CMat4Dfp32 M = MatrixOfRows(lRows);
		try
		{
			M.RecreateMatrix(Bad[0], Bad[1]);
			ADD_FAILURE() << "no exception for " << Bad[0] << ", " << Bad[1];
		}
		catch (const CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "Invalid parameters");
			EXPECT_NE(std::string(e.GetFunction()).find("RecreateMatrix"), std::string::npos);
		}
	}
}

TEST(Math, MatrixText)
{
	CMat4Dfp32 M;
	M.Unit();
	M.k[1][2] = -2.5f;
	M.k[3][0] = 1234.5678f;
	EXPECT_STREQ(M.GetStringRow(0).Str(), "(1.000,0.000,0.000,0.000)");
	EXPECT_STREQ(M.GetStringRow(1).Str(), "(0.000,1.000,-2.500,0.000)");
	EXPECT_STREQ(M.GetStringRow(3).Str(), "(1234.568,0.000,0.000,1.000)");
	EXPECT_STREQ(M.GetString().Str(),
		"((1.000,0.000,0.000,0.000)(0.000,1.000,-2.500,0.000)(0.000,0.000,1.000,0.000)(1234.568,0.000,0.000,1.000))");

	for (int Row : {4, -1})
	{
		try
		{
			(void)M.GetStringRow(Row);
			ADD_FAILURE() << "no exception for row " << Row;
		}
		catch (const CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "Invalid row.");
			EXPECT_NE(std::string(e.GetFunction()).find("TMatrix4::GetStringRow"), std::string::npos);
		}
	}

	CMat4Dfp64 D;
	D.Unit();
	EXPECT_STREQ(D.GetStringRow(2).Str(), "(0.000,0.000,1.000,0.000)");
	EXPECT_THROW((void)D.GetStringRow(4), CCException);
}

// ---------------------------------------------------------------------------------
// CPixel32 and scalar helpers
// ---------------------------------------------------------------------------------

TEST(Math, PixelModulation)
{
	struct CCase
	{
		uint32 m_a, m_b, m_Expect;
	};
	const CCase lCases[] = {
		{0xFFFFFFFF, 0x80FF4000, 0x7FFE3F00}, // white scales by 255 / 256: 255 becomes 254
		{0x80808080, 0x80808080, 0x40404040},
		{0x00000000, 0xFFFFFFFF, 0x00000000},
		{0xFF102030, 0x01FFFFFF, 0x000F1F2F},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(uint32(CPixel32(Case.m_a) * CPixel32(Case.m_b)), Case.m_Expect) << std::hex << Case.m_a;
	const CPixel32 p(0x11, 0x22, 0x33, 0x44);
	EXPECT_EQ(p.m_Pixel, 0x44112233u);
	EXPECT_EQ(p.GetR(), 0x11);
	EXPECT_EQ(p.GetG(), 0x22);
	EXPECT_EQ(p.GetB(), 0x33);
	EXPECT_EQ(p.GetA(), 0x44);
}

TEST(Math, ScalarHelpers)
{
	EXPECT_EQ(M_FMin(1.0f, 2.0f), 1.0f);
	EXPECT_EQ(M_FMin(-3.0f, 2.0f), -3.0f);
	EXPECT_EQ(M_Fabs(-2.5f), 2.5f);
	EXPECT_EQ(M_Sqrt(2.0f), std::sqrt(2.0f));
	EXPECT_DOUBLE_EQ(M_Sin(MMATH_PI / 2), 1.0);

	struct CCase
	{
		fp32 m_x;
		int32 m_Floor, m_Ceil;
	};
	// Floor and ceiling of non-integers; whole numbers land on the even neighbour of
	// x -/+ 0.5.
	const CCase lCases[] = {
		{2.3f, 2, 3}, {-2.3f, -3, -2}, {0.5f, 0, 1}, {-0.7f, -1, 0}, {3.0f, 2, 4}, {2.0f, 2, 2},
	};
	for (const CCase& Case : lCases)
	{
		EXPECT_EQ(M_FloorToInt(Case.m_x), Case.m_Floor) << Case.m_x;
		EXPECT_EQ(M_CeilToInt(Case.m_x), Case.m_Ceil) << Case.m_x;
	}
	// The grid roundings: x -/+ 0.5 toward zero to the nearest even, and a ceiling that
	// keeps whole numbers.
	const struct
	{
		fp32 m_x;
		int32 m_TruncBias, m_CeilTol;
	} lGrid[] = {{2.3f, 2, 3}, {-2.3f, -2, -2}, {3.0f, 2, 3}, {2.0f, 2, 2}, {-3.0f, -2, -3}, {0.0f, 0, 0},
		{1.3f, 1, 2}, {2.5f, 2, 3}, {-0.5f, 0, 0}, {5.0f, 4, 5}, {1.0000001f, 1, 2}};
	for (const auto& Case : lGrid)
	{
		EXPECT_EQ(M_TruncBiasToInt(Case.m_x), Case.m_TruncBias) << Case.m_x;
		EXPECT_EQ(M_CeilTolToInt(Case.m_x), Case.m_CeilTol) << Case.m_x;
	}
	EXPECT_EQ(M_RoundToInt(2.5f), 2);
	EXPECT_EQ(M_RoundToInt(3.5f), 4);
	// Truncation toward zero inside the 32-bit range, the indefinite integer outside
	// it and for NaN (the test build traps a plain cast of these).
	const struct
	{
		fp32 m_x;
		int32 m_Trunc;
	} lTrunc[] = {{2.9f, 2}, {-2.9f, -2}, {2147483520.0f, 2147483520}, {-2147483648.0f, INT32_MIN},
		{2147483648.0f, INT32_MIN}, {-3e9f, INT32_MIN}, {INFINITY, INT32_MIN}, {NAN, INT32_MIN}};
	for (const auto& Case : lTrunc)
		EXPECT_EQ(M_TruncToInt(Case.m_x), Case.m_Trunc) << Case.m_x;

	int32 a = 1, b = -2;
	M_Swap(a, b);
	EXPECT_EQ(a, -2);
	EXPECT_EQ(b, 1);
	uint32 ua = 5, ub = 0xFFFFFFFF;
	M_Swap(ua, ub);
	EXPECT_EQ(ua, 0xFFFFFFFFu);
	EXPECT_EQ(ub, 5u);
}
