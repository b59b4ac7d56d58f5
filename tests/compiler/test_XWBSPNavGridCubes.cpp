// The navigation grid's cube helpers on their own: filling a cube of a tile's working
// planes with a value, and the medium of a cube's box.
#include "TracerFixture.h"
#include "LogCapture.h"
#include "XRBlockNav.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NTracerTest;
using NBSPBoxTest::CBoxMap;

// Every cell of the cube takes the value, bit j in plane j for the planes given (higher
// bits are dropped); every other cell keeps its own. Cubes at the tile's corner and its
// far edges, single cells, the whole tile, cubes off the octree's multiples, and 0 over
// set cells.
TEST(XWBSPNavGridCubes, FillingACubeSetsItsCellsOnEveryPlaneAndNoOthers)
{
	struct CCase
	{
		int m_x, m_y, m_z, m_Size, m_Value, m_nPlanes;
	};
	const CCase lCases[] = {
		{0, 0, 0, 16, 0x5, 4},  // the whole tile
		{0, 0, 0, 16, 0x0, 4},  // the whole tile cleared
		{8, 8, 8, 8, 0xF, 4},   // the far corner octant
		{0, 8, 0, 8, 0x3, 2},   // value bits past the planes dropped: 3 on 2 planes
		{12, 0, 4, 4, 0x9, 4},  // a cube touching the tile's x edge
		{14, 14, 14, 2, 0x6, 4},
		{15, 15, 15, 1, 0x1, 4}, // the last cell
		{0, 0, 0, 1, 0xA, 4},    // the first cell
		{3, 5, 7, 1, 0x7, 3},
		{1, 3, 2, 4, 0xC, 4},   // off the octree's multiples
		{6, 2, 9, 5, 0x1, 1},   // an edge of no power of two
		{0, 0, 0, 16, 0xFF, 8}, // eight planes
		{4, 4, 0, 8, 0x0, 4},   // 0 over cells that were set
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_x << "," << c.m_y << "," << c.m_z << " edge " << c.m_Size << " value " << c.m_Value);
		CXR_BlockNav_BitPlane lPlanes[8];
		// A pattern in every plane, so that kept cells and cleared bits both show.
		for (int j = 0; j < 8; j++)
			for (int i = 0; i < XR_BLOCKNAV_PLANE_BYTES; i++)
				lPlanes[j].m_Bits[i] = uint8((i * 37 + j * 11) ^ 0x5A);
		CXR_BlockNav_BitPlane lBefore[8];
		memcpy(lBefore, lPlanes, sizeof(lPlanes));
		CXR_BSP_Model::NavGrid_FillCube(TVector3Int32(c.m_x, c.m_y, c.m_z), lPlanes, c.m_nPlanes, c.m_Size, c.m_Value);
		const int Mask = (1 << c.m_nPlanes) - 1;
		int nWrong = 0;
		for (int z = 0; z < 16; z++)
			for (int y = 0; y < 16; y++)
				for (int x = 0; x < 16; x++)
				{
					const bool bIn = x >= c.m_x && x < c.m_x + c.m_Size && y >= c.m_y && y < c.m_y + c.m_Size && z >= c.m_z &&
									 z < c.m_z + c.m_Size;
					const TVector3Int32 Cell(x, y, z);
					const int Expected = bIn ? (c.m_Value & Mask) : CXR_BSP_Model::NavGrid_GetCellValue(Cell, lBefore, c.m_nPlanes);
					if (CXR_BSP_Model::NavGrid_GetCellValue(Cell, lPlanes, c.m_nPlanes) != Expected && nWrong++ < 4)
						ADD_FAILURE() << "cell " << x << "," << y << "," << z;
				}
		EXPECT_EQ(nWrong, 0);
		// The planes past the count are not touched.
		for (int j = c.m_nPlanes; j < 8; j++)
			EXPECT_EQ(memcmp(lPlanes[j].m_Bits, lBefore[j].m_Bits, XR_BLOCKNAV_PLANE_BYTES), 0) << "plane " << j;
	}
}

