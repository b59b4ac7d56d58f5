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
#include "WDamageMsg.h"
#include "WNetMsg.h"
#include "XRAnim.h"

#include "Raster/MWireContainer.h"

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
	// With m_bPlayerObjects set, the players (numbered from 0 up) and their objects are
	// offered to whoever walks all of them.
	bool m_bPlayerObjects = false;
	int Player_GetNum() override { return m_bPlayerObjects ? int(m_lspPlayers.size()) : 0; }
	CWObject* Player_GetObject(int _iPlayer) override
	{
		CPlayer* pPlayer = m_bPlayerObjects ? Player_Get(_iPlayer) : nullptr;
		return pPlayer ? Object_Get(pPlayer->m_iObject) : nullptr;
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
	// The world's block navigation (none unless a test gives one; not owned).
	CWorld_BlockNav* m_pBlockNav = nullptr;
	CWorld_BlockNav* GetBlockNav() override { return m_pBlockNav; }

	// Client registries: the variables of each client (made on first use) and the net
	// registries asked for, as (client, child).
	std::map<int, spCRegistry> m_lspClientVars;
	std::vector<std::pair<int, int>> m_lNetRegs;
	CRegistry* Registry_GetClientVar(int _iClient) override
	{
		if (_iClient < 0)
			return nullptr;
		spCRegistry& spVars = m_lspClientVars[_iClient];
		if (!spVars)
			spVars = new CRegistry_Dynamic;
		return spVars;
	}
	// With m_bNetRegs set, each asked net registry is made on first use and kept.
	bool m_bNetRegs = false;
	std::map<std::pair<int, int>, spCRegistry> m_lspNetRegs;
	CRegistry* Registry_GetClientNetReg(int _iClient, int _iReg) override
	{
		m_lNetRegs.emplace_back(_iClient, _iReg);
		if (!m_bNetRegs || _iClient < 0)
			return CRPGTestServer::Registry_GetClientNetReg(_iClient, _iReg);
		spCRegistry& spReg = m_lspNetRegs[{_iClient, _iReg}];
		if (!spReg)
			spReg = new CRegistry_Dynamic;
		return spReg;
	}
	// Object net messages and console texts as sent.
	struct CSentNetMsg
	{
		int m_Type, m_iObj, m_FrameGap;
		std::vector<uint8> m_Data;
	};
	std::vector<CSentNetMsg> m_lNetMsgs;
	void NetMsg_SendToObject(const CNetMsg& _Msg, int _iObj, int _FrameGapLimit) override
	{
		m_lNetMsgs.push_back({_Msg.m_MsgType, _iObj, _FrameGapLimit,
			std::vector<uint8>(_Msg.m_Data, _Msg.m_Data + _Msg.m_MsgSize)});
	}
	std::vector<std::pair<int, std::string>> m_lConsoleTexts;
	void Net_SendConsoleText(int _iClient, CStr _Text) override { m_lConsoleTexts.emplace_back(_iClient, _Text.Str()); }
	// Every message sent to an object: (id, receiver), and the amount of each damage
	// record (0x102) delivered.
	// Targets by the names Object_SetTarget gave.
	void Selection_AddTarget(int _iSel, const char* _pName) override
	{
		for (size_t i = 1; i < m_lspObjects.size(); i++)
			if (m_lspObjects[i] && _pName && m_lspObjects[i]->m_TargetName.CompareNoCase(_pName) == 0)
				Selection_AddObject(_iSel, int(i));
	}
	std::vector<std::pair<int, int>> m_lMessages;
	std::vector<int> m_lDamage;
	std::vector<CVec3Dfp32> m_lDamageForces; // the force of each damage record of the right size
	mint Message_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		m_lMessages.emplace_back(_Msg.m_Msg, _iObj);
		if (_Msg.m_Msg == 0x102 && _Msg.m_pData)
		{
			m_lDamage.push_back(*static_cast<const int16*>(_Msg.m_pData));
			if (const CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg))
				m_lDamageForces.push_back(pDamage->m_Force);
		}
		return CRPGTestServer::Message_SendToObject(_Msg, _iObj);
	}
	fp32 m_TimeScale = 1.0f;
	fp32 GetTimeScale() override { return m_TimeScale; }
	// Debug drawing: offered (every category enabled) once a wire container is set.
	TPtr<CWireContainer> m_spWires;
	CWireContainer* World_GetWireContainer() override { return m_spWires.Get(); }
	bool Debug_IsEnabled(int32) override { return m_spWires != nullptr; }

	// Placement: every body test records its position; while m_nRefuse is above 0 a
	// test is refused (and counted down), so the first candidates of a search fail.
	bool m_bRecordFits = false;
	int m_iBlocker = 0; // above 0: every body test hits this object
	int m_nRefuse = 0;
	std::vector<CVec3Dfp32> m_lFits;
	// A ground stand-in: while m_bGround is set, every body test of a move straight
	// down (the ground probe) answers m_bGroundHit with m_GroundInfo.
	bool m_bGround = false;
	bool m_bGroundHit = false;
	CCollisionInfo m_GroundInfo;
	bool Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo) override
	{
		const CVec3Dfp32 d = _Pos1.GetRow(3) - _Pos0.GetRow(3);
		if (m_iBlocker > 0 && _iObj != m_iBlocker)
		{
			if (_pInfo)
			{
				_pInfo->Clear();
				_pInfo->m_bIsValid = 1;
				_pInfo->m_iObject = m_iBlocker;
			}
			return true;
		}
		if (m_bGround && d.k[0] == 0.0f && d.k[1] == 0.0f && d.k[2] < 0.0f)
		{
			if (_pInfo)
				*_pInfo = m_GroundInfo;
			return m_bGroundHit;
		}
		if (m_bRecordFits)
		{
			m_lFits.push_back(_Pos0.GetRow(3));
			if (m_nRefuse > 0)
			{
				m_nRefuse--;
				return true;
			}
		}
		return CRPGTestServer::Phys_IntersectWorld_NoPCS(_iSel, _State, _Pos0, _Pos1, _iObj, _pInfo);
	}
};

