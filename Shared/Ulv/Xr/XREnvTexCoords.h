// Sphere-map texture coordinates from vertex normals, for the vertex-buffer operator
// that generates environment coordinates.
#ifndef XRENVTEXCOORDS_H
#define XRENVTEXCOORDS_H

#include "MMath.h"

// For each listed vertex i, _pOut[i] = the sphere-map coordinate of _pN[i]: without a
// matrix s = (x + 1) / 2, t = 1/2 - y / 2; with one (row vectors, 3x3 part only) the
// normal is first turned by it. With _piV (_nV indices, each below the length of both
// arrays) only the listed vertices are written; without, vertices 0 to _nV - 1. _pMat
// and _piV may be null. Returns _pOut.
CVec2Dfp32* XR_GenEnvTexCoords(const CMat4Dfp32* _pMat, int32 _nV, const uint16* _piV, const CVec3Dfp32* _pN,
	CVec2Dfp32* _pOut);

#endif
