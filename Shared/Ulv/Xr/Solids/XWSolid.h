// Brush solids: the convex solids the content tools build worlds and collision shapes
// from. A solid is defined by its outward-facing planes alone, kept in double
// precision; vertices, edges, faces, texture coordinates and the bound are derived
// from the planes by UpdateMesh and can be rebuilt at any time. Every double plane
// and vertex has a float copy that is kept equal to it.
//
// Conventions: a point p is in front of (outside) a plane when n . p + d > 0; the
// inside of a solid is the set of points on or behind every plane. Side masks are 1
// (some point in front by more than the epsilon), 2 (some point behind) and 4 (some
// point within the epsilon), OR-ed over a set of points. After UpdateMesh, plane i
// belongs to face i and faces wind clockwise seen from in front of their plane.
//
// Ownership: a solid owns its planes and faces through references, planes own their
// mappings, a mapping borrows its surface. Copies never share planes, faces or
// mappings with their source; chain links are never copied. Solids of a chain are
// linked by an owning next reference and a plain back pointer; releasing the first
// solid releases the chain without recursion.
//
// Stored form (WriteGeometry / ReadGeometry), little-endian, 8 + 16 n bytes:
//   int16 version 0x0100, int16 plane count n, int32 node index,
//   n planes of four floats (normal x, y, z, distance).
// The same record is read and written by CXR_ThinSolid. ReadGeometry is safe on
// untrusted input: every failure raises a CCException and leaves the solid as it was.
//
// Solids are used by one thread at a time; nothing here locks.
#ifndef XWSOLID_H
#define XWSOLID_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "XRMediumDesc.h"
#include "XRTextureMapping.h"

#include <memory>

class CCFile;
class CRenderContext;
class CXW_Surface;
class CXR_SurfaceContext;
class CXR_VBManager;
class CXR_VBSurfaceList;
class CSolid;
class IProgress;

typedef TList_Vector<CVec3Dfp64> CSolid_Winding; // a convex polygon, at most 127 points

enum
{
	SOLID_MAXTEMPVERTICES = 256,     // distinct vertices one mesh update can weld
	SOLID_MAXTEMPEDGES = 512,        // distinct edges one mesh update can weld
	SOLID_MAXWINDING = 127,          // points of one winding
	SOLID_RAYHIDDEN_SURFFLAG = 0x01000000, // surface flag of faces rays pass through

	// Display flags of the face display (CSolid::Render and its parts).
	SOLID_RENDER_CULL = 1,     // faces with the eye behind their plane are skipped
	SOLID_RENDER_TEXTURED = 2, // faces take their plane's surface, grouped by it
	SOLID_RENDER_SHADED = 4,   // colours scaled by a fixed directional light
	SOLID_RENDER_WIRE = 8,     // the wire display instead of faces
};

// ---------------------------------------------------------------------------------
// Face texture mappings. A mapping names the surface of a face and lays its texture
// over it. Its UV form is a CXR_PlaneMapping (U axis, U offset, V axis, V offset);
// texture coordinates of a point p, in repeats of the texture, are
//   u = (U . p / |U|^2 + U offset) / W,  v = (V . p / |V|^2 + V offset) / H
// with W, H the surface's reference texture size (256 x 256 without a surface).
// ---------------------------------------------------------------------------------
class CSolid_Mapping : public CReferenceCount
{
public:
	CXW_Surface* m_pSurface; // borrowed, never released by the mapping; may be null
	CStr m_SurfaceName;

	CSolid_Mapping() : m_pSurface(nullptr) {}

	// Texture coordinates of the _nV vertices _pV[_piV[k]] into _pTV (_nV entries),
	// moved by a whole multiple of 16 repeats so the face's middle lies within 8
	// repeats of the origin. _nV 0 writes nothing.
	virtual void CalcTVertices(const CPlane3Dfp64& _Plane, const CVec3Dfp64* _pV, const uint32* _piV, int _nV,
		CVec2Dfp32* _pTV) = 0;
	// Offsets += _pOffset, scales *= _pScale, rotation += _Rotate degrees, turning about
	// _pPivot when given (may be null). Only the box mapping does anything.
	virtual void Modify(const CPlane3Dfp64& _Plane, const fp32* _pOffset, const fp32* _pScale, fp32 _Rotate,
		const CVec3Dfp32* _pPivot);
	// Offset, scale, rotation and the axes of the UV form (each out array 2 or 3 floats).
	// Only the box mapping fills them.
	virtual void GetParams(const CPlane3Dfp64& _Plane, fp32* _pOffset, fp32* _pScale, fp32& _Rotation, fp32* _pUAxis,
		fp32* _pVAxis);
	// Same class, same surface name (case ignored) and the same numbers within 0.001.
	virtual bool IsEqual(const CSolid_Mapping& _Other) const = 0;
	virtual void SetUV(const CXR_PlaneMapping& _UV, const CPlane3Dfp64& _Plane) = 0;
	virtual CXR_PlaneMapping GetUV(const CPlane3Dfp64& _Plane) const = 0;
	virtual int GetMemorySize() const = 0;
	virtual int GetMemoryUsed() const = 0;
	// The text form: "0, ..." of a box mapping, "1, ..." of a plane mapping, every
	// number with four decimals, trailing zeros stripped.
	virtual CStr GetString() const = 0;
	// A new mapping of the same class, numbers, surface pointer and name. The base
	// class throws "Illegal call." from "Duplicate".
	virtual TPtr<CSolid_Mapping> Duplicate() const;
	// 2 for CSolid_MappingMAP, 3 for CSolid_MappingPlane.
	virtual int GetType() const = 0;

protected:
	// The surface pointer and name of _Other, for the duplicates.
	void CopySurface(const CSolid_Mapping& _Other)
	{
		m_pSurface = _Other.m_pSurface;
		m_SurfaceName = _Other.m_SurfaceName;
	}
	// (W, H) of the surface's texture, (256, 256) without a surface.
	void GetReferenceSize(fp32& _W, fp32& _H) const;
	// The shared formula over a UV form, with re-centring.
	void CalcTVerticesUV(const CXR_PlaneMapping& _UV, const CVec3Dfp64* _pV, const uint32* _piV, int _nV,
		CVec2Dfp32* _pTV) const;
};

