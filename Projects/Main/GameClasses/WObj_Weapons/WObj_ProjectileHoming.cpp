// The homing projectile's steering and target choice, and the client pose of the
// skeleton-animated one.
#include "WObj_ProjectileHoming.h"
#include "WObj_WeaponsUtil.h"

#include "Client/WClient.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WObj_AI/AI_WorldContext.h"
#include "WObj_Char.h"

#include "MMisc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRModel.h"
#include "XRSkeleton.h"

#include <cmath>

// Steers a projectile towards one target and turns its model to match the flight. Targets come
// from template keys, launch arguments, a message or the automatic choice, and all pass through
// SetTargetObject, which keeps the first until Home finds it lost. On each server tick OnRefresh
// disturbs and clamps the velocity, lets Home bend it once the start delay has run out, and ends
// with TracerStep. The skeleton-animated class stores an animation index in data word 7 on the
// server, and its client handler uses that word to evaluate a pose into the model slot.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile_Homing, CWObject_Projectile_Bouncer);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile_HomingSkelAnim, CWObject_Projectile_Homing);

namespace
{
const fp32 TICKS_PER_SECOND = 20.0f;

fp32 Rand01() { return fp32(MRTC_Rand()) / 32767.0f; }

// (x, y) rescaled so that |(x, y, z)| = 1 with z given; left alone when both are 0.
void RescaleXY(CVec3Dfp32& _u, fp32 _z)
{
	_u.k[2] = _z;
	const fp32 h = std::sqrt(_u.k[0] * _u.k[0] + _u.k[1] * _u.k[1]);
	if (h <= 0.0f)
		return;
	// The horizontal part gets what z leaves of a unit length: with z = 0.6, (x, y) is scaled to
	// length 0.8 and keeps its heading.
	const fp32 s = std::sqrt(std::max(0.0f, 1.0f - _z * _z)) / h;
	_u.k[0] *= s;
	_u.k[1] *= s;
}
} // namespace

void CWObject_Projectile_Homing::OnCreate()
{
	CWObject_Projectile_Bouncer::OnCreate();
	m_HomingMinSpeed = m_HomingMaxSpeed = 0.0f;
	m_VelocityDamping = 0.0f;
	m_NoiseH = m_NoiseV = 0.0f;
	m_FlattenV = 0.0f;
	m_Acceleration = 0.0f;
	m_bTurning = 0;
	m_StartTurnDistance = m_EndTurnDistance = 0.0f;
	m_ContraTurnHelp = 0.0f;
	m_Banking = m_MaxBanking = 0.0f;
	m_MaxPitch = 0.0f;
	// These two are multipliers, so 1 means no decay of bank or pitch when the template has no key
	// for them.
	m_BankReduction = m_PitchReduction = 1.0f;
	m_bPitchLimited = m_bBankingOn = 0;
	m_TargetObjects = 0;
	m_bAutoSelect = 0;
	m_TargetMode = 0;
	m_TargetGUID = 0;
	m_StartDelay = m_DelayCountdown = m_StartFade = 0;
}

