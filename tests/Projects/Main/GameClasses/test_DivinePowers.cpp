// The divine powers of a player character: the choice of a power and its level, the
// phases with their effects, healing, the bolts and the choice of their targets, the
// divine beam with its messages to the game mode, the level pulse, and the aura that
// swallows hits until its effect object is gone; with the press handling, anim-graph
// effect 40, the damage code, the hit response and the client-data refreshes that
// reach them.
#include "CameraTestSupport.h"
#include "CharMsgTestSupport.h"

#include "WClass.h"
#include "WObj_AI/AI_WorldContext.h"
#include "WObj_Weapons/WObj_AttachModel.h"
#include "Wrpg/WRPGCore.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using NCharMsgTest::CharMsgWorld;

namespace
{
// What an effect stand-in saw when it was made: its class, owner and, when its creator
// handed a spawn record, the record's target, damage and shockwave.
struct CMade
{
	int m_iObj = 0;
	std::string m_Class;
	int m_iOwner = 0;
	bool m_bParams = false;
	int m_iTarget = 0;
	int m_Damage = 0, m_DamageType = 0;
	bool m_bShockwave = false;
	fp32 m_Range = 0.0f, m_Force = 0.0f, m_EdgeFactor = 0.0f;
	int m_ShockDamage = 0, m_ShockDamageType = 0;
	int m_liID[3] = {0, 0, 0};
	int m_bTrace = -1;
};
std::vector<CMade>& Made()
{
	static std::vector<CMade> s_lMade;
	return s_lMade;
}
// The messages each stand-in received, by object index.
std::map<int, std::vector<int>>& Received()
{
	static std::map<int, std::vector<int>> s_lReceived;
	return s_lReceived;
}
// The shockwave records (0x101) each stand-in received, by object index.
std::map<int, std::vector<CWO_ShockwaveMsg>>& Shockwaves()
{
	static std::map<int, std::vector<CWO_ShockwaveMsg>> s_lShockwaves;
	return s_lShockwaves;
}

// Every stand-in gets a global object id of its own (9000 + index) and notes what it
// was made with.
void NoteCreation(CWObject* _pObj)
{
	_pObj->m_GUID = 9000 + _pObj->m_iObject;
	CMade M;
	M.m_iObj = _pObj->m_iObject;
	M.m_Class = _pObj->MRTC_GetRuntimeClass()->m_ClassName;
	M.m_iOwner = _pObj->m_iOwner;
	int nArgs = 0;
	const mint* pArgs = _pObj->m_pWServer ? _pObj->m_pWServer->Object_GetCreateArgs(nArgs) : nullptr;
	if (pArgs && nArgs > 0 && pArgs[0])
	{
		const CSpawnParams& P = *reinterpret_cast<const CSpawnParams*>(pArgs[0]);
		M.m_bParams = true;
		M.m_iTarget = P.m_iTarget;
		M.m_iOwner = P.m_iCreator;
		if (P.m_pDamage)
		{
			M.m_Damage = P.m_pDamage->m_Damage;
			M.m_DamageType = P.m_pDamage->m_DamageType;
		}
		if (P.m_pShockwave)
		{
			M.m_bShockwave = true;
			M.m_Range = P.m_pShockwave->m_Range;
			M.m_Force = P.m_pShockwave->m_Force;
			M.m_EdgeFactor = P.m_pShockwave->m_EdgeFactor;
			M.m_ShockDamage = P.m_pShockwave->m_Damage.m_Damage;
			M.m_ShockDamageType = P.m_pShockwave->m_Damage.m_DamageType;
			for (int i = 0; i < 3; i++)
				M.m_liID[i] = P.m_pShockwave->m_liID[i];
			M.m_bTrace = P.m_pShockwave->m_bTrace;
		}
	}
	Made().push_back(M);
}

class CWObject_DivineTestEffect : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override
	{
		CWObject::OnCreate();
		NoteCreation(this);
	}
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		Received()[m_iObject].push_back(_Msg.m_Msg);
		if (const CWO_ShockwaveMsg* pShock = (_Msg.m_Msg == 0x101) ? CWO_ShockwaveMsg::GetSafe(_Msg) : nullptr)
			Shockwaves()[m_iObject].push_back(*pShock);
		return CWObject::OnMessage(_Msg);
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DivineTestEffect, CWObject);
class CWObject_DivineTestBeam : public CWObject_DivineTestEffect
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DivineTestBeam, CWObject_DivineTestEffect);
class CWObject_DivineTestFull : public CWObject_DivineTestEffect
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DivineTestFull, CWObject_DivineTestEffect);
class CWObject_DivineTestSmall : public CWObject_DivineTestEffect
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DivineTestSmall, CWObject_DivineTestEffect);
class CWObject_DivineTestBlock : public CWObject_DivineTestEffect
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DivineTestBlock, CWObject_DivineTestEffect);

// The aura: an attach model, so that the spawn attaches it.
class CWObject_DivineTestAura : public CWObject_AttachModel
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override
	{
		CWObject_AttachModel::OnCreate();
		NoteCreation(this);
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DivineTestAura, CWObject_AttachModel);

