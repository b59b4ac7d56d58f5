// The third-person camera of a player character and the camera points it follows.
//
// A camera point is a value record of camera settings that a camera-position object
// publishes for the part of the level it covers. The camera keeps the point it
// follows, the one before, the merged point of a transition and the rail point, a
// buffer of points announced since its last update, a short history of view
// matrices, and the smoothed eye, focus, chase, angle, field-of-view, rail and push
// values. Every character's client data holds one camera and copies it with itself.
//
// Once per tick Update takes the points announced since the last tick, settles which
// of the four states (chase, point, rail, transition) is current and lets it place the
// eye and turn the view; the view matrix of every tick goes into the history, from
// which GetViewMatrix blends the view of a frame.
//
// Main thread only.
#ifndef QUORVEL_CAMERA_H
#define QUORVEL_CAMERA_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"

class CQuorvel_Camera;
class CWObject_CoreData;
class CWorld_PhysState;
class CCollisionInfo;
class CWAGI_Context;
class CWO_Character_ClientData;

// What every camera operation that reads the world works on: the character (may be
// null), the world it runs in, server or client (may be null), and the game time in
// seconds.
class CQuorvel_CameraContext
{
public:
	CWObject_CoreData* m_pChar;
	CWorld_PhysState* m_pWorld;
	fp32 m_GameTime;
	CQuorvel_CameraContext(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, fp32 _GameTime)
		: m_pChar(_pChar), m_pWorld(_pWorld), m_GameTime(_GameTime)
	{
	}
};

class CQuorvel_CameraPoint
{
public:
	enum
	{
		CAMERA_INVALID = -1,
		CAMERA_DEVLOCK = 99999999, // the developer-lock point: its position is the camera's own eye
		FLAGS_INTERPOLATE_ALL = 0x01,
		FLAGS_LOCKED_YAW = 0x02,
		FLAGS_LOCKED_PITCH = 0x04,
		FLAGS_ONE_WAY = 0x08,
		FLAGS_TRANS_SMOOTH = 0x10,
		FLAGS_RAIL_HEIGHTMAP = 0x20,
		FLAGS_RAIL_DIMENSION = 0x40,
		FLAGS_FADE = 0x80,
		TYPE_POINT = 1,
		TYPE_RAIL = 2,
	};

	int32 m_iCameraObj;         // -1 no point
	int32 m_iFocusObj;          // -1 none
	int32 m_iRailObj;           // -1 none
	int16 m_CombatSafeRadius;   // 128
	int16 m_SafeRadius;
	int16 m_RailDistance;
	int16 m_RailDistanceMin;
	uint8 m_RailSpeed;          // 50
	uint8 m_BlendSensitivity;   // 100: not set
	uint8 m_FOV;                // 90 degrees
	uint8 m_Flags;              // FLAGS_INTERPOLATE_ALL
	uint8 m_Type;               // TYPE_POINT
	uint8 m_ActivationCountdown;
	uint8 m_CombatOffset;       // 64
	uint8 m_Sensitivity;        // 100
	uint8 m_SafeRadSensAdd;
	uint8 m_FreeLookLR;         // 50 degrees
	uint8 m_FreeLookUD;         // 30 degrees
	fp32 m_PathLength;
	fp32 m_InterpolTime;        // 2.0 seconds
	fp32 m_TransTime;           // 0: not set

	// The defaults above.
	CQuorvel_CameraPoint();
	void SetDefaults();
	bool IsValid() const { return m_iCameraObj != CAMERA_INVALID; }
	// Two points are the same point when they belong to the same camera object.
	bool IsSame(const CQuorvel_CameraPoint& _Other) const { return m_iCameraObj == _Other.m_iCameraObj; }
	bool operator==(const CQuorvel_CameraPoint& _Other) const;

