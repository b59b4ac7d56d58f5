// The action handler's questions that many actions share: the current target, the
// nearest hostile, melee range, room to step, reachability and free positions. Each
// is answered from the AI core's knowledge, pathfinder and block navigation and
// remembered for a few ticks, so that actions estimating in one tick do not repeat
// the search.
#include "AI_ActionHandler.h"

#include "AICore.h"
#include "AI_KnowledgeBase.h"
#include "AI_WeaponHandler.h"
#include "WObj_Interface_AI.h"

#include "MMisc.h"
#include "Server/WServer.h"
#include "WBlockNav.h"
#include "WNavGraph/WNavGraph_PathFinder.h"

#include <cmath>

namespace
{
// Stands for "no position". Callers test for it with HasPos before using a result.
const CVec3Dfp32 NOPOSITION(FLT_MAX, FLT_MAX, FLT_MAX);

// Only all three components at FLT_MAX mean a missing position; a single one at FLT_MAX still
// counts as a position.
bool HasPos(const CVec3Dfp32& _v)
{
	return !(_v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX);
}

fp32 Distance(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp32 dx = _a.x - _b.x, dy = _a.y - _b.y, dz = _a.z - _b.z;
	return std::sqrt(dx * dx + dy * dy + dz * dz);
}

CVec3Dfp32 PositionOf(const CWObject_CoreData* _pObj)
{
	return _pObj->m_LinkedPos.GetRow(3);
}
} // namespace

// ---------------------------------------------------------------------------------
// Agents
// ---------------------------------------------------------------------------------
CAI_AgentInfo* CAI_ActionHandler::GetSpottedEnemy(int _iObject)
{
	// Index 0 is how m_iTarget and m_iHostile say "none", so a remembered index can be passed in
	// unchecked and gives null.
	if (!m_pCore || _iObject <= 0)
		return nullptr;
	CAI_AgentInfo* pInfo = m_pCore->m_KB.GetAgentInfo(_iObject);
	if (!pInfo || !m_pCore->IsAlive(pInfo->GetAgent()))
		return nullptr;
	// Both bounds are strict: an agent whose awareness is exactly AWARENESS_DETECT is not spotted
	// yet.
	return (pInfo->GetCurRelation() > CAI_AgentInfo::RELATION_HOSTILE_2 &&
			   pInfo->GetCurAwareness() > CAI_AgentInfo::AWARENESS_DETECT)
			   ? pInfo
			   : nullptr;
}

// Works like GetSpottedEnemy but with RELATION_UNFRIENDLY as the relation to exceed. FindHostile
// uses it to recheck the hostile it remembers.
CAI_AgentInfo* CAI_ActionHandler::GetSpottedHostile(int _iObject)
{
	if (!m_pCore || _iObject <= 0)
		return nullptr;
	CAI_AgentInfo* pInfo = m_pCore->m_KB.GetAgentInfo(_iObject);
	if (!pInfo || !m_pCore->IsAlive(pInfo->GetAgent()))
		return nullptr;
	return (pInfo->GetCurRelation() > CAI_AgentInfo::RELATION_UNFRIENDLY &&
			   pInfo->GetCurAwareness() > CAI_AgentInfo::AWARENESS_DETECT)
			   ? pInfo
			   : nullptr;
}

CWObject_Interface_AI* CAI_ActionHandler::GetSuperiorFriend(int _iObject)
{
	if (!m_pCore)
		return nullptr;
	CWObject_Interface_AI* pAgent = m_pCore->IsValidAgent(_iObject);
	if (!pAgent || !m_pCore->IsFriend(pAgent))
		return nullptr;
	CAI_Core* pAI = CAI_Core::GetAIOfAgent(pAgent);
	if (!pAI)
		return nullptr;
	// Equal rank is not enough for a bot. A friend that is not a bot passes whatever its rank, as
	// long as it has an AI core.
	return (pAI->m_iRank > m_pCore->m_iRank || !CAI_Core::IsBot(pAgent)) ? pAgent : nullptr;
}