// The game mode stand-in of these tests: the texts and index lists of its messages are
// copied while the message lives.
struct CGameMsg
{
	int m_Msg, m_Param0, m_Param1;
	CVec3Dfp32 m_Vec0;
	std::vector<uint8> m_Data;
};
std::vector<CGameMsg>& GameMsgs()
{
	static std::vector<CGameMsg> s_lMsgs;
	return s_lMsgs;
}
class CWObject_DivineTestGame : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		CGameMsg M{_Msg.m_Msg, _Msg.m_Param0, _Msg.m_Param1, _Msg.m_VecParam0, {}};
		if (_Msg.m_pData && _Msg.m_DataSize > 0)
		{
			const uint8* p = static_cast<const uint8*>(_Msg.m_pData);
			M.m_Data.assign(p, p + _Msg.m_DataSize);
		}
		GameMsgs().push_back(M);
		// The character tests' game stand-in answers as usual.
		return (m_pWServer && ms_iForward > 0) ? m_pWServer->Message_SendToObject(_Msg, ms_iForward) : 0;
	}
	static int ms_iForward;
};
int CWObject_DivineTestGame::ms_iForward = 0;
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DivineTestGame, CWObject);

// The skill data: each power's level registries hold the keys of its phases; "DIVINE"
// is the RPG character's own registry of the beam and the level pulse.
const char* Skills()
{
	return "*SKILL_DIVINEPOWER_HEALING { *LEVEL 1 { *MANA 10 *HEALTH 30 } }\n"
		   "*SKILL_DIVINEPOWER_AURA { *LEVEL 1 { *BUILDUP_EFFECT_CLASS \"DivineTestAura\" *BUILDUP_EFFECT_JOINT 5"
		   " *BUILDUP_EFFECT_ATTACH 1 *BLOCK_EFFECT_CLASS \"DivineTestBlock\" } }\n"
		   "*SKILL_DIVINEPOWER_SHOCKWAVE { *LEVEL 2 { *LAUNCH_EFFECT_CLASS \"DivineTestEffect\" *RANGE 200 *FORCE 30"
		   " *DAMAGE 15 *RESPONSEID0 4 *RESPONSEID1 5 *RESPONSEID2 6 } }\n"
		   "*SKILL_DIVINEPOWER_BOLTS { *LEVEL 1 { *LAUNCH_EFFECT_CLASS \"DivineTestEffect\" *NUMBOLTS 3 *DAMAGE 25 } }\n"
		   "*DIVINE { *BEAM_EFFECT_CLASS \"DivineTestBeam\" *TIMESCALE 0.25 *TIMESCALE_ATTACKDURATION 0.5"
		   " *TIMESCALE_RELEASEDURATION 1.5 *PUSHBACK_RANGE 300 *PUSHBACK_FORCE 50 *PUSHBACK_DAMAGE 5"
		   " *LEVELPULSE_FULL_EFFECTCLASS \"DivineTestFull\" *LEVELPULSE_SMALL_EFFECTCLASS \"DivineTestSmall\" }\n";
}

class DivinePowers : public CharMsgWorld
{
public:
	CDivinePowers* m_pD = nullptr;
	int m_iTestGame = 0;

	void SetUp() override
	{
		CharMsgWorld::SetUp();
		Made().clear();
		Received().clear();
		Shockwaves().clear();
		GameMsgs().clear();
		CRegistry* pServerReg = m_spReg->CreateDir("SERVER");
		pServerReg->DeleteKey("SKILLS");
		spCRegistry spSkills = NGameClassesTest::ParseRegistry(Skills());
		spSkills->RenameThisKey("SKILLS");
		pServerReg->AddReg(spSkills);
		m_pRPG = UseRPG("Peasant");
		m_pChar->m_spRPGObject = m_pRPG;
		m_pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
		m_pD = &m_pCD->m_DivinePowers;
		// This test's game mode takes over the game control's name.
		m_spServer->Object_SetTarget(m_iGame, "");
		CWObject_DivineTestGame::ms_iForward = m_iGame;
		m_iTestGame = NewObject("DivineTestGame")->m_iObject;
		m_spServer->Object_SetTarget(m_iTestGame, "__GAMECONTROL__");
		Place(m_pChar, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	}
	void Place(CWObject* _pObj, const CVec3Dfp32& _Pos)
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Pos);
		m_spServer->Object_SetPosition_2(_pObj->m_iObject, Mat, false);
	}
	// A character at _Pos listed among the world's AI characters.
	CWObject_Character* Candidate(const CVec3Dfp32& _Pos, bool _bWilling = true)
	{
		CWObject_Character* pChar = Char();
		Place(pChar, _Pos);
		pChar->m_bDivineBoltTarget = _bWilling ? 1 : 0;
		CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pChar->m_iObject);
		return pChar;
	}
	// A wall of the world's physics models across x = _x.
	CWObject* Wall(fp32 _x)
	{
		CWObject* pObj = NewObject("TestThing");
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(2.0f, 200.0f, 125.0f),
			OBJECT_FLAGS_PHYSMODEL, 0, 0);
		Place(pObj, CVec3Dfp32(_x, 0.0f, 75.0f));
		return pObj;
	}
	void Choose(int _Type, int _Level)
	{
		m_pD->m_PowerType = uint8(_Type);
		m_pD->m_Level = uint8(_Level);
	}
	void Phase(int _Phase) { Phase(Context(10.0f), _Phase); }
	void Phase(const CWAGI_Context& _C, int _Phase) { m_pD->ExecutePhase(&_C, m_pRPG, _Phase); }
	std::vector<const CMade*> MadeOf(const std::string& _Class)
	{
		std::vector<const CMade*> l;
		for (const CMade& M : Made())
			if (M.m_Class == "CWObject_" + _Class)
				l.push_back(&M);
		return l;
	}
	std::vector<const CGameMsg*> GameMsgsOf(int _Msg)
	{
		std::vector<const CGameMsg*> l;
		for (const CGameMsg& M : GameMsgs())
			if (M.m_Msg == _Msg)
				l.push_back(&M);
		return l;
	}
	CWO_DamageMsg Hit(int _Damage)
	{
		const CVec3Dfp32 Pos(1.0f, 2.0f, 3.0f);
		const CVec3Dfp32 Force(1.0f, 0.0f, 0.0f);
		return CWO_DamageMsg(_Damage, 0, &Pos, &Force);
	}
	std::vector<std::string> Has(const std::vector<std::string>& _lLines, const std::string& _Part)
	{
		std::vector<std::string> l;
		for (const std::string& s : _lLines)
			if (s.find(_Part) != std::string::npos)
				l.push_back(s);
		return l;
	}
};
} // namespace

