// The script handler: its action slots and the devices they ask, scripted animations,
// its debug text, and the following of engine path objects on the ground, in the air
// and by riding them.
#include "AIPathSupport.h"

#include "Wrpg/WRPGItem.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace NAITest;

namespace
{
// A path object standing at its matrix. It records the run/wait impulses (0x110) it
// gets, answers its time (0x210) and its matrix at any time (0x204), and steps along
// (0x212) by moving its step point along m_StepDir by the distance asked, unless it
// has come to its end (m_bAtEnd), where the step point stays.
class CTestPathObject : public CWObject
{
public:
	std::vector<std::pair<int, int>> m_lRuns; // (param0, sender)
	CVec3Dfp32 m_StepPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CVec3Dfp32 m_StepDir = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	bool m_bAtEnd = false;
	int m_nSteps = 0;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		switch (_Msg.m_Msg)
		{
		case 0x110: m_lRuns.emplace_back(_Msg.m_Param0, _Msg.m_iSender); return 1;
		case 0x210:
			if (_Msg.m_pData && _Msg.m_DataSize >= 4)
				*static_cast<fp32*>(_Msg.m_pData) = 1.0f;
			return 1;
		case 0x204: *static_cast<CMat4Dfp32*>(_Msg.m_pParam1) = m_LinkedPos; return 1;
		case 0x212:
		{
			m_nSteps++;
			if (!m_bAtEnd)
				m_StepPos = m_StepPos + m_StepDir * _Msg.m_VecParam0.x;
			CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
			Mat.Unit();
			Mat.SetRow(0, m_StepDir);
			Mat.SetRow(3, m_StepPos);
			return 1;
		}
		default: return CWObject::OnMessage(_Msg);
		}
	}
	void PlaceAt(const CVec3Dfp32& _Pos)
	{
		m_Pos.Unit();
		m_Pos.SetRow(3, _Pos);
		m_LinkedPos = m_Pos;
		m_LastPos = m_Pos;
		m_StepPos = _Pos;
	}
};

// A character that can take the second scripted flying mode (answers 0x1065 with 3).
class CFlyingChar : public CTestAIChar
{
public:
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg == 0x1065)
			return 3;
		return CTestAIChar::OnMessage(_Msg);
	}
};

// A core that records what the script handler asks of its aiming and weapon
// operations: "stub27", "aimat N", "aim N" and "use N".
class CRecordingCore : public CAI_Core
{
public:
	std::vector<std::string> m_lCalls;
	void OnStub27(const CVec3Dfp32*) override { m_lCalls.push_back("stub27"); }
	void AimAtPosition(const CVec3Dfp32&, int _Value, bool _bNoElevation) override
	{
		m_lCalls.push_back("aimat " + std::to_string(_Value) + (_bNoElevation ? " flat" : ""));
	}
	void OnAimWeapon(CAI_AgentInfo* _pAgent) override { m_lCalls.push_back("aim " + std::to_string(_pAgent->m_iObject)); }
	void OnUseWeapon(CAI_AgentInfo* _pAgent) override { m_lCalls.push_back("use " + std::to_string(_pAgent->m_iObject)); }
	// Every movement asked for, as (destination, speed); the movement itself is made.
	std::vector<std::pair<CVec3Dfp32, fp32>> m_lMoves;
	void MoveTo(const CVec3Dfp32& _Pos, fp32 _Speed, int _Mode) override
	{
		m_lMoves.emplace_back(_Pos, _Speed);
		CAI_Core::MoveTo(_Pos, _Speed, _Mode);
	}
};

// A usable weapon of a given type whose item has the given identifier.
class CKindWeapon : public CAI_Weapon
{
public:
	CKindWeapon(CAI_Core* _pAI, int _Type, int _Id) : CAI_Weapon(_pAI, NewItem(_Id), _Type) {}
	bool IsUnusable() override { return false; }
	static CRPG_Object_Item* NewItem(int _Id)
	{
		CRPG_Object_Item* p = new CRPG_Object_Item;
		p->m_Identifier = _Id;
		return p;
	}
};

// A weapon that can hit every agent but those in m_liMissed.
class CHitAllWeapon : public CAI_Weapon
{
public:
	std::vector<int> m_liMissed;
	CHitAllWeapon(CAI_Core* _pAI) : CAI_Weapon(_pAI, nullptr, 0) {}
	void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pTarget, int, const CAI_FightSituation&) override
	{
		_Est.Clear();
		if (std::find(m_liMissed.begin(), m_liMissed.end(), int(_pTarget->m_iObject)) == m_liMissed.end())
			_Est.Set(CAI_ActionEstimate::VALUE_OFFENSIVE, 40);
	}
};

class AIScriptHandler : public AIPathWorld
{
public:
	// Puts a recording core in the place of the fixture's core.
	CRecordingCore* UseRecordingCore()
	{
		CRecordingCore* p = new CRecordingCore;
		m_spAI = p;
		Rebind();
		MakeValid(p);
		return p;
	}
	CAI_ScriptHandler& Script() { return m_spAI->m_Script; }
	// A flying character at (10, 30) with an AI of its own, set on a teleport path that
	// starts at (12, 30).
	spCAI_Core FlyerOnATeleportPath(CFlyingChar*& _pChar, CTestPathObject*& _pPath)
	{
		_pChar = new CFlyingChar;
		_pChar->m_GUID = S()->m_NextGUID++;
		S()->Add(_pChar);
		_pChar->Place(At(10, 30), 0.0f);
		spCAI_Core spAI = new CAI_Core;
		spAI->Init(_pChar, S());
		MakeValid(spAI);
		_pPath = NewPath(At(12, 30));
		spAI->m_Script.SetPath(_pPath->m_iObject, CAI_ScriptHandler::PATH_TELEPORT);
		return spAI;
	}
	void SetUp() override
	{
		AIPathWorld::SetUp();
		PlaceChar(At(10, 20));
		SetTick(100);
	}
	void PlaceChar(const CVec3Dfp32& _Pos, fp32 _Heading = 0.0f)
	{
		m_pChar->Place(_Pos, _Heading);
		m_pChar->m_LastPos = m_pChar->m_LinkedPos;
	}
	CTestPathObject* NewPath(const CVec3Dfp32& _Pos)
	{
		CTestPathObject* p = new CTestPathObject;
		S()->Add(p);
		p->PlaceAt(_Pos);
		return p;
	}
	// One tick: the devices reset, then the script handler's tick.
	void Tick()
	{
		RefreshDevices(m_spAI);
		Script().OnTakeAction();
		S()->m_GameTick++;
	}
	std::vector<int> MessagesOf(int _Msg) { return m_pChar->MessagesOf(_Msg); }
};
} // namespace

// ---------------------------------------------------------------------------------
// Action slots
// ---------------------------------------------------------------------------------
TEST_F(AIScriptHandler, ANewHandlerHoldsNothing)
{
	CAI_ScriptHandler H;
	EXPECT_EQ(H.m_iAnim, -1);
	EXPECT_EQ(H.m_iWeaponParam, -1);
	EXPECT_EQ(H.m_iItemParam, -1);
	EXPECT_EQ(H.m_iHoldObject, -1);
	EXPECT_TRUE(IsNoPos(H.m_FollowPos));
	EXPECT_TRUE(IsNoPos(H.m_MovePos));
	EXPECT_FALSE(H.IsActive()); // no core
	EXPECT_FALSE(Script().IsActive());
	EXPECT_EQ(Script().GetDebugText(), CStr());
}

