// CSplineBrush: the curved brush. Its faces are four-sided patches bounded by cubic
// edges; the world compiler builds brushes from map keys, the lighting compiler and the
// BSP model tessellate and trace them.
//
// Topology. A brush holds control vertices, edges (cubic curves between two vertices),
// 32-bit edge-index entries (four per face) and faces. A face names its four entries by
// m_iEdges; each entry names an edge (bits 0-14) and says how the face walks it:
//   entry 0: side t = 0, walked from s = 0 to s = 1
//   entry 1: side s = 1, walked from t = 0 to t = 1
//   entry 2: side t = 1, walked from s = 1 back to s = 0
//   entry 3: side s = 0, walked from t = 1 back to t = 0
// Entry bit 15 (SPLINEBRUSH_EDGE_REVERSED) walks the edge from its parameter 1 to 0;
// bit 16 (SPLINEBRUSH_EDGE_TESSFLIP) on entry 0 or 1 makes the tessellator step that
// direction from its far end, so a neighbour walking the shared edge the other way
// samples it at the same points. Bits 17-31 are carried unchanged.
//
// The face surface is the mean of the two ruled surfaces between opposite sides:
//   P(s, t) = 0.5 [(1 - t) E0(s0) + t E2(s2) + s E1(t1) + (1 - s) E3(t3)]
// with s0 = s, s2 = 1 - s, t1 = t, t3 = 1 - t, each one minus itself on a reversed
// entry.
//
// Derived data (face planes, bounds, bound trees, tessellation estimates) is valid only
// after Update and until the next change of vertices, edges, entries or faces.
// Indices out of range fail with the list's range error ("Index out of range."). None
// of the operations here checks topology beyond that: the readers of outside data do.
// One thread at a time.
#ifndef CSPLINEBRUSH_H
#define CSPLINEBRUSH_H

#include "MDA_ThinArray.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"

class CCFile;
class CCollisionInfo;
class CDataFile;
class CKeyContainer;
class CRenderContext;
class CXR_VBManager;
class CXR_VBSurfaceList;
class CXW_Surface;
class CXR_SurfaceContext;

enum
{
	SPLINEBRUSH_EDGE_INDEXMASK = 0x7fff, // entry bits 0-14: the edge
	SPLINEBRUSH_EDGE_REVERSED = 0x8000,  // entry bit 15: walked from 1 to 0
	SPLINEBRUSH_EDGE_TESSFLIP = 0x10000, // entry bit 16: tessellation steps from the far end

	SPLINEBRUSH_EDGEFLAG_STRAIGHT = 1, // edge flag bit 0

	SPLINEBRUSH_FACE_DIRECTRENDER = 0x0001, // drawn on the BSP renderer's direct path
	SPLINEBRUSH_FACE_LIGHTMAPPED = 0x0004,
	SPLINEBRUSH_FACE_VISIBLE = 0x0100, // visible in the current frame
	SPLINEBRUSH_FACE_MAPPINGSHIFT = 11,
	SPLINEBRUSH_FACE_MAPPINGMASK = 0x1800, // bits 11-12: mapping type 0-3

	// Mapping types (face flag bits 11-12).
	SPLINEBRUSH_MAPPING_PARAMETER = 0,   // u, v from (s, t)
	SPLINEBRUSH_MAPPING_PLANAR = 1,      // u, v from the position
	SPLINEBRUSH_MAPPING_SIZESCALED = 2,  // as 0; the editor scale is a world length
	SPLINEBRUSH_MAPPING_NONE = 3,        // all coordinates 0

	// Working limits of the bound trees and of the face planes.
	SPLINEBRUSH_MAXEDGES = 256,
	SPLINEBRUSH_MAXFACEPLANES = 26, // 25 sample planes and the average plane per face
	SPLINEBRUSH_MAXCELLS = 64,      // cells of one face's bound tree (levels at most 3)
	SPLINEBRUSH_MAXFACES = 2048,    // faces a stored brush may hold (16-bit plane indices)

	// (s, t) and vertex capacity the renderers tessellate into; GetTessSize sizes with it.
	SPLINEBRUSH_TESS_CAPACITY = 1024,

