// Follow (keeps near a leader: a friend with an AI that outranks the AI, any friendly
// non-bot such as a player's character, or a leader given by name) and Guard (Follow
// whose given leader is fixed).
#include "AI_Behaviour_Support.h"

#include <algorithm>

using namespace NAIBehaviour;

namespace
{
spCAI_Behaviour CreateFollow(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Follow(_Args.m_pAI, _Args.m_iTarget, _Args.m_Flag != 0);
}

spCAI_Behaviour CreateGuard(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Guard(_Args.m_pAI, _Args.m_iTarget);
}

// Nothing in the document reads these two objects. Their constructors run at static initialisation
// and tie each behaviour type to its creation function.
const CAI_BehaviourRegistrar g_RegisterFollow(CAI_Behaviour::FOLLOW, &CreateFollow);
const CAI_BehaviourRegistrar g_RegisterGuard(CAI_Behaviour::GUARD, &CreateGuard);
} // namespace

CAI_Behaviour_Follow::CAI_Behaviour_Follow(CAI_Core* _pAI, int _iLeader, bool _bFixed, int _Type)
	: CAI_Behaviour(_pAI, _Type), m_iLeader(_iLeader), m_bFixed(_bFixed)
{
}

// A leader has to be a friendly agent with an AI core. Unless the leader is fixed, it must also
// have a strictly higher rank or be a non-bot, so two bots of equal rank cannot pick each other as
// leaders.
bool CAI_Behaviour_Follow::IsValidLeader(int _iObject)
{
	if (!m_pAI || _iObject <= 0)
		return false;
	CWObject_Interface_AI* pAgent = m_pAI->IsValidAgent(_iObject);
	if (!pAgent || !m_pAI->IsFriend(pAgent))
		return false;
	CAI_Core* pOther = m_pAI->GetAI(_iObject);
	if (!pOther)
		return false;
	return m_bFixed || pOther->m_iRank > m_pAI->m_iRank || !CAI_Core::IsBot(pAgent);
}

// The behaviour outlives the loss of its leader for as long as a sub-behaviour, such as a fight,
// is still valid.
bool CAI_Behaviour_Follow::IsValid()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return false;
	if (IsValidLeader(m_iLeader))
		return true;
	return GetValidSubBehaviour() != nullptr;
}

void CAI_Behaviour_Follow::SetParameters(int _p1, int _p2, const CVec3Dfp32&, const CVec3Dfp32&)
{
	Reset();
	m_iLeader = _p1;
	m_bFixed = _p2 != 0;
}

int CAI_Behaviour_Follow::GetPathPrio(fp32 _Closeness)
{
	if (!m_pAI)
		return 0;
	int Prio = CAI_Behaviour::GetPathPrio(_Closeness);
	CWObject* pLeader = Object(m_pAI, m_iLeader);
	if (pLeader && !CAI_Core::IsBotObject(pLeader))
		Prio += 127;
	return Prio;
}

CStr CAI_Behaviour_Follow::GetDebugString()
{
	if (!m_pAI)
		return CStr();
	CStr Text = CAI_Behaviour::GetDebugString();
	if (Object(m_pAI, m_iLeader))
		return Text + "Current leader " + Describe(m_pAI, m_iLeader) + " ";
	return Text + "No current leader ";
}

// Takes the nearest acceptable agent within 1000 units, a later one winning a tie, and stores 0
// when there is none. A set m_bFixed still loosens the test during the scan. It is cleared
// afterwards, so from then on the leader has to outrank the AI or be a non-bot.
int CAI_Behaviour_Follow::FindLeader()
{
	if (!m_pAI)
		return 0;
	int iBest = 0;
	fp32 BestSqr = 1000.0f * 1000.0f;
	for (int i = 0; i < m_pAI->m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = m_pAI->m_KB.GetAgentInfoByIndex(i);
		if (!pInfo || pInfo->m_iObject <= 0 || !IsValidLeader(pInfo->m_iObject))
			continue;
		const fp32 d = m_pAI->SqrDistanceToAgent(m_pAI->GetInterfaceAI(pInfo->m_iObject));
		if (d <= BestSqr)
		{
			iBest = pInfo->m_iObject;
			BestSqr = d;
		}
	}
	m_bFixed = false;
	m_iLeader = iBest;
	return iBest;
}

