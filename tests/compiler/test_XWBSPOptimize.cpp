// Fragment merging of the world compiler's BSP model: convex polygons of coplanar
// points, merged fragments written as fresh faces, the hulls that are refused, and the
// walk that merges inside every structure portal leaf.
#include "XWBSPFixture.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace NBSPTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;

namespace
{
CVec3Dfp64 V(fp64 _x, fp64 _y, fp64 _z)
{
	return CVec3Dfp64(_x, _y, _z);
}

std::vector<CVec3Dfp64> FacePoints(const CXR_BSP_Model& _Model, const CBSP_FaceZdk& _Face)
{
	std::vector<CVec3Dfp64> l;
	for (int v = 0; v < int(_Face.m_nVertices); v++)
		l.push_back(_Model.m_lVertices[int(_Model.m_liVertices[int(_Face.m_iiVertices) + v])]);
	return l;
}

// The points as a cycle: the same points in the same cyclic order, from any start.
bool SameCycle(const std::vector<CVec3Dfp64>& _l1, const std::vector<CVec3Dfp64>& _l2, fp64 _Epsilon)
{
	if (_l1.size() != _l2.size())
		return false;
	const size_t n = _l1.size();
	for (size_t s = 0; s < n; s++)
	{
		bool bAll = true;
		for (size_t i = 0; i < n && bAll; i++)
			bAll = _l1[i].AlmostEqual(_l2[(s + i) % n], _Epsilon);
		if (bAll)
			return true;
	}
	return n == 0;
}

// A face of the corners with its origin set; its plane through the first three corners
// unless one is given.
int AddFragment(CXR_BSP_Model& _Model, std::initializer_list<CVec3Dfp64> _lCorners, int _iOriginal,
	const CPlane3Dfp64* _pPlane = nullptr)
{
	CBSP_FaceZdk Face;
	Face.m_Flags = XW_BSPFACE_VISIBLE;
	Face.iOriginal = _iOriginal;
	Face.SetVertices(_Model.m_liVertices.Len(), int(_lCorners.size()));
	for (const CVec3Dfp64& p : _lCorners)
		_Model.m_liVertices.Add(uint32(_Model.AddVertex(p, 0.001, 0)));
	CPlane3Dfp64 P;
	if (_pPlane)
		P = *_pPlane;
	else
		P.Create(_lCorners.begin()[0], _lCorners.begin()[1], _lCorners.begin()[2]);
	Face.SetPlane(_Model.AddPlane(P));
	return _Model.m_lFaces.Add(Face);
}

std::vector<CVec3Dfp64> Reversed(std::vector<CVec3Dfp64> _l)
{
	std::reverse(_l.begin(), _l.end());
	return _l;
}

// The polygon as the plain winding cut gives it: the base winding cut by the solids'
// own back cut for every pair of points that has all points on one side.
std::vector<CVec3Dfp64> PlainConvexPolygon(const CPlane3Dfp64& _Plane, const std::vector<CVec3Dfp64>& _lPoints)
{
	CSolid_Winding W = CSolid::CreateBaseWinding(_Plane);
	const int n = int(_lPoints.size());
	for (int i = 0; i < n; i++)
		for (int j = i + 1; j < n; j++)
		{
			if (_lPoints[i].Distance(_lPoints[j]) < 0.001)
				continue;
			CPlane3Dfp64 Edge;
			Edge.Create(_lPoints[i], _lPoints[j], _lPoints[j] + _Plane.n);
			int Mask = 0;
			for (const CVec3Dfp64& p : _lPoints)
			{
				const fp64 d = Edge.Distance(p);
				Mask |= (d > 0.001) ? 1 : ((d < -0.001) ? 2 : 4);
			}
			if (!(Mask & 1) && (Mask & 2))
				CutWindingBack(W, Edge);
			else if (!(Mask & 2) && (Mask & 1))
				CutWindingBack(W, -Edge);
		}
	return std::vector<CVec3Dfp64>(W.GetBasePtr(), W.GetBasePtr() + W.Len());
}

// The polygon lies inside the points' hull (every corner behind every line through two
// points that has no point in front of it) and covers the points up to the edge
// tolerance (no point more than 0.001 outside an edge). Near-collinear points may trim
// a corner by up to that tolerance, so corners need not be points themselves.
void ExpectHullWithinTolerance(const CPlane3Dfp64& _Plane, const std::vector<CVec3Dfp64>& _lPoints,
	const std::vector<CVec3Dfp64>& _lPoly, int _iCase)
{
	const int n = int(_lPoints.size()), nPoly = int(_lPoly.size());
	ASSERT_GE(nPoly, 3) << _iCase;
	CVec3Dfp64 Centre(0, 0, 0);
	for (const CVec3Dfp64& c : _lPoly)
		Centre += c * (1.0 / nPoly);
	for (int k = 0; k < nPoly; k++)
	{
		CPlane3Dfp64 Edge;
		Edge.Create(_lPoly[k], _lPoly[(k + 1) % nPoly], _lPoly[(k + 1) % nPoly] + _Plane.n);
		if (Edge.Distance(Centre) > 0)
			Edge = -Edge;
		for (const CVec3Dfp64& p : _lPoints)
			EXPECT_LE(Edge.Distance(p), 0.0011) << _iCase << " edge " << k;
	}
	for (int i = 0; i < n; i++)
		for (int j = 0; j < n; j++)
		{
			if (i == j || _lPoints[i].Distance(_lPoints[j]) < 0.001)
				continue;
			CPlane3Dfp64 Line;
			Line.Create(_lPoints[i], _lPoints[j], _lPoints[j] + _Plane.n);
			if (std::any_of(_lPoints.begin(), _lPoints.end(), [&](const CVec3Dfp64& p) { return Line.Distance(p) > 1e-9; }))
				continue;
			for (const CVec3Dfp64& c : _lPoly)
				EXPECT_LE(Line.Distance(c), 1e-6) << _iCase;
		}
}

std::vector<CVec3Dfp64> ConvexPolygon(const CPlane3Dfp64& _Plane, std::vector<CVec3Dfp64> _lPoints, int _MaxPoints)
{
	const int n = int(_lPoints.size());
	_lPoints.resize(size_t(std::max(n, _MaxPoints)));
	const int nPoly = CXR_BSP_Model::CreateConvexPolygon(_Plane, _lPoints.data(), n, _MaxPoints);
	_lPoints.resize(size_t(nPoly));
	return _lPoints;
}
} // namespace

