// The navigation grid of a world model: cell classification on small box worlds
// traced through the BSP-model tracer object, the slope test against planted hits,
// spline surfaces, the log lines, progress, and the stored grid read back.
#include "TracerFixture.h"
#include "LogCapture.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "TestSupport.h"
#include "XRBlockNav.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <thread>

using namespace NTracerTest;
using NBSPBoxTest::CBoxMap;
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;

namespace
{
// A world model of box brushes in a tracer, and the builder of its first pass.
class CNavWorld
{
public:
	TPtr<CXR_BSP_Model> m_spModel;
	TPtr<CZdk_Tracer> m_spTracer;
	TPtr<CXR_BlockNav_GridBuilder> m_spGrid; // the result

	// The builder covers _GridMin up to the model's bound maximum, so that a grid can
	// start at a room's corner.
	CNavWorld(const CBoxMap& _Map, const CVec3Dfp32& _GridMin, const std::vector<TPtr<CSplineBrush>>& _lSplines = {})
	{
		CLogCapture Log;
		m_spModel = NBSPBoxTest::BuildModel(_Map.m_lBrushes);
		m_spModel->BuildBSP(0);
		m_spModel->CalcBound();
		for (const TPtr<CSplineBrush>& spB : _lSplines)
			m_spModel->m_lspSplineBrushes.Add(spB);
		m_spTracer = new CZdk_Tracer;
		m_spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(m_spModel)), Translation(0, 0, 0));
		m_spTracer->SetTransform(Translation(0, 0, 0));
		m_spTracer->InitBounds();
		m_GridMin = _GridMin;
	}
	TPtr<CXR_BlockNav_GridBuilder> NewPass1()
	{
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = new CXR_BlockNav_GridBuilder;
		CVec3Dfp32 Max;
		for (int i = 0; i < 3; i++)
			Max.k[i] = fp32(m_spModel->m_BoundBox.m_Max.k[i]);
		spPass1->Create(CBox3Dfp32(m_GridMin, Max), 8.0f);
		return spPass1;
	}
	void Build()
	{
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = NewPass1();
		m_spModel->BuildNavGrid(m_spGrid, m_spTracer, spPass1);
	}
	// The value of the cell holding the world point.
	int At(fp32 _x, fp32 _y, fp32 _z)
	{
		const CXR_BlockNav_GridBuilder& G = *m_spGrid;
		return m_spGrid->GetCellValue(TVector3Int32(int(std::floor((_x - G.Origin.x) / 8.0f)), int(std::floor((_y - G.Origin.y) / 8.0f)),
			int(std::floor((_z - G.Origin.z) / 8.0f))));
	}

private:
	CVec3Dfp32 m_GridMin;
};

// The grid compiled and written as a world file holds it: a "NAVIGATIONGRID" directory.
std::vector<uint8> WriteNavGrid(CXR_BlockNav_GridBuilder& _Grid)
{
	_Grid.Compile();
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.Create(spFile, 3);
	DFile.BeginEntry("NAVIGATIONGRID");
	DFile.EndEntry(0);
	DFile.BeginSubDir();
	_Grid.Write(&DFile);
	DFile.EndSubDir();
	DFile.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

TPtr<CXR_BlockNav_Grid> ReadNavGrid(std::vector<uint8> _lBytes)
{
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	TPtr<CXR_BlockNav_Grid> spGrid = new CXR_BlockNav_Grid;
	EXPECT_TRUE(DFile.GetNext("NAVIGATIONGRID") && DFile.GetSubDir());
	spGrid->Read(&DFile);
	DFile.Close();
	spGrid->Create(16);
	return spGrid;
}

// The room (0, 0, 0)-(256, 256, 128) in its shell; the grid starts at its corner.
const CVec3Dfp64 g_RoomMin = V(0, 0, 0), g_RoomMax = V(256, 256, 128);

bool InRoom(int _x, int _y, int _z)
{
	return _x >= 0 && _y >= 0 && _z >= 0 && _x < 32 && _y < 32 && _z < 16;
}

// Records the progress it is given and the threads that give it.
class CProgressLog : public CReferenceCount, public IProgress
{
public:
	std::vector<fp32> m_lFractions;
	std::vector<std::thread::id> m_lThreads;
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		m_lFractions.push_back(_Fraction);
		m_lThreads.push_back(std::this_thread::get_id());
		IProgress::SetProgress(_Fraction, _Arg);
	}
};

// A tracer object of boxes of mediums: a query box inside one region answers its
// medium; one that overlaps several answers them all, with air when it is inside none
// of them. Every segment is free.
class CMediumField : public CZdk_TracerObject
{
public:
	std::vector<std::pair<CBox3Dfp64, CXR_MediumDesc>> m_lRegions;

	CMediumField()
	{
		m_LocalBox = CBox3Dfp32(F(-1e6f, -1e6f, -1e6f), F(1e6f, 1e6f, 1e6f));
		m_WorldBox = m_LocalBox;
	}
	void OnBoundEnd() override {}
	int GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium) override
	{
		int Flags = 0;
		bool bInside = false;
		for (const auto& [Box, Medium] : m_lRegions)
		{
			bool bOverlap = true, bIn = true;
			for (int i = 0; i < 3; i++)
			{
				bOverlap = bOverlap && _pCorners[1].k[i] > Box.m_Min.k[i] && _pCorners[0].k[i] < Box.m_Max.k[i];
				bIn = bIn && _pCorners[0].k[i] >= Box.m_Min.k[i] && _pCorners[1].k[i] <= Box.m_Max.k[i];
			}
			if (!bOverlap)
				continue;
			bInside = bInside || bIn;
			Flags |= Medium.m_MediumFlags;
			_pMedium->m_User1 |= Medium.m_User1;
		}
		if (!bInside)
			Flags |= XW_MEDIUM_AIR;
		_pMedium->m_MediumFlags = Flags;
		return Flags;
	}
	int TraceLine_Bounded(const CVec3Dfp64&, const CVec3Dfp64&, int, CCollisionInfo*) override { return 1; }
	int TraceLine(const CVec3Dfp64&, const CVec3Dfp64&, CVec3Dfp32*) override { return 1; }
	TPtr<CZdk_TracerObject> CreateView() override { return TPtr<CZdk_TracerObject>(new CMediumField(*this)); }
};

// A tracer object that blocks every segment with a planted hit record (or with none),
// or lets every segment through; it keeps the last segment.
class CPlantedHit : public CZdk_TracerObject
{
public:
	enum EMode
	{
		FREE,
		HIT,
		HIT_NO_RECORD,
	};
	EMode m_Mode;
	CVec3Dfp32 m_Normal;
	CVec3Dfp64 m_p0, m_p1;

	CPlantedHit(EMode _Mode, const CVec3Dfp32& _Normal) : m_Mode(_Mode), m_Normal(_Normal)
	{
		m_LocalBox = CBox3Dfp32(F(-1e6f, -1e6f, -1e6f), F(1e6f, 1e6f, 1e6f));
		m_WorldBox = m_LocalBox;
	}
	void OnBoundEnd() override {}
	int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int, CCollisionInfo* _pInfo) override
	{
		m_p0 = _p0;
		m_p1 = _p1;
		if (m_Mode == FREE)
			return 1;
		if (m_Mode == HIT && _pInfo)
		{
			_pInfo->m_bIsValid = 1;
			_pInfo->m_Plane.n = m_Normal;
			_pInfo->m_Plane.d = 0.0f;
		}
		return 0;
	}
	int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32*) override { return TraceLine_Bounded(_p0, _p1, 1, nullptr); }
	TPtr<CZdk_TracerObject> CreateView() override { return TPtr<CZdk_TracerObject>(new CPlantedHit(m_Mode, m_Normal)); }
};
} // namespace

TEST(XWBSPNavGrid, RoomCellsFollowTheThreePasses)
{
	CNavWorld World(NBSPBoxTest::RoomMap(g_RoomMin, g_RoomMax), F(0, 0, 0));
	World.Build();
	CXR_BlockNav_GridBuilder& G = *World.m_spGrid;
	ASSERT_EQ(G.Origin.x, 0.0f);
	ASSERT_EQ(G.CellGridDim.x, 64);
	// The room and its shell, cells 0-33 along x and y, 0-16 along z (the shell's top
	// layer lies under the air outside it, which the tree leaves open). Free: the room's
	// cells; the shell: 0. The floor is level, so no ground is slippery. Traversable: the
	// body's block, from the cell 1 left, 1 back and up to 3 above, all free; never in
	// the first column or row of the grid.
	auto Free = [](int x, int y, int z) {
		return InRoom(std::max(x, 0), std::max(y, 0), z); // reads left of the grid clamp to the border
	};
	int nTraversable = 0;
	for (int z = 0; z < 17; z++)
		for (int y = 0; y < 34; y++)
			for (int x = 0; x < 34; x++)
			{
				int Expected = InRoom(x, y, z) ? 1 : 0;
				bool bBody = Expected && x >= 1 && y >= 1;
				for (int dz = 0; dz <= 3 && bBody; dz++)
					for (int dy = -1; dy <= 1; dy++)
						for (int dx = -1; dx <= 1; dx++)
							bBody = bBody && Free(x + dx, y + dy, z + dz);
				if (bBody)
				{
					Expected |= 2;
					nTraversable++;
				}
				ASSERT_EQ(G.GetCellValue(TVector3Int32(x, y, z)), Expected) << x << ", " << y << ", " << z;
			}
	EXPECT_EQ(nTraversable, 30 * 30 * 13);
	EXPECT_EQ(World.At(4, 100, 50), 1);  // grid column x = 0
	EXPECT_EQ(World.At(12, 100, 50), 3);
	EXPECT_EQ(World.At(100, 100, 100), 3);
	EXPECT_EQ(World.At(100, 100, 110), 1); // less than 4 cells below the ceiling

	// What the compile stores reads back, cell for cell, through the engine's reader.
	const std::vector<uint8> lBytes = WriteNavGrid(G);
	TPtr<CXR_BlockNav_Grid> spRead = ReadNavGrid(lBytes);
	for (int z = 0; z < G.CellGridDim.z; z++)
		for (int y = 0; y < G.CellGridDim.y; y++)
			for (int x = 0; x < G.CellGridDim.x; x++)
				ASSERT_EQ(spRead->GetCellValue(TVector3Int32(x, y, z)), G.GetCellValue(TVector3Int32(x, y, z))) << x << ", " << y << ", " << z;
}

