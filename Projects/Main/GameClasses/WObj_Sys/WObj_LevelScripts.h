// Placed objects that sequence a level:
// - the object script (CWObject_ObjAnim): a numbered list of "ACTION" keys that send
//   impulses, wait for time or impulses, jump, test recent impulses and play sounds;
// - emitters that create objects at their position on chance, impulse or a
//   coordinator's request, the suspendable emitter and the emitter coordinator;
// - the teleport controller (moves an object to a free child spot) and the point of
//   interest (a once-only marker found by its object flag).
//
// Entity keys come from maps: a value that cannot be used is clamped, ignored or
// warned about on the console, never a crash. Server side, main thread only.
#ifndef WOBJ_LEVELSCRIPTS_H
#define WOBJ_LEVELSCRIPTS_H

#include "WObjects/WObj_Hook.h"
#include "WObjects/WObj_SimpleMessage.h"
#include "WObjects/WObj_System.h"

#include "MDA_Vector.h"

class CRegistry;

enum
{
	OBJMSG_EMITTER_EMITVELOCITY = 0x5500, // emit now; the velocity is the x of the first vector
	OBJMSG_EMITTER_EMIT = 0x5501,         // emit when the minimum duration allows; the number made
	OBJMSG_TELEPORTCONTROLLER_TELEPORT = 0x5001, // data: the text naming the object to move
	OBJMSG_POI_NOTICE = 0x1072,           // a character's once-only interest query
};

// ---------------------------------------------------------------------------------
// CWObject_ObjAnim
// ---------------------------------------------------------------------------------
class CWObject_ObjAnim : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		MAX_IMPULSES = 4,
		WAIT_IMPULSE = -1,
	};
	class CKeyFrame
	{
	public:
		int32 m_Number = 0;
		CStr m_Word;
		CStr m_Argument;
		fp32 m_Value = 0.0f;
	};

	TList_Vector<CKeyFrame> m_lActions; // ordered by action number, equal numbers in key order
	int32 m_Pos = 0;                    // the next action to run
	int32 m_Wait = 0;                   // 0 running, -1 waiting for an impulse, > 0 ticks to wait
	int32 m_AwaitedImpulse = -1;
	int32 m_nImpulses = 0;
	int32 m_lImpulses[MAX_IMPULSES] = {0, 0, 0, 0};
	int32 m_lImpulseTicks[MAX_IMPULSES] = {0, 0, 0, 0};

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	// Whether impulse _Value is among the recent impulses.
	bool HasRecentImpulse(fp32 _Value) const;
	// Runs actions from the current position until a wait, the end of the list, or
	// the per-tick bound (the number of actions + 1), after which the script stops
	// for good with a console warning.
	void RunScript();
};

// ---------------------------------------------------------------------------------
// Emitters
// ---------------------------------------------------------------------------------
class CWObject_Emitter : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	TList_Vector<TPtr<CWO_SimpleMessage>> m_lEventMessages; // precached at spawn, then emptied
	CStr m_SpawnName;
	fp32 m_Chance = 1.0f;     // probability per tick of a spontaneous emission
	fp32 m_Velocity = 0.0f;
	fp32 m_Distortion = 0.0f; // turns
	int32 m_MinDuration = 0;  // ticks
	TList_Vector<TPtr<CRegistry>> m_lspEmiteeKeys;
	// Quantity and width live in the first and second animation word, the ticks since
	// the last emission in the core data's animation time.
	int Quantity() const { return m_iAnim0; }
	int Width() const { return m_iAnim1; }
	fp32& TicksSinceEmit() { return m_CreationGameTick; }

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	// Whether the minimum duration lets an emission through now.
	bool MinDurationPassed() { return m_MinDuration == 0 || fp32(m_MinDuration) < TicksSinceEmit(); }
	// Creates the row of emitees; the number created. The counter is reset.
	virtual int Emit(fp32 _Velocity, int _iActivator);

	// Draws the copy's first model once per emitee, at the points of an emission (the
	// copy's own orientation, no tilt); nothing without a model or with a quantity
	// below 1.
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

class CWObject_Emitter_Suspendable : public CWObject_Emitter
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_SuspensionTime = 0;  // ticks
	int32 m_SuspendedUntil = 0;  // game tick

	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	int Emit(fp32 _Velocity, int _iActivator) override;
};

class CWObject_EmitterCoordinator : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	class CScheduledEmission
	{
	public:
		int32 m_DueTick = 0;
		int32 m_Count = 0;
		bool IsFree() const { return m_DueTick == 0 && m_Count == 0; }
	};
	TList_Vector<CStr> m_lEmitterNames;
	TList_Vector<int16> m_liEmitters;
	int32 m_Delay = 0; // ticks
	TList_Vector<CScheduledEmission> m_lSchedule;
	int32 m_iFirstFree = 0;
	int32 m_Pending = 0;
	uint8 m_bPaused = 0;

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	void Schedule(int32 _DueTick, int32 _Count);
	// Asks the emitters, from a random one on, to emit; whether one did.
	bool Attempt();
};

