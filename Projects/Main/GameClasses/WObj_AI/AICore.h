// CAI_Core: the AI of one character.
//
// A reference-counted object that the character owns through a TPtr and refreshes
// once per server tick. It reads what the AI knows, lets the current behaviour and
// action choose, and expresses every decision as a request to one of its twelve
// devices, which the control handler turns into the character's control command, so
// an AI drives its character exactly as a player's controls do.
//
// Life cycle: the character makes a plain core and binds it (Init); the template key
// AI_TYPE may replace it by a copy of another kind (GetAIFromString), which keeps
// every setting read before; after the character's keys the core is bound once more,
// and Init then fills every setting still unset with its default.
//
// Every sub-object (devices, action handler, behaviour, personality, scripted action)
// points back to the core that holds it; copying a core rebinds them all to the copy.
// The character and the server are plain pointers: the character outlives its AI.
// Main thread only.
#ifndef AICORE_H
#define AICORE_H

#include "AI_ActionHandler.h"
#include "AI_Behaviour.h"
#include "AI_ControlHandler.h"
#include "AI_Device.h"
#include "AI_EventHandler.h"
#include "AI_ItemHandler.h"
#include "AI_Path.h"
#include "AI_Pathfinder.h"
#include "AI_KnowledgeBase.h"
#include "AI_Personality.h"
#include "AI_ScriptHandler.h"
#include "AI_WeaponHandler.h"
#include "AI_WorldContext.h"

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

#include <algorithm>
#include <cfloat>

class CWObject;
class CWObject_CoreData;
class CWObject_Interface_AI;
class CWorld_Server;
class CAI_ResourceHandler;
class CAI_Core;
class CRegistry;
class CWObject_Message;
class CCollisionInfo;
class CRPG_Object;
class CAI_AgentInfo;

// A behaviour parameter kept from the template: the key's name and its value.
class CNameValue
{
public:
	CStr m_Name;
	CStr m_Value;
};

// The timed sections of one AI's refresh (BenchBegin / BenchEnd): a stack of open
// sections, each with its start in cycles, its name and the time its nested calls
// spent on the bookkeeping itself, and the report lines of the closed ones.
class CAI_Benchmark
{
public:
	class CSection
	{
	public:
		fp64 m_Start = 0.0;
		CStr m_Name;
		fp64 m_Overhead = 0.0;
	};

	TList_Vector<CSection> m_lStack;
	fp64 m_OverheadTotal = 0.0;
	CStr m_Report;

	void Clear()
	{
		m_lStack.Clear();
		m_OverheadTotal = 0.0;
		m_Report = CStr();
	}
};

typedef TPtr<CAI_Core> spCAI_Core;