TEST_F(DivinePowers, ChoosingAPowerTakesItsHighestUsableLevel)
{
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_SHOCKWAVE, 2);
	// Level 3 is not owned, level 2 is: level 2, up from 0.
	EXPECT_TRUE(m_pD->SelectPower(CDivinePowers::POWER_SHOCKWAVE, m_pRPG));
	EXPECT_EQ(m_pD->GetPowerType(), CDivinePowers::POWER_SHOCKWAVE);
	EXPECT_EQ(m_pD->GetLevel(), 2);
	// The current power again: false, nothing changes.
	EXPECT_FALSE(m_pD->SelectPower(CDivinePowers::POWER_SHOCKWAVE, m_pRPG));
	EXPECT_EQ(m_pD->GetLevel(), 2);
	// A power at a lower level is chosen, but the level did not go up.
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_HEALING, 1);
	m_pRPG->Mana() = CRPG_Attrib(50.0f, 100.0f); // its level 1 costs 10
	EXPECT_FALSE(m_pD->SelectPower(CDivinePowers::POWER_HEALING, m_pRPG));
	EXPECT_EQ(m_pD->GetPowerType(), CDivinePowers::POWER_HEALING);
	EXPECT_EQ(m_pD->GetLevel(), 1);
	// A power without a usable level changes nothing.
	EXPECT_FALSE(m_pD->SelectPower(CDivinePowers::POWER_BOLTS, m_pRPG));
	EXPECT_EQ(m_pD->GetPowerType(), CDivinePowers::POWER_HEALING);
	// While under way nothing is chosen.
	m_pD->Activate();
	EXPECT_FALSE(m_pD->SelectPower(CDivinePowers::POWER_SHOCKWAVE, m_pRPG));
	EXPECT_EQ(m_pD->GetActivePower(), CDivinePowers::POWER_HEALING);
}

TEST_F(DivinePowers, PressesChooseAPowerPulseAndActivateOnRelease)
{
	PlayState("*FLAGS 1");
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_SHOCKWAVE, 2);
	m_pCD->m_GuiEvents.Clear();
	// Modifier held, action button 1 pressed: Shockwave at level 2, the small pulse
	// (state constant 10 is 1) and the HUD event 0x2000 + 16 x 3 + 2.
	m_pCD->m_Button4Held = 1;
	{
		const CWAGI_Context C = Context(10.0f);
		m_pCD->RefreshPress(&C, 0x85, 0x84);
	}
	EXPECT_EQ(m_pD->GetPowerType(), CDivinePowers::POWER_SHOCKWAVE);
	EXPECT_EQ(m_pD->GetLevel(), 2);
	EXPECT_EQ(m_pCD->m_Button4Held, 0);
	EXPECT_EQ(MadeOf("DivineTestSmall").size(), 1u);
	EXPECT_EQ(MadeOf("DivineTestFull").size(), 0u);
	bool bChosen = false;
	for (int i = 0; i < m_pCD->m_GuiEvents.Len(); i++)
		bChosen |= m_pCD->m_GuiEvents[i].m_Event == 0x2032;
	EXPECT_TRUE(bChosen);
	EXPECT_EQ(m_pD->GetActivePower(), 0);
	// Releasing the modifier: the release event and the power under way.
	m_pCD->m_GuiEvents.Clear();
	{
		const CWAGI_Context C = Context(10.1f);
		m_pCD->RefreshPress(&C, 0x0, 0x85);
	}
	bool bReleased = false;
	for (int i = 0; i < m_pCD->m_GuiEvents.Len(); i++)
		bReleased |= m_pCD->m_GuiEvents[i].m_Event == 0x2000;
	EXPECT_TRUE(bReleased);
	EXPECT_EQ(m_pD->GetActivePower(), CDivinePowers::POWER_SHOCKWAVE);
	EXPECT_EQ(MadeOf("DivineTestSmall").size(), 1u);
}

