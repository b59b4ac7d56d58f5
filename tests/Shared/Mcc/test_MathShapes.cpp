// Integer shapes of 2-D drawing, the axis-angle rotation, 16-bit grid vectors, bounding
// boxes and the integer helpers.
#include "MMath_Shapes.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>

namespace
{
::testing::AssertionResult RctIs(const CRct& _r, int32 _x0, int32 _y0, int32 _x1, int32 _y1)
{
	// Comparing with CRct alone would hide a bad expectation, because the constructor raises x1
	// and y1 to x0 and y0. Asking for (5, 5, 2, 9) would build (5, 5, 5, 9) and match a rectangle
	// with x1 = 5. The extra tests of x1 and y1 against the raw arguments make that call fail.
	if (_r == CRct(_x0, _y0, _x1, _y1) && _r.x1 == _x1 && _r.y1 == _y1)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << _r.x0 << ", " << _r.y0 << ", " << _r.x1 << ", " << _r.y1
										 << ") instead of (" << _x0 << ", " << _y0 << ", " << _x1 << ", " << _y1 << ")";
}
} // namespace

// =================================================================================
// CPnt, CRct, CClipRect
// =================================================================================

TEST(MathShapes, RectangleConstructionNeverInverts)
{
	struct
	{
		int32 m_In[4];
		int32 m_Out[4];
	} Cases[] = {
		{{0, 0, 10, 20}, {0, 0, 10, 20}},
		{{5, 5, 2, 9}, {5, 5, 5, 9}},      // x1 raised to x0
		{{5, 5, 9, -3}, {5, 5, 9, 5}},     // y1 raised to y0
		{{-4, -4, -8, -8}, {-4, -4, -4, -4}},
		{{3, 3, 3, 3}, {3, 3, 3, 3}},      // empty, kept
	};
	for (auto& c : Cases)
	{
		// The four members are read directly here instead of through RctIs, since that helper
		// builds its expected value with the constructor under test.
		CRct r(c.m_In[0], c.m_In[1], c.m_In[2], c.m_In[3]);
		EXPECT_EQ(r.x0, c.m_Out[0]);
		EXPECT_EQ(r.y0, c.m_Out[1]);
		EXPECT_EQ(r.x1, c.m_Out[2]);
		EXPECT_EQ(r.y1, c.m_Out[3]);
	}
	CRct Zero;
	EXPECT_TRUE(RctIs(Zero, 0, 0, 0, 0));
	// A valid rectangle needs a positive width and a positive height, so the all-zero default and
	// (0, 0, 1, 0) are both invalid although neither is inverted.
	EXPECT_FALSE(Zero.IsValid());
	EXPECT_TRUE(CRct(0, 0, 1, 1).IsValid());
	EXPECT_FALSE(CRct(0, 0, 1, 0).IsValid());
	EXPECT_TRUE(RctIs(CRct(CPnt(1, 2), CPnt(0, 5)), 1, 2, 1, 5));

	// Width and height do not overflow for the widest rectangle.
	CRct Wide(INT32_MIN, 0, INT32_MAX, 7);
	// The true width is 4294967295, which does not fit an int32. The result is held at INT32_MAX
	// instead of wrapping to -1.
	EXPECT_EQ(Wide.GetWidth(), INT32_MAX);
	EXPECT_EQ(Wide.GetHeight(), 7);
}

TEST(MathShapes, ClipClampsEveryCornerIntoTheArea)
{
	const CRct Area(10, 10, 20, 30);
	struct
	{
		CRct m_Rect;
		CRct m_Expected;
	} Cases[] = {
		{CRct(12, 12, 15, 15), CRct(12, 12, 15, 15)}, // inside: unchanged
		{CRct(0, 0, 15, 40), CRct(10, 10, 15, 30)},   // overlapping
		{CRct(0, 0, 100, 100), CRct(10, 10, 20, 30)}, // covering
		{CRct(30, 0, 40, 5), CRct(20, 10, 20, 10)},   // disjoint: empty at the nearest edges
		{CRct(0, 12, 5, 14), CRct(10, 12, 10, 14)},   // left of the area: zero width
	};
	for (auto& c : Cases)
	{
		// Clip changes the rectangle in place, hence the copy. Each coordinate is clamped on its
		// own: for (30, 0, 40, 5) both x values drop to 20 and both y values rise to 10, which
		// gives the empty (20, 10, 20, 10). The two order checks hold because clamping cannot swap
		// a pair that was in order.
		CRct r = c.m_Rect;
		r.Clip(Area);
		EXPECT_EQ(r, c.m_Expected);
		EXPECT_LE(r.x0, r.x1);
		EXPECT_LE(r.y0, r.y1);
	}
	// An inverted area (set through the members) clips everything to an empty result.
	CRct Inverted;
	// The members are assigned one by one because the constructor would raise x1 to x0 and the
	// area would no longer be inverted. The inversion is in x, so the final check looks at the
	// width.
	Inverted.x0 = 10;
	Inverted.x1 = 0;
	Inverted.y0 = 0;
	Inverted.y1 = 10;
	CRct r(2, 2, 8, 8);
	r.Clip(Inverted);
	EXPECT_EQ(r.x0, r.x1);
}

TEST(MathShapes, PointsAndRectanglesMove)
{
	CPnt p(3, 4);
	p += CPnt(1, -1);
	EXPECT_EQ(p, CPnt(4, 3));
	p.Move(-4, 7);
	EXPECT_EQ(p, CPnt(0, 10));
	EXPECT_EQ(p - CPnt(1, 1), CPnt(-1, 9));

	CRct r(0, 0, 10, 5);
	EXPECT_TRUE(RctIs(r + CPnt(2, 3), 2, 3, 12, 8));
	r.Move(-1, -1);
	EXPECT_TRUE(RctIs(r, -1, -1, 9, 4));
	// The rectangle is now (-1, -1)-(9, 4) and half open: its near corner belongs to it, while x =
	// 9 and y = 4 are already outside.
	EXPECT_TRUE(r.Contains(CPnt(-1, -1)));
	EXPECT_FALSE(r.Contains(CPnt(9, 0))) << "the far edges are excluded";
	EXPECT_FALSE(r.Contains(CPnt(0, 4)));
}

TEST(MathShapes, ClipRectVisibilityMovesThenClips)
{
	// A window at (100, 50) on screen whose visible part is (100, 50)-(200, 150).
	CClipRect Clip(CRct(100, 50, 200, 150), 100, 50);
	struct
	{
		CRct m_Local;
		bool m_bVisible;
	} Cases[] = {
		{CRct(0, 0, 10, 10), true},
		{CRct(99, 99, 120, 120), true},   // reaches into the area's last pixel
		{CRct(100, 0, 120, 10), false},   // starts exactly at the far edge
		{CRct(-20, -20, 0, 0), false},    // ends exactly at the near edge
		{CRct(-20, -20, 1, 1), true},
		{CRct(5, 5, 5, 50), false},       // zero width
	};
	// Local rectangles are relative to the offset. (99, 99, 120, 120) moves to (199, 149, 220,
	// 170) and clips to (199, 149, 200, 150), one pixel, so it is visible. (100, 0, 120, 10) moves
	// to x 200..220 and clips to zero width, so it is not.
	for (auto& c : Cases)
		EXPECT_EQ(Clip.Visible(c.m_Local), c.m_bVisible)
			<< c.m_Local.x0 << "," << c.m_Local.y0 << "," << c.m_Local.x1 << "," << c.m_Local.y1;
	// Points follow the same rule as rectangles: (99, 99) becomes (199, 149), the last pixel
	// inside, and (100, 0) becomes (200, 50), on the excluded far edge.
	EXPECT_TRUE(Clip.Visible(CPnt(0, 0)));
	EXPECT_TRUE(Clip.Visible(CPnt(99, 99)));
	EXPECT_FALSE(Clip.Visible(CPnt(100, 0)));
	EXPECT_FALSE(Clip.Visible(CPnt(-1, 0)));

	// An image's own clip rectangle: offset 0, 0 and the whole picture.
	CClipRect Image(CRct(0, 0, 64, 32), CPnt(0, 0));
	EXPECT_TRUE(Image.Visible(CPnt(63, 31)));
	EXPECT_FALSE(Image.Visible(CPnt(64, 0)));
	EXPECT_EQ(CClipRect(0, 0, 64, 32), Image);
}

