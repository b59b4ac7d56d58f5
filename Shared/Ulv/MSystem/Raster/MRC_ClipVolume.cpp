// Clip volumes: outlines, side planes, transforms and the box and sphere tests.
#include "Raster/MRC_ClipVolume.h"

#include "MRTC_Exception.h"
#include "MRTC_Str.h"

void CRC_ClipVolume::Init(const CVec3Dfp32& _POV)
{
	m_nPlanes = 0;
	m_POV = _POV;
}

void CRC_ClipVolume::GetVertices(const CVec3Dfp32* _pVertices, int _nVertices, const CVec3Dfp32& _POV, bool _bReverse)
{
	if (_nVertices < 3)
	{
		m_nPlanes = 0;
		return;
	}
	if (_nVertices > MAXVERTICES)
		ThrowError("GetVertices",
			CStr("A clip volume holds at most %d vertices, %d were given: clip the outline first.", int(MAXVERTICES),
				_nVertices)
				.Str());
	m_nPlanes = _nVertices;
	m_POV = _POV;
	for (int i = 0; i < _nVertices; i++)
		m_Vertices[i] = _pVertices[_bReverse ? (_nVertices - 1 - i) : i];
}

namespace
{
// The side planes from the rays e_i = vertex i - eye and their lengths (the ray after
// the last is the first again).
void SidePlanes(const CVec3Dfp32* _pRays, const fp32* _pLengths, int _n, const CVec3Dfp32& _POV,
	CPlane3Dfp32* _pPlanes)
{
	for (int i = 0; i < _n; i++)
	{
		const int j = (i + 1 < _n) ? i + 1 : 0;
		CVec3Dfp32 Cross;
		_pRays[i].CrossProduct(_pRays[j], Cross);
		const fp32 Len = _pLengths[i] * _pLengths[j];
		CPlane3Dfp32& P = _pPlanes[i];
		P.n = (Len > 0.0f) ? Cross * (-1.0f / Len) : CVec3Dfp32(0, 0, 0);
		P.d = -P.n.Dot(_POV);
	}
}
} // namespace

void CRC_ClipVolume::CreateFromVertices2()
{
	// Each ray from the eye, and its length, serves the planes of both edges that meet
	// at its vertex: computed once a vertex.
	const int n = m_nPlanes;
	CVec3Dfp32 lRays[MAXVERTICES];
	fp32 lLengths[MAXVERTICES];
	for (int i = 0; i < n; i++)
	{
		lRays[i] = m_Vertices[i] - m_POV;
		lLengths[i] = lRays[i].Length();
	}
	SidePlanes(lRays, lLengths, n, m_POV, m_Planes);
}

void CRC_ClipVolume::CreateFromVertices3(const CPlane3Dfp32& _Plane)
{
	const fp32 E = -(_Plane.n.Dot(m_POV) + _Plane.d);
	const int n = m_nPlanes;
	CVec3Dfp32 lRays[MAXVERTICES];
	fp32 lLengths[MAXVERTICES];
	for (int i = 0; i < n; i++)
	{
		const CVec3Dfp32 u = m_Vertices[i] - m_POV;
		const fp32 Den = _Plane.n.Dot(u);
		if (Den != 0.0f)
			m_Vertices[i] = m_POV + u * (E / Den);
		// The ray of the moved vertex, as the planes are built from the vertices.
		lRays[i] = m_Vertices[i] - m_POV;
		lLengths[i] = lRays[i].Length();
	}
	SidePlanes(lRays, lLengths, n, m_POV, m_Planes);
}

void CRC_ClipVolume::CreateFromVertices()
{
	ThrowError("CreateFromVertices", "This should not be used.");
}

void CRC_ClipVolume::Copy(const CRC_ClipVolume& _Src)
{
	m_nPlanes = _Src.m_nPlanes;
	m_POV = _Src.m_POV;
	for (int i = 0; i < m_nPlanes; i++)
	{
		m_Vertices[i] = _Src.m_Vertices[i];
		m_Planes[i] = _Src.m_Planes[i];
	}
}

void CRC_ClipVolume::Transform(const CMat4Dfp32& _M)
{
	m_POV *= _M;
	for (int i = 0; i < m_nPlanes; i++)
	{
		m_Vertices[i] *= _M;
		m_Planes[i].Transform(_M);
	}
}

void CRC_ClipVolume::CopyAndTransform(const CRC_ClipVolume& _Src, const CMat4Dfp32& _M)
{
	Copy(_Src);
	Transform(_M);
	if (_M.IsMirrored())
		ReverseOutline(false);
}

void CRC_ClipVolume::Invert()
{
	ReverseOutline(true);
}

void CRC_ClipVolume::ReverseOutline(bool _bNegatePlanes)
{
	const int n = m_nPlanes;
	if (n <= 0)
		return;
	CVec3Dfp32 lVertices[MAXVERTICES];
	CPlane3Dfp32 lPlanes[MAXVERTICES];
	for (int i = 0; i < n; i++)
	{
		lVertices[i] = m_Vertices[i];
		lPlanes[i] = m_Planes[i];
	}
	for (int j = 0; j < n; j++)
	{
		m_Vertices[j] = lVertices[n - 1 - j];
		// The new edge j -> j + 1 is the old edge n - 2 - j -> n - 1 - j.
		const CPlane3Dfp32& Old = lPlanes[(2 * n - 2 - j) % n];
		m_Planes[j] = _bNegatePlanes ? -Old : Old;
	}
}
