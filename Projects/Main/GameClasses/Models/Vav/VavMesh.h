// The procedural meshes of the particle-effect engine's mesh renderer: a container of
// 32-byte vertex records (position, normal, texture coordinates) and 16-bit indexed
// triangles, and the generators chosen by the template's "MeshType" (0 cube, 1 plane,
// 2 sphere, 3 Gerstner ocean, 4 cone). The renderer constructs a mesh, hands it the
// "MeshParams" text (setParams), generates it, computes its normals (finish) and
// scales its texture coordinates by the U and V tile; each frame it moves the vertices
// onto the particles, calls finish and animate.
//
// Parameter texts are outside data: any text gives a mesh or none, never more than
// 65536 vertices (the 16-bit indices) and never an endless walk.
#ifndef VAV_MESH_H
#define VAV_MESH_H

#include "MMath.h"
#include "MRTC_Str.h"

#include <vector>

namespace vav
{

class CNoiseHash;

// One vertex: position, normal, texture coordinates (eight floats, 32 bytes).
class CVavVertex
{
public:
	fp32 x, y, z;
	fp32 nx, ny, nz;
	fp32 u, v;
};
static_assert(sizeof(CVavVertex) == 32, "the particle code addresses vertices with a 32-byte stride");

// The largest vertex count a mesh builds: every index fits 16 bits.
constexpr uint32 VAV_MESH_MAX_VERTICES = 65536;

// Splits a parameter text at commas into _n floats (the C library's conversion; a
// missing piece reads as 0).
void ParseMeshParams(const CStr& _Text, fp32* _pOut, int _n);

class CVavMesh
{
public:
	CVavVertex* m_pVertices; // owned, m_nVertices records
	uint16* m_pIndices;      // owned, three per triangle
	uint32 m_nVertices;
	uint32 m_nTriangles;
	fp32 m_UTile, m_VTile;   // whole numbers 0..255

	CVavMesh();
	virtual ~CVavMesh();
	CVavMesh(const CVavMesh&) = delete;
	CVavMesh& operator=(const CVavMesh&) = delete;

	// Vertex normals from the triangles: each vertex gets the sum of the unit face
	// normals (Pa - Pb) x (Pa - Pc) of its triangles, normalised (a zero sum stays 0).
	virtual void finish();
	virtual uint32 getVertexCount() const { return m_nVertices; }
	virtual uint32 getTriangleCount() const { return m_nTriangles; }
	virtual CVavVertex* getVertices() { return m_pVertices; }
	virtual uint16* getIndices() { return m_pIndices; }
	// Builds vertices and triangles from the parameters (no mesh when they are unusable).
	virtual void generate() = 0;
	// The per-frame change; none in the base.
	virtual void animate(fp32 _TimeStep) { (void)_TimeStep; }
	// Descriptor texts: parameter names, kinds, ranges and print format.
	virtual CStr getNames() const = 0;
	virtual CStr getKinds() const = 0;
	virtual CStr getRanges() const = 0;
	virtual CStr getFormat() const = 0;
	// The comma-separated parameters in the order of the names.
	virtual void setParams(const CStr& _Text) = 0;

	// Replaces both arrays by room for _nV vertices (zeroed) and _nT triangles; counts
	// set to those sizes.
	void allocate(uint32 _nV, uint32 _nT);
	void release();
	void setTriangle(uint32 _i, uint32 _a, uint32 _b, uint32 _c)
	{
		m_pIndices[3 * _i] = uint16(_a);
		m_pIndices[3 * _i + 1] = uint16(_b);
		m_pIndices[3 * _i + 2] = uint16(_c);
	}
};

// A box spanning -Size..+Size on each axis: 26 vertices and 12 triangles of a fixed
// table.
class CVavCubeMesh : public CVavMesh
{
public:
	fp32 m_Size[3];

