// CWObject_Character: the world object of every person in a mission, the avatar of a
// player, a bot standing in for a player number without a connected client, and
// every AI-driven character alike. Which of them a character is follows from its
// player number and the world server's player table (IsPlayer, IsBot), asked anew on
// every call. Everything the clients see travels in its client data
// (CWO_Character_ClientData, client-object slot 0); slot 1 holds its skeleton
// instance and slot 2 its packed anim-graph state.
//
// The character keeps three small fields in a replicated core data word (DATA_CONTROL):
// bits 0-7 the tick offset of client prediction, bits 8-11 the control mode, bits
// 12-15 the physics type. Its state bits live in the client flags word of the core.
//
// Main thread only.
#ifndef WOBJ_CHAR_H
#define WOBJ_CHAR_H

#include "WObj_Player.h"
#include "Wrpg/WRPGChar.h"

#include "WAGI_Context.h"
#include "WObjects/WObj_SimpleMessage.h"

class CAI_Core;
class CWAGI_Packed;
class CXR_MediumDesc;
class CControlFrame;
class CWorld_Client;
class CWO_Character_ClientData;
class CXR_SkeletonInstance;
class CWO_DamageMsg;
class CWO_ShockwaveMsg;
class CRPG_Object_Char;
class CXR_AnimLayer;
class CRC_Util2D;
class CNetMsg;
class CXR_AnimStateRec;

// What the medium acceleration of a body reads: the flags (bit 0 applies the
// mediums), the out-flags of the user acceleration (bit 0: no sinking), the drag
// factor, a second factor and the body's density.
class CWO_MediumAccelParams
{
public:
	enum
	{
		FLAGS_APPLY = 1,
		OUTFLAGS_NOSINK = 1,
		OUTFLAGS_NOGROUND = 2,
	};
	uint32 m_Flags = 0;
	uint16 m_UserAccelFlags = 0;
	fp32 m_DragFactor = 1.0f;
	fp32 m_Factor2 = 1.0f;
	fp32 m_BodyDensity = 1.0f;
};

// The acceleration the mediums at _nPoints sample points give a body, and their drag
// applied to its velocity directly: per point the velocity is pulled towards the
// medium's by at most |dv| x thickness x drag / count, and gravity less buoyancy,
// -2 x (body density - medium density) / count, is added. With no-sinking set a
// downward result is dropped. Nothing (zero) without the apply flag.
void PhysUtil_GetMediumAcceleration(CVec3Dfp32& _Ret, int _iSel, CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys,
	const CWO_MediumAccelParams& _Params, const CVec3Dfp32* _pPoints, const CXR_MediumDesc* _pMediums, int _nPoints);

// The constants of an animation state by id, with the default for one it lacks.
class CWO_AnimConstants
{
public:
	virtual ~CWO_AnimConstants() {}
	virtual fp32 Get(int _ID, fp32 _Default) const = 0;
};

