/*
 * Turns registry keys into amounts that restorative items hand to a character when used. Key
 * evaluation has to come before use, because the amounts start at 0 and the use path only reads
 * them. Potions and divine items share one helper for use and differ in the healing kind they pass
 * and in whether difficulty scales the amount. The shield adds nothing to the base item's setup.
 */
#include "WRPGPotion.h"

#include "WRPGChar.h"
#include "WRPGUtil.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Potion, CRPG_Object_Item);
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Divine, CRPG_Object_Item);
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Shield, CRPG_Object_Item);

// The factors do not fall steadily: 4 gives 0.5, more than the 0.4 of 3.
fp32 RPG_GetPotionFactor(int _Difficulty)
{
	switch (_Difficulty)
	{
	case 0: return 1.6f;
	case 2: return 0.7f;
	case 3: return 0.4f;
	case 4: return 0.5f;
	default: return 1.0f;
	}
}

namespace
{
// The amount given to the user's character with the healing kind; the console error
// and true without a character.
bool UseOnCharacter(CRPG_Object_Item* _pItem, int _Amount, int _Kind, int _iUser, CRPG_Object* _pUser)
{
	CRPG_Object_Char* pChar = CRPG_Object_Item::IsCharacter(_pUser);
	if (!pChar)
	{
		ConsoleWrite("ERROR: (CRPG_Object_Potion::WorldUse) Couldn't get CRPG_Object_Char*");
		return true;
	}
	pChar->ReceiveHealing(_Amount, _Kind, _iUser);
	// Without the consume flag the count stays as it was, so the item can be used again.
	if (_pItem->GetFlags() & RPG_ITEM_FLAGS_CONSUME)
		_pItem->RemoveNumItems(1);
	return _pItem->GetNumItems() > 0;
}
} // namespace

// ---------------------------------------------------------------------------------
CRPG_Object_Potion::CRPG_Object_Potion() { CRPG_Object_Potion::OnCreate(); }

void CRPG_Object_Potion::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CRPG_Object_Item::OnIncludeTemplate(_pTemplate, _pMapData, _pWServer);
}

void CRPG_Object_Potion::OnCreate()
{
	// The base runs first so that its defaults cannot replace the potion's own values set below.
	CRPG_Object_Item::OnCreate();
	m_HealthAmount = 0;
	m_ItemType = RPG_ITEMTYPE_POTION;
}

bool CRPG_Object_Potion::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey && _pKey->GetThisName() == "POTION_HEALTH")
	{
		// Difficulty 1 has factor 1.0, so the amount stays unscaled when the server, game registry
		// or "MAIN_GAME" is absent.
		int Difficulty = 1;
		if (CRegistry* pGame = m_pWServer ? m_pWServer->Registry_GetGame() : nullptr)
			if (const CRegistry* pMainGame = pGame->FindChild("MAIN_GAME"))
				Difficulty = pMainGame->GetValuei("GAME_DIFFICULTY", 1);
		// Scaling happens once, here; a later difficulty change leaves this amount alone. A key
		// value of 25 at difficulty 2 gives 17.5, stored as 17.
		m_HealthAmount = RPG_FloatToInt(std::floor(fp64(_pKey->GetThisValuei()) * RPG_GetPotionFactor(Difficulty)));
		return true;
	}
	return CRPG_Object_Item::OnEvalKey(_pKey);
}

bool CRPG_Object_Potion::WorldUse(int _iSender, int, int, CRPG_Object* _pUser)
{
	return UseOnCharacter(this, m_HealthAmount, 1, _iSender, _pUser);
}

// ---------------------------------------------------------------------------------
CRPG_Object_Divine::CRPG_Object_Divine() { CRPG_Object_Divine::OnCreate(); }

void CRPG_Object_Divine::OnCreate()
{
	CRPG_Object_Item::OnCreate();
	m_DivineAmount = 0;
}

bool CRPG_Object_Divine::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey && _pKey->GetThisName() == "DIVINE_AMOUNT")
	{
		// Taken as written, with no difficulty factor.
		m_DivineAmount = _pKey->GetThisValuei();
		return true;
	}
	return CRPG_Object_Item::OnEvalKey(_pKey);
}

bool CRPG_Object_Divine::WorldUse(int _iSender, int, int, CRPG_Object* _pUser)
{
	return UseOnCharacter(this, m_DivineAmount, 4, _iSender, _pUser);
}

// ---------------------------------------------------------------------------------
void CRPG_Object_Shield::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CRPG_Object_Item::OnIncludeTemplate(_pTemplate, _pMapData, _pWServer);
}

void CRPG_Object_Shield::OnCreate() { CRPG_Object_Item::OnCreate(); }
