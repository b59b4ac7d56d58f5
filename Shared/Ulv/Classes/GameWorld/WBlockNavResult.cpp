// The grid search result: the path built from a search's parent chain, its
// post-processing into stops, turns and straight stretches, the side markings and
// the text dump.
#include "WBlockNavResult.h"

#include "MFile.h"
#include "MRTC_System.h"
#include "XRBlockNav.h"

#include <cstdlib>

// Turns the parent chain of a grid search, linked from its last node back to the start, into an
// array of points in walking order. Build shortens the chain, copies cells, positions and flags
// into m_lNodes and runs ProcessNodes with no time limit. ProcessNodes works in stages that need
// each other's results: directions, then turns and stops, then straight stretches through
// CanMerge, then the first special point. m_Progress keeps the stage and point reached, so a call
// that ran out of time resumes there. The Mark methods read the point directions and the grid and
// body size of the search passed in, so they belong after Build and need that search's parameters
// unchanged.
MRTC_IMPLEMENT_DYNAMIC(CWBN_SearchResult, CReferenceCount);

namespace
{
inline int Sign(int _v)
{
	return (_v > 0) - (_v < 0);
}

// The labels of the point flags, in the order the dump writes them.
const struct
{
	uint32 m_Flag;
	const char* m_pLabel;
} g_lLabels[] = {
	{WBN_POINT_AIRBORNE, " Airborne"}, {WBN_POINT_JUMP, " Jump"}, {WBN_POINT_CROUCH, " Crouch"},
	{WBN_POINT_INTERMEDIATE, " Intermediate"}, {WBN_POINT_STOP, " Stop"}, {WBN_POINT_RIGHTTURN, " RightTurn"},
	{WBN_POINT_LEFTTURN, " LeftTurn"}, {WBN_POINT_RIGHTEDGE, " RightEdge"}, {WBN_POINT_LEFTEDGE, " LeftEdge"},
	{WBN_POINT_FRONTEDGE, " FrontEdge"}, {WBN_POINT_BACKEDGE, " BackEdge"}, {WBN_POINT_RIGHTWALL, " RightWall"},
	{WBN_POINT_LEFTWALL, " LeftWall"}, {WBN_POINT_FRONTWALL, " FrontWall"}, {WBN_POINT_BACKWALL, " BackWall"},
	{WBN_POINT_RIGHTDANGER, " RightDanger"}, {WBN_POINT_LEFTDANGER, " LeftDanger"},
	{WBN_POINT_FRONTDANGER, " FrontDanger"}, {WBN_POINT_BACKDANGER, " BackDanger"},
};

// A point's direction d, its right-hand side p ((0, -1) for the direction (0, 0)).
struct CSides
{
	// The declaration order matters: members are initialised in this order, and the right-hand
	// side is computed from the direction. Direction (1, 0) gives the side (0, -1).
	int m_dx, m_dy, m_px, m_py;
	explicit CSides(const CWBN_SearchResultNode& _Node)
		: m_dx(_Node.GetDirX()), m_dy(_Node.GetDirY()), m_px(m_dy), m_py(-m_dx)
	{
		if (!m_dx && !m_dy)
		{
			m_px = 0;
			m_py = -1;
		}
	}
};
} // namespace

// Leaves m_Progress and m_NodeRadius alone; Build sets both again.
void CWBN_SearchResult::Reset()
{
	m_lNodes.SetLen(0);
	m_Cost = 0;
	m_iFirstSpecial = 0;
}

// A null source leaves an empty result. The source must be another object, because this one is
// emptied before anything is read.
void CWBN_SearchResult::Copy(const CWBN_SearchResult* _pSource)
{
	Reset();
	if (!_pSource)
		return;
	m_lNodes.SetLen(_pSource->m_lNodes.Len());
	for (int i = 0; i < m_lNodes.Len(); i++)
		m_lNodes[i] = _pSource->m_lNodes[i];
	m_NodeRadius = _pSource->m_NodeRadius;
	m_Cost = _pSource->m_Cost;
}

int CWBN_SearchResult::GetCost()
{
	return m_Cost;
}

int CWBN_SearchResult::GetFirstSpecial()
{
	return m_iFirstSpecial;
}

