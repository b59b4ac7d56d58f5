// Survive, the default behaviour (roams at a varying pace, looks about, joins a
// higher-ranked friend, hands fights to the personality's combat behaviour), and
// Explore, which roams around a centre for a limited number of ticks. The
// destination search here also serves SearchNDestroy.
#include "AI_Behaviour_Support.h"

#include "WBlockNav.h"
#include "WNavGraph/WNavGraph_PathFinder.h"

#include <algorithm>

using namespace NAIBehaviour;

namespace
{
spCAI_Behaviour CreateSurvive(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Survive(_Args.m_pAI);
}

spCAI_Behaviour CreateExplore(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Explore(_Args.m_pAI, _Args.m_Value, _Args.m_Pos, _Args.m_Priority);
}

const CAI_BehaviourRegistrar g_RegisterSurvive(CAI_Behaviour::SURVIVE, &CreateSurvive);
const CAI_BehaviourRegistrar g_RegisterExplore(CAI_Behaviour::EXPLORE, &CreateExplore);

// The heading the AI roams along: the core's cached heading, its own when unset.
fp32 CachedHeading(CAI_Core* _pAI)
{
	if (_pAI->m_fDefaultHeading == FLT_MAX)
		_pAI->m_fDefaultHeading = _pAI->GetOwnHeading();
	return _pAI->m_fDefaultHeading;
}

// The navigation-graph node whose cell is the position's cell, -1 for none.
int GraphNodeAt(CAI_Core* _pAI, CWorld_BlockNav* _pNav, const CVec3Dfp32& _Pos)
{
	CWorld_Navgraph_Pathfinder* pGraph = _pAI->m_Pathfinder.GetGraphPathfinder();
	if (!pGraph)
		return -1;
	TVector3Int16 Cell;
	_pNav->GetGridPos(Cell, _Pos);
	TThinArray<int16> liNodes;
	const int n = pGraph->GetNodesInRange(Cell, liNodes);
	for (int i = 0; i < n && i < liNodes.Len(); i++)
	{
		TVector3Int16 NodeCell;
		pGraph->GetNodePos(NodeCell, liNodes[i]);
		if (NodeCell.x == Cell.x && NodeCell.y == Cell.y && NodeCell.z == Cell.z)
			return liNodes[i];
	}
	return -1;
}

bool IsFriendRecord(CAI_AgentInfo* _pInfo)
{
	return _pInfo && _pInfo->m_iObject > 0 && _pInfo->GetCurRelation() == CAI_AgentInfo::RELATION_FRIENDLY;
}
} // namespace

// =================================================================================
// Survive
// =================================================================================
CAI_Behaviour_Survive::CAI_Behaviour_Survive(CAI_Core* _pAI, int _Type) : CAI_Behaviour(_pAI, _Type) {}

void CAI_Behaviour_Survive::ClearWalk()
{
	m_Destination = NOPOS;
	m_Speed = 0.0f;
}

fp32 CAI_Behaviour_Survive::NewSpeed(fp32 _Factor, fp32 _Add)
{
	return Random() * m_pAI->GetMaxSpeedForward() * _Factor + _Add;
}

