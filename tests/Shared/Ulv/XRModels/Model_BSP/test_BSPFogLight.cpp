// CXR_Model_BSP fog (blending, leaf fog, tracing through the tree, the fog interface,
// visible fog portals, per-vertex fog) and dynamic lights (face and spline-brush
// tagging, untagging, pre-lit colours, attenuation projection) on hand-made models.
#include "MRTC_Exception.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "BSPHandMadeModel.h"
#include "WBSPModel.h"
#include "XRFogState.h"
#include "XRLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using NTestSupport::CRenderEnv;

using NBSPHandMade::Fill;

// The positive side of the plane, where n·p + d > 0, is the front child. With plane 2 of the fog
// world (normal x, d = -10) a point at x = 15 gives 5 and goes to _iFront, one at x = 5 gives -5
// and goes to _iBack. Swapping the two children mirrors the tree.
CBSP_Node Split(int _iPlane, int _iFront, int _iBack, int _iParent)
{
	return NBSPHandMade::SplitNode(_iPlane, _iFront, _iBack, _iParent);
}

// Makes a node that is leaf and structure leaf at once, which is how the fixtures tie a node to
// portal leaf _iPL. The parent comes first here and the face range last, defaulting to no faces,
// so the order differs from LeafNode and the arguments are regrouped in the call.
CBSP_Node StructLeaf(int _iParent, int _iPL, int _iMedium, int _nFaces = 0, int _iiFaces = 0)
{
	return NBSPHandMade::LeafNode(_iParent, _nFaces, _iiFaces, XW_NODE_LEAF | XW_NODE_STRUCTURE, _iPL, _iMedium);
}

// The top byte stays zero so that Fog can OR an alpha into it. Fog that evaluates to alpha 0 is
// therefore expected as 0x00FF8040, while a leaf without fog is expected as plain 0.
constexpr uint32 kFogRGB = 0x00FF8040;

// Fog that is densest on z = 0 and thins out upwards. The expected values below follow alpha per
// unit = density / 512 x (1 - attenuation x height), so 2.56 gives 0.005 a unit on the plane, and
// with attenuation 0.01 nothing is left from z = 100 on.
CXR_MediumDesc FogMedium(fp32 _Attenuation, fp32 _Density)
{
	CXR_MediumDesc M;
	M.m_MediumFlags = XW_MEDIUM_FOG;
	M.m_FogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
	M.m_FogAttenuation = _Attenuation;
	M.m_FogDensity = _Density;
	M.m_FogColor = CPixel32(kFogRGB);
	return M;
}

// Three structure leaves along x: portal leaf 1 (x < 0, clear air, node 2), portal
// leaf 2 (0 < x < 10, fog, node 4), portal leaf 3 (x > 10, fog, node 5). Portal 0 lies
// between leaves 1 and 2 on x = 0, portal 1 between 2 and 3 on x = 10; both are fog
// portals. Fog plane z = 0, attenuation 0.01, density 2.56 (0.005 of alpha a unit at
// the plane).
class CFogWorld : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	// The view is declared after the model, so it is destroyed first. That is why TearDown takes
	// the view out of the model before the members go.
	TPtr<CXR_Model_BSP> m_spModel = new CXR_Model_BSP;
	TPtr<CBSPModel_ViewInstance> m_spView = new CBSPModel_ViewInstance;

	void SetUp() override
	{
		CXR_Model_BSP& M = *m_spModel;
		// Plane 0 is the fog plane's position and is used by no split here. Planes 1 and 2 are x =
		// 0 and x = 10, the latter written with d = -10.
		Fill(M.m_lPlanes, {CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0), CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0),
							  CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -10)});
		// Node 0 is a placeholder, since index 0 stands for no node, and node 1 is the root. A
		// point at x = 5 is in front of x = 0, goes to node 3, is behind x = 10 and ends in node
		// 4. A point at x = 15 ends in node 5. The last argument of each entry is the parent,
		// which has to agree with the child links.
		Fill(M.m_lNodes, {CBSP_Node(), Split(1, 3, 2, 0), StructLeaf(1, 1, 1), Split(2, 5, 4, 1), StructLeaf(3, 2, 2),
							 StructLeaf(3, 3, 2)});
		M.m_lMediums.SetLen(3);
		M.m_lMediums[0] = CXR_MediumDesc();
		M.m_lMediums[1] = CXR_MediumDesc();
		M.m_lMediums[2] = FogMedium(0.01f, 2.56f);
		M.m_lPortalLeaves.SetLen(4);
		// Both tables are indexed by portal leaf, and entry 0 is a dummy. The nodes must match the
		// leaves built above, because node and portal leaf refer to each other: node 4 names
		// portal leaf 2 and portal leaf 2 names node 4.
		const int liNode[] = {0, 2, 4, 5};
		const int liMedium[] = {0, 1, 2, 2};
		for (int i = 0; i < 4; i++)
		{
			CBSP_PortalLeaf& PL = M.m_lPortalLeaves[i];
			PL.m_iNode = uint16(liNode[i]);
			PL.m_iMedium = liMedium[i];
			// Leaves 2 and 3 share medium 2, so a test that replaces this medium changes the fog
			// of both.
			PL.m_ContainsMedium = liMedium[i] == 2 ? XW_MEDIUM_FOG : 0;
		}
		// Each leaf owns a run of m_liPortals, given as first entry and count. The list {0, 0, 1,
		// 1} splits into one entry for leaf 1 (portal 0), two for leaf 2 (portals 0 and 1) and one
		// for leaf 3 (portal 1). Runs must not overlap or leave the list: 1 + 2 + 1 = 4 entries.
		M.m_lPortalLeaves[1].m_nPortals = 1;
		M.m_lPortalLeaves[1].m_iiPortals = 0;
		M.m_lPortalLeaves[2].m_nPortals = 2;
		M.m_lPortalLeaves[2].m_iiPortals = 1;
		M.m_lPortalLeaves[3].m_nPortals = 1;
		M.m_lPortalLeaves[3].m_iiPortals = 3;
		M.m_lPortalLeaves[2].m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, -5, -5), CVec3Dfp32(10, 5, 5));
		Fill<uint16>(M.m_liPortals, {0, 0, 1, 1});
		M.m_lPortals.SetLen(2);
		// The front node is the leaf on the positive side of the portal's plane: portal 0 has node
		// 4 (x > 0) in front and node 2 behind. A non-zero m_iFogPortal marks the portal as a fog
		// portal, and both portals name the same fog portal 1.
		M.m_lPortals[0].m_iPlane = 1;
		M.m_lPortals[0].m_iNodeFront = 4;
		M.m_lPortals[0].m_iNodeBack = 2;
		M.m_lPortals[0].m_iFogPortal = 1;
		M.m_lPortals[1].m_iPlane = 2;
		M.m_lPortals[1].m_iNodeFront = 5;
		M.m_lPortals[1].m_iNodeBack = 4;
		M.m_lPortals[1].m_iFogPortal = 1;
		// Called after the lists have been filled. Tests and derived fixtures that fill the vertex
		// or face lists later call it again before they use them.
		M.InitializeListPtrs();
		// One entry per portal leaf, where non-zero means that the view sees the leaf. Tests hide
		// a leaf by writing 0.
		m_spView->m_liPLClipVolume.SetLen(4);
		for (int i = 0; i < 4; i++)
			m_spView->m_liPLClipVolume[i] = 1;
		M.m_pView = m_spView;
	}
	void TearDown() override { m_spModel->m_pView = nullptr; }

	// ORs the flags of all nodes under the mask 0x0D00, which is 0x0800 + 0x0400 + 0x0100, so the
	// result is 0 only if no node carries one of the three bits. Comparing it with 0 after a
	// release shows that tracing left the tree as it was.
	uint16 MarksOfAllNodes() const
	{
		uint16 Marks = 0;
		for (int i = 0; i < m_spModel->m_lNodes.Len(); i++)
			Marks |= m_spModel->m_lNodes[i].m_Flags & 0x0D00;
		return Marks;
	}
};

// Fog portal 1 over the _nVertices vertices from _iVertices, with faces of (first
// vertex-index entry, count) from fog-portal face 0 on.
void SetFogPortal(CXR_Model_BSP& _M, int _iVertices, int _nVertices, std::initializer_list<std::pair<uint32, uint32>> _lFaces)
{
	// Entry 0 stays unused, as an m_iFogPortal of 0 means no fog portal. The face list is replaced
	// as a whole, so a later call drops the faces of an earlier one.
	_M.m_lFogPortals.SetLen(2);
	_M.m_lFogPortals[1].m_iVertices = _iVertices;
	_M.m_lFogPortals[1].m_nVertices = _nVertices;
	_M.m_lFogPortals[1].m_iFaces = 0;
	_M.m_lFogPortals[1].m_nFaces = int(_lFaces.size());
	_M.m_lFogPortalFaces.SetLen(int(_lFaces.size()));
	int f = 0;
	for (const auto& Face : _lFaces)
	{
		// Both lines write the same record; the index moves on only after the second field has
		// been stored.
		_M.m_lFogPortalFaces[f].m_iiVertices = Face.first;
		_M.m_lFogPortalFaces[f++].m_nVertices = Face.second;
	}
}

CPixel32 Fog(int _Alpha)
{
	// Alpha goes into the top byte above the fixed colour: Fog(10) is 0x0AFF8040. The argument has
	// to lie in 0..255, since a larger value would lose its high bits in the shift.
	return CPixel32((uint32(_Alpha) << 24) | kFogRGB);
}
} // namespace

TEST(BSPFog, BlendMovesChannelsByAtMostTheSecondAlpha)
{
	// The second colour's alpha is the largest step a channel may take. With alpha 32, red goes
	// from 16 towards 255 and stops at 48, green covers its whole distance of 10 and lands on 90,
	// and blue goes from 200 towards 150 and stops at 168. The alphas themselves add up, 64 + 32 =
	// 96, and saturate: 250 + 20 gives 255. Alpha 0 changes nothing and alpha 255 replaces the
	// colour.
	const CPixel32 A(16, 100, 200, 64);
	EXPECT_EQ(uint32(CXR_Model_BSP::Fog_Blend(A, CPixel32(255, 0, 0, 0))), uint32(A));
	EXPECT_EQ(uint32(CXR_Model_BSP::Fog_Blend(A, CPixel32(1, 2, 3, 255))), uint32(CPixel32(1, 2, 3, 255)));
	const CPixel32 R = CXR_Model_BSP::Fog_Blend(A, CPixel32(255, 90, 150, 32));
	EXPECT_EQ(R.GetR(), 48);
	EXPECT_EQ(R.GetG(), 90) << "a difference within the alpha moves all the way";
	EXPECT_EQ(R.GetB(), 168);
	EXPECT_EQ(R.GetA(), 96);
	EXPECT_EQ(CXR_Model_BSP::Fog_Blend(CPixel32(0, 0, 0, 250), CPixel32(0, 0, 0, 20)).GetA(), 255);
}

