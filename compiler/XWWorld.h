// CXWorld: the world compiler's world. It holds what the compile of one map builds: the
// BSP models (the world model first), one key registry per map entity, the surfaces and
// texture containers of the game, the files the map includes as resources, the worlds of
// its transit zones and the navigation grid and graph.
//
// A job creates the world (Create), reads a map into it (AddMap) or a compiled world
// (Read), compiles it (Compile), writes it (Write), lights it (BuildLight) and writes it
// again. One thread at a time; the light build spreads its work over worker threads of
// its own.
//
// Where the methods live: the class, Create, AddMap, Compile and ReadServerReg in
// XWWorld.cpp; the world file in XWWorld_File.cpp; surfaces and texture containers in
// XWWorld_Surfaces.cpp; the light-map layout in XWLightmapLayout.cpp; transit zones in
// XWWorld_TransitZones.cpp; the light and navigation drivers in XWWorld_Light.cpp and
// XWWorld_Nav.cpp.
#ifndef XWWORLD_H
#define XWWORLD_H

#include "Misc/MRegistry.h"
#include "XWBSPModel.h"

class CTextureContainer_VirtualXTC;
class CXR_BlockNav_Grid;
class CXR_NavGraph_Writer;
class CXR_Model_TriangleMesh;

// The world's compile flags (set once through Create).
enum
{
	XW_WORLDFLAGS_NOTWORLDMODEL = 0x0001,  // added for every model but model 0 when BuildBSP runs
	XW_WORLDFLAGS_DEFAULT = 0x0002,        // always set by the dialog
	XW_WORLDFLAGS_QUALITYMASK = 0x0030,    // quality level x 16
	XW_WORLDFLAGS_NOPVS = 0x0100,          // "PVS" off
	XW_WORLDFLAGS_OBJECTSONLY = 0x0200,    // keep the compiled world's structure; light from model 1
	XW_WORLDFLAGS_LIGHTFROMMODEL1 = 0x0200,
	XW_WORLDFLAGS_NONAVGRID = 0x0400,      // "Nav. Grid" off
	XW_WORLDFLAGS_NOCAPTURE = 0x0800,      // no render capture, no "COMPILE.XSC"
	XW_WORLDFLAGS_UNIFIEDLIGHTING = 0x1000,
	XW_WORLDFLAGS_GAMECUBE = 0x2000,       // light-map clusters of 256 instead of 512
	XW_WORLDFLAGS_PS2 = 0x4000,
};

class CXWorld : public CReferenceCount
{
public:
	CStr m_GamePath;    // folder of the game's data ("Surfaces\", "Textures\", "Models\", the game registry)
	CStr m_GameName;    // base name of the game registry ("ZDK_GAME")
	CStr m_SourcePath;  // the map or world file this world was made from
	CStr m_OutputFile;  // the world file to write (".XW")
	CStr m_BasePath;    // folder of the output file; "XW_PATH" and "XW_NAME" are relative to it
	bool m_bLandscapeLibLoaded;

	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces;       // shared with the map reader
	TList_Vector<TPtr<CTextureContainer_VirtualXTC>> m_lspTextureContainers;
	int32 m_Flags;                                       // XW_WORLDFLAGS_*
	TList_Vector<TPtr<CXR_BSP_Model>> m_lspModels;      // model 0 is the world model
	TList_Vector<TList_Vector<uint8>> m_llResources;    // whole files included through "RESOURCES"
	TList_Vector<spCRegistry> m_lspObjectAttributes;    // one registry per entity, in map order
	TList_Vector<TPtr<CXWorld>> m_lspTransitZones;      // one world per transit zone
	TPtr<CXR_BlockNav_Grid> m_spNavGrid;                // null until built or read
	TPtr<CXR_NavGraph_Writer> m_spNavGraph;             // null until built or read

	// Caches of the light build: shadow-casting BSP models and engine models by name.
	TList_Vector<TPtr<CXR_BSP_Model>> m_lspShadowModels;
	TList_Vector<CStr> m_lShadowModelNames;
	TList_Vector<TPtr<CXR_Model_TriangleMesh>> m_lspTriangleMeshes;
	TList_Vector<CStr> m_lTriangleMeshNames;

