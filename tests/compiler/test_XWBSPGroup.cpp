// Group splitting of BSP construction on small hand-made groups: the face side test, the
// face split, edge planes and overlaps, the leaf store with its 2D cut, the
// splitting-plane search and the recursive worker.
#include "BSPBoxFixture.h"

#include "LogCapture.h"
#include "MMath_Clip.h"
#include "MWin32_Backend.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace NBSPBoxTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
CPlane3Dfp64 P(fp64 _x, fp64 _y, fp64 _z, fp64 _d)
{
	return CPlane3Dfp64(CVec3Dfp64(_x, _y, _z), _d);
}

// A model with the air medium at 0 and the solid medium at 1.
void AddMediums(CXR_BSP_Model& _Model)
{
	CXR_MediumDesc Air, Solid;
	Air.SetAir();
	Solid.SetSolid();
	_Model.m_lMediums.Add(Air);
	_Model.m_lMediums.Add(Solid);
}

fp64 Area(CXR_BSP_Model& _Model, int _iFace)
{
	const CBSP_FaceZdk& F = _Model.m_lFaces[_iFace];
	return CalcPolygonArea(_Model.m_lVertices.GetBasePtr(), _Model.m_liVertices.GetBasePtr() + F.m_iiVertices, F.m_nVertices);
}

// The faces a leaf lists.
std::vector<int> LeafFaces(CXR_BSP_Model& _Model, int _iLeaf)
{
	std::vector<int> l;
	const CBSP_NodeZdk& N = _Model.m_lNodes[_iLeaf];
	for (int k = 0; k < N.m_nFaces; k++)
		l.push_back(int(_Model.m_liFaces[N.m_iiFaces + k]));
	return l;
}

// Node 0 and an empty leaf at node 1.
int AddEmptyLeaf(CXR_BSP_Model& _Model)
{
	if (_Model.m_lNodes.Len() == 0)
		_Model.m_lNodes.Add(CBSP_NodeZdk());
	CBSP_NodeZdk Leaf;
	Leaf.m_iiFaces = _Model.m_liFaces.Len();
	return _Model.m_lNodes.Add(Leaf);
}
} // namespace

TEST(XWBSPGroup, FacePlaneSideBySphereVerticesAndInPlane)
{
	CXR_BSP_Model Model;
	const int iFloor = AddFloor(Model, 0, 0, 10);               // z = 0, +z, radius about 8.07
	const int iEmpty = AddFloor(Model, 0, 0, 10);
	Model.m_lFaces[iEmpty].SetVertices(Model.m_lFaces[iEmpty].m_iiVertices, 0); // keeps its sphere
	struct CCase
	{
		const char* m_pName;
		CPlane3Dfp64 m_Plane;
		bool m_bInPlaneIsBack;
		int m_Side;
	};
	const CCase lCases[] = {
		{"sphere wholly in front", P(0, 0, 1, 20), false, 1},
		{"sphere wholly behind", P(0, 0, 1, -20), false, -1},
		{"sphere cut, vertices in front", P(0, 0, 1, 0.5), false, 1},
		{"sphere cut, vertices behind", P(0, 0, 1, -0.5), false, -1},
		{"vertices within the epsilon count as on", P(0, 0, 1, 0.0009), false, 1},
		{"spanning", P(1, 0, 0, -5), false, 0},
		{"touching at an edge is not spanning", P(1, 0, 0, -10), false, -1},
		{"in the plane, same normal", P(0, 0, 1, 0), false, 1},
		{"in the plane, opposite normal", P(0, 0, -1, 0), false, -1},
		{"in the plane, counted as back", P(0, 0, 1, 0), true, -1},
	};
	for (const CCase& C : lCases)
		EXPECT_EQ(Model.FacePlaneSide(iFloor, C.m_Plane, C.m_bInPlaneIsBack), C.m_Side) << C.m_pName;

	// A face without vertices is decided by its sphere when it can be; otherwise there is
	// no side to give.
	EXPECT_EQ(Model.FacePlaneSide(iEmpty, P(0, 0, 1, 20), false), 1);
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.FacePlaneSide(iEmpty, P(1, 0, 0, -5), false); }, &Message), "class CXR_BSP_Model::FacePlaneSide");
	EXPECT_EQ(Message, "Internal error. (Face was on NO side of plane.)");
}