typedef TPtr<CSolid_Mapping> spCSolid_Mapping;

// The classic editor mapping: offsets, scales and a rotation (degrees). Its UV form is
// derived from the plane by CXR_PlaneMapping::Create.
class CSolid_MappingMAP : public CSolid_Mapping
{
public:
	CXR_BoxMapping m_Mapping;

	void CalcTVertices(const CPlane3Dfp64& _Plane, const CVec3Dfp64* _pV, const uint32* _piV, int _nV,
		CVec2Dfp32* _pTV) override;
	void Modify(const CPlane3Dfp64& _Plane, const fp32* _pOffset, const fp32* _pScale, fp32 _Rotate,
		const CVec3Dfp32* _pPivot) override;
	void GetParams(const CPlane3Dfp64& _Plane, fp32* _pOffset, fp32* _pScale, fp32& _Rotation, fp32* _pUAxis,
		fp32* _pVAxis) override;
	bool IsEqual(const CSolid_Mapping& _Other) const override;
	// The box mapping rebuilt from the UV form with tolerance 0.001 (the plane is not used).
	void SetUV(const CXR_PlaneMapping& _UV, const CPlane3Dfp64& _Plane) override;
	CXR_PlaneMapping GetUV(const CPlane3Dfp64& _Plane) const override;
	int GetMemorySize() const override;
	int GetMemoryUsed() const override { return GetMemorySize(); }
	// "0, %s,%s, %s, %s,%s": offset u, offset v, rotation, scale u, scale v.
	CStr GetString() const override;
	TPtr<CSolid_Mapping> Duplicate() const override;
	int GetType() const override { return 2; }
};

// A mapping by two explicit texture axes with their offsets.
class CSolid_MappingPlane : public CSolid_Mapping
{
public:
	CXR_PlaneMapping m_Mapping;

	void CalcTVertices(const CPlane3Dfp64& _Plane, const CVec3Dfp64* _pV, const uint32* _piV, int _nV,
		CVec2Dfp32* _pTV) override;
	bool IsEqual(const CSolid_Mapping& _Other) const override;
	void SetUV(const CXR_PlaneMapping& _UV, const CPlane3Dfp64& _Plane) override;
	CXR_PlaneMapping GetUV(const CPlane3Dfp64& _Plane) const override;
	int GetMemorySize() const override;
	int GetMemoryUsed() const override { return GetMemorySize(); }
	// "1, %s,%s,%s, %s, %s,%s,%s, %s": U axis, U offset, V axis, V offset.
	CStr GetString() const override;
	TPtr<CSolid_Mapping> Duplicate() const override;
	int GetType() const override { return 3; }
};

// ---------------------------------------------------------------------------------
// One bounding plane of a solid.
// ---------------------------------------------------------------------------------
class CSolid_Plane : public CReferenceCount
{
public:
	int32 m_Flags;              // plane flags (the CSG clip ORs its value into new planes)
	CPlane3Dfp64 m_Plane;
	CPlane3Dfp32 m_PlaneF;      // always the float conversion of m_Plane
	spCSolid_Mapping m_spMapping; // texture mapping and surface of the face, or null
	CVec3Dfp64 m_Points[3];     // the points that defined the plane in its text form

	CSolid_Plane();
	explicit CSolid_Plane(const CPlane3Dfp64& _Plane);
	CSolid_Plane(const CSolid_Plane& _Other);

	// Flags, both planes and the points; the mapping becomes a duplicate of _Other's
	// (null when it has none).
	void Copy(const CSolid_Plane& _Other);
	TPtr<CSolid_Plane> Duplicate() const;
	// Sets the double plane and its float copy.
	void SetPlane(const CPlane3Dfp64& _Plane);

