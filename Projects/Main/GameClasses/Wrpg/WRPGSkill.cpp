/*
 * Keeps the per-level costs and factors of skills, reads them from registry keys and steps through
 * input combos. A derived skill's key evaluation reads its own values, then passes the same key to
 * the base, which reads the name and costs. The getters without a level argument go through the
 * current level, which is clamped to the range the concrete class reports.
 */
#include "WRPGSkill.h"

#include "Misc/MConsole_Write.h"

// The order must match the slot enum, since a name's index is its slot. A new skill needs its name
// at the same position here, with the null kept last to end the lookup.
const char* g_lpRPGSkillNames[NUM_SKILLS + 1] = {
	"SKILL_NONE",
	"SKILL_ATTACK_MEDIUM",
	"SKILL_ATTACK_HEAVY",
	"SKILL_COMBO1",
	"SKILL_COMBO2",
	"SKILL_COMBO3",
	"SKILL_COMBO4",
	"SKILL_COMBO5",
	"SKILL_COMBO6",
	"SKILL_SPECIALATTACK1",
	"SKILL_SPECIALATTACK2",
	"SKILL_SPECIALATTACK3",
	"SKILL_SPECIALATTACK4",
	"SKILL_DIVINEPOWER_HEALING",
	"SKILL_DIVINEPOWER_AURA",
	"SKILL_DIVINEPOWER_SHOCKWAVE",
	"SKILL_DIVINEPOWER_BOLTS",
	"SKILL_PRAY_AID",
	"SKILL_HEALTH",
	"SKILL_ARMOR",
	"SKILL_BOWPOWER",
	"SKILL_RELOAD",
	"SKILL_MELEE",
	nullptr,
};

int RPG_GetSkillSlot(const CStr& _Name)
{
	const int iSlot = _Name.Ansi().TranslateInt(g_lpRPGSkillNames);
	// The range check matters for numeric names, which skip the table: "22" gives 22, "23" gives
	// -1.
	return (iSlot >= 0 && iSlot < NUM_SKILLS) ? iSlot : -1;
}

// ---------------------------------------------------------------------------------
CRPG_SkillBase::CRPG_SkillBase() : m_Level(0)
{
	// Fills the whole arrays by MAXLEVELS, because GetNumLevels is still pure virtual while the
	// base is being constructed.
	for (int i = 0; i < MAXLEVELS; i++)
	{
		m_lMana[i] = 0.0f;
		m_lStamina[i] = 0.0f;
		m_lFactor[i] = 1.0f;
	}
}

void CRPG_SkillBase::ReportKeyError(const CRegistry* _pKey)
{
	ConsoleWriteL(CStr("ERROR: (Skills) Error in key %s", _pKey->GetThisName().Str()));
}

void CRPG_SkillBase::EvalKey(const CRegistry* _pKey)
{
	if (!_pKey)
		return;
	m_Name = _pKey->GetThisName();
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		if (pChild->GetThisName().CompareNoCase("LEVEL") != 0)
			continue;
		const int Level = pChild->GetThisValuei();
		// The limit comes from the concrete class: level 2 is valid for a plain skill but not for
		// an attack, which has only 0 and 1.
		if (!IsValidLevel(Level))
		{
			ReportKeyError(_pKey);
			continue;
		}
		// A repeated level overwrites the earlier costs, while a level the key does not mention
		// keeps what it had.
		m_lMana[Level] = pChild->GetValuef("MANA", 0.0f);
		m_lStamina[Level] = pChild->GetValuef("STAMINA", 0.0f);
	}
	if (m_Name.Len() == 0)
		ReportKeyError(_pKey);
}

