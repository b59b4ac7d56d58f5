// CWObject_Projectile: the moving damage object weapons and spells spawn. It flies
// with a keyed speed and spin, carries hit sounds and hit effects per armour material
// and surface kind, and on impact explodes, damages, sends its shockwave and attaches
// itself or an attach object to what it hit.
//
// Data words: 3 = -2 at creation; 6 = the number of extra models (as for every effect
// model); 7 = the skeleton node of an attachment. The render offset (the visual
// start's offset from the true start, Pack24 at range 127 with the blend time in
// eighths of a tick in bits 24-31) travels in its own field of the client data, so it
// never reads as an extra-model count.
//
// Server thread for the server side; the class-static handlers read client copies.
// The client-model net message (type 68) comes from the server: a message that does
// not hold its fields, or holds values out of range, throws CCException and creates
// nothing.
#ifndef WOBJ_PROJECTILE_H
#define WOBJ_PROJECTILE_H

#include "WObj_Damage.h"

#include "Wrpg/WRPGCore.h"

class CCollisionInfo;
class CNetMsg;

enum
{
	NETMSG_PROJECTILE_CLIENTMODEL = 68,
	PROJECTILE_CLIENTFLAGS_STOPPED = 0x100000,
	PROJECTILE_CLIENTFLAGS_STUCK = 0x400000,
	PROJECTILE_DEFAULT_COLLISIONOBJECTS = 39,
	PROJECTILE_HITMATERIALS = 12,
	PROJECTILE_SURFACEKINDS = 13,
	PROJECTILE_RENDEROFFSET_RANGE = 127,
};

// Projectile flags ("FLAGS").
enum
{
	PROJECTILE_FLAGS_NODESTROY = 0x1,
	PROJECTILE_FLAGS_NOATTACH = 0x2,
	PROJECTILE_FLAGS_BOUNCE = 0x4,
	PROJECTILE_FLAGS_NODAMAGEONIMPACT = 0x8,
	PROJECTILE_FLAGS_EXPLODEONTIMEOUT = 0x10,
	PROJECTILE_FLAGS_KEEPLOOPING = 0x20,
	PROJECTILE_FLAGS_TRUEOFFSET = 0x40,
	PROJECTILE_FLAGS_BOUNDBOXCOLLISION = 0x80,
	PROJECTILE_FLAGS_PENETRATING = 0x100,
	PROJECTILE_FLAGS_NOWORLDCOLLISION = 0x200,
};

// Null-terminated name tables, in bit or index order.
extern const char* g_lpProjectileFlagNames[];
extern const char* g_lpProjectileHitMaterialNames[];
extern const char* g_lpProjectileSurfaceKindNames[];

class CWObject_Projectile : public CWObject_Damage
{
	MRTC_DECLARE_WOBJECT;

public:
	// The effect model's client data with the render offset beside the time scale.
	class CClientData : public CWObject_Ext_Model::CClientData
	{
	public:
		enum
		{
			DIRTY_RENDEROFFSET = 0x4,
		};
		uint32 m_RenderOffset = 0; // Pack24 in bits 0-23, blend time x 8 in bits 24-31

		void SetRenderOffset(uint32 _Packed);
		void AutoVar_Serialize(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData) override;
	};

