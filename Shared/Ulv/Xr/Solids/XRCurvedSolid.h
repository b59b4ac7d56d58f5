// CXR_Model_CurvedSolid ("CXR_Model_CurvedSolid", created by class name): a showpiece
// model that owns one spline brush, three curved square-sectioned quarter rings, and
// draws it straight through the render context with uniform grids whose segment
// length grows with the distance from the eye. It uses no vertex buffers, surfaces or
// lights, and its bounds are fixed.
#ifndef XRCURVEDSOLID_H
#define XRCURVEDSOLID_H

#include "CSplineBrush.h"
#include "XRModel.h"

class CXR_Model_CurvedSolid : public CXR_Model
{
	MRTC_DECLARE;

public:
	CSplineBrush m_Brush;

	// Builds the showpiece (CSplineBrush::CreateDemoSolid); without the texture
	// context the construction fails with "No texture-context.".
	CXR_Model_CurvedSolid();
	~CXR_Model_CurvedSolid() override;

	// Always 64 and (-64, -64, -64)-(64, 64, 64), whatever the brush's shape.
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;

	// Draws every face under model-to-world x world-to-view, textured with its
	// texture ID in grey (0xFF7F7F7F), one triangle strip per grid row. Segment length
	// = the eye's distance / 24 held within 4-32. Drawing stops at the first face whose
	// rows would not fit a 256-word stream; the render state is restored either way.
	// Only the render context and the two matrices are used.
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
		CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags) override;

	// The segment length OnRender tessellates with for a model-to-view matrix.
	static fp32 GetSegmentLength(const CMat4Dfp32& _M);
};

#endif