TEST_F(DivinePowers, LevelPulseFollowsTheStateFlags)
{
	struct CCase
	{
		int m_Flags;
		const char* m_pClass;
	};
	const CCase lCases[] = {
		{0x200, "DivineTestFull"}, {0x11, "DivineTestFull"}, {0x40, "DivineTestFull"}, {0x10, "DivineTestSmall"},
		{0x1, "DivineTestSmall"}, {0, "DivineTestSmall"},
	};
	for (const CCase& c : lCases)
	{
		PlayState("*FLAGS " + std::to_string(c.m_Flags));
		Made().clear();
		const CWAGI_Context C = Context(10.0f);
		m_pD->LevelPulse(&C, m_pCD, m_pRPG);
		ASSERT_EQ(Made().size(), 1u) << c.m_Flags;
		EXPECT_EQ(Made()[0].m_Class, std::string("CWObject_") + c.m_pClass) << c.m_Flags;
		EXPECT_EQ(Made()[0].m_iOwner, m_pChar->m_iObject);
	}
	// On a client nothing is spawned.
	Made().clear();
	const CWAGI_Context C = ClientContext(10.0f);
	m_pD->LevelPulse(&C, m_pCD, m_pRPG);
	EXPECT_TRUE(Made().empty());
}

TEST_F(DivinePowers, HealingAddsItsHealthUpToTheMaximumAndPaysItsMana)
{
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_HEALING, 1);
	m_pRPG->Health() = CRPG_Attrib(90.0f, 100.0f);
	m_pRPG->Mana() = CRPG_Attrib(40.0f, 100.0f);
	Choose(CDivinePowers::POWER_HEALING, 1);
	// A client's launch changes nothing.
	Phase(ClientContext(10.0f), CDivinePowers::PHASE_LAUNCH);
	EXPECT_EQ(m_pRPG->Health().m_Value, 90.0f);
	EXPECT_EQ(m_pRPG->Mana().m_Value, 40.0f);
	// The server's launch through anim-graph effect 40 with phase 3.
	Effect(40, {3.0f});
	EXPECT_EQ(m_pRPG->Health().m_Value, 100.0f);
	EXPECT_EQ(m_pRPG->Mana().m_Value, 30.0f);
	// The build-up does not heal.
	m_pRPG->Health() = CRPG_Attrib(50.0f, 100.0f);
	Effect(40, {2.0f});
	EXPECT_EQ(m_pRPG->Health().m_Value, 50.0f);
}

TEST_F(DivinePowers, AnInvalidPowerTypeIsReported)
{
	Choose(5, 1);
	EXPECT_EQ(ConsoleOf([&] { Phase(CDivinePowers::PHASE_LAUNCH); }),
		(std::vector<std::string>{"ERROR: Can't perform invalid DivinePower 5."}));
	EXPECT_TRUE(Made().empty());
	// A valid power without an owned level does nothing, and says nothing; nor does a
	// phase after the power was reset.
	Choose(CDivinePowers::POWER_HEALING, 0);
	EXPECT_TRUE(ConsoleOf([&] { Phase(CDivinePowers::PHASE_LAUNCH); }).empty());
	m_pD->Reset();
	EXPECT_TRUE(ConsoleOf([&] { Effect(40, {3.0f}); }).empty());
	EXPECT_TRUE(Made().empty());
}

TEST_F(DivinePowers, ShockwaveLaunchCarriesTheRegistryShockwaveAtTheLevelFrame)
{
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_SHOCKWAVE, 2);
	// The character looks up and to the side: the effect stands upright at its feet.
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(0, CVec3Dfp32(0.0f, 0.6f, 0.8f));
	Mat.SetRow(1, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
	Mat.SetRow(2, CVec3Dfp32(0.0f, -0.8f, 0.6f));
	Mat.SetRow(3, CVec3Dfp32(10.0f, 20.0f, 30.0f));
	m_spServer->Object_SetPosition_2(m_pChar->m_iObject, Mat, false);
	m_pCD->m_iCurTarget = 77;
	// Level 3 is chosen but only level 2 has skill data: its registry serves, and the
	// refused payment at level 3 does not stop the launch.
	Choose(CDivinePowers::POWER_SHOCKWAVE, 3);
	Phase(CDivinePowers::PHASE_LAUNCH);
	const std::vector<const CMade*> l = MadeOf("DivineTestEffect");
	ASSERT_EQ(l.size(), 1u);
	const CMade& M = *l[0];
	EXPECT_TRUE(M.m_bParams);
	EXPECT_EQ(M.m_iOwner, m_pChar->m_iObject);
	EXPECT_EQ(M.m_iTarget, 77); // no bolt targets: the current target
	EXPECT_EQ(M.m_Damage, 15);
	EXPECT_EQ(M.m_DamageType, 0x8000);
	ASSERT_TRUE(M.m_bShockwave);
	EXPECT_EQ(M.m_Range, 200.0f);
	EXPECT_EQ(M.m_Force, 30.0f);
	EXPECT_EQ(M.m_ShockDamage, 15);
	EXPECT_EQ(M.m_ShockDamageType, 0x8000);
	EXPECT_EQ(M.m_EdgeFactor, 1.0f);
	EXPECT_EQ(M.m_liID[0], 4);
	EXPECT_EQ(M.m_liID[1], 5);
	EXPECT_EQ(M.m_liID[2], 6);
	EXPECT_EQ(M.m_bTrace, 0);
	// Forward (0, 0.6, 0.8) laid flat is (0, 1, 0); side = up x forward = (-1, 0, 0).
	const CMat4Dfp32& P = m_spServer->Object_Get(M.m_iObj)->m_LinkedPos;
	const CVec3Dfp32 lExpected[4] = {CVec3Dfp32(0.0f, 1.0f, 0.0f), CVec3Dfp32(-1.0f, 0.0f, 0.0f),
		CVec3Dfp32(0.0f, 0.0f, 1.0f), CVec3Dfp32(10.0f, 20.0f, 30.0f)};
	for (int r = 0; r < 4; r++)
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(P.GetRow(r).k[k], lExpected[r].k[k], 1e-5f) << r << " " << k;
}

