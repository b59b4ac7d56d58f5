// What the tests of the character's messages, damage and AI answers share: a character
// on the anim-graph fixture with its RPG character bound both ways, an AI whose
// message answer the test sets, and short forms of sending a message.
#ifndef CHARMSGTESTSUPPORT_H
#define CHARMSGTESTSUPPORT_H

#include "CharAnimGraphTestSupport.h"
#include "CharClientTestSupport.h"

#include "WDamageMsg.h"
#include "WObj_AI/AICore.h"

#include <string>
#include <vector>

namespace NCharMsgTest
{
// An AI that answers every message with m_Answer and records the ids.
class CAI_AnswerCore : public CAI_Core
{
public:
	mint m_Answer = 0;
	std::vector<int> m_lIds;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		m_lIds.push_back(_Msg.m_Msg);
		return m_Answer;
	}
};

class CharMsgWorld : public NCharAnimGraphTest::CharAnimGraphWorld
{
public:
	CRPG_Object_Char* m_pRPG = nullptr;
	void SetUp() override
	{
		NCharAnimGraphTest::CharAnimGraphWorld::SetUp();
		m_System.m_pSystem->m_spOptions = new CRegistry_Dynamic;
		SetTemplates(std::string(NCharAnimGraphTest::Templates()) +
			"*testshield { *RPGCLASS \"Item\" *ITEMID 0x4001 *FLAGS \"canblock+destroyable\" *HEALTH 100000 }\n");
		m_pRPG = UseRPG("Peasant");
		m_pChar->m_spRPGObject = m_pRPG;
		m_pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	}
	void TearDown() override
	{
		m_System.m_pSystem->m_spOptions = nullptr;
		NCharAnimGraphTest::CharAnimGraphWorld::TearDown();
	}
	// Gives the character the body with a skeleton ("TestSkel17": attach point i at
	// height i); false when the map data has no such model.
	bool UseSkeletonBody()
	{
		const int iModel = m_spMapData->GetResourceIndex_Model("TestSkel17");
		auto* pRc = (iModel > 0) ? dynamic_cast<NWorldTest::CTestRc_Model*>(
										NCharClientTest::CharClient::CMapAccess::Loaded(m_spMapData, iModel))
								 : nullptr;
		if (!pRc)
			return false;
		pRc->m_spModel = new NCharClientTest::CTestSkelModel17;
		m_pChar->m_iModel[0] = int16(iModel);
		return true;
	}
	// Another character, with the object flag of a character its physics would give.
	CWObject_Character* Char()
	{
		CWObject_Character* pChar = NewChar();
		if (pChar)
			pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
		return pChar;
	}
	mint Send(int _Msg, int _p0 = 0, int _p1 = 0, int _iSender = -1, void* _pData = nullptr, int _Size = 0,
		CWObject_Character* _pTo = nullptr)
	{
		CWObject_Message Msg(_Msg, _p0, _p1, int16(_iSender));
		Msg.m_pData = _pData;
		Msg.m_DataSize = _Size;
		return (_pTo ? _pTo : m_pChar)->OnMessage(Msg);
	}
	mint SendText(int _Msg, const char* _pText, int _p0 = 0, int _p1 = 0, int _iSender = -1)
	{
		std::string Text(_pText);
		return Send(_Msg, _p0, _p1, _iSender, Text.data(), int(Text.size() + 1));
	}
	int CountMsg(int _Msg, int _iObj) const
	{
		int n = 0;
		for (const auto& m : const_cast<CharMsgWorld*>(this)->Server()->m_lMessages)
			n += m.first == _Msg && m.second == _iObj;
		return n;
	}
	// Makes the character a player's body of player 0 with a client (not a bot).
	void MakePlayer(CWObject_Character* _pChar = nullptr)
	{
		CWObject_Character* pChar = _pChar ? _pChar : m_pChar;
		Server()->AddPlayer(0, 0);
		CWObject_Character::GetClientData(pChar)->m_iPlayer = 0;
	}
	CRPG_Object_Item* EquipShield()
	{
		CRPG_Object_Item* pShield = m_pRPG->AddItem("testshield");
		if (pShield)
			m_pRPG->Equip(1, pShield, m_pChar->m_iObject);
		return pShield;
	}
	std::vector<std::string> GameIds()
	{
		std::vector<std::string> l;
		for (const CWObject_Message& m : NCharTest::GameMessages())
			l.push_back(std::to_string(m.m_Msg));
		return l;
	}
	int GameCount(int _Msg)
	{
		int n = 0;
		for (const CWObject_Message& m : NCharTest::GameMessages())
			n += m.m_Msg == _Msg;
		return n;
	}
};
} // namespace NCharMsgTest

#endif