TEST_F(CFogWorld, LeafFogGoldens)
{
	struct SCase
	{
		fp32 m_Attenuation;
		fp32 m_Density;
		CVec3Dfp32 m_A, m_B;
		int m_Alpha;
	};
	// Alphas are rounded to the nearest integer: 0.04 x 255 = 10.2 gives 10, and 0.25 x 255 =
	// 63.75 gives 64. On the sloping case the density falls evenly from full at z = 0 to none at z
	// = 100, so 100 units count at half density: 100 x 0.005 x 0.5 = 0.25. The two cases of alpha
	// 0 still carry the fog's colour.
	const SCase lCases[] = {
		{0.01f, 2.56f, CVec3Dfp32(1, 0, 0), CVec3Dfp32(9, 0, 0), 10},     // 8 x 0.005 = 0.04
		{0.01f, 2.56f, CVec3Dfp32(1, 0, 50), CVec3Dfp32(9, 0, 50), 5},    // half density above the plane
		{0.02f, 2.56f, CVec3Dfp32(1, 0, 25), CVec3Dfp32(9, 0, 25), 5},    // the same through the attenuation
		{0.0f, 2.56f, CVec3Dfp32(1, 0, 500), CVec3Dfp32(9, 0, 500), 10},  // no attenuation: full density
		{0.01f, 5.12f, CVec3Dfp32(1, 0, 0), CVec3Dfp32(9, 0, 0), 20},     // twice the density
		{0.01f, 2.56f, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 200), 64},   // end moved to z = 100: 0.25
		{0.01f, 2.56f, CVec3Dfp32(0, 0, 150), CVec3Dfp32(0, 0, 300), 0},  // beyond the fading range
		{0.01f, 2.56f, CVec3Dfp32(3, 1, 0), CVec3Dfp32(3, 1, 0), 0},      // zero length
		{0.01f, 512.0f, CVec3Dfp32(1, 0, 0), CVec3Dfp32(9, 0, 0), 255},   // saturates
	};
	for (const SCase& C : lCases)
	{
		// Portal leaf 2 refers to medium 2, so replacing the medium is enough and the leaf itself
		// stays untouched.
		m_spModel->m_lMediums[2] = FogMedium(C.m_Attenuation, C.m_Density);
		EXPECT_EQ(uint32(m_spModel->Fog_EvalFogBox(2, C.m_A, C.m_B, 255)), uint32(Fog(C.m_Alpha)))
			<< C.m_Attenuation << " " << C.m_Density << " z " << C.m_A.k[2] << "-" << C.m_B.k[2];
	}
	EXPECT_EQ(uint32(m_spModel->Fog_EvalFogBox(1, CVec3Dfp32(-9, 0, 0), CVec3Dfp32(-1, 0, 0), 255)), 0u)
		<< "a leaf without fog";
	// The world has portal leaves 0 to 3, so 4 is the first index out of range and has to throw.
	EXPECT_THROW(m_spModel->Fog_EvalFogBox(4, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), 255), CCException);
}

TEST_F(CFogWorld, TraceBoundTraceAndRelease)
{
	CXR_Model_BSP& M = *m_spModel;
	// The box reaches from x = -5 to x = 15 and is cut by both planes, so no single leaf holds it
	// and the context is the root. The returned node has to be kept: the traces start from it and
	// the release needs it to take the marks off again.
	const int iNode = M.Fog_TraceBound(CBox3Dfp32(CVec3Dfp32(-5, -1, -1), CVec3Dfp32(15, 1, 1)));
	EXPECT_EQ(iNode, 1);
	EXPECT_TRUE(M.m_lNodes[4].m_Flags & 0x0400);
	EXPECT_TRUE(M.m_lNodes[5].m_Flags & 0x0400) << "reached through the portal";
	EXPECT_FALSE(M.m_lNodes[2].m_Flags & 0x0400) << "clear air is not flooded";

	// Inside the fog leaf the tree gives the leaf's own fog.
	const CVec3Dfp32 A(1, 0, 0), B(9, 0, 0);
	// The fourth argument is the highest alpha still wanted. With 255 the line inside one leaf
	// matches the direct evaluation; with 0, or from node 0, the answer is plain 0 without even
	// the fog's colour.
	EXPECT_EQ(uint32(M.Fog_TraceLine_r(1, A, B, 255)), uint32(M.Fog_EvalFogBox(2, A, B, 255)));
	EXPECT_EQ(uint32(M.Fog_TraceLine_r(1, A, B, 0)), 0u) << "limit 0";
	EXPECT_EQ(uint32(M.Fog_TraceLine_r(0, A, B, 255)), 0u) << "node 0";
	// Across all three leaves: clear air, 10 units (13) and 5 units (6) blended.
	const CVec3Dfp32 lP[] = {CVec3Dfp32(-5, 0, 0), CVec3Dfp32(5, 0, 0)};
	CPixel32 lFog[2];
	// One eye point is traced against a list of points, with one colour out for each. Every leaf's
	// piece is rounded by itself before the blend: 10 units are 12.75 and give 13, 5 units are
	// 6.375 and give 6. The second point has 10 units of fog too, but as two pieces of 5, hence 12
	// and not 13.
	M.Fog_Trace(iNode, CVec3Dfp32(15, 0, 0), lP, 2, lFog);
	EXPECT_EQ(uint32(lFog[0]), uint32(Fog(19)));
	EXPECT_EQ(uint32(lFog[1]), uint32(Fog(12)))
		<< "5 units in leaf 2 (alpha 6), 5 units in leaf 3 (alpha 6)";
	M.Fog_TraceBoundRelease(iNode);
	EXPECT_EQ(MarksOfAllNodes(), 0) << "no enabled, flood or medium mark is left";

	// A box inside one structure leaf: the context is that leaf, traced from its medium.
	const int iLeaf = M.Fog_TraceBound(CBox3Dfp32(CVec3Dfp32(2, -1, -1), CVec3Dfp32(8, 1, 1)));
	EXPECT_EQ(iLeaf, 4);
	M.Fog_Trace(iLeaf, B, &A, 1, lFog);
	EXPECT_EQ(uint32(lFog[0]), uint32(Fog(10)));
	M.Fog_TraceBoundRelease(iLeaf);
	EXPECT_EQ(MarksOfAllNodes(), 0);
}

// The line runs from x = 5 to x = 15 and so leaves portal leaf 2 halfway. Both results use the
// same medium; they differ just in how the line is cut, because each piece is rounded on its own.
// This makes the path taken through the code visible as 13 against 12.
TEST_F(CFogWorld, ClipFogLeavesTraceThroughTheTree)
{
	CXR_Model_BSP& M = *m_spModel;
	const int iNode = M.Fog_TraceBound(CBox3Dfp32(CVec3Dfp32(-5, -1, -1), CVec3Dfp32(15, 1, 1)));
	const CVec3Dfp32 A(5, 0, 0), B(15, 0, 0);
	EXPECT_EQ(uint32(M.Fog_EvalLeaf(1, 2, A, B, 255)), uint32(Fog(13))) << "the leaf's medium alone: 10 units";
	// The bit is added to the fog bit, not put in its place, so the leaf still counts as a fog
	// leaf.
	M.m_lPortalLeaves[2].m_ContainsMedium |= XW_MEDIUM_CLIPFOG;
	EXPECT_EQ(uint32(M.Fog_EvalLeaf(1, 2, A, B, 255)), uint32(Fog(12))) << "two pieces of 5 units: 6 + 6";
	M.Fog_TraceBoundRelease(iNode);
}

// A portal counts for a leaf if it is a fog portal, the camera is on the leaf's side of its plane
// and the view sees the leaf on the other side. Each step below breaks one of these conditions.
// For leaf 1, portal 0 counts from x = -3 but not from x = 5; for leaf 3, portal 1 counts from x =
// 12 until leaf 2 is hidden.
TEST_F(CFogWorld, VisibleFogPortals)
{
	CXR_Model_BSP& M = *m_spModel;
	uint16 liPortals[4] = {};
	m_spView->m_EyePos = CVec3Dfp32(-3, 0, 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(1, liPortals, 4), 1);
	EXPECT_EQ(liPortals[0], 0);
	// With room for no entry the function answers 0 and writes a message; it must not write past
	// the caller's array.
	EXPECT_EQ(M.Fog_GetVisiblePortals(1, liPortals, 0), 0);
	EXPECT_TRUE(m_Env.Written("(CXR_Model_BSP::Fog_GetVisiblePortals) Too many fog-portals."));
	// Leaf 2 from the camera at x = 5 sees neither portal from its front.
	m_spView->m_EyePos = CVec3Dfp32(5, 0, 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(1, liPortals, 4), 0) << "the camera behind the portal";
	m_spView->m_EyePos = CVec3Dfp32(12, 0, 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(3, liPortals, 4), 1);
	// Leaf 2 lies behind portal 1 as seen from leaf 3. Nothing else changes, so the portal can
	// drop out for this reason alone.
	m_spView->m_liPLClipVolume[2] = 0;
	EXPECT_EQ(M.Fog_GetVisiblePortals(3, liPortals, 4), 0) << "the leaf behind is not visible";
	// The eye goes back to where portal 0 counted at the start of the test, with leaf 2 still
	// hidden from the step before.
	M.m_lPortals[0].m_iFogPortal = 0;
	m_spView->m_EyePos = CVec3Dfp32(-3, 0, 0);
	EXPECT_EQ(M.Fog_GetVisiblePortals(1, liPortals, 4), 0) << "not a fog portal";
}

TEST_F(CFogWorld, VertexFogEvaluatesASharedVertexOnce)
{
	CXR_Model_BSP& M = *m_spModel;
	Fill(M.m_lVertices, {CVec3Dfp32(1, 0, 0), CVec3Dfp32(3, 0, 0), CVec3Dfp32(5, 0, 0), CVec3Dfp32(7, 0, 0)});
	// The two triangles share vertices 1 and 2: six index entries for four different vertices. The
	// tag count tells whether a shared vertex was evaluated once or twice.
	const uint16 liV[] = {0, 1, 2, 1, 2, 3};
	M.m_liVertices.Insertx(0, liV, 6);
	M.m_lFaces.SetLen(2);
	M.m_lFaces[0].m_iiVertices = 0;
	M.m_lFaces[0].m_nVertices = 3;
	M.m_lFaces[1].m_iiVertices = 3;
	M.m_lFaces[1].m_nVertices = 3;
	M.InitializeListPtrs();
	m_spView->m_EyePos = CVec3Dfp32(9, 0, 0);
	const uint16 liFaces[] = {0, 1};
	// The arguments are the portal leaf, the faces, their number and whether the pass does its own
	// flood fill around the work. The fog runs from each vertex to the view's eye at x = 9.
	M.Fog_VertexFogBSP(2, liFaces, 2, false);
	ASSERT_EQ(M.m_nFogTags, 4) << "vertices 1 and 2 are shared";
	// Rounded to nearest as in the leaf test: 6 units are 0.03 x 255 = 7.65 and give 8, 2 units
	// are 2.55 and give 3.
	const int lAlpha[] = {10, 8, 5, 3}; // 8, 6, 4 and 2 units at 0.005
	for (int i = 0; i < 4; i++)
	{
		// m_lFogVertexData holds the slot of a vertex in the colour list, and its colour has to be
		// read through that slot. Here the slots happen to equal the vertex numbers, as the faces
		// first meet the vertices in ascending order.
		EXPECT_EQ(int(M.m_lFogVertexData[i]), i);
		EXPECT_EQ(uint32(M.m_lFogVertexColors[i]), uint32(Fog(lAlpha[i]))) << i;
	}
	M.Fog_VertexFogBSP(2, liFaces, 1, false);
	EXPECT_EQ(M.m_nFogTags, 4) << "done vertices are not evaluated again";
	// Tags stay from one pass to the next until they are cleared. A test that moves the eye or
	// changes the medium has to clear them first, or it would read the old colours.
	M.Fog_ClearVertexTags();
	EXPECT_EQ(M.m_nFogTags, 0);
	// With the flood fill around the pass the same colours come out and no mark stays.
	M.Fog_VertexFogBSP(2, liFaces, 2, true);
	EXPECT_EQ(uint32(M.m_lFogVertexColors[0]), uint32(Fog(10)));
	EXPECT_EQ(MarksOfAllNodes(), 0);
}