// The volume is an upright capsule: the height difference is first shortened by the radius, so a
// point straight above or below counts up to 2 r away. With r = 10 and dz = 16, 6 remains and the
// horizontal distance may be up to 8 (36 + 64 = 100). The index is not checked here.
bool CWBN_SearchResult::IsAtNode(int _iNode, fp32 _x, fp32 _y, fp32 _z)
{
	const CWBN_SearchResultNode& N = m_lNodes[_iNode];
	const fp32 r = m_NodeRadius;
	const fp32 dx = _x - N.m_Pos.k[0], dy = _y - N.m_Pos.k[1];
	fp32 dz = _z - N.m_Pos.k[2];
	if (dz > 0.0f)
		dz = std::max(0.0f, dz - r);
	else if (dz < 0.0f)
		dz = std::min(0.0f, dz + r);
	return dx * dx + dy * dy + dz * dz <= r * r;
}

bool CWBN_SearchResult::IsAtNode2D(int _iNode, fp32 _x, fp32 _y, fp32)
{
	const CWBN_SearchResultNode& N = m_lNodes[_iNode];
	const fp32 dx = _x - N.m_Pos.k[0], dy = _y - N.m_Pos.k[1];
	return dx * dx + dy * dy <= m_NodeRadius * m_NodeRadius;
}

// Numbers the eight directions clockwise as seen with y up: (1, 0) is 0, (0, -1) is 2, (-1, 0) is
// 4 and (0, 1) is 6. Growing numbers turn toward the side CSides calls right. (0, 0) also gives 0,
// so callers can't tell it from (1, 0).
int CWBN_SearchResult::OctantOf(int _dx, int _dy)
{
	static const int s_lOctant[3][3] = {
		// dy = -1, 0, 1
		{3, 4, 5}, // dx = -1
		{2, 0, 6}, // dx = 0
		{1, 0, 7}, // dx = 1
	};
	return s_lOctant[Sign(_dx) + 1][Sign(_dy) + 1];
}

// Whether the standing height J doesn't fit at a cell. Only the layers from H up to J - 1 are
// read, those a standing body adds to the searched one: H = 4 and J = 6 read z + 4 and z + 5. With
// J no larger than H there is nothing to read.
bool CWBN_SearchResult::IsCrouch(const TVector3Int16& _Cell, CWBN_SearchInstance* _pSearch)
{
	CXR_BlockNav_Grid* pGrid = _pSearch->m_pGrid;
	const int R = _pSearch->m_Params.m_CellRadius, H = _pSearch->m_Params.m_CellHeight;
	const int J = _pSearch->m_Params.m_CellStandHeight;
	// Standing would reach above the grid. With 64 layers and J = 6, z = 58 still fits (58..63)
	// and z = 59 is a crouch. This also keeps the loop below from reading past the top layer.
	if (_Cell.z > pGrid->CellGridDim.z - J)
		return true;
	for (int z = _Cell.z + H; z < _Cell.z + J; z++)
		for (int y = _Cell.y - R; y <= _Cell.y + R; y++)
			for (int x = _Cell.x - R; x <= _Cell.x + R; x++)
				if ((pGrid->GetCellValue(TVector3Int32(x, y, z)) & (XR_CELL_FREE | XR_CELL_NOENTRY)) != XR_CELL_FREE)
					return true;
	return false;
}