	// ----- text forms of map brushes (XWSolid_Text.cpp) -----
	// Both readers take map text and are safe on any input: malformed numbers read as
	// 0, missing items as 0, and the whole value is read whatever its length. Points
	// are snapped to the 1/16 grid when within 0.01 of it; the plane runs through
	// them so that they wind clockwise seen from in front. m_Flags is left as it is.
	//
	// The key form: _Key must be a plane key (CSolid::IsBrushPlaneKey), _Value
	// "2, x,y,z, x,y,z, x,y,z, SURFACE, type, numbers...", type 0 a box mapping
	// (offset u, offset v, rotation, scale u, scale v), 1 a plane mapping (U axis,
	// U offset, V axis, V offset). False (and a log line) for another key, another
	// mapping type, or three points on one line; the points and planes may then have
	// been replaced, the mapping has not. A version other than 2 raises
	// "Unsupported plane version: %d" from "ParsePlane".
	bool ParsePlane(const CStr& _Key, const CStr& _Value);
	// The classic line "( x y z ) ( x y z ) ( x y z ) TEXTURE ou ov rot su sv": nine
	// numbers, the word after the next ')', five numbers; always a box mapping.
	void ParseString(const char* _pLine);
	// The key form's value of this plane, which ParsePlane reads back to the same
	// points, plane, surface name and mapping numbers (to four decimals). The plane
	// must have a mapping.
	CStr GetKeyValue() const;
	// The plane through the stored points; false when they lie on one line.
	bool SetPlaneFromPoints();
};

typedef TPtr<CSolid_Plane> spCSolid_Plane;

// ---------------------------------------------------------------------------------
// One face polygon of a meshed solid.
// ---------------------------------------------------------------------------------
class CSolid_Face : public CReferenceCount
{
public:
	TList_Vector<int> m_liEdges;       // edge indices in winding order
	TList_Vector<uint32> m_liVertices; // vertex indices, clockwise from in front
	spCSolid_Plane m_spPlane;          // the plane the face lies on
	TList_Vector<CVec2Dfp32> m_lTVertices; // texture coordinate of each vertex
	CPixel32 m_Color;                  // display colour (set by CheckFace)
	int32 m_Flags;                     // CheckFace result: 2 not convex, 3 not planar

	CSolid_Face();
	// Copies of the three lists and colour 0xFFFFFFFF; plane and flags stay.
	void Copy(const CSolid_Face& _Other);
	void OptimizeMemory();
	int GetMemoryUsage() const;
};

typedef TPtr<CSolid_Face> spCSolid_Face;

// An edge: two vertex indices in the order first met; the same edge either way round.
class CSolid_Edge
{
public:
	uint16 m_iV[2];
};

// The two faces of an edge: the face that created it, then the one that met it again.
class CSolid_EdgeFaces
{
public:
	int16 m_iFaces[2];

	CSolid_EdgeFaces() { m_iFaces[0] = m_iFaces[1] = -1; }
	CSolid_EdgeFaces(int _iFace0, int _iFace1)
	{
		m_iFaces[0] = int16(_iFace0);
		m_iFaces[1] = int16(_iFace1);
	}
};

// ---------------------------------------------------------------------------------
// The welding tables of one mesh build: the vertices and edges CSolid::AddTempVertex
// and CSolid::AddTempEdge would give for the same calls (the same indices, the same
// first-welded double points, the same errors). A small table searches its float
// points in order; past a few dozen vertices they are found through a hash of a 1/256
// grid, and edges always through per-vertex edge lists, instead of a search of every
// entry.
// ---------------------------------------------------------------------------------
class CSolid_WeldTable
{
public:
	enum
	{
		HASHSIZE = 1024, // buckets of the vertex grid hash (a power of two)
	};
	CVec3Dfp64 m_lVD[SOLID_MAXTEMPVERTICES];
	CVec3Dfp32 m_lV[SOLID_MAXTEMPVERTICES];
	CSolid_Edge m_lE[SOLID_MAXTEMPEDGES];
	// The faces of each edge made so far (entries from m_nE on are not written: a new
	// edge's entry is written whole, its second face -1, as in a table filled with
	// (-1, -1) beforehand).
	union
	{
		CSolid_EdgeFaces m_lEF[SOLID_MAXTEMPEDGES];
	};
	int m_nV;
	int m_nE;

