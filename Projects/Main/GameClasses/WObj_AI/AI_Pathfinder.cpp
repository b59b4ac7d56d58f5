// The AI's budgeted path finder: a search in thirteen stages, resumed slice by slice.
#include "AI_Pathfinder.h"

#include "AICore.h"
#include "AI_Path.h"
#include "AI_Resource.h"
#include "AI_WorldContext.h"

#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Server/WServer.h"
#include "WBlockNav.h"
#include "WBlockNavResult.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "WObjCore.h"
#include "XRBlockNav.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// Marks a missing position. IsNoPos compares it exactly, so it has to be copied around whole and
// kept out of arithmetic.
const CVec3Dfp32 s_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

// Exact float comparison works here because the marker is assigned, not computed. The three
// components must match together.
bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

// The cast gives null both when no object was made and when the object is of another type, so
// either case ends in the error. spObj keeps the object alive until the returned pointer holds its
// own reference.
template <class T>
TPtr<T> CreateByName(const char* _pClass)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pClass, nullptr);
	T* p = dynamic_cast<T*>(spObj.Get());
	if (!p)
		ThrowError_static("CAI_Pathfinder", CStr("Class \"%s\" is not registered.", _pClass).Str());
	return TPtr<T>(p);
}

// Used-up entries are overwritten with -1 and stay in the list, so its length does not tell
// whether anything is left to try.
bool AnyValid(const TThinArray<int16>& _l)
{
	for (int i = 0; i < _l.Len(); i++)
		if (_l[i] >= 0)
			return true;
	return false;
}
} // namespace

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CAI_Pathfinder::CAI_Pathfinder()
	: m_Start(s_NoPos), m_Dest(s_NoPos), m_GridSearchStart(s_NoPos), m_GridSearchDest(s_NoPos)
{
	// 0.0005 s of the processor clock until Init gives the budget.
	m_TimeBudget = int64(CAI_Clock::GetProcessorClock()->GetCyclesPerSecond() * 0.0005);
	CreateResults();
	Reset(false);
}

CAI_Pathfinder::~CAI_Pathfinder() = default;

// Takes over the binding, the body sizes and the budgets, but no running search, stage or result.
CAI_Pathfinder& CAI_Pathfinder::operator=(const CAI_Pathfinder& _Other)
{
	if (this == &_Other)
		return *this;
	m_Width = _Other.m_Width;
	m_CrouchHeight = _Other.m_CrouchHeight;
	m_Height = _Other.m_Height;
	m_StepHeight = _Other.m_StepHeight;
	m_JumpHeight = _Other.m_JumpHeight;
	m_pGraphPF = _Other.m_pGraphPF;
	m_pGraphPool = _Other.m_pGraphPool;
	m_pBlockNav = _Other.m_pBlockNav;
	m_pGridPool = _Other.m_pGridPool;
	m_NodeBudget = _Other.m_NodeBudget;
	m_TimeBudget = _Other.m_TimeBudget;
	m_TimeBudgetUs = _Other.m_TimeBudgetUs;
	// GetClock looks the clock up again on its next call.
	m_pClock = nullptr;
	// The searches the other finder holds stay its own: this one starts idle with
	// results of its own.
	m_iGraphSearch = -1;
	m_iGridSearch = 0;
	// Dropping the pointers makes CreateResults build new objects, so whoever still holds the
	// former ones does not see this finder's later results.
	m_spGraphPath = nullptr;
	m_spGridPath = nullptr;
	CreateResults();
	// Reset calls ReleaseSearch, which returns at once without an AI. With m_pAI in place it would
	// release the pool hold of this character, and the other finder may be relying on that same
	// hold.
	CAI_Core* pAI = m_pAI;
	m_pAI = nullptr; // nothing to release
	Reset(false);
	m_pAI = pAI;
	return *this;
}

// Fills in just the missing objects, so it can be called repeatedly without losing a result.
void CAI_Pathfinder::CreateResults()
{
	if (!m_spGraphPath)
		m_spGraphPath = CreateByName<CWorld_NavGraph_Path>("CWorld_NavGraph_Path");
	if (!m_spGridPath)
		m_spGridPath = CreateByName<CWBN_SearchResult>("CWBN_SearchResult");
}

void CAI_Pathfinder::Init(CAI_Core* _pAI, CWorld_Navgraph_Pathfinder* _pGraphPF, CWorld_BlockNav* _pBlockNav,
	CAI_Resource_Pathfinding* _pGraphPool, CAI_Resource_Pathfinding* _pGridPool, int _Width, int _CrouchHeight,
	int _Height, int _StepHeight, int _JumpHeight, int _NodeBudget, int _TimeBudgetMicroseconds)
{
	// The searches of a previous binding go back first.
	Reset(false);
	m_pAI = _pAI;
	m_pGraphPF = _pGraphPF;
	m_pBlockNav = _pBlockNav;
	m_pGraphPool = _pGraphPool;
	m_pGridPool = _pGridPool;
	m_Width = _Width;
	m_CrouchHeight = _CrouchHeight;
	m_Height = _Height;
	m_StepHeight = _StepHeight;
	m_JumpHeight = _JumpHeight;
	m_NodeBudget = _NodeBudget;
	m_TimeBudgetUs = _TimeBudgetMicroseconds;
	// Comes after m_pAI is set, because the clock is looked up through the AI's server.
	UpdateTimeBudget();
	Reset(false);
}

// Converts microseconds to clock cycles: 500 microseconds at 3,000,000,000 cycles per second give
// 1,500,000. The cached clock is dropped first, so a world context that has appeared since the
// last call is picked up.
void CAI_Pathfinder::UpdateTimeBudget()
{
	m_pClock = nullptr;
	m_TimeBudget = int64(fp64(m_TimeBudgetUs) * GetClock()->GetCyclesPerSecond() / 1000000.0);
}

// A pool given to Init wins; otherwise the world's pool is looked up once and kept. The answer is
// null while there is neither a pool nor a server, and callers must test for that.
CAI_Resource_Pathfinding* CAI_Pathfinder::GetGridPool()
{
	if (!m_pGridPool && GetServer())
		m_pGridPool = &CAI_WorldContext::Get(GetServer())->m_GridPool;
	return m_pGridPool;
}

CAI_Resource_Pathfinding* CAI_Pathfinder::GetGraphPool()
{
	if (!m_pGraphPool && GetServer())
		m_pGraphPool = &CAI_WorldContext::Get(GetServer())->m_GraphPool;
	return m_pGraphPool;
}

