// Constructive solid geometry on pairs of brush solids: cuts by a plane, intersection,
// subtraction by a list of planes or by a solid, union and the merge of two solids
// that share a face. Every result is built from fresh planes and meshed; the
// operands are never changed.
#include "XWSolid.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Tolerances, as single-precision constants compared in double precision.
const fp64 CLIP_PLANE_EPSILON = fp64(0.1f);      // same or opposite plane in the clip
const fp64 OR_PLANE_EPSILON = fp64(0.01f);       // plane shared with the other solid
const fp64 MERGE_COPLANAR_EPSILON = fp64(0.0001f);
const fp64 MERGE_VERTEX_EPSILON = fp64(0.001f);
const fp64 MERGE_PLANE_EPSILON = fp64(0.001f);
const fp32 MERGE_BOX_PROXIMITY = 1.0f;
const fp32 FAILURE_BOX_MARGIN = 1.0f;

TPtr<CSolid> NewSolid(const char* _pFunction)
{
	TPtr<CSolid> spSolid = new CSolid;
	if (!spSolid)
		ThrowMemError_static(_pFunction);
	return spSolid;
}

CPlane3Dfp64 Opposite(const CPlane3Dfp64& _Plane)
{
	return CPlane3Dfp64(-_Plane.n, -_Plane.d);
}

// True when _Result stays within the box of both operands grown by one unit: the
// check against numerical failures of an operation.
bool IsWithinOperands(const CSolid& _Result, const CSolid& _A, const CSolid& _B)
{
	for (int k = 0; k < 3; k++)
	{
		const fp32 Lo = std::min(std::min(_A.m_BoundBox.m_Min.k[k], _B.m_BoundBox.m_Min.k[k]), _B.m_BoundBox.m_Max.k[k]);
		const fp32 Hi = std::max(std::max(_A.m_BoundBox.m_Max.k[k], _B.m_BoundBox.m_Min.k[k]), _B.m_BoundBox.m_Max.k[k]);
		if (_Result.m_BoundBox.m_Min.k[k] < Lo - FAILURE_BOX_MARGIN || _Result.m_BoundBox.m_Max.k[k] > Hi + FAILURE_BOX_MARGIN)
			return false;
	}
	return true;
}

bool IsChainWithinOperands(const CSolid* _pChain, const CSolid& _A, const CSolid& _B)
{
	for (const CSolid* p = _pChain; p; p = p->m_spNext)
		if (!IsWithinOperands(*p, _A, _B))
			return false;
	return true;
}

int ChainLength(const CSolid* _pChain)
{
	int n = 0;
	for (; _pChain; _pChain = _pChain->m_spNext)
		n++;
	return n;
}

// _spSolid (unlinked) becomes the first solid of _spChain.
void PushFront(TPtr<CSolid>& _spChain, const TPtr<CSolid>& _spSolid)
{
	_spSolid->m_spNext = _spChain;
	if (_spChain)
		_spChain->m_pPrev = _spSolid;
	_spChain = _spSolid;
}

bool IsMappingEqual(const CSolid_Plane& _A, const CSolid_Plane& _B)
{
	// A plane without a mapping only matches another one without.
	if (!_A.m_spMapping || !_B.m_spMapping)
		return !_A.m_spMapping && !_B.m_spMapping;
	return _A.m_spMapping->IsEqual(*_B.m_spMapping);
}

void LogFailure(const char* _pLine)
{
	LogToSystemLog(_pLine);
}