TEST(XWBSPOptimize, ConvexPolygonOfHandPickedPoints)
{
	const CPlane3Dfp64 Up = Plane(0, 0, 1, -2); // z = 2
	struct CCase
	{
		const char* m_pName;
		std::vector<CVec3Dfp64> m_lPoints;
		std::vector<CVec3Dfp64> m_lHull; // as a set of corners
	} lCases[] = {
		{"square with inner and edge points", {V(0, 0, 2), V(1, 1, 2), V(2, 0, 2), V(2, 1, 2), V(2, 2, 2), V(1, 0, 2), V(0, 2, 2)},
			{V(0, 0, 2), V(2, 0, 2), V(2, 2, 2), V(0, 2, 2)}},
		{"triangle", {V(0, 0, 2), V(4, 0, 2), V(0, 3, 2)}, {V(0, 0, 2), V(4, 0, 2), V(0, 3, 2)}},
		{"pentagon with a point just inside an edge", {V(0, 0, 2), V(4, 0, 2), V(5, 3, 2), V(2, 5, 2), V(-1, 3, 2), V(2, 0.01, 2)},
			{V(0, 0, 2), V(4, 0, 2), V(5, 3, 2), V(2, 5, 2), V(-1, 3, 2)}},
	};
	for (const CCase& Case : lCases)
	{
		const std::vector<CVec3Dfp64> lPoly = ConvexPolygon(Up, Case.m_lPoints, 512);
		ASSERT_EQ(lPoly.size(), Case.m_lHull.size()) << Case.m_pName;
		for (const CVec3Dfp64& c : Case.m_lHull)
			EXPECT_EQ(std::count_if(lPoly.begin(), lPoly.end(), [&](const CVec3Dfp64& p) { return p.AlmostEqual(c, 1e-6); }), 1)
				<< Case.m_pName;
		// Wound as the base winding: clockwise seen from the front.
		CVec3Dfp64 Normal;
		(lPoly[1] - lPoly[0]).CrossProduct(lPoly[2] - lPoly[1], Normal);
		EXPECT_LT(Normal.Dot(Up.n), 0.0) << Case.m_pName;
	}
}

