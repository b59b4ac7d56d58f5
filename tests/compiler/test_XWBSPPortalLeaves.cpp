// The portal records of the world file built from the portal graph of box-room trees:
// portal leaves, XW portals with each leaf's index run, and fog portals diced into grid
// cells; their stored forms read back through the engine's record readers.
#include "XWBSPRoomFixture.h"

#include "LogCapture.h"
#include "ProgressCapture.h"
#include "MMath_Clip.h"
#include "MRTC_Misc.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace NBSPRoomTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
// The portal graph and portal leaves of the rooms, with the node heads kept for the XW
// portals as the build driver keeps them.
void BuildGraph(CXR_BSP_Model& _Model, const std::vector<CRoom>& _lRooms)
{
	CRoomTree Tree(_Model, _lRooms);
	_Model.Portal_Build(0, XW_MEDIUM_VIS);
	_Model.Portal_BuildLeaves(XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE, XW_MEDIUM_VIS, 0);
	// Copied element by element: assigning a list would share its storage.
	_Model.m_lspNodePortals.Clear();
	_Model.m_lspNodePortals.Add(_Model.m_lspPortalsA);
	_Model.m_lspPortalsA.Clear();
}

std::vector<CRoom> DoorwayRooms(bool _bDoorWalls = true)
{
	return {CRoom(V(0, 0, 0), V(256, 256, 128)), CRoom(V(256, 96, 0), V(288, 160, 96), MEDIUM_VIS, _bDoorWalls),
		CRoom(V(288, 0, 0), V(544, 256, 128))};
}

// The 18 bytes of a portal record, packed from the field table of the record.
std::vector<uint8> PortalBytes(uint32 _iiVertices, uint32 _nVertices, uint32 _Flags, uint32 _ID, uint32 _iPlane, uint32 _iFront,
	uint32 _iBack, uint32 _iFog)
{
	return NTestSupport::CByteBuilder()
		.U32(_iiVertices)
		.U8(_nVertices)
		.U8(_Flags)
		.U16(_ID)
		.U16(_iPlane)
		.U16(_iFront)
		.U16(_iBack)
		.U16(0)
		.U16(_iFog)
		.m_Bytes;
}

std::vector<uint16> RunOf(const CXR_BSP_Model& _Model, int _iNode)
{
	const CBSP_PortalLeaf& Leaf = _Model.m_lPortalLeaves[_Model.m_lNodes[_iNode].m_iPortalLeaf];
	std::vector<uint16> l;
	for (int i = 0; i < Leaf.m_nPortals; i++)
		l.push_back(_Model.m_liPortals[Leaf.m_iiPortals + i]);
	return l;
}

// A portal on the plane z = 0 over the rectangle, with its plane in the model.
TPtr<CPortal> FloorPortal(CXR_BSP_Model& _Model, fp64 _x0, fp64 _y0, fp64 _x1, fp64 _y1)
{
	TPtr<CPortal> sp = new CPortal;
	sp->CreateFromPlane(_Model.AddPlane(NBSPTest::Plane(0, 0, 1, 0)), NBSPTest::Plane(0, 0, 1, 0));
	sp->CutByPlane(NBSPTest::Plane(1, 0, 0, -_x0), true);
	sp->CutByPlane(NBSPTest::Plane(-1, 0, 0, _x1), true);
	sp->CutByPlane(NBSPTest::Plane(0, 1, 0, -_y0), true);
	sp->CutByPlane(NBSPTest::Plane(0, -1, 0, _y1), true);
	return sp;
}

// No piece reaches across a multiple of the grid on an axis that was diced.
void ExpectInsideCells(const TList_Vector<TPtr<CPortal>>& _lPieces, fp64 _Grid, const std::vector<int>& _lAxes)
{
	for (int i = 0; i < _lPieces.Len(); i++)
	{
		const CPortal& P = *_lPieces[i];
		for (int k : _lAxes)
		{
			fp64 Min = 1e30, Max = -1e30;
			for (int v = 0; v < P.m_lVertices.Len(); v++)
			{
				Min = std::min(Min, P.m_lVertices[v].k[k]);
				Max = std::max(Max, P.m_lVertices[v].k[k]);
			}
			EXPECT_LE(std::floor(Max / _Grid - 1e-9), std::floor(Min / _Grid + 1e-9)) << "piece " << i << " axis " << k;
		}
	}
}