TEST_F(AIScriptHandler, CrouchToggles)
{
	Script().SetAction(CAI_ScriptHandler::ACTION_CROUCH, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(Script().IsActive());
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceStance.m_Stance, CAI_Device_Stance::STANCE_CROUCH);
	EXPECT_EQ(m_spAI->m_DeviceStance.m_bHold, 0);
	// It stays until given again, which empties the slot.
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_STANCE], CAI_ScriptHandler::ACTION_CROUCH);
	Script().SetAction(CAI_ScriptHandler::ACTION_CROUCH, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_STANCE], 0);
	EXPECT_FALSE(Script().IsActive());
}

TEST_F(AIScriptHandler, MoveToEmptiesItselfWithinEightUnits)
{
	Script().SetAction(CAI_ScriptHandler::ACTION_MOVETO, 0, At(20, 20));
	ASSERT_FALSE(IsNoPos(Script().m_MovePos));
	EXPECT_EQ(Script().m_MovePos.x, At(20, 20).x);
	m_spAI->m_bScriptControl = 1;
	Tick();
	// Still on its way: the move stays and the movement may escape.
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], CAI_ScriptHandler::ACTION_MOVETO);
	EXPECT_EQ(m_spAI->m_bScriptControl, 0);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	// 7 units short it has arrived.
	PlaceChar(At(20, 20) - CVec3Dfp32(7.0f, 0.0f, 0.0f));
	Tick();
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], 0);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.Length(), 0.0f);
}

TEST_F(AIScriptHandler, AttackOnAnUnknownTargetAsksTheWeaponOnceForModeOne)
{
	CTestAIChar* pStranger = NewChar();
	pStranger->Place(At(30, 20), 0.0f);
	Script().SetAction(CAI_ScriptHandler::ACTION_ATTACK, pStranger->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], CAI_ScriptHandler::ACTION_ATTACK);
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 1);
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], 0);
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], 0);
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 0);
	// Attack 0 empties both slots at once.
	Script().SetAction(CAI_ScriptHandler::ACTION_ATTACK, pStranger->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Script().SetAction(CAI_ScriptHandler::ACTION_ATTACK, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_FALSE(Script().IsActive());
}

TEST_F(AIScriptHandler, SlotsWaitForTheirDevicesAndOneShotsEmpty)
{
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, Zero);
	Script().SetAction(CAI_ScriptHandler::ACTION_USEWEAPON, 5, Zero);
	Script().SetAction(CAI_ScriptHandler::ACTION_SWITCHITEM, -1, Zero);
	RefreshDevices(m_spAI);
	m_spAI->m_DeviceJump.CAI_Device::Use(false); // someone else took the jump this tick
	Script().OnPerformActions();
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_JUMP], CAI_ScriptHandler::ACTION_JUMP);
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], 0);
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_HoldTicks, 5);
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 3); // the previous item
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceJump.m_bJump, 1);
	EXPECT_FALSE(Script().IsActive());
	// A weapon switch waits while the character's hands are busy (attribute 2).
	m_pChar->m_Attribute2 = 1;
	m_spAI->m_DeviceWeapon.m_HoldTicks = -1; // the use has run out
	Script().SetAction(CAI_ScriptHandler::ACTION_SWITCHWEAPON, 0, Zero);
	Tick();
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], CAI_ScriptHandler::ACTION_SWITCHWEAPON);
	m_pChar->m_Attribute2 = 0;
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 2); // the next weapon
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], 0);
}

TEST_F(AIScriptHandler, ClearEndsEverythingAndKeepsTheHeading)
{
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	PlaceChar(At(10, 20), 0.25f);
	m_spAI->m_fOwnHeading = -1.0f;
	Script().SetAction(CAI_ScriptHandler::ACTION_VECTORMOVE, 0, Zero);
	Script().SetHold(5, 2);
	Script().SetAnimation(7, true);
	EXPECT_EQ(Script().m_iHoldObject, 5);
	Script().Clear();
	EXPECT_FALSE(Script().IsActive());
	EXPECT_EQ(Script().m_iHoldObject, -1);
	EXPECT_NEAR(m_spAI->m_fDefaultHeading, 0.25f, 1e-5f);
	// The torso animation was stopped on the character.
	ASSERT_FALSE(m_pChar->m_lAnimations.empty());
	EXPECT_EQ(m_pChar->m_lAnimations.back(), std::make_pair(0, 1));
}

// ---------------------------------------------------------------------------------
// Animations
// ---------------------------------------------------------------------------------
TEST_F(AIScriptHandler, AnimationHoldsTheDeviceThenEnds)
{
	CTestBehaviour* pBehaviour = static_cast<CTestBehaviour*>(m_spAI->m_spBehaviour.Get());
	RefreshDevices(m_spAI);
	Script().SetAnimation(12, false);
	EXPECT_EQ(pBehaviour->m_nResets, 1);
	EXPECT_FALSE(m_spAI->m_DeviceAnimation.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceAnimation.m_bLocked, 1); // taken without a request
	int nTicks = 0;
	while (Script().m_iAnim != -1 && nTicks < 10)
	{
		Tick();
		nTicks++;
	}
	EXPECT_EQ(nTicks, 2);
	EXPECT_TRUE(m_spAI->m_DeviceAnimation.IsAvailable());
	// A second animation holds it just as long.
	Script().SetAnimation(13, false);
	nTicks = 0;
	while (Script().m_iAnim != -1 && nTicks < 10)
	{
		Tick();
		nTicks++;
	}
	EXPECT_EQ(nTicks, 2);
	// No animation asks no restart; it keeps the device for the rest of the tick it is
	// given in, and from then on the device is free.
	Script().SetAnimation(-1, false);
	EXPECT_EQ(pBehaviour->m_nResets, 2);
	EXPECT_FALSE(m_spAI->m_DeviceAnimation.IsAvailable());
	Tick();
	EXPECT_TRUE(m_spAI->m_DeviceAnimation.IsAvailable());
	// A tick on which someone else took the animation device does not count.
	Script().SetAnimation(14, false);
	RefreshDevices(m_spAI);
	m_spAI->m_DeviceAnimation.CAI_Device::Use(true);
	Script().OnTakeAction();
	EXPECT_EQ(Script().m_iAnimHold, 0);
	nTicks = 0;
	while (Script().m_iAnim != -1 && nTicks < 10)
	{
		Tick();
		nTicks++;
	}
	EXPECT_EQ(nTicks, 2);
}

