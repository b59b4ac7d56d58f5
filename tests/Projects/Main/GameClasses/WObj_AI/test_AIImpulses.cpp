// The core's impulses, its object messages, the impulse keys of the template, the
// script-only switch, the bot controls and the script handler's place in the core
// (its copy, its text, the refresh, the activation and the sound device).
#include "AIKnowledgeSupport.h"
#include "WObj_AI/AI_Action_MeleeBreakOff.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

using namespace NAITest;

namespace
{
// A core that records the impulses its messages turn into.
class CImpulseCore : public CAI_Core
{
public:
	// One record holds one OnImpulse call. The text is copied into a std::string, so a record
	// stays readable after the message's own buffer is changed or gone.
	struct CImpulse
	{
		int m_Impulse, m_iActivator, m_Param;
		CVec3Dfp32 m_Pos;
		std::string m_Text;
	};
	std::vector<CImpulse> m_lImpulses;
	// The base implementation is not called, so an impulse is only recorded here and changes no
	// script, knowledge or setting of the core.
	bool OnImpulse(int _Impulse, int _iActivator, int _Param, const CVec3Dfp32& _Pos, const CStr& _Text) override
	{
		m_lImpulses.push_back({_Impulse, _iActivator, _Param, _Pos, _Text.Str()});
		return true;
	}
};

// The game's control object: records the texts it is asked to translate (0x88).
class CTestGameControl : public CWObject
{
public:
	std::vector<std::string> m_lTexts;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		// Other messages keep their normal handling in the base class. The fixed answer 42 stands
		// for the translated animation and turns up again as m_iAnim when impulse 5 is sent. A
		// null text is recorded as an empty string, since a std::string may not be built from a
		// null pointer.
		if (_Msg.m_Msg != 0x88)
			return CWObject::OnMessage(_Msg);
		m_lTexts.push_back(_Msg.m_pData ? static_cast<const char*>(_Msg.m_pData) : "");
		return 42;
	}
};

// A core that records the agents it uses or aims its weapon at.
class CWeaponCore : public CAI_Core
{
public:
	std::vector<std::string> m_lWeaponUses; // "use N" / "aim N"
	// Both overrides replace the real weapon handling, so nothing is fired and no device is needed
	// for the record. The agent is dereferenced at once and must not be null.
	void OnUseWeapon(CAI_AgentInfo* _pAgent) override { m_lWeaponUses.push_back("use " + std::to_string(_pAgent->m_iObject)); }
	void OnAimWeapon(CAI_AgentInfo* _pAgent) override { m_lWeaponUses.push_back("aim " + std::to_string(_pAgent->m_iObject)); }
};

// A weapon that can hit the objects listed in m_liHittable.
class CListWeapon : public CAI_Weapon
{
public:
	// Object numbers, changed between ticks to move a target in or out of reach without moving any
	// character.
	std::vector<int> m_liHittable;
	CListWeapon(CAI_Core* _pAI) : CAI_Weapon(_pAI, nullptr, 0) {}
	// The estimate is cleared first, so a null or unlisted agent ends with an empty one, while a
	// listed agent gets an offensive value of 40. The distance and the fight situation are
	// ignored, so only the list decides who can be hit.
	void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int, const CAI_FightSituation&) override
	{
		_Est.Clear();
		if (_pAgent && std::find(m_liHittable.begin(), m_liHittable.end(), _pAgent->m_iObject) != m_liHittable.end())
			_Est.Set(CAI_ActionEstimate::VALUE_OFFENSIVE, 40);
	}
};

// Has the signature the behaviour registrar expects. It gives impulse 72 a behaviour of type
// ENGAGE to create, built on the AI passed in the arguments.
spCAI_Behaviour CreateTestEngage(const CAI_BehaviourArgs& _Args)
{
	return new CTestBehaviour(_Args.m_pAI, CAI_Behaviour::ENGAGE);
}

// Adds to the knowledge world the short ways of sending an impulse, of making an event visible as
// a character message, and of reaching the script handler.
class AIImpulses : public AIKnowledgeWorld
{
public:
	// Calls OnImpulse directly, without a message. The position is the same (1, 2, 3) each time,
	// so a test can tell an order that took the impulse's position (m_MovePos.y is 2) from one
	// that took its vector from the text.
	bool Impulse(int _Impulse, const char* _pText, int _iActivator = 0, int _Param = 0)
	{
		return m_spAI->OnImpulse(_Impulse, _iActivator, _Param, CVec3Dfp32(1.0f, 2.0f, 3.0f), CStr(_pText));
	}
	// When the event fires, its message 0x7777 goes to the AI's own character with _Param as a
	// tag. MessagesOf(0x7777) then lists the fired events in order: tags 13 and 6 mean that the
	// event tagged 13 came first.
	void AttachMessage(int _Event, int _Param)
	{
		m_spAI->m_Events.AddMessage(_Event, CStr("0x7777;$this;%d", _Param));
	}
	CAI_ScriptHandler& Script() { return m_spAI->m_Script; }
};
} // namespace

// ---------------------------------------------------------------------------------
// Impulses
// ---------------------------------------------------------------------------------
TEST_F(AIImpulses, BehaviourImpulseClearsEveryScriptOrder)
{
	CAI_BehaviourRegistrar Engage(CAI_Behaviour::ENGAGE, &CreateTestEngage);
	// Starts from 0, so the state 2 found at the end can only come from the impulse.
	m_spAI->m_iActivationState = 0;
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Script().SetHold(m_pChar->m_iObject, 110);
	m_spAI->m_spScriptAction = new CTestAction(&m_spAI->m_Actions, 1, 50, "script");
	CTestAction* pLocked = new CTestAction(&m_spAI->m_Actions, 2, 100, "locked");
	m_spAI->m_Actions.LockAction(pLocked);
	// Makes sure the lock was really there, otherwise the count of 0 after the impulse would show
	// nothing.
	ASSERT_EQ(m_spAI->m_Actions.m_LockedActions.GetCount(), 1);

	EXPECT_TRUE(Impulse(72, "player"));
	ASSERT_TRUE(m_spAI->m_spBehaviour);
	EXPECT_EQ(m_spAI->m_spBehaviour->GetType(), CAI_Behaviour::ENGAGE);
	EXPECT_FALSE(Script().IsActive());
	EXPECT_EQ(m_spAI->m_Actions.m_LockedActions.GetCount(), 0);
	EXPECT_FALSE(m_spAI->m_spScriptAction);
	EXPECT_EQ(m_spAI->m_iActivationState, 2); // every impulse wakes the AI
}

