// The AI's view of its character's weapons.
//
// For every weapon item of the character's weapon inventories (0 and 3) the AI keeps a
// wrapper, a CAI_Weapon or one of its subclasses chosen by the item's AI type name,
// that answers what the AI asks about using the weapon (ranges, how good an attack
// would be now, how well it is aimed) and turns use, aim and wield requests into
// device requests. CAI_WeaponHandler, a member of the core, makes the wrappers, keeps
// them in step with the inventories, selects the current one and refreshes it.
//
// A wrapper holds its item by reference, so an item dropped by the character stays
// alive as long as its wrapper; the handler drops the wrappers of items that left the
// inventories at its next update. The owner core is a plain pointer. Every operation
// first checks for an item, a valid core and (where needed) the agent's object, and
// answers 0, false or an empty estimate when one is missing. Main thread only.
#ifndef AI_WEAPONHANDLER_H
#define AI_WEAPONHANDLER_H

#include "AI_Action.h"

#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

#include <cfloat>
#include <vector>

class CAI_Core;
class CAI_AgentInfo;
class CRPG_Object_Item;
class CWObject_Interface_AI;

// What the melee actions know of the opponent's current move.
class CAI_FightSituation
{
public:
	uint32 m_Flags = 0;           // bits 0 and 2 are tested
	uint32 m_iActionTarget = 0;   // the object the opponent's action aims at, 0 none
	uint32 m_Action = 0;          // the opponent's current fight action number
	fp32 m_SqrDistance = FLT_MAX; // to the opponent, FLT_MAX unknown

	CAI_FightSituation() = default;
	CAI_FightSituation(uint32 _Flags, uint32 _iTarget, uint32 _Action, fp32 _SqrDistance)
		: m_Flags(_Flags), m_iActionTarget(_iTarget), m_Action(_Action), m_SqrDistance(_SqrDistance)
	{
	}
	// (0, 0, 0, FLT_MAX).
	static const CAI_FightSituation& Neutral();
};

// ---------------------------------------------------------------------------------
class CAI_Weapon : public CReferenceCount
{
public:
	enum
	{
		TYPE_UNKNOWN = 0,
		TYPE_NONWEAPON = 1,
		TYPE_MELEE = 2,
		TYPE_MELEE_TORCH = 3,
		TYPE_MELEE_BLACKDEMONAXE = 4,
		TYPE_MELEE_SLOTH = 12,
		TYPE_MELEE_ACTIONTARGETED = 13,
		TYPE_RANGED = 15,
		TYPE_RANGED_BOW = 16,
		TYPE_RANGED_AREA = 17,
		TYPE_RANGED_CONE = 18,
		TYPE_RANGED_BLACKDEMONSPEWLAVA = 19,
	};

	CAI_Core* m_pAI;                  // not owned
	TPtr<CRPG_Object_Item> m_spItem;  // the weapon item, kept alive while wrapped
	int32 m_Type;
	int32 m_UseCounter;               // -1: not in use

	CAI_Weapon(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type);
	~CAI_Weapon();

	// ---- Virtual operations, in slot order --------------------------------------
	virtual void OnReset();
	virtual void OnRefresh();
	// The estimate of attacking the agent with manoeuvre _Manoeuvre now; empty when the
	// attack is not possible.
	virtual void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _Manoeuvre,
		const CAI_FightSituation& _Situation);
	virtual void OnUse(CAI_AgentInfo* _pAgent, int _Action);
	virtual void OnAim(CAI_AgentInfo* _pAgent);
	virtual void OnWield();
	virtual bool IsInRange(CAI_AgentInfo* _pAgent);
	virtual bool IsUnusable();
	virtual int GetAimLevel(CAI_AgentInfo* _pAgent);
	virtual fp32 GetAimGain(CAI_AgentInfo* _pAgent);
	virtual fp32 GetMaxRange(CAI_AgentInfo* _pAgent);
	virtual fp32 GetMinRange(CAI_AgentInfo* _pAgent);
	// The matrix a shot or swing leaves by; nothing for null.
	virtual void GetFireMatrix(CMat4Dfp32* _pMat);

	// ---- Plain operations ----------------------------------------------------------
	int GetType() const { return m_Type; }
	bool IsMelee() const { return m_Type >= 1 && m_Type <= 13; }
	bool IsRanged() const { return m_Type >= 15 && m_Type <= 19; }
	// An item and a core that is valid (without the alive test).
	bool IsValid() const;
	CRPG_Object_Item* GetItem() const { return m_spItem; }
	int GetUseCounter() const { return m_UseCounter; }
	bool IsWielded();
	void SetAI(CAI_Core* _pAI);
	// 20 for the non-weapon, 10 ranged, 5 the other melee types, else 0.
	static int GetTypePriority(int _Type);
	// The wrapper with no item and no core that answers for a missing weapon.
	static CAI_Weapon* GetDefault();