// ---------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------
void CWBN_SearchResult::Build(CWBN_SearchNode* _pNode, CWBN_SearchInstance* _pSearch, bool _bPartial)
{
	// Missing input leaves an empty result, not the previous path.
	Reset();
	if (!_pNode || !_pSearch || !_pSearch->m_pGrid)
		return;

	// A partial path ends on ground.
	CWBN_SearchNode* pLast = _pNode;
	// Stops at the start at the latest, so at least one node is left and the array accesses below
	// are valid.
	if (_bPartial)
		while ((pLast->GetMoveFlags() & (WBN_MOVE_AIRBORNE | WBN_MOVE_JUMP)) && pLast->m_pParent)
			pLast = pLast->m_pParent;

	// A single airborne node between two grounded ones is skipped; count the chain.
	int n = 0;
	for (CWBN_SearchNode* p = pLast; p; p = p->m_pParent)
	{
		for (;;)
		{
			CWBN_SearchNode* pParent = p->m_pParent;
			if (!pParent || !(pParent->GetMoveFlags() & WBN_MOVE_AIRBORNE) || (pParent->GetMoveFlags() & WBN_MOVE_JUMP) ||
				!pParent->m_pParent || (p->GetMoveFlags() & WBN_MOVE_AIRBORNE) ||
				(pParent->m_pParent->GetMoveFlags() & WBN_MOVE_AIRBORNE))
				break;
			// This relinks the search's own nodes, so the second walk below sees the same
			// shortened chain that is counted here. The new parent is grounded, so the next pass
			// of the inner loop breaks.
			p->m_pParent = pParent->m_pParent;
		}
		n++;
	}

	m_NodeRadius = _pSearch->m_pGrid->UnitsPerCell;
	// The cost is that of the node passed in, even when a partial path was cut back to an earlier
	// one.
	m_Cost = _pNode->m_Cost;
	m_lNodes.SetLen(n);
	// A node's jump flag describes the move that led to it, while a point's flag describes the
	// move that leaves it. As the walk runs from last to first, the flag is carried one step on to
	// the take-off point.
	uint32 Carry = 0;
	CWBN_SearchNode* p = pLast;
	for (int i = n - 1; i >= 0; i--, p = p->m_pParent)
	{
		uint32 Flags = Carry;
		if (IsCrouch(p->m_Cell, _pSearch))
			Flags |= WBN_POINT_CROUCH;
		if (p->GetMoveFlags() & WBN_MOVE_AIRBORNE)
			Flags |= WBN_POINT_AIRBORNE;
		CWBN_SearchResultNode& Point = m_lNodes[i];
		Point.m_Pos = _pSearch->GetCellCenter(p->m_Cell);
		Point.m_Cell = p->m_Cell;
		Point.m_Flags = Flags;
		Point.m_MoveDir = 0;
		// A default that survives only in a path of one point; with more points ProcessNodes sets
		// every direction.
		Point.SetDir(1, 0);
		Carry = (p->GetMoveFlags() & WBN_MOVE_JUMP) ? WBN_POINT_JUMP : 0;
	}
	// The ends take the exact positions asked for instead of cell centres. The last point does so
	// only when it is the node that reached the goal, so a partial path ends at its cell's centre.
	// In a found path of one point the destination wins.
	m_lNodes[0].m_Pos = _pSearch->m_Params.m_SrcPos;
	if (_pSearch->m_pFound && _pSearch->m_pFound == pLast)
		m_lNodes[n - 1].m_Pos = _pSearch->m_Params.m_DstPos;

	m_Progress = 0;
	ProcessNodes(_pSearch, -1.0);
}

