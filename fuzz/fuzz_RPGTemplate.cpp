// Arbitrary template keys for the role-playing classes (item, inventory, character,
// weapon, potion, divine item, shield, arrow): the first byte picks the class, the
// rest is registry text of the template's keys; a top-level "SKILLS" node becomes the
// server's skill definitions. The template is precached, made into an object, and the
// object is put through its operations; an item is also given to a character, which
// equips, uses, damages and removes it. Any fault must be a CCException.
#include "FuzzWorldData.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"
#include "WServer_Core.h"
#include "Wrpg/WRPGArrow.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGPotion.h"
#include "Wrpg/WRPGWeapon.h"
#include "WDamageMsg.h"

#include <vector>

namespace
{
const char* const g_lpRPGTemplateClasses[] = {"Item", "Inventory", "Char", "Weapon", "Potion", "Divine", "Shield", "Arrow"};

// The templates every input has besides its own: the character's inventories and
// use item, and a character to hold the input's item.
const char g_RPGBaseTemplates[] = R"(
*use_generic
{
	*RPGCLASS "Item"
	*ITEMID 0x7001
}
*Holder
{
	*RPGCLASS "Char"
	*HEALTH 50
}
)";

CWorld_ServerCore* RPGTemplateServer()
{
	static TPtr<CWorld_ServerCore> s_spServer;
	if (!s_spServer)
	{
		// The resource manager wants the system console; a run of this target alone
		// has none until it makes one.
		static TPtr<CConsole> s_spCon;
		if (!s_spCon && !MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE"))
		{
			s_spCon = new CConsole;
			s_spCon->Create(64, CStr("SYSTEM.CONSOLE"));
			MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(s_spCon.Get()), "SYSTEM.CONSOLE");
		}
		CWorldDataCore* pWData = Fuzz_WorldData();
		if (!pWData)
			return nullptr;
		spCRegistry spGame = new CRegistry_Dynamic;
		spGame->CreateDir("MAIN_GAME")->AddKey("GAME_DIFFICULTY", "2");
		TPtr<CWorld_ServerCore> spServer = new CWorld_ServerCore;
		spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, spGame, pWData);
		s_spServer = spServer;
	}
	return s_spServer;
}

// The server's templates and skills for this input.
void SetTemplates(CWorld_ServerCore* _pServer, spCRegistry _spInput, const char* _pClass)
{
	CRegistry* pServerReg = _pServer->Registry_GetServer();
	pServerReg->DeleteKey("RPGTEMPLATES");
	pServerReg->DeleteKey("SKILLS");
	spCRegistry spTemplates = new CRegistry_Dynamic;
	spTemplates->XRG_Parse(g_RPGBaseTemplates, g_RPGBaseTemplates, int(sizeof(g_RPGBaseTemplates) - 1), CStr());
	spTemplates->RenameThisKey("RPGTEMPLATES");
	if (CRegistry* pSkills = _spInput->FindChild("SKILLS"))
	{
		spCRegistry spSkills = pSkills->Duplicate();
		_spInput->DeleteKey("SKILLS");
		pServerReg->AddReg(spSkills);
	}
	_spInput->DeleteKey("RPGCLASS");
	_spInput->AddKey("RPGCLASS", _pClass);
	_spInput->RenameThisKey("Fuzz");
	spTemplates->AddReg(_spInput);
	pServerReg->AddReg(spTemplates);
}

void ExerciseItem(CRPG_Object_Item* _pItem, CRPG_Object_Char* _pChar)
{
	CWO_DamageMsg Damage(30, DAMAGETYPE_SLASH);
	_pItem->OnDamage(Damage, 0);
	_pItem->MergeClientFlags(0xFF);
	_pItem->UpdateAttachModel(1, 0.5f, 0, 3);
	_pItem->WorldUse(0, 0, 0, _pChar);
	_pItem->OnProcess(_pChar, nullptr, 0);
	_pItem->Activate(_pChar, nullptr, 0);
	_pItem->Deactivate(_pChar, nullptr, 0);
	_pItem->AddNumItems(3);
	_pItem->RemoveNumItems(1);
	if (CRPG_Object_Arrow* pArrow = dynamic_cast<CRPG_Object_Arrow*>(_pItem))
		for (int i = 0; i < 4; i++)
			pArrow->OnProcess(_pChar, nullptr, 0);
	_pItem->Dump(0);
}