// Covers the two pieces a fog portal is drawn from: the attributes that Fog_SetAttrib sets up and
// the primitive stream that Fog_PortalStream builds. Both take their memory from the manager's
// heap, so each is also tried with a heap of 16 bytes, where they must refuse.
TEST_F(CFogWorld, FogPortalRenderState)
{
	NTestSupport::CRecordingRC RC;
	CRC_Viewport VP;
	RC.Create(nullptr, nullptr);
	TPtr<CXR_VBManager> spVBM = NTestSupport::NewBegunVBM(RC, VP, 1 << 14, 64);
	ASSERT_TRUE(spVBM);
	TPtr<CXR_FogState> spFS = new CXR_FogState;
	spFS->m_TextureID_FogTable = 55;
	CXR_Model_BSP& M = *m_spModel;
	// The plane is deliberately not of unit length and has an offset, so that a parameter scaled
	// or shifted wrongly would show.
	M.m_lMediums[2].m_FogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 2), 3);
	M.m_lMediums[2].m_FogColor = CPixel32(255, 51, 0, 0);
	CRC_Attributes A;
	A.SetDefault();
	// Switched on beforehand so that the later check proves that Fog_SetAttrib switches it off.
	A.Attrib_Enable(0x4);
	ASSERT_TRUE(M.Fog_SetAttrib(spFS, spVBM, &A, 2, CVec3Dfp32(7, 8, 9), false));
	EXPECT_EQ(A.m_ZCompare, 3);
	EXPECT_EQ(A.m_RasterMode, 1) << "alphablend";
	EXPECT_FALSE(A.m_Flags & 0x4);
	EXPECT_EQ(A.m_TextureID[0], 55);
	EXPECT_EQ(A.m_TexGenMode[0], 2);
	// The first four numbers are the fade 1 - attenuation x (n·p + d): -0.01 x 2 = -0.02 for z and
	// 1 - 0.01 x 3 = 0.97 for the constant. Then come the camera, the density / 1024, and the
	// colour as fractions, with 51 / 255 = 0.2. The last number is 1 although the medium's colour
	// has alpha 0.
	const fp32 lParams[12] = {0, 0, -0.02f, 0.97f, 7, 8, 9, 2.56f / 1024.0f, 1.0f, 0.2f, 0, 1};
	for (int i = 0; i < 12; i++)
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[0][0][i], lParams[i]) << i;
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
	// and c, f, 8 and 0 are all hex digits. Written in one piece it would be a different character
	// or fail to compile.
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CXR_Model_BSP::Fog_SetAttrib) Not a fog PL."), 0);

	// A leaf without fog is not an error: the call succeeds, also without a fog state, and leaves
	// one warning. The last argument picks the additive blend, which is why the raster mode
	// differs from the first call.
	ASSERT_TRUE(M.Fog_SetAttrib(nullptr, spVBM, &A, 1, CVec3Dfp32(0, 0, 0), true)) << "a leaf without fog";
	EXPECT_EQ(A.m_RasterMode, 5) << "alphaadd";
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CXR_Model_BSP::Fog_SetAttrib) Not a fog PL."), 1);
	TPtr<CXR_VBManager> spFull = NTestSupport::NewBegunVBM(RC, VP, 16, 16);
	EXPECT_FALSE(M.Fog_SetAttrib(spFS, spFull, &A, 2, CVec3Dfp32(0, 0, 0), false));

	// The stream of a fog portal of two faces (a triangle and a quad) over vertices 4-8.
	const uint16 liV[] = {0, 0, 0, 4, 5, 6, 5, 6, 7, 8};
	M.m_liVertices.Insertx(0, liV, 10);
	SetFogPortal(M, 4, 5, {{3, 3}, {6, 4}});
	int nWords = 0;
	const uint16* piPrim = M.Fog_PortalStream(spVBM, 1, nWords);
	ASSERT_NE(piPrim, nullptr);
	// The high byte of each header is the length in words with the header included: 5 for header,
	// count and three indices, 6 for the quad. Indices count from the portal's first vertex, so
	// vertex 4 becomes 0. The final 256 is a header of length 1 that ends the stream, and 5 + 6 +
	// 1 = 12 words.
	const uint16 lExpect[] = {5 * 256 + 4, 3, 0, 1, 2, 6 * 256 + 4, 4, 1, 2, 3, 4, 256};
	ASSERT_EQ(nWords, 12);
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(piPrim[i], lExpect[i]) << i;
	EXPECT_EQ(M.Fog_PortalStream(spFull, 1, nWords), nullptr);
	// The refused call must also reset the count, which still held 12 from the call before.
	EXPECT_EQ(nWords, 0);
	// The portal list has two entries, so 2 is one past its end.
	EXPECT_THROW(M.Fog_PortalStream(spVBM, 2, nWords), CCException);
}

// ---------------------------------------------------------------------------------
// Dynamic lights

namespace
{
// One structure leaf (node 1, portal leaf 1) holding four faces on the plane z = 0,
// each the square 0..10 x 0..10 wound clockwise seen from above: 0 light-mapped, 1
// vertex-lit, 2 neither, 3 light-mapped with a "nodynamiclight" surface.
class CLightWorld : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	TPtr<CXR_Model_BSP> m_spModel = new CXR_Model_BSP;
	TPtr<CBSPModel_ViewInstance> m_spView = new CBSPModel_ViewInstance;

	void SetUp() override
	{
		CXR_Model_BSP& M = *m_spModel;
		Fill(M.m_lPlanes, {CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0)});
		// The winding matters, since the edge tests derive the inside of the face from the vertex
		// order. All four faces use this one square, so the tagging tests can tell them apart just
		// by flags and surface.
		Fill(M.m_lVertices, {CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 10, 0), CVec3Dfp32(10, 10, 0), CVec3Dfp32(10, 0, 0)});
		const uint16 liV[] = {0, 1, 2, 3};
		M.m_liVertices.Insertx(0, liV, 4);
		M.m_lFaces.SetLen(4);
		// Indexed by face. Face 3 has the same flag as face 0 and differs in its surface alone, so
		// a missing tag on it can only come from the surface's flag.
		const int lFlags[] = {XW_FACE_LIGHTMAP, XW_FACE_LIGHTVERTICES, 0, XW_FACE_LIGHTMAP};
		for (int i = 0; i < 4; i++)
		{
			M.m_lFaces[i].m_nVertices = 4;
			M.m_lFaces[i].m_Flags = uint16(lFlags[i]);
			M.m_lFaces[i].m_iSurface = i == 3 ? 1 : 0;
		}
		Fill<uint16>(M.m_liFaces, {0, 1, 2, 3});
		// Node 1 is the root and the sole leaf, and it holds all four faces from the start of
		// m_liFaces on. There is no split, so a light reaches the leaf wherever it stands.
		Fill(M.m_lNodes, {CBSP_Node(), StructLeaf(0, 1, 0, 4, 0)});
		M.m_lPortalLeaves.SetLen(2);
		M.m_lPortalLeaves[1].m_iNode = 1;
		M.m_lMappings.SetLen(1);
		for (int i = 0; i < 2; i++)
		{
			TPtr<CXW_Surface> spS = new CXW_Surface;
			spS->m_Flags = i ? XW_SURFFLAGS_NODYNAMICLIGHT : 0;
			M.m_lspSurfaces.Add(spS);
		}
		SetCapacity(4);
		M.InitializeListPtrs();
		m_spView->m_liPLClipVolume.SetLen(2);
		m_spView->m_liPLClipVolume[1] = 1;
		M.m_pView = m_spView;
		// The light state is a static shared by all models. TearDown must drop it and reset the
		// single-sided switch, or the lights of one test would still be there in the next.
		CXR_Model_BSP::ms_spWLS = new CXR_WorldLightState;
		CXR_Model_BSP::ms_spWLS->Create(4, 64, 0);
	}
	void TearDown() override
	{
		m_spModel->m_pView = nullptr;
		CXR_Model_BSP::ms_spWLS = nullptr;
		CXR_Model_BSP::ms_bLightSingleSided = false;
	}
	// m_lTagBatch gets room for _n entries, and its length is the limit of what one tagging run
	// can list. The tag words are cleared and the count set to 0, so the test starts from an
	// untagged state. It has to run after the face list has its size, because there is one tag
	// word per face.
	void SetCapacity(int _n)
	{
		m_spModel->m_liTagFaces.SetLen(m_spModel->m_lFaces.Len());
		for (int i = 0; i < m_spModel->m_liTagFaces.Len(); i++)
			m_spModel->m_liTagFaces[i] = 0;
		m_spModel->m_lTagBatch.SetLen(_n);
		m_spModel->m_nLightTagged = 0;
	}
	void AddLight(const CVec3Dfp32& _Pos, fp32 _Range)
	{
		// Lights are numbered in the order they are added, starting from 0, and light i owns bit i
		// of the masks. The expected masks in the tests rest on this order.
		CXR_Model_BSP::ms_spWLS->AddDynamic(_Pos, CVec3Dfp32(1, 1, 1), _Range, 0, 0);
	}
	// A spline brush of two faces whose boxes are the unit cubes at _x and _x + 5.
	TPtr<CSplineBrush> AddBrush(fp32 _x)
	{
		// The brush box has to enclose both face boxes: with _x = 2 the faces span x 2..3 and
		// 7..8, and the brush 2..8. The gap of four units lets a small light reach one face and
		// miss the other.
		TPtr<CSplineBrush> spB = new CSplineBrush;
		spB->m_BoundBox = CBox3Dfp32(CVec3Dfp32(_x, 0, 0), CVec3Dfp32(_x + 6, 1, 1));
		spB->m_lFaces.SetLen(2);
		for (int f = 0; f < 2; f++)
		{
			spB->m_lFaces[f].m_Bound = CBox3Dfp32(CVec3Dfp32(_x + 5 * f, 0, 0), CVec3Dfp32(_x + 5 * f + 1, 1, 1));
			spB->m_lFaces[f].m_pSurface = nullptr;
			spB->m_lFaces[f].m_LightMask = 0;
		}
		// The brush is appended, so its index is the number of brushes before it. The first brush
		// of a test is brush 0, and the batch entries and the link context refer to it by that
		// number.
		const int n = m_spModel->m_lspSplineBrushes.Len();
		m_spModel->m_lspSplineBrushes.SetLen(n + 1);
		m_spModel->m_lspSplineBrushes[n] = spB;
		return spB;
	}
	// Bit i is set if light i reaches the face: a mask of 3 means lights 0 and 1.
	uint16 Mask(int _iFace) const { return m_spModel->m_liTagFaces[_iFace]; }
};
} // namespace

// The face covers 0..10 in x and y, and the sphere is compared with its edges. The three refusals
// each lie outside a different edge, x = 10, y = 0 and x = 0, by 5, 4 and 4 units with a radius of
// 3. A wrong sign in one edge test would thus show.
TEST_F(CLightWorld, SphereOutsideOneEdgeDoesNotReachTheFace)
{
	CXR_Model_BSP& M = *m_spModel;
	EXPECT_TRUE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(5, 5, 1), 2));
	EXPECT_TRUE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(12, 5, 1), 3)) << "2 beyond the edge, radius 3";
	EXPECT_FALSE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(15, 5, 1), 3)) << "5 beyond the edge";
	EXPECT_FALSE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(5, -4, 1), 3));
	EXPECT_FALSE(M.Light_IntersectSphere_CheckFace(0, CVec3Dfp32(-4, 5, 1), 3));
}

// Lights 0 and 1 stand above the square at heights 1 and 2 and reach it with range 3, so the mask
// is 1 + 2 = 3. Lights 2 and 3 must leave bits 2 and 3 clear, the one by the edge test and the
// other by its distance from the plane.
TEST_F(CLightWorld, TaggingFacesAndUntagging)
{
	CXR_Model_BSP& M = *m_spModel;
	AddLight(CVec3Dfp32(5, 5, 1), 3);
	AddLight(CVec3Dfp32(5, 5, 2), 3);
	AddLight(CVec3Dfp32(15, 5, 1), 3); // past the edge x = 10 by more than its range
	AddLight(CVec3Dfp32(5, 5, 4), 3);  // beyond its range from the plane
	M.Light_TagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 2);
	// A face is listed by its plain index. The high byte is 0 for faces and 1 for spline brushes,
	// so that both kinds fit in one list.
	EXPECT_EQ(M.m_lTagBatch[0], 0u);
	EXPECT_EQ(M.m_lTagBatch[1], 1u);
	EXPECT_EQ(Mask(0), 3) << "a second light adds its bit without a second entry";
	EXPECT_EQ(Mask(1), 3);
	EXPECT_EQ(Mask(2), 0) << "neither light-mapped nor vertex-lit";
	EXPECT_EQ(Mask(3), 0) << "nodynamiclight";
	EXPECT_EQ(M.m_lPortalLeaves[1].m_LightMarker, -1);
	// Untagging walks the batch list to clear the masks, so a face missing from the list would
	// keep its bits. The count goes back to 0 for the next run.
	M.Light_UnTagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 0);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(Mask(i), 0);

	// A leaf the view does not see is not walked.
	m_spView->m_liPLClipVolume[1] = 0;
	M.Light_TagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 0);
}

