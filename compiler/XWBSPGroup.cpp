// CXR_BSP_Model group splitting: the recursive worker of BSP construction with its
// splitting-plane search, the leaf store that resolves faces overlapping in one plane,
// and the face and plane tests both rely on (XWBSPModel.h).
//
// Side tests use one epsilon: in front above 0.001, behind below -0.001, on the plane
// otherwise; a fragment of an area below 0.0025 counts as empty. Every list that grows
// with a face's vertex count or a leaf's face count is a growing list: a face of any
// vertex count (the record holds up to 255) is cut exactly.
#include "XWBSPModel.h"

#include "MMath_Clip.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MWin32_Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <vector>

namespace
{
constexpr fp64 g_Epsilon = 0.001;
constexpr fp64 g_MinArea = 0.0025;
constexpr int64 g_PumpIntervalNs = 20 * 1000 * 1000; // 20 ms

int64 SteadyNs()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// ---------------------------------------------------------------------------------
// Face and plane tests
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::FacePlaneSide(int _iFace, const CPlane3Dfp64& _Plane, bool _bInPlaneIsBack)
{
	const CBSP_FaceBound& Bound = m_lFaceBounds[_iFace];
	const fp64 d = _Plane.Distance(Bound.m_Pos);
	if (d < -Bound.m_Radius)
		return -1;
	if (d > Bound.m_Radius)
		return 1;

	const CBSP_FaceZdk& Face = m_lFaces[_iFace];
	const int nV = Face.m_nVertices;
	const uint32* piV = m_liVertices.GetBasePtr() + Face.m_iiVertices;
	const CVec3Dfp64* pV = m_lVertices.GetBasePtr();
	int Bits = 0;
	for (int v = 0; v < nV; v++)
	{
		const fp64 s = _Plane.Distance(pV[piV[v]]);
		if (s > g_Epsilon)
			Bits |= 1;
		else if (s < -g_Epsilon)
			Bits |= 2;
		else
			Bits |= 4;
		if ((Bits & 3) == 3)
			return 0;
	}
	if (Bits & 1)
		return 1;
	if (Bits & 2)
		return -1;
	if (!Bits)
		ThrowError("FacePlaneSide", "Internal error. (Face was on NO side of plane.)");
	if (_bInPlaneIsBack)
		return -1;
	return (m_lPlanes[Face.m_iPlane].n.Dot(_Plane.n) > 0.0) ? 1 : -1;
}

int CXR_BSP_Model::SplitFace(int _iFace, const CPlane3Dfp64& _Plane)
{
	const CBSP_FaceZdk Face = m_lFaces[_iFace];
	const int nV = Face.m_nVertices;
	const int iiV = Face.m_iiVertices;

	std::vector<int8> lSide(nV);
	for (int v = 0; v < nV; v++)
	{
		const fp64 s = _Plane.Distance(m_lVertices[int(m_liVertices[iiV + v])]);
		lSide[v] = (s < -g_Epsilon) ? -1 : (s > g_Epsilon) ? 1 : 0;
	}

	// One part: the vertices of the kept class and 0, and a fresh crossing point on every
	// edge from one strict side to the other.
	auto BuildPart = [&](int _Keep, std::vector<uint32>& _liPart) {
		_liPart.clear();
		for (int v = 0; v < nV; v++)
		{
			const int vNext = (v + 1 == nV) ? 0 : v + 1;
			const uint32 iV = m_liVertices[iiV + v];
			if (lSide[v] == 0 || lSide[v] == _Keep)
				_liPart.push_back(iV);
			if (lSide[v] * lSide[vNext] == -1)
			{
				CVec3Dfp64 p;
				const CVec3Dfp64 p0 = m_lVertices[int(iV)];
				const CVec3Dfp64 p1 = m_lVertices[int(m_liVertices[iiV + vNext])];
				_Plane.GetIntersectionPoint(p0, p1, p);
				_liPart.push_back(uint32(m_lVertices.Add(p)));
			}
		}
		if (_liPart.size() < 3 || CalcPolygonArea(m_lVertices.GetBasePtr(), _liPart.data(), int(_liPart.size())) < g_MinArea)
			_liPart.clear();
	};
	std::vector<uint32> liFront, liBack;
	BuildPart(1, liFront);
	BuildPart(-1, liBack);

	auto StorePart = [&](CBSP_FaceZdk& _Face, const std::vector<uint32>& _liPart) {
		_Face.SetVertices(m_liVertices.Len(), int(_liPart.size()));
		for (uint32 iV : _liPart)
			m_liVertices.Add(iV);
	};
	CBSP_FaceZdk Front = Face, Back = Face;
	StorePart(Front, liFront);
	StorePart(Back, liBack);
	m_lFaces[_iFace] = Front;
	const int iNew = m_lFaces.Add(Back);

	// The new face starts from the source's sphere, which encloses both parts, so an
	// empty part still has a defined bound.
	m_lFaceBounds.SetLen(m_lFaces.Len());
	m_lFaceBounds[iNew] = m_lFaceBounds[_iFace];
	CalcFaceBound(_iFace);
	CalcFaceBound(iNew);
	return iNew;
}

void CXR_BSP_Model::GetEdgePlane(int _iFace, int _iEdge, CPlane3Dfp64& _Plane)
{
	const CBSP_FaceZdk& Face = m_lFaces[_iFace];
	const int nV = Face.m_nVertices;
	const CVec3Dfp64 A = m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + _iEdge])];
	const CVec3Dfp64 B = m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + (_iEdge + 1) % nV])];
	const CVec3Dfp64& N = m_lPlanes[Face.m_iPlane].n;
	_Plane.Create(B, A, B + N);
}

