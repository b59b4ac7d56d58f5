// Keyed curves of the effect models.
#include "ModelCurve.h"

#include "ModelHistory.h"
#include "Raster/MWireContainer.h"

#include <cmath>

// Needs at least two keys; the result is then at most m_nKeys - 2, so key i + 1 exists. A time
// equal to an inner key belongs to the segment ending there: with keys at 0, 1 and 2, time 1 gives
// segment 0, and step mode still returns key 0's value.
int CModelCurve::FindSegment(fp32 _Time) const
{
	int i = 0;
	while (i < m_nKeys - 2 && _Time > m_pKeys[i + 1].m_Time)
		i++;
	return i;
}

fp32 CModelCurve::GetValue(fp32 _Time) const
{
	if (m_Mode == MODELCURVE_TCB)
		return GetValueTCB(_Time);
	if (m_nKeys <= 0 || !m_pKeys)
		return 0.0f;
	if (m_nKeys < 2)
		return m_pKeys[0].m_Value;
	// Both end tests include equality, so the segment code below sees times strictly inside the
	// keys.
	if (_Time <= m_pKeys[0].m_Time)
		return m_pKeys[0].m_Value;
	if (_Time >= m_pKeys[m_nKeys - 1].m_Time)
		return m_pKeys[m_nKeys - 1].m_Value;

	const int i = FindSegment(_Time);
	const CModelCurveKey& P = m_pKeys[i];
	const CModelCurveKey& Q = m_pKeys[i + 1];
	const fp32 Span = Q.m_Time - P.m_Time;
	const fp32 s = (Span > 0.0f) ? (_Time - P.m_Time) / Span : 0.0f;
	switch (m_Mode)
	{
	case MODELCURVE_STEP:
		return P.m_Value;
	case MODELCURVE_LINEAR:
		return P.m_Value + s * (Q.m_Value - P.m_Value);
	case MODELCURVE_COSINE:
		// A quarter of the way through the segment covers 14.6% of the value step, half of the way
		// 50%.
		return P.m_Value + (0.5f - 0.5f * std::cos(fp32(MMATH_PI) * s)) * (Q.m_Value - P.m_Value);
	case MODELCURVE_CUBIC:
	{
		const int n = m_nKeys;
		// At either end the missing neighbour is replaced by the end key itself, unlike the
		// mirrored neighbours of GetValueTCB.
		const fp32 v0 = m_pKeys[(i - 1 > 0) ? i - 1 : 0].m_Value;
		const fp32 v3 = m_pKeys[(i + 2 < n - 1) ? i + 2 : n - 1].m_Value;
		return Spline_Point4(v0, P.m_Value, Q.m_Value, v3, s);
	}
	default:
		return 0.0f;
	}
}

