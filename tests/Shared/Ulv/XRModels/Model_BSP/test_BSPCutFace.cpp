// The two convex polygon clippers: kept sides, the 0.01 bands, cut points and their
// attributes, and the 31-vertex limit checked before the caller's array is written.
#include "TestSupport.h"
#include "WBSPCutFace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using NTestSupport::RaisedOf;

namespace
{
typedef std::vector<CVec3Dfp32> CPoly;

// The unit square in z = 0, corners (0,0) (1,0) (1,1) (0,1), room for the largest result.
CPoly Square()
{
	CPoly P(BSP_CUTFACE_MAXVERTICES);
	P[0] = CVec3Dfp32(0, 0, 0);
	P[1] = CVec3Dfp32(1, 0, 0);
	P[2] = CVec3Dfp32(1, 1, 0);
	P[3] = CVec3Dfp32(0, 1, 0);
	return P;
}

// Plane x = _c with the normal along +x: n . v + d = x - c.
CPlane3Dfp32 PlaneX(fp32 _c, fp32 _Sign = 1.0f)
{
	return CPlane3Dfp32(CVec3Dfp32(_Sign, 0, 0), -_Sign * _c);
}

// A regular polygon of _n vertices on the unit circle, vertex 0 at (1, 0, 0).
CPoly Regular(int _n)
{
	CPoly P(BSP_CUTFACE_MAXVERTICES + 1);
	for (int i = 0; i < _n; i++)
	{
		double a = 2.0 * M_PI * i / _n;
		P[i] = CVec3Dfp32(fp32(std::cos(a)), fp32(std::sin(a)), 0);
	}
	return P;
}

void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	EXPECT_NEAR(_a.x, _b.x, 1e-5f);
	EXPECT_NEAR(_a.y, _b.y, 1e-5f);
	EXPECT_NEAR(_a.z, _b.z, 1e-5f);
}
} // namespace

TEST(BSPCutFace3, KeepsTheSideBehindThePlanes)
{
	struct CCase
	{
		const char* m_pName;
		fp32 m_c;
		int m_nExpected;
		int m_bClipped;
	};
	// Plane x = c keeps x < c.
	const CCase Cases[] = {
		{"all in front", -0.5f, 0, 1},
		{"all behind", 2.0f, 4, 0},
		{"cut in the middle", 0.5f, 4, 1},
		{"edge x = 1 within the band", 1.005f, 4, 0},
		{"edge x = 0 on the plane, rest in front", 0.005f, 0, 1},
	};
	for (const CCase& C : Cases)
	{
		SCOPED_TRACE(C.m_pName);
		CPoly P = Square();
		CPlane3Dfp32 Plane = PlaneX(C.m_c);
		int bClipped = -1;
		EXPECT_EQ(BSPModel_CutFace3(P.data(), 4, &Plane, 1, bClipped), C.m_nExpected);
		EXPECT_EQ(bClipped, C.m_bClipped);
	}

	CPoly P = Square();
	CPlane3Dfp32 Plane = PlaneX(0.5f);
	int bClipped = 0;
	ASSERT_EQ(BSPModel_CutFace3(P.data(), 4, &Plane, 1, bClipped), 4);
	// Walk from the last vertex: (0,1) kept, (0,0) kept, cut to (1,0) at (0.5,0),
	// then the cut from (1,1) back to (0,1) at (0.5,1).
	ExpectNear(P[0], CVec3Dfp32(0, 1, 0));
	ExpectNear(P[1], CVec3Dfp32(0, 0, 0));
	ExpectNear(P[2], CVec3Dfp32(0.5f, 0, 0));
	ExpectNear(P[3], CVec3Dfp32(0.5f, 1, 0));

	// A polygon wholly behind the planes comes back unchanged.
	CPoly Q = Square();
	CPlane3Dfp32 Planes[2] = {PlaneX(3.0f), CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -1.0f)};
	EXPECT_EQ(BSPModel_CutFace3(Q.data(), 4, Planes, 2, bClipped), 4);
	EXPECT_EQ(bClipped, 0);
	for (int i = 0; i < 4; i++)
		ExpectNear(Q[i], Square()[i]);

	EXPECT_EQ(BSPModel_CutFace3(Q.data(), 0, Planes, 2, bClipped), 0);
	EXPECT_EQ(bClipped, 0);
}

TEST(BSPCutFace3, VertexInsideTheBandStaysWithoutACutPoint)
{
	// Vertex (1,0) moved to x = 0.505: within 0.01 of the plane x = 0.5. The square is
	// cut; that vertex is kept, and no cut point is made on its two edges.
	CPoly P = Square();
	P[1] = CVec3Dfp32(0.505f, 0, 0);
	P[2] = CVec3Dfp32(1, 1, 0);
	CPlane3Dfp32 Plane = PlaneX(0.5f);
	int bClipped = 0;
	ASSERT_EQ(BSPModel_CutFace3(P.data(), 4, &Plane, 1, bClipped), 4);
	EXPECT_EQ(bClipped, 1);
	ExpectNear(P[0], CVec3Dfp32(0, 1, 0));
	ExpectNear(P[1], CVec3Dfp32(0, 0, 0));
	ExpectNear(P[2], CVec3Dfp32(0.505f, 0, 0));
	ExpectNear(P[3], CVec3Dfp32(0.5f, 1, 0));
}

