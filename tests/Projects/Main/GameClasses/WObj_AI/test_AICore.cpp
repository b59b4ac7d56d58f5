// The AI controller's class: defaults of Init, the skill factor, the start tick,
// player activation, copies and their rebinding, creation by kind, validity, body
// constants, speeds, debug texts and the shared resources.
#include "AITestSupport.h"

#include <cstring>
#include <functional>
#include <set>

using namespace NAITest;

namespace
{
// A core of another kind, as the demon and flyer classes make it.
template <int TYPE>
class CTestKindCore : public CAI_Core
{
public:
	// Hands the source to the copying constructor of CAI_Core, so a core of a test kind starts
	// with the settings of the core it replaces.
	explicit CTestKindCore(const CAI_Core* _pSource) : CAI_Core(_pSource) {}
	// The template argument comes back as the type, which lets a test tell which creator function
	// made a core.
	int GetType() override { return TYPE; }
	fp32 GetWidth() override { return 99.0f; }
};

// Each TYPE gives a separate plain function with the same signature, so its address can be handed
// to a registrar as the creator of one kind.
template <int TYPE>
spCAI_Core CreateKind(const CAI_Core* _pSource)
{
	return new CTestKindCore<TYPE>(_pSource);
}

// Adds nothing to AIWorld; it gives the tests of this group a fixture name of their own.
class AICoreWorld : public AIWorld
{
};
} // namespace

