// Visibility and the spline-brush passes on trees that BSP construction builds from XMP
// maps, as a map compile builds its world model: the map is written as text, read by
// the map reader into a world and its world model built with CXR_BSP_Model::BuildBSP.
// The maps are the sample maps, rooms joined in a line and round a corner, and spline
// brushes that meet each other or lie on the structure.
#include "BSPBoxFixture.h"
#include "XMPFixture.h"

#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "SurfaceContextScope.h"
#include "TestSystem.h"
#include "XWBSP_PVS.h"
#include "ZDK_Workers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

using NBSPBoxTest::CBoxMap;
using NBSPBoxTest::V;
using NTestSupport::CLogCapture;

namespace
{
typedef CVec3Dfp32 V3;

const char* const g_pFolder = "RAM:mapvis";

// The structure brushes, of solid stone, that enclose the air boxes of _Map.
std::string ShellBrushes(CBoxMap& _Map)
{
	_Map.Shell();
	std::string s;
	for (const NBSPBoxTest::CBoxBrush& B : _Map.m_lBrushes)
		s += NXMPTest::Box(B.m_Min.x, B.m_Min.y, B.m_Min.z, B.m_Max.x, B.m_Max.y, B.m_Max.z, "\"STRUCTURE\" \"1\"\n");
	return s;
}

// The key form of a spline brush as a SPLINEBRUSH node.
std::string SplineNode(const CSplineBrush& _Brush)
{
	TPtr<CKeyContainer> spKeys = new CKeyContainer;
	_Brush.WriteKeys(*spKeys);
	std::string s = "{\n\"CLASSNAME\" \"SPLINEBRUSH\"\n";
	for (int i = 0; i < spKeys->GetnKeys(); i++)
		s += std::string("\"") + spKeys->GetKeyName(i).Str() + "\" \"" + spKeys->GetKeyValue(i).Str() + "\"\n";
	return s + "}\n";
}

// Reads the worldspawn of _Nodes (brushes, spline brushes) as map _Name into a new world
// with the test surfaces and "GONE", whose surface flag says "delete".
TPtr<CXWorld> ReadMap(const std::string& _Name, const std::string& _Nodes)
{
	const std::string Path = std::string(g_pFolder) + "/" + _Name;
	NXMPTest::WriteFile(Path, NXMPTest::Map(NXMPTest::Entity("WORLDSPAWN", _Nodes)));
	TPtr<CXWorld> spWorld = NXMPTest::NewWorld();
	spWorld->m_lspSurfaces.Add(NXMPTest::Surface("GONE", 0, XW_SURFFLAGS_DELETE));
	spWorld->m_ContentRoot = g_pFolder;
	spWorld->AddMap(CStr(Path.c_str()), 0);
	return spWorld;
}

// Builds the world model as the compile does, with "ZDK_THREADS" (what `zdk --threads`
// sets) giving the worker count; returns the model.
CXR_BSP_Model& BuildWorldModel(CXWorld& _World, int _nWorkers, int32 _Flags = 0)
{
	NTestSupport::CSystemScope System;
	CZdk_ThreadsSetting Threads(System.m_pSystem->GetEnvironment(), _nWorkers);
	EXPECT_EQ(Zdk_GetNumWorkers(), _nWorkers);
	CXR_BSP_Model& Model = *_World.m_lspModels[0];
	Model.BuildBSP(_Flags);
	return Model;
}

// The portal leaf that holds the point (0 for none).
int PortalLeafOf(CXR_BSP_Model& _Model, const CVec3Dfp64& _p)
{
	int iNode = _Model.GetLeaf(_p);
	while (iNode && !(_Model.m_lNodes[iNode].m_Flags & XW_BSPNODE_PORTALLEAF))
		iNode = _Model.m_lNodes[iNode].m_iParent;
	return iNode ? int(_Model.m_lNodes[iNode].m_iPortalLeaf) : 0;
}

// Bit _iTo of portal leaf _iFrom's set.
bool Sees(const CXR_BSP_Model& _Model, int _iFrom, int _iTo)
{
	const CBSP_PortalLeaf& Rec = _Model.m_lPortalLeaves[_iFrom];
	return (_Model.m_lPVS[Rec.m_iPVS + (_iTo >> 3)] >> (_iTo & 7)) & 1;
}

// The layout every built set has: byte 0 is 0 and the first set starts at 1, one set per
// portal leaf of (records rounded up to 8) / 8 bytes, each holding its own bit and the
// leaves behind its XW portals; the build's log lines. Returns the bit count.
int ExpectPVSLayout(CXR_BSP_Model& _Model, const CLogCapture& _Log)
{
	const int nRecords = _Model.m_lPortalLeaves.Len();
	const int nBits = (nRecords + 7) & ~7;
	const int nLeaves = _Model.GetNumPortalLeaves(1);
	EXPECT_EQ(nLeaves, nRecords - 1) << "record 0 is reserved";
	EXPECT_EQ(_Model.m_lPVS.Len(), 1 + nLeaves * nBits / 8);
	if (_Model.m_lPVS.Len() < 1)
		return nBits;
	EXPECT_EQ(_Model.m_lPVS[0], 0);
	std::set<int32> liOffsets;
	for (int i = 1; i < nRecords; i++)
	{
		const CBSP_PortalLeaf& Rec = _Model.m_lPortalLeaves[i];
		EXPECT_EQ(int(Rec.XW_PVS_BITS), nBits) << i;
		EXPECT_GE(Rec.m_iPVS, 1) << i;
		EXPECT_LE(Rec.m_iPVS + nBits / 8, _Model.m_lPVS.Len()) << i;
		EXPECT_EQ((Rec.m_iPVS - 1) % (nBits / 8), 0) << i;
		liOffsets.insert(Rec.m_iPVS);
		EXPECT_TRUE(Sees(_Model, i, i)) << i;
	}
	EXPECT_EQ(int(liOffsets.size()), nRecords - 1) << "every leaf has a set of its own";
	if (nRecords > 1)
	{
		EXPECT_EQ(*liOffsets.begin(), 1);
	}
	for (int p = 0; p < _Model.m_lPortals.Len(); p++)
	{
		const CBSP_Portal& Portal = _Model.m_lPortals[p];
		const int a = _Model.m_lNodes[Portal.m_iNodeFront].m_iPortalLeaf, b = _Model.m_lNodes[Portal.m_iNodeBack].m_iPortalLeaf;
		if (a > 0 && b > 0)
		{
			EXPECT_TRUE(Sees(_Model, a, b)) << "portal " << p;
			EXPECT_TRUE(Sees(_Model, b, a)) << "portal " << p;
		}
	}
	EXPECT_TRUE(_Log.Has(CStr("PVS_Build...  (%d leaves)", nLeaves).Str()));
	EXPECT_EQ(_Log.Count("PVS_Create "), nLeaves);
	EXPECT_TRUE(_Log.Has(CStr("PVS_Build done, PVS size %d", _Model.m_lPVS.Len()).Str()));
	return nBits;
}

// What the visibility build leaves: the bytes, each record's offset and bit count, and
// its log lines.
struct CVisResult
{
	std::vector<uint8> m_lBytes;
	std::vector<std::pair<int32, uint16>> m_lRecords;
	std::vector<std::string> m_lLog;
	bool operator==(const CVisResult&) const = default;
};

CVisResult VisResult(const CXR_BSP_Model& _Model, const CLogCapture& _Log)
{
	CVisResult R;
	for (int i = 0; i < _Model.m_lPVS.Len(); i++)
		R.m_lBytes.push_back(_Model.m_lPVS[i]);
	for (int i = 0; i < _Model.m_lPortalLeaves.Len(); i++)
		R.m_lRecords.push_back({_Model.m_lPortalLeaves[i].m_iPVS, _Model.m_lPortalLeaves[i].XW_PVS_BITS});
	R.m_lLog = _Log.Lines("PVS_");
	return R;
}

// Every pair of points in the rooms' air that a straight segment joins through air (each
// sample and the corners of a small cube around it are not solid) lies in portal leaves
// that see each other. Returns the number of segments checked.
int ExpectSegmentsSeen(CXR_BSP_Model& _Model, const CVec3Dfp64& _Lo, const CVec3Dfp64& _Hi, uint32 _Seed)
{
	std::mt19937 Rand(_Seed);
	std::uniform_real_distribution<fp64> X(_Lo.x, _Hi.x), Y(_Lo.y, _Hi.y), Z(_Lo.z, _Hi.z);
	auto Air = [&](const CVec3Dfp64& _p) {
		for (int c = 0; c < 8; c++)
			if (_Model.GetMedium(_p + V((c & 1) ? 0.5 : -0.5, (c & 2) ? 0.5 : -0.5, (c & 4) ? 0.5 : -0.5)) & XW_MEDIUM_SOLID)
				return false;
		return true;
	};
	int nChecked = 0;
	for (int Try = 0; Try < 3000 && nChecked < 150; Try++)
	{
		const CVec3Dfp64 a(X(Rand), Y(Rand), Z(Rand)), b(X(Rand), Y(Rand), Z(Rand));
		bool bOpen = true;
		for (int s = 0; s <= 400 && bOpen; s++)
			bOpen = Air(a + (b - a) * (fp64(s) / 400.0));
		if (!bOpen)
			continue;
		nChecked++;
		const int iA = PortalLeafOf(_Model, a), iB = PortalLeafOf(_Model, b);
		EXPECT_TRUE(iA > 0 && iB > 0 && Sees(_Model, iA, iB)) << "portal leaf " << iA << " misses " << iB;
	}
	return nChecked;
}

// The portal leaves whose boxes lie within the box.
std::vector<int> LeavesWithin(const CXR_BSP_Model& _Model, const CVec3Dfp64& _Lo, const CVec3Dfp64& _Hi)
{
	std::vector<int> l;
	for (int i = 1; i < _Model.m_lPortalLeaves.Len(); i++)
	{
		const CBox3Dfp32& B = _Model.m_lPortalLeaves[i].m_BoundBox;
		bool bIn = true;
		for (int k = 0; k < 3; k++)
			bIn = bIn && B.m_Min.k[k] >= _Lo.k[k] - 0.01 && B.m_Max.k[k] <= _Hi.k[k] + 0.01;
		if (bIn)
			l.push_back(i);
	}
	return l;
}

// Three rooms of 256 x 256 x 128 joined by doorways 64 wide and 96 high: in a line with
// the doorways aligned, or in an L whose second doorway, a passage 192 long, leaves the
// middle room at its far corner, so that no straight line passes through both doorways.
// (With a short second doorway the volumes seen through the portals of the room's
// upper leaf and through both doorways still meet beyond the walls: the sets are
// conservative, and the map is made so that they need not be.)
std::string ThreeRooms(bool _bLine)
{
	CBoxMap Map;
	Map.Air(V(0, 0, 0), V(256, 256, 128));
	Map.Air(V(256, 96, 0), V(320, 160, 96));
	Map.Air(V(320, 0, 0), V(576, 256, 128));
	if (_bLine)
	{
		Map.Air(V(576, 96, 0), V(640, 160, 96));
		Map.Air(V(640, 0, 0), V(896, 256, 128));
	}
	else
	{
		Map.Air(V(512, 256, 0), V(576, 448, 96));
		Map.Air(V(320, 448, 0), V(576, 704, 128));
	}
	return ShellBrushes(Map);
}

// One four-sided face over the corners (side k from corner k to corner k + 1, bulging
// by _lBulge[k]) added to the brush, with its surface name.
void AddQuad(CSplineBrush& _Brush, const V3 _lCorners[4], const V3 _lBulge[4], const char* _pSurface = "STONE")
{
	int iV[4];
	for (int k = 0; k < 4; k++)
		iV[k] = _Brush.m_lVertices.Add(_lCorners[k]);
	uint32 lE[4];
	for (int k = 0; k < 4; k++)
		lE[k] = uint32(_Brush.AddEdge(iV[k], iV[(k + 1) & 3], _lBulge[k]));
	_Brush.AddFace(lE[0], lE[1], lE[2], lE[3]);
	_Brush.m_lSurfaceNames.Add(CStr(_pSurface));
}

// A square of side _Size at height _z, wound so that its plane faces up or down.
void Square(V3 _lCorners[4], fp32 _x, fp32 _y, fp32 _Size, fp32 _z, bool _bUp)
{
	const V3 l[4] = {V3(_x, _y, _z), V3(_x + _Size, _y, _z), V3(_x + _Size, _y + _Size, _z), V3(_x, _y + _Size, _z)};
	for (int k = 0; k < 4; k++)
		_lCorners[k] = _bUp ? l[k] : l[3 - k];
}

const V3 g_lFlat[4] = {V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0), V3(0, 0, 0)};

