// Node placement of the navigation-graph builder: the coverage matrix, the floods of the
// build's search, the start points (near the world's objects, then by a scan of the
// grid) and the slab-by-slab driver.
#include "WNavGraph.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "Server/WServer.h"
#include "WClass.h"

#include <algorithm>
#include <cfloat>

// ---------------------------------------------------------------------------------
// CCheckMatrix
// ---------------------------------------------------------------------------------
CXR_NavGraph_Builder::CCheckMatrix::CCheckMatrix(int16 _X, int16 _Y, int16 _H, int16 _Bottom)
	: m_StrideX(int32(std::max<int16>(_Y, 0)) * std::max<int16>(_H, 0)), m_StrideY(std::max<int16>(_H, 0)),
	  m_Bottom(_Bottom), m_DimX(std::max<int16>(_X, 0)), m_DimY(std::max<int16>(_Y, 0)), m_Height(std::max<int16>(_H, 0))
{
	// Three int16 extents can multiply to about 3.5e13, so the product is taken in 64 bits before
	// the size test below. The word count is rounded up: 65 cells take two words, 64 take one.
	const int64 nBits = int64(m_DimX) * m_DimY * m_Height;
	const int64 nWords = (nBits + 63) / 64;
	if (nWords > 0x7FFFFFFF)
		ThrowError_static("CCheckMatrix", CStr("A check matrix of %d x %d x %d cells is too large.", int(_X), int(_Y), int(_H)).Str());
	m_lBits.SetLen(int(nWords));
	if (nWords)
		std::fill(m_lBits.GetBasePtr(), m_lBits.GetBasePtr() + nWords, uint64(0));
}

// IndexOf gives a negative index for a cell the matrix does not hold, and the call then changes
// nothing. Otherwise the index splits into word and bit: cell 130 is bit 2 of word 2.
void CXR_NavGraph_Builder::CCheckMatrix::Set(int16 _x, int16 _y, int16 _z)
{
	const int64 i = IndexOf(_x, _y, _z);
	if (i >= 0)
		m_lBits.GetBasePtr()[i >> 6] |= uint64(1) << (i & 63);
}

void CXR_NavGraph_Builder::CCheckMatrix::Clear(int16 _x, int16 _y, int16 _z)
{
	const int64 i = IndexOf(_x, _y, _z);
	if (i >= 0)
		m_lBits.GetBasePtr()[i >> 6] &= ~(uint64(1) << (i & 63));
}

// ---------------------------------------------------------------------------------
// CPlacementStack
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Builder::CPlacementStack::Reserve(int _n)
{
	// Makes room for _n more pushes in one step. The new length is at least the old one, so the
	// list never shrinks here and the entries below m_nEntries stay in place.
	if (m_nEntries + _n >= m_lEntries.Len())
		m_lEntries.SetLen(m_nEntries + _n);
}

void CXR_NavGraph_Builder::CPlacementStack::Push(const CPlacementCandidate& _c)
{
	// A push without a matching Reserve still works, but then grows the list by a single entry
	// each time it is full.
	if (m_nEntries >= m_lEntries.Len())
		m_lEntries.SetLen(m_nEntries + 1);
	m_lEntries[m_nEntries++] = _c;
}

bool CXR_NavGraph_Builder::CPlacementStack::Pop(CPlacementCandidate& _c)
{
	// Last in, first out; _c keeps its old value when the stack is empty. The list itself is not
	// shortened, so its room serves later pushes.
	if (m_nEntries <= 0)
		return false;
	_c = m_lEntries[--m_nEntries];
	return true;
}

