// An exported 3ds Max scene (ASE) in memory: meshes with vertex animation, materials
// and their texture maps, and the readers that build it from the node tree of
// CParamNode (MASE.h). Each reader is called on the node named beside it and raises a
// CCException for a malformed node; what was read before stays in the scene and is
// released with it. The readers are safe on untrusted trees: every index taken from a
// parameter is checked by the list it addresses (its range error).
//
// Face and corner normals are computed per animation frame by CMAX_Mesh::CalcNormals:
// the face normal is the plain cross product of two edges (length twice the area); a
// corner of a face in a smoothing group gets the weighted mean of the unit normals of
// the faces of its group around the vertex.
#ifndef MAX_SCENE_H
#define MAX_SCENE_H

#include "MDA_VectorBlocks.h"
#include "MASE.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

class CMAX_Map;
class CMAX_Material;
class CMAX_Mesh;
class CSolid;

// A diffuse texture map: bitmap name and the UVW transform of the material editor.
class CMAX_Map : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CStr m_Name;
	CStr m_BitmapName;
	fp32 m_UOffset;
	fp32 m_VOffset;
	fp32 m_UTiling;
	fp32 m_VTiling;
	fp32 m_Angle;        // radians
	int32 m_iSurface;    // surface index resolved by the scene conversion, -1 before

	CMAX_Map();

	// Offsets, tiling and rotation about (0.5, 0.5), then v flipped (1 - v). Returns
	// _Out.
	virtual CVec2Dfp32& TransformUV(CVec2Dfp32& _Out, const CVec2Dfp32& _In) const;
	// The same with the cosine and sine of m_Angle given (as std::cos and std::sin
	// of it give them), for callers that transform many coordinates of one map.
	CVec2Dfp32& TransformUV(CVec2Dfp32& _Out, const CVec2Dfp32& _In, fp32 _Cos, fp32 _Sin) const;
};

typedef TPtr<CMAX_Map> spCMAX_Map;

class CMAX_Material : public CReferenceCount
{
	MRTC_DECLARE;

public:
	CStr m_Name;

	virtual int GetNumSubMaterials() = 0;
	virtual CMAX_Material* GetSubMaterial(int _iSub) = 0;
	virtual CMAX_Map* GetDiffuseMap() = 0;
};

typedef TPtr<CMAX_Material> spCMAX_Material;

// One sub-material: itself at every index, with one diffuse map.
class CMAX_Material_Standard : public CMAX_Material
{
	MRTC_DECLARE;

public:
	spCMAX_Map m_spDiffuse;
	int32 m_bTwoSided;

	CMAX_Material_Standard();

	int GetNumSubMaterials() override { return 1; }
	CMAX_Material* GetSubMaterial(int) override { return this; }
	CMAX_Map* GetDiffuseMap() override { return m_spDiffuse; }
	// The diffuse map's transform; "No diffuse map." when the material has none.
	virtual CVec2Dfp32& TransformUV(CVec2Dfp32& _Out, const CVec2Dfp32& _In);
};

// A list of sub-materials; an index outside it raises the list's range error.
class CMAX_Material_Multi : public CMAX_Material
{
	MRTC_DECLARE;

public:
	TList_Vector<spCMAX_Material> m_lspSubMaterials;

	int GetNumSubMaterials() override { return m_lspSubMaterials.Len(); }
	CMAX_Material* GetSubMaterial(int _iSub) override { return m_lspSubMaterials[_iSub]; }
	CMAX_Map* GetDiffuseMap() override { return nullptr; }
};

// One triangle of a mesh.
class CMAX_Face
{
public:
	int32 m_iV[3];                        // vertex indices
	int32 m_iTV[3];                       // texture-vertex indices
	uint32 m_SmoothGroups;                // bit g: smoothing group g
	int32 m_iMaterial;                    // MESH_MTLID
	TList_Vector<CVec3Dfp32> m_lNormals[3]; // corner normals by frame
	CVec3Dfp32 m_Normal;                  // face normal (of the last frame)

	CMAX_Face();
	// Copies share nothing: the corner-normal lists are copied element by element.
	CMAX_Face(const CMAX_Face& _Face);
	CMAX_Face& operator=(const CMAX_Face& _Face);
};

