// The AI controller's movement geometry: headings, elevations, facing and distances
// in the horizontal plane. A heading h points along (cos 2 pi h, -sin 2 pi h), so
// headings grow clockwise seen from above.
#include "AICore.h"

#include "WObjCore.h"

#include <algorithm>
#include <cmath>

namespace
{
// A turn reduced to its fraction and wrapped into [_Limit - 1, _Limit] when the limit
// lies in 0..1; otherwise as it is.
fp32 WrapTurn(fp32 _Turn, fp32 _Limit)
{
	if (!(_Limit >= 0.0f && _Limit <= 1.0f))
		return _Turn;
	fp32 f = _Turn - std::floor(_Turn);
	if (f > _Limit)
		f -= 1.0f;
	return f;
}
} // namespace

fp32 CAI_Core::HeadingToPosition(const CVec3Dfp32& _From, const CVec3Dfp32& _To, fp32 _Limit, fp32 _Reference)
{
	const fp32 Heading = 1.0f - CVec2Dfp32(_To.x - _From.x, _To.y - _From.y).GetAngle();
	return WrapTurn(Heading - _Reference, _Limit);
}

fp32 CAI_Core::ElevationToPosition(const CVec3Dfp32& _From, const CVec3Dfp32& _To, fp32 _Limit, fp32 _Reference)
{
	const CVec3Dfp32 d = _To - _From;
	const fp64 Dist = std::sqrt(fp64(d.x) * d.x + fp64(d.y) * d.y + fp64(d.z) * d.z);
	// Two equal points have no direction: level.
	fp64 Elevation = (Dist > 0.0) ? std::asin(std::clamp(fp64(d.z) / Dist, -1.0, 1.0)) / MMATH_2PI : 0.0;
	if (d.x < 0.0f)
		Elevation = 0.5 - Elevation;
	return WrapTurn(fp32(Elevation) - _Reference, _Limit);
}

fp32 CAI_Core::FacingDot(const CWObject_CoreData* _pObj, fp32 _x, fp32 _y)
{
	if (!_pObj)
		return 0.0f;
	const CVec3Dfp32 Fwd = _pObj->m_LinkedPos.GetRow(0);
	const CVec3Dfp32 Pos = _pObj->m_LinkedPos.GetRow(3);
	CVec2Dfp32 f(Fwd.x, Fwd.y), d(_x - Pos.x, _y - Pos.y);
	const fp32 lf = f.Length(), ld = d.Length();
	if (lf <= 0.0f || ld <= 0.0f)
		return 0.0f;
	return f.Dot(d) / (lf * ld);
}

fp32 CAI_Core::Distance2D(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return M_Sqrt(SqrDistance2D(_a, _b));
}

fp32 CAI_Core::SqrDistance2D(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y;
	return dx * dx + dy * dy;
}

fp32 CAI_Core::AngleDifference(fp32 _a, fp32 _b)
{
	return WrapTurn(_a - _b, 0.5f);
}

fp32 CAI_Core::AngleDistance(fp32 _a, fp32 _b)
{
	const fp32 d = std::fabs(_a - _b);
	const fp32 f = d - std::floor(d);
	return (f > 0.5f) ? 1.0f - f : f;
}
