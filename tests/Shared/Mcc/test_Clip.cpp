// Polygon clipping by planes (three precisions/forms), polygon areas and the matrix
// interpolation helpers.
#include "MMath_Clip.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using NTestSupport::FunctionOf;

// A 31-entry vertex array, as every caller of CutFence must provide.
struct CPoly
{
	CVec3Dfp32 m_lV[CUTFENCE_MAXINPUT_FP4];
	int m_nV = 0;

	CPoly(std::initializer_list<CVec3Dfp32> _l)
	{
		for (const CVec3Dfp32& v : _l)
			m_lV[m_nV++] = v;
	}
	CPoly() {}
};

// The regular n-gon on the unit circle in the z = 0 plane, vertex 0 at (1, 0, 0).
CPoly RegularPolygon(int _n)
{
	CPoly p;
	for (int i = 0; i < _n; i++)
	{
		fp64 a = MMATH_2PI * i / _n;
		p.m_lV[p.m_nV++] = CVec3Dfp32(fp32(std::cos(a)), fp32(std::sin(a)), 0.0f);
	}
	return p;
}

// The plane keeping x < _x (n . v + d = x - _x).
CPlane3Dfp32 KeepXBelow(fp32 _x)
{
	return CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -_x);
}

::testing::AssertionResult VerticesAre(const CVec3Dfp32* _pV, int _n, std::initializer_list<CVec3Dfp32> _lWant)
{
	if (_n != int(_lWant.size()))
		return ::testing::AssertionFailure() << _n << " vertices instead of " << _lWant.size();
	int i = 0;
	for (const CVec3Dfp32& w : _lWant)
	{
		if (!_pV[i].AlmostEqual(w, 1e-5f))
			return ::testing::AssertionFailure() << "vertex " << i << " is (" << _pV[i].x << ", " << _pV[i].y << ", "
												 << _pV[i].z << ") instead of (" << w.x << ", " << w.y << ", " << w.z << ")";
		i++;
	}
	return ::testing::AssertionSuccess();
}

::testing::AssertionResult MatrixNear(const CMat4Dfp32& _M, const CMat4Dfp32& _Want, fp32 _Eps)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			if (!(std::fabs(_M.k[r][c] - _Want.k[r][c]) <= _Eps))
				return ::testing::AssertionFailure() << "element [" << r << "][" << c << "] is " << _M.k[r][c]
													 << " instead of " << _Want.k[r][c];
	return ::testing::AssertionSuccess();
}

// Rotation about z by _Turns with translation _Pos.
CMat4Dfp32 RotZ(fp32 _Turns, CVec3Dfp32 _Pos)
{
	CMat4Dfp32 m;
	CVec3Dfp32(0, 0, 1).CreateAxisRotateMatrix(_Turns, m);
	m.SetRow(3, _Pos);
	return m;
}

} // namespace

// =================================================================================
// CutFence, single precision
// =================================================================================

TEST(Clip, PolygonInsideEveryPlaneIsUnchanged)
{
	CPoly p = {{-1, 0, 0}, {-1, 1, 0}, {-0.5f, 0.5f, 0}};
	CPlane3Dfp32 lP[] = {KeepXBelow(0), CPlane3Dfp32(CVec3Dfp32(0, 1, 0), -2)};
	int bClipped = 7;
	int n = CutFence(p.m_lV, p.m_nV, lP, 2, bClipped);
	EXPECT_EQ(bClipped, 0);
	EXPECT_TRUE(VerticesAre(p.m_lV, n, {{-1, 0, 0}, {-1, 1, 0}, {-0.5f, 0.5f, 0}}));
}

TEST(Clip, PolygonOutsideOnePlaneIsRejected)
{
	CPoly p = {{1, 0, 0}, {1, 1, 0}, {2, 0.5f, 0}};
	CPlane3Dfp32 lP[] = {CPlane3Dfp32(CVec3Dfp32(0, 1, 0), -5), KeepXBelow(0)};
	int bClipped = 0;
	EXPECT_EQ(CutFence(p.m_lV, p.m_nV, lP, 2, bClipped), 0);
	EXPECT_EQ(bClipped, 1);
}

