// What the tests of the tick, the world change, spawning and saves share: an object
// class that counts its refreshes and records its messages and spawn notices, a server
// whose client records the test sets, console commands standing in for the game
// context's "changemap" and "pause", and compiled-world files with entity keys.
#ifndef SERVERTICKSUPPORT_H
#define SERVERTICKSUPPORT_H

#include "ServerTestSupport.h"
#include "XRBlockNav.h"
#include "XRNavGraph.h"

#include "Misc/MConsole.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Counts refreshes (ms_Refreshes[index]); records messages (m_lMessages), spawn
// notices ("spawn", "finishspawn" in CWObject_SrvProbe::ms_lEvents). Message 0x36
// answers ms_bSyncFeed. ms_OnRefresh runs inside every refresh.
class CWObject_TickProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	static std::map<int, int> ms_Refreshes;
	static bool ms_bSyncFeed;
	static std::function<void(CWObject_TickProbe*)> ms_OnRefresh;
	std::vector<int> m_lMessages;
	// Which probe this is, counted from the program's start: a freed probe's memory can
	// hold the next one, so tests tell probes apart by this rather than by address.
	static int ms_nMade;
	const int m_Serial = ++ms_nMade;

	void OnRefresh() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnSpawnWorld() override;
	void OnFinishSpawnWorld() override;
};

namespace NServerTest
{
// A server whose client records the test sets: connection state, sub-state, frame
// gap, pending update flags, the client's server-side registry and client variables.
class CTickServer : public CTestServer
{
public:
	struct CClient
	{
		int m_State = 3;
		int m_SubState = 0;
		int m_FrameGap = 0;
		int m_UpdateFlags = 0;
		spCRegistry m_spReg = new CRegistry_Dynamic;
		spCRegistry m_spVars = new CRegistry_Dynamic;
		const uint8* m_pPVS = nullptr;
	};
	std::vector<CClient> m_lClients;

	int AddTickClient(int _iPlayer)
	{
		m_lClients.emplace_back();
		return AddClient(_iPlayer);
	}
	int Client_GetState(int _i) override { return m_lClients[size_t(_i)].m_State; }
	int Client_GetSubState(int _i) override { return m_lClients[size_t(_i)].m_SubState; }
	int Client_GetFrameGap(int _i) override { return m_lClients[size_t(_i)].m_FrameGap; }
	void Client_SetFrameGap(int _i, int _Gap) override { m_lClients[size_t(_i)].m_FrameGap = _Gap; }
	int Client_GetUpdateFlags(int _i) override { return m_lClients[size_t(_i)].m_UpdateFlags; }
	void Client_SetUpdateFlags(int _i, int _Flags) override
	{
		CTestServer::Client_SetUpdateFlags(_i, _Flags);
		m_lClients[size_t(_i)].m_UpdateFlags |= _Flags;
	}
	CRegistry* Registry_GetClientReg(int _i) override { return m_lClients[size_t(_i)].m_spReg; }
	CRegistry* Registry_GetClientVar(int _i) override { return m_lClients[size_t(_i)].m_spVars; }
	void Client_SetPVS(int _i, const uint8* _pPVS) override { m_lClients[size_t(_i)].m_pPVS = _pPVS; }
	const uint8* Client_GetPVS(int _i) override { return m_lClients[size_t(_i)].m_pPVS; }
	// With m_bKeepWires, every debug line is kept (from, to, colour, duration) and not
	// drawn.
	struct CWire
	{
		CVec3Dfp32 m_p0, m_p1;
		uint32 m_Color;
		fp32 m_Duration;
	};
	bool m_bKeepWires = false;
	std::vector<CWire> m_lWires;
	void Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration, bool _bFlag) override
	{
		if (!m_bKeepWires)
			return CTestServer::Debug_RenderWire(_p0, _p1, _Color, _Duration, _bFlag);
		m_lWires.push_back({_p0, _p1, uint32(_Color), _Duration});
	}
	// With m_bHasNetwork, the server acts as if it had a network and keeps every
	// connection description and info block it hands it.
	bool m_bHasNetwork = false;
	std::vector<std::pair<std::string, std::vector<uint8>>> m_lConnectionInfo;
	bool Net_HasNetwork() override { return m_bHasNetwork || CTestServer::Net_HasNetwork(); }
	void Net_SetConnectionInfo(const CStr& _Description, const uint8* _pData, int _Size) override
	{
		if (!m_bHasNetwork)
			return CTestServer::Net_SetConnectionInfo(_Description, _pData, _Size);
		m_lConnectionInfo.emplace_back(_Description.Str() ? _Description.Str() : "",
			std::vector<uint8>(_pData, _pData + _Size));
	}
	// The update flags requested for client _i since the last call, in order.
	std::vector<int> TakeUpdates(int _i)
	{
		std::vector<int> lFlags;
		for (auto& Req : m_lUpdateFlags)
			if (Req.first == _i)
				lFlags.push_back(Req.second);
		m_lUpdateFlags.clear();
		for (auto& Client : m_lClients)
			Client.m_UpdateFlags = 0;
		return lFlags;
	}
};

// "changemap<str_expr>,<i_expr>" and "pause<i_expr>" as the game context registers
// them, recording what they were given.
class CChangeMapCommands : public CConsoleClient
{
public:
	std::vector<std::string> m_lCalls; // "changemap NAME FLAGS", "pause N"
	void Register(CParser& _Parser) override;
	void ChangeMap(const CScriptArgs& _Args, NumStrValue&);
	void Pause(const CScriptArgs& _Args, NumStrValue&);
};

// A fixture with a server of the tick tests (heap of 64) and the commands on the
// console.
class ServerTick : public ServerWorld
{
public:
	TPtr<CTickServer> m_spTick;
	CChangeMapCommands m_Commands;

	void SetUp() override;
	void TearDown() override;
	CTickServer* T() { return m_spTick; }
	int TickProbe(const char* _pName = nullptr);
	CWObject_TickProbe* TickAt(int _iObj) { return dynamic_cast<CWObject_TickProbe*>(T()->Object_Get(_iObj)); }
	// The data folder of the world paths ("<temp>/data/").
	std::string DataPath() const { return m_Temp.m_Path + "/data/"; }
};

// One entity: CLASSNAME and the pairs given.
spCRegistry Entity(const char* _pClass, const std::vector<std::pair<std::string, std::string>>& _lKeys = {});
// Writes a compiled world (the world fixture's one room) with an OBJECTATTRIBS entry
// of the entities, or without the entry when _bObjects is false.
// _nCount, when not -1, is written as the entity count instead of the real one.
// _pNavGrid, when given, is stored in the world's NAVIGATIONGRID directory, and
// _pNavGraph in its NAVIGATIONGRAPH directory.
void WriteWorld(const std::string& _Path, const std::vector<spCRegistry>& _lspEntities, bool _bObjects = true,
	int _nCount = -1, CXR_BlockNav_Grid* _pNavGrid = nullptr, CXR_NavGraph_Writer* _pNavGraph = nullptr);
} // namespace NServerTest

#endif
