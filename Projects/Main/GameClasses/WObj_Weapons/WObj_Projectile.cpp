// The projectile's class: keys and defaults, creation, the per-tick flight, the client
// data with the render offset, and the client side (refresh, render and the
// client-model spawner). The impact is in WObj_ProjectileImpact.cpp.
#include "WObj_Projectile.h"
#include "WObj_WeaponsUtil.h"

#include "Client/WClient.h"
#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WNetMsg.h"
#include "Wrpg/WRPGItem.h"

#include "MMisc.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRModel.h"

#include <cmath>

// Sets up a flying damage object from template keys, moves it on the server each tick and draws it
// on the client. OnIncludeTemplate requests the resources, OnCreate sets defaults, OnEvalKey
// overrides them, and OnInitInstance_Args turns speed, spin and spawn record into motion. The true
// start and the drawn start may differ: the difference is packed into the client data in slot 0,
// serialized to clients and faded out by OnClientRender. GetProjectileClientData must therefore
// put the projectile's own type in that slot before an update is packed or unpacked.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Projectile, CWObject_Ext_Model);

// The name at position i stands for bit 1 << i, so the order must match the PROJECTILE_FLAGS_
// values: NODESTROY, the first, is 0x1 and NOWORLDCOLLISION, the tenth, is 0x200.
const char* g_lpProjectileFlagNames[] = {"NODESTROY", "NOATTACH", "BOUNCE", "NODAMAGEONIMPACT", "EXPLODEONTIMEOUT",
	"KEEPLOOPING", "TRUEOFFSET", "BOUNDBOXCOLLISION", "PENETRATING", "NOWORLDCOLLISION", nullptr};
// The position is the index into m_liSoundHitHuman and m_lHitEffectHuman. The number of names must
// equal PROJECTILE_HITMATERIALS: OnIncludeTemplate loops to that constant without looking for the
// null, and OnEvalKey writes at whatever index a name has.
const char* g_lpProjectileHitMaterialNames[] = {"DEFAULT", "FLESH", "SOFTFLESH", "CLOTH", "LEATHER", "CHAIN", "PLATE",
	"WOODSHIELD", "METALSHIELD", "BLOCKING", "DIVINE", "DIVINEAURA", nullptr};
// Indexes m_lHitEffectWorld under the same rule, with PROJECTILE_SURFACEKINDS as the count. The
// entry "$$$" holds index 5; taking it out would shift METAL and the names after it down by one.
const char* g_lpProjectileSurfaceKindNames[] = {"DEFAULT", "ROCK", "WOOD", "WET", "PLASTIC", "$$$", "METAL", "SNOW",
	"SAND", "GROUND", "SOFT", "GLASS", "SPIRIT", nullptr};

namespace
{
const fp32 TICKS_PER_SECOND = 20.0f;

// The object-flag names of "ATTACHONOBJECTS" and "COLLISIONOBJECTS", applied in order.
uint16 TranslateObjectMask(const CStr& _Value)
{
	static const char* s_lpNames[] = {"CHARACTERS", "WORLD", "ALL", "NOTCHARACTERS", nullptr};
	const int Bits = _Value.TranslateFlags(s_lpNames);
	uint32 Mask = 0;
	if (Bits & 1)
		Mask |= OBJECT_FLAGS_CHARACTER;
	if (Bits & 2)
		Mask |= 0x7;
	if (Bits & 4)
		Mask |= 0xFFFF;
	// Clearing comes last, so "ALL" together with "NOTCHARACTERS" gives 0xFFFF without the
	// character bit. Run before the ALL step it would have no effect on that pair.
	if (Bits & 8)
		Mask &= ~uint32(OBJECT_FLAGS_CHARACTER);
	return uint16(Mask);
}

int SoundIndex(CMapData* _pMapData, const CStr& _Name)
{
	return _pMapData ? _pMapData->GetResourceIndex_Sound(_Name.Str()) : 0;
}

// The axis and angle (turns) of a rotation matrix's 3x3 part.
CAxisRotfp32 AxisRotOf(const CMat4Dfp32& _Mat)
{
	CQuatfp32 q;
	q.CreateFromMatrix(_Mat);
	q.Normalize();
	// Rounding can leave w slightly outside -1..1, where acos returns NaN.
	const fp32 w = std::max(-1.0f, std::min(1.0f, q.w));
	const fp32 Half = std::acos(w);
	const fp32 s = std::sin(Half);
	// With almost no rotation the sine is near 0 and the axis is undefined, so an arbitrary x axis
	// with angle 0 is returned instead of dividing by it.
	if (std::fabs(s) < 1e-6f)
		return CAxisRotfp32(CVec3Dfp32(1.0f, 0.0f, 0.0f), 0.0f);
	// Half is half the angle in radians, so it is doubled and divided by 2 pi to get turns. A
	// quarter turn has w = 0.7071 and Half = 0.785, which gives 0.25.
	return CAxisRotfp32(CVec3Dfp32(q.x / s, q.y / s, q.z / s), 2.0f * Half / (2.0f * fp32(MMATH_PI)));
}
} // namespace