TEST(XWBSPGroup, SplitFaceKeepsFrontAndAppendsBack)
{
	CXR_BSP_Model Model;
	const int iFace = AddFloor(Model, 0, 0, 10);
	const int nV = Model.m_lVertices.Len();
	const int iNew = Model.SplitFace(iFace, P(1, 0, 0, -3)); // x = 3, front is x > 3
	EXPECT_EQ(iNew, 1);
	ASSERT_EQ(Model.m_lFaces.Len(), 2);
	EXPECT_EQ(Model.m_lFaces[iFace].m_nVertices, 4);
	EXPECT_EQ(Model.m_lFaces[iNew].m_nVertices, 4);
	EXPECT_NEAR(Area(Model, iFace), 70.0, 1e-9);
	EXPECT_NEAR(Area(Model, iNew), 30.0, 1e-9);
	// Each of the two crossing edges adds one point per part.
	EXPECT_EQ(Model.m_lVertices.Len(), nV + 4);
	EXPECT_EQ(Model.m_lFaces[iNew].m_iPlane, Model.m_lFaces[iFace].m_iPlane);
	// Both spheres follow their parts.
	EXPECT_NEAR(Model.m_lFaceBounds[iFace].m_Pos.x, 6.5, 1e-9);
	EXPECT_NEAR(Model.m_lFaceBounds[iNew].m_Pos.x, 1.5, 1e-9);
	for (int f : {iFace, iNew})
		for (int v = 0; v < Model.m_lFaces[f].m_nVertices; v++)
		{
			const fp64 x = Model.m_lVertices[int(Model.m_liVertices[Model.m_lFaces[f].m_iiVertices + v])].x;
			EXPECT_TRUE(f == iFace ? x >= 3.0 - 1e-9 : x <= 3.0 + 1e-9);
		}
}

TEST(XWBSPGroup, SplitFaceEmptiesSliversAndShortPieces)
{
	struct CCase
	{
		const char* m_pName;
		CPlane3Dfp64 m_Plane;
		int m_nFront, m_nBack;
	};
	const CCase lCases[] = {
		// The unit square from x = 0: a back piece 0.002 wide has an area of 0.002 < 0.0025.
		{"back sliver", P(1, 0, 0, -0.002), 4, 0},
		// 0.003 wide: an area of 0.003, kept.
		{"back strip kept", P(1, 0, 0, -0.003), 4, 4},
		// Through two corners: each piece is a triangle.
		{"diagonal", CPlane3Dfp64(CVec3Dfp64(1, -1, 0) * (1.0 / std::sqrt(2.0)), 0.0), 3, 3},
	};
	for (const CCase& C : lCases)
	{
		CXR_BSP_Model Model;
		const int iFace = AddFloor(Model, 0, 0, 1);
		const int iNew = Model.SplitFace(iFace, C.m_Plane);
		EXPECT_EQ(Model.m_lFaces[iFace].m_nVertices, C.m_nFront) << C.m_pName;
		EXPECT_EQ(Model.m_lFaces[iNew].m_nVertices, C.m_nBack) << C.m_pName;
	}
	// A triangle touching the plane with one corner: the back part would be that corner
	// and its neighbours on the plane, fewer than 3 vertices.
	CXR_BSP_Model Model;
	const int iTri = AddWoundFace(Model, {V(0, 0, 0), V(0, 10, 0), V(10, 0, 0)});
	const int iNew = Model.SplitFace(iTri, P(1, 0, 0, 0));
	EXPECT_EQ(Model.m_lFaces[iTri].m_nVertices, 3);
	EXPECT_EQ(Model.m_lFaces[iNew].m_nVertices, 0);
}

TEST(XWBSPGroup, SplitFaceOfManyVertices)
{
	// Faces past the old fixed sizes (128 classifications, 64-vertex parts) split exactly.
	for (int n : {40, 200})
	{
		CXR_BSP_Model Model;
		const int iDisc = AddDisc(Model, n, 0, 0, 100);
		const fp64 Whole = Area(Model, iDisc);
		const int iNew = Model.SplitFace(iDisc, P(1, 0, 0, -0.5)); // x = 0.5: no corner on it
		const int nFront = Model.m_lFaces[iDisc].m_nVertices, nBack = Model.m_lFaces[iNew].m_nVertices;
		EXPECT_EQ(nFront + nBack, n + 4) << n;
		if (n == 200)
		{
			EXPECT_GT(nBack, 64);
		}
		EXPECT_NEAR(Area(Model, iDisc) + Area(Model, iNew), Whole, 1e-6 * Whole) << n;
	}
}