TEST_F(CLightWorld, SingleSidedLighting)
{
	CXR_Model_BSP& M = *m_spModel;
	CXR_Model_BSP::ms_bLightSingleSided = true;
	// Light_FlagTree_r takes the node, the position, the range and the light's bit, so this test
	// needs no light in the state. Masks add up between the calls, and the light with bit 2 takes
	// effect only once the switch is off, which gives 1 + 2 = 3.
	M.Light_FlagTree_r(1, CVec3Dfp32(5, 5, 0), 3, 1);
	EXPECT_EQ(Mask(0), 1) << "a light on the plane (m = 0) still tags";
	M.Light_FlagTree_r(1, CVec3Dfp32(5, 5, -1), 3, 2);
	EXPECT_EQ(Mask(0), 1) << "behind the face";
	CXR_Model_BSP::ms_bLightSingleSided = false;
	M.Light_FlagTree_r(1, CVec3Dfp32(5, 5, -1), 3, 2);
	EXPECT_EQ(Mask(0), 3);
}

// The masks have two widths: a face tag is a 16-bit word, while a spline brush and its faces keep
// 32 bits. Light numbers past the width must be left out, as a shift beyond the word is undefined
// in C++ and could set a wrong bit.
TEST_F(CLightWorld, LightsPastTheMaskWidthsTagNothing)
{
	CXR_Model_BSP& M = *m_spModel;
	// The brush's faces span x 2..3 and 7..8. The light at x = 5 is two units from both, so with
	// range 3 it reaches each of them as well as the face plane one unit below it.
	TPtr<CSplineBrush> spB = AddBrush(2);
	for (int i = 0; i < 20; i++)
		AddLight(CVec3Dfp32(5, 0.5f, 1), 3);
	M.Light_TagDynamics();
	EXPECT_TRUE(m_Env.Written("\xA7" "cf80WARNING: Too many dynamic lights 20/16"));
	// Faces 0 and 1 and the brush make three entries. An entry is written when an element gets its
	// first bit, so twenty lights do not lengthen the list.
	EXPECT_EQ(M.m_nLightTagged, 3) << "each face and the brush listed once";
	EXPECT_EQ(Mask(0), 0xFFFF) << "lights 17 to 20 reach no face";
	// Twenty lights set the lowest twenty bits, 0xFFFFF. The brush's own mask in m_lSBLightMask
	// agrees with the masks of its faces.
	EXPECT_EQ(uint32(spB->m_lFaces[0].m_LightMask), 0xFFFFFu) << "a spline face takes all 20";
	EXPECT_EQ(M.m_lSBLightMask[0], 0xFFFFFu);
	M.Light_UnTagDynamics();

	// 40 lights: spline masks stop at 32 lights, and no shift goes past the word.
	for (int i = 20; i < 40; i++)
		AddLight(CVec3Dfp32(5, 0.5f, 1), 3);
	M.Light_TagDynamics();
	EXPECT_TRUE(m_Env.Written("\xA7" "cf80WARNING: Too many dynamic lights 40/16"));
	EXPECT_EQ(Mask(0), 0xFFFF);
	EXPECT_EQ(uint32(spB->m_lFaces[0].m_LightMask), 0xFFFFFFFFu);
	EXPECT_EQ(uint32(spB->m_lFaces[1].m_LightMask), 0xFFFFFFFFu);
	M.Light_UnTagDynamics();
	EXPECT_EQ(spB->m_lFaces[0].m_LightMask, 0);
	EXPECT_EQ(M.m_lSBLightMask[0], 0u);
}

TEST_F(CLightWorld, SplineBrushTagging)
{
	CXR_Model_BSP& M = *m_spModel;
	TPtr<CSplineBrush> spNear = AddBrush(2);
	TPtr<CSplineBrush> spFar = AddBrush(50);
	// The first face's box ends at z = 1, two units below the light and within 2.6. The second
	// starts at x = 7, 4.5 units away. The plane z = 0 is 3 units below, so no model face is
	// tagged and the brush is the only entry.
	AddLight(CVec3Dfp32(2.5f, 0.5f, 3), 2.6f); // reaches the first face of the near brush only
	M.Light_TagDynamics();
	EXPECT_EQ(spNear->m_lFaces[0].m_LightMask, 1);
	EXPECT_EQ(spNear->m_lFaces[1].m_LightMask, 0) << "its box lies beyond the range";
	EXPECT_EQ(spFar->m_lFaces[0].m_LightMask, 0);
	ASSERT_EQ(M.m_nLightTagged, 1) << "the face plane lies beyond the range";
	// The 1 in the high byte marks the entry as a spline brush and the low part is the brush's
	// index, here 0.
	EXPECT_EQ(M.m_lTagBatch[0], (1u << 24) + 0u);
	// A brush already carrying the bit is not listed again.
	M.Light_FlagSplineBrush(0, CVec3Dfp32(2.5f, 0.5f, 3), 2.6f, 1);
	EXPECT_EQ(M.m_nLightTagged, 1);
	M.Light_UnTagDynamics();
	EXPECT_EQ(spNear->m_lFaces[0].m_LightMask, 0);

	// With a link context the brushes come from the visible leaves the light reaches.
	TPtr<CBSP_LinkContext> spLink = new CBSP_LinkContext;
	M.m_nStructureLeaves = 2;
	spLink->Create(m_spModel, 2, 8);
	spLink->Insert(1, 1); // the far brush only, in portal leaf 1
	M.m_spSBLink = spLink;
	// This is the second light, so its bit has the value 2. It stands two units above the first
	// face of the far brush. The first light is still in the state and would reach the near brush,
	// which proves that the link context decides.
	CXR_Model_BSP::ms_spWLS->AddDynamic(CVec3Dfp32(50.5f, 0.5f, 3), CVec3Dfp32(1, 1, 1), 2.6f, 0, 0);
	M.Light_TagDynamics();
	EXPECT_EQ(spNear->m_lFaces[0].m_LightMask, 0) << "not filed in the leaf";
	EXPECT_EQ(spFar->m_lFaces[0].m_LightMask, 2);
	M.Light_UnTagDynamics();
	// Drops the model's reference once the tags are gone, so the rest of the teardown runs without
	// the link context.
	M.m_spSBLink = nullptr;
}

TEST_F(CLightWorld, FullListStopsTaggingAndWarnsAtUntag)
{
	CXR_Model_BSP& M = *m_spModel;
	// Room for one entry: face 0 takes it and face 1 finds the list full. Face 1 must then stay
	// without a tag, because untagging reaches faces through the list and could not clear it
	// again.
	SetCapacity(1);
	AddLight(CVec3Dfp32(5, 5, 1), 3);
	M.Light_TagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 1);
	EXPECT_EQ(Mask(1), 0);
	M.Light_UnTagDynamics();
	EXPECT_TRUE(m_Env.Written("Reached maximum dynamically lit elements (1)"));
	EXPECT_EQ(Mask(0), 0);
}

TEST_F(CLightWorld, PreLitColoursOfVertexLitFaces)
{
	CXR_Model_BSP& M = *m_spModel;
	CBSP_Face& F = M.m_lFaces[1];
	// The face has two light records, for lights 1 and 2. Each record names the light and the
	// first of the face's four colours, which lie at 0..3 and 4..7.
	F.m_iLightInfo = 0;
	F.m_nLightInfo = 2;
	M.m_lLightVerticesInfo.SetLen(2);
	M.m_lLightVerticesInfo[0].m_iLight = 1;
	M.m_lLightVerticesInfo[0].m_iLightVertices = 0;
	M.m_lLightVerticesInfo[1].m_iLight = 2;
	M.m_lLightVerticesInfo[1].m_iLightVertices = 4;
	M.m_lLightVertices.SetLen(8);
	for (int i = 0; i < 4; i++)
	{
		M.m_lLightVertices[i] = CPixel32(200, 100, 0, 255);
		M.m_lLightVertices[4 + i] = CPixel32(100, 100, 100, 255);
	}
	CPixel32 lOut[4];
	// Without an intensity table: the first colours copied, the others added through
	// the white intensity 0x00FFFFFF (255/256), saturating.
	CXR_Model_BSP::ms_spWLS = new CXR_WorldLightState;
	M.GetLightVertices(1, lOut);
	EXPECT_EQ(lOut[0].GetR(), 255);
	EXPECT_EQ(lOut[3].GetG(), 199);
	EXPECT_EQ(lOut[3].GetB(), 99);
	// With one: each colour scaled by its light's intensity first.
	CXR_Model_BSP::ms_spWLS->Create(4, 4, 0);
	// 0x80 is about half, so 200 and 100 of the first light become about 100 and 50. The second
	// light is black and adds nothing, which leaves blue at 0. The tolerance of 1 allows for
	// either way of rounding the scale.
	CXR_Model_BSP::ms_spWLS->m_lLightIDs[1].m_Color = 0x00808080;
	CXR_Model_BSP::ms_spWLS->m_lLightIDs[2].m_Color = 0x00000000;
	M.GetLightVertices(1, lOut);
	EXPECT_NEAR(lOut[2].GetR(), 100, 1);
	EXPECT_NEAR(lOut[2].GetG(), 50, 1);
	EXPECT_EQ(lOut[2].GetB(), 0);
}

TEST_F(CLightWorld, AttenuationProjectionGoldens)
{
	CXR_Model_BSP& M = *m_spModel;
	CXR_Light L;
	L.m_Color = CVec3Dfp32(1, 1, 1);
	L.m_Range = 4;
	// The inverse has to agree with the range, as this light is filled in field by field and
	// nothing keeps the two in step.
	L.m_RangeInv = 0.25f;
	// Six entries for a face of four vertices: the last argument of the first call makes it write
	// from index 2 on, so its results are in 2..5.
	CVec2Dfp32 lTV[6];
	CPixel32 lCol[6];
	// At its full range from the plane: black, the largest scale 0.125 / cos(pi/4).
	L.m_Pos = CVec3Dfp32(5, 5, 4);
	M.Light_ProjectDynamic(0, L, lTV, lCol, 2);
	EXPECT_EQ(uint32(lCol[2]), 0xFF000000u);
	EXPECT_NEAR(lTV[2].k[0], -5 * 0.1767767f + 0.5f, 1e-5);
	EXPECT_NEAR(lTV[2].k[1], -5 * 0.1767767f + 0.5f, 1e-5);
	EXPECT_NEAR(lTV[4].k[0], 5 * 0.1767767f + 0.5f, 1e-5) << "vertex (10, 10)";
	// A quarter of the range left: intensity 0.25, scale 0.125 / cos(0.75 pi/4).
	L.m_Pos = CVec3Dfp32(5, 5, 3);
	M.Light_ProjectDynamic(0, L, lTV, lCol, 0);
	EXPECT_EQ(uint32(lCol[0]), 0xFF404040u);
	EXPECT_NEAR(lTV[2].k[0], 5 * 0.1503364f + 0.5f, 1e-5);
	EXPECT_NEAR(lTV[1].k[1], 5 * 0.1503364f + 0.5f, 1e-5) << "vertex (0, 10)";

	// Arbitrary vertices against an attenuation plane.
	L.m_Pos = CVec3Dfp32(0, 0, 2);
	const CVec3Dfp32 lV[] = {CVec3Dfp32(2, 1, 1), CVec3Dfp32(0, 0, 10), CVec3Dfp32(-4, 2, 2)};
	CXR_Model_BSP::Light_ProjectDynamic_3(L, CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0),
		CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0), 3, lV, lTV, lCol);
	EXPECT_EQ(uint32(lCol[0]), 0xFFBFBFBFu) << "0.75";
	EXPECT_EQ(uint32(lCol[1]), 0xFF000000u) << "beyond the range";
	EXPECT_EQ(uint32(lCol[2]), 0xFFFFFFFFu) << "on the light's plane";
	EXPECT_NEAR(lTV[0].k[0], 0.75f, 1e-6);
	EXPECT_NEAR(lTV[0].k[1], 0.625f, 1e-6);
	EXPECT_NEAR(lTV[2].k[0], 0.0f, 1e-6);
}