// Callers must have checked m_pCore, which is used here without a test.
CAI_AgentInfo* CAI_ActionHandler::FindBestAgent(int _MinRelation)
{
	CAI_KnowledgeBase& KB = m_pCore->m_KB;
	CAI_AgentInfo* pBest = nullptr;
	fp32 BestUncertainty = FLT_MAX, BestSqrDist = FLT_MAX;
	for (int i = 0; i < KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = KB.GetAgentInfoByIndex(i);
		if (!pInfo || pInfo->m_iObject <= 0 || !m_pCore->IsAlive(pInfo->GetAgent()))
			continue;
		if (pInfo->GetCurRelation() < _MinRelation || pInfo->GetCurAwareness() <= CAI_AgentInfo::AWARENESS_DETECT)
			continue;
		const fp32 Uncertainty = pInfo->GetSuspectedPosUncertainty();
		const fp32 SqrDist = m_pCore->SqrDistanceToPos(pInfo->GetSuspectedPosition());
		// Distance decides only between exactly equal uncertainties: an agent with uncertainty 0
		// far away beats one with uncertainty 5 close by. Strict comparisons keep the earlier
		// agent on a full tie.
		if (!pBest || Uncertainty < BestUncertainty || (Uncertainty == BestUncertainty && SqrDist < BestSqrDist))
		{
			pBest = pInfo;
			BestUncertainty = Uncertainty;
			BestSqrDist = SqrDist;
		}
	}
	return pBest;
}

// Rechecks the remembered target on every call, so one that died or is no longer spotted is
// replaced through FindTarget. Forcing only skips the wait before the weapon check; a target the
// weapon can reach is kept either way.
CAI_AgentInfo* CAI_ActionHandler::GetTarget(bool _bForce)
{
	int32 Tick;
	if (!m_pCore || !GetTick(Tick))
		return nullptr;
	CAI_AgentInfo* pTarget = GetSpottedEnemy(m_iTarget);
	if (!pTarget)
		return FindTarget(_bForce);
	if (!_bForce && Tick <= m_NextTargetSearchTick)
		return pTarget;
	// A weapon that cannot reach the target asks for another one.
	CAI_Weapon* pWeapon = m_pCore->m_Weapons.GetWeapon();
	// FindTarget answers null when its best agent is the one already remembered, so the old target
	// is still returned when there is nothing better.
	if (pWeapon && pWeapon->IsValid() && !pWeapon->IsInRange(pTarget))
		if (CAI_AgentInfo* pOther = FindTarget(true))
			return pOther;
	return pTarget;
}

CAI_AgentInfo* CAI_ActionHandler::FindTarget(bool _bForce)
{
	int32 Tick;
	if (!m_pCore || !m_pCore->m_pCharacter || !GetTick(Tick))
		return nullptr;
	if (!m_pCore->m_KB.OnSpotEnemies())
		return nullptr;
	// The character's own attack target takes precedence over the search and is looked up even
	// during the waiting time. It leaves the search tick alone.
	const int iAttackTarget = m_pCore->m_pCharacter->AI_GetTarget();
	if (CAI_AgentInfo* pInfo = GetSpottedEnemy(iAttackTarget))
	{
		m_iTarget = int16(iAttackTarget);
		return pInfo;
	}
	// The bound is inclusive: a search at tick 100 stores 110, and the next unforced one can run
	// at tick 111.
	if (!_bForce && Tick <= m_NextTargetSearchTick)
		return nullptr;
	m_NextTargetSearchTick = Tick + 10;
	CAI_AgentInfo* pBest = FindBestAgent(CAI_AgentInfo::RELATION_ENEMY);
	// Null here does not clear m_iTarget, so GetTarget can go on using the remembered agent.
	if (!pBest || pBest->m_iObject == m_iTarget)
		return nullptr;
	m_iTarget = int16(pBest->m_iObject);
	return pBest;
}

CAI_AgentInfo* CAI_ActionHandler::FindHostile(bool _bForce)
{
	int32 Tick;
	if (!m_pCore || !GetTick(Tick))
		return nullptr;
	// During the wait the remembered hostile is checked again instead of being returned blindly,
	// so a dead one gives null.
	if (!_bForce && Tick <= m_NextHostileSearchTick)
		return GetSpottedHostile(m_iHostile);
	m_NextHostileSearchTick = Tick + 10;
	CAI_AgentInfo* pBest = FindBestAgent(CAI_AgentInfo::RELATION_HOSTILE);
	if (pBest)
		m_iHostile = int16(pBest->m_iObject);
	return pBest;
}

bool CAI_ActionHandler::IsInMeleeRange(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	if (!m_pCore || !m_pCore->m_pCharacter || !pAgent)
		return false;
	const fp32 SqrDist = m_pCore->SqrDistanceToAgent(pAgent);
	// Starting melee needs sight of the agent within the init range. The agent already being
	// attacked is instead held to the break-off range, without the sight test. Both ranges are
	// squared, like the distance.
	if (SqrDist < m_pCore->m_fSqrMeleeInitRange && _pAgent->CanSee())
		return true;
	return m_pCore->m_pCharacter->AI_GetTarget() == _pAgent->m_iObject && SqrDist < m_pCore->m_fSqrMeleeBreakOffRange;
}

