/*
 * Runs the three curve classes through one scalar helper, component by component with the same t,
 * so components never affect each other.
 */
#include "VavBezier.h"
#include "MRTC_CallGraph.h"

namespace vav
{

namespace
{
inline fp32 Casteljau(fp32 _c0, fp32 _c1, fp32 _c2, fp32 _c3, fp32 _t)
{
	// Three blends between neighbouring control values, then two, then one. For 0, 0, 1, 1 at t =
	// 0.5, a, b, c are 0, 0.5, 1, then d = 0.25, e = 0.75 and the result is 0.5.
	const fp32 a = _c0 + _t * (_c1 - _c0);
	const fp32 b = _c1 + _t * (_c2 - _c1);
	const fp32 c = _c2 + _t * (_c3 - _c2);
	const fp32 d = a + _t * (b - a);
	const fp32 e = b + _t * (c - b);
	return d + _t * (e - d);
}
} // namespace

fp32 CFastBezier::interpolate(fp32 _t) const
{
	MSCOPE(CFastBezier::interpolate, VAV);
	return Casteljau(m_c[0], m_c[1], m_c[2], m_c[3], _t);
}

void CFastBezierVec::interpolate(CVec3Dfp32& _Out, fp32 _t) const
{
	MSCOPE(CFastBezierVec::interpolate, VAV);
	for (int i = 0; i < 3; i++)
		_Out.k[i] = Casteljau(m_p[0].k[i], m_p[1].k[i], m_p[2].k[i], m_p[3].k[i], _t);
}

CFastBezierVec4D::CFastBezierVec4D()
{
	for (int p = 0; p < 4; p++)
		for (int c = 0; c < 4; c++)
			m_p[p][c] = 0.0f;
}

CFastBezierVec4D::CFastBezierVec4D(const fp32 _lValues[16])
{
	for (int p = 0; p < 4; p++)
		for (int c = 0; c < 4; c++)
			m_p[p][c] = _lValues[p * 4 + c];
}

void CFastBezierVec4D::interpolate(fp32 _Out[4], fp32 _t) const
{
	MSCOPE(CFastBezierVec4D::interpolate, VAV);
	for (int c = 0; c < 4; c++)
		_Out[c] = Casteljau(m_p[0][c], m_p[1][c], m_p[2][c], m_p[3][c], _t);
}

} // namespace vav
