// The tracer object's copy of a BSP model's tree and the two segment walks on it.
//
// The model's own walk (CXR_BSP_Model::Light_IntersectLine_r) reads a node record, then
// its plane in another array; in a leaf, the face index, the face, its plane and its
// medium, each in an array of its own. Here each read is one record of an array laid out
// for the walk, so a segment through a large world touches a fraction of the cache
// lines. The arithmetic and the order of the tests are those of the model's walk.
#include "XWBSP_LightTree.h"

#include "XWBSPModel.h"
#include "XWBSP_LightSegment.h"

#include "MRTC_Exception.h"
#include "XRCollisionInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace NXWLightSegment;

#if defined(__GNUC__)
#define NOINLINE_WALK __attribute__((noinline))
#else
#define NOINLINE_WALK
#endif

namespace
{
const char* const g_pWalkName = "CXR_BSP_Model::Light_IntersectLine_r";

[[noreturn]] void Corrupt(const char* _pWhat, int _Index)
{
	ThrowError_static(g_pWalkName, CStr("Corrupt tree: %s %d is out of range.", _pWhat, _Index).Str());
}

// The walks' stack of parts still to test: a few entries on the machine stack, more on
// the heap for a deep tree.
// The axis along which the plane's normal is +-1 (0 along the others), and that sign;
// 3 for other planes.
int AxisOf(const CPlane3Dfp64& _Plane, bool& _bNegative)
{
	_bNegative = false;
	for (int i = 0; i < 3; i++)
	{
		const fp64 a = _Plane.n.k[i], b = _Plane.n.k[(i + 1) % 3], c = _Plane.n.k[(i + 2) % 3];
		if ((a == 1.0 || a == -1.0) && b == 0.0 && c == 0.0)
		{
			_bNegative = (a < 0.0);
			return i;
		}
	}
	return 3;
}

// The side bits of a fast walk's face test: bit 0 start in front, 1 end in front, 2
// start behind, 3 end behind.
enum
{
	CROSSING_TO_BACK = 1 | 8, // start in front, end behind
	CROSSING_TO_FRONT = 4 | 2,
};

template <class T> class CWalkStack
{
public:
	bool Empty() const { return m_n == 0; }
	void Push(const T& _Entry)
	{
		if (m_n < FIXED)
			m_lFixed[m_n] = _Entry;
		else
			m_lMore.push_back(_Entry);
		m_n++;
	}
	T Pop()
	{
		m_n--;
		if (m_n < FIXED)
			return m_lFixed[m_n];
		T Entry = m_lMore.back();
		m_lMore.pop_back();
		return Entry;
	}

private:
	enum
	{
		FIXED = 64
	};
	T m_lFixed[FIXED];
	std::vector<T> m_lMore;
	int m_n = 0;
};
} // namespace

// ---------------------------------------------------------------------------------
// The copy
// ---------------------------------------------------------------------------------
int32 CZdk_BSPLightTree::AddFault(int _Kind, int _Value)
{
	m_lLeaves.push_back(CLeaf{_Kind, _Value, 0, 0});
	return -int32(m_lLeaves.size());
}

void CZdk_BSPLightTree::CopyFace(const CXR_BSP_Model& _Model, int _iFace, std::vector<int32>& _liFaceVertices)
{
	CFace Rec = {};
	Rec.m_Kind = FACE_OK;
	if (_iFace < 0 || _iFace >= _Model.m_lFaces.Len())
	{
		Rec.m_Kind = FACE_FAULT_INDEX;
		Rec.m_Value = _iFace;
		m_lFaces.push_back(Rec);
		return;
	}
	const CBSP_FaceZdk& Face = _Model.m_lFaces[_iFace];
	if (Face.m_iPlane >= _Model.m_lPlanes.Len())
	{
		Rec.m_Kind = FACE_FAULT_PLANE;
		Rec.m_Value = Face.m_iPlane;
		m_lFaces.push_back(Rec);
		return;
	}
	Rec.m_Plane = _Model.m_lPlanes[Face.m_iPlane];
	const int nv = int(Face.m_nVertices);
	if (Face.m_iMedium >= _Model.m_lMediums.Len())
	{
		Rec.m_Kind = FACE_FAULT_MEDIUM;
		Rec.m_Value = Face.m_iMedium;
		m_lFaces.push_back(Rec);
		return;
	}
	// A face without vertices is passed over by every walk.
	if (nv == 0)
		return;
	Rec.m_MediumFlags = _Model.m_lMediums[Face.m_iMedium].m_MediumFlags;
	Rec.m_nVertices = uint16(nv);
	Rec.m_Value = Face.m_iSurface;
	int32& iFirst = _liFaceVertices[size_t(_iFace)];
	if (iFirst == -1)
	{
		// The face's vertices once, in its order; -2 marks a run out of range.
		const int iiVertices = int(Face.m_iiVertices);
		iFirst = -2;
		int iBad = -1;
		if (int64(iiVertices) + nv > _Model.m_liVertices.Len())
			iBad = iiVertices;
		for (int v = 0; iBad < 0 && v < nv; v++)
			if (_Model.m_liVertices[iiVertices + v] >= uint32(_Model.m_lVertices.Len()))
				iBad = iiVertices + v;
		if (iBad < 0)
		{
			iFirst = int32(m_lVertices.size());
			for (int v = 0; v < nv; v++)
				m_lVertices.push_back(_Model.m_lVertices[int(_Model.m_liVertices[iiVertices + v])]);
		}
	}
	if (iFirst < 0)
	{
		Rec.m_Kind = FACE_FAULT_VERTEX;
		Rec.m_Value = int32(Face.m_iiVertices);
	}
	else
		Rec.m_iFirstVertex = iFirst;
	m_lFaces.push_back(Rec);
}

int32 CZdk_BSPLightTree::CopyLeaf(const CXR_BSP_Model& _Model, int _iNode, std::vector<int32>& _liFaceVertices)
{
	const CBSP_NodeZdk& Node = _Model.m_lNodes[_iNode];
	if (Node.m_iMedium < 0 || Node.m_iMedium >= _Model.m_lMediums.Len())
		return AddFault(LEAF_FAULT_MEDIUM, Node.m_iMedium);
	if (!(_Model.m_lMediums[Node.m_iMedium].m_MediumFlags & XW_MEDIUM_VIS))
		return -1;
	const int iiFaces = Node.m_iiFaces, nFaces = Node.m_nFaces;
	if (nFaces < 0 || iiFaces < 0 || int64(iiFaces) + nFaces > _Model.m_liFaces.Len())
		return AddFault(LEAF_FAULT_FACERUN, iiFaces);
	CLeaf Leaf = {LEAF_AIR, 0, int32(m_lFaces.size()), 0};
	for (int k = 0; k < nFaces; k++)
		CopyFace(_Model, int(_Model.m_liFaces[iiFaces + k]), _liFaceVertices);
	Leaf.m_nFaces = int32(m_lFaces.size()) - Leaf.m_iFirstFace;
	m_lLeaves.push_back(Leaf);
	return -int32(m_lLeaves.size());
}

