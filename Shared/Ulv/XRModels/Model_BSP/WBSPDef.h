// The records of compiled worlds that the world compiler writes and the BSP model reads:
// tree nodes, faces, portal leaves and portals, fog portals and their faces, the
// vertex-lighting infos, the packed key/value block of a map
// entity (CWObjectAttributes), the light-map infos, container and clusters, and the
// light volumes and light octree that light moving objects.
//
// Every stored number is little-endian and every record is read and written field by
// field through CCFile (WBSPDef.cpp, WBSPDef_LightMap.cpp, WBSPDef_LightVolume.cpp).
// All readers are safe on untrusted input: a short file raises the file's read error,
// and every count, size, offset and index is checked against the bytes left or the
// arrays it reaches before it is used; a bad record raises a CCException that names
// the record and the fault. A record that was being read may be left partly filled.
#ifndef WBSPDEF_H
#define WBSPDEF_H

#include "MMath.h"
#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "XRLightGridPoint.h"
#include "XRModel.h"

class CCFile;
class CDataFile;
class CImage;

// ---------------------------------------------------------------------------------
// Record versions (the second user word of an entry unless said otherwise).
// ---------------------------------------------------------------------------------
enum
{
	XW_NODE_VERSION_LEGACY = 0,       // BSPNODES, 20 bytes a record
	XW_NODE_VERSION = 0x0200,         // BSPNODES, 16 bytes a record
	XW_FACE_VERSION_LEGACY = 0,       // FACES, 24 bytes a record
	XW_FACE_VERSION_LEGACY2 = 0x0200, // FACES, 28 bytes a record
	XW_FACE_VERSION = 0x0300,         // FACES, 20 bytes a record
	XW_PORTALLEAF_VERSION_LEGACY = 0x0100, // 60 bytes (62 with the version word)
	XW_PORTALLEAF_VERSION = 0x0200,   // 66 bytes with the version word
	XW_LIGHTMAPINFO_VERSION_LEGACY = 1, // LIGHTMAPINFO, 24 bytes converted
	XW_LIGHTMAPINFO_VERSION = 2,      // LIGHTMAPINFO2, 6 bytes
	XW_LMCONTAINER_VERSION = 0x0100,  // the container's own version word
	XW_LMCLUSTER_VERSION = 0x0200,    // the cluster's own version word
	XW_LIGHTVOLUMEINFO_VERSION = 0x0100, // the light-volume info's own version word
	XW_LIGHTOCTTREE_VERSION = 0x0101, // LIGHTOCTTREE and TREEINFO
	XW_LIGHTOCTTREE_TREEINFO_LEGACY = 0x0100, // TREEINFO without the cell size
	XW_LIGHTOCTTREENODE_VERSION = 0x0100, // NODES
};

// Record sizes in the file.
enum
{
	XW_NODE_SIZE = 16,
	XW_NODE_SIZE_LEGACY = 20,
	XW_FACE_SIZE = 20,
	XW_FACE_SIZE_LEGACY = 24,
	XW_FACE_SIZE_LEGACY2 = 28,
	XW_PORTALLEAF_SIZE = 66,
	XW_PORTALLEAF_SIZE_LEGACY = 60, // without the version word
	XW_PORTAL_SIZE = 18,
	XW_LIGHTMAPINFO_SIZE = 6,
	XW_LIGHTMAPINFO_SIZE_LEGACY = 24,
	XW_LMDESC_SIZE = 6,
	XW_LMCELEMENT_SIZE = 3,
	XW_LIGHTVOLUMEINFO_SIZE = 71,
	XW_LIGHTOCTTREENODE_SIZE = 3,
	XW_LIGHTOCTTREE_CELLSIZE = 64, // the finest cell of every octree
};

