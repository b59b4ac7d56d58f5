// The AI controller's template keys: conversions into the core's members, the keys
// the character's base class is offered too, the objects chosen by name, the
// behaviour parameters, values that do not fit their members, and the defaults that
// the character's last Init gives every setting the keys left unset.
#include "AITestSupport.h"

#include <functional>

using namespace NAITest;

namespace
{
// Fixture for the key tests. Each test feeds keys to a core through OnEvalKey and reads the
// members back, so what is checked is the stored form (ticks, squares, turns) and not the text of
// the key.
class AIKeysWorld : public AIWorld
{
public:
	// A fresh core bound to the character, as the character makes it.
	spCAI_Core NewCore()
	{
		// Init binds the core to the fixture's character and must come before any key is
		// evaluated. The smart pointer returned keeps the core alive for the caller, while the
		// character is shared by all cores made in one test.
		spCAI_Core spAI = new CAI_Core;
		spAI->Init(m_pChar, S());
		MakeValid(spAI);
		return spAI;
	}
};

// A minimal personality whose only trait is its code. Finding COWARD on a core's personality
// therefore shows that the registered create function was really called.
class CTestPersonality : public CAI_Personality
{
public:
	explicit CTestPersonality(CAI_Core* _pAI) : CAI_Personality(_pAI) { m_PersonalityCode = COWARD; }
};

// Has the form the registrar expects of a create function: it takes the owning core and returns a
// smart pointer, which takes over the new object.
spCAI_Personality CreateTestPersonality(CAI_Core* _pAI)
{
	return new CTestPersonality(_pAI);
}
} // namespace