TEST(BSPLightPasses, AttenuationPlanesAndTheCachedSinglePass)
{
	CRenderEnv Env;
	NTestSupport::CRecordingRC RC;
	CRC_Viewport VP;
	RC.Create(nullptr, nullptr);
	TPtr<CXR_VBManager> spVBM = NTestSupport::NewBegunVBM(RC, VP, 1 << 14, 64);
	ASSERT_TRUE(spVBM);
	CXR_Model_BSP::ms_TextureID_Attenuation = 77;
	const CXR_Light L(CVec3Dfp32(2, 4, 8), CVec3Dfp32(1, 0.5f, 0), 4, 0, 0);
	CRC_Attributes A;
	A.SetDefault();
	ASSERT_TRUE(CXR_Model_BSP::Light_SetAttenuation(spVBM, &A, L, 2));
	EXPECT_EQ(A.m_TextureID[2], 77);
	EXPECT_EQ(A.m_TextureID[3], 77);
	EXPECT_EQ(A.m_TexGenMode[2] & 0xFF, 0x11) << "object-linear s and t";
	// Each coordinate is (position - light) x 0.125 + 0.5, with 0.125 as half the inverse range.
	// For the light at (2, 4, 8) the constants are 0.5 - 0.25 = 0.25, 0.5 - 0.5 = 0 and 0.5 - 1 =
	// -0.5. Units 2 and 3 share out the axes: x and y, then z with a constant 0.5 as its partner.
	const fp32 lS2[] = {0.125f, 0, 0, 0.25f}, lT2[] = {0, 0.125f, 0, 0}, lS3[] = {0, 0, 0.125f, -0.5f},
				 lT3[] = {0, 0, 0, 0.5f};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[2][0][i], lS2[i]);
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[2][1][i], lT2[i]);
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[3][0][i], lS3[i]);
		EXPECT_FLOAT_EQ(A.m_pTexGenParams[3][1][i], lT3[i]);
	}

	// One block per light, reused for a second surface, emptied by untagging.
	CXR_VertexBuffer VB1, VB2, VB3;
	// The third argument is the light's number and also its slot in ms_lpLightAttrib. A second
	// surface lit by the same light gets the same block back, so a caller must not change the
	// block for one surface alone. Light 40 has no slot and gets a block of its own.
	ASSERT_TRUE(CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(spVBM, &VB1, 3, L));
	ASSERT_TRUE(CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(spVBM, &VB2, 3, L));
	EXPECT_EQ(VB1.m_pAttrib, VB2.m_pAttrib);
	// The light's colour (1, 0.5, 0) travels in the buffer's colour and not in the shared block:
	// 0.5 x 255 rounds to 0x80.
	EXPECT_EQ(uint32(VB1.m_Color), 0xFFFF8000u);
	EXPECT_EQ(VB1.m_pAttrib->m_RasterMode, 4);
	EXPECT_TRUE(VB1.m_pAttrib->m_Flags & 0x800);
	EXPECT_FALSE(VB1.m_pAttrib->m_Flags & 0x4);
	ASSERT_TRUE(CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(spVBM, &VB3, 40, L)) << "past the cache";
	EXPECT_NE(VB3.m_pAttrib, VB1.m_pAttrib);
	{
		// The cache is static, so untagging through a model that drew nothing empties it as well.
		TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
		spModel->Light_UnTagDynamics();
	}
	EXPECT_EQ(CXR_Model_BSP::ms_lpLightAttrib[3], nullptr);

	// A heap too small for the block draws nothing.
	TPtr<CXR_VBManager> spFull = NTestSupport::NewBegunVBM(RC, VP, 16, 16);
	CXR_VertexBuffer VB4;
	EXPECT_FALSE(CXR_Model_BSP::Light_ProjectDynamic_MultiTexture(spFull, &VB4, 5, L));
	EXPECT_EQ(VB4.m_pAttrib, nullptr);
	// A refused block must not be left in the cache either, or the next surface would pick it up.
	EXPECT_EQ(CXR_Model_BSP::ms_lpLightAttrib[5], nullptr);
	// The texture number is a static too and has to be reset by hand, since this test has no
	// fixture to do so.
	CXR_Model_BSP::ms_TextureID_Attenuation = 0;
}

// ---------------------------------------------------------------------------------
// Drawing passes: fog portals, vertex fog and light passes, as the frame's manager
// holds them and as the recording render context receives them.

namespace
{
// The engine settings the passes read.
class CPassEngine : public NTestSupport::CTestEngine
{
public:
	// The defaults describe the plain case: fog by vertices, two-sided light, no special blend.
	// Tests change the public fields between passes, and the passes then read the new values
	// through the virtual functions.
	uint32 m_RenderOptions = 0;
	bool m_bHWFog = false;
	fp32 m_SortDepth = 0.0f;
	fp32 m_VBPriority = 0.0f;
	bool m_bSingleSided = false;
	uint32 GetRenderOptions() override { return m_RenderOptions; }
	bool GetLightSingleSided() override { return m_bSingleSided; }
	bool GetHWFog() override { return m_bHWFog; }
	fp32 GetSortDepth() override { return m_SortDepth; }
	fp32 GetVBPriority() override { return m_VBPriority; }
};

// The frame statics of a pass: a manager begun on a recording context, the engine,
// a scene fog state with a 32-entry table and fog texture 55, and the matrix.
class CPassFrame
{
public:
	// The order of the members counts. The manager is begun on the render context and the
	// viewport, so they are declared first and outlive it.
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CPassEngine m_Engine;
	TPtr<CXR_FogState> m_spFS = new CXR_FogState;
	CMat4Dfp32 m_Matrix;

	// The heap size is a parameter so that a test can build a frame whose heap is too small and
	// watch the passes refuse. The statics are overwritten without being saved: a second frame
	// made within a test takes over all passes from then on.
	explicit CPassFrame(int _HeapBytes = 1 << 16)
	{
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NTestSupport::NewBegunVBM(m_RC, m_VP, _HeapBytes, 64);
		m_spFS->m_TextureID_FogTable = 55;
		m_spFS->m_FogTableLen = 32;
		// Has to be the inverse of the table length above, as the fog-table coordinates are
		// computed from the pair.
		m_spFS->m_FogTableLenInv = 1.0f / 32.0f;
		m_Matrix.Unit();
		m_Engine.m_pVBM = m_spVBM;
		CXR_Model_BSP::ms_pEngine = &m_Engine;
		CXR_Model_BSP::ms_pVBM = m_spVBM;
		CXR_Model_BSP::ms_pVBMatrix = &m_Matrix;
		CXR_Model_BSP::ms_pSceneFog = m_spFS;
		CXR_Model_BSP::ms_RenderCaps = 0;
	}
	// Sets the statics to null instead of restoring earlier values. When two frames exist, the
	// inner one goes first and leaves no engine, manager or fog state behind for the outer one to
	// draw with.
	~CPassFrame()
	{
		CXR_Model_BSP::ms_pEngine = nullptr;
		CXR_Model_BSP::ms_pVBM = nullptr;
		CXR_Model_BSP::ms_pVBMatrix = nullptr;
		CXR_Model_BSP::ms_pSceneFog = nullptr;
		CXR_Model_BSP::ms_RenderCaps = 0;
	}
	// Sorts and draws what the manager holds; the draws reach m_RC.
	void Render()
	{
		// The recorded calls are cleared first so that a test sees the draws of this frame alone.
		// Sorting comes before rendering, because the order of the draws is taken from the
		// buffers' priorities.
		m_RC.ClearCalls();
		m_spVBM->Sort();
		m_spVBM->Render(&m_RC, 0);
	}
};

// The fog world with fog portal 1 on the plane x = 10 (between portal leaves 2 and 3):
// the quad of vertices 0-3, one face.
class CFogPortalWorld : public CFogWorld
{
protected:
	void SetUp() override
	{
		// The base set-up comes first, since it fills planes, tree and leaves and sets the view
		// that the eye position below goes into. The list pointers are initialised a second time
		// after the vertices and indices are in.
		CFogWorld::SetUp();
		CXR_Model_BSP& M = *m_spModel;
		Fill(M.m_lVertices, {CVec3Dfp32(10, -5, -5), CVec3Dfp32(10, 5, -5), CVec3Dfp32(10, 5, 5), CVec3Dfp32(10, -5, 5)});
		const uint16 liV[] = {0, 1, 2, 3};
		M.m_liVertices.Insertx(0, liV, 4);
		SetFogPortal(M, 0, 4, {{0, 4}});
		M.m_lPortalLeaves[3].m_BoundBox = CBox3Dfp32(CVec3Dfp32(10, -5, -5), CVec3Dfp32(20, 5, 5));
		M.InitializeListPtrs();
		m_spView->m_EyePos = CVec3Dfp32(12, 0, 0); // inside fog leaf 3, facing portal 1
	}
};

// One polygon of six words (header, count 4, four indices) and the one-word end. The indices equal
// the vertex numbers because the portal's vertices start at 0.
const std::vector<uint16> kQuadStream = {6 * 256 + 4, 4, 0, 1, 2, 3, 256};

// Draws the frame and answers its one draw, the portal quad's stream.
NTestSupport::CRCCall PortalDraw(CPassFrame& _F)
{
	_F.Render();
	const std::vector<NTestSupport::CRCCall> lDraws = _F.m_RC.Calls("Render_IndexedPrimitives");
	// EXPECT is used with an explicit return, as the ASSERT macros work only in functions that
	// return void. An empty call lets the test go on and report its own failures.
	EXPECT_EQ(lDraws.size(), 1u);
	if (lDraws.size() != 1)
		return NTestSupport::CRCCall();
	EXPECT_EQ(lDraws[0].m_lIndices, kQuadStream);
	return lDraws[0];
}
} // namespace