// ---------------------------------------------------------------------------------
// CBSP_Node: one node of the BSP tree (16 bytes stored). Node 0 means "none"; the root
// is node 1. m_iPlane 0 marks a leaf, whose children fields hold its face count and
// medium and whose bound-node links hold the position of its first face index.
// ---------------------------------------------------------------------------------
enum
{
	XW_NODE_LEAF = 0x0001,       // carries a portal leaf (may be split further as detail)
	XW_NODE_STRUCTURE = 0x0002,  // a structure leaf: with XW_NODE_LEAF, m_iPortalLeaf is valid
	XW_NODE_NAVIGATION = 0x0004, // a navigation leaf
	XW_NODE_ENABLED = 0x0100,    // run-time mark of the nodes of the enabled subtree
};

class CBSP_Node
{
public:
	uint16 m_iPlane; // 0: leaf
	union
	{
		uint16 m_iNodeFront; // split node: child where the plane distance is >= 0
		uint16 m_nFaces;     // leaf: number of faces
	};
	union
	{
		uint16 m_iNodeBack; // split node: child where the plane distance is < 0
		uint16 m_iMedium;   // leaf: index into the medium list
	};
	uint16 m_iNodeParent; // 0 for the root
	union
	{
		struct
		{
			uint16 m_iBoundNodeFront; // split node: bound-node links, carried as stored
			uint16 m_iBoundNodeBack;
		};
		uint32 m_iiFaces; // leaf: first entry in the face-index list
	};
	uint16 m_Flags;       // XW_NODE_*
	uint16 m_iPortalLeaf; // structure leaf: its portal leaf

	// Every field 0.
	CBSP_Node();
	bool IsNode() const { return m_iPlane != 0; }
	bool IsLeaf() const { return m_iPlane == 0; }

	// One node in the layout of the entry version: 0 (20 bytes, the last 4 dropped) or
	// 0x0200 (16 bytes); others raise "Unsupported version %.4x" ("CBSP_Node::Read").
	// Bytes 8-11 are two 16-bit links in a split node and one 32-bit value in a leaf.
	void Read(CCFile* _pFile, int _Version);
	// The 16-byte layout of version 0x0200.
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// CBSP_CoreFace: one convex polygon face (20 bytes stored). The run-time model embeds
// it at the start of its own face record.
// ---------------------------------------------------------------------------------
enum
{
	XW_FACE_NOSPHERECOLLISION = 0x0002, // left out of the sphere collision walk
	XW_FACE_LIGHTMAP = 0x0004,
	XW_FACE_LIGHTVERTICES = 0x0008,
	XW_FACE_LIGHTNORMALS = 0x0020,
	XW_FACE_PHYSICAL = 0x0080,
	XW_FACE_VISIBLE = 0x0100,
};

class CBSP_CoreFace
{
public:
	uint32 m_iiVertices : 24; // first entry in the vertex-index list
	uint32 m_nVertices : 8;
	uint16 m_iMapping;
	uint16 m_iSurface;
	uint16 m_Flags; // XW_FACE_*
	uint16 m_iPlane;
	uint16 m_iiLightNormals; // with XW_FACE_LIGHTNORMALS: first light-normal index
	uint16 m_iMedium;
	uint16 m_iLightInfo; // first light info (light-map or light-vertices info)
	uint16 m_nLightInfo;

	// Every field 0.
	CBSP_CoreFace();

