// The item handler: the wrappers of the character's item inventory, the current item,
// the stepping of the item selection towards a wanted kind, and the shield's memory of
// its last hit.
#include "AI_ItemHandler.h"

#include "AICore.h"
#include "AI_WrapperList.h"
#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGInventory.h"

namespace
{
// Null comes back both for a missing character and for an inventory 1 of another class, so callers
// test just the one result.
CRPG_Object_Inventory* ItemInventoryOf(CWObject_Interface_AI* _pChar)
{
	return _pChar ? dynamic_cast<CRPG_Object_Inventory*>(_pChar->AI_GetRPGInventory(1)) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Item
// ---------------------------------------------------------------------------------
CAI_Item::CAI_Item(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type)
	: m_pAI(_pAI), m_spItem(_pItem), m_Type(_Type), m_UseCounter(-1)
{
}

CAI_Item::~CAI_Item() = default;

CAI_Item* CAI_Item::GetDefault()
{
	// Never released: the default answers for a missing item for the whole run.
	static CAI_Item* s_pDefault = [] {
		// With neither item nor core, IsValid stays false, so OnUse, OnSelect and OnRefresh on the
		// default return without touching a device.
		CAI_Item* p = new CAI_Item(nullptr, nullptr, TYPE_UNKNOWN);
		// This reference belongs to the static pointer itself, so a counted pointer that briefly
		// holds the default cannot bring its count to zero.
		p->MRTC_AddRef();
		return p;
	}();
	return s_pDefault;
}

void CAI_Item::SetAI(CAI_Core* _pAI)
{
	m_pAI = _pAI;
	OnReset();
}

bool CAI_Item::IsValid()
{
	return m_spItem && m_pAI && m_pAI->IsValid(false);
}

void CAI_Item::OnReset()
{
	m_UseCounter = -1;
}

// Counts refreshes since OnUse while the character's attribute 2 stays non-zero: 0, 1, 2 and so
// on, then back to -1 once it reads 0. At -1 nothing is counted until the next OnUse.
void CAI_Item::OnRefresh()
{
	if (!IsValid())
		return;
	if (m_UseCounter != -1)
		m_UseCounter = m_pAI->m_pCharacter->AI_GetRPGAttribute(2) ? m_UseCounter + 1 : -1;
}

void CAI_Item::GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo*)
{
	_Est.Clear();
}

void CAI_Item::OnUse(CAI_AgentInfo* _pAgent)
{
	if (!IsValid())
		return;
	m_UseCounter = 0;
	// An item may be used without an agent; then no focus point is handed over before the device
	// is triggered.
	if (CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr)
	{
		const CVec3Dfp32 Focus = m_pAI->GetFocusPoint(pAgent);
		m_pAI->OnStub27(&Focus);
	}
	m_pAI->m_DeviceItem.Use(1, -1);
}

// The request names the kind, not this very item, so with two wrappers of one type the handler may
// settle on the other.
void CAI_Item::OnSelect()
{
	if (IsValid() && m_pAI->m_DeviceItem.IsAvailable())
		m_pAI->m_Items.SelectItemType(m_Type);
}

void CAI_Item::GetActivateMatrix(CMat4Dfp32& _Mat)
{
	if (!IsValid())
		return;
	_Mat = m_pAI->m_pCharacter->m_LinkedPos;
	// Orientation comes from the character while row 3, the position, is replaced by its aim
	// point. An invalid wrapper leaves _Mat as the caller passed it.
	_Mat.SetRow(3, CAI_Core::GetAimPoint(m_pAI->m_pCharacter));
}

int CAI_Item::GetCount()
{
	return m_spItem ? m_spItem->GetNumItems() : 0;
}

// ---------------------------------------------------------------------------------
// CAI_Item_Shield
// ---------------------------------------------------------------------------------
void CAI_Item_Shield::OnShieldHit(int _Flag)
{
	// A zero flag restarts the tick count, yet WasHitWithin still answers false, because it needs
	// both.
	m_HitFlag = _Flag;
	m_TicksSinceHit = 0;
}

bool CAI_Item_Shield::WasHitWithin(int _Ticks) const
{
	return m_HitFlag && m_TicksSinceHit != -1 && m_TicksSinceHit <= _Ticks;
}

void CAI_Item_Shield::OnRefresh()
{
	if (IsValid() && m_TicksSinceHit != -1)
	{
		m_TicksSinceHit++;
		// A hit is remembered up to tick count 100 and forgotten at 101, so asking WasHitWithin
		// for more than 100 ticks gains nothing.
		if (m_TicksSinceHit > 100)
		{
			m_TicksSinceHit = -1;
			m_HitFlag = 0;
		}
	}
	CAI_Item::OnRefresh();
}

void CAI_Item_Shield::GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent)
{
	_Est.Clear();
	if (!IsValid() || !_pAgent)
		return;
	CWObject_Interface_AI* pChar = m_pAI->m_pCharacter;
	CWObject_Interface_AI* pAgent = _pAgent->GetAgent();
	if (pChar->AI_GetRPGAttribute(2) != 0 || !pAgent || !m_pAI->IsValidAgent(pAgent->m_iObject))
		return;
	// The item in the character's hand is tested for the flag, not the one this wrapper holds.
	CRPG_Object_Item* pHeld = dynamic_cast<CRPG_Object_Item*>(pChar->AI_GetRPGItem(0));
	if (pHeld && (pHeld->GetFlags() & 0x4000))
		_Est.Set(CAI_ActionEstimate::VALUE_DEFENSIVE, 100);
}