// ---------------------------------------------------------------------------------
// Post-processing
// ---------------------------------------------------------------------------------
void CWBN_SearchResult::ProcessNodes(CWBN_SearchInstance*, fp64 _Budget)
{
	// The counter runs through 3 n values. For n = 5, 1..4 set directions, 5..9 find turns and
	// stops, 10..14 are anchors of straight stretches and 15 is done. The number of points must
	// therefore not change between two calls for the same path.
	const int n = m_lNodes.Len();
	if (!n)
	{
		m_iFirstSpecial = 0;
		return;
	}
	const int64 Start = MRTC_SystemInfo::OS_Clock();
	// A negative budget means no limit. Time is checked only after a point or stretch is finished,
	// so even a zero budget makes progress on each call.
	const fp64 Limit = _Budget < 0.0 ? -1.0 : _Budget * fp64(MRTC_GetSystemInfo().m_CPUFrequency64);
	auto OutOfTime = [&]() { return Limit >= 0.0 && fp64(MRTC_SystemInfo::OS_Clock() - Start) > Limit; };
	CWBN_SearchResultNode* P = m_lNodes.GetBasePtr();
	// Only the signs of the cell difference count, so a direction is one of eight. A purely
	// vertical move has none and takes the fallback point's direction, which must be set already;
	// without a fallback it becomes (1, 0).
	auto Dir = [&](int _i, int _j, int _iFallback) {
		int dx = Sign(P[_j].m_Cell.x - P[_i].m_Cell.x), dy = Sign(P[_j].m_Cell.y - P[_i].m_Cell.y);
		if (!dx && !dy)
		{
			if (_iFallback < 0)
				dx = 1;
			else
			{
				dx = P[_iFallback].GetDirX();
				dy = P[_iFallback].GetDirY();
			}
		}
		P[_i].SetDir(dx, dy);
	};

	// A: the start.
	if (m_Progress == 0)
	{
		P[0].m_Flags |= WBN_POINT_STOP;
		if (n > 1)
			Dir(0, 1, -1);
		m_Progress = 1;
	}
	// B: directions toward the next point, and the goal.
	while (m_Progress >= 1 && m_Progress < n)
	{
		const int i = m_Progress;
		if (i <= n - 2)
			Dir(i, i + 1, i - 1);
		else
		{
			P[n - 1].m_Flags |= WBN_POINT_STOP;
			if (n >= 2)
				P[n - 1].SetDir(P[n - 2].GetDirX(), P[n - 2].GetDirY());
		}
		m_Progress++;
		if (OutOfTime())
			return;
	}
	// C: turns and stops.
	while (m_Progress >= n && m_Progress < 2 * n)
	{
		const int i = m_Progress - n;
		if (i >= 1)
		{
			// The change of direction in eighths of a full turn, where 8 is added to keep it from
			// going negative. From (1, 0) to (0, -1) it is 2, a right turn; from (1, 0) to (0, 1)
			// it is 6, a left turn. A reversal is 4 and gets both flags, while 1 and 7, a bend of
			// 45 degrees, get none.
			const int t = (OctantOf(P[i].GetDirX(), P[i].GetDirY()) - OctantOf(P[i - 1].GetDirX(), P[i - 1].GetDirY()) + 8) & 7;
			if (t >= 2 && t <= 4)
				P[i].m_Flags |= WBN_POINT_RIGHTTURN;
			if (t >= 4 && t <= 6)
				P[i].m_Flags |= WBN_POINT_LEFTTURN;
		}
		// Both ends are left out: they carry the stop flag already, and the last point has no
		// successor to read.
		if (i >= 1 && i <= n - 2)
		{
			const bool bTurn = P[i].m_Flags & (WBN_POINT_RIGHTTURN | WBN_POINT_LEFTTURN);
			// A stop is needed where a turn follows an airborne point or coincides with a
			// take-off, and where the next point lies straight above or below.
			if ((bTurn && (P[i - 1].m_Flags & WBN_POINT_AIRBORNE)) || (bTurn && (P[i].m_Flags & WBN_POINT_JUMP)) ||
				(P[i + 1].m_Cell.x == P[i].m_Cell.x && P[i + 1].m_Cell.y == P[i].m_Cell.y))
				P[i].m_Flags |= WBN_POINT_STOP;
		}
		m_Progress++;
		if (OutOfTime())
			return;
	}
	// D: straight stretches. The anchor is kept in the progress counter.
	while (m_Progress >= 2 * n && m_Progress < 3 * n)
	{
		const int a = m_Progress - 2 * n;
		if (a >= n - 1)
		{
			m_Progress = 3 * n;
			break;
		}
		// Points after the anchor are absorbed until CanMerge refuses one, which becomes the next
		// anchor. With n = 5 and anchor 0, absorbing 1 and 2 leaves the counter at 13, so anchor 3
		// is next. CanMerge refuses the last point, so j stays below n.
		int j = a + 1;
		while (CanMerge(j, a))
			P[j++].m_Flags |= WBN_POINT_INTERMEDIATE;
		m_Progress = 2 * n + j;
		if (OutOfTime())
			return;
	}
	// E: the first special point.
	m_iFirstSpecial = n;
	for (int i = 0; i < n; i++)
		if (P[i].m_Flags & WBN_POINT_SPECIAL)
		{
			m_iFirstSpecial = i;
			break;
		}
}

// Whether point _j can be absorbed into the stretch anchored at _a. It expects to be asked for
// rising _j from _a + 1, because m_bTurnSeen carries over from one call to the next.
bool CWBN_SearchResult::CanMerge(int _j, int _a)
{
	const int n = m_lNodes.Len();
	if (_j <= 0 || _j >= n - 1)
		return false;
	const CWBN_SearchResultNode& J = m_lNodes[_j];
	const CWBN_SearchResultNode& A = m_lNodes[_a];
	// Comes before the flag comparison so that the points of a flight merge whatever their
	// directions and other flags.
	if ((J.m_Flags & WBN_POINT_AIRBORNE) && (m_lNodes[_j - 1].m_Flags & (WBN_POINT_AIRBORNE | WBN_POINT_JUMP)))
		return true;
	// The path's start carries the stop flag, so a grounded point without it doesn't merge into a
	// stretch anchored there.
	if (J.m_Flags != A.m_Flags || (J.m_Flags & 0x60072))
		return false;
	// Keeps the last upright point before a crouch.
	if ((m_lNodes[_j + 1].m_Flags & WBN_POINT_CROUCH) && !(J.m_Flags & WBN_POINT_CROUCH))
		return false;
	const bool bSameDir = J.GetDirX() == A.GetDirX() && J.GetDirY() == A.GetDirY();
	if (J.m_Flags & 0x91980)
		return bSameDir;
	if (_j == _a + 1)
		m_bTurnSeen = false;
	// Without a bend a stretch may be of any length. Once one point was off the anchor's
	// direction, it ends at most three points after the anchor: with anchor 0 and a bend at 2,
	// point 3 can still merge but point 4 can't.
	if (bSameDir)
		return !(m_bTurnSeen && _j - _a > 3);
	m_bTurnSeen = true;
	// Only a bend of 45 degrees to either side is tolerated, and only close to the anchor.
	const int d = (OctantOf(J.GetDirX(), J.GetDirY()) - OctantOf(A.GetDirX(), A.GetDirY()) + 8) & 7;
	return (d == 1 || d == 7) && _j - _a <= 3;
}

