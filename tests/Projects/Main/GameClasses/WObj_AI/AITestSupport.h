// What the tests of the AI controller share: a character that answers the AI's
// queries and the messages its devices send, a game object that hands out the shared
// AI resources, a server with players, a behaviour, a personality and an action that
// record what is asked of them, and a fixture holding one AI bound to a character.
#ifndef AITESTSUPPORT_H
#define AITESTSUPPORT_H

#include "GameClassesTestSupport.h"

#include "WObj_AI/AICore.h"
#include "WObj_AI/AI_ResourceHandler.h"
#include "WObj_Interface_AI.h"
#include "XRCollisionInfo.h"

#include <string>
#include <vector>

namespace NAITest
{
const CVec3Dfp32 NOPOS(FLT_MAX, FLT_MAX, FLT_MAX);

inline bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

// A character: alive, speeds by mode, health, and optional aim and vulnerable
// positions. It records the dialogue entries (0x100C) and animations (0x106B) it is
// asked for, answers 0x106B with m_AnimTicks, 0x1047 with m_bHasAimPos and fills the
// vector at m_pParam0 with its position for 0x20.
class CTestAIChar : public CWObject_Interface_AI
{
public:
	bool m_bAlive = true;
	fp32 m_lSpeeds[8] = {0, 200, 0, 175, 300, 250, 0, 4};
	int m_Health = 100;
	int m_MaxHealth = 100;
	bool m_bFlyer = false;
	bool m_bHasAimPos = false;
	CVec3Dfp32 m_AimPos = NOPOS;        // not reported while NOPOS
	CVec3Dfp32 m_VulnerablePos = NOPOS; // not reported while NOPOS
	int m_AnimTicks = 0;
	bool m_bStateLocked = false; // pauses the AI's decisions
	bool m_bStateBusy = false;   // the animation graph's busy state
	bool m_bBot = false;
	int m_ControlMode = 0;
	fp32 m_Noise = 0.0f;
	fp32 m_Visibility = 1.0f;
	int m_Target = 0;             // AI_GetTarget
	int m_StateFlags = 0;         // AI_GetStateFlags
	bool m_bUsingWeapon = false;
	bool m_bBowLoaded = false;
	int m_Attribute2 = 0;
	CRPG_Object* m_pItem = nullptr; // AI_GetRPGItem(0); not owned
	std::vector<int> m_liTeams;   // answered through 0x6451 and 0x6450
	int m_Offence = 0;            // the answer to 0x105A
	CAI_Core* m_pOwnAI = nullptr; // answered by AI_GetAI; not owned
	std::vector<int> m_lControlHints;
	std::vector<int> m_lDialogues;
	std::vector<std::pair<int, int>> m_lAnimations;
	// Every other message, as (id, param0); 0x104E also lowers m_Health.
	std::vector<std::pair<int, int>> m_lMessages;

	bool AI_IsAlive() override { return m_bAlive; }
	bool AI_IsStateLocked() override { return m_bStateLocked; }
	bool AI_IsStateBusy() override { return m_bStateBusy; }
	bool AI_IsBot() override { return m_bBot; }
	CAI_Core* AI_GetAI() override { return m_pOwnAI; }
	int AI_GetControlMode() override { return m_ControlMode; }
	void AI_SetControlHint(uint8 _Hint) override { m_lControlHints.push_back(_Hint); }
	// The messages of id _Msg received so far, by their param0.
	std::vector<int> MessagesOf(int _Msg) const
	{
		std::vector<int> l;
		for (const auto& m : m_lMessages)
			if (m.first == _Msg)
				l.push_back(m.second);
		return l;
	}
	fp32 AI_GetMaxSpeed(int _Mode) override { return (_Mode >= 0 && _Mode < 8) ? m_lSpeeds[_Mode] : 0.0f; }
	int AI_GetRPGAttribute(int _Kind) override
	{
		return (_Kind == 0) ? m_Health : (_Kind == 1) ? m_MaxHealth : (_Kind == 2) ? m_Attribute2 : 0;
	}
	fp32 AI_GetNoise() override { return m_Noise; }
	fp32 AI_GetVisibility() override { return m_Visibility; }
	int AI_GetTarget() override { return m_Target; }
	int AI_GetStateFlags() override { return m_StateFlags; }
	bool AI_IsUsingWeapon() override { return m_bUsingWeapon; }
	bool AI_IsBowLoaded() override { return m_bBowLoaded; }
	CRPG_Object* AI_GetRPGItem(int _iSlot) override { return (_iSlot == 0) ? m_pItem : nullptr; }
	bool AI_IsFlyer() override { return m_bFlyer; }
	void AI_GetAimPosition(CVec3Dfp32& _Pos) override
	{
		if (!IsNoPos(m_AimPos))
			_Pos = m_AimPos;
	}
	void AI_GetVulnerablePos(CVec3Dfp32& _Pos) override
	{
		if (!IsNoPos(m_VulnerablePos))
			_Pos = m_VulnerablePos;
	}
	mint OnMessage(const CWObject_Message& _Msg) override;

