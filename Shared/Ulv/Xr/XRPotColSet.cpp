/*
 * Gathers the faces, boxes, points and spheres near a movement into fixed arrays and sweeps an
 * oriented box against the faces and boxes. SetBox comes first, because the plane and face tests
 * and SubSet's filtering read the query box and its bounding sphere. Each kind of element lives in
 * parallel arrays under one index, which CollideBox uses to copy id, tag and surface into a hit
 * before merging it by id. The debug target is a static shared by all sets, so setting it through
 * one makes CollideBox draw for any of them.
 */
#include "XRPotColSet.h"
#include "WPhysState.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"

CWorld_PhysState* CPotColSet::ms_pDebugState = nullptr;

CPotColSet::CPotColSet() : m_bIsInside(false), m_iOwner(-1), m_nFaces(0), m_nBoxes(0), m_nPoints(0), m_nSpheres(0)
{
}

void CPotColSet::SetBox(const CBox3Dfp32& _Box)
{
	m_Box = _Box;
	m_BoundCenter = (_Box.m_Min + _Box.m_Max) * 0.5f;
	// The radius reaches from the centre to a corner: a box from (0, 0, 0) to (2, 4, 4) has centre
	// (1, 2, 2) and radius sqrt(1 + 4 + 4) = 3.
	m_BoundRadius = (_Box.m_Max - m_BoundCenter).Length();
}

void CPotColSet::Add(uint8 _Tag, int32 _ID, const CVec3Dfp32& _Point)
{
	// The check comes before any write, so a refused point leaves the arrays and the count as they
	// were.
	if (m_nPoints >= MAX_PCS_POINTS)
	{
		MRTC_AssertReport("CPotColSet::Add  MAX_PCS_POINTS too small");
		return;
	}
	m_lPoints[m_nPoints] = _Point;
	m_lPointTags[m_nPoints] = _Tag;
	m_lPointIDs[m_nPoints] = _ID;
	m_nPoints++;
}

void CPotColSet::Add(uint8 _Tag, int32 _ID, const CVec3Dfp32& _Center, fp32 _Radius)
{
	if (m_nSpheres >= MAX_PCS_SPHERES)
	{
		MRTC_AssertReport("CPotColSet::Add  MAX_PCS_SPHERES too small");
		return;
	}
	m_lSpheres[m_nSpheres].m_Center = _Center;
	m_lSpheres[m_nSpheres].m_Radius = _Radius;
	m_lSphereTags[m_nSpheres] = _Tag;
	m_lSphereIDs[m_nSpheres] = _ID;
	m_nSpheres++;
}

void CPotColSet::AddBox(uint8 _Tag, int32 _ID, const CBox3Dfp32& _Box)
{
	if (m_nBoxes >= MAX_PCS_BOXES)
	{
		MRTC_AssertReport("CPotColSet::AddBox  MAX_PCS_BOXES too small");
		return;
	}
	m_lBoxes[m_nBoxes] = _Box;
	m_lBoxTags[m_nBoxes] = _Tag;
	m_lBoxIDs[m_nBoxes] = _ID;
	m_nBoxes++;
}

void CPotColSet::Add(uint8 _Tag, int32 _ID, const CPlane3Dfp32& _Plane, const CVec3Dfp32& _v0, const CVec3Dfp32& _v1,
	const CVec3Dfp32& _v2, CXW_Surface* _pSurface)
{
	// One index serves plane, vertices, tag, surface and id, and the count goes up only after all
	// are written. A new per-face array has to be filled here too.
	if (m_nFaces >= MAX_PCS_FACES)
	{
		MRTC_AssertReport("CPotColSet::Add  MAX_PCS_FACES too small");
		return;
	}
	m_lFacePlanes[m_nFaces] = _Plane;
	m_lFaceVertices[m_nFaces][0] = _v0;
	m_lFaceVertices[m_nFaces][1] = _v1;
	m_lFaceVertices[m_nFaces][2] = _v2;
	m_lFaceTags[m_nFaces] = _Tag;
	m_lpFaceSurfaces[m_nFaces] = _pSurface;
	m_lFaceIDs[m_nFaces] = _ID;
	m_nFaces++;
}