// ---------------------------------------------------------------------------------
// Debug text
// ---------------------------------------------------------------------------------
TEST_F(AIScriptHandler, DebugTexts)
{
	const CVec3Dfp32 v(1.0f, 2.5f, -3.0f);
	CTestPathObject* pPath = NewPath(At(40, 20));
	const CStr PathName = m_spAI->GetDebugName(pPath->m_iObject);
	const CStr CharName = m_spAI->GetDebugName(m_pChar->m_iObject);
	struct
	{
		int m_Action, m_Value;
		const char* m_pText;
	} const lCases[] = {
		{CAI_ScriptHandler::ACTION_VECTORMOVE, 0, "Vector move (1.000,2.500,-3.000) "},
		{CAI_ScriptHandler::ACTION_VECTORLOOK, 0, "Vector look (1.000,2.500,-3.000) "},
		{CAI_ScriptHandler::ACTION_CROUCH, 0, "Crouch "},
		{CAI_ScriptHandler::ACTION_JUMP, 0, "Jump "},
		{CAI_ScriptHandler::ACTION_SWITCHWEAPON, -1, "Switch weapon previous "},
		{CAI_ScriptHandler::ACTION_SWITCHWEAPON, 0, "Switch weapon next "},
		{CAI_ScriptHandler::ACTION_SWITCHITEM, 6, "Switch item 6 "},
		{CAI_ScriptHandler::ACTION_USEWEAPON, 3, "Use weapon "},
		{CAI_ScriptHandler::ACTION_USEITEM, 3, "Use item "},
		{CAI_ScriptHandler::ACTION_AGGRESSIVE, 0, "Aggressive Aggressive "},
	};
	for (const auto& c : lCases)
	{
		Script().Clear();
		Script().SetAction(c.m_Action, c.m_Value, v);
		EXPECT_EQ(Script().GetDebugText(), CStr("Scripting: ") + c.m_pText) << c.m_Action;
	}
	// Object actions name their target.
	const int iChar = m_pChar->m_iObject;
	const struct
	{
		int m_Action;
		CStr m_Text;
	} lObjectCases[] = {
		{CAI_ScriptHandler::ACTION_LOOKAT, CStr("Look at") + CharName + " "},
		{CAI_ScriptHandler::ACTION_SNAPLOOKAT, CStr("Snap look at") + CharName + " "},
		{CAI_ScriptHandler::ACTION_AIMAT, CStr("Aim at") + CharName + " "},
		{CAI_ScriptHandler::ACTION_ATTACK, CStr("Attack ") + CharName + "Attack " + CharName},
	};
	for (const auto& c : lObjectCases)
	{
		Script().Clear();
		Script().SetAction(c.m_Action, iChar, v);
		EXPECT_EQ(Script().GetDebugText(), CStr("Scripting: ") + c.m_Text) << c.m_Action;
	}
	// An animation, then a path with its flags.
	Script().Clear();
	Script().SetAnimation(4, true);
	EXPECT_EQ(Script().GetDebugText(), CStr("Scripting: Torso Animation index 4"));
	Script().Clear();
	Script().SetPath(pPath->m_iObject, CAI_ScriptHandler::PATH_FORCE | CAI_ScriptHandler::PATH_FLY |
											 CAI_ScriptHandler::PATH_RELATIVE);
	EXPECT_EQ(Script().GetDebugText(), CStr("Scripting: Force Fly Relative Following path ") + PathName + " ");
	// The core's text carries it.
	EXPECT_NE(m_spAI->GetDebugString().Find("Scripting: Force Fly Relative"), -1);
}

// ---------------------------------------------------------------------------------
// Path objects
// ---------------------------------------------------------------------------------
TEST_F(AIScriptHandler, SetPathWaitsForAFarCharacterAndRunsForANearOne)
{
	CTestPathObject* pFar = NewPath(At(40, 20));
	Script().SetPath(pFar->m_iObject, 0);
	EXPECT_EQ(Script().m_bApproaching, 1);
	ASSERT_EQ(pFar->m_lRuns.size(), 1u);
	EXPECT_EQ(pFar->m_lRuns[0], std::make_pair(0, int(m_pChar->m_iObject)));
	CTestPathObject* pNear = NewPath(At(10, 20) + CVec3Dfp32(15.0f, 0.0f, 0.0f));
	Script().SetPath(pNear->m_iObject, 0);
	EXPECT_EQ(Script().m_bApproaching, 0);
	ASSERT_EQ(pNear->m_lRuns.size(), 1u);
	EXPECT_EQ(pNear->m_lRuns[0].first, 1);
	// At 16 units it is not there yet.
	CTestPathObject* pEdge = NewPath(At(10, 20) + CVec3Dfp32(16.0f, 0.0f, 0.0f));
	Script().SetPath(pEdge->m_iObject, 0);
	EXPECT_EQ(Script().m_bApproaching, 1);
	ASSERT_EQ(pEdge->m_lRuns.size(), 1u);
	EXPECT_EQ(pEdge->m_lRuns[0].first, 0);
	// Forced, relative and teleporting paths are not told.
	CTestPathObject* pForced = NewPath(At(40, 20));
	Script().SetPath(pForced->m_iObject, CAI_ScriptHandler::PATH_FORCE);
	EXPECT_TRUE(pForced->m_lRuns.empty());
}

TEST_F(AIScriptHandler, TheSamePathAndFlagsAgainChangeNothing)
{
	CTestPathObject* pPath = NewPath(At(40, 20));
	CTestBehaviour* pBehaviour = static_cast<CTestBehaviour*>(m_spAI->m_spBehaviour.Get());
	Script().SetPath(pPath->m_iObject, 0);
	Tick();
	Tick();
	const CVec3Dfp32 Follow = Script().m_FollowPos;
	const int FollowTick = Script().m_iFollowTick;
	const size_t nRuns = pPath->m_lRuns.size();
	Script().SetPath(pPath->m_iObject, 0);
	EXPECT_EQ(pBehaviour->m_nResets, 1);
	EXPECT_EQ(Script().m_FollowPos.x, Follow.x);
	EXPECT_EQ(Script().m_iFollowTick, FollowTick);
	EXPECT_EQ(pPath->m_lRuns.size(), nRuns);
	// Other flags start afresh.
	Script().SetPath(pPath->m_iObject, CAI_ScriptHandler::PATH_FORCE);
	EXPECT_EQ(pBehaviour->m_nResets, 2);
	EXPECT_TRUE(IsNoPos(Script().m_FollowPos));
}

TEST_F(AIScriptHandler, RelativeAloneDoesNotMove)
{
	CTestPathObject* pPath = NewPath(At(40, 20));
	Script().SetPath(pPath->m_iObject, CAI_ScriptHandler::PATH_RELATIVE);
	pPath->m_LastPos.SetRow(3, pPath->m_LinkedPos.GetRow(3) - CVec3Dfp32(10.0f, 0.0f, 0.0f));
	Tick();
	EXPECT_TRUE(m_spAI->m_DeviceMove.IsAvailable());
	// With Force it copies the path's movement of the last tick.
	Script().SetPath(pPath->m_iObject, CAI_ScriptHandler::PATH_RELATIVE | CAI_ScriptHandler::PATH_FORCE);
	Tick();
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_GT(m_spAI->m_DeviceMove.m_Move.Length(), 0.0f);
}

TEST_F(AIScriptHandler, GroundPathIsApproachedThenFollowedUntilItStops)
{
	// Walking 10 units a tick (reach 64, steps of 20 along the path).
	m_pChar->m_lSpeeds[1] = 10.0f;
	m_spAI->m_fIdleSpeed = 10.0f;
	// The path starts 20 units ahead: the character walks to it by path finding.
	CTestPathObject* pPath = NewPath(At(10, 20) + CVec3Dfp32(20.0f, 0.0f, 0.0f));
	Script().SetPath(pPath->m_iObject, 0);
	ASSERT_EQ(Script().m_bApproaching, 1);
	Tick();
	ASSERT_FALSE(IsNoPos(Script().m_FollowPos));
	EXPECT_NEAR(Script().m_FollowPos.x, pPath->m_LinkedPos.GetRow(3).x, 8.0f);
	EXPECT_EQ(pPath->m_lRuns.back().first, 0); // wait for me
	// Arrived: the character is on the path and steers at the point it steps to.
	PlaceChar(Script().m_FollowPos);
	Tick();
	EXPECT_EQ(Script().m_bApproaching, 0);
	EXPECT_EQ(Script().m_bPathStopped, 0);
	EXPECT_NEAR(Script().m_FollowPos.x, pPath->m_LinkedPos.GetRow(3).x + 20.0f, 1e-3f);
	EXPECT_GT(m_spAI->m_DeviceMove.m_Move.Length(), 0.0f);

	// The path comes to its end pointing along +y: once the character reaches the last
	// point it stands and turns a tenth of the way from +x towards +y.
	pPath->m_bAtEnd = true;
	pPath->m_StepDir = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	PlaceChar(Script().m_FollowPos);
	Tick();
	ASSERT_EQ(Script().m_bPathStopped, 1);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.Length(), 0.0f);
	const CVec3Dfp32 Fwd = m_pChar->m_Pos.GetRow(0);
	const fp32 Turned = std::atan2(Fwd.y, Fwd.x); // towards +y
	EXPECT_GT(Turned, 0.05f);
	EXPECT_LT(Turned, 0.5f);
	// It stays standing while the path stays.
	Tick();
	EXPECT_EQ(Script().m_bPathStopped, 1);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.Length(), 0.0f);
}

