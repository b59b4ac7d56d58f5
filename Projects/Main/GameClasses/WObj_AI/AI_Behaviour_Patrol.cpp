// Patrol (walks along an engine path object, keeping a target point a little ahead and
// waiting where the path stops) and Lead (a patrol that advances only while its
// follower keeps up). The path object is driven by its messages: 0x110 runs (1) or
// stops (0) it, 0x210 answers its time, 0x204 its transform at a time and 0x212 its
// transform a distance further along.
#include "AI_Behaviour_Support.h"

#include <algorithm>
#include <cmath>

using namespace NAIBehaviour;

namespace
{
enum
{
	OBJMSG_PATH_RUN = 0x110,
};

spCAI_Behaviour CreatePatrol(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Patrol(_Args.m_pAI, _Args.m_iTarget);
}

// A lead starts with follower 0, so its first action looks for a friendly player.
spCAI_Behaviour CreateLead(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Lead(_Args.m_pAI, _Args.m_iTarget, 0);
}

const CAI_BehaviourRegistrar g_RegisterPatrol(CAI_Behaviour::PATROL, &CreatePatrol);
const CAI_BehaviourRegistrar g_RegisterLead(CAI_Behaviour::LEAD, &CreateLead);

// The tolerance of 0.1 on each axis absorbs rounding, so a path that has stopped is still
// recognised.
bool SamePoint(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return std::fabs(_a.x - _b.x) <= 0.1f && std::fabs(_a.y - _b.y) <= 0.1f && std::fabs(_a.z - _b.z) <= 0.1f;
}

// The look-ahead distance and speed of a walk along a path.
void PathPace(CAI_Core* _pAI, fp32& _L, fp32& _S)
{
	// If three quarters of the top speed exceed the idle speed, the AI walks with the short
	// look-ahead, else it runs with the long one. A top speed of 8 gives 6, so an idle speed of 5
	// means walking and 7 means running.
	const fp32 Run = _pAI->GetMaxSpeedForward();
	if (Run * 0.75f > _pAI->m_fIdleSpeed)
	{
		_L = _pAI->GetPathRadiusSlow();
		_S = _pAI->GetMaxSpeedWalk();
	}
	else
	{
		_L = _pAI->GetPathRadiusFast();
		_S = Run;
	}
}
} // namespace

// =================================================================================
// Patrol
// =================================================================================
CAI_Behaviour_Patrol::CAI_Behaviour_Patrol(CAI_Core* _pAI, int _iPath, int _Type)
	: CAI_Behaviour(_pAI, _Type), m_iPath(_iPath)
{
}

CWObject* CAI_Behaviour_Patrol::GetPathObject()
{
	return Object(m_pAI, m_iPath);
}

// Without a server, a character or a path object nothing is sent, so callers need not check for
// them.
void CAI_Behaviour_Patrol::SendPathRun(int _bRun)
{
	if (!m_pAI || !m_pAI->m_pServer || !m_pAI->m_pCharacter || !GetPathObject())
		return;
	m_pAI->m_pServer->Message_SendToObject(
		CWObject_Message(OBJMSG_PATH_RUN, _bRun, 0, int16(m_pAI->m_pCharacter->m_iObject)), m_iPath);
}

// The path is stopped first, while m_iPath still names it.
void CAI_Behaviour_Patrol::Reset()
{
	if (m_pAI && m_pAI->IsValid(false))
		SendPathRun(0);
	CAI_Behaviour::Reset();
	m_Target = NOPOS;
	m_Direction = NOPOS;
	m_bPointFixed = false;
	m_bStarted = false;
	if (m_pAI)
		m_pAI->ResetPathSearch(true);
}

// Reset has to come before the new index is stored, otherwise the stop message would go to the new
// path and the old one would run on.
void CAI_Behaviour_Patrol::SetParameters(int _p1, int, const CVec3Dfp32&, const CVec3Dfp32&)
{
	Reset();
	m_iPath = _p1;
}

CStr CAI_Behaviour_Patrol::PathText()
{
	CWObject* pPath = GetPathObject();
	return CStr("Path ") + (pPath ? CStr(pPath->m_Name) : CStr()) + " ";
}

CStr CAI_Behaviour_Patrol::GetDebugString()
{
	if (!m_pAI)
		return CStr();
	return CAI_Behaviour::GetDebugString() + PathText();
}

void CAI_Behaviour_Patrol::TakePathNow()
{
	const CMat4Dfp32 Mat = m_pAI->GetObjectMatrix(m_iPath, -1.0f);
	m_Target = Mat.GetRow(3);
	m_Direction = Mat.GetRow(0);
}

