// Clip volumes: outlines, side planes, transforms, mirroring and the box and sphere
// tests.
#include "Raster/MRC_ClipVolume.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using NTestSupport::MessageOf;

namespace
{
// A square outline on z = 10 seen from the origin, in the order of a view frustum.
const CVec3Dfp32 g_lSquare[4] = {{1, 1, 10}, {-1, 1, 10}, {-1, -1, 10}, {1, -1, 10}};

CRC_ClipVolume SquareVolume()
{
	CRC_ClipVolume Vol;
	Vol.GetVertices(g_lSquare, 4, CVec3Dfp32(0, 0, 0), false);
	Vol.CreateFromVertices2();
	return Vol;
}

::testing::AssertionResult PlanesNear(const CRC_ClipVolume& _a, const CRC_ClipVolume& _b, fp32 _Eps)
{
	if (_a.m_nPlanes != _b.m_nPlanes)
		return ::testing::AssertionFailure() << "counts " << _a.m_nPlanes << " and " << _b.m_nPlanes;
	for (int i = 0; i < _a.m_nPlanes; i++)
		if (!_a.m_Planes[i].AlmostEqual(_b.m_Planes[i], _Eps))
			return ::testing::AssertionFailure() << "plane " << i << ": " << _a.m_Planes[i].n.GetString().Str() << " "
												 << _a.m_Planes[i].d << " vs " << _b.m_Planes[i].n.GetString().Str()
												 << " " << _b.m_Planes[i].d;
	return ::testing::AssertionSuccess();
}

// The planes the volume's own outline builds.
CRC_ClipVolume Rebuilt(const CRC_ClipVolume& _Vol)
{
	CRC_ClipVolume r;
	r.Copy(_Vol);
	r.CreateFromVertices2();
	return r;
}
} // namespace

TEST(RCClipVolume, OutlinesAreTakenInOrderOrReversed)
{
	CRC_ClipVolume Vol;
	Vol.GetVertices(g_lSquare, 4, CVec3Dfp32(1, 2, 3), false);
	EXPECT_EQ(Vol.m_nPlanes, 4);
	EXPECT_EQ(Vol.m_POV, CVec3Dfp32(1, 2, 3));
	EXPECT_EQ(Vol.m_Vertices[1], g_lSquare[1]);
	Vol.GetVertices(g_lSquare, 4, CVec3Dfp32(0, 0, 0), true);
	EXPECT_EQ(Vol.m_Vertices[0], g_lSquare[3]);
	EXPECT_EQ(Vol.m_Vertices[3], g_lSquare[0]);

	// Two vertices leave the volume empty and change nothing else.
	Vol.GetVertices(g_lSquare, 2, CVec3Dfp32(9, 9, 9), false);
	EXPECT_EQ(Vol.m_nPlanes, 0);
	EXPECT_EQ(Vol.m_POV, CVec3Dfp32(0, 0, 0));

	// Seventeen do not fit: refused, the volume as it was.
	CVec3Dfp32 lMany[17];
	for (int i = 0; i < 17; i++)
		lMany[i] = CVec3Dfp32(fp32(i), 0, 10);
	Vol.GetVertices(g_lSquare, 3, CVec3Dfp32(0, 0, 0), false);
	const std::string Msg = MessageOf([&] { Vol.GetVertices(lMany, 17, CVec3Dfp32(0, 0, 0), false); });
	EXPECT_NE(Msg.find("at most 16"), std::string::npos) << Msg;
	EXPECT_EQ(Vol.m_nPlanes, 3);
	Vol.GetVertices(lMany, 16, CVec3Dfp32(0, 0, 0), false);
	EXPECT_EQ(Vol.m_nPlanes, 16);

	EXPECT_EQ(MessageOf([&] { Vol.CreateFromVertices(); }), "This should not be used.");
	Vol.Init(CVec3Dfp32(4, 5, 6));
	EXPECT_EQ(Vol.m_nPlanes, 0);
	EXPECT_EQ(Vol.m_POV, CVec3Dfp32(4, 5, 6));
}