TEST_F(AIImpulses, SettingsFromTexts)
{
	// Each row sends one text and reads back one member. Rank is held to 0..255 (300 gives 255, -4
	// gives 0), and the percentages to 0..100 (150 gives 100, -5 gives 0).
	struct
	{
		int m_Impulse;
		const char* m_pText;
		// Lambdas without captures convert to plain function pointers, so rows that read int,
		// float and tick members can share one table.
		fp64 (*m_pfnGet)(CAI_Core&);
		// The stored value, in the member's own unit. Angles are parts of a full turn (90 / 360 =
		// 0.25), reaction time is in ticks at 20 per second (1.5 s gives 30), and the activation
		// and meeting ranges are kept squared (100 gives 10000, 30 gives 900). Impulse 54 takes a
		// number or a word, "walk" being 4.
		fp64 m_Expected;
	} const lCases[] = {
		{41, "300", [](CAI_Core& c) { return fp64(c.m_iRank); }, 255},
		{41, "-4", [](CAI_Core& c) { return fp64(c.m_iRank); }, 0},
		{45, "-5", [](CAI_Core& c) { return fp64(c.m_iSight); }, 0},
		{46, "150", [](CAI_Core& c) { return fp64(c.m_iHearing); }, 100},
		{47, "33", [](CAI_Core& c) { return fp64(c.m_iReasoning); }, 33},
		{48, "101", [](CAI_Core& c) { return fp64(c.m_iSkill); }, 100},
		{52, "7", [](CAI_Core& c) { return fp64(c.m_iHitRatio); }, 7},
		{57, "60", [](CAI_Core& c) { return fp64(c.m_iPatience); }, 60},
		{42, "-3", [](CAI_Core& c) { return fp64(c.m_fAwarenessRange); }, 0},
		{43, "750.5", [](CAI_Core& c) { return fp64(c.m_fSightRange); }, 750.5},
		{53, "200", [](CAI_Core& c) { return fp64(c.m_fHearingRange); }, 200},
		{44, "90", [](CAI_Core& c) { return fp64(c.m_fFOV); }, 0.25},
		{49, "1.5", [](CAI_Core& c) { return fp64(c.m_iReaction); }, 30},
		{49, "100", [](CAI_Core& c) { return fp64(c.m_iReaction); }, 127}, // 2000 ticks do not fit
		{50, "100", [](CAI_Core& c) { return fp64(c.m_fSqrActivationRange); }, 10000},
		{51, "180", [](CAI_Core& c) { return fp64(c.m_fDefaultHeading); }, 0.5},
		{58, "30", [](CAI_Core& c) { return fp64(c.m_fSqrMeetingRange); }, 900},
		{54, "45", [](CAI_Core& c) { return fp64(c.m_fIdleSpeed); }, 45},
		{54, "walk", [](CAI_Core& c) { return fp64(c.m_fIdleSpeed); }, 4},
		{123, "", [](CAI_Core& c) { return fp64(c.m_GuardReleaseTick); }, 0},
	};
	for (const auto& c : lCases)
	{
		// An out-of-range text is still a valid impulse and answers true; the value is limited,
		// not refused.
		EXPECT_TRUE(Impulse(c.m_Impulse, c.m_pText)) << c.m_Impulse;
		EXPECT_NEAR(c.m_pfnGet(*m_spAI), c.m_Expected, 1e-6) << c.m_Impulse << " " << c.m_pText;
	}
	// Numbers without meaning, and no character, answer false.
	EXPECT_FALSE(Impulse(200, ""));
	EXPECT_FALSE(Impulse(-1, ""));
	// This core was never initialised with a character, so even impulse 41, which is valid above,
	// is refused.
	CAI_Core Bare;
	EXPECT_FALSE(Bare.OnImpulse(41, 0, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f), CStr("3")));
}

TEST_F(AIImpulses, HealthImpulsesHealHurtAndKill)
{
	// Impulse 55 names the wanted health and sends the difference: 30 - 80 = -50 in message
	// 0x1015. Wanting 0 sends 0x106 instead, and no -80 appears in the 0x1015 list checked further
	// down.
	m_pChar->m_Health = 80;
	EXPECT_TRUE(Impulse(55, "30"));
	EXPECT_EQ(m_pChar->MessagesOf(0x1015), std::vector<int>{-50});
	EXPECT_TRUE(Impulse(55, "0"));
	EXPECT_EQ(m_pChar->MessagesOf(0x106).size(), 1u);
	// Impulse 7: a positive number damages (0x102), a negative one heals.
	EXPECT_TRUE(Impulse(7, "-12"));
	// MessagesOf covers the whole test so far, so the -50 of impulse 55 still stands before the
	// 12. The text "-12" has changed its sign, because 0x1015 takes healing as a positive number.
	EXPECT_EQ(m_pChar->MessagesOf(0x1015), (std::vector<int>{-50, 12}));
	EXPECT_TRUE(Impulse(7, "9"));
	EXPECT_EQ(m_pChar->MessagesOf(0x102).size(), 1u);
	// A text that is no number counts as 0, which neither damages nor heals, so the number of
	// 0x102 messages stays at 1.
	EXPECT_TRUE(Impulse(7, "none"));
	EXPECT_EQ(m_pChar->MessagesOf(0x102).size(), 1u);
}

TEST_F(AIImpulses, ItemKindsOfImpulse25)
{
	struct
	{
		// The name need not match exactly: SHIELD_X and POTION_X are accepted. POTION_HEALING has
		// a kind of its own, so it has to be told apart before the general potion name applies. A
		// plain number is taken as the kind itself.
		const char* m_pText;
		// The marker is -100 because 0 and -1 are kinds that can really be given.
		int m_Kind; // -100: nothing given
	} const lCases[] = {{"SHIELD_X", 1}, {"AMMO", 3}, {"POTION_HEALING", 6}, {"POTION_X", 5}, {"ARMOUR", 8},
		{"0", 0}, {"-1", -1}, {"BOW", -100}, {"", -100}};
	for (const auto& c : lCases)
	{
		Script().Clear();
		// The parameter is set to the marker by hand, so a kind left by the row before cannot pass
		// for the result of this one.
		m_spAI->m_Script.m_iItemParam = -100;
		EXPECT_TRUE(Impulse(25, c.m_pText)) << c.m_pText;
		EXPECT_EQ(Script().m_iItemParam, c.m_Kind) << c.m_pText;
		// The item slot must be filled exactly when a kind was found. An unknown or empty name
		// still answers true but leaves the slot at 0.
		EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_ITEM],
			(c.m_Kind == -100) ? 0 : int(CAI_ScriptHandler::ACTION_SWITCHITEM))
			<< c.m_pText;
	}
}

