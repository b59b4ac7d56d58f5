// CWObject_Item: an item lying in the world. A physical object that shows the item's
// model with a glimmer effect, settles on the ground, and gives its RPG item to the
// first character that touches it and accepts it (message 0x2001). Map entities place
// pickups by template (RPGOBJECT); characters drop items into new pickups; scripted
// messages fire when the pickup is taken.
//
// Server thread; the render and line handlers run on the client copy.
#ifndef WOBJ_ITEM_H
#define WOBJ_ITEM_H

#include "WObj_Sys/WObj_Physical.h"
#include "WObjects/WObj_SimpleMessage.h"
#include "Wrpg/WRPGCore.h"

#include "MDA_Vector.h"

enum
{
	OBJMSG_ITEM_TOUCHED = 3,            // param0 the toucher
	OBJMSG_ITEM_ENABLE = 0x110,          // param0 nonzero enables the pickup; 1
	OBJMSG_RPG_GIVEITEM = 0x2001,        // to the toucher: take the item (nonzero: taken)
	OBJMSG_ITEM_CARRY = 0x2002,          // param0 delay, param1 settling, data the RPG item
	OBJMSG_ITEM_ADDPICKUPMESSAGE = 0x2003, // data a CWO_SimpleMessage
	OBJMSG_RPG_GETITEMMATRIX = 0x2004,   // to the holder: param0 the slot, data a 64-byte matrix
	OBJMSG_RPG_GETITEMMODEL = 0x2005,    // to the holder: param0 the slot; the model index
	OBJMSG_ITEM_SETLIFETIME = 0x2008,    // param0 ticks; 1
};

class CWObject_Item : public CWObject_Physical
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		FLAGS_RESTMASK = 0xFF,
		FLAGS_SETTLING = 0x100,
		FLAGS_MESSAGESONLY = 0x200,
		FLAGS_DISABLED = 0x400,
		CLIENTFLAGS_NOPICKUP = 0x800,
		CLIENTFLAGS_ATTACHED = 0x10000,
		CLIENTFLAGS_ROTATE = 0x20000,
		DROP_PICKUPDELAY = 19,
	};

	TFStr<252> m_ItemTemplate;
	spCRPG_Object m_spItem;
	TList_Vector<CWO_SimpleMessage> m_lPickupMessages;
	int32 m_PickupDelay;
	int32 m_Lifetime; // ticks, -1 forever
	uint32 m_Flags;

	CWObject_Item();
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	// Creates the item of a template; false when nothing was made.
	bool SetItemByName(const char* _pName);
	// Holds an existing item (null: false); model slot 0 becomes its model.
	bool SetItem(CRPG_Object* _pItem);
	// Hangs the pickup on an object's slot (box 13 x 13 x 28 raised by 28, PICKUP).
	void AttachTo(int _iObject, int _iSlot);
	// Leaves the holder, carries _pItem and falls from _Pos with a random push.
	void Drop(int _iObject, CRPG_Object* _pItem, const CVec3Dfp32& _Pos);
	// The pickup attempt of toucher _iToucher; its answer.
	int OnTouched(int _iToucher);
	// Two core fields cleared, then destroyed.
	void DestroyPickup();

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static bool OnIntersectLine(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState, const CVec3Dfp32& _p0,
		const CVec3Dfp32& _p1, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pCollisionInfo);

private:
	// Sets the physics state; a refused state destroys the pickup.
	void SetPickupPhysics(const CWO_PhysicsState& _State);
};

#endif
