// The AI's view of its character's non-weapon items: shields, ammunition, potions and
// armour of the item inventory (1).
//
// CAI_ItemHandler, a member of the core, keeps one wrapper per item, tracks which one
// is current and steps the character's item selection, one item a tick, until a
// wanted kind of item is in hand. The shield wrapper remembers when the shield was
// last hit. Item use and item changes go through the item device.
//
// A wrapper holds its item by reference, so an item used up or destroyed while
// wrapped stays alive until its wrapper goes; the handler drops the wrappers of items
// that left the inventory at its next update. Main thread only.
#ifndef AI_ITEMHANDLER_H
#define AI_ITEMHANDLER_H

#include "AI_Action.h"

#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

#include <vector>

class CAI_Core;
class CAI_AgentInfo;
class CRPG_Object_Item;

class CAI_Item : public CReferenceCount
{
public:
	enum
	{
		TYPE_UNKNOWN = 0,
		TYPE_SHIELD = 1,
		TYPE_AMMO = 3,
		TYPE_POTION = 5,
		TYPE_POTION_HEALING = 6,
		TYPE_ARMOUR = 8,
	};

	CAI_Core* m_pAI;                 // not owned
	TPtr<CRPG_Object_Item> m_spItem; // kept alive while wrapped
	int32 m_Type;
	int32 m_UseCounter;              // -1: not in use

	CAI_Item(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type);
	~CAI_Item();

	// ---- Virtual operations, in slot order --------------------------------------
	virtual void OnReset();
	virtual void OnRefresh();
	virtual void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent);
	virtual void OnUse(CAI_AgentInfo* _pAgent);
	virtual void OnSelect();
	// An item and a valid core (without the alive test).
	virtual bool IsValid();
	virtual void GetActivateMatrix(CMat4Dfp32& _Mat);
	// The item's count, 0 without one.
	virtual int GetCount();

	int GetType() const { return m_Type; }
	CRPG_Object_Item* GetItem() const { return m_spItem; }
	int GetUseCounter() const { return m_UseCounter; }
	void SetAI(CAI_Core* _pAI);
	bool IsShield() const { return m_Type == TYPE_SHIELD; }
	bool IsAmmo() const { return m_Type == TYPE_AMMO; }
	// The wrapper with no item and no core that answers for a missing item.
	static CAI_Item* GetDefault();
};
typedef TPtr<CAI_Item> spCAI_Item;

class CAI_Item_Shield : public CAI_Item
{
public:
	int32 m_HitFlag;
	int32 m_TicksSinceHit; // -1: no hit remembered

	CAI_Item_Shield(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type)
		: CAI_Item(_pAI, _pItem, _Type), m_HitFlag(0), m_TicksSinceHit(-1)
	{
	}

	void OnRefresh() override;
	// Defensive 100 against a valid agent while the character holds a blocking item
	// and is not busy with an attack.
	void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent) override;

	void OnShieldHit(int _Flag);
	// A remembered hit at most _Ticks ticks ago.
	bool WasHitWithin(int _Ticks) const;
};

class CAI_ItemHandler
{
public:
	CAI_Core* m_pAI; // not owned
	std::vector<spCAI_Item> m_lspItems;
	int32 m_iCurrent;
	uint8 m_bNeedsUpdate;
	int32 m_WantedType; // 0: none
	int32 m_iSearchStart;

	explicit CAI_ItemHandler(CAI_Core* _pAI = nullptr);

	// Sets the core, empties the list and marks an update needed.
	void SetAI(CAI_Core* _pAI);
	void SetNeedsUpdate() { m_bNeedsUpdate = 1; }
	// A new wrapper (a shield wrapper for type 1); null without core or item.
	spCAI_Item CreateItem(CRPG_Object_Item* _pItem);
	// The current wrapper, or the default wrapper when there is none.
	CAI_Item* GetItem();
	// Wraps every new item of inventory 1 and drops the wrappers of items that left it.
	void UpdateItems();
	void SelectFirstValidItem();
	void OnRefresh();
	CAI_Item* FindItemOfType(int _Type);
	bool SelectItemType(int _Type);
	bool SelectShield();
	int GetNumItems() const { return int(m_lspItems.size()); }

	// "SHIELD" 1, "AMMO" 3, "POTION_HEALING" 6, other "POTION" 5, "ARMOUR" 8, else 0
	// (upper-cased, split at "_").
	static int GetItemType(const CStr& _Name);
	static int GetItemTypeOf(CRPG_Object_Item* _pItem);
	static CAI_Item_Shield* AsShield(CAI_Item* _pItem);

private:
	int FindWrapper(CRPG_Object_Item* _pItem);
	void SelectFirstValid();
};

#endif