TEST_F(AICoreWorld, DefaultsAfterTheSecondInit)
{
	// Slot 1 is the one GetMaxSpeedForward reads. 210 differs from the 200 the character reports
	// otherwise, so the four speed rows below prove that Init asked the character.
	m_pChar->m_lSpeeds[1] = 210.0f;
	CAI_Core Core;
	// Init runs twice on purpose: the second call meets fields that are already filled and must
	// leave them as they are. A default that was scaled or squared again would show up in the
	// table.
	Core.Init(m_pChar, S());
	Core.Init(m_pChar, S());
	// Every getter returns double, so int and float fields share one table and one comparison. The
	// name identifies the failing row.
	struct SRow
	{
		const char* m_pName;
		std::function<double(const CAI_Core&)> m_Get;
		double m_Expected;
	};
	// Fields with Sqr in their name hold squared distances: 40000 is 200 squared, 36864 is 192
	// squared, 65536 is 256 squared. The activation range of 4194304 is 2048 squared; it stands
	// here because the sight range of 1000 and the hearing range of 500 are both shorter.
	const SRow lRows[] = {
		{"awareness range", [](const CAI_Core& c) { return c.m_fAwarenessRange; }, 48},
		{"sight range", [](const CAI_Core& c) { return c.m_fSightRange; }, 1000},
		{"hearing range", [](const CAI_Core& c) { return c.m_fHearingRange; }, 500},
		{"field of view", [](const CAI_Core& c) { return c.m_fFOV; }, 0.375},
		{"sight", [](const CAI_Core& c) { return c.m_iSight; }, 50},
		{"hearing", [](const CAI_Core& c) { return c.m_iHearing; }, 50},
		{"reasoning", [](const CAI_Core& c) { return c.m_iReasoning; }, 50},
		{"skill", [](const CAI_Core& c) { return c.m_iSkill; }, 50},
		{"patience", [](const CAI_Core& c) { return c.m_iPatience; }, 50},
		{"meeting range", [](const CAI_Core& c) { return c.m_fSqrMeetingRange; }, 40000},
		{"reaction", [](const CAI_Core& c) { return c.m_iReaction; }, 2},
		{"hit ratio", [](const CAI_Core& c) { return c.m_iHitRatio; }, 100},
		{"aim setting", [](const CAI_Core& c) { return c.m_iAimSetting; }, 0},
		{"aim bonus", [](const CAI_Core& c) { return c.m_fAimBonus; }, 1.0},
		{"melee init range", [](const CAI_Core& c) { return c.m_fSqrMeleeInitRange; }, 36864},
		{"melee break-off range", [](const CAI_Core& c) { return c.m_fSqrMeleeBreakOffRange; }, 65536},
		{"rank", [](const CAI_Core& c) { return c.m_iRank; }, 0},
		{"activation range", [](const CAI_Core& c) { return c.m_fSqrActivationRange; }, 4194304},
		{"idle speed", [](const CAI_Core& c) { return c.m_fIdleSpeed; }, 210},
		{"evade speed", [](const CAI_Core& c) { return c.m_fEvadeSpeed; }, 210},
		{"maximum speed", [](const CAI_Core& c) { return c.m_fMaxSpeed; }, 210},
		{"current speed", [](const CAI_Core& c) { return c.m_fCurMaxSpeed; }, 210},
		{"min idle sound interval", [](const CAI_Core& c) { return c.m_iMinIdleSoundInterval; }, 100},
		{"max idle sound interval", [](const CAI_Core& c) { return c.m_iMaxIdleSoundInterval; }, 1000},
		{"charge", [](const CAI_Core& c) { return c.m_iCharge; }, 10},
		{"dodge", [](const CAI_Core& c) { return c.m_iDodge; }, 10},
		{"riposte", [](const CAI_Core& c) { return c.m_iRiposte; }, 10},
		{"flank", [](const CAI_Core& c) { return c.m_iFlank; }, 10},
		{"wait", [](const CAI_Core& c) { return c.m_iWait; }, 10},
		{"stand fast", [](const CAI_Core& c) { return c.m_iStandFast; }, 10},
		{"taunt chance", [](const CAI_Core& c) { return c.m_iTauntChance; }, 20},
		{"path prio", [](const CAI_Core& c) { return c.m_iPathPrio; }, -1},
		{"activation state", [](const CAI_Core& c) { return c.m_iActivationState; }, 0},
		{"fight ticks", [](const CAI_Core& c) { return c.m_iFightTicks; }, -1},
		{"path state", [](const CAI_Core& c) { return c.m_iPathState; }, CAI_Core::PATHSTATE_RESET},
	};
	for (const SRow& Row : lRows)
		EXPECT_FLOAT_EQ(Row.m_Get(Core), Row.m_Expected) << Row.m_pName;

	EXPECT_EQ(Core.m_pCharacter, m_pChar);
	EXPECT_EQ(Core.m_pServer, S());
	EXPECT_TRUE(IsNoPos(Core.m_Destination));
	EXPECT_TRUE(IsNoPos(Core.m_FightPos));
	EXPECT_EQ(Core.m_fDefaultHeading, FLT_MAX);
	EXPECT_EQ(Core.m_lLookTargets[0], -1.0f);
	EXPECT_EQ(Core.m_lLookTargets[1], -1.0f);
	EXPECT_EQ(Core.m_bFirstRefresh, 1);
	// Home is where the character stands.
	EXPECT_EQ(Core.m_HomePos.x, 0.0f);
	EXPECT_EQ(Core.m_HomePos.y, 0.0f);
}