// ---------------------------------------------------------------------------------
// CAI_ItemHandler
// ---------------------------------------------------------------------------------
CAI_ItemHandler::CAI_ItemHandler(CAI_Core* _pAI)
	: m_pAI(_pAI), m_iCurrent(0), m_bNeedsUpdate(1), m_WantedType(0), m_iSearchStart(0)
{
}

void CAI_ItemHandler::SetAI(CAI_Core* _pAI)
{
	m_pAI = _pAI;
	// The wrappers carry the previous core's pointer, so they are dropped, and both indices
	// restart with the empty list.
	m_lspItems.clear();
	m_iCurrent = 0;
	m_iSearchStart = 0;
	m_bNeedsUpdate = 1;
}

int CAI_ItemHandler::GetItemType(const CStr& _Name)
{
	// GetStrSep takes the leading piece off Rest at each call, so the order of these two calls
	// matters. "potion_healing_big" gives POTION and HEALING, hence 6; "potion_mana" gives 5.
	CStr Rest = _Name.UpperCase();
	const CStr First = Rest.GetStrSep("_");
	const CStr Second = Rest.GetStrSep("_");
	if (First == "SHIELD")
		return CAI_Item::TYPE_SHIELD;
	if (First == "AMMO")
		return CAI_Item::TYPE_AMMO;
	if (First == "POTION")
		return (Second == "HEALING") ? CAI_Item::TYPE_POTION_HEALING : CAI_Item::TYPE_POTION;
	if (First == "ARMOUR")
		return CAI_Item::TYPE_ARMOUR;
	return CAI_Item::TYPE_UNKNOWN;
}

int CAI_ItemHandler::GetItemTypeOf(CRPG_Object_Item* _pItem)
{
	return _pItem ? GetItemType(_pItem->m_AIType) : 0;
}

CAI_Item_Shield* CAI_ItemHandler::AsShield(CAI_Item* _pItem)
{
	return (_pItem && _pItem->GetType() == CAI_Item::TYPE_SHIELD) ? dynamic_cast<CAI_Item_Shield*>(_pItem) : nullptr;
}

spCAI_Item CAI_ItemHandler::CreateItem(CRPG_Object_Item* _pItem)
{
	if (!m_pAI || !_pItem)
		return nullptr;
	// Unknown kinds are wrapped as well, which lets OnRefresh compare the number of wrappers with
	// the inventory's count.
	const int Type = GetItemTypeOf(_pItem);
	if (Type == CAI_Item::TYPE_SHIELD)
		return new CAI_Item_Shield(m_pAI, _pItem, Type);
	return new CAI_Item(m_pAI, _pItem, Type);
}

// Never null, so callers chain calls on the result without a test. An index out of range or an
// empty entry ends at the default wrapper.
CAI_Item* CAI_ItemHandler::GetItem()
{
	if (m_iCurrent >= 0 && m_iCurrent < GetNumItems() && m_lspItems[size_t(m_iCurrent)])
		return m_lspItems[size_t(m_iCurrent)];
	return CAI_Item::GetDefault();
}

int CAI_ItemHandler::FindWrapper(CRPG_Object_Item* _pItem)
{
	return AI_FindWrapper(m_lspItems, _pItem, m_iSearchStart);
}