	// One face in the layout of the entry version 0 (24 bytes), 0x0200 (28 bytes) or
	// 0x0300 (20 bytes); others raise "Invalid version: %.4x" ("CBSP_CoreFace::Read").
	// In the legacy layouts a vertex position past 24 bits reports "m_iiVertices is 24
	// bit.." and a vertex count past 8 bits "m_nVertices is 8 bit.."; the low bits are
	// kept and reading goes on.
	void Read(CCFile* _pFile, int _Version);
	// The 20-byte layout of version 0x0300.
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// CBSP_PortalLeaf: the stored fields of one convex cell of the portal graph. The
// run-time model keeps its own fields around them. Stored as 66 bytes in version 0x0200
// (with its version word), 62 in version 0x0100 with the version word, 60 without.
// ---------------------------------------------------------------------------------
class CBSP_PortalLeaf
{
public:
	// Run-time (set by the model after loading): the node whose subtree is the leaf.
	uint16 m_iNode;
	// Stored fields.
	uint32 m_LeafWord; // bit 0 tested by the post-read step, the rest carried
	uint16 m_nPortals;
	uint16 m_iiPortals; // first entry in the portal-index list
	CBox3Dfp32 m_BoundBox;
	uint32 m_ContainsMedium; // union of the medium flags inside the leaf
	int32 m_iMedium;
	int32 m_iPVS; // byte offset of the leaf's row in the PVS block
	uint32 m_LeafWord2;     // carried
	uint16 m_lLeafHalves[2]; // carried
	uint8 m_lLeafBytes[8];  // carried
	uint16 m_iLightVolume;  // version 0x0200: light volume of the leaf, 0 for none
	uint16 m_LastHalf;      // version 0x0200: carried

	// Run-time fields of the model, all 0 until its post-read step sets them: the box of
	// the leaf's face vertices, the lengths and starts of its three face lists (all
	// faces, mirror faces, sky faces) and of its face groups, its vertex-index range,
	// and rendering state.
	CBox3Dfp32 m_FaceBoundBox;
	uint16 m_nAllFaces;
	uint16 m_nMask8Faces;
	uint16 m_nMask512Faces;
	uint16 m_nVBFP;
	uint32 m_iiAllFaces;
	uint32 m_iiMask8Faces;
	uint32 m_iiMask512Faces;
	uint32 m_iVBFP;
	uint32 m_iVertexMin;
	uint32 m_nVertexRange;
	int32 m_LightMarker;
	fp32 m_BasePriority;
	uint16 m_iFogBox; // 0: none

	// Every field 0 (the boxes too).
	CBSP_PortalLeaf();

	// With _bVersioned the record starts with its signed 16-bit version; without it the
	// version is 0x0100. Versions 0x0100 and 0x0200 are read; others raise
	// "Invalid portal-leaf version. %.4x" ("CBSP_PortalLeaf::Read"). A version 0x0100
	// record leaves m_iLightVolume and m_LastHalf as they were.
	void Read(CCFile* _pFile, bool _bVersioned);
	// Version word 0x0200 and the 66-byte layout.
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// CBSP_Portal: one portal polygon between two nodes (18 bytes stored).
// ---------------------------------------------------------------------------------
class CBSP_Portal
{
public:
	int32 m_iiVertices; // first entry in the vertex-index list
	uint8 m_nVertices;
	uint8 m_Carried8;      // carried
	uint16 m_iPortalState; // 0: always open, else the index of its open/closed bit
	uint16 m_iPlane;
	uint16 m_iNodeFront;
	uint16 m_iNodeBack;
	uint16 m_Carried16; // carried
	uint16 m_iFogPortal; // 0 for none
	// Run-time: the box of the portal's vertices, set by the model when it loads.
	CBox3Dfp32 m_BoundBox;

