// The leaf dripper: leaves falling from a rectangular area (a tree crown, a ceiling of
// vines) to the ground below it. At random points of the area leaves appear, hang
// while they fade in, fall straight down with a swaying, wind-driven tumble, lie on the
// ground while they fade out, and are replaced every half second. Everything follows
// from the anim time and table randoms: the model keeps no state between frames.
//
// The anim state's fourth id word packs the area: bits 21-31 its x size, bits 10-20
// its y size, bits 0-9 the height above the ground, all in units. Its float after the
// animation ids is the drip probability in 1/255 steps, its first animation id the seed.
#ifndef WMODEL_LEAFDRIPPER_H
#define WMODEL_LEAFDRIPPER_H

#include "XRCustomModel.h"

class CXR_Model_LeafDripper : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		MAXLEAVES = 64,
		MAXVERTICES = 4 * MAXLEAVES,
		MAXINDICES = 6 * MAXLEAVES,
		WINDTABLESIZE = 1024,
	};

	int32 m_iSurface;

	// Working values, rewritten by every render.
	fp32 m_AreaX, m_AreaY, m_Height;
	int32 m_nDripPoints;
	fp32 m_DripProbability;
	fp32 m_ReleasePeriod; // 0.5 s
	fp32 m_Life;          // H / 35 + 7 s
	fp32 m_HangTime, m_RestTime;
	fp32 m_FadeInRate, m_FadeOutRate;
	fp32 m_LeafLength, m_LeafWidth, m_LeafFold;
	fp32 m_StartSpread, m_LandingSpread;
	fp32 m_SwayAmplitude;
	fp32 m_TumbleBlend;
	int32 m_nLeaves;      // offered this render (drawn: at most MAXLEAVES)
	int32 m_iRelease;     // time / release period
	int32 m_nLeavesPerPoint;
	fp32 m_Time;
	int32 m_iRand, m_Seed;
	fp32 m_WindFreq[2];
	int32 m_nVertices, m_nIndices;
	CVec3Dfp32* m_pV;
	CVec2Dfp32* m_pTV;
	CPixel32* m_pCol;
	uint16* m_piPrim;

	fp32 m_lWindTable[WINDTABLESIZE];
	fp32 m_WindPhaseSpread; // 50

	CXR_Model_LeafDripper();
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// The surface named by the whole creation text ("Leaf01" without one), the wind table.
	void OnCreate(const char* _pParam) override;

	// The smooth wind noise in 0..1 at the frequency, one table random drawn from the
	// running index. The phase is wrapped by the table's period before it is converted,
	// so any time gives a value.
	fp32 Wind(fp32 _Frequency);
	// A leaf's progress along its fall (0 hanging, 1 on the ground) and its alpha at
	// the age: it hangs fading in, falls opaque, then rests fading out.
	void LeafPhase(fp32 _Age, fp32& _p, fp32& _A) const;
	// Builds the leaf released at the drip point with age _Age, its draws from _iRand on.
	void AddLeaf(const CVec3Dfp32& _DripPoint, fp32 _Age, int32 _iRand);
	// The folded quad of one leaf; counted, and dropped past MAXLEAVES.
	void AddLeafQuad(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, fp32 _Alpha);
};

#endif
