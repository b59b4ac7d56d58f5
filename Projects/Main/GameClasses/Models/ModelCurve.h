// A small keyed curve over time that effect models fill on the stack and evaluate a
// few times per frame (an expansion radius, a brightness), with five interpolation
// modes and a debugging view into a wire container.
#ifndef MODELCURVE_H
#define MODELCURVE_H

#include "MMath.h"

class CWireContainer;

class CModelCurveKey
{
public:
	fp32 m_Time;
	fp32 m_Value;
	fp32 m_Tension;
	fp32 m_Continuity;
	fp32 m_Bias;
};

enum
{
	MODELCURVE_STEP = 0,   // the value of the key before
	MODELCURVE_LINEAR = 1,
	MODELCURVE_COSINE = 2, // v_i + (0.5 - 0.5 cos(pi s)) (v_i+1 - v_i)
	MODELCURVE_CUBIC = 3,  // Spline_Point4 through four values
	MODELCURVE_TCB = 4,    // Kochanek-Bartels (tension, continuity, bias)
};

class CModelCurve
{
public:
	const CModelCurveKey* m_pKeys; // sorted by increasing time; owned by the caller
	int32 m_nKeys;
	int32 m_Mode;
	uint8 m_bExtrapolate;          // mode 4 only: continue the spline past the end keys

	CModelCurve() : m_pKeys(nullptr), m_nKeys(0), m_Mode(MODELCURVE_LINEAR), m_bExtrapolate(0) {}
	CModelCurve(const CModelCurveKey* _pKeys, int _nKeys, int _Mode)
		: m_pKeys(_pKeys), m_nKeys(_nKeys), m_Mode(_Mode), m_bExtrapolate(0)
	{
	}

	// The curve at _Time: 0 without keys, the one key's value with one key, the end
	// values outside the keys (mode 4 with the extrapolate flag excepted); an unknown
	// mode gives 0 between the first and the last key.
	fp32 GetValue(fp32 _Time) const;
	// The Kochanek-Bartels spline. With fewer than two keys: the first key's value (0
	// without keys); a segment of zero length gives its first key's value.
	fp32 GetValueTCB(fp32 _Time) const;
	// Draws the keys as markers and the curve (about 1000 segments from half a second
	// before the first key to half a second after the last) in the world's x-z plane
	// at (scale x time, 0, scale x value). Null container: nothing.
	void RenderDebug(CWireContainer* _pWC, fp32 _Scale, CPixel32 _LineColor, CPixel32 _KeyColor, fp32 _Duration) const;

private:
	// The first i with time_i < t <= time_i+1, the search ending at the last segment.
	int FindSegment(fp32 _Time) const;
};

#endif