	CVavCubeMesh() : m_Size{0, 0, 0} {}
	void generate() override;
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	CStr getFormat() const override;
	void setParams(const CStr& _Text) override;
};

// A W x H grid in the plane of the two non-zero sizes, centred on the origin; exactly
// one size must be 0. W or H below 2, or W x H above 65536, makes no mesh (warned).
class CVavPlaneMesh : public CVavMesh
{
public:
	fp32 m_Size[3];
	fp32 m_WTess, m_HTess;
	fp32 m_UVRot; // degrees

	CVavPlaneMesh() : m_Size{0, 0, 0}, m_WTess(0), m_HTess(0), m_UVRot(0) {}
	void generate() override;
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	CStr getFormat() const override;
	void setParams(const CStr& _Text) override;
	// The grid's columns and rows as generate takes them (0 when unusable).
	int32 columns() const;
	int32 rows() const;
};

// An ellipsoid of W-Tesselation slices and H-Tesselation stacks (each at least 2):
// two poles and Ws x (Hs - 1) ring vertices.
class CVavSphereMesh : public CVavMesh
{
public:
	fp32 m_WRadius, m_HRadius;
	uint8 m_WTess, m_HTess;

	CVavSphereMesh() : m_WRadius(0), m_HRadius(0), m_WTess(2), m_HTess(2) {}
	void generate() override;
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	CStr getFormat() const override;
	void setParams(const CStr& _Text) override;
};

// A surface of revolution about z along Length / 2 whose radius follows a Bezier curve
// through Radius 1-4: Ws x (Hs - 1) vertices (counts at least 2), no end caps.
class CVavConeMesh : public CVavMesh
{
public:
	fp32 m_Length;
	fp32 m_Radius[4];
	uint8 m_WTess, m_HTess;

	CVavConeMesh() : m_Length(0), m_Radius{0, 0, 0, 0}, m_WTess(2), m_HTess(2) {}
	void generate() override;
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	CStr getFormat() const override;
	void setParams(const CStr& _Text) override;
};

// A plane moved each frame by four Gerstner waves and turbulence; the mesh the
// renderer sees is the output plane.
class CVavGerstnerOcean : public CVavMesh
{
public:
	class CWave
	{
	public:
		CVec3Dfp32 m_Dir;    // unit direction
		CVec3Dfp32 m_WaveVec; // m_Dir x k
		fp32 m_k;            // 2 pi / wavelength
		fp32 m_Amplitude;
		fp32 m_Omega;        // sqrt(9.81 k)
		fp32 m_Phase;
		fp32 m_Bias;
	};

	fp32 m_Size[3];
	fp32 m_WTess, m_HTess;
	CVavPlaneMesh* m_pOutput;  // owned
	CVavPlaneMesh* m_pWorking; // owned
	CNoiseHash* m_pNoise;      // owned
	std::vector<CWave> m_lWaves;
	fp32 m_Time;

	CVavGerstnerOcean();
	~CVavGerstnerOcean() override;

	void addWave(const CVec3Dfp32& _Dir, fp32 _WaveLength, fp32 _Amplitude, fp32 _Phase, fp32 _Bias);

	// Nothing: animate computes the normals it needs.
	void finish() override {}
	uint32 getVertexCount() const override { return m_pOutput->getVertexCount(); }
	uint32 getTriangleCount() const override { return m_pOutput->getTriangleCount(); }
	CVavVertex* getVertices() override { return m_pOutput->getVertices(); }
	uint16* getIndices() override { return m_pOutput->getIndices(); }
	void generate() override;
	// Advances the time and moves every grid point by the waves (see the walk in the
	// source); a grid that was not built changes nothing.
	void animate(fp32 _TimeStep) override;
	CStr getNames() const override;
	CStr getKinds() const override;
	CStr getRanges() const override;
	CStr getFormat() const override;
	void setParams(const CStr& _Text) override;
	// The walk's coordinate of grid column or row _i (0 = first): each step adds
	// Size / Tesselation and truncates.
	fp32 walkCoordinate(int _Axis, int32 _i) const;
};

// A mesh for a "MeshType", or null for any other value.
CVavMesh* CreateMesh(int32 _MeshType);

} // namespace vav

#endif
