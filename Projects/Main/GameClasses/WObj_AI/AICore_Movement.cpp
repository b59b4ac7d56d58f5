// The AI controller's movement: the geometry of headings, elevations, facing and
// distances in the horizontal plane, and the operations that move the own character
// (a tick towards a point, a jump, the destination-driven move with its path search
// and path walk, the stuck test and the escape, backing away from an agent). A heading
// h points along (cos 2 pi h, -sin 2 pi h), so headings grow clockwise seen from
// above.
#include "AICore.h"

#include "WObjCore.h"
#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"
#include "WBlockNav.h"

#include <algorithm>
#include <cmath>

namespace
{
// A turn reduced to its fraction and wrapped into [_Limit - 1, _Limit] when the limit
// lies in 0..1; otherwise as it is.
fp32 WrapTurn(fp32 _Turn, fp32 _Limit)
{
	// A limit of 0.5 gives the signed short way round, a limit of 1 the plain fraction: a turn of
	// 0.8 becomes -0.2 under the first and stays 0.8 under the second. Any limit outside 0..1
	// switches the wrapping off.
	if (!(_Limit >= 0.0f && _Limit <= 1.0f))
		return _Turn;
	fp32 f = _Turn - std::floor(_Turn);
	if (f > _Limit)
		f -= 1.0f;
	return f;
}
} // namespace

// The angle is subtracted from 1 to turn it into the clockwise sense of headings. With a reference
// the result is relative to it: a heading of 0.9 seen from 0.1 is 0.8, which a limit of 0.5 wraps
// to -0.2.
fp32 CAI_Core::HeadingToPosition(const CVec3Dfp32& _From, const CVec3Dfp32& _To, fp32 _Limit, fp32 _Reference)
{
	const fp32 Heading = 1.0f - CVec2Dfp32(_To.x - _From.x, _To.y - _From.y).GetAngle();
	return WrapTurn(Heading - _Reference, _Limit);
}

// The arc sine covers only a quarter turn up or down, so a target on the negative x side is
// mirrored through 0.5. An offset of (-1, 0, 1) has a sine of about 0.707, which is 0.125 turns,
// and comes out as 0.375. The clamp keeps rounding from pushing the quotient outside the range of
// the arc sine.
fp32 CAI_Core::ElevationToPosition(const CVec3Dfp32& _From, const CVec3Dfp32& _To, fp32 _Limit, fp32 _Reference)
{
	const CVec3Dfp32 d = _To - _From;
	const fp64 Dist = std::sqrt(fp64(d.x) * d.x + fp64(d.y) * d.y + fp64(d.z) * d.z);
	// Two equal points have no direction: level.
	fp64 Elevation = (Dist > 0.0) ? std::asin(std::clamp(fp64(d.z) / Dist, -1.0, 1.0)) / MMATH_2PI : 0.0;
	if (d.x < 0.0f)
		Elevation = 0.5 - Elevation;
	return WrapTurn(fp32(Elevation) - _Reference, _Limit);
}

// The cosine between the object's forward row and the direction to the point: 1 ahead, 0 to the
// side, -1 behind. A missing object, a point right at the object or a vertical forward row also
// gives 0, so 0 alone does not prove that the point lies to the side.
fp32 CAI_Core::FacingDot(const CWObject_CoreData* _pObj, fp32 _x, fp32 _y)
{
	if (!_pObj)
		return 0.0f;
	const CVec3Dfp32 Fwd = _pObj->m_LinkedPos.GetRow(0);
	const CVec3Dfp32 Pos = _pObj->m_LinkedPos.GetRow(3);
	CVec2Dfp32 f(Fwd.x, Fwd.y), d(_x - Pos.x, _y - Pos.y);
	const fp32 lf = f.Length(), ld = d.Length();
	if (lf <= 0.0f || ld <= 0.0f)
		return 0.0f;
	return f.Dot(d) / (lf * ld);
}