TEST(RCClipVolume, SidePlanesFromTheOutline)
{
	CRC_ClipVolume Vol = SquareVolume();
	// Plane 0, edge (1, 1, 10) -> (-1, 1, 10): e0 x e1 = (0, -20, 2), |e0| |e1| = 102.
	EXPECT_TRUE(Vol.m_Planes[0].n.AlmostEqual(CVec3Dfp32(0, 20.0f / 102, -2.0f / 102), 1e-6f))
		<< Vol.m_Planes[0].n.GetString().Str();
	EXPECT_EQ(Vol.m_Planes[0].d, 0.0f);
	EXPECT_EQ(Vol.SphereInVolume(CVec3Dfp32(0, 0, 5), 0.1f), 1);
	EXPECT_EQ(Vol.SphereInVolume(CVec3Dfp32(0, 5, 5), 0.1f), 0);
	EXPECT_EQ(Vol.SphereInVolume(CVec3Dfp32(0, 1, 5), 0.5f), 1) << "a sphere across the plane";

	// A plane through an eye that is not the origin.
	CRC_ClipVolume Off;
	CVec3Dfp32 lMoved[4];
	for (int i = 0; i < 4; i++)
		lMoved[i] = g_lSquare[i] + CVec3Dfp32(5, 0, 0);
	Off.GetVertices(lMoved, 4, CVec3Dfp32(5, 0, 0), false);
	Off.CreateFromVertices2();
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(Off.m_Planes[i].Distance(CVec3Dfp32(5, 0, 0)), 0.0f, 1e-6f) << "plane " << i;

	// Projection onto a plane: each vertex moves along its ray from the eye.
	CRC_ClipVolume Proj;
	const CVec3Dfp32 lDeep[3] = {{1, 0, 10}, {0, 2, 20}, {-3, -3, 30}};
	Proj.GetVertices(lDeep, 3, CVec3Dfp32(0, 0, 0), false);
	Proj.CreateFromVertices3(CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -5));
	EXPECT_TRUE(Proj.m_Vertices[0].AlmostEqual(CVec3Dfp32(0.5f, 0, 5), 1e-6f));
	EXPECT_TRUE(Proj.m_Vertices[1].AlmostEqual(CVec3Dfp32(0, 0.5f, 5), 1e-6f));
	EXPECT_TRUE(Proj.m_Vertices[2].AlmostEqual(CVec3Dfp32(-0.5f, -0.5f, 5), 1e-6f));
}

TEST(RCClipVolume, TransformKeepsEveryPointOnItsSide)
{
	const CRC_ClipVolume Src = SquareVolume();
	CMat4Dfp32 M;
	CVec3Dfp32(0.1f, 0.2f, 0.3f).CreateMatrixFromAngles(0, M);
	M.SetRow(3, CVec3Dfp32(7, -3, 2));
	CRC_ClipVolume Vol;
	Vol.CopyAndTransform(Src, M);
	CVec3Dfp32 Eye(0, 0, 0);
	Eye *= M;
	EXPECT_TRUE(Vol.m_POV.AlmostEqual(Eye, 1e-5f));
	EXPECT_TRUE(PlanesNear(Vol, Rebuilt(Vol), 1e-5f)) << "the planes are those of the moved outline";
	for (const CVec3Dfp32& p : {CVec3Dfp32(0, 0, 5), CVec3Dfp32(0.5f, -0.5f, 8), CVec3Dfp32(3, 0, 5)})
	{
		CVec3Dfp32 q = p;
		q *= M;
		for (int i = 0; i < 4; i++)
			EXPECT_NEAR(Vol.m_Planes[i].Distance(q), Src.m_Planes[i].Distance(p), 1e-5f) << "plane " << i;
	}
}