class CMAX_Mesh : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		MAX_NORMALS_PER_CORNER = 128, // unit normals collected for one smoothed corner
	};

	TList_Vector<TList_Vector<CVec3Dfp32>> m_lVertices;  // per vertex: position by frame
	TList_Vector<TList_Vector<CVec2Dfp32>> m_lTVertices; // per texture vertex: (u, v) by frame
	TList_Vector<CMAX_Face> m_lFaces;
	TList_Vector<fp32> m_lFrameTimes;                     // seconds, by animation frame
	int32 m_iMaterial;                                    // MATERIAL_REF
	CStr m_Name;                                          // NODE_NAME, upper-cased
	CStr m_ParentName;                                    // NODE_PARENT as written
	// The blocks the per-vertex and per-corner lists above are first carved from (a
	// mesh has several small lists per face; each keeps its block alive).
	CListBlockArena m_ListBlocks;

	CMAX_Mesh();

	// MESH: counts, lists of vertices, faces, texture vertices and texture faces, and
	// normals, in the order they appear; counts must precede the lists they size.
	void ASE_AddMesh(const CParamNode* _pNode);
	void ASE_AddVertexList(const CParamNode* _pNode, int _iFrame);
	void ASE_AddTVertexList(const CParamNode* _pNode, int _iFrame);
	void ASE_AddFaceList(const CParamNode* _pNode);
	void ASE_AddTFaceList(const CParamNode* _pNode);
	void ASE_AddMeshNormals(const CParamNode* _pNode);
	// MESH_ANIMATION: one MESH child per frame from frame 0; texture coordinates that
	// never change keep one frame, and a mesh without texture vertices gets one (0, 0)
	// per vertex.
	void ASE_AddMeshAnimation(const CParamNode* _pNode);
	void ASE_AddVertexAnimFrame(const CParamNode* _pNode, int _iFrame);
	// Face normals and corner normals of every frame (frames of vertex 0).
	void CalcNormals();

	// Vertex and texture-vertex list lengths; every entry gets _nFrames frames (the new
	// ones zero).
	void SetNumVertices(int _nVertices);
	void SetNumTVertices(int _nTVertices);

	// ----- the mesh as a closed convex body (bone volumes and solids) -----
	// Distance from _p to the body of the frame-0 positions, 0 inside (behind every
	// face plane); 1e14 for a mesh without faces. Faces must be wound so that
	// (C1 - C0) x (C2 - C0) points outwards.
	fp32 GetDistance(const CVec3Dfp32& _p) const;
	// A solid bounded by one plane per face (coplanar faces merge); logs "Faces %d,
	// Planes %d, Final faces %d". Defined with the bone solids (XMDConv_Bones.cpp).
	TPtr<CSolid> CreateSolid() const;
};

typedef TPtr<CMAX_Mesh> spCMAX_Mesh;

class CMAX_Scene : public CReferenceCount
{
	MRTC_DECLARE;

public:
	TList_Vector<spCMAX_Mesh> m_lspMeshes;        // in the order of their MESH nodes
	TList_Vector<spCMAX_Material> m_lspMaterials; // the kept materials, in order

	void ASE_AddMaterialList(const CParamNode* _pNode);
	// Appends a standard or multi material by the node's MATERIAL_CLASS; any other
	// class appends nothing.
	void ASE_AddMaterial(const CParamNode* _pNode);
	// GEOMOBJECT: its meshes, their animation and material reference; the node and
	// parent names go to the last mesh of the object.
	void ASE_AddGeomObject(const CParamNode* _pNode);
	// Creates a mesh, appends it, then reads the MESH node into it.
	CMAX_Mesh* ASE_AddMesh(const CParamNode* _pNode);
};

typedef TPtr<CMAX_Scene> spCMAX_Scene;

// Readers that return new objects (the caller holds them).
spCMAX_Material ASE_AddMaterial_Standard(const CParamNode* _pNode);
spCMAX_Material ASE_AddMaterial_Multi(const CParamNode* _pNode);
spCMAX_Map ASE_AddMap(const CParamNode* _pNode);

// The vector of parameters _i0, _i1 (and _i2) of _pNode as floats; "Index out of
// range." under "ASE_ParseVector" when an index is at or past the end.
CVec3Dfp32 ASE_ParseVector(const CParamNode* _pNode, int _i0, int _i1, int _i2);
CVec2Dfp32 ASE_ParseVector(const CParamNode* _pNode, int _i0, int _i1);

#endif
