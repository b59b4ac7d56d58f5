/*
 * Two movement actions that an action handler weighs against its others: one trails a leader, the
 * other returns to a fixed point. IsValid and GetEstimate settle whether and how strongly an
 * action bids, and OnTakeAction then steers the core through OnMove or OnIdle and sets when the
 * choice expires. A leader found by searching is stored in the handler, not in the action,
 * together with the tick of the next search. A missing position is one all-FLT_MAX value, so the
 * code asks HasPos before it measures to a point. OnStop clears the core's destination and path so
 * that the next action does not inherit them.
 */
#include "AI_Action_Follow.h"

#include "AICore.h"
#include "AI_ActionHandler.h"
#include "AI_KnowledgeBase.h"
#include "WObj_Interface_AI.h"

#include "Server/WServer.h"

#include <algorithm>

namespace
{
template <class T>
spCAI_Action Create(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new T(_pHandler, _Priority);
}

const CAI_ActionRegistrar g_RegisterFollow(CAI_Action::FOLLOW, Create<CAI_Action_Follow>);
const CAI_ActionRegistrar g_RegisterHold(CAI_Action::HOLD, Create<CAI_Action_Hold>);

const CVec3Dfp32 NOPOSITION(FLT_MAX, FLT_MAX, FLT_MAX);
const char* const g_lpHoldFlags[] = {"NoPos", nullptr};

// One component other than FLT_MAX is enough to count as a position, so "none" must be written
// with all three set.
bool HasPos(const CVec3Dfp32& _v)
{
	return !(_v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX);
}

fp32 SqrDistance(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y, dz = _a.z - _b.z;
	return dx * dx + dy * dy + dz * dz;
}

CStr AnsiText(const CStr& _Text)
{
	return _Text.IsAnsi() ? _Text : _Text.Ansi();
}

// The core's aim position dropped and its path search started afresh.
void StopMoving(CAI_Core* _pCore)
{
	_pCore->m_Destination = NOPOSITION;
	_pCore->ResetPathSearch(false);
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Action_Follow
// ---------------------------------------------------------------------------------
CAI_Action_Follow::CAI_Action_Follow(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_iLeader(0), m_Range(1000.0f), m_FollowPos(NOPOSITION)
{
	m_Type = FOLLOW;
}

void CAI_Action_Follow::SetParameter(int _Param, int _Value)
{
	if (_Param == PARAM_LEADER)
		m_iLeader = _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_Follow::SetParameter(int _Param, fp32 _Value)
{
	if (_Param == PARAM_RANGE)
		m_Range = _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

// A leader's name is turned into an object index once, when the parameter is set. A name that
// finds no object leaves the earlier leader in place.
void CAI_Action_Follow::SetParameter(int _Param, const CStr& _Value)
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	if (_Param == PARAM_LEADER)
	{
		if (CWObject* pObj = pCore->GetSingleTarget(0, _Value, pCore->GetCharacterIndex()))
			SetParameter(_Param, int(pObj->m_iObject));
	}
	else if (_Param == PARAM_RANGE)
		SetParameter(_Param, fp32(_Value.Val_fp8()));
	else
		CAI_Action::SetParameter(_Param, _Value);
}

int CAI_Action_Follow::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1, Kind = PARAMKIND_UNKNOWN;
	if (_Key == "LEADER")
		Param = PARAM_LEADER, Kind = PARAMKIND_STRING;
	else if (_Key == "RANGE")
		Param = PARAM_RANGE, Kind = PARAMKIND_FLOAT;
	else
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = Kind;
	return Param;
}

// Both candidates go through GetSuperiorFriend on each call, so a leader that no longer qualifies
// is passed over without being erased and can count again later.
int CAI_Action_Follow::GetLeader()
{
	if (!m_pHandler)
		return 0;
	if (m_iLeader > 0 && m_pHandler->GetSuperiorFriend(m_iLeader))
		return m_iLeader;
	if (m_pHandler->m_iLeader > 0 && m_pHandler->GetSuperiorFriend(m_pHandler->m_iLeader))
		return m_pHandler->m_iLeader;
	return 0;
}

// More than a test: without a leader it may search and write the result to the handler, where
// GetLeader picks it up. GetEstimate relies on this, as it asks for the leader right afterwards.
bool CAI_Action_Follow::IsValid()
{
	if (!CAI_Action::IsValid())
		return false;
	if (GetLeader())
		return true;
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!GetCurrentTick(Tick) || Tick < m_pHandler->m_NextLeaderSearchTick)
		return false;
	// Set before the search, so a search that finds nobody has to wait as well: one at tick 500
	// allows the next at 520.
	m_pHandler->m_NextLeaderSearchTick = Tick + 20;
	// The nearest eligible known agent within the range.
	const fp32 SqrRange = m_Range * m_Range;
	int iBest = 0;
	fp32 BestSqrDist = FLT_MAX;
	for (int i = 0; i < pCore->m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = pCore->m_KB.GetAgentInfoByIndex(i);
		if (!pInfo || pInfo->m_iObject <= 0)
			continue;
		CWObject_Interface_AI* pAgent = m_pHandler->GetSuperiorFriend(pInfo->m_iObject);
		if (!pAgent)
			continue;
		const fp32 SqrDist = pCore->SqrDistanceToAgent(pAgent);
		// Both sides are squares; the default range of 1000 gives 1000000. An agent exactly at the
		// range still counts, and of two equally near ones the first stays.
		if (SqrDist <= SqrRange && SqrDist < BestSqrDist)
		{
			iBest = pInfo->m_iObject;
			BestSqrDist = SqrDist;
		}
	}
	if (!iBest)
		return false;
	m_pHandler->m_iLeader = int16(iBest);
	return true;
}

void CAI_Action_Follow::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	CAI_Core* pCore = GetCore();
	CWObject* pLeader = pCore->m_pServer ? pCore->m_pServer->Object_Get(GetLeader()) : nullptr;
	_Estimate.Set(3, 70);
	_Estimate.Set(5, -10);
	_Estimate.Set(6, -5);
	// Within 400 units the bid favours value 1; a leader farther off, or one the server does not
	// find, moves it to value 2.
	if (pLeader && pCore->SqrDistanceToAgent(pLeader) <= 400.0f * 400.0f)
		_Estimate.Set(1, 10);
	else
	{
		_Estimate.Set(2, 10);
		_Estimate.Set(4, -10);
	}
}

void CAI_Action_Follow::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pServer)
		return;
	// A calm AI (action state 0 or 1) drops the move request of the tick first.
	if (pCore->m_iActionLevel <= 1)
		pCore->OnIdle();
	CWObject* pLeader = pCore->m_pServer->Object_Get(GetLeader());
	if (!pLeader)
	{
		pCore->OnIdle();
		pCore->ResetPathSearch(false);
		SetExpiry(0, 0);
		return;
	}
	if (!HasPos(m_FollowPos))
	{
		pCore->ResetPathSearch(false);
		m_FollowPos = pCore->m_Pathfinder.GetPathPosition_2(pLeader, false);
	}
	const CVec3Dfp32 LeaderPos = pLeader->m_LinkedPos.GetRow(3);
	const fp32 SqrDist = pCore->SqrDistanceToAgent(pLeader);
	// Beyond 100 units (10000 squared) the AI moves. Nearer, or while no path position could be
	// found, it idles, and a missing position is looked up again on the next run.
	if (SqrDist > 10000.0f && HasPos(m_FollowPos))
	{
		fp32 Speed = pCore->m_fIdleSpeed;
		if (SqrDist <= 40000.0f)
		{
			// Between 100 and 200 units the pace depends on how far the leader has come since its
			// last position. If that exceeds walking speed the AI uses its idle speed, otherwise
			// the lower of the two, so it does not rush up to a slow leader.
			const fp32 Moved = std::sqrt(SqrDistance(LeaderPos, pLeader->m_LastPos.GetRow(3)));
			const fp32 Walk = pCore->GetMaxSpeedWalk();
			Speed = (Walk < Moved) ? pCore->m_fIdleSpeed : std::min(Walk, pCore->m_fIdleSpeed);
		}
		// The path position is renewed once the leader is more than 32 units away from the old
		// one. A failed lookup keeps the old point, so there is still somewhere to go.
		if (SqrDistance(LeaderPos, m_FollowPos) > 32.0f * 32.0f)
		{
			const CVec3Dfp32 NewPos = pCore->m_Pathfinder.GetPathPosition_2(pLeader, false);
			if (HasPos(NewPos))
				m_FollowPos = NewPos;
		}
		pCore->OnMove(m_FollowPos, Speed);
		SetExpiry(100, 200);
	}
	else
	{
		// Near the leader the AI takes over its heading. The follow point stays set; the 32-unit
		// test renews it when the leader walks on.
		pCore->m_fDefaultHeading = CAI_Core::GetHeading(pLeader);
		pCore->OnIdle();
		pCore->ResetPathSearch(false);
		SetExpiry(60, 140);
	}
}

