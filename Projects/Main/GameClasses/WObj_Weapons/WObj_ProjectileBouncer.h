// The projectiles that rebound from what they hit. CWObject_Projectile_Bouncer is a
// tracer that bounces a keyed number of times (with bounce effects, bounce damage and
// objects that absorb it), CWObject_Bomb a bouncer drawn with a burning fuse,
// CWObject_Projectile_Shard a bouncer that tumbles and fades out, and
// CWObject_Projectile_Bounce a plain projectile moved by the world's physics that
// bounces off physics models until it sticks.
//
// Server thread for the server side; the class-static handlers read client copies.
#ifndef WOBJ_PROJECTILEBOUNCER_H
#define WOBJ_PROJECTILEBOUNCER_H

#include "WObj_ProjectileTracer.h"

class CWObject_Projectile_Bouncer : public CWObject_Projectile_Tracer
{
	MRTC_DECLARE_WOBJECT;

public:
	uint16 m_AbsorbingObjects;   // "ABSORBINGOBJECTS": hits on these explode
	uint8 m_bExcludeOwner;       // "EXCLUDEOWNER"
	int32 m_BouncesLeft;         // "NUMBOUNCES", -1 unlimited
	fp32 m_AlignmentLimit;       // "BOUNCE_ALIGNMENTLIMIT" (kept)
	CStr m_BounceEffect;         // "BOUNCE_EFFECT"
	CStr m_SpawnOnBounce;        // "SPAWN_ON_BOUNCE"
	fp32 m_BounceEffectOffset;   // "BOUNCE_EFFECTOFFSET"
	CWO_DamageDesc m_BounceDamage; // "BOUNCE_DAMAGE"
	fp32 m_BounceImpactForce;    // "BOUNCE_IMPACTFORCE"
	int32 m_iBounceSound;        // "BOUNCE_SOUND" (kept and precached)
	fp32 m_Elasticity;           // "BOUNCE_ELASTICITY"
	fp32 m_ElasticityVF;         // "BOUNCE_ELASTICITY_VF", for vertical surfaces
	fp32 m_Friction;             // "BOUNCE_FRICTION"
	fp32 m_Gravity;              // "GRAVITY", units per tick per tick

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	void UpdateVelocity() override;
	// The bounce: true when the hit is an impact, false when it bounced or is ignored.
	bool OnImpactCheck(CCollisionInfo* _pInfo) override;

	// The absorbing-object names: "CHARACTERS" 0x20, "TRIGGERS" 0x400, "WORLD" 0x7,
	// "NOTCHARACTERS" clears 0x20, "ALL" 0xFFFF, applied in that order.
	static uint16 TranslateAbsorbing(const CStr& _Value);

	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static int OnPhysicsEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pObjOther, CWorld_PhysState* _pPhysState,
		int _Event, fp32 _Time, fp32 _dTime, void* _pData, CCollisionInfo* _pCollisionInfo);

protected:
	// Moves 1 unit out along the normal and splits the velocity on it: with physics
	// primitives the tangent loses the friction and both are scaled by _Scale (the world
	// reflects); without, the normal part is reflected by the elasticity and the axis
	// follows. Counts a bounce.
	void Rebound(const CCollisionInfo& _Info, fp32 _Scale);
};

class CWObject_Bomb : public CWObject_Projectile_Bouncer
{
	MRTC_DECLARE_WOBJECT;

public:
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	// Nothing before 0.04 s of animation time; then the projectile's render and the
	// "FuseSparks" model beside the fuse.
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	// Whether the fuse is drawn at render time _Time (seconds).
	static bool FuseVisible(fp32 _Time) { return _Time >= 0.04f; }
};

class CWObject_Projectile_Shard : public CWObject_Projectile_Bouncer
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_SpawnTick;
	fp32 m_lSpin[3]; // about x, y, z per tick

	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	void OnRefresh() override;
	bool OnImpactCheck(CCollisionInfo* _pInfo) override;
	// The fade (animation id 2) after _Age ticks of a life of _Duration: 255 down to 0;
	// a life of 0 or less is faded out at once.
	static int Fade(int _Age, int _Duration);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

class CWObject_Projectile_Bounce : public CWObject_Projectile
{
	MRTC_DECLARE_WOBJECT;

public:
	int16 m_BouncesLeft;   // "NUMBOUNCE", -1 unlimited
	CStr m_BounceSound;    // "SOUND_BOUNCE" (kept and precached)
	CStr m_StuckSound;     // "SOUND_STUCK" (kept and precached)
	fp32 m_Elasticity;     // "BOUNCE_ELASTICITY"
	fp32 m_BounceAngle;    // "BOUNCE_ANGLE": |d . N| below it bounces
	uint8 m_bStuck;

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnRefresh() override;
	int OnHitObject(int _iObject, CCollisionInfo* _pInfo) override;
	// The world object's record, then the bounces left (little-endian int16). A record
	// without those 2 bytes throws and keeps the count.
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
};

#endif
