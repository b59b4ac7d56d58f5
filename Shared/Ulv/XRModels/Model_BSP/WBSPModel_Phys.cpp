// CXR_Model_BSP as a physics model: bounds, mediums at a point and over a box, and the
// yes/no and precise line traces through the tree. Every query works in model space:
// the world input goes through the inverse of the placement Phys_Init stored, and
// contact points and planes come back through the placement.
#include "WBSPModel.h"

#include "CSplineBrush.h"
#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "WBSPPhys.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"
#include "XRSurf.h"

#include <bit>
#include <cstdint>
#include <cstring>

CBSP_PhysState& CXR_Model_BSP::PhysState()
{
	static CBSP_PhysState s_State;
	return s_State;
}

// ---------------------------------------------------------------------------------
// Small helpers of every query
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::Phys_LeafMediumFlags(int _iLeaf) const
{
	if (_iLeaf == 0)
		return XW_MEDIUM_SOLID;
	return Phys_MediumFlags(m_lNodes[_iLeaf].m_iMedium);
}

void CXR_Model_BSP::Phys_GetPolygon(int _iFace, const uint16*& _piV, int& _nV) const
{
	const CBSP_Face& Face = m_pFaces[_iFace];
	_piV = m_piVertices + Face.GetPhysStart();
	_nV = Face.GetPhysCount();
}

// The plane and node pointers (and the tree walks' copies) from the arrays, and id
// buffers for this model's brushes.
void CXR_Model_BSP::Phys_RefreshPointers()
{
	m_pPlanes = m_lPlanes.Len() ? m_lPlanes.GetBasePtr() : nullptr;
	m_pNodes = m_lNodes.Len() ? m_lNodes.GetBasePtr() : nullptr;
	m_Tree.m_pPlanes = m_pPlanes;
	m_Tree.m_nPlanes = m_lPlanes.Len();
	m_Tree.m_pNodes = m_pNodes;
	m_Tree.m_nNodes = m_lNodes.Len();
	PhysState().Reserve(m_lspSplineBrushes.Len());
}

const CBSP_PhysTree& CXR_Model_BSP::Phys_Tree()
{
	m_PhysTree.Update(*this);
	return m_PhysTree;
}

const CBSP_PhysLeafFaces& CXR_Model_BSP::Phys_LeafFaces()
{
	m_PhysLeafFaces.Update(*this);
	return m_PhysLeafFaces;
}

void CXR_Model_BSP::Phys_LineRefresh()
{
	const int nNodes = m_lNodes.Len(), nPlanes = m_lPlanes.Len();
	m_pNodes = nNodes ? m_lNodes.GetBasePtr() : nullptr;
	m_pPlanes = nPlanes ? m_lPlanes.GetBasePtr() : nullptr;
	m_Tree.m_pPlanes = m_pPlanes;
	m_Tree.m_nPlanes = nPlanes;
	m_Tree.m_pNodes = m_pNodes;
	m_Tree.m_nNodes = nNodes;
	// The lists as they are now, compared with the last refresh's as they are read (a
	// record built first and compared afterwards made the loads wait for its stores).
	CBSP_PhysLineSource& Last = m_PhysLineSource;
	const int32 nBrushes = m_lspSplineBrushes.Len();
	uint64 Diff = uint32(nBrushes ^ Last.m_nBrushes) | (m_PhysGeneration ^ Last.m_Generation);
	auto List = [&](int _i, const void* _pList, int32 _nList) {
		Diff |= (reinterpret_cast<uintptr_t>(_pList) ^ reinterpret_cast<uintptr_t>(Last.m_lpList[_i])) |
				uint32(_nList ^ Last.m_lnList[_i]);
	};
	List(0, m_pNodes, nNodes);
	List(1, m_pPlanes, nPlanes);
	List(2, m_lFaces.GetBasePtr(), m_lFaces.Len());
	List(3, m_liFaces.GetBasePtr(), m_liFaces.Len());
	List(4, m_lVertices.GetBasePtr(), m_lVertices.Len());
	List(5, m_liVertices.GetBasePtr(), m_liVertices.Len());
	for (int k = 0; k < 3; k++)
		Diff |= (std::bit_cast<uint32>(m_BoundBox.m_Min.k[k]) ^ std::bit_cast<uint32>(Last.m_Bound.m_Min.k[k])) |
				(std::bit_cast<uint32>(m_BoundBox.m_Max.k[k]) ^ std::bit_cast<uint32>(Last.m_Bound.m_Max.k[k]));
	if (Diff == 0) [[likely]]
		return;
	const void* lpList[6] = {m_pNodes, m_pPlanes, m_lFaces.GetBasePtr(), m_liFaces.GetBasePtr(),
		m_lVertices.GetBasePtr(), m_liVertices.GetBasePtr()};
	const int32 lnList[6] = {nNodes, nPlanes, m_lFaces.Len(), m_liFaces.Len(), m_lVertices.Len(), m_liVertices.Len()};
	for (int i = 0; i < 6; i++)
	{
		Last.m_lpList[i] = lpList[i];
		Last.m_lnList[i] = lnList[i];
	}
	Last.m_Bound = m_BoundBox;
	Last.m_nBrushes = nBrushes;
	Last.m_Generation = m_PhysGeneration;
	PhysState().Reserve(nBrushes);
	m_PhysTree.Update(*this);
	m_PhysLeafFaces.Update(*this);
}