void CWObject_Projectile_Homing::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	const fp32 f = fp32(Value.Val_fp8());
	struct
	{
		const char* m_pKey;
		fp32* m_pField;
	} lFloats[] = {{"HOMING_MINVELOCITY", &m_HomingMinSpeed}, {"HOMING_MAXVELOCITY", &m_HomingMaxSpeed},
		{"HOMING_VELOCITYDAMPING", &m_VelocityDamping}, {"HOMING_VELOFLATOUTV", &m_FlattenV},
		{"HOMING_ACCELERATION", &m_Acceleration}, {"HOMING_STARTTURNDISTANCE", &m_StartTurnDistance},
		{"HOMING_ENDTURNDISTANCE", &m_EndTurnDistance}, {"HOMING_CONTRATURNHELP", &m_ContraTurnHelp},
		{"HOMING_BANKING", &m_Banking}, {"HOMING_MAXBANKING", &m_MaxBanking}, {"HOMING_MAXPITCH", &m_MaxPitch},
		{"HOMING_BANKREDUCTION", &m_BankReduction}, {"HOMING_PITCHREDUCTION", &m_PitchReduction}};
	// A matched float key is still handed to the parent class after it is stored, so the parent
	// sees it too.
	for (const auto& e : lFloats)
		if (Name == e.m_pKey)
		{
			*e.m_pField = f;
			CWObject_Projectile_Bouncer::OnEvalKey(_pKey);
			return;
		}
	if (Name == "HOMING_VELONOISEH")
	{
		// One key sets the noise on both the side and the up axis.
		m_NoiseH = m_NoiseV = f;
		CWObject_Projectile_Bouncer::OnEvalKey(_pKey);
	}
	else if (Name == "HOMING_TARGETOBJECTS")
	{
		static const char* s_lpNames[] = {"CHARACTERS", "WORLD", "ALL", "NOTCHARACTERS", nullptr};
		// Bit i of the result stands for the name at index i, so the tests below depend on the
		// order of the list.
		const int Bits = Value.TranslateFlags(s_lpNames);
		uint32 Mask = 0;
		if (Bits & 1)
			Mask |= OBJECT_FLAGS_CHARACTER;
		if (Bits & 2)
			Mask |= 0x7;
		if (Bits & 4)
			Mask = 0xFFFFFFFFu;
		// Clearing comes last so that it also cuts into ALL: ALL with NOTCHARACTERS gives every
		// bit except the character flag.
		if (Bits & 8)
			Mask &= ~uint32(OBJECT_FLAGS_CHARACTER);
		m_TargetObjects = Mask;
	}
	else if (Name == "HOMING_AUTOSELECTTARGET")
		m_bAutoSelect = Value.Val_int() ? 1 : 0;
	else if (Name == "HOMING_TARGETOBJECT")
	{
		// The name is resolved once, while the key is read, so the target must already exist in
		// the world by then.
		const int iObj = m_pWServer ? m_pWServer->Object_SelectByName(m_pWServer->TranslateTargetName(Value).Str()) : -1;
		if (iObj > 0)
			SetTargetObject(iObj);
	}
	else if (Name == "HOMING_STARTDELAY")
		m_StartDelay = WObj_TruncToInt(Value.Val_fp8() * TICKS_PER_SECOND);
	else if (Name == "HOMING_STARTFADE")
		m_StartFade = WObj_TruncToInt(Value.Val_fp8() * TICKS_PER_SECOND);
	else
		CWObject_Projectile_Bouncer::OnEvalKey(_pKey);
}

void CWObject_Projectile_Homing::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	CWObject_Projectile_Bouncer::OnInitInstance_Args(_pArgs, _nArgs);
	// Both switches are derived from the keyed values here, so the keys must have been read
	// before; changing m_MaxPitch or m_Banking later does not switch the limit or the banking on.
	m_bPitchLimited = (m_MaxPitch > 0.0f) ? 1 : 0;
	m_bBankingOn = (m_Banking > 0.0f) ? 1 : 0;
	m_DelayCountdown = m_StartDelay;
	const CSpawnParams* pParams = Weapons_SpawnParams(_pArgs, _nArgs);
	if (!pParams || !m_pWServer)
		return;
	if (pParams->m_iTarget > 0)
	{
		// A target named in the template was set earlier and wins, since SetTargetObject then
		// refuses this one. Either way the forward trace is skipped.
		SetTargetObject(pParams->m_iTarget);
		return;
	}
	const CVec3Dfp32 p0 = m_LinkedPos.GetRow(3);
	CCollisionInfo Info;
	// Without a given target, the first thing hit within 2000 units straight ahead is taken if its
	// flags meet m_TargetObjects. That mask starts at 0, which accepts nothing.
	if (TraceLine(p0, p0 + m_LinkedPos.GetRow(0) * 2000.0f, &Info, 0, true, false))
		if (CWObject* pHit = m_pWServer->Object_Get(Info.m_iObject))
			if (pHit->m_PhysState.m_ObjectFlags & m_TargetObjects)
				SetTargetObject(Info.m_iObject);
}

