// The self-traced projectiles. CWObject_Projectile_Tracer bends its velocity by its own
// gravity, points along its flight, traces the segment it will cover each tick and
// handles what it meets itself. CWObject_Arrow launches at a charge-dependent speed,
// falls 4 units per tick per tick, leaves a client trail and renders on the skeleton
// node it is stuck in. CWObject_Projectile_Assist steers gently towards a target
// character while the target comes closer and the heading stays near the launch one.
//
// Server thread for the server side; the class-static handlers read client copies.
#ifndef WOBJ_PROJECTILETRACER_H
#define WOBJ_PROJECTILETRACER_H

#include "WObj_Projectile.h"

enum
{
	OBJMSG_PROJECTILE_SETTARGET = 0x3005, // param0 the target object
	TRACER_SURFFLAGS_VANISH = 0x40000,    // a surface the tracer disappears into
	CHAR_CLIENTDATA_NOATTACH = 0x200000,  // character-data flag: projectiles do not stick
	ARROW_CLIENTFLAGS_HIGHPRECISION = 0x20,
	ARROW_CLIENTFLAGS_TRAILED = 0x100,
	WCLIENT_STATE_EFFECTS = 0x1,          // client state bit that allows client-side effects
};

// Under this distance to its steering target a projectile keeps its velocity: the
// direction to a point it sits on is undefined.
constexpr fp32 PROJECTILE_MINSTEERDISTANCE = 1e-3f;

// The record CWObject_Arrow::Launch reads.
struct CArrowLaunch
{
	fp32 m_Charge; // 0..1
};

class CWObject_Projectile_Tracer : public CWObject_Projectile
{
	MRTC_DECLARE_WOBJECT;

public:
	uint32 m_TraceObjectFlags; // "TRACEOBJFLAGS" (kept; the trace uses the collision mask)
	fp32 m_TracerGravity;      // units per second per tick ("GRAVITY", "GRAVITY_TRACER")

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnRefresh() override;

	// Whether a trace hit counts as an impact; the tracer's always does.
	virtual bool OnImpactCheck(CCollisionInfo* _pInfo);

	// Rows 0-2: x along _Vel, z the unit vector normal to it in the vertical plane
	// through it (up), y = z x x; a vertical or zero _Vel keeps the rows of _Old.
	static void MatrixAlongVelocity(const CVec3Dfp32& _Vel, const CMat4Dfp32& _Old, CMat4Dfp32& _Mat);

protected:
	// The flight step: gravity, orientation, velocity, placement, then the physical
	// move or the traced segment and its impact; the line sound; the effect model's step.
	void TracerStep();
	// What a traced hit does (the impact of the tracer family).
	void OnTraceHit(CCollisionInfo& _Info);
};

class CWObject_Arrow : public CWObject_Projectile_Tracer
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_MinVelocity, m_MaxVelocity; // "MINVELOCITY", "MAXVELOCITY"

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnRefresh() override;
	// _pLaunchRecord is a CArrowLaunch (null: charge 0); 1.
	int Launch(const void* _pLaunchRecord) override;
	// The arrow's fall: 4 units per tick per tick unless stopped, axis x along the flight.
	void UpdateVelocity() override;

	// The trail's client-object index on a client copy (0 none).
	static int GetTrail(CWObject_CoreData* _pObj);

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

class CWObject_Projectile_Assist : public CWObject_Projectile_Tracer
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_AssistHelp;        // "ASSIST_HELP", the lerp factor towards the target
	int32 m_TargetMode;       // 0 none, 2 an object
	CVec3Dfp32 m_InitialHeading;
	int32 m_TargetGUID;
	int32 m_StartDelay;       // ticks ("ASSIST_STARTDELAY" in seconds)
	fp32 m_LastDistance;

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;
	void OnRefresh() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	// False when a target is already set; else the object becomes it.
	bool SetTargetObject(int _iObject);
	// The steering before the flight step; false when the target was lost (mode reset).
	bool Steer();
};

// Helpers the steered projectiles share.
namespace NProjectileSteer
{
// The horizontal part of _v normalised ((0, 0, 0) when vertical).
CVec3Dfp32 Heading(const CVec3Dfp32& _v);
// The GUID of an object (the index where the world keeps none) and its object back.
int GUIDOf(CWorld_Server* _pWServer, int _iObj);
CWObject* ObjectOf(CWorld_Server* _pWServer, int _GUID);
// An object that exists and is not dead (client flag 0x40000).
bool IsAlive(CWObject* _pObj);
} // namespace NProjectileSteer

#endif