fp32 CAI_Core::FacingDotTo(const CWObject_CoreData* _pAgent, const CMat4Dfp32* _pPosition)
{
	if (!_pAgent || !_pPosition)
		return 0.0f;
	const CVec3Dfp32 Pos = _pPosition->GetRow(3);
	return FacingDot(_pAgent, Pos.x, Pos.y);
}

fp32 CAI_Core::Distance2D(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return M_Sqrt(SqrDistance2D(_a, _b));
}

fp32 CAI_Core::SqrDistance2D(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y;
	return dx * dx + dy * dy;
}

// Signed, with the sign telling which way to turn: 0.1 against 0.9 is -0.8, whose fraction is 0.2.
// AngleDistance gives only the size, in 0..0.5.
fp32 CAI_Core::AngleDifference(fp32 _a, fp32 _b)
{
	return WrapTurn(_a - _b, 0.5f);
}

fp32 CAI_Core::AngleDistance(fp32 _a, fp32 _b)
{
	const fp32 d = std::fabs(_a - _b);
	const fp32 f = d - std::floor(d);
	return (f > 0.5f) ? 1.0f - f : f;
}

// ---------------------------------------------------------------------------------
// Movement: one tick of device requests towards a point, a path or away from danger.
// ---------------------------------------------------------------------------------
namespace
{
// The marker for "no position". It must be tested before any arithmetic, since a squared distance
// to it overflows to infinity.
const CVec3Dfp32 s_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

fp32 SqrDist3(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y, dz = _a.z - _b.z;
	return dx * dx + dy * dy + dz * dz;
}

fp32 Random01()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// The unit vector of a heading in the horizontal plane.
CVec3Dfp32 HeadingVector(fp32 _Heading)
{
	// The minus on the sine matches HeadingToPosition: a heading of 0.25 points along (0, -1, 0).
	// Both must keep the same sense of rotation or characters would walk mirrored.
	const fp64 a = fp64(_Heading) * MMATH_2PI;
	return CVec3Dfp32(fp32(std::cos(a)), fp32(-std::sin(a)), 0.0f);
}

// Times a path call into the world's path statistics.
class CPathTimer
{
	CAI_WorldContext* m_pContext;
	uint64 m_t0;

public:
	explicit CPathTimer(CAI_WorldContext* _pContext)
		: m_pContext(_pContext), m_t0(_pContext ? _pContext->GetClock()->GetCycles() : 0)
	{
	}
	// The time is booked when the scope ends, so the braces around a timer decide what is
	// measured. The extremes are those of single timed calls, while the frame count grows only on
	// the first call after the pending flag was set.
	~CPathTimer()
	{
		if (!m_pContext)
			return;
		CAI_PathfindingStats& S = m_pContext->m_PathStats;
		const fp64 t = fp64(m_pContext->GetClock()->GetCycles() - m_t0);
		S.m_TotalCycles += int64(t);
		S.m_MaxFrameCycles = std::max(S.m_MaxFrameCycles, t);
		S.m_MinFrameCycles = std::min(S.m_MinFrameCycles, t);
		if (S.m_bFramePending)
		{
			S.m_nFrames++;
			S.m_bFramePending = 0;
		}
	}
};
} // namespace

// A distance of -1 means that none is measured yet, so the next IsStuck takes whatever it finds as
// its new best.
void CAI_Core::ResetStuckInfo()
{
	m_iStuckCount = 0;
	m_fStuckSqrDist = -1.0f;
}

// Only the point changes; the path, the search and the path state stay as they are. Null keeps the
// old destination.
void CAI_Core::SetDestination(const CVec3Dfp32* _pPos)
{
	if (_pPos)
		m_Destination = *_pPos;
}

// The path state is left alone here: OnMove calls this just before a new search and still reads
// the state afterwards. ResetPathSearch is the form that also resets the state.
void CAI_Core::ReleasePath()
{
	m_Pathfinder.Reset(false);
	m_Path.Clear();
	// The tokens a path holds on to.
	CAI_WorldContext* pContext = m_pServer ? CAI_WorldContext::Find(m_pServer) : nullptr;
	if (pContext && m_pCharacter)
	{
		pContext->m_lActivityPools[CAI_WorldContext::POOL_A].Release(GetCharacterIndex());
		pContext->m_lActivityPools[CAI_WorldContext::POOL_B].Release(GetCharacterIndex());
	}
}