bool CWObject_Projectile_Homing::SetTargetObject(int _iObject)
{
	// A held target is not replaced. Home must reset the mode to 0 before another can be set.
	if (m_TargetMode == 2)
		return false;
	m_TargetMode = 2;
	// The GUID is kept instead of the object index, and Home looks the object up from it on each
	// steering tick.
	m_TargetGUID = NProjectileSteer::GUIDOf(m_pWServer, _iObject);
	return true;
}

mint CWObject_Projectile_Homing::OnMessage(const CWObject_Message& _Msg)
{
	// Answers 1 when the target was taken and 0 when one was already held.
	if (_Msg.m_Msg == OBJMSG_PROJECTILE_SETTARGET)
		return SetTargetObject(_Msg.m_Param0) ? 1 : 0;
	if (_Msg.m_Msg == OBJMSG_DAMAGE_DESTROY)
	{
		SetSound(0, 0);
		SetSound(1, 0);
		Destroy();
		return 1;
	}
	// Other messages go directly to CWObject_Ext_Model, past the handlers of the projectile
	// classes in between.
	return CWObject_Ext_Model::OnMessage(_Msg);
}

// Scores each living AI character in range by distance and by its angle off the flight axis, and
// returns the highest. m_TargetObjects plays no part in this choice.
int CWObject_Projectile_Homing::AutoSelectTarget()
{
	CAI_WorldContext* pContext = CAI_WorldContext::Get(m_pWServer);
	if (!pContext)
		return 0;
	const CAI_IDList& lAIs = pContext->GetAllAIs(m_pWServer);
	const CVec3Dfp32 Pos = m_LinkedPos.GetRow(3);
	const CVec3Dfp32 Axis = m_LinkedPos.GetRow(0);
	int iBest = 0;
	fp32 BestScore = -10000.0f;
	for (int i = 0; i < lAIs.Len(); i++)
	{
		const int iObj = lAIs.Get(i);
		CWObject* pObj = iObj ? m_pWServer->Object_Get(iObj) : nullptr;
		if (!NProjectileSteer::IsAlive(pObj) || iObj == m_iOwner)
			continue;
		const CVec3Dfp32 p = pObj->m_LinkedPos.GetRow(3);
		const fp32 Dist = (p - Pos).Length();
		if (Dist > fp32(HOMING_AUTOSELECT_RANGE))
			continue;
		CVec3Dfp32 Dir = p - Pos;
		Dir.Normalize();
		const fp32 Angle = std::acos(std::max(-1.0f, std::min(1.0f, Axis.Dot(Dir))));
		// The angle term runs from 2 straight ahead through 1 at the side to 0 directly behind,
		// and distance takes off at most 1 at 1000 units. A target 500 units dead ahead scores
		// 1.5.
		fp32 Score = -0.001f * Dist + (0.5f - Angle / (2.0f * fp32(MMATH_PI))) * 4.0f;
		CCollisionInfo Info;
		if (TraceLine(Pos, p, &Info, 7, true, false))
		{
			if (Dist > fp32(HOMING_AUTOSELECT_BLOCKEDRANGE))
				continue;
			const fp32 q = 0.002f * Dist;
			// A blocked line costs 5 at no distance and 10 at 500 units. The best blocked score is
			// thus below -3 or equal to it, while a clear one is never under -1, so a visible
			// target always wins.
			Score -= (1.0f + q * q) * 5.0f;
		}
		if (Score > BestScore)
		{
			BestScore = Score;
			iBest = iObj;
		}
	}
	return iBest;
}