	// Places the character at _Pos facing heading _Heading (revolutions) with a box of
	// half-width _HalfWidth and height _Height standing on the position.
	void Place(const CVec3Dfp32& _Pos, fp32 _Heading, fp32 _HalfWidth = 12.0f, fp32 _Height = 64.0f);
};

// A team: answers 0x6454 (its relation toward an object, m_DefaultRelation for objects
// not in m_lRelations) and 0x6456 (its clearance), and records the 0x64A0 sightings
// relayed to it as (agent, sender, relation).
class CTestTeam : public CWObject
{
public:
	std::vector<std::pair<int, int>> m_lRelations;
	int m_DefaultRelation = 2;
	int m_Clearance = 0;
	struct CInfo
	{
		int m_iAgent, m_iSender, m_Level, m_Relation;
	};
	std::vector<CInfo> m_lInfos;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg == 0x6454)
		{
			for (const auto& r : m_lRelations)
				if (r.first == _Msg.m_Param0)
					return r.second;
			return m_DefaultRelation;
		}
		if (_Msg.m_Msg == 0x6456)
			return m_Clearance;
		if (_Msg.m_Msg == 0x64A0)
		{
			m_lInfos.push_back({_Msg.m_Param0, _Msg.m_iSender, _Msg.m_Param1, _Msg.m_Reason});
			return 1;
		}
		return CWObject::OnMessage(_Msg);
	}
};

// A box that line traces hit: world geometry (object 0), always tested, or an
// object's body, tested when its object flags meet the trace's object mask.
struct CTestBlocker
{
	CVec3Dfp32 m_Min, m_Max;
	int m_iObject = 0;
	int m_ObjectFlags = OBJECT_FLAGS_CHARACTER;
};

// The game object: named "__GAMECONTROL__", answers 0x142 with its resource handler
// and 0x140 with the token counts.
class CTestGameObject : public CWObject
{
public:
	CAI_ResourceHandler m_Resources;
	int m_lTokens[2] = {0, 0};
	mint OnMessage(const CWObject_Message& _Msg) override;
};

// A server with a list of player objects (the first m_nLocalPlayers of them local),
// game and server registries, and optional navigation.
class CAITestServer : public NWorldTest::CTestWorldServer
{
public:
	std::vector<int> m_liPlayerObjects;
	int m_nLocalPlayers = 0;
	spCRegistry m_spGameReg = new CRegistry_Dynamic;
	spCRegistry m_spServerReg = new CRegistry_Dynamic;
	CWorld_BlockNav* m_pBlockNav = nullptr;              // not owned
	CWorld_Navgraph_Pathfinder* m_pPathFinder = nullptr; // not owned
	std::vector<CTestBlocker> m_lBlockers;
	int m_nTraces = 0;
	struct CWire
	{
		CVec3Dfp32 m_From, m_To;
		uint32 m_Color;
	};
	std::vector<CWire> m_lWires; // every debug line drawn
	void Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32, bool) override
	{
		m_lWires.push_back({_p0, _p1, uint32(_Color)});
	}
	int m_NextGUID = 1000;
	int Player_GetNum() override { return int(m_liPlayerObjects.size()); }
	// Target selections by object name, case-insensitively, as the server files them.
	void Selection_AddTarget(int _iSel, const char* _pName) override
	{
		for (size_t i = 1; i < m_lspObjects.size(); i++)
			if (m_lspObjects[i] && CStr(m_lspObjects[i]->m_Name).CompareNoCase(_pName) == 0)
				Selection_AddObject(_iSel, int(i));
	}
	int Object_GetGUID(int _iObj) override
	{
		CWObject* pObj = Object_Get(_iObj);
		return pObj ? pObj->m_GUID : 0;
	}
	// The nearest blocker the segment meets; _iExclude's body is skipped. Without
	// blockers, the world's own trace.
	bool Phys_IntersectLine_2(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectIntersectFlags, int _ObjectFlags,
		int _MediumFlags, CCollisionInfo* _pInfo, int _iExclude) override;
	// Puts a new object into the slot of _iObj (the old one's index reused), with a
	// new GUID.
	void ReuseIndex(int _iObj, CWObject* _pNew);
	int Player_GetObjectIndex(int _iPlayer) override { return m_liPlayerObjects.at(size_t(_iPlayer)); }
	bool Player_IsLocal(int _iPlayer) override { return _iPlayer >= 0 && _iPlayer < m_nLocalPlayers; }
	CRegistry* Registry_GetGame() override { return m_spGameReg; }
	CRegistry* Registry_GetServer() override { return m_spServerReg; }
	CWorld_BlockNav* GetBlockNav() override { return m_pBlockNav; }
	CWorld_Navgraph_Pathfinder* GetPathFinder() override { return m_pPathFinder; }
};