TEST(XWBSPNavGrid, MediumCases)
{
	// A built room with a pillar whose top reaches into the cell (8, 16) above the floor.
	struct CCase
	{
		const char* m_pName;
		fp64 m_PillarTop;
		int m_ExpectCell; // value of the cell (100, 100, 12)
	};
	const CCase lCases[] = {
		{"0.09 into the cell does not count", 8.09, 3},
		{"0.2 into the cell does", 8.2, 0},
	};
	for (const CCase& Case : lCases)
	{
		CBoxMap Map;
		Map.Air(V(0, 0, 0), V(256, 256, 128));
		Map.Shell();
		Map.Brush(V(96, 96, 0), V(104, 104, Case.m_PillarTop));
		CNavWorld World(Map, F(0, 0, 0));
		World.Build();
		EXPECT_EQ(World.At(100, 100, 12), Case.m_ExpectCell) << Case.m_pName;
		EXPECT_EQ(World.At(100, 100, 4), 0) << Case.m_pName;
	}

	// A field of mediums (0 - 384 along x): solid below z = 64, a liquid box wider than
	// tile (1, 1, 1), a "navgridflags" air box of user value 9, air elsewhere; from x = 384
	// on no medium at all. Its traces hit nothing.
	{
		TPtr<CMediumField> spField = new CMediumField;
		CXR_MediumDesc Solid, Liquid, Marked;
		Solid.SetSolid();
		Liquid.SetLiquid();
		Marked.SetAir();
		Marked.m_MediumFlags |= XW_MEDIUM_NAVGRIDFLAGS;
		Marked.m_User1 = 9;
		spField->m_lRegions = {{CBox3Dfp64(V(-1000, -1000, -1000), V(384, 1000, 64)), Solid},
			{CBox3Dfp64(V(100, 100, 100), V(300, 300, 300)), Liquid}, {CBox3Dfp64(V(16, 16, 72), V(48, 48, 104)), Marked},
			{CBox3Dfp64(V(384, -1000, -1000), V(1000, 1000, 1000)), CXR_MediumDesc()}};
		spField->m_lRegions.back().second.m_MediumFlags = 0;
		TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
		spTracer->AddObject(TPtr<CZdk_TracerObject>(spField), Translation(0, 0, 0));
		spTracer->SetTransform(Translation(0, 0, 0));
		spTracer->InitBounds();
		CXR_BSP_Model Model;
		Model.m_BoundBox = CBox3Dfp64(V(0, 0, 0), V(511, 511, 255));
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = new CXR_BlockNav_GridBuilder, spGrid;
		CLogCapture Log;
		spPass1->Create(CBox3Dfp32(F(0, 0, 0), F(511, 511, 255)), 8.0f);
		Model.BuildNavGrid(spGrid, spTracer, spPass1);
		// Tile (1, 1, 1) lies in the liquid, the tiles from x = 384 on in no medium.
		EXPECT_TRUE(Log.Has("    Tile count:  One 1, Zero 8, Other 23"));
		auto At = [&](fp32 _x, fp32 _y, fp32 _z) { return spGrid->GetCellValue(TVector3Int32(int(_x / 8), int(_y / 8), int(_z / 8))); };
		EXPECT_EQ(At(200, 200, 200), 3);
		EXPECT_EQ(At(450, 200, 200), 0);
		// The marked box: value 9, never traversable, in every cell however small the cube.
		for (fp32 x : {20.0f, 44.0f})
			for (fp32 z : {76.0f, 100.0f})
				EXPECT_EQ(At(x, 30, z), 9) << x << ", " << z;
		EXPECT_EQ(At(52, 30, 76), 1); // free beside it; its body's block reaches into the box
		EXPECT_EQ(At(12, 30, 76), 1);
		EXPECT_EQ(At(100, 100, 100), 3);
		// Solid under free: the vertical trace hits nothing, so the ground is slippery.
		EXPECT_EQ(At(200, 60, 60), 4);
		EXPECT_EQ(At(200, 60, 52), 0);
		EXPECT_EQ(Log.Count("Slippery"), 0);
	}

	// Each cube's query gets a new description set to air, whatever the query before it
	// left there: here every query leaves a CSG priority, fog resolution and density, and
	// every box wider than a cell has solid and air, so the cubes split down to cells.
	{
		class CLeavingMedium : public CZdk_TracerObject
		{
		public:
			int* m_pnQueries;
			int* m_pnNotAir;
			CLeavingMedium(int* _pnQueries, int* _pnNotAir) : m_pnQueries(_pnQueries), m_pnNotAir(_pnNotAir)
			{
				m_LocalBox = CBox3Dfp32(F(-1e6f, -1e6f, -1e6f), F(1e6f, 1e6f, 1e6f));
				m_WorldBox = m_LocalBox;
			}
			void OnBoundEnd() override {}
			int GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc* _pMedium) override
			{
				CXR_MediumDesc Air;
				Air.SetAir();
				(*m_pnQueries)++;
				*m_pnNotAir += !_pMedium->Equal(Air);
				_pMedium->m_CSGPriority = 7.0f;
				_pMedium->m_FogResolution = 3;
				_pMedium->m_Density = 2.0f;
				return (_pCorners[1].x - _pCorners[0].x > 8.0) ? (XW_MEDIUM_SOLID | XW_MEDIUM_AIR) : XW_MEDIUM_AIR;
			}
			int TraceLine_Bounded(const CVec3Dfp64&, const CVec3Dfp64&, int, CCollisionInfo*) override { return 1; }
			int TraceLine(const CVec3Dfp64&, const CVec3Dfp64&, CVec3Dfp32*) override { return 1; }
			TPtr<CZdk_TracerObject> CreateView() override { return TPtr<CZdk_TracerObject>(new CLeavingMedium(*this)); }
		};
		int nQueries = 0, nNotAir = 0;
		TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
		spTracer->AddObject(TPtr<CZdk_TracerObject>(new CLeavingMedium(&nQueries, &nNotAir)), Translation(0, 0, 0));
		spTracer->SetTransform(Translation(0, 0, 0));
		spTracer->InitBounds();
		CXR_BSP_Model Model;
		Model.m_BoundBox = CBox3Dfp64(V(0, 0, 0), V(100, 100, 100));
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = new CXR_BlockNav_GridBuilder, spGrid;
		CLogCapture Log;
		spPass1->Create(CBox3Dfp32(F(0, 0, 0), F(100, 100, 100)), 8.0f);
		Model.BuildNavGrid(spGrid, spTracer, spPass1);
		EXPECT_GT(nQueries, 8 + 64 + 512 + 4096); // every level of the cubes of a tile
		EXPECT_EQ(nNotAir, 0);
		EXPECT_EQ(spGrid->GetCellValue(TVector3Int32(5, 5, 5)) & XR_CELL_FREE, XR_CELL_FREE);
	}

	// A tracer without objects reports no medium anywhere: every tile stays tile 0.
	{
		CNavWorld World(NBSPBoxTest::RoomMap(g_RoomMin, g_RoomMax), F(0, 0, 0));
		TPtr<CZdk_Tracer> spEmpty = new CZdk_Tracer;
		spEmpty->SetTransform(Translation(0, 0, 0));
		spEmpty->InitBounds();
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = World.NewPass1();
		CLogCapture Log;
		World.m_spModel->BuildNavGrid(World.m_spGrid, spEmpty, spPass1);
		EXPECT_TRUE(Log.Has("    Tile count:  One 0, Zero 18, Other 0"));
		for (int z = 0; z < 64; z += 3)
			for (int y = 0; y < 64; y += 3)
				for (int x = 0; x < 64; x += 3)
					ASSERT_EQ(World.m_spGrid->GetCellValue(TVector3Int32(x, y, z)), 0);
	}
}

TEST(XWBSPNavGrid, SlopeTestAgainstPlantedHits)
{
	// The solid cell (5, 6, 7) of a grid at the origin: the segment runs from the centre
	// of the cell above, (44, 52, 68), to the centre of the cell below, (44, 52, 52).
	struct CCase
	{
		const char* m_pName;
		CPlantedHit::EMode m_Mode;
		CVec3Dfp32 m_Normal;
		bool m_bSlippery;
	};
	const fp32 c30 = std::cos(30.0f * 3.14159265f / 180.0f), s30 = 0.5f;
	const fp32 c50 = std::cos(50.0f * 3.14159265f / 180.0f), s50 = std::sin(50.0f * 3.14159265f / 180.0f);
	const CCase lCases[] = {
		{"30 degrees", CPlantedHit::HIT, F(s30, 0, c30), false},
		{"50 degrees", CPlantedHit::HIT, F(0, s50, c50), true},
		{"50 degrees, normal not of unit length", CPlantedHit::HIT, F(0, 3.0f * s50, 3.0f * c50), true},
		{"45 degrees", CPlantedHit::HIT, F(0.70710678f, 0, 0.70710678f), false},
		{"47 degrees", CPlantedHit::HIT, F(std::sin(0.8203047f), 0, std::cos(0.8203047f)), true},
		{"vertical", CPlantedHit::HIT, F(1, 0, 0), false},
		{"level ceiling", CPlantedHit::HIT, F(0, 0, -1), true},
		{"nothing hit", CPlantedHit::FREE, F(0, 0, 1), true},
		{"hit without a record", CPlantedHit::HIT_NO_RECORD, F(0, 0, 1), true},
	};
	TPtr<CXR_BlockNav_GridBuilder> spGrid = new CXR_BlockNav_GridBuilder;
	{
		CLogCapture Log;
		spGrid->Create(CBox3Dfp32(F(0, 0, 0), F(500, 500, 500)), 8.0f);
	}
	CXR_BSP_Model Model;
	for (const CCase& Case : lCases)
	{
		TPtr<CPlantedHit> spHit = new CPlantedHit(Case.m_Mode, Case.m_Normal);
		TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
		spTracer->AddObject(TPtr<CZdk_TracerObject>(spHit), Translation(0, 0, 0));
		spTracer->SetTransform(Translation(0, 0, 0));
		spTracer->InitBounds();
		CLogCapture Log;
		EXPECT_EQ(Model.NavGrid_IsSlippery(spTracer, spGrid, TVector3Int32(5, 6, 7)), Case.m_bSlippery) << Case.m_pName;
		EXPECT_EQ(spHit->m_p0.x, 44.0);
		EXPECT_EQ(spHit->m_p0.y, 52.0);
		EXPECT_EQ(spHit->m_p0.z, 68.0);
		EXPECT_EQ(spHit->m_p1.z, 52.0);
		EXPECT_EQ(Log.HasPart("Slippery, Invalid CInfo. "), Case.m_Mode == CPlantedHit::HIT_NO_RECORD) << Case.m_pName;
		if (Case.m_Mode == CPlantedHit::HIT_NO_RECORD)
		{
			EXPECT_TRUE(Log.Has(std::string("Slippery, Invalid CInfo. ") + CVec3Dfp64(44, 52, 68).GetString().Str()));
		}
	}
}