TEST_F(AIImpulses, ScriptOrdersOfImpulses)
{
	CTestAIChar* pOther = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	// The impulses below find their target by this name. The size argument keeps the copy inside
	// the fixed name buffer.
	MRTC_snprintf(pOther->m_Name, sizeof(pOther->m_Name), "%s", "guard");
	const int iOther = pOther->m_iObject;
	// Pause: a vector move at the impulse's position.
	EXPECT_TRUE(Impulse(2, ""));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], CAI_ScriptHandler::ACTION_VECTORMOVE);
	// The y of the fixture's fixed impulse position.
	EXPECT_EQ(Script().m_MovePos.y, 2.0f);
	// Release.
	EXPECT_TRUE(Impulse(0, ""));
	EXPECT_FALSE(Script().IsActive());
	// Vectors from text.
	EXPECT_TRUE(Impulse(21, "1,2,3"));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], CAI_ScriptHandler::ACTION_VECTORLOOK);
	EXPECT_EQ(Script().m_LookVector.z, 3.0f);
	// Targets by name: look at, attack, aggressive; no such name gives target 0.
	EXPECT_TRUE(Impulse(29, "guard"));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], CAI_ScriptHandler::ACTION_LOOKAT);
	EXPECT_EQ(Script().m_iTarget, iOther);
	// Look and weapon orders sit in different slots but share the single m_iTarget, so a later
	// order also changes the target of an earlier one.
	EXPECT_TRUE(Impulse(31, "guard"));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_WEAPON], CAI_ScriptHandler::ACTION_ATTACK);
	// Impulse 36 takes over the look slot from impulse 29. An unknown name does not stop the order
	// here: it is set with target 0, unlike impulse 112 below.
	EXPECT_TRUE(Impulse(36, "nobody"));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], CAI_ScriptHandler::ACTION_AGGRESSIVE);
	EXPECT_EQ(Script().m_iTarget, 0);
	// A scripted order keeps its target; without one it does nothing.
	Script().Clear();
	EXPECT_TRUE(Impulse(112, "guard"));
	EXPECT_EQ(Script().m_iHoldObject, iOther);
	EXPECT_EQ(Script().m_iHoldParam, 112);
	Script().Clear();
	// The impulse is accepted and answers true, yet no order is made. The Clear before it is
	// needed, or the hold on the guard would keep the script active.
	EXPECT_TRUE(Impulse(112, "nobody"));
	EXPECT_FALSE(Script().IsActive());
	// Follow the path named, or pause at the position when there is none.
	EXPECT_TRUE(Impulse(17, "guard"));
	EXPECT_EQ(Script().m_iPathObject, iOther);
	Script().Clear();
	EXPECT_TRUE(Impulse(17, "nopath"));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], CAI_ScriptHandler::ACTION_VECTORMOVE);
	// The path of the activator, in the impulse's mode.
	Script().Clear();
	// The text is empty, so the path can only come from the activator. Mode 5 belongs to impulse
	// 9; the other pairs are in PathImpulsesFollowTheActivatorInTheirMode.
	EXPECT_TRUE(Impulse(9, "", iOther));
	EXPECT_EQ(Script().m_iPathObject, iOther);
	EXPECT_EQ(Script().m_iPathFlags, 5);
}

TEST_F(AIImpulses, KnowledgeImpulses)
{
	CTestAIChar* pOther = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	MRTC_snprintf(pOther->m_Name, sizeof(pOther->m_Name), "%s", "thief");
	const int iOther = pOther->m_iObject;
	// Spot: added and spotted.
	EXPECT_TRUE(Impulse(11, "thief"));
	CAI_AgentInfo* pInfo = KB().GetAgentInfo(iOther);
	ASSERT_TRUE(pInfo);
	EXPECT_EQ(pInfo->m_Awareness, CAI_AgentInfo::AWARENESS_SPOT);
	// Forget.
	EXPECT_TRUE(Impulse(37, ""));
	EXPECT_EQ(pInfo->m_Awareness, 0);
	// An enemy.
	EXPECT_TRUE(Impulse(122, "thief"));
	EXPECT_EQ(KB().GetAgentInfo(iOther)->m_Relation, CAI_AgentInfo::RELATION_ENEMY);
	// Events by name.
	EXPECT_TRUE(Impulse(38, "ON_ALARM"));
	EXPECT_EQ(m_spAI->m_Events.GetEvent(CAI_EventHandler::ON_ALARM)->m_bDisabled, 1);
	EXPECT_TRUE(Impulse(39, "ON_ALARM"));
	EXPECT_EQ(m_spAI->m_Events.GetEvent(CAI_EventHandler::ON_ALARM)->m_bDisabled, 0);
	// A personality of its code, kept when it already is.
	EXPECT_TRUE(Impulse(CAI_Personality::NORMAL, ""));
	CAI_Personality* pBefore = m_spAI->m_spPersonality;
	EXPECT_TRUE(Impulse(CAI_Personality::NORMAL, ""));
	EXPECT_EQ(m_spAI->m_spPersonality.Get(), pBefore);
}

TEST_F(AIImpulses, ImpulsesToTheCharacter)
{
	// Ghost switch.
	EXPECT_TRUE(Impulse(15, "1"));
	EXPECT_EQ(m_pChar->MessagesOf(0x1044), std::vector<int>{1});
	// A push along the activator's forward axis (+y), whatever its length.
	CTestAIChar* pPusher = Agent(CVec3Dfp32(50.0f, 0.0f, 0.0f), 0.0f);
	// Row 0 is the forward axis. Its length of 3 shows that the axis is normalised before use: a
	// push of 100 must give a velocity of 100 along y, not 300.
	pPusher->m_LinkedPos.SetRow(0, CVec3Dfp32(0.0f, 3.0f, 0.0f));
	EXPECT_TRUE(Impulse(14, "100", pPusher->m_iObject));
	EXPECT_NEAR(m_pChar->m_PhysVelocity.y, 100.0f, 1e-4f);
	EXPECT_NEAR(m_pChar->m_PhysVelocity.x, 0.0f, 1e-4f);
	// Crouch: held while the stance device is free; once taken, the stance goes.
	RefreshDevices(m_spAI);
	EXPECT_TRUE(Impulse(22, ""));
	EXPECT_EQ(m_spAI->m_DeviceStance.m_Stance, CAI_Device_Stance::STANCE_CROUCH);
	EXPECT_EQ(m_spAI->m_DeviceStance.m_bHold, 1);
	EXPECT_TRUE(Impulse(22, ""));
	EXPECT_EQ(m_spAI->m_DeviceStance.m_Stance, CAI_Device_Stance::STANCE_DEFAULT);
	EXPECT_EQ(m_spAI->m_DeviceStance.m_bHold, 0);
}

TEST_F(AIImpulses, SpeechIsWrittenOnceWhateverTheDebugText)
{
	m_spAI->m_bDebugText = 0;
	const auto lLines = ConsoleOf([&] { Impulse(10, "Halt"); });
	ASSERT_EQ(lLines.size(), 1u);
	EXPECT_NE(lLines[0].find(" says: Halt"), std::string::npos);
	// Speech gets to the console even with the debug text off, and the flag must have its old
	// value afterwards.
	EXPECT_EQ(m_spAI->m_bDebugText, 0);
}

// ---------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------
TEST_F(AIImpulses, ImpulseMessageCarriesAllItsParts)
{
	// The raw pointer gives access to the recorded impulses, while the smart pointer below owns
	// the core.
	CImpulseCore* pCore = new CImpulseCore;
	spCAI_Core spCore = pCore;
	pCore->Init(m_pChar, S());
	char lText[] = "walk,to,here";
	// The first parameter becomes the impulse number, the second its parameter, the 16-bit sender
	// the activator and the vector the position. The sender is negative to show that its sign
	// survives the widening to int.
	CWObject_Message Msg(0x111, 20, 7, int16(-3), 0, CVec3Dfp32(4.0f, 5.0f, 6.0f));
	Msg.m_pData = lText;
	EXPECT_EQ(pCore->OnMessage(Msg), 1);
	ASSERT_EQ(pCore->m_lImpulses.size(), 1u);
	const auto& I = pCore->m_lImpulses[0];
	EXPECT_EQ(I.m_Impulse, 20);
	EXPECT_EQ(I.m_iActivator, -3);
	EXPECT_EQ(I.m_Param, 7);
	EXPECT_EQ(I.m_Pos.z, 6.0f);
	EXPECT_EQ(I.m_Text, "walk,to,here");
	// A data size bounds the text; no data gives an empty one.
	Msg.m_DataSize = 4;
	pCore->OnMessage(Msg);
	EXPECT_EQ(pCore->m_lImpulses.back().m_Text, "walk");
	// The size is still 4 here, so the null pointer itself has to be checked before anything is
	// read.
	Msg.m_pData = nullptr;
	pCore->OnMessage(Msg);
	EXPECT_EQ(pCore->m_lImpulses.back().m_Text, "");
}