void CAI_Action_Follow::OnStop()
{
	if (CAI_Core* pCore = GetCore())
		StopMoving(pCore);
	// Forgetting the point makes the next run look the leader up afresh instead of heading for
	// where it once was.
	m_FollowPos = NOPOSITION;
	CAI_Action::OnStop();
}

// ---------------------------------------------------------------------------------
// CAI_Action_Hold
// ---------------------------------------------------------------------------------
CAI_Action_Hold::CAI_Action_Hold(CAI_ActionHandler* _pHandler, int _Priority)
	: CAI_Action(_pHandler, _Priority), m_HoldPos(NOPOSITION), m_Look(NOPOSITION), m_bResolved(false),
	  m_NextRefreshTick(0), m_HoldFlags(0)
{
	m_Type = HOLD;
}

void CAI_Action_Hold::SetParameter(int _Param, int _Value)
{
	if (_Param == PARAM_POSOBJECT)
	{
		// Place and heading are copied at this moment, so the hold point does not travel with the
		// object. An index of 0 or below, or one without an object, changes nothing.
		CAI_Core* pCore = GetCore();
		CWObject* pObj = (pCore && pCore->m_pServer && _Value > 0) ? pCore->m_pServer->Object_Get(_Value) : nullptr;
		if (pObj)
		{
			m_HoldPos = pObj->m_LinkedPos.GetRow(3);
			m_Look = CVec3Dfp32(0.0f, 0.0f, CAI_Core::GetHeading(pObj));
		}
	}
	else if (_Param == PARAM_FLAGS)
		m_HoldFlags = _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_Hold::SetParameter(int _Param, const CVec3Dfp32& _Value)
{
	if (_Param == PARAM_POS)
		m_HoldPos = _Value;
	else if (_Param == PARAM_LOOK)
		m_Look = _Value;
	else
		CAI_Action::SetParameter(_Param, _Value);
}

void CAI_Action_Hold::SetParameter(int _Param, const CStr& _Value)
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	switch (_Param)
	{
	case PARAM_POSOBJECT:
		if (CWObject* pObj = pCore->GetSingleTarget(0, _Value, pCore->GetCharacterIndex()))
			SetParameter(_Param, int(pObj->m_iObject));
		break;
	case PARAM_FLAGS:
		SetParameter(_Param, StrToValue(_Value));
		break;
	case PARAM_POS:
	case PARAM_LOOK:
	{
		CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
		v.ParseString(_Value);
		SetParameter(_Param, v);
		break;
	}
	default:
		CAI_Action::SetParameter(_Param, _Value);
		break;
	}
}