// ---------------------------------------------------------------------------------
// Client data
// ---------------------------------------------------------------------------------
void CWObject_Projectile::CClientData::SetRenderOffset(uint32 _Packed)
{
	// The dirty bit is raised only by a real change, so setting the same offset again does not
	// mark it for sending.
	if (m_RenderOffset != _Packed)
	{
		m_RenderOffset = _Packed;
		m_AutoVar_DirtyMask |= DIRTY_RENDEROFFSET;
	}
}

void CWObject_Projectile::CClientData::AutoVar_Serialize(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData)
{
	// The base fields go first for packing and unpacking alike. Both sides must keep this order,
	// because they work through one shared cursor.
	CWObject_Ext_Model::CClientData::AutoVar_Serialize(_Op, _Mask, _pArg, _pMapData);
	switch (_Op)
	{
	case AUTOVAR_OP_PACK:
		if (_Mask & DIRTY_RENDEROFFSET)
			TAutoVarCodec<uint32>::Pack(m_RenderOffset, *static_cast<CAutoVarCursor*>(_pArg), _pMapData);
		break;
	case AUTOVAR_OP_UNPACK:
		if (_Mask & DIRTY_RENDEROFFSET)
			TAutoVarCodec<uint32>::Unpack(m_RenderOffset, *static_cast<CAutoVarCursor*>(_pArg), _pMapData);
		break;
	case AUTOVAR_OP_COPY:
		// Copying ignores the mask. The argument is cast without a check, so the caller has to
		// pass a projectile's client data or null; null leaves the offset as it is.
		if (const CClientData* pOther = static_cast<const CClientData*>(_pArg))
			m_RenderOffset = pOther->m_RenderOffset;
		break;
	// The bit is ORed in so that the bits the base call has just put into the mask survive.
	case AUTOVAR_OP_FULLMASK: *static_cast<int32*>(_pArg) |= DIRTY_RENDEROFFSET; break;
	default: break;
	}
}

CWObject_Projectile::CClientData* CWObject_Projectile::GetProjectileClientData(CWObject_CoreData* _pObj)
{
	if (!_pObj)
		ThrowError_static("CWObject_Projectile::GetClientData", "Unable to create client objects.");
	// Slot 0 can hold three things: the projectile's own data, which is returned as it is; the
	// effect model's data or nothing, which is replaced by a new object; or some other type, which
	// throws.
	CReferenceCount* pSlot = _pObj->m_lspClientObj[0].Get();
	if (CClientData* pCD = dynamic_cast<CClientData*>(pSlot))
		return pCD;
	TPtr<CClientData> spCD = new CClientData;
	if (CWObject_Ext_Model::CClientData* pBase = dynamic_cast<CWObject_Ext_Model::CClientData*>(pSlot))
	{
		// The time scale and the pending dirty bits are carried over before the slot is
		// reassigned, since the slot may hold the last reference to the old object.
		spCD->m_TimeScale = pBase->m_TimeScale;
		spCD->m_AutoVar_DirtyMask = pBase->m_AutoVar_DirtyMask;
	}
	else if (pSlot)
		ThrowError_static("CWObject_Projectile::GetClientData", "Unable to create client objects.");
	_pObj->m_lspClientObj[0] = spCD.Get();
	// The slot now shares ownership, so the plain pointer stays valid after spCD goes out of
	// scope, for as long as the slot is not replaced.
	return spCD.Get();
}

