// What a projectile does when it meets something or its time runs out: explode, spawn
// hit effects, play hit sounds by armour material or surface kind, damage the hit
// object, send the shockwave, attach, and go or stay stuck.
#include "WObj_AttachModel.h"
#include "WObj_Item.h"
#include "WObj_Projectile.h"
#include "WObj_WeaponsUtil.h"

#include "Server/WServer.h"
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "XRCollisionInfo.h"
#include "XRSurf.h"

#include <cmath>

namespace
{
const CVec3Dfp32 WORLD_UP(0.0f, 0.0f, 1.0f);

// The surface's material number (the base frame's), 0 without a surface.
int SurfaceMaterial(const CCollisionInfo* _pInfo)
{
	if (!_pInfo || !_pInfo->m_pSurface)
		return 0;
	const CXW_SurfaceKeyFrame* pFrame = _pInfo->m_pSurface->GetBaseFrame();
	return pFrame ? pFrame->m_MaterialType : 0;
}

// An orthonormal right-handed frame with axis _Axis along _N: the reference vector is
// world x, switched to world z once |N.x| reaches 0.95 (for axis 1); axes 0 and 2 use
// world z switched to world y once |N.z| reaches 0.95, so the reference is never
// parallel to the normal.
void AlignedFrame(const CVec3Dfp32& _N, int _Axis, CMat4Dfp32& _Mat)
{
	// With _Axis 1 and _N (0,0,1), h is (1,0,0), so C is (0,-1,0) and B is (-1,0,0); they fill
	// rows 0 and 2 around N in row 1. Row 3 is left alone, so the caller must set the position.
	CVec3Dfp32 N = _N;
	N.Normalize();
	const int a = _Axis, b = (_Axis + 1) % 3, c = (_Axis + 2) % 3;
	CVec3Dfp32 h;
	if (_Axis == 1)
		h = (std::fabs(N.k[0]) >= 0.95f) ? CVec3Dfp32(0.0f, 0.0f, 1.0f) : CVec3Dfp32(1.0f, 0.0f, 0.0f);
	else
		h = (std::fabs(N.k[2]) >= 0.95f) ? CVec3Dfp32(0.0f, 1.0f, 0.0f) : CVec3Dfp32(0.0f, 0.0f, 1.0f);
	// Axis a = N, axis c = normalise(h x N), axis b = c x a (as axis 1 with x, y, z).
	CVec3Dfp32 C = Weapons_Cross(h, N);
	C.Normalize();
	const CVec3Dfp32 B = Weapons_Cross(C, N);
	_Mat.SetRow(a, N);
	_Mat.SetRow(b, B);
	_Mat.SetRow(c, C);
}
} // namespace

// ---------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------
bool CWObject_Projectile::IsCharacter(int _iObject)
{
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iObject) : nullptr;
	return pObj && (pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_CHARACTER);
}

bool CWObject_Projectile::IsPlayer(int _iObject)
{
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iObject) : nullptr;
	return pObj && (pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER);
}

// A missing object, a non-character or an out-of-range value becomes 0. Callers index their
// per-material tables with the result unchecked, so this range limit has to stay.
int CWObject_Projectile::GetHitMaterial(int _iObject)
{
	CWObject_Character* pChar = m_pWServer ? dynamic_cast<CWObject_Character*>(m_pWServer->Object_Get(_iObject)) : nullptr;
	const int m = pChar ? pChar->m_HitMaterial : 0;
	return (m >= 0 && m < PROJECTILE_HITMATERIALS) ? m : 0;
}

// Bit 0 of m_StateBits is a latch: the call that sets it returns true and later calls return
// false, so OnHitObject acts on one collision even if several are reported.
bool CWObject_Projectile::TakeFirstCollision()
{
	if (m_StateBits & 1)
		return false;
	m_StateBits |= 1;
	return true;
}

