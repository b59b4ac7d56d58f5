// One AI's knowledge of one agent: awareness, relation, suspected position and the
// cached questions.
#include "AI_KnowledgeBase.h"
#include "AICore.h"
#include "AI_EventHandler.h"

#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGCore.h"

#include "Server/WServer.h"
#include "WObjCore.h"
#include "XRCollisionInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// Marks a missing position. It is copied and never computed with, so the exact comparison in
// IsNoPos is reliable.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

fp32 RandomFraction()
{
	// Both sides are converted before dividing; an integer division would give 0 for nearly each
	// draw.
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// A horizontal unit direction, (1, 0, 0) for one of no length.
CVec3Dfp32 Horizontal(fp32 _x, fp32 _y)
{
	// (3, 4) has length 5 and gives (0.6, 0.8, 0).
	const fp32 l = std::sqrt(_x * _x + _y * _y);
	if (!(l > 0.0f))
		return CVec3Dfp32(1.0f, 0.0f, 0.0f);
	return CVec3Dfp32(_x / l, _y / l, 0.0f);
}

fp32 SqrDist(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const CVec3Dfp32 d = _a - _b;
	return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The horizontal forward axis of an object, normalised.
CVec3Dfp32 HorizontalFacing(const CWObject_CoreData* _pObj)
{
	// The vertical part is dropped before normalising, so an agent tilted up or down still has a
	// facing of length 1.
	const CVec3Dfp32 f = _pObj->m_LinkedPos.GetRow(0);
	return Horizontal(f.x, f.y);
}
} // namespace

// m_pKB has to be set before Init runs, because Init reaches the core and the server through it.
CAI_AgentInfo::CAI_AgentInfo(int _iObject, CAI_KnowledgeBase* _pKB) : m_pKB(_pKB)
{
	Init(_iObject);
}

// Forgets what was known and ties the entry to an object. With index 0 the entry is empty:
// GetAgent gives null and OnRefresh does nothing. The level fields start at -1 for not known, and
// an uncertainty of FLT_MAX means the agent was never placed.
void CAI_AgentInfo::Init(int _iObject)
{
	m_iObject = _iObject;
	CAI_Core* pCore = GetCore();
	m_GUID = (pCore && pCore->m_pServer && _iObject > 0) ? pCore->m_pServer->Object_GetGUID(_iObject) : 0;
	m_Evaluated = 0;
	m_Cached = 0;
	m_Awareness = -1;
	m_PendingAwareness = -1;
	m_AwarenessTick = -1;
	m_AwarenessOfMe = -1;
	m_bSurprised = 0;
	m_Relation = -1;
	m_SuspectedPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_Uncertainty = FLT_MAX;
	m_RelativeHeading = 0.0f;
	m_LoudestNoise = 0.0f;
}

CAI_Core* CAI_AgentInfo::GetCore() const
{
	return m_pKB ? m_pKB->m_pCore : nullptr;
}

// An index can be taken over by another object, so the GUID stored by Init is compared with the
// present holder's. False also comes back for an empty entry or without a server; it does not
// prove that the agent exists.
bool CAI_AgentInfo::IsStale() const
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pServer || m_iObject <= 0)
		return false;
	return pCore->m_pServer->Object_GetGUID(m_iObject) != m_GUID;
}

CWObject_Interface_AI* CAI_AgentInfo::GetAgent() const
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pServer || m_iObject <= 0 || IsStale())
		return nullptr;
	CWObject* pObj = pCore->m_pServer->Object_Get(m_iObject);
	return pObj ? dynamic_cast<CWObject_Interface_AI*>(pObj->GetInterfaceAI()) : nullptr;
}

CVec3Dfp32 CAI_AgentInfo::GetAgentPos() const
{
	CWObject_Interface_AI* pAgent = GetAgent();
	return pAgent ? pAgent->m_LinkedPos.GetRow(3) : g_NoPos;
}

// FLT_MAX for a missing agent makes the "nearer than" tests of the callers fail without a check of
// their own.
fp32 CAI_AgentInfo::SqrDistanceToAgent() const
{
	CAI_Core* pCore = GetCore();
	CWObject_Interface_AI* pAgent = GetAgent();
	if (!pCore || !pCore->m_pCharacter || !pAgent)
		return FLT_MAX;
	return SqrDist(pCore->m_pCharacter->m_LinkedPos.GetRow(3), pAgent->m_LinkedPos.GetRow(3));
}

// How many AI ticks lie between two clearings of an answer's mark in OnRefresh. Some answers age
// differently by their content: bit 1 is asked again after 5 ticks when it was yes and after 20
// when it was no. The result is used as a divisor, which is why bit 2 is held to at least 1.
int CAI_AgentInfo::GetPeriod(int _iBit, bool _bCachedValue, int _SkillFactor, int _Relation)
{
	switch (_iBit)
	{
	case 0: return 6;
	case 1: return _bCachedValue ? 5 : 20;
	case 2: return std::max(_SkillFactor, 1);
	case 3: return 1;
	case 4:
	case 5: return _SkillFactor + 5;
	case 6: return _bCachedValue ? 10 : 5;
	case 7: return 20;
	case 8: return 6;
	case 9: return 3;
	case 10: return 10;
	case 11: return (_Relation < 1) ? 5 : 10;
	case 12: return 50;
	case 13: return 5;
	default: return 1;
	}
}

