// Portal clipping on hand-made portals: a view whose model space is view space (eye at
// the origin, looking along +z, back plane at z = 1000, a 90-degree frustum), portals
// as squares or circles on planes of constant z.
#include "BSPViewTestSupport.h"
#include "ConsoleScope.h"
#include "TestSupport.h"
#include "WBSPPortal.h"
#include "WBSPViewInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using NBSPViewTest::ExpectConvexThroughEye;
using NBSPViewTest::Inside;

namespace
{
class BSPPortalClip : public ::testing::Test
{
public:
	NTestSupport::CConsoleScope m_Console;
	CBSPModel_ViewInstance m_View;

	BSPPortalClip()
	{
		NBSPViewTest::InitViewSpaceView(m_View);
		CBSP_PortalClip::ms_pFogState = nullptr;
		CBSP_PortalClip::SetViewExtent(m_View.m_RootClipVolume);
	}

	// A square [x0, x1] x [y0, y1] on the plane z = _z, wound counter-clockwise about +z
	// (or the other way with _bFlip).
	static std::vector<CVec3Dfp32> Square(fp32 _x0, fp32 _x1, fp32 _y0, fp32 _y1, fp32 _z, bool _bFlip = false)
	{
		std::vector<CVec3Dfp32> l = {CVec3Dfp32(_x0, _y0, _z), CVec3Dfp32(_x1, _y0, _z), CVec3Dfp32(_x1, _y1, _z),
			CVec3Dfp32(_x0, _y1, _z)};
		if (_bFlip)
			std::swap(l[1], l[3]);
		return l;
	}
	static std::vector<CVec3Dfp32> Circle(int _n, fp32 _r, fp32 _z)
	{
		std::vector<CVec3Dfp32> l;
		for (int i = 0; i < _n; i++)
		{
			const fp32 a = fp32(i) * 6.2831853f / fp32(_n);
			l.push_back(CVec3Dfp32(_r * std::cos(a), _r * std::sin(a), _z));
		}
		return l;
	}
	static CBox3Dfp32 BoxOf(const std::vector<CVec3Dfp32>& _l)
	{
		CBox3Dfp32 Box(_l[0], _l[0]);
		for (const CVec3Dfp32& v : _l)
			for (int k = 0; k < 3; k++)
			{
				Box.m_Min.k[k] = std::min(Box.m_Min.k[k], v.k[k]);
				Box.m_Max.k[k] = std::max(Box.m_Max.k[k], v.k[k]);
			}
		return Box;
	}
	// And through a portal on the plane z = _z whose normal is +z: the eye (z = 0) sees
	// it from the back side.
	bool AndZ(const std::vector<CVec3Dfp32>& _l, fp32 _z, CRC_ClipVolume& _Out)
	{
		return CBSP_PortalClip::And(m_View, m_View.m_RootClipVolume, _l.data(), int(_l.size()),
			CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -_z), BoxOf(_l), false, _Out);
	}
	// And through a portal at z = 100 that the frustum's side x = z cuts: a clipped
	// volume through the eye holding (_xIn, 0, 100) and not (_xOut, 0, 100).
	void ExpectCutAtSide(const std::vector<CVec3Dfp32>& _l, fp32 _xIn, fp32 _xOut, CRC_ClipVolume& _Out)
	{
		EXPECT_FALSE(AndZ(_l, 100, _Out));
		ASSERT_GE(_Out.m_nPlanes, 3);
		ExpectConvexThroughEye(_Out);
		EXPECT_TRUE(Inside(_Out, CVec3Dfp32(_xIn, 0, 100)));
		EXPECT_FALSE(Inside(_Out, CVec3Dfp32(_xOut, 0, 100)));
	}
};

TEST_F(BSPPortalClip, EyeNearThePlanePassesTheVolumeWholeAndBeyondItIsCulled)
{
	// Plane at 0.5 in front of the eye, 0.05 behind it (within the tolerance), 0.2 behind.
	struct
	{
		fp32 m_z;
		bool m_bResult;
		bool m_bCopied;
	} lCases[] = {{0.5f, true, true}, {-0.05f, true, true}, {-0.2f, false, false}};
	for (const auto& Case : lCases)
	{
		CRC_ClipVolume Out;
		Out.Init(CVec3Dfp32(1, 2, 3)); // marks "untouched"
		EXPECT_EQ(AndZ(Square(-10, 10, -10, 10, Case.m_z), Case.m_z, Out), Case.m_bResult) << Case.m_z;
		if (Case.m_bCopied)
		{
			ASSERT_EQ(Out.m_nPlanes, 4);
			for (int i = 0; i < 4; i++)
				EXPECT_TRUE(Out.m_Planes[i].AlmostEqual(m_View.m_RootClipVolume.m_Planes[i], 1e-6f));
		}
		else
		{
			EXPECT_EQ(Out.m_nPlanes, 0);
			EXPECT_EQ(Out.m_POV.x, 1.0f) << "a culled portal leaves the output untouched";
		}
	}
}