TEST(XWBSPOptimize, ConvexPolygonRefusesMoreVerticesThanItsRoom)
{
	std::vector<CVec3Dfp64> lOctagon;
	for (int i = 0; i < 8; i++)
		lOctagon.push_back(V(10 * std::cos(i * M_PI / 4), 10 * std::sin(i * M_PI / 4), 0));
	EXPECT_EQ(ConvexPolygon(Plane(0, 0, 1, 0), lOctagon, 8).size(), 8u);
	CLogCapture Log;
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { ConvexPolygon(Plane(0, 0, 1, 0), lOctagon, 7); }, &Message), "::CreateConvexPolygon");
	EXPECT_EQ(Message, "Too many vertices.");
	// One line per corner, "(x,y,z)" to three decimals, before the exception's own line.
	std::vector<std::string> lCorners;
	for (const std::string& Line : Log.Lines())
		if (std::regex_match(Line, std::regex(R"(\((-?[0-9]+\.[0-9]{3},){2}-?[0-9]+\.[0-9]{3}\))")))
			lCorners.push_back(Line);
	ASSERT_EQ(lCorners.size(), 8u);
	ASSERT_EQ(Log.Lines().size(), 9u);
	for (const std::string& Line : lCorners)
	{
		fp64 x = 0, y = 0, z = 1;
		ASSERT_EQ(sscanf(Line.c_str(), "(%lf,%lf,%lf)", &x, &y, &z), 3) << Line;
		EXPECT_TRUE(std::any_of(lOctagon.begin(), lOctagon.end(), [&](const CVec3Dfp64& c) { return c.AlmostEqual(V(x, y, z), 0.001); }))
			<< Line;
	}
}

TEST(XWBSPOptimize, ConvexPolygonEqualsThePlainWindingCut)
{
	// Random groups of 4 to 64 points in random planes, some on a circle (every point a
	// corner), some in a disc (few corners), some snapped to a grid (collinear runs).
	std::mt19937 Random(1234);
	std::uniform_real_distribution<fp64> U(-1.0, 1.0);
	for (int iCase = 0; iCase < 300; iCase++)
	{
		CVec3Dfp64 n(U(Random), U(Random), U(Random));
		if (n.Length() < 0.1)
			n = V(0, 0, 1);
		n.Normalize();
		const CPlane3Dfp64 P(n, 300.0 * U(Random));
		CVec3Dfp64 t0, t1;
		n.CrossProduct((std::fabs(n.x) > 0.5) ? V(0, 1, 0) : V(1, 0, 0), t0);
		t0.Normalize();
		n.CrossProduct(t0, t1);
		const int nPoints = 4 + iCase % 61;
		const int Kind = iCase % 3;
		std::vector<CVec3Dfp64> lPoints;
		for (int i = 0; i < nPoints; i++)
		{
			fp64 a = U(Random), b = U(Random);
			if (Kind == 0)
			{
				const fp64 Angle = M_PI * U(Random);
				a = std::cos(Angle);
				b = std::sin(Angle);
			}
			else if (Kind == 2)
			{
				a = std::round(a * 4) / 4;
				b = std::round(b * 4) / 4;
			}
			lPoints.push_back(n * -P.d + t0 * (500 * a) + t1 * (500 * b));
		}
		const std::vector<CVec3Dfp64> lPlain = PlainConvexPolygon(P, lPoints);
		const std::vector<CVec3Dfp64> lFast = ConvexPolygon(P, lPoints, 512);
		ASSERT_EQ(lFast.size(), lPlain.size()) << iCase;
		for (size_t i = 0; i < lFast.size(); i++)
			EXPECT_TRUE(lFast[i].AlmostEqual(lPlain[i], 1e-9)) << iCase << " vertex " << i;
		ExpectHullWithinTolerance(P, lPoints, lFast, iCase);
	}
}

