// BSP construction end to end on box-brush models: the log sequence of a world build,
// mediums, portal leaves and visibility, detail-only builds, the errors, and that the
// same input gives the same model, in one process and in two.
#include "BSPBoxFixture.h"

#include "LogCapture.h"
#include "MMath_Clip.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace NBSPBoxTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;

namespace
{
const int AIR_FLAGS = XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_NAVIGATION; // 0x8300

// The index of the first line starting with _Prefix at or after _iFrom, -1 when none.
int FindFrom(const std::vector<std::string>& _lLines, const std::string& _Prefix, int _iFrom)
{
	for (size_t i = size_t(_iFrom); i < _lLines.size(); i++)
		if (_lLines[i].compare(0, _Prefix.size(), _Prefix) == 0)
			return int(i);
	return -1;
}

// The polygon of a face as its corner positions.
std::vector<CVec3Dfp64> Corners(CXR_BSP_Model& _Model, const CBSP_FaceZdk& _Face)
{
	std::vector<CVec3Dfp64> l;
	for (int v = 0; v < int(_Face.m_nVertices); v++)
		l.push_back(_Model.m_lVertices[int(_Model.m_liVertices[int(_Face.m_iiVertices) + v])]);
	return l;
}

// Every corner of _a lies within 0.001 of a corner of _b and the counts match.
bool SamePolygon(const std::vector<CVec3Dfp64>& _a, const std::vector<CVec3Dfp64>& _b)
{
	if (_a.size() != _b.size())
		return false;
	for (const CVec3Dfp64& p : _a)
	{
		bool bFound = false;
		for (const CVec3Dfp64& q : _b)
			bFound = bFound || p.DistanceSqr(q) < 1e-6;
		if (!bFound)
			return false;
	}
	return true;
}

// The model's lists as bytes, field by field: what the model record is written from.
std::vector<uint8> ModelBytes(CXR_BSP_Model& _Model)
{
	using NTestSupport::Put16;
	using NTestSupport::Put32;
	std::vector<uint8> l;
	auto F64 = [&](fp64 _v) {
		const uint64 u = std::bit_cast<uint64>(_v);
		Put32(l, uint32(u));
		Put32(l, uint32(u >> 32));
	};
	Put32(l, uint32(_Model.m_lFaces.Len()));
	for (int i = 0; i < _Model.m_lFaces.Len(); i++)
	{
		const CBSP_FaceZdk& F = _Model.m_lFaces[i];
		for (uint32 v : {uint32(F.m_iiVertices), uint32(F.m_nVertices), uint32(F.m_iMapping), uint32(F.m_iSurface), uint32(F.m_Flags),
				 uint32(F.m_iPlane), uint32(F.m_iMedium), uint32(F.iLeafMedium), uint32(F.iOriginal), uint32(F.m_iBrush)})
			Put32(l, v);
	}
	Put32(l, uint32(_Model.m_lVertices.Len()));
	for (int i = 0; i < _Model.m_lVertices.Len(); i++)
		for (int k = 0; k < 3; k++)
			F64(_Model.m_lVertices[i].k[k]);
	Put32(l, uint32(_Model.m_liVertices.Len()));
	for (int i = 0; i < _Model.m_liVertices.Len(); i++)
		Put32(l, _Model.m_liVertices[i]);
	Put32(l, uint32(_Model.m_lPlanes.Len()));
	for (int i = 0; i < _Model.m_lPlanes.Len(); i++)
	{
		for (int k = 0; k < 3; k++)
			F64(_Model.m_lPlanes[i].n.k[k]);
		F64(_Model.m_lPlanes[i].d);
	}
	Put32(l, uint32(_Model.m_lNodes.Len()));
	for (int i = 0; i < _Model.m_lNodes.Len(); i++)
	{
		const CBSP_NodeZdk& N = _Model.m_lNodes[i];
		for (uint32 v : {uint32(N.m_iPlane), uint32(N.m_iFront), uint32(N.m_iBack), uint32(N.m_iParent), uint32(N.m_iiFaces),
				 uint32(N.m_Flags), uint32(N.m_iPortalLeaf)})
			Put32(l, v);
	}
	Put32(l, uint32(_Model.m_liFaces.Len()));
	for (int i = 0; i < _Model.m_liFaces.Len(); i++)
		Put32(l, _Model.m_liFaces[i]);
	Put32(l, uint32(_Model.m_lMediums.Len()));
	for (int i = 0; i < _Model.m_lMediums.Len(); i++)
		Put32(l, uint32(_Model.m_lMediums[i].m_MediumFlags));
	for (int i = 0; i < _Model.m_lPortalLeaves.Len(); i++)
	{
		std::vector<uint8> b = NTestSupport::WrittenBytes([&](CCFile* _pFile) { _Model.m_lPortalLeaves[i].Write(_pFile); });
		l.insert(l.end(), b.begin(), b.end());
	}
	for (int i = 0; i < _Model.m_lPortals.Len(); i++)
	{
		std::vector<uint8> b = NTestSupport::WrittenBytes([&](CCFile* _pFile) { _Model.m_lPortals[i].Write(_pFile); });
		l.insert(l.end(), b.begin(), b.end());
	}
	for (int i = 0; i < _Model.m_liPortals.Len(); i++)
		Put16(l, _Model.m_liPortals[i]);
	for (int i = 0; i < _Model.m_lPVS.Len(); i++)
		l.push_back(_Model.m_lPVS[i]);
	return l;
}

// Two rooms and a corridor with a water pool, a fog bank, a nodraw crate, a pillar of 40
// sides whose top is a face of 40 corners and, hanging in the second room, a pane of 200 corners (more than a brush face
// can have, so it is added as the face it would be).
TPtr<CXR_BSP_Model> FullModel()
{
	CBoxMap Map = TwoRoomsMap();
	Map.Brush(V(16, 16, 0), V(128, 128, 48), BRUSH_WATER, false);
	Map.Brush(V(400, 16, 64), V(600, 240, 128), BRUSH_FOG, false);
	Map.Brush(V(160, 160, 0), V(200, 200, 40), BRUSH_WALL, false).m_bNoDraw = true;
	Map.Brush(V(180, 20, 0), V(240, 80, 100), BRUSH_WALL, false).m_nSides = 40;
	TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
	CXR_MediumDesc Glass;
	Glass.SetSolid();
	Glass.m_MediumFlags = XW_MEDIUM_GLASS;
	const int iPane = AddDisc(*spModel, 200, 480, 180, 40, 32, spModel->AddMedium(Glass));
	spModel->m_lFaces[iPane].m_Flags = 0x180;
	return spModel;
}

std::vector<uint8> BuildFullMapBytes()
{
	TPtr<CXR_BSP_Model> spModel = FullModel();
	CLogCapture Log;
	spModel->BuildBSP(0x10);
	return ModelBytes(*spModel);
}
} // namespace