bool CWObject_Projectile_Homing::Home(const CVec3Dfp32& _VelocityBefore)
{
	if (m_TargetMode == 0)
	{
		if (m_bAutoSelect)
			if (const int iTarget = AutoSelectTarget(); iTarget > 0)
				SetTargetObject(iTarget);
		// A target chosen here is first steered at on the next tick.
		return true;
	}
	CWObject* pTarget = NProjectileSteer::ObjectOf(m_pWServer, m_TargetGUID);
	if (!NProjectileSteer::IsAlive(pTarget))
	{
		m_TargetMode = 0;
		m_TargetGUID = 0;
		// False tells OnRefresh to call again; with the mode now 0, that second call can pick a
		// replacement within the same tick.
		return false;
	}
	CVec3Dfp32 Point;
	CWObject_Character::GetCharacterCenter(Point, pTarget, m_pWServer, false, 0.0f, 9);
	const CVec3Dfp32 Pos = m_LinkedPos.GetRow(3);
	m_pWServer->Debug_RenderWire(Pos, Point, CPixel32(0xFF00FF00), 0.08f, false);

	fp32 Fade = 1.0f;
	// Acceleration grows from 0 to full over m_StartFade ticks once the delay is over: with a
	// delay of 10 and a fade of 20, tick 20 gives 0.5.
	if (m_StartFade > 0)
		Fade = std::max(0.0f, std::min(1.0f, (GetAnimTick(m_pWServer) - fp32(m_StartDelay)) / fp32(m_StartFade)));

	const CVec3Dfp32 d = Point - Pos;
	const fp32 Dist = d.Length();
	// Leaves the velocity alone when very near, where the direction means little and the division
	// below could blow up.
	if (Dist < PROJECTILE_MINSTEERDISTANCE)
		return true;
	const CVec3Dfp32 n = d * (1.0f / Dist);
	// Between the two distances the last state holds. With start 200 and end 100, a projectile at
	// 150 keeps turning if it was approaching, and flies straight on if it has just passed the
	// target, until it is over 200 away.
	if (Dist > m_StartTurnDistance)
		m_bTurning = 1;
	else if (Dist < m_EndTurnDistance)
		m_bTurning = 0;

	CVec3Dfp32 w = m_PhysVelocity * (1.0f - m_VelocityDamping);
	if (m_bTurning)
		w += n * (m_Acceleration * Fade);
	const fp32 wLen = w.Length();
	// A zero velocity has no direction to normalise, so it is stored as it is and the orientation
	// stays.
	if (wLen <= 0.0f)
	{
		m_pWServer->Object_SetVelocity(m_iObject, w);
		return true;
	}
	CVec3Dfp32 u = w * (1.0f / wLen);
	// Below -0.8 the target lies more than about 143 degrees off the course, where acceleration
	// mostly brakes. A horizontal sideways push starts the turn; dividing by wLen fits it to the
	// unit vector u.
	if (m_bTurning && u.Dot(n) < -0.8f)
	{
		u += Weapons_Cross(CVec3Dfp32(0.0f, 0.0f, 1.0f), u) * (m_ContraTurnHelp / wLen);
		u.Normalize();
	}
	// The z part of a unit vector is the sine of the pitch, so m_MaxPitch = 0.5 limits climb and
	// dive to 30 degrees. Within the limit the pitch is multiplied by m_PitchReduction each tick,
	// which levels the flight when that is below 1.
	if (m_bPitchLimited)
	{
		if (std::fabs(u.k[2]) > m_MaxPitch)
			RescaleXY(u, (u.k[2] < 0.0f) ? -m_MaxPitch : m_MaxPitch);
		else
			RescaleXY(u, u.k[2] * m_PitchReduction);
	}
	// This is the homing speed range, separate from the one OnRefresh applies. Both bounds start
	// at 0, so a template that steers has to key them, or the speed is clamped to 0.
	const fp32 Speed = std::max(m_HomingMinSpeed, std::min(m_HomingMaxSpeed, wLen));
	const CVec3Dfp32 NewVel = u * Speed;
	m_pWServer->Object_SetVelocity(m_iObject, NewVel);

	CVec3Dfp32 z = m_LinkedPos.GetRow(2);
	if (m_bBankingOn)
	{
		const CVec3Dfp32 y = m_LinkedPos.GetRow(1);
		// The sideways velocity change during this tick sets how far the up axis leans into the
		// turn.
		const fp32 L = (NewVel - _VelocityBefore).Dot(y);
		z = m_LinkedPos.GetRow(2) + y * (L * m_Banking);
		const fp32 h = std::sqrt(z.k[0] * z.k[0] + z.k[1] * z.k[1]);
		// The lean is cut to m_MaxBanking when over it, otherwise it shrinks by m_BankReduction,
		// so the projectile rights itself after a turn.
		const fp32 s = (h > m_MaxBanking && h > 0.0f) ? m_MaxBanking / h : m_BankReduction;
		z.k[0] *= s;
		z.k[1] *= s;
		// Keeps the up axis upright enough for the largest bank: with m_MaxBanking = 0.6, z is at
		// least 0.8.
		z.k[2] = std::max(z.k[2], std::sqrt(std::max(0.0f, 1.0f - m_MaxBanking * m_MaxBanking)));
	}
	CMat4Dfp32 Mat = m_LinkedPos;
	Mat.SetRow(0, u);
	// The matrix is rebuilt from rows 0 and 2, which fails if they are parallel or row 2 is zero.
	// World up replaces it then, or the x axis when the flight itself is nearly vertical.
	if (std::fabs(z.Dot(u)) > 0.999f * z.Length() || z.Length() <= 0.0f)
		z = (std::fabs(u.k[2]) < 0.9f) ? CVec3Dfp32(0.0f, 0.0f, 1.0f) : CVec3Dfp32(1.0f, 0.0f, 0.0f);
	Mat.SetRow(2, z);
	Mat.RecreateMatrix(0, 2);
	m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);
	return true;
}

