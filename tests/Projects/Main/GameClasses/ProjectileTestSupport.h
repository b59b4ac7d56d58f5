// What the tests of the projectile family share: traced projectiles whose line trace
// answers from a script (a hit object, a fraction, a normal and a surface), and a
// fixture with helpers to count objects by class and read what a target received.
#ifndef PROJECTILETESTSUPPORT_H
#define PROJECTILETESTSUPPORT_H

#include "WeaponsTestSupport.h"

#include "WObj_Char.h"

#include "WObj_Weapons/WObj_ProjectileBouncer.h"
#include "WObj_Weapons/WObj_ProjectileHoming.h"
#include "WObj_Weapons/WObj_ProjectileTracer.h"

#include "XRCollisionInfo.h"

#include <functional>

namespace NGameClassesTest
{
// A scripted trace: answers whether the segment hits and fills the record.
using FTrace = std::function<bool(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo& _Info)>;
extern FTrace g_fnTestTrace; // null: nothing is hit
// The traces asked for, as segments.
extern std::vector<std::pair<CVec3Dfp32, CVec3Dfp32>> g_lTestTraces;

bool TestTrace(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo);

// A hit on _iObj at fraction _Time with normal _N (valid record).
CCollisionInfo TestHit(int _iObj, fp32 _Time, const CVec3Dfp32& _N, const CVec3Dfp32& _Pos = CVec3Dfp32(0.0f, 0.0f, 0.0f));

class ProjectileWorld : public WeaponsWorld
{
public:
	void SetUp() override;
	void TearDown() override;
	int CountOf(const char* _pClass);
	// Objects are first refreshed the tick after their creation; this one at the next
	// Tick already.
	template <class T>
	T* Now(T* _pObj)
	{
		if (_pObj)
			_pObj->m_NextRefresh = m_spServer->GetGameTick();
		return _pObj;
	}
	// Places an object at a matrix with axis x along _Dir.
	void Place(CWObject* _pObj, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir = CVec3Dfp32(1.0f, 0.0f, 0.0f));
};
} // namespace NGameClassesTest

// Traced projectiles with the scripted trace.
class CWObject_TestTracer : public CWObject_Projectile_Tracer
{
	MRTC_DECLARE_WOBJECT;

public:
	bool TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo, int, bool, bool) override
	{
		return NGameClassesTest::TestTrace(_p0, _p1, _pInfo);
	}
};
class CWObject_TestAssist : public CWObject_Projectile_Assist
{
	MRTC_DECLARE_WOBJECT;

public:
	bool TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo, int, bool, bool) override
	{
		return NGameClassesTest::TestTrace(_p0, _p1, _pInfo);
	}
};
class CWObject_TestBouncer : public CWObject_Projectile_Bouncer
{
	MRTC_DECLARE_WOBJECT;

public:
	bool TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo, int, bool, bool) override
	{
		return NGameClassesTest::TestTrace(_p0, _p1, _pInfo);
	}
};
class CWObject_TestHoming : public CWObject_Projectile_Homing
{
	MRTC_DECLARE_WOBJECT;

public:
	bool TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo, int, bool, bool) override
	{
		return NGameClassesTest::TestTrace(_p0, _p1, _pInfo);
	}
};

#endif