TEST(XWBSPBuild, ClosedRoomLogsEveryPhaseInOrder)
{
	TPtr<CXR_BSP_Model> spModel = BuildModel(RoomMap().m_lBrushes);
	int nStructure = 0;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
		nStructure += (spModel->m_lFaces[f].m_Flags & XW_BSPFACE_STRUCTURE) ? 1 : 0;
	CLogCapture Log;
	spModel->BuildBSP(0);

	const std::vector<std::string>& lLines = Log.Lines();
	const std::vector<std::string> lOrder = {CStr("Structure BSP...  (%d faces)", nStructure).Str(), "Detail BSP...  (",
		"Optimizing BSP-result...", "Remap face indices...", "Cleaning up...", "Vertex sanity check #1:", "Vertex sanity check #2:",
		"Vertex sanity check #3:", "Vertex sanity check #4:", "Vertex sanity check #5:", "FACES: ", "Sorting faces...",
		"Checking tree...", "nPortalLeaves ", "BSP:  ", "Total:  "};
	int iAt = 0;
	for (const std::string& Prefix : lOrder)
	{
		const int i = FindFrom(lLines, Prefix, iAt);
		EXPECT_GE(i, 0) << Prefix;
		if (i >= 0)
			iAt = i + 1;
	}
	EXPECT_EQ(Log.Count("---------------------------------------"), 2);
	EXPECT_EQ(Log.Count("(CalcLeafMediums) Bounding leaves..."), 2);
	EXPECT_EQ(spModel->m_BuildFlags, 0);

	// Inside the room air; inside the walls and the ceiling solid.
	EXPECT_EQ(spModel->GetMedium(V(128, 128, 64)), AIR_FLAGS);
	EXPECT_EQ(spModel->GetMedium(V(-8, 128, 64)), XW_MEDIUM_SOLID);
	EXPECT_EQ(spModel->GetMedium(V(128, 128, 136)), XW_MEDIUM_SOLID);
	EXPECT_GE(spModel->GetNumPortalLeaves(1), 1);
	ASSERT_GT(spModel->m_lPVS.Len(), 0);
	EXPECT_EQ(spModel->m_lPVS[0], 0);
	EXPECT_LE(spModel->m_lNodes.Len(), 65535);
	// The room's inside is six wall faces; the back faces inside the walls are gone.
	int nVisible = 0;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
		nVisible += (spModel->m_lFaces[f].m_nVertices >= 3) ? 1 : 0;
	EXPECT_GE(nVisible, 6);
}

