// Viewports: projection, field-of-view clamps, planes, sphere visibility, clip
// rectangles, borders and empty views.
#include "Raster/MRC_Viewport.h"
#include "Raster/MRC_ClipVolume.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using NTestSupport::MessageOf;

namespace
{
CRC_Viewport View640()
{
	CRC_Viewport VP;
	VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	return VP;
}

bool AllFinite(const CMat4Dfp32& _M)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			if (!std::isfinite(_M.k[r][c]))
				return false;
	return true;
}
} // namespace

TEST(RCViewport, DefaultViewOf640By480)
{
	CRC_Viewport VP = View640();
	EXPECT_EQ(VP.m_Mode, 0);
	EXPECT_EQ(VP.GetFOV(), 90.0f);
	EXPECT_FLOAT_EQ(VP.GetFOVAspect(), 4.0f / 3.0f);
	EXPECT_EQ(VP.GetFrontPlane(), 4.0f);
	EXPECT_EQ(VP.GetBackPlane(), 2048.0f);
	// 90 degrees: 2 / tan(45) = 2, and 4/3 is not narrower than 640/480.
	EXPECT_FLOAT_EQ(VP.GetScale(), 2.0f);
	EXPECT_FLOAT_EQ(VP.GetYScale(), 640.0f);
	EXPECT_FLOAT_EQ(VP.GetXScale(), 640.0f);
	const CMat4Dfp32& P = VP.GetProjectionMatrix();
	const fp32 lWant[4][4] = {{640, 0, 0, 0},
		{0, -640, 0, 0},
		{0, 0, 2.0f * 2048.0f / 2044.0f, 2},
		{0, 0, -2.0f * 2048.0f * 4.0f / 2044.0f, 0}};
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_FLOAT_EQ(P.k[r][c], lWant[r][c]) << "element " << r << "," << c;

	// A point on the right edge of the view (x = z) lands 320 pixels from the centre;
	// depth runs from 0 at the front plane to 1 at the back plane.
	for (fp32 z : {4.0f, 100.0f, 2048.0f})
	{
		const fp32 x = z;
		const fp32 xp = x * P.k[0][0] + z * P.k[2][0], wp = z * P.k[2][3];
		EXPECT_FLOAT_EQ(xp / wp, 320.0f) << z;
	}
	const fp32 DepthFront = (4.0f * P.k[2][2] + P.k[3][2]) / (4.0f * P.k[2][3]);
	const fp32 DepthBack = (2048.0f * P.k[2][2] + P.k[3][2]) / (2048.0f * P.k[2][3]);
	EXPECT_NEAR(DepthFront, 0.0f, 1e-6f);
	EXPECT_NEAR(DepthBack, 1.0f, 1e-6f);

	ASSERT_EQ(VP.GetNumViewVertices(), 5);
	const CVec3Dfp32* pV = VP.GetViewVertices();
	EXPECT_EQ(pV[0], CVec3Dfp32(0, 0, 0));
	const CVec3Dfp32 lCorners[4] = {{2048, 1536, 2048}, {-2048, 1536, 2048}, {-2048, -1536, 2048}, {2048, -1536, 2048}};
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(pV[1 + i].AlmostEqual(lCorners[i], 0.01f)) << "corner " << i << " " << pV[1 + i].GetString().Str();
	const fp32 r = sqrtf(0.5f);
	const CVec3Dfp32 lNormals[4] = {{-r, 0, -r}, {r, 0, -r}, {0, -0.8f, -0.6f}, {0, 0.8f, -0.6f}};
	const CPlane3Dfp32* pP = VP.GetViewPlanes();
	for (int i = 0; i < 4; i++)
	{
		EXPECT_TRUE(pP[i].n.AlmostEqual(lNormals[i], 1e-6f)) << "plane " << i << " " << pP[i].n.GetString().Str();
		EXPECT_EQ(pP[i].d, 0.0f);
	}
}

