// The character from creation to spawn: what its include handlers register, the
// creation defaults, the entity keys, the finishing step, the instance parameters
// and the teams.
#include "CharTestSupport.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MTextureContext.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "WObj_AI/AICore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Builds characters the way a world server does and reads the results back: keys go in one at a
// time through OnEvalKey, OnFinishEvalKeys completes what they left open, and OnSpawnWorld turns
// collected names and messages into world state. Results are read partly from the object and
// partly from its client data, which CD fetches. The support code logs resource requests, server
// messages and console lines in shared lists, so tests clear a list just before the step they
// measure. Some tests replace the fixture's server, and the two precache tests register a texture
// context under a process-wide name that they must take out again.
class CharCreate : public NCharTest::CharWorld
{
public:
	// A character given the keys in order, finished when asked.
	CWObject_Character* Make(std::initializer_list<std::pair<const char*, const char*>> _lKeys, bool _bFinish = true)
	{
		CWObject_Character* pChar = NewChar();
		// The registry keeps the list's order, and the loop walks it by index, so a test controls
		// which key the character sees first.
		spCRegistry spKeys = NWorldTest::Keys(_lKeys);
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			pChar->OnEvalKey(spKeys->GetChild(i));
		// With false the fields stay as the key handlers left them, which lets a test see the
		// effect of a key alone. The finish also supplies a model, an RPG object and flags that
		// would blur that.
		if (_bFinish)
			pChar->OnFinishEvalKeys();
		return pChar;
	}
	static CWO_Character_ClientData* CD(CWObject_Character* _pChar) { return CWObject_Character::GetClientData(_pChar); }
};

// These strings are compared whole against the logged request. The adjacent literals join without
// a separator, so the comma that ends the first piece is part of the expected text.
const char* const g_pIncludeModelParticles0 =
	"Particles:MP=300,SU=dp1a,CO=0x40D0E0F0,TS=6,DU=2,DUN=2,FI=0.1,VE=12,VEN=4,LO=0 0 -7,AX=0 0 -3,OF=10,OFN=2,"
	"SZ0=2,SZ1=5,SZ2=2,SZ3=4,RT0=-2,RT1=2,RT2=-2,RT3=2,SPB=0.05,OFB=0.15,PP=4,ES=0.5,LS=99,FL=nh+asq";
const char* const g_pIncludeModelParticles1 =
	"Particles:MP=300,SU=dp1a,CO=0x40D0E0F0,TS=6,TO=-0.15,DU=2,DUN=2,FI=0.1,VE=10,VEN=4,LO=0 0 -11,AX=0 0 -2,"
	"OF=15,OFN=10,SZ0=2,SZ1=5,SZ2=2,SZ3=4,RT0=-2,RT1=2,RT2=-2,RT3=2,SPB=0.1,OFB=0.22,PP=4,ES=0.5,LS=99,FL=nh+asq";
} // namespace