class CAI_Core : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		// Device channels, the order of m_lpDevices and of the actions' device bits.
		DEVICE_LOOK = 0,
		DEVICE_TURN,
		DEVICE_MOVE,
		DEVICE_JUMP,
		DEVICE_SOUND,
		DEVICE_WEAPON,
		DEVICE_ITEM,
		DEVICE_STANCE,
		DEVICE_ANIMATION,
		DEVICE_MELEE,
		DEVICE_RANGED,
		DEVICE_CONTROLMODE,
		NUMDEVICES,

		// Kinds answered by GetType.
		TYPE_CHARACTER = 0,
		TYPE_BLACKDEMON = 1,
		TYPE_DEMONGOO = 2,
		TYPE_FLYER = 4,

		// Modes of the character's AI_GetMaxSpeed.
		SPEED_FORWARD = 1,
		SPEED_REDUCED = 3,
		SPEED_JUMP = 4,
		SPEED_UP = 5,
		SPEED_WALK = 7,

		// Fight-flag bits.
		FIGHTFLAGS_NOLOOKABOUT = 0x08,
		FIGHTFLAGS_TAUNTING = 0x10,

		// Use-flag bits (AI_USEFLAGS).
		USEFLAGS_SHOCKWAVE = 1 << 0,
		USEFLAGS_MAGICSHIELD = 1 << 1,
		USEFLAGS_SUMMON = 1 << 2,
		USEFLAGS_COMBO = 1 << 3,
		USEFLAGS_SWITCHWEAPON = 1 << 4,
		USEFLAGS_ALWAYSBLOCK = 1 << 5,
		USEFLAGS_SCRIPTMUTE = 1 << 6,
		USEFLAGS_ALWAYSAGGRESSIVE = 1 << 7,
		USEFLAGS_ALLOWMELEEATTACK = 1 << 8,
		USEFLAGS_GUARDSTANCE = 1 << 9,
		USEFLAGS_GUARDTURNTOTARGET = 1 << 10,

		// Activation state that is never left.
		ACTIVATION_ALWAYS = 4,

		// Path states of OnMove beside the path finder's statuses 0..4: a reset (nothing
		// searched yet), a partial path being followed, and no start position (the
		// character moves straight at the destination).
		PATHSTATE_RESET = -6,
		PATHSTATE_PARTIAL = -5,
		PATHSTATE_NOSTART = -4,
		// Move-device mode while locked on a fight target.
		MOVEMODE_FIGHTLOCK = 13,

		// The game object's answer to this message is the shared AI resource handler.
		OBJMSG_GAME_GETAIRESOURCES = 0x142,
		// An object that answers this message non-zero has an aim position.
		OBJMSG_CHAR_HASAIMPOSITION = 0x1047,
		// Messages of the refresh: the first refresh, immunity, damage, healing, death.
		OBJMSG_CHAR_FIRSTREFRESH = 0x105B,
		OBJMSG_CHAR_IMMUNE = 0x100D,
		OBJMSG_CHAR_APPLYDAMAGE = 0x104E,
		OBJMSG_CHAR_HEAL = 0x1015,
		OBJMSG_CHAR_KILL = 0x106,
		// The object writes its position to m_pParam0 (a CVec3Dfp32) and answers 1.
		OBJMSG_CHAR_GETPOSITION = 0x20,
		// The character looks at the first vector while param0 is 1.
		OBJMSG_CHAR_SETLOOKATPOSITION = 0x1059,
		// Messages of the AIs to each other: an AI announcing itself, a global
		// phenomenon announced, a team's question whether the sender is heard.
		OBJMSG_AI_ANNOUNCE = 0x6001,
		OBJMSG_AI_GLOBALPHENOMENON = 0x6005,
		// The character's shield was hit (param0: the hit flag).
		OBJMSG_AI_SHIELDHIT = 0x6002,
		OBJMSG_AI_CANHEAR = 0x6453,
		// The answer to this message is the object's nonzero value when it has one.
		OBJMSG_AI_VECTOR = 0x6501,
		OBJMSG_GAME_CONTROL = 0x88,

		// Debug modes of the AI debugger.
		DEBUG_NONE = 0,
		DEBUG_KNOWLEDGE = 1,
		DEBUG_TEXT = 2,
		DEBUG_AITIME = 3,
		DEBUG_REFRESHTIME = 4,
		DEBUG_FRAMETIME = 5,
		DEBUG_FLAG2 = 6,
		DEBUG_TIMING = 7,
		DEBUG_RESETMAXTIME = 8,
		DEBUG_FUNCTIONALITY = 9,
		DEBUG_NAVCELLS = 10,
		DEBUG_PATHSTATS = 11,
		DEBUG_RENDER = 12,
		DEBUG_NAVQUERY = 13,
		DEBUG_NAVQUERY2 = 14,
		DEBUG_BOTTARGET = 15,
		DEBUG_OCTREE = 16,
		DEBUG_OCTREE2 = 17,
		DEBUG_RESET = 18,
		DEBUG_DAMAGE = 19,
		DEBUG_STATE = 20,
		DEBUG_PUSH = 21,
		DEBUG_PUSH2 = 22,
		DEBUG_BENCHMARK = 100,

		NOEVENT = 255,
	};

	// ---- Members, in declared order ----------------------------------------------
	uint8 m_bPathSearchFlag;
	CVec3Dfp32 m_HomePos;             // where the character stood at Init
	CWObject_Interface_AI* m_pCharacter; // not owned; null until Init
	uint8 m_CharacterFlag;            // the character's flag byte, copied at Init
	CWorld_Server* m_pServer;         // not owned; null until Init
	int32 m_iPathState;
	uint8 m_bDestinationReached;
	CAI_Pathfinder m_Pathfinder;      // path searches on the navigation grid and graph
	CAI_Path m_Path;                  // the path being followed
	int32 m_FightFlags;
	CAI_WeaponHandler m_Weapons;      // the wrappers of the character's weapons
	CAI_ItemHandler m_Items;          // the wrappers of the character's items
	spCAI_Behaviour m_spBehaviour;
	int32 m_iBehaviourType;           // -1: AI_BEHAVIOUR not given
	TList_Vector<CNameValue> m_lBehaviourParams;
	spCAI_Personality m_spPersonality;
	CAI_ActionHandler m_Actions;
	spCAI_Action m_spScriptAction;    // an action handed to the AI from outside
	uint8 m_iRank;                    // 255: unset
	uint8 m_bFirstRefresh;
	uint8 m_bSpawned;
	fp32 m_fAwarenessRange;           // -1 in the settings below: unset
	fp32 m_fSightRange;
	fp32 m_fHearingRange;
	fp32 m_fFOV;                      // full field of view, revolutions
	int32 m_iSight;
	int8 m_iHearing;
	int8 m_iReasoning;
	int8 m_iSkill;
	uint8 m_iSkillFactor;
	int8 m_iPatience;
	fp32 m_fSqrMeetingRange;
	int8 m_iHitRatio;
	fp32 m_fAimBonus;                 // per tick
	int8 m_iAimSetting;
	int8 m_iReaction;                 // ticks
	int8 m_iSecurity;
	int32 m_iAITick;                  // the AI's own refresh counter
	int16 m_iPathPrio;
	uint8 m_bThreatKnown;
	uint8 m_bScanning;
	uint8 m_bInvestigating;
	int32 m_iThreatWait;
	CVec3Dfp32 m_ThreatPos;
	uint8 m_bThreatPosNew;
	int32 m_iHostileObject;
	uint8 m_bHostileGesture;
	int32 m_iInitiativeHolder;
	uint8 m_bInitiativeYield;
	int32 m_iInitiativeTick;
	int32 m_InitiativeHolderGUID;     // the GUID of m_iInitiativeHolder's object
	fp32 m_fDefaultHeading;           // revolutions; FLT_MAX unset
	fp32 m_fOwnHeading;               // -1: not computed in this refresh
	CVec3Dfp32 m_Destination;
	CVec3Dfp32 m_PathPos;
	int32 m_lMoveWords[3];
	CAI_ScriptHandler m_Script;       // the level scripts' actions, animation and path
	uint8 m_PendingEvent;             // NOEVENT: none
	int16 m_PendingEventParam;
	CAI_Device_Look m_DeviceLook;
	CAI_Device_Turn m_DeviceTurn;
	CAI_Device_Move m_DeviceMove;
	CAI_Device_Jump m_DeviceJump;
	CAI_Device_Sound m_DeviceSound;
	CAI_Device_Item m_DeviceWeapon;
	CAI_Device_Item m_DeviceItem;
	CAI_Device_Stance m_DeviceStance;
	CAI_Device_Animation m_DeviceAnimation;
	CAI_Device_Melee m_DeviceMelee;
	CAI_Device_Ranged m_DeviceRanged;
	CAI_Device_ControlMode m_DeviceControlMode;
	CAI_Device* m_lpDevices[NUMDEVICES]; // this core's own devices, in channel order
	CAI_KnowledgeBase m_KB;           // what the AI knows of agents and phenomena
	CAI_EventHandler m_Events;        // the designer's messages and reactions of events 0..14
	CAI_ControlHandler m_Controls;    // the devices' requests as the character's controls
	int32 m_iMinIdleSoundInterval;    // ticks
	int32 m_iMaxIdleSoundInterval;
	uint8 m_bAlive;
	uint8 m_bReinit;
	fp32 m_lLookTargets[2];
	uint8 m_bResetLookTargets;
	fp32 m_fMovedDistance;            // -1: not computed in this refresh
	fp32 m_fIdleSpeed;
	fp32 m_fEvadeSpeed;
	fp32 m_fMaxSpeed;
	fp32 m_fCurMaxSpeed;
	uint8 m_iStuckTimer;
	fp32 m_fSqrUseRanged;
	int32 m_iActivationState;
	fp32 m_fSqrActivationRange;
	int32 m_iActivationTick;
	int32 m_iActivationTime;
	int32 m_iActivityLevel;
	int32 m_iActionLevel;
	int32 m_iActionLevelTick;
	uint8 m_bAttackFlag;
	CVec3Dfp32 m_FightPos;
	int32 m_iFightTicks;
	int32 m_iFightPhase;
	int32 m_lWeaponWords[2];
	uint8 m_bPressed;
	int32 m_lMeleeWords[2];
	int32 m_MeleeTickStamp;
	uint8 m_bDirectApproach;
	uint8 m_bAnimationFlag;
	uint8 m_bScriptControl;
	CVec3Dfp32 m_EscapePos;
	uint8 m_bEscaping;
	uint8 m_iStuckCount;
	CVec3Dfp32 m_LastCharPos;
	fp32 m_fStuckSqrDist;             // -1: not measured
	uint8 m_iEscapePause;
	uint8 m_bPathFollowFlag;
	int32 m_iLifeTimer;
	int32 m_iLifeDrain;
	int32 m_iLifeDrainInterval;
	int32 m_iDestroyTimer;
	int32 m_bImmortal;
	uint8 m_bScriptOnly;
	fp32 m_lfSqrPersonalSpace[4];
	fp32 m_fSqrMeleeInitRange;
	fp32 m_fSqrMeleeBreakOffRange;
	int32 m_iGuardDelay;
	int32 m_GuardReleaseTick;         // -1: none
	uint16 m_UseFlags;
	int32 m_iCharge;
	int32 m_iDodge;
	int32 m_iRiposte;
	int32 m_iFlank;
	int32 m_iWait;
	int32 m_iStandFast;
	int32 m_iTauntChance;
	// Refresh statistics and the debugger's state of this AI; cleared by Init.
	fp64 m_RefreshCycles;             // cycles spent in the last refresh
	fp64 m_RefreshStartSum;           // the debugger's running sum of refresh starts
	uint64 m_RefreshStart;            // the time stamp the current refresh began at
	uint8 m_bDebugText;               // DebugText writes to the console
	uint8 m_bDebugFlag2;
	uint8 m_bDebugModeConsumed;       // this AI acted on the debug mode last tick
	CStr m_DebugText;                 // emptied at the start of every refresh
	CAI_Benchmark m_Bench;
	// The character's object index as last bound, so the destructor can tell whether
	// the character is still in its world without reading it.
	int32 m_iCharacterIndex;

	// ---- Construction -------------------------------------------------------------
	// Every sub-object bound to the new core, the settings unset, no character,
	// server, behaviour or personality.
	CAI_Core();
	// A copy of _pSource (the default core when null) with every sub-object rebound
	// to the copy; the behaviour, personality and scripted action are shared with the
	// source by reference and now report to the copy.
	explicit CAI_Core(const CAI_Core* _pSource);
	CAI_Core(const CAI_Core&) = delete;
	~CAI_Core();

	// A new core of the kind the name gives ("BLACKDEMON", "DEMONGOO1", "DEMONGOO3",
	// "FLYER", in any case), made from _pOldCore and bound to the character and
	// server; null for another name (including "CHARACTER") or a kind whose class is
	// not registered.
	static spCAI_Core GetAIFromString(const CStr& _Name, const CAI_Core* _pOldCore, CWorld_Server* _pServer,
		CWObject* _pCharacter);

	// ---- Virtual operations, in slot order ---------------------------------------
	// The character's AI_GetMaxSpeed in modes 1, 3, 5, 4 and 7; 0 without a character.
	virtual fp32 GetMaxSpeedForward();
	virtual fp32 GetMaxSpeedReduced();
	virtual fp32 GetMaxSpeedUp();
	virtual fp32 GetMaxSpeedJump();
	virtual fp32 GetMaxSpeedWalk();
	// Constants of the body and its path finding.
	virtual fp32 GetWidth();
	virtual fp32 GetHeight();
	virtual fp32 GetCrouchHeight();
	virtual fp32 GetStepHeight();
	virtual fp32 GetJumpHeight();
	virtual fp32 GetPathRadiusSlow();
	virtual fp32 GetPathRadiusFast();
	virtual int GetType();
	// The aim point of the own character (GetAimPoint); no position without one.
	virtual CVec3Dfp32 GetAimPosition();
	// The hand-over points of facing a position; empty in every class.
	virtual void OnStub27(const CVec3Dfp32* _pPos);
	virtual void OnStub28(const CVec3Dfp32* _pPos);
	virtual void OnStub62();
	// A new default behaviour (SURVIVE) for this core; null while no class is
	// registered for it.
	virtual spCAI_Behaviour DefaultBehaviour();
	// Binds the core to its character (null for none) and server (null: the character
	// only) and fills every setting still unset with its default.
	virtual void Init(CWObject* _pCharacter, CWorld_Server* _pServer);
	// A character, a behaviour and a personality, and with _bCheckAlive a living
	// character.
	virtual bool IsValid(bool _bCheckAlive);
	// The AI's tick, once per server tick: full (the AI drives its character) or
	// passive (a player or another controller does; only knowledge, timers and
	// statistics are kept alive). Nothing without a character or server.
	virtual void OnRefresh(bool _bPassive);
	// The control frame of this tick (the devices' requests), null for an invalid core.
	// The frame belongs to the core and is rebuilt by the next call.
	virtual CControlFrame* GetControlFrame();
	// Forgets the threat: no position, the threat bytes, the wait and the new-position
	// flag cleared.
	virtual void ClearThreatInfo();
	// Notes a threat at _Pos: a fresh threat makes the AI wait 4 to 6 reaction times
	// before it reacts and arms the once-only DETECT sound again. Nothing without a
	// personality.
	virtual void OnDetectThreat(const CVec3Dfp32& _Pos);

	// ---- Acting (AICore_Acting.cpp) --------------------------------------------------
	// One tick of acting: a character in control mode 3 stands; an active script
	// handler takes the tick; in script-only mode the AI stands; otherwise an active AI with an action level above 0 runs its scripted
	// action (dropped once invalid or expired) or else its behaviour (the default one
	// when it has none), and any other AI idles.
	virtual void OnTakeAction();
	// The clean-up when the character dies or the AI is replaced: the path and the
	// activity tokens given back, ON_DIE raised once (with _bRaiseEvent, while the AI
	// has not reported its death), the character taken off the world's list of AIs and
	// its global phenomenon removed. Touches only the world's shared AI state and the
	// character's object index.
	virtual void OnDeath(bool _bRaiseEvent);
	// The spawn-time set-up: the behaviour from the template keys, the template's
	// actions spawned, the world's shared pools sized, the event messages and the
	// actions precached; marks the AI spawned.
	virtual void OnSpawnWorld();
	// 0..3: how close the other AIs are to catching this character (3 as soon as one
	// spots it as an enemy, 2 or 1 when one detects it as suspicious, by its alertness).
	// 0 for an invalid core.
	virtual int GetStealthTension();
	// When the core is not valid: OnDeath(true) and Init with the same character and
	// server.
	void ReInitIfInvalid();
	// Plays the wave through the sound device while the core is valid and the device is
	// free; the device is then busy 20 ticks.
	void PlayWave(int _iWave);
	// Message 0x64A0 (agent, level, relation as the extra parameter, the character as
	// sender) to every team of the character.
	void InformTeams(int _iAgent, int _Level, int _Relation);
	// While the debugger's bot target is set and the character is a bot: one tick of the
	// move there; within 100 units the script orders, the path search and the
	// destination are dropped.
	void BotGoTo();

	// ---- Threats (AICore_Threat.cpp) -------------------------------------------------
	// Turns the character towards the threat position and makes it look there; false
	// without a threat position.
	virtual bool OnScanForUnknownThreats();
	// One tick of reacting to a known threat (waiting, scanning, investigating, or
	// standing alert until the patience runs out); true when it handled the tick.
	virtual bool OnThreatAlert();
	// The destination hook: a behaviour heading for _Dest (with _Target, FLT_MAX when
	// none) offers the tick to the core, which answers true when it took it; the
	// behaviour then restarts its path search. The plain core never takes it.
	virtual bool OnDestination(const CVec3Dfp32& _Dest, const CVec3Dfp32& _Target)
	{
		(void)_Dest;
		(void)_Target;
		return false;
	}
	// Offers the tick to the destination hook; when the hook takes it the path search
	// restarts. True when it was taken.
	bool OfferDestination(const CVec3Dfp32& _Dest, const CVec3Dfp32& _Target)
	{
		if (!OnDestination(_Dest, _Target))
			return false;
		ResetPathSearch(true);
		return true;
	}
	// One tick of facing a spotted hostile character (relation 4..6): aim, stand and
	// make a gesture now and then; false (and the hostile forgotten) once it is gone.
	virtual bool OnHostilePresence();

	// ---- Behaviours (AICore_Behaviour.cpp) -------------------------------------------
	// Replaces the behaviour by the one of code _Code (64..74) for the target the text
	// names (see GetSingleTarget) with the numbers _a and _b; false for another code or
	// when no behaviour could be made (the old one stays).
	virtual bool SetBehaviour(int _Code, const CStr& _Text, fp32 _a, fp32 _b, int _iActivator);
	// The behaviour of AI_BEHAVIOUR and the behaviour parameters; the default behaviour
	// when that is refused.
	virtual void SetBehaviourFromKeys();

	// Aims or looks by angles (revolutions); does nothing in the core.
	virtual void OnStub54(fp32 _Heading, fp32 _Elevation, int _Value);
	// The heading and elevation (0 with _bNoElevation) from the aim position to the
	// point, handed to OnStub54.
	virtual void AimAtPosition(const CVec3Dfp32& _Pos, int _Value, bool _bNoElevation);
	// Raises ON_SURPRISED, ON_INJURED and, below a quarter of the maximum health,
	// ON_BADLY_INJURED; wakes the AI, gives it action level 3, heals it back to the
	// AI_IMMORTAL floor and lets the knowledge base note the attacker.
	virtual void OnTakeDamage(int _iAttacker, int _Damage, int _Type);
	// Activation state above 1.
	virtual bool IsActive();
	// Refused while the state is 4 (always awake); entering 2, or 3 from another
	// state, stamps the activation tick.
	virtual bool SetActivationState(int _State);
	// An agent asks for the initiative over this AI: refused while another holder
	// still presses the AI, unless that holder has yielded and the requester stands
	// farther away. *_piPrevious (when given) gets the previous holder of a plain grant.
	virtual bool RequestInitiative(int _iAgent, int* _piPrevious);
	// The holder gives the initiative up, or with _bYield offers it to others.
	virtual void ReleaseInitiative(int _iAgent, bool _bYield);
	virtual int GetInitiativeHolder();
	virtual int GetInitiativeReleaseTick();
	// Another agent holds the initiative and still presses the AI.
	virtual bool HasInitiativeHolder(int _iAgent);
	// Sets the action level and draws when it is next renewed; nothing without a server
	// or for the current level, and without _bForce not before the renewal tick.
	void SetActionLevel(int _Level, bool _bForce);
	// On every 10th AI tick past the renewal tick: the level from the previous tick's
	// activity total (3 below 21, 2 below 41, 1 below 61, else 0), one more for a
	// player's ally.
	void UpdateActionLevel();
	// The ticks until a level is renewed: 20 + 0..80 for level 1, 50 + 0..50 for 2,
	// 100 + 0..100 for 3, 10 + 0..50 for any other.
	static int GetActionLevelRenewal(int _Level);
	// The priority (0..255) every path search of this AI carries: 0 for an inactive or
	// invalid AI, 255 for a player's ally, else the behaviour's priority for the
	// nearness to the players (1 - d^2/1000^2 within 1000 units, averaged over the
	// living non-bot players that report a position). Cached while in 1..254, and
	// recomputed on every 10th AI tick.
	virtual int GetPathPrio();
	// Only on every 10th server tick: an asleep AI (state 1) wakes (state 2) when it
	// sees a player (its record's line of sight, else a visible point); the player's
	// own character enters state 4; any other wakes when a living player comes within
	// AI_ACTIVATIONRANGE. True while the AI is active.
	virtual bool OnActivationCheck();
	// On every 10th AI tick an awake AI (state 3) without scripted action falls asleep
	// (state 1, the path search reset) once its activation time ran out or its action
	// level is below 3, and no player is in view. True when it fell asleep.
	virtual bool OnDeactivationCheck();
	// A target name: "$activator", "$this", "$player" (the nearest player),
	// "$allplayers" (a random one); an empty name the activator; another name the
	// objects of that name, of which the first living character (other than the own)
	// among random picks, else the first picked. Null when nothing fits.
	CWObject* GetSingleTarget(int _iActivator, const CStr& _Name, int _iSelf);
	// 1.0 when some other AI has spotted this character as an enemy and sees it, else
	// 0.0 (also for an invalid core).
	virtual fp32 GetTension();
	// The nearest player that is not a bot, 0 none.
	int GetNearestPlayer();
	// Appends every player that is not a bot; the number appended.
	int AddAllPlayers(TList_Vector<int>& _liObjects);
	// Appends the objects of a name through the server's selection; nothing when the
	// selection fails.
	static void AddObjectsByName(const CStr& _Name, CWorld_Server* _pServer, TList_Vector<int>& _liObjects);

	// ---- Movement (AICore_Movement.cpp) --------------------------------------------
	// Every operation ends in a request of a device for this tick; none moves the
	// character directly, except the push of a far jump.
	// Drops the path search and the path (and the stuck test when asked); state -6.
	virtual void ResetPathSearch(bool _bResetStuck);
	// Whether the character may stand at the position (false without character, server
	// or block navigation).
	virtual bool IsTraversable(const CVec3Dfp32& _Pos);
	// One tick towards the point; speed -1 is the forward speed, mode 0 the mode the
	// move device holds. Within 0.1 units the character stops.
	virtual void MoveTo(const CVec3Dfp32& _Pos, fp32 _Speed = -1.0f, int _Mode = 0);
	virtual void JumpTo(const CVec3Dfp32& _Pos);
	// Counts the ticks without progress towards the point while the move and turn
	// devices are free; stuck beyond AI_STUCKTIMER ticks.
	virtual bool IsStuck(const CVec3Dfp32& _Pos);
	// One tick along m_Path.
	virtual void FollowPath(fp32 _Speed);
	// One tick of the escape from a stuck position.
	virtual void Escape(fp32 _Speed);
	// The destination-driven move: starts or continues the search for _Dest (no
	// position: the stored destination) and follows the path; whether the character
	// is under way.
	virtual bool OnMove(const CVec3Dfp32& _Dest, fp32 _Speed = -1.0f, bool _bAllowPartial = true);
	// Backs away from a known agent that targets the AI; false otherwise.
	virtual bool MoveAwayFrom(CAI_AgentInfo* _pAgent);
	// A zero move this tick.
	virtual void OnIdle();
	// The path finder reset with positions dropped, the path cleared and the activity
	// tokens of pools C and D given back.
	void ReleasePath();
	void ResetStuckInfo();
	// Copies the position into m_Destination; nothing for null.
	void SetDestination(const CVec3Dfp32* _pPos);
	bool OnMove_2(const CVec3Dfp32& _Dest, bool _bAllowPartial, fp32 _Speed) { return OnMove(_Dest, _Speed, _bAllowPartial); }
	bool OnMove_3(bool _bAllowPartial, const CVec3Dfp32& _Dest, fp32 _Speed) { return OnMove(_Dest, _Speed, _bAllowPartial); }
	bool OnMove_4(fp32 _Speed, const CVec3Dfp32& _Dest, bool _bAllowPartial) { return OnMove(_Dest, _Speed, _bAllowPartial); }
	// OnMove towards the stored destination, partial paths allowed.
	bool ContinueMove();
	// A standing position _Distance away from the character, trying the heading and
	// then turning away from it to both sides by _AngleStep up to _MaxAngle
	// (revolutions), the first whose ground line from the character is walkable; no
	// position when none. _MinDistance and _Flag are not used.
	CVec3Dfp32 FindReachablePosition(fp32 _Heading, fp32 _Distance, fp32 _MinDistance, fp32 _AngleStep, fp32 _MaxAngle,
		int _Flag);
	void RaiseActivityLevel(int _Level) { m_iActivityLevel = std::max(m_iActivityLevel, int32(_Level)); }

	// ---- Close-combat distances and approach -----------------------------------------
	// The kind's short and medium step distances (32 and 64 units for characters): the
	// path radii of slow and fast moves, which the melee actions use as their step
	// lengths and arrival radius.
	fp32 GetShortRange() { return GetPathRadiusSlow(); }
	fp32 GetMediumRange() { return GetPathRadiusFast(); }
	// One tick of closing in on the agent along a searched path toward a standable
	// position near it (straight at it when there is none), at the forward speed.
	void ApproachAgent(CAI_AgentInfo* _pAgent) { ApproachAgent(_pAgent, -1.0f, -1.0f); }
	// The tick up to which a close-combat action has asked the path following to go on
	// (the gentleman fighting's relocation writes it before approaching); 0 none.
	int32 m_PathFollowTick = 0;

	// ---- Perception (AICore_Perception.cpp) -------------------------------------------
	// Each answers -1 without character, server or object, else 0 (nothing), 1 (NOTICE),
	// 2 (DETECT) or 3 (SPOT); forced, sight and hearing answer SPOT whenever their
	// range and line tests pass.
	// SPOT within AI_AWARENESS units.
	virtual int CheckAwareness(int _iObject);
	// Range shortened by the visibility (never inside 64 units), a chance from AI_SIGHT
	// and the distance, the field of view, and last the line of sight of the AI's
	// record of the object (the object must be known).
	virtual int CheckSight(int _iObject, fp32 _Visibility, bool _bForce);
	// Noise x AI_HEARING x 0.4 as range, within AI_HEARINGRANGE, halved when something
	// lies between the two boxes' centres; only every tenth AI tick unless forced.
	virtual int CheckHearing(int _iObject, fp32 _Noise, bool _bForce);

	// ---- Messages (AICore_Messages.cpp) -----------------------------------------------
	// The messages the character forwards to its AI: impulses (0x111) and their
	// precache (0x32), damage and fights (0x133, 0x105D, 0x106E), the initiative
	// (0x660C, 0x660E), announcements and knowledge (0x6001, 0x6005, 0x6453, 0x64A0),
	// search take-backs (0x6003), re-initialisation (0x6004), the shield hit (0x6002),
	// forced and scripted actions (0x660F, 0x6612) and script-only mode (0x6610,
	// 0x6611). Every other id answers 0. Safe on any message: data blocks are used only
	// at their exact size, texts only up to their terminator or data size.
	virtual mint OnMessage(const CWObject_Message& _Msg);
	// ---- Impulses and bot controls (AICore_Impulse.cpp) ------------------------------
	// An impulse of a level script, trigger, team or template key: wakes the AI, and
	// 64..95 choose a behaviour and end every script order; the others give the script
	// handler orders, change settings, knowledge or the character. True when taken,
	// false for a number without meaning or without server or character. _Text may be
	// any text (it is read as a number, a name or a vector where needed).
	virtual bool OnImpulse(int _Impulse, int _iActivator, int _Param, const CVec3Dfp32& _Pos, const CStr& _Text);
	// A bot's controls as a word of flags (movement texts, look changes, jump, crouch,
	// weapon use, re-initialisation, the navigation display, a full refresh whose frame
	// is copied to _pOut). Answers 1 when the core was valid, else 0.
	int OnBotControl(CControlFrame* _pOut, int _Flags, int _iOther);
	// Script-only mode of this AI, and of every AI of the server's list (0x6610 and
	// 0x6611 to each).
	void SetScriptOnly() { m_bScriptOnly = 1; }
	void ClearScriptOnly() { m_bScriptOnly = 0; }
	static void SetScriptOnlyAll(CWorld_Server* _pServer);
	static void ClearScriptOnlyAll(CWorld_Server* _pServer);
	// The text of an impulse read as an integer or float (0 when it holds no number).
	static int TextToInt(const CStr& _Text);
	static fp32 TextToFloat(const CStr& _Text);
	// The item kind of impulse 25: "0" 0, "-1" -1, else by the text's first part before
	// "_": "SHIELD" 1, "AMMO" 3, "POTION" 6 for "POTION_HEALING" and 5 otherwise,
	// "ARMOUR" 8; false for anything else.
	static bool ParseItemKind(const CStr& _Text, int& _Kind);

	// ---- Template keys (AICore_Keys.cpp) ---------------------------------------------
	// Takes an "AI_" key of the character's template: true when it was taken, false for
	// a key this core does not know, a null key, and the few keys the character's base
	// class is offered as well. Safe on any key: out-of-range values are clamped, and a
	// value that does not fit its member is clamped with a console warning.
	virtual bool OnEvalKey(const CRegistry* _pKey);
	virtual void OnStub80();
	// "%s (%s, %d):" with the object's class name, name and index, or "WARNING!
	// Non-existing object!".
	virtual CStr GetDebugName(int _iObject);
	virtual CStr GetDebugName_2(CWObject* _pObject);
	// "***AI*** " and the texts of the action handler, behaviour and personality, or
	// "WARNING! Invalid AI!".
	virtual CStr GetDebugString();

	// ---- Facing ---------------------------------------------------------------------
	// (0, pitch, heading) of the object's forward axis in revolutions; FLT_MAX in all
	// three without an object.
	static CVec3Dfp32 GetObjectAngles(const CWObject_CoreData* _pObj);
	// The heading of GetObjectAngles, 0 without an object.
	static fp32 GetHeading(const CWObject_CoreData* _pObj);
	// The own character's heading (0 without one), computed once per refresh.
	fp32 GetOwnHeading();

	// ---- Geometry (no state) --------------------------------------------------------
	// The heading from _From to _To minus _Reference; with _Limit in 0..1 reduced to a
	// fraction and wrapped into [_Limit - 1, _Limit], else (FLT_MAX) as it is.
	static fp32 HeadingToPosition(const CVec3Dfp32& _From, const CVec3Dfp32& _To, fp32 _Limit = FLT_MAX,
		fp32 _Reference = 0.0f);
	// The elevation from _From to _To (0.5 minus it towards -x), minus _Reference,
	// wrapped like HeadingToPosition; 0 for two equal points.
	static fp32 ElevationToPosition(const CVec3Dfp32& _From, const CVec3Dfp32& _To, fp32 _Limit = FLT_MAX,
		fp32 _Reference = 0.0f);
	// Cosine of the horizontal angle between the object's forward axis and the
	// direction from it to (_x, _y); 0 without an object or a direction.
	static fp32 FacingDot(const CWObject_CoreData* _pObj, fp32 _x, fp32 _y);
	// FacingDot of the agent toward the translation of a position matrix (the record
	// GetObjectMatrix answers); 0 when either pointer is null.
	static fp32 FacingDotTo(const CWObject_CoreData* _pAgent, const CMat4Dfp32* _pPosition);
	static fp32 Distance2D(const CVec3Dfp32& _a, const CVec3Dfp32& _b);
	static fp32 SqrDistance2D(const CVec3Dfp32& _a, const CVec3Dfp32& _b);
	// _a - _b as a signed turn in [-0.5, 0.5].
	static fp32 AngleDifference(fp32 _a, fp32 _b);
	// |_a - _b| as an unsigned turn in [0, 0.5].
	static fp32 AngleDistance(fp32 _a, fp32 _b);

	// ---- Points and rolls -----------------------------------------------------------
	// Every point query answers no position (FLT_MAX in all three) without an object.
	// The point to look at on an object: its aim position when it answers 0x1047,
	// else the centre of its box (its position when it has no box).
	CVec3Dfp32 GetFocusPoint(CWObject* _pObj);
	// The point to aim at: what its AI query interface reports, else its box centre.
	static CVec3Dfp32 GetAimPoint(CWObject* _pObj);
	static CVec3Dfp32 GetBoxCenter(const CWObject_CoreData* _pObj);
	// Maximum minus minimum of the box, 0 without an object.
	static CVec3Dfp32 GetBoxSize(const CWObject_CoreData* _pObj);
	// The object's x and y at 0.6 of its box's height.
	static CVec3Dfp32 GetChestPoint(const CWObject_CoreData* _pObj);
	// The chest or focus point of an agent's object moved by where the AI believes the
	// agent is (_SuspectedPos) against where it is; no position when the belief is
	// none.
	static CVec3Dfp32 GetAgentChestPoint(const CWObject_CoreData* _pAgent, const CVec3Dfp32& _SuspectedPos);
	CVec3Dfp32 GetAgentFocusPoint(CWObject* _pAgent, const CVec3Dfp32& _SuspectedPos);
	// The vulnerable position the object's AI query interface reports, else its world
	// position.
	static CVec3Dfp32 GetVulnerablePoint(CWObject* _pObj);
	// Inside the object's box on all three axes, bounds included.
	static bool IsPointInBox(const CWObject_CoreData* _pObj, const CVec3Dfp32& _Point);
	// 200 without both characters, else 4 x (own box width + the object's).
	fp32 GetMeleeRange(const CWObject_CoreData* _pObj);
	// _Value x _Factor minus a random 0..100, truncated.
	static int SkillRoll(fp32 _Value, fp32 _Factor);
	// 2s - 0.01 s^2 of AI_SKILL s.
	fp32 GetSkillCurve();
	// AI_REASONING^2 / distance x 0.0001 above a random fraction (always at a distance
	// of 0 or less).
	bool HitRoll(fp32 _Distance);
	// The character's health fraction below min(_Fraction, 1); false for an invalid
	// core or a maximum of 0.
	bool IsHealthBelow(fp32 _Fraction);

	// ---- Queries --------------------------------------------------------------------
	// The game object's shared AI resources (its answer to 0x142), or null.
	CAI_ResourceHandler* GetAIResources();
	// Whether the index is one of the server's player objects.
	bool IsPlayer(int _iObject);
	// Whether the object answers 0x1047 non-zero (false without server).
	bool HasAimPosition(int _iObject);

	// The own character's object index, 0 without one.
	int GetCharacterIndex() const;

	// ---- Agents and objects (AICore_Perception.cpp) ---------------------------------
	// The AI core of an object through its AI interface; null when missing.
	CAI_Core* GetAI(int _iObject);
	// The agent's AI; a null agent throws "Bad reference!".
	static CAI_Core* GetAIOfAgent(CWObject_Interface_AI* _pAgent);
	// The AI interface of an object, null for none or a missing object.
	CWObject_Interface_AI* GetInterfaceAI(int _iObject);
	// The agent is not the own character and is alive.
	bool IsAlive(CWObject_Interface_AI* _pAgent);
	bool IsAliveObject(CWObject* _pObject);
	// The AI interface of a living object other than the own character, else null.
	CWObject_Interface_AI* IsValidAgent(int _iObject);
	// AI_IsBot; a null agent throws.
	static bool IsBot(CWObject_Interface_AI* _pAgent);
	static bool IsBotObject(CWObject* _pObject);
	// True for an index without object (it may be a bot not yet made), false for an
	// object without AI interface.
	bool IsBotIndex(int _iObject);
	// The indices of all AI characters of the world (the world's list, with the
	// slots of objects whose index was reused emptied). Null without a server.
	const CAI_IDList* GetAllAgents();
	const CAI_IDList* GetAllAgents_2() { return GetAllAgents(); }
	// Adds or removes the own character from the world's list of AIs.
	void RegisterAI();
	void UnregisterAI();
	static int GetControlMode(CWObject_Interface_AI* _pAgent);
	int GetOwnControlMode();
	int GetControlModeOf(int _iObject);
	static CRPG_Object* GetRPGItem(CWObject_Interface_AI* _pAgent, int _iSlot);
	CRPG_Object* GetRPGItemOf(int _iObject, int _iSlot);
	static CRPG_Object* GetRPGInventory(CWObject_Interface_AI* _pAgent, int _iSlot);
	CRPG_Object* GetRPGInventoryOf(int _iObject, int _iSlot);
	int GetOwnAttribute2();
	int GetAttribute2Of(int _iObject);
	int GetHealth();
	int GetMaxHealth();
	int GetAttribute3();
	int GetOpponentCount(CWObject_Interface_AI* _pAgent, bool _bByRank);
	int GetSkillFactor() const { return m_iSkillFactor; }
	// A living other object the AI knows with relation above 6.
	bool IsEnemy(CWObject* _pObject);
	CWObject_Interface_AI* GetEnemy(int _iObject);
	// A living other object whose relation is friendly (the record's, else the team's).
	bool IsFriend(CWObject* _pObject);
	CWObject* GetFriend(int _iObject);
	// Object message 0x88 with the text to the object named "__GAMECONTROL__"; its
	// answer, -1 without a server.
	int SendGameControl(const CStr& _Text);
	// Object message 0x6501 with the vector; true when answered.
	bool SendVectorMessage(int _iObject, const CVec3Dfp32& _Vector);
	// A path object's matrix _Distance ahead of where it is (message 0x212 with the two
	// flags: stop at a still key, flat); true when the object answered.
	bool SendPathQuery(int _iPath, fp32 _Distance, bool _bStopAtStill, bool _bFlat, CMat4Dfp32& _Mat);
	// The position matrix of a path or mover object at _Time (a negative time: the
	// object's current time, message 0x210) through message 0x204; the unit matrix
	// when the object does not answer 1 or there is no server.
	CMat4Dfp32 GetObjectMatrix(int _iObject, fp32 _Time);
	// Its translation; no position without a server.
	CVec3Dfp32 GetObjectMatrixPos(int _iObject, fp32 _Time);
	// Mode 0: to every team of the character (0x6451 and 0x6450); mode 1: to every
	// other AI of the world's list; other modes send nothing.
	void SendToTeamsOrAll(int _Mode, const CWObject_Message& _Msg);
	// The largest answer of 0x6456 over the teams of an object, 0 without teams.
	int GetTeamsMaxValue(int _iObject);

	// ---- Geometry of the world (AICore_Perception.cpp) -------------------------------
	// Squared 3-D distances from the own character (FLT_MAX without one).
	fp32 SqrDistanceToPos(const CVec3Dfp32& _Pos);
	fp32 SqrDistanceToAgent(CWObject_CoreData* _pObject);
	// The distance between the positions less half of both box widths.
	fp32 GapDistance(CWObject_CoreData* _pObject);
	// The distance the character moved since the previous tick, once per tick.
	fp32 GetMovedDistance();
	// Three floats separated by _Separator; missing ones are 0.
	static CVec3Dfp32 ParseVector(const CStr& _Text, const char* _pSeparator = ",");
	// The world's line test (object mask 0 with _bWorldOnly, else 36); false without a
	// server.
	bool TraceLine(const CVec3Dfp32& _From, const CVec3Dfp32& _To, int _iIgnore, CCollisionInfo* _pInfo,
		bool _bWorldOnly);
	// The first of the offsets (from the object's position) seen from _From: with
	// _bWorldOnly a point with nothing between, otherwise one whose first hit is the
	// object. A point beyond 8192 units ends the search. No position when none passes.
	CVec3Dfp32 FindLinePoint(const CVec3Dfp32& _From, int _iObject, const CVec3Dfp32* _pOffsets, int _nOffsets,
		int _iIgnore, bool _bWorldOnly);
	// FindLinePoint from the AI's aim position to the object's chest point and its
	// vulnerable position, ignoring the own character.
	CVec3Dfp32 FindVisiblePoint(int _iObject, bool _bWorldOnly);

	// ---- Debug drawing ---------------------------------------------------------------
	// A line through the world's debug wire while the AI debugger draws (mode 12).
	void Debug_RenderWire(const CVec3Dfp32& _From, const CVec3Dfp32& _To, uint32 _Color, fp32 _Duration);
	// A cross of three 8-unit lines marking a navigation cell: none for flags 1; green
	// for 0; else by the first of the bits 8, 4, 2 set red, yellow or cyan; blue for
	// none of them.
	static void DrawNavCell(int _Flags, fp32 _x, fp32 _y, fp32 _z, CWorld_Server* _pServer, fp32 _Duration);
	static uint32 GetNavCellColor(int _Flags);
	// Appends the name of item _iItem of an RPG inventory followed by ":" to the list;
	// nothing for a null inventory, an object that is no inventory, or an index that
	// holds no item.
	static void DebugItemName(TList_Vector<CStr>& _lTexts, CRPG_Object* _pInventory, int _iItem);

	// ---- Refresh and debugger (AICore_Refresh.cpp, AICore_Debug.cpp) ----------------
	// The AIs' shared state of this core's server, null without a server.
	CAI_WorldContext* GetWorldContext() const { return CAI_WorldContext::Get(m_pServer); }
	// Recomputes the skill factor from AI_SKILL s: ((trunc(s*s/100 - 2s)) / 2 + 50, not
	// below 0) / 2, so 25 at skill 0, 6 at 50, 0 at 100.
	void UpdateSkillFactor();
	// The AI debugger, run at the start of every refresh.
	void OnDebug();
	// Sets the debug mode of the server's AIs (nothing without a server).
	static void SetDebugMode(CWorld_Server* _pServer, int _Mode);
	// A debug command of a character's controls: the mode is taken only from the
	// character of a player of this process, or while the server registry's "CHEATS"
	// is not 0 (0 when absent); otherwise it is ignored with a console line, because
	// the modes deal damage and move objects. True when the mode was set.
	static bool SetDebugModeFromControls(CWorld_Server* _pServer, int _iCharacter, int _Mode);
	// Timed sections of the refresh, recorded only while the debugger's timing is on.
	// BenchEnd closes the innermost section (a given name replaces its own) and adds
	// its report line; closing with no section open throws "Index out of range.".
	void BenchBegin(const char* _pName);
	void BenchEnd(const char* _pName = nullptr);
	// A console line while this AI's debug text is switched on (debug mode 2).
	void DebugText(const CStr& _Text);
	// The character's debug name, " says: " and the text, through DebugText.
	void DebugSay(const CStr& _Text);
	// Debug mode 1: what the AI knows of each agent, on the console.
	void WriteKnowledge();

	// The agent holding the initiative over this AI (0 none), kept with its object's
	// GUID: a holder whose index now names another object is no holder, and is let go
	// (the release tick becomes now) by ForgetStaleInitiativeHolder, which every
	// refresh runs.
	void SetInitiativeHolder(int _iObject);
	void ForgetStaleInitiativeHolder();

	// ---- Weapons and fighting (AICore_Fight.cpp) -------------------------------------
	// The identifier of the item of the weapon the AI prefers, -1 none.
	virtual int GetBestWeaponItem();
	// The character can block (its AI_CanBlock); the agent is not consulted.
	virtual bool CanBlock(CAI_AgentInfo* _pAgent);
	// How well the AI can aim at the object given both movements (flags bits 1 and 0)
	// and the object's visibility (bit 2), 0..1; flags 0 means all three.
	virtual fp32 GetFacingFactor(CWObject_CoreData* _pObj, int _Flags);
	// The character's matrix with the aim point as translation, adjusted by the
	// current weapon; nothing for null or without a character.
	virtual void GetAimInfo(CMat4Dfp32* _pMat);
	// The current weapon used on (aimed at) the agent while the weapon (look) device
	// is free.
	virtual void OnUseWeapon(CAI_AgentInfo* _pAgent);
	virtual void OnAimWeapon(CAI_AgentInfo* _pAgent);
	// Turns the character the fraction (0..1) of the way from its forward axis to the
	// horizontal direction of the position, by setting its rotation; nothing unless the
	// turn device is free, which it takes for the tick even when nothing turns.
	void TurnTowards(const CVec3Dfp32& _Pos, fp32 _Fraction);

	// ---- Approaches and close combat (AICore_Attack.cpp, AICore_CloseCombat.cpp) ------
	// Each runs one tick of device requests against the agent's record.
	// Closes in for melee by path while a melee-approach token (pool B) allows it,
	// straight at the agent when no full path is found; idles without an agent.
	virtual void OnAttackMelee(CAI_AgentInfo* _pAgent);
	// Uses the weapon when the personality agrees and moves to the agent's flank or
	// back one stride at a time; true.
	virtual bool OnAttackRanged(CAI_AgentInfo* _pAgent);
	// The core knows no attack position: no position.
	virtual CVec3Dfp32 FindAttackPosition(CAI_AgentInfo* _pAgent);
	virtual CVec3Dfp32 FindAttackPositionFrom(CAI_AgentInfo* _pAgent, const CVec3Dfp32& _From);
	// Out of the lines of fire of aiming enemies, or blocks or sidesteps the nearest
	// swinging one; true when it moved the character. *_pbFailed (when given) is set
	// when no dodge position was found. _pLook and _pGoal may be null.
	virtual bool OnEvade(const CVec3Dfp32* _pLook, const CVec3Dfp32* _pGoal, bool* _pbFailed);
	virtual bool OnStub41(CAI_AgentInfo* _pAgent);
	virtual void OnGuard(CAI_AgentInfo* _pAgent);
	virtual bool OnTaunt(CAI_AgentInfo* _pAgent);
	virtual bool OnFightMelee(CAI_AgentInfo* _pAgent);
	virtual bool OnAttack(CAI_AgentInfo* _pAgent);
	virtual bool OnAttackWithItem(CAI_AgentInfo* _pAgent);
	virtual bool OnFightRanged(CAI_AgentInfo* _pAgent);
	virtual bool OnHoldDistance(CAI_AgentInfo* _pAgent);
	virtual bool OnStandAndFight(CAI_AgentInfo* _pAgent);
	// The sum over the enemies aiming at the AI of the horizontal vector from each to
	// the character divided by its squared length (twice for an attacker), and the last
	// contribution; answers how many contributed.
	int GetEvadePush(CVec3Dfp32& _Sum, CVec3Dfp32& _Last);
	// Where the ranged positioning heads for: 96 to the agent's side in front, 48
	// behind it half-way round, the agent's own place from behind; no position without
	// the agent's object.
	CVec3Dfp32 GetRangedFlankPoint(CAI_AgentInfo* _pAgent);
	// The agent's focus point moved to where the AI believes it is.
	CVec3Dfp32 GetAgentFocus(CAI_AgentInfo* _pAgent);