	// Every field 0 (the box too).
	CBSP_Portal();
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// Fog portals and vertex lighting: plain records of little-endian 32-bit words.
// ---------------------------------------------------------------------------------
// A fog portal: its vertices are consecutive in the model's vertex list; its faces are
// consecutive fog-portal faces. Stored as four little-endian 32-bit words.
class CBSP_FogPortal
{
public:
	int32 m_iVertices;
	int32 m_nVertices;
	int32 m_iFaces;
	int32 m_nFaces;
	CBSP_FogPortal() : m_iVertices(0), m_nVertices(0), m_iFaces(0), m_nFaces(0) {}
};

// One convex polygon of a fog portal (two little-endian 32-bit words).
class CBSP_FogPortalFace
{
public:
	uint32 m_iiVertices; // first entry in m_liVertices
	uint32 m_nVertices;
	CBSP_FogPortalFace() : m_iiVertices(0), m_nVertices(0) {}
};

// One vertex-lighting description (16 bytes stored, read raw).
class CBSP_LightVerticesInfo
{
public:
	int32 m_iLight;        // index into the world light state's light intensities
	int32 m_iLightVertices; // first colour in m_lLightVertices
	uint32 m_lCarried[2];  // carried
	CBSP_LightVerticesInfo() : m_iLight(0), m_iLightVertices(0), m_lCarried{0, 0} {}
};

static_assert(sizeof(CBSP_LightVerticesInfo) == 16, "vertex-lighting infos are read raw as 16 bytes");
static_assert(sizeof(CBSP_FogPortal) == 16 && sizeof(CBSP_FogPortalFace) == 8, "fog records are plain words");

// ---------------------------------------------------------------------------------
// CWObjectAttributes: the keys of one map entity packed into one block: m_nKeys pairs
// of 32-bit offsets (key, value; from the block start), then the zero-terminated texts
// in the order key 0, value 0, key 1 ..., padded to a multiple of 4 bytes.
// ---------------------------------------------------------------------------------
class CWObjectAttributes : public CReferenceCount
{
	int32 m_nKeys;
	int32 m_DataSize;
	uint8* m_pData; // owned

	void Free();
	const char* Text(int _iKey, int _Which, const char* _pFunction) const;

public:
	CWObjectAttributes();
	~CWObjectAttributes();
	CWObjectAttributes(const CWObjectAttributes&) = delete;
	CWObjectAttributes& operator=(const CWObjectAttributes&) = delete;

	// Builds the block from the keys and the values taken pairwise; _lValues must be at
	// least as long as _lKeys ("Fewer values than keys." otherwise). A block that would
	// not fit 32-bit sizes raises "Attributes too large.".
	void Create(const TList_Vector<CStr>& _lKeys, const TList_Vector<CStr>& _lValues);
	int GetNumKeys() const { return m_nKeys; }
	int GetDataSize() const { return m_DataSize; }
	const uint8* GetData() const { return m_pData; }
	// Copies of key or value _i; an index outside 0 .. m_nKeys - 1 raises "Invalid
	// index." ("GetKeyName" or "GetKeyValue").
	CStr GetKeyName(int _i) const;
	CStr GetKeyValue(int _i) const;
	// The first key equal to _pName (case-sensitive), or -1.
	int GetKeyIndex(const char* _pName) const;

	// m_nKeys, m_DataSize, then the block as it is.
	void Write(CCFile* _pFile) const;
	// Frees the block held and reads one. The counts are checked before anything is
	// allocated: 0 <= keys, 8 x keys <= size, size within the bytes left of the file;
	// then every offset must lie in the block and every text must end inside it
	// ("Invalid attribute block: ..."). A refused block leaves the object empty.
	void Read(CCFile* _pFile);
};

typedef TPtr<CWObjectAttributes> spCWObjectAttributes;

// ---------------------------------------------------------------------------------
// CBSP_LightMapInfo: where one light map of a face lies in its cluster (6 bytes).
// ---------------------------------------------------------------------------------
class CBSP_LightMapInfo
{
public:
	uint8 m_CoordBias; // light-map texel size in texture-coordinate units
	uint8 m_PosX;      // position in the cluster texture, in units of 2 texels
	uint8 m_PosY;
	uint8 m_iCluster;
	uint8 m_lCarried[2]; // bytes 4 and 5, carried