TEST(MathShapes, NestedClipRectsAddOffsetsAndIntersect)
{
	// A child window at (10, 10) in its parent, 50 x 50, inside a parent at (100, 100)
	// whose visible area is (100, 100)-(140, 200).
	CClipRect Parent(CRct(100, 100, 140, 200), 100, 100);
	CClipRect Child(CRct(10, 10, 60, 60), 10, 10);
	// The child's area is given in the parent's coordinates, so it is first moved by the parent's
	// offset: (10, 10, 60, 60) becomes (110, 110, 160, 160). Intersecting with (100, 100, 140,
	// 200) leaves (110, 110, 140, 160). The offsets add up to 10 + 100 = 110 on both axes.
	CClipRect Result = (Child += Parent);
	EXPECT_EQ(Result, Child) << "the operator returns a copy of the result";
	EXPECT_EQ(Child.m_Ofs, CPnt(110, 110));
	EXPECT_TRUE(RctIs(Child.m_Clip, 110, 110, 140, 160));
	EXPECT_TRUE(Child.Visible(CRct(0, 0, 1, 1)));
	EXPECT_FALSE(Child.Visible(CRct(30, 0, 40, 10))) << "cut off by the parent's area";

	// A child entirely outside its parent's area ends up with an empty area.
	CClipRect Outside(CRct(500, 500, 510, 510), 0, 0);
	// Moved by (100, 100) the area starts at (600, 600), beyond the parent's far corner, so
	// clamping collapses it. After that even a huge local rectangle is invisible, because anything
	// clipped to an empty area is empty.
	Outside += Parent;
	EXPECT_FALSE(Outside.m_Clip.IsValid());
	EXPECT_FALSE(Outside.Visible(CRct(-1000, -1000, 1000, 1000)));
}

// =================================================================================
// TAxisRot
// =================================================================================

namespace
{
// Gives each element its own value, 100 + 4 * row + column, so a test can tell an element that was
// left alone from one that was written: [0][3] holds 103, [3][0] holds 112 and [3][3] holds 115.
CMat4Dfp32 Marked()
{
	CMat4Dfp32 M;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			M.k[r][c] = 100.0f + r * 4 + c;
	return M;
}
} // namespace

TEST(MathShapes, AxisRotMatchesTheQuaternionOfTheSameRotation)
{
	struct
	{
		CVec3Dfp32 m_Axis;
		fp32 m_Angle;
	} Cases[] = {
		{CVec3Dfp32(0, 0, 1), 0.25f},
		{CVec3Dfp32(1, 0, 0), -0.125f},
		{CVec3Dfp32(0.6f, 0.0f, 0.8f), 0.3f},
		{CVec3Dfp32(1, 2, 3), 1.7f}, // not unit: normalised first
	};
	for (auto& c : Cases)
	{
		CAxisRotfp32 Rot(c.m_Axis, c.m_Angle);
		CMat4Dfp32 M = Marked();
		Rot.CreateMatrix(M);

		CVec3Dfp32 Axis = c.m_Axis;
		Axis.Normalize();
		// Angles are in turns, so the full angle is m_Angle * 2 * pi and the half angle a
		// quaternion needs is m_Angle * pi. A quarter turn gives pi / 4. The axis is normalised
		// above by hand because the four components are passed to the quaternion as they are.
		fp64 Half = c.m_Angle * MMATH_PI;
		CQuatfp32 q(Axis.x * fp32(sin(Half)), Axis.y * fp32(sin(Half)), Axis.z * fp32(sin(Half)), fp32(cos(Half)));
		// The reference starts from the same marks as M, so the comparison of 16 elements also
		// covers the fourth row and column, provided that neither function writes there.
		CMat4Dfp32 Q = Marked();
		q.CreateMatrix3x3(Q);
		for (int r = 0; r < 4; r++)
			for (int col = 0; col < 4; col++)
				EXPECT_NEAR(M.k[r][col], Q.k[r][col], 1e-5f) << r << "," << col;
		// Only the 3x3 part is written.
		EXPECT_EQ(M.k[0][3], 103.0f);
		EXPECT_EQ(M.k[3][0], 112.0f);
		EXPECT_EQ(M.k[3][3], 115.0f);
	}
}

TEST(MathShapes, AxisRotQuarterTurnAboutZ)
{
	CAxisRotfp32 Rot(CVec3Dfp32(0, 0, 1), 0.25f);
	CMat4Dfp32 M;
	M.Unit();
	Rot.CreateMatrix(M);
	// The quaternion layout: row 0 = (0, -1, 0), row 1 = (1, 0, 0).
	CVec3Dfp32 p(1, 0, 0);
	// A row vector times the matrix picks out a row: (1, 0, 0) yields row 0, so +x turns to -y,
	// and (0, 1, 0) yields row 1, so +y turns to +x. SetZRotation with the same positive angle
	// turns the other way.
	p *= M;
	EXPECT_NEAR(p.x, 0.0f, 1e-6f);
	EXPECT_NEAR(p.y, -1.0f, 1e-6f);
	CVec3Dfp32 q(0, 1, 0);
	q *= M;
	EXPECT_NEAR(q.x, 1.0f, 1e-6f);
	EXPECT_NEAR(q.y, 0.0f, 1e-6f);
}

TEST(MathShapes, AxisRotWithoutRotationGivesTheIdentity)
{
	// Three ways to have no rotation: the default object, a zero axis with a non-zero angle, which
	// must not divide by the zero length, and one whole turn. The sine of a whole turn need not
	// come out as exactly zero, hence the tolerance.
	for (CAxisRotfp32 Rot : {CAxisRotfp32(), CAxisRotfp32(CVec3Dfp32(0, 0, 0), 0.3f), CAxisRotfp32(CVec3Dfp32(0, 1, 0), 1.0f)})
	{
		CMat4Dfp32 M = Marked();
		Rot.CreateMatrix(M);
		for (int r = 0; r < 3; r++)
			for (int c = 0; c < 3; c++)
				EXPECT_NEAR(M.k[r][c], (r == c) ? 1.0f : 0.0f, 1e-6f);
	}
	CAxisRotfp32 Rot(CVec3Dfp32(0, 0, 1), 0.5f);
	// Unit replaces the axis as well as the angle: the object was set up about z, and afterwards x
	// is 1.
	Rot.Unit();
	EXPECT_EQ(Rot.m_Axis.x, 1.0f);
	EXPECT_EQ(Rot.m_Angle, 0.0f);
}

TEST(MathShapes, AxisRotText)
{
	CAxisRotfp32 Rot(CVec3Dfp32(0.5f, -1.0f, 0.0f), 0.125f);
	EXPECT_STREQ(Rot.GetString().Str(), "Axis (0.500,-1.000,0.000), Angle 0.125");
	CAxisRotfp64 Rot8(CVec3Dfp64(1, 2, 3), -2.0);
	EXPECT_STREQ(Rot8.GetString().Str(), "Axis (1.000,2.000,3.000), Angle -2.000");
}

// =================================================================================
// TVector3Int16
// =================================================================================

