// The third-person camera of a player character and the camera points it follows.
//
// A camera point is a value record of camera settings that a camera-position object
// publishes for the part of the level it covers. The camera keeps the point it
// follows, the one before, the merged point of a transition and the rail point, a
// buffer of points announced since its last update, a short history of view
// matrices, and the smoothed eye, focus, chase, angle, field-of-view, rail and push
// values. Every character's client data holds one camera and copies it with itself.
//
// Main thread only. The camera states, Init, Update and GetViewMatrix are built on
// these members by the camera-state code.
#ifndef QUORVEL_CAMERA_H
#define QUORVEL_CAMERA_H

#include "MDA_Vector.h"
#include "MMath.h"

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
	// Flags, state id, the four points and every position, velocity, angle, field of
	// view, rail and push value. The history, the buffer and the last tick are not
	// copied.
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

private:
	void CopyValues(const CQuorvel_Camera& _Other);
};

#endif
