// The AI controller's threat reactions, which the behaviours call: noting a
// disturbance, the wait before reacting to it, scanning for it and looking into it,
// and facing a hostile character that has been spotted.
//
// A threat goes: none -> known (OnDetectThreat: a wait of 4 to 6 reaction times) ->
// waiting (a drowsy AI turns its head towards it, a more alert one scans and evades)
// -> investigating (watchful or jumpy: an explore sub-behaviour), or standing alert
// with the counter running below zero until AI_PATIENCE ticks have passed, and then
// forgotten.
#include "AICore.h"

#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"

#include <algorithm>

namespace
{
bool IsNoPos(const CVec3Dfp32& _Pos)
{
	return _Pos.x == FLT_MAX && _Pos.y == FLT_MAX && _Pos.z == FLT_MAX;
}

fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// The weight the personality gives a threat position. No personality rates positions,
// so every position counts alike.
constexpr int THREATPOS_RATING = 0;

// The explore behaviour that looks into a threat searches this closely.
constexpr fp32 INVESTIGATE_VALUE = 0.2f;
// A drowsy AI turns its head at most this far (revolutions) from its default heading.
constexpr fp32 DROWSY_MAXTURN = 0.125f;
// The scan looks this far above the threat position, at head height.
constexpr fp32 SCAN_LOOKHEIGHT = 48.0f;
constexpr uint32 COLOR_SCAN = 0xffffffff;
} // namespace

void CAI_Core::OnDetectThreat(const CVec3Dfp32& _Pos)
{
	if (!m_spPersonality)
		return;
	m_bThreatKnown = 1;
	if (!m_bInvestigating && !m_bScanning && !IsNoPos(_Pos))
	{
		// A fresh threat: 4 to 6 reaction times (7 only at the largest random) pass
		// before the AI reacts, and it may say again that it noticed something.
		m_iThreatWait = (4 + int(3.0f * RandomFraction())) * m_iReaction;
		m_DeviceSound.SetPlayedOnce(CAI_Device_Sound::DETECT, false);
	}
	else
		m_iThreatWait = std::max(m_iThreatWait, 0);
	m_ThreatPos = _Pos;
	m_bThreatPosNew = 1;
}

bool CAI_Core::OnScanForUnknownThreats()
{
	if (IsNoPos(m_ThreatPos))
		return false;
	if (!m_bScanning)
	{
		m_bScanning = 1;
		m_FightFlags &= ~FIGHTFLAGS_NOLOOKABOUT;
	}
	if (!m_pCharacter || !m_pServer)
		return true;
	if (FacingDot(m_pCharacter, m_ThreatPos.x, m_ThreatPos.y) < 0.5f)
		TurnTowards(m_ThreatPos, 0.2f);
	CWObject_Message Look(OBJMSG_CHAR_SETLOOKATPOSITION, 1);
	Look.m_VecParam0 = m_ThreatPos + CVec3Dfp32(0.0f, 0.0f, SCAN_LOOKHEIGHT);
	m_pServer->Message_SendToObject(Look, m_pCharacter->m_iObject);
	Debug_RenderWire(m_pCharacter->m_LinkedPos.GetRow(3), m_ThreatPos, COLOR_SCAN, 1.0f);
	return true;
}