void CAI_Behaviour_Follow::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	CAI_Core* pAI = m_pAI;

	if (!IsValidLeader(m_iLeader))
		m_iLeader = 0;
	if (spCAI_Behaviour spCombat = CombatBehaviour(pAI))
	{
		RunSub(this, spCombat);
		return;
	}
	if (pAI->OnThreatAlert())
		return;
	CWObject* pLeader = Object(pAI, m_iLeader);
	if (pAI->OfferDestination(pLeader ? CVec3Dfp32(pLeader->m_LinkedPos.GetRow(3)) : NOPOS, NOPOS))
		return;
	if (pAI->m_iActionLevel <= 1)
		pAI->OnIdle();

	if (!pLeader)
	{
		m_iLeader = 0;
		if (EveryNth(pAI, 10))
			FindLeader();
		pLeader = Object(pAI, m_iLeader);
		if (!pLeader)
		{
			pAI->OnIdle();
			StopAiming(pAI);
			PlayIdleSound(pAI);
			return;
		}
		pAI->m_Destination = PathPosOf(pAI, pLeader);
	}

	const CVec3Dfp32 LeaderPos = pLeader->m_LinkedPos.GetRow(3);
	const fp32 d = pAI->SqrDistanceToAgent(pLeader);
	// Squared distances: within 100 units the AI stops. Beyond 200 it walks at idle speed, from
	// 150 to 200 at the mean of that and 1.5, and nearer at the leader's own last step, kept
	// between 1.5 and idle speed. With an idle speed of 4.5 the middle band gives 3.
	if (d > 10000.0f)
	{
		const fp32 Idle = pAI->m_fIdleSpeed;
		fp32 Speed;
		if (d > 40000.0f)
			Speed = Idle;
		else if (d > 22500.0f)
			Speed = (Idle + 1.5f) * 0.5f;
		else
		{
			const fp32 Moved = std::sqrt(SqrDist(LeaderPos, pLeader->m_LastPos.GetRow(3)));
			Speed = std::min(Idle, std::max(1.5f, Moved));
		}
		// The current destination is kept while it is at least 32 units away and the leader is
		// still close to it, so the path is not searched anew for each step of the leader. The
		// tolerance is 64 units or a fifth of the distance to the leader, whichever is larger: at
		// 500 units it is 100.
		const CVec3Dfp32 Aim = pAI->m_Destination;
		if (HasPos(Aim) && pAI->SqrDistanceToPos(Aim) >= 32.0f * 32.0f &&
			SqrDist(LeaderPos, Aim) <= std::max(4096.0f, d * 0.04f))
			pAI->OnMove(NOPOS, Speed, true);
		else
		{
			const CVec3Dfp32 Target = PathPosOf(pAI, pLeader);
			if (HasPos(Target))
				pAI->OnMove(Target, Speed, true);
			else
				pAI->OnIdle();
		}
	}
	else
	{
		// Close enough: the AI stops and takes over the leader's heading as its default.
		pAI->m_fDefaultHeading = CAI_Core::GetHeading(pLeader);
		pAI->OnIdle();
		pAI->ResetPathSearch(true);
	}
	PlayIdleSound(pAI);
}

// =================================================================================
// Guard
// =================================================================================
CAI_Behaviour_Guard::CAI_Behaviour_Guard(CAI_Core* _pAI, int _iLeader)
	: CAI_Behaviour_Follow(_pAI, _iLeader, _iLeader > 0, GUARD)
{
}

// A valid sub-behaviour gets the whole tick, and the leader check and the following are skipped
// until it ends.
void CAI_Behaviour_Guard::OnTakeAction()
{
	if (!m_pAI || !m_pAI->IsValid(false) || !m_pAI->m_pServer)
		return;
	if (CAI_Behaviour* pSub = GetValidSubBehaviour())
	{
		pSub->OnTakeAction();
		return;
	}
	CAI_Behaviour_Follow::OnTakeAction();
}