	CBSP_LightMapInfo() : m_CoordBias(0), m_PosX(0), m_PosY(0), m_iCluster(0), m_lCarried{0, 0} {}
	// Version 1: the legacy 24-byte record, converted (positions halved, bytes 4 and 5
	// set to 0). Version 2: the six bytes. Any other version reads nothing.
	void Read(CCFile* _pFile, int _Version);
	// The six bytes of version 2.
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// CBSP_LMDesc: one light map inside the container's pixel block (6 bytes stored).
// ---------------------------------------------------------------------------------
class CBSP_LMDesc
{
public:
	uint8 m_Width;
	uint8 m_Height;
	uint32 m_Offset; // byte offset of the first pixel in the block

	CBSP_LMDesc() : m_Width(0), m_Height(0), m_Offset(0) {}
	// Version 0x0100 only ("Unsupported version %.8x",
	// "CBSP_LightMapContainer::CBSP_LMDesc::Read").
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// CBSP_LightMapContainer: every light map of a model in one pixel block of one format,
// tightly packed (row pitch = pixel size x width), with one descriptor per light map.
// Light map i belongs to light-map info i.
// ---------------------------------------------------------------------------------
class CBSP_LightMapContainer : public CReferenceCount
{
public:
	int32 m_Format; // CImage format of every light map
	TThinArray<CBSP_LMDesc> m_lLMDesc;
	TThinArray<uint8> m_lData;

	CBSP_LightMapContainer() : m_Format(0) {}

	// Replaces descriptors and data. Version 0x0100 only ("Unsupported version %.8x",
	// "Read"). The descriptor count and the data size must fit the bytes left, and every
	// light map (offset + width x height x pixel size) must lie in the block, else
	// "Invalid light-map container: ..." and the container is left empty.
	void Read(CCFile* _pFile);
	// Version 0x0100, format, descriptor count, data size, descriptors, data.
	void Write(CCFile* _pFile) const;
	// Builds the container from separate images (converted to _Format). A side above
	// 255 raises "Invalid lightmap dimension: " and the image's text ("Create").
	void Create(const TList_Vector<TPtr<CImage>>& _lspImages, int _Format);
	int GetNumLightMaps() const { return m_lLMDesc.Len(); }
	// Makes _Image a reference (memory model 17, no copy) to light map _iLightMap; valid
	// while the container lives and m_lData is unchanged. An index outside the
	// descriptors or a light map outside the data raises the range error of the arrays.
	void GetLightMap(int _iLightMap, CImage& _Image);
	// Converted copies (in _Format) of every light map, in order.
	TList_Vector<TPtr<CImage>> GetLightMaps(int _Format);
};

typedef TPtr<CBSP_LightMapContainer> spCBSP_LightMapContainer;

// ---------------------------------------------------------------------------------
// CXW_LMCluster: a rectangle of light maps drawn into one texture.
// ---------------------------------------------------------------------------------
class CXW_LMCElement
{
public:
	uint16 m_iLightMapInfo; // first light-map info (and light map)
	uint8 m_nLightMaps;     // consecutive light maps drawn at that info's position

	CXW_LMCElement() : m_iLightMapInfo(0), m_nLightMaps(0) {}
	CXW_LMCElement(uint16 _iLightMapInfo, uint8 _nLightMaps) : m_iLightMapInfo(_iLightMapInfo), m_nLightMaps(_nLightMaps) {}
};

class CXW_LMCluster : public CReferenceCount
{
public:
	int32 m_Width; // cluster texture size in texels
	int32 m_Height;
	TList_Vector<CXW_LMCElement> m_lElements;

