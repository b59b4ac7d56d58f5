// World fixtures: small compiled worlds written from a short C++ description, for the
// tests of everything that reads BSP models.
//
// A description is a set of axis-aligned box rooms (the inside of each is one
// structure leaf; everything outside the rooms is solid) and switches for the optional
// parts of a world. CWorldFixture builds the records of a BSP model from it with the
// project's own record writers and writes the world file:
//   "BSPMODELS" (UD1 = models) -> "BSPMODEL" per model -> the model's entries
// in the order the BSP-model loader reads them (VERSION, PLANES, VERTICES,
// VERTEXINDICES, FACES, FACEINDICES, BSPNODES, MAPPINGS, SURFACES, MEDIUMS,
// SPLINEBRUSHES, PORTALLEAVES2, PORTALS, PORTALINDICES, PVS, FOGPORTALS,
// FOGPORTALFACES, LIGHTNORMALINDX, LIGHTMAPINFO or LIGHTMAPINFO2, LIGHTMAPS3,
// LIGHTMAPS2 or LIGHTMAPS, LIGHTMAPCLUSTERS2, LIGHTVOLUMEINFO, LIGHTVOLUMES,
// LIGHTOCTTREE, LIGHTVERTINFO, LIGHTVERTICES). Model 0 is the world, model 1 the
// optional sub-model.
//
// What is built (CBuiltModel holds it, for tests to compare with what a reader made):
// - Tree: node 0 is unused and plane 0 is a placeholder (a plane index of 0 marks a
//   leaf). Rooms are separated by axis planes on their faces, then each room is carved
//   by its remaining faces; the front (outside) of every carving plane is a solid leaf
//   (medium 0); split nodes carry XW_NODE_STRUCTURE. Room leaves are structure leaves
//   (XW_NODE_LEAF | XW_NODE_STRUCTURE) with portal leaf = room index.
// - Faces: the six walls of every room as inward-facing rectangles (plane normals into
//   the room), with the openings to touching rooms cut out; vertices wound so that
//   (v1 - v0) x (v2 - v0) points against the face normal. Flags visible | physical.
// - Portals: one on every shared face of two touching rooms, on the separating plane;
//   front node = the room on the plane's positive side. State indices come from the
//   description (0 = always open). A portal next to a fog room gets a fog portal
//   (index 1 up; fog portal 0 is an empty placeholder) with one fog-portal face.
// - PVS: one row of (leaves >> 3) + 2 bytes per portal leaf; a leaf sees every leaf
//   its portals connect it to.
// - Light maps (m_bLightMaps): a 4 x 4 and a 2 x 8 RGBA-32 light map on the first two
//   faces of room 0, both in cluster 0 (16 x 16 texels).
// - Light volume (m_bLightVolume): info 0 is an empty placeholder (a leaf's index 0
//   means none); info 1 is a 2 x 2 x 2 grid over room 0, named by its portal leaf.
// - Octree (m_bOctree): a root cube over all rooms whose child 0 is divided once more.
// - Spline brush (m_bSplineBrush): one four-edge patch over the floor of room 0.
// - Sub-model (m_bSubModel): a solid box inside room 0 with outward faces, air around.
// - Vertex lighting (m_bLightVertices): the faces of room 0 without a light map carry
//   light-vertex infos (LIGHTVERTINFO) with a colour per vertex (LIGHTVERTICES); the
//   first of them has a second info lit by light 1.
// - Light normals (m_bLightNormals): every face of room 0 has a normal per vertex
//   (LIGHTNORMALINDX), tilted towards the vertex and stored as extra vertices.
// - Where the light maps are stored (m_LightMapEntry): the light-map container
//   (LIGHTMAPS2), one engine image per light map (LIGHTMAPS), or a texture container of
//   one 16 x 16 texture per cluster (LIGHTMAPS3).
// - Old record layouts the loader converts: faces of version 0 or 0x0200
//   (m_FaceVersion), nodes of version 0 (m_NodeVersion), portal leaves of version
//   0x0100 in PORTALLEAVES2 or without version words in PORTALLEAVES
//   (m_PortalLeafVersion 0x0100 or 0; both lose the light-volume index), light-map
//   infos of the 24-byte LIGHTMAPINFO records (m_bOldLightMapInfos; positions in
//   texels, no light-map sizes), light-grid points of another version (m_LightGridVersion:
//   below 0x0100 in the full form, 0x0200 quantised to 32 bits).
//
// Any entry can be left out (Omit), changed after it was built (Forge) or added
// (Insert) before the file is written. Checks() lists what breaks the world's own
// rules (see there); a fixture from a valid description has none.
#ifndef WORLDFIXTURE_H
#define WORLDFIXTURE_H