// ---------------------------------------------------------------------------------
// Side markings
// ---------------------------------------------------------------------------------
void CWBN_SearchResult::MarkEdges(int _i, CWBN_SearchInstance* _pSearch)
{
	CWBN_SearchResultNode& N = m_lNodes[_i];
	if (N.m_Flags & WBN_POINT_AIRBORNE)
		return;
	CWorld_BlockNav* pNav = _pSearch->m_pBlockNav;
	CXR_BlockNav_Grid* pGrid = _pSearch->m_pGrid;
	const int R = _pSearch->m_Params.m_CellRadius, H = _pSearch->m_Params.m_CellHeight;
	auto Value = [&](int _x, int _y, int _z) { return pGrid->GetCellValue(TVector3Int32(_x, _y, _z)); };
	// A drop needs three open cells below the level. From z = 10, ground at 9, 8 or 7 is no edge,
	// but a free cell at 7 under free cells at 9 and 8 is. Slippery or no-entry cells count as a
	// drop as soon as they are met, and so does leaving the grid.
	auto Drop = [&](int _x, int _y, int _z) {
		if (pNav->IsOutsideGridImpl(TVector3Int16(int16(_x), int16(_y), int16(_z)), R, H))
			return true;
		for (int k = 1; k <= 2; k++)
		{
			const int v = Value(_x, _y, _z - k);
			if (v & (XR_CELL_SLIPPERY | XR_CELL_NOENTRY))
				return true;
			if (!(v & XR_CELL_FREE))
				return false;
		}
		return pNav->IsOutsideGridImpl(TVector3Int16(int16(_x), int16(_y), int16(_z - 1)), R, H) ||
			   (Value(_x, _y, _z - 3) & (XR_CELL_FREE | XR_CELL_SLIPPERY | XR_CELL_NOENTRY)) != 0;
	};
	const CSides S(N);
	const int x = N.m_Cell.x, y = N.m_Cell.y, z = N.m_Cell.z;
	if (Drop(x + R * S.m_dx, y + R * S.m_dy, z))
		N.m_Flags |= WBN_POINT_FRONTEDGE;
	if (Drop(x - R * S.m_dx, y - R * S.m_dy, z))
		N.m_Flags |= WBN_POINT_BACKEDGE;
	if (Drop(x + R * S.m_px, y + R * S.m_py, z))
		N.m_Flags |= WBN_POINT_RIGHTEDGE;
	if (Drop(x - R * S.m_px, y - R * S.m_py, z))
		N.m_Flags |= WBN_POINT_LEFTEDGE;
}

namespace
{
// The side pattern of walls and dangers: for front, back, right and left, the centre
// cell R + 1 away and the cells 1..R to both sides of it along the side's line.
template <class TTest>
uint32 SideMarks(const CWBN_SearchResultNode& _N, int _R, const uint32 (&_lFlags)[4], TTest _Test)
{
	// For R = 1, direction (1, 0) and cell (10, 10), the front centre is (12, 10) and its
	// neighbours are (12, 9) and (12, 11). For a diagonal direction the line runs diagonally too.
	// One hit marks the whole side.
	const CSides S(_N);
	const int lSide[4][2] = {{S.m_dx, S.m_dy}, {-S.m_dx, -S.m_dy}, {S.m_px, S.m_py}, {-S.m_px, -S.m_py}};
	uint32 Flags = 0;
	for (int s = 0; s < 4; s++)
	{
		const int sx = lSide[s][0], sy = lSide[s][1];
		const int cx = _N.m_Cell.x + (_R + 1) * sx, cy = _N.m_Cell.y + (_R + 1) * sy;
		// Along the line: the perpendicular of the side's direction.
		const int lx = sy, ly = -sx;
		bool bHit = _Test(cx, cy, int(_N.m_Cell.z));
		for (int k = 1; k <= _R && !bHit; k++)
			bHit = _Test(cx + k * lx, cy + k * ly, int(_N.m_Cell.z)) || _Test(cx - k * lx, cy - k * ly, int(_N.m_Cell.z));
		if (bHit)
			Flags |= _lFlags[s];
	}
	return Flags;
}
} // namespace

