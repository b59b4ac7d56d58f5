// The tracer's flight and impact, the arrow's launch, fall, trail and node rendering,
// and the assisted projectile's steering.
#include "WObj_ProjectileTracer.h"
#include "WObj_WeaponsUtil.h"

#include "Client/WClient.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"
#include "XRModel.h"
#include "XRSkeleton.h"
#include "XRSurf.h"

#include <cfloat>
#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile_Tracer, CWObject_Projectile);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Arrow, CWObject_Projectile_Tracer);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile_Assist, CWObject_Projectile_Tracer);

namespace
{
const CVec3Dfp32 WORLD_UP(0.0f, 0.0f, 1.0f);
const fp32 TICKS_PER_SECOND = 20.0f;
} // namespace

// ---------------------------------------------------------------------------------
// Shared steering helpers
// ---------------------------------------------------------------------------------
namespace NProjectileSteer
{
// Drops the vertical part, so Steer compares headings in the horizontal plane only and a climb or
// dive does not count as a turn.
CVec3Dfp32 Heading(const CVec3Dfp32& _v)
{
	CVec3Dfp32 h(_v.k[0], _v.k[1], 0.0f);
	return h.Normalize();
}

// A missing object gives 0, which ObjectOf turns back into a null pointer.
int GUIDOf(CWorld_Server* _pWServer, int _iObj)
{
	return (_pWServer && _pWServer->Object_Get(_iObj)) ? _pWServer->Object_GetGUID(_iObj) : 0;
}

CWObject* ObjectOf(CWorld_Server* _pWServer, int _GUID)
{
	return (_pWServer && _GUID) ? _pWServer->Object_GetWithGUID(_GUID) : nullptr;
}

bool IsAlive(CWObject* _pObj)
{
	return _pObj && !(_pObj->m_ClientFlags & (int32(CWObject_Character::CLIENTFLAGS_DEAD) | int32(CWO_CLIENTFLAGS_DESTROYED)));
}
} // namespace NProjectileSteer

// ---------------------------------------------------------------------------------
// Tracer
// ---------------------------------------------------------------------------------
void CWObject_Projectile_Tracer::OnCreate()
{
	CWObject_Projectile::OnCreate();
	m_TraceObjectFlags = OBJECT_FLAGS_PROJECTILE;
	m_TracerGravity = 0.0f;
}

void CWObject_Projectile_Tracer::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	// Both spellings are taken here, so a plain GRAVITY key on a tracer does not reach the base
	// class.
	if (Name == "TRACEOBJFLAGS")
		m_TraceObjectFlags = uint32(TranslateObjectFlags(_pKey->GetThisValue()));
	else if (Name == "GRAVITY" || Name == "GRAVITY_TRACER")
		m_TracerGravity = fp32(_pKey->GetThisValue().Val_fp8());
	else
		CWObject_Projectile::OnEvalKey(_pKey);
}

// The default accepts each impact. A false result makes OnTraceHit return before any sound,
// attachment or damage, though TracerStep has by then moved the object to the hit point.
bool CWObject_Projectile_Tracer::OnImpactCheck(CCollisionInfo*) { return true; }

void CWObject_Projectile_Tracer::MatrixAlongVelocity(const CVec3Dfp32& _Vel, const CMat4Dfp32& _Old, CMat4Dfp32& _Mat)
{
	// Copying first keeps the position row, and leaves the whole old matrix in place when there is
	// no velocity to align to.
	_Mat = _Old;
	CVec3Dfp32 x = _Vel;
	if (x.Length() <= 0.0f)
		return;
	x.Normalize();
	// Removes the part of world up that lies along the flight. Velocity (3,0,4) gives x
	// (0.6,0,0.8) and z (-0.48,0,0.36), which normalises to (-0.8,0,0.6); y is then (0,1,0).
	CVec3Dfp32 z = WORLD_UP - x * x.Dot(WORLD_UP);
	if (z.Length() < 1e-6f)
	{
		// Straight up or down: the old z made normal to the flight.
		z = _Old.GetRow(2) - x * x.Dot(_Old.GetRow(2));
		if (z.Length() < 1e-6f)
			z = CVec3Dfp32(1.0f, 0.0f, 0.0f) - x * x.k[0];
	}
	z.Normalize();
	_Mat.SetRow(0, x);
	_Mat.SetRow(1, Weapons_Cross(z, x));
	_Mat.SetRow(2, z);
}