// One row per conversion. Times become ticks at 20 per second (AI_STUCKTIMER 2 gives 40), angles
// become fractions of a turn (90 gives 0.25), and many ranges are stored squared (AI_USERANGED 50
// gives 2500), though AI_SIGHTRANGE, AI_HEARINGRANGE and AI_AWARENESS stay plain distances.
// Percentages are held within 0 to 100 and the rank within 0 to 255.
TEST_F(AIKeysWorld, NumbersAndRanges)
{
	struct SCase
	{
		const char* m_pKey;
		const char* m_pValue;
		// Returning double lets one table read integer, float and flag members alike; the expected
		// values are small enough to survive the later comparison as floats.
		std::function<double(const CAI_Core&)> m_Get;
		double m_Expected;
		// What OnEvalKey returns. False does not mean ignored: the two melee ranges and the guard
		// delay are stored in the core and still reported as not taken, so that the character's
		// base class gets to see them as well.
		bool m_bTaken;
	};
	// Words are matched without regard to case when they are values: walk and WALK both give 4.
	// Flag names combine with a plus sign or a comma, each setting its bit, so combo+alwaysblock
	// gives 8 + 32 = 40, and "shockwave, guardturntotarget" gives 1 + 1024 = 1025.
	const SCase lCases[] = {
		{"AI_STUCKTIMER", "2", [](const CAI_Core& c) { return c.m_iStuckTimer; }, 40, true},
		{"AI_REACTION", "-1", [](const CAI_Core& c) { return c.m_iReaction; }, 0, true},
		{"AI_REACTION", "0.5", [](const CAI_Core& c) { return c.m_iReaction; }, 10, true},
		{"AI_FOV", "90", [](const CAI_Core& c) { return c.m_fFOV; }, 0.25, true},
		{"AI_RANK", "300", [](const CAI_Core& c) { return c.m_iRank; }, 255, true},
		{"AI_RANK", "-3", [](const CAI_Core& c) { return c.m_iRank; }, 0, true},
		{"AI_SIGHT", "150", [](const CAI_Core& c) { return c.m_iSight; }, 100, true},
		{"AI_HEARING", "-20", [](const CAI_Core& c) { return c.m_iHearing; }, 0, true},
		{"AI_REASONING", "70", [](const CAI_Core& c) { return c.m_iReasoning; }, 70, true},
		{"AI_SKILL", "101", [](const CAI_Core& c) { return c.m_iSkill; }, 100, true},
		{"AI_PATIENCE", "33", [](const CAI_Core& c) { return c.m_iPatience; }, 33, true},
		{"AI_HITRATIO", "250", [](const CAI_Core& c) { return c.m_iHitRatio; }, 100, true},
		{"AI_MELEEINITRANGE", "100", [](const CAI_Core& c) { return c.m_fSqrMeleeInitRange; }, 10000, false},
		{"AI_MELEEBREAKOFFRANGE", "300", [](const CAI_Core& c) { return c.m_fSqrMeleeBreakOffRange; }, 90000, false},
		{"AI_GUARDDELAY", "2", [](const CAI_Core& c) { return c.m_iGuardDelay; }, 40, false},
		{"AI_DESTROYTIMER", "1.5", [](const CAI_Core& c) { return c.m_iDestroyTimer; }, 30, true},
		{"AI_LIFETIMER", "3", [](const CAI_Core& c) { return c.m_iLifeTimer; }, 60, true},
		{"AI_IMMORTAL", "20", [](const CAI_Core& c) { return c.m_bImmortal; }, 20, true},
		{"AI_DEFAULTHEADING", "90", [](const CAI_Core& c) { return c.m_fDefaultHeading; }, 0.25, true},
		{"AI_ACTIVATIONRANGE", "100", [](const CAI_Core& c) { return c.m_fSqrActivationRange; }, 10000, true},
		{"AI_ACTIVATIONTIME", "10", [](const CAI_Core& c) { return c.m_iActivationTime; }, 200, true},
		{"AI_USERANGED", "50", [](const CAI_Core& c) { return c.m_fSqrUseRanged; }, 2500, true},
		{"AI_SECURITY", "-7", [](const CAI_Core& c) { return c.m_iSecurity; }, -7, true},
		{"AI_AWARENESS", "64", [](const CAI_Core& c) { return c.m_fAwarenessRange; }, 64, true},
		{"AI_SIGHTRANGE", "3000", [](const CAI_Core& c) { return c.m_fSightRange; }, 3000, true},
		{"AI_HEARINGRANGE", "700", [](const CAI_Core& c) { return c.m_fHearingRange; }, 700, true},
		{"AI_MEETINGRANGE", "10", [](const CAI_Core& c) { return c.m_fSqrMeetingRange; }, 100, true},
		{"AI_AIMBONUS", "20", [](const CAI_Core& c) { return c.m_fAimBonus; }, 1.0, true},
		{"AI_EVADESPEED", "120", [](const CAI_Core& c) { return c.m_fEvadeSpeed; }, 120, true},
		{"AI_MAXSPEED", "150", [](const CAI_Core& c) { return c.m_fMaxSpeed; }, 150, true},
		{"AI_IDLESPEED", "walk", [](const CAI_Core& c) { return c.m_fIdleSpeed; }, 4, true},
		{"AI_IDLESPEED", "WALK", [](const CAI_Core& c) { return c.m_fIdleSpeed; }, 4, true},
		{"AI_IDLESPEED", "run", [](const CAI_Core& c) { return c.m_fIdleSpeed; }, 200, true},
		{"AI_IDLESPEED", "80", [](const CAI_Core& c) { return c.m_fIdleSpeed; }, 80, true},
		{"AI_MAX_IDLE_SOUND_INTERVAL", "30", [](const CAI_Core& c) { return c.m_iMaxIdleSoundInterval; }, 600, true},
		{"AI_MIN_IDLE_SOUND_INTERVAL", "3", [](const CAI_Core& c) { return c.m_iMinIdleSoundInterval; }, 60, true},
		{"AI_CHARGE", "1", [](const CAI_Core& c) { return c.m_iCharge; }, 1, true},
		{"AI_DODGE", "2", [](const CAI_Core& c) { return c.m_iDodge; }, 2, true},
		{"AI_RIPOSTE", "3", [](const CAI_Core& c) { return c.m_iRiposte; }, 3, true},
		{"AI_FLANK", "4", [](const CAI_Core& c) { return c.m_iFlank; }, 4, true},
		{"AI_WAIT", "5", [](const CAI_Core& c) { return c.m_iWait; }, 5, true},
		{"AI_STANDFAST", "6", [](const CAI_Core& c) { return c.m_iStandFast; }, 6, true},
		{"AI_TAUNTCHANCE", "0", [](const CAI_Core& c) { return c.m_iTauntChance; }, 0, true},
		{"AI_USEFLAGS", "All", [](const CAI_Core& c) { return c.m_UseFlags; }, 0xFFFF, true},
		{"AI_USEFLAGS", "combo+alwaysblock", [](const CAI_Core& c) { return c.m_UseFlags; }, (1 << 3) | (1 << 5), true},
		{"AI_USEFLAGS", "shockwave, guardturntotarget", [](const CAI_Core& c) { return c.m_UseFlags; }, 1 | (1 << 10),
			true},
		{"AI_BEHAVIOUR", "engage", [](const CAI_Core& c) { return c.m_iBehaviourType; }, 72, true},
		{"AI_BEHAVIOUR", "Patrol", [](const CAI_Core& c) { return c.m_iBehaviourType; }, 65, true},
		{"AI_BEHAVIOUR", "AVOID", [](const CAI_Core& c) { return c.m_iBehaviourType; }, 73, true},
	};
	for (const SCase& c : lCases)
	{
		// A new core for each row, since several rows set the same member and a value left by an
		// earlier row could hide a key that did nothing.
		spCAI_Core spAI = NewCore();
		EXPECT_EQ(spAI->OnEvalKey(Key(c.m_pKey, c.m_pValue)), c.m_bTaken) << c.m_pKey << " " << c.m_pValue;
		EXPECT_FLOAT_EQ(c.m_Get(*spAI), c.m_Expected) << c.m_pKey << " " << c.m_pValue;
	}
}