TEST(MathShapes, GridVectorsOfThreeInt16)
{
	TVector3Int16 Invalid(-1);
	EXPECT_EQ(Invalid, TVector3Int16(-1, -1, -1));
	TVector3Int16 a(1, 2, 3), b(10, -20, 30);
	EXPECT_EQ(a + b, TVector3Int16(11, -18, 33));
	EXPECT_EQ(b - a, TVector3Int16(9, -22, 27));
	a += b;
	EXPECT_EQ(a, TVector3Int16(11, -18, 33));
	a -= b;
	EXPECT_EQ(a, TVector3Int16(1, 2, 3));
	// The index operator, the k array and the named members are views of the same storage, so
	// writing element 2 shows up in z.
	a[2] = 7;
	EXPECT_EQ(a.z, 7);
	EXPECT_EQ(a.k[0], 1);

	// Equality needs all three components.
	struct
	{
		TVector3Int16 m_a, m_b;
		bool m_bEqual;
	} Cases[] = {
		{TVector3Int16(1, 2, 3), TVector3Int16(1, 2, 3), true},
		{TVector3Int16(1, 2, 3), TVector3Int16(0, 2, 3), false},
		{TVector3Int16(1, 2, 3), TVector3Int16(1, 0, 3), false},
		{TVector3Int16(1, 2, 3), TVector3Int16(1, 2, 0), false},
	};
	for (auto& c : Cases)
	{
		// Each unequal pair differs in a single component, so a comparison that skipped x, y or z
		// would fail one of the rows. The inequality operator is checked against the same table.
		EXPECT_EQ(c.m_a == c.m_b, c.m_bEqual);
		EXPECT_EQ(c.m_a != c.m_b, !c.m_bEqual);
	}
	// Sums wrap within 16 bits.
	EXPECT_EQ(TVector3Int16(32767, 0, 0) + TVector3Int16(1, 0, 0), TVector3Int16(-32768, 0, 0));
}

// The same record of three int32: 12 bytes, sums wrapping within 32 bits.
TEST(MathShapes, GridVectorsOfThreeInt32)
{
	// Three int32 without padding take exactly 12 bytes; an added member or a stricter alignment
	// would stop the build here.
	static_assert(sizeof(TVector3Int32) == 12);
	TVector3Int32 a(100000, -2, 3), b(7);
	EXPECT_EQ(a + b, TVector3Int32(100007, 5, 10));
	EXPECT_EQ(a - b, TVector3Int32(99993, -9, -4));
	EXPECT_NE(a, TVector3Int32(100000, -2, 4));
	// Overflow of a plain signed int32 sum is undefined in C++, so the operators have to add in a
	// way that wraps. INT32_MAX + 1 must give INT32_MIN, and below INT32_MIN - 1 must give
	// INT32_MAX.
	EXPECT_EQ(TVector3Int32(INT32_MAX, 0, INT32_MIN) + TVector3Int32(1, 0, 0), TVector3Int32(INT32_MIN, 0, INT32_MIN));
	EXPECT_EQ(TVector3Int32(INT32_MIN) - TVector3Int32(1), TVector3Int32(INT32_MAX));
}

// =================================================================================
// Bounding boxes
// =================================================================================

TEST(MathShapes, BoundBoxesOfPointArrays)
{
	// The minimum takes each component from a different point: x from the second, y from the third
	// and z from the first. A routine that picked one whole point as the corner would fail.
	CVec3Dfp32 Points[] = {CVec3Dfp32(1, 5, -2), CVec3Dfp32(-3, 6, 0), CVec3Dfp32(2, -1, 4)};
	CBox3Dfp32 Box;
	CalcBoundBox(Points, 3, Box);
	EXPECT_EQ(Box.m_Min.x, -3.0f);
	EXPECT_EQ(Box.m_Min.y, -1.0f);
	EXPECT_EQ(Box.m_Min.z, -2.0f);
	EXPECT_EQ(Box.m_Max.x, 2.0f);
	EXPECT_EQ(Box.m_Max.y, 6.0f);
	EXPECT_EQ(Box.m_Max.z, 4.0f);

	CalcBoundBox(Points, 0, Box);
	EXPECT_EQ(Box.m_Min.x, 0.0f) << "no points give the zero box";
	EXPECT_EQ(Box.m_Max.z, 0.0f);
	// With a count of zero or less the array must not be read, which is why a null pointer is
	// acceptable here.
	CalcBoundBox(nullptr, -1, Box);
	EXPECT_EQ(Box.m_Max.y, 0.0f);

	CVec3Dfp64 Points8[] = {CVec3Dfp64(1, 1, 1), CVec3Dfp64(-1, 2, 0.5)};
	// The box starts with recognisable values so that an untouched result can be seen. The single
	// precision form resets the box to zero for no points, this one keeps it, so a caller of the
	// double form must initialise the box first.
	CBox3Dfp64 Box8(CVec3Dfp64(7, 7, 7), CVec3Dfp64(8, 8, 8));
	CalcBoundBox(Points8, 0, Box8);
	EXPECT_EQ(Box8.m_Min.x, 7.0) << "the double form writes nothing for no points";
	CalcBoundBox(Points8, 2, Box8);
	EXPECT_EQ(Box8.m_Min.x, -1.0);
	EXPECT_EQ(Box8.m_Min.z, 0.5);
	EXPECT_EQ(Box8.m_Max.y, 2.0);

	CVec2Dfp32 Uv[] = {CVec2Dfp32(0.5f, 0.25f), CVec2Dfp32(-0.5f, 2.0f), CVec2Dfp32(0.0f, 1.0f)};
	// Both corners start at 9 so that the zeros expected for an empty array must have been written
	// by the call.
	CVec2Dfp32 Min(9, 9), Max(9, 9);
	CalcBoundBox2D(Uv, 3, Min, Max);
	EXPECT_EQ(Min.x, -0.5f);
	EXPECT_EQ(Min.y, 0.25f);
	EXPECT_EQ(Max.x, 0.5f);
	EXPECT_EQ(Max.y, 2.0f);
	CalcBoundBox2D(Uv, 0, Min, Max);
	EXPECT_EQ(Min.x, 0.0f);
	EXPECT_EQ(Max.y, 0.0f);
}

// =================================================================================
// Integer helpers
// =================================================================================

TEST(MathShapes, PowersOfTwoAndTheirLogarithms)
{
	struct
	{
		int32 m_Value;
		bool m_bPow2;
		int m_Log2;
	} Cases[] = {
		{0, false, 0},        {1, true, 0},          {2, true, 1},           {3, false, 1},
		{4, true, 2},         {5, false, 2},         {1023, false, 9},       {1024, true, 10},
		{1 << 30, true, 30},  {INT32_MAX, false, 30}, {-1, false, 0},        {-4, false, 0},
		{INT32_MIN, false, 0},
	};
	for (auto& c : Cases)
	{
		// Log2 rounds down: 1023 gives 9 and 1024 gives 10. Zero and negative values have no
		// logarithm and give 0, the same result as for 1, so a caller that must tell them apart
		// has to test the value first.
		EXPECT_EQ(IsPow2(c.m_Value), c.m_bPow2) << c.m_Value;
		EXPECT_EQ(Log2(c.m_Value), c.m_Log2) << c.m_Value;
	}
	// The unsigned overload treats the top bit as an ordinary power, 2^31, while the same bits as
	// an int32 are INT32_MIN and are rejected in the table above.
	EXPECT_TRUE(IsPow2(uint32(0x80000000)));
	EXPECT_FALSE(IsPow2(uint32(0)));
	EXPECT_EQ(Log2(uint32(0xFFFFFFFF)), 31);
}

TEST(MathShapes, AbsoluteValueOf16Bits)
{
	struct
	{
		int16 m_Value;
		// The result is wider than the argument because the magnitude of -32768 is 32768, one more
		// than an int16 can hold.
		int m_Abs;
	} Cases[] = {{0, 0}, {5, 5}, {-5, 5}, {32767, 32767}, {-32767, 32767}, {-32768, 32768}};
	for (auto& c : Cases)
		EXPECT_EQ(Abs16(c.m_Value), c.m_Abs) << c.m_Value;
}

// =================================================================================
// Further members of the vectors, matrices, planes, quaternions and strings
// =================================================================================

namespace
{
// Runs the callable and passes only if it throws a CCException with exactly this message. A normal
// return reaches ADD_FAILURE, which records the failure and lets the test go on. Other exception
// types are not caught here and leave the helper.
template <class TFn>
void ExpectMessage(TFn&& _Fn, const char* _pMessage)
{
	try
	{
		_Fn();
		ADD_FAILURE() << "expected CCException \"" << _pMessage << "\"";
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), _pMessage);
	}
}

