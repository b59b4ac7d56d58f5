// CXR_BlockNav_Grid_GameWorld: the navigation grid of a running world. The stored grid
// knows only the static world; this grid also blocks the cells of world objects that
// carry the object flag NAVIGATION (0x1000). Whenever a tile is decoded into the tile
// cache it asks the world server which such objects touch the tile and writes 0 into
// the cells they fill; when such an object moves, the physics state tells the grid
// (as its navigation listener) both boxes, and the cached tiles they touch are
// forgotten, so the next lookup decodes and stamps them again.
//
// Created by class name by the world-grid resource; Create binds it to the world
// server. World server thread only.
#ifndef WBLOCKNAVGRID_H
#define WBLOCKNAVGRID_H

#include "WPhysState.h"
#include "XRBlockNav.h"

class CWorld_Server;
class CXR_PhysicsModel;

class CXR_BlockNav_Grid_GameWorld : public CXR_BlockNav_Grid, public IWorld_NavigationListener
{
	MRTC_DECLARE;

public:
	CWorld_Server* m_pWServer = nullptr;                // not owned
	CXR_PhysicsModel* m_pCurPhysModel = nullptr;        // only during OnTileDecompressed
	CXR_BlockNav_TileCacheEntry* m_pCurEntry = nullptr; // only during OnTileDecompressed
	CVec3Dfp32 m_CurTileMin {0.0f, 0.0f, 0.0f};

	// Binds the server (may be null: no objects are applied), then the grid's cache.
	virtual void Create(int _nCacheEntries, CWorld_Server* _pWServer);
	using CXR_BlockNav_Grid::Create;
	// Forgets every cached tile the world box touches. A box reaching outside the grid
	// writes a console note; only the tiles inside the grid are visited.
	virtual void InvalidateBox(const CBox3Dfp32& _Box);

	void OnTileDecompressed(CXR_BlockNav_TileCacheEntry& _Entry) override;
	void Navigation_OnObjectMoved(int _iObj, const CBox3Dfp32& _OldBox, const CBox3Dfp32& _NewBox) override;

	// Grows the entry to _nPlanes planes (new planes zero); above 8 reports "Too many
	// bitplanes." and changes nothing.
	static void SetNumPlanes(CXR_BlockNav_TileCacheEntry& _Entry, int _nPlanes);

protected:
	void MarkSolid_r(int _x, int _y, int _z, int _Size);
};

#endif