// ---------------------------------------------------------------------------------
// Floods
// ---------------------------------------------------------------------------------
int CXR_NavGraph_Builder::CNB_Pathfinder::MarkFlood(const TVector3Int16& _Cell, int _Radius, TThinArray<CFloodPoint>* _pList)
{
	// Floods outward from _Cell in two passes over the same open list: the first marks cells in
	// the check matrix up to the cost limit, the second collects what is left on the open list as
	// candidate points for new nodes. Returns the number of points written to _pList.
	if (!_pList || !m_pCheckMatrix || !m_pBlockNav)
		return 0;
	ResetSearch(_Cell, _Cell);
	CWBN_SearchNode* pNode = AllocNode();
	if (!pNode)
		return 0;
	// A start without ground under it is flagged as falling, so the flood treats it like the
	// airborne cells it reaches later.
	if (!m_pBlockNav->IsOnGroundImpl(_Cell, m_Radius))
		pNode->SetMoveFlags(WBN_MOVE_AIRBORNE);
	pNode->m_Estimate = 0;
	pNode->m_Cost = 0;
	pNode->m_Cell = _Cell;
	CWBN_SearchInstance::AddVisited(pNode);

	// Cover every cell within the radius, in order of F.
	struct CModeReset
	{
		// Puts the mode back to 0 even when PushChildren or the matrix throws; a search left in
		// mode 1 would expand differently in its next use.
		CNB_Pathfinder* m_pThis;
		~CModeReset() { m_pThis->m_Mode = 0; }
	} ModeReset {this};
	m_Mode = 1;
	// The estimate counts 16 per unit of radius: a radius of 32 stops the pass at the first node
	// with an estimate of 512 or more. That node is not marked; it becomes the first one of the
	// frontier pass.
	const int Limit = 16 * _Radius;
	while (pNode && int(pNode->m_Estimate) < Limit)
	{
		m_pCheckMatrix->Set(pNode->m_Cell);
		PushChildren(pNode);
		pNode = m_Open.Pop();
	}
	// Must come before the frontier pass, whose PushChildren calls run in mode 0.
	m_Mode = 0;
	// The open list ran dry inside the radius, so there is no frontier. _pList still holds its
	// earlier contents here, and callers must go by the returned count.
	if (!pNode)
		return 0;

	// The frontier: falls go on through covered cells until they land.
	int n = 0;
	_pList->Destroy();
	for (; pNode; pNode = m_Open.Pop())
	{
		// Airborne cells are marked and expanded instead of being reported, so a node is only
		// proposed where the mover has stopped falling.
		if (pNode->GetMoveFlags() & WBN_MOVE_AIRBORNE)
		{
			m_pCheckMatrix->Set(pNode->m_Cell);
			PushChildren(pNode);
			continue;
		}
		if (n >= _pList->Len())
			_pList->SetLen(_pList->Len() + 64);
		CFloodPoint& P = (*_pList)[n++];
		P.m_Pos = pNode->m_Cell;
		P.m_Cost = int16(pNode->GetKey());
	}
	// The list grew in blocks of 64; this cuts it to the points really written.
	_pList->SetLen(n);
	return n;
}

// ---------------------------------------------------------------------------------
// Start points
// ---------------------------------------------------------------------------------
bool CXR_NavGraph_Builder::CNB_Pathfinder::IsValidStart(const TVector3Int16& _Cell)
{
	// A covered cell is refused, which is what moves the start search on after each flood.
	// m_pBlockNav is used unchecked below, so callers test it first.
	if (!m_pCheckMatrix || m_pCheckMatrix->Test(_Cell))
		return false;
	return m_pBlockNav->IsOnGroundImpl(_Cell, m_Radius) && m_pBlockNav->IsTraversableImpl(_Cell, m_Radius, m_Height, 0, 0, 0);
}

bool CXR_NavGraph_Builder::CNB_Pathfinder::IsInside(const TVector3Int16& _Cell)
{
	return !m_pBlockNav->IsOutsideGridImpl(_Cell, m_Radius, m_Height);
}