void CAI_Core::ResetPathSearch(bool _bResetStuck)
{
	ReleasePath();
	if (_bResetStuck)
		ResetStuckInfo();
	m_bDestinationReached = 0;
	m_iPathState = PATHSTATE_RESET;
}

// The position is tested with the full standing height, whereas the ground tests further down use
// the crouch height. A negative cell x is taken as a position without a cell.
bool CAI_Core::IsTraversable(const CVec3Dfp32& _Pos)
{
	CWorld_BlockNav* pNav = m_Pathfinder.GetBlockNav();
	if (!m_pCharacter || !m_pServer || !pNav || IsNoPos(_Pos))
		return false;
	TVector3Int16 Cell;
	pNav->GetGridPos(Cell, _Pos);
	if (Cell.x < 0)
		return false;
	return pNav->IsTraversable(Cell, int(GetWidth()), int(GetHeight()), 0, 0, 0);
}

void CAI_Core::OnIdle()
{
	MSCOPE(CAI_Core::OnIdle, AI);
	m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
}

// Steers for one tick only, so it has to be called again on each tick of a move. A speed of -1
// stands for the forward maximum.
void CAI_Core::MoveTo(const CVec3Dfp32& _Pos, fp32 _Speed, int _Mode)
{
	if (!m_pCharacter || IsNoPos(_Pos))
		return;
	const fp32 MaxSpeed = GetMaxSpeedForward();
	if (_Speed == -1.0f)
		_Speed = MaxSpeed;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	// Closer than 0.1 units the direction would be mere noise, so the character stands still
	// instead.
	if (SqrDist3(Own, _Pos) < 0.010000001f)
	{
		m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
		ResetStuckInfo();
		return;
	}
	// Mode 0 takes over the flags the move device already has; only if those are 0 as well does
	// the fight lock below choose its own mode.
	if (_Mode == 0)
		_Mode = m_DeviceMove.GetMoveFlags();

	// The move request is relative to a reference heading. In a fight lock that is the bearing to
	// the opponent instead of the own heading, so "forward" then means towards the opponent.
	fp32 Reference = GetOwnHeading();
	if (m_pCharacter->AI_IsFightLocked())
	{
		CWObject* pTarget = m_pServer ? m_pServer->Object_Get(m_pCharacter->AI_GetFightTarget()) : nullptr;
		if (pTarget)
		{
			Reference = HeadingToPosition(Own, pTarget->m_LinkedPos.GetRow(3));
			if (_Mode == 0)
				_Mode = MOVEMODE_FIGHTLOCK;
			// Taking one off on every odd tick slows the stuck count down, as a character circling
			// its opponent gains little distance without being stuck.
			if ((m_iAITick & 1) && m_iStuckCount > 0)
				m_iStuckCount--;
		}
	}
	const fp32 a = HeadingToPosition(Own, _Pos, 0.5f, Reference);
	CVec3Dfp32 Move = HeadingVector(a);
	// Speed comes down to two strengths, 0.7 and full. With a maximum of 100, a speed of 70 gives
	// 0.7 and 80 gives full strength; even a speed near 0 still moves at 0.7.
	if (_Speed < 0.75f * MaxSpeed)
	{
		Move.x *= 0.7f;
		Move.y *= 0.7f;
	}
	m_DeviceMove.Use(Move.x, Move.y, 0.0f, _Mode);
	RaiseActivityLevel(2);
}

void CAI_Core::JumpTo(const CVec3Dfp32& _Pos)
{
	if (!m_pCharacter || IsNoPos(_Pos))
		return;
	m_DeviceJump.Use();
	// The horizontal distance serves as the speed, so a short jump gets the weaker push and a long
	// one the full push.
	MoveTo(_Pos, Distance2D(m_pCharacter->m_LinkedPos.GetRow(3), _Pos), 0);
}