void CWObject_Projectile_Homing::OnRefresh()
{
	// A client copy without a server, or a stuck projectile, gets no noise or steering.
	if (!m_pWServer || (m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK))
	{
		TracerStep();
		return;
	}
	// 1-2. Noise, then the speed within the projectile's range.
	CVec3Dfp32 v = m_PhysVelocity;
	// Each random factor is centred on 0, so the kick is at most half the noise value to either
	// side.
	v += m_LinkedPos.GetRow(1) * ((Rand01() - 0.5f) * m_NoiseH);
	v += m_LinkedPos.GetRow(2) * ((Rand01() - 0.5f) * m_NoiseV);
	v.k[2] *= 1.0f - m_FlattenV;
	const fp32 vLen = v.Length();
	if (vLen > 0.0f)
		v *= std::max(m_MinSpeed, std::min(m_MaxSpeed, vLen)) / vLen;
	// Must come before Home, which starts from m_PhysVelocity; v itself is passed on as the
	// reference for banking.
	m_pWServer->Object_SetVelocity(m_iObject, v);

	// 3-4. The delay, then the steering.
	if (m_DelayCountdown > 0)
		m_DelayCountdown--;
	else if (!m_bDestroyPending)
	{
		if (!Home(v))
			Home(v);
	}
	TracerStep();
}

// ---------------------------------------------------------------------------------
// Skeleton-animated homing projectile
// ---------------------------------------------------------------------------------
void CWObject_Projectile_HomingSkelAnim::OnCreate()
{
	m_Data[7] = 0;
	CWObject_Projectile_Homing::OnCreate();
}

void CWObject_Projectile_HomingSkelAnim::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "ANIMATION" && m_pWServer)
	{
		CStr Value = _pKey->GetThisValue();
		CWObject_Message Msg(OBJMSG_HOMING_GETANIMINDEX);
		Msg.m_pData = const_cast<char*>(Value.Str());
		// The size counts the terminating zero. Value has to outlive the send, as the message only
		// points into it.
		Msg.m_DataSize = Value.Len() + 1;
		m_Data[7] = int32(m_pWServer->Message_SendToObject(Msg, m_pWServer->Object_FindGameControl()));
		// Marks the data words as changed, since clients read the index from word 7.
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	CWObject_Projectile_Homing::OnEvalKey(_pKey);
}

void CWObject_Projectile_HomingSkelAnim::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Projectile_Homing::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (_pReg && _pMapData)
		IncludeAnimFromKey("ANIMATION", _pReg, _pMapData);
}

mint CWObject_Projectile_HomingSkelAnim::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	bool bTaken = false;
	const mint Answer = CSkeletonAnimated::OnClientMessage(_pObj, _pWClient, _Msg, bTaken);
	// An untaken message, including a state query with a null data or object pointer, falls
	// through to the parent handler.
	return bTaken ? Answer : CWObject_Projectile_Homing::OnClientMessage(_pObj, _pWClient, _Msg);
}

