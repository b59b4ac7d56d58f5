// CRPG_Object_Weapon: the item a character wields to deal damage. It adds to the
// plain item a damage description, a damage-effect class name, and the tables that
// choose the impact effect and sound by what was hit: the surface material of world
// geometry, or the armour material of a character (a normal and a heavy sound each).
// Melee weapons, summoning weapons and bows derive from it and read the tables when
// they hit; index 0 ("DEFAULT") of each table is their fallback for an empty entry.
//
// Main thread only.
#ifndef WRPGWEAPON_H
#define WRPGWEAPON_H

#include "WRPGItem.h"

#include "../WDamageMsg.h"

enum
{
	RPG_NUM_SURFACEMATERIALS = 13,
};

// The surface materials of world geometry, DEFAULT to SPIRIT (index 5 is "$$$"),
// null-terminated.
extern const char* g_lpRPGSurfaceMaterialNames[RPG_NUM_SURFACEMATERIALS + 1];

class CRPG_Object_Weapon : public CRPG_Object_Item
{
	MRTC_DECLARE;

public:
	CWO_DamageDesc m_DamageDesc;
	CStr m_DamageEffect;
	CStr m_lWorldHitEffects[RPG_NUM_SURFACEMATERIALS];
	CStr m_lHumanHitEffects[RPG_NUM_HITMATERIALS];
	int32 m_lHumanHitSounds[RPG_NUM_HITMATERIALS][2]; // (normal, heavy), -1 = none
	int32 m_iWorldHitSound;   // -1 = none
	int32 m_iWeaponHitSound;  // -1 = none

	CRPG_Object_Weapon();

	// The item's precache, then the damage effect, "HITSOUND", and per material the
	// world and character hit effects and the normal character hit sounds.
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	// The item's defaults; no damage, no effects, every sound -1.
	void OnCreate() override;
	// "DAMAGE", "DAMAGETYPE", "DAMAGE_EFFECT", "HITEFFECT_WORLD_" / "HITEFFECT_HUMAN_" +
	// material, "HITSOUND_WEAPON", "HITSOUND_WORLD", "HITSOUND_HUMAN_" + material and
	// "HITSOUND_HUMAN_HV" + a separator + material (the heavy sound); every key of
	// these families is taken, whether its material is known or not. Others go to the
	// item.
	bool OnEvalKey(const CRegistry* _pKey) override;
	bool Activate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override; // true
	bool OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	int GetItemClass() override { return 1; }
	bool Deactivate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override; // true
	// The weapon's damage description, never null.
	const CWO_DamageDesc* GetDamageDesc() override;

	// ---- Added ----
	virtual const CStr& GetDamageEffect();
	// The hit of an attack the anim graph times: a damage record of _Damage and the
	// weapon's damage types at _Pos from _iSender to _iTarget, with the weapon's damage
	// effect. The receiver's answer; 0 for a damage below 1.
	virtual mint ApplyHit(int _iSender, int _iTarget, const CVec3Dfp32& _Pos, int _Damage);

	// The index of a material name in a table of _nNames, or -1.
	static int FindMaterial(const CStr& _Name, const char* const* _ppNames, int _nNames);
};

#endif
