// The weapon: its defaults, the damage keys, the hit-effect and hit-sound tables by
// world surface and armour material, and the precache of what its keys name.
#include "RPGModelTestSupport.h"

#include "WMapData.h"

using namespace NRPGModelTest;

namespace
{
// Fixture that gives each test a fresh weapon. A test whose keys must not mix with earlier ones
// calls NewWeapon again, because OnEvalKey changes the weapon in place and nothing here resets it.
class RPGWeapon : public RPGModel
{
public:
	TPtr<CRPG_Object_Weapon> m_spWeapon;
	void SetUp() override
	{
		RPGModel::SetUp();
		NewWeapon();
	}
	void NewWeapon()
	{
		spCRPG_Object spObj = CRPG_Object::CreateFromClass("Weapon", S());
		// The cast gives null if the name "Weapon" creates some other class, which the assertion
		// below then reports.
		m_spWeapon = dynamic_cast<CRPG_Object_Weapon*>(spObj.Get());
		ASSERT_TRUE(m_spWeapon);
	}
	bool Eval(const char* _pName, const char* _pValue) { return m_spWeapon->OnEvalKey(Key(_pName, _pValue)); }
	// Looking up a name that is not yet a resource adds it, so this call can itself raise the
	// resource count. The Has lambda of the precache test depends on that.
	int SoundIndex(const char* _pName) { return m_spMapData->GetResourceIndex_Sound(_pName); }
	// Every world and character hit effect and character hit sound, as text.
	std::string Tables()
	{
		// Unset entries are left out, so an empty result means that all the tables are empty. Each
		// entry ends in a space, which the expected strings must repeat.
		std::string s;
		for (int i = 0; i < RPG_NUM_SURFACEMATERIALS; i++)
			if (m_spWeapon->m_lWorldHitEffects[i].Len())
				s += "W" + std::to_string(i) + "=" + m_spWeapon->m_lWorldHitEffects[i].Str() + " ";
		for (int i = 0; i < RPG_NUM_HITMATERIALS; i++)
		{
			if (m_spWeapon->m_lHumanHitEffects[i].Len())
				s += "H" + std::to_string(i) + "=" + m_spWeapon->m_lHumanHitEffects[i].Str() + " ";
			// -1 marks an unset sound. Slot 0 is the plain hit sound, printed as S, and slot 1 the
			// heavy one, printed as V.
			if (m_spWeapon->m_lHumanHitSounds[i][0] != -1)
				s += "S" + std::to_string(i) + "=" + std::to_string(m_spWeapon->m_lHumanHitSounds[i][0]) + " ";
			if (m_spWeapon->m_lHumanHitSounds[i][1] != -1)
				s += "V" + std::to_string(i) + "=" + std::to_string(m_spWeapon->m_lHumanHitSounds[i][1]) + " ";
		}
		return s;
	}
};
} // namespace

TEST(RPGWeaponTables, SurfaceMaterialNames)
{
	// The position in this list is the expected material index, so it needs at least
	// RPG_NUM_SURFACEMATERIALS entries in the order of the game's table.
	const char* const lNames[] = {"DEFAULT", "ROCK", "WOOD", "WET", "PLASTIC", "$$$", "METAL", "SNOW", "SAND", "GROUND",
		"SOFT", "GLASS", "SPIRIT"};
	for (int i = 0; i < RPG_NUM_SURFACEMATERIALS; i++)
		EXPECT_STREQ(g_lpRPGSurfaceMaterialNames[i], lNames[i]) << i;
	// The table holds one null entry past the counted names.
	EXPECT_EQ(g_lpRPGSurfaceMaterialNames[RPG_NUM_SURFACEMATERIALS], nullptr);
	EXPECT_EQ(CRPG_Object_Weapon::FindMaterial("$$$", g_lpRPGSurfaceMaterialNames, RPG_NUM_SURFACEMATERIALS), 5);
	// The search is case-sensitive: "rock" misses "ROCK" at index 1 and gives -1.
	EXPECT_EQ(CRPG_Object_Weapon::FindMaterial("rock", g_lpRPGSurfaceMaterialNames, RPG_NUM_SURFACEMATERIALS), -1);
}