// A closed room of 256 x 256 x 128 (structure walls, floor at z = 0).
std::string ClosedRoom()
{
	CBoxMap Map;
	Map.Air(V(0, 0, 0), V(256, 256, 128));
	return ShellBrushes(Map);
}

// The sample maps of the tree (sub-maps and prefabs read on their own as well).
std::vector<std::filesystem::path> SampleMaps()
{
	std::vector<std::filesystem::path> l;
	for (const auto& Entry : std::filesystem::recursive_directory_iterator(ZDK_SAMPLES "/maps"))
		if (Entry.path().extension() == ".xmp")
			l.push_back(Entry.path());
	std::sort(l.begin(), l.end());
	return l;
}
} // namespace

// ---------------------------------------------------------------------------------
// Visibility
// ---------------------------------------------------------------------------------
TEST(XWBSPMapVis, RoomsInALineSeeEachOtherAndRoundACornerTheEndsHide)
{
	for (bool bLine : {true, false})
	{
		SCOPED_TRACE(bLine ? "line" : "L");
		CLogCapture Log;
		TPtr<CXWorld> spWorld = ReadMap(bLine ? "line.xmp" : "ell.xmp", ThreeRooms(bLine));
		CXR_BSP_Model& Model = BuildWorldModel(*spWorld, 2);
		ExpectPVSLayout(Model, Log);
		const CVec3Dfp64 lCentres[3] = {V(128, 128, 48), V(448, 128, 48), bLine ? V(768, 128, 48) : V(448, 576, 48)};
		int liCentre[3];
		for (int r = 0; r < 3; r++)
		{
			liCentre[r] = PortalLeafOf(Model, lCentres[r]);
			ASSERT_GT(liCentre[r], 0) << "room " << r;
		}
		for (int r = 0; r < 2; r++)
		{
			EXPECT_TRUE(Sees(Model, liCentre[r], liCentre[r + 1])) << "room " << r;
			EXPECT_TRUE(Sees(Model, liCentre[r + 1], liCentre[r])) << "room " << r;
		}
		if (bLine)
		{
			// The centres lie on one line through both doorways.
			EXPECT_TRUE(Sees(Model, liCentre[0], liCentre[2]));
			EXPECT_TRUE(Sees(Model, liCentre[2], liCentre[0]));
		}
		else
		{
			// No leaf of the first room sees a leaf of the last one.
			const std::vector<int> liFirst = LeavesWithin(Model, V(0, 0, 0), V(256, 256, 128));
			const std::vector<int> liLast = LeavesWithin(Model, V(320, 448, 0), V(576, 704, 128));
			ASSERT_FALSE(liFirst.empty());
			ASSERT_FALSE(liLast.empty());
			for (int a : liFirst)
				for (int b : liLast)
				{
					EXPECT_FALSE(Sees(Model, a, b)) << a << " sees " << b;
					EXPECT_FALSE(Sees(Model, b, a)) << b << " sees " << a;
				}
		}
		const CVec3Dfp64 Hi = bLine ? V(896, 256, 128) : V(576, 704, 128);
		EXPECT_GT(ExpectSegmentsSeen(Model, V(0, 0, 0), Hi, bLine ? 5u : 6u), 40);
	}
}

