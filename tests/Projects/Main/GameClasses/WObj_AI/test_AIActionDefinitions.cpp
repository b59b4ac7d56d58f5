// The game's shared action definitions and weapon-handler lists, and the handler's
// filing of a character's template actions: inheritance by value, slot codes, the
// spawn of "AI_ACTIONS" entries, the priority order and the device bookkeeping.
#include "AITestSupport.h"

#include "WObj_AI/AI_Action_Follow.h"
#include "WObj_AI/AI_Action_Idle.h"

using namespace NAITest;

namespace
{
// Fixture for the definition tests. Resource keys go to the game's shared resource handler and
// actions are filed in the character's own handler, so a test can follow a value from template
// text to a finished action.
class AIDefinitionWorld : public AIWorld
{
public:
	CAI_ResourceHandler& R() { return m_pGame->m_Resources; }
	CAI_ActionHandler& H() { return m_spAI->m_Actions; }
	void Eval(const std::string& _Text) { R().OnEvalKey(Key(_Text)); }
	// The types of the filed actions, highest priority first, with their priorities.
	std::vector<std::pair<int, int>> Filed()
	{
		// The list is read in its stored order without sorting, so comparing the result checks the
		// filing order as well as the types and priorities.
		std::vector<std::pair<int, int>> l;
		for (int i = 0; i < H().m_lpActions.Len(); i++)
			l.push_back({H().m_lpActions[i]->GetType(), H().m_lpActions[i]->GetPriority()});
		return l;
	}
};

// An action of a device mask, for the bookkeeping.
class CMaskAction : public CTestAction
{
public:
	CMaskAction(CAI_ActionHandler* _pHandler, int _Mask, int _Priority = 100)
		: CTestAction(_pHandler, CAI_Action::SCAN, _Priority)
	{
		// The mask is set during construction because the tests hand the action straight to
		// AddAction and then check the device masks the handler has recorded.
		m_DeviceMask = _Mask;
	}
};
} // namespace

