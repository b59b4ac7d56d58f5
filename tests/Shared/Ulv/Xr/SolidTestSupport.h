// Helpers of the brush-solid tests: a checker of everything a meshed regular solid
// must satisfy, and small solids built from plane lists.
#ifndef SOLIDTESTSUPPORT_H
#define SOLIDTESTSUPPORT_H

#include "Solids/XWSolid.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace NSolidTest
{
// What is wrong with a meshed solid that should be a regular closed convex polyhedron:
// "" when nothing. Checks that every face has at least three vertices and matching
// vertex, edge and texture-coordinate lists; that face i lies on plane i; that each
// edge has two faces and is used by exactly those two; Euler's V - E + F = 2; that
// every vertex lies on or behind every plane within 0.001 and every face vertex within
// 0.001 of its plane; and that the float copies equal the doubles.
inline std::string CheckSolid(const CSolid& _Solid)
{
	std::ostringstream Err;
	const int nV = _Solid.m_lVerticesD.Len(), nE = _Solid.m_lEdges.Len(), nF = _Solid.m_lspFaces.Len();
	if (_Solid.m_lVertices.Len() != nV)
		Err << "float and double vertex counts differ; ";
	if (_Solid.m_lEdgeFaces.Len() != nE)
		Err << "edge-face count differs from edge count; ";
	if (_Solid.m_lspPlanes.Len() != nF)
		Err << "plane count " << _Solid.m_lspPlanes.Len() << " != face count " << nF << "; ";
	if (nV - nE + nF != 2)
		Err << "V - E + F = " << (nV - nE + nF) << "; ";
	std::vector<int> lUses(size_t(nE), 0);
	for (int f = 0; f < nF; f++)
	{
		const CSolid_Face& Face = *_Solid.m_lspFaces[f];
		const int n = Face.m_liVertices.Len();
		if (n < 3 || Face.m_liEdges.Len() != n || Face.m_lTVertices.Len() != n)
			Err << "face " << f << " has " << n << " vertices, " << Face.m_liEdges.Len() << " edges; ";
		if (f < _Solid.m_lspPlanes.Len() && Face.m_spPlane.Get() != _Solid.m_lspPlanes[f].Get())
			Err << "face " << f << " is not on plane " << f << "; ";
		for (int k = 0; k < n && k < Face.m_liEdges.Len(); k++)
		{
			const int iV = int(Face.m_liVertices[k]), iE = Face.m_liEdges[k];
			if (iV >= nV || iE < 0 || iE >= nE)
			{
				Err << "face " << f << " index out of range; ";
				continue;
			}
			lUses[size_t(iE)]++;
			const CSolid_EdgeFaces& EF = _Solid.m_lEdgeFaces[iE];
			if (EF.m_iFaces[0] != f && EF.m_iFaces[1] != f)
				Err << "edge " << iE << " does not list face " << f << "; ";
			if (Face.m_spPlane && std::fabs(Face.m_spPlane->m_Plane.Distance(_Solid.m_lVerticesD[iV])) > 0.001)
				Err << "face " << f << " is not planar; ";
		}
	}
	for (int e = 0; e < nE; e++)
	{
		const CSolid_EdgeFaces& EF = _Solid.m_lEdgeFaces[e];
		if (EF.m_iFaces[0] < 0 || EF.m_iFaces[1] < 0 || EF.m_iFaces[0] == EF.m_iFaces[1] || lUses[size_t(e)] != 2)
			Err << "edge " << e << " is not shared by two faces; ";
	}
	for (int p = 0; p < _Solid.m_lspPlanes.Len(); p++)
	{
		const CSolid_Plane& Plane = *_Solid.m_lspPlanes[p];
		const CPlane3Dfp64& P = Plane.m_Plane;
		if (Plane.m_PlaneF.n.x != fp32(P.n.x) || Plane.m_PlaneF.n.y != fp32(P.n.y) ||
			Plane.m_PlaneF.n.z != fp32(P.n.z) || Plane.m_PlaneF.d != fp32(P.d))
			Err << "plane " << p << " float copy differs; ";
		for (int v = 0; v < nV; v++)
			if (P.Distance(_Solid.m_lVerticesD[v]) > 0.001)
			{
				Err << "vertex " << v << " is in front of plane " << p << "; ";
				break;
			}
	}
	for (int v = 0; v < nV && v < _Solid.m_lVertices.Len(); v++)
	{
		const CVec3Dfp64& d = _Solid.m_lVerticesD[v];
		const CVec3Dfp32& f = _Solid.m_lVertices[v];
		if (f.x != fp32(d.x) || f.y != fp32(d.y) || f.z != fp32(d.z))
			Err << "vertex " << v << " float copy differs; ";
	}
	return Err.str();
}

// A solid of the given planes (added without the duplicate test), meshed.
inline TPtr<CSolid> SolidOf(const std::vector<CPlane3Dfp64>& _lPlanes, bool _bMesh = true)
{
	TPtr<CSolid> spSolid = new CSolid;
	for (const CPlane3Dfp64& P : _lPlanes)
		spSolid->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(P)));
	if (_bMesh)
		spSolid->UpdateMesh();
	return spSolid;
}

inline TPtr<CSolid> BoxSolid(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max)
{
	TPtr<CSolid> spSolid = new CSolid;
	spSolid->CreateFromBox(_Min, _Max);
	return spSolid;
}

// The planes tangent to the unit sphere (times _Radius) at _n points spread by the
// golden angle: a regular solid with about 2 _n vertices and 3 _n edges.
inline std::vector<CPlane3Dfp64> SpherePlanes(int _n, fp64 _Radius)
{
	std::vector<CPlane3Dfp64> l;
	const fp64 Golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
	for (int i = 0; i < _n; i++)
	{
		const fp64 z = 1.0 - 2.0 * (fp64(i) + 0.5) / fp64(_n);
		const fp64 r = std::sqrt(1.0 - z * z);
		const CVec3Dfp64 n(r * std::cos(Golden * i), r * std::sin(Golden * i), z);
		l.push_back(CPlane3Dfp64(n, -_Radius));
	}
	return l;
}
} // namespace NSolidTest

#endif
