// The skeleton particles: sprites born on the bones of an animated character's limbs
// that ride with the bones, detach, drift, fade and die. The parameter block holds
// every tunable value of the effect, read once from the creation keys, and the values
// derived from them once the last key is read: inverses, the stretch range, the
// default surface and the joint-group text with named joints replaced by limb masks.
// The model draws the particles of its per-object instance (WModel_SkelPartInstance.h).
#ifndef WMODEL_SKELPART_H
#define WMODEL_SKELPART_H

#include "ParamsBase.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CSkeletonParticlesInstance;

// User flag names of "FL".
enum
{
	SKELPART_USER_IOC = 0x1,
	SKELPART_USER_WLC = 0x2,
	SKELPART_USER_CC = 0x4,
	SKELPART_USER_CAMERASAFE = 0x8, // "sca": the camera-safe step of the alignment
};

// The derived flags word.
enum
{
	SKELPART_FADE = 0x1,       // a particle fade time is set: the whole effect's fade applies
	SKELPART_OWNERCOLOR = 0x2, // always
	SKELPART_ALWAYS8 = 0x8,    // always
};

// The limb mask of a named joint of the standard character skeleton, in the order the
// joint-group text is searched; null-terminated.
struct CSkelPartNamedJoint
{
	const char* m_pName;
	uint16 m_Mask;
};
extern const CSkelPartNamedJoint g_lSkelPartNamedJoints[];

// Every occurrence of each named joint in _pText (in table order, also inside longer
// words) replaced by "0x" and its mask in four upper-case hexadecimal digits; the text
// is kept to at most 251 characters.
void SkelPart_SubstituteJointNames(char* _pText, int _Size);

class CSkeletonParticlesParams : public CParamsBase
{
public:
	uint32 m_UserFlags;        // "FL"
	uint32 m_Flags;            // derived
	int16 m_iSurface;          // "SU"; "dp1" when not given
	fp32 m_PriorityBias;       // "RPB", x 0.01 after Finalize
	fp32 m_TimeOffset;         // "TO"
	fp32 m_TimeScale;          // "TS"
	fp32 m_ModelDuration;      // "MD", 0 = none
	fp32 m_ModelFadeIn;        // "MFI"
	fp32 m_ModelFadeOut;       // "MFO"
	fp32 m_Duration;           // "DU", the life of one particle
	fp32 m_InvDuration;        // 0 for a duration of 0 or below
	fp32 m_FadeIn;             // "FI"
	fp32 m_InvFadeIn;          // 0: no fade in
	fp32 m_FadeOut;            // "FO"
	fp32 m_InvFadeOut;         // 0: no fade out
	fp32 m_SpawnRate;          // "SR", per second
	fp32 m_SpawnInterval;      // 0: no spawning (a rate of 0 or below)
	fp32 m_EmitSpan;           // "ES", 0 = continuous
	fp32 m_EmitPause;          // "ED"
	char m_JointGroups[252];   // "CH"
	CVec4Dfp32 m_Color;        // "CO"
	CVec4Dfp32 m_ColorNoise;   // "CN"
	fp32 m_PosNoiseStart;      // "PSN"
	fp32 m_PosNoiseEnd;        // "PEN"
	fp32 m_PosNoiseRate;       // "PT"
	fp32 m_PosNoiseUnison;     // "PTU"
	fp32 m_SizeStart;          // "SS"
	fp32 m_SizeNoiseStart;     // "SSN"
	fp32 m_SizeEnd;            // "SE"
	fp32 m_SizeNoiseEnd;       // "SEN"
	fp32 m_SizeNoiseRate;      // "ST"
	fp32 m_SizeNoiseUnison;    // "STU"
	fp32 m_Rotation;           // "RO", turns
	fp32 m_RotationRandom;     // "RON"
	fp32 m_SpinLow;            // "R0", turns per second
	fp32 m_SpinHigh;           // "R1"
	fp32 m_RotNoise;           // "RN"
	fp32 m_RotNoiseRate;       // "RT"
	fp32 m_RotNoiseUnison;     // "RTU"
	fp32 m_Stretch;            // "AS", exactly 1 = camera-facing
	fp32 m_StretchLow;         // "AS0"
	fp32 m_StretchHigh;        // "AS1"
	fp32 m_StretchOffset;      // "AO"
	fp32 m_StretchOffsetLimit; // "AOM"
	fp32 m_StretchLowCopy;     // derived
	fp32 m_StretchRange;       // derived
	fp32 m_InvStretchRange;    // derived; 0 for an empty range (the length stays the low end)
	fp32 m_AttachDuration;     // "AD"
	fp32 m_DetachDrag;         // "DD"
	fp32 m_DragFalloff;        // "DF"
	fp32 m_BoneRadiusScale;    // "BR"
	CVec3Dfp32 m_Velocity;     // no key
	CVec3Dfp32 m_Acceleration; // "AX"

	CSkeletonParticlesParams();
	void SetDefaults(CXR_Model_Custom* _pModel) override;
	bool EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel) override;
	// The default surface, the joint names, the bias to a priority step, the inverses
	// (0 where the value is 0 or below: no fade, no spawning) and the derived flags.
	void Finalize(CXR_Model_Custom* _pModel) override;
};

// The skeleton-particle model: sprites born on the bones of the owner's animated
// skeleton (its render state's skeleton instance), kept per object in a
// CSkeletonParticlesInstance, drawn as camera-facing or velocity-stretched quads
// through the renderer's shared quad lists with the effect's surface.
class CXR_Model_SkelPart : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CStr m_Params;
	CSkeletonParticlesParams m_Skel;

	// Query 12: the particle fade-out time x 65535, truncated; others 0.
	int GetParam(int _Param) override;
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	void OnEvalKey(const CRegistry* _pReg) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// Keeps the text, fills the parameter block (defaults, keys, Finalize) and warns
	// once when the pool the keys ask for is larger than 256 particles.
	void OnCreate(const char* _pParam) override;

	// The instance, clock, fade, colour, camera and buffer of one render; false at the
	// first step that fails (nothing is drawn then).
	bool Init(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat);
	// The instance's update and its batches into the buffer.
	void Generate();
	// The noise, sine and cosine curves into the debug-line container.
	void RenderDebugGraph();
	// The render state's instance when it is a skeleton-particle instance, else the one
	// in the owner's data slot (made when the slot is empty); null when there is none.
	CSkeletonParticlesInstance* GetInstance(const CXR_AnimStateRec* _pAnimState);
};

#endif