TEST_F(AIScriptHandler, DestroyedPathEndsFollowingAndLeavesTheFlyingModes)
{
	CFlyingChar* pChar = nullptr;
	CTestPathObject* pPath = nullptr;
	spCAI_Core spAI = FlyerOnATeleportPath(pChar, pPath);
	RefreshDevices(spAI);
	spAI->m_Script.OnTakeAction();
	// Riding: the first tick jumps into both flying modes and puts the character on the path.
	EXPECT_EQ(pChar->MessagesOf(0x104D), std::vector<int>{0});
	EXPECT_EQ(pChar->MessagesOf(0x1064), std::vector<int>{0});
	EXPECT_EQ(spAI->m_DeviceJump.m_bJump, 1);
	EXPECT_EQ(pChar->m_Pos.GetRow(3).x, pPath->m_LinkedPos.GetRow(3).x);
	// The path object goes; the next tick ends following and leaves both modes.
	S()->m_lspObjects[size_t(pPath->m_iObject)] = nullptr;
	RefreshDevices(spAI);
	spAI->m_Script.OnTakeAction();
	EXPECT_EQ(spAI->m_Script.m_iPathObject, 0);
	EXPECT_EQ(pChar->MessagesOf(0x104D), (std::vector<int>{0, 1}));
	EXPECT_EQ(pChar->MessagesOf(0x1064), (std::vector<int>{0, 1}));
	EXPECT_FALSE(spAI->m_Script.IsActive());
}

TEST_F(AIScriptHandler, FlyWithVelocitySteersAtTheFarPathAtIdleSpeed)
{
	CRecordingCore* pCore = UseRecordingCore();
	CTestPathObject* pPath = NewPath(At(10, 20) + CVec3Dfp32(300.0f, 0.0f, 0.0f));
	m_spAI->m_fIdleSpeed = 50.0f;
	Script().SetPath(pPath->m_iObject, CAI_ScriptHandler::PATH_FLY | CAI_ScriptHandler::PATH_FLYVELOCITY);
	Tick();
	EXPECT_NEAR(m_pChar->m_PhysVelocity.x, 50.0f, 1e-3f);
	EXPECT_EQ(pPath->m_lRuns.back().first, 0);
	EXPECT_EQ(Script().m_bPathJumped, 1);
	EXPECT_EQ(pCore->m_lCalls, std::vector<std::string>{"stub27"}); // the relative look point
	// Within the idle speed it is on the path and moves with it.
	PlaceChar(pPath->m_LinkedPos.GetRow(3) - CVec3Dfp32(10.0f, 0.0f, 0.0f));
	Tick();
	EXPECT_EQ(Script().m_bApproaching, 0);
	EXPECT_EQ(pPath->m_lRuns.back().first, 1);
	EXPECT_NEAR(m_pChar->m_PhysVelocity.x, 10.0f, 1e-3f);
}

// ---------------------------------------------------------------------------------
// More of the action slots
// ---------------------------------------------------------------------------------
TEST_F(AIScriptHandler, ActionsWithoutMeaningStoreNothing)
{
	for (int Action : {0, 14, 15, 16, 18, 99, -3})
	{
		Script().SetAction(Action, 5, At(20, 20));
		EXPECT_FALSE(Script().IsActive()) << Action;
		EXPECT_EQ(Script().m_iTarget, 0) << Action;
		EXPECT_TRUE(IsNoPos(Script().m_MovePos)) << Action;
	}
}

TEST_F(AIScriptHandler, AVectorLookTurnsOnceByItsVector)
{
	Script().SetVectorAction(CAI_ScriptHandler::ACTION_VECTORLOOK, CVec3Dfp32(0.0f, 0.1f, 0.25f));
	Tick();
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.y, 0.1f, 1e-6f);
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.z, 0.25f, 1e-6f);
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], 0);
	// Without a vector the look is held still.
	Script().SetVectorAction(CAI_ScriptHandler::ACTION_VECTORLOOK, NOPOS);
	Tick();
	EXPECT_FALSE(m_spAI->m_DeviceLook.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceLook.m_Change, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], 0);
}

TEST_F(AIScriptHandler, WeaponSwitchesByKindAndItemSwitchesByType)
{
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	// (parameter, the weapons held) -> weapon device mode and parameter
	const struct
	{
		int m_Param;
		int m_lTypes[2];
		int m_Mode, m_Id;
	} lCases[] = {
		{-2, {CAI_Weapon::TYPE_MELEE, CAI_Weapon::TYPE_RANGED}, 4, CAI_Weapon::TYPE_RANGED},
		{-3, {CAI_Weapon::TYPE_RANGED, CAI_Weapon::TYPE_MELEE}, 4, CAI_Weapon::TYPE_MELEE},
		{-4, {CAI_Weapon::TYPE_MELEE, CAI_Weapon::TYPE_NONWEAPON}, 4, CAI_Weapon::TYPE_NONWEAPON},
		{-5, {CAI_Weapon::TYPE_MELEE, CAI_Weapon::TYPE_MELEE_TORCH}, 4, CAI_Weapon::TYPE_MELEE_TORCH},
		{-1, {CAI_Weapon::TYPE_MELEE, CAI_Weapon::TYPE_RANGED}, 3, 0}, // the previous weapon
		{7, {CAI_Weapon::TYPE_MELEE, CAI_Weapon::TYPE_RANGED}, 2, 0},  // the next
	};
	for (const auto& c : lCases)
	{
		m_spAI->m_Weapons.m_lspWeapons.clear();
		for (int Type : c.m_lTypes)
			m_spAI->m_Weapons.m_lspWeapons.push_back(new CKindWeapon(m_spAI, Type, Type)); // identified by type
		Script().SetAction(CAI_ScriptHandler::ACTION_SWITCHWEAPON, c.m_Param, Zero);
		Tick();
		EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, c.m_Mode) << c.m_Param;
		if (c.m_Mode == 4)
		{
			EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Param, c.m_Id) << c.m_Param;
		}
		EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], 0) << c.m_Param;
	}
	m_spAI->m_Weapons.m_lspWeapons.clear();

	// Items: 0 the next, a type the item of that type, once one is carried.
	m_spAI->m_Items.m_lspItems.push_back(new CAI_Item(m_spAI, nullptr, CAI_Item::TYPE_POTION));
	Script().SetAction(CAI_ScriptHandler::ACTION_SWITCHITEM, 0, Zero);
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 2);
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_ITEM], 0);
	Script().SetAction(CAI_ScriptHandler::ACTION_SWITCHITEM, CAI_Item::TYPE_POTION, Zero);
	Tick();
	EXPECT_EQ(m_spAI->m_Items.m_WantedType, CAI_Item::TYPE_POTION);
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 2);
	Script().SetAction(CAI_ScriptHandler::ACTION_SWITCHITEM, CAI_Item::TYPE_ARMOUR, Zero);
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceItem.m_Mode, 0); // none carried: nothing asked
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_ITEM], 0);
	// Busy hands hold the item switch back too; an item use holds the device.
	m_pChar->m_Attribute2 = 1;
	Script().SetAction(CAI_ScriptHandler::ACTION_SWITCHITEM, 0, Zero);
	Tick();
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_ITEM], CAI_ScriptHandler::ACTION_SWITCHITEM);
	m_pChar->m_Attribute2 = 0;
	Script().SetAction(CAI_ScriptHandler::ACTION_USEITEM, 6, Zero);
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceItem.m_HoldTicks, 6);
	EXPECT_FALSE(Script().IsActive());
}

