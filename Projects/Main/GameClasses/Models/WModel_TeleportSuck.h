// The teleport streamers: twenty crackling energy streamers that start at random
// points around an origin above the object, curve through noise and converge on the
// object during a teleport. The anim state's time runs through the effect, its second
// time is the effect's duration, its first animation id the seed; nothing persists
// between frames.
#ifndef WMODEL_TELEPORTSUCK_H
#define WMODEL_TELEPORTSUCK_H

#include "XRCustomModel.h"
#include "XRUtil.h"

class CXR_Model_TeleportSuck : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		NUMSTREAMERS = 20,
		NUMSTREAMERPOINTS = 10,
		MAXPOINTS = 200,
		NUMOCTAVES = 8,
	};

	int32 m_iSurface;
	fp32 m_Time;
	fp32 m_DelaySpread; // 0.4 x duration
	fp32 m_TravelTime;  // 0.45 x duration
	fp32 m_Duration;
	int32 m_iSeed;      // the running seed counter
	int32 m_BaseSeed;
	int32 m_nOctaves;
	fp32 m_NoisePhaseSpeed; // 0
	fp32 m_lFrequency[2];   // 0.5 / duration, 1 / duration
	fp32 m_NoiseMix;        // 0.5
	fp32 m_Bulge;           // 15
	fp32 m_Unused;          // 4
	fp32 m_Width;           // 3
	uint32 m_Color;         // 0xFFFFFF
	int32 m_Alpha;          // 255
	CVec3Dfp32 m_Origin;
	CVec3Dfp32 m_Target;
	int32 m_nStreamers;
	int32 m_nStreamerPoints;
	fp32 m_Reach;           // 0.15 x duration
	fp32 m_PointSpacing;    // reach / 10, in time
	CXR_BeamStrip m_lPoints[MAXPOINTS];
	int32 m_nPoints;
	int32 m_MaxPoints;

	CXR_Model_TeleportSuck();
	// The surface named by the whole creation text, "Electric1" without one.
	void OnCreate(const char* _pParam) override;
	// Nothing for a duration that is not above 0 (the timing divides by it).
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;

	// Eight octaves of table-random sines weighted by the amplitudes, in [0, 1] (0.5
	// when no octave has weight), two draws per octave from the running seed.
	fp32 Noise(const fp32* _pAmplitudes, fp32 _Frequency, fp32 _t);
	void AddStreamer(int _iStreamer);
};

#endif