TEST_F(AIImpulses, PrecacheLooksIntoAWholeNestedImpulseOnly)
{
	// The game object gives up its target name, so it cannot answer in place of the control object
	// added below.
	m_pGame->m_TargetName = "";
	CTestGameControl* pControl = new CTestGameControl;
	S()->Add(pControl);
	pControl->m_TargetName = "__GAMECONTROL__";
	char lAnim[] = "wave";
	CWObject_Message Nested(0x111, 5);
	Nested.m_pData = lAnim;
	// The precache message carries a whole impulse message as its data. The size must cover the
	// full structure before the nested fields may be read.
	CWObject_Message Msg(0x32);
	Msg.m_pData = &Nested;
	Msg.m_DataSize = int32(sizeof(CWObject_Message));
	EXPECT_EQ(m_spAI->OnMessage(Msg), 0);
	EXPECT_EQ(pControl->m_lTexts, std::vector<std::string>{"wave"});
	// A short block, another impulse or no text is not looked into.
	Msg.m_DataSize = 48;
	m_spAI->OnMessage(Msg);
	// The full size is restored, so the short block cannot be what stops the next case.
	Msg.m_DataSize = int32(sizeof(CWObject_Message));
	Nested.m_Param0 = 7;
	m_spAI->OnMessage(Msg);
	Nested.m_Param0 = 6;
	Nested.m_pData = nullptr;
	m_spAI->OnMessage(Msg);
	// One count covers the three messages above: it is still the single "wave" from the start.
	EXPECT_EQ(pControl->m_lTexts.size(), 1u);
	// Impulse 5 plays the translated animation.
	EXPECT_TRUE(Impulse(5, "bow"));
	EXPECT_EQ(Script().m_iAnim, 42);
}

TEST_F(AIImpulses, ScriptOnlyForThisAIOrForAll)
{
	CTestAIChar* pOtherChar = nullptr;
	spCAI_Core spOther = NewAI(pOtherChar, CVec3Dfp32(300.0f, 0.0f, 0.0f));
	// The order for all reaches characters through their registered AIs, so the fixture's own AI
	// has to be in the context's list as well.
	Context()->RegisterAI(S(), m_pChar->m_iObject);
	// With parameter 0 the flag is set on this core alone, and no message goes to the other
	// character.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6610, 0)), 1);
	EXPECT_EQ(m_spAI->m_bScriptOnly, 1);
	EXPECT_EQ(spOther->m_bScriptOnly, 0);
	EXPECT_TRUE(pOtherChar->MessagesOf(0x6610).empty());
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6611, 0)), 1);
	EXPECT_EQ(m_spAI->m_bScriptOnly, 0);
	// For all: every AI's character is told.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6610, 1)), 1);
	EXPECT_EQ(pOtherChar->MessagesOf(0x6610), std::vector<int>{0});
	EXPECT_EQ(m_pChar->MessagesOf(0x6610), std::vector<int>{0});
	CAI_Core::ClearScriptOnlyAll(S());
	EXPECT_EQ(pOtherChar->MessagesOf(0x6611), std::vector<int>{0});
}

TEST_F(AIImpulses, SniperFireFromAFriendAsksOnlyTheInitiative)
{
	// The three tags tell the events apart: 6 for surprise, 1 for injury, 13 for sniper fire.
	AttachMessage(CAI_EventHandler::ON_SURPRISED, 6);
	AttachMessage(CAI_EventHandler::ON_INJURED, 1);
	AttachMessage(CAI_EventHandler::ON_SNIPERFIRE, 13);
	CTestAIChar* pFriend = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	KB().AddAgent(pFriend->m_iObject, 0, 0, 0, CAI_AgentInfo::RELATION_FRIENDLY)->SetRelation(CAI_AgentInfo::RELATION_FRIENDLY);
	CWObject_Message Msg(0x106E, pFriend->m_iObject, 0, int16(pFriend->m_iObject));
	EXPECT_EQ(m_spAI->OnMessage(Msg), 1);
	EXPECT_TRUE(m_pChar->MessagesOf(0x7777).empty());
	// The friend's shot fires none of the three events, but the initiative is still handed to the
	// friend.
	EXPECT_EQ(m_spAI->GetInitiativeHolder(), int(pFriend->m_iObject));

	// From a stranger: the sniper event, the damage reaction without the injury event.
	NewEventTick();
	CTestAIChar* pSniper = Agent(CVec3Dfp32(-200.0f, 0.0f, 0.0f));
	KB().AddAgent(pSniper->m_iObject, 0, 0, 0, CAI_AgentInfo::RELATION_UNFRIENDLY)->SetRelation(CAI_AgentInfo::RELATION_UNFRIENDLY);
	m_spAI->OnMessage(CWObject_Message(0x106E, pSniper->m_iObject, 0, int16(pSniper->m_iObject)));
	// The sniper event comes first and the surprise follows from the damage reaction. Tag 1 is
	// missing because the injury event is held back during that reaction.
	EXPECT_EQ(m_pChar->MessagesOf(0x7777), (std::vector<int>{13, 6}));
	// The injury event is held back for this one reaction only: it must be enabled again
	// afterwards, or later injuries would go unreported.
	EXPECT_EQ(m_spAI->m_Events.GetEvent(CAI_EventHandler::ON_INJURED)->m_bDisabled, 0);
}

TEST_F(AIImpulses, OtherMessagesOfTheTable)
{
	// The initiative released by its holder.
	CTestAIChar* pAgent = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	const int16 iAgent = int16(pAgent->m_iObject);
	// Starts at -1, so the 0 read later shows that the core wrote the previous holder through
	// m_pData. Here 0 means that nobody held the initiative.
	int Previous = -1;
	CWObject_Message Request(0x660C, 0, 0, iAgent);
	Request.m_pData = &Previous;
	Request.m_DataSize = int32(sizeof(int));
	EXPECT_EQ(m_spAI->OnMessage(Request), 1);
	EXPECT_EQ(Previous, 0);
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x660E, 0, 0, iAgent)), 1);
	EXPECT_EQ(m_spAI->GetInitiativeHolder(), 0);
	// A forced action until now + 50, or without end.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x660F, 0x117, 50)), 1);
	EXPECT_EQ(m_spAI->m_Actions.m_ForcedAction.m_Type, 0x17);
	EXPECT_EQ(m_spAI->m_Actions.m_ForcedAction.m_EndTick, 150);
	// A duration of -1 is kept as the mark for no end and is not added to the clock, which would
	// give 99.
	m_spAI->OnMessage(CWObject_Message(0x660F, 3, -1));
	EXPECT_EQ(m_spAI->m_Actions.m_ForcedAction.m_EndTick, -1);
	// Damage by message.
	AttachMessage(CAI_EventHandler::ON_INJURED, 1);
	// The damage message answers 0 although it is handled, so the injury event's tag is what shows
	// the effect.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x133, 10, 0, iAgent)), 0);
	EXPECT_EQ(m_pChar->MessagesOf(0x7777), std::vector<int>{1});
	// Unknown ids answer 0.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x7000)), 0);
}

