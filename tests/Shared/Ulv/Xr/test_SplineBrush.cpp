// Spline brushes: evaluation, topology edits, Update and texture mapping.
#include "SplineBrushTestSupport.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace NSplineTest;
using NTestSupport::RaisedOf;

namespace
{
// An _Eps of 0 asks for equal components. A NaN fails at every tolerance, because its difference
// never compares as small enough, so this also serves as a check for finite results.
void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Eps = 1e-5f)
{
	EXPECT_NEAR(_a.x, _b.x, _Eps);
	EXPECT_NEAR(_a.y, _b.y, _Eps);
	EXPECT_NEAR(_a.z, _b.z, _Eps);
}

// Coefficients of E(1 - u) for the edge E.
void ReverseEdge(CSplineBrush_Edge& _E)
{
	// Putting 1 - u into A0 + A1 u + A2 u^2 + A3 u^3 and collecting powers gives the four lines
	// below. For example, (0, 1, 0, 0) becomes (1, -1, 0, 0), which is 1 - u. The vertex indices
	// are swapped too, so that index 0 still names the point at u = 0.
	const CVec3Dfp32 A0 = _E.m_Coeff[0], A1 = _E.m_Coeff[1], A2 = _E.m_Coeff[2], A3 = _E.m_Coeff[3];
	_E.m_Coeff[0] = A0 + A1 + A2 + A3;
	_E.m_Coeff[1] = -(A1 + A2 * 2.0f + A3 * 3.0f);
	_E.m_Coeff[2] = A2 + A3 * 3.0f;
	_E.m_Coeff[3] = -A3;
	std::swap(_E.m_iVertices[0], _E.m_iVertices[1]);
}

// The language does not fix the order in which the three arguments are evaluated, so one seed can
// give different vectors with another compiler. Callers may rely on the range but not on
// particular values.
CVec3Dfp32 RandomVec(std::mt19937& _Rng, fp32 _Range)
{
	std::uniform_real_distribution<fp32> d(-_Range, _Range);
	return CVec3Dfp32(d(_Rng), d(_Rng), d(_Rng));
}
} // namespace

// ---------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------
TEST(SplineBrushEval, UnitSquareIsTheParameterPlane)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	for (fp32 s : {0.0f, 0.25f, 0.5f, 1.0f})
		for (fp32 t : {0.0f, 0.3f, 1.0f})
		{
			ExpectNear(spB->Face_EvalXYZ(0, s, t), V(s, t, 0));
			CVec3Dfp32 dS, dT;
			// The derivatives come out at twice the plain parameter derivative: (2, 0, 0) where
			// the point moves by (1, 0, 0). This is why the unnormalized normal below is (2, 0, 0)
			// x (0, 2, 0) = (0, 0, 4).
			spB->Face_EvalDerivatives(0, s, t, dS, dT);
			ExpectNear(dS, V(2, 0, 0));
			ExpectNear(dT, V(0, 2, 0));
			ExpectNear(spB->Face_EvalNormal(0, s, t), V(0, 0, 1));
		}
	const CVec2Dfp32 lST[2] = {CVec2Dfp32(0.5f, 0.5f), CVec2Dfp32(0.1f, 0.9f)};
	CVec3Dfp32 lN[2];
	spB->Face_EvalNormals(0, 2, lST, lN, false);
	ExpectNear(lN[0], V(0, 0, 4)); // dS x dT unnormalized
	spB->Face_EvalNormals(0, 2, lST, lN, true);
	ExpectNear(lN[1], V(0, 0, 1));
	// The size is in world units and does not carry the factor 2 of the derivatives.
	const CVec2Dfp32 Size = spB->Face_GetSize(0);
	EXPECT_NEAR(Size.x, 1.0f, 1e-5f);
	EXPECT_NEAR(Size.y, 1.0f, 1e-5f);
	CPlane3Dfp32 Plane;
	EXPECT_TRUE(spB->Face_IsPlanar(0, Plane));
	ExpectNear(Plane.n, V(0, 0, 1));
	EXPECT_TRUE(spB->Face_IsSStraight(0));
	EXPECT_TRUE(spB->Face_IsTStraight(0));
}

TEST(SplineBrushEval, ReversedEntryOfAReversedEdgeMovesNoPoint)
{
	// Uneven corners and a different bulge on each side leave no symmetry that could hide a
	// mixed-up side or direction.
	const CVec3Dfp32 lC[4] = {V(0, 0, 0), V(10, 0, 1), V(11, 9, 0), V(-1, 10, 2)};
	const CVec3Dfp32 lB[4] = {V(0, 2, 3), V(1, 0, -2), V(0, -1, 4), V(2, 1, 0)};
	TPtr<CSplineBrush> spA = MakeQuad(lC, lB);
	for (int k = 0; k < 4; k++)
	{
		TPtr<CSplineBrush> spB = MakeQuad(lC, lB);
		ReverseEdge(spB->m_lEdges[k]);
		// The two changes cancel: the coefficients now run backwards, and the flag makes the face
		// read them backwards again. One side is treated per round, so a failure points at side k.
		spB->m_liEdges[k] |= SPLINEBRUSH_EDGE_REVERSED;
		for (fp32 s : {0.0f, 0.2f, 0.7f, 1.0f})
			for (fp32 t : {0.0f, 0.45f, 1.0f})
			{
				ExpectNear(spB->Face_EvalXYZ(0, s, t), spA->Face_EvalXYZ(0, s, t), 2e-5f);
				ExpectNear(spB->Face_EvalNormal(0, s, t), spA->Face_EvalNormal(0, s, t), 2e-5f);
			}
		// The corner of a reversed side is the edge's second vertex.
		ExpectNear(spB->Face_GetCorner(0, k), lC[k]);
	}
}