fp64 TotalArea(const TList_Vector<TPtr<CPortal>>& _lPieces)
{
	fp64 Sum = 0;
	for (int i = 0; i < _lPieces.Len(); i++)
		Sum += CalcPolygonArea(_lPieces[i]->m_lVertices.GetBasePtr(), _lPieces[i]->m_lVertices.Len());
	return Sum;
}
} // namespace

TEST(XWBSPPortalLeaves, EveryStructureLeafGetsARecord)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	CRoomTree Tree(Model, DoorwayRooms());
	Model.Portal_Build(0, XW_MEDIUM_VIS);
	TPtr<NTestSupport::CRecordProgress> spProgress = new NTestSupport::CRecordProgress;
	AddProgressHandler(spProgress.Get());
	CLogCapture Log;
	Model.Portal_BuildLeaves(XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE, XW_MEDIUM_VIS, 0);
	RemoveProgressHandler(spProgress.Get());
	EXPECT_EQ(Log.Lines("Portal_"), (std::vector<std::string>{"Portal_DeleteVoidPortals...", "Portal_BuildLeaves...", "Portal_Done..."}));

	// Record 0 is the reserved all-zero one; the leaves follow in node order from 1.
	ASSERT_GT(Model.m_lPortalLeaves.Len(), 1);
	EXPECT_EQ(NTestSupport::WrittenBytes([&](CCFile* _pF) { Model.m_lPortalLeaves[0].Write(_pF); }),
		NTestSupport::WrittenBytes([&](CCFile* _pF) { CBSP_PortalLeaf().Write(_pF); }));
	EXPECT_EQ(Model.m_lPortalLeaves[0].m_LeafWord, 0u);
	int iExpected = 1, nSolid = 0;
	for (int i = 0; i < Model.m_lNodes.Len(); i++)
	{
		const CBSP_NodeZdk& Node = Model.m_lNodes[i];
		if (!Node.IsStructurePortalLeaf())
		{
			EXPECT_EQ(Node.m_iPortalLeaf, 0) << i;
			continue;
		}
		ASSERT_EQ(Node.m_iPortalLeaf, iExpected) << i;
		const CBSP_PortalLeaf& Leaf = Model.m_lPortalLeaves[iExpected++];
		EXPECT_EQ(Leaf.m_LeafWord, 1u);
		EXPECT_EQ(Leaf.m_iMedium, Node.m_iMedium);
		EXPECT_EQ(Leaf.m_ContainsMedium, uint32(Model.m_lMediums[Node.m_iMedium].m_MediumFlags));
		EXPECT_EQ(Leaf.m_nPortals, 0);
		nSolid += (Node.m_iMedium == MEDIUM_SOLID);
	}
	EXPECT_EQ(iExpected, Model.m_lPortalLeaves.Len());
	EXPECT_GT(nSolid, 0);
	// The stored form of a record, through the engine's reader.
	const CBSP_PortalLeaf& Last = Model.m_lPortalLeaves[Model.m_lPortalLeaves.Len() - 1];
	TList_Vector<uint8> lBytes = NTestSupport::ListOf(NTestSupport::WrittenBytes([&](CCFile* _pF) { Last.Write(_pF); }));
	CCFile File;
	File.Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	CBSP_PortalLeaf Back;
	Back.Read(&File, true);
	EXPECT_EQ(Back.m_LeafWord, 1u);
	EXPECT_EQ(Back.m_iMedium, Last.m_iMedium);
	EXPECT_EQ(Back.m_ContainsMedium, Last.m_ContainsMedium);

	// i / nodes for every node.
	const int nNodes = Model.m_lNodes.Len();
	ASSERT_EQ(spProgress->m_lFractions.size(), size_t(nNodes));
	for (int i = 0; i < nNodes; i++)
		EXPECT_EQ(spProgress->m_lFractions[i], fp32(i) / fp32(nNodes));

	// Only the visibility portal type is built.
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.Portal_BuildLeaves(3, XW_MEDIUM_VIS, 1); }, &Message), "class CXR_BSP_Model::Portal_BuildLeaves");
	EXPECT_EQ(Message, "Invalid portal-type.");
	CXR_BSP_Model Bad;
	AddMediums(Bad);
	CRoomTree BadTree(Bad, DoorwayRooms());
	Bad.m_lNodes[Bad.GetLeaf(V(100, 100, 50))].m_iMedium = 9;
	Bad.SetLeafFlags_r(1, XW_BSPNODE_PORTALLEAF);
	EXPECT_EQ(MessageOf([&] { Bad.Portal_BuildLeaves(3, XW_MEDIUM_VIS, 0); }), "Invalid medium index 9, Num mediums 2");
}