TEST(RCViewport, ScalesOfOtherViewsAndModes)
{
	struct
	{
		int m_w, m_h;
		int m_Mode;
		fp32 m_Value; // field of view or scale
		fp32 m_AspectRatio;
		fp32 m_xScale, m_yScale;
	} Cases[] = {
		{640, 480, 0, 90, 1, 640, 640},
		{800, 400, 0, 90, 1, 533.33333f, 533.33333f}, // wider than 4/3: k = 2 x (4/3) / 2
		{300, 300, 0, 90, 1, 300, 300},                // narrower: the angle spans the width
		{640, 480, 0, 90, 2, 320, 640},                // x scale = y scale / aspect ratio
		{640, 480, 1, 2, 1, 640, 640},                 // scale mode: w x scale / 2
		{100, 480, 1, 0.5f, 1, 25, 25},
	};
	for (auto& c : Cases)
	{
		CRC_Viewport VP;
		VP.SetView(CClipRect(0, 0, c.m_w, c.m_h), CRct(0, 0, c.m_w, c.m_h));
		if (c.m_Mode == 0)
			VP.SetFOV(c.m_Value);
		else
			VP.SetScale(c.m_Value);
		VP.SetAspectRatio(c.m_AspectRatio);
		EXPECT_NEAR(VP.GetXScale(), c.m_xScale, 1e-3f) << c.m_w << "x" << c.m_h << " mode " << c.m_Mode;
		EXPECT_NEAR(VP.GetYScale(), c.m_yScale, 1e-3f) << c.m_w << "x" << c.m_h << " mode " << c.m_Mode;
	}

	CRC_Viewport Bad = View640();
	Bad.m_Mode = 2;
	Bad.m_bOutOfDate = 1;
	EXPECT_EQ(MessageOf([&] { Bad.Update(); }), "Invalid mode.");
	EXPECT_EQ(MessageOf([&] { Bad.GetScale(); }), "Invalid mode.") << "the viewport stays out of date";
}

TEST(RCViewport, FieldOfViewIsClamped)
{
	struct
	{
		fp32 m_Set, m_After;
	} Cases[] = {{200, 179}, {179.5f, 179}, {179, 179}, {0, 0.1f}, {-5, 0.1f}, {45, 45}};
	for (auto& c : Cases)
	{
		CRC_Viewport VP = View640();
		VP.SetFOV(c.m_Set);
		VP.Update();
		EXPECT_EQ(VP.GetFOV(), c.m_After) << c.m_Set;
		EXPECT_TRUE(std::isfinite(VP.GetXScale())) << c.m_Set;
		VP.Update();
		EXPECT_EQ(VP.GetFOV(), c.m_After) << "stays clamped, " << c.m_Set;
	}
}

// Back planes below 16 are ignored, and so is any plane that would leave the front
// plane at or beyond the back plane (the projection would divide by zero or invert).
TEST(RCViewport, DepthPlanesKeepTheirOrder)
{
	struct
	{
		fp32 m_Front, m_Back;       // set in this order
		fp32 m_WantFront, m_WantBack;
	} Cases[] = {
		{4, 10, 4, 2048},      // below 16
		{4, 16, 4, 16},
		{4, 500, 4, 500},
		{3000, 2048, 4, 2048}, // front beyond the back plane
		{2048, 2048, 4, 2048}, // front at the back plane
		{100, 50, 100, 2048},  // back before the front plane
		{100, 100, 100, 2048}, // back at the front plane
		{1, 2048, 1, 2048},
	};
	for (auto& c : Cases)
	{
		CRC_Viewport VP = View640();
		VP.SetFrontPlane(c.m_Front);
		VP.SetBackPlane(c.m_Back);
		EXPECT_EQ(VP.GetFrontPlane(), c.m_WantFront) << c.m_Front << ", " << c.m_Back;
		EXPECT_EQ(VP.GetBackPlane(), c.m_WantBack) << c.m_Front << ", " << c.m_Back;
		EXPECT_TRUE(AllFinite(VP.GetProjectionMatrix()));
	}
	CRC_Viewport VP = View640();
	VP.Update();
	VP.SetBackPlane(10.0f);
	EXPECT_EQ(VP.m_bOutOfDate, 0) << "an ignored back plane leaves the state as it is";
}