::testing::AssertionResult MatNear(const CMat4Dfp32& _a, const CMat4Dfp32& _b, fp32 _Eps, int _nRows = 4)
{
	// The difference is tested as "not within", so a NaN on either side counts as a mismatch
	// instead of slipping through. A tolerance of 0 demands equal values. Passing 3 rows leaves
	// out the translation row but still compares the fourth column of the other rows.
	for (int r = 0; r < _nRows; r++)
		for (int c = 0; c < 4; c++)
			if (!(fabs(_a.k[r][c] - _b.k[r][c]) <= _Eps))
				return ::testing::AssertionFailure() << "element " << r << "," << c << ": " << _a.k[r][c] << " vs "
													 << _b.k[r][c];
	return ::testing::AssertionSuccess();
}

// Builds a rotation from three angles in turns, in the order of priority 0, and then puts the
// translation into row 3, where row vectors pick it up.
CMat4Dfp32 Affine(fp32 _a, fp32 _b, fp32 _c, const CVec3Dfp32& _t)
{
	CMat4Dfp32 M;
	CVec3Dfp32(_a, _b, _c).CreateMatrixFromAngles(0, M);
	M.SetRow(3, _t);
	return M;
}
} // namespace

TEST(MathMembers, VectorArithmeticAndComparisons)
{
	CVec3Dfp32 a(2, -4, 8), b(1, 2, 3);
	EXPECT_EQ(a / 2.0f, CVec3Dfp32(1, -2, 4));
	CVec3Dfp32 c = a;
	c /= 4.0f;
	EXPECT_EQ(c, CVec3Dfp32(0.5f, -1, 2));
	EXPECT_EQ(a.CompMul(b), CVec3Dfp32(2, -8, 24));
	EXPECT_NE(a, b);
	// The tolerance applies to single components, not to the distance: two differences of 0.05
	// pass a limit of 0.06 although the points are about 0.07 apart. One component that is off by
	// 0.1 is enough to fail.
	EXPECT_TRUE(a.AlmostEqual(CVec3Dfp32(2.05f, -3.95f, 8.0f), 0.06f));
	EXPECT_FALSE(a.AlmostEqual(CVec3Dfp32(2.05f, -3.95f, 8.1f), 0.06f));

	CVec3Dfp64 d;
	d.Assign(a);
	EXPECT_EQ(d, CVec3Dfp64(2, -4, 8));

	EXPECT_EQ(b.Lerp(a, 0.5f), CVec3Dfp32(1.5f, -1, 5.5f));
	CVec3Dfp32 Out;
	// The factor is not limited to 0..1. With 2 the result lies beyond a: b + 2 * (a - b) = (1 +
	// 2, 2 - 12, 3 + 10). Combine, in contrast, adds the scaled vector itself: b + 0.5 * a = (2,
	// 0, 7).
	CVec3Dfp32::Lerp(b, a, 2.0f, Out);
	EXPECT_EQ(Out, CVec3Dfp32(3, -10, 13));
	b.Combine(a, 0.5f, Out);
	EXPECT_EQ(Out, CVec3Dfp32(2, 0, 7));

	// The target need not have unit length: the dot product 8 is divided by the squared length 4,
	// and 2 * (0, 2, 0) = (0, 4, 0). A zero target would make this 0 / 0, so it has to be treated
	// separately.
	CVec3Dfp32(3, 4, 5).Project(CVec3Dfp32(0, 2, 0), Out);
	EXPECT_EQ(Out, CVec3Dfp32(0, 4, 0));
	CVec3Dfp32(3, 4, 5).Project(CVec3Dfp32(0, 0, 0), Out);
	EXPECT_EQ(Out, CVec3Dfp32(0, 0, 0)) << "projection onto a zero vector is zero";
}

TEST(MathMembers, VectorTransformsInPlaceAndInArrays)
{
	CMat4Dfp32 M = Affine(0.1f, 0.2f, -0.3f, CVec3Dfp32(5, 6, 7));
	CVec3Dfp32 Points[3] = {CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 2, 0), CVec3Dfp32(-1, 1, 3)};
	CVec3Dfp32 Expected[3];
	// The expected points must be computed before MultiplyArray runs, since that call overwrites
	// its own input. Working in place also requires a whole point to be read before any component
	// of it is stored.
	for (int i = 0; i < 3; i++)
		Points[i].MultiplyMatrix(M, Expected[i]);
	CVec3Dfp32 p = Points[2];
	p.MultiplyMatrix(M);
	EXPECT_EQ(p, Expected[2]);
	CVec3Dfp32 Dir = Points[2], DirExpected;
	Points[2].MultiplyMatrix3x3(M, DirExpected);
	Dir.MultiplyMatrix3x3(M);
	EXPECT_EQ(Dir, DirExpected);

	CVec3Dfp32::MultiplyArray(Points, M, Points, 3); // in place
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(Points[i], Expected[i]);

	CMat4Dfp32 T;
	T.Unit();
	CVec3Dfp32(1, 2, 3).AddMatrixRow(T, 3);
	CVec3Dfp32 Origin(0, 0, 0);
	Origin *= T;
	EXPECT_EQ(Origin, CVec3Dfp32(1, 2, 3));
}

TEST(MathMembers, SnapGridMovesOnlyWithinTheTolerance)
{
	struct
	{
		fp32 m_In, m_Step, m_Tolerance, m_Out;
	} Cases[] = {
		{2.0005f, 1.0f, 0.001f, 2.0f},     {2.002f, 1.0f, 0.001f, 2.002f},
		{-3.9995f, 1.0f, 0.001f, -4.0f},   {0.1300f, 0.0625f, 0.01f, 0.125f},
		{0.1000f, 0.0625f, 0.01f, 0.1000f}, {5.0f, 0.0f, 1.0f, 5.0f},
	};
	for (auto& c : Cases)
	{
		// The nearest multiple of the step is taken only if it is close enough. With step 0.0625,
		// 0.13 lies 0.005 from 0.125 and snaps, while 0.1 is 0.025 away from it and stays. A step
		// of 0 leaves the value alone.
		CVec3Dfp32 v(c.m_In, c.m_In, c.m_In);
		v.SnapGrid(c.m_Step, c.m_Tolerance);
		EXPECT_EQ(v.x, c.m_Out) << c.m_In << " step " << c.m_Step;
		EXPECT_EQ(v.z, c.m_Out);
	}
}

TEST(MathMembers, AxisRotateMatrixIsTheAxisRotOfTheSameAxis)
{
	CVec3Dfp32 Axis(0.0f, 0.6f, 0.8f);
	CMat4Dfp32 M, R;
	// CreateAxisRotateMatrix fills the complete matrix, so M needs no preparation. CreateMatrix
	// writes just the 3x3 part, so R must be set to the identity first or the comparison of four
	// rows would have no defined reference.
	Axis.CreateAxisRotateMatrix(0.3f, M);
	R.Unit();
	CAxisRotfp32(Axis, 0.3f).CreateMatrix(R);
	EXPECT_TRUE(MatNear(M, R, 1e-6f));
	EXPECT_EQ(M.k[3][0], 0.0f);
	EXPECT_EQ(M.k[3][3], 1.0f);
	EXPECT_EQ(M.k[0][3], 0.0f);
}