TEST(XWBSPMapVis, WorkerCountsAndRepeatedBuildsGiveTheSameSets)
{
	const std::string Rooms = ThreeRooms(false);
	CVisResult One;
	std::vector<uint16> lFlagsOne;
	for (int nWorkers : {1, 2, 8, 1})
	{
		CLogCapture Log;
		TPtr<CXWorld> spWorld = ReadMap("threads.xmp", Rooms);
		CXR_BSP_Model& Model = BuildWorldModel(*spWorld, nWorkers);
		const CVisResult R = VisResult(Model, Log);
		ASSERT_GT(R.m_lBytes.size(), 1u);
		std::vector<uint16> lFlags;
		for (int i = 0; i < Model.m_lNodes.Len(); i++)
		{
			lFlags.push_back(Model.m_lNodes[i].m_Flags);
			EXPECT_EQ(Model.m_lNodes[i].m_Flags & 0xFF00, 0) << "node " << i << ", " << nWorkers << " workers";
		}
		if (One.m_lBytes.empty())
		{
			One = R;
			lFlagsOne = lFlags;
			continue;
		}
		EXPECT_EQ(R.m_lBytes, One.m_lBytes) << nWorkers << " workers";
		EXPECT_EQ(R.m_lRecords, One.m_lRecords) << nWorkers << " workers";
		EXPECT_EQ(R.m_lLog, One.m_lLog) << nWorkers << " workers";
		EXPECT_EQ(lFlags, lFlagsOne) << nWorkers << " workers";
	}
}