// Back to idle with empty results. With _bKeepPositions the start and the destination survive.
void CAI_Pathfinder::Reset(bool _bKeepPositions)
{
	// Has to run before the numbers below are cleared, since it needs them to give the searches
	// back.
	ReleaseSearch(RELEASE_GRID | RELEASE_GRAPH);
	m_iGraphSearch = -1;
	m_iGridSearch = 0;
	m_bDirect = 0;
	m_bPartial = 0;
	m_Prio = 0;
	if (!_bKeepPositions)
	{
		m_Start = s_NoPos;
		m_Dest = s_NoPos;
	}
	CreateResults();
	m_spGraphPath->Clear();
	m_spGridPath->Reset();
	m_Status = STATUS_IDLE;
	m_GridStatus = 8;
	m_GraphStatus = 4;
	m_Stage = 0;
	m_iStartNode = -1;
	m_iEndNode = -1;
	m_liStartCandidates.SetLen(0);
	m_liEndCandidates.SetLen(0);
	m_iStartCursor = m_iEndCursor = m_iAltCursor = m_iCullCursor = m_iVerifiedCursor = 0;
	m_bStraightStart = m_bStraightEnd = 0;
	m_liAlternates.Clear();
	m_liVerifiedEnds.Clear();
	m_GridSearchStart = s_NoPos;
	m_GridSearchDest = s_NoPos;
}

// ---------------------------------------------------------------------------------
// Services
// ---------------------------------------------------------------------------------
CWorld_Server* CAI_Pathfinder::GetServer() const
{
	return m_pAI ? m_pAI->m_pServer : nullptr;
}

int CAI_Pathfinder::GetCharacterIndex() const
{
	return m_pAI ? m_pAI->GetCharacterIndex() : 0;
}

int CAI_Pathfinder::GetGameTick() const
{
	CWorld_Server* pServer = GetServer();
	return pServer ? pServer->GetGameTick() : -1;
}

// Prefers the clock of the world context and falls back on the processor clock. The choice is
// cached until UpdateTimeBudget or an assignment clears it.
CAI_Clock* CAI_Pathfinder::GetClock() const
{
	if (!m_pClock)
	{
		CWorld_Server* pServer = GetServer();
		CAI_WorldContext* pContext = pServer ? CAI_WorldContext::Find(pServer) : nullptr;
		m_pClock = pContext ? pContext->GetClock() : CAI_Clock::GetProcessorClock();
	}
	return m_pClock;
}

uint64 CAI_Pathfinder::GetCycles() const
{
	return GetClock()->GetCycles();
}

// The unsigned difference is read as signed, so a clock that reads slightly earlier than _t0 gives
// a small negative number and not a huge one: start 1000, now 990 gives -10, and time is not up.
bool CAI_Pathfinder::IsTimeUp(uint64 _t0) const
{
	return int64(GetCycles() - _t0) > m_TimeBudget;
}

// Answers s_NoPos for a negative node, a missing service or a cell with a negative coordinate.
// GroundTraversable and GridFindPath turn that into a plain failure, so callers pass the result on
// unchecked.
CVec3Dfp32 CAI_Pathfinder::GetNodePosition(int _iNode)
{
	CVec3Dfp32 Pos = s_NoPos;
	if (!m_pGraphPF || !m_pBlockNav || _iNode < 0)
		return Pos;
	TVector3Int16 Cell;
	m_pGraphPF->GetNodePos(Cell, _iNode);
	if (Cell.x < 0 || Cell.y < 0 || Cell.z < 0)
		return Pos;
	m_pBlockNav->GetWorldPos(Pos, Cell);
	return Pos;
}

// Returns the node spacing, despite the name. Callers derive the last argument of a search from
// it: a spacing of 16 gives 64 where it is multiplied by 4, and 128 in FindEndNode, which takes
// half its square.
int CAI_Pathfinder::GetGraphFlags()
{
	return m_pGraphPF ? m_pGraphPF->GetNodeSpacing() : 0;
}

// Half the body width in whole cells, but at least 2. With cells of 8 units a width of 24 gives
// 1.5, cut to 1 and raised to 2; a width of 64 gives 4.
int CAI_Pathfinder::GetGridTolerance()
{
	const fp32 Cell = m_pBlockNav ? m_pBlockNav->GetUnitsPerCell() : 0.0f;
	const int Tol = (Cell > 0.0f) ? int(fp32(m_Width) / (2.0f * Cell)) : 0;
	return std::max(Tol, 2);
}

// Squared length with height counted double: an offset of (30, 40, 10) gives 900 + 1600 + 200 =
// 2700. Compare it with squared limits.
int64 CAI_Pathfinder::TripSqrLength(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest)
{
	const fp64 dx = fp64(_Dest.x) - _Start.x, dy = fp64(_Dest.y) - _Start.y, dz = fp64(_Dest.z) - _Start.z;
	const fp64 d = dx * dx + dy * dy + 2.0 * dz * dz;
	// Far beyond any world: as long as can be.
	if (!(d < 9.0e18))
		return INT64_MAX;
	return int64(d);
}

// Tests with the crouch height, so a line that can be walked only crouched counts as free. Without
// a block navigation _pReached is left untouched, so callers should set it beforehand, as FindPath
// does.
bool CAI_Pathfinder::GroundTraversable(const CVec3Dfp32& _From, const CVec3Dfp32& _To, CVec3Dfp32* _pReached)
{
	if (!m_pBlockNav)
		return false;
	if (IsNoPos(_From) || IsNoPos(_To))
	{
		if (_pReached)
			*_pReached = _From;
		return false;
	}
	return m_pBlockNav->GroundTraversable(_From, _To, m_Width, m_CrouchHeight, m_StepHeight, m_JumpHeight, _pReached);
}

// The cell needs ground beneath the body's width and room for the crouched body.
bool CAI_Pathfinder::IsStandable(const TVector3Int16& _Cell)
{
	return m_pBlockNav->IsOnGround(_Cell, m_Width) && m_pBlockNav->IsTraversable(_Cell, m_Width, m_CrouchHeight, 0, 0, 0);
}

