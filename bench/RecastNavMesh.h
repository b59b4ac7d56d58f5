// The peer's side of the navigation benchmarks: Recast's standard pipeline from
// triangles to the data of a Detour navigation mesh (heightfield, filters, compact
// heightfield, regions, contours, polygon and detail meshes), as a level designer's
// tool runs it. Only with ZDK_HAVE_RECAST.
#ifndef BENCH_RECASTNAVMESH_H
#define BENCH_RECASTNAVMESH_H

#ifdef ZDK_HAVE_RECAST
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include <vector>

namespace NBenchRecast
{
// The agent and the cells the mesh is built for (Recast's y is up).
struct CParams
{
	float m_CellSize = 8.0f;
	float m_CellHeight = 8.0f;
	float m_MaxSlope = 45.0f; // degrees
	int m_ClimbCells = 1;     // a step the agent takes, in cells
	int m_HeightCells = 4;    // the agent's height, in cells
	float m_WalkableHeight = 32.0f;
	float m_WalkableRadius = 8.0f;
	float m_WalkableClimb = 8.0f;
};

// Builds the mesh data of _nTris triangles over _nVerts vertices within the bound; on
// success *_ppData (freed by the mesh that takes it, DT_TILE_FREE_DATA) and *_pnData are
// set and true is answered. *_pnPolys gets the polygon count either way.
inline bool BuildNavMeshData(rcContext& _Ctx, const float* _pVerts, int _nVerts, const int* _pTris, int _nTris,
	const float* _pBMin, const float* _pBMax, const CParams& _P, unsigned char** _ppData, int* _pnData, int* _pnPolys)
{
	int w = 0, h = 0;
	rcCalcGridSize(_pBMin, _pBMax, _P.m_CellSize, &w, &h);
	std::vector<unsigned char> lAreas(size_t(_nTris), 0);
	rcHeightfield* pHF = rcAllocHeightfield();
	rcCreateHeightfield(&_Ctx, *pHF, w, h, _pBMin, _pBMax, _P.m_CellSize, _P.m_CellHeight);
	rcMarkWalkableTriangles(&_Ctx, _P.m_MaxSlope, _pVerts, _nVerts, _pTris, _nTris, lAreas.data());
	rcRasterizeTriangles(&_Ctx, _pVerts, _nVerts, _pTris, lAreas.data(), _nTris, *pHF, _P.m_ClimbCells);
	rcFilterLowHangingWalkableObstacles(&_Ctx, _P.m_ClimbCells, *pHF);
	rcFilterLedgeSpans(&_Ctx, _P.m_HeightCells, _P.m_ClimbCells, *pHF);
	rcFilterWalkableLowHeightSpans(&_Ctx, _P.m_HeightCells, *pHF);
	rcCompactHeightfield* pCHF = rcAllocCompactHeightfield();
	rcBuildCompactHeightfield(&_Ctx, _P.m_HeightCells, _P.m_ClimbCells, *pHF, *pCHF);
	rcFreeHeightField(pHF);
	rcErodeWalkableArea(&_Ctx, 1, *pCHF);
	rcBuildDistanceField(&_Ctx, *pCHF);
	rcBuildRegions(&_Ctx, *pCHF, 0, 8, 20);
	rcContourSet* pCS = rcAllocContourSet();
	rcBuildContours(&_Ctx, *pCHF, 1.3f, 12, *pCS);
	rcPolyMesh* pPM = rcAllocPolyMesh();
	rcBuildPolyMesh(&_Ctx, *pCS, 6, *pPM);
	rcPolyMeshDetail* pDM = rcAllocPolyMeshDetail();
	rcBuildPolyMeshDetail(&_Ctx, *pPM, *pCHF, 6.0f * _P.m_CellSize, 1.0f * _P.m_CellHeight, *pDM);
	for (int i = 0; i < pPM->npolys; i++)
		pPM->flags[i] = 1;
	dtNavMeshCreateParams P = {};
	P.verts = pPM->verts;
	P.vertCount = pPM->nverts;
	P.polys = pPM->polys;
	P.polyAreas = pPM->areas;
	P.polyFlags = pPM->flags;
	P.polyCount = pPM->npolys;
	P.nvp = pPM->nvp;
	P.detailMeshes = pDM->meshes;
	P.detailVerts = pDM->verts;
	P.detailVertsCount = pDM->nverts;
	P.detailTris = pDM->tris;
	P.detailTriCount = pDM->ntris;
	P.walkableHeight = _P.m_WalkableHeight;
	P.walkableRadius = _P.m_WalkableRadius;
	P.walkableClimb = _P.m_WalkableClimb;
	rcVcopy(P.bmin, pPM->bmin);
	rcVcopy(P.bmax, pPM->bmax);
	P.cs = _P.m_CellSize;
	P.ch = _P.m_CellHeight;
	P.buildBvTree = true;
	*_pnPolys = pPM->npolys;
	const bool bBuilt = dtCreateNavMeshData(&P, _ppData, _pnData);
	rcFreeCompactHeightfield(pCHF);
	rcFreeContourSet(pCS);
	rcFreePolyMesh(pPM);
	rcFreePolyMeshDetail(pDM);
	return bBuilt;
}
} // namespace NBenchRecast
#endif

#endif
