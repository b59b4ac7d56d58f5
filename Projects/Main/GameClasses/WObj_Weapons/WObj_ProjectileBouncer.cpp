// The bouncing projectiles: the bouncer's rebound with its effects, damage and
// absorbing objects, the bomb's fuse, the shard's tumble and fade, and the
// physics-moved bounce projectile that sticks on a steep hit.
#include "WObj_ProjectileBouncer.h"
#include "WObj_WeaponsUtil.h"

#include "Client/WClient.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "MFile.h"
#include "MMisc.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"
#include "XRModel.h"

#include <cmath>

// Implements projectiles that rebound, in two separate ways. For the bouncer, the bomb and the
// shard, OnPhysicsEvent passes a contact to OnImpactCheck, which either calls Rebound and lets the
// flight go on or returns true so that the projectile explodes. The bounce projectile descends
// directly from CWObject_Projectile and decides in OnHitObject whether to reflect, stick or be
// destroyed. Both keep a bounce count in which -1 means unlimited and 0 means used up, so code
// that counts down must not step from 0 to -1.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile_Bouncer, CWObject_Projectile_Tracer);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Bomb, CWObject_Projectile_Bouncer);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile_Shard, CWObject_Projectile_Bouncer);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile_Bounce, CWObject_Projectile);

namespace
{
// Mirrors _v in the plane with normal _n, which must have unit length. (3, 0, -4) against (0, 0,
// 1) has a dot product of -4 and becomes (3, 0, 4).
CVec3Dfp32 Reflect(const CVec3Dfp32& _v, const CVec3Dfp32& _n) { return _v - _n * (2.0f * _v.Dot(_n)); }

// Rows 0-2 with axis x along _x, axis _iKeep (1 or 2) kept as close as possible.
bool AxisAlong(CMat4Dfp32& _Mat, const CVec3Dfp32& _x, int _iKeep)
{
	CVec3Dfp32 x = _x;
	// A zero vector has no direction; the matrix is left untouched and false tells the caller not
	// to apply it.
	if (x.Length() <= 0.0f)
		return false;
	x.Normalize();
	CVec3Dfp32 k = _Mat.GetRow(_iKeep);
	// If the kept axis is almost parallel to the new x axis, the two cannot span a frame. World z
	// then takes its place, or world y when x itself is close to vertical.
	if (std::fabs(k.Dot(x)) > 0.999f)
		k = (std::fabs(x.k[2]) < 0.9f) ? CVec3Dfp32(0.0f, 0.0f, 1.0f) : CVec3Dfp32(0.0f, 1.0f, 0.0f);
	_Mat.SetRow(0, x);
	_Mat.SetRow(_iKeep, k);
	_Mat.RecreateMatrix(0, _iKeep);
	return true;
}
} // namespace

// ---------------------------------------------------------------------------------
// Bouncer
// ---------------------------------------------------------------------------------
void CWObject_Projectile_Bouncer::OnCreate()
{
	CWObject_Projectile_Tracer::OnCreate();
	m_AbsorbingObjects = 0;
	m_bExcludeOwner = 0;
	// The defaults give a loss-free bouncer: unlimited bounces, full elasticity, no friction and
	// no gravity.
	m_BouncesLeft = -1;
	m_AlignmentLimit = 1.0f;
	m_BounceEffect = CStr();
	m_SpawnOnBounce = CStr();
	m_BounceEffectOffset = 0.0f;
	m_BounceDamage = CWO_DamageDesc();
	m_BounceImpactForce = 0.0f;
	m_iBounceSound = 0;
	m_Elasticity = 1.0f;
	m_ElasticityVF = 1.0f;
	m_Friction = 0.0f;
	m_Gravity = 0.0f;
}

uint16 CWObject_Projectile_Bouncer::TranslateAbsorbing(const CStr& _Value)
{
	static const char* s_lpNames[] = {"CHARACTERS", "TRIGGERS", "WORLD", "NOTCHARACTERS", "ALL", nullptr};
	const int Bits = _Value.TranslateFlags(s_lpNames);
	uint32 Mask = 0;
	if (Bits & 1)
		Mask |= OBJECT_FLAGS_CHARACTER;
	if (Bits & 2)
		Mask |= OBJECT_FLAGS_TRIGGER;
	if (Bits & 4)
		Mask |= 0x7;
	if (Bits & 8)
		Mask &= ~uint32(OBJECT_FLAGS_CHARACTER);
	// This step follows the clearing of the character bit, so "ALL" sets that bit again even when
	// "NOTCHARACTERS" is given as well. TranslateObjectMask in the projectile applies the two the
	// other way round.
	if (Bits & 16)
		Mask |= 0xFFFF;
	return uint16(Mask);
}

