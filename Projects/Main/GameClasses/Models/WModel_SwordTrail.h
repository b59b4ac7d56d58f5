// The sword trail: the glowing ribbon behind a swung blade. Every frame the blade's
// placement, colour and visibility go into its CModelHistory3 (resampled one step
// apart, 32 steps per trail duration) and one triangle strip is built through the
// samples: each sample gives a rung between the blade's two edge points, and
// consecutive visible rungs are joined by two triangles. With age the ribbon fades,
// drifts, widens and changes colour as the creation keys say.
#ifndef WMODEL_SWORDTRAIL_H
#define WMODEL_SWORDTRAIL_H

#include "ModelHistory.h"
#include "ModelVBBuilder.h"
#include "ParamsBase.h"
#include "MRTC_Str.h"
#include "XRCustomModel.h"

class CWireContainer;

// Flag names of "FL".
enum
{
	SWORDTRAIL_USER_ALWAYSVISIBLE = 0x1, // "aa": every sample counts as visible
	SWORDTRAIL_USER_INVERTVISIBLE = 0x2, // "ia": the samples recorded while invisible are drawn
	SWORDTRAIL_USER_IGNORECOLOR = 0x4,   // "ioc": the owner's colour is ignored
	SWORDTRAIL_USER_WORLDLIGHT = 0x8,    // "wlc": tinted by the world light at the blade
	SWORDTRAIL_USER_CC = 0x10,           // "cc": accepted, no effect
};

// The derived flags word of the sword-trail parameters.
enum
{
	SWORDTRAIL_FADE = 0x1,
	SWORDTRAIL_FADEON = 0x2,
	SWORDTRAIL_TR = 0x4,
	SWORDTRAIL_OWNERCOLOR = 0x8,
	SWORDTRAIL_COLOR = 0x10,
	SWORDTRAIL_COLORBLEND = 0x20,
	SWORDTRAIL_WORLDLIGHT = 0x40,
	SWORDTRAIL_CLAMP = 0x80,
	SWORDTRAIL_AXISDRIFT = 0x100,
	SWORDTRAIL_SCATTERDRIFT = 0x200,
	SWORDTRAIL_WORLDDRIFT = 0x400,
	SWORDTRAIL_SCALE = 0x800,
	SWORDTRAIL_DIAGONAL = 0x1000,
};

class CSwordTrailParams : public CParamsBase
{
public:
	uint32 m_UserFlags;        // "FL"
	uint32 m_Flags;            // derived by Finalize
	int16 m_iSurface;          // "SU"
	fp32 m_Duration;           // "DU", seconds
	fp32 m_FadeOff;            // "FI": fade after switch-off, a fraction of the duration
	fp32 m_FadeOn;             // "FO": fade after switch-on, likewise
	CVec3Dfp32 m_Offset;       // "LO", owner axes
	uint8 m_iAttach0;          // "A0", 255 = none
	uint8 m_iAttach1;          // "A1"
	fp32 m_WidthScale;         // "LS"
	fp32 m_WidthNoise;         // "LSN"
	fp32 m_WidthNoiseRate;     // "LST"
	fp32 m_Length;             // "LE"
	CVec3Dfp32 m_Axis;         // "AX", owner axes
	fp32 m_AxisDrift;          // "AV"
	fp32 m_AxisDriftNoise;     // "AVN"
	fp32 m_AxisDriftRate;      // "AVT"
	CVec3Dfp32 m_Scatter;      // "OV"
	CVec3Dfp32 m_ScatterNoise; // "OVN"
	CVec3Dfp32 m_ScatterRate;  // "OVT"
	CVec3Dfp32 m_ScatterDirRate; // "OVDT"
	CVec3Dfp32 m_WorldDrift;   // "DV", world axes
	CVec3Dfp32 m_WorldNoise;   // "DVN"
	CVec3Dfp32 m_WorldRate;    // "DVT"
	CVec4Dfp32 m_Color0;       // "C0", at the newest end
	CVec4Dfp32 m_Color1;       // "C1", at the oldest end
	CVec2Dfp32 m_TexScale;     // "TS"
	CVec2Dfp32 m_TexOffset;    // "TO"
	fp32 m_TR;                 // "TR", accepted

	CSwordTrailParams();
	void SetDefaults(CXR_Model_Custom* _pModel) override;
	bool EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel) override;
	// The fades to fractions, then the derived flags from zero. A duration of 0 or
	// below (or not a number) would divide by zero: it is refused with a warning and
	// 1.0 kept.
	void Finalize(CXR_Model_Custom* _pModel) override;
};

// The work record of one trail render, shared by all sword trails: filled by Init and
// read by GenerateTrail and the submission of the same render.
class CSwordTrailScratch
{
public:
	fp32 m_Time;
	CModelHistory3* m_pHistory;
	bool m_bAttach;
	CVec3Dfp32 m_Attach0;
	CVec3Dfp32 m_Attach1;
	CVec4Dfp32 m_OwnerColor;
	CVec4Dfp32 m_Tint;
	CModelVBBuilder m_VBBuilder;
	CModelSurfaceRender m_SurfaceRender;
	CWireContainer* m_pWires;

	CSwordTrailScratch();
	static CSwordTrailScratch& Get();
};

class CXR_Model_SwordTrail : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	CStr m_Params;
	CSwordTrailParams m_Trail;

	void OnCreate(const char* _pParam) override;
	void OnEvalKey(const CRegistry* _pReg) override;
	// A new history one trail duration long.
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;

	// Records this frame's sample and prepares the buffer; false when nothing can be drawn.
	bool Init(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat);
	// The strip through the history's samples; false without samples.
	bool GenerateTrail();

	// The render state's instance when it is a CModelHistory3, else null.
	CModelHistory3* GetHistory(const CXR_AnimStateRec* _pAnimState);
	// The owner's data slot: a new history when it is empty, the one it holds, or null
	// when it holds another class or there is no slot.
	CModelHistory3* CreateHistory(const CXR_AnimStateRec* _pAnimState);
	TPtr<CModelHistory3> NewHistory() const;
};

#endif