TEST(RCViewport, SphereVisibility)
{
	// 640 x 480, front 4, back 2048: the side planes are x = -z, x = z, y = -0.75 z
	// and y = 0.75 z.
	struct
	{
		CVec3Dfp32 m_Centre;
		fp32 m_Radius;
		int m_Expect;
	} Cases[] = {
		{{0, 0, 2}, 1, 0},                // entirely before the front plane (2 + 1 < 4)
		{{0, 0, 4}, 1, 256 + 1},          // reaches before the front plane, no side touched
		{{0, 0, 100}, 1, 256},            // well inside
		{{0, 0, 3000}, 1, 0},             // beyond the back plane
		{{0, 0, 2048}, 10, 256 + 2},      // reaches beyond the back plane
		{{-12, 0, 10}, 1, 0},             // outside the left plane (distance 2 / sqrt 2 > 1)
		{{-10, 0, 10}, 1, 256 + 4},       // centre on the left plane
		{{10, 0, 10}, 1, 256 + 8},        // on the right plane
		{{0, -7.5f, 10}, 1, 256 + 16},    // on the top plane
		{{0, 7.5f, 10}, 1, 256 + 32},     // on the bottom plane
		{{0, 0, 10}, 100, 256 + 1 + 4 + 8 + 16 + 32},
	};
	for (auto& c : Cases)
	{
		CRC_Viewport VP = View640();
		EXPECT_EQ(VP.SphereInView(c.m_Centre, c.m_Radius), c.m_Expect)
			<< c.m_Centre.GetString().Str() << " r " << c.m_Radius;
	}
}

TEST(RCViewport, ClipRectangleShiftsTheCentre)
{
	struct
	{
		CRct m_Clip;
		fp32 m_tx, m_ty;
	} Cases[] = {
		{CRct(0, 0, 640, 480), 0, 0},
		{CRct(10, 0, 640, 480), -10, 0}, // 10 pixels cut off the left
		{CRct(0, 0, 630, 480), 10, 0},   // off the right
		{CRct(0, 20, 640, 480), 0, 20},  // off the top
		{CRct(0, 0, 640, 470), 0, -10},  // off the bottom
	};
	for (auto& c : Cases)
	{
		CRC_Viewport VP;
		VP.SetView(CClipRect(c.m_Clip, CPnt(0, 0)), CRct(0, 0, 640, 480));
		const CMat4Dfp32& P = VP.GetProjectionMatrix();
		EXPECT_EQ(P.k[2][0], c.m_tx) << c.m_Clip.x0 << "," << c.m_Clip.y0 << "," << c.m_Clip.x1 << "," << c.m_Clip.y1;
		EXPECT_EQ(P.k[2][1], c.m_ty) << c.m_Clip.x0 << "," << c.m_Clip.y0 << "," << c.m_Clip.x1 << "," << c.m_Clip.y1;
		EXPECT_EQ(VP.GetViewArea(), c.m_Clip);
	}
}

TEST(RCViewport, BorderShrinkThenExpand)
{
	struct
	{
		CRct m_Rect;
		fp32 m_bx, m_by;
		CRct m_Shrunk;
	} Cases[] = {
		{CRct(0, 0, 640, 480), 0.125f, 0.125f, CRct(40, 30, 600, 450)},
		{CRct(100, 50, 420, 290), 0.25f, 0.5f, CRct(140, 110, 380, 230)},
		{CRct(0, 0, 333, 111), 0.25f, 0.0f, CRct(41, 0, 290, 111)}, // 249.75 and 41.625 truncated
	};
	for (auto& c : Cases)
	{
		CRC_Viewport VP;
		VP.SetView(CClipRect(c.m_Rect, CPnt(0, 0)), c.m_Rect);
		VP.SetBorder(CVec2Dfp32(c.m_bx, c.m_by), false);
		EXPECT_EQ(VP.GetViewRect(), c.m_Shrunk);
		EXPECT_EQ(VP.GetViewClip().m_Clip, c.m_Shrunk);
		EXPECT_EQ(VP.GetViewClip().m_Ofs, CPnt(c.m_Shrunk.x0, c.m_Shrunk.y0));
		VP.SetBorder(CVec2Dfp32(c.m_bx, c.m_by), true);
		const CRct& Back = VP.GetViewRect();
		EXPECT_NEAR(Back.x0, c.m_Rect.x0, 1);
		EXPECT_NEAR(Back.y0, c.m_Rect.y0, 1);
		EXPECT_NEAR(Back.x1, c.m_Rect.x1, 2);
		EXPECT_NEAR(Back.y1, c.m_Rect.y1, 2);
	}
	// A full border cannot be grown back: the viewport stays as it is.
	CRC_Viewport VP = View640();
	VP.SetBorder(CVec2Dfp32(1.0f, 0.0f), true);
	EXPECT_EQ(VP.GetViewRect(), CRct(0, 0, 640, 480));
}

