/*
 * Keeps a character's health, mana and stamina, its inventories and its skills, and decides which
 * skills it can use and what they cost. OnCreate sets the defaults, OnEvalKey lays the template's
 * keys over them, and OnFinishEvalKeys then feeds the server's skill definitions to the skill
 * objects, so they have to run in that order. In play, OnProcess steps the inventories and
 * restores stamina, while the pay methods draw on the same attributes that the checks read. The
 * give-all flag bypasses both checks and payment.
 */
#include "WRPGChar.h"

#include "WRPGUtil.h"

#include "../WDamageMsg.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WAGI.h"
#include "WClass.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Char, CRPG_Object);

// The order matters, as the flags are derived from a name's place in this table. The null ends it.
const char* g_lpRPGCharFlagNames[3] = {"Cheat_GiveAll", "Resist_Arrows", nullptr};

namespace
{
// State constant 10 of the current state of token 0: bit 5 stops stamina regeneration
// above difficulty 1.
enum
{
	AG_STATECONST_REGEN = 10,
	AG_REGEN_BLOCKED = 1 << 5,
};

// Added once per OnProcess call, so filling 100 points from empty takes 200 calls.
const fp32 STAMINA_PER_TICK = 0.5f;
} // namespace

// Sets plain members only. The attributes, inventories and skills are built in OnCreate, which is
// not called from here, so it must run before the object is used.
CRPG_Object_Char::CRPG_Object_Char()
	: m_iActiveSkill(NO_ACTIVE_SKILL), m_bStaminaRegenPaused(false), m_iStatus(-1), m_Difficulty(1), m_Flags(0),
	  m_StatusTime(-1.0f), m_bPlayer(false)
{
	// -1 means no override; 0 cannot serve for that because it is a valid cost.
	for (int8& Override : m_lStaminaOverride)
		Override = -1;
	for (uint8& Level : m_lDivinePendingLevels)
		Level = 0;
}

// ---------------------------------------------------------------------------------
// Creation and keys
// ---------------------------------------------------------------------------------
void CRPG_Object_Char::OnCreate()
{
	CRPG_Object::OnCreate();
	SetNumAttribs(3);
	// The pairs are value and maximum: health starts full, mana and stamina start empty.
	m_lAttribs[ATTRIB_HEALTH] = CRPG_Attrib(100.0f, 100.0f);
	m_lAttribs[ATTRIB_MANA] = CRPG_Attrib(0.0f, 100.0f);
	m_lAttribs[ATTRIB_STAMINA] = CRPG_Attrib(0.0f, 100.0f);
	m_bPlayer = false;
	m_bStaminaRegenPaused = false;

	m_lspChildren.SetLen(NUM_INVENTORIES);
	// This is the order of creation only; each inventory is still stored at its own index. One
	// that cannot be made, or has another type, leaves its slot empty and GetInventory answers
	// null for it.
	static const int s_lOrder[NUM_INVENTORIES] = {0, 4, 7, 1, 2, 3, 5, 6};
	for (int iInventory : s_lOrder)
	{
		spCRPG_Object spInventory = CreateObject("Inventory", m_pWServer, m_pContext);
		if (dynamic_cast<CRPG_Object_Inventory*>(spInventory.Get()))
			m_lspChildren[iInventory] = spInventory;
	}

	// Comes after the inventories, which have to exist before an item can be put into one.
	AddItem("use_generic", 1, false, 0);
	m_spDivineReg = nullptr;

	m_lspSkills.SetLen(NUM_SKILLS);
	// Slot 0 is left empty, so GetSkill(0) is null and 0 can stand for no skill.
	for (int i = 1; i < NUM_SKILLS; i++)
	{
		// The tests run in order: slots 1 to 12 and the aid prayer are attacks, the remaining ones
		// up to SKILL_DIVINEPOWER_BOLTS are divine skills, and health has a class of its own.
		if (i <= 12 || i == SKILL_PRAY_AID)
			m_lspSkills[i] = new CRPG_Attack;
		else if (i <= SKILL_DIVINEPOWER_BOLTS)
			m_lspSkills[i] = new CRPG_DivineSkill;
		else if (i == SKILL_HEALTH)
			m_lspSkills[i] = new CRPG_Skill_Health;
		else
			m_lspSkills[i] = new CRPG_Skill;
	}
	// A level of 0 counts as not learned, so these two attacks are made available from the start.
	m_lspSkills[SKILL_ATTACK_MEDIUM]->SetLevel(1);
	m_lspSkills[SKILL_ATTACK_HEAVY]->SetLevel(1);

	m_Flags = 0;
	m_iActiveSkill = NO_ACTIVE_SKILL;
	for (TPtr<CRPG_Object_Item>& spHand : m_lspHand)
		spHand = nullptr;
	m_spBowSlot = nullptr;
	m_iStatus = -1;
	m_StatusTime = -1.0f;
	for (int8& Override : m_lStaminaOverride)
		Override = -1;
	const CRegistry* pMainGame = m_pWServer ? GetMainGameReg() : nullptr;
	// Without a world or a MAIN_GAME key the difficulty is 1, for which GetHealthFactor gives 1.0.
	m_Difficulty = pMainGame ? pMainGame->GetValuei("GAME_DIFFICULTY", 1) : 1;
}

