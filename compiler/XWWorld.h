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
class CZdk_Tracer;
class CZdk_TracerObject_Landscape;
class CWorld_ServerCore;
class CWorld_BlockNav;
class CDisplayContext;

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
	// The load flags of the last AddMap (XMP_LOADFLAGS_*).
	int32 m_MapFlags;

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

	// The compile: output naming from "XW_PATH"/"XW_NAME" (both stay below the base
	// folder unless the environment key "ZDK_ALLOW_ABSOLUTE_XW" is 1), the compiled
	// world's structure under "Objects only" (without a compiled world the map's world
	// geometry is read and built too), resources (below the map's folder), BuildBSP of
	// every model, the navigation grid, the render capture ("COMPILE.XSC" in the state
	// folder) and the transit zones.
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

	// Appends the surfaces of every surface script in the folder (ending in a
	// separator) and below it, in listing order; folders beginning with "." are not
	// entered, nor folders nested more than 64 deep. Needs "SYSTEM.SURFACECONTEXT"
	// ("No surface context.").
	void ScanSurfaces_r(const CStr& _Folder);
	// Opens every texture container (".XTC", not "T_" thumbnails) in the folder, then
	// in its sub-folders (not those beginning with "."); a container that fails logs
	// "WARNING: Failure reading texture-container: " and the scan goes on.
	void ReadTextureContainers_r(const CStr& _Folder);
	void ReadTextureContainer(const CStr& _Path);
	// Every model surface becomes the world's surface of its name (upper-cased); a name
	// the world does not know raises "Surface not found: " and leaves that model as it
	// was.
	void UpdateSurfaces();

	// --- Transit zones (XWWorld_TransitZones.cpp) -------------------------------------

	// Every "TRIGGER_TRANSITZONE" in map order: with "TRANSITZONE_NAME" the entities
	// inside its model move into a zone world of their own (written beside the world as
	// NAME.XTZ), with only "TRANSITZONE_USE" they are removed. Both names must be plain
	// file names.
	void CreateTransitZones();
	void CreateTransitZone(int32 _iZone, bool _bClearOnly);
	// Entity_Transform_r of every entity by the matrix.
	void TransformEntities(const CMat4Dfp32& _Mat);

	// --- Light and navigation drivers (XWWorld_Light.cpp, XWWorld_Nav.cpp) ------------

	// Collects the lights and shadow casters of the world, its transit zones and the
	// server registry's entity templates into a tracer and lights every model (from
	// model 1 under "Objects only"), then the landscapes. Capture "LIGHT.XSC" in the
	// state folder unless light flag 0x8.
	void BuildLight(int32 _LightFlags, int32 _LightmapRes, int32 _MultiSample, int32 _LightGridRes);
	// The navigation grid of model 0 (with the models of "NavGrid_Dummy" entities as
	// obstacles) replaces the world's grid.
	void BuildNavGrid();
	// The navigation graph of a game running the world (written to the temporary file
	// "<output>_NavGraphTemp.XW", deleted afterwards) replaces the world's graph; a
	// failed build is logged and leaves the graph as it was. The output file name is
	// the same afterwards.
	void BuildNavGraph();
	CStr BuildNavGraph_TempFile() const;
	// Radiosity passes over the written world through a game context of their own
	// (XWWorld_Radiosity.cpp): a world never lit is lit first (light grid 64) and
	// written; each pass renders the game's client until it is in game, then runs the
	// radiosity of every model and writes the world. Entity 0's "LIGHT_RADIOSITYITER"
	// counts the passes done: it is the number of the next pass (which weights its
	// blend) and is raised before each write. "No system.", "No client." and a client
	// that does not enter the game in 10,000 frames end the job.
	void BuildRadiosity(int32 _LightFlags, int32 _nPasses, int32 _LightmapRes, int32 _MultiSample);
	// Frames of one radiosity pass before the client must be in the game.
	enum
	{
		RADIOSITY_MINFRAMES = 100,
		RADIOSITY_MAXFRAMES = 10000,
	};

private:
	TPtr<CXR_NavGraph_Writer> BuildNavGraph_Build(CWorld_ServerCore* _pServer);
	// The radiosity of one pass over the game's rendered world.
	void BuildRadiosity_Pass(class CGameContext* _pGC, CDisplayContext* _pDC, int _iPass);
	// The steps of Compile (XWWorld.cpp). Compile_TakeOverCompiledWorld answers the
	// first model to build; Compile_ReportModel logs the entity of a model whose build
	// failed.
	void Compile_NameOutput();
	int Compile_TakeOverCompiledWorld();
	void Compile_ReadResources();
	void Compile_BuildModels(int _iFirstModel, CRenderContextCapture* _pCapture);
	void Compile_ReportModel(int _iModel);
	// The recursive walks of the scans; _Root is the folder the scan started in.
	void ScanSurfaces_Walk(const CStr& _Root, const CStr& _Folder);
	void ReadTextureContainers_Walk(const CStr& _Root, const CStr& _Folder);
	// One entity of the light build (XWWorld_Light.cpp): its light, its shadow caster
	// (its own model, "LIGHT_SHADOWMODEL", a "MODEL" mesh or world) and its landscape.
	void BuildLight_AddEntity(CZdk_Tracer* _pTracer, CRegistry* _pEntity, TList_Vector<TPtr<CZdk_TracerObject_Landscape>>& _lspLandscapes);

	// The parts of Write (XWWorld_File.cpp): the file and the transit zones, and the
	// entries of the file.
	void Write_File();
	void Write_Entries(CDataFile& _DFile);
	// Refuses models whose lit faces name light-map infos outside what
	// Light_ScatterLightmaps can hand them (XWLightmapLayout.cpp).
	static void Light_CheckScatter(const TList_Vector<TPtr<CXR_BSP_Model>>& _lspModels);
};

typedef TPtr<CXWorld> spCXWorld;

// A name a map key gives for a file below a folder: not empty, not absolute and
// without ".." steps (XWWorld_File.cpp).
bool XW_IsNameBelowFolder(const CStr& _Name);
// A plain file name: below a folder and without separators (XWWorld_File.cpp).
bool XW_IsPlainFileName(const CStr& _Name);

// The render capture of a compile phase (XWWorld.cpp): created with a scene begun on a
// viewport of back plane 2048 and field of view 90; XW_EndCapture ends the scene,
// writes the capture into the state folder under _pFileName and releases it (null:
// nothing).
TPtr<CRenderContextCapture> XW_BeginCapture();
void XW_EndCapture(TPtr<CRenderContextCapture>& _spCapture, const char* _pFileName);

// An entity's "ORIGIN" as three doubles; without the key its keys are logged and
// "Entity with no ORIGIN key. (Class %s)" is raised.
CVec3Dfp64 GetOrigin(CRegistry* _pEntity);

#endif