CZdk_BSPLightTree::CZdk_BSPLightTree(const CXR_BSP_Model& _Model)
	: m_Root(0), m_bHasFaults(false), m_bHasLoops(false), m_FastRoot(0), m_bAllAxial(false)
{
	const int nNodes = _Model.m_lNodes.Len();
	if (nNodes < 2)
		ThrowError_static("CZdk_BSPLightTree", "The model has no tree to copy.");
	m_lNodes.resize(1);
	m_liModelNodes.assign(1, 0);
	m_lLeaves.push_back(CLeaf{LEAF_OPAQUE, 0, 0, 0});
	std::vector<int32> liRef(size_t(nNodes), 0);
	std::vector<uint8> lState(size_t(nNodes), 0); // 0 not met, 1 on the current path, 2 copied
	std::vector<int32> liFaceVertices(size_t(_Model.m_lFaces.Len()), -1);

	// The reference of child _i; _bCopy when it is a split node still to copy.
	auto Child = [&](int _i, bool& _bCopy) -> int32 {
		_bCopy = false;
		if (_i == 0)
			return 0;
		if (_i < 0 || _i >= nNodes)
			return AddFault(LEAF_FAULT_NODE, _i);
		if (lState[size_t(_i)] == 1)
		{
			// A node on the path down to here: the link closes a loop. Kept as it is;
			// the walks find out whether they go round it.
			m_bHasLoops = true;
			return liRef[size_t(_i)];
		}
		if (lState[size_t(_i)] == 2)
			return liRef[size_t(_i)];
		const CBSP_NodeZdk& Node = _Model.m_lNodes[_i];
		lState[size_t(_i)] = 2;
		if (Node.IsLeaf())
			return liRef[size_t(_i)] = CopyLeaf(_Model, _i, liFaceVertices);
		if (Node.m_iPlane >= _Model.m_lPlanes.Len())
			return liRef[size_t(_i)] = AddFault(LEAF_FAULT_PLANE, Node.m_iPlane);
		_bCopy = true;
		return 0;
	};

	// Depth first, front before back, without recursion: a damaged tree may be deep.
	struct CFrame
	{
		int m_iNode;
		int32 m_k;
		int m_Phase;
		bool m_bPending;
	};
	std::vector<CFrame> lStack;
	auto Enter = [&](int _i) {
		lState[size_t(_i)] = 1;
		const int32 k = int32(m_lNodes.size());
		m_lNodes.push_back(CNode{_Model.m_lPlanes[_Model.m_lNodes[_i].m_iPlane], 0, 0});
		m_liModelNodes.push_back(_i);
		liRef[size_t(_i)] = k;
		lStack.push_back(CFrame{_i, k, 0, false});
	};
	bool bCopy;
	m_Root = Child(1, bCopy);
	if (bCopy)
	{
		Enter(1);
		m_Root = liRef[1];
	}
	while (!lStack.empty())
	{
		CFrame F = lStack.back();
		const CBSP_NodeZdk& Node = _Model.m_lNodes[F.m_iNode];
		if (F.m_Phase == 0 || F.m_Phase == 1)
		{
			const int iChild = (F.m_Phase == 0) ? Node.m_iFront : Node.m_iBack;
			const int32 r = Child(iChild, bCopy);
			lStack.back().m_Phase = F.m_Phase + 2;
			lStack.back().m_bPending = bCopy;
			if (!bCopy)
				(F.m_Phase == 0 ? m_lNodes[size_t(F.m_k)].m_iFront : m_lNodes[size_t(F.m_k)].m_iBack) = r;
			else
				Enter(iChild);
			continue;
		}
		// Phase 2: the front child is done; 3: the back child.
		if (F.m_bPending)
		{
			const int iChild = (F.m_Phase == 2) ? Node.m_iFront : Node.m_iBack;
			(F.m_Phase == 2 ? m_lNodes[size_t(F.m_k)].m_iFront : m_lNodes[size_t(F.m_k)].m_iBack) = liRef[size_t(iChild)];
		}
		if (F.m_Phase == 2)
		{
			lStack.back().m_Phase = 1;
			continue;
		}
		lState[size_t(F.m_iNode)] = 2;
		lStack.pop_back();
	}

	m_bHasFaults = m_bHasLoops;
	for (const CLeaf& Leaf : m_lLeaves)
		m_bHasFaults |= (Leaf.m_Kind != LEAF_AIR && Leaf.m_Kind != LEAF_OPAQUE);
	for (const CFace& Face : m_lFaces)
		m_bHasFaults |= (Face.m_Kind != FACE_OK);
	if (!m_bHasFaults)
		BuildFast();
}

void CZdk_BSPLightTree::BuildFast()
{
	// References as byte offsets: a node's into m_lFastNodes, a leaf's -8 (index + 1)
	// into m_lFastLeaves; the opaque leaf becomes 0 (solid): both answer blocked.
	auto Fast = [](int32 _Ref) -> int32 {
		if (_Ref > 0)
			return _Ref * int32(sizeof(CFastNode));
		return (_Ref == -1) ? 0 : 8 * _Ref;
	};
	m_FastRoot = Fast(m_Root);
	m_bAllAxial = true;
	m_lFastNodes.resize(m_lNodes.size());
	for (size_t k = 1; k < m_lNodes.size(); k++)
	{
		const CNode& Node = m_lNodes[k];
		CFastNode& F = m_lFastNodes[k];
		bool bNegative;
		const int Axis = AxisOf(Node.m_Plane, bNegative);
		m_bAllAxial &= (Axis != 3);
		int32 iFront = Fast(Node.m_iFront), iBack = Fast(Node.m_iBack);
		const fp64 d = bNegative ? -Node.m_Plane.d : Node.m_Plane.d;
		if (bNegative)
			std::swap(iFront, iBack);
		F.m_d = _mm_set1_pd(d);
		F.m_iFront = iFront;
		F.m_iBack = iBack;
		F.m_AxisOffset = 16 * Axis;
	}
	m_liSubtreeEnds.assign(m_lNodes.size(), 0);
	for (size_t k = m_lNodes.size() - 1; k >= 1; k--)
	{
		int32 End = int32(k) + 1;
		for (const int32 iChild : {m_lNodes[k].m_iFront, m_lNodes[k].m_iBack})
			if (iChild > 0)
				End = std::max(End, m_liSubtreeEnds[size_t(iChild)]);
		m_liSubtreeEnds[k] = End;
	}
	m_lFastLeaves.resize(m_lLeaves.size());
	for (size_t l = 0; l < m_lLeaves.size(); l++)
		m_lFastLeaves[l] = CFastLeaf{m_lLeaves[l].m_iFirstFace, m_lLeaves[l].m_nFaces};
	m_lFastFaces.resize(m_lFaces.size());
	for (size_t f = 0; f < m_lFaces.size(); f++)
	{
		const CFace& Face = m_lFaces[f];
		CFastFace& F = m_lFastFaces[f];
		bool bNegative;
		const int Axis = AxisOf(Face.m_Plane, bNegative);
		m_bAllAxial &= (Axis != 3);
		F.m_AxisOffset = 16 * Axis;
		F.m_d = _mm_set1_pd(bNegative ? -Face.m_Plane.d : Face.m_Plane.d);
		F.m_Crossing = bNegative ? CROSSING_TO_FRONT : CROSSING_TO_BACK;
		F.m_nVertices = Face.m_nVertices;
		F.m_MediumFlags = Face.m_MediumFlags;
		F.m_Pad = 0;
		// The edges (v[j - 1], v[j]) in the order of the inside test.
		F.m_iFirstEdgePair = int32(m_lEdgePairs.size());
		const CVec3Dfp64* pV = m_lVertices.data() + Face.m_iFirstVertex;
		const int nv = Face.m_nVertices;
		for (int j = 0; j < nv; j += 2)
		{
			CEdgePair Pair;
			fp64 le[2][3], lb[2][3];
			for (int Lane = 0; Lane < 2; Lane++)
			{
				const int v = (j + Lane < nv) ? j + Lane : nv - 1;
				const CVec3Dfp64& a = pV[(v + nv - 1) % nv];
				const CVec3Dfp64& b = pV[v];
				const CVec3Dfp64 e = b - a;
				for (int i = 0; i < 3; i++)
				{
					le[Lane][i] = e.k[i];
					lb[Lane][i] = b.k[i];
				}
			}
			for (int i = 0; i < 3; i++)
			{
				Pair.m_e[i] = _mm_set_pd(le[1][i], le[0][i]);
				Pair.m_b[i] = _mm_set_pd(lb[1][i], lb[0][i]);
			}
			m_lEdgePairs.push_back(Pair);
		}
	}
}