// Higher difficulty weakens the player and strengthens the others: at difficulty 3, 100 points
// become 70 for the player and 150 for anyone else. The factor is applied while the HEALTH key is
// read, so m_bPlayer must be set after OnCreate, which clears it, and before that key.
fp32 CRPG_Object_Char::GetHealthFactor() const
{
	if (m_bPlayer)
		switch (m_Difficulty)
		{
		case 0: return 1.2f;
		case 2: return 0.8f;
		case 3: return 0.7f;
		default: return 1.0f;
		}
	switch (m_Difficulty)
	{
	case 0: return 0.7f;
	case 2: return 1.3f;
	case 3: return 1.5f;
	default: return 1.0f;
	}
}

bool CRPG_Object_Char::OnEvalKey(const CRegistry* _pKey)
{
	if (!_pKey)
		return false;
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	const int iContext = int(mint(m_pContext));

	if (Name == "WEAPON_DEFAULT")
		m_DefaultWeapon = Value; // and on to the RPG object below
	else if (Name.Find("ITEM_") == 0)
	{
		// The longer prefix is tested first because such a key also begins with "ITEM". Here the
		// key's name is the item and its value is not used.
		AddItem(Name.Str(), 1, false, iContext);
		return true;
	}
	else if (Name.Find("ITEM") == 0)
	{
		// For a plain ITEM key the value names the item.
		AddItem(Value.Str(), 1, false, iContext);
		return true;
	}
	else if (Name.CompareNoCase("SPECIALATTACKS") == 0)
	{
		// Only the name is stored; OnFinishEvalKeys looks up the set it refers to.
		m_SpecialAttacks = Value;
		return true;
	}
	else if (Name.Find("STAMINAOVERRIDE") == 0)
	{
		// The last digit picks the special attack, so STAMINAOVERRIDE3 writes entry 2. A digit
		// outside 1 to 4 changes nothing, though the key still counts as handled.
		const int d = Name.Right(1).Val_int();
		if (d >= 1 && d <= 4)
		{
			const int v = _pKey->GetThisValuei();
			// Clamped to 0..127 so that it fits an int8 and cannot turn into the -1 that means no
			// override.
			m_lStaminaOverride[d - 1] = int8((v < 0) ? 0 : ((v > 127) ? 127 : v));
		}
		return true;
	}
	else if (Name == "HEALTH")
	{
		// The scaled figure becomes both value and maximum: 80 for a non-player at difficulty 2
		// gives 104 of 104.
		const fp32 Health = _pKey->GetThisValuef() * GetHealthFactor();
		m_lAttribs[ATTRIB_HEALTH] = CRPG_Attrib(Health, Health);
		return true;
	}
	else if (Name.Find("SKILL_") == 0)
	{
		const int iSkill = RPG_GetSkillSlot(Name);
		if (iSkill < 0)
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: (CRPG_Object_Char::OnEvalKey) %s: no skill of that name, key ignored",
				Name.Str()));
		else if (CRPG_SkillBase* pSkill = GetSkill(iSkill))
			pSkill->SetLevel(_pKey->GetThisValuei());
		return true;
	}
	else if (Name == "FLAGS")
	{
		// Flags are added to those already set, so several FLAGS keys combine and none of them
		// clears a flag.
		m_Flags |= uint32(Value.Ansi().TranslateFlags(g_lpRPGCharFlagNames));
		return true;
	}
	return CRPG_Object::OnEvalKey(_pKey);
}