TEST_F(AIDefinitionWorld, InheritanceClassnameAndFirstKey)
{
	Eval("*AI_ACTION \"a\"\n{\n*CLASSNAME \"FOLLOW\"\n*RANGE 300\n*LEADER \"x\"\n}\n");
	// B names "A" as its class while the definition was written as "a". Names are matched without
	// regard to case, and B takes its type, FOLLOW, through A.
	Eval("*AI_ACTION \"B\"\n{\n*CLASSNAME \"A\"\n*RANGE 500\n*PRIO \"COMBAT\"\n}\n");
	// CLASSNAME after the keys, and the first of two equal keys.
	Eval("*AI_ACTION \"C\"\n{\n*RANGE 700\n*RANGE 800\n*CLASSNAME \"follow\"\n}\n");
	// No CLASSNAME: the name is the type.
	Eval("*AI_ACTION \"hold\"\n{\n*POS \"1,2,3\"\n*FLAGS \"NoPos\"\n*NOSUCHKEY 4\n}\n");
	// A name of no definition and no type.
	Eval("*AI_ACTION \"Bogus\"\n{\n*CLASSNAME \"NOPE\"\n*RANGE 1\n}\n");

	// These lookups also vary the case, and the names come back in upper case. The assert guards
	// the pointers that are dereferenced from here on.
	CAI_ActionDefinition* pA = R().GetActionDefinition("A");
	CAI_ActionDefinition* pB = R().GetActionDefinition("b");
	CAI_ActionDefinition* pC = R().GetActionDefinition("C");
	CAI_ActionDefinition* pHold = R().GetActionDefinition("HOLD");
	CAI_ActionDefinition* pBogus = R().GetActionDefinition("BOGUS");
	ASSERT_TRUE(pA && pB && pC && pHold && pBogus);
	EXPECT_STREQ(pA->GetName().Str(), "A");
	EXPECT_EQ(pB->GetType(), CAI_Action::FOLLOW);
	fp32 Range = 0.0f;
	EXPECT_TRUE(pB->GetFloat(CAI_Action_Follow::PARAM_RANGE, Range));
	EXPECT_EQ(Range, 500.0f);
	int Prio = 0;
	EXPECT_TRUE(pB->GetInt(CAI_Action::PARAM_PRIO, Prio));
	EXPECT_EQ(Prio, 200);
	// What A had and B did not give is copied by value.
	CStr Leader;
	EXPECT_TRUE(pB->GetString(CAI_Action_Follow::PARAM_LEADER, Leader));
	EXPECT_STREQ(Leader.Str(), "x");
	// Slot codes: (index << 3) | kind. B stored RANGE (real 0) and PRIO (int 0) of its
	// own, then copied LEADER (string 0).
	EXPECT_EQ(pB->GetSlot(CAI_Action_Follow::PARAM_RANGE), (0 << 3) | 2);
	EXPECT_EQ(pB->GetSlot(CAI_Action::PARAM_PRIO), (0 << 3) | 4);
	EXPECT_EQ(pB->GetSlot(CAI_Action_Follow::PARAM_LEADER), (0 << 3) | 6);
	// Neither A nor B gave PRIOADD. A parameter that is not stored answers -1, which no index and
	// kind can form.
	EXPECT_EQ(pB->GetSlot(CAI_Action::PARAM_PRIOADD), -1);
	// Wrong kinds answer false.
	int Dummy;
	EXPECT_FALSE(pB->GetInt(CAI_Action_Follow::PARAM_RANGE, Dummy));
	TList_Vector<int32> lParams, lKinds;
	// The ids come in ascending order, not in the order of the text: B wrote RANGE before PRIO,
	// yet PRIO (0) is listed first. Without lists the call just counts.
	EXPECT_EQ(pB->ListParameters(&lParams, &lKinds), 3);
	ASSERT_EQ(lParams.Len(), 3);
	EXPECT_EQ(lParams[0], 0);
	EXPECT_EQ(lParams[1], 3);
	EXPECT_EQ(lParams[2], 4);
	EXPECT_EQ(pB->ListParameters(nullptr, nullptr), 3);

	// RANGE is a key of FOLLOW, so the class must be found before the other keys can be read,
	// wherever CLASSNAME stands. The 800 that follows is dropped.
	EXPECT_EQ(pC->GetType(), CAI_Action::FOLLOW);
	EXPECT_TRUE(pC->GetFloat(CAI_Action_Follow::PARAM_RANGE, Range));
	EXPECT_EQ(Range, 700.0f);

	EXPECT_EQ(pHold->GetType(), CAI_Action::HOLD);
	CVec3Dfp32 Pos;
	EXPECT_TRUE(pHold->GetVector(CAI_Action_Hold::PARAM_POS, Pos));
	EXPECT_EQ(Pos, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	int Flags = 0;
	EXPECT_TRUE(pHold->GetInt(CAI_Action_Hold::PARAM_FLAGS, Flags));
	// The word "NoPos" is stored as its number, so it is read back with GetInt. The unknown key
	// leaves no trace, and the count below is 2.
	EXPECT_EQ(Flags, 1);
	EXPECT_EQ(pHold->ListParameters(nullptr, nullptr), 2);

	// A definition whose class cannot be resolved still exists and can be found, but it has type
	// 0, keeps no parameters and makes no action. A name that was never defined gives null
	// instead.
	EXPECT_EQ(pBogus->GetType(), 0);
	EXPECT_EQ(pBogus->ListParameters(nullptr, nullptr), 0);
	EXPECT_FALSE(H().CreateAction(pBogus));
	EXPECT_EQ(R().GetActionDefinition("nothing"), nullptr);

	// The action made from B: type 5, range 500, priority 200.
	spCAI_Action spB = H().CreateActionByName("b");
	auto* pFollow = dynamic_cast<CAI_Action_Follow*>(spB.Get());
	ASSERT_TRUE(pFollow);
	EXPECT_EQ(pFollow->m_Range, 500.0f);
	EXPECT_EQ(pFollow->GetPriority(), 200);
}

// A definition based on another takes every kind of value the base stores and it
// does not give itself: reals, vectors, word lists, priorities, integers and strings.
TEST_F(AIDefinitionWorld, InheritanceCopiesEveryKind)
{
	Eval("*AI_ACTION \"FollowBase\"\n{\n*CLASSNAME \"FOLLOW\"\n*RANGE 300\n}\n");
	Eval("*AI_ACTION \"HoldBase\"\n{\n*CLASSNAME \"HOLD\"\n*POS \"1,2,3\"\n*FLAGS \"NoPos\"\n"
		 "*PRIO \"COMBAT\"\n*PRIOADD 5\n*POSOBJECT \"pole\"\n}\n");
	// F2 has no keys of its own, so both its type and its range can only come from the base.
	Eval("*AI_ACTION \"F2\"\n{\n*CLASSNAME \"FollowBase\"\n}\n");
	Eval("*AI_ACTION \"H2\"\n{\n*CLASSNAME \"HOLDBASE\"\n*LOOK \"0,1,0\"\n}\n");
	CAI_ActionDefinition* pF2 = R().GetActionDefinition("F2");
	CAI_ActionDefinition* pH2 = R().GetActionDefinition("H2");
	ASSERT_TRUE(pF2 && pH2);

	EXPECT_EQ(pF2->GetType(), CAI_Action::FOLLOW);
	fp32 Range = 0.0f;
	EXPECT_TRUE(pF2->GetFloat(CAI_Action_Follow::PARAM_RANGE, Range));
	EXPECT_EQ(Range, 300.0f);

	EXPECT_EQ(pH2->GetType(), CAI_Action::HOLD);
	// Five values come from HoldBase (POS, FLAGS, PRIO, PRIOADD, POSOBJECT) and one, LOOK, from H2
	// itself.
	EXPECT_EQ(pH2->ListParameters(nullptr, nullptr), 6);
	CVec3Dfp32 Pos, Look;
	EXPECT_TRUE(pH2->GetVector(CAI_Action_Hold::PARAM_POS, Pos));
	EXPECT_EQ(Pos, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	EXPECT_TRUE(pH2->GetVector(CAI_Action_Hold::PARAM_LOOK, Look));
	EXPECT_EQ(Look, CVec3Dfp32(0.0f, 1.0f, 0.0f));
	int Flags = 0, Prio = 0, PrioAdd = 0;
	EXPECT_TRUE(pH2->GetInt(CAI_Action_Hold::PARAM_FLAGS, Flags));
	EXPECT_EQ(Flags, 1);
	EXPECT_TRUE(pH2->GetInt(CAI_Action::PARAM_PRIO, Prio));
	EXPECT_EQ(Prio, 200);
	// PRIO and PRIOADD stay two separate values in a definition. They are summed in the action
	// made from it, as the spawn test shows with 160 + 5.
	EXPECT_TRUE(pH2->GetInt(CAI_Action::PARAM_PRIOADD, PrioAdd));
	EXPECT_EQ(PrioAdd, 5);
	CStr Object;
	EXPECT_TRUE(pH2->GetString(CAI_Action_Hold::PARAM_POSOBJECT, Object));
	EXPECT_STREQ(Object.Str(), "pole");
	// The kinds keep: a value is not read as another kind.
	fp32 f;
	CVec3Dfp32 v;
	CStr t;
	EXPECT_FALSE(pH2->GetFloat(CAI_Action_Hold::PARAM_POS, f));
	EXPECT_FALSE(pH2->GetVector(CAI_Action_Hold::PARAM_FLAGS, v));
	EXPECT_FALSE(pH2->GetString(CAI_Action::PARAM_PRIO, t));
	EXPECT_FALSE(pF2->GetVector(CAI_Action_Follow::PARAM_RANGE, v));

	// Missing keys are passed over.
	const int nDefinitions = R().m_lspDefinitions.Len();
	R().OnEvalKey(nullptr);
	EXPECT_EQ(R().m_lspDefinitions.Len(), nDefinitions);
	// A definition made outside the resource handler, given a missing key, then a missing handler,
	// then a missing key again. It must come through with no parameters.
	CAI_ActionDefinition Loose;
	Loose.Create(nullptr, &R());
	Loose.Create(Key("*AI_ACTION \"x\"\n{\n}\n"), nullptr);
	Loose.OnEvalKey(nullptr, &R());
	EXPECT_EQ(Loose.ListParameters(nullptr, nullptr), 0);
}

TEST_F(AIDefinitionWorld, WeaponHandlerListsAndSoundRing)
{
	Eval("*AI_WEAPONHANDLER \"RANGED_BOW\"\n{\n*ACTION \"A1\"\n*ACTION \"A2\"\n*OTHER \"x\"\n}\n");
	// No ACTION children: the earlier list stays. Kind 0 is ignored.
	Eval("*AI_WEAPONHANDLER \"RANGED_BOW\"\n{\n*OTHER \"x\"\n}\n");
	Eval("*AI_WEAPONHANDLER \"NOWEAPON\"\n{\n*ACTION \"A3\"\n}\n");
	CAI_ResourceHandler::CNameList lNames;
	// The names keep the order of the text, and the child that is not an ACTION is left out.
	EXPECT_TRUE(R().GetWeaponHandlerActions(CAI_Weapon::TYPE_RANGED_BOW, lNames));
	ASSERT_EQ(lNames.Len(), 2);
	EXPECT_STREQ(lNames[0].Str(), "A1");
	EXPECT_STREQ(lNames[1].Str(), "A2");
	// lNames still holds A1 and A2 here. A lookup that finds no list answers false and leaves the
	// caller's list untouched, so its length is still 2 afterwards.
	EXPECT_FALSE(R().GetWeaponHandlerActions(0, lNames));
	EXPECT_FALSE(R().GetWeaponHandlerActions(CAI_Weapon::TYPE_MELEE, lNames));
	EXPECT_EQ(lNames.Len(), 2);
	Eval("*AI_WEAPONHANDLER \"RANGED_BOW\"\n{\n*ACTION \"A9\"\n}\n");
	// A later list with actions replaces the earlier one instead of adding to it. Reading into a
	// fresh list makes the length of 1 speak for the stored list alone.
	CAI_ResourceHandler::CNameList lNew;
	EXPECT_TRUE(R().GetWeaponHandlerActions(CAI_Weapon::TYPE_RANGED_BOW, lNew));
	ASSERT_EQ(lNew.Len(), 1);
	EXPECT_STREQ(lNew[0].Str(), "A9");

	CAI_ResourceHandler Ring;
	EXPECT_EQ(Ring.GetLastSoundTick(), -1);
	for (int i = 1; i <= 12; i++)
		Ring.AddSoundUsage(i % 6, 100 + i, 1000 + i);
	// The index counts back from the newest entry: 0 is the twelfth call with tick 1012, and 9 is
	// the third, 12 - 9 = 3, with tick 1003. Before the first call the last tick is -1.
	EXPECT_EQ(Ring.GetSoundUsage(0).m_Tick, 1012);
	EXPECT_EQ(Ring.GetSoundUsage(0).GetObjectIndex(), 112);
	EXPECT_EQ(Ring.GetSoundUsage(9).m_Tick, 1003);
	EXPECT_EQ(Ring.GetLastSoundTick(), 1012);
}

TEST_F(AIDefinitionWorld, SpawnFilesTheTemplateActions)
{
	// The definition has to be in the resources before the spawn, because the template entry
	// "Post" refers to it by CLASSNAME.
	Eval("*AI_ACTION \"GUARDPOST\"\n{\n*CLASSNAME \"HOLD\"\n*POS \"10,20,0\"\n*PRIO \"DANGER\"\n}\n");
	const std::string Template = R"(*AI_ACTIONS
{
	*IDLE
	*HOLD
	{
		*PRIO "FORCED"
	}
	*Post
	{
		*CLASSNAME "GUARDPOST"
		*PRIOADD 5
	}
	*NOSUCHACTION
	*FOLLOW
	{
		*RANGE 300
	}
}
)";
	m_spAI->OnEvalKey(Key(Template));
	m_spAI->OnEvalKey(Key("*AI_ACTIONSETS\n{\n*WEAPONHANDLING\n{\n*EXCLUDE \"FOLLOW\"\n*EXCLUDE 99\n}\n}\n"));
	EXPECT_TRUE(H().m_bWeaponHandling);
	// The word is stored as its type number, and 99, which is no action type, is dropped. The
	// exclusion does not touch template actions: FOLLOW is still filed below.
	ASSERT_EQ(H().m_lExcludedTypes.Len(), 1);
	EXPECT_EQ(H().m_lExcludedTypes[0], CAI_Action::FOLLOW);

	m_spAI->OnSpawnWorld();
	EXPECT_EQ(H().m_lspActionSets.Len(), 0);
	// Hold 240, the definition's hold 160 + 5, idle 80 and follow 80 (the later first).
	const std::vector<std::pair<int, int>> lExpected = {
		{CAI_Action::HOLD, 240}, {CAI_Action::HOLD, 165}, {CAI_Action::FOLLOW, 80}, {CAI_Action::IDLE, 80}};
	// Five entries give four actions, as NOSUCHACTION makes none. FORCED lifts the first hold from
	// its default 80 to 240. The checks below rely on these positions.
	EXPECT_EQ(Filed(), lExpected);
	auto* pPost = dynamic_cast<CAI_Action_Hold*>(H().m_lpActions[1]);
	ASSERT_TRUE(pPost);
	EXPECT_EQ(pPost->m_HoldPos, CVec3Dfp32(10.0f, 20.0f, 0.0f));
	auto* pFollow = dynamic_cast<CAI_Action_Follow*>(H().m_lpActions[2]);
	ASSERT_TRUE(pFollow);
	EXPECT_EQ(pFollow->m_Range, 300.0f);
	// m_lpActions holds plain pointers, so the actions made by the spawn are kept alive by this
	// second list.
	EXPECT_EQ(H().m_lspOwnedActions.Len(), 4);

	// By name: a disabled action is enabled again, nothing added.
	H().DisableActionByName("IDLE");
	// Disabling sets a flag and leaves the action in its place, so index 3 is still IDLE and can
	// be enabled again.
	EXPECT_FALSE(H().m_lpActions[3]->IsValid());
	H().DisableActionByName("SCAN"); // not had: nothing
	H().AddActionByName("idle");
	EXPECT_EQ(H().m_lpActions.Len(), 4);
	EXPECT_EQ(H().m_lpActions[3]->m_Flags & CAI_Action::FLAGS_DISABLED, 0);
	// This type is not in the list yet, so an action is made. Its default priority of 40 is the
	// lowest and puts it last.
	H().AddActionByName("MAKEIDLENOISE");
	EXPECT_EQ(H().m_lpActions.Len(), 5);
	EXPECT_EQ(H().m_lpActions[4]->GetType(), CAI_Action::MAKEIDLENOISE);
}

TEST_F(AIDefinitionWorld, EqualPrioritiesAndDeviceBookkeeping)
{
	// The handler files plain pointers, so the test holds the references itself.
	std::vector<spCAI_Action> lKeep;
	auto Add = [&](int _Mask, int _Prio) {
		CMaskAction* p = new CMaskAction(&H(), _Mask, _Prio);
		lKeep.push_back(p);
		H().AddAction(p);
		return p;
	};
	CMaskAction* pFirst = Add(CAI_Action::DEVICE_LOOK, 200);
	CMaskAction* pSecond = Add(CAI_Action::DEVICE_MOVE, 200);
	CMaskAction* pHigh = Add(CAI_Action::DEVICE_LOOK | CAI_Action::DEVICE_MOVE, 240);
	ASSERT_EQ(H().m_lpActions.Len(), 3);
	EXPECT_EQ(H().m_lpActions[0], pHigh);
	// Among equal priorities the action added later goes in front, so pSecond precedes pFirst
	// although both have 200.
	EXPECT_EQ(H().m_lpActions[1], pSecond);
	EXPECT_EQ(H().m_lpActions[2], pFirst);
	// The two single-device actions put LOOK and MOVE into the mask. The action that needs both
	// devices adds no group, since single-device actions already cover them.
	EXPECT_EQ(H().m_SingleDeviceMask, uint32(CAI_Action::DEVICE_LOOK | CAI_Action::DEVICE_MOVE));
	EXPECT_EQ(H().m_lDeviceMaskGroups.Len(), 0);

	// A second character starts with an empty handler, so here the action with two devices can be
	// added before a single-device one.
	CAI_Core Other;
	Other.Init(NewChar(), S());
	MakeValid(&Other);
	CMaskAction* pGroup = new CMaskAction(&Other.m_Actions, CAI_Action::DEVICE_MOVE | CAI_Action::DEVICE_TURN);
	lKeep.push_back(pGroup);
	Other.m_Actions.AddAction(pGroup);
	ASSERT_EQ(Other.m_Actions.m_lDeviceMaskGroups.Len(), 1);
	CMaskAction* pMove = new CMaskAction(&Other.m_Actions, CAI_Action::DEVICE_MOVE);
	lKeep.push_back(pMove);
	Other.m_Actions.AddAction(pMove);
	// One shared device is enough to drop the group: MOVE is now covered singly. TURN does not
	// enter the single mask, because no action uses it alone.
	EXPECT_EQ(Other.m_Actions.m_lDeviceMaskGroups.Len(), 0);
	EXPECT_EQ(Other.m_Actions.m_SingleDeviceMask, uint32(CAI_Action::DEVICE_MOVE));
	H().AddAction(nullptr);
	EXPECT_EQ(H().m_lpActions.Len(), 3);
}

TEST(AIActionClasses, RegisteredTreeAndNames)
{
	struct SCase
	{
		int m_Type;
		const char* m_pName;
		int m_Priority;
	};
	const SCase lCases[] = {
		{1, "MAKEIDLENOISE", 40}, {2, "MAKEEVENTNOISE", 40}, {3, "TAKESTANCE", 80},
		{4, "IDLE", 80}, {5, "FOLLOW", 80}, {6, "HOLD", 80},
	};
	for (const SCase& c : lCases)
	{
		// Creation works without a handler. The loop then checks that number and name lead back to
		// each other and that the default priority arrives.
		spCAI_Action spAction = CAI_Action::CreateAction(c.m_Type, nullptr);
		ASSERT_TRUE(spAction) << c.m_pName;
		EXPECT_EQ(spAction->GetType(), c.m_Type);
		EXPECT_EQ(spAction->GetPriority(), c.m_Priority);
		EXPECT_STREQ(CAI_Action::GetTypeName(c.m_Type), c.m_pName);
		EXPECT_EQ(CAI_Action::TypeFromName(c.m_pName), c.m_Type);
	}
	// The temporary reference lives until the end of the statement, so the cast result is tested
	// here and not kept.
	EXPECT_TRUE(dynamic_cast<CAI_Action_MakeIdleNoise*>(CAI_Action::CreateAction(1, nullptr).Get()));
	EXPECT_TRUE(dynamic_cast<CAI_Action_MakeEventNoise*>(CAI_Action::CreateAction(2, nullptr).Get()));
	EXPECT_TRUE(dynamic_cast<CAI_Action_TakeStance*>(CAI_Action::CreateAction(3, nullptr).Get()));
	EXPECT_TRUE(dynamic_cast<CAI_Action_Idle*>(CAI_Action::CreateAction(4, nullptr).Get()));
	EXPECT_TRUE(dynamic_cast<CAI_Action_Follow*>(CAI_Action::CreateAction(5, nullptr).Get()));
	EXPECT_TRUE(dynamic_cast<CAI_Action_Hold*>(CAI_Action::CreateAction(6, nullptr).Get()));

	// The string forms do nothing without a core.
	CAI_Action_Follow Follow(nullptr, 80);
	Follow.SetParameter(CAI_Action_Follow::PARAM_RANGE, CStr("300"));
	EXPECT_EQ(Follow.m_Range, 1000.0f);
	CAI_Action_MakeIdleNoise Noise(nullptr, 40);
	Noise.SetParameter(CAI_Action_MakeIdleNoise::PARAM_MININTERVAL, CStr("2.5"));
	// The text form left the default of 100 in place. The real form below converts seconds to
	// ticks at 20 per second: 2.5 becomes 50.
	EXPECT_EQ(Noise.m_MinInterval, 100);
	Noise.SetParameter(CAI_Action_MakeIdleNoise::PARAM_MININTERVAL, 2.5f);
	EXPECT_EQ(Noise.m_MinInterval, 50);
	// Seconds far outside the 16-bit tick range are held at its end.
	Noise.SetParameter(CAI_Action_MakeIdleNoise::PARAM_MAXINTERVAL, 1.0e9f);
	EXPECT_EQ(Noise.m_MaxInterval, 32767);
	CAI_Action_Hold Hold(nullptr, 80);
	Hold.SetParameter(CAI_Action_Hold::PARAM_POS, CStr("1,2,3"));
	// FLT_MAX is the value the position holds until one is set, so the text has changed nothing.
	EXPECT_EQ(Hold.m_HoldPos.x, FLT_MAX);
	// Flag words are matched without regard to case and an unknown word gives 0, while parameter
	// keys need the exact case: "flags" below gives -1.
	EXPECT_EQ(Hold.StrToValue("nopos"), 1);
	EXPECT_EQ(Hold.StrToValue("other"), 0);
	int Kind = -1;
	EXPECT_EQ(Hold.StrToParam("FLAGS", &Kind), 6);
	EXPECT_EQ(Kind, CAI_Action::PARAMKIND_WORDLIST);
	// The base class keys are found through the derived class too. They take ids 0 to 2, and those
	// of the class itself come after them.
	EXPECT_EQ(Hold.StrToParam("PRIO", &Kind), 0);
	EXPECT_EQ(Hold.StrToParam("flags", &Kind), -1);
}

namespace
{
// Resource keys and character keys stand in one text. Run offers every top-level key to both
// sides, and each picks out its own.
const char* const g_pSampleTemplate = R"(*AI_ACTION "POST"
{
	*CLASSNAME "HOLD"
	*POS "10,20,0"
	*FLAGS "NoPos"
	*PRIO "DANGER"
}
*AI_ACTION "SHADOW"
{
	*CLASSNAME "FOLLOW"
	*RANGE 300
	*OBJECTIVES "CHARGE+PASSIVE"
}
*AI_WEAPONHANDLER "RANGED_BOW"
{
	*ACTION "POST"
}
*AI_ACTIONS
{
	*IDLE
	*MAKEIDLENOISE
	{
		*MININTERVAL 2.5
	}
	*HOLD
	{
		*PRIO "FORCED"
		*POSOBJECT "nobody"
	}
	*Guard
	{
		*CLASSNAME "POST"
	}
}
*AI_ACTIONSETS
{
	*WEAPONHANDLING
	{
		*EXCLUDE "FOLLOW"
	}
}
)";
} // namespace

