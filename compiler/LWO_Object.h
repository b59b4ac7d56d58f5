// A LightWave object (LWO2: an IFF form of big-endian chunks) in memory, as the model
// converter reads it: one layer per "PNTS" chunk with its polygons and the chunk
// records that fill them, the tag texts, and one surface record per named "SURF"
// chunk. Process fills every polygon corner with its positions by frame (vertex morph
// maps become frames), texture coordinates and frame-0 normals; Build hands the
// triangles to the mesh builder. Polygons that are not triangles shape the normals of
// their neighbours but are not converted.
//
// Coordinates: a LightWave point (x, y, z) is the engine position (z, -x, y); a
// texture coordinate (u, v) is (u, 1 - v).
//
// Safe on untrusted images: every chunk, sub-chunk, string and index is bounded by
// the image and its parent chunk ("Truncated chunk"), and every polygon or frame
// reference is range-checked. Chunk records point into the image, which the caller
// owns and keeps alive until the object is destroyed.
#ifndef LWO_OBJECT_H
#define LWO_OBJECT_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

#include <memory>
#include <vector>

class CTriangleMesh;
class CLWO_Object;
class CLWO_Block;

// The four characters of a chunk identifier as one big-endian word.
constexpr uint32 LWO_ID(const char (&_s)[5])
{
	return (uint32(uint8(_s[0])) << 24) | (uint32(uint8(_s[1])) << 16) | (uint32(uint8(_s[2])) << 8) | uint32(uint8(_s[3]));
}

// One recorded chunk of a layer.
class CLWO_Chunk
{
public:
	int32 m_Length;        // body bytes, as in the file
	uint32 m_ID;           // "PNTS", "POLS", "PTAG", "VMAP", "VMAD"
	uint32 m_SubType;      // first four body bytes (0 when the body is shorter)
	const uint8* m_pBody;  // into the image, not owned
	CLWO_Block* m_pBlock;  // owning layer
};

// A polygon: its first three points, whether it is a triangle and its surface tag.
// The data of its corners (positions and normals by frame, texture coordinates) is
// held by the layer, corner c of polygon f at index f * 3 + c.
class CLWO_FaceBuildData
{
public:
	int32 m_iPoints[3];   // point indices; -1 where the polygon has fewer
	bool m_bTriangle;     // exactly three points
	int32 m_iSurfaceTag;  // tag index from "PTAG"; -1 without one
};

// A layer: the polygons and chunk records of one "PNTS" chunk.
class CLWO_Block
{
public:
	std::vector<CLWO_FaceBuildData> m_lFaces;
	std::vector<CLWO_Chunk> m_lChunks;
	CLWO_Object* m_pOwner;
	int32 m_nPolygons;
	int32 m_nPoints;

	// Corner data: positions and normals frame by frame (corner k's frame f at
	// k * frames + f), texture coordinates one per corner.
	std::vector<CVec3Dfp32> m_lPositions;
	std::vector<CVec3Dfp32> m_lNormals;
	std::vector<CVec2Dfp32> m_lTVertices;

	CLWO_Block(CLWO_Object* _pOwner);

	// Every corner of the layer by point: m_liCornerFirst[p] .. m_liCornerFirst[p + 1]
	// index m_liCorners (face * 3 + corner), for points 0 .. m_nPoints - 1; corners of
	// other points are in no list.
	std::vector<int32> m_liCornerFirst;
	std::vector<int32> m_liCorners;
	void IndexCorners(int _nPoints);
};

class CLWO_SurfaceData
{
public:
	CStr m_Name;       // surface name
	CStr m_Source;     // source (parent) surface name
	CStr m_VertexMap;  // vertex map of the image block; kept, not used
	int32 m_iSurface;  // index in the mesh's surface list
	int32 m_iTag;      // last tag equal to the name (any case); -1 when none
};

class CLWO_Object
{
public:
	std::vector<CLWO_SurfaceData> m_lSurfaces;        // in file order
	std::vector<std::unique_ptr<CLWO_Block>> m_lspBlocks; // layers, in file order
	std::vector<CStr> m_lTags;
	int32 m_nFrames;

	CLWO_Object();
	~CLWO_Object();
	CLWO_Object(const CLWO_Object&) = delete;
	CLWO_Object& operator=(const CLWO_Object&) = delete;

	// Reads the chunks of the image (_Len bytes, kept by the caller until the object is
	// destroyed); surfaces are found or made in _pMesh. "Not an LWO2 file" for another
	// form, "Truncated chunk" for a chunk or string past its bounds.
	void Parse(const uint8* _pImage, int _Len, CTriangleMesh* _pMesh);
	// Frame count, the chunk records of every layer (polygons, points, tags, maps) and
	// the vertex normals.
	void Process();
	// The triangles of every layer into the mesh; sets its frame counts.
	void Build(CTriangleMesh* _pMesh);
	// Destroys layers and surface records; the frame count returns to 1.
	void Clear();

protected:
	void ProcessPolygons(CLWO_Chunk* _pChunk);
	void ProcessPoints(CLWO_Chunk* _pChunk);
	void ProcessTags(CLWO_Chunk* _pChunk);
	void ProcessVertexMap(CLWO_Chunk* _pChunk);
	void ProcessVertexMapDiscontinuous(CLWO_Chunk* _pChunk);
	void ProcessNormals(CLWO_Block* _pBlock);
	void ParseSurface(const uint8* _pBody, int _Len, CTriangleMesh* _pMesh);

	const uint8* m_pImage; // the image of Parse, not owned
	int m_ImageLen;
};

#endif
