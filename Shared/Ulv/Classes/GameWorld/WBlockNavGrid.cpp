// The game world's navigation grid: blocking objects written into decoded tiles, and
// the tiles of moved objects forgotten.
#include "WBlockNavGrid.h"

#include "Misc/MConsole_Write.h"
#include "MRTC_Misc.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WObjCore.h"
#include "XRMediumDesc.h"
#include "XRPhysicsModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

MRTC_IMPLEMENT_DYNAMIC(CXR_BlockNav_Grid_GameWorld, CXR_BlockNav_Grid);

namespace
{
enum
{
	// Objects of these flags never block the grid: the world itself and triggers.
	NAV_IGNORED_OBJECTFLAGS = OBJECT_FLAGS_WORLD | OBJECT_FLAGS_TRIGGER,
	NAV_SOLID_MEDIUMS = XW_MEDIUM_SOLID | XW_MEDIUM_PHYSSOLID | XW_MEDIUM_PLAYERSOLID,
};

// A tile coordinate rounded toward zero (round-to-nearest of w - 0.5 or w + 0.5, ties
// to even), held within +-2^30 so that a box far outside cannot overflow the range.
int32 TileOf(fp32 _w)
{
	if (!(_w > -1073741824.0f))
		return -1073741824;
	if (_w > 1073741824.0f)
		return 1073741824;
	return int32(_w >= 0.0f ? std::nearbyint(_w - 0.5f) : std::nearbyint(_w + 0.5f));
}
} // namespace

void CXR_BlockNav_Grid_GameWorld::Create(int _nCacheEntries, CWorld_Server* _pWServer)
{
	m_pWServer = _pWServer;
	CXR_BlockNav_Grid::Create(_nCacheEntries);
	// This class keeps the grid's lookup (it only adds to the decoding of a tile).
	m_bOwnLookup = typeid(*this) == typeid(CXR_BlockNav_Grid_GameWorld);
}

void CXR_BlockNav_Grid_GameWorld::SetNumPlanes(CXR_BlockNav_TileCacheEntry& _Entry, int _nPlanes)
{
	if (_nPlanes > XR_BLOCKNAV_MAXPLANES)
	{
		MRTC_AssertReport("Too many bitplanes.");
		return;
	}
	for (int j = _Entry.m_nPlanes; j < _nPlanes; j++)
		_Entry.m_lPlanes[j].Fill(0);
	if (_Entry.m_nPlanes < _nPlanes)
		_Entry.m_nPlanes = _nPlanes;
}

void CXR_BlockNav_Grid_GameWorld::OnTileDecompressed(CXR_BlockNav_TileCacheEntry& _Entry)
{
	if (!m_pWServer)
		return;
	CMapData* pMapData = m_pWServer->GetMapData();
	m_pCurEntry = &_Entry;
	for (int k = 0; k < 3; k++)
		m_CurTileMin.k[k] = Origin.k[k] + fp32(int32(_Entry.m_TilePos[k])) * UnitsPerTile;
	const CVec3Dfp32 TileMax = m_CurTileMin + CVec3Dfp32(UnitsPerTile, UnitsPerTile, UnitsPerTile);

	// The current model and entry are forgotten on every way out, the selection is
	// popped by its scope.
	struct CForget
	{
		CXR_BlockNav_Grid_GameWorld* m_pGrid;
		~CForget()
		{
			m_pGrid->m_pCurPhysModel = nullptr;
			m_pGrid->m_pCurEntry = nullptr;
		}
	} Forget {this};
	CWS_SelectionScope Sel(m_pWServer);
	m_pWServer->Selection_AddBoundBox(Sel.m_iSel, OBJECT_FLAGS_NAVIGATION, m_CurTileMin, TileMax);
	const uint16* piObj = nullptr;
	const int nObj = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);

	bool bFirst = true;
	for (int i = 0; i < nObj; i++)
	{
		CWObject_CoreData* pObj = m_pWServer->Object_GetCD(piObj[i]);
		if (!pObj || (pObj->m_PhysState.m_ObjectFlags & NAV_IGNORED_OBJECTFLAGS))
			continue;
		for (int iPrim = 0; iPrim < pObj->m_PhysState.m_nPrim && iPrim < CWO_PhysicsState::MAXPRIM; iPrim++)
		{
			CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(pObj->m_PhysState.m_Prim[iPrim].m_iPhysModel) : nullptr;
			CXR_PhysicsModel* pPhys = pModel ? pModel->Phys_GetInterface() : nullptr;
			if (!pPhys)
				continue;
			if (bFirst)
			{
				// No cell of a tile with a blocking object in it counts as traversable.
				bFirst = false;
				if (_Entry.m_nPlanes > 1)
					_Entry.m_lPlanes[1].Fill(0);
				SetNumPlanes(_Entry, 1);
			}
			pPhys->Phys_Init(pObj->m_LinkedPos, nullptr, nullptr);
			m_pCurPhysModel = pPhys;
			MarkSolid_r(0, 0, 0, 16);
		}
	}
}