// ---------------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------------
void CAI_AgentInfo::OnRefresh()
{
	CAI_Core* pCore = GetCore();
	if (!m_iObject || !pCore || !pCore->IsValid(false) || !pCore->m_pServer)
		return;
	// The agent is gone or its index belongs to another object: the entry is emptied, so old
	// knowledge does not pass to a newcomer.
	if (!pCore->IsValidAgent(m_iObject) || IsStale())
	{
		Init(0);
		return;
	}
	const int t = pCore->m_iAITick;
	const int S = pCore->m_iSkillFactor;
	// Clears only the evaluated marks; the cached answers stay, since they help to choose the
	// period. Ageing follows the AI tick and not the time of asking: with a period of 20, an
	// answer found at tick 19 is asked again from tick 20 on.
	for (int iBit = 0; iBit <= 13; iBit++)
	{
		const uint16 Bit = uint16(1 << iBit);
		if (!(m_Evaluated & Bit))
			continue;
		const int Period = GetPeriod(iBit, (m_Cached & Bit) != 0, S, m_Relation);
		if (t % Period == 0)
			m_Evaluated &= uint16(~Bit);
	}

	const int Now = pCore->m_pServer->GetGameTick();
	// A rise announced by SetAwareness takes effect here once its delay has passed. When no rise
	// is due, surprise ends after the reaction delay of the present level.
	if (m_PendingAwareness != -1 && Now >= m_AwarenessTick)
	{
		const int Old = m_Awareness;
		m_Awareness = m_PendingAwareness;
		m_PendingAwareness = -1;
		// Crossing from DETECT or less to SPOT: the agent is now known itself, so the phenomena it
		// caused are removed. m_Awareness is already raised at this point, which GetCurRelation
		// needs, as it settles no relation below SPOT.
		if (Old <= AWARENESS_DETECT && m_Awareness >= AWARENESS_SPOT)
		{
			m_pKB->RemovePhenomenaOf(m_iObject);
			pCore->ClearThreatInfo();
			const int Relation = GetCurRelation();
			if (Relation > RELATION_HOSTILE_2)
				pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_ENEMY_SPOTTED, m_iObject);
			else if (Relation >= RELATION_HOSTILE && Relation <= RELATION_HOSTILE_2)
				pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_SPOT_HOSTILE, m_iObject);
		}
		static const char* const s_lpLevels[] = {"NOTICE", "DETECT", "SPOT"};
		if (m_Awareness >= 1 && m_Awareness <= 3)
			pCore->DebugSay(s_lpLevels[m_Awareness - 1]);
	}
	else if (m_bSurprised && Now > m_AwarenessTick + m_pKB->GetReactionDelay(m_Awareness))
		m_bSurprised = 0;

	// Every 20 AI ticks a level of 1 or 2 with no phenomenon left to support it falls by one step.
	// The wait is 100 game ticks per alertness level, so more than 300 at alertness 3, and it
	// starts anew after each step.
	if (t % 20 == 0)
	{
		if ((m_Awareness == 1 || m_Awareness == 2) && !m_pKB->FindPhenomenon(m_iObject) &&
			Now > m_AwarenessTick + m_pKB->GetAlertness() * 100)
			SetAwareness(m_Awareness - 1);
		if (m_Awareness > 2 || m_PendingAwareness > 2)
		{
			// A spotted agent that was never placed gets its first suspected position here.
			if (m_Uncertainty == FLT_MAX)
				GetSuspectedPosition();
			else if (pCore->m_pCharacter &&
					 SqrDist(pCore->m_pCharacter->m_LinkedPos.GetRow(3), m_SuspectedPos) < 10000.0f)
			{
				// The AI is within 100 units of the suspected spot. If the agent is more than 48
				// units away, a new spot is drawn with the same radius: uncertainty 60 at distance
				// 300 gives the fraction 0.2, which SetUncertainty turns back into 60. Closer than
				// that, the agent is placed exactly.
				const fp32 d = std::sqrt(SqrDistanceToAgent());
				SetUncertainty((d > 48.0f) ? m_Uncertainty / d : 0.0f);
			}
		}
	}
	// GetCurAwareness collects the loudest noise; clearing it on ticks 1, 11, 21 and so on lets a
	// short noise count for up to ten ticks.
	if (t % 10 == 1)
		m_LoudestNoise = 0.0f;
}