TEST_F(CharCreate, IncludeClassRegistersWhatEveryCharacterMayShow)
{
	// The last check looks for an include event that names this template.
	SetTemplates("*use_generic\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	TPtr<NGameClassesTest::CRPGTestServer> spCached = NewServer(true);
	MapData()->m_bForward = false;
	// The comparison starts at the first entry of the log, so any earlier request would shift
	// every expected one.
	MapData()->m_lAsked.clear();
	Events().clear();
	CWObject_Character::OnIncludeClass(m_spMapData, spCached);
	const std::vector<std::string> lExpected = {"Model SkelPart", "Model Disc", "Model Sprite", "Model Disc2",
		std::string("Model ") + g_pIncludeModelParticles0, std::string("Model ") + g_pIncludeModelParticles1,
		"Class Divine_Beam", "Class Divine_LevelPulse_Full", "Class Divine_LevelPulse_Small",
		"Class DivinePower_Healing1_BuildUp", "Class DivinePower_Healing1_Launch", "Class DivinePower_Healing2_Launch",
		"Class DivinePower_Healing3_Launch", "Class DivinePower_Aura1_BuildUp", "Class DivinePower_Aura1_Launch",
		"Class DivinePower_Aura2_Launch", "Class DivinePower_Aura3_Launch", "Class DivinePower_Shockwave1_BuildUp",
		"Class DivinePower_Shockwave1_Launch", "Class DivinePower_Shockwave2_Launch",
		"Class DivinePower_Shockwave3_Launch", "Class DivinePower_Bolts1_BuildUp", "Class DivinePower_Bolts1_Launch",
		"Class DivinePower_Bolts2_Launch", "Class DivinePower_Bolts3_Launch", "Class GibBlood", "Class Gib",
		"Class number", "Class item", "Class pickup", "Class pickup_large", "Class pickup_projectile",
		"Class BloodEffect", "Font BOOK"};
	const std::vector<std::string>& lAsked = MapData()->m_lAsked;
	// Stops the test before the range below is built, because an end iterator past a shorter log
	// would be undefined behaviour. Only the head of the log is compared, so requests that follow
	// the expected ones are allowed.
	ASSERT_GE(lAsked.size(), lExpected.size());
	EXPECT_EQ(std::vector<std::string>(lAsked.begin(), lAsked.begin() + std::ptrdiff_t(lExpected.size())), lExpected);
	// The RPG object "use_generic" is included after them.
	bool bRPG = false;
	// Searches the whole event log, so other events may come before or after. The forced=1 part
	// has to match too: an include noted with another value does not count.
	for (const std::string& e : Events())
		bRPG |= e == "include use_generic forced=1";
	EXPECT_TRUE(bRPG);
}

TEST_F(CharCreate, IncludeTemplateRegistersTheNamedResourcesOnly)
{
	MapData()->m_bForward = false;
	MapData()->m_lAsked.clear();
	// Without keys: only what every character uses.
	spCRegistry spBare = NWorldTest::Keys({{"CLASSNAME", "Character"}});
	CWObject_Character::OnIncludeTemplate(spBare, m_spMapData, m_spServer);
	const std::vector<std::string> lAlways = {"AnimList AnimLists\\ALGui", "AnimGraph AnimGraphs\\AGGui",
		"Sound Gui_select", "Sound Gui_ok", "Sound Gui_cancel"};
	// Compares the whole log, so one extra request for a character without resource keys fails as
	// surely as a missing one.
	EXPECT_EQ(MapData()->m_lAsked, lAlways);

	MapData()->m_lAsked.clear();
	spCRegistry spFull = NWorldTest::Keys({{"ANIMGRAPH", "AG_Hero"}, {"ANIMLIST", "AL_Hero"}, {"FPMODEL", "FP"},
		{"HEADCAPMODEL", "Cap"}, {"DEATH_EFFECT", "Die"}, {"DAMAGE_EFFECT", "Hurt"}, {"DAMAGE_EFFECT2", "Hurt2"},
		{"SPAWN_SOUND", "Hello"}, {"SPAWN_EFFECT_CENTER", "Glow, Spark"}, {"SPAWN_EFFECT_GROUND", "Dust"},
		{"TAUNT_SOUND", "Taunt"}});
	CWObject_Character::OnIncludeTemplate(spFull, m_spMapData, m_spServer);
	// The order is the handler's, not that of the keys: the graph and list come first, then the
	// five fixed requests, then the rest. "Glow, Spark" yields two classes, with the blank after
	// the comma dropped.
	const std::vector<std::string> lFull = {"AnimGraph AG_Hero", "AnimList AL_Hero", "AnimList AnimLists\\ALGui",
		"AnimGraph AnimGraphs\\AGGui", "Sound Gui_select", "Sound Gui_ok", "Sound Gui_cancel", "Model FP",
		"Model Cap", "Class Die", "Class Hurt", "Class Hurt2", "Sound Hello", "Class Glow", "Class Spark",
		"Class Dust", "Sound Taunt"};
	EXPECT_EQ(MapData()->m_lAsked, lFull);
}

TEST_F(CharCreate, CreationDefaults)
{
	// No key and no finish has run yet, so these are the values that creation itself sets.
	CWObject_Character* pChar = NewChar();
	CWO_Character_ClientData* pCD = CD(pChar);
	ASSERT_NE(pCD, nullptr);
	EXPECT_EQ(pChar->GetPhysType(), 0);
	EXPECT_EQ(pChar->GetControlMode(), 3);
	EXPECT_EQ(pChar->m_PhysMass, 75.0f);
	EXPECT_EQ(pChar->m_PhysDensity, 1.05f);
	EXPECT_EQ(pChar->m_PhysMediumResistance, 1.0f);
	// Index 0 is the slot PHYS_FRICTION writes and index 2 the one PHYS_STEPSIZE writes, as
	// BodyKeysSetTheirFields shows.
	EXPECT_EQ(pChar->m_MoveParam[0], 0.0f);
	EXPECT_EQ(pChar->m_MoveParam[2], 12.5f);
	EXPECT_EQ(pCD->m_BackPlane.Get(), 5000.0f);
	EXPECT_EQ(pCD->m_CameraFOV.Get(), 90.0f);
	EXPECT_EQ(pCD->m_PhysWidth.Get(), 12);
	EXPECT_EQ(pCD->m_PhysHeight.Get(), 28);
	// A fresh character holds player number -1. The camera test near the end of this group relies
	// on it when it adds a player under that number.
	EXPECT_EQ(pCD->m_iPlayer.Get(), -1);
	ASSERT_NE(pChar->m_spAI.Get(), nullptr);
}

// The fight and explore widths follow PHYS_WIDTH unless they have a key of their own, while the
// knocked width stays 0 until its key sets it.
TEST_F(CharCreate, WidthKeys)
{
	struct CCase
	{
		std::vector<std::pair<const char*, const char*>> m_lKeys;
		int m_Width, m_Fight, m_Explore, m_Knocked;
	};
	// The second case gives the fight width before the general one, and 16 must survive the later
	// 20. Fractions are dropped (20.9 gives 20) and large values are held to 255 (9999 gives 255).
	// Without keys the default of 12 spreads to fight and explore.
	const CCase lCases[] = {
		{{{"PHYS_WIDTH", "20"}}, 20, 20, 20, 0},
		{{{"PHYS_WIDTH_FIGHT", "16"}, {"PHYS_WIDTH", "20"}}, 20, 16, 20, 0},
		{{}, 12, 12, 12, 0},
		{{{"PHYS_WIDTH", "20.9"}, {"PHYS_WIDTH_KNOCKED", "7"}}, 20, 20, 20, 7},
		{{{"PHYS_WIDTH", "9999"}}, 255, 255, 255, 0},
	};
	for (const CCase& c : lCases)
	{
		CWObject_Character* pChar = NewChar();
		// Make takes an initializer list, which a vector cannot become, so the keys are fed by
		// hand. Each temporary registry lives to the end of its statement and so outlasts the call
		// that reads its child.
		for (const auto& k : c.m_lKeys)
			pChar->OnEvalKey(NWorldTest::Keys({k})->GetChild(0));
		pChar->OnFinishEvalKeys();
		CWO_Character_ClientData* pCD = CD(pChar);
		SCOPED_TRACE(c.m_Width);
		EXPECT_EQ(pCD->m_PhysWidth.Get(), c.m_Width);
		EXPECT_EQ(pCD->m_FightWidth, c.m_Fight);
		EXPECT_EQ(pCD->m_ExploreWidth, c.m_Explore);
		EXPECT_EQ(pCD->m_KnockedWidth, c.m_Knocked);
	}
}

TEST_F(CharCreate, DamageEffectSlots)
{
	struct CCase
	{
		const char* m_pKey;
		int m_iSlot; // -1: none
	};
	// The character after DAMAGE_EFFECT picks the slot: 3 and 5 go to their own, while no suffix
	// or a letter falls back to 0. 7 lies beyond the six slots, so the text is stored nowhere.
	const CCase lCases[] = {{"DAMAGE_EFFECT3", 3}, {"DAMAGE_EFFECT", 0}, {"DAMAGE_EFFECTX", 0}, {"DAMAGE_EFFECT7", -1},
		{"DAMAGE_EFFECT5", 5}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pKey);
		CWObject_Character* pChar = Make({{c.m_pKey, "Splash"}}, false);
		// Looks at every slot, so a name written to a second place is caught as well as a missing
		// one.
		for (int i = 0; i < 6; i++)
			EXPECT_EQ(std::string(pChar->m_lDamageEffects[i].Str()), (i == c.m_iSlot) ? "Splash" : "");
		// The current effect mirrors slot 0 only: DAMAGE_EFFECT3 fills slot 3 and leaves the
		// current effect empty.
		EXPECT_EQ(std::string(pChar->m_CurDamageEffect.Str()), std::string(pChar->m_lDamageEffects[0].Str()));
	}
}

