// Sample lighting of the lighting compiler and the geometry helpers of the smoothed
// normals (XWBSP_LightSample.cpp). The smoothing itself is a part of CXR_BSP_Model
// (Light_CalcNormal, UnifiedLight_CalcSmoothNormals; XWBSPModel.h).
#ifndef XWBSP_LIGHTSAMPLE_H
#define XWBSP_LIGHTSAMPLE_H

#include "MMath.h"
#include "MRTC_Str.h"

#include <functional>

class CXR_PlaneMapping;
class CZdk_Tracer;
class CZdk_Tracer_Light;
class CImage;

// Adds what one light gives to _nSamples samples: _pColors[i] += intensity x light
// colour. _pTracer (may be null: nothing shadows) answers the shadow rays through its
// current bound. _pNormals may be null (the samples then face every way). _pDirections
// (may be null) gets the unit direction towards the light of every lit sample (the sky
// light: the weighted sum of the visible directions). _MaxIntensity starts at 0 and ends
// at the largest intensity added. Point lights reach to their range (inclusive),
// directional lights give the square of the cosine, the sky traces 36 directions of the
// upper hemisphere; other light types add nothing. Rays start one unit along the normal
// (16 for the sky).
void Light_TraceSamples(CZdk_Tracer* _pTracer, const CZdk_Tracer_Light& _Light, CVec3Dfp32* _pColors,
	const CVec3Dfp64* _pNormals, const CVec3Dfp64* _pPositions, int _nSamples, fp32& _MaxIntensity,
	CVec3Dfp32* _pDirections);

// True when _p lies within 0.001 of the segment _a-_b (or of _a).
bool Light_PointOnSegment(const CVec3Dfp64& _p, const CVec3Dfp64& _a, const CVec3Dfp64& _b);
// The distance from _p to the segment _a-_b.
fp64 Light_DistanceToSegment(const CVec3Dfp64& _p, const CVec3Dfp64& _a, const CVec3Dfp64& _b);
// The vertex normals blended at _p inside the polygon of _n vertices: each normal is
// weighted by the product of _p's distances to the edges that do not touch its vertex;
// normalised (zero when the sum is zero). Faces of more than 32 vertices sum the
// weights as logarithms, so no product of distances overflows.
CVec3Dfp64 Light_InterpolateNormal(const CVec3Dfp64* _pNormals, const CVec3Dfp64* _pVertices, int _n, const CVec3Dfp64& _p);
// Where the texels of a polygon face's light map lie: Xu and Xv are the mapping's U and
// V axes moved along the mapping normal Nt into the face plane (n . p + d = 0), so that
// a step along Xu raises the light-map coordinate s by exactly 1 (and Xv t); Origin is
// the point of the plane at (_STMin.x, _STMin.y). J = Nt . n; a mapping whose normal
// lies in the plane (|J| below the double epsilon) writes "Mysko mappning. (N: " with
// the vertex lines (_pVertices, _nVertices) through _Log and goes on with J = 1. A frame
// that misses the plane by more than 0.001 writes four report lines, computed on
// copies, so the axes keep their lengths.
struct CLightMapFrame
{
	CVec3Dfp64 m_Origin;
	CVec3Dfp64 m_Xu;
	CVec3Dfp64 m_Xv;
	CVec3Dfp64 m_Nt;
	fp64 m_J;
};
void Light_CalcLightMapFrame(const CXR_PlaneMapping& _Mapping, const CVec3Dfp64& _N, fp64 _d, const CVec2Dfp32& _STMin,
	const CVec3Dfp64* _pVertices, int _nVertices, const std::function<void(const CStr&)>& _Log, CLightMapFrame& _Frame);

// Blurs every 8-bit channel of a lockable image in place: (4 x centre + left + right +
// up + down) / 8, neighbours clamped at the edges. An image that cannot be locked
// raises "Image cannot be locked." ("Light_BlurPacked").
void Light_BlurPacked(CImage* _pImage);

#endif