TEST(XWBSPMapVis, WithThePVSOffEverySetHoldsEveryLeaf)
{
	CLogCapture Log;
	TPtr<CXWorld> spWorld = ReadMap("off.xmp", ThreeRooms(false));
	CXR_BSP_Model& Model = BuildWorldModel(*spWorld, 2, XW_BUILDFLAG_NOPVS);
	ExpectPVSLayout(Model, Log);
	for (int i = 1; i < Model.m_lPVS.Len(); i++)
		ASSERT_EQ(Model.m_lPVS[i], 0xFF) << "byte " << i;
}

TEST(XWBSPMapVis, SampleMapsBuildWithSetsOfTheLayoutOnAnyWorkerCount)
{
	NTestSupport::CSurfaceContextScope SC;
	const std::vector<std::filesystem::path> lMaps = SampleMaps();
	ASSERT_GE(lMaps.size(), 3u);
	for (const std::filesystem::path& Path : lMaps)
	{
		SCOPED_TRACE(Path.string());
		CVisResult One;
		for (int nWorkers : {1, 8})
		{
			CLogCapture Log;
			TPtr<CXWorld> spWorld = new CXWorld;
			spWorld->m_lspSurfaces = CXW_Surface::ParseScript(CStr(ZDK_SAMPLES "/maps/tworooms.xtx"));
			spWorld->m_ContentRoot = ZDK_SAMPLES "/maps";
			spWorld->AddMap(CStr(Path.string().c_str()), 0);
			ASSERT_GE(spWorld->m_lspModels.Len(), 1);
			CXR_BSP_Model& Model = BuildWorldModel(*spWorld, nWorkers);
			ExpectPVSLayout(Model, Log);
			EXPECT_TRUE(Log.HasPart("nPortalLeaves "));
			const CVisResult R = VisResult(Model, Log);
			if (nWorkers == 1)
				One = R;
			else
			{
				EXPECT_TRUE(R == One) << nWorkers << " workers";
			}
		}
	}
}

