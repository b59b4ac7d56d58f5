// What the tests of the AI's weapons, items, personalities and fighting share: a
// character carrying RPG weapons and items in its inventories, and a world whose AI
// is bound to such a character at the origin facing +x.
#ifndef AIWEAPONSUPPORT_H
#define AIWEAPONSUPPORT_H

#include "AIKnowledgeSupport.h"

#include "WObj_AI/AI_PersonalityClasses.h"
#include "Wrpg/WRPGInventory.h"
#include "Wrpg/WRPGWeapon.h"

namespace NAITest
{
// A character with four inventories (0 and 3 weapons, 1 items), the items it holds in
// its two hands, its ammunition, blocking and bow answers, its opponents, and the
// fight actions it can do now (answered to 0x1054).
class CTestArmedChar : public CTestAIChar
{
public:
	TPtr<CRPG_Object_Inventory> m_lspInventories[4];
	CRPG_Object* m_lpHeld[2] = {nullptr, nullptr}; // not owned
	int m_Ammo = -1;           // attributes 4 and 5 (-1: unlimited)
	bool m_bCanBlock = false;
	bool m_bHasBow = false;
	int m_nOpponents = 0;
	int m_FightActions = 0;    // bit mask
	std::vector<std::pair<int, int>> m_lRPGMessages;

	CTestArmedChar()
	{
		for (auto& sp : m_lspInventories)
			sp = new CRPG_Object_Inventory;
	}
	CRPG_Object* AI_GetRPGInventory(int _i) override { return (_i >= 0 && _i < 4) ? m_lspInventories[_i].Get() : nullptr; }
	CRPG_Object* AI_GetRPGItem(int _iSlot) override { return (_iSlot == 0 || _iSlot == 1) ? m_lpHeld[_iSlot] : nullptr; }
	int AI_GetRPGAttribute(int _Kind) override
	{
		return (_Kind == 4 || _Kind == 5) ? m_Ammo : CTestAIChar::AI_GetRPGAttribute(_Kind);
	}
	bool AI_CanBlock() override { return m_bCanBlock; }
	bool AI_HasBow() override { return m_bHasBow; }
	int AI_GetOpponents(int, int, TList_Vector<int>*) override { return m_nOpponents; }
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg == 0x1054)
			return m_FightActions;
		if (_Msg.m_Msg == 0x6002)
			return m_pOwnAI ? m_pOwnAI->OnMessage(_Msg) : 0;
		return CTestAIChar::OnMessage(_Msg);
	}

	// A new weapon of that AI type and identifier in inventory _iInv.
	CRPG_Object_Weapon* AddWeapon(int _iInv, const char* _pAIType, int _Id)
	{
		TPtr<CRPG_Object_Weapon> sp = new CRPG_Object_Weapon;
		sp->m_AIType = _pAIType;
		sp->m_Identifier = _Id;
		m_lspInventories[_iInv]->AddItem(nullptr, sp);
		return sp;
	}
	// A new plain item of that AI type and identifier in the item inventory.
	CRPG_Object_Item* AddItem(const char* _pAIType, int _Id)
	{
		TPtr<CRPG_Object_Item> sp = new CRPG_Object_Item;
		sp->m_AIType = _pAIType;
		sp->m_Identifier = _Id;
		m_lspInventories[1]->AddItem(nullptr, sp);
		return sp;
	}
};

class AIArmedWorld : public AIKnowledgeWorld
{
public:
	CTestArmedChar* m_pMe = nullptr;

	void SetUp() override
	{
		AIKnowledgeWorld::SetUp();
		// The plain character of the base world steps aside for the armed one.
		m_pChar->Place(CVec3Dfp32(0.0f, 50000.0f, 0.0f), 0.0f);
		m_pMe = Armed(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f);
		m_spAI = new CAI_Core;
		m_spAI->Init(m_pMe, S());
		MakeValid(m_spAI);
		m_pMe->m_pOwnAI = m_spAI;
		m_spAI->m_iAITick = 2;
		m_spAI->m_iSkill = 100;
		m_spAI->m_iReasoning = 100; // positions of spotted agents are exact
		KB().SetAlertness(CAI_KnowledgeBase::ALERTNESS_WATCHFUL, true);
		SetTick(100);
	}
	// An armed character at _Pos facing _Heading, standing still, whose body stops
	// line traces.
	CTestArmedChar* Armed(const CVec3Dfp32& _Pos, fp32 _Heading = 0.5f)
	{
		CTestArmedChar* p = new CTestArmedChar;
		p->m_GUID = S()->m_NextGUID++;
		S()->Add(p);
		p->Place(_Pos, _Heading);
		p->m_LastPos = p->m_LinkedPos;
		return p;
	}
	// An armed agent the AI spots as an enemy, seen, where it stands.
	CTestArmedChar* Enemy(const CVec3Dfp32& _Pos, fp32 _Heading = 0.5f)
	{
		CTestArmedChar* p = Armed(_Pos, _Heading);
		Body(p);
		CAI_AgentInfo* pInfo = KB().AddAgent(p->m_iObject, 0, CAI_AgentInfo::AWARENESS_SPOT, CAI_AgentInfo::AWARENESS_SPOT,
			CAI_AgentInfo::RELATION_ENEMY);
		pInfo->m_Evaluated = 0;
		return p;
	}
	CAI_AgentInfo* Info(CWObject* _pAgent) { return KB().GetAgentInfo(_pAgent->m_iObject); }
	// Fixes a cached question of the record to _bAnswer.
	static void Answer(CAI_AgentInfo* _pInfo, int _Bit, bool _bAnswer)
	{
		_pInfo->m_Evaluated |= uint16(_Bit);
		if (_bAnswer)
			_pInfo->m_Cached |= uint16(_Bit);
		else
			_pInfo->m_Cached &= uint16(~_Bit);
	}
	CAI_WeaponHandler& W() { return m_spAI->m_Weapons; }
	CAI_ItemHandler& I() { return m_spAI->m_Items; }
	// rand() / 32767 of the generator seeded with _Seed: its first draw.
	static fp32 FirstDraw(uint32 _Seed)
	{
		MRTC_SRand(_Seed);
		return fp32(MRTC_Rand()) / 32767.0f;
	}
};
} // namespace NAITest

#endif
