// CDivinePowers: which of the four divine powers (Healing, Aura, Shockwave, Bolts) a
// player character has chosen, at which level, whether it is under way, the effect
// objects it keeps (the aura and the beam, by global object id) and the targets of
// its bolts. It lives in the character's anim-graph layer and is reset with it.
//
// Main thread only.
#ifndef WOBJ_CHARDIVINEPOWERS_H
#define WOBJ_CHARDIVINEPOWERS_H

#include "Misc/MRegistry.h"

class CWObject_CoreData;
class CWorld_PhysState;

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
	// On the server: the attached effect still exists (the character _pChar's aura is
	// up). A character without the PLAYER object flag that has one is reported on the
	// console and the answer stays true. False on a client or without a world.
	bool HasDivineAura(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld) const;
};

#endif
