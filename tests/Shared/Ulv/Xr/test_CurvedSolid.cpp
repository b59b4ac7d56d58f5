// The curved-solid showpiece: the brush it builds, its fixed bounds, the segment
// length it chooses and the strips it draws straight through the render context.
#include "DirectRenderTestSupport.h"
#include "MMisc.h"
#include "MRTC_ObjectManager.h"
#include "Solids/XRCurvedSolid.h"
#include "SplineBrushTestSupport.h"
#include "XRLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace NSplineTest;
using namespace NTestSupport;

namespace
{
class CCurvedSolidTest : public CDirectRenderTest
{
protected:
	void Draw(CXR_Model_CurvedSolid& _Model, fp32 _z)
	{
		_Model.OnRender(nullptr, &m_RC, nullptr, nullptr, nullptr, nullptr, At(_z), m_Unit, 0);
	}
};

// Appends a w x h quad at height _z0 whose s sides bulge by _BulgeS and t sides by
// _BulgeT along z: a side is curved unless its bulge is 0.
void AddQuad(CSplineBrush& _B, fp32 _w, fp32 _h, fp32 _z0, fp32 _BulgeS, fp32 _BulgeT)
{
	const int b = _B.m_lVertices.Len();
	_B.m_lVertices.Add(V(0, 0, _z0));
	_B.m_lVertices.Add(V(_w, 0, _z0));
	_B.m_lVertices.Add(V(_w, _h, _z0));
	_B.m_lVertices.Add(V(0, _h, _z0));
	int e[4];
	for (int i = 0; i < 4; i++)
		e[i] = _B.AddEdge(b + i, b + ((i + 1) & 3), V(0, 0, (i & 1) ? _BulgeT : _BulgeS));
	_B.AddFace(e[0], e[1], e[2], e[3]);
}
} // namespace

TEST_F(CCurvedSolidTest, ShowpieceHasThreeRingsOfSixFaces)
{
	const int RockID = m_Env.m_spTC->AllocID(0, 0, "ROCK_WALL21");
	const int MarbleID = m_Env.m_spTC->AllocID(0, 1, "marble1");
	MRTC_SRand(1);
	CXR_Model_CurvedSolid Model;
	const CSplineBrush& B = Model.m_Brush;
	EXPECT_EQ(B.m_lVertices.Len(), 24);
	EXPECT_EQ(B.m_lEdges.Len(), 36);
	EXPECT_EQ(B.m_liEdges.Len(), 72);
	ASSERT_EQ(B.m_lFaces.Len(), 18);
	// Texture IDs by name (case ignored); names the context lacks give 0.
	for (int Ring = 0; Ring < 3; Ring++)
	{
		EXPECT_EQ(B.m_lFaces[6 * Ring + 0].m_TextureID, RockID);
		EXPECT_EQ(B.m_lFaces[6 * Ring + 4].m_TextureID, MarbleID);
		for (int f : {1, 2, 3, 5})
			EXPECT_EQ(B.m_lFaces[6 * Ring + f].m_TextureID, 0);
	}
	// The corners displaced by the first draws of the generator seeded with 1 (41,
	// 18467, 6334, 26500, ...): z, y, x in that order, each draw / 32767 x 18, after
	// the ring is turned by i / 3 of a turn.
	struct CGolden
	{
		int m_iV;
		fp32 m_x, m_y, m_z;
	};
	const CGolden lGolden[] = {
		{0, 23.4795f, 10.1445f, 0.0225f},
		{1, 40.6377f, 10.5302f, 26.5573f},
		{8, -0.4301f, -10.5187f, 0.1604f},
		{22, -27.5228f, -17.0879f, 4.9660f},
	};
	for (const CGolden& g : lGolden)
	{
		EXPECT_NEAR(B.m_lVertices[g.m_iV].k[0], g.m_x, 2e-4) << g.m_iV;
		EXPECT_NEAR(B.m_lVertices[g.m_iV].k[1], g.m_y, 2e-4) << g.m_iV;
		EXPECT_NEAR(B.m_lVertices[g.m_iV].k[2], g.m_z, 2e-4) << g.m_iV;
	}
	// Ring 1's first long side: entries k, k + 9, reversed k + 4, reversed k + 8.
	const CSplineBrush_Face& Side = B.m_lFaces[6 + 2];
	const uint32 k = 12, R = SPLINEBRUSH_EDGE_REVERSED;
	EXPECT_EQ(std::vector<uint32>(&B.m_liEdges[int(Side.m_iEdges)], &B.m_liEdges[int(Side.m_iEdges)] + 4),
		(std::vector<uint32>{k, k + 9, R | (k + 4), R | (k + 8)}));
	// Edge k + 8 runs from the ring's corner 0 to corner 4, its middle moved by a
	// quarter of the turned bulge (49.5, 49.5, 0).
	const CSplineBrush_Edge& Sweep = B.m_lEdges[8];
	EXPECT_EQ(Sweep.m_iVertices[0], 0);
	EXPECT_EQ(Sweep.m_iVertices[1], 4);
	CVec3Dfp32 Mid;
	Sweep.Eval(0.5f, Mid);
	const CVec3Dfp32 Chord = (B.m_lVertices[0] + B.m_lVertices[4]) * 0.5f;
	EXPECT_NEAR(Mid.k[0] - Chord.k[0], 49.5f / 4, 1e-4);
	EXPECT_NEAR(Mid.k[1] - Chord.k[1], 49.5f / 4, 1e-4);
	// The derived data stays empty.
	EXPECT_EQ(B.m_lFacePlanes.Len(), 0);
	EXPECT_EQ(B.m_lEdgeTess.Len(), 0);
}