// A contact found in model space taken to world space: the plane through the
// placement, the world contact point from the model-space one.
void CXR_Model_BSP::Phys_ContactToWorld(CCollisionInfo& _Info) const
{
	const CBSP_PhysState& S = PhysState();
	_Info.m_Plane.Transform(S.m_Pos);
	_Info.m_LocalPos.MultiplyMatrix(S.m_Pos, _Info.m_Pos);
}

static bool IsStructureLeaf(const CBSP_Node& _Node)
{
	return (_Node.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE);
}

// ---------------------------------------------------------------------------------
// Bounds and placement
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box)
{
	m_BoundBox.Transform(_Pos, _Box);
}

void CXR_Model_BSP::Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* /*_pAnimState*/, CRenderContext* _pDebugRC)
{
	PhysState().Init(_Pos, _pDebugRC);
}

// ---------------------------------------------------------------------------------
// Mediums
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::Phys_GetMedium(const CVec3Dfp32& _Point)
{
	MRTC_ProfileScope Scope("CXR_Model_BSP::Phys_GetMedium");
	CBSP_PhysState& S = PhysState();
	S.m_pDebugRC = nullptr;
	CVec3Dfp32 p;
	_Point.MultiplyMatrix(S.m_InvPos, p);
	return Phys_LeafMediumFlags(m_Tree.GetLeaf(p));
}

void CXR_Model_BSP::Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium)
{
	MRTC_ProfileScope Scope("CXR_Model_BSP::Phys_GetMedium_2");
	CBSP_PhysState& S = PhysState();
	S.m_pDebugRC = nullptr;
	CVec3Dfp32 p;
	_Point.MultiplyMatrix(S.m_InvPos, p);
	const int iLeaf = m_Tree.GetLeaf(p);
	if (iLeaf == 0)
		_Medium.SetSolid();
	else
		_Medium = m_lMediums[m_lNodes[iLeaf].m_iMedium];
}

int CXR_Model_BSP::Phys_GetCombinedMediumFlags(const CBox3Dfp32& _Box)
{
	MRTC_ProfileScope Scope("CXR_Model_BSP::Phys_GetCombinedMediumFlags");
	PhysState().m_MediumBox = _Box;
	return __Phys_GetCombinedMediumFlags_r(1);
}

int CXR_Model_BSP::__Phys_GetCombinedMediumFlags_r(int _iNode)
{
	const CBSP_Node& Node = m_lNodes[_iNode];
	if (Node.IsLeaf())
		return Phys_MediumFlags(Node.m_iMedium);
	const CBSP_PhysState& S = PhysState();
	CPlane3Dfp32 Plane = m_lPlanes[Node.m_iPlane];
	Plane.Transform(S.m_Pos);
	// A child index of 0 reads node 0's record like a leaf (its medium, normally the
	// solid one).
	int Flags = 0;
	if (Plane.GetBoxMinDistance(S.m_MediumBox) < -0.01f)
		Flags = __Phys_GetCombinedMediumFlags_r(Node.m_iNodeBack);
	if (Plane.GetBoxMaxDistance(S.m_MediumBox) > 0.01f)
		Flags |= __Phys_GetCombinedMediumFlags_r(Node.m_iNodeFront);
	return Flags;
}

// ---------------------------------------------------------------------------------
// Line traces
// ---------------------------------------------------------------------------------
// The precise and yes/no walks from the node in slot _iSlot of the walk records
// (below), over records that are up to date.
static bool PreciseWalk(CXR_Model_BSP& _M, CBSP_PhysState& _S, int _iSlot, const CVec3Dfp32& _p0,
	const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo);
static bool YesNoWalk(CXR_Model_BSP& _M, int _iSlot, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags);

bool CXR_Model_BSP::Phys_IntersectLine(
	const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CXR_Model_BSP::Phys_IntersectLine");
	CBSP_PhysState& S = PhysState();
	CVec3Dfp32 a, b;
	_p0.MultiplyMatrix(S.m_InvPos, a);
	_p1.MultiplyMatrix(S.m_InvPos, b);
	S.m_pDebugRC = nullptr;
	Phys_LineRefresh();
	S.m_LineStart = a;
	S.m_LineEnd = b;
	const int nBrushes = m_lspSplineBrushes.Len();
	// (The walk from the start node goes on as it would from node 1.)
	const int iStart = m_PhysTree.StartSlot(a, b);

	if (!_pInfo)
	{
		if (YesNoWalk(*this, iStart, a, b, _MediumFlags))
			return true;
		if (!m_spSBLink)
			for (int i = 0; i < nBrushes; i++)
				if (m_lspSplineBrushes[i]->Phys_IntersectLine(a, b, _MediumFlags, nullptr))
					return true;
		return false;
	}

	_pInfo->m_bIsValid = 0;
	const fp32 Len = a.Distance(b);
	// A zero-length line crosses no face; its reciprocal length is never used.
	S.m_LineRecipLength = (Len > 0.0f) ? 1.0f / Len : 0.0f;
	bool bHit = PreciseWalk(*this, S, iStart, a, b, _MediumFlags, _pInfo);
	if (!m_spSBLink)
		for (int i = 0; i < nBrushes; i++)
			bHit |= Phys_SplineBrushLine(i, a, b, _MediumFlags, _pInfo);
	if (!bHit || !_pInfo->m_bIsValid)
		return bHit;

	_pInfo->m_Plane.Transform(S.m_Pos);
	_pInfo->m_Distance = _pInfo->m_Plane.Distance(_p1);
	// A face hit (the only kind that leaves a surface) has its time as this already,
	// |q - start| x the reciprocal length; a brush's own time is made a fraction of the
	// line the same way.
	if (!_pInfo->m_pSurface)
		_pInfo->m_Time = _pInfo->m_LocalPos.Distance(a) * S.m_LineRecipLength;
	_pInfo->m_LocalPos.MultiplyMatrix(S.m_Pos, _pInfo->m_Pos);
	_pInfo->m_bIsValid = 1;
	return true;
}

