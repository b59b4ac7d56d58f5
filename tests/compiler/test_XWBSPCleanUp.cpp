// Clean-up of the world compiler's BSP model: the sanity checks and their lines, nodraw
// and empty faces, solid and unreachable leaves, T-junction passes, node renumbering
// with the portals that follow the nodes, and the statistics line.
#include "XWBSPRoomFixture.h"

#include "LogCapture.h"
#include "TestRenderContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace NBSPTest;
using namespace NBSPRoomTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
int CountLines(const CLogCapture& _Log, const std::string& _Line)
{
	return int(std::count(_Log.Lines().begin(), _Log.Lines().end(), _Line));
}

// The index of the first line equal to _Line at or after _iFrom, -1 when none is.
int FindLine(const CLogCapture& _Log, const std::string& _Line, int _iFrom = 0)
{
	const std::vector<std::string>& l = _Log.Lines();
	for (int i = std::max(_iFrom, 0); i < int(l.size()); i++)
		if (l[i] == _Line)
			return i;
	return -1;
}

// The coordinates of a face's vertices in order.
std::vector<CVec3Dfp64> FacePoints(const CXR_BSP_Model& _Model, int _iFace)
{
	const CBSP_FaceZdk& Face = _Model.m_lFaces[_iFace];
	std::vector<CVec3Dfp64> l;
	for (int v = 0; v < int(Face.m_nVertices); v++)
		l.push_back(_Model.m_lVertices[int(_Model.m_liVertices[int(Face.m_iiVertices) + v])]);
	return l;
}

// A model of the given faces in one air leaf (node 1), mediums 0 solid and 1 air.
void MakeAirLeaf(CXR_BSP_Model& _Model)
{
	AddMediums(_Model);
	MakeSingleLeafTree(_Model);
	_Model.m_lNodes[1].m_iMedium = MEDIUM_VIS;
}

TPtr<CXW_Surface> NoDrawSurface()
{
	TPtr<CXW_Surface> spSurface = new CXW_Surface;
	spSurface->m_Name = "NODRAW";
	spSurface->m_Flags |= XW_SURFFLAGS_DELETE;
	return spSurface;
}
} // namespace

TEST(XWBSPCleanUp, ClosedBoxRoomLogsEveryStepAndCountsTriangles)
{
	// One air room 0..256 in solid space: the tree's solid leaves go, the room's leaf
	// keeps its six quads, whose corners are shared.
	CXR_BSP_Model Model;
	AddMediums(Model);
	CRoomTree Tree(Model, {CRoom(V(0, 0, 0), V(256, 256, 256))});
	const int nNodesBefore = Model.m_lNodes.Len();

	CLogCapture Log;
	Model.CleanUp();

	const std::vector<std::string> lSteps = {"Cleaning up...", "Vertex sanity check #1:", "Vertex sanity check #2:",
		"Removing duplicate vertices...", "Vertex sanity check #3:", "Vertex sanity check #4:", "Vertex sanity check #5:"};
	int iAt = -1;
	for (const std::string& Step : lSteps)
	{
		const int iLine = FindLine(Log, Step, iAt + 1);
		EXPECT_GT(iLine, iAt) << Step;
		iAt = std::max(iLine, iAt);
	}
	// Quads only: twice as many triangles as faces. Node 0, the split nodes and the room.
	int nSplits = 0;
	for (int n = 0; n < Model.m_lNodes.Len(); n++)
		nSplits += Model.m_lNodes[n].IsNode();
	EXPECT_EQ(Model.m_lNodes.Len(), nSplits + 2);
	EXPECT_LT(Model.m_lNodes.Len(), nNodesBefore);
	EXPECT_EQ(Log.Lines().back(), CStr("FACES: 6 (TRIANGLES 12), VERTICES: 8, NODES: %d", Model.m_lNodes.Len()).Str());
	EXPECT_FALSE(Log.HasPart("WARNING"));
	EXPECT_FALSE(Log.Has("Removing T-crosses..."));

	// Every link to a solid leaf is 0; the one leaf left is the room, inside it air.
	for (int n = 1; n < Model.m_lNodes.Len(); n++)
	{
		const CBSP_NodeZdk& Node = Model.m_lNodes[n];
		if (Node.IsLeaf())
		{
			EXPECT_EQ(Node.m_iMedium, MEDIUM_VIS);
			EXPECT_EQ(Node.m_nFaces, 6);
			EXPECT_EQ(Node.m_iiFaces, 0);
		}
		else
			for (int iChild : {int(Node.m_iFront), int(Node.m_iBack)})
				if (iChild)
				{
					ASSERT_LT(iChild, Model.m_lNodes.Len());
					EXPECT_EQ(Model.m_lNodes[iChild].m_iParent, n);
				}
	}
	EXPECT_EQ(Model.GetMedium(V(128, 128, 128)), XW_MEDIUM_AIR | XW_MEDIUM_VIS);
	EXPECT_EQ(Model.GetMedium(V(300, 128, 128)), Model.m_lMediums[MEDIUM_SOLID].m_MediumFlags);
	for (int f = 0; f < Model.m_lFaces.Len(); f++)
	{
		EXPECT_EQ(Model.m_lFaces[f].m_nVertices, 4u);
		for (const CVec3Dfp64& p : FacePoints(Model, f))
			for (int k = 0; k < 3; k++)
				EXPECT_TRUE(p.k[k] == 0.0 || p.k[k] == 256.0);
	}
}