// ---------------------------------------------------------------------------------
// Awareness
// ---------------------------------------------------------------------------------
int CAI_AgentInfo::GetCurAwareness()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return -1;
	CWObject_Interface_AI* pAgent = GetAgent();
	// Noted before the early return, so a noise heard between two evaluations still counts in the
	// next one.
	if (pAgent)
		m_LoudestNoise = std::max(m_LoudestNoise, m_pKB->GetNoiseHeard(pAgent));
	// A surprised or already spotting AI, or one with a rise pending, keeps its level; the senses
	// are not asked again.
	if (m_bSurprised || m_Awareness >= AWARENESS_SPOT || m_PendingAwareness != -1 ||
		((m_Evaluated & AWARENESS_EVALUATED) && m_Awareness != -1))
		return m_Awareness;
	m_Evaluated |= AWARENESS_EVALUATED;

	// The senses are asked in turn until one gives SPOT; short of that the best level counts. The
	// sense that spots also decides how exactly the agent is placed.
	int d = pCore->CheckAwareness(m_iObject);
	if (d == AWARENESS_SPOT)
		SetUncertainty(0.0f);
	else
	{
		d = std::max(d, pCore->CheckSight(m_iObject, pAgent ? m_pKB->GetAgentVisibility(pAgent) : 0.0f, false));
		if (d == AWARENESS_SPOT)
		{
			// A roll above 0 places the agent exactly; a failed one gives a radius of 1 percent of
			// the distance per point missed, so -20 gives 0.2.
			const int c = CAI_Core::SkillRoll(fp32(pCore->m_iSight), 1.0f);
			SetUncertainty((c > 0) ? 0.0f : -0.01f * fp32(c));
		}
		else
		{
			d = std::max(d, pCore->CheckHearing(m_iObject, m_LoudestNoise, false));
			if (d == AWARENESS_SPOT)
			{
				// Hearing places less well than sight: the skill is squared and divided by 100 (45
				// gives 20), and each missed point costs 2 percent, so -20 gives 0.4.
				const int c = CAI_Core::SkillRoll(std::trunc(fp32(pCore->m_iHearing) * fp32(pCore->m_iHearing) * 0.01f), 1.0f);
				SetUncertainty((c > 0) ? 0.0f : -0.02f * fp32(c));
			}
		}
	}

	// A better level goes through the alertness limit, which can even lower the stored one: an
	// oblivious AI at level 1 falls to 0. With no better level, the phenomenon that supports level
	// 1 or 2 is noted again, which holds off the fading in OnRefresh.
	if (m_Awareness < d)
		SetAwareness(LimitAwareness(d));
	else if (d > 0 && (m_Awareness == 2 || m_Awareness == 1))
	{
		if (m_Awareness == 2)
			m_pKB->NotePhenomenon(CAI_Phenomenon::DISTURBANCE, m_iObject, pCore->m_iPatience * 5);
		else
			m_pKB->NotePhenomenon(CAI_Phenomenon::ANOMALY, m_iObject, pCore->m_iPatience * 3);
	}
	// A rise is still pending here, so the old level is returned until OnRefresh puts the new one
	// into effect.
	return m_Awareness;
}

// Holds a sensed level down by alertness: oblivious gives 0, sleeping at most 1.
int CAI_AgentInfo::LimitAwareness(int _Level)
{
	if (!m_pKB)
		return _Level;
	const int Alertness = m_pKB->GetAlertness();
	switch (Alertness)
	{
	case CAI_KnowledgeBase::ALERTNESS_OBLIVIOUS: return 0;
	case CAI_KnowledgeBase::ALERTNESS_SLEEPING: return (_Level >= 1) ? std::min(_Level, 1) : _Level;
	case CAI_KnowledgeBase::ALERTNESS_DROWSY:
	case CAI_KnowledgeBase::ALERTNESS_IDLE:
	{
		const int Above = (Alertness == CAI_KnowledgeBase::ALERTNESS_DROWSY) ? 1 : 2;
		// At or beyond the alertness range the higher levels come one step at a time: an idle AI
		// at level 0 that senses level 3 goes to 1. Nearer agents get the full level.
		if (SqrDistanceToAgent() >= m_pKB->GetAlertnessRangeSqr() && _Level > Above)
			return std::min(_Level, int(m_Awareness) + 1);
		return _Level;
	}
	default: return _Level;
	}
}

// A lower or equal level applies at once and restarts the fading time. A higher one becomes
// pending and is put into effect by OnRefresh.
void CAI_AgentInfo::SetAwareness(int _Level)
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pServer)
		return;
	const int Now = pCore->m_pServer->GetGameTick();
	if (_Level <= m_Awareness)
	{
		m_Awareness = int8(_Level);
		m_AwarenessTick = Now;
		m_bSurprised = 0;
	}
	else if (_Level > m_PendingAwareness)
	{
		// With a reaction of 8, a rise at tick 100 takes effect from tick 108. A level not above
		// the pending one never gets here, so repeated sensing does not push the moment back.
		m_AwarenessTick = Now + pCore->m_iReaction;
		m_PendingAwareness = int8(_Level);
		m_bSurprised = (m_pKB->GetReactionDelay(_Level) > 0) ? 1 : 0;
		// The phenomenon is noted at once, without waiting for the delay, so the perception
		// actions can already react to it.
		if (_Level == AWARENESS_DETECT)
			m_pKB->NotePhenomenon(CAI_Phenomenon::DISTURBANCE, m_iObject, pCore->m_iPatience * 5);
		else if (_Level == AWARENESS_NOTICE)
			m_pKB->NotePhenomenon(CAI_Phenomenon::ANOMALY, m_iObject, pCore->m_iPatience * 3);
	}
}

