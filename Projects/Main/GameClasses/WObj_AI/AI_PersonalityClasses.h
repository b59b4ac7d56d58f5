// The five personalities: Normal (the default), Coward, Berserker, Sneaker and
// Passive. Each sets its action weights and code and answers the thresholds,
// patience, threat behaviour and the feelings of threat and safety in its own way.
// Each is registered for its code, so AI_PERSONALITY and the core's default make it.
#ifndef AI_PERSONALITYCLASSES_H
#define AI_PERSONALITYCLASSES_H

#include "AI_Personality.h"

// Declares the overrides by which each personality answers for one AI. Fixed answers stand inline
// here, while those that depend on the AI's state or on a random draw are in the source file. None
// of the classes adds a field, so their state is the base's code, weights and AI pointer. Where a
// class does not override ShouldRaiseShield, the base's answer holds.
class CAI_Personality_Normal : public CAI_Personality
{
public:
	explicit CAI_Personality_Normal(CAI_Core* _pAI);
	int GetMeleeThreshold() override;
	int GetRangedThreshold() override;
	int WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _Situation) override;
	TPtr<CAI_Behaviour> CreateThreatBehaviour() override;
	bool FeelsThreatened() override;
	bool IsSafe() override;
	bool IsPressed() override;
	int GetRangedPatience() override;
	int GetRetreatLevel() override;
};

// Counts as pressed at all times and answers the highest retreat level used here, 2, whatever its
// health or behaviour.
class CAI_Personality_Coward : public CAI_Personality
{
public:
	explicit CAI_Personality_Coward(CAI_Core* _pAI);
	int GetMeleeThreshold() override;
	int GetRangedThreshold() override;
	int WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _Situation) override;
	TPtr<CAI_Behaviour> CreateThreatBehaviour() override;
	bool FeelsThreatened() override;
	bool IsSafe() override;
	bool ShouldRaiseShield(CAI_Item* _pItem, CAI_AgentInfo* _pAgent) override;
	bool IsPressed() override { return true; }
	int GetRangedPatience() override;
	int GetRetreatLevel() override { return 2; }
};

// Never feels threatened and never raises a shield, yet IsSafe and IsPressed still look at the
// knowledge base, so those answers can change during a fight.
class CAI_Personality_Berserker : public CAI_Personality
{
public:
	explicit CAI_Personality_Berserker(CAI_Core* _pAI);
	int GetMeleeThreshold() override;
	int GetRangedThreshold() override;
	int WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _Situation) override;
	TPtr<CAI_Behaviour> CreateThreatBehaviour() override;
	bool FeelsThreatened() override { return false; }
	bool IsSafe() override;
	bool ShouldRaiseShield(CAI_Item*, CAI_AgentInfo*) override { return false; }
	bool IsPressed() override;
	int GetRangedPatience() override;
	int GetRetreatLevel() override { return 1; }
};

// Picks its threat behaviour by counting the agents it knows, where the others have a fixed one.
// Its retreat level stays 0 even while it avoids.
class CAI_Personality_Sneaker : public CAI_Personality
{
public:
	explicit CAI_Personality_Sneaker(CAI_Core* _pAI);
	int GetMeleeThreshold() override;
	int GetRangedThreshold() override;
	int WeighEstimate(const CAI_ActionEstimate& _Est, const CAI_FightSituation& _Situation) override;
	TPtr<CAI_Behaviour> CreateThreatBehaviour() override;
	bool FeelsThreatened() override;
	bool IsSafe() override;
	bool IsPressed() override;
	int GetRangedPatience() override;
	int GetRetreatLevel() override { return 0; }
};

// Reads nothing from the AI, so its answers hold even with a null pointer.
class CAI_Personality_Passive : public CAI_Personality
{
public:
	explicit CAI_Personality_Passive(CAI_Core* _pAI);
	int GetMeleeThreshold() override { return 0; }
	int GetRangedThreshold() override { return 0; }
	int WeighEstimate(const CAI_ActionEstimate&, const CAI_FightSituation&) override { return 0; }
	// Callers must accept null here: this personality starts no behaviour against a threat.
	TPtr<CAI_Behaviour> CreateThreatBehaviour() override { return nullptr; }
	bool FeelsThreatened() override { return false; }
	bool IsSafe() override { return true; }
	bool IsPressed() override { return false; }
	int GetRangedPatience() override { return 100; }
	int GetRetreatLevel() override { return 0; }
};

#endif
