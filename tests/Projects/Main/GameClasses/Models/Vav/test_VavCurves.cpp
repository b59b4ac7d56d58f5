// The numeric building blocks of the particle-effect engine: the wave shapes and their
// hash, the constant and periodic envelopes, the Bezier curves and the lattice noise.
#include "NoiseHash.h"
#include "VavBezier.h"
#include "VavEnvelope.h"
#include "VavWaveShapes.h"

#include "Misc/MRegistry.h"

#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <algorithm>
#include <limits>
#include <vector>

using namespace vav;

namespace
{
typedef fp32 (*PFN_Shape)(fp32, fp32, fp32, fp32);

struct CShapeCase
{
	const char* m_pName;
	PFN_Shape m_pfnShape;
	fp32 m_x, m_Bias;
	fp32 m_Expected;
};
} // namespace

TEST(VavWaveShapes, HashAndShapesAtHandWorkedPoints)
{
	// hash(0) = (-771171059 & 0x7FFFFFFF) / 2^31 = 1376312589 / 2^31.
	EXPECT_NEAR(hash(0), 0.64089549f, 1e-7f);
	EXPECT_NEAR(hash(1), 0.61318653f, 1e-7f);

	const CShapeCase lCases[] = {
		{"smooth(0.5)", smooth, 0.5f, 0.0f, 0.5f},
		{"linear(0.25)", linear, 0.25f, 0.0f, 0.25f},
		{"linear(1.25): an odd interval falls", linear, 1.25f, 0.0f, 0.75f},
		{"square(0.4)", square, 0.4f, 0.0f, 0.0f},
		{"square(0.6)", square, 0.6f, 0.0f, 1.0f},
		{"bias 0.5 on linear(0.5): 0.5 / (0.5 + 0.25)", linear, 0.5f, 0.5f, 0.6666667f},
		{"bias -0.5 on linear(0.5): 0.25 / 0.75", linear, 0.5f, -0.5f, 0.3333333f},
		{"smooth(0.25) = 0.0625 x 2.5", smooth, 0.25f, 0.0f, 0.15625f},
		// A negative whole number takes the interval below it: -1 ends the rising
		// interval [-2, -1], -2 ends the falling interval [-3, -2].
		{"linear(-1)", linear, -1.0f, 0.0f, 1.0f},
		{"square(-1)", square, -1.0f, 0.0f, 1.0f},
		{"smooth(-1)", smooth, -1.0f, 0.0f, 1.0f},
		{"linear(-2)", linear, -2.0f, 0.0f, 0.0f},
		{"linear(-0.25): interval -1, odd, falling", linear, -0.25f, 0.0f, 0.25f},
		{"linear(2): interval 2 starts at 0", linear, 2.0f, 0.0f, 0.0f},
	};
	for (const CShapeCase& C : lCases)
		EXPECT_NEAR(C.m_pfnShape(C.m_x, C.m_Bias, 0.0f, 0.0f), C.m_Expected, 1e-6f) << C.m_pName;
}