	CXW_LMCluster() : m_Width(0), m_Height(0) {}
	// Version word 0x0200 only ("Unsupported version %.4x", "Read"); the second word is
	// ignored. The element count must be 0 or more and fit the bytes left ("Invalid
	// light-map cluster: ...").
	void Read(CCFile* _pFile);
	// Version 0x0200, 0x0200, width, height, element count, elements.
	void Write(CCFile* _pFile) const;
};

// The cluster as the run-time model holds it, with the texture ID of its light-map
// texture.
class CXW_LMCluster_Ext : public CXW_LMCluster
{
public:
	int32 m_TextureID;
	CXW_LMCluster_Ext() : m_TextureID(0) {}
};

typedef TPtr<CXW_LMCluster> spCXW_LMCluster;
typedef TPtr<CXW_LMCluster_Ext> spCXW_LMCluster_Ext;

// ---------------------------------------------------------------------------------
// Light samples. Both stores interpolate eight samples with integer weights 0..255:
// along x for the corner pairs (0,1) (2,3) (4,5) (6,7), then y, then z, one byte
// channel at a time, with lerp(a, b, w) = a + (((b - a) x w) >> 8). The colour's top
// byte comes out 0.
// ---------------------------------------------------------------------------------
CXR_LightGridPoint XW_LightLerp8(const CXR_LightGridPoint* const* _ppCorners, int _wx, int _wy, int _wz);

// ---------------------------------------------------------------------------------
// CBSP_LightVolumeInfo: one box-shaped grid of light samples (71 bytes stored).
// ---------------------------------------------------------------------------------
class CBSP_LightVolumeInfo : public CXR_LightVolume
{
public:
	int32 m_VolumeWord; // carried
	CBox3Dfp32 m_BoundBox; // its minimum is grid point (0, 0, 0)
	fp32 m_lCarried[3];    // carried
	CVec3Dfp32 m_InvCellSize; // grid points per world unit
	int16 m_nCellsX;
	int16 m_nCellsY;
	int16 m_nCellsZ;
	uint8 m_nGroupVolumes; // on the first volume of a group: volumes in the group
	uint32 m_VolumeWord2;  // carried
	uint32 m_iFirstPoint;  // first grid point in the LIGHTVOLUMES list
	const CXR_LightGridPoint* m_pPoints; // run-time: x fastest, then y, then z; not owned
	int16 m_VolumeHalf;    // carried
	CBSP_LightVolumeInfo* m_pNext; // run-time: next volume of the group

	// Every field 0, no points, no next volume.
	CBSP_LightVolumeInfo();
	CBSP_LightVolumeInfo(const CBSP_LightVolumeInfo& _Other) = default;
	CBSP_LightVolumeInfo& operator=(const CBSP_LightVolumeInfo& _Other) = default;

	// Version 0x0100 only ("Invalid light-volume version. %.4x",
	// "CBSP_LightVolumeInfo::Read"). A grid of fewer than 2 points on an axis raises
	// "Invalid light-volume grid %d x %d x %d." (same function). Points and next volume
	// are not touched.
	void Read(CCFile* _pFile);
	// The 71 bytes of version 0x0100.
	void Write(CCFile* _pFile) const;
	int GetNumPoints() const { return int(m_nCellsX) * int(m_nCellsY) * int(m_nCellsZ); }
	// Points m_pPoints at the volume's run of _nPoints grid points (not owned; must
	// outlive the volume): the grid must lie inside the list ("Light volume grid points
	// %u + %d past the %d points.", "CBSP_LightVolumeInfo::SetPoints").
	void SetPoints(const CXR_LightGridPoint* _pPoints, int _nPoints);

