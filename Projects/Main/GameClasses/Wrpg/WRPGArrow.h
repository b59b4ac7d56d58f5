// CRPG_Object_Arrow: ammunition that fires its own projectile class, aimed by a simple
// auto-aim at the characters in front of the shooter. While the projectile flies the
// arrow's own model is hidden; it comes back after a few item steps.
//
// Main thread only.
#ifndef WRPGARROW_H
#define WRPGARROW_H

#include "WRPGItem.h"

enum
{
	OBJMSG_CHAR_GETRELATION = 0x105C, // param0 another object: the relation 0..7
	OBJMSG_CHAR_AIMWARNING = 0x106E,  // param0 the shooter, param1 how straight it aims (x 1000)
};

class CRPG_Object_Arrow : public CRPG_Object_Item
{
	MRTC_DECLARE;

public:
	enum
	{
		MODEL_RESTORE_STEPS = 3,
	};

	int32 m_iSavedModel;      // the item's model while the projectile flies (16 bits used)
	int32 m_ModelRestoreCount;
	CStr m_Projectile;

	CRPG_Object_Arrow();
	// The item's precache, then the class of "PROJECTILE".
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	void OnCreate() override;
	// "PROJECTILE": the projectile's class or template, registered at once.
	bool OnEvalKey(const CRegistry* _pKey) override;
	// Fires one arrow from the shooter _iObject for the character _pChar: the launch
	// matrix is the arrow's place on the shooter's animated skeleton moved 8 units back
	// along its first row; the target is the character in front that the aim points at
	// most straightly. The projectile gets a spawn record as its creation argument.
	// False, and nothing made, without the shooter's animation state or the models. The
	// matrix argument is not used.
	bool Activate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	// Counts the model restore down, then the item's processing.
	bool OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;

	// The target the aim from _Launch along _Aim (the shooter's forward row) chooses
	// among the characters of the world other than the shooter: each candidate that the
	// shooter counts hostile (relation 2 or more) and that lies within 0.9 of the aim is
	// warned (0x106E); the best within 0.99, alive, becomes the target. -1 for none.
	int AutoAim(int _iShooter, const CVec3Dfp32& _Launch, const CVec3Dfp32& _Aim);
};

#endif