// The pieces of _Solid outside the region behind every plane of _lspPlanes, the
// planes taken first to last or last to first.
TPtr<CSolid> ClipPass(const CSolid& _Solid, const TList_Vector<spCSolid_Plane>& _lspPlanes, int _PlaneFlags,
	bool _bReverse)
{
	TPtr<CSolid> spRem = _Solid.Duplicate();
	TPtr<CSolid> spPieces;
	const int nPlanes = _lspPlanes.Len();
	for (int k = 0; k < nPlanes && spRem; k++)
	{
		const CSolid_Plane& Q = *_lspPlanes[_bReverse ? nPlanes - 1 - k : k];
		const int Mask = spRem->GetSideMask(Q.m_Plane);
		if (!(Mask & 2))
		{
			// Nothing of the rest lies behind this plane, so none of it is inside the
			// region: all of it is kept.
			PushFront(spPieces, spRem);
			spRem = nullptr;
			break;
		}
		if (!(Mask & 1))
			continue; // all of it behind: nothing to cut off

		TPtr<CSolid_Plane> spCut = Q.Duplicate();
		const int iSame = _Solid.GetPlaneIndex(Q.m_Plane, CLIP_PLANE_EPSILON);
		const int iOpposite = _Solid.GetPlaneIndex(Opposite(Q.m_Plane), CLIP_PLANE_EPSILON);
		// A new face where the solid had one of its own takes that face's texture.
		if (iSame >= 0 && _Solid.m_lspPlanes[iSame]->m_spMapping)
			spCut->m_spMapping = _Solid.m_lspPlanes[iSame]->m_spMapping->Duplicate();
		else if (iOpposite >= 0 && _Solid.m_lspPlanes[iOpposite]->m_spMapping)
			spCut->m_spMapping = _Solid.m_lspPlanes[iOpposite]->m_spMapping->Duplicate();
		if (iSame < 0 && iOpposite < 0)
			spCut->m_Flags |= _PlaneFlags;

		TPtr<CSolid> spFront = spRem->CSG_CutFront(*spCut);
		if (spFront)
			PushFront(spPieces, spFront);
		// After the last plane the part behind is inside the region: not needed.
		spRem = (k + 1 < nPlanes) ? spRem->CSG_CutBack(*spCut) : TPtr<CSolid>();
	}
	// What is left lies inside the region and is not part of the result.
	return spPieces;
}
} // namespace