// True needs both a hit and valid collision info, so callers may then read _pInfo; on false they
// treat the path as free. A zero _ObjectMask selects the default objects rather than none.
bool CWObject_Projectile::TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo,
	int _ObjectMask, bool _bExcludeOwner, bool _bDebug)
{
	if (!m_pWServer || !_pInfo)
		return false;
	_pInfo->m_CollisionType = 0;
	if (!(m_ProjectileFlags & PROJECTILE_FLAGS_BOUNDBOXCOLLISION))
		_pInfo->m_CollisionType = 0x8 >> 2;
	const int Mask = _ObjectMask ? _ObjectMask : PROJECTILE_DEFAULT_COLLISIONOBJECTS;
	const int Medium = (m_ProjectileFlags & PROJECTILE_FLAGS_NOWORLDCOLLISION) ? 0 : 11;
	const bool bHit = m_pWServer->Phys_IntersectLine_2(_p0, _p1, OBJECT_FLAGS_PROJECTILE, Mask, Medium, _pInfo,
		_bExcludeOwner ? m_iOwner : -1);
	if (_bDebug)
	{
		if (bHit)
			m_pWServer->Debug_RenderWire(_p0, _pInfo->m_Pos, CPixel32(0xFF00FF00), 20.0f, false);
		else
			m_pWServer->Debug_RenderWire(_p0, _p1, CPixel32(0xFFFF0000), 20.0f, false);
	}
	return bHit && _pInfo->m_bIsValid;
}

// ---------------------------------------------------------------------------------
// Sounds, attaching and the explosion
// ---------------------------------------------------------------------------------
void CWObject_Projectile::PlayHitSound(const CCollisionInfo* _pInfo, bool _bUseAngle)
{
	if (!m_pWServer || !_pInfo)
		return;
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	// The speed into the surface: velocity (-3,0,0) on normal (1,0,0) gives 3, a grazing pass
	// nearly 0. Without _bUseAngle the 1 passes the 0.1 test below, which gates only the character
	// sound.
	const fp32 a = _bUseAngle ? -m_PhysVelocity.Dot(_pInfo->m_Plane.n) : 1.0f;
	if (m_iSoundHitWeapon != -1)
		m_pWServer->Sound_At(_pInfo->m_Pos, m_iSoundHitWeapon, 0, 0, 1.0f, -1, Zero);
	const int iHit = _pInfo->m_iObject;
	const int Location = _pInfo->m_iObjectTag;
	if (IsCharacter(iHit) && Location != 18 && Location != 19)
	{
		// Entry 0 is the default that a material with a 0 entry borrows; -1 in the entry finally
		// used means no sound.
		int s = m_liSoundHitHuman[GetHitMaterial(iHit)];
		if (s == 0)
			s = m_liSoundHitHuman[0];
		if (s == -1)
			return;
		if (a > 0.1f)
			m_pWServer->Sound_At(_pInfo->m_Pos, s, 0, 0, 1.0f, -1, Zero);
	}
	else if (m_iSoundHitWorld != -1)
		m_pWServer->Sound_At(_pInfo->m_Pos, m_iSoundHitWorld, 0, SurfaceMaterial(_pInfo), 1.0f, -1, Zero);
}

// The hit object's flags must share a bit with m_AttachOnObjects, and no object counts as no
// flags. Each kind of target prefers its own class and falls back to the other when that is empty.
// The pickup case leaves Class empty, so it yields an item and no attached model.
void CWObject_Projectile::AttachOnHit(const CCollisionInfo* _pInfo)
{
	if (!m_pWServer || !_pInfo)
		return;
	CWObject* pHit = m_pWServer->Object_Get(_pInfo->m_iObject);
	const int HitFlags = pHit ? pHit->m_PhysState.m_ObjectFlags : 0;
	if (!(HitFlags & m_AttachOnObjects))
		return;
	CStr Class;
	if (HitFlags & OBJECT_FLAGS_CHARACTER)
		Class = m_AttachClassChar.Len() ? m_AttachClassChar : m_AttachClassWorld;
	else if (m_spAttachPickup)
	{
		const int iPickup = m_pWServer->Object_Create_3("pickup_projectile", m_LinkedPos, 0);
		if (iPickup > 0)
		{
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_ITEM_SETLIFETIME, 199), iPickup);
			CWObject_Message Carry(OBJMSG_ITEM_CARRY, 0, 1);
			Carry.m_pData = m_spAttachPickup.Get();
			m_pWServer->Message_SendToObject(Carry, iPickup);
		}
	}
	else
		Class = m_AttachClassWorld.Len() ? m_AttachClassWorld : m_AttachClassChar;
	if (Class.Len())
	{
		CWObject_AttachModel::SpawnAttachedAligned(m_pWServer, Class.Str(), m_iOwner, &m_LinkedPos, _pInfo,
			m_bAttachAligned != 0, m_AttachAlignedAxis);
		SetModel(0, 0);
	}
}