void CWObject_Projectile_Bouncer::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "ABSORBINGOBJECTS")
		m_AbsorbingObjects = TranslateAbsorbing(Value);
	else if (Name == "EXCLUDEOWNER")
		m_bExcludeOwner = Value.Val_int() ? 1 : 0;
	else if (Name == "NUMBOUNCES")
		m_BouncesLeft = Value.Val_int();
	else if (Name == "BOUNCE_ALIGNMENTLIMIT")
		m_AlignmentLimit = fp32(Value.Val_fp8());
	else if (Name == "BOUNCE_EFFECT")
		m_BounceEffect = Value;
	else if (Name == "SPAWN_ON_BOUNCE")
		m_SpawnOnBounce = Value;
	else if (Name == "BOUNCE_EFFECTOFFSET")
		m_BounceEffectOffset = fp32(Value.Val_fp8());
	else if (Name == "BOUNCE_DAMAGE")
		m_BounceDamage.Parse(Value, g_lpDamageTypeNames);
	else if (Name == "BOUNCE_IMPACTFORCE")
		m_BounceImpactForce = fp32(Value.Val_fp8());
	else if (Name == "BOUNCE_SOUND")
		m_iBounceSound = GetMapData() ? GetMapData()->GetResourceIndex_Sound(Value.Str()) : 0;
	else if (Name == "BOUNCE_ELASTICITY")
		m_Elasticity = fp32(Value.Val_fp8());
	else if (Name == "BOUNCE_ELASTICITY_VF")
		m_ElasticityVF = fp32(Value.Val_fp8());
	else if (Name == "BOUNCE_FRICTION")
		m_Friction = fp32(Value.Val_fp8());
	else if (Name == "GRAVITY")
		m_Gravity = fp32(Value.Val_fp8());
	else
		CWObject_Projectile_Tracer::OnEvalKey(_pKey);
}

void CWObject_Projectile_Bouncer::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	CWObject_Projectile_Tracer::OnInitInstance_Args(_pArgs, _nArgs);
	// The keys have been read by now, so the physics move parameter receives the keyed elasticity
	// and not the default from OnCreate.
	m_MoveParam[1] = m_Elasticity;
}

void CWObject_Projectile_Bouncer::UpdateVelocity()
{
	// An object with physics primitives is left to the physics step, which asks for the gravity
	// through event 0 of OnPhysicsEvent.
	if (m_PhysState.m_nPrim > 0 || !m_pWServer)
		return;
	// Gravity goes in before the base call, which scales the result back to the set speed. It
	// therefore bends the path without speeding the projectile up: (10, 0, 0) with gravity 1 and
	// speed 10 becomes about (9.95, 0, -0.995).
	if (m_Gravity != 0.0f)
		m_pWServer->Object_SetVelocity(m_iObject, m_PhysVelocity - CVec3Dfp32(0.0f, 0.0f, m_Gravity));
	CWObject_Projectile::UpdateVelocity();
}

void CWObject_Projectile_Bouncer::Rebound(const CCollisionInfo& _Info, fp32 _Scale)
{
	const CVec3Dfp32 N = _Info.m_Plane.n;
	CMat4Dfp32 Mat = m_LinkedPos;
	// Moves the object one unit out along the surface normal, so that the next move does not begin
	// in contact with the same surface.
	Mat.SetRow(3, Mat.GetRow(3) + N);
	m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);

	const CVec3Dfp32 v = m_PhysVelocity;
	// Splits the velocity into a part along the normal and a part along the surface, so that
	// friction and elasticity can act on them separately.
	const CVec3Dfp32 vn = N * v.Dot(N);
	const CVec3Dfp32 vt = v - vn;
	CVec3Dfp32 w;
	// For an object with physics primitives the normal part keeps its sign and m_Elasticity takes
	// no part; friction and _Scale do the work.
	if (m_PhysState.m_nPrim > 0)
		w = (vn + vt * (1.0f - m_Friction)) * _Scale;
	else
	{
		// The normal part is turned round here and _Scale is not used. With v = (3, 0, -4), an
		// upward normal, and friction and elasticity both 0.5, the result is (1.5, 0, 2).
		w = vt * (1.0f - m_Friction) - vn * m_Elasticity;
		CMat4Dfp32 Along = m_LinkedPos;
		// Turns the model to face along its new path. If the rebound leaves no velocity, the
		// orientation stays as it was.
		if (AxisAlong(Along, w, 1))
			m_pWServer->Object_SetPosition_2(m_iObject, Along, true);
	}
	m_pWServer->Object_SetVelocity(m_iObject, w);
	// Only a positive count goes down. -1 stays unlimited, and 0 cannot slip to -1 and become
	// unlimited.
	if (m_BouncesLeft > 0)
		m_BouncesLeft--;
}

