// The weapon handler: the wrappers of the character's weapon items, kept in step with
// its weapon inventories, the current weapon and the choice of a weapon to wield.
#include "AI_WeaponHandler.h"

#include "AICore.h"
#include "AI_WrapperList.h"
#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGInventory.h"
#include "Wrpg/WRPGWeapon.h"

#include <algorithm>

namespace
{
// The weapon inventories, in the order they are searched.
const int g_liWeaponInventories[2] = {0, 3};

// Null for a missing character, a missing inventory or an object of another class, so callers need
// only one test.
CRPG_Object_Inventory* InventoryOf(CWObject_Interface_AI* _pChar, int _iInventory)
{
	return _pChar ? dynamic_cast<CRPG_Object_Inventory*>(_pChar->AI_GetRPGInventory(_iInventory)) : nullptr;
}
} // namespace

CAI_WeaponHandler::CAI_WeaponHandler(CAI_Core* _pAI)
	: m_pAI(_pAI), m_iCurrent(0), m_bNeedsUpdate(1), m_bPreferRanged(0), m_iSearchStart(0), m_iMeleeRef(0),
	  m_LastManoeuvre(0)
{
}

// The wrappers hold the old core's pointer, so they are dropped rather than rebound. The update
// flag makes the next refresh build new ones.
void CAI_WeaponHandler::SetAI(CAI_Core* _pAI)
{
	m_pAI = _pAI;
	m_lspWeapons.clear();
	m_iCurrent = 0;
	m_iSearchStart = 0;
	m_bNeedsUpdate = 1;
}

// Reads the first two parts of an underscore-separated name, ignoring case: "Melee_Torch" becomes
// MELEE and TORCH and gives type 3. An unknown second part falls back to the general type of its
// group.
int CAI_WeaponHandler::GetWeaponType(const CStr& _Name)
{
	CStr Rest = _Name.UpperCase();
	const CStr First = Rest.GetStrSep("_");
	const CStr Second = Rest.GetStrSep("_");
	if (First == "NONWEAPON")
		return CAI_Weapon::TYPE_NONWEAPON;
	if (First == "MELEE")
	{
		// The position in this table plus 3 is the type, from TORCH at 3 to ACTIONTARGETED at 13,
		// so entries can't be reordered or inserted without changing the type constants too.
		static const char* const s_lpMelee[] = {"TORCH", "BLACKDEMONAXE", "BLACKDEMONRAM", "BLACKDEMONBITE",
			"DEMONGOO1TONGUE", "DEMONGOO1BITE", "DEMONGOO1CLAWS", "DEMONGOO3TONGUE", "DEMONGOO3CLAWS", "SLOTH",
			"ACTIONTARGETED"};
		for (int i = 0; i < int(sizeof(s_lpMelee) / sizeof(s_lpMelee[0])); i++)
			if (Second == s_lpMelee[i])
				return 3 + i;
		return CAI_Weapon::TYPE_MELEE;
	}
	if (First == "RANGED")
	{
		if (Second == "AREA")
			return CAI_Weapon::TYPE_RANGED_AREA;
		if (Second == "CONE")
			return CAI_Weapon::TYPE_RANGED_CONE;
		if (Second == "BLACKDEMONSPEWLAVA")
			return CAI_Weapon::TYPE_RANGED_BLACKDEMONSPEWLAVA;
		if (Second == "BOW")
			return CAI_Weapon::TYPE_RANGED_BOW;
		return CAI_Weapon::TYPE_RANGED;
	}
	return CAI_Weapon::TYPE_UNKNOWN;
}

// Types without a class of their own get the plain CAI_Weapon, which reports itself unusable but
// still keeps the item in the list.
spCAI_Weapon CAI_WeaponHandler::CreateWeapon(CRPG_Object_Item* _pItem)
{
	if (!m_pAI || !_pItem)
		return nullptr;
	const int Type = GetWeaponType(_pItem->m_AIType);
	if (Type >= 2 && Type <= 12)
		return new CAI_Weapon_Melee(m_pAI, _pItem, Type);
	if (Type == CAI_Weapon::TYPE_MELEE_ACTIONTARGETED)
		return new CAI_Weapon_Melee_ActionTargeted(m_pAI, _pItem, Type);
	if (Type == CAI_Weapon::TYPE_RANGED)
		return new CAI_Weapon_Ranged(m_pAI, _pItem, Type);
	if (Type == CAI_Weapon::TYPE_RANGED_BOW)
		return new CAI_Weapon_Bow(m_pAI, _pItem, Type);
	if (Type >= 17 && Type <= 19)
		return new CAI_Weapon_Ranged_AreaEffect(m_pAI, _pItem, Type);
	return new CAI_Weapon(m_pAI, _pItem, Type);
}