TEST(XWBSPCleanUp, SanityCheckReportsEachFault)
{
	CXR_BSP_Model Model;
	AddFace(Model, {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0)}); // 0: good
	AddFace(Model, {V(0, 0, 0), V(1, 0, 0)});             // 1: two vertices
	CBSP_FaceZdk Face;
	Face.SetVertices(0, 0);
	Model.m_lFaces.Add(Face); // 2: empty
	Face.SetVertices(3, 4);
	Model.m_lFaces.Add(Face); // 3: run past the 5 indices
	Model.m_liVertices.Add(7);
	Face.SetVertices(3, 3);
	Model.m_lFaces.Add(Face); // 4: index 7 of 3 vertices
	ASSERT_EQ(Model.m_liVertices.Len(), 6);

	struct CCase
	{
		bool m_bSkipEmpty;
		std::vector<std::string> m_lLines;
	} lCases[] = {
		{true,
			{"    WARNING: Bad face. (1) 2 vertices", "    WARNING: Bad face. (3) Index-index out of range. iiv 3, nv 4, niV 6",
				"    WARNING: Bad face. (4) Vertex-Index out of range. iv 7, niV 6"}},
		{false,
			{"    WARNING: Bad face. (1) 2 vertices", "    WARNING: Bad face. (2) 0 vertices",
				"    WARNING: Bad face. (3) Index-index out of range. iiv 3, nv 4, niV 6",
				"    WARNING: Bad face. (4) Vertex-Index out of range. iv 7, niV 6"}},
	};
	for (const CCase& Case : lCases)
	{
		CLogCapture Log;
		Model.CheckFaceSanity(Case.m_bSkipEmpty);
		EXPECT_EQ(Log.Lines(), Case.m_lLines) << Case.m_bSkipEmpty;
	}
}

