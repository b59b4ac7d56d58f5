// The base of the particle-effect renderers. A renderer belongs to one particle system
// (which owns it) and one particle-template model (which owns the system); it reads
// its settings once from the template's "Rendering" node and, each frame after the
// system's update, turns the live particles into a triangle vertex buffer drawn with a
// surface of the model, through its builder and surface renderer.
#ifndef VAV_RENDERER_H
#define VAV_RENDERER_H

#include "MMath.h"
#include "ModelVBBuilder.h"

class CRegistry;
class CXR_AnimStateRec;
class CXR_Engine;
class CXR_Model_Custom;
class CXR_VBManager;

namespace vav
{

class CVavSystem;

class CVavRenderer
{
public:
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CXR_Model_Custom* m_pModel; // the owning model; not owned
	CVavSystem* m_pSystem;      // the system that owns this renderer; not owned

	CVavRenderer(CVavSystem* _pSystem, CXR_Model_Custom* _pModel) : m_pModel(_pModel), m_pSystem(_pSystem) {}
	virtual ~CVavRenderer();
	CVavRenderer(const CVavRenderer&) = delete;
	CVavRenderer& operator=(const CVavRenderer&) = delete;

	// Reads the renderer's keys from the template's "Rendering" node (which may be
	// any outside text).
	virtual void load(const CRegistry* _pRendering) = 0;
	// Draws the system's live particles for one frame; what it answers, the system's
	// render answers.
	virtual bool render(const CXR_AnimStateRec* _pAnimState, CXR_VBManager* _pVBM, CXR_Engine* _pEngine,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, fp32 _TimeStep) = 0;
};

} // namespace vav

#endif