int CAI_AgentInfo::GetAwarenessOfMe()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return -1;
	// Level 3 is final for this entry: it is not asked again until Init.
	if (m_AwarenessOfMe >= 3 || ((m_Evaluated & AWARENESSOFME_EVALUATED) && m_AwarenessOfMe != -1))
		return m_AwarenessOfMe;
	m_Evaluated |= AWARENESSOFME_EVALUATED;
	CWObject_Interface_AI* pAgent = GetAgent();
	if (!pAgent || pAgent->AI_IsBot())
	{
		CAI_Core* pAgentAI = pAgent ? pAgent->AI_GetAI() : nullptr;
		// An agent with its own AI is asked through that AI's entry about this character; without
		// such an entry the old value stays.
		CAI_AgentInfo* pInfo = pAgentAI ? pAgentAI->m_KB.GetAgentInfo(pCore->m_pCharacter->m_iObject) : nullptr;
		if (pInfo)
			m_AwarenessOfMe = int8(pInfo->GetCurAwareness());
	}
	else if (pCore->IsPlayer(m_iObject))
	{
		const CVec3Dfp32 PlayerPos = pAgent->m_LinkedPos.GetRow(3);
		const CVec3Dfp32 OwnPos = pCore->m_pCharacter->m_LinkedPos.GetRow(3);
		// A player's awareness is inferred from the scene: nearer than 100 units, or turned toward
		// the AI within 0.15 to either side and visible to it. Otherwise the value is left alone.
		if (SqrDist(PlayerPos, OwnPos) < 10000.0f ||
			(std::fabs(CAI_Core::HeadingToPosition(PlayerPos, OwnPos, 0.5f, CAI_Core::GetHeading(pAgent))) < 0.15f &&
				CanSee()))
			m_AwarenessOfMe = 3;
	}
	return m_AwarenessOfMe;
}

// ---------------------------------------------------------------------------------
// Relation
// ---------------------------------------------------------------------------------
int CAI_AgentInfo::GetCurRelation()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return -1;
	if (m_Evaluated & RELATION_EVALUATED)
		return m_Relation;
	m_Evaluated |= RELATION_EVALUATED;
	if (!GetAgent())
	{
		m_Relation = RELATION_UNKNOWN;
		return m_Relation;
	}
	// Below SPOT the relation stays as it is, but the evaluated mark is set, so the question rests
	// until OnRefresh clears it.
	if (GetCurAwareness() < AWARENESS_SPOT)
		return m_Relation;
	// The first settled relation comes from the default; distance and offence count from later
	// evaluations on.
	if (m_Relation <= 0)
	{
		SetRelation(m_pKB->GetDefaultRelation(m_iObject));
		return m_Relation;
	}
	// These two are end states here: neither distance nor offence moves them. Setting the same
	// value raises no event.
	if (m_Relation == RELATION_FRIENDLY || m_Relation == RELATION_ENEMY)
	{
		SetRelation(m_Relation);
		return m_Relation;
	}

	int k = m_Relation;
	bool bOutside = (m_Relation == RELATION_NEUTRAL);
	if (m_Relation >= RELATION_UNFRIENDLY && m_Relation <= RELATION_HOSTILE_2)
	{
		const fp32 SqrDistance = SqrDistanceToAgent();
		bool bMatched = false;
		// Tries relations 7 down to 4, each with the squared distance at index i - 4; a ring of 0
		// is off. The first ring holding the agent sets the relation, but does not lower it,
		// except that HOSTILE_2 falls to HOSTILE_1 when the innermost ring no longer holds the
		// agent.
		for (int i = 7; i >= 4 && !bMatched; i--)
		{
			const fp32 Ring = pCore->m_lfSqrPersonalSpace[i - 4];
			if (Ring > 0.0f && Ring > SqrDistance)
			{
				bMatched = true;
				k = (m_Relation <= i) ? i : (m_Relation == RELATION_HOSTILE_2) ? int(RELATION_HOSTILE_1) : int(m_Relation);
			}
		}
		bOutside = !bMatched;
	}

	// A negative security switches the offence rule off.
	if (k < RELATION_ENEMY && pCore->m_iSecurity >= 0)
	{
		int o = m_pKB->GetAgentOffence(m_iObject);
		if (o > 0)
		{
			// The own side's value is taken off first. With security 40 and offence 70, an own
			// value of 20 leaves 50 and makes an enemy, 40 leaves 30 (over half) and gives at
			// least HOSTILE_1, and 60 leaves 10 and gives at least HOSTILE.
			o -= pCore->GetTeamsMaxValue(pCore->m_pCharacter->m_iObject);
			if (o > pCore->m_iSecurity)
				k = RELATION_ENEMY;
			else if (k < RELATION_HOSTILE_1 && o > pCore->m_iSecurity / 2)
				k = RELATION_HOSTILE_1;
			else if (k < RELATION_HOSTILE && o > 0)
				k = RELATION_HOSTILE;
			// An offence that remains settles the relation and skips the cooling down below.
			if (o > 0)
			{
				SetRelation(k);
				return m_Relation;
			}
		}
	}
	// An agent outside the rings that is not hostile by default calms down to UNFRIENDLY, so
	// hostility raised by closeness alone ends with distance.
	if (bOutside && m_Relation >= RELATION_HOSTILE && m_pKB->GetDefaultRelation(m_iObject) < RELATION_HOSTILE)
		k = RELATION_UNFRIENDLY;
	SetRelation(k);
	return m_Relation;
}

void CAI_AgentInfo::RaiseSpotEvent(int _Relation)
{
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	if (_Relation == RELATION_ENEMY)
		pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_ENEMY_SPOTTED, m_iObject);
	else if (_Relation >= RELATION_HOSTILE && _Relation <= RELATION_HOSTILE_2)
		pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_SPOT_HOSTILE, m_iObject);
}

// The value is stored before an event is raised, and the old one decides whether it is news: the
// enemy event needs a step up from below ENEMY, the hostile one a rise, and both need a spotted
// agent.
void CAI_AgentInfo::SetRelation(int _Relation)
{
	const int Old = m_Relation;
	m_Relation = int8(_Relation);
	CAI_Core* pCore = GetCore();
	if (!pCore)
		return;
	if (_Relation == RELATION_ENEMY && Old <= RELATION_HOSTILE_2 && m_Awareness > AWARENESS_DETECT)
		pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_ENEMY_SPOTTED, m_iObject);
	else if (Old < _Relation && _Relation >= RELATION_HOSTILE && _Relation <= RELATION_HOSTILE_2 &&
			 m_Awareness >= AWARENESS_SPOT)
		pCore->m_Events.RaiseEvent(CAI_EventHandler::ON_SPOT_HOSTILE, m_iObject);
}