CVec3Dfp32 CAI_Behaviour_Survive::FindDestination(fp32 _Distance, fp32 _Heading, fp32 _FriendChance)
{
	CAI_Core* pAI = m_pAI;
	if (!pAI || !pAI->m_pCharacter)
		return NOPOS;

	// Now and then a friend's place.
	if (_FriendChance > 0.0f && _FriendChance > Random())
	{
		const int n = pAI->m_KB.GetNumAgents();
		const int iStart = RandomIndex(n);
		for (int k = 0; k < n; k++)
		{
			CAI_AgentInfo* pInfo = pAI->m_KB.GetAgentInfoByIndex((iStart + k) % n);
			if (!IsFriendRecord(pInfo))
				continue;
			CWObject_Interface_AI* pAgent = pAI->IsValidAgent(pInfo->m_iObject);
			if (!pAgent)
				continue;
			const CVec3Dfp32 p = pAI->m_Pathfinder.GetPathPosition_2(pAgent, false);
			if (HasPos(p))
				return p;
		}
	}

	const CVec3Dfp32 Own = OwnPos(pAI);
	CWorld_BlockNav* pNav = pAI->m_Pathfinder.GetBlockNav();
	if (!pNav)
		return pAI->m_Pathfinder.GetPathPosition(AlongHeading(Own, _Heading, _Distance), 10, 0);

	const fp32 r = Random();
	const fp32 Offset = (r < 0.3f) ? -0.5f * r : (r > 0.7f) ? (1.0f - r) * 0.5f : 0.0f;
	fp32 Side = (Random() > 0.5f) ? 1.0f : -1.0f;
	if (!(_Distance > 48.0f))
		return NOPOS;
	const fp32 VerticalBase = _Distance * (r - 0.5f);
	for (fp32 d = _Distance;; d *= 0.5f)
	{
		const fp32 VerticalStep = d * fp32(ToInt(VerticalBase / d));
		for (int i = 0; i <= 4; i++, Side = -Side)
		{
			const fp32 a = Side * 0.125f * fp32(i) + _Heading + Offset;
			CVec3Dfp32 Candidate = AlongHeading(Own, a, d);
			Candidate.z += VerticalStep;
			// A candidate on a node of the navigation graph: the node's place.
			const int iNode = GraphNodeAt(pAI, pNav, Candidate);
			if (iNode >= 0)
				return pAI->m_Pathfinder.GetNodePosition(iNode);
			const CVec3Dfp32 p = pAI->m_Pathfinder.GetPathPosition(Candidate, 10, 5);
			if (!HasPos(p))
				continue;
			TVector3Int16 Cell;
			pNav->GetGridPos(Cell, p);
			if (pNav->IsOutsideGrid(Cell, 24, 32))
				continue;
			// Open ground: more than five of the nine cells around it carry the body.
			int nOnGround = 0;
			for (int dx = -1; dx <= 1; dx++)
				for (int dy = -1; dy <= 1; dy++)
				{
					TVector3Int16 c = Cell;
					c.k[0] = int16(c.k[0] + dx);
					c.k[1] = int16(c.k[1] + dy);
					nOnGround += pNav->IsOnGround(c, 24) ? 1 : 0;
				}
			if (nOnGround > 5)
				return p;
		}
		if (!(d * 0.5f > 48.0f))
			break;
	}
	return NOPOS;
}

bool CAI_Behaviour_Survive::IsHigherRankedFriendNear()
{
	CAI_Core* pAI = m_pAI;
	for (int i = 0; i < pAI->m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = pAI->m_KB.GetAgentInfoByIndex(i);
		if (!IsFriendRecord(pInfo))
			continue;
		CWObject_Interface_AI* pAgent = pAI->IsValidAgent(pInfo->m_iObject);
		CAI_Core* pOther = pAgent ? pAI->GetAI(pInfo->m_iObject) : nullptr;
		if (!pOther || pAI->SqrDistanceToAgent(pAgent) > 200.0f * 200.0f)
			continue;
		if (pOther->m_iRank > pAI->m_iRank || !CAI_Core::IsBot(pAgent))
			return true;
	}
	return false;
}

void CAI_Behaviour_Survive::DriftAndLook(fp32 _LookSpread)
{
	CAI_Core* pAI = m_pAI;
	if (EveryNth(pAI, 10) && Random() < 0.1f)
		pAI->m_fDefaultHeading = CachedHeading(pAI) + Random() * 0.5f - 0.25f;
	if (pAI->m_DeviceLook.IsAvailable() && Random() < 0.2f)
	{
		const fp32 Heading = CachedHeading(pAI) + Random() * _LookSpread - _LookSpread * 0.5f;
		const int Ticks = 25 + ToInt(Random() * 50.0f);
		pAI->OnStub54(Heading, 0.0f, Ticks);
	}
}

