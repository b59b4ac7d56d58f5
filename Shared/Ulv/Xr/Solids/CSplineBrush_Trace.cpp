// CSplineBrush: line tests. The bound tree of a face names the parameter cells a segment
// can touch; each cell is tested as the two flat triangles through its corner points.
#include "CSplineBrush.h"
#include "CSplineBrush_FaceEval.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "XRCollisionInfo.h"
#include "XRSurf.h"

#include <algorithm>

namespace
{
// Surfaces with this flag are neither drawn nor hit by one-sided traces.
const uint32 SURFFLAG_NOTRACE = 0x01000000;

// True when the box of the segment p0-p1 meets the box on every axis.
bool SegmentBoxMeets(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CBox3Dfp32& _Box)
{
	for (int i = 0; i < 3; i++)
	{
		// Compares the segment's own bounding box, so a pass does not prove contact:
		// (0,0,0)-(10,10,0) passes a box spanning x 8..9, y 1..2 around z = 0 although the line
		// misses it. Touching counts as meeting.
		const fp32 Lo = std::min(_p0.k[i], _p1.k[i]), Hi = std::max(_p0.k[i], _p1.k[i]);
		if (Hi < _Box.m_Min.k[i] || Lo > _Box.m_Max.k[i])
			return false;
	}
	return true;
}

// The corners A, B, C, D of cell _Cell ((j << 16) | i) of a face with levels _Levels.
void CellCorners(const CSplineBrush_FaceEval& _Eval, uint8 _Levels, uint32 _Cell, CVec3Dfp32* _pP)
{
	// The low four bits of _Levels halve s and the high four halve t. With 0x23, ds = 1/8 and dt =
	// 1/4, so cell 0x00010002 starts at s = 0.25, t = 0.25.
	const fp32 ds = 1.0f / fp32(1 << (_Levels & 15)), dt = 1.0f / fp32(1 << (_Levels >> 4));
	const fp32 s0 = fp32(_Cell & 0xffff) * ds, t0 = fp32(_Cell >> 16) * dt;
	_Eval.Eval(s0, t0, _pP[0]);
	_Eval.Eval(s0 + ds, t0, _pP[1]);
	_Eval.Eval(s0, t0 + dt, _pP[2]);
	_Eval.Eval(s0 + ds, t0 + dt, _pP[3]);
}
} // namespace

// Solves for the barycentric u and v scaled by the determinant, so the division waits until a hit
// is certain. _Hit is written only when the result is true.
bool CSplineBrush::IntersectTriangle(const CVec3Dfp32& _K0, const CVec3Dfp32& _K1, const CVec3Dfp32& _K2,
	const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, bool _bTwoSided, CVec3Dfp32& _Hit)
{
	const CVec3Dfp32 e1 = _K1 - _K0, e2 = _K2 - _K0, d = _p1 - _p0, w = _p0 - _K0;
	CVec3Dfp32 q, r;
	d.CrossProduct(e2, q);
	const fp32 Det = e1.Dot(q);
	w.CrossProduct(e1, r);
	if (_bTwoSided)
	{
		// Rejects segments nearly parallel to the triangle and degenerate triangles; written
		// negated so that a not-a-number determinant fails too.
		if (!(Det <= -0.01f || Det >= 0.01f))
			return false;
		// Multiplying by the determinant's sign lets one set of range checks against AbsDet serve
		// both facings.
		const fp32 g = (Det > 0.0f) ? 1.0f : -1.0f, AbsDet = Det * g;
		const fp32 u = g * w.Dot(q);
		if (u < 0.0f || u > AbsDet)
			return false;
		const fp32 v = g * d.Dot(r);
		if (v < 0.0f || u + v > AbsDet)
			return false;
		// Tau / AbsDet is the fraction along p0-p1, so this keeps the hit within the segment.
		const fp32 Tau = g * e2.Dot(r);
		if (Tau < 0.0f || Tau > AbsDet)
			return false;
		_Hit = _p0 + d * (Tau / AbsDet);
		return true;
	}
	// A negative determinant means the other facing, which the one-sided test drops.
	if (!(Det >= 0.01f))
		return false;
	const fp32 u = w.Dot(q);
	if (u < 0.0f || u > Det)
		return false;
	const fp32 v = d.Dot(r);
	if (v < 0.0f || u + v > Det)
		return false;
	_Hit = _p0 + d * (e2.Dot(r) / Det);
	return true;
}

