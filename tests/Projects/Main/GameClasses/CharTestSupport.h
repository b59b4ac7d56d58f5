// What the character tests share: a world server with a player table, a game-mode
// stand-in that answers the animation-sequence query (0x89) from a table of its own,
// animation sequences with events, and a fixture that makes characters with their
// client objects.
#ifndef CHARTESTSUPPORT_H
#define CHARTESTSUPPORT_H

#include "GameClassesTestSupport.h"

#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "Server/WServer_Core.h"
#include "XRAnim.h"

#include <map>
#include <vector>

namespace NCharTest
{
// The server double with players: player number -> client index (-1: no client).
class CCharTestServer : public NGameClassesTest::CRPGTestServer
{
public:
	std::map<int, TPtr<CPlayer>> m_lspPlayers;
	std::map<int, int> m_liClients;
	void AddPlayer(int _iPlayer, int _iClient)
	{
		m_lspPlayers[_iPlayer] = new CPlayer;
		m_liClients[_iPlayer] = _iClient;
	}
	CPlayer* Player_Get(int _iPlayer) override
	{
		auto It = m_lspPlayers.find(_iPlayer);
		return (It == m_lspPlayers.end()) ? nullptr : It->second.Get();
	}
	CWObject* Object_GetWithGUID(int _GUID) override
	{
		for (size_t i = 1; i < m_lspObjects.size(); i++)
			if (m_lspObjects[i] && _GUID && m_lspObjects[i]->m_GUID == _GUID)
				return m_lspObjects[i];
		return nullptr;
	}
	int Player_GetClient(int _iPlayer) override
	{
		auto It = m_liClients.find(_iPlayer);
		return (It == m_liClients.end()) ? -1 : It->second;
	}
};

// An animation sequence of the duration given whose frames every 0.1 s carry the
// events given: (time, kind, value, duration, second field). The last frame carries
// none.
struct CEvent
{
	fp32 m_Time;
	int16 m_Kind, m_Value, m_Duration, m_Second;
};
TPtr<CXR_Anim_Sequence> MakeSequence(fp32 _Duration, const std::vector<CEvent>& _lEvents = {});

// Every message the game-mode stand-in received, in order (cleared by the fixture's
// SetUp).
std::vector<CWObject_Message>& GameMessages();

// The fixture: the RPG world with a CCharTestServer, and the game-mode stand-in.
class CharWorld : public NGameClassesTest::RPGWorld
{
public:
	void SetUp() override;
	CCharTestServer* Server() { return static_cast<CCharTestServer*>(m_spServer.Get()); }
	// A character of the class registry with its client objects (InitClientObjects on
	// the server).
	CWObject_Character* NewChar();
	// The game-mode stand-in, named as the game control; its answers to 0x89 by
	// handle.
	std::map<int, TPtr<CXR_Anim_Sequence>>& GameSequences();
	int m_iGame = 0;
};
} // namespace NCharTest

#endif
