// Brush mesh building: the base winding of a plane, the two winding cuts, and the mesh
// update that derives a solid's vertices, edges, faces and texture coordinates from
// its planes, with the box constructor and the two operations that rebuild planes
// from moved vertices.
#include "XWSolid.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <cmath>

namespace
{
// Room for the points one cut may emit: a step emits up to two points before the
// count is checked against the 127-point limit.
const int WINDING_BUFFER = SOLID_MAXWINDING + 2;

// The identity index list through which face texture coordinates are computed.
struct CIdentityIndices
{
	uint32 m_l[WINDING_BUFFER];
	CIdentityIndices()
	{
		for (int i = 0; i < WINDING_BUFFER; i++)
			m_l[i] = uint32(i);
	}
};
const CIdentityIndices g_Identity;

bool IsFinite(const CPlane3Dfp64& _P)
{
	return std::isfinite(_P.n.x) && std::isfinite(_P.n.y) && std::isfinite(_P.n.z) && std::isfinite(_P.d);
}

// A plane the mesh update can work with: finite, with a non-zero normal. Any other
// plane bounds no half-space.
bool IsUsablePlane(const CPlane3Dfp64& _P)
{
	return IsFinite(_P) && _P.n.LengthSqr() > 0.0;
}

// The base winding of a plane into _pOut (room for 4); returns 4.
int BaseWinding(const CPlane3Dfp64& _P, CVec3Dfp64* _pOut)
{
	const CVec3Dfp64& n = _P.n;
	const CVec3Dfp64 a = (std::fabs(n.x) > 0.99) ? CVec3Dfp64(0, 0, 1) : CVec3Dfp64(1, 0, 0);
	CVec3Dfp64 q, r;
	a.CrossProduct(n, q);
	q.Normalize();
	q.CrossProduct(n, r);
	const CVec3Dfp64 c = n * -_P.d;
	const fp64 Size = 1.0e8;
	_pOut[0] = c + q * Size;
	_pOut[1] = c + r * Size;
	_pOut[2] = c - q * Size;
	_pOut[3] = c - r * Size;
	return 4;
}

// Cuts the _n points of _pIn (at most 127) by the plane into _pOut (room for
// WINDING_BUFFER), keeping the part behind the plane when _bBack, else the part in
// front; returns the number of points kept. Throws "Too many vertices." from
// _pFunction when the result would pass 127 points; _pOut is then undefined.
int CutWindingPoints(const CVec3Dfp64* _pIn, int _n, const CPlane3Dfp64& _P, bool _bBack, CVec3Dfp64* _pOut,
	const char* _pFunction)
{
	if (_n > SOLID_MAXWINDING)
		ThrowError_static(_pFunction, "Too many vertices.");
	const fp64 Epsilon = fp64(0.00001f);
	int8 lSide[SOLID_MAXWINDING];
	// The side that is cut away: -1 (behind) for the front cut, +1 for the back cut.
	const int Away = _bBack ? 1 : -1;
	for (int i = 0; i < _n; i++)
	{
		const fp64 s = _P.Distance(_pIn[i]);
		lSide[i] = int8((s < -Epsilon) ? -1 : ((s > Epsilon) ? 1 : 0));
	}
	int nOut = 0;
	for (int i = 0; i < _n; i++)
	{
		const int j = (i + 1 == _n) ? 0 : i + 1;
		if (lSide[i] == Away)
		{
			if (lSide[j] == -Away)
				_P.GetIntersectionPoint(_pIn[i], _pIn[j], _pOut[nOut++]);
		}
		else
		{
			_pOut[nOut++] = _pIn[i];
			if (lSide[i] == -Away && lSide[j] == Away)
				_P.GetIntersectionPoint(_pIn[i], _pIn[j], _pOut[nOut++]);
		}
		if (nOut > SOLID_MAXWINDING)
			ThrowError_static(_pFunction, "Too many vertices.");
	}
	return nOut;
}

void CutWinding(CSolid_Winding& _Winding, const CPlane3Dfp64& _P, bool _bBack, const char* _pFunction)
{
	const int n = _Winding.Len();
	if (!n)
		return;
	CVec3Dfp64 lOut[WINDING_BUFFER];
	const int nOut = CutWindingPoints(_Winding.GetBasePtr(), n, _P, _bBack, lOut, _pFunction);
	_Winding.QuickSetLen(nOut);
	CVec3Dfp64* pW = _Winding.GetBasePtr();
	for (int i = 0; i < nOut; i++)
		pW[i] = lOut[i];
}

// Plane _Q lies on plane _P facing the same way (tolerance 0.001, normals as given).
bool IsSamePlane(const CPlane3Dfp64& _Q, const CPlane3Dfp64& _P)
{
	const fp64 Epsilon = fp64(0.001f);
	const CVec3Dfp64 q0 = _Q.n * -_Q.d;
	return std::fabs(_P.n.Dot(q0) + _P.d) < Epsilon && std::fabs(_Q.n.Dot(_P.n) - 1.0) < Epsilon;
}
} // namespace