TEST(Clip, VertexWithinToleranceIsKeptWithoutIntersection)
{
	// B lies 0.00005 beyond x = 0: inside the tolerance, so it is kept as it is and the
	// edges that meet it produce no intersection; only the edge C-D is cut.
	CPoly p = {{-1, -1, 0}, {0.00005f, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
	CPlane3Dfp32 Plane = KeepXBelow(0);
	int bClipped = 0;
	int n = CutFence(p.m_lV, p.m_nV, &Plane, 1, bClipped);
	EXPECT_EQ(bClipped, 1);
	EXPECT_TRUE(VerticesAre(p.m_lV, n, {{-1, 1, 0}, {-1, -1, 0}, {0.00005f, -1, 0}, {0, 1, 0}}));
}

TEST(Clip, VerticesWithinToleranceOnlyLeaveThePolygonAlone)
{
	CPoly p = {{-1, 0, 0}, {0.00009f, 0, 0}, {0.00009f, 1, 0}};
	CPlane3Dfp32 Plane = KeepXBelow(0);
	int bClipped = 1;
	EXPECT_EQ(CutFence(p.m_lV, p.m_nV, &Plane, 1, bClipped), 3);
	EXPECT_EQ(bClipped, 0);
}

TEST(Clip, SquareCutThroughOppositeCornersGivesTriangle)
{
	CPoly p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	CPlane3Dfp32 Plane(CVec3Dfp32(1, -1, 0), 0); // keeps x - y < 0
	int bClipped = 0;
	int n = CutFence(p.m_lV, p.m_nV, &Plane, 1, bClipped);
	EXPECT_EQ(bClipped, 1);
	EXPECT_TRUE(VerticesAre(p.m_lV, n, {{0, 1, 0}, {0, 0, 0}, {1, 1, 0}}));
}

TEST(Clip, ResultReturnsToCallerArrayAfterOddAndEvenCuts)
{
	// One cut leaves the result in the clipper's buffer (copied back), two cuts in the
	// caller's array; a plane that changes nothing in between must not swap buffers.
	CPlane3Dfp32 lP[] = {KeepXBelow(0.5f), CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -9), CPlane3Dfp32(CVec3Dfp32(0, 1, 0), -0.5f)};
	{
		CPoly p = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
		int bClipped = 0;
		int n = CutFence(p.m_lV, p.m_nV, lP, 2, bClipped);
		EXPECT_TRUE(VerticesAre(p.m_lV, n, {{-1, 1, 0}, {-1, -1, 0}, {0.5f, -1, 0}, {0.5f, 1, 0}}));
	}
	{
		CPoly p = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
		int bClipped = 0;
		int n = CutFence(p.m_lV, p.m_nV, lP, 3, bClipped);
		EXPECT_EQ(bClipped, 1);
		EXPECT_TRUE(VerticesAre(p.m_lV, n, {{-1, 0.5f, 0}, {-1, -1, 0}, {0.5f, -1, 0}, {0.5f, 0.5f, 0}}));
	}
}

TEST(Clip, CountsAtTheEdges)
{
	CPoly p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
	CPlane3Dfp32 Plane = KeepXBelow(0.5f);
	int bClipped = 5;
	EXPECT_EQ(CutFence(p.m_lV, 0, &Plane, 1, bClipped), 0);
	EXPECT_EQ(bClipped, 0);
	EXPECT_EQ(CutFence(p.m_lV, 3, &Plane, 0, bClipped), 3);
	EXPECT_EQ(CutFence(p.m_lV, 3, nullptr, -1, bClipped), 3);
	EXPECT_EQ(CutFence(p.m_lV, -4, &Plane, 1, bClipped), 0);
}

TEST(Clip, ThirtySecondVertexIsRefused)
{
	// Cutting one corner off an n-gon gives n + 1 vertices: 31 is the most allowed.
	CPlane3Dfp32 Plane = KeepXBelow(0.99f);
	int bClipped = 0;
	CPoly p30 = RegularPolygon(30);
	EXPECT_EQ(CutFence(p30.m_lV, p30.m_nV, &Plane, 1, bClipped), 31);

	CPoly p31 = RegularPolygon(31);
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { CutFence(p31.m_lV, p31.m_nV, &Plane, 1, bClipped); }, &Message), "::CutFace");
	EXPECT_EQ(Message, "Too many vertices.");

	// The double-precision and mapping forms have the same limit.
	CVec3Dfp64 lV8[CUTFENCE_MAXINPUT];
	for (int i = 0; i < 31; i++)
		lV8[i].Assign(p31.m_lV[i]);
	CPlane3Dfp64 Plane8(CVec3Dfp64(1, 0, 0), -0.99);
	EXPECT_EQ(FunctionOf([&] { CutFence(lV8, 31, &Plane8, 1, bClipped); }), "::CutFace");
	CPlane3Dfp32 PlaneBack = KeepXBelow(0.99f);
	EXPECT_EQ(FunctionOf([&] { CutFence(p31.m_lV, 31, &PlaneBack, 1, true, nullptr, nullptr, nullptr); }), "::CutFace");
}