	CSolid_WeldTable();
	CSolid_WeldTable(const CSolid_WeldTable&) = delete;
	CSolid_WeldTable& operator=(const CSolid_WeldTable&) = delete;
	// As CSolid::AddTempVertex with room for SOLID_MAXTEMPVERTICES.
	int AddVertex(const CVec3Dfp64& _Point);
	// As CSolid::AddTempEdge with room for SOLID_MAXTEMPEDGES; both vertex indices must
	// lie below SOLID_MAXTEMPVERTICES.
	int AddEdge(int _iV0, int _iV1, int _iFace);
	// AddVertex of the _n points in turn, their indices into _piV.
	void AddVertices(const CVec3Dfp64* _pPoints, int _n, uint32* _piV);
	// AddEdge of the _n edges of a face whose vertices are _piV in turn (the last
	// edge back to the first vertex), their indices into _piE.
	void AddEdges(const uint32* _piV, int _n, int _iFace, int* _piE);

private:
	enum
	{
		// Up to this many vertices a plain search of the float points (four at a time
		// where the processor allows) is quicker than the grid; the grid is built when
		// the table grows past it.
		LINEARVERTICES = 48,
	};
	bool m_bGrid;                               // the grid below holds every vertex
	int m_nEdgeLists;                           // entries of m_liFirstEdge cleared so far
	void GridInsert(int _iV);
	int FindLinear(const CVec3Dfp32& _f) const;
	// A vertex not found by the search: added (with "Out of vertices." when full).
	int AddNewVertex(const CVec3Dfp32& _f, const CVec3Dfp64& _Point);
	void AddVerticesWide(const CVec3Dfp64* _pPoints, int _n, uint32* _piV);

	// The float points again, one list per axis, for the plain search.
	alignas(16) fp32 m_lVX[SOLID_MAXTEMPVERTICES];
	alignas(16) fp32 m_lVY[SOLID_MAXTEMPVERTICES];
	alignas(16) fp32 m_lVZ[SOLID_MAXTEMPVERTICES];

	int16 m_liBucket[HASHSIZE];                 // last vertex of each bucket, or -1
	int16 m_liNextInBucket[SOLID_MAXTEMPVERTICES];
	int16 m_liFirstEdge[SOLID_MAXTEMPVERTICES]; // last edge whose lower vertex it is, or -1
	int16 m_liNextEdge[SOLID_MAXTEMPEDGES];
};

// Keeps the part of the winding on or in front of the plane (tolerance 0.00001).
// A winding of more than 127 points, or a cut that would make one, throws
// "Too many vertices." from "CutWindingFront" and leaves the winding unchanged.
void CutWindingFront(CSolid_Winding& _Winding, const CPlane3Dfp64& _Plane);
// The same, keeping the part on or behind the plane ("CutWindingBack").
void CutWindingBack(CSolid_Winding& _Winding, const CPlane3Dfp64& _Plane);
// The cut of CutWindingBack on the _n points of _pIn into _pOut (room for
// SOLID_MAXWINDING + 2 points): the number of points kept, or -1 when no point lies
// in front of the plane (then nothing is written and the points stay as they are).
// _piSource (room as _pOut, may be null) gets for each point written the index of
// the input point it is a copy of, or -1 for a new crossing point.
int CutWindingPointsBack(const CVec3Dfp64* _pIn, int _n, const CPlane3Dfp64& _Plane, CVec3Dfp64* _pOut,
	int* _piSource = nullptr);

// On a processor with AVX2 the mesh update finds the sides of a winding's points four
// at a time, searches the weld table's vertices sixteen at a time and tries a face
// against four opposing planes at a time; else it takes the two-lane forms (one point
// at a time without SSE2). All give the same bits. For tests: false makes the mesh
// updates that follow use the narrow forms, true the widest forms the processor has.
// Returns whether the AVX2 forms are in use after the call.
bool Solid_SetWideMeshCuts(bool _bWide);

// ---------------------------------------------------------------------------------
// CSolid
// ---------------------------------------------------------------------------------
class CSolid : public CReferenceCount
{
public:
	CSolid* m_pPrev;                        // previous solid of a chain (not counted)
	TPtr<CSolid> m_spNext;                  // next solid of a chain (owned)
	TList_Vector<spCSolid_Plane> m_lspPlanes; // plane i belongs to face i after UpdateMesh
	int32 m_BrushFlags;                     // bit 0 sorts first in CSG chains
	CXR_MediumDesc m_Medium;                // the medium that fills the solid
	TList_Vector<CVec3Dfp32> m_lVertices;   // float copy of every vertex
	TList_Vector<CVec3Dfp64> m_lVerticesD;  // the vertices (same indices)
	TList_Vector<CSolid_Edge> m_lEdges;
	TList_Vector<CSolid_EdgeFaces> m_lEdgeFaces; // one entry per edge
	TList_Vector<spCSolid_Face> m_lspFaces;
	fp32 m_BoundRadius;
	CVec3Dfp32 m_BoundPos;
	CBox3Dfp32 m_BoundBox;
	CPixel32 m_Color;                       // wire display colour
	int32 m_iNode;                          // skeleton node carrying the solid; 0 for world brushes

	CSolid();
	CSolid(const CSolid& _Other);
	// Releases the chain hanging from m_spNext iteratively, then the lists.
	~CSolid();

	// A deep copy of _Other's planes, mappings, faces, vertices, edges, bound, colour,
	// node, brush flags and medium; faces are bound to this solid's own planes by
	// index. Chain links and the reference count stay.
	virtual CSolid& operator=(const CSolid& _Other);
	TPtr<CSolid> Duplicate() const;

	// ----- chains -----
	// Takes the solid out of its chain, joining its neighbours.
	void Unlink();
	// Unlinks the solid and places it directly in front of _spLink. A null link throws
	// "spLink == NULL" from "LinkAfter" and changes nothing.
	void LinkAfter(TPtr<CSolid> _spLink);
	CSolid* GetLast();