// Never null: a missing or out-of-range current weapon yields the shared default, so callers can
// use the result directly.
CAI_Weapon* CAI_WeaponHandler::GetWeapon()
{
	if (m_iCurrent >= 0 && m_iCurrent < GetNumWeapons() && m_lspWeapons[size_t(m_iCurrent)])
		return m_lspWeapons[size_t(m_iCurrent)];
	return CAI_Weapon::GetDefault();
}

int CAI_WeaponHandler::FindWrapper(CRPG_Object_Item* _pItem)
{
	return AI_FindWrapper(m_lspWeapons, _pItem, m_iSearchStart);
}

// Brings the wrapper list in step with both inventories: wrappers whose item is found are marked,
// new weapon items get a wrapper, and the unmarked ones are dropped. Known items keep their
// wrapper and with it their use counter.
void CAI_WeaponHandler::UpdateWeapons()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return;
	CWObject_Interface_AI* pChar = m_pAI->m_pCharacter;
	// One mark per wrapper, at the same index. Each wrapper added below must push its mark as
	// well, or the new weapon would not be kept.
	std::vector<uint8> lbSeen(m_lspWeapons.size(), 0);
	for (int iInventory : g_liWeaponInventories)
	{
		CRPG_Object_Inventory* pInventory = InventoryOf(pChar, iInventory);
		if (!pInventory)
			continue;
		for (int j = 0; j < pInventory->GetNumItems(); j++)
		{
			CRPG_Object_Item* pItem = pInventory->GetItem(j);
			if (!pItem)
				continue;
			const int i = FindWrapper(pItem);
			if (i >= 0)
			{
				if (size_t(i) < lbSeen.size())
					lbSeen[size_t(i)] = 1;
				continue;
			}
			if (!dynamic_cast<CRPG_Object_Weapon*>(pItem))
				continue;
			spCAI_Weapon spWeapon = CreateWeapon(pItem);
			if (spWeapon)
			{
				m_lspWeapons.push_back(spWeapon);
				lbSeen.push_back(1);
				// The actions the game lists for this kind of weapon.
				m_pAI->m_Actions.AddWeaponHandlerActions(spWeapon->GetType());
			}
		}
	}

	// The current and search indices go along because removing entries shifts positions in the
	// list.
	AI_KeepSeenWrappers(m_lspWeapons, lbSeen, m_iCurrent, m_iSearchStart);
	m_bNeedsUpdate = 0;
}

// If nothing is wielded, the current index stays as it was.
void CAI_WeaponHandler::SelectFirstWielded()
{
	for (int i = 0; i < GetNumWeapons(); i++)
		if (m_lspWeapons[size_t(i)]->IsWielded())
		{
			m_iCurrent = i;
			return;
		}
}

void CAI_WeaponHandler::SelectWieldedWeapon()
{
	UpdateWeapons();
	SelectFirstWielded();
}

void CAI_WeaponHandler::OnRefresh()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return;
	if (m_pAI->m_iAITick % 100 == 0)
		m_bNeedsUpdate = 1;
	CWObject_Interface_AI* pChar = m_pAI->m_pCharacter;
	CRPG_Object_Inventory* pInv0 = InventoryOf(pChar, 0);
	CRPG_Object_Inventory* pInv3 = InventoryOf(pChar, 3);
	if (pInv0 && pInv3)
	{
		// The count notices items gained or lost between the periodic updates. A swap that leaves
		// the count equal is only picked up once the update flag is set again.
		if (m_bNeedsUpdate || GetNumWeapons() != pInv0->GetNumItems() + pInv3->GetNumItems())
			UpdateWeapons();
		const bool bHasCurrent = m_iCurrent >= 0 && m_iCurrent < GetNumWeapons();
		// A current weapon that is still wielded stays, even if an earlier wrapper would also
		// qualify; this avoids switching back and forth between weapons of one kind.
		if (!(bHasCurrent && m_lspWeapons[size_t(m_iCurrent)]->IsWielded()))
		{
			// Must run before the new selection, which overwrites the index of the weapon being
			// put away.
			if (bHasCurrent)
				m_lspWeapons[size_t(m_iCurrent)]->OnReset();
			SelectFirstWielded();
		}
	}
	if (m_iCurrent >= 0 && m_iCurrent < GetNumWeapons() && m_lspWeapons[size_t(m_iCurrent)])
		m_lspWeapons[size_t(m_iCurrent)]->OnRefresh();
}

