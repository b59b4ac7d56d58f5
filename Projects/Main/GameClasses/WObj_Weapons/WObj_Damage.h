// CWObject_Damage: what every harmful world object carries (a damage description, a
// damage-effect class, a response id, a strength and a shockwave), filled from entity
// keys and topped up from the creator's spawn record. CWObject_PainBox damages what
// touches it, at most once per damage period per toucher.
//
// Server thread only. The spawn record is an in-process record borrowed for the length
// of the creation.
#ifndef WOBJ_DAMAGE_H
#define WOBJ_DAMAGE_H

#include "WObj_ExtModel.h"

#include "WDamageMsg.h"

class CSpawnParams;

class CWObject_Damage : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	CWO_DamageDesc m_Damage;      // "DAMAGE"
	CStr m_DamageEffect;          // "DAMAGE_EFFECT"
	int16 m_ResponseID;           // "RESPONSEID", -1
	int16 m_Strength;             // "STRENGTH"
	CWO_ShockwaveDesc m_Shockwave; // "SHOCKWAVE"

	CWObject_Damage();
	void OnEvalKey(const CRegistry* _pKey) override;
	// The effect model's step, then, with a spawn record: the creator's damage added,
	// its shockwave merged, its effect taken when this one has none, its index as owner.
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	// 0x13E clears the sounds and destroys the object (1).
	mint OnMessage(const CWObject_Message& _Msg) override;

	// The record merge of OnInitInstance_Args.
	void ApplySpawnParams(const CSpawnParams& _Params);
	// Keeps the own shockwave when usable, else the creator's when that is; then each id
	// of -1 takes the creator's.
	static void MergeShockwave(CWO_ShockwaveDesc& _Own, const CWO_ShockwaveDesc& _Creator);
};

class CWObject_PainBox : public CWObject_Damage
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		NUMTOUCHERS = 5,
	};
	// A toucher and the ticks since it was last hurt. The counter is 32 bits, so a
	// period above 255 ticks still comes round.
	struct CToucher
	{
		int32 m_iObject;
		int32 m_Ticks;
	};
	CToucher m_lTouchers[NUMTOUCHERS];

	void OnCreate() override;
	void OnRefresh() override;
	mint OnMessage(const CWObject_Message& _Msg) override;

	// The toucher rule: period = the damage duration; a known toucher is hurt again once
	// its counter reaches the period, a new one takes the slot with the largest counter
	// and is hurt at once. 0 when nothing was done.
	int OnToucher(int _iObject);
	// A simple damage record from the owner at the box's position (the effect class on
	// a first touch); 1.
	virtual int DamageToucher(int _iObject, bool _bFirstTouch);
};

#endif