// ---------------------------------------------------------------------------------
// Spline brushes
// ---------------------------------------------------------------------------------
TEST(XWBSPMapVis, SplineFacesThatMeetOrLieOnTheStructureGoAndThePassesRunInOrder)
{
	const V3 lBulge[4] = {V3(0, 0, -6), V3(0, 0, 0), V3(0, 0, -6), V3(0, 0, 0)};
	V3 c[4];
	// Brush 0 on the floor: a face down into the floor (goes), one up into the room
	// (stays), a curved one down into the floor (stays) and one whose surface says
	// "delete" (goes).
	TPtr<CSplineBrush> spFloor = new CSplineBrush;
	Square(c, 16, 16, 16, 0, false);
	AddQuad(*spFloor, c, g_lFlat);
	Square(c, 48, 16, 16, 0, true);
	AddQuad(*spFloor, c, g_lFlat);
	Square(c, 80, 16, 16, 0, false);
	AddQuad(*spFloor, c, lBulge);
	Square(c, 112, 16, 16, 32, true);
	AddQuad(*spFloor, c, g_lFlat, "GONE");
	spFloor->Update();
	// Brushes 1 and 2 meet face to face in the middle of the room: both touching faces
	// go, brush 2 is left without faces and leaves the model, brush 1 keeps its other face.
	TPtr<CSplineBrush> spA = new CSplineBrush;
	Square(c, 64, 128, 32, 64, true);
	AddQuad(*spA, c, g_lFlat);
	Square(c, 160, 128, 32, 64, true);
	AddQuad(*spA, c, g_lFlat);
	spA->Update();
	TPtr<CSplineBrush> spB = new CSplineBrush;
	Square(c, 64, 128, 32, 64, false);
	AddQuad(*spB, c, g_lFlat);
	spB->Update();

	CLogCapture Log;
	TPtr<CXWorld> spWorld =
		ReadMap("splines.xmp", ClosedRoom() + SplineNode(*spFloor) + SplineNode(*spA) + SplineNode(*spB));
	ASSERT_EQ(spWorld->m_lspModels[0]->m_lspSplineBrushes.Len(), 3);
	CXR_BSP_Model& Model = BuildWorldModel(*spWorld, 2);

	const std::vector<std::string>& lLines = Log.Lines();
	const std::vector<std::string> lOrder = {"nPortalLeaves ", "Spline_RemoveInsideFaces...", "   Deleting 4 spline-faces.",
		"Spline_GetSplineConnectivity", "Spline_OptimizeTesselationDirection", "Spline_SyncEdges", "Spline_SyncTesselation", "BSP:  ",
		"Total:  "};
	size_t iAt = 0;
	for (const std::string& Prefix : lOrder)
	{
		while (iAt < lLines.size() && lLines[iAt].compare(0, Prefix.size(), Prefix) != 0)
			iAt++;
		EXPECT_LT(iAt, lLines.size()) << Prefix;
	}

	ASSERT_EQ(Model.m_lspSplineBrushes.Len(), 2);
	const CSplineBrush& Floor = *Model.m_lspSplineBrushes[0];
	ASSERT_EQ(Floor.m_lFaces.Len(), 2);
	CPlane3Dfp32 Plane;
	EXPECT_TRUE(Floor.Face_IsPlanar(0, Plane));
	EXPECT_NEAR(Floor.Face_GetCorner(0, 0).x, 48.0f, 1e-3f);
	EXPECT_FALSE(Floor.Face_IsPlanar(1, Plane));
	const CSplineBrush& A = *Model.m_lspSplineBrushes[1];
	ASSERT_EQ(A.m_lFaces.Len(), 1);
	EXPECT_NEAR(A.Face_GetCorner(0, 0).x, 160.0f, 1e-3f);

	// Every kept brush lies in a leaf of the built tree, and its faces name surfaces
	// of the model.
	Log.Clear();
	Model.Spline_FindLeaves();
	EXPECT_EQ(Log.Count("WARNING: Did not find a leaf for splinebrush."), 0);
	for (int b = 0; b < Model.m_liSplineWork.Len(); b++)
		EXPECT_GT(Model.m_liSplineWork[b], 0) << b;
	Model.Spline_SetFaceSurfaces();
	for (int b = 0; b < Model.m_lspSplineBrushes.Len(); b++)
		for (int f = 0; f < Model.m_lspSplineBrushes[b]->m_lFaces.Len(); f++)
		{
			const CXW_Surface* pSurface = Model.m_lspSplineBrushes[b]->m_lFaces[f].m_pSurface;
			ASSERT_TRUE(pSurface);
			EXPECT_STREQ(pSurface->m_Name.Str(), "STONE");
		}
}

