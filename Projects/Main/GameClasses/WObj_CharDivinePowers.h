// CDivinePowers: which of the four divine powers (Healing, Aura, Shockwave, Bolts) a
// player character has chosen, at which level, whether it is under way, the effect
// objects it keeps (the aura and the beam, by global object id) and the targets of
// its bolts. It lives in the character's anim-graph layer and is reset with it.
//
// What a power does comes from the RPG character's skill data: the power of type t is
// skill 12 + t, and each owned level of it has a key registry (the power registry).
// The beam and the level pulse read the RPG character's divine registry instead.
// Operations take the anim-graph context (the character and its world); everything
// that spawns objects or sends messages happens only on a server world and does
// nothing on a client or without a world. Null RPG characters and registries are
// accepted everywhere and do nothing.
//
// Main thread only.
#ifndef WOBJ_CHARDIVINEPOWERS_H
#define WOBJ_CHARDIVINEPOWERS_H

#include "MMath.h"
#include "Misc/MRegistry.h"

class CWObject_CoreData;
class CWorld_PhysState;
class CWorld_Server;
class CWAGI_Context;
class CRPG_Object_Char;
class CWO_Clientdata_Character_AnimGraph;

class CDivinePowers
{
public:
	enum
	{
		POWER_NONE = 0,
		POWER_HEALING = 1,
		POWER_AURA = 2,
		POWER_SHOCKWAVE = 3,
		POWER_BOLTS = 4,
		MAXBOLTS = 16,
		MAXLEVEL = 3,
		SKILL_BASE = 12, // the power of type t is skill SKILL_BASE + t

		// Phase numbers of anim-graph effect 40.
		PHASE_BUILDUP = 2,
		PHASE_LAUNCH = 3,
		PHASE_RECOVER = 4,
		PHASE_BEAMBEGIN = 6,
		PHASE_BEAMRELEASE = 7,

		// Damage-type bit that marks damage dealt by the divine powers.
		DAMAGETYPE_DIVINE = 0x8000,
	};

	uint8 m_bActive;          // 1 while the chosen power is under way
	uint8 m_PowerType;        // POWER_*
	uint8 m_Level;            // 0 none, 1-3
	int32 m_AttachedEffectID; // global object id of the effect on the character (the aura), 0 none
	int32 m_BeamID;           // global object id of the divine beam, 0 none
	spCRegistry m_spAttachedEffectReg; // the power registry the attached effect came from
	int16 m_liBoltTargets[MAXBOLTS];
	int32 m_nBoltTargets;

	// Nothing chosen, no effects, no targets.
	CDivinePowers();

	// Active, power type, level and bolt-target count to 0. The effect ids stay: the
	// effects are forgotten when they no longer exist.
	void Reset();
	// Active when a level is chosen.
	void Activate();
	// The power type while active, else 0.
	int GetActivePower() const { return m_bActive ? m_PowerType : 0; }
	int GetPowerType() const { return m_PowerType; }
	int GetLevel() const { return m_Level; }

	// Chooses power _Type: nothing (false) while active or when it is the current one;
	// otherwise the highest level 3..1 the RPG character can use becomes the choice,
	// and the answer is whether the level went up. No usable level changes nothing.
	bool SelectPower(int _Type, CRPG_Object_Char* _pRPG);
	// The registry of the chosen power: from the current level down to 1, the first the
	// RPG character gives. Null when none.
	CRegistry* FindPowerRegistry(CRPG_Object_Char* _pRPG) const;

	// Runs phase _Phase of the chosen power (PHASE_*; other numbers do nothing). A
	// power type outside 1-4 writes "ERROR: Can't perform invalid DivinePower %d.".
	void ExecutePhase(const CWAGI_Context* _pContext, CRPG_Object_Char* _pRPG, int _Phase);
	// Spawns the effect that the keys of _pReg under _pPrefix describe ("EFFECT_CLASS",
	// "EFFECT_JOINT", "EFFECT_ATTACH"); an attached effect becomes the aura.
	void ExecutePhaseEffect(const CWAGI_Context* _pContext, CRegistry* _pReg, const char* _pPrefix);
	// Spawns the full or the small level pulse, as the character's current anim-graph
	// state (constant 10 of _pLayer's instance) says.
	void LevelPulse(const CWAGI_Context* _pContext, CWO_Clientdata_Character_AnimGraph* _pLayer,
		CRPG_Object_Char* _pRPG);

	// On the server: the attached effect still exists (the character _pChar's aura is
	// up). A character without the PLAYER object flag that has one is reported on the
	// console and the answer stays true. False on a client or without a world.
	bool HasDivineAura(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld) const;
	bool HasDivineAura(const CWAGI_Context* _pContext) const;
	// The aura swallows a hit: the console line, and on the server the power's block
	// effect at _pHitFrame (may be null: no effect). The caller zeroes the damage.
	void AbsorbHit(const CWAGI_Context* _pContext, CRPG_Object_Char* _pRPG, const CMat4Dfp32* _pHitFrame);
	// Forgets the aura and the beam when their objects are gone (or on a client).
	void RefreshObjects(const CWAGI_Context* _pContext);

	// The target of bolt _i: a chosen slot (i mod count) while targets are chosen,
	// else the character's current target (0 without client data).
	int GetBoltTarget(const CWAGI_Context* _pContext, int _i) const;
	// Fills the target slots from the AI characters that accept divine bolts, scored by
	// distance, angle to the character's forward axis, line of sight and the current
	// target. NUMBOLTS above MAXBOLTS is cut to MAXBOLTS with a console warning.
	void ChooseBoltTargets(const CWAGI_Context* _pContext, const CRegistry* _pReg);

	// The character's position matrix turned to stand upright (up (0, 0, 1), forward
	// kept in the horizontal plane, position kept).
	static CMat4Dfp32 GetLevelFrame(const CMat4Dfp32& _Pos);
	// NUMBOLTS of a power registry, cut to 0..MAXBOLTS (a warning when cut above).
	static int GetNumBolts(const CRegistry* _pReg);

private:
	void PhaseEffects(const CWAGI_Context* _pContext, CRegistry* _pReg, int _Phase);
	void BoltVolley(const CWAGI_Context* _pContext, CRegistry* _pReg);
	void BeamBegin(const CWAGI_Context* _pContext, CRPG_Object_Char* _pRPG);
	void BeamRelease(const CWAGI_Context* _pContext, CRPG_Object_Char* _pRPG);
};

#endif