// ---------------------------------------------------------------------------------
// The walks
// ---------------------------------------------------------------------------------
namespace
{
[[noreturn]] void RaiseLeaf(const CZdk_BSPLightTree::CLeaf& _Leaf)
{
	switch (_Leaf.m_Kind)
	{
	case CZdk_BSPLightTree::LEAF_FAULT_NODE:
		Corrupt("node", _Leaf.m_Value);
	case CZdk_BSPLightTree::LEAF_FAULT_PLANE:
		Corrupt("plane", _Leaf.m_Value);
	case CZdk_BSPLightTree::LEAF_FAULT_MEDIUM:
		Corrupt("medium", _Leaf.m_Value);
	default:
		Corrupt("leaf face run at", _Leaf.m_Value);
	}
}

// The split nodes from a walk's start down to the part being walked, on a tree with a
// loop (m_piModelNodes set; else it keeps nothing): a node met again on its own path
// raises, as in the model's walk, instead of being walked for ever.
class CLoopPath
{
public:
	const int32* m_piModelNodes = nullptr;

	void Enter(int32 _Ref)
	{
		if (!m_piModelNodes)
			return;
		if (std::find(m_liRefs.begin(), m_liRefs.end(), _Ref) != m_liRefs.end())
			ThrowError_static(g_pWalkName, CStr("Corrupt tree: node %d lies below itself.", m_piModelNodes[_Ref]).Str());
		m_liRefs.push_back(_Ref);
	}
	int32 Len() const { return int32(m_liRefs.size()); }
	void Truncate(int32 _Len)
	{
		if (m_piModelNodes)
			m_liRefs.resize(size_t(_Len));
	}

private:
	std::vector<int32> m_liRefs;
};

// A faulty face record, where the model's walk meets it: an index or plane fault at
// once, a medium fault when the part crosses the plane, a vertex fault when the medium
// is in the mask as well. Returns normally when the part does not come that far.
void CheckFaultyFace(const CZdk_BSPLightTree::CFace& _Face, bool _bCrosses, int _MediumMask)
{
	switch (_Face.m_Kind)
	{
	case CZdk_BSPLightTree::FACE_FAULT_INDEX:
		Corrupt("face", _Face.m_Value);
	case CZdk_BSPLightTree::FACE_FAULT_PLANE:
		Corrupt("face plane", _Face.m_Value);
	case CZdk_BSPLightTree::FACE_FAULT_MEDIUM:
		if (_bCrosses)
			Corrupt("medium", _Face.m_Value);
		return;
	default:
		if (_bCrosses && (_Face.m_MediumFlags & _MediumMask))
			Corrupt("face vertex run at", _Face.m_Value);
		return;
	}
}

// True when _p0 + t (p1 - p0) passes inside every edge of the face: the test of the
// model's walk.
inline bool InsideEdges(const CVec3Dfp64* _pV, int _nv, const CVec3Dfp64& _p0, const CVec3Dfp64& _Dir)
{
	const CVec3Dfp64* pa = &_pV[_nv - 1];
	for (int v = 0; v < _nv; v++)
	{
		const CVec3Dfp64& b = _pV[v];
		CVec3Dfp64 c;
		(b - *pa).CrossProduct(b - _p0, c);
		if (c.Dot(_Dir) > 0.001)
			return false;
		pa = &b;
	}
	return true;
}

// The walk with a record; bLog: logging the tests and writes that depend on where a
// vertical segment stands (CZdk_BSPLightWalkLog).
template <bool bLog> class CRecordWalk
{
public:
	CZdk_BSPLightWalkLog* m_pLog = nullptr;
	const CZdk_BSPLightTree::CNode* m_pNodes;
	const CZdk_BSPLightTree::CLeaf* m_pLeaves;
	const CZdk_BSPLightTree::CFace* m_pFaces;
	const CVec3Dfp64* m_pVertices;
	const TPtr<CXW_Surface>* m_pspSurfaces;
	int m_nSurfaces;
	CVec3Dfp64 m_Start, m_End;
	fp64 m_InvLength;
	int m_MediumMask;
	CCollisionInfo* m_pInfo;
	CLoopPath m_Path;

	fp64 TimeOf(const CVec3Dfp64& _p) const { return (_p - m_Start).Length() * m_InvLength; }

	bool RecordBefore(const CVec3Dfp64& _p) const { return m_pInfo->m_bIsValid && m_pInfo->m_Time <= fp32(TimeOf(_p)); }

	void Solid(const CVec3Dfp64& _p0)
	{
		const fp32 Time = fp32(TimeOf(_p0));
		if (!m_pInfo->m_bIsValid || Time < m_pInfo->m_Time)
		{
			m_pInfo->m_Pos.Assign(_p0);
			m_pInfo->m_Time = Time;
			m_pInfo->m_Distance = 0.0f;
			m_pInfo->m_bIsValid = 1;
			if constexpr (bLog)
			{
				m_pLog->m_bPosWritten = true;
				m_pLog->m_PosZ = m_pInfo->m_Pos.z;
				m_pLog->m_Time = Time;
				m_pLog->m_pDistancePlane = nullptr;
			}
		}
	}

	// The log's test of a plane whose distances may differ between vertical segments:
	// any plane but those of a normal along z alone.
	static bool PlaneDependsOnPlace(const CPlane3Dfp64& _Plane) { return !(_Plane.n.x == 0.0 && _Plane.n.y == 0.0); }

	// 1 when the part leaves the leaf through none of its faces; every hit goes to the
	// record.
	int Leaf(const CZdk_BSPLightTree::CLeaf& _Leaf, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
	{
		const CVec3Dfp64 Dir = _p1 - _p0;
		bool bHit = false;
		const CZdk_BSPLightTree::CFace* pFace = m_pFaces + _Leaf.m_iFirstFace;
		for (int k = 0; k < _Leaf.m_nFaces; k++, pFace++)
		{
			const CZdk_BSPLightTree::CFace& Face = *pFace;
			if (Face.m_Kind == CZdk_BSPLightTree::FACE_FAULT_INDEX || Face.m_Kind == CZdk_BSPLightTree::FACE_FAULT_PLANE)
				CheckFaultyFace(Face, false, m_MediumMask);
			const CPlane3Dfp64& Plane = Face.m_Plane;
			const fp32 d0 = fp32(Plane.Distance(_p0));
			const fp32 d1 = fp32(Plane.Distance(_p1));
			const bool bCrosses = d0 >= 0.001f && d1 <= -0.001f;
			// A plane of a normal across z alone gives both ends of a vertical part the same
			// distance: such a part never crosses it.
			if constexpr (bLog)
				if (PlaneDependsOnPlace(Plane) && Plane.n.z != 0.0)
					m_pLog->m_lChecks.push_back(CZdk_BSPLightWalkLog::CCheck{
						&Plane, nullptr, _p0.z, _p1.z, d0, d1, 0, CZdk_BSPLightWalkLog::CHECK_FACE, 0, 0, uint8(bCrosses), uint8(bCrosses)});
			// One-sided: only a crossing from the front to the back counts.
			if (!bCrosses)
				continue;
			if (Face.m_Kind != CZdk_BSPLightTree::FACE_OK)
			{
				CheckFaultyFace(Face, true, m_MediumMask);
				continue;
			}
			if (!(Face.m_MediumFlags & m_MediumMask))
				continue;
			const bool bInside = InsideEdges(m_pVertices + Face.m_iFirstVertex, Face.m_nVertices, _p0, Dir);
			if constexpr (bLog)
				if (!LogInsideAsRegion(m_pVertices + Face.m_iFirstVertex, Face.m_nVertices, _p0, _p1.z - _p0.z, bInside))
					m_pLog->m_lChecks.push_back(CZdk_BSPLightWalkLog::CCheck{nullptr, m_pVertices + Face.m_iFirstVertex, _p0.z, _p1.z, 0.0f,
						0.0f, int32(Face.m_nVertices), CZdk_BSPLightWalkLog::CHECK_INSIDE, 0, 0, 0, uint8(bInside)});
			if (!bInside)
				continue;
			bHit = true;
			const fp32 t = -d0 / (d1 - d0);
			const CVec3Dfp64 Hit = _p0 + Dir * fp64(t);
			const fp32 Time = fp32(TimeOf(Hit));
			if (!m_pInfo->m_bIsValid || Time < m_pInfo->m_Time)
			{
				m_pInfo->m_Pos.Assign(Hit);
				m_pInfo->m_Time = Time;
				m_pInfo->m_Distance = fp32(Plane.Distance(m_End));
				m_pInfo->m_Plane.n.Assign(Plane.n);
				m_pInfo->m_Plane.d = fp32(Plane.d);
				m_pInfo->m_pSurface = (Face.m_Value < m_nSurfaces) ? (CXW_Surface*)m_pspSurfaces[Face.m_Value] : nullptr;
				m_pInfo->m_bIsValid = 1;
				if constexpr (bLog)
				{
					m_pLog->m_bPosWritten = true;
					m_pLog->m_PosZ = m_pInfo->m_Pos.z;
					m_pLog->m_Time = Time;
					m_pLog->m_pDistancePlane = &Plane;
					m_pLog->m_bFaceWritten = true;
					m_pLog->m_PlaneN = m_pInfo->m_Plane.n;
					m_pLog->m_PlaneD = m_pInfo->m_Plane.d;
					m_pLog->m_iSurface = Face.m_Value;
				}
			}
		}
		return bHit ? 0 : 1;
	}

	// The inside test of a face on the vertical part from _p0 (height _dz) as a narrowing
	// of the log's rectangle, where the edges it rests on run (nearly) along x or y. Of
	// an edge from a to b (u = b - a) running mostly along x the test reads
	// (T1 - T2) dz, T1 = (b.y - y) u.x and T2 = (b.x - x) u.y, each as rounded (c.x and
	// c.y count as zeros: every coordinate is below 1e9, so they are finite). More than
	// 0.03 from b.y the computed |b.y - y| is above 0.0299; inside the rectangle the
	// computed |b.x - x| is at most W, the computed largest distance of b.x to its sides
	// (rounding keeps the order). So where 0.029 |u.x| passes 4 W |u.y| as computed (then
	// also exactly) |T1| passes 4 |T2| before rounding and at least equals it after: the
	// value has T1's sign or is a zero, so the edge passes (the value is not above 0) on
	// one side of b.y. On the other side the value passes (0.0299 - 0.029 / 4) |u.x| |dz|
	// short of rounding, above 0.001 when 0.029 |u.x| |dz| passes 0.004, and the edge
	// fails. Likewise along y. An inside answer needs every edge to pass (edges of no
	// length pass anywhere), an outside one a single edge that fails. False, touching
	// nothing, when the answer does not rest on such edges or the part itself lies within
	// 0.03 of one: then the test is logged as it is.
	bool LogInsideAsRegion(const CVec3Dfp64* _pV, int _nv, const CVec3Dfp64& _p0, fp64 _dz, bool _bInside)
	{
		const fp64 Max = 1e9, Margin = 0.03, Least = 0.029;
		const fp64 lAt[2] = {_p0.x, _p0.y};
		if (_nv <= 0 || _nv > 64 || !(std::fabs(_dz) < Max) || _dz == 0.0 || !(std::fabs(_p0.z) < Max))
			return false;
		fp64 lMin[2] = {m_pLog->m_RegionMin[0], m_pLog->m_RegionMin[1]};
		fp64 lMax[2] = {m_pLog->m_RegionMax[0], m_pLog->m_RegionMax[1]};
		// The edges the answer rests on: their axis, lengths along and across it, and b.
		struct CEdge
		{
			int m_c; // the coordinate the edge's side is told by: 1 for an edge along x
			fp64 m_Along, m_Across;
			const CVec3Dfp64* m_pb;
		};
		CEdge lEdges[64];
		int nEdges = 0;
		bool bFound = false;
		for (int v = 0; v < _nv && !bFound; v++)
		{
			const CVec3Dfp64* pa = &_pV[(v == 0) ? _nv - 1 : v - 1];
			const CVec3Dfp64& b = _pV[v];
			if (!(std::fabs(b.x) < Max && std::fabs(b.y) < Max && std::fabs(b.z) < Max && std::fabs(pa->x) < Max && std::fabs(pa->y) < Max &&
					std::fabs(pa->z) < Max))
				return false;
			const fp64 ux = b.x - pa->x, uy = b.y - pa->y;
			if (ux == 0.0 && uy == 0.0)
				continue; // the value is a zero
			const int c = (std::fabs(uy) < std::fabs(ux)) ? 1 : 0;
			const fp64 u = (c == 1) ? ux : uy;
			// The sign of the deciding term where the coordinate is below the edge's
			// (b.c - c above 0): u.x dz along x, -u.y dz along y.
			const bool bPositiveBelow = (c == 1) ? ((u > 0.0) == (_dz > 0.0)) : ((u > 0.0) != (_dz > 0.0));
			const fp64 e = b.k[c];
			const bool bBelow = lAt[c] < e - Margin, bAbove = lAt[c] > e + Margin;
			if (_bInside)
			{
				// Passing: on the side where the value is below 0.
				if (bPositiveBelow ? !bAbove : !bBelow)
					return false;
				if (bPositiveBelow)
					lMin[c] = std::max(lMin[c], e + Margin);
				else
					lMax[c] = std::min(lMax[c], e - Margin);
				lEdges[nEdges++] = CEdge{c, u, (c == 1) ? uy : ux, &b};
				continue;
			}
			// Failing: on the side where the value is above 0.001, by far enough.
			if (!(Least * std::fabs(u) * std::fabs(_dz) > 0.004))
				continue;
			if (bPositiveBelow ? bBelow : bAbove)
			{
				if (bPositiveBelow)
					lMax[c] = std::min(lMax[c], e - Margin);
				else
					lMin[c] = std::max(lMin[c], e + Margin);
				lEdges[nEdges++] = CEdge{c, u, (c == 1) ? uy : ux, &b};
				bFound = true;
			}
		}
		if (!_bInside && !bFound)
			return false;
		// The cross terms stay small inside the rectangle.
		for (int k = 0; k < nEdges; k++)
		{
			const CEdge& Edge = lEdges[k];
			if (Edge.m_Across == 0.0)
				continue;
			const int o = 1 - Edge.m_c;
			const fp64 w = std::max(std::fabs(Edge.m_pb->k[o] - lMin[o]), std::fabs(Edge.m_pb->k[o] - lMax[o]));
			if (!(w < Max && Least * std::fabs(Edge.m_Along) > 4.0 * w * std::fabs(Edge.m_Across)))
				return false;
		}
		for (int i = 0; i < 2; i++)
		{
			m_pLog->m_RegionMin[i] = lMin[i];
			m_pLog->m_RegionMax[i] = lMax[i];
		}
		return true;
	}

	// A node's test into the log: the sides at a plane x = c or y = c narrow the log's
	// rectangle (as DescendFrom's region: more than 0.03 from the plane, the side is the
	// same for both ends of any vertical part); other planes but those along z alone are
	// kept as tests, with their distances where the part is split.
	void LogNode(const CPlane3Dfp64& _Plane, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, fp32 _d0, fp32 _d1, int _s0, int _s1)
	{
		if (!PlaneDependsOnPlace(_Plane))
			return;
		const fp64 Max = 1e9, Margin = 0.03;
		bool bNegative;
		const int Axis = AxisOf(_Plane, bNegative);
		const fp64 d = _Plane.d;
		if (Axis < 2 && std::fabs(d) < Max && _s0 == _s1 && _s0 != SIDE_ON)
		{
			const bool bFront = (_s0 == SIDE_FRONT);
			if (bFront != bNegative)
				m_pLog->m_RegionMin[Axis] = std::max(m_pLog->m_RegionMin[Axis], (bNegative ? d : -d) + Margin);
			else
				m_pLog->m_RegionMax[Axis] = std::min(m_pLog->m_RegionMax[Axis], (bNegative ? d : -d) - Margin);
			return;
		}
		const bool bSplit = (_s0 | _s1) == (SIDE_FRONT | SIDE_BACK);
		m_pLog->m_lChecks.push_back(CZdk_BSPLightWalkLog::CCheck{
			&_Plane, nullptr, _p0.z, _p1.z, _d0, _d1, 0, CZdk_BSPLightWalkLog::CHECK_NODE, uint8(_s0), uint8(_s1), uint8(bSplit), 0});
	}

	// The parts in the order of the model's recursive walk: the near part before the far
	// one, the back side before the front. A far part is passed over when its near part
	// was blocked and the record already lies before the far part's start.
	int Walk(int32 _Ref, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
	{
		struct CPending
		{
			CVec3Dfp64 m_p0, m_p1;
			int32 m_Ref;
			int32 m_nBlockedBefore; // -1: always walked
			int32 m_PathLen;        // of the path above the part
		};
		CWalkStack<CPending> Stack;
		int nBlocked = 0;
		CVec3Dfp64 p0 = _p0, p1 = _p1;
		for (;;)
		{
			for (;;)
			{
				if (_Ref == 0)
				{
					Solid(p0);
					nBlocked++;
					break;
				}
				if (_Ref < 0)
				{
					const CZdk_BSPLightTree::CLeaf& L = m_pLeaves[-_Ref - 1];
					if (L.m_Kind == CZdk_BSPLightTree::LEAF_OPAQUE)
					{
						Solid(p0);
						nBlocked++;
					}
					else if (L.m_Kind != CZdk_BSPLightTree::LEAF_AIR)
						RaiseLeaf(L);
					else if (!Leaf(L, p0, p1))
						nBlocked++;
					break;
				}
				m_Path.Enter(_Ref);
				const CZdk_BSPLightTree::CNode& Node = m_pNodes[_Ref];
				const fp32 d0 = fp32(Node.m_Plane.Distance(p0));
				const fp32 d1 = fp32(Node.m_Plane.Distance(p1));
				const int s0 = NodeSide(d0), s1 = NodeSide(d1);
				if constexpr (bLog)
					LogNode(Node.m_Plane, p0, p1, d0, d1, s0, s1);
				if (s0 == SIDE_ON && s1 == SIDE_ON)
				{
					Stack.Push(CPending{p0, p1, Node.m_iFront, -1, m_Path.Len()});
					_Ref = Node.m_iBack;
					continue;
				}
				if ((s0 | s1) == (SIDE_FRONT | SIDE_BACK))
				{
					if ((Node.m_iFront == 0 && Node.m_iBack == 0) || d1 - d0 == 0.0f)
					{
						nBlocked++;
						break;
					}
					const fp32 t = -d0 / (d1 - d0);
					const CVec3Dfp64 Dir = p1 - p0;
					const int32 iNear = (s0 != SIDE_BACK) ? Node.m_iFront : Node.m_iBack;
					const int32 iFar = (s0 != SIDE_BACK) ? Node.m_iBack : Node.m_iFront;
					// The two parts overlap by 1% of t, so a hit on the plane is not lost.
					const CVec3Dfp64 NearEnd = p0 + Dir * (1.01 * fp64(t));
					const CVec3Dfp64 FarStart = p0 + Dir * (0.99 * fp64(t));
					Stack.Push(CPending{FarStart, p1, iFar, nBlocked, m_Path.Len()});
					_Ref = iNear;
					p1 = NearEnd;
					continue;
				}
				_Ref = (s0 == SIDE_FRONT || s1 == SIDE_FRONT) ? Node.m_iFront : Node.m_iBack;
			}
			for (;;)
			{
				if (Stack.Empty())
					return nBlocked ? 0 : 1;
				const CPending Next = Stack.Pop();
				if (Next.m_nBlockedBefore >= 0 && nBlocked > Next.m_nBlockedBefore && RecordBefore(Next.m_p0))
					continue;
				_Ref = Next.m_Ref;
				p0 = Next.m_p0;
				p1 = Next.m_p1;
				m_Path.Truncate(Next.m_PathLen);
				break;
			}
		}
	}
};
} // namespace

int CZdk_BSPLightTree::FreeExact(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask) const
{
	const CNode* pNodes = m_lNodes.data();
	const CLeaf* pLeaves = m_lLeaves.data();
	const CFace* pFaces = m_lFaces.data();
	const CVec3Dfp64* pVertices = m_lVertices.data();
	struct CPending
	{
		CSegmentPair m_Part;
		int32 m_Ref;
		int32 m_PathLen; // of the path above the part
	};
	CWalkStack<CPending> Stack;
	CLoopPath Path;
	Path.m_piModelNodes = m_bHasLoops ? m_liModelNodes.data() : nullptr;
	CSegmentPair Part(_p0, _p1);
	int32 Ref = m_Root;
	// Every part of the segment must be free, so the first blocked part answers for the
	// whole; the parts in the order of the model's walk, so a fault raises where it would.
	for (;;)
	{
		// Down the tree with the part to a leaf.
		for (;;)
		{
			if (Ref > 0)
			{
				Path.Enter(Ref);
				const CNode& Node = pNodes[Ref];
				const __m128d D = Part.ExactDistances(Node.m_Plane);
				const int Sides = CSegmentPair::SidesOf(D);
				if (Sides == (SIDE_FRONT | SIDE_BACK))
				{
					const __m128 d = _mm_cvtpd_ps(D);
					const fp32 d0 = _mm_cvtss_f32(d), d1 = _mm_cvtss_f32(_mm_shuffle_ps(d, d, 1));
					if ((Node.m_iFront == 0 && Node.m_iBack == 0) || d1 - d0 == 0.0f)
						return 0;
					const fp32 t = -d0 / (d1 - d0);
					const bool bStartBehind = (d0 < -0.01f);
					// The two parts overlap by 1% of t, so a hit on the plane is not lost.
					CSegmentPair Near, Far;
					Part.Split(1.01 * fp64(t), 0.99 * fp64(t), Near, Far);
					Stack.Push(CPending{Far, bStartBehind ? Node.m_iFront : Node.m_iBack, Path.Len()});
					Ref = bStartBehind ? Node.m_iBack : Node.m_iFront;
					Part = Near;
					continue;
				}
				if (Sides == SIDE_ON)
				{
					// In the plane: free only when both sides pass, the back side first.
					Stack.Push(CPending{Part, Node.m_iFront, Path.Len()});
					Ref = Node.m_iBack;
					continue;
				}
				// Both ends on one side (or one on the plane): that child.
				Ref = (Sides & SIDE_FRONT) ? Node.m_iFront : Node.m_iBack;
				continue;
			}
			if (Ref == 0)
				return 0;
			const CLeaf& Leaf = pLeaves[-Ref - 1];
			if (Leaf.m_Kind != LEAF_AIR)
			{
				if (Leaf.m_Kind == LEAF_OPAQUE)
					return 0;
				RaiseLeaf(Leaf);
			}
			// The leaf's faces: blocked when the part leaves through one of them.
			for (int k = Leaf.m_iFirstFace, kEnd = Leaf.m_iFirstFace + Leaf.m_nFaces; k < kEnd; k++)
			{
				const CFace& Face = pFaces[k];
				if (Face.m_Kind == FACE_FAULT_INDEX || Face.m_Kind == FACE_FAULT_PLANE)
					CheckFaultyFace(Face, false, _MediumMask);
				// One-sided: only a crossing from the front (d0 >= 0.001) to the back
				// (d1 <= -0.001) counts.
				const bool bCrosses = CSegmentPair::CrossesToBack(Part.ExactDistances(Face.m_Plane));
				if (Face.m_Kind != FACE_OK)
				{
					CheckFaultyFace(Face, bCrosses, _MediumMask);
					continue;
				}
				if (!bCrosses || !(Face.m_MediumFlags & _MediumMask))
					continue;
				const CVec3Dfp64 p0 = Part.Start(), p1 = Part.End();
				if (InsideEdges(pVertices + Face.m_iFirstVertex, Face.m_nVertices, p0, p1 - p0))
					return 0;
			}
			break;
		}
		if (Stack.Empty())
			return 1;
		const CPending Next = Stack.Pop();
		Ref = Next.m_Ref;
		Part = Next.m_Part;
		Path.Truncate(Next.m_PathLen);
	}
}

namespace
{
// True when the part (pairs (start, end) per coordinate) leaves through the face: the
// inside test of the model's walk (InsideEdges), two edges at once, each lane making the
// scalar operations in their order.
NOINLINE_WALK bool PartHitsFace(const __m128d* _pPart, const CZdk_BSPLightTree::CFastFace& _Face, const CZdk_BSPLightTree::CEdgePair* _pPairs)
{
	__m128d p0[3], Dir[3];
	for (int i = 0; i < 3; i++)
	{
		p0[i] = _mm_unpacklo_pd(_pPart[i], _pPart[i]);
		Dir[i] = _mm_sub_pd(_mm_unpackhi_pd(_pPart[i], _pPart[i]), p0[i]);
	}
	const __m128d Limit = _mm_set1_pd(0.001);
	const CZdk_BSPLightTree::CEdgePair* pPair = _pPairs + _Face.m_iFirstEdgePair;
	for (int j = 0; j < _Face.m_nVertices; j += 2, pPair++)
	{
		const __m128d* e = pPair->m_e;
		const __m128d wx = _mm_sub_pd(pPair->m_b[0], p0[0]), wy = _mm_sub_pd(pPair->m_b[1], p0[1]),
					  wz = _mm_sub_pd(pPair->m_b[2], p0[2]);
		const __m128d cx = _mm_sub_pd(_mm_mul_pd(e[1], wz), _mm_mul_pd(wy, e[2]));
		const __m128d cy = _mm_sub_pd(_mm_mul_pd(wx, e[2]), _mm_mul_pd(e[0], wz));
		const __m128d cz = _mm_sub_pd(_mm_mul_pd(wy, e[0]), _mm_mul_pd(wx, e[1]));
		const __m128d Dot = _mm_add_pd(_mm_add_pd(_mm_mul_pd(cx, Dir[0]), _mm_mul_pd(cy, Dir[1])), _mm_mul_pd(cz, Dir[2]));
		if (_mm_movemask_pd(_mm_cmpgt_pd(Dot, Limit)))
			return false;
	}
	return true;
}

// The plane distances of both ends of the part, as CSegmentPair::ExactDistances.
inline __m128d PartDistances(const __m128d* _pPart, const CPlane3Dfp64& _Plane)
{
	const __m128d Dot = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(_Plane.n.x), _pPart[0]), _mm_mul_pd(_mm_set1_pd(_Plane.n.y), _pPart[1])),
		_mm_mul_pd(_mm_set1_pd(_Plane.n.z), _pPart[2]));
	return _mm_add_pd(Dot, _mm_set1_pd(_Plane.d));
}
} // namespace

