// Keyed curves: the five modes, the ends, the Kochanek-Bartels spline against a
// uniform cardinal reference, and the debugging view.
#include "ModelCurve.h"

#include "ModelHistory.h"
#include "Raster/MWireContainer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Values run from 0 to 10 over one second, so a result divided by 10 is the blend factor of the
// mode.
const CModelCurveKey s_lLine[2] = {{0.0f, 0.0f, 0, 0, 0}, {1.0f, 10.0f, 0, 0, 0}};
}

TEST(ModelCurve, LinearCosineCubicAndUnknownModes)
{
	// Times outside the keys give the nearest end value, even for the unknown mode 5: it answers
	// 10 at time 3 but 0 at 0.5. The end check therefore comes before the choice of mode.
	struct
	{
		int m_Mode;
		fp32 m_t;
		fp32 m_Value;
	} lCases[] = {
		{1, 0.25f, 2.5f}, {1, -1.0f, 0.0f}, {1, 2.0f, 10.0f}, {2, 0.5f, 5.0f},
		{2, 0.25f, 10.0f * (0.5f - 0.5f * std::cos(0.25f * fp32(M_PI)))},
		{0, 0.7f, 0.0f}, {5, 0.5f, 0.0f}, {5, -1.0f, 0.0f}, {5, 3.0f, 10.0f},
	};
	for (const auto& c : lCases)
	{
		const CModelCurve Curve(s_lLine, 2, c.m_Mode);
		EXPECT_NEAR(Curve.GetValue(c.m_t), c.m_Value, 1e-5f) << c.m_Mode << " " << c.m_t;
	}
	// The same cosine case as a plain number: 0.5 - 0.5 cos(45 degrees) = 0.14645, times 10.
	EXPECT_NEAR(CModelCurve(s_lLine, 2, 2).GetValue(0.25f), 1.4645f, 1e-4f);

	const CModelCurveKey lKeys[5] = {{0, 1, 0, 0, 0}, {1, 4, 0, 0, 0}, {2, -2, 0, 0, 0}, {4, 3, 0, 0, 0}, {5, 0, 0, 0, 0}};
	const CModelCurve Cubic(lKeys, 5, 3);
	for (const CModelCurveKey& K : lKeys)
		EXPECT_NEAR(Cubic.GetValue(K.m_Time), K.m_Value, 1e-5f) << K.m_Time;
	// Time 1.5 is halfway between the keys at 1 and 2. The neighbours' values go in unweighted,
	// although the key after them is two seconds away and not one.
	EXPECT_NEAR(Cubic.GetValue(1.5f), Spline_Point4(1.0f, 4.0f, -2.0f, 3.0f, 0.5f), 1e-5f);
	// One key, and none.
	for (int Mode = 0; Mode <= 5; Mode++)
	{
		// The key with value 4 is used so that the answer differs from the 0 given for no keys.
		EXPECT_EQ(CModelCurve(lKeys + 1, 1, Mode).GetValue(-3.0f), 4.0f) << Mode;
		EXPECT_EQ(CModelCurve(lKeys, 0, Mode).GetValue(1.0f), 0.0f) << Mode;
	}
}

