#include "Quorvel_Camera.h"

#include "Misc/MConsole_Write.h"

#include <cfloat>

CQuorvel_CameraPoint::CQuorvel_CameraPoint() { SetDefaults(); }

void CQuorvel_CameraPoint::SetDefaults()
{
	m_iCameraObj = CAMERA_INVALID;
	m_iFocusObj = -1;
	m_iRailObj = -1;
	m_CombatSafeRadius = 128;
	m_SafeRadius = 0;
	m_RailDistance = 0;
	m_RailDistanceMin = 0;
	m_RailSpeed = 50;
	m_BlendSensitivity = 100;
	m_FOV = 90;
	m_Flags = FLAGS_INTERPOLATE_ALL;
	m_Type = TYPE_POINT;
	m_ActivationCountdown = 0;
	m_CombatOffset = 64;
	m_Sensitivity = 100;
	m_SafeRadSensAdd = 0;
	m_FreeLookLR = 50;
	m_FreeLookUD = 30;
	m_PathLength = 0.0f;
	m_InterpolTime = 2.0f;
	m_TransTime = 0.0f;
}

bool CQuorvel_CameraPoint::operator==(const CQuorvel_CameraPoint& _o) const
{
	return m_iCameraObj == _o.m_iCameraObj && m_iFocusObj == _o.m_iFocusObj && m_iRailObj == _o.m_iRailObj &&
		   m_CombatSafeRadius == _o.m_CombatSafeRadius && m_SafeRadius == _o.m_SafeRadius &&
		   m_RailDistance == _o.m_RailDistance && m_RailDistanceMin == _o.m_RailDistanceMin &&
		   m_RailSpeed == _o.m_RailSpeed && m_BlendSensitivity == _o.m_BlendSensitivity && m_FOV == _o.m_FOV &&
		   m_Flags == _o.m_Flags && m_Type == _o.m_Type && m_ActivationCountdown == _o.m_ActivationCountdown &&
		   m_CombatOffset == _o.m_CombatOffset && m_Sensitivity == _o.m_Sensitivity &&
		   m_SafeRadSensAdd == _o.m_SafeRadSensAdd && m_FreeLookLR == _o.m_FreeLookLR &&
		   m_FreeLookUD == _o.m_FreeLookUD && m_PathLength == _o.m_PathLength && m_InterpolTime == _o.m_InterpolTime &&
		   m_TransTime == _o.m_TransTime;
}

CQuorvel_Camera::CViewHistory::CViewHistory() : m_bValid(false), m_GameTick(-999), m_bSnap(false) { m_Mat.Unit(); }

CQuorvel_Camera::CQuorvel_Camera()
{
	Clear();
	m_Flags &= uint8(~FLAGS_INITIALISED);
}

CQuorvel_Camera::~CQuorvel_Camera() { Clear(); }

CQuorvel_Camera::CQuorvel_Camera(const CQuorvel_Camera& _Other)
{
	Clear();
	CopyValues(_Other);
}

CQuorvel_Camera& CQuorvel_Camera::operator=(const CQuorvel_Camera& _Other)
{
	if (this != &_Other)
		CopyValues(_Other);
	return *this;
}

