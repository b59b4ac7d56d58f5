// Fixed cubic Bezier curves of one, three and four components, evaluated by repeated
// linear interpolation (de Casteljau). t is used as given: 0 gives the first control
// point, 1 the last, values outside [0, 1] extrapolate. Nothing allocates.
#ifndef VAV_BEZIER_H
#define VAV_BEZIER_H

#include "MMath.h"

namespace vav
{

class CFastBezier
{
public:
	fp32 m_c[4];

	CFastBezier() : m_c{0, 0, 0, 0} {}
	CFastBezier(fp32 _c0, fp32 _c1, fp32 _c2, fp32 _c3) : m_c{_c0, _c1, _c2, _c3} {}

	fp32 interpolate(fp32 _t) const;
};

class CFastBezierVec
{
public:
	CVec3Dfp32 m_p[4];

	CFastBezierVec() { m_p[0] = m_p[1] = m_p[2] = m_p[3] = CVec3Dfp32(0, 0, 0); }
	CFastBezierVec(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2, const CVec3Dfp32& _p3)
	{
		m_p[0] = _p0;
		m_p[1] = _p1;
		m_p[2] = _p2;
		m_p[3] = _p3;
	}

	void interpolate(CVec3Dfp32& _Out, fp32 _t) const;
};

// Four control points of four components (red, green, blue, alpha for the colour
// curve), point by point.
class CFastBezierVec4D
{
public:
	fp32 m_p[4][4];

	CFastBezierVec4D();
	// The sixteen values point by point.
	explicit CFastBezierVec4D(const fp32 _lValues[16]);

	void interpolate(fp32 _Out[4], fp32 _t) const;
};

} // namespace vav

#endif
