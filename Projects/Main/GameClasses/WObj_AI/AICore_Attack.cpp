// The AI controller's approaches to an enemy: the melee approach by path, limited by
// the shared melee-approach tokens and falling back to a direct approach when no full
// path is found, and the ranged positioning on the enemy's flank or back.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "MMisc.h"
#include "Server/WServer.h"

#include <algorithm>
#include <cmath>

namespace
{
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _Pos)
{
	return _Pos.x == FLT_MAX && _Pos.y == FLT_MAX && _Pos.z == FLT_MAX;
}

fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// The horizontal unit vector of a heading (revolutions).
CVec3Dfp32 Direction(fp32 _Heading)
{
	const fp64 a = fp64(_Heading) * MMATH_2PI;
	return CVec3Dfp32(fp32(std::cos(a)), fp32(-std::sin(a)), 0.0f);
}

// The horizontal unit direction from _From to _To (zero for the same place).
CVec3Dfp32 FlatDirection(const CVec3Dfp32& _From, const CVec3Dfp32& _To)
{
	CVec3Dfp32 d(_To.x - _From.x, _To.y - _From.y, 0.0f);
	const fp32 l = d.Length();
	return (l > 0.0f) ? d * (1.0f / l) : d;
}
} // namespace

void CAI_Core::SwitchToRangedIfAllowed()
{
	if ((m_UseFlags & USEFLAGS_SWITCHWEAPON) && m_Weapons.GetWeapon()->IsMelee())
		m_Weapons.SelectWeapon(CAI_WeaponHandler::KIND_RANGED);
}

void CAI_Core::StartDirectApproach(const CVec3Dfp32& _Suspected)
{
	m_bDirectApproach = 1;
	ResetPathSearch(true);
	m_Destination = _Suspected;
	SwitchToRangedIfAllowed();
	SetActivationState(3);
}

void CAI_Core::OnAttackMelee(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	if (!pAgent || !m_pCharacter || !m_pServer)
	{
		OnIdle();
		return;
	}
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	const CVec3Dfp32 AgentPos = pAgent->m_LinkedPos.GetRow(3);
	const CVec3Dfp32 Suspected = _pAgent->GetSuspectedPosition();

	// 2-4: look at the agent, stand while only aiming, raise the shield when told.
	const CVec3Dfp32 Focus = GetAgentFocus(_pAgent);
	AimAtPosition(Focus, 3 * m_iReaction, true);
	if (m_iActionLevel <= 1)
		m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
	if ((m_UseFlags & USEFLAGS_ALWAYSBLOCK) && CanBlock(_pAgent))
		m_Items.GetItem()->OnUse(_pAgent);

	if (m_bDirectApproach)
	{
		// 5. Straight at the agent.
		if (!OnEvade(nullptr, &AgentPos, nullptr))
		{
			m_bPressed = 0;
			OnIdle();
		}
		if (!IsNoPos(m_Destination))
			Debug_RenderWire(m_Destination, m_Destination + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xffffffff, 1.0f);
		const bool bNear = m_iAITick % 10 == 0 && SqrDistanceToPos(AgentPos) < 40000.0f;
		const bool bMovedOn = m_iAITick % 100 == 0 &&
			((!IsNoPos(m_Destination) && AgentPos.DistanceSqr(m_Destination) > 4096.0f) || RandomFraction() < 0.2f);
		if (bNear || bMovedOn)
		{
			m_Destination = g_NoPos;
			m_bDirectApproach = 0;
		}
	}
	else
	{
		// 6. By path, while a token allows it.
		m_bPressed = 0;
		bool bNewDestination = IsNoPos(m_Destination) || SqrDistanceToPos(m_Destination) < 4096.0f;
		if (!bNewDestination && m_iAITick % 50 == 0 && _pAgent->CanSee())
		{
			const fp32 D2 = SqrDistanceToPos(AgentPos);
			const fp32 d1 = AgentPos.DistanceSqr(m_Destination);
			const CVec3Dfp32 a = FlatDirection(Own, m_Destination), b = FlatDirection(Own, AgentPos);
			const fp32 c = a.x * b.x + a.y * b.y;
			bNewDestination = d1 > std::max(4096.0f, 0.04f * D2) && (d1 >= std::max(16384.0f, 0.25f * D2) || c < 0.7f);
		}
		const bool bNearSuspected = !IsNoPos(Suspected) && SqrDistanceToPos(Suspected) < 2304.0f;
		if (bNewDestination)
		{
			if (bNearSuspected || IsNoPos(Suspected))
				OnIdle();
			else
				OnMove(m_Pathfinder.GetPathPositionOr(Suspected, 2, 1), -1.0f, true);
		}
		else
		{
			CAI_WorldContext* pContext = GetWorldContext();
			const bool bToken = m_KB.IsPlayerAlly() ||
				(pContext && pContext->m_lActivityPools[CAI_WorldContext::POOL_B].Poll(m_pCharacter->m_iObject,
								 GetPathPrio(), m_pServer->GetGameTick()));
			if (bToken)
			{
				if (m_bDestinationReached && !bNearSuspected && !IsNoPos(Suspected))
				{
					m_Destination = g_NoPos;
					ResetPathSearch(true);
					OnMove(m_Pathfinder.GetPathPositionOr(Suspected, 2, 1), -1.0f, true);
				}
				else if (m_iPathState != PATHSTATE_PARTIAL)
					OnMove(g_NoPos, -1.0f, true);
				else if (!m_bDestinationReached)
					FollowPath(GetMaxSpeedForward());
				else
				{
					m_Destination = g_NoPos;
					ResetPathSearch(true);
					if (!IsNoPos(Suspected))
						OnMove(m_Pathfinder.GetPathPositionOr(Suspected, 2, 1), -1.0f, true);
				}
			}
			else
			{
				// No token: keep the distance and wait where the agent is believed to be.
				OnHoldDistance(_pAgent);
				ResetPathSearch(true);
				m_Destination = Suspected;
				SwitchToRangedIfAllowed();
				SetActivationState(3);
			}
		}
		// 7. No full path: straight at it.
		if (m_iPathState == 0 || m_iPathState == 4)
			StartDirectApproach(Suspected);
	}

	// 8. Nobody moved the character: it faces the agent it sees.
	CVec3Dfp32 Move(0.0f, 0.0f, 0.0f);
	int Flags = 0;
	m_DeviceMove.GetControl(&Flags, &Move);
	if (Move.x == 0.0f && Move.y == 0.0f && Move.z == 0.0f && _pAgent->CanSee() && !IsNoPos(Suspected))
	{
		m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
		TurnTowards(Suspected, 0.1f);
	}
}