TEST_F(BSPPortalClip, WholePortalSeenThroughTheFrustumBecomesTheVolume)
{
	for (bool bFlip : {false, true})
	{
		CRC_ClipVolume Out;
		ASSERT_TRUE(AndZ(Square(-10, 10, -20, 20, 100, bFlip), 100, Out)) << bFlip;
		ASSERT_EQ(Out.m_nPlanes, 4);
		ExpectConvexThroughEye(Out);
		// Vertices on the back plane; the portal's rays inside, others outside.
		for (int i = 0; i < 4; i++)
			EXPECT_NEAR(Out.m_Vertices[i].z, 1000.0f, 0.05f);
		EXPECT_TRUE(Inside(Out, CVec3Dfp32(0, 0, 500)));
		EXPECT_TRUE(Inside(Out, CVec3Dfp32(45, 95, 500)));
		EXPECT_FALSE(Inside(Out, CVec3Dfp32(60, 0, 500)));
		EXPECT_FALSE(Inside(Out, CVec3Dfp32(0, 110, 500)));
	}
}

TEST_F(BSPPortalClip, ViewFromTheFrontSideUsesTheReversedOutline)
{
	// The plane z = 100 facing the eye: normal -z, the eye 100 in front.
	const std::vector<CVec3Dfp32> l = Square(-10, 10, -10, 10, 100, true);
	CRC_ClipVolume Out;
	ASSERT_TRUE(CBSP_PortalClip::And(m_View, m_View.m_RootClipVolume, l.data(), 4,
		CPlane3Dfp32(CVec3Dfp32(0, 0, -1), 100), BoxOf(l), true, Out));
	ExpectConvexThroughEye(Out);
	EXPECT_TRUE(Inside(Out, CVec3Dfp32(0, 0, 500)));
	EXPECT_FALSE(Inside(Out, CVec3Dfp32(60, 0, 500)));
}

TEST_F(BSPPortalClip, PortalReachingOutOfTheVolumeIsClippedAndOneOutsideIsCulled)
{
	CRC_ClipVolume Out;
	// x from 50 to 150 at z = 100: the frustum's x = z side cuts it.
	EXPECT_FALSE(AndZ(Square(50, 150, -10, 10, 100), 100, Out));
	ASSERT_GE(Out.m_nPlanes, 3);
	ExpectConvexThroughEye(Out);
	EXPECT_TRUE(Inside(Out, CVec3Dfp32(70, 0, 100)));
	EXPECT_FALSE(Inside(Out, CVec3Dfp32(120, 0, 100)));

	// Wholly beyond x = z.
	Out.Init(CVec3Dfp32(0, 0, 0));
	Out.m_nPlanes = 4;
	EXPECT_FALSE(AndZ(Square(150, 250, -10, 10, 100), 100, Out));
	EXPECT_EQ(Out.m_nPlanes, 0);
}

TEST_F(BSPPortalClip, DegeneratePortalIsRefusedWithAWarning)
{
	const std::vector<CVec3Dfp32> l = {CVec3Dfp32(0, 0, 100), CVec3Dfp32(1, 0, 100)};
	CRC_ClipVolume Out;
	Out.Init(CVec3Dfp32(0, 0, 0));
	EXPECT_FALSE(CBSP_PortalClip::And(m_View, m_View.m_RootClipVolume, l.data(), 2,
		CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -100), BoxOf(l), false, Out));
	EXPECT_TRUE(m_Console.Has("\xA7" "cf80WARNING: Fucked up portal!  2 verts."));
	EXPECT_EQ(Out.m_nPlanes, 0);
}

