// What the behaviour tests share: the navigation grid of the path tests (a flat floor
// with a wall, a closed box and a platform), the AI at cell (20, 20) with a core that
// records the moves it is asked for, agents whose knowledge records answer as set, a
// player character, and an engine path object that records its messages.
#ifndef AIBEHAVIOURSUPPORT_H
#define AIBEHAVIOURSUPPORT_H

#include "AIPathSupport.h"

#include "WObj_AI/AI_Behaviour_Classes.h"
#include "WObj_AI/AI_PersonalityClasses.h"

#include <string>
#include <vector>

namespace NAIBehaviourTest
{
using namespace NAITest;

// The real core, recording the destination and speed of every OnMove.
class CRecordingCore : public CAI_Core
{
public:
	struct CMove
	{
		CVec3Dfp32 m_Dest;
		fp32 m_Speed;
	};
	std::vector<CMove> m_lMoves;
	bool OnMove(const CVec3Dfp32& _Dest, fp32 _Speed, bool _bAllowPartial) override
	{
		m_lMoves.push_back({_Dest, _Speed});
		return CAI_Core::OnMove(_Dest, _Speed, _bAllowPartial);
	}
	// The destination hook: every offer noted (destination, target); taken when asked.
	bool m_bTakeDestination = false;
	std::vector<std::pair<CVec3Dfp32, CVec3Dfp32>> m_lDestinations;
	bool OnDestination(const CVec3Dfp32& _Dest, const CVec3Dfp32& _Target) override
	{
		m_lDestinations.emplace_back(_Dest, _Target);
		return m_bTakeDestination;
	}
};

// A character that reports a number of opponents.
class CBehaviourChar : public CTestAIChar
{
public:
	int m_nOpponents = 0;
	int AI_GetOpponents(int, int, TList_Vector<int>*) override { return m_nOpponents; }
};

// A path object at a fixed place: records every message of the path protocol (id,
// param0), answers its time (0x210), its matrix (0x204) and the step point a distance
// further along (0x212), which moves along +x unless the path has stopped.
class CRecordingPath : public CWObject
{
public:
	std::vector<std::pair<int, int>> m_lMessages;
	CVec3Dfp32 m_StepPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	bool m_bStopped = false;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		switch (_Msg.m_Msg)
		{
		case 0x110: m_lMessages.emplace_back(0x110, _Msg.m_Param0); return 1;
		case 0x210:
			m_lMessages.emplace_back(0x210, 0);
			if (_Msg.m_pData && _Msg.m_DataSize >= 4)
				*static_cast<fp32*>(_Msg.m_pData) = 1.0f;
			return 1;
		case 0x204:
			m_lMessages.emplace_back(0x204, 0);
			*static_cast<CMat4Dfp32*>(_Msg.m_pParam1) = m_LinkedPos;
			return 1;
		case 0x212:
		{
			m_lMessages.emplace_back(0x212, 0);
			if (!m_bStopped)
				m_StepPos = m_StepPos + CVec3Dfp32(_Msg.m_VecParam0.x, 0.0f, 0.0f);
			CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
			Mat.Unit();
			Mat.SetRow(0, CVec3Dfp32(1.0f, 0.0f, 0.0f));
			Mat.SetRow(3, m_StepPos);
			return 1;
		}
		default: return CWObject::OnMessage(_Msg);
		}
	}
	void PlaceAt(const CVec3Dfp32& _Pos)
	{
		m_Pos.Unit();
		m_Pos.SetRow(3, _Pos);
		m_LinkedPos = m_Pos;
		m_LastPos = m_Pos;
		m_StepPos = _Pos;
	}
	int Count(int _Msg, int _Param0 = -1) const
	{
		int n = 0;
		for (const auto& m : m_lMessages)
			n += (m.first == _Msg && (_Param0 < 0 || m.second == _Param0)) ? 1 : 0;
		return n;
	}
};

class AIBehaviourWorld : public AIPathWorld
{
public:
	CRecordingCore* Core() { return static_cast<CRecordingCore*>(m_spAI.Get()); }

