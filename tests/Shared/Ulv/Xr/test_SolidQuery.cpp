// Brush solid queries: point and polygon classification, overlap and containment,
// lookups, volume, line and ray tests, the face check and the wire display.
#include "SolidTestSupport.h"
#include "TestRenderContext.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace NSolidTest;

namespace
{
CVec3Dfp64 V(fp64 _x, fp64 _y, fp64 _z)
{
	return CVec3Dfp64(_x, _y, _z);
}

// A cube of side 1 centred at _c with its axes turned by _R (rows are the axes).
TPtr<CSolid> TurnedCube(const CMat4Dfp64& _R, const CVec3Dfp64& _c)
{
	std::vector<CPlane3Dfp64> l;
	for (int k = 0; k < 3; k++)
		for (fp64 s : {1.0, -1.0})
		{
			const CVec3Dfp64 n = _R.GetRow(k) * s;
			l.push_back(CPlane3Dfp64(n, -n.Dot(_c) - 0.5));
		}
	return SolidOf(l);
}

// Projection interval of a solid's vertices on an axis.
void Project(const CSolid& _S, const CVec3Dfp64& _n, fp64& _Min, fp64& _Max)
{
	_Min = 1e30;
	_Max = -1e30;
	for (int i = 0; i < _S.m_lVerticesD.Len(); i++)
	{
		const fp64 p = _S.m_lVerticesD[i].Dot(_n);
		_Min = std::min(_Min, p);
		_Max = std::max(_Max, p);
	}
}
} // namespace

TEST(SolidQuery, UnitCubePointsAndSolids)
{
	TPtr<CSolid> spCube = BoxSolid(V(0, 0, 0), V(1, 1, 1));
	const CSolid& Cube = *spCube;
	EXPECT_EQ(Cube.ClassifyPoint(V(0.5, 0.5, 0.5), 0.001), 2);
	EXPECT_EQ(Cube.ClassifyPoint(V(1, 0.5, 0.5), 0.001), 4);
	EXPECT_EQ(Cube.ClassifyPoint(V(1.01, 0.5, 0.5), 0.001), 1);
	const CVec3Dfp64 lPoints[3] = {V(0.5, 0.5, 0.5), V(1, 0.5, 0.5), V(3, 3, 3)};
	const uint32 liPoints[2] = {2, 0};
	EXPECT_EQ(Cube.ClassifyPoints(lPoints, nullptr, 2, 0.001), 6);
	EXPECT_EQ(Cube.ClassifyPoints(lPoints, liPoints, 2, 0.001), 3);
	EXPECT_EQ(Cube.GetSideMask(CPlane3Dfp64(V(1, 0, 0), -0.5)), 3);
	EXPECT_EQ(Cube.GetSideMask(CPlane3Dfp64(V(1, 0, 0), -1)), 6);

	// Polygons: outside when wholly in front of one plane or lying in one.
	const CVec3Dfp64 lFar[3] = {V(2, 0, 0), V(2, 1, 0), V(2, 0, 1)};
	const CVec3Dfp64 lOnFace[3] = {V(1, 0, 0), V(1, 1, 0), V(1, 0, 1)};
	const CVec3Dfp64 lThrough[3] = {V(-1, 0.5, 0.5), V(2, 0.5, 0.5), V(0.5, 2, 0.5)};
	EXPECT_TRUE(Cube.IsPolygonOutside(lFar, nullptr, 3, 0.001));
	EXPECT_TRUE(Cube.IsPolygonOutside(lOnFace, nullptr, 3, 0.001));
	EXPECT_FALSE(Cube.IsPolygonOutside(lThrough, nullptr, 3, 0.001));
	EXPECT_TRUE(Cube.IsPolygonOutside(lFar, nullptr, 0, 0.001));
	EXPECT_FALSE(CSolid().IsPolygonOutside(lFar, nullptr, 3, 0.001));

	// Touching cubes overlap; 0.02 apart they do not.
	EXPECT_TRUE(Cube.Intersects(*BoxSolid(V(1, 0, 0), V(2, 1, 1))));
	EXPECT_TRUE(Cube.Intersects(*BoxSolid(V(1, 1, 1), V(2, 2, 2)))); // at one corner
	EXPECT_FALSE(Cube.Intersects(*BoxSolid(V(1.02, 0, 0), V(2.02, 1, 1))));
	EXPECT_TRUE(Cube.Intersects(*BoxSolid(V(0.5, 0.5, 0.5), V(2, 2, 2))));

	TPtr<CSolid> spSmall = BoxSolid(V(0.25, 0.25, 0.25), V(0.75, 0.75, 0.75));
	EXPECT_TRUE(Cube.Contains(*spSmall));
	EXPECT_FALSE(spSmall->Contains(Cube));
	EXPECT_TRUE(Cube.Contains(Cube));

	EXPECT_FLOAT_EQ(Cube.GetVolume(), 1.0f);
	EXPECT_FLOAT_EQ(BoxSolid(V(0, 0, 0), V(64, 64, 64))->GetVolume(), 262144.0f);
	EXPECT_EQ(CSolid().GetVolume(), 0.0f);

	// Lookups.
	EXPECT_EQ(Cube.GetPlaneIndex(CPlane3Dfp64(V(0, 1, 0), -1.0005), 0.001), 2);
	EXPECT_EQ(Cube.GetPlaneIndex(CPlane3Dfp64(V(0, 1, 0), -1.01), 0.001), -1);
	EXPECT_TRUE(Cube.HasPlane(CPlane3Dfp64(V(0, 0, 1), -1.0005), 0.001));
	EXPECT_FALSE(Cube.HasPlane(CPlane3Dfp64(V(0, 0, 2), -2), 0.001)); // not normalised
	EXPECT_TRUE(Cube.HasOppositePlane(CPlane3Dfp64(V(0, 0, 1), 0), 0.001));
	EXPECT_FALSE(Cube.HasOppositePlane(CPlane3Dfp64(V(0, 0, 1), -1), 0.001));
	EXPECT_TRUE(Cube.HasVertex(V(1, 1, 0.0005), 0.001));
	EXPECT_FALSE(Cube.HasVertex(V(1, 1, 0.5), 0.001));
}