TEST(CurvedSolid, WithoutTextureContextNoModelIsBuilt)
{
	CRenderEnv Env(0);
	EXPECT_EQ(RaisedAt([] { CXR_Model_CurvedSolid Model; }), std::make_pair(std::string("No texture-context."), std::string("-")));
	TPtr<CSplineBrush> spB(new CSplineBrush);
	EXPECT_EQ(RaisedAt([&] { spB->CreateDemoSolid(); }).first, "No texture-context.");
	EXPECT_EQ(spB->m_lVertices.Len(), 0);
}

TEST_F(CCurvedSolidTest, IsCreatedByNameWithFixedBounds)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_CurvedSolid");
	CXR_Model_CurvedSolid* pModel = dynamic_cast<CXR_Model_CurvedSolid*>(spObj.Get());
	ASSERT_NE(pModel, nullptr);
	EXPECT_EQ(pModel->m_Brush.m_lFaces.Len(), 18);
	EXPECT_EQ(pModel->GetBound_Sphere(), 64.0f);
	CBox3Dfp32 Box;
	pModel->GetBound_Box(Box);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(Box.m_Min.k[i], -64.0f);
		EXPECT_EQ(Box.m_Max.k[i], 64.0f);
	}
}

TEST(CurvedSolid, SegmentLengthFollowsTheEyeDistance)
{
	const fp32 lCases[][2] = {{0, 4}, {50, 4}, {96, 4}, {120, 5}, {240, 10}, {767, 767.0f / 24}, {768, 32}, {5000, 32}};
	for (const fp32* c : lCases)
	{
		CMat4Dfp32 M;
		M.Unit();
		M.SetRow(3, CVec3Dfp32(c[0] * 0.6f, 0, c[0] * 0.8f));
		EXPECT_NEAR(CXR_Model_CurvedSolid::GetSegmentLength(M), c[1], 1e-4) << c[0];
	}
}

