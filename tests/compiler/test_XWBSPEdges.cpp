// Shared-edge tables of the world compiler's BSP model.
#include "XWBSPFixture.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace NBSPTest;
using NTestSupport::CLogCapture;

namespace
{
// Each face's edge k, from the tables, must run between the face's vertices k and k + 1
// in one direction or the other, and its pair must name the face on the matching side.
void ExpectTablesConsistent(const CXR_BSP_Model& _Model)
{
	ASSERT_EQ(_Model.m_lEdges.Len(), _Model.m_lEdgeFaces.Len());
	for (int f = 0; f < _Model.m_lFaces.Len(); f++)
	{
		const CBSP_FaceZdk& Face = _Model.m_lFaces[f];
		if (Face.m_iiEdges < 0)
			continue;
		const int nV = Face.m_nVertices;
		for (int k = 0; k < nV; k++)
		{
			const int iEdge = int(_Model.m_liEdges[Face.m_iiEdges + k]);
			ASSERT_GE(iEdge, 0) << "face " << f << " edge " << k;
			ASSERT_LT(iEdge, _Model.m_lEdges.Len());
			const int a = int(_Model.m_liVertices[int(Face.m_iiVertices) + k]);
			const int b = int(_Model.m_liVertices[int(Face.m_iiVertices) + (k + 1) % nV]);
			const CBSP_Edge& E = _Model.m_lEdges[iEdge];
			const CBSP_EdgeFaces& P = _Model.m_lEdgeFaces[iEdge];
			if (E.m_iV0 == a && E.m_iV1 == b)
				EXPECT_EQ(P.m_iFaces[0], uint32(f));
			else
			{
				EXPECT_TRUE(E.m_iV0 == b && E.m_iV1 == a) << "face " << f << " edge " << k;
				EXPECT_EQ(P.m_iFaces[1], uint32(f) | 0x40000000u);
			}
		}
	}
}
} // namespace

TEST(XWBSPEdges, ClosedCubeSharesEveryEdge)
{
	CXR_BSP_Model Model;
	AddCube(Model);
	MakeSingleLeafTree(Model);
	CLogCapture Log;
	Model.CreateEdges();
	ASSERT_EQ(Model.m_lEdges.Len(), 12);
	for (int e = 0; e < 12; e++)
	{
		const CBSP_EdgeFaces& P = Model.m_lEdgeFaces[e];
		EXPECT_TRUE(P.IsValid(0) && P.IsValid(1)) << e;
		EXPECT_FALSE(P.IsReversed(0)) << e;
		EXPECT_TRUE(P.IsReversed(1)) << e;
	}
	ExpectTablesConsistent(Model);
	EXPECT_EQ(Model.m_liEdges.Len(), 24);
	EXPECT_EQ(Model.m_liEdges.GetGrow(), 128);
	EXPECT_EQ(Log.Lines().front(), "Creating edges...");
	EXPECT_TRUE(Log.Has("Edge 0, iv 0 -> 1, Faces 00000000, 40000002"));
	EXPECT_TRUE(Log.Has("Face 00000005"));
	EXPECT_EQ(Log.Count("        Edge "), 24);
	EXPECT_EQ(Log.Lines()[Log.Lines().size() - 2], "    24 edges");
	EXPECT_EQ(Log.Lines().back(), "    12 shared edges");
	// Building again gives the same tables.
	std::vector<uint32> lBefore(Model.m_liEdges.GetBasePtr(), Model.m_liEdges.GetBasePtr() + 24);
	Model.CreateEdges();
	EXPECT_EQ(std::vector<uint32>(Model.m_liEdges.GetBasePtr(), Model.m_liEdges.GetBasePtr() + 24), lBefore);
}

TEST(XWBSPEdges, DirectionVisibilityAndThirdFaces)
{
	auto v = [](int x, int y) { return CVec3Dfp64(x, y, 0); };
	struct CCase
	{
		const char* m_pName;
		std::vector<std::vector<CVec3Dfp64>> m_lFaces;
		std::vector<int> m_lFlags;
		int m_nEdges;
		int m_nWarnings;
	};
	const int V = XW_BSPFACE_VISIBLE;
	const std::vector<CCase> lCases = {
		{"shared backwards", {{v(0, 0), v(1, 0), v(1, 1)}, {v(1, 0), v(0, 0), v(0, -1)}}, {V, V}, 5, 0},
		{"used the same way twice", {{v(0, 0), v(1, 0), v(1, 1)}, {v(0, 0), v(1, 0), v(1, -1)}}, {V, V}, 6, 0},
		{"transparent and invisible faces", {{v(0, 0), v(1, 0), v(1, 1)}, {v(1, 0), v(0, 0), v(0, -1)}, {v(1, 0), v(0, 0), v(0, 1)}},
			{V, V | XW_BSPFACE_TRANSPARENT, 0}, 3, 0},
		{"a third face", {{v(0, 0), v(1, 0), v(1, 1)}, {v(1, 0), v(0, 0), v(0, -1)}, {v(1, 0), v(0, 0), v(-1, 1)}}, {V, V, V}, 8, 1},
	};
	for (const CCase& Case : lCases)
	{
		CXR_BSP_Model Model;
		for (size_t f = 0; f < Case.m_lFaces.size(); f++)
		{
			const std::vector<CVec3Dfp64>& l = Case.m_lFaces[f];
			AddFace(Model, {l[0], l[1], l[2]}, Case.m_lFlags[f]);
		}
		MakeSingleLeafTree(Model);
		CLogCapture Log;
		Model.CreateEdges();
		EXPECT_EQ(Model.m_lEdges.Len(), Case.m_nEdges) << Case.m_pName;
		ExpectTablesConsistent(Model);
		for (size_t f = 0; f < Case.m_lFaces.size(); f++)
		{
			if (!(Case.m_lFlags[f] & V) || (Case.m_lFlags[f] & XW_BSPFACE_TRANSPARENT))
			{
				EXPECT_EQ(Model.m_lFaces[int(f)].m_iiEdges, -1) << Case.m_pName;
			}
		}
		EXPECT_EQ(Log.Count("WARNING: Edge from vertex "), Case.m_nWarnings) << Case.m_pName;
		if (Case.m_nWarnings)
		{
			EXPECT_TRUE(Log.Has("WARNING: Edge from vertex 0->1, 00000000, 40000001, 40000002, (0.000,0.000,0.000) to "
								"(1.000,0.000,0.000) is used by more than two faces."));
		}
	}
}