// ---------------------------------------------------------------------------------
// Suspected position
// ---------------------------------------------------------------------------------
CVec3Dfp32 CAI_AgentInfo::GetSuspectedPosition()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return g_NoPos;
	CWObject_Interface_AI* pAgent = GetAgent();
	// The estimate changes only when its mark was cleared; other calls return the last result.
	if (!(m_Evaluated & POSITION_EVALUATED))
	{
		m_Evaluated |= POSITION_EVALUATED;
		// The zero vector returned here is not the FLT_MAX marker: only the uncertainty of FLT_MAX
		// shows that the agent is unplaced.
		if (m_Awareness < AWARENESS_SPOT && m_PendingAwareness < AWARENESS_SPOT)
		{
			m_SuspectedPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
			m_Uncertainty = FLT_MAX;
			return m_SuspectedPos;
		}
		if (pCore->m_iReasoning >= 100)
			SetUncertainty(0.0f);
		// First placing: a roll of 20 leaves 30 points, giving 1.2 times the distance as radius; a
		// roll of 50 or more places the agent exactly.
		if (m_Uncertainty == FLT_MAX)
			SetUncertainty(fp32(std::max(0, 50 - CAI_Core::SkillRoll(fp32(pCore->m_iReasoning), 1.5f))) * 0.04f);
		if (m_Uncertainty > 0.0f)
		{
			const fp32 Visibility = pAgent ? m_pKB->GetAgentVisibility(pAgent) : 0.0f;
			// Later evaluations take the best of the senses: SPOT makes the position exact, level
			// 2 halves the radius and level 1 leaves three quarters of it.
			const int d = std::max({pCore->CheckAwareness(m_iObject), pCore->CheckSight(m_iObject, Visibility, false),
				pCore->CheckHearing(m_iObject, m_LoudestNoise, false)});
			fp32 f = 0.0f;
			if (d == AWARENESS_SPOT)
				ScaleUncertainty(0.0f);
			else
			{
				if (d == 2)
					f = 0.5f;
				else if (d == 1)
					f = 0.75f;
				else
				{
					const int c = CAI_Core::SkillRoll(fp32(pCore->m_iReasoning), 1.0f);
					// With nothing sensed, a good roll keeps the radius and only draws the spot
					// anew; a bad one lets the radius grow.
					if (c > 0)
						ScaleUncertainty(1.0f);
					else
					{
						// Growth is 4 percent per missed point but at most 150 units at once: at
						// radius 600 a roll of -10 would give 840, so the factor is cut to 1.25
						// and the radius becomes 750.
						f = 1.0f - 0.04f * fp32(c);
						if (f * m_Uncertainty > m_Uncertainty + 150.0f)
							f = (m_Uncertainty + 150.0f) / m_Uncertainty;
						if (f >= 1.0f)
							ScaleUncertainty(f);
					}
				}
				if (f > 0.0f && f < 1.0f)
				{
					const fp32 SqrDistance = SqrDistanceToAgent();
					// A reduced radius still larger than the distance is replaced by twice the
					// distance: 1000 halved at 200 units away becomes 400.
					if ((f * m_Uncertainty) * (f * m_Uncertainty) > SqrDistance)
						f = 2.0f * std::sqrt(SqrDistance) / m_Uncertainty;
					ScaleUncertainty(f);
				}
			}
		}
		// An exact position has to be confirmed by a sense at each evaluation. If none does, it
		// loosens to a fifth of the distance: 60 units for an agent 300 away.
		if (m_Uncertainty == 0.0f && pAgent)
		{
			const fp32 Visibility = m_pKB->GetAgentVisibility(pAgent);
			const bool bKeep = pCore->CheckAwareness(m_iObject) == AWARENESS_SPOT ||
							   (Visibility >= 1.0f && CanSee()) ||
							   pCore->CheckSight(m_iObject, Visibility, true) == AWARENESS_SPOT ||
							   pCore->CheckHearing(m_iObject, m_LoudestNoise, true) == AWARENESS_SPOT;
			if (!bKeep)
				SetUncertainty(0.2f);
		}
	}
	// While the position is exact the agent's live position is returned, so it follows the agent
	// between evaluations too.
	if (m_Uncertainty == 0.0f && pAgent)
		return pAgent->m_LinkedPos.GetRow(3);
	return m_SuspectedPos;
}

// Takes a fraction of the distance to the agent, not a radius: 0.2 at 500 units gives 100. Without
// an agent or a character the old estimate stays untouched.
void CAI_AgentInfo::SetUncertainty(fp32 _Fraction)
{
	const CVec3Dfp32 AgentPos = GetAgentPos();
	CAI_Core* pCore = GetCore();
	if (IsNoPos(AgentPos) || !pCore || !pCore->m_pCharacter)
		return;
	if (_Fraction > 0.0f)
	{
		// The radius has to be set before the spot is drawn, because the draw uses m_Uncertainty.
		// The offset is horizontal and lies within the radius.
		SetUncertaintyRadius(_Fraction * std::sqrt(SqrDistanceToAgent()));
		const fp32 x = RandomFraction() * 2.0f - 1.0f;
		const fp32 y = RandomFraction() * 2.0f - 1.0f;
		m_SuspectedPos = AgentPos + Horizontal(x, y) * (RandomFraction() * m_Uncertainty);
	}
	else
	{
		SetUncertaintyRadius(0.0f);
		m_SuspectedPos = AgentPos;
	}
}