TEST(XWBSPGroup, EdgePlanesFaceAwayAndOverlapTests)
{
	CXR_BSP_Model Model;
	const int iA = AddFloor(Model, 0, 0, 10);
	const int iB = AddFloor(Model, 5, 5, 10);   // overlaps A
	const int iC = AddFloor(Model, 20, 0, 10);  // apart
	const int iD = AddFloor(Model, 10, 0, 10);  // touches A along x = 10
	const int iE = AddFloor(Model, 2, 2, 2);    // inside A
	for (int e = 0; e < 4; e++)
	{
		CPlane3Dfp64 Edge;
		Model.GetEdgePlane(iA, e, Edge);
		EXPECT_LT(Edge.Distance(V(5, 5, 0)), -4.9) << e;
		EXPECT_NEAR(Edge.n.z, 0.0, 1e-12) << e;
	}
	EXPECT_TRUE(Model.FacesOverlapping(iA, iB));
	EXPECT_TRUE(Model.FacesOverlapping(iB, iA));
	EXPECT_TRUE(Model.FacesOverlapping(iA, iE));
	EXPECT_TRUE(Model.FacesOverlapping(iE, iA));
	EXPECT_FALSE(Model.FacesOverlapping(iA, iC));
	EXPECT_FALSE(Model.FacesOverlapping(iA, iD));
	Model.m_lFaces[iC].SetVertices(Model.m_lFaces[iC].m_iiVertices, 2);
	EXPECT_FALSE(Model.FacesOverlapping(iA, iC));
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.FacesOverlapping(iA, iA); }, &Message), "class CXR_BSP_Model::FacesOverlapping");
	EXPECT_EQ(Message, "Sober up! (Internal error.)");
}

TEST(XWBSPGroup, ProcessLeafCutsOverlapsInPriorityOrder)
{
	// A: the square (0,0)-(10,10); B: the square (2,2)-(6,6) inside it. Medium 0 is air
	// (rank 8), medium 1 solid (rank 0).
	{
		// Equal priority: A comes first and covers B, which ends with 0 vertices and is
		// not listed.
		CXR_BSP_Model Model;
		AddMediums(Model);
		const int iA = AddFloor(Model, 0, 0, 10);
		const int iB = AddFloor(Model, 2, 2, 4);
		const int iLeaf = AddEmptyLeaf(Model);
		CLogCapture Log;
		const int lGroup[] = {iA, iB};
		Model.ProcessLeaf(iLeaf, lGroup, 2);
		EXPECT_EQ(LeafFaces(Model, iLeaf), std::vector<int>({iA}));
		EXPECT_EQ(Model.m_lFaces[iB].m_nVertices, 0);
		EXPECT_NEAR(Area(Model, iA), 100.0, 1e-9);
		EXPECT_FALSE(Log.HasPart("INTERNAL ERROR"));
	}
	{
		// B belongs to a solid brush and ranks higher: it goes first and keeps its area; A
		// keeps the frame around it, in pieces.
		CXR_BSP_Model Model;
		AddMediums(Model);
		const int iA = AddFloor(Model, 0, 0, 10, 0, 0);
		const int iB = AddFloor(Model, 2, 2, 4, 0, 1);
		const int iLeaf = AddEmptyLeaf(Model);
		CLogCapture Log;
		const int lGroup[] = {iA, iB};
		Model.ProcessLeaf(iLeaf, lGroup, 2);
		const std::vector<int> lLeaf = LeafFaces(Model, iLeaf);
		ASSERT_GE(lLeaf.size(), 3u);
		EXPECT_EQ(lLeaf[0], iB);
		EXPECT_EQ(lLeaf[1], iA);
		EXPECT_NEAR(Area(Model, iB), 16.0, 1e-9);
		fp64 Frame = 0.0;
		for (size_t k = 1; k < lLeaf.size(); k++)
			Frame += Area(Model, lLeaf[k]);
		EXPECT_NEAR(Frame, 84.0, 1e-9);
		EXPECT_FALSE(Log.HasPart("INTERNAL ERROR"));
	}
}