// Each call counts, so the result depends on how often it is asked. Progress means that the
// squared distance fell more than 0.1 below the best so far: after a best of 100, 99.95 adds to
// the count and 99.8 restarts it. Without the move or turn device the count is frozen.
bool CAI_Core::IsStuck(const CVec3Dfp32& _Pos)
{
	if (!m_pCharacter || !m_DeviceMove.IsAvailable() || !m_DeviceTurn.IsAvailable())
		return false;
	// No position counts as FLT_MAX, which can never improve, so a character without a goal
	// becomes stuck once the timer runs out.
	const fp32 d = IsNoPos(_Pos) ? FLT_MAX : SqrDist3(m_pCharacter->m_LinkedPos.GetRow(3), _Pos);
	if (m_fStuckSqrDist == -1.0f || d < m_fStuckSqrDist - 0.1f)
	{
		m_fStuckSqrDist = d;
		m_iStuckCount = 0;
	}
	else if (m_iStuckCount < 255)
		m_iStuckCount++;
	return m_iStuckCount > m_iStuckTimer;
}

void CAI_Core::FollowPath(fp32 _Speed)
{
	if (!m_pCharacter)
		return;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	if (IsNoPos(m_PathPos))
		m_PathPos = m_Destination;

	// Arrived.
	if (SqrDist3(Own, m_Destination) < 64.0f)
	{
		// Within 8 units of the destination. This comes before the stuck test so that a character
		// that has arrived is not sent off to escape.
		m_PathPos = s_NoPos;
		m_bDestinationReached = 1;
		ResetStuckInfo();
		OnIdle();
		return;
	}
	// A scripted move never escapes. While an escape runs, IsStuck is not asked here, because
	// Escape measures against its own point with the same counter.
	if (!m_bScriptControl && (m_bEscaping || IsStuck(m_PathPos)))
	{
		Escape(_Speed);
		return;
	}

	const fp32 Radius = (_Speed <= 0.75f * GetMaxSpeedForward()) ? GetPathRadiusSlow() : GetPathRadiusFast();
	// Kept to notice a change of path point: the best distance to the old point says nothing about
	// the new one, so the stuck test then starts again.
	const CVec3Dfp32 Previous = m_PathPos;
	int Mode = 0, Flags = 0;
	bool bEnd = false;
	{
		CPathTimer Timer(m_pServer ? GetWorldContext() : nullptr);
		m_PathPos = m_Path.GetCurDestination(Own, Mode, Flags, bEnd, Radius, 512.0f);
	}
	RaiseActivityLevel(5);
	if (IsNoPos(m_PathPos))
	{
		OnIdle();
		ResetPathSearch(true);
		return;
	}
	Debug_RenderWire(Own, m_PathPos, 0xffffffff, 1.0f);
	if (!(m_PathPos == Previous))
		ResetStuckInfo();
	// The end of the path counts as reached even when it is short of the destination; for a
	// partial path OnMove then starts a new search.
	if (bEnd)
	{
		m_PathPos = s_NoPos;
		m_bDestinationReached = 1;
		ResetStuckInfo();
		OnIdle();
		return;
	}
	// Waiting for the move device must not add up to being stuck.
	if (!m_DeviceMove.IsAvailable())
	{
		ResetStuckInfo();
		OnIdle();
		return;
	}
	if (Flags & CAI_Path::FLAGS_CROUCH)
		m_DeviceStance.Use(CAI_Device_Stance::STANCE_CROUCH, false);

	const fp32 d = Distance2D(Own, m_PathPos);
	switch (Mode)
	{
	case CAI_Path::MODE_STUCK:
		OnIdle();
		ResetStuckInfo();
		break;
	case CAI_Path::MODE_ARRIVED:
		MoveTo(m_PathPos, 0.2f * std::min(_Speed, d), 0);
		ResetStuckInfo();
		break;
	case CAI_Path::MODE_AIRBORNE:
		MoveTo(m_PathPos, d, 0);
		break;
	case CAI_Path::MODE_SLOWDOWN:
		MoveTo(m_PathPos, std::min(_Speed, d), 0);
		break;
	case CAI_Path::MODE_JUMP:
		JumpTo(m_PathPos);
		// More than 32 units. This also keeps the length below from being 0 when the push is
		// scaled to one unit.
		if (d * d > 1024.0f && m_pServer)
		{
			// A far jump gets a push towards the point.
			CVec3Dfp32 Push(m_PathPos.x - Own.x, m_PathPos.y - Own.y, 0.0f);
			Push = Push * (1.0f / M_Sqrt(Push.x * Push.x + Push.y * Push.y));
			m_pServer->Object_AddVelocity(GetCharacterIndex(), Push);
		}
		break;
	default:
		MoveTo(m_PathPos, _Speed, 0);
		break;
	}
}