void CAI_Behaviour_Survive::VarySpeed()
{
	if (!EveryNth(m_pAI, 100))
		return;
	const fp32 r = Random();
	if (r < 0.2f)
		m_Speed = std::max(r * m_Speed * 5.0f, 2.0f);
	else if (r > 0.8f)
		m_Speed = ((1.0f - r) * 5.0f + 1.0f) * m_Speed;
}

void CAI_Behaviour_Survive::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	CAI_Core* pAI = m_pAI;

	if (spCAI_Behaviour spCombat = CombatBehaviour(pAI))
	{
		ClearWalk();
		RunSub(this, spCombat);
		return;
	}
	if (pAI->OnThreatAlert())
		return;
	if (EveryNth(pAI, 100) && IsHigherRankedFriendNear())
	{
		ClearWalk();
		RunSub(this, new CAI_Behaviour_Follow(pAI, 0, false));
		return;
	}
	if (pAI->OfferDestination(m_Destination, NOPOS))
		return;
	if (pAI->m_iActionLevel <= 1)
		pAI->OnIdle();
	DriftAndLook(0.25f);

	if (HasPos(m_Destination) && m_Speed > 0.0f)
	{
		VarySpeed();
		pAI->OnMove(m_Destination, std::min(pAI->m_fIdleSpeed, m_Speed), true);
		if (pAI->m_iPathState == CAI_Pathfinder::STATUS_PARTIAL || pAI->m_iPathState == CAI_Pathfinder::STATUS_FAILED)
		{
			m_Destination = FindDestination(200.0f, CachedHeading(pAI), 0.3f);
			m_Speed = NewSpeed(1.5f, 2.0f);
		}
		if ((EveryNth(pAI, 100) && Random() < 0.1f) || pAI->SqrDistanceToPos(m_Destination) <= 100.0f * 100.0f)
		{
			if (Random() < 0.5f)
				ClearWalk();
			else
			{
				m_Destination = FindDestination(400.0f, CachedHeading(pAI), 0.3f);
				m_Speed = NewSpeed(1.5f, 2.0f);
			}
		}
	}
	else
	{
		if (EveryNth(pAI, 50) && Random() < 0.2f)
		{
			m_Destination = FindDestination(400.0f, CachedHeading(pAI), 0.3f);
			m_Speed = NewSpeed(1.0f, 2.0f);
		}
		pAI->OnIdle();
	}
	PlayIdleSound(pAI);
}

// =================================================================================
// Explore
// =================================================================================
CAI_Behaviour_Explore::CAI_Behaviour_Explore(CAI_Core* _pAI, fp32 _FriendChance, const CVec3Dfp32& _Pos,
	int _Priority)
	: CAI_Behaviour_Survive(_pAI, EXPLORE), m_FriendChance((_FriendChance < 0.0f) ? 0.2f : _FriendChance)
{
	m_Priority = (_Priority < 0) ? -1 : _Priority;
	SetCentre(_Pos, true);
}

void CAI_Behaviour_Explore::SetCentre(const CVec3Dfp32& _Pos, bool _bRunAtLeastIdle)
{
	CAI_Core* pAI = m_pAI;
	m_Centre = (pAI && pAI->m_pCharacter && HasPos(_Pos)) ? pAI->m_Pathfinder.GetPathPosition(_Pos, 20, 3) : NOPOS;
	m_Destination = m_Centre;
	m_Speed = 0.0f;
	if (!HasPos(m_Centre))
		return;
	const fp32 Run = pAI->GetMaxSpeedForward();
	if (pAI->m_KB.GetAlertness() < CAI_KnowledgeBase::ALERTNESS_WATCHFUL)
		m_Speed = _bRunAtLeastIdle ? std::max(Run, pAI->m_fIdleSpeed) : pAI->m_fIdleSpeed;
	else
		m_Speed = Run;
}