mint CSkeletonAnimated::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg,
	bool& _bTaken)
{
	_bTaken = false;
	if (_Msg.m_Msg != OBJMSG_EXTMODEL_GETANIMSTATE)
		return 0;
	if (!_Msg.m_pData)
	{
		ConsoleWrite("CSkeletonAnimated::OnClientMessage() - Invalid data pointer (_Msg.m_pData == NULL).");
		return 0;
	}
	if (!_pObj)
	{
		ConsoleWrite("CSkeletonAnimated::OnClientMessage() - Invalid object pointer (_pObj == NULL).");
		return 0;
	}
	// From here on the answer is final, even when it is 0 for a failure.
	_bTaken = true;
	const CExtModelAnimStateQuery* pQuery = static_cast<const CExtModelAnimStateQuery*>(_Msg.m_pData);
	// The size tells which query was sent; m_pMatrix may be read only from the larger one, as the
	// plain query ends before it.
	const bool bWithMatrix = _Msg.m_DataSize >= int32(sizeof(CSkelAnimStateQuery));
	const CMat4Dfp32* pMatrix = bWithMatrix ? static_cast<const CSkelAnimStateQuery*>(pQuery)->m_pMatrix : &_pObj->m_Pos;
	const int iSlot = _Msg.m_Param0;
	if (!pQuery->m_pAnimState)
	{
		ConsoleWrite("CSkeletonAnimated::OnClientMessage() - Invalid data pointer (pAnimState == NULL).");
		return 0;
	}
	if (!pMatrix)
	{
		ConsoleWrite("CSkeletonAnimated::OnClientMessage() - Invalid data pointer (pMatrix == NULL).");
		return 0;
	}
	if (iSlot < 0 || iSlot >= CWObject_CoreData::NUMMODELS)
	{
		ConsoleWrite(CStr("CSkeletonAnimated::OnClientMessage() - Invalid model index %d (iObj %d).", iSlot, _pObj->m_iObject));
		return 0;
	}
	CXR_AnimStateRec& State = *pQuery->m_pAnimState;
	// Fills the state first, because the animation layer below takes its time from m_AnimTime0.
	CWObject_Ext_Model::BuildAnimState(_pObj, _pWClient, State, iSlot, pQuery->m_Time);
	CXR_Model* pModel = CWObject_Ext_Model::ClientModel(_pWClient, _pObj->m_iModel[iSlot]);
	if (!pModel)
		return 0;
	CXR_Skeleton* pSkel = pModel->GetSkeleton();
	// A model without a skeleton still succeeds, with the plain state and no pose.
	if (!pSkel)
		return 1;
	// The instance is kept in the client object's slot and reused by later queries. If the slot
	// holds an object of another type, the query fails and leaves it there.
	TPtr<CReferenceCount>& spSlot = _pObj->m_lspClientObj[iSlot];
	if (!spSlot)
	{
		TPtr<CReferenceCount> spNew = MRTC_GetObjectManager()->CreateObject("CXR_SkeletonInstance");
		if (!dynamic_cast<CXR_SkeletonInstance*>(spNew.Get()))
			return 0;
		spSlot = spNew;
	}
	CXR_SkeletonInstance* pInst = dynamic_cast<CXR_SkeletonInstance*>(spSlot.Get());
	if (!pInst)
		return 0;
	pInst->Create(pSkel->m_lNodes.Len());
	// The state only borrows the instance; the slot holds the reference that keeps it alive.
	State.m_pSkeletonInst = pInst;

	CXR_Anim_SequenceData* pSeq = nullptr;
	if (_pWClient)
	{
		const int iGame = _pWClient->Object_FindGameControl();
		if (iGame > 0)
			pSeq = reinterpret_cast<CXR_Anim_SequenceData*>(
				_pWClient->ClientMessage_SendToObject(CWObject_Message(OBJMSG_HOMING_GETANIM, _pObj->m_Data[7]), iGame));
	}
	CXR_AnimLayer Layer;
	Layer.Create(pSeq, State.m_AnimTime0, 1.0f, 1.0f, 0, 0);
	// EvalAnim gets a copy, so the matrix of the query or the object stays as it was.
	CMat4Dfp32 Base = *pMatrix;
	pSkel->EvalAnim(&Layer, 1, pInst, Base, 0);
	return 1;
}