TEST(XWBSPGroup, ProcessLeafKeepsOnlyTheUncoveredPiece)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	const int iA = AddFloor(Model, 0, 0, 10);
	const int iB = AddFloor(Model, 5, 0, 10); // half under A
	const int iWall = AddWoundFace(Model, {V(0, 0, 0), V(0, 0, 10), V(0, 10, 10), V(0, 10, 0)}); // x = 0, another plane
	const int iLeaf = AddEmptyLeaf(Model);
	CLogCapture Log;
	const int lGroup[] = {iA, iB, iWall};
	Model.ProcessLeaf(iLeaf, lGroup, 3);
	const std::vector<int> lLeaf = LeafFaces(Model, iLeaf);
	// The wall overlaps nothing and goes first; A, then what of B lies outside A.
	ASSERT_EQ(lLeaf.size(), 3u);
	EXPECT_EQ(lLeaf[0], iWall);
	EXPECT_EQ(lLeaf[1], iA);
	EXPECT_EQ(lLeaf[2], iB);
	EXPECT_NEAR(Area(Model, iB), 50.0, 1e-9);
	fp64 Covered = 0.0;
	for (int f = 3; f < Model.m_lFaces.Len(); f++)
		Covered += Area(Model, f);
	EXPECT_NEAR(Covered, 0.0, 1e-9); // the inside part was emptied
	EXPECT_FALSE(Log.HasPart("INTERNAL ERROR"));
	// The scratch plane received the last edge plane of A.
	EXPECT_NEAR(Model.m_lPlanes[Model.m_lPlanes.Len() - 1].n.Length(), 1.0, 1e-12);

	const int lSplit[] = {iA};
	Model.m_lNodes[iLeaf].SetPlane(1);
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.ProcessLeaf(iLeaf, lSplit, 1); }, &Message), "class CXR_BSP_Model::ProcessLeaf");
	EXPECT_EQ(Message, "Not a leaf!");
}

TEST(XWBSPGroup, ProcessLeafCoversSmallFacesWithAFaceOfManyEdges)
{
	// A covering face of 40 edges: the inside test needs 40 mask bits.
	CXR_BSP_Model Model;
	AddMediums(Model);
	const int iDisc = AddDisc(Model, 40, 0, 0, 50);
	const int iSmall = AddFloor(Model, -5, -5, 10);
	const int iEdge = AddFloor(Model, 45, -5, 10); // reaches out of the disc
	const int iLeaf = AddEmptyLeaf(Model);
	CLogCapture Log;
	const int lGroup[] = {iDisc, iSmall, iEdge};
	Model.ProcessLeaf(iLeaf, lGroup, 3);
	EXPECT_EQ(Model.m_lFaces[iSmall].m_nVertices, 0);
	// The small face is covered; of the face reaching out only the pieces outside the
	// disc are listed, after the disc.
	const std::vector<int> lLeaf = LeafFaces(Model, iLeaf);
	ASSERT_GE(lLeaf.size(), 2u);
	EXPECT_EQ(lLeaf[0], iDisc);
	EXPECT_EQ(lLeaf[1], iEdge);
	fp64 Outside = 0.0;
	for (size_t k = 1; k < lLeaf.size(); k++)
	{
		EXPECT_NE(lLeaf[k], iSmall);
		Outside += Area(Model, lLeaf[k]);
	}
	// Across the face (y -5..5) the disc ends at its two edges from the corner (50, 0),
	// which recede by s = (1 - cos 9 deg) / sin 9 deg per unit of y: the face keeps
	// 100 - 2 (25 - 12.5 s).
	const fp64 a = 3.14159265358979323846 / 20.0;
	const fp64 Slope = (1.0 - std::cos(a)) / std::sin(a);
	EXPECT_NEAR(Outside, 100.0 - 2.0 * (25.0 - 12.5 * Slope), 1e-9);
	EXPECT_FALSE(Log.HasPart("INTERNAL ERROR"));
}

TEST(XWBSPGroup, ProcessLeafReportsDuplicateReferences)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	const int iA = AddFloor(Model, 0, 0, 10);
	const int iB = AddWoundFace(Model, {V(0, 0, 0), V(0, 0, 10), V(0, 10, 10), V(0, 10, 0)});
	const int iLeaf = AddEmptyLeaf(Model);
	const int lFirst[] = {iA, iB};
	Model.ProcessLeaf(iLeaf, lFirst, 2);
	// The leaf lists A already; adding it again is reported before and after the cut,
	// and the overlap test of the same face then fails the build.
	CLogCapture Log;
	const int lAgain[] = {iA};
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.ProcessLeaf(iLeaf, lAgain, 1); }, &Message), "class CXR_BSP_Model::FacesOverlapping");
	EXPECT_EQ(Message, "Sober up! (Internal error.)");
	EXPECT_TRUE(Log.Has("INTERNAL ERROR: Dual face reference in leaf! (2)"));
}

