// CRPG_Object_Char: the role-playing side of every character. The character world
// object creates it from its template and keeps it for its whole life; it owns the
// character's eight inventories (children 0-7), its health, mana and stamina, three
// hand slots and a bow slot, the 23 skills with their attack and combo lists, and the
// flags of its template. Every tick the world object processes it (inventories, then
// stamina regeneration), passes damage and healing to it, and asks it which items are
// equipped.
//
// Main thread only.
#ifndef WRPGCHAR_H
#define WRPGCHAR_H

#include "WRPGInventory.h"
#include "WRPGSkill.h"

#include "WAGI_Context.h"

class CWAGI;
class CWO_DamageMsg;

// Character flags ("FLAGS"): bit = position in g_lpRPGCharFlagNames.
enum
{
	RPG_CHAR_FLAGS_CHEAT_GIVEALL = 1 << 0,
	RPG_CHAR_FLAGS_RESIST_ARROWS = 1 << 1,
};
extern const char* g_lpRPGCharFlagNames[3];

// What the RPG character reads, once a tick, of the character world object that holds
// it: its client data's anim-graph instance (null when it has none) with the client
// data's current scaled time and time step. The character world object implements it;
// an object that does not is read as one without an instance.
class IRPG_CharacterClientData
{
public:
	virtual ~IRPG_CharacterClientData() {}
	virtual CWAGI* RPGChar_GetAnimGraph() = 0;
	virtual CFixedTime RPGChar_GetScaledTime() = 0;
	virtual fp32 RPGChar_GetTimeStep() = 0;
};

class CRPG_Object_Char : public CRPG_Object
{
	MRTC_DECLARE;

public:
	enum
	{
		NUM_INVENTORIES = 8,
		NUM_HANDS = 3,
		ATTRIB_HEALTH = 0,
		ATTRIB_MANA = 1,
		ATTRIB_STAMINA = 2,
		NO_ACTIVE_SKILL = 255,
	};

	spCRegistry m_spDivineReg;                 // copy of the server's "SKILLS\DIVINE"
	TList_Vector<spCRPG_SkillBase> m_lspSkills; // NUM_SKILLS slots; slot 0 empty
	TList_Vector<CAttack> m_lAttacks;
	TList_Vector<CInputCombo> m_lInputCombos;
	int32 m_iActiveSkill;                      // NO_ACTIVE_SKILL = none
	// The hands (0 weapon, 1 off hand, 2 third slot) and the bow slot. They hold a
	// reference, so an item taken out of its inventory by any road stays valid while
	// it is equipped; the character's own removals unequip it first.
	TPtr<CRPG_Object_Item> m_lspHand[NUM_HANDS];
	TPtr<CRPG_Object_Item> m_spBowSlot;
	bool m_bStaminaRegenPaused;
	CStr m_SpecialAttacks;                     // "SPECIALATTACKS"
	int8 m_lStaminaOverride[4];                // STAMINAOVERRIDE1..4, -1 = none
	int32 m_iStatus;
	int32 m_Difficulty;                        // "MAIN_GAME\GAME_DIFFICULTY" at creation, 1 by default
	uint32 m_Flags;
	CStr m_DefaultWeapon;                      // "WEAPON_DEFAULT"
	fp32 m_StatusTime;
	bool m_bPlayer;
	// The pending level of each divine power (skills 13 to 16, 0 = none), which the
	// status bar shows beside the level the power has.
	uint8 m_lDivinePendingLevels[4];

	CRPG_Object_Char();

	// ---- Overrides of the RPG object ----
	// Precaches the templates of the weapon and item keys, "use_generic" and
	// "item_cheatsword".
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	// Attributes 100/100, 0/100, 0/100; eight inventories; "use_generic"; the skills
	// (1 and 2 at level 1); no active skill, empty hands, no overrides; the
	// difficulty of the game registry.
	void OnCreate() override;
	// The character keys; others to the RPG object. Safe on any key text.
	bool OnEvalKey(const CRegistry* _pKey) override;
	// Evaluates the server's skill definitions ("SKILLS"), the stamina overrides, the
	// divine registry and the special attacks. Without "SKILLS": "ERROR: Couldn't find
	// \"SKILLS\" key" and nothing else.
	void OnFinishEvalKeys() override;
	// The inventories' processing, then stamina regeneration.
	bool OnProcess(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject) override;
	bool PreProcess(CRPG_Object* _pRoot, const CMat4Dfp32* _pMat, int _iObject) override; // false
	int GetKind() override { return 1; }

