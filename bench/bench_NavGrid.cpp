// The navigation grid's classification of a world, its storage and its cell lookup.
//
// Classification: a generated world of 8 box rooms of 512 x 512 x 256 in a row, joined
// by doorways, with pillars, built as the world model (TracerFixture.h), at 8-unit cells.
// - NavGrid/Classify: CXR_BSP_Model::BuildNavGrid from a new first-pass builder over
//   the model's bound, through the tracer holding the model: the medium queries of
//   pass 1, the vertical slope traces of pass 2 and the body-clearance test of pass 3.
//   The tracer is set up outside the timing.
// - NavGrid/RecastRasterize: Recast's rcRasterizeTriangles of every face of the same
//   model (fan triangles, walkable marked at 46 degrees) into a heightfield of the same
//   cells (8 units across and 8 high, the grid's origin and size), then
//   rcBuildCompactHeightfield (a body 4 cells tall, climb 1): Recast's voxelisation of
//   the same triangles into open spans. "agree" is the share of Recast's walkable open
//   spans whose floor cell the grid has free over a cell that is not free (Recast's
//   floors on level triangles start a cell higher: a level triangle's span is one cell
//   high).
//   The goal is Classify's time at most RecastRasterize's.
//
// Storage and lookup:
// The grid is that of a generated multi-room world: two storeys of 8 x 8 rooms with
// walls, door openings, pillars, ramps and pools of no-entry cells, classified cell by
// cell into free, traversable, slippery and no-entry values, 512 x 512 x 128 cells of
// 8 units, and set into the builder tile by tile.
//
// - NavGrid/StoredGrid: Compile and Write of the grid (sharing of planes, tiles and
//   tile-tiles, octree codes of the unique planes); "bytes" counts the data of the six
//   stored entries.
// - NavGrid/Zstd3: zstd at level 3 over the raw planes of every tile position of the
//   same grid (each position's planes, 512 bytes each, in position order: what a
//   store without sharing and octree codes would hand a general-purpose coder);
//   "bytes" is zstd's output. The goal is StoredGrid's bytes at most Zstd3's.
// - NavGrid/GetCellValue: cached lookups of a read grid with the world server's cache
//   of 64 tiles, at random cells of 8 neighbouring tiles (all cached after the first
//   round); one iteration is one lookup.
// - NavGrid/FlatArray: the same cells read from a plain byte per cell of the region,
//   for scale: what a lookup costs without any compression.
#include "TracerFixture.h"

#include "BenchMain.h"
#include "LogCapture.h"
#include "MDataFile.h"
#include "MFile.h"
#include "XRBlockNav.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#ifdef ZDK_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef ZDK_HAVE_RECAST
#include <recastnavigation/Recast.h>
#endif