// Template text through the resources, a character's key evaluation, its spawn and
// three ticks: every truncation of a sample, and every class with every key of its
// table and odd values. Nothing may fail but the reader's CCException.
TEST_F(AIDefinitionWorld, TruncatedAndOddTemplatesRunClean)
{
	auto Run = [&](const std::string& _Text) {
		spCRegistry spKeys;
		try
		{
			spKeys = NGameClassesTest::ParseRegistry(_Text);
		}
		catch (CCException&)
		{
			return;
		}
		CAI_ResourceHandler& Res = m_pGame->m_Resources;
		// The resources start empty for each text that parses, so definitions from a longer or
		// shorter cut cannot help this one. A text that fails to parse returns earlier and leaves
		// the previous resources standing.
		Res = CAI_ResourceHandler();
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			Res.OnEvalKey(spKeys->GetChild(i));
		spCAI_Core spAI = new CAI_Core;
		spAI->Init(m_pChar, S());
		MakeValid(spAI);
		// The character reads the same keys after the resources have taken them all, so its
		// entries can refer to definitions anywhere in the text. spKeys keeps the keys alive
		// through the spawn.
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			spAI->OnEvalKey(spKeys->GetChild(i));
		spAI->OnSpawnWorld();
		// With the whole sample this list names POST, so an action is also made from a definition
		// outside the AI_ACTIONS entries.
		spAI->m_Actions.AddWeaponHandlerActions(CAI_Weapon::TYPE_RANGED_BOW);
		for (int t = 0; t < 3; t++)
		{
			// Actions taken in one tick occupy devices. Without the refresh the later ticks would
			// find them in use and those actions would not be valid.
			RefreshDevices(spAI);
			spAI->m_Actions.OnTakeAction();
			// The core's own tick and the game tick are separate counters, so both are moved on by
			// hand.
			spAI->m_iAITick++;
			SetTick(S()->m_GameTick + 1);
		}
	};
	const std::string Sample = g_pSampleTemplate;
	// Both ends are included: 0 gives the empty text and the full size gives the whole sample.
	for (size_t n = 0; n <= Sample.size(); n++)
		Run(Sample.substr(0, n));
	Run(Sample);
	EXPECT_TRUE(m_pGame->m_Resources.GetActionDefinition("SHADOW"));

	// The keys of several classes are mixed, so each class also meets keys it does not know.
	const char* const lpKeys[] = {"PRIO", "PRIOADD", "OBJECTIVES", "MININTERVAL", "MAXINTERVAL", "STANCE", "RANGE",
		"LEADER", "POS", "LOOK", "POSOBJECT", "FLAGS", "CLASSNAME"};
	// No value suits every kind. 1e30 lies far outside the integer range, and 0x7fffffff is the
	// largest signed 32-bit integer, so any addition to it has to be limited.
	const char* const lpValues[] = {"", "-1e30", "1e30", "nan", "0x7fffffff", "$player", "1,2", "CHARGE+x", "NoPos"};
	std::string Odd;
	for (int Type = 1; Type < CAI_Action::NUMTYPES; Type++)
	{
		// Types without a class would make no action and are left out.
		if (!CAI_Action::CreateAction(Type, nullptr))
			continue;
		for (const char* pValue : lpValues)
		{
			Odd += std::string("*AI_ACTION \"D") + std::to_string(Type) + "\"\n{\n*CLASSNAME \"" +
				   CAI_Action::GetTypeName(Type) + "\"\n";
			// CLASSNAME is skipped here because the definition already names its real class, and
			// an odd one could stop the other keys from being read. The template entry further
			// down does get the odd CLASSNAME.
			for (const char* pKey : lpKeys)
				if (std::string(pKey) != "CLASSNAME")
					Odd += std::string("*") + pKey + " \"" + pValue + "\"\n";
			Odd += "}\n*AI_ACTIONS\n{\n*" + std::string(CAI_Action::GetTypeName(Type)) + "\n{\n";
			for (const char* pKey : lpKeys)
				Odd += std::string("*") + pKey + " \"" + pValue + "\"\n";
			// The entry without a body, for example D5, makes an action from the definition above,
			// so the odd values reach a class both through a definition and straight from the
			// template.
			Odd += "}\n*D" + std::to_string(Type) + "\n}\n";
		}
	}
	Run(Odd);
}