TEST(XWBSPBuild, TwoRoomsAndACorridorGivePortalLeavesAndVisibility)
{
	TPtr<CXR_BSP_Model> spModel = BuildModel(TwoRoomsMap().m_lBrushes);
	CLogCapture Log;
	spModel->BuildBSP(0x10);
	const int nPortalLeaves = spModel->m_lPortalLeaves.Len() - 1; // record 0 is reserved
	EXPECT_GE(nPortalLeaves, 3);
	ASSERT_GE(spModel->m_lPVS.Len(), 2);
	EXPECT_EQ(spModel->m_lPVS[0], 0);
	uint32 FirstPVS = 0xFFFFFFFF;
	for (int i = 1; i < spModel->m_lPortalLeaves.Len(); i++)
	{
		EXPECT_GE(spModel->m_lPortalLeaves[i].m_iPVS, 1) << i;
		FirstPVS = std::min(FirstPVS, uint32(spModel->m_lPortalLeaves[i].m_iPVS));
	}
	EXPECT_EQ(FirstPVS, 1u);
	EXPECT_GE(int(spModel->m_lPortals.Len()), 2);
	EXPECT_TRUE(Log.HasPart(CStr("nPortalLeaves %d, AverageDepth ", spModel->GetNumPortalLeaves(1)).Str()));
	for (const CVec3Dfp64& p : {V(128, 128, 64), V(320, 128, 48), V(512, 128, 64)})
		EXPECT_EQ(spModel->GetMedium(p), AIR_FLAGS);
	// The two rooms lie in different portal leaves: their leaves' portal-leaf ancestors
	// differ.
	auto PortalLeafOf = [&](const CVec3Dfp64& _p) {
		int iNode = spModel->GetLeaf(_p);
		while (iNode && !(spModel->m_lNodes[iNode].m_Flags & XW_BSPNODE_PORTALLEAF))
			iNode = spModel->m_lNodes[iNode].m_iParent;
		return iNode ? int(spModel->m_lNodes[iNode].m_iPortalLeaf) : 0;
	};
	// Points of the two rooms that no straight line through the corridor joins lie in
	// different portal leaves.
	EXPECT_NE(PortalLeafOf(V(64, 32, 110)), 0);
	EXPECT_NE(PortalLeafOf(V(64, 32, 110)), PortalLeafOf(V(600, 220, 110)));
	// Portal-leaf boxes are their regions' boxes: the first room's leaf box holds it.
	const CBox3Dfp32 Box = spModel->m_lPortalLeaves[PortalLeafOf(V(128, 128, 64))].m_BoundBox;
	EXPECT_LE(Box.m_Min.x, 128.0f);
	EXPECT_GE(Box.m_Max.x, 128.0f);
}

