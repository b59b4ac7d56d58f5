// Brush solid queries: side masks, point and polygon classification, containment and
// overlap, plane and vertex lookups, volume, line and ray tests, the face check,
// vertex moving and the wire display.
#include "XWSolid.h"
#include "XRVBSurfaceList.h"

#include "Raster/MRenderContext.h"
#include "XRSurf.h"

#include <cmath>

namespace
{
// Half-width of the band around a plane in which GetSideMask counts a vertex as on it. It is wider
// than CLIP_EPSILON, which the line and ray clipping uses.
const fp64 SIDE_EPSILON = fp64(0.001f);
const fp64 CLIP_EPSILON = fp64(0.00001f);
} // namespace

// The result ORs one bit per vertex side: 1 in front, 2 behind, 4 within the epsilon. A plane
// cutting through the solid therefore gives at least 3.
int CSolid::GetSideMask(const CPlane3Dfp64& _Plane) const
{
	return _Plane.GetArrayPlaneSideMask(m_lVerticesD.GetBasePtr(), m_lVerticesD.Len(), SIDE_EPSILON);
}

// Returns 1 outside, 4 on the surface, 2 inside. One plane with the point in front settles it, but
// "on" has to wait for the remaining planes, since a point lying on one plane may still be in
// front of another.
int CSolid::ClassifyPoint(const CVec3Dfp64& _Point, fp64 _Epsilon) const
{
	bool bOn = false;
	const int nPlanes = m_lspPlanes.Len();
	for (int i = 0; i < nPlanes; i++)
	{
		const fp64 s = m_lspPlanes[i]->m_Plane.Distance(_Point);
		if (s > _Epsilon)
			return 1;
		if (s >= -_Epsilon)
			bOn = true;
	}
	return bOn ? 4 : 2;
}

// ORs the ClassifyPoint results, so 3 means some points are outside and some inside. A null index
// list takes the points in order, and no points give 0.
int CSolid::ClassifyPoints(const CVec3Dfp64* _pV, const uint32* _piV, int _nV, fp64 _Epsilon) const
{
	int Mask = 0;
	for (int i = 0; i < _nV; i++)
		Mask |= ClassifyPoint(_pV[_piV ? _piV[i] : uint32(i)], _Epsilon);
	return Mask;
}

// Looks for a single plane that has the whole polygon in front of it or the whole polygon on it.
bool CSolid::IsPolygonOutside(const CVec3Dfp64* _pV, const uint32* _piV, int _nV, fp64 _Epsilon) const
{
	const int nPlanes = m_lspPlanes.Len();
	for (int p = 0; p < nPlanes; p++)
	{
		const CPlane3Dfp64& P = m_lspPlanes[p]->m_Plane;
		// Each vertex contributes exactly one bit, so the AND stays non-zero only if all vertices
		// agree: 1 & 1 is 1, while 1 & 4 is 0 and this plane decides nothing. With no vertices
		// every bit survives and the first plane returns true.
		int And = ~0;
		for (int i = 0; i < _nV; i++)
		{
			const fp64 s = P.Distance(_pV[_piV ? _piV[i] : uint32(i)]);
			And &= (s < -_Epsilon) ? 2 : ((s > _Epsilon) ? 1 : 4);
		}
		if (And & 5)
			return true;
	}
	return false;
}

// Since the solid is the space behind all its planes, the other one is contained when none of its
// vertices is in front of any plane. Touching a face from inside (mask 4) is still contained.
bool CSolid::Contains(const CSolid& _Other) const
{
	const int nPlanes = m_lspPlanes.Len();
	for (int i = 0; i < nPlanes; i++)
		if (_Other.GetSideMask(m_lspPlanes[i]->m_Plane) & 1)
			return false;
	return true;
}