void CWObject_Projectile_Tracer::OnRefresh() { TracerStep(); }

void CWObject_Projectile_Tracer::TracerStep()
{
	// An object already destroyed in this tick (removed by the world at its end) flies
	// no more.
	if (m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED)
		return;
	if (m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK)
	{
		StopMotion();
		CWObject_Ext_Model::OnRefresh();
		return;
	}
	if (!m_pWServer)
		return;

	if (!(m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED))
	{
		const fp32 Scale = GetClientData(this)->m_TimeScale;
		// Velocity is in units per tick, so gravity per second is multiplied by 0.05: a value of
		// 40 adds -2 each tick at time scale 1.
		if (m_TracerGravity != 0.0f)
			m_pWServer->Object_AddVelocity(m_iObject, CVec3Dfp32(0.0f, 0.0f, -m_TracerGravity * 0.05f) * Scale);
		CMat4Dfp32 Mat;
		MatrixAlongVelocity(m_PhysVelocity, m_LinkedPos, Mat);
		UpdateVelocity();
		m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);

		// A projectile with physics primitives is moved by the world's physics. One without them
		// is a point, traced along this tick's whole path so that a fast one cannot skip through a
		// thin obstacle.
		if (m_PhysState.m_nPrim > 0)
			m_pWServer->Object_MovePhysical(m_iObject, 1.0f);
		else
		{
			const CVec3Dfp32 p0 = m_LinkedPos.GetRow(3);
			const CVec3Dfp32 p1 = p0 + m_PhysVelocity;
			CCollisionInfo Info;
			if (!TraceLine(p0, p1, &Info, m_CollisionObjects, true, true))
				m_pWServer->Object_SetPosition(m_iObject, p1);
			else if (Info.m_bIsValid && Info.m_pSurface && (Info.m_pSurface->m_Flags & TRACER_SURFFLAGS_VANISH))
				CWObject::Destroy();
			else
			{
				// The hit time is a fraction of the step: 0.25 of a 40 unit step stops 10 units
				// along. The move must come before OnTraceHit, which attaches and explodes at the
				// object's current position.
				const CVec3Dfp32 At = Info.m_bIsValid ? p0 + (p1 - p0) * Info.m_Time : p0;
				m_pWServer->Object_SetPosition(m_iObject, At);
				OnTraceHit(Info);
			}
		}
	}

	// Started anew each tick at the current position. A stopped projectile still gets here, but a
	// stuck one has returned above.
	if (m_iSoundLRP != -1 && m_pWServer)
		m_pWServer->Sound_At(m_LinkedPos.GetRow(3), m_iSoundLRP, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	CWObject_Ext_Model::OnRefresh();
}

void CWObject_Projectile_Tracer::OnTraceHit(CCollisionInfo& _Info)
{
	if (!OnImpactCheck(&_Info))
		return;
	PlayHitSound(&_Info, true);
	const int iHit = _Info.m_iObject;
	CWObject* pHit = m_pWServer->Object_Get(iHit);
	CWObject_Character* pChar = pHit ? CWObject_Character::IsCharacter(pHit) : nullptr;
	CWO_Character_ClientData* pCD = pChar ? CWObject_Character::GetClientData(pChar) : nullptr;
	// Nothing is attached to such a character. The delay of 1 also turns the immediate destruction
	// in the last branch into a pending one.
	if (pCD && (pCD->m_CharFlags & CHAR_CLIENTDATA_NOATTACH))
		m_DestroyDelay = 1;
	else
		AttachOnHit(&_Info);

	// Only a projectile that does not penetrate is stopped here. A penetrating one needs NOATTACH
	// as well to keep flying, since the STUCK flag set below halts it in TracerStep regardless.
	if (!(m_ProjectileFlags & PROJECTILE_FLAGS_PENETRATING))
	{
		StopLoopSounds();
		m_ClientFlags |= PROJECTILE_CLIENTFLAGS_STOPPED;
		m_DirtyMask |= 0x1;
	}
	if (!(m_ProjectileFlags & PROJECTILE_FLAGS_NOATTACH))
	{
		m_ClientFlags |= PROJECTILE_CLIENTFLAGS_STUCK;
		m_DirtyMask |= 0x1;
		for (int i = 0; i < NUMMODELS; i++)
			if (m_RemoveAttachedModel & (1 << i))
				SetModel(i, 0);
	}
	if (m_ProjectileFlags & PROJECTILE_FLAGS_NODESTROY)
	{
		// Without destruction there is no Explode call, so the damage is sent directly. The owner
		// is passed where Explode passes the projectile, and no strength or response id goes
		// along.
		if (m_Damage.m_Damage > 0)
		{
			const CVec3Dfp32 Force = m_LinkedPos.GetRow(0) * m_ImpactForce;
			const CVec3Dfp32 Splatter = _Info.m_Plane.n;
			m_Damage.Send(iHit, m_iOwner, m_pWServer, &_Info, &Force, &Splatter,
				m_DamageEffect.Len() ? m_DamageEffect.Str() : nullptr, 1.0f, 0, -1, -1, -1);
		}
	}
	else
	{
		m_bDestroyPending = (m_DestroyDelay >= 1) ? 1 : 0;
		Explode(iHit, m_LinkedPos.GetRow(3), &_Info, m_DestroyDelay < 1);
		if (m_ProjectileFlags & PROJECTILE_FLAGS_PENETRATING)
			m_bDestroyPending = 0;
	}
}