// A processor clock that moves by m_Step cycles at every reading (stands still with
// the default step of 0).
class CTestAIClock : public CAI_Clock
{
public:
	uint64 m_Cycles = 1000000;
	uint64 m_Step = 0;
	fp64 m_Rate = 1000000.0; // one cycle per microsecond
	// Readings so far; the reading numbered m_JumpAtRead (counted from 1, 0 for none)
	// comes m_Jump cycles later, as if the thread had been held up there.
	uint64 m_nReads = 0;
	uint64 m_JumpAtRead = 0;
	uint64 m_Jump = 0;
	uint64 GetCycles() override
	{
		m_Cycles += m_Step;
		if (++m_nReads == m_JumpAtRead)
			m_Cycles += m_Jump;
		return m_Cycles;
	}
	fp64 GetCyclesPerSecond() override { return m_Rate; }
};

// An object holding a path search: answers the take-back message 0x6003 with
// m_bGivesBack and records the kinds it was asked for.
class CTestSearchHolder : public CWObject
{
public:
	bool m_bGivesBack = true;
	std::vector<int> m_lTakeBacks;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg != 0x6003)
			return CWObject::OnMessage(_Msg);
		m_lTakeBacks.push_back(_Msg.m_Param0);
		return m_bGivesBack ? 1 : 0;
	}
};

// A behaviour of any code that counts its ticks and its resets.
class CTestBehaviour : public CAI_Behaviour
{
public:
	int m_nTicks = 0;
	int m_nResets = 0;
	int m_PathPrio = -1; // -1: the base's answer
	bool m_bValid = true;
	std::vector<int> m_lModes;
	CTestBehaviour(CAI_Core* _pAI, int _Type) : CAI_Behaviour(_pAI, _Type) {}
	void OnTakeAction() override { m_nTicks++; }
	void Reset() override
	{
		m_nResets++;
		CAI_Behaviour::Reset();
	}
	bool IsValid() override { return m_bValid && CAI_Behaviour::IsValid(); }
	void SetMode(int _Mode) override
	{
		m_lModes.push_back(_Mode);
		CAI_Behaviour::SetMode(_Mode);
	}
	int GetPathPrio(fp32 _Closeness) override
	{
		return (m_PathPrio >= 0) ? m_PathPrio : CAI_Behaviour::GetPathPrio(_Closeness);
	}
};

// An action of a given type and device mask that records, in the shared event list,
// "NAME take", "NAME stop" and "NAME aim"; its OnAim answers m_bAims.
class CTestAction : public CAI_Action
{
public:
	static std::vector<std::string> ms_lEvents;
	std::string m_Name;
	int m_DeviceMask = 0;
	bool m_bAims = false;
	CStr m_DebugText;
	CTestAction(CAI_ActionHandler* _pHandler, int _Type, int _Priority, const char* _pName = "a")
		: CAI_Action(_pHandler, _Priority), m_Name(_pName)
	{
		m_Type = uint8(_Type);
	}
	int GetDeviceMask() override { return m_DeviceMask; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override { _Estimate.Clear(); }
	void OnTakeAction() override { ms_lEvents.push_back(m_Name + " take"); }
	void OnStop() override
	{
		ms_lEvents.push_back(m_Name + " stop");
		CAI_Action::OnStop();
	}
	bool OnAim(CMat4Dfp32&) override
	{
		ms_lEvents.push_back(m_Name + " aim");
		return m_bAims;
	}
	CStr GetDebugText() override { return m_DebugText; }
};

// A world with the character (index 1, at the origin facing heading 0) and the game
// object (index 2), and one core bound to the character with a test behaviour and
// personality.
class AIWorld : public NWorldTest::WObjWorld
{
public:
	CTestAIChar* m_pChar = nullptr;
	CTestGameObject* m_pGame = nullptr;
	spCAI_Core m_spAI;

	void SetUp() override;
	void TearDown() override;

	CAITestServer* S() { return static_cast<CAITestServer*>(m_spServer.Get()); }
	// A new character added to the server, with a GUID of its own.
	CTestAIChar* NewChar();
	CTestTeam* NewTeam();
	// Gives the core a behaviour and a personality, so that it is valid.
	static void MakeValid(CAI_Core* _pAI);
	// The game tick of the server.
	void SetTick(int _Tick) { S()->m_GameTick = _Tick; }
	// One AI tick of the devices: every device refreshed.
	void RefreshDevices(CAI_Core* _pAI);
	// A registry node from registry text (its first child when _bFirst).
	static spCRegistry Key(const std::string& _Text);
	// A key of that name and value, the value written as a quoted text.
	static spCRegistry Key(const std::string& _Name, const std::string& _Value)
	{
		return Key("*" + _Name + " \"" + _Value + "\"\n");
	}
	// The console lines written while _f runs.
	template <class F>
	std::vector<std::string> ConsoleOf(F _f)
	{
		const size_t n = m_Con.m_lLines.size();
		_f();
		return std::vector<std::string>(m_Con.m_lLines.begin() + std::ptrdiff_t(n), m_Con.m_lLines.end());
	}
};
} // namespace NAITest

#endif
