// The segment arithmetic the line tests of the lighting tracer share: the side of a
// plane distance, and a part of a segment held as pairs (start, end) per coordinate so
// that both ends' plane distances are formed at once. Internal to the compiler's
// lighting files.
#ifndef XWBSP_LIGHTSEGMENT_H
#define XWBSP_LIGHTSEGMENT_H

#include "MMath.h"

#include <cmath>
#include <emmintrin.h>

namespace NXWLightSegment
{
enum
{
	SIDE_ON = 0,
	SIDE_FRONT = 1,
	SIDE_BACK = 2,
};

// Formed from the two comparisons rather than a chain of jumps: the side of a segment's
// end is hard for the processor to guess.
inline int NodeSide(fp32 _d)
{
	return int(_d > 0.01f) * SIDE_FRONT + int(_d < -0.01f) * SIDE_BACK;
}

// The largest double whose rounding to a float is at most _a: for every double v,
// fp32(v) > _a exactly when v > RoundingLimit(_a) (and, rounding being symmetric,
// fp32(v) < -_a exactly when v < -RoundingLimit(_a)). Lets a test of a rounded distance
// be made on the double itself.
inline fp64 RoundingLimit(fp32 _a)
{
	const fp64 Mid = 0.5 * (fp64(_a) + fp64(std::nextafter(_a, HUGE_VALF))); // exact
	return (fp32(Mid) == _a) ? Mid : std::nextafter(Mid, -HUGE_VAL);
}

// The side limits of a node (fp32 distance > 0.01f or < -0.01f) and of a face crossing
// (>= 0.001f, <= -0.001f) on the doubles: RoundingLimit(0.01f) and
// RoundingLimit(std::nextafter(0.001f, 0.0f)).
constexpr fp64 g_NodeSideLimit = 0x1.47ae15p-7;
constexpr fp64 g_FaceCrossLimit = 0x1.0624ddp-10;

// A part of a segment as three pairs (start, end), one per coordinate, so that the
// plane distances of both ends are formed at once. Each lane does the operations of
// the scalar forms (TPlane3::Distance, TVector3 arithmetic) in their order, so the
// values are the same bits.
class CSegmentPair
{
public:
	__m128d m_c[3]; // x, y, z

	CSegmentPair() = default;
	CSegmentPair(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
		: m_c{_mm_set_pd(_p1.x, _p0.x), _mm_set_pd(_p1.y, _p0.y), _mm_set_pd(_p1.z, _p0.z)}
	{
	}

	static fp64 Low(__m128d _v) { return _mm_cvtsd_f64(_v); }
	static fp64 High(__m128d _v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(_v, _v)); }
	CVec3Dfp64 Start() const { return CVec3Dfp64(Low(m_c[0]), Low(m_c[1]), Low(m_c[2])); }
	CVec3Dfp64 End() const { return CVec3Dfp64(High(m_c[0]), High(m_c[1]), High(m_c[2])); }