TEST_F(CharCreate, ValueKeys)
{
	// The number before the colon is the factor and the names joined by + after it build the mask:
	// Fire and Cold together give 0x3. Without a colon, as in the next case, the factor is still
	// taken and the mask stays 0.
	CWObject_Character* pTol = Make({{"DAMAGETOLERANCE", "25:Fire+Cold"}}, false);
	EXPECT_EQ(pTol->m_DamageToleranceFactor, 25.0f);
	EXPECT_EQ(pTol->m_DamageToleranceMask, 0x3u);
	CWObject_Character* pTol2 = Make({{"DAMAGETOLERANCE", "25"}}, false);
	EXPECT_EQ(pTol2->m_DamageToleranceFactor, 25.0f);
	EXPECT_EQ(pTol2->m_DamageToleranceMask, 0u);

	EXPECT_EQ(Make({{"HIT_MATERIAL", "PLATE"}}, false)->m_HitMaterial, 6);
	EXPECT_EQ(Make({{"HIT_MATERIAL", "GRANITE"}}, false)->m_HitMaterial, 0);
	// The stored duration is the key's value times 20: 1.5 x 20 = 30.
	EXPECT_EQ(Make({{"SPAWN_DURATION", "1.5"}}, false)->m_SpawnDuration, 30);

	// Only the value 1 turns the ghost flag on; another nonzero number such as 2 does not.
	CWObject_Character* pGhost = Make({{"PHYS_GHOST", "2"}}, false);
	EXPECT_EQ(pGhost->m_ClientFlags & CWObject_Character::CLIENTFLAGS_GHOST, 0u);
	CWObject_Character* pGhost1 = Make({{"PHYS_GHOST", "1"}}, false);
	EXPECT_NE(pGhost1->m_ClientFlags & CWObject_Character::CLIENTFLAGS_GHOST, 0u);

	CWObject_Character* pShadow = Make({{"NO_SHADOW", "1"}}, false);
	EXPECT_NE(CD(pShadow)->m_CharFlags.Get() & 0x40u, 0u);
	// Uses the same character again, because the point is that 0 clears a bit that 1 has set, not
	// merely that it leaves a clear bit alone.
	pShadow->OnEvalKey(NWorldTest::Keys({{"NO_SHADOW", "0"}})->GetChild(0));
	EXPECT_EQ(CD(pShadow)->m_CharFlags.Get() & 0x40u, 0u);

	// Names and plain numbers may be mixed in one list. With 4096 = 0x1000, the second line shows
	// nocrouch to be 0x40, which leaves 0x2 for waitspawn in the first.
	EXPECT_EQ(Make({{"FLAGS", "waitspawn+nocrouch"}}, false)->m_StateFlags, 0x42u);
	EXPECT_EQ(Make({{"FLAGS", "nocrouch+4096"}}, false)->m_StateFlags, 0x1040u);

	// The game mode's handle of the spawn animation (the stand-in answers length + 100).
	EXPECT_EQ(Make({{"SPAWN_ANIM", "Jump"}}, false)->m_SpawnAnim, 104);

	CWObject_Character* pSpeed = Make({{"SPEED_FORWARD", "10"}, {"TARGET_INDICATOR_OFFSET", "1,-2,3"}}, false);
	// The forward key also sets the sideways speed, at 0.875 of its value: 10 x 0.875 = 8.75.
	EXPECT_EQ(CD(pSpeed)->m_SpeedSideways.Get(), 8.75f);
	EXPECT_EQ(CD(pSpeed)->m_TargetIndicatorOffset.Get().k[1], -2.0f);

	// A key no table names goes to the AI and then to the physical object.
	CWObject_Character* pMass = Make({{"PHYS_MASS", "90"}, {"AI_RANK", "7"}}, false);
	EXPECT_EQ(pMass->m_PhysMass, 90.0f);
	EXPECT_EQ(pMass->m_spAI->m_iRank, 7);
}

TEST_F(CharCreate, FinishingStep)
{
	// No model: a console line and the coordinate-system model.
	CWObject_Character* pChar = nullptr;
	// The character is made inside the lambda so that its console lines are collected, and the
	// captured pointer keeps it available for the checks that follow.
	const std::vector<std::string> lLines = ConsoleOf([&] { pChar = Make({}); });
	bool bLine = false;
	// rfind from position 0 is a prefix test. What follows the opening parenthesis is left
	// unchecked.
	for (const std::string& l : lLines)
		bLine |= l.rfind("No model was set for character (", 0) == 0;
	EXPECT_TRUE(bLine);
	EXPECT_GT(pChar->m_iModel[0], 0);
	EXPECT_EQ(CD(pChar)->m_Model.Get(), pChar->m_iModel[0]);
	ASSERT_NE(pChar->m_spRPGObject.Get(), nullptr);
	// The client data must point at the very object the character owns, hence the comparison of
	// addresses.
	EXPECT_EQ(CD(pChar)->m_pRPGObjectRef.Get().m_p, static_cast<void*>(pChar->m_spRPGObject.Get()));
	EXPECT_NE(CD(pChar)->m_CharFlags.Get() & 0x4000u, 0u);
	EXPECT_EQ(CD(pChar)->m_CountdownDuration.Get(), 10.0f);

	// A waiting character is hidden, dead, noclip and unplaced.
	CWObject_Character* pWait = Make({{"FLAGS", "waitspawn"}});
	const uint32 Wait = CWO_CLIENTFLAGS_INVISIBLE | 0x40000u | 0x80000u;
	// Comparing with the full mask requires all three bits; a test for nonzero would pass with
	// just one of them.
	EXPECT_EQ(pWait->m_ClientFlags & Wait, Wait);
	EXPECT_EQ(pWait->GetPhysType(), 0);

	// The game mode asks for short corpses.
	NCharTest::GameAnswers().m_ShortCorpses = 1;
	// The answer is set only after the earlier characters were finished, since the finish reads
	// it: they got 10 and this one gets 3.
	EXPECT_EQ(CD(Make({}))->m_CountdownDuration.Get(), 3.0f);
}