void CAI_AgentInfo::PlaceAttacker(int _iReasoning, bool _bUnplaced)
{
	// An attacker not placed before is placed twice as well as in GetSuspectedPosition: a roll of
	// 20 gives 0.6 of the distance. One already placed has its radius halved on a failed roll and
	// becomes exact on a good one.
	if (_bUnplaced)
		SetUncertainty(fp32(std::max(0, 50 - CAI_Core::SkillRoll(fp32(_iReasoning), 1.5f))) * 0.02f);
	else if (m_Uncertainty > 0.0f)
	{
		if (CAI_Core::SkillRoll(fp32(_iReasoning), 1.0f) < 1)
			ScaleUncertainty(0.5f);
		else
			SetUncertainty(0.0f);
	}
}

void CAI_AgentInfo::ScaleUncertainty(fp32 _Factor)
{
	const CVec3Dfp32 AgentPos = GetAgentPos();
	// The spot stays on the same side of the agent and only its distance is drawn again, so the
	// estimate closes in or drifts without jumping around it. A factor of 0 makes it exact.
	if (_Factor > 0.0f && m_Uncertainty > 0.0f && !IsNoPos(AgentPos))
	{
		m_Uncertainty *= _Factor;
		const CVec3Dfp32 Dir = Horizontal(m_SuspectedPos.x - AgentPos.x, m_SuspectedPos.y - AgentPos.y);
		const fp32 r = RandomFraction() * m_Uncertainty;
		m_SuspectedPos = CVec3Dfp32(AgentPos.x + Dir.x * r, AgentPos.y + Dir.y * r, AgentPos.z);
	}
	else
		SetUncertainty(0.0f);
}

// Can only tighten: radius 400 limited to 100 is scaled by 0.25. The second test keeps out a
// division by zero when _Radius is negative.
void CAI_AgentInfo::LimitUncertainty(fp32 _Radius)
{
	if (m_Uncertainty > _Radius && m_Uncertainty != 0.0f)
		ScaleUncertainty(_Radius / m_Uncertainty);
}

void CAI_AgentInfo::SetSuspectedPosition(const CVec3Dfp32& _Pos, fp32 _Radius)
{
	m_SuspectedPos = _Pos;
	// A negative radius means the uncertainty is to stay as it is.
	if (_Radius >= 0.0f)
		SetUncertaintyRadius(_Radius);
}

// FLT_MAX is excluded so that a first placing raises nothing; going from 200 to 0 raises the
// event, from 40 to 0 it does not.
void CAI_AgentInfo::SetUncertaintyRadius(fp32 _Radius)
{
	// A position that was only roughly known and now is exactly: the agent is spotted.
	if (_Radius == 0.0f && m_Uncertainty != FLT_MAX && m_Uncertainty > 64.0f)
		RaiseSpotEvent(m_Relation);
	m_Uncertainty = _Radius;
}

// ---------------------------------------------------------------------------------
// Cached questions
// ---------------------------------------------------------------------------------
bool CAI_AgentInfo::BeginQuestion(int _Bit, bool& _bAnswer)
{
	// True tells the caller to work the answer out and finish with EndQuestion; false means
	// _bAnswer holds the cached one.
	if (m_Evaluated & _Bit)
	{
		_bAnswer = (m_Cached & _Bit) != 0;
		return false;
	}
	// Marked before the work is done, so the same question asked from within it gets the previous
	// answer instead of running in a circle.
	m_Evaluated |= uint16(_Bit);
	return true;
}

bool CAI_AgentInfo::EndQuestion(int _Bit, bool _bAnswer)
{
	if (_bAnswer)
		m_Cached |= uint16(_Bit);
	else
		m_Cached &= uint16(~_Bit);
	return _bAnswer;
}

bool CAI_AgentInfo::CanSee(CVec3Dfp32* _pSeenPoint)
{
	if (_pSeenPoint)
		*_pSeenPoint = g_NoPos;
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	// Only yes or no is cached, so a caller who wants the seen point always causes a new search,
	// which also renews the cached answer.
	if (!BeginQuestion(CANSEE, bAnswer) && !_pSeenPoint)
		return bAnswer;
	const CVec3Dfp32 Seen = GetAgent() ? pCore->FindVisiblePoint(m_iObject, false) : g_NoPos;
	if (_pSeenPoint)
		*_pSeenPoint = Seen;
	return EndQuestion(CANSEE, !IsNoPos(Seen));
}

bool CAI_AgentInfo::CanSeeOpen()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	if (!BeginQuestion(CANSEEOPEN, bAnswer))
		return bAnswer;
	return EndQuestion(CANSEEOPEN, GetAgent() && !IsNoPos(pCore->FindVisiblePoint(m_iObject, true)));
}

bool CAI_AgentInfo::IsNear()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	if (!BeginQuestion(ISNEAR, bAnswer))
		return bAnswer;
	// Near means less than 64 units, compared squared.
	return EndQuestion(ISNEAR, pCore->IsValidAgent(m_iObject) && SqrDistanceToAgent() < 4096.0f);
}