TEST(XWBSPEdges, DumpOnlyBelowFiftyFaces)
{
	for (int nFaces : {49, 50})
	{
		CXR_BSP_Model Model;
		for (int f = 0; f < nFaces; f++)
			AddFace(Model, {CVec3Dfp64(f * 2, 0, 0), CVec3Dfp64(f * 2 + 1, 0, 0), CVec3Dfp64(f * 2, 1, 0)}, f ? XW_BSPFACE_VISIBLE : 0);
		MakeSingleLeafTree(Model);
		CLogCapture Log;
		Model.CreateEdges();
		EXPECT_EQ(Model.m_lEdges.Len(), 3 * (nFaces - 1));
		EXPECT_EQ(Model.m_liEdges.GetGrow(), 3 * nFaces);
		const int nDump = (nFaces < 50) ? 1 : 0;
		EXPECT_EQ(Log.Count("Edge "), nDump * 3 * (nFaces - 1)) << nFaces;
		EXPECT_EQ(Log.Count("Face "), nDump * nFaces) << nFaces;
		EXPECT_EQ(Log.Count("        No edges"), nDump) << nFaces;
		EXPECT_TRUE(Log.Has(CStr("    %d shared edges", 3 * (nFaces - 1)).Str()));
	}
}

// Faces beyond 32 vertices are entered whole: two fans of 40 and 200 vertices around one
// circle, the second wound backwards, share every edge.
TEST(XWBSPEdges, LargeFacesAreEnteredWhole)
{
	for (int nV : {40, 200})
	{
		CXR_BSP_Model Model;
		std::vector<CVec3Dfp64> lRing;
		for (int i = 0; i < nV; i++)
		{
			fp64 a = 2.0 * M_PI * i / nV;
			lRing.push_back(CVec3Dfp64(100 * std::cos(a), 100 * std::sin(a), 0));
		}
		for (int Side = 0; Side < 2; Side++)
		{
			CBSP_FaceZdk Face;
			Face.m_Flags = XW_BSPFACE_VISIBLE;
			Face.SetVertices(Model.m_liVertices.Len(), nV);
			for (int i = 0; i < nV; i++)
				Model.m_liVertices.Add(uint32(Model.AddVertex(lRing[Side ? nV - 1 - i : i], 0.001, 0)));
			Face.SetPlane(Model.AddPlane(Plane(0, 0, Side ? -1 : 1, 0)));
			Model.m_lFaces.Add(Face);
		}
		MakeSingleLeafTree(Model);
		CLogCapture Log;
		Model.CreateEdges();
		ASSERT_EQ(Model.m_lEdges.Len(), nV) << nV;
		for (int e = 0; e < nV; e++)
			EXPECT_TRUE(Model.m_lEdgeFaces[e].IsValid(1)) << nV << " edge " << e;
		ExpectTablesConsistent(Model);
	}
}

// The reverse search follows the tree: faces in leaves on both sides of a plane the
// edge lies on are found; a face in a leaf the edge does not reach is not.
TEST(XWBSPEdges, SearchFollowsTheTree)
{
	// Split at x = 0.5 with node 1 as the root: the -x face behind, the +x face in
	// front, the others in both leaves.
	CXR_BSP_Model Tree;
	AddCube(Tree);
	MakeSplitTree(Tree, Plane(1, 0, 0, -0.5), {1, 2, 3, 4, 5}, {0, 2, 3, 4, 5});
	CLogCapture Log;
	Tree.CreateEdges();
	EXPECT_EQ(Tree.m_lEdges.Len(), 12);
	for (int e = 0; e < 12; e++)
		EXPECT_TRUE(Tree.m_lEdgeFaces[e].IsValid(1)) << e;
	ExpectTablesConsistent(Tree);
	EXPECT_EQ(Log.Count("WARNING"), 0);
}
