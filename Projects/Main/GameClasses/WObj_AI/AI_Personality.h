// CAI_Personality: what colours an AI's decisions (thresholds of attack, patience,
// the behaviour it takes on meeting a threat, the weighing of actions). Each core
// holds one through a TPtr. This is the base every personality class derives from:
// its owner core, its code, the rebinding when a core is copied and the debug text.
//
// Personality classes are made by their code: each class registers a factory for its
// code with a CAI_PersonalityRegistrar, and CreatePersonality builds it bound to a
// core (the key AI_PERSONALITY and the core's default personality go through it).
#ifndef AI_PERSONALITY_H
#define AI_PERSONALITY_H

#include "MRTC_Str.h"
#include "Mrtc.h"

class CAI_Core;
class CAI_Action;
class CAI_ActionEstimate;
class CAI_AgentInfo;
class CAI_Behaviour;
class CAI_FightSituation;
class CAI_Item;
class CAI_Weapon;

class CAI_Personality : public CReferenceCount
{
public:
	// Personality codes.
	enum
	{
		NORMAL = 96,
		COWARD = 97,
		BERSERKER = 98,
		SNEAKER = 99,
		PASSIVE = 100,
	};

	enum
	{
		NUMWEIGHTS = 7,
	};

	CAI_Core* m_pAI;          // not owned
	int32 m_MeleeThreshold;   // 0: drawn anew at the next decision
	int32 m_RangedThreshold;  // 0: drawn anew
	int32 m_RangedPatience;   // 0: drawn anew
	fp32 m_lWeights[NUMWEIGHTS]; // per estimate value
	fp32 m_RandomSpread;      // 0.25
	uint8 m_PersonalityCode;  // 0 in the base

	explicit CAI_Personality(CAI_Core* _pAI = nullptr);

	void SetAI(CAI_Core* _pAI) { m_pAI = _pAI; }
	CAI_Core* GetAI() const { return m_pAI; }

	// ---- Virtual operations, in slot order --------------------------------------
	// Every class supplies the first six and IsPressed, GetRangedPatience and
	// GetRetreatLevel; the base answers them neutrally (0, false, no behaviour).
	virtual int GetMeleeThreshold();
	virtual int GetRangedThreshold();
	// trunc(factor x the sum of the offensive and defensive values times the class's
	// integer weights); the weights and factor depend on whether the situation's flags
	// are exactly 1.
	virtual int WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _Situation);
	// The behaviour the AI takes on meeting a threat; null for none.
	virtual TPtr<CAI_Behaviour> CreateThreatBehaviour();
	virtual bool FeelsThreatened();
	virtual bool IsSafe();
	// The fight action (among those the character can do now) whose weighed estimate is
	// best, 0 when none scores above 0.
	virtual int ChooseManoeuvre(CAI_Weapon* _pWeapon, CAI_AgentInfo* _pAgent, const CAI_FightSituation& _Situation);
	// Whether the weapon's estimate against the agent clears the threshold now.
	virtual bool ShouldAttack(CAI_Weapon* _pWeapon, CAI_AgentInfo* _pAgent);
	virtual bool ShouldRaiseShield(CAI_Item* _pItem, CAI_AgentInfo* _pAgent);
	virtual bool IsPressed();
	virtual int GetRangedPatience();
	// 0 stand, 1 back off, 2 flee.
	virtual int GetRetreatLevel();
	// "Personality: " followed by "Normal ", "Coward ", "Berserker ", "Sneaker " or
	// "Passive " by the code (nothing more for another code).
	virtual CStr GetDebugString();

	// The action's estimate weighed by the personality with a random spread, lowered
	// by how long the action has run; 0 for an invalid estimate.
	int ScoreAction(CAI_Action* _pAction);

	// A new personality of the class registered for the code, bound to _pAI; null for a
	// code without a registered class.
	static TPtr<CAI_Personality> CreatePersonality(int _Code, CAI_Core* _pAI);
	// The code of a name of AI_PERSONALITY ("NORMAL", "BERSERKER", "COWARD", "SNEAKER",
	// "PASSIVE" in any case), -1 for another name.
	static int CodeFromName(const CStr& _Name);
};

typedef TPtr<CAI_Personality> spCAI_Personality;

// ---------------------------------------------------------------------------------
// Registration of a personality class for its code. A registrar that goes out of scope
// gives the code back to the factory it replaced. Registering outside 96..100 throws.
// ---------------------------------------------------------------------------------
typedef spCAI_Personality (*PFN_AI_CreatePersonality)(CAI_Core* _pAI);

class CAI_PersonalityRegistrar
{
	int m_Code;
	PFN_AI_CreatePersonality m_pfnPrevious;

public:
	CAI_PersonalityRegistrar(int _Code, PFN_AI_CreatePersonality _pfnCreate);
	~CAI_PersonalityRegistrar();
	CAI_PersonalityRegistrar(const CAI_PersonalityRegistrar&) = delete;
	CAI_PersonalityRegistrar& operator=(const CAI_PersonalityRegistrar&) = delete;
};

#endif