bool CAI_AgentInfo::IsTargetingMe()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	if (!BeginQuestion(ISTARGETINGME, bAnswer))
		return bAnswer;
	CWObject_Interface_AI* pAgent = pCore->IsValidAgent(m_iObject);
	return EndQuestion(ISTARGETINGME, pAgent && !IsStale() && pAgent->AI_GetTarget() == pCore->m_pCharacter->m_iObject);
}

bool CAI_AgentInfo::HasLineOfFire()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	if (!BeginQuestion(HASLINEOFFIRE, bAnswer))
		return bAnswer;
	CWObject_Interface_AI* pAgent = GetAgent();
	// Aims at the chest where the agent is believed to be, so a wrong suspicion can give a wrong
	// answer.
	const CVec3Dfp32 Chest = pAgent ? CAI_Core::GetAgentChestPoint(pAgent, GetSuspectedPosition()) : g_NoPos;
	const CVec3Dfp32 From = pCore->GetAimPosition();
	bool bLine = false;
	if (!IsNoPos(Chest) && !IsNoPos(From))
	{
		CCollisionInfo Info;
		const bool bHit = pCore->TraceLine(From, Chest, pCore->m_pCharacter->m_iObject, &Info, false);
		// The line counts as free when nothing is hit or when the agent itself is what was hit.
		bLine = !bHit || (Info.m_bIsValid && Info.m_iObject == m_iObject);
	}
	return EndQuestion(HASLINEOFFIRE, bLine);
}

// More than a question: a yes also makes the agent a spotted enemy and improves its placing, which
// later questions then see.
bool CAI_AgentInfo::IsAttacking()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	if (!BeginQuestion(ISATTACKING, bAnswer))
		return bAnswer;
	CWObject_Interface_AI* pAgent = IsStale() ? nullptr : pCore->IsValidAgent(m_iObject);
	bool bAttacking = false;
	// A friendly agent is never taken for an attacker, even after it has hurt the AI.
	if (pAgent && m_Relation != RELATION_FRIENDLY)
	{
		if (m_pKB->WasHurt(20) && m_pKB->m_iLastAttacker == m_iObject)
			bAttacking = true;
		else
		{
			CAI_Core* pAgentAI = pAgent->AI_GetAI();
			// Without a recent hurt, the agent's AI has to be using a weapon on this character
			// from less than 128 units; an agent without an AI counts only through the hurt.
			bAttacking = pAgentAI && pAgentAI->m_KB.IsUsingWeapon() && IsTargetingMe() && SqrDistanceToAgent() < 16384.0f;
		}
	}
	EndQuestion(ISATTACKING, bAttacking);
	if (bAttacking)
	{
		// An attacker is an enemy at once; the sighting event comes from the awareness.
		m_Relation = RELATION_ENEMY;
		// Worked out before the awareness is raised, since afterwards an unspotted agent could no
		// longer be told from a spotted one.
		const bool bUnplaced = m_Awareness < AWARENESS_SPOT || m_Uncertainty == FLT_MAX;
		if (m_Awareness < AWARENESS_SPOT)
		{
			// Set directly, past the pending delay and the alertness limit.
			m_Awareness = AWARENESS_SPOT;
			m_AwarenessTick = pCore->m_pServer->GetGameTick();
			m_bSurprised = 0;
		}
		PlaceAttacker(pCore->m_iReasoning, bUnplaced);
		m_AwarenessOfMe = 3;
	}
	return bAttacking;
}

bool CAI_AgentInfo::IsSwingingAtMe()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	if (!BeginQuestion(ISSWINGINGATME, bAnswer))
		return bAnswer;
	CWObject_Interface_AI* pAgent = IsStale() ? nullptr : pCore->IsValidAgent(m_iObject);
	bool bSwinging = false;
	if (pAgent && ((pAgent->AI_GetStateFlags() >> 8) & 0x0C) && m_Relation > RELATION_HOSTILE_2 &&
		GetAwarenessOfMe() > 2 && m_Awareness > 2)
	{
		if (IsAttacking())
			bSwinging = true;
		else if (!pAgent->AI_IsBowLoaded())
		{
			const CVec3Dfp32 AgentPos = pAgent->m_LinkedPos.GetRow(3);
			const CVec3Dfp32 OwnPos = pCore->m_pCharacter->m_LinkedPos.GetRow(3);
			const fp32 d = CAI_Core::Distance2D(AgentPos, OwnPos);
			const CVec3Dfp32 Facing = HorizontalFacing(pAgent);
			// The point the agent would reach by going its present distance straight ahead; less
			// than 48 units from the AI counts as aimed at it. At distance 100 facing (1, 0) with
			// the AI at (96, 28), the miss is about 28 units, so the answer depends on CanSee.
			const CVec3Dfp32 Reach(AgentPos.x + Facing.x * d, AgentPos.y + Facing.y * d, OwnPos.z);
			bSwinging = CAI_Core::SqrDistance2D(Reach, OwnPos) < 2304.0f && CanSee();
		}
	}
	return EndQuestion(ISSWINGINGATME, bSwinging);
}