bool CXR_BSP_Model::FacesOverlapping(int _iFace1, int _iFace2)
{
	if (m_lFaces[_iFace1].m_nVertices < 3 || m_lFaces[_iFace2].m_nVertices < 3)
		return false;
	if (_iFace1 == _iFace2)
		ThrowError("FacesOverlapping", "Sober up! (Internal error.)");

	// True when some edge plane of _iA has all of _iB on or in front of it.
	auto Separated = [&](int _iA, int _iB) {
		const CBSP_FaceZdk& A = m_lFaces[_iA];
		const CBSP_FaceZdk& B = m_lFaces[_iB];
		for (int e = 0; e < int(A.m_nVertices); e++)
		{
			CPlane3Dfp64 Edge;
			GetEdgePlane(_iA, e, Edge);
			bool bBehind = false;
			for (int v = 0; v < int(B.m_nVertices) && !bBehind; v++)
				bBehind = Edge.Distance(m_lVertices[int(m_liVertices[int(B.m_iiVertices) + v])]) < -g_Epsilon;
			if (!bBehind)
				return true;
		}
		return false;
	};
	return !Separated(_iFace1, _iFace2) && !Separated(_iFace2, _iFace1);
}

// ---------------------------------------------------------------------------------
// Splitting-plane search
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::ProcessGroup_CandidateLimit(int _BuildFlags, int _nFaces, int _bStructure)
{
	static const int s_lLimits[4][2] = {{0, 0}, {50, 100}, {30, 40}, {20, 30}}; // [level][structure]
	const int Level = (_BuildFlags >> 4) & 3;
	if (Level == 0)
		return _nFaces;
	return std::min(_nFaces, s_lLimits[Level][_bStructure ? 1 : 0]);
}

fp64 CXR_BSP_Model::ProcessGroup_Score(int _nFaces, int _nFront, int _nBack, int _nSpan, fp64 _Centrality)
{
	const fp32 Balance = std::max(fp32(std::min(_nFront, _nBack)), 0.6f) / fp32(std::max(_nFront, _nBack));
	return (fp64(_nFaces) * fp64(Balance) - 6.0 * fp64(_nSpan)) * _Centrality;
}

