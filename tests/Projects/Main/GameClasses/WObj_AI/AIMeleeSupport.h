// What the close-combat action tests share: on the flat navigation grid of the path
// tests, an AI character (that may block) fighting a target character that has an AI
// core of its own (it keeps the initiative), further attackers with their own cores,
// and an object that records every message it receives with its sender.
#ifndef AIMELEESUPPORT_H
#define AIMELEESUPPORT_H

#include "AIPathSupport.h"

#include "WObj_AI/AI_Action_MeleeManoeuvre.h"
#include "WObj_AI/AI_KnowledgeBase.h"

#include <vector>

namespace NAITest
{
// A character whose block ability and opponents a test sets.
class CMeleeChar : public CTestAIChar
{
public:
	bool m_bCanBlock = false;
	std::vector<int> m_liOpponents; // answered by AI_GetOpponents (living ones only)
	int m_Rank = 0;
	bool AI_CanBlock() override { return m_bCanBlock; }
	int AI_GetRank() override { return m_Rank; }
	int AI_GetOpponents(int _iExclude, int _RankLimit, TList_Vector<int>* _plOpponents) override;
};

// An object recording each message as (id, param0, param1, sender).
class CRecordingObject : public CWObject
{
public:
	struct CReceived
	{
		int m_Msg, m_Param0, m_Param1, m_iSender;
	};
	std::vector<CReceived> m_lReceived;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		m_lReceived.push_back({_Msg.m_Msg, int(_Msg.m_Param0), int(_Msg.m_Param1), _Msg.m_iSender});
		return 1;
	}
	int Count(int _Msg) const
	{
		int n = 0;
		for (const CReceived& r : m_lReceived)
			n += (r.m_Msg == _Msg) ? 1 : 0;
		return n;
	}
};

class AIMeleeWorld : public AIPathWorld
{
public:
	std::vector<spCAI_Action> m_lspKeep;
	std::vector<spCAI_Core> m_lspCores; // the target's and the other attackers' cores
	CMeleeChar* m_pSelf = nullptr;
	CMeleeChar* m_pTargetChar = nullptr;
	CAI_Core* m_pTargetAI = nullptr;
	CAI_AgentInfo* m_pTarget = nullptr;

	CAI_ActionHandler& H() { return m_spAI->m_Actions; }
	CAI_ResourceHandler& R() { return m_pGame->m_Resources; }
	static CVec3Dfp32 Own() { return At(40, 40); }

	// The AI at Own() facing +x and its enemy target at Own() + (40, 0, 0), which has a
	// core of its own that knows the AI; both fight each other.
	void SetUp() override;
	void TearDown() override
	{
		m_lspKeep.clear();
		m_lspCores.clear();
		AIPathWorld::TearDown();
	}
	// A character with a core, bound and valid, at _Pos facing _Heading.
	CMeleeChar* NewAIChar(const CVec3Dfp32& _Pos, fp32 _Heading, CAI_Core** _ppAI);
	// A further attacker of the target at _Pos: it knows the target as its enemy, the
	// target knows it and lists it as an opponent.
	CMeleeChar* AddAttacker(const CVec3Dfp32& _Pos, CAI_Core** _ppAI);
	void PlaceTarget(const CVec3Dfp32& _Pos, fp32 _Heading = 0.5f)
	{
		m_pTargetChar->Place(_Pos, _Heading);
		m_pTargetChar->m_LastPos = m_pTargetChar->m_LinkedPos;
	}
	void PlaceSelf(const CVec3Dfp32& _Pos, fp32 _Heading = 0.0f)
	{
		m_pSelf->Place(_Pos, _Heading);
		m_pSelf->m_LastPos = m_pSelf->m_LinkedPos;
	}
	// An action of the type made through the registry, kept by the fixture, with the
	// keys given as text as an action set delivers them.
	template <class T>
	T* MakeAction(int _Type, const std::vector<std::pair<const char*, const char*>>& _lKeys = {},
		CAI_ActionHandler* _pHandler = nullptr)
	{
		spCAI_Action sp = CAI_Action::CreateAction(_Type, _pHandler ? _pHandler : &H());
		EXPECT_TRUE(sp) << _Type;
		if (!sp)
			return nullptr;
		m_lspKeep.push_back(sp);
		for (const auto& k : _lKeys)
		{
			const int Param = sp->StrToParam(k.first, nullptr);
			EXPECT_GE(Param, 0) << k.first;
			sp->SetParameter(Param, CStr(k.second));
		}
		return dynamic_cast<T*>(sp.Get());
	}
	static CAI_ActionEstimate Estimate(CAI_Action* _p)
	{
		CAI_ActionEstimate e;
		_p->GetEstimate(e);
		return e;
	}
	void SetSkill(int _Skill)
	{
		m_spAI->m_iSkill = int8(_Skill);
		m_spAI->UpdateSkillFactor();
	}
	// Game tick and AI tick, with the devices of every core free again and the answers
	// each core keeps for a while (its questions about agents, the whole-base questions
	// and its heading) asked afresh.
	void Step(int _Tick, int _AITick)
	{
		SetTick(_Tick);
		std::vector<CAI_Core*> lpCores = {m_spAI};
		for (spCAI_Core& sp : m_lspCores)
			lpCores.push_back(sp);
		for (CAI_Core* pAI : lpCores)
		{
			pAI->m_iAITick = _AITick;
			RefreshDevices(pAI);
			pAI->m_fOwnHeading = -1.0f;
			pAI->m_KB.m_EvaluatedBits = 0;
			for (int i = 0; i < pAI->m_KB.GetNumAgents(); i++)
				if (CAI_AgentInfo* p = pAI->m_KB.GetAgentInfoByIndex(i))
					p->m_Evaluated &= uint16(~((1 << CAI_AgentInfo::NUMQUESTIONS) - 1) & ~CAI_AgentInfo::HEADING_EVALUATED);
		}
	}
	void EnableDebugRender() { CAI_WorldContext::Get(S())->m_bDebugRender = 1; }
};
} // namespace NAITest

#endif
