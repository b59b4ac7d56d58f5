// The resources that read a compiled world file (XW): the index of its BSP models
// (XWI), its BSP models (BSP, and XW2 with the second BSP model class), one of its
// opaque object resources (XWD), its navigation grid (XWG) and graph (XNG), and the
// registered class CWRes_XW, which makes no resource.
//
// Names: "XWI:"/"XWG:"/"XNG:" world [":" anything] (so "XWG:C:\Worlds\Level01.xw" names the
// world "C"), "XWD:" world [":" index], "BSP:"/"XW2:" world
// [":" index] split at the last ":" (so a drive letter survives). The world is found
// in the manager's world folder when one is set, else as "WORLDS\" + world through
// ResolvePath.
//
// Safe on untrusted world files: every count is checked against the entries the file
// holds before anything is sized, and faults are CCExceptions.
#ifndef WDATARES_XW_H
#define WDATARES_XW_H

#include "WDataRes_Models.h"

#include "MDA_Vector.h"

class CXR_Model;
class CXR_BlockNav_Grid;
class CXR_NavGraph;

// The full path of a world file: the world folder followed by the world name, or
// "WORLDS\" + world name resolved through the world paths (empty when refused).
CStr WRes_WorldPath(CWorldData* _pWData, const CStr& _World);

// The data-file offset of every BSP model of a world, read at creation.
class CWRes_XWIndex : public CWResource
{
	MRTC_DECLARE;

public:
	TList_Vector<uint32> m_lModelOffsets;

	// False without a message when the world file does not exist; "No BSP-Models in
	// file." and "Invalid number of BSPMODEL entries. ..." for a bad file.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// "Invalid model index. %d/%d" outside 0 .. count - 1.
	virtual uint32 GetModelFileOffset(int _iModel);
};

// One BSP model of a world. Loading any BSP resource of a world reads every model of
// it and leaves one loaded resource per model, named by its index; the model stays
// until the resource is destroyed.
class CWRes_Model_XW : public CWRes_Model
{
	MRTC_DECLARE;

public:
	TPtr<CXR_Model> m_spModel;
	CWorldData* m_pWData; // not owned

	CWRes_Model_XW();
	~CWRes_Model_XW();

	CXR_Model* GetModel() override;
	// Keeps the manager; reads nothing.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// A sibling made by ReadAllModels: holds the given model and is marked loaded.
	virtual bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass, TPtr<CXR_Model> _spModel);
	// Reads every BSP model of the world with the model class _pModelClass (model 0 is
	// the master of the others); this resource holds its own index's model, each other
	// model goes to the resource of its name (made when there is none). False when the
	// world file does not exist.
	virtual bool ReadAllModels(CWorldData* _pWData, const char* _pModelClass);
	void OnLoad() override;
};

// The same with the second BSP model class, "CXR_Model_BSP2".
class CWRes_Model_XW2 : public CWRes_Model_XW
{
	MRTC_DECLARE;

public:
	void OnLoad() override;
};

// One RESOURCE entry of the world's RESOURCES directory, read at creation.
class CWRes_XWResource : public CWResource
{
	MRTC_DECLARE;

public:
	TList_Vector<uint8> m_lData;
	int32 m_DataSize;

	CWRes_XWResource();
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// The bytes, null when nothing was read.
	virtual void* GetData();
	virtual int GetDataSize();
};

// The navigation grid of a world: the NAVIGATIONGRID directory, read on load into an
// object of the class "CXR_BlockNav_Grid_GameWorld" (made by name), released on
// unload.
class CWRes_XWNavGrid : public CWResource
{
	MRTC_DECLARE;

public:
	TPtr<CXR_BlockNav_Grid> m_spGrid;
	CWorldData* m_pWData; // not owned

	CWRes_XWNavGrid();
	~CWRes_XWNavGrid();

	// True only when the world file exists and holds a NAVIGATIONGRID directory at its
	// top level (false without a message otherwise); reads nothing.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// Reads the grid. "!" from "OnLoad" when the world file or its directory is gone,
	// "Unable to instance CXR_BlockNav_Grid object." without the grid class, and the
	// grid reader's errors for a bad grid; a grid that fails to read is not held.
	void OnLoad() override;
	void OnUnload() override;
	// The grid, or null when none is loaded.
	virtual CXR_BlockNav_Grid* GetNavGrid();
};

// The navigation graph of a world: the NAVIGATIONGRAPH directory, read on load into an
// object of the class "CXR_NavGraph" (made by name), released on unload.
class CWRes_XWNavGraph : public CWResource
{
	MRTC_DECLARE;

public:
	TPtr<CXR_NavGraph> m_spGraph;
	CWorldData* m_pWData; // not owned

	CWRes_XWNavGraph();
	~CWRes_XWNavGraph();

	// True only when the world file exists and holds a NAVIGATIONGRAPH directory at its
	// top level (false without a message otherwise); reads nothing.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// Reads the graph. "!" from "OnLoad" when the world file or its directory is gone,
	// "Unable to instance CXR_NavGraph object." without the graph class, and the graph
	// reader's errors for a bad graph. A graph that fails to read or lacks an entry (the
	// reader's console line) is not held.
	void OnLoad() override;
	void OnUnload() override;
	// The graph, or null when none is loaded.
	virtual CXR_NavGraph* GetNavGraph();
};

// Registered, but never a resource: Create answers false.
class CWRes_XW : public CWResource
{
	MRTC_DECLARE;

public:
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
};

#endif