TEST_F(AICoreWorld, SettingsGivenBeforeInitAreKept)
{
	// A new core holds -1 in its sight range until Init fills it. Sight and taunt chance are set
	// to 0 here because 0 is a real setting: a test for zero instead of for the unset value would
	// turn them into 50 and 20.
	CAI_Core Core;
	Core.m_fSightRange = 3000.0f;
	Core.m_fSqrActivationRange = 10000.0f;
	Core.m_iSight = 0;
	Core.m_iRank = 3;
	Core.m_fIdleSpeed = 40.0f;
	Core.m_iTauntChance = 0;
	Core.Init(m_pChar, S());
	// The range given was 10000, that is 100 squared. An AI must be active at least as far as it
	// can see, so it is raised to 3000 squared.
	EXPECT_FLOAT_EQ(Core.m_fSqrActivationRange, 9000000.0f);
	EXPECT_EQ(Core.m_fSightRange, 3000.0f);
	EXPECT_EQ(Core.m_iSight, 0);
	EXPECT_EQ(Core.m_iRank, 3);
	EXPECT_EQ(Core.m_fIdleSpeed, 40.0f);
	EXPECT_EQ(Core.m_iTauntChance, 0);
	// The maximum speed was not given, so it comes from the character, while the idle speed of 40
	// set above stays.
	EXPECT_FLOAT_EQ(Core.m_fMaxSpeed, 200.0f);

	// A larger range of its own is kept; hearing raises it too.
	CAI_Core Far;
	// This is 10000 squared, more than the sight range, the hearing range and the default of 2048
	// ask for, so Init has no reason to change it.
	Far.m_fSqrActivationRange = 1.0e8f;
	Far.Init(m_pChar, S());
	EXPECT_FLOAT_EQ(Far.m_fSqrActivationRange, 1.0e8f);
	CAI_Core Hearing;
	// 2500 squared is 6250000, which is above the default of 2048 squared (4194304).
	Hearing.m_fHearingRange = 2500.0f;
	Hearing.Init(m_pChar, S());
	EXPECT_FLOAT_EQ(Hearing.m_fSqrActivationRange, 6250000.0f);
}

TEST_F(AICoreWorld, SkillFactor)
{
	// ((trunc(s*s*0.01 - 2s)) / 2 + 50, not below 0) / 2
	const std::pair<int, int> lCases[] = {{0, 25}, {20, 16}, {50, 6}, {80, 1}, {100, 0}};
	// A higher skill gives a smaller factor. Skill 20: 4 - 40 = -36, halved -18, plus 50 is 32,
	// halved 16. Skill 50: 25 - 100 = -75, halved in integers -37, plus 50 is 13, halved 6. Skill
	// 100 ends at exactly 0.
	for (const auto& c : lCases)
	{
		CAI_Core Core;
		Core.m_iSkill = int8(c.first);
		Core.Init(m_pChar, S());
		EXPECT_EQ(Core.m_iSkillFactor, c.second) << "skill " << c.first;
	}
}

TEST_F(AICoreWorld, StartTickIsSpreadOverTheAIs)
{
	// A set keeps each start tick once, so its size counts the different ones. The bound of 10 out
	// of 30 is loose because random ticks may repeat.
	std::set<int> lTicks;
	for (int i = 0; i < 30; i++)
	{
		CAI_Core Core;
		Core.Init(m_pChar, S());
		EXPECT_GE(Core.m_iAITick, 0);
		EXPECT_LE(Core.m_iAITick, 100);
		lTicks.insert(Core.m_iAITick);
	}
	EXPECT_GT(lTicks.size(), 10u);

	// The same seed gives the same start.
	MRTC_SRand(7);
	// Init draws the start tick from the generator that was just seeded. The seed has to be set
	// again before the second core, or that one would get the next number of the sequence.
	CAI_Core a;
	a.Init(m_pChar, S());
	MRTC_SRand(7);
	CAI_Core b;
	b.Init(m_pChar, S());
	EXPECT_EQ(a.m_iAITick, b.m_iAITick);
}

TEST_F(AICoreWorld, PlayersCharacterIsAlwaysActive)
{
	CTestAIChar* pPlayer = NewChar();
	// The list must be filled before Init, since Init itself looks the character up there and sets
	// the activation state. The 5 makes sure that more than the first entry is searched.
	S()->m_liPlayerObjects = {5, pPlayer->m_iObject};
	CAI_Core Core;
	Core.Init(pPlayer, S());
	EXPECT_EQ(Core.m_iActivationState, CAI_Core::ACTIVATION_ALWAYS);
	EXPECT_TRUE(Core.IsPlayer(pPlayer->m_iObject));
	EXPECT_FALSE(Core.IsPlayer(m_pChar->m_iObject));

	CAI_Core Npc;
	Npc.Init(m_pChar, S());
	EXPECT_EQ(Npc.m_iActivationState, 0);
}