TEST(XWBSPGroup, CandidateLimitsAndScore)
{
	struct CCase
	{
		int m_Level;
		int m_nFaces;
		int m_Structure, m_Detail;
	};
	// The table of limits per level, for a large and a small group.
	const CCase lCases[] = {
		{0, 500, 500, 500}, {1, 500, 100, 50}, {2, 500, 40, 30}, {3, 500, 30, 20},
		{0, 25, 25, 25}, {1, 25, 25, 25}, {2, 25, 25, 25}, {3, 25, 25, 20},
	};
	for (const CCase& C : lCases)
	{
		EXPECT_EQ(CXR_BSP_Model::ProcessGroup_CandidateLimit(C.m_Level << 4, C.m_nFaces, 1), C.m_Structure) << C.m_Level;
		EXPECT_EQ(CXR_BSP_Model::ProcessGroup_CandidateLimit(C.m_Level << 4, C.m_nFaces, 0), C.m_Detail) << C.m_Level;
	}
	// Other flag bits do not change the level.
	EXPECT_EQ(CXR_BSP_Model::ProcessGroup_CandidateLimit(0x1010 | 0x4000 | 1, 500, 0), 50);

	// (n x max(min(F, B), 0.6) / max(F, B) - 6 S) x centrality, worked by hand.
	EXPECT_DOUBLE_EQ(CXR_BSP_Model::ProcessGroup_Score(10, 4, 4, 0, 1.0), 10.0);
	EXPECT_DOUBLE_EQ(CXR_BSP_Model::ProcessGroup_Score(10, 6, 3, 1, 0.5), (10 * 0.5 - 6) * 0.5);
	EXPECT_NEAR(CXR_BSP_Model::ProcessGroup_Score(10, 0, 8, 2, 0.25), (10 * 0.075 - 12) * 0.25, 1e-7);
	EXPECT_NEAR(CXR_BSP_Model::ProcessGroup_Score(3, 2, 1, 0, 1.0 / 3.0), 0.5, 1e-7);

	// Centrality of x = 3 in the box 0..10: |7 x -3| / (sqrt(300) / 2)^2 = 21 / 75.
	TPtr<CSolid> spBox = CreateSolid(V(0, 0, 0), V(10, 10, 10));
	EXPECT_NEAR(CXR_BSP_Model::ProcessGroup_Centrality(*spBox, P(1, 0, 0, -3)), 0.28, 1e-12);
	EXPECT_NEAR(CXR_BSP_Model::ProcessGroup_Centrality(*spBox, P(-1, 0, 0, 5)), 25.0 / 75.0, 1e-12);
}