// ---------------------------------------------------------------------------------
// Arrow
// ---------------------------------------------------------------------------------
void CWObject_Arrow::OnCreate()
{
	CWObject_Projectile_Tracer::OnCreate();
	m_MinVelocity = m_MaxVelocity = 0.0f;
	m_ClientFlags |= ARROW_CLIENTFLAGS_HIGHPRECISION | ARROW_CLIENTFLAGS_TRAILED;
	m_TraceObjectFlags = PROJECTILE_DEFAULT_COLLISIONOBJECTS;
}

void CWObject_Arrow::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "MINVELOCITY")
		m_MinVelocity = fp32(_pKey->GetThisValue().Val_fp8());
	else if (Name == "MAXVELOCITY")
		m_MaxVelocity = fp32(_pKey->GetThisValue().Val_fp8());
	else
		CWObject_Projectile_Tracer::OnEvalKey(_pKey);
}

void CWObject_Arrow::OnRefresh()
{
	m_DirtyMask |= 0x1;
	CWObject_Projectile_Tracer::OnRefresh();
}

int CWObject_Arrow::Launch(const void* _pLaunchRecord)
{
	// The charge blends the two speeds linearly: with 20 and 60, a charge of 0.5 launches at 40
	// units per tick. A null record counts as charge 0 and gives the minimum; values outside 0 to
	// 1 extrapolate.
	const fp32 f = _pLaunchRecord ? static_cast<const CArrowLaunch*>(_pLaunchRecord)->m_Charge : 0.0f;
	if (m_pWServer)
		m_pWServer->Object_SetVelocity(m_iObject, m_LinkedPos.GetRow(0) * (m_MinVelocity + (m_MaxVelocity - m_MinVelocity) * f));
	return 1;
}

void CWObject_Arrow::UpdateVelocity()
{
	if ((m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED) || !m_pWServer)
		return;
	// The arrow's fixed fall per tick, added on top of any tracer gravity. OnClientRefresh applies
	// the same -4 to the client copy, so the two values must stay equal or the copies drift apart.
	m_pWServer->Object_AddVelocity(m_iObject, CVec3Dfp32(0.0f, 0.0f, -4.0f));
	CMat4Dfp32 Mat;
	MatrixAlongVelocity(m_PhysVelocity, m_LinkedPos, Mat);
	m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);
}

void CWObject_Arrow::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Projectile_Tracer::OnIncludeClass(_pMapData, _pWServer);
	if (_pMapData)
		_pMapData->GetResourceIndex_Class("ClientArrowTrail");
}

int CWObject_Arrow::GetTrail(CWObject_CoreData* _pObj)
{
	// Data word 2 of the client copy holds the trail index (8 bits) on the client only.
	return _pObj ? (_pObj->m_Data[2] & 0xFF) : 0;
}