// ---------------------------------------------------------------------------------
// Creation and keys
// ---------------------------------------------------------------------------------
void CWObject_Projectile::OnCreate()
{
	CWObject_Damage::OnCreate();
	m_AttachClassWorld = CStr();
	m_AttachClassChar = CStr();
	m_bAttachAligned = 0;
	m_AttachAlignedAxis = 0;
	m_AttachOnObjects = 0;
	m_spAttachPickup = nullptr;
	m_CollisionObjects = 0;
	m_RemoveAttachedModel = 0;
	m_TimeoutEffect = CStr();
	m_TimeoutEffectLead = 0.0f;
	m_TimeoutEffectVelScale = 0.0f;
	m_ExplosionType = 0;
	m_ExplosionAlignAxis = 0;
	m_ProjectileFlags = 0;
	m_StateBits = 0;
	m_ProjShockwave = CWO_ShockwaveDesc();
	m_ImpactForce = 0.0f;
	m_MaxRenderOffsetBlendTime = 1.5f;
	m_MinSpeed = m_MaxSpeed = m_Speed = 0.0f;
	m_RotVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_iAttachedTo = 0;
	// Sound indices start at -1, which is distinct from the 0 that SoundIndex gives when a key is
	// read without map data.
	m_iSoundFire = -1;
	m_iSoundHitWeapon = -1;
	for (int32& iSound : m_liSoundHitHuman)
		iSound = -1;
	m_iSoundHitWorld = -1;
	m_iSoundLRP = -1;
	m_Data[3] = -2;
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
	// Installs the derived client data at once, so that the time scale and render offset set
	// during initialization land in the right type.
	GetProjectileClientData(this);
}

// Reads "min-max" or a single number and draws a speed between the two, returning the random byte.
// With "10-20" a draw of 128 gives 10 + 128 / 255 * 10, about 15.02. Dividing by 255 lets both
// ends occur. A single number sets both limits, so the draw has no influence on the speed.
int CWObject_Projectile::GetSpeedFromRange(const CStr& _Value)
{
	CStr Text = _Value;
	m_MinSpeed = fp32(Text.GetStrSep("-").Val_fp8());
	m_MaxSpeed = Text.Len() ? fp32(Text.Val_fp8()) : m_MinSpeed;
	const int r = MRTC_Rand() & 0xFF;
	m_Speed = m_MinSpeed + fp32(r) / 255.0f * (m_MaxSpeed - m_MinSpeed);
	return r;
}

