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

	CAI_Core* m_pAI;          // not owned
	uint8 m_PersonalityCode;  // 0 in the base

	explicit CAI_Personality(CAI_Core* _pAI = nullptr) : m_pAI(_pAI), m_PersonalityCode(0) {}

	void SetAI(CAI_Core* _pAI) { m_pAI = _pAI; }
	CAI_Core* GetAI() const { return m_pAI; }

	// "Personality: " followed by "Normal ", "Coward ", "Berserker ", "Sneaker " or
	// "Passive " by the code (nothing more for another code).
	virtual CStr GetDebugString();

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