TEST(XWBSPGroup, ChoosePlaneOfAHandWorkedGroup)
{
	// Three parallel walls facing +x at x = 20, 50, 80 in the box 0..100.
	CXR_BSP_Model Model;
	auto Wall = [&](fp64 _x, fp64 _Sign) {
		std::vector<CVec3Dfp64> l = {V(_x, 10, 10), V(_x, 10, 20), V(_x, 20, 20), V(_x, 20, 10)};
		if (_Sign < 0)
			std::reverse(l.begin(), l.end());
		return AddWoundFace(Model, l);
	};
	const int i20 = Wall(20, 1), i50 = Wall(50, 1), i80 = Wall(80, 1);
	ASSERT_GT(Model.m_lPlanes[Model.m_lFaces[i20].m_iPlane].n.x, 0.9);
	TPtr<CSolid> spVolume = CreateSolid(V(0, 0, 0), V(100, 100, 100));
	const int lGroup[] = {i20, i50, i80};
	CBSP_PlaneChoice Choice;
	// x = 20 divides nothing; x = 50: F 2, B 1, centrality 2500 / 7500, score 0.5; x = 80:
	// F 1, B 2, centrality 1600 / 7500, score 0.32.
	EXPECT_EQ(Model.ProcessGroup_ChoosePlane(*spVolume, lGroup, 3, 0, &Choice), Model.m_lFaces[i50].m_iPlane);
	EXPECT_EQ(Choice.m_iFace, i50);
	EXPECT_EQ(Choice.m_nFront, 2);
	EXPECT_EQ(Choice.m_nBack, 1);
	EXPECT_EQ(Choice.m_nSpan, 0);
	EXPECT_NEAR(Choice.m_Score, 0.5, 1e-6);
	EXPECT_EQ(Choice.m_nTried, 3);

	// Equal scores: the candidate tried first stays. Walls at 10 and 25 facing +x, 75 and
	// 90 facing -x; the planes at 25 and 75 both score 4/3 x 0.25.
	CXR_BSP_Model Sym;
	auto SymWall = [&](fp64 _x, fp64 _Sign) {
		std::vector<CVec3Dfp64> l = {V(_x, 10, 10), V(_x, 10, 20), V(_x, 20, 20), V(_x, 20, 10)};
		if (_Sign < 0)
			std::reverse(l.begin(), l.end());
		return AddWoundFace(Sym, l);
	};
	const int iA = SymWall(25, 1), iB = SymWall(75, -1), iC = SymWall(10, 1), iD = SymWall(90, -1);
	const int lAB[] = {iA, iB, iC, iD}, lBA[] = {iB, iA, iC, iD};
	CBSP_PlaneChoice First, Second;
	EXPECT_EQ(Sym.ProcessGroup_ChoosePlane(*spVolume, lAB, 4, 0, &First), Sym.m_lFaces[iA].m_iPlane);
	EXPECT_EQ(Sym.ProcessGroup_ChoosePlane(*spVolume, lBA, 4, 0, &Second), Sym.m_lFaces[iB].m_iPlane);
	EXPECT_EQ(First.m_Score, Second.m_Score);
	EXPECT_NEAR(First.m_Score, 1.0 / 3.0, 1e-6);

	// Nothing divides two tiles side by side in one plane.
	CXR_BSP_Model Flat;
	const int lTiles[] = {AddFloor(Flat, 0, 0, 10), AddFloor(Flat, 10, 0, 10)};
	CBSP_PlaneChoice None;
	EXPECT_EQ(Flat.ProcessGroup_ChoosePlane(*spVolume, lTiles, 2, 0, &None), 0);
	EXPECT_EQ(None.m_nTried, 2);
}

TEST(XWBSPGroup, ChoosePlaneTriesTheNearestFiftyOfFiftyOne)
{
	// Level 1, detail pass, 51 faces: the candidates are ordered by the distance of their
	// planes from the centre of the group's box (x 0..100, z 0..10: centre x 50, z 5).
	TPtr<CSolid> spVolume = CreateSolid(V(-10, -10, -10), V(110, 110, 110));
	auto Vertical = [](CXR_BSP_Model& _M, fp64 _x) {
		return AddWoundFace(_M, {V(_x, 0, 0), V(_x, 0, 10), V(_x, 10, 10), V(_x, 10, 0)});
	};
	{
		// 50 floor tiles (plane z = 0, 5 from the centre), none of which divides, and one
		// wall at x = 90 (40 from the centre) that does: it is tried as the 51st.
		CXR_BSP_Model Model;
		Model.m_BuildFlags = 0x10;
		std::vector<int> lGroup;
		for (int i = 0; i < 50; i++)
			lGroup.push_back(AddFloor(Model, 2.0 * i, 0, 2));
		lGroup.push_back(Vertical(Model, 90));
		CBSP_PlaneChoice Choice;
		EXPECT_EQ(Model.ProcessGroup_ChoosePlane(*spVolume, lGroup.data(), 51, 0, &Choice), Model.m_lFaces[lGroup[50]].m_iPlane);
		EXPECT_EQ(Choice.m_nTried, 51);
	}
	{
		// 49 tiles, a dividing wall at x = 50 (on the centre) and one at x = 99.5 (49.5 away):
		// the search stops after 50 candidates and never tries the far wall.
		CXR_BSP_Model Model;
		Model.m_BuildFlags = 0x10;
		std::vector<int> lGroup;
		for (int i = 0; i < 49; i++)
			lGroup.push_back(AddFloor(Model, 2.0 * i + 0.5, 0, 1.5));
		lGroup.push_back(Vertical(Model, 99.5));
		lGroup.push_back(Vertical(Model, 50));
		// The box reaches x 0.5 .. 99.5: centre 50.
		CBSP_PlaneChoice Choice;
		EXPECT_EQ(Model.ProcessGroup_ChoosePlane(*spVolume, lGroup.data(), 51, 0, &Choice), Model.m_lFaces[lGroup[50]].m_iPlane);
		EXPECT_EQ(Choice.m_nTried, 50);
		// With every candidate tried (level 0) the far wall is tried too.
		Model.m_BuildFlags = 0;
		EXPECT_EQ(Model.ProcessGroup_ChoosePlane(*spVolume, lGroup.data(), 51, 0, &Choice), Model.m_lFaces[lGroup[50]].m_iPlane);
		EXPECT_EQ(Choice.m_nTried, 51);
	}
}