TEST(XWBSPNavGrid, SplineSurfaceBlocksTheCellsItPasses)
{
	// A level spline square over [68, 188] x [68, 188] at z = 36: its triangles are split
	// to corners 3.75 apart, so every cell of x and y cells 8 to 23 at z cell 4 holds a
	// corner, and no other cell.
	TPtr<CXW_Surface> spSurface = Surface("WALL", 0);
	TPtr<CSplineBrush> spB = FlatSplineBrush(68, 68, 188, 188, 36, spSurface);
	CNavWorld World(NBSPBoxTest::RoomMap(g_RoomMin, g_RoomMax), F(0, 0, 0), {spB});
	World.Build();
	for (int y = 0; y < 32; y++)
		for (int x = 0; x < 32; x++)
			for (int z = 3; z <= 5; z++)
			{
				const bool bMarked = z == 4 && x >= 8 && x <= 23 && y >= 8 && y <= 23;
				EXPECT_EQ(World.m_spGrid->GetCellValue(TVector3Int32(x, y, z)) & 1, bMarked ? 0 : 1) << x << ", " << y << ", " << z;
			}

	// A face whose bound tree has 16 x 16 quads, all inside one tile: the quad list holds
	// all 256 of them.
	TPtr<CSplineBrush> spFine = FlatSplineBrush(4, 4, 124, 124, 36, spSurface);
	spFine->m_lFaces[0].m_BoundLevels = 0x44;
	spFine->BuildBoundNodes();
	TPtr<CXR_BlockNav_GridBuilder> spGrid = World.NewPass1();
	CXR_BlockNav_BitPlane lPlanes[4];
	for (CXR_BlockNav_BitPlane& P : lPlanes)
		P.Fill(0xFF);
	World.m_spModel->NavGrid_AddSplineBrush(spGrid, *spFine, lPlanes, 4, spGrid->GetTileBound(TVector3Int32(0, 0, 0)));
	int nMarked = 0;
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++)
		{
			EXPECT_EQ(CXR_BSP_Model::NavGrid_GetCellValue(TVector3Int32(x, y, 4), lPlanes, 4), 0) << x << ", " << y;
			nMarked += (CXR_BSP_Model::NavGrid_GetCellValue(TVector3Int32(x, y, 3), lPlanes, 4) == 0);
		}
	EXPECT_EQ(nMarked, 0);

	// One brush of two faces in two tiles: each tile marks the cells of its own face only.
	TPtr<CSplineBrush> spTwo(new CSplineBrush);
	const fp32 lSquares[2][2] = {{12, 60}, {140, 188}};
	for (int q = 0; q < 2; q++)
	{
		const fp32 a = lSquares[q][0], b = lSquares[q][1];
		const int v = spTwo->m_lVertices.Len();
		spTwo->m_lVertices.Add(F(a, a, 36));
		spTwo->m_lVertices.Add(F(b, a, 36));
		spTwo->m_lVertices.Add(F(b, b, 36));
		spTwo->m_lVertices.Add(F(a, b, 36));
		uint32 lE[4];
		for (int i = 0; i < 4; i++)
			lE[i] = uint32(spTwo->AddEdge(v + i, v + ((i + 1) & 3), F(0, 0, 0)));
		spTwo->AddFace(lE[0], lE[1], lE[2], lE[3]);
		spTwo->m_lFaces[q].m_pSurface = spSurface;
	}
	spTwo->Update();
	for (int t = 0; t < 2; t++)
	{
		SCOPED_TRACE(t);
		CXR_BlockNav_BitPlane lTile[4];
		for (CXR_BlockNav_BitPlane& P : lTile)
			P.Fill(0xFF);
		World.m_spModel->NavGrid_AddSplineBrush(spGrid, *spTwo, lTile, 4, spGrid->GetTileBound(TVector3Int32(t, t, 0)));
		// Cells 1 to 7 of the tile on x and y hold the face of tile 0 (12 to 60), cells
		// 1 to 7 of tile 1 (140 to 188) that of tile 1.
		for (int y = 0; y < 16; y++)
			for (int x = 0; x < 16; x++)
			{
				const bool bFace = x >= 1 && x <= 7 && y >= 1 && y <= 7;
				EXPECT_EQ(CXR_BSP_Model::NavGrid_GetCellValue(TVector3Int32(x, y, 4), lTile, 4), bFace ? 0 : 15) << x << ", " << y;
			}
	}
}

TEST(XWBSPNavGrid, LogLinesAndProgress)
{
	CNavWorld World(NBSPBoxTest::RoomMap(g_RoomMin, g_RoomMax), F(0, 0, 0));
	TPtr<CXR_BlockNav_GridBuilder> spPass1 = World.NewPass1();
	TPtr<CProgressLog> spProgress = new CProgressLog;
	AddProgressHandler(spProgress.Get());
	CLogCapture Log;
	World.m_spModel->BuildNavGrid(World.m_spGrid, World.m_spTracer, spPass1);
	RemoveProgressHandler(spProgress.Get());

	// The bound is the shell's vertices grown by 16; tiles 0-2 along x and y, 0-1 along z.
	// Every tile holds air: the room's, or the tree's open space outside the shell.
	const std::vector<std::string> lLines = Log.Lines();
	auto Has = [&](const std::string& _Line) { return std::find(lLines.begin(), lLines.end(), _Line) != lLines.end(); };
	EXPECT_TRUE(Has("    Model Bound: (-32.000,-32.000,-32.000), (288.000,288.000,160.000)"));
	EXPECT_TRUE(Has("    Tile domain: 0-2, 0-2, 0-1"));
	const std::vector<std::string> lOrder = {"(NavGrid) Building grid.", "    Tile count:  ", "    Unique BitPlanes ", "    Unique Tiles ",
		"(NavGrid) Examining ground cells.", "    Tile count:  ", "    Unique BitPlanes ", "    Unique Tiles ",
		"(NavGrid) Check traversability.", "    Unique BitPlanes ", "    Unique Tiles ", "        BitString compressed: ",
		"        Octtree compressed: "};
	size_t iNext = 0;
	for (const std::string& Line : lLines)
		if (iNext < lOrder.size() && Line.compare(0, lOrder[iNext].size(), lOrder[iNext]) == 0)
			iNext++;
	EXPECT_EQ(iNext, lOrder.size());
	EXPECT_EQ(Log.Count("    Tile count:  One 0, Zero 0, Other 18"), 2);
	EXPECT_EQ(Log.Count("    Unique Tiles "), 3);
	EXPECT_EQ(Log.Count("Slippery"), 0);

	// Passes 1 and 2 per x slice, pass 3 per z slice, all from this thread.
	const std::vector<fp32> lExpected = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 0.0f, 0.5f};
	EXPECT_EQ(spProgress->m_lFractions, lExpected);
	for (const std::thread::id& Id : spProgress->m_lThreads)
		EXPECT_EQ(Id, std::this_thread::get_id());
	// The tracer is left with the bound stack it was given.
	EXPECT_EQ(World.m_spTracer->GetCurrentBound(), 0);
}

TEST(XWBSPNavGrid, TwoBuildsWriteTheSameBytes)
{
	std::vector<uint8> lFirst;
	for (int Round = 0; Round < 2; Round++)
	{
		CNavWorld World(NBSPBoxTest::TwoRoomsMap(), F(-32, -32, -32));
		{
			CLogCapture Log;
			World.Build();
		}
		const std::vector<uint8> lBytes = WriteNavGrid(*World.m_spGrid);
		if (Round == 0)
		{
			lFirst = lBytes;
			TPtr<CXR_BlockNav_Grid> spRead = ReadNavGrid(lBytes);
			EXPECT_EQ(spRead->GetCellValue(TVector3Int32(0, 0, 0)), 0);
			const TVector3Int32 c((300 + 512) / 8, (128 + 512) / 8, (40 + 512) / 8); // in the corridor
			EXPECT_EQ(spRead->Origin.x, -512.0f);
			EXPECT_EQ(spRead->GetCellValue(c), 3);
		}
		else
			EXPECT_EQ(lBytes, lFirst);
	}
}

TEST(XWBSPNavGrid, MissingInputsAreClearErrors)
{
	CNavWorld World(NBSPBoxTest::RoomMap(g_RoomMin, g_RoomMax), F(0, 0, 0));
	TPtr<CXR_BlockNav_GridBuilder> spOut;
	CLogCapture Log;
	EXPECT_NE(MessageOf([&] { World.m_spModel->BuildNavGrid(spOut, nullptr, World.NewPass1()); }).find("No tracer"), std::string::npos);
	EXPECT_NE(MessageOf([&] { World.m_spModel->BuildNavGrid(spOut, World.m_spTracer, nullptr); }).find("No grid builder"), std::string::npos);
	EXPECT_FALSE(spOut);

	// A trace of the ground cells that fails: its error leaves the build, which gives no
	// grid.
	class CFailingTrace : public CPlantedHit
	{
	public:
		CFailingTrace() : CPlantedHit(FREE, F(0, 0, 1)) {}
		int TraceLine_Bounded(const CVec3Dfp64&, const CVec3Dfp64&, int, CCollisionInfo*) override
		{
			ThrowError_static("TraceLine_Bounded", "Trace failed.");
		}
		TPtr<CZdk_TracerObject> CreateView() override { return TPtr<CZdk_TracerObject>(new CFailingTrace); }
	};
	CNavWorld Failing(NBSPBoxTest::RoomMap(g_RoomMin, g_RoomMax), F(0, 0, 0));
	Failing.m_spTracer = new CZdk_Tracer;
	Failing.m_spTracer->AddObject(TPtr<CZdk_TracerObject>(new CFailingTrace), Translation(0, 0, 0));
	Failing.m_spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(Failing.m_spModel)), Translation(0, 0, 0));
	Failing.m_spTracer->SetTransform(Translation(0, 0, 0));
	Failing.m_spTracer->InitBounds();
	EXPECT_EQ(MessageOf([&] { Failing.m_spModel->BuildNavGrid(spOut, Failing.m_spTracer, Failing.NewPass1()); }), "Trace failed.");
	EXPECT_FALSE(spOut);
}


