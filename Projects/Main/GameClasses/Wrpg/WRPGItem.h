// CRPG_Object_Item: the RPG object of everything a character can carry, and the base
// of weapons, potions, divine items, shields, arrows and magic flames. It adds to the
// RPG object an item type, a packed identifier (bits 12 and up name the owner's
// inventory), a stack count with an optional maximum, item flags, the models it shows
// when held (a CAutoVar_AttachModel), the sounds of holding, using, equipping,
// unequipping and picking up, block and destruction effects, combine and split
// recipes, and the designer messages sent when it is picked up. Items are children of
// an inventory and are created by template name like every RPG object.
//
// Main thread only.
#ifndef WRPGITEM_H
#define WRPGITEM_H

#include "AutoVar_AttachModel.h"
#include "WObjects/WObj_SimpleMessage.h"
#include "WRPGCore.h"

class CRPG_Object_Char;
class CWO_DamageMsg;
class CXR_AnimStateRec;
class CXR_Engine;

// Item flags: bit = position in g_lpRPGItemFlagNames.
enum
{
	RPG_ITEM_FLAGS_NOVIEWMODEL = 1 << 0,
	RPG_ITEM_FLAGS_EVOLVECLIENTTRAIL = 1 << 1,
	RPG_ITEM_FLAGS_EQUIPPED = 1 << 2,      // set and cleared by OnEquip / OnUnequip
	RPG_ITEM_FLAGS_RPGMODELFLAGS = 1 << 3,
	RPG_ITEM_FLAGS_AIMING = 1 << 4,
	RPG_ITEM_FLAGS_CANBLOCK = 1 << 5,
	RPG_ITEM_FLAGS_FORCEWALK = 1 << 6,
	RPG_ITEM_FLAGS_UNSELECTABLE = 1 << 7,  // an inventory's cycling skips the item
	RPG_ITEM_FLAGS_AUTOACTIVATE = 1 << 8,
	RPG_ITEM_FLAGS_ACTIVATED = 1 << 9,
	RPG_ITEM_FLAGS_REMOVED = 1 << 10,      // hidden from an inventory's searches
	RPG_ITEM_FLAGS_ALWAYSUSE = 1 << 11,
	RPG_ITEM_FLAGS_FORCESELECTED = 1 << 12, // selectable only when the caller allows it
	RPG_ITEM_FLAGS_CONSUME = 1 << 13,      // each use consumes one item
	RPG_ITEM_FLAGS_AUTOUSE = 1 << 14,
	RPG_ITEM_FLAGS_DESTROYABLE = 1 << 15,  // damage can destroy the item
	RPG_ITEM_FLAGS_ADDABLE = 1 << 16,      // stacks onto an item of the same identifier
	RPG_ITEM_FLAGS_SHIELD = 1 << 17,
};

// Item types: index = type.
enum
{
	RPG_ITEMTYPE_NONE = 0,
	RPG_ITEMTYPE_SWORD = 1,
	RPG_ITEMTYPE_AXE = 2,
	RPG_ITEMTYPE_MACE = 3,
	RPG_ITEMTYPE_BOW = 4,
	RPG_ITEMTYPE_MELEE = 5,
	RPG_ITEMTYPE_AMMO = 6,
	RPG_ITEMTYPE_DIVINE = 7,
	RPG_ITEMTYPE_POTION = 8,
};

enum
{
	OBJMSG_GAME_GETANIMINDEX = 0x88,       // to the game object: data = an animation name
	OBJMSG_RPG_USEITEM = 0x110,            // to the target of a used item, param0 1
	OBJMSG_CHAR_GETTICK = 0x1001,          // a character's time tick
	OBJMSG_CHAR_UPDATEITEMMODEL = 0x1043,  // the item models changed
	OBJMSG_CHAR_PLAYANIM = 0x106B,         // param0 an animation id, param1 a flag
};

// Null-terminated name tables for CStr::TranslateFlags and TranslateInt.
extern const char* g_lpRPGItemFlagNames[19];
extern const char* g_lpRPGItemTypeNames[10];
// The armour (hit) materials of characters, DEFAULT to DIVINEAURA.
extern const char* g_lpRPGHitMaterialNames[13];

enum
{
	RPG_NUM_HITMATERIALS = 12,
};

class CRPG_Object_Item : public CRPG_Object
{
	MRTC_DECLARE;

public:
	enum
	{
		INVENTORY_SHIFT = 12, // identifier >> 12 is the inventory number
		MAX_RECIPE = 32,      // the combine and split names are 31 characters at most
	};
	typedef TFStr<MAX_RECIPE> CRecipeName;