TEST_F(DivinePowers, BoltsAimAtTheChosenSlotsInTurn)
{
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_BOLTS, 1);
	CWObject_Character* pA = Candidate(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	CWObject_Character* pB = Candidate(CVec3Dfp32(200.0f, 50.0f, 0.0f));
	CWObject_Character* pNo = Candidate(CVec3Dfp32(150.0f, 0.0f, 0.0f), false);
	Choose(CDivinePowers::POWER_BOLTS, 1);
	Phase(CDivinePowers::PHASE_LAUNCH);
	std::vector<const CMade*> l = MadeOf("DivineTestEffect");
	ASSERT_EQ(l.size(), 3u);
	// Two targets in three slots: slots 0, 1 and 0 again.
	const int lTargets[3] = {pA->m_iObject, pB->m_iObject, pA->m_iObject};
	for (int i = 0; i < 3; i++)
	{
		EXPECT_EQ(l[size_t(i)]->m_iTarget, lTargets[i]) << i;
		EXPECT_EQ(l[size_t(i)]->m_Damage, 25);
		EXPECT_EQ(l[size_t(i)]->m_DamageType, 0x8000);
		EXPECT_EQ(l[size_t(i)]->m_iOwner, m_pChar->m_iObject);
		// Launched 40 above and 40 ahead of the feet, pointing roughly forward.
		const CMat4Dfp32& P = m_spServer->Object_Get(l[size_t(i)]->m_iObj)->m_LinkedPos;
		EXPECT_NEAR((P.GetRow(3) - CVec3Dfp32(40.0f, 0.0f, 40.0f)).Length(), 0.0f, 1e-4f);
		EXPECT_GT(P.GetRow(0).k[0], 0.5f);
		EXPECT_NEAR(P.GetRow(0).Length(), 1.0f, 1e-4f);
		EXPECT_NEAR(P.GetRow(0).Dot(P.GetRow(1)), 0.0f, 1e-4f);
		EXPECT_NEAR(P.GetRow(0).Dot(P.GetRow(2)), 0.0f, 1e-4f);
	}
	EXPECT_EQ(m_pD->m_nBoltTargets, 0);
	(void)pNo;

	// Nobody willing: every bolt at the current target.
	pA->m_bDivineBoltTarget = 0;
	pB->m_bDivineBoltTarget = 0;
	m_pCD->m_iCurTarget = pNo->m_iObject;
	Made().clear();
	Phase(CDivinePowers::PHASE_LAUNCH);
	l = MadeOf("DivineTestEffect");
	ASSERT_EQ(l.size(), 3u);
	for (const CMade* pM : l)
		EXPECT_EQ(pM->m_iTarget, pNo->m_iObject);
	// The build-up of Bolts is a phase effect: the registry names none here.
	Made().clear();
	Phase(CDivinePowers::PHASE_BUILDUP);
	EXPECT_TRUE(Made().empty());
}

TEST_F(DivinePowers, MoreBoltsThanTargetSlotsAreCutWithAWarning)
{
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_BOLTS, 1);
	m_pRPG->GetSkillLevelReg(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_BOLTS, 1)->SetKey("NUMBOLTS", "20");
	std::vector<CWObject_Character*> lTargets;
	for (int i = 0; i < 17; i++)
		lTargets.push_back(Candidate(CVec3Dfp32(100.0f + 10.0f * fp32(i), 0.0f, 0.0f)));
	Choose(CDivinePowers::POWER_BOLTS, 1);
	const std::vector<std::string> lLines = ConsoleOf([&] { Phase(CDivinePowers::PHASE_LAUNCH); });
	EXPECT_EQ(Has(lLines, "NUMBOLTS 20").size(), 1u);
	const std::vector<const CMade*> l = MadeOf("DivineTestEffect");
	ASSERT_EQ(l.size(), 16u);
	// Every bolt aims at one of the candidates (no slot past the sixteenth was written).
	for (const CMade* pM : l)
	{
		bool bKnown = false;
		for (CWObject_Character* pT : lTargets)
			bKnown |= pM->m_iTarget == pT->m_iObject;
		EXPECT_TRUE(bKnown) << pM->m_iTarget;
	}
	EXPECT_EQ(m_pD->m_nBoltTargets, 0);
	EXPECT_EQ(CDivinePowers::GetNumBolts(NGameClassesTest::ParseRegistry("*NUMBOLTS 16")), 16);
	EXPECT_EQ(CDivinePowers::GetNumBolts(NGameClassesTest::ParseRegistry("*NUMBOLTS -3")), 0);
}

