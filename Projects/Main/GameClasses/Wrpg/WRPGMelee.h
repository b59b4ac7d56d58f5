// CRPG_Object_Melee: a weapon that hurts by being swung. While its wielder's animation
// graph is in an attack, every item step samples two points of the weapon (hilt and
// tip) in world space, sweeps the space the blade passed through since the previous
// sample, and sends a damage record to each object the sweep meets, at most once per
// contact. CRPG_Object_Unarmed samples points of the wielder's own skeleton and can
// work with a single point.
//
// The attack queries (attack id, response ids, damage multiplier, the protected state
// group and the aura flag) belong to the wielder's animation-graph layer; they are
// asked through the Wielder_ operations below, which go to the character client data
// of the object and answer "no attack" for an object without one.
//
// Main thread only, inside the wielder's item step.
#ifndef WRPGMELEE_H
#define WRPGMELEE_H

#include "WRPGWeapon.h"

#include "WAGI_Context.h"

class CCollisionInfo;
class CWO_Character_ClientData;

enum
{
	OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX = 0x1062, // param0 joint, x of vector 0 the time, data 64 bytes
	OBJMSG_CHAR_GETATTACHPOINTPOSITION = 0x1063,    // param0 joint, param1 attach point, data 64 bytes
	MELEE_ITEMFLAGS_ATTACKING = 0x2,
	MELEE_ITEMFLAGS_SWEEPING = 0x200,
	MELEE_DAMAGETYPES = 0x1B0,                      // pierce, slash, hack, stab
	MELEE_PROTECTEDSTATEGROUP = 0x182000,
};

class CRPG_Object_Melee : public CRPG_Object_Weapon
{
	MRTC_DECLARE;

public:
	struct SHitTarget
	{
		int32 m_Tick;
		int32 m_iObject;
	};

	uint8 m_iCharAttachJoint;
	uint8 m_liCollisionAttachPoints[2];
	uint8 m_bActive;
	CVec3Dfp32 m_PrevA, m_PrevB;
	uint8 m_bPrevValid;
	CFixedTime m_LastTraceTime;
	TList_Vector<SHitTarget> m_lHitTargets;

	void OnCreate() override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	bool Activate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override; // true
	// A context for the wielder (its scaled time and time step when it offers them,
	// else zero), then TraceCollision; true.
	bool OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	int GetItemClass() override { return 2; }
	bool Deactivate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override; // true

	// ---- Added by the melee weapon ----
	// The two sample points at _Time seconds (single: only A is used).
	virtual bool CollectCollisionPoints(fp32 _Time, int _iWielder, CVec3Dfp32& _A, CVec3Dfp32& _B, bool& _bSingle);
	// One item step of an attack: false when this weapon is not its inventory's
	// selected item or the time has not advanced.
	virtual bool TraceCollision(CWAGI_Context& _Context, CRPG_Object* _pChar, int _iWielder);
	// The damage record of a hit, its effect and sound; true.
	virtual bool OnHit(const CWAGI_Context& _Context, int _iWielder, const CVec3Dfp32& _Force,
		const CCollisionInfo& _Info, int _Damage);

	// Starts, continues or ends the attack by the wielder's attack id.
	bool IsActive(const CWAGI_Context& _Context, int _iWielder, bool& _bJustStarted);
	// The objects whose bounds meet the box of the four points, pushed as a selection
	// (the caller pops it); their count.
	int SelectTargets(const CVec3Dfp32& _A, const CVec3Dfp32& _B, const CVec3Dfp32& _PrevA, const CVec3Dfp32& _PrevB,
		int _iWielder, int& _iSel);

	// ---- The wielder's animation-graph queries ----
	virtual int Wielder_GetActiveAttackID(const CWAGI_Context& _Context, int _iWielder, int _iInventory);
	virtual int Wielder_GetActiveAttackResponseID(const CWAGI_Context& _Context, int _iWielder, int _iInventory, int _i);
	virtual fp32 Wielder_GetActiveAttackDamageMultiplier(const CWAGI_Context& _Context, int _iWielder, int _iInventory);
	// Whether the object (a character) is in the protected state group: state constant
	// 10 of token 0 equals 0x182000.
	virtual bool Wielder_IsInStateGroupA(int _iObject);
	virtual bool Wielder_HasDivineAura(const CWAGI_Context& _Context, int _iWielder);

protected:
	// The object's character client data, or null.
	CWO_Character_ClientData* WielderClientData(int _iObject);
	void SweepSinglePoint(const CWAGI_Context& _Context, int _iWielder, const CVec3Dfp32& _A);
	void SweepTwoPoints(const CWAGI_Context& _Context, int _iWielder, const CVec3Dfp32& _A, const CVec3Dfp32& _B);
	bool IsCharacterObject(int _iObject);
	// Creates _Class at the contact, first axis along the normal, owned by the wielder.
	void SpawnHitEffect(const CStr& _Class, const CCollisionInfo& _Info, int _iWielder);
};

class CRPG_Object_Unarmed : public CRPG_Object_Melee
{
	MRTC_DECLARE;

public:
	uint8 m_bSinglePoint;
	uint8 m_iJoint1;
	uint8 m_iJoint2;

	void OnCreate() override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	bool CollectCollisionPoints(fp32 _Time, int _iWielder, CVec3Dfp32& _A, CVec3Dfp32& _B, bool& _bSingle) override;
};

#endif