bool CPotColSet::PlaneIntersectsBox(const CPlane3Dfp32& _Plane) const
{
	// Cheap rejection: a plane further from the centre than the bounding radius cannot reach a
	// corner. This relies on a unit-length normal, since otherwise the distance is scaled.
	if (M_Fabs(_Plane.Distance(m_BoundCenter)) > m_BoundRadius)
		return false;
	CVec3Dfp32 lCorners[8];
	// Bits 0, 1 and 2 of i choose max over min for x, y and z, so i = 5 is (max x, min y, max z).
	for (int i = 0; i < 8; i++)
		lCorners[i] = CVec3Dfp32((i & 1) ? m_Box.m_Max.x : m_Box.m_Min.x, (i & 2) ? m_Box.m_Max.y : m_Box.m_Min.y,
			(i & 4) ? m_Box.m_Max.z : m_Box.m_Min.z);
	const bool bFirstInFront = _Plane.Distance(lCorners[0]) > 0.0f;
	for (int i = 1; i < 8; i++)
		if ((_Plane.Distance(lCorners[i]) > 0.0f) != bFirstInFront)
			return true;
	return false;
}

bool CPotColSet::FaceIntersectsBox(const CPlane3Dfp32& _Plane, const CVec3Dfp32& _v0, const CVec3Dfp32& _v1,
	const CVec3Dfp32& _v2) const
{
	if (!PlaneIntersectsBox(_Plane))
		return false;
	// All three vertices must be beyond the same side to reject, and a vertex level with the side
	// is not beyond it. The test is conservative: a triangle passing just outside a corner can
	// still be accepted, which costs a later exact test but loses no hit.
	for (int k = 0; k < 3; k++)
		if (_v0.k[k] < m_Box.m_Min.k[k] && _v1.k[k] < m_Box.m_Min.k[k] && _v2.k[k] < m_Box.m_Min.k[k])
			return false;
	for (int k = 0; k < 3; k++)
		if (_v0.k[k] > m_Box.m_Max.k[k] && _v1.k[k] > m_Box.m_Max.k[k] && _v2.k[k] > m_Box.m_Max.k[k])
			return false;
	return true;
}

void CPotColSet::SubSet(const CBox3Dfp32& _Box, const CPotColSet& _Super)
{
	bool bWithin = true;
	for (int k = 0; k < 3; k++)
		if (!(_Box.m_Min.k[k] > _Super.m_Box.m_Min.k[k] && _Box.m_Max.k[k] < _Super.m_Box.m_Max.k[k]))
			bWithin = false;
	if (!bWithin)
		MRTC_AssertReport("CPotColSet::SubSet Box was not within super set");

	m_nFaces = 0;
	// Has to precede the loops, which filter against m_Box and the bounding sphere of this set,
	// not those of the super set.
	SetBox(_Box);

	for (int i = 0; i < _Super.m_nPoints; i++)
	{
		const CVec3Dfp32& p = _Super.m_lPoints[i];
		bool bInside = true;
		for (int k = 0; k < 3; k++)
			if (!(p.k[k] > m_Box.m_Min.k[k] && p.k[k] < m_Box.m_Max.k[k]))
				bInside = false;
		if (bInside)
			Add(_Super.m_lPointTags[i], _Super.m_lPointIDs[i], p);
	}
	for (int i = 0; i < _Super.m_nSpheres; i++)
	{
		const CSphere& s = _Super.m_lSpheres[i];
		// Sphere against bounding sphere, so one near a corner may be kept without reaching the
		// box. With radius 1 and bounding radius 3, centres up to 4 apart pass.
		const fp32 r = s.m_Radius + m_BoundRadius;
		if (s.m_Center.DistanceSqr(m_BoundCenter) <= r * r)
			Add(_Super.m_lSphereTags[i], _Super.m_lSphereIDs[i], s.m_Center, s.m_Radius);
	}
	for (int i = 0; i < _Super.m_nFaces; i++)
	{
		const CVec3Dfp32* v = _Super.m_lFaceVertices[i];
		if (FaceIntersectsBox(_Super.m_lFacePlanes[i], v[0], v[1], v[2]))
			Add(_Super.m_lFaceTags[i], _Super.m_lFaceIDs[i], _Super.m_lFacePlanes[i], v[0], v[1], v[2],
				_Super.m_lpFaceSurfaces[i]);
	}
	for (int i = 0; i < _Super.m_nBoxes; i++)
	{
		const CBox3Dfp32& b = _Super.m_lBoxes[i];
		bool bInside = true;
		// Sides may coincide here, unlike the strict test for points; a box that only partly
		// overlaps the query box is left out.
		for (int k = 0; k < 3; k++)
			if (!(b.m_Min.k[k] >= m_Box.m_Min.k[k] && b.m_Max.k[k] <= m_Box.m_Max.k[k]))
				bInside = false;
		if (bInside)
			AddBox(_Super.m_lBoxTags[i], _Super.m_lBoxIDs[i], b);
	}
}