// Leaves the path for a point off to one side, then searches the path anew. It is called again
// each tick through FollowPath until the point is reached or chance ends it.
void CAI_Core::Escape(fp32 _Speed)
{
	if (!m_pCharacter)
		return;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	if (!m_bEscaping)
	{
		m_bEscaping = 1;
		ResetStuckInfo();
		CVec3Dfp32 Ref = !IsNoPos(m_PathPos) ? m_PathPos : m_Destination;
		if (IsNoPos(Ref))
			Ref = Own + m_pCharacter->m_LinkedPos.GetRow(0) * 100.0f;
		const fp32 Side = (Random01() < 0.5f) ? 1.0f : -1.0f;
		// An offset of 0.2 to 0.3 turns, 72 to 108 degrees, to a random side of the way ahead. If
		// nothing there can be reached, the opposite heading is tried.
		const fp32 Offset = (0.1f * Random01() + 0.2f) * Side;
		const fp32 h = HeadingToPosition(Own, Ref) + Offset;
		m_EscapePos = FindReachablePosition(h, 64.0f, 16.0f, 0.125f, 0.25f, 1);
		if (IsNoPos(m_EscapePos))
			m_EscapePos = FindReachablePosition(h + 0.5f, 64.0f, 16.0f, 0.125f, 0.25f, 1);
	}
	if (!IsNoPos(m_EscapePos))
	{
		Debug_RenderWire(m_EscapePos, m_EscapePos + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xffffffff, 1.0f);
		Debug_RenderWire(m_EscapePos, Own, 0xffff0000, 1.0f);
		Debug_RenderWire(Own, Own + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xffff0000, 1.0f);
	}
	// Also comes true when no escape point was found. The character then stands for 20 calls and
	// afterwards heads for a point in a random direction.
	if (IsStuck(m_EscapePos))
	{
		m_iEscapePause = 20;
		m_EscapePos = FindReachablePosition(Random01(), 64.0f, 16.0f, 0.25f, 1.0f, 1);
		ResetStuckInfo();
	}
	if (m_iEscapePause > 0)
	{
		m_iEscapePause--;
		m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
		ResetStuckInfo();
		return;
	}
	// A one in ten chance on every tenth tick, so an escape that never gets to its point still
	// ends at some time.
	const bool bByChance = (m_iAITick % 10 == 0) && Random01() < 0.1f;
	if (bByChance || (!IsNoPos(m_EscapePos) && SqrDist3(Own, m_EscapePos) < 256.0f))
	{
		// Must be cleared before OnMove, which may reach FollowPath in the same call and would
		// otherwise come straight back here.
		m_bEscaping = 0;
		ResetPathSearch(true);
		if (!IsNoPos(m_Destination))
			OnMove(m_Destination, _Speed, true);
		else
			OnIdle();
		return;
	}
	if (!IsNoPos(m_EscapePos))
		MoveTo(m_EscapePos, std::min(_Speed, Distance2D(Own, m_EscapePos)), 0);
}