TEST(XWBSPOptimize, ConvexPolygonOfPointsAtTheToleranceOfItsEdges)
{
	// A square with points pushed inside each edge by depths around the 0.001 tolerance
	// (a line through a point within it of the boundary may still have every point on
	// one side) and deep inside: the same polygon as the plain cut by every pair.
	const CPlane3Dfp64 P(V(0, 0, 1), -25.0);
	std::vector<CVec3Dfp64> lPoints = {V(0, 0, 25), V(500, 0, 25), V(500, 500, 25), V(0, 500, 25)};
	for (const fp64 Depth : {0.0, 0.0005, 0.0009, 0.001, 0.00101, 0.0011, 0.002, 0.5, 100.0})
	{
		lPoints.push_back(V(137.0, Depth, 25));
		lPoints.push_back(V(500.0 - Depth, 211.0, 25));
		lPoints.push_back(V(371.0, 500.0 - Depth, 25));
		lPoints.push_back(V(Depth, 53.0, 25));
	}
	lPoints.push_back(V(250, 250, 25));
	lPoints.push_back(V(300, 120, 25));
	for (const bool bReversed : {false, true})
	{
		std::vector<CVec3Dfp64> l = lPoints;
		if (bReversed)
			std::reverse(l.begin(), l.end());
		const std::vector<CVec3Dfp64> lPlain = PlainConvexPolygon(P, l);
		const std::vector<CVec3Dfp64> lFast = ConvexPolygon(P, l, 512);
		ASSERT_EQ(lFast.size(), lPlain.size()) << bReversed;
		for (size_t i = 0; i < lFast.size(); i++)
			EXPECT_TRUE(lFast[i].AlmostEqual(lPlain[i], 1e-9)) << bReversed << " vertex " << i;
	}
}

TEST(XWBSPOptimize, SquareCutAlongItsDiagonalMergesBack)
{
	CXR_BSP_Model Model;
	const int a = AddFragment(Model, {V(0, 0, 0), V(4, 0, 0), V(4, 4, 0)}, 0);
	const int b = AddFragment(Model, {V(0, 0, 0), V(4, 4, 0), V(0, 4, 0)}, 0);
	Model.m_lFaces[a].SetSurface(7);
	const int nV = Model.m_lVertices.Len(), niV = Model.m_liVertices.Len();

	const int liGroup[] = {a, b};
	bool bMerged = false;
	const CBSP_FaceZdk Merged = Model.MergeFaceFragments(liGroup, 2, &bMerged);
	EXPECT_TRUE(bMerged);
	EXPECT_EQ(Merged.m_nVertices, 4u);
	EXPECT_EQ(int(Merged.m_iiVertices), niV);
	EXPECT_EQ(Merged.m_iSurface, 7);
	EXPECT_EQ(Merged.m_iPlane, Model.m_lFaces[a].m_iPlane);
	EXPECT_EQ(Model.m_lVertices.Len(), nV + 4); // fresh vertices, not welded
	EXPECT_EQ(Model.m_liVertices.Len(), niV + 4);
	const std::vector<CVec3Dfp64> lSquare = FacePoints(Model, Merged);
	// The plane z = 0 faces +z; the polygon runs clockwise seen from there.
	EXPECT_TRUE(SameCycle(lSquare, {V(0, 0, 0), V(0, 4, 0), V(4, 4, 0), V(4, 0, 0)}, 1e-6));
}

TEST(XWBSPOptimize, DegenerateAndSingleFragments)
{
	CXR_BSP_Model Model;
	// Points within 0.001 of two positions only.
	const CPlane3Dfp64 Up = Plane(0, 0, 1, 0);
	const int a = AddFragment(Model, {V(0, 0, 0), V(5, 0, 0), V(0.0004, 0, 0)}, 3, &Up);
	const int b = AddFragment(Model, {V(5.0003, 0, 0), V(0, 0.0002, 0), V(5, 0.0005, 0)}, 3, &Up);
	const int liDegenerate[] = {a, b};
	const CBSP_FaceZdk Empty = Model.MergeFaceFragments(liDegenerate, 2);
	EXPECT_EQ(Empty.m_nVertices, 0u);
	EXPECT_EQ(Empty.m_iiVertices, 0u);
	EXPECT_EQ(Empty.iOriginal, 3);

	// One fragment: its own polygon again, at the end of the lists, wound as the model
	// winds faces (clockwise seen from the front; the fixture's corners run the other way).
	const int c = AddFragment(Model, {V(0, 0, 1), V(3, 0, 1), V(3, 2, 1), V(0, 2, 1)}, 4);
	const int nV = Model.m_lVertices.Len();
	const CBSP_FaceZdk Again = Model.MergeFaceFragments(&c, 1);
	ASSERT_EQ(Again.m_nVertices, 4u);
	EXPECT_EQ(int(Model.m_liVertices[int(Again.m_iiVertices)]), nV);
	EXPECT_TRUE(SameCycle(FacePoints(Model, Again), Reversed(FacePoints(Model, Model.m_lFaces[c])), 1e-9));
}