// Finds a nearby cell to stand in, ranges being in cells. A position whose own cell will do comes
// back unchanged; otherwise the answer is the world position of the first fitting cell, or
// s_NoPos. Round n looks at cells whose vertical and sideways steps add up to n, so nearer ones
// win.
CVec3Dfp32 CAI_Pathfinder::GetPathPosition(const CVec3Dfp32& _Pos, int _VerticalRange, int _Radius)
{
	if (IsNoPos(_Pos))
		return _Pos;
	if (!m_pBlockNav)
		return s_NoPos;
	TVector3Int16 c;
	m_pBlockNav->GetGridPos(c, _Pos);
	if (c.x < 0 || c.y < 0 || c.z < 0)
		return s_NoPos;
	if (IsStandable(c))
		return _Pos;

	// Clamped to the 16-bit range before the cast, so a coordinate cannot wrap round to the far
	// side of the grid. Below the grid it becomes -1.
	auto At = [&](int _dx, int _dy, int _dz) {
		return TVector3Int16(int16(std::clamp(c.x + _dx, -1, 32767)), int16(std::clamp(c.y + _dy, -1, 32767)),
			int16(std::clamp(c.z + _dz, -1, 32767)));
	};
	auto IsSolid = [&](const TVector3Int16& _c) {
		return (m_pBlockNav->GetCellValue(_c.x, _c.y, _c.z) & XR_CELL_FREE) == 0;
	};
	auto Answer = [&](const TVector3Int16& _c) {
		CVec3Dfp32 Pos;
		m_pBlockNav->GetWorldPos(Pos, _c);
		return Pos;
	};
	// The four sides come before the diagonals. A diagonal counts as one sideways step as well.
	static const int s_lDirs[8][2] = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
	// A negative range means 20 cells each way. Down and Up are limits that shrink separately when
	// something solid is met.
	int Down = (_VerticalRange < 0) ? 20 : _VerticalRange, Up = Down;
	const int Radius = std::max(_Radius, 0);
	for (int n = 1;; n++)
	{
		if (n <= Down)
		{
			const TVector3Int16 b = At(0, 0, -n);
			if (IsSolid(b))
				Down = n;
			else if (IsStandable(b))
				return Answer(b);
		}
		if (n <= Up)
		{
			const TVector3Int16 a = At(0, 0, n);
			if (IsSolid(a))
				Up = n;
			else if (IsStandable(a))
				return Answer(a);
		}
		// Splits the round into j sideways and i vertical steps. For n = 3 and a radius of 1 this
		// looks one cell to each side, at two below and two above.
		for (int j = 1; j <= std::min(n, Radius); j++)
		{
			const int i = n - j;
			for (const auto& d : s_lDirs)
			{
				if (i <= Down)
				{
					const TVector3Int16 r = At(j * d[0], j * d[1], -i);
					if (IsStandable(r))
						return Answer(r);
				}
				// Level cells, with i = 0, were already covered by the downward probe.
				if (i > 0 && i <= Up)
				{
					const TVector3Int16 r = At(j * d[0], j * d[1], i);
					if (IsStandable(r))
						return Answer(r);
				}
			}
		}
		// Tested at the end, so one round runs even with a range of 0 and the level neighbours are
		// still tried when the radius allows.
		if (n >= std::max(Down, Up))
			break;
	}
	return s_NoPos;
}

// Falls back on the given position, for callers that need some point in any case.
CVec3Dfp32 CAI_Pathfinder::GetPathPositionOr(const CVec3Dfp32& _Pos, int _VerticalRange, int _Radius)
{
	const CVec3Dfp32 Pos = GetPathPosition(_Pos, _VerticalRange, _Radius);
	return IsNoPos(Pos) ? _Pos : Pos;
}

// Searches from the agent's linked position. The narrow form looks one cell down, one up and at
// the eight level neighbours; the wide form reaches 8 cells vertically.
CVec3Dfp32 CAI_Pathfinder::GetPathPosition_2(const CWObject_CoreData* _pAgent, bool _bWide)
{
	if (!_pAgent)
		return s_NoPos;
	return GetPathPosition(_pAgent->m_LinkedPos.GetRow(3), _bWide ? 8 : 1, 1);
}

// Looks one cell ahead in the horizontal direction of _Dir, whose length does not matter. Without
// a direction, a position or a block navigation the answer is false.
bool CAI_Pathfinder::IsStepBlocked(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir)
{
	if (!m_pBlockNav || IsNoPos(_Pos))
		return false;
	const fp32 Len = M_Sqrt(_Dir.x * _Dir.x + _Dir.y * _Dir.y);
	const fp32 Cell = m_pBlockNav->GetUnitsPerCell();
	if (!(Len > 0.0f) || Cell <= 0.0f)
		return false;
	const CVec3Dfp32 Ahead(_Pos.x + _Dir.x / Len * Cell, _Pos.y + _Dir.y / Len * Cell, _Pos.z);
	TVector3Int16 c0, c1;
	m_pBlockNav->GetGridPos(c0, _Pos);
	m_pBlockNav->GetGridPos(c1, Ahead);
	// A diagonal step moves only about 0.71 cell along each axis, so it can end in the cell it
	// began in, and then there is nothing new to test.
	if (c0.x == c1.x && c0.y == c1.y)
		return false;
	if (c1.x < 0)
		return false;
	// The tested cell is lifted by the crouch height plus one unit, so the check concerns the
	// space above a crouched body and not the floor ahead. The limit protects the 16-bit cast.
	c1.z = int16(std::min(int(c1.z) + m_pBlockNav->HeightToCells(fp32(m_CrouchHeight + 1)), 32767));
	return !m_pBlockNav->IsTraversable(c1, m_Width, m_CrouchHeight, 0, 0, 0);
}

// ---------------------------------------------------------------------------------
// Search objects
// ---------------------------------------------------------------------------------
void CAI_Pathfinder::ReleaseSearch(int _Which)
{
	// Pool holds are kept under the character's index, so without a character there is nothing
	// that could be given back.
	if (!m_pAI || !m_pAI->m_pCharacter)
		return;
	CWorld_Server* pServer = GetServer();
	const int iChar = GetCharacterIndex();
	const int Tick = GetGameTick();
	if (_Which & RELEASE_GRAPH)
	{
		// Graph searches count from 0 and use -1 for none, while grid searches count from 1 and
		// use 0 for none. The two tests must not be swapped.
		if (m_iGraphSearch >= 0 && m_pGraphPF)
			m_pGraphPF->Search_Release(m_iGraphSearch, Tick);
		m_iGraphSearch = -1;
		// The hold goes back even when no search object was there. The member is read directly, so
		// releasing does not look up a pool that was not used yet.
		if (m_pGraphPool)
			m_pGraphPool->Release(iChar, pServer, true);
	}
	if (_Which & RELEASE_GRID)
	{
		if (m_iGridSearch > 0 && m_pBlockNav)
			m_pBlockNav->Search_Release(m_iGridSearch, Tick);
		m_iGridSearch = 0;
		if (m_pGridPool)
			m_pGridPool->Release(iChar, pServer, true);
		// Without these ends GridFindPath cannot take a later search for a continuation of this
		// one.
		m_GridSearchStart = s_NoPos;
		m_GridSearchDest = s_NoPos;
	}
}

// For a search whose number the caller keeps itself, such as one from GridSearch_Create.
// m_iGridSearch stays as it is, but the remembered ends are cleared, so the next GridFindPath asks
// for a new search.
void CAI_Pathfinder::ReleaseGridSearch(int _iSearch)
{
	if (!m_pAI || !m_pAI->m_pCharacter)
		return;
	if (_iSearch > 0 && m_pBlockNav)
		m_pBlockNav->Search_Release(_iSearch, GetGameTick());
	if (m_pGridPool)
		m_pGridPool->Release(GetCharacterIndex(), GetServer(), true);
	m_GridSearchStart = s_NoPos;
	m_GridSearchDest = s_NoPos;
}