	// Flags of the direct renderer (Render, RenderFace).
	SPLINEBRUSH_RENDER_CULL = 1,     // the buffers' attributes get back-face culling (0x800)
	SPLINEBRUSH_RENDER_TEXTURED = 2, // texture coordinates and grouping by the face's surface
	SPLINEBRUSH_RENDER_LIT = 4,      // per-vertex colours from a fixed light direction
	SPLINEBRUSH_RENDER_WIRE = 8,     // the face's parameter lines instead of its surface
	// Faces whose strips are longer than this many indices per row are not drawn.
	SPLINEBRUSH_RENDER_MAXSTRIP = 250,
	SPLINEBRUSH_RENDER_MAXEDGEPOINTS = 128,
	// Balancing passes of UpdateFaceTess before it gives up.
	SPLINEBRUSH_BALANCE_MAXPASSES = 22,
};

// The arguments of drawing one face of a brush directly (CSplineBrush::RenderFace).
// Nothing is owned; the matrices are copied.
class CSplineBrush_RenderArgs
{
public:
	CRenderContext* m_pRC;
	CXR_VBManager* m_pVBM;      // frame heap of the buffers; may be null in wire display
	CMat4Dfp32 m_WMat;          // brush to world
	CMat4Dfp32 m_VMat;          // world to camera
	int m_iFace;
	CPixel32 m_Color;
	int m_Flags;                // SPLINEBRUSH_RENDER_*
	int m_AnimTime;             // handed on to the render list
	CXR_VBSurfaceList* m_pList; // receives the buffers; not null outside wire display
};

// ---------------------------------------------------------------------------------
// One cubic edge: E(u) = A0 + A1 u + A2 u^2 + A3 u^3, u in [0, 1]. A plain value record.
// ---------------------------------------------------------------------------------
class CSplineBrush_Edge
{
public:
	uint16 m_Flags;        // bit 0: straight (set by SetCoefficients, never cleared by it)
	int16 m_TessOverride;  // > 0: fixed number of segments in every estimate
	CVec3Dfp32 m_Coeff[4]; // A0, A1, A2, A3
	uint16 m_iVertices[2]; // vertex at u = 0 and at u = 1
	int16 m_iFaces[2];     // faces using the edge; -1 = free slot
	fp32 m_Length;         // distance between the two end vertices
	fp32 m_Bend;           // mean bend in hundredths of a degree

	CSplineBrush_Edge();
	// Coefficients through SetCoefficients; flags, override and both vertex indices 0,
	// both face slots free, m_Length = _Length.
	void Create(const CVec3Dfp32& _A0, const CVec3Dfp32& _A1, const CVec3Dfp32& _A2, const CVec3Dfp32& _A3,
		fp32 _Length);
	// Stores the coefficients; sets flag bit 0 when |A2|^2 < 0.001 and |A3|^2 < 0.001.
	void SetCoefficients(const CVec3Dfp32& _A0, const CVec3Dfp32& _A1, const CVec3Dfp32& _A2, const CVec3Dfp32& _A3);
	// From end points and tangent handles (a handle is the end derivative plus the chord
	// P1 - P0). Handles both along the chord (within 0.05 of its direction, either way)
	// give the straight line.
	void SetHermite(const CVec3Dfp32& _P0, const CVec3Dfp32& _P1, const CVec3Dfp32& _H0, const CVec3Dfp32& _H1);
	void GetHermite(CVec3Dfp32& _P0, CVec3Dfp32& _P1, CVec3Dfp32& _H0, CVec3Dfp32& _H1) const;
	// A0 = P0, A1 = (P1 - P0) + bulge, A2 = -bulge, A3 = 0: E(0.5) is the chord's middle
	// moved by a quarter of the bulge.
	void SetQuadratic(const CVec3Dfp32& _P0, const CVec3Dfp32& _P1, const CVec3Dfp32& _Bulge);