// Loads ahead the templates that OnEvalKey and OnCreate ask for by name, so a new kind of item key
// there needs its counterpart here.
void CRPG_Object_Char::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	if (_pTemplate)
		for (int i = 0; i < _pTemplate->GetNumChildren(); i++)
		{
			const CRegistry* pKey = _pTemplate->GetChild(i);
			const CStr Name = pKey->GetThisName();
			if (Name == "WEAPON_DEFAULT")
				IncludeRPGTemplate(pKey->GetThisValue().Str(), _pMapData, _pWServer, false);
			if (Name.Find("WEAPON_") == 0 || Name.Find("ITEM_") == 0)
				IncludeRPGTemplate(Name.Str(), _pMapData, _pWServer, false);
			// "ITEM" keys name their item by value; that template is loaded as well.
			else if (Name.Find("ITEM") == 0 && pKey->GetThisValue().Len())
				IncludeRPGTemplate(pKey->GetThisValue().Str(), _pMapData, _pWServer, false);
		}
	// Needed whatever the template says, because OnCreate gives this item to each character.
	IncludeRPGTemplate("use_generic", _pMapData, _pWServer, false);
	IncludeRPGTemplate("item_cheatsword", _pMapData, _pWServer, false);
}

void CRPG_Object_Char::OnFinishEvalKeys()
{
	const CRegistry* pServer = m_pWServer ? m_pWServer->Registry_GetServer() : nullptr;
	const CRegistry* pSkills = pServer ? pServer->FindChild("SKILLS") : nullptr;
	// Without the definitions the stamina overrides, the divine registry and the special attacks
	// are skipped too.
	if (!pSkills)
	{
		ConsoleWriteL("ERROR: Couldn't find \"SKILLS\" key");
		return;
	}

	for (int i = 0; i < pSkills->GetNumChildren(); i++)
	{
		const CRegistry* pDef = pSkills->GetChild(i);
		// Children whose name is not a skill give a negative slot and are passed over.
		const int iSkill = RPG_GetSkillSlot(pDef->GetThisName());
		if (CRPG_SkillBase* pSkill = (iSkill >= 0) ? GetSkill(iSkill) : nullptr)
			pSkill->EvalKey(pDef);
	}

	// Runs after the definitions were read, since EvalKey could otherwise replace the override.
	// Only the cost at level 1 changes, and an override of 0 makes that level free of stamina.
	for (int d = 1; d <= 4; d++)
		if (m_lStaminaOverride[d - 1] != -1)
			if (CRPG_SkillBase* pSkill = GetSkill(SKILL_SPECIALATTACK1 + d - 1))
				pSkill->SetStaminaAt(1, m_lStaminaOverride[d - 1]);

	// Holds a duplicate of its own instead of a pointer into the server's registry.
	if (const CRegistry* pDivine = pSkills->FindChild("DIVINE"))
		m_spDivineReg = pDivine->Duplicate();

	if (m_SpecialAttacks.Len())
		for (int i = 0; i < pSkills->GetNumChildren(); i++)
		{
			const CRegistry* pSet = pSkills->GetChild(i);
			// Both the key's name and its value must match, ignoring case. The search does not
			// stop at the first match, so sets with the same value are appended in registry order.
			if (pSet->GetThisName().CompareNoCase("SPECIALATTACKS") != 0 ||
				pSet->GetThisValue().CompareNoCase(m_SpecialAttacks) != 0)
				continue;
			for (int j = 0; j < pSet->GetNumChildren(); j++)
				if (pSet->GetChild(j)->GetThisName() != "COMBO")
					m_lAttacks.Add(CAttack());
		}
}