TEST_F(CharCreate, InstanceParameterMakesThePlayerNumber)
{
	CWObject_Character* pChar = NewChar();
	// The second argument is the number of parameters. In the later call it is 0, so the 5 must be
	// ignored and the player number stays 3.
	pChar->OnInitInstance(3, 1);
	EXPECT_EQ(CD(pChar)->m_iPlayer.Get(), 3);
	// No parameters: nothing.
	pChar->OnInitInstance(5, 0);
	EXPECT_EQ(CD(pChar)->m_iPlayer.Get(), 3);
}

TEST_F(CharCreate, TemplateNameGivesTheDisplayName)
{
	CWObject_Character* pChar = NewChar();
	pChar->SetTemplateName("Guard");
	// The hex escape ends at the L because L is not a hex digit. A letter from A to F in that
	// place would be read as part of the escape.
	EXPECT_EQ(std::string(CD(pChar)->m_Name.Get().Str()), "\xA7LCHAR_Guard");
}

TEST_F(CharCreate, TeamsAreSharedByName)
{
	CWObject_Character* pA = Make({{"TEAM", "Red"}}, false);
	// Any key that starts with TEAM adds a team, which is how one character can belong to several.
	CWObject_Character* pB = Make({{"TEAM_2", "Red"}, {"TEAMBLUE", "Blue"}}, false);
	EXPECT_EQ(pB->m_lTeamNames.Len(), 2);
	// The keys only collected names; the teams are made here. pA spawns first, so its team takes
	// index 0 of the made list, pB then finds that one again and adds Blue at index 1.
	pA->OnSpawnWorld();
	pB->OnSpawnWorld();
	ASSERT_EQ(NCharTest::TeamsMade().size(), 2u); // "RED" once, "BLUE" once
	ASSERT_EQ(pA->m_liTeams.Len(), 1);
	ASSERT_EQ(pB->m_liTeams.Len(), 2);
	EXPECT_EQ(pA->m_liTeams[0], NCharTest::TeamsMade()[0]);
	EXPECT_EQ(pB->m_liTeams[0], NCharTest::TeamsMade()[0]);
	EXPECT_EQ(pB->m_liTeams[1], NCharTest::TeamsMade()[1]);
	// The names are dropped once they have been turned into team numbers.
	EXPECT_EQ(pA->m_lTeamNames.Len(), 0);
	// The spawn reaches the AI.
	ASSERT_TRUE(pA->m_spAI);
	EXPECT_EQ(pA->m_spAI->m_bSpawned, 1);
	// A name the server cannot file (over 15 characters) makes no team.
	CWObject_Character* pLong = Make({{"TEAM", "AVeryLongTeamNameIndeed"}}, false);
	pLong->OnSpawnWorld();
	EXPECT_EQ(pLong->m_liTeams.Len(), 0);
}

namespace
{
// The keys of a sample character template, every value of which the truncation test
// cuts at every length.
const std::pair<const char*, const char*> g_lSampleKeys[] = {{"PHYS_WIDTH", "20"}, {"PHYS_WIDTH_FIGHT", "16"},
	{"PHYS_HEIGHT", "30"}, {"SPEED_FORWARD", "9.5"}, {"DAMAGE_EFFECT3", "Splash"},
	{"DAMAGETOLERANCE", "25:Fire+Cold"}, {"HIT_MATERIAL", "PLATE"}, {"SPAWN_DURATION", "1.5"},
	{"FLAGS", "nocrouch+noblink+mountable"}, {"TEAM", "Red"}, {"TARGET_INDICATOR_OFFSET", "1,2,3"},
	{"SPAWN_EFFECT_CENTER", "Model, CoordinateSystem"}, {"AI_TYPE", "FLYER"}, {"FADEIN_TIME", "2"},
	{"CORPSE_DURATION", "4"}, {"PLAYERNR", "0"}, {"INPUT_TIMEOUT", "0.25"}};
} // namespace