	// ---- Virtual operations added, in slot order ----
	// The record's damage scaled by the SKILL_MELEE factor (rounded), then sent.
	virtual mint SendDamage(CWO_DamageMsg& _Damage, int _iTarget, int _iSender);
	virtual void OnBlock(int _Arg);
	virtual void AddHealth(int _n);
	virtual void RemoveHealth(int _n);
	virtual void RestoreHealth();
	// Health loses the damage unless the character resists arrows (type bit 0x2000).
	virtual void ReceiveDamage(int _Damage, int _DamageType, int _Ignored);
	// Kind bit 0 set or bit 2 clear: health gains; otherwise mana.
	virtual void ReceiveHealing(int _Amount, int _Kind, int _Ignored);
	// The skill becomes the active one and its mana cost is paid. An index outside the
	// skill list raises the list's range error.
	virtual void UseSkill(int _iSkill);
	virtual void ClearActiveSkill();
	virtual void ReadStats(CRegistry* _pReg);
	virtual void WriteStats(CRegistry* _pReg);
	virtual bool ActivateItem(int _Identifier, const CMat4Dfp32* _pMat, int _iOwner);
	virtual bool DeactivateItem(int _Identifier, const CMat4Dfp32* _pMat, int _iOwner);
	virtual bool ActivateItemInSlot(int _iInventory, const CMat4Dfp32* _pMat, int _iOwner);
	virtual bool DeactivateItemInSlot(int _iInventory, const CMat4Dfp32* _pMat, int _iOwner);
	virtual bool IsItemInSlotActive(int _iInventory);

	// The client inventory registry that the player's character mirrors its items into.
	// A plain character keeps none: each does nothing and answers true.
	virtual bool AddItemToInvReg(CRPG_Object_Item* _pItem, const CRegistry* _pTemplate);
	virtual bool UpdateItemInInvReg(CRPG_Object_Item* _pItem);
	virtual bool RemoveItemFromInvReg(const char* _pName);

	// ---- The client inventory registry (player only; WRPGChar_InvReg.cpp) ----
	// The player's item entries in "INVENTORY" of client 0's game-state registry
	// (registry 0 of client 0). A plain character keeps none: the writers above do
	// nothing and answer true, CombineItems answers false, SplitItem true.
	// The "INVENTORY" node, or null with an error line when the server has no
	// game-state registry or the node is missing.
	CRegistry* GetInvReg();
	// "EQ_W", "EQ_I" (identifiers in hands 0 and 1, 0 when empty) and "HEALTH".
	void UpdateInvRegStatus();
	// Combines the items of the entries at positions _iEntryA and _iEntryB (positions
	// a client sends; checked): the product named by A's recipe for B's entry name is
	// made and stored, "COMBINED" and "REMOVED" set, both ingredients taken out. An
	// entry with itself, a stale entry (item no longer held) or no recipe changes
	// nothing. True when the product was made and both ingredients removed.
	bool CombineItems(int _iEntryA, int _iEntryB, int _iOwner);
	// Splits the item of the entry at _iEntry into the pieces of its split list (at
	// least two): the first takes over the entry, "SPLITFOCUS" its identifier, and the
	// split item is taken out. True at once for a position past the last entry.
	bool SplitItem(int _iEntry, int _iOwner);

	// ---- The player's status for the client (WRPGChar_Player.cpp) ----
	// For the player only: the status time becomes -1 and "GAMESTATUS" of client 0's
	// game-state registry is rewritten (the skills above level 0 by level, the armour
	// skill by rank title, "Health" and "Mana"). Nothing without that registry.
	void WriteGameStatus();

