// The electric bolt: one lightning bolt as a camera-facing beam from the placement's
// origin along its negative x axis, bent at every level of a five-level midpoint
// subdivision (33 points) by a smooth fractal noise that moves with time, thickest in
// the middle, fading in and out within a quarter second.
#ifndef WMODEL_ELECTRIC_H
#define WMODEL_ELECTRIC_H

#include "XRCustomModel.h"
#include "XRUtil.h"

class CXR_Model_Electric : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		MAXPOINTS = 50,
	};
	int32 m_iSurface;
	fp32 m_Amplitude; // read, then overwritten by every frame
	fp32 m_FreqFactor;

	// The frame.
	fp32 m_Time;
	int32 m_Seed;
	fp32 m_Length, m_Width;
	uint32 m_RGB;
	int32 m_Alpha;
	CXR_BeamStrip m_lPoints[MAXPOINTS]; // the frame's beam points
	int32 m_nPoints, m_Room;

	CXR_Model_Electric();
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
	// "surface,a,d": any of the three may be left out.
	void OnCreate(const char* _pParam) override;

	// Smooth fractal noise in [0, 1] over eight octaves of the random table, weighted by
	// _pTable (eight floats), at _x; takes two random values per octave from the
	// running seed.
	static fp32 FractalNoise(const fp32* _pTable, fp32 _x, int32& _Seed);

private:
	void AddPoint(fp32 _v, fp32 _r, fp32 _Theta, fp32 _w, fp32 _AlphaFactor);
	void Subdivide(const fp32* _pA, const fp32* _pB, fp32 _ar, fp32 _aTheta, fp32 _aw, int _Depth);
};

#endif
