// The small world objects of the visible side of weapons and spells: hit sparks and a
// tracer flash, a blizzard, a fire wall, a fire bolt, the magic flame an item keeps
// burning while it is used, and an explosion that throws out further objects.
//
// Server thread for the server side; the class-static handlers read client copies.
#ifndef WOBJ_SPELLEFFECTS_H
#define WOBJ_SPELLEFFECTS_H

#include "WObj_Explosion.h"
#include "WObj_Projectile.h"

#include <vector>

enum
{
	OBJMSG_CHAR_GHOST = 0x1044,
	OBJMSG_CHAR_RESETSTATE = 0x100D,
	OBJMSG_CHAR_KILL = 0x106,
	MAGICFLAME_RAISE = 48,
	EXPLOSIONSPAWN_MAXTHROW = 1024, // objects one throw makes at most
};

// Where the hit sparks put their wall marks on a client: the client core's marks of a
// named surface. Tests put a recorder in its place.
using FHitWallmark = void (*)(CWorld_Client* _pWClient, const CMat4Dfp32& _Pos, fp32 _Size, fp32 _Tolerance,
	const char* _pSurface);
extern FHitWallmark g_pfnHitWallmark;

class CWObject_BoltThrower_Hit : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

class CWObject_ShotGun_Hit : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	// Whether the copy places its mark now: animation base exactly 1.0, client state
	// bit 0x1.
	static bool MarksNow(CWObject_Client* _pObj, CWorld_Client* _pWClient);
};

class CWObject_TraceLight2 : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
};

class CWObject_Blizzard : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;
};

class CWObject_FireWall : public CWObject_PainBox
{
	MRTC_DECLARE_WOBJECT;

public:
	// "ANIMATTR1" left exactly at 1.0 becomes rand() as a float, so fire walls animate
	// out of step.
	void OnFinishEvalKeys() override;
};

class CWObject_Spell_FireBolt : public CWObject_Projectile
{
	MRTC_DECLARE_WOBJECT;

public:
	enum : uint32
	{
		SECONDMODEL_COLOUR = 0xc0a0a06bu,
	};
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// Data words: 0 the owner index at creation, then the previous light offset; 1 the
// light offset; 2 and 3 the previous and current intensity (floats).
class CWObject_Weapon_MagicFlame : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_Intensity; // 160.0

	void OnCreate() override;
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

class CWObject_Explosion_Spawn : public CWObject_Explosion
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_MaxSpawn, m_MinSpawn;
	int32 m_SpawnCountdown;     // ticks; -1 after the throw
	fp32 m_MaxSpeed, m_MinSpeed;
	CStr m_SpawnName;
	int32 m_ResetCharCountdown; // ticks; -1 never (or done)
	// The thrown objects by GUID: an index may be reused by an unrelated object while
	// the explosion lives, a GUID is not.
	std::vector<int32> m_lSpawnedGUIDs;

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnRefresh() override;

	// The throw: n = floor(r x (max - min + 1) + min) objects in the upper hemisphere,
	// at most EXPLOSIONSPAWN_MAXTHROW (a larger count is cut, with a console line).
	void Throw();
	static int ThrowCount(int _Min, int _Max, fp32 _r);
	// The reset of the thrown characters (0x100D, 0x1044, and 0x106 when the ghost
	// message answers 0); thrown objects that no longer exist are skipped.
	void ResetCharacters();

	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

#endif