// Returns true when the projectile's flight ends at this contact and false when it goes on, either
// after a rebound or because the contact is ignored. OnPhysicsEvent acts on the result.
bool CWObject_Projectile_Bouncer::OnImpactCheck(CCollisionInfo* _pInfo)
{
	if (!_pInfo || !m_pWServer)
		return true;
	const int iHit = _pInfo->m_iObject;
	// A contact with the owner or with an object that no longer exists is passed over, with no
	// bounce counted.
	if (m_bExcludeOwner && iHit == m_iOwner)
		return false;
	CWObject* pHit = m_pWServer->Object_Get(iHit);
	if (!pHit)
		return false;
	// Absorbing objects end the flight before any bounce effect, damage or spawn takes place.
	if (m_AbsorbingObjects & pHit->m_PhysState.m_ObjectFlags)
		return true;
	const CVec3Dfp32 P = _pInfo->m_Pos, N = _pInfo->m_Plane.n;
	// This comes before the bounce count is tested, so the object is also spawned at the contact
	// that finds no bounces left.
	if (m_SpawnOnBounce.Len())
	{
		CMat4Dfp32 At;
		At.Unit();
		At.SetRow(3, P);
		const int iSpawn = m_pWServer->Object_Create_3(m_SpawnOnBounce.Str(), At, m_iOwner);
		// Only effect models have a spawn duration to apply. It is converted at 20 ticks per
		// second, so 1.5 becomes 30 ticks; a negative value leaves the duration alone.
		if (CWObject_Ext_Model* pExt = (iSpawn > 0) ? dynamic_cast<CWObject_Ext_Model*>(m_pWServer->Object_Get(iSpawn)) : nullptr)
			if (pExt->m_MovingSpawnDuration >= 0.0f)
				pExt->SetDuration(WObj_TruncToInt(fp64(pExt->m_MovingSpawnDuration) * 20.0));
	}
	if (m_BouncesLeft == 0)
		return true;
	CVec3Dfp32 d = m_PhysVelocity;
	d.Normalize();
	const fp32 k = d.Dot(N);
	// The effect needs an approach speed above 0.1 along the normal, so sliding or resting
	// contacts do not create one at every touch.
	if (m_BounceEffect.Len() && -m_PhysVelocity.Dot(N) > 0.1f)
	{
		_pInfo->m_bIsValid = 1;
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(0, N);
		// The second axis must not be parallel to the normal. World y serves until the normal
		// leans too far towards it, then world x takes over.
		Mat.SetRow(1, (std::fabs(N.k[1]) >= 0.75f) ? CVec3Dfp32(1.0f, 0.0f, 0.0f) : CVec3Dfp32(0.0f, 1.0f, 0.0f));
		Mat.RecreateMatrix(0, 1);
		Mat.SetRow(3, P + N * m_BounceEffectOffset);
		m_pWServer->Object_Create_3(m_BounceEffect.Str(), Mat, 0);
	}
	if (m_BounceDamage.m_Damage > 0)
	{
		// The force scales with the cosine between flight and normal: full strength head-on, half
		// at 60 degrees from the normal.
		const CVec3Dfp32 Force = d * (k * m_BounceImpactForce);
		m_BounceDamage.Send(iHit, m_iOwner, m_pWServer, _pInfo, &Force, nullptr, nullptr, 1.0f, 0, -1, -1, -1);
	}
	PlayHitSound(_pInfo, true);
	const fp32 Nz = std::fabs(N.k[2]);
	// The factor blends from 1 on a level surface to m_ElasticityVF on a vertical wall. With Nz =
	// 0.6 and m_ElasticityVF = 0.5 it is 0.6 + 0.4 * 0.5 = 0.8.
	Rebound(*_pInfo, Nz + (1.0f - Nz) * m_ElasticityVF);
	return false;
}

