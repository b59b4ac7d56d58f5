// The bishop boss's actions: throwing a lasso at the handler's target, calling demons
// out of placed summoning objects, and keeping away from the target. The lasso and the
// summoning are long animations of the character's own animation graph: the actions
// start them through the melee device (requests 0x4000 and 0x2000), stay locked until
// the animation-state flags tell that the throw or the summoning has reached its
// moment, and aim the weapon through OnAim so that the lasso or the beam points at its
// goal. Main thread only.
#ifndef AI_ACTION_BOSS_H
#define AI_ACTION_BOSS_H

#include "AI_Action_MeleeManoeuvre.h"

#include "MDA_Vector.h"

class CWObject_CoreData;

class CAI_Action_BishopLasso : public CAI_Action
{
public:
	enum
	{
		PARAM_FLAGS = PARAM_BASE_END, // 3
		PARAM_OFFENSIVE,              // 4
		PARAM_DEFENSIVE,              // 5
		PARAM_MINRANGE,               // 6
		PARAM_MAXRANGE,               // 7
		PARAM_MAXDURATION,            // 8
		PARAM_INTERVAL,               // 9
		PARAM_LASSO_END,

		FLAGS_RANDOMEST = 1,
		FLAGS_CHECKATTACK = 2,
		FLAGS_CHECKTARGETPATH = 4,
		FLAGS_CHECKLOS = 8,

		// Melee requests that start the animations.
		REQUEST_LASSO = 0x4000,
		REQUEST_SUMMON = 0x2000,
		// Animation-state flags of the character.
		ANIMSTATE_ACTIVE = 0x100,
		ANIMSTATE_MOMENT = 0x40000000,
		// Ticks an animation under way keeps the action locked.
		LOCK_TICKS = 200,
	};

	uint16 m_LassoFlags;
	fp32 m_MaxRangeSqr;  // FLT_MAX: none
	fp32 m_MinRangeSqr;
	int8 m_Offensive;
	int8 m_Defensive;
	uint16 m_MaxDuration; // ticks
	uint16 m_Interval;    // ticks

	CAI_Action_BishopLasso(CAI_ActionHandler* _pHandler, int _Priority);

	// Ranges are stored squared, times in seconds as ticks (x 20, truncated, held
	// within 0..65535), OFFENSIVE and DEFENSIVE held within -128..127. Safe on any text.
	void SetParameter(int _Param, const CStr& _Value) override;
	void SetParameter(int _Param, fp32 _Value) override;
	void SetParameter(int _Param, int _Value) override;
	using CAI_Action::SetParameter;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	// The flag list over "RANDOMEST", "CHECKATTACK", "CHECKTARGETPATH", "CHECKLOS".
	int StrToValue(const CStr& _Word) override;
	int GetDeviceMask() override { return DEVICE_MOVE | DEVICE_MELEE; }
	// The base rule, a target, and with CHECKATTACK a target not attacking the AI.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	// With a target: the direction from the AI's head point to the target's suspected
	// head point.
	bool OnAim(CMat4Dfp32& _FiringMatrix) override;

	// The firing matrix of a unit direction from a head point: the direction as its
	// first row, the up hint (0, 0, 1), or (0, 1, 0) for a nearly vertical direction, as
	// the third, the second rebuilt from them, the head point as the fourth.
	static void BuildFiringMatrix(const CVec3Dfp32& _Dir, const CVec3Dfp32& _Head, CMat4Dfp32& _Mat);
	// The character's position with the height at 60 % of its box.
	static CVec3Dfp32 GetHeadPoint(const CWObject_CoreData* _pObj);

protected:
	// The run is allowed by time, the target within the ranges, reachable and in
	// sight as the flags ask: the estimate values; else the estimate stays cleared.
	void GetLassoEstimate(CAI_ActionEstimate& _Estimate);
	// The melee request of this tick (0 on the odd AI ticks after the first of the
	// run, when the character stands) with fight mode on the target.
	void RequestAnimation(CAI_AgentInfo* _pTarget, int _Request, int32 _Now);
	// The animation-state flags of the own character.
	int GetAnimStateFlags();
};

class CAI_Action_BishopSummonDemon : public CAI_Action_BishopLasso
{
public:
	enum
	{
		PARAM_SUMMONOBJECT = PARAM_LASSO_END, // 10
		BHVRPARAM_PREFIX_LEN = 20,
	};

	TList_Vector<int> m_liSummonObjects; // world object indices
	int32 m_iCurSummonObject;            // -1 none

	CAI_Action_BishopSummonDemon(CAI_ActionHandler* _pHandler, int _Priority);

	// SUMMONOBJECT as text names a world object (the core's single-target lookup); its
	// index is appended. A name of no object appends nothing.
	void SetParameter(int _Param, const CStr& _Value) override;
	// SUMMONOBJECT as an index: appended when above 0.
	void SetParameter(int _Param, int _Value) override;
	using CAI_Action_BishopLasso::SetParameter;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	// Every behaviour parameter of the core whose name begins with
	// "AI_BHVR_PARAM_BISHOP" is taken as a SUMMONOBJECT.
	void OnAdd(CAI_Core* _pCore) override;
	// The lasso's estimate, cleared again without summoning objects or while any
	// living AI character of the world is a black demon.
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;
	// With a current summoning object that exists: toward the centre of its box.
	bool OnAim(CMat4Dfp32& _FiringMatrix) override;

	// The entry of a uniform draw _u (0..1) over _n entries: trunc(_u x _n), at most
	// _n - 1 (a draw of exactly 1 would otherwise pick one past the end).
	static int PickIndex(fp32 _u, int _n);

private:
	void AddSummonObject(CAI_Core* _pCore, const CStr& _Name);
};

class CAI_Action_BishopAvoid : public CAI_Action_MeleeManoeuvre
{
public:
	CVec3Dfp32 m_AvoidPos;   // FLT_MAX: none
	int32 m_RecomputeTick;

	CAI_Action_BishopAvoid(CAI_ActionHandler* _pHandler, int _Priority);

	// Keeps away from the target: a free position in the heading from the target to
	// the character, recomputed every 20 ticks or on reaching it; with the
	// manoeuvre's expiry rules, and at once expired while the target attacks within
	// MINRANGE.
	void OnTakeAction() override;
};

#endif