namespace
{
// The limits as pairs, read from memory by the compares.
alignas(16) const fp64 g_lNodeLimits[2][2] = {{g_NodeSideLimit, g_NodeSideLimit}, {-g_NodeSideLimit, -g_NodeSideLimit}};
alignas(16) const fp64 g_lFaceLimits[2][2] = {{g_FaceCrossLimit, g_FaceCrossLimit}, {-g_FaceCrossLimit, -g_FaceCrossLimit}};
} // namespace

// The walk of a tree without faults on a tame segment. The answer is the same whatever
// the order of the parts, so planes with a normal -1 along an axis are turned, and the
// tests of the model's walk that cannot change the answer here are left out: a crossed
// node with two solid children blocks as its parts would, and d1 - d0 is never 0 for
// finite ends on both sides. More pending parts than its stack holds (a tree deeper
// than any the compiler builds) hand the segment to FreeExact. bAllAxial: every plane of
// the tree is axial.
template <bool bAllAxial>
int CZdk_BSPLightTree::FreeFast(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CZdk_BSPLightHints::CEntry* _pHint) const
{
	// The leaf of the hint: a child holds it when it is the leaf or its subtree holds
	// the node above it.
	const intptr_t HintLeaf = _pHint ? _pHint->m_LeafRef : 0, HintParent = _pHint ? _pHint->m_iParent : -1;
	const int32* const piSubtreeEnds = m_liSubtreeEnds.data();
	auto HoldsHint = [HintLeaf, HintParent, piSubtreeEnds](intptr_t _Ref) {
		if (_Ref > 0)
		{
			const intptr_t k = _Ref / intptr_t(sizeof(CFastNode));
			return HintParent >= k && HintParent < piSubtreeEnds[k];
		}
		return _Ref != 0 && _Ref == HintLeaf;
	};
	intptr_t Parent = 0;
	const uint8* const pNodeBytes = reinterpret_cast<const uint8*>(m_lFastNodes.data());
	const uint8* const pLeafBytes = reinterpret_cast<const uint8*>(m_lFastLeaves.data());
	const CFastFace* const pFaces = m_lFastFaces.data();
	const CNode* const pFullNodes = m_lNodes.data();
	const CFace* const pFullFaces = m_lFaces.data();
	const CEdgePair* const pEdgePairs = m_lEdgePairs.data();
	struct CPending
	{
		__m128d m_c[3];
		intptr_t m_Ref;
	};
	enum
	{
		STACKSIZE = 64
	};
	CPending lStack[STACKSIZE];
	int nStack = 0;
	__m128d Part[3] = {_mm_set_pd(_p1.x, _p0.x), _mm_set_pd(_p1.y, _p0.y), _mm_set_pd(_p1.z, _p0.z)};
	const uint8* const pPartBytes = reinterpret_cast<const uint8*>(Part);
	intptr_t Ref = m_FastRoot;
	for (;;)
	{
		// Down the tree with the part to a leaf.
		while (Ref > 0)
		{
			Parent = Ref;
			const CFastNode& Node = *reinterpret_cast<const CFastNode*>(pNodeBytes + Ref);
			const intptr_t AxisOffset = Node.m_AxisOffset;
			__m128d D;
			if (bAllAxial || AxisOffset != 48)
				D = _mm_add_pd(*reinterpret_cast<const __m128d*>(pPartBytes + AxisOffset), Node.m_d);
			else
				D = PartDistances(Part, pFullNodes[Ref / intptr_t(sizeof(CFastNode))].m_Plane);
			const int Front = _mm_movemask_pd(_mm_cmplt_pd(_mm_load_pd(g_lNodeLimits[0]), D));
			const int Back = _mm_movemask_pd(_mm_cmplt_pd(D, _mm_load_pd(g_lNodeLimits[1])));
			const intptr_t iFront = Node.m_iFront;
			if (!Back)
			{
				if (Front)
				{
					Ref = iFront;
					continue;
				}
				// In the plane: both children.
				if (iFront == 0)
					return 0;
				if (nStack == STACKSIZE)
					return FreeExact(_p0, _p1, _MediumMask);
				CPending& Pending = lStack[nStack++];
				Pending.m_c[0] = Part[0];
				Pending.m_c[1] = Part[1];
				Pending.m_c[2] = Part[2];
				const bool bFrontFirst = HoldsHint(iFront);
				Pending.m_Ref = bFrontFirst ? intptr_t(Node.m_iBack) : iFront;
				Ref = bFrontFirst ? iFront : intptr_t(Node.m_iBack);
				continue;
			}
			if (!Front)
			{
				Ref = Node.m_iBack;
				continue;
			}
			// Across the plane: the near part now, the far one later; they overlap by 1%
			// of t, so a hit on the plane is not lost.
			if (nStack == STACKSIZE)
				return FreeExact(_p0, _p1, _MediumMask);
			const __m128 d = _mm_cvtpd_ps(D);
			const fp32 d0 = _mm_cvtss_f32(d), d1 = _mm_cvtss_f32(_mm_shuffle_ps(d, d, 1));
			const fp32 t = -d0 / (d1 - d0);
			const __m128d s = _mm_set_pd(0.99 * fp64(t), 1.01 * fp64(t));
			const bool bStartBehind = (Back & 1) != 0;
			CPending& Far = lStack[nStack++];
			for (int i = 0; i < 3; i++)
			{
				const __m128d c = Part[i];
				const __m128d Start = _mm_unpacklo_pd(c, c);
				const __m128d Points = _mm_add_pd(Start, _mm_mul_pd(_mm_sub_pd(_mm_unpackhi_pd(c, c), Start), s));
				Part[i] = _mm_unpacklo_pd(c, Points);
				Far.m_c[i] = _mm_shuffle_pd(Points, c, 3);
			}
			const intptr_t iBack = Node.m_iBack;
			Far.m_Ref = bStartBehind ? iFront : iBack;
			Ref = bStartBehind ? iBack : iFront;
			// A far part into solid blocks whatever the near part meets: no need to walk
			// the near part first.
			if (Far.m_Ref == 0)
			{
				if (_pHint)
				{
					_pHint->m_LeafRef = 0;
					_pHint->m_iParent = int32(Parent / intptr_t(sizeof(CFastNode)));
				}
				return 0;
			}
			// The far part first where the hint lies there.
			if (HoldsHint(Far.m_Ref))
			{
				for (int i = 0; i < 3; i++)
					std::swap(Part[i], Far.m_c[i]);
				std::swap(Ref, Far.m_Ref);
			}
		}
		if (Ref == 0)
		{
			if (_pHint)
			{
				_pHint->m_LeafRef = 0;
				_pHint->m_iParent = int32(Parent / intptr_t(sizeof(CFastNode)));
			}
			return 0;
		}
		// The leaf's faces: blocked when the part leaves through one of them.
		const CFastLeaf& Leaf = *reinterpret_cast<const CFastLeaf*>(pLeafBytes + (-Ref - 8));
		const CFastFace* pFace = pFaces + Leaf.m_iFirstFace;
		const CFastFace* const pEnd = pFace + Leaf.m_nFaces;
		for (; pFace < pEnd; pFace++)
		{
			__m128d D;
			if (bAllAxial || pFace->m_AxisOffset != 48)
				D = _mm_add_pd(*reinterpret_cast<const __m128d*>(pPartBytes + intptr_t(pFace->m_AxisOffset)), pFace->m_d);
			else
				D = PartDistances(Part, pFullFaces[pFace - pFaces].m_Plane);
			const int Bits = _mm_movemask_pd(_mm_cmplt_pd(_mm_load_pd(g_lFaceLimits[0]), D)) |
							 (_mm_movemask_pd(_mm_cmplt_pd(D, _mm_load_pd(g_lFaceLimits[1]))) << 2);
			if ((Bits & pFace->m_Crossing) == pFace->m_Crossing && (pFace->m_MediumFlags & _MediumMask) &&
				PartHitsFace(Part, *pFace, pEdgePairs))
			{
				if (_pHint)
				{
					_pHint->m_LeafRef = int32(Ref);
					_pHint->m_iParent = int32(Parent / intptr_t(sizeof(CFastNode)));
				}
				return 0;
			}
		}
		if (nStack == 0)
			return 1;
		const CPending& Next = lStack[--nStack];
		Part[0] = Next.m_c[0];
		Part[1] = Next.m_c[1];
		Part[2] = Next.m_c[2];
		Ref = Next.m_Ref;
	}
}