void CWObject_Projectile::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CMapData* pMapData = GetMapData();

	if (Name == "VELOCITY")
		GetSpeedFromRange(Value);
	else if (Name == "ROTVELOCITY")
		m_RotVelocity.ParseString(Value);
	else if (Name == "ROTVELOCITYRAND")
	{
		CVec3Dfp32 v;
		v.ParseString(Value);
		// Maps a draw of 0 to -v and one of 32767 to +v, separately for each axis. This writes the
		// same field as "ROTVELOCITY", so whichever key is read later wins.
		for (int i = 0; i < 3; i++)
			m_RotVelocity.k[i] = (fp32(MRTC_Rand()) / 32767.0f - 0.5f) * 2.0f * v.k[i];
	}
	else if (Name == "MAXRENDEROFFSETBLENDTIME")
		m_MaxRenderOffsetBlendTime = fp32(Value.Val_fp8());
	else if (Name == "IMPACTFORCE")
		m_ImpactForce = fp32(Value.Val_fp8());
	else if (Name == "TIMEOUT_EFFECT")
	{
		// The value is "class, lead, velocity scale", and numbers left off the end become 0:
		// "Smoke,10" gives a lead of 10 ticks and a scale of 0.
		CStr Text = Value;
		m_TimeoutEffect = Text.GetStrSep(",");
		m_TimeoutEffect.Trim();
		m_TimeoutEffectLead = Text.Len() ? fp32(Text.GetStrSep(",").Val_fp8()) : 0.0f;
		m_TimeoutEffectVelScale = Text.Len() ? fp32(Text.GetStrSep(",").Val_fp8()) : 0.0f;
	}
	else if (Name == "ATTACHCLASS")
		m_AttachClassWorld = m_AttachClassChar = Value;
	else if (Name == "ATTACHCLASSWORLD")
		m_AttachClassWorld = Value;
	else if (Name == "ATTACHCLASSCHAR")
		m_AttachClassChar = Value;
	else if (Name == "ATTACHPICKUP")
	{
		// Created while the forced-include flag is held, so its own includes are forced.
		CRPG_TemplateCache* pCache = dynamic_cast<CRPG_TemplateCache*>(m_pWServer);
		// The earlier value is remembered and put back, not simply cleared, so a caller that
		// already holds the flag still holds it afterwards.
		const bool bOld = pCache ? pCache->m_bRPGForcedInclude : false;
		if (pCache)
			pCache->m_bRPGForcedInclude = true;
		m_spAttachPickup = m_pWServer ? CRPG_Object::CreateObject(Value.Str(), m_pWServer) : spCRPG_Object();
		if (pCache)
			pCache->m_bRPGForcedInclude = bOld;
	}
	else if (Name == "ATTACHALIGNED")
		m_bAttachAligned = Value.Val_int() ? 1 : 0;
	else if (Name == "ATTACHALIGNEDAXIS")
		m_AttachAlignedAxis = Value.Val_int();
	else if (Name == "ATTACHONOBJECTS")
		m_AttachOnObjects = TranslateObjectMask(Value);
	else if (Name == "COLLISIONOBJECTS")
		m_CollisionObjects = TranslateObjectMask(Value);
	else if (Name == "EXPLOSION")
		m_ExplosionClass = Value;
	else if (Name == "EXPLOSIONUW")
		m_ExplosionClassUW = Value;
	else if (Name == "EXPLOSIONTYPE")
	{
		static const char* s_lpNames[] = {"REFLECTED", "ALIGNED", nullptr};
		m_ExplosionType = uint8(Value.TranslateInt(s_lpNames));
	}
	else if (Name == "EXPLOSIONALIGNAXIS")
		m_ExplosionAlignAxis = uint8(Value.Val_int());
	else if (Name == "FLAGS")
		m_ProjectileFlags = uint16(Value.TranslateFlags(g_lpProjectileFlagNames));
	else if (Name == "REMOVEATTACHEDMODEL")
	{
		static const char* s_lpNames[] = {"MODEL0", "MODEL1", "MODEL2", "MODEL3", nullptr};
		m_RemoveAttachedModel = uint8(Value.TranslateFlags(s_lpNames));
	}
	else if (Name == "SHOCKWAVE")
		m_ProjShockwave.Parse(Value, g_lpDamageTypeNames);
	else if (Name == "HITSOUND_WEAPON")
		m_iSoundHitWeapon = SoundIndex(pMapData, Value);
	else if (Name == "HITSOUND_WORLD")
		m_iSoundHitWorld = SoundIndex(pMapData, Value);
	else if (Name.Left(15) == "HITSOUND_HUMAN_")
	{
		// The rest of the key after the 15-character prefix selects the slot:
		// "HITSOUND_HUMAN_PLATE" sets index 6. A name that is not in the table is dropped without
		// an error, and it does not reach the base class either.
		const int i = Weapons_FindName(g_lpProjectileHitMaterialNames, Name.DelLeft(15).Str());
		if (i >= 0)
			m_liSoundHitHuman[i] = SoundIndex(pMapData, Value);
	}
	else if (Name.Left(16) == "HITEFFECT_WORLD_")
	{
		const int i = Weapons_FindName(g_lpProjectileSurfaceKindNames, Name.DelLeft(16).Str());
		if (i >= 0)
			m_lHitEffectWorld[i] = Value;
	}
	else if (Name.Left(16) == "HITEFFECT_HUMAN_")
	{
		const int i = Weapons_FindName(g_lpProjectileHitMaterialNames, Name.DelLeft(16).Str());
		if (i >= 0)
			m_lHitEffectHuman[i] = Value;
	}
	else if (Name == "SOUND_LRP")
		m_iSoundLRP = SoundIndex(pMapData, Value);
	else if (Name == "SOUND_FIRE")
		m_iSoundFire = SoundIndex(pMapData, Value);
	else
		CWObject_Damage::OnEvalKey(_pKey);
}