// Takes back searches whose owner has lost its pool hold. m_UserValue is the character index that
// CreateGridSearch stored. Numbering starts at 1, so the last index is included.
void CAI_Pathfinder::PurgeGridSearches()
{
	if (!m_pBlockNav || !m_pGridPool)
		return;
	for (int i = 1; i <= m_pBlockNav->GetNumSearches(); i++)
	{
		CWBN_SearchInstance* pSearch = m_pBlockNav->GetSearch(i);
		if (pSearch && pSearch->m_bInUse && !m_pGridPool->IsHolding(pSearch->m_Params.m_UserValue))
			m_pBlockNav->Search_Release(i, -1);
	}
}

void CAI_Pathfinder::PurgeGraphSearches()
{
	if (!m_pGraphPF || !m_pGraphPool)
		return;
	for (int i = 0; i < m_pGraphPF->GetNumSearches(); i++)
	{
		// Owners of 0 or below are passed over, since they cannot be matched with a character's
		// hold.
		const int iOwner = m_pGraphPF->Search_GetUser(i);
		if (iOwner > 0 && !m_pGraphPool->IsHolding(iOwner))
			m_pGraphPF->Search_Release(i, -1);
	}
}

// Takes a hold in the pool first, then a search object, and returns its number or 0. The number is
// not stored here: the caller owns it and has to release it.
int CAI_Pathfinder::CreateGridSearch(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest)
{
	CWorld_Server* pServer = GetServer();
	const int iChar = GetCharacterIndex();
	if (!m_pAI || !m_pAI->m_pCharacter || !GetGridPool() || !m_pBlockNav || !pServer)
		return 0;
	// Pools still empty are sized from the world's navigation first.
	if (!m_pGridPool->GetNumSlots())
		CAI_WorldContext::Get(pServer)->InitPools(pServer);
	if (!m_pGridPool->Request(iChar, m_Prio, pServer))
		return 0;
	CWBN_SearchParams Params;
	Params.m_UserValue = iChar;
	Params.m_SrcPos = _Start;
	Params.m_DstPos = _Dest;
	Params.m_WidthX = Params.m_WidthY = int16(std::clamp(m_Width, 0, 32767));
	Params.m_Height = int16(std::clamp(m_CrouchHeight, 0, 32767));
	Params.m_StandHeight = int16(std::clamp(m_Height, 0, 32767));
	int iSearch = m_pBlockNav->Search_Create(&Params, GetGameTick());
	if (!iSearch)
	{
		// Searches whose owners lost their holds are taken back, and any free one will do.
		PurgeGridSearches();
		iSearch = m_pBlockNav->Search_Create(&Params, -1);
	}
	// A hold without a search would occupy a slot that another character could use.
	if (!iSearch)
		m_pGridPool->Release(iChar, pServer, true);
	return iSearch;
}

// Gives back the finder's own search before asking for another. GridSearch_Create skips that step
// and leaves m_iGridSearch alone.
int CAI_Pathfinder::GetGridSearch(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest)
{
	if (!m_pAI || !m_pAI->m_pCharacter || !GetGridPool() || !m_pBlockNav)
		return 0;
	ReleaseSearch(RELEASE_GRID);
	return CreateGridSearch(_Start, _Dest);
}

int CAI_Pathfinder::GridSearch_Create(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest)
{
	return CreateGridSearch(_Start, _Dest);
}

// The graph counterpart of CreateGridSearch, with -1 for failure. The end candidates go along so
// that the search can also report when it reaches one of them.
int CAI_Pathfinder::GetGraphSearch(int _iStartNode, int _iEndNode, const int16* _piEndCandidates, int _nEndCandidates,
	int _Flags)
{
	CWorld_Server* pServer = GetServer();
	const int iChar = GetCharacterIndex();
	if (!m_pAI || !m_pAI->m_pCharacter || !GetGraphPool() || !m_pGraphPF || !pServer)
		return -1;
	if (!m_pGraphPool->GetNumSlots())
		CAI_WorldContext::Get(pServer)->InitPools(pServer);
	if (!m_pGraphPool->Request(iChar, m_Prio, pServer))
		return -1;
	int iSearch =
		m_pGraphPF->Search_Create(_iStartNode, _iEndNode, _piEndCandidates, _nEndCandidates, iChar, _Flags, GetGameTick());
	if (iSearch < 0)
	{
		PurgeGraphSearches();
		iSearch = m_pGraphPF->Search_Create(_iStartNode, _iEndNode, _piEndCandidates, _nEndCandidates, iChar, _Flags, -1);
	}
	if (iSearch < 0)
		m_pGraphPool->Release(iChar, pServer, true);
	return iSearch;
}

// Gives up the search the pool wants back but keeps stage and candidates, so the next slice can
// ask for a new one. True means the message was of this kind, even if no search was held.
bool CAI_Pathfinder::OnResourceMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_RELEASESEARCH)
		return false;
	if (_Msg.m_Param0 == CAI_Resource_Pathfinding::KIND_GRID && m_iGridSearch > 0)
		ReleaseSearch(RELEASE_GRID);
	else if (_Msg.m_Param0 == CAI_Resource_Pathfinding::KIND_GRAPH && m_iGraphSearch >= 0)
		ReleaseSearch(RELEASE_GRAPH);
	return true;
}

// ---------------------------------------------------------------------------------
// Starting and continuing
// ---------------------------------------------------------------------------------
int CAI_Pathfinder::FindNewPath(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest, int _Prio, bool _bPartial)
{
	// Leaving the searching state makes the test in FindPathFrom fail, so the search starts over
	// even with unchanged ends.
	m_Status = STATUS_IDLE;
	return FindPathFrom(_Start, _Dest, _Prio, _bPartial);
}

int CAI_Pathfinder::FindPathFrom(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest, int _Prio, bool _bPartial)
{
	// Goes on only if both ends are exactly the same as before. A caller that passes the AI's
	// moving position as the start would begin again on each call, so it has to keep the start
	// fixed during a search.
	if (!(m_Status == STATUS_SEARCHING && m_Start == _Start && m_Dest == _Dest))
	{
		Reset(false);
		m_Start = _Start;
		m_Dest = _Dest;
	}
	// Partial mode and priority may change between slices without restarting the search.
	m_bPartial = _bPartial ? 1 : 0;
	m_Prio = uint8(std::clamp(_Prio, 0, 255));
	return FindPath();
}