	int32 m_Identifier;
	int32 m_ItemType;
	int32 m_NumItems;
	int32 m_MaxNumItems;        // 0 = unlimited
	TList_Vector<CRecipeName> m_lCombineIngredients;
	TList_Vector<CRecipeName> m_lCombineResults; // pairwise with the ingredients
	TList_Vector<CRecipeName> m_lSplitResults;
	TFStr<32> m_GUIRotate;      // three comma-separated angles
	CStr m_PickupMsg;
	int32 m_GUIRotateAxes;      // X 1, Y 2, Z 4
	int32 m_iAnimWord0;         // for the character; -1
	int32 m_iAnimWord1;
	int32 m_ExtraWord;          // read by the character; 0
	int32 m_iAttachJoint;       // the holder's joint (weapons set it); 8
	int32 m_iOwnerObject;       // the world object holding the item, -1
	uint32 m_Flags;
	int32 m_LastUseTick;
	int16 m_iIconSurface;
	int32 m_ReloadTime;         // ticks; -1 = as long as the reload animation
	int32 m_iSoundHold;         // sound indices, 0 = none
	int32 m_iSoundUse;
	int32 m_iSoundEquip;
	int32 m_iSoundUnequip;
	int32 m_iSoundPickup;
	int32 m_iBlockSound;        // -1 = none
	CStr m_BlockEffect;
	int32 m_Health;             // hit points of a destroyable item
	CStr m_DestroyEffect;
	int32 m_nDestroyEffects;
	int32 m_iDestroySound;      // -1 = none
	int32 m_HitMaterial;        // index of g_lpRPGHitMaterialNames, -1 = none
	TList_Vector<CWO_SimpleMessage> m_lPickupMessages;
	CAutoVar_AttachModel m_AttachModel;
	fp32 m_ExtraFloat;          // read by the character; 0
	CStr m_AIType;

	CRPG_Object_Item();

	// ---- Overrides of the RPG object ----
	// Precaches the models, surface (while the forced-include flag is set), animations,
	// sounds, effect classes, pickup dialogue and recipe templates the keys name.
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	// The defaults of the members above and one attribute.
	void OnCreate() override;
	// The item keys; others go to the RPG object. Safe on any key text.
	bool OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	bool Activate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override; // true
	bool OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override; // false
	int GetItemType() override { return m_ItemType; }