namespace
{
// A tracer object whose vertical segments meet ground chosen by the segment's column:
// free, level, 30 degrees, 50 degrees, a vertical wall, or a hit without a record.
class CGroundField : public CZdk_TracerObject
{
public:
	CGroundField()
	{
		m_LocalBox = CBox3Dfp32(F(-1e6f, -1e6f, -1e6f), F(1e6f, 1e6f, 1e6f));
		m_WorldBox = m_LocalBox;
	}
	void OnBoundEnd() override {}
	int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64&, int, CCollisionInfo* _pInfo) override
	{
		const int Kind = ((int(std::floor(_p0.x / 24.0)) * 3 + int(std::floor(_p0.y / 40.0))) % 6 + 6) % 6;
		const fp32 c30 = std::cos(30.0f * 3.14159265f / 180.0f), c50 = std::cos(50.0f * 3.14159265f / 180.0f);
		const CVec3Dfp32 lNormals[] = {F(0, 0, 1), F(0, 0, 1), F(0.5f, 0, c30), F(0, std::sqrt(1.0f - c50 * c50), c50), F(1, 0, 0), F(0, 0, 1)};
		if (Kind == 0)
			return 1;
		if (Kind != 5 && _pInfo)
		{
			_pInfo->m_bIsValid = 1;
			_pInfo->m_Plane.n = lNormals[Kind];
			_pInfo->m_Plane.d = 0.0f;
		}
		return 0;
	}
	int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32*) override { return TraceLine_Bounded(_p0, _p1, 0, nullptr); }
	TPtr<CZdk_TracerObject> CreateView() override { return TPtr<CZdk_TracerObject>(new CGroundField); }
};

uint64 Fnv1a(uint64 _h, uint8 _Byte)
{
	return (_h ^ _Byte) * 0x100000001B3ull;
}

// The digest of every cell value of the grid, x fastest, and of its stored bytes.
std::pair<uint64, uint64> GridDigests(CXR_BlockNav_GridBuilder& _Grid)
{
	uint64 hCells = 0xCBF29CE484222325ull, hBytes = 0xCBF29CE484222325ull;
	for (int z = 0; z < _Grid.CellGridDim.z; z++)
		for (int y = 0; y < _Grid.CellGridDim.y; y++)
			for (int x = 0; x < _Grid.CellGridDim.x; x++)
				hCells = Fnv1a(hCells, uint8(_Grid.GetCellValue(TVector3Int32(x, y, z))));
	for (uint8 b : WriteNavGrid(_Grid))
		hBytes = Fnv1a(hBytes, b);
	return {hCells, hBytes};
}

// A tracer of the model alone, untransformed, and the pass-1 builder over its bound at
// 8-unit cells.
TPtr<CZdk_Tracer> ModelTracer(const TPtr<CXR_BSP_Model>& _spModel)
{
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(_spModel)), Translation(0, 0, 0));
	spTracer->SetTransform(Translation(0, 0, 0));
	spTracer->InitBounds();
	return spTracer;
}

TPtr<CXR_BlockNav_GridBuilder> BoundBuilder(const CXR_BSP_Model& _Model)
{
	CBox3Dfp32 Bound;
	for (int i = 0; i < 3; i++)
	{
		Bound.m_Min.k[i] = fp32(_Model.m_BoundBox.m_Min.k[i]);
		Bound.m_Max.k[i] = fp32(_Model.m_BoundBox.m_Max.k[i]);
	}
	TPtr<CXR_BlockNav_GridBuilder> spBuilder = new CXR_BlockNav_GridBuilder;
	spBuilder->Create(Bound, 8.0f);
	return spBuilder;
}

// The generated world of the in-box trace tests as built (0), turned 0.3 about z (1) or
// 0.2 about z and then 0.04 about x (2), in radians; or by hairs, its edges running
// nearly along x and y: 4e-6 about z (3), 5e-5 about z and then 3e-5 about x (4). A turn
// about the origin keeps each plane's distance term.
TPtr<CXR_BSP_Model> TurnedGeneratedWorld(int _iTurn)
{
	const fp64 lTurns[5][2] = {{0.0, 0.0}, {0.3, 0.0}, {0.2, 0.04}, {4e-6, 0.0}, {5e-5, 3e-5}};
	TPtr<CXR_BSP_Model> spModel = GeneratedWorld(2, 30, 7);
	if (_iTurn)
	{
		const fp64 cz = std::cos(lTurns[_iTurn][0]), sz = std::sin(lTurns[_iTurn][0]);
		const fp64 cx = std::cos(lTurns[_iTurn][1]), sx = std::sin(lTurns[_iTurn][1]);
		auto Turn = [&](const CVec3Dfp64& _v) {
			const CVec3Dfp64 a(_v.x * cz - _v.y * sz, _v.x * sz + _v.y * cz, _v.z);
			return CVec3Dfp64(a.x, a.y * cx - a.z * sx, a.y * sx + a.z * cx);
		};
		for (int i = 0; i < spModel->m_lVertices.Len(); i++)
			spModel->m_lVertices[i] = Turn(spModel->m_lVertices[i]);
		for (int i = 0; i < spModel->m_lPlanes.Len(); i++)
			spModel->m_lPlanes[i].n = Turn(spModel->m_lPlanes[i].n);
		spModel->CalcBound();
	}
	return spModel;
}

// A segment's hit record from the in-box trace and from the plain one: the same in
// every field the classification reads.
void ExpectSameHit(const CCollisionInfo& InfoBox, const CCollisionInfo& InfoPlain)
{
	EXPECT_EQ(InfoBox.m_bIsValid, InfoPlain.m_bIsValid);
	EXPECT_EQ(InfoBox.m_Time, InfoPlain.m_Time);
	EXPECT_EQ(InfoBox.m_Distance, InfoPlain.m_Distance);
	EXPECT_EQ(InfoBox.m_Pos, InfoPlain.m_Pos);
	EXPECT_EQ(InfoBox.m_Plane.n, InfoPlain.m_Plane.n);
	EXPECT_EQ(InfoBox.m_Plane.d, InfoPlain.m_Plane.d);
	EXPECT_EQ(InfoBox.m_pSurface, InfoPlain.m_pSurface);
}
} // namespace

// The classified grids of two small worlds, pinned as digests of their cells and of
// their stored bytes, so that a change to how the passes reach their cells cannot change
// what they find.
TEST(XWBSPNavGrid, ClassifiedGridsKeepTheirDigests)
{
	// Two generated rooms with pillars and a spline surface, through the BSP model.
	{
		CLogCapture Log;
		TPtr<CXR_BSP_Model> spModel = GeneratedWorld(2, 30, 7);
		TPtr<CXW_Surface> spSurface = Surface("WALL", 0); // the brush's face keeps a plain pointer to it
		spModel->m_lspSplineBrushes.Add(FlatSplineBrush(100, 60, 220, 180, 44, spSurface));
		TPtr<CZdk_Tracer> spTracer = ModelTracer(spModel);
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = BoundBuilder(*spModel), spGrid;
		spModel->BuildNavGrid(spGrid, spTracer, spPass1);
		const std::pair<uint64, uint64> Digests = GridDigests(*spGrid);
		EXPECT_EQ(Digests.first, 0x858e4d61062e375full) << std::hex << Digests.first;
		EXPECT_EQ(Digests.second, 0x6239ee64adb3092cull) << std::hex << Digests.second;
	}

	// Eight rooms in a row, the benchmark's world: its stored bytes (which hold every cell)
	// and every log line.
	{
		CLogCapture Log;
		TPtr<CXR_BSP_Model> spModel = GeneratedWorld(8, 30, 7);
		TPtr<CZdk_Tracer> spTracer = ModelTracer(spModel);
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = BoundBuilder(*spModel), spGrid;
		Log.Clear();
		spModel->BuildNavGrid(spGrid, spTracer, spPass1);
		uint64 hLog = 0xCBF29CE484222325ull;
		for (const std::string& Line : Log.Lines())
			for (char c : Line + "\n")
				hLog = Fnv1a(hLog, uint8(c));
		uint64 hBytes = 0xCBF29CE484222325ull;
		for (uint8 b : WriteNavGrid(*spGrid))
			hBytes = Fnv1a(hBytes, b);
		EXPECT_EQ(hBytes, 0x0c0518ebd1a72bb0ull) << std::hex << hBytes;
		EXPECT_EQ(hLog, 0x367a1626a73325ccull) << std::hex << hLog;
	}

	// A field of mediums (solid ground, a solid block and a low slab over the ground, a
	// liquid box, "navgridflags" boxes of user values 9 and 10, and in the first round one
	// of user value 3, free and traversable of its own, under the slab where no body
	// fits) over ground of every slope, on a grid that starts off the tiles.
	const uint64 lDigests[2][2] = {{0x4ffb6fd299ecec29ull, 0x22b9a7913ecced80ull}, {0x9bd43b79a4fef749ull, 0x98d1ba481ff789aaull}};
	for (int Round = 0; Round < 2; Round++)
	{
		TPtr<CMediumField> spField = new CMediumField;
		CXR_MediumDesc Solid, Liquid, Marked3, Marked9, Marked10;
		Solid.SetSolid();
		Liquid.SetLiquid();
		for (CXR_MediumDesc* pMarked : {&Marked3, &Marked9, &Marked10})
		{
			pMarked->SetAir();
			pMarked->m_MediumFlags |= XW_MEDIUM_NAVGRIDFLAGS;
		}
		Marked3.m_User1 = 3;
		Marked9.m_User1 = 9;
		Marked10.m_User1 = 10;
		spField->m_lRegions = {{CBox3Dfp64(V(-1000, -1000, -1000), V(1000, 1000, 36)), Solid},
			{CBox3Dfp64(V(60, 20, 36), V(92, 52, 90)), Solid}, {CBox3Dfp64(V(0, 130, 52), V(100, 210, 70)), Solid},
			{CBox3Dfp64(V(200, 120, 20), V(330, 260, 140)), Liquid}, {CBox3Dfp64(V(150, 30, 60), V(190, 70, 120)), Marked9},
			{CBox3Dfp64(V(350, 200, 36), V(420, 290, 76)), Marked10}};
		if (Round == 0)
			spField->m_lRegions.push_back({CBox3Dfp64(V(16, 140, 36), V(72, 200, 52)), Marked3});
		TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
		spTracer->AddObject(TPtr<CZdk_TracerObject>(spField), Translation(0, 0, 0));
		spTracer->AddObject(TPtr<CZdk_TracerObject>(new CGroundField), Translation(0, 0, 0));
		spTracer->SetTransform(Translation(0, 0, 0));
		spTracer->InitBounds();
		CXR_BSP_Model Model;
		Model.m_BoundBox = CBox3Dfp64(V(-40, -24, 0), V(460, 300, 250));
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = new CXR_BlockNav_GridBuilder, spGrid;
		CLogCapture Log;
		spPass1->Create(CBox3Dfp32(F(-40, -24, 0), F(460, 300, 250)), 8.0f);
		Model.BuildNavGrid(spGrid, spTracer, spPass1);
		EXPECT_GT(Log.Count("Slippery, Invalid CInfo. "), 0);
		const std::pair<uint64, uint64> Digests = GridDigests(*spGrid);
		EXPECT_EQ(Digests.first, lDigests[Round][0]) << Round << ": " << std::hex << Digests.first;
		EXPECT_EQ(Digests.second, lDigests[Round][1]) << Round << ": " << std::hex << Digests.second;
	}
}