TEST(Clip, InputOverTheDistanceStoreIsRefused)
{
	struct
	{
		const char* m_pForm;
		int m_nLimit;
	} Cases[] = {{"fp4", CUTFENCE_MAXINPUT_FP4}, {"fp8", CUTFENCE_MAXINPUT}, {"mapping", CUTFENCE_MAXINPUT}};
	for (const auto& c : Cases)
	{
		SCOPED_TRACE(c.m_pForm);
		// A polygon at x < 0 so a plane keeping x < 10 leaves it unchanged.
		std::vector<CVec3Dfp32> lV(c.m_nLimit + 1, CVec3Dfp32(-1, 0, 0));
		std::vector<CVec3Dfp64> lV8(c.m_nLimit + 1, CVec3Dfp64(-1, 0, 0));
		CPlane3Dfp32 Plane = KeepXBelow(10);
		CPlane3Dfp64 Plane8(CVec3Dfp64(1, 0, 0), -10);
		int bClipped = 0;
		auto Run = [&](int _n) {
			if (std::string(c.m_pForm) == "fp4")
				return CutFence(lV.data(), _n, &Plane, 1, bClipped);
			if (std::string(c.m_pForm) == "fp8")
				return CutFence(lV8.data(), _n, &Plane8, 1, bClipped);
			return CutFence(lV.data(), _n, &Plane, 1, true, nullptr, nullptr, nullptr);
		};
		EXPECT_EQ(Run(c.m_nLimit), c.m_nLimit);
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { Run(c.m_nLimit + 1); }, &Message), "::CutFence");
		EXPECT_EQ(Message, "Too many vertices.");
	}
}

TEST(Clip, RandomClipsStayOnTheKeptSide)
{
	std::mt19937 Rng(1234);
	std::uniform_real_distribution<fp32> Uni(-1.0f, 1.0f);
	for (int iCase = 0; iCase < 500; iCase++)
	{
		CPoly p = RegularPolygon(3 + iCase % 20);
		CPlane3Dfp32 lP[4];
		for (CPlane3Dfp32& Plane : lP)
		{
			Plane.n = CVec3Dfp32(Uni(Rng), Uni(Rng), Uni(Rng) * 0.2f);
			Plane.n.Normalize();
			Plane.d = Uni(Rng) * 0.8f;
		}
		int bClipped = 0;
		int n = CutFence(p.m_lV, p.m_nV, lP, 4, bClipped);
		ASSERT_TRUE(n == 0 || (n >= 3 && n <= CUTFENCE_MAXVERTICES));
		for (int i = 0; i < n; i++)
		{
			EXPECT_NEAR(p.m_lV[i].z, 0.0f, 1e-5f);
			for (const CPlane3Dfp32& Plane : lP)
				EXPECT_LT(Plane.Distance(p.m_lV[i]), 1e-3f) << "case " << iCase;
		}
	}
}