namespace
{
const fp32 PCS_DEBUG_LIFT = 0.1f;
const fp32 PCS_DEBUG_BOXDURATION = 0.06f;
const fp32 PCS_DEBUG_TRIANGLEDURATION = 0.2f;

// The physics state's type information lives with the world classes, which this
// library does not link (they are built over it); the call is a plain virtual call, so
// the sanitizer's dynamic type check, which would need that information here, is left
// out of this one function.
__attribute__((no_sanitize("vptr"))) void DebugLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color,
	fp32 _Duration)
{
	// Raises the line along world z, so it is drawn 0.1 above the geometry it stands for. The
	// target is used without a null check, so callers test ms_pDebugState first.
	const CVec3Dfp32 Lift(0.0f, 0.0f, PCS_DEBUG_LIFT);
	CPotColSet::ms_pDebugState->Debug_RenderWire(_p0 + Lift, _p1 + Lift, _Color, _Duration, false);
}

// The twelve edges of a box, from its corners in CPhysOBB::GetVertices order.
void DebugBox(const CPhysOBB& _Box, CPixel32 _Color)
{
	static const uint8 lEdges[12][2] = {
		{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
	CVec3Dfp32 lV[8];
	_Box.GetVertices(lV);
	for (const auto& Edge : lEdges)
		DebugLine(lV[Edge[0]], lV[Edge[1]], _Color, PCS_DEBUG_BOXDURATION);
}

void DebugTriangle(const CVec3Dfp32* _pV, CPixel32 _Color)
{
	for (int i = 0; i < 3; i++)
		DebugLine(_pV[i], _pV[(i + 1) % 3], _Color, PCS_DEBUG_TRIANGLEDURATION);
}

// An axis-aligned box as an oriented box with the unit axes.
CPhysOBB BoxToOBB(const CBox3Dfp32& _Box)
{
	CPhysOBB Box;
	Box.m_C = (_Box.m_Min + _Box.m_Max) * 0.5f;
	Box.m_A[0] = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	Box.m_A[1] = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	Box.m_A[2] = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	// Half-sizes, not full ones: a box from (0, 0, 0) to (2, 4, 6) gives centre (1, 2, 3) and
	// half-sizes (1, 2, 3).
	Box.m_E = (_Box.m_Max - _Box.m_Min) * 0.5f;
	return Box;
}

// The moving box at a placement: centred on its translation, its rows as axes.
CPhysOBB PlacedOBB(const CMat4Dfp32& _Pos, const CBox3Dfp32& _Box)
{
	CPhysOBB Box;
	Box.SetPosition(_Pos);
	// Only the extent of _Box is used; one lying off the origin is not offset but still centred on
	// the placement's translation.
	Box.m_E = (_Box.m_Max - _Box.m_Min) * 0.5f;
	return Box;
}

enum
{
	// Negative so that it cannot be confused with the 0 or 1 that CollideBox adds to its count.
	PCS_MERGE_FULL = -1,
};

// Merges a hit into the results: an entry of the same object id keeps the earlier of
// the two (0 added); a new id is appended while there is room (1 added).
int MergeResult(const CCollisionInfo& _Info, CCollisionInfo* _pResults, int _nResults, int _MaxResults)
{
	for (int i = 0; i < _nResults; i++)
		if (_pResults[i].m_iObject == _Info.m_iObject)
		{
			_pResults[i].Improve(_Info);
			return 0;
		}
	// Checked after the search, so a full array still lets a known id be improved; only a new id
	// is turned away.
	if (_nResults >= _MaxResults)
		return PCS_MERGE_FULL;
	_pResults[_nResults] = _Info;
	return 1;
}
} // namespace

int32 CPotColSet::CollideBox(const CMat4Dfp32& _Start, const CMat4Dfp32& _End, const CBox3Dfp32& _Box,
	CCollisionInfo* _pResults, int32 _MaxResults) const
{
	MSCOPESHORT(CPotColSet::CollideBox);
	const CPhysOBB B0 = PlacedOBB(_Start, _Box);
	const CPhysOBB B1 = PlacedOBB(_End, _Box);
	CCollisionInfo Info;
	int32 nResults = 0;
	const CVec3Dfp32 Move = _End.GetRow(3) - _Start.GetRow(3);

	if (ms_pDebugState)
	{
		DebugBox(B0, CPixel32(0xffff0000));
		DebugBox(B1, CPixel32(0xff7f00ff));
	}

	for (int i = 0; i < m_nFaces; i++)
	{
		// Movement against the normal gives a negative dot product and is tested; movement along
		// it is skipped. The small tolerance lets through sliding along the face and no movement
		// at all: move (0, 0, -5) on normal (0, 0, 1) gives -5 and is tested, +5 is not.
		if (!(m_lFaceTags[i] & PCS_TAG_ALWAYSTEST) && !(Move.Dot(m_lFacePlanes[i].n) < 0.001f))
			continue;
		// The record is reused for every element, so the valid bit of the previous hit is cleared
		// before each test.
		Info.m_bIsValid = 0;
		const CVec3Dfp32* v = m_lFaceVertices[i];
		if (!Phys_IntersectOBB_Triangle(v[0], v[1], v[2], B0, B1, false, _pResults ? &Info : nullptr))
			continue;
		if (ms_pDebugState)
			DebugTriangle(v, CPixel32(0xffff0000));
		// A caller without results only wants a yes or no, so the first overlap decides.
		if (!_pResults)
			return 1;
		// Id, tag and surface must be set before the merge, which searches by id and copies the
		// whole record.
		Info.m_iObject = m_lFaceIDs[i];
		Info.m_iObjectTag = m_lFaceTags[i];
		Info.m_pSurface = m_lpFaceSurfaces[i];
		const int Added = MergeResult(Info, _pResults, nResults, _MaxResults);
		// Ends the whole query, so later faces and the boxes are not tested and cannot improve
		// records already held.
		if (Added == PCS_MERGE_FULL)
			return nResults;
		nResults += Added;
	}

	for (int i = 0; i < m_nBoxes; i++)
	{
		// Boxes come after the faces and share the same results, so a box with the id of a
		// recorded face merges into that record. No direction test applies to them.
		const CPhysOBB S = BoxToOBB(m_lBoxes[i]);
		Info.m_bIsValid = 0;
		if (!Phys_IntersectOBB_OBB(S, B0, B1, _pResults ? &Info : nullptr))
			continue;
		if (!_pResults)
			return 1;
		Info.m_iObject = m_lBoxIDs[i];
		Info.m_iObjectTag = m_lBoxTags[i];
		// A box has no surface; the working record may still hold a face's.
		Info.m_pSurface = nullptr;
		const int Added = MergeResult(Info, _pResults, nResults, _MaxResults);
		if (Added == PCS_MERGE_FULL)
			return nResults;
		nResults += Added;
	}
	return nResults;
}

int32 CPotColSet::CollideClosestPoint_NotImplemented(const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo*, int32) const
{
	MSCOPESHORT(CPotColSet::CollideClosestPoint);
	return 0;
}

int32 CPotColSet::CollideClosestSphere_NotImplemented(const CVec3Dfp32&, const CVec3Dfp32&, fp32, CCollisionInfo*,
	int32) const
{
	MSCOPESHORT(CPotColSet::CollideClosestSphere);
	return 0;
}

void CPotColSet::DebugRender(CWorld_PhysState* _pState) const
{
	// Stored before the null check, so passing null switches off the drawing in CollideBox. The
	// pointer is kept after this call, and the state must outlive its use or be reset.
	ms_pDebugState = _pState;
	if (!_pState)
		return;
	for (int i = 0; i < m_nFaces; i++)
		DebugTriangle(m_lFaceVertices[i], CPixel32(0xff0000ff));
	for (int i = 0; i < m_nBoxes; i++)
		DebugBox(BoxToOBB(m_lBoxes[i]), CPixel32(0xffff0000));
	if (m_nFaces || m_nBoxes)
		DebugBox(BoxToOBB(m_Box), CPixel32(0xff7f7f7f));
}