// A tracer object with no medium, through which every segment passes.
class CEmptyObject : public CZdk_TracerObject
{
public:
	void OnBoundEnd() override {}
	int TraceLine_Bounded(const CVec3Dfp64&, const CVec3Dfp64&, int, CCollisionInfo*) override { return 1; }
	int TraceLine(const CVec3Dfp64&, const CVec3Dfp64&, CVec3Dfp32*) override { return 1; }
	TPtr<CZdk_TracerObject> CreateView() override { return TPtr<CZdk_TracerObject>(new CEmptyObject(*this)); }
};

// A world model placed off the origin classifies alike alone in its tracer (whose
// queries then go to the model's tree directly) and beside an object that adds nothing
// (whose queries go through every object of the tracer): rooms of air, a room whose air
// is marked with "navgridflags" and user value 9, and the rooms tilted (every plane
// sloping, so that no tile's query is answered along one axis).
TEST(XWBSPNavGrid, ModelAloneClassifiesAsBesideAnEmptyObject)
{
	CLogCapture Log;
	for (int Round = 0; Round < 3; Round++)
	{
		const int bMarked = Round == 1;
		TPtr<CXR_BSP_Model> spModel = bMarked ? GeneratedWorld(1, 10, 3) : ((Round == 2) ? TurnedGeneratedWorld(2) : GeneratedWorld(2, 30, 7));
		int nMarked = 0;
		for (int i = 0; bMarked && i < spModel->m_lMediums.Len(); i++)
			if (spModel->m_lMediums[i].m_MediumFlags & XW_MEDIUM_AIR)
			{
				spModel->m_lMediums[i].m_MediumFlags |= XW_MEDIUM_NAVGRIDFLAGS;
				spModel->m_lMediums[i].m_User1 = 9;
				nMarked++;
			}
		EXPECT_EQ(nMarked > 0, bMarked != 0);
		std::pair<uint64, uint64> lDigests[2];
		for (int bWithEmpty = 0; bWithEmpty < 2; bWithEmpty++)
		{
			TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
			spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spModel)), Translation(36, -20, 12));
			if (bWithEmpty)
				spTracer->AddObject(TPtr<CZdk_TracerObject>(new CEmptyObject), Translation(0, 0, 0));
			spTracer->SetTransform(Translation(0, 0, 0));
			spTracer->InitBounds();
			TPtr<CXR_BlockNav_GridBuilder> spPass1 = BoundBuilder(*spModel), spGrid;
			spModel->BuildNavGrid(spGrid, spTracer, spPass1);
			lDigests[bWithEmpty] = GridDigests(*spGrid);
			// Not a grid of one kind: the shifted rooms have floors, walls and pillars.
			EXPECT_GT(spGrid->m_lUniqueBitPlanes.Len(), 10);
			// A cell in the middle of the room (the grid starts at a tile-tile of 512
			// below the bound) holds the marked value.
			if (bMarked)
			{
				const TVector3Int32 Cell(int((256.0f - spGrid->Origin.x) / 8.0f), int((256.0f - spGrid->Origin.y) / 8.0f),
					int((200.0f - spGrid->Origin.z) / 8.0f));
				EXPECT_EQ(spGrid->GetCellValue(Cell), 9) << bWithEmpty;
			}
		}
		EXPECT_EQ(lDigests[0], lDigests[1]) << Round;
	}
}

// The BSP model object's queries for many boxes and segments of one box answer as the
// plain ones: the medium of an octree of cubes walked depth first (each inside the one
// above, as the first pass asks), of cubes that leave the cube above, and of thin boxes;
// the records of segments inside their box and of segments that leave it.
TEST(XWBSPNavGrid, NestedAndInBoxQueriesAnswerAsThePlainOnes)
{
	CLogCapture Log;
	TPtr<CXR_BSP_Model> spModel = GeneratedWorld(2, 30, 7);
	CZdk_TracerObject_BSPModel Obj(spModel), Plain(spModel);
	std::mt19937 Rand(5);
	auto Coord = [&](fp64 _Lo, fp64 _Hi) { return _Lo + (_Hi - _Lo) * fp64(Rand() % 100000) / 100000.0; };
	const CBox3Dfp64& B = spModel->m_BoundBox;
	int nCompared = 0, nMixed = 0;
	auto Compare = [&](const CVec3Dfp64& _Min, const CVec3Dfp64& _Max, int _Level) {
		const CVec3Dfp64 lCorners[2] = {_Min, _Max};
		CXR_MediumDesc MNested, MPlain;
		MNested.SetAir();
		MPlain.SetAir();
		const int Nested = Obj.GetMediumInNestedBox(lCorners, &MNested, _Level);
		const int Flags = Plain.GetMediumInBox(lCorners, &MPlain);
		EXPECT_EQ(Nested, Flags) << _Level << " " << _Min.GetString().Str();
		EXPECT_EQ(MNested.m_MediumFlags, MPlain.m_MediumFlags);
		EXPECT_EQ(MNested.m_User1, MPlain.m_User1);
		EXPECT_EQ(MNested.m_User2, MPlain.m_User2);
		nCompared++;
		nMixed += (Flags & XW_MEDIUM_SOLID) && (Flags & XW_MEDIUM_AIR);
		return Flags;
	};
	std::function<void(const CVec3Dfp64&, fp64, int)> Cube = [&](const CVec3Dfp64& _Min, fp64 _Size, int _Level) {
		const int Flags = Compare(_Min + CVec3Dfp64(0.1, 0.1, 0.1), _Min + CVec3Dfp64(_Size - 0.1, _Size - 0.1, _Size - 0.1), _Level);
		if (_Size <= 8.0 || !((Flags & XW_MEDIUM_SOLID) && (Flags & XW_MEDIUM_AIR)))
			return;
		const fp64 h = _Size * 0.5;
		for (int i = 0; i < 8; i++)
			Cube(_Min + CVec3Dfp64((i & 1) ? h : 0, (i & 2) ? h : 0, (i & 4) ? h : 0), h, _Level + 1);
		// A cube beside this one: not inside the cube above, so walked from the root.
		Compare(_Min + CVec3Dfp64(_Size * 0.75, 0.1, 0.1), _Min + CVec3Dfp64(_Size * 1.5, h, h), _Level + 1);
	};
	for (int n = 0; n < 12; n++)
	{
		const CVec3Dfp64 Min(Coord(B.m_Min.x, B.m_Max.x - 128), Coord(B.m_Min.y, B.m_Max.y - 128), Coord(B.m_Min.z, B.m_Max.z - 128));
		const CVec3Dfp64 lCorners[2] = {Min, Min + CVec3Dfp64(128, 128, 128)};
		Obj.GetMediumInNestedBox(lCorners, nullptr, 0);
		Cube(Min, 128.0, 1);
		// A box thinner than half a unit, on a wall or not.
		Compare(Min, Min + CVec3Dfp64(64, 64, 0.25), 1);
		// Levels outside the nested queries' range are asked plainly.
		Compare(Min + CVec3Dfp64(0.1, 0.1, 0.1), Min + CVec3Dfp64(63.9, 63.9, 63.9), -1);
		Compare(Min + CVec3Dfp64(0.1, 0.1, 0.1), Min + CVec3Dfp64(31.9, 31.9, 31.9), 1000);
	}
	EXPECT_GT(nMixed, 20);

	CCollisionInfo InfoBox, InfoPlain;
	int nHits = 0, nRowHits = 0;
	// One segment traced inside the box and plainly: the same answer and hit record.
	auto TraceBoth = [&](const CVec3Dfp64& p0, const CVec3Dfp64& p1, const CBox3Dfp64& Box)
	{
		InfoBox.Clear();
		InfoPlain.Clear();
		const int rBox = Obj.TraceLine_BoundedInBox(p0, p1, XW_MEDIUM_SOLID, &InfoBox, Box);
		const int rPlain = Plain.TraceLine_Bounded(p0, p1, XW_MEDIUM_SOLID, &InfoPlain);
		EXPECT_EQ(rBox, rPlain) << p0.GetString().Str() << " " << p1.GetString().Str();
		ExpectSameHit(InfoBox, InfoPlain);
		return rPlain;
	};
	for (int n = 0; n < 400; n++)
	{
		const CVec3Dfp64 Min(Coord(B.m_Min.x, B.m_Max.x - 128), Coord(B.m_Min.y, B.m_Max.y - 128), Coord(B.m_Min.z, B.m_Max.z - 128));
		const CBox3Dfp64 Box(Min, Min + CVec3Dfp64(128, 128, 160));
		for (int k = 0; k < 8; k++)
		{
			// Inside the box, vertical or slanted; the last ones leave it.
			const CVec3Dfp64 p0(Coord(Box.m_Min.x, Box.m_Max.x), Coord(Box.m_Min.y, Box.m_Max.y), Coord(Box.m_Min.z, Box.m_Max.z));
			CVec3Dfp64 p1 = (k & 1) ? CVec3Dfp64(p0.x, p0.y, Box.m_Min.z)
									: CVec3Dfp64(Coord(Box.m_Min.x, Box.m_Max.x), Coord(Box.m_Min.y, Box.m_Max.y), Coord(Box.m_Min.z, Box.m_Max.z));
			if (k >= 6)
				p1.z -= 200.0;
			nHits += !TraceBoth(p0, p1, Box);
		}
		// Rows of vertical segments on one height, as the ground cells ask them: the
		// neighbours of one another, some on multiples of 8 (where the world's planes lie)
		// and some a hair beside them, inside and outside the side limits' margin.
		const fp64 lOffsets[] = {4.0, 0.0, 0.005, 0.015, 0.025, 0.029, 0.031, -0.031, -0.005};
		const fp64 x0 = 8.0 * std::floor(Min.x / 8.0) + 8.0, y0 = 8.0 * std::floor(Min.y / 8.0) + 8.0;
		const fp64 z0 = Coord(Box.m_Min.z + 20.0, Box.m_Max.z);
		for (int j = 0; j < 14; j++)
			for (const fp64 Off : lOffsets)
			{
				const CVec3Dfp64 p0(x0 + 8.0 * j + Off, y0 + 8.0 * (j & 3) + ((j & 4) ? Off : 0.0), z0);
				const CVec3Dfp64 p1(p0.x, p0.y, z0 - 16.0);
				nRowHits += !TraceBoth(p0, p1, Box);
			}
	}
	// Segments inside a box beyond the model: nothing to meet, free as the plain trace.
	for (int n = 0; n < 4; n++)
	{
		const CBox3Dfp64 Far(B.m_Max + CVec3Dfp64(16, 16, 16), B.m_Max + CVec3Dfp64(144, 144, 176));
		const CVec3Dfp64 p0(Coord(Far.m_Min.x, Far.m_Max.x), Coord(Far.m_Min.y, Far.m_Max.y), Far.m_Max.z - 1.0);
		EXPECT_EQ(TraceBoth(p0, CVec3Dfp64(p0.x, p0.y, Far.m_Min.z + 1.0), Far), 1);
	}
	EXPECT_GT(nHits, 100);
	EXPECT_GT(nRowHits, 1000);
	EXPECT_GT(nCompared, 200);

	// With every fifth face of the sky, a segment that first meets the sky is free inside
	// the box as it is plainly.
	TPtr<CXR_BSP_Model> spSky = GeneratedWorld(2, 30, 7);
	const int iSky = spSky->AddSurface(Surface("SKY", XW_SURFFLAGS_SKY));
	for (int f = 0; f < spSky->m_lFaces.Len(); f += 5)
		spSky->m_lFaces[f].SetSurface(iSky);
	CZdk_TracerObject_BSPModel SkyBox(spSky), SkyPlain(spSky);
	int nSkyFree = 0;
	for (int n = 0; n < 400; n++)
	{
		const CVec3Dfp64 Min(Coord(B.m_Min.x, B.m_Max.x - 128), Coord(B.m_Min.y, B.m_Max.y - 128), Coord(B.m_Min.z, B.m_Max.z - 128));
		const CBox3Dfp64 Box(Min, Min + CVec3Dfp64(128, 128, 160));
		const CVec3Dfp64 p0(Coord(Box.m_Min.x, Box.m_Max.x), Coord(Box.m_Min.y, Box.m_Max.y), Coord(Box.m_Min.z, Box.m_Max.z));
		const CVec3Dfp64 p1(Coord(Box.m_Min.x, Box.m_Max.x), Coord(Box.m_Min.y, Box.m_Max.y), Coord(Box.m_Min.z, Box.m_Max.z));
		InfoBox.Clear();
		InfoPlain.Clear();
		const int rBox = SkyBox.TraceLine_BoundedInBox(p0, p1, XW_MEDIUM_SOLID, &InfoBox, Box);
		const int rPlain = SkyPlain.TraceLine_Bounded(p0, p1, XW_MEDIUM_SOLID, &InfoPlain);
		EXPECT_EQ(rBox, rPlain) << p0.GetString().Str() << " " << p1.GetString().Str();
		ExpectSameHit(InfoBox, InfoPlain);
		nSkyFree += rPlain && InfoPlain.m_bIsValid && InfoPlain.m_pSurface && (InfoPlain.m_pSurface->m_Flags & XW_SURFFLAGS_SKY);
	}
	EXPECT_GT(nSkyFree, 5);
}