TEST(XWBSPPortalLeaves, PortalLeafIndicesStopAtTheLimit)
{
	for (int nLeaves : {65535, 65536})
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		CBSP_NodeZdk Leaf;
		Leaf.m_Flags = XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE;
		Leaf.m_iMedium = MEDIUM_VIS;
		Model.m_lNodes.SetLen(nLeaves + 1);
		for (int i = 1; i <= nLeaves; i++)
			Model.m_lNodes[i] = Leaf;
		CLogCapture Log;
		const std::string Message = MessageOf([&] { Model.Portal_BuildLeaves(3, XW_MEDIUM_VIS, 0); });
		if (nLeaves == 65535)
		{
			EXPECT_EQ(Message, "");
			EXPECT_EQ(Model.m_lNodes[65535].m_iPortalLeaf, 65535);
		}
		else
			EXPECT_EQ(Message, "Too many portal leaves: 65536 does not fit the 16-bit limit of 65535.");
	}
}

TEST(XWBSPPortalLeaves, XWPortalsAndIndexRuns)
{
	for (bool bDoorWalls : {true, false})
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		BuildGraph(Model, DoorwayRooms(bDoorWalls));
		const int iA = Model.GetLeaf(V(100, 100, 50)), iD = Model.GetLeaf(V(270, 120, 50)), iB = Model.GetLeaf(V(400, 100, 50));
		CPortal* pAD = PortalBetween(Model.m_lspNodePortals, iA, iD);
		CPortal* pDB = PortalBetween(Model.m_lspNodePortals, iD, iB);
		ASSERT_TRUE(pAD && pDB);
		const int nVertices = Model.m_lVertices.Len(), nIndices = Model.m_liVertices.Len();

		CLogCapture Log;
		Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 0);
		EXPECT_EQ(Log.Lines("Portal_"), std::vector<std::string>{"Portal_BuildXWPortals..."});

		// One record per portal, listed in the runs of both its leaves.
		ASSERT_EQ(Model.m_lPortals.Len(), 2);
		ASSERT_TRUE(pAD->m_iXWPortal >= 0 && pDB->m_iXWPortal >= 0);
		EXPECT_NE(pAD->m_iXWPortal, pDB->m_iXWPortal);
		EXPECT_EQ(RunOf(Model, iA), std::vector<uint16>{uint16(pAD->m_iXWPortal)});
		EXPECT_EQ(RunOf(Model, iB), std::vector<uint16>{uint16(pDB->m_iXWPortal)});
		std::vector<uint16> lD = RunOf(Model, iD);
		EXPECT_EQ(std::set<uint16>(lD.begin(), lD.end()), (std::set<uint16>{uint16(pAD->m_iXWPortal), uint16(pDB->m_iXWPortal)}));
		EXPECT_EQ(Model.m_liPortals.Len(), 4);

		// The corners come from the doorway's walls when it has them; else they are new.
		EXPECT_EQ(Model.m_lVertices.Len(), nVertices + (bDoorWalls ? 0 : 8));
		EXPECT_EQ(Model.m_liVertices.Len(), nIndices + 8);

		for (CPortal* p : {pAD, pDB})
		{
			const CBSP_Portal& R = Model.m_lPortals[p->m_iXWPortal];
			ASSERT_EQ(int(R.m_nVertices), p->m_lVertices.Len());
			for (int v = 0; v < R.m_nVertices; v++)
				EXPECT_TRUE(Model.m_lVertices[int(Model.m_liVertices[R.m_iiVertices + v])].AlmostEqual(p->m_lVertices[v], 0.001)) << v;
			// The stored form, as the field table lays it out, and back through the reader.
			const std::vector<uint8> Bytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { R.Write(_pF); });
			EXPECT_EQ(Bytes, PortalBytes(uint32(R.m_iiVertices), 4, 0, 0, uint32(p->m_iPlane), uint32(p->m_iNodeFront),
								 uint32(p->m_iNodeBack), 0));
			TList_Vector<uint8> lBytes = NTestSupport::ListOf(Bytes);
			CCFile File;
			File.Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
			CBSP_Portal Back;
			Back.Read(&File);
			EXPECT_EQ(Back.m_iiVertices, R.m_iiVertices);
			EXPECT_EQ(Back.m_iPlane, p->m_iPlane);
			EXPECT_EQ(Back.m_iNodeFront, p->m_iNodeFront);
			EXPECT_EQ(Back.m_iNodeBack, p->m_iNodeBack);
			EXPECT_EQ(Back.m_iFogPortal, 0);
		}

		// Again: no second record, but the runs are appended once more.
		const int iiFirstA = Model.m_lPortalLeaves[Model.m_lNodes[iA].m_iPortalLeaf].m_iiPortals;
		Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 0);
		EXPECT_EQ(Model.m_lPortals.Len(), 2);
		EXPECT_EQ(Model.m_liPortals.Len(), 8);
		EXPECT_EQ(RunOf(Model, iA), std::vector<uint16>{uint16(pAD->m_iXWPortal)});
		EXPECT_EQ(Model.m_lPortalLeaves[Model.m_lNodes[iA].m_iPortalLeaf].m_iiPortals, 4 + iiFirstA);
	}
}