// An empty view rectangle gives an empty view volume instead of dividing by zero.
TEST(RCViewport, EmptyViewSeesNothing)
{
	for (const CRct& Rect : {CRct(0, 0, 0, 480), CRct(0, 0, 640, 0), CRct()})
	{
		for (int Mode = 0; Mode < 2; Mode++)
		{
			CRC_Viewport VP;
			VP.SetView(CClipRect(Rect, CPnt(0, 0)), Rect);
			if (Mode)
				VP.SetScale(1.0f);
			EXPECT_EQ(VP.GetXScale(), 0.0f);
			EXPECT_TRUE(AllFinite(VP.GetProjectionMatrix()));
			for (int i = 0; i < VP.GetNumViewVertices(); i++)
				EXPECT_EQ(VP.GetViewVertices()[i], CVec3Dfp32(0, 0, 0));
			EXPECT_EQ(VP.SphereInView(CVec3Dfp32(0, 0, 100), 50.0f), 0);
			CRC_ClipVolume Vol;
			VP.GetClipVolume(Vol, nullptr);
			EXPECT_EQ(Vol.BoxInVolume(CBox3Dfp32(CVec3Dfp32(-10, -10, 10), CVec3Dfp32(10, 10, 20))), 0);
			EXPECT_EQ(Vol.SphereInVolume(CVec3Dfp32(0, 0, 100), 50.0f), 0);
			CMat4Dfp32 Mirror;
			Mirror.Unit();
			Mirror.k[0][0] = -1;
			Mirror.SetRow(3, CVec3Dfp32(5, 6, 7));
			CRC_ClipVolume Mirrored;
			Mirrored.CopyAndTransform(Vol, Mirror);
			EXPECT_EQ(Mirrored.SphereInVolume(CVec3Dfp32(0, 0, 100), 50.0f), 0) << "and stays empty when moved";
		}
	}
}

TEST(RCViewport, ClipVolumeOfTheView)
{
	CRC_Viewport VP = View640();
	CRC_ClipVolume Vol;
	VP.GetClipVolume(Vol, nullptr);
	ASSERT_EQ(Vol.m_nPlanes, 4);
	EXPECT_EQ(Vol.m_POV, CVec3Dfp32(0, 0, 0));
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(Vol.m_Vertices[i].AlmostEqual(VP.GetViewVertices()[1 + i], 0.01f)) << i;
	struct
	{
		CVec3Dfp32 m_Min, m_Max;
		int m_In;
	} Cases[] = {
		{{-1, -1, 10}, {1, 1, 20}, 1},
		{{-40, -1, 10}, {-30, 1, 20}, 0}, // left of x = -z
		{{30, -1, 10}, {40, 1, 20}, 0},
		{{-1, -40, 10}, {1, -30, 20}, 0}, // above y = -0.75 z
		{{-1, -1, -20}, {1, 1, -10}, 0},  // behind the eye
		{{-15, -1, 10}, {-5, 1, 20}, 1},  // across the left plane
	};
	for (auto& c : Cases)
		EXPECT_EQ(Vol.BoxInVolume(CBox3Dfp32(c.m_Min, c.m_Max)), c.m_In)
			<< c.m_Min.GetString().Str() << " " << c.m_Max.GetString().Str();

	// With a transform the volume moves: a camera 100 units along x.
	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, CVec3Dfp32(100, 0, 0));
	CRC_ClipVolume Moved;
	VP.GetClipVolume(Moved, &M);
	EXPECT_EQ(Moved.m_POV, CVec3Dfp32(100, 0, 0));
	EXPECT_EQ(Moved.BoxInVolume(CBox3Dfp32(CVec3Dfp32(99, -1, 10), CVec3Dfp32(101, 1, 20))), 1);
	EXPECT_EQ(Moved.BoxInVolume(CBox3Dfp32(CVec3Dfp32(-1, -1, 10), CVec3Dfp32(1, 1, 20))), 0);
}

TEST(RCViewport, DebugViewControlMovesAlongTheRows)
{
	CMat4Dfp32 Cam;
	Cam.Unit();
	Cam.SetRow(0, CVec3Dfp32(0, 1, 0));
	Cam.SetRow(1, CVec3Dfp32(0, 0, 1));
	Cam.SetRow(2, CVec3Dfp32(1, 0, 0));
	Cam.SetRow(3, CVec3Dfp32(10, 20, 30));
	CRC_Viewport::DebugViewControl(Cam, 1, 2, 3, 99, 99, 99);
	// += 1 x row 0 + 2 x row 2 + 3 x row 1.
	EXPECT_EQ(Cam.GetRow(3), CVec3Dfp32(12, 21, 33));
}