TEST(SplineBrushEval, EdgeLengthOutlineAndRegionBound)
{
	TPtr<CSplineBrush> spB = MakeBentQuad(10, 4, 4);
	const CSplineBrush_Edge& E = spB->m_lEdges[0];
	// One sample or none gives no segment to measure, so the length is 0 even on a curved edge.
	EXPECT_EQ(E.GetLength(1), 0.0f);
	EXPECT_EQ(E.GetLength(0), 0.0f);
	EXPECT_NEAR(spB->m_lEdges[1].GetLength(20), 4.0f, 1e-5f);
	EXPECT_GT(E.GetLength(20), 10.0f); // the bulge makes it longer than its chord

	CVec3Dfp32 lOut[12];
	// The marker value shows which entries were written, and a write past the reported count would
	// change it.
	for (CVec3Dfp32& v : lOut)
		v = V(-7, -7, -7);
	// Room for 10 points is rounded down to 4 k with k = 2. Each side gives its start corner and
	// its middle and leaves its end to the next side, so index 2 is the corner (1, 0), index 5 the
	// middle of t = 1 and index 7 the middle of s = 0.
	EXPECT_EQ(spB->Face_GetOutline(0, 10, lOut), 8);
	ExpectNear(lOut[0], spB->Face_EvalXYZ(0, 0, 0));
	ExpectNear(lOut[1], spB->Face_EvalXYZ(0, 0.5f, 0));
	ExpectNear(lOut[2], spB->Face_EvalXYZ(0, 1, 0));
	ExpectNear(lOut[5], spB->Face_EvalXYZ(0, 0.5f, 1));
	ExpectNear(lOut[7], spB->Face_EvalXYZ(0, 0, 0.5f));
	ExpectNear(lOut[8], V(-7, -7, -7)); // nothing past 4 k
	// Room for 3 points is less than one per side, so nothing is written.
	EXPECT_EQ(spB->Face_GetOutline(0, 3, lOut + 9), 0);
	ExpectNear(lOut[9], V(-7, -7, -7));

	CVec3Dfp32 Min, Max;
	spB->Face_GetRegionBound(0, 0, 0, 0, 0, 1, 1, Min, Max);
	// The empty box is inverted, with the largest float as minimum and its negative as maximum, so
	// the first point added would set both.
	EXPECT_EQ(Min.x, 3.4028235e38f); // nothing sampled: the empty box
	EXPECT_EQ(Max.x, -3.4028235e38f);
	// The last two arguments are steps and not an end point. Three samples of s from 0 by 0.5 give
	// 0, 0.5 and 1, and two of t by 1 give 0 and 1, which is how the bound reaches x = 10.
	spB->Face_GetRegionBound(0, 3, 2, 0, 0, 0.5f, 1, Min, Max);
	ExpectNear(Min, V(0, 0, 0));
	ExpectNear(Max, V(10, 4, 0.5f)); // a side is half way between its edge and its chord
}

TEST(SplineBrushEval, HermiteStraightCasesAndRoundTrip)
{
	const CVec3Dfp32 P0(1, 2, 3), P1(11, 2, 3), D = P1 - P0;
	struct CCase
	{
		CVec3Dfp32 H0, H1;
		bool bStraight;
	} lCases[] = {
		{D, D, true},                         // both handles are the chord
		{V(0, 0, 0), D, true},                // a zero handle and one along the chord
		{D * -1.0f, D * 0.5f, true},          // along the chord either way
		{V(0, 10, 0), D, false},              // a handle at right angles
		{D + V(0, 0, 3), D - V(0, 0, 3), false},
	};
	for (const CCase& c : lCases)
	{
		CSplineBrush_Edge E;
		E.SetHermite(P0, P1, c.H0, c.H1);
		// In the last case each handle leaves the chord by 3 units in 10, about 0.29 radian, which
		// is too much for a straight edge. A new edge per case keeps a flag from carrying over.
		EXPECT_EQ((E.m_Flags & SPLINEBRUSH_EDGEFLAG_STRAIGHT) != 0, c.bStraight) << c.H0.y << " " << c.H1.z;
		CVec3Dfp32 p;
		E.Eval(0, p);
		ExpectNear(p, P0);
		E.Eval(1, p);
		// The end point is the sum of all four coefficients and gathers their rounding, so it gets
		// a wider tolerance than the start, which is the first coefficient alone.
		ExpectNear(p, P1, 1e-4f);
	}

	// Random curved edges whose handles leave the chord by more than 0.1 radian.
	auto Angle = [](const CVec3Dfp32& _a, const CVec3Dfp32& _b)
	{ return std::acos(std::clamp(fp64(_a.Dot(_b)) / (fp64(_a.Length()) * _b.Length()), -1.0, 1.0)); };
	std::mt19937 Rng(65);
	// The counter moves only for edges that are kept, so 200 edges are really compared however
	// many draws are skipped.
	for (int i = 0; i < 200;)
	{
		CSplineBrush_Edge E;
		const CVec3Dfp32 A0 = RandomVec(Rng, 100), A1 = RandomVec(Rng, 100), A2 = RandomVec(Rng, 50), A3 = RandomVec(Rng, 50);
		E.SetCoefficients(A0, A1, A2, A3);
		CVec3Dfp32 Q0, Q1, H0, H1;
		E.GetHermite(Q0, Q1, H0, H1);
		const CVec3Dfp32 D = Q1 - Q0;
		// Rounding can push a cosine slightly past 1. The clamp in Angle catches that before acos
		// would return NaN.
		const fp64 a0 = Angle(H0, D), a1 = Angle(H1, D);
		// Taking the smaller of a and pi - a treats a handle against the chord like one along it.
		// An edge is skipped only when both handles are that close, since SetHermite may then take
		// it as straight and the coefficients need not come back.
		if (std::min(a0, MMATH_PI - a0) < 0.1 && std::min(a1, MMATH_PI - a1) < 0.1)
			continue;
		i++;
		CSplineBrush_Edge F;
		F.SetHermite(Q0, Q1, H0, H1);
		for (int k = 0; k < 4; k++)
			ExpectNear(F.m_Coeff[k], E.m_Coeff[k], 2e-3f);
	}
}