CVec3Dfp32 CAI_Core::FindReachablePosition(fp32 _Heading, fp32 _Distance, fp32, fp32 _AngleStep, fp32 _MaxAngle, int)
{
	if (!m_pCharacter)
		return s_NoPos;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	auto PointAt = [&](fp32 _h) { return Own + HeadingVector(_h) * _Distance; };
	CWorld_BlockNav* pNav = m_Pathfinder.GetBlockNav();
	// Without a navigation grid nothing can be tested, so only the wanted heading is tried.
	if (!pNav)
		return m_Pathfinder.GetPathPosition(PointAt(_Heading), 10, 0);

	const CVec3Dfp32 From = m_Pathfinder.GetPathPosition_2(m_pCharacter, false);
	fp32 s = (Random01() > 0.5f) ? 1.0f : -1.0f;
	fp32 a = 0.0f;
	for (int n = 1; a <= _MaxAngle; n++)
	{
		const CVec3Dfp32 Candidate = m_Pathfinder.GetPathPosition(PointAt(_Heading + s * a), 5, 0);
		if (!IsNoPos(Candidate) && !IsNoPos(From) &&
			pNav->GroundTraversable(From, Candidate, int(GetWidth()), int(GetCrouchHeight()), int(GetStepHeight()),
				int(GetJumpHeight()), nullptr))
			return Candidate;
		// At half a turn both sides meet at the same heading, so the circle is complete.
		if (a == 0.5f)
			break;
		s = -s;
		if (n & 1)
			a += _AngleStep;
		// A step of 0 would try the same heading for ever.
		if (!(_AngleStep > 0.0f) && n >= 2)
			break;
	}
	return s_NoPos;
}

// One tick of a move: it starts or continues a search, fetches the path and walks it. True means
// that the move is in hand, not that a path exists; it is also returned while the character idles
// without a valid path. No position as destination keeps the present one.
bool CAI_Core::OnMove(const CVec3Dfp32& _Dest, fp32 _Speed, bool _bAllowPartial)
{
	MSCOPE(CAI_Core::OnMove, AI);
	if (!m_DeviceMove.IsAvailable())
		return false;
	if (!m_Pathfinder.IsReady() || !m_pCharacter)
	{
		OnIdle();
		return false;
	}
	if (_Speed == -1.0f)
		_Speed = GetMaxSpeedForward();
	if (!IsNoPos(_Dest) && !(_Dest == m_Destination))
	{
		m_Destination = _Dest;
		ResetPathSearch(true);
	}
	if (IsNoPos(m_Destination))
	{
		ResetPathSearch(true);
		OnIdle();
		return false;
	}
	// The state claims a path that is no longer valid, so the search starts over.
	if ((m_iPathState == CAI_Pathfinder::STATUS_FOUND || m_iPathState == PATHSTATE_PARTIAL) && !m_Path.IsValid())
		ResetPathSearch(true);

	CAI_WorldContext* pContext = m_pServer ? GetWorldContext() : nullptr;
	bool bSearched = false;
	if (m_iPathState == CAI_Pathfinder::STATUS_SEARCHING || m_iPathState == CAI_Pathfinder::STATUS_NOSEARCH)
	{
		CPathTimer Timer(pContext);
		m_iPathState = m_Pathfinder.FindPath();
		bSearched = true;
		RaiseActivityLevel(5);
	}
	else if (!(m_iPathState == CAI_Pathfinder::STATUS_FOUND ||
				 (m_iPathState == PATHSTATE_PARTIAL && _bAllowPartial)))
	{
		ReleasePath();
		const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
		// No start was found last time and the character has not moved since, so asking again
		// would be pointless; it walks straight at the destination until its position changes.
		if (m_iPathState == PATHSTATE_NOSTART && Own == m_pCharacter->m_LastPos.GetRow(3))
		{
			MoveTo(m_Destination, _Speed, 0);
			return true;
		}
		CVec3Dfp32 Start = m_Pathfinder.GetPathPosition_2(m_pCharacter, false);
		if (IsNoPos(Start))
			Start = m_Pathfinder.GetPathPosition(Own, 20, 0);
		if (IsNoPos(Start))
			Start = m_Pathfinder.GetPathPosition(Own, 5, 5);
		if (IsNoPos(Start))
		{
			// All three lookups failed. The direct walk may bring the character to a place where a
			// path can start.
			m_iPathState = PATHSTATE_NOSTART;
			if (pContext)
			{
				pContext->m_PathStats.m_nSearches++;
				pContext->m_PathStats.m_nFailedPosition++;
			}
			MoveTo(m_Destination, _Speed, 0);
			return true;
		}
		CPathTimer Timer(pContext);
		if (pContext)
			pContext->m_PathStats.m_nSearches++;
		m_iPathState = m_Pathfinder.FindNewPath(Start, m_Destination, GetPathPrio(), _bAllowPartial);
		bSearched = true;
		RaiseActivityLevel(5);
	}

	if (bSearched)
	{
		if (m_iPathState == CAI_Pathfinder::STATUS_FOUND)
			m_Pathfinder.GetPath(&m_Path);
		else if (_bAllowPartial &&
				 (m_iPathState == CAI_Pathfinder::STATUS_PARTIAL || m_iPathState == CAI_Pathfinder::STATUS_NOSEARCH))
		{
			m_Pathfinder.GetPath(&m_Path);
			// PATHSTATE_PARTIAL is set only once a usable path is in hand; without one the search
			// status stays and decides what the next call does.
			if (m_Path.IsValid())
				m_iPathState = PATHSTATE_PARTIAL;
		}
	}

	if (!m_Path.IsValid())
	{
		OnIdle();
		return true;
	}
	if (m_iPathState == CAI_Pathfinder::STATUS_FOUND)
	{
		FollowPath(_Speed);
		return true;
	}
	if (m_iPathState == PATHSTATE_PARTIAL && _bAllowPartial)
	{
		FollowPath(_Speed);
		// At the end of a partial path the reset clears the reached flag and makes the next call
		// search on from here.
		if (m_bDestinationReached)
			ResetPathSearch(true);
		return true;
	}
	OnIdle();
	return false;
}

