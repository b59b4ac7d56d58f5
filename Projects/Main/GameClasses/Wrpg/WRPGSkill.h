// Skills of an RPG character: attacks, combos, special attacks, divine powers and
// passive skills. Each has a current level and, per level, a mana cost, a stamina
// cost and a factor that other code multiplies into damage, bow power, reload time or
// the health maximum. The costs and factors come from the server registry's "SKILLS"
// key, evaluated once per character; the levels from the character's template, from
// buying, and from the saved game.
//
// A character holds 23 skill slots, named by g_lpRPGSkillNames; also the attack
// records and input combos that belong to the skills.
#ifndef WRPGSKILL_H
#define WRPGSKILL_H

#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "Misc/MRegistry.h"
#include "Mrtc.h"

// The skill slots of a character.
enum
{
	SKILL_NONE = 0,
	SKILL_ATTACK_MEDIUM = 1,
	SKILL_ATTACK_HEAVY = 2,
	SKILL_COMBO1 = 3,
	SKILL_COMBO2 = 4,
	SKILL_COMBO3 = 5,
	SKILL_COMBO4 = 6,
	SKILL_COMBO5 = 7,
	SKILL_COMBO6 = 8,
	SKILL_SPECIALATTACK1 = 9,
	SKILL_SPECIALATTACK2 = 10,
	SKILL_SPECIALATTACK3 = 11,
	SKILL_SPECIALATTACK4 = 12,
	SKILL_DIVINEPOWER_HEALING = 13,
	SKILL_DIVINEPOWER_AURA = 14,
	SKILL_DIVINEPOWER_SHOCKWAVE = 15,
	SKILL_DIVINEPOWER_BOLTS = 16,
	SKILL_PRAY_AID = 17,
	SKILL_HEALTH = 18,
	SKILL_ARMOR = 19,
	SKILL_BOWPOWER = 20,
	SKILL_RELOAD = 21,
	SKILL_MELEE = 22,
	NUM_SKILLS = 23,
};

// The slot names, index = slot, null-terminated (for CStr::TranslateInt).
extern const char* g_lpRPGSkillNames[NUM_SKILLS + 1];

// The slot of a skill name (the first token, ignoring case; a number is the slot
// itself), or -1 for a name that is not in the table or a number outside 0..22.
int RPG_GetSkillSlot(const CStr& _Name);

// ---------------------------------------------------------------------------------
class CRPG_SkillBase : public CReferenceCount
{
public:
	enum
	{
		// Room for the most levels any skill class reports (a plain skill has six).
		MAXLEVELS = 6,
	};

	int8 m_Level;
	fp32 m_lMana[MAXLEVELS];
	fp32 m_lStamina[MAXLEVELS];
	fp32 m_lFactor[MAXLEVELS];
	CStr m_Name; // the name of the key that defined the skill

	// Level 0, costs 0, factors 1.0, no name.
	CRPG_SkillBase();

	// ---- Virtual operations, in slot order ----
	virtual int GetNumLevels() const = 0;
	// The name becomes the key's; each child "LEVEL" (any case) whose value is a valid
	// level n gives mana cost n ("MANA") and stamina cost n ("STAMINA"), both 0 when
	// missing. A bad level, and a key without a name, write "ERROR: (Skills) Error in
	// key %s" to the system log and the console; the rest is still read.
	virtual void EvalKey(const CRegistry* _pKey);
	// The parameters of a level (divine powers only); null.
	virtual CRegistry* GetLevelReg(int _Level);
	virtual fp32 GetMana();
	// 0 for a level outside 0 .. GetNumLevels() - 1.
	virtual fp32 GetManaAt(int _Level);
	virtual fp32 GetStamina();
	virtual fp32 GetStaminaAt(int _Level);
	// Ignored for a level outside the range.
	virtual void SetStaminaAt(int _Level, int _Value);
	virtual fp32 GetFactor();
	virtual fp32 GetFactorAt(int _Level);

	int GetLevel() const { return m_Level; }
	// Negative: no change; at or past the number of levels: the last level.
	void SetLevel(int _Level);
	// One level up, never past the last.
	void IncreaseLevel();
	bool IsMaxLevel() const { return m_Level == GetNumLevels() - 1; }
	bool IsValidLevel(int _Level) const { return _Level >= 0 && _Level < GetNumLevels() && _Level < MAXLEVELS; }
	CStr& GetName() { return m_Name; }

protected:
	static void ReportKeyError(const CRegistry* _pKey);
};

typedef TPtr<CRPG_SkillBase> spCRPG_SkillBase;

// A passive skill of six levels.
class CRPG_Skill : public CRPG_SkillBase
{
public:
	int GetNumLevels() const override { return 6; }
};

// An attack of two levels whose factor is its damage factor ("DAMAGE", default 1.0),
// the same at every level.
class CRPG_Attack : public CRPG_SkillBase
{
public:
	fp32 m_DamageFactor = 1.0f;

	int GetNumLevels() const override { return 2; }
	void EvalKey(const CRegistry* _pKey) override;
	fp32 GetFactor() override { return m_DamageFactor; }
	fp32 GetFactorAt(int) override { return m_DamageFactor; }
};

// A divine power of four levels; each level keeps a copy of its "LEVEL" child, whose
// other keys are the power's parameters at that level.
class CRPG_DivineSkill : public CRPG_SkillBase
{
public:
	enum
	{
		NUMLEVELS = 4,
	};
	spCRegistry m_lspLevelReg[NUMLEVELS];

	int GetNumLevels() const override { return NUMLEVELS; }
	void EvalKey(const CRegistry* _pKey) override;
	CRegistry* GetLevelReg(int _Level) override;
};

// The health skill: a plain skill whose factor at each level is the health maximum
// it gives ("SETMAX" of the level, default 100). A level that no definition names
// also gives 100, never a maximum of 1.
class CRPG_Skill_Health : public CRPG_Skill
{
public:
	CRPG_Skill_Health();
	void EvalKey(const CRegistry* _pKey) override;
};

// ---------------------------------------------------------------------------------
// An attack record of a character. Nothing in the game fills the fields besides the
// name; a new record is all zero with empty texts.
// ---------------------------------------------------------------------------------
class CAttack
{
public:
	int16 m_Code = 0;
	int16 m_Word = 0;
	int32 m_Value = 0;
	CStr m_Text;
	CStr m_Name;
	int8 m_Byte = 0;
};

// A sequence of inputs that makes a combo.
class CInputCombo
{
public:
	class Entry
	{
	public:
		int16 m_Input = 0; // the input code of this step
		int16 m_Reserved = 0;
	};
	TList_Vector<Entry> m_lEntries;

	// The step after _Position (255 before the first) when its input code is the low
	// 16 bits of _Input; 255 otherwise.
	uint8 Advance(uint8 _Position, int _Input) const;
};

#endif