TEST(ModelCurve, TcbWithoutTensionContinuityAndBiasIsTheCardinalSpline)
{
	// Key times equal their indices, so segment i covers times i to i + 1 and s is the time less
	// i.
	const CModelCurveKey lKeys[4] = {{0, 2, 0, 0, 0}, {1, 5, 0, 0, 0}, {2, -1, 0, 0, 0}, {3, 4, 0, 0, 0}};
	const CModelCurve Curve(lKeys, 4, 4);
	// Uniform keys: tangents (v_i+1 - v_i-1) / 2, the ends mirrored.
	auto Reference = [&](int i, fp32 s) {
		// Mirrored ends: V(-1) = 2 x 2 - 5 = -1 and V(4) = 2 x 4 + 1 = 9.
		auto V = [&](int k) {
			if (k < 0)
				return 2.0f * lKeys[0].m_Value - lKeys[1].m_Value;
			if (k > 3)
				return 2.0f * lKeys[3].m_Value - lKeys[2].m_Value;
			return lKeys[k].m_Value;
		};
		const fp32 m0 = 0.5f * (V(i + 1) - V(i - 1)), m1 = 0.5f * (V(i + 2) - V(i));
		const fp32 s2 = s * s, s3 = s2 * s;
		return V(i) * (2 * s3 - 3 * s2 + 1) + V(i + 1) * (3 * s2 - 2 * s3) + m0 * (s3 - 2 * s2 + s) + m1 * (s3 - s2);
	};
	for (int i = 0; i < 3; i++)
		for (fp32 s : {0.0f, 0.3f, 0.5f, 0.9f})
			EXPECT_NEAR(Curve.GetValue(fp32(i) + s), Reference(i, s), 1e-5f) << i << " " << s;
	EXPECT_EQ(Curve.GetValue(-1.0f), 2.0f);
	EXPECT_EQ(Curve.GetValue(9.0f), 4.0f);
	// A copy, so that Curve itself keeps holding its end values.
	CModelCurve Extrapolated = Curve;
	Extrapolated.m_bExtrapolate = 1;
	// Past the last key the last segment's polynomial simply runs on, with s = 1.5; the result is
	// 4.4375, not the held 4.
	EXPECT_NEAR(Extrapolated.GetValue(3.5f), Reference(2, 1.5f), 1e-4f);

	// Tension 1 flattens the tangents: a plain Hermite ease between the keys.
	const CModelCurveKey lTense[2] = {{0, 0, 1, 0, 0}, {1, 10, 1, 0, 0}};
	EXPECT_NEAR(CModelCurve(lTense, 2, 4).GetValue(0.5f), 5.0f, 1e-5f);
	// With zero tangents only 3s^2 - 2s^3 is left: 0.1875 - 0.03125 = 0.15625, times 10.
	EXPECT_NEAR(CModelCurve(lTense, 2, 4).GetValue(0.25f), 10.0f * (3 * 0.0625f - 2 * 0.015625f), 1e-5f);

	// Fewer than two keys and equal key times are answered, not read past or divided by.
	EXPECT_EQ(CModelCurve(lKeys, 1, 4).GetValue(0.5f), 2.0f);
	EXPECT_EQ(CModelCurve(lKeys, 0, 4).GetValue(0.5f), 0.0f);
	const CModelCurveKey lSame[3] = {{1, 3, 0, 0, 0}, {1, 7, 0, 0, 0}, {1, 9, 0, 0, 0}};
	CModelCurve Same(lSame, 3, 4);
	Same.m_bExtrapolate = 1;
	const fp32 v = Same.GetValue(1.0f);
	// Only a finite result is required; which of the three values wins is left open.
	EXPECT_TRUE(std::isfinite(v));
}

TEST(ModelCurve, RenderDebugDrawsKeysAndAboutAThousandSegments)
{
	TPtr<CWireContainer> spWC = new CWireContainer;
	// Room for well over the 1006 lines expected: 1000 segments and two markers of three.
	spWC->Create(4096);
	const CModelCurve Curve(s_lLine, 2, 1);
	// A null container is accepted and draws nothing.
	Curve.RenderDebug(nullptr, 200.0f, CPixel32(0xFF00FF00u), CPixel32(0xFF101010u), 1.0f);
	Curve.RenderDebug(spWC, 200.0f, CPixel32(0xFF00FF00u), CPixel32(0xFF101010u), 1.0f);
	int nLine = 0, nKey = 0;
	bool bEnd = false;
	for (int i = 0; i < spWC->GetNumSlots(); i++)
	{
		if (!(spWC->GetWire(i).m_Flags & CWIRE_FLAGS_LIVE))
			continue;
		// Wire i owns vertices 2i and 2i + 1, so the colour of its first vertex tells curve lines
		// from key markers.
		const CPixel32 c = spWC->GetColor(2 * i);
		nLine += (c == CPixel32(0xFF00FF00u));
		nKey += (c == CPixel32(0xFF101010u));
		bEnd = bEnd || spWC->GetVertex(2 * i + 1) == CVec3Dfp32(300.0f, 0.0f, 2000.0f);
	}
	EXPECT_EQ(nLine, 1000);
	EXPECT_EQ(nKey, 2 * 3); // a marker is three lines
	EXPECT_TRUE(bEnd);
}
