// The hit sound of a projectile follows the armour material of the character it hits:
// the material's own sound; the default one when that is 0; none when it is unset.
#include "WeaponsTestSupport.h"

#include "WObj_Char.h"
#include "WObj_Weapons/WObj_Projectile.h"

#include "XRCollisionInfo.h"

using namespace NGameClassesTest;

namespace
{
class ProjectileHitMaterial : public WeaponsWorld
{
public:
	std::string SoundOf(const char* _pName)
	{
		return "Sound " + std::to_string(m_spMapData->GetResourceIndex_Sound(_pName)) + " ";
	}
};
} // namespace

TEST_F(ProjectileHitMaterial, ACharactersArmourPicksTheSound)
{
	CWObject_Character* pChar = dynamic_cast<CWObject_Character*>(NewObject("Character"));
	ASSERT_TRUE(pChar);
	pChar->m_PhysState.m_ObjectFlags = OBJECT_FLAGS_CHARACTER;
	CWObject_Projectile* pProj = MakeAs<CWObject_Projectile>(
		"Projectile", {{"HITSOUND_HUMAN_DEFAULT", "Flesh"}, {"HITSOUND_HUMAN_PLATE", "Clang"}, {"HITSOUND_HUMAN_CHAIN", "Rattle"}});
	ASSERT_TRUE(pProj);
	CCollisionInfo Info;
	Info.m_bIsValid = 1;
	Info.m_iObject = pChar->m_iObject;
	Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	// Leather's sound named a resource that did not resolve (index 0): the default's.
	pProj->m_liSoundHitHuman[4] = 0;
	// Material numbers: 0 default, 3 cloth (no key: -1, silent), 4 leather, 5 chain, 6
	// plate; outside the table's 12 entries counts as the default.
	const struct
	{
		int m_Material;
		const char* m_pSound; // null: silent
	} lCases[] = {{6, "Clang"}, {5, "Rattle"}, {4, "Flesh"}, {3, nullptr}, {0, "Flesh"}, {12, "Flesh"}, {-1, "Flesh"}};
	for (const auto& Case : lCases)
	{
		pChar->m_HitMaterial = Case.m_Material;
		m_spServer->m_lCalls.clear();
		pProj->PlayHitSound(&Info, false);
		const std::vector<std::string> lSounds = Sounds();
		ASSERT_EQ(lSounds.size(), Case.m_pSound ? 1u : 0u) << Case.m_Material;
		if (Case.m_pSound)
		{
			EXPECT_EQ(lSounds[0].substr(0, SoundOf(Case.m_pSound).size()), SoundOf(Case.m_pSound)) << Case.m_Material;
		}
	}
}