// ---------------------------------------------------------------------------------
// Processing
// ---------------------------------------------------------------------------------
bool CRPG_Object_Char::OnProcess(CRPG_Object*, const CMat4Dfp32* _pMat, int _iObject)
{
	// The inventories are stepped before the stamina is restored, and missing ones are skipped.
	for (int i = 0; i < NUM_INVENTORIES; i++)
		if (CRPG_Object_Inventory* pInventory = GetInventory(i))
			pInventory->OnProcess(this, _pMat, _iObject);

	// The anim-graph state of the character world object, through its client data.
	CWAGI* pAGI = nullptr;
	CWAGI_Context Context;
	// An object that does not implement the client-data interface leaves pAGI null.
	if (CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iObject) : nullptr)
		if (IRPG_CharacterClientData* pCD = dynamic_cast<IRPG_CharacterClientData*>(pObj))
		{
			Context = CWAGI_Context(pObj, m_pWServer, pCD->RPGChar_GetScaledTime(), pCD->RPGChar_GetTimeStep(), 1);
			pAGI = pCD->RPGChar_GetAnimGraph();
		}

	if (!m_bStaminaRegenPaused)
	{
		if (m_Difficulty <= 1)
			AddStamina(STAMINA_PER_TICK);
		else
		{
			// Without an anim graph the state counts as 0, so nothing blocks the regeneration.
			const int32 State = pAGI ? pAGI->GetTokenStateConstantValueDef(Context, 0, AG_STATECONST_REGEN, int32(0)) : 0;
			if (!(State & AG_REGEN_BLOCKED))
				AddStamina(STAMINA_PER_TICK);
		}
	}
	return true;
}

bool CRPG_Object_Char::PreProcess(CRPG_Object*, const CMat4Dfp32*, int) { return false; }

// ---------------------------------------------------------------------------------
// Slot operations
// ---------------------------------------------------------------------------------
mint CRPG_Object_Char::SendDamage(CWO_DamageMsg& _Damage, int _iTarget, int _iSender)
{
	CRPG_SkillBase* pMelee = GetSkill(SKILL_MELEE);
	const fp64 Scaled = fp64(_Damage.m_Damage) * (pMelee ? pMelee->GetFactor() : 1.0f);
	// Adding 0.5 before the floor rounds halves up: 7 x 1.5 = 10.5 becomes 11.
	const int32 Damage = RPG_FloatToInt(std::floor(Scaled + 0.5));
	// The message carries 16 bits; clamping stops a large hit from wrapping round to a negative
	// one.
	_Damage.m_Damage = int16((Damage > 32767) ? 32767 : ((Damage < -32768) ? -32768 : Damage));
	return m_pWServer ? _Damage.Send(_iTarget, _iSender, m_pWServer) : 0;
}

void CRPG_Object_Char::OnBlock(int) {}
void CRPG_Object_Char::AddHealth(int _n) { AttribAdd(Health(), fp32(_n)); }
void CRPG_Object_Char::RemoveHealth(int _n) { AttribSubtract(Health(), fp32(_n)); }
// Relies on AttribAdd stopping at the maximum, so it fills health completely for maxima up to
// 10000.
void CRPG_Object_Char::RestoreHealth() { AttribAdd(Health(), 10000.0f); }

void CRPG_Object_Char::ReceiveDamage(int _Damage, int _DamageType, int)
{
	// One matching type bit is enough: damage that combines it with other types is ignored as a
	// whole.
	if ((m_Flags & RPG_CHAR_FLAGS_RESIST_ARROWS) && (_DamageType & DAMAGETYPE_SNIPER))
		return;
	AttribSubtract(Health(), fp32(_Damage));
}

void CRPG_Object_Char::ReceiveHealing(int _Amount, int _Kind, int)
{
	// Bit 0 wins over bit 2, so kinds 0, 1 and 5 heal health, while 4 and 6 restore mana.
	if ((_Kind & 1) || !(_Kind & 4))
		AttribAdd(Health(), fp32(_Amount));
	else
		AttribAdd(Mana(), fp32(_Amount));
}

// Takes the mana without asking whether there is enough, as AttribSubtract stops at 0; CanUseSkill
// is the check to make beforehand. Stamina is not touched.
void CRPG_Object_Char::UseSkill(int _iSkill)
{
	m_iActiveSkill = _iSkill;
	if (CRPG_SkillBase* pSkill = m_lspSkills[_iSkill]) // range-checked
		AttribSubtract(Mana(), pSkill->GetMana());
}

void CRPG_Object_Char::ClearActiveSkill() { m_iActiveSkill = NO_ACTIVE_SKILL; }
void CRPG_Object_Char::ReadStats(CRegistry*) {}
void CRPG_Object_Char::WriteStats(CRegistry*) {}

// The client inventory registry's writers are in WRPGChar_InvReg.cpp.