TEST(XWBSPBuild, MediumsNodrawAndManySidedBrushesInAWorld)
{
	TPtr<CXR_BSP_Model> spModel = FullModel();
	CLogCapture Log;
	spModel->BuildBSP(0x10);
	CXR_MediumDesc Liquid;
	Liquid.SetLiquid();
	EXPECT_EQ(spModel->GetMedium(V(64, 64, 24)), Liquid.m_MediumFlags);
	EXPECT_EQ(spModel->GetMedium(V(64, 64, 80)), AIR_FLAGS);
	EXPECT_EQ(spModel->GetMedium(V(500, 30, 100)), AIR_FLAGS | XW_MEDIUM_FOG);
	EXPECT_EQ(spModel->GetMedium(V(180, 180, 20)), XW_MEDIUM_SOLID); // in the nodraw crate
	EXPECT_EQ(spModel->GetMedium(V(210, 50, 64)), XW_MEDIUM_SOLID);  // in the 40-sided pillar
	EXPECT_EQ(spModel->GetMedium(V(480, 180, 100)), AIR_FLAGS | XW_MEDIUM_FOG); // above the pane
	EXPECT_EQ(spModel->GetMedium(V(480, 180, 16)), AIR_FLAGS);                  // under it
	// No written face uses the nodraw surface. The pane is written cut only along the
	// structure planes: its pieces, some of more than 32 corners, still cover it.
	int nMaxVertices = 0, nPillarTops = 0;
	fp64 PaneArea = 0.0;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
	{
		const CBSP_FaceZdk& Face = spModel->m_lFaces[f];
		EXPECT_FALSE(spModel->m_lspSurfaces[Face.m_iSurface]->m_Flags & XW_SURFFLAGS_DELETE) << f;
		nMaxVertices = std::max(nMaxVertices, int(Face.m_nVertices));
		const std::vector<CVec3Dfp64> lCorners = Corners(*spModel, Face);
		bool bPane = !lCorners.empty();
		for (const CVec3Dfp64& p : lCorners)
			bPane = bPane && std::fabs(p.z - 32.0) < 1e-6;
		if (bPane)
			PaneArea += CalcPolygonArea(lCorners.data(), int(lCorners.size()));
		nPillarTops += (lCorners.size() == 40 && std::fabs(lCorners[0].z - 100.0) < 1e-6) ? 1 : 0;
	}
	EXPECT_EQ(nPillarTops, 1);
	EXPECT_GT(nMaxVertices, 32);
	EXPECT_NEAR(PaneArea, 0.5 * 200 * 40.0 * 40.0 * std::sin(2.0 * 3.14159265358979323846 / 200), 1e-6);
}

TEST(XWBSPBuild, DetailOnlyBuildKeepsTheSourceFaces)
{
	// A brush entity: two boxes crossing in an L, detail brushes only.
	CBoxMap Map;
	Map.Brush(V(0, 0, 0), V(64, 16, 32), BRUSH_WALL, false);
	Map.Brush(V(48, 0, 0), V(64, 64, 32), BRUSH_WALL, false);
	TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes, false);
	std::vector<std::vector<CVec3Dfp64>> lSource;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
		lSource.push_back(Corners(*spModel, spModel->m_lFaces[f]));
	CLogCapture Log;
	spModel->BuildBSP(1);
	for (const char* pPrefix : {"Structure BSP...", "Detail BSP...", "Sorting faces...", "Checking tree...", "nPortalLeaves ", "BSP: ",
			 "Total: "})
		EXPECT_EQ(Log.Count(pPrefix), 0) << pPrefix;
	EXPECT_TRUE(Log.Has("Optimizing BSP-result..."));
	EXPECT_TRUE(Log.Has("Cleaning up..."));
	EXPECT_EQ(spModel->m_lPortalLeaves.Len(), 0);
	EXPECT_EQ(spModel->m_lPortals.Len(), 0);
	EXPECT_EQ(spModel->m_lPVS.Len(), 0);
	// Every written face is one of the source faces, whole; each is written once.
	ASSERT_GT(spModel->m_lFaces.Len(), 0);
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
	{
		const std::vector<CVec3Dfp64> lPolygon = Corners(*spModel, spModel->m_lFaces[f]);
		int nMatches = 0;
		for (const auto& lSrc : lSource)
			nMatches += SamePolygon(lPolygon, lSrc) ? 1 : 0;
		EXPECT_EQ(nMatches, 1) << f;
	}
	EXPECT_EQ(spModel->GetMedium(V(56, 8, 16)), XW_MEDIUM_SOLID);
	EXPECT_EQ(spModel->GetMedium(V(24, 40, 16)), AIR_FLAGS);
}