	// ----- planes -----
	// The index of an equal plane (its nearest point to the origin within 0.01 of the
	// new plane, normals within 0.0001 of parallel and facing the same way), else of
	// the new plane appended.
	int AddPlane(const CPlane3Dfp64& _Plane);
	// The same test; a new plane object is kept itself, an equal one is dropped.
	int AddPlane(TPtr<CSolid_Plane> _spPlane);
	int GetNumPlanes() const { return m_lspPlanes.Len(); }

	// ----- vertex and edge welding -----
	// The index of a vertex whose float copy lies within 0.0001 per component of
	// _Point's, else a new one at index _nV (which is increased). "Out of vertices."
	// from "CSolid::AddTempVertex" when _nV has reached _MaxV; the arrays hold _MaxV.
	static int AddTempVertex(CVec3Dfp64* _pVD, CVec3Dfp32* _pV, int& _nV, int _MaxV, const CVec3Dfp64& _Point);
	// The index of edge (a, b) or (b, a), recording _iFace as its second face, else a
	// new edge with _iFace as its first face. "Out of edges." from "CSolid::AddTempEdge"
	// when _nE has reached _MaxE. The edge-face array must be preset to (-1, -1).
	static int AddTempEdge(CSolid_Edge* _pE, CSolid_EdgeFaces* _pEF, int& _nE, int _MaxE, int _iV0, int _iV1,
		int _iFace);
	// The same welding directly on the solid's own lists, without a limit.
	int AddVertex(const CVec3Dfp64& _Point);
	int AddEdge(int _iV0, int _iV1);

	// ----- bound and housekeeping -----
	// Centre = mean of the float vertices, radius to the farthest one, box of them; all
	// zero without vertices.
	void UpdateBound();
	// Mean of the float vertices (accumulated in single precision); (0,0,0) without any.
	CVec3Dfp32 GetVertexMean() const;
	// The same of _nV float points.
	static CVec3Dfp32 GetVertexMean(const CVec3Dfp32* _pV, int _nV);
	void OptimizeMemory();
	int GetMemoryUsage() const;
	// Brush flags, colour and medium.
	void CopyAttributes(const CSolid& _Other);

	// ----- ordering for lists of solids -----
	int CompareMedium(const CSolid& _Other) const;
	bool IsMediumEqual(const CSolid& _Other) const;
	// With _bBrushFlag a solid with brush flag bit 0 sorts before one without; otherwise
	// (and on equal bits) true when this medium compares 0 or more with the other's.
	bool SortsBefore(const CSolid& _Other, bool _bBrushFlag) const;

	// ----- mesh building -----
	// The square 2 x 10^8 across its diagonals centred on the plane's point nearest the
	// origin, clockwise from in front of the plane.
	static CSolid_Winding CreateBaseWinding(const CPlane3Dfp64& _Plane);
	// Rebuilds vertices, edges, faces, texture coordinates, the plane list (planes
	// without a face are dropped) and the bound from the planes. The result is built
	// aside and committed at the end: "Out of vertices.", "Out of edges." and
	// "Too many vertices." leave the solid as it was. A plane with a zero or non-finite
	// normal or a non-finite distance bounds no half-space: it gets no face, cuts
	// nothing and is dropped.
	void UpdateMesh();
	// The six planes +x, -x, +y, -y, +z, -z of the box, then UpdateMesh.
	void CreateFromBox(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max);
	// Rebuilds every face's plane from its first three vertices, checks the faces,
	// updates the bound and texture coordinates; returns the face count.
	int RecalcPlanes();
	// Moves every vertex by _Mat (row vectors), rebuilds the planes from them, moves the
	// mappings when _bTransformMappings and recomputes texture coordinates. Never
	// re-meshes.
	void Transform(const CMat4Dfp32& _Mat, bool _bTransformMappings);