TEST_F(DivinePowers, OccludedCandidatesOnlyWithinTheOccludedRange)
{
	struct CCase
	{
		fp32 m_Distance;
		bool m_bWall;
		const char* m_pKeys;
		bool m_bChosen;
	};
	const CCase lCases[] = {
		{600.0f, true, "*NUMBOLTS 1 *MAXRANGEOCCLUDED 500", false},
		{600.0f, false, "*NUMBOLTS 1 *MAXRANGEOCCLUDED 500", true},
		{400.0f, true, "*NUMBOLTS 1 *MAXRANGEOCCLUDED 500", true},
		// 0 gives 500 occluded and 1000 open.
		{600.0f, true, "*NUMBOLTS 1 *MAXRANGEOCCLUDED 0", false},
		{450.0f, true, "*NUMBOLTS 1 *MAXRANGEOCCLUDED 0", true},
		{990.0f, false, "*NUMBOLTS 1 *MAXRANGE 0", true},
		{1010.0f, false, "*NUMBOLTS 1 *MAXRANGE 0", false},
		{700.0f, false, "*NUMBOLTS 1 *MAXRANGE 650", false},
	};
	CWObject* pWall = Wall(300.0f);
	CWObject_Character* pC = Candidate(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	for (const CCase& c : lCases)
	{
		Place(pWall, c.m_bWall ? CVec3Dfp32(300.0f, 0.0f, 75.0f) : CVec3Dfp32(5000.0f, 5000.0f, 5000.0f));
		Place(pC, CVec3Dfp32(c.m_Distance, 0.0f, 0.0f));
		const CWAGI_Context C = Context(10.0f);
		m_pD->ChooseBoltTargets(&C, NGameClassesTest::ParseRegistry(c.m_pKeys));
		EXPECT_EQ(m_pD->m_nBoltTargets, c.m_bChosen ? 1 : 0) << c.m_Distance << " " << c.m_pKeys;
		if (c.m_bChosen)
		{
			EXPECT_EQ(m_pD->GetBoltTarget(&C, 0), pC->m_iObject);
		}
	}
}

TEST_F(DivinePowers, TheAuraSwallowsHitsUntilItsObjectIsGone)
{
	MakePlayer();
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_AURA, 1);
	Choose(CDivinePowers::POWER_AURA, 1);
	Phase(CDivinePowers::PHASE_BUILDUP);
	const std::vector<const CMade*> l = MadeOf("DivineTestAura");
	ASSERT_EQ(l.size(), 1u);
	const int iAura = l[0]->m_iObj;
	CWObject* pAura = m_spServer->Object_Get(iAura);
	EXPECT_EQ(pAura->m_Data[7], 5); // attached at joint 5
	EXPECT_EQ(pAura->m_iOwner, m_pChar->m_iObject);
	EXPECT_EQ(m_pD->m_AttachedEffectID, 9000 + iAura);
	EXPECT_EQ(m_pD->m_spAttachedEffectReg.Get(),
		m_pRPG->GetSkillLevelReg(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_AURA, 1));
	// The power ends (anim-graph effect 31); the aura stays up.
	Effect(31, {});
	EXPECT_EQ(m_pD->GetPowerType(), 0);

	m_pRPG->Health() = CRPG_Attrib(100.0f, 100.0f);
	EXPECT_EQ(m_pChar->Char_GetHitResponse(), 11);
	CWO_DamageMsg R = Hit(30);
	EXPECT_EQ(ConsoleOf([&] { EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0); }),
		(std::vector<std::string>{"Damage was absorbed by the Divine Aura..."}));
	EXPECT_EQ(m_pRPG->Health().m_Value, 100.0f);
	EXPECT_EQ(R.m_Answer, 11);
	EXPECT_EQ(uint32(R.m_Reserved) & 0x03u, 0x01u);
	// The block effect of the aura's registry, at the hit.
	const std::vector<const CMade*> lBlocks = MadeOf("DivineTestBlock");
	ASSERT_EQ(lBlocks.size(), 1u);
	EXPECT_EQ(m_spServer->Object_Get(lBlocks[0]->m_iObj)->m_LinkedPos.GetRow(3).k[1], 2.0f);
	EXPECT_EQ(lBlocks[0]->m_iOwner, m_pChar->m_iObject);

	// The effect object is gone: the client data's refresh forgets it, hits land again.
	// (The object itself outlives the test: the space still files it.)
	spCWObject spKeep = Server()->m_lspObjects[size_t(iAura)];
	Server()->m_lspObjects[size_t(iAura)] = nullptr;
	const std::vector<std::string> lLines =
		ConsoleOf([&] { m_pCD->OnRefresh(m_pChar, m_spServer, CFixedTime(10.0f), 0.05f); });
	EXPECT_EQ(Has(lLines, "DivinePowers: AttachedObjGUID cleared.").size(), 1u);
	EXPECT_EQ(m_pD->m_AttachedEffectID, 0);
	EXPECT_EQ(m_pD->m_spAttachedEffectReg.Get(), nullptr);
	EXPECT_NE(m_pChar->Char_GetHitResponse(), 11);
	CWO_DamageMsg R2 = Hit(30);
	m_pChar->Physics_Damage(R2, -1);
	EXPECT_EQ(m_pRPG->Health().m_Value, 70.0f);
	EXPECT_NE(R2.m_Answer, 11);
}

