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

void CRC_ClipVolume::CreateFromVertices2()
{
	const int n = m_nPlanes;
	if (n <= 0)
		return;
	// Each ray from the eye, and its length, serves the planes of both edges that meet
	// at its vertex: computed once a vertex.
	const CVec3Dfp32 eFirst = m_Vertices[0] - m_POV;
	const fp32 lFirst = eFirst.Length();
	CVec3Dfp32 e0 = eFirst;
	fp32 l0 = lFirst;
	for (int i = 0; i < n; i++)
	{
		CVec3Dfp32 e1 = eFirst;
		fp32 l1 = lFirst;
		if (i + 1 < n)
		{
			e1 = m_Vertices[i + 1] - m_POV;
			l1 = e1.Length();
		}
		CVec3Dfp32 Cross;
		e0.CrossProduct(e1, Cross);
		const fp32 Len = l0 * l1;
		CPlane3Dfp32& P = m_Planes[i];
		P.n = (Len > 0.0f) ? Cross * (-1.0f / Len) : CVec3Dfp32(0, 0, 0);
		P.d = -P.n.Dot(m_POV);
		e0 = e1;
		l0 = l1;
	}
}

void CRC_ClipVolume::CreateFromVertices3(const CPlane3Dfp32& _Plane)
{
	const fp32 E = -(_Plane.n.Dot(m_POV) + _Plane.d);
	for (int i = 0; i < m_nPlanes; i++)
	{
		const CVec3Dfp32 u = m_Vertices[i] - m_POV;
		const fp32 Den = _Plane.n.Dot(u);
		if (Den != 0.0f)
			m_Vertices[i] = m_POV + u * (E / Den);
	}
	CreateFromVertices2();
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