int CAI_Pathfinder::FindPath()
{
	MSCOPE(CAI_Pathfinder::FindPath, AI);
	// Time and node budgets are renewed for each call and shared by the stages that run within it.
	UpdateTimeBudget();
	m_t0 = GetCycles();
	m_Budget = m_NodeBudget;
	// A failed status sticks here until a reset or FindNewPath clears it.
	if (!m_pAI || !m_pAI->m_pCharacter || !m_pBlockNav || m_Status == STATUS_FAILED)
	{
		m_Status = STATUS_FAILED;
		return STATUS_FAILED;
	}

	// Each stage function records itself in m_Stage on entry, so this resumes where the last slice
	// stopped. The false arguments keep the graph search that is already running.
	if (m_Status == STATUS_SEARCHING)
	{
		switch (m_Stage)
		{
		case STAGE_FINDSTARTNODECANDIDATES: return FindStartNodeCandidates();
		case STAGE_FINDSTRAIGHTPATHSTARTNODE: return FindStraightPathStartNode();
		case STAGE_FINDSTARTNODE: return FindStartNode();
		case STAGE_FINDENDNODECANDIDATES: return FindEndNodeCandidates();
		case STAGE_FINDSTRAIGHTPATHENDNODE: return FindStraightPathEndNode();
		case STAGE_FINDENDNODE: return FindEndNode();
		case STAGE_FINDGRAPHPATH: return FindGraphPath(false);
		case STAGE_CHECKALTERNATESSTRAIGHT: return CheckAlternatesStraight();
		case STAGE_CHECKALTERNATES: return CheckAlternates();
		case STAGE_TRYNEWNODES: return TryNewNodes();
		case STAGE_CULLSTARTNODES: return CullStartNodes(false);
		case STAGE_CULLENDNODES: return CullEndNodes(false);
		case STAGE_GRIDSEARCH: return GridSearch();
		default: return STATUS_FAILED;
		}
	}

	// A new search.
	m_Status = STATUS_SEARCHING;
	const int64 D = TripSqrLength(m_Start, m_Dest);
	if (D < DIRECT_SQR)
	{
		CVec3Dfp32 Reached = s_NoPos;
		if (GroundTraversable(m_Start, m_Dest, &Reached))
		{
			m_bDirect = 1;
			m_Status = STATUS_FOUND;
			return m_Status;
		}
		// A near miss is good enough in partial mode: with a width of 24 the line may end up to 24
		// units short (576 squared). The destination moves to the point reached, so the path ends
		// where the walk can.
		if (m_bPartial && !IsNoPos(Reached) && (Reached - m_Dest).LengthSqr() <= fp32(m_Width) * fp32(m_Width))
		{
			m_Dest = Reached;
			m_bDirect = 1;
			m_Status = STATUS_FOUND;
			return m_Status;
		}
	}
	// Without a graph, on short trips, or for bodies wider than 24 or higher than 32 when
	// crouched, the grid alone does the work.
	if (!m_pGraphPF || D <= GRIDONLY_SQR || m_Width > 24 || m_CrouchHeight > 32)
		return GridSearch();
	// The straight test may have used up the slice. The stage is set here because its function has
	// not run yet.
	if (IsTimeUp(m_t0))
	{
		m_Stage = STAGE_FINDSTARTNODECANDIDATES;
		return STATUS_SEARCHING;
	}
	return FindStartNodeCandidates();
}

// ---------------------------------------------------------------------------------
// The grid step
// ---------------------------------------------------------------------------------
int CAI_Pathfinder::GridFindPath(const CVec3Dfp32& _Start, const CVec3Dfp32& _Dest, int& _Budget, uint64 _t0,
	CWBN_SearchResult* _pResult, bool _bPartial, int _Flags)
{
	// A spent budget counts as failure, not as waiting, so the loops over nodes check m_Budget
	// before they call.
	if (IsNoPos(_Start) || IsNoPos(_Dest) || _Budget <= 0)
	{
		ReleaseSearch(RELEASE_GRID);
		return STATUS_FAILED;
	}
	// The same two ends continue the running search. Other ends replace it, since GetGridSearch
	// releases the old one.
	if (!m_iGridSearch || !(m_GridSearchStart == _Start) || !(m_GridSearchDest == _Dest))
	{
		const int iSearch = GetGridSearch(_Start, _Dest);
		if (iSearch)
		{
			m_iGridSearch = iSearch;
			m_GridSearchStart = _Start;
			m_GridSearchDest = _Dest;
			m_GridStatus = WBN_SEARCH_INPROGRESS;
		}
	}
	if (m_iGridSearch)
	{
		const int Tolerance = GetGridTolerance();
		// A step expands at least two nodes: a single node left waits for the next slice,
		// unless the whole budget is below two, when one step runs so that a finder given
		// a budget of one node still gets on.
		bool bStepped = false;
		while (_Budget >= 2 || (_Budget > 0 && !bStepped))
		{
			bStepped = true;
			// Search_Execute leaves the unused nodes in Step. If a step were 50 and the budget
			// 120, Rest is 70, and 10 unused nodes leave 80. Small steps also let the clock be
			// checked in between.
			int Step = std::min(_Budget, int(GRID_NODES_PER_STEP));
			const int Rest = _Budget - Step;
			m_GridStatus = m_pBlockNav->Search_Execute(m_iGridSearch, &Step, _Flags, Tolerance);
			_Budget = std::max(Step, 0) + Rest;
			if (m_GridStatus != WBN_SEARCH_INPROGRESS || IsTimeUp(_t0))
				break;
		}
	}
	else
	{
		ReleaseSearch(RELEASE_GRID);
		// A code of this function's own for having no search object; the switch below handles it
		// together with -1.
		m_GridStatus = -2;
	}

	switch (m_GridStatus)
	{
	case WBN_SEARCH_FOUND:
		// The result is read before the release, because afterwards the search is no longer ours.
		if (_pResult)
			m_pBlockNav->Search_GetResult(m_iGridSearch, _pResult, false);
		ReleaseSearch(RELEASE_GRID);
		return STATUS_FOUND;
	case WBN_SEARCH_INPROGRESS:
		return STATUS_SEARCHING;
	case WBN_SEARCH_NOPATH:
	case WBN_SEARCH_OUTOFNODES:
		// The answer is partial even when no part was asked for. Callers testing a node treat it
		// as not reached.
		if (_bPartial && _pResult)
			m_pBlockNav->Search_GetResult(m_iGridSearch, _pResult, true);
		ReleaseSearch(RELEASE_GRID);
		return STATUS_PARTIAL;
	case -1:
	case -2:
		ReleaseSearch(RELEASE_GRID);
		return STATUS_NOSEARCH;
	default:
		ReleaseSearch(RELEASE_GRID);
		return STATUS_FAILED;
	}
}

int CAI_Pathfinder::GridSearch()
{
	// GetPath reads the stage to decide whether the grid or the graph result holds the path.
	m_Stage = STAGE_GRIDSEARCH;
	const int Result = GridFindPath(m_Start, m_Dest, m_Budget, m_t0, m_spGridPath, m_bPartial != 0, -1);
	// Without a search object the finder waits: it goes on searching next time.
	m_Status = (Result == STATUS_NOSEARCH) ? STATUS_SEARCHING : Result;
	return Result;
}