TEST_F(BSPPortalClip, PortalsWithMoreVerticesThanAVolumeHoldsGiveTheirScreenRectangle)
{
	// 24 vertices fit the clipping scratch, 40 do not; both become 4-vertex rectangles
	// that hold the whole circle.
	for (int n : {24, 40})
	{
		const std::vector<CVec3Dfp32> l = Circle(n, 10, 100);
		CRC_ClipVolume Out;
		EXPECT_FALSE(AndZ(l, 100, Out)) << n;
		ASSERT_EQ(Out.m_nPlanes, 4) << n;
		ExpectConvexThroughEye(Out);
		for (const CVec3Dfp32& v : l)
			EXPECT_TRUE(Inside(Out, v)) << n;
		EXPECT_FALSE(Inside(Out, CVec3Dfp32(11, 11, 100))) << n;
	}
	// A 24-vertex circle half outside the frustum: clipped first, then the rectangle of
	// the part inside.
	const std::vector<CVec3Dfp32> l = Circle(24, 40, 100);
	std::vector<CVec3Dfp32> lShifted;
	for (const CVec3Dfp32& v : l)
		lShifted.push_back(v + CVec3Dfp32(100, 0, 0));
	CRC_ClipVolume Out;
	ExpectCutAtSide(lShifted, 80, 110, Out);
}

TEST_F(BSPPortalClip, CutsUpToTheClippersLimitPassAndLongerOnesRaiseItsError)
{
	// A 30-gon at z = 100 whose vertex 0 alone lies beyond the frustum's side x = z: the
	// cut leaves 31 vertices, the clipper's most, and the volume is the rectangle around
	// them.
	std::vector<CVec3Dfp32> l = Circle(30, 40, 100);
	for (CVec3Dfp32& v : l)
		v.x += 60.5f; // vertex 0 at x = 100.5, its neighbours at 99.6
	CRC_ClipVolume Out;
	ExpectCutAtSide(l, 60, 101, Out);
	EXPECT_EQ(Out.m_nPlanes, 4);

	// 30 vertices zigzagging across that side: cut there they would make 45.
	std::vector<CVec3Dfp32> lZig;
	for (int i = 0; i < 30; i++)
		lZig.push_back(CVec3Dfp32((i % 2) ? 140.0f : 60.0f, -50.0f + fp32(i) * 100.0f / 29.0f, 100.0f));
	const std::pair<std::string, std::string> R = NTestSupport::RaisedOf([&] { AndZ(lZig, 100, Out); });
	EXPECT_EQ(R.first, "Too many vertices.");
	EXPECT_EQ(R.second, "::CutFace");
}

TEST_F(BSPPortalClip, UnionIsTheScreenRectangleOfBothVolumes)
{
	CRC_ClipVolume A, B, Empty;
	ASSERT_TRUE(AndZ(Square(-30, -10, -10, 10, 100), 100, A));
	ASSERT_TRUE(AndZ(Square(10, 30, 20, 40, 100), 100, B));
	Empty.Init(CVec3Dfp32(0, 0, 0));

	CRC_ClipVolume U;
	U.Copy(A);
	CBSP_PortalClip::Or(m_View, U, Empty);
	EXPECT_EQ(U.m_nPlanes, 4);
	EXPECT_TRUE(Inside(U, CVec3Dfp32(-20, 0, 100)));
	EXPECT_FALSE(Inside(U, CVec3Dfp32(0, 0, 100))) << "an empty volume adds nothing";

	CRC_ClipVolume E;
	E.Init(CVec3Dfp32(0, 0, 0));
	CBSP_PortalClip::Or(m_View, E, B);
	EXPECT_EQ(E.m_nPlanes, 4);
	EXPECT_TRUE(Inside(E, CVec3Dfp32(20, 30, 100)));

	CBSP_PortalClip::Or(m_View, U, B);
	ASSERT_EQ(U.m_nPlanes, 4);
	ExpectConvexThroughEye(U);
	EXPECT_TRUE(Inside(U, CVec3Dfp32(-20, 0, 100)));
	EXPECT_TRUE(Inside(U, CVec3Dfp32(20, 30, 100)));
	// The rectangle, not the exact union: the corner between the two squares is in.
	EXPECT_TRUE(Inside(U, CVec3Dfp32(-25, 35, 100)));
	EXPECT_FALSE(Inside(U, CVec3Dfp32(0, -15, 100)));
	EXPECT_FALSE(Inside(U, CVec3Dfp32(35, 0, 100)));
	EXPECT_FALSE(m_Console.Has("P-Or: Using view min/max"));
}