namespace
{
// Gives the leaves of a model mediums of every kind the merge of a box's leaves tells
// apart: air, liquid and solid of other CSG priorities (higher, lower, not a number),
// flag words of no rank, user values that add up on ties (or, without _bUsers, every user
// value 0); the leaves of each medium the model has take them in turn.
void MixLeafMediums(CXR_BSP_Model& _Model, bool _bUsers)
{
	const fp32 NaN = std::numeric_limits<fp32>::quiet_NaN();
	CXR_MediumDesc Air, Solid;
	Air.SetAir();
	Solid.SetSolid();
	struct CKind
	{
		const CXR_MediumDesc* m_pBase;
		int32 m_AddFlags;
		fp32 m_CSGPriority;
		int32 m_User1;
	};
	const CKind lAirKinds[] = {{&Air, 0, 2.0f, 0}, {&Air, XW_MEDIUM_NAVGRIDFLAGS, NaN, 4}, {&Air, XW_MEDIUM_NAVGRIDFLAGS, 0.001f, 6},
		{&Air, XW_MEDIUM_NAVGRIDFLAGS, 0.001f, 9}, {&Air, XW_MEDIUM_LIQUID, 0.0f, 0}, {&Air, XW_MEDIUM_FOG, 0.5f, 0}};
	const CKind lSolidKinds[] = {{&Solid, 0, 5.0f, 0}, {&Solid, XW_MEDIUM_PLAYERSOLID, 0.0f, 0}, {&Solid, 0, NaN, 0}};
	std::vector<int> liAir, liSolid;
	for (const CKind& Kind : lAirKinds)
	{
		CXR_MediumDesc M = *Kind.m_pBase;
		M.m_MediumFlags |= Kind.m_AddFlags;
		M.m_CSGPriority = Kind.m_CSGPriority;
		M.m_User1 = _bUsers ? Kind.m_User1 : 0;
		liAir.push_back(_Model.m_lMediums.Add(M));
	}
	for (const CKind& Kind : lSolidKinds)
	{
		CXR_MediumDesc M = *Kind.m_pBase;
		M.m_MediumFlags |= Kind.m_AddFlags;
		M.m_CSGPriority = Kind.m_CSGPriority;
		liSolid.push_back(_Model.m_lMediums.Add(M));
	}
	// A flag word without rank bits, which outranks every medium.
	CXR_MediumDesc Unranked = Air;
	Unranked.m_MediumFlags = XW_MEDIUM_FOG;
	liAir.push_back(_Model.m_lMediums.Add(Unranked));
	int nAir = 0, nSolid = 0;
	for (int i = 0; i < _Model.m_lNodes.Len(); i++)
	{
		CBSP_NodeZdk& Node = _Model.m_lNodes[i];
		if (!Node.IsLeaf() || i == 0)
			continue;
		const int32 Flags = _Model.m_lMediums[Node.m_iMedium].m_MediumFlags;
		// Every third leaf keeps its medium.
		if (Flags & XW_MEDIUM_AIR)
		{
			if (nAir++ % 3)
				Node.m_iMedium = liAir[size_t(nAir) % liAir.size()];
		}
		else if (Flags & XW_MEDIUM_SOLID)
		{
			if (nSolid++ % 3)
				Node.m_iMedium = liSolid[size_t(nSolid) % liSolid.size()];
		}
	}
}

// Fills tile _t's planes through the first pass's cubes once with each tracer (the tile's
// own query first, as the pass asks it), expects the two fills to be the same and answers
// whether the tile is mixed: some cell set, but not every cell of the first plane.
bool ClassifyTileBothWays(CXR_BSP_Model& _Model, CXR_BlockNav_GridBuilder& _Builder, CZdk_Tracer* _pTogether, CZdk_Tracer* _pAlone,
	const TVector3Int32& _t, int _Round)
{
	CXR_BlockNav_BitPlane lPlanes[2][4];
	for (int k = 0; k < 2; k++)
	{
		CZdk_Tracer* pTracer = k ? _pAlone : _pTogether;
		const CBox3Dfp32 TileBox = _Builder.GetTileBound(_t);
		const CVec3Dfp64 lCorners[2] = {CVec3Dfp64(TileBox.m_Min.x, TileBox.m_Min.y, TileBox.m_Min.z),
			CVec3Dfp64(TileBox.m_Max.x, TileBox.m_Max.y, TileBox.m_Max.z)};
		pTracer->GetMediumInNestedBox(lCorners, nullptr, 0);
		for (CXR_BlockNav_BitPlane& Plane : lPlanes[k])
			Plane.Fill(0);
		_Model.NavGrid_ClassifyCube_r(pTracer, &_Builder, lPlanes[k], 4, _t, TVector3Int32(0, 0, 0), 16);
	}
	bool bSome = false, bAll = true;
	for (int j = 0; j < 4; j++)
	{
		if (memcmp(lPlanes[0][j].m_Bits, lPlanes[1][j].m_Bits, XR_BLOCKNAV_PLANE_BYTES) != 0)
		{
			ADD_FAILURE() << _Round << ": tile " << _t.x << " " << _t.y << " " << _t.z << " plane " << j;
			return false;
		}
		for (int i = 0; i < XR_BLOCKNAV_PLANE_BYTES; i++)
		{
			bSome = bSome || lPlanes[0][j].m_Bits[i];
			bAll = bAll && (j || lPlanes[0][j].m_Bits[i] == 0xFF);
		}
	}
	return bSome && !bAll;
}
} // namespace