int CZdk_BSPLightTree::Free(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _MediumMask, CZdk_BSPLightHints* _pHints) const
{
	// The axial distances are exact only while every coordinate is finite.
	if (!m_bHasFaults && CSegmentPair(_p0, _p1).IsTame())
	{
		CZdk_BSPLightHints::CEntry* pHint = nullptr;
		if (_pHints)
		{
			uint64 Bits[3];
			std::memcpy(Bits, &_p1.x, sizeof(Bits));
			const uint64 Key = ((Bits[0] * 0x9e3779b97f4a7c15ull) ^ (Bits[1] * 0xc2b2ae3d27d4eb4full) ^ (Bits[2] * 0x165667b19e3779f9ull)) | 1;
			pHint = &_pHints->m_lEntries[Key >> 58];
			if (pHint->m_Key != Key)
				*pHint = CZdk_BSPLightHints::CEntry{Key, 0, -1};
		}
		return m_bAllAxial ? FreeFast<true>(_p0, _p1, _MediumMask, pHint) : FreeFast<false>(_p0, _p1, _MediumMask, pHint);
	}
	return FreeExact(_p0, _p1, _MediumMask);
}

template <class TWalk>
void CZdk_BSPLightTree::SetUpWalk(TWalk& _Walk, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1,
	int _MediumMask, CCollisionInfo& _Info) const
{
	_Walk.m_pNodes = m_lNodes.data();
	_Walk.m_pLeaves = m_lLeaves.data();
	_Walk.m_pFaces = m_lFaces.data();
	_Walk.m_pVertices = m_lVertices.data();
	_Walk.m_pspSurfaces = _Model.m_lspSurfaces.GetBasePtr();
	_Walk.m_nSurfaces = _Model.m_lspSurfaces.Len();
	_Walk.m_Start = _p0;
	_Walk.m_End = _p1;
	const fp64 Length = (_p1 - _p0).Length();
	_Walk.m_InvLength = (Length > 0.0) ? 1.0 / Length : 0.0;
	_Walk.m_MediumMask = _MediumMask;
	_Walk.m_pInfo = &_Info;
	_Walk.m_Path.m_piModelNodes = m_bHasLoops ? m_liModelNodes.data() : nullptr;
}