// Asks the item's holder for its pose and takes the translation row of the item's attach matrix.
// Each failure returns before _Point is written, so the caller's value stays untouched on false.
bool CWObject_Projectile::GetMuzzlePoint(CRPG_Object* _pItem, fp32 _Time, CVec3Dfp32& _Point)
{
	CRPG_Object_Item* pItem = dynamic_cast<CRPG_Object_Item*>(_pItem);
	CMapData* pMapData = m_pWServer ? m_pWServer->GetMapData() : nullptr;
	if (!pItem || !pMapData)
		return false;
	// The holder's pose at the asked time: the animation-state query carries the time
	// as the x of its first vector.
	const int iHolder = pItem->GetOwnerObject();
	CXR_AnimStateRec AnimState;
	CWObject_Message Msg(OBJSYSMSG_GETANIMSTATE);
	Msg.m_VecParam0 = CVec3Dfp32(_Time, 0.0f, 0.0f);
	// The answer is written into this local record, so it has to be complete when
	// Message_SendToObject returns.
	Msg.m_pData = &AnimState;
	Msg.m_DataSize = int32(sizeof(AnimState));
	if (!m_pWServer->Message_SendToObject(Msg, iHolder) || !AnimState.m_pSkeletonInst)
		return false;
	// The attach matrix needs the skeleton of the holder's first model as well as the posed
	// instance from the reply.
	const CWObject_CoreData* pHolder = m_pWServer->Object_GetCD(iHolder);
	CXR_Model* pHolderModel = pHolder ? pMapData->GetResource_Model(pHolder->m_iModel[0]) : nullptr;
	CMat4Dfp32 Mat;
	if (!pHolderModel || !pItem->GetAttachMatrix(AnimState.m_pSkeletonInst, pHolderModel->GetSkeleton(), Mat, pMapData))
		return false;
	_Point = Mat.GetRow(3);
	return true;
}

void CWObject_Projectile::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	// Read before the base step and stored after it, so the client data and the velocity below
	// both use the scale in force on entry.
	const fp32 Scale = GetCurrentTimeScale();
	CWObject_Damage::OnInitInstance_Args(_pArgs, _nArgs);
	CClientData* pCD = GetProjectileClientData(this);
	pCD->SetTimeScale(Scale);

	// Speed mode 1 replaces the keyed speed outright. Mode 2 takes a fraction of the keyed range:
	// 0.25 with "10-20" gives 12.5, and the fraction is not clamped. Other modes keep the random
	// draw. The speed must be final here, because the blend time and the velocity below depend on
	// it.
	if (const CSpawnParams* pParams = Weapons_SpawnParams(_pArgs, _nArgs))
	{
		if (pParams->m_SpeedMode == 1)
			m_Speed = pParams->m_Speed;
		else if (pParams->m_SpeedMode == 2)
			m_Speed = m_MinSpeed + (m_MaxSpeed - m_MinSpeed) * pParams->m_Speed;
		if (pParams->m_pRPGCreatorItem && m_pWServer)
		{
			CVec3Dfp32 Muzzle;
			// With this flag the projectile itself is moved to the muzzle. Without it the flight
			// starts where it was spawned, and only the drawn position is shifted towards the
			// muzzle.
			if (m_ProjectileFlags & PROJECTILE_FLAGS_TRUEOFFSET)
			{
				if (GetMuzzlePoint(pParams->m_pRPGCreatorItem, 0.1f, Muzzle))
					m_pWServer->Object_SetPosition(m_iObject, Muzzle);
			}
			else if (GetMuzzlePoint(pParams->m_pRPGCreatorItem, 0.0f, Muzzle))
			{
				const CVec3Dfp32 Offset = Muzzle - m_LinkedPos.GetRow(3);
				// The blend lasts as long as 24 units of flight take, up to the keyed limit. At
				// speed 10 that is 2.4 ticks, cut to the default 1.5 and stored as 12 eighths. The
				// byte can hold at most 255, which is 31.875 ticks. Speed 0 stores 0, which
				// GetRenderOffset treats as an offset that does not fade.
				const fp32 L = (m_Speed > 0.0f) ? std::min(m_MaxRenderOffsetBlendTime, 24.0f / m_Speed) : 0.0f;
				const uint32 Blend = uint32(std::max(0, std::min(255, int(L * 8.0f))));
				pCD->SetRenderOffset(Offset.Pack24(fp32(PROJECTILE_RENDEROFFSET_RANGE)) | (Blend << 24));
			}
		}
	}

	if (m_pWServer)
	{
		// Row 0 of the matrix is the flight direction. Speed times scale is the same product
		// UpdateVelocity uses, so the first tick does not jump in speed.
		m_pWServer->Object_SetVelocity(m_iObject, m_LinkedPos.GetRow(0) * (m_Speed * Scale));
		if (m_RotVelocity.k[0] != 0.0f || m_RotVelocity.k[1] != 0.0f || m_RotVelocity.k[2] != 0.0f)
		{
			// The server takes a spin as one axis and angle, so the three per-axis turns are first
			// combined into a matrix. The order Z, Y, X matters, since rotations about different
			// axes do not commute.
			CMat4Dfp32 Rot;
			Rot.Unit();
			Rot.M_x_RotZ(m_RotVelocity.k[2]);
			Rot.M_x_RotY(m_RotVelocity.k[1]);
			Rot.M_x_RotX(m_RotVelocity.k[0]);
			m_pWServer->Object_SetRotVelocity(m_iObject, AxisRotOf(Rot), m_PhysVelocity);
		}
		if (m_iSoundFire != 0)
			m_pWServer->Sound_At(m_LinkedPos.GetRow(3), m_iSoundFire, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	}
}