TEST(MathMembers, PackedVectorFieldsAndRoundTrip)
{
	// The word holds two 11-bit fields above one 10-bit field, for z. Zero lies in the middle of
	// each range, 1024, 1024 and 512, which sets bits 31, 20 and 9. The value -L maps to 0. One
	// step is 2L / 2048 or 2L / 1024, the tolerances used below.
	EXPECT_EQ(CVec3Dfp32(0, 0, 0).Pack32(1.0f), 0x80100200u);
	EXPECT_EQ(CVec3Dfp32(-1, -1, -1).Pack32(1.0f), 0u);
	CVec3Dfp32 v(0.3f, -0.7f, 0.5f), u;
	u.Unpack32(v.Pack32(1.0f), 1.0f);
	EXPECT_NEAR(u.x, v.x, 2.0f / 2048);
	EXPECT_NEAR(u.y, v.y, 2.0f / 2048);
	EXPECT_NEAR(u.z, v.z, 2.0f / 1024);
	// A length of exactly L wraps to -L within its field.
	u.Unpack32(CVec3Dfp32(8, 0, 0).Pack32(8.0f), 8.0f);
	// The scaled value is 2048, one more than an 11-bit field can hold, so 0 remains and unpacks
	// to -8.
	EXPECT_EQ(u.x, -8.0f);
	// Non-finite input does not crash.
	(void)CVec3Dfp32(INFINITY, NAN, 1e30f).Pack32(1.0f);

	CVec3Dfp32 w;
	w.UnpackFromInt24(0x804000, 3.0f);
	// The bytes 0x80, 0x40 and 0x00 become +L, 0 and -L, so 0x40 is the zero point of this format.
	EXPECT_EQ(w, CVec3Dfp32(3.0f, 0.0f, -3.0f));
}

TEST(MathMembers, EulerAnglesRoundTripInEveryPriority)
{
	// For each priority, the index of the angle that is applied second. Angles can be recovered
	// uniquely only while that one stays within a quarter turn, so it is drawn from +-0.2 turns
	// and the outer two from +-0.45, short of half a turn. The fixed seed makes failures
	// repeatable.
	static const int s_MiddleAxis[6] = {1, 0, 2, 0, 2, 1};
	std::mt19937 Rand(5);
	std::uniform_real_distribution<fp32> Outer(-0.45f, 0.45f), Middle(-0.2f, 0.2f);
	for (int Priority = 0; Priority < 6; Priority++)
		for (int n = 0; n < 50; n++)
		{
			CVec3Dfp32 Angles(Outer(Rand), Outer(Rand), Outer(Rand));
			// The middle rotation of this priority's order stays within a quarter turn.
			Angles.k[s_MiddleAxis[Priority]] = Middle(Rand);
			CMat4Dfp32 M;
			Angles.CreateMatrixFromAngles(Priority, M);
			CVec3Dfp32 Back;
			Back.CreateAnglesFromMatrix(Priority, M);
			EXPECT_TRUE(Back.AlmostEqual(Angles, 1e-4f)) << "priority " << Priority;
		}
	// At a pole the angles differ but the rotation is the same.
	for (int Priority = 0; Priority < 6; Priority++)
		for (fp32 Pole : {0.25f, -0.25f})
		{
			// With the middle angle at a quarter turn the two outer rotations act about the same
			// line, so many angle pairs describe one rotation. The matrices are therefore
			// compared, not the angles.
			CVec3Dfp32 Angles(0.1f, -0.15f, 0.05f);
			Angles.k[s_MiddleAxis[Priority]] = Pole;
			CMat4Dfp32 M, M2;
			Angles.CreateMatrixFromAngles(Priority, M);
			CVec3Dfp32 Back;
			Back.CreateAnglesFromMatrix(Priority, M);
			Back.CreateMatrixFromAngles(Priority, M2);
			EXPECT_TRUE(MatNear(M, M2, 1e-4f)) << "priority " << Priority << ", pole " << Pole;
		}
	CMat4Dfp32 M;
	M.Unit();
	CVec3Dfp32 v;
	ExpectMessage([&] { v.CreateAnglesFromMatrix(6, M); }, "Invalid angle-priority.");
	ExpectMessage([&] { v.CreateMatrixFromAngles(-1, M); }, "Invalid angle-priority.");
}

TEST(MathMembers, AnglesRotateRowsLikeTheRightMultipliedRotations)
{
	CMat4Dfp32 M;
	CVec3Dfp32(0.125f, 0, 0).CreateMatrixFromAngles(0, M);
	// 0.125 turns are pi / 4, where sine and cosine are equal. What the checks below really pin
	// down is therefore the sign of each element.
	fp32 c = cosf(fp32(MMATH_PI) / 4), s = sinf(fp32(MMATH_PI) / 4);
	// Turning the rows about X (y' = y cos + z sin, z' = z cos - y sin) makes the y row
	// (0, cos, -sin) and the z row (0, sin, cos).
	EXPECT_NEAR(M.k[1][1], c, 1e-6f);
	EXPECT_NEAR(M.k[1][2], -s, 1e-6f);
	EXPECT_NEAR(M.k[2][1], s, 1e-6f);
	EXPECT_NEAR(M.k[2][2], c, 1e-6f);

	// Left and right multiplication by the rotation matrices themselves.
	CMat4Dfp32 A = Affine(0.05f, -0.1f, 0.2f, CVec3Dfp32(3, -2, 1));
	for (int Axis = 0; Axis < 3; Axis++)
	{
		CMat4Dfp32 R;
		R.Unit();
		CMat4Dfp32 Left = A, Right = A, LeftRef, RightRef;
		if (Axis == 0)
		{
			R.M_x_RotX(0.15f);
			Left.RotX_x_M(0.15f);
			Right.M_x_RotX(0.15f);
		}
		else if (Axis == 1)
		{
			R.M_x_RotY(0.15f);
			Left.RotY_x_M(0.15f);
			Right.M_x_RotY(0.15f);
		}
		else
		{
			R.M_x_RotZ(0.15f);
			Left.RotZ_x_M(0.15f);
			Right.M_x_RotZ(0.15f);
		}
		// The names give the order of the factors: RotX_x_M is R * M and M_x_RotX is M * R. R
		// itself comes from applying the right-hand form to the identity. The right-hand result is
		// compared over three rows only, because the full product also turns the translation row
		// and M_x_RotX does not.
		R.Multiply(A, LeftRef);
		A.Multiply(R, RightRef);
		EXPECT_TRUE(MatNear(Left, LeftRef, 1e-6f)) << "axis " << Axis;
		EXPECT_TRUE(MatNear(Right, RightRef, 1e-6f, 3)) << "axis " << Axis;
		EXPECT_EQ(Right.GetRow(3), A.GetRow(3)) << "the translation row does not turn";
	}
	// RotY_x_M combines rows 0 and 2 with the opposite sign of the sine.
	CMat4Dfp32 Y;
	Y.Unit();
	Y.RotY_x_M(0.125f);
	EXPECT_NEAR(Y.k[0][2], s, 1e-6f);
	EXPECT_NEAR(Y.k[2][0], -s, 1e-6f);
}

TEST(MathMembers, ZRotationAndThreeByThreeProducts)
{
	CMat4Dfp32 M = Affine(0.1f, 0.1f, 0.1f, CVec3Dfp32(9, 9, 9));
	// SetZRotation replaces the whole matrix, so the old translation of 9 is gone, while
	// SetZRotation3x3 further down keeps row 3.
	M.SetZRotation(0.25f);
	CMat4Dfp32 Expected;
	Expected.Unit();
	Expected.k[0][0] = 0;
	Expected.k[0][1] = 1;
	Expected.k[1][0] = -1;
	Expected.k[1][1] = 0;
	EXPECT_TRUE(MatNear(M, Expected, 1e-6f));
	CMat4Dfp32 N = Affine(0.1f, 0.1f, 0.1f, CVec3Dfp32(9, 9, 9));
	N.SetZRotation3x3(0.25f);
	EXPECT_TRUE(MatNear(N, Expected, 1e-6f, 3));
	EXPECT_EQ(N.GetRow(3), CVec3Dfp32(9, 9, 9));

	CMat4Dfp32 A = Affine(0.1f, 0.2f, 0.3f, CVec3Dfp32(1, 2, 3)), B = Affine(-0.2f, 0.05f, 0.1f, CVec3Dfp32(4, 5, 6));
	CMat4Dfp32 Full, Part;
	A.Multiply(B, Full);
	// The upper three rows agree with the full product, but row 3 of the output becomes (0, 0, 0,
	// 1). The translations of both operands are dropped.
	A.Multiply3x3(B, Part);
	EXPECT_TRUE(MatNear(Part, Full, 1e-6f, 3));
	EXPECT_EQ(Part.GetRow(3), CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Part.k[3][3], 1.0f);

	EXPECT_FALSE(A.IsMirrored());
	// Negating one row changes the sign of the determinant, which turns a pure rotation into a
	// mirrored matrix.
	A.k[0][0] = -A.k[0][0];
	A.k[0][1] = -A.k[0][1];
	A.k[0][2] = -A.k[0][2];
	EXPECT_TRUE(A.IsMirrored());
}