fp32 CModelCurve::GetValueTCB(fp32 _Time) const
{
	if (m_nKeys <= 0 || !m_pKeys)
		return 0.0f;
	if (m_nKeys < 2)
		return m_pKeys[0].m_Value;
	// When extrapolating, a time outside the keys uses the first or last segment with s below 0 or
	// above 1, and the same polynomial carries on.
	if (!m_bExtrapolate)
	{
		if (_Time < m_pKeys[0].m_Time)
			return m_pKeys[0].m_Value;
		if (_Time > m_pKeys[m_nKeys - 1].m_Time)
			return m_pKeys[m_nKeys - 1].m_Value;
	}
	const int i = FindSegment(_Time);
	const CModelCurveKey& P = m_pKeys[i];
	const CModelCurveKey& Q = m_pKeys[i + 1];
	const fp32 d = Q.m_Time - P.m_Time;
	if (!(d > 0.0f))
		return P.m_Value;

	// The neighbours, mirrored through P or Q at the ends.
	fp32 OTime, OValue, RTime, RValue;
	if (i == 0)
	{
		// Keys (0, 10) and (2, 14) give a neighbour at (-2, 6), so with zero parameters the
		// tangent equals the segment's own value step.
		OTime = 2.0f * P.m_Time - Q.m_Time;
		OValue = 2.0f * P.m_Value - Q.m_Value;
	}
	else
	{
		OTime = m_pKeys[i - 1].m_Time;
		OValue = m_pKeys[i - 1].m_Value;
	}
	if (i + 2 > m_nKeys - 1)
	{
		RTime = 2.0f * Q.m_Time - P.m_Time;
		RValue = 2.0f * Q.m_Value - P.m_Value;
	}
	else
	{
		RTime = m_pKeys[i + 2].m_Time;
		RValue = m_pKeys[i + 2].m_Value;
	}
	const fp32 dv = Q.m_Value - P.m_Value;
	const fp32 s = (_Time - P.m_Time) / d;
	// A neighbour at the same time as its key contributes no span ratio.
	const fp32 dO = P.m_Time - OTime, dR = RTime - Q.m_Time;
	const fp32 RatioO = (dO != 0.0f) ? d / dO : 0.0f;
	const fp32 RatioR = (dR != 0.0f) ? d / dR : 0.0f;
	// With evenly spaced keys and zero parameters the tangents are (Q - O) / 2 and (R - P) / 2; a
	// tension of 1 makes the tangent at its key zero.
	const fp32 T0 = 0.5f * (1.0f - P.m_Tension) *
					(RatioO * (1.0f - P.m_Bias) * (1.0f - P.m_Continuity) * dv +
						(1.0f + P.m_Bias) * (1.0f + P.m_Continuity) * (P.m_Value - OValue));
	const fp32 T1 = 0.5f * (1.0f - Q.m_Tension) *
					(RatioR * (1.0f - Q.m_Continuity) * (1.0f + Q.m_Bias) * dv +
						(1.0f + Q.m_Continuity) * (1.0f - Q.m_Bias) * (RValue - Q.m_Value));
	const fp32 s2 = s * s, s3 = s2 * s;
	// Hermite blend: s = 0 gives P's value and s = 1 gives Q's, whatever the tangents are.
	return P.m_Value * (2.0f * s3 - 3.0f * s2 + 1.0f) + Q.m_Value * (3.0f * s2 - 2.0f * s3) +
		   T0 * (s3 - 2.0f * s2 + s) + T1 * (s3 - s2);
}

void CModelCurve::RenderDebug(CWireContainer* _pWC, fp32 _Scale, CPixel32 _LineColor, CPixel32 _KeyColor,
	fp32 _Duration) const
{
	if (!_pWC || m_nKeys <= 0 || !m_pKeys)
		return;
	for (int i = 0; i < m_nKeys; i++)
		_pWC->RenderVertex(CVec3Dfp32(_Scale * m_pKeys[i].m_Time, 0.0f, _Scale * m_pKeys[i].m_Value), _KeyColor,
			_Duration, true);
	const fp32 t0 = m_pKeys[0].m_Time - 0.5f;
	const fp32 t1 = m_pKeys[m_nKeys - 1].m_Time + 0.5f;
	const fp32 Step = (t1 - t0) * 0.001f;
	if (!(Step > 0.0f))
		return;
	// Samples by index, so the count is fixed whatever the rounding of the steps.
	const int nSteps = int(std::floor((t1 - t0) / Step + 0.5f));
	CVec3Dfp32 Prev(_Scale * t0, 0.0f, _Scale * GetValue(t0));
	for (int k = 1; k <= nSteps; k++)
	{
		// The last sample is placed on t1 itself, so rounding cannot shorten the drawn curve.
		const fp32 t = (k == nSteps) ? t1 : t0 + Step * fp32(k);
		const CVec3Dfp32 p(_Scale * t, 0.0f, _Scale * GetValue(t));
		_pWC->RenderWire(Prev, p, _LineColor, _Duration, true);
		Prev = p;
	}
}