void ExerciseChar(CRPG_Object_Char* _pChar)
{
	_pChar->OnProcess(_pChar, nullptr, 0);
	for (int i = 0; i < _pChar->GetNumSkills(); i++)
	{
		_pChar->GetUsableSkillLevel(i);
		_pChar->PaySkill(i);
		_pChar->GetSkillLevelReg(i, 1);
		_pChar->BuySkill(i);
		_pChar->UseSkill(i);
	}
	_pChar->AddStamina(5.0f);
	_pChar->AddMana(5);
	for (int Code = -6; Code <= -1; Code++)
		_pChar->SelectItem(0, Code, -1);
	for (int i = 0; i < 3; i++)
		_pChar->EquipNextItem(0, i);
	_pChar->ToggleBow(0);
	_pChar->ToggleBow(0);
	_pChar->UseBestHealthPotion();
	_pChar->CanShootBow();
	_pChar->IsAnySlotItemActive();
	for (int i = 0; i < CRPG_Object_Char::NUM_INVENTORIES; i++)
	{
		_pChar->ActivateItemInSlot(i, nullptr, 0);
		_pChar->DeactivateItemInSlot(i, nullptr, 0);
	}
	CWO_DamageMsg Damage(500, DAMAGETYPE_PIERCE);
	for (int i = 0; i < 3; i++)
		if (CRPG_Object_Item* pHeld = _pChar->GetEquippedItem(i))
			_pChar->DamageItem(pHeld, Damage, 0);
	// Every item out again, by identifier.
	for (int i = 0; i < CRPG_Object_Char::NUM_INVENTORIES; i++)
		if (CRPG_Object_Inventory* pInventory = _pChar->GetInventory(i))
			while (pInventory->GetNumItems() > 0)
			{
				CRPG_Object_Item* pItem = pInventory->GetItem(0);
				if (!pItem || !_pChar->RemoveItem(0, pItem->GetIdentifier()))
					pInventory->RemoveItem(_pChar, 0);
			}
	for (int i = 0; i < 3; i++)
		_pChar->GetEquippedItem(i);
	_pChar->Dump(0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size < 1 || _Size > (1 << 14))
		return 0;
	CWorld_ServerCore* pServer = RPGTemplateServer();
	if (!pServer)
		return 0;
	const size_t nClasses = sizeof(g_lpRPGTemplateClasses) / sizeof(g_lpRPGTemplateClasses[0]);
	const char* pClass = g_lpRPGTemplateClasses[_pData[0] % nClasses];
	try
	{
		if (!pServer->GetMapData())
			pServer->World_Init("Fuzz", 0);
		spCRegistry spInput = new CRegistry_Dynamic;
		std::vector<char> lText(_pData + 1, _pData + _Size);
		lText.push_back(0);
		spInput->XRG_Parse(lText.data(), lText.data(), int(_Size - 1), CStr());
		SetTemplates(pServer, spInput, pClass);

		CRPG_Object::IncludeRPGTemplate("Fuzz", pServer->GetMapData(), pServer, (_pData[0] & 8) != 0);
		spCRPG_Object spObj = CRPG_Object::CreateObject("Fuzz", pServer);
		spCRPG_Object spHolderObj = CRPG_Object::CreateObject("Holder", pServer);
		spCRPG_Object_Char spHolder = dynamic_cast<CRPG_Object_Char*>(spHolderObj.Get());
		if (!spObj || !spHolder)
			return 0;
		if (CRPG_Object_Item* pItem = dynamic_cast<CRPG_Object_Item*>(spObj.Get()))
		{
			ExerciseItem(pItem, spHolder);
			// The same template held by a character, twice (stacked or replaced).
			if (CRPG_Object_Item* pHeld = spHolder->AddItem("Fuzz", 2, true, 0))
				spHolder->SelectItem(0, pHeld->GetIdentifier(), -1);
			spHolder->AddItem("Fuzz", 1, true, 0);
			ExerciseChar(spHolder);
		}
		else if (CRPG_Object_Char* pChar = dynamic_cast<CRPG_Object_Char*>(spObj.Get()))
			ExerciseChar(pChar);
		else if (CRPG_Object_Inventory* pInventory = dynamic_cast<CRPG_Object_Inventory*>(spObj.Get()))
		{
			pInventory->SelectNext();
			pInventory->SelectPrevious();
			pInventory->GetSelectedItem();
			pInventory->OnProcess(spHolder, nullptr, 0);
			pInventory->ForEachItem(1, spHolder);
		}
	}
	catch (CCException&)
	{
	}
	return 0;
}