bool CAI_AgentInfo::IsAimingAtMe()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	if (!BeginQuestion(ISAIMINGATME, bAnswer))
		return bAnswer;
	CWObject_Interface_AI* pAgent = IsStale() ? nullptr : pCore->IsValidAgent(m_iObject);
	bool bAiming = false;
	if (pAgent && m_Relation > RELATION_HOSTILE_2)
	{
		CRPG_Object* pItem = pAgent->AI_GetRPGItem(0);
		if (pItem && pItem->GetItemType() == 2 && GetAwarenessOfMe() > 2 && m_Awareness > 2 && !IsAttacking() &&
			pAgent->AI_GetRPGAttribute(2) == 0 && SqrDistanceToAgent() < 10000.0f)
		{
			const CVec3Dfp32 AgentPos = pAgent->m_LinkedPos.GetRow(3);
			const CVec3Dfp32 OwnPos = pCore->m_pCharacter->m_LinkedPos.GetRow(3);
			const CVec3Dfp32 Facing = HorizontalFacing(pAgent);
			const CVec3Dfp32 ToMe = Horizontal(OwnPos.x - AgentPos.x, OwnPos.y - AgentPos.y);
			// A dot product above 0.6 means the agent faces within about 53 degrees of the AI.
			bAiming = Facing.x * ToMe.x + Facing.y * ToMe.y > 0.6f;
		}
	}
	return EndQuestion(ISAIMINGATME, bAiming);
}

bool CAI_AgentInfo::IsThreatening()
{
	CAI_Core* pCore = GetCore();
	if (!pCore || !pCore->m_pCharacter || !pCore->m_pServer)
		return false;
	bool bAnswer = false;
	if (!BeginQuestion(ISTHREATENING, bAnswer))
		return bAnswer;
	// Swinging is not asked when aiming already says yes.
	const bool bThreat = IsAimingAtMe() || IsSwingingAtMe();
	return EndQuestion(ISTHREATENING, bThreat);
}

fp32 CAI_AgentInfo::GetRelativeHeading()
{
	CAI_Core* pCore = GetCore();
	CWObject_Interface_AI* pAgent = GetAgent();
	if (!pCore || !pCore->m_pCharacter || !pAgent)
		return 0.0f;
	if (m_Evaluated & HEADING_EVALUATED)
		return m_RelativeHeading;
	m_Evaluated |= HEADING_EVALUATED;
	m_RelativeHeading = CAI_Core::HeadingToPosition(pCore->m_pCharacter->m_LinkedPos.GetRow(3),
		pAgent->m_LinkedPos.GetRow(3), 0.5f, pCore->GetOwnHeading());
	return m_RelativeHeading;
}

// True when each tested question named in the mask is answered yes; it stops at the first no. An
// empty mask gives true, which is why Matches checks for one before calling.
bool CAI_AgentInfo::MatchesQueries(int _Mask)
{
	if ((_Mask & ISNEAR) && !IsNear())
		return false;
	if ((_Mask & ISTARGETINGME) && !IsTargetingMe())
		return false;
	if ((_Mask & ISATTACKING) && !IsAttacking())
		return false;
	if ((_Mask & ISAIMINGATME) && !IsAimingAtMe())
		return false;
	if ((_Mask & CANSEE) && !CanSee())
		return false;
	if ((_Mask & HASLINEOFFIRE) && !HasLineOfFire())
		return false;
	if ((_Mask & CANSEEOPEN) && !CanSeeOpen())
		return false;
	if ((_Mask & ISSWINGINGATME) && !IsSwingingAtMe())
		return false;
	if ((_Mask & ISTHREATENING) && !IsThreatening())
		return false;
	return true;
}

bool CAI_AgentInfo::Matches(const CAI_AgentCriteria& _Criteria)
{
	if (!IsNoPos(_Criteria.m_Centre))
	{
		const CVec3Dfp32 Pos = GetSuspectedPosition();
		const fp32 d = _Criteria.m_b2D ? CAI_Core::SqrDistance2D(_Criteria.m_Centre, Pos) : SqrDist(_Criteria.m_Centre, Pos);
		if (d < _Criteria.m_MinSqrDistance || d > _Criteria.m_MaxSqrDistance)
			return false;
	}
	if (_Criteria.m_RequiredQueries && !MatchesQueries(_Criteria.m_RequiredQueries))
		return false;
	// Excludes only an agent for which the whole mask holds: with ISNEAR and CANSEE excluded, one
	// that is near but unseen still passes.
	if (_Criteria.m_ExcludedQueries && MatchesQueries(_Criteria.m_ExcludedQueries))
		return false;
	// -1 leaves that end of the range open.
	const auto Within = [](int _v, int _Min, int _Max) {
		return (_Min == -1 || _v >= _Min) && (_Max == -1 || _v <= _Max);
	};
	// With both ends open the awareness is not even asked, which matters because asking can change
	// it; the two ranges below work the same way.
	if ((_Criteria.m_MinAwareness != -1 || _Criteria.m_MaxAwareness != -1) &&
		!Within(GetCurAwareness(), _Criteria.m_MinAwareness, _Criteria.m_MaxAwareness))
		return false;
	if ((_Criteria.m_MinAwarenessOfMe != -1 || _Criteria.m_MaxAwarenessOfMe != -1) &&
		!Within(GetAwarenessOfMe(), _Criteria.m_MinAwarenessOfMe, _Criteria.m_MaxAwarenessOfMe))
		return false;
	if ((_Criteria.m_MinRelation != -1 || _Criteria.m_MaxRelation != -1) &&
		!Within(GetCurRelation(), _Criteria.m_MinRelation, _Criteria.m_MaxRelation))
		return false;
	return true;
}
