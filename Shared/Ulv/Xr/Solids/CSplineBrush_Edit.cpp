// CSplineBrush: copying, planar-mapping normalisation, transforms, snapping and the two
// editor edits. The changing operations work on the edges' Hermite form, keep
// size-relative mappings at their world scale and end with Update.
#include "CSplineBrush.h"

#include <cmath>
#include <vector>

namespace
{
const fp32 EDIT_SNAP_STEP = 0.0625f;
const fp32 EDIT_SNAP_TOLERANCE = 0.01f;

// Shared by Transform and the two edits, so they all round with the same step and tolerance.
void SnapEdit(CVec3Dfp32& _v) { _v.SnapGrid(EDIT_SNAP_STEP, EDIT_SNAP_TOLERANCE); }
} // namespace

// The default constructor runs first, so the assignment works on initialised members.
CSplineBrush::CSplineBrush(const CSplineBrush& _Other) : CSplineBrush() { *this = _Other; }

// Copies only the lists that define the brush. Face planes, edge tessellations and bound nodes are
// left out, and operator= calls Update right after.
void CSplineBrush::CopyLists(const CSplineBrush& _Other)
{
	// Fresh records: a list that shared its record with another keeps that one intact.
	m_lVertices.Init();
	m_lVertices.Add(_Other.m_lVertices);
	m_liEdges.Init();
	m_liEdges.Add(_Other.m_liEdges);
	m_lEdges.Init();
	m_lEdges.Add(_Other.m_lEdges);
	m_lFaces.Init();
	m_lFaces.Add(_Other.m_lFaces);
	m_lSurfaceNames.Init();
	m_lSurfaceNames.Add(_Other.m_lSurfaceNames);
}

// Unlike operator=, this takes the derived lists, bounds and tessellation distance along with the
// defining lists, so it does not call Update. A new derived member has to be added here too.
void CSplineBrush::TakeFrom(CSplineBrush& _Other)
{
	m_lVertices = _Other.m_lVertices;
	m_lEdges = _Other.m_lEdges;
	m_liEdges = _Other.m_liEdges;
	m_lFacePlanes = _Other.m_lFacePlanes;
	m_lFaces = _Other.m_lFaces;
	m_lSurfaceNames = _Other.m_lSurfaceNames;
	m_lEdgeTess = _Other.m_lEdgeTess;
	m_lEdgeTessMin = _Other.m_lEdgeTessMin;
	m_lBoundNodes = _Other.m_lBoundNodes;
	m_Flags = _Other.m_Flags;
	m_VertexBound = _Other.m_VertexBound;
	m_BoundBox = _Other.m_BoundBox;
	m_BoundPos = _Other.m_BoundPos;
	m_BoundRadius = _Other.m_BoundRadius;
	m_MinTessDistance = _Other.m_MinTessDistance;
}

CSplineBrush& CSplineBrush::operator=(const CSplineBrush& _Other)
{
	// Without this test a self-assignment would reset each list in CopyLists before reading it.
	if (this == &_Other)
		return *this;
	CopyLists(_Other);
	// The brush flags travel with the copy (compiled worlds store them); the render
	// stamp belongs to this object.
	m_Flags = _Other.m_Flags;
	Update(false);
	return *this;
}

// Reads the mapping as offset, scale and rotation and writes it back through the default mapping,
// so only what those three can express survives. Other mapping types are left alone.
void CSplineBrush::Face_NormalizePlanarMapping(int _iFace)
{
	if (Face_GetMappingType(_iFace) != SPLINEBRUSH_MAPPING_PLANAR)
		return;
	CVec2Dfp32 Offset(0, 0), Scale(1, 1);
	fp32 Rotation = 0.0f;
	Face_GetMapping(_iFace, Offset, Scale, Rotation);
	Face_SetDefaultMapping(_iFace, Offset, Scale, Rotation);
}

void CSplineBrush::NormalizePlanarMappings()
{
	for (int f = 0; f < m_lFaces.Len(); f++)
		Face_NormalizePlanarMapping(f);
}

