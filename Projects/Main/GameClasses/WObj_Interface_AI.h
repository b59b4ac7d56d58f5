// CWObject_Interface_AI: the block of questions the AI asks of a character, declared
// between the RPG world object and the player classes, with the answers an object
// gives that replaces none of them. The character answers them from its own state;
// the AI never reads a character's members directly. The class has no class record
// and cannot be created by name. GetInterfaceAI answers the object itself, so callers
// learn that an object can be asked (a plain world object answers null).
#ifndef WOBJ_INTERFACE_AI_H
#define WOBJ_INTERFACE_AI_H

#include "WObj_RPG.h"

class CAI_Core;

class CWObject_Interface_AI : public CWObject_RPG
{
public:
	CWObject_Interface_AI* GetInterfaceAI() override { return this; }

	// The queries, in the order of their slots; the comment gives the default answer.
	virtual void AI_GetActivatePosition(CMat4Dfp32& _Mat); // nothing
	virtual bool AI_IsAlive();                             // false
	virtual bool AI_IsStateLocked();                       // true: an unknown body is not steered
	virtual fp32 AI_GetMaxSpeed(int _SpeedKind);           // 0
	virtual void AI_GetAimPosition(CVec3Dfp32& _Pos);      // nothing
	virtual int AI_GetRPGAttribute(int _Kind);             // 0
	virtual void AI_GetVulnerablePos(CVec3Dfp32& _Pos);    // nothing
	virtual bool AI_HasBow();                              // false
	virtual bool AI_IsBowLoaded();                         // false
	virtual bool AI_IsUsingWeapon();                       // false
	virtual bool AI_IsBot();                               // false
	virtual fp32 AI_GetNoise();                            // 0
	virtual fp32 AI_GetVisibility();                       // 0
	virtual int AI_GetControlMode();                       // 0
	virtual bool AI_IsFlyer();                             // false
	virtual bool AI_IsStateBusy();                         // false
	virtual CAI_Core* AI_GetAI();                          // none
	virtual CRPG_Object* AI_GetRPGItem(int _iHandSlot);    // none
	virtual CRPG_Object* AI_GetRPGInventory(int _iInventory); // none
	virtual int AI_GetTarget();                            // 0 (no target)
	virtual bool AI_CanBlock();                            // false
	virtual bool AI_IsFightFlagSet();                      // false
	virtual int AI_GetStateFlags();                        // 0
	// The number of opponents other than _iExclude (with _RankLimit not 0: only those
	// whose AI ranks below it), appended to _plOpponents when given.
	virtual int AI_GetOpponents(int _iExclude, int _RankLimit, TList_Vector<int>* _plOpponents); // 0
	virtual void AI_SetControlHint(uint8 _Hint);           // nothing
	virtual int AI_GetRank();                              // 0
	// Control mode 1 with the lock bit of the character's client data set: the
	// character is locked on its fight target.
	virtual bool AI_IsFightLocked();                       // false
	virtual int AI_GetFightTarget();                       // 0 (none)
	// The game's AIs run on scripts only, or on their own again: "AI_SCRIPTONLY" of
	// the game registry (which every AI reads at spawn) becomes 1 or 0, and every AI
	// of the world's characters takes it at once.
	virtual void AI_SetScriptOnly();
	virtual void AI_ClearScriptOnly();
};

#endif