	// E(u) and E'(u).
	void Eval(fp32 _u, CVec3Dfp32& _Out) const
	{
		const CVec3Dfp32* c = m_Coeff;
		for (int i = 0; i < 3; i++)
			_Out.k[i] = c[0].k[i] + _u * (c[1].k[i] + _u * (c[2].k[i] + _u * c[3].k[i]));
	}
	void EvalDerivative(fp32 _u, CVec3Dfp32& _Out) const
	{
		const CVec3Dfp32* c = m_Coeff;
		for (int i = 0; i < 3; i++)
			_Out.k[i] = c[1].k[i] + _u * (2.0f * c[2].k[i] + _u * 3.0f * c[3].k[i]);
	}
	// _v += w E(u); _v += E(u); _v += w E'(u).
	void AddWeighted(CVec3Dfp32& _v, fp32 _u, fp32 _w) const;
	void AddPoint(CVec3Dfp32& _v, fp32 _u) const;
	void AddWeightedDerivative(CVec3Dfp32& _v, fp32 _u, fp32 _w) const;
	// Length of the polyline through E(i / (n - 1)), i = 0 .. n - 1; 0 for n < 2.
	fp32 GetLength(int _n) const;

	// Face slots: AddFace fills the first free slot, else overwrites the second;
	// OnFaceDeleted frees a slot equal to the face and lowers greater ones by one.
	void AddFace(int _iFace);
	void OnFaceDeleted(int _iFace);

	// Tessellation estimates (segments); the override when it is above 0.
	fp32 GetTessFar() const;  // in [1, 8]
	fp32 GetTessNear() const; // in [1, 16]
	fp32 GetTessLevel(fp32 _Level) const { return GetTessFar() + (GetTessNear() - GetTessFar()) * _Level; }

	// The 68-byte stored record.
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// One face. A plain value record; the fields owned by the BSP renderer are kept here
// so a brush carries them, but nothing in this class uses them.
// ---------------------------------------------------------------------------------
class CSplineBrush_Face
{
public:
	uint16 m_Flags;        // see SPLINEBRUSH_FACE_*; bits 11-12 the mapping type
	uint8 m_nEdges;        // entries of the face; only 4 is handled
	uint8 m_BoundLevels;   // low 4 bits: log2 cells along s; high 4 bits: along t
	int32 m_TextureID;     // used by the curved-solid model only
	uint32 m_iEdges;       // first entry in m_liEdges
	uint32 m_iSurface;     // surface index in the owning model's list
	uint16 m_LightMapCount;
	uint16 m_iLightMapInfo;
	uint16 m_iFirstPlane;  // derived: first sample plane in m_lFacePlanes
	int16 m_nPlanes;       // derived: number of sample planes
	uint16 m_iAvgPlane;    // derived: the average plane (as m_iFirstPlane, any plane of a full brush)
	int32 m_iBoundNode;    // derived: root of the bound tree; -1 = none
	CBox3Dfp32 m_Bound;    // box of the surface (stored, and rebuilt by Update)
	CVec3Dfp32 m_AvgAxisV; // derived: m_AvgAxisU x average normal
	CVec3Dfp32 m_AvgAxisU; // derived: (X or Z axis) x average normal
	CPixel32 m_Color;
	fp32 m_Mapping[8];     // texture mapping, layout by mapping type
	fp32 m_LMMapping[4];   // second coordinates: scale s, scale t, offset s, offset t
	CXW_Surface* m_pSurface; // not owned
	int32 m_LightMask;     // owned by the BSP renderer
	uint16 m_iVBQueue;
	uint16 m_iVB;
	int32 m_iSBPrim;
	uint16 m_nSBPrim;
	uint16 m_iVBVertex;

	CSplineBrush_Face();
	CSplineBrush_Face(uint32 _iEdges, uint8 _nEdges);

	int GetMappingType() const { return (m_Flags & SPLINEBRUSH_FACE_MAPPINGMASK) >> SPLINEBRUSH_FACE_MAPPINGSHIFT; }
	void SetMappingTypeBits(int _Type)
	{
		m_Flags = uint16((m_Flags & ~SPLINEBRUSH_FACE_MAPPINGMASK) | ((_Type & 3) << SPLINEBRUSH_FACE_MAPPINGSHIFT));
	}