TEST(XWBSPPortalLeaves, UserPortalFieldsReachTheRecord)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	BuildGraph(Model, DoorwayRooms());
	const int iA = Model.GetLeaf(V(100, 100, 50)), iD = Model.GetLeaf(V(270, 120, 50));
	CPortal* p = PortalBetween(Model.m_lspNodePortals, iA, iD);
	p->m_UserPortalID = 0x1234;
	p->m_Flags = 0x1AB; // only the low 8 bits are stored
	Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 0);
	const CBSP_Portal& R = Model.m_lPortals[p->m_iXWPortal];
	EXPECT_EQ(NTestSupport::WrittenBytes([&](CCFile* _pF) { R.Write(_pF); }),
		PortalBytes(uint32(R.m_iiVertices), 4, 0xAB, 0x1234, uint32(p->m_iPlane), uint32(p->m_iNodeFront), uint32(p->m_iNodeBack), 0));
}

TEST(XWBSPPortalLeaves, PortalTypes)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	BuildGraph(Model, DoorwayRooms());
	const int iA = Model.GetLeaf(V(100, 100, 50));
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 2); }, &Message),
		"class CXR_BSP_Model::Portal_BuildXWPortals");
	EXPECT_EQ(Message, "Invalid portal-type.");

	// The navigation type builds nothing and names each leaf with portals.
	CLogCapture Log;
	Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 1);
	EXPECT_EQ(Log.Count("Node "), 3);
	EXPECT_TRUE(Log.Has(CStr("Node %d, No navigation flag. (%d)", iA, int(Model.m_lNodes[iA].m_Flags)).Str()));
	EXPECT_EQ(Model.m_lPortals.Len(), 0);
	Model.m_lNodes[iA].m_Flags |= XW_BSPNODE_NAVIGATION;
	EXPECT_EQ(MessageOf([&] { Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 1); }), "Invalid portal-type.");

	// A portal leaf that Portal_BuildLeaves gave no record leaves the reserved one alone.
	Model.m_lNodes[iA].m_iPortalLeaf = 0;
	EXPECT_EQ(MessageOf([&] { Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 0); }),
		CStr("Node %d is a portal leaf without a portal-leaf record.", iA).Str());
	EXPECT_EQ(Model.m_lPortalLeaves[0].m_nPortals, 0);
}