TEST(XWBSPGroup, ProcessGroupMakesLeavesAndSplits)
{
	// Two tiles side by side in one plane: not convex, but nothing divides them; one leaf.
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		Model.m_lNodes.Add(CBSP_NodeZdk());
		const int lTiles[] = {AddFloor(Model, 0, 0, 10), AddFloor(Model, 10, 0, 10)};
		ASSERT_FALSE(Model.IsConvexGroup(lTiles, 2));
		const int iNode = Model.ProcessGroup(CreateSolid(V(-16, -16, -16), V(36, 36, 16)), lTiles, 2, 0, 0, 0, -1, 0);
		EXPECT_EQ(iNode, 1);
		EXPECT_TRUE(Model.m_lNodes[iNode].IsLeaf());
		EXPECT_EQ(LeafFaces(Model, iNode), std::vector<int>({0, 1}));
		EXPECT_EQ(Model.m_nPlacedFaces, 2);
	}
	// A floor under a tile lifted above it, facing down: split by one of the planes; nodes
	// in depth-first order, parents set.
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		Model.m_lNodes.Add(CBSP_NodeZdk());
		const int iFloor = AddFloor(Model, 0, 0, 10);
		const int iCeil = AddWoundFace(Model, {V(0, 0, 5), V(10, 0, 5), V(10, 10, 5), V(0, 10, 5)}); // faces -z
		const int iOut = AddFloor(Model, 0, 0, 10, 8); // above the ceiling, faces +z
		const int lGroup[] = {iFloor, iCeil, iOut};
		const int iRoot = Model.ProcessGroup(CreateSolid(V(-16, -16, -16), V(26, 26, 26)), lGroup, 3, 0, 0, 0, -1, 0);
		ASSERT_EQ(iRoot, 1);
		const CBSP_NodeZdk Root = Model.m_lNodes[1];
		ASSERT_TRUE(Root.IsNode());
		EXPECT_EQ(Root.m_iParent, 0);
		EXPECT_EQ(Root.m_iFront, 2);
		EXPECT_EQ(Model.m_lNodes[Root.m_iFront].m_iParent, 1);
		EXPECT_EQ(Model.m_lNodes[Root.m_iBack].m_iParent, 1);
		EXPECT_EQ(Model.m_nPlacedFaces, 3);
	}
}

TEST(XWBSPGroup, ProcessGroupFollowsTheStructureTree)
{
	// Structure tree: node 1 splits at x = 50 (front x > 50: a structure portal leaf at
	// node 2 with medium 0, portal leaf 1, navigation flag and a construction mark; back:
	// solid).
	CXR_BSP_Model Model;
	AddMediums(Model);
	Model.m_lPortalLeaves.SetLen(2);
	Model.m_lPortalLeaves[1].m_iMedium = 0;
	Model.m_lNodes.Add(CBSP_NodeZdk());
	CBSP_NodeZdk Root;
	Root.SetPlane(Model.AddPlane(P(1, 0, 0, -50)));
	Root.m_iFront = 2;
	Root.m_Flags = XW_BSPNODE_STRUCTURE;
	Model.m_lNodes.Add(Root);
	CBSP_NodeZdk Leaf;
	Leaf.m_iParent = 1;
	Leaf.m_iMedium = 1;
	Leaf.m_Flags = XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE | XW_BSPNODE_NAVIGATION | XW_BSPNODE_MARK10;
	Leaf.m_iPortalLeaf = 1;
	Model.m_lNodes.Add(Leaf);

	const int iAcross = AddFloor(Model, 40, 0, 20); // x 40..60: cut by the structure plane
	const int iBehind = AddFloor(Model, 0, 0, 10);  // x 0..10: solid side
	const int lGroup[] = {iAcross, iBehind};
	const int iRoot = Model.ProcessGroup(CreateSolid(V(-16, -16, -16), V(116, 116, 16)), lGroup, 2, 0, 0, 0, 1, 0);
	EXPECT_EQ(iRoot, 1);
	EXPECT_EQ(Model.m_lNodes[1].m_iFront, 2);
	EXPECT_EQ(Model.m_lNodes[1].m_iBack, 0);
	EXPECT_EQ(Model.m_lNodes.Len(), 3);
	// The leaf kept its portal-leaf, structure and navigation flags, portal leaf and medium.
	const CBSP_NodeZdk L = Model.m_lNodes[2];
	EXPECT_TRUE(L.IsLeaf());
	EXPECT_EQ(L.m_Flags, XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE | XW_BSPNODE_NAVIGATION);
	EXPECT_EQ(L.m_iPortalLeaf, 1);
	EXPECT_EQ(L.m_iMedium, 1);
	EXPECT_EQ(L.m_iParent, 1);
	// The front part of the crossing face is in the leaf under its own index; the back
	// parts fell into solid space and were emptied.
	EXPECT_EQ(LeafFaces(Model, 2), std::vector<int>({iAcross}));
	EXPECT_NEAR(Area(Model, iAcross), 200.0, 1e-9);
	EXPECT_EQ(Model.m_lFaces[iAcross].iOriginal, iAcross);
	ASSERT_GT(Model.m_lOutFaces.Len(), iAcross);
	EXPECT_EQ(Model.m_lOutFaces[iAcross].m_nVertices, 4);
	EXPECT_EQ(Model.m_lFaces[iBehind].m_nVertices, 0);
	EXPECT_EQ(Model.m_lFaces[2].m_nVertices, 0); // the back part of the crossing face
}

