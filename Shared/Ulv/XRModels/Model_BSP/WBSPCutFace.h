// Convex polygon clippers of the BSP model: the renderer, the portal code and the
// post-read step cut face and portal polygons against plane lists with these.
#ifndef WBSPCUTFACE_H
#define WBSPCUTFACE_H

#include "MMath.h"

// Most vertices a clipped polygon may have; a longer input or result raises
// "Too many vertices." (function "CutFace").
enum
{
	BSP_CUTFACE_MAXVERTICES = 31
};

// Keeps the part of the convex polygon _pVerts[0.._nVerts) that lies behind every
// plane (-(n . v + d) > 0), with a band of 0.01 around each plane counted as on it.
// The result replaces the input in _pVerts, which must therefore hold
// BSP_CUTFACE_MAXVERTICES entries (a cut can lengthen the polygon by one per plane).
// _bClipped is 1 when any plane removed something. Returns the new vertex count
// (0 when nothing remains). On failure _pVerts is left as it was.
int BSPModel_CutFace3(CVec3Dfp32* _pVerts, int _nVerts, const CPlane3Dfp32* _pPlanes, int _nPlanes,
					  int& _bClipped);

// Keeps the part in front of every plane (n . v + d >= 0, the sign flipped when
// _bInvert is set). Each attribute array that is given (two floats a vertex) is
// carried along: kept vertices keep theirs, cut points get the interpolated pair.
// Same capacity rule and failure as BSPModel_CutFace3.
int BSPModel_CutFace2(CVec3Dfp32* _pVerts, int _nVerts, const CPlane3Dfp32* _pPlanes, int _nPlanes,
					  bool _bInvert, CVec2Dfp32* _pAttr1 = nullptr, CVec2Dfp32* _pAttr2 = nullptr,
					  CVec2Dfp32* _pAttr3 = nullptr);

#endif