TEST(XWBSPPortalLeaves, SixteenBitFieldsStopAtTheLimit)
{
	// One portal from portal leaf 1 (node 1) to node _iBack; each case sets one value
	// at its 16-bit limit and one past it.
	enum
	{
		FILL_NONE,
		FILL_INDICES,   // index entries before the leaf's run
		FILL_PORTALS,   // XW portal records before the new one
		FILL_FOGPORTALS // fog portals before the new one (the front leaf is foggy)
	};
	struct CCase
	{
		int m_iPlane;
		int m_iBack;
		int m_Fill;
		int m_nFill;
		const char* m_pMessage;
	};
	const char* pLimit = " does not fit the 16-bit limit of 65535.";
	const std::vector<CCase> lCases = {{65535, 0, FILL_NONE, 0, ""}, {65536, 0, FILL_NONE, 0, "Too many planes: 65536"},
		{1, 65535, FILL_NONE, 0, ""}, {1, 65536, FILL_NONE, 0, "Too many nodes: 65536"}, {1, 0, FILL_INDICES, 65535, ""},
		{1, 0, FILL_INDICES, 65536, "Too many portal indices: 65536"}, {1, 0, FILL_PORTALS, 65535, ""},
		{1, 0, FILL_PORTALS, 65536, "Too many portals: 65536"}, {1, 0, FILL_FOGPORTALS, 65535, ""},
		{1, 0, FILL_FOGPORTALS, 65536, "Too many fog portals: 65536"}};
	for (const CCase& Case : lCases)
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		// Node 1 a portal leaf; the back node, when not 0, the last of a long node list.
		NBSPTest::AddLeaf(Model, {}, MEDIUM_VIS, XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE);
		Model.m_lPortalLeaves.Add(CBSP_PortalLeaf());
		CBSP_PortalLeaf Leaf;
		Leaf.m_iMedium = MEDIUM_VIS;
		if (Case.m_Fill == FILL_FOGPORTALS)
			Leaf.m_ContainsMedium = XW_MEDIUM_FOG;
		Model.m_lPortalLeaves.Add(Leaf);
		Model.m_lNodes[1].m_iPortalLeaf = 1;
		if (Case.m_iBack)
			Model.m_lNodes.SetLen(Case.m_iBack + 1);
		if (Case.m_Fill == FILL_INDICES)
			Model.m_liPortals.SetLen(Case.m_nFill);
		if (Case.m_Fill == FILL_PORTALS)
			Model.m_lPortals.SetLen(Case.m_nFill);
		if (Case.m_Fill == FILL_FOGPORTALS)
			Model.m_lFogPortals.SetLen(Case.m_nFill);
		const int nPortals = Model.m_lPortals.Len();
		CPortalHeads lHeads;
		lHeads.SetLen(2);
		TPtr<CPortal> sp = new CPortal;
		sp->m_lVertices.Add(V(0, 0, 0));
		sp->m_lVertices.Add(V(1, 0, 0));
		sp->m_lVertices.Add(V(0, 1, 0));
		sp->m_iPlane = Case.m_iPlane;
		sp->m_iNodeFront = 1;
		sp->m_iNodeBack = Case.m_iBack;
		lHeads[1] = sp;
		const std::string Expected = *Case.m_pMessage ? std::string(Case.m_pMessage) + pLimit : std::string();
		EXPECT_EQ(MessageOf([&] { Model.Portal_BuildXWPortals(lHeads, 0); }), Expected) << Case.m_iPlane << " " << Case.m_iBack;
		if (Expected.empty())
		{
			ASSERT_EQ(Model.m_lPortals.Len(), nPortals + 1);
			EXPECT_EQ(sp->m_iXWPortal, nPortals);
			EXPECT_EQ(Model.m_liPortals[Model.m_liPortals.Len() - 1], uint16(nPortals));
			if (Case.m_Fill == FILL_FOGPORTALS)
			{
				EXPECT_EQ(Model.m_lPortals[nPortals].m_iFogPortal, 65535);
			}
		}
		else
			EXPECT_EQ(Model.m_lPortals.Len(), nPortals);
	}
}