// Looks for a valid start around _Cell at growing distance and returns the first hit, or (-1, -1,
// -1) when there is none within _Reach or _Cell itself is unset or outside the grid.
TVector3Int16 CXR_NavGraph_Builder::CNB_Pathfinder::FindNearestValid(const TVector3Int16& _Cell, int _Reach)
{
	const TVector3Int16 None(-1);
	if (_Cell == None || !m_pBlockNav || !IsInside(_Cell))
		return None;
	if (IsValidStart(_Cell))
		return _Cell;
	// A ring is sampled at eight points only, the straight directions before the diagonals. Ring 3
	// tests (x+3, y) and (x+3, y+3), for example, but not (x+3, y+1).
	static const int s_lDirs[8][2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
	auto Ring = [&](int _j, int _z, TVector3Int16& _Out) {
		for (const auto& d : s_lDirs)
		{
			const TVector3Int16 c(int16(_Cell.x + _j * d[0]), int16(_Cell.y + _j * d[1]), int16(_z));
			if (IsValidStart(c))
			{
				_Out = c;
				return true;
			}
		}
		return false;
	};
	// Down and Up shrink once the column leaves the grid on their side. The loop condition reads
	// them again, so it ends early when both sides are out.
	int Down = _Reach, Up = _Reach;
	TVector3Int16 Found;
	for (int i = 1; i <= std::max(Down, Up); i++)
	{
		if (i <= Down)
		{
			const TVector3Int16 c(_Cell.x, _Cell.y, int16(_Cell.z - i));
			if (!IsInside(c))
				Down = i;
			else if (IsValidStart(c))
				return c;
		}
		if (i <= Up)
		{
			const TVector3Int16 c(_Cell.x, _Cell.y, int16(_Cell.z + i));
			if (!IsInside(c))
				Up = i;
			else if (IsValidStart(c))
				return c;
		}
		// Ring size and height difference add up to i: for i = 3, ring 1 is tried two levels below
		// and above, ring 2 one level, and ring 3 on the cell's own level. The d != 0 test keeps
		// that last level from being tried twice.
		for (int j = 1; j <= std::min(i, _Reach); j++)
		{
			const int d = i - j;
			if (d <= Down && Ring(j, _Cell.z - d, Found))
				return Found;
			if (d != 0 && d <= Up && Ring(j, _Cell.z + d, Found))
				return Found;
		}
	}
	return None;
}

TVector3Int16 CXR_NavGraph_Builder::CNB_Pathfinder::FindStartFromObjects(CWorld_Server* _pWServer, int& _iObject)
{
	const TVector3Int16 None(-1);
	// A count of -1 means the list is not built yet. It is built for the height range of the
	// current check matrix, and later calls reuse it together with its bounding box.
	if (m_nObjects == -1)
	{
		m_liObjects.Clear();
		// The box starts inside out, so the first accepted position sets both corners.
		CVec3Dfp32 BoxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX), BoxMin(FLT_MAX, FLT_MAX, FLT_MAX);
		if (_pWServer && m_pCheckMatrix && m_pBlockNav)
		{
			CVec3Dfp32 Low, High;
			m_pBlockNav->GetWorldPos(Low, TVector3Int16(0, 0, m_pCheckMatrix->GetBottom()));
			m_pBlockNav->GetWorldPos(High, TVector3Int16(0, 0, m_pCheckMatrix->GetTop()));
			CWS_SelectionScope Sel(_pWServer);
			_pWServer->Selection_AddAll(Sel.m_iSel);
			const uint16* piObj = nullptr;
			const int n = _pWServer->Selection_Get(Sel.m_iSel, &piObj);
			for (int i = 0; i < n; i++)
			{
				CWObject* pObj = _pWServer->Object_Get(piObj[i]);
				if (!pObj)
					continue;
				const CVec3Dfp32 p(pObj->m_LinkedPos.k[3][0], pObj->m_LinkedPos.k[3][1], pObj->m_LinkedPos.k[3][2]);
				// Written as a negated range so that a height that is not a number is rejected as
				// well.
				if (!(p.k[2] >= Low.k[2] && p.k[2] <= High.k[2]))
					continue;
				m_liObjects.Add(int16(piObj[i]));
				for (int k = 0; k < 3; k++)
				{
					BoxMax.k[k] = std::max(BoxMax.k[k], p.k[k]);
					BoxMin.k[k] = std::min(BoxMin.k[k], p.k[k]);
				}
			}
		}
		m_nObjects = m_liObjects.Len();
		TVector3Int16 c;
		m_pBlockNav->GetGridPos(c, BoxMax);
		// The box is widened by 8 cells on each side. ScanForStart takes it as the region to
		// search in fine steps.
		m_ObjectBoxMax = c + TVector3Int16(8, 8, 8);
		m_pBlockNav->GetGridPos(c, BoxMin);
		m_ObjectBoxMin = c - TVector3Int16(8, 8, 8);
	}
	// Resumes at the object that gave the last start, not after it, because its surroundings may
	// hold further uncovered cells. The index moves on once nothing valid is left within 5 cells,
	// which relies on the caller covering each start it receives.
	for (int i = std::max(_iObject, 0); i < m_nObjects; i++)
	{
		CWObject* pObj = _pWServer ? _pWServer->Object_Get(m_liObjects[i]) : nullptr;
		if (!pObj)
			continue;
		TVector3Int16 c;
		m_pBlockNav->GetGridPos(c, CVec3Dfp32(pObj->m_LinkedPos.k[3][0], pObj->m_LinkedPos.k[3][1], pObj->m_LinkedPos.k[3][2]));
		const TVector3Int16 q = FindNearestValid(c, 5);
		if (q != None)
		{
			_iObject = i;
			return q;
		}
	}
	// Tells GetNextStart that the objects are used up and the grid scan takes over.
	_iObject = m_nObjects;
	return None;
}