// Runs a geometry change between two passes over the size-relative mappings, which share lSizes.
// _Change must not alter the number of faces, since the array is sized before it runs. Calling
// Update is left to the caller.
template <class TChange>
void CSplineBrush::EditFrame(bool _bNormalize, TChange _Change)
{
	// One size entry per face (any count of faces).
	std::vector<CVec2Dfp32> lSizes(size_t(m_lFaces.Len()) + 1);
	// The first pass has to see the shape before the change and the second the shape after it.
	RescaleSizeMappings(lSizes.data(), false);
	_Change();
	RescaleSizeMappings(lSizes.data(), true);
	if (_bNormalize)
		NormalizePlanarMappings();
}

void CSplineBrush::Transform(const CMat4Dfp32& _Mat, bool _bSnap, bool _bTextureLock)
{
	// Snapping is dropped when the matrix fails the axis test, even if the caller asked for it.
	const bool bSnap = _bSnap && IsAxisAlignedRotation(_Mat);
	EditFrame(true,
		[&]
		{
			for (int i = 0; i < m_lVertices.Len(); i++)
			{
				CVec3Dfp32& v = m_lVertices[i];
				v.MultiplyMatrix(_Mat);
				if (bSnap)
					SnapEdit(v);
			}
			// Edges keep end points of their own, apart from m_lVertices, so they go through the
			// same matrix and snapping as the vertices.
			for (int e = 0; e < m_lEdges.Len(); e++)
			{
				CSplineBrush_Edge& Edge = m_lEdges[e];
				CVec3Dfp32 P0, P1, H0, H1;
				Edge.GetHermite(P0, P1, H0, H1);
				P0.MultiplyMatrix(_Mat);
				P1.MultiplyMatrix(_Mat);
				// Handles are directions relative to their end points, so they take the 3x3 part
				// only. Adding the translation would bend the curve.
				H0.MultiplyMatrix3x3(_Mat);
				H1.MultiplyMatrix3x3(_Mat);
				if (bSnap)
				{
					SnapEdit(P0);
					SnapEdit(P1);
					SnapEdit(H0);
					SnapEdit(H1);
				}
				Edge.SetHermite(P0, P1, H0, H1);
			}
		});
	if (_bTextureLock)
	{
		// Row 3 holds the translation. The correction comes after EditFrame so that it applies to
		// the normalised mapping.
		const CVec3Dfp32 t = _Mat.GetRow(3);
		for (int f = 0; f < m_lFaces.Len(); f++)
		{
			CSplineBrush_Face& Face = m_lFaces[f];
			if (Face.GetMappingType() != SPLINEBRUSH_MAPPING_PLANAR)
				continue;
			fp32* m = Face.m_Mapping;
			// m[0], m[2], m[4] form the U axis and m[6] its offset. Moving by (16, 0, 0) with a U
			// axis of (0.5, 0, 0) adds 8 to U at every point, so 8 is taken off the offset.
			m[6] -= t.Dot(CVec3Dfp32(m[0], m[2], m[4]));
			m[7] -= t.Dot(CVec3Dfp32(m[1], m[3], m[5]));
		}
	}
	Update(false);
}

// Rounds vertices, edge end points and handles to the caller's grid, which is passed as the
// tolerance as well, in place of the small fixed one SnapEdit uses.
void CSplineBrush::Snap(fp32 _Grid)
{
	EditFrame(true,
		[&]
		{
			for (int i = 0; i < m_lVertices.Len(); i++)
				m_lVertices[i].SnapGrid(_Grid, _Grid);
			for (int e = 0; e < m_lEdges.Len(); e++)
			{
				CSplineBrush_Edge& Edge = m_lEdges[e];
				CVec3Dfp32 P0, P1, H0, H1;
				Edge.GetHermite(P0, P1, H0, H1);
				P0.SnapGrid(_Grid, _Grid);
				P1.SnapGrid(_Grid, _Grid);
				H0.SnapGrid(_Grid, _Grid);
				H1.SnapGrid(_Grid, _Grid);
				Edge.SetHermite(P0, P1, H0, H1);
			}
		});
	Update(false);
}