TEST_F(AICoreWorld, InitWithoutServerOrCharacter)
{
	m_pChar->m_bFlyer = true;
	CAI_Core Core;
	// Without a server the character is still taken over, but its flags are not read. The later
	// call with a server makes up for that, so a core may be initialised in two steps.
	Core.Init(m_pChar, nullptr);
	EXPECT_EQ(Core.m_pCharacter, m_pChar);
	EXPECT_EQ(Core.m_CharacterFlag, 0); // read only with a server
	Core.Init(m_pChar, S());
	EXPECT_EQ(Core.m_CharacterFlag, 1);

	CAI_Core None;
	// A missing character must not be dereferenced: the home position stays unset and the speed
	// stays 0.
	None.Init(nullptr, S());
	EXPECT_EQ(None.m_pCharacter, nullptr);
	EXPECT_TRUE(IsNoPos(None.m_HomePos));
	EXPECT_EQ(None.m_fMaxSpeed, 0.0f);
	EXPECT_FALSE(None.IsValid(false));
}

TEST_F(AICoreWorld, CopyKeepsTheSettingsAndRebindsEverything)
{
	// This reference is only good while m_spAI holds the core. It must not be used after m_spAI is
	// cleared further down.
	CAI_Core& Old = *m_spAI;
	Old.m_fSightRange = 3000.0f;
	Old.m_iSkill = 80;
	Old.m_UseFlags = CAI_Core::USEFLAGS_SCRIPTMUTE | CAI_Core::USEFLAGS_COMBO;
	Old.m_iBehaviourType = 70;
	CNameValue Param;
	Param.m_Name = "AI_TARGET";
	Param.m_Value = "Bob";
	Old.m_lBehaviourParams.Add(Param);
	Old.m_DeviceSound.AddSound(7, CAI_Device_Sound::SPOT, 2.0f);
	// The action is created with the old core's handler, so the check of GetHandler below only
	// passes if the copy moves it to its own.
	Old.m_spScriptAction = new CTestAction(&Old.m_Actions, CAI_Action::HOLD, 50, "script");
	// The raw pointers are noted before the copy to show afterwards that the same objects are
	// shared and not cloned.
	CAI_Behaviour* pBehaviour = Old.m_spBehaviour;
	CAI_Personality* pPersonality = Old.m_spPersonality;
	CAI_Action* pScript = Old.m_spScriptAction;

	// Copying also changes the source's sub-objects: behaviour, personality and script action are
	// shared and have one owner pointer each, which now names the copy. The old core is meant to
	// be replaced, not run alongside.
	spCAI_Core spCopy = new CAI_Core(&Old);
	CAI_Core& New = *spCopy;
	EXPECT_EQ(New.m_fSightRange, 3000.0f);
	EXPECT_EQ(New.m_iSkill, 80);
	EXPECT_EQ(New.m_UseFlags, CAI_Core::USEFLAGS_SCRIPTMUTE | CAI_Core::USEFLAGS_COMBO);
	EXPECT_EQ(New.m_iBehaviourType, 70);
	EXPECT_EQ(New.m_pCharacter, m_pChar);
	EXPECT_EQ(New.m_pServer, S());

	// Its own devices, bound to it.
	for (int i = 0; i < CAI_Core::NUMDEVICES; i++)
	{
		// The table holds pointers to the core's own device members. Copied as it is, it would
		// still lead to the old core's devices and dangle once that core is gone.
		EXPECT_EQ(New.m_lpDevices[i]->GetAI(), &New) << i;
		EXPECT_NE(New.m_lpDevices[i], Old.m_lpDevices[i]) << i;
		EXPECT_EQ(Old.m_lpDevices[i]->GetAI(), &Old) << i;
	}
	// The loop only shows that the pointers differ from the old ones; these checks show that a
	// slot leads to the matching member.
	EXPECT_EQ(New.m_lpDevices[CAI_Core::DEVICE_MOVE], &New.m_DeviceMove);
	EXPECT_EQ(New.m_lpDevices[CAI_Core::DEVICE_ITEM], &New.m_DeviceItem);
	EXPECT_EQ(New.m_lpDevices[CAI_Core::DEVICE_CONTROLMODE], &New.m_DeviceControlMode);
	EXPECT_EQ(New.m_Actions.GetCore(), &New);
	// The shared sub-objects now report to the copy.
	EXPECT_EQ(New.m_spBehaviour.Get(), pBehaviour);
	EXPECT_EQ(pBehaviour->GetAI(), &New);
	EXPECT_EQ(New.m_spPersonality.Get(), pPersonality);
	EXPECT_EQ(pPersonality->m_pAI, &New);
	EXPECT_EQ(New.m_spScriptAction.Get(), pScript);
	EXPECT_EQ(pScript->GetHandler(), &New.m_Actions);

	// The copy outlives the core it replaces with its settings intact.
	m_spAI = nullptr;
	ASSERT_EQ(New.m_lBehaviourParams.Len(), 1);
	EXPECT_STREQ(New.m_lBehaviourParams[0].m_Value.Str(), "Bob");
	ASSERT_EQ(New.m_DeviceSound.m_llSounds[CAI_Device_Sound::SPOT].Len(), 1);
	EXPECT_EQ(New.m_DeviceSound.m_llSounds[CAI_Device_Sound::SPOT][0].m_iSound, 7);
	// The interval was given as 2.0 and is stored as 40, so one unit is 20 ticks.
	EXPECT_EQ(New.m_DeviceSound.m_llSounds[CAI_Device_Sound::SPOT][0].m_Ticks, 40);
	EXPECT_TRUE(New.IsValid(true));

	// Without a source: the values of a new core.
	CAI_Core Blank(nullptr);
	// Init has not run, so the sight range still has its unset value and not the default of 1000.
	EXPECT_EQ(Blank.m_fSightRange, -1.0f);
	EXPECT_EQ(Blank.m_pCharacter, nullptr);
	EXPECT_EQ(Blank.m_lpDevices[CAI_Core::DEVICE_LOOK]->GetAI(), &Blank);
}