// ---------------------------------------------------------------------------------
// Accessors and attributes
// ---------------------------------------------------------------------------------
CRPG_Object_Inventory* CRPG_Object_Char::GetInventory(int _iInventory)
{
	return dynamic_cast<CRPG_Object_Inventory*>(GetChild(_iInventory));
}

// The result points into the world's registry and is not owned by the caller. It is null without a
// world, a game registry or the key.
CRegistry* CRPG_Object_Char::GetMainGameReg()
{
	CRegistry* pGame = m_pWServer ? m_pWServer->Registry_GetGame() : nullptr;
	return pGame ? pGame->FindChild("MAIN_GAME") : nullptr;
}

CRPG_SkillBase* CRPG_Object_Char::GetSkill(int _iSkill)
{
	// Indices out of range give null, so the -1 of a failed name lookup may be passed in.
	return m_lspSkills.ValidPos(_iSkill) ? m_lspSkills[_iSkill].Get() : nullptr;
}

// Expects an amount of zero or more, as only the upper bound is checked: 95 plus 10 with a maximum
// of 100 gives 100.
void CRPG_Object_Char::AttribAdd(CRPG_Attrib& _Attrib, fp32 _Amount)
{
	_Attrib.m_Value += _Amount;
	if (_Attrib.m_Value > _Attrib.m_Max)
		_Attrib.m_Value = _Attrib.m_Max;
}

// The counterpart, with only the lower bound checked; AttribClamp enforces both.
void CRPG_Object_Char::AttribSubtract(CRPG_Attrib& _Attrib, fp32 _Amount)
{
	_Attrib.m_Value -= _Amount;
	if (_Attrib.m_Value < 0.0f)
		_Attrib.m_Value = 0.0f;
}

void CRPG_Object_Char::AttribClamp(CRPG_Attrib& _Attrib)
{
	if (_Attrib.m_Value > _Attrib.m_Max)
		_Attrib.m_Value = _Attrib.m_Max;
	if (_Attrib.m_Value < 0.0f)
		_Attrib.m_Value = 0.0f;
}

fp32 CRPG_Object_Char::AttribFraction(const CRPG_Attrib& _Attrib)
{
	// A maximum of 0 gives 0 instead of a division by zero.
	return (_Attrib.m_Max != 0.0f) ? _Attrib.m_Value / _Attrib.m_Max : 0.0f;
}

// ---------------------------------------------------------------------------------
// Skills
// ---------------------------------------------------------------------------------
bool CRPG_Object_Char::HasSkill(int _iSkill)
{
	// The flag makes this true even for a slot without a skill object, so callers still have to
	// test GetSkill for null.
	return (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL) || GetSkill(_iSkill) != nullptr;
}

bool CRPG_Object_Char::HasLearnedSkill(int _iSkill)
{
	if (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL)
		return true;
	CRPG_SkillBase* pSkill = GetSkill(_iSkill);
	return pSkill && pSkill->GetLevel() > 0;
}

bool CRPG_Object_Char::CanUseSkill(int _iSkill)
{
	if (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL)
		return true;
	if (!HasLearnedSkill(_iSkill))
		return false;
	// Not null here: the flag case has returned already, and without the flag HasLearnedSkill is
	// true only when the object exists.
	CRPG_SkillBase* pSkill = GetSkill(_iSkill);
	return pSkill->GetMana() <= Mana().m_Value && pSkill->GetStamina() <= Stamina().m_Value;
}

int CRPG_Object_Char::GetSkillLevel(int _iSkill)
{
	CRPG_SkillBase* pSkill = GetSkill(_iSkill);
	if (!pSkill)
		return 0;
	// Levels count from 0, so a skill with 4 levels is at most at level 3, and the flag reports
	// that one.
	return (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL) ? pSkill->GetNumLevels() - 1 : pSkill->GetLevel();
}

int CRPG_Object_Char::GetPendingSkillLevel(int _iSkill) const
{
	// The four divine skills 13 to 16 map to entries 0 to 3, so skill 15 reads entry 2. Other
	// skills have no pending level and give 0.
	return (_iSkill >= 13 && _iSkill <= 16) ? m_lDivinePendingLevels[_iSkill - 13] : 0;
}

void CRPG_Object_Char::SetPendingSkillLevel(int _iSkill, int _Level)
{
	if (_iSkill < 13 || _iSkill > 16)
		return;
	// Clamped to 0..3 before it is narrowed, so a negative level does not become a large unsigned
	// one.
	m_lDivinePendingLevels[_iSkill - 13] = uint8(_Level < 0 ? 0 : (_Level > 3 ? 3 : _Level));
}