TEST_F(AIImpulses, ReinitialisationStartsTheAIAfresh)
{
	m_spAI->m_bAlive = 1;
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Context()->RegisterAI(S(), m_pChar->m_iObject);
	// The answer is 0 here too. The work shows in the state: the script is empty, the AI counts as
	// not alive, its next refresh is a first one, and it is gone from the context's list, where
	// Find gives -1.
	EXPECT_EQ(m_spAI->OnMessage(CWObject_Message(0x6004)), 0);
	EXPECT_FALSE(Script().IsActive());
	EXPECT_EQ(m_spAI->m_bAlive, 0);
	EXPECT_EQ(m_spAI->m_bFirstRefresh, 1);
	EXPECT_EQ(Context()->GetAllAIs(S()).Find(int(m_pChar->m_iObject)), -1);
}

// ---------------------------------------------------------------------------------
// Template keys
// ---------------------------------------------------------------------------------
TEST_F(AIImpulses, ImpulseAndStartKeys)
{
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_IMPULSE", "123")));
	EXPECT_EQ(m_spAI->m_GuardReleaseTick, 0);
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_IMPULSE2", "41")));
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_ONSTART_PAUSE", "1")));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], CAI_ScriptHandler::ACTION_VECTORMOVE);
	// A start key with value 0 answers false and leaves the look slot empty. The pause set by the
	// key before sits in the move slot and is not touched.
	EXPECT_FALSE(m_spAI->OnEvalKey(Key("AI_ONSTART_AGGRESSIVE", "0")));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], 0);
	EXPECT_TRUE(m_spAI->OnEvalKey(Key("AI_ONSTART_AGGRESSIVE", "1")));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_LOOK], CAI_ScriptHandler::ACTION_AGGRESSIVE);
}

// ---------------------------------------------------------------------------------
// Bot controls
// ---------------------------------------------------------------------------------
TEST_F(AIImpulses, BotControlTextsAndRequests)
{
	m_spAI->m_bDebugText = 1;
	RefreshDevices(m_spAI);
	// 0x3F holds the six movement bits, and 0x100 and 0x400 the two look directions. These give
	// the eight lines expected; the other two bits, for jump and weapon, write no line.
	const auto lLines = ConsoleOf([&] { EXPECT_EQ(m_spAI->OnBotControl(nullptr, 0x3F | 0x100 | 0x400 | 0x40 | 0x1000, 0), 1); });
	const std::vector<std::string> lExpected = {"Bot moving forward", "Bot moving backward", "Bot moving left",
		"Bot moving right", "Bot moving up", "Bot moving down", "Bot looking left", "Bot looking up"};
	ASSERT_EQ(lLines.size(), lExpected.size());
	for (size_t i = 0; i < lExpected.size(); i++)
		EXPECT_NE(lLines[i].find(lExpected[i]), std::string::npos) << i;
	// Each look bit turns by 0.05: up is positive y, left is negative z. MoreBotControls checks
	// the opposite directions.
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.y, 0.05f, 1e-6f);
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.z, -0.05f, 1e-6f);
	EXPECT_EQ(m_spAI->m_DeviceJump.m_bJump, 1);
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 1);
	// Without the debug text nothing is written; an invalid core does nothing.
	m_spAI->m_bDebugText = 0;
	EXPECT_TRUE(ConsoleOf([&] { m_spAI->OnBotControl(nullptr, 0x1, 0); }).empty());
	CAI_Core Bare;
	EXPECT_EQ(Bare.OnBotControl(nullptr, 0x1, 0), 0);
}

TEST_F(AIImpulses, NavigationDisplayColours)
{
	// Flag 8 wins over 4, and 4 over 2: 8 | 4 | 2 gives the colour of 8 alone, and 4 | 2 the
	// colour of 4 alone.
	struct
	{
		int m_Flags;
		uint32 m_Colour;
	} const lCases[] = {{0, 0xFF00FF00}, {8, 0xFFFF0000}, {8 | 4 | 2, 0xFFFF0000}, {4, 0xFFFFFF00}, {4 | 2, 0xFFFFFF00},
		{2, 0xFF00FFFF}, {16, 0xFF0000FF}};
	for (const auto& c : lCases)
		EXPECT_EQ(CAI_Core::GetNavCellColor(c.m_Flags), c.m_Colour) << c.m_Flags;
	// Flags 1 draws nothing.
	S()->m_lWires.clear();
	// Drawing is switched on, so the empty wire list is due to the flags and not to a disabled
	// display.
	CAI_WorldContext::Get(S())->m_bDebugRender = 1;
	CAI_Core::DrawNavCell(1, 0.0f, 0.0f, 0.0f, S(), 1.0f);
	EXPECT_TRUE(S()->m_lWires.empty());
}