int CAI_Action_Hold::StrToParam(const CStr& _Key, int* _pKind)
{
	int Param = -1, Kind = PARAMKIND_UNKNOWN;
	if (_Key == "POS")
		Param = PARAM_POS, Kind = PARAMKIND_VECTOR;
	else if (_Key == "LOOK")
		Param = PARAM_LOOK, Kind = PARAMKIND_VECTOR;
	else if (_Key == "POSOBJECT")
		Param = PARAM_POSOBJECT, Kind = PARAMKIND_STRING;
	else if (_Key == "FLAGS")
		Param = PARAM_FLAGS, Kind = PARAMKIND_WORDLIST;
	else
		return CAI_Action::StrToParam(_Key, _pKind);
	if (_pKind)
		*_pKind = Kind;
	return Param;
}

int CAI_Action_Hold::StrToValue(const CStr& _Word)
{
	return AnsiText(_Word).TranslateFlags((const char**)g_lpHoldFlags);
}

void CAI_Action_Hold::GetEstimate(CAI_ActionEstimate& _Estimate)
{
	_Estimate.Clear();
	if (!IsValid())
		return;
	CAI_Core* pCore = GetCore();
	// This limit is wider than the 32 units at which OnTakeAction starts walking, so a small
	// displacement is corrected without changing the bid.
	if (HasPos(m_HoldPos) && pCore->SqrDistanceToPos(m_HoldPos) > 64.0f * 64.0f)
	{
		_Estimate.Set(1, 5);
		_Estimate.Set(2, 5);
		_Estimate.Set(3, 20);
		_Estimate.Set(4, 20);
		_Estimate.Set(6, 0);
	}
	else
	{
		_Estimate.Set(1, 10);
		_Estimate.Set(2, -10);
		_Estimate.Set(4, 75);
		_Estimate.Set(6, -10);
	}
}

