// The value curve of the key-driven particle models.
#include "ParticleCurve.h"

#include "MMisc.h"
#include "SinRandTable.h"

CParticleCurve::CParticleCurve()
	: m_StartLow(0.0f), m_StartHigh(0.0f), m_EndLow(0.0f), m_EndHigh(0.0f), m_NoiseFrequency(0.0f),
	  m_NoisePhaseSpread(0.0f), m_Mode(PARTICLECURVE_ZERO)
{
}

// Neither Set nor a direct write to the fields refreshes m_Mode, so this must run again after they
// change.
void CParticleCurve::UpdateMode()
{
	// The comparisons are exact. Start 1..1 and end 3..3 is linear; start 1..2 and end 3..3 is
	// random at frequency 0 and noise at 0.5.
	const bool bNoRange = (m_StartLow == m_StartHigh) && (m_EndLow == m_EndHigh);
	if (bNoRange && m_StartLow == m_EndLow)
		m_Mode = (m_StartLow == 0.0f) ? PARTICLECURVE_ZERO : PARTICLECURVE_CONSTANT;
	else if (bNoRange)
		m_Mode = PARTICLECURVE_LINEAR;
	else
		m_Mode = (m_NoiseFrequency == 0.0f) ? PARTICLECURVE_RANDOM : PARTICLECURVE_NOISE;
}

// Does not consult m_Mode. With low 2, high 6 and a table value of 0.25 the result is 3.
fp32 CParticleCurve::Evaluate(fp32 _NoiseTime, fp32 _t, const CSinRandTable* _pNoise) const
{
	const CSinRandTable& Noise = _pNoise ? *_pNoise : CSinRandTable::GetShared();
	const fp32 Lo = Low(_t);
	return Lo + Noise.GetRand(_NoiseTime * m_NoiseFrequency) * (High(_t) - Lo);
}

void CParticleCurve::EvaluateVector(CVec3Dfp32& _Out, fp32 _NoiseTime, fp32 _t, int32& _Seed,
	const CSinRandTable* _pNoise) const
{
	const CSinRandTable& Noise = _pNoise ? *_pNoise : CSinRandTable::GetShared();
	const fp32 Lo = Low(_t);
	const fp32 Range = High(_t) - Lo;
	for (int i = 0; i < 3; i++)
	{
		// The phase is added before the frequency is applied, so the spread is in units of noise
		// time. With a spread of 0 the three axes get the same value, yet the seed still advances.
		const fp32 Phase = MFloat_GetRand(_Seed) * m_NoisePhaseSpread;
		// Stepping through uint32 lets the largest seed wrap instead of overflowing a signed
		// integer.
		_Seed = int32(uint32(_Seed) + 1u);
		_Out.k[i] = Lo + Noise.GetRand((_NoiseTime + Phase) * m_NoiseFrequency) * Range;
	}
}

void CParticleCurve::GetRandomVector(CVec3Dfp32& _Out, fp32 _t, int32& _Seed) const
{
	const fp32 Lo = Low(_t);
	const fp32 Range = High(_t) - Lo;
	for (int i = 0; i < 3; i++)
	{
		_Out.k[i] = Lo + MFloat_GetRand(_Seed) * Range;
		_Seed = int32(uint32(_Seed) + 1u);
	}
}

fp32 CParticleCurve::GetRandomValue(fp32 _t, int32& _Seed) const
{
	const fp32 Lo = Low(_t);
	const fp32 r = MFloat_GetRand(_Seed);
	_Seed = int32(uint32(_Seed) + 1u);
	return Lo + r * (High(_t) - Lo);
}