TEST(SplineBrushEval, SetCoefficientsSetsButNeverClearsStraight)
{
	CSplineBrush_Edge E;
	EXPECT_EQ(E.m_iFaces[0], -1);
	EXPECT_EQ(E.m_iFaces[1], -1);
	// Second and third coefficients this small beside a first of length 1 count as straight.
	E.SetCoefficients(V(0, 0, 0), V(1, 0, 0), V(0.01f, 0.01f, 0.01f), V(0, 0, 0.02f));
	EXPECT_TRUE(E.m_Flags & SPLINEBRUSH_EDGEFLAG_STRAIGHT);
	E.SetCoefficients(V(0, 0, 0), V(1, 0, 0), V(0, 5, 0), V(0, 0, 0));
	// A2 is now 5 units long, yet the flag from the earlier call remains. An edge that is to be
	// reused for a curve needs Create, which starts the flags from 0.
	EXPECT_TRUE(E.m_Flags & SPLINEBRUSH_EDGEFLAG_STRAIGHT);
	E.Create(V(0, 0, 0), V(1, 0, 0), V(0, 5, 0), V(0, 0, 0), 7);
	EXPECT_EQ(E.m_Flags, 0);
	// The length is stored as given and not measured from the curve.
	EXPECT_EQ(E.m_Length, 7.0f);

	CVec3Dfp32 v(1, 1, 1);
	// Twice (0.5, 1.25, 0) is (1, 2.5, 0), which is added to the (1, 1, 1) already in v. These
	// calls accumulate, so the caller has to start from a defined value.
	E.AddWeighted(v, 0.5f, 2.0f); // E(0.5) = (0.5, 1.25, 0)
	ExpectNear(v, V(2, 3.5f, 1));
	// E(0) is the origin here, so the sum must not change.
	E.AddPoint(v, 0);
	ExpectNear(v, V(2, 3.5f, 1));
	E.AddWeightedDerivative(v, 0.5f, 1.0f); // E'(0.5) = (1, 5, 0)
	ExpectNear(v, V(3, 8.5f, 1));
}

TEST(SplineBrushEval, DegenerateFacesGiveZeroNormals)
{
	// All four corners at one point: a face of zero area.
	const CVec3Dfp32 lC[4] = {V(5, 5, 5), V(5, 5, 5), V(5, 5, 5), V(5, 5, 5)};
	TPtr<CSplineBrush> spB = MakeQuad(lC);
	// The cross product has no length, so dividing by it would give NaN. The tolerance of 0
	// demands an exact zero vector.
	ExpectNear(spB->Face_EvalNormal(0, 0.5f, 0.5f), V(0, 0, 0), 0);
	spB->Update();
	ExpectBrushInvariants(*spB);

	// An edge whose coefficients are not numbers.
	TPtr<CSplineBrush> spN = MakeUnitSquare();
	const fp32 NaN = std::nanf("");
	spN->m_lEdges[0].SetCoefficients(V(NaN, 0, 0), V(NaN, NaN, NaN), V(NaN, 1, 0), V(0, 0, NaN));
	ExpectNear(spN->Face_EvalNormal(0, 0.5f, 0.5f), V(0, 0, 0), 0);
	CVec3Dfp32 lN[1];
	const CVec2Dfp32 lST[1] = {CVec2Dfp32(0.5f, 0.5f)};
	spN->Face_EvalNormals(0, 1, lST, lN, false);
	ExpectNear(lN[0], V(0, 0, 0), 0);
	spN->Update();
	// All edges are checked and not just the damaged one. A comparison with NaN is false, so each
	// range check also rejects a factor that is not a number.
	for (int e = 0; e < spN->m_lEdges.Len(); e++)
	{
		const CSplineBrush_Edge& E = spN->m_lEdges[e];
		EXPECT_GE(E.GetTessFar(), 1.0f);
		EXPECT_LE(E.GetTessFar(), 8.0f);
		EXPECT_GE(E.GetTessNear(), 1.0f);
		EXPECT_LE(E.GetTessNear(), 16.0f);
		const fp32 Eye = spN->GetEdgeTessForEye(e, V(0, 0, 10));
		EXPECT_TRUE(Eye >= 1.0f && Eye <= 16.0f) << Eye;
	}
	CVec3Dfp32 lV[64];
	CVec2Dfp32 lTV[64];
	int nS = 0, nT = 0;
	spN->Tesselate(0, 64, lV, lTV, 64, nS, nT);
	// The output arrays hold 64 entries, so the grid must stay within that number even when the
	// edges give no usable curvature.
	EXPECT_LE(nS * nT, 64);
}

