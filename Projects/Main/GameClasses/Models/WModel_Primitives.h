// Two debugging models:
// - CXR_Model_PhysicsPrim draws the physical make-up of the object that shows it (its
//   physics box, its visibility box and each physics primitive) as wire shapes in
//   fixed colours. The object is the anim state's context pointer, which whoever shows
//   the model sets to the object (a CWObject_CoreData); anything else draws nothing.
//   The first animation id is a flag word: bit 0 turns the boxes with the object, bit
//   8 applies the primitives' offsets.
// - CXR_Model_Line draws one line from the object's origin along its local x axis, as
//   long as the anim time, in the colour of the first id word.
#ifndef WMODEL_PRIMITIVES_H
#define WMODEL_PRIMITIVES_H

#include "XRCustomModel.h"

enum
{
	PHYSICSPRIM_ROTATEBOXES = 0x1,
	PHYSICSPRIM_OFFSETS = 0x100,
	PHYSICSPRIM_COLOR_PHYSBOX = 0xFF208020,
	PHYSICSPRIM_COLOR_VISBOX = 0xFF002080,
	PHYSICSPRIM_COLOR_PRIM = 0xFFFFC020,
};

class CXR_Model_PhysicsPrim : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// Bounding radius 64; the creation text is not read.
	void OnCreate(const char* _pParam) override;
};

class CXR_Model_Line : public CXR_Model
{
	MRTC_DECLARE;

public:
	// 2 x the anim time, 64 without an anim state.
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// The cube of half size 2 x the anim time, of 64 without an anim state.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// Draws the line straight into the render context (nothing without one or without
	// an anim state); the context's attribute and matrix stacks are restored on every
	// exit.
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
};

#endif