	// The folder every file a map names must lie in (clones, sub-maps). Empty: the
	// folder of the map given to AddMap.
	CStr m_ContentRoot;

	CXWorld();
	~CXWorld();

	// --- Driver (XWWorld.cpp) ---------------------------------------------------------

	// Stores the flags and the game: _GamePath as it stands when it starts at the root,
	// else the program folder + _GamePath. With _bScanSurfaces scans the game's
	// "Surfaces\" folder for surfaces and its "Textures\" and "Models\" folders for
	// texture containers.
	void Create(const CStr& _GamePath, const CStr& _GameName, int32 _Flags, bool _bScanSurfaces);

	// Reads the map _Path into the world: an ".XMP" file (extension compared without
	// regard to case) through CMAP_Parser::LoadXMP with the load flags _Flags
	// (XMP_LOADFLAGS_*); ".MAP" is refused by CMAP_Parser::Load; any other extension
	// raises "Unsupported file format: " with the path. The output file becomes the
	// map's folder + its name + ".XW". A map that fails leaves the models and registries
	// as they were before the call.
	void AddMap(const CStr& _Path, int _Flags);

	// The compile: output naming from "XW_PATH"/"XW_NAME", the compiled world's
	// structure under "Objects only", resources, BuildBSP of every model, the navigation
	// grid, the render capture and the transit zones.
	void Compile();

	// The server registry: the game registry (game path + game name + ".XRG") names it
	// with its "SERVERREG" key.
	spCRegistry ReadServerReg();

	// Light_Finish of every model (a timing line).
	void Light_FinishModels(int32 _Arg);

	// --- World file (XWWorld_File.cpp) ------------------------------------------------

	// Writes the world to m_OutputFile (through a temporary file beside it, renamed over
	// it), then every transit-zone world beside it. Light maps are gathered into model 0
	// first and handed back to their models afterwards, also when the write fails.
	void Write();
	// Fills an empty world from a world file; the source path and output file become
	// _Path, the base path its folder. Bad files raise a CCException naming the entry.
	void Read(const CStr& _Path);
	// The first BSP model of a world file, or null when the file does not exist.
	TPtr<CXR_BSP_Model> ReadBSPModel(const CStr& _Path, int32 _iModel);
	// Cached by name; null (logged) when missing.
	TPtr<CXR_BSP_Model> ReadShadowModel(const CStr& _Name);
	TPtr<CXR_Model_TriangleMesh> ReadTriangleMesh(const CStr& _Name);

	// --- Light-map layout (XWLightmapLayout.cpp) --------------------------------------

	void Light_OptimizeLayout();
	void Light_ScatterLightmaps();

	// --- Surfaces and texture containers (XWWorld_Surfaces.cpp) -----------------------

	void ScanSurfaces_r(const CStr& _Folder);
	void ReadTextureContainers_r(const CStr& _Folder);
	void ReadTextureContainer(const CStr& _Path);
	void UpdateSurfaces();

	// --- Transit zones (XWWorld_TransitZones.cpp) -------------------------------------

	void CreateTransitZones();
	void CreateTransitZone(int32 _iZone, bool _bClearOnly);
	void TransformEntities(const CMat4Dfp32& _Mat);

	// --- Light and navigation drivers (XWWorld_Light.cpp, XWWorld_Nav.cpp) ------------

	void BuildLight(int32 _LightFlags, int32 _LightmapRes, int32 _MultiSample, int32 _LightGridRes);
	void BuildNavGrid();

private:
	// The parts of Write (XWWorld_File.cpp): the file and the transit zones, and the
	// entries of the file.
	void Write_File();
	void Write_Entries(CDataFile& _DFile);
	// Refuses models whose lit faces name light-map infos outside what
	// Light_ScatterLightmaps can hand them (XWLightmapLayout.cpp).
	static void Light_CheckScatter(const TList_Vector<TPtr<CXR_BSP_Model>>& _lspModels);
};

typedef TPtr<CXWorld> spCXWorld;

// An entity's "ORIGIN" as three doubles; without the key its keys are logged and
// "Entity with no ORIGIN key. (Class %s)" is raised.
CVec3Dfp64 GetOrigin(CRegistry* _pEntity);

#endif
