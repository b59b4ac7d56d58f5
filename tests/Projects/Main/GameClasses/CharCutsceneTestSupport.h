// What the character's cutscene tests share: a player's character on a running game,
// the "timeleap" commands it runs recorded, and the game mode's messages by id.
#ifndef CHARCUTSCENETESTSUPPORT_H
#define CHARCUTSCENETESTSUPPORT_H

#include "CharTestSupport.h"

#include "Misc/MConsole.h"

#include <vector>

namespace NCharTest
{
// The "timeleap" commands the character runs, recorded.
class CTimeLeapRecorder : public CConsoleClient
{
public:
	std::vector<int> m_lLeaps;
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("timeleap<i_expr>", &CTimeLeapRecorder::TimeLeap, eCallType_Args, 0);
	}
	void TimeLeap(const CScriptArgs& _Args, NumStrValue&) { m_lLeaps.push_back(_Args.GetInt(0)); }
};

// Player 0's character at game tick 100 with the game on.
class CutsceneWorld : public CharWorld
{
public:
	CWObject_Character* m_pChar = nullptr;
	CWO_Character_ClientData* m_pCD = nullptr;
	TPtr<CTimeLeapRecorder> m_spLeaps;
	void SetUp() override
	{
		CharWorld::SetUp();
		m_spLeaps = new CTimeLeapRecorder;
		m_Con.m_spCon->AddSubSystem(m_spLeaps);
		Server()->AddPlayer(0, 1);
		m_pChar = NewChar();
		m_pCD = CWObject_Character::GetClientData(m_pChar);
		m_pCD->m_iPlayer = int16(0);
		m_pCD->m_GameTick = 100;
		GameAnswers().m_GameState = CWObject_Character::GAMESTATE_ON;
	}
	// The game mode's messages of id _Msg, as their first parameters.
	std::vector<int> Game(int _Msg)
	{
		std::vector<int> l;
		for (const CWObject_Message& Msg : GameMessages())
			if (Msg.m_Msg == _Msg)
				l.push_back(int(Msg.m_Param0));
		return l;
	}
};
} // namespace NCharTest

#endif
