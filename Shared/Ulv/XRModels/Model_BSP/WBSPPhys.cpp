// The BSP model's physics query state and the contact geometry of its queries.
#include "WBSPPhys.h"

#include "CSplineBrush.h"
#include "WBSPModel.h"
#include "XRCollisionInfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

CBSP_PhysState::CBSP_PhysState()
{
	m_Pos.Unit();
	m_InvPos.Unit();
	m_LineStart = CVec3Dfp32(0, 0, 0);
	m_LineEnd = CVec3Dfp32(0, 0, 0);
	m_PCSBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	m_MediumBox = m_PCSBox;
	m_PCSCentre = CVec3Dfp32(0, 0, 0);
	m_PCSLocalBox = m_PCSBox;
	for (fp32& b : m_PCSBounds)
		b = 0;
}

void CBSP_PhysState::Reserve(int _nBrushes)
{
	if (_nBrushes < 1)
		_nBrushes = 1;
	if (m_liTraceIDs.Len() >= _nBrushes)
		return;
	m_liTraceIDs.SetLen(_nBrushes);
	m_liBoxIDs.SetLen(_nBrushes);
	m_liPCSIDs.SetLen(_nBrushes);
}

void CBSP_PhysState::Init(const CMat4Dfp32& _Pos, CRenderContext* _pDebugRC)
{
	m_Pos = _Pos;
	_Pos.InverseOrthogonal(m_InvPos);
	m_pDebugRC = _pDebugRC;
}

// ---------------------------------------------------------------------------------
// The line traces' copy of the tree
// ---------------------------------------------------------------------------------
bool CBSP_PhysTree::CSource::operator==(const CSource& _Other) const
{
	// Bit for bit (the record has no padding), so that a box that is not a number
	// still compares equal to itself; one compare of the whole record, as every line
	// query asks.
	static_assert(sizeof(CSource) == 3 * sizeof(void*) + 4 * sizeof(int32) + sizeof(CBox3Dfp32));
	return memcmp(this, &_Other, sizeof(CSource)) == 0;
}

void CBSP_PhysTree::Update(const CXR_Model_BSP& _M)
{
	CSource Source;
	Source.m_lpList[0] = _M.m_lNodes.Len() ? _M.m_lNodes.GetBasePtr() : nullptr;
	Source.m_lpList[1] = _M.m_lPlanes.Len() ? _M.m_lPlanes.GetBasePtr() : nullptr;
	Source.m_lpList[2] = _M.m_liFaces.Len() ? _M.m_liFaces.GetBasePtr() : nullptr;
	Source.m_lnList[0] = _M.m_lNodes.Len();
	Source.m_lnList[1] = _M.m_lPlanes.Len();
	Source.m_lnList[2] = _M.m_liFaces.Len();
	memcpy(&Source.m_Bound, &_M.m_BoundBox, sizeof(CBox3Dfp32));
	Source.m_Generation = _M.m_PhysGeneration;
	if (Source == m_Source)
		return;
	m_Source = Source;
	BuildWalkNodes(_M);
	BuildGrid(_M);
}

