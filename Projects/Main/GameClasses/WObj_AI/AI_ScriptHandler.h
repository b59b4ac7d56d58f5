// CAI_ScriptHandler: the level scripts' direct control of one AI character.
//
// A plain member of CAI_Core (m_Script), copied member by member with the core and
// rebound to the copy. Impulses and messages fill it with actions (move to a point,
// look at or attack an object, switch or use a weapon or item, jump, crouch, be
// aggressive), a scripted animation, or an engine path object to walk, fly or ride
// along. While it holds anything the AI's own decisions are suspended and the core
// hands every tick to OnTakeAction. The handler never drives the character itself: it
// requests the core's devices and uses the core's movement and weapon operations, so
// a device already used this tick is left alone.
//
// The owning core is a plain pointer (not owned); every operation does nothing
// without a valid core. Main thread only.
#ifndef AI_SCRIPTHANDLER_H
#define AI_SCRIPTHANDLER_H

#include "MMath.h"
#include "MRTC_Str.h"

#include <cfloat>

class CAI_Core;
class CAI_AgentInfo;

class CAI_ScriptHandler
{
public:
	enum
	{
		// Action slots, served in this order; each waits for its device.
		SLOT_LOOK = 0,
		SLOT_MOVE = 1,
		SLOT_JUMP = 2,
		SLOT_WEAPON = 3,
		SLOT_ITEM = 4,
		SLOT_STANCE = 5,
		NUMSLOTS = 6,

		// Actions of SetAction.
		ACTION_NONE = 0,
		ACTION_VECTORMOVE = 1,
		ACTION_VECTORLOOK = 2,
		ACTION_CROUCH = 3,
		ACTION_JUMP = 4,
		ACTION_SWITCHWEAPON = 5,
		ACTION_SWITCHITEM = 6,
		ACTION_USEWEAPON = 7,
		ACTION_USEITEM = 8,
		ACTION_MOVETO = 9,
		ACTION_LOOKAT = 10,
		ACTION_SNAPLOOKAT = 11,
		ACTION_ATTACK = 12,
		ACTION_AIMAT = 13,
		ACTION_AGGRESSIVE = 17,

		// Path flags.
		PATH_FORCE = 1,
		PATH_FLY = 2,
		PATH_RELATIVE = 4,
		PATH_TELEPORT = 8,
		PATH_FLYVELOCITY = 16,

		// Messages to the path object: run (param0 1) or wait for the character (0),
		// the sender is the character.
		OBJMSG_PATH_RUN = 0x110,
		// Messages to the character: the scripted flying modes (param0 0 enter, 1
		// leave), and the question whether the second mode is possible (answer 3).
		OBJMSG_CHAR_FLYMODE = 0x104D,
		OBJMSG_CHAR_FLYMODE2 = 0x1064,
		OBJMSG_CHAR_CANFLYMODE2 = 0x1065,
	};

	CAI_Core* m_pAI;            // the owning core; not owned
	int32 m_iAnim;              // scripted animation, -1 none
	uint8 m_bAnimTorso;
	uint8 m_bAnimStarted;
	int32 m_iAnimHold;
	int32 m_iPathObject;        // 0 none
	int32 m_iPathFlags;         // PATH_*
	uint8 m_bApproaching;       // on the way to the path, not on it yet
	CVec3Dfp32 m_FollowPos;     // FLT_MAX none
	CVec3Dfp32 m_FollowDir;     // FLT_MAX none
	uint8 m_bPathJumped;
	uint8 m_bFlyMode;
	uint8 m_bFlyMode2;
	CVec3Dfp32 m_RelativeLook;  // FLT_MAX none
	int32 m_iFollowTick;
	uint8 m_bPathStopped;
	int32 m_aActions[NUMSLOTS]; // ACTION_*, 0 empty
	CVec3Dfp32 m_MovePos;
	CVec3Dfp32 m_LookVector;
	int32 m_iWeaponParam;
	int32 m_iItemParam;
	int32 m_iTarget;
	int32 m_iAggressiveTarget;
	int32 m_iHoldObject;        // -1 none
	int32 m_iHoldParam;

	// Every position none, no animation, weapon and item parameters -1, no holding
	// object, everything else 0.
	explicit CAI_ScriptHandler(CAI_Core* _pAI = nullptr);
	virtual ~CAI_ScriptHandler() = default;
	CAI_ScriptHandler(const CAI_ScriptHandler&) = default;
	CAI_ScriptHandler& operator=(const CAI_ScriptHandler&) = default;

	void SetAI(CAI_Core* _pAI) { m_pAI = _pAI; }

	// ---- Virtual operations ---------------------------------------------------------
	// A valid core and an animation, a path object, a holding object or an action.
	virtual bool IsActive();
	// Stores an action in its slot(s); an unknown action stores nothing. Crouch toggles;
	// look-at, snap-look-at, aim-at and attack with value 0 empty their slots.
	virtual void SetAction(int _Action, int _Value, const CVec3Dfp32& _Vector);
	void SetVectorAction(int _Action, const CVec3Dfp32& _Vector) { SetAction(_Action, -1, _Vector); }
	// A holding script object (-1 when _Param is 0); the look and move slots empty.
	virtual void SetHold(int _iObject, int _Param);
	// Starts following a path object (0 stops); the same object and flags again
	// change nothing.
	virtual void SetPath(int _iObject, int _Flags);
	// Records a scripted animation; one still recorded is stopped first.
	virtual void SetAnimation(int _iAnim, bool _bTorso);
	// Ends all scripted control; the AI keeps facing where the script left it.
	virtual void Clear();
	// One tick of scripted control.
	virtual void OnTakeAction();
	// "Scripting: " and the handler's state, empty while inactive.
	virtual CStr GetDebugText();

	// ---- The steps of a tick --------------------------------------------------------
	void UpdateAnimation();
	void OnPerformActions();
	void OnAggressive();
	void OnFollowPath();
	void OnGroundFollowPath();
	void OnFlyFollowPath();
	void OnTeleportFollowMe();

	// Whether any action slot is filled.
	bool HasActions() const;

private:
	bool IsValidCore();
	// The animation device freed and a recorded animation stopped on the character.
	void StopAnimation();
	// The scripted flying modes of the character, entered or left.
	void EnterFlyModes();
	void LeaveFlyModes();
	// The core's aim position carried by the path object's matrix, handed to the
	// core's look hand-over.
	void SetRelativeLook();
	// The path object's movement of the last tick.
	CVec3Dfp32 GetPathMovement();
	// The agent record of the target when the AI knows it, else null.
	CAI_AgentInfo* GetKnownTarget(int _iObject);
	// A valid living agent other than the character with relation above 6; *_pbHit
	// tells whether the current weapon's estimate for it has a positive maximum.
	CAI_AgentInfo* GetEnemy(int _iObject, bool* _pbHittable);
	// The path object's step along (message 0x212) _Distance ahead: its position and
	// forward axis; false when it did not answer.
	bool StepAlong(fp32 _Distance, CVec3Dfp32& _Pos, CVec3Dfp32& _Dir);
	// The path object's current position and forward axis (message 0x204, time -1).
	void ReadPathNow(CVec3Dfp32& _Pos, CVec3Dfp32& _Dir);
	void SendPathRun(int _Param);
};

#endif