TEST_F(AICoreWorld, CreationByKind)
{
	// A value other than the default of 1000, so that a created core can be recognised as a copy
	// of this one.
	m_spAI->m_fSightRange = 1500.0f;
	// The game's own kinds: the demons and the flyer.
	const std::pair<const char*, int> lBuiltIn[] = {{"BLACKDEMON", 1}, {"DEMONGOO1", 2}, {"DEMONGOO3", 2}, {"FLYER", 4}};
	for (const auto& c : lBuiltIn)
	{
		spCAI_Core spCore = CAI_Core::GetAIFromString(c.first, m_spAI, S(), m_pChar);
		ASSERT_NE(spCore.Get(), nullptr) << c.first;
		EXPECT_EQ(spCore->GetType(), c.second) << c.first;
	}
	{
		// The registrations last as long as these objects, up to the closing brace. DEMONGOO3 gets
		// type 3 here, where the built-in kind reports 2, which proves that a registered creator
		// goes before the built-in one.
		CAI_CoreKindRegistrar Black("BLACKDEMON", &CreateKind<1>);
		CAI_CoreKindRegistrar Goo1("DemonGoo1", &CreateKind<2>);
		CAI_CoreKindRegistrar Goo3("DEMONGOO3", &CreateKind<3>);
		CAI_CoreKindRegistrar Flyer("flyer", &CreateKind<4>);
		// Names match without regard to case but only as a whole: FLYER2 is too long, DEMONGOO and
		// BLACK are too short. A type of -1 stands for no core at all.
		const std::pair<const char*, int> lCases[] = {{"BLACKDEMON", 1}, {"blackdemon", 1}, {"DemonGoo1", 2},
			{"DEMONGOO3", 3}, {"flyer", 4}, {"Flyer", 4}, {"FLYER", 4}, {"CHARACTER", -1}, {"", -1},
			{"FLYER2", -1}, {"DEMONGOO", -1}, {"BLACK", -1}};
		for (const auto& c : lCases)
		{
			spCAI_Core spCore = CAI_Core::GetAIFromString(c.first, m_spAI, S(), m_pChar);
			if (c.second < 0)
			{
				EXPECT_EQ(spCore.Get(), nullptr) << c.first;
				continue;
			}
			ASSERT_NE(spCore.Get(), nullptr) << c.first;
			EXPECT_EQ(spCore->GetType(), c.second) << c.first;
			// A copy of the old core, bound by Init.
			EXPECT_EQ(spCore->m_fSightRange, 1500.0f) << c.first;
			EXPECT_EQ(spCore->m_pCharacter, m_pChar) << c.first;
			EXPECT_EQ(spCore->m_fAwarenessRange, 48.0f) << c.first;
			EXPECT_EQ(spCore->m_DeviceMove.GetAI(), spCore.Get()) << c.first;
		}
	}
	// Out of scope: the game's own kind again.
	spCAI_Core spFlyer = CAI_Core::GetAIFromString("flyer", m_spAI, S(), m_pChar);
	ASSERT_NE(spFlyer.Get(), nullptr);
	EXPECT_EQ(spFlyer->GetType(), 4);
	// The name is refused at registration with an exception, in line with the lookups above, which
	// give no core for it.
	EXPECT_THROW(CAI_CoreKindRegistrar("CHARACTER", &CreateKind<0>), CCException);
}

