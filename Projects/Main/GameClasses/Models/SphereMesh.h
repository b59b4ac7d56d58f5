// The latitude/longitude mesh of the sphere models: SEG bands from pole to pole and
// SID sides, each pole SID vertices of its own (one per cap triangle, for their
// texture coordinates), each of the SEG - 1 rings SID + 1 vertices (the last closing
// the seam with u = 1). Shared by the expanding sphere and the noise sphere.
#ifndef SPHEREMESH_H
#define SPHEREMESH_H

#include "MMath.h"

#include <cmath>

class CModelVBBuilder;

// Counts of a mesh of _nSegments bands and _nSides sides: (SID + 1)(SEG - 1) + 2 SID
// vertices (3 per triangle when unshared) and (2 SEG - 2) SID triangles. False when
// either passes the 65535 a buffer's 16-bit indices and counts hold. The counts
// need at least 2 bands and 1 side.
bool SphereMesh_GetCounts(int _nSegments, int _nSides, bool _bUnshared, int& _nVertices, int& _nTriangles);

// Appends the mesh's triangles (top cap, bands, bottom cap) with vertex numbers from 0.
void SphereMesh_AddTriangles(CModelVBBuilder& _VB, int _nSegments, int _nSides);

// Calls _Vertex(direction, u, v) for every vertex in mesh order.
template <class TFunc>
void SphereMesh_ForEachVertex(int _nSegments, int _nSides, TFunc&& _Vertex)
{
	for (int i = 0; i < _nSides; i++)
		_Vertex(CVec3Dfp32(0, 0, 1), (fp32(i) + 0.5f) / fp32(_nSides), 0.0f);
	for (int r = 1; r < _nSegments; r++)
	{
		const fp32 a = fp32(M_PI) * fp32(r) / fp32(_nSegments);
		const fp32 sa = std::sin(a), ca = std::cos(a);
		for (int j = 0; j <= _nSides; j++)
		{
			const fp32 b = fp32(2.0 * M_PI) * fp32(j) / fp32(_nSides);
			_Vertex(CVec3Dfp32(std::cos(b) * sa, std::sin(b) * sa, ca), fp32(j) / fp32(_nSides), fp32(r) / fp32(_nSegments));
		}
	}
	for (int i = 0; i < _nSides; i++)
		_Vertex(CVec3Dfp32(0, 0, -1), (fp32(i) + 0.5f) / fp32(_nSides), 1.0f);
}

// The normal matrix of a shape matrix: the transpose of its 3x3 inverse, translation
// 0, made orthonormal again (row 0 normalised, row 2 = row 0 x row 1 normalised, row 1
// = row 2 x row 0).
void SphereMesh_NormalMatrix(const CMat4Dfp32& _M, CMat4Dfp32& _N);

// Four channels on the 0..255 scale, each truncated and limited to 0..255, as
// alpha << 24 | red << 16 | green << 8 | blue.
CPixel32 SphereMesh_PackColor(fp32 _r, fp32 _g, fp32 _b, fp32 _a);

#endif