// A separating-axis test run from cheap to costly: boxes, face planes, shared vertices, then edge
// pairs. Only a separation found gives false; running out of axes means overlap.
bool CSolid::Intersects(const CSolid& _Other) const
{
	// Boxes.
	const fp32 BoxEpsilon = 0.01f;
	for (int k = 0; k < 3; k++)
	{
		if (m_BoundBox.m_Min.k[k] - _Other.m_BoundBox.m_Max.k[k] > BoxEpsilon ||
			_Other.m_BoundBox.m_Min.k[k] - m_BoundBox.m_Max.k[k] > BoxEpsilon)
			return false;
	}
	// Face planes of both solids. Touching counts as overlapping, so a plane separates
	// only when every vertex of the other solid lies in front of it by more than the
	// epsilon (a vertex within it, mask 4, touches).
	for (int i = 0; i < m_lspPlanes.Len(); i++)
		if (!(_Other.GetSideMask(m_lspPlanes[i]->m_Plane) & 6))
			return false;
	for (int i = 0; i < _Other.m_lspPlanes.Len(); i++)
		if (!(GetSideMask(_Other.m_lspPlanes[i]->m_Plane) & 6))
			return false;
	// A vertex of either solid on or inside the other (exactly) is a shared point: no
	// axis can separate them, so the edge axes below need not be tried.
	for (int i = 0; i < m_lVerticesD.Len(); i++)
		if (_Other.ClassifyPoint(m_lVerticesD[i], 0.0) != 1)
			return true;
	for (int i = 0; i < _Other.m_lVerticesD.Len(); i++)
		if (ClassifyPoint(_Other.m_lVerticesD[i], 0.0) != 1)
			return true;
	// Axes across pairs of edges.
	const CVec3Dfp64* pV0 = m_lVerticesD.GetBasePtr();
	const CVec3Dfp64* pV1 = _Other.m_lVerticesD.GetBasePtr();
	for (int e0 = 0; e0 < m_lEdges.Len(); e0++)
	{
		const CSolid_Edge& E0 = m_lEdges[e0];
		const CVec3Dfp64 d0 = pV0[E0.m_iV[1]] - pV0[E0.m_iV[0]];
		for (int e1 = 0; e1 < _Other.m_lEdges.Len(); e1++)
		{
			const CSolid_Edge& E1 = _Other.m_lEdges[e1];
			const CVec3Dfp64 d1 = pV1[E1.m_iV[1]] - pV1[E1.m_iV[0]];
			CVec3Dfp64 n;
			d0.CrossProduct(d1, n);
			// Nearly parallel or very short edges give a cross product too small to be a
			// dependable axis, so the pair is skipped.
			if (n.LengthSqr() < 0.01)
				continue;
			CPlane3Dfp64 P;
			P.Create(n, pV0[E0.m_iV[1]]);
			// The plane passes through this solid's edge; the solids are apart when they
			// share no side of it and do not meet within it.
			const int A = GetSideMask(P), B = _Other.GetSideMask(P);
			// This solid's edge lies in the plane, so A normally holds 4. With A = 5 and B = 2
			// nothing is shared and the solids are apart; with B = 6 both have bit 4, which counts
			// as touching.
			if ((A & B & 7) == 0)
				return false;
		}
	}
	return true;
}

// Finds the plane with the same position and the same facing, or -1. The cosine is divided by both
// lengths, so normals need not match in length, and Len > 0 keeps a zero normal out of the
// division.
int CSolid::GetPlaneIndex(const CPlane3Dfp64& _Plane, fp64 _Epsilon) const
{
	// For a unit normal this is the plane's point nearest the origin: n = (0,0,1), d = -5 gives
	// (0,0,5), whose distance to an equal plane is 5 - 5 = 0.
	const CVec3Dfp64 p0 = _Plane.n * -_Plane.d;
	const fp64 LenP = _Plane.n.Length();
	for (int i = 0; i < m_lspPlanes.Len(); i++)
	{
		const CPlane3Dfp64& P = m_lspPlanes[i]->m_Plane;
		const fp64 Len = P.n.Length() * LenP;
		if (std::fabs(P.n.Dot(p0) + P.d) < _Epsilon && Len > 0.0 && std::fabs(P.n.Dot(_Plane.n) / Len - 1.0) < _Epsilon)
			return i;
	}
	return -1;
}

// Unlike GetPlaneIndex, the dot product is compared with 1 directly, so both normals must be of
// unit length.
bool CSolid::HasPlane(const CPlane3Dfp64& _Plane, fp64 _Epsilon) const
{
	const CVec3Dfp64 p0 = _Plane.n * -_Plane.d;
	for (int i = 0; i < m_lspPlanes.Len(); i++)
	{
		const CPlane3Dfp64& P = m_lspPlanes[i]->m_Plane;
		if (std::fabs(P.n.Dot(p0) + P.d) < _Epsilon && std::fabs(P.n.Dot(_Plane.n) - 1.0) < _Epsilon)
			return true;
	}
	return false;
}

bool CSolid::HasOppositePlane(const CPlane3Dfp64& _Plane, fp64 _Epsilon) const
{
	// Negating both the normal and d keeps the same surface but turns it round.
	return HasPlane(CPlane3Dfp64(-_Plane.n, -_Plane.d), _Epsilon);
}

