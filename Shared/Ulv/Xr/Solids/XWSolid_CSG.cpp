// Constructive solid geometry on pairs of brush solids: cuts by a plane, intersection,
// subtraction by a list of planes or by a solid, union and the merge of two solids
// that share a face. Every result is built from fresh planes and meshed; the
// operands are never changed.
#include "XWSolid.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>
#include <memory>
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
bool IsBoxWithinOperands(const CBox3Dfp32& _Box, const CSolid& _A, const CSolid& _B)
{
	for (int k = 0; k < 3; k++)
	{
		const fp32 Lo = std::min(std::min(_A.m_BoundBox.m_Min.k[k], _B.m_BoundBox.m_Min.k[k]), _B.m_BoundBox.m_Max.k[k]);
		const fp32 Hi = std::max(std::max(_A.m_BoundBox.m_Max.k[k], _B.m_BoundBox.m_Min.k[k]), _B.m_BoundBox.m_Max.k[k]);
		if (_Box.m_Min.k[k] < Lo - FAILURE_BOX_MARGIN || _Box.m_Max.k[k] > Hi + FAILURE_BOX_MARGIN)
			return false;
	}
	return true;
}

bool IsWithinOperands(const CSolid& _Result, const CSolid& _A, const CSolid& _B)
{
	return IsBoxWithinOperands(_Result.m_BoundBox, _A, _B);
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

const fp64 SIDE_EPSILON = fp64(0.001f); // the side mask of a solid's vertices

// True when every face's vertex indices lie within the vertex list (the cut pieces
// read them unchecked; a solid that fails takes the path of whole solids, whose lists
// raise their range error).
bool HasValidFaceVertices(const CSolid& _Solid)
{
	const uint32 nV = uint32(_Solid.m_lVerticesD.Len());
	for (int f = 0; f < _Solid.m_lspFaces.Len(); f++)
	{
		const TList_Vector<uint32>& liV = _Solid.m_lspFaces[f]->m_liVertices;
		for (int k = 0; k < liV.Len(); k++)
			if (liV[k] >= nV)
				return false;
	}
	return true;
}

// The face polygons of a cut: face f has the points m_lPoints[m_liFirst[f]] ..
// (m_lCount[f] of them) and lies on plane m_lpPlanes[f]. m_liSource gives for each
// point the vertex of the cut piece it is an exact copy of, or -1.
struct CFaceWindings
{
	std::vector<CVec3Dfp64> m_lPoints;
	std::vector<int> m_liSource;
	std::vector<int> m_liFirst, m_lCount;
	std::vector<const CSolid_Plane*> m_lpPlanes;

	void Clear()
	{
		m_lPoints.clear();
		m_liSource.clear();
		m_liFirst.clear();
		m_lCount.clear();
		m_lpPlanes.clear();
	}
	int Len() const { return int(m_liFirst.size()); }
	// Appends a face of _n points on _pPlane, with their source vertices when
	// _piSource is given (else none).
	void Add(const CVec3Dfp64* _pW, int _n, const CSolid_Plane* _pPlane, const int* _piSource = nullptr)
	{
		m_liFirst.push_back(int(m_lPoints.size()));
		m_lCount.push_back(_n);
		m_lpPlanes.push_back(_pPlane);
		m_lPoints.insert(m_lPoints.end(), _pW, _pW + _n);
		if (_piSource)
			m_liSource.insert(m_liSource.end(), _piSource, _piSource + _n);
		else
			m_liSource.insert(m_liSource.end(), size_t(_n), -1);
	}
};

// A convex piece of a solid being cut, before it becomes a solid of its own: its face
// polygons as the cut made them (their texture coordinates are taken from these
// points) and the vertices and edges they weld to, as a solid built from the faces
// in order would have them. The planes are borrowed.
struct CCutPiece
{
	CFaceWindings m_Faces;
	std::vector<uint32> m_liV; // the vertex of every face point, in the same order
	std::vector<int> m_liE;    // the edge from every face point to the next one
	std::vector<CVec3Dfp64> m_lVD;
	std::vector<CVec3Dfp32> m_lV;
	std::vector<CSolid_Edge> m_lE;
	std::vector<CSolid_EdgeFaces> m_lEF;

	int GetSideMask(const CPlane3Dfp64& _Plane) const
	{
		return _Plane.GetArrayPlaneSideMask(m_lVD.data(), int(m_lVD.size()), SIDE_EPSILON);
	}

	std::vector<int> m_liWelded; // scratch: the weld of each source vertex met, or -1

	// The faces of _Windings welded (vertices then edges face by face, as the mesh
	// update welds them). A point that is a copy of source vertex s (of _nSource) welds
	// as the first copy of s did: the same point finds the same first vertex within
	// reach, as every vertex added since comes later.
	void Weld(const CFaceWindings& _Windings, int _nSource)
	{
		CSolid_WeldTable Weld;
		m_Faces = _Windings;
		const int nPoints = int(_Windings.m_lPoints.size());
		m_liV.resize(size_t(nPoints));
		m_liE.resize(size_t(nPoints));
		m_liWelded.assign(size_t(_nSource), -1);
		for (int f = 0; f < _Windings.Len(); f++)
		{
			const int iFirst = _Windings.m_liFirst[size_t(f)], n = _Windings.m_lCount[size_t(f)];
			const CVec3Dfp64* pW = _Windings.m_lPoints.data() + iFirst;
			const int* piSource = _Windings.m_liSource.data() + iFirst;
			uint32* piV = m_liV.data() + iFirst;
			for (int k = 0; k < n; k++)
			{
				const int iSource = piSource[k];
				if (iSource >= 0 && m_liWelded[size_t(iSource)] >= 0)
				{
					piV[k] = uint32(m_liWelded[size_t(iSource)]);
					continue;
				}
				piV[k] = uint32(Weld.AddVertex(pW[k]));
				if (iSource >= 0)
					m_liWelded[size_t(iSource)] = int(piV[k]);
			}
			int* piE = m_liE.data() + iFirst;
			for (int k = 0; k < n; k++)
				piE[k] = Weld.AddEdge(int(piV[k]), int(piV[(k + 1 == n) ? 0 : k + 1]), f);
		}
		m_lVD.assign(Weld.m_lVD, Weld.m_lVD + Weld.m_nV);
		m_lV.assign(Weld.m_lV, Weld.m_lV + Weld.m_nV);
		m_lE.assign(Weld.m_lE, Weld.m_lE + Weld.m_nE);
		m_lEF.assign(Weld.m_lEF, Weld.m_lEF + Weld.m_nE);
	}

	// The faces, vertices and planes of a solid whose face i lies on plane i (only
	// what a cut reads: the welded points and the planes).
	void SetFromSolid(const CSolid& _Solid)
	{
		m_Faces.Clear();
		m_liV.clear();
		for (int f = 0; f < _Solid.m_lspFaces.Len(); f++)
		{
			const TList_Vector<uint32>& liV = _Solid.m_lspFaces[f]->m_liVertices;
			m_Faces.m_liFirst.push_back(int(m_liV.size()));
			m_Faces.m_lCount.push_back(liV.Len());
			m_Faces.m_lpPlanes.push_back(_Solid.m_lspPlanes[f]);
			m_liV.insert(m_liV.end(), liV.GetBasePtr(), liV.GetBasePtr() + liV.Len());
		}
		m_lVD.assign(_Solid.m_lVerticesD.GetBasePtr(), _Solid.m_lVerticesD.GetBasePtr() + _Solid.m_lVerticesD.Len());
	}
};

// The part of _Piece behind _pCut (which must outlive the result) into _Out: each face
// cut by the plane, and the new face the plane's base winding cut by the piece's
// planes. This gives the faces a mesh update of the same planes would give, at the
// cost of one cut per face instead of one per pair of planes. False when fewer than
// 4 faces remain.
bool CutPiece(const CCutPiece& _Piece, const CSolid_Plane* _pCut, CFaceWindings& _Scratch, CCutPiece& _Out)
{
	const CPlane3Dfp64& Cut = _pCut->m_Plane;
	CFaceWindings& Faces = _Scratch;
	Faces.Clear();
	CVec3Dfp64 lW[2][SOLID_MAXWINDING + 2];
	const int nFaces = _Piece.m_Faces.Len();
	for (int f = 0; f < nFaces; f++)
	{
		const int n = _Piece.m_Faces.m_lCount[size_t(f)];
		if (n > SOLID_MAXWINDING)
			ThrowError_static("CutWindingBack", "Too many vertices.");
		const uint32* piV = _Piece.m_liV.data() + _Piece.m_Faces.m_liFirst[size_t(f)];
		for (int k = 0; k < n; k++)
			lW[0][k] = _Piece.m_lVD[piV[k]];
		int liFrom[SOLID_MAXWINDING + 2], liSource[SOLID_MAXWINDING + 2];
		const int nCut = CutWindingPointsBack(lW[0], n, Cut, lW[1], liFrom);
		const int nKept = (nCut < 0) ? n : nCut;
		if (nKept < 3)
			continue;
		for (int k = 0; k < nKept; k++)
		{
			const int iFrom = (nCut < 0) ? k : liFrom[k];
			liSource[k] = (iFrom >= 0) ? int(piV[iFrom]) : -1;
		}
		Faces.Add(lW[(nCut < 0) ? 0 : 1], nKept, _Piece.m_Faces.m_lpPlanes[size_t(f)], liSource);
	}
	const CSolid_Winding Base = CSolid::CreateBaseWinding(Cut);
	int iCap = 0, nCap = Base.Len();
	for (int k = 0; k < nCap; k++)
		lW[0][k] = Base[k];
	for (int f = 0; f < nFaces && nCap >= 3; f++)
	{
		const int nCut = CutWindingPointsBack(lW[iCap], nCap, _Piece.m_Faces.m_lpPlanes[size_t(f)]->m_Plane, lW[iCap ^ 1]);
		if (nCut < 0)
			continue;
		nCap = nCut;
		iCap ^= 1;
	}
	if (nCap >= 3)
		Faces.Add(lW[iCap], nCap, _pCut);
	_Out.Weld(Faces, int(_Piece.m_lVD.size()));
	return _Out.m_Faces.Len() >= 4;
}

// The piece as a solid of its own: copies of its planes, its faces, vertices and
// edges, texture coordinates from the face points, and _Source's attributes.
TPtr<CSolid> SolidOfPiece(const CCutPiece& _Piece, const CSolid& _Source, const char* _pFunction)
{
	uint32 liIdentity[SOLID_MAXWINDING];
	for (int k = 0; k < SOLID_MAXWINDING; k++)
		liIdentity[k] = uint32(k);

	TPtr<CSolid> spSolid = NewSolid(_pFunction);
	const CFaceWindings& Faces = _Piece.m_Faces;
	const int nFaces = Faces.Len();
	TList_Vector<spCSolid_Face> lspFaces;
	TList_Vector<spCSolid_Plane> lspPlanes;
	lspFaces.SetLen(nFaces);
	lspPlanes.SetLen(nFaces);
	for (int f = 0; f < nFaces; f++)
	{
		const int iFirst = Faces.m_liFirst[size_t(f)], n = Faces.m_lCount[size_t(f)];
		const CVec3Dfp64* pW = Faces.m_lPoints.data() + iFirst;
		TPtr<CSolid_Plane> spPlane = Faces.m_lpPlanes[size_t(f)]->Duplicate();
		TPtr<CSolid_Face> spFace = new CSolid_Face;
		if (!spFace)
			ThrowMemError_static("UpdateMesh");
		spFace->m_liVertices.QuickSetLen(n);
		spFace->m_liEdges.QuickSetLen(n);
		spFace->m_lTVertices.QuickSetLen(n);
		memcpy(spFace->m_liVertices.GetBasePtr(), _Piece.m_liV.data() + iFirst, sizeof(uint32) * size_t(n));
		memcpy(spFace->m_liEdges.GetBasePtr(), _Piece.m_liE.data() + iFirst, sizeof(int) * size_t(n));
		CVec2Dfp32* pTV = spFace->m_lTVertices.GetBasePtr();
		for (int k = 0; k < n; k++)
			pTV[k] = CVec2Dfp32(0, 0);
		if (spPlane->m_spMapping)
			spPlane->m_spMapping->CalcTVertices(spPlane->m_Plane, pW, liIdentity, n, pTV);
		spFace->m_spPlane = spPlane;
		lspFaces[f] = spFace;
		lspPlanes[f] = spPlane;
	}
	const int nV = int(_Piece.m_lVD.size()), nE = int(_Piece.m_lE.size());
	spSolid->m_lVertices.QuickSetLen(nV);
	spSolid->m_lVerticesD.QuickSetLen(nV);
	if (nV)
	{
		memcpy(spSolid->m_lVertices.GetBasePtr(), _Piece.m_lV.data(), sizeof(CVec3Dfp32) * size_t(nV));
		memcpy(spSolid->m_lVerticesD.GetBasePtr(), _Piece.m_lVD.data(), sizeof(CVec3Dfp64) * size_t(nV));
	}
	spSolid->m_lEdges.QuickSetLen(nE);
	spSolid->m_lEdgeFaces.QuickSetLen(nE);
	if (nE)
	{
		memcpy(spSolid->m_lEdges.GetBasePtr(), _Piece.m_lE.data(), sizeof(CSolid_Edge) * size_t(nE));
		memcpy(spSolid->m_lEdgeFaces.GetBasePtr(), _Piece.m_lEF.data(), sizeof(CSolid_EdgeFaces) * size_t(nE));
	}
	spSolid->m_lspFaces = lspFaces;
	spSolid->m_lspPlanes = lspPlanes;
	spSolid->CopyAttributes(_Source);
	spSolid->UpdateBound();
	return spSolid;
}

// The solid's planes followed by _Plane (turned round when _bFront), meshed; null
// when fewer than 4 faces remain. A meshed solid that the plane crosses (_Side 3) is
// split face by face (CutPiece).
TPtr<CSolid> CutByPlane(const CSolid& _Solid, const CSolid_Plane& _Plane, bool _bFront, int _Side, const char* _pFunction)
{
	if (_Side == 3 && IsMeshed(_Solid) && HasValidFaceVertices(_Solid))
	{
		TPtr<CSolid_Plane> spCut = _Plane.Duplicate();
		if (_bFront)
			spCut->SetPlane(Opposite(_Plane.m_Plane));
		CCutPiece Whole, Piece;
		CFaceWindings Scratch;
		Whole.SetFromSolid(_Solid);
		if (!CutPiece(Whole, spCut, Scratch, Piece))
			return nullptr;
		return SolidOfPiece(Piece, _Solid, _pFunction);
	}
	TPtr<CSolid> spSolid = NewSolid(_pFunction);
	const int nPlanes = _Solid.m_lspPlanes.Len();
	spSolid->m_lspPlanes.SetLen(nPlanes + 1);
	for (int i = 0; i < nPlanes; i++)
		spSolid->m_lspPlanes[i] = _Solid.m_lspPlanes[i]->Duplicate();
	TPtr<CSolid_Plane> spCut = _Plane.Duplicate();
	if (_bFront)
		spCut->SetPlane(Opposite(_Plane.m_Plane));
	spSolid->m_lspPlanes[nPlanes] = spCut;
	spSolid->CopyAttributes(_Solid);
	spSolid->UpdateMesh();
	if (spSolid->m_lspFaces.Len() < 4)
		return nullptr;
	return spSolid;
}

// The plane _Q as the clip of _Solid cuts with it: a new face where the solid had one
// of its own takes that face's texture, any other gets _PlaneFlags.
TPtr<CSolid_Plane> ClipPlane(const CSolid& _Solid, const CSolid_Plane& _Q, int _PlaneFlags)
{
	TPtr<CSolid_Plane> spCut = _Q.Duplicate();
	const int iSame = _Solid.GetPlaneIndex(_Q.m_Plane, CLIP_PLANE_EPSILON);
	const int iOpposite = _Solid.GetPlaneIndex(Opposite(_Q.m_Plane), CLIP_PLANE_EPSILON);
	if (iSame >= 0 && _Solid.m_lspPlanes[iSame]->m_spMapping)
		spCut->m_spMapping = _Solid.m_lspPlanes[iSame]->m_spMapping->Duplicate();
	else if (iOpposite >= 0 && _Solid.m_lspPlanes[iOpposite]->m_spMapping)
		spCut->m_spMapping = _Solid.m_lspPlanes[iOpposite]->m_spMapping->Duplicate();
	if (iSame < 0 && iOpposite < 0)
		spCut->m_Flags |= _PlaneFlags;
	return spCut;
}

// The pieces of _Solid outside the region behind every plane of _lspPlanes, the
// planes taken first to last or last to first, as a chain of solids: the form for a
// solid whose copy is not meshed (ClipPieces does the same on cut pieces).
TPtr<CSolid> ClipPassSolids(const CSolid& _Solid, const TList_Vector<spCSolid_Plane>& _lspPlanes, int _PlaneFlags,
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

		TPtr<CSolid_Plane> spCut = ClipPlane(_Solid, Q, _PlaneFlags);

		TPtr<CSolid> spFront = spRem->CSG_CutFront(*spCut);
		if (spFront)
			PushFront(spPieces, spFront);
		// After the last plane the part behind is inside the region: not needed.
		spRem = (k + 1 < nPlanes) ? spRem->CSG_CutBack(*spCut) : TPtr<CSolid>();
	}
	// What is left lies inside the region and is not part of the result.
	return spPieces;
}