TEST(XWBSPGroup, ProcessGroupWarnsOfAVolumeItCannotCut)
{
	// The faces lie outside the volume: the chosen plane misses it, both sides get it.
	CXR_BSP_Model Model;
	AddMediums(Model);
	Model.m_lNodes.Add(CBSP_NodeZdk());
	// Two tiles facing up, one above the other, far above the volume: the upper one's plane
	// divides them.
	const int iLow = AddFloor(Model, 100, 0, 10, 100);
	const int iHigh = AddFloor(Model, 100, 0, 10, 105);
	const int lGroup[] = {iLow, iHigh};
	CLogCapture Log;
	const int iRoot = Model.ProcessGroup(CreateSolid(V(0, 0, 0), V(10, 10, 10)), lGroup, 2, 0, 0, 0, -1, 0);
	const std::string Expected = std::string("WARNING: Could not cut volume (") + CVec3Dfp32(0, 0, 0).GetFilteredString(0).Str() +
								 ", " + CVec3Dfp32(10, 10, 10).GetFilteredString(0).Str() + ") Try snapping everywhere.";
	EXPECT_TRUE(Log.Has(Expected)) << Expected;
	ASSERT_TRUE(Model.m_lNodes[iRoot].IsNode());
	EXPECT_NE(Model.m_lNodes[iRoot].m_iFront, 0);
	EXPECT_NE(Model.m_lNodes[iRoot].m_iBack, 0);
	EXPECT_EQ(Model.m_nPlacedFaces, 2);
}

TEST(XWBSPGroup, ProcessGroupPumpsMessagesAtMostEvery20Ms)
{
	// A headless back end that counts the pump's looks at the queue (each pump looks once
	// at an empty queue).
	class CCountingBackend : public CWin32_HeadlessBackend
	{
	public:
		int m_nPeeks = 0;
		bool PeekMsg(CWin32_Msg& _Msg, bool _bRemove) override
		{
			m_nPeeks++;
			return CWin32_HeadlessBackend::PeekMsg(_Msg, _bRemove);
		}
	};
	CCountingBackend Backend;
	CWin32_BackendScope Scope(&Backend);

	// Twelve tiles stacked in z, facing up: the group splits down to one leaf per tile,
	// some two dozen calls.
	CXR_BSP_Model Model;
	AddMediums(Model);
	Model.m_lNodes.Add(CBSP_NodeZdk());
	std::vector<int> lGroup;
	for (int i = 0; i < 12; i++)
		lGroup.push_back(AddFloor(Model, 0, 0, 10, 4.0 * i));
	const auto Start = std::chrono::steady_clock::now();
	Model.ProcessGroup(CreateSolid(V(-16, -16, -16), V(26, 26, 64)), lGroup.data(), 12, 0, 0, 0, -1, 0);
	const fp64 ElapsedMs = std::chrono::duration<fp64, std::milli>(std::chrono::steady_clock::now() - Start).count();
	EXPECT_EQ(Model.m_lNodes.Len(), 1 + 11 + 12);
	EXPECT_GE(Backend.m_nPeeks, 1);
	EXPECT_LE(Backend.m_nPeeks, 1 + int(ElapsedMs / 20.0)) << ElapsedMs;
}