// ---------------------------------------------------------------------------------
// Windings
// ---------------------------------------------------------------------------------
CSolid_Winding CSolid::CreateBaseWinding(const CPlane3Dfp64& _Plane)
{
	CSolid_Winding Winding;
	Winding.SetLen(4);
	BaseWinding(_Plane, Winding.GetBasePtr());
	return Winding;
}

void CutWindingFront(CSolid_Winding& _Winding, const CPlane3Dfp64& _Plane)
{
	CutWinding(_Winding, _Plane, false, "CutWindingFront");
}

void CutWindingBack(CSolid_Winding& _Winding, const CPlane3Dfp64& _Plane)
{
	CutWinding(_Winding, _Plane, true, "CutWindingBack");
}

// ---------------------------------------------------------------------------------
// The mesh update
// ---------------------------------------------------------------------------------
void CSolid::UpdateMesh()
{
	MSCOPE(CSolid::UpdateMesh, XR);
	// Welding tables of this update. Everything is built here and in the local face
	// and plane lists, and committed only when every face has been built.
	CVec3Dfp64 lVD[SOLID_MAXTEMPVERTICES];
	CVec3Dfp32 lV[SOLID_MAXTEMPVERTICES];
	CSolid_Edge lE[SOLID_MAXTEMPEDGES];
	CSolid_EdgeFaces lEF[SOLID_MAXTEMPEDGES]; // (-1, -1) by construction
	int nV = 0, nE = 0;

	const int nPlanes = m_lspPlanes.Len();
	const spCSolid_Plane* pspPlanes = m_lspPlanes.GetBasePtr();
	TList_Vector<spCSolid_Face> lspFaces;
	TList_Vector<spCSolid_Plane> lspFacePlanes;
	if (nPlanes)
	{
		lspFaces.SetGrow(nPlanes);
		lspFacePlanes.SetGrow(nPlanes);
	}

	CVec3Dfp64 lWinding[2][WINDING_BUFFER];
	for (int l = 0; l < nPlanes; l++)
	{
		const CPlane3Dfp64& Pl = pspPlanes[l]->m_Plane;
		if (!IsUsablePlane(Pl))
			continue;

		// The face of plane l: the base winding cut by every other plane.
		int iCur = 0;
		int n = BaseWinding(Pl, lWinding[0]);
		for (int i = 0; i < nPlanes && n > 2; i++)
		{
			if (i == l || !IsUsablePlane(pspPlanes[i]->m_Plane))
				continue;
			n = CutWindingPoints(lWinding[iCur], n, pspPlanes[i]->m_Plane, true, lWinding[iCur ^ 1], "CutWindingBack");
			iCur ^= 1;
		}
		const CVec3Dfp64* pW = lWinding[iCur];

		// A face lying on another plane that faces the other way belongs to no solid
		// (a slab of zero thickness); one lying on a copy of its own plane is kept.
		for (int i = 0; i < nPlanes && n > 0; i++)
		{
			if (i == l || !IsUsablePlane(pspPlanes[i]->m_Plane))
				continue;
			const CPlane3Dfp64& Pi = pspPlanes[i]->m_Plane;
			if (Pi.GetArrayPlaneSideMask(pW, n, fp64(0.001f)) == 4 && !IsSamePlane(Pi, Pl))
				n = 0;
		}
		if (n < 3)
			continue;

		TPtr<CSolid_Face> spFace = new CSolid_Face;
		if (!spFace)
			ThrowMemError("UpdateMesh");
		const int iFace = lspFaces.Len();
		spFace->m_liVertices.SetLen(n);
		spFace->m_liEdges.SetLen(n);
		spFace->m_lTVertices.SetLen(n);
		uint32* piV = spFace->m_liVertices.GetBasePtr();
		int* piE = spFace->m_liEdges.GetBasePtr();
		CVec2Dfp32* pTV = spFace->m_lTVertices.GetBasePtr();
		for (int k = 0; k < n; k++)
			piV[k] = uint32(AddTempVertex(lVD, lV, nV, SOLID_MAXTEMPVERTICES, pW[k]));
		for (int k = 0; k < n; k++)
			piE[k] = AddTempEdge(lE, lEF, nE, SOLID_MAXTEMPEDGES, int(piV[k]), int(piV[(k + 1 == n) ? 0 : k + 1]), iFace);
		spFace->m_spPlane = pspPlanes[l];
		for (int k = 0; k < n; k++)
			pTV[k] = CVec2Dfp32(0, 0);
		if (pspPlanes[l]->m_spMapping)
			pspPlanes[l]->m_spMapping->CalcTVertices(Pl, pW, g_Identity.m_l, n, pTV);
		lspFaces.Add(spFace);
		lspFacePlanes.Add(pspPlanes[l]);
	}

	// Commit.
	m_lVertices.QuickSetLen(nV);
	m_lVerticesD.QuickSetLen(nV);
	for (int i = 0; i < nV; i++)
	{
		m_lVertices.GetBasePtr()[i] = lV[i];
		m_lVerticesD.GetBasePtr()[i] = lVD[i];
	}
	m_lEdges.QuickSetLen(nE);
	m_lEdgeFaces.QuickSetLen(nE);
	for (int i = 0; i < nE; i++)
	{
		m_lEdges.GetBasePtr()[i] = lE[i];
		m_lEdgeFaces.GetBasePtr()[i] = lEF[i];
	}
	m_lspFaces = lspFaces;
	m_lspPlanes = lspFacePlanes;
	UpdateBound();
}