TEST(MathMembers, XAndYRotationsWriteOnlyTheThreeByThreePart)
{
	// A quarter turn: c = 0, s = 1. Rx rows (1,0,0), (0,c,s), (0,-s,c); Ry rows
	// (c,0,-s), (0,1,0), (s,0,c). The translation row and the fourth column stay.
	const fp32 lX[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
	const fp32 lY[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
	for (int Axis = 0; Axis < 2; Axis++)
	{
		CMat4Dfp32 M;
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 4; c++)
				M.k[r][c] = 7.0f;
		// For a positive angle SetRotX3x3 puts +sine at [1][2], whereas CreateMatrixFromAngles
		// puts -sine there for a positive x angle. The two cannot be exchanged without negating
		// the angle.
		if (Axis == 0)
			M.SetRotX3x3(0.25f);
		else
			M.SetRotY3x3(0.25f);
		const fp32(&lWant)[3][3] = (Axis == 0) ? lX : lY;
		for (int r = 0; r < 3; r++)
			for (int c = 0; c < 3; c++)
				EXPECT_NEAR(M.k[r][c], lWant[r][c], 1e-6f) << "axis " << Axis << " element " << r << "," << c;
		for (int i = 0; i < 4; i++)
		{
			EXPECT_EQ(M.k[3][i], 7.0f) << "axis " << Axis;
			EXPECT_EQ(M.k[i][3], 7.0f) << "axis " << Axis;
		}
	}
	// An eighth of a turn about X turns +y towards +z (a row vector times the matrix).
	CMat4Dfp32 R;
	R.Unit();
	R.SetRotX3x3(0.125f);
	CVec3Dfp32 v(0, 1, 0);
	v.MultiplyMatrix3x3(R);
	EXPECT_NEAR(v.y, sqrtf(0.5f), 1e-6f);
	EXPECT_NEAR(v.z, sqrtf(0.5f), 1e-6f);
}

TEST(MathMembers, DeterminantOfTheWholeMatrix)
{
	struct
	{
		fp32 m_lK[4][4];
		fp32 m_Det;
	} Cases[] = {
		{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 1},
		{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}, 24},   // translation does not count
		{{{0, 1, 0, 0}, {2, 0, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 4}}, -24},  // one row swap
		{{{1, 2, 0, 0}, {3, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 5}}, -10},  // (4 - 6) x 5
		{{{1, 0, 0, 2}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 0, 0, 1}}, -5},   // 1 - 2 x 3: the fourth column counts
		{{{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {0, 0, 1, 0}}, 0},    // two equal rows
		{{{0, 0, 0, 2}, {0, 0, 3, 0}, {0, 5, 0, 0}, {7, 0, 0, 0}}, 210},  // reversed rows: two swaps
	};
	for (auto& c : Cases)
	{
		CMat4Dfp32 M;
		for (int r = 0; r < 4; r++)
			for (int col = 0; col < 4; col++)
				M.k[r][col] = c.m_lK[r][col];
		// The elements are small integers that a float holds exactly, so the determinant is
		// compared without a tolerance. Inverse must succeed for the non-zero determinants,
		// negative ones included, and fail for the matrix with two equal rows.
		EXPECT_EQ(M.Determinant(), c.m_Det) << M.GetString().Str();
		CMat4Dfp32 Inv;
		EXPECT_EQ(M.Inverse(Inv), c.m_Det != 0) << M.GetString().Str();
	}
}

TEST(MathMembers, MatrixAlmostEqualWeighsTheRestTogether)
{
	CMat4Dfp32 A;
	A.Unit();
	struct
	{
		int m_Row, m_Col;
		fp32 m_Delta;
		bool m_bEqual;
	} Cases[] = {
		{0, 0, 0.0009f, true},  {0, 0, 0.0011f, false}, {3, 0, 0.0011f, false},
		{1, 1, 0.0135f, true},  {2, 3, 0.0145f, false}, {3, 3, 0.0005f, true},
	};
	for (auto& c : Cases)
	{
		CMat4Dfp32 B = A;
		B.k[c.m_Row][c.m_Col] += c.m_Delta;
		// The tolerance is not one limit for each element. With 0.001, a change of 0.0011 at
		// [0][0] or [3][0] is refused, but 0.0135 at [1][1] is accepted and 0.0145 at [2][3] is
		// not. A caller must not read a true result as proof that every element lies within the
		// tolerance.
		EXPECT_EQ(A.AlmostEqual(B, 0.001f), c.m_bEqual) << c.m_Row << "," << c.m_Col << " +" << c.m_Delta;
	}
}

TEST(MathMembers, GeneralInverse)
{
	CMat4Dfp32 A = Affine(0.1f, -0.2f, 0.3f, CVec3Dfp32(4, -5, 6));
	A.k[0][0] *= 2.0f; // no longer orthonormal
	A.k[1][3] = 0.25f; // nor affine
	CMat4Dfp32 Inv, Product, Unit;
	ASSERT_TRUE(A.Inverse(Inv));
	A.Multiply(Inv, Product);
	Unit.Unit();
	EXPECT_TRUE(MatNear(Product, Unit, 1e-5f));

	CMat4Dfp32 S = A;
	for (int c = 0; c < 4; c++)
		S.k[2][c] = 0.0f;
	// A row of zeros makes the matrix singular. Inv still holds the valid inverse from above, so
	// the identity found afterwards shows that a failed call overwrites its output.
	EXPECT_FALSE(S.Inverse(Inv));
	EXPECT_TRUE(MatNear(Inv, Unit, 0.0f)) << "a singular matrix gives the identity";
}

TEST(MathMembers, PlanesFromPointsAndTransformed)
{
	CPlane3Dfp64 P;
	// The order of the points decides which way the normal faces, here +z. The distance of a point
	// is n * p + d, so a plane at z = 2 has d = -2.
	P.Create(CVec3Dfp64(0, 0, 2), CVec3Dfp64(1, 0, 2), CVec3Dfp64(0, 1, 2));
	EXPECT_EQ(P.n, CVec3Dfp64(0, 0, 1));
	EXPECT_EQ(P.d, -2.0);
	P.Create(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1), CVec3Dfp64(2, 2, 2));
	EXPECT_EQ(P.n, CVec3Dfp64(0, 0, 0)) << "points on a line give a zero normal";

	CPlane3Dfp32 Q;
	Q.Create(CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 1, 0), CVec3Dfp32(1, 0, 1));
	CMat4Dfp32 M = Affine(0.1f, 0.2f, 0.3f, CVec3Dfp32(7, -3, 2));
	CVec3Dfp32 OnPlane(1, 5, -4);
	// Plane and point go through the same matrix, so the point must stay on the plane. The matrix
	// is a rotation with a translation, which also keeps the normal at unit length.
	Q.Transform(M);
	OnPlane *= M;
	EXPECT_NEAR(Q.Distance(OnPlane), 0.0f, 1e-4f);
	EXPECT_NEAR(Q.n.Length(), 1.0f, 1e-6f);

	CPlane3Dfp32 Z(CVec3Dfp32(0, 0, 1), -1); // z = 1
	CBox3Dfp32 Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 3));
	EXPECT_EQ(Z.GetBoxMinDistance(Box), -1.0f);
	EXPECT_EQ(Z.GetBoxMaxDistance(Box), 2.0f);
	struct
	{
		fp32 m_zMin, m_zMax;
		int m_Mask;
	} Cases[] = {{2, 3, 1}, {-3, 0, 2}, {0, 3, 3}, {1, 1, 3}};
	for (auto& c : Cases)
		EXPECT_EQ(Z.GetBoxPlaneSideMask(CBox3Dfp32(CVec3Dfp32(0, 0, c.m_zMin), CVec3Dfp32(1, 1, c.m_zMax))), c.m_Mask)
			<< c.m_zMin << ".." << c.m_zMax;

	// Points have a third answer: 4 for those within the tolerance, as 1.05 is only 0.05 away from
	// the plane. An empty set gives 0, and its null pointer is not read.
	EXPECT_EQ(Z.GetPlaneSideMask(CVec3Dfp32(0, 0, 1.5f), 0.1f), 1);
	EXPECT_EQ(Z.GetPlaneSideMask(CVec3Dfp32(0, 0, 0.5f), 0.1f), 2);
	EXPECT_EQ(Z.GetPlaneSideMask(CVec3Dfp32(0, 0, 1.05f), 0.1f), 4);
	EXPECT_EQ(Z.GetPointsSideMask(nullptr, 0, 0.1f), 0);

	EXPECT_EQ(Z.GetPointOnPlane(), CVec3Dfp32(0, 0, 1));
	// Negation flips the normal and d together, so the plane keeps its place and faces the other
	// way. Inverse does the same in place, which brings Back to Z again.
	CPlane3Dfp32 Back = -Z;
	EXPECT_EQ(Back.n, CVec3Dfp32(0, 0, -1));
	EXPECT_EQ(Back.d, 1.0f);
	Back.Inverse();
	EXPECT_TRUE(Back.AlmostEqual(Z, 0.0f));
	Back.d += 0.01f;
	EXPECT_FALSE(Back.AlmostEqual(Z, 0.001f));
}