class CWObject_Character : public CWObject_Player, public IRPG_CharacterClientData
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		DATA_CONTROL = 5, // the core data word of tick offset, control mode and physics type

		// Client flags of the character's state (CWObject_CoreData::m_ClientFlags).
		CLIENTFLAGS_WALK = 0x20000,
		CLIENTFLAGS_DEAD = 0x40000,
		CLIENTFLAGS_NOCLIP = 0x80000,
		CLIENTFLAGS_NOCLIP2 = 0x100000,
		CLIENTFLAGS_INPUTFROZEN = 0x200000,
		CLIENTFLAGS_NOBODYTURN = 0x400000,
		CLIENTFLAGS_AICONTROL = 0x10000,
		CLIENTFLAGS_BOUND = 0x1000000,
		CLIENTFLAGS_ANIMPHYS = 0x2000000,
		CLIENTFLAGS_CUTSCENE = 0x4000000,
		CLIENTFLAGS_GHOST = 0x10000000,
		CLIENTFLAGS_NOGRAVITY = 0x20000000,
		CLIENTFLAGS_NOCROUCH = 0x40000000,

		CONTROLMODE_WALK = 0,
		CONTROLMODE_ANIMATION = 3,
		CLIENTDATA_DIRTY_CAMERA = 0x8000, // the client-data group of the camera reference

		OBJMSG_GAME_CLIENTCOMMAND = 0x81,      // to the game-mode object: player, object, data the 36-byte command
		OBJMSG_STOLENINPUT = 0x107,            // to the object that took the input: param0 the press bits
		OBJMSG_GAME_UPDATESERVERWINDOW = 0x80, // to the game-mode object: player number, 0
		OBJMSG_GAME_GETSTATE = 0x87,           // to the game-mode object; its answer is not used
		OBJMSG_GAME_GETANIMHANDLE = 0x88,      // to the game-mode object: data the name; the handle
		OBJMSG_GAME_SHORTCORPSES = 0x147,      // to the game-mode object: 1 for short corpse countdowns
		OBJMSG_CHAR_PHYSICSKILL = 0x106,       // to a blocker of a physics switch; sender the character
		OBJMSG_CHAR_SPAWNEFFECT = 0x111,       // to the character: param0 2 runs the spawn effect
		OBJMSG_CHAR_SETTIMESCALE = 0x12D,      // to the character: param0 the time scale in percent
		OBJMSG_CHAR_MOVETOKEN = 0x1026,        // to the character: data an action name, param0 the token
		NETMSG_CHAR_TILT = 0x22,               // to the clients: three signed tilt bytes

		// The state flags word (m_StateFlags), set by "FLAGS".
		STATEFLAGS_MOUNTABLE = 0x1,
		STATEFLAGS_WAITSPAWN = 0x2,
		STATEFLAGS_SPAWNDEAD = 0x4,
		STATEFLAGS_KEEPBODY = 0x8,
		STATEFLAGS_TIMELEAP = 0x10,
		STATEFLAGS_NONPUSHABLE = 0x20,
		STATEFLAGS_NOCROUCH = 0x40,
		STATEFLAGS_NOBLINK = 0x80,
		STATEFLAGS_ALWAYSVISIBLE = 0x100,
		STATEFLAGS_DAMAGEINDICATION = 0x200,
		STATEFLAGS_0800 = 0x800,
		STATEFLAGS_NOHUD = 0x2000,

		// Bits of the client data's m_CharFlags this code sets.
		CHARFLAGS_NOSHADOW = 0x40,
		CHARFLAGS_FLYER = 0x800,
		CHARFLAGS_NOPOI = 0x2000,
		CHARFLAGS_NOTPUSHABLE = 0x4000,
		CHARFLAGS_NOCROUCH = 0x20000,
		CHARFLAGS_NOBLINK = 0x40000,
		CHARFLAGS_0800STATE = 0x400000,
		CHARFLAGS_AMBIDEXTROUS = 0x20000000,

		// Physics types (Char_SetPhysics).
		CHAR_PHYS_NONE = 0,
		CHAR_PHYS_NORMAL = 1,
		CHAR_PHYS_ANIM_SMALL = 3,
		CHAR_PHYS_ANIM_FULL = 4,
		CHAR_PHYS_DEAD = 5,
		CHAR_PHYS_NOCLIP = 6,
		CHAR_PHYS_NOCLIP_BOX = 8,

		// Pending-update bit of the core's dirty mask that carries the client flags.
		DIRTY_CLIENTFLAGS = 0x1,
	};

	// ---- Server members (values before OnCreate) ----
	spCRPG_Object m_spDropItem;
	int32 m_SpawnDuration;
	int32 m_SpawnAnim;                 // -1
	int32 m_SpawnSound;
	TList_Vector<CStr> m_lSpawnEffectsCenter;
	TList_Vector<CStr> m_lSpawnEffectsGround;
	int32 m_TauntSound;
	fp32 m_TauntDelayMin;              // 3.0 s
	fp32 m_TauntDelayMax;              // 15.0 s
	fp32 m_TauntTimer;
	fp32 m_NextTauntDelay;
	uint8 m_bDisplayDamage;
	uint8 m_bPickupAnim;
	int32 m_FadeInDuration;
	TList_Vector<CWO_SimpleMessage> m_lPickupMessages;
	CStr m_DeathEffect;
	CStr m_CurDamageEffect;
	CStr m_lDamageEffects[6];
	uint8 m_bHideWhenDead;
	uint8 m_bDivineBoltTarget;         // 1
	int32 m_iPendingItem;
	uint8 m_PendingItemCountdown;
	int32 m_POIHold;
	int32 m_LastPOISearch;
	spCRegistry m_spRPGTemplate;
	CMat4Dfp32 m_ActivationFrame;
	int32 m_ActivationFrameTick;       // -1: empty
	int32 m_ActivationFrameKey;
	uint8 m_ActivationFrameByteKey;
	void* m_pDialogue;                 // dialogue resource, not owned
	void* m_pDialogueNode;             // not owned
	int32 m_liDialogueOptions[10];
	int32 m_nDialogueOptions;
	int32 m_iDialogueSpeaker;          // -1
	TList_Vector<int32> m_liTeams;
	TList_Vector<CStr> m_lTeamNames;
	uint32 m_StateFlags;
	int32 m_iMountTrigger;
	int32 m_lItemModelUpdateTick[2];
	int32 m_PendingCutsceneSkip;       // -1
	int32 m_PendingCutsceneStart;      // -1
	int32 m_iPendingCutscene;          // -1
	int32 m_LastUseInfoTick;           // -1
	int32 m_iUseTargetItem;            // -1
	int32 m_UseTargetValue;
	int32 m_iUseTargetObject;
	int32 m_DamageBlink;
	int32 m_IdleCountdown;
	uint8 m_bMovementDebug;
	int32 m_DeathSeqState;
	fp64 m_DeathSeqTime;               // real time (s) of the last death-sequence step
	int32 m_TestSearch;
	uint8 m_bImmune;
	uint32 m_DamageToleranceMask;
	fp32 m_DamageToleranceFactor;      // 1.0
	uint8 m_bAIControl;
	uint8 m_bAIControlChanged;
	uint8 m_bNoGravity;
	int32 m_HitMaterial;
	CStr m_lRumbleEnvelopes[4];
	fp32 m_KnockedOnGroundPercent;
	fp32 m_KnockedOnKneePercent;
	fp32 m_KneeRecoverPercent;         // 20.0
	uint8 m_bKneeRecovered;
	CFixedTime m_DyingCheckStart;
	int32 m_ManaGift;                  // 20
	int32 m_DeathDialogue;             // 29
	int32 m_HurtDialogue;              // -1
	TList_Vector<int32> m_liFollowers;
	uint32 m_OrderMask;
	TPtr<CAI_Core> m_spAI;
	int32 m_iController;
	uint8 m_bCountedEnemy;             // 1 while this AI character is in "NUMENEMIES"
	uint8 m_bRPGWindow;                // 1 while an RPG window (code 72) is open
	uint8 m_bBowMode;                  // 1 while the bow bindings are in place

	CWObject_Character();
	~CWObject_Character();

	// ---- Roles ----
	// Client data, a world server, and a player of the character's number in it.
	bool IsPlayer();
	// No connected client steers it: false without a world server or client data,
	// otherwise true unless the player of its number has a client index of 0 or more.
	bool IsBot();
	// Client flag 0x40000 clear.
	static bool Char_IsAlive(const CWObject_CoreData* _pChar) { return !(_pChar->m_ClientFlags & CLIENTFLAGS_DEAD); }
	// Object flag PLAYER.
	static bool IsPlayerObject(const CWObject_CoreData* _pObj);
	// The object when its object flags have CHARACTER, else null.
	static CWObject_Character* IsCharacter(CWObject* _pObj);
	static CWObject_Character* IsCharacter(CWorld_Server* _pWServer, int _iObj);

	// ---- What the RPG character and its melee weapons read once a tick ----
	// The client data's anim-graph instance (null without client data), its current
	// scaled time, and the server's tick as the time step.
	CWAGI* RPGChar_GetAnimGraph() override;
	CFixedTime RPGChar_GetScaledTime() override;
	fp32 RPGChar_GetTimeStep() override;

	// ---- Checked casts of the client objects ----
	// Null for an empty slot; a slot that holds another class is a programming error,
	// reported as the assertion "Invalid safe_cast" (and answered null).
	static CWO_Character_ClientData* GetClientData(const CWObject_CoreData* _pObj);
	static CWO_Character_ClientData* GetClientData(const TPtr<CReferenceCount>& _spRef);
	static CXR_SkeletonInstance* GetSkeletonInstance(const CWObject_CoreData* _pObj);
	static CXR_SkeletonInstance* GetSkeletonInstance(const TPtr<CReferenceCount>& _spRef);
	static CWAGI_Packed* GetPackedAnimGraph(const CWObject_CoreData* _pObj);
	static CWAGI_Packed* GetPackedAnimGraph(const TPtr<CReferenceCount>& _spRef);

	// Makes whichever client object is missing: the client data (reset for the
	// object; on the server its process-local references bound; its anim-graph
	// interface set up), the skeleton instance (by class name) and the packed
	// anim-graph state. True when client data and skeleton instance exist. On the
	// server object and on a client copy alike.
	static bool InitClientObjects(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld);

	// ---- The packed control word ----
	int GetTickOffset() const { return m_Data[DATA_CONTROL] & 0xFF; }
	int GetControlMode() const { return (m_Data[DATA_CONTROL] >> 8) & 0xF; }
	int GetPhysType() const { return (m_Data[DATA_CONTROL] >> 12) & 0xF; }
	// Each marks the core's data bit (0x80) when the word changes.
	void SetTickOffset(int _Offset);
	void SetControlMode(int _Mode);
	void SetPhysType(int _Type);

	// ---- Virtual operations ----
	// The notification of the world server's destruction: the world-object part, then
	// for a player object the camera reference of its client data is cleared (group
	// 0x8000 marked). An AI-driven character's client data is left alone.
	void OnDestroy() override;
	// One point: the position raised by 8 on z.
	int Phys_GetPoints(CVec3Dfp32* _pPoints, int _Capacity) override;
	// "Char".
	virtual const char* GetShortClassName() const { return "Char"; }
	// "%s, Player %d, PhysType %d": the world object's dump, the player number (-1
	// without client data) and the physics type.
	CStr GetDump(CMapData* _pMapData, int _Flags = 0) override;

	// ---- Queries and orders ----
	// Whether a point is worth looking at: d = point - (position raised by twice the
	// client data's physics height), returned normalised with its length. Not valid
	// when the horizontal forward axis h has h.d < 0.001, or h.d < 0.1 with d.z > 0.9,
	// or for a player when the distance is above 320. A forward axis without a
	// horizontal part (looking straight up or down) gives no valid point. False
	// without client data.
	static bool IsValidPointOfInterest(CWObject_CoreData* _pChar, const CVec3Dfp32& _Point, CVec3Dfp32& _Dir,
		fp32& _Distance);
	// The character's centre. With _bUseSkeleton and a world server: the rest position
	// of joint _iJoint moved by the joint's evaluated matrix, when the character
	// answers OBJSYSMSG_GETANIMSTATE with a skeleton instance and its model has a
	// skeleton with that joint. Otherwise the middle of the physics box in x and y,
	// and in z the box minimum + height x (_HeightFactor + 0.5) + 5 (the factor taken
	// as 0 when the skeleton road was asked for but failed).
	static CVec3Dfp32& GetCharacterCenter(CVec3Dfp32& _Out, CWObject_CoreData* _pChar, CWorld_Server* _pWServer,
		bool _bUseSkeleton, fp32 _HeightFactor, int _iJoint);
	// Order 0 clears the order mask of every follower that is a character; order n
	// >= 1 sets bit n - 1 (n above 32 sets nothing). Nothing without a world server.
	void GiveOrder(int _Order);

	// Tells the game-mode object "__GAMECONTROL__" that the server window of the
	// character's player may need an update: message 0x80 with the player number and
	// 0. Nothing without client data or a world server.
	void Char_UpdateServerWindow();

	// ---- Console and options ----
	// _Text as a string literal of the console's script language: quotes and
	// backslashes escaped, control characters shown as spaces, cut to the 255 bytes a
	// literal holds. Whatever the text holds (quotes, ";", braces, another command),
	// the console shows it as a text argument and never runs it. Every text from a
	// map, a template or a peer goes into a console line through this.
	static CStr Char_QuoteConsoleText(const CStr& _Text);
	// Runs a console line on "SYSTEM.CONSOLE". True when it compiled and ran; false
	// without a console, when it does not compile, or when it threw (the exception is
	// caught and shown on the console).
	static bool Char_ConExecute(const CStr& _Line);
	// Runs the command _pCommand with the texts given as its string arguments, each
	// quoted with Char_QuoteConsoleText. The answer of Char_ConExecute.
	static bool Char_ConExecuteCommand(const char* _pCommand, const CStr* _pArgs, int _nArgs);
	// The server registry's "CHEATS" (0 when absent or without a server): cheats are
	// off unless the game turns them on.
	static int Char_CheatsEnabled(CWorld_Server* _pWServer);

	// ---- Numeric helpers ----
	// Angles in turns of a direction: (0, pitch - 1 when pitch > 0.5 else pitch, 1 -
	// heading), pitch the turn angle of (sqrt(x^2 + y^2), z), heading that of (x, y).
	static CVec3Dfp32 Char_GetAnglesFromDir(const CVec3Dfp32& _Dir);
	// The same for the X axis of a matrix.
	static CVec3Dfp32 Char_GetAnglesFromMatrix(const CMat4Dfp32& _Mat);
	// One step of the fixed-point smoothing spring towards _Target with stiffness _k,
	// per component in 1/512 units; the quaternion form in 1/2048 units, the result
	// renormalised (a result of zero length leaves the value unchanged).
	static void Char_SpringStep(fp32& _Value, fp32& _Velocity, fp32 _Target, fp32 _k, int _Scale = 512);
	static void Char_SpringStep(CVec3Dfp32& _Value, CVec3Dfp32& _Velocity, const CVec3Dfp32& _Target, fp32 _k);
	static void Char_SpringStep(CVec2Dfp32& _Value, CVec2Dfp32& _Velocity, const CVec2Dfp32& _Target, fp32 _k);
	static void Char_SpringStep(CQuatfp32& _Value, CQuatfp32& _Velocity, const CQuatfp32& _Target, fp32 _k);
	// The rotations of _A and _B interpolated as quaternions by _t, the translation
	// linearly; the fourth column of the result is (0, 0, 0, 1).
	static void Char_InterpolateMatrix(const CMat4Dfp32& _A, const CMat4Dfp32& _B, fp32 _t, CMat4Dfp32& _Out);

	// ---- Line tests ----
	// The slab test of the line _From -> _To against _Box. On a hit the point and the
	// fraction |entry| / |_To - _From| along the line. A line of zero length hits only
	// when its point lies inside the box (fraction 0).
	static bool IntersectBox(const CBox3Dfp32& _Box, const CVec3Dfp32& _From, const CVec3Dfp32& _To,
		CVec3Dfp32& _HitPos, fp32& _Fraction);

	// ---- Class-static handlers ----
	// What every character may show: the engine models, the effect and item classes,
	// the font "BOOK" and the RPG object "use_generic" (forced).
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	// The resources a template names (animation graph and list, models, effect classes,
	// sounds, RPG objects) and the GUI animation and sounds every character uses.
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	// The surfaces of the drop shadow, blood and target ring, and the HUD textures the
	// texture context knows.
	static void OnClientPrecacheClass(CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	// Line tests against a character: kind 5 with the box byte set runs the box of the
	// head (IntersectBox), kind 0 or no collision info the object's own test, any other
	// kind the animated model (a miss while its state cannot be evaluated).
	static bool OnIntersectLine(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState, const CVec3Dfp32& _p0,
		const CVec3Dfp32& _p1, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pCollisionInfo);
	// Event 2 (impact): the impact handling and the landing value; event 3 resets the idle
	// ticks; every other event to the parent's handler.
	static int OnPhysicsEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pObjOther, CWorld_PhysState* _pPhysState,
		int _Event, fp32 _Time, fp32 _dTime, void* _pData, CCollisionInfo* _pCollisionInfo);

	// ---- Creation and keys ----
	// Client objects, defaults, a fresh plain AI and the creation tick. Throws
	// "InitClientObjects failed." when the client objects cannot be made.
	void OnCreate() override;
	// The character's entity keys; unknown keys to the AI, then to the RPG object. Safe
	// on any value: numbers out of a field's range are clamped, unknown names give 0.
	void OnEvalKey(const CRegistry* _pKey) override;
	// The RPG object (from "RPGOBJECT" or the template "Char"; "Could not create default
	// RPG object" when neither gives one), widths, the model (or "CoordSys"), and the
	// spawn unless the character waits for its spawn message.
	void OnFinishEvalKeys() override;
	// A first parameter other than the player number becomes the player number.
	void OnInitInstance(int _Param0, int _Param1) override;
	void OnSpawnWorld() override;
	// The display name becomes the localisation key "LCHAR_" + the template name, after
	// the markup character.
	void SetTemplateName(CStr _Name) override;
	// Every pending team name to its "Team" object (found by name, or made and named).
	void Char_ResolveTeams();

	// ---- Spawn ----
	// Brings the finished character into play with physics type _PhysType: the spawn
	// flags, a place where its body fits (an AI character that fits nowhere is
	// destroyed; a player gets noclip), the game mode told, mount trigger, sound,
	// effects, counters. Nothing without client data.
	void Char_Spawn(int _PhysType);
	// An AI character counts once in the options value "NUMENEMIES" while it lives:
	// counted in at spawn and counted out once by whichever road removes it (death or
	// destruction).
	void Char_CountEnemyIn();
	void Char_CountEnemyOut();

	// ---- Physics ----
	// Gives the character the body of physics type _Type (see the types above). True
	// when the world took it; types 2, 7 and outside 1..8 write "CWObject_Character::
	// Char_SetPhysics: Invalid type." and give type 1. The current type at the same
	// width without _bForce changes nothing. With _bKillBlockers and a server world,
	// the objects in the way get the physics kill message and the switch is tried once
	// more; a dead AI character whose switch fails is destroyed.
	static bool Char_SetPhysics(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState, CWorld_Server* _pWServer,
		int _Type, bool _bKillBlockers = false, bool _bForce = false);
	// Noclip on with _Type (6 or 8) or back to the normal body, when the server allows
	// cheats; otherwise every client reads that the player tried to cheat.
	bool Char_ToggleNoclip(int _Type);
	// The line test of the model _iModel at _Mat in animation state _pAnimState; false
	// without the model or its collision.
	static bool IntersectModel(int _iModel, const CMat4Dfp32& _Mat, CXR_AnimStateRec* _pAnimState,
		CWorld_PhysState* _pPhysState, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _Flags,
		CCollisionInfo* _pCollisionInfo);
	// The impact of a collision with _iOther (a world model): tilt above 12, damage
	// above 24 when it comes to more than 5. Answers 0.
	int Physics_Preintersection(int _iOther, const CCollisionInfo& _Info);
	// The tilt of rotation (_Axis, _Angle) to the clients (net message 0x22).
	void Char_AddTilt(const CVec3Dfp32& _Axis, fp32 _Angle);

	// ---- Refresh ----
	// One server tick: the point-of-interest hold, the fade, the own tick and the
	// prediction offset, the short path of a dead AI character (pump, destroyed at
	// m_CountdownEnd), AI-control bookkeeping, the spawn countdown (0x111 once), then
	// the predicted and server-only steps.
	void OnRefresh() override;
	// The point-of-interest search: the nearest object flagged POI within 320 of the
	// eye that IsValidPointOfInterest accepts and that a clear line reaches is held for
	// 10 ticks; a newly chosen one is asked (0x1072) and a yes starts dialogue 63.
	void LookForPointsOfInterest();
	// A player's death on screen, on the real-time clock: fade to white and slow motion
	// while dying (0x132 100, 0x135 to "__GAMECONTROL__"), the grey overlay and the fade
	// back 0.1 s later (0x132 -150), and once dead the fade to black (0x12A 1500) and
	// the end menu (0x128) when the screen answers opaque black (0x13D).
	void Char_DeathSequence();
	// The airborne tick count and the bow mode.
	void OnRefresh_ServerPredicted();
	// The step client prediction repeats: the first small countdown of the client data
	// counted down to 0. Nothing without character client data; _pWPhys may be null.
	static void OnRefresh_ServerPredicted_Extras(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys);
	// The counters of the predicted step on _pObj's client data, in order: the extras,
	// the airborne tick count (0 on the ground, up to 127 in the air) and the second
	// small countdown. Shared by the server tick and client prediction.
	static void Char_RefreshPredictedCounters(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys);
	// A copy in a cutscene takes the anim graph's root motion over one tick into
	// m_CutsceneRootMove and m_CutsceneRootRot; any other copy has them zero and unit.
	static void Char_RefreshCutsceneRootMotion(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys,
		CWO_Character_ClientData* _pCD);
	// A player's mouse bindings follow the bow: while state constant 10 of the current
	// state has 0x400 or 0x800, binding set 240 is stored and the mouse looks and
	// fires ("Entering BowMode %s."); once it has neither, the two are unbound and the
	// set restored ("Exiting BowMode %s."). Only for a player object with a system.
	void Char_RefreshBowMode(const CWAGI_Context& _Context);
	// The bindings of the bow mode on (_bAiming) or off, once per change; _State names
	// the current state in the console line.
	void Char_SetBowMode(bool _bAiming, const CStr& _State);
	// The client copy's refresh: the client objects made ("NULL ClientData" when the
	// copy's first client object is not character client data), the refresh-phase
	// bits, and the copy's own tick and game time advanced by one tick.
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	// The refresh of a copy this client does not predict: its tick and game time, the
	// model instances still missing, and, for another character than the local
	// player's, the graph's resources and prediction misses. _pWClient may be null.
	static void Char_TrueClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient,
		CWO_Character_ClientData* _pCD);
	// The pending-death check, the physics body, the control pump and the taunts.
	void OnRefresh_ServerOnly();
	// One step of the fade towards its target over the ticks left.
	static void Char_RefreshFade(CWO_Character_ClientData* _pCD);
	// The next taunt delay: _Min + (_Rand modulo the spread in milliseconds) x 0.001;
	// the minimum when the maximum is not above it.
	static fp32 Char_NextTauntDelay(fp32 _Min, fp32 _Max, int _Rand);

	// ---- Control ----
	// One tick of control: the commands of the player's frame, the bot's or AI's, in
	// order, the character moved over the piece of the tick before each movement
	// command and over the rest after the last. False when a command stopped the pump.
	virtual bool OnPumpControl();
	// Executes the command at _Pos of _Frame and moves _Pos past it. A command that is
	// not whole inside the frame moves _Pos to the frame's end without running (the
	// frame ends). False stops the pump: no client data, the object gone or destroyed.
	bool Char_ProcessControl(const CControlFrame& _Frame, int& _Pos);
	// The control codes of kind 0 with their parameter bytes.
	void Char_ProcessControlCode(int _Code, int _p0, int _p1, int _p2);
	// An object of template _Template 96 ahead and 32 up, owned by the character; "Failed
	// to summon %s" to the player when it cannot be made. Its index, 0 when none.
	int Char_Summon(const CStr& _Template);
	// God mode on or off: m_CharFlags 0x200 and the RPG character's flag bit 0; with
	// _bAttributes switching on also sets health and mana to 999.
	void Char_SetGodMode(bool _bOn, bool _bAttributes);
	// Code 72: _Mode 0 closes the RPG window, 1 opens window _iWindow (0 "inventory",
	// 1 "gamestatus", else "control_info"), 2 "inventory" (_iWindow 1) or "gamestatus";
	// message 0x82 with the text to "__GAMECONTROL__". Nothing while waiting to spawn;
	// another mode writes "ERROR: CMD_SHOWRPGWND".
	void Char_ShowRPGWindow(int _iWindow, int _Mode);
	// Codes 98 and 99: the two bits of "AGI_DEBUG_FLAGS" at _Shift counted up (0..3),
	// and the flags written as "AGIDebugFlags = <SERVER client - player BOTS>".
	static void Char_CycleAGIDebugFlags(int _Shift);
	// Code 120: 104 takes control of the bot the view points at, 105 frees every
	// follower; the others wait for the AI's bot control.
	void Char_BotDebug(int _Command);
	// Code 120 with the AI's bot control (WObj_CharControlAI.cpp): 100 a net message to
	// the clients, then 101 the path test ("PathTest...", "Hit " and a "CoordinateSystem"
	// at the point the view hits within 1000 units, or "NoHit"; "Could not create
	// search instance."); 102 order _Param to every follower; 103 the followers walk to
	// the aimed point; 106 their AI's destination becomes it; 104 and 105 as
	// Char_BotDebug; any other command is the AI's debug mode.
	void Char_BotDebugAI(int _Command, int _Param);
	// The point the view hits within 1000 units of the eye, false when none.
	bool Char_GetAimedPoint(CVec3Dfp32& _Point);
	// The look angles from the wanted look angles: the wanted pitch held within 0.2
	// (0.249 in noclip and for non-players) in first-person mode or noclip, else 0;
	// a dead character looks at (0, 0, 0).
	static void Char_UpdateLook(CWObject_CoreData* _pObj, CWO_Character_ClientData* _pCD, CWorld_PhysState* _pWPhys,
		fp32 _dTime);

	// ---- Movement ----
	// One physics step of _dTime ticks: the anim graph refreshed (unless noclip), the
	// world's mover run (skipped for an idle character), the root-motion rotation
	// applied and the body kept upright, a teleport warned about once, the idle ticks
	// counted. _bPredicting: a client predicting its local player (the mover does not
	// act on others; a step climbed lowers the step-smoothing pair). Nothing for a
	// destroyed character or one without client data.
	static void Phys_Move(int _iSel, CWObject_CoreData* _pObj, CWO_Character_ClientData* _pCD,
		CWorld_PhysState* _pWPhys, fp32 _dTime, bool _bPredicting);
	// The acceleration the controls wish for (velocity change per tick): a player's
	// stick shaped to stand, walk or run; fly, animation, walk (ground, early air, air
	// control, flyer) by control mode and flags. _OutFlags gets bit 0 (no sinking) and
	// bit 1 (no ground). _pMediums: the centre, feet and head mediums.
	static void Phys_GetUserAccelleration(CVec3Dfp32& _Ret, int _iSel, CWObject_CoreData* _pObj,
		CWObject_CoreData* _pDebugOwner, CWorld_PhysState* _pWPhys, const CVec3Dfp32& _Move, const CVec3Dfp32& _Look,
		uint32 _Buttons, uint32 _LastButtons, const CXR_MediumDesc* _pMediums, uint16& _OutFlags);
	// The animation-driven control mode: root motion and the state's corrections go
	// into the object's velocity and the client data's anim rotation; answers zero.
	// _GroundBits gets bit 0 (supported) and bit 1 (in the air).
	static CVec3Dfp32 Char_ControlMode_Anim(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys, uint16& _GroundBits);
	// The ground correction of root motion _V on a surface of normal _n: along a
	// walkable slope at its speed; into a steep one, the into-wall and vertical parts
	// dropped. False when the surface does not support (moving off a steep one).
	static bool Char_AnimGroundVelocity(CVec3Dfp32& _V, const CVec3Dfp32& _n);
	// The stick correction of an animation state: _V gains _Accel along the stick's
	// world direction _Dir, is held to _MaxSpeed, then turned toward _Dir by _Redirect
	// (held to 0..1) keeping its length. Nothing unless _Accel and _MaxSpeed are above 0;
	// no turn unless _Redirect is above 0.
	static void Char_AnimStickVelocity(CVec3Dfp32& _V, const CVec3Dfp32& _Dir, fp32 _Accel, fp32 _MaxSpeed,
		fp32 _Redirect);
	// What the target windows of an animation state read: the time in the state, the
	// step (s), the graph's state-time scale, the target's distance (less both widths)
	// and angle (turns), both widths, the offset to the target, and whether anim-graph
	// debug lines are on.
	struct CAnimTargetInput
	{
		fp32 m_StateTime = 0.0f;
		fp32 m_TimeStep = 0.05f;
		fp32 m_StateTimeScale = 1.0f;
		fp32 m_TargetDistance = 0.0f;
		fp32 m_TargetAngle = 0.0f;
		fp32 m_Widths = 0.0f;
		CVec3Dfp32 m_ToTarget = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		bool m_bDebug = false;
	};
	// The approach windows (constants 90 + 6k ..) add to _V a step toward the target,
	// at most 32 x step; the turn windows (20 + 10k ..) fix (mode 0, once while
	// _TTTCRate is 0) or follow (mode 1, and without a window) the turn rate, which is
	// added to _Angle x step. False, with the rate cleared, when no window is open and
	// none is open-ended: the turn toward the target has ended.
	static bool Char_AnimTargetWindows(const CWO_AnimConstants& _C, const CAnimTargetInput& _In, fp32& _TTTCRate,
		CVec3Dfp32& _V, fp32& _Angle);
	// Every infinite or NaN component of _V and _R reported and replaced by 0; the count.
	static int Char_SanitizeMotion(CVec3Dfp32& _V, CAxisRotfp32& _R);
	// The movement event (0) of OnPhysicsEvent: the move record's acceleration.
	static int Phys_OnMoveEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pMoveContext, CWorld_PhysState* _pWPhys,
		CMat4Dfp32* _pMoveRecord);

	// ---- Queries ----
	// What a projectile hitting the character meets: 10 damage-immune, 9 or the blocking
	// item's response while blocking, else the hit material. 0 without client data.
	int Char_GetHitResponse();
	// A connected player's client name ("Player" without one), else the display name.
	void RPG_GetMouseOverIdentification(CStr& _Text) override;
	// The environment and options values of the "SYSTEM" object, _Default without them.
	static int Char_GetEnvValue(const char* _pKey, int _Default);
	static int Char_GetOptionValue(const char* _pKey, int _Default);
	static void Char_SetOptionValue(const char* _pKey, int _Value);
	static void Char_SetEnvValue(const char* _pKey, int _Value);
	// The option flag "GAME_BLOOD" (false without options) and the float option
	// "VIBRATION" (1.0 without options).
	static bool Char_GetOptionFlag();
	static fp32 Char_GetOptionFloat();

	// ---- Cutscenes and dialogue (WObj_CharCutscene.cpp) ----
	enum
	{
		OBJMSG_GAME_CUTSCENE = 0x82,      // to "__GAMECONTROL__": p0 "ingame_cutscene" at a start, 0 at the end
		OBJMSG_GAME_SCREENFADE = 0x12A,   // to the game object: p0 the fade in milliseconds (negative: fade in)
		OBJMSG_GAME_FADECOLOUR = 0x13D,   // to the game object before a delayed start
		OBJMSG_CUTSCENE_START = 0x13E,    // to every object at a cutscene start
		NETMSG_CHAR_SPEECH = 0x23,        // to the clients: the sound as a signed 16-bit value
		GAMESTATE_ON = 3,                 // the game object's answer to 0x87 while the game runs
		CUTSCENE_SKIPDELAY = 8,           // ticks from a skip to its time leap
		STATEFLAGS_CUTSCENE2 = 0x400,
		MAXDIALOGUEOPTIONS = 10,
	};
	// The cutscene camera object _iCamera (>= 1 sets client flag 0x4000000, below 1
	// clears it); core dirty bit 1. False without client data.
	bool Char_SetCutsceneCamera(int _iCamera);
	// Tells the game mode, switches the camera, fades in unless _bImmediate, and sends
	// 0x13E to every object of the world.
	void Char_SpawnCutscene(int _iCamera, bool _bImmediate);
	// Begins a cutscene with camera object _iCamera: while one runs only the camera
	// changes; a pending delayed start only remembers the camera. Locks the input of a
	// character not under AI control and puts the AI on scripts. False without client
	// data.
	bool Char_BeginCutscene(int _iCamera, bool _bImmediate);
	// Ends the cutscene (and a running time leap with "timeleap 0"), fading in. False
	// without client data, when the game does not answer 3 to 0x87, or when no
	// cutscene runs (the fades and the leap's end have been done then).
	bool Char_EndCutscene();
	// Fades to black and starts the time leap CUTSCENE_SKIPDELAY ticks later. False
	// unless a cutscene runs, no skip is pending, no leap runs and the game is on.
	bool Char_SkipCutscene();
	// The server refresh's part: at the pending skip tick, still in a cutscene, the
	// time leap starts ("timeleap 1", state bit 0x10) and the skip is done.
	void Char_RefreshCutsceneSkip();
	// The player's answer _iAnswer to the open dialogue: the line of that option starts
	// and the window is filled anew. Nothing without an open dialogue or for an answer
	// outside its options.
	void Char_AnswerDialogue(int _iAnswer);
	// Always 0: dialogue requests have no effect on a character.
	int RequestDialogue(int _iDialogue, int _iRequester);
	// The client's side of dialogue line _iDialogue of the copy: its sound at the
	// copy's position with the ground material, and a line with text shown (dialogue
	// id and start tick, core dirty bit 0x80). False without client data or line.
	static bool Char_PlayDialogue(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _iDialogue);
	// Fills the player's dialogue window: "TEXT", "OPTION0".. (at most ten; the next
	// number removed) and "NAME" from the speaker. A dialogue without a current node is
	// closed.
	void UpdateDialogue();
	// Net message 0x23 with the sound to the clients' copies.
	void RPG_PlaySpeech(int _iSound) override;
	// The position raised by 2 x physics height x 0.85 (the position itself without
	// client data).
	static CVec3Dfp32 Char_GetMouthPos(CWObject_CoreData* _pChar);

	// ---- Client prediction (WObj_Player.cpp) ----
	// Runs the command at _Pos of _Frame on the client copy _pChar and moves _Pos past
	// it; a command that runs past the frame leaves _Pos where it is (the frame ends).
	static void Char_ClientProcessControl(const CControlFrame& _Frame, int& _Pos, CWObject_Client* _pChar,
		CWorld_Client* _pWClient);
	// The anim graph's press handling with the current and previous button words;
	// then previous = current. Nothing when dead or without client data.
	static void OnPredictPress(CWObject_Client* _pChar, CWorld_Client* _pWClient);
	// Whether the command at _Pos would change what the character does physically: a
	// new button word, a look change while on the ground (under 3 airborne ticks), or a
	// new move outside first-person mode. False for anything else and for a command
	// that runs past the frame.
	static bool Phys_ControlAffectsMovement(const CControlFrame& _Frame, int _Pos, CWObject_CoreData* _pChar,
		CWO_Character_ClientData* _pCD);

	// ---- Replication (WObj_CharIO.cpp) ----
	// The delta update of the character for one client: the core delta (flags 2, or 3
	// when the high half of the request's mask names client-data groups), the two
	// control words as signed 16-bit values when the request's or the object's client
	// flags have 0x20, the client data's variables of those groups, the 60-byte time
	// scale, and the anim-graph difference against the packed state kept in slot 2 of
	// the client's record _pOld (made there on first use; a slot holding another
	// object is reported on the console and the update goes without that part). The
	// record is the server's mirror copy, which reads the update in light mode and so
	// takes the difference into its packed state.
	// "Unable to create client update." without client data.
	int OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld, uint8* _pData,
		int _Capacity, int _Flags) override;
	// Reads what OnCreateClientUpdate wrote, from a peer's _nBytes bytes. Safe on
	// untrusted input: a bad or truncated update throws (the core's "Corrupt client
	// update.", "Unable to unpack client update.", "Corrupt client data." or the anim
	// graph's error) and the copy is left as it was. A world client whose mode has
	// 0x2 reads the anim-graph difference without applying it to the instance.
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes);
	// The copy's core record, then the client data: an int32 count n, the full mask
	// and every variable (n at most 4096: "Write-buffer too small").
	static void OnClientSave(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);
	// Reads what OnClientSave wrote. A count below 4, above 4096 or past the bytes
	// left throws "Read-buffer too small"; any failure leaves the copy as it was.
	static void OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);

	// ---- Messages (WObj_CharMsg.cpp) ----
	// The server-side receiver of every message to the character: the AI first (a
	// non-zero answer makes this 1 and nothing else happens), then the character's
	// table, then CWObject_RPG::OnMessage. Safe on any message from a script: data of
	// a fixed-size record is taken only at exactly that size, texts only within their
	// data size, and a malformed message is answered 0.
	mint OnMessage(const CWObject_Message& _Msg) override;

	// ---- Damage and death (WObj_CharDamage.cpp) ----
	// The hit of _Damage from _iSender: the record is changed in place (damage,
	// result word m_Reserved, response id m_Answer); the damage applied (16 bits).
	int Physics_Damage(CWO_DamageMsg& _Damage, int _iSender);
	// The shockwave's damage when it reaches the character, else 0.
	int Physics_Shockwave(const CWO_ShockwaveMsg& _Shock, int _iSender);
	// Healed to full, then dying; 0 (and nothing done) when the killer is the
	// character itself.
	int Physics_Kill(int _DamageType, int _iKiller);
	// Starts dying: nothing for a dead or dying character or one without client data.
	void Char_Die(int _DamageType, int _iKiller);
	// The dying character becomes a corpse, once: dead body, corpse countdown of a bot,
	// the game mode told (0x145 for a player, 0x146 and the enemy count otherwise).
	void Char_BecomeCorpse();
	// Sets the stunned flag of m_CharFlags; 1.
	int Char_Stun();
	// Message 0x101A with the envelope text to _iPlayerObj; its answer.
	mint PerformRumble(int _iPlayerObj, const CStr& _Envelope);
	// The damage scaled by the "DAMAGETOLERANCE" factor when its types meet the mask.
	int ApplyDamageTolerance(const CWO_DamageMsg& _Damage) const;
	// "You took %d damage from %s (%.1f)" or "NAME took %d damage (%.1f)".
	CStr Char_DamageText(int _Damage, int _iSender);
	// The RPG object as a character's (the object's own, else the client data's).
	CRPG_Object_Char* Char_GetRPGChar();
	// The anim-graph context of the character at its scaled time, and the current
	// state's constant 10 (0 without client data), and the downed test on it.
	CWAGI_Context Char_GetAGContext();
	int32 Char_GetStateFlags();
	bool Char_IsDowned();

	// ---- The AI's questions (WObj_CharAIQueries.cpp) ----
	void AI_GetActivatePosition(CMat4Dfp32& _Mat) override;
	bool AI_IsAlive() override;
	bool AI_IsStateLocked() override;
	fp32 AI_GetMaxSpeed(int _SpeedKind) override;
	void AI_GetAimPosition(CVec3Dfp32& _Pos) override;
	int AI_GetRPGAttribute(int _Kind) override;
	void AI_GetVulnerablePos(CVec3Dfp32& _Pos) override;
	bool AI_HasBow() override;
	bool AI_IsBowLoaded() override;
	bool AI_IsUsingWeapon() override;
	bool AI_IsBot() override;
	fp32 AI_GetNoise() override;
	fp32 AI_GetVisibility() override;
	int AI_GetControlMode() override;
	bool AI_IsFlyer() override;
	bool AI_IsStateBusy() override;
	CAI_Core* AI_GetAI() override;
	CRPG_Object* AI_GetRPGItem(int _iHandSlot) override;
	CRPG_Object* AI_GetRPGInventory(int _iInventory) override;
	int AI_GetTarget() override;
	bool AI_CanBlock() override;
	bool AI_IsFightFlagSet() override;
	int AI_GetStateFlags() override;
	int AI_GetOpponents(int _iExclude, int _RankLimit, TList_Vector<int>* _plOpponents) override;
	void AI_SetControlHint(uint8 _Hint) override;
	int AI_GetRank() override;

	// ---- Items, pick-up and use (WObj_CharItems.cpp, WObj_CharUse.cpp) ----
	enum
	{
		OBJMSG_CHAR_USEINFORMATION = 0x103F,
		OBJMSG_CHAR_AVAILABLEPICKUP = 0x2001,
		OBJMSG_CHAR_REMARK = 0x1072,  // to a usable object: whether the character remarks on it
		USEINFO_TEXTCAPACITY = 251,   // bytes of use text the 252-byte replicated text holds
		USEINFO_MAXAGE = 4,           // ticks a use information lasts without renewal
		PENDINGITEM_TICKS = 4,
		CHARFLAGS_STUNNED = 0x10000,
		HAND_NOCHANGE = -7,
		HAND_EMPTY = -8,
	};
	// The RPG character selects (equips) the item of packed id _Identifier for this
	// object; _Unused is not read. False without an RPG character or such an item.
	bool SelectItem(int _Identifier, int _Unused);
	bool ForceActivateItem(int _Identifier) { return SelectItem(_Identifier, 0); }
	// Cycles to the next item of inventory _iInventory and equips it; _Unused not read.
	void NextItem(int _iInventory, int _Unused);
	bool Char_SelectItem(const CStr& _Name);
	// Removes the first item of that name of the eight inventories (unequipped first).
	bool Char_RemoveItem(const CStr& _Name);
	bool Char_DropItem() { return false; }
	// The item of template _Template added to the RPG character; the pick-up comment
	// (no target only), the announcement window (_bAnnounce) and, for an item used at
	// once, its activation. False when no item was made.
	bool Char_PickupItem(bool _bAutoEquip, bool _Unused, const CStr& _Template, int _iGiver, bool _bAnnounce);
	// The pickup offer of message 0x2001: p1 the offered RPG item (may be null), data
	// the template name, the sender the giver. Whether the item was taken.
	bool Char_AvailablePickup(const CWObject_Message& _Msg);
	bool Char_AvailablePickupQuery() { return false; }
	// The frame items are activated with, cached per (client tick, _Key0 low byte,
	// _Key1). False without client data.
	bool GetActivatePosition(CMat4Dfp32& _Mat, int _Key0 = 0, int _Key1 = 0);
	// The model of the item in hand _iHand into the item-model variables; 1 (0 without
	// client data).
	int OnUpdateItemModel(int _iHand);
	// The use information of message 0x103F (p0 flags, p1 value, sender the usable
	// object, data "item;has-key;has-not-key"): the pending use target and the use text,
	// cut at its 251-byte capacity. Safe on any data of any size.
	int OnUseInformation(const CWObject_Message& _Msg);
	// Being used by _iUser: an AI character turns to face the user, then the RPG
	// object's answer; a player answers 0.
	int OnUsed(const CRPG_UseRecord* _pRecord, int _iUser) override;
	bool Char_UseItem(int _Identifier, int _Value, int _iTarget);
	bool Char_ActivateItem(int _Identifier);
	// Every server tick: death by drain, the RPG tick, the replicated health and
	// stamina bytes, the end of stun, a player's tension and pending cutscene, the
	// delayed item-model updates and the ageing of the use information.
	void OnRefresh_Server_RPGMechanics();
	// The hands follow the anim graph's constants 80 (weapon hand) and 81 (off hand).
	static void Char_UpdateEquipFromAnimGraph(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld);
	// The use text of the fields and flags of a use information (the cases of one
	// item name N, message keys K and R); _Flags gains 0x01 / 0x100 as the rules say.
	// At most USEINFO_TEXTCAPACITY bytes.
	static CStr Char_UseText(const CStr& _N, const CStr& _K, const CStr& _R, bool _bHasItem, int& _Flags);
	// The pick-up announcement window text of an item's pick-up text (empty: none).
	static CStr Char_PickupWindowText(const CStr& _PickupText, const CStr& _Template);