// A map data that records every model, class, font, sound, animation-list,
// animation-graph and surface asked for by name ("Model NAME", "Class NAME", "Font",
// "Sound", "AnimList", "AnimGraph", "Surface"), in order. While m_bForward is clear it
// only records and answers 0, so nothing the names would include follows them.
class CRecordingMapData : public CMapData
{
public:
	std::vector<std::string> m_lAsked;
	bool m_bForward = true;
#define CHARTEST_RECORD(Func, Kind)                                         \
	int Func(const char* _pName) override                                   \
	{                                                                       \
		m_lAsked.push_back(std::string(Kind " ") + (_pName ? _pName : "")); \
		return m_bForward ? CMapData::Func(_pName) : 0;                     \
	}
	CHARTEST_RECORD(GetResourceIndex_Model, "Model")
	CHARTEST_RECORD(GetResourceIndex_Class, "Class")
	CHARTEST_RECORD(GetResourceIndex_XFC, "Font")
	CHARTEST_RECORD(GetResourceIndex_Sound, "Sound")
	CHARTEST_RECORD(GetResourceIndex_AnimList, "AnimList")
	CHARTEST_RECORD(GetResourceIndex_AnimGraph, "AnimGraph")
	CHARTEST_RECORD(GetResourceIndex_Surface, "Surface")
#undef CHARTEST_RECORD
	// Objects of the class "Team" are noted in TeamsMade (their index is given only
	// when the server adds them, so the object itself is noted and read back there).
	CWObject* CreateObject(const char* _pClassName) override;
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
	CRecordingMapData* MapData() { return static_cast<CRecordingMapData*>(m_spMapData.Get()); }
};

// What the game-mode stand-in answers: 0x147 (short corpses) and 0x88 (the handle of
// an animation name: its length plus 100).
struct CGameAnswers
{
	int m_ShortCorpses = 0;
	int m_TakeCode = -1; // a kind-0 command of this code is taken by the game (0x81 answers 1)
	uint32 m_ScreenFade = 0; // the answer to 0x13D, the current screen-fade colour
	int m_GameState = 1;     // the answer to 0x87
	int m_AdjustDamage = -1; // the answer to 0x133 when not -1 (else the damage itself)
};
CGameAnswers& GameAnswers();

// The objects the stand-in classes "Team" and "trigger_mount" made, by index.
std::vector<int>& TeamsMade();
} // namespace NCharTest

#endif