// ---------------------------------------------------------------------------------
// Topology and Update
// ---------------------------------------------------------------------------------
TEST(SplineBrushTopology, AddFaceOverwritesTheSecondSlot)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->AddFace(0, 1, 2, 3);
	spB->AddFace(0, 1, 2, 3);
	EXPECT_EQ(spB->m_lFaces.Len(), 3);
	EXPECT_EQ(spB->m_lEdges[2].m_iFaces[0], 0);
	// An edge has room for two faces. Face 0 took the first slot and face 1 the second, and face 2
	// then replaced face 1 there. Face 1 keeps its own four entries in m_liEdges, so the slots are
	// not a full list of users.
	EXPECT_EQ(spB->m_lEdges[2].m_iFaces[1], 2);
	EXPECT_EQ(spB->m_lFaces[2].m_iEdges, 8u);
	EXPECT_EQ(spB->m_lFaces[2].m_nEdges, 4);
	EXPECT_EQ(spB->m_liEdges.Len(), 12);
	EXPECT_EQ(spB->m_lSurfaceNames.Len(), 0);
}

TEST(SplineBrushTopology, DeleteFaceThenCleanUpRenumbers)
{
	// Two faces sharing edge 1; deleting face 0 leaves edges 0, 2, 3 and vertices 0, 5
	// unused.
	TPtr<CSplineBrush> spB = MakeStrip(10, 10, 2);
	// Position 6 is the third side of face 1, whose entries start at 4, and it also happens to
	// name edge 6. Positions in m_liEdges and edge numbers are separate things.
	spB->m_liEdges[6] |= SPLINEBRUSH_EDGE_TESSFLIP; // a flag bit of face 1 that must stay
	spB->DeleteFace(0);
	ASSERT_EQ(spB->m_lFaces.Len(), 1);
	EXPECT_EQ(spB->m_lFaces[0].m_iEdges, 0u);
	// Only the four entries of face 0 were taken out. The edge numbers stay as they were until
	// CleanUp, while the start of the remaining face has moved from 4 to 0.
	const uint32 lAfterDelete[4] = {4, 5, 6 | SPLINEBRUSH_EDGE_TESSFLIP, 1 | SPLINEBRUSH_EDGE_REVERSED};
	ASSERT_EQ(spB->m_liEdges.Len(), 4);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(spB->m_liEdges[i], lAfterDelete[i]);
	// The old face 1 is now face 0, so the references to it drop by one. On the shared edge 1 it
	// stays in the second slot: the first is cleared and not filled up.
	const int16 lSlots[7][2] = {{-1, -1}, {-1, 0}, {-1, -1}, {-1, -1}, {0, -1}, {0, -1}, {0, -1}};
	for (int e = 0; e < 7; e++)
	{
		EXPECT_EQ(spB->m_lEdges[e].m_iFaces[0], lSlots[e][0]) << e;
		EXPECT_EQ(spB->m_lEdges[e].m_iFaces[1], lSlots[e][1]) << e;
	}

	spB->CleanUp();
	// Edges 1, 4, 5, 6 remain as 0, 1, 2, 3; vertices 1, 2, 3, 4 as 0, 1, 2, 3.
	const uint32 lEntries[4] = {1, 2, 3 | SPLINEBRUSH_EDGE_TESSFLIP, 0 | SPLINEBRUSH_EDGE_REVERSED};
	ASSERT_EQ(spB->m_liEdges.Len(), 4);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(spB->m_liEdges[i], lEntries[i]) << i;
	// With vertex 0 gone, each remaining index drops by one, so the shared edge from 1 to 4
	// becomes 0 to 3. Its direction is unchanged, which is why its entry must keep the reversed
	// bit.
	const uint16 lVerts[4][2] = {{0, 3}, {0, 1}, {1, 2}, {2, 3}};
	ASSERT_EQ(spB->m_lEdges.Len(), 4);
	for (int e = 0; e < 4; e++)
	{
		EXPECT_EQ(spB->m_lEdges[e].m_iVertices[0], lVerts[e][0]) << e;
		EXPECT_EQ(spB->m_lEdges[e].m_iVertices[1], lVerts[e][1]) << e;
	}
	// The vertices keep their order and are moved without recomputing, so the comparison is exact.
	const CVec3Dfp32 lPos[4] = {V(10, 0, 0), V(20, 0, 0), V(20, 10, 0), V(10, 10, 0)};
	ASSERT_EQ(spB->m_lVertices.Len(), 4);
	for (int v = 0; v < 4; v++)
		ExpectNear(spB->m_lVertices[v], lPos[v], 0);
	spB->Update();
	ExpectBrushInvariants(*spB);
}