// Fixing the point makes OnTakeAction lead the AI to it before the path is taken up again. Without
// a path object the target stays as it was.
void CAI_Behaviour_Patrol::FixAtPathObject(CWObject* _pPath)
{
	if (!_pPath)
		return;
	SendPathRun(0);
	// The walkable place near the path object, or the object's own place without one.
	m_Target = m_pAI->m_Pathfinder.GetPathPositionOr(_pPath->m_LinkedPos.GetRow(3), 10, 2);
	m_bPointFixed = true;
}

// Sends the path on by twice the speed, for example 8 units at speed 4, and takes its new place as
// target. Two equal points in a row mean a stop. The first point has no predecessor and so does
// not count as one.
void CAI_Behaviour_Patrol::AdvancePathPoint(CAI_Core* _pAI, fp32 _Speed)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	_pAI->SendPathQuery(m_iPath, 2.0f * _Speed, true, true, Mat);
	const CVec3Dfp32 Old = m_Target;
	m_Target = Mat.GetRow(3);
	m_Direction = Mat.GetRow(0);
	_pAI->ResetStuckInfo();
	// The point did not move: the path has stopped here.
	m_bWaiting = HasPos(Old) && SamePoint(Old, m_Target);
}

// Follows a path already found, else goes straight for the target. In ticks that did not advance
// the target it is still pushed on now and then, without touching the direction or the waiting
// state.
void CAI_Behaviour_Patrol::WalkToPathPoint(CAI_Core* _pAI, fp32 _Speed, bool _bAdvanced)
{
	if (_pAI->m_Path.IsValid())
		_pAI->FollowPath(_Speed);
	else
		_pAI->MoveTo(m_Target, _Speed, 0);
	if (!_bAdvanced && EveryNth(_pAI, 10))
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		_pAI->SendPathQuery(m_iPath, 2.0f * _Speed, true, true, Mat);
		m_Target = Mat.GetRow(3);
		_pAI->ResetStuckInfo();
	}
}

void CAI_Behaviour_Patrol::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	CAI_Core* pAI = m_pAI;
	CWObject* pPath = GetPathObject();

	// A fight stops the path where it is; the patrol resumes from that point after it.
	if (spCAI_Behaviour spCombat = CombatBehaviour(pAI))
	{
		FixAtPathObject(pPath);
		pAI->ResetPathSearch(true);
		RunSub(this, spCombat);
		return;
	}
	if (pAI->OnThreatAlert())
	{
		FixAtPathObject(pPath);
		pAI->ResetPathSearch(true);
		return;
	}
	if (pAI->OfferDestination(pPath ? CVec3Dfp32(pPath->m_LinkedPos.GetRow(3)) : NOPOS,
			pPath ? CVec3Dfp32(pAI->GetAimPosition() + pPath->m_LinkedPos.GetRow(0)) : NOPOS))
		return;
	// Without a path the AI holds with no position and no limits, so it stays put but can still
	// fight.
	if (!pPath)
	{
		RunSub(this, new CAI_Behaviour_Hold(pAI, NOPOS, NOPOS, -1.0f, -1.0f));
		return;
	}
	if (!m_bStarted)
	{
		SendPathRun(1);
		m_bStarted = true;
	}
	// The first target is treated as fixed, so the AI is led to the path before it starts to walk
	// along it.
	if (!m_bPointFixed && !HasPos(m_Target))
	{
		TakePathNow();
		m_bPointFixed = true;
	}

	fp32 L, S;
	PathPace(pAI, L, S);
	const CVec3Dfp32 Own = OwnPos(pAI);
	// Without a target the distance is huge, so no test for being close can succeed.
	fp32 h = HasPos(m_Target) ? SqrDist2D(Own, m_Target) : FLT_MAX;
	if (pAI->m_pServer && HasPos(m_Target))
	{
		pAI->Debug_RenderWire(Own, m_Target, 0xFF00FF00, 0.05f);
		pAI->Debug_RenderWire(m_Target, m_Target + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xFF00FF00, 0.05f);
	}

	// Two states: walking to a fixed point with the path stopped, or following the moving point.
	// The limits differ so that the state does not flip back and forth: with L at 32, the fixed
	// state ends within 16 units and begins beyond 32.
	if (m_bPointFixed)
	{
		if ((L * 0.5f) * (L * 0.5f) > h)
		{
			m_bPointFixed = false;
			TakePathNow();
			m_bWaiting = false;
			pAI->ResetStuckInfo();
			// The target has just changed, and the advance test below needs the distance to the
			// new one.
			h = SqrDist2D(Own, m_Target);
		}
	}
	else if (L * L < h)
	{
		m_Target = pAI->m_Pathfinder.GetPathPosition(m_Target, 10, 2);
		m_bPointFixed = true;
		pAI->ResetStuckInfo();
	}

	if (m_bPointFixed)
	{
		// No walkable place near the target: the path is sent on by L and the search repeated
		// there. If this fails too, the AI idles and the next tick tries further along.
		if (!HasPos(m_Target))
		{
			CMat4Dfp32 Mat;
			Mat.Unit();
			pAI->SendPathQuery(m_iPath, L, true, true, Mat);
			m_Target = pAI->m_Pathfinder.GetPathPosition(Mat.GetRow(3), 10, 3);
			pAI->ResetPathSearch(true);
		}
		if (!HasPos(m_Target))
			pAI->OnIdle();
		else
		{
			// The path waits while the AI is on its way to the fixed point, so it does not run
			// ahead.
			SendPathRun(0);
			pAI->OnMove(m_Target, S, true);
		}
	}
	else
	{
		bool bAdvanced = false, bStuck = false;
		// While waiting, the path is asked again on each tick, so the patrol goes on as soon as
		// the point moves.
		if (m_bWaiting || (2.0f * S) * (2.0f * S) > h)
		{
			AdvancePathPoint(pAI, S);
			bAdvanced = true;
		}
		else if (!pAI->m_bScriptControl && !pAI->m_Path.IsValid() && pAI->IsStuck(m_Target))
		{
			CMat4Dfp32 Mat;
			Mat.Unit();
			pAI->SendPathQuery(m_iPath, L, true, true, Mat);
			m_bWaiting = false;
			bStuck = true;
		}
		if (m_bWaiting)
		{
			pAI->OnIdle();
			pAI->ResetStuckInfo();
			// At a stop the AI turns the way the path points, aiming 1000 units ahead.
			if (HasPos(m_Direction))
				pAI->TurnTowards(Own + m_Direction * 1000.0f, 0.1f);
		}
		else if (bStuck)
		{
			// Stuck on the way with the path sent on: the core's path following, which
			// steps aside from whatever holds the AI back.
			pAI->FollowPath(S);
		}
		else
		{
			WalkToPathPoint(pAI, S, bAdvanced);
		}
	}
	PlayIdleSound(pAI);
}