// ---------------------------------------------------------------------------------
// Fog portals
// ---------------------------------------------------------------------------------
TEST(XWBSPPortalLeaves, FogPortalsBetweenFogAndClear)
{
	struct CCase
	{
		bool m_bFogA;
		bool m_bFogB;
	};
	for (const CCase& Case : {CCase{true, false}, CCase{false, true}, CCase{true, true}, CCase{false, false}})
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		const int iFog = AddMedium(Model, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_FOG, 128);
		// Two rooms meeting over 256 x 128 on the plane x = 256.
		BuildGraph(Model, {CRoom(V(0, 0, 0), V(256, 256, 128), Case.m_bFogA ? iFog : MEDIUM_VIS),
							  CRoom(V(256, 0, 0), V(512, 256, 128), Case.m_bFogB ? iFog : MEDIUM_VIS)});
		const int iA = Model.GetLeaf(V(100, 100, 50)), iB = Model.GetLeaf(V(400, 100, 50));
		CPortal* p = PortalBetween(Model.m_lspNodePortals, iA, iB);
		ASSERT_TRUE(p);
		const int nVertices = Model.m_lVertices.Len(), nIndices = Model.m_liVertices.Len();
		Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 0);
		const CBSP_Portal& R = Model.m_lPortals[p->m_iXWPortal];
		if (Case.m_bFogA == Case.m_bFogB)
		{
			EXPECT_EQ(R.m_iFogPortal, 0);
			EXPECT_EQ(Model.m_lFogPortals.Len(), 0);
			continue;
		}
		ASSERT_EQ(R.m_iFogPortal, 1);
		ASSERT_EQ(Model.m_lFogPortals.Len(), 2);
		const CBSP_FogPortal& Zero = Model.m_lFogPortals[0];
		EXPECT_EQ(Zero.m_iVertices | Zero.m_nVertices | Zero.m_iFaces | Zero.m_nFaces, 0);

		// Cut once along y at 128 (the cut at 0 and along z at 0 only touch it), never
		// along x; the two pieces share the two vertices of the cut, and nothing else.
		const CBSP_FogPortal& F = Model.m_lFogPortals[1];
		const int nPortalVertices = nVertices; // the portal's corners are the rooms' corners
		EXPECT_EQ(F.m_iVertices, nPortalVertices);
		EXPECT_EQ(F.m_nFaces, 2);
		EXPECT_EQ(F.m_iFaces, 0);
		EXPECT_EQ(F.m_nVertices, 6);
		EXPECT_EQ(Model.m_lVertices.Len(), F.m_iVertices + 6);
		EXPECT_EQ(Model.m_liVertices.Len(), nIndices + 4 + 8);
		std::set<uint32> lUsed;
		fp64 Area = 0;
		for (int f = 0; f < F.m_nFaces; f++)
		{
			const CBSP_FogPortalFace& Face = Model.m_lFogPortalFaces[F.m_iFaces + f];
			ASSERT_EQ(Face.m_nVertices, 4u);
			Area += CalcPolygonArea(Model.m_lVertices.GetBasePtr(), Model.m_liVertices.GetBasePtr() + Face.m_iiVertices, 4);
			for (uint32 v = 0; v < Face.m_nVertices; v++)
			{
				const uint32 iV = Model.m_liVertices[int(Face.m_iiVertices + v)];
				EXPECT_GE(int(iV), F.m_iVertices);
				EXPECT_NEAR(Model.m_lVertices[int(iV)].x, 256.0, 1e-9);
				lUsed.insert(iV);
			}
		}
		EXPECT_EQ(lUsed.size(), 6u);
		EXPECT_NEAR(Area, 256.0 * 128.0, 1e-6);
	}
}

TEST(XWBSPPortalLeaves, DiceAlongTheGrid)
{
	CXR_BSP_Model Model;
	// An axis plane is cut along the two other axes only.
	TPtr<CPortal> spFloor = FloorPortal(Model, 0, 0, 256, 128);
	TList_Vector<TPtr<CPortal>> l = Model.Portal_Dice(*spFloor, 64);
	EXPECT_EQ(l.Len(), 8);
	ExpectInsideCells(l, 64, {0, 1});
	EXPECT_NEAR(TotalArea(l), 256.0 * 128.0, 1e-6);

	// Narrower than a cell: one piece unless it crosses a grid line.
	EXPECT_EQ(Model.Portal_Dice(*FloorPortal(Model, 10, 10, 50, 50), 64).Len(), 1);
	EXPECT_EQ(Model.Portal_Dice(*FloorPortal(Model, 50, 10, 70, 50), 64).Len(), 2);
	EXPECT_EQ(Model.Portal_Dice(*FloorPortal(Model, -70, -50, -10, -10), 64).Len(), 2);

	// A plane tilted from every axis by more than the limit (cosine 0.99) is cut along
	// all three; (1, 0.1, 0) is within it of x and is not cut along x.
	for (const CVec3Dfp64& Normal : {V(1, 1, 1), V(1, 0.15, 0.15), V(1, 0.1, 0)})
	{
		CVec3Dfp64 n = Normal;
		n.Normalize();
		const CPlane3Dfp64 Plane(n, -n.Dot(V(100, 100, 100)));
		TPtr<CPortal> sp = new CPortal;
		sp->CreateFromPlane(Model.AddPlane(Plane), Plane);
		for (int k = 0; k < 3; k++)
		{
			CVec3Dfp64 e(0, 0, 0);
			e.k[k] = 1;
			sp->CutByPlane(CPlane3Dfp64(e, -10), true);
			sp->CutByPlane(CPlane3Dfp64(-e, 190), true);
		}
		const fp64 Area = CalcPolygonArea(sp->m_lVertices.GetBasePtr(), sp->m_lVertices.Len());
		TList_Vector<TPtr<CPortal>> lPieces = Model.Portal_Dice(*sp, 32);
		EXPECT_NEAR(TotalArea(lPieces), Area, 1e-6 * Area);
		const fp64 Largest = std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
		if (Largest <= 0.99)
			ExpectInsideCells(lPieces, 32, {0, 1, 2});
		else
			ExpectInsideCells(lPieces, 32, {1, 2}); // x is left whole
		for (int i = 0; i < lPieces.Len(); i++)
			EXPECT_TRUE(lPieces[i]->m_lVertices.Len() >= 3);
	}
}

