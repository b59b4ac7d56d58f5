/*
 * Moves an AI along a path object, leads a player along one, or lets it wander between free spots.
 * The patrol keeps m_PathPoint as its goal and works in two modes under m_bCatchingUp: walking
 * back to the path while the path object is held, and following it while asking the object for
 * points further on. The lead action runs that same patrol step while its follower keeps up and
 * otherwise halts the path and waits; the follower is stored in the handler, not in the action.
 * Roaming keeps its own goal and steers through the core's default heading, which it rewrites with
 * each new spot. Each OnStop halts the movement and resets state that the next run must not
 * inherit.
 */
#include "AI_Action_PatrolPath.h"

#include "AI_Action_Helpers.h"
#include "AI_WorldContext.h"
#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

using namespace AI_ActionHelpers;

namespace
{
template <class T>
spCAI_Action Create(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new T(_pHandler, _Priority);
}

const CAI_ActionRegistrar g_RegisterPatrolPath(CAI_Action::PATROLPATH, Create<CAI_Action_PatrolPath>);
const CAI_ActionRegistrar g_RegisterRoam(CAI_Action::ROAM, Create<CAI_Action_Roam>);
const CAI_ActionRegistrar g_RegisterLead(CAI_Action::LEAD, Create<CAI_Action_Lead>);

// Within 0.1 in each axis: the path's point did not move on.
bool SamePoint(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	// The patrol uses this to detect the end of the path: an advance that returns the point it
	// already had means there is nowhere further to go.
	return std::fabs(_a.x - _b.x) <= 0.1f && std::fabs(_a.y - _b.y) <= 0.1f && std::fabs(_a.z - _b.z) <= 0.1f;
}

// A uniform random number in -_Half.._Half.
fp32 RandomSpread(fp32 _Half)
{
	// A fraction of 0.75 with a half width of 0.25 gives (1.5 - 1) * 0.25 = 0.125.
	return (RandomFraction() * 2.0f - 1.0f) * _Half;
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Action_PatrolPath
// ---------------------------------------------------------------------------------
CAI_Action_PatrolPath::CAI_Action_PatrolPath(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_iPath(0), m_bCatchingUp(0), m_PathPoint(NOPOS), m_PathDir(NOPOS),
	  m_bAtEnd(0)
{
	m_Type = PATROLPATH;
}

void CAI_Action_PatrolPath::SetParameter(int _Param, int _Value)
{
	if (_Param == PARAM_PATH)
		m_iPath = _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_PatrolPath::SetParameter(int _Param, const CStr& _Value)
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	if (_Param == PARAM_PATH)
	{
		// The name is resolved at this moment and just the object index is kept. A name that finds
		// nothing leaves the earlier path in place.
		if (CWObject* pObj = pCore->GetSingleTarget(0, _Value, pCore->GetCharacterIndex()))
			SetParameter(_Param, int(pObj->m_iObject));
	}
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_PatrolPath::StrToParam(const CStr& _Key, int* _pKind)
{
	if (_Key != "PATH")
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = PARAMKIND_STRING;
	return PARAM_PATH;
}

bool CAI_Action_PatrolPath::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	CAI_Core* pCore = GetCore();
	// The index is looked up again at each check, so a path object that has since been removed
	// makes the action invalid.
	return m_iPath > 0 && pCore->m_pServer && pCore->m_pServer->Object_Get(m_iPath) != nullptr;
}

void CAI_Action_PatrolPath::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 0, 0, 50, 10, -5, 0, 10);
}

CMat4Dfp32 CAI_Action_PatrolPath::GetPathTransform()
{
	// Reads where the path object is now without moving it; row 3 is used as the point and row 0
	// as the direction.
	return GetCore()->GetObjectMatrix(m_iPath, -1.0f);
}

void CAI_Action_PatrolPath::AdvancePath(fp32 _Distance, CMat4Dfp32* _pOut)
{
	CMat4Dfp32 Mat;
	// Preset to the unit matrix, so the caller gets defined values even if the query writes
	// nothing. A caller that just wants the object moved on passes null.
	Mat.Unit();
	GetCore()->SendPathQuery(m_iPath, _Distance, true, true, Mat);
	if (_pOut)
		*_pOut = Mat;
}

void CAI_Action_PatrolPath::StopPath()
{
	CAI_Core* pCore = GetCore();
	// The object index goes out without a check here; both callers have made sure that the object
	// exists.
	if (pCore->m_pServer)
		pCore->m_pServer->Message_SendToObject(
			CWObject_Message(OBJMSG_PATH_RUN, 0, 0, int16(pCore->GetCharacterIndex())), m_iPath);
}

void CAI_Action_PatrolPath::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return;
	// 1. The path object is gone.
	if (m_iPath <= 0 || !pCore->m_pServer->Object_Get(m_iPath))
	{
		SetExpiry(0, 0);
		return;
	}
	// 2. A first point on the path.
	if (!m_bCatchingUp && !HasPos(m_PathPoint))
	{
		// Taken without advancing the path, so the AI first walks to where the path object stands.
		const CMat4Dfp32 Mat = GetPathTransform();
		m_PathPoint = Mat.GetRow(3);
		m_PathDir = Mat.GetRow(0);
		m_bCatchingUp = 1;
	}
	// 3. The arrival radius and the step, by whether the AI walks or runs.
	const CVec3Dfp32 Own = OwnPos(pCore);
	// Without a point the distance counts as infinite, which keeps the AI from being taken as
	// arrived.
	fp32 h = HasPos(m_PathPoint) ? CAI_Core::SqrDistance2D(Own, m_PathPoint) : FLT_MAX;
	fp32 R, S;
	// An idle speed below three quarters of the forward maximum counts as walking: with a maximum
	// of 8, an idle speed of 5 is below 6 and takes the short radius and the walk speed.
	if (pCore->m_fIdleSpeed < 0.75f * pCore->m_pCharacter->AI_GetMaxSpeed(CAI_Core::SPEED_FORWARD))
		R = ShortRange(pCore), S = pCore->m_pCharacter->AI_GetMaxSpeed(CAI_Core::SPEED_WALK);
	else
		R = MediumRange(pCore), S = pCore->m_pCharacter->AI_GetMaxSpeed(CAI_Core::SPEED_FORWARD);
	// 4. Debug lines.
	if (HasPos(m_PathPoint))
	{
		pCore->Debug_RenderWire(Own, m_PathPoint, 0xffffffff, 1.0f);
		pCore->Debug_RenderWire(m_PathPoint, m_PathPoint + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xffffffff, 1.0f);
	}
	// 5. Caught up, or fallen behind.
	if (m_bCatchingUp && h < (R / 2.0f) * (R / 2.0f))
	{
		// Catching up ends within R / 2, while falling behind starts beyond R. With R = 100 the
		// modes change at 50 and 100, and the gap keeps the AI from flipping between them at one
		// distance.
		m_bCatchingUp = 0;
		// The goal may have been a position from the pathfinder, so the path's own point is read
		// again, and the distance with it, because step 7 tests h.
		const CMat4Dfp32 Mat = GetPathTransform();
		m_PathPoint = Mat.GetRow(3);
		m_PathDir = Mat.GetRow(0);
		h = CAI_Core::SqrDistance2D(Own, m_PathPoint);
		m_bAtEnd = 0;
		pCore->ResetStuckInfo();
	}
	else if (!m_bCatchingUp && h > R * R)
	{
		m_bCatchingUp = 1;
		// The goal is replaced by a position from the pathfinder. The result can be unset, which
		// step 6 deals with.
		m_PathPoint = pCore->m_Pathfinder.GetPathPosition(m_PathPoint, 10, 2);
		pCore->ResetStuckInfo();
	}