// ---------------------------------------------------------------------------------
// The start node
// ---------------------------------------------------------------------------------
int CAI_Pathfinder::FindStartNodeCandidates()
{
	m_Stage = STAGE_FINDSTARTNODECANDIDATES;
	TVector3Int16 Cell;
	m_pBlockNav->GetGridPos(Cell, m_Start);
	m_liStartCandidates.SetLen(0);
	// A negative cell means the start lies off the grid, so no nodes are looked up and the grid
	// search decides.
	if (m_pGraphPF && Cell.x >= 0)
		m_pGraphPF->GetNodesInRange(Cell, m_liStartCandidates);
	m_iStartCursor = 0;
	if (m_liStartCandidates.Len() > 0)
		return FindStraightPathStartNode();
	return GridSearch();
}

// The end node is already known when a new start node was picked after a failed graph search. The
// graph is then searched at once.
int CAI_Pathfinder::AfterStartNode()
{
	if (m_iEndNode < 0)
		return FindEndNodeCandidates();
	return FindGraphPath(true);
}

int CAI_Pathfinder::FindStraightPathStartNode()
{
	m_Stage = STAGE_FINDSTRAIGHTPATHSTARTNODE;
	while (m_iStartCursor < m_liStartCandidates.Len())
	{
		const int16 iNode = m_liStartCandidates[m_iStartCursor];
		if (iNode >= 0 && GroundTraversable(m_Start, GetNodePosition(iNode)))
		{
			m_iStartNode = iNode;
			// Struck off so that a later round, after the graph failed from this node, moves on to
			// another one.
			m_liStartCandidates[m_iStartCursor] = -1;
			m_iStartCursor++;
			m_bStraightStart = 1;
			// A straight first leg needs no waypoints, and old ones must not reach GetPath.
			m_spGridPath->Reset();
			return AfterStartNode();
		}
		// Moved on before the clock is checked, so even a slice that is out of time gets one
		// candidate further.
		m_iStartCursor++;
		if (IsTimeUp(m_t0))
			return STATUS_SEARCHING;
	}
	return FindStartNode();
}

// Tries the remaining candidates by grid search. The loop starts at 0 on each slice, but failed
// nodes are -1 by then and GridFindPath continues the search for the node it was on.
int CAI_Pathfinder::FindStartNode()
{
	m_Stage = STAGE_FINDSTARTNODE;
	for (int i = 0; i < m_liStartCandidates.Len(); i++)
	{
		const int16 iNode = m_liStartCandidates[i];
		if (iNode < 0)
			continue;
		// Checked before the call, as a spent budget would come back as failure and strike off a
		// node that was not really tested.
		if (m_Budget <= 0 || IsTimeUp(m_t0))
			return STATUS_SEARCHING;
		const int Result = GridFindPath(m_Start, GetNodePosition(iNode), m_Budget, m_t0, m_spGridPath, false,
			GetGraphFlags() * 4);
		if (Result == STATUS_FOUND)
		{
			m_iStartNode = iNode;
			m_liStartCandidates[i] = -1;
			m_bStraightStart = 0;
			return AfterStartNode();
		}
		if (Result == STATUS_SEARCHING)
			return STATUS_SEARCHING;
		// No search object was to be had, which says nothing about the node, so it stays in the
		// list for the next slice.
		if (Result == STATUS_NOSEARCH)
		{
			m_Status = STATUS_SEARCHING;
			return STATUS_NOSEARCH;
		}
		m_liStartCandidates[i] = -1;
	}
	return GridSearch();
}

// ---------------------------------------------------------------------------------
// The end node
// ---------------------------------------------------------------------------------
int CAI_Pathfinder::FindEndNodeCandidates()
{
	m_Stage = STAGE_FINDENDNODECANDIDATES;
	TVector3Int16 Cell;
	m_pBlockNav->GetGridPos(Cell, m_Dest);
	m_liEndCandidates.SetLen(0);
	if (m_pGraphPF && Cell.x >= 0)
		m_pGraphPF->GetNodesInRange(Cell, m_liEndCandidates);
	m_iEndCursor = 0;
	if (m_liEndCandidates.Len() > 0)
		return FindStraightPathEndNode();
	return GridSearch();
}

int CAI_Pathfinder::FindStraightPathEndNode()
{
	m_Stage = STAGE_FINDSTRAIGHTPATHENDNODE;
	while (m_iEndCursor < m_liEndCandidates.Len())
	{
		const int16 iNode = m_liEndCandidates[m_iEndCursor];
		// Tested from the node to the destination, the way it will be walked.
		if (iNode >= 0 && GroundTraversable(GetNodePosition(iNode), m_Dest))
		{
			m_iEndNode = iNode;
			m_liEndCandidates[m_iEndCursor] = -1;
			m_iEndCursor++;
			m_bStraightEnd = 1;
			// Remembers nodes known to lead to the destination, so they need no new test when
			// another start node is tried.
			m_liVerifiedEnds.Add(iNode);
			return FindGraphPath(true);
		}
		m_iEndCursor++;
		if (IsTimeUp(m_t0))
			return STATUS_SEARCHING;
	}
	return FindEndNode();
}

int CAI_Pathfinder::FindEndNode()
{
	m_Stage = STAGE_FINDENDNODE;
	const int Flags = GetGraphFlags() * GetGraphFlags() / 2;
	for (int i = 0; i < m_liEndCandidates.Len(); i++)
	{
		const int16 iNode = m_liEndCandidates[i];
		if (iNode < 0)
			continue;
		if (m_Budget <= 0 || IsTimeUp(m_t0))
			return STATUS_SEARCHING;
		// No result is taken, because here it only matters whether the destination can be reached
		// from the node.
		const int Result = GridFindPath(GetNodePosition(iNode), m_Dest, m_Budget, m_t0, nullptr, false, Flags);
		if (Result == STATUS_FOUND)
		{
			m_iEndNode = iNode;
			m_liVerifiedEnds.Add(iNode);
			m_liEndCandidates[i] = -1;
			m_bStraightEnd = 0;
			return FindGraphPath(true);
		}
		if (Result == STATUS_SEARCHING)
			return STATUS_SEARCHING;
		if (Result == STATUS_NOSEARCH)
		{
			m_Status = STATUS_SEARCHING;
			return STATUS_NOSEARCH;
		}
		m_liEndCandidates[i] = -1;
	}
	m_liEndCandidates.SetLen(0);
	if (m_liVerifiedEnds.Len() > 0)
	{
		// These ends have had their turn with the current start node. Putting the cursor past the
		// last one makes TryNewNodes go directly to another start node.
		m_iVerifiedCursor = m_liVerifiedEnds.Len();
		return TryNewNodes();
	}
	return GridSearch();
}