void CBSP_PhysTree::BuildWalkNodes(const CXR_Model_BSP& _M)
{
	const int nNodes = _M.m_lNodes.Len(), nPlanes = _M.m_lPlanes.Len();
	m_lWalkNodes.clear();
	m_lWalkKinds.clear();
	m_liWalkSlot.clear();
	m_liSlotNode.clear();
	if (nNodes < 1)
		return;
	// Slots: node 0 and node 1 first, then children in pairs as the depth-first walk
	// reaches their parent (a node named twice keeps its first slot).
	std::vector<int> liSlot(size_t(nNodes), -1), liNode(size_t(nNodes), 0);
	int nSlots = 0;
	auto Assign = [&](int _iNode) {
		if (liSlot[size_t(_iNode)] < 0)
		{
			liSlot[size_t(_iNode)] = nSlots;
			liNode[size_t(nSlots++)] = _iNode;
		}
	};
	Assign(0);
	if (nNodes > 1)
	{
		Assign(1);
		std::vector<int> liStack = {1};
		std::vector<bool> lbDone(size_t(nNodes), false);
		while (!liStack.empty())
		{
			const int i = liStack.back();
			liStack.pop_back();
			if (i == 0 || lbDone[size_t(i)])
				continue;
			lbDone[size_t(i)] = true;
			const CBSP_Node& N = _M.m_lNodes[i];
			if (N.IsLeaf())
				continue;
			const int iF = N.m_iNodeFront, iB = N.m_iNodeBack;
			if (iF < nNodes)
				Assign(iF);
			if (iB < nNodes)
				Assign(iB);
			if (iB < nNodes)
				liStack.push_back(iB);
			if (iF < nNodes)
				liStack.push_back(iF);
		}
	}
	for (int i = 0; i < nNodes; i++)
		Assign(i);

	m_lWalkNodes.assign(size_t(nNodes), CWalkNode{{0}, 0});
	m_lWalkKinds.assign(size_t(nNodes), uint8(WALK_OTHER));
	m_liWalkSlot.resize(size_t(nNodes));
	m_liSlotNode.resize(size_t(nNodes));
	for (int i = 0; i < nNodes; i++)
	{
		m_liWalkSlot[size_t(i)] = uint16(liSlot[size_t(i)]);
		m_liSlotNode[size_t(liSlot[size_t(i)])] = uint16(i);
	}
	for (int iSlot = 0; iSlot < nNodes; iSlot++)
	{
		const int i = liNode[size_t(iSlot)];
		const CBSP_Node& N = _M.m_lNodes[i];
		CWalkNode& W = m_lWalkNodes[size_t(iSlot)];
		W.m_iNode = WALKNODE_TAG | uint32(i);
		if (i == 0)
			continue;
		if (N.IsLeaf())
		{
			if (N.m_iMedium < WALKLEAF_MAXMEDIUM)
			{
				const bool bStructure = (N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE);
				W.m_iNode = WALKNODE_TAG | (bStructure ? WALKLEAF_STRUCTURE : 0) | uint32(N.m_iMedium) << 16 |
							uint32(N.m_nFaces);
				W.m_iiFaces = N.m_iiFaces;
				m_lWalkKinds[size_t(iSlot)] = uint8(WALK_LEAF);
			}
			continue;
		}
		// (A child the list does not hold is taken as node 0.)
		const int iF = N.m_iNodeFront, iB = N.m_iNodeBack;
		W.m_Children = uint32((iF < nNodes) ? liSlot[size_t(iF)] : 0) | uint32((iB < nNodes) ? liSlot[size_t(iB)] : 0) << 16;
		if ((N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE) ||
			N.m_iPlane >= nPlanes)
			continue;
		const CPlane3Dfp32& P = _M.m_lPlanes[N.m_iPlane];
		int Kind = WALK_PLANE;
		for (int k = 0; k < 3; k++)
			if (M_Fabs(P.n.k[k]) == 1.0f && P.n.k[(k + 1) % 3] == 0.0f && P.n.k[(k + 2) % 3] == 0.0f)
				Kind = (P.n.k[k] > 0.0f) ? WALK_X + k : WALK_NEGX + k;
		if (Kind != WALK_PLANE)
			W.m_D = P.d;
		m_lWalkKinds[size_t(iSlot)] = uint8(Kind);
	}
}

int CBSP_PhysTree::Descend(const CXR_Model_BSP& _M, int _iNode, const CBox3Dfp32& _Box)
{
	// A start node higher up is as good, only slower; the cap bounds the work for
	// degenerate trees.
	for (int nSteps = 0; nSteps < 64; nSteps++)
	{
		if (_iNode == 0)
			return 0;
		const CBSP_Node& N = _M.m_lNodes[_iNode];
		if (N.IsLeaf() || (N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE))
			return _iNode;
		// (A loaded tree names only planes and nodes it has.)
		if (N.m_iPlane >= _M.m_lPlanes.Len() || N.m_iNodeFront >= _M.m_lNodes.Len() ||
			N.m_iNodeBack >= _M.m_lNodes.Len())
			return _iNode;
		const CPlane3Dfp32& Plane = _M.m_lPlanes[N.m_iPlane];
		if (Plane.GetBoxMinDistance(_Box) > 0.01f)
			_iNode = N.m_iNodeFront;
		else if (Plane.GetBoxMaxDistance(_Box) < -0.01f)
			_iNode = N.m_iNodeBack;
		else
			return _iNode;
	}
	return _iNode;
}