// ---------------------------------------------------------------------------------
// Teleport controller and point of interest
// ---------------------------------------------------------------------------------
class CWObject_TeleportController : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	mint OnMessage(const CWObject_Message& _Msg) override;
	// Whether a character-sized body at _Mat raised one unit touches nothing.
	bool SpotIsFree(const CMat4Dfp32& _Mat, int _iMover);
	mint Teleport(const CStr& _Target, int _iSender);
};

class CWObject_PointOfInterest : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_InterestSound = 0;
	uint8 m_bNoticed = 0;

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

// ---------------------------------------------------------------------------------
// CWObject_Cutscene
// ---------------------------------------------------------------------------------
enum
{
	OBJMSG_CHAR_BEGINCUTSCENE = 0x1008,
	OBJMSG_CHAR_ENDCUTSCENE = 0x1009,
	OBJMSG_CHAR_PLAYANIM = 0x1031,   // data: the animation reference text
	OBJMSG_CHAR_HIDEMODEL = 0x1037,  // param0 1 hides, 0 shows
	CWO_CLIENTFLAGS_CUTSCENEACTOR = 0x04000000,
};

class CWObject_Cutscene : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		MAX_CLIP = 256, // the highest clip number a map may give
	};
	class CInitData : public CReferenceCount
	{
	public:
		CStr m_Characters;
		TList_Vector<CStr> m_lClips;
	};
	TList_Vector<int32> m_liCharacters;
	TList_Vector<CMat4Dfp32> m_lStartMats;
	TList_Vector<TList_Vector<CStr>> m_llClipActions;
	TList_Vector<int32> m_liClipCameras;
	TList_Vector<fp32> m_lClipFOV;
	TList_Vector<int32> m_lClipEndTicks;
	int32 m_iClip = -1;
	int32 m_iActivator = 0;
	TPtr<CInitData> m_spInitData;

	// The game tick the cutscene started at (0: not playing), in the animation time.
	int StartTick() const { return int(m_CreationGameTick); }

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	// On a client copy: OBJSYSMSG_GETCAMERA asks the clip camera's copy at the clip time
	// of the frame being rendered (0 without a clip camera or when the data is not a
	// 64-byte matrix to fill); OBJSYSMSG_GETFOV answers the clip's field of view in degrees.
	// Everything else answers 0.
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);

	void Start(int _iActivator);
	void BeginClip(int _iClip);
	void End();
};

// ---------------------------------------------------------------------------------
// CWObject_CharacterChecker
// ---------------------------------------------------------------------------------
class CRPG_Object;

enum
{
	OBJMSG_AI_IMPULSE = 0x111,            // param0 the impulse, data its text
	OBJMSG_AI_SETACTIONPARAM = 0x6612,    // param0 the parameter number, data the value
	OBJMSG_ITEM_ADDPICKUPMSG = 0x2003,    // data: a CWO_SimpleMessage
	AI_IMPULSE_RETREAT = 121,
	AI_ACTIONPARAM_RETREATEND = 5,
};

class CWObject_CharacterChecker : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		MAX_ALIVE_LIMIT = 127, // the count is kept in a signed byte
	};
	TList_Vector<CStr> m_lCheckeeNames;
	TList_Vector<int32> m_liWaiting;
	TList_Vector<int32> m_liAlive;
	TList_Vector<TPtr<CWO_SimpleMessage>> m_lEndMessages, m_lPickupMessages;
	TPtr<CReferenceCount> m_spDropItem; // the CRPG_Object
	int8 m_MaxAlive = 0;
	int8 m_RetreatNum = -1;
	uint8 m_bRetreated = 0;
	CStr m_RetreatPos;
	TList_Vector<TPtr<CWO_SimpleMessage>> m_lStartRetreatMessages, m_lEndRetreatMessages;
	uint8 m_bActive = 1;

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	// A byte count from a map, clamped to 0..127 with a warning.
	int8 ClampCount(const CStr& _Key, int _Value);
	void DropItem(int _iDead);
	void Retreat();
};

// ---------------------------------------------------------------------------------
// CWObject_Prefab
// ---------------------------------------------------------------------------------
class CWObject_Prefab : public CWObject_Engine_Path
{
	MRTC_DECLARE_WOBJECT;

public:
	CStr m_PrefabName;
	CStr m_MainEntityName;
	TList_Vector<TPtr<CRegistry>> m_lspMainEntityKeys;

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;

	// Whether a world name from a map stays inside the content's world folders: no
	// ".." step, no drive, not absolute.
	static bool IsSafeWorldName(const CStr& _Name);
};

#endif