CRegistry* CRPG_SkillBase::GetLevelReg(int) { return nullptr; }
fp32 CRPG_SkillBase::GetMana() { return GetManaAt(m_Level); }
fp32 CRPG_SkillBase::GetManaAt(int _Level) { return IsValidLevel(_Level) ? m_lMana[_Level] : 0.0f; }
fp32 CRPG_SkillBase::GetStamina() { return GetStaminaAt(m_Level); }
fp32 CRPG_SkillBase::GetStaminaAt(int _Level) { return IsValidLevel(_Level) ? m_lStamina[_Level] : 0.0f; }

void CRPG_SkillBase::SetStaminaAt(int _Level, int _Value)
{
	if (IsValidLevel(_Level))
		m_lStamina[_Level] = fp32(_Value);
}

fp32 CRPG_SkillBase::GetFactor() { return GetFactorAt(m_Level); }
// An invalid level gives 0, not the neutral 1.0, so a product with it becomes 0.
fp32 CRPG_SkillBase::GetFactorAt(int _Level) { return IsValidLevel(_Level) ? m_lFactor[_Level] : 0.0f; }

void CRPG_SkillBase::SetLevel(int _Level)
{
	if (_Level < 0)
		return;
	// With two levels, a request for 5 stores 1.
	const int Last = GetNumLevels() - 1;
	m_Level = int8((_Level > Last) ? Last : _Level);
}

void CRPG_SkillBase::IncreaseLevel() { SetLevel(m_Level + 1); }

// ---------------------------------------------------------------------------------
void CRPG_Attack::EvalKey(const CRegistry* _pKey)
{
	if (!_pKey)
		return;
	// Read from the skill's key itself, not from its "LEVEL" children.
	m_DamageFactor = _pKey->GetValuef("DAMAGE", 1.0f);
	CRPG_SkillBase::EvalKey(_pKey);
}

void CRPG_DivineSkill::EvalKey(const CRegistry* _pKey)
{
	if (!_pKey)
		return;
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		if (pChild->GetThisName().CompareNoCase("LEVEL") != 0)
			continue;
		const int Level = pChild->GetThisValuei();
		// Checked against the size of the registry array. A repeated level replaces the copy held
		// before.
		if (Level >= 0 && Level < NUMLEVELS)
			m_lspLevelReg[Level] = pChild->Duplicate();
		else
			ReportKeyError(_pKey);
	}
	CRPG_SkillBase::EvalKey(_pKey);
}

CRegistry* CRPG_DivineSkill::GetLevelReg(int _Level)
{
	// A level that no key defined also gives null, so callers must check even for a valid level.
	return (_Level >= 0 && _Level < NUMLEVELS) ? m_lspLevelReg[_Level].Get() : nullptr;
}

CRPG_Skill_Health::CRPG_Skill_Health()
{
	// Runs after the base constructor and replaces its 1.0 factors.
	for (int i = 0; i < MAXLEVELS; i++)
		m_lFactor[i] = 100.0f;
}

void CRPG_Skill_Health::EvalKey(const CRegistry* _pKey)
{
	if (!_pKey)
		return;
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		if (pChild->GetThisName().CompareNoCase("LEVEL") != 0)
			continue;
		const int Level = pChild->GetThisValuei();
		if (IsValidLevel(Level))
			m_lFactor[Level] = pChild->GetValuef("SETMAX", 100.0f);
		else
			ReportKeyError(_pKey);
	}
	// The base pass writes only name and costs, so the maxima read above survive it.
	CRPG_SkillBase::EvalKey(_pKey);
}

// ---------------------------------------------------------------------------------
uint8 CInputCombo::Advance(uint8 _Position, int _Input) const
{
	// 255 (before the first step) wraps to step 0 as a signed byte; positions that
	// would wrap below 0 name no step.
	const int Next = int8(uint8(_Position + 1));
	if (Next < 0 || Next >= m_lEntries.Len())
		return 255;
	// A miss returns 255, the start position, so feeding the result back in restarts the combo.
	// The missed input is not tried against step 0 in the same call.
	return (m_lEntries[Next].m_Input == int16(_Input)) ? uint8(Next) : 255;
}