// A mirror reverses the winding of the outline: CopyAndTransform puts the outline
// back in building order (reversed) and pairs each plane with its edge again, so the
// mirrored volume holds the mirror image of what the source holds.
TEST(RCClipVolume, MirroringReversesTheOutlineAndKeepsTheInside)
{
	const CRC_ClipVolume Src = SquareVolume();
	CMat4Dfp32 Mirror;
	Mirror.Unit();
	Mirror.k[0][0] = -1;
	Mirror.SetRow(3, CVec3Dfp32(0, 0, 3));
	CRC_ClipVolume Vol;
	Vol.CopyAndTransform(Src, Mirror);
	ASSERT_EQ(Vol.m_nPlanes, 4);
	for (int i = 0; i < 4; i++)
	{
		CVec3Dfp32 Want = g_lSquare[3 - i];
		Want *= Mirror;
		EXPECT_EQ(Vol.m_Vertices[i], Want) << "vertex " << i;
	}
	EXPECT_TRUE(PlanesNear(Vol, Rebuilt(Vol), 1e-6f)) << "plane i belongs to the edge from vertex i";
	struct
	{
		CVec3Dfp32 m_p;
		int m_In;
	} Points[] = {{{0, 0, 5}, 1}, {{0.4f, 0.1f, 8}, 1}, {{3, 0, 5}, 0}, {{0, -4, 5}, 0}, {{0.8f, 0, 9}, 1}};
	for (auto& c : Points)
	{
		CVec3Dfp32 q = c.m_p;
		q *= Mirror;
		EXPECT_EQ(Src.SphereInVolume(c.m_p, 0.0f), c.m_In) << c.m_p.GetString().Str();
		EXPECT_EQ(Vol.SphereInVolume(q, 0.0f), c.m_In) << "mirror image of " << c.m_p.GetString().Str();
	}
}

TEST(RCClipVolume, InvertTurnsTheVolumeInsideOut)
{
	CRC_ClipVolume Vol = SquareVolume();
	Vol.Invert();
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(Vol.m_Vertices[i], g_lSquare[3 - i]) << "vertex " << i;
	// Plane j is the negated old plane of the same edge (old plane 2 - j, modulo 4),
	// which is also what the reversed outline builds.
	const CRC_ClipVolume Src = SquareVolume();
	for (int j = 0; j < 4; j++)
	{
		const CPlane3Dfp32& Old = Src.m_Planes[(6 - j) % 4];
		EXPECT_EQ(Vol.m_Planes[j].n, -Old.n) << "plane " << j;
		EXPECT_EQ(Vol.m_Planes[j].d, -Old.d) << "plane " << j;
	}
	EXPECT_TRUE(PlanesNear(Vol, Rebuilt(Vol), 1e-6f));
	EXPECT_EQ(Vol.SphereInVolume(CVec3Dfp32(0, 0, 5), 0.0f), 0);
	Vol.Invert();
	EXPECT_TRUE(PlanesNear(Vol, Src, 0.0f)) << "inverting twice gives the volume back";
}

TEST(RCClipVolume, BoxesWithinToleranceOfAPlaneAreKept)
{
	// One plane: outside where x > 10.
	CRC_ClipVolume Vol;
	Vol.Init(CVec3Dfp32(0, 0, 0));
	Vol.m_nPlanes = 1;
	Vol.m_Planes[0] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -10);
	struct
	{
		fp32 m_x0, m_x1;
		int m_In;
	} Cases[] = {
		{5, 9, 1},            // inside
		{9, 11, 1},           // across
		{10.0005f, 11, 1},    // outside by less than 0.001
		{10.002f, 11, 0},     // outside by more
		{10.5f, 12, 0},
	};
	for (auto& c : Cases)
		EXPECT_EQ(Vol.BoxInVolume(CBox3Dfp32(CVec3Dfp32(c.m_x0, -1, -1), CVec3Dfp32(c.m_x1, 1, 1))), c.m_In)
			<< c.m_x0 << ".." << c.m_x1;

	CRC_ClipVolume Frustum = SquareVolume();
	EXPECT_EQ(Frustum.BoxInVolume(CBox3Dfp32(CVec3Dfp32(-0.1f, -0.1f, 4), CVec3Dfp32(0.1f, 0.1f, 6))), 1);
	EXPECT_EQ(Frustum.BoxInVolume(CBox3Dfp32(CVec3Dfp32(2, -0.1f, 4), CVec3Dfp32(3, 0.1f, 6))), 0);
	CRC_ClipVolume Empty;
	EXPECT_EQ(Empty.BoxInVolume(CBox3Dfp32(CVec3Dfp32(2, 2, 2), CVec3Dfp32(3, 3, 3))), 1) << "no planes reject nothing";
}