TEST_F(RPGWeapon, Defaults)
{
	CRPG_Object_Weapon& W = *m_spWeapon;
	ASSERT_TRUE(W.GetDamageDesc());
	// The getter hands out the address of the weapon's own member, so a later DAMAGE key shows
	// through a pointer fetched earlier.
	EXPECT_EQ(W.GetDamageDesc(), &W.m_DamageDesc);
	EXPECT_EQ(W.m_DamageDesc.m_Damage, 0);
	EXPECT_EQ(W.m_DamageDesc.m_DamageType, 0u);
	EXPECT_EQ(W.m_DamageDesc.m_Duration, 0);
	EXPECT_EQ(W.GetDamageEffect().Len(), 0);
	EXPECT_EQ(Tables(), "");
	EXPECT_EQ(W.m_iWorldHitSound, -1);
	EXPECT_EQ(W.m_iWeaponHitSound, -1);
	EXPECT_EQ(W.GetItemClass(), 1);
	EXPECT_TRUE(W.Activate(nullptr, nullptr, 0));
	EXPECT_TRUE(W.Deactivate(nullptr, nullptr, 0));
	EXPECT_FALSE(W.OnProcess(nullptr, nullptr, 0));
	// A plain item has no damage description.
	EXPECT_EQ(NewItem("gem")->GetDamageDesc(), nullptr);
}

TEST_F(RPGWeapon, HitTableKeys)
{
	// The index is fetched before the cases are built because their expected strings contain it.
	// The sound belongs to the map data, so the index holds for every weapon made below.
	const int iClang = SoundIndex("Clang");
	const std::string C = std::to_string(iClang);
	struct SCase
	{
		const char* m_pName;
		const char* m_pValue;
		// The whole dump is compared, so a value that lands in a wrong or additional table fails
		// the case too.
		std::string m_Tables;
	};
	// The prefix is matched up to its separator and the material name is read after it.
	// "HITSOUND_HUMAN" has 14 characters, so the name starts at the 16th; "HITEFFECT_WORLD" has
	// 15, so there it starts at the 17th. HV counts as the heavy mark only with a separator behind
	// it: HVPLATE is looked up as a material and matches none.
	const SCase lCases[] = {
		{"HITSOUND_HUMAN_HV_PLATE", "Clang", "V6=" + C + " "}, // the heavy sound only
		{"HITSOUND_HUMAN_HV-CHAIN", "Clang", "V5=" + C + " "}, // any separator
		{"HITSOUND_HUMAN_PLATE", "Clang", "S6=" + C + " "},
		{"HITSOUND_HUMAN_DIVINEAURA", "Clang", "S11=" + C + " "},
		{"HITSOUND_HUMAN_plate", "Clang", ""},                  // names match their case
		{"HITSOUND_HUMAN_HVPLATE", "Clang", ""},
		{"HITSOUND_HUMAN_HV_TIN", "Clang", ""},
		{"HITSOUND", "Clang", ""},
		{"HITSOUND_HUMAN-FLESH", "Clang", "S1=" + C + " "},      // the 15th character is not read
		{"HITEFFECT_WORLD_$$$", "Sparks", "W5=Sparks "},
		{"HITEFFECT_WORLD_SPIRIT", "Wisp", "W12=Wisp "},
		{"HITEFFECT_WORLD_LAVA", "Sparks", ""},
		{"HITEFFECT_WORLDXROCK", "Dust", "W1=Dust "},            // the 16th character is not read
		{"HITEFFECT_HUMAN_FLESH", "Blood", "H1=Blood "},
		{"HITEFFECT_HUMAN_DEFAULT", "Hit", "H0=Hit "},
		{"HITEFFECT_HUMAN_", "Hit", ""},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		NewWeapon();
		// The key counts as taken even when its material is unknown; only the tables show that
		// nothing was stored.
		EXPECT_TRUE(Eval(c.m_pName, c.m_pValue));
		EXPECT_EQ(Tables(), c.m_Tables);
	}

	// One weapon takes all the keys from here on, so the empty dump after the block sound shows
	// that none of them reached the per-material tables.
	NewWeapon();
	EXPECT_TRUE(Eval("HITSOUND_WEAPON", "Clang"));
	EXPECT_EQ(m_spWeapon->m_iWeaponHitSound, iClang);
	EXPECT_TRUE(Eval("HITSOUND_WORLD", "Thud"));
	EXPECT_EQ(m_spWeapon->m_iWorldHitSound, SoundIndex("Thud"));
	EXPECT_TRUE(Eval("DAMAGE_EFFECT", "Splash"));
	EXPECT_EQ(m_spWeapon->GetDamageEffect(), "Splash");
	// The block sound is the item's.
	EXPECT_TRUE(Eval("HITSOUND_BLOCK", "Clang"));
	EXPECT_EQ(m_spWeapon->m_iBlockSound, iClang);
	EXPECT_EQ(Tables(), "");
	// Item keys still reach the item; unknown keys are not taken.
	EXPECT_TRUE(Eval("ITEMID", "5"));
	EXPECT_EQ(m_spWeapon->GetIdentifier(), 5);
	EXPECT_FALSE(Eval("SPEED", "3"));
	// Key names are matched by case at this level, so the lower-case form is refused.
	EXPECT_FALSE(Eval("damage", "3"));
}