TEST_F(CFogPortalWorld, HardwarePathDrawsOnePortalBuffer)
{
	CPassFrame F;
	// Chooses the path where the fog is computed from texture-generation parameters. The buffer
	// then needs no colours or coordinates of its own, and its positions point straight into the
	// model's vertex list.
	F.m_Engine.m_bHWFog = true;
	F.m_Engine.m_SortDepth = 20.0f;
	F.m_Engine.m_VBPriority = 3.5f;
	CXR_Model_BSP& M = *m_spModel;
	const uint16 liPortals[] = {1};
	M.Fog_RenderPortals(3, liPortals, 1);
	EXPECT_EQ(MarksOfAllNodes(), 0) << "the leaf's region and flood fill are released";
	ASSERT_EQ(F.m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer& VB = *F.m_spVBM->GetVB(0);
	EXPECT_EQ(VB.m_Priority, 3.5f);
	// The engine's depth of 20 less 5. The vertex-path test has an engine depth of 0 and
	// accordingly expects -5.
	EXPECT_EQ(VB.m_SortDepth, 15.0f);
	EXPECT_EQ(VB.m_pTransform[0], &F.m_Matrix);
	EXPECT_EQ(VB.m_pV, &M.m_lVertices[0]);

	const NTestSupport::CRCCall Draw = PortalDraw(F);
	EXPECT_EQ(Draw.m_lV.size(), 4u);
	const CRC_Attributes& A = Draw.m_Attrib;
	EXPECT_EQ(A.m_ZCompare, CRC_COMPARE_LESSEQUAL);
	EXPECT_FALSE(A.m_Flags & (0x4 | 0x800));
	EXPECT_EQ(A.m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_EQ(A.m_TextureID[0], 55);
	EXPECT_EQ(A.m_TexGenMode[0], 2);
	EXPECT_FLOAT_EQ(A.m_pTexGenParams[0][0][4], 12.0f) << "the eye of the current view";

	// Render option 0x10000 turns the blend into "alphaadd"; a full heap draws nothing.
	F.m_spVBM->Begin(&F.m_RC);
	F.m_Engine.m_RenderOptions = 0x10000;
	M.Fog_RenderPortals(3, liPortals, 1);
	ASSERT_EQ(F.m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(F.m_spVBM->GetVB(0)->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHAADD);
	// A camera behind the portal (in leaf 2), or a leaf behind it that the view does not
	// see, draws nothing.
	F.m_spVBM->Begin(&F.m_RC);
	m_spView->m_EyePos = CVec3Dfp32(8, 0, 0);
	M.Fog_RenderPortals(3, liPortals, 1);
	EXPECT_EQ(F.m_spVBM->GetVBCount(), 0);
	// The eye is put back before the leaf is hidden, so the second refusal cannot come from the
	// camera's side.
	m_spView->m_EyePos = CVec3Dfp32(12, 0, 0);
	m_spView->m_liPLClipVolume[2] = 0;
	M.Fog_RenderPortals(3, liPortals, 1);
	EXPECT_EQ(F.m_spVBM->GetVBCount(), 0);
	m_spView->m_liPLClipVolume[2] = 1;
	// From here on the statics point to this frame, so the pass uses its heap of 256 bytes and not
	// that of F. Its own engine must be switched to the hardware path as well.
	CPassFrame Full(256);
	Full.m_Engine.m_bHWFog = true;
	M.Fog_RenderPortals(3, liPortals, 1);
	EXPECT_EQ(Full.m_spVBM->GetVBCount(), 0);
	EXPECT_EQ(MarksOfAllNodes(), 0);
}

TEST_F(CFogPortalWorld, VertexPathColoursEveryPortalVertex)
{
	CPassFrame F;
	CXR_Model_BSP& M = *m_spModel;
	const uint16 liPortals[] = {1};
	M.Fog_RenderPortals(3, liPortals, 1);
	ASSERT_EQ(F.m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer& VB = *F.m_spVBM->GetVB(0);
	EXPECT_EQ(VB.m_SortDepth, -5.0f);
	ASSERT_NE(VB.m_pCol, nullptr);
	ASSERT_EQ(VB.m_nTVComp[0], 2);
	// Each vertex: the fog of leaf 3 from the vertex to the camera, alpha moved into the
	// fog-table coordinate (table of 32).
	const CVec3Dfp32 Eye(12, 0, 0);
	for (int v = 0; v < 4; v++)
	{
		const CPixel32 Fog = M.Fog_EvalFogBox(3, M.m_lVertices[v], Eye, 255);
		ASSERT_GT(Fog.GetA(), 0);
		EXPECT_EQ(uint32(VB.m_pCol[v]), uint32(Fog) | 0xFF000000u) << v;
		// The alpha is turned into the centre of a table entry: 0 gives 0.5 / 32 and 255 gives
		// 31.5 / 32. Staying half an entry away from both borders keeps the lookup from mixing in
		// a neighbour across the edge. Because the coordinate carries the amount of fog, the
		// colour's own alpha is set to 255.
		EXPECT_NEAR(VB.m_pTV[0][2 * v], (31.0f * Fog.GetA() / 255.0f + 0.5f) / 32.0f, 1e-6) << v;
		EXPECT_EQ(VB.m_pTV[0][2 * v + 1], 0.0f);
	}
	const NTestSupport::CRCCall Draw = PortalDraw(F);
	EXPECT_EQ(Draw.m_lCol.size(), 4u);
	const CRC_Attributes& A = Draw.m_Attrib;
	EXPECT_EQ(A.m_TextureID[0], 55);
	EXPECT_EQ(A.m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_FALSE(A.m_Flags & (0x4 | 0x800));
	EXPECT_EQ(A.m_TexGenMode[0], 0) << "coordinates come with the vertices";
	EXPECT_EQ(MarksOfAllNodes(), 0);

	// Clear vertices draw nothing; nor does a frame without a scene fog state.
	F.m_spVBM->Begin(&F.m_RC);
	M.m_lMediums[2].m_FogDensity = 0.0f;
	M.Fog_RenderPortals(3, liPortals, 1);
	EXPECT_EQ(F.m_spVBM->GetVBCount(), 0);
	// The density is restored so that the last refusal can only come from the missing fog state.
	M.m_lMediums[2].m_FogDensity = 2.56f;
	CXR_Model_BSP::ms_pSceneFog = nullptr;
	M.Fog_RenderPortals(3, liPortals, 1);
	EXPECT_EQ(F.m_spVBM->GetVBCount(), 0);
}

TEST_F(CFogPortalWorld, StreamRefusesAFaceOutsideItsPortal)
{
	CPassFrame F;
	CXR_Model_BSP& M = *m_spModel;
	// The face still lists four indices, and index 3 is no longer below the vertex count. The
	// stream is built relative to the portal's vertices, so such an index would read beyond the
	// range handed to the draw.
	M.m_lFogPortals[1].m_nVertices = 3; // the face's fourth vertex now lies outside
	int nWords = 0;
	EXPECT_THROW(M.Fog_PortalStream(F.m_spVBM, 1, nWords), CCException);
}

TEST_F(CFogWorld, VertexFogThroughTheSceneFogStateAndItsApplication)
{
	CPassFrame F;
	CXR_Model_BSP& M = *m_spModel;
	Fill(M.m_lVertices, {CVec3Dfp32(1, 0, 0), CVec3Dfp32(3, 0, 0), CVec3Dfp32(5, 0, 0), CVec3Dfp32(7, 0, 0)});
	const uint16 liV[] = {0, 1, 2, 1, 2, 3};
	M.m_liVertices.Insertx(0, liV, 6);
	M.m_lFaces.SetLen(2);
	for (int f = 0; f < 2; f++)
	{
		M.m_lFaces[f].m_iiVertices = uint32(3 * f);
		M.m_lFaces[f].m_nVertices = 3;
	}
	M.InitializeListPtrs();
	// The scene fog state traces through this model from the eye at x = 9.
	F.m_spFS->AddFogInterface(m_spModel.Get());
	CMat4Dfp32 Camera;
	Camera.Unit();
	// Row 3 of the matrix holds the translation, so this places the eye at x = 9.
	Camera.k[3][0] = 9;
	F.m_spFS->SetCamera(Camera);
	F.m_spFS->TraceBound(CBox3Dfp32(CVec3Dfp32(0, -1, -1), CVec3Dfp32(10, 1, 1)));
	const uint16 liFaces[] = {0, 1};
	M.Fog_VertexFog(liFaces, 2);
	ASSERT_EQ(M.m_nFogTags, 4) << "vertices 1 and 2 are shared";
	const int lAlpha[] = {10, 8, 5, 3};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(uint32(M.m_lFogVertexColors[i]), uint32(Fog(lAlpha[i]))) << i;
	F.m_spFS->TraceBoundRelease();

	// The pass's buffer: positions from the tesselation, then colours (alpha 255) and
	// fog-table coordinates per face vertex.
	CXR_VertexBuffer VB;
	// RenderTesselate fills in where each face's vertices begin in the buffer, and
	// Fog_VertexFogApply needs these positions, so it has to come second. Shared vertices are
	// written once per face, which makes six buffer vertices out of four; liV leads from a buffer
	// vertex back to its model vertex.
	uint32 liFirst[2];
	ASSERT_TRUE(M.RenderTesselate(liFaces, 2, 0, F.m_spVBM, &VB, liFirst));
	ASSERT_TRUE(M.Fog_VertexFogApply(&VB, liFaces, 2, liFirst, 0));
	ASSERT_EQ(VB.m_nV, 6);
	for (int v = 0; v < 6; v++)
	{
		const int a = lAlpha[liV[v]];
		EXPECT_EQ(uint32(VB.m_pCol[v]), (0xFF000000u | kFogRGB)) << v;
		EXPECT_NEAR(VB.m_pTV[0][2 * v], (31.0f * a / 255.0f + 0.5f) / 32.0f, 1e-6) << v;
	}
	M.Fog_ClearVertexTags();

	// A leaf's pass keeps its colours from the leaf's smallest vertex on and the
	// application reads them back with that base.
	m_spView->m_EyePos = CVec3Dfp32(9, 0, 0);
	// With a smallest vertex of 1 the slot table is indexed by vertex number less 1. The last
	// argument of Fog_VertexFogApply must be the same base: with 0 it would look up vertex 1 in
	// the entry of vertex 2.
	M.m_lPortalLeaves[2].m_iVertexMin = 1;
	const uint16 liSecond[] = {1};
	M.Fog_VertexFogBSP(2, liSecond, 1, false);
	EXPECT_EQ(int(M.m_lFogVertexData[0]), 0) << "vertex 1 in slot 0";
	CXR_VertexBuffer VB2;
	ASSERT_TRUE(M.RenderTesselate(liSecond, 1, 0, F.m_spVBM, &VB2, liFirst));
	ASSERT_TRUE(M.Fog_VertexFogApply(&VB2, liSecond, 1, liFirst, 1));
	for (int v = 0; v < 3; v++)
		EXPECT_NEAR(VB2.m_pTV[0][2 * v], (31.0f * lAlpha[v + 1] / 255.0f + 0.5f) / 32.0f, 1e-6) << v;
	M.Fog_ClearVertexTags();

	// Without a scene fog state nothing is evaluated or applied; a full heap refuses.
	CXR_Model_BSP::ms_pSceneFog = nullptr;
	M.Fog_VertexFog(liFaces, 2);
	EXPECT_EQ(M.m_nFogTags, 0);
	EXPECT_FALSE(M.Fog_VertexFogApply(&VB, liFaces, 2, liFirst, 0));
	// The new frame brings its own scene fog state, so this refusal comes from the 64-byte heap
	// and not from the null state above.
	CPassFrame Full(64);
	EXPECT_FALSE(M.Fog_VertexFogApply(&VB, liFaces, 2, liFirst, 0));
}

// ---------------------------------------------------------------------------------
// Light passes

namespace
{
// A surface of one key frame with the given layers (flags, texture, ALPHAREF).
TPtr<CXW_Surface> LayeredSurface(std::initializer_list<std::tuple<uint32, int, int>> _lLayers)
{
	// Layers keep the order of the list. This matters to the light tests, because the first usable
	// bump layer and the one after it are given different roles.
	TPtr<CXW_Surface> spS = new CXW_Surface;
	TPtr<CXW_SurfaceSequence> spSeq = new CXW_SurfaceSequence;
	spSeq->SetNumKeyFrames(1);
	CXW_SurfaceKeyFrame* pKey = spSeq->GetKeyFrame(0);
	for (const auto& L : _lLayers)
	{
		CXW_SurfaceLayer Layer;
		Layer.m_Flags = std::get<0>(L);
		Layer.m_TextureID = std::get<1>(L);
		Layer.m_AlphaRef = uint8(std::get<2>(L));
		pKey->m_lTextures.Add(Layer);
	}
	spS->m_lspSequences.Add(spSeq);
	return spS;
}

// The block's extended record of kind _Kind; a zeroed record (and a failure) when it
// has none of that kind.
template <class T>
const T& ExtOf(const CRC_Attributes* _pA, uint32 _Kind)
{
	// A static object, so that the function can return a reference even when the record is
	// missing. The test then reports wrong values and goes on instead of reading through a null
	// pointer. The cast below is made only after the kind has been compared.
	static const T s_None = {};
	const CRC_ExtAttributes* pExt = _pA ? _pA->m_pExtAttrib : nullptr;
	EXPECT_TRUE(pExt && pExt->m_AttribType == _Kind) << "no extended record of kind " << _Kind;
	return (pExt && pExt->m_AttribType == _Kind) ? *static_cast<const T*>(pExt) : s_None;
}

const CRC_ExtAttributes_TexEnv& ProgramOf(const CRC_Attributes* _pA)
{
	return ExtOf<CRC_ExtAttributes_TexEnv>(_pA, CRC_EXTATTRIBUTES_TEXENV);
}

void ExpectInput(const CRC_NV10CombinerInput& _In, int _Register, int _Mapping, int _Usage, const char* _pWhat)
{
	// Compares the three parts that define one combiner input: the register read, how its value is
	// mapped and which components are used. The text is attached to each, as several inputs are
	// checked in a row.
	EXPECT_EQ(_In.m_Register, _Register) << _pWhat;
	EXPECT_EQ(_In.m_Mapping, _Mapping) << _pWhat;
	EXPECT_EQ(_In.m_ComponentUsage, _Usage) << _pWhat;
}

constexpr int UI = CRC_NV_UNSIGNED_IDENTITY;
} // namespace

TEST_F(CLightWorld, ProjectDynamic2TessellatesAtMost2048Faces)
{
	CPassFrame F;
	CXR_Model_BSP& M = *m_spModel;
	// The light is three units above the faces with range 4, which leaves a quarter of its
	// intensity: 0xFF404040 at every vertex.
	CXR_Light L(CVec3Dfp32(5, 5, 3), CVec3Dfp32(1, 1, 1), 4, 0, 0);
	CXR_VertexBuffer VB;
	const uint16 liFaces[] = {0, 1};
	ASSERT_TRUE(M.Light_ProjectDynamic_2(2, liFaces, L, &VB));
	ASSERT_EQ(VB.m_nV, 8);
	EXPECT_TRUE(VB.m_pAttrib->m_Flags & 0x800);
	CVec2Dfp32 lTV[8];
	CPixel32 lCol[8];
	// The expected values come from the single-face function, written at offsets 0 and 4. The pass
	// must place its faces one after the other in the same way.
	M.Light_ProjectDynamic(0, L, lTV, lCol, 0);
	M.Light_ProjectDynamic(1, L, lTV, lCol, 4);
	for (int v = 0; v < 8; v++)
	{
		EXPECT_EQ(VB.m_pTV[0][2 * v], lTV[v].k[0]) << v;
		EXPECT_EQ(VB.m_pTV[0][2 * v + 1], lTV[v].k[1]) << v;
		EXPECT_EQ(uint32(VB.m_pCol[v]), 0xFF404040u) << v;
	}
	// 2049 faces are refused before anything is built; so is a full heap.
	std::vector<uint16> liMany(2049, 0);
	CXR_VertexBuffer VB2;
	EXPECT_FALSE(M.Light_ProjectDynamic_2(2049, liMany.data(), L, &VB2));
	EXPECT_EQ(VB2.m_pV, nullptr);
	EXPECT_EQ(VB2.m_pAttrib, nullptr);
	CPassFrame Full(256);
	EXPECT_FALSE(M.Light_ProjectDynamic_2(2, liFaces, L, &VB2));
	EXPECT_EQ(VB2.m_pAttrib, nullptr);
}

TEST(BSPLightPasses, ExponentTexture)
{
	// The answer is the smallest n with 2^n >= exponent, capped at 7. For 3 that is 2, as 2 is too
	// small and 4 is enough; 16 is met exactly by 4; 200 would need 8 and is held at 7. Exponents
	// 0 and 1 both give 0.
	const int lCases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {16, 4}, {20, 5}, {128, 7}, {200, 7}, {255, 7}};
	for (const auto& C : lCases)
		EXPECT_EQ(CXR_Model_BSP::Light_ExponentTexture(C[0]), C[1]) << C[0];
}

TEST_F(CLightWorld, SimplePassIsCachedPerLight)
{
	CPassFrame F;
	CXR_Model_BSP::ms_TextureID_Attenuation = 77;
	CXR_Model_BSP::ms_TextureID_Normalize = 66;
	CXR_Model_BSP& M = *m_spModel;
	const CXR_Light L(CVec3Dfp32(2, 4, 8), CVec3Dfp32(1, 0.5f, 0), 4, 0, 0);
	// Without a texture the bump layer cannot serve as a normal map, so the surface must fall back
	// to the simple pass and share its block with a surface that has no bump layer.
	TPtr<CXW_Surface> spPlain = LayeredSurface({{0, 5, 0}, {XW_LAYERFLAGS_BUMP, 0, 0}}); // a bump layer without texture
	TPtr<CXW_Surface> spOther = LayeredSurface({{0, 6, 0}});

	// Named programs (capability bit 22).
	CXR_Model_BSP::ms_RenderCaps = 1 << 22;
	CXR_VertexBuffer VB1, VB2;
	ASSERT_TRUE(M.Light_RenderPasses(&VB1, 2, L, spPlain));
	ASSERT_TRUE(M.Light_RenderPasses(&VB2, 2, L, spOther));
	EXPECT_EQ(VB1.m_pAttrib, VB2.m_pAttrib) << "one block per light, reused for a second surface";
	EXPECT_EQ(F.m_spVBM->GetVBCount(), 0) << "no copies";
	const CRC_Attributes* pA = VB1.m_pAttrib;
	const CRC_ExtAttributes_TexEnv& P = ProgramOf(pA);
	EXPECT_STREQ(P.m_pProgramName, "ExpAttn_NdotL");
	for (int i = 0; i < CRC_ExtAttributes_TexEnv::MAXPARAMS; i++)
		EXPECT_EQ(uint32(P.m_lParams[i]), 0xFFFFFFFFu) << i;
	EXPECT_EQ(pA->m_TextureID[0], 66);
	EXPECT_EQ(pA->m_TextureID[1], 66);
	EXPECT_EQ(pA->m_TextureID[2], 77);
	EXPECT_EQ(pA->m_TextureID[3], 77);
	EXPECT_EQ(pA->m_TexGenMode[0], 0x111) << "object-linear s, t and r";
	// The planes give position minus light, (x - 2, y - 4, z - 8), which is the vector from the
	// light to the vertex. It points away from the light, which is why the combiner version below
	// negates one side of the dot product.
	const fp32 lPlanes[12] = {1, 0, 0, -2, 0, 1, 0, -4, 0, 0, 1, -8};
	for (int c = 0; c < 3; c++)
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(pA->m_pTexGenParams[0][c][i], lPlanes[4 * c + i]);
	EXPECT_EQ(pA->m_TexGenMode[1], 4);
	EXPECT_EQ(pA->m_TexGenMode[2] & 0xFF, 0x11);
	EXPECT_TRUE(pA->m_Flags & 0x800);
	EXPECT_EQ(pA->m_RasterMode, CRC_RASTERMODE_ADD);
	// The block is cached by light number alone. Without emptying the cache, the combiner version
	// would get the block made for the named programs.
	M.Light_UnTagDynamics();

	// Register combiners: colour = vertex colour x clamp(-2 x expand(0) . expand(1)) x A.
	CXR_Model_BSP::ms_RenderCaps = 0;
	CXR_VertexBuffer VB3;
	ASSERT_TRUE(M.Light_RenderPasses(&VB3, 2, L, spPlain));
	EXPECT_NE(VB3.m_pAttrib, VB1.m_pAttrib) << "the cache was emptied by untagging";
	const CRC_ExtAttributes_NV10& C = ExtOf<CRC_ExtAttributes_NV10>(VB3.m_pAttrib, CRC_EXTATTRIBUTES_NV10);
	EXPECT_EQ(C.m_Control & 0xFF, 2u);
	const CRC_NV10CombinerStage& S0 = C.m_lCombiners[0];
	ExpectInput(S0.m_lRGBInputs[0], CRC_NV_TEXTURE0, CRC_NV_EXPAND_NORMAL, CRC_NV_RGB, "expand(0)");
	ExpectInput(S0.m_lRGBInputs[1], CRC_NV_TEXTURE1, CRC_NV_EXPAND_NEGATE, CRC_NV_RGB, "-expand(1)");
	EXPECT_EQ(S0.m_RGBOutput.m_ABOutput, CRC_NV_SPARE0);
	// The product of the two expanded vectors is doubled on output, and the next stage reads it
	// with the unsigned mapping, so negative values, from faces turned away from the light, become
	// 0.
	EXPECT_EQ(S0.m_RGBOutput.m_Scale, CRC_NV_SCALE_BY_TWO);
	EXPECT_EQ(S0.m_RGBOutput.m_Flags, CRC_NV10OUTPUT_ABDOT);
	ExpectInput(S0.m_lAlphaInputs[0], CRC_NV_TEXTURE2, UI, CRC_NV_BLUE, "A: unit 2 blue");
	ExpectInput(S0.m_lAlphaInputs[1], CRC_NV_TEXTURE3, UI, CRC_NV_BLUE, "A: unit 3 blue");
	const CRC_NV10CombinerStage& S1 = C.m_lCombiners[1];
	ExpectInput(S1.m_lRGBInputs[0], CRC_NV_SPARE0, UI, CRC_NV_RGB, "clamped");
	ExpectInput(S1.m_lRGBInputs[1], CRC_NV_PRIMARY_COLOR, UI, CRC_NV_RGB, "vertex colour");
	ExpectInput(C.m_lFinalCombiner[0], CRC_NV_SPARE1, UI, CRC_NV_RGB, "final A");
	ExpectInput(C.m_lFinalCombiner[1], CRC_NV_SPARE0, UI, CRC_NV_ALPHA, "final B = A");
	ExpectInput(C.m_lFinalCombiner[6], CRC_NV_SPARE0, UI, CRC_NV_ALPHA, "alpha = A");

	// Lights past the cache build a block each time; a full heap draws nothing.
	CXR_VertexBuffer VB4, VB5;
	ASSERT_TRUE(M.Light_RenderPasses(&VB4, 40, L, spPlain));
	ASSERT_TRUE(M.Light_RenderPasses(&VB5, 40, L, spPlain));
	EXPECT_NE(VB4.m_pAttrib, VB5.m_pAttrib);
	// Also empties the slots, so the null check on slot 1 after the refusal starts from an empty
	// cache.
	M.Light_UnTagDynamics();
	CPassFrame Full(512);
	CXR_VertexBuffer VB6;
	EXPECT_FALSE(M.Light_RenderPasses(&VB6, 1, L, spPlain));
	EXPECT_EQ(VB6.m_pAttrib, nullptr);
	EXPECT_EQ(CXR_Model_BSP::ms_lpLightAttrib[1], nullptr);
	CXR_Model_BSP::ms_TextureID_Attenuation = 0;
	CXR_Model_BSP::ms_TextureID_Normalize = 0;
}

TEST_F(CLightWorld, BumpMappedLightInThreePasses)
{
	CPassFrame F;
	CXR_Model_BSP::ms_TextureID_Attenuation = 77;
	CXR_Model_BSP::ms_TextureID_Normalize = 66;
	// A different number for each exponent texture, so that the unit's texture shows which one was
	// chosen: exponent 20 picks number 5 and must give 105.
	for (int j = 0; j < 8; j++)
		CXR_Model_BSP::ms_lTextureID_Specular[j] = 100 + j;
	m_spView->m_EyePos = CVec3Dfp32(1, 2, 3);
	CXR_Model_BSP& M = *m_spModel;
	const CXR_Light L(CVec3Dfp32(2, 4, 8), CVec3Dfp32(1, 0.5f, 0), 4, 0, 0);
	// The first bump layer with a texture is the normal map, the next bump layer the
	// specular mask with exponent 20 (texture 5: 2^5 >= 20).
	TPtr<CXW_Surface> spBump = LayeredSurface(
		{{XW_LAYERFLAGS_BUMP, 0, 0}, {XW_LAYERFLAGS_BUMP, 11, 0}, {0, 13, 0}, {XW_LAYERFLAGS_BUMP, 12, 20}});

	// The surface, the light and the expectations on textures, flags and blending are the same for
	// both kinds of device. Only the extended records differ and are compared separately at the
	// end of each round.
	for (int bPrograms = 1; bPrograms >= 0; bPrograms--)
	{
		SCOPED_TRACE(bPrograms ? "programs" : "combiners");
		F.m_spVBM->Begin(&F.m_RC);
		CXR_Model_BSP::ms_RenderCaps = bPrograms ? 1 << 22 : 0;
		// Taken from the manager but not yet added to it, so the count of 2 below consists of the
		// copies alone. The positions and indices are local arrays that the buffers point to, and
		// they must live until the frame has been drawn.
		CXR_VertexBuffer& VB = *F.m_spVBM->Alloc_VB();
		CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)};
		uint16 liTri[3] = {0, 1, 2};
		VB.m_pV = lV;
		VB.m_nV = 3;
		VB.Render_IndexedTriangles(liTri, 1);
		VB.m_Priority = -0.97f;
		ASSERT_TRUE(M.Light_RenderPasses(&VB, 3, L, spBump));
		ASSERT_EQ(F.m_spVBM->GetVBCount(), 2) << "the two copies, added at once";
		const CXR_VertexBuffer& C2 = *F.m_spVBM->GetVB(0);
		const CXR_VertexBuffer& C3 = *F.m_spVBM->GetVB(1);
		// The copies are drawn at the item's priority plus 10 and plus 10.001: -0.97 gives 9.03
		// and 9.031. The small step keeps the third pass behind the second, which must already
		// have written destination alpha.
		EXPECT_FLOAT_EQ(C2.m_Priority, 9.03f);
		EXPECT_FLOAT_EQ(C3.m_Priority, 9.031f);
		EXPECT_EQ(C2.m_pV, VB.m_pV) << "same geometry";
		EXPECT_EQ(C3.m_piPrim, VB.m_piPrim);

		// Pass 1 on the item: bump texture, normalisation map, attenuation.
		const CRC_Attributes* pA1 = VB.m_pAttrib;
		EXPECT_EQ(pA1->m_TextureID[0], 11);
		EXPECT_EQ(pA1->m_TextureID[1], 66);
		EXPECT_EQ(pA1->m_TextureID[2], 77);
		EXPECT_EQ(pA1->m_TexGenMode[1], 7);
		EXPECT_EQ(pA1->m_pTexGenParams[1][0][2], 8.0f) << "the light's position";
		EXPECT_EQ(pA1->m_RasterMode, CRC_RASTERMODE_ADD);
		EXPECT_TRUE(pA1->m_Flags & 0x800);
		// Pass 2: the specular mask into destination alpha.
		const CRC_Attributes* pA2 = C2.m_pAttrib;
		EXPECT_EQ(pA2->m_TextureID[0], 12);
		EXPECT_EQ(pA2->m_iTexCoordSet[0], 0);
		EXPECT_EQ(pA2->m_TextureID[1], 77);
		EXPECT_EQ(pA2->m_TextureID[2], 77);
		EXPECT_TRUE(pA2->m_Flags & 0x400);
		EXPECT_TRUE(pA2->m_Flags & 0x800);
		EXPECT_FALSE(pA2->m_Flags & 0x8000);
		// Pass 3: the half-angle cube-map lookup with exponent texture 5.
		const CRC_Attributes* pA3 = C3.m_pAttrib;
		for (int u = 0; u < 3; u++)
			EXPECT_EQ(pA3->m_TextureID[u], 11) << u;
		EXPECT_EQ(pA3->m_TextureID[3], 105);
		EXPECT_EQ(pA3->m_TexGenMode[1], 10);
		// Two points of four numbers each, the light and the eye, both with a 1 at the end. The
		// half-angle vector is derived from the two, so the eye must come from the current view.
		const fp32 lPoints[8] = {2, 4, 8, 1, 1, 2, 3, 1};
		for (int i = 0; i < 8; i++)
			EXPECT_EQ(pA3->m_pTexGenParams[1][0][i], lPoints[i]) << i;
		EXPECT_EQ(pA3->m_TexGenMode[2], 9);
		EXPECT_EQ(pA3->m_TexGenMode[3], 9);
		EXPECT_TRUE(pA3->m_Flags & 0x8);
		EXPECT_TRUE(pA3->m_Flags & 0x800);
		EXPECT_EQ(pA3->m_SourceBlend, 7);
		EXPECT_EQ(pA3->m_DestBlend, 2);

		// Colour (1, 0.5, 0) as bytes FF, 80, 00, and halved and rounded to 80, 40, 00 for the
		// third pass.
		const uint32 Intensity = 0xFFFF8000u, Half = 0xFF804000u;
		if (bPrograms)
		{
			const CRC_ExtAttributes_TexEnv& P1 = ProgramOf(pA1);
			EXPECT_STREQ(P1.m_pProgramName, "ExpAttn_NMapdotL");
			EXPECT_EQ(uint32(P1.m_lParams[0]), Intensity);
			EXPECT_EQ(uint32(P1.m_lParams[1]), 0xFFFFFFFFu);
			const CRC_ExtAttributes_TexEnv& P2 = ProgramOf(pA2);
			EXPECT_STREQ(P2.m_pProgramName, "DestAlphaExpAttn");
			EXPECT_EQ(uint32(P2.m_lParams[0]), 0xFFFFFFFFu);
			const CRC_ExtAttributes_TexEnv& P3 = ProgramOf(pA3);
			EXPECT_STREQ(P3.m_pProgramName, "ExpAttn_NMapHSpaceCubeMap");
			EXPECT_EQ(uint32(P3.m_lParams[0]), Half);
			EXPECT_EQ(P3.m_lParams[1], 0);
			EXPECT_EQ(uint32(P3.m_lParams[2]), 0xFFFFFFFFu);
			// Leaves the round here, so the record checks and the drawing below are done in the
			// combiner round only.
			continue;
		}
		// Pass 1: clamp(expand(1) . expand(0)) x A x the light's colour, alpha 0.
		const CRC_ExtAttributes_NV10& E1 = ExtOf<CRC_ExtAttributes_NV10>(pA1, CRC_EXTATTRIBUTES_NV10);
		ExpectInput(E1.m_lCombiners[0].m_lRGBInputs[0], CRC_NV_TEXTURE1, CRC_NV_EXPAND_NORMAL, CRC_NV_RGB, "expand(1)");
		ExpectInput(E1.m_lCombiners[0].m_lRGBInputs[1], CRC_NV_TEXTURE0, CRC_NV_EXPAND_NORMAL, CRC_NV_RGB, "expand(0)");
		EXPECT_EQ(E1.m_lCombiners[0].m_RGBOutput.m_Flags, CRC_NV10OUTPUT_ABDOT);
		ExpectInput(E1.m_lCombiners[1].m_lRGBInputs[1], CRC_NV_CONSTANT_COLOR0, UI, CRC_NV_RGB, "light colour");
		EXPECT_EQ(uint32(E1.m_lConst0[1]), Intensity);
		ExpectInput(E1.m_lFinalCombiner[1], CRC_NV_SPARE0, UI, CRC_NV_ALPHA, "x A");
		ExpectInput(E1.m_lFinalCombiner[6], CRC_NV_ZERO, UI, CRC_NV_ALPHA, "alpha 0");
		// Pass 2: colour 0, alpha = unit 0 blue x unit 1 blue x unit 2 blue.
		const CRC_ExtAttributes_NV10& E2 = ExtOf<CRC_ExtAttributes_NV10>(pA2, CRC_EXTATTRIBUTES_NV10);
		ExpectInput(E2.m_lCombiners[0].m_lAlphaInputs[0], CRC_NV_TEXTURE0, UI, CRC_NV_BLUE, "unit 0 blue");
		ExpectInput(E2.m_lCombiners[0].m_lAlphaInputs[1], CRC_NV_TEXTURE1, UI, CRC_NV_BLUE, "unit 1 blue");
		ExpectInput(E2.m_lCombiners[1].m_lAlphaInputs[1], CRC_NV_TEXTURE2, UI, CRC_NV_BLUE, "unit 2 blue");
		ExpectInput(E2.m_lFinalCombiner[0], CRC_NV_ZERO, UI, CRC_NV_RGB, "colour 0");
		ExpectInput(E2.m_lFinalCombiner[6], CRC_NV_SPARE0, UI, CRC_NV_ALPHA, "alpha");
		// Pass 3: texture shaders, then unit 3 x half the light's colour.
		const CRC_ExtAttributes_NV20& E3 = ExtOf<CRC_ExtAttributes_NV20>(pA3, CRC_EXTATTRIBUTES_NV20);
		const int lOps[4] = {CRC_NV_TEXTURE_2D, CRC_NV_DOT_PRODUCT, CRC_NV_DOT_PRODUCT,
			CRC_NV_DOT_PRODUCT_TEXTURE_CUBE_MAP};
		for (int i = 0; i < 4; i++)
		{
			EXPECT_EQ(E3.m_lTextureShaders[i].m_Operation, lOps[i]) << i;
			EXPECT_EQ(E3.m_lTextureShaders[i].m_PreviousTexture, CRC_NV_TEXTURE0) << i;
		}
		EXPECT_EQ(E3.m_TextureShaderSwitch, 1);
		ExpectInput(E3.m_lCombiners[0].m_lRGBInputs[0], CRC_NV_TEXTURE3, UI, CRC_NV_RGB, "unit 3");
		EXPECT_EQ(uint32(E3.m_lConst0[0]), Half);
		ExpectInput(E3.m_lFinalCombiner[6], CRC_NV_ZERO, UI, CRC_NV_ALPHA, "alpha 0");

		// As the render context receives them: the two copies draw in priority order.
		F.m_spVBM->AddVB(&VB);
		F.Render();
		const std::vector<NTestSupport::CRCCall> lDraws = F.m_RC.Calls("Render_IndexedTriangles");
		ASSERT_EQ(lDraws.size(), 3u);
		EXPECT_EQ(lDraws[0].m_Attrib.m_TextureID[1], 66) << "the item first (priority -0.97)";
		EXPECT_EQ(lDraws[1].m_Attrib.m_TextureID[0], 12);
		EXPECT_EQ(lDraws[2].m_Attrib.m_TextureID[3], 105);
	}

	// A heap that refuses part of the three passes draws none of them.
	CPassFrame Full(1200);
	CXR_VertexBuffer VB;
	EXPECT_FALSE(M.Light_RenderPasses(&VB, 3, L, spBump));
	EXPECT_EQ(Full.m_spVBM->GetVBCount(), 0);
	EXPECT_EQ(VB.m_pAttrib, nullptr);
	CXR_Model_BSP::ms_TextureID_Attenuation = 0;
	CXR_Model_BSP::ms_TextureID_Normalize = 0;
	for (int j = 0; j < 8; j++)
		CXR_Model_BSP::ms_lTextureID_Specular[j] = 0;
}

TEST(BSPLightPasses, FaceQueuesDrawLitFacesThroughTheLightPasses)
{
	CRenderEnv Env;
	NTestSupport::CSurfaceContextScope SC;
	CPassFrame F;
	// The frame has just set this static; the queues are drawn here without an engine.
	CXR_Model_BSP::ms_pEngine = nullptr;
	CXR_Model_BSP::ms_BasePriority_Opaque = 0.0f;
	NBSPHandMade::CHandModel H;
	const int s = H.AddSurface();
	H.AddFace(4, s);
	H.Finish();
	H.PostRead();
	CXR_Model_BSP::ms_spWLS = new CXR_WorldLightState;
	CXR_Model_BSP::ms_spWLS->Create(256, 16, 4);
	CXR_Model_BSP::ms_spWLS->AddDynamic(CVec3Dfp32(0, 0, 10), CVec3Dfp32(1, 1, 1), 100.0f, 0, 0);
	// The tag is written by hand, bit 0 for light 0, instead of running the tagging. The test thus
	// depends on the drawing alone.
	H.M.m_liTagFaces[0] = 1;
	// A device of light programs (0x40000) that runs named programs (bit 22).
	CXR_Model_BSP::ms_RenderCaps = 0x40000 | (1 << 22);
	H.M.m_lVBFaceQueues[0].Add(0);
	H.M.VB_ClearQueues();
	H.M.VB_RenderFaceQueues();
	int nPasses = 0;
	for (int i = 0; i < F.m_spVBM->GetVBCount(); i++)
	{
		const CXR_VertexBuffer* pVB = F.m_spVBM->GetVB(i);
		const CRC_ExtAttributes* pExt = pVB->m_pAttrib ? pVB->m_pAttrib->m_pExtAttrib : nullptr;
		// The manager also holds buffers that belong to other passes of the face. Those without a
		// named program are skipped, so just the light passes are counted.
		if (!pExt || pExt->m_AttribType != CRC_EXTATTRIBUTES_TEXENV)
			continue;
		EXPECT_STREQ(static_cast<const CRC_ExtAttributes_TexEnv*>(pExt)->m_pProgramName, "ExpAttn_NdotL");
		EXPECT_FLOAT_EQ(pVB->m_Priority, -1.0f);
		nPasses++;
	}
	EXPECT_EQ(nPasses, 1) << "the lit face's pass of light 0";
	H.M.VB_Flush();
	// Runs while the light state still exists, and clears the hand-written tag and the cached
	// blocks before the static is dropped.
	H.M.Light_UnTagDynamics();
	CXR_Model_BSP::ms_spWLS = nullptr;
}

TEST_F(CLightWorld, TheEngineAsksForSingleSidedLighting)
{
	CPassFrame F;
	CXR_Model_BSP& M = *m_spModel;
	AddLight(CVec3Dfp32(5, 5, -1), 3); // behind the faces
	// Light_TagDynamics takes the setting from the engine, so the test never touches the model's
	// static switch itself. The light is one unit behind the faces and well within range, so only
	// the sidedness can keep it from tagging.
	F.m_Engine.m_bSingleSided = true;
	M.Light_TagDynamics();
	EXPECT_EQ(M.m_nLightTagged, 0);
	M.Light_UnTagDynamics();
	F.m_Engine.m_bSingleSided = false;
	M.Light_TagDynamics();
	EXPECT_EQ(Mask(0), 1);
	M.Light_UnTagDynamics();
}