void CWObject_Arrow::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (!_pObj || !_pWClient)
		return;
	int iTrail = GetTrail(_pObj);
	// The stored index keeps this to one trail per arrow, and none is made while client effects
	// are off.
	if ((_pWClient->GetState() & WCLIENT_STATE_EFFECTS) && !iTrail)
	{
		const int iNew = _pWClient->ClientObject_Create("ClientArrowTrail", _pObj->m_Pos);
		// Only 1 to 255 fit in the 8 bits kept for the index; anything else is stored as 0,
		// meaning no trail. The upper 24 bits of the word are preserved.
		iTrail = (iNew > 0 && iNew <= 0xFF) ? iNew : 0;
		_pObj->m_Data[2] = (_pObj->m_Data[2] & ~0xFF) | iTrail;
	}
	// The arrow's fall on the client copy.
	if (!(_pObj->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED))
	{
		_pObj->m_PhysVelocity += CVec3Dfp32(0.0f, 0.0f, -4.0f);
		CMat4Dfp32 Mat;
		MatrixAlongVelocity(_pObj->m_PhysVelocity, _pObj->m_Pos, Mat);
		_pObj->m_Pos = Mat;
	}
	if (iTrail)
		if (CWObject_Client* pTrail = _pWClient->ClientObject_Get(iTrail))
		{
			// The trail follows the arrow's matrix in flight and after it has stopped.
			pTrail->m_Pos = _pObj->m_Pos;
			pTrail->m_LinkedPos = _pObj->m_Pos;
		}
	CWObject_Projectile::OnClientRefresh(_pObj, _pWClient);
}

void CWObject_Arrow::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const int iNode = _pObj ? _pObj->m_Data[7] : 0;
	const int iParent = _pObj ? _pObj->m_iObjectParent : 0;
	if (_pWClient && iParent && iNode)
	{
		CXR_AnimStateRec State;
		// The parent fills the local State through this pointer during the call, giving the
		// skeleton pose that the arrow must follow this frame.
		CWObject_Message Msg(OBJSYSMSG_GETANIMSTATE);
		Msg.m_pData = &State;
		Msg.m_DataSize = int32(sizeof(State));
		if (_pWClient->Phys_Message_SendToObject(Msg, iParent))
		{
			CXR_Model* pModel = ClientModel(_pWClient, _pObj->m_iModel[0]);
			CXR_SkeletonInstance* pInst = State.m_pSkeletonInst;
			if (!pModel)
				ConsoleWrite("(CWObject_Arrow::OnClientRender) No model.");
			else if (!pInst || iNode < 0 || iNode >= pInst->m_nBoneTransform)
				ConsoleWrite("(CWObject_Arrow::OnClientRender) No skeleton.");
			else
			{
				CMat4Dfp32 Mat;
				// While attached, the arrow's matrix is relative to the bone, so multiplying by
				// the bone's transform gives the place to draw it.
				_pObj->m_Pos.Multiply(pInst->m_pBoneTransform[iNode], Mat);
				CXR_AnimStateRec Default;
				if (_pEngine)
					_pEngine->Render_AddModel(pModel, Mat, &Default, XR_MODEL_STANDARD);
			}
			// Once the parent has answered, the normal rendering is skipped even if the model or
			// skeleton was unusable, because the local matrix would be drawn at a wrong place.
			return;
		}
	}
	CWObject_Projectile::OnClientRender(_pObj, _pWClient, _pEngine);
}

// ---------------------------------------------------------------------------------
// Assist
// ---------------------------------------------------------------------------------
void CWObject_Projectile_Assist::OnCreate()
{
	CWObject_Projectile_Tracer::OnCreate();
	m_AssistHelp = 0.0f;
	m_TargetMode = 0;
	m_InitialHeading = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	m_TargetGUID = 0;
	m_StartDelay = 0;
	// The largest float keeps the first steering tick from looking as if the target were already
	// moving away.
	m_LastDistance = FLT_MAX;
}

void CWObject_Projectile_Assist::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "ASSIST_HELP")
		m_AssistHelp = fp32(_pKey->GetThisValue().Val_fp8());
	else if (Name == "ASSIST_STARTDELAY")
		m_StartDelay = WObj_TruncToInt(_pKey->GetThisValue().Val_fp8() * TICKS_PER_SECOND);
	else
		CWObject_Projectile_Tracer::OnEvalKey(_pKey);
}

void CWObject_Projectile_Assist::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	CWObject_Projectile_Tracer::OnInitInstance_Args(_pArgs, _nArgs);
	// Read after the base step has run; Steer measures later turning against this heading.
	m_InitialHeading = NProjectileSteer::Heading(m_LinkedPos.GetRow(0));
	if (const CSpawnParams* pParams = Weapons_SpawnParams(_pArgs, _nArgs))
		if (pParams->m_iTarget > 0)
			SetTargetObject(pParams->m_iTarget);
}