namespace
{
// The largest distance between two vertices of the volume.
fp64 VolumeSpan(const CSolid& _Volume)
{
	fp64 MaxDist = 0.0;
	const int nV = _Volume.m_lVerticesD.Len();
	const CVec3Dfp64* pV = _Volume.m_lVerticesD.GetBasePtr();
	for (int i = 0; i < nV; i++)
		for (int j = i + 1; j < nV; j++)
			MaxDist = std::max(MaxDist, pV[i].Distance(pV[j]));
	return MaxDist;
}

// |max x min| / (_Span / 2)^2 over the volume's vertices' signed distances to the plane.
fp64 Centrality(const CSolid& _Volume, const CPlane3Dfp64& _Plane, fp64 _Span)
{
	fp64 Min = 3.4028234663852886e38, Max = -3.4028234663852886e38;
	const int nV = _Volume.m_lVerticesD.Len();
	const CVec3Dfp64* pV = _Volume.m_lVerticesD.GetBasePtr();
	for (int i = 0; i < nV; i++)
	{
		const fp64 d = _Plane.Distance(pV[i]);
		Min = std::min(Min, d);
		Max = std::max(Max, d);
	}
	const fp64 Half = _Span * 0.5;
	return std::fabs(Max * Min) / (Half * Half);
}
} // namespace

fp64 CXR_BSP_Model::ProcessGroup_Centrality(const CSolid& _Volume, const CPlane3Dfp64& _Plane)
{
	return Centrality(_Volume, _Plane, VolumeSpan(_Volume));
}

int CXR_BSP_Model::ProcessGroup_ChoosePlane(const CSolid& _Volume, const int* _piFaces, int _nFaces, int _bStructure,
	CBSP_PlaneChoice* _pChoice)
{
	const int Limit = ProcessGroup_CandidateLimit(m_BuildFlags, _nFaces, _bStructure);
	const bool bSampled = Limit != _nFaces;

	// The candidates, nearest the centre of the group's box first when sampled. Equal
	// distances go by face index, so the order never depends on the sort.
	if (bSampled)
	{
		CVec3Dfp64 Min(1e10, 1e10, 1e10), Max(-1e10, -1e10, -1e10);
		for (int i = 0; i < _nFaces; i++)
		{
			const CBSP_FaceZdk& Face = m_lFaces[_piFaces[i]];
			for (int v = 0; v < int(Face.m_nVertices); v++)
			{
				const CVec3Dfp64& p = m_lVertices[int(m_liVertices[int(Face.m_iiVertices) + v])];
				for (int k = 0; k < 3; k++)
				{
					Min.k[k] = std::min(Min.k[k], p.k[k]);
					Max.k[k] = std::max(Max.k[k], p.k[k]);
				}
			}
		}
		const CVec3Dfp64 Centre = (Min + Max) * 0.5;
		// The scratch holds the largest group ordered so far (fog dicing and PlayStation 2
		// splitting can make a group larger than the model's face count was).
		if (m_lSortScratch.Len() < _nFaces)
			m_lSortScratch.SetLen(_nFaces);
		CDistSortElem* pSort = m_lSortScratch.GetBasePtr();
		for (int i = 0; i < _nFaces; i++)
		{
			pSort[i].m_Value = std::fabs(m_lPlanes[m_lFaces[_piFaces[i]].m_iPlane].Distance(Centre));
			pSort[i].m_Index = _piFaces[i];
		}
		std::sort(pSort, pSort + _nFaces, [](const CDistSortElem& _a, const CDistSortElem& _b) {
			return (_a.m_Value != _b.m_Value) ? (_a.m_Value < _b.m_Value) : (_a.m_Index < _b.m_Index);
		});
	}

	// The volume's span is the same for every candidate.
	const fp64 Span = VolumeSpan(_Volume);
	CBSP_PlaneChoice Best;
	fp32 BestScore = -3.4028234663852886e38f;
	int nTried = 0;
	for (int c = 0; c < _nFaces; c++)
	{
		if (bSampled && c >= Limit && Best.m_iPlane)
			break;
		const int iFace = bSampled ? m_lSortScratch[c].m_Index : _piFaces[c];
		const int iPlane = m_lFaces[iFace].m_iPlane;
		const CPlane3Dfp64 Plane = m_lPlanes[iPlane];
		nTried++;

		int F = 0, B = 0, S = 0;
		for (int i = 0; i < _nFaces; i++)
		{
			const int Side = FacePlaneSide(_piFaces[i], Plane, false);
			if (Side > 0)
				F++;
			else if (Side < 0)
				B++;
			else
				S++;
		}
		if ((F == 0 || B == 0) && S == 0)
			continue;

		const fp64 Score = ProcessGroup_Score(_nFaces, F, B, S, Centrality(_Volume, Plane, Span));
		if (Score > fp64(BestScore))
		{
			BestScore = fp32(Score);
			Best.m_iPlane = iPlane;
			Best.m_iFace = iFace;
			Best.m_nFront = F;
			Best.m_nBack = B;
			Best.m_nSpan = S;
			Best.m_Score = BestScore;
		}
	}
	Best.m_nTried = nTried;
	if (_pChoice)
		*_pChoice = Best;
	return Best.m_iPlane;
}