TVector3Int16 CXR_NavGraph_Builder::CNB_Pathfinder::ScanForStart(TVector3Int16& _Cursor, int _ZReach,
	const TVector3Int16& _P, const TVector3Int16& _Q)
{
	const TVector3Int16 None(-1);
	if (!m_pCheckMatrix || !m_pBlockNav)
		return None;
	TVector3Int16 Dim;
	m_pBlockNav->GetGridDimensions(Dim);
	const int X = Dim.x, Y = Dim.y, Z = Dim.z, R = m_Radius;
	// The top layer is lowered so that m_Height cells still fit below the grid's ceiling.
	const int zTop = std::min<int>(_Cursor.z, Z - m_Height), zLow = std::max(0, _Cursor.z - _ZReach);
	bool bFirstLayer = true, bFirstRow = true;
	for (int z = zTop; z >= zLow;)
	{
		for (int y = bFirstLayer ? std::max<int>(_Cursor.y, R) : R; y < Y - R - 1;)
		{
			for (int x = bFirstRow ? std::max<int>(_Cursor.x, R) : R; x < X - R - 1;)
			{
				const TVector3Int16 c {int16(x), int16(y), int16(z)};
				// The cursor is stored before the test, so the next call resumes at this very
				// cell. By then it is covered, fails the test, and the scan steps on.
				_Cursor = c;
				if (IsValidStart(c))
					return c;
				// Coarse steps far from the objects, fine ones near them. With a box ending at x =
				// 100, x = 131 still advances by 8 and x = 132 by 32.
				x += (x > _P.x + 31 || x < _Q.x - 31) ? 32 : 8;
			}
			bFirstRow = false;
			y += (y > _P.y + 31 || y < _Q.y - 31) ? 32 : 8;
		}
		bFirstLayer = false;
		// Cleared again here because the row loop may not have run at all, and the cursor's x must
		// not carry over to a lower layer.
		bFirstRow = false;
		z -= (z > _P.z + 7 || z < _Q.z - 7) ? 8 : 1;
	}
	return None;
}

TVector3Int16 CXR_NavGraph_Builder::CNB_Pathfinder::GetNextStart(CWorld_Server* _pWServer, int& _iObject, TVector3Int16& _Cursor)
{
	// The objects come first. A count of -1 forces the first call through FindStartFromObjects,
	// which also sets the box that ScanForStart needs.
	if (m_nObjects == -1 || _iObject < m_nObjects)
	{
		const TVector3Int16 c = FindStartFromObjects(_pWServer, _iObject);
		if (c != TVector3Int16(-1))
			return c;
	}
	const int ZReach = m_pCheckMatrix ? m_pCheckMatrix->GetTop() - m_pCheckMatrix->GetBottom() : 1000;
	return ScanForStart(_Cursor, ZReach, m_ObjectBoxMax, m_ObjectBoxMin);
}

