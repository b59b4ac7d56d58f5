// The four particle-effect renderers a system's createRenderer makes from the
// template's Rendering "Type": camera-facing quads (1-3), the spark renderer that draws
// nothing (4), a procedural mesh whose vertices the particles carry (5) and a metaball
// surface around the particles (6). Each reads its keys once from the "Rendering" node
// and draws one triangle buffer a frame through its builder and the model's surface.
#ifndef VAV_RENDERERS_H
#define VAV_RENDERERS_H

#include "VavRenderer.h"

namespace vav
{

class CMetaScene;
class CVavMesh;

// Rendering "Type" values.
enum
{
	VAV_RENDER_SCREENSPACE_1 = 1,
	VAV_RENDER_SCREENSPACE_2 = 2,
	VAV_RENDER_SCREENSPACE_3 = 3,
	VAV_RENDER_SPARK = 4,
	VAV_RENDER_MESH = 5,
	VAV_RENDER_META = 6,
};

class CVavRenderer_ScreenSpaceSurface : public CVavRenderer
{
public:
	int32 m_SurfaceID;

	CVavRenderer_ScreenSpaceSurface(CVavSystem* _pSystem, CXR_Model_Custom* _pModel)
		: CVavRenderer(_pSystem, _pModel), m_SurfaceID(0)
	{
	}
	// "Surface", looked up through the model.
	void load(const CRegistry* _pRendering) override;
	// One quad of the particle's size and colour per live particle, on the camera's
	// axes turned by the particle's rotation.
	bool render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM, CXR_Engine* _pEngine,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32 _TimeStep) override;
};

class CVavRenderer_Spark : public CVavRenderer
{
public:
	CVavRenderer_Spark(CVavSystem* _pSystem, CXR_Model_Custom* _pModel) : CVavRenderer(_pSystem, _pModel) {}
	void load(const CRegistry*) override {}
	bool render(const CXR_AnimStateRec*, CXR_VBManager*, CXR_Engine*, const CMat4Dfp32&, const CMat4Dfp32&, fp32) override
	{
		return false;
	}
};

class CVavRenderer_MeshSurface : public CVavRenderer
{
public:
	int32 m_SurfaceID;
	CVavMesh* m_pMesh; // owned; null for a MeshType without a generator

	CVavRenderer_MeshSurface(CVavSystem* _pSystem, CXR_Model_Custom* _pModel)
		: CVavRenderer(_pSystem, _pModel), m_SurfaceID(0), m_pMesh(nullptr)
	{
	}
	~CVavRenderer_MeshSurface() override;
	// "Surface"; the mesh of "MeshType" (default 2) generated from "MeshParams", its
	// normals computed and its texture coordinates tiled.
	void load(const CRegistry* _pRendering) override;
	// The mesh with its vertices on the particles, k-th particle on vertex k.
	bool render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM, CXR_Engine* _pEngine,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32 _TimeStep) override;

	// What the mesh system asks: the mesh's vertex count and vertex array (0 and null
	// without a mesh).
	uint32 getMeshVertexCount() const;
	const CVavMesh* getMesh() const { return m_pMesh; }
	CVavMesh* getMesh() { return m_pMesh; }
};

class CVavRenderer_MetaSurface : public CVavRenderer
{
public:
	int32 m_SurfaceID;
	CMetaScene* m_pScene; // owned

	CVavRenderer_MetaSurface(CVavSystem* _pSystem, CXR_Model_Custom* _pModel)
		: CVavRenderer(_pSystem, _pModel), m_SurfaceID(0), m_pScene(nullptr)
	{
	}
	~CVavRenderer_MetaSurface() override;
	// "Surface"; the scene with the parameters "10,1" (MeshParams is not read).
	void load(const CRegistry* _pRendering) override;
	// One ball per live particle (radius its size, strength 1.25), polygonised.
	bool render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM, CXR_Engine* _pEngine,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32 _TimeStep) override;
};

} // namespace vav

#endif