TEST(XWBSPPortalLeaves, DiceRefusesBadGrids)
{
	CXR_BSP_Model Model;
	TPtr<CPortal> spFloor = FloorPortal(Model, 0, 0, 1000, 0.5);
	for (fp64 Grid : {0.0, 0.5, -64.0, std::nan("")})
	{
		CLogCapture Log;
		EXPECT_EQ(Model.Portal_Dice(*spFloor, Grid).Len(), 1);
		EXPECT_EQ(Log.Count("WARNING: (Portal_Dice) Grid size "), 1);
	}
	// At most 256 cuts along an axis.
	CLogCapture Log;
	TList_Vector<TPtr<CPortal>> l = Model.Portal_Dice(*spFloor, 1);
	EXPECT_EQ(l.Len(), 256);
	EXPECT_EQ(Log.Count("WARNING: (Portal_Dice) More than 256 cuts along axis 0;"), 1);
	EXPECT_NEAR(TotalArea(l), 500.0, 1e-6);

	// A fog medium of resolution 0 keeps its portal in one piece and is named.
	CXR_BSP_Model Fog;
	AddMediums(Fog);
	const int iFog = AddMedium(Fog, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_FOG, 0);
	BuildGraph(Fog, {CRoom(V(0, 0, 0), V(256, 256, 128), iFog), CRoom(V(256, 0, 0), V(512, 256, 128))});
	CLogCapture FogLog;
	Fog.Portal_BuildXWPortals(Fog.m_lspNodePortals, 0);
	EXPECT_TRUE(FogLog.Has(CStr("WARNING: (Portal_BuildXWPortals) Medium %d has the fog resolution 0; its fog portal is not diced.", iFog).Str()));
	ASSERT_EQ(Fog.m_lFogPortals.Len(), 2);
	EXPECT_EQ(Fog.m_lFogPortals[1].m_nFaces, 1);
}

TEST(XWBSPPortalLeaves, FogPiecesAreDrawnIntoAnAttachedCapture)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CCaptureScene Capture;
	ASSERT_TRUE(Capture.m_spRC);
	TPtr<CCaptureBuffer> spBuffer = Capture.m_spRC->GetCaptureBuffer();
	for (bool bAttach : {false, true})
	{
		spBuffer->Clear();
		CXR_BSP_Model Model;
		if (bAttach)
			Model.m_spCapture = Capture.m_spRC;
		AddMediums(Model);
		const int iFog = AddMedium(Model, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_FOG, 128);
		BuildGraph(Model, {CRoom(V(0, 0, 0), V(256, 256, 128), iFog), CRoom(V(256, 0, 0), V(512, 256, 128))});
		Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 0);
		ASSERT_EQ(Model.m_lFogPortals.Len(), 2);
		// Two pieces of four corners: eight wires on the portal's plane, in the grey of
		// the fog pieces; nothing without a capture.
		int nWires = 0;
		for (int i = 0; i < spBuffer->GetNumOps(); i++)
		{
			if (spBuffer->GetOp(i).m_Opcode != CAPTURE_OP_WIRE)
				continue; // the attribute blocks of the line state
			const uint8* p = spBuffer->GetOpData(i);
			fp32 l[6];
			uint32 Color;
			memcpy(l, p, sizeof(l));
			memcpy(&Color, p + 24, 4);
			EXPECT_EQ(Color, 0x7F7F7F7Fu);
			EXPECT_EQ(l[0], 256.0f);
			EXPECT_EQ(l[3], 256.0f);
			nWires++;
		}
		EXPECT_EQ(nWires, bAttach ? 8 : 0);
	}
}