	// Texture coordinates by mapping type: planar reads the positions, the parameter
	// types read the (s, t) pairs, type 3 writes zeros. _pPos may be null unless the
	// mapping is planar; _pST may be null when it is. _n points.
	void CalcTVertices(int _n, const CVec3Dfp32* _pPos, const CVec2Dfp32* _pST, CVec2Dfp32* _pTV) const;
	// The same plus the second coordinates (zeros for type 3 as well).
	void CalcTVerticesLM(
		int _n, const CVec3Dfp32* _pPos, const CVec2Dfp32* _pST, CVec2Dfp32* _pTV, CVec2Dfp32* _pLMTV) const;
	CVec2Dfp32 CalcTVertex(fp32 _s, fp32 _t, const CVec3Dfp32& _Pos) const;
	// The (s, t)-only form gives zeros for planar mapping, the position-only form zeros
	// for the parameter types.
	CVec2Dfp32 CalcTVertex(fp32 _s, fp32 _t) const;
	CVec2Dfp32 CalcTVertex(const CVec3Dfp32& _Pos) const;
	CVec2Dfp32 CalcLMVertex(fp32 _s, fp32 _t) const;
	// m0, m2, m4, m6 *= fx; m1, m3, m5, m7 *= fy.
	void ScaleMapping(fp32 _fx, fp32 _fy);
	// Composes editor parameters (offset, scale, rotation in turns) onto the mapping.
	void ApplyMapping(const CVec2Dfp32& _Offset, const CVec2Dfp32& _Scale, fp32 _Rotation);

	// The 88-byte stored record.
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
// A node of a face's bound tree: the cell range [s0, s1) x [t0, t1) and its box.
// ---------------------------------------------------------------------------------
class CSB_BoundNode
{
public:
	uint8 m_CellRange[4]; // s0, t0, s1, t1
	CBox3Dfp32 m_Bound;
	int16 m_iChild[2]; // -1, -1 for a leaf
};

// ---------------------------------------------------------------------------------
// Six-byte quantized vertex of an older stored form that is no longer read or written:
// both stream operations throw "De-implemented." (function "CSB_CompactVertex::Read").
// ---------------------------------------------------------------------------------
class CSB_CompactVertex
{
public:
	int8 m_Pos[3]; // offset + scale x byte per axis (scale and offset held by the container)
	int8 m_N[3];   // byte / 127
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
};

// ---------------------------------------------------------------------------------
class CSplineBrush : public CReferenceCount
{
public:
	TList_Vector<CVec3Dfp32> m_lVertices;
	TList_Vector<CSplineBrush_Edge> m_lEdges;
	TList_Vector<uint32> m_liEdges;
	TThinArray<CPlane3Dfp32> m_lFacePlanes; // derived
	TList_Vector<CSplineBrush_Face> m_lFaces;
	TList_Vector<CStr> m_lSurfaceNames; // empty, or one per face
	TThinArray<fp32> m_lEdgeTess;       // derived: current tessellation per edge
	TThinArray<fp32> m_lEdgeTessMin;    // derived on demand: far estimate per edge
	TList_Vector<CSB_BoundNode> m_lBoundNodes; // derived
	int32 m_Flags;
	int32 m_RenderStamp; // the BSP renderer's visit number; -1 when never drawn
	CBox3Dfp32 m_VertexBound;
	CBox3Dfp32 m_BoundBox;
	CVec3Dfp32 m_BoundPos;
	fp32 m_BoundRadius;
	fp32 m_MinTessDistance;

	CSplineBrush();
	// A copy as operator= makes it.
	CSplineBrush(const CSplineBrush& _Other);
	~CSplineBrush() override;

	// ----- Copying, transforming and editing -----
	// Copies the other's vertices, edges, entries, faces, surface names and brush flags
	// (element by element, nothing shared) and updates; the render stamp stays.
	CSplineBrush& operator=(const CSplineBrush& _Other);
	// A planar face takes the standard axes of its current orientation, keeping its
	// offset, scale and rotation; other faces are left alone.
	void Face_NormalizePlanarMapping(int _iFace);
	void NormalizePlanarMappings();
	// Moves the brush by _Mat (row vectors, translation in row 3). Snapping (0.0625,
	// tolerance 0.01) only when asked and the rotation is axis-aligned; texture lock
	// moves planar offsets with the translation.
	void Transform(const CMat4Dfp32& _Mat, bool _bSnap, bool _bTextureLock);
	// Every vertex and edge point and handle to the nearest multiple of _Grid.
	void Snap(fp32 _Grid);
	// H0 += d0, H1 += d1 on one edge, both snapped.
	void MoveEdgeTangents(int _iEdge, const CVec3Dfp32& _d0, const CVec3Dfp32& _d1);
	// Moves a vertex and the ends of its edges; with _bTurnHandles the handles turn and
	// stretch with each edge's chord.
	void MoveVertex(int _iVertex, const CVec3Dfp32& _Delta, bool _bTurnHandles);