int CZdk_BSPLightTree::Intersect(const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1,
	int _MediumMask, CCollisionInfo& _Info) const
{
	CRecordWalk<false> Walk;
	SetUpWalk(Walk, _Model, _p0, _p1, _MediumMask, _Info);
	return Walk.Walk(m_Root, _p0, _p1);
}

int32 CZdk_BSPLightTree::GetBoxStart(const CBox3Dfp64& _Box) const
{
	const fp64 Margin = 2.0 * g_NodeSideLimit;
	int32 Ref = m_Root;
	// A walk from below the root would not know the nodes above it on its path.
	if (m_bHasLoops)
		return Ref;
	for (int nSteps = 0; Ref > 0 && Ref < int32(m_lNodes.size()) && nSteps < int(m_lNodes.size()); nSteps++)
	{
		const CNode& Node = m_lNodes[size_t(Ref)];
		if (Node.m_Plane.GetBoxMinDistance(_Box) > Margin)
			Ref = Node.m_iFront;
		else if (Node.m_Plane.GetBoxMaxDistance(_Box) < -Margin)
			Ref = Node.m_iBack;
		else
			break;
	}
	return Ref;
}

int CZdk_BSPLightTree::IntersectFrom(int32 _Start, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1,
	int _MediumMask, CCollisionInfo& _Info) const
{
	CRecordWalk<false> Walk;
	SetUpWalk(Walk, _Model, _p0, _p1, _MediumMask, _Info);
	return Walk.Walk(_Start, _p0, _p1);
}