// Mode 2 means a target is held, and it is kept until Steer finds it gone, so a second request is
// refused. A missing object still sets mode 2 with GUID 0, which Steer then resets.
bool CWObject_Projectile_Assist::SetTargetObject(int _iObject)
{
	if (m_TargetMode == 2)
		return false;
	m_TargetMode = 2;
	m_TargetGUID = NProjectileSteer::GUIDOf(m_pWServer, _iObject);
	return true;
}

mint CWObject_Projectile_Assist::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg == OBJMSG_PROJECTILE_SETTARGET)
		return SetTargetObject(_Msg.m_Param0) ? 1 : 0;
	if (_Msg.m_Msg == OBJMSG_DAMAGE_DESTROY)
	{
		SetSound(0, 0);
		SetSound(1, 0);
		Destroy();
		return 1;
	}
	return CWObject_Ext_Model::OnMessage(_Msg);
}

// Returns false only when a held target was lost and the mode reset. The other outcomes, including
// waiting and having no target, return true.
bool CWObject_Projectile_Assist::Steer()
{
	if (m_StartDelay > 0)
	{
		m_StartDelay--;
		return true;
	}
	if (m_bDestroyPending || m_TargetMode != 2 || !m_pWServer)
		return true;
	CWObject* pTarget = NProjectileSteer::ObjectOf(m_pWServer, m_TargetGUID);
	if (!NProjectileSteer::IsAlive(pTarget))
	{
		m_TargetMode = 0;
		m_TargetGUID = 0;
		return false;
	}
	CVec3Dfp32 Point;
	CWObject_Character::GetCharacterCenter(Point, pTarget, m_pWServer, true, 0.25f, 9);
	const CVec3Dfp32 d = Point - m_LinkedPos.GetRow(3);
	const fp32 Dist = d.Length();
	// Too close to give a dependable direction, and the division below would fail at zero
	// distance.
	if (Dist < PROJECTILE_MINSTEERDISTANCE)
		return true;
	const CVec3Dfp32 n = d * (1.0f / Dist);
	CVec3Dfp32 Chosen = n * m_MaxSpeed;
	// Steering lets go when the target is farther than at the last steered tick, or when the
	// horizontal heading has left the initial one by more than about 5.7 degrees (cosine 0.995).
	// Blending the velocity with itself then changes nothing.
	if (Dist > m_LastDistance || NProjectileSteer::Heading(m_LinkedPos.GetRow(0)).Dot(m_InitialHeading) < 0.995f)
		Chosen = m_PhysVelocity;
	// Help 0 keeps the flight and 1 aims fully at the target. From (10,0,0) towards (0,10,0), 0.25
	// gives (7.5,2.5,0), whose length of about 7.9 shows why the speed is clamped again below.
	CVec3Dfp32 v = m_PhysVelocity.Lerp(Chosen, m_AssistHelp);
	const fp32 Len = v.Length();
	if (Len > 0.0f)
	{
		const fp32 Clamped = std::max(m_MinSpeed, std::min(m_MaxSpeed, Len));
		v *= Clamped / Len;
	}
	m_pWServer->Object_SetVelocity(m_iObject, v);
	if (v.Length() > 0.0f)
	{
		CMat4Dfp32 Mat = m_LinkedPos;
		CVec3Dfp32 x = v;
		x.Normalize();
		// The old z serves as the reference for the new frame. If it is parallel to the flight no
		// side axis exists, and the old orientation is kept.
		CVec3Dfp32 y = Weapons_Cross(Mat.GetRow(2), x);
		if (y.Length() > 1e-6f)
		{
			y.Normalize();
			Mat.SetRow(0, x);
			Mat.SetRow(1, y);
			Mat.SetRow(2, Weapons_Cross(x, y));
			m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);
		}
	}
	m_LastDistance = Dist;
	return true;
}

void CWObject_Projectile_Assist::OnRefresh()
{
	// A lost target resets the mode and the refresh starts again (once: mode 0 steers no
	// more).
	if (!Steer())
		Steer();
	// Flying after steering lets the new velocity take effect in the same tick.
	TracerStep();
}