TEST_F(AIScriptHandler, LookActionsServeTheirTargetUntilItGoes)
{
	CRecordingCore* pCore = UseRecordingCore();
	CTestAIChar* pStranger = NewChar();
	pStranger->Place(At(30, 20), 0.0f);
	CTestAIChar* pKnown = NewChar();
	pKnown->Place(At(30, 24), 0.0f);
	ASSERT_NE(pCore->m_KB.AddAgent(pKnown->m_iObject), nullptr);
	// (action, target) -> calls of one tick
	const struct
	{
		int m_Action;
		int m_iTarget;
		std::vector<std::string> m_lCalls;
	} lCases[] = {
		{CAI_ScriptHandler::ACTION_LOOKAT, int(pStranger->m_iObject), {"aimat 10"}},
		{CAI_ScriptHandler::ACTION_SNAPLOOKAT, int(pStranger->m_iObject), {"stub27"}},
		{CAI_ScriptHandler::ACTION_AIMAT, int(pStranger->m_iObject), {}}, // only a known agent is aimed at
		{CAI_ScriptHandler::ACTION_AIMAT, int(pKnown->m_iObject), {"aim " + std::to_string(pKnown->m_iObject)}},
	};
	for (const auto& c : lCases)
	{
		Script().Clear();
		Script().SetAction(c.m_Action, c.m_iTarget, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		pCore->m_lCalls.clear();
		Tick();
		EXPECT_EQ(pCore->m_lCalls, c.m_lCalls) << c.m_Action << " " << c.m_iTarget;
		EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], c.m_Action) << c.m_Action; // it stays
	}
	// The target object goes: the look is held still and the action ends.
	S()->m_lspObjects[size_t(pKnown->m_iObject)] = nullptr;
	pCore->m_lCalls.clear();
	Tick();
	EXPECT_TRUE(pCore->m_lCalls.empty());
	EXPECT_EQ(m_spAI->m_DeviceLook.m_Change, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_FALSE(Script().IsActive());
}

TEST_F(AIScriptHandler, AnAttackOnAKnownTargetUsesTheWeaponOrAimsWithBusyHands)
{
	CRecordingCore* pCore = UseRecordingCore();
	CTestAIChar* pTarget = NewChar();
	pTarget->Place(At(30, 20), 0.0f);
	ASSERT_NE(pCore->m_KB.AddAgent(pTarget->m_iObject), nullptr);
	const std::string Id = std::to_string(pTarget->m_iObject);
	Script().SetAction(CAI_ScriptHandler::ACTION_ATTACK, pTarget->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// Busy hands: aimed at, and the attack waits.
	m_pChar->m_Attribute2 = 1;
	Tick();
	EXPECT_EQ(pCore->m_lCalls, std::vector<std::string>{"aim " + Id});
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], CAI_ScriptHandler::ACTION_ATTACK);
	// Free hands: one use, and both slots are done.
	m_pChar->m_Attribute2 = 0;
	pCore->m_lCalls.clear();
	Tick();
	EXPECT_EQ(pCore->m_lCalls, std::vector<std::string>{"use " + Id});
	EXPECT_FALSE(Script().IsActive());
}

TEST_F(AIScriptHandler, AlwaysAggressiveAttacksTheFirstSpottedEnemyWithoutAnOrder)
{
	CRecordingCore* pCore = UseRecordingCore();
	pCore->m_Weapons.m_lspWeapons.push_back(new CHitAllWeapon(pCore));
	pCore->m_Weapons.m_iCurrent = 0;
	auto Known = [&](int _x, int _Relation) {
		CTestAIChar* p = NewChar();
		p->Place(At(_x, 20), 0.5f);
		CAI_AgentInfo* pInfo = pCore->m_KB.AddAgent(p->m_iObject, 0, CAI_AgentInfo::AWARENESS_SPOT, 0, _Relation);
		pInfo->m_Evaluated |= CAI_AgentInfo::RELATION_EVALUATED | CAI_AgentInfo::AWARENESS_EVALUATED;
		return int(p->m_iObject);
	};
	Known(12, CAI_AgentInfo::RELATION_HOSTILE_2); // hostile, not an enemy: passed over
	const int iEnemy = Known(13, CAI_AgentInfo::RELATION_ENEMY);
	pCore->m_UseFlags |= CAI_Core::USEFLAGS_ALWAYSAGGRESSIVE;
	Tick();
	EXPECT_EQ(pCore->m_lCalls, std::vector<std::string>{"use " + std::to_string(iEnemy)});
	EXPECT_EQ(Script().m_iAggressiveTarget, iEnemy);
	EXPECT_FALSE(Script().HasActions()); // no order is stored
	// With the weapon device taken this tick nothing is tried.
	pCore->m_lCalls.clear();
	RefreshDevices(pCore);
	pCore->m_DeviceWeapon.CAI_Device::Use(false);
	Script().OnTakeAction();
	EXPECT_TRUE(pCore->m_lCalls.empty());
}

