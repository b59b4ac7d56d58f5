// What the tests of the triggers, use spots and message logic objects share: a world
// object that records every message it receives, a world server that finds objects by
// name for selections, has a list of players and records the net messages it sends to
// clients, and a fixture that spawns objects from entity keys over it.
#ifndef TRIGGERTESTSUPPORT_H
#define TRIGGERTESTSUPPORT_H

#include "GameClassesTestSupport.h"

#include "WDamageMsg.h"
#include "WNetMsg.h"

#include <string>
#include <utility>
#include <vector>

class CWObject_TriggerProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	class CReceived
	{
	public:
		int m_iObj = 0;
		int m_Msg = 0;
		int m_Param0 = 0;
		int m_Param1 = 0;
		int m_iSender = 0;
		bool m_bData = false;
		std::string m_Data; // the data as text, up to its size or terminator
		bool m_bDamage = false;
		CWO_DamageMsg m_DamageRec; // a damage record's copy (message 0x102)
	};
	static std::vector<CReceived> ms_lReceived;
	int m_Answer = 0;

	mint OnMessage(const CWObject_Message& _Msg) override;
	// The messages of one id (all when 0), optionally only those to _iObj.
	static std::vector<CReceived> Of(int _Msg, int _iObj = 0);
};

namespace NTriggerTest
{
typedef std::vector<std::pair<std::string, std::string>> CKeyList;

class CTriggerTestServer : public NGameClassesTest::CRPGTestServer
{
public:
	std::vector<int> m_liPlayers;      // object of each player slot
	std::vector<CNetMsg> m_lNetMsgs;   // to clients, in order
	std::vector<int> m_liNetClients;

	void Selection_AddTarget(int _iSel, const char* _pName) override;
	int Player_GetNum() override { return int(m_liPlayers.size()); }
	CWObject* Player_GetObject(int _iPlayer) override
	{
		return (_iPlayer >= 0 && _iPlayer < int(m_liPlayers.size())) ? Object_Get(m_liPlayers[size_t(_iPlayer)]) : nullptr;
	}
	void NetMsg_SendToClient(const CNetMsg& _Msg, int _iClient, int) override
	{
		m_lNetMsgs.push_back(_Msg);
		m_liNetClients.push_back(_iClient);
	}
};

class TriggerWorld : public NGameClassesTest::RPGWorld
{
public:
	typedef CWObject_TriggerProbe R;

	void SetUp() override;
	CTriggerTestServer* T() { return static_cast<CTriggerTestServer*>(m_spServer.Get()); }

	// An object of the class from the entity keys, in order; its index (0 when none
	// was made). Exceptions of the keys reach the caller.
	int Spawn(const char* _pClass, const CKeyList& _lKeys = {});
	// A probe named _pName (none for null) at _Pos with those object flags.
	int Probe(const char* _pName, const CVec3Dfp32& _Pos = CVec3Dfp32(0.0f, 0.0f, 0.0f), int _ObjectFlags = 0);
	// A probe that is a player character (object flags PLAYER and CHARACTER).
	int Player(const CVec3Dfp32& _Pos = CVec3Dfp32(0.0f, 0.0f, 0.0f)) { return Probe(nullptr, _Pos, 0x30); }
	CWObject* Obj(int _iObj) { return S()->Object_Get(_iObj); }
	template <class T>
	T* As(int _iObj)
	{
		return dynamic_cast<T*>(S()->Object_Get(_iObj));
	}
	mint Send(int _iObj, int _Msg, int _Param0 = 0, int _iSender = -1, int _Param1 = 0)
	{
		return S()->Message_SendToObject(CWObject_Message(_Msg, _Param0, _Param1, int16(_iSender)), _iObj);
	}
	// One tick of the server (refreshes, then the tick count goes up).
	void Ticks(int _n)
	{
		for (int i = 0; i < _n; i++)
			S()->Simulate();
	}
	int Tick() { return S()->GetGameTick(); }
	bool Destroyed(int _iObj) { return (Obj(_iObj)->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED) != 0; }
	// The console lines written since the test began that start with _Prefix.
	int Warnings(const std::string& _Prefix) { return ConsoleCount(_Prefix); }
};
} // namespace NTriggerTest

#endif