// ---------------------------------------------------------------------------------
// Movement probes
// ---------------------------------------------------------------------------------
bool CAI_ActionHandler::CheckMoveRoom(CAI_AgentInfo* _pTarget, int _Dir, fp32 _Distance)
{
	CWObject_Interface_AI* pTarget = _pTarget ? _pTarget->GetAgent() : nullptr;
	if (!pTarget || !m_pCore || !m_pCore->m_pCharacter)
		return false;
	if (_Dir == -1)
		return true;
	if (_Dir < 0 || _Dir > 3)
		return false;

	const CVec3Dfp32 Own = PositionOf(m_pCore->m_pCharacter);
	const CVec3Dfp32 Other = PositionOf(pTarget);
	// The stored lengths hold only for this exact pair of positions, so a move by either side, or
	// a target standing elsewhere, clears all four directions.
	if (!(Own == m_ProbeOwnPos) || !(Other == m_ProbeTargetPos))
	{
		m_ProbeOwnPos = Own;
		m_ProbeTargetPos = Other;
		for (int i = 0; i < 4; i++)
		{
			m_lProbeFree[i] = 0.0f;
			m_lbProbeBlocked[i] = false;
		}
	}
	const fp32 ToTarget = Distance(Own, Other);
	// A step toward the target need not be free beyond it, so the distance is cut to the gap
	// between the two positions.
	if (_Dir == 0 && ToTarget < _Distance)
		_Distance = ToTarget;
	// Answers from memory. If 200 was asked and the ground ended at 120, a later 100 is true and
	// 150 is false, both without asking the pathfinder again.
	if (m_lProbeFree[_Dir] >= _Distance)
		return true;
	if (m_lbProbeBlocked[_Dir])
		return false;

	// The unit direction toward the target (any direction when both stand together).
	CVec3Dfp32 d(1.0f, 0.0f, 0.0f);
	if (ToTarget > 0.001f)
		d = CVec3Dfp32((Other.x - Own.x) / ToTarget, (Other.y - Own.y) / ToTarget, (Other.z - Own.z) / ToTarget);
	CVec3Dfp32 v;
	switch (_Dir)
	{
	case 0:
		v = d;
		break;
	case 1:
		v = CVec3Dfp32(-d.x, -d.y, -d.z);
		break;
	case 2:
		// Directions 2 and 3 are the target direction turned a quarter either way in the ground
		// plane, with no height change.
		v = CVec3Dfp32(-d.y, d.x, 0.0f);
		break;
	default:
		v = CVec3Dfp32(d.y, -d.x, 0.0f);
		break;
	}
	auto Along = [&](fp32 _Length) {
		return CVec3Dfp32(Own.x + v.x * _Length, Own.y + v.y * _Length, Own.z + v.z * _Length);
	};
	m_nProbeQueries++;
	CAI_Pathfinder& PF = m_pCore->m_Pathfinder;
	// The probe starts where the known free stretch ends, so a longer request tests only the added
	// part.
	const CVec3Dfp32 From = PF.GetPathPosition(Along(m_lProbeFree[_Dir]), 1);
	const CVec3Dfp32 To = PF.GetPathPosition(Along(_Distance), 3);
	CVec3Dfp32 Reached = NOPOSITION;
	const bool bFree = HasPos(From) && HasPos(To) && PF.GroundTraversable(From, To, &Reached);
	if (!bFree)
	{
		// Keeps the length reached before the obstacle, measured from the own position, so that
		// shorter steps can still succeed.
		if (HasPos(Reached))
			m_lProbeFree[_Dir] = Distance(Own, Reached);
		m_lbProbeBlocked[_Dir] = true;
		return false;
	}
	m_lProbeFree[_Dir] = _Distance;
	return true;
}

bool CAI_ActionHandler::CanReachTarget(CAI_AgentInfo* _pTarget)
{
	int32 Tick;
	CWObject_Interface_AI* pTarget = _pTarget ? _pTarget->GetAgent() : nullptr;
	if (!pTarget || !m_pCore || !GetTick(Tick))
		return false;
	// The answer is kept for 20 ticks: one made at tick 100 is renewed from tick 120 on. Until
	// then any other target gets true without a test, so true is not proof that the ground is
	// free.
	if (Tick < m_NextReachTick)
	{
		if (_pTarget->m_iObject == m_iReachTarget)
			return m_bReachResult != 0;
		return true;
	}
	m_iReachTarget = int16(_pTarget->m_iObject);
	m_NextReachTick = Tick + 20;
	// The gap distance goes through the probe in direction 0 and shares its memory; sight is asked
	// only when the ground is free.
	const bool bResult = CheckMoveRoom(_pTarget, 0, m_pCore->GapDistance(pTarget)) && _pTarget->CanSee();
	m_bReachResult = bResult ? 1 : 0;
	return bResult;
}