protected:
	// The character's interface, null while the wrapper is not valid.
	CWObject_Interface_AI* Character() const;
	// The agent's object (null without an agent).
	static CWObject_Interface_AI* AgentObject(CAI_AgentInfo* _pAgent);
	// Passes a point to the core's facing hand-over.
	void FacePoint(const CVec3Dfp32& _Pos);
	// The character's matrix with the aim point as translation; false without one.
	bool GetOwnMatrix(CMat4Dfp32& _Mat);
};
typedef TPtr<CAI_Weapon> spCAI_Weapon;

// ---------------------------------------------------------------------------------
class CAI_Weapon_Melee : public CAI_Weapon
{
public:
	CAI_Weapon_Melee(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type) : CAI_Weapon(_pAI, _pItem, _Type) {}

	void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _Manoeuvre,
		const CAI_FightSituation& _Situation) override;
	void OnUse(CAI_AgentInfo* _pAgent, int _Action) override;
	bool IsInRange(CAI_AgentInfo* _pAgent) override;
	bool IsUnusable() override { return false; }
	// 88 (12) plus half the x extent of the agent object's box.
	fp32 GetMaxRange(CAI_AgentInfo* _pAgent) override;
	fp32 GetMinRange(CAI_AgentInfo* _pAgent) override;

	virtual bool IsWithinMaxRange(CAI_AgentInfo* _pAgent);
	virtual bool IsWithinMinRange(CAI_AgentInfo* _pAgent);
	virtual void GetDefenceEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _Manoeuvre,
		const CAI_FightSituation& _Situation);
	virtual void GetMoveEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _Manoeuvre,
		const CAI_FightSituation& _Situation);

	// 4 beyond max + 48, 3 beyond max, 2 beyond max/2, 1 beyond min, else 0 (of the
	// squared distance).
	int GetRangeBand(CAI_AgentInfo* _pAgent, fp32 _SqrDistance);

protected:
	// The core's skill above a random 0..100 x _Factor.
	bool Chance(fp32 _Factor = 1.0f) const;
	bool IsCurrentTarget(CAI_AgentInfo* _pAgent);
	fp32 SqrBoxDistance(CAI_AgentInfo* _pAgent);
	// Whether the ground from the character's standing position to the point _Forward
	// ahead and _Side to the side (along its own axes) can be walked.
	bool IsMoveReachable(fp32 _Forward, fp32 _Side);
};

class CAI_Weapon_Melee_ActionTargeted : public CAI_Weapon_Melee
{
public:
	CAI_Weapon_Melee_ActionTargeted(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type)
		: CAI_Weapon_Melee(_pAI, _pItem, _Type)
	{
	}
	// The own matrix, which the current actions may adjust twice.
	void GetFireMatrix(CMat4Dfp32* _pMat) override;
};

// ---------------------------------------------------------------------------------
// Ranged wrappers: an aim level that grows while the AI keeps aiming at one target, a
// shot rated by distance, aim and skill, and a fire matrix with a spread that shrinks
// with aim and a forced miss governed by the hit ratio.
class CAI_Weapon_Ranged : public CAI_Weapon
{
public:
	enum
	{
		MAXUNCERTAINTY = 24,
	};

	CVec3Dfp32 m_TargetPoint; // FLT_MAX: none
	uint8 m_bAimedThisTick;
	int32 m_iAimTarget;       // 0: none
	fp32 m_AimLevel;          // 0..100
	fp32 m_AimBonus;          // gathered while the target stands

	CAI_Weapon_Ranged(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type);

	void OnReset() override;
	void OnRefresh() override;
	void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _Manoeuvre,
		const CAI_FightSituation& _Situation) override;
	void OnUse(CAI_AgentInfo* _pAgent, int _Action) override;
	void OnAim(CAI_AgentInfo* _pAgent) override;
	bool IsInRange(CAI_AgentInfo* _pAgent) override;
	bool IsUnusable() override;
	int GetAimLevel(CAI_AgentInfo* _pAgent) override;
	fp32 GetAimGain(CAI_AgentInfo* _pAgent) override;
	fp32 GetMaxRange(CAI_AgentInfo* _pAgent) override;
	fp32 GetMinRange(CAI_AgentInfo* _pAgent) override;
	void GetFireMatrix(CMat4Dfp32* _pMat) override;

	virtual bool CanSeeTarget(CAI_AgentInfo* _pAgent);
	// The character's ammunition (attribute 5 with _bAlt, else 4), 100 when it reports
	// -1.
	virtual int GetAmmo(bool _bAlt);

	bool HasTargetPoint() const { return m_TargetPoint.x != FLT_MAX; }
	void ForgetTargetPoint() { m_TargetPoint = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX); }