TEST_F(AIScriptHandler, AnAggressiveOrderPrefersItsTargetThenTheOneItIsFighting)
{
	CRecordingCore* pCore = UseRecordingCore();
	CHitAllWeapon* pWeapon = new CHitAllWeapon(pCore);
	pCore->m_Weapons.m_lspWeapons.push_back(pWeapon);
	pCore->m_Weapons.m_iCurrent = 0;
	auto Known = [&](int _x, int _Relation, int _Awareness) {
		CTestAIChar* p = NewChar();
		p->Place(At(_x, 20), 0.5f);
		pCore->m_KB.AddAgent(p->m_iObject, 0, _Awareness, 0, _Relation);
		return int(p->m_iObject);
	};
	// The ordered target, the enemy being fought and a third spotted enemy; each is an
	// enemy (relation 7) or only hostile (6), can be hit or not.
	struct SCase
	{
		const char* m_pWhat;
		bool m_bBusyHands;
		int m_TargetRelation, m_FoughtRelation;
		bool m_bTargetHit, m_bFoughtHit;
		int m_OtherAwareness;
		const char* m_pCall; // T the target, F the fought enemy, O the other
		char m_FoughtAfter;  // F, O or 0
	};
	const SCase lCases[] = {
		{"busy hands aim at the enemy being fought", true, 7, 7, true, true, 3, "aim F", 'F'},
		{"busy hands aim at the target when the other is no enemy", true, 7, 6, true, true, 3, "aim T", 'F'},
		{"the target first, and the fight ends", false, 7, 7, true, true, 3, "use T", 0},
		{"the fought enemy while the target cannot be hit", false, 7, 7, false, true, 3, "use F", 'F'},
		{"the fought enemy while the target is no enemy", false, 6, 7, true, true, 3, "use F", 'F'},
		{"a new enemy when neither can be hit", false, 7, 7, false, false, 3, "use O", 'O'},
		{"none when the new one is not spotted", false, 7, 7, false, false, 2, "", 0},
	};
	for (const SCase& c : lCases)
	{
		Script().Clear();
		pCore->m_KB.m_lAgents.Init(CAI_AgentInfo(0, &pCore->m_KB));
		pCore->m_KB.m_AgentIndex.Init(-1, 10);
		const int iOther = Known(14, CAI_AgentInfo::RELATION_ENEMY, c.m_OtherAwareness);
		const int iTarget = Known(12, c.m_TargetRelation, 3);
		const int iFought = Known(13, c.m_FoughtRelation, 3);
		pWeapon->m_liMissed.clear();
		if (!c.m_bTargetHit)
			pWeapon->m_liMissed.push_back(iTarget);
		if (!c.m_bFoughtHit)
			pWeapon->m_liMissed.push_back(iFought);
		m_pChar->m_Attribute2 = c.m_bBusyHands ? 1 : 0;
		Script().SetAction(CAI_ScriptHandler::ACTION_AGGRESSIVE, iTarget, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		Script().m_iAggressiveTarget = iFought;
		pCore->m_lCalls.clear();
		Tick();
		auto Id = [&](char _c) { return (_c == 'T') ? iTarget : (_c == 'F') ? iFought : (_c == 'O') ? iOther : 0; };
		const std::string Call(c.m_pCall);
		const std::vector<std::string> lExpected =
			Call.empty() ? std::vector<std::string>{} : std::vector<std::string>{Call.substr(0, 4) + std::to_string(Id(Call[4]))};
		EXPECT_EQ(pCore->m_lCalls, lExpected) << c.m_pWhat;
		EXPECT_EQ(Script().m_iAggressiveTarget, Id(c.m_FoughtAfter)) << c.m_pWhat;
		// The order stays.
		EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], CAI_ScriptHandler::ACTION_AGGRESSIVE) << c.m_pWhat;
		for (int i : {iOther, iTarget, iFought})
			static_cast<CTestAIChar*>(S()->Object_Get(i))->m_bAlive = false;
	}
	m_pChar->m_Attribute2 = 0;
	// The order is served in the look slot: not while the look device is taken, even
	// with the weapon device free.
	Script().Clear();
	const int iEnemy = Known(15, CAI_AgentInfo::RELATION_ENEMY, 3);
	Script().SetAction(CAI_ScriptHandler::ACTION_AGGRESSIVE, iEnemy, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	pCore->m_lCalls.clear();
	RefreshDevices(pCore);
	pCore->m_DeviceLook.CAI_Device::Use(false);
	Script().OnPerformActions();
	EXPECT_TRUE(pCore->m_lCalls.empty());
	RefreshDevices(pCore);
	pCore->m_DeviceWeapon.CAI_Device::Use(false);
	Script().OnPerformActions();
	EXPECT_EQ(pCore->m_lCalls, std::vector<std::string>{"use " + std::to_string(iEnemy)});
	// A new aggressive order forgets the enemy being fought.
	Script().m_iAggressiveTarget = 5;
	Script().SetAction(CAI_ScriptHandler::ACTION_AGGRESSIVE, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Script().m_iAggressiveTarget, 0);
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], CAI_ScriptHandler::ACTION_AGGRESSIVE);
}

TEST_F(AIScriptHandler, AHoldEmptiesTheLookAndMoveSlots)
{
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	// (object, parameter) -> holding object
	const int lCases[][3] = {{5, 2, 5}, {5, 0, -1}};
	for (const auto& c : lCases)
	{
		Script().Clear();
		Script().SetAction(CAI_ScriptHandler::ACTION_VECTORMOVE, 0, Zero);
		Script().SetAction(CAI_ScriptHandler::ACTION_LOOKAT, 7, Zero);
		Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, Zero);
		Script().SetHold(c[0], c[1]);
		EXPECT_EQ(Script().m_iHoldObject, c[2]) << c[1];
		EXPECT_EQ(Script().m_iHoldParam, c[1]);
		EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], 0);
		EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], 0);
		EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_JUMP], CAI_ScriptHandler::ACTION_JUMP);
	}
	// A holding object alone keeps the handler active.
	Script().Clear();
	Script().SetHold(5, 2);
	EXPECT_TRUE(Script().IsActive());
}

TEST_F(AIScriptHandler, ANewAnimationStopsTheOneBefore)
{
	Script().SetAnimation(7, true);
	Script().SetAnimation(8, false);
	ASSERT_EQ(m_pChar->m_lAnimations.size(), 1u);
	EXPECT_EQ(m_pChar->m_lAnimations[0], std::make_pair(0, 1)); // the torso animation stopped
	EXPECT_EQ(Script().m_iAnim, 8);
	EXPECT_EQ(Script().m_bAnimTorso, 0);
	// The move-to text.
	Script().SetAction(CAI_ScriptHandler::ACTION_MOVETO, 0, At(20, 20));
	const CVec3Dfp32 p = Script().m_MovePos;
	EXPECT_EQ(Script().GetDebugText(),
		CStr("Scripting: Animation index 8") + CStr("Move to (%.3f,%.3f,%.3f) ", p.x, p.y, p.z));
}

// ---------------------------------------------------------------------------------
// More of the path following
// ---------------------------------------------------------------------------------
TEST_F(AIScriptHandler, AForcedPathDrawsTheCharacterToIt)
{
	CTestPathObject* pPath = NewPath(At(10, 20) + CVec3Dfp32(100.0f, 0.0f, 0.0f));
	Script().SetPath(pPath->m_iObject, CAI_ScriptHandler::PATH_FORCE);
	// Not while the move device is taken this tick.
	RefreshDevices(m_spAI);
	m_spAI->m_DeviceMove.Use(0.0f, 0.5f, 0.0f, 0);
	Script().OnFollowPath();
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.y, 0.5f);
	Tick();
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_GT(m_spAI->m_DeviceMove.m_Move.x, 0.6f); // straight at it
	EXPECT_NEAR(m_spAI->m_DeviceMove.m_Move.y, 0.0f, 1e-4f);
	EXPECT_TRUE(pPath->m_lRuns.empty());
}