	// ----- Stored forms (safe on untrusted input) -----
	// Writes the directory entries at the data file's current level.
	void Write(CDataFile* _pDFile) const;
	// Reads the directory the data file is positioned in. Every count, size, index and
	// face is checked before the brush changes; a refused directory raises a
	// CCException naming the entry and leaves the brush as it was. Surface names are
	// kept; edge lengths and bends are the file's.
	void Read(CDataFile* _pDFile);
	// Appends what the "SPLINE_" keys describe and rebuilds all derived data; a refused
	// key ("Edge-vertex index out of range." and the lists' range errors) leaves the
	// brush as it was.
	void Parse(const CKeyContainer& _Keys);
	// Appends the key form: origin, flags, vertices, Hermite edges, faces. Needs the
	// derived m_VertexBound; faces without a surface name write an empty one.
	void WriteKeys(CKeyContainer& _Keys) const;

	// ----- Line tests (brush space) -----
	// Moeller-Trumbore; two-sided hits lie on the segment, one-sided ones (det >= 0.01
	// only) anywhere on its line.
	static bool IntersectTriangle(const CVec3Dfp32& _K0, const CVec3Dfp32& _K1, const CVec3Dfp32& _K2,
		const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, bool _bTwoSided, CVec3Dfp32& _Hit);
	// True when the segment is clear of the face; hits within 8 units of p0 do not count.
	bool Face_TraceLine(int _iFace, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CVec3Dfp32& _Hit, bool _bTwoSided) const;
	// True when clear of every face. With _pHit: false with the hit nearest p0 and its
	// face; without: false at the first block. _piFace may be null.
	bool TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int* _piFace, CVec3Dfp32* _pHit) const;
	// The same, one-sided, skipping faces whose surface has flag 0x01000000.
	bool TraceLineOneSided(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int* _piFace, CVec3Dfp32* _pHit) const;
	// Distance to the first one-sided hit along the ray, -1 when none.
	fp32 RayDistance(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dir) const;
	// The face hit first along the ray with its distance, or -1 (distance not written).
	int RayFace(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dir, fp32& _Distance) const;
	// True when the segment hits the face and improves the info (null: any hit).
	bool Phys_FaceIntersectLine(int _iFace, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo) const;
	// True when the segment hits a face whose surface's medium shares a bit with the
	// mask; the info keeps the smallest time.
	bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int32 _MediumMask, CCollisionInfo* _pInfo) const;

	// ----- Topology -----
	// Appends an edge from vertex _iV0 to _iV1 whose middle is moved by a quarter of
	// the bulge (SetQuadratic); m_Length = chord length; m_Bend is set by Update.
	int AddEdge(int _iV0, int _iV1, const CVec3Dfp32& _Bulge);
	// The same with the coefficients from SetHermite.
	int AddEdgeHermite(int _iV0, int _iV1, const CVec3Dfp32& _H0, const CVec3Dfp32& _H1);
	// Appends the four entries (flag bits included) and a face on them, and registers
	// the face on its four edges. Adds no surface name.
	int AddFace(uint32 _e0, uint32 _e1, uint32 _e2, uint32 _e3);
	// Removes the face and its entries, renumbering later faces' entries and the edges'
	// face slots. Surface names are not touched.
	void DeleteFace(int _iFace);
	// Deletes the edges no face uses and the vertices no remaining edge uses. Throws
	// "Internal error." (function "CleanUp") when an unused edge is still named by an
	// entry word without flag bits. Update must follow.
	void CleanUp();

	// ----- Surfaces and mapping accessors -----
	CStr GetSurfaceName(int _iFace) const { return m_lSurfaceNames[_iFace]; }
	CXW_Surface* Face_GetSurface(int _iFace) const { return m_lFaces[_iFace].m_pSurface; }
	int Face_GetMappingType(int _iFace) const { return m_lFaces[_iFace].GetMappingType(); }
	// Editor numbers: type 0 is mode 0, type 2 mode 1, type 1 mode 2, type 3 mode -1.
	int Face_GetMappingMode(int _iFace) const;
	// Converts the mapping to the type of the mode; false (and nothing changed) for a
	// mode other than 0, 1 or 2.
	bool Face_SetMappingMode(int _iFace, int _Mode);
	// Sets bit 8 on every face.
	void MarkAllFaces();

