/*
 * Reads a weapon's damage and impact keys into tables indexed by material, and loads the resources
 * those keys name. OnCreate sets the empty state, OnEvalKey then fills it key by key, and
 * OnIncludeTemplate walks the same key families on a template to load their classes and sounds
 * with the world. Both sides build on the same prefix lengths and the same FindMaterial lookup, so
 * a change to a key's form has to be made in both. ApplyHit sends the stored damage type and
 * effect to a target.
 */
#include "WRPGWeapon.h"

#include "Server/WServer.h"
#include "WMapData.h"

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Weapon, CRPG_Object_Item);

// A name's position is its index in m_lWorldHitEffects, so adding or moving a name changes which
// slot a key fills, and the count constant must follow.
const char* g_lpRPGSurfaceMaterialNames[RPG_NUM_SURFACEMATERIALS + 1] = {
	"DEFAULT", "ROCK", "WOOD", "WET", "PLASTIC", "$$$", "METAL", "SNOW", "SAND", "GROUND", "SOFT", "GLASS", "SPIRIT",
	nullptr,
};

namespace
{
// Key families: the prefix without its separator, and where the material begins.
const char HITEFFECT_WORLD[] = "HITEFFECT_WORLD"; // material after 16 characters
const char HITEFFECT_HUMAN[] = "HITEFFECT_HUMAN";
const char HITSOUND_HUMAN[] = "HITSOUND_HUMAN_"; // material after 15 characters
enum
{
	// All three prefixes above are 15 characters long, so one length serves them. The effect
	// prefixes lack the underscore, which is why their readers drop one character more.
	FAMILY_LENGTH = 15,
	// "HITSOUND_HUMAN_" + "HV" + one separator: the heavy sound's material begins here.
	HEAVY_MATERIAL_AT = 18,
};
} // namespace

CRPG_Object_Weapon::CRPG_Object_Weapon() { CRPG_Object_Weapon::OnCreate(); }

void CRPG_Object_Weapon::OnCreate()
{
	CRPG_Object_Item::OnCreate();
	m_DamageDesc = CWO_DamageDesc();
	m_DamageEffect = CStr();
	for (CStr& Effect : m_lWorldHitEffects)
		Effect = CStr();
	for (int i = 0; i < RPG_NUM_HITMATERIALS; i++)
	{
		m_lHumanHitEffects[i] = CStr();
		m_lHumanHitSounds[i][0] = -1;
		m_lHumanHitSounds[i][1] = -1;
	}
	m_iWorldHitSound = -1;
	m_iWeaponHitSound = -1;
}

// Compares whole names in table order, so the first match wins and a partial name gives -1.
int CRPG_Object_Weapon::FindMaterial(const CStr& _Name, const char* const* _ppNames, int _nNames)
{
	for (int i = 0; i < _nNames; i++)
		if (_Name == _ppNames[i])
			return i;
	return -1;
}

bool CRPG_Object_Weapon::OnEvalKey(const CRegistry* _pKey)
{
	if (!_pKey)
		return false;
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CMapData* pMapData = GetMapData();
	auto Sound = [&]() { return (pMapData && Value.Len()) ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0; };

	if (Name == "DAMAGE")
		m_DamageDesc.Parse(Value, g_lpDamageTypeNames);
	else if (Name == "DAMAGETYPE")
		m_DamageDesc.m_DamageType = Value.Ansi().TranslateFlags(g_lpDamageTypeNames);
	else if (Name == "DAMAGE_EFFECT")
		m_DamageEffect = Value;
	else if (Name.Left(FAMILY_LENGTH) == HITEFFECT_WORLD)
	{
		// "HITEFFECT_WORLD_ROCK" loses 16 characters and leaves "ROCK", index 1. An unknown
		// material changes no slot, yet the key still counts as taken.
		const int i = FindMaterial(Name.DelLeft(FAMILY_LENGTH + 1), g_lpRPGSurfaceMaterialNames, RPG_NUM_SURFACEMATERIALS);
		if (i >= 0)
			m_lWorldHitEffects[i] = Value;
	}
	else if (Name.Left(FAMILY_LENGTH) == HITEFFECT_HUMAN)
	{
		const int i = FindMaterial(Name.DelLeft(FAMILY_LENGTH + 1), g_lpRPGHitMaterialNames, RPG_NUM_HITMATERIALS);
		if (i >= 0)
			m_lHumanHitEffects[i] = Value;
	}
	else if (Name == "HITSOUND_BLOCK")
		// The item's block sound, not a character material.
		return CRPG_Object_Item::OnEvalKey(_pKey);
	else if (Name.Left(8) == "HITSOUND")
	{
		// "HITSOUND_BLOCK" shares this prefix and is tested earlier for that reason; after this
		// branch it would never reach the item.
		if (Name == "HITSOUND_WEAPON")
			m_iWeaponHitSound = Sound();
		else if (Name == "HITSOUND_WORLD")
			m_iWorldHitSound = Sound();
		else
		{
			// "HITSOUND_HUMAN_HV_DEFAULT" has "HV" after 15 characters, so 18 are dropped and
			// "DEFAULT" fills the heavy slot. "HITSOUND_HUMAN_DEFAULT" drops 15 and fills the
			// normal one. A material name beginning with "HV" would be read as heavy.
			const bool bHeavy = Name.Len() >= FAMILY_LENGTH + 2 && Name.DelLeft(FAMILY_LENGTH).Left(2) == "HV";
			const CStr Material = Name.DelLeft(bHeavy ? HEAVY_MATERIAL_AT : FAMILY_LENGTH);
			const int i = FindMaterial(Material, g_lpRPGHitMaterialNames, RPG_NUM_HITMATERIALS);
			if (i >= 0)
				m_lHumanHitSounds[i][bHeavy ? 1 : 0] = Sound();
		}
	}
	else
		return CRPG_Object_Item::OnEvalKey(_pKey);
	return true;
}