// One spline brush against the line in the record: the brush reports its hit point
// in m_Pos (model space here), which the trace keeps in m_LocalPos like a face hit.
bool CXR_Model_BSP::Phys_SplineBrushLine(
	int _iBrush, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo)
{
	if (!m_lspSplineBrushes[_iBrush]->Phys_IntersectLine(_p0, _p1, _MediumFlags, _pInfo))
		return false;
	// The brush names no face, so the record keeps no surface (not a face's from an
	// earlier, farther hit).
	_pInfo->m_LocalPos = _pInfo->m_Pos;
	_pInfo->m_pSurface = nullptr;
	return true;
}

namespace
{
// The precise walk holds a piece of the line as one coordinate of both ends a vector,
// (p0, p1, p0, p1): one pass of vector arithmetic gives both ends' plane distances,
// each lane rounded as the scalar form would be.
typedef fp32 TLineLanes __attribute__((vector_size(16)));
typedef int32 TLineMask __attribute__((vector_size(16)));

TLineLanes Lanes(fp32 _a, fp32 _b)
{
	return TLineLanes{_a, _b, _a, _b};
}

// A comparison's lanes as bits 0-3.
int LaneBits(TLineMask _Mask)
{
#if defined(__SSE__)
	return __builtin_ia32_movmskps((TLineLanes)_Mask);
#else
	return (_Mask[0] & 1) | (_Mask[1] & 2) | (_Mask[2] & 4) | (_Mask[3] & 8);
#endif
}

// A piece of the query line still to be walked from a node.
struct CLinePiece
{
	TLineLanes m_X, m_Y, m_Z;
	int m_iNode;
};
// Far pieces one walk keeps waiting before it nests.
constexpr int LINEWALK_STACK = 48;

// The two line walks. One walker serves one query: it holds what every node visit
// reads (the query state, the medium table, the mask and the record) so the recursion
// passes only the node and the piece of the line.
class CLineWalk
{
public:
	CXR_Model_BSP& m_M;
	CBSP_PhysState& m_S;
	const CBSP_Node* m_pNodes;
	const CPlane3Dfp32* m_pPlanes;
	const CXR_MediumDesc* m_pMediums;
	// The leaves' faces as the precise walk reads them (set by Precise's caller).
	const CBSP_PhysLeafFace* m_pLeafFaces = nullptr;
	const CVec3Dfp32* m_pLeafCorners = nullptr;
	const int m_Mask;
	CCollisionInfo* m_pInfo;
	const bool m_bLink; // the model files its spline brushes in a link context
	// The query line's start, and (end - start) / |end - start|^2: a point's fraction
	// along the line is (p - start) . along.
	CVec3Dfp32 m_Start;
	CVec3Dfp32 m_Along;

	// The nodes' compact copy (CBSP_PhysTree), up to date for the model.
	const CBSP_PhysTree::CWalkNode* m_pWalk;
	const uint8* m_pKinds;
	const uint16* m_pSlotNodes;

	CLineWalk(CXR_Model_BSP& _M, int _Mask, CCollisionInfo* _pInfo)
		: CLineWalk(_M, CXR_Model_BSP::PhysState(), _Mask, _pInfo)
	{
	}
	CLineWalk(CXR_Model_BSP& _M, CBSP_PhysState& _S, int _Mask, CCollisionInfo* _pInfo)
		: m_M(_M), m_S(_S), m_pNodes(_M.m_pNodes), m_pPlanes(_M.m_pPlanes),
		  m_pMediums(_M.m_lMediums.GetBasePtr()), m_Mask(_Mask),
		  m_pInfo(_pInfo), m_bLink(_M.m_spSBLink != nullptr)
	{
		const CBSP_PhysTree& Tree = _M.m_PhysTree;
		m_pWalk = Tree.m_lWalkNodes.data();
		m_pKinds = Tree.m_lWalkKinds.data();
		m_pSlotNodes = Tree.m_liSlotNode.data();
		m_Start = m_S.m_LineStart;
		m_Along = (m_S.m_LineEnd - m_S.m_LineStart) * (m_S.m_LineRecipLength * m_S.m_LineRecipLength);
	}

