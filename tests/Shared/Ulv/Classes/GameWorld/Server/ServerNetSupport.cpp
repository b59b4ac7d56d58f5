/*
 * Test support that runs a server and its clients in one process on a manually advanced clock.
 * SetUp builds a server whose game object writes notes into a static list, and tests connect
 * clients to it and pump both sides in rounds. Clients log incoming messages before passing them
 * to the engine's handlers, so tests can compare what was sent with what arrived. The notes and
 * the throw trigger are static, so they are shared by all servers and reset for each test.
 */
#include "ServerNetSupport.h"

#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_NetGameProbe, CWObject);

std::vector<std::string> CWObject_NetGameProbe::ms_lNotes;
int CWObject_NetGameProbe::ms_ThrowOn = -1;

mint CWObject_NetGameProbe::OnMessage(const CWObject_Message& _Msg)
{
	std::string Note = std::to_string(_Msg.m_Msg) + " " + std::to_string(_Msg.m_Param0) + " " + std::to_string(_Msg.m_Param1);
	// The data is copied by size, so it needs no terminator: message 7 with parameters 1 and 2 and
	// data "ab" gives "7 1 2:ab".
	if (_Msg.m_pData && _Msg.m_DataSize > 0)
		Note += ":" + std::string(static_cast<const char*>(_Msg.m_pData), size_t(_Msg.m_DataSize));
	ms_lNotes.push_back(Note);
	// The note is already stored here, so a test still sees the message that made the object
	// throw.
	if (_Msg.m_Msg == ms_ThrowOn)
		ThrowError("OnMessage", "The game object failed.");
	return 0;
}

namespace NServerTest
{
void CPrecacheClient::Net_OnMessage(const CNetMsg& _Msg)
{
	m_lTypes.push_back(_Msg.m_MsgType);
	// The type takes index 0, so payload byte n is found at n + 1.
	std::vector<uint8> Raw {_Msg.m_MsgType};
	Raw.insert(Raw.end(), _Msg.m_Data, _Msg.m_Data + _Msg.m_MsgSize);
	m_lRaw.push_back(Raw);
	CWorld_ClientCore::Net_OnMessage(_Msg);
}

void CPrecacheClient::Net_OnMessage_Precache(const CNetMsg& _Msg)
{
	// The engine handles the message first; the reply follows only once that has returned.
	CWorld_ClientCore::Net_OnMessage_Precache(_Msg);
	if (m_bAnswerPrecache)
		Net_PutMsg(CNetMsg(WNET_PRECACHEDONE));
}

void CPrecacheClient::Net_OnMessage_Command(const CNetMsg& _Msg)
{
	m_lCommands.emplace_back(reinterpret_cast<const char*>(_Msg.m_Data), size_t(_Msg.m_MsgSize));
	CWorld_ClientCore::Net_OnMessage_Command(_Msg);
}

std::vector<int> CPrecacheClient::Sequence() const
{
	std::vector<int> l;
	// Only neighbours fold: 3, 3, 5, 3 becomes 3, 5, 3.
	for (int t : m_lTypes)
		if (l.empty() || l.back() != t)
			l.push_back(t);
	return l;
}

void ServerNet::SetUp()
{
	ServerWorld::SetUp();
	CWObject_NetGameProbe::ms_lNotes.clear();
	CWObject_NetGameProbe::ms_ThrowOn = -1;
	m_spReg->SetKey("CLIENTCLASS", "CWorld_ClientCore");
	m_spNet = NewNetServer();
}

void ServerNet::TearDown()
{
	CWObject_NetGameProbe::ms_ThrowOn = -1;
	// Released before the base teardown, since the server was created on the fixture's registry
	// and world data.
	m_spNet = nullptr;
	ServerWorld::TearDown();
}

TPtr<CNetServer> ServerNet::NewNetServer(int _nObjects)
{
	TPtr<CNetServer> spServer = new CNetServer;
	spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
	InitNetServer(spServer, _nObjects);
	return spServer;
}

void InitNetServer(CWorld_ServerCore* _pServer, int _nObjects)
{
	_pServer->GetMapData()->SetWorld("Maps\\Level01.xmp");
	_pServer->World_InitObjects(_nObjects);
	// The classes of the tests, entered before a mirror closes the shared mapping.
	for (const char* pClass : {"SrvProbe", "NetGameProbe", "SizedUpdate"})
		_pServer->GetMapData()->GetResourceIndex_Class(pClass);
	_pServer->m_WorldName = "Maps\\Level01.xw";
	const int iGame = _pServer->Object_Create_3("NetGameProbe", At(0, 0, 0));
	EXPECT_GT(iGame, 0);
	_pServer->Object_SetName(iGame, "__GAMECONTROL__");
}

TPtr<CPrecacheClient> ServerNet::NewLocalClient(int _PlayerNr)
{
	TPtr<CPrecacheClient> spClient = new CPrecacheClient;
	spClient->Create(CWorld_Client::MODE_PRIMARY | CWorld_Client::MODE_LOCAL, m_spReg, m_spWData, nullptr, nullptr,
		_PlayerNr);
	return spClient;
}

void PumpNet(NTestSupport::CFrozenClock& _Clock, CWorld_ServerCore* _pServer,
	const std::vector<CWorld_ClientCore*>& _lpClients, int _n)
{
	for (int i = 0; i < _n; i++)
	{
		// Time moves first, then the server runs before the clients; 20 rounds make one second.
		_Clock.Advance(0.05);
		_pServer->Net_Refresh();
		for (CWorld_ClientCore* pClient : _lpClients)
			pClient->Refresh();
	}
}

bool PumpNetInGame(NTestSupport::CFrozenClock& _Clock, CWorld_ServerCore* _pServer,
	const std::vector<CWorld_ClientCore*>& _lpClients, int _nMax)
{
	for (int i = 0; i < _nMax; i++)
	{
		// Checked before each round, so clients already in game cost no time.
		bool bAll = true;
		for (CWorld_ClientCore* pClient : _lpClients)
			bAll = bAll && pClient->GetState() == CWorld_Client::STATE_INGAME;
		if (bAll)
			return true;
		PumpNet(_Clock, _pServer, _lpClients, 1);
	}
	return false;
}

void ServerNet::Pump(const std::vector<CPrecacheClient*>& _lpClients, int _n)
{
	// A vector of derived pointers does not convert to one of base pointers, hence the copy.
	PumpNet(m_Clock, N(), std::vector<CWorld_ClientCore*>(_lpClients.begin(), _lpClients.end()), _n);
}

bool ServerNet::PumpInGame(const std::vector<CPrecacheClient*>& _lpClients, int _nMax)
{
	return PumpNetInGame(m_Clock, N(), std::vector<CWorld_ClientCore*>(_lpClients.begin(), _lpClients.end()), _nMax);
}

int ServerNet::NetProbe(fp32 _x)
{
	return N()->Object_Create_3("SrvProbe", At(_x, 0, 0));
}

std::vector<std::string> ServerNet::TakeNotes()
{
	std::vector<std::string> l;
	// The swap also leaves the shared list empty for the next call.
	l.swap(CWObject_NetGameProbe::ms_lNotes);
	return l;
}

CNetMsg ServerNet::Str2(int _Type, const char* _pA, const char* _pB, int _Lead)
{
	CNetMsg Msg(_Type);
	// A negative lead or a null string adds no field, which allows shortened messages.
	if (_Lead >= 0)
		Msg.AddInt16(_Lead);
	if (_pA)
		Msg.AddStr(_pA);
	if (_pB)
		Msg.AddStr(_pB);
	return Msg;
}
} // namespace NServerTest