CVec3Dfp32 CAI_ActionHandler::FindFreePosition(fp32 _Distance, fp32 _Heading)
{
	if (!m_pCore || !m_pCore->IsValid(false) || !m_pCore->m_pCharacter)
		return NOPOSITION;
	const CVec3Dfp32 Own = PositionOf(m_pCore->m_pCharacter);
	CAI_Pathfinder& PF = m_pCore->m_Pathfinder;
	CWorld_BlockNav* pNav = PF.GetBlockNav();
	const fp32 TwoPi = 6.28318530718f;
	if (!pNav)
	{
		// Headings are in revolutions and y is subtracted, so a heading of 0.25 points along
		// negative y.
		const CVec3Dfp32 Point(Own.x + _Distance * std::cos(TwoPi * _Heading),
			Own.y - _Distance * std::sin(TwoPi * _Heading), Own.z);
		return PF.GetPathPosition(Point, 10, 0);
	}

	const fp32 r1 = fp32(MRTC_Rand()) / 32767.0f;
	// Turns the heading by less than 0.15 revolutions, and not at all for the middle draws: r1 =
	// 0.2 gives -0.1, 0.5 gives 0 and 0.8 gives about 0.1.
	const fp32 Jitter = (r1 < 0.3f) ? -0.5f * r1 : (r1 > 0.7f) ? (1.0f - r1) * 0.5f : 0.0f;
	fp32 Side = (fp32(MRTC_Rand()) / 32767.0f > 0.5f) ? 1.0f : -1.0f;
	const fp32 VerticalSpread = _Distance * (r1 - 0.5f);
	if (!(_Distance > 48.0f))
		return NOPOSITION;

	CWorld_Navgraph_Pathfinder* pGraph = PF.GetGraphPathfinder();
	static const fp32 s_lOffsets[] = {0.0f, 0.125f, 0.25f, 0.375f, 0.5f};
	// Tries ever shorter distances while they stay above 48: a distance of 200 is tried at 200,
	// 100 and 50.
	for (fp32 Step = _Distance; Step > 48.0f; Step *= 0.5f)
	{
		const fp32 HeightOffset = std::trunc(Step * VerticalSpread / Step);
		for (fp32 Offset : s_lOffsets)
		{
			const fp32 Heading = _Heading + Jitter + Side * Offset;
			// Flipping after each try fans the candidates out to both sides. Starting at +1, the
			// offsets are 0, -0.125, +0.25, -0.375 and +0.5; five flips make the next step start
			// on the other side.
			Side = -Side;
			const CVec3Dfp32 Candidate(Own.x + Step * std::cos(TwoPi * Heading), Own.y - Step * std::sin(TwoPi * Heading),
				Own.z + HeightOffset);
			TVector3Int16 Cell;
			if (pGraph)
			{
				// A cell whose node list is present but empty counts as one without
				// nodes; the grid test below decides.
				TThinArray<int16> liNodes;
				pNav->GetGridPos(Cell, Candidate);
				if (pGraph->GetNodesInRange(Cell, liNodes) > 0 && liNodes.Len() > 0)
				{
					// A navigation node near the candidate is taken at once, without the grid
					// tests below.
					const CVec3Dfp32 NodePos = PF.GetNodePosition(liNodes[0]);
					if (HasPos(NodePos))
						return NodePos;
				}
			}
			const CVec3Dfp32 Pos = PF.GetPathPosition(Candidate, 10, 5);
			if (!HasPos(Pos))
				continue;
			pNav->GetGridPos(Cell, Pos);
			if (!pNav->IsTraversable(Cell, 24, 32, 0, 0, 0))
				continue;
			int nWalkable = 0;
			for (int dy = -1; dy <= 1; dy++)
				for (int dx = -1; dx <= 1; dx++)
				{
					TVector3Int16 c = Cell;
					c.x = int16(c.x + dx);
					c.y = int16(c.y + dy);
					if (pNav->IsTraversable(c, 0, 32, 0, 0, 0) && pNav->IsOnGround(c, 0))
						nWalkable++;
				}
			// At least six of the nine cells around and including the position must be walkable
			// ground, which rules out narrow spots and ledges.
			if (nWalkable > 5)
				return Pos;
		}
		if (!(Step * 0.5f > 48.0f))
			break;
	}
	return NOPOSITION;
}