void CBSP_PhysTree::BuildGrid(const CXR_Model_BSP& _M)
{
	m_nLevels = 0;
	m_liStart.clear();
	const CBox3Dfp32& Bound = _M.m_BoundBox;
	const int nNodes = _M.m_lNodes.Len();
	if (nNodes < 2)
		return;
	fp32 MaxAbs = 0;
	for (int k = 0; k < 3; k++)
	{
		const fp32 a = Bound.m_Min.k[k], b = Bound.m_Max.k[k];
		if (!(b >= a) || !(M_Fabs(a) < 1.0e7f) || !(M_Fabs(b) < 1.0e7f))
			return;
		MaxAbs = std::max({MaxAbs, M_Fabs(a), M_Fabs(b)});
	}
	// The cells' boxes are grown by a margin much larger than the rounding of a
	// point's cell and of a plane distance at these coordinates, so that a point the
	// lookup files in a cell lies in it with room to spare.
	const fp32 Margin = 1.0f + 1.0e-4f * MaxAbs;
	m_Origin = Bound.m_Min - CVec3Dfp32(Margin, Margin, Margin);
	fp32 Span[3];
	for (int k = 0; k < 3; k++)
		Span[k] = Bound.m_Max.k[k] - Bound.m_Min.k[k] + 2 * Margin;
	// About two cells a node, at most GRID_MAXCELLS, on level 0.
	const int MaxCells = std::min(int(GRID_MAXCELLS), std::max(8, 2 * nNodes));
	fp32 Cell = std::cbrt(Span[0] * Span[1] * Span[2] / fp32(MaxCells));
	Cell = std::max(Cell, std::max({Span[0], Span[1], Span[2]}) / 1024.0f);
	int Dims[3];
	for (;;)
	{
		int64 nCells = 1;
		for (int k = 0; k < 3; k++)
		{
			Dims[k] = std::max(1, int(std::ceil(Span[k] / Cell)));
			nCells *= Dims[k];
		}
		if (nCells <= MaxCells)
			break;
		Cell *= 1.25f;
	}
	m_CellSize = Cell;
	m_InvCellSize = 1.0f / Cell;

	// Level l holds cell (x >> l, y >> l, z >> l) of every level-0 cell (x, y, z);
	// the top level is one cell.
	int nTotal = 0;
	for (int l = 0; l < GRID_MAXLEVELS; l++)
	{
		for (int k = 0; k < 3; k++)
			m_lDims[l][k] = ((Dims[k] - 1) >> l) + 1;
		m_liLevel[l] = nTotal;
		nTotal += m_lDims[l][0] * m_lDims[l][1] * m_lDims[l][2];
		m_nLevels = l + 1;
		if (m_lDims[l][0] == 1 && m_lDims[l][1] == 1 && m_lDims[l][2] == 1)
			break;
	}
	m_liStart.assign(size_t(nTotal), uint16(1));
	// From the top down: a cell lies in the cell above it, so its search starts where
	// that one's ended.
	for (int l = m_nLevels - 1; l >= 0; l--)
	{
		const int* pD = m_lDims[l];
		const fp32 Size = Cell * fp32(1 << l);
		for (int z = 0; z < pD[2]; z++)
			for (int y = 0; y < pD[1]; y++)
				for (int x = 0; x < pD[0]; x++)
				{
					int iFrom = 1;
					if (l + 1 < m_nLevels)
					{
						const int* pU = m_lDims[l + 1];
						iFrom = m_liStart[size_t(m_liLevel[l + 1] + ((z >> 1) * pU[1] + (y >> 1)) * pU[0] + (x >> 1))];
					}
					const CVec3Dfp32 Min(m_Origin.x + fp32(x) * Size - Margin, m_Origin.y + fp32(y) * Size - Margin,
						m_Origin.z + fp32(z) * Size - Margin);
					const CVec3Dfp32 Max = Min + CVec3Dfp32(Size + 2 * Margin, Size + 2 * Margin, Size + 2 * Margin);
					m_liStart[size_t(m_liLevel[l] + (z * pD[1] + y) * pD[0] + x)] =
						uint16(Descend(_M, iFrom, CBox3Dfp32(Min, Max)));
				}
	}
	// The walks start from slots.
	for (uint16& iStart : m_liStart)
		iStart = m_liWalkSlot[iStart];
}

int CBSP_PhysTree::StartNode(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1) const
{
	return m_nLevels ? m_liSlotNode[size_t(StartSlot(_p0, _p1))] : 1;
}