void CAI_Action_Hold::OnTakeAction()
{
	CAI_Core* pCore = GetCore();
	int32 Tick;
	if (!pCore || !pCore->m_pCharacter || !GetCurrentTick(Tick))
		return;
	if (!(m_HoldFlags & FLAGS_NOPOS))
	{
		if (Tick > m_NextRefreshTick)
		{
			CAI_Pathfinder& PF = pCore->m_Pathfinder;
			if (!HasPos(m_HoldPos))
			{
				// With no point given, the AI's own path position becomes the one to hold.
				m_HoldPos = PF.GetPathPosition_2(pCore->m_pCharacter, false);
				m_bResolved = HasPos(m_HoldPos);
			}
			else if (!m_bResolved)
			{
				// A given point is moved onto walkable ground once. If that fails the AI holds
				// where it stands, and if that fails too, no point remains and the next refresh
				// starts from the AI's own position.
				const CVec3Dfp32 Walkable = PF.GetPathPosition(m_HoldPos, -1, 10);
				m_HoldPos = HasPos(Walkable) ? Walkable : PF.GetPathPosition_2(pCore->m_pCharacter, false);
				m_bResolved = HasPos(m_HoldPos);
			}
			// Repeated on each refresh, so a default heading that another action left in the core,
			// as following does, gets replaced.
			if (HasPos(m_Look))
				pCore->m_fDefaultHeading = m_Look.z;
			m_NextRefreshTick = Tick + 100;
		}
	}
	if ((m_HoldFlags & FLAGS_NOPOS) || !HasPos(m_HoldPos))
	{
		pCore->OnIdle();
		SetExpiry(101, 0);
		return;
	}
	if (pCore->SqrDistanceToPos(m_HoldPos) > 32.0f * 32.0f)
	{
		pCore->OnMove(m_HoldPos, pCore->m_fIdleSpeed);
		// The core can report arrival while the point is still more than 32 units off; the
		// destination and path are then dropped.
		if (pCore->m_bDestinationReached)
			StopMoving(pCore);
	}
	else
		pCore->OnIdle();
	SetExpiry(100, 200);
}

void CAI_Action_Hold::OnStop()
{
	// The hold point itself is kept, so the action returns to the same post when it is taken up
	// again.
	if (CAI_Core* pCore = GetCore())
		StopMoving(pCore);
	CAI_Action::OnStop();
}