TEST(SolidQuery, EdgePairAxesSeparateTurnedCubes)
{
	TPtr<CSolid> spA = BoxSolid(V(-0.5, -0.5, -0.5), V(0.5, 0.5, 0.5));
	CMat4Dfp64 R;
	V(1, 2, 3).CreateAxisRotateMatrix(0.11, R);
	TPtr<CSolid> spProbe = TurnedCube(R, V(0, 0, 0));
	// Find an edge pair whose axis separates while every face axis still overlaps.
	bool bFound = false;
	for (int a = 0; a < spA->m_lEdges.Len() && !bFound; a++)
		for (int b = 0; b < spProbe->m_lEdges.Len() && !bFound; b++)
		{
			const CSolid_Edge& Ea = spA->m_lEdges[a];
			const CSolid_Edge& Eb = spProbe->m_lEdges[b];
			CVec3Dfp64 n;
			(spA->m_lVerticesD[Ea.m_iV[1]] - spA->m_lVerticesD[Ea.m_iV[0]])
				.CrossProduct(spProbe->m_lVerticesD[Eb.m_iV[1]] - spProbe->m_lVerticesD[Eb.m_iV[0]], n);
			if (n.LengthSqr() < 0.01)
				continue;
			n.Normalize();
			fp64 a0, a1, b0, b1;
			Project(*spA, n, a0, a1);
			Project(*spProbe, n, b0, b1);
			TPtr<CSolid> spB = TurnedCube(R, n * (a1 - b0 + 0.02));
			bool bFaceAxesOverlap = true;
			for (const CSolid* pS : {spA.Get(), spB.Get()})
				for (int p = 0; p < pS->m_lspPlanes.Len(); p++)
				{
					fp64 s0, s1, t0, t1;
					Project(*spA, pS->m_lspPlanes[p]->m_Plane.n, s0, s1);
					Project(*spB, pS->m_lspPlanes[p]->m_Plane.n, t0, t1);
					if (s1 < t0 + 0.01 || t1 < s0 + 0.01)
						bFaceAxesOverlap = false;
				}
			if (!bFaceAxesOverlap)
				continue;
			bFound = true;
			EXPECT_FALSE(spA->Intersects(*spB));
			EXPECT_FALSE(spB->Intersects(*spA));
			EXPECT_TRUE(spA->Intersects(*TurnedCube(R, n * (a1 - b0 - 0.05))));
		}
	EXPECT_TRUE(bFound);
}