int CBSP_PhysTree::StartSlot(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1) const
{
	// (Slot 1 is node 1's; a grid is built only for a tree that has node 1.)
	if (!m_nLevels)
		return (m_lWalkNodes.size() > 1) ? 1 : 0;
	fp32 f0[3], f1[3];
	bool bInside = true;
	for (int k = 0; k < 3; k++)
	{
		f0[k] = (_p0.k[k] - m_Origin.k[k]) * m_InvCellSize;
		f1[k] = (_p1.k[k] - m_Origin.k[k]) * m_InvCellSize;
		// (Also false for NaN.)
		const fp32 Dim = fp32(m_lDims[0][k]);
		bInside &= (f0[k] >= 0.0f) & (f0[k] < Dim) & (f1[k] >= 0.0f) & (f1[k] < Dim);
	}
	if (!bInside)
		return 1;
	int i0[3], Diff = 0;
	for (int k = 0; k < 3; k++)
	{
		i0[k] = int(f0[k]);
		Diff |= i0[k] ^ int(f1[k]);
	}
	// The first level on which both ends share a cell.
	const int l = std::bit_width(unsigned(Diff));
	if (l >= m_nLevels)
		return 1;
	const int* pD = m_lDims[l];
	return m_liStart[size_t(m_liLevel[l] + ((i0[2] >> l) * pD[1] + (i0[1] >> l)) * pD[0] + (i0[0] >> l))];
}

// ---------------------------------------------------------------------------------
// Sphere against polygon
// ---------------------------------------------------------------------------------
bool BSPPhys_IntersectSphere_Polygon(const CVec3Dfp32* _pV, const uint16* _piV, int _nV, const CPlane3Dfp32& _Plane,
	const CVec3Dfp32& _c, fp32 _r, CCollisionInfo* _pInfo)
{
	const fp32 d = _Plane.Distance(_c);
	// Also false for a NaN centre or radius: no comparison below can then succeed.
	if (!(d >= -_r && d <= _r) || _nV <= 0)
		return false;

	const fp32 r2 = _r * _r;
	fp32 Best = 4.0f * r2;
	int nInside = 0;
	bool bFound = false;
	CVec3Dfp32 ContactPoint(0, 0, 0);
	CPlane3Dfp32 ContactPlane(CVec3Dfp32(0, 0, 0), 0);

	// Takes a corner or edge point at squared distance _q when it is the nearest yet.
	auto Take = [&](fp32 _q, const CVec3Dfp32& _Point, const CVec3Dfp32& _Normal) {
		Best = _q;
		ContactPoint = _Point;
		CVec3Dfp32 n = _Normal;
		n.Normalize();
		ContactPlane = CPlane3Dfp32(n, -n.Dot(_Point));
		bFound = true;
	};

	const CVec3Dfp32* pPrev = &_pV[_piV[_nV - 1]];
	for (int i = 0; i < _nV; i++)
	{
		const CVec3Dfp32& Cur = _pV[_piV[i]];
		const CVec3Dfp32& Prev = *pPrev;
		pPrev = &Cur;
		CVec3Dfp32 h = _c - Cur;
		CVec3Dfp32 e = Prev - Cur;
		CVec3Dfp32 m;
		h.CrossProduct(e, m);
		if (!(m.Dot(_Plane.n) > 0.0f))
		{
			nInside++;
			continue;
		}

		// The centre lies outside this edge: its nearest point is on the edge's span
		// or at one of its ends.
		const fp32 ee = e.Dot(e);
		const fp32 s = e.Dot(h) / ee;
		if (s < 0.0f || s > 1.0f)
		{
			// Nearest to the end the projection passed: cur below 0, prev above 1.
			const CVec3Dfp32& End = (s < 0.0f) ? Cur : Prev;
			CVec3Dfp32 he = _c - End;
			fp32 q = he.Dot(he);
			if (q <= r2)
			{
				if (!_pInfo)
					return true;
				if (q < Best)
					Take(q, End, he);
			}
		}
		else
		{
			fp32 q = m.Dot(m) / ee;
			if (!(q <= r2))
				return false; // farther than r from the edge's line: the sphere misses
			if (!_pInfo)
				return true;
			if (q < Best)
			{
				CVec3Dfp32 es = e * s;
				Take(q, Cur + es, h - es);
			}
		}
	}

	if (nInside == _nV)
	{
		// The centre projects into the polygon.
		if (_pInfo)
		{
			_pInfo->m_bIsValid = 1;
			_pInfo->m_Plane = _Plane;
			_pInfo->m_Distance = std::abs(d) - _r;
			_pInfo->m_LocalPos = _c - _Plane.n * d;
			_pInfo->m_Velocity = CVec3Dfp32(0, 0, 0);
		}
		return true;
	}
	if (bFound)
	{
		if (_pInfo)
		{
			_pInfo->m_bIsValid = 1;
			_pInfo->m_Plane = ContactPlane;
			_pInfo->m_LocalPos = ContactPoint;
			_pInfo->m_Distance = std::sqrt(Best) - _r;
			_pInfo->m_Velocity = CVec3Dfp32(0, 0, 0);
		}
		return true;
	}
	return false;
}