bool CSolid::HasVertex(const CVec3Dfp64& _Point, fp64 _Epsilon) const
{
	// Distances are compared squared, and strictly, so an epsilon of 0 matches nothing.
	for (int i = 0; i < m_lVerticesD.Len(); i++)
		if (m_lVerticesD[i].DistanceSqr(_Point) < _Epsilon * _Epsilon)
			return true;
	return false;
}

// Sums the tetrahedra from the vertex mean to each face triangle. A unit cube has 12 triangles of
// 1/12 each, giving 1.
fp32 CSolid::GetVolume() const
{
	const int nV = m_lVertices.Len();
	if (!nV)
		return 0;
	const CVec3Dfp32* pV = m_lVertices.GetBasePtr();
	const CVec3Dfp32 c = GetVertexMean();
	fp32 Volume = 0;
	for (int f = 0; f < m_lspFaces.Len(); f++)
	{
		const CSolid_Face* pFace = m_lspFaces[f];
		AddFaceVolume(Volume, pV, c, pFace->m_liVertices.GetBasePtr(), pFace->m_liVertices.Len());
	}
	return Volume;
}

void CSolid::AddFaceVolume(fp32& _Volume, const CVec3Dfp32* _pV, const CVec3Dfp32& _Centre, const uint32* _piV, int _n)
{
	const CVec3Dfp32* pV = _pV;
	const CVec3Dfp32& c = _Centre;
	const uint32* piV = _piV;
	// Fans the face from its first vertex; fewer than three vertices add nothing. A sixth of the
	// triple product is the tetrahedron's volume, and fabs makes the winding irrelevant, which
	// relies on the centre being inside a convex solid.
	for (int k = 2; k < _n; k++)
	{
		const CVec3Dfp32 b = pV[piV[0]] - c, e = pV[piV[k - 1]] - c, d = pV[piV[k]] - c;
		CVec3Dfp32 x;
		b.CrossProduct(e, x);
		_Volume += std::fabs(x.Dot(d) / 6.0f);
	}
}

// Clips the segment against each plane in turn and reports whether a piece remains. The end points
// are taken relative to m_BoundPos, hence the offset.
bool CSolid::IntersectLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1) const
{
	const CVec3Dfp64 Offset(m_BoundPos.x, m_BoundPos.y, m_BoundPos.z);
	CVec3Dfp64 p = _p0 + Offset, q = _p1 + Offset;
	for (int i = 0; i < m_lspPlanes.Len(); i++)
	{
		const CPlane3Dfp64& P = m_lspPlanes[i]->m_Plane;
		const fp64 a = P.Distance(p), b = P.Distance(q);
		// A segment that only runs along a face counts as a miss.
		if (a > -CLIP_EPSILON && b > -CLIP_EPSILON)
			return false;
		if (a > CLIP_EPSILON && b < -CLIP_EPSILON)
			P.GetIntersectionPoint(p, q, p);
		else if (b > CLIP_EPSILON && a < -CLIP_EPSILON)
			P.GetIntersectionPoint(p, q, q);
	}
	// The squared length is compared, so a remainder shorter than about 0.003 is a miss.
	return (q - p).LengthSqr() > CLIP_EPSILON;
}

// Returns the distance to the entry point, -1 on a miss, and 0 when the origin is inside, because
// the start is then never moved.
fp32 CSolid::GetRayDistance(const CVec3Dfp32& _Origin, const CVec3Dfp32& _Dir) const
{
	CVec3Dfp64 o(_Origin.x, _Origin.y, _Origin.z), Dir(_Dir.x, _Dir.y, _Dir.z);
	Dir.Normalize();
	// The ray is treated as a segment of 1e7 units, so anything farther away is not hit.
	CVec3Dfp64 s = o, e = o + Dir * 1.0e7;
	const CSolid_Plane* pEntry = nullptr;
	for (int i = 0; i < m_lspPlanes.Len(); i++)
	{
		const CSolid_Plane* pPlane = m_lspPlanes[i];
		const CPlane3Dfp64& P = pPlane->m_Plane;
		const fp64 a = P.Distance(s), b = P.Distance(e);
		if (a > CLIP_EPSILON)
		{
			if (b > CLIP_EPSILON)
				return -1.0f;
			if (b < -CLIP_EPSILON)
			{
				// Each clip moves the start forward, so the last plane to do so is the one the ray
				// enters through. Its surface decides below whether the hit is hidden.
				P.GetIntersectionPoint(s, e, s);
				pEntry = pPlane;
			}
		}
		else if (b > CLIP_EPSILON && a < -CLIP_EPSILON)
			P.GetIntersectionPoint(s, e, e);
	}
	if (pEntry && pEntry->m_spMapping && pEntry->m_spMapping->m_pSurface &&
		(pEntry->m_spMapping->m_pSurface->m_Flags & SOLID_RAYHIDDEN_SURFFLAG))
		return -1.0f;
	return fp32((o - s).Length());
}