// Shifts the two handles of one edge while its end points stay where they are. This is the one
// operation here that skips normalising the planar mappings.
void CSplineBrush::MoveEdgeTangents(int _iEdge, const CVec3Dfp32& _d0, const CVec3Dfp32& _d1)
{
	CSplineBrush_Edge& Edge = m_lEdges[_iEdge];
	EditFrame(false,
		[&]
		{
			CVec3Dfp32 P0, P1, H0, H1;
			Edge.GetHermite(P0, P1, H0, H1);
			H0 += _d0;
			H1 += _d1;
			SnapEdit(H0);
			SnapEdit(H1);
			Edge.SetHermite(P0, P1, H0, H1);
		});
	Update(false);
}

void CSplineBrush::MoveVertex(int _iVertex, const CVec3Dfp32& _Delta, bool _bTurnHandles)
{
	(void)m_lVertices[_iVertex];
	EditFrame(true,
		[&]
		{
			m_lVertices[_iVertex] += _Delta;
			for (int e = 0; e < m_lEdges.Len(); e++)
			{
				CSplineBrush_Edge& Edge = m_lEdges[e];
				const bool bStart = Edge.m_iVertices[0] == _iVertex;
				const bool bEnd = Edge.m_iVertices[1] == _iVertex;
				// Edges that do not touch the vertex keep their exact shape and are not snapped.
				if (!bStart && !bEnd)
					continue;
				CVec3Dfp32 P0, P1, H0, H1;
				Edge.GetHermite(P0, P1, H0, H1);
				if (_bTurnHandles)
				{
					// The handles turn and stretch with the chord.
					const CVec3Dfp64 c(fp64(P0.x) - P1.x, fp64(P0.y) - P1.y, fp64(P0.z) - P1.z);
					// Both chords run from P1 to P0, so moving the end vertex changes the chord by
					// -_Delta and moving the start by +_Delta.
					const CVec3Dfp32 New = bEnd ? P0 - (P1 + _Delta) : (P0 + _Delta) - P1;
					const CVec3Dfp64 c2(New.x, New.y, New.z);
					const fp64 L = c.Length(), L2 = c2.Length();
					CVec3Dfp64 s(_Delta.x, _Delta.y, _Delta.z);
					s.Normalize();
					// The turn needs two chords of usable length, a move longer than 0.01 and a
					// move not parallel to the chord, since the cross product below would then
					// give no axis. Otherwise the handles are left as they are.
					if (L > 0.0001 && L2 > 0.0001 && std::fabs(s.Dot(c * (1.0 / L))) < 0.9999999 &&
						fp64(_Delta.LengthSqr()) > 0.0001)
					{
						const CVec3Dfp64 n = c * (1.0 / L), n2 = c2 * (1.0 / L2);
						CVec3Dfp64 a64;
						n.CrossProduct(s, a64);
						a64.Normalize();
						// Rounding can push the dot product just past 1, where acos would return
						// NaN.
						const fp64 Cos = std::min(1.0, std::max(-1.0, n2.Dot(n)));
						// The angle is in whole turns, so a right angle gives -0.25. The sign
						// flips for the end vertex, whose chord turns the opposite way about the
						// same axis.
						fp64 w = std::acos(Cos) * -0.5 / MMATH_PI;
						if (bEnd)
							w = -w;
						CVec3Dfp32 a(fp32(a64.x), fp32(a64.y), fp32(a64.z));
						CMat4Dfp32 R;
						a.CreateAxisRotateMatrix(fp32(w), R);
						H0 *= R;
						H1 *= R;
						// Handles scale with the chord: a chord of 3 moved sideways by 4 becomes 5
						// long, so they grow by 5/3.
						H0 *= fp32(L2 / L);
						H1 *= fp32(L2 / L);
					}
				}
				// These are separate tests, not an either-or, so an edge that starts and ends at
				// this vertex has both ends moved.
				if (bStart)
					P0 += _Delta;
				if (bEnd)
					P1 += _Delta;
				SnapEdit(P0);
				SnapEdit(P1);
				SnapEdit(H0);
				SnapEdit(H1);
				Edge.SetHermite(P0, P1, H0, H1);
			}
		});
	Update(false);
}