// ---------------------------------------------------------------------------------
// ProcessGroup
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::ProcessGroup(TPtr<CSolid> _spVolume, const int* _piFaces, int _nFaces, int _Side, int _Depth,
	int _iParent, int _iNode, int _bStructure)
{
	(void)_Side;
	// Keeps the window responsive during long builds; headless the pump returns at once.
	const int64 Now = SteadyNs();
	if (Now - m_LastPumpTime >= g_PumpIntervalNs)
	{
		m_LastPumpTime = Now;
		PumpMessages();
	}

	const int* piFaces = _piFaces;
	int nFaces = _nFaces;
	TList_Vector<int32> liReplaced; // the group after dicing or PlayStation 2 cuts

	// A structure leaf reached by the detail pass: fog volumes are diced, and the faces
	// cut for the PlayStation 2's texture limits.
	if (_iNode >= 0 && m_lNodes[_iNode].IsStructurePortalLeaf())
	{
		if (!_bStructure)
		{
			const CBSP_PortalLeaf& PL = m_lPortalLeaves[m_lNodes[_iNode].m_iPortalLeaf];
			const CXR_MediumDesc& Medium = m_lMediums[PL.m_iMedium];
			if ((Medium.m_MediumFlags & XW_MEDIUM_FOG) && !(Medium.m_MediumFlags & XW_MEDIUM_FOGNOTESS))
			{
				TList_Vector<int32> liDiced = DiceVolume(*_spVolume, piFaces, nFaces, fp32(Medium.m_FogResolution), _iNode);
				LogToSystemLog(CStr("Dicing volume at node %d, %d->%d faces", _iNode, nFaces, liDiced.Len()));
				liReplaced = liDiced;
				piFaces = liReplaced.GetBasePtr();
				nFaces = liReplaced.Len();
			}
		}
		if (m_BuildFlags & 0x4000)
		{
			TList_Vector<int32> liSplit = SplitVolumePS2(*_spVolume, piFaces, nFaces, _iNode);
			LogToSystemLog(CStr("PS2 Splitting volume at node %d, %d->%d faces", _iNode, nFaces, liSplit.Len()));
			liReplaced = liSplit;
			piFaces = liReplaced.GetBasePtr();
			nFaces = liReplaced.Len();
		}
	}

	const bool bFollow = _iNode >= 0 && m_lNodes[_iNode].IsNode();
	int iPlane = 0;
	if (bFollow)
		iPlane = m_lNodes[_iNode].m_iPlane;
	else
	{
		if (_iNode >= 0)
		{
			// The faces entering a structure leaf: the index they have here is the one
			// their merged fragments are written under.
			for (int i = 0; i < nFaces; i++)
			{
				const int f = piFaces[i];
				m_lFaces[f].iOriginal = f;
				if (m_lOutFaces.Len() <= f)
					m_lOutFaces.SetLen(f + 1);
				m_lOutFaces[f] = m_lFaces[f];
			}
		}
		if (!IsConvexGroup(piFaces, nFaces))
			iPlane = ProcessGroup_ChoosePlane(*_spVolume, piFaces, nFaces, _bStructure);
		if (!iPlane)
		{
			// A leaf: a new record, or the existing node overwritten keeping its portal-leaf
			// flags and record and, when it was a leaf, its medium.
			CBSP_NodeZdk Leaf;
			Leaf.m_iParent = _iParent;
			Leaf.m_iiFaces = m_liFaces.Len();
			int iLeaf = _iNode;
			if (_iNode < 0)
				iLeaf = m_lNodes.Add(Leaf);
			else
			{
				const CBSP_NodeZdk Old = m_lNodes[_iNode];
				Leaf.m_Flags = Old.m_Flags & (XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE | XW_BSPNODE_NAVIGATION);
				Leaf.m_iPortalLeaf = Old.m_iPortalLeaf;
				if (Old.IsLeaf())
					Leaf.m_iMedium = Old.m_iMedium;
				m_lNodes[_iNode] = Leaf;
			}
			ProcessLeaf(iLeaf, piFaces, nFaces);
			m_nPlacedFaces += nFaces;
			if (m_lFaces.Len())
				MRTC_SetProgress(fp32(m_nPlacedFaces) / fp32(m_lFaces.Len()));
			return iLeaf;
		}
	}
	const CPlane3Dfp64 Plane = m_lPlanes[iPlane];

	int F = 0, B = 0, S = 0;
	for (int i = 0; i < nFaces; i++)
	{
		switch (FacePlaneSide(piFaces[i], Plane, false))
		{
		case 1: F++; break;
		case -1: B++; break;
		case 0: S++; break;
		default: ThrowError("ProcessGroup", "Internal error.");
		}
	}

	TPtr<CSolid> spFront = _spVolume->CSG_CutFront(CSolid_Plane(Plane));
	TPtr<CSolid> spBack = _spVolume->CSG_CutBack(CSolid_Plane(Plane));
	if (!spFront || !spBack)
	{
		LogToSystemLog(CStr("WARNING: Could not cut volume (%s, %s) Try snapping everywhere.",
			_spVolume->m_BoundBox.m_Min.GetFilteredString(0).Str(), _spVolume->m_BoundBox.m_Max.GetFilteredString(0).Str()));
		spFront = _spVolume;
		spBack = _spVolume;
	}

	std::vector<int> liFront, liBack;
	try
	{
		liFront.reserve(size_t(F + S + 1));
		liBack.reserve(size_t(B + S + 1));
	}
	catch (std::bad_alloc&)
	{
		ThrowMemError("ProcessGroup");
	}
	const size_t MaxFront = size_t(F + S + 1), MaxBack = size_t(B + S + 1);
	auto PushFront = [&](int _iFace) {
		if (liFront.size() >= MaxFront)
			ThrowError("ProcessGroup", "Internal error (Ran out of front indices)");
		liFront.push_back(_iFace);
	};
	auto PushBack = [&](int _iFace) {
		if (liBack.size() >= MaxBack)
			ThrowError("ProcessGroup", "Internal error (Ran out of back indices)");
		liBack.push_back(_iFace);
	};
	for (int i = 0; i < nFaces; i++)
	{
		const int f = piFaces[i];
		switch (FacePlaneSide(f, Plane, false))
		{
		case 1: PushFront(f); break;
		case -1: PushBack(f); break;
		case 0:
		{
			const int iNew = SplitFace(f, Plane);
			if (m_lFaces[f].m_nVertices)
				PushFront(f);
			if (m_lFaces[iNew].m_nVertices)
				PushBack(iNew);
			break;
		}
		default: ThrowError("ProcessGroup", "Internal error. (2)");
		}
	}

	int iNode = _iNode;
	if (!bFollow)
	{
		if (iNode < 0)
		{
			CBSP_NodeZdk Split;
			Split.SetPlane(iPlane);
			Split.m_iParent = _iParent;
			iNode = m_lNodes.Add(Split);
		}
		else
		{
			m_lNodes[iNode].SetPlane(iPlane);
			m_lNodes[iNode].m_iParent = _iParent;
		}
		const int iFront = ProcessGroup(spFront, liFront.data(), int(liFront.size()), 0, _Depth + 1, iNode, -1, _bStructure);
		m_lNodes[iNode].m_iFront = iFront;
		const int iBack = ProcessGroup(spBack, liBack.data(), int(liBack.size()), 1, _Depth + 1, iNode, -1, _bStructure);
		m_lNodes[iNode].m_iBack = iBack;
	}
	else
	{
		// The detail pass follows the structure tree; faces falling into solid space are
		// emptied and reach no leaf.
		m_lNodes[iNode].m_iParent = _iParent;
		auto Follow = [&](int _iChild, std::vector<int>& _liFaces, TPtr<CSolid> _spPart, int _ChildSide) {
			if (_iChild == 0)
			{
				for (int f : _liFaces)
					m_lFaces[f].SetVertices(m_lFaces[f].m_iiVertices, 0);
				return 0;
			}
			return ProcessGroup(_spPart, _liFaces.data(), int(_liFaces.size()), _ChildSide, _Depth + 1, iNode, _iChild, _bStructure);
		};
		const int iFront = Follow(m_lNodes[iNode].m_iFront, liFront, spFront, 0);
		m_lNodes[iNode].m_iFront = iFront;
		const int iBack = Follow(m_lNodes[iNode].m_iBack, liBack, spBack, 1);
		m_lNodes[iNode].m_iBack = iBack;
	}
	if (iNode < 0)
		ThrowError("ProcessGroup", "Internal error. (3)");
	return iNode;
}