	bool MediumMatches(int _iMedium) const { return (m_pMediums[_iMedium].m_MediumFlags & m_Mask) != 0; }
	int ListBrushes(const CBSP_Node& _Node)
	{
		return m_M.m_spSBLink->EnumIDs(
			_Node.m_iPortalLeaf, m_S.m_liTraceIDs.GetBasePtr(), m_S.m_liTraceIDs.Len(), nullptr, 0);
	}

	// From the node in slot _iSlot.
	bool Precise(int _iSlot, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1);
	template <bool bFinite>
	bool WalkPrecise(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1);
	// Kept out of the recursion so that each step of the walk stays small.
	// The faces of the leaf whose face-index entries are _iiFaces .. _iiFaces + _nFaces - 1.
	[[gnu::noinline]] bool PreciseLeaf(uint32 _iiFaces, int _nFaces, TLineLanes _X, TLineLanes _Y, TLineLanes _Z);
	[[gnu::noinline]] bool PreciseBrushes(const CBSP_Node& _Node);
	bool YesNo(int _iSlot, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1);
	template <bool bFinite>
	bool WalkYesNo(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1);
	[[gnu::noinline]] bool YesNoBrushes(const CBSP_Node& _Node);
};

// The trace's one diagnostic: a first hit farther than the query line is long.
[[gnu::noinline, gnu::cold]] void ReportTime(fp32 _t)
{
	ConsoleWrite(CStr("(__Phys_TraceLine_r) Fuckat T %f", fp64(_t)));
}

bool CLineWalk::PreciseBrushes(const CBSP_Node& _Node)
{
	bool bHit = false;
	const int nIDs = ListBrushes(_Node);
	const uint16* piIDs = m_S.m_liTraceIDs.GetBasePtr();
	for (int i = 0; i < nIDs; i++)
		bHit |= m_M.Phys_SplineBrushLine(piIDs[i], m_S.m_LineStart, m_S.m_LineEnd, m_Mask, m_pInfo);
	return bHit;
}

bool CLineWalk::PreciseLeaf(uint32 _iiFaces, int _nFaces, TLineLanes _X, TLineLanes _Y, TLineLanes _Z)
{
	// (A model without planes has no record a line can hit.)
	if (!m_pPlanes)
		return false;
	bool bHit = false;
	const CVec3Dfp32 _p0(_X[0], _Y[0], _Z[0]), _p1(_X[1], _Y[1], _Z[1]);
	const CBSP_PhysLeafFace* pFaces = m_pLeafFaces + _iiFaces;
	const int nFaces = _nFaces;
	// The leaf's records and the slots of their corners are fetched together, ahead of
	// the tests, which would otherwise wait for each line in turn.
	for (int i = 8; i < nFaces; i += 8)
		__builtin_prefetch(pFaces + i);
	const char* pCorners = reinterpret_cast<const char*>(m_pLeafCorners + CBSP_PhysLeafFaces::SLOT_CORNERS * _iiFaces);
	const int nCornerBytes = nFaces * CBSP_PhysLeafFaces::SLOT_CORNERS * int(sizeof(CVec3Dfp32));
	for (int b = 0; b < nCornerBytes && b < 512; b += 64)
		__builtin_prefetch(pCorners + b);

	// Both ends' plane distances for four faces at once, a face a lane, each lane
	// rounded as CPlane3Dfp32::Distance sums it. (Records past the leaf's last are the
	// next leaf's or the padding's, valid plane indices; their lanes are masked off.)
	const TLineLanes X0 = Lanes(_X[0], _X[0]), Y0 = Lanes(_Y[0], _Y[0]), Z0 = Lanes(_Z[0], _Z[0]);
	const TLineLanes X1 = Lanes(_X[1], _X[1]), Y1 = Lanes(_Y[1], _Y[1]), Z1 = Lanes(_Z[1], _Z[1]);
	for (int i0 = 0; i0 < nFaces; i0 += 4)
	{
		const CBSP_PhysLeafFace* pGroup = pFaces + i0;
		TLineLanes P[4];
		for (int k = 0; k < 4; k++)
			memcpy(&P[k], &m_pPlanes[pGroup[k].m_iPlane], sizeof(TLineLanes));
		const TLineLanes A = __builtin_shufflevector(P[0], P[1], 0, 4, 1, 5);
		const TLineLanes B = __builtin_shufflevector(P[2], P[3], 0, 4, 1, 5);
		const TLineLanes C = __builtin_shufflevector(P[0], P[1], 2, 6, 3, 7);
		const TLineLanes E = __builtin_shufflevector(P[2], P[3], 2, 6, 3, 7);
		const TLineLanes Nx = __builtin_shufflevector(A, B, 0, 1, 4, 5);
		const TLineLanes Ny = __builtin_shufflevector(A, B, 2, 3, 6, 7);
		const TLineLanes Nz = __builtin_shufflevector(C, E, 0, 1, 4, 5);
		const TLineLanes Nd = __builtin_shufflevector(C, E, 2, 3, 6, 7);
		const TLineLanes D0 = ((X0 * Nx + Y0 * Ny) + Z0 * Nz) + Nd;
		const TLineLanes D1 = ((X1 * Nx + Y1 * Ny) + Z1 * Nz) + Nd;
		// Only a segment that enters the plane from the front can hit the face: the
		// start at least 0.001 in front, the end at least 0.001 behind ("-d1 >= 0.001",
		// false for NaN as "d1 <= -0.001" is).
		int Crossing = LaneBits((D0 >= 0.001f) & (-D1 >= 0.001f));
		if (nFaces - i0 < 4)
			Crossing &= (1 << (nFaces - i0)) - 1;
		for (; Crossing; Crossing &= Crossing - 1)
		{
			const int k = __builtin_ctz(unsigned(Crossing));
			const CBSP_PhysLeafFace& Face = pGroup[k];
			// (A polygon of no corners is never hit; its record may name no medium.)
			if (Face.m_nCorners == 0 || !MediumMatches(Face.m_iMedium))
				continue;
			const CVec3Dfp32* pFaceCorners =
				CBSP_PhysLeafFaces::EntryCorners(m_pLeafCorners, int(_iiFaces) + i0 + k, Face.m_nCorners);
			if (!BSPPhys_LineInsidePolygonEdges(pFaceCorners, Face.m_nCorners, _p0, _p1))
				continue;

			const fp32 d0 = D0[k], d1 = D1[k];
			const CPlane3Dfp32& Plane = m_pPlanes[Face.m_iPlane];
			const fp32 t = d0 / (d0 - d1);
			const CVec3Dfp32 q = _p0 + (_p1 - _p0) * t;
			// A fraction of the whole query line, not of this piece.
			const fp32 T = m_S.m_LineStart.Distance(q) * m_S.m_LineRecipLength;
			bool bStore = true;
			if (!m_pInfo->m_bIsValid)
			{
				if (T > 1.1f)
					ReportTime(t);
			}
			else
				bStore = T < m_pInfo->m_Time;
			if (bStore)
			{
				m_pInfo->m_LocalPos = q;
				m_pInfo->m_Time = T;
				m_pInfo->m_Distance = Plane.Distance(m_S.m_LineEnd);
				m_pInfo->m_Plane = Plane;
				m_pInfo->m_pSurface = m_M.m_lspSurfaces[Face.m_iSurface];
				m_pInfo->m_bIsValid = 1;
			}
			bHit = true;
		}
	}
	return bHit;
}

// _a + (d, d, -d, -d).
TLineLanes Offset(TLineLanes _a, fp32 _d)
{
	const TLineMask Sign = {0, 0, int32(0x80000000u), int32(0x80000000u)};
	const TLineLanes d = {_d, _d, _d, _d};
	return _a + (TLineLanes)((TLineMask)d ^ Sign);
}

// The axes of a piece for the walk's one-coordinate distances: (c0, c1, -c0, -c1) of
// x, y and z, then the same negated.
void SetAxes(TLineLanes* _pAxis, TLineLanes _X, TLineLanes _Y, TLineLanes _Z)
{
	const TLineLanes Neg = {1.0f, 1.0f, -1.0f, -1.0f};
	_pAxis[0] = _X * Neg;
	_pAxis[1] = _Y * Neg;
	_pAxis[2] = _Z * Neg;
	_pAxis[3] = -_pAxis[0];
	_pAxis[4] = -_pAxis[1];
	_pAxis[5] = -_pAxis[2];
}

// The distance from a plane along an axis (kind _Kind, offset _d) summed in full, for
// ends that may not be finite: the same as the sum over the plane's own normal, up to
// the sign of a zero.
TLineLanes AxisSum(const TLineLanes* _pAxis, int _Kind, fp32 _d)
{
	static const fp32 s_lNormal[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
	const fp32* n = s_lNormal[_Kind];
	return Offset((_pAxis[0] * n[0] + _pAxis[1] * n[1]) + _pAxis[2] * n[2], _d);
}

// The distance from _Plane summed in full, n . p + d as CPlane3Dfp32::Distance sums it.
TLineLanes PlaneSum(const TLineLanes* _pAxis, const CPlane3Dfp32& _Plane)
{
	return Offset((_pAxis[0] * _Plane.n.x + _pAxis[1] * _Plane.n.y) + _pAxis[2] * _Plane.n.z, _Plane.d);
}

// The sides of a piece from its distances _D (lanes d0, d1, -d0, -d1): bit 0 or 1, an
// end lies beyond 0.01 in front, bit 2 or 3, behind; NaN is neither (on the plane).
// When the piece lies on one side, _iNode becomes that child of _W and the answer is
// true. A branch, not a select: where the way down repeats, the prediction lets the
// next node's loads start before this node's sums end (the empty statement keeps the
// compiler from making it a select).
inline bool OneSide(TLineLanes _D, const CBSP_PhysTree::CWalkNode& _W, int& _iNode, int& _Sides)
{
	_Sides = LaneBits(_D > 0.01f);
	const bool bFront = (_Sides & 3) != 0;
	if (bFront == ((_Sides & 12) != 0))
		return false;
	if (bFront)
		_iNode = _W.Front();
	else
	{
		__asm__ __volatile__("");
		_iNode = _W.Back();
	}
	return true;
}

// The lanes of the piece _p0-_p1 and their axes.
void StartPiece(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, TLineLanes& _X, TLineLanes& _Y, TLineLanes& _Z,
	TLineLanes* _pAxis)
{
	_X = Lanes(_p0.x, _p1.x);
	_Y = Lanes(_p0.y, _p1.y);
	_Z = Lanes(_p0.z, _p1.z);
	SetAxes(_pAxis, _X, _Y, _Z);
}

// A waiting piece taken up again.
void TakePiece(const CLinePiece& _Piece, TLineLanes& _X, TLineLanes& _Y, TLineLanes& _Z, TLineLanes* _pAxis)
{
	_X = _Piece.m_X;
	_Y = _Piece.m_Y;
	_Z = _Piece.m_Z;
	SetAxes(_pAxis, _X, _Y, _Z);
}

// A node's distances when its plane lies along an axis (false for other kinds): one
// add for finite ends (bFinite), else the full sum.
template <bool bFinite>
bool AxisDistance(int _Kind, const CBSP_PhysTree::CWalkNode& _W, const TLineLanes* _pAxis, TLineLanes& _D)
{
	if (_Kind >= CBSP_PhysTree::WALK_PLANE)
		return false;
	_D = bFinite ? Offset(_pAxis[_Kind], _W.m_D) : AxisSum(_pAxis, _Kind, _W.m_D);
	return true;
}

// Steps from _iNode through the planes along the axes that the piece lies on one side
// of, in a loop of their own (node 0 is of another kind, so it ends the steps too). On
// return _iNode is the node reached, _pW its record and the result its kind; for a plane
// along an axis _D holds the piece's distances there (lanes d0, d1, -d0, -d1) and
// _Sides their sides.
template <bool bFinite>
[[gnu::always_inline]] inline int StepOneSided(const uint8* _pKinds, const CBSP_PhysTree::CWalkNode* _pWalk,
	const TLineLanes* _pAxis, int& _iNode, const CBSP_PhysTree::CWalkNode*& _pW, TLineLanes& _D, int& _Sides)
{
	int Kind;
	do
	{
		Kind = _pKinds[_iNode];
		_pW = &_pWalk[_iNode];
	} while (AxisDistance<bFinite>(Kind, *_pW, _pAxis, _D) && OneSide(_D, *_pW, _iNode, _Sides));
	return Kind;
}

// Whether every coordinate of both points is a finite number.
bool Finite(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	// x - x is 0 for a finite x and not a number for infinities and NaN.
	const fp32 s = ((_a.x - _a.x) + (_a.y - _a.y)) + ((_a.z - _a.z) + (_b.x - _b.x)) + ((_b.y - _b.y) + (_b.z - _b.z));
	return s == 0.0f;
}

bool CLineWalk::Precise(int _iSlot, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	return Finite(_p0, _p1) ? WalkPrecise<true>(_iSlot, _p0, _p1) : WalkPrecise<false>(_iSlot, _p0, _p1);
}

template <bool bFinite>
bool CLineWalk::WalkPrecise(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	// The walk is depth-first, nearer piece first, as a recursion would go, with the far
	// pieces of crossed planes waiting on a small stack (top = the next to walk). A full
	// stack hands the nearer piece to a nested walk, which keeps the order.
	// bFinite: every piece this walk holds has finite ends, so a plane along an axis
	// gives its distance from one coordinate (0 * y is then exactly 0, x * -1 exactly
	// -x). A crossing that makes an end that is not finite hands both pieces to the
	// walk of the full sums.
	CLinePiece lWaiting[LINEWALK_STACK];
	int nWaiting = 0;
	bool bHit = false;
	int iNode = _iNode;
	// Each coordinate of the piece as (c0, c1, -c0, -c1), for the axes and then their
	// negations: lanes 2 and 3 of a distance are then the negated distance, and
	// "behind" is tested as "-d > 0.01" (exact, and false for NaN as "d < -0.01" is).
	TLineLanes X, Y, Z, lAxis[6];
	StartPiece(_p0, _p1, X, Y, Z, lAxis);
	const CBSP_PhysTree::CWalkNode* const pWalk = m_pWalk;
	const uint8* const pKinds = m_pKinds;
	// A piece that begins farther along the query line than the hit already kept can
	// only hold hits that are not nearer (a hit is kept only when strictly nearer), so
	// it is not walked: the answer is the same, found sooner. A child piece starts where
	// its parent did, so the test is needed only where a piece's start or the kept hit
	// changes.
	bool bTestStart = true;
	for (;;)
	{
		if (iNode == 0 ||
			(bTestStart && m_pInfo->m_bIsValid &&
				(X[0] - m_Start.x) * m_Along.x + (Y[0] - m_Start.y) * m_Along.y + (Z[0] - m_Start.z) * m_Along.z >
					m_pInfo->m_Time))
		{
			if (nWaiting == 0)
				return bHit;
			const CLinePiece& Next = lWaiting[--nWaiting];
			iNode = Next.m_iNode;
			TakePiece(Next, X, Y, Z, lAxis);
			bTestStart = true;
			continue;
		}
		bTestStart = false;
		// Lanes of D: d0, d1, -d0, -d1.
		const CBSP_PhysTree::CWalkNode* pW;
		TLineLanes D;
		int Sides;
		const int Kind = StepOneSided<bFinite>(pKinds, pWalk, lAxis, iNode, pW, D, Sides);
		const CBSP_PhysTree::CWalkNode& W = *pW;
		if (Kind >= CBSP_PhysTree::WALK_PLANE)
		{
			if (iNode == 0)
				continue;
			if (Kind == CBSP_PhysTree::WALK_LEAF)
			{
				if (W.NumFaces())
					bHit |= PreciseLeaf(W.m_iiFaces, W.NumFaces(), X, Y, Z);
				if (m_bLink && W.IsStructure())
					bHit |= PreciseBrushes(m_pNodes[m_pSlotNodes[iNode]]);
				iNode = 0;
				continue;
			}
			const CBSP_Node& Node = m_pNodes[W.Node()];
			if (Kind == CBSP_PhysTree::WALK_OTHER)
			{
				if (Node.IsLeaf())
				{
					if (Node.m_nFaces)
						bHit |= PreciseLeaf(Node.m_iiFaces, Node.m_nFaces, X, Y, Z);
					if (m_bLink && IsStructureLeaf(Node))
						bHit |= PreciseBrushes(Node);
					iNode = 0;
					continue;
				}
				if (m_bLink && IsStructureLeaf(Node))
				{
					bHit |= PreciseBrushes(Node);
					bTestStart = true;
				}
			}
			D = PlaneSum(lAxis, m_pPlanes[Node.m_iPlane]);
			if (OneSide(D, W, iNode, Sides))
				continue;
		}
		if (Sides == 0)
		{
			// Along the plane: both children, back first.
			if (nWaiting < LINEWALK_STACK)
				lWaiting[nWaiting++] = CLinePiece{X, Y, Z, W.Front()};
			else
			{
				bHit |= WalkPrecise<bFinite>(W.Back(), CVec3Dfp32(X[0], Y[0], Z[0]), CVec3Dfp32(X[1], Y[1], Z[1]));
				iNode = W.Front();
				bTestStart = true;
				continue;
			}
			iNode = W.Back();
			continue;
		}
		const fp32 d0 = D[0], d1 = D[1];
		if (W.m_Children == 0 || d1 - d0 == 0.0f)
		{
			iNode = 0;
			continue;
		}
		// Crossing: the two pieces overlap by 2 % of this piece around the plane.
		const fp32 t = -d0 / (d1 - d0);
		const fp32 tA = t + 0.01f, tB = t - 0.01f;
		const CVec3Dfp32 p0(X[0], Y[0], Z[0]), p1(X[1], Y[1], Z[1]);
		const CVec3Dfp32 Dir = p1 - p0;
		const CVec3Dfp32 A = p0 + Dir * tA;
		const CVec3Dfp32 B = p0 + Dir * tB;
		const bool bStartFront = d0 > 0.01f;
		const int iNear = bStartFront ? W.Front() : W.Back();
		const int iFar = bStartFront ? W.Back() : W.Front();
		if (bFinite && !Finite(A, B))
		{
			// (In the order the stack would walk them.)
			bHit |= WalkPrecise<false>(iNear, p0, A);
			bHit |= WalkPrecise<false>(iFar, B, p1);
			iNode = 0;
			continue;
		}
		if (nWaiting < LINEWALK_STACK)
		{
			lWaiting[nWaiting++] = CLinePiece{Lanes(B.x, p1.x), Lanes(B.y, p1.y), Lanes(B.z, p1.z), iFar};
			iNode = iNear;
			X = Lanes(p0.x, A.x);
			Y = Lanes(p0.y, A.y);
			Z = Lanes(p0.z, A.z);
			SetAxes(lAxis, X, Y, Z);
			continue;
		}
		bHit |= WalkPrecise<bFinite>(iNear, p0, A);
		iNode = iFar;
		X = Lanes(B.x, p1.x);
		Y = Lanes(B.y, p1.y);
		Z = Lanes(B.z, p1.z);
		SetAxes(lAxis, X, Y, Z);
		bTestStart = true;
	}
}

bool CLineWalk::YesNo(int _iSlot, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	return Finite(_p0, _p1) ? WalkYesNo<true>(_iSlot, _p0, _p1) : WalkYesNo<false>(_iSlot, _p0, _p1);
}

template <bool bFinite>
bool CLineWalk::WalkYesNo(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	// Depth-first as the recursion goes (the front child first along a plane, the
	// nearer piece first across one), stopping at the first leaf of a selected medium
	// or brush crossed; the pieces still to walk wait on a small stack, a full stack
	// nests a walk. The ends' distances as in the precise walk.
	CLinePiece lWaiting[LINEWALK_STACK];
	int nWaiting = 0;
	int iNode = _iNode;
	TLineLanes X, Y, Z, lAxis[6];
	StartPiece(_p0, _p1, X, Y, Z, lAxis);
	const CBSP_PhysTree::CWalkNode* const pWalk = m_pWalk;
	const uint8* const pKinds = m_pKinds;
	for (;;)
	{
		if (iNode == 0)
		{
			if (nWaiting == 0)
				return false;
			const CLinePiece& Next = lWaiting[--nWaiting];
			iNode = Next.m_iNode;
			TakePiece(Next, X, Y, Z, lAxis);
			continue;
		}
		const CBSP_PhysTree::CWalkNode* pW;
		TLineLanes D;
		int Sides;
		const int Kind = StepOneSided<bFinite>(pKinds, pWalk, lAxis, iNode, pW, D, Sides);
		const CBSP_PhysTree::CWalkNode& W = *pW;
		if (Kind >= CBSP_PhysTree::WALK_PLANE)
		{
			if (iNode == 0)
				continue;
			if (Kind == CBSP_PhysTree::WALK_LEAF)
			{
				if (m_bLink && W.IsStructure() && YesNoBrushes(m_pNodes[m_pSlotNodes[iNode]]))
					return true;
				if (MediumMatches(W.Medium()))
					return true;
				iNode = 0;
				continue;
			}
			const CBSP_Node& Node = m_pNodes[W.Node()];
			if (Kind == CBSP_PhysTree::WALK_OTHER)
			{
				if (m_bLink && IsStructureLeaf(Node) && YesNoBrushes(Node))
					return true;
				if (Node.IsLeaf())
				{
					if (MediumMatches(Node.m_iMedium))
						return true;
					iNode = 0;
					continue;
				}
			}
			D = PlaneSum(lAxis, m_pPlanes[Node.m_iPlane]);
			if (OneSide(D, W, iNode, Sides))
				continue;
		}
		if (Sides == 0)
		{
			// Along the plane: the front child, then the back one.
			if (nWaiting < LINEWALK_STACK)
				lWaiting[nWaiting++] = CLinePiece{X, Y, Z, W.Back()};
			else if (WalkYesNo<bFinite>(W.Front(), CVec3Dfp32(X[0], Y[0], Z[0]), CVec3Dfp32(X[1], Y[1], Z[1])))
				return true;
			else
			{
				iNode = W.Back();
				continue;
			}
			iNode = W.Front();
			continue;
		}
		// Crossing: the two halves meet at the plane.
		const fp32 d0 = D[0], d1 = D[1];
		const fp32 t = -d0 / (d1 - d0);
		const CVec3Dfp32 p0(X[0], Y[0], Z[0]), p1(X[1], Y[1], Z[1]);
		const CVec3Dfp32 M = p0 + (p1 - p0) * t;
		const bool bStartFront = d0 > 0.01f;
		const int iNear = bStartFront ? W.Front() : W.Back();
		const int iFar = bStartFront ? W.Back() : W.Front();
		if (bFinite && !Finite(M, M))
		{
			if (WalkYesNo<false>(iNear, p0, M) || WalkYesNo<false>(iFar, M, p1))
				return true;
			iNode = 0;
			continue;
		}
		if (nWaiting < LINEWALK_STACK)
		{
			lWaiting[nWaiting++] = CLinePiece{Lanes(M.x, p1.x), Lanes(M.y, p1.y), Lanes(M.z, p1.z), iFar};
			iNode = iNear;
			X = Lanes(p0.x, M.x);
			Y = Lanes(p0.y, M.y);
			Z = Lanes(p0.z, M.z);
			SetAxes(lAxis, X, Y, Z);
			continue;
		}
		if (WalkYesNo<bFinite>(iNear, p0, M))
			return true;
		iNode = iFar;
		X = Lanes(M.x, p1.x);
		Y = Lanes(M.y, p1.y);
		Z = Lanes(M.z, p1.z);
		SetAxes(lAxis, X, Y, Z);
	}
}

bool CLineWalk::YesNoBrushes(const CBSP_Node& _Node)
{
	const int nIDs = ListBrushes(_Node);
	const uint16* piIDs = m_S.m_liTraceIDs.GetBasePtr();
	for (int i = 0; i < nIDs; i++)
		if (m_M.m_lspSplineBrushes[piIDs[i]]->Phys_IntersectLine(m_S.m_LineStart, m_S.m_LineEnd, m_Mask, nullptr))
			return true;
	return false;
}
} // namespace

static bool PreciseWalk(CXR_Model_BSP& _M, CBSP_PhysState& _S, int _iSlot, const CVec3Dfp32& _p0,
	const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo)
{
	CLineWalk Walk(_M, _S, _MediumFlags, _pInfo);
	Walk.m_pLeafFaces = _M.m_PhysLeafFaces.Faces();
	Walk.m_pLeafCorners = _M.m_PhysLeafFaces.Corners();
	return Walk.Precise(_iSlot, _p0, _p1);
}

static bool YesNoWalk(CXR_Model_BSP& _M, int _iSlot, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags)
{
	MRTC_ProfileScope Scope("CXR_Model_BSP::__Phys_TraceLine_r_2");
	return CLineWalk(_M, _MediumFlags, nullptr).YesNo(_iSlot, _p0, _p1);
}

// The slot of node _iNode in the walk records (node 0's for a node the list does not
// hold).
static int WalkSlot(const CBSP_PhysTree& _Tree, int _iNode)
{
	return (unsigned(_iNode) < _Tree.m_liWalkSlot.size()) ? _Tree.m_liWalkSlot[size_t(_iNode)] : 0;
}

bool CXR_Model_BSP::__Phys_TraceLine_r(
	int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo)
{
	const int iSlot = WalkSlot(Phys_Tree(), _iNode);
	Phys_LeafFaces();
	return PreciseWalk(*this, PhysState(), iSlot, _p0, _p1, _MediumFlags, _pInfo);
}

bool CXR_Model_BSP::__Phys_TraceLine_r_2(int _iNode, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags)
{
	return YesNoWalk(*this, WalkSlot(Phys_Tree(), _iNode), _p0, _p1, _MediumFlags);
}
