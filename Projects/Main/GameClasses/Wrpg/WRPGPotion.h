// Small items. A potion restores health when used, scaled by the game's difficulty at
// the time it is made; a divine item restores the second attribute (the divine
// power); a shield is a plain item (its blocking is the character's business).
//
// Main thread only.
#ifndef WRPGPOTION_H
#define WRPGPOTION_H

#include "WRPGItem.h"

// The potion factor of a "GAME_DIFFICULTY": 1.6, 1.0, 0.7, 0.4, 0.5 for 0 to 4, 1.0
// for any other value.
fp32 RPG_GetPotionFactor(int _Difficulty);

class CRPG_Object_Potion : public CRPG_Object_Item
{
	MRTC_DECLARE;

public:
	int32 m_HealthAmount;

	CRPG_Object_Potion();
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	// The item's defaults, amount 0, item type potion.
	void OnCreate() override;
	// "POTION_HEALTH": the amount times the difficulty factor of the game registry's
	// "MAIN_GAME" (1.0 without it), rounded down.
	bool OnEvalKey(const CRegistry* _pKey) override;
	int GetCategory() override { return 6; }
	// The amount heals the user's character (kind 1); a consumable potion loses one.
	// Without a character: "ERROR: (CRPG_Object_Potion::WorldUse) Couldn't get
	// CRPG_Object_Char*" and true. Otherwise true while items remain.
	bool WorldUse(int _iSender, int _iTarget, int _Param, CRPG_Object* _pUser) override;
};

class CRPG_Object_Divine : public CRPG_Object_Item
{
	MRTC_DECLARE;

public:
	int32 m_DivineAmount;

	CRPG_Object_Divine();
	void OnCreate() override;
	// "DIVINE_AMOUNT": the amount.
	bool OnEvalKey(const CRegistry* _pKey) override;
	// As the potion's, for the second attribute (kind 4).
	bool WorldUse(int _iSender, int _iTarget, int _Param, CRPG_Object* _pUser) override;
};

class CRPG_Object_Shield : public CRPG_Object_Item
{
	MRTC_DECLARE;

public:
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	void OnCreate() override;
};

#endif