// The drain is kept as an amount and an interval in ticks because a tick can only take whole
// points. At 20 ticks a second, 10 per second is 1 point every 2 ticks, and -40 is -2 points every
// tick. The sign goes into the amount, never into the interval.
TEST_F(AIKeysWorld, LifeDrainIsWholePointsEverySoManyTicks)
{
	// Health per second: (value, interval, amount).
	const int lCases[][3] = {{10, 2, 1}, {-40, 1, -2}, {0, 1, 0}, {-10, 2, -1}, {40, 1, 2}, {1, 20, 1}, {30, 1, 1}};
	for (const auto& c : lCases)
	{
		spCAI_Core spAI = NewCore();
		EXPECT_TRUE(spAI->OnEvalKey(Key("AI_LIFEDRAIN", std::to_string(c[0]))));
		EXPECT_EQ(spAI->m_iLifeDrainInterval, c[1]) << c[0];
		EXPECT_EQ(spAI->m_iLifeDrain, c[2]) << c[0];
	}
}

TEST_F(AIKeysWorld, PersonalSpaceIsFourSquaredDistances)
{
	// Missing fields become 0, an empty first field keeps its place (";10" fills the second slot
	// with 100), and a fifth value is dropped.
	const struct
	{
		const char* m_pValue;
		fp32 m_lExpected[4];
	} lCases[] = {
		{"32;64", {1024.0f, 4096.0f, 0.0f, 0.0f}},
		{"1;2;3;4;5", {1.0f, 4.0f, 9.0f, 16.0f}},
		{"", {0.0f, 0.0f, 0.0f, 0.0f}},
		{";10", {0.0f, 100.0f, 0.0f, 0.0f}},
	};
	for (const auto& c : lCases)
	{
		spCAI_Core spAI = NewCore();
		EXPECT_TRUE(spAI->OnEvalKey(Key("AI_PERSONALSPACE", c.m_pValue)));
		// All four slots are compared, so a short list must also leave the remaining ones at 0.
		for (int i = 0; i < 4; i++)
			EXPECT_FLOAT_EQ(spAI->m_lfSqrPersonalSpace[i], c.m_lExpected[i]) << c.m_pValue << " " << i;
	}
}

