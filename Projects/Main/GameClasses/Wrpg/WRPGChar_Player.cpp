// The player's RPG character: fight statistics, the registry nodes the game's windows
// read (skill list, game status; the inventory node is created here and kept by
// WRPGChar_InvReg.cpp), and the restoring of the saved game.
#include "WRPGChar_Player.h"

#include "../WDamageMsg.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"

#include <algorithm>

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Char_Player, CRPG_Object_Char);

// Position i names counter i, and the same names serve Read and Write, so order and spelling are
// part of the stored format.
const char* const CRPG_Object_Char_Player::ms_lpStatNames[NUM_STATS] = {"NUM_ATCK", "NUM_BLCK", "NUM_HITTAKE",
	"NUM_HITGIVE"};
const char* const CRPG_Object_Char_Player::ms_lpRankTitles[NUM_RANKS] = {"Rank I", "Rank II", "Rank III", "Rank IV",
	"Rank V", "Rank VI", "Rank VII"};

namespace
{
// Hit locations whose damage is not counted as a hit given.
bool IsUncountedHitLocation(int _Location) { return _Location >= 17 && _Location <= 19; }

CRegistry* GameStateReg(CWorld_Server* _pServer)
{
	return _pServer ? _pServer->Registry_GetClientNetReg(0, 0) : nullptr;
}

// Stores a node built apart under its name in _pParent: replaces a child of that
// name, or appends it.
void StoreNode(CRegistry* _pParent, const spCRegistry& _spNode)
{
	_pParent->SetKey(static_cast<const CRegistry*>(_spNode.Get()));
}

// The level a skill slot holds (0 for an empty slot), as saved and shown.
int LevelOf(CRPG_Object_Char* _pChar, int _iSkill)
{
	CRPG_SkillBase* pSkill = _pChar->GetSkill(_iSkill);
	return pSkill ? pSkill->GetLevel() : 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------------
void CRPG_Object_Char_Player::CStats::Clear()
{
	for (int32& n : m_lCounters)
		n = 0;
}

// Without a registry the counters keep their values; with one, a missing key sets its counter to
// 0.
void CRPG_Object_Char_Player::CStats::Read(const CRegistry* _pReg)
{
	if (_pReg)
		for (int i = 0; i < NUM_STATS; i++)
			m_lCounters[i] = _pReg->GetValuei(ms_lpStatNames[i], 0);
}

void CRPG_Object_Char_Player::CStats::Write(CRegistry* _pReg) const
{
	if (_pReg)
		for (int i = 0; i < NUM_STATS; i++)
			_pReg->SetKeyi(ms_lpStatNames[i], m_lCounters[i]);
}

CRPG_Object_Char_Player::CRPG_Object_Char_Player() : m_StatusWord(0), m_bStatusFlag(false) {}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CRPG_Object_Char_Player::OnCreate()
{
	CRPG_Object_Char::OnCreate();
	// WriteGameStatus and the skill list in OnFinishEvalKeys write nothing unless this is set.
	m_bPlayer = true;

	if (CRegistry* pGameState = GameStateReg(m_pWServer))
	{
		// A fresh node: whatever a previous player left in it is gone.
		spCRegistry spInv = new CRegistry_Dynamic;
		spInv->SetThisKey("INVENTORY", "QuorvelInventory");
		spInv->SetKeyi("HEALTH", int32(Health().m_Value));
		spInv->SetKeyi("EQ_W", 0);
		spInv->SetKeyi("EQ_I", 0);
		spInv->SetKeyi("COMBINED", 0);
		spInv->SetKeyi("SPLITFOCUS", 0);
		spInv->SetKeyi("REMOVED", 0);
		// The node must be in place before the AddItem call below, which enters its item in the
		// inventory registry.
		StoreNode(pGameState, spInv);
	}
	else
		ConsoleWriteL("ERROR: No Client reg (WCLIENT_REG_GAMESTATE)");

	AddItem("use_generic", 1, false, 0);
	m_StatusWord = 0;
	m_bStatusFlag = false;
	if (CRPG_SkillBase* pMelee = GetSkill(SKILL_MELEE))
		pMelee->SetLevel(2);
}

// The order matters: items come back before the weapon selection that looks them up, and the
// default weapon is considered last, when it is known whether the saved game filled inventory 0.
void CRPG_Object_Char_Player::OnFinishEvalKeys()
{
	CRPG_Object_Char::OnFinishEvalKeys();

	// 1. The skill list for the client, once the server's skill definitions were read.
	const CRegistry* pServer = m_pWServer ? m_pWServer->Registry_GetServer() : nullptr;
	CRegistry* pGameState = GameStateReg(m_pWServer);
	if (m_bPlayer && pServer && pServer->FindChild("SKILLS") && pGameState)
	{
		spCRegistry spSkills = new CRegistry_Dynamic;
		spSkills->SetThisKey("SKILLS", "");
		spSkills->SetKeyi("SP", 0);
		WriteSkillList(spSkills);
		StoreNode(pGameState, spSkills);
	}

	// 2-5. The saved game.
	const int iContext = int(mint(m_pContext));
	if (const CRegistry* pMainGame = GetMainGameReg())
	{
		if (const CRegistry* pItems = pMainGame->FindChild("ITEMS"))
		{
			// A copy: adding items must not change the list being read.
			const spCRegistry spItems = pItems->Duplicate();
			for (int i = 0; i < spItems->GetNumChildren(); i++)
			{
				const CRegistry* pItem = spItems->GetChild(i);
				// The entry's name is the template and its value the count; a zero or negative
				// count becomes 1. Nothing is selected here, as the selection follows after the
				// loop.
				AddItem(pItem->GetThisName().Str(), std::max(1, int(pItem->GetThisValuei())), false, iContext);
			}
			// 1 is used when the key is absent. This restores the selection of inventory 0 alone
			// and puts nothing into a hand.
			const int Type = spItems->GetValuei("WEAPONTYPE_EQUIPPED", 1);
			CRPG_Object_Item* pWeapon = FindItemByType(Type);
			CRPG_Object_Inventory* pInventory0 = GetInventory(0);
			if (pWeapon && pInventory0)
				pInventory0->SelectByIdentifier(pWeapon->GetIdentifier());
		}
		if (const CRegistry* pSkills = pMainGame->FindChild("SKILLS"))
			for (int i = 0; i < pSkills->GetNumChildren(); i++)
			{
				const CRegistry* pSaved = pSkills->GetChild(i);
				const int iSkill = RPG_GetSkillSlot(pSaved->GetThisName());
				// An unknown name ends the restoring of skills, so entries after it keep their
				// present level; health and mana are still read.
				if (iSkill < 0)
				{
					ConsoleWrite("Error: CRPG_Object_Char_Player::OnCreate()");
					break;
				}
				// The armour's rank is earned anew in every game.
				if (iSkill == SKILL_ARMOR)
					continue;
				if (CRPG_SkillBase* pSkill = GetSkill(iSkill))
					pSkill->SetLevel(pSaved->GetThisValuei());
			}
		if (const CRegistry* pChar = pMainGame->FindChild("CHAR"))
		{
			if (const CRegistry* pHealth = pChar->FindChild("Health"))
			{
				Health().m_Value = fp32(pHealth->GetThisValuei());
				// Clamped after loading, since a saved number may lie outside this character's
				// present range.
				AttribClamp(Health());
			}
			if (const CRegistry* pMana = pChar->FindChild("Mana"))
			{
				Mana().m_Value = fp32(pMana->GetThisValuei());
				AttribClamp(Mana());
			}
		}
	}

	// 6. Never without a weapon.
	CRPG_Object_Inventory* pInventory0 = GetInventory(0);
	// Also reached without a saved game, so a new character gets the default weapon the same way.
	if (pInventory0 && pInventory0->GetNumItems() == 0 && m_DefaultWeapon.Len() > 0)
		AddItem(m_DefaultWeapon.Str(), 1, false, iContext);
}

// ---------------------------------------------------------------------------------
// Fighting and items
// ---------------------------------------------------------------------------------
mint CRPG_Object_Char_Player::SendDamage(CWO_DamageMsg& _Damage, int _iTarget, int _iSender)
{
	// Counted before the base class handles the damage, so its result has no influence. Locations
	// 17, 18 and 19 are left out; 16 and 20 count.
	if (!IsUncountedHitLocation(_Damage.m_HitLocation))
		m_Stats.Add(STAT_HITSGIVEN);
	return CRPG_Object_Char::SendDamage(_Damage, _iTarget, _iSender);
}

void CRPG_Object_Char_Player::OnBlock(int _Arg)
{
	m_Stats.Add(STAT_BLOCKS);
	CRPG_Object_Char::OnBlock(_Arg);
}

void CRPG_Object_Char_Player::ReceiveDamage(int _Damage, int _DamageType, int _Ignored)
{
	m_Stats.Add(STAT_HITSTAKEN);
	CRPG_Object_Char::ReceiveDamage(_Damage, _DamageType, _Ignored);
}

void CRPG_Object_Char_Player::ReadStats(CRegistry* _pReg) { m_Stats.Read(_pReg); }
void CRPG_Object_Char_Player::WriteStats(CRegistry* _pReg) { m_Stats.Write(_pReg); }

bool CRPG_Object_Char_Player::ActivateItem(int _Identifier, const CMat4Dfp32* _pMat, int _iOwner)
{
	// Skill 0 is the fallback: a special chosen earlier by UseSpecial stays active for this item.
	// This comes before the item is looked up, so it happens even when none is found.
	if (m_iActiveSkill == NO_ACTIVE_SKILL)
		UseSkill(0);
	return CRPG_Object_Char::ActivateItem(_Identifier, _pMat, _iOwner);
}

bool CRPG_Object_Char_Player::ActivateItemInSlot(int _iInventory, const CMat4Dfp32* _pMat, int _iOwner)
{
	if (m_iActiveSkill == NO_ACTIVE_SKILL)
		UseSkill(0);
	return CRPG_Object_Char::ActivateItemInSlot(_iInventory, _pMat, _iOwner);
}

bool CRPG_Object_Char_Player::DeactivateItem(int _Identifier, const CMat4Dfp32* _pMat, int _iOwner)
{
	// Cleared whether or not an item is found, so the next activation falls back to skill 0 unless
	// a special is chosen again.
	ClearActiveSkill();
	return CRPG_Object_Char::DeactivateItem(_Identifier, _pMat, _iOwner);
}

bool CRPG_Object_Char_Player::DeactivateItemInSlot(int _iInventory, const CMat4Dfp32* _pMat, int _iOwner)
{
	ClearActiveSkill();
	return CRPG_Object_Char::DeactivateItemInSlot(_iInventory, _pMat, _iOwner);
}

// ---------------------------------------------------------------------------------
// Registry nodes
// ---------------------------------------------------------------------------------
CStr CRPG_Object_Char_Player::GetSkillRegName(int _iSkill)
{
	CRPG_SkillBase* pSkill = GetSkill(_iSkill);
	if (pSkill && pSkill->m_Name.Len() > 0)
		return pSkill->m_Name;
	return (_iSkill >= 0 && _iSkill < NUM_SKILLS) ? CStr(g_lpRPGSkillNames[_iSkill]) : CStr();
}

void CRPG_Object_Char_Player::WriteSkillList(CRegistry* _pReg)
{
	if (!_pReg)
		return;
	// Slots before SKILL_COMBO1 are left out; empty slots from there on are listed with level 0.
	for (int i = SKILL_COMBO1; i < NUM_SKILLS; i++)
	{
		spCRegistry spSkill = new CRegistry_Dynamic;
		spSkill->SetThisKey(GetSkillRegName(i).Str(), "");
		spSkill->SetKeyi("ID", i);
		spSkill->SetKeyi("CURLVL", LevelOf(this, i));
		spSkill->SetKeyi("PRICE", 0);
		_pReg->AddReg(spSkill);
	}
}

void CRPG_Object_Char_Player::WriteItems(CRegistry* _pReg)
{
	if (!_pReg)
		return;
	// Items are stored as name and count, the form OnFinishEvalKeys turns back into AddItem calls.
	for (int iInventory = 0; iInventory < NUM_INVENTORIES; iInventory++)
		if (CRPG_Object_Inventory* pInventory = GetInventory(iInventory))
			for (int i = 0; i < pInventory->GetNumItems(); i++)
				if (CRPG_Object_Item* pItem = pInventory->GetItem(i))
					_pReg->SetKeyi(pItem->m_Name.Str(), pItem->GetNumItems());
	CRPG_Object_Item* pHand0 = GetEquippedItem(0);
	CRPG_Object_Item* pHand1 = GetEquippedItem(1);
	// Hand 0 goes before hand 1, as in GetEquippedItemType. Empty hands store 0, which differs
	// from a missing key: the reader's default of 1 then does not apply.
	_pReg->SetKeyi("WEAPONTYPE_EQUIPPED", pHand0 ? pHand0->GetItemType() : (pHand1 ? pHand1->GetItemType() : 0));
}

void CRPG_Object_Char_Player::WriteSkillLevels(CRegistry* _pReg)
{
	if (!_pReg)
		return;
	for (int i = SKILL_COMBO1; i < NUM_SKILLS; i++)
		_pReg->SetKeyi(GetSkillRegName(i).Str(), LevelOf(this, i));
}

void CRPG_Object_Char_Player::WriteHealthMana(CRegistry* _pReg)
{
	if (!_pReg)
		return;
	// Fractions are cut off: 57.8 is stored as 57.
	_pReg->SetKeyi("Health", int32(Health().m_Value));
	_pReg->SetKeyi("Mana", int32(Mana().m_Value));
}

void CRPG_Object_Char_Player::ReadSkillLevels(const CRegistry* _pReg)
{
	if (!_pReg)
		return;
	// A skill without a key drops to level 0. OnFinishEvalKeys differs: it changes just the skills
	// that are listed and passes over the armour.
	for (int i = SKILL_COMBO1; i < NUM_SKILLS; i++)
		if (CRPG_SkillBase* pSkill = GetSkill(i))
			pSkill->SetLevel(_pReg->GetValuei(GetSkillRegName(i).Str(), 0));
}

// The character's operation; only the player has a game status.
void CRPG_Object_Char::WriteGameStatus()
{
	// Null for a plain character that has m_bPlayer set; the names then come from the global
	// table.
	CRPG_Object_Char_Player* pPlayer = dynamic_cast<CRPG_Object_Char_Player*>(this);
	if (!m_bPlayer)
		return;
	m_StatusTime = -1.0f;
	CRegistry* pGameState = GameStateReg(m_pWServer);
	if (!pGameState)
		return;
	// Built anew on each call, so a skill that fell to level 0 vanishes from the status instead of
	// keeping its old line.
	spCRegistry spStatus = new CRegistry_Dynamic;
	spStatus->SetThisKey("GAMESTATUS", "");
	for (int i = SKILL_COMBO1; i < NUM_SKILLS; i++)
	{
		const int Level = LevelOf(this, i);
		const CStr Name = pPlayer ? pPlayer->GetSkillRegName(i) : CStr(g_lpRPGSkillNames[i]);
		spCRegistry spKey = new CRegistry_Dynamic;
		// The armour shows a title from level 0 up, for example level 2 as Rank III. Beyond the
		// last rank it falls through to the plain number; other skills show their number and are
		// left out at level 0.
		if (i == SKILL_ARMOR && Level >= 0 && Level < CRPG_Object_Char_Player::NUM_RANKS)
			spKey->SetThisKey(Name.Str(), CRPG_Object_Char_Player::ms_lpRankTitles[Level]);
		else if (Level > 0)
			spKey->SetThisKey(Name.Str(), CStr("%d", Level).Str());
		else
			continue;
		spStatus->AddReg(spKey);
	}
	spStatus->SetKeyi("Health", int32(Health().m_Value));
	spStatus->SetKeyi("Mana", int32(Mana().m_Value));
	StoreNode(pGameState, spStatus);
}