TEST(SplineBrushTopology, CleanUpRefusesAnUnusedEdgeStillNamed)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	spB->AddEdge(0, 2, V(0, 0, 0)); // edge 4, used by no face
	spB->m_liEdges.Add(4);          // an entry outside every face naming it bare
	// Removing edge 4 would leave the extra entry naming an edge that is gone, so CleanUp raises
	// instead.
	EXPECT_EQ(RaisedOf([&] { spB->CleanUp(); }), std::make_pair(std::string("Internal error."), std::string("class CSplineBrush::CleanUp")));
	// With a flag bit the entry is not the bare edge number: it is renumbered instead.
	TPtr<CSplineBrush> spC = MakeUnitSquare();
	spC->AddEdge(0, 2, V(0, 0, 0));
	spC->AddEdge(1, 3, V(0, 0, 0));
	spC->m_liEdges.Add(5 | SPLINEBRUSH_EDGE_REVERSED);
	spC->CleanUp();
	EXPECT_EQ(spC->m_lEdges.Len(), 4);
	EXPECT_EQ(spC->m_liEdges[4], 4u | SPLINEBRUSH_EDGE_REVERSED);
}

TEST(SplineBrushTopology, EdgeStatisticsOfAPointAndABend)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	// A point: two coinciding vertices, no derivative.
	spB->m_lVertices.Add(V(3, 3, 3));
	spB->m_lVertices.Add(V(3, 3, 3));
	// The square uses vertices 0 to 3, so the two points just added are 4 and 5.
	const int iPoint = spB->AddEdge(4, 5, V(0, 0, 0));
	spB->UpdateEdgeStats();
	EXPECT_EQ(spB->m_lEdges[iPoint].m_Length, 0.0f);
	// An edge without length has no direction to measure, and its bend must still be a finite
	// number.
	EXPECT_NEAR(spB->m_lEdges[iPoint].m_Bend, 9000.0f, 0.01f);
	EXPECT_NEAR(spB->m_lEdges[0].m_Bend, 0.0f, 1.0f);
	EXPECT_EQ(spB->m_lEdges[0].m_Length, 1.0f);
	// A quarter bulge bends the edge on every sample.
	TPtr<CSplineBrush> spC = MakeBentQuad(100, 10, 40);
	spC->UpdateEdgeStats();
	EXPECT_GT(spC->m_lEdges[0].m_Bend, 20.0f);
	EXPECT_NEAR(spC->m_lEdges[1].m_Bend, 0.0f, 1.0f);
	// Keeping the statistics keeps stored values.
	spC->m_lEdges[0].m_Bend = 1234.0f;
	// The odd value 1234 stands for a stored statistic. It survives Update(true) and is recomputed
	// by Update(false), so a caller that changed the shape needs the second form.
	spC->Update(true);
	EXPECT_EQ(spC->m_lEdges[0].m_Bend, 1234.0f);
	spC->Update(false);
	EXPECT_NE(spC->m_lEdges[0].m_Bend, 1234.0f);
}

TEST(SplineBrushTopology, EmptyBrushUpdates)
{
	TPtr<CSplineBrush> spB(new CSplineBrush);
	EXPECT_EQ(spB->m_Flags, 0);
	EXPECT_EQ(spB->m_RenderStamp, -1);
	spB->Update();
	// With no edge to lower it, the distance stays at 32, and the vertex bound stays the inverted
	// empty box.
	EXPECT_EQ(spB->m_MinTessDistance, 32.0f);
	EXPECT_EQ(spB->m_lFacePlanes.Len(), 0);
	EXPECT_EQ(spB->m_lBoundNodes.Len(), 0);
	EXPECT_EQ(spB->m_lEdgeTess.Len(), 0);
	EXPECT_EQ(spB->m_VertexBound.m_Min.x, 3.4028235e38f);
	EXPECT_EQ(spB->m_VertexBound.m_Max.z, -3.4028235e38f);
}

TEST(SplineBrushTopology, MappingModesAndFlagsKey)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	struct CCase
	{
		int Mode, Type;
	} lCases[] = {{1, 2}, {2, 1}, {0, 0}};
	// Modes and types are numbered differently: 1 and 2 change places and 0 stays. A number from
	// one set must not be passed where the other is expected.
	for (const CCase& c : lCases)
	{
		EXPECT_TRUE(spB->Face_SetMappingMode(0, c.Mode));
		EXPECT_EQ(spB->Face_GetMappingType(0), c.Type);
		EXPECT_EQ(spB->Face_GetMappingMode(0), c.Mode);
	}
	const uint16 Flags = spB->m_lFaces[0].m_Flags;
	// A refused mode leaves the flags untouched, so the face keeps its earlier mapping.
	EXPECT_FALSE(spB->Face_SetMappingMode(0, 3));
	EXPECT_FALSE(spB->Face_SetMappingMode(0, -1));
	EXPECT_EQ(spB->m_lFaces[0].m_Flags, Flags);
	spB->m_lFaces[0].SetMappingTypeBits(3);
	// Type 3 can be set through the bits but belongs to no mode, so the lookup answers -1.
	EXPECT_EQ(spB->Face_GetMappingMode(0), -1);

	spB->MarkAllFaces();
	EXPECT_TRUE(spB->m_lFaces[0].m_Flags & SPLINEBRUSH_FACE_VISIBLE);

	EXPECT_TRUE(spB->OnEvalKey("SPLINE_FLAGS", "0x10"));
	EXPECT_EQ(spB->m_Flags, 16);
	// The number follows the C prefixes: 0x10 is 16, and the leading zero makes 012 octal, 8 + 2 =
	// 10. A file that pads decimal numbers with zeros would be read differently.
	EXPECT_TRUE(spB->OnEvalKey("SPLINE_FLAGS", "012"));
	EXPECT_EQ(spB->m_Flags, 10);
	// Keys are compared with case, and an unknown key leaves the value alone.
	EXPECT_FALSE(spB->OnEvalKey("spline_flags", "7"));
	EXPECT_EQ(spB->m_Flags, 10);
}