	CXR_LightVolume* GetNext() override { return m_pNext; }
	const CXR_LightVolume* GetNext() const override { return m_pNext; }
	// Trilinear grid lookup; positions outside the box clamp to the outer cells (weight
	// 0 below, 255 above). Colour = bytes x 1/128, direction x 1/127, return value =
	// fourth byte x 1/256. _pLightIDs is ignored. Needs SetPoints first.
	fp32 Light_EvalVertex(const CXR_LightID* _pLightIDs, const CVec3Dfp32& _Pos, CVec3Dfp32& _Dir,
		CVec3Dfp32& _Color) override;
	// Per-vertex and per-array lighting are not provided: "Not implemented."
	// ("CBSP_LightVolumeInfo::Light_Vertex", "CBSP_LightVolumeInfo::Light_Array").
	void Light_Vertex(CPixel32& _Color, const CVec3Dfp32& _Pos) override;
	void Light_Array(CPixel32* _pColors, const CVec3Dfp32* _pPos, int _nV) override;
};

// ---------------------------------------------------------------------------------
// CBSP_LightOcttree: an adaptive tree of 64-unit cells over a world. A node slot is 3
// bytes: the child mask (bit c: child c is divided) and an index. For a divided node
// the index is its first child slot (children c = 0..7 follow, bit 0 x, bit 1 y, bit 2
// z, the upper half when set); for a slot whose mask bit in its parent is clear, the
// index is its grid point. Slot 0 is the root.
// ---------------------------------------------------------------------------------
class CBSP_LightOcttreeNode
{
public:
	uint8 m_ChildMask;
	uint16 m_Index;

	CBSP_LightOcttreeNode() : m_ChildMask(0), m_Index(0) {}
	CBSP_LightOcttreeNode(uint8 _ChildMask, uint16 _Index) : m_ChildMask(_ChildMask), m_Index(_Index) {}
	// Version 0x0100 only ("Unsupported version %.4x", "CBSP_LightOcttreeNode::Read").
	void Read(CCFile* _pFile, int _Version);
	void Write(CCFile* _pFile) const;
};

class CBSP_LightOcttree : public CReferenceCount, public CXR_LightVolume
{
	void CheckTree();

public:
	TThinArray<CBSP_LightOcttreeNode> m_lNodes;
	TThinArray<CXR_LightGridPoint> m_lPoints;
	int32 m_RootSize; // edge of the root cube in world units
	int32 m_CellSize; // edge of the finest cells: 64
	CVec3Dfp32 m_Origin; // corner of the root cube

	CBSP_LightOcttree();

	// The octree of a BSP-model directory (the data file positioned in it, position
	// restored before the read), or null when it has no LIGHTOCTTREE entry.
	static TPtr<CBSP_LightOcttree> FindAndRead(CDataFile* _pDFile);
	// Reads the LIGHTOCTTREE directory (TREEINFO, NODES, POINTS) from the data file's
	// current directory, leaving the data file there. Errors ("Read"): "LIGHTOCTTREE
	// entry not found.", "Invalid LIGHTOCTTREE entry.", "TREEINFO entry not found.",
	// "Unsupported TREEINFO version %.4x", "NODES entry not found.", "POINTS entry not
	// found.", and "Invalid light octree: ..." for a root size that is not a positive
	// multiple of 64, NODES or POINTS sizes that disagree with their counts, and a tree
	// whose child or point slots lie past its arrays, that shares or loops slots or that
	// is deeper than its root size allows. A refused tree is left empty.
	void Read(CDataFile* _pDFile);
	// Writes the LIGHTOCTTREE entry and its directory at the data file's current level.
	void Write(CDataFile* _pDFile) const;

	CXR_LightVolume* GetNext() override { return nullptr; }
	const CXR_LightVolume* GetNext() const override { return nullptr; }
	// Trilinear lookup of the eight 64-unit corners around _Pos. Colour = bytes x 1/256,
	// direction x 1/127, return value = fourth byte x 1/256. _pLightIDs is ignored. A
	// slot past the arrays raises their range error.
	fp32 Light_EvalVertex(const CXR_LightID* _pLightIDs, const CVec3Dfp32& _Pos, CVec3Dfp32& _Dir,
		CVec3Dfp32& _Color) override;
	// Not provided: report the assertion text "!"; Light_Vertex sets _Color to 0,
	// Light_Array writes nothing.
	void Light_Vertex(CPixel32& _Color, const CVec3Dfp32& _Pos) override;
	void Light_Array(CPixel32* _pColors, const CVec3Dfp32* _pPos, int _nV) override;
};

typedef TPtr<CBSP_LightOcttree> spCBSP_LightOcttree;

#endif