// =================================================================================
// CutFence, double precision and texture mapping
// =================================================================================

TEST(Clip, DoublePrecisionUsesItsOwnTolerance)
{
	struct
	{
		fp64 m_Beyond;  // how far vertex 1 lies beyond the plane
		int m_nWant;
		int m_bClipped;
	} Cases[] = {
		{5e-8, 3, 0},  // inside the tolerance: unchanged
		{1e-6, 4, 1},  // beyond it: the corner is cut off (4 vertices)
		{-1.0, 3, 0},
	};
	for (const auto& c : Cases)
	{
		SCOPED_TRACE(c.m_Beyond);
		CVec3Dfp64 lV[CUTFENCE_MAXVERTICES] = {{-1, 0, 0}, {c.m_Beyond, 0.5, 0}, {-1, 1, 0}};
		CPlane3Dfp64 Plane(CVec3Dfp64(1, 0, 0), 0);
		int bClipped = 9;
		EXPECT_EQ(CutFence(lV, 3, &Plane, 1, bClipped), c.m_nWant);
		EXPECT_EQ(bClipped, c.m_bClipped);
		if (c.m_nWant == 4)
		{
			for (int i = 0; i < 4; i++)
				EXPECT_LE(lV[i].x, 0.0);
		}
	}
}

TEST(Clip, MappingCarriesTextureCoordinates)
{
	for (bool bBack : {false, true})
	{
		SCOPED_TRACE(bBack);
		CPoly p = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
		// Set 1 = (x, y), set 3 = (y, x); set 2 absent.
		CVec2Dfp32 lT1[CUTFENCE_MAXVERTICES], lT3[CUTFENCE_MAXVERTICES];
		for (int i = 0; i < p.m_nV; i++)
		{
			lT1[i] = CVec2Dfp32(p.m_lV[i].x, p.m_lV[i].y);
			lT3[i] = CVec2Dfp32(p.m_lV[i].y, p.m_lV[i].x);
		}
		// Kept: x + 0.5 > 0 (front) or < 0 (back), then y < 0.25 (back) / y > -0.25.
		CPlane3Dfp32 lP[] = {CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0.5f), CPlane3Dfp32(CVec3Dfp32(0, 1, 0), 0.25f)};
		int n = CutFence(p.m_lV, p.m_nV, lP, 2, bBack, lT1, nullptr, lT3);
		ASSERT_EQ(n, 4);
		for (int i = 0; i < n; i++)
		{
			const CVec3Dfp32& v = p.m_lV[i];
			EXPECT_NEAR(lT1[i].x, v.x, 1e-6f);
			EXPECT_NEAR(lT1[i].y, v.y, 1e-6f);
			EXPECT_NEAR(lT3[i].x, v.y, 1e-6f);
			EXPECT_NEAR(lT3[i].y, v.x, 1e-6f);
			for (const CPlane3Dfp32& Plane : lP)
			{
				fp32 s = Plane.Distance(v);
				if (bBack)
					EXPECT_LE(s, 1e-5f);
				else
					EXPECT_GE(s, -1e-5f);
			}
		}
	}
}

TEST(Clip, MappingClassifiesWithoutTolerance)
{
	// Front side kept is x > 0. A vertex at exactly 0 counts as inside, so the polygon
	// is walked, but a single kept vertex is not a polygon.
	CPoly p = {{-1, 0, 0}, {0, 0.5f, 0}, {-1, 1, 0}};
	CPlane3Dfp32 Plane(CVec3Dfp32(1, 0, 0), 0);
	EXPECT_EQ(CutFence(p.m_lV, 3, &Plane, 1, false, nullptr, nullptr, nullptr), 0);
	CPoly q = {{-1, 0, 0}, {-0.5f, 0.5f, 0}, {-1, 1, 0}};
	EXPECT_EQ(CutFence(q.m_lV, 3, &Plane, 1, false, nullptr, nullptr, nullptr), 0);
	EXPECT_EQ(CutFence(q.m_lV, 3, &Plane, 1, true, nullptr, nullptr, nullptr), 3);
}