TEST(XWBSPOptimize, BigFaceMergesPastTheSolidWindingLimit)
{
	// A 200-gon cut in two along a chord: both halves share the chord's ends.
	CXR_BSP_Model Model;
	std::vector<CVec3Dfp64> lRing;
	for (int i = 0; i < 200; i++)
		lRing.push_back(V(1000 * std::cos(-2 * M_PI * i / 200), 1000 * std::sin(-2 * M_PI * i / 200), 0));
	auto Fragment = [&](int _iFirst, int _iLast) {
		CBSP_FaceZdk Face;
		Face.m_Flags = XW_BSPFACE_VISIBLE;
		Face.SetVertices(Model.m_liVertices.Len(), _iLast - _iFirst + 1);
		Face.SetPlane(Model.AddPlane(Plane(0, 0, 1, 0)));
		Face.iOriginal = 0;
		for (int i = _iFirst; i <= _iLast; i++)
			Model.m_liVertices.Add(uint32(Model.m_lVertices.Add(lRing[i % 200])));
		return Model.m_lFaces.Add(Face);
	};
	const int liGroup[] = {Fragment(0, 100), Fragment(100, 200)};
	const CBSP_FaceZdk Merged = Model.MergeFaceFragments(liGroup, 2);
	ASSERT_EQ(Merged.m_nVertices, 200u);
	const std::vector<CVec3Dfp64> lPoly = FacePoints(Model, Merged);
	EXPECT_TRUE(SameCycle(lPoly, lRing, 1e-6));
}

TEST(XWBSPOptimize, HullThatCannotBeTrustedLeavesTheFragmentsUnmerged)
{
	// Slivers thinner than the edge tolerance: no pair of points has any point clearly
	// on one side, so the plane's base winding would come back as the face.
	CXR_BSP_Model Model;
	const CPlane3Dfp64 Up = Plane(0, 0, 1, 0);
	const int a = AddFragment(Model, {V(0, 0, 0), V(100, 0, 0), V(50, 0.0001, 0)}, 1, &Up);
	const int b = AddFragment(Model, {V(100, 0, 0), V(200, 0, 0), V(150, 0.0001, 0)}, 1, &Up);
	const int nV = Model.m_lVertices.Len();

	struct CCase
	{
		std::vector<int> m_liGroup;
		int m_nPoints;
		int m_nHull;
	} lCases[] = {{{a}, 3, 4}, {{a, b}, 5, 4}};
	for (const CCase& Case : lCases)
	{
		CLogCapture Log;
		bool bMerged = true;
		const CBSP_FaceZdk Result = Model.MergeFaceFragments(Case.m_liGroup.data(), int(Case.m_liGroup.size()), &bMerged);
		EXPECT_FALSE(bMerged);
		EXPECT_EQ(Result.m_iiVertices, Model.m_lFaces[a].m_iiVertices);
		EXPECT_EQ(Result.m_nVertices, 3u);
		EXPECT_TRUE(Log.Has(CStr("WARNING: (MergeFaceFragments) The %d fragments of face 1 give a hull of %d vertices from %d "
								 "points; they are kept unmerged.",
			int(Case.m_liGroup.size()), Case.m_nHull, Case.m_nPoints)
								.Str()));
		EXPECT_EQ(Model.m_lVertices.Len(), nV);
	}
}