TEST(XWBSPCleanUp, OverlongFacesAreReportedAtEveryCheckAndKept)
{
	// 33 vertices: just past the limit the checks hold; 200: past what the fan start fix
	// of the T-junction passes takes.
	for (int nV : {33, 200})
		for (int32 Flags : {0, 0x2})
		{
			CXR_BSP_Model Model;
			CBSP_FaceZdk Face;
			Face.m_Flags = XW_BSPFACE_VISIBLE;
			Face.SetVertices(0, nV);
			for (int i = 0; i < nV; i++)
			{
				const fp64 a = -2.0 * M_PI * i / nV;
				Model.m_liVertices.Add(uint32(Model.m_lVertices.Add(V(64 * std::cos(a), 64 * std::sin(a), 0))));
			}
			Face.SetPlane(Model.AddPlane(Plane(0, 0, 1, 0)));
			Model.m_lFaces.Add(Face);
			MakeAirLeaf(Model);
			Model.m_BuildFlags = Flags;

			CLogCapture Log;
			Model.CleanUp();
			const std::string Bad = CStr("    WARNING: Bad face. (0) %d vertices", nV).Str();
			EXPECT_EQ(CountLines(Log, Bad), 4) << nV << " " << Flags;
			EXPECT_EQ(Log.Lines().back(), CStr("FACES: 1 (TRIANGLES %d), VERTICES: %d, NODES: 2", nV - 2, nV).Str());
			EXPECT_EQ(int(Model.m_lFaces[0].m_nVertices), nV);
		}
}

TEST(XWBSPCleanUp, SameInputGivesTheSameLists)
{
	auto Build = [](CXR_BSP_Model& _Model) {
		AddMediums(_Model);
		CRoomTree Tree(_Model, {CRoom(V(0, 0, 0), V(256, 128, 128)), CRoom(V(256, 32, 0), V(512, 96, 96))});
		_Model.m_BuildFlags = 0x1002;
		CLogCapture Log;
		_Model.CleanUp();
	};
	CXR_BSP_Model A, B;
	Build(A);
	Build(B);
	// Lists of plain numbers compare as bytes; faces and nodes field by field (their
	// records have padding).
	auto Bytes = [](const auto& _l) {
		const uint8* p = (const uint8*)_l.GetBasePtr();
		return std::vector<uint8>(p, p + _l.ListSize());
	};
	auto Faces = [](const CXR_BSP_Model& _M) {
		std::vector<int64> l;
		for (int f = 0; f < _M.m_lFaces.Len(); f++)
		{
			const CBSP_FaceZdk& F = _M.m_lFaces[f];
			l.insert(l.end(), {int64(F.m_iiVertices), int64(F.m_nVertices), F.m_Flags, F.m_iPlane, F.m_iSurface, F.m_iMapping,
								  F.iOriginal, F.m_iiEdges});
		}
		return l;
	};
	auto Nodes = [](const CXR_BSP_Model& _M) {
		std::vector<int64> l;
		for (int n = 0; n < _M.m_lNodes.Len(); n++)
		{
			const CBSP_NodeZdk& N = _M.m_lNodes[n];
			l.insert(l.end(), {N.m_iPlane, N.m_iFront, N.m_iBack, N.m_iParent, N.m_iiFaces, N.m_Flags, N.m_iPortalLeaf});
		}
		return l;
	};
	EXPECT_EQ(Faces(A), Faces(B));
	EXPECT_EQ(Nodes(A), Nodes(B));
	EXPECT_EQ(Bytes(A.m_lVertices), Bytes(B.m_lVertices));
	EXPECT_EQ(Bytes(A.m_liVertices), Bytes(B.m_liVertices));
	EXPECT_EQ(Bytes(A.m_liFaces), Bytes(B.m_liFaces));
	EXPECT_EQ(Bytes(A.m_liEdges), Bytes(B.m_liEdges));
	EXPECT_GT(A.m_lFaces.Len(), 6);
	EXPECT_GT(A.m_lEdges.Len(), 0);
}