void CSolid::CreateFromBox(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max)
{
	TList_Vector<spCSolid_Plane> lspPlanes;
	lspPlanes.SetLen(6);
	for (int k = 0; k < 3; k++)
	{
		// Both normals are built from zeros, so no component is a negative zero.
		CVec3Dfp64 nMax(0, 0, 0), nMin(0, 0, 0);
		nMax.k[k] = 1.0;
		nMin.k[k] = -1.0;
		TPtr<CSolid_Plane> spMax = new CSolid_Plane(CPlane3Dfp64(nMax, 0.0 - _Max.k[k]));
		TPtr<CSolid_Plane> spMin = new CSolid_Plane(CPlane3Dfp64(nMin, _Min.k[k]));
		if (!spMax || !spMin)
			ThrowMemError("CreateFromBox");
		lspPlanes[2 * k] = spMax;
		lspPlanes[2 * k + 1] = spMin;
	}
	m_lspPlanes = lspPlanes;
	UpdateMesh();
}

namespace
{
// Each face's plane rebuilt from its first three vertices, taken as (0, 2, 1) so the
// plane faces the way the clockwise face does; those vertices become its points.
void RebuildFacePlanes(TList_Vector<spCSolid_Face>& _lspFaces, const CVec3Dfp64* _pVD)
{
	for (int a = 0; a < _lspFaces.Len(); a++)
	{
		CSolid_Face* pFace = _lspFaces[a];
		CSolid_Plane* pPlane = pFace->m_spPlane;
		if (!pPlane || pFace->m_liVertices.Len() < 3)
			continue;
		const uint32* piV = pFace->m_liVertices.GetBasePtr();
		for (int k = 0; k < 3; k++)
			pPlane->m_Points[k] = _pVD[piV[k]];
		CPlane3Dfp64 P;
		P.Create(pPlane->m_Points[0], pPlane->m_Points[2], pPlane->m_Points[1]);
		pPlane->SetPlane(P);
	}
}

// Texture coordinates of one face from its plane's mapping, when it has one.
void CalcMappedTVertices(CSolid_Face* _pFace, const CVec3Dfp64* _pVD)
{
	CSolid_Plane* pPlane = _pFace->m_spPlane;
	if (pPlane && pPlane->m_spMapping)
		pPlane->m_spMapping->CalcTVertices(pPlane->m_Plane, _pVD, _pFace->m_liVertices.GetBasePtr(),
			_pFace->m_liVertices.Len(), _pFace->m_lTVertices.GetBasePtr());
}
} // namespace

int CSolid::RecalcPlanes()
{
	const int nFaces = m_lspFaces.Len();
	const CVec3Dfp64* pVD = m_lVerticesD.GetBasePtr();
	RebuildFacePlanes(m_lspFaces, pVD);
	for (int a = 0; a < nFaces; a++)
		CheckFace(a, 0xFFFFFFFF);
	UpdateBound();
	for (int a = 0; a < nFaces; a++)
		CalcMappedTVertices(m_lspFaces[a], pVD);
	return nFaces;
}

void CSolid::Transform(const CMat4Dfp32& _Mat, bool _bTransformMappings)
{
	CMat4Dfp64 MatD;
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			MatD.k[r][c] = fp64(_Mat.k[r][c]);
	const int nV = m_lVertices.Len();
	CVec3Dfp32* pV = m_lVertices.GetBasePtr();
	CVec3Dfp64* pVD = m_lVerticesD.GetBasePtr();
	// The float copy is the conversion of the moved double vertex, so the two stay
	// equal (a separate float product would differ in the last bits).
	for (int i = 0; i < nV; i++)
	{
		pVD[i].MultiplyMatrix(MatD);
		pV[i] = CVec3Dfp32(fp32(pVD[i].x), fp32(pVD[i].y), fp32(pVD[i].z));
	}
	RebuildFacePlanes(m_lspFaces, pVD);
	UpdateBound();
	for (int a = 0; a < m_lspFaces.Len(); a++)
	{
		if (_bTransformMappings)
			TransformMapping(a, _Mat);
		CalcMappedTVertices(m_lspFaces[a], pVD);
	}
}