	// ----- Surfaces -----
	// Face _iFace (every face for -1) takes _pSurface: its name as the face's surface
	// name, the surface itself, and second-coordinate scales of 1 / the width and 1 /
	// the height of the surface's reference texture. Nothing changes without the
	// registered surface context or without a surface. The surface-name list must hold
	// every face concerned (else its range error, before anything changes).
	void SetSurface(CXW_Surface* _pSurface, int _iFace = -1);
	// Every face takes the surface its name has in _pSC, with the scales as SetSurface
	// sets them; a face whose name is unknown (or that has no name) gets no surface and
	// scales 1.
	void InitSurfaces(CXR_SurfaceContext* _pSC);

	// ----- Derived data -----
	// Rebuilds bounds and planes, bound levels, bound trees, m_MinTessDistance, the
	// edge statistics (unless kept) and m_lEdgeTess, in that order.
	void Update(bool _bKeepEdgeStats = false);
	// m_Length and m_Bend of every edge.
	void UpdateEdgeStats();

	// ----- Helpers of the key forms and transforms -----
	// Components within _Tolerance of a multiple of _Step are moved onto it (in double).
	static void SnapToGrid(CVec3Dfp32& _v, fp32 _Step, fp32 _Tolerance);
	// "SPLINE_FLAGS" (exact case) sets m_Flags from the value read as an unsigned
	// integer and gives true; any other key gives false.
	bool OnEvalKey(CStr _Key, CStr _Value);
	// True when the rows of the 3x3 part are orthogonal and each lies along an axis.
	static bool IsAxisAlignedRotation(const CMat4Dfp32& _Mat);

	// ----- Evaluation -----
	// Edge of entry _iSide (0-3) of the face, and whether the face walks it reversed.
	const CSplineBrush_Edge& Face_GetEdge(int _iFace, int _iSide) const;
	// P(s, t).
	void Face_EvalXYZ(int _iFace, fp32 _s, fp32 _t, CVec3Dfp32& _Out) const;
	CVec3Dfp32 Face_EvalXYZ(int _iFace, fp32 _s, fp32 _t) const;
	// dS = 2 dP/ds, dT = 2 dP/dt.
	void Face_EvalDerivatives(int _iFace, fp32 _s, fp32 _t, CVec3Dfp32& _dS, CVec3Dfp32& _dT) const;
	// normalize(dS x dT); (0, 0, 0) for a zero cross product.
	CVec3Dfp32 Face_EvalNormal(int _iFace, fp32 _s, fp32 _t) const;
	// dS x dT of every pair, normalized when _bNormalize is set. _pST and _pN hold _n.
	void Face_EvalNormals(int _iFace, int _n, const CVec2Dfp32* _pST, CVec3Dfp32* _pN, bool _bNormalize) const;
	// The normal and the directions in space in which the texture's u and v grow.
	void Face_EvalTangentSpace(int _iFace, fp32 _s, fp32 _t, CVec3Dfp32& _N, CVec3Dfp32& _TgU, CVec3Dfp32& _TgV) const;
	void Face_EvalTangentSpaces(int _iFace, int _n, const CVec2Dfp32* _pST, CVec3Dfp32* _pN, CVec3Dfp32* _pTgU,
		CVec3Dfp32* _pTgV) const;
	// Mean lengths (n = 20) of the two s sides and of the two t sides.
	CVec2Dfp32 Face_GetSize(int _iFace) const;
	// Every component of A2 of both s sides (t sides) below 0.001 in magnitude.
	bool Face_IsSStraight(int _iFace) const;
	bool Face_IsTStraight(int _iFace) const;
	// The plane through the corners of sides 0-2 is always written; true when corner 3
	// lies within 0.001 of it and no edge bends out of it (|n . A2| <= 0.001).
	bool Face_IsPlanar(int _iFace, CPlane3Dfp32& _Plane) const;
	// The corner at which the face starts walking side _iSide.
	const CVec3Dfp32& Face_GetCorner(int _iFace, int _iSide) const;
	// 4 k points, k = _Max / 4, around the outline; returns 4 k (0 when k <= 0).
	int Face_GetOutline(int _iFace, int _Max, CVec3Dfp32* _pV) const;
	// Box of the points P(s0 + i ds, t0 + j dt), i < ns, j < nt.
	void Face_GetRegionBound(int _iFace, int _ns, int _nt, fp32 _s0, fp32 _t0, fp32 _ds, fp32 _dt, CVec3Dfp32& _Min,
		CVec3Dfp32& _Max) const;

