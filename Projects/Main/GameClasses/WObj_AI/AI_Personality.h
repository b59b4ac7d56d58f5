// CAI_Personality: what colours an AI's decisions (thresholds of attack, patience,
// the behaviour it takes on meeting a threat, the weighing of actions). Each core
// holds one through a TPtr. This is the base every personality class derives from:
// its owner core, its code, the rebinding when a core is copied and the debug text.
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
};

typedef TPtr<CAI_Personality> spCAI_Personality;

#endif