// ---------------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------------
int64 CXR_NavGraph_Builder::PlaceNodes(CNB_Pathfinder& _Search, CWorld_Server* _pWServer, const TVector3Int16& _Start)
{
	TVector3Int16 Dim(0);
	if (_Search.m_pBlockNav)
		_Search.m_pBlockNav->GetGridDimensions(Dim);
	const int X = std::max<int>(Dim.x, 0), Y = std::max<int>(Dim.y, 0), Z = std::max<int>(Dim.z, 0);
	int H = 0, nSlabs = 0;
	GetSlabs(X, Y, Z, H, nSlabs);
	// The slab that contains the start, limited to the last one: with H = 100, a start at z = 250
	// gives slab 2. A negative z falls back to slab 0.
	const int s0 = (_Start.z >= 0 && H > 0) ? std::min(_Start.z / H, std::max(nSlabs - 1, 0)) : 0;
	LogToSystemLog(CStr("Creating initial check matrix. Matrix height %d, %d subdivisions necessary", H, nSlabs));
	CCheckMatrix Matrix(int16(X), int16(Y), int16(H), int16(s0 * H));
	_Search.SetCheckMatrix(&Matrix);
	struct CMatrixReset
	{
		// The matrix is a local variable; the guard takes its address out of the search on every
		// way out, exceptions included.
		CNB_Pathfinder& m_Search;
		~CMatrixReset() { m_Search.m_pCheckMatrix = nullptr; }
	} MatrixReset {_Search};
	int iObject = 0;
	TVector3Int16 Cursor(0, 0, Matrix.GetTop());

	const int64 Start = MRTC_SystemInfo::OS_Clock();
	LogToSystemLog("(NavGraph) Placing nodes...");
	LogToSystemLog("(NavGraph) Find initial start position.");
	TVector3Int16 p = _Search.FindNearestValid(_Start, 20);
	if (p == TVector3Int16(-1))
		p = _Search.GetNextStart(_pWServer, iObject, Cursor);

	TList_Vector<int> lOrder;
	GetSlabOrder(s0, nSlabs, lOrder);
	// The first pass works on the matrix and start prepared above for slab s0. Later passes
	// rebuild both, and restart the object index and cursor, which are only meaningful within one
	// slab.
	for (int iSlab = 0; iSlab < lOrder.Len(); iSlab++)
	{
		if (iSlab > 0)
		{
			Matrix = CCheckMatrix(int16(X), int16(Y), int16(H), int16(lOrder[iSlab] * H));
			_Search.SetCheckMatrix(&Matrix);
			iObject = 0;
			Cursor = TVector3Int16(0, 0, Matrix.GetTop());
			p = m_bNodeLimitReached ? TVector3Int16(-1) : _Search.GetNextStart(_pWServer, iObject, Cursor);
		}
		while (p != TVector3Int16(-1) && !m_bNodeLimitReached)
		{
			if (m_nConstructionNodes >= MAXNODES)
			{
				m_bNodeLimitReached = true;
				LogToSystemLog(CStr("(NavGraph) WARNING: Node limit of %d reached, node placement stopped.", int(MAXNODES)));
				break;
			}
			LogToSystemLog(CStr("(NavGraph) Place nodes starting with (%d, %d, %d)", int(p.x), int(p.y), int(p.z)));
			const int16 i = AddNode(p);
			// Without this mark GetNextStart could hand out the same cell again.
			Matrix.Set(p);
			PlaceNodesFrom(_Search, i);
			LogToSystemLog(CStr("(NavGraph) Placed nodes starting with (%d, %d, %d). %d nodes placed in total.", int(p.x),
				int(p.y), int(p.z), int(m_nConstructionNodes)));
			p = m_bNodeLimitReached ? TVector3Int16(-1) : _Search.GetNextStart(_pWServer, iObject, Cursor);
		}
	}
	// The clock reading from before the first start search, not an elapsed time.
	return Start;
}

// Spreads nodes from _iNode depth first: each flood's frontier points go on the stack, and a
// popped point that is still uncovered becomes a node, gets an edge from the flood's origin and
// starts its own flood.
void CXR_NavGraph_Builder::PlaceNodesFrom(CNB_Pathfinder& _Search, int16 _iNode)
{
	CPlacementStack Stack;
	Stack.m_lEntries.SetLen(STACKCAPACITY);
	TThinArray<CFloodPoint> lPoints;
	const int Spacing = m_NodeSpacing;
	auto PushFlood = [&](int16 _iFrom, int _n) {
		Stack.Reserve(_n);
		// Pushed from last to first, so that the flood's first point is popped first.
		for (int k = _n - 1; k >= 0; k--)
		{
			CPlacementCandidate c;
			c.m_iFrom = _iFrom;
			c.m_Cost = lPoints[k].m_Cost;
			c.m_Pos = lPoints[k].m_Pos;
			Stack.Push(c);
		}
	};
	PushFlood(_iNode, _Search.MarkFlood(m_lConstructionNodes[_iNode].m_Pos, Spacing, &lPoints));

	CPlacementCandidate c;
	CCheckMatrix& Matrix = *_Search.m_pCheckMatrix;
	while (Stack.Pop(c))
	{
		// A flood run after this point was pushed may have covered it; it then gets neither node
		// nor edge.
		if (Matrix.Test(c.m_Pos))
			continue;
		if (m_nConstructionNodes >= MAXNODES)
		{
			// Points left on the stack are dropped, and the flag also ends the loops in
			// PlaceNodes.
			m_bNodeLimitReached = true;
			LogToSystemLog(CStr("(NavGraph) WARNING: Node limit of %d reached, node placement stopped.", int(MAXNODES)));
			return;
		}
		const int16 j = AddNode(c.m_Pos);
		Matrix.Set(c.m_Pos);
		AddEdge(c.m_iFrom, j, c.m_Cost);
		PushFlood(j, _Search.MarkFlood(c.m_Pos, Spacing, &lPoints));
		// The total is unknown, so the bar wraps every 8192 nodes: 12288 nodes show as 0.5.
		MRTC_SetProgress(fp32(m_nConstructionNodes % 8192) / 8192.0f, 0);
	}
}
