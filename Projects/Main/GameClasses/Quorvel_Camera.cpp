/*
 * Decides which camera point a character's view follows, advances the eye and angles one game tick
 * at a time, and blends stored views for the frames between ticks. A server camera gets its points
 * through AddToBuffer, a client camera from the character's client data. Update makes them the
 * current and previous points, settles which state runs, lets that state move the camera and
 * passes the result to StoreViewMatrix. GetViewMatrix answers from that history, so drawing a
 * frame does not advance the camera. The position helpers at the end share the eye, chase and
 * focus fields, in which an exact zero vector means not yet placed.
 */
#include "Quorvel_Camera.h"

#include "Misc/MConsole_Write.h"
#include "MRTC_Misc.h"
#include "Server/WServer.h"
#include "WAGI_Context.h"
#include "WObjCore.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"
#include "WObjects/WObj_Hook.h"
#include "WPhysState.h"
#include "XRCollisionInfo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

CQuorvel_CameraPoint::CQuorvel_CameraPoint() { SetDefaults(); }

// Also used to withdraw a point: the invalid camera index makes IsValid false, and two withdrawn
// points count as the same point.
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

// Compares the complete record, floats exactly, unlike IsSame, which looks at the camera object
// alone. A setting added to the class must be added here too, or a change in it goes unnoticed.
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

CQuorvel_Camera::CQuorvel_Camera() : m_pState(nullptr)
{
	Clear();
	m_Flags &= uint8(~FLAGS_INITIALISED);
}

CQuorvel_Camera::~CQuorvel_Camera() { Clear(); }

// Clear has to come first because CopyValues leaves the last tick and the state pointer alone. The
// copy starts at tick 0, so at world tick 500 its first Update runs one step, finds itself far
// behind and jumps to 500 with the reset flag.
CQuorvel_Camera::CQuorvel_Camera(const CQuorvel_Camera& _Other) : m_pState(nullptr)
{
	Clear();
	CopyValues(_Other);
}

// The target keeps its own history, buffer and last tick. It also keeps its own state pointer,
// because the other camera's pointer refers to state objects inside that other camera; Update
// finds the right one again from the copied id.
CQuorvel_Camera& CQuorvel_Camera::operator=(const CQuorvel_Camera& _Other)
{
	if (this != &_Other)
		CopyValues(_Other);
	return *this;
}