// =================================================================================
// Lead
// =================================================================================
CAI_Behaviour_Lead::CAI_Behaviour_Lead(CAI_Core* _pAI, int _iPath, int _iFollower)
	: CAI_Behaviour_Patrol(_pAI, _iPath, LEAD), m_iFollower(_iFollower)
{
}

// The follower is dropped as well, so SetParameters has to store the new one after the reset.
void CAI_Behaviour_Lead::Reset()
{
	CAI_Behaviour_Patrol::Reset();
	m_iFollower = 0;
}

// A lead stays valid without a path or a follower, since OnTakeAction then just stands and waits.
bool CAI_Behaviour_Lead::IsValid()
{
	return m_pAI != nullptr;
}

void CAI_Behaviour_Lead::SetParameters(int _p1, int _p2, const CVec3Dfp32&, const CVec3Dfp32&)
{
	Reset();
	m_iPath = _p1;
	m_iFollower = _p2;
}

int CAI_Behaviour_Lead::GetPathPrio(fp32 _Closeness)
{
	if (!m_pAI)
		return 0;
	int Prio = CAI_Behaviour::GetPathPrio(_Closeness);
	CWObject* pFollower = Object(m_pAI, m_iFollower);
	if (pFollower && !CAI_Core::IsBotObject(pFollower))
		Prio += 127;
	return Prio;
}

CStr CAI_Behaviour_Lead::GetDebugString()
{
	if (!m_pAI)
		return CStr();
	CStr Text = PathText();
	if (Object(m_pAI, m_iFollower))
		return Text + "Current follower " + Describe(m_pAI, m_iFollower) + " ";
	return Text + "No current follower ";
}