int CRPG_Object_Char::GetSkillLevel(const char* _pName)
{
	const int iSkill = _pName ? RPG_GetSkillSlot(CStr(_pName)) : -1;
	return (iSkill >= 1) ? GetSkillLevel(iSkill) : 0;
}

int CRPG_Object_Char::GetUsableSkillLevel(int _iSkill)
{
	CRPG_SkillBase* pSkill = GetSkill(_iSkill);
	if (!pSkill)
		return 0;
	if (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL)
		return pSkill->GetNumLevels() - 1;
	// Goes down from the learned level and returns the first one that both pools can pay. With
	// level 3 learned, mana costs of 10, 25 and 40, and 30 mana left, the answer is 2; 0 means
	// that none can be paid.
	for (int n = pSkill->GetLevel(); n >= 1; n--)
		if (pSkill->GetManaAt(n) <= Mana().m_Value && pSkill->GetStaminaAt(n) <= Stamina().m_Value)
			return n;
	return 0;
}

bool CRPG_Object_Char::CanUseSkillAtLevel(int _iSkill, int _Level)
{
	if (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL)
		return true;
	// A level above the learned one is refused even when it could be paid.
	if (!HasLearnedSkill(_iSkill) || GetSkillLevel(_iSkill) < _Level)
		return false;
	CRPG_SkillBase* pSkill = GetSkill(_iSkill);
	return pSkill->GetManaAt(_Level) <= Mana().m_Value && pSkill->GetStaminaAt(_Level) <= Stamina().m_Value;
}

bool CRPG_Object_Char::PaySkillAtLevel(int _iSkill, int _Level)
{
	if (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL)
		return true;
	// Both pools are checked before either is charged, so a refusal costs nothing.
	if (!CanUseSkillAtLevel(_iSkill, _Level))
		return false;
	CRPG_SkillBase* pSkill = GetSkill(_iSkill);
	UseStamina(RPG_FloatToInt(pSkill->GetStaminaAt(_Level)));
	UseMana(RPG_FloatToInt(pSkill->GetManaAt(_Level)));
	return true;
}

bool CRPG_Object_Char::PaySkill(int _iSkill)
{
	if (m_Flags & RPG_CHAR_FLAGS_CHEAT_GIVEALL)
		return true;
	if (!CanUseSkill(_iSkill))
		return false;
	// The skill exists here, because CanUseSkill has passed without the flag. The charge is the
	// cost of the learned level.
	return PaySkillAtLevel(_iSkill, GetSkill(_iSkill)->GetLevel());
}

CRegistry* CRPG_Object_Char::GetSkillLevelReg(int _iSkill, int _Level)
{
	// Under the flag HasSkill can be true for an empty slot; the lookup then gives null, and so
	// does this method.
	CRPG_SkillBase* pSkill = HasSkill(_iSkill) ? GetSkill(_iSkill) : nullptr;
	return pSkill ? pSkill->GetLevelReg(_Level) : nullptr;
}

void CRPG_Object_Char::BuySkill(int _iSkill)
{
	CRPG_SkillBase* pSkill = HasSkill(_iSkill) ? GetSkill(_iSkill) : nullptr;
	if (!pSkill)
	{
		ConsoleWrite("FATAL ERROR: CRPG_Object_Char::BuySkill(), bad skill!");
		return;
	}
	if (pSkill->IsMaxLevel())
	{
		ConsoleWrite("Cannot buy more of this skill.");
		return;
	}
	pSkill->IncreaseLevel();
	ConsoleWrite(CStr("Bougth skill: ") + g_lpRPGSkillNames[_iSkill] + CStr(" New level: %d", pSkill->GetLevel()));
	// Only the maximum follows the skill's factor, cut to an integer value; current health stays
	// as it was. SetSkillLevel and ResetSkills leave the maximum alone.
	if (_iSkill == SKILL_HEALTH)
		Health().m_Max = fp32(RPG_FloatToInt(pSkill->GetFactor()));
}

void CRPG_Object_Char::BuySkill(const char* _pName)
{
	const int iSkill = _pName ? RPG_GetSkillSlot(CStr(_pName)) : -1;
	if (iSkill < 0)
	{
		ConsoleWrite("FATAL ERROR: CRPG_Object_Char::BuySkill(), bad skill!");
		return;
	}
	BuySkill(iSkill);
}