// ---------------------------------------------------------------------------------
// The graph
// ---------------------------------------------------------------------------------
void CAI_Pathfinder::FillPartialGraphPath()
{
	// Reads the running graph search, so it must be called before that search is released.
	if (m_bPartial && m_iGraphSearch >= 0 && m_pGraphPF)
		m_pGraphPF->Search_GetPath(m_iGraphSearch, m_spGraphPath, true);
}

// Fails when the pool has taken the graph search back in the meantime, since the way to the
// alternate is known only to that search.
bool CAI_Pathfinder::TakeAlternate(int _iAlternate)
{
	return m_iGraphSearch >= 0 && m_pGraphPF->Search_GetPathTo(m_iGraphSearch, m_spGraphPath, _iAlternate);
}

// _bEnter is true for a new pair of nodes and drops the old search; false continues it.
int CAI_Pathfinder::FindGraphPath(bool _bEnter)
{
	if (_bEnter)
		ReleaseSearch(RELEASE_GRAPH);
	m_Stage = STAGE_FINDGRAPHPATH;
	// Also reached on a resumed slice if the search was taken back by a resource message; the
	// graph is then searched from the beginning.
	if (m_iGraphSearch < 0)
	{
		m_iGraphSearch = GetGraphSearch(m_iStartNode, m_iEndNode, m_liEndCandidates.GetBasePtr(),
			m_liEndCandidates.Len(), -1);
		// Alternates belong to one search and mean nothing to the next.
		m_liAlternates.Clear();
		if (m_iGraphSearch < 0)
		{
			m_Status = STATUS_SEARCHING;
			return STATUS_NOSEARCH;
		}
	}
	while (m_Budget > 0 && !IsTimeUp(m_t0))
	{
		int iReached = -1;
		m_GraphStatus = m_pGraphPF->Search_Execute(m_iGraphSearch, &m_Budget, &iReached);
		switch (m_GraphStatus)
		{
		case WNG_SEARCH_FOUND:
			if (!m_pGraphPF->Search_GetPath(m_iGraphSearch, m_spGraphPath, false))
			{
				// Taking a partial path (GetPath while searching) ends a graph search
				// without a way to the end node: search the graph again next slice
				// rather than answer with the part as the whole way.
				ReleaseSearch(RELEASE_GRAPH);
				m_Status = STATUS_SEARCHING;
				return STATUS_SEARCHING;
			}
			m_Status = STATUS_FOUND;
			ReleaseBoth();
			return STATUS_FOUND;
		case WNG_SEARCH_STOPPED:
			// The search paused at another end candidate. It is noted and the search goes on,
			// since the chosen end node may still be reached.
			if (iReached >= 0)
				m_liAlternates.Add(int16(iReached));
			break;
		case WNG_SEARCH_INPROGRESS:
			break;
		case WNG_SEARCH_FAILED:
			// The end node is out of reach, but other candidates were passed. The graph search is
			// kept, as TakeAlternate needs it to read the way.
			if (m_liAlternates.Len() > 0)
			{
				m_iAltCursor = 0;
				// With an end node found by grid search, the straight lines from the candidates
				// have already failed, so that check is skipped.
				return m_bStraightEnd ? CheckAlternatesStraight() : CheckAlternates();
			}
			FillPartialGraphPath();
			ReleaseBoth();
			return TryNewNodes();
		default:
			ReleaseBoth();
			m_Status = STATUS_SEARCHING;
			return STATUS_NOSEARCH;
		}
	}
	m_Status = STATUS_SEARCHING;
	return STATUS_SEARCHING;
}

int CAI_Pathfinder::CheckAlternatesStraight()
{
	m_Stage = STAGE_CHECKALTERNATESSTRAIGHT;
	while (m_iAltCursor < m_liAlternates.Len())
	{
		const int16 iAlt = m_liAlternates[m_iAltCursor];
		if (iAlt >= 0 && GroundTraversable(GetNodePosition(iAlt), m_Dest))
		{
			if (TakeAlternate(iAlt))
			{
				m_Status = STATUS_FOUND;
				ReleaseBoth();
				return STATUS_FOUND;
			}
			// The ground is free, but the graph search gave no way to this node, so
			// CheckAlternates must not spend a grid search on it. Nodes without a free line stay
			// in the list.
			m_liAlternates[m_iAltCursor] = -1;
		}
		m_iAltCursor++;
		if (IsTimeUp(m_t0))
			return STATUS_SEARCHING;
	}
	return CheckAlternates();
}

// Does by grid search what CheckAlternatesStraight did with lines. Failed nodes become -1, which
// lets the loop start at 0 on each slice.
int CAI_Pathfinder::CheckAlternates()
{
	m_Stage = STAGE_CHECKALTERNATES;
	for (int i = 0; i < m_liAlternates.Len(); i++)
	{
		const int16 iAlt = m_liAlternates[i];
		if (iAlt < 0)
			continue;
		if (m_Budget <= 0 || IsTimeUp(m_t0))
		{
			m_Status = STATUS_SEARCHING;
			return STATUS_SEARCHING;
		}
		const int Result =
			GridFindPath(GetNodePosition(iAlt), m_Dest, m_Budget, m_t0, nullptr, false, GetGraphFlags() * 4);
		if (Result == STATUS_FOUND)
		{
			if (TakeAlternate(iAlt))
			{
				m_Status = STATUS_FOUND;
				ReleaseBoth();
				return STATUS_FOUND;
			}
			m_liAlternates[i] = -1;
			continue;
		}
		if (Result == STATUS_SEARCHING)
		{
			m_Status = STATUS_SEARCHING;
			return STATUS_SEARCHING;
		}
		if (Result == STATUS_NOSEARCH)
		{
			m_Status = STATUS_SEARCHING;
			return STATUS_NOSEARCH;
		}
		// The destination cannot be reached from it: no end node either.
		for (int j = 0; j < m_liEndCandidates.Len(); j++)
			if (m_liEndCandidates[j] == iAlt)
				m_liEndCandidates[j] = -1;
		m_liAlternates[i] = -1;
	}
	// The partial path is taken while the graph search still exists, then both searches go back.
	FillPartialGraphPath();
	ReleaseBoth();
	return TryNewNodes();
}

// Decides what to try after a failure: first other end candidates, then verified ends with the
// current start node, then another start node, and at last a grid search over the whole way.
int CAI_Pathfinder::TryNewNodes()
{
	m_Stage = STAGE_TRYNEWNODES;
	if (AnyValid(m_liEndCandidates))
		return CullEndNodes(true);
	if (m_liVerifiedEnds.Len() > 0)
	{
		if (m_iVerifiedCursor < m_liVerifiedEnds.Len())
		{
			m_iEndNode = m_liVerifiedEnds[m_iVerifiedCursor++];
			return FindGraphPath(true);
		}
		// The next start node begins with the first verified end. If that fails too, the cursor
		// walks the list from 0.
		m_iVerifiedCursor = 0;
		m_iEndNode = m_liVerifiedEnds[0];
		return CullStartNodes(true);
	}
	return GridSearch();
}