protected:
	// Member-wise copy; the constructor that copies rebinds afterwards.
	CAI_Core& operator=(const CAI_Core& _Other) = default;

private:
	// The steps the fighting shares: facing a point, a zero move, the weapon switch of
	// the melee approach, its direct approach, the combo of the black demon's axe and
	// the approach through the fight position.
	void FacePoint(const CVec3Dfp32& _Pos);
	// The initiative holder is a known, valid, living agent that targets this AI.
	bool IsPressingHolder();
	void Stand();
	void SwitchToRangedIfAllowed();
	void StartDirectApproach(const CVec3Dfp32& _Suspected);
	void TryCombo(CAI_Weapon* _pWeapon);
	void ApproachAgent(CAI_AgentInfo* _pAgent, fp32 _NearSpeed, fp32 _FarSpeed);
	void BindSubObjects();
	// The scripted action's tick: dropped when invalid, else run by the action handler
	// (locked on its first tick) and dropped once it has expired.
	void RunScriptAction();
	void ClearRefreshStatistics();
	// The steps of the refresh.
	void OnFirstRefresh();
	void OnFullRefresh(bool _bPaused);
	// False when the destroy timer removed the object (the refresh must end at once).
	bool RefreshDestroyTimer();
	void RefreshLifeDrain();
	// The debugger's modes and drawing.
	bool IsDebugBot();
	void OnDebugMode(CAI_WorldContext* _pContext, int _Mode);
	void OnDebugRender(CAI_WorldContext* _pContext);
	void OnDebugBenchmark(CAI_WorldContext* _pContext);
	void WritePathStatistics(CAI_WorldContext* _pContext);
};

// ---------------------------------------------------------------------------------
// The kinds of GetAIFromString: the class of each name registers a factory that makes
// it as a copy of an existing core. A registrar that goes out of scope gives the kind
// back to the factory it replaced; a name outside the four kinds throws.
// ---------------------------------------------------------------------------------
typedef spCAI_Core (*PFN_AI_CreateCoreKind)(const CAI_Core* _pSource);

class CAI_CoreKindRegistrar
{
	int m_iKind;
	PFN_AI_CreateCoreKind m_pfnPrevious;

public:
	CAI_CoreKindRegistrar(const char* _pKind, PFN_AI_CreateCoreKind _pfnCreate);
	~CAI_CoreKindRegistrar();
	CAI_CoreKindRegistrar(const CAI_CoreKindRegistrar&) = delete;
	CAI_CoreKindRegistrar& operator=(const CAI_CoreKindRegistrar&) = delete;
};

#endif