namespace
{
const int g_DimX = 512, g_DimY = 512, g_DimZ = 128;

// The world, cell by cell.
class CRoomWorld
{
public:
	// The floor height of a room cell (x, y) on storey s, in cells; ramps rise by one
	// cell per cell (45 degrees) or one per two.
	static int FloorZ(int _x, int _y, int _Storey)
	{
		const int Base = 8 + 64 * _Storey;
		const int rx = _x / 64, ry = _y / 64, lx = _x % 64;
		const int Kind = (rx * 7 + ry * 3 + _Storey) % 5;
		if (Kind == 1 && lx >= 16 && lx < 48)
			return Base + (lx - 16);
		if (Kind == 2 && lx >= 16 && lx < 48)
			return Base + (lx - 16) / 2;
		return Base;
	}
	static bool Free(int _x, int _y, int _z)
	{
		if (_x < 0 || _y < 0 || _z < 0 || _x >= g_DimX || _y >= g_DimY || _z >= g_DimZ)
			return false;
		const int Storey = (_z >= 64) ? 1 : 0;
		const int lx = _x % 64, ly = _y % 64, lz = _z - 64 * Storey;
		const bool bWallX = lx < 4, bWallY = ly < 4;
		// Doors: openings 8 cells wide and 24 high in the middle of each wall.
		const bool bDoorX = bWallX && ly >= 28 && ly < 36 && lz >= 8 && lz < 32;
		const bool bDoorY = bWallY && lx >= 28 && lx < 36 && lz >= 8 && lz < 32;
		if ((bWallX || bWallY) && !bDoorX && !bDoorY)
			return false;
		if (lz < 8)
			return false;
		if (_z < FloorZ(_x, _y, Storey) || lz >= 56)
			return false;
		// Pillars.
		const int px = lx % 16, py = ly % 16;
		if (px >= 10 && px < 12 && py >= 10 && py < 12 && ((_x / 64 + _y / 64) & 1))
			return false;
		return true;
	}
	static int Value(int _x, int _y, int _z)
	{
		if (!Free(_x, _y, _z))
		{
			// Slippery ground: solid under a free cell on a steep ramp.
			if (Free(_x, _y, _z + 1))
			{
				const int Storey = (_z + 1 >= 64) ? 1 : 0;
				const int Kind = (_x / 64 * 7 + _y / 64 * 3 + Storey) % 5;
				if (Kind == 1 && _x % 64 >= 16 && _x % 64 < 48)
					return 4;
			}
			return 0;
		}
		int v = 1;
		const int Storey = (_z >= 64) ? 1 : 0;
		const int lx = _x % 64, ly = _y % 64;
		const bool bPool = ((_x / 64 + 2 * (_y / 64)) % 7 == 3) && lx >= 40 && lx < 56 && ly >= 8 && ly < 20 && _z < 16 + 64 * Storey;
		if (bPool)
			return v | 8;
		// Standing room: ground below, the cells around free, clearance above.
		if (!Free(_x, _y, _z - 1) && Free(_x + 1, _y, _z) && Free(_x - 1, _y, _z) && Free(_x, _y + 1, _z) && Free(_x, _y - 1, _z))
		{
			bool bClear = true;
			for (int h = 1; h < 7 && bClear; h++)
				bClear = Free(_x, _y, _z + h);
			if (bClear)
				v |= 2;
		}
		return v;
	}
};

class CGridSetup
{
public:
	TPtr<CXR_BlockNav_GridBuilder> m_spBuilder;
	std::vector<uint8> m_lRawPlanes; // every tile position's planes, in position order
	std::vector<uint8> m_lStored;    // the written data file
	int m_StoredBytes = 0;           // the data of the six entries

	CGridSetup()
	{
		m_spBuilder = new CXR_BlockNav_GridBuilder;
		m_spBuilder->Create(CBox3Dfp32(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(4095.0f, 4095.0f, 1023.0f)), 8.0f);
		CXR_BlockNav_GridBuilder& B = *m_spBuilder;
		std::vector<uint8> lValues(4096);
		for (int tz = 0; tz < B.m_TileGridDim.z; tz++)
			for (int ty = 0; ty < B.m_TileGridDim.y; ty++)
				for (int tx = 0; tx < B.m_TileGridDim.x; tx++)
				{
					int Or = 0, And = 0xFF;
					for (int z = 0; z < 16; z++)
						for (int y = 0; y < 16; y++)
							for (int x = 0; x < 16; x++)
							{
								const int v = CRoomWorld::Value(16 * tx + x, 16 * ty + y, 16 * tz + z);
								lValues[size_t(x + 16 * y + 256 * z)] = uint8(v);
								Or |= v;
								And &= v;
							}
					const TVector3Int32 t(tx, ty, tz);
					if (Or == 0)
						B.SetTileIndex(t, 0);
					else if (Or == 1 && And == 1)
						B.SetTileIndex(t, 1);
					else
					{
						CXR_BlockNav_BitPlane lPlanes[4];
						for (int j = 0; j < 4; j++)
						{
							lPlanes[j].Fill(0);
							for (int n = 0; n < 4096; n++)
								lPlanes[j].m_Bits[n >> 3] = uint8(lPlanes[j].m_Bits[n >> 3] | (((lValues[size_t(n)] >> j) & 1) << (n & 7)));
						}
						B.SetTile(t, lPlanes, 4);
					}
					CXR_BlockNav_Tile Record;
					CXR_BlockNav_BitPlane lOut[8];
					const int n = B.GetTile(t, Record, lOut, 8);
					for (int j = 0; j < n; j++)
						m_lRawPlanes.insert(m_lRawPlanes.end(), lOut[j].m_Bits, lOut[j].m_Bits + 512);
				}
		B.Compile();
		m_lStored = Write();
		m_StoredBytes = 62 + 2 * B.m_lCodeBook.Len() + 8 + B.m_BitPlanes.m_lData.Len() + 4 * B.m_BitPlanes.m_lOffsets.Len() +
			2 * B.m_lBitPlaneIndices.Len() + 3 * B.m_lTiles.Len() + 128 * B.m_lTileTiles.Len();
	}
	std::vector<uint8> Write()
	{
		TList_Vector<uint8> lBytes;
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		CDataFile DFile;
		DFile.Create(spFile, 3);
		m_spBuilder->Write(&DFile);
		DFile.Close();
		return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
	}
	TPtr<CXR_BlockNav_Grid> ReadBack()
	{
		std::vector<uint8> lCopy = m_lStored;
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lCopy.data(), int(lCopy.size()), int(lCopy.size()));
		CDataFile DFile;
		DFile.OpenFileAtStart(spFile);
		TPtr<CXR_BlockNav_Grid> spGrid = new CXR_BlockNav_Grid;
		spGrid->Read(&DFile);
		DFile.Close();
		spGrid->Create(64);
		return spGrid;
	}
};