// ---------------------------------------------------------------------------------
// The handler in the core
// ---------------------------------------------------------------------------------
TEST_F(AIImpulses, ACopiedCoreDrivesItsOwnScript)
{
	Script().SetAction(CAI_ScriptHandler::ACTION_CROUCH, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	spCAI_Core spCopy = new CAI_Core(m_spAI.Get());
	// The handler keeps a pointer to its core. A plain copy of that pointer would let the copy's
	// script steer the original, so it has to point to the copy while the orders in the slots are
	// carried over.
	EXPECT_EQ(spCopy->m_Script.m_pAI, spCopy.Get());
	EXPECT_EQ(spCopy->m_Script.m_aActions[CAI_ScriptHandler::SLOT_STANCE], CAI_ScriptHandler::ACTION_CROUCH);
	EXPECT_NE(m_spAI->GetDebugString().Find("Scripting: Crouch "), -1);
}

TEST_F(AIImpulses, AnActiveScriptKeepsTheAIAwake)
{
	m_spAI->m_iActivationState = 1;
	SetTick(101);
	// The tick and the activation state are the same for both checks, so only the script order can
	// turn the answer from false to true.
	EXPECT_FALSE(m_spAI->OnActivationCheck());
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(m_spAI->OnActivationCheck());
}

TEST_F(AIImpulses, ADeadCharactersScriptIsCleared)
{
	// The core still believes it is alive while the character is not, so this refresh is the one
	// that notices the death.
	m_spAI->m_bAlive = 1;
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_pChar->m_bAlive = false;
	m_spAI->OnRefresh(false);
	EXPECT_FALSE(Script().HasActions());
}

TEST_F(AIImpulses, ScriptMuteSilencesTheAIWhileScripted)
{
	RefreshDevices(m_spAI);
	m_spAI->m_UseFlags = CAI_Core::USEFLAGS_SCRIPTMUTE;
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_spAI->m_DeviceSound.Play(CAI_Device_Sound::IDLE, -1);
	EXPECT_TRUE(m_pChar->m_lDialogues.empty());
	Script().Clear();
	// The same sound is played again without a device refresh. The muted call must therefore leave
	// the device free, as well as stay silent.
	m_spAI->m_DeviceSound.Play(CAI_Device_Sound::IDLE, -1);
	EXPECT_EQ(m_pChar->m_lDialogues.size(), 1u);
}

TEST_F(AIImpulses, AggressiveOrderAttacksTheTargetOrTheFirstSpottedEnemy)
{
	CWeaponCore* pCore = new CWeaponCore;
	spCAI_Core spCore = pCore;
	pCore->Init(m_pChar, S());
	MakeValid(pCore);
	TPtr<CListWeapon> spWeapon = new CListWeapon(pCore);
	pCore->m_Weapons.m_lspWeapons.push_back(spWeapon.Get());
	// Makes the list weapon the current one, so its estimate decides who can be hit.
	pCore->m_Weapons.m_iCurrent = 0;
	// Adds an agent and then sets its relation and awareness directly, so both are exactly as
	// asked whatever AddAgent makes of its arguments. Returns the object number, used both as
	// target and in the weapon's list.
	auto Known = [&](CTestAIChar* _p, int _Relation, int _Awareness) {
		CAI_AgentInfo* pInfo = pCore->m_KB.AddAgent(_p->m_iObject, 0, _Awareness, 0, _Relation);
		pInfo->SetRelation(_Relation);
		pInfo->m_Awareness = int8(_Awareness);
		return int(_p->m_iObject);
	};
	const int iTarget = Known(Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f)), CAI_AgentInfo::RELATION_ENEMY, 3);
	// Awareness 2 is below spotted, and this enemy is added before the spotted one. A search that
	// ignored awareness would pick it first.
	const int iUnseen = Known(Agent(CVec3Dfp32(150.0f, 0.0f, 0.0f)), CAI_AgentInfo::RELATION_ENEMY, 2);
	const int iEnemy = Known(Agent(CVec3Dfp32(200.0f, 0.0f, 0.0f)), CAI_AgentInfo::RELATION_ENEMY, 3);
	spWeapon->m_liHittable = {iTarget, iUnseen, iEnemy};
	CAI_ScriptHandler& H = pCore->m_Script;
	H.SetAction(CAI_ScriptHandler::ACTION_AGGRESSIVE, iTarget, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// The devices are freed before each run of the handler, as in a real tick; otherwise the
	// second run would find them still taken from the first.
	auto Tick = [&]() {
		RefreshDevices(pCore);
		H.OnTakeAction();
	};
	// The target itself while it can be hit.
	Tick();
	EXPECT_EQ(pCore->m_lWeaponUses, std::vector<std::string>{"use " + std::to_string(iTarget)});
	// Out of reach: the first spotted enemy instead (the unseen one is passed over),
	// kept as long as it can be hit.
	spWeapon->m_liHittable = {iUnseen, iEnemy};
	pCore->m_lWeaponUses.clear();
	Tick();
	// The second tick must choose the same enemy again, which the handler remembers in
	// m_iAggressiveTarget.
	Tick();
	const std::string Use = "use " + std::to_string(iEnemy);
	EXPECT_EQ(pCore->m_lWeaponUses, (std::vector<std::string>{Use, Use}));
	EXPECT_EQ(H.m_iAggressiveTarget, iEnemy);
	// Busy hands only aim.
	m_pChar->m_Attribute2 = 1;
	pCore->m_lWeaponUses.clear();
	Tick();
	EXPECT_EQ(pCore->m_lWeaponUses, std::vector<std::string>{"aim " + std::to_string(iEnemy)});
	// The order stays until replaced.
	EXPECT_EQ(H.m_aActions[CAI_ScriptHandler::SLOT_LOOK], CAI_ScriptHandler::ACTION_AGGRESSIVE);
}

TEST_F(AIImpulses, BotGoesToTheDebuggersTargetAndStopsWithinAHundredUnits)
{
	CAI_WorldContext* pContext = Context();
	pContext->m_bBotTarget = 1;
	pContext->m_BotTarget = CVec3Dfp32(500.0f, 0.0f, 0.0f);
	// Not a bot: nothing; a bot moves (here without navigation: a stop request).
	RefreshDevices(m_spAI);
	// Without the bot flag the move device stays free, even though a target is set.
	m_spAI->BotGoTo();
	EXPECT_TRUE(m_spAI->m_DeviceMove.IsAvailable());
	m_pChar->m_bBot = true;
	m_spAI->BotGoTo();
	EXPECT_FALSE(m_spAI->m_DeviceMove.IsAvailable());
	// Given a real position, so that its being cleared below can be seen.
	m_spAI->m_Destination = CVec3Dfp32(500.0f, 0.0f, 0.0f);
	// Within 100 units the script orders, the search and the destination end.
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// 99 units out is just inside the limit of 100, while the 500 used before was well outside it.
	pContext->m_BotTarget = CVec3Dfp32(99.0f, 0.0f, 0.0f);
	m_spAI->BotGoTo();
	EXPECT_FALSE(Script().IsActive());
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
	EXPECT_EQ(m_spAI->m_iPathState, CAI_Core::PATHSTATE_RESET);
}