// Type 1 needs an axis from 0 to 2; any other combination gets the reflected frame. The aligned
// explosion sits 5 units off the surface, the reflected one 1 unit.
void CWObject_Projectile::GetExplosionMatrix(const CMat4Dfp32& _Own, const CCollisionInfo& _Info, int _Type, int _Axis,
	CMat4Dfp32& _Mat)
{
	_Mat.Unit();
	const CVec3Dfp32 N = _Info.m_Plane.n;
	if (_Type == 1 && _Axis >= 0 && _Axis <= 2)
	{
		AlignedFrame(N, _Axis, _Mat);
		_Mat.SetRow(3, _Info.m_Pos + N * 5.0f);
		return;
	}
	// Reflected (and any other type): x along the reflected flight, z up.
	const CVec3Dfp32 v = _Own.GetRow(0);
	// Mirrors the flight in the hit plane: v (0.6,0,-0.8) on N (0,0,1) has v.N = -0.8 and becomes
	// (0.6,0,0.8). This relies on a unit normal.
	CVec3Dfp32 x = v - N * (2.0f * v.Dot(N));
	if (x.LengthSqr() < 1e-12f)
		x = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	x.Normalize();
	_Mat.SetRow(0, x);
	// RecreateMatrix works from rows 0 and 2, which must not be parallel, so a nearly vertical x
	// is paired with world x instead of world up.
	_Mat.SetRow(2, (std::fabs(x.k[2]) < 0.999f) ? WORLD_UP : CVec3Dfp32(1.0f, 0.0f, 0.0f));
	_Mat.RecreateMatrix(0, 2);
	_Mat.SetRow(3, _Info.m_Pos + N);
}