// =================================================================================
// Matrix helpers
// =================================================================================

TEST(Clip, MatrixLerpEndsAndMiddle)
{
	const CMat4Dfp32 A = RotZ(0.05f, CVec3Dfp32(1, 2, 3));
	const CMat4Dfp32 B = RotZ(0.2f, CVec3Dfp32(5, -2, 7));
	CMat4Dfp32 Out;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			Out.k[r][c] = 99.0f;
	MatrixLerp(A, B, 0.0f, Out);
	EXPECT_TRUE(MatrixNear(Out, A, 1e-5f));
	MatrixLerp(A, B, 1.0f, Out);
	EXPECT_TRUE(MatrixNear(Out, B, 1e-5f));
	// Symmetric ends: the midpoint of the normalised interpolation is the true middle.
	MatrixLerp(A, B, 0.5f, Out);
	EXPECT_TRUE(MatrixNear(Out, RotZ(0.125f, CVec3Dfp32(3, 0, 5)), 1e-5f));
	// The output may be an input.
	CMat4Dfp32 C = A;
	MatrixLerp(C, B, 1.0f, C);
	EXPECT_TRUE(MatrixNear(C, B, 1e-5f));
}

TEST(Clip, MatrixLerpTakesTheShorterArc)
{
	// +170 and -170 degrees: the shorter way passes through 180, not through 0.
	const CMat4Dfp32 A = RotZ(170.0f / 360.0f, CVec3Dfp32(0, 0, 0));
	const CMat4Dfp32 B = RotZ(-170.0f / 360.0f, CVec3Dfp32(0, 0, 0));
	CMat4Dfp32 Out;
	MatrixLerp(A, B, 0.5f, Out);
	EXPECT_TRUE(MatrixNear(Out, RotZ(0.5f, CVec3Dfp32(0, 0, 0)), 1e-5f));
}

TEST(Clip, MatrixSplineRunsFromM1ToM2)
{
	const CMat4Dfp32 M0 = RotZ(0.0f, CVec3Dfp32(0, 0, 0));
	const CMat4Dfp32 M1 = RotZ(0.05f, CVec3Dfp32(1, 0, 0));
	const CMat4Dfp32 M2 = RotZ(0.1f, CVec3Dfp32(2, 0, 0));
	const CMat4Dfp32 M3 = RotZ(0.15f, CVec3Dfp32(3, 0, 0));
	CMat4Dfp32 Out;
	MatrixSpline(M0, M1, M2, M3, 0.0f, Out);
	EXPECT_TRUE(MatrixNear(Out, M1, 1e-5f));
	MatrixSpline(M0, M1, M2, M3, 1.0f, Out);
	EXPECT_TRUE(MatrixNear(Out, M2, 1e-5f));
	// Evenly spaced keys: the curve's middle is the middle of both parts.
	MatrixSpline(M0, M1, M2, M3, 0.5f, Out);
	EXPECT_TRUE(MatrixNear(Out, RotZ(0.075f, CVec3Dfp32(1.5f, 0, 0)), 1e-5f));
	// Uneven keys: the Hermite form with Catmull-Rom tangents, by hand at t = 0.5:
	// p1 + m1/2 + (3 (p2 - p1) - 2 m1 - m2)/4 + (2 (p1 - p2) + m1 + m2)/8.
	const CMat4Dfp32 N3 = RotZ(0.15f, CVec3Dfp32(6, 0, 0));
	MatrixSpline(M0, M1, M2, N3, 0.5f, Out);
	const fp32 m1 = 1.0f, m2 = 2.5f;
	const fp32 x = 1 + m1 / 2 + (3 - 2 * m1 - m2) / 4 + (-2 + m1 + m2) / 8;
	EXPECT_NEAR(Out.k[3][0], x, 1e-5f);
	EXPECT_EQ(Out.k[0][3], 0.0f);
	EXPECT_EQ(Out.k[3][3], 1.0f);
}