// Cuts one value at a time while the other keys stay whole, so a failure points to a single key
// and length, which the trace prints. A cut value must still give a character, and neither
// spawning nor simulating may throw.
TEST_F(CharCreate, EveryTruncationOfASampleTemplateOnTheWorldServer)
{
	// Uses the real server core instead of the fixture's test server, so the keys travel its own
	// spawn path.
	TPtr<CWorld_ServerCore> spServer = new CWorld_ServerCore;
	spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, new CRegistry_Dynamic, m_spWData);
	const size_t nKeys = sizeof(g_lSampleKeys) / sizeof(g_lSampleKeys[0]);
	int nRuns = 0, nMade = 0;
	for (size_t iKey = 0; iKey < nKeys; iKey++)
	{
		const std::string Value = g_lSampleKeys[iKey].second;
		// The bound is inclusive so that both the empty and the uncut value are run: "20" is tried
		// as "", "2" and "20".
		for (size_t Len = 0; Len <= Value.size(); Len++)
		{
			SCOPED_TRACE(std::string(g_lSampleKeys[iKey].first) + "=" + Value.substr(0, Len));
			// Each run opens and closes its own world, so no object from one cut value is left to
			// simulate in the next.
			spServer->World_Init("CharKeys", 0);
			spCRegistry spKeys = new CRegistry_Dynamic;
			spKeys->AddKey("CLASSNAME", "Character");
			for (size_t i = 0; i < nKeys; i++)
				spKeys->AddKey(g_lSampleKeys[i].first,
					(i == iKey) ? Value.substr(0, Len).c_str() : g_lSampleKeys[i].second);
			int iObj = -1;
			// Marks the end of the console log, so that the search below sees only lines written
			// by this run.
			const size_t nLines = m_Con.m_lLines.size();
			// If the spawn throws, iObj keeps its -1 and the run is treated as a character that
			// was not made.
			EXPECT_NO_THROW(iObj = spServer->World_SpawnObject(spKeys, nullptr));
			if (iObj > 0)
			{
				EXPECT_NE(dynamic_cast<CWObject_Character*>(spServer->Object_Get(iObj)), nullptr);
				nMade++;
			}
			else
			{
				// A character that was not made says why, through the server's path.
				bool bReported = false;
				for (size_t i = nLines; i < m_Con.m_lLines.size(); i++)
					bReported |= m_Con.m_lLines[i].find("(CWorld_ServerCore::Object_") != std::string::npos;
				EXPECT_TRUE(bReported);
			}
			// Three steps are run even when no character was made, since the world has to stay
			// usable after a failed spawn.
			EXPECT_NO_THROW(for (int t = 0; t < 3; t++) spServer->Simulate());
			spServer->World_Close();
			nRuns++;
		}
	}
	// Every sample value has at least one character and so gives two or more runs. This guards
	// against the loops silently doing nothing, which the equality below would accept as 0 = 0.
	EXPECT_GT(nRuns, int(nKeys));
	EXPECT_EQ(nMade, nRuns);
}

TEST_F(CharCreate, ClientPrecacheMarksTheKnownHUDTextures)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// The object manager is shared by the whole process. A context left registered by another test
	// would make the last call here, which expects none, meaningless.
	ASSERT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT").Get(), nullptr);
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	const int iKnown = spTC->AllocID(0, 0, "GUI_DIVINE2_3");
	const int iMenu = spTC->AllocID(0, 1, "GUI_Menu_Frame");
	// Starts with GUI_ like the other two yet must stay unmarked, so the prefix alone does not
	// qualify a texture.
	const int iOther = spTC->AllocID(0, 2, "GUI_NOT_A_HUD_TEXTURE");
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spTC.Get()), "SYSTEM.TEXTURECONTEXT");
	CWObject_Character::OnClientPrecacheClass(nullptr, nullptr);
	// Taken out before the checks, so the name is free for the final call and for later tests.
	// spTC still holds the context, which keeps its flags readable.
	pObjMgr->UnregisterObject(TPtr<CReferenceCount>(spTC.Get()), "SYSTEM.TEXTURECONTEXT");
	EXPECT_NE(spTC->GetTextureFlags(iKnown) & CTC_TXTIDFLAGS_PRECACHE, 0);
	EXPECT_NE(spTC->GetTextureFlags(iMenu) & CTC_TXTIDFLAGS_PRECACHE, 0);
	EXPECT_EQ(spTC->GetTextureFlags(iOther) & CTC_TXTIDFLAGS_PRECACHE, 0);
	// Without a texture context nothing happens.
	CWObject_Character::OnClientPrecacheClass(nullptr, nullptr);
}

// A character a connected client steers gets its camera at creation; a bot does not.
TEST_F(CharCreate, CreationInitialisesTheCameraOfAPlayersCharacter)
{
	// The bot has to be made before the player is added: both characters hold -1 as their number,
	// and only a connected client under it separates them.
	CWObject_Character* pBot = NewChar();
	EXPECT_FALSE(CWObject_Character::GetClientData(pBot)->m_Camera.IsInitialised());
	// The player number a fresh client data holds, with a connected client.
	Server()->AddPlayer(-1, 2);
	CWObject_Character* pChar = NewChar();
	EXPECT_TRUE(CWObject_Character::GetClientData(pChar)->m_Camera.IsInitialised());
}