TEST_F(CCurvedSolidTest, FacesAreDrawnAsRowStripsWithRowLFirst)
{
	const int RockID = m_Env.m_spTC->AllocID(0, 0, "ROCK_WALL21");
	CXR_Model_CurvedSolid Model;
	// One face, s sides 35 long, t sides 70, all curved: at L = 10 a 5 x 8 grid.
	CSplineBrush Quad;
	AddQuad(Quad, 35, 70, 0, 4, 4);
	Model.m_Brush = Quad;
	Model.m_Brush.m_lFaces[0].m_TextureID = RockID;
	const int Attrib = m_RC.AttribDepth(), Matrix = m_RC.MatrixDepth();
	Draw(Model, 240.0f);
	const std::vector<CRCCall> lDraws = m_RC.Calls("Render_IndexedPrimitives");
	ASSERT_EQ(lDraws.size(), 4u);
	for (int l = 0; l < 4; l++)
	{
		const CRCCall& c = lDraws[size_t(l)];
		ASSERT_EQ(c.m_lIndices.size(), 19u);
		EXPECT_EQ(c.m_lIndices[0], 8 * 512 + 515);
		EXPECT_EQ(c.m_lIndices[1], 16);
		for (int k = 0; k < 8; k++)
		{
			EXPECT_EQ(c.m_lIndices[size_t(2 + 2 * k)], 8 * l + k);
			EXPECT_EQ(c.m_lIndices[size_t(3 + 2 * k)], 8 * (l + 1) + k);
		}
		EXPECT_EQ(c.m_lIndices[18], 256);
		EXPECT_EQ(c.m_lV.size(), 40u);
		EXPECT_EQ(c.m_Attrib.m_TextureID[0], RockID);
		EXPECT_EQ(c.m_Attrib.m_Flags & 0x800, 0x800u);
		EXPECT_EQ(c.m_Color, 0xFF7F7F7Fu);
	}
	// The grid is the face's own, in model space (the matrix is pushed).
	EXPECT_EQ(lDraws[0].m_lV[39].k[0], 35.0f);
	EXPECT_EQ(lDraws[0].m_lV[39].k[1], 70.0f);
	EXPECT_EQ(m_RC.AttribDepth(), Attrib);
	EXPECT_EQ(m_RC.MatrixDepth(), Matrix);
	EXPECT_EQ(m_RC.GetGeometry().m_pV, nullptr);
}

TEST_F(CCurvedSolidTest, DrawingStopsAtAFaceTooWideForTheStream)
{
	CXR_Model_CurvedSolid Model;
	// At L = 4: face 0 a 2 x 125 grid (2 nT + 6 = 256), face 1 2 x 126 (258), face 2
	// small again.
	CSplineBrush B;
	AddQuad(B, 4, 496, 0, 0, 8);
	AddQuad(B, 4, 500, 10, 0, 8);
	AddQuad(B, 4, 4, 20, 0, 1);
	Model.m_Brush = B;
	const int Attrib = m_RC.AttribDepth(), Matrix = m_RC.MatrixDepth();
	Draw(Model, 0.0f);
	const std::vector<CRCCall> lDraws = m_RC.Calls("Render_IndexedPrimitives");
	ASSERT_EQ(lDraws.size(), 1u);
	EXPECT_EQ(lDraws[0].m_lIndices.size(), 253u);
	EXPECT_EQ(lDraws[0].m_lIndices[1], 250);
	EXPECT_EQ(m_RC.AttribDepth(), Attrib);
	EXPECT_EQ(m_RC.MatrixDepth(), Matrix);
	EXPECT_EQ(m_RC.GetGeometry().m_pV, nullptr);
}

TEST(CurvedSolid, ShowpieceIsRecordedByTheCaptureContext)
{
	CRenderEnv Env;
	NTestSupport::CCaptureScene Capture;
	ASSERT_TRUE(Capture.m_spRC);
	TPtr<CRenderContextCapture> spRC = Capture.m_spRC;
	CXR_Model_CurvedSolid Model;
	CMat4Dfp32 W, V;
	W.Unit();
	W.SetRow(3, CVec3Dfp32(0, 0, 300));
	V.Unit();
	Model.OnRender(nullptr, spRC, nullptr, nullptr, nullptr, nullptr, W, V, 0);
	TPtr<CCaptureBuffer> spBuffer = spRC->GetCaptureBuffer();
	int nPolygons = 0;
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
		nPolygons += spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_POLYGON ? 1 : 0;
	EXPECT_GT(nPolygons, 18);
}