// The first pass's cubes of a tile, asked of the BSP model's tree eight sub-cubes at a
// time, fill the tile's planes as the cubes asked one by one through the tracer's nested
// query do: every tile of the generated world as built, turned about z (walls on planes
// of no axis) and tilted (every plane sloping), placed at the origin and moved off it,
// with plain mediums, with "navgridflags" values on the air (which splits every cube),
// and with leaves of mediums of every rank and CSG priority (MixLeafMediums), with user
// values and without.
TEST(XWBSPNavGrid, CubesAskedTogetherFillAsOneByOne)
{
	CLogCapture Log;
	// A tracer of another type: the cubes take the tracer's own query, one at a time.
	class COneByOneTracer : public CZdk_Tracer
	{
	};
	for (int Round = 0; Round < 11; Round++)
	{
		const int Turn = Round % 3;
		TPtr<CXR_BSP_Model> spModel = TurnedGeneratedWorld(Turn);
		const bool bMarked = Round >= 3 && Round < 6;
		for (int i = 0; bMarked && i < spModel->m_lMediums.Len(); i++)
			if (spModel->m_lMediums[i].m_MediumFlags & XW_MEDIUM_AIR)
			{
				spModel->m_lMediums[i].m_MediumFlags |= XW_MEDIUM_NAVGRIDFLAGS;
				spModel->m_lMediums[i].m_User1 = 5 + Turn;
			}
		if (Round >= 6)
			MixLeafMediums(*spModel, Round < 9);
		const CMat4Dfp64 Placement = (Round & 1) ? Translation(36, -20, 12) : Translation(0, 0, 0);
		TPtr<CZdk_Tracer> spTogether = new CZdk_Tracer, spAlone = new COneByOneTracer;
		for (CZdk_Tracer* pTracer : {spTogether.Get(), spAlone.Get()})
		{
			pTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spModel)), Placement);
			pTracer->SetTransform(Translation(0, 0, 0));
			pTracer->InitBounds();
		}
		TPtr<CXR_BlockNav_GridBuilder> spBuilder = BoundBuilder(*spModel);
		CBox3Dfp32 Bound;
		for (int i = 0; i < 3; i++)
		{
			Bound.m_Min.k[i] = fp32(spModel->m_BoundBox.m_Min.k[i]);
			Bound.m_Max.k[i] = fp32(spModel->m_BoundBox.m_Max.k[i]);
		}
		const CXR_BlockNav_TileBox Domain = spBuilder->GetTileRange(Bound);
		int nTiles = 0, nMixed = 0;
		for (int x = Domain.m_Min.x; x <= Domain.m_Max.x; x++)
			for (int y = Domain.m_Min.y; y <= Domain.m_Max.y; y++)
				for (int z = Domain.m_Min.z; z <= Domain.m_Max.z; z++)
				{
					nTiles++;
					nMixed += ClassifyTileBothWays(*spModel, *spBuilder, spTogether.Get(), spAlone.Get(), TVector3Int32(x, y, z), Round);
				}
		EXPECT_GT(nMixed, nTiles / 4) << Round;
	}
}

// Cubes of small cells, too thin to be asked together at the smallest edges (a cube
// thinner than half a unit once shrunk is asked alone, from the root), fill a tile's planes
// as the cubes asked one by one through the tracer's nested query do: the tiles of the
// generated world's first room corner (walls, floor and air), as built and tilted, moved
// off the cells' corners by two placements, for cells whose cubes of edge 1, or of edges 1
// and 2, are thin.
TEST(XWBSPNavGrid, CubesOfThinCellsFillAsOneByOne)
{
	CLogCapture Log;
	class COneByOneTracer : public CZdk_Tracer
	{
	};
	const fp32 lCellSizes[2] = {0.625f, 0.25f};
	for (int Round = 0; Round < 8; Round++)
	{
		const fp32 CellSize = lCellSizes[Round & 1];
		TPtr<CXR_BSP_Model> spModel = TurnedGeneratedWorld((Round & 2) ? 2 : 0);
		// Moved off the cells' corners, so that the room's walls and floor cut cells.
		const CMat4Dfp64 Placement = (Round & 4) ? Translation(36.55, -20.35, 12.15) : Translation(3.3, 2.7, 1.9);
		TPtr<CZdk_Tracer> spTogether = new CZdk_Tracer, spAlone = new COneByOneTracer;
		for (CZdk_Tracer* pTracer : {spTogether.Get(), spAlone.Get()})
		{
			pTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spModel)), Placement);
			pTracer->SetTransform(Translation(0, 0, 0));
			pTracer->InitBounds();
		}
		CBox3Dfp32 Bound;
		for (int i = 0; i < 3; i++)
		{
			Bound.m_Min.k[i] = fp32(spModel->m_BoundBox.m_Min.k[i]);
			Bound.m_Max.k[i] = fp32(spModel->m_BoundBox.m_Max.k[i]);
		}
		TPtr<CXR_BlockNav_GridBuilder> spBuilder = new CXR_BlockNav_GridBuilder;
		spBuilder->Create(Bound, CellSize);
		// The tiles around the room's corner at the origin, where it is moved to.
		const CVec3Dfp32 Corner(fp32(Placement.k[3][0]), fp32(Placement.k[3][1]), fp32(Placement.k[3][2]));
		const CXR_BlockNav_TileBox Near = spBuilder->GetTileRange(CBox3Dfp32(Corner - CVec3Dfp32(6, 6, 6), Corner + CVec3Dfp32(6, 6, 6)));
		int nMixed = 0;
		for (int x = Near.m_Min.x; x <= Near.m_Max.x; x++)
			for (int y = Near.m_Min.y; y <= Near.m_Max.y; y++)
				for (int z = Near.m_Min.z; z <= Near.m_Max.z; z++)
				{
					nMixed += ClassifyTileBothWays(*spModel, *spBuilder, spTogether.Get(), spAlone.Get(), TVector3Int32(x, y, z), Round);
				}
		EXPECT_GT(nMixed, 0) << Round;
	}
}

// Vertical segments in rows of one height, as the ground cells ask them (walks of one
// height are replayed for their neighbours), answer inside a box as the plain test, with
// the same records: in the generated world, and in the world turned about z (its walls on
// planes of no axis), tilted (every plane of the floors and walls sloping) and turned and
// tilted by hairs (its edges nearly along x and y), on the grid's cell centres, a hair
// beside the planes and on the model's vertices.
TEST(XWBSPNavGrid, VerticalRowsAnswerAsThePlainTest)
{
	CLogCapture Log;
	for (int Round = 0; Round < 5; Round++)
	{
		TPtr<CXR_BSP_Model> spModel = TurnedGeneratedWorld(Round);
		CZdk_TracerObject_BSPModel Obj(spModel), Plain(spModel);
		const CBox3Dfp64& B = spModel->m_BoundBox;
		std::mt19937 Rand(17 + Round);
		auto Coord = [&](fp64 _Lo, fp64 _Hi) { return _Lo + (_Hi - _Lo) * fp64(Rand() % 100000) / 100000.0; };
		int nHits = 0, nSegments = 0;
		CCollisionInfo InfoBox, InfoPlain;
		auto TraceBoth = [&](const CVec3Dfp64& p0, const CVec3Dfp64& p1, const CBox3Dfp64& Box) {
			InfoBox.Clear();
			InfoPlain.Clear();
			const int rBox = Obj.TraceLine_BoundedInBox(p0, p1, XW_MEDIUM_SOLID, &InfoBox, Box);
			const int rPlain = Plain.TraceLine_Bounded(p0, p1, XW_MEDIUM_SOLID, &InfoPlain);
			ASSERT_EQ(rBox, rPlain) << Round << ": " << p0.GetString().Str() << " " << p1.GetString().Str();
			ExpectSameHit(InfoBox, InfoPlain);
			nHits += !rPlain;
			nSegments++;
		};
		const fp64 lOffsets[] = {4.0, 0.0, 0.005, 0.015, 0.025, 0.029, 0.031, -0.031, -0.005};
		for (int n = 0; n < 150; n++)
		{
			const CVec3Dfp64 Min(Coord(B.m_Min.x, B.m_Max.x - 128), Coord(B.m_Min.y, B.m_Max.y - 128), Coord(B.m_Min.z, B.m_Max.z - 160));
			const CBox3Dfp64 Box(Min, Min + CVec3Dfp64(128, 128, 160));
			// The floor heights of the world (multiples of 8) and one between them, each
			// a row along y and one along x of cell centres, and cells a hair off them.
			const fp64 z0 = (n % 3 == 2) ? Coord(Box.m_Min.z + 20.0, Box.m_Max.z) : 8.0 * std::floor(Coord(Box.m_Min.z + 20.0, Box.m_Max.z) / 8.0) + 12.0;
			const fp64 x0 = 8.0 * std::floor(Min.x / 8.0) + 8.0, y0 = 8.0 * std::floor(Min.y / 8.0) + 8.0;
			for (int j = 0; j < 15; j++)
				for (const fp64 Off : lOffsets)
				{
					const fp64 a = 8.0 * j + Off;
					const CVec3Dfp64 p0 = (n & 1) ? CVec3Dfp64(x0 + 4.0, y0 + a, z0) : CVec3Dfp64(x0 + a, y0 + 4.0, z0);
					TraceBoth(p0, CVec3Dfp64(p0.x, p0.y, z0 - 16.0), Box);
				}
			// A row whose cells take two heights in turn, so that walks of both heights
			// serve one after the other.
			for (int j = 0; j < 30; j++)
			{
				const fp64 a = 4.0 * j + lOffsets[j % 9], z = z0 + ((j & 1) ? 8.0 : 0.0);
				const CVec3Dfp64 p0 = (n & 1) ? CVec3Dfp64(x0 + 4.0, y0 + a, z) : CVec3Dfp64(x0 + a, y0 + 4.0, z);
				TraceBoth(p0, CVec3Dfp64(p0.x, p0.y, z - 16.0), Box);
			}
			// A row whose cells each ask at one to six heights from the top down, as a
			// column of cells does: the walks of one height come back after those of the
			// others, more of them than are kept.
			for (int j = 0; j < 16; j++)
				for (int h = 0; h <= j % 6; h++)
				{
					const fp64 a = 8.0 * j + lOffsets[(j + h) % 9], z = z0 + 8.0 * fp64(5 - 2 * h);
					const CVec3Dfp64 p0 = (n & 1) ? CVec3Dfp64(x0 + 4.0, y0 + a, z) : CVec3Dfp64(x0 + a, y0 + 4.0, z);
					TraceBoth(p0, CVec3Dfp64(p0.x, p0.y, z - 16.0), Box);
				}
			// Rows through a vertex of the model, at its height and around it.
			const CVec3Dfp64& v = spModel->m_lVertices[int(Rand() % uint32(spModel->m_lVertices.Len()))];
			const CBox3Dfp64 vBox(v - CVec3Dfp64(64, 64, 64), v + CVec3Dfp64(64, 64, 64));
			for (int j = -3; j <= 3; j++)
				for (const fp64 dz : {0.0, 8.0, -8.0})
				{
					const CVec3Dfp64 p0(v.x + 0.01 * j, v.y, v.z + 8.0 + dz);
					TraceBoth(p0, CVec3Dfp64(p0.x, p0.y, v.z - 8.0 + dz), vBox);
				}
		}
		EXPECT_GT(nHits, nSegments / 10) << Round;
		EXPECT_LT(nHits, nSegments) << Round;
	}
}