TEST_F(AIScriptHandler, ForcedPathsMoveAtThePacesOfThePathAndOfTheGapToIt)
{
	CRecordingCore* pCore = UseRecordingCore();
	const CVec3Dfp32 CharPos = At(10, 20);
	// (horizontal gap to the path, its height above, its movement of the last tick,
	// AI_IDLESPEED, relative) -> destination (the path, or the character moved as the
	// path moved) and speed
	const struct
	{
		fp32 m_Gap, m_Height;
		CVec3Dfp32 m_Move;
		fp32 m_IdleSpeed;
		bool m_bRelative;
		fp32 m_Speed;
	} lCases[] = {
		{100.0f, 0.0f, CVec3Dfp32(0.0f, 0.0f, 0.0f), 200.0f, false, 100.0f},
		{30.0f, 40.0f, CVec3Dfp32(0.0f, 0.0f, 0.0f), 200.0f, false, 30.0f}, // the height does not count
		{30.0f, 0.0f, CVec3Dfp32(30.0f, 40.0f, 0.0f), 200.0f, false, 50.0f},
		{100.0f, 0.0f, CVec3Dfp32(0.0f, 0.0f, 0.0f), 40.0f, false, 40.0f},
		{100.0f, 0.0f, CVec3Dfp32(0.0f, 30.0f, 40.0f), 200.0f, true, 50.0f},
		{100.0f, 0.0f, CVec3Dfp32(0.0f, 30.0f, 40.0f), 20.0f, true, 20.0f},
	};
	for (const auto& c : lCases)
	{
		CTestPathObject* pPath = NewPath(CharPos + CVec3Dfp32(c.m_Gap, 0.0f, c.m_Height));
		pPath->m_LastPos.SetRow(3, pPath->m_LinkedPos.GetRow(3) - c.m_Move);
		pCore->m_fIdleSpeed = c.m_IdleSpeed;
		Script().SetPath(pPath->m_iObject,
			c.m_bRelative ? (CAI_ScriptHandler::PATH_FORCE | CAI_ScriptHandler::PATH_RELATIVE) : CAI_ScriptHandler::PATH_FORCE);
		pCore->m_lMoves.clear();
		Tick();
		ASSERT_EQ(pCore->m_lMoves.size(), 1u) << c.m_Gap << " " << c.m_bRelative;
		const CVec3Dfp32 Dest = c.m_bRelative ? CharPos + c.m_Move : pPath->m_LinkedPos.GetRow(3);
		EXPECT_LT((pCore->m_lMoves[0].first - Dest).Length(), 1e-3f) << c.m_Gap << " " << c.m_bRelative;
		EXPECT_NEAR(pCore->m_lMoves[0].second, c.m_Speed, 1e-3f) << c.m_Gap << " " << c.m_Height << " " << c.m_bRelative;
	}
}

TEST_F(AIScriptHandler, ANewPathStartsFromNothing)
{
	CTestPathObject* pPath = NewPath(At(40, 20));
	Script().SetAction(CAI_ScriptHandler::ACTION_VECTORMOVE, 0, At(30, 20));
	Script().m_RelativeLook = At(1, 1);
	Script().m_FollowPos = At(2, 2);
	Script().m_FollowDir = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	Script().m_bPathStopped = 1;
	Script().m_bPathJumped = 1;
	Script().m_bApproaching = 1;
	SetTick(321);
	Script().SetPath(pPath->m_iObject, CAI_ScriptHandler::PATH_FORCE);
	EXPECT_EQ(Script().m_iPathObject, pPath->m_iObject);
	EXPECT_EQ(Script().m_iPathFlags, CAI_ScriptHandler::PATH_FORCE);
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], 0);
	EXPECT_TRUE(IsNoPos(Script().m_MovePos));
	EXPECT_TRUE(IsNoPos(Script().m_RelativeLook));
	EXPECT_TRUE(IsNoPos(Script().m_FollowPos));
	EXPECT_TRUE(IsNoPos(Script().m_FollowDir));
	EXPECT_EQ(Script().m_bPathStopped, 0);
	EXPECT_EQ(Script().m_bPathJumped, 0);
	EXPECT_EQ(Script().m_bApproaching, 0); // a forced path is not walked to
	EXPECT_EQ(Script().m_iFollowTick, 321);
	// Clearing forgets the path the same way.
	Script().m_FollowPos = At(2, 2);
	Script().m_bPathStopped = 1;
	Script().m_bPathJumped = 1;
	Script().m_iFollowTick = 5;
	Script().Clear();
	EXPECT_TRUE(m_pChar->m_lAnimations.empty()); // no animation to stop
	EXPECT_EQ(Script().m_iPathObject, 0);
	EXPECT_EQ(Script().m_iPathFlags, 0);
	EXPECT_TRUE(IsNoPos(Script().m_FollowPos));
	EXPECT_EQ(Script().m_bPathStopped, 0);
	EXPECT_EQ(Script().m_bPathJumped, 0);
	EXPECT_EQ(Script().m_iFollowTick, 0);
}

TEST_F(AIScriptHandler, TheFirstFlyingModeStaysWhileTheCharactersFlagIsSet)
{
	CFlyingChar* pChar = nullptr;
	CTestPathObject* pPath = nullptr;
	spCAI_Core spAI = FlyerOnATeleportPath(pChar, pPath);
	pChar->m_PhysVelocity = CVec3Dfp32(3.0f, 0.0f, 0.0f);
	RefreshDevices(spAI);
	spAI->m_Script.OnTakeAction();
	EXPECT_EQ(pChar->m_PhysVelocity, CVec3Dfp32(0.0f, 0.0f, 0.0f)); // riding, not moving
	ASSERT_EQ(spAI->m_Script.m_bFlyMode, 1);
	ASSERT_EQ(spAI->m_Script.m_bFlyMode2, 1);
	spAI->m_CharacterFlag = 1;
	spAI->m_Script.Clear();
	EXPECT_EQ(pChar->MessagesOf(0x104D), std::vector<int>{0});
	EXPECT_EQ(spAI->m_Script.m_bFlyMode, 1);
	EXPECT_EQ(pChar->MessagesOf(0x1064), (std::vector<int>{0, 1}));
	EXPECT_EQ(spAI->m_Script.m_bFlyMode2, 0);
	// Once the flag is clear, a new path leaves it.
	spAI->m_CharacterFlag = 0;
	spAI->m_Script.SetPath(NewPath(At(40, 30))->m_iObject, 0);
	EXPECT_EQ(pChar->MessagesOf(0x104D), (std::vector<int>{0, 1}));
	EXPECT_EQ(spAI->m_Script.m_bFlyMode, 0);
}

TEST_F(AIScriptHandler, PlainFollowingStepsOnRefreshesLateAndFindsALostPathAgain)
{
	// Moving 10 units a tick at full speed: reach 64, steps of 20 along the path, 32
	// when late.
	m_pChar->m_lSpeeds[1] = 10.0f;
	m_spAI->m_fIdleSpeed = 10.0f;
	CTestPathObject* pPath = NewPath(At(10, 20) + CVec3Dfp32(15.0f, 0.0f, 0.0f));
	const fp32 PathX = pPath->m_LinkedPos.GetRow(3).x;
	Script().SetPath(pPath->m_iObject, 0);
	ASSERT_EQ(Script().m_bApproaching, 0); // within 16 units: on it at once
	// The first tick reads where the path is, finds the character on it and steps on.
	Tick();
	EXPECT_EQ(Script().m_bApproaching, 0);
	EXPECT_EQ(pPath->m_nSteps, 1);
	EXPECT_NEAR(Script().m_FollowPos.x, PathX + 20.0f, 1e-3f);
	EXPECT_GT(m_spAI->m_DeviceMove.m_Move.x, 0.5f);

	// Between 20 and 64 units short of the point: stepped on only when more than 20
	// ticks have passed since the last step.
	PlaceChar(Script().m_FollowPos - CVec3Dfp32(25.0f, 0.0f, 0.0f));
	Script().m_iFollowTick = S()->m_GameTick - 20;
	Tick();
	EXPECT_EQ(pPath->m_nSteps, 1);
	EXPECT_NEAR(Script().m_FollowPos.x, PathX + 20.0f, 1e-3f);
	Script().m_iFollowTick = S()->m_GameTick - 21;
	const int Now = S()->m_GameTick;
	Tick();
	EXPECT_EQ(pPath->m_nSteps, 2);
	EXPECT_NEAR(Script().m_FollowPos.x, PathX + 52.0f, 1e-3f);
	EXPECT_EQ(Script().m_iFollowTick, Now);

	// Far beyond the reach: the path is lost and approached again, the path waiting.
	PlaceChar(Script().m_FollowPos - CVec3Dfp32(100.0f, 0.0f, 0.0f));
	const size_t nRuns = pPath->m_lRuns.size();
	Tick();
	EXPECT_EQ(Script().m_bApproaching, 1);
	ASSERT_GT(pPath->m_lRuns.size(), nRuns);
	EXPECT_EQ(pPath->m_lRuns.back().first, 0);
}