	CStr m_AttachClassWorld;
	CStr m_AttachClassChar;
	uint8 m_bAttachAligned;
	int32 m_AttachAlignedAxis;
	uint16 m_AttachOnObjects;
	spCRPG_Object m_spAttachPickup;
	uint16 m_CollisionObjects;
	uint8 m_RemoveAttachedModel;
	CStr m_TimeoutEffect;
	fp32 m_TimeoutEffectLead;     // ticks
	fp32 m_TimeoutEffectVelScale;
	CStr m_ExplosionClass;
	CStr m_ExplosionClassUW;
	uint8 m_ExplosionType;        // 0 reflected, 1 aligned
	uint8 m_ExplosionAlignAxis;   // 0, 1, 2
	uint16 m_ProjectileFlags;
	uint32 m_StateBits;           // bit 0: already collided
	CWO_ShockwaveDesc m_ProjShockwave;
	fp32 m_ImpactForce;
	fp32 m_MaxRenderOffsetBlendTime; // ticks
	fp32 m_MinSpeed, m_MaxSpeed, m_Speed;
	CVec3Dfp32 m_RotVelocity;     // turns per tick about x, y, z
	int32 m_iAttachedTo;
	int32 m_iSoundFire;
	int32 m_iSoundHitWeapon;
	int32 m_liSoundHitHuman[PROJECTILE_HITMATERIALS];
	CStr m_lHitEffectHuman[PROJECTILE_HITMATERIALS];
	int32 m_iSoundHitWorld;
	CStr m_lHitEffectWorld[PROJECTILE_SURFACEKINDS];
	int32 m_iSoundLRP;

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	// Time scale, the damage object's step, speed and start from the spawn record,
	// velocity, spin and the fire sound.
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	void OnRefresh() override;
	int OnHitObject(int _iObject, CCollisionInfo* _pInfo) override;
	void OnTimeout() override;

	// ---- Virtual operations added by the projectile, in slot order ----
	virtual void StopMotion();
	virtual void UpdateVelocity();
	virtual void PlayHitSound(const CCollisionInfo* _pInfo, bool _bUseAngle);
	virtual void StopLoopSounds();
	virtual void AttachOnHit(const CCollisionInfo* _pInfo);
	// Spawns the explosion, hit effects and sounds, damages _iHit, sends the
	// shockwave; destroys the projectile with _bDestroy.
	virtual int Explode(int _iHit, const CVec3Dfp32& _Pos, const CCollisionInfo* _pInfo, bool _bDestroy);
	virtual bool TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo, int _ObjectMask,
		bool _bExcludeOwner, bool _bDebug);
	virtual CStr GetExplosionClass(const CVec3Dfp32& _Pos);
	// The firing item's muzzle point: its matrix on its holder posed at _Time (the x of
	// the first vector of the animation-state query 0x21 sent to the holder); false
	// when the holder does not answer with a skeleton instance or the item has no model.
	virtual bool GetMuzzlePoint(CRPG_Object* _pItem, fp32 _Time, CVec3Dfp32& _Point);

	// ---- Helpers ----
	int GetSpeedFromRange(const CStr& _Value);
	// The hit object's armour material (its RPG character's, 0 without one).
	int GetHitMaterial(int _iObject);
	bool IsCharacter(int _iObject);
	bool IsPlayer(int _iObject);
	// The explosion frame for a collision: reflected (type 0) or aligned (type 1, axis
	// 0-2 along the normal; the others orthonormal for every normal).
	static void GetExplosionMatrix(const CMat4Dfp32& _Own, const CCollisionInfo& _Info, int _Type, int _Axis,
		CMat4Dfp32& _Mat);
	// The render offset at _Time ticks since creation: UnpackFromInt24 of the packed
	// value scaled by c + (c^2 - c) x 0.75 with c = 1 - t / B clamped to 0..1.
	static CVec3Dfp32 GetRenderOffset(uint32 _Packed, fp32 _Time);
	// The projectile's client data (created on first use).
	static CClientData* GetProjectileClientData(CWObject_CoreData* _pObj);
	// Reads a type-68 message: position, rotation, three models and the lifetime.
	// Throws CCException for a message that is not one or does not hold its fields.
	struct CClientModelMsg
	{
		CVec3Dfp32 m_Pos;
		CQuatfp32 m_Rot;
		int32 m_liModels[3];
		int32 m_Lifetime;
	};
	static CClientModelMsg ReadClientModelMsg(const CNetMsg& _Msg);

	// ---- Class-static handlers ----
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	// The client-model spawner: nothing in client mode 2.
	static void OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg);
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes);
	int OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld, uint8* _pData,
		int _Capacity, int _Flags) override;

protected:
	// Message 2 acts once.
	bool TakeFirstCollision();
};

#endif