#include "WBSPDef.h"
#include "XRMediumDesc.h"
#include "XRTextureMapping.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class CDataFile;
class CImage;
class CSplineBrush;
class CXW_Surface;

namespace NWorldFixture
{
// ---------------------------------------------------------------------------------
// Description
// ---------------------------------------------------------------------------------
struct CRoomDesc
{
	CVec3Dfp32 m_Min;
	CVec3Dfp32 m_Max;
	uint32 m_Medium; // XW_MEDIUM_* flags of the room's medium
};

struct CPortalStateDesc
{
	int m_iRoomA;
	int m_iRoomB;
	int m_iState; // 1 up: index of the portal's open/closed bit
};

class CWorldDesc
{
public:
	std::vector<CRoomDesc> m_lRooms;
	std::vector<CPortalStateDesc> m_lPortalStates;
	bool m_bPVS = true;
	bool m_bLightMaps = false;
	bool m_bLightVolume = false;
	bool m_bOctree = false;
	bool m_bSplineBrush = false;
	bool m_bSubModel = false;
	// Separate the rooms by the plane that splits them most evenly (as a world
	// compiler's tree is balanced), not by the first plane found; for large worlds.
	bool m_bBalanced = false;
	bool m_bLightVertices = false;
	bool m_bLightNormals = false;
	enum ELightMapEntry
	{
		LIGHTMAPS_CONTAINER, // "LIGHTMAPS2"
		LIGHTMAPS_IMAGES,    // "LIGHTMAPS"
		LIGHTMAPS_TEXTURES,  // "LIGHTMAPS3"
	};
	ELightMapEntry m_LightMapEntry = LIGHTMAPS_CONTAINER;
	int m_FaceVersion = XW_FACE_VERSION;
	int m_NodeVersion = XW_NODE_VERSION;
	int m_PortalLeafVersion = XW_PORTALLEAF_VERSION;
	bool m_bOldLightMapInfos = false;
	int m_LightGridVersion = 0x0100;

	// Adds a room; rooms may touch only along faces. Returns its index (= its portal
	// leaf).
	int AddRoom(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, uint32 _Medium = XW_MEDIUM_AIR);
	// The portal between two touching rooms opens and closes with state _iState.
	void SetPortalState(int _iRoomA, int _iRoomB, int _iState);

	// Everything at once: three rooms in a row along x (0-256, 256-512 with a door
	// portal of state 1, a fog room 512-640 that is lower), light maps, light volume,
	// octree, spline brush and sub-model.
	static CWorldDesc Standard();
	// Two air rooms in a row and nothing else.
	static CWorldDesc TwoRooms();
};

// ---------------------------------------------------------------------------------
// One entry of a BSP-model directory as it will be written. Directory entries have no
// data and write their sub-directory with m_SubDir.
// ---------------------------------------------------------------------------------
struct CEntry
{
	std::string m_Name;
	std::vector<uint8> m_Data;
	int32 m_UserData = 0;
	int32 m_UserData2 = 0;
	std::function<void(CDataFile&)> m_SubDir; // empty: no sub-directory
	// When set, writes the whole entry (name, data, words, directory) in place of the
	// fields above: the light octree writes itself this way.
	std::function<void(CDataFile&)> m_Write;
};

// Fog-portal records as stored (four and two little-endian words).
struct CFogPortalRec
{
	int32 m_iVertices, m_nVertices, m_iFaces, m_nFaces;
};
struct CFogPortalFaceRec
{
	uint32 m_iiVertices, m_nVertices;
};

// ---------------------------------------------------------------------------------
// The records of one built model.
// ---------------------------------------------------------------------------------
class CBuiltModel
{
public:
	std::vector<CPlane3Dfp32> m_lPlanes;
	std::vector<CVec3Dfp32> m_lVertices;
	std::vector<uint32> m_liVertices;
	std::vector<CBSP_CoreFace> m_lFaces;
	std::vector<uint32> m_liFaces;
	std::vector<CBSP_Node> m_lNodes;
	std::vector<CXR_PlaneMapping> m_lMappings;
	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces;
	std::vector<CXR_MediumDesc> m_lMediums;
	std::vector<TPtr<CSplineBrush>> m_lspSplineBrushes;
	std::vector<CBSP_PortalLeaf> m_lPortalLeaves;
	std::vector<CBSP_Portal> m_lPortals;
	std::vector<uint16> m_liPortals;
	std::vector<uint8> m_lPVS;
	std::vector<CFogPortalRec> m_lFogPortals;
	std::vector<CFogPortalFaceRec> m_lFogPortalFaces;
	std::vector<CBSP_LightMapInfo> m_lLightMapInfo;
	TPtr<CBSP_LightMapContainer> m_spLightMaps;
	std::vector<TPtr<CXW_LMCluster>> m_lspLMClusters;
	std::vector<CBSP_LightVolumeInfo> m_lLightVolumeInfo;
	std::vector<CXR_LightGridPoint> m_lLightVolume;
	TPtr<CBSP_LightOcttree> m_spOcttree;
	std::vector<CBox3Dfp32> m_lRoomBoxes; // room i: the box of leaf m_liRoomNode[i]
	std::vector<int> m_liRoomNode;
	std::vector<uint32> m_liLightNormals;
	// Light-vertex infos as stored: light index, first colour, two carried words.
	std::vector<std::array<int32, 4>> m_lLightVertexInfos;
	std::vector<uint32> m_lLightVertices;
	// The light maps as images and, per cluster, the cluster's texture (16 x 16).
	TList_Vector<TPtr<CImage>> m_lspLightMapImages;
	TList_Vector<TPtr<CImage>> m_lspClusterImages;
	// How the entries are stored (see CWorldDesc).
	CWorldDesc::ELightMapEntry m_LightMapEntry = CWorldDesc::LIGHTMAPS_CONTAINER;
	int m_FaceVersion = XW_FACE_VERSION;
	int m_NodeVersion = XW_NODE_VERSION;
	int m_PortalLeafVersion = XW_PORTALLEAF_VERSION;
	bool m_bOldLightMapInfos = false;
	int m_LightGridVersion = 0x0100;