// The body keys that act only on the value 1, the byte fields of the client data and
// the float fields, each against what a fresh character holds.
TEST_F(CharCreate, BodyKeysSetTheirFields)
{
	CWObject_Character* pFresh = Make({}, false);
	EXPECT_EQ(pFresh->m_bNoGravity, 0);
	EXPECT_EQ(pFresh->m_bImmune, 0);
	EXPECT_EQ(pFresh->m_ClientFlags & CWObject_Character::CLIENTFLAGS_NOGRAVITY, 0u);

	CWObject_Character* pFlyer = Make({{"PHYS_FLYER", "1"}}, false);
	// PHYS_FLYER sets the character flag 0x800 besides switching gravity off. PHYS_NOGRAVITY,
	// tested next, must switch gravity off without that flag.
	EXPECT_NE(CD(pFlyer)->m_CharFlags.Get() & 0x800u, 0u);
	EXPECT_NE(pFlyer->m_ClientFlags & 0x20000000u, 0u);
	EXPECT_EQ(pFlyer->m_bNoGravity, 1);
	CWObject_Character* pNoGrav = Make({{"PHYS_NOGRAVITY", "1"}}, false);
	EXPECT_EQ(CD(pNoGrav)->m_CharFlags.Get() & 0x800u, 0u);
	EXPECT_NE(pNoGrav->m_ClientFlags & 0x20000000u, 0u);
	EXPECT_EQ(pNoGrav->m_bNoGravity, 1);
	EXPECT_EQ(Make({{"PHYS_IMMUNE", "1"}}, false)->m_bImmune, 1);
	// Any value but 1 leaves them as they were.
	CWObject_Character* pTwo = Make({{"PHYS_FLYER", "2"}, {"PHYS_NOGRAVITY", "0"}, {"PHYS_IMMUNE", "2"}}, false);
	EXPECT_EQ(CD(pTwo)->m_CharFlags.Get() & 0x800u, 0u);
	EXPECT_EQ(pTwo->m_ClientFlags & 0x20000000u, 0u);
	EXPECT_EQ(pTwo->m_bNoGravity, 0);
	EXPECT_EQ(pTwo->m_bImmune, 0);

	CWObject_Character* pBody = Make({{"PHYS_WIDTH_BOW", "300"}, {"PHYS_WIDTH_EXPLORE", "9.7"},
		{"PHYS_FRICTION", "0.5"}, {"PHYS_STEPSIZE", "8"}, {"SPEED_UP", "3.5"}, {"SPEED_JUMP", "20"},
		{"AMBIDEXTROUS", "0"}, {"MELEEBB_WIDTH", "-4"}, {"USE_MELEEBB", "3"}, {"MELEEBB_TOPJOINT", "14"},
		{"MELEEBB_EXTRAHEIGHT", "6"}, {"NO_POI", "1"}}, false);
	CWO_Character_ClientData* pCD = CD(pBody);
	// Byte fields are held to 0..255 and lose their fraction: 300 gives 255, 9.7 gives 9 and,
	// further down, -4 gives 0.
	EXPECT_EQ(pCD->m_BowWidth, 255);
	EXPECT_EQ(pCD->m_ExploreWidth, 9);
	EXPECT_EQ(pBody->m_MoveParam[0], 0.5f);
	EXPECT_EQ(pBody->m_MoveParam[2], 8.0f);
	EXPECT_EQ(pCD->m_SpeedUp.Get(), 3.5f);
	EXPECT_EQ(pCD->m_SpeedJump.Get(), 20.0f);
	// AMBIDEXTROUS with 0 sets this bit. The mask equals the one used for gravity above, but that
	// one is tested in m_ClientFlags, a different word.
	EXPECT_NE(pCD->m_CharFlags.Get() & 0x20000000u, 0u);
	EXPECT_EQ(pCD->m_MeleeBBWidth, 0);
	EXPECT_EQ(pCD->m_bUseMeleeBB, 1);
	EXPECT_EQ(pCD->m_MeleeBBTopJoint, 14);
	EXPECT_EQ(pCD->m_MeleeBBExtraHeight, 6);
	EXPECT_NE(pCD->m_CharFlags.Get() & 0x2000u, 0u);
	// Unlike the body keys that ignore every value but 1, NO_POI with 2 clears the bit that 1 had
	// set.
	pBody->OnEvalKey(NWorldTest::Keys({{"NO_POI", "2"}})->GetChild(0));
	pBody->OnEvalKey(NWorldTest::Keys({{"USE_MELEEBB", "0"}})->GetChild(0));
	EXPECT_EQ(pCD->m_CharFlags.Get() & 0x2000u, 0u);
	EXPECT_EQ(pCD->m_bUseMeleeBB, 0);
	// A float key too large for a float holds the largest float, not infinity.
	EXPECT_EQ(Make({{"PHYS_FRICTION", "1e300"}}, false)->m_MoveParam[0], 3.4e38f);
	EXPECT_EQ(Make({{"PHYS_FRICTION", "-1e300"}}, false)->m_MoveParam[0], -3.4e38f);
}

TEST_F(CharCreate, SpawnAndBehaviourKeysSetTheirFields)
{
	CWObject_Character* pFresh = Make({}, false);
	EXPECT_EQ(pFresh->m_TauntDelayMin, 3.0f);
	EXPECT_EQ(pFresh->m_TauntDelayMax, 15.0f);
	EXPECT_EQ(pFresh->m_bDivineBoltTarget, 1);
	EXPECT_EQ(pFresh->m_ManaGift, 20);
	EXPECT_EQ(pFresh->m_DeathDialogue, 29);
	EXPECT_EQ(pFresh->m_HurtDialogue, -1);
	EXPECT_EQ(pFresh->m_KneeRecoverPercent, 20.0f);

	MapData()->m_lAsked.clear();
	CWObject_Character* pChar = Make({{"PICKUP_ANIM", "2"}, {"TAUNT_DELAY_MIN", "1.5"}, {"TAUNT_DELAY_MAX", "4"},
		{"DEATH_EFFECT", "Poof"}, {"HIDEWHENDEAD", "-1"}, {"DIVINEBOLTTARGET", "0"}, {"RENDER_FIRST_ONLY", "2"},
		{"ONDEATH_MANAGIFT", "35"}, {"DEATH_DIALOGUE", "7"}, {"HURT_DIALOGUE", "8"},
		{"RUMBLEENVELOPE_NORMALBLOCK", "nb"}, {"RUMBLEENVELOPE_HEAVYBLOCK", "hb"},
		{"RUMBLEENVELOPE_NORMALDAMAGE", "nd"}, {"RUMBLEENVELOPE_HEAVYDAMAGE", "hd"},
		{"KNOCKEDONGROUND_PERCENT", "10"}, {"KNOCKEDONKNEE_PERCENT", "30"},
		{"KNOCKEDONKNEE_RECOVER_PERCENT", "45"}, {"ONPICKUP", "0x204;$this;5"}, {"ONPICKUP2", "0x205;$this;6"}},
		false);
	// Switch keys are reduced to 0 or 1, so 2 here and -1 for HIDEWHENDEAD both give 1, while
	// RENDER_FIRST_ONLY keeps its 2.
	EXPECT_EQ(pChar->m_bPickupAnim, 1);
	EXPECT_EQ(pChar->m_TauntDelayMin, 1.5f);
	EXPECT_EQ(pChar->m_TauntDelayMax, 4.0f);
	EXPECT_EQ(std::string(pChar->m_DeathEffect.Str()), "Poof");
	EXPECT_EQ(pChar->m_bHideWhenDead, 1);
	EXPECT_EQ(pChar->m_bDivineBoltTarget, 0);
	EXPECT_EQ(CD(pChar)->m_RenderFirstOnly.Get(), 2);
	EXPECT_EQ(pChar->m_ManaGift, 35);
	EXPECT_EQ(pChar->m_DeathDialogue, 7);
	EXPECT_EQ(pChar->m_HurtDialogue, 8);
	// The order fixes the meaning of the indices: normal block, heavy block, normal damage, heavy
	// damage.
	const char* const lEnvelopes[] = {"nb", "hb", "nd", "hd"};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(std::string(pChar->m_lRumbleEnvelopes[i].Str()), lEnvelopes[i]);
	EXPECT_EQ(pChar->m_KnockedOnGroundPercent, 10.0f);
	EXPECT_EQ(pChar->m_KnockedOnKneePercent, 30.0f);
	EXPECT_EQ(pChar->m_KneeRecoverPercent, 45.0f);
	// Each key that starts with ONPICKUP appends one message in key order. Its text is split at
	// the semicolons into message, target and first parameter, so "0x204;$this;5" gives 0x204 and
	// 5.
	ASSERT_EQ(pChar->m_lPickupMessages.Len(), 2);
	EXPECT_EQ(pChar->m_lPickupMessages[0].m_Msg, 0x204);
	EXPECT_EQ(pChar->m_lPickupMessages[0].m_Param0, 5);
	EXPECT_EQ(pChar->m_lPickupMessages[1].m_Msg, 0x205);
	// The death effect's class is included.
	bool bIncluded = false;
	for (const std::string& a : MapData()->m_lAsked)
		bIncluded |= a == "Class Poof";
	EXPECT_TRUE(bIncluded);
	// An empty death effect includes nothing.
	CWObject_Character* pEmpty = NewChar();
	// Cleared after the character is made, so that requests from its creation are not mistaken for
	// ones from the empty key.
	MapData()->m_lAsked.clear();
	pEmpty->OnEvalKey(NWorldTest::Keys({{"DEATH_EFFECT", ""}})->GetChild(0));
	for (const std::string& a : MapData()->m_lAsked)
		EXPECT_NE(a.rfind("Class", 0), 0u) << a;

	// Sounds and the first-person model by their resource indices.
	CWObject_Character* pRes = NewChar();
	MapData()->m_lAsked.clear();
	// Only the first pair names its type; the list takes its element type from it and the other
	// braces follow.
	for (const auto& k : {std::pair<const char*, const char*>{"SPAWN_SOUND", "Hello"}, {"TAUNT_SOUND", "Taunt"},
			 {"FPMODEL", "CoordSys"}})
		pRes->OnEvalKey(NWorldTest::Keys({k})->GetChild(0));
	const std::vector<std::string> lAsked = {"Sound Hello", "Sound Taunt", "Model CoordSys"};
	EXPECT_EQ(MapData()->m_lAsked, lAsked);
	EXPECT_EQ(CD(pRes)->m_FPModel.Get(), m_spMapData->GetResourceIndex_Model("CoordSys"));
	// Rules out that the equality above held merely because both indices were 0.
	EXPECT_GT(CD(pRes)->m_FPModel.Get(), 0);
}

