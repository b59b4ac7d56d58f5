// CRC_ClipVolume: a convex volume given by an eye point and an outline of at most 16
// vertices, with one side plane per outline edge, each through the eye. The view
// frustum, portals and mirrors are such volumes.
//
// A point p is outside a plane (n, d) when n . p + d > 0. Side plane i belongs to the
// edge from vertex i to vertex i + 1 (the last edge runs to vertex 0). The volume does
// not know its space (view or world space, as its user chooses).
#ifndef MRC_CLIPVOLUME_H
#define MRC_CLIPVOLUME_H

#include "Mrtc.h"
#include "MMath.h"

class CRC_ClipVolume : public CReferenceCount
{
public:
	enum
	{
		MAXVERTICES = 16,
	};

	int32 m_nPlanes; // outline vertices and side planes, 0-16
	CVec3Dfp32 m_POV; // the eye: apex of the volume
	CVec3Dfp32 m_Vertices[MAXVERTICES];
	CPlane3Dfp32 m_Planes[MAXVERTICES];

	// An empty volume (no vertices) at an undefined eye.
	CRC_ClipVolume() : m_nPlanes(0) {}

	// Empty at _POV.
	void Init(const CVec3Dfp32& _POV);
	// Takes an outline of _nVertices points (last to first when _bReverse is set) and
	// the eye; the planes are not built. Fewer than 3 vertices leave the volume empty
	// and change nothing else; more than 16 raise CCException (nothing is changed).
	void GetVertices(const CVec3Dfp32* _pVertices, int _nVertices, const CVec3Dfp32& _POV, bool _bReverse);
	// Builds the side planes from the eye and the outline. Plane i has the normal
	// -(e_i x e_i+1) / (|e_i| |e_i+1|) with e_i = vertex i - eye (the length of the
	// normal is the sine of the angle between the two rays), and passes through the eye.
	// An edge with a vertex at the eye gives a plane with a zero normal, which excludes
	// nothing.
	void CreateFromVertices2();
	// First moves every vertex along its ray from the eye onto _Plane (a vertex whose
	// ray runs parallel to the plane stays), then builds the planes as above.
	void CreateFromVertices3(const CPlane3Dfp32& _Plane);
	// Not to be used: raises CCException "This should not be used.".
	void CreateFromVertices();

	// The count, the eye, and that many vertices and planes.
	void Copy(const CRC_ClipVolume& _Src);
	// Eye and vertices as points times _M; each plane n' = n times the 3x3 part, d' =
	// d - n' . t with t the translation row. For an orthonormal matrix every point keeps
	// its side of every plane.
	void Transform(const CMat4Dfp32& _M);
	// Copy and Transform in one. A mirroring matrix (negative determinant of the 3x3
	// part) reverses the winding of the outline; the outline is then put back in the
	// order the planes are built in (reversed, as Invert does) and each plane is paired
	// with its edge again, keeping the side the transform gave it. The result holds
	// what the mirror image of the source holds.
	void CopyAndTransform(const CRC_ClipVolume& _Src, const CMat4Dfp32& _M);
	// Turns the volume inside out: the outline reversed (vertex i goes to n - 1 - i)
	// and every plane negated, plane j becoming the negation of the old plane of the
	// same edge (old plane n - 2 - j, modulo n), so it still belongs to the edge from
	// vertex j to vertex j + 1.
	void Invert();

	// 0 when the box is outside some plane, else 1: a plane rejects the box when the
	// box's centre is outside it and the whole box lies more than 0.001 beyond it.
	// Inline: the renderer tests every object and leaf against its volumes.
	int BoxInVolume(const CBox3Dfp32& _Box) const
	{
		// Only the nearest corner is tested: when it lies beyond the tolerance, so does
		// the centre, which is never nearer than the nearest corner. Its distance is the
		// centre's distance less the half extents projected on the normal.
		const CVec3Dfp32 c = (_Box.m_Min + _Box.m_Max) * 0.5f;
		const CVec3Dfp32 e = (_Box.m_Max - _Box.m_Min) * 0.5f;
		for (int i = 0; i < m_nPlanes; i++)
		{
			const CPlane3Dfp32& P = m_Planes[i];
			const fp32 Reach = M_Fabs(P.n.x) * e.x + M_Fabs(P.n.y) * e.y + M_Fabs(P.n.z) * e.z;
			if (P.n.Dot(c) + P.d - Reach > 0.001f)
				return 0;
		}
		return 1;
	}
	// 0 when n . c + d > radius for some plane, else 1.
	int SphereInVolume(const CVec3Dfp32& _Centre, fp32 _Radius) const
	{
		for (int i = 0; i < m_nPlanes; i++)
			if (m_Planes[i].Distance(_Centre) > _Radius)
				return 0;
		return 1;
	}

private:
	// Reverses the outline and pairs each plane with its edge again, negated or not.
	void ReverseOutline(bool _bNegatePlanes);
};

#endif