TEST_F(AIKeysWorld, TicksThatDoNotFitTheirByteAreClampedWithAWarning)
{
	// 6.4 s of reaction is 128 ticks and 12.8 s of stuck time 256: as bytes they would
	// turn negative and wrap to 0.
	const auto Reaction = [](const CAI_Core& c) { return int(c.m_iReaction); };
	const auto Stuck = [](const CAI_Core& c) { return int(c.m_iStuckTimer); };
	const auto Security = [](const CAI_Core& c) { return int(c.m_iSecurity); };
	// The rows sit on both sides of each limit. The product is cut to whole ticks before the range
	// check: 6.375 s is 127.5 ticks, becomes 127 and gives no warning, whereas 6.4 s is 128 and
	// does. Reaction and security are signed bytes with a top of 127; the stuck timer is unsigned,
	// so it reaches 255 and a negative time becomes 0.
	const struct
	{
		const char* m_pKey;
		const char* m_pValue;
		std::function<int(const CAI_Core&)> m_Get;
		int m_Expected;
		bool m_bWarns;
	} lCases[] = {
		{"AI_REACTION", "6.375", Reaction, 127, false},
		{"AI_REACTION", "6.4", Reaction, 127, true},
		{"AI_REACTION", "1000", Reaction, 127, true},
		{"AI_STUCKTIMER", "12.75", Stuck, 255, false},
		{"AI_STUCKTIMER", "12.8", Stuck, 255, true},
		{"AI_STUCKTIMER", "-1", Stuck, 0, true},
		{"AI_SECURITY", "127", Security, 127, false},
		{"AI_SECURITY", "300", Security, 127, true},
	};
	for (const auto& c : lCases)
	{
		spCAI_Core spAI = NewCore();
		// Collects the console lines printed while the key is evaluated. A clamped value still
		// counts as taken.
		const std::vector<std::string> lLines =
			ConsoleOf([&] { EXPECT_TRUE(spAI->OnEvalKey(Key(c.m_pKey, c.m_pValue))); });
		EXPECT_EQ(c.m_Get(*spAI), c.m_Expected) << c.m_pKey << " " << c.m_pValue;
		// An ASSERT, because the checks below read the first line and must not run when there is
		// none. It also demands silence for values that fit.
		ASSERT_EQ(lLines.size(), c.m_bWarns ? 1u : 0u) << c.m_pKey << " " << c.m_pValue;
		if (c.m_bWarns)
		{
			// The literal is split after \xA7 because a hex escape takes in every hex digit that
			// follows, and "cf80" would become part of it. Position 0 means the line starts with
			// the colour code and the word WARNING.
			EXPECT_EQ(lLines[0].find("\xA7" "cf80WARNING: "), 0u) << lLines[0];
			EXPECT_NE(lLines[0].find(c.m_pKey), std::string::npos) << lLines[0];
		}
	}
}