// Destruction comes last because the damage and shockwave steps still use this object's id. An
// _iHit of 0 skips the damage, and a null or invalid _pInfo skips the hit effects and sounds;
// OnTimeout relies on both. Returns 1 when the projectile was destroyed.
int CWObject_Projectile::Explode(int _iHit, const CVec3Dfp32& _Pos, const CCollisionInfo* _pInfo, bool _bDestroy)
{
	if (!m_pWServer)
		return 0;
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	const bool bValid = _pInfo && _pInfo->m_bIsValid;
	const bool bHitChar = _iHit > 0 && IsCharacter(_iHit);

	// 1. The explosion object.
	const CStr Explosion = GetExplosionClass(_Pos);
	if (Explosion.Len())
	{
		CMat4Dfp32 Mat;
		if (bValid)
			GetExplosionMatrix(m_LinkedPos, *_pInfo, m_ExplosionType, m_ExplosionAlignAxis, Mat);
		else
		{
			Mat.Unit();
			Mat.SetRow(3, _Pos);
		}
		const int iExplosion = m_pWServer->Object_Create_3(Explosion.Str(), Mat, m_iOwner);
		// On a character the explosion's duration is converted at 20 ticks per second, so an
		// m_MovingSpawnDuration of 1.5 becomes 30. A negative value leaves the duration as it was.
		if (iExplosion <= 0)
			ConsoleWrite("(CWObject_Projectile::Explode) Failed to create explosion.");
		else if (bHitChar)
			if (CWObject_Ext_Model* pExt = dynamic_cast<CWObject_Ext_Model*>(m_pWServer->Object_Get(iExplosion)))
				if (pExt->m_MovingSpawnDuration >= 0.0f)
					pExt->SetDuration(WObj_TruncToInt(fp64(pExt->m_MovingSpawnDuration) * 20.0));
	}

	// 2. Hit effects and sounds.
	if (bValid)
	{
		if (m_iSoundHitWeapon != -1)
			m_pWServer->Sound_At(_pInfo->m_Pos, m_iSoundHitWeapon, 0, 0, 1.0f, -1, Zero);
		CMat4Dfp32 EffectMat;
		EffectMat.Unit();
		EffectMat.SetRow(3, _pInfo->m_Pos);
		if (bHitChar)
		{
			const int m = GetHitMaterial(_iHit);
			const CStr& Effect = m_lHitEffectHuman[m].Len() ? m_lHitEffectHuman[m] : m_lHitEffectHuman[0];
			if (Effect.Len())
				m_pWServer->Object_Create_3(Effect.Str(), EffectMat, _iHit);
			int s = m_liSoundHitHuman[m];
			if (s == 0)
				s = m_liSoundHitHuman[0];
			// Unlike in PlayHitSound, both 0 and -1 are silent here once the default entry has
			// been tried.
			if (s > 0)
				m_pWServer->Sound_At(_pInfo->m_Pos, s, 0, 0, 1.0f, -1, Zero);
		}
		else
		{
			const int Material = SurfaceMaterial(_pInfo);
			// Material numbers are grouped in tens, so 37 gives kind 3. A kind outside the table
			// uses entry 0, as does a kind with no effect of its own.
			int k = int(fp32(Material) * 0.1f);
			if (k < 0 || k >= PROJECTILE_SURFACEKINDS)
				k = 0;
			const CStr& Effect = m_lHitEffectWorld[k].Len() ? m_lHitEffectWorld[k] : m_lHitEffectWorld[0];
			if (Effect.Len())
				m_pWServer->Object_Create_3(Effect.Str(), EffectMat, _iHit);
			if (m_iSoundHitWorld != -1)
				m_pWServer->Sound_At(_pInfo->m_Pos, m_iSoundHitWorld, 0, Material, 1.0f, -1, Zero);
		}
		// This has to precede the damage step, since it overwrites m_Damage itself and Send then
		// delivers the 1000. The value stays on the projectile afterwards.
		if (bHitChar && !IsPlayer(_iHit) && m_Damage.m_Damage > 0 && _pInfo->m_iObjectTag == 1)
			m_Damage.m_Damage = 1000;
	}

	// 3. Damage to the hit object.
	if (_iHit > 0 && (m_Damage.m_Damage > 0 || m_ResponseID != -1 || m_Strength != 0))
	{
		// A hit with zero damage still gets here when a response id or strength is set. The force
		// follows row 0, so the projectile must still be oriented as it flew.
		const CVec3Dfp32 Force = m_LinkedPos.GetRow(0) * m_ImpactForce;
		m_Damage.m_DamageType |= DAMAGETYPE_SNIPER;
		const CVec3Dfp32 Splatter = bValid ? _pInfo->m_Plane.n : Zero;
		m_Damage.Send(_iHit, m_iObject, m_pWServer, _pInfo, &Force, bValid ? &Splatter : nullptr,
			m_DamageEffect.Len() ? m_DamageEffect.Str() : nullptr, 1.0f, m_Strength, m_ResponseID, -1, -1);
	}

	// 4. The shockwave, leaving the projectile out.
	if (m_ProjShockwave.IsValid())
	{
		const int16 iSelf = int16(m_iObject);
		m_ProjShockwave.Send(_Pos, &iSelf, 1, m_iOwner, m_pWServer);
	}

	// 5. Loop sounds, then destruction.
	StopLoopSounds();
	if (_bDestroy)
	{
		Destroy();
		return 1;
	}
	return 0;
}