int32 CZdk_BSPLightTree::DescendFrom(int32 _Start, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CBox3Dfp64& _Region) const
{
	const fp64 Max = 1e9, Margin = 0.03;
	for (int i = 0; i < 3; i++)
	{
		_Region.m_Min.k[i] = -Max;
		_Region.m_Max.k[i] = Max;
	}
	int32 Ref = _Start;
	// No steps on a tree with a loop: the walk keeps its path from the start.
	if (m_bHasLoops)
		return Ref;
	for (int nSteps = 0; Ref > 0 && Ref < int32(m_lNodes.size()) && nSteps < int(m_lNodes.size()); nSteps++)
	{
		const CNode& Node = m_lNodes[size_t(Ref)];
		bool bNegative;
		const int Axis = AxisOf(Node.m_Plane, bNegative);
		const fp64 d = Node.m_Plane.d;
		if (Axis == 3 || !(std::fabs(d) < Max))
			break;
		// The sides as the record walk takes them.
		const int s0 = NodeSide(fp32(Node.m_Plane.Distance(_p0)));
		const int s1 = NodeSide(fp32(Node.m_Plane.Distance(_p1)));
		if ((s0 == SIDE_ON && s1 == SIDE_ON) || (s0 | s1) == (SIDE_FRONT | SIDE_BACK))
			break;
		const bool bFront = (s0 == SIDE_FRONT || s1 == SIDE_FRONT);
		// In front of x - (-d) = 0 (or behind -x + d = 0) is x above -d (above d); the
		// box keeps the margin from the plane, so a point in it has a distance beyond
		// the side limit, of the same sign.
		if (bFront != bNegative)
			_Region.m_Min.k[Axis] = std::max(_Region.m_Min.k[Axis], (bNegative ? d : -d) + Margin);
		else
			_Region.m_Max.k[Axis] = std::min(_Region.m_Max.k[Axis], (bNegative ? d : -d) - Margin);
		Ref = bFront ? Node.m_iFront : Node.m_iBack;
	}
	return Ref;
}

