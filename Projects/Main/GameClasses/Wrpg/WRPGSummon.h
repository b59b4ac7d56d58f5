// The summoning weapons and the bows. CRPG_Object_Summon does its work by creating a
// world object (a projectile, a spell effect or a creature) at the weapon's launch
// matrix, after an optional delay, with a spawn record naming the wielder and the
// weapon. CRPG_Object_MultiSpreadSummon creates a random number of them spread around
// the aim. CRPG_Object_TestBow is the player's bow (draw on attack, shoot at the next
// item step); CRPG_Object_BotBow the bow of computer-driven characters (draw with an
// animation, release after more than 3 ticks).
//
// Main thread only.
#ifndef WRPGSUMMON_H
#define WRPGSUMMON_H

#include "WRPGWeapon.h"

class CRPG_Object_Char;

enum
{
	RPG_MSG_SUMMONQUERY = 0x7008,     // data: the CSpawnParams to fill
	OBJMSG_CHAR_SETFPMODEL = 0x1069,  // param0 the first-person model
	RPG_ITEMFLAGS_DRAWN = 0x200,
	BOW_RELEASE_TICKS = 3,
	SUMMON_MAXSPREAD = 1024, // objects one multi-spread summon makes at most
};

class CRPG_Object_Summon : public CRPG_Object_Weapon
{
	MRTC_DECLARE;

public:
	CStr m_SpawnName;        // "SPAWN" or "PROJECTILE"
	CStr m_SpawnEffectName;  // "SPAWNEFFECT" or "EFFECT"
	fp32 m_StartOffset;      // "STARTOFFSET", along the launch matrix's first row
	int32 m_SummonDelay;     // ticks ("SUMMONDELAY" in seconds)
	int32 m_DelayCountdown;

	CRPG_Object_Summon();
	void OnCreate() override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	// 0x7008 fills the spawn record of its data (answer 1; 0 without data).
	int OnMessage(CRPG_Object* _pParent, const CWObject_Message& _Msg, int _iObject) override;
	bool Activate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	bool OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;

	// 0 busy; 1 the delay started; else what SpawnObject answers.
	virtual int Summon(const CMat4Dfp32* _pMat, CRPG_Object* _pChar, int _iObject, int _Flag0, int _Flag1, int _Delay);
	// Creates _pName at the launch matrix moved by the start offset; its index or 0.
	virtual int SpawnObject(const char* _pName, const CMat4Dfp32& _Mat, CSpawnParams& _Params, int _Flag0, int _Flag1);
	// The attack the wielder's animation graph reports for this weapon's inventory (0
	// none).
	virtual int GetWielderAttack(int _iWielder);

	// Takes one item from the stack: the character refreshes the stack while items are
	// left, else removes it by name.
	static void TakeOne(CRPG_Object_Char* _pChar, CRPG_Object_Item* _pStack, int _iWielder);
	// The shot of a computer-driven archer: _pArrow's place on the wielder's animated
	// skeleton, _Spawn created there with the record (and a second argument 0). False
	// when the animation state, a model or the creation fails; the arrow is then not
	// taken, so the bow stays ready for the retry.
	bool ShootFromSkeleton(CRPG_Object_Char* _pChar, CRPG_Object_Item* _pArrow, const CMat4Dfp32& _Launch, int _iWielder,
		const CWO_DamageDesc* _pDamage);
};

class CRPG_Object_MultiSpreadSummon : public CRPG_Object_Summon
{
	MRTC_DECLARE;

public:
	fp32 m_HeadingSpread; // turns ("HEADINGSPREAD" in degrees)
	fp32 m_PitchSpread;   // turns ("PITCHSPREAD" in degrees)
	int32 m_MinCount;     // "MINPROJECTILES"
	int32 m_MaxCount;     // "MAXPROJECTILES"

	CRPG_Object_MultiSpreadSummon();
	void OnCreate() override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	// min + round(r x (max - min)) objects (ties to even), each turned by its own
	// heading and pitch draw, at most SUMMON_MAXSPREAD (a larger count is cut, with a
	// console line); answers 0.
	int SpawnObject(const char* _pName, const CMat4Dfp32& _Mat, CSpawnParams& _Params, int _Flag0, int _Flag1) override;
	static int Count(int _Min, int _Max, fp32 _r);
};

class CRPG_Object_TestBow : public CRPG_Object_Summon
{
	MRTC_DECLARE;

public:
	uint8 m_bDrawn;
	CWO_DamageDesc m_BowDamage; // "DAMAGE"
	int16 m_iFPModel;           // "FPMODEL", -1 none

	CRPG_Object_TestBow();
	void OnCreate() override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	bool Activate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	bool Deactivate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	bool OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	void OnPickup(int _iOwner, CRPG_Object* _pChar) override;
};

class CRPG_Object_BotBow : public CRPG_Object_Summon
{
	MRTC_DECLARE;

public:
	int32 m_DrawnTimer, m_DrawnLimit, m_DrawLimit;
	fp32 m_TimeToDraw;
	uint8 m_ReleaseTimerSpeed;
	fp32 m_Range;
	uint8 m_bReleasePending;
	int32 m_DrawTick;
	int16 m_iAnimHoldEmpty, m_iAnimLoadArrow, m_iAnimShootArrow;
	CWO_DamageDesc m_BowDamage; // "DAMAGE"

	CRPG_Object_BotBow();
	void OnCreate() override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;
	bool Activate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	bool Deactivate(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
	bool OnProcess(CRPG_Object* _pChar, const CMat4Dfp32* _pMat, int _iObject) override;
};

#endif