// Relies on face and plane sharing the same index. Flags and colour are reset first, so a repaired
// face loses its old marks.
void CSolid::CheckFace(int _iFace, CPixel32 _Color)
{
	CSolid_Face* pFace = m_lspFaces[_iFace];
	pFace->m_Flags = 0;
	pFace->m_Color = _Color;
	const CPlane3Dfp64& P = m_lspPlanes[_iFace]->m_Plane;
	const int Mask = GetSideMask(P);
	// Vertices on both sides of a face's own plane mean the solid is not convex there.
	if ((Mask & 3) == 3)
	{
		pFace->m_Color = 0xFFFFEF00;
		pFace->m_Flags |= 2;
	}
	const int n = pFace->m_liVertices.Len();
	const uint32* piV = pFace->m_liVertices.GetBasePtr();
	// Looks for a face that is no longer flat, starting at its fourth vertex. This result
	// overrides the colour above, and its flags of 3 rank over 2 in RenderWire.
	for (int k = 3; k < n; k++)
	{
		if (std::fabs(P.Distance(m_lVerticesD[int(piV[k])])) > fp64(0.01f))
		{
			pFace->m_Color = 0xFFFF0000;
			pFace->m_Flags |= 3;
			return;
		}
	}
}

void CSolid::CheckFaces()
{
	for (int i = 0; i < m_lspFaces.Len(); i++)
		CheckFace(i, 0xFFFFFFFF);
}

// The double and float copies of the vertex must move and snap together, as the queries read one
// and the drawing and volume the other. The planes are left as they are.
void CSolid::MoveVertex(int _iV, const CVec3Dfp32& _Delta, bool _bSnap)
{
	CVec3Dfp64& vd = m_lVerticesD[_iV];
	CVec3Dfp32& v = m_lVertices[_iV];
	vd += CVec3Dfp64(_Delta.x, _Delta.y, _Delta.z);
	v += _Delta;
	if (_bSnap)
	{
		vd.SnapGrid(0.0625, fp64(0.01f));
		v.SnapGrid(0.0625f, 0.01f);
	}
}

void CSolid::RenderWire(CRenderContext* _pRC, CPixel32 _Color)
{
	CPixel32 Color = _Color;
	int BestFlags = 0;
	const CSolid_Face* pWorst = nullptr;
	for (int i = 0; i < m_lspFaces.Len(); i++)
	{
		const CSolid_Face* pFace = m_lspFaces[i];
		// The strict comparison keeps the first face with the highest flags; its colour tints the
		// whole wireframe. Without flagged faces the given colour is used unchanged.
		if (pFace->m_Flags > BestFlags)
		{
			BestFlags = pFace->m_Flags;
			pWorst = pFace;
		}
	}
	if (pWorst)
		Color = _Color * pWorst->m_Color;

	// The edge list is read as pairs of 16-bit vertex indices.
	static_assert(sizeof(CSolid_Edge) == 4, "an edge is two 16-bit indices");
	_pRC->Attrib_TextureID(0, 0);
	_pRC->Geometry_Clear();
	_pRC->Geometry_VertexArray(m_lVertices.GetBasePtr(), m_lVertices.Len(), 1);
	_pRC->Geometry_Color(Color);
	// An empty edge list has no first element to take the address of. The count is in indices, two
	// per edge.
	if (m_lEdges.Len())
		_pRC->Render_IndexedWires(&m_lEdges.GetBasePtr()[0].m_iV[0], m_lEdges.Len() * 2);
	// Detaches the solid's vertex array so the context does not keep pointing at it after drawing.
	_pRC->Geometry_VertexArray(nullptr, 0, 0);
	_pRC->Geometry_ColorArray(nullptr);
}

void CSolid::RenderWireVisible(CRenderContext* _pRC, const CMat4Dfp32& _a, const CMat4Dfp32& _b, CPixel32 _Color)
{
	CMat4Dfp32 M;
	_a.Multiply(_b, M);
	// Culling happens before the matrix push, so this early return leaves the stack balanced.
	if (!XR_SphereInView(_pRC, M, m_BoundPos, m_BoundRadius))
		return;
	_pRC->Matrix_PushMultiply(M);
	RenderWire(_pRC, _Color * m_Color);
	_pRC->Matrix_Pop();
}