void CWObject_Projectile_Bouncer::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Projectile_Tracer::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (!_pReg || !_pMapData)
		return;
	IncludeClassFromKey("SPAWN_ON_BOUNCE", _pReg, _pMapData);
	IncludeClassFromKey("BOUNCE_EFFECT", _pReg, _pMapData);
	IncludeSoundFromKey("BOUNCE_SOUND", _pReg, _pMapData);
}

int CWObject_Projectile_Bouncer::OnPhysicsEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pObjOther,
	CWorld_PhysState* _pPhysState, int _Event, fp32 _Time, fp32 _dTime, void* _pData, CCollisionInfo* _pCollisionInfo)
{
	CWObject_Projectile_Bouncer* pThis = dynamic_cast<CWObject_Projectile_Bouncer*>(_pObj);
	// Event 0 asks for the acceleration. It is returned as a matrix with the downward gravity in
	// the translation row and no rotation.
	if (pThis && _Event == 0 && _pData)
	{
		CMat4Dfp32& Out = *static_cast<CMat4Dfp32*>(_pData);
		Out.Unit();
		Out.SetRow(3, CVec3Dfp32(0.0f, 0.0f, -pThis->m_Gravity));
		return 0;
	}
	if (pThis && _Event == 2)
	{
		// Without valid contact data there is no normal to bounce off, so the contact is answered
		// with 2 and OnImpactCheck is not run.
		if (!_pCollisionInfo || !_pCollisionInfo->m_bIsValid)
			return 2;
		if (!pThis->OnImpactCheck(_pCollisionInfo))
			return 0;
		// Such a projectile neither explodes nor is destroyed when its flight ends; the contact is
		// still answered with 2.
		if (pThis->m_ProjectileFlags & PROJECTILE_FLAGS_NODESTROY)
			return 2;
		// With a destroy delay of at least 1 the explosion leaves the object alive and the pending
		// flag marks it for later; otherwise Explode destroys it at once. The explosion uses the
		// projectile's own position and names no hit object.
		pThis->m_bDestroyPending = (pThis->m_DestroyDelay >= 1) ? 1 : 0;
		pThis->Explode(0, pThis->m_LinkedPos.GetRow(3), nullptr, pThis->m_DestroyDelay < 1);
		if (pThis->m_ProjectileFlags & PROJECTILE_FLAGS_PENETRATING)
			pThis->m_bDestroyPending = 0;
		return 2;
	}
	return CWObject::OnPhysicsEvent(_pObj, _pObjOther, _pPhysState, _Event, _Time, _dTime, _pData, _pCollisionInfo);
}

// ---------------------------------------------------------------------------------
// Bomb
// ---------------------------------------------------------------------------------
void CWObject_Bomb::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	// The spark model is not named by any template key, so it is requested here under the name
	// OnClientRender uses.
	CWObject_Projectile_Bouncer::OnIncludeClass(_pMapData, _pWServer);
	if (_pMapData)
		_pMapData->GetResourceIndex_Model("FuseSparks");
}

void CWObject_Bomb::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	// FuseVisible decides over the whole drawing, the bomb's body as well as its sparks.
	if (!_pObj || !_pWClient || !FuseVisible(GetRenderTime(_pObj, _pWClient)))
		return;
	CWObject_Projectile::OnClientRender(_pObj, _pWClient, _pEngine);
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pSparks = pMapData ? ClientModel(_pWClient, pMapData->GetResourceIndex_Model("FuseSparks")) : nullptr;
	CMat4Dfp32 Mat;
	if (!pSparks || !_pEngine || !GetRenderMatrix(_pObj, _pWClient, Mat, GetFrameFraction(_pWClient)))
		return;
	// The shift is added to the position in world axes, so the sparks stay above the bomb's origin
	// and do not turn with it.
	Mat.SetRow(3, Mat.GetRow(3) + CVec3Dfp32(-1.0f, 0.0f, 5.0f));
	CXR_AnimStateRec State;
	_pEngine->Render_AddModel(pSparks, Mat, &State, XR_MODEL_STANDARD);
}