protected:
	// The ranged estimate proper.
	void GetRangedEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent);
	// A new target: the aim starts again.
	void NoteAimTarget(int _iObject);
	// The visible point of the target (chest, then vulnerable point), else its chest,
	// moved by where the AI believes it is.
	CVec3Dfp32 FindTargetPoint(CAI_AgentInfo* _pAgent);
};

class CAI_Weapon_Bow : public CAI_Weapon_Ranged
{
public:
	fp32 m_ArrowDrop;   // per step
	fp32 m_ArrowSpeed;
	fp32 m_MaxRange;
	int32 m_ReleaseTick; // game tick the drawn arrow leaves at; 0 none

	CAI_Weapon_Bow(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type);

	void OnReset() override;
	void OnRefresh() override;
	void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _Manoeuvre,
		const CAI_FightSituation& _Situation) override;
	void OnUse(CAI_AgentInfo* _pAgent, int _Action) override;
	void OnAim(CAI_AgentInfo* _pAgent) override;
	bool IsUnusable() override;
	fp32 GetMaxRange(CAI_AgentInfo* _pAgent) override;
	void GetFireMatrix(CMat4Dfp32* _pMat) override;
	// Debug drawing of an arrow's flight in 100 segments from the aim position.
	void DrawTrajectory();
};

class CAI_Weapon_Ranged_AreaEffect : public CAI_Weapon_Ranged
{
public:
	fp32 m_EffectRadius; // 100 with an item, else 0

	CAI_Weapon_Ranged_AreaEffect(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type);

	void GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _Manoeuvre,
		const CAI_FightSituation& _Situation) override;
	fp32 GetMinRange(CAI_AgentInfo*) override { return m_EffectRadius; }
	bool CanSeeTarget(CAI_AgentInfo* _pAgent) override;
	void GetFireMatrix(CMat4Dfp32* _pMat) override;
};

// ---------------------------------------------------------------------------------
class CAI_WeaponHandler
{
public:
	enum
	{
		// SelectWeapon kinds.
		KIND_ANY = 0,
		KIND_RANGED = 1,
		KIND_MELEE = 2,
		KIND_TORCH = 3,
		KIND_NONWEAPON = 4,
	};

	CAI_Core* m_pAI;                  // not owned
	std::vector<spCAI_Weapon> m_lspWeapons;
	int32 m_iCurrent;
	uint8 m_bNeedsUpdate;
	uint8 m_bPreferRanged;
	int32 m_iSearchStart;             // rotating start of the wrapper search
	// The object the melee estimates compare the opponent's action target with, and
	// the manoeuvre the AI made last; nothing in the AI sets them, so both stay 0.
	int32 m_iMeleeRef;
	int32 m_LastManoeuvre;

	explicit CAI_WeaponHandler(CAI_Core* _pAI = nullptr);

	// Sets the core, empties the list and marks an update needed.
	void SetAI(CAI_Core* _pAI);
	// A new wrapper of the class the item's type names; null without core or item.
	spCAI_Weapon CreateWeapon(CRPG_Object_Item* _pItem);
	// The current wrapper, or the default wrapper when there is none.
	CAI_Weapon* GetWeapon();
	// Wraps every new weapon item of inventories 0 and 3 and drops the wrappers of
	// items that left them.
	void UpdateWeapons();
	void SelectWieldedWeapon();
	void OnRefresh();
	// Wields the best usable wrapper of the kind (0 any, 1 ranged, 2 melee, 3 torch, 4
	// non-weapon); false when there is none.
	bool SelectWeapon(int _Kind);
	bool SelectBestWeaponFor(CAI_AgentInfo* _pAgent, int _Kind);
	// The identifier of the item of the first wrapper of highest priority, -1 none.
	int GetBestWeaponItem();
	bool HasRangedWeapon();
	bool HasMeleeWeapon();
	void SetNeedsUpdate() { m_bNeedsUpdate = 1; }
	void WantRanged();
	void WantMelee();
	bool WantsRanged() const { return m_bPreferRanged != 0; }
	int GetNumWeapons() const { return int(m_lspWeapons.size()); }

	// The type of an AI type name (upper-cased, split at "_").
	static int GetWeaponType(const CStr& _Name);

private:
	bool IsCandidate(CAI_Weapon* _pWeapon, int _Kind);
	int FindWrapper(CRPG_Object_Item* _pItem);
	void SelectFirstWielded();
};

#endif