TEST(SplineBrushTopology, SnapAndAxisAlignedRotation)
{
	CVec3Dfp32 v(16.005f, 7.3f, -31.9999f);
	// A component snaps only if a multiple of 1/16 lies within 0.01. 16.005 is 0.005 away from 16
	// and snaps. The nearest multiple to 7.3 is 7.3125, which is 0.0125 away, so 7.3 stays.
	CSplineBrush::SnapToGrid(v, 1.0f / 16.0f, 0.01f);
	EXPECT_EQ(v.x, 16.0f);
	EXPECT_EQ(v.y, 7.3f);
	EXPECT_EQ(v.z, -32.0f);

	CMat4Dfp32 M;
	M.Unit();
	EXPECT_TRUE(CSplineBrush::IsAxisAlignedRotation(M));
	M.SetRow(0, V(0, 2, 0)); // scaled rows are normalized first
	M.SetRow(1, V(-1, 0, 0));
	EXPECT_TRUE(CSplineBrush::IsAxisAlignedRotation(M));
	V(0, 0, 1).CreateAxisRotateMatrix(0.125f, M);
	EXPECT_FALSE(CSplineBrush::IsAxisAlignedRotation(M));
	M.Unit();
	M.SetRow(1, V(0.1f, 1, 0)); // not orthogonal
	EXPECT_FALSE(CSplineBrush::IsAxisAlignedRotation(M));
}

TEST(SplineBrushTopology, CompactVertexIsDeImplemented)
{
	CSB_CompactVertex Vtx;
	// Both calls expect the same pair, so Write too reports Read as its place. The null argument
	// is enough because both raise.
	const std::pair<std::string, std::string> Expected("De-implemented.", "::CSB_CompactVertex::Read");
	EXPECT_EQ(RaisedOf([&] { Vtx.Read(nullptr); }), Expected);
	EXPECT_EQ(RaisedOf([&] { Vtx.Write(nullptr); }), Expected);
}

// ---------------------------------------------------------------------------------
// Texture mapping
// ---------------------------------------------------------------------------------
TEST(SplineBrushMapping, CoordinatesByType)
{
	TPtr<CSplineBrush> spB = MakeUnitSquare();
	CSplineBrush_Face& Face = spB->m_lFaces[0];
	const fp32 lIdentity[8] = {1, 0, 0, 1, 0, 0, 0, 0};
	std::copy(lIdentity, lIdentity + 8, Face.m_Mapping);
	Face.m_LMMapping[0] = 2;
	Face.m_LMMapping[1] = 3;
	Face.m_LMMapping[2] = 0.5f;
	Face.m_LMMapping[3] = 0.25f;
	const CVec2Dfp32 lST[5] = {CVec2Dfp32(0, 0), CVec2Dfp32(0.3f, 0.7f), CVec2Dfp32(1, 0), CVec2Dfp32(0.5f, 1),
		CVec2Dfp32(0.9f, 0.1f)};
	CVec3Dfp32 lPos[5];
	// All positions are equal while the parameters differ, so a parameter mapping that read the
	// position by mistake would show up.
	for (int i = 0; i < 5; i++)
		lPos[i] = V(32, 32, 0);
	CVec2Dfp32 lTV[5], lLM[5];
	Face.CalcTVerticesLM(5, lPos, lST, lTV, lLM);
	for (int i = 0; i < 5; i++)
	{
		EXPECT_NEAR(lTV[i].x, lST[i].x, 1e-6f);
		EXPECT_NEAR(lTV[i].y, lST[i].y, 1e-6f);
		// The second coordinates have a scale in the first two floats and an offset in the last
		// two. (0.3, 0.7) gives (0.6 + 0.5, 2.1 + 0.25) = (1.1, 2.35).
		EXPECT_NEAR(lLM[i].x, lST[i].x * 2 + 0.5f, 1e-6f);
		EXPECT_NEAR(lLM[i].y, lST[i].y * 3 + 0.25f, 1e-6f);
	}

	// Planar: U = (1/64, 0, 0), V = (0, 1/64, 0), offset (0.5, 0).
	Face.SetMappingTypeBits(SPLINEBRUSH_MAPPING_PLANAR);
	// The eight floats alternate between the two axes: U takes indices 0, 2 and 4, V takes 1, 3
	// and 5, and the offset is in 6 and 7. For the point (32, 32, 0) this gives 32/64 + 0.5 = 1
	// and 32/64 = 0.5.
	const fp32 lPlanar[8] = {1.0f / 64, 0, 0, 1.0f / 64, 0, 0, 0.5f, 0};
	std::copy(lPlanar, lPlanar + 8, Face.m_Mapping);
	const CVec2Dfp32 tv = Face.CalcTVertex(0.1f, 0.2f, V(32, 32, 0));
	EXPECT_NEAR(tv.x, 1.0f, 1e-6f);
	EXPECT_NEAR(tv.y, 0.5f, 1e-6f);
	// A planar mapping reads only positions, so the parameter array may be null here.
	Face.CalcTVertices(5, lPos, nullptr, lTV);
	EXPECT_NEAR(lTV[4].x, 1.0f, 1e-6f);
	EXPECT_NEAR(Face.CalcTVertex(V(32, 32, 0)).y, 0.5f, 1e-6f);
	// Without a position there is nothing to project, and the result is 0 without even the offset
	// of 0.5.
	EXPECT_EQ(Face.CalcTVertex(0.5f, 0.5f).x, 0.0f);

	// Type 3: everything zero, second coordinates too.
	Face.SetMappingTypeBits(SPLINEBRUSH_MAPPING_NONE);
	Face.CalcTVerticesLM(5, lPos, lST, lTV, lLM);
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(lTV[i].x, 0.0f);
		EXPECT_EQ(lTV[i].y, 0.0f);
		EXPECT_EQ(lLM[i].x, 0.0f);
		EXPECT_EQ(lLM[i].y, 0.0f);
	}
	EXPECT_EQ(Face.CalcLMVertex(0.5f, 0.5f).x, 0.0f);
	Face.CalcTVertices(5, lPos, lST, lTV);
	EXPECT_EQ(lTV[2].x, 0.0f);
}