TEST(XWBSPBuild, ErrorsOfEmptyAndNodrawModelsAndTheNodeLimit)
{
	{
		CXR_BSP_Model Model;
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { Model.BuildBSP(0); }, &Message), "class CXR_BSP_Model::BuildBSP");
		EXPECT_EQ(Message, "Empty model.");
	}
	{
		// A world of one nodraw box: every face goes, and the brushes are named.
		CBoxMap Map = RoomMap(V(0, 0, 0), V(64, 64, 64));
		for (CBoxBrush& B : Map.m_lBrushes)
			B.m_bNoDraw = true;
		TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
		CLogCapture Log;
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { spModel->BuildBSP(0); }, &Message), "class CXR_BSP_Model::CleanUpData");
		EXPECT_EQ(Message, "No faces left, can't continue");
		const int iDump = FindFrom(Log.Lines(), "Error probably due to an entity having only the nodraw surface on every side. Dumping brushes:", 0);
		ASSERT_GE(iDump, 0);
		int nBrushLines = 0;
		for (size_t i = size_t(iDump) + 1; i < Log.Lines().size(); i++)
			nBrushLines += (Log.Lines()[i].compare(0, 4, "   (") == 0) ? 1 : 0;
		EXPECT_EQ(nBrushLines, spModel->m_lspLeafSolids.Len());
	}
	EXPECT_NO_THROW(CXR_BSP_Model().BuildBSP_CheckNodeCount(65535));
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { CXR_BSP_Model().BuildBSP_CheckNodeCount(65536); }, &Message), "class CXR_BSP_Model::BuildBSP");
	EXPECT_EQ(Message, "We have a whooping 65536 nodes here, but only 65535 is allowed.");
}

TEST(XWBSPBuild, FogStructureLeavesAreDicedUnlessNotTessellated)
{
	// The room's inside is a structure fog brush: its structure leaf has the fog medium,
	// and the detail pass dices what reaches it at the fog resolution, unless the medium
	// says "fognotess".
	for (bool bNoTess : {false, true})
	{
		CBoxMap Map = RoomMap(V(0, 0, 0), V(128, 128, 128));
		CBoxBrush& Fog = Map.Brush(V(0, 0, 0), V(128, 128, 128), BRUSH_FOG, true);
		Fog.m_FogResolution = 64;
		Fog.m_ExtraMediumFlags = bNoTess ? XW_MEDIUM_FOGNOTESS : 0;
		TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
		CLogCapture Log;
		spModel->BuildBSP(0);
		const std::vector<std::string> lDiced = Log.Lines("Dicing volume at node ");
		EXPECT_EQ(lDiced.empty(), bNoTess) << bNoTess;
		for (const std::string& Line : lDiced)
		{
			int iNode = 0, nOld = 0, nNew = 0;
			ASSERT_EQ(sscanf(Line.c_str(), "Dicing volume at node %d, %d->%d faces", &iNode, &nOld, &nNew), 3) << Line;
			EXPECT_GT(nNew, nOld) << Line; // the six walls of 128 cut at 64
		}
		EXPECT_EQ(spModel->GetMedium(V(64, 64, 64)) & XW_MEDIUM_FOG, XW_MEDIUM_FOG);
	}
}