// Torch and non-weapon go by type alone and may be unusable for fighting; the other kinds demand a
// usable weapon.
bool CAI_WeaponHandler::IsCandidate(CAI_Weapon* _pWeapon, int _Kind)
{
	if (!_pWeapon || !_pWeapon->GetItem())
		return false;
	switch (_Kind)
	{
	case KIND_ANY: return !_pWeapon->IsUnusable();
	case KIND_RANGED: return _pWeapon->IsRanged() && !_pWeapon->IsUnusable();
	case KIND_MELEE: return _pWeapon->IsMelee() && !_pWeapon->IsUnusable();
	case KIND_TORCH: return _pWeapon->GetType() == CAI_Weapon::TYPE_MELEE_TORCH;
	case KIND_NONWEAPON: return _pWeapon->GetType() == CAI_Weapon::TYPE_NONWEAPON;
	default: return false;
	}
}

// True means a candidate was found and asked to be wielded, not that the switch took place:
// OnWield does nothing while the weapon device is busy.
bool CAI_WeaponHandler::SelectWeapon(int _Kind)
{
	CAI_Weapon* pBest = nullptr;
	int BestPriority = 0;
	for (const spCAI_Weapon& spWeapon : m_lspWeapons)
	{
		if (!IsCandidate(spWeapon, _Kind))
			continue;
		const int Priority = CAI_Weapon::GetTypePriority(spWeapon->GetType());
		// The strict comparison lets the first of equals win and shuts out priority 0.
		if (Priority > BestPriority)
		{
			pBest = spWeapon;
			BestPriority = Priority;
		}
	}
	if (!pBest)
		return false;
	pBest->OnWield();
	return true;
}

bool CAI_WeaponHandler::SelectBestWeaponFor(CAI_AgentInfo* _pAgent, int _Kind)
{
	CAI_Weapon* pBest = nullptr;
	// Starting at -1 lets a weapon whose best value is 0 still be chosen.
	int BestValue = -1;
	for (const spCAI_Weapon& spWeapon : m_lspWeapons)
	{
		if (!IsCandidate(spWeapon, _Kind))
			continue;
		CAI_ActionEstimate Est;
		// Manoeuvre 0 in the neutral situation puts all weapons on the same footing. Melee weapons
		// give a value only if the agent is the character's current target.
		spWeapon->GetEstimate(Est, _pAgent, 0, CAI_FightSituation::Neutral());
		if (Est.GetMax() > BestValue)
		{
			pBest = spWeapon;
			BestValue = Est.GetMax();
		}
	}
	if (!pBest)
		return false;
	pBest->OnWield();
	return true;
}

// Updates the list first, then returns the identifier of the highest-ranked item, or -1 without
// one. Usability isn't asked, and a non-weapon at 20 beats a ranged weapon at 10.
int CAI_WeaponHandler::GetBestWeaponItem()
{
	UpdateWeapons();
	CAI_Weapon* pBest = nullptr;
	int BestPriority = -1;
	for (const spCAI_Weapon& spWeapon : m_lspWeapons)
	{
		if (!spWeapon->GetItem())
			continue;
		const int Priority = CAI_Weapon::GetTypePriority(spWeapon->GetType());
		if (Priority > BestPriority)
		{
			pBest = spWeapon;
			BestPriority = Priority;
		}
	}
	return pBest ? pBest->GetItem()->GetIdentifier() : -1;
}

// Needs both the character's own answer about a bow and a ranged wrapper. The list is taken as the
// last update left it.
bool CAI_WeaponHandler::HasRangedWeapon()
{
	if (!m_pAI || !m_pAI->IsValid(false) || !m_pAI->m_pCharacter->AI_HasBow())
		return false;
	return std::any_of(m_lspWeapons.begin(), m_lspWeapons.end(), [](const spCAI_Weapon& _sp) { return _sp->IsRanged(); });
}

bool CAI_WeaponHandler::HasMeleeWeapon()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return false;
	return std::any_of(m_lspWeapons.begin(), m_lspWeapons.end(), [](const spCAI_Weapon& _sp) { return _sp->IsMelee(); });
}

// Only a change of preference requests an update, so repeating the call each tick costs nothing.
// No weapon is drawn here; the preference affects which weapon counts as wielded.
void CAI_WeaponHandler::WantRanged()
{
	if (!m_bPreferRanged)
		m_bNeedsUpdate = 1;
	m_bPreferRanged = 1;
}

void CAI_WeaponHandler::WantMelee()
{
	if (m_bPreferRanged)
		m_bNeedsUpdate = 1;
	m_bPreferRanged = 0;
}