TEST(SplineBrushMapping, ScaleMappingScalesAllEight)
{
	CSplineBrush_Face Face;
	for (int i = 0; i < 8; i++)
		Face.m_Mapping[i] = fp32(i + 1);
	Face.ScaleMapping(0.5f, 0.25f);
	// Even indices belong to the first coordinate and are halved, odd ones to the second and are
	// quartered: 3 becomes 1.5 and 4 becomes 1. The offsets in 6 and 7 are scaled with the rest.
	const fp32 lExpected[8] = {0.5f, 0.5f, 1.5f, 1.0f, 2.5f, 1.5f, 3.5f, 2.0f};
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(Face.m_Mapping[i], lExpected[i]) << i;
}

TEST(SplineBrushMapping, ParameterMappingsSurviveTheEditorParameters)
{
	TPtr<CSplineBrush> spB = MakeBentQuad(96, 40, 16);
	std::mt19937 Rng(66);
	// The scale stays away from 0, since the parameters have to be recovered from the mapping
	// afterwards.
	std::uniform_real_distribution<fp32> Unit(0.0f, 1.0f), Scale(0.1f, 8.0f), Off(-4.0f, 4.0f);
	for (int Type : {SPLINEBRUSH_MAPPING_PARAMETER, SPLINEBRUSH_MAPPING_SIZESCALED})
	{
		spB->m_lFaces[0].SetMappingTypeBits(Type);
		for (int i = 0; i < 100; i++)
		{
			const CVec2Dfp32 Offset(Off(Rng), Off(Rng)), Sc(Scale(Rng), Scale(Rng));
			const fp32 Rot = Unit(Rng);
			spB->Face_SetDefaultMapping(0, Offset, Sc, Rot);
			fp32 lBefore[8];
			std::copy(spB->m_lFaces[0].m_Mapping, spB->m_lFaces[0].m_Mapping + 8, lBefore);
			CVec2Dfp32 O2(0, 0), S2(0, 0);
			fp32 R2 = -1;
			CVec3Dfp32 U, W;
			spB->Face_GetMapping(0, O2, S2, R2, &U, &W);
			EXPECT_NEAR(U.Length(), 1.0f, 1e-4f);
			// The mapping is rebuilt from the recovered values and the floats are compared, not
			// the parameters, because different parameters such as rotations a full turn apart can
			// describe one mapping.
			spB->Face_SetDefaultMapping(0, O2, S2, R2);
			// The tolerance grows with the value: a float of 0 may be off by 0.002 and one of 100
			// by about 0.2.
			for (int k = 0; k < 8; k++)
				EXPECT_NEAR(spB->m_lFaces[0].m_Mapping[k], lBefore[k], 2e-3f * (1.0f + std::fabs(lBefore[k])))
					<< "type " << Type << " case " << i << " float " << k;
		}
	}
}

