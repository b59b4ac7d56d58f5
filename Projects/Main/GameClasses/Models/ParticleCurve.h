// The value curve of the key-driven particle models: a value over a particle's
// normalised age t (0 at birth, 1 at the end of its life) that lies inside a random
// range, low(t) = start low + (end low - start low) t to high(t) = start high +
// (end high - start high) t. Where inside the range a particle's value falls comes
// either from the particle's own random draws or from the shared noise table sampled
// at a noise time, so a curve can jitter smoothly over time.
#ifndef PARTICLECURVE_H
#define PARTICLECURVE_H

#include "MMath.h"

class CSinRandTable;

enum
{
	PARTICLECURVE_ZERO = 1,        // 0 everywhere
	PARTICLECURVE_CONSTANT = 2,    // one non-zero value everywhere
	PARTICLECURVE_LINEAR = 4,      // no range: start to end
	PARTICLECURVE_RANDOM = 8,      // a range, no noise frequency
	PARTICLECURVE_NOISE = 16,      // a range with a noise frequency
};

class CParticleCurve
{
public:
	fp32 m_StartLow;
	fp32 m_StartHigh;
	fp32 m_EndLow;
	fp32 m_EndHigh;
	fp32 m_NoiseFrequency;  // multiplies the noise time
	fp32 m_NoisePhaseSpread; // random phase range per axis of EvaluateVector
	uint32 m_Mode;          // one PARTICLECURVE_* bit, from UpdateMode

	// Everything 0, mode PARTICLECURVE_ZERO.
	CParticleCurve();

	// All four values at once.
	void Set(fp32 _Value) { m_StartLow = m_StartHigh = m_EndLow = m_EndHigh = _Value; }
	// The mode from the four values and the noise frequency; called once the keys are
	// read.
	void UpdateMode();

	fp32 Low(fp32 _t) const { return m_StartLow + (m_EndLow - m_StartLow) * _t; }
	fp32 High(fp32 _t) const { return m_StartHigh + (m_EndHigh - m_StartHigh) * _t; }

	// low(t) + N(noise time x frequency) (high(t) - low(t)), N the table's value (the
	// shared CSinRandTable when _pNoise is null).
	fp32 Evaluate(fp32 _NoiseTime, fp32 _t, const CSinRandTable* _pNoise = nullptr) const;
	// Per axis x, y, z: low(t) + N((noise time + R(seed) x phase spread) x frequency) x
	// (high(t) - low(t)), one draw of the engine's random table per axis; the seed
	// advances by three.
	void EvaluateVector(CVec3Dfp32& _Out, fp32 _NoiseTime, fp32 _t, int32& _Seed,
		const CSinRandTable* _pNoise = nullptr) const;
	// Per axis low(t) + R(seed) (high(t) - low(t)), three draws x, y, z; the seed
	// advances by three.
	void GetRandomVector(CVec3Dfp32& _Out, fp32 _t, int32& _Seed) const;
	// low(t) + R(seed) (high(t) - low(t)); the seed advances by one.
	fp32 GetRandomValue(fp32 _t, int32& _Seed) const;
	// The largest of the two high values (what a bound must allow for).
	fp32 MaxHigh() const { return (m_StartHigh > m_EndHigh) ? m_StartHigh : m_EndHigh; }
};

#endif