CVec3Dfp32 CAI_Core::GetRangedFlankPoint(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	if (!pAgent || !m_pCharacter)
		return g_NoPos;
	const fp32 a = GetHeading(pAgent);
	const CVec3Dfp32 P = pAgent->m_LinkedPos.GetRow(3);
	const fp32 m = HeadingToPosition(P, m_pCharacter->m_LinkedPos.GetRow(3), 0.5f, a);
	const fp32 am = std::fabs(m);
	if (am > 0.375f)
		return P;
	if (am > 0.25f)
		return P + Direction(a + 0.5f) * 48.0f;
	return P + Direction((m < 0.0f) ? a - 0.25f : a + 0.25f) * 96.0f;
}

bool CAI_Core::OnAttackRanged(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	if (!m_pCharacter || !m_pServer)
		return true;

	// 1. Shoot, block or look.
	if (m_DeviceWeapon.IsAvailable() && m_spPersonality && m_spPersonality->ShouldAttack(m_Weapons.GetWeapon(), _pAgent))
		OnUseWeapon(_pAgent);
	else if (CanBlock(_pAgent))
		m_Items.GetItem()->OnUse(_pAgent);
	else if (pAgent)
		FacePoint(GetFocusPoint(pAgent));
	// An agent without an object has no position to go round: the AI only dodges.
	if (!pAgent)
	{
		const CVec3Dfp32 Focus = GetAgentFocus(_pAgent);
		if (!OnEvade(IsNoPos(Focus) ? nullptr : &Focus, nullptr, nullptr))
			OnIdle();
		return true;
	}
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	const CVec3Dfp32 P = pAgent->m_LinkedPos.GetRow(3);

	// 2-3. A new fight position on the agent's flank or back, one stride at a time.
	const bool bKeep = !IsNoPos(m_FightPos) && SqrDistanceToPos(m_FightPos) >= 256.0f && m_iAITick % 40 != 0;
	if (!bKeep)
	{
		const CVec3Dfp32 T = GetRangedFlankPoint(_pAgent);
		const fp32 v = GetMaxSpeedForward();
		const CVec3Dfp32 p =
			FindReachablePosition(HeadingToPosition(Own, T), 2.0f * v + 17.0f, v + 17.0f, 0.0625f, 0.0625f, 1);
		if (!IsNoPos(p))
			m_FightPos = p;
	}

	// 4. Moving there, slowly when close.
	if (IsNoPos(m_FightPos))
	{
		const CVec3Dfp32 Focus = GetAgentFocus(_pAgent);
		if (!OnEvade(IsNoPos(Focus) ? nullptr : &Focus, nullptr, nullptr))
			OnFightMelee(_pAgent);
	}
	else
		MoveTo(m_FightPos, (SqrDistanceToPos(P) < 40000.0f) ? 4.0f : GetMaxSpeedForward(), 0);
	return true;
}
