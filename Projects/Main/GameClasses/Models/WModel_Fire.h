// Fire and smoke: a patch of flames (CXR_Model_Fire from the anim state's ids,
// CXR_Model_Fire_Ext from creation keys, growing from start to end sizes), a small
// torch fire at a skeleton attach point with a flickering light, and a rising column
// of rotating smoke puffs whose count follows the camera distance. A flame is a
// vertical beam strip of three points (transparent base, coloured middle, transparent
// tip); all flames of a model go into one strip.
//
// Anim-state values: T time; I0, I1 the two animation ids (each also read as a low and
// a high byte); W0, W1 the two parameter words as floats; D0 to D3 the four id words
// (-1 when unset; D0 the colour word). Nothing is kept per object: the working fields
// below are rewritten by every RenderVB (main thread only).
#ifndef WMODEL_FIRE_H
#define WMODEL_FIRE_H

#include "XRCustomModel.h"
#include "XRUtil.h"

enum
{
	FLAMES_MAXPOINTS = 256, // 85 flames of three points
	SMOKE_MAXPUFFS = 128,
};

class CXR_Model_Flames : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_TextureID;
	uint32 m_BaseColor, m_MidColor, m_TipColor;    // the frame's colours, alpha scaled by the fade
	uint32 m_BaseColor0, m_MidColor0, m_TipColor0; // the same with alpha 0
	fp32 m_FlameWidth;
	fp32 m_FlameHeight;
	fp32 m_ModelTime;
	fp32 m_lSplineWeights[4];
	fp32 m_SplineTime; // model time x 1.2

	// The frame's strip (for the flames' reader, tests among them).
	CXR_BeamStrip m_lPoints[FLAMES_MAXPOINTS];
	int32 m_nPoints;
	int32 m_nFlames;
	fp32 m_lHeights[FLAMES_MAXPOINTS / 3]; // the height of each flame drawn

	CXR_Model_Flames();
	// Bound radius 32, texture "INFERNO0".
	void OnCreate(const char* _pParam) override;

	// Appends one flame of three points at _Base to _pPoints (room for three more is
	// the caller's to check) and advances _Seed by 11. Strength 0 draws straight up.
	void AddFlame(const CVec3Dfp32& _Base, const CVec3Dfp32& _Dir, fp32 _Strength, int32& _Seed, CXR_BeamStrip* _pPoints,
		int32& _nPoints);

protected:
	// What a patch is drawn from.
	struct CPatch
	{
		CVec3Dfp32 m_U, m_V, m_Centre; // the patch's half axes and centre
		int32 m_nFlames;
		int32 m_Seed;
		uint32 m_lColors[3]; // base, middle, tip (0xAARRGGBB)
		fp32 m_Width;
		fp32 m_Inner, m_Outer; // flame height at the rim and at the centre
	};
	// Draws the patch into _pVB (the common part of Fire and Fire_Ext); false when
	// nothing is to be drawn.
	bool RenderPatch(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, CPatch& _Patch);
};

class CXR_Model_Fire : public CXR_Model_Flames
{
	MRTC_DECLARE;

public:
	// Fade time 0.5 s.
	void OnCreate(const char* _pParam) override;
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
	// A flickering orange light while D3 has bit 0x10000.
	void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat) override;
};

class CXR_Model_Fire_Ext : public CXR_Model_Flames
{
	MRTC_DECLARE;

public:
	fp32 m_EndWidth, m_EndHeight, m_EndLength, m_StartLength, m_EndDepth, m_StartDepth, m_StartWidth, m_StartHeight;
	fp32 m_GrowTime;
	fp32 m_nFlameKey; // "NF", an integer stored as a float
	int32 m_Seed;
	int32 m_lColorKeys[3]; // "BC", "MC", "TC"

	CXR_Model_Fire_Ext();
	// Keys "TX", "EW", "EH", "EL", "LE", "ED", "DP", "WI", "HT", "GT", "NF", "SE", "BC",
	// "MC", "TC"; a float value that is not finite keeps the key's default.
	void OnCreate(const char* _pParam) override;
	void OnEvalKey(const CRegistry* _pReg) override;
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
	void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat) override;
};

class CXR_Model_FireTorch : public CXR_Model_Fire
{
	MRTC_DECLARE;

public:
	int32 m_iAttach;
	fp32 m_LightRange;
	fp32 m_LightIntensity;
	int32 m_LightColor; // 0xRRGGBB

	CXR_Model_FireTorch();
	// "range,attach point,intensity,colour"; without text attach point 1, range 256.
	void OnCreate(const char* _pParam) override;
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
	// The torch's light, forced past the engine's dynamic-light switch.
	void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat) override;
};

class CXR_Model_Smoke : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_TextureID;
	// The frame's puffs.
	CXR_Particle2 m_lPuffs[SMOKE_MAXPUFFS];
	int32 m_nPuffs;
	fp32 m_LOD; // weight of the last puff

	CXR_Model_Smoke();
	// Texture "SMOKE01", bound radius 256.
	void OnCreate(const char* _pParam) override;
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;

	// The puff count at view depth _Depth and the last puff's weight: 4096 / depth
	// limited to the minimum and maximum as a real number (depth 0 gives the maximum),
	// at most SMOKE_MAXPUFFS.
	static int PuffCount(fp32 _Depth, int _Min, int _Max, fp32& _LOD);
};

#endif
