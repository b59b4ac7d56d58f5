// What the tests of the server's client slots, frames, messages and the client's
// physics share: a game object that records the server's notices, a client whose
// [Precache] is answered with [PrecacheDone] at once and which records what it
// receives, a plain engine server, and a fixture that connects local clients, feeds a
// slot raw packs and pumps server and clients on the frozen clock.
//
// How a test connects a local server and client:
//   TPtr<CNetServer> spServer = NewNetServer();          // World_InitObjects done
//   TPtr<CPrecacheClient> spClient = NewLocalClient();    // primary, local mode
//   const int iClient = spServer->Client_ConnectLocal(spClient);
//   Pump(spServer, {spClient}, 20);                       // Net_Refresh + Refresh
//   // spClient->GetState() == 3: in game, frames flow with every Net_Refresh.
#ifndef SERVERNETSUPPORT_H
#define SERVERNETSUPPORT_H

#include "ServerTestSupport.h"

#include "Client/WClientClass.h"
#include "FrozenClock.h"

#include <string>
#include <vector>

// The game object: records every message as "ID P0 P1" (and ":DATA" when it carries
// data) in ms_lNotes.
class CWObject_NetGameProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	static std::vector<std::string> ms_lNotes;
	// A message id the game object fails on (throws after recording it); -1 for none.
	static int ms_ThrowOn;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

namespace NServerTest
{
// A client on the frozen clock whose precache is done at once; it records the types of
// the messages it receives (ms_lTypes) and the console lines servers send it.
class CPrecacheClient : public CWorld_ClientCore
{
public:
	std::vector<int> m_lTypes;
	std::vector<std::vector<uint8>> m_lRaw; // type, then the payload, per message
	std::vector<std::string> m_lCommands;
	bool m_bAnswerPrecache = true;

	void Net_OnMessage(const CNetMsg& _Msg) override;
	void Net_OnMessage_Precache(const CNetMsg& _Msg) override;
	void Net_OnMessage_Command(const CNetMsg& _Msg) override;
	// The types received so far with runs of one type folded into one entry.
	std::vector<int> Sequence() const;
};

// The engine's server as it stands.
class CNetServer : public CWorld_ServerCore
{
};

// Readies a created server as the tests' map "Maps\Level01" with an object heap of
// _nObjects, the tests' classes entered in its mapping and "__GAMECONTROL__" in it.
void InitNetServer(CWorld_ServerCore* _pServer, int _nObjects);
// _n rounds of the server's Net_Refresh and every client's Refresh, _Clock advancing
// 50 ms per round.
void PumpNet(NTestSupport::CFrozenClock& _Clock, CWorld_ServerCore* _pServer,
	const std::vector<CWorld_ClientCore*>& _lpClients, int _n);
// Pumps until every client is in game (at most _nMax rounds); false when one is not.
bool PumpNetInGame(NTestSupport::CFrozenClock& _Clock, CWorld_ServerCore* _pServer,
	const std::vector<CWorld_ClientCore*>& _lpClients, int _nMax = 200);

class ServerNet : public ServerWorld
{
public:
	NTestSupport::CFrozenClock m_Clock;
	TPtr<CNetServer> m_spNet;

	void SetUp() override;
	void TearDown() override;

	// A server over the fixture's registry and world data with an object heap of
	// _nObjects, named "Maps\Level01", with "__GAMECONTROL__" in it.
	TPtr<CNetServer> NewNetServer(int _nObjects = 64);
	CNetServer* N() { return m_spNet; }
	TPtr<CPrecacheClient> NewLocalClient(int _PlayerNr = 0);
	// _n rounds of the server's Net_Refresh and every client's Refresh, the clock
	// advancing 50 ms per round.
	void Pump(const std::vector<CPrecacheClient*>& _lpClients, int _n);
	// Pumps until every client is in game (at most _nMax rounds); false when one is not.
	bool PumpInGame(const std::vector<CPrecacheClient*>& _lpClients, int _nMax = 200);
	// A probe object at a position.
	int NetProbe(fp32 _x = 0.0f);
	// Hands the message to the server as sent by the slot.
	void Send(int _iClient, const CNetMsg& _Msg) { N()->Net_OnMessage(_iClient, _Msg); }
	// The game object's notices so far, and cleared.
	std::vector<std::string> TakeNotes();
	// Console lines a client got sent, by its console command text ("echo(...)").
	static CNetMsg Str2(int _Type, const char* _pA, const char* _pB, int _Lead = -1);
};
} // namespace NServerTest

#endif
