// What the tests of the fighting, perception and movement actions share: the flat
// navigation grid of the path tests with the AI at cell (20, 20) facing +x, agents
// entered through the knowledge base, actions made with template text as an action
// set delivers it, a weapon wrapper whose aim a test sets, and a character that
// answers its opponents and records the texts of the messages it gets.
#ifndef AIACTIONSSUPPORT_H
#define AIACTIONSSUPPORT_H

#include "AIPathSupport.h"

#include "WObj_AI/AI_KnowledgeBase.h"

#include <string>
#include <utility>
#include <vector>

namespace NAITest
{
// A character that answers AI_GetOpponents with its list and keeps the data texts of
// the messages it receives as (id, text).
class CActionTestChar : public CTestAIChar
{
public:
	std::vector<int> m_liOpponents;
	std::vector<std::pair<int, std::string>> m_lTexts;
	int AI_GetOpponents(int _iExclude, int, TList_Vector<int>* _plOpponents) override
	{
		int n = 0;
		for (int i : m_liOpponents)
			if (i != _iExclude)
			{
				if (_plOpponents)
					_plOpponents->Add(i);
				n++;
			}
		return n;
	}
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_pData && _Msg.m_DataSize > 0)
			m_lTexts.push_back({_Msg.m_Msg, std::string(static_cast<const char*>(_Msg.m_pData),
												 strnlen(static_cast<const char*>(_Msg.m_pData), size_t(_Msg.m_DataSize)))});
		return CTestAIChar::OnMessage(_Msg);
	}
};

// A weapon wrapper of a given type whose aim a test sets; it counts its uses and aims
// and gives a fixed estimate.
class CTestActionWeapon : public CAI_Weapon
{
public:
	int m_Aim = 0;
	int m_nUses = 0;
	int m_nAims = 0;
	bool m_bInRange = true;
	CTestActionWeapon(CAI_Core* _pAI, int _Type) : CAI_Weapon(_pAI, nullptr, _Type) {}
	int GetAimLevel(CAI_AgentInfo*) override { return m_Aim; }
	void OnUse(CAI_AgentInfo*, int) override { m_nUses++; }
	void OnAim(CAI_AgentInfo*) override { m_nAims++; }
	bool IsInRange(CAI_AgentInfo*) override { return m_bInRange; }
	void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo*, int, const CAI_FightSituation&) override
	{
		_Est.Clear();
		_Est.Set(0, 42);
	}
};

class AIActionsWorld : public AIPathWorld
{
public:
	std::vector<spCAI_Action> m_lspKeep;

	CAI_ActionHandler& H() { return m_spAI->m_Actions; }
	void SetUp() override
	{
		AIPathWorld::SetUp();
		SetTick(100);
		m_pChar->m_pOwnAI = m_spAI;
		m_pChar->Place(Own(), 0.0f);
		m_pChar->m_LastPos = m_pChar->m_LinkedPos;
		m_spAI->m_iAITick = 1;
		m_spAI->m_fSqrMeleeInitRange = 192.0f * 192.0f;
		RefreshDevices(m_spAI);
	}
	void TearDown() override
	{
		m_lspKeep.clear();
		AIPathWorld::TearDown();
	}
	static CVec3Dfp32 Own() { return At(20, 20); }
	// A character of class T at _Pos known to the AI with the relation and awareness,
	// its suspected position where it stands with the uncertainty.
	template <class T = CActionTestChar>
	CAI_AgentInfo* Known(const CVec3Dfp32& _Pos, int _Relation, int _Awareness, fp32 _Uncertainty = 0.0f,
		T** _ppChar = nullptr)
	{
		T* pChar = new T;
		pChar->m_GUID = S()->m_NextGUID++;
		S()->Add(pChar);
		pChar->Place(_Pos, 0.0f);
		pChar->m_LastPos = pChar->m_LinkedPos;
		Body(pChar);
		CAI_AgentInfo* pInfo = m_spAI->m_KB.AddAgent(pChar->m_iObject, 0, _Awareness, 0, _Relation);
		EXPECT_TRUE(pInfo);
		if (pInfo)
		{
			pInfo->m_Relation = int8(_Relation);
			pInfo->m_SuspectedPos = _Pos;
			pInfo->m_Uncertainty = _Uncertainty;
			// Its questions (sight, attack, threat...) are asked afresh; awareness,
			// relation and position stay as set.
			pInfo->m_Evaluated &= uint16(~((1 << CAI_AgentInfo::NUMQUESTIONS) - 1));
		}
		if (_ppChar)
			*_ppChar = pChar;
		return pInfo;
	}
	// The character's body stops line traces (the AI sees it through them).
	void Body(CTestAIChar* _p)
	{
		for (CTestBlocker& b : S()->m_lBlockers)
			if (b.m_iObject == int(_p->m_iObject))
			{
				b.m_Min = _p->m_PhysAbsBoundBox.m_Min;
				b.m_Max = _p->m_PhysAbsBoundBox.m_Max;
				return;
			}
		S()->m_lBlockers.push_back({_p->m_PhysAbsBoundBox.m_Min, _p->m_PhysAbsBoundBox.m_Max, int(_p->m_iObject)});
	}
	// A character moved to _Pos, standing still there, with its body.
	void MoveChar(CTestAIChar* _p, const CVec3Dfp32& _Pos, fp32 _Heading = 0.0f)
	{
		_p->Place(_Pos, _Heading);
		_p->m_LastPos = _p->m_LinkedPos;
		Body(_p);
	}
	// An action of class T with the type's default priority and the keys as text.
	template <class T>
	T* Make(const std::vector<std::pair<const char*, const char*>>& _lKeys = {})
	{
		T* p = new T(&H(), CAI_Action::GetDefaultPriority(T(nullptr, 0).GetType()));
		m_lspKeep.push_back(p);
		for (const auto& k : _lKeys)
		{
			const int Param = p->StrToParam(k.first, nullptr);
			EXPECT_GE(Param, 0) << k.first;
			p->SetParameter(Param, CStr(k.second));
		}
		return p;
	}
	static CAI_ActionEstimate Estimate(CAI_Action* _p)
	{
		CAI_ActionEstimate e;
		_p->GetEstimate(e);
		return e;
	}
	static std::vector<int> Values(const CAI_ActionEstimate& _e)
	{
		std::vector<int> l;
		for (int i = 0; i < CAI_ActionEstimate::NUMVALUES; i++)
			l.push_back(_e.Get(i));
		return l;
	}
	// A weapon wrapper of that type made the AI's current weapon.
	CTestActionWeapon* Arm(int _Type)
	{
		TPtr<CTestActionWeapon> sp = new CTestActionWeapon(m_spAI, _Type);
		m_spAI->m_Weapons.m_lspWeapons.clear();
		m_spAI->m_Weapons.m_lspWeapons.push_back(sp.Get());
		m_spAI->m_Weapons.m_iCurrent = 0;
		return sp;
	}
	// The next game tick with fresh devices.
	void NextTick()
	{
		SetTick(S()->m_GameTick + 1);
		m_spAI->m_iAITick++;
		RefreshDevices(m_spAI);
	}
};
} // namespace NAITest

#endif