TEST(SplineBrushMapping, SetMappingTypeKeepsTheEditorParameters)
{
	TPtr<CSplineBrush> spB = MakeBentQuad(64, 32, 8);
	const CVec2Dfp32 Offset(0.25f, -0.5f), Scale(2.0f, 0.5f);
	const fp32 Rot = 0.125f;
	spB->Face_SetDefaultMapping(0, Offset, Scale, Rot);
	const int lTypes[] = {SPLINEBRUSH_MAPPING_SIZESCALED, SPLINEBRUSH_MAPPING_PARAMETER, SPLINEBRUSH_MAPPING_PLANAR,
		SPLINEBRUSH_MAPPING_PARAMETER};
	// Each round starts from the mapping the previous one wrote, so an error in any conversion
	// carries on to the next. The list enters the planar type and leaves it again, which covers
	// both directions.
	for (int Type : lTypes)
	{
		EXPECT_TRUE(spB->Face_SetMappingType(0, Type));
		EXPECT_EQ(spB->Face_GetMappingType(0), Type);
		CVec2Dfp32 O(0, 0), S(0, 0);
		fp32 R = 0;
		spB->Face_GetMapping(0, O, S, R);
		EXPECT_NEAR(O.x, Offset.x, 1e-4f) << Type;
		EXPECT_NEAR(O.y, Offset.y, 1e-4f) << Type;
		EXPECT_NEAR(S.x, Scale.x, 1e-3f) << Type;
		EXPECT_NEAR(S.y, Scale.y, 1e-3f) << Type;
		EXPECT_NEAR(R, Rot, 1e-4f) << Type;
	}
	// Type 3 writes no editor parameters and keeps its mapping.
	spB->m_lFaces[0].SetMappingTypeBits(SPLINEBRUSH_MAPPING_NONE);
	fp32 R = 7;
	CVec2Dfp32 O(7, 7), S(7, 7);
	// The sevens are markers that must still be there afterwards, so a caller has to set its
	// outputs before the call.
	spB->Face_GetMapping(0, O, S, R);
	EXPECT_EQ(R, 7.0f);
	EXPECT_EQ(O.x, 7.0f);
}

TEST(SplineBrushMapping, DefaultPlanarAxesByFaceDirection)
{
	struct CCase
	{
		CVec3Dfp32 C[4];
		CVec3Dfp32 U, V;
	} lCases[] = {
		// A floor, a wall facing x and a wall facing y.
		{{V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)}, V(1, 0, 0), V(0, -1, 0)},
		{{V(0, 0, 0), V(0, 1, 0), V(0, 1, 1), V(0, 0, 1)}, V(0, 1, 0), V(0, 0, -1)},
		{{V(0, 0, 0), V(1, 0, 0), V(1, 0, 1), V(0, 0, 1)}, V(1, 0, 0), V(0, 0, -1)},
	};
	for (const CCase& c : lCases)
	{
		TPtr<CSplineBrush> spB = MakeQuad(c.C);
		CVec3Dfp32 U, W;
		// The second axis points against the world axis: -y on the floor and -z on both walls.
		spB->Face_GetDefaultPlanarAxes(0, 0.0f, U, W);
		ExpectNear(U, c.U);
		ExpectNear(W, c.V);
	}
	// A quarter turn of the floor's axes in their (x, y) pair.
	const CVec3Dfp32 lFloor[4] = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
	TPtr<CSplineBrush> spB = MakeQuad(lFloor);
	// The second axis is called W because a local named V would hide the V() helper used in the
	// checks below.
	CVec3Dfp32 U, W;
	spB->Face_GetDefaultPlanarAxes(0, 0.25f, U, W);
	// The turn takes (x, y) to (-y, x): U goes from (1, 0) to (0, 1) and the second axis from (0,
	// -1) to (1, 0).
	ExpectNear(U, V(0, 1, 0));
	ExpectNear(W, V(1, 0, 0));
}

TEST(SplineBrushMapping, RescaleSizeMappingsKeepsTheWorldScale)
{
	TPtr<CSplineBrush> spB = MakeBentQuad(64, 32, 0);
	spB->m_lFaces[0].SetMappingTypeBits(SPLINEBRUSH_MAPPING_SIZESCALED);
	spB->Face_SetDefaultMapping(0, CVec2Dfp32(0, 0), CVec2Dfp32(16, 16), 0);
	EXPECT_NEAR(spB->m_lFaces[0].m_Mapping[0], 4.0f, 1e-4f); // 64 / 16 repetitions
	CVec2Dfp32 lSizes[1];
	// With false the call only records the size of each face, one entry per face. It has to run
	// before the shape changes, because the later call with true needs the old sizes.
	spB->RescaleSizeMappings(lSizes, false);
	EXPECT_NEAR(lSizes[0].x, 64.0f, 1e-3f);
	// The face doubles along s.
	spB->m_lVertices[1].x = 128;
	spB->m_lVertices[2].x = 128;
	// Edges hold their own coefficients, so moving vertices does not change the face until the
	// edges are set again. Edges 0, 1 and 2 touch a moved vertex, and edge 3 does not.
	spB->m_lEdges[0].SetQuadratic(spB->m_lVertices[0], spB->m_lVertices[1], V(0, 0, 0));
	spB->m_lEdges[2].SetQuadratic(spB->m_lVertices[2], spB->m_lVertices[3], V(0, 0, 0));
	spB->m_lEdges[1].SetQuadratic(spB->m_lVertices[1], spB->m_lVertices[2], V(0, 0, 0));
	spB->RescaleSizeMappings(lSizes, true);
	// The size along s went from 64 to 128, so 4 repetitions become 4 * 128 / 64 = 8. Along t
	// nothing changed, and 32 / 16 = 2 stays.
	EXPECT_NEAR(spB->m_lFaces[0].m_Mapping[0], 8.0f, 1e-3f);
	EXPECT_NEAR(spB->m_lFaces[0].m_Mapping[3], 2.0f, 1e-3f);
}