	// ----- queries (all on the double planes and vertices of a meshed solid) -----
	// Side mask of all vertices against the plane, epsilon 0.001.
	int GetSideMask(const CPlane3Dfp64& _Plane) const;
	// 1 outside (in front of some plane by more than _Epsilon), 4 on the surface, 2 inside.
	int ClassifyPoint(const CVec3Dfp64& _Point, fp64 _Epsilon) const;
	// OR of ClassifyPoint over _nV points, through _piV when it is not null.
	int ClassifyPoints(const CVec3Dfp64* _pV, const uint32* _piV, int _nV, fp64 _Epsilon) const;
	// True when for some plane all points lie in front or all within _Epsilon of it.
	bool IsPolygonOutside(const CVec3Dfp64* _pV, const uint32* _piV, int _nV, fp64 _Epsilon) const;
	// No vertex of _Other lies more than 0.001 in front of any plane of this solid.
	bool Contains(const CSolid& _Other) const;
	// Separating-axis overlap test (boxes, face planes, edge pairs); touching overlaps.
	bool Intersects(const CSolid& _Other) const;
	int GetPlaneIndex(const CPlane3Dfp64& _Plane, fp64 _Epsilon) const;
	bool HasPlane(const CPlane3Dfp64& _Plane, fp64 _Epsilon) const;
	bool HasOppositePlane(const CPlane3Dfp64& _Plane, fp64 _Epsilon) const;
	bool HasVertex(const CVec3Dfp64& _Point, fp64 _Epsilon) const;
	fp32 GetVolume() const;
	// Adds the volumes of the tetrahedra from _Centre to the fan of the face's _n
	// vertices _pV[_piV[k]] to _Volume, one by one (GetVolume's sum).
	static void AddFaceVolume(fp32& _Volume, const CVec3Dfp32* _pV, const CVec3Dfp32& _Centre, const uint32* _piV, int _n);
	// The volume and bound box this solid would have after UpdateMesh, worked out
	// without changing it (the same errors); returns the number of faces it would have.
	int GetMeshVolume(fp32& _Volume, CBox3Dfp32& _Box) const;
	// True when the segment, both ends first offset by m_BoundPos, passes through the solid.
	bool IntersectLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1) const;
	// Distance along the ray to where it enters the solid; 0 from inside; -1 on a miss
	// or when it enters through a face whose surface has flag 0x01000000.
	fp32 GetRayDistance(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir) const;

	// ----- face check and editing -----
	// Resets face _iFace's flags to 0 and colour to _Color, then marks a face whose
	// plane has vertices on both sides (0xFFFFEF00, flags 2) or whose vertices leave its
	// plane by more than 0.01 (0xFFFF0000, flags 3).
	void CheckFace(int _iFace, CPixel32 _Color);
	void CheckFaces();
	// Adds _Delta to both copies of the vertex, snapping to the 1/16 grid within 0.01
	// when _bSnap. Planes, faces and bound are not updated.
	void MoveVertex(int _iV, const CVec3Dfp32& _Delta, bool _bSnap);

	// ----- wire display -----
	// The edges as indexed wires in _Color, modulated by the colour of the worst
	// flagged face when a face check flagged one.
	void RenderWire(CRenderContext* _pRC, CPixel32 _Color);
	// RenderWire under _a x _b with m_Color modulated in, when the bound sphere is in
	// the render context's viewport.
	void RenderWireVisible(CRenderContext* _pRC, const CMat4Dfp32& _a, const CMat4Dfp32& _b, CPixel32 _Color);

	// ----- face display and ray tests (XWSolid_Render.cpp; a meshed solid) -----
	// Every drawing operation works under M = _WMat x _VMat (a rotation and a
	// translation) with the eye at the translation of M's inverse; a face whose
	// plane's surface has flag 0x01000000 is never drawn.
	// The retired immediate-mode path: it sets up the face's texture and then raises
	// "FixMe, using legacy rendering API." (function "RenderSolidNoCull") for the first
	// face it would draw, with the render context's attribute and matrix stacks
	// restored. Without a drawable face it returns normally. _Unused is not read.
	void RenderSolidNoCull(CRenderContext* _pRC, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, CPixel32 _Color,
		int _Flags, int _Unused = 0);
	// One frame vertex buffer per surface group (one group without SOLID_RENDER_TEXTURED),
	// in camera space, each face one convex-polygon record of the group's primitive
	// stream; the groups are submitted to _pList in order of first appearance. Tables
	// are sized to the solid. An exhausted frame heap drops the whole call silently.
	void RenderSolidVB(CRenderContext* _pRC, CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat,
		CPixel32 _Color, int _Flags, int _AnimTime, CXR_VBSurfaceList* _pList);
	// RenderSolidVB when the bound sphere is in the render context's viewport.
	void RenderSolidVisible(CRenderContext* _pRC, CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, CPixel32 _Color, int _Flags, int _AnimTime, CXR_VBSurfaceList* _pList);
	// RenderWireVisible with SOLID_RENDER_WIRE, else RenderSolidVisible.
	void Render(CRenderContext* _pRC, CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat,
		CPixel32 _Color, int _Flags, int _AnimTime, CXR_VBSurfaceList* _pList);
	// Distance from _Origin to where the ray meets face _iFace from in front of its
	// plane (within 10^7 units), or -1.
	fp32 Face_IntersectRay(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, int _iFace) const;
	// The nearest face the ray meets (the first of equal distances) with its distance
	// in *_pDistance (3.4028235e38 when none), or -1. Faces of surfaces with flag
	// 0x01000000 are passed through. _pDistance not null.
	int TraceRay(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir, fp32* _pDistance) const;

	// ----- mappings of the faces (face i lies on plane i) -----
	// Texture coordinates of face _iFace from its plane's mapping (which must exist).
	void CalcFaceTVertices(int _iFace);
	// -1 when the plane or its mapping is missing, else the mapping's type.
	int GetMappingType(int _iPlane) const;
	// Converts the plane's mapping to type 2 (box) or 3 (plane) keeping its look.
	void SetMappingType(int _iPlane, int _Type);
	void ModifyMapping(int _iPlane, const fp32* _pOffset, const fp32* _pScale, fp32 _Rotate, const CVec3Dfp32* _pPivot);
	// Moves the plane's mapping with the solid's transformation _Mat, so every point
	// keeps its texture coordinates. Nothing for a plane without a face or mapping.
	void TransformMapping(int _iPlane, const CMat4Dfp32& _Mat);

	// ----- text forms of map brushes (XWSolid_Text.cpp) -----
	// True when the upper-cased key begins with "BRUSH_PLANE_" (the rest is free).
	static bool IsBrushPlaneKey(const CStr& _Key);
	// A plane of the key form appended when the key is a plane key and the value
	// gives one (CSolid_Plane::ParsePlane); otherwise false and the solid is unchanged.
	// No duplicate test: a brush listing a plane twice keeps both.
	bool ParsePlane(const CStr& _Key, const CStr& _Value);
	// A plane of the classic line appended (no duplicate test); its index, or -1 with
	// a log line when its three points lie on one line and nothing is appended.
	int AddPlane(const CStr& _Line);
	// The key and value the map writers store for plane _iPlane: "BRUSH_PLANE_%d" and
	// CSolid_Plane::GetKeyValue. The plane must have a mapping.
	CStr GetPlaneKey(int _iPlane) const;
	CStr GetPlaneKeyValue(int _iPlane) const;
	// The classic line of plane _iPlane, whose mapping must be a box mapping: offsets
	// and rotation snapped to 1/16 within 0.01 and scales to 0.00625 within 0.001 in
	// the text only. "Not a box mapping." from "GetPlaneString" otherwise.
	CStr GetPlaneString(int _iPlane) const;

	// ----- surfaces and medium (XWSolid_Medium.cpp) -----
	// Planes without a mapping are passed over by all of these; a plane index outside
	// the list raises the list's range error.
	// Every plane's mapping bound to the context's surface of its name (null for a
	// name the context does not know), then the face's texture coordinates recomputed
	// where plane i has face i (a meshed solid). _pSC not null.
	void InitSurfaces(CXR_SurfaceContext* _pSC);
	// The surface (its name and pointer; may be null) given to plane _iPlane's
	// mapping, or to every plane's with -1, and the face's texture coordinates
	// recomputed.
	void SetSurface(CXW_Surface* _pSurface, int _iPlane);
	// The surface of plane _iPlane's mapping (null when unresolved) and its name
	// (empty without a mapping).
	CXW_Surface* GetSurface(int _iPlane) const;
	CStr GetSurfaceName(int _iPlane) const;
	// m_Medium chosen from the mediums of the planes' surfaces, looked up by name in
	// _lspSurfaces: a missing name (or mapping) warns and counts as plain solid; a higher CSG
	// priority wins, on equal priority a visible surface wins over an invisible one,
	// and otherwise the first medium stays (a differing one warns once per plane). A
	// fog medium gets the fog plane z = bottom of m_BoundBox and the attenuation
	// 1 / height (0, with a warning, for a height of 0.001 or less). A solid without
	// planes keeps its medium.
	void UpdateMedium(TList_Vector<TPtr<CXW_Surface>> _lspSurfaces);

	// ----- stored form -----
	// The geometry record: version, plane count, node index, float planes.
	void WriteGeometry(CCFile* _pFile) const;
	// Reads the node index and the planes; everything else stays. Wrong version:
	// "Unsupported version (%.4x > %.4x)" from "CSolid::ReadGeometry". A count the
	// file cannot hold or a short file raises before anything changes.
	void ReadGeometry(CCFile* _pFile);

	// ----- constructive solid geometry (XWSolid_CSG.cpp, XWSolid_Chain.cpp) -----
	// Operands are never changed. Results are new solids (meshed, sharing no plane,
	// face or mapping with an operand) or chains of them held by their first solid;
	// null means nothing is left. Solids built from planes take brush flags, colour and
	// medium from this solid (m_iNode 0); copies keep every attribute. A numerical
	// failure (a result reaching more than 1 unit outside both operands' boxes) logs a
	// "WARNING: CSG_... failure detected!!!" line and falls back to a copy of this
	// solid (And, AndNot, Or) or to null (Merge). Mesh limits raise as in UpdateMesh.

	// The part behind / in front of the plane (null when none, a copy when all of it).
	// A piece thinner than 0.001 or with fewer than 4 faces counts as none.
	TPtr<CSolid> CSG_CutBack(const CSolid_Plane& _Plane) const;
	TPtr<CSolid> CSG_CutFront(const CSolid_Plane& _Plane) const;
	// True when some plane of either solid has no vertex of the other behind it by more
	// than 0.001: the two share no volume (they are apart or only touch).
	bool IsSeparatedByFace(const CSolid& _Other) const;
	// This solid intersected with _Other, or null.
	TPtr<CSolid> CSG_And(const CSolid& _Other) const;
	// GetVolume of CSG_And(_Other) without building it (the same failure warning), or
	// -1 when CSG_And gives null.
	fp32 CSG_AndVolume(const CSolid& _Other) const;
	// The parts of this solid outside the region behind every plane of the list, as a
	// chain. New faces take the mapping of this solid's face on the same (or the
	// opposite) plane within 0.1, else get _PlaneFlags OR-ed into their flags. With
	// _bTryReverse the planes are also tried last to first and the order giving fewer
	// pieces wins (the forward one on a tie).
	TPtr<CSolid> CSG_AndNotClip(const TList_Vector<spCSolid_Plane>& _lspPlanes, int _PlaneFlags, bool _bTryReverse) const;
	// This solid minus _Other: the clip by _Other's planes, merged.
	TPtr<CSolid> CSG_AndNot(const CSolid& _Other, int _PlaneFlags, bool _bTryReverse) const;
	// A copy of this solid followed by the parts of _Other outside it (their faces on
	// this solid's planes carry plane flag 1 unless _Other had a face there).
	TPtr<CSolid> CSG_Or(const CSolid& _Other) const;
	// False when the boxes lie more than a unit apart on some axis: then CSG_Merge of
	// their solids gives null.
	static bool AreMergeNeighbours(const CBox3Dfp32& _A, const CBox3Dfp32& _B);
	// One convex solid equal to the union when both share a whole face, have equal
	// mediums and compatible brush flags (and, unless _bIgnoreMapping, equal mappings
	// and flags on shared planes); else null.
	TPtr<CSolid> CSG_Merge(const CSolid& _Other, bool _bIgnoreMapping) const;

	// ----- chain splicing -----
	// Unlinks the solid and places it directly after _spLink. A null link throws
	// "spLink == NULL" from "LinkAfter".
	void InsertAfter(TPtr<CSolid> _spLink);
	// Takes this solid and its whole tail off its previous solid and places them
	// directly after _spLink (the tail's last solid takes _spLink's old next). A null
	// link throws "spLink == NULL" from "LinkAfter". _spLink must not be in the tail.
	void SpliceAfter(TPtr<CSolid> _spLink);

	// ----- chain operations: each consumes its input chains (their solids end in the
	// result or are released) and may report i / count to _pProgress (may be null) -----
	// Neighbours merged into larger convex solids until no pair merges; the result is in
	// descending order of the input positions.
	static TPtr<CSolid> CSG_MergeChain(TPtr<CSolid> _spChain, bool _bIgnoreMapping, bool _bVerbose,
		IProgress* _pProgress);
	// Overlaps resolved into solids that do not overlap: where two overlap, the one that
	// sorts first (SortsBefore) keeps the common volume. Logs "    CSG Merge (%d -> %d
	// solids)" and "    CSG nTested %d, Average enum %.2f / %.2f". More than
	// 10 m + 10000 solids in the work (m after the first merge) throws "Cannot add more
	// or-result solids." from "OrChain".
	static TPtr<CSolid> CSG_OrChain(TPtr<CSolid> _spChain, bool _bStructureFirst, bool _bVerbose,
		IProgress* _pProgress);
	// Every solid of _spA intersected with every solid of _spB.
	static TPtr<CSolid> CSG_AndChain(TPtr<CSolid> _spA, TPtr<CSolid> _spB);
	// Every solid of _spA minus all of _spB. With _bFewPieces, cuts that would split a
	// solid into more pieces than the round allows (1, 2, ...) wait for a later round,
	// and the result is merged.
	static TPtr<CSolid> CSG_AndNotChain(TPtr<CSolid> _spA, TPtr<CSolid> _spB, bool _bFewPieces);
};