TEST(SolidQuery, LinesAndRays)
{
	TPtr<CSolid> spCube = BoxSolid(V(0, 0, 0), V(1, 1, 1));
	EXPECT_NEAR(spCube->GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(1, 0, 0)), 5.0f, 1e-4f);
	EXPECT_NEAR(spCube->GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(3, 0, 0)), 5.0f, 1e-4f);
	EXPECT_EQ(spCube->GetRayDistance(CVec3Dfp32(0.5f, 0.5f, 0.5f), CVec3Dfp32(1, 0, 0)), 0.0f);
	EXPECT_EQ(spCube->GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(0, 1, 0)), -1.0f);

	// Entering through a face whose surface rays pass through is a miss; another face
	// of that solid is still hit.
	CXW_Surface Surface;
	Surface.m_Flags = 0x01000000;
	TPtr<CSolid_MappingMAP> spMap = new CSolid_MappingMAP;
	spMap->m_pSurface = &Surface;
	spCube->m_lspPlanes[1]->m_spMapping = spMap.Get(); // the -x face
	EXPECT_EQ(spCube->GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(1, 0, 0)), -1.0f);
	EXPECT_NEAR(spCube->GetRayDistance(CVec3Dfp32(6, 0.5f, 0.5f), CVec3Dfp32(-1, 0, 0)), 5.0f, 1e-4f);
	Surface.m_Flags = 0x2;
	EXPECT_NEAR(spCube->GetRayDistance(CVec3Dfp32(-5, 0.5f, 0.5f), CVec3Dfp32(1, 0, 0)), 5.0f, 1e-4f);
	spCube->m_lspPlanes[1]->m_spMapping = nullptr;

	// IntersectLine offsets both ends by the bound centre (0.5, 0.5, 0.5).
	EXPECT_TRUE(spCube->IntersectLine(V(-2, 0, 0), V(2, 0, 0)));
	EXPECT_FALSE(spCube->IntersectLine(V(-2, 0.6, 0), V(2, 0.6, 0)));
	EXPECT_FALSE(spCube->IntersectLine(V(0.5, 0, 0), V(2, 0, 0))); // starts on the +x face
	EXPECT_FALSE(spCube->IntersectLine(V(0, 0, 0), V(0, 0, 0)));
}

TEST(SolidQuery, FaceCheckAndMoveVertex)
{
	TPtr<CSolid> spCube = BoxSolid(V(0, 0, 0), V(1, 1, 1));
	spCube->CheckFaces();
	for (int i = 0; i < 6; i++)
	{
		EXPECT_EQ(spCube->m_lspFaces[i]->m_Flags, 0);
		EXPECT_EQ(uint32(spCube->m_lspFaces[i]->m_Color), 0xFFFFFFFFu);
	}
	spCube->CheckFace(2, 0xFF112233);
	EXPECT_EQ(uint32(spCube->m_lspFaces[2]->m_Color), 0xFF112233u);

	// The fourth vertex of face 0 moved 0.02 off its plane.
	const int iV = int(spCube->m_lspFaces[0]->m_liVertices[3]);
	const CVec3Dfp64 Before = spCube->m_lVerticesD[iV];
	spCube->MoveVertex(iV, CVec3Dfp32(0.02f, 0, 0), false);
	EXPECT_NEAR(spCube->m_lVerticesD[iV].x, Before.x + 0.02, 1e-7);
	EXPECT_EQ(spCube->m_lVertices[iV].x, fp32(Before.x + 0.02f));
	spCube->CheckFace(0, 0xFFFFFFFF);
	EXPECT_EQ(uint32(spCube->m_lspFaces[0]->m_Color), 0xFFFF0000u);
	EXPECT_EQ(spCube->m_lspFaces[0]->m_Flags, 3);
	// The -x face still has every vertex behind its plane and stays sound.
	spCube->CheckFace(1, 0xFFFFFFFF);
	EXPECT_EQ(spCube->m_lspFaces[1]->m_Flags, 0);

	// With snap, both copies land on the 1/16 grid when within 0.01 of it.
	spCube->MoveVertex(iV, CVec3Dfp32(-0.015f, 0, 0), true);
	EXPECT_EQ(spCube->m_lVerticesD[iV].x, Before.x);
	EXPECT_EQ(spCube->m_lVertices[iV].x, fp32(Before.x));
	spCube->MoveVertex(iV, CVec3Dfp32(0.03f, 0, 0), true);
	EXPECT_NEAR(spCube->m_lVerticesD[iV].x, Before.x + 0.03, 1e-6);
}