// ---------------------------------------------------------------------------------
// Cuts
// ---------------------------------------------------------------------------------
namespace
{
// True when face i of the solid lies on plane i for every plane: the mesh of a mesh
// update, which a cut can split instead of meshing again.
bool IsMeshed(const CSolid& _Solid)
{
	const int n = _Solid.m_lspPlanes.Len();
	if (_Solid.m_lspFaces.Len() != n || n < 4)
		return false;
	for (int i = 0; i < n; i++)
		if (_Solid.m_lspFaces[i]->m_spPlane.Get() != _Solid.m_lspPlanes[i].Get())
			return false;
	return true;
}

// Gives _Solid (whose planes are set) the faces of the windings (winding i on plane
// _liPlane[i], in plane order), welded as the mesh update welds them, and keeps only
// the planes that got a face.
void BuildFromWindings(CSolid& _Solid, const std::vector<CSolid_Winding>& _lWindings, const std::vector<int>& _liPlane)
{
	CVec3Dfp64 lVD[SOLID_MAXTEMPVERTICES];
	CVec3Dfp32 lV[SOLID_MAXTEMPVERTICES];
	CSolid_Edge lE[SOLID_MAXTEMPEDGES];
	CSolid_EdgeFaces lEF[SOLID_MAXTEMPEDGES];
	int nV = 0, nE = 0;
	uint32 liIdentity[SOLID_MAXWINDING];
	for (int k = 0; k < SOLID_MAXWINDING; k++)
		liIdentity[k] = uint32(k);

	const int nFaces = int(_lWindings.size());
	TList_Vector<spCSolid_Face> lspFaces;
	TList_Vector<spCSolid_Plane> lspPlanes;
	lspFaces.SetLen(nFaces);
	lspPlanes.SetLen(nFaces);
	for (int f = 0; f < nFaces; f++)
	{
		const CSolid_Winding& W = _lWindings[size_t(f)];
		const int n = W.Len();
		TPtr<CSolid_Face> spFace = new CSolid_Face;
		if (!spFace)
			ThrowMemError_static("UpdateMesh");
		const spCSolid_Plane& spPlane = _Solid.m_lspPlanes[_liPlane[size_t(f)]];
		spFace->m_liVertices.SetLen(n);
		spFace->m_liEdges.SetLen(n);
		spFace->m_lTVertices.SetLen(n);
		uint32* piV = spFace->m_liVertices.GetBasePtr();
		for (int k = 0; k < n; k++)
			piV[k] = uint32(CSolid::AddTempVertex(lVD, lV, nV, SOLID_MAXTEMPVERTICES, W[k]));
		for (int k = 0; k < n; k++)
			spFace->m_liEdges[k] =
				CSolid::AddTempEdge(lE, lEF, nE, SOLID_MAXTEMPEDGES, int(piV[k]), int(piV[(k + 1 == n) ? 0 : k + 1]), f);
		CVec2Dfp32* pTV = spFace->m_lTVertices.GetBasePtr();
		for (int k = 0; k < n; k++)
			pTV[k] = CVec2Dfp32(0, 0);
		if (spPlane->m_spMapping)
			spPlane->m_spMapping->CalcTVertices(spPlane->m_Plane, W.GetBasePtr(), liIdentity, n, pTV);
		spFace->m_spPlane = spPlane;
		lspFaces[f] = spFace;
		lspPlanes[f] = spPlane;
	}
	_Solid.m_lVertices.SetLen(nV);
	_Solid.m_lVerticesD.SetLen(nV);
	for (int i = 0; i < nV; i++)
	{
		_Solid.m_lVertices[i] = lV[i];
		_Solid.m_lVerticesD[i] = lVD[i];
	}
	_Solid.m_lEdges.SetLen(nE);
	_Solid.m_lEdgeFaces.SetLen(nE);
	for (int i = 0; i < nE; i++)
	{
		_Solid.m_lEdges[i] = lE[i];
		_Solid.m_lEdgeFaces[i] = lEF[i];
	}
	_Solid.m_lspFaces = lspFaces;
	_Solid.m_lspPlanes = lspPlanes;
	_Solid.UpdateBound();
}

// The solid's planes followed by _Plane (turned round when _bFront), meshed; null
// when fewer than 4 faces remain. A meshed solid that the plane crosses (_Side 3) is
// split: each face is cut by the plane and the new face is the plane's base winding
// cut by the solid's planes, which gives the faces a mesh update of the same planes
// would give, at the cost of one cut per face instead of one per pair of planes.
TPtr<CSolid> CutByPlane(const CSolid& _Solid, const CSolid_Plane& _Plane, bool _bFront, int _Side, const char* _pFunction)
{
	TPtr<CSolid> spSolid = NewSolid(_pFunction);
	for (int i = 0; i < _Solid.m_lspPlanes.Len(); i++)
		spSolid->m_lspPlanes.Add(_Solid.m_lspPlanes[i]->Duplicate());
	TPtr<CSolid_Plane> spCut = _Plane.Duplicate();
	if (_bFront)
		spCut->SetPlane(Opposite(_Plane.m_Plane));
	spSolid->m_lspPlanes.Add(spCut);
	spSolid->CopyAttributes(_Solid);
	if (_Side == 3 && IsMeshed(_Solid))
	{
		const CPlane3Dfp64& Cut = spCut->m_Plane;
		const int nPlanes = _Solid.m_lspPlanes.Len();
		std::vector<CSolid_Winding> lWindings;
		std::vector<int> liPlane;
		for (int f = 0; f < nPlanes; f++)
		{
			const CSolid_Face& Face = *_Solid.m_lspFaces[f];
			CSolid_Winding W;
			W.SetLen(Face.m_liVertices.Len());
			for (int k = 0; k < W.Len(); k++)
				W[k] = _Solid.m_lVerticesD[Face.m_liVertices[k]];
			CutWindingBack(W, Cut);
			if (W.Len() >= 3)
			{
				lWindings.push_back(W);
				liPlane.push_back(f);
			}
		}
		CSolid_Winding Cap = CSolid::CreateBaseWinding(Cut);
		for (int i = 0; i < nPlanes && Cap.Len() >= 3; i++)
			CutWindingBack(Cap, _Solid.m_lspPlanes[i]->m_Plane);
		if (Cap.Len() >= 3)
		{
			lWindings.push_back(Cap);
			liPlane.push_back(nPlanes);
		}
		BuildFromWindings(*spSolid, lWindings, liPlane);
	}
	else
		spSolid->UpdateMesh();
	if (spSolid->m_lspFaces.Len() < 4)
		return nullptr;
	return spSolid;
}
} // namespace