TEST(XWBSPMapVis, AStripOfSplineQuadsInAMapEndsWithSharedEdgesAlike)
{
	// Four quads in a row across the room, one brush each, each starting at another
	// corner. Neighbours share a side and its bend; the bends differ from side to side.
	const fp32 lSideBend[5] = {0.0f, 3.0f, 9.0f, 2.0f, 6.0f};
	std::string Splines;
	for (int q = 0; q < 4; q++)
	{
		const fp32 x = 32.0f + 40.0f * q;
		const V3 lCorners[4] = {V3(x, 64, 32), V3(x + 40, 64, 32), V3(x + 40, 104, 32), V3(x, 104, 32)};
		const V3 lBulge[4] = {V3(0, 0, 4.0f * q), V3(0, 0, lSideBend[q + 1]), V3(0, 0, 10.0f - 2.0f * q), V3(0, 0, lSideBend[q])};
		V3 lC[4], lB[4];
		for (int k = 0; k < 4; k++)
		{
			lC[k] = lCorners[(k + q) & 3];
			lB[k] = lBulge[(k + q) & 3];
		}
		TPtr<CSplineBrush> spBrush = new CSplineBrush;
		AddQuad(*spBrush, lC, lB);
		spBrush->Update();
		Splines += SplineNode(*spBrush);
	}
	CLogCapture Log;
	TPtr<CXWorld> spWorld = ReadMap("strip.xmp", ClosedRoom() + Splines);
	CXR_BSP_Model& Model = BuildWorldModel(*spWorld, 1);
	ASSERT_EQ(Model.m_lspSplineBrushes.Len(), 4);

	int nShared = 0;
	for (int b1 = 0; b1 < 4; b1++)
	{
		const CSplineBrush& B1 = *Model.m_lspSplineBrushes[b1];
		ASSERT_EQ(B1.m_lFaces.Len(), 1);
		for (int k1 = 0; k1 < 4; k1++)
		{
			const CSplineBrush_Edge& E1 = B1.Face_GetEdge(0, k1);
			const CSplineBrush_Edge& O1 = B1.Face_GetEdge(0, k1 ^ 2);
			EXPECT_GE(E1.m_Length, 0.7f * O1.m_Length - 1e-3f) << b1 << "/" << k1;
			EXPECT_GE(E1.m_Bend, 0.7f * O1.m_Bend - 1e-3f) << b1 << "/" << k1;
			for (int b2 = b1 + 1; b2 < 4; b2++)
				for (int k2 = 0; k2 < 4; k2++)
				{
					const CSplineBrush& B2 = *Model.m_lspSplineBrushes[b2];
					const CSplineBrush_Edge& E2 = B2.Face_GetEdge(0, k2);
					const int Sign = CXR_BSP_Model::Spline_EdgesCoincide(E1, E2);
					if (!Sign)
						continue;
					nShared++;
					EXPECT_EQ(E1.m_Length, E2.m_Length) << b1 << " " << b2;
					EXPECT_EQ(E1.m_Bend, E2.m_Bend) << b1 << " " << b2;
					// Tessellated in one direction in space: the entries' flips and the
					// pair (0, 1 forward; 2, 3 backward) give the same sense.
					auto Sense = [](const CSplineBrush& _B, int _k) {
						const uint32 Entry = _B.m_liEdges[int(_B.m_lFaces[0].m_iEdges) + _k];
						int s = (_k < 2) ? 1 : -1;
						if (Entry & SPLINEBRUSH_EDGE_REVERSED)
							s = -s;
						if (Entry & SPLINEBRUSH_EDGE_TESSFLIP)
							s = -s;
						return s;
					};
					EXPECT_EQ(Sense(B1, k1) * Sense(B2, k2) * Sign, 1) << b1 << "/" << k1 << " " << b2 << "/" << k2;
				}
		}
	}
	EXPECT_EQ(nShared, 3);
}