	CBuiltModel();
	~CBuiltModel();
	CBuiltModel(const CBuiltModel&);
	CBuiltModel& operator=(const CBuiltModel&);

	// The entries of the model's directory in reading order.
	std::vector<CEntry> Entries() const;
	// The leaf node a point reaches from node 1 (front when the plane value is 0 or
	// more).
	int LeafAt(const CVec3Dfp32& _Pos) const;
	// Bytes of one PVS row.
	int PVSRowSize() const { return int(m_lPortalLeaves.size() >> 3) + 2; }
};

// ---------------------------------------------------------------------------------
// CWorldFixture
// ---------------------------------------------------------------------------------
class CWorldFixture
{
	struct CEdit
	{
		int m_iModel;
		std::string m_Name;   // the entry edited, or the entry inserted before
		int m_Kind;           // 0 omit, 1 forge, 2 insert
		std::function<void(CEntry&)> m_Forge;
		CEntry m_Inserted;
	};
	std::vector<CEdit> m_lEdits;

public:
	std::vector<CBuiltModel> m_lModels; // 0 the world, 1 the sub-model when asked for

	// Builds every model of the description; a description whose rooms overlap or
	// cannot be separated by planes on their faces throws std::runtime_error.
	explicit CWorldFixture(const CWorldDesc& _Desc);

	// Leaves out the entries named _pName of model _iModel.
	CWorldFixture& Omit(const char* _pName, int _iModel = 0);
	// Lets _f change the entry named _pName (its bytes, user words, name or directory)
	// before it is written; edits apply in the order given.
	CWorldFixture& Forge(const char* _pName, std::function<void(CEntry&)> _f, int _iModel = 0);
	// Adds an entry before the entry named _pBefore (at the end when none has that name).
	CWorldFixture& Insert(const CEntry& _Entry, const char* _pBefore, int _iModel = 0);

	// The entries of model _iModel after the edits.
	std::vector<CEntry> Entries(int _iModel) const;
	// Writes the entries of model _iModel at the data file's current level.
	void WriteModel(CDataFile& _DFile, int _iModel) const;
	// Writes the world file.
	void Write(const std::string& _Path) const;

	// The world's own rules, one text per broken rule (empty when all hold): the tree's
	// parent links match its child links and reach every node once; random points
	// reach one leaf, agree with every plane on the way up to the root, and lie in the
	// room of that leaf or in solid outside all rooms; every portal's vertices lie on
	// its plane with its front node's room in front and its back node's behind; the
	// portal lists of the two leaves of every portal name it, and only portals that
	// touch the leaf are listed; PVS rows are (leaves >> 3) + 2 bytes at each leaf's
	// offset, every leaf sees itself and the PVS is symmetric.
	static std::vector<std::string> Checks(const CBuiltModel& _Model);
};
} // namespace NWorldFixture

#endif