// Copies member by member, so a new field of the camera is carried over only when a line is added
// here; Clear needs one as well.
void CQuorvel_Camera::CopyValues(const CQuorvel_Camera& _o)
{
	m_Flags = _o.m_Flags;
	m_StateID = _o.m_StateID;
	m_StateChase = _o.m_StateChase;
	m_StatePoint = _o.m_StatePoint;
	m_StateRail = _o.m_StateRail;
	m_StateTransition = _o.m_StateTransition;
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

// The flags are assigned, not masked, so initialised, developer lock and fixed field of view all
// drop. The view history and the contents of the four state objects stay as they were, so views
// stored earlier can still be looked up.
void CQuorvel_Camera::Clear()
{
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	m_Flags = FLAGS_RESET | FLAGS_COMBATFRAMING | FLAGS_FRESH;
	m_StateID = STATE_CHASE;
	m_pState = nullptr;
	m_CurPoint.SetDefaults();
	m_PrevPoint.SetDefaults();
	m_TransPoint.SetDefaults();
	m_RailPoint.SetDefaults();
	m_PointBuffer.Clear();
	m_PrevPos = m_Pos = m_PosDelta = Zero;
	m_LeadWeight = 0.0f;
	// Zero doubles as the mark for a focus or chase position that is not placed; UpdateFocusPos
	// and UpdateChasePos then start at their goal instead of springing over from the world origin.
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

// Without the saved bit the next Update or GetViewMatrix would run Init, which clears again and
// would discard the lock point and eye that DevModeLock sets after this call.
void CQuorvel_Camera::Empty()
{
	const uint8 Initialised = m_Flags & FLAGS_INITIALISED;
	Clear();
	m_Flags |= Initialised;
}

// The first copy wins: a later point of the same camera object is dropped even when its settings
// differ. Order matters as well, since Update takes only the first entry.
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
	// Must precede everything below, as it wipes the buffer, the eye and the flags that make up
	// the lock. The buffer is then empty, so the lock point becomes the first entry, the one a
	// server Update takes.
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
	// Without this test a call on an unlocked camera would throw away its points and all its
	// smoothed values.
	if (!IsDevLocked())
		return;
	Empty();
	ConsoleWrite("Camera Released");
	m_Flags &= uint8(~FLAGS_DEVLOCK);
}

// Setting the previous value along with the current one leaves no difference between them to
// smooth over. Clear and Empty drop the flag again.
void CQuorvel_Camera::SetFixedFOV(fp32 _FOV)
{
	m_FOV = _FOV;
	m_PrevFOV = _FOV;
	m_Flags |= FLAGS_FIXEDFOV;
}

// ---------------------------------------------------------------------------------
// What the camera reads of its character and world
// ---------------------------------------------------------------------------------
namespace
{
// One infinite or NaN component is enough to fail. The springs feed their result back into the
// next tick, so a bad goal let through once would stay in the position.
bool IsFinite(const CVec3Dfp32& _v) { return std::isfinite(_v.k[0]) && std::isfinite(_v.k[1]) && std::isfinite(_v.k[2]); }
bool IsZero(const CVec3Dfp32& _v) { return _v.k[0] == 0.0f && _v.k[1] == 0.0f && _v.k[2] == 0.0f; }
// Walks the parent chain of the runtime class information. A class counts as derived from itself,
// and a null class gives false.
bool IsDerivedFrom(const MRTC_RuntimeClass* _pRTC, const MRTC_RuntimeClass* _pBase)
{
	for (; _pRTC; _pRTC = _pRTC->m_pParent)
		if (_pRTC == _pBase)
			return true;
	return false;
}
} // namespace

CQuorvel_CameraPosInterface* CQuorvel_CameraPosInterface::Get(CWorld_PhysState* _pWorld, int _iObj)
{
	// Callers may pass an unset index such as -1 or a failed name lookup directly; both end here
	// as null.
	if (!_pWorld || _iObj <= 0)
		return nullptr;
	return dynamic_cast<CQuorvel_CameraPosInterface*>(_pWorld->Object_GetCD(_iObj));
}

CWO_Character_ClientData* CQuorvel_Camera::GetClientData(const CQuorvel_CameraContext& _Context)
{
	return _Context.m_pChar ? CWObject_Character::GetClientData(_Context.m_pChar) : nullptr;
}

CWAGI_Context CQuorvel_Camera::GetAGIContext(const CQuorvel_CameraContext& _Context)
{
	return CWAGI_Context(_Context.m_pChar, _Context.m_pWorld, CFixedTime(_Context.m_GameTime), 0.05f, 1);
}

// A result other than 0 also guarantees that the world is not null, which UpdateFocusPos relies on
// when it reads the target's position.
int CQuorvel_Camera::GetCombatTarget(const CQuorvel_CameraContext& _Context)
{
	CWO_Character_ClientData* pCD = GetClientData(_Context);
	if (!pCD || !_Context.m_pWorld)
		return 0;
	const int iTarget = pCD->m_iTarget;
	// A target index that names no object is no target: its position would be made up.
	return (iTarget != 0 && _Context.m_pWorld->Object_GetCD(iTarget)) ? iTarget : 0;
}

// The world's matrix for the object takes precedence over the position stored in the character
// itself, which serves only when there is no world. Row 3 of a position matrix is the translation.
CVec3Dfp32 CQuorvel_Camera::GetCharPos(const CQuorvel_CameraContext& _Context)
{
	if (!_Context.m_pChar)
		return CVec3Dfp32(0.0f, 0.0f, 0.0f);
	if (_Context.m_pWorld)
		return _Context.m_pWorld->Object_GetPositionMatrix(_Context.m_pChar->m_iObject).GetRow(3);
	return _Context.m_pChar->m_Pos.GetRow(3);
}

// Without a world the answer is no hit, so AddPosSafeOffset then applies its offset in full.
bool CQuorvel_Camera::IntersectLine(CWorld_PhysState* _pWorld, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1,
	CCollisionInfo* _pInfo)
{
	return _pWorld && _pWorld->Phys_IntersectLine(-1, _p0, _p1, 0, 0x33, 0x13, _pInfo);
}

// Does nothing on a client or when the world has no game object, so callers need not check first.
// A missing character is sent as sender -1.
void CQuorvel_Camera::SendFadeMessage(const CQuorvel_CameraContext& _Context, int _Param)
{
	CWorld_Server* pServer = (_Context.m_pWorld && _Context.m_pWorld->IsServer())
		? dynamic_cast<CWorld_Server*>(_Context.m_pWorld) : nullptr;
	if (!pServer)
		return;
	const int iGame = pServer->Game_GetObjectIndex();
	if (iGame <= 0)
		return;
	const int iSender = _Context.m_pChar ? int(_Context.m_pChar->m_iObject) : -1;
	pServer->Message_SendToObject(CWObject_Message(298, _Param, 0, int16(iSender)), iGame);
}

CStr CQuorvel_Camera::GetObjectName(CWorld_PhysState* _pWorld, int _iObj)
{
	CWorld_Server* pServer = (_pWorld && _pWorld->IsServer()) ? dynamic_cast<CWorld_Server*>(_pWorld) : nullptr;
	if (!pServer)
		return CStr("");
	// The name the server holds for the index goes first; the name stored in the object is the
	// fallback. On a client the result is an empty string.
	if (const char* pName = pServer->Object_GetName(_iObj))
		return CStr(pName);
	CWObject* pObj = pServer->Object_Get(_iObj);
	return pObj ? CStr(pObj->m_Name) : CStr("");
}

// ---------------------------------------------------------------------------------
// Camera points
// ---------------------------------------------------------------------------------
void CQuorvel_CameraPoint::GetCameraPos(CVec3Dfp32& _Pos, CQuorvel_Camera* _pCamera,
	const CQuorvel_CameraContext& _Context) const
{
	// The lock value is a marker and not an object index, so it must be caught before the world is
	// asked for a matrix. Returning the camera's own eye is what holds a locked camera in place.
	if (m_iCameraObj == CAMERA_DEVLOCK)
		_Pos = _pCamera->m_Pos;
	else if (m_Type == TYPE_RAIL)
		_pCamera->m_StateRail.GetPosition(_Pos, _pCamera, _Context);
	else if (_Context.m_pWorld)
		_Pos = _Context.m_pWorld->Object_GetPositionMatrix(m_iCameraObj).GetRow(3);
	else
		_Pos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CQuorvel_CameraPoint::GetRenderMatrix(CMat4Dfp32& _Mat, CWorld_PhysState* _pWorld, fp32 _PathTime, int) const
{
	if (!_pWorld)
	{
		_Mat.Unit();
		return;
	}
	// Written before any path is tried, so each early return below still leaves the caller with
	// the object's own matrix.
	_Mat = _pWorld->Object_GetPositionMatrix(m_iCameraObj);
	if (m_iCameraObj == CAMERA_INVALID)
	{
		MRTC_AssertReport("GetRenderMatrix should not be called on invalid camera!");
		return;
	}
	if (m_PathLength <= 0.0f)
		return;
	CWObject_CoreData* pObj = _pWorld->Object_GetCD(m_iCameraObj);
	if (!pObj)
		return;
	// Slot 1 of an engine path holds its keyframes; an object of another class keeps
	// something else there, which must not be replaced, so only a path is asked.
	CWO_PosHistory* pHistory = dynamic_cast<CWObject_Engine_Path::CPathData*>(pObj->m_lspClientObj[1].Get());
	// A path is recognised by keyframes already present, by the C++ type of the object, or by its
	// runtime class chain; one of the three is enough.
	const bool bPath = pHistory || dynamic_cast<CWObject_Engine_Path*>(pObj) ||
		(pObj->m_pRTC && IsDerivedFrom(pObj->m_pRTC, &CWObject_Engine_Path::m_RuntimeClass));
	// Loads when there are no keyframes at all, or when those present are not valid while m_iAnim0
	// names something to load. A valid history is used as it is.
	if (bPath && (!pHistory || (!pHistory->IsValid() && pObj->m_iAnim0 != -1)))
		pHistory = CWObject_Engine_Path::Path_Get(pObj, _pWorld);
	if (!pHistory || !pHistory->IsValid())
	{
		MRTC_AssertReport("Invalid pos history. Even after load!");
		return;
	}
	// A separate matrix, so that a failed lookup cannot disturb the object matrix already in _Mat.
	CMat4Dfp32 Mat;
	// The cache is built on the first miss and the lookup tried once more. Its size argument grows
	// with the path: 4 keyframes pass 200.
	if (!pHistory->GetCachedMatrix(0, _PathTime, Mat))
	{
		pHistory->GenerateCache(50.0f * fp32(pHistory->GetNumKeyframes(0)));
		if (!pHistory->GetCachedMatrix(0, _PathTime, Mat))
			return;
	}
	_Mat = Mat;
}

// ---------------------------------------------------------------------------------
// Init, Update and the state machine
// ---------------------------------------------------------------------------------
CQuorvel_CameraState* CQuorvel_Camera::GetState(int _StateID)
{
	// The pointers lead into this camera itself, so they must not outlive it or be handed to
	// another camera.
	switch (_StateID)
	{
	case STATE_CHASE:
		return &m_StateChase;
	case STATE_POINT:
		return &m_StatePoint;
	case STATE_RAIL:
		return &m_StateRail;
	case STATE_TRANSITION:
		return &m_StateTransition;
	default:
		return nullptr;
	}
}

void CQuorvel_Camera::Init(const CQuorvel_CameraContext& _Context)
{
	m_PointBuffer.Clear();
	Clear();
	// Leaves the camera uninitialised, so each later Update tries again until both the character
	// and the world exist.
	if (!_Context.m_pChar || !_Context.m_pWorld)
	{
		m_Flags &= uint8(~FLAGS_INITIALISED);
		return;
	}
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	if (pWorld->IsServer())
	{
		if (CWorld_Server* pServer = dynamic_cast<CWorld_Server*>(pWorld))
		{
			const int iStart = pServer->Object_FindTarget(pServer->TranslateTargetName(CStr("StartCam")).Str());
			if (CQuorvel_CameraPosInterface* pStart = CQuorvel_CameraPosInterface::Get(pWorld, iStart))
			{
				// The start point is only buffered here. The current point is still the invalid
				// default, so a server camera enters the chase state below, and the next Update
				// makes this point current.
				AddToBuffer(pStart->CameraPos_GetPoint());
				m_Pos = GetCharPos(_Context);
				m_PrevPos = m_Pos;
			}
		}
	}
	else if (CWO_Character_ClientData* pCD = GetClientData(_Context))
	{
		m_CurPoint = pCD->m_CameraPoints[0];
		m_PrevPoint = pCD->m_CameraPoints[1];
		m_TransPoint = pCD->m_CameraPoints[2];
		m_RailPoint = pCD->m_CameraPoints[3];
	}
	// Discards the previous point just read from the client data, so the first state is entered
	// without a point to come from. The next client Update reads it again.
	m_PrevPoint.SetDefaults();
	m_Flags |= FLAGS_INITIALISED;

	int State = STATE_CHASE;
	if (m_CurPoint.IsValid() && m_CurPoint.m_Type == CQuorvel_CameraPoint::TYPE_POINT)
		State = STATE_POINT;
	else if (m_CurPoint.IsValid() && m_CurPoint.m_Type == CQuorvel_CameraPoint::TYPE_RAIL)
		State = STATE_RAIL;
	m_StateID = State;
	// No OnLeave is due here, because Clear has set the state pointer to null.
	m_pState = GetState(State);
	m_pState->OnEnter(this, _Context);
}

void CQuorvel_Camera::ChangeState(int _StateID, const CQuorvel_CameraContext& _Context)
{
	CQuorvel_CameraState* pNew = GetState(_StateID);
	if (!pNew)
		MRTC_AssertReport("Fucked up parameter to ChangeState!");
	// The old state is left while m_StateID still names it; only then is the new id stored and the
	// new state entered.
	if (m_pState)
		m_pState->OnLeave(this, _Context);
	// Stored even when no state has this id. Update then reports it on the next tick and goes on
	// with the state that m_pState holds.
	m_StateID = _StateID;
	if (pNew)
		m_pState = pNew;
	else if (!m_pState)
		m_pState = &m_StateChase;
	m_pState->OnEnter(this, _Context);
}

void CQuorvel_Camera::Update(const CQuorvel_CameraContext& _Context, bool _bSynchronous, int _Depth)
{
	const CWAGI_Context AGIContext = GetAGIContext(_Context);
	// A missing character also leads to Init, which clears the camera and its initialised flag;
	// the test after it then ends the update.
	if (!IsInitialised() || !_Context.m_pChar)
		Init(_Context);
	if (!IsInitialised() || !_Context.m_pChar || !_Context.m_pWorld)
		return;
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	// A tick already reached is not run again, so further calls within the same tick change
	// nothing.
	if (m_LastTick >= pWorld->GetGameTick())
		return;

	// The current state from the id; a bad id keeps the state that was current.
	if (CQuorvel_CameraState* pState = GetState(m_StateID))
		m_pState = pState;
	else
	{
		MRTC_AssertReport("No state for the camera! Check the init code for QuorvelCamera");
		if (!m_pState)
			m_pState = &m_StateChase;
	}

	CWO_Character_ClientData* pCD = GetClientData(_Context);
	// Refreshed ahead of the state's update because UpdateChasePos and UpdateFocusPos read this
	// flag to decide between springing and jumping to the goal.
	SetFlag(FLAGS_FIRSTPERSON, pCD && pCD->IsInFirstPersonMode(&AGIContext));

	// The points announced since the last update: only the first is ever taken.
	if (pWorld->IsServer())
	{
		if (m_PointBuffer.Len())
		{
			// The current point holds for as long as it is still announced, even behind another
			// one. With current camera object 12, a buffer of 7, 12 keeps 12, while a buffer of 7
			// alone makes 7 current and 12 previous. An empty buffer keeps 12.
			bool bCurBuffered = false;
			for (int i = 0; i < m_PointBuffer.Len(); i++)
				bCurBuffered = bCurBuffered || m_PointBuffer[i].IsSame(m_CurPoint);
			if ((!bCurBuffered || !m_CurPoint.IsValid()) && !m_PointBuffer[0].IsSame(m_CurPoint))
			{
				m_PrevPoint = m_CurPoint;
				m_CurPoint = m_PointBuffer[0];
			}
		}
		// The rail point is read anew from its object every tick; when the object is gone or is no
		// camera position, the point falls back to the invalid default.
		CQuorvel_CameraPosInterface* pRail = (m_CurPoint.IsValid() && m_CurPoint.m_iRailObj != -1)
			? CQuorvel_CameraPosInterface::Get(pWorld, m_CurPoint.m_iRailObj) : nullptr;
		if (pRail)
			m_RailPoint = pRail->CameraPos_GetPoint();
		else
			m_RailPoint.SetDefaults();
		// Announcements count for one update, so a point has to be added again before the next one
		// to keep its claim.
		m_PointBuffer.Clear();
	}
	else if (pCD)
	{
		m_CurPoint = pCD->m_CameraPoints[0];
		m_PrevPoint = pCD->m_CameraPoints[1];
		m_TransPoint = pCD->m_CameraPoints[2];
		m_RailPoint = pCD->m_CameraPoints[3];
	}

	// Settle the state: an invalid state gives way to the transition, a finished
	// transition to its successor, an invalid transition is entered again.
	for (int Pass = 0; Pass < 4; Pass++)
	{
		// Several steps can be needed in one tick: a point state turns invalid and the transition
		// is entered, the transition is done at once, and its successor is entered and checked.
		// The limit of four passes keeps states that reject each other from looping forever.
		if (m_pState == &m_StateTransition)
		{
			if (m_StateTransition.IsDone(this, _Context))
				ChangeState(m_StateTransition.GetNextState(), _Context);
			else if (!m_StateTransition.IsValid(this, _Context))
			{
				m_pState->OnLeave(this, _Context);
				m_pState = &m_StateTransition;
				m_StateID = STATE_TRANSITION;
				m_pState->OnEnter(this, _Context);
			}
		}
		else if (!m_pState->IsValid(this, _Context))
		{
			m_pState->OnLeave(this, _Context);
			m_pState = &m_StateTransition;
			m_StateID = STATE_TRANSITION;
			m_pState->OnEnter(this, _Context);
		}
	}
	// Last resort when the passes above end without a valid state.
	if (!m_pState->IsValid(this, _Context))
	{
		MRTC_AssertReport("CQuorvel_Camera::Update() No valid state! Check the camera points or the state machine in CQuorvel_Camera");
		ChangeState(STATE_CHASE, _Context);
	}

	// The snap mark belongs to a single update. It is cleared before the state runs, and
	// StoreViewMatrix records whatever the state has set.
	m_Flags &= uint8(~FLAGS_SNAPVIEW);
	const fp32 PrevYaw = m_Angles.k[0];
	const fp32 PrevYawRate = m_YawRate;
	m_pState->Update(this, _Context);

	// Angles are in turns, so the difference is taken the short way round. From 0.98 to 0.03 the
	// raw difference is -0.95, which becomes 0.05 and gives a yaw rate of 0.1. Half a turn in one
	// tick gives the full rate of 1.
	fp32 d = m_Angles.k[0] - PrevYaw;
	if (d > 0.5f)
		d -= 1.0f;
	else if (d < -0.5f)
		d += 1.0f;
	m_YawRate = std::clamp(std::fabs(2.0f * d), 0.0f, 1.0f);
	// During catch-up the highest rate of the run is kept, so a quick turn in an early step is not
	// hidden by a calm last one.
	if (_Depth >= 1)
		m_YawRate = std::max(m_YawRate, PrevYawRate);

	if (pWorld->IsServer() && pCD && m_RailGoal != pCD->m_RailCameraPercent.Get())
		pCD->m_RailCameraPercent = m_RailGoal;

	if (!std::isfinite(m_Pos.k[0]) && !std::isfinite(m_Pos.k[1]) && !std::isfinite(m_Pos.k[2]))
		MRTC_AssertReport("CRAPPY POSITION FOR THE CAMERA!");

	m_LastTick++;
	const int WorldTick = pWorld->GetGameTick();
	if (!_bSynchronous)
	{
		if (WorldTick > m_LastTick)
		{
			// Each nested call runs one more tick. From last tick 102 with the world at 105, this
			// call reaches 103 and two nested ones reach 104 and 105. From 100 with the world at
			// 120 the gap is too wide, so the camera jumps to 120 and raises the reset flag.
			if (WorldTick < m_LastTick + 10)
				Update(_Context, false, _Depth + 1);
			else
			{
				m_Flags |= FLAGS_RESET;
				m_LastTick = WorldTick;
			}
		}
	}
	else
	{
		m_Flags |= FLAGS_RESET;
		m_LastTick = WorldTick;
	}
	// In a catch-up the innermost call stores the view first; the outer calls come here with the
	// same world tick, find it held and add nothing.
	StoreViewMatrix(WorldTick);
}

// ---------------------------------------------------------------------------------
// View history
// ---------------------------------------------------------------------------------
void CQuorvel_Camera::StoreViewMatrix(int _GameTick)
{
	// Each turn is the engine's rotation matrix (about z rows (c, s, 0), (-s, c, 0); x and
	// y alike) multiplied in front, so a positive yaw turns the view toward +y as the
	// yaw of the focus direction counts. (The left-multiplying helpers of the matrix
	// class turn by minus the angle: composed in this order they would turn the view
	// away from the focus.)
	CMat4Dfp32 Mat;
	Mat.Unit();
	// The turns carry no translation and are multiplied in front, so row 3 remains the eye through
	// all of them.
	Mat.SetRow(3, m_Pos);
	auto Turn = [&Mat](int _Axis, fp32 _Angle) {
		CMat4Dfp32 R;
		R.Unit();
		if (_Axis == 0)
			R.SetRotX3x3(_Angle);
		else if (_Axis == 1)
			R.SetRotY3x3(_Angle);
		else
			R.SetZRotation3x3(_Angle);
		R.Multiply(Mat, Mat);
	};
	// The order is part of the result, since rotations about different axes do not commute.
	// Freelook enters with a minus sign, against the camera's own yaw and pitch.
	Turn(2, -m_FreeLook.k[2]);
	Turn(2, m_Angles.k[0]);
	Turn(0, m_Angles.k[2]);
	Turn(1, m_Angles.k[1]);
	Turn(1, -m_FreeLook.k[1]);
	// Two constant quarter turns, 0.25 being 90 degrees, exchange the axes. They do not depend on
	// the camera's angles and must stay last.
	Turn(0, -0.25f);
	Turn(1, 0.25f);

	int iSlot = -1;
	for (int i = 0; i < NUMHISTORY; i++)
	{
		// Slots fill from the front and are never emptied again, so the first invalid one ends the
		// search and no held tick can lie behind it.
		if (!m_ViewHistory[i].m_bValid)
		{
			iSlot = i;
			break;
		}
		if (m_ViewHistory[i].m_GameTick == _GameTick)
			return;
	}
	if (iSlot < 0)
	{
		// With ticks 100 to 109 held, storing 110 replaces 100. Slots are therefore not in tick
		// order once the history has wrapped, and lookups have to search by tick.
		iSlot = 0;
		for (int i = 1; i < NUMHISTORY; i++)
			if (m_ViewHistory[i].m_GameTick < m_ViewHistory[iSlot].m_GameTick)
				iSlot = i;
	}
	CViewHistory& H = m_ViewHistory[iSlot];
	H.m_bValid = true;
	H.m_Mat = Mat;
	H.m_GameTick = _GameTick;
	H.m_bSnap = (m_Flags & FLAGS_SNAPVIEW) != 0;
}

bool CQuorvel_Camera::GetViewMatrix_2(CMat4Dfp32& _Mat, fp32 _IPFrac, int _GameTick)
{
	_Mat.Unit();
	if (_GameTick <= 1)
		return true;
	auto Find = [this](int _Tick) -> const CViewHistory* {
		for (int i = 0; i < NUMHISTORY; i++)
			if (m_ViewHistory[i].m_bValid && m_ViewHistory[i].m_GameTick == _Tick)
				return &m_ViewHistory[i];
		return nullptr;
	};
	auto Blend = [&](const CViewHistory* _pA, const CViewHistory* _pB) {
		// Blending across a snap would show the camera flying between two unrelated places, so the
		// newer view is taken whole.
		if (_pB->m_bSnap)
			_Mat = _pB->m_Mat;
		else
			CWObject_Character::Char_InterpolateMatrix(_pA->m_Mat, _pB->m_Mat, _IPFrac, _Mat);
	};
	const CViewHistory* pA = Find(_GameTick - 1);
	const CViewHistory* pB = Find(_GameTick);
	// With nothing before it to blend from, the tick's own view is used at any fraction.
	if (pB && !pA)
	{
		_Mat = pB->m_Mat;
		return true;
	}
	// Comes before the snap test in Blend, so at fraction 0 even a snap tick still shows the view
	// before it.
	if (_IPFrac == 0.0f && pA)
	{
		_Mat = pA->m_Mat;
		return true;
	}
	if (pA && pB)
	{
		Blend(pA, pB);
		return true;
	}
	// Falls back to the newest neighbouring pair held, with the same fraction. For tick 50 it
	// tries 48 and 49 first and 45 and 46 last.
	for (int e = _GameTick - 1; e >= _GameTick - 4; e--)
	{
		const CViewHistory* pE0 = Find(e - 1);
		const CViewHistory* pE1 = Find(e);
		if (pE0 && pE1)
		{
			Blend(pE0, pE1);
			return true;
		}
	}
	// Takes slot 0 whatever tick it holds. With an empty history the identity set at the start
	// remains.
	if (m_ViewHistory[0].m_bValid)
		_Mat = m_ViewHistory[0].m_Mat;
	return true;
}

bool CQuorvel_Camera::GetViewMatrix(CWorld_PhysState* _pWorld, CMat4Dfp32& _Mat, CWObject_CoreData* _pChar,
	fp32 _IPFrac, int _GameTick, bool _bDebug)
{
	// A frame may be asked for before the first Update has run. Without a character or a world
	// Init returns early, and the lookup below still fills the matrix.
	if (!IsInitialised())
		Init(CQuorvel_CameraContext(_pChar, _pWorld, _pWorld ? _pWorld->GetGameTime() : 0.0f));
	if (_bDebug)
	{
		ConsoleWrite(CStr("==========================================="));
		// The address is printed in its full width.
		ConsoleWrite(CStr("Client: %lX \t GameTick: %d \t IP: %.4f", uint64(mint(_pWorld)),
			_pWorld ? _pWorld->GetGameTick() : 0, fp64(_IPFrac)));
	}
	GetViewMatrix_2(_Mat, _IPFrac, _GameTick);
	if (_bDebug)
		ConsoleWrite(CStr(""));
	return true;
}

// ---------------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------------
CVec3Dfp32 CQuorvel_Camera::GetTargetPos(const CQuorvel_CameraContext& _Context)
{
	CVec3Dfp32 Pos = GetCharPos(_Context);
	if (CWO_Character_ClientData* pCD = GetClientData(_Context))
		Pos.k[2] += 1.2f * fp32(pCD->m_PhysHeight.Get());
	return Pos;
}

void CQuorvel_Camera::UpdateChasePos(const CQuorvel_CameraContext& _Context)
{
	// Saved before the spring moves the position, so the previous tick's value remains available
	// beside the new one.
	m_PrevChasePos = m_ChasePos;
	const CVec3Dfp32 Target = GetTargetPos(_Context);
	const CVec3Dfp32 Forward = (_Context.m_pChar && _Context.m_pWorld)
		? _Context.m_pWorld->Object_GetPositionMatrix(_Context.m_pChar->m_iObject).GetRow(0)
		: CVec3Dfp32(1.0f, 0.0f, 0.0f);
	// A target at (100, 0, 60) facing along +x gives a goal of (52, 0, 84).
	CVec3Dfp32 Goal = Target - Forward * 48.0f;
	Goal.k[2] += 24.0f;
	// Returns with position and velocity untouched, so the chase stays where it was until the
	// character's position is usable again.
	if (!IsFinite(Goal))
	{
		ConsoleWrite(CStr("ALERT! OnClientRefresh _pObj->m_Pos is invalid"));
		return;
	}
	if (IsZero(m_PrevChasePos) && IsZero(m_ChasePos))
		m_PrevChasePos = m_ChasePos = Goal;
	// First person follows the goal without lag. Zeroing the velocity lets the spring start from
	// rest when the view returns to third person.
	if (IsFirstPerson())
	{
		m_PrevChasePos = m_ChasePos = Goal;
		m_ChaseVel = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	}
	else
		CWObject_Character::Char_SpringStep(m_ChasePos, m_ChaseVel, Goal, 300.0f);
}

void CQuorvel_Camera::UpdateFocusPos(const CQuorvel_CameraContext& _Context)
{
	const CVec3Dfp32 Target = GetTargetPos(_Context);
	if (!IsFinite(Target))
	{
		ConsoleWrite(CStr("ALERT! OnClientRefresh _pObj->m_Pos is invalid"));
		return;
	}
	m_RawFocus = Target;
	CWorld_PhysState* pWorld = _Context.m_pWorld;
	const int iCombat = GetCombatTarget(_Context);
	// A focus object named by the current point outranks a combat target, and that outranks the
	// lead of the character's motion. An index whose object no longer exists falls through to the
	// other two.
	if (m_CurPoint.m_iFocusObj != -1 && pWorld && pWorld->Object_GetCD(m_CurPoint.m_iFocusObj))
		m_RawFocus = pWorld->Object_GetPositionMatrix(m_CurPoint.m_iFocusObj).GetRow(3);
	else if (iCombat)
	{
		// Only the horizontal components move toward the opponent, while the height stays the
		// character's. With the target at (0, 0) and the opponent at (100, 40) the focus lies at
		// (45, 18), a little nearer the character than the middle.
		const CVec3Dfp32 T = pWorld->Object_GetPositionMatrix(iCombat).GetRow(3);
		m_RawFocus.k[0] = Target.k[0] + (T.k[0] - Target.k[0]) * 0.45f;
		m_RawFocus.k[1] = Target.k[1] + (T.k[1] - Target.k[1]) * 0.45f;
		m_LeadWeight = 0.0f;
	}
	else
	{
		// The focus runs ahead of the motion more as the eye falls behind. Within 32 units there
		// is no lead; at 160 the weight is (160 - 32) / 256 = 0.5 and the focus leads by 10 times
		// the velocity.
		m_LeadWeight = std::max(0.0f, (Target - m_Pos).Length() - 32.0f) / 256.0f;
		const CVec3Dfp32 Vel = (pWorld && _Context.m_pChar) ? pWorld->Object_GetVelocity(_Context.m_pChar->m_iObject)
															 : CVec3Dfp32(0.0f, 0.0f, 0.0f);
		m_RawFocus += Vel * (20.0f * m_LeadWeight);
	}
	if (IsZero(m_FocusPos))
		m_FocusPos = m_RawFocus;
	if (IsFirstPerson())
	{
		m_FocusPos = m_RawFocus;
		m_FocusVel = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	}
	else
		CWObject_Character::Char_SpringStep(m_FocusPos, m_FocusVel, m_RawFocus, 120.0f);
	if (pWorld)
		pWorld->Debug_RenderWire(Target, Target + (m_FocusPos - Target), CPixel32(0xffffffff), 1.0f, true);
}

CVec3Dfp32 CQuorvel_Camera::AddPosSafeOffset(CVec3Dfp32& _Applied, const CQuorvel_CameraContext& _Context,
	const CVec3Dfp32& _Offset)
{
	const fp32 L = _Offset.Length();
	// A push that has dropped to nothing moves nothing: its direction is undefined.
	if (!(L >= 1e-6f))
	{
		_Applied = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		return _Applied;
	}
	// The lines reach 32 units past the wanted offset, the clearance kept between the eye and a
	// wall.
	const fp32 R = L + 32.0f;
	const CVec3Dfp32 d = _Offset * (1.0f / L);
	// Finds the angle whose (cos, -sin) is the push direction, the form the end points below use;
	// hence the sign change for positive y. The clamp keeps a rounded component just above 1 from
	// turning acos into NaN.
	fp32 Base = std::acos(std::clamp(d.k[0], -1.0f, 1.0f));
	if (d.k[1] > 0.0f)
		Base = -Base;
	// The fan begins 0.7 pi to one side of the push and goes on in 25 steps of 0.056 pi to about
	// 0.64 pi on the other. Walls beside the eye, and somewhat behind it, therefore shorten the
	// push too.
	Base -= 0.7f * fp32(M_PI);
	bool bHit = false;
	fp32 BestT = FLT_MAX;
	for (int i = 0; i < 25; i++)
	{
		const fp32 a = Base + fp32(i) * 0.056f * fp32(M_PI);
		const CVec3Dfp32 p1 = m_Pos + CVec3Dfp32(R * std::cos(a), -R * std::sin(a), 0.0f);
		CCollisionInfo Info;
		if (IntersectLine(_Context.m_pWorld, m_Pos, p1, &Info) && Info.m_bIsValid)
		{
			bHit = true;
			BestT = std::min(BestT, Info.m_Time);
		}
	}
	CVec3Dfp32 Offset = _Offset;
	// The nearest hit of the whole fan sets the length. For an offset of 100 the lines are 132
	// long; a hit at 0.5 lies 66 away, which leaves 34 and a factor of 0.34. A hit closer than 32
	// gives 0, so the eye stays put and is not pushed backward.
	if (bHit)
		Offset *= std::clamp((BestT * R - 32.0f) / L, 0.0f, 1.0f);
	m_Pos += Offset;
	_Applied = Offset;
	return _Applied;
}