// Cut pieces are reused, so their lists keep their room from cut to cut: the
// thread's spare pieces.
std::vector<std::unique_ptr<CCutPiece>>& SparePieces()
{
	thread_local std::vector<std::unique_ptr<CCutPiece>> s_lspSpare;
	return s_lspSpare;
}

std::unique_ptr<CCutPiece> NewPiece()
{
	std::vector<std::unique_ptr<CCutPiece>>& lspSpare = SparePieces();
	if (lspSpare.empty())
		return std::unique_ptr<CCutPiece>(new CCutPiece);
	std::unique_ptr<CCutPiece> spPiece = std::move(lspSpare.back());
	lspSpare.pop_back();
	return spPiece;
}

void ReleasePiece(std::unique_ptr<CCutPiece>& _spPiece)
{
	const size_t MaxSpare = 64;
	std::vector<std::unique_ptr<CCutPiece>>& lspSpare = SparePieces();
	if (_spPiece && lspSpare.size() < MaxSpare)
		lspSpare.push_back(std::move(_spPiece));
	_spPiece = nullptr;
}

// The pieces of one clip pass kept as cut pieces (a null entry is the whole solid),
// in the order they were cut off, with the planes they borrow.
struct CClipPieces
{
	std::vector<std::unique_ptr<CCutPiece>> m_lspPieces;
	std::vector<TPtr<CSolid_Plane>> m_lspPlanes;