TEST_F(AICoreWorld, Validity)
{
	// Both objects are shared by all the cases and held here, so they survive the cores that are
	// made and destroyed in the loop.
	TPtr<CTestBehaviour> spBehaviour = new CTestBehaviour(nullptr, CAI_Behaviour::SURVIVE);
	spCAI_Personality spPersonality = new CAI_Personality(nullptr);
	struct SCase
	{
		bool m_bChar, m_bBehaviour, m_bPersonality, m_bAlive, m_bCheck, m_bValid;
	};
	// The alive state counts only when the check is asked for: rows three and four differ in
	// nothing else. The last three rows each lack one part, and that alone makes the core invalid.
	const SCase lCases[] = {
		{true, true, true, true, false, true},
		{true, true, true, true, true, true},
		{true, true, true, false, false, true},
		{true, true, true, false, true, false},
		{false, true, true, true, false, false},
		{true, false, true, true, false, false},
		{true, true, false, true, false, false},
	};
	for (const SCase& c : lCases)
	{
		CAI_Core Core;
		Core.Init(c.m_bChar ? m_pChar : nullptr, S());
		// Assigned after Init, so that the case and not Init decides what the core holds.
		Core.m_spBehaviour = c.m_bBehaviour ? spBehaviour.Get() : nullptr;
		Core.m_spPersonality = c.m_bPersonality ? spPersonality.Get() : nullptr;
		m_pChar->m_bAlive = c.m_bAlive;
		EXPECT_EQ(Core.IsValid(c.m_bCheck), c.m_bValid)
			<< c.m_bChar << c.m_bBehaviour << c.m_bPersonality << c.m_bAlive << c.m_bCheck;
	}
}

