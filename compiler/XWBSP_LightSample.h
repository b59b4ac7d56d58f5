// Sample lighting of the lighting compiler and the geometry helpers of the smoothed
// normals (XWBSP_LightSample.cpp). The smoothing itself is a part of CXR_BSP_Model
// (Light_CalcNormal, UnifiedLight_CalcSmoothNormals; XWBSPModel.h).
#ifndef XWBSP_LIGHTSAMPLE_H
#define XWBSP_LIGHTSAMPLE_H

#include "MMath.h"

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
// Blurs every 8-bit channel of a lockable image in place: (4 x centre + left + right +
// up + down) / 8, neighbours clamped at the edges. An image that cannot be locked
// raises "Image cannot be locked." ("Light_BlurPacked").
void Light_BlurPacked(CImage* _pImage);

#endif