	CClipPieces() = default;
	CClipPieces(const CClipPieces&) = delete;
	CClipPieces& operator=(const CClipPieces&) = delete;
	~CClipPieces()
	{
		for (std::unique_ptr<CCutPiece>& spPiece : m_lspPieces)
			ReleasePiece(spPiece);
	}
	void Swap(CClipPieces& _Other)
	{
		m_lspPieces.swap(_Other.m_lspPieces);
		m_lspPlanes.swap(_Other.m_lspPlanes);
	}
};

// ClipPassSolids on cut pieces, for a solid whose copy is meshed (as many faces as
// planes, at least 4): the same pieces, but only the pieces kept become solids (see
// ChainOfPieces), not the rest carried from plane to plane.
void ClipPieces(const CSolid& _Solid, const TList_Vector<spCSolid_Plane>& _lspPlanes, int _PlaneFlags, bool _bReverse,
	CClipPieces& _Out)
{
	std::unique_ptr<CCutPiece> spRem = NewPiece();
	spRem->SetFromSolid(_Solid);
	bool bWhole = true; // the rest is still the whole solid
	thread_local CFaceWindings s_Scratch; // room kept from call to call
	CFaceWindings& Scratch = s_Scratch;
	const int nPlanes = _lspPlanes.Len();
	for (int k = 0; k < nPlanes && spRem; k++)
	{
		const CSolid_Plane& Q = *_lspPlanes[_bReverse ? nPlanes - 1 - k : k];
		const int Mask = spRem->GetSideMask(Q.m_Plane);
		if (!(Mask & 2))
		{
			// Nothing of the rest lies behind this plane, so none of it is inside the
			// region: all of it is kept.
			if (bWhole)
				ReleasePiece(spRem);
			_Out.m_lspPieces.push_back(std::move(spRem));
			break;
		}
		if (!(Mask & 1))
			continue; // all of it behind: nothing to cut off

		TPtr<CSolid_Plane> spCut = ClipPlane(_Solid, Q, _PlaneFlags);
		TPtr<CSolid_Plane> spFrontCut = spCut->Duplicate();
		spFrontCut->SetPlane(Opposite(spCut->m_Plane));
		_Out.m_lspPlanes.push_back(spCut);
		_Out.m_lspPlanes.push_back(spFrontCut);

		std::unique_ptr<CCutPiece> spFront = NewPiece();
		if (CutPiece(*spRem, spFrontCut, Scratch, *spFront))
			_Out.m_lspPieces.push_back(std::move(spFront));
		else
			ReleasePiece(spFront);
		// After the last plane the part behind is inside the region: not needed.
		std::unique_ptr<CCutPiece> spBack;
		if (k + 1 < nPlanes)
		{
			spBack = NewPiece();
			if (!CutPiece(*spRem, spCut, Scratch, *spBack))
				ReleasePiece(spBack);
			bWhole = false;
		}
		ReleasePiece(spRem);
		spRem = std::move(spBack);
	}
	ReleasePiece(spRem);
	// What is left lies inside the region and is not part of the result.
}