// ---------------------------------------------------------------------------------
// Shard
// ---------------------------------------------------------------------------------
int CWObject_Projectile_Shard::Fade(int _Age, int _Duration)
{
	// Goes from 255 at age 0 to 0 at the full duration: age 10 of 40 gives 255 - 63 = 192. A
	// duration of 0 or less returns 0 and avoids the division. The 64-bit product cannot overflow,
	// and the clamp covers ages outside the duration.
	if (_Duration <= 0)
		return 0;
	const int f = 255 - int(int64(_Age) * 255 / _Duration);
	return std::max(0, std::min(255, f));
}

void CWObject_Projectile_Shard::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	CWObject_Projectile_Bouncer::OnInitInstance_Args(_pArgs, _nArgs);
	// The second animation field carries the opacity to the client, where OnClientRender reads it.
	m_iAnim2 = 255;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	m_SpawnTick = m_pWServer ? m_pWServer->GetGameTick() : 0;
	// Draws a spin for each axis from 0.1 down to about -0.0992 turns per tick, so shards tumble
	// either way.
	for (fp32& a : m_lSpin)
		a = 0.1f - fp32(MRTC_Rand() % 255) * 0.0007843137f;
}

void CWObject_Projectile_Shard::OnRefresh()
{
	// The step can end with the shard destroyed, so the flag is tested before anything else is
	// changed.
	TracerStep();
	if (!m_pWServer || (m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED))
		return;
	m_iAnim2 = int16(Fade(m_pWServer->GetGameTick() - m_SpawnTick, m_Duration));
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	// The spin is applied to the current orientation, so it adds up from tick to tick.
	CMat4Dfp32 Mat = m_LinkedPos;
	Mat.M_x_RotX(m_lSpin[0]);
	Mat.M_x_RotY(m_lSpin[1]);
	Mat.M_x_RotZ(m_lSpin[2]);
	m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);
}

bool CWObject_Projectile_Shard::OnImpactCheck(CCollisionInfo* _pInfo)
{
	if (!_pInfo || !m_pWServer)
		return true;
	// The shard passes over its owner whatever "EXCLUDEOWNER" says. It also leaves out the
	// bouncer's absorbing test, spawn, effect, damage and sound.
	if (_pInfo->m_iObject == m_iOwner || !m_pWServer->Object_Get(_pInfo->m_iObject))
		return false;
	if (m_BouncesLeft == 0)
		return true;
	Rebound(*_pInfo, 1.0f);
	return false;
}

void CWObject_Projectile_Shard::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (!_pObj || (_pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_WAITSPAWN) || !_pEngine)
		return;
	CMat4Dfp32 Mat;
	if (!GetRenderMatrix(_pObj, _pWClient, Mat, GetFrameFraction(_pWClient)))
		return;
	const fp32 Time = GetRenderTime(_pObj, _pWClient);
	// The field is a signed 16-bit number, so it is clamped before it is shifted into the top
	// byte.
	const uint32 Alpha = uint32(std::max(0, std::min(int(_pObj->m_iAnim2), 255)));
	for (int i = 0; i < NUMMODELS; i++)
	{
		CXR_Model* pModel = ClientModel(_pWClient, _pObj->m_iModel[i]);
		CXR_AnimStateRec State;
		if (!pModel || !GetAnimState(_pObj, _pWClient, State, i, Time))
			continue;
		// Opacity goes in the top byte above a white colour: 192 gives 0xC0FFFFFF.
		State.m_Data[0] = int32((Alpha << 24) | 0x00FFFFFFu);
		_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
	}
}

// ---------------------------------------------------------------------------------
// Bounce
// ---------------------------------------------------------------------------------
void CWObject_Projectile_Bounce::OnCreate()
{
	CWObject_Projectile::OnCreate();
	m_BouncesLeft = -1;
	m_Elasticity = 1.0f;
	// The limit is compared with a cosine, so 1 lets every contact bounce except an exactly
	// head-on one.
	m_BounceAngle = 1.0f;
	m_bStuck = 0;
	m_MoveParam[1] = 1.0f;
}