	// ---- Virtual operations added, in slot order ----
	virtual int GetItemClass();                  // 0 (weapons 1, melee weapons 2)
	virtual int GetNumItems();
	// Count = n; with a maximum set, a count above it becomes the maximum and the excess
	// is returned, else 0.
	virtual int SetNumItems(int _n);
	// Count -= n; a count below 0 becomes 0 and the answer is false.
	virtual bool RemoveNumItems(int _n);
	// Count += n, then limited as SetNumItems; the excess.
	virtual int AddNumItems(int _n);
	virtual uint32 GetFlags();
	virtual void SetFlags(uint32 _Flags);
	virtual uint32& GetFlagsRef();
	virtual int GetIdentifier();
	virtual int GetInventoryNumber();            // identifier >> 12 (arithmetic)
	virtual int GetCategory();                   // 5 (potions 6)
	virtual int GetLastUseTick();
	virtual TList_Vector<CRecipeName>& GetCombineIngredients();
	virtual TList_Vector<CRecipeName>& GetCombineResults();
	virtual TList_Vector<CRecipeName>& GetSplitResults();
	virtual int GetAnimWord0();
	virtual int GetAnimWord1();
	virtual int GetExtraWord();
	virtual int GetAttachJoint();
	virtual int GetOwnerObject();
	virtual void SetOwnerObject(int _iObject);
	virtual int GetCharacterWord();              // 0
	virtual fp32 GetExtraFloat();
	virtual int16 GetIconSurface();
	virtual CAutoVar_AttachModel& GetAttachModels();
	virtual int16 GetModel();                    // model slot 0
	virtual int GetHitMaterial();
	virtual TFStr<32>& GetGUIRotate();
	virtual int GetGUIRotateAxes();
	virtual CStr& GetPickupMessage();
	// Damage passed on by the character holding the item; true when it destroyed the
	// item (its destroy effects are then spawned at the item on the owner).
	virtual bool OnDamage(const CWO_DamageMsg& _Damage, int _iOwner);
	virtual bool CanUse(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject);     // true
	// The end of an attack or use; true.
	virtual bool Deactivate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject);
	// The block sound and effect at the translation of _pMat (null: nothing); true.
	virtual bool OnBlock(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject);
	virtual void OnCharacterHook(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject); // nothing
	// Count += that item's count, limited as AddNumItems; the excess.
	virtual int AddFrom(CRPG_Object_Item* _pItem);
	// Message 0x110 (param0 1) to _iTarget from _iSender; a consumable item loses one.
	// True while items remain.
	virtual bool WorldUse(int _iSender, int _iTarget, int _Param, CRPG_Object* _pUser);
	// The pickup sound at the owner and every pickup message with the owner as
	// activator.
	virtual void OnPickup(int _iOwner, CRPG_Object* _pChar);
	// The notification every item of an inventory gets; nothing for plain items.
	virtual void OnNotify(int _Value, CRPG_Object* _pChar);
	// Sets the equipped flag and plays the equip sound at the owner; true.
	virtual bool OnEquip(int _iOwner, CRPG_Object* _pChar);
	// Clears the equipped flag and plays the unequip sound at the owner; true.
	virtual bool OnUnequip(int _iOwner, CRPG_Object* _pChar);
	// The low flag byte with bits 0, 2 and 4 taken from _Flags.
	virtual uint8 MergeClientFlags(uint8 _Flags);
	virtual int GetCharacterQuery(int _Param);  // 0
	virtual int16 GetCharacterQuery16();        // -1
	virtual bool IsSelectable(int _Param);      // true
	virtual bool IsUsable(int _Param);          // true
	// Plays animation _iAnim from _StartTime (seconds) on the item's model (the
	// attach-model record's animation entry, _Flags as there), then tells the owner its
	// item models changed (0x1043, param0 1 for an item of inventory 1 or above but 2,
	// param1 the owner's tick).
	virtual void UpdateAttachModel(int _iAnim, fp32 _StartTime, int _iOwner, int _Flags);
	virtual fp32 GetCharacterFloat();           // 0
	// Null; weapons answer their damage description.
	virtual const CWO_DamageDesc* GetDamageDesc();

	// ---- Helpers ----
	// _pObj as a character (GetKind 1), or null.
	static CRPG_Object_Char* IsCharacter(CRPG_Object* _pObj);
	// The owner's answer to 0x1001 when nonzero, else the server's game tick.
	int GetOwnerTick(int _iOwner);
	// A damage record from _iSender to _iTarget; nothing for a damage of 0 or less. The
	// vectors and the collision may be null.
	mint SendDamage(int _iTarget, const CVec3Dfp32& _Pos, int _iSender, int _Damage, int _DamageType,
		int _HitLocation = 0, const CVec3Dfp32* _pForce = nullptr, const CVec3Dfp32* _pSplatter = nullptr,
		const CCollisionInfo* _pCollision = nullptr, const char* _pDamageEffect = nullptr, int _Extra = 255);
	// 0x106B (id, flag) to the target unless id is -1.
	void SendIdMessage(int _iTarget, int _ID, int _Flag);
	// The item's matrix on a holder whose animated skeleton instance and skeleton are
	// given (model slot 0, the attach-model record's rotation track as joint and slot
	// 0's attach point); false when the item has no model or the skeleton instance
	// does not reach the joint. _pMapData null: the server's.
	bool GetAttachMatrix(const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel, CMat4Dfp32& _Mat,
		CMapData* _pMapData = nullptr);
	// The same, drawn: the item's model is submitted to the engine's view at that
	// matrix with _pAnimState (may be null).
	bool RenderAttached(CXR_Engine* _pEngine, CMapData* _pMapData, const CXR_SkeletonInstance* _pSkelInst,
		CXR_Skeleton* _pSkel, const CXR_AnimStateRec* _pAnimState, CMat4Dfp32& _Mat);
	// The same on the owner object: its animation state (0x21) gives the skeleton
	// instance, its model 0 the skeleton. False without an answer or a model.
	bool GetAttachMatrix_Owner(int _iOwner, CMat4Dfp32& _Mat);
	// The count limited by the maximum; the excess.
	int ClampNumItems();
	// _Params cleared, then the creator index, the shooting character and this item.
	void InitLaunchParams(CSpawnParams& _Params, int _iCreator, CRPG_Object* _pCharacter);
	// Message 0x88 with the text to the game object; its answer.
	mint AskGameControl(const char* _pValue);

protected:
	CMapData* GetMapData();
	void PlaySoundAt(int _iSound, const CVec3Dfp32& _Pos);
	void PlaySoundAtObject(int _iSound, int _iObject);
};

#endif