// Returns true when the line is clear and false on a hit, the reverse of Phys_FaceIntersectLine.
// _Hit is set only on a hit.
bool CSplineBrush::Face_TraceLine(int _iFace, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CVec3Dfp32& _Hit,
	bool _bTwoSided) const
{
	MRTC_ProfileScope Scope("CSplineBrush::Face_TraceLine");
	uint32 lCells[SPLINEBRUSH_MAXCELLS];
	const int nCells = EnumBoundNodes(_iFace, _p0, _p1, lCells);
	if (!nCells)
		return true;
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	const uint8 Levels = m_lFaces[_iFace].m_BoundLevels;
	for (int c = 0; c < nCells; c++)
	{
		CVec3Dfp32 P[4];
		CellCorners(Eval, Levels, lCells[c], P);
		// The two triangles share the diagonal B-C and wind the same way, so a one-sided test
		// keeps the same side of both halves of the cell.
		const int lTri[2][3] = {{0, 2, 1}, {1, 2, 3}};
		for (const int* pTri : lTri)
		{
			CVec3Dfp32 Hit;
			if (!IntersectTriangle(P[pTri[0]], P[pTri[1]], P[pTri[2]], _p0, _p1, _bTwoSided, Hit))
				continue;
			// Hits within 8 units of the start are the surface the segment leaves.
			if (Hit.DistanceSqr(_p0) > 64.0f)
			{
				_Hit = Hit;
				return false;
			}
		}
	}
	// Also reached when every hit lay too close to the start.
	return true;
}

// Returns true when nothing is hit. With _pHit the nearest face wins; without it any hit will do.
bool CSplineBrush::TraceLine_i(
	const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int* _piFace, CVec3Dfp32* _pHit, bool _bOneSided) const
{
	// This exit leaves both outputs as the caller set them.
	if (!SegmentBoxMeets(_p0, _p1, m_BoundBox))
		return true;
	int iBest = -1;
	fp32 BestDist = 0.0f;
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const CXW_Surface* pSurf = m_lFaces[f].m_pSurface;
		if (_bOneSided && pSurf && (pSurf->m_Flags & SURFFLAG_NOTRACE))
			continue;
		CVec3Dfp32 Hit;
		if (Face_TraceLine(f, _p0, _p1, Hit, !_bOneSided))
			continue;
		// No position is wanted, so the first face hit in index order ends the search.
		if (!_pHit)
		{
			if (_piFace)
				*_piFace = f;
			return false;
		}
		const fp32 Dist = Hit.DistanceSqr(_p0);
		// The strict comparison keeps the lower face index when two distances are equal.
		if (iBest < 0 || Dist < BestDist)
		{
			iBest = f;
			BestDist = Dist;
			*_pHit = Hit;
		}
	}
	if (_piFace)
		*_piFace = iBest;
	return iBest < 0;
}

bool CSplineBrush::TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int* _piFace, CVec3Dfp32* _pHit) const
{
	return TraceLine_i(_p0, _p1, _piFace, _pHit, false);
}

bool CSplineBrush::TraceLineOneSided(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int* _piFace, CVec3Dfp32* _pHit) const
{
	return TraceLine_i(_p0, _p1, _piFace, _pHit, true);
}

fp32 CSplineBrush::RayDistance(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dir) const
{
	CVec3Dfp32 Hit;
	int iFace = -1;
	// The hit distance is measured in space, so it does not depend on the length of _Dir. -1 means
	// a miss; a hit is more than 8 units away because Face_TraceLine skips nearer ones.
	if (TraceLineOneSided(_Start, _Start + _Dir * 1e7f, &iFace, &Hit))
		return -1.0f;
	return Hit.Distance(_Start);
}

// On a miss it returns -1 and leaves _Distance untouched.
int CSplineBrush::RayFace(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dir, fp32& _Distance) const
{
	CVec3Dfp32 Hit;
	int iFace = -1;
	if (TraceLineOneSided(_Start, _Start + _Dir * 1e7f, &iFace, &Hit))
		return -1;
	_Distance = Hit.Distance(_Start);
	return iFace;
}