	if (m_bCatchingUp)
	{
		// 6. Walking to the path.
		if (!HasPos(m_PathPoint))
		{
			// No usable goal was found, so the path is moved on by R and a position is sought near
			// the new point. If that fails too, the AI stands and tries again at the next call.
			CMat4Dfp32 Mat;
			AdvancePath(R, &Mat);
			m_PathPoint = pCore->m_Pathfinder.GetPathPosition(Mat.GetRow(3), 10, 3);
			pCore->ResetPathSearch(true);
		}
		if (!HasPos(m_PathPoint))
			Stand(pCore);
		else
		{
			// Sent at every call while catching up, so that the path object does not run on ahead
			// of the AI.
			StopPath();
			pCore->OnMove(m_PathPoint, pCore->m_fIdleSpeed, true);
		}
	}
	else
	{
		// 7. Following the path's point.
		bool bAdvanced = false, bTookOver = false;
		if (!m_bAtEnd)
		{
			// S is a speed used as a length. With S = 6, coming within 12 units of the point asks
			// for one 12 units further along, so the goal stays ahead of the AI.
			if (h < (2.0f * S) * (2.0f * S))
			{
				CMat4Dfp32 Mat;
				AdvancePath(2.0f * S, &Mat);
				const CVec3Dfp32 Old = m_PathPoint;
				m_PathPoint = Mat.GetRow(3);
				m_PathDir = Mat.GetRow(0);
				pCore->ResetStuckInfo();
				m_bAtEnd = SamePoint(m_PathPoint, Old) ? 1 : 0;
				bAdvanced = true;
			}
			else if (!pCore->m_bScriptControl && !pCore->m_bPathFollowFlag && pCore->IsStuck(m_PathPoint))
			{
				// The AI is stuck, so the path object is pushed on by R and FollowPath takes over
				// for this call; m_PathPoint itself stays as it was.
				AdvancePath(R, nullptr);
				m_bAtEnd = 0;
				bTookOver = true;
			}
		}
		if (m_bAtEnd)
		{
			// At the end the AI stands and faces along the path's last direction. The stuck record
			// is reset because standing still here is intended.
			Stand(pCore);
			pCore->ResetStuckInfo();
			if (HasPos(m_PathDir))
				pCore->TurnTowards(Own + m_PathDir * 1000.0f, 0.1f);
		}
		else if (pCore->m_bPathFollowFlag || bTookOver)
			pCore->FollowPath(pCore->m_fIdleSpeed);
		else
		{
			MoveToPosition(pCore, m_PathPoint, pCore->m_fIdleSpeed, 0);
			// Every tenth AI tick the point is moved on even if the AI is not yet near it.
			// bAdvanced prevents a second advance in a call that has already made one.
			if (!bAdvanced && pCore->m_iAITick % 10 == 0)
			{
				CMat4Dfp32 Mat;
				AdvancePath(2.0f * S, &Mat);
				m_PathPoint = Mat.GetRow(3);
				m_PathDir = Mat.GetRow(0);
				pCore->ResetStuckInfo();
			}
		}
	}
	// 8.
	SetExpiry(100, 200);
}