TEST(XWBSPPortalLeaves, AGridOfRoomsReadsBack)
{
	// 12 x 12 rooms side by side, every second row foggy: a portal between each two
	// neighbours, a fog portal between each two rows.
	const int N = 12;
	CXR_BSP_Model Model;
	AddMediums(Model);
	const int iFog = AddMedium(Model, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_FOG, 64);
	std::vector<CRoom> lRooms;
	for (int j = 0; j < N; j++)
		for (int i = 0; i < N; i++)
			lRooms.push_back(CRoom(V(i * 128, j * 128, 0), V(i * 128 + 128, j * 128 + 128, 128), (j & 1) ? iFog : MEDIUM_VIS));
	BuildGraph(Model, lRooms);
	Model.Portal_BuildXWPortals(Model.m_lspNodePortals, 0);

	const int nPortals = 2 * N * (N - 1);
	ASSERT_EQ(Model.m_lPortals.Len(), nPortals);
	EXPECT_EQ(Model.m_liPortals.Len(), 2 * nPortals);
	EXPECT_EQ(Model.m_lFogPortals.Len(), 1 + N * (N - 1));
	for (int j = 0; j < N; j++)
		for (int i = 0; i < N; i++)
		{
			const int nNeighbours = (i > 0) + (i < N - 1) + (j > 0) + (j < N - 1);
			const int iLeaf = Model.GetLeaf(V(i * 128 + 64, j * 128 + 64, 64));
			EXPECT_EQ(int(RunOf(Model, iLeaf).size()), nNeighbours) << i << " " << j;
		}

	// All records through the stored form and the engine's reader.
	std::vector<uint8> Bytes = NTestSupport::WrittenBytes([&](CCFile* _pF) {
		for (int p = 0; p < Model.m_lPortals.Len(); p++)
			Model.m_lPortals[p].Write(_pF);
	});
	ASSERT_EQ(Bytes.size(), size_t(18 * nPortals));
	TList_Vector<uint8> lBytes = NTestSupport::ListOf(Bytes);
	CCFile File;
	File.Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	int nFog = 0;
	for (int p = 0; p < nPortals; p++)
	{
		CBSP_Portal Back;
		Back.Read(&File);
		const CBSP_Portal& R = Model.m_lPortals[p];
		EXPECT_EQ(Back.m_iiVertices, R.m_iiVertices);
		EXPECT_EQ(Back.m_nVertices, 4);
		EXPECT_EQ(Back.m_iPlane, R.m_iPlane);
		EXPECT_EQ(Back.m_iNodeFront, R.m_iNodeFront);
		EXPECT_EQ(Back.m_iNodeBack, R.m_iNodeBack);
		EXPECT_EQ(Back.m_iFogPortal, R.m_iFogPortal);
		// The corners lie on the plane, between the two leaves it names.
		const CPlane3Dfp64& Plane = Model.m_lPlanes[Back.m_iPlane];
		for (int v = 0; v < Back.m_nVertices; v++)
			EXPECT_NEAR(Plane.Distance(Model.m_lVertices[int(Model.m_liVertices[Back.m_iiVertices + v])]), 0.0, 1e-9);
		const bool bFogF = (Model.m_lMediums[Model.m_lNodes[Back.m_iNodeFront].m_iMedium].m_MediumFlags & XW_MEDIUM_FOG) != 0;
		const bool bFogB = (Model.m_lMediums[Model.m_lNodes[Back.m_iNodeBack].m_iMedium].m_MediumFlags & XW_MEDIUM_FOG) != 0;
		EXPECT_EQ(Back.m_iFogPortal != 0, bFogF != bFogB);
		if (Back.m_iFogPortal)
		{
			// 128 x 128 at 64 a cell: four pieces.
			nFog++;
			EXPECT_EQ(Model.m_lFogPortals[Back.m_iFogPortal].m_nFaces, 4);
			EXPECT_EQ(Model.m_lFogPortals[Back.m_iFogPortal].m_nVertices, 9);
		}
	}
	EXPECT_EQ(nFog, N * (N - 1));
	EXPECT_EQ(File.Pos(), int(Bytes.size()));
}