TEST(XWBSPOptimize, ResultWalkMergesInsideStructurePortalLeaves)
{
	// Node 1 splits x = 10; its front 2 is a structure portal leaf turned into a detail
	// split (x = 5) over leaves 3 and 4; its back 5 is a plain leaf. Face 0 was cut into
	// two fragments by the detail split; face 1 lies whole in leaf 4; fragment 6 in leaf 5
	// is outside every structure leaf.
	CXR_BSP_Model Model;
	const int f0a = AddFragment(Model, {V(10, 0, 0), V(10, 4, 0), V(5, 4, 0), V(5, 0, 0)}, 0);
	const int f1 = AddFragment(Model, {V(0, 0, 1), V(0, 1, 1), V(1, 1, 1)}, 1);
	const int f0b = AddFragment(Model, {V(5, 0, 0), V(5, 4, 0), V(0, 4, 0), V(0, 0, 0)}, 0);
	const int fLoose = AddFragment(Model, {V(20, 0, 0), V(20, 1, 0), V(21, 1, 0)}, 2);
	const int fNone = AddFragment(Model, {V(0, 0, 3), V(0, 1, 3), V(1, 1, 3)}, -1);
	const int iLeaf3 = AddLeaf(Model, {f0a});
	const int iLeaf4 = AddLeaf(Model, {f0b, f1, fNone});
	const int iDetail = AddSplit(Model, Plane(1, 0, 0, -5), iLeaf3, iLeaf4, XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE);
	const int iLeaf5 = AddLeaf(Model, {fLoose});
	const int iRoot = AddSplit(Model, Plane(1, 0, 0, -10), iDetail, iLeaf5, XW_BSPNODE_STRUCTURE);
	// The root goes to node 1.
	std::swap(Model.m_lNodes[1], Model.m_lNodes[iRoot]);
	for (int n = 1; n < Model.m_lNodes.Len(); n++)
	{
		CBSP_NodeZdk& N = Model.m_lNodes[n];
		auto Fix = [&](int32& _i) { _i = (_i == iRoot) ? 1 : ((_i == 1) ? iRoot : _i); };
		Fix(N.m_iParent);
		if (N.IsNode())
		{
			Fix(N.m_iFront);
			Fix(N.m_iBack);
		}
	}

	TList_Vector<CBSP_FaceZdk> lOut;
	lOut.SetLen(3);
	CBSP_FaceZdk Marker;
	Marker.m_iSurface = 99;
	lOut[2] = Marker;
	Model.OptimizeResult_r(1, lOut);

	ASSERT_EQ(lOut.Len(), 3);
	EXPECT_TRUE(SameCycle(FacePoints(Model, lOut[0]), {V(0, 0, 0), V(0, 4, 0), V(10, 4, 0), V(10, 0, 0)}, 1e-6));
	EXPECT_TRUE(SameCycle(FacePoints(Model, lOut[1]), Reversed(FacePoints(Model, Model.m_lFaces[f1])), 1e-9));
	EXPECT_EQ(lOut[2].m_iSurface, 99); // outside the structure leaves: untouched
}

TEST(XWBSPOptimize, UnmergedFragmentsBecomeOutputFacesOfTheirOwn)
{
	// The slivers of the test above inside one structure portal leaf.
	CXR_BSP_Model Model;
	const CPlane3Dfp64 Up = Plane(0, 0, 1, 0);
	const int a = AddFragment(Model, {V(0, 0, 0), V(100, 0, 0), V(50, 0.0001, 0)}, 0, &Up);
	const int b = AddFragment(Model, {V(100, 0, 0), V(200, 0, 0), V(150, 0.0001, 0)}, 0, &Up);
	AddLeaf(Model, {a, b}, 0, XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE);

	TList_Vector<CBSP_FaceZdk> lOut;
	lOut.SetLen(1);
	CLogCapture Log;
	Model.OptimizeResult_r(1, lOut);
	ASSERT_EQ(lOut.Len(), 2);
	EXPECT_EQ(lOut[0].m_iiVertices, Model.m_lFaces[a].m_iiVertices);
	EXPECT_EQ(lOut[1].m_iiVertices, Model.m_lFaces[b].m_iiVertices);
	EXPECT_EQ(lOut[1].iOriginal, 1);
	EXPECT_EQ(Model.m_lFaces[a].iOriginal, 0);
	EXPECT_EQ(Model.m_lFaces[b].iOriginal, 1);

	// The leaf's references then name both faces.
	Model.RemapFaceIndices_r(1, lOut);
	EXPECT_EQ(Model.m_lNodes[1].m_nFaces, 2);
	EXPECT_EQ(lOut[0].m_nLeafRefs, 1);
	EXPECT_EQ(lOut[1].m_nLeafRefs, 1);
}