	// ---- Accessors ----
	uint32 GetFlags() const { return m_Flags; }
	bool IsPlayer() const { return m_bPlayer; }
	int GetNumSkills() const { return m_lspSkills.Len(); }
	void SetStaminaRegenPaused(bool _bPaused) { m_bStaminaRegenPaused = _bPaused; }
	CRPG_Attrib GetHealthAttrib() { return GetAttrib(ATTRIB_HEALTH); }
	CRPG_Attrib& Health() { return GetAttrib(ATTRIB_HEALTH); }
	CRPG_Attrib& Mana() { return GetAttrib(ATTRIB_MANA); }
	CRPG_Attrib& Stamina() { return GetAttrib(ATTRIB_STAMINA); }
	CRPG_Object_Inventory* GetInventory(int _iInventory);
	// "MAIN_GAME" of the game registry, or null.
	CRegistry* GetMainGameReg();
	// The skill of a slot, or null for an empty slot or one outside the list.
	CRPG_SkillBase* GetSkill(int _iSkill);

	// ---- Attribute pairs ----
	static void AttribAdd(CRPG_Attrib& _Attrib, fp32 _Amount);      // limited to the maximum
	static void AttribSubtract(CRPG_Attrib& _Attrib, fp32 _Amount); // limited at 0
	static void AttribClamp(CRPG_Attrib& _Attrib);
	static fp32 AttribFraction(const CRPG_Attrib& _Attrib);         // 0 for a maximum of 0

	// ---- Skills ----
	bool HasSkill(int _iSkill);
	bool HasLearnedSkill(int _iSkill);
	bool CanUseSkill(int _iSkill);
	int GetSkillLevel(int _iSkill);
	int GetSkillLevel(const char* _pName);
	int GetUsableSkillLevel(int _iSkill);
	bool CanUseSkillAtLevel(int _iSkill, int _Level);
	bool PaySkillAtLevel(int _iSkill, int _Level);
	bool PaySkill(int _iSkill);
	CRegistry* GetSkillLevelReg(int _iSkill, int _Level);
	// The pending level of divine power skill _iSkill (13 to 16; 0 for any other skill);
	// the setter keeps it within 0..3 and ignores other skills.
	int GetPendingSkillLevel(int _iSkill) const;
	void SetPendingSkillLevel(int _iSkill, int _Level);
	void BuySkill(int _iSkill);
	void BuySkill(const char* _pName);
	void SetSkillLevel(int _iSkill, int _Level);
	void SetSkillLevel(const char* _pName, int _Level);
	void ResetSkills();
	void AddMana(int _Amount);
	void AddMana(fp32 _Amount);
	void UseMana(int _n);
	void AddStamina(int _Amount);
	void AddStamina(fp32 _Amount);
	void UseStamina(int _n);
	fp32 GetBowPowerFactor();
	fp32 GetReloadFactor();
	int FindAttack(const char* _pName);
	CAttack& GetAttack(int _iAttack); // range-checked
	uint16 GetAttackCode(int _iAttack); // range-checked
	uint8 AdvanceCombo(int _iCombo, uint8 _Position, int _Input);