void CWObject_Projectile_Bounce::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// Clamped before narrowing to 16 bits; otherwise 65535 would wrap to -1 and mean unlimited
	// bounces.
	if (Name == "NUMBOUNCE")
		m_BouncesLeft = int16(std::max(-32768, std::min(32767, Value.Val_int())));
	else if (Name == "SOUND_BOUNCE")
		m_BounceSound = Value;
	else if (Name == "SOUND_STUCK")
		m_StuckSound = Value;
	else if (Name == "BOUNCE_ELASTICITY")
		m_Elasticity = fp32(Value.Val_fp8());
	else if (Name == "BOUNCE_ANGLE")
		m_BounceAngle = fp32(Value.Val_fp8());
	else
		CWObject_Projectile::OnEvalKey(_pKey);
}

void CWObject_Projectile_Bounce::OnRefresh()
{
	// With bounces left the projectile holds its speed and moves itself. Once they are used up
	// only the effect model's refresh runs.
	if (m_BouncesLeft > 0 || m_BouncesLeft == -1)
		CWObject_Projectile::OnRefresh();
	else
		CWObject_Ext_Model::OnRefresh();
	// This follows the refresh because UpdateVelocity, called in there, sets a velocity on each
	// tick. The flag test covers a projectile destroyed during that refresh.
	if (m_bStuck && m_pWServer && !(m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED))
	{
		m_pWServer->Object_SetVelocity(m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		SetSound(0, 0);
	}
}

int CWObject_Projectile_Bounce::OnHitObject(int _iObject, CCollisionInfo* _pInfo)
{
	if (m_bStuck || (m_BouncesLeft <= 0 && m_BouncesLeft != -1) || !m_pWServer)
		return 0;
	CWObject* pHit = m_pWServer->Object_Get(_iObject);
	// Anything without the physics-model flag, or already gone, ends the projectile with its two
	// sounds stopped and no call to Explode.
	if (!pHit || !(pHit->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PHYSMODEL))
	{
		SetSound(0, 0);
		SetSound(1, 0);
		Destroy();
		return 2;
	}
	CVec3Dfp32 d = m_PhysVelocity;
	d.Normalize();
	// The value compared is the cosine between flight and normal. With a limit of 0.7, a hit 60
	// degrees off the normal (0.5) bounces, while a head-on hit (1.0) goes on to the sticking
	// code, as does one without valid contact data.
	if (_pInfo && _pInfo->m_bIsValid && std::fabs(d.Dot(_pInfo->m_Plane.n)) < m_BounceAngle)
	{
		const CVec3Dfp32 v = Reflect(m_PhysVelocity, _pInfo->m_Plane.n) * m_Elasticity;
		m_pWServer->Object_SetVelocity(m_iObject, v);
		CMat4Dfp32 Mat = m_LinkedPos;
		if (AxisAlong(Mat, v, 2))
			m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);
		// The guard at the top has let through only -1 or a positive count, so this cannot go
		// below 0.
		if (m_BouncesLeft != -1)
			m_BouncesLeft--;
		return 1;
	}
	// A penetrating projectile neither bounces nor sticks on a steep hit and keeps its velocity.
	if (m_ProjectileFlags & PROJECTILE_FLAGS_PENETRATING)
		return 1;
	m_DirtyMask |= 0x1;
	// The STOPPED flag makes the projectile's OnRefresh skip its move, while m_bStuck makes later
	// hits return at once and keeps the velocity at zero.
	m_ClientFlags |= PROJECTILE_CLIENTFLAGS_STOPPED;
	m_bStuck = 1;
	m_MoveParam[1] = 0.0f;
	return 1;
}

void CWObject_Projectile_Bounce::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	// Only the bounce count is added to the model's record. OnLoad must read it at the same place
	// and width.
	_pFile->WriteLE(m_BouncesLeft);
}

void CWObject_Projectile_Bounce::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	// The count takes two bytes. The check comes before the read, so a short record throws and
	// m_BouncesLeft is not changed.
	if (_pFile->RemainingBytes() < 2)
		ThrowError("OnLoad", CStr("Invalid bounce projectile record (%s): the bounce count is missing", m_Name).Str());
	int16 n;
	_pFile->ReadLE(n);
	m_BouncesLeft = n;
}

void CWObject_Projectile_Bounce::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Projectile::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (!_pReg || !_pMapData)
		return;
	// OnEvalKey keeps these two sounds as names and looks up no index, so they are requested from
	// the map data here.
	IncludeSoundFromKey("SOUND_BOUNCE", _pReg, _pMapData);
	IncludeSoundFromKey("SOUND_STUCK", _pReg, _pMapData);
}