	// ----- Texture mapping -----
	// Editor parameters of the current mapping (rotation in turns); nothing is written
	// for type 3. _pU and _pV (display axes) may be null.
	void Face_GetMapping(int _iFace, CVec2Dfp32& _Offset, CVec2Dfp32& _Scale, fp32& _Rotation, CVec3Dfp32* _pU = nullptr,
		CVec3Dfp32* _pV = nullptr) const;
	// Replaces the mapping by one built from editor parameters; type 3 unchanged.
	void Face_SetDefaultMapping(int _iFace, const CVec2Dfp32& _Offset, const CVec2Dfp32& _Scale, fp32 _Rotation);
	void Face_ApplyMapping(int _iFace, const CVec2Dfp32& _Offset, const CVec2Dfp32& _Scale, fp32 _Rotation);
	// The standard planar axes of the face, turned by _Rotation (turns).
	void Face_GetDefaultPlanarAxes(int _iFace, fp32 _Rotation, CVec3Dfp32& _U, CVec3Dfp32& _V) const;
	// Converts the mapping to another type keeping the editor parameters; true.
	bool Face_SetMappingType(int _iFace, int _Type);
	// Type-2 faces only: with _bApply false stores each face's size into _pSizes (two
	// per face); with true rescales each mapping from the stored size to the current.
	void RescaleSizeMappings(CVec2Dfp32* _pSizes, bool _bApply);

	// ----- Tessellation -----
	fp32 InitMinTessDistance();
	// m_lEdgeTess = far estimate of every edge.
	void CreateFaceMeshes();
	void ResetEdgeTess();
	// m_lEdgeTess between far and near estimates at _Level (never below the far one).
	void SetTessLevel(fp32 _Level);
	// Distance-dependent estimate for an eye in brush space, in [1, 16].
	fp32 GetEdgeTessForEye(int _iEdge, const CVec3Dfp32& _Eye) const;
	// Refines the edges of visible faces for the eye; true when nothing needs more than
	// its far estimate (and at once for a brush farther than m_MinTessDistance).
	bool UpdateEdgeTess(const CVec3Dfp32& _Eye);
	// The grid Tesselate makes: nS x nT vertices and (nS - 1)(nT + 1) 2 indices; all 0
	// when the grid would exceed _Capacity vertices (the renderers' arrays).
	void GetTessSize(int _iFace, int& _nV, int& _nI, int _Capacity = SPLINEBRUSH_TESS_CAPACITY) const;
	void GetTessSize(int _iFace, int& _nV, int& _nI, int& _nS, int& _nT, int _Capacity = SPLINEBRUSH_TESS_CAPACITY) const;
	// Adaptive grid: every side sampled at its own edge's tessellation, so faces that
	// share an edge get identical boundary vertices. _pV holds _MaxV vertices, _pST
	// _MaxST pairs (required: "pSTArray == NULL" otherwise); vertex (i, j) is element
	// i nT + j. A grid too large for either array writes a console line and gives
	// nS = nT = 0 and null. Returns the vertex array: _pV, or without one nS nT
	// vertices from _pVBM's frame heap (nS = nT = 0 and null when the heap is
	// exhausted); with neither throws "No vertex array or VB-manager.".
	CVec3Dfp32* Tesselate(int _iFace, int _MaxV, CVec3Dfp32* _pV, CVec2Dfp32* _pST, int _MaxST, int& _nS, int& _nT,
		CXR_VBManager* _pVBM = nullptr) const;
	// Uniform grid of _nS x _nT points with steps _ds, _dt (clamped to 1). _pST may be null.
	void Tesselate_2(int _iFace, fp32 _nS, fp32 _nT, fp32 _ds, fp32 _dt, CVec3Dfp32* _pV, CVec2Dfp32* _pST) const;
	// Uniform grid by target segment lengths within a budget of _MaxV / 2 vertices
	// (_pV and _pST hold _MaxV / 2 each). nS = nT = 0 when even that does not fit.
	void Tesselate_3(fp32 _ls, fp32 _lt, int _iFace, CVec3Dfp32* _pV, CVec2Dfp32* _pST, int _MaxV, int& _nS, int& _nT) const;