TEST(XWBSPCleanUp, TCrossPassesRunOnlyWithTheirFlag)
{
	// The square 0..4 has the vertex (4, 2) of its two neighbours on its right edge.
	for (int32 Flags : {0, 0x2})
	{
		CXR_BSP_Model Model;
		AddFace(Model, {V(0, 0, 0), V(4, 0, 0), V(4, 4, 0), V(0, 4, 0)});
		AddFace(Model, {V(4, 0, 0), V(8, 0, 0), V(8, 2, 0), V(4, 2, 0)});
		AddFace(Model, {V(4, 2, 0), V(8, 2, 0), V(8, 4, 0), V(4, 4, 0)});
		MakeAirLeaf(Model);
		Model.m_BuildFlags = Flags;

		CLogCapture Log;
		Model.CleanUp();
		if (Flags == 0)
		{
			EXPECT_FALSE(Log.HasPart("T-crosses"));
			EXPECT_FALSE(Log.HasPart("Pass 1"));
			EXPECT_EQ(Log.Lines().back(), "FACES: 3 (TRIANGLES 6), VERTICES: 8, NODES: 2");
			continue;
		}
		const int iStart = FindLine(Log, "Removing T-crosses...");
		ASSERT_GT(iStart, FindLine(Log, "Vertex sanity check #2:"));
		const std::vector<std::string> lPasses = {"       Pass 1...", "           1 triangles added.", "       Pass 2..."};
		for (size_t i = 0; i < lPasses.size(); i++)
			EXPECT_EQ(Log.Lines()[iStart + 1 + i], lPasses[i]);
		EXPECT_FALSE(Log.Has("       Pass 3..."));
		EXPECT_EQ(Log.Lines().back(), "FACES: 3 (TRIANGLES 7), VERTICES: 8, NODES: 2");
		// The square now runs through the middle of its right edge.
		const std::vector<CVec3Dfp64> lSquare = FacePoints(Model, 0);
		ASSERT_EQ(lSquare.size(), 5u);
		EXPECT_EQ(std::count(lSquare.begin(), lSquare.end(), V(4, 2, 0)), 1);
	}
}

TEST(XWBSPCleanUp, NodrawModelDumpsItsBrushesAndFails)
{
	CXR_BSP_Model Model;
	AddCube(Model);
	Model.m_lspSurfaces.Add(NoDrawSurface());
	MakeAirLeaf(Model);
	Model.m_lspLeafSolids.Add(CreateSolid(V(0, 0, 0), V(2, 2, 2)));
	Model.m_lspLeafSolids.Add(CreateSolid(V(4, 0, 0), V(8, 2, 2)));

	CLogCapture Log;
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.CleanUp(); }, &Message), "class CXR_BSP_Model::CleanUpData");
	EXPECT_EQ(Message, "No faces left, can't continue");
	const int iDump = FindLine(Log, "Error probably due to an entity having only the nodraw surface on every side. Dumping brushes:");
	ASSERT_GE(iDump, 0);
	ASSERT_GE(int(Log.Lines().size()), iDump + 3);
	EXPECT_EQ(Log.Lines()[iDump + 1], CStr("   (%s)", CVec3Dfp32(1, 1, 1).GetFilteredString(0).Str()).Str());
	EXPECT_EQ(Log.Lines()[iDump + 2], CStr("   (%s)", CVec3Dfp32(6, 1, 1).GetFilteredString(0).Str()).Str());

	// Without brushes nothing is dumped; the error is the same.
	CXR_BSP_Model Bare;
	AddCube(Bare);
	Bare.m_lspSurfaces.Add(NoDrawSurface());
	MakeAirLeaf(Bare);
	CLogCapture BareLog;
	EXPECT_EQ(MessageOf([&] { Bare.CleanUp(); }), "No faces left, can't continue");
	EXPECT_FALSE(BareLog.HasPart("Dumping brushes"));
}