	// ---- Items and equipment ----
	// An item made from the template and stored in the inventory its identifier names,
	// stacked onto or replacing an item of the same identifier; picked up, and selected
	// when asked. Null when no item could be made or stored.
	CRPG_Object_Item* AddItem(const char* _pTemplate, int _nItems = 1, bool _bSelect = false, int _iContext = 0);
	bool AddItemToInventory(int _iContext, int _iInventory, CRPG_Object* _pObj);
	// Unequips the item wherever it is held, then removes it; false when there is no
	// such item.
	bool RemoveItem(int _iContext, int _Identifier);
	bool RemoveItemByName(int _iOwner, const char* _pName);
	bool ReplaceItemOfType(int _iContext, CRPG_Object_Item* _pItem);
	bool DamageItem(CRPG_Object_Item* _pItem, const CWO_DamageMsg& _Damage, int _iContext);
	CRPG_Object_Item* FindItem(int _Identifier);
	bool HasItem(int _Identifier) { return FindItem(_Identifier) != nullptr; }
	CRPG_Object_Item* FindItemByName(const char* _pName);
	CRPG_Object_Item* FindItemByType(int _Type);
	bool HasItemOfType(int _Type);
	// The hand (0..2) or null.
	CRPG_Object_Item* GetEquippedItem(int _iHand);
	void Equip(int _iHand, CRPG_Object_Item* _pItem, int _iOwner);
	void Unequip(int _iHand, int _iOwner);
	// Codes -1 / -2 unequip hand 0 / 1; -3..-6 equip the selected item of inventory
	// 0..3; any other value is an identifier, selected in its inventory. _iHand -1: the
	// item's natural hand.
	bool SelectItem(int _iOwner, int _Code, int _iHand);
	bool EquipNextItem(int _iOwner, int _iInventory);
	bool EquipSelectedItem(int _iOwner, int _iInventory, int _iHand);
	CRPG_Object_Item* SelectNextItem(int _iOwner, int _iInventory);
	CRPG_Object_Item* SelectPreviousItem(int _iOwner, int _iInventory);
	bool HasSeveralItems(int _iInventory);
	bool ActivateItemObject(CRPG_Object_Item* _pItem, const CMat4Dfp32* _pMat, int _iOwner);
	bool CanSelectItem(CRPG_Object_Item* _pItem, bool _bAllow);
	int GetEquippedItemType();
	bool HasBowEquipped();
	bool HasBow();
	bool HasArrows();
	int GetNumArrows();
	bool CanShootBow();
	bool IsBowActive();
	bool IsAnySlotItemActive();
	bool HasPrayObject();
	bool HasPotion();
	// The sum of the counts of an inventory's items.
	int GetInventoryTotal(int _iInventory);
	int GetInventory6Total() { return GetInventoryTotal(6); }
	int GetPotionTotal() { return GetInventoryTotal(5); }
	int GetAmmoTotal() { return GetInventoryTotal(2); }
	// Codes -3..-6 copy the attach models of the selected item of inventory 0..3 into
	// _pModel; any other code, or no such item, clears it.
	void GetSlotAttachModel(CAutoVar_AttachModel* _pModel, int _Code);
	void NotifyItems(int _Value);
	// Uses the potion of inventory 5 that brings health closest to its maximum.
	void UseBestHealthPotion();
	bool ToggleBow(int _iOwner);
	// The weapon is in use while an item in one of the hands is activated.
	bool IsUsingWeapon();
	// The character starts dying: every activated hand item is deactivated for owner
	// _iObject and no skill stays active.
	void OnCharDeath(int _iObject);

	// ---- Specials and weapon types, as the anim graph and the press handling ask ----
	// A special (skill slot) is available once learned, ready when its current level
	// can also be paid. Slots outside the skill list are neither.
	bool IsSpecialAvailable(int _iSpecial);
	bool CanUseSpecial(int _iSpecial);
	// How many times the special's current level can be paid from the mana and
	// stamina left (1 for a level without costs); 0 when it cannot be used.
	int GetSpecialCharges(int _iSpecial);
	// Pays the special _nTimes times (stopping when it cannot be paid) and makes it the
	// active skill; the number of uses paid.
	int UseSpecial(int _iSpecial, int _nTimes);
	// The weapon type in the hands, the ammunition type reading as the bow.
	int GetCurrentWeaponType();
	// An item of the weapon type (the bow: of inventory 3), or null.
	CRPG_Object_Item* FindWeaponOfType(int _Type);
	// Equips the item of the weapon type for owner _iOwner; false when there is none.
	bool SelectWeaponType(int _iOwner, int _Type);

private:
	// Unequips every hand and the bow slot that hold the item.
	void UnequipEverywhere(CRPG_Object_Item* _pItem, int _iOwner);
	// The item unequipped and taken out of its inventory, its registry entry left.
	bool TakeOutOfInventory(int _iOwner, int _Identifier);
	// The same for that very object (items may share an identifier); false when it is
	// in none of the inventories.
	bool TakeOutOfInventory(int _iOwner, CRPG_Object_Item* _pItem);
	CRPG_Object_Item* GetSelectedOf(int _iInventory);
	fp32 GetHealthFactor() const;
};

typedef TPtr<CRPG_Object_Char> spCRPG_Object_Char;

#endif