CGridSetup& Setup()
{
	static CGridSetup s_Setup;
	return s_Setup;
}

// Random cells of the 2 x 2 x 2 tiles starting at tile (10, 9, 0): floor, ground and air.
std::vector<TVector3Int32> LookupCells()
{
	std::mt19937 Rand(5);
	std::vector<TVector3Int32> l(4096);
	for (TVector3Int32& c : l)
		c = TVector3Int32(160 + int(Rand() % 32), 144 + int(Rand() % 32), int(Rand() % 32));
	return l;
}

void BM_StoredGrid(benchmark::State& _State)
{
	CGridSetup& S = Setup();
	for (auto _ : _State)
	{
		S.m_spBuilder->Compile();
		std::vector<uint8> lOut = S.Write();
		benchmark::DoNotOptimize(lOut.data());
	}
	_State.counters["bytes"] = double(S.m_StoredBytes);
	_State.counters["file_bytes"] = double(S.m_lStored.size());
	_State.counters["raw_bytes"] = double(S.m_lRawPlanes.size());
	_State.counters["tiles"] = double(S.m_spBuilder->m_lTiles.Len());
	_State.counters["planes"] = double(S.m_spBuilder->m_lUniqueBitPlanes.Len());
}
BENCHMARK(BM_StoredGrid)->Name("NavGrid/StoredGrid")->Unit(benchmark::kMillisecond);

#ifdef ZDK_HAVE_ZSTD
void BM_Zstd3(benchmark::State& _State)
{
	CGridSetup& S = Setup();
	std::vector<uint8> lOut(ZSTD_compressBound(S.m_lRawPlanes.size()));
	size_t nOut = 0;
	for (auto _ : _State)
	{
		nOut = ZSTD_compress(lOut.data(), lOut.size(), S.m_lRawPlanes.data(), S.m_lRawPlanes.size(), 3);
		benchmark::DoNotOptimize(lOut.data());
	}
	_State.counters["bytes"] = double(nOut);
	_State.counters["stored_over_zstd"] = double(S.m_StoredBytes) / double(nOut);
}
BENCHMARK(BM_Zstd3)->Name("NavGrid/Zstd3")->Unit(benchmark::kMillisecond);
#endif

