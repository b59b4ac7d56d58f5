// Breakable scenery: debris (CWObject_SemiPhysics) and the models that break into it
// (CWObject_Destructable).
//
// A destructible is a model with a collision volume that projectiles hit. The first
// damage, shockwave, impulse or directed launch that reaches it removes its
// collision, spawns its destroy effect, sends its on-destroy messages and launches the
// debris the map placed as its hierarchy children; 100 ticks later it removes itself.
// The debris stays hidden and frozen until the break, then flies for 40 ticks under a
// light motion of its own (gravity, one line test per tick, bounce and friction at a
// hit, a random spin, a fade-out) and destroys itself. A semi-physical object also
// works alone: an impulse throws it upwards in a random direction.
//
// The random draws are MRTC_Rand() x 1/32767 in a fixed order, so a run is repeated
// exactly from the same generator state. Entity keys come from maps: any text is
// taken. Main thread only.
#ifndef WOBJ_DEBRIS_H
#define WOBJ_DEBRIS_H

#include "WObj_SimpleMessage.h"
#include "WObj_System.h"

class CCollisionInfo;

// Messages that break a destructible and launch debris.
enum
{
	OBJMSG_BREAK_SHOCKWAVE = 0x101,  // area damage (the game's shockwave record)
	OBJMSG_BREAK_DAMAGE = 0x102,     // a hit (the game's damage record, with its force)
	OBJMSG_LAUNCH_DIRECTED = 0x113,  // first vector parameter: the direction
};

// ---------------------------------------------------------------------------------
// CWObject_SemiPhysics
// ---------------------------------------------------------------------------------
class CWObject_SemiPhysics : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_Gravity;         // each flight tick lowers the vertical velocity by gravity x 0.05
	int32 m_LifeLeft;       // flight ticks left before the object destroys itself
	int32 m_LifeTotal;      // the opacity (ANIM2) is 255 x left / total
	fp32 m_Friction;        // share of the velocity along a hit surface that a hit removes
	fp32 m_Bounce;          // share of the velocity into a hit surface that a hit reflects
	fp32 m_MinSpeed;        // launch speed, or the lower bound of a random one
	fp32 m_MaxSpeed;        // upper bound of a random launch speed; 0 or less: the minimum
	uint32 m_CollisionFlags; // object-flag mask of the flight's line test
	fp32 m_Spin[3];         // turns per tick about X, Y and Z
	fp32 m_Spread;          // how far a directed launch may stray from its direction

	CWObject_SemiPhysics();

	// The hit of the flight's line test: one unit off the surface, the velocity
	// reflected and slowed. A hit on the owner, or on no object, changes nothing.
	void HandleCollision(const CCollisionInfo& _Hit);

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

private:
	// The three spin draws.
	void DrawSpin();
	// The launch speed: the minimum, or one draw between minimum and maximum.
	fp32 DrawSpeed();
};

// ---------------------------------------------------------------------------------
// CWObject_Destructable
// ---------------------------------------------------------------------------------
class CWObject_Destructable : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		REMOVALTICKS = 100,
	};

	uint8 m_bChildrenHeld;
	uint8 m_bDestroyed;
	uint8 m_bBreaking; // set during the break: a break it starts itself is ignored
	int32 m_RemovalCountdown;
	int32 m_iWorldModel; // map index of BSPMODELINDEX's world sub-model; 0 none
	CStr m_DestroyEffect;
	TList_Vector<CWO_SimpleMessage> m_lOnDestroy;

	CWObject_Destructable();

	// Hides and freezes (or releases) the unnamed semi-physical children.
	void HoldChildren(bool _bHold);
	// The object's own removal through the world server stays reachable beside the break.
	using CWObject::Destroy;
	// The break. _pForce: the force of the damage that broke it, which launches the
	// children in its direction (0x113); null launches them as an impulse (0x110). A
	// break that reaches the object again during its break (its own on-destroy
	// message to "$this", a child that breaks it back) is ignored; later breaks run.
	void Destroy(const CVec3Dfp32* _pForce);

	void OnEvalKey(const CRegistry* _pKey) override;
	// The collision volume: the world sub-model, or a box standing on the origin.
	void OnFinishEvalKeys() override;
	void OnSpawnWorld() override;
	void OnFinishSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

#endif
