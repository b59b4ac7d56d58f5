// The demon creatures' AI cores: the ordinary AI core with another body. The black
// demon (template value BLACKDEMON) is a wide, flat body whose path searches use a
// 108-unit width and 48-unit path radii; the two goo demons (DEMONGOO1, DEMONGOO3)
// are flat bodies that never report being stuck and escape without pausing.
//
// Each is made by CAI_Core::GetAIFromString as a copy of the character's plain core
// (every setting read before is kept) and then bound with Init. They add no fields.
// Main thread only.
#ifndef AI_CORE_DEMONS_H
#define AI_CORE_DEMONS_H

#include "AICore.h"

class CAI_Core_BlackDemon : public CAI_Core
{
	MRTC_DECLARE;

public:
	// A copy of _pSource (the default core when null).
	explicit CAI_Core_BlackDemon(const CAI_Core* _pSource);

	fp32 GetWidth() override { return 108.0f; }
	fp32 GetHeight() override { return 8.0f; }
	fp32 GetCrouchHeight() override { return 8.0f; }
	fp32 GetStepHeight() override { return 16.0f; }
	fp32 GetJumpHeight() override { return 16.0f; }
	fp32 GetPathRadiusSlow() override { return 48.0f; }
	fp32 GetPathRadiusFast() override { return 48.0f; }
	int GetType() override { return TYPE_BLACKDEMON; }
	void Init(CWObject* _pCharacter, CWorld_Server* _pServer) override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

// What the two goo demons share: the flat body, kind 2, no stuck test and the goo
// escape. The two differ only in width.
class CAI_Core_DemonGoo : public CAI_Core
{
	MRTC_DECLARE;

public:
	explicit CAI_Core_DemonGoo(const CAI_Core* _pSource);

	fp32 GetHeight() override { return 8.0f; }
	fp32 GetCrouchHeight() override { return 8.0f; }
	fp32 GetStepHeight() override { return 16.0f; }
	fp32 GetJumpHeight() override { return 16.0f; }
	fp32 GetPathRadiusSlow() override { return 32.0f; }
	fp32 GetPathRadiusFast() override { return 32.0f; }
	int GetType() override { return TYPE_DEMONGOO; }
	// A goo demon is never stuck, however long it stands still.
	bool IsStuck(const CVec3Dfp32& _Pos) override;
	// The escape of the base without its stuck test and pause: it ends on a 20th AI
	// tick by a one-in-ten draw, or within 16 units of the escape position.
	void Escape(fp32 _Speed) override;
	void Init(CWObject* _pCharacter, CWorld_Server* _pServer) override;
	bool OnEvalKey(const CRegistry* _pKey) override;
};

class CAI_Core_DemonGoo1 : public CAI_Core_DemonGoo
{
	MRTC_DECLARE;

public:
	explicit CAI_Core_DemonGoo1(const CAI_Core* _pSource) : CAI_Core_DemonGoo(_pSource) {}
	fp32 GetWidth() override { return 48.0f; }
};

class CAI_Core_DemonGoo3 : public CAI_Core_DemonGoo
{
	MRTC_DECLARE;

public:
	explicit CAI_Core_DemonGoo3(const CAI_Core* _pSource) : CAI_Core_DemonGoo(_pSource) {}
	fp32 GetWidth() override { return 24.0f; }
};

#endif