void CAI_Behaviour_Lead::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	CAI_Core* pAI = m_pAI;
	CWObject* pPath = GetPathObject();

	// The follower: the given friendly character, else the first friendly player.
	CWObject* pFollower = Object(pAI, m_iFollower);
	// A follower that is gone or no longer a friend is replaced by the first friendly player with
	// an AI interface. The choice is stored and kept on later ticks while it still passes this
	// test.
	if (!pFollower || !pAI->IsFriend(pFollower))
	{
		m_iFollower = 0;
		pFollower = nullptr;
		for (int i = 0; pAI->m_pServer && i < pAI->m_pServer->Player_GetNum(); i++)
		{
			const int iPlayer = pAI->m_pServer->Player_GetObjectIndex(i);
			CWObject* pObj = Object(pAI, iPlayer);
			if (pObj && pAI->GetInterfaceAI(iPlayer) && pAI->IsFriend(pObj))
			{
				m_iFollower = iPlayer;
				pFollower = pObj;
				break;
			}
		}
	}

	// A fight stops the path where it is, as for a patrol.
	if (spCAI_Behaviour spCombat = CombatBehaviour(pAI))
	{
		FixAtPathObject(pPath);
		pAI->ResetPathSearch(true);
		RunSub(this, spCombat);
		return;
	}
	if (pAI->OfferDestination(pPath ? CVec3Dfp32(pPath->m_LinkedPos.GetRow(3)) : NOPOS, NOPOS))
		return;

	// The follower keeps up within 300 units of the AI or, while the AI heads for a fixed point,
	// within 300 units of that point. A follower who has run ahead to it therefore does not stop
	// the lead, even if the AI is 500 units behind.
	const fp32 SqrKeepUp = 300.0f * 300.0f;
	const bool bLeads = pPath && pFollower &&
		(pAI->SqrDistanceToAgent(pFollower) <= SqrKeepUp ||
			(m_bPointFixed && HasPos(m_Target) && SqrDist(pFollower->m_LinkedPos.GetRow(3), m_Target) <= SqrKeepUp));
	// The target is left alone during the wait, so the lead continues from the same place when the
	// follower returns.
	if (!bLeads)
	{
		SendPathRun(0);
		if (pFollower && EveryNth(pAI, 20))
			pAI->m_fDefaultHeading = HeadingTo(pAI, pFollower->m_LinkedPos.GetRow(3));
		pAI->OnIdle();
		return;
	}

	if (!m_bStarted)
	{
		SendPathRun(1);
		m_bStarted = true;
	}
	// Unlike in Patrol the point is not marked as fixed here, but if it is more than 32 units away
	// the test below does so at once. The direction is not needed, as a waiting lead does not
	// turn.
	if (!m_bPointFixed && !HasPos(m_Target))
		m_Target = pAI->GetObjectMatrixPos(m_iPath, -1.0f);

	const CVec3Dfp32 Own = OwnPos(pAI);
	const fp32 Idle = pAI->m_fIdleSpeed;
	fp32 h = HasPos(m_Target) ? SqrDist2D(Own, m_Target) : FLT_MAX;
	if (HasPos(m_Target))
	{
		pAI->Debug_RenderWire(Own, m_Target, 0xFF00FF00, 0.05f);
		pAI->Debug_RenderWire(m_Target, m_Target + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xFF00FF00, 0.05f);
	}
	// The same two states as in Patrol, with set limits: the fixed point is reached within 16
	// units, and the path point is lost beyond 32.
	if (m_bPointFixed)
	{
		if (h < 256.0f)
		{
			m_bPointFixed = false;
			m_Target = pAI->GetObjectMatrixPos(m_iPath, -1.0f);
			m_bWaiting = false;
			pAI->ResetStuckInfo();
			h = SqrDist2D(Own, m_Target);
		}
	}
	else if (h > 1024.0f)
	{
		m_Target = pAI->m_Pathfinder.GetPathPosition(m_Target, 10, 2);
		m_bPointFixed = true;
		pAI->ResetStuckInfo();
	}

	if (m_bPointFixed)
	{
		if (!HasPos(m_Target))
		{
			CMat4Dfp32 Mat;
			Mat.Unit();
			pAI->SendPathQuery(m_iPath, 32.0f, true, true, Mat);
			m_Target = pAI->m_Pathfinder.GetPathPosition(Mat.GetRow(3), 10, 3);
			pAI->ResetPathSearch(true);
		}
		if (!HasPos(m_Target))
			pAI->OnIdle();
		else
		{
			SendPathRun(0);
			pAI->OnMove(m_Target, Idle, true);
		}
	}
	else
	{
		bool bAdvanced = false;
		// The path is sent on when the target is closer than two steps at idle speed, so the point
		// stays just ahead of the AI.
		if (m_bWaiting || h < (2.0f * Idle) * (2.0f * Idle))
		{
			AdvancePathPoint(pAI, Idle);
			bAdvanced = true;
		}
		else if (!pAI->m_bScriptControl && !pAI->m_Path.IsValid() && pAI->IsStuck(m_Target))
		{
			CMat4Dfp32 Mat;
			Mat.Unit();
			pAI->SendPathQuery(m_iPath, 32.0f, true, true, Mat);
			m_bWaiting = false;
		}
		if (m_bWaiting)
		{
			pAI->OnIdle();
			pAI->ResetStuckInfo();
		}
		else
		{
			WalkToPathPoint(pAI, Idle, bAdvanced);
		}
	}
	PlayIdleSound(pAI);
}