TEST_F(AIKeysWorld, ObjectsChosenByName)
{
	// The create function must be registered before the key is evaluated, as the name is resolved
	// to a class at that moment.
	CAI_PersonalityRegistrar Registrar(CAI_Personality::COWARD, CreateTestPersonality);
	// The Sneaker's class stands unregistered for this test.
	CAI_PersonalityRegistrar NoSneaker(CAI_Personality::SNEAKER, nullptr);

	spCAI_Core spAI = NewCore();
	// Kept only to compare addresses; it is not followed after the personality has been replaced.
	CAI_Personality* pBefore = spAI->m_spPersonality;
	// An unknown name, and a known one whose class is not registered, keep the current.
	EXPECT_TRUE(spAI->OnEvalKey(Key("AI_PERSONALITY", "grumpy")));
	EXPECT_EQ(spAI->m_spPersonality.Get(), pBefore);
	EXPECT_TRUE(spAI->OnEvalKey(Key("AI_PERSONALITY", "SNEAKER")));
	EXPECT_EQ(spAI->m_spPersonality.Get(), pBefore);
	// A registered class is made and bound to the core.
	EXPECT_TRUE(spAI->OnEvalKey(Key("AI_PERSONALITY", "coward")));
	ASSERT_NE(spAI->m_spPersonality.Get(), pBefore);
	EXPECT_EQ(spAI->m_spPersonality->m_PersonalityCode, CAI_Personality::COWARD);
	// The personality must point back to the core that evaluated the key, not just exist.
	EXPECT_EQ(spAI->m_spPersonality->GetAI(), spAI.Get());

	EXPECT_TRUE(spAI->OnEvalKey(Key("AI_BEHAVIOUR", "engage")));
	// An unknown behaviour name is still taken as a key but leaves the earlier choice standing.
	EXPECT_TRUE(spAI->OnEvalKey(Key("AI_BEHAVIOUR", "dance")));
	EXPECT_EQ(spAI->m_iBehaviourType, CAI_Behaviour::ENGAGE);
}

TEST_F(AIKeysWorld, BehaviourParametersAreKeptWithTheirTargetNames)
{
	// The prefix is set before the keys are evaluated, since it is built into the stored values:
	// guard01 becomes SUB_GUARD01, prefixed and in upper case.
	S()->m_NamePrefix = "SUB_";
	spCAI_Core spAI = NewCore();
	// Deliberately in no sorted order, so the loop below can show that parameters are kept in the
	// order they arrived.
	const char* const lpKeys[] = {"AI_BHVR_PARAM2", "AI_PATH", "AI_LEADER", "AI_TARGET", "AI_POSITION",
		"AI_DISTANCE", "AI_MAXDISTANCE", "AI_AREA", "AI_BHVR_PARAM"};
	for (const char* pKey : lpKeys)
		EXPECT_TRUE(spAI->OnEvalKey(Key(pKey, "guard01"))) << pKey;
	// Near misses are no parameters.
	EXPECT_FALSE(spAI->OnEvalKey(Key("AI_PATHS", "x")));
	EXPECT_FALSE(spAI->OnEvalKey(Key("AI_BHVR", "x")));
	// Nine also shows that the two rejected names added nothing to the list.
	ASSERT_EQ(spAI->m_lBehaviourParams.Len(), 9);
	for (int i = 0; i < 9; i++)
	{
		EXPECT_STREQ(spAI->m_lBehaviourParams[i].m_Name.Str(), lpKeys[i]);
		EXPECT_STREQ(spAI->m_lBehaviourParams[i].m_Value.Str(), "SUB_GUARD01");
	}
}

TEST_F(AIKeysWorld, KeysHandedOnToTheirOwners)
{
	spCAI_Core spAI = NewCore();
	// These keys carry children instead of a plain value. Weapon handling ends up as a flag, and
	// after both keys the list holds a single action set, the one from HOLD.
	EXPECT_TRUE(spAI->OnEvalKey(Key("*AI_ACTIONSETS\n{\n*WEAPONHANDLING\n{\n*EXCLUDE \"0x14\"\n}\n}\n")));
	EXPECT_TRUE(spAI->m_Actions.m_bWeaponHandling);
	EXPECT_TRUE(spAI->OnEvalKey(Key("*AI_ACTIONS\n{\n*HOLD\n}\n")));
	EXPECT_EQ(spAI->m_Actions.m_lspActionSets.Len(), 1);

	EXPECT_TRUE(spAI->OnEvalKey(Key("AI_SOUND_SPOT", "snd:2.5")));

	// Immunity at once, only for 1.
	EXPECT_TRUE(spAI->OnEvalKey(Key("AI_ONSTART_IMMUNE", "0")));
	// The key with 0 is taken but sends the character nothing; with 1, exactly one message 0x100D
	// with parameter 1 goes out during the evaluation itself.
	EXPECT_TRUE(m_pChar->MessagesOf(0x100D).empty());
	EXPECT_TRUE(spAI->OnEvalKey(Key("AI_ONSTART_IMMUNE", "1")));
	EXPECT_EQ(m_pChar->MessagesOf(0x100D), std::vector<int>{1});
}

