// The per-frame vertex-buffer builder of the procedural models, and the surface
// renderer that submits a finished buffer.
//
// A builder is re-created every frame: Create, AddVertex / AddTriangle, optionally
// UnshareVertices or CreateSmoothNormals, optionally Light, then Finalize; the model
// submits the buffer (and the back-face buffer with flag 0x40) to the manager directly
// or through CModelSurfaceRender::Render. Everything the builder points to comes from
// the frame's vertex-buffer manager and lives until the manager's next Begin; the
// builder owns nothing and is not reference counted.
#ifndef MODELVBBUILDER_H
#define MODELVBBUILDER_H

#include "MMath.h"

class CWireContainer;
class CXR_AnimStateRec;
class CXR_Engine;
class CXR_Model_Custom;
class CXR_SurfaceContext;
class CXR_VBManager;
class CXR_VertexBuffer;
class CXW_Surface;
class CXW_SurfaceKeyFrame;

enum
{
	MODELVB_COLORS = 0x01,    // vertices carry a colour
	MODELVB_TEXCOORDS = 0x02, // vertices carry texture coordinates (u, v)
	MODELVB_NORMALS = 0x10,   // vertices carry a normal
	MODELVB_UNSHARED = 0x20,  // room for three vertices per triangle (UnshareVertices)
	MODELVB_BACKFACES = 0x40, // a second buffer over the same arrays, every triangle reversed
};

class CModelVBBuilder
{
public:
	int32 m_MaxVertices;   // vertex slots allocated
	int32 m_MaxTriangles;  // triangles allocated
	int32 m_nVertices;
	int32 m_nTriangles;
	CVec3Dfp32* m_pV;
	CVec3Dfp32* m_pN;      // with MODELVB_NORMALS
	CVec2Dfp32* m_pTV;     // with MODELVB_TEXCOORDS
	CPixel32* m_pCol;      // with MODELVB_COLORS
	uint16* m_piPrim;      // three indices per triangle
	uint16* m_piPrimBack;  // with MODELVB_BACKFACES
	CMat4Dfp32* m_pMatrix;
	CXR_VertexBuffer* m_pVB;
	CXR_VertexBuffer* m_pVBBack; // with MODELVB_BACKFACES
	uint32 m_Flags;
	// Appends refused since Create because they would pass the capacity (or name a
	// vertex outside it).
	int32 m_nRefused;

	CModelVBBuilder();

	// Counts, capacities, every array and buffer pointer but the matrix's, and the
	// flags to zero.
	void Clear();

	// Takes a buffer through the model's AllocVB (a fresh attribute block at the
	// model's priority) and the arrays the flags ask for from _pVBM, for _nVertices
	// vertices (3 x _nTriangles with MODELVB_UNSHARED) and _nTriangles triangles. False
	// when any allocation fails (what was taken stays in the frame's heap), and when
	// the vertex or triangle capacity passes 65535, the record's 16-bit counts.
	bool Create(CXR_Model_Custom* _pModel, CXR_VBManager* _pVBM, int _nVertices, int _nTriangles, uint32 _Flags);

	// Append one vertex; the parts the flags do not ask for are ignored. False (and
	// counted in m_nRefused) when the builder is full.
	bool AddVertex(fp32 _x, fp32 _y, fp32 _z, CPixel32 _Color);
	bool AddVertex(fp32 _x, fp32 _y, fp32 _z, fp32 _u, fp32 _v, CPixel32 _Color);
	bool AddVertex(fp32 _x, fp32 _y, fp32 _z, fp32 _nx, fp32 _ny, fp32 _nz, fp32 _u, fp32 _v, CPixel32 _Color);
	// Append the triangle (a + base, b + base, c + base); base -1 stands for the current
	// vertex count, so a triangle can name the vertices about to be added. False (and
	// counted) when the triangles are full or an index lies outside the vertex capacity.
	bool AddTriangle(int _a, int _b, int _c, int _Base = -1);

	// With MODELVB_NORMALS: every vertex normal becomes the normalised sum of the
	// unnormalised face normals (Pb - Pa) x (Pc - Pa) of its triangles, so larger
	// triangles weigh more; a vertex without area stays (0, 0, 0).
	void CreateSmoothNormals();
	// With MODELVB_UNSHARED and MODELVB_NORMALS: every triangle gets its own three
	// vertices (positions, texture coordinates and colours copied in corner order) and
	// the face normal normalise((P2 - P0) x (P1 - P0)), which points to the opposite side
	// of the sum CreateSmoothNormals forms; the indices become 0, 1, 2, ...
	void UnshareVertices();
	// With MODELVB_COLORS: lights the vertices through the model's vertex lighting
	// (the render's world lights near _Pos and the light volume, intensity 2) and
	// modulates each colour by its light. False, the colours untouched, without
	// colours, when the manager's heap is full or the model has no lights to light with.
	bool Light(const CVec3Dfp32& _Pos, CXR_Model_Custom* _pModel, CXR_VBManager* _pVBM);
	// A debugging aid: each vertex's normal x _Length as an arrow into the container
	// (null: nothing).
	void RenderNormals(CWireContainer* _pWC, fp32 _Duration, CPixel32 _Color, fp32 _Length) const;

	// Binds the matrix (copied into the builder's block) and the arrays to the buffer,
	// lowers its priority by 0.01 and sets the indexed triangle list; with
	// MODELVB_BACKFACES the second buffer gets the same arrays, every triangle as
	// (a, c, b) and its priority raised by 0.01. Nothing without a successful Create.
	void Finalize(const CMat4Dfp32& _Matrix);
};

// The surface of a model for one frame, and the submission of a finished buffer
// through the multi-layer surface renderer.
class CModelSurfaceRender
{
public:
	CXW_Surface* m_pSurface;
	CXW_SurfaceKeyFrame* m_pKeyFrame;
	int32 m_MediumColor; // the key frame's medium colour without its alpha (low 24 bits)
	int32 m_MediumAlpha; // that colour's alpha, 0..255

	CModelSurfaceRender();

	// The surface of _SurfaceID in the variant the engine's surface options select
	// (options and capabilities 0 without an engine), its key frame of sequence 0 at
	// the animation state's first time (evaluated into the surface context's scratch
	// key frame, valid until its next evaluation) and the medium colour. An ID the
	// context does not know leaves no surface, with one console warning per ID.
	void Init(CXR_SurfaceContext* _pSC, CXR_Engine* _pEngine, const CXR_AnimStateRec* _pAnimState, int _SurfaceID);
	// Hands the buffer to CXR_Util::Render_Surface at its own priority with passes
	// 0.0001 apart, its matrix as the model-to-view matrix (flags 0x380; 0x300 without
	// a matrix). Returns what the surface renderer answers; false without a surface.
	bool Render(CXR_VertexBuffer* _pVB, CXR_VBManager* _pVBM, CXR_Engine* _pEngine);
};

#endif