void BM_GetCellValue(benchmark::State& _State)
{
	TPtr<CXR_BlockNav_Grid> spGrid = Setup().ReadBack();
	const std::vector<TVector3Int32> lCells = LookupCells();
	for (const TVector3Int32& c : lCells)
		spGrid->GetCellValue(c);
	size_t i = 0;
	int Sum = 0;
	for (auto _ : _State)
	{
		Sum += spGrid->GetCellValue(lCells[i]);
		i = (i + 1) & 4095;
	}
	benchmark::DoNotOptimize(Sum);
	_State.SetItemsProcessed(int64_t(_State.iterations()));
}
BENCHMARK(BM_GetCellValue)->Name("NavGrid/GetCellValue");

void BM_FlatArray(benchmark::State& _State)
{
	std::vector<uint8> lFlat(size_t(32) * 32 * 32);
	for (int z = 0; z < 32; z++)
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++)
				lFlat[size_t(x + 32 * (y + 32 * z))] = uint8(CRoomWorld::Value(160 + x, 144 + y, z));
	const std::vector<TVector3Int32> lCells = LookupCells();
	size_t i = 0;
	int Sum = 0;
	for (auto _ : _State)
	{
		const TVector3Int32& c = lCells[i];
		Sum += lFlat[size_t((c.x - 160) + 32 * ((c.y - 144) + 32 * c.z))];
		benchmark::DoNotOptimize(Sum);
		i = (i + 1) & 4095;
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()));
}
BENCHMARK(BM_FlatArray)->Name("NavGrid/FlatArray");

// ---------------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------------
class CClassifyWorld
{
public:
	TPtr<CXR_BSP_Model> m_spModel;
	TPtr<CZdk_Tracer> m_spTracer;
	CBox3Dfp32 m_Bound;
	std::vector<fp32> m_lVerts;
	std::vector<int> m_lTris;
	TPtr<CXR_BlockNav_GridBuilder> m_spGrid; // the last classification

	CClassifyWorld()
	{
		NTestSupport::CLogCapture Log;
		m_spModel = NTracerTest::GeneratedWorld(8, 30, 7);
		m_spTracer = new CZdk_Tracer;
		m_spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(m_spModel)), NTracerTest::Translation(0, 0, 0));
		m_spTracer->SetTransform(NTracerTest::Translation(0, 0, 0));
		m_spTracer->InitBounds();
		for (int i = 0; i < 3; i++)
		{
			m_Bound.m_Min.k[i] = fp32(m_spModel->m_BoundBox.m_Min.k[i]);
			m_Bound.m_Max.k[i] = fp32(m_spModel->m_BoundBox.m_Max.k[i]);
		}
		const CXR_BSP_Model& M = *m_spModel;
		for (int v = 0; v < M.m_lVertices.Len(); v++)
			for (int i = 0; i < 3; i++)
				m_lVerts.push_back(fp32(M.m_lVertices[v].k[i]));
		for (int f = 0; f < M.m_lFaces.Len(); f++)
		{
			const CBSP_FaceZdk& Face = M.m_lFaces[f];
			for (int k = 2; k < int(Face.m_nVertices); k++)
			{
				// The faces' winding, clockwise seen from in front, turns into Recast's
				// counter-clockwise one with the swap of y and z below.
				m_lTris.push_back(int(M.m_liVertices[Face.m_iiVertices]));
				m_lTris.push_back(int(M.m_liVertices[Face.m_iiVertices + k - 1]));
				m_lTris.push_back(int(M.m_liVertices[Face.m_iiVertices + k]));
			}
		}
		Classify();
	}
	void Classify()
	{
		NTestSupport::CLogCapture Log;
		TPtr<CXR_BlockNav_GridBuilder> spPass1 = new CXR_BlockNav_GridBuilder;
		spPass1->Create(m_Bound, 8.0f);
		m_spModel->BuildNavGrid(m_spGrid, m_spTracer, spPass1);
	}
	// Recast works in y-up space: grid (x, y, z) is Recast's (x, z, y).
	std::vector<fp32> RecastVerts() const
	{
		std::vector<fp32> l(m_lVerts.size());
		for (size_t v = 0; v < l.size(); v += 3)
		{
			l[v] = m_lVerts[v];
			l[v + 1] = m_lVerts[v + 2];
			l[v + 2] = m_lVerts[v + 1];
		}
		return l;
	}
};

