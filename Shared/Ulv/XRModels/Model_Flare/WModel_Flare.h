// Two small models that draw one screen-facing quad at the model's position.
//
// CXR_Model_Flare ("FLARE"): a light flare drawn through CXR_Util::Render_Flares, so
// it fades with distance and disappears behind depth when drawn. Its animation state
// gives the size (2 x first animation id), the fade distance (second animation id),
// the colour (first id word) and the depth bias (second id word). Created with
// "<texture>[,...]" or null (the texture "EFFECTS_FLARE01").
//
// CXR_Model_Sprite ("Sprite:<surface>[,<size>]"): a billboard drawn with a surface
// through CXR_Util::Render_Particles, turning by the state's rotation and rotation
// speed and growing by the second animation id per second. The state's first surface
// (CXR_AnimStateRec::m_lpSurfaces[0]), when set, is drawn in place of the sprite's own.
//
// Both take all their per-frame memory from the vertex-buffer manager and skip the
// frame when it is full. Main thread only.
#ifndef WMODEL_FLARE_H
#define WMODEL_FLARE_H

#include "MDA_Vector.h"
#include "XRModel.h"

class CXW_SurfaceKeyFrame;

class CXR_Model_Flare : public CXR_Model
{
	MRTC_DECLARE;

public:
	TList_Vector<int> m_liTextures; // texture IDs; only the first is drawn
	int32 m_DepthTestGrid;          // side of the square of depth samples (3)

	CXR_Model_Flare();

	// Appends the texture named by the text before the first "," (the ID the texture
	// context answers, known or not), or "EFFECTS_FLARE01" when the list is still
	// empty. CCException "No texture-context available." without one.
	using CXR_Model::Create;
	void Create(const char* _pParam) override;
	// The render pass of flares: 2.
	int GetModelValue(CXR_AnimStateRec* _pAnimState) override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// Queues the flare at priority 9999 while flares are on (engine variable 1).
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;

	// Texture ID _n of the list; an index outside it reads entry 0 (0 for an empty list).
	int32 GetTextureID(int _n) const;
};

class CXR_Model_Sprite : public CXR_Model
{
	MRTC_DECLARE;

public:
	TPtr<CXW_SurfaceKeyFrame> m_spKeyFrame; // scratch of the surface's GetFrame
	int32 m_iSurface;                       // surface ID of the surface context, 0 = none
	fp32 m_Size;                            // 128, the size when the state gives none

	CXR_Model_Sprite();

	// "<surface>[,<size>]": the surface ID of the name and the size. CCException "No
	// surface-context available." when a parameter is given without a surface context.
	using CXR_Model::Create;
	void Create(const char* _pParam) override;
	// Radius: the first animation id x 0.70710678 with a state, else the size x
	// 0.70710678. Box: the cube of side s = the first animation id, or the size when
	// there is no state or the id is 0.
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
};

#endif