// ---------------------------------------------------------------------------------
// ProcessLeaf
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::ProcessLeaf(int _iNode, const int* _piFaces, int _nFaces)
{
	if (!m_lNodes[_iNode].IsLeaf())
		ThrowError("ProcessLeaf", "Not a leaf!");

	auto LeafFace = [&](int _k) { return int(m_liFaces[m_lNodes[_iNode].m_iiFaces + _k]); };
	{
		const int n = m_lNodes[_iNode].m_nFaces;
		for (int i = 0; i < n; i++)
			for (int j = i + 1; j < n; j++)
				if (LeafFace(i) == LeafFace(j))
					LogToSystemLog("INTERNAL ERROR: Dual face reference in leaf! (1)");
	}
	auto AppendToLeaf = [&](int _iFace) {
		m_liFaces.Add(uint32(_iFace));
		m_lNodes[_iNode].m_nFaces++;
	};

	// The scratch plane of this leaf's edge planes; the last one built stays in it.
	const int iScratch = m_lPlanes.Add(CPlane3Dfp64(CVec3Dfp64(0, 0, 0), 0.0));
	bool bScratchUsed = false;

	// Candidates: faces with more than 2 vertices. A candidate that overlaps no other one
	// in its plane goes straight to the leaf.
	std::vector<int> liList;
	liList.reserve(size_t(_nFaces));
	for (int i = 0; i < _nFaces; i++)
		if (m_lFaces[_piFaces[i]].m_nVertices > 2)
			liList.push_back(_piFaces[i]);
	for (size_t i = 0; i < liList.size();)
	{
		const int iFace = liList[i];
		const int iPlane = m_lFaces[iFace].m_iPlane;
		bool bOverlaps = false;
		for (size_t j = 0; j < liList.size() && !bOverlaps; j++)
			if (j != i && FaceInPlane(liList[j], iPlane) && FacesOverlapping(iFace, liList[j]))
				bOverlaps = true;
		if (bOverlaps)
			i++;
		else
		{
			liList.erase(liList.begin() + std::ptrdiff_t(i));
			AppendToLeaf(iFace);
		}
	}

	// Priority order: the rank of the face's medium (lowest set bit of flags 0-8, -1 for
	// none), dual-sided faces after single-sided ones of the same rank.
	auto Key = [&](int _iFace) {
		const CBSP_FaceZdk& Face = m_lFaces[_iFace];
		const int iMedium = (Face.m_Flags & XW_BSPFACE_DUALSIDED) ? Face.iLeafMedium : Face.m_iMedium;
		const int Flags = m_lMediums[iMedium].m_MediumFlags & XW_MEDIUM_RANKMASK;
		if (!Flags)
			return -1;
		int Bit = 0;
		while (!(Flags & (1 << Bit)))
			Bit++;
		return Bit;
	};
	for (size_t i = 0; i < liList.size(); i++)
		for (size_t j = i + 1; j < liList.size(); j++)
		{
			const int ki = Key(liList[i]), kj = Key(liList[j]);
			const bool bDualI = (m_lFaces[liList[i]].m_Flags & XW_BSPFACE_DUALSIDED) != 0;
			const bool bDualJ = (m_lFaces[liList[j]].m_Flags & XW_BSPFACE_DUALSIDED) != 0;
			if (kj < ki || (kj == ki && bDualI && !bDualJ))
				std::swap(liList[i], liList[j]);
		}

	// The 2D cut: each face in order takes its area, the later faces of its plane keep
	// only what lies outside it. A face's edge mask is always a run of low bits (bit i is
	// set only when bits 0 to i - 1 are), so it is kept as the run's length: the number of
	// A's edges the face has been found inside of.
	std::vector<int> lMask(liList.size(), 0);
	for (size_t h = 0; h < liList.size(); h++)
	{
		std::fill(lMask.begin(), lMask.end(), 0);
		const int iA = liList[h];
		AppendToLeaf(iA);
		const int nA = m_lFaces[iA].m_nVertices;
		if (nA > 2 && h + 1 < liList.size())
		{
			const int iPlaneA = m_lFaces[iA].m_iPlane;
			for (int e = 0; e < nA; e++)
			{
				CPlane3Dfp64 Edge;
				GetEdgePlane(iA, e, Edge);
				m_lPlanes[iScratch] = Edge;
				bScratchUsed = true;
				for (size_t j = h + 1; j < liList.size(); j++)
				{
					const int iJ = liList[j];
					if (lMask[j] != e || m_lFaces[iJ].m_nVertices <= 2 || !FaceInPlane(iJ, iPlaneA) || !FacesOverlapping(iA, iJ))
						continue;
					switch (FacePlaneSide(iJ, Edge, false))
					{
					case -1:
						lMask[j] = e + 1;
						if (lMask[j] == nA)
							m_lFaces[iJ].SetVertices(m_lFaces[iJ].m_iiVertices, 0);
						break;
					case 1: break;
					case 0:
					{
						const int iNew = SplitFace(iJ, Edge);
						liList.insert(liList.begin() + std::ptrdiff_t(j + 1), iNew);
						lMask.insert(lMask.begin() + std::ptrdiff_t(j + 1), e + 1);
						if (e + 1 == nA)
							m_lFaces[iNew].SetVertices(m_lFaces[iNew].m_iiVertices, 0);
						j++;
						break;
					}
					default: ThrowError("ProcessLeaf", "Internal error. (2)");
					}
				}
			}
		}
		// Drop the faces left without area. A stays in the list: it is in the leaf
		// already, and removing it would make the walk skip the face after it.
		for (size_t k = liList.size(); k-- > h + 1;)
		{
			const CBSP_FaceZdk& Face = m_lFaces[liList[k]];
			if (Face.m_nVertices <= 2 ||
				CalcPolygonArea(m_lVertices.GetBasePtr(), m_liVertices.GetBasePtr() + Face.m_iiVertices, Face.m_nVertices) < g_MinArea)
			{
				liList.erase(liList.begin() + std::ptrdiff_t(k));
				lMask.erase(lMask.begin() + std::ptrdiff_t(k));
			}
		}
	}
	// The scratch plane was changed in place: the plane adders' index forgets it.
	if (bScratchUsed)
		InvalidateWeld();

	// What the cut left behind, reported.
	const int n = m_lNodes[_iNode].m_nFaces;
	for (int i = 0; i < n; i++)
		for (int j = i + 1; j < n; j++)
		{
			const int fi = LeafFace(i), fj = LeafFace(j);
			if (fi == fj)
				LogToSystemLog("INTERNAL ERROR: Dual face reference in leaf! (2)");
			if (!FaceInPlane(fj, m_lFaces[fi].m_iPlane) || !FacesOverlapping(fi, fj))
				continue;
			LogToSystemLog("INTERNAL ERROR: Faces overlapping after 2D-cut.");
			for (int f : {fi, fj})
			{
				const CBSP_FaceZdk& Face = m_lFaces[f];
				const uint32* piV = m_liVertices.GetBasePtr() + Face.m_iiVertices;
				CStr Line = CStr("        FACE%d: Area %f, Verts ", (f == fi) ? 1 : 2,
					CalcPolygonArea(m_lVertices.GetBasePtr(), piV, Face.m_nVertices));
				for (int v = 0; v < int(Face.m_nVertices); v++)
					Line += CStr("(%s) ", m_lVertices[int(piV[v])].GetFilteredString(1).Str());
				LogToSystemLog(Line);
			}
		}
}