TEST(XWBSPBuild, PlayStation2BuildCutsWideFacesInStructureLeaves)
{
	// One texel per unit, no console textures: a face wider than 2047 units is cut.
	NTextureTest::CContextScope TC;
	struct CCase
	{
		fp64 m_Length;
		bool m_bCut;
	};
	for (const CCase& C : {CCase{256, false}, CCase{4100, true}})
	{
		TPtr<CXR_BSP_Model> spModel = BuildModel(RoomMap(V(0, 0, 0), V(C.m_Length, 128, 128)).m_lBrushes);
		CLogCapture Log;
		spModel->BuildBSP(0x4000);
		const std::vector<std::string> lSplit = Log.Lines("PS2 Splitting volume at node ");
		ASSERT_FALSE(lSplit.empty()) << C.m_Length;
		bool bCut = false;
		for (const std::string& Line : lSplit)
		{
			int iNode = 0, nOld = 0, nNew = 0;
			ASSERT_EQ(sscanf(Line.c_str(), "PS2 Splitting volume at node %d, %d->%d faces", &iNode, &nOld, &nNew), 3) << Line;
			bCut = bCut || nNew > nOld;
		}
		EXPECT_EQ(bCut, C.m_bCut) << C.m_Length;
		EXPECT_EQ(spModel->GetMedium(V(100, 64, 64)), AIR_FLAGS);
	}
}

TEST(XWBSPBuild, CandidateLevelsAllBuildTheRooms)
{
	for (int Level = 0; Level < 4; Level++)
	{
		TPtr<CXR_BSP_Model> spModel = BuildModel(TwoRoomsMap().m_lBrushes);
		CLogCapture Log;
		spModel->BuildBSP(Level << 4);
		EXPECT_EQ(spModel->GetMedium(V(320, 128, 48)), AIR_FLAGS) << Level;
		EXPECT_EQ(spModel->GetMedium(V(320, 40, 48)), XW_MEDIUM_SOLID) << Level;
		EXPECT_GE(spModel->m_lPortalLeaves.Len() - 1, 3) << Level;
	}
}

TEST(XWBSPBuild, SameInputGivesTheSameModelInOneProcess)
{
	const std::vector<uint8> lFirst = BuildFullMapBytes();
	const std::vector<uint8> lSecond = BuildFullMapBytes();
	EXPECT_GT(lFirst.size(), 1000u);
	EXPECT_TRUE(lFirst == lSecond);
}

// Writes the model of the full map to the file named by ZDK_BSP_RECORD_OUT; only run as
// the child of the next test.
TEST(XWBSPBuild, WritesTheModelForAnotherProcess)
{
	const char* pPath = getenv("ZDK_BSP_RECORD_OUT");
	if (!pPath)
		GTEST_SKIP() << "run by SameInputGivesTheSameModelInTwoProcesses";
	const std::vector<uint8> lBytes = BuildFullMapBytes();
	std::ofstream File(pPath, std::ios::binary);
	File.write(reinterpret_cast<const char*>(lBytes.data()), std::streamsize(lBytes.size()));
	ASSERT_TRUE(File.good());
}

TEST(XWBSPBuild, SameInputGivesTheSameModelInTwoProcesses)
{
	char Self[4096];
	const ssize_t nSelf = readlink("/proc/self/exe", Self, sizeof(Self) - 1);
	ASSERT_GT(nSelf, 0);
	Self[nSelf] = 0;
	auto RunChild = [&](const std::string& _Out) {
		const pid_t Pid = fork();
		if (Pid == 0)
		{
			unsetenv("GTEST_TOTAL_SHARDS");
			unsetenv("GTEST_SHARD_INDEX");
			unsetenv("GTEST_SHARD_STATUS_FILE");
			unsetenv("GTEST_OUTPUT");
			setenv("ZDK_BSP_RECORD_OUT", _Out.c_str(), 1);
			execl(Self, Self, "--gtest_filter=XWBSPBuild.WritesTheModelForAnotherProcess", nullptr);
			_exit(127);
		}
		int Status = 0;
		waitpid(Pid, &Status, 0);
		std::ifstream File(_Out, std::ios::binary);
		std::vector<uint8> l((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
		std::remove(_Out.c_str());
		return (WIFEXITED(Status) && WEXITSTATUS(Status) == 0) ? l : std::vector<uint8>();
	};
	const std::string Base = testing::TempDir() + "xwbsp_record_" + std::to_string(getpid());
	const std::vector<uint8> lA = RunChild(Base + "_a"), lB = RunChild(Base + "_b");
	ASSERT_GT(lA.size(), 1000u);
	EXPECT_TRUE(lA == lB);
	EXPECT_TRUE(lA == BuildFullMapBytes());
}