	void SetUp() override
	{
		AIPathWorld::SetUp();
		SetTick(100);
		m_pChar->Place(At(20, 20), 0.0f);
		m_pChar->m_LastPos = m_pChar->m_LinkedPos;
		m_spAI = MakeCore(m_pChar);
		m_spAI->m_spBehaviour = nullptr;
		m_spAI->m_spBehaviour = new CTestBehaviour(m_spAI, CAI_Behaviour::SURVIVE);
	}
	// The AI's own position.
	CVec3Dfp32 Own() { return m_pChar->m_LinkedPos.GetRow(3); }
	// A threat the core knows of at _Pos, not yet looked into: a watchful AI goes to look.
	void Alert(const CVec3Dfp32& _Pos)
	{
		m_spAI->m_bThreatKnown = 1;
		m_spAI->m_bInvestigating = 0;
		m_spAI->m_iThreatWait = 0;
		m_spAI->m_ThreatPos = _Pos;
	}
	// The AI's tick counter set so that the next Act runs on AI tick _Tick.
	void NextAITick(int _Tick) { m_spAI->m_iAITick = _Tick - 1; }
	// A recording core bound to the character, awake, with a Normal personality.
	spCAI_Core MakeCore(CTestAIChar* _pChar)
	{
		spCAI_Core spAI = new CRecordingCore;
		spAI->Init(_pChar, S());
		spAI->m_spPersonality = CAI_Personality::CreatePersonality(CAI_Personality::NORMAL, spAI);
		spAI->m_iActivationState = 2;
		spAI->m_iActionLevel = 3;
		spAI->m_bFirstRefresh = 0;
		spAI->m_iAITick = 1;
		spAI->m_KB.SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, true);
		_pChar->m_pOwnAI = spAI;
		return spAI;
	}
	// A character at _Pos facing _Heading.
	CBehaviourChar* Agent(const CVec3Dfp32& _Pos, fp32 _Heading = 0.0f)
	{
		CBehaviourChar* p = new CBehaviourChar;
		p->m_GUID = S()->m_NextGUID++;
		S()->Add(p);
		p->Place(_Pos, _Heading);
		p->m_LastPos = p->m_LinkedPos;
		return p;
	}
	// The AI's record of an agent with the given relation and awareness, whose
	// sight, attack and targeting questions answer as given for the tick.
	CAI_AgentInfo* Know(CWObject* _pAgent, int _Relation, int _Awareness = CAI_AgentInfo::AWARENESS_SPOT,
		bool _bSeen = true, fp32 _Uncertainty = 0.0f, CAI_Core* _pAI = nullptr)
	{
		CAI_Core* pAI = _pAI ? _pAI : m_spAI.Get();
		CAI_AgentInfo* p = pAI->m_KB.AddAgent(_pAgent->m_iObject);
		p->m_Awareness = int8(_Awareness);
		p->m_Relation = int8(_Relation);
		p->m_AwarenessOfMe = 0;
		p->m_SuspectedPos = _pAgent->m_LinkedPos.GetRow(3);
		p->m_Uncertainty = _Uncertainty;
		p->m_Evaluated = uint16(CAI_AgentInfo::AWARENESS_EVALUATED | CAI_AgentInfo::RELATION_EVALUATED |
			CAI_AgentInfo::AWARENESSOFME_EVALUATED | CAI_AgentInfo::POSITION_EVALUATED | CAI_AgentInfo::CANSEE |
			CAI_AgentInfo::ISATTACKING | CAI_AgentInfo::ISTARGETINGME);
		p->m_Cached = uint16(_bSeen ? CAI_AgentInfo::CANSEE : 0);
		return p;
	}
	// One AI tick of acting: the devices free, the knowledge base's answers of the
	// previous tick forgotten, the AI's and the server's tick counters advanced.
	void Act(CAI_Core* _pAI = nullptr)
	{
		CAI_Core* pAI = _pAI ? _pAI : m_spAI.Get();
		RefreshDevices(pAI);
		pAI->m_KB.m_EvaluatedBits = 0;
		pAI->m_iAITick++;
		pAI->OnTakeAction();
	}
	void NextTick() { S()->m_GameTick++; }
	// The behaviour of the AI as class T, null for another class.
	template <class T>
	T* As(CAI_Behaviour* _p = nullptr)
	{
		return dynamic_cast<T*>(_p ? _p : m_spAI->m_spBehaviour.Get());
	}
	CStr Name(int _iObject) { return m_spAI->GetDebugName(_iObject); }
	bool Moved() { return !m_spAI->m_DeviceMove.IsAvailable(); }
	CRecordingPath* NewPath(const CVec3Dfp32& _Pos, const char* _pName)
	{
		CRecordingPath* p = new CRecordingPath;
		S()->Add(p);
		p->PlaceAt(_Pos);
		S()->Object_SetName(p->m_iObject, _pName);
		return p;
	}
};
} // namespace NAIBehaviourTest

#endif