TEST_F(RPGWeapon, DamageAndDamageType)
{
	// A separate parse of the same text supplies the expected duration, so the test does not
	// depend on how Parse converts the 2.
	CWO_DamageDesc Parsed;
	Parsed.Parse("25,Slash,2", g_lpDamageTypeNames);
	ASSERT_EQ(Parsed.m_Damage, 25);
	ASSERT_EQ(Parsed.m_DamageType, uint32(DAMAGETYPE_SLASH));

	// DAMAGETYPE after DAMAGE: its type bits, the amount and duration of DAMAGE.
	EXPECT_TRUE(Eval("DAMAGE", "25,Slash,2"));
	EXPECT_TRUE(Eval("DAMAGETYPE", "Fire+Pierce"));
	EXPECT_EQ(m_spWeapon->m_DamageDesc.m_Damage, 25);
	EXPECT_EQ(m_spWeapon->m_DamageDesc.m_Duration, Parsed.m_Duration);
	EXPECT_EQ(m_spWeapon->m_DamageDesc.m_DamageType, uint32(DAMAGETYPE_FIRE | DAMAGETYPE_PIERCE));
	// The other order: DAMAGE overwrites the type bits.
	NewWeapon();
	// This list uses a comma and a space where the one above used a plus sign; both give the same
	// two type bits.
	EXPECT_TRUE(Eval("DAMAGETYPE", "Fire, Pierce"));
	EXPECT_EQ(m_spWeapon->m_DamageDesc.m_DamageType, uint32(DAMAGETYPE_FIRE | DAMAGETYPE_PIERCE));
	EXPECT_TRUE(Eval("DAMAGE", "25,Slash,2"));
	EXPECT_EQ(m_spWeapon->m_DamageDesc.m_DamageType, uint32(DAMAGETYPE_SLASH));
	EXPECT_EQ(m_spWeapon->m_DamageDesc.m_Damage, 25);
}

TEST_F(RPGWeapon, PrecacheOfTheSoundsItsKeysName)
{
	spCRegistry spTemplate = NGameClassesTest::ParseRegistry(R"(
*RPGCLASS "Weapon"
*HITSOUND "OddSound"
*HITSOUND_HUMAN_PLATE "PlateSound"
*HITSOUND_HUMAN_HV_PLATE "HeavyPlate"
*HITSOUND_WORLD "WorldSound"
*HITSOUND_WEAPON "WeaponSound"
*HITSOUND_BLOCK "BlockSound"
)");
	m_spWeapon->OnIncludeTemplate(spTemplate, m_spMapData, S());
	// Tells whether a name is already a resource by looking it up and comparing the count before
	// and after. A missing name is added by the lookup, so asking for it a second time would give
	// true.
	auto Has = [&](const char* _pName) {
		const int n = m_spMapData->GetNumResources();
		SoundIndex(_pName);
		return m_spMapData->GetNumResources() == n;
	};
	// OddSound comes from a bare HITSOUND key, which fills no hit table (see HitTableKeys) but is
	// still precached.
	for (const char* pName : {"OddSound", "PlateSound", "HeavyPlate", "WorldSound", "WeaponSound", "BlockSound"})
		EXPECT_TRUE(Has(pName)) << pName;
	// The counter-check: without it, a lookup that never added anything would let every name above
	// pass.
	EXPECT_FALSE(Has("NotNamed"));
}
