// What the knowledge, event and perception tests share: a world with the AI's own
// character at the origin facing +x, able to place agents and teams, and records
// whose cached answers are all stale so every question is asked afresh.
#ifndef AIKNOWLEDGESUPPORT_H
#define AIKNOWLEDGESUPPORT_H

#include "AITestSupport.h"

namespace NAITest
{
class AIKnowledgeWorld : public AIWorld
{
public:
	void SetUp() override
	{
		AIWorld::SetUp();
		m_pChar->m_pOwnAI = m_spAI;
		m_spAI->m_iAITick = 1;
		KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, true);
		SetTick(100);
	}
	CAI_KnowledgeBase& KB() { return m_spAI->m_KB; }
	CAI_WorldContext* Context() { return CAI_WorldContext::Get(S()); }
	// An agent at _Pos facing _Heading, whose body stops line traces.
	CTestAIChar* Agent(const CVec3Dfp32& _Pos, fp32 _Heading = 0.5f)
	{
		CTestAIChar* p = NewChar();
		p->Place(_Pos, _Heading);
		Body(p);
		return p;
	}
	void Body(CTestAIChar* _p)
	{
		S()->m_lBlockers.push_back({_p->m_PhysAbsBoundBox.m_Min, _p->m_PhysAbsBoundBox.m_Max, int(_p->m_iObject)});
	}
	// A wall across the x axis at _x, between the AI and agents further along +x.
	void Wall(fp32 _x)
	{
		S()->m_lBlockers.push_back({CVec3Dfp32(_x - 1.0f, -1000.0f, -1000.0f), CVec3Dfp32(_x + 1.0f, 1000.0f, 1000.0f), 0});
	}
	// A record whose every question and gate is to be evaluated again.
	CAI_AgentInfo* Fresh(int _iObject)
	{
		CAI_AgentInfo* p = KB().AddAgent(_iObject);
		if (p)
			p->m_Evaluated = 0;
		return p;
	}
	// The AI's character in the given teams.
	CTestTeam* TeamWith(int _Relation, int _iObject)
	{
		CTestTeam* pTeam = NewTeam();
		pTeam->m_lRelations.push_back({_iObject, _Relation});
		m_pChar->m_liTeams.push_back(pTeam->m_iObject);
		return pTeam;
	}
	// Whether each event fired in this tick, and a new tick for the events.
	bool Raised(int _Event) { return m_spAI->m_Events.GetEvent(_Event)->IsRaised(); }
	void NewEventTick()
	{
		for (int i = 0; i < CAI_EventHandler::NUMEVENTS; i++)
			m_spAI->m_Events.GetEvent(i)->m_bRaised = 0;
		m_spAI->m_Actions.m_EventMask = 0;
	}
	// A second AI with a character of its own, in the world's list of AIs.
	spCAI_Core NewAI(CTestAIChar*& _pChar, const CVec3Dfp32& _Pos)
	{
		_pChar = Agent(_Pos);
		spCAI_Core spAI = new CAI_Core;
		spAI->Init(_pChar, S());
		MakeValid(spAI);
		_pChar->m_pOwnAI = spAI;
		spAI->m_KB.SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, true);
		Context()->RegisterAI(S(), _pChar->m_iObject);
		return spAI;
	}
};
} // namespace NAITest

#endif