namespace
{
// A character server with the RPG template cache: every template lookup notes the
// RPG layer's item-icon switch as it stands then.
class CIconNotingServer : public NCharTest::CCharTestServer, public CRPG_TemplateCache
{
public:
	std::vector<bool> m_lSwitch;
	CRegistry* FindTemplate(const char*) override
	{
		// Stores the switch at the moment of the lookup, because it may already be restored when
		// the maker returns.
		m_lSwitch.push_back(m_bRPGForcedInclude);
		return nullptr;
	}
	void AddTemplate(spCRegistry) override {}
};
} // namespace

TEST_F(CharCreate, DropItemIsMadeWithTheItemIconSwitchOn)
{
	SetTemplates("*Bomb\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	TPtr<CIconNotingServer> spServer = new CIconNotingServer;
	spServer->m_spGameReg = m_spReg;
	spServer->m_spMapData = m_spMapData;
	m_spMapData->m_pWServer = spServer;
	// NewChar and Make build on the fixture's server, so replacing it is what brings the lookups
	// to the noting one.
	m_spServer = spServer.Get();

	CWObject_Character* pChar = NewChar();
	spServer->m_lSwitch.clear();
	pChar->OnEvalKey(NWorldTest::Keys({{"DROPITEM", "Bomb"}})->GetChild(0));
	ASSERT_NE(pChar->m_spDropItem.Get(), nullptr);
	EXPECT_EQ(std::string(pChar->m_spDropItem->m_Name.Str()), "Bomb");
	// Expects exactly one lookup, made with the switch on.
	EXPECT_EQ(spServer->m_lSwitch, std::vector<bool>{true});
	// Off again after, and a switch already on stays on.
	EXPECT_FALSE(spServer->m_bRPGForcedInclude);
	// Starts with the switch on to tell restoring the former value apart from simply turning it
	// off.
	spServer->m_bRPGForcedInclude = true;
	Make({{"DROPITEM", "Bomb"}}, false);
	EXPECT_TRUE(spServer->m_bRPGForcedInclude);
}

// Texts longer than their fields are cut, never refused: a display name to what a
// replicated text holds, a spawn-effect class name to 255 characters.
TEST_F(CharCreate, OverlongNamesAreCutToTheirFields)
{
	CWObject_Character* pChar = NewChar();
	const std::string Long(300, 'x');
	EXPECT_NO_THROW(pChar->SetTemplateName(Long.c_str()));
	const std::string Display = CD(pChar)->m_Name.Get().Str();
	// The prefix counts towards the limit: the joined text is cut as a whole, to one less than the
	// capacity.
	EXPECT_EQ(Display, ("\xA7LCHAR_" + Long).substr(0, CAutoVar_Text252::CAPACITY - 1));

	CWObject_Character* pFx = Make({{"SPAWN_EFFECT_GROUND", (Long + ", Dust").c_str()}}, false);
	ASSERT_EQ(pFx->m_lSpawnEffectsGround.Len(), 2);
	// The list is split at the comma before the names are cut. The 300-character name shrinks to
	// 255 and "Dust" after it arrives intact.
	EXPECT_EQ(std::string(pFx->m_lSpawnEffectsGround[0].Str()), Long.substr(0, 255));
	EXPECT_EQ(std::string(pFx->m_lSpawnEffectsGround[1].Str()), "Dust");
}

// State flag 0x800 is carried into the client data's character flags at the finish.
TEST_F(CharCreate, StateFlag0x800ReachesTheCharacterFlags)
{
	// 2048 is 0x800 written as a number, and the finish must run for the bit to arrive as
	// 0x400000.
	EXPECT_NE(CD(Make({{"FLAGS", "2048"}}))->m_CharFlags.Get() & 0x400000u, 0u);
	EXPECT_EQ(CD(Make({{"FLAGS", "nocrouch"}}))->m_CharFlags.Get() & 0x400000u, 0u);
}

// A player's pick-up makes its item with the item-icon switch on, an AI character's
// with the switch as it stands; either way the switch is as before afterwards.
TEST_F(CharCreate, APlayersPickupIsMadeWithTheItemIconSwitchOn)
{
	SetTemplates("*Inventory { *RPGCLASS \"Inventory\" }\n*Bell { *RPGCLASS \"Item\" *ITEMID 0x1008 }\n");
	TPtr<CIconNotingServer> spServer = new CIconNotingServer;
	spServer->m_spGameReg = m_spReg;
	spServer->m_spMapData = m_spMapData;
	m_spMapData->m_pWServer = spServer;
	m_spServer = spServer.Get();

	for (int iPlayer : {0, -1})
	{
		SCOPED_TRACE(iPlayer);
		CWObject_Character* pChar = Make({});
		// Set after the finish, so both rounds start from the same character and differ only in
		// the player number. -1 stands for no player.
		CD(pChar)->m_iPlayer = int16(iPlayer);
		spServer->m_lSwitch.clear();
		EXPECT_TRUE(pChar->Char_PickupItem(false, false, "Bell", 50, false));
		ASSERT_FALSE(spServer->m_lSwitch.empty());
		// Only the first lookup of the pick-up is judged; later ones may follow.
		EXPECT_EQ(bool(spServer->m_lSwitch[0]), iPlayer != -1);
		EXPECT_FALSE(spServer->m_bRPGForcedInclude);
	}
}

// Entering the world precaches what each pick-up message will send, at its target.
TEST_F(CharCreate, SpawningInTheWorldPrecachesThePickupMessages)
{
	CWObject_Character* pChar = Make({{"ONPICKUP", "0x204;$this;5"}, {"ONPICKUP2", "0x205;$this;6"}}, false);
	Server()->m_lMessages.clear();
	pChar->OnSpawnWorld();
	int nPrecache = 0;
	for (const auto& m : Server()->m_lMessages)
		nPrecache += m.first == OBJSYSMSG_PRECACHEMESSAGE && m.second == pChar->m_iObject;
	// One precache message for each key, both addressed to the character because $this resolves to
	// its own object.
	EXPECT_EQ(nPrecache, 2);
}

TEST_F(CharCreate, IncludeHandlersWithoutMapDataDoNothing)
{
	EXPECT_NO_THROW(CWObject_Character::OnIncludeClass(nullptr, m_spServer));
	spCRegistry spKeys = NWorldTest::Keys({{"ANIMGRAPH", "AG"}});
	// The keys name a graph on purpose, so there is something to register and only the null map
	// data holds the handler back. The next line turns this round with null keys.
	EXPECT_NO_THROW(CWObject_Character::OnIncludeTemplate(spKeys, nullptr, m_spServer));
	EXPECT_NO_THROW(CWObject_Character::OnIncludeTemplate(nullptr, m_spMapData, m_spServer));
}

// With an engine, the client precache also marks the textures of the character's own
// surfaces (the drop shadow, the blood splash and the target ring) and no others.
TEST_F(CharCreate, ClientPrecacheMarksTheTexturesOfTheCharactersSurfaces)
{
	// The texture context keeps the names it is given: they outlive it here.
	const std::vector<std::string> lTextureNames = {"T_S_DROPSHADOW", "T_BLOODSPLASH", "T_TARGET_RING", "T_S_OTHER"};
	NTestSupport::CSurfaceContextScope SC;
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	ASSERT_EQ(pObjMgr->GetRegisteredObject("SYSTEM.TEXTURECONTEXT").Get(), nullptr);
	TPtr<CTextureContext> spTC = new CTextureContext;
	spTC->Create(64, 0);
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(spTC.Get()), "SYSTEM.TEXTURECONTEXT");
	std::vector<int> liTextures;
	TList_Vector<spCXW_Surface> lspSurfaces;
	for (const char* pName : {"S_DROPSHADOW", "BLOODSPLASH", "TARGET_RING", "S_OTHER"})
	{
		// The size of the index list, read before the push, pairs the names: the first surface
		// gets the first texture, and so on.
		const std::string& Texture = lTextureNames[liTextures.size()];
		liTextures.push_back(spTC->AllocID(0, int(liTextures.size()), Texture.c_str()));
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = pName;
		// The sequence and its key frame have to exist before the indexing below can reach them.
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		// The surface list resolves a layer's texture by its name.
		CXW_SurfaceLayer Layer;
		snprintf(Layer.m_TextureName, sizeof(Layer.m_TextureName), "%s", Texture.c_str());
		spSurf->m_lspSequences[0]->m_lspKeys[0]->m_lTextures.Add(Layer);
		lspSurfaces.Add(spSurf);
	}
	SC->AddSurfaceList(lspSurfaces);
	NTestSupport::CTestEngine Engine;
	// Passes an engine, unlike the earlier precache test, because the character's surfaces are
	// marked only with one.
	CWObject_Character::OnClientPrecacheClass(nullptr, &Engine);
	pObjMgr->UnregisterObject(TPtr<CReferenceCount>(spTC.Get()), "SYSTEM.TEXTURECONTEXT");
	// The first three entries belong to the character's surfaces and must be marked; the fourth,
	// S_OTHER, must not.
	for (size_t i = 0; i < liTextures.size(); i++)
		EXPECT_EQ((spTC->GetTextureFlags(liTextures[i]) & CTC_TXTIDFLAGS_PRECACHE) != 0, i < 3) << i;
}