void CXR_BlockNav_Grid_GameWorld::MarkSolid_r(int _x, int _y, int _z, int _Size)
{
	CBox3Dfp32 Box;
	Box.m_Min = m_CurTileMin + CVec3Dfp32(fp32(_x), fp32(_y), fp32(_z)) * UnitsPerCell;
	Box.m_Max = Box.m_Min + CVec3Dfp32(fp32(_Size), fp32(_Size), fp32(_Size)) * UnitsPerCell;
	const int Flags = m_pCurPhysModel->Phys_GetCombinedMediumFlags(Box);
	if (!(Flags & NAV_SOLID_MEDIUMS))
		return;
	if (_Size <= 1 || !(Flags & XW_MEDIUM_AIR))
	{
		// The cube lies wholly inside the object (or is one cell): no plane keeps a bit.
		for (int z = _z; z < _z + _Size; z++)
			for (int y = _y; y < _y + _Size; y++)
				for (int x = _x; x < _x + _Size; x++)
					for (int j = 0; j < m_pCurEntry->m_nPlanes; j++)
						m_pCurEntry->m_lPlanes[j].SetBit(x, y, z, 0);
		return;
	}
	const int h = _Size >> 1;
	MarkSolid_r(_x, _y, _z, h);
	MarkSolid_r(_x + h, _y, _z, h);
	MarkSolid_r(_x, _y + h, _z, h);
	MarkSolid_r(_x + h, _y + h, _z, h);
	MarkSolid_r(_x, _y, _z + h, h);
	MarkSolid_r(_x + h, _y, _z + h, h);
	MarkSolid_r(_x, _y + h, _z + h, h);
	MarkSolid_r(_x + h, _y + h, _z + h, h);
}

void CXR_BlockNav_Grid_GameWorld::InvalidateBox(const CBox3Dfp32& _Box)
{
	int32 lo[3], hi[3];
	bool bOutside = false;
	for (int k = 0; k < 3; k++)
	{
		lo[k] = TileOf((_Box.m_Min.k[k] - Origin.k[k]) * TilesPerUnit);
		hi[k] = TileOf((_Box.m_Max.k[k] - Origin.k[k]) * TilesPerUnit);
		if (lo[k] < 0 || int64(hi[k]) * 16 > int64(CellGridDim.k[k]))
			bOutside = true;
	}
	if (bOutside)
		ConsoleWriteL(CStr("\xA7" "c0f0NOTE: Nav-grid invalidation outside grid. (%d,%d,%d - %d,%d,%d)", lo[0], lo[1], lo[2],
			hi[0], hi[1], hi[2]));

	// Only tiles inside the grid can be cached: the range is clamped to the grid, so
	// a box far outside costs nothing.
	for (int k = 0; k < 3; k++)
	{
		lo[k] = std::max(lo[k], int32(0));
		hi[k] = std::min(hi[k], int32(CellGridDim.k[k] >> 4) - 1);
		if (lo[k] > hi[k])
			return;
	}
	if (!m_lTileHash.Len())
		return;
	for (int32 z = lo[2]; z <= hi[2]; z++)
		for (int32 y = lo[1]; y <= hi[1]; y++)
			for (int32 x = lo[0]; x <= hi[0]; x++)
			{
				const int iHash = (x & 3) | ((y & 3) << 2) | ((z & 3) << 4);
				for (int i = m_lTileHash[iHash]; i != -1;)
				{
					CXR_BlockNav_TileCacheEntry& E = m_lTileCache[i];
					const int iNext = E.m_iNext;
					if (E.m_TilePos[0] == uint32(x) && E.m_TilePos[1] == uint32(y) && E.m_TilePos[2] == uint32(z))
					{
						// The navigation's facts read from the tile go with it.
						ForgetTileFactsAround(uint32(x), uint32(y), uint32(z));
						if (E.m_iPrev != -1)
							m_lTileCache[E.m_iPrev].m_iNext = E.m_iNext;
						else
							m_lTileHash[E.m_iHash] = E.m_iNext;
						if (E.m_iNext != -1)
							m_lTileCache[E.m_iNext].m_iPrev = E.m_iPrev;
						E.m_iHash = -1;
						E.m_iPrev = -1;
						E.m_iNext = -1;
						E.m_TilePos[0] = E.m_TilePos[1] = E.m_TilePos[2] = uint32(-1);
						E.m_LastUsed = 0;
						E.m_nPlanes = 0;
					}
					i = iNext;
				}
			}
}

void CXR_BlockNav_Grid_GameWorld::Navigation_OnObjectMoved(int, const CBox3Dfp32& _OldBox, const CBox3Dfp32& _NewBox)
{
	InvalidateBox(_OldBox);
	InvalidateBox(_NewBox);
}