TEST_F(DivinePowers, ABotWithAnAuraIsNotAnsweredWithTheAuraResponse)
{
	// A bot (no player with a client) still has its hits absorbed, but the hit response
	// of projectiles is not the aura's.
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_AURA, 1);
	Choose(CDivinePowers::POWER_AURA, 1);
	Phase(CDivinePowers::PHASE_BUILDUP);
	ASSERT_NE(m_pD->m_AttachedEffectID, 0);
	EXPECT_NE(m_pChar->Char_GetHitResponse(), 11);
	CWO_DamageMsg R = Hit(30);
	m_pChar->Physics_Damage(R, -1);
	EXPECT_EQ(R.m_Answer, 11);
}

TEST_F(DivinePowers, RefreshOnAClientForgetsTheEffects)
{
	m_pD->m_AttachedEffectID = 4711;
	m_pD->m_BeamID = 4712;
	const CWAGI_Context C = ClientContext(10.0f);
	EXPECT_EQ(ConsoleOf([&] { m_pD->RefreshObjects(&C); }),
		(std::vector<std::string>{"DivinePowers: AttachedObjGUID cleared.", "DivinePowers: DivineBeamObjGUID cleared."}));
	EXPECT_EQ(m_pD->m_AttachedEffectID, 0);
	EXPECT_EQ(m_pD->m_BeamID, 0);
	// On the server an id that still resolves stays.
	CWObject* pObj = NewObject("DivineTestEffect");
	m_pD->m_BeamID = pObj->m_GUID;
	const CWAGI_Context S = Context(10.0f);
	EXPECT_TRUE(ConsoleOf([&] { m_pD->RefreshObjects(&S); }).empty());
	EXPECT_EQ(m_pD->m_BeamID, pObj->m_GUID);
}

TEST_F(DivinePowers, TheBeamSlowsTheWorldAndIsReleased)
{
	NCameraTest::CAssertCapture Asserts;
	const int iChar = m_pChar->m_iObject;
	Phase(CDivinePowers::PHASE_BEAMBEGIN);
	// 305 with the screen effect, then 309: only the character keeps its speed.
	std::vector<const CGameMsg*> l305 = GameMsgsOf(305);
	ASSERT_EQ(l305.size(), 1u);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(l305[0]->m_Data.data())), "2,10,2,120,150,180,0.5,1");
	std::vector<const CGameMsg*> l309 = GameMsgsOf(309);
	ASSERT_EQ(l309.size(), 1u);
	EXPECT_EQ(l309[0]->m_Param0, 1);
	EXPECT_EQ(l309[0]->m_Data, (std::vector<uint8>{uint8(iChar & 0xFF), uint8(iChar >> 8)}));
	EXPECT_EQ(l309[0]->m_Vec0.k[0], 0.25f);
	EXPECT_EQ(l309[0]->m_Vec0.k[1], 0.5f);
	EXPECT_EQ(l309[0]->m_Vec0.k[2], 0.0f);
	std::vector<const CMade*> lBeams = MadeOf("DivineTestBeam");
	ASSERT_EQ(lBeams.size(), 1u);
	const int iFirst = lBeams[0]->m_iObj;
	EXPECT_EQ(lBeams[0]->m_iOwner, iChar);
	EXPECT_EQ(m_pD->m_BeamID, 9000 + iFirst);
	EXPECT_TRUE(Asserts.m_lLines.empty());

	// Begun again without a release: the first is released, a second one made, and
	// the report asks for a bug report without naming anyone.
	Phase(CDivinePowers::PHASE_BEAMBEGIN);
	EXPECT_EQ(Received()[iFirst], (std::vector<int>{0x3007}));
	lBeams = MadeOf("DivineTestBeam");
	ASSERT_EQ(lBeams.size(), 2u);
	const int iSecond = lBeams[1]->m_iObj;
	EXPECT_EQ(m_pD->m_BeamID, 9000 + iSecond);
	ASSERT_EQ(Asserts.m_lLines.size(), 1u);
	EXPECT_NE(Asserts.m_lLines[0].find("previous divine beam has not been released"), std::string::npos);
	EXPECT_NE(Asserts.m_lLines[0].find("report it as a bug"), std::string::npos);

	// The release: 304 with the pair (0, 40), the beam released, normal speed again.
	GameMsgs().clear();
	Phase(CDivinePowers::PHASE_BEAMRELEASE);
	std::vector<const CGameMsg*> l304 = GameMsgsOf(304);
	ASSERT_EQ(l304.size(), 1u);
	EXPECT_EQ(l304[0]->m_Param0, 0);
	EXPECT_EQ(l304[0]->m_Param1, 40);
	EXPECT_EQ(Received()[iSecond], (std::vector<int>{0x3007}));
	EXPECT_EQ(m_pD->m_BeamID, 0);
	l309 = GameMsgsOf(309);
	ASSERT_EQ(l309.size(), 1u);
	EXPECT_EQ(l309[0]->m_Param0, 1);
	EXPECT_EQ(l309[0]->m_Vec0.k[0], 1.0f);
	EXPECT_EQ(l309[0]->m_Vec0.k[1], 1.5f);
	EXPECT_EQ(Asserts.m_lLines.size(), 1u);

	// A release without a beam is reported, and still restores the speed.
	GameMsgs().clear();
	Phase(CDivinePowers::PHASE_BEAMRELEASE);
	ASSERT_EQ(Asserts.m_lLines.size(), 2u);
	EXPECT_NE(Asserts.m_lLines[1].find("divine beam was not referenced"), std::string::npos);
	EXPECT_NE(Asserts.m_lLines[1].find("report it as a bug"), std::string::npos);
	EXPECT_EQ(GameMsgsOf(309).size(), 1u);

	// On a client neither message goes out.
	GameMsgs().clear();
	Phase(ClientContext(10.0f), CDivinePowers::PHASE_BEAMBEGIN);
	EXPECT_TRUE(GameMsgs().empty());
}