// ---------------------------------------------------------------------------------
// Flight
// ---------------------------------------------------------------------------------
void CWObject_Projectile::StopMotion()
{
	// OnRefresh calls this on each tick while the projectile is stuck. The threshold, a speed of
	// about 0.03, keeps an object already at rest from being marked dirty again and again. Only
	// linear speed is tested, so a spin without movement is not stopped here.
	if (m_PhysVelocity.LengthSqr() > 0.001f && m_pWServer)
	{
		m_pWServer->Object_SetVelocity(m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		m_pWServer->Object_SetRotVelocity(m_iObject, CAxisRotfp32(m_LinkedPos.GetRow(0), 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		m_pWServer->Object_SetDirty(m_iObject, -1);
	}
}

void CWObject_Projectile::UpdateVelocity()
{
	if (!m_pWServer)
		return;
	// Keeps the direction and resets the length to the projectile's speed. With speed 10 and time
	// scale 0.5 a velocity of (6, 0, 8) becomes (3, 0, 4). Anything that should change the speed
	// for good has to change m_Speed.
	CVec3Dfp32 Dir = m_PhysVelocity;
	Dir.Normalize();
	m_pWServer->Object_SetVelocity(m_iObject, Dir * (m_Speed * GetClientData(this)->m_TimeScale));
}

void CWObject_Projectile::StopLoopSounds()
{
	// The stored index is dropped in either case; the KEEPLOOPING flag only spares the two sound
	// slots that are already playing.
	m_iSoundLRP = -1;
	if (!(m_ProjectileFlags & PROJECTILE_FLAGS_KEEPLOOPING))
	{
		SetSound(0, 0);
		SetSound(1, 0);
	}
}

CStr CWObject_Projectile::GetExplosionClass(const CVec3Dfp32& _Pos)
{
	// The liquid test runs only when an underwater class was keyed; otherwise the normal class is
	// used in liquid too.
	if (m_ExplosionClassUW.Len() && IsInLiquid(_Pos))
		return m_ExplosionClassUW;
	return m_ExplosionClass;
}

void CWObject_Projectile::OnRefresh()
{
	// A stuck projectile skips the effect model's refresh as well, not just the movement.
	if (m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK)
	{
		StopMotion();
		return;
	}
	UpdateVelocity();
	// The velocity has to be corrected before this move uses it. The STOPPED flag holds back only
	// the move; the refresh of the base still runs.
	if (!(m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED) && m_pWServer)
		m_pWServer->Object_MovePhysical(m_iObject, 1.0f);
	CWObject_Ext_Model::OnRefresh();
}

int CWObject_Projectile::OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld,
	uint8* _pData, int _Capacity, int _Flags)
{
	// Slot 0 must have the derived type before the base builds the update, because only that
	// type's serializer writes the render offset.
	GetProjectileClientData(this);
	return CWObject_Ext_Model::OnCreateClientUpdate(_iClient, _pClientEntry, _pOld, _pData, _Capacity, _Flags);
}

// ---------------------------------------------------------------------------------
// Client side
// ---------------------------------------------------------------------------------
void CWObject_Projectile::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Ext_Model::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (!_pReg || !_pMapData)
		return;
	// These values are plain class names. Keys whose value holds more than a name are handled
	// separately below.
	static const char* const s_lpClasses[] = {"ATTACHCLASS", "ATTACHCLASSWORLD", "ATTACHCLASSCHAR", "EXPLOSION",
		"EXPLOSIONUW", "TRAIL", "TRAILUW"};
	for (const char* pKey : s_lpClasses)
		IncludeClassFromKey(pKey, _pReg, _pMapData);
	CRPG_Object::IncludeRPGTemplateFromKey("ATTACHPICKUP", _pReg, _pMapData, _pWServer, false);
	if (const CRegistry* pKey = _pReg->FindChild("TIMEOUT_EFFECT"))
	{
		// Only the part before the first comma is a class name. It is split and trimmed as in
		// OnEvalKey, so both arrive at the same name.
		CStr Text = pKey->GetThisValue();
		CStr Class = Text.GetStrSep(",");
		Class.Trim();
		if (Class.Len())
			_pMapData->GetResourceIndex_Class(Class.Str());
	}
	static const char* const s_lpSounds[] = {"SOUND_LRP", "SOUND_FIRE", "HITSOUND_WORLD", "HITSOUND_WEAPON"};
	for (const char* pKey : s_lpSounds)
		IncludeSoundFromKey(pKey, _pReg, _pMapData);
	// The key names are built from the tables OnEvalKey searches, so a new surface kind or
	// material is included as soon as its table and count grow.
	for (int i = 0; i < PROJECTILE_SURFACEKINDS; i++)
		IncludeClassFromKey((CStr("HITEFFECT_WORLD_") + g_lpProjectileSurfaceKindNames[i]).Str(), _pReg, _pMapData);
	for (int i = 0; i < PROJECTILE_HITMATERIALS; i++)
	{
		IncludeSoundFromKey((CStr("HITSOUND_HUMAN_") + g_lpProjectileHitMaterialNames[i]).Str(), _pReg, _pMapData);
		IncludeClassFromKey((CStr("HITEFFECT_HUMAN_") + g_lpProjectileHitMaterialNames[i]).Str(), _pReg, _pMapData);
	}
}

CVec3Dfp32 CWObject_Projectile::GetRenderOffset(uint32 _Packed, fp32 _Time)
{
	const fp32 B = fp32((_Packed >> 24) & 0xFF) / 8.0f;
	fp32 c = 1.0f;
	// A blend time of 0 leaves c at 1, so the full offset stays; it also avoids a division by
	// zero.
	if (B > 0.0f)
		c = std::max(0.0f, std::min(1.0f, 1.0f - _Time / B));
	CVec3Dfp32 Offset;
	Offset.UnpackFromInt24(_Packed & 0xFFFFFF, fp32(PROJECTILE_RENDEROFFSET_RANGE));
	// The curve runs from 1 to 0 but falls faster than a straight line at first. A stored blend of
	// 12 means B = 1.5; at 0.75 ticks c is 0.5 and the factor 0.5 - 0.25 * 0.75 = 0.3125.
	return Offset * (c + (c * c - c) * 0.75f);
}

int CWObject_Projectile::OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes)
{
	// The shared update code gets its client data through this function, so the copy receives the
	// type that can unpack the render offset.
	return ClientUpdate(_pObj, _pWClient, _pData, _nBytes,
		[](CWObject_CoreData* _pCopy) -> CWObject_Ext_Model::CClientData* { return GetProjectileClientData(_pCopy); });
}