void CRPG_Object_Weapon::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CRPG_Object_Item::OnIncludeTemplate(_pTemplate, _pMapData, _pWServer);
	if (!_pTemplate || !_pMapData)
		return;
	IncludeClassFromKey("DAMAGE_EFFECT", _pTemplate, _pMapData);
	IncludeSoundFromKey("HITSOUND", _pTemplate, _pMapData);
	// Every sound the keys can set is loaded with the world: the heavy character sounds
	// and the world and weapon sounds as well.
	IncludeSoundFromKey("HITSOUND_WORLD", _pTemplate, _pMapData);
	IncludeSoundFromKey("HITSOUND_WEAPON", _pTemplate, _pMapData);
	for (int i = 0; i < RPG_NUM_SURFACEMATERIALS; i++)
		IncludeClassFromKey((CStr(HITEFFECT_WORLD) + "_" + g_lpRPGSurfaceMaterialNames[i]).Str(), _pTemplate, _pMapData);
	for (int i = 0; i < RPG_NUM_HITMATERIALS; i++)
	{
		IncludeSoundFromKey((CStr(HITSOUND_HUMAN) + g_lpRPGHitMaterialNames[i]).Str(), _pTemplate, _pMapData);
		IncludeClassFromKey((CStr(HITEFFECT_HUMAN) + "_" + g_lpRPGHitMaterialNames[i]).Str(), _pTemplate, _pMapData);
	}
	// The heavy sounds by any separator after "HV".
	for (int i = 0; i < _pTemplate->GetNumChildren(); i++)
	{
		// The separator can be any character, so these keys cannot be built from the material
		// names as above; the template's children are scanned with the same cut that OnEvalKey
		// makes.
		const CRegistry* pKey = _pTemplate->GetChild(i);
		const CStr Name = pKey->GetThisName();
		if (Name.Left(FAMILY_LENGTH + 2) == (CStr(HITSOUND_HUMAN) + "HV") && pKey->GetThisValue().Len() &&
			FindMaterial(Name.DelLeft(HEAVY_MATERIAL_AT), g_lpRPGHitMaterialNames, RPG_NUM_HITMATERIALS) >= 0)
			_pMapData->GetResourceIndex_Sound(pKey->GetThisValue().Str());
	}
}

bool CRPG_Object_Weapon::Activate(CRPG_Object*, const CMat4Dfp32*, int) { return true; }

bool CRPG_Object_Weapon::OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject)
{
	return CRPG_Object_Item::OnProcess(_pChar, _pMat, _iObject);
}

bool CRPG_Object_Weapon::Deactivate(CRPG_Object*, const CMat4Dfp32*, int) { return true; }
// The pointer leads into this weapon, so it must not be kept beyond the weapon's life.
const CWO_DamageDesc* CRPG_Object_Weapon::GetDamageDesc() { return &m_DamageDesc; }
const CStr& CRPG_Object_Weapon::GetDamageEffect() { return m_DamageEffect; }

mint CRPG_Object_Weapon::ApplyHit(int _iSender, int _iTarget, const CVec3Dfp32& _Pos, int _Damage)
{
	// Only the low 16 bits of the damage type are sent. An empty effect name goes out as null
	// rather than as an empty text.
	return SendDamage(_iTarget, _Pos, _iSender, _Damage, m_DamageDesc.m_DamageType & 0xFFFF, 0, nullptr, nullptr,
		nullptr, m_DamageEffect.Len() ? m_DamageEffect.Str() : nullptr);
}