int CAI_Pathfinder::CullStartNodes(bool _bEnter)
{
	return CullNodes(true, _bEnter);
}

int CAI_Pathfinder::CullEndNodes(bool _bEnter)
{
	return CullNodes(false, _bEnter);
}

// Searches the graph from the node that failed to each remaining candidate and strikes off those
// it reaches, as they would most likely fail the same way. The cursor and m_iGraphSearch carry the
// state from slice to slice.
int CAI_Pathfinder::CullNodes(bool _bStart, bool _bEnter)
{
	if (_bEnter)
	{
		// m_iGraphSearch is shared with FindGraphPath, so a leftover search would be taken for the
		// first candidate's.
		ReleaseSearch(RELEASE_GRAPH);
		m_iCullCursor = 0;
	}
	m_Stage = _bStart ? STAGE_CULLSTARTNODES : STAGE_CULLENDNODES;
	TThinArray<int16>& lCandidates = _bStart ? m_liStartCandidates : m_liEndCandidates;
	const int16 iFrom = _bStart ? m_iStartNode : m_iEndNode;
	const int Flags = GetGraphFlags() * 4;
	while (m_iCullCursor < lCandidates.Len())
	{
		const int16 iCandidate = lCandidates[m_iCullCursor];
		if (iCandidate < 0 || iFrom < 0)
		{
			m_iCullCursor++;
			continue;
		}
		if (m_iGraphSearch < 0)
		{
			m_iGraphSearch = GetGraphSearch(iFrom, iCandidate, lCandidates.GetBasePtr(), lCandidates.Len(), Flags);
			// Without a search object the culling simply ends. The remaining candidates stay,
			// which costs tries but loses no path.
			if (m_iGraphSearch < 0)
				break;
		}
		bool bDone = false;
		while (!bDone && m_Budget > 0 && !IsTimeUp(m_t0))
		{
			int iReached = -1;
			const int Code = m_pGraphPF->Search_Execute(m_iGraphSearch, &m_Budget, &iReached);
			if (Code == WNG_SEARCH_FOUND)
			{
				// Joined to the node already tried: not worth trying.
				lCandidates[m_iCullCursor] = -1;
				bDone = true;
			}
			else if (Code == WNG_SEARCH_STOPPED)
			{
				// Other candidates met on the way are joined to the failed node as well, so one
				// search can strike off several.
				for (int j = 0; j < lCandidates.Len(); j++)
					if (iReached >= 0 && lCandidates[j] == iReached)
						lCandidates[j] = -1;
			}
			else if (Code != WNG_SEARCH_INPROGRESS)
				bDone = true; // another component: the candidate stays
		}
		if (!bDone)
		{
			m_Status = STATUS_SEARCHING;
			return STATUS_SEARCHING;
		}
		ReleaseSearch(RELEASE_GRAPH);
		m_iCullCursor++;
	}
	ReleaseSearch(RELEASE_GRAPH);
	m_iCullCursor = 0;
	// Picks up the kind of test that found the last node. The straight test continues at its
	// cursor; if it was already exhausted, the grid test goes on.
	if (_bStart)
		return m_bStraightStart ? FindStraightPathStartNode() : FindStartNode();
	return m_bStraightEnd ? FindStraightPathEndNode() : FindEndNode();
}

// ---------------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------------
bool CAI_Pathfinder::GetPath(CAI_Path* _pPath)
{
	if (!m_pAI || !m_pBlockNav || !_pPath)
		return false;
	CreateResults();
	if (m_Status == STATUS_FOUND)
	{
		if (m_bDirect)
			_pPath->SetStraight(this, m_Dest);
		else if (m_Stage == STAGE_GRIDSEARCH)
			_pPath->SetGrid(this, m_Dest, m_spGridPath);
		else
			_pPath->Set(this, m_Dest, m_spGraphPath, m_spGridPath, m_bStraightStart != 0);
		return true;
	}
	if (m_bPartial)
	{
		if (m_Stage == STAGE_GRIDSEARCH)
		{
			// A search still running has not delivered a result yet, so the part found so far is
			// fetched from it.
			if (m_spGridPath->GetNumNodes() == 0 && m_iGridSearch > 0)
				m_pBlockNav->Search_GetResult(m_iGridSearch, m_spGridPath, true);
			const int n = m_spGridPath->GetNumNodes();
			if (n > 0)
				_pPath->SetGrid(this, m_spGridPath->GetNode(n - 1).m_Pos, m_spGridPath);
			else
				_pPath->Clear();
			return false;
		}
		// Fetched only when no part is stored yet. This ends the running graph search, which
		// FindGraphPath then has to repeat.
		if (m_spGraphPath->GetNumNodes() == 0 && m_Stage == STAGE_FINDGRAPHPATH && m_iGraphSearch >= 0)
			m_pGraphPF->Search_GetPath(m_iGraphSearch, m_spGraphPath, true);
		const int n = m_spGraphPath->GetNumNodes();
		if (n == 0)
		{
			// No graph part yet, but the start node is known: walking to it is already progress,
			// by line or by the grid leg.
			if (m_iStartNode >= 0 && m_bStraightStart)
				_pPath->SetStraight(this, GetNodePosition(m_iStartNode));
			else if (m_iStartNode >= 0 && m_spGridPath->GetNumNodes() > 0)
				_pPath->SetGrid(this, GetNodePosition(m_iStartNode), m_spGridPath);
			else
				_pPath->Clear();
			return false;
		}
		// As with the grid part, the path ends at its last node and not at m_Dest.
		_pPath->Set(this, GetNodePosition(m_spGraphPath->GetNode(n - 1)), m_spGraphPath, m_spGridPath,
			m_bStraightStart != 0);
		return false;
	}
	_pPath->Clear();
	return false;
}

void CAI_Pathfinder::DebugRender(CWorld_Server* _pServer)
{
	if (!_pServer || !m_pGraphPF || m_bDirect || m_Status != STATUS_FOUND)
		return;
	const CPixel32 Green(0xFF00FF00);
	// A node of -1 gives no position and draws nothing.
	for (int iNode : {int(m_iStartNode), int(m_iEndNode)})
	{
		const CVec3Dfp32 Pos = GetNodePosition(iNode);
		if (!IsNoPos(Pos))
			_pServer->Debug_RenderWire(Pos, Pos + CVec3Dfp32(0.0f, 0.0f, 100.0f), Green, 0.05f, false);
	}
	if (m_iGraphSearch >= 0)
		m_pGraphPF->Debug_RenderSearch(m_iGraphSearch, _pServer);
}