TEST(SolidQuery, RenderWireIsRecordedByTheCaptureContext)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CCaptureScene Capture;
	ASSERT_TRUE(Capture.m_spRC);
	TPtr<CRenderContextCapture> spRC = Capture.m_spRC;

	TPtr<CSolid> spCube = BoxSolid(V(0, 0, 0), V(2, 4, 8));
	// The wires recorded: one per edge, each from and to vertices of the solid.
	auto Wires = [&](CPixel32 _Color, int& _nWires) {
		TPtr<CCaptureBuffer> spBuffer = spRC->GetCaptureBuffer();
		spBuffer->Clear();
		spCube->RenderWire(spRC, _Color);
		_nWires = 0;
		uint32 Color = 0;
		for (int i = 0; i < spBuffer->GetNumOps(); i++)
		{
			if (spBuffer->GetOp(i).m_Opcode != CAPTURE_OP_WIRE)
				continue;
			const uint8* p = spBuffer->GetOpData(i);
			fp32 l[6];
			memcpy(l, p, sizeof(l));
			memcpy(&Color, p + 24, 4);
			for (int k = 0; k < 2; k++)
				EXPECT_TRUE(spCube->HasVertex(V(l[3 * k], l[3 * k + 1], l[3 * k + 2]), 0.001));
			_nWires++;
		}
		return Color;
	};
	int nWires = 0;
	spRC->Attrib_TextureID(0, 7);
	EXPECT_EQ(Wires(0xFF8040C0, nWires), 0xFF8040C0u);
	EXPECT_EQ(nWires, 12);
	CRC_Attributes Attrib;
	spRC->Attrib_Get(Attrib);
	EXPECT_EQ(Attrib.m_TextureID[0], 0); // drawn untextured
	// A flagged face modulates the colour.
	spCube->m_lspFaces[3]->m_Flags = 3;
	spCube->m_lspFaces[3]->m_Color = 0xFFFF0000;
	spCube->m_lspFaces[4]->m_Flags = 2;
	spCube->m_lspFaces[4]->m_Color = 0xFF00FF00;
	EXPECT_EQ(Wires(0xFF8040C0, nWires), uint32(CPixel32(0xFF8040C0) * CPixel32(0xFFFF0000)));
	EXPECT_EQ(nWires, 12);

	// The visible form draws under the matrix product with the solid's colour modulated
	// in, and nothing when the bound sphere is out of view.
	CMat4Dfp32 Unit, Away;
	Unit.Unit();
	Away.Unit();
	Away.SetRow(3, CVec3Dfp32(0, 0, -1000));
	spCube->m_Color = 0xFF0000FF;
	auto VisibleWires = [&](const CMat4Dfp32& _a) {
		TPtr<CCaptureBuffer> spBuffer = spRC->GetCaptureBuffer();
		spBuffer->Clear();
		spCube->RenderWireVisible(spRC, _a, Unit, 0xFFFFFFFF);
		int n = 0;
		for (int i = 0; i < spBuffer->GetNumOps(); i++)
			n += (spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_WIRE);
		return n;
	};
	EXPECT_EQ(VisibleWires(Away), 0);
	CMat4Dfp32 Front;
	Front.Unit();
	Front.SetRow(3, CVec3Dfp32(0, 0, 100));
	EXPECT_EQ(VisibleWires(Front), 12);
}