	// Where this point puts the eye: the camera's own eye for the developer-lock
	// point, the rail state's place on the path for a rail point, else the position of
	// the camera object.
	void GetCameraPos(CVec3Dfp32& _Pos, CQuorvel_Camera* _pCamera, const CQuorvel_CameraContext& _Context) const;
	// The camera object's matrix, read from its keyframed path at _PathTime when the
	// point has a path length (the path is loaded first when it names one that is not
	// loaded). _GameTick is not used. An invalid point or a path that cannot be had
	// reports its assertion and gives the object's own matrix.
	void GetRenderMatrix(CMat4Dfp32& _Mat, CWorld_PhysState* _pWorld, fp32 _PathTime, int _GameTick) const;
};

// What the camera reads of a camera-position object: its camera point and the object
// lists its keys name, resolved at spawn, in key order. The camera finds it on an
// object of the world by a checked cast.
class CQuorvel_CameraPosInterface
{
public:
	virtual ~CQuorvel_CameraPosInterface() {}
	virtual const CQuorvel_CameraPoint& CameraPos_GetPoint() = 0;
	// INTERPOLATION partners (with INTERPOLATE_ALL the exceptions).
	virtual const TList_Vector<int32>& CameraPos_GetInterpolation() = 0;
	// FADE_SNAP partners.
	virtual const TList_Vector<int32>& CameraPos_GetFadeSnap() = 0;
	// The spline objects of the SPLINE_CHILD entries, and the camera positions those
	// entries name after the spline (for which this position's splines are not used).
	virtual const TList_Vector<int32>& CameraPos_GetSplines() = 0;
	virtual const TList_Vector<int32>& CameraPos_GetSplineExclusions() = 0;

	// The interface of object _iObj of the world, or null.
	static CQuorvel_CameraPosInterface* Get(CWorld_PhysState* _pWorld, int _iObj);
};

// ---------------------------------------------------------------------------------
// Camera states. Each runs on the camera it is given; the camera owns one of each.
// ---------------------------------------------------------------------------------
class CQuorvel_CameraState
{
public:
	CQuorvel_CameraPoint m_PointA; // the camera's current point when entered: where the state goes
	CQuorvel_CameraPoint m_PointB; // the camera's previous point then: where it comes from
	CStr m_Name;
	int8 m_Direction;              // 1 forward, -1 backward
	fp32 m_StartTime;              // game seconds

	explicit CQuorvel_CameraState(const char* _pName = "BASE");
	virtual ~CQuorvel_CameraState() {}