int CZdk_BSPLightTree::IntersectLogged(int32 _Start, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1,
	int _MediumMask, CCollisionInfo& _Info, CZdk_BSPLightWalkLog& _Log) const
{
	_Log.m_lChecks.clear();
	_Log.m_bComplete = false;
	for (int i = 0; i < 2; i++)
	{
		_Log.m_RegionMin[i] = -1e9;
		_Log.m_RegionMax[i] = 1e9;
	}
	_Log.m_bPosWritten = false;
	_Log.m_bFaceWritten = false;
	_Log.m_pDistancePlane = nullptr;
	CRecordWalk<true> Walk;
	Walk.m_pLog = &_Log;
	SetUpWalk(Walk, _Model, _p0, _p1, _MediumMask, _Info);
	const int Result = Walk.Walk(_Start, _p0, _p1);
	_Log.m_Start = _Start;
	_Log.m_z0 = _p0.z;
	_Log.m_z1 = _p1.z;
	_Log.m_MediumMask = _MediumMask;
	_Log.m_Result = Result;
	_Log.m_bComplete = true;
	return Result;
}

bool CZdk_BSPLightTree::Replay(const CZdk_BSPLightWalkLog& _Log, int32 _Start, const CXR_BSP_Model& _Model, const CVec3Dfp64& _p0,
	const CVec3Dfp64& _p1, int _MediumMask, CCollisionInfo& _Info, int& _Result) const
{
	if (!_Log.m_bComplete || _Log.m_Start != _Start || _Log.m_z0 != _p0.z || _Log.m_z1 != _p1.z || _Log.m_MediumMask != _MediumMask)
		return false;
	const fp64 x = _p0.x, y = _p0.y;
	if (!(x > _Log.m_RegionMin[0] && x < _Log.m_RegionMax[0] && y > _Log.m_RegionMin[1] && y < _Log.m_RegionMax[1]))
		return false;
	for (const CZdk_BSPLightWalkLog::CCheck& Check : _Log.m_lChecks)
	{
		const CVec3Dfp64 q0(x, y, Check.m_z0), q1(x, y, Check.m_z1);
		if (Check.m_Kind == CZdk_BSPLightWalkLog::CHECK_INSIDE)
		{
			// InsideEdges along (0, 0, dz) from (x, y): of each edge's cross product c only
			// c.z counts, c.Dot(Dir) being 0 x + 0 y + c.z dz, which is c.z dz (or a zero).
			const fp64 dz = Check.m_z1 - Check.m_z0;
			const CVec3Dfp64* pV = Check.m_pVertices;
			const CVec3Dfp64* pa = &pV[Check.m_nVertices - 1];
			bool bInside = true;
			for (int v = 0; v < Check.m_nVertices && bInside; v++)
			{
				const CVec3Dfp64& b = pV[v];
				const fp64 ux = b.x - pa->x, uy = b.y - pa->y, vx = b.x - x, vy = b.y - y;
				bInside = !((vy * ux - vx * uy) * dz > 0.001);
				pa = &b;
			}
			if (bInside != (Check.m_Expected != 0))
				return false;
			continue;
		}
		const fp32 d0 = fp32(Check.m_pPlane->Distance(q0));
		const fp32 d1 = fp32(Check.m_pPlane->Distance(q1));
		if (Check.m_Kind == CZdk_BSPLightWalkLog::CHECK_NODE)
		{
			if (NodeSide(d0) != Check.m_Side0 || NodeSide(d1) != Check.m_Side1)
				return false;
		}
		else if ((d0 >= 0.001f && d1 <= -0.001f) != (Check.m_Expected != 0))
			return false;
		if (Check.m_bExact && (d0 != Check.m_d0 || d1 != Check.m_d1))
			return false;
	}
	_Result = ReplayAnswer(_Log, _Model, _p0, _p1, _Info);
	return true;
}