TPtr<CSolid> CSolid::CSG_CutBack(const CSolid_Plane& _Plane) const
{
	const int Side = GetSideMask(_Plane.m_Plane) & 3;
	if (Side == 1)
		return nullptr;
	if (Side == 2)
		return Duplicate();
	return CutByPlane(*this, _Plane, false, Side, "CSG_CutBack");
}

TPtr<CSolid> CSolid::CSG_CutFront(const CSolid_Plane& _Plane) const
{
	const int Side = GetSideMask(_Plane.m_Plane) & 3;
	if (Side == 2)
		return nullptr;
	if (Side == 1)
		return Duplicate();
	return CutByPlane(*this, _Plane, true, Side, "CSG_CutFront");
}

// ---------------------------------------------------------------------------------
// Intersection
// ---------------------------------------------------------------------------------
bool CSolid::IsSeparatedByFace(const CSolid& _Other) const
{
	for (int i = 0; i < m_lspPlanes.Len(); i++)
		if (!(_Other.GetSideMask(m_lspPlanes[i]->m_Plane) & 2))
			return true;
	for (int i = 0; i < _Other.m_lspPlanes.Len(); i++)
		if (!(GetSideMask(_Other.m_lspPlanes[i]->m_Plane) & 2))
			return true;
	return false;
}

TPtr<CSolid> CSolid::CSG_And(const CSolid& _Other) const
{
	if (IsSeparatedByFace(_Other))
		return nullptr;

	TPtr<CSolid> spSolid = NewSolid("CSG_And");
	for (int i = 0; i < m_lspPlanes.Len(); i++)
		spSolid->AddPlane(m_lspPlanes[i]->Duplicate());
	for (int i = 0; i < _Other.m_lspPlanes.Len(); i++)
		spSolid->AddPlane(_Other.m_lspPlanes[i]->Duplicate());
	spSolid->CopyAttributes(*this);
	spSolid->UpdateMesh();
	if (spSolid->m_lspPlanes.Len() < 4)
		return nullptr;
	if (!IsWithinOperands(*spSolid, *this, _Other))
	{
		LogFailure("WARNING: CSG_And failure detected!!!");
		return Duplicate();
	}
	return spSolid;
}

// ---------------------------------------------------------------------------------
// Subtraction
// ---------------------------------------------------------------------------------
TPtr<CSolid> CSolid::CSG_AndNotClip(const TList_Vector<spCSolid_Plane>& _lspPlanes, int _PlaneFlags,
	bool _bTryReverse) const
{
	TPtr<CSolid> spForward = ClipPass(*this, _lspPlanes, _PlaneFlags, false);
	if (_bTryReverse)
	{
		TPtr<CSolid> spReverse = ClipPass(*this, _lspPlanes, _PlaneFlags, true);
		if (spForward && spReverse && ChainLength(spReverse) < ChainLength(spForward))
			return spReverse;
	}
	return spForward;
}

TPtr<CSolid> CSolid::CSG_AndNot(const CSolid& _Other, int _PlaneFlags, bool _bTryReverse) const
{
	if (!Intersects(_Other))
		return Duplicate();
	TPtr<CSolid> spPieces = CSG_AndNotClip(_Other.m_lspPlanes, _PlaneFlags, _bTryReverse);
	TPtr<CSolid> spMerged = CSG_MergeChain(spPieces, false, false, nullptr);
	spPieces = nullptr;
	if (!IsChainWithinOperands(spMerged, *this, _Other))
	{
		LogFailure("WARNING: CSG_AndNot failure detected!!!");
		return Duplicate();
	}
	return spMerged;
}