TEST(MathMembers, BoxTransformEnclosesTheMovedCorners)
{
	const CBox3Dfp32 Box(CVec3Dfp32(1, 2, 3), CVec3Dfp32(5, 4, 4));
	CBox3Dfp32 Out;

	// A translation moves the box; the identity keeps it.
	CMat4Dfp32 M;
	M.Unit();
	Box.Transform(M, Out);
	EXPECT_EQ(Out.m_Min, Box.m_Min);
	EXPECT_EQ(Out.m_Max, Box.m_Max);
	M.SetRow(3, CVec3Dfp32(10, -20, 0.5f));
	Box.Transform(M, Out);
	EXPECT_EQ(Out.m_Min, CVec3Dfp32(11, -18, 3.5f));
	EXPECT_EQ(Out.m_Max, CVec3Dfp32(15, -16, 4.5f));

	// A quarter turn about z: (x, y) -> (-y, x) with row vectors, so the x and y
	// extents swap and the box lands at x in [-4, -2], y in [1, 5].
	M.Unit();
	M.k[0][0] = 0, M.k[0][1] = 1;
	M.k[1][0] = -1, M.k[1][1] = 0;
	Box.Transform(M, Out);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_NEAR(Out.m_Min.k[i], CVec3Dfp32(-4, 1, 3).k[i], 1e-5f) << i;
		EXPECT_NEAR(Out.m_Max.k[i], CVec3Dfp32(-2, 5, 4).k[i], 1e-5f) << i;
	}

	// A general placement: the result is exactly the bound of the eight moved corners,
	// and transforming in place gives the same.
	M = Affine(0.1f, 0.27f, -0.4f, CVec3Dfp32(7, -3, 2));
	Box.Transform(M, Out);
	CVec3Dfp32 lV[8];
	Box.GetVertices(lV);
	CBox3Dfp32 Corners;
	for (int i = 0; i < 8; i++)
	{
		CVec3Dfp32 p = lV[i];
		p *= M;
		// The first corner starts the box as a single point; expanding a box that was never set
		// would mix its previous contents into the bound.
		if (i == 0)
			Corners = CBox3Dfp32(p, p);
		else
			Corners.Expand(p);
	}
	for (int i = 0; i < 3; i++)
	{
		EXPECT_NEAR(Out.m_Min.k[i], Corners.m_Min.k[i], 1e-4f) << i;
		EXPECT_NEAR(Out.m_Max.k[i], Corners.m_Max.k[i], 1e-4f) << i;
	}
	CBox3Dfp32 InPlace = Box;
	// Input and output are the same object here, so the old bounds must be read before the new
	// ones are stored.
	InPlace.Transform(M, InPlace);
	EXPECT_EQ(InPlace.m_Min, Out.m_Min);
	EXPECT_EQ(InPlace.m_Max, Out.m_Max);

	// An empty (point) box stays a point.
	CBox3Dfp32 Point(CVec3Dfp32(1, 1, 1), CVec3Dfp32(1, 1, 1));
	Point.Transform(M, Out);
	EXPECT_EQ(Out.m_Min, Out.m_Max);
}

TEST(MathMembers, VectorText)
{
	CVec3Dfp32 v(1.5f, -2.0f, 0.125f);
	EXPECT_STREQ(v.GetString().Str(), "(1.500,-2.000,0.125)");
	// The filtered form drops trailing zeros. Its argument selects the separator, 0 for a comma
	// and 1 for a space, and the other values tried give an empty string.
	EXPECT_STREQ(v.GetFilteredString(0).Str(), "1.5,-2,0.125");
	EXPECT_STREQ(v.GetFilteredString(1).Str(), "1.5 -2 0.125");
	EXPECT_EQ(v.GetFilteredString(2).Len(), 0);
	EXPECT_EQ(v.GetFilteredString(-1).Len(), 0);
}

TEST(MathMembers, SplitFirstAndFitsAnsi)
{
	CStr s("a;b;;c");
	// SplitFirst returns the head and removes it from s together with the separator. Two
	// separators in a row yield an empty head while text is still left, so a loop over the parts
	// must test the length of s, not that of the returned part.
	EXPECT_STREQ(s.SplitFirst(";").Str(), "a");
	EXPECT_STREQ(s.Str(), "b;;c");
	EXPECT_STREQ(s.SplitFirst(";").Str(), "b");
	EXPECT_STREQ(s.SplitFirst(";").Str(), "");
	EXPECT_STREQ(s.SplitFirst(";").Str(), "c") << "without the separator the whole rest";
	EXPECT_EQ(s.Len(), 0);

	EXPECT_TRUE(CStr("text").FitsAnsi());
	EXPECT_TRUE(CStr().FitsAnsi());
	const wchar Latin[] = {u'a', 0xE9, 0};
	const wchar Wide[] = {u'a', 0x100, 0};
	EXPECT_TRUE(CStr(Latin).FitsAnsi());
	EXPECT_FALSE(CStr(Wide).FitsAnsi());
}

TEST(MathMembers, QuaternionFromAxisAndAngleMatchesTheAxisRot)
{
	struct
	{
		CVec3Dfp32 m_Axis;
		fp32 m_Angle;
	} Cases[] = {
		{CVec3Dfp32(0, 0, 1), 0.25f},      {CVec3Dfp32(0, 0, 2), 0.25f}, // normalised first
		{CVec3Dfp32(0.6f, 0, 0.8f), -0.4f}, {CVec3Dfp32(1, 1, 1), 1.5f},
		{CVec3Dfp32(0, 0, 0), 0.3f}, // no axis: no rotation
	};
	for (auto& c : Cases)
	{
		CQuatfp32 q;
		q.Create(c.m_Axis, c.m_Angle);
		// Without special treatment a zero axis would keep w = cos(0.3 * pi), about 0.59, and a
		// squared length of about 0.35. The matrix made from such a quaternion would not be a
		// rotation.
		EXPECT_NEAR(q.LengthSqr(), 1.0f, 1e-6f) << "a unit quaternion for every axis";
		CMat4Dfp32 FromQuat, FromAxisRot;
		FromQuat.Unit();
		FromAxisRot.Unit();
		q.CreateMatrix3x3(FromQuat);
		CAxisRotfp32(c.m_Axis, c.m_Angle).CreateMatrix(FromAxisRot);
		EXPECT_TRUE(MatNear(FromQuat, FromAxisRot, 1e-6f)) << c.m_Axis.GetString().Str() << " " << c.m_Angle;
	}
	CQuatfp32 q;
	q.Create(CVec3Dfp32(0, 0, 2), 0.25f);
	EXPECT_NEAR(q.z, sqrtf(0.5f), 1e-6f);
	EXPECT_NEAR(q.w, sqrtf(0.5f), 1e-6f);
	q.Create(CVec3Dfp32(0, 0, 0), 0.3f);
	EXPECT_EQ(q.x, 0.0f);
	EXPECT_EQ(q.w, 1.0f) << "a zero axis gives the identity, not a shortened quaternion";

	CQuatfp64 d;
	d.Create(CVec3Dfp64(0, 1, 0), 0.5);
	EXPECT_NEAR(d.y, 1.0, 1e-12);
	EXPECT_NEAR(d.w, 0.0, 1e-12);
}