TEST(XWBSPCleanUp, DropsEmptyAndNodrawFacesFromTheLeaves)
{
	// Faces: 0 nodraw, 1 kept, 2 emptied earlier, 3 kept. The two leaves name them.
	CXR_BSP_Model Model;
	AddMediums(Model);
	Model.m_lspSurfaces.Add(new CXW_Surface);
	Model.m_lspSurfaces.Add(NoDrawSurface());
	for (int f = 0; f < 4; f++)
		AddFace(Model, {V(f, 0, 0), V(f + 1, 0, 0), V(f + 1, 1, 0), V(f, 1, 0)});
	Model.m_lFaces[0].SetSurface(1);
	Model.m_lFaces[2].m_nVertices = 0;
	MakeSplitTree(Model, Plane(0, 0, 1, 0), {0, 1, 2}, {2, 3, 1});
	Model.m_lNodes[2].m_iMedium = MEDIUM_VIS;
	Model.m_lNodes[3].m_iMedium = MEDIUM_VIS;

	CLogCapture Log;
	Model.CleanUp();
	ASSERT_EQ(Model.m_lFaces.Len(), 2);
	EXPECT_EQ(Model.m_lFaces[0].iOriginal, 0); // old face 1
	EXPECT_EQ(Model.m_lFaces[1].iOriginal, 1); // old face 3
	EXPECT_EQ(FacePoints(Model, 0)[0], V(1, 0, 0));
	EXPECT_EQ(FacePoints(Model, 1)[0], V(3, 0, 0));
	// Each leaf keeps its own faces in its own order.
	EXPECT_EQ(Model.m_lNodes[2].m_nFaces, 1);
	EXPECT_EQ(Model.m_lNodes[3].m_nFaces, 2);
	EXPECT_EQ(Log.Lines().back(), "FACES: 2 (TRIANGLES 4), VERTICES: 8, NODES: 4");
}

TEST(XWBSPCleanUp, SolidAndUnreachableNodesGoAndPortalsFollowTheirNodes)
{
	// 1 split: front 2 (a solid leaf), back 3 (split: front 4, back 5, air leaves); 6 is
	// an air leaf no link reaches. Portals: a between 4 and 5, b between 2 and 4.
	CXR_BSP_Model Model;
	AddMediums(Model);
	AddFace(Model, {V(0, 0, -1), V(1, 0, -1), V(1, 1, -1)});
	AddFace(Model, {V(0, 0, -2), V(1, 0, -2), V(1, 1, -2)});
	Model.m_lNodes.Clear();
	Model.m_lNodes.Add(CBSP_NodeZdk());
	auto Split = [&](int _iPlane, int _iFront, int _iBack, int _iParent) {
		CBSP_NodeZdk N;
		N.SetPlane(_iPlane);
		N.m_iFront = _iFront;
		N.m_iBack = _iBack;
		N.m_iParent = _iParent;
		return Model.m_lNodes.Add(N);
	};
	auto Leaf = [&](int _iFace, int _iMedium, int _iParent) {
		CBSP_NodeZdk N;
		N.m_iiFaces = Model.m_liFaces.Len();
		N.m_nFaces = (_iFace >= 0) ? 1 : 0;
		if (_iFace >= 0)
			Model.m_liFaces.Add(uint32(_iFace));
		N.m_iMedium = _iMedium;
		N.m_iParent = _iParent;
		return Model.m_lNodes.Add(N);
	};
	const int iZ = Model.AddPlane(Plane(0, 0, 1, 0)), iX = Model.AddPlane(Plane(1, 0, 0, 0));
	ASSERT_EQ(Split(iZ, 2, 3, 0), 1);
	ASSERT_EQ(Leaf(-1, MEDIUM_SOLID, 1), 2);
	ASSERT_EQ(Split(iX, 4, 5, 1), 3);
	ASSERT_EQ(Leaf(0, MEDIUM_VIS, 3), 4);
	ASSERT_EQ(Leaf(1, MEDIUM_VIS, 3), 5);
	ASSERT_EQ(Leaf(1, MEDIUM_VIS, 0), 6);

	Model.m_lspPortalsA.SetLen(7);
	TPtr<CPortal> spA = new CPortal, spB = new CPortal;
	Model.Portal_AddToNodes(4, 5, spA);
	Model.Portal_AddToNodes(2, 4, spB);
	Model.m_lspNodePortals.Add(Model.m_lspPortalsA);

	CLogCapture Log;
	Model.CleanUp();

	// Kept: 0, 1, 3 -> 2, 4 -> 3, 5 -> 4.
	ASSERT_EQ(Model.m_lNodes.Len(), 5);
	EXPECT_EQ(Model.m_lNodes[1].m_iFront, 0);
	EXPECT_EQ(Model.m_lNodes[1].m_iBack, 2);
	EXPECT_EQ(Model.m_lNodes[2].m_iParent, 1);
	EXPECT_EQ(Model.m_lNodes[2].m_iFront, 3);
	EXPECT_EQ(Model.m_lNodes[2].m_iBack, 4);
	EXPECT_EQ(Model.m_lNodes[3].m_iParent, 2);
	EXPECT_EQ(Model.m_lNodes[4].m_iParent, 2);
	EXPECT_EQ(Log.Lines().back(), "FACES: 2 (TRIANGLES 2), VERTICES: 6, NODES: 5");

	ASSERT_EQ(Model.m_lspNodePortals.Len(), 5);
	EXPECT_EQ(spA->m_iNodeFront, 3);
	EXPECT_EQ(spA->m_iNodeBack, 4);
	EXPECT_EQ(spB->m_iNodeFront, 0); // the solid leaf is gone: the outside
	EXPECT_EQ(spB->m_iNodeBack, 3);
	EXPECT_EQ(Model.m_lspNodePortals[4].Get(), spA.Get());
	std::vector<CPortal*> lList3;
	for (CPortal* p = Model.m_lspNodePortals[3]; p && lList3.size() < 4; p = p->GetNext(3))
		lList3.push_back(p);
	EXPECT_EQ(lList3, (std::vector<CPortal*>{spB, spA}));
	for (int n = 0; n < 3; n++)
		EXPECT_FALSE(Model.m_lspNodePortals[n]) << n;
}