private:
	// The rows of OnMessage that have more than a few lines (WObj_CharMsg.cpp).
	mint Msg_AIControl(const CWObject_Message& _Msg);
	mint Msg_ShakeCamera(const CWObject_Message& _Msg);
	mint Msg_SelfDamage(const CWObject_Message& _Msg, int _Damage);
	mint Msg_TeleportToObject(const CWObject_Message& _Msg);
	mint Msg_Teleport(const CWObject_Message& _Msg);
	mint Msg_SetTarget(const CWObject_Message& _Msg);
	mint Msg_StealInput(const CWObject_Message& _Msg);
	// 0x1031: the overlay animation "set:sequence" from the current scaled time, after a
	// teleport (0x38) to where its root starts when that is not the origin. Always 1.
	mint Msg_PlayAnim(const CWObject_Message& _Msg);
	mint Msg_Range(const CWObject_Message& _Msg, bool _bOutOfRange);
	mint Msg_GetCamera(const CWObject_Message& _Msg);
	mint Msg_AIQuery(const CWObject_Message& _Msg);
	bool Msg_Handle(const CWObject_Message& _Msg, mint& _Answer);

public:
	// ---- Water effects on the client (WObj_WaterEffects.cpp) ----
	enum
	{
		WATER_MAXREFINE = 16, // halvings of FindWaterLevel before it answers the sample it has
	};
	// Where the water surface crosses the segment _From -> _To: 0 with _Out a point on
	// it within 8 units; the medium flags of _From when no sample of the segment is
	// liquid; 0x20 when _From already is. End points that never narrow to 8 units (not
	// finite, or a world that answers inconsistently) stop after WATER_MAXREFINE
	// halvings with the liquid sample found last.
	static int FindWaterLevel(const CVec3Dfp32& _From, const CVec3Dfp32& _To, CWorld_PhysState* _pWorld,
		CVec3Dfp32& _Out);
	// One record at _Mat's position heading along its x axis, at the client data's game
	// time. Nothing without client data.
	static void AddWaterEffect(const CMat4Dfp32& _Mat, fp32 _Strength, int _Kind, CWObject_CoreData* _pChar,
		CWorld_Client* _pWClient);
	// Each client refresh of a living character: ripples every second refresh while
	// the surface crosses its legs, one splash when it falls in.
	static void OnClientRefresh_WaterEffect(CWObject_CoreData* _pChar, CWorld_Client* _pWClient);
	// A player's character has the client update its sound volumes (the ambient sounds
	// and reverb around the listener) on every client refresh.
	static void OnRefresh_SoundVolumes(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	// The splashes as their two particle models and the ripples as one draw of "Disc2"
	// with the ring as its instance source. _Time: the game time in seconds.
	static void RenderWaterEffects(CWObject_CoreData* _pChar, CWorld_Client* _pWClient, fp32 _Time,
		CXR_Engine* _pEngine);

	// ---- Camera of the client (WObj_CharClientCamera.cpp) ----
	// (0, 0, 8) with client flag 0x100000, else (0, 0, 64) with client data, (0, 0, 0)
	// without.
	static CVec3Dfp32 GetEyeOffset(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld);
	// The strength of a shake _Elapsed seconds into one of _Length seconds: the lesser
	// of a fade-in over the first 0.2 of it and a fade-out over the last 0.7.
	static fp32 Camera_ShakeEnvelope(fp32 _Elapsed, fp32 _Length);
	// Adds the camera shake of the client data's shake values to _Camera, while one
	// runs; the camera is never moved past a wall the line to its new place meets.
	static void Camera_ShakeItBaby(CWorld_PhysState* _pWorld, CMat4Dfp32& _Camera, CWO_Character_ClientData* _pCD,
		fp32 _IPFrac);
	// The character's camera: eye offset added; first person from the head bone (bone
	// 2 and attach point 5), else the client data's camera with the shake. Nothing
	// without client data.
	static void GetCamera(CWorld_PhysState* _pWorld, CMat4Dfp32& _Camera, CWObject_CoreData* _pChar, fp32 _IPFrac);

	// ---- Animation on the client (WObj_CharAnimClient.cpp) ----
	enum
	{
		MAXANIMLAYERS = 16, // layers of one evaluation
	};
	// More than MAXANIMLAYERS layers is an error of the graph: "Layer array overflow.
	// (%d)" from Projects/Main/GameClasses/WObj_CharAnim.
	static void Char_CheckAnimLayerCount(int _nLayers);
	// The graph's layers at the client data's game time plus _TimeOffset seconds on the
	// character's scaled clock, at most _Capacity of them. 0 without client data.
	static int Char_GetAnimLayers(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, CXR_AnimLayer* _pLayers,
		int _Capacity, fp32 _TimeOffset);
	// The character's evaluated skeleton at _Pos (made upright, lowered by the step
	// smoothing at fraction _IPFrac) into _pAnimState: skeleton instance, skeleton,
	// time and object. Evaluated once per scaled time and model (and tick for a server
	// copy); the head, spine and arms then follow the look. False without client data,
	// model, skeleton or skeleton instance.
	static bool OnGetAnimState(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, const CMat4Dfp32& _Pos,
		fp32 _IPFrac, CXR_AnimStateRec* _pAnimState, void* _pReserved, int _Flags);
	// The look relative to the upright body _Upright at fraction _IPFrac, as a
	// rotation: look mode 1 follows the body's heading with the pitch raised by 1.2.
	static CQuatfp32 Char_GetHeadLookRotation(CWO_Character_ClientData* _pCD, const CMat4Dfp32& _Upright,
		fp32 _IPFrac, int _LookMode);
	// _Q spread over the bones: 8 and 9 a quarter of it, 10 and 11 half of the half
	// that remains, in look mode 1 also 12 and 16 half of it (bones past the
	// instance's count are skipped).
	static void Char_ApplyHeadLook(CXR_SkeletonInstance* _pInst, const CQuatfp32& _Q, int _LookMode);
	// Where a character looks at _pTarget: its position raised by twice its physics
	// height h; when h passes the viewer's own 2 x height H the point is H plus only
	// what h exceeds H by beyond 32.
	static CVec3Dfp32 Char_GetLookPoint(CWObject_CoreData* _pChar, CWO_Character_ClientData* _pCD,
		CWObject_CoreData* _pTarget);
	// The same for look mode _LookMode: in mode 1 h first gains the product of the two
	// characters' look heights (Char_GetLookHeight).
	static CVec3Dfp32 Char_GetLookPoint(CWObject_CoreData* _pChar, CWO_Character_ClientData* _pCD,
		CWObject_CoreData* _pTarget, int _LookMode);
	// A character's look height, the anim-graph layer's first look value (1.0 unless
	// a graph effect sets it); 0 without client data or when it is not a finite number.
	static fp32 Char_GetLookHeight(CWO_Character_ClientData* _pCD);
	// The evaluated matrix of joint _iJoint for the time argument _TimeArg of
	// OnGetAnimState, its translation the joint's rest position (_iAttach below 0) or
	// attach point _iAttach (the origin when the model has none) moved by it. False
	// when the model, its skeleton, the evaluation or the joint is missing.
	static bool Char_GetJointMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _iJoint, int _iAttach,
		fp32 _TimeArg, CMat4Dfp32& _Out);
	// The world matrix of the item held in hand _iHand (0 or 1) on the evaluated
	// skeleton; false when anything is missing.
	static bool Char_GetItemMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, int _iHand, CMat4Dfp32& _Out);
	// The head-look target of one refresh (the look angles, mode, blend and tracked
	// object of the client data).
	static void Client_Anim(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, CWO_Character_ClientData* _pCD);
	// Per client frame: item sub-models, the local player's step smoothing and landing
	// recovery, demo smoothing, the items' animation, the end of a speech voice.
	static void Char_EvolveClientEffects(CWObject_Client* _pObj, CWorld_Client* _pWClient);

	// ---- Client messages and net messages (WObj_CharClientMsg.cpp) ----
	enum
	{
		OBJMSG_GAME_RENDERSTATUSBAR = 0x83,        // p0 the 2D context (m_pParam0)
		OBJMSG_GAME_RENDERSTATUSBAR2 = 0x84,
		OBJMSG_GAME_RENDERSTATUSBARSURVIVAL = 0x85,
		OBJMSG_CHAR_GETNAMEANDHEALTH = 0x13A,      // m_pParam0 a CWO_CharNameHealth
		OBJMSG_CHAR_GETRENDERMATRIX = 0x106D,      // data the 64-byte matrix
		NETMSG_CHAR_HITMARK = 0x21,                // position, normal (floats), a byte, the mark's class name
		NETMSG_CHAR_RUMBLE = 0x24,                 // the rumble envelope's name
	};
	// The answer of OBJMSG_CHAR_GETNAMEANDHEALTH: the name text (the client data's,
	// valid while the copy lives) and the health byte.
	struct CWO_CharNameHealth
	{
		const char* m_pName = nullptr;
		uint8 m_Health = 0;
	};
	// The client message handler of a character copy (camera, anim state, viewport,
	// status bars, name and health, anim tokens, render matrix ...); ids it does not
	// handle go to the RPG object's handler. Records are taken only at their exact
	// size; a wrong size is refused (0).
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	// OBJSYSMSG_GETCAMERA and OBJSYSMSG_GETVIEWPORT of a copy.
	static mint ClientMsg_GetCamera(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	static mint ClientMsg_GetViewport(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	// The object net messages of the server: 0x21 a hit mark, 0x22 a tilt (read and
	// dropped), 0x23 speech, 0x24 a rumble. Safe on a server's bytes: a message that
	// ends early throws "Read past the end of a net message." before anything changes.
	static void OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg);
	// A rumble envelope played on the system's input device, only while the option
	// "VIBRATION" is on and the game object answers 0x87 with 3. True when played.
	static bool Char_PlayRumble(CWorld_Client* _pWClient, const CStr& _Envelope);
	// The sound description _iSound spoken at the copy's mouth: the previous speech
	// voice stopped first, the attenuation from the description. The voice, 0 when
	// none plays (no client data, sound context, description or wave).
	static int Char_PlaySpeech(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _iSound);

	// ---- Rendering (WObj_CharRender.cpp) ----
	enum
	{
		CHARFLAGS_TARGETRING = 0x1000000, // m_CharFlags: the ring of a player's target
		CHARFLAGS_NOTDRAWN = 0x2000000,   // m_CharFlags: the body is not drawn
	};
	// The render handler: the copy to draw, its spawn hold, its place at the render
	// moment, water effects, body, extra models and items, shadows and target ring.
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	// The corpse fade cf of a dead character: ((u - 0.6) x 2.5)^4 once u, the share of
	// the countdown gone, passes 0.6; 0 otherwise.
	static fp32 Render_CorpseFade(bool _bDead, int _GameTick, int _CountdownEnd, fp32 _Duration);
	// The decal weight D and drop-shadow weight S at distance _Distance from the view.
	static void Render_ShadowWeights(bool _bPlayer, bool _bLocalCutscene, bool _bDecals, fp32 _Distance, fp32& _D,
		fp32& _S);
	// The ring's radius: width x 2 x 1.25.
	static fp32 Render_TargetRingRadius(int _PhysWidth);
	// The target indicator's phase (turns) and level (0-255) at the frame.
	static void Render_TargetIndicator(CWO_Character_ClientData* _pCD, fp32& _Phase, fp32& _Level);
	// The client data whose target indicator the ring of _pObj shows: the local
	// player's when _pObj is its target, else _pCD.
	static CWO_Character_ClientData* Render_TargetIndicatorSource(CWObject_Client* _pObj, CWorld_Client* _pWClient,
		CWO_Character_ClientData* _pCD);

	// ---- Status bars (WObj_CharStatusBar.cpp) ----
	// The campaign, two-player and survival HUDs on the 640 x 480 screen of _pUtil2D.
	// Nothing without client data, a 2D context, or (for the bars) an RPG object.
	static void OnClientRenderStatusBar(CWObject_Client* _pObj, CWorld_Client* _pWClient, CRC_Util2D* _pUtil2D);
	static void OnClientRenderStatusBarTwoPlayer(CWObject_Client* _pObj, CWorld_Client* _pWClient,
		CRC_Util2D* _pUtil2D);
	static void OnClientRenderStatusBarSurvival(CWObject_Client* _pObj, CWorld_Client* _pWClient,
		CRC_Util2D* _pUtil2D);

private:
	void SetControlWord(int32 _Word);
	// The key evaluation behind OnEvalKey, one table each.
	bool EvalBodyKey(const CStr& _Name, const CStr& _Value, const CRegistry* _pKey);
	bool EvalSpawnKey(const CStr& _Name, const CStr& _Value, const CRegistry* _pKey);
	bool EvalBehaviourKey(const CStr& _Name, const CStr& _Value, const CRegistry* _pKey);
	// The placement search of Char_Spawn; false when the character was destroyed.
	bool Spawn_Place(int& _PhysType);
};

#endif