void CRPG_Object_Char::SetSkillLevel(int _iSkill, int _Level)
{
	// Also turns away the -1 of an unknown name, which lets the overload by name pass its lookup
	// straight on.
	if (_iSkill < SKILL_COMBO1 || _iSkill >= NUM_SKILLS)
		return;
	if (CRPG_SkillBase* pSkill = GetSkill(_iSkill))
		pSkill->SetLevel(_Level);
}

void CRPG_Object_Char::SetSkillLevel(const char* _pName, int _Level)
{
	if (_pName)
		SetSkillLevel(RPG_GetSkillSlot(CStr(_pName)), _Level);
}

void CRPG_Object_Char::ResetSkills()
{
	// The skill objects stay in place at level 0, so they count as not learned but can still be
	// bought.
	for (int i = SKILL_COMBO1; i < NUM_SKILLS; i++)
		if (CRPG_SkillBase* pSkill = GetSkill(i))
			pSkill->m_Level = 0;
}

namespace
{
// Both ends of the range are included, and empty slots count as not learned.
bool AnyLearned(CRPG_Object_Char* _pChar, int _iFirst, int _iLast)
{
	for (int i = _iFirst; i <= _iLast; i++)
		if (CRPG_SkillBase* pSkill = _pChar->GetSkill(i); pSkill && pSkill->GetLevel() >= 1)
			return true;
	return false;
}
} // namespace

void CRPG_Object_Char::AddMana(int _Amount) { AddMana(fp32(_Amount)); }

void CRPG_Object_Char::AddMana(fp32 _Amount)
{
	// Mana gains are dropped until a divine skill has reached level 1. UseMana has no such
	// condition.
	if (AnyLearned(this, SKILL_DIVINEPOWER_HEALING, SKILL_DIVINEPOWER_BOLTS))
		AttribAdd(Mana(), _Amount);
}

void CRPG_Object_Char::UseMana(int _n) { AttribSubtract(Mana(), fp32(_n)); }
void CRPG_Object_Char::AddStamina(int _Amount) { AddStamina(fp32(_Amount)); }

void CRPG_Object_Char::AddStamina(fp32 _Amount)
{
	// The same rule for the four special attacks. It covers the regeneration in OnProcess too, so
	// stamina stays empty until one of them is learned.
	if (AnyLearned(this, SKILL_SPECIALATTACK1, SKILL_SPECIALATTACK1 + 3))
		AttribAdd(Stamina(), _Amount);
}

void CRPG_Object_Char::UseStamina(int _n) { AttribSubtract(Stamina(), fp32(_n)); }

fp32 CRPG_Object_Char::GetBowPowerFactor()
{
	CRPG_SkillBase* pSkill = GetSkill(SKILL_BOWPOWER);
	// A missing skill gives the neutral factor 1.0.
	return pSkill ? pSkill->GetFactor() : 1.0f;
}

fp32 CRPG_Object_Char::GetReloadFactor()
{
	CRPG_SkillBase* pSkill = GetSkill(SKILL_RELOAD);
	return pSkill ? pSkill->GetFactor() : 1.0f;
}

int CRPG_Object_Char::FindAttack(const char* _pName)
{
	if (!_pName)
		return -1;
	// Case is ignored and the first match wins. The -1 for an unknown name has to be tested before
	// the result is used as an index.
	for (int i = 0; i < m_lAttacks.Len(); i++)
		if (m_lAttacks[i].m_Name.CompareNoCase(_pName) == 0)
			return i;
	return -1;
}

CAttack& CRPG_Object_Char::GetAttack(int _iAttack) { return m_lAttacks[_iAttack]; }
uint16 CRPG_Object_Char::GetAttackCode(int _iAttack) { return uint16(m_lAttacks[int16(_iAttack)].m_Code); }

uint8 CRPG_Object_Char::AdvanceCombo(int _iCombo, uint8 _Position, int _Input)
{
	// 255 reports that there is no such combo; valid ones work out the next position themselves.
	if (_iCombo < 0 || _iCombo >= m_lInputCombos.Len())
		return 255;
	return m_lInputCombos[_iCombo].Advance(_Position, _Input);
}