void CWObject_Projectile::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CMat4Dfp32 Mat;
	if (!GetRenderMatrix(_pObj, _pWClient, Mat, 1.0f))
		return;
	const int Tick = int(_pObj->GetAnimTick(_pWClient));
	// Data word 3 is passed complemented: the -2 from OnCreate arrives as 1.
	for (int i = 0; i < NUMMODELS; i++)
		if (_pObj->m_lspModelInstances[i])
			_pObj->m_lspModelInstances[i]->OnRefresh(_pObj, _pWClient, Tick, &Mat, 1, ~_pObj->m_Data[3]);
	// A stuck projectile is left where it is; predicting it would carry it on through what it hit.
	// The old matrix is saved before the position advances, otherwise the last and current
	// positions would be equal.
	if (!(_pObj->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK))
	{
		// Prediction until the next update: one tick further along the velocity.
		_pObj->m_LastPos = _pObj->m_LinkedPos;
		_pObj->m_LinkedPos.SetRow(3, _pObj->m_LinkedPos.GetRow(3) + _pObj->m_PhysVelocity);
	}
}

void CWObject_Projectile::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (_pObj->m_ClientFlags & EXTMODEL_CLIENTFLAGS_WAITSPAWN)
		return;
	const fp32 Fraction = GetFrameFraction(_pWClient);
	const fp32 Time = GetRenderTime(_pObj, _pWClient);
	CMat4Dfp32 Mat;
	if (!GetRenderMatrix(_pObj, _pWClient, Mat, Fraction))
		return;
	// The visual start blends into the true flight line.
	const uint32 Packed = GetProjectileClientData(_pObj)->m_RenderOffset;
	// The frame fraction is added to the tick count so that the offset shrinks smoothly between
	// ticks. A packed value of 0 means no offset was set.
	if (Packed)
		Mat.SetRow(3, Mat.GetRow(3) + GetRenderOffset(Packed, _pObj->GetAnimTick(_pWClient) + Fraction));
	RenderModelsDefault(_pObj, _pWClient, _pEngine, Mat, Time);
}