void CAI_ItemHandler::UpdateItems()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return;
	CRPG_Object_Inventory* pInventory = ItemInventoryOf(m_pAI->m_pCharacter);
	// One mark per wrapper, in step with m_lspItems. Wrappers still unmarked after the walk belong
	// to items that left; without an inventory none gets a mark.
	std::vector<uint8> lbSeen(m_lspItems.size(), 0);
	if (pInventory)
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
			if (spCAI_Item spItem = CreateItem(pItem))
			{
				m_lspItems.push_back(spItem);
				// A new wrapper is marked too, or the clean-up below would take it for one whose
				// item is gone.
				lbSeen.push_back(1);
			}
		}

	// Both indices go along because removing wrappers shifts the positions they refer to.
	AI_KeepSeenWrappers(m_lspItems, lbSeen, m_iCurrent, m_iSearchStart);
	m_bNeedsUpdate = 0;
}

// When no wrapper is valid, m_iCurrent keeps its value.
void CAI_ItemHandler::SelectFirstValid()
{
	for (int i = 0; i < GetNumItems(); i++)
		if (m_lspItems[size_t(i)]->IsValid())
		{
			m_iCurrent = i;
			return;
		}
}

void CAI_ItemHandler::SelectFirstValidItem()
{
	UpdateItems();
	SelectFirstValid();
}

void CAI_ItemHandler::OnRefresh()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return;
	if (CRPG_Object_Inventory* pInventory = ItemInventoryOf(m_pAI->m_pCharacter))
	{
		// A wanted kind is looked for among the items actually held, so a change of
		// the inventory is taken in at once while one is wanted.
		const bool bCountChanged = GetNumItems() != pInventory->GetNumItems();
		// With nothing wanted, a changed count waits for a tick divisible by 20: a change at tick
		// 45 is taken in at 60. A swap that leaves the count equal relies on SetNeedsUpdate.
		if (m_bNeedsUpdate || (bCountChanged && (m_pAI->m_iAITick % 20 == 0 || m_WantedType != 0)))
			UpdateItems();
	}
	if (!m_lspItems.empty())
	{
		// Tested after the update, which may have moved or emptied the list.
		const bool bHasCurrent = m_iCurrent >= 0 && m_iCurrent < GetNumItems();
		if (!(bHasCurrent && m_lspItems[size_t(m_iCurrent)]->IsValid()))
		{
			if (bHasCurrent)
				m_lspItems[size_t(m_iCurrent)]->OnReset();
			SelectFirstValid();
		}
	}
	GetItem()->OnRefresh();
	if (m_WantedType != 0)
	{
		// One step per refresh while another kind is current. The wish is cleared when the kind is
		// reached or no wrapper of it is left, so stepping does not go on for an item that is
		// gone.
		if (m_WantedType != GetItem()->GetType() && FindItemOfType(m_WantedType))
			m_pAI->m_DeviceItem.Use(2, -1);
		else
			m_WantedType = 0;
	}
}

CAI_Item* CAI_ItemHandler::FindItemOfType(int _Type)
{
	CAI_Item* pCurrent = GetItem();
	// The item test keeps out the default wrapper, whose type 0 would otherwise match a search for
	// unknown items.
	if (pCurrent->GetItem() && pCurrent->GetType() == _Type)
		return pCurrent;
	for (const spCAI_Item& spItem : m_lspItems)
		if (spItem->GetType() == _Type)
			return spItem;
	return nullptr;
}

// True means the kind is in hand or the first step was sent; OnRefresh carries on from
// m_WantedType.
bool CAI_ItemHandler::SelectItemType(int _Type)
{
	if (!m_pAI)
		return false;
	if (GetItem()->GetItem() && GetItem()->GetType() == _Type)
		return true;
	if (!FindItemOfType(_Type))
		return false;
	m_WantedType = _Type;
	m_pAI->m_DeviceItem.Use(2, -1);
	return true;
}

// True means a shield is current or a valid one is held. Whether a step starts now depends on the
// device test in OnSelect.
bool CAI_ItemHandler::SelectShield()
{
	if (GetItem()->GetType() == CAI_Item::TYPE_SHIELD)
		return true;
	for (const spCAI_Item& spItem : m_lspItems)
		if (spItem->GetType() == CAI_Item::TYPE_SHIELD && spItem->IsValid())
		{
			spItem->OnSelect();
			return true;
		}
	return false;
}