TEST(MathMembers, GeneralInverseInPlaceAndOnBadMatrices)
{
	CMat4Dfp32 A = Affine(0.3f, 0.1f, -0.2f, CVec3Dfp32(1, 2, 3)), Separate, Unit;
	// A value in the fourth column makes the matrix non-affine, so an inverse that assumes a
	// rotation with a translation would not do.
	A.k[2][3] = 0.5f;
	Unit.Unit();
	ASSERT_TRUE(A.Inverse(Separate));
	CMat4Dfp32 InPlace = A;
	ASSERT_TRUE(InPlace.Inverse(InPlace));
	EXPECT_TRUE(MatNear(InPlace, Separate, 0.0f)) << "the output may be the matrix itself";

	// A non-finite element or a determinant whose reciprocal overflows is refused
	// instead of being reported as an inverse full of NaNs or infinities.
	struct
	{
		fp32 m_Value;
		// Multiplies all 16 elements, so the determinant shrinks with the fourth power of the
		// scale: 1e-12 gives about 1e-48, whose reciprocal is far beyond the largest float. The
		// elements themselves are still ordinary numbers.
		fp32 m_Scale;
	} Cases[] = {{NAN, 1.0f}, {INFINITY, 1.0f}, {1.0f, 1e-12f}};
	for (auto& c : Cases)
	{
		CMat4Dfp32 B = A, Inv;
		B.k[1][1] = c.m_Value;
		for (int r = 0; r < 4; r++)
			for (int col = 0; col < 4; col++)
				B.k[r][col] *= c.m_Scale;
		EXPECT_FALSE(B.Inverse(Inv)) << c.m_Value << " x " << c.m_Scale;
		EXPECT_TRUE(MatNear(Inv, Unit, 0.0f));
	}

	// Multiply3x3 may also write into an operand.
	CMat4Dfp32 B = Affine(-0.1f, 0.2f, 0.05f, CVec3Dfp32(4, 5, 6)), Expected, Alias = A;
	A.Multiply3x3(B, Expected);
	Alias.Multiply3x3(B, Alias);
	EXPECT_TRUE(MatNear(Alias, Expected, 0.0f));
}

TEST(MathMembers, DoubleFormsAndErrorSources)
{
	CVec3Dfp64 Angles(0.1, -0.2, 0.3), Back;
	CMat4Dfp64 M;
	Angles.CreateMatrixFromAngles(3, M);
	Back.CreateAnglesFromMatrix(3, M);
	EXPECT_TRUE(Back.AlmostEqual(Angles, 1e-12));
	EXPECT_STREQ(Angles.GetString().Str(), "(0.100,-0.200,0.300)");
	EXPECT_STREQ(CVec3Dfp64(-0.25, 1e6, 2).GetFilteredString(1).Str(), "-0.25 1000000 2");

	struct
	{
		int m_Priority;
		bool m_bFromMatrix;
		const char* m_pFunction;
	} Cases[] = {
		{6, true, "TVector3::CreateAnglesFromMatrix"},
		{-1, true, "TVector3::CreateAnglesFromMatrix"},
		{6, false, "TVector3::CreateMatrixFromAngles"},
		{INT_MIN, false, "TVector3::CreateMatrixFromAngles"},
	};
	M.Unit();
	for (auto& c : Cases)
	{
		try
		{
			if (c.m_bFromMatrix)
				Back.CreateAnglesFromMatrix(c.m_Priority, M);
			else
				Angles.CreateMatrixFromAngles(c.m_Priority, M);
			ADD_FAILURE() << "priority " << c.m_Priority << " accepted";
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "Invalid angle-priority.");
			// The function name is searched as a part of the text, so the test does not depend on
			// what else GetFunction returns around it.
			EXPECT_NE(std::string(e.GetFunction()).find(c.m_pFunction), std::string::npos) << e.GetFunction();
		}
	}
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so Pack32 has to
// deal with such values before the conversion. 1e300 / 1e-300 overflows even a double. The calls
// with discarded results are there to be executed; their words are not fixed by the test.
TEST(MathMembers, HostileValuesStayDefined)
{
	// A zero or non-finite length and non-finite components give defined words.
	EXPECT_EQ(CVec3Dfp32(0, 0, 0).Pack32(0.0f), 0u);
	(void)CVec3Dfp32(1, -1, 0.5f).Pack32(NAN);
	(void)CVec3Dfp64(1e300, -1e300, 0).Pack32(1e-300);

	// A NaN difference fails any "within the tolerance" comparison, so a vector holding NaN is not
	// almost equal even to the same values.
	EXPECT_FALSE(CVec3Dfp32(NAN, 0, 0).AlmostEqual(CVec3Dfp32(NAN, 0, 0), 1.0f));
	CMat4Dfp32 U, N;
	U.Unit();
	N = U;
	N.k[2][2] = NAN;
	EXPECT_FALSE(U.AlmostEqual(N, 1.0f));

	CVec3Dfp32 v(7.3f, -2.6f, 0.0f);
	// The tolerance of 1 is wide enough that a usable step of 1 would pull 7.3 to 7. The three
	// calls act on the same vector, so a change made by any one of them would show in the single
	// check below.
	v.SnapGrid(NAN, 1.0f);
	v.SnapGrid(INFINITY, 1.0f);
	v.SnapGrid(-1.0f, 1.0f);
	EXPECT_EQ(v, CVec3Dfp32(7.3f, -2.6f, 0.0f)) << "no usable step, no change";

	// The widest doubles and non-numbers format without overrunning anything.
	CVec3Dfp64 Wide(-1.7976931348623157e308, 1.7976931348623157e308, NAN);
	// The largest double has 309 digits before the decimal point, so two such components need 618
	// characters before signs, decimals and separators. A short fixed buffer cannot hold this
	// text.
	EXPECT_GT(Wide.GetString().Len(), 600);
	EXPECT_EQ(std::string(Wide.GetFilteredString(0).Str()).rfind("-179769313486231", 0), 0u);
}

TEST(MathMembers, SplitFirstWithoutAUsableSeparator)
{
	struct
	{
		const char* m_pSep;
	} Cases[] = {{nullptr}, {""}, {"#"}};
	// A null, an empty and an absent separator behave alike: the whole text is returned and the
	// string is left empty, so a splitting loop ends instead of repeating.
	for (auto& c : Cases)
	{
		CStr s("a;b");
		EXPECT_STREQ(s.SplitFirst(c.m_pSep).Str(), "a;b") << (c.m_pSep ? c.m_pSep : "null");
		EXPECT_EQ(s.Len(), 0);
	}
	CStr s("key::value::rest");
	EXPECT_STREQ(s.SplitFirst(CStr("::")).Str(), "key") << "a separator of several characters";
	EXPECT_STREQ(s.Str(), "value::rest");

	const wchar Wide[] = {u'x', 0x3B1, u';', u'y', 0};
	CStr w(Wide);
	CStr Head = w.SplitFirst(";");
	// The length is asserted first because the next line indexes the second character. The
	// remainder is still read through StrW, so splitting keeps both parts as 16-bit text.
	ASSERT_EQ(Head.Len(), 2);
	EXPECT_EQ(Head.StrW()[1], wchar(0x3B1)) << "16-bit text keeps its characters";
	EXPECT_EQ(w.Len(), 1);
	EXPECT_EQ(w.StrW()[0], wchar(u'y'));
}