// ---------------------------------------------------------------------------------
// Collision and timeout
// ---------------------------------------------------------------------------------
int CWObject_Projectile::OnHitObject(int _iObject, CCollisionInfo* _pInfo)
{
	if (!TakeFirstCollision())
		return 0;
	if (!(m_ProjectileFlags & PROJECTILE_FLAGS_NODESTROY))
	{
		// With a delay of 1 or more the projectile is marked pending and Explode leaves it in
		// place; with a delay of 0 Explode destroys it at once.
		m_bDestroyPending = (m_DestroyDelay >= 1) ? 1 : 0;
		Explode(_iObject, m_LinkedPos.GetRow(3), _pInfo, m_DestroyDelay < 1);
		if (m_ProjectileFlags & PROJECTILE_FLAGS_PENETRATING)
			m_bDestroyPending = 0;
		return 2;
	}
	if (m_ProjectileFlags & PROJECTILE_FLAGS_NOATTACH)
		return 0;
	if (_pInfo && _pInfo->m_bIsValid && m_pWServer)
	{
		if (IsPlayer(_iObject))
		{
			Destroy();
			return 2;
		}
		CWObject* pHit = m_pWServer->Object_Get(_iObject);
		if (pHit && !(pHit->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_WORLD))
		{
			m_iAttachedTo = _iObject;
			// Data word 7 carries the node to CWObject_Arrow::OnClientRender, which uses it with
			// the parent to follow the bone. Node 0 means no node, hence the plain local position
			// below.
			m_Data[7] = _pInfo->m_iLocalNode;
			m_DirtyMask |= CWO_DIRTYMASK_DATA;
			m_pWServer->Object_AddChild(_iObject, m_iObject);
			if (_pInfo->m_iLocalNode)
			{
				m_pWServer->Object_SetPosition_2(m_iObject, _pInfo->m_LocalNodeMat, false);
				ConsoleWrite(CStr("LocalNodePos ") + _pInfo->m_LocalNodeMat.GetString());
			}
			else
				m_pWServer->Object_SetPosition(m_iObject, _pInfo->m_LocalPos);
			ConsoleWrite(CStr("Attach %d->%d", m_iObject, _iObject));
		}
		CWO_PhysicsState Empty;
		Empty.m_ObjectFlags = 0;
		m_pWServer->Object_SetPhysics_3(m_iObject, Empty);
		CMat4Dfp32 Mat = m_LinkedPos;
		// Against the world, or with no object, the projectile keeps its orientation and rests one
		// normal length off the surface. An attached child must skip this, or the world matrix
		// would replace the local position set above.
		Mat.SetRow(3, _pInfo->m_Pos + _pInfo->m_Plane.n);
		if (!pHit || (pHit->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_WORLD))
			m_pWServer->Object_SetPosition_2(m_iObject, Mat, false);
	}
	// STUCK is what makes TracerStep halt the projectile on later ticks.
	m_ClientFlags |= PROJECTILE_CLIENTFLAGS_STUCK;
	m_DirtyMask |= 0x1;
	for (int i = 0; i < NUMMODELS; i++)
		if (m_RemoveAttachedModel & (1 << i))
			SetModel(i, 0);
	return 2;
}

void CWObject_Projectile::OnTimeout()
{
	if (!m_pWServer)
		return;
	if (m_TimeoutEffect.Len())
	{
		// The lead shifts the effect along the flight: velocity (10,0,0) with a lead of 0.5 puts
		// it 5 units ahead in x.
		CMat4Dfp32 Mat = m_LinkedPos;
		if (m_TimeoutEffectLead > 0.0f)
			Mat.SetRow(3, Mat.GetRow(3) + m_PhysVelocity * m_TimeoutEffectLead);
		const int iEffect = m_pWServer->Object_Create_3(m_TimeoutEffect.Str(), Mat, m_iOwner);
		if (iEffect > 0 && m_TimeoutEffectVelScale > 0.0f)
			m_pWServer->Object_SetVelocity(iEffect, m_PhysVelocity * m_TimeoutEffectVelScale);
	}
	m_bDestroyPending = (m_DestroyDelay >= 1) ? 1 : 0;
	if (m_ProjectileFlags & PROJECTILE_FLAGS_EXPLODEONTIMEOUT)
	{
		Explode(0, m_LinkedPos.GetRow(3), nullptr, m_DestroyDelay < 1);
		// Explode has already destroyed the projectile when the delay is below 1, so returning
		// here keeps Destroy from running twice.
		return;
	}
	if (m_DestroyDelay < 1)
		Destroy();
}