	// ----- Direct rendering (CSplineBrush_Render.cpp) -----
	// Draws every face through vertex buffers handed to _pList (see RenderFace), after
	// culling the bound sphere against the render context's viewport and refining the
	// tessellation for the eye (UpdateFaceTess; not in wire display). Nothing without a
	// VB manager or when culled.
	void Render(CRenderContext* _pRC, CXR_VBManager* _pVBM, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat,
		CPixel32 _Color, int _Flags, int _AnimTime, CXR_VBSurfaceList* _pList);
	// Draws every edge as a wire strip under the matrix product, inside an attribute
	// and matrix push; 0 when culled, else 1.
	int RenderEdges(CRenderContext* _pRC, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, CPixel32 _Color);
	// UpdateEdgeTess, then opposite edges of every face balanced so neither has less
	// than 0.7 of the other (edges with an override keep theirs). Gives up with the
	// console line "That a lot of loops." when the 22nd pass still changed something.
	// Returns UpdateEdgeTess's result.
	bool UpdateFaceTess(const CVec3Dfp32& _Eye);
	// One face: in wire display its parameter lines as indexed wires (camera space),
	// else a frame vertex buffer of its adaptive grid in camera space, drawn as one
	// triangle strip per row and submitted to the list. A face whose surface has flag
	// 0x01000000, whose grid exceeds 1024 points or whose strips exceed 250 indices is
	// not drawn; an exhausted frame heap drops the face silently.
	void RenderFace(const CSplineBrush_RenderArgs& _Args);
	// One edge as a strip of its current tessellation's points (at most 128).
	void RenderEdge(CRenderContext* _pRC, int _iEdge, CPixel32 _Color);

	// ----- The curved-solid showpiece (XRCurvedSolid.cpp) -----
	// Appends three square-sectioned quarter rings a third of a turn apart around Z:
	// 24 vertices (corners displaced by MRTC_Rand), 36 edges, 72 entries, 18 faces
	// textured by name through "SYSTEM.TEXTURECONTEXT" (ID 0 for unknown names).
	// Without the texture context throws "No texture-context." (function "-") before
	// anything is appended. Derived data is not updated.
	void CreateDemoSolid();

	// ----- Bounds, face planes and bound trees -----
	void UpdateBoundBox();
	// Throws "Too many edges." (function "UpdatePhysTess") above 256 edges.
	void UpdatePhysTess();
	void BuildBoundNodes();
	// Leaf cells (named (j << 16) | i) whose node boxes overlap the box / touch the
	// segment; _piCells holds SPLINEBRUSH_MAXCELLS. Throws "No bounding calculated for
	// face." (function "EnumBoundNodes") before BuildBoundNodes.
	int EnumBoundNodes(int _iFace, const CBox3Dfp32& _Box, uint32* _piCells) const;
	int EnumBoundNodes(int _iFace, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, uint32* _piCells) const;
	// True when the point is in front of one of the face's sample planes.
	bool Face_PointInFront(int _iFace, const CVec3Dfp32& _p) const;

private:
	// Element copies of the topology lists into fresh records.
	void CopyLists(const CSplineBrush& _Other);
	// Takes every list, derived array and bound of _Other (which is then discarded).
	void TakeFrom(CSplineBrush& _Other);
	// Checks counts and cross-references of the lists (readers of outside data).
	void CheckTopology(const char* _pFunction);
	void AddParsedFace(CSplineBrush_Face& _Face, const uint32* _pEntries, const CStr& _Name);
	template <class TChange>
	void EditFrame(bool _bNormalize, TChange _Change);
	bool TraceLine_i(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int* _piFace, CVec3Dfp32* _pHit, bool _bOneSided) const;
	int BuildBoundNode(int _iFace, int _s0, int _t0, int _ns, int _nt, fp32 _ds, fp32 _dt);
	int EnumBoundNodes_r(int _iNode, const CBox3Dfp32& _Box, uint32* _piCells) const;
	int EnumBoundNodes_r(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, uint32* _piCells) const;
	void GetTessGrid(int _iFace, int& _nS, int& _nT) const;
};

#endif