bool CAI_Core::ContinueMove()
{
	return OnMove(s_NoPos, -1.0f, true);
}

// Mirrors the agent through the own position and goes as far that way as the ground allows: own x
// 10 and agent x 4 give a target x of 16. It acts only on a known agent that is targeting this
// character.
bool CAI_Core::MoveAwayFrom(CAI_AgentInfo* _pAgent)
{
	CWorld_BlockNav* pNav = m_Pathfinder.GetBlockNav();
	if (!_pAgent || !m_pCharacter || !m_pServer || !pNav || !m_KB.GetAgentInfo(_pAgent->m_iObject))
		return false;
	CWObject* pObj = m_pServer->Object_Get(_pAgent->m_iObject);
	if (!pObj || !_pAgent->IsTargetingMe())
		return false;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	const CVec3Dfp32 From = m_Pathfinder.GetPathPosition(Own, 2, 1);
	const CVec3Dfp32 Target = m_Pathfinder.GetPathPosition(Own * 2.0f - pObj->m_LinkedPos.GetRow(3), 2, 1);
	CVec3Dfp32 Stop = s_NoPos;
	if (!IsNoPos(From) && !IsNoPos(Target))
		pNav->GroundTraversable(From, Target, int(GetWidth()), int(GetCrouchHeight()), int(GetStepHeight()),
			int(GetJumpHeight()), &Stop);
	const CVec3Dfp32 d = Stop - From;
	// A way of 12 units or less along each axis is not worth a step, so the character stands. The
	// result is true in both cases.
	if (!IsNoPos(Stop) && (std::fabs(d.x) > 12.0f || std::fabs(d.y) > 12.0f || std::fabs(d.z) > 12.0f))
		MoveTo(Stop, -1.0f, 0);
	else
		m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
	return true;
}