bool CAI_Core::OnThreatAlert()
{
	MSCOPE(CAI_Core::OnThreatAlert, AI);
	if (!m_spBehaviour)
		return false;
	if (OnHostilePresence())
		return true;
	if (!m_bThreatKnown)
		return false;

	if (m_bInvestigating)
	{
		// The explore sub-behaviour looks into it; a moved threat renews its claim.
		if (m_bThreatPosNew)
			if (CAI_Behaviour* pSub = m_spBehaviour->GetSubBehaviour())
				pSub->SetPriority(100 + 5 * THREATPOS_RATING);
		return false;
	}

	const int Alertness = m_KB.GetAlertness();
	if (m_iThreatWait >= 1)
	{
		m_iThreatWait--;
		if (Alertness < CAI_KnowledgeBase::ALERTNESS_IDLE)
		{
			// A drowsy AI only turns its head, and never far from where it faces by
			// default, to the side of the threat.
			const fp32 Default = (m_fDefaultHeading == FLT_MAX) ? GetOwnHeading() : m_fDefaultHeading;
			fp32 d = 0.0f;
			if (m_pCharacter && !IsNoPos(m_ThreatPos))
				d = HeadingToPosition(m_pCharacter->m_LinkedPos.GetRow(3), m_ThreatPos, 0.5f, Default);
			d = std::clamp(d, -DROWSY_MAXTURN, DROWSY_MAXTURN);
			OnStub54(Default + d, 0.0f, m_iThreatWait);
			Stand();
			return false;
		}
		OnScanForUnknownThreats();
		if (!OnEvade(nullptr, nullptr, nullptr))
			OnIdle();
		return true;
	}

	if (Alertness > CAI_KnowledgeBase::ALERTNESS_IDLE)
	{
		// Watchful or jumpy: it goes to look.
		m_bScanning = 0;
		m_bInvestigating = 1;
		CAI_BehaviourArgs Args(this);
		Args.m_Value = INVESTIGATE_VALUE;
		Args.m_Pos = m_ThreatPos;
		Args.m_Priority = 100 + 5 * m_iPatience;
		spCAI_Behaviour spExplore = CAI_Behaviour::CreateBehaviour(CAI_Behaviour::EXPLORE, Args);
		if (spExplore)
		{
			spExplore->SetPriority(Args.m_Priority);
			m_spBehaviour->m_spSubBehaviour = spExplore;
			spExplore->OnTakeAction();
		}
		return true;
	}

	// Idle or drowsier: it stands alert until its patience runs out.
	if (m_iThreatWait < -int(m_iPatience))
	{
		ClearThreatInfo();
		return false;
	}
	m_iThreatWait--;
	if (Alertness == CAI_KnowledgeBase::ALERTNESS_IDLE)
	{
		const CVec3Dfp32 Look = m_ThreatPos;
		if (!OnEvade(&Look, nullptr, nullptr))
		{
			OnStub28(&Look);
			Stand();
		}
	}
	else
	{
		m_DeviceLook.Use(0.0f, 0.0f, 0.0f);
		Stand();
	}
	return true;
}

bool CAI_Core::OnHostilePresence()
{
	MSCOPE(CAI_Core::OnHostilePresence, AI);
	if (!m_iHostileObject)
		return false;
	CAI_AgentInfo* pInfo = m_KB.GetAgentInfo(m_iHostileObject);
	CWObject* pObj = (pInfo && m_pServer) ? m_pServer->Object_Get(m_iHostileObject) : nullptr;
	const int Relation = pInfo ? int(pInfo->m_Relation) : 0;
	if (pObj && Relation >= CAI_AgentInfo::RELATION_HOSTILE && Relation <= CAI_AgentInfo::RELATION_HOSTILE_2)
	{
		AimAtPosition(pObj->m_LinkedPos.GetRow(3), 10, true);
		Stand();
		if (m_bHostileGesture)
		{
			if (Relation >= CAI_AgentInfo::RELATION_HOSTILE_1)
				m_DeviceStance.SetStance(CAI_Device_Stance::STANCE_HOSTILE);
			if (Relation == CAI_AgentInfo::RELATION_HOSTILE_2)
				m_DeviceItem.Use(1, -1);
			m_bHostileGesture = 0;
		}
		else if (Relation == CAI_AgentInfo::RELATION_HOSTILE_2 && (m_iAITick % 30) == 0 && RandomFraction() < 0.5f)
			m_bHostileGesture = 1;
		return true;
	}
	m_iHostileObject = 0;
	m_bHostileGesture = 0;
	m_DeviceStance.SetStance(CAI_Device_Stance::STANCE_DEFAULT);
	m_DeviceAnimation.Use(0, 0, false, false);
	return false;
}