void CAI_Action_PatrolPath::OnStop()
{
	if (CAI_Core* pCore = GetCore())
		StopMoving(pCore);
	// m_PathPoint is kept on purpose of resuming: the next run starts in following mode with the
	// old point, and step 5 switches to catching up if the AI is more than R away from it.
	m_bCatchingUp = 0;
	m_bAtEnd = 0;
	CAI_Action::OnStop();
}

// ---------------------------------------------------------------------------------
// CAI_Action_Lead
// ---------------------------------------------------------------------------------
CAI_Action_Lead::CAI_Action_Lead(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action_PatrolPath(_pHandler, _Priority)
{
	// Must follow the base constructor, which has already set the type to PATROLPATH.
	m_Type = LEAD;
}

bool CAI_Action_Lead::IsGoodFollower(int _iObject)
{
	CAI_Core* pCore = GetCore();
	CWObject_Interface_AI* pAgent = (pCore && _iObject > 0) ? pCore->IsValidAgent(_iObject) : nullptr;
	// A follower is a valid, friendly agent that is not a bot; an index of 0 or less is refused
	// before the lookup.
	return pAgent && pCore->IsFriend(pAgent) && !CAI_Core::IsBot(pAgent);
}

CWObject_Interface_AI* CAI_Action_Lead::GetFollower()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !pCore->m_pServer || !pCore->m_pCharacter || !GetCurrentTick(Tick))
		return nullptr;
	// The known follower is kept as long as it still qualifies, even if another player is now
	// closer.
	if (IsGoodFollower(m_pHandler->m_iLeader))
		return pCore->IsValidAgent(m_pHandler->m_iLeader);
	if (Tick < m_pHandler->m_NextLeaderSearchTick)
		return nullptr;
	// Set before the search, so a search that finds nobody also waits a full period before the
	// next one.
	m_pHandler->m_NextLeaderSearchTick = Tick + SEARCH_PERIOD;
	int iBest = 0;
	// Also the search limit: a player at 8192 units or more is not taken. Among the rest the
	// nearest wins, and at equal distance the first one found.
	fp32 BestSqrDist = 8192.0f * 8192.0f;
	for (int i = 0; i < pCore->m_pServer->Player_GetNum(); i++)
	{
		const int iPlayer = pCore->m_pServer->Player_GetObjectIndex(i);
		if (!IsGoodFollower(iPlayer))
			continue;
		const fp32 SqrDist = pCore->SqrDistanceToAgent(pCore->m_pServer->Object_Get(iPlayer));
		if (SqrDist < BestSqrDist)
		{
			BestSqrDist = SqrDist;
			iBest = iPlayer;
		}
	}
	if (!iBest)
		return nullptr;
	// Stored in the handler, so asking whether the action is valid can already choose the
	// follower.
	m_pHandler->m_iLeader = int16(iBest);
	return pCore->IsValidAgent(iBest);
}

bool CAI_Action_Lead::IsValid()
{
	// The path is tested first, so no player search is spent on an action without a path.
	return CAI_Action_PatrolPath::IsValid() && GetFollower() != nullptr;
}

void CAI_Action_Lead::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 0, 5, 40, 50, -5, -10, -5);
}