// ---------------------------------------------------------------------------------
// Union
// ---------------------------------------------------------------------------------
TPtr<CSolid> CSolid::CSG_Or(const CSolid& _Other) const
{
	if (Contains(_Other))
		return Duplicate();

	// Solids that share no volume (apart, or touching across a plane) are both kept
	// whole: clipping the other by the remaining planes alone would lose it.
	if (!Intersects(_Other) || IsSeparatedByFace(_Other))
	{
		TPtr<CSolid> spResult = Duplicate();
		TPtr<CSolid> spSecond = _Other.Duplicate();
		spResult->m_spNext = spSecond;
		spSecond->m_pPrev = spResult;
		return spResult;
	}

	// The planes of this solid that cut the other: every plane has some of its vertices
	// behind it (checked above); a plane the other solid has itself cuts nothing.
	TList_Vector<spCSolid_Plane> lspClip;
	for (int i = 0; i < m_lspPlanes.Len(); i++)
		if (!_Other.HasPlane(m_lspPlanes[i]->m_Plane, OR_PLANE_EPSILON))
			lspClip.Add(m_lspPlanes[i]);

	TPtr<CSolid> spPieces = _Other.CSG_AndNotClip(lspClip, 1, true);
	TPtr<CSolid> spResult = Duplicate();
	spResult->m_spNext = spPieces;
	if (spPieces)
		spPieces->m_pPrev = spResult;
	spPieces = nullptr;
	if (!IsChainWithinOperands(spResult, *this, _Other))
	{
		LogFailure("WARNING: CSG_Or failure detected!!!");
		return Duplicate();
	}
	return spResult;
}