TEST(Clip, MatrixReflectCases)
{
	struct
	{
		CVec3Dfp32 m_PosA, m_PosB;
		CVec3Dfp32 m_lWant[4]; // rows 0-2 and the translation
	} Cases[] = {
		{{0, 0, 0}, {0, 2, 0}, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 4, 0}}},
		{{1, 0, 0}, {3, 0, 0}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
	};
	for (const auto& c : Cases)
	{
		CMat4Dfp32 A, B;
		A.Unit();
		B.Unit();
		A.SetRow(3, c.m_PosA);
		B.SetRow(3, c.m_PosB);
		CMat4Dfp32 Out;
		for (int r = 0; r < 4; r++)
			for (int k = 0; k < 4; k++)
				Out.k[r][k] = 7.0f;
		MatrixReflect(A, B, Out);
		for (int r = 0; r < 4; r++)
		{
			EXPECT_TRUE(Out.GetRow(r).AlmostEqual(c.m_lWant[r], 1e-5f)) << "row " << r;
			EXPECT_EQ(Out.k[r][3], 7.0f) << "element " << r * 4 + 3 << " must not be written";
		}
		// The output may be the first input.
		MatrixReflect(A, B, A);
		for (int r = 0; r < 4; r++)
			EXPECT_TRUE(A.GetRow(r).AlmostEqual(c.m_lWant[r], 1e-5f)) << "row " << r << " in place";
	}
}

// ---------------------------------------------------------------------------------
// Polygon areas
// ---------------------------------------------------------------------------------
TEST(Clip, PolygonAreas)
{
	// A regular pentagon of circumradius 1 (its area (5/2) sin 72 degrees; a sum over
	// consecutive vertex triples would miss its middle), a 2 x 3 rectangle, a right
	// triangle, and fewer than three points.
	std::vector<CVec3Dfp64> lPentagon;
	for (int i = 0; i < 5; i++)
		lPentagon.push_back(CVec3Dfp64(std::cos(i * 2 * M_PI / 5), std::sin(i * 2 * M_PI / 5), 7));
	struct CCase
	{
		std::vector<CVec3Dfp64> m_lV;
		fp64 m_Area;
	};
	const std::vector<CCase> lCases = {{lPentagon, 2.5 * std::sin(72 * M_PI / 180)},
		{{CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 2, 0), CVec3Dfp64(0, 2, 3), CVec3Dfp64(0, 0, 3)}, 6.0}, {{CVec3Dfp64(0, 0, 0), CVec3Dfp64(4, 0, 0), CVec3Dfp64(0, 0, 3)}, 6.0},
		{{CVec3Dfp64(0, 0, 0), CVec3Dfp64(4, 0, 0)}, 0.0}, {{}, 0.0}};
	for (const CCase& Case : lCases)
	{
		const int n = int(Case.m_lV.size());
		EXPECT_NEAR(CalcPolygonArea(Case.m_lV.data(), n), Case.m_Area, 1e-12);
		std::vector<CVec3Dfp32> lF;
		for (const CVec3Dfp64& v : Case.m_lV)
			lF.push_back(CVec3Dfp32(fp32(v.x), fp32(v.y), fp32(v.z)));
		EXPECT_NEAR(CalcPolygonArea(lF.data(), n), fp32(Case.m_Area), 1e-5f);
		// Indexed: the vertices stored backwards and reached through an index list.
		std::vector<CVec3Dfp64> lStore(Case.m_lV.rbegin(), Case.m_lV.rend());
		std::vector<CVec3Dfp32> lStoreF(lF.rbegin(), lF.rend());
		std::vector<uint32> liV;
		for (int i = 0; i < n; i++)
			liV.push_back(uint32(n - 1 - i));
		EXPECT_NEAR(CalcPolygonArea(lStore.data(), liV.data(), n), Case.m_Area, 1e-12);
		EXPECT_NEAR(CalcPolygonArea(lStoreF.data(), liV.data(), n), fp32(Case.m_Area), 1e-5f);
	}
}
