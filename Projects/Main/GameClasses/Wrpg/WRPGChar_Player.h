// CRPG_Object_Char_Player: the RPG character of the human player (RPGCLASS
// "Char_Player"). Beside what every character does it keeps fight statistics, mirrors
// its inventory, skills and status into client 0's game-state registry
// ("WCLIENT_REG_GAMESTATE") for the game's windows, restores its items, skill levels,
// health and mana from the saved game ("MAIN_GAME" of the game registry), and makes
// skill 0 active when an item is activated while no skill is.
//
// Main thread only.
#ifndef WRPGCHAR_PLAYER_H
#define WRPGCHAR_PLAYER_H

#include "WRPGChar.h"

class CRPG_Object_Char_Player : public CRPG_Object_Char
{
	MRTC_DECLARE;

public:
	// The fight statistics, in this order.
	enum
	{
		STAT_ATTACKS = 0, // "NUM_ATCK": nothing in the game counts it; kept as read
		STAT_BLOCKS,      // "NUM_BLCK"
		STAT_HITSTAKEN,   // "NUM_HITTAKE"
		STAT_HITSGIVEN,   // "NUM_HITGIVE"
		NUM_STATS,
		NUM_RANKS = 7,
	};
	static const char* const ms_lpStatNames[NUM_STATS];
	// The rank titles of the armour skill's levels 0..6, lowest first.
	static const char* const ms_lpRankTitles[NUM_RANKS];

	class CStats
	{
	public:
		int32 m_lCounters[NUM_STATS] = {0, 0, 0, 0};
		void Clear();
		void Add(int _i) { m_lCounters[_i]++; }
		void Set(int _i, int32 _Value) { m_lCounters[_i] = _Value; }
		int32 Get(int _i) const { return m_lCounters[_i]; }
		// Each counter from its key (0 when missing); nothing for a null registry.
		void Read(const CRegistry* _pReg);
		void Write(CRegistry* _pReg) const;
	};

	CStats m_Stats;
	int32 m_StatusWord;
	bool m_bStatusFlag;

	CRPG_Object_Char_Player();

	// The character's creation, then: the player flag, a fresh "INVENTORY" node in the
	// game-state registry, "use_generic" again, SKILL_MELEE at level 2.
	void OnCreate() override;
	// The character's, then the skill list for the client, then what the saved game
	// holds (items and the equipped weapon type, skill levels but the armour's, health
	// and mana); the default weapon when inventory 0 is still empty.
	void OnFinishEvalKeys() override;

	mint SendDamage(CWO_DamageMsg& _Damage, int _iTarget, int _iSender) override;
	void OnBlock(int _Arg) override;
	void ReceiveDamage(int _Damage, int _DamageType, int _Ignored) override;
	void ReadStats(CRegistry* _pReg) override;
	void WriteStats(CRegistry* _pReg) override;
	bool ActivateItem(int _Identifier, const CMat4Dfp32* _pMat, int _iOwner) override;
	bool DeactivateItem(int _Identifier, const CMat4Dfp32* _pMat, int _iOwner) override;
	bool ActivateItemInSlot(int _iInventory, const CMat4Dfp32* _pMat, int _iOwner) override;
	bool DeactivateItemInSlot(int _iInventory, const CMat4Dfp32* _pMat, int _iOwner) override;

	// Appends one child per skill slot 3..22: the skill's name, keys "ID", "CURLVL",
	// "PRICE" (0).
	void WriteSkillList(CRegistry* _pReg);
	// The saved-state children a game mode stores into "MAIN_GAME": the items by name
	// with their counts and "WEAPONTYPE_EQUIPPED"; the skill levels by name; "Health"
	// and "Mana". Nothing for a null registry.
	void WriteItems(CRegistry* _pReg);
	void WriteSkillLevels(CRegistry* _pReg);
	void WriteHealthMana(CRegistry* _pReg);
	// Each skill slot 3..22 from the registry's integer under its name (0 when
	// missing; negative leaves a level, too large gives the last).
	void ReadSkillLevels(const CRegistry* _pReg);

	// The name a skill slot is written under: the name of the key that defined the
	// skill, or the slot's own name for a skill no key defined, so that no entry is
	// written without a name.
	CStr GetSkillRegName(int _iSkill);
};

typedef TPtr<CRPG_Object_Char_Player> spCRPG_Object_Char_Player;

#endif