TEST_F(BSPPortalClip, UnionWithAVertexBehindTheEyeTakesTheWholeView)
{
	CRC_ClipVolume A, B;
	ASSERT_TRUE(AndZ(Square(-30, -10, -10, 10, 100), 100, A));
	B.Init(CVec3Dfp32(0, 0, 0));
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 0.05f), CVec3Dfp32(10, 0, 50), CVec3Dfp32(0, 10, 50)};
	B.GetVertices(lV, 3, CVec3Dfp32(0, 0, 0), false);
	B.CreateFromVertices2();
	CBSP_PortalClip::Or(m_View, A, B);
	EXPECT_TRUE(m_Console.Has("P-Or: Using view min/max"));
	ASSERT_EQ(A.m_nPlanes, 4);
	EXPECT_TRUE(Inside(A, CVec3Dfp32(990, 990, 1000)));
	EXPECT_TRUE(Inside(A, CVec3Dfp32(-990, -990, 1000)));
	EXPECT_FALSE(Inside(A, CVec3Dfp32(1010, 0, 1000)));
}

TEST_F(BSPPortalClip, UnionUnderAMirroringViewStillFacesOutwards)
{
	// Model space mirrored in x against view space.
	m_View.m_ModelToView.Unit();
	m_View.m_ModelToView.k[0][0] = -1;
	m_View.m_ViewToModel = m_View.m_ModelToView;
	CRC_ClipVolume A, B;
	A.Init(CVec3Dfp32(0, 0, 0));
	B.Init(CVec3Dfp32(0, 0, 0));
	const std::vector<CVec3Dfp32> l = Square(10, 30, -10, 10, 100);
	B.GetVertices(l.data(), 4, CVec3Dfp32(0, 0, 0), false);
	CRC_ClipVolume A2;
	A2.Init(CVec3Dfp32(0, 0, 0));
	A2.GetVertices(Square(-30, -10, -10, 10, 100).data(), 4, CVec3Dfp32(0, 0, 0), false);
	A.Copy(A2);
	CBSP_PortalClip::Or(m_View, A, B);
	ASSERT_EQ(A.m_nPlanes, 4);
	ExpectConvexThroughEye(A);
	EXPECT_TRUE(Inside(A, CVec3Dfp32(20, 0, 100)));
	EXPECT_TRUE(Inside(A, CVec3Dfp32(-20, 0, 100)));
	EXPECT_FALSE(Inside(A, CVec3Dfp32(0, 20, 100)));
}

TEST_F(BSPPortalClip, ExtraPlanesStopAtSixteenAndRepeatTheFirstVertex)
{
	CRC_ClipVolume V;
	V.Copy(m_View.m_RootClipVolume);
	for (int i = 4; i < 16; i++)
		EXPECT_TRUE(CBSP_PortalClip::AddPlane(V, m_View.m_BackPlane));
	EXPECT_FALSE(CBSP_PortalClip::AddPlane(V, m_View.m_BackPlane));
	EXPECT_EQ(V.m_nPlanes, 16);
	EXPECT_TRUE(V.m_Vertices[15].AlmostEqual(V.m_Vertices[0], 0.0f));
	EXPECT_FALSE(Inside(V, CVec3Dfp32(0, 0, 1001)));
	EXPECT_TRUE(Inside(V, CVec3Dfp32(0, 0, 999)));
}

TEST(BSPViewInstance, PortalStatesAreBitsAndUnknownStatesAreOpen)
{
	CBSPModel_ViewInstance View;
	EXPECT_TRUE(View.IsPortalStateOpen(5)) << "no states: every portal open";
	View.InitPortalStates();
	ASSERT_EQ(View.m_lPortalStates.Len(), 32);
	for (int i = 0; i < 256; i++)
		EXPECT_TRUE(View.IsPortalStateOpen(i));
	View.SetPortalState(9, false);
	EXPECT_EQ(View.m_lPortalStates[1], 0xfd);
	EXPECT_FALSE(View.IsPortalStateOpen(9));
	View.SetPortalState(0, false);
	EXPECT_TRUE(View.IsPortalStateOpen(0)) << "state 0 is always open";
	View.SetPortalState(300, false); // beyond the array: ignored
	EXPECT_TRUE(View.IsPortalStateOpen(300));
	View.OpenAllPortalStates();
	EXPECT_TRUE(View.IsPortalStateOpen(9));

	View.SetClipVolumeCapacity(192);
	EXPECT_EQ(View.m_lClipVolumes.Len(), 192);
	EXPECT_EQ(View.m_liClipVolumeTag.Len(), 192);
	EXPECT_EQ(View.m_pClipVolumes, View.m_lClipVolumes.GetBasePtr());
	EXPECT_EQ(View.m_nClipVolumes, 0);
}
} // namespace