TEST(XWBSPCleanUp, BrokenChildLinkIsRefused)
{
	CXR_BSP_Model Model;
	AddCube(Model);
	MakeSplitTree(Model, Plane(0, 0, 1, -0.5), {0, 1, 2}, {3, 4, 5});
	Model.m_lNodes[1].m_iBack = 9;
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.CleanUp(); }, &Message), "class CXR_BSP_Model::CleanUp");
	EXPECT_EQ(Message, "iFrontNode 9/4");
}

TEST(XWBSPCleanUp, EdgesAreBuiltWithTheirFlag)
{
	for (int32 Flags : {0, 0x1000})
	{
		CXR_BSP_Model Model;
		AddCube(Model);
		MakeAirLeaf(Model);
		Model.m_BuildFlags = Flags;
		CLogCapture Log;
		Model.CleanUp();
		// The cube's twelve edges, each shared by two faces.
		EXPECT_EQ(Model.m_lEdges.Len(), Flags ? 12 : 0);
		for (int e = 0; e < Model.m_lEdges.Len(); e++)
			EXPECT_TRUE(Model.m_lEdgeFaces[e].IsValid(0) && Model.m_lEdgeFaces[e].IsValid(1)) << e;
	}
}

TEST(XWBSPCleanUp, DrawsTheTreeIntoAnAttachedCapture)
{
	// The cube's six quads as white triangle fans: two triangles, six wires, each.
	NTestSupport::CRenderEnv Env;
	NTestSupport::CCaptureScene Capture;
	ASSERT_TRUE(Capture.m_spRC);
	TPtr<CCaptureBuffer> spBuffer = Capture.m_spRC->GetCaptureBuffer();
	for (bool bAttach : {false, true})
	{
		spBuffer->Clear();
		CXR_BSP_Model Model;
		AddCube(Model);
		MakeAirLeaf(Model);
		if (bAttach)
			Model.m_spCapture = Capture.m_spRC;
		CLogCapture Log;
		Model.CleanUp();
		int nWires = 0;
		for (int i = 0; i < spBuffer->GetNumOps(); i++)
			nWires += spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_WIRE;
		EXPECT_EQ(nWires, bAttach ? 36 : 0);
	}
}