bool CAI_Behaviour_Explore::IsValid()
{
	return m_pAI && m_Priority != 0;
}

void CAI_Behaviour_Explore::SetParameters(int _p1, int, const CVec3Dfp32& _a, const CVec3Dfp32&)
{
	Reset();
	m_Priority = (_p1 < 0) ? -1 : _p1;
	SetCentre(_a, false);
}

void CAI_Behaviour_Explore::OnTakeAction()
{
	CAI_Core* pAI = m_pAI;
	if (!pAI || !pAI->IsValid(false) || !pAI->m_pServer)
		return;
	if (m_Priority > 0)
		m_Priority--;

	if (CAI_Behaviour* pSub = GetValidSubBehaviour())
	{
		// A friend followed is left now and then to explore again.
		if (pSub->GetType() == FOLLOW && EveryNth(pAI, 100) && Random() < 0.01f)
		{
			m_spSubBehaviour = nullptr;
			pAI->OnIdle();
		}
		else
			pSub->OnTakeAction();
		return;
	}
	if (m_spSubBehaviour)
	{
		spCAI_Behaviour spOld = m_spSubBehaviour;
		spOld->Reset();
		m_spSubBehaviour = nullptr;
	}

	if (spCAI_Behaviour spCombat = CombatBehaviour(pAI))
	{
		ClearWalk();
		RunSub(this, spCombat);
		return;
	}
	if (pAI->OnThreatAlert())
		return;
	if (pAI->OfferDestination(m_Destination, NOPOS))
		return;
	if (!HasPos(m_Destination) && EveryNth(pAI, 100) && Random() < m_FriendChance && IsHigherRankedFriendNear())
	{
		RunSub(this, new CAI_Behaviour_Follow(pAI, 0, false));
		return;
	}
	if (pAI->m_iActionLevel <= 1)
		pAI->OnIdle();
	DriftAndLook(0.5f);

	if (HasPos(m_Destination) && m_Speed > 0.0f)
	{
		VarySpeed();
		CAI_WorldContext* pContext = pAI->GetWorldContext();
		const bool bToken = pContext &&
			pContext->m_lActivityPools[CAI_WorldContext::POOL_A].Poll(pAI->GetCharacterIndex(), pAI->GetPathPrio(),
				pAI->m_pServer->GetGameTick());
		if (!bToken)
			pAI->OnIdle();
		else
		{
			pAI->OnMove(m_Destination, m_Speed, true);
			if (pAI->m_iPathState == CAI_Pathfinder::STATUS_PARTIAL ||
				pAI->m_iPathState == CAI_Pathfinder::STATUS_FAILED)
			{
				m_Destination = FindDestination(200.0f, CachedHeading(pAI), 0.2f);
				m_Speed = NewSpeed(1.5f, 2.0f);
			}
		}
		if ((EveryNth(pAI, 50) && HasPos(m_Centre) && Random() < 0.2f) ||
			pAI->SqrDistanceToPos(m_Destination) <= 100.0f * 100.0f)
		{
			m_Centre = NOPOS;
			if (Random() < 0.2f)
				ClearWalk();
			else
			{
				m_Destination = FindDestination(400.0f, CachedHeading(pAI), 0.2f);
				m_Speed = NewSpeed(1.5f, 2.0f);
			}
		}
	}
	else
	{
		if (EveryNth(pAI, 20) && Random() < 0.5f)
		{
			m_Destination = FindDestination(400.0f, CachedHeading(pAI), 0.2f);
			m_Speed = NewSpeed(1.5f, (HasPos(m_Centre) && Random() < 0.5f) ? 3.0f : 2.0f);
		}
		if (pAI->m_bThreatKnown && HasPos(pAI->m_ThreatPos))
			pAI->m_fDefaultHeading = HeadingTo(pAI, pAI->m_ThreatPos);
		pAI->OnIdle();
	}
	PlayIdleSound(pAI);
}