TEST(VavWaveShapes, JitterBiasAndAmplitudeNoiseStayInTheUnitInterval)
{
	const PFN_Shape lpShapes[3] = {smooth, linear, square};
	const fp32 lBias[] = {-0.9f, 0.0f, 0.9f};
	const fp32 lJitter[] = {0.0f, 0.5f, 1.0f};
	const fp32 lAmp[] = {0.0f, 0.5f, 1.0f};
	int nOutside = 0;
	for (PFN_Shape pfn : lpShapes)
		for (fp32 b : lBias)
			for (fp32 j : lJitter)
				for (fp32 a : lAmp)
					for (int i = -2000; i <= 2000; i++)
					{
						const fp32 v = pfn(fp32(i) * 0.00731f, b, j, a);
						if (!(v >= 0.0f && v <= 1.0f))
							nOutside++;
					}
	EXPECT_EQ(nOutside, 0);
	// Amplitude noise narrows the swing of every period: with a = 1 the minimum of a
	// rising interval is lifted off 0 by half a hash.
	EXPECT_GT(linear(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
	// Arguments far beyond the integers and NaN are safe.
	EXPECT_TRUE(std::isnan(smooth(std::numeric_limits<fp32>::quiet_NaN(), 0, 0.5f, 0.5f)));
	const fp32 vHuge = linear(3.0e38f, 0.0f, 1.0f, 1.0f);
	EXPECT_TRUE(vHuge >= 0.0f && vHuge <= 1.0f);
}

TEST(VavEnvelope, ConstantAndPeriodicParseEvaluateAndPrint)
{
	CVavEnvelope_Value V;
	V.parse("2.5,7");
	EXPECT_EQ(V.evaluate(), 2.5f);
	EXPECT_EQ(V.getValue(), 2.5f);
	EXPECT_STREQ(V.print().Str(), "2.500000");
	EXPECT_STREQ(V.getName().Str(), "Value");
	EXPECT_STREQ(V.getKinds().Str(), "f");
	EXPECT_STREQ(V.getRanges().Str(), "i,i");
	V.parse("");
	EXPECT_EQ(V.evaluate(), 0.0f);
	V.parse("pear");
	EXPECT_EQ(V.evaluate(), 0.0f);

	CVavEnvelope_Period P;
	P.parse("1,10,2");
	EXPECT_EQ(P.m_Frequency, 1.0f);
	EXPECT_EQ(P.m_Centre, 10.0f);
	EXPECT_EQ(P.m_Amplitude, 2.0f);
	EXPECT_EQ(P.m_AmpNoise, 0.0f);
	EXPECT_EQ(P.m_Jitter, 0.0f);
	EXPECT_EQ(P.m_Bias, 0.0f);
	EXPECT_EQ(P.m_Waveform, 0);
	EXPECT_EQ(P.m_Phase, 0.0f);
	EXPECT_EQ(P.getValue(), 2.0f);
	// Rises from 8 to 12 over the first unit of internal time, falls back over the
	// second: (smooth - 0.5) x 2 x 2 + 10.
	const fp32 lExpected[] = {8.0f, 8.625f, 10.0f, 11.375f, 12.0f, 11.375f, 10.0f, 8.625f, 8.0f};
	for (int i = 0; i < 9; i++)
	{
		EXPECT_NEAR(P.evaluate(), lExpected[i], 1e-5f) << "time " << P.m_Time;
		P.update(0.25f);
	}
	EXPECT_STREQ(P.print().Str(), "1.000000,10.000000,2.000000,0.000000,0.000000,0.000000,0,0.000000");
	EXPECT_STREQ(P.getName().Str(), "Period");
	EXPECT_STREQ(P.getKinds().Str(), "f,f,f,f,f,f,f,f");
	EXPECT_STREQ(P.getRanges().Str(), "0,i,i,i,0,i,0,1,0,1,0,1,0,2,0,1");

	// Parsing keeps the time; waveform 3 is no shape at all.
	P.parse("1,10,2,0,0,0,3,0.5");
	EXPECT_EQ(P.m_Time, 2.25f);
	EXPECT_EQ(P.m_Waveform, 3);
	EXPECT_EQ(P.m_Phase, 0.5f);
	EXPECT_EQ(P.evaluate(), 0.0f);
	// The waveform keeps the low 8 bits of its integer: 258 is the square.
	P.parse("0,0,1,0,0,0,258,0.25");
	EXPECT_EQ(P.m_Waveform, 2);
	EXPECT_STREQ(P.print().Str(), "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,2,0.250000");

	EXPECT_EQ(CreateEnvelope(3, "1"), nullptr);
	CVavEnvelope* pEnv = CreateEnvelope(VAV_ENVELOPE_PERIOD, "0,4");
	ASSERT_NE(pEnv, nullptr);
	EXPECT_EQ(pEnv->m_Type, VAV_ENVELOPE_PERIOD);
	EXPECT_EQ(pEnv->evaluate(), 4.0f); // smooth(0) = 0, amplitude 0: the centre
	delete pEnv;
}

TEST(VavEnvelope, WrittenEntriesReadBackThroughTheRegistry)
{
	spCRegistry spEnvelopes = new CRegistry_Dynamic;
	spEnvelopes->SetThisKey("Envelopes", "");
	CVavEnvelope_Value V(0.0f);
	CVavEnvelope_Period P(0.5f, -3.0f, 1.25f, 0.125f, 0.25f, -0.5f, 1, 0.75f);
	V.write(0, spEnvelopes);
	P.write(3, spEnvelopes);
	// Writing an entry again replaces it and moves it to the end.
	V.m_Value = 6.5f;
	V.write(0, spEnvelopes);
	ASSERT_EQ(spEnvelopes->GetNumChildren(), 2);
	const CRegistry* pPeriod = spEnvelopes->GetChild(0);
	const CRegistry* pValue = spEnvelopes->GetChild(1);
	EXPECT_STREQ(pValue->GetThisName().Str(), "Value_0");
	EXPECT_STREQ(pPeriod->GetThisName().Str(), "Period_3");
	EXPECT_EQ(pValue->GetValuei("ParamIndex"), 0);
	EXPECT_EQ(pValue->GetValuei("Type"), 1);
	EXPECT_STREQ(pValue->GetValue("Params").Str(), "6.500000");
	EXPECT_EQ(pPeriod->GetValuei("ParamIndex"), 3);
	EXPECT_EQ(pPeriod->GetValuei("Type"), 2);

	CVavEnvelope* pBack = CreateEnvelope(pPeriod->GetValuei("Type"), pPeriod->GetValue("Params"));
	ASSERT_NE(pBack, nullptr);
	CVavEnvelope_Period& R = *static_cast<CVavEnvelope_Period*>(pBack);
	EXPECT_EQ(R.m_Frequency, 0.5f);
	EXPECT_EQ(R.m_Centre, -3.0f);
	EXPECT_EQ(R.m_Amplitude, 1.25f);
	EXPECT_EQ(R.m_AmpNoise, 0.125f);
	EXPECT_EQ(R.m_Jitter, 0.25f);
	EXPECT_EQ(R.m_Bias, -0.5f);
	EXPECT_EQ(R.m_Waveform, 1);
	EXPECT_EQ(R.m_Phase, 0.75f);
	delete pBack;
}

TEST(VavBezier, EqualControlValuesAndEndPoints)
{
	const CFastBezier Flat(3.5f, 3.5f, 3.5f, 3.5f);
	const fp32 lValues[16] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
	const CFastBezierVec4D Flat4(lValues);
	const CFastBezierVec Flat3(CVec3Dfp32(-1, 0, 9), CVec3Dfp32(-1, 0, 9), CVec3Dfp32(-1, 0, 9), CVec3Dfp32(-1, 0, 9));
	for (fp32 t : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f})
	{
		EXPECT_FLOAT_EQ(Flat.interpolate(t), 3.5f) << t;
		fp32 lOut[4];
		Flat4.interpolate(lOut, t);
		for (int c = 0; c < 4; c++)
			EXPECT_FLOAT_EQ(lOut[c], fp32(c + 1)) << t;
		CVec3Dfp32 v;
		Flat3.interpolate(v, t);
		EXPECT_FLOAT_EQ(v.x, -1.0f);
		EXPECT_FLOAT_EQ(v.y, 0.0f);
		EXPECT_FLOAT_EQ(v.z, 9.0f);
	}
	// (1-t)^3 c0 + 3 t (1-t)^2 c1 + 3 t^2 (1-t) c2 + t^3 c3 at t = 0.5: (0 + 3 + 0 + 8) / 8.
	const CFastBezier Curve(0, 1, 0, 8);
	EXPECT_FLOAT_EQ(Curve.interpolate(0.0f), 0.0f);
	EXPECT_FLOAT_EQ(Curve.interpolate(1.0f), 8.0f);
	EXPECT_FLOAT_EQ(Curve.interpolate(0.5f), 11.0f / 8.0f);
}

TEST(VavNoise, TablesOfTheConstructionGenerator)
{
	CNoiseHash N;
	EXPECT_EQ(N.m_pHash[0], 2291);
	EXPECT_EQ(N.m_pHash[1], 2574);
	EXPECT_EQ(N.m_pHash[2], 3654);
	EXPECT_EQ(N.m_pHash[3], 1557);
	EXPECT_EQ(N.m_pHash[4095], 3088);
	// A permutation of 0-4095.
	std::vector<int> lSeen(4096, 0);
	for (int i = 0; i < 4096; i++)
		lSeen[N.m_pHash[i]]++;
	EXPECT_EQ(std::count(lSeen.begin(), lSeen.end(), 1), 4096);
	EXPECT_EQ(N.m_nWaves, 10);
	EXPECT_NEAR(N.m_pWaveFreq[0], 0.1233763f, 1e-6f);
	EXPECT_NEAR(N.m_pSine[250], 1.0f, 1e-6f);
	// The ten directions are the same normalised vector.
	for (int j = 1; j < 10; j++)
		EXPECT_EQ(N.m_pWaveDir[j].x, N.m_pWaveDir[0].x);

	const fp32 lQuoted[12] = {-1.0f, 0.604974f, -0.937102f, 0.414115f, 0.576226f, -0.0161593f, 0.432334f, 0.103685f,
		0.590539f, 0.0286412f, 0.46981f, -0.84622f};
	for (int i = 0; i < 12; i++)
		EXPECT_EQ(CNoiseHash::ms_lGradients[i], lQuoted[i]) << i;
	EXPECT_EQ(CNoiseHash::ms_lGradients[266], 0.566186f);
	for (int i = 0; i < CNoiseHash::GRADIENT_SIZE; i++)
		EXPECT_TRUE(CNoiseHash::ms_lGradients[i] >= -1.0f && CNoiseHash::ms_lGradients[i] <= 1.0f) << i;

	// Two instances see one noise field.
	CNoiseHash N2;
	EXPECT_EQ(N.Noise(0.3f, 1.7f, -2.2f), N2.Noise(0.3f, 1.7f, -2.2f));
}

// Every bit of the scalar noise, the vector noise and its one- and four-octave sums
// along a path of 256 points crossing many cells, folded into one FNV-1a digest: a
// faster kernel must give the same field.
TEST(VavNoise, FieldBitsAlongAPath)
{
	const CNoiseHash N;
	uint64 h = 1469598103934665603ull;
	const auto Mix = [&h](fp32 _f) {
		const uint32 u = std::bit_cast<uint32>(_f);
		for (int b = 0; b < 4; b++)
		{
			h ^= (u >> (8 * b)) & 255;
			h *= 1099511628211ull;
		}
	};
	for (int i = 0; i < 256; i++)
	{
		const fp32 x = fp32(i) * 0.0731f - 3.1f, y = fp32(i) * 0.0413f + 0.7f, z = fp32(i) * -0.0197f + 11.3f;
		CVec3Dfp32 v;
		for (int nOctaves : {0, 1, 4})
		{
			if (nOctaves == 0)
				N.DNoise(v, x, y, z);
			else
				N.DTurbulence(v, x, y, z, nOctaves);
			Mix(v.x);
			Mix(v.y);
			Mix(v.z);
		}
		Mix(N.Noise(x, y, z));
	}
	EXPECT_EQ(h, 0x11fc8fd7bd9490c2ull);
}

TEST(VavNoise, LatticePointsOctavesAndHostileCoordinates)
{
	CNoiseHash N;
	const int16* H = N.m_pHash;
	const fp32* G = CNoiseHash::ms_lGradients;
	const int lPoints[][3] = {{0, 0, 0}, {3, -2, 7}, {-40, 12, 5}, {1, 1, 1}};
	for (const auto& p : lPoints)
	{
		// The hash chain over the coordinates moved by 10000.
		const int a = (p[0] + 10000) & 4095, b = (p[1] + 10000) & 4095, c = (p[2] + 10000) & 4095;
		int h = H[a];
		h = H[b ^ h];
		h = H[c ^ h];
		const int m = h & 255;
		fp32 Expected = 0.5f + 0.5f * G[m];
		Expected = (Expected < 0.0f) ? 0.0f : ((Expected > 1.0f) ? 1.0f : Expected);
		EXPECT_FLOAT_EQ(N.Noise(fp32(p[0]), fp32(p[1]), fp32(p[2])), Expected) << p[0] << "," << p[1] << "," << p[2];
		CVec3Dfp32 d;
		N.DNoise(d, fp32(p[0]), fp32(p[1]), fp32(p[2]));
		EXPECT_FLOAT_EQ(d.x, 0.5f * G[m]);
		EXPECT_FLOAT_EQ(d.y, 0.5f * G[m + 4]);
		EXPECT_FLOAT_EQ(d.z, 0.5f * G[m + 8]);
	}

	const fp32 x = 0.37f, y = -1.61f, z = 2.05f;
	EXPECT_FLOAT_EQ(N.turbulence(x, y, z, 3), N.Noise(x, y, z) + 0.5f * N.Noise(2 * x, 2 * y, 2 * z) +
												  0.25f * N.Noise(4 * x, 4 * y, 4 * z));
	EXPECT_EQ(N.turbulence(x, y, z, 1), N.Noise(x, y, z));
	EXPECT_EQ(N.turbulence(x, y, z, 0), N.Noise(x, y, z));
	CVec3Dfp32 a, b, c;
	N.DTurbulence(a, x, y, z, 2);
	N.DNoise(b, x, y, z);
	N.DNoise(c, 2 * x, 2 * y, 2 * z);
	EXPECT_FLOAT_EQ(a.x, b.x + 0.5f * c.x);
	EXPECT_FLOAT_EQ(a.z, b.z + 0.5f * c.z);
	// An octave count from a template is held at 8.
	EXPECT_EQ(N.turbulence(x, y, z, 1000000), N.turbulence(x, y, z, 8));
	N.DTurbulence(a, x, y, z, 0x7FFFFFFF);
	N.DTurbulence(b, x, y, z, 8);
	EXPECT_EQ(a.y, b.y);

	for (int i = 0; i < 500; i++)
	{
		const fp32 v = N.Noise(fp32(i) * 0.173f - 40.0f, fp32(i) * 0.071f, fp32(i) * -0.31f);
		EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
	}
	// Huge, infinite and NaN coordinates neither crash nor leave [0, 1] but for NaN.
	const fp32 Inf = std::numeric_limits<fp32>::infinity(), NaN = std::numeric_limits<fp32>::quiet_NaN();
	const fp32 vHuge = N.Noise(3.0e38f, -3.0e38f, 1.0e20f);
	EXPECT_TRUE(vHuge >= 0.0f && vHuge <= 1.0f);
	EXPECT_TRUE(std::isnan(N.Noise(Inf, 0, 0)) || (N.Noise(Inf, 0, 0) >= 0.0f && N.Noise(Inf, 0, 0) <= 1.0f));
	N.DTurbulence(a, NaN, 1.0f, 2.0f, 4);
	EXPECT_TRUE(std::isnan(a.x));
}