// The two lowest layers are ignored, so an obstacle up to two cells high is no wall; H = 4 reads z
// + 2 and z + 3. Places outside the grid are not walls: MarkDangers reports them instead.
void CWBN_SearchResult::MarkWalls(int _i, CWBN_SearchInstance* _pSearch)
{
	CWBN_SearchResultNode& N = m_lNodes[_i];
	CWorld_BlockNav* pNav = _pSearch->m_pBlockNav;
	CXR_BlockNav_Grid* pGrid = _pSearch->m_pGrid;
	const int R = _pSearch->m_Params.m_CellRadius, H = _pSearch->m_Params.m_CellHeight;
	static const uint32 s_lFlags[4] = {WBN_POINT_FRONTWALL, WBN_POINT_BACKWALL, WBN_POINT_RIGHTWALL, WBN_POINT_LEFTWALL};
	N.m_Flags |= SideMarks(N, R, s_lFlags, [&](int _x, int _y, int _z) {
		if (pNav->IsOutsideGridImpl(TVector3Int16(int16(_x), int16(_y), int16(_z)), R, H) ||
			pNav->IsOutsideGridImpl(TVector3Int16(int16(_x), int16(_y), int16(_z + H - 1)), R, H))
			return false;
		for (int k = 2; k <= H - 1; k++)
			if (!(pGrid->GetCellValue(TVector3Int32(_x, _y, _z + k)) & XR_CELL_FREE))
				return true;
		return false;
	});
}

// Unlike for walls, the grid's border counts here, and every layer of the body from its lowest
// cell up is read for no-entry.
void CWBN_SearchResult::MarkDangers(int _i, CWBN_SearchInstance* _pSearch)
{
	CWBN_SearchResultNode& N = m_lNodes[_i];
	CWorld_BlockNav* pNav = _pSearch->m_pBlockNav;
	CXR_BlockNav_Grid* pGrid = _pSearch->m_pGrid;
	const int R = _pSearch->m_Params.m_CellRadius, H = _pSearch->m_Params.m_CellHeight;
	static const uint32 s_lFlags[4] = {WBN_POINT_FRONTDANGER, WBN_POINT_BACKDANGER, WBN_POINT_RIGHTDANGER,
		WBN_POINT_LEFTDANGER};
	N.m_Flags |= SideMarks(N, R, s_lFlags, [&](int _x, int _y, int _z) {
		if (pNav->IsOutsideGridImpl(TVector3Int16(int16(_x), int16(_y), int16(_z)), R, H) ||
			pNav->IsOutsideGridImpl(TVector3Int16(int16(_x), int16(_y), int16(_z + H - 1)), R, H))
			return true;
		for (int k = 0; k <= H - 1; k++)
			if (pGrid->GetCellValue(TVector3Int32(_x, _y, _z + k)) & XR_CELL_NOENTRY)
				return true;
		return false;
	});
}

// ---------------------------------------------------------------------------------
// Dump
// ---------------------------------------------------------------------------------
void CWBN_SearchResult::Dump(const CStr& _FileName)
{
	CCFile File;
	File.Open(_FileName, FILEMODE_WRITE | FILEMODE_TRUNCATE);
	File.Writeln("Search result:");
	for (int i = 0; i < m_lNodes.Len(); i++)
	{
		const CWBN_SearchResultNode& N = m_lNodes[i];
		File.Writeln(CStr("Node %d: ", i) + CStr("(%.3f,%.3f,%.3f)", N.m_Pos.k[0], N.m_Pos.k[1], N.m_Pos.k[2]));
		CStr Line("         (%d,%d,%d) MoveDir(%d,%d) ", int(N.m_Cell.x), int(N.m_Cell.y), int(N.m_Cell.z), N.GetDirX(),
			N.GetDirY());
		// Only flags with an entry in g_lLabels show up in the dump, so a new point flag needs a
		// label there.
		for (const auto& L : g_lLabels)
			if (N.m_Flags & L.m_Flag)
				Line += L.m_pLabel;
		File.Writeln(Line);
	}
	File.Writeln("***********************************");
	File.Close();
}
