// The sphere models' mesh.
#include "SphereMesh.h"

#include "ModelVBBuilder.h"

bool SphereMesh_GetCounts(int _nSegments, int _nSides, bool _bUnshared, int& _nVertices, int& _nTriangles)
{
	_nVertices = _nTriangles = 0;
	if (_nSegments < 2 || _nSides < 1)
		return false;
	// The products are formed in 64 bits because int products could wrap before the limit test. 16
	// bands and 16 sides give 17 x 15 + 32 = 287 vertices and 30 x 16 = 480 triangles.
	const int64 nV = (int64(_nSides) + 1) * (int64(_nSegments) - 1) + 2 * int64(_nSides);
	const int64 nT = (2 * int64(_nSegments) - 2) * int64(_nSides);
	if ((_bUnshared ? 3 * nT : nV) > 65535 || nT > 65535)
		return false;
	_nVertices = int(nV);
	_nTriangles = int(nT);
	return true;
}

void SphereMesh_AddTriangles(CModelVBBuilder& _VB, int _nSegments, int _nSides)
{
	const int SID = _nSides;
	for (int i = 0; i < SID; i++)
		_VB.AddTriangle(i, SID + i + 1, SID + i, 0);
	for (int r = 0; r <= _nSegments - 3; r++)
		for (int j = 0; j < SID; j++)
		{
			// k is a vertex of ring r and k + SID + 1 the one below it. With 4 sides, r = 0 and j
			// = 1, k is 5 and the quad is 5, 6, 11, 10.
			const int k = SID + r * (SID + 1) + j;
			_VB.AddTriangle(k, k + 1, k + SID + 2, 0);
			_VB.AddTriangle(k + SID + 2, k + SID + 1, k, 0);
		}
	// L + SID is the first vertex of the last ring and L + 2 SID + 1 the first of the bottom pole.
	// 3 bands and 4 sides give 9 and 14.
	const int L = (_nSegments - 2) * (SID + 1);
	for (int j = 0; j < SID; j++)
		_VB.AddTriangle(L + SID + j, L + SID + j + 1, L + 2 * SID + 1 + j, 0);
}

namespace
{
CVec3Dfp32 Normal(const CVec3Dfp32& _v)
{
	const fp32 l = _v.Length();
	return (l > 0.0f) ? _v * (1.0f / l) : CVec3Dfp32(0, 0, 0);
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return CVec3Dfp32(_a.y * _b.z - _a.z * _b.y, _a.z * _b.x - _a.x * _b.z, _a.x * _b.y - _a.y * _b.x);
}

// The negated test sends NaN to 0, and limiting comes before the conversion because an
// out-of-range float to uint32 is undefined.
uint32 Channel(fp32 _x) { return !(_x > 0.0f) ? 0u : ((_x >= 255.0f) ? 255u : uint32(_x)); }
} // namespace

void SphereMesh_NormalMatrix(const CMat4Dfp32& _M, CMat4Dfp32& _N)
{
	CMat4Dfp32 Inv;
	_M.Inverse3x3(Inv);
	Inv.Transpose3x3(_N);
	for (int i = 0; i < 3; i++)
	{
		_N.k[i][3] = 0.0f;
		_N.k[3][i] = 0.0f;
	}
	_N.k[3][3] = 1.0f;
	const CVec3Dfp32 R0 = Normal(_N.GetRow(0));
	const CVec3Dfp32 R2 = Normal(Cross(R0, _N.GetRow(1)));
	_N.SetRow(0, R0);
	_N.SetRow(2, R2);
	// R2 and R0 are perpendicular unit vectors, so their product needs no normalising.
	_N.SetRow(1, Cross(R2, R0));
}

CPixel32 SphereMesh_PackColor(fp32 _r, fp32 _g, fp32 _b, fp32 _a)
{
	return CPixel32((Channel(_a) << 24) | (Channel(_r) << 16) | (Channel(_g) << 8) | Channel(_b));
}