	// The plane distances n.p + d of both ends in lanes 0 and 1.
	__m128d ExactDistances(const CPlane3Dfp64& _Plane) const
	{
		const __m128d Dot = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(_Plane.n.x), m_c[0]), _mm_mul_pd(_mm_set1_pd(_Plane.n.y), m_c[1])),
			_mm_mul_pd(_mm_set1_pd(_Plane.n.z), m_c[2]));
		return _mm_add_pd(Dot, _mm_set1_pd(_Plane.d));
	}
	// The same for the plane x_Axis + _d = 0 (normal +1 along the axis, 0 along the
	// others): c + _d, which is n.p + d to the bit while the part is tame (IsTame). The
	// plane -x_Axis + d = 0 has the exact negatives of the distances of x_Axis - d = 0.
	__m128d AxialDistances(int _Axis, fp64 _d) const { return _mm_add_pd(m_c[_Axis], _mm_set1_pd(_d)); }
	// The distances as floats in lanes 0 and 1.
	__m128 Distances(const CPlane3Dfp64& _Plane) const { return _mm_cvtpd_ps(ExactDistances(_Plane)); }

	// The sides of both ends of distances _d (NodeSide of each rounded to a float, ORed).
	static int SidesOf(__m128d _d)
	{
		const int Front = _mm_movemask_pd(_mm_cmpgt_pd(_d, _mm_set1_pd(g_NodeSideLimit)));
		const int Back = _mm_movemask_pd(_mm_cmplt_pd(_d, _mm_set1_pd(-g_NodeSideLimit)));
		return int(Front != 0) * SIDE_FRONT + int(Back != 0) * SIDE_BACK;
	}
	// True when the start of distances _d lies at least 0.001 in front of the plane and
	// the end at least 0.001 behind it (rounded to floats).
	static bool CrossesToBack(__m128d _d)
	{
		const __m128d Limits = _mm_set_pd(-g_FaceCrossLimit, g_FaceCrossLimit);
		return ((_mm_movemask_pd(_mm_cmpgt_pd(_d, Limits)) & 1) | (_mm_movemask_pd(_mm_cmplt_pd(_d, Limits)) & 2)) == 3;
	}
	// True when every coordinate is finite and far from overflow, so that the parts split
	// from this one stay finite and the axial distances are exact.
	bool IsTame() const
	{
		const __m128d Limit = _mm_set1_pd(1e300);
		const __m128d AbsMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
		int Mask = 3;
		for (int i = 0; i < 3; i++)
			Mask &= _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(m_c[i], AbsMask), Limit));
		return Mask == 3;
	}

	// The sides the two ends reach (NodeSide of each, ORed), without a branch; the
	// distances for the split.
	int Sides(const CPlane3Dfp64& _Plane, fp32& _d0, fp32& _d1) const
	{
		const __m128 d = Distances(_Plane);
		_d0 = _mm_cvtss_f32(d);
		_d1 = _mm_cvtss_f32(_mm_shuffle_ps(d, d, 1));
		const int Front = _mm_movemask_ps(_mm_cmpgt_ps(d, _mm_set1_ps(0.01f))) & 3;
		const int Back = _mm_movemask_ps(_mm_cmplt_ps(d, _mm_set1_ps(-0.01f))) & 3;
		return ((Front | (Front >> 1)) & 1) * SIDE_FRONT + ((Back | (Back >> 1)) & 1) * SIDE_BACK;
	}

	// True when the start lies at least 0.001 in front of the plane and the end at least
	// 0.001 behind it.
	bool CrossesToBack(const CPlane3Dfp64& _Plane) const
	{
		const __m128 d = Distances(_Plane);
		const __m128 Limits = _mm_set_ps(0.0f, 0.0f, -0.001f, 0.001f);
		const int Mask = (_mm_movemask_ps(_mm_cmpge_ps(d, Limits)) & 1) | (_mm_movemask_ps(_mm_cmple_ps(d, Limits)) & 2);
		return Mask == 3;
	}

	// The parts p0 to p0 + _sNear (p1 - p0) and p0 + _sFar (p1 - p0) to p1.
	void Split(fp64 _sNear, fp64 _sFar, CSegmentPair& _Near, CSegmentPair& _Far) const
	{
		const __m128d s = _mm_set_pd(_sFar, _sNear);
		for (int i = 0; i < 3; i++)
			SplitLane(m_c[i], s, _Near.m_c[i], _Far.m_c[i]);
	}

private:
	static void SplitLane(__m128d _c, __m128d _s, __m128d& _Near, __m128d& _Far)
	{
		const __m128d Start = _mm_unpacklo_pd(_c, _c);
		const __m128d Dir = _mm_sub_pd(_mm_unpackhi_pd(_c, _c), Start);
		// (near end, far start)
		const __m128d Points = _mm_add_pd(Start, _mm_mul_pd(Dir, _s));
		_Near = _mm_unpacklo_pd(_c, Points);
		_Far = _mm_shuffle_pd(Points, _c, 3);
	}
};
} // namespace NXWLightSegment

#endif