void CAI_Action_Lead::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return;
	CWObject_Interface_AI* pFollower = GetFollower();
	const fp32 KeepUp = fp32(KEEPUP_RANGE) * fp32(KEEPUP_RANGE);
	const CVec3Dfp32 FollowerPos = pFollower ? pFollower->m_LinkedPos.GetRow(3) : NOPOS;
	// The patrol goes on when there is no follower, when it is near the AI, or when it waits near
	// the point the AI is still walking to. The null test must stay first, as the distance test
	// uses the follower.
	if (!pFollower || pCore->SqrDistanceToAgent(pFollower) < KeepUp ||
		(m_bCatchingUp && HasPos(m_PathPoint) && SqrDistance(FollowerPos, m_PathPoint) < KeepUp))
	{
		CAI_Action_PatrolPath::OnTakeAction();
		return;
	}
	// The follower fell behind: the path waits, and so does the AI, looking at it.
	if (m_iPath > 0 && pCore->m_pServer->Object_Get(m_iPath))
		StopPath();
	LookAtPosition(pCore, FollowerPos, 40.0f, true);
	pCore->OnIdle();
	SetExpiry(100, 200);
}

// ---------------------------------------------------------------------------------
// CAI_Action_Roam
// ---------------------------------------------------------------------------------
CAI_Action_Roam::CAI_Action_Roam(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_RoamPos(NOPOS)
{
	m_Type = ROAM;
}

void CAI_Action_Roam::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	_Estimate.Init(7, 0, -10, 75, 0, -20, 0, 20);
}

fp32 CAI_Action_Roam::GetLookHeading()
{
	CAI_Core* pCore = GetCore();
	// FLT_MAX marks a default heading that was not set; the AI's present heading then takes its
	// place.
	return (pCore->m_fDefaultHeading != FLT_MAX) ? pCore->m_fDefaultHeading : pCore->GetOwnHeading();
}

void CAI_Action_Roam::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !pCore->m_pCharacter || !GetCurrentTick(Tick))
		return;
	// 1. A calm AI stands.
	if (pCore->m_iActivityLevel <= 1)
		Stand(pCore);
	// 2. Looking about, unless told not to.
	if (pCore->m_DeviceLook.IsAvailable())
	{
		if (pCore->m_FightFlags & CAI_Core::FIGHTFLAGS_NOLOOKABOUT)
			pCore->m_DeviceLook.Use(0.0f, 0.0f, 0.0f);
		else if (RandomFraction() < 0.2f)
		{
			// About one call in five turns the head, to within 0.25 of the base heading, at a
			// whole-number speed from 25 up to about 75.
			const fp32 Heading = GetLookHeading() + RandomSpread(0.25f);
			const fp32 Speed = fp32(25 + int(RandomFraction() * 50.0f));
			LookAtAngles(pCore, Heading, 0.0f, Speed);
		}
	}
	// 3. A new spot ahead.
	if (!HasPos(m_RoamPos) || pCore->SqrDistanceToPos(m_RoamPos) < 100.0f * 100.0f ||
		(pCore->m_iAITick % 50 == 0 && RandomFraction() < 0.1f))
	{
		// A spot is replaced when there is none, when it is less than 100 units away, or by a one
		// in ten chance on every fiftieth AI tick.
		const fp32 Heading = GetLookHeading() + RandomSpread(0.25f);
		// Storing the drawn heading makes the next draw start from it, so the small spreads add up
		// and the AI gradually wanders off its first direction.
		pCore->m_fDefaultHeading = Heading;
		m_RoamPos = m_pHandler->FindFreePosition(400.0f, Heading);
	}
	// 4. Walking there while the shared pool lends a move token.
	if (!HasPos(m_RoamPos))
	{
		// No free position was found. m_RoamPos stays unset, so the next call searches again.
		SetExpiry(0, 0);
		return;
	}
	CAI_WorldContext* pContext = pCore->GetWorldContext();
	if (!pContext ||
		!pContext->m_lActivityPools[CAI_WorldContext::POOL_A].Poll(pCore->GetCharacterIndex(), pCore->GetPathPrio(), Tick))
	{
		// Without a token the AI idles but keeps its spot, so it can go on to the same place once
		// the pool grants one.
		pCore->OnIdle();
		SetExpiry(0, 0);
		return;
	}
	pCore->OnMove(m_RoamPos, pCore->m_fIdleSpeed, true);
	if (MoveStopped(pCore))
	{
		// The way is blocked, so the heading turns by a fixed 0.22 to a random side and the next
		// spot is sought at 200 instead of 400. It is used from the next call.
		const fp32 Heading = GetLookHeading() + ((RandomFraction() < 0.5f) ? -0.22f : 0.22f);
		pCore->m_fDefaultHeading = Heading;
		m_RoamPos = m_pHandler->FindFreePosition(200.0f, Heading);
	}
	SetExpiry(100, 200);
}

void CAI_Action_Roam::OnStop()
{
	if (CAI_Core* pCore = GetCore())
		StopMoving(pCore);
	// Forgetting the spot makes the next run choose one from where the AI then stands.
	m_RoamPos = NOPOS;
	CAI_Action::OnStop();
}