typedef TPtr<CSolid> spCSolid;

// ---------------------------------------------------------------------------------
// The union CSG_Or gives, worked out before any of its solids is built: how many
// solids it has, and the solids themselves only when they are asked for (the same
// ones, and the same failure warning, as CSG_Or). The or-chain weighs both orders of
// a pair and often keeps neither.
// ---------------------------------------------------------------------------------
class CSolid_OrPlan
{
public:
	CSolid_OrPlan();
	~CSolid_OrPlan();
	CSolid_OrPlan(const CSolid_OrPlan&) = delete;
	CSolid_OrPlan& operator=(const CSolid_OrPlan&) = delete;

	enum
	{
		KNOWN_INTERSECTS = 1, // the caller found _A.Intersects(_B) true
		KNOWN_NOT_APART = 2,  // the caller found _A.IsSeparatedByFace(_B) false
	};
	// Works out _A.CSG_Or(_B). Both must stay alive and unchanged until Build. _Known
	// (KNOWN_ flags) spares tests whose answers the caller has.
	void Plan(const CSolid& _A, const CSolid& _B, int _Known = 0);
	// The number of solids of the union (0 before Plan).
	int Len() const { return m_Len; }
	// The union's solids as a chain (null before Plan); once per Plan.
	TPtr<CSolid> Build();

private:
	struct CParts; // the other solid's pieces outside the first one
	const CSolid* m_pA;
	const CSolid* m_pB;
	int m_Form;
	int m_Len;
	std::unique_ptr<CParts> m_spParts;
};

#endif