// The pieces as solids, the last one cut off first.
TPtr<CSolid> ChainOfPieces(const CSolid& _Solid, const CClipPieces& _Pieces)
{
	TPtr<CSolid> spChain;
	for (const std::unique_ptr<CCutPiece>& spPiece : _Pieces.m_lspPieces)
		PushFront(spChain, spPiece ? SolidOfPiece(*spPiece, _Solid, "CSG_CutFront") : _Solid.Duplicate());
	return spChain;
}

// True when a copy of the solid is meshed: the clip can then work on cut pieces.
bool IsCopyMeshed(const CSolid& _Solid)
{
	return _Solid.m_lspFaces.Len() == _Solid.m_lspPlanes.Len() && _Solid.m_lspPlanes.Len() >= 4 &&
		HasValidFaceVertices(_Solid);
}

// The pieces of CSG_AndNotClip for a solid whose copy is meshed: both orders are cut
// as pieces when _bTryReverse, and the one with fewer pieces is kept (the forward one
// on a tie or when either has none).
void ClipPiecesOfOrder(const CSolid& _Solid, const TList_Vector<spCSolid_Plane>& _lspPlanes, int _PlaneFlags,
	bool _bTryReverse, CClipPieces& _Out)
{
	ClipPieces(_Solid, _lspPlanes, _PlaneFlags, false, _Out);
	if (_bTryReverse)
	{
		CClipPieces Reverse;
		ClipPieces(_Solid, _lspPlanes, _PlaneFlags, true, Reverse);
		if (!_Out.m_lspPieces.empty() && !Reverse.m_lspPieces.empty() &&
			Reverse.m_lspPieces.size() < _Out.m_lspPieces.size())
			_Out.Swap(Reverse);
	}
}