CWObject_Projectile::CClientModelMsg CWObject_Projectile::ReadClientModelMsg(const CNetMsg& _Msg)
{
	if (_Msg.m_MsgType != NETMSG_PROJECTILE_CLIENTMODEL)
		ThrowError_static("CWObject_Projectile::OnClientNetMsg",
			CStr("Invalid client-model message: type %d, not 68", int(_Msg.m_MsgType)).Str());
	// The getters share one read position, so the order of these loops is the field order of the
	// message. The values are checked after the last field has been read.
	CClientModelMsg Out;
	int Pos = 0;
	for (int i = 0; i < 3; i++)
		Out.m_Pos.k[i] = _Msg.Getfp32(Pos);
	for (int i = 0; i < 4; i++)
		Out.m_Rot.k[i] = _Msg.Getfp32(Pos);
	for (int i = 0; i < 3; i++)
		Out.m_liModels[i] = _Msg.GetInt32(Pos);
	Out.m_Lifetime = _Msg.GetInt32(Pos);
	for (int i = 0; i < 3; i++)
		if (!std::isfinite(Out.m_Pos.k[i]))
			ThrowError_static("CWObject_Projectile::OnClientNetMsg", "Invalid client-model message: position not finite");
	// A component that is infinite or NaN shows up in the squared length. The lower limit matters
	// because OnClientNetMsg normalizes the rotation, which a zero quaternion does not allow.
	const fp32 QLen = Out.m_Rot.LengthSqr();
	if (!std::isfinite(QLen) || QLen < 1e-6f)
		ThrowError_static("CWObject_Projectile::OnClientNetMsg", "Invalid client-model message: rotation not usable");
	// The indices end up in 16-bit fields, where 40000 would turn into -25536. The lifetime below
	// has the same limit for the same reason.
	for (int i = 0; i < 3; i++)
		if (Out.m_liModels[i] < 0 || Out.m_liModels[i] > 0x7FFF)
			ThrowError_static("CWObject_Projectile::OnClientNetMsg",
				CStr("Invalid client-model message: model index %d", Out.m_liModels[i]).Str());
	if (Out.m_Lifetime < 0 || Out.m_Lifetime > 0x7FFF)
		ThrowError_static("CWObject_Projectile::OnClientNetMsg",
			CStr("Invalid client-model message: lifetime %d", Out.m_Lifetime).Str());
	return Out;
}

void CWObject_Projectile::OnClientNetMsg(CWObject_Client*, CWorld_Client* _pWClient, const CNetMsg& _Msg)
{
	// This test comes before the reading, so in mode 2 even a malformed message is ignored without
	// an exception.
	if (!_pWClient || _pWClient->GetMode() == 2)
		return;
	const CClientModelMsg Msg = ReadClientModelMsg(_Msg);
	CQuatfp32 Rot = Msg.m_Rot;
	Rot.Normalize();
	CMat4Dfp32 Mat;
	// The matrix starts as the unit matrix because the rotation fills only its 3x3 part and the
	// position is set separately.
	Mat.Unit();
	Rot.CreateMatrix3x3(Mat);
	Mat.SetRow(3, Msg.m_Pos);
	const int iObj = _pWClient->ClientObject_Create("ClientModel", Mat);
	CWObject_Client* pObj = (iObj > 0) ? _pWClient->ClientObject_Get(iObj) : nullptr;
	if (!pObj)
		return;
	for (int i = 0; i < 3; i++)
		pObj->m_iModel[i] = int16(Msg.m_liModels[i]);
	// The lifetime travels in the second animation field; the range check in ReadClientModelMsg
	// makes the narrowing lossless.
	pObj->m_iAnim2 = int16(Msg.m_Lifetime);
}