bool BSPPhys_IntersectSphere_Triangle(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const CVec3Dfp32& _c,
	const CVec3Dfp32& _Centre, fp32 _r, CCollisionInfo* _pInfo)
{
	CVec3Dfp32 n;
	(_b - _a).CrossProduct(_c - _a, n);
	n.Normalize();
	CPlane3Dfp32 Plane(n, -n.Dot(_a));
	const CVec3Dfp32 lV[3] = {_a, _c, _b};
	static const uint16 liV[3] = {0, 1, 2};
	return BSPPhys_IntersectSphere_Polygon(lV, liV, 3, Plane, _Centre, _r, _pInfo);
}

// ---------------------------------------------------------------------------------
// Segment through polygon
// ---------------------------------------------------------------------------------
// The edge test over the corners _Corner(0) .. _Corner(_nV - 1).
template <class TCorner>
static bool LineInsideEdges(TCorner _Corner, int _nV, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	if (_nV <= 0)
		return false;
	const CVec3Dfp32 Dir = _p1 - _p0;
	// Edge (u, w) with a = w - p0: (w - u) x a . Dir > 0.001 means outside (1); an int,
	// so four edges combine without branches.
	auto Outside = [&](const CVec3Dfp32& u, const CVec3Dfp32& w) -> int {
		CVec3Dfp32 a = w - _p0, m;
		(w - u).CrossProduct(a, m);
		return m.Dot(Dir) > 0.001f;
	};
	int i = 0;
	const CVec3Dfp32* pU = &_Corner(_nV - 1);
	// Four edges a step while four remain.
	for (; i + 4 <= _nV; i += 4)
	{
		const CVec3Dfp32& w0 = _Corner(i);
		const CVec3Dfp32& w1 = _Corner(i + 1);
		const CVec3Dfp32& w2 = _Corner(i + 2);
		const CVec3Dfp32& w3 = _Corner(i + 3);
		if (Outside(*pU, w0) | Outside(w0, w1) | Outside(w1, w2) | Outside(w2, w3))
			return false;
		pU = &w3;
	}
	for (; i < _nV; i++)
	{
		const CVec3Dfp32& w = _Corner(i);
		if (Outside(*pU, w))
			return false;
		pU = &w;
	}
	return true;
}

bool BSPPhys_LineInsidePolygonEdges(
	const CVec3Dfp32* _pV, const uint16* _piV, int _nV, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	return LineInsideEdges([=](int _i) -> const CVec3Dfp32& { return _pV[_piV[_i]]; }, _nV, _p0, _p1);
}

bool BSPPhys_LineInsidePolygonEdges(const CVec3Dfp32* _pCorners, int _nV, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1)
{
	return LineInsideEdges([=](int _i) -> const CVec3Dfp32& { return _pCorners[_i]; }, _nV, _p0, _p1);
}

void BSPPhys_TakeNearer(CCollisionInfo& _Info, const CCollisionInfo& _Work, bool _bByTime)
{
	if (!_Info.m_bIsValid ||
		(_Work.m_bIsValid && (_bByTime ? _Work.m_Time < _Info.m_Time : _Work.m_Distance < _Info.m_Distance)))
		_Info = _Work;
}

void BSPPhys_CellCorners(const CSplineBrush& _Brush, int _iFace, uint32 _Cell, CVec3Dfp32* _pQ)
{
	const uint8 Levels = _Brush.m_lFaces[_iFace].m_BoundLevels;
	const fp32 ns = fp32(1 << (Levels & 15)), nt = fp32(1 << (Levels >> 4));
	const fp32 s = fp32(_Cell & 0x7fff), t = fp32(_Cell >> 16);
	_Brush.Face_EvalXYZ(_iFace, s / ns, t / nt, _pQ[0]);
	_Brush.Face_EvalXYZ(_iFace, (s + 1) / ns, t / nt, _pQ[1]);
	_Brush.Face_EvalXYZ(_iFace, (s + 1) / ns, (t + 1) / nt, _pQ[2]);
	_Brush.Face_EvalXYZ(_iFace, s / ns, (t + 1) / nt, _pQ[3]);
}