// ---------------------------------------------------------------------------------
// Merge
// ---------------------------------------------------------------------------------
TPtr<CSolid> CSolid::CSG_Merge(const CSolid& _Other, bool _bIgnoreMapping) const
{
	// Boxes more than a unit apart on some axis cannot share a face.
	for (int k = 0; k < 3; k++)
		if (m_BoundBox.m_Min.k[k] - _Other.m_BoundBox.m_Max.k[k] > MERGE_BOX_PROXIMITY ||
			_Other.m_BoundBox.m_Min.k[k] - m_BoundBox.m_Max.k[k] > MERGE_BOX_PROXIMITY)
			return nullptr;

	// Equal mediums and the same kind of brush (structure bits 0x81 set or clear), and a
	// medium that allows merging for that kind.
	if (!m_Medium.Equal(_Other.m_Medium))
		return nullptr;
	const bool bStructure = (m_BrushFlags & 0x81) != 0;
	if (bStructure != ((_Other.m_BrushFlags & 0x81) != 0))
		return nullptr;
	if (m_Medium.m_MediumFlags & (bStructure ? XW_MEDIUM_NOSTRUCTUREMERGE : XW_MEDIUM_NOMERGE))
		return nullptr;

	// The first pair of coplanar planes facing each other.
	int iFaceA = -1, iFaceB = -1;
	for (int d = 0; d < m_lspPlanes.Len() && iFaceA < 0; d++)
	{
		const CPlane3Dfp64& Pd = m_lspPlanes[d]->m_Plane;
		for (int j = 0; j < _Other.m_lspPlanes.Len(); j++)
		{
			const CPlane3Dfp64& Pj = _Other.m_lspPlanes[j]->m_Plane;
			if (std::fabs(Pj.n.Dot(Pd.n) + 1.0) < MERGE_COPLANAR_EPSILON && std::fabs(Pj.d + Pd.d) < MERGE_COPLANAR_EPSILON)
			{
				iFaceA = d;
				iFaceB = j;
				break;
			}
		}
	}
	if (iFaceA < 0 || iFaceA >= m_lspFaces.Len() || iFaceB >= _Other.m_lspFaces.Len())
		return nullptr;

	// The two faces must be the same polygon.
	const CSolid_Face& FaceA = *m_lspFaces[iFaceA];
	for (int i = 0; i < FaceA.m_liVertices.Len(); i++)
		if (!_Other.HasVertex(m_lVerticesD[FaceA.m_liVertices[i]], MERGE_VERTEX_EPSILON))
			return nullptr;
	const CSolid_Face& FaceB = *_Other.m_lspFaces[iFaceB];
	for (int i = 0; i < FaceB.m_liVertices.Len(); i++)
		if (!HasVertex(_Other.m_lVerticesD[FaceB.m_liVertices[i]], MERGE_VERTEX_EPSILON))
			return nullptr;

	TPtr<CSolid> spSolid = NewSolid("Merge");
	for (int i = 0; i < m_lspPlanes.Len(); i++)
		if (i != iFaceA)
			spSolid->m_lspPlanes.Add(m_lspPlanes[i]->Duplicate());
	for (int j = 0; j < _Other.m_lspPlanes.Len(); j++)
	{
		if (j == iFaceB)
			continue;
		const CSolid_Plane& Pb = *_Other.m_lspPlanes[j];
		const int iKnown = spSolid->GetPlaneIndex(Pb.m_Plane, MERGE_PLANE_EPSILON);
		if (iKnown >= 0)
		{
			// A plane both solids have becomes one face: it must look the same on both.
			const CSolid_Plane& Pa = *spSolid->m_lspPlanes[iKnown];
			if (!_bIgnoreMapping && (Pa.m_Flags != Pb.m_Flags || !IsMappingEqual(Pa, Pb)))
				return nullptr;
			continue;
		}
		spSolid->m_lspPlanes.Add(Pb.Duplicate());
	}
	spSolid->CopyAttributes(*this);
	spSolid->UpdateMesh();
	if (spSolid->m_lspFaces.Len() < 4)
		return nullptr;
	// The union is convex exactly when the merged solid holds both.
	if (!spSolid->Contains(*this) || !spSolid->Contains(_Other))
		return nullptr;
	if (!IsWithinOperands(*spSolid, *this, _Other))
	{
		LogFailure("WARNING: CSG_Merge failure detected!!!");
		return nullptr;
	}
	return spSolid;
}

// ---------------------------------------------------------------------------------
// Chain splicing
// ---------------------------------------------------------------------------------
void CSolid::InsertAfter(TPtr<CSolid> _spLink)
{
	if (!_spLink)
		ThrowError("LinkAfter", "spLink == NULL");
	if (_spLink.Get() == this || _spLink->m_spNext == this)
		return;
	// Directly after the link is in front of its next solid; at a chain's end the solid
	// goes alone onto the link.
	if (_spLink->m_spNext)
		LinkAfter(_spLink->m_spNext);
	else
	{
		TPtr<CSolid> spThis;
		if (MRTC_ReferenceCount() > 0)
			spThis = this;
		Unlink();
		SpliceAfter(_spLink);
	}
}

void CSolid::SpliceAfter(TPtr<CSolid> _spLink)
{
	if (!_spLink)
		ThrowError("LinkAfter", "spLink == NULL");
	if (_spLink.Get() == this)
		return;
	// A counted solid is kept alive while it is off its previous solid.
	TPtr<CSolid> spThis;
	if (MRTC_ReferenceCount() > 0)
		spThis = this;
	if (m_pPrev)
	{
		CSolid* pPrev = m_pPrev;
		m_pPrev = nullptr;
		pPrev->m_spNext = nullptr;
	}
	CSolid* pLast = GetLast();
	TPtr<CSolid> spNext = _spLink->m_spNext;
	pLast->m_spNext = spNext;
	if (spNext)
		spNext->m_pPrev = pLast;
	m_pPrev = _spLink;
	_spLink->m_spNext = this;
}
