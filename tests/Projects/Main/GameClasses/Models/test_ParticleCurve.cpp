// The particle models' value curve: its modes and its four evaluations.
#include "ParticleCurve.h"

#include "MMisc.h"
#include "SinRandTable.h"

#include <gtest/gtest.h>

namespace
{
// UpdateMode runs last because m_Mode is derived from the four values and the frequency set before
// it.
CParticleCurve Curve(fp32 _sl, fp32 _sh, fp32 _el, fp32 _eh, fp32 _Freq = 0.0f)
{
	CParticleCurve C;
	C.m_StartLow = _sl;
	C.m_StartHigh = _sh;
	C.m_EndLow = _el;
	C.m_EndHigh = _eh;
	C.m_NoiseFrequency = _Freq;
	C.UpdateMode();
	return C;
}
} // namespace

TEST(ParticleCurve, ModesFollowTheFourValuesAndTheNoiseFrequency)
{
	EXPECT_EQ(CParticleCurve().m_Mode, 1u);
	// Mode 1 is all zero, 2 one constant, 4 a start and an end without a range, 8 a range without
	// a frequency, 16 a range with one. A range at one end is enough for 8 or 16.
	struct
	{
		fp32 sl, sh, el, eh, f;
		uint32 Mode;
	} lCases[] = {
		{0, 0, 0, 0, 0, 1},
		{0, 0, 0, 0, 3, 1},   // no range: the frequency does not matter
		{4, 4, 4, 4, 0, 2},
		{-2, -2, -2, -2, 5, 2},
		{1, 1, 4, 4, 0, 4},
		{0, 0, 1, 1, 2, 4},
		{1, 2, 1, 2, 0, 8},
		{1, 1, 1, 2, 0, 8},   // only the end differs
		{1, 2, 1, 2, 0.5f, 16},
		{0, 0, 0, 1, 1, 16},
	};
	for (const auto& c : lCases)
		EXPECT_EQ(Curve(c.sl, c.sh, c.el, c.eh, c.f).m_Mode, c.Mode) << c.sl << " " << c.sh << " " << c.el << " " << c.eh << " " << c.f;
}

TEST(ParticleCurve, EvaluateSamplesTheNoiseInsideTheRangeAtTheAge)
{
	const CSinRandTable& N = CSinRandTable::GetShared();
	// Without a frequency every noise time gives n(0) of the range.
	const CParticleCurve Still = Curve(10, 20, 30, 60);
	for (fp32 Time : {0.0f, 1.5f, 77.0f})
		EXPECT_FLOAT_EQ(Still.Evaluate(Time, 0.5f), 20.0f + N.GetRand(0.0f) * (40.0f - 20.0f)) << Time;
	// The noise is read at time x frequency, 2.0 x 0.3 = 0.6. Age 1 uses the end range 30..60, age
	// 0 the start range 10..20.
	const CParticleCurve Noisy = Curve(10, 20, 30, 60, 0.3f);
	EXPECT_FLOAT_EQ(Noisy.Evaluate(2.0f, 1.0f), 30.0f + N.GetRand(0.6f) * 30.0f);
	EXPECT_FLOAT_EQ(Noisy.Evaluate(2.0f, 0.0f), 10.0f + N.GetRand(0.6f) * 10.0f);
}

TEST(ParticleCurve, RandomFormsDrawXYZInOrderAndAdvanceTheSeed)
{
	// At age 0.5 the range is 50..155, half way from 0..10 to 100..300. Seeds 510, 511 and 512 are
	// drawn, and 512 wraps to entry 0.
	const CParticleCurve C = Curve(0, 10, 100, 300);
	int32 Seed = 510; // wraps around the 512-entry table
	CVec3Dfp32 v;
	C.GetRandomVector(v, 0.5f, Seed);
	EXPECT_EQ(Seed, 513);
	for (int i = 0; i < 3; i++)
		EXPECT_FLOAT_EQ(v.k[i], 50.0f + MFloat_GetRand(510 + i) * (155.0f - 50.0f)) << i;

	Seed = 7;
	EXPECT_FLOAT_EQ(C.GetRandomValue(1.0f, Seed), 100.0f + MFloat_GetRand(7) * 200.0f);
	EXPECT_EQ(Seed, 8);

	// With the range 0..1 the result is the noise itself, so the check shows the phase: the random
	// spread is added to the time before the frequency scales both.
	CParticleCurve P = Curve(0, 1, 0, 1, 0.1f);
	P.m_NoisePhaseSpread = 100.0f;
	Seed = 20;
	P.EvaluateVector(v, 3.0f, 0.0f, Seed);
	EXPECT_EQ(Seed, 23);
	for (int i = 0; i < 3; i++)
		EXPECT_FLOAT_EQ(v.k[i], CSinRandTable::GetShared().GetRand((3.0f + MFloat_GetRand(20 + i) * 100.0f) * 0.1f)) << i;
}