TEST_F(AIScriptHandler, AReachedPathIsReadWithItsDirectionAndStepsAlongItsAxis)
{
	// Moving 10 units a tick at full speed: reach 64, steps of 20 along the path.
	m_pChar->m_lSpeeds[1] = 10.0f;
	m_spAI->m_fIdleSpeed = 10.0f;
	CTestPathObject* pPath = NewPath(At(10, 20) + CVec3Dfp32(40.0f, 0.0f, 0.0f));
	const CVec3Dfp32 PathPos = pPath->m_LinkedPos.GetRow(3);
	Script().SetPath(pPath->m_iObject, 0);
	ASSERT_EQ(Script().m_bApproaching, 1);
	Tick();
	ASSERT_FALSE(IsNoPos(Script().m_FollowPos));
	const int nSteps = pPath->m_nSteps; // where the path is now
	// 40 units short, beyond half the reach: still on its way.
	const CVec3Dfp32 Approach = Script().m_FollowPos;
	PlaceChar(Approach - CVec3Dfp32(40.0f, 0.0f, 0.0f));
	Tick();
	EXPECT_EQ(Script().m_bApproaching, 1);
	// 25 units short, within half the reach: on the path, which is read again, but not
	// near enough to step on.
	PlaceChar(Approach - CVec3Dfp32(25.0f, 0.0f, 0.0f));
	const int ReadTick = S()->m_GameTick;
	Tick();
	EXPECT_EQ(Script().m_bApproaching, 0);
	EXPECT_EQ(pPath->m_nSteps, nSteps);
	EXPECT_LT((Script().m_FollowPos - PathPos).Length(), 1e-3f);
	EXPECT_LT((Script().m_FollowDir - CVec3Dfp32(1.0f, 0.0f, 0.0f)).Length(), 1e-5f);
	// Standing there, the point is moved on half the reach along the path once more
	// than 20 ticks have passed from 10 ticks after the reading.
	pPath->m_StepDir = CVec3Dfp32(0.6f, 0.8f, 0.0f);
	int StepTick = -1;
	for (int i = 0; i < 40 && StepTick < 0; i++)
	{
		const int Now = S()->m_GameTick;
		Tick();
		if (pPath->m_nSteps != nSteps)
			StepTick = Now;
	}
	EXPECT_EQ(StepTick, ReadTick + 31);
	EXPECT_LT((Script().m_FollowPos - (PathPos + CVec3Dfp32(19.2f, 25.6f, 0.0f))).Length(), 1e-3f);
	EXPECT_LT((Script().m_FollowDir - CVec3Dfp32(0.6f, 0.8f, 0.0f)).Length(), 1e-5f);
	// Near it: the point twice the speed ahead, with the path's direction there.
	const CVec3Dfp32 Before = Script().m_FollowPos;
	pPath->m_StepDir = CVec3Dfp32(0.0f, -1.0f, 0.0f);
	PlaceChar(Before - CVec3Dfp32(5.0f, 0.0f, 0.0f));
	Tick();
	EXPECT_EQ(pPath->m_nSteps, nSteps + 2);
	EXPECT_LT((Script().m_FollowPos - (Before - CVec3Dfp32(0.0f, 20.0f, 0.0f))).Length(), 1e-3f);
	EXPECT_LT((Script().m_FollowDir - CVec3Dfp32(0.0f, -1.0f, 0.0f)).Length(), 1e-5f);
}

TEST_F(AIScriptHandler, APathWithNowhereToStandLeavesTheCharacterStanding)
{
	// High in the air: no standing position below the path's point.
	CTestPathObject* pPath = NewPath(At(40, 20, 40));
	Script().SetPath(pPath->m_iObject, 0);
	ASSERT_EQ(Script().m_bApproaching, 1);
	ASSERT_EQ(pPath->m_lRuns.size(), 1u);
	Tick();
	EXPECT_TRUE(IsNoPos(Script().m_FollowPos));
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.Length(), 0.0f);
	EXPECT_EQ(pPath->m_lRuns.size(), 1u); // not told to wait again
}

TEST_F(AIScriptHandler, FlyingAlongAPathJumpsOnceThenMovesWithIt)
{
	CTestPathObject* pPath = NewPath(At(10, 20) + CVec3Dfp32(10.0f, 0.0f, 0.0f));
	pPath->m_LastPos.SetRow(3, pPath->m_LinkedPos.GetRow(3) - CVec3Dfp32(5.0f, 0.0f, 0.0f));
	Script().SetPath(pPath->m_iObject, CAI_ScriptHandler::PATH_FLY);
	ASSERT_EQ(Script().m_bApproaching, 0);
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceJump.m_bJump, 1);
	EXPECT_EQ(Script().m_bPathJumped, 1);
	EXPECT_EQ(MessagesOf(0x104D), std::vector<int>{0});
	EXPECT_TRUE(MessagesOf(0x1064).empty()); // this character has no second mode
	EXPECT_EQ(m_pChar->m_PhysVelocity, CVec3Dfp32(5.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move.Length(), 0.0f);
	// The next tick moves with the path without another jump.
	Tick();
	EXPECT_EQ(m_spAI->m_DeviceJump.m_bJump, 0);
	EXPECT_EQ(MessagesOf(0x104D), std::vector<int>{0});
	EXPECT_EQ(m_pChar->m_PhysVelocity, CVec3Dfp32(5.0f, 0.0f, 0.0f));
	// A far flying path is walked to first.
	CTestPathObject* pFar = NewPath(At(40, 20));
	Script().SetPath(pFar->m_iObject, CAI_ScriptHandler::PATH_FLY);
	ASSERT_EQ(Script().m_bApproaching, 1);
	Tick();
	EXPECT_EQ(pFar->m_lRuns.back().first, 0);
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	EXPECT_EQ(m_spAI->m_DeviceJump.m_bJump, 0);
}

TEST_F(AIScriptHandler, AHandlerOfAnInvalidCoreDoesNothing)
{
	// A core without behaviour is not valid: nothing is recorded, stopped or served.
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Script().m_iAnim = 5;
	m_spAI->m_spBehaviour = nullptr;
	RefreshDevices(m_spAI);
	Script().SetAnimation(7, false);
	EXPECT_EQ(Script().m_iAnim, 5);
	Script().OnTakeAction();
	Script().OnPerformActions();
	EXPECT_EQ(m_spAI->m_DeviceJump.m_bJump, 0);
	Script().Clear();
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_JUMP], CAI_ScriptHandler::ACTION_JUMP);
	EXPECT_TRUE(m_pChar->m_lAnimations.empty());
	CTestPathObject* pPath = NewPath(At(40, 20));
	Script().SetPath(pPath->m_iObject, 0);
	EXPECT_EQ(Script().m_iPathObject, 0);
	EXPECT_FALSE(Script().IsActive());
}