TEST_F(DivinePowers, AJointEffectWithoutAttachFallsBackToTheLevelFrame)
{
	// The character has no skeleton to answer the joint query: the effect is made at
	// its upright frame, owned by it, without a spawn record; nothing is remembered.
	m_pRPG->SetSkillLevel(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_SHOCKWAVE, 2);
	CRegistry* pReg = m_pRPG->GetSkillLevelReg(CDivinePowers::SKILL_BASE + CDivinePowers::POWER_SHOCKWAVE, 2);
	pReg->SetKey("RECOVER_EFFECT_CLASS", "DivineTestBlock");
	pReg->SetKey("RECOVER_EFFECT_JOINT", "3");
	Place(m_pChar, CVec3Dfp32(5.0f, 6.0f, 7.0f));
	Choose(CDivinePowers::POWER_SHOCKWAVE, 2);
	Phase(CDivinePowers::PHASE_RECOVER);
	const std::vector<const CMade*> l = MadeOf("DivineTestBlock");
	ASSERT_EQ(l.size(), 1u);
	EXPECT_FALSE(l[0]->m_bParams);
	EXPECT_EQ(l[0]->m_iOwner, m_pChar->m_iObject);
	EXPECT_EQ(m_spServer->Object_Get(l[0]->m_iObj)->m_LinkedPos.GetRow(3).k[2], 7.0f);
	EXPECT_EQ(m_pD->m_AttachedEffectID, 0);
	// The launch's own effects are the shockwave's; the recover effect is not among them.
	EXPECT_TRUE(MadeOf("DivineTestEffect").empty());
}

TEST_F(DivinePowers, TheClientRefreshForgetsTheEffects)
{
	m_pD->m_AttachedEffectID = 4711;
	m_pD->m_BeamID = 4712;
	const std::vector<std::string> lLines =
		ConsoleOf([&] { m_pCD->OnClientRefresh(m_pChar, &m_Client, CFixedTime(10.0f)); });
	EXPECT_EQ(Has(lLines, "DivinePowers: AttachedObjGUID cleared.").size(), 1u);
	EXPECT_EQ(Has(lLines, "DivinePowers: DivineBeamObjGUID cleared.").size(), 1u);
	EXPECT_EQ(m_pD->m_AttachedEffectID, 0);
	EXPECT_EQ(m_pD->m_BeamID, 0);
}

TEST_F(DivinePowers, TheBeamPushesBackAllButTheCharacter)
{
	// Two physics objects, one inside the push-back range of 300 and one outside; the
	// character is a physics object too, and is left out.
	auto Thing = [&](const CVec3Dfp32& _Pos) {
		CWObject* pObj = NewObject("DivineTestEffect");
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(8.0f, 8.0f, 8.0f),
			OBJECT_FLAGS_PHYSOBJECT, 0, 0);
		Place(pObj, _Pos);
		return pObj->m_iObject;
	};
	const int iNear = Thing(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	const int iFar = Thing(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	m_pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PHYSOBJECT;
	Place(m_pChar, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_pRPG->Health() = CRPG_Attrib(100.0f, 100.0f);
	Phase(CDivinePowers::PHASE_BEAMBEGIN);
	ASSERT_EQ(Shockwaves()[iNear].size(), 1u);
	const CWO_ShockwaveMsg& S = Shockwaves()[iNear][0];
	EXPECT_EQ(S.m_Range, 300.0f);
	EXPECT_EQ(S.m_Force, 50.0f);
	EXPECT_EQ(S.m_Damage, 5);
	EXPECT_EQ(S.m_bTrace, 0);
	EXPECT_EQ(S.m_liID[0], -1);
	EXPECT_EQ((S.m_Center - CVec3Dfp32(0.0f, 0.0f, 0.0f)).Length(), 0.0f);
	EXPECT_TRUE(Shockwaves()[iFar].empty());
	EXPECT_EQ(m_pRPG->Health().m_Value, 100.0f);
}