CClassifyWorld& ClassifyWorld()
{
	static CClassifyWorld s_World;
	return s_World;
}

void BM_Classify(benchmark::State& _State)
{
	CClassifyWorld& W = ClassifyWorld();
	for (auto _ : _State)
		W.Classify();
	_State.counters["faces"] = double(W.m_spModel->m_lFaces.Len());
	_State.counters["tiles"] = double(W.m_spGrid->m_lTiles.Len());
	_State.counters["cells"] = double(W.m_spGrid->CellGridDim.x) * W.m_spGrid->CellGridDim.y * W.m_spGrid->CellGridDim.z;
}
BENCHMARK(BM_Classify)->Name("NavGrid/Classify")->Unit(benchmark::kMillisecond);

#ifdef ZDK_HAVE_RECAST
void BM_RecastRasterize(benchmark::State& _State)
{
	CClassifyWorld& W = ClassifyWorld();
	CXR_BlockNav_GridBuilder& G = *W.m_spGrid;
	const std::vector<fp32> lVerts = W.RecastVerts();
	const int nv = int(lVerts.size() / 3), nt = int(W.m_lTris.size() / 3);
	const fp32 bmin[3] = {G.Origin.x, G.Origin.z, G.Origin.y};
	const fp32 bmax[3] = {G.Origin.x + 8.0f * fp32(G.CellGridDim.x), G.Origin.z + 8.0f * fp32(G.CellGridDim.z),
		G.Origin.y + 8.0f * fp32(G.CellGridDim.y)};
	rcContext Ctx(false);
	std::vector<unsigned char> lAreas(size_t(nt), 0);
	int nSpans = 0, nAgree = 0;
	for (auto _ : _State)
	{
		rcHeightfield* pHF = rcAllocHeightfield();
		rcCreateHeightfield(&Ctx, *pHF, G.CellGridDim.x, G.CellGridDim.y, bmin, bmax, 8.0f, 8.0f);
		std::fill(lAreas.begin(), lAreas.end(), 0);
		rcMarkWalkableTriangles(&Ctx, 46.0f, lVerts.data(), nv, W.m_lTris.data(), nt, lAreas.data());
		rcRasterizeTriangles(&Ctx, lVerts.data(), nv, W.m_lTris.data(), lAreas.data(), nt, *pHF, 1);
		rcCompactHeightfield* pCHF = rcAllocCompactHeightfield();
		rcBuildCompactHeightfield(&Ctx, 4, 1, *pHF, *pCHF);
		benchmark::DoNotOptimize(pCHF->spanCount);
		_State.PauseTiming();
		nSpans = nAgree = 0;
		for (int y = 0; y < pCHF->height; y++)
			for (int x = 0; x < pCHF->width; x++)
			{
				const rcCompactCell& Cell = pCHF->cells[x + y * pCHF->width];
				for (unsigned i = Cell.index; i < Cell.index + unsigned(Cell.count); i++)
				{
					if (pCHF->areas[i] == RC_NULL_AREA)
						continue;
					// A level triangle on a cell boundary gives a solid span one cell
					// high above it, so its open span starts a cell above the grid's
					// floor cell.
					const int z = int(pCHF->spans[i].y) - 1;
					nSpans++;
					nAgree += (G.GetCellValue(TVector3Int32(x, y, z)) & 1) && !(G.GetCellValue(TVector3Int32(x, y, z - 1)) & 1);
				}
			}
		rcFreeCompactHeightfield(pCHF);
		rcFreeHeightField(pHF);
		_State.ResumeTiming();
	}
	_State.counters["spans"] = double(nSpans);
	_State.counters["agree"] = nSpans ? double(nAgree) / double(nSpans) : 0.0;
	_State.counters["triangles"] = double(nt);
}
BENCHMARK(BM_RecastRasterize)->Name("NavGrid/RecastRasterize")->Unit(benchmark::kMillisecond);
#endif
} // namespace

ZDK_BENCH_MAIN();