TEST_F(AIImpulses, AnActiveScriptTakesTheActingTick)
{
	// The cast relies on the fixture having given the AI a CTestBehaviour, whose tick counter is
	// read below.
	CTestBehaviour* pBehaviour = static_cast<CTestBehaviour*>(m_spAI->m_spBehaviour.Get());
	m_spAI->m_iActivationState = 2;
	m_spAI->m_iActionLevel = 3;
	RefreshDevices(m_spAI);
	m_spAI->OnTakeAction();
	EXPECT_EQ(pBehaviour->m_nTicks, 1);
	EXPECT_EQ(m_spAI->m_bScriptControl, 0);
	// A crouch order: the handler's tick, not the behaviour's, even in script-only mode.
	m_spAI->m_bScriptOnly = 1;
	Script().SetAction(CAI_ScriptHandler::ACTION_CROUCH, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	RefreshDevices(m_spAI);
	m_spAI->OnTakeAction();
	// The count is still the 1 from before the order: the behaviour got no second tick, as the
	// handler took it.
	EXPECT_EQ(pBehaviour->m_nTicks, 1);
	EXPECT_EQ(m_spAI->m_bScriptControl, 1);
	EXPECT_EQ(m_spAI->m_DeviceStance.m_Stance, CAI_Device_Stance::STANCE_CROUCH);
	EXPECT_EQ(m_spAI->m_fCurMaxSpeed, m_spAI->GetMaxSpeedForward());
}

TEST_F(AIImpulses, ActionsByName)
{
	EXPECT_TRUE(Impulse(59, "IDLE"));
	CAI_Action* pIdle = m_spAI->m_Actions.FindAction(CAI_Action::IDLE, 0);
	ASSERT_NE(pIdle, nullptr);
	EXPECT_TRUE(Impulse(60, "IDLE"));
	EXPECT_NE(pIdle->m_Flags & CAI_Action::FLAGS_DISABLED, 0);
	// Impulse 59 enables an action that is already there instead of adding another, so the list
	// still holds one and pIdle is still the action in it.
	EXPECT_TRUE(Impulse(59, "IDLE"));
	EXPECT_EQ(pIdle->m_Flags & CAI_Action::FLAGS_DISABLED, 0);
	EXPECT_EQ(m_spAI->m_Actions.m_lpActions.Len(), 1);
	// Break off melee ends every script order.
	Script().SetAction(CAI_ScriptHandler::ACTION_JUMP, 0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(Impulse(121, "far"));
	EXPECT_FALSE(Script().IsActive());
}

// ---------------------------------------------------------------------------------
// More impulses
// ---------------------------------------------------------------------------------
TEST_F(AIImpulses, PathImpulsesFollowTheActivatorInTheirMode)
{
	CTestAIChar* pPath = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	// Pairs of impulse number and path flags. The flags do not follow from the number by a rule (8
	// gives 2, 9 gives 5), so each pair is written out.
	const int lModes[][2] = {{1, 0}, {3, 1}, {8, 2}, {9, 5}, {16, 8}, {18, 18}};
	for (const auto& c : lModes)
	{
		Script().Clear();
		EXPECT_TRUE(Impulse(c[0], "", pPath->m_iObject)) << c[0];
		EXPECT_EQ(Script().m_iPathObject, int(pPath->m_iObject)) << c[0];
		EXPECT_EQ(Script().m_iPathFlags, c[1]) << c[0];
	}
}

TEST_F(AIImpulses, ImpulsesWithoutEffectAreTakenAndChangeNothing)
{
	for (int n : {4, 40, 33, 34, 35})
	{
		// Counted anew for each number, so a message sent by one impulse is not blamed on the
		// next.
		const size_t nMessages = m_pChar->m_lMessages.size();
		EXPECT_TRUE(Impulse(n, "guard")) << n;
		EXPECT_FALSE(Script().IsActive()) << n;
		EXPECT_EQ(m_pChar->m_lMessages.size(), nMessages) << n;
	}
}

TEST_F(AIImpulses, ScriptActionImpulses)
{
	CTestAIChar* pOther = Agent(CVec3Dfp32(100.0f, 0.0f, 0.0f));
	MRTC_snprintf(pOther->m_Name, sizeof(pOther->m_Name), "%s", "post");
	// (impulse, text) -> slot, action, parameter (weapon or item; -100 none)
	const struct
	{
		// Numbers in the text are cut towards zero (2.7 gives 2, -1.5 gives -1, not -2) and held
		// to the int range (1e30 gives INT_MAX). Negative whole numbers are kept.
		int m_Impulse;
		const char* m_pText;
		int m_Slot, m_Action, m_Param;
	} lCases[] = {
		{23, "", CAI_ScriptHandler::SLOT_JUMP, CAI_ScriptHandler::ACTION_JUMP, -100},
		{24, "3", CAI_ScriptHandler::SLOT_WEAPON, CAI_ScriptHandler::ACTION_SWITCHWEAPON, 3},
		{24, "-2", CAI_ScriptHandler::SLOT_WEAPON, CAI_ScriptHandler::ACTION_SWITCHWEAPON, -2},
		{26, "2.7", CAI_ScriptHandler::SLOT_WEAPON, CAI_ScriptHandler::ACTION_USEWEAPON, 2},
		{27, "-1.5", CAI_ScriptHandler::SLOT_ITEM, CAI_ScriptHandler::ACTION_USEITEM, -1},
		{27, "1e30", CAI_ScriptHandler::SLOT_ITEM, CAI_ScriptHandler::ACTION_USEITEM, INT_MAX},
		{28, "nobody", CAI_ScriptHandler::SLOT_MOVE, CAI_ScriptHandler::ACTION_VECTORMOVE, -100},
	};
	for (const auto& c : lCases)
	{
		Script().Clear();
		EXPECT_TRUE(Impulse(c.m_Impulse, c.m_pText)) << c.m_Impulse << " " << c.m_pText;
		EXPECT_EQ(Script().m_aActions[c.m_Slot], c.m_Action) << c.m_Impulse << " " << c.m_pText;
		// Weapon and item parameters live in separate members. The jump and move rows have
		// neither, so their -100 is not compared.
		if (c.m_Slot == CAI_ScriptHandler::SLOT_WEAPON)
		{
			EXPECT_EQ(Script().m_iWeaponParam, c.m_Param) << c.m_Impulse << " " << c.m_pText;
		}
		else if (c.m_Slot == CAI_ScriptHandler::SLOT_ITEM)
		{
			EXPECT_EQ(Script().m_iItemParam, c.m_Param) << c.m_Impulse << " " << c.m_pText;
		}
	}
	// A vector move from text.
	Script().Clear();
	EXPECT_TRUE(Impulse(20, "4,5,6"));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], CAI_ScriptHandler::ACTION_VECTORMOVE);
	// These numbers differ from the fixture's (1, 2, 3), so the vector can only have come from the
	// text.
	EXPECT_EQ(Script().m_MovePos, CVec3Dfp32(4.0f, 5.0f, 6.0f));
	// The scripted orders from 110 to 118 keep their number with the target.
	for (int n : {110, 111, 118})
	{
		Script().Clear();
		EXPECT_TRUE(Impulse(n, "post"));
		EXPECT_EQ(Script().m_iHoldParam, n);
		EXPECT_EQ(Script().m_iHoldObject, int(pOther->m_iObject));
	}
	// Without a target impulse 28 pauses at the impulse position.
	Script().Clear();
	EXPECT_TRUE(Impulse(28, "nobody"));
	EXPECT_EQ(Script().m_MovePos, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	// With a target it walks to the target.
	Script().Clear();
	EXPECT_TRUE(Impulse(28, "post"));
	EXPECT_EQ(Script().m_aActions[CAI_ScriptHandler::SLOT_MOVE], CAI_ScriptHandler::ACTION_MOVETO);
	EXPECT_NE(Script().m_MovePos, CVec3Dfp32(1.0f, 2.0f, 3.0f));
}

TEST_F(AIImpulses, SpotTakesTheSpecialNames)
{
	CTestAIChar* pActivator = Agent(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	CTestAIChar* pNearPlayer = Agent(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CTestAIChar* pFarPlayer = Agent(CVec3Dfp32(900.0f, 0.0f, 0.0f));
	// The far player is listed first on purpose: "$PLAYER" must pick the nearer one, at 300 and
	// not 900 units, and not simply the first in the list.
	S()->m_liPlayerObjects = {int(pFarPlayer->m_iObject), int(pNearPlayer->m_iObject)};
	// An unknown agent has no entry and gives false before anything is read from it. Otherwise the
	// agent must be spotted, with no change of awareness pending (-1) and with its position known
	// exactly.
	auto SpottedExactly = [&](CTestAIChar* _p) {
		CAI_AgentInfo* pInfo = KB().GetAgentInfo(_p->m_iObject);
		return pInfo && pInfo->m_Awareness == CAI_AgentInfo::AWARENESS_SPOT && pInfo->m_PendingAwareness == -1 &&
			   pInfo->GetSuspectedPosUncertainty() == 0.0f;
	};
	EXPECT_TRUE(Impulse(11, "$activator", pActivator->m_iObject));
	EXPECT_TRUE(SpottedExactly(pActivator));
	EXPECT_FALSE(SpottedExactly(pNearPlayer));
	EXPECT_TRUE(Impulse(11, "$PLAYER"));
	EXPECT_TRUE(SpottedExactly(pNearPlayer));
	EXPECT_FALSE(SpottedExactly(pFarPlayer));
	EXPECT_TRUE(Impulse(11, "$allplayers"));
	EXPECT_TRUE(SpottedExactly(pFarPlayer));
	// The own character is no agent.
	EXPECT_TRUE(Impulse(11, "$this"));
	EXPECT_EQ(KB().GetAgentInfo(m_pChar->m_iObject), nullptr);
}

TEST_F(AIImpulses, AlertnessPersonalitiesAndEnemiesByImpulse)
{
	EXPECT_TRUE(Impulse(56, "drowsy"));
	EXPECT_EQ(KB().GetAlertness(), CAI_KnowledgeBase::ALERTNESS_DROWSY);
	EXPECT_EQ(KB().GetAlertness(true), CAI_KnowledgeBase::ALERTNESS_DROWSY);
	// Each personality code makes its own personality.
	for (int Code = CAI_Personality::NORMAL; Code <= CAI_Personality::PASSIVE; Code++)
	{
		// Dropped first because an existing personality of the same code would be kept, and then
		// nothing would show that a new one was made.
		m_spAI->m_spPersonality = nullptr;
		EXPECT_TRUE(Impulse(Code, ""));
		ASSERT_TRUE(m_spAI->m_spPersonality) << Code;
		EXPECT_EQ(m_spAI->m_spPersonality->m_PersonalityCode, Code);
	}
	// An unknown target made an enemy is added as one.
	CTestAIChar* pStranger = Agent(CVec3Dfp32(500.0f, 0.0f, 0.0f));
	MRTC_snprintf(pStranger->m_Name, sizeof(pStranger->m_Name), "%s", "stranger");
	// The stranger must be unknown at this point, so the entry found later was made by impulse 122
	// and not just changed by it.
	ASSERT_EQ(KB().GetAgentInfo(pStranger->m_iObject), nullptr);
	EXPECT_TRUE(Impulse(122, "stranger"));
	ASSERT_NE(KB().GetAgentInfo(pStranger->m_iObject), nullptr);
	EXPECT_EQ(KB().GetAgentInfo(pStranger->m_iObject)->m_Relation, CAI_AgentInfo::RELATION_ENEMY);
	EXPECT_TRUE(Impulse(122, "nobody"));
}

TEST_F(AIImpulses, BreakOffTakesTheGamesDefinitionWhenThereIsOne)
{
	m_pGame->m_Resources.OnEvalKey(Key("*AI_ACTION \"MELEEBREAKOFF\"\n{\n*CLASSNAME \"MELEEBREAKOFF\"\n*FLANKRANGE 150\n}\n"));
	ASSERT_TRUE(m_pGame->m_Resources.GetActionDefinition("MELEEBREAKOFF"));
	EXPECT_TRUE(Impulse(121, "far"));
	// The cast gives null for an action of another class, so the next check also covers the type
	// that was created.
	CAI_Action_MeleeBreakOff* p = dynamic_cast<CAI_Action_MeleeBreakOff*>(m_spAI->m_spScriptAction.Get());
	ASSERT_NE(p, nullptr);
	// The range is kept squared: 150 * 150 = 22500, which a float holds exactly. The priority and
	// objectives below do not appear in the definition text.
	EXPECT_EQ(p->m_FlankRangeSqr, 22500.0f); // from the definition
	EXPECT_EQ(p->GetPriority(), 240);
	EXPECT_EQ(p->m_Objectives, 7);
}

TEST_F(AIImpulses, NumbersOutsideTheRangesOfTheirMembers)
{
	// An integer below every int heals by the most there is; a float beyond every
	// float is the largest; no number is 0; a negative reaction time is none.
	EXPECT_TRUE(Impulse(7, "-99999999999"));
	EXPECT_EQ(m_pChar->MessagesOf(0x1015), std::vector<int>{INT_MAX});
	EXPECT_TRUE(Impulse(43, "1e999"));
	EXPECT_EQ(m_spAI->m_fSightRange, FLT_MAX);
	// A value that is not a number would spoil every later comparison and sum with the heading, so
	// it is stored as 0.
	EXPECT_TRUE(Impulse(51, "nan"));
	EXPECT_EQ(m_spAI->m_fDefaultHeading, 0.0f);
	EXPECT_TRUE(Impulse(49, "-2"));
	EXPECT_EQ(m_spAI->m_iReaction, 0);
}

TEST_F(AIImpulses, MoreBotControls)
{
	RefreshDevices(m_spAI);
	EXPECT_EQ(m_spAI->OnBotControl(nullptr, 0x200 | 0x800 | 0x80 | 0x20000, 0), 1);
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.y, -0.05f, 1e-6f); // looking down
	EXPECT_NEAR(m_spAI->m_DeviceLook.m_Change.z, 0.05f, 1e-6f);  // looking right
	EXPECT_EQ(m_spAI->m_DeviceStance.m_Stance, CAI_Device_Stance::STANCE_CROUCH);
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 2);

	// A restart only for a core whose character has died.
	m_spAI->m_Destination = CVec3Dfp32(50.0f, 0.0f, 0.0f);
	m_spAI->m_bFirstRefresh = 0;
	m_spAI->m_bAlive = 1;
	// The core and the character are both alive here, so the restart request must change nothing.
	m_spAI->OnBotControl(nullptr, 0x40000, 0);
	EXPECT_EQ(m_spAI->m_bFirstRefresh, 0);
	m_pChar->m_bAlive = false;
	// The character is now dead while the core still has m_bAlive at 1. The same request restarts
	// the AI: it is marked not alive, gets a first refresh and loses its destination.
	m_spAI->OnBotControl(nullptr, 0x40000, 0);
	EXPECT_EQ(m_spAI->m_bAlive, 0);
	EXPECT_EQ(m_spAI->m_bFirstRefresh, 1);
	EXPECT_TRUE(IsNoPos(m_spAI->m_Destination));
	// Brought back to life, so the refreshes below run for a living character.
	m_pChar->m_bAlive = true;

	// A full refresh whose control frame is handed out.
	CControlFrame Out;
	// Filled with other bits beforehand, so leftovers would show: the frame handed out must
	// replace the old content, not be added to it.
	Out.AddStateBits(0xABCD, 3);
	EXPECT_EQ(m_spAI->OnBotControl(&Out, 0x10000, 0), 1);
	const CControlFrame* pFrame = m_spAI->GetControlFrame();
	ASSERT_NE(pFrame, nullptr);
	// The size must match before the bytes are compared, because it is also the length memcmp
	// reads from both buffers.
	ASSERT_EQ(Out.m_MsgSize, pFrame->m_MsgSize);
	EXPECT_EQ(std::memcmp(Out.m_Data, pFrame->m_Data, Out.m_MsgSize), 0);
	// Without an output frame the refresh still runs.
	EXPECT_EQ(m_spAI->OnBotControl(nullptr, 0x10000, 0), 1);
}