// A cube's medium: the box from the tile's corner and the cube's cells, shrunk by 0.1 on
// every side, asked of the tracer. A room (0, 0, 0)-(256, 256, 128) in walls 16 thick
// on a grid of 8-unit cells from the room's corner: cubes in the air, in a wall, across
// the wall's face, and ones that only touch the wall with their sides.
TEST(XWBSPNavGridCubes, ACubesMediumIsThatOfItsBoxShrunkByATenth)
{
	NTestSupport::CLogCapture Log;
	CBoxMap Map;
	Map.Air(V(0, 0, 0), V(256, 256, 128));
	Map.Shell();
	TPtr<CXR_BSP_Model> spModel = NBSPBoxTest::BuildModel(Map.m_lBrushes);
	spModel->BuildBSP(0);
	spModel->CalcBound();
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spModel)), Translation(0, 0, 0));
	spTracer->SetTransform(Translation(0, 0, 0));
	spTracer->InitBounds();
	TPtr<CXR_BlockNav_GridBuilder> spGrid = new CXR_BlockNav_GridBuilder;
	spGrid->Create(CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(272, 272, 144)), 8.0f);
	ASSERT_EQ(spGrid->UnitsPerCell, 8.0f);
	ASSERT_EQ(spGrid->UnitsPerTile, 128.0f);

	struct CCase
	{
		const char* m_pWhat;
		TVector3Int32 m_Tile, m_Origin;
		int m_Size;
		bool m_bAir, m_bSolid;
	};
	const CCase lCases[] = {
		{"the first tile whole", TVector3Int32(0, 0, 0), TVector3Int32(0, 0, 0), 16, true, false},
		{"a cell of the room", TVector3Int32(1, 1, 0), TVector3Int32(3, 4, 5), 1, true, false},
		{"a cell in the x wall", TVector3Int32(2, 0, 0), TVector3Int32(0, 0, 0), 1, false, true},
		{"two cells filling the x wall", TVector3Int32(2, 1, 0), TVector3Int32(0, 2, 2), 2, false, true},
		{"across the x wall's face", TVector3Int32(1, 0, 0), TVector3Int32(15, 0, 0), 2, true, true},
		{"the last room cell touching the wall", TVector3Int32(1, 1, 0), TVector3Int32(15, 15, 15), 1, true, false},
		{"a cell under the floor", TVector3Int32(0, 0, -1), TVector3Int32(4, 4, 15), 1, false, true},
		{"a cube across the ceiling", TVector3Int32(0, 0, 0), TVector3Int32(8, 8, 8), 16, true, true},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pWhat);
		CXR_MediumDesc Medium;
		Medium.SetSolid();
		const int Flags = spModel->NavGrid_GetCubeMedium(spTracer, spGrid, c.m_Tile, c.m_Origin, c.m_Size, Medium);
		EXPECT_EQ((Flags & XW_MEDIUM_AIR) != 0, c.m_bAir) << std::hex << Flags;
		EXPECT_EQ((Flags & XW_MEDIUM_SOLID) != 0, c.m_bSolid) << std::hex << Flags;
		// The same box asked of the tracer directly.
		CVec3Dfp64 lCorners[2];
		for (int i = 0; i < 3; i++)
		{
			const fp64 Min = fp64(c.m_Tile.k[i]) * 128.0 + fp64(c.m_Origin.k[i]) * 8.0;
			lCorners[0].k[i] = Min + 0.1;
			lCorners[1].k[i] = Min + 8.0 * c.m_Size - 0.1;
		}
		CXR_MediumDesc Plain;
		Plain.SetAir();
		EXPECT_EQ(spTracer->GetMediumInBox(lCorners, &Plain), Flags);
		EXPECT_EQ(Medium.m_MediumFlags, Plain.m_MediumFlags);
	}
}