	// Points A and B from the camera, direction 1, start time now.
	virtual void OnEnter(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	// The per-tick preparation (fade-in due, previous values, freelook); each state
	// adds its eye placement and the shared camera step.
	virtual void Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	// Safe-radius push, chase and focus, view angles toward the focus, field of view.
	virtual void UpdateCamera(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	virtual void OnLeave(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	virtual bool IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	// The world position of point A's camera object.
	virtual void GetPosition(CVec3Dfp32& _Pos, CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	virtual const CStr& GetName() const { return m_Name; }
	virtual bool IsSame(const CQuorvel_CameraState& _Other) const { return m_Name == _Other.GetName(); }
	virtual void UpdateFOV(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	virtual fp32 GetSensitivity(const CQuorvel_CameraContext& _Context);

	// The states' one-tick spring in fixed point (value x 256000, velocity x 256):
	// V += trunc((-kV - k^2 (P - G) / 4) / 256), P += V >> 8. Exact in 64 bits.
	static void SpringStep(fp32& _Value, fp32 _Goal, fp32& _Velocity, fp32 _k);
	// Yaw and pitch (turns) of the direction of a matrix's first row, as the view's.
	static fp32 GetYawOf(const CVec3Dfp32& _Dir, fp32 _Fallback);
	static fp32 GetPitchOf(const CVec3Dfp32& _Dir);
};

class CQuorvel_CameraState_Chase : public CQuorvel_CameraState
{
public:
	CQuorvel_CameraState_Chase() : CQuorvel_CameraState("CHASE") {}
	// The chase position starts at the eye, at rest.
	void OnEnter(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	// The eye is the chase position of the previous tick, without push.
	void Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	// Only while neither point A nor the camera's current point is valid.
	bool IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
};

class CQuorvel_CameraState_Point : public CQuorvel_CameraState
{
public:
	CQuorvel_CameraState_Point() : CQuorvel_CameraState("POINT") {}
	// The eye is point A's camera position.
	void Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	// The current point is point A's and both are fixed points.
	bool IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
};

class CQuorvel_CameraState_Rail : public CQuorvel_CameraState
{
public:
	CQuorvel_CameraPoint m_RailPoint; // the camera's rail point when last measured

	CQuorvel_CameraState_Rail() : CQuorvel_CameraState("RAIL") {}
	// Keeps a rail position already placed; else measures one (server) or takes the
	// replicated one (client).
	void OnEnter(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	void Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	// The rail time override of the character's client data is cleared.
	void OnLeave(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	bool IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	// The current point's path at the smoothed rail position.
	void GetPosition(CVec3Dfp32& _Pos, CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;

	// The smoothed rail position toward the goal (clamped to 0..1).
	void UpdateRailPos(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	// The rail goal from where the character stands on the measured path.
	void UpdatePercent(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context, bool _bInitial);
	// The squared distance from _Pos to path _Path at _PathTime, as the rail weighs it.
	fp32 GetMeasure(const CQuorvel_CameraPoint& _Path, fp32 _PathTime, const CVec3Dfp32& _Pos,
		const CQuorvel_CameraContext& _Context);
};

class CQuorvel_CameraState_Transition : public CQuorvel_CameraState
{
public:
	fp32 m_FadeTime;               // 0, or 0.3 s for a fade snap
	int32 m_NextState;
	int32 m_iSpline;               // -1 none
	CQuorvel_CameraPoint m_TransitionPoint;
	fp32 m_Cursor;                 // distance along the whole path, eased
	fp32 m_Length;                 // of the middle piece
	fp32 m_LinearCursor;
	fp32 m_Total;
	bool m_bOneWay;
	bool m_bSmooth;
	CVec3Dfp32 m_TargetPos;
	CVec3Dfp32 m_EntryEye;
	fp32 m_LeadIn, m_LeadOut;
	CVec3Dfp32 m_StartTangent, m_EndTangent;
	fp32 m_FOVEntry, m_FOVA;
	fp32 m_Speed;                  // path units per second, 1 for linear transitions
	CVec3Dfp32 m_EntryMove;

	CQuorvel_CameraState_Transition();
	// Chooses the successor, the spline or interpolation, leads, snap and fade.
	void OnEnter(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	// Reversal, the eye along the spline or the line, the carry-over of the old motion.
	void Update(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	// A snap or fade ends in place.
	void OnLeave(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	bool IsValid(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context) override;
	fp32 GetSensitivity(const CQuorvel_CameraContext& _Context) override;

	bool IsDone(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	// The eye at the target, the reset flag set (a rail destination placed at its goal).
	void Finish(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	void SetNextState(int32 _ID) { m_NextState = _ID; }
	int32 GetNextState() const { return m_NextState; }
	// Elapsed time over the duration; 1 when the duration is not positive.
	fp32 GetProgress(const CQuorvel_CameraContext& _Context) const;
	fp32 GetDuration() const;

private:
	// Rail (entering the rail state at once), point or chase, from point A.
	void ChooseNextState(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	// The spline search of the server; the spline taken or -1.
	int SearchSpline(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context,
		CQuorvel_CameraPosInterface* _pA, CQuorvel_CameraPosInterface* _pB);
	// Tangents, path speeds and lead lengths of the transition's spline.
	void SetupSpline(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	// The eye on the three-piece spline path at the cursor.
	CVec3Dfp32 GetSplinePos(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
	void Snap(CQuorvel_Camera* _pCam, const CQuorvel_CameraContext& _Context);
};

class CQuorvel_Camera
{
public:
	enum
	{
		NUMHISTORY = 10,
		FLAGS_SNAPVIEW = 0x01,
		FLAGS_RESET = 0x02,
		FLAGS_COMBATFRAMING = 0x04,
		FLAGS_DEVLOCK = 0x08,
		FLAGS_FIXEDFOV = 0x10,
		FLAGS_INITIALISED = 0x20,
		FLAGS_FRESH = 0x40,
		FLAGS_FIRSTPERSON = 0x80,
		STATE_CHASE = 1,
		STATE_POINT = 2,
		STATE_RAIL = 3,
		STATE_TRANSITION = 4,
	};

	struct CViewHistory
	{
		bool m_bValid;
		CMat4Dfp32 m_Mat;
		int32 m_GameTick; // -999 when empty
		bool m_bSnap;
		CViewHistory();
	};

	CViewHistory m_ViewHistory[NUMHISTORY];
	int32 m_LastTick;
	uint8 m_Flags;
	int32 m_StateID;
	CQuorvel_CameraState* m_pState; // one of the four below, or null before Init
	CQuorvel_CameraState_Chase m_StateChase;
	CQuorvel_CameraState_Point m_StatePoint;
	CQuorvel_CameraState_Rail m_StateRail;
	CQuorvel_CameraState_Transition m_StateTransition;
	CQuorvel_CameraPoint m_CurPoint;
	CQuorvel_CameraPoint m_PrevPoint;
	CQuorvel_CameraPoint m_TransPoint;
	CQuorvel_CameraPoint m_RailPoint;
	TList_Vector<CQuorvel_CameraPoint> m_PointBuffer;
	CVec3Dfp32 m_PrevPos, m_Pos;
	CVec3Dfp32 m_PosDelta;
	fp32 m_LeadWeight;
	CVec3Dfp32 m_FocusPos, m_FocusVel;
	CVec3Dfp32 m_RawFocus;
	CVec3Dfp32 m_PrevChasePos, m_ChasePos, m_ChaseVel;
	fp32 m_RailPercent;    // -1: not yet placed
	fp32 m_RailGoal;       // -1: not yet placed
	fp32 m_RailPercentVel;
	fp32 m_FOV, m_PrevFOV, m_FOVVel, m_TargetFOV;
	fp32 m_YawRate;
	CVec3Dfp32 m_PrevAngles, m_Angles; // turns: yaw, pitch, roll
	fp32 m_AngleVel[2];
	fp32 m_EventTimer;     // FLT_MAX: no fade-in due
	fp32 m_PushAmount, m_PushAngle;
	fp32 m_PrevPushAmount, m_PrevPushAngle;
	fp32 m_PushAmountVel, m_PushAngleVel;
	CVec3Dfp32 m_PrevFreeLook, m_FreeLook;
	CVec3Dfp32 m_FreeLookVel;
	CVec3Dfp32 m_FreeLookInput;

	// Empty history, default points, empty buffer, then Clear; not initialised.
	CQuorvel_Camera();
	virtual ~CQuorvel_Camera();
	CQuorvel_Camera(const CQuorvel_Camera& _Other);
	// Flags, state id, the four states, the four points and every position, velocity,
	// angle, field of view, rail and push value. The history, the buffer, the last tick
	// and the current-state reference are not copied (Update takes the state from the
	// id).
	CQuorvel_Camera& operator=(const CQuorvel_Camera& _Other);

	// Flags exactly reset, combat framing and fresh (0x46); chase state; default
	// points; empty buffer; every smoothed value 0; rail values -1; field of view 90;
	// no fade due; last tick 0.
	void Clear();
	// Clear, keeping the initialised flag.
	void Empty();
	// Appends a copy unless a point of the same camera object is buffered.
	void AddToBuffer(const CQuorvel_CameraPoint& _Point);
	// Freezes the camera at _Pos (a lock held before is released first). True.
	bool DevModeLock(const CVec3Dfp32& _Pos);
	// When locked: Empty, "Camera Released" on the console, the lock cleared.
	void DevModeLockRelease();

	bool IsInitialised() const { return (m_Flags & FLAGS_INITIALISED) != 0; }
	bool IsDevLocked() const { return (m_Flags & FLAGS_DEVLOCK) != 0; }
	void SetFlag(uint8 _Flag, bool _bOn) { m_Flags = _bOn ? uint8(m_Flags | _Flag) : uint8(m_Flags & ~_Flag); }
	void ToggleCombatFraming() { m_Flags ^= FLAGS_COMBATFRAMING; }
	// The character imposes a field of view: value and previous value at once, and
	// the field of view is no longer smoothed toward the point's.
	void SetFixedFOV(fp32 _FOV);
	void SetTargetFOV(fp32 _FOV) { m_TargetFOV = _FOV; }

	// Clears the camera; with a character and a world takes the first points (server:
	// the camera position "StartCam" into the buffer; client: the four points of the
	// client data), becomes initialised and enters the first state.
	void Init(const CQuorvel_CameraContext& _Context);
	// Advances the camera to the world's game tick (one update a tick while it is less
	// than ten behind, else one update and a jump), then stores the view matrix.
	// _bSynchronous: one update and a jump with the reset flag; _Depth: catch-up depth.
	void Update(const CQuorvel_CameraContext& _Context, bool _bSynchronous, int _Depth);
	// Leaves the current state and enters state _StateID (1..4). Another id reports
	// "Fucked up parameter to ChangeState!", re-enters the current state and is kept.
	void ChangeState(int _StateID, const CQuorvel_CameraContext& _Context);
	// The state of an id, or null.
	CQuorvel_CameraState* GetState(int _StateID);

	// Initialises the camera when needed and writes the view of tick _GameTick at
	// fraction _IPFrac; _bDebug writes the lookup to the console. True.
	bool GetViewMatrix(CWorld_PhysState* _pWorld, CMat4Dfp32& _Mat, CWObject_CoreData* _pChar, fp32 _IPFrac,
		int _GameTick, bool _bDebug);
	// The history lookup: the identity at tick 1 or below, the tick's pair blended (a
	// snap takes the tick whole), pairs up to four ticks back, then the oldest slot.
	bool GetViewMatrix_2(CMat4Dfp32& _Mat, fp32 _IPFrac, int _GameTick);
	// Stores the view of the current angles, freelook and eye under _GameTick unless
	// the tick is held; a full history replaces the lowest tick.
	void StoreViewMatrix(int _GameTick);

	// The character's position raised by 1.2 x its physical height.
	CVec3Dfp32 GetTargetPos(const CQuorvel_CameraContext& _Context);
	// The chase position toward 48 behind and 24 above the target.
	void UpdateChasePos(const CQuorvel_CameraContext& _Context);
	// The focus toward the focus object, the fight's middle or the lead of the motion.
	void UpdateFocusPos(const CQuorvel_CameraContext& _Context);
	// Moves the eye by _Offset, shortened in front of walls (25 horizontal line tests);
	// the offset applied goes to _Applied and is returned. An offset shorter than 1e-6
	// applies nothing.
	CVec3Dfp32 AddPosSafeOffset(CVec3Dfp32& _Applied, const CQuorvel_CameraContext& _Context, const CVec3Dfp32& _Offset);

	// ---- What the camera reads of its character and world ----
	static CWO_Character_ClientData* GetClientData(const CQuorvel_CameraContext& _Context);
	// The anim-graph call context of the camera (span 0.05 s, flag 1).
	static CWAGI_Context GetAGIContext(const CQuorvel_CameraContext& _Context);
	bool IsFirstPerson() const { return (m_Flags & FLAGS_FIRSTPERSON) != 0; }
	// The combat target's object index when the character has one that exists, else 0.
	static int GetCombatTarget(const CQuorvel_CameraContext& _Context);
	static CVec3Dfp32 GetCharPos(const CQuorvel_CameraContext& _Context);
	// The line test of the camera (object flags 0x33, medium flags 0x13).
	static bool IntersectLine(CWorld_PhysState* _pWorld, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1,
		CCollisionInfo* _pInfo);
	// Message 298 with _Param to the game-control object (server only).
	static void SendFadeMessage(const CQuorvel_CameraContext& _Context, int _Param);
	// The name of object _iObj for warnings ("" when it has none).
	static CStr GetObjectName(CWorld_PhysState* _pWorld, int _iObj);

private:
	void CopyValues(const CQuorvel_Camera& _Other);
};

#endif