TEST_F(AIKeysWorld, KeysNotTaken)
{
	spCAI_Core spAI = NewCore();
	// A null key is refused like an unknown one, so callers need not test for it first.
	EXPECT_FALSE(spAI->OnEvalKey(nullptr));
	EXPECT_FALSE(spAI->OnEvalKey(Key("AI_ONSTART_AGGRESSIVE", "0")));
	EXPECT_FALSE(spAI->OnEvalKey(Key("AI_NOSUCHKEY", "1")));
	EXPECT_FALSE(spAI->OnEvalKey(Key("MODEL", "abc")));
	// Names are matched with their case (the text parser upper-cases, a node made in
	// code need not).
	spCRegistry spLower = new CRegistry_Dynamic;
	spLower->SetThisKey("ai_rank", "3");
	EXPECT_FALSE(spAI->OnEvalKey(spLower));
	EXPECT_EQ(spAI->m_iRank, 0);
}

TEST_F(AIKeysWorld, DefaultsThroughTheKeys)
{
	// A template of the character's own keys leaves every AI setting to the defaults.
	{
		// Built by hand instead of through NewCore to follow the character's own sequence: Init to
		// bind, then the keys, then Init again to fill in what is still unset.
		spCAI_Core spAI = new CAI_Core;
		spAI->Init(m_pChar, S());
		for (const char* pKey : {"MODEL", "TEAM", "SPEED_FORWARD"})
			EXPECT_FALSE(spAI->OnEvalKey(Key(pKey, "1"))) << pKey;
		// The defaults must wait for this second Init, when it is known which settings the keys
		// left alone. The activation range becomes 2048 squared, the reaction 2 ticks (0.1 s) and
		// the stuck time 20 ticks (1 s), while the behaviour stays -1 for none chosen.
		spAI->Init(m_pChar, S());
		EXPECT_FLOAT_EQ(spAI->m_fSqrActivationRange, 4194304.0f);
		EXPECT_FLOAT_EQ(spAI->m_fIdleSpeed, 200.0f);
		EXPECT_FLOAT_EQ(spAI->m_fEvadeSpeed, 200.0f);
		EXPECT_FLOAT_EQ(spAI->m_fMaxSpeed, 200.0f);
		EXPECT_EQ(spAI->m_iReaction, 2);
		EXPECT_EQ(spAI->m_iStuckTimer, 20);
		EXPECT_EQ(spAI->m_iBehaviourType, -1);
	}
	// The sight range raises a smaller activation range.
	{
		spCAI_Core spAI = new CAI_Core;
		spAI->Init(m_pChar, S());
		EXPECT_TRUE(spAI->OnEvalKey(Key("AI_SIGHTRANGE", "3000")));
		EXPECT_TRUE(spAI->OnEvalKey(Key("AI_ACTIVATIONRANGE", "1000")));
		EXPECT_TRUE(spAI->OnEvalKey(Key("AI_BEHAVIOUR", "engage")));
		EXPECT_TRUE(spAI->OnEvalKey(Key("AI_BEHAVIOUR", "nonsense")));
		// Activation may not be shorter than sight, and the two are compared once all keys are in,
		// so 3000 squared replaces 1000 squared. The chosen behaviour also survives both the
		// unknown name and the defaults.
		spAI->Init(m_pChar, S());
		EXPECT_FLOAT_EQ(spAI->m_fSqrActivationRange, 9000000.0f);
		EXPECT_EQ(spAI->m_iBehaviourType, 72);
	}
}