// Returns true on a hit. _pInfo is both input and output: a valid contact already in it must be
// beaten, so with m_Time 0.3 a hit at 0.5 changes nothing and gives false.
bool CSplineBrush::Phys_FaceIntersectLine(
	int _iFace, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo) const
{
	MRTC_ProfileScope Scope("CSplineBrush::Phys_FaceIntersectLine");
	uint32 lCells[SPLINEBRUSH_MAXCELLS];
	const int nCells = EnumBoundNodes(_iFace, _p0, _p1, lCells);
	if (!nCells)
		return false;
	const CSplineBrush_FaceEval Eval(*this, _iFace);
	const uint8 Levels = m_lFaces[_iFace].m_BoundLevels;
	const fp32 SegLen = _p0.Distance(_p1);
	bool bHit = false;
	for (int c = 0; c < nCells; c++)
	{
		CVec3Dfp32 P[4];
		CellCorners(Eval, Levels, lCells[c], P);
		// Each triangle with the corner order of its contact plane (normal along dS x dT).
		const int lTri[2][3] = {{0, 2, 1}, {1, 2, 3}};
		const int lPlane[2][3] = {{0, 1, 2}, {1, 3, 2}};
		for (int k = 0; k < 2; k++)
		{
			CVec3Dfp32 Hit;
			if (!IntersectTriangle(P[lTri[k][0]], P[lTri[k][1]], P[lTri[k][2]], _p0, _p1, true, Hit))
				continue;
			if (!_pInfo)
				return true;
			// A zero-length segment never gets here, as its determinant is 0 and IntersectTriangle
			// rejects it.
			const fp32 T = Hit.Distance(_p0) / SegLen;
			if (T < -0.001f || T > 1.001f)
				ConsoleWrite(CStr("T = %f, _p0 %s, _p1 %s", fp64(T), _p0.GetString().Str(), _p1.GetString().Str()));
			if (!_pInfo->m_bIsValid || T < _pInfo->m_Time)
			{
				_pInfo->m_Pos = Hit;
				_pInfo->m_Plane.Create(P[lPlane[k][0]], P[lPlane[k][1]], P[lPlane[k][2]]);
				_pInfo->m_Time = T;
				_pInfo->m_bIsValid = 1;
				// Measured from the contact plane to the segment's end, not to the hit.
				_pInfo->m_Distance = _pInfo->m_Plane.Distance(_p1);
				bHit = true;
			}
		}
	}
	return bHit;
}

bool CSplineBrush::Phys_IntersectLine(
	const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int32 _MediumMask, CCollisionInfo* _pInfo) const
{
	MRTC_ProfileScope Scope("CSplineBrush::Phys_IntersectLine");
	if (!SegmentBoxMeets(_p0, _p1, m_BoundBox))
		return false;
	bool bHit = false;
	const int nFaces = m_lFaces.Len();
	for (int f = 0; f < nFaces;)
	{
		// A run of faces sharing one surface.
		CXW_Surface* pSurf = m_lFaces[f].m_pSurface;
		// Grouping lets the medium flags be tested once per run: surfaces A A B give runs 0-1 and
		// 2.
		int fEnd = f + 1;
		while (fEnd < nFaces && m_lFaces[fEnd].m_pSurface == pSurf)
			fEnd++;
		// Faces without a surface have no medium and are passed over.
		const bool bMatch = pSurf && (pSurf->GetBaseFrame()->m_Medium.m_MediumFlags & _MediumMask);
		for (; bMatch && f < fEnd; f++)
		{
			if (!SegmentBoxMeets(_p0, _p1, m_lFaces[f].m_Bound))
				continue;
			// The same _pInfo goes to each face, so the earliest contact survives across faces.
			if (Phys_FaceIntersectLine(f, _p0, _p1, _pInfo))
			{
				if (!_pInfo)
					return true;
				bHit = true;
			}
		}
		// Skips the whole run when its medium did not match; after a matching run f is already
		// here.
		f = fEnd;
	}
	return bHit;
}