void CQuorvel_Camera::CopyValues(const CQuorvel_Camera& _o)
{
	m_Flags = _o.m_Flags;
	m_StateID = _o.m_StateID;
	m_CurPoint = _o.m_CurPoint;
	m_PrevPoint = _o.m_PrevPoint;
	m_TransPoint = _o.m_TransPoint;
	m_RailPoint = _o.m_RailPoint;
	m_PrevPos = _o.m_PrevPos;
	m_Pos = _o.m_Pos;
	m_PosDelta = _o.m_PosDelta;
	m_LeadWeight = _o.m_LeadWeight;
	m_FocusPos = _o.m_FocusPos;
	m_FocusVel = _o.m_FocusVel;
	m_RawFocus = _o.m_RawFocus;
	m_PrevChasePos = _o.m_PrevChasePos;
	m_ChasePos = _o.m_ChasePos;
	m_ChaseVel = _o.m_ChaseVel;
	m_RailPercent = _o.m_RailPercent;
	m_RailGoal = _o.m_RailGoal;
	m_RailPercentVel = _o.m_RailPercentVel;
	m_FOV = _o.m_FOV;
	m_PrevFOV = _o.m_PrevFOV;
	m_FOVVel = _o.m_FOVVel;
	m_TargetFOV = _o.m_TargetFOV;
	m_YawRate = _o.m_YawRate;
	m_PrevAngles = _o.m_PrevAngles;
	m_Angles = _o.m_Angles;
	m_AngleVel[0] = _o.m_AngleVel[0];
	m_AngleVel[1] = _o.m_AngleVel[1];
	m_EventTimer = _o.m_EventTimer;
	m_PushAmount = _o.m_PushAmount;
	m_PushAngle = _o.m_PushAngle;
	m_PrevPushAmount = _o.m_PrevPushAmount;
	m_PrevPushAngle = _o.m_PrevPushAngle;
	m_PushAmountVel = _o.m_PushAmountVel;
	m_PushAngleVel = _o.m_PushAngleVel;
	m_PrevFreeLook = _o.m_PrevFreeLook;
	m_FreeLook = _o.m_FreeLook;
	m_FreeLookVel = _o.m_FreeLookVel;
	m_FreeLookInput = _o.m_FreeLookInput;
}

void CQuorvel_Camera::Clear()
{
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	m_Flags = FLAGS_RESET | FLAGS_COMBATFRAMING | FLAGS_FRESH;
	m_StateID = STATE_CHASE;
	m_CurPoint.SetDefaults();
	m_PrevPoint.SetDefaults();
	m_TransPoint.SetDefaults();
	m_RailPoint.SetDefaults();
	m_PointBuffer.Clear();
	m_PrevPos = m_Pos = m_PosDelta = Zero;
	m_LeadWeight = 0.0f;
	m_FocusPos = m_FocusVel = m_RawFocus = Zero;
	m_PrevChasePos = m_ChasePos = m_ChaseVel = Zero;
	m_RailPercent = -1.0f;
	m_RailGoal = -1.0f;
	m_RailPercentVel = 0.0f;
	m_FOV = m_PrevFOV = m_TargetFOV = 90.0f;
	m_FOVVel = 0.0f;
	m_YawRate = 0.0f;
	m_PrevAngles = m_Angles = Zero;
	m_AngleVel[0] = m_AngleVel[1] = 0.0f;
	m_EventTimer = FLT_MAX;
	m_PushAmount = m_PushAngle = m_PrevPushAmount = m_PrevPushAngle = 0.0f;
	m_PushAmountVel = m_PushAngleVel = 0.0f;
	m_PrevFreeLook = m_FreeLook = m_FreeLookVel = m_FreeLookInput = Zero;
	m_LastTick = 0;
}

void CQuorvel_Camera::Empty()
{
	const uint8 Initialised = m_Flags & FLAGS_INITIALISED;
	Clear();
	m_Flags |= Initialised;
}

void CQuorvel_Camera::AddToBuffer(const CQuorvel_CameraPoint& _Point)
{
	for (int i = 0; i < m_PointBuffer.Len(); i++)
		if (m_PointBuffer[i].IsSame(_Point))
			return;
	m_PointBuffer.Add(_Point);
}

bool CQuorvel_Camera::DevModeLock(const CVec3Dfp32& _Pos)
{
	if (IsDevLocked())
		DevModeLockRelease();
	Empty();
	CQuorvel_CameraPoint Lock;
	Lock.m_iCameraObj = CQuorvel_CameraPoint::CAMERA_DEVLOCK;
	Lock.m_Flags &= uint8(~CQuorvel_CameraPoint::FLAGS_INTERPOLATE_ALL);
	m_PointBuffer.Add(Lock);
	m_Pos = _Pos;
	m_PrevPos = _Pos;
	m_Flags |= FLAGS_DEVLOCK;
	return true;
}

void CQuorvel_Camera::DevModeLockRelease()
{
	if (!IsDevLocked())
		return;
	Empty();
	ConsoleWrite("Camera Released");
	m_Flags &= uint8(~FLAGS_DEVLOCK);
}

void CQuorvel_Camera::SetFixedFOV(fp32 _FOV)
{
	m_FOV = _FOV;
	m_PrevFOV = _FOV;
	m_Flags |= FLAGS_FIXEDFOV;
}