TEST_F(AICoreWorld, BodyConstantsAndSpeeds)
{
	CAI_Core& Ai = *m_spAI;
	EXPECT_EQ(Ai.GetWidth(), 24.0f);
	EXPECT_EQ(Ai.GetHeight(), 64.0f);
	EXPECT_EQ(Ai.GetCrouchHeight(), 32.0f);
	EXPECT_EQ(Ai.GetStepHeight(), 16.0f);
	EXPECT_EQ(Ai.GetJumpHeight(), 16.0f);
	EXPECT_EQ(Ai.GetPathRadiusSlow(), 32.0f);
	EXPECT_EQ(Ai.GetPathRadiusFast(), 64.0f);
	EXPECT_EQ(Ai.GetType(), 0);

	// Each speed asks its own mode.
	for (int i = 0; i < 8; i++)
		m_pChar->m_lSpeeds[i] = fp32(100 + i);
	// Each slot holds 100 plus its index, so a result names the slot it was read from: 107 for
	// walking is slot 7. Two mixed-up modes could not go unnoticed.
	EXPECT_EQ(Ai.GetMaxSpeedForward(), 101.0f);
	EXPECT_EQ(Ai.GetMaxSpeedReduced(), 103.0f);
	EXPECT_EQ(Ai.GetMaxSpeedUp(), 105.0f);
	EXPECT_EQ(Ai.GetMaxSpeedJump(), 104.0f);
	EXPECT_EQ(Ai.GetMaxSpeedWalk(), 107.0f);

	// Never initialised, so it has no character to ask; each speed must then be 0.
	CAI_Core None;
	EXPECT_EQ(None.GetMaxSpeedForward(), 0.0f);
	EXPECT_EQ(None.GetMaxSpeedReduced(), 0.0f);
	EXPECT_EQ(None.GetMaxSpeedUp(), 0.0f);
	EXPECT_EQ(None.GetMaxSpeedJump(), 0.0f);
	EXPECT_EQ(None.GetMaxSpeedWalk(), 0.0f);
}

TEST_F(AICoreWorld, DebugTexts)
{
	CAI_Core& Ai = *m_spAI;
	std::strcpy(m_pChar->m_Name, "Bob");
	// The class name is taken from the object at run time, so the expected text doesn't depend on
	// what the test character's class is called. The 1 is its object number.
	const std::string Expected = std::string(m_pChar->MRTC_ClassName()) + " (Bob, 1):";
	EXPECT_STREQ(Ai.GetDebugName(1).Str(), Expected.c_str());
	EXPECT_STREQ(Ai.GetDebugName_2(m_pChar).Str(), Expected.c_str());
	// No object has the number 77. An unknown number and a null pointer give the same warning
	// text.
	EXPECT_STREQ(Ai.GetDebugName(77).Str(), "WARNING! Non-existing object!");
	EXPECT_STREQ(Ai.GetDebugName_2(nullptr).Str(), "WARNING! Non-existing object!");

	// No action is locked yet, so nothing stands between the first two labels. The text ends in a
	// space, which the comparison includes.
	EXPECT_STREQ(Ai.GetDebugString().Str(), "***AI*** Actions: Behaviour: Survive Personality: Normal World knowledge: ");
	TPtr<CTestAction> spHold = new CTestAction(&Ai.m_Actions, CAI_Action::HOLD, 50, "hold");
	spHold->m_DebugText = "still";
	// A locked action adds its kind, its own debug text and a semicolon to the list.
	Ai.m_Actions.LockAction(spHold);
	EXPECT_STREQ(Ai.GetDebugString().Str(), "***AI*** Actions: HOLD still; Behaviour: Survive Personality: Normal World knowledge: ");

	// The personality is one of the parts a valid AI needs, so the warning replaces the whole
	// text.
	Ai.m_spPersonality = nullptr;
	EXPECT_STREQ(Ai.GetDebugString().Str(), "WARNING! Invalid AI!");
}

TEST_F(AICoreWorld, SharedResourcesAndQueries)
{
	// The addresses are compared: the core must hand out the game object's own resources, not a
	// copy.
	EXPECT_EQ(m_spAI->GetAIResources(), &m_pGame->m_Resources);
	// Without the game object, or without a server: none.
	m_pGame->m_TargetName = "";
	EXPECT_EQ(m_spAI->GetAIResources(), nullptr);
	CAI_Core Loose;
	EXPECT_EQ(Loose.GetAIResources(), nullptr);
	EXPECT_FALSE(Loose.HasAimPosition(1));

	// For object 1 the answer follows the character's flag. Object 55 does not exist, so it stays
	// false even while the flag is set.
	m_pChar->m_bHasAimPos = false;
	EXPECT_FALSE(m_spAI->HasAimPosition(1));
	m_pChar->m_bHasAimPos = true;
	EXPECT_TRUE(m_spAI->HasAimPosition(1));
	EXPECT_FALSE(m_spAI->HasAimPosition(55));
}