TEST(BSPCutFace3, ThirtyOneVerticesIsTheLimit)
{
	// Cutting off vertex 0 of a regular polygon removes one vertex and adds two.
	for (int n : {30, 31})
	{
		SCOPED_TRACE(n);
		CPoly P = Regular(n);
		const CPoly Before = P;
		const fp32 c = 0.5f * (1.0f + fp32(std::cos(2.0 * M_PI / n)));
		CPlane3Dfp32 Plane = PlaneX(c);
		int bClipped = 0;
		if (n == 30)
		{
			EXPECT_EQ(BSPModel_CutFace3(P.data(), n, &Plane, 1, bClipped), 31);
			EXPECT_EQ(bClipped, 1);
		}
		else
		{
			std::pair<std::string, std::string> R =
				RaisedOf([&] { BSPModel_CutFace3(P.data(), n, &Plane, 1, bClipped); });
			EXPECT_EQ(R.first, "Too many vertices.");
			EXPECT_EQ(R.second, "::CutFace");
			for (int i = 0; i < n + 1; i++)
				ExpectNear(P[i], Before[i]);
		}
	}

	// Longer inputs are refused before anything is read past the limit.
	CPoly P = Regular(32);
	CPlane3Dfp32 Plane = PlaneX(5.0f);
	int bClipped = 0;
	EXPECT_EQ(RaisedOf([&] { BSPModel_CutFace3(P.data(), 32, &Plane, 1, bClipped); }).first,
			  "Too many vertices.");
	EXPECT_EQ(RaisedOf([&] {
				  CVec2Dfp32 A[32];
				  BSPModel_CutFace2(P.data(), 32, &Plane, 1, false, A);
			  }).second,
			  "::CutFace");
}

TEST(BSPCutFace2, KeepsTheFrontAndCarriesAttributes)
{
	// Plane x = 0.5 keeps x >= 0.5; inverted it keeps x <= 0.5.
	CPoly P = Square();
	CVec2Dfp32 UV[BSP_CUTFACE_MAXVERTICES], LM[BSP_CUTFACE_MAXVERTICES];
	for (int i = 0; i < 4; i++)
	{
		UV[i] = CVec2Dfp32(P[i].x * 10, P[i].y * 10);
		LM[i] = CVec2Dfp32(P[i].x, -P[i].y);
	}
	CPlane3Dfp32 Plane = PlaneX(0.5f);
	ASSERT_EQ(BSPModel_CutFace2(P.data(), 4, &Plane, 1, false, UV, nullptr, LM), 4);
	// From the last vertex (0,1), out: cut at (0.5,1); (0,0) out, cut at (0.5,0);
	// then (1,0) and (1,1) kept.
	const CVec3Dfp32 Expected[4] = {CVec3Dfp32(0.5f, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 1, 0),
									CVec3Dfp32(0.5f, 1, 0)};
	for (int i = 0; i < 4; i++)
	{
		ExpectNear(P[i], Expected[i]);
		EXPECT_NEAR(UV[i].x, P[i].x * 10, 1e-4f);
		EXPECT_NEAR(UV[i].y, P[i].y * 10, 1e-4f);
		EXPECT_NEAR(LM[i].x, P[i].x, 1e-5f);
		EXPECT_NEAR(LM[i].y, -P[i].y, 1e-5f);
	}

	CPoly Q = Square();
	ASSERT_EQ(BSPModel_CutFace2(Q.data(), 4, &Plane, 1, true), 4);
	for (int i = 0; i < 4; i++)
		EXPECT_LE(Q[i].x, 0.5f + 1e-5f);

	struct CCase
	{
		const char* m_pName;
		fp32 m_c;
		bool m_bInvert;
		int m_nExpected;
	};
	const CCase Cases[] = {
		{"all behind", 2.0f, false, 0},
		{"all behind, inverted", -1.0f, true, 0},
		{"all in front", -1.0f, false, 4},
		// x = 0 edge exactly on the plane: s >= 0 everywhere, nothing clipped.
		{"touching with s = 0", 0.0f, false, 4},
		// s = 0 on the edge x = 1, negative elsewhere: not dropped (a vertex has s >= 0),
		// and the walk keeps only the two vertices on the plane (no cut point next to
		// them).
		{"only the far edge on the plane", 1.0f, false, 2},
	};
	for (const CCase& C : Cases)
	{
		SCOPED_TRACE(C.m_pName);
		CPoly R = Square();
		CPlane3Dfp32 Pl = PlaneX(C.m_c);
		EXPECT_EQ(BSPModel_CutFace2(R.data(), 4, &Pl, 1, C.m_bInvert), C.m_nExpected);
	}
}

TEST(BSPCutFace2, ThirtyOneVerticesIsTheLimit)
{
	for (int n : {30, 31})
	{
		SCOPED_TRACE(n);
		CPoly P = Regular(n);
		const fp32 c = 0.5f * (1.0f + fp32(std::cos(2.0 * M_PI / n)));
		// Keep the side x <= c: the inverted plane x = c.
		CPlane3Dfp32 Plane = PlaneX(c);
		if (n == 30)
			EXPECT_EQ(BSPModel_CutFace2(P.data(), n, &Plane, 1, true), 31);
		else
			EXPECT_EQ(RaisedOf([&] { BSPModel_CutFace2(P.data(), n, &Plane, 1, true); }).first,
					  "Too many vertices.");
	}
}