// The tracer's segments given together answer as given one by one, with the same records
// and last trace flags: through a bound of the BSP model alone (answered as a batch), of
// the model moved (its transform no unit matrix), of two models, and with tracing off.
// Vertical traces on cell centres, slanted ones, ones that leave the box, and ones that
// start or end exactly on the model's vertices (on the planes of its faces and nodes);
// boxes inside the model's bound and ones standing out of it.
TEST(XWBSPNavGrid, SegmentsGivenTogetherAnswerAsOneByOne)
{
	CLogCapture Log;
	TPtr<CXR_BSP_Model> spModel = GeneratedWorld(2, 30, 7);
	TPtr<CXW_Surface> spSurface = Surface("WALL", 0);
	spModel->m_lspSplineBrushes.Add(FlatSplineBrush(100, 60, 220, 180, 44, spSurface));
	const CBox3Dfp64& B = spModel->m_BoundBox;
	std::mt19937 Rand(11);
	auto Coord = [&](fp64 _Lo, fp64 _Hi) { return _Lo + (_Hi - _Lo) * fp64(Rand() % 100000) / 100000.0; };
	enum
	{
		ALONE,
		MOVED,
		TWO,
		NOTRACE,
		NUMSETUPS
	};
	int nHits = 0, nOnPlanes = 0;
	for (int Setup = 0; Setup < NUMSETUPS; Setup++)
	{
		TPtr<CZdk_Tracer> lspTracers[2];
		for (TPtr<CZdk_Tracer>& spTracer : lspTracers)
		{
			spTracer = new CZdk_Tracer;
			spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spModel)),
				(Setup == MOVED) ? Translation(4, 0, 0) : Translation(0, 0, 0));
			if (Setup == TWO)
				spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spModel)), Translation(0, 0, -6));
			spTracer->SetTransform(Translation(0, 0, 0));
			spTracer->SetNoTrace(Setup == NOTRACE);
			spTracer->InitBounds();
		}
		// The last boxes stand half outside the model, their segments inside the box but
		// some outside the model's bound.
		for (int n = 0; n < 50; n++)
		{
			CVec3Dfp64 Min(std::floor(Coord(B.m_Min.x, B.m_Max.x - 128)), std::floor(Coord(B.m_Min.y, B.m_Max.y - 128)),
				std::floor(Coord(B.m_Min.z, B.m_Max.z - 128)));
			if (n >= 45)
				Min.x = std::floor(B.m_Max.x) - 64;
			else if (n >= 40)
				Min.z = std::floor(B.m_Max.z) - 64;
			const CBox3Dfp64 Box(Min - CVec3Dfp64(0, 0, 8), Min + CVec3Dfp64(128, 128, 144));
			std::vector<CVec3Dfp64> lp0, lp1;
			for (int k = 0; k < 150; k++)
			{
				CVec3Dfp64 p0(Min.x + 8 * (Rand() % 16) + 4, Min.y + 8 * (Rand() % 16) + 4, Min.z + 8 * (Rand() % 16) + 12);
				CVec3Dfp64 p1(p0.x, p0.y, p0.z - 16);
				if (k % 5 == 1)
					p1 = CVec3Dfp64(Coord(Box.m_Min.x, Box.m_Max.x), Coord(Box.m_Min.y, Box.m_Max.y), Coord(Box.m_Min.z, Box.m_Max.z));
				else if (k % 5 == 2)
					p1.z -= 300.0;
				else if (k % 5 == 3 && spModel->m_lVertices.Len())
				{
					const CVec3Dfp64& v = spModel->m_lVertices[int(Rand() % uint32(spModel->m_lVertices.Len()))];
					p0 = CVec3Dfp64(v.x, v.y, v.z + 16);
					p1 = (Rand() & 1) ? v : CVec3Dfp64(v.x, v.y, v.z - 16);
					nOnPlanes++;
				}
				lp0.push_back(p0);
				lp1.push_back(p1);
			}
			// Vertical ones from the box's top to its bottom, some on its sides: the
			// bounds count as inside.
			for (int k = 0; k < 4; k++)
			{
				const fp64 x = (k & 1) ? Box.m_Max.x : Min.x + 8 * k + 4, y = (k & 2) ? Box.m_Min.y : Min.y + 60;
				lp0.push_back(CVec3Dfp64(x, y, Box.m_Max.z));
				lp1.push_back(CVec3Dfp64(x, y, Box.m_Min.z));
			}
			const int nSegs = int(lp0.size());
			std::vector<CCollisionInfo> lTogether(lp0.size()), lOne(lp0.size());
			std::vector<uint8> lResults(lp0.size(), 7);
			CBox3Dfp32 Bound;
			for (int i = 0; i < 3; i++)
			{
				Bound.m_Min.k[i] = fp32(Box.m_Min.k[i]);
				Bound.m_Max.k[i] = fp32(Box.m_Max.k[i]);
			}
			for (TPtr<CZdk_Tracer>& spTracer : lspTracers)
			{
				spTracer->PushBound(Bound);
				spTracer->BeginBoundObjects();
			}
			lspTracers[0]->TraceLines_BoundedInBox(nSegs, lp0.data(), lp1.data(), XW_MEDIUM_SOLID, lTogether.data(), Box, lResults.data());
			for (int k = 0; k < nSegs; k++)
			{
				const int r = lspTracers[1]->TraceLine_BoundedInBox(lp0[k], lp1[k], XW_MEDIUM_SOLID, &lOne[k], Box);
				ASSERT_EQ(int(lResults[k]), r) << Setup << ": " << lp0[k].GetString().Str() << " " << lp1[k].GetString().Str();
				EXPECT_EQ(lTogether[k].m_bIsValid, lOne[k].m_bIsValid);
				EXPECT_EQ(lTogether[k].m_Time, lOne[k].m_Time);
				EXPECT_EQ(lTogether[k].m_Distance, lOne[k].m_Distance);
				EXPECT_EQ(lTogether[k].m_Pos, lOne[k].m_Pos);
				EXPECT_EQ(lTogether[k].m_Plane.n, lOne[k].m_Plane.n);
				EXPECT_EQ(lTogether[k].m_Plane.d, lOne[k].m_Plane.d);
				EXPECT_EQ(lTogether[k].m_pSurface, lOne[k].m_pSurface);
				nHits += !r;
			}
			EXPECT_EQ(lspTracers[0]->GetLastTraceFlags(), lspTracers[1]->GetLastTraceFlags());
			for (TPtr<CZdk_Tracer>& spTracer : lspTracers)
			{
				spTracer->EndBoundObjects();
				spTracer->PopBound();
			}
		}
	}
	EXPECT_GT(nHits, 2000);
	EXPECT_GT(nOnPlanes, 1000);
}

// An object over a model without vertices holds nothing: its box queries answer no
// medium at every level and leave the medium given as it was.
TEST(XWBSPNavGrid, AnEmptyModelsObjectAnswersNoMedium)
{
	CLogCapture Log;
	CZdk_TracerObject_BSPModel Obj(TPtr<CXR_BSP_Model>(new CXR_BSP_Model));
	ASSERT_TRUE(Obj.IsEmpty());
	const CVec3Dfp64 lCorners[2] = {CVec3Dfp64(0, 0, 0), CVec3Dfp64(64, 64, 64)};
	CXR_MediumDesc Given;
	Given.SetAir();
	Given.m_User1 = 5;
	for (int Level : {-1, 0, 1, 1000, -2})
	{
		CXR_MediumDesc Medium = Given;
		EXPECT_EQ((Level == -2) ? Obj.GetMediumInBox(lCorners, &Medium) : Obj.GetMediumInNestedBox(lCorners, &Medium, Level), 0) << Level;
		EXPECT_EQ(Medium.m_MediumFlags, Given.m_MediumFlags);
		EXPECT_EQ(Medium.m_User1, 5);
	}
}

// The slope test of one cell traces the world inside the box of the cell's own tile:
// the room's level floor is not slippery, in the first tile and in the tiles beside it
// along x and y; a cell in mid-air, over nothing within its trace, is.
TEST(XWBSPNavGrid, SlopeTestOfACellTracesInsideItsOwnTile)
{
	CNavWorld World(NBSPBoxTest::RoomMap(g_RoomMin, g_RoomMax), F(0, 0, 0));
	TPtr<CXR_BlockNav_GridBuilder> spGrid = World.NewPass1();
	for (const TVector3Int32& Cell : {TVector3Int32(5, 5, 0), TVector3Int32(20, 5, 0), TVector3Int32(5, 20, 0), TVector3Int32(20, 20, 0)})
		EXPECT_FALSE(World.m_spModel->NavGrid_IsSlippery(World.m_spTracer, spGrid, Cell)) << Cell.x << ", " << Cell.y;
	for (const TVector3Int32& Cell : {TVector3Int32(5, 5, 8), TVector3Int32(20, 20, 8)})
		EXPECT_TRUE(World.m_spModel->NavGrid_IsSlippery(World.m_spTracer, spGrid, Cell)) << Cell.x << ", " << Cell.y;
}