// The box UpdateBound gives a solid of the piece's vertices.
CBox3Dfp32 BoxOfPiece(const CCutPiece& _Piece)
{
	if (_Piece.m_lV.empty())
		return CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	CBox3Dfp32 Box(_Piece.m_lV[0], _Piece.m_lV[0]);
	for (size_t i = 1; i < _Piece.m_lV.size(); i++)
		Box.Expand(_Piece.m_lV[i]);
	return Box;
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

fp32 CSolid::CSG_AndVolume(const CSolid& _Other) const
{
	if (IsSeparatedByFace(_Other))
		return -1.0f;
	// The planes CSG_And collects, shared instead of copied: the solid is never given out.
	TPtr<CSolid> spSolid = NewSolid("CSG_And");
	for (int i = 0; i < m_lspPlanes.Len(); i++)
		spSolid->AddPlane(m_lspPlanes[i]);
	for (int i = 0; i < _Other.m_lspPlanes.Len(); i++)
		spSolid->AddPlane(_Other.m_lspPlanes[i]);
	fp32 Volume;
	CBox3Dfp32 Box;
	if (spSolid->GetMeshVolume(Volume, Box) < 4)
		return -1.0f;
	if (!IsBoxWithinOperands(Box, *this, _Other))
	{
		LogFailure("WARNING: CSG_And failure detected!!!");
		return GetVolume();
	}
	return Volume;
}

// ---------------------------------------------------------------------------------
// Subtraction
// ---------------------------------------------------------------------------------
TPtr<CSolid> CSolid::CSG_AndNotClip(const TList_Vector<spCSolid_Plane>& _lspPlanes, int _PlaneFlags,
	bool _bTryReverse) const
{
	if (!IsCopyMeshed(*this))
	{
		TPtr<CSolid> spForward = ClipPassSolids(*this, _lspPlanes, _PlaneFlags, false);
		if (_bTryReverse)
		{
			TPtr<CSolid> spReverse = ClipPassSolids(*this, _lspPlanes, _PlaneFlags, true);
			if (spForward && spReverse && ChainLength(spReverse) < ChainLength(spForward))
				return spReverse;
		}
		return spForward;
	}
	CClipPieces Pieces;
	ClipPiecesOfOrder(*this, _lspPlanes, _PlaneFlags, _bTryReverse, Pieces);
	return ChainOfPieces(*this, Pieces);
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
namespace
{
enum
{
	OR_COPY = 1,   // a copy of the first solid
	OR_BOTH = 2,   // copies of both
	OR_PIECES = 3, // a copy of the first solid and the other's pieces outside it
};
}

struct CSolid_OrPlan::CParts
{
	CClipPieces m_Pieces;    // when the other solid's copy is meshed
	TPtr<CSolid> m_spChain;  // otherwise: the pieces as solids
	bool m_bSolids = false;
};

CSolid_OrPlan::CSolid_OrPlan() : m_pA(nullptr), m_pB(nullptr), m_Form(0), m_Len(0)
{
}

CSolid_OrPlan::~CSolid_OrPlan() = default;

void CSolid_OrPlan::Plan(const CSolid& _A, const CSolid& _B, int _Known)
{
	m_pA = &_A;
	m_pB = &_B;
	m_spParts.reset();
	if (_A.Contains(_B))
	{
		m_Form = OR_COPY;
		m_Len = 1;
		return;
	}

	// Solids that share no volume (apart, or touching across a plane) are both kept
	// whole: clipping the other by the remaining planes alone would lose it.
	if (!((_Known & KNOWN_INTERSECTS) || _A.Intersects(_B)) || (!(_Known & KNOWN_NOT_APART) && _A.IsSeparatedByFace(_B)))
	{
		m_Form = OR_BOTH;
		m_Len = 2;
		return;
	}

	// The planes of the first solid that cut the other: every plane has some of its
	// vertices behind it (checked above); a plane the other solid has itself cuts nothing.
	TList_Vector<spCSolid_Plane> lspClip;
	for (int i = 0; i < _A.m_lspPlanes.Len(); i++)
		if (!_B.HasPlane(_A.m_lspPlanes[i]->m_Plane, OR_PLANE_EPSILON))
			lspClip.Add(_A.m_lspPlanes[i]);

	std::unique_ptr<CParts> spParts(new CParts);
	// The copy of the first solid has its box; every piece must stay near both.
	bool bWithin = IsWithinOperands(_A, _A, _B);
	int nPieces = 0;
	if (IsCopyMeshed(_B))
	{
		ClipPiecesOfOrder(_B, lspClip, 1, true, spParts->m_Pieces);
		for (const std::unique_ptr<CCutPiece>& spPiece : spParts->m_Pieces.m_lspPieces)
			bWithin = bWithin && IsBoxWithinOperands(spPiece ? BoxOfPiece(*spPiece) : _B.m_BoundBox, _A, _B);
		nPieces = int(spParts->m_Pieces.m_lspPieces.size());
	}
	else
	{
		spParts->m_bSolids = true;
		spParts->m_spChain = _B.CSG_AndNotClip(lspClip, 1, true);
		bWithin = bWithin && IsChainWithinOperands(spParts->m_spChain, _A, _B);
		nPieces = ChainLength(spParts->m_spChain);
	}
	if (!bWithin)
	{
		LogFailure("WARNING: CSG_Or failure detected!!!");
		m_Form = OR_COPY;
		m_Len = 1;
		return;
	}
	m_Form = OR_PIECES;
	m_Len = 1 + nPieces;
	m_spParts = std::move(spParts);
}

TPtr<CSolid> CSolid_OrPlan::Build()
{
	if (!m_Form)
		return nullptr;
	TPtr<CSolid> spResult = m_pA->Duplicate();
	TPtr<CSolid> spRest;
	if (m_Form == OR_BOTH)
		spRest = m_pB->Duplicate();
	else if (m_Form == OR_PIECES)
	{
		if (m_spParts->m_bSolids)
			spRest = m_spParts->m_spChain;
		else
			spRest = ChainOfPieces(*m_pB, m_spParts->m_Pieces);
	}
	m_Form = 0; // the parts are used up
	m_spParts.reset();
	spResult->m_spNext = spRest;
	if (spRest)
		spRest->m_pPrev = spResult;
	return spResult;
}

TPtr<CSolid> CSolid::CSG_Or(const CSolid& _Other) const
{
	CSolid_OrPlan Plan;
	Plan.Plan(*this, _Other);
	return Plan.Build();
}

// ---------------------------------------------------------------------------------
// Merge
// ---------------------------------------------------------------------------------
bool CSolid::AreMergeNeighbours(const CBox3Dfp32& _A, const CBox3Dfp32& _B)
{
	// Boxes more than a unit apart on some axis cannot share a face.
	for (int k = 0; k < 3; k++)
		if (_A.m_Min.k[k] - _B.m_Max.k[k] > MERGE_BOX_PROXIMITY || _B.m_Min.k[k] - _A.m_Max.k[k] > MERGE_BOX_PROXIMITY)
			return false;
	return true;
}

TPtr<CSolid> CSolid::CSG_Merge(const CSolid& _Other, bool _bIgnoreMapping) const
{
	if (!AreMergeNeighbours(m_BoundBox, _Other.m_BoundBox))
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
